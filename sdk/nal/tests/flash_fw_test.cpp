// Firmware-assisted flash access against the flash test adapter's
// command interface over its SPI chip's memory.
#include <gtest/gtest.h>

#include <cstring>

#include "flash_support.h"

namespace {

using flashtest::FlashMachineTest;

class FlswTest : public FlashMachineTest {
 protected:
  void StartFlsw() {
    Start();
    InstallOwnershipSlots();
    slots().ReadFlash8 = _NalFlswReadFlash8;
    slots().ReadFlash16 = _NalFlswReadFlash16;
    slots().ReadFlash32 = _NalFlswReadFlash32;
    slots().WriteFlash8 = _NalFlswWriteFlash8;
    slots().WriteFlash16 = _NalFlswWriteFlash16;
    slots().WriteFlash32 = _NalFlswWriteFlash32;
    slots().FlashWriteEnable = _NalFlashWriteEnableNone;
    slots().FlashWriteDisable = _NalFlashWriteEnableNone;
    slots().EraseFlashRegion = NalFlswEraseFlashRegion;
  }
  const std::vector<u32>& Commands() { return device().flsw().commands(); }
};

TEST_F(FlswTest, SingleTransfersReadAndProgram) {
  StartFlsw();
  std::vector<u8>& m = device().spi().memory();
  m[0x100] = 0x11;
  m[0x101] = 0x22;
  m[0x102] = 0x33;
  m[0x103] = 0x44;
  u32 v32 = 0;
  u16 v16 = 0;
  u8 v8 = 0;
  EXPECT_EQ(NalReadFlash32(handle(), 0x100, &v32), NAL_SUCCESS);
  EXPECT_EQ(v32, 0x44332211u);
  EXPECT_EQ(NalReadFlash16(handle(), 0x101, &v16), NAL_SUCCESS);
  EXPECT_EQ(v16, 0x3322);
  EXPECT_EQ(NalReadFlash8(handle(), 0x103, &v8), NAL_SUCCESS);
  EXPECT_EQ(v8, 0x44);
  EXPECT_EQ(NalWriteFlash16(handle(), 0x200, 0xA55A), NAL_SUCCESS);
  EXPECT_EQ(m[0x200], 0x5A);
  EXPECT_EQ(m[0x201], 0xA5);
  EXPECT_EQ(m[0x202], 0xFF);
  // Each write took and gave back the ownership.
  EXPECT_EQ(flashtest::g.acquires, 1);
  EXPECT_EQ(flashtest::g.releases, 1);
  // Range checks.
  EXPECT_EQ(_NalFlswRead(handle(), 0x10000 - 2, 4, &v32), 1u);
  EXPECT_EQ(_NalFlswRead(handle(), 0, 5, &v32), 1u);
  EXPECT_EQ(_NalFlswWrite(handle(), 0x10000, 1, 0), 1u);
}

TEST_F(FlswTest, CommandAndCountChecks) {
  StartFlsw();
  EXPECT_EQ(_NalFlswSetByteCount(handle(), 4096), 1u);
  EXPECT_EQ(_NalFlswSetByteCount(handle(), 4095), NAL_SUCCESS);
  EXPECT_EQ(_NalFlswIssueCommand(handle(), 0x10000000, 0), 1u);
  EXPECT_EQ(_NalFlswIssueCommand(handle(), NAL_FLSW_OPCODE_READ, 0x1000000), 1u);
  EXPECT_TRUE(Commands().empty());
  device().flsw().RejectNext();
  EXPECT_EQ(_NalFlswIssueCommand(handle(), NAL_FLSW_OPCODE_READ, 0x40), 1u);
  EXPECT_EQ(_NalFlswWaitReady(handle(), nullptr), NAL_SUCCESS);
  EXPECT_EQ(_NalFlswIssueCommand(handle(), NAL_FLSW_OPCODE_READ, 0x40), NAL_SUCCESS);
}

TEST_F(FlswTest, RegionEraseCoversEverySectorInChunks) {
  StartFlsw();
  std::vector<u8>& m = device().spi().memory();
  std::fill(m.begin(), m.end(), 0x00);
  {
    sim::WaitsOnlyScope waits_only;  // the command times: the routine's waits alone
    EXPECT_EQ(NalEraseFlashRegion(handle(), 0x2000, 0x5000), NAL_SUCCESS);
  }
  const std::vector<u32> sectors = {0x2002000, 0x2003000, 0x2004000, 0x2005000, 0x2006000};
  EXPECT_EQ(Commands(), sectors);
  EXPECT_EQ(m[0x1FFF], 0x00);
  EXPECT_EQ(m[0x2000], 0xFF);
  EXPECT_EQ(m[0x6FFF], 0xFF);
  EXPECT_EQ(m[0x7000], 0x00);
  // Two chunks (0x2000-0x5FFF, then 0x6000), 10 ms apart.
  const std::vector<u64>& times = device().flsw().command_times();
  EXPECT_GE(times[4] - times[3], 10'000'000u);
  EXPECT_LT(times[3] - times[2], 10'000'000u);
  EXPECT_EQ(flashtest::g.acquires, 2);

  const size_t before = Commands().size();
  EXPECT_EQ(NalEraseFlashRegion(handle(), 0x2800, 0x1000), NAL_SUCCESS);
  EXPECT_EQ(std::vector<u32>(Commands().begin() + before, Commands().end()),
            (std::vector<u32>{0x2002000, 0x2003000}));
  EXPECT_EQ(NalEraseFlashRegion(handle(), 0xF000, 0x1001), 1u);
}

TEST_F(FlswTest, BulkReadAndWriteRoundTrip) {
  StartFlsw();
  std::vector<u8> pattern = Pattern(0x2000);
  std::vector<u32> data(0x2000 / 4);
  std::memcpy(data.data(), pattern.data(), 0x2000);
  std::fill(device().spi().memory().begin(), device().spi().memory().end(), 0x00);
  EXPECT_EQ(_NalFlswWriteFlashRegion(handle(), data.data(), 0x2000, 0x4000, nullptr), NAL_SUCCESS);
  EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), device().spi().memory().begin() + 0x4000));

  std::vector<u32> back(0x2000 / 4);
  EXPECT_EQ(_NalFlswReadFlashData(handle(), 0x4000, 0x2000, back.data(), nullptr), NAL_SUCCESS);
  EXPECT_EQ(back, data);
  EXPECT_EQ(_NalFlswReadFlashData(handle(), 0, 6, back.data(), nullptr), 1u);

  std::vector<u32> image(0x10000 / 4);
  u32 size = 0x8000;
  EXPECT_EQ(_NalFlswReadFlashImage(handle(), image.data(), &size, nullptr), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, 0x10000u);
  EXPECT_EQ(_NalFlswReadFlashImage(handle(), image.data(), &size, nullptr), NAL_SUCCESS);
  EXPECT_EQ(image[0x4000 / 4], data[0]);
}

// Modules pass byte buffers through the dword interface: one that starts at
// an odd address round-trips too (the sanitizer catches in-place accesses).
TEST_F(FlswTest, ByteBuffersAtOddAddressesRoundTrip) {
  StartFlsw();
  std::vector<u8> pattern = Pattern(0x101);
  std::vector<u8> out(0x102), back(0x102, 0);
  std::memcpy(out.data() + 1, pattern.data(), 0x101);
  EXPECT_EQ(_NalFlswWriteFlashData(handle(), 0x600, 0x101, reinterpret_cast<u32*>(out.data() + 1),
                                   nullptr),
            NAL_SUCCESS);
  EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), device().spi().memory().begin() + 0x600));
  EXPECT_EQ(_NalFlswReadFlashData(handle(), 0x600, 0x100, reinterpret_cast<u32*>(back.data() + 1),
                                  nullptr),
            NAL_SUCCESS);
  EXPECT_TRUE(std::equal(pattern.begin(), pattern.begin() + 0x100, back.begin() + 1));
}

TEST_F(FlswTest, BulkWriteOfTenBytesIsOneBurstAndTwoBytes) {
  StartFlsw();
  u8 bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xEE, 0xEE};
  u32 data[3];
  std::memcpy(data, bytes, sizeof(bytes));
  EXPECT_EQ(_NalFlswWriteFlashData(handle(), 0x300, 10, data, nullptr), NAL_SUCCESS);
  // One burst command of 2 dwords, then two single-byte writes.
  ASSERT_EQ(Commands().size(), 3u);
  EXPECT_EQ(Commands()[0], 0x1000300u);
  EXPECT_EQ(Commands()[1], 0x1000308u);
  EXPECT_EQ(Commands()[2], 0x1000309u);
  const std::vector<u8>& m = device().spi().memory();
  EXPECT_TRUE(std::equal(bytes, bytes + 10, m.begin() + 0x300));
  EXPECT_EQ(m[0x30A], 0xFF);
  EXPECT_EQ(_NalFlswWriteFlashRegion(handle(), nullptr, 10, 0, nullptr), NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(_NalFlswWriteFlashRegion(handle(), data, 0, 0, nullptr), NAL_FLASH_BAD_IMAGE);
}

}  // namespace
