// Flash reads, writes and erases of an Ambri adapter through the public
// flash operations, on the model's SPI and parallel chips, and the
// re-identification that brings the adapter back to its registers.
#include <algorithm>
#include <numeric>
#include <vector>

#include "ambri_module_flashwin_fixture.h"
#include "nalapi_flash.h"
#include "nalflash.h"

namespace ambrimodule {
namespace {

class AmbriFlashAccessTest : public AmbriFlashFixture {
 protected:
  void OpenGroup(ambr_mac_type type, nlohmann::json params = nlohmann::json::object()) {
    params["device_id"] = DeviceIdOf(type);
    StartMachine(params);
    ASSERT_EQ(Open(kFlashInit), NAL_SUCCESS);
    ASSERT_NE(adapter()->FlashInfo.FlashSize, 0u);
  }
  std::vector<uint8_t>& chip() { return model().flash().memory(); }
  void Fill(u8 value) { std::fill(chip().begin(), chip().end(), value); }
};

// Reads through the mapped window come from the chip, little-endian.
TEST_F(AmbriFlashAccessTest, ReadsByWidth) {
  OpenGroup(ambr_AmbriI);
  std::iota(chip().begin(), chip().end(), u8{0});
  u8 b = 0;
  u16 w = 0;
  u32 d = 0;
  ASSERT_EQ(NalReadFlash8(handle(), 0x1234, &b), NAL_SUCCESS);
  EXPECT_EQ(b, 0x34);
  ASSERT_EQ(NalReadFlash16(handle(), 0x10, &w), NAL_SUCCESS);
  EXPECT_EQ(w, 0x1110);
  ASSERT_EQ(NalReadFlash32(handle(), 0xFFFC, &d), NAL_SUCCESS);
  EXPECT_EQ(d, 0xFFFEFDFCu);
  EXPECT_EQ(NalReadFlash32(handle(), 0xFFFD, &d), NAL_INVALID_PARAMETER);  // beyond the part
}

// Window writes program only while the flash-write field is enabled.
TEST_F(AmbriFlashAccessTest, WindowWritesFollowTheWriteEnable) {
  OpenGroup(ambr_AmbriI);
  ASSERT_EQ(NalFlashWriteEnable(handle()), NAL_SUCCESS);
  EXPECT_EQ(regs().Read(sim::ambri::kEecd, 4) & 0x30, 0x20u);
  ASSERT_EQ(NalWriteFlash16(handle(), 0x20, 0x5AA5), NAL_SUCCESS);
  EXPECT_EQ(chip()[0x20], 0xA5);
  EXPECT_EQ(chip()[0x21], 0x5A);
  ASSERT_EQ(NalFlashWriteDisable(handle()), NAL_SUCCESS);
  EXPECT_EQ(regs().Read(sim::ambri::kEecd, 4) & 0x30, 0x10u);
  ASSERT_EQ(NalWriteFlash8(handle(), 0x22, 0x00), NAL_SUCCESS);
  EXPECT_EQ(chip()[0x22], 0xFF);
}

// Erases and the image write go to the chip through its pins.
TEST_F(AmbriFlashAccessTest, EraseAndImageWriteThroughThePins) {
  OpenGroup(ambr_AmbriI);
  Fill(0x00);
  ASSERT_EQ(NalEraseFlashRegion(handle(), 0x1000, 0x1000), NAL_SUCCESS);
  EXPECT_EQ(chip()[0x0FFF], 0x00);
  EXPECT_EQ(chip()[0x1000], 0xFF);
  EXPECT_EQ(chip()[0x1FFF], 0xFF);
  EXPECT_EQ(chip()[0x2000], 0x00);

  ASSERT_EQ(NalEraseFlashImage(handle()), NAL_SUCCESS);
  EXPECT_TRUE(std::all_of(chip().begin(), chip().end(), [](u8 v) { return v == 0xFF; }));

  std::vector<u8> image(0x800);
  for (size_t i = 0; i < image.size(); i++) image[i] = static_cast<u8>(i * 7 + 3);
  ASSERT_EQ(NalWriteFlashImage(handle(), image.data(), static_cast<u32>(image.size()), nullptr),
            NAL_SUCCESS);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), chip().begin()));
  u32 fail = 0;
  EXPECT_EQ(
      NalVerifyFlash(handle(), 0, image.data(), static_cast<u32>(image.size()), &fail, nullptr),
      NAL_SUCCESS);
}

// The flash requests and releases the pins around every command.
TEST_F(AmbriFlashAccessTest, PinsAreRequestedAndReleased) {
  OpenGroup(ambr_AmbriN);
  u8 value = 0;
  model().flash().spi()->ClearFrames();
  ASSERT_EQ(NalEraseFlashRegion(handle(), 0, 0x1000), NAL_SUCCESS);
  EXPECT_FALSE(model().flash().spi()->frames().empty());
  EXPECT_EQ(regs().Read(sim::ambri::kFla, 4) & 0x30, 0u);  // request and grant dropped
  EXPECT_EQ(NalReadFlash8(handle(), 0, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0xFF);
}

// A parallel chip: identification, reads and a byte program through its
// command cycles in the window.
TEST_F(AmbriFlashAccessTest, ParallelChipThroughTheWindow) {
  OpenGroup(ambr_AmbriA);
  EXPECT_EQ(adapter()->FlashInfo.FlashId, 0xBFB4);
  chip()[0x40] = 0x77;
  u8 value = 0;
  ASSERT_EQ(NalReadFlash8(handle(), 0x40, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x77);
  ASSERT_EQ(NalEraseFlashImage(handle()), NAL_SUCCESS);
  EXPECT_EQ(chip()[0x40], 0xFF);
}

// NalMapAndIdFlash maps the window again and identifies the part anew.
TEST_F(AmbriFlashAccessTest, ReidentificationMapsTheWindowAgain) {
  OpenGroup(ambr_AmbriI);
  const uintptr_t before = adapter()->FlashInfo.VirtualAddress;
  ASSERT_NE(before, 0u);
  model().flash().spi()->ClearFrames();
  ASSERT_EQ(NalMapAndIdFlash(handle(), kFlashInit), NAL_SUCCESS);
  EXPECT_FALSE(model().flash().spi()->frames().empty());  // asked again
  EXPECT_EQ(adapter()->FlashInfo.FlashSize, 0x10000u);
  EXPECT_NE(adapter()->FlashInfo.VirtualAddress, 0u);
  chip()[3] = 0x42;
  u8 value = 0;
  ASSERT_EQ(NalReadFlash8(handle(), 3, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x42);
  EXPECT_EQ(adapter()->NalInterface.ReadMacRegister32, &_NalAmbriReadMacRegister32);
}

// The flash mapped-address query, with and without a window.
TEST_F(AmbriFlashAccessTest, MappedAddress) {
  OpenGroup(ambr_AmbriZ);
  u32 mapped = 0;
  u64 physical = 0;
  ASSERT_EQ(NalGetFlashBaseAddress(handle(), &mapped, &physical), NAL_SUCCESS);
  EXPECT_EQ(uintptr_t{mapped}, adapter()->FlashInfo.VirtualAddress);
  EXPECT_EQ(physical, model().function().BarAddress(1));
  EXPECT_EQ(NalGetFlashBaseAddress(handle(), &mapped, nullptr), NAL_SUCCESS);
}

// AmbriL: the first 8 KB of its flash hold the NVM banks.
TEST_F(AmbriFlashAccessTest, ImageComparisonStartsAfterTheNvmBanksOnAmbriL) {
  struct Case {
    ambr_mac_type type;
    u32 start;
  } const kCases[] = {{ambr_AmbriL, 8192 + 16}, {ambr_AmbriI, 16}};
  for (const Case& c : kCases) {
    Restart(DeviceIdOf(c.type));
    ASSERT_EQ(Open(0), NAL_SUCCESS);
    u32 start = 16;
    EXPECT_EQ(_NalAmbriVerifyFlashImage(handle(), 0, 0, &start), NAL_SUCCESS);
    EXPECT_EQ(start, c.start);
  }
}

// AmbriAE gets no flash information slots: the library answers from the
// empty flash description.
TEST_F(AmbriFlashAccessTest, AmbriAeHasNoFlashInformationSlots) {
  StartMachine(DeviceIdOf(ambr_AmbriAE));
  ASSERT_EQ(Open(kFlashInit), NAL_SUCCESS);
  const NAL_ADAPTER_INTERFACE& ops = adapter()->NalInterface;
  EXPECT_EQ(ops.GetFlashInfo, nullptr);
  EXPECT_EQ(ops.GetFlashSize, nullptr);
  EXPECT_EQ(ops.GetFlashId, nullptr);
  EXPECT_EQ(ops.VerifyFlash, nullptr);
  u32 size = 1;
  EXPECT_EQ(NalGetFlashSize(handle(), &size), NAL_FLASH_DOES_NOT_EXIST);
  EXPECT_EQ(size, 0u);
}

}  // namespace
}  // namespace ambrimodule
