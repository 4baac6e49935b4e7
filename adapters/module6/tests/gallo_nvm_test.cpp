// The Gallo modular NVM on the model's SPI flash: module location, size and
// checksum on the device and in images, module reads and updates with the
// bank switch, the shared update from either bank, whole-image updates with
// the MAC addresses preserved, and verification against an image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gallo_family.h"
#include "gallo_flash.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "sim/models/gallo_flash.h"
#include "sim/models/spiflash.h"

namespace gallo_nvm_test {
namespace {

using galloFamily::kPf;

constexpr u32 kFlashAccess = 0x40000000;

// The layout the tests write: module 23 at 0x1000 (one sector), 24 at
// 0x2000 (one), bank A (26) at 0x3000 (two), bank B (25) at 0x5000 (two).
constexpr u32 kMac = 0x1000, kM24 = 0x2000, kBankA = 0x3000, kBankB = 0x5000;
constexpr u32 kImageSize = 0x7000;

u16 Sum(const std::vector<u8>& image, u32 start, u32 length, int skip = -1) {
  u16 sum = 0xBABA;
  for (u32 i = 0; i < length; ++i) {
    if (skip >= 0 && (i == static_cast<u32>(skip) || i == static_cast<u32>(skip) + 1)) continue;
    sum = static_cast<u16>(sum + image[start + i]);
  }
  return sum;
}

void Put24(std::vector<u8>& image, u32 at, u32 value) {
  image[at] = static_cast<u8>(value >> 16);
  image[at + 1] = static_cast<u8>(value >> 8);
  image[at + 2] = static_cast<u8>(value);
}

void Put16(std::vector<u8>& image, u32 at, u16 value) {
  image[at] = static_cast<u8>(value);
  image[at + 1] = static_cast<u8>(value >> 8);
}

// Stores the checksum words by the family's rule for the active bank.
void Seal(std::vector<u8>& image) {
  const bool bank_b = (image[11] & 1) != 0;
  Put16(image, kMac + 4094, Sum(image, kMac, 0x1000, 4094));
  Put16(image, kM24 + 4, Sum(image, kM24, 0x1000, 4));
  const u32 bank = bank_b ? kBankB : kBankA;
  const u16 base = Sum(image, 0, 126);
  Put16(image, 126, static_cast<u16>(base + Sum(image, bank, 0x2000) - 0xBABA));
}

// An image whose bytes come from Seed.
std::vector<u8> Image(u8 Seed, bool bank_b = false) {
  std::vector<u8> image(kImageSize, 0xFF);
  for (u32 i = 128; i < kImageSize; ++i) image[i] = static_cast<u8>(i * 31 + Seed);
  for (u32 i = 28; i < 126; ++i) image[i] = static_cast<u8>(i + Seed);
  image[0] = Seed;
  image[11] = bank_b ? 1 : 0;
  image[12] = 1;
  Put24(image, 13, kMac);
  image[16] = 1;
  Put24(image, 17, kM24);
  image[20] = 2;
  Put24(image, 21, kBankA);
  image[24] = 2;
  Put24(image, 25, kBankB);
  Put24(image, 1, bank_b ? kBankB : kBankA);
  Seal(image);
  return image;
}

class GalloNvmTest : public naltest::FamilyAdapterTest<galloFamily::Traits> {
 protected:
  void OpenWith(const std::vector<u8>& device) {
    StartMachine(nlohmann::json{{"device_id", kPf}, {"flash_jedec", 0xEF4016u}});
    ASSERT_TRUE(started());
    std::vector<uint8_t>& memory = model().flash().chip().memory();
    std::fill(memory.begin(), memory.end(), 0xFF);
    std::copy(device.begin(), device.end(), memory.begin());
    ASSERT_EQ(Open(kFlashAccess), NAL_SUCCESS);
  }
  std::vector<u8> Device(u32 start, u32 length) {
    const std::vector<uint8_t>& memory = model().flash().chip().memory();
    return std::vector<u8>(memory.begin() + start, memory.begin() + start + length);
  }
  std::vector<u8> Slice(const std::vector<u8>& image, u32 start, u32 length) {
    return std::vector<u8>(image.begin() + start, image.begin() + start + length);
  }
};

// Location, size and checksum of each module on the device.
TEST_F(GalloNvmTest, ModulesAreLocatedSizedAndChecked) {
  OpenWith(Image(1));
  struct Row {
    NAL_FLASH_MODULES module;
    u32 offset;
    u32 size;
    u8 pointer;
  };
  const Row rows[] = {{22, 0, 0x1000, 0},        {23, kMac, 0x1000, 13}, {24, kM24, 0x1000, 17},
                      {25, kBankB, 0x2000, 25}, {26, kBankA, 0x2000, 21}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.module);
    u32 value = 0;
    EXPECT_EQ(NalGetFlashModuleOffset(handle(), r.module, &value), NAL_SUCCESS);
    EXPECT_EQ(value, r.offset);
    EXPECT_EQ(NalGetFlashModuleSize(handle(), r.module, &value), NAL_SUCCESS);
    EXPECT_EQ(value, r.size);
    u8 pointer = 0xEE;
    EXPECT_EQ(NalGetFlashModulePointerOffset(handle(), r.module, &pointer), NAL_SUCCESS);
    EXPECT_EQ(pointer, r.pointer);
  }
  for (NAL_FLASH_MODULES module : {21u, 22u, 26u, 27u, 28u, 29u}) {
    EXPECT_EQ(NalIsFlashModuleSupported(handle(), module), module >= 22 && module != 27 &&
                                                               module != 29 && module != 21)
        << module;
  }
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
}

// Broken layouts on the device: an empty pointer, a corrupted size, a
// checksum that does not match.
TEST_F(GalloNvmTest, BrokenDeviceLayoutsAreReported) {
  std::vector<u8> image = Image(2);
  Put24(image, 17, 0xFFFFFF);  // module 24 has no address
  image[12] = 0;               // module 23's size is corrupted
  image[200] ^= 1;             // module 22's checksum no longer matches
  OpenWith(image);
  u32 value = 0;
  EXPECT_EQ(NalGetFlashModuleOffset(handle(), 24, &value), NAL_FLASH_REGION_EMPTY);
  EXPECT_EQ(NalGetFlashModuleSize(handle(), 23, &value), NAL_SHADOW_RAM_POINTERS_CORRUPTED);
  EXPECT_EQ(NalGetFlashModuleOffset(handle(), 30, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_FLASH_BAD_IMAGE);
}

// The checksum rule on a module 22 and an active bank of zeros: the stored
// word is 0xBABA.
TEST_F(GalloNvmTest, ZeroModulesGiveTheBaseChecksum) {
  OpenWith(Image(3));
  std::vector<u8> zeros(126, 0);
  u16 sum = 0;
  EXPECT_EQ(_NalGalloCalculateModuleChecksum(handle(), 22, zeros.data(), 126, 126, &sum),
            NAL_SUCCESS);
  EXPECT_EQ(sum, 0xBABA);
  std::vector<u8> bank(0x2000, 0);
  EXPECT_EQ(_NalGalloCalculateModuleChecksum(handle(), 26, bank.data(), 0x2000, 0x2000, &sum),
            NAL_SUCCESS);
  EXPECT_EQ(sum, 0xBABA);
  EXPECT_EQ(_NalGalloCalculateModuleChecksum(handle(), 26, bank.data(), 0x100, 0x2000, &sum),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(_NalGalloCalculateModuleChecksum(handle(), 21, bank.data(), 0x100, 0x10, &sum),
            NAL_WRONG_MODULE_FOR_DEVICE);
}

struct ImageCase {
  const char* name;
  NAL_FLASH_MODULES module;
  u32 image_size;
  void (*edit)(std::vector<u8>&);
  NAL_STATUS status;
  u32 start;
  u32 size;
};

class GalloImageTest : public GalloNvmTest, public testing::WithParamInterface<ImageCase> {};

// Modules found in an image: bank B may run past the image end and is cut;
// any other module that does is refused, as are empty pointers, corrupted
// sizes and images shorter than module 22.
TEST_P(GalloImageTest, FindsTheModuleInTheImage) {
  const ImageCase& c = GetParam();
  OpenWith(Image(4));
  std::vector<u8> image = Image(5);
  if (c.edit != nullptr) c.edit(image);
  image.resize(c.image_size);
  const std::vector<u8> before = image;
  u8* start = nullptr;
  u32 size = 0xDEAD;
  EXPECT_EQ(NalGetModuleFromComboImage(handle(), c.module, image.data(), c.image_size, &start,
                                       &size),
            c.status);
  if (c.status == NAL_SUCCESS) {
    EXPECT_EQ(start, image.data() + c.start);
    EXPECT_EQ(size, c.size);
  }
  EXPECT_EQ(image, before);
}

const ImageCase kImages[] = {
    {"Base", 22, kImageSize, nullptr, NAL_SUCCESS, 0, 0x1000},
    {"BankA", 26, kImageSize, nullptr, NAL_SUCCESS, kBankA, 0x2000},
    {"BankBCut", 25, 0x6000, nullptr, NAL_SUCCESS, kBankB, 0x1000},
    {"Module24PastTheEnd", 24, 0x2800, nullptr, NAL_FLASH_BAD_IMAGE, 0, 0},
    {"EmptyPointer", 23, kImageSize, [](std::vector<u8>& i) { Put24(i, 13, 0); },
     NAL_FLASH_REGION_EMPTY, 0, 0},
    {"CorruptedSize", 24, kImageSize, [](std::vector<u8>& i) { i[16] = 0xFF; },
     NAL_SHADOW_RAM_POINTERS_CORRUPTED, 0, 0},
    {"TooSmall", 22, 0xFFF, nullptr, NAL_FLASH_BAD_IMAGE, 0, 0},
    {"Unsupported", 27, kImageSize, nullptr, NAL_INVALID_PARAMETER, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Images, GalloImageTest, testing::ValuesIn(kImages),
                         [](const testing::TestParamInfo<ImageCase>& i) { return i.param.name; });

// Image validation: bank A active and the checksums of modules 22 and 24.
TEST_F(GalloNvmTest, ValidatesImagesForUpdate) {
  OpenWith(Image(6));
  std::vector<u8> good = Image(7);
  EXPECT_EQ(NalValidateImageForUpdate(handle(), 0, good.data(), kImageSize), NAL_SUCCESS);
  std::vector<u8> bank_b = Image(7, true);
  EXPECT_EQ(NalValidateImageForUpdate(handle(), 0, bank_b.data(), kImageSize),
            NAL_FLASH_BAD_IMAGE);
  std::vector<u8> bad24 = good;
  bad24[kM24 + 100] ^= 0x10;
  EXPECT_EQ(NalValidateImageForUpdate(handle(), 0, bad24.data(), kImageSize), NAL_FLASH_BAD_IMAGE);
  std::vector<u8> bad_bank = good;
  bad_bank[kBankA + 5] ^= 0x10;  // covered by module 22's word
  EXPECT_EQ(NalValidateImageForUpdate(handle(), 0, bad_bank.data(), kImageSize),
            NAL_FLASH_BAD_IMAGE);
}

// Module reads: 0xFF over the request, cut at the module end, refused past
// it.
TEST_F(GalloNvmTest, ReadsModules) {
  const std::vector<u8> device = Image(8);
  OpenWith(device);
  std::vector<u8> buffer(0x40, 0);
  ASSERT_EQ(NalReadFlashModule(handle(), 24, 0x10, buffer.data(), 0x40), NAL_SUCCESS);
  EXPECT_EQ(buffer, Slice(device, kM24 + 0x10, 0x40));
  ASSERT_EQ(NalReadFlashModule(handle(), 24, 0xFF0, buffer.data(), 0x40), NAL_SUCCESS);
  EXPECT_EQ(Slice(buffer, 0, 0x10), Slice(device, kM24 + 0xFF0, 0x10));
  EXPECT_EQ(buffer[0x10], 0xFF);
  EXPECT_EQ(buffer[0x3F], 0xFF);
  EXPECT_EQ(NalReadFlashModule(handle(), 24, 0x1000, buffer.data(), 4), NAL_INVALID_PARAMETER);
}

// Updating a bank: the active one is refused; the other is written, becomes
// active (bit 0 of byte 11, its address in bytes 1-3) and module 22's word
// is rewritten so the checksums verify.
TEST_F(GalloNvmTest, UpdatingABankMakesItActive) {
  OpenWith(Image(9));
  std::vector<u8> bank(0x2000);
  for (size_t i = 0; i < bank.size(); ++i) bank[i] = static_cast<u8>(i ^ 0x5C);
  EXPECT_EQ(NalUpdateFlashModule(handle(), 26, bank.data(), 0x2000), NAL_FLASH_WRITE_FAILED);
  ASSERT_EQ(NalUpdateFlashModule(handle(), 25, bank.data(), 0x2000), NAL_SUCCESS);
  EXPECT_EQ(Device(kBankB, 0x2000), bank);
  const std::vector<u8> base = Device(0, 16);
  EXPECT_EQ(base[11] & 1, 1);
  EXPECT_EQ((std::vector<u8>{base[1], base[2], base[3]}), (std::vector<u8>{0x00, 0x50, 0x00}));
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
  EXPECT_EQ(NalUpdateFlashModule(handle(), 25, bank.data(), 0x2000), NAL_FLASH_WRITE_FAILED);
  // Too large for the module, or past it from an offset.
  std::vector<u8> large(0x1001, 0);
  EXPECT_EQ(NalUpdateFlashModule(handle(), 24, large.data(), 0x1001), NAL_FLASH_BAD_IMAGE);
}

// Only bit 0 of byte 11 names the active bank: other bits set there change
// nothing.
TEST_F(GalloNvmTest, OnlyBit0OfByte11NamesTheActiveBank) {
  for (bool bank_b : {false, true}) {
    SCOPED_TRACE(bank_b);
    std::vector<u8> image = Image(9, bank_b);
    image[11] = static_cast<u8>(image[11] | 0xFE);
    Seal(image);
    OpenWith(image);
    EXPECT_EQ(_NalGalloIsBankAActive(handle()), bank_b ? FALSE : TRUE);
    std::vector<u8> bank(0x2000, 0x3C);
    EXPECT_EQ(NalUpdateFlashModule(handle(), bank_b ? 25 : 26, bank.data(), 0x2000),
              NAL_FLASH_WRITE_FAILED);
    EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
    CloseMachine();
  }
}

// An update of module 22 from a short buffer merges it into the device's
// module: the caller's buffer is not written, the device's pointers and bank
// bit stay, and the bytes beyond the buffer keep their values.
TEST_F(GalloNvmTest, BaseModuleUpdateMergesAndPreservesPointers) {
  const std::vector<u8> device = Image(10);
  OpenWith(device);
  // The caller's first 20 bytes: a new byte 0, bank B named, the
  // pointers' bytes wrong; the size bytes as they are.
  std::vector<u8> update = Slice(device, 0, 20);
  update[0] = 0x00;
  update[11] = 1;
  for (u32 i : {1u, 2u, 3u, 13u, 14u, 15u, 17u, 18u, 19u}) update[i] = 0x77;
  const std::vector<u8> caller = update;
  ASSERT_EQ(NalUpdateFlashModule(handle(), 22, update.data(), 20), NAL_SUCCESS);
  EXPECT_EQ(update, caller);
  const std::vector<u8> base = Device(0, 0x1000);
  EXPECT_EQ(base[0], 0x00);
  EXPECT_EQ(Slice(base, 1, 3), Slice(device, 1, 3));
  EXPECT_EQ(base[11] & 1, 0);
  EXPECT_EQ(Slice(base, 13, 3), Slice(device, 13, 3));
  EXPECT_EQ(Slice(base, 17, 3), Slice(device, 17, 3));
  EXPECT_EQ(Slice(base, 21, 3), Slice(device, 21, 3));
  EXPECT_EQ(Slice(base, 25, 3), Slice(device, 25, 3));
  EXPECT_EQ(Slice(base, 20, 126 - 20), Slice(device, 20, 126 - 20));
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
}

struct SharedCase {
  const char* name;
  bool bank_b_active;
  u32 flags;
  bool bank_b_written;
  bool module_24_written;
};

class GalloSharedTest : public GalloNvmTest, public testing::WithParamInterface<SharedCase> {};

// The shared update: from bank A it writes bank B, then bank A; from bank B
// it writes bank A only; either way bank A ends active and the NVM verifies
// against the image. Flag bit 4 leaves module 24 alone; the MAC entries of
// the device stay.
TEST_P(GalloSharedTest, WritesTheInactiveBanks) {
  const SharedCase& c = GetParam();
  const std::vector<u8> device = Image(11, c.bank_b_active);
  OpenWith(device);
  std::vector<u8> image = Image(12);
  std::vector<u32> progress;
  static std::vector<u32>* sink = nullptr;
  sink = &progress;
  ASSERT_EQ(NalWriteSharedFlashImageEx(handle(), image.data(), kImageSize, c.flags,
                                       [](u32 p) { sink->push_back(p); }),
            NAL_SUCCESS);
  EXPECT_EQ(progress.front(), 0u);
  EXPECT_EQ(progress.back(), 100u);
  EXPECT_EQ(Device(kBankA, 0x2000), Slice(image, kBankA, 0x2000));
  EXPECT_EQ(Device(kBankB, 0x2000) == Slice(image, kBankB, 0x2000), c.bank_b_written);
  EXPECT_EQ(Device(kM24, 0x1000) == Slice(device, kM24, 0x1000), !c.module_24_written);
  EXPECT_EQ(Device(0, 16)[11] & 1, 0);
  // MAC entries from the device, the rest of module 23 from the image.
  EXPECT_EQ(Device(kMac + 8, 72), Slice(device, kMac + 8, 72));
  EXPECT_EQ(Device(kMac + 92, 32), Slice(device, kMac + 92, 32));
  EXPECT_EQ(Device(kMac + 200, 100), Slice(image, kMac + 200, 100));
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
  u32 module = 0;
  u32 offset = 0;
  if (c.module_24_written) {
    EXPECT_EQ(NalVerifyNvm(handle(), image.data(), kImageSize, &module, &offset, nullptr),
              NAL_SUCCESS);
  }
}

const SharedCase kShared[] = {
    {"FromBankA", false, 0, true, true},
    {"FromBankB", true, 0, false, true},
    {"KeepModule24", false, 0x10, true, false},
};
INSTANTIATE_TEST_SUITE_P(Shared, GalloSharedTest, testing::ValuesIn(kShared),
                         [](const testing::TestParamInfo<SharedCase>& i) { return i.param.name; });

// Verification: the preserved fields are skipped, any other difference is
// reported with its module and offset; bank B active fails it; module 28 is
// the active bank.
TEST_F(GalloNvmTest, VerifiesTheNvmAgainstAnImage) {
  const std::vector<u8> device = Image(13);
  OpenWith(device);
  std::vector<u8> image = device;
  image[1] ^= 0xFF;          // active-bank address: preserved
  image[kMac + 8] ^= 0xFF;   // a MAC entry: preserved
  image[kM24 + 4] ^= 0xFF;   // module 24's checksum word: skipped
  u32 module = 0;
  u32 offset = 0;
  EXPECT_EQ(NalVerifyNvm(handle(), image.data(), kImageSize, &module, &offset, nullptr),
            NAL_SUCCESS);
  image[kM24 + 0x123] ^= 1;
  EXPECT_EQ(NalVerifyNvm(handle(), image.data(), kImageSize, &module, &offset, nullptr),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(module, 24u);
  EXPECT_EQ(offset, 0x123u);
  image[kBankA + 7] ^= 1;
  EXPECT_EQ(NalVerifyNvmModule(handle(), image.data(), kImageSize, 28, &offset, nullptr),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(offset, 7u);
  // An image module larger than the device's: compared up to the device's
  // end, then a difference.
  std::vector<u8> larger = device;
  larger[24] = 3;  // bank B of three sectors in the image, two on the device
  larger.resize(0x8000, 0xFF);
  EXPECT_EQ(NalVerifyNvmModule(handle(), larger.data(), 0x8000, 25, &offset, nullptr),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(offset, 0x2000u);
}

// Every byte of module 23's two runs of MAC entries is a preserved field,
// the first entry's first byte to the ninth's last (8-79) and 92-123; the
// bytes around them are compared.
TEST_F(GalloNvmTest, VerificationSkipsEveryPreservedMacEntry) {
  const std::vector<u8> device = Image(19);
  OpenWith(device);
  struct Row {
    u32 offset;
    bool preserved;
  };
  const Row rows[] = {{8, true},   {72, true},  {79, true},  {92, true}, {123, true},
                      {7, false},  {80, false}, {91, false}, {124, false}};
  for (const Row& r : rows) {
    std::vector<u8> image = device;
    image[kMac + r.offset] ^= 0x5A;
    u32 offset = 0xFFFFFFFF;
    EXPECT_EQ(NalVerifyNvmModule(handle(), image.data(), kImageSize, 23, &offset, nullptr),
              r.preserved ? NAL_SUCCESS : NAL_FLASH_BAD_IMAGE)
        << r.offset;
    if (!r.preserved) {
      EXPECT_EQ(offset, r.offset);
    }
  }
}

TEST_F(GalloNvmTest, BankBActiveFailsTheNvmVerification) {
  const std::vector<u8> device = Image(14, true);
  OpenWith(device);
  std::vector<u8> image = device;
  u32 module = 0;
  u32 offset = 0;
  EXPECT_EQ(NalVerifyNvm(handle(), image.data(), kImageSize, &module, &offset, nullptr),
            NAL_FLASH_BAD_IMAGE);
}

// The whole-image update keeps the device's MAC entries (module 23's
// checksum recomputed), unless flag bit 1 asks otherwise; an image whose
// module 23 does not lie inside it is refused before anything is erased.
TEST_F(GalloNvmTest, WholeImageUpdatePreservesMacAddresses) {
  const std::vector<u8> device = Image(15);
  OpenWith(device);
  std::vector<u8> image = Image(16);
  ASSERT_EQ(NalWriteFlashImageEx(handle(), image.data(), kImageSize, 0, nullptr), NAL_SUCCESS);
  EXPECT_EQ(Device(kMac + 8, 72), Slice(device, kMac + 8, 72));
  EXPECT_EQ(Device(kBankA, 0x2000), Slice(image, kBankA, 0x2000));
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);

  std::vector<u8> fresh = Image(17);
  ASSERT_EQ(NalWriteFlashImageEx(handle(), fresh.data(), kImageSize, 2, nullptr), NAL_SUCCESS);
  EXPECT_EQ(Device(kMac + 8, 72), Slice(Image(17), kMac + 8, 72));

  std::vector<u8> cut = Image(18);
  cut.resize(kMac + 0x800);
  const std::vector<u8> before = Device(0, kImageSize);
  EXPECT_EQ(NalWriteFlashImageEx(handle(), cut.data(), static_cast<u32>(cut.size()), 0, nullptr),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(Device(0, kImageSize), before);
}

// A whole-image update whose erase fails stops there: the part stays busy
// past the erase's polls, then takes commands again; nothing may be
// programmed over the old contents.
TEST_F(GalloNvmTest, WholeImageUpdateStopsWhenTheEraseFails) {
  const std::vector<u8> device = Image(20);
  OpenWith(device);
  const std::vector<u8> image = Image(21);
  model().flash().chip().HoldBusy(1200ull * 1'000'000'000);
  EXPECT_EQ(NalWriteFlashImageEx(handle(), const_cast<u8*>(image.data()), kImageSize, 2, nullptr),
            NAL_FLASH_WRITE_FAILED);
  EXPECT_EQ(Device(0, kImageSize), device);
}

}  // namespace
}  // namespace gallo_nvm_test
