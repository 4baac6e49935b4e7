// The Fenra flash through the OS base driver, with a fake driver that this
// test program puts in place of the OS layer's flash stubs: it reads the
// model's flash, reports its flash state, takes page writes and FPA erases
// and answers busy when told to.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fenra_flash.h"
#include "fenra_i_aq.h"
#include "fenra_module_fixture.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "nalos.h"
#include "sim/models/fenra_flash.h"

namespace {
namespace fenra_flash_basedriver_test {

struct Request {
  u8 pointer;
  u32 offset;
  u32 length;
};
struct Write {
  u32 phase;
  u32 code;
  u8 pointer;
  u32 offset;
  u32 length;
};

struct FakeDriver {
  sim::fenra::Flash* flash = nullptr;
  u32 size = 0;              // bytes the driver can read (0: the part's)
  u32 busy = 0;              // requests answered busy before the next is taken
  std::vector<u8> states;    // flash states answered in turn (then 0)
  u32 state_reads = 0;
  NAL_STATUS write_answer = NAL_SUCCESS;
  std::vector<Request> reads;
  std::vector<Write> writes;
  std::vector<std::pair<u8, u32>> erases;
};
FakeDriver g;

bool TakeBusy() {
  if (g.busy == 0) return false;
  g.busy--;
  return true;
}

}  // namespace fenra_flash_basedriver_test
}  // namespace

using fenra_flash_basedriver_test::g;

NAL_STATUS _NalBaseDriverReadFlash(NAL_ADAPTER_HANDLE, u8 Pointer, u32 Offset, u8* Buffer,
                                   u32 Length) {
  if (g.flash == nullptr) return NAL_NOT_IMPLEMENTED;
  if (fenra_flash_basedriver_test::TakeBusy()) return NAL_FLASH_BUSY;
  g.reads.push_back({Pointer, Offset, Length});
  const u32 size = g.size != 0 ? g.size : g.flash->size();
  if (Pointer != 0 || Offset >= size || Length > size - Offset) return NAL_FLASH_READ_FAILED;
  g.flash->Read(Offset, Buffer, Length);
  return NAL_SUCCESS;
}

NAL_STATUS _NalBaseDriverReadFlashEx(NAL_ADAPTER_HANDLE, u32 Request, u32 Selector, u32,
                                     u8* Buffer, u32 Length) {
  if (g.flash == nullptr) return NAL_NOT_IMPLEMENTED;
  if (fenra_flash_basedriver_test::TakeBusy()) return NAL_FLASH_BUSY;
  if (Request == 7 && Selector == 15 && Length == 1) {
    Buffer[0] = g.state_reads < g.states.size() ? g.states[g.state_reads] : 0;
    g.state_reads++;
    return NAL_SUCCESS;
  }
  if (Request == 8 && Selector == 14) {
    for (u32 i = 0; i < Length; i++) Buffer[i] = static_cast<u8>(0xA0 + i);
    return NAL_SUCCESS;
  }
  return NAL_IOCTL_FAILED;
}

NAL_STATUS _NalBaseDriverWriteFlash(NAL_ADAPTER_HANDLE, u32 Phase, u32 Code, u8 Pointer,
                                    u32 Offset, u8*, u32 Length) {
  if (g.flash == nullptr) return NAL_NOT_IMPLEMENTED;
  if (fenra_flash_basedriver_test::TakeBusy()) return NAL_FLASH_BUSY;
  g.writes.push_back({Phase, Code, Pointer, Offset, Length});
  return g.write_answer;
}

NAL_STATUS _NalBaseDriverEraseFlashModule(NAL_ADAPTER_HANDLE, u8 Pointer, u32 Pages) {
  if (g.flash == nullptr) return NAL_NOT_IMPLEMENTED;
  if (fenra_flash_basedriver_test::TakeBusy()) return NAL_FLASH_BUSY;
  g.erases.emplace_back(Pointer, Pages);
  return NAL_SUCCESS;
}

namespace {
namespace fenra_flash_basedriver_test {

using fenramodule::FenraModuleTest;
constexpr u32 kNvmAndFlash = NAL_FENRA_INIT_NVM_ACCESS | NAL_FENRA_INIT_FLASH;

class FenraFlashDriverTest : public FenraModuleTest {
 protected:
  void SetUp() override {
    FenraModuleTest::SetUp();
    g = FakeDriver{};
    Start(nalids::FenraDeviceId(1, 0));
    ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
    g.flash = &model().shared().flash;
  }
  void TearDown() override {
    g = FakeDriver{};
    FenraModuleTest::TearDown();
  }
};

// Reads: bounds from the flash size, a 16-bit read over a page boundary
// as two bytes, busy answers retried.
TEST_F(FenraFlashDriverTest, ReadersBoundsPagesAndBusy) {
  const u32 size = g.flash->size();
  u16 v16 = 0;
  g.reads.clear();
  ASSERT_EQ(_NalFenraBaseDriverReadFlash16(handle(), 0xFFF, &v16), NAL_SUCCESS);
  ASSERT_EQ(g.reads.size(), 2u);
  EXPECT_EQ(g.reads[0].offset, 0xFFFu);
  EXPECT_EQ(g.reads[1].offset, 0x1000u);
  EXPECT_EQ(v16, g.flash->Byte(0xFFF) | g.flash->Byte(0x1000) << 8);
  g.reads.clear();
  ASSERT_EQ(_NalFenraBaseDriverReadFlash16(handle(), 0xFFE, &v16), NAL_SUCCESS);
  ASSERT_EQ(g.reads.size(), 1u);
  EXPECT_EQ(g.reads[0].length, 2u);

  u32 v32 = 0;
  EXPECT_EQ(_NalFenraBaseDriverReadFlash32(handle(), size - 4, &v32), NAL_SUCCESS);
  EXPECT_EQ(_NalFenraBaseDriverReadFlash32(handle(), size - 3, &v32), NAL_FLASH_BAD_INDEX);
  EXPECT_EQ(_NalFenraBaseDriverReadFlash32(handle(), 0xFFFFFFFF, &v32), NAL_FLASH_BAD_INDEX);
  EXPECT_EQ(_NalFenraBaseDriverReadFlash16(handle(), size - 1, &v16), NAL_FLASH_BAD_INDEX);
  u8 v8 = 0;
  EXPECT_EQ(_NalFenraBaseDriverReadFlash8(handle(), size, &v8), NAL_FLASH_BAD_INDEX);

  g.busy = 3;
  ASSERT_EQ(_NalFenraBaseDriverReadFlash8(handle(), 0x10, &v8), NAL_SUCCESS);
  EXPECT_EQ(v8, g.flash->Byte(0x10));
}

TEST_F(FenraFlashDriverTest, ImageReadNeedsTheWholeBuffer) {
  const u32 size = g.flash->size();
  std::vector<u8> buffer(size - 1);
  u32 given = size - 1;
  EXPECT_EQ(_NalFenraBaseDriverReadFlashImage(handle(), buffer.data(), &given, nullptr),
            NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(given, size);
  buffer.resize(size);
  g.reads.clear();
  ASSERT_EQ(_NalFenraBaseDriverReadFlashImage(handle(), buffer.data(), &given, nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(g.reads.size(), size / 4096);
  std::vector<u8> expect(size);
  g.flash->Read(0, expect.data(), size);
  EXPECT_EQ(buffer, expect);
}

// Size probing: the largest size whose last byte the driver reads; none
// of 8, 4, 2 MB: the flash does not exist.
TEST_F(FenraFlashDriverTest, SizeProbe) {
  adapter()->FlashInfo.FlashSize = 0;
  g.size = 0x400000;
  g.reads.clear();
  u32 size = 0;
  ASSERT_EQ(_NalFenraBaseDriverGetFlashSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, 0x400000u);
  ASSERT_EQ(g.reads.size(), 2u);
  EXPECT_EQ(g.reads[0].offset, 0x7FFFFFu);
  EXPECT_EQ(g.reads[1].offset, 0x3FFFFFu);
  // Known now: asked again, nothing is read.
  g.reads.clear();
  ASSERT_EQ(_NalFenraBaseDriverGetFlashSize(handle(), &size), NAL_SUCCESS);
  EXPECT_TRUE(g.reads.empty());

  adapter()->FlashInfo.FlashSize = 0;
  g.size = 0x100000;
  EXPECT_EQ(_NalFenraBaseDriverGetFlashSize(handle(), &size), NAL_FLASH_DOES_NOT_EXIST);
  EXPECT_EQ(size, 0u);

  // The binary search of the FenraB path ends at the part's size.
  for (const u32 part : {0x200000u, 0x800000u}) {
    g.size = part;
    EXPECT_EQ(_NalTnhBaseDriverDiscoverFlashSize(handle(), &size), NAL_SUCCESS);
    EXPECT_EQ(size, part);
  }
}

TEST_F(FenraFlashDriverTest, DriverStateTableAndCompletionWait) {
  const struct {
    u8 state;
    NAL_STATUS status;
  } table[] = {{0, NAL_SUCCESS},
               {1, NAL_FLASH_READ_ACTIVE},
               {2, NAL_FLASH_WRITE_ACTIVE},
               {3, NAL_FLASH_BUSY},
               {4, NAL_FLASH_BUSY},
               {5, NAL_FLASH_AUTHENTICATION_FAILED},
               {9, NAL_IOCTL_FAILED}};
  for (const auto& row : table) {
    g.states = {row.state};
    g.state_reads = 0;
    EXPECT_EQ(_NalFenraBaseDriverGetFlashState(handle()), row.status) << int{row.state};
  }

  // A driver that stays busy: 4000 ms in 20 ms polls, 200 of them.
  g.states.assign(1000, 3);
  g.state_reads = 0;
  EXPECT_EQ(_NalFenraBaseDriverWaitForCompletion(handle(), 4000, 20000), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(g.state_reads, 200u);
  // Writing in progress ends the wait at once with success.
  g.states = {3, 2};
  g.state_reads = 0;
  EXPECT_EQ(_NalFenraBaseDriverWaitForCompletion(handle(), 4000, 20000), NAL_SUCCESS);
  EXPECT_EQ(g.state_reads, 2u);
  // A poll longer than the time-out polls nothing.
  g.state_reads = 0;
  EXPECT_EQ(_NalFenraBaseDriverWaitForCompletion(handle(), 1, 2000), NAL_SUCCESS);
  EXPECT_EQ(g.state_reads, 0u);

  u8 block[20] = {};
  u32 size = 15;
  EXPECT_EQ(_NalFenraGetBaseDriverStatus(handle(), block, &size), NAL_INVALID_PARAMETER);
  size = 20;
  ASSERT_EQ(_NalFenraGetBaseDriverStatus(handle(), block, &size), NAL_SUCCESS);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(block[15], 0xAF);
}

TEST_F(FenraFlashDriverTest, WriteStateResetClosesTheModule) {
  g.writes.clear();
  ASSERT_EQ(_NalFenraBaseDriverResetFlashWrite(handle(), 0), NAL_SUCCESS);
  ASSERT_EQ(g.writes.size(), 1u);
  EXPECT_EQ(g.writes[0].phase, 2u);
  EXPECT_EQ(g.writes[0].code, 0u);
  EXPECT_EQ(g.writes[0].pointer, 0u);
  EXPECT_EQ(g.writes[0].length, 1u);
}

}  // namespace fenra_flash_basedriver_test
}  // namespace
