// Review tests of the flash code: the branches the flash tests left open
// (the busy wait's limit on the virtual clock, a read whose size mismatch
// persists, corrupted skipped-area pointers, an image's control bit, a
// module read at the module's end).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "harro_family.h"
#include "harro_flash.h"
#include "nalapi.h"
#include "sim/clock.h"
#include "sim/models/harro_nvm.h"

namespace harro_flash_review_test {
namespace {

namespace h = sim::harro;

class HarroFlashReview : public harrofamily::HarroTest {
 protected:
  void SetUp() override {
    HarroTest::SetUp();
    StartMachine();
    ASSERT_TRUE(started());
  }
  h::Nvm& nvm() { return h::NvmOf(model()); }
};

TEST_F(HarroFlashReview, StuckControllerIsGivenUpAfterHalfASecond) {
  model().faults().Set("spi.busy", 1);
  u32 value = 0x5A5A5A5A;
  const uint64_t start = sim::Clock::Get().NowNs();
  EXPECT_EQ(_NalHarroSpiReadFlash32(handle(), 0, &value), NAL_RESOURCE_NOT_AVAILABLE);
  const uint64_t waited = sim::Clock::Get().NowNs() - start;
  EXPECT_GE(waited, 500'000'000u);
  EXPECT_LT(waited, 600'000'000u);
  EXPECT_EQ(value, 0x5A5A5A5Au);
  model().faults().Set("spi.busy", 0);
}

TEST_F(HarroFlashReview, ReadWhoseSizeMismatchPersistsFails) {
  model().faults().Set("spi.size_mismatch", 4);
  u32 value = 0x5A5A5A5A;
  EXPECT_EQ(_NalHarroSpiReadFlash32(handle(), 0x200, &value), NAL_FLASH_READ_FAILED);
  EXPECT_EQ(value, 0x5A5A5A5Au);
}

TEST_F(HarroFlashReview, SkippedAreaPointerAtTheBankEndIsRefused) {
  adapter()->NalInterface.GetShadowRamSize = [](NAL_ADAPTER_HANDLE, u32* words) -> NAL_STATUS {
    *words = h::ShadowRamWords(6);
    return NAL_SUCCESS;
  };
  const u32 words = h::ShadowRamWords(6);
  // 1024 bytes from the VPD area's start reach the bank's end.
  nvm().SetWord(h::kSrVpdPointerWord, static_cast<uint16_t>(words - 512));
  u16 sum = 0;
  EXPECT_EQ(_NalHarroSpiCalculateChecksum(handle(), &sum), NAL_SHADOW_RAM_POINTERS_CORRUPTED);
}

TEST_F(HarroFlashReview, ImageControlBitMovesTheNvmModule) {
  h::NvmImage image;
  image.words[0] = 0x0040 | 0x0020;  // valid, NVM module control bit
  std::vector<uint8_t> flash = image.Flash(0x80000);
  u32 offset = 0;
  ASSERT_EQ(_NalHarroGetFlashModuleOffsetFromImage(handle(), reinterpret_cast<u16*>(flash.data()),
                                                   static_cast<u32>(flash.size()), 14, &offset),
            NAL_SUCCESS);
  EXPECT_EQ(offset, 0x20000u + 0x10000u);
  image.words[0] = 0x0040;
  flash = image.Flash(0x80000);
  ASSERT_EQ(_NalHarroGetFlashModuleOffsetFromImage(handle(), reinterpret_cast<u16*>(flash.data()),
                                                   static_cast<u32>(flash.size()), 14, &offset),
            NAL_SUCCESS);
  EXPECT_EQ(offset, 0x20000u);
}

TEST_F(HarroFlashReview, ModuleReadAtTheModuleEndIsRefused) {
  adapter()->NalInterface.GetFlashModuleSize = [](NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES,
                                                  u32* size) -> NAL_STATUS {
    *size = 0x10000;
    return NAL_SUCCESS;
  };
  u8 buffer[4] = {};
  EXPECT_EQ(_NalHarroReadFlashModule(handle(), 14, 0x10000, buffer, 0), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalHarroReadFlashModule(handle(), 14, 0x20000, buffer, 0), NAL_INVALID_PARAMETER);
}

TEST_F(HarroFlashReview, SectorReadRefusesABufferShortOfASector) {
  std::unique_ptr<u8[]> buffer(new u8[4095]);
  u32 size = 4095;
  EXPECT_EQ(_NalHarroSpiReadFlashSector(handle(), 0, buffer.get(), &size), NAL_FLASH_READ_FAILED);
  EXPECT_EQ(size, 4095u);
}

std::vector<u32>* gSeen = nullptr;

TEST_F(HarroFlashReview, ImageWriteReportsProgressEvery10000Bytes) {
  StartMachine({{"flash_size", 0x40000}, {"flash_blank", true}});
  NAL_ADAPTER_INTERFACE& i = adapter()->NalInterface;
  hw()->blank_flash_mode = 1;
  i.GetFirmwareStatus = [](NAL_ADAPTER_HANDLE, u32* status) -> NAL_STATUS {
    *status = 1;
    return NAL_SUCCESS;
  };
  i.AcquireFlashOwnership = [](NAL_ADAPTER_HANDLE, BOOLEAN) -> NAL_STATUS { return NAL_SUCCESS; };
  i.ReleaseFlashOwnership = [](NAL_ADAPTER_HANDLE) -> NAL_STATUS { return NAL_SUCCESS; };
  i.ReadFlash8 = _NalHarroSpiReadFlash8;
  // An erased image: every block is skipped, the progress still runs. The
  // offsets that are multiples of both 64 and 10000: every 40000 bytes.
  std::vector<uint8_t> image(0x30000, 0xFF);
  std::vector<u32> seen;
  gSeen = &seen;
  ASSERT_EQ(_NalHarroSpiWriteFlashImageEx(handle(), image.data(), static_cast<u32>(image.size()), 1,
                                          [](u32 percent) { gSeen->push_back(percent); }),
            NAL_SUCCESS);
  std::vector<u32> expect;
  for (u32 at = 0; at < 0x30000; at += 40000) expect.push_back(at * 100 / 0x30000);
  expect.push_back(100);
  EXPECT_EQ(seen, expect);
}

}  // namespace
}  // namespace harro_flash_review_test
