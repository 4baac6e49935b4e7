// Windowed flash access, the ranged and whole-image reads that bit-bang
// beyond the window, the byte compare, and the base-driver accessors'
// retry, against the flash test adapter.
#include <gtest/gtest.h>

#include "flash_support.h"

namespace {

using flashtest::FlashMachineTest;

class FlashWindow : public FlashMachineTest {};

TEST_F(FlashWindow, BoundsAndAlignmentOfWindowedAccess) {
  Start();
  InstallWindowSlots();
  device().spi().memory()[0xFFFC] = 0x12;
  u32 v32 = 0;
  u16 v16 = 0;
  struct Case {
    const char* what;
    NAL_STATUS got, want;
  };
  const Case cases[] = {
      {"read32 at size-4", _NalMemMappedReadFlash32(handle(), 0xFFFC, &v32), NAL_SUCCESS},
      {"read32 at size-3", _NalMemMappedReadFlash32(handle(), 0xFFFD, &v32), 1},
      {"read32 unaligned", _NalMemMappedReadFlash32(handle(), 0x1002, &v32), NAL_FLASH_BAD_INDEX},
      {"read16 within dword", _NalMemMappedReadFlash16(handle(), 0x1001, &v16), NAL_SUCCESS},
      {"read16 across dword", _NalMemMappedReadFlash16(handle(), 0x1003, &v16),
       NAL_FLASH_BAD_INDEX},
      {"write8 last byte", _NalMemMappedWriteFlash8(handle(), 0xFFFF, 0), NAL_SUCCESS},
      {"write8 at size", _NalMemMappedWriteFlash8(handle(), 0x10000, 0), 1},
      {"read8 null", _NalMemMappedReadFlash8(handle(), 0, nullptr), 1},
      {"bad handle", _NalMemMappedReadFlash8(nullptr, 0, nullptr), NAL_INVALID_ADAPTER_HANDLE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  // The public wide reads assemble an unaligned value from bytes.
  for (u32 i = 0; i < 4; i++) device().spi().memory()[0x2001 + i] = static_cast<u8>(0x10 + i);
  EXPECT_EQ(NalReadFlash32(handle(), 0x2001, &v32), NAL_SUCCESS);
  EXPECT_EQ(v32, 0x13121110u);

  // A window of size 0 refuses every access.
  adapter()->FlashInfo.FlashSize = 0;
  EXPECT_EQ(_NalMemMappedReadFlash8(handle(), 0, reinterpret_cast<u8*>(&v32)), 1u);
  adapter()->FlashInfo.FlashSize = 0x10000;
  adapter()->FlashInfo.VirtualAddress = 0;
  EXPECT_EQ(_NalMemMappedReadFlash8(handle(), 0, reinterpret_cast<u8*>(&v32)), 1u);
}

TEST_F(FlashWindow, SemaphoreVariantsHoldTheOwnershipAroundTheAccess) {
  Start();
  InstallWindowSlots();
  InstallOwnershipSlots();
  u8 value = 0;
  EXPECT_EQ(_NalMemMappedReadFlash8WithSemaphore(handle(), 0, &value), NAL_SUCCESS);
  EXPECT_EQ(flashtest::g.acquires, 1);
  EXPECT_EQ(flashtest::g.releases, 1);
  EXPECT_FALSE(adapter()->FlashInfo.ReadOwnership);
  // Held already: neither taken nor given back here.
  ASSERT_EQ(NalAcquireFlashOwnership(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(_NalMemMappedWriteFlash8WithSemaphore(handle(), 0, 0), NAL_SUCCESS);
  EXPECT_EQ(flashtest::g.acquires, 2);
  EXPECT_TRUE(adapter()->FlashInfo.WriteOwnership);
}

TEST_F(FlashWindow, RangedReadBitBangsBeyondTheWindow) {
  sim::FlashTestAdapterConfig config;
  config.window_size = 0x8000;
  Start(config);
  InstallWindowSlots();
  InstallOwnershipSlots();
  const std::vector<u8> pattern = Pattern(0x10000);
  device().spi().memory() = pattern;
  std::vector<u8> buffer(0x10000);
  EXPECT_EQ(NalMemReadFlashData(handle(), 0, 0x10000, buffer.data(), nullptr), NAL_SUCCESS);
  EXPECT_EQ(buffer, pattern);
  // The window part paused its ownership every 4096 bytes; the rest came
  // through one bit-banged read frame.
  EXPECT_EQ(flashtest::g.acquires, 8);
  ASSERT_EQ(device().spi().frames().size(), 1u);
  EXPECT_EQ(device().spi().frames()[0][0], 0x03);
  EXPECT_EQ(device().spi().frames()[0][2], 0x80);  // address 0x008000

  std::vector<u8> part(0x100);
  EXPECT_EQ(NalMemReadFlashData(handle(), 0x7F80, 0x100, part.data(), nullptr), NAL_SUCCESS);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), pattern.begin() + 0x7F80));
  EXPECT_EQ(NalMemReadFlashData(handle(), 0xFF00, 0x101, part.data(), nullptr), 1u);
  EXPECT_EQ(NalMemReadFlashData(handle(), 0, 0, part.data(), nullptr), NAL_SUCCESS);
}

TEST_F(FlashWindow, WholeImageReadSizes) {
  sim::FlashTestAdapterConfig config;
  config.window_size = 0x8000;
  Start(config);
  InstallWindowSlots();
  InstallOwnershipSlots();
  std::vector<u8> buffer(0x20000);
  u32 size = 0x7FFF;
  EXPECT_EQ(NalMemReadFlashImageWithSemaphore(handle(), buffer.data(), &size, nullptr),
            NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, 0x8000u);
  size = 0x10001;
  EXPECT_EQ(NalMemReadFlashImageWithSemaphore(handle(), buffer.data(), &size, nullptr), 1u);
  EXPECT_EQ(size, 0x10000u);
  device().spi().memory() = Pattern(0x10000);
  size = 0x10000;
  EXPECT_EQ(NalMemReadFlashImageWithSemaphore(handle(), buffer.data(), &size, nullptr),
            NAL_SUCCESS);
  EXPECT_TRUE(
      std::equal(buffer.begin(), buffer.begin() + 0x10000, device().spi().memory().begin()));
}

TEST_F(FlashWindow, VerifyComparesTheWholeWindow) {
  Start();
  InstallWindowSlots();
  device().spi().memory() = Pattern(0x10000);
  std::vector<u8> image = device().spi().memory();
  u32 fail = 0;
  EXPECT_EQ(NalGenericVerifyFlash(handle(), 0, image.data(), 0xFFFF, &fail, nullptr), 1u);
  EXPECT_EQ(NalGenericVerifyFlash(handle(), 0, image.data(), 0x10000, &fail, nullptr), NAL_SUCCESS);
  image[0x9000] ^= 0x80;
  EXPECT_EQ(NalGenericVerifyFlash(handle(), 0, image.data(), 0x10000, &fail, nullptr),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(fail, 0x9000u);
}

TEST_F(FlashWindow, GenericImageVerifyReadsBeyondTheWindowBitBanged) {
  sim::FlashTestAdapterConfig config;
  config.window_size = 0x8000;
  Start(config);
  InstallWindowSlots();
  device().spi().memory() = Pattern(0x10000);
  std::vector<u8> image = device().spi().memory();
  u32 fail = 0;
  EXPECT_EQ(_NalGenericVerifyFlashImage(handle(), 0, image.data(), 0x10000, &fail, nullptr),
            NAL_SUCCESS);
  image[0xC000] ^= 1;
  EXPECT_EQ(_NalGenericVerifyFlashImage(handle(), 0, image.data(), 0x10000, &fail, nullptr),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(fail, 0xC000u);
  // An image of the window's size exactly needs no bit-banged pass.
  device().spi().ClearFrames();
  EXPECT_EQ(_NalGenericVerifyFlashImage(handle(), 0, image.data(), 0x8000, &fail, nullptr),
            NAL_SUCCESS);
  EXPECT_TRUE(device().spi().frames().empty());
}

TEST(FlashTestAdapterModel, DescriptionsPlaceItWithItsSizes) {
  auto machine = sim::LoadMachine(R"({"pci": [{"location": "0000:00:06.0",
      "model": "flash-test-adapter",
      "params": {"flash_size": "128K", "window_size": "32K"}}]})");
  ASSERT_NE(machine, nullptr);
  EXPECT_THROW(sim::LoadMachine(R"({"pci": [{"location": "0000:00:06.0",
      "model": "flash-test-adapter", "params": {"flash_size": "64K", "window_size": "1M"}}]})"),
               sim::MachineError);
}

}  // namespace

// The OS layer's base-driver flash read, replaced for these tests: the
// driver keeps answering that the flash is busy.
static int g_base_driver_calls = 0;
NAL_STATUS _NalBaseDriverReadFlashEx(NAL_ADAPTER_HANDLE, u32 Request, u32, u32, u8*, u32 Length) {
  g_base_driver_calls++;
  return Request == 9 && Length == 4 ? NAL_FLASH_BUSY : NAL_NOT_IMPLEMENTED;
}

namespace {

TEST_F(FlashWindow, BaseDriverRegisterReadGivesUpAfterTenSeconds) {
  Start();
  u32 value = 0;
  const u64 before = sim::Clock::Get().NowNs();
  EXPECT_EQ(_NalBaseDriverReadRegister32(handle(), 0x10, &value), NAL_FLASH_BUSY);
  EXPECT_EQ(g_base_driver_calls, 1000);
  EXPECT_GE(sim::Clock::Get().NowNs() - before, 9'990'000'000u);
}

}  // namespace
