// The flash modules of AmbriAD and AmbriAF against the model: where each
// module lies in the flash and in an image, its size, reading it through the
// firmware's flash access, the refusal of writes into the running firmware,
// the flash ownership, and the routines installed per flash mode.
#include <gmock/gmock.h>

#include <map>
#include <string>

#include "ambr_models.h"
#include "ambri_module_flashwin_fixture.h"
#include "nalapi_flash.h"
#include "naldebug.h"
#include "osl/testing.h"
#include "sim/models/ambri_flash.h"

namespace ambrimodule {
namespace {

using testing::HasSubstr;

constexpr u32 kMb = 0x100000;
constexpr NAL_STATUS kCorrupted = NAL_SHADOW_RAM_POINTERS_CORRUPTED;  // 0xC86A2038
constexpr NAL_STATUS kEmpty = NAL_FLASH_REGION_EMPTY;                 // 0xC86A2036
constexpr NAL_STATUS kBadImage = NAL_FLASH_BAD_IMAGE;                 // 0xC86A2010
constexpr NAL_STATUS kProtected = NAL_FLASH_REGION_PROTECTED;         // 0xC86A2035

struct Model {
  const char* name;
  ambr_mac_type type;
  bool af;
};
constexpr Model kModels[] = {{"AmbriAD", ambr_AmbriAD, false}, {"AmbriAF", ambr_AmbriAF, true}};

using Words = std::map<u16, u16>;

class FlashModuleTest : public AmbriFlashFixture, public testing::WithParamInterface<Model> {
 protected:
  // A fresh adapter of the model with these NVM words, its flash identified.
  void OpenWith(const Words& words, u32 flash_size = 2 * kMb, nlohmann::json params = {}) {
    params["device_id"] = DeviceIdOf(GetParam().type);
    params["flash_size"] = flash_size;
    if (!params.contains("nvm_words")) params["nvm_words"] = 1024u;
    Restart(params);
    for (const auto& [word, value] : words) model().nvm().words()[word] = value;
    ASSERT_EQ(Open(kFlashInit), NAL_SUCCESS);
  }
  bool af() const { return GetParam().af; }
  NAL_ADAPTER_INTERFACE& ops() { return adapter()->NalInterface; }
  std::vector<u8>& chip() { return model().flash().memory(); }

  void CaptureDebug() {
    NalSetDebugPrintMask(0x80000);
    osl::testing::TakeDebuggerOutput();
  }
  std::string Debug() { return osl::testing::TakeDebuggerOutput(); }

  NAL_STATUS Offset(NAL_FLASH_MODULES Module, u32* Value) {
    return af() ? _NalAmbriAFGetFlashModuleOffset(handle(), Module, Value)
                : _NalAmbriADGetFlashModuleOffset(handle(), Module, Value);
  }
  NAL_STATUS BufferOffset(NAL_FLASH_MODULES Module, const std::vector<u8>& Image, u32* Value) {
    const u32 size = static_cast<u32>(Image.size());
    return af() ? _NalAmbriAFGetFlashModuleOffsetFromBuffer(handle(), Module, Image.data(), size,
                                                            Value)
                : _NalAmbriADGetFlashModuleOffsetFromBuffer(handle(), Module, Image.data(), size,
                                                            Value);
  }
  NAL_STATUS BufferSize(NAL_FLASH_MODULES Module, std::vector<u8>& Image, u32* Value) {
    return NalGetFlashModuleSizeFromBuffer(handle(), Module, Image.data(),
                                           static_cast<u32>(Image.size()), Value);
  }
};

std::string ModelName(const testing::TestParamInfo<Model>& info) {
  return info.param.name;
}

// An image of Bytes bytes (0xFF) with these words.
std::vector<u8> Image(u32 Bytes, const Words& words) {
  std::vector<u8> image(Bytes, 0xFF);
  for (const auto& [word, value] : words) {
    image[2 * word] = static_cast<u8>(value);
    image[2 * word + 1] = static_cast<u8>(value >> 8);
  }
  return image;
}

// ---- Routine install ----

struct InstallCase {
  const char* name;
  nlohmann::json params;
  unsigned device;  // index of the device ID in the model's block
  bool accessors;   // the FLSW accessors
  bool modules;     // the module routines
  bool protected_writer;
};

TEST_P(FlashModuleTest, InstallFollowsTheFlashModeAndTheBoard) {
  const unsigned whole_image = af() ? 7 : 9;
  const InstallCase cases[] = {
      {"unprotected", {}, 0, true, true, false},
      {"protected", {{"flash_protected", true}}, 0, true, true, true},
      {"whole-image board", {}, whole_image, true, false, false},
      {"no flash", {{"nvm_flash", false}}, 0, false, false, false},
  };
  for (const InstallCase& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json params = c.params;
    params["device_id"] = nalids::AmbriDeviceId(GetParam().type, c.device);
    Restart(params);
    ASSERT_EQ(Open(kFlashInit), NAL_SUCCESS);
    EXPECT_EQ(ops().ReadFlash16 == _NalFlswReadFlash16, c.accessors);
    EXPECT_EQ(ops().WriteFlash32 == _NalFlswWriteFlash32, c.accessors);
    EXPECT_EQ(ops().EraseFlashRegion == NalFlswEraseFlashRegion, c.accessors);
    EXPECT_EQ(ops().FlashWriteEnable == _NalFlashWriteEnableNone, c.accessors);
    EXPECT_EQ(
        ops().ReadFlashModule == (af() ? _NalAmbriAFReadFlashModule : _NalAmbriADReadFlashModule),
        c.modules);
    EXPECT_EQ(ops().IsFlashModuleSupported != nullptr, c.modules);
    EXPECT_EQ(ops().GetFlashModuleSize != nullptr, c.modules);
    EXPECT_EQ(ops().VerifyNvmModule == _NalGenericVerifyNvmModule, c.modules);
    // Whatever the mode, the offsets and the ownership are the model's.
    EXPECT_EQ(ops().GetFlashModuleOffset,
              af() ? _NalAmbriAFGetFlashModuleOffset : _NalAmbriADGetFlashModuleOffset);
    EXPECT_EQ(ops().AcquireFlashOwnership, _NalAmbriAcquireFlashOwnershipAmbriAD);
    EXPECT_EQ(ops().GetFlashModulePointerOffset, _NalAmbriGetFlashModulePointerOffset);
    EXPECT_EQ(ops().Reserved131 != nullptr, af());
    EXPECT_EQ(ops().IsFlashModuleSigned != nullptr, !af());
    const auto writer = af() ? _NalAmbriAFWriteFlashRegion : _NalAmbriADWriteFlashRegion;
    EXPECT_EQ(ops().WriteFlashRegion == writer, c.protected_writer);
    EXPECT_EQ(ops().WriteFlashRegion != nullptr, c.accessors);
    if (c.protected_writer) {
      EXPECT_EQ(ops().EraseFlashImage, nullptr);
      EXPECT_EQ(ops().WriteFlashImage, nullptr);
    }
    if (!af() && c.modules && !c.protected_writer) {
      EXPECT_EQ(ops().VerifyFlash, _NalGenericVerifyFlashImage);
    }
  }
}

// ---- Module support and pointer words ----

TEST_P(FlashModuleTest, SupportedModules) {
  struct Case {
    NAL_FLASH_MODULES module;
    u32 flash_size;
    bool ad, af, signed_ad;
  };
  const Case cases[] = {
      {0, 2 * kMb, true, true, false},   {7, 2 * kMb, true, false, false},
      {7, kMb, false, false, false},     {20, 2 * kMb, true, true, true},
      {29, 2 * kMb, true, true, false},  {35, 2 * kMb, false, true, false},
      {8, 2 * kMb, false, false, false},
  };
  u32 opened_size = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "module " << c.module << ", flash " << c.flash_size);
    if (opened_size != c.flash_size) OpenWith({}, c.flash_size);
    opened_size = c.flash_size;
    EXPECT_EQ(NalIsFlashModuleSupported(handle(), c.module) != FALSE, af() ? c.af : c.ad);
    if (!af()) {
      EXPECT_EQ(NalIsFlashModuleSigned(handle(), c.module) != FALSE, c.signed_ad);
    }
  }
}

TEST_P(FlashModuleTest, PointerWords) {
  OpenWith({{0x4A, 0x0000}});
  u8 word = 0;
  EXPECT_EQ(NalGetFlashModulePointerOffset(handle(), 20, &word), NAL_SUCCESS);
  EXPECT_EQ(word, 0x10);
  EXPECT_EQ(NalGetFlashModulePointerOffset(handle(), 29, &word), NAL_SUCCESS);
  EXPECT_EQ(word, 0x40);
  EXPECT_EQ(NalGetFlashModulePointerOffset(handle(), 0, &word), NAL_INVALID_PARAMETER);
  if (!af()) return;
  // Module 35 names the option ROM pointer, or word 0x7F0 when it is empty.
  u16 wide = 0;
  EXPECT_EQ(_NalAmbriAFGetFlashModulePointerWord(handle(), 35, &wide), NAL_SUCCESS);
  EXPECT_EQ(wide, 0x7F0);
  model().nvm().words()[0x4A] = 0x8090;
  EXPECT_EQ(_NalAmbriAFGetFlashModulePointerWord(handle(), 35, &wide), NAL_SUCCESS);
  EXPECT_EQ(wide, 0x4A);
  EXPECT_EQ(_NalAmbriAFGetFlashModulePointerWord(handle(), 7, &wide), NAL_INVALID_PARAMETER);
}

// ---- Offsets and sizes in the flash ----

struct LayoutCase {
  const char* name;
  Words words;
  NAL_FLASH_MODULES module;
  NAL_STATUS offset_status;
  u32 offset;
  NAL_STATUS size_status;
  u32 size;
};

// Firmware at 1 MB (4 KB units), free area at 0x180000 (4 KB units) of
// 64 KB, no option ROM pointer.
const Words kLayout = {{0x10, 0x8100}, {0x40, 0x8180}, {0x41, 0x0010}, {0x4A, 0xFFFF}};

Words With(Words words, const Words& changes) {
  for (const auto& [word, value] : changes) words[word] = value;
  return words;
}

const LayoutCase kADLayouts[] = {
    {"bank 0", kLayout, 0, NAL_SUCCESS, 0, NAL_SUCCESS, 4096},
    {"firmware in 4 KB units", kLayout, 20, NAL_SUCCESS, 0x100000, NAL_SUCCESS, 0x10000},
    {"free area plain address", With(kLayout, {{0x40, 0x6000}}), 29, NAL_SUCCESS, 0x6000,
     NAL_SUCCESS, 0x10000},
    // The option ROM runs from 8192 to the first of firmware and free area.
    {"option ROM 16/32", With(kLayout, {{0x10, 0x8010}, {0x40, 0x8020}}), 7, NAL_SUCCESS, 8192,
     NAL_SUCCESS, 0x10000 - 8192},
    {"firmware pointer corrupted", With(kLayout, {{0x10, 0xFFFF}}), 20, kCorrupted, 0, NAL_SUCCESS,
     0x10000},
    {"firmware pointer empty", With(kLayout, {{0x10, 0x0000}}), 20, kCorrupted, 0, NAL_SUCCESS,
     0x10000},
    {"option ROM without firmware", With(kLayout, {{0x10, 0x0000}}), 7, NAL_SUCCESS, 8192,
     kCorrupted, 0},
    {"free-area size corrupted", With(kLayout, {{0x41, 0xFFFF}}), 29, NAL_SUCCESS, 0x180000,
     kCorrupted, 0},
    {"unknown module", kLayout, 8, NAL_INVALID_PARAMETER, 0, NAL_INVALID_PARAMETER, 0},
};

const LayoutCase kAFLayouts[] = {
    {"bank 0", kLayout, 0, NAL_SUCCESS, 0, NAL_SUCCESS, 4096},
    // Without an option ROM pointer the firmware lies 0x20000 below its
    // pointer, and modules 20, 29 and 35 are 0x7B000 bytes.
    {"firmware", kLayout, 20, NAL_SUCCESS, 0x100000 - 0x20000, NAL_SUCCESS, 0x7B000},
    {"free area", kLayout, 29, NAL_SUCCESS, 0x180000, NAL_SUCCESS, 0x7B000},
    {"option ROM absent", kLayout, 7, NAL_INVALID_PARAMETER, 0, NAL_SUCCESS, 0},
    {"firmware with option ROM", With(kLayout, {{0x4A, 0x8040}}), 20, NAL_SUCCESS,
     0x100000 - 0xA0000, NAL_SUCCESS, 0xFB000},
    {"secured module at the option ROM pointer", With(kLayout, {{0x4A, 0x8040}}), 35, NAL_SUCCESS,
     0x40000, NAL_SUCCESS, 0xFB000},
    {"option ROM present", With(kLayout, {{0x4A, 0x8040}}), 7, NAL_INVALID_PARAMETER, 0,
     NAL_SUCCESS, 0x80000},
    {"firmware without free area", With(kLayout, {{0x40, 0xFFFF}}), 20, NAL_SUCCESS,
     0x100000 - 0x20000, kCorrupted, 0},
    // Module 35 without an option ROM pointer reads word 0x7F0, beyond this
    // shadow RAM.
    {"free-area size empty", With(kLayout, {{0x41, 0x0000}}), 35, kCorrupted, 0, kCorrupted, 0},
};

TEST_P(FlashModuleTest, OffsetsAndSizesInTheFlash) {
  for (const LayoutCase& c :
       af() ? std::span<const LayoutCase>(kAFLayouts) : std::span<const LayoutCase>(kADLayouts)) {
    SCOPED_TRACE(c.name);
    OpenWith(c.words);
    u32 offset = 0xDEAD;
    const NAL_STATUS located = Offset(c.module, &offset);
    EXPECT_EQ(located, c.offset_status);
    if (located == NAL_SUCCESS) {
      EXPECT_EQ(offset, c.offset);
    }
    u32 size = 0xDEAD;
    EXPECT_EQ(NalGetFlashModuleSize(handle(), c.module, &size), c.size_status);
    if (c.size_status == NAL_SUCCESS) {
      EXPECT_EQ(size, c.size);
    }
  }
}

TEST_P(FlashModuleTest, SecondBankAndSmallFlash) {
  OpenWith(kLayout, kMb);
  model().server().SetSecondBank(true);
  u32 offset = 0;
  EXPECT_EQ(Offset(0, &offset), NAL_SUCCESS);
  EXPECT_EQ(offset, 4096u);
  // Option ROM (AmbriAD) and firmware (AmbriAF) need a flash above 1 MB.
  EXPECT_EQ(Offset(af() ? 20 : 7, &offset), kEmpty);
}

// ---- Offsets and sizes in an image ----

TEST_P(FlashModuleTest, OffsetsAndSizesInAnImage) {
  OpenWith({{0x4A, 0xFFFF}});
  // Bank 0 valid (byte 37 bits 14-15 of word 0x12 = 01b), else bank 1.
  std::vector<u8> image = Image(0x2000, {{0x10, 0x8100}, {0x40, 0x3000}, {0x41, 0x0010}});
  image[37] = 0x40;
  u32 value = 0;
  EXPECT_EQ(BufferOffset(0, image, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0u);
  image[37] = 0xC0;
  image[4133] = 0x7F;
  EXPECT_EQ(BufferOffset(0, image, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 4096u);
  image[4133] = 0x80;
  EXPECT_EQ(BufferOffset(0, image, &value), kBadImage);

  EXPECT_EQ(BufferOffset(29, image, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x3000u);
  EXPECT_EQ(BufferOffset(20, image, &value), NAL_SUCCESS);
  EXPECT_EQ(value, af() ? 0x100000u - 0x20000 : 0x100000u);
  EXPECT_EQ(BufferSize(29, image, &value), NAL_SUCCESS);
  EXPECT_EQ(value, af() ? 0x7B000u : 0x10000u);

  // An empty pointer, and words beyond a short image.
  std::vector<u8> empty = Image(0x2000, {{0x40, 0x0000}});
  CaptureDebug();
  EXPECT_EQ(BufferOffset(29, empty, &value), kEmpty);
  EXPECT_THAT(Debug(), HasSubstr("Pointer for module 29 is empty"));
  std::vector<u8> short_image = Image(0x40, {});
  EXPECT_EQ(BufferOffset(29, short_image, &value), kBadImage);
  EXPECT_EQ(BufferSize(29, short_image, &value), kBadImage);

  // An empty free-area size word.
  std::vector<u8> no_size = Image(0x2000, {{0x10, 0x8100}, {0x40, 0x8180}, {0x41, 0xFFFF}});
  CaptureDebug();
  EXPECT_EQ(BufferSize(29, no_size, &value), kCorrupted);
  EXPECT_THAT(Debug(), HasSubstr("Shadow RAM FPA size offset corrupted!"));

  if (af()) {
    // Module 35 without an option ROM pointer: the image's word 0x7F0.
    std::vector<u8> secured = Image(0x1000, {{0x7F0, 0x8050}});
    EXPECT_EQ(BufferOffset(35, secured, &value), NAL_SUCCESS);
    EXPECT_EQ(value, 0x50000u);
    EXPECT_EQ(BufferSize(35, secured, &value), NAL_SUCCESS);
    EXPECT_EQ(value, 0x7B000u);
  } else {
    // The option ROM between 8192 and the firmware at 64 KB.
    std::vector<u8> rom = Image(0x2000, {{0x10, 0x8010}, {0x40, 0x8020}});
    EXPECT_EQ(BufferSize(7, rom, &value), NAL_SUCCESS);
    EXPECT_EQ(value, 0x10000u - 8192);
  }
}

TEST_P(FlashModuleTest, ModulesOfAComboImage) {
  OpenWith(kLayout);
  std::vector<u8> image = Image(0x4000, {{0x10, 0x8002}, {0x40, 0x8003}, {0x41, 0x0001}});
  image[4133] = 0x40;  // bank 1 valid
  u8* start = nullptr;
  u32 size = 0;
  const u32 bytes = static_cast<u32>(image.size());
  EXPECT_EQ(NalGetModuleFromComboImage(handle(), 0, image.data(), bytes, &start, &size),
            NAL_SUCCESS);
  EXPECT_EQ(start, image.data() + 4096);
  EXPECT_EQ(size, 4096u);

  // The free area at 0x3000: 4 KB (AmbriAD) end with the image; 8 KB, or
  // AmbriAF's fixed size, run past it.
  if (!af()) {
    EXPECT_EQ(NalGetModuleFromComboImage(handle(), 29, image.data(), bytes, &start, &size),
              NAL_SUCCESS);
    EXPECT_EQ(start, image.data() + 0x3000);
    image[2 * 0x41] = 0x02;
  }
  CaptureDebug();
  EXPECT_EQ(NalGetModuleFromComboImage(handle(), 29, image.data(), bytes, &start, &size),
            kBadImage);
  EXPECT_EQ(start, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_THAT(Debug(), HasSubstr("ModuleOffset + ModuleSize exceeds buffer size"));

  // An image too small for the banks; an unsupported module.
  EXPECT_EQ(NalGetModuleFromComboImage(handle(), 0, image.data(), 0x1000, &start, &size),
            kBadImage);
  EXPECT_EQ(NalGetModuleFromComboImage(handle(), 8, image.data(), bytes, &start, &size),
            NAL_INVALID_PARAMETER);
  if (!af()) {
    // Firmware right after the banks: the image has no option ROM.
    EXPECT_EQ(NalGetModuleFromComboImage(handle(), 7, image.data(), bytes, &start, &size), kEmpty);
  }
}

// ---- Reading a module ----

TEST_P(FlashModuleTest, ReadsAModuleThroughTheFirmware) {
  OpenWith(kLayout);
  std::vector<u8>& flash = chip();
  for (u32 i = 0; i < 4096; i++) flash[i] = static_cast<u8>(i * 7);
  const u32 firmware = af() ? 0x100000 - 0x20000 : 0x100000;
  for (u32 i = 0; i < 64; i++) flash[firmware + i] = static_cast<u8>(0xA0 + i);

  std::vector<u8> buffer(16, 0);
  ASSERT_EQ(NalReadFlashModule(handle(), 20, 3, buffer.data(), 11), NAL_SUCCESS);
  for (u32 i = 0; i < 11; i++) EXPECT_EQ(buffer[i], 0xA3 + i) << i;

  // 16 bytes from the last 6 of a module: 6 bytes, the rest 0xFF.
  CaptureDebug();
  ASSERT_EQ(NalReadFlashModule(handle(), 0, 4090, buffer.data(), 16), NAL_SUCCESS);
  for (u32 i = 0; i < 6; i++) EXPECT_EQ(buffer[i], static_cast<u8>((4090 + i) * 7)) << i;
  for (u32 i = 6; i < 16; i++) EXPECT_EQ(buffer[i], 0xFF) << i;
  EXPECT_THAT(Debug(), HasSubstr("Read size reduced to 6"));

  EXPECT_EQ(NalReadFlashModule(handle(), 0, 4096, buffer.data(), 1), NAL_INVALID_PARAMETER);
  const auto read = af() ? _NalAmbriAFReadFlashModule : _NalAmbriADReadFlashModule;
  EXPECT_EQ(read(handle(), 8, 0, buffer.data(), 1), NAL_INVALID_PARAMETER);
}

// A module that ends at the flash's last byte reads whole.
TEST_P(FlashModuleTest, ModuleEndingAtTheFlashEnd) {
  // The free area: the last 64 KB of a 2 MB part.
  OpenWith(With(kLayout, {{0x40, 0x81F0}}));
  chip().back() = 0x5A;
  u32 size = 0;
  ASSERT_EQ(NalGetFlashModuleSize(handle(), 29, &size), NAL_SUCCESS);
  const u32 length = af() ? 4 : size;  // AmbriAF's free area runs past the part
  std::vector<u8> buffer(length, 0);
  const u32 from = af() ? 0x10000 - 4 : 0;
  EXPECT_EQ(NalReadFlashModule(handle(), 29, from, buffer.data(), length), NAL_SUCCESS);
  EXPECT_EQ(buffer.back(), 0x5A);
}

// ---- Writes beside the running firmware ----

TEST_P(FlashModuleTest, ProtectedWritesSpareTheRunningFirmware) {
  OpenWith(kLayout, 2 * kMb, {{"flash_protected", true}});
  const u32 start = af() ? 0x100000 - 0x20000 : 0x100000;
  const u32 end = start + (af() ? 0x7B000 : 0x10000);  // exclusive
  struct Case {
    const char* name;
    u32 offset, length;
    NAL_STATUS status;
  };
  const Case cases[] = {
      {"shadow-RAM banks", 4096, 16, kProtected},
      {"ends one byte before the firmware", start - 256, 256, NAL_SUCCESS},
      {"reaches its first byte", start - 256, 257, kProtected},
      {"inside", start + 0x100, 4, kProtected},
      {"from its last byte", end - 1, 4, kProtected},
      {"right after it", end, 256, NAL_SUCCESS},
  };
  std::vector<u8> data(257, 0x3C);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BOOLEAN protect = af() ? _NalAmbriAFIsProtectedRegion(handle(), c.offset, c.length)
                                 : _NalAmbriADIsProtectedRegion(handle(), c.offset, c.length);
    EXPECT_EQ(protect != FALSE, c.status != NAL_SUCCESS);
    EXPECT_EQ(NalWriteFlashRegion(handle(), data.data(), c.length, c.offset, nullptr), c.status);
    // Refused writes leave the flash as it was (the cases that write lie
    // apart from the firmware and come after the refused ones they touch).
    const u8 expected = c.status == NAL_SUCCESS ? 0x3C : 0xFF;
    EXPECT_EQ(chip()[c.offset + c.length - 1], expected);
  }
}

// ---- Flash ownership ----

TEST_P(FlashModuleTest, OwnershipTakesTheNvmSemaphoreForWrites) {
  OpenWith(kLayout);
  const u32 sync = 0x5B5C;
  EXPECT_EQ(NalAcquireFlashOwnership(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(sync) & AMBR_SWFW_NVM_MASK, 0u);
  EXPECT_EQ(NalAcquireFlashOwnership(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(sync) & AMBR_SWFW_NVM_MASK, AMBR_SWFW_NVM_MASK);
  EXPECT_EQ(NalReleaseFlashOwnership(handle()), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(sync) & AMBR_SWFW_NVM_MASK, 0u);

  // Held by the firmware: ten attempts 800 ms apart, then a timeout.
  model().SetFirmwareSyncBits(AMBR_SWFW_NVM_MASK);
  CaptureDebug();
  const u64 before = sim::Clock::Get().NowNs();
  EXPECT_EQ(NalAcquireFlashOwnership(handle(), TRUE), NAL_TIMEOUT_ERROR);
  EXPECT_GE(sim::Clock::Get().NowNs() - before, 9 * 800'000'000ull);
  EXPECT_THAT(Debug(), HasSubstr("Unable to acquire SW semaphore"));
}

INSTANTIATE_TEST_SUITE_P(Models, FlashModuleTest, testing::ValuesIn(kModels), ModelName);

}  // namespace
}  // namespace ambrimodule
