// Image, region and shared-image programming and the parallel chip erase,
// against the serial and parallel chips of the flash test adapter.
#include <gtest/gtest.h>

#include <algorithm>

#include "core_fixture.h"
#include "flash_support.h"

namespace {

using flashtest::FlashMachineTest;

class FlashProgram : public FlashMachineTest {
 protected:
  // A serial part of 64 KiB with 4 KiB sectors behind the window.
  void StartSerial(u16 part, const sim::FlashTestAdapterConfig& config = {}) {
    Start(config);
    InstallWindowSlots();
    InstallOwnershipSlots();
    slots().EraseFlashRegion = _NalSerialFlashEraseFlashRegion;
    UsePart(part, 0x10000);
  }
  size_t FramesOf(u8 opcode) {
    return static_cast<size_t>(
        std::count_if(device().spi().frames().begin(), device().spi().frames().end(),
                      [&](const auto& f) { return !f.empty() && f[0] == opcode; }));
  }
};

TEST_F(FlashProgram, WholeImageThroughTheWindowAndVerify) {
  StartSerial(0xEF40);
  std::fill(device().spi().memory().begin(), device().spi().memory().end(), 0x00);
  std::vector<u8> image = Pattern(0x10000);
  EXPECT_EQ(NalGenericWriteFlashImage(handle(), image.data(), 0x10000, nullptr), NAL_SUCCESS);
  EXPECT_EQ(device().spi().memory(), image);
  EXPECT_EQ(device().refused_window_writes(), 0u);
  EXPECT_GE(flashtest::g.write_enables, 0x10000);
  u32 fail = 0;
  EXPECT_EQ(_NalGenericVerifyFlashImage(handle(), 0, image.data(), 0x10000, &fail, nullptr),
            NAL_SUCCESS);
  EXPECT_FALSE(adapter()->FlashInfo.WriteOwnership);
}

TEST_F(FlashProgram, GenericWriterRefusesMacPreservationBeforeErasing) {
  StartSerial(0xEF40);
  std::vector<u8> image(0x100, 0x11);
  EXPECT_EQ(NalGenericWriteFlashImageEx(handle(), image.data(), 0x100, 0, nullptr),
            NAL_NOT_IMPLEMENTED);
  EXPECT_TRUE(device().spi().frames().empty());
  EXPECT_EQ(NalGenericWriteFlashImage(handle(), image.data(), 0x10001, nullptr),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(NalGenericWriteFlashImage(handle(), nullptr, 0x100, nullptr), NAL_FLASH_BAD_IMAGE);
}

TEST_F(FlashProgram, BitBangedWritersWhenTheWindowCannotWrite) {
  struct Case {
    u16 part;
    u32 size;
    u8 program_opcode;
    NAL_STATUS status;
  };
  const Case cases[] = {
      {0xEF40, 0x300, 0x02, NAL_SUCCESS},           // page program, 256 bytes per frame
      {0xBF41, 0x101, 0xAD, NAL_SUCCESS},           // auto-address-increment word program
      {0x1F86, 0x100, 0x02, NAL_FLASH_ID_UNKNOWN},  // protected: no strategy
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    StartSerial(c.part);
    adapter()->FlashInfo.VirtualAddress = 0;  // no window to write through
    std::vector<u8> image = Pattern(c.size, 3);
    EXPECT_EQ(_NalSerialFlashWriteImage(handle(), image.data(), c.size, 0, nullptr), c.status);
    if (c.status == NAL_SUCCESS) {
      EXPECT_TRUE(std::equal(image.begin(), image.end(), device().spi().memory().begin()));
      EXPECT_EQ(device().spi().memory()[c.size], 0xFF);
    }
    if (c.program_opcode == 0x02 && c.status == NAL_SUCCESS) {
      EXPECT_EQ(FramesOf(0x02), 3u);
    }
    if (c.program_opcode == 0xAD) {
      // The second chunk opens with its address; the odd last byte is
      // paired with 0xFF.
      const auto& frames = device().spi().frames();
      const auto last = std::find_if(frames.rbegin(), frames.rend(),
                                     [](const auto& f) { return !f.empty() && f[0] == 0xAD; });
      ASSERT_NE(last, frames.rend());
      EXPECT_EQ(*last, (std::vector<u8>{0xAD, 0x00, 0x01, 0x00, image[0x100], 0xFF}));
      EXPECT_EQ(FramesOf(0xAD), 0x80u + 1);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(FlashProgram, RegionMustAlignToTheSector) {
  StartSerial(0xEF40);
  std::fill(device().spi().memory().begin(), device().spi().memory().end(), 0x00);
  std::vector<u8> region = Pattern(0x1000, 9);
  EXPECT_EQ(NalGenericWriteFlashRegion(handle(), region.data(), 0x1000, 0x1800, 0, nullptr),
            NAL_FLASH_BAD_INDEX);
  EXPECT_TRUE(device().spi().frames().empty());
  EXPECT_EQ(NalGenericWriteFlashRegion(handle(), region.data(), 0x1000, 0x2000, 0, nullptr),
            NAL_SUCCESS);
  const std::vector<u8>& m = device().spi().memory();
  EXPECT_TRUE(std::equal(region.begin(), region.end(), m.begin() + 0x2000));
  EXPECT_EQ(m[0x1FFF], 0x00);
  EXPECT_EQ(m[0x3000], 0x00);
  EXPECT_EQ(FramesOf(0x20), 1u);
  EXPECT_EQ(NalGenericWriteFlashRegion(handle(), region.data(), 0x1000, 0x10001, 0, nullptr),
            NAL_FLASH_BAD_INDEX);
  EXPECT_EQ(NalGenericWriteFlashRegion(handle(), region.data(), 0x1001, 0xF000, 0, nullptr),
            NAL_FLASH_BAD_IMAGE);
}

// ---- Parallel chips ----

class ParallelProgram : public FlashMachineTest {
 protected:
  void StartParallel(u8 manufacturer, u8 device_id, u32 page_size = 0, bool command_set = false) {
    sim::FlashTestAdapterConfig config;
    config.parallel = true;
    config.parallel_flash.manufacturer = manufacturer;
    config.parallel_flash.device = device_id;
    config.parallel_flash.page_size = page_size;
    config.parallel_flash.verify_command_set = command_set;
    Start(config);
    slots().ReadFlash8 = _NalMemMappedReadFlash8;
    slots().WriteFlash8 = _NalMemMappedWriteFlash8;
    slots().FlashWriteEnable = _NalFlashWriteEnableNone;
    slots().FlashWriteDisable = _NalFlashWriteEnableNone;
    slots().EraseFlashImage = _NalParallelFlashEraseImage;
  }
};

TEST_F(ParallelProgram, ParallelIdentificationSeesTheAutoselectIds) {
  StartParallel(0xBF, 0xB4);
  u32 size = 0;
  u16 id = 0;
  EXPECT_EQ(_NalGetFlashIdAndSize(handle(), &size, &id), NAL_SUCCESS);
  EXPECT_EQ(id, 0xBFB4);
  u8 value = 0;
  EXPECT_EQ(NalReadFlash8(handle(), 0, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0xFF);  // back in read mode
}

TEST_F(ParallelProgram, ByteProgramSkipsErasedBytesAndErasesFirst) {
  StartParallel(0xBF, 0xB4);
  device().parallel().memory()[0x10] = 0x00;  // not blank: the chip is erased
  std::vector<u8> image(0x10000, 0xFF);
  image[0] = 0x12;
  image[0x1234] = 0x00;
  image[0xFFFF] = 0x7E;
  EXPECT_EQ(NalGenericWriteFlashImage(handle(), image.data(), 0x10000, nullptr), NAL_SUCCESS);
  EXPECT_EQ(device().parallel().memory(), image);
  EXPECT_EQ(device().parallel().program_commands(), 3u);
}

TEST_F(ParallelProgram, PageProgramUsesThePartsPageSize) {
  struct Case {
    u8 device;
    u32 page;
  };
  for (const Case& c : {Case{0xBA, 256}, Case{0xDC, 64}, Case{0x35, 128}}) {
    SCOPED_TRACE(c.device);
    StartParallel(0x1F, c.device, c.page);
    std::vector<u8> image = Pattern(0x400, 5);
    EXPECT_EQ(_NalParallelFlashWriteImageByPage(handle(), image.data(), 0x400, nullptr),
              NAL_SUCCESS);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), device().parallel().memory().begin()));
    EXPECT_EQ(device().parallel().program_commands(), 0x400 / c.page);
    TearDown();
    SetUp();
  }
}

TEST_F(ParallelProgram, VerifyCommandSetProgramsAndErases) {
  StartParallel(0x89, 0xB4, 0, true);
  std::fill(device().parallel().memory().begin(), device().parallel().memory().begin() + 0x100,
            0x00);
  EXPECT_EQ(_NalParallelFlashEraseImage(handle()), NAL_SUCCESS);
  EXPECT_EQ(device().parallel().memory()[0x10], 0xFF);
  std::vector<u8> image = Pattern(0x200, 7);
  EXPECT_EQ(NalGenericWriteFlashImageEx(
                handle(), image.data(), 0x200,
                NAL_FLASH_WRITE_NO_MAC_PRESERVE | NAL_FLASH_WRITE_ALREADY_ERASED, nullptr),
            NAL_SUCCESS);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), device().parallel().memory().begin()));
}

TEST_F(ParallelProgram, StuckCellsFailTheByteProgram) {
  sim::FlashTestAdapterConfig config;
  config.parallel = true;
  config.parallel_flash.stuck_cells = true;
  Start(config);
  slots().ReadFlash8 = _NalMemMappedReadFlash8;
  slots().WriteFlash8 = _NalMemMappedWriteFlash8;
  std::vector<u8> image(0x10, 0x00);
  EXPECT_EQ(_NalParallelFlashWriteImageByByte(handle(), image.data(), 0x10, nullptr),
            NAL_FLASH_WRITE_FAILED);
  EXPECT_EQ(device().parallel().programs().size(), 1u);  // stopped at the first byte
}

// ---- Shared image and its checks ----

TEST(FlashSharedImage, RefusesImagesBelowOneMegabyte) {
  coretest::TestAdapter a;
  a->EepromInfo.SizeInWords = 0x800;
  a->EepromInfo.Type = 2;
  a->FlashInfo.FlashId = 0xEF40;
  a->FlashInfo.FlashSize = 0x200000;
  std::vector<u8> image(0x100000);
  EXPECT_EQ(NalGenericWriteSharedFlashImageEx(a.handle(), image.data(), 0xFFFFF, 0, nullptr),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(NalGenericWriteSharedFlashImageEx(a.handle(), image.data(), 0x200001, 0, nullptr),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(NalGenericWriteSharedFlashImageEx(a.handle(), nullptr, 0x100000, 0, nullptr), 1u);
  a->EepromInfo.Type = 1;
  EXPECT_EQ(NalGenericWriteSharedFlashImageEx(a.handle(), image.data(), 0x100000, 0, nullptr),
            NAL_NOT_IMPLEMENTED);
}

struct SharedRecord {
  std::vector<NAL_FLASH_MODULES> updated;
  u32 shadow_words = 0;
  u16 shadow_first = 0;
  std::vector<u32> progress;
};
SharedRecord g_shared;

NAL_STATUS SharedChecksum(NAL_ADAPTER_HANDLE, u16* image, u32, BOOLEAN) {
  image[0] = 0xC0DE;
  return NAL_SUCCESS;
}
BOOLEAN SharedSupported(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES module) {
  return module == 0 || module == 3 || module == 7;
}
// Module m sits at m * 0x1000; the shadow RAM module is 0x101 bytes long.
NAL_STATUS SharedModule(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES module, u8* image, u32, u8** start,
                        u32* size) {
  *start = image + module * 0x1000;
  *size = module == 0 ? 0x101 : 0x200;
  return NAL_SUCCESS;
}
NAL_STATUS SharedShadowRam(NAL_ADAPTER_HANDLE, u16* words, u32 size_in_words, BOOLEAN, BOOLEAN,
                           u16*) {
  g_shared.shadow_words = size_in_words;
  g_shared.shadow_first = words[0];
  return NAL_SUCCESS;
}
NAL_STATUS SharedUpdate(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES module, u32, u8*, u32) {
  g_shared.updated.push_back(module);
  return NAL_SUCCESS;
}
void SharedProgress(u32 percent) {
  g_shared.progress.push_back(percent);
}

TEST(FlashSharedImage, WritesEachSupportedModuleWithUpdatedChecksums) {
  coretest::TestAdapter a;
  a->EepromInfo.SizeInWords = 0x800;
  a->EepromInfo.Type = 2;
  a->FlashInfo.FlashId = 0xEF40;
  a->FlashInfo.FlashSize = 0x100000;
  a.slots().UpdateEepromImageChecksum = SharedChecksum;
  a.slots().IsFlashModuleSupported = SharedSupported;
  a.slots().GetModuleFromComboImage = SharedModule;
  a.slots().WriteSharedShadowRamImage = SharedShadowRam;
  a.slots().UpdateFlashModule = SharedUpdate;
  for (const u32 flags : {0u, NAL_FLASH_WRITE_SKIP_OPTION_ROM}) {
    g_shared = {};
    std::vector<u8> image(0x100000, 0x11);
    EXPECT_EQ(NalGenericWriteSharedFlashImageEx(a.handle(), image.data(), 0x100000, flags,
                                                SharedProgress),
              NAL_SUCCESS);
    // The checksums went back into the caller's image.
    EXPECT_EQ(image[0], 0xDE);
    EXPECT_EQ(image[1], 0xC0);
    // The shadow RAM writer is given the module's length in words.
    EXPECT_EQ(g_shared.shadow_words, 0x81u);
    EXPECT_EQ(g_shared.shadow_first, 0xC0DE);
    EXPECT_EQ(g_shared.updated, flags == 0 ? (std::vector<NAL_FLASH_MODULES>{3, 7})
                                           : (std::vector<NAL_FLASH_MODULES>{3}));
    EXPECT_EQ(g_shared.progress, (std::vector<u32>{0, 33, 66, 100}));
  }
}

}  // namespace
