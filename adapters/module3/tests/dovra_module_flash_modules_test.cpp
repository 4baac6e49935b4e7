// The Dovra module's flash modules through the public operations on the
// Dovra device model: support, signedness, size and offset per model in the
// device, and modules taken from combined images.
#include <string>
#include <vector>

#include "dovra_flash.h"
#include "dovra_module_fixture.h"
#include "nalapi_flash.h"

namespace dovramodule {
namespace dovra_module_flash_modules_test {
namespace {

constexpr u32 kFlashOpen = NAL_DOVRA_INIT_NVM_ACCESS | NAL_DOVRA_INIT_FLASH;
constexpr u32 kFwValid = 1u << 15;

class DovraFlashModuleTest : public DovraModuleTest {
 protected:
  void Boot(u16 device_id, nlohmann::json params = nlohmann::json::object()) {
    params["device_id"] = device_id;
    StartMachine(params);
    model().SetFwsm(kFwValid);
    ASSERT_EQ(Open(kFlashOpen), NAL_SUCCESS);
  }
  void SetWord(u32 word, u16 value) {
    model().WithNvm([&](sim::Eeprom& nvm) { nvm.Write(word, value); });
  }
  u32 Size(NAL_FLASH_MODULES module, NAL_STATUS expected = NAL_SUCCESS) {
    u32 size = 0xDEAD;
    EXPECT_EQ(NalGetFlashModuleSize(handle(), module, &size), expected) << "module " << module;
    return size;
  }
  u32 Offset(NAL_FLASH_MODULES module, NAL_STATUS expected = NAL_SUCCESS) {
    u32 offset = 0xDEAD;
    EXPECT_EQ(NalGetFlashModuleOffset(handle(), module, &offset), expected) << "module " << module;
    return offset;
  }
};

// ---- In the device ----

struct ModelModules {
  const char* name;
  u16 device_id;
  std::vector<NAL_FLASH_MODULES> supported;
  std::vector<NAL_FLASH_MODULES> is_signed;
  std::vector<std::pair<NAL_FLASH_MODULES, u8>> pointers;
};

class DovraFlashModuleTableTest : public DovraFlashModuleTest,
                                  public testing::WithParamInterface<ModelModules> {};

TEST_P(DovraFlashModuleTableTest, SupportSignednessAndPointerWords) {
  const ModelModules& c = GetParam();
  Boot(c.device_id);
  SetWord(5, 0x8010);  // the option ROM's pointer readable
  for (NAL_FLASH_MODULES m : {0u, 1u, 7u, 9u, 12u, 20u, 21u, 29u}) {
    const bool supported =
        std::find(c.supported.begin(), c.supported.end(), m) != c.supported.end();
    const bool is_signed =
        std::find(c.is_signed.begin(), c.is_signed.end(), m) != c.is_signed.end();
    EXPECT_EQ(NalIsFlashModuleSupported(handle(), m) == TRUE, supported) << "module " << m;
    EXPECT_EQ(NalIsFlashModuleSigned(handle(), m) == TRUE, is_signed) << "module " << m;
  }
  for (const auto& [module, word] : c.pointers) {
    u8 got = 0;
    EXPECT_EQ(NalGetFlashModulePointerOffset(handle(), module, &got), NAL_SUCCESS);
    EXPECT_EQ(got, word) << "module " << module;
  }
  u8 none = 0;
  EXPECT_EQ(NalGetFlashModulePointerOffset(handle(), 0, &none), NAL_INVALID_PARAMETER);
}

INSTANTIATE_TEST_SUITE_P(
    Models, DovraFlashModuleTableTest,
    testing::Values(ModelModules{"DovraC",
                                 nalids::dovra::kCCopper[0],
                                 {0, 7, 9, 20, 29},
                                 {},
                                 {{7, 5}, {9, 4}, {20, 15}, {29, 62}}},
                    ModelModules{"DovraD",
                                 nalids::dovra::kDBackplane,
                                 {0, 7, 9, 12, 20, 29},
                                 {7, 9, 20},
                                 {{7, 5}, {9, 4}, {12, 77}, {20, 58}, {29, 64}}},
                    ModelModules{"DovraE",
                                 nalids::dovra::kEKr,
                                 {0, 7, 20, 21, 29},
                                 {7, 20},
                                 {{7, 5}, {20, 58}, {21, 64}, {29, 64}}},
                    ModelModules{"DovraF",
                                 nalids::dovra::kFKr,
                                 {0, 7, 20, 21, 29},
                                 {7, 20},
                                 {{7, 5}, {20, 58}, {21, 64}, {29, 64}}}),
    [](const testing::TestParamInfo<ModelModules>& info) { return std::string(info.param.name); });

TEST_F(DovraFlashModuleTest, DovraCOffsetsAndSizes) {
  Boot(nalids::dovra::kCCopper[0], {{"flash_size", 0x100000u}});
  SetWord(15, 0x8010);  // 16 sectors: byte 0x10000
  EXPECT_EQ(Offset(20), 0x10000u);
  SetWord(15, 0x0400);  // a byte offset
  EXPECT_EQ(Offset(20), 0x400u);
  for (u16 corrupted : {u16{0}, u16{0xFFFF}}) {
    SetWord(15, corrupted);
    Offset(20, NAL_SHADOW_RAM_POINTERS_CORRUPTED);
  }
  Offset(12, NAL_INVALID_PARAMETER);
  EXPECT_EQ(Size(0), 4096u);
  for (NAL_FLASH_MODULES m : {9u, 20u, 29u}) EXPECT_EQ(Size(m), 0x40000u);
  Size(12, NAL_INVALID_PARAMETER);
  // The option ROM 0x40000 bytes below the end of the flash.
  SetWord(5, 0x80C0);
  EXPECT_EQ(Size(7), 0x40000u);
  SetWord(5, 0x8010);
  EXPECT_EQ(Size(7), 0x80000u);
  SetWord(5, 0x8110);  // past the end of the flash: nothing left
  EXPECT_EQ(Size(7), 0u);
  // The two shadow-RAM banks are not the image's to verify.
  u32 start = 0;
  ASSERT_EQ(adapter()->NalInterface.GetVerifyOffset(handle(), nullptr, 0, &start), NAL_SUCCESS);
  EXPECT_EQ(start, 8192u);
}

// The flash's banks hold the shadow RAM: the bank module is the one the
// last commit wrote.
TEST_F(DovraFlashModuleTest, TheBankModuleFollowsTheValidBank) {
  Boot(nalids::dovra::kDBackplane);
  const std::vector<uint8_t>& bytes = model().flash_part().memory();
  const auto word_at = [&](u32 at) { return static_cast<u16>(bytes[at] | bytes[at + 1] << 8); };
  EXPECT_EQ(Offset(0), 0u);
  EXPECT_EQ(word_at(2 * 9), model().nvm().Read(9));
  SetWord(9, 0x1234);
  ASSERT_TRUE(model().StartFlashCommit());  // the commit swaps the bank
  NalDelayMilliseconds(10);
  EXPECT_EQ(Offset(0), 16384u);
  EXPECT_EQ(word_at(16384 + 2 * 9), 0x1234);
}

TEST_F(DovraFlashModuleTest, DovraDOffsetsAndSizes) {
  Boot(nalids::dovra::kDBackplane);
  SetWord(65, 0x40);  // 64 sectors of provisioning area
  for (NAL_FLASH_MODULES m : {7u, 9u, 20u, 29u}) EXPECT_EQ(Size(m), 0x40000u);
  EXPECT_EQ(Size(0), 16384u);
  EXPECT_EQ(Size(12), 2048u);
  EXPECT_EQ(Size(21), 8192u);
  for (u16 corrupted : {u16{0}, u16{0xFFFF}}) {
    SetWord(65, corrupted);
    Size(20, NAL_SHADOW_RAM_POINTERS_CORRUPTED);
  }
  // A pointer word of 0 is offset 0; 0xFFFF makes the option ROM absent.
  SetWord(5, 0);
  EXPECT_EQ(Offset(7), 0u);
  EXPECT_TRUE(NalIsFlashModuleSupported(handle(), 7));
  SetWord(5, 0xFFFF);
  Offset(7, NAL_SHADOW_RAM_POINTERS_CORRUPTED);
  EXPECT_FALSE(NalIsFlashModuleSupported(handle(), 7));
  EXPECT_FALSE(NalIsFlashModuleSigned(handle(), 7));
  // Module 21 has no place in the device.
  Offset(21, NAL_INVALID_PARAMETER);
  CloseMachine();
  Boot(nalids::dovra::kEKr);  // whose word 64 names module 29 in the device
  Offset(21, NAL_INVALID_PARAMETER);
}

// ---- In combined images ----

// A combined image: two banks of bank_size bytes, the valid one marked in
// bits 7:6 of its first byte, pointer words little-endian in the banks.
struct Combo {
  std::vector<u8> bytes;
  u32 bank_size;
  Combo(u32 size, u32 bank) : bytes(size, 0xFF), bank_size(bank) {}
  void Valid(u32 bank, bool valid) { bytes[bank * bank_size] = valid ? 0x40 : 0x80; }
  void Word(u32 bank, u32 word, u16 value) {
    bytes[bank * bank_size + 2 * word] = static_cast<u8>(value);
    bytes[bank * bank_size + 2 * word + 1] = static_cast<u8>(value >> 8);
  }
};

struct ComboResult {
  NAL_STATUS status;
  u8* start;
  u32 size;
};

class DovraComboTest : public DovraFlashModuleTest {
 protected:
  ComboResult Take(Combo& image, NAL_FLASH_MODULES module) {
    ComboResult r{0, reinterpret_cast<u8*>(1), 0xDEAD};
    r.status = NalGetModuleFromComboImage(handle(), module, image.bytes.data(),
                                          static_cast<u32>(image.bytes.size()), &r.start, &r.size);
    return r;
  }
  u32 At(const Combo& image, const ComboResult& r) {
    return static_cast<u32>(r.start - image.bytes.data());
  }
};

TEST_F(DovraComboTest, DovraCBankChoiceAndSize) {
  Boot(nalids::dovra::kCCopper[0]);
  // Exactly 8192 bytes, bank A invalid, bank B valid.
  Combo image(8192, 4096);
  image.bytes[0] = 0xC0;  // bits 7:6 of 11: not valid
  image.Valid(1, true);
  ComboResult r = Take(image, 0);
  ASSERT_EQ(r.status, NAL_SUCCESS);
  EXPECT_EQ(At(image, r), 4096u);
  EXPECT_EQ(r.size, 4096u);

  image.Valid(1, false);
  EXPECT_EQ(Take(image, 0).status, NAL_FLASH_BAD_IMAGE);
  Combo small(8191, 4096);
  small.Valid(0, true);
  EXPECT_EQ(Take(small, 0).status, NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(Take(image, 12).status, NAL_INVALID_PARAMETER);
}

TEST_F(DovraComboTest, DovraCModulesByPointer) {
  Boot(nalids::dovra::kCCopper[0]);
  Combo image(0x60000, 4096);
  image.Valid(0, true);
  image.Word(0, 15, 0x8002);  // the firmware at 0x2000
  ComboResult r = Take(image, 20);
  ASSERT_EQ(r.status, NAL_SUCCESS);
  EXPECT_EQ(At(image, r), 0x2000u);
  EXPECT_EQ(r.size, 0x40000u);

  image.Word(0, 15, 0x8030);  // 0x30000 + 0x40000 runs past the image
  r = Take(image, 20);
  EXPECT_EQ(r.status, NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(r.start, nullptr);
  EXPECT_EQ(r.size, 0u);

  for (u16 empty : {u16{0}, u16{0xFFFF}}) {
    image.Word(0, 15, empty);
    r = Take(image, 20);
    EXPECT_EQ(r.status, NAL_FLASH_REGION_EMPTY);
    EXPECT_EQ(r.size, 0u);
  }
}

TEST_F(DovraComboTest, DovraDReadsSizeAndModule21PointerAtTheImageStart) {
  Boot(nalids::dovra::kDBackplane);
  SetWord(5, 0x8010);  // the device's option ROM pointer readable: supported
  Combo image(0x40000, 16384);
  image.Valid(0, false);
  image.Valid(1, true);
  image.Word(0, 65, 4);       // provisioning size from bank A: 16 KB
  image.Word(1, 65, 0xFFFF);  // not bank B's
  image.Word(1, 58, 0x8008);  // the firmware at 0x8000, from bank B
  image.Word(1, 77, 0x8009);  // module 12 at 0x9000
  image.Word(1, 16, 0);
  image.Word(1, 5, 0x800C);  // the option ROM at 0xC000
  ComboResult r = Take(image, 20);
  ASSERT_EQ(r.status, NAL_SUCCESS);
  EXPECT_EQ(At(image, r), 0x8000u);
  EXPECT_EQ(r.size, 0x4000u);
  r = Take(image, 12);
  ASSERT_EQ(r.status, NAL_SUCCESS);
  EXPECT_EQ(At(image, r), 0x9000u);
  EXPECT_EQ(r.size, 2048u);
  r = Take(image, 0);
  EXPECT_EQ(At(image, r), 16384u);
  EXPECT_EQ(r.size, 16384u);

  u32 size = 0;
  EXPECT_EQ(NalGetFlashModuleSizeFromBuffer(handle(), 29, image.bytes.data(),
                                            static_cast<u32>(image.bytes.size()), &size),
            NAL_SUCCESS);
  EXPECT_EQ(size, 0x4000u);

  // The option ROM marked absent in the bank.
  EXPECT_EQ(Take(image, 7).status, NAL_SUCCESS);
  image.Word(1, 16, 1u << 11);
  EXPECT_EQ(Take(image, 7).status, NAL_FLASH_REGION_EMPTY);

  // A provisioning size of 0 in bank A.
  image.Word(0, 65, 0);
  EXPECT_EQ(Take(image, 20).status, NAL_SHADOW_RAM_POINTERS_CORRUPTED);

  Combo small(32767, 16384);
  small.Valid(0, true);
  EXPECT_EQ(Take(small, 0).status, NAL_FLASH_BAD_IMAGE);
  // Without a valid bank there is no provisioning size either.
  image.Word(0, 65, 4);
  image.Valid(0, false);
  image.Valid(1, false);
  EXPECT_EQ(NalGetFlashModuleSizeFromBuffer(handle(), 29, image.bytes.data(),
                                            static_cast<u32>(image.bytes.size()), &size),
            NAL_FLASH_BAD_IMAGE);
}

TEST_F(DovraComboTest, DovraEModule21FromTheImageStartAndEmptyWhenErased) {
  Boot(nalids::dovra::kEKr);
  Combo image(0x40000, 16384);
  image.Valid(0, false);
  image.Valid(1, true);
  image.Word(0, 64, 0x8010);  // module 21 at 0x10000, from the image start
  image.Word(1, 64, 0x8020);
  image.bytes[0x10000] = 0x12;
  ComboResult r = Take(image, 21);
  ASSERT_EQ(r.status, NAL_SUCCESS);
  EXPECT_EQ(At(image, r), 0x10000u);
  EXPECT_EQ(r.size, 8192u);
  image.bytes[0x10000] = 0xFF;
  r = Take(image, 21);
  EXPECT_EQ(r.status, NAL_FLASH_REGION_EMPTY);
  EXPECT_EQ(r.start, nullptr);
  EXPECT_EQ(r.size, 0u);
  // DovraE has no module 9.
  EXPECT_EQ(Take(image, 9).status, NAL_INVALID_PARAMETER);
}

}  // namespace
}  // namespace dovra_module_flash_modules_test
}  // namespace dovramodule
