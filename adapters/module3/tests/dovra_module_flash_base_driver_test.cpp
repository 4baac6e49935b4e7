// The Dovra module's base-driver flash reads over an adapter whose flash
// slots stand for the base driver: the bounds of the chip and of the flash
// window, the dword reads, and the ownership given up every 4096 dwords.
#include <gtest/gtest.h>

#include <vector>

#include "core_fixture.h"
#include "dovra_flash.h"
#include "nal_test_support.h"
#include "nalcodes.h"

namespace {
namespace dovra_module_flash_base_driver_test {

struct Record {
  u32 window = 0x1000;
  int acquires = 0;
  int releases = 0;
  u32 reads = 0;
  u32 fail_at = 0xFFFFFFFF;  // offset whose read fails
  std::vector<u32> progress;
};
Record g;

// A flash whose dword at byte offset o reads o ^ 0xA5A50000.
NAL_STATUS ReadFlash32(NAL_ADAPTER_HANDLE, u32 offset, u32* value) {
  g.reads++;
  if (offset == g.fail_at) return NAL_FLASH_READ_FAILED;
  *value = offset ^ 0xA5A50000;
  return NAL_SUCCESS;
}

class DovraBaseDriverFlashTest : public naltest::NalTest {
 protected:
  void SetUp() override {
    naltest::NalTest::SetUp();
    g = Record{};
    adapter_->FlashInfo.FlashChipSize = 0x20000 * 4;
    auto& ops = adapter_.slots();
    ops.GetFlashSize = [](NAL_ADAPTER_HANDLE, u32* size) {
      *size = g.window;
      return NAL_SUCCESS;
    };
    ops.ReadFlash32 = ReadFlash32;
    ops.AcquireFlashOwnership = [](NAL_ADAPTER_HANDLE, BOOLEAN) {
      g.acquires++;
      return NAL_SUCCESS;
    };
    ops.ReleaseFlashOwnership = [](NAL_ADAPTER_HANDLE) {
      g.releases++;
      return NAL_SUCCESS;
    };
  }
  NAL_ADAPTER_HANDLE h() const { return adapter_.handle(); }
  coretest::TestAdapter adapter_;
};

TEST_F(DovraBaseDriverFlashTest, ImageAsksForTheWindowAndReadsItInDwords) {
  std::vector<u32> image(0x400, 0);
  u32 size = g.window - 4;
  EXPECT_EQ(_NalDovraBaseDriverReadFlashImage(h(), image.data(), &size, nullptr),
            NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, g.window);
  size = adapter_->FlashInfo.FlashChipSize + 1;
  EXPECT_EQ(_NalDovraBaseDriverReadFlashImage(h(), image.data(), &size, nullptr),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(size, adapter_->FlashInfo.FlashChipSize);
  EXPECT_EQ(g.reads, 0u);

  size = g.window;
  ASSERT_EQ(_NalDovraBaseDriverReadFlashImage(h(), image.data(), &size, nullptr), NAL_SUCCESS);
  EXPECT_EQ(g.reads, g.window / 4);
  EXPECT_EQ(image.front(), 0xA5A50000u);
  EXPECT_EQ(image.back(), (g.window - 4) ^ 0xA5A50000u);
  EXPECT_EQ(g.acquires, 1);
  EXPECT_EQ(g.releases, 1);
  EXPECT_EQ(_NalDovraBaseDriverReadFlashImage(nullptr, image.data(), &size, nullptr),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalDovraBaseDriverReadFlashImage(h(), image.data(), nullptr, nullptr),
            NAL_INVALID_PARAMETER);
}

TEST_F(DovraBaseDriverFlashTest, RangeStaysInsideTheChipAndTheWindow) {
  std::vector<u32> data(0x400, 0);
  const u32 chip = adapter_->FlashInfo.FlashChipSize;
  struct Case {
    const char* what;
    u32 offset, size;
    NAL_STATUS want;
    u32 reads;  // dwords read, from the offset on
  };
  const Case cases[] = {
      {"inside the window", 0x100, 0x40, NAL_SUCCESS, 0x10},
      {"cut at the window's end", g.window - 8, 0x40, NAL_SUCCESS, 2},
      {"at the window's end", g.window, 4, NAL_FLASH_BAD_INDEX, 0},
      {"past the chip", chip - 4, 8, NAL_INVALID_PARAMETER, 0},
  };
  for (const Case& c : cases) {
    g.reads = 0;
    data.assign(data.size(), 0);
    EXPECT_EQ(_NalDovraBaseDriverReadFlashData(h(), c.offset, c.size, data.data(), nullptr), c.want)
        << c.what;
    EXPECT_EQ(g.reads, c.reads) << c.what;
    for (u32 i = 0; i < c.reads; i++) {
      EXPECT_EQ(data[i], (c.offset + 4 * i) ^ 0xA5A50000u) << c.what << " dword " << i;
    }
    EXPECT_EQ(data[c.reads], 0u) << c.what;
  }
  EXPECT_EQ(_NalDovraBaseDriverReadFlashData(h(), 0, 4, nullptr, nullptr), NAL_INVALID_PARAMETER);

  // A failed read ends the loop with its status, the ownership given back.
  g.fail_at = 0x108;
  g.reads = 0;
  const int releases = g.releases;
  EXPECT_EQ(_NalDovraBaseDriverReadFlashData(h(), 0x100, 0x40, data.data(), nullptr),
            NAL_FLASH_READ_FAILED);
  EXPECT_EQ(g.reads, 3u);
  EXPECT_EQ(g.releases, releases + 1);
}

TEST_F(DovraBaseDriverFlashTest, LongReadsPauseTheOwnershipEvery4096Dwords) {
  g.window = 3 * 4096 * 4;
  std::vector<u32> data(3 * 4096, 0);
  ASSERT_EQ(_NalDovraBaseDriverReadFlashData(h(), 0, g.window, data.data(),
                                             [](u32 percent) { g.progress.push_back(percent); }),
            NAL_SUCCESS);
  // Taken once, given up and retaken at dwords 4096 and 8192, given back.
  EXPECT_EQ(g.acquires, 3);
  EXPECT_EQ(g.releases, 3);
  EXPECT_EQ(g.progress, (std::vector<u32>{4096 * 400 / g.window, 8192 * 400 / g.window}));
  EXPECT_EQ(data.back(), (g.window - 4) ^ 0xA5A50000u);
}

}  // namespace dovra_module_flash_base_driver_test
}  // namespace
