// The generic image and NVM module verification and the shadow-RAM buffer
// copy, against a flash held in fake slots.
#include <gtest/gtest.h>

#include <vector>

#include "core_fixture.h"
#include "nalapi.h"

namespace {

using coretest::TestAdapter;

struct Flash {
  std::vector<u8> bytes;
  u32 reads = 0;
  u32 skip = 0;
  std::vector<u32> progress;
  // Modules: id 3 lives at flash 0x100 (0x40 bytes), id 5 is empty.
  std::vector<u8> module3;
};
Flash f;

NAL_STATUS Read8(NAL_ADAPTER_HANDLE, u32 offset, u8* value) {
  f.reads++;
  if (offset >= f.bytes.size()) return NAL_FLASH_READ_FAILED;
  *value = f.bytes[offset];
  return NAL_SUCCESS;
}
NAL_STATUS VerifyOffset(NAL_ADAPTER_HANDLE, u8*, u32, u32* count) {
  *count += f.skip;
  return NAL_SUCCESS;
}
void Progress(u32 percent) {
  f.progress.push_back(percent);
}

class FlashVerify : public ::testing::Test {
 protected:
  void SetUp() override {
    f = {};
    a->FlashInfo.FlashId = 0xEF40;
    a.slots().ReadFlash8 = Read8;
  }
  void UseFlash(u32 size) {
    f.bytes.assign(size, 0);
    for (u32 i = 0; i < size; i++) f.bytes[i] = static_cast<u8>(i * 13 + 5);
    a->FlashInfo.FlashSize = size;
    a->FlashInfo.FlashChipSize = size;
  }
  NAL_ADAPTER_HANDLE h() { return a.handle(); }
  TestAdapter a;
};

TEST_F(FlashVerify, ImageLargerThanTheChipIsRefusedBeforeReading) {
  UseFlash(0x2000);
  std::vector<u8> image(0x2001);
  u32 fail = 0;
  EXPECT_EQ(_NalGenericVerifyFlashImage(h(), 0, image.data(), 0x2001, &fail, nullptr),
            NAL_FLASH_TOO_SMALL);
  EXPECT_EQ(f.reads, 0u);
}

TEST_F(FlashVerify, MatchingImageAndFirstDifference) {
  UseFlash(0x3000);
  std::vector<u8> image = f.bytes;
  u32 fail = 0xFFFF;
  EXPECT_EQ(_NalGenericVerifyFlashImage(h(), 0, image.data(), 0x3000, &fail, Progress),
            NAL_SUCCESS);
  EXPECT_EQ(fail, 0xFFFFu);
  ASSERT_FALSE(f.progress.empty());
  EXPECT_EQ(f.progress.back(), 100u);
  image[0x1234] ^= 1;
  EXPECT_EQ(_NalGenericVerifyFlashImage(h(), 0, image.data(), 0x3000, &fail, nullptr),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(fail, 0x1234u);
}

TEST_F(FlashVerify, FamilySkipLeavesLeadingBytesOutButComparesToTheImageEnd) {
  UseFlash(0x4000);
  a.slots().GetVerifyOffset = VerifyOffset;
  f.skip = 0x2000;
  std::vector<u8> image = f.bytes;
  image[0x100] ^= 0xFF;  // inside the skipped area: not compared
  u32 fail = 0;
  EXPECT_EQ(_NalGenericVerifyFlashImage(h(), 0, image.data(), 0x4000, &fail, Progress),
            NAL_SUCCESS);
  EXPECT_EQ(f.reads, 0x2000u);
  // The first progress is at the first multiple of 1000 past the skip.
  ASSERT_FALSE(f.progress.empty());
  EXPECT_EQ(f.progress.front(), 9000u * 100 / 0x4000);
  // A difference in the image's last skip bytes is found.
  image[0x3FFF] ^= 1;
  EXPECT_EQ(_NalGenericVerifyFlashImage(h(), 0, image.data(), 0x4000, &fail, nullptr),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(fail, 0x3FFFu);
}

TEST_F(FlashVerify, ReadFailureReportsItsOffset) {
  UseFlash(0x1000);
  std::vector<u8> image = f.bytes;
  f.bytes.resize(0x800);  // reads beyond fail
  u32 fail = 0;
  EXPECT_EQ(_NalGenericVerifyFlashImage(h(), 0, image.data(), 0x1000, &fail, nullptr),
            NAL_FLASH_READ_FAILED);
  EXPECT_EQ(fail, 0x800u);
}

// ---- NVM modules ----

BOOLEAN Supported(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES module) {
  return module == 3 || module == 5;
}
NAL_STATUS ModuleSize(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES, u32* size) {
  *size = 0x40;
  return NAL_SUCCESS;
}
// In the combined image, module 3 sits at 0x10 with the given length.
u32 g_file_length = 0x40;
NAL_STATUS FromCombo(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES module, u8* image, u32, u8** start,
                     u32* size) {
  if (module == 5) return NAL_FLASH_REGION_EMPTY;
  *start = image + 0x10;
  *size = g_file_length;
  return NAL_SUCCESS;
}
NAL_STATUS ReadModule(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES, u32 offset, u8* buffer, u32 size) {
  for (u32 i = 0; i < size; i++) buffer[i] = f.module3.at(offset + i);
  return NAL_SUCCESS;
}

class NvmModuleVerify : public FlashVerify {
 protected:
  void SetUp() override {
    FlashVerify::SetUp();
    a.slots().IsFlashModuleSupported = Supported;
    a.slots().GetFlashModuleSize = ModuleSize;
    a.slots().GetModuleFromComboImage = FromCombo;
    a.slots().ReadFlashModule = ReadModule;
    f.module3.resize(0x40);
    for (u32 i = 0; i < 0x40; i++) f.module3[i] = static_cast<u8>(0xA0 + i);
    image_.assign(0x100, 0);
    for (u32 i = 0; i < 0x40; i++) image_[0x10 + i] = f.module3[i];
    g_file_length = 0x40;
  }
  std::vector<u8> image_;
};

TEST_F(NvmModuleVerify, ComparesTheFileCopyAndReportsTheFirstDifference) {
  u32 fail = 0xFFFF;
  EXPECT_EQ(_NalGenericVerifyNvmModule(h(), image_.data(), 0x100, 3, &fail, Progress), NAL_SUCCESS);
  EXPECT_EQ(fail, 0xFFFFu);
  EXPECT_FALSE(f.progress.empty());
  // A shorter file copy is verified over its own length only.
  f.module3[0x30] ^= 1;
  g_file_length = 0x20;
  EXPECT_EQ(_NalGenericVerifyNvmModule(h(), image_.data(), 0x100, 3, &fail, nullptr), NAL_SUCCESS);
  g_file_length = 0x40;
  EXPECT_EQ(_NalGenericVerifyNvmModule(h(), image_.data(), 0x100, 3, &fail, nullptr),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(fail, 0x30u);
  // A file copy longer than the flash's module.
  g_file_length = 0x41;
  EXPECT_EQ(_NalGenericVerifyNvmModule(h(), image_.data(), 0x100, 3, &fail, nullptr),
            NAL_EEPROM_SIZE_INCORRECT);
}

TEST_F(NvmModuleVerify, RefusedArgumentsAndModules) {
  u32 fail = 0;
  EXPECT_EQ(_NalGenericVerifyNvmModule(h(), image_.data(), 0, 3, &fail, nullptr), 1u);
  EXPECT_EQ(_NalGenericVerifyNvmModule(h(), nullptr, 0x100, 3, &fail, nullptr), 1u);
  EXPECT_EQ(_NalGenericVerifyNvmModule(h(), image_.data(), 0x100, 3, nullptr, nullptr), 1u);
  EXPECT_EQ(_NalGenericVerifyNvmModule(h(), image_.data(), 0x100, 4, &fail, nullptr),
            NAL_WRONG_MODULE_FOR_DEVICE);
  EXPECT_EQ(_NalGenericVerifyNvmModule(h(), image_.data(), 0x100, 5, &fail, nullptr),
            NAL_FLASH_REGION_EMPTY);
}

TEST_F(NvmModuleVerify, NvmVerifyGoesOnOverEmptyModulesAndEndsWithTheLastStatus) {
  u32 module = 0xEE;
  u32 fail = 0;
  std::vector<u32> progress;
  EXPECT_EQ(NalGenericVerifyNvm(h(), image_.data(), 0x100, &module, &fail, Progress),
            NAL_FLASH_REGION_EMPTY);
  EXPECT_EQ(module, 0xEEu);
  EXPECT_EQ(f.progress, (std::vector<u32>{50, 100}));
  f.module3[0] ^= 1;
  EXPECT_EQ(NalGenericVerifyNvm(h(), image_.data(), 0x100, &module, &fail, nullptr),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(module, 3u);
}

// ---- Shadow RAM to buffer ----

NAL_STATUS UpdateSizeWord(NAL_ADAPTER_HANDLE, u16* image, u32, BOOLEAN*) {
  image[0] = 0x5151;
  return NAL_SUCCESS;
}

TEST_F(FlashVerify, ShadowRamImageToBuffer) {
  a.slots().UpdateEepromSizeWord = UpdateSizeWord;
  u16 image[6] = {1, 2, 3, 4, 5, 6};
  u16 buffer[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_EQ(_NalGenericWriteShadowRamImageToBuffer(h(), image, 6, FALSE, buffer, 2), NAL_SUCCESS);
  EXPECT_EQ(buffer[0], 9);
  EXPECT_EQ(buffer[1], 9);
  EXPECT_EQ(image[0], 0x5151);
  EXPECT_EQ(_NalGenericWriteShadowRamImageToBuffer(h(), image, 6, FALSE, buffer, 5), NAL_SUCCESS);
  EXPECT_EQ((std::vector<u16>(buffer, buffer + 6)), (std::vector<u16>{9, 9, 9, 4, 5, 9}));
  EXPECT_EQ(_NalGenericWriteShadowRamImageToBuffer(h(), image, 6, TRUE, buffer, 6), NAL_SUCCESS);
  EXPECT_EQ(buffer[0], 0x5151);
  EXPECT_EQ(_NalGenericWriteShadowRamImageToBuffer(h(), nullptr, 6, TRUE, buffer, 6),
            NAL_EEPROM_BAD_IMAGE);
  EXPECT_EQ(_NalGenericWriteShadowRamImageToBuffer(nullptr, image, 6, TRUE, buffer, 6), 1u);
}

}  // namespace
