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

// A module goes to the driver page by page: phase 0, then 1, the last page
// 2, each page after the driver is ready again; a buffer of another size
// is refused; a failed page closes the module's write state.
TEST_F(FenraFlashDriverTest, ModuleWritePhasesAndSizes) {
  u32 size = 0;
  ASSERT_EQ(NalGetFlashModuleSize(handle(), 3, &size), NAL_SUCCESS);
  ASSERT_EQ(size, 0x2000u);
  std::vector<u8> data(0x3000, 0x3C);
  u8 pointer = 0;
  ASSERT_EQ(NalGetFlashModulePointerOffset(handle(), 3, &pointer), NAL_SUCCESS);
  g.writes.clear();
  g.busy = 2;
  ASSERT_EQ(_NalFenraBaseDriverWriteFlashModule(handle(), 3, 2, 0, data.data(), 0x2000),
            NAL_SUCCESS);
  ASSERT_EQ(g.writes.size(), 2u);
  EXPECT_EQ(g.writes[0].phase, 0u);
  EXPECT_EQ(g.writes[1].phase, 2u);
  EXPECT_EQ(g.writes[1].offset, 0x1000u);
  EXPECT_EQ(g.writes[0].pointer, pointer);
  EXPECT_EQ(g.writes[0].code, 2u);
  // Preservation codes other than 1 and 2 go as 0.
  g.writes.clear();
  ASSERT_EQ(_NalFenraBaseDriverWriteFlashModule(handle(), 3, 7, 0, data.data(), 0x2000),
            NAL_SUCCESS);
  EXPECT_EQ(g.writes[0].code, 0u);

  g.writes.clear();
  EXPECT_EQ(_NalFenraBaseDriverWriteFlashModule(handle(), 3, 2, 0, data.data(), 0x1000),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(_NalFenraBaseDriverWriteFlashModule(handle(), 0, 2, 0, data.data(), 0x1000),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalFenraBaseDriverWriteFlashModule(handle(), 8, 2, 0, data.data(), 0x2000),
            NAL_WRONG_MODULE_FOR_DEVICE);
  EXPECT_TRUE(g.writes.empty());

  // One page goes as the last page alone; three pages as 0, 1, 2.
  static u32 module_size = 0;
  adapter()->NalInterface.GetFlashModuleSize = [](NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES,
                                                  u32* bytes) {
    *bytes = module_size;
    return NAL_SUCCESS;
  };
  for (const auto& [bytes, phases] :
       {std::pair<u32, std::vector<u32>>{0x1000, {2}}, {0x3000, {0, 1, 2}}}) {
    module_size = bytes;
    g.writes.clear();
    ASSERT_EQ(_NalFenraBaseDriverWriteFlashModule(handle(), 3, 2, 0, data.data(), bytes),
              NAL_SUCCESS);
    std::vector<u32> seen;
    for (const Write& w : g.writes) seen.push_back(w.phase);
    EXPECT_EQ(seen, phases) << bytes;
  }
  module_size = 0x2000;
  g.writes.clear();

  g.write_answer = NAL_IOCTL_FAILED;
  EXPECT_EQ(_NalFenraBaseDriverWriteFlashModule(handle(), 3, 2, 0, data.data(), 0x2000),
            NAL_FLASH_WRITE_FAILED);
  ASSERT_EQ(g.writes.size(), 2u);
  EXPECT_EQ(g.writes[1].phase, 2u);
  EXPECT_EQ(g.writes[1].length, 1u) << "the reset of the write state";
}

// The EMP image: a completion that times out is an adapter reset failure.
TEST_F(FenraFlashDriverTest, EmpModuleCompletionTimeoutIsAResetFailure) {
  u32 size = 0;
  ASSERT_EQ(NalGetFlashModuleSize(handle(), 20, &size), NAL_SUCCESS);
  std::vector<u8> data(size, 0x20);
  // Ready for every page but the last one's completion.
  g.states.assign(size / 4096 - 1, 0);
  g.states.resize(size / 4096 + 4000, 3);
  EXPECT_EQ(_NalFenraBaseDriverWriteFlashModule(handle(), 20, 2, 0, data.data(), size),
            NAL_ADAPTER_RESET_FAILED);
}

// The FPA erase: the provisioning area's pointer and the module's page
// count; a module without an area cannot be erased.
TEST_F(FenraFlashDriverTest, FpaEraseTakesTheAreaPointer) {
  u8 area_pointer = 0;
  ASSERT_EQ(NalGetFlashModulePointerOffset(handle(), 30, &area_pointer), NAL_SUCCESS);
  g.busy = 1;
  ASSERT_EQ(_NalFenraBaseDriverEraseFpa(handle(), 3), NAL_SUCCESS);
  ASSERT_EQ(g.erases.size(), 1u);
  EXPECT_EQ(g.erases[0].first, area_pointer);
  EXPECT_EQ(g.erases[0].second, 2u);
  g.erases.clear();
  EXPECT_EQ(_NalFenraBaseDriverEraseFpa(handle(), 30), NAL_FLASH_ERASE_FAILED);
  EXPECT_TRUE(g.erases.empty());

  // The update: erase, then write.
  std::vector<u8> data(0x2000, 0x11);
  g.writes.clear();
  ASSERT_EQ(_NalFenraBaseDriverUpdateFlashModule(handle(), 3, 0, data.data(), 0x2000),
            NAL_SUCCESS);
  EXPECT_EQ(g.erases.size(), 1u);
  EXPECT_EQ(g.writes.size(), 2u);
}

// The provisioning areas by module (FenraA, structured).
TEST_F(FenraFlashDriverTest, FpaTypes) {
  const struct {
    NAL_FLASH_MODULES module;
    NAL_STATUS status;
    u32 type;
  } cases[] = {{1, NAL_SUCCESS, 30}, {3, NAL_SUCCESS, 30}, {7, NAL_SUCCESS, 29},
               {20, NAL_SUCCESS, 29}, {29, NAL_SUCCESS, 99}, {0, NAL_SUCCESS, 99},
               {8, NAL_INVALID_PARAMETER, 99}};
  for (const auto& c : cases) {
    u32 type = 99;
    EXPECT_EQ(_NalFenraGetFpaType(handle(), c.module, &type), c.status) << c.module;
    EXPECT_EQ(type, c.type) << c.module;
  }
  // Module 7 follows the layout flag against the transition flag.
  record()->TransitionFlag = 1;
  u32 type = 0;
  ASSERT_EQ(_NalFenraGetFpaType(handle(), 7, &type), NAL_SUCCESS);
  EXPECT_EQ(type, 7u);
  // While the layout changes module 14 exists and is its own area.
  ASSERT_EQ(_NalFenraGetFpaType(handle(), 14, &type), NAL_SUCCESS);
  EXPECT_EQ(type, 14u);
  record()->TransitionFlag = 0;
}

// A module read through the driver: a first piece to the end of its page,
// then whole pages, at offsets inside the module.
TEST_F(FenraFlashDriverTest, ModuleReadPieces) {
  std::vector<u8> buffer(0x1800);
  g.reads.clear();
  ASSERT_EQ(_NalFenraBaseDriverReadFlashModule(handle(), 0, 0x800, buffer.data(), 0x1800),
            NAL_SUCCESS);
  ASSERT_EQ(g.reads.size(), 2u);
  EXPECT_EQ(g.reads[0].offset, 0x800u);
  EXPECT_EQ(g.reads[0].length, 0x800u);
  EXPECT_EQ(g.reads[1].offset, 0x1000u);
  EXPECT_EQ(g.reads[1].length, 0x1000u);
  std::vector<u8> expect(0x1800);
  g.flash->Read(0x800, expect.data(), 0x1800);
  EXPECT_EQ(buffer, expect);
  EXPECT_EQ(_NalFenraBaseDriverReadFlashModule(handle(), 0, 0x10000, buffer.data(), 1),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalFenraBaseDriverReadFlashModule(handle(), 0, 0xF000, buffer.data(), 0x1001),
            NAL_INVALID_PARAMETER);
}

}  // namespace fenra_flash_basedriver_test
}  // namespace
