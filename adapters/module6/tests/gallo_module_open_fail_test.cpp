// A Gallo open that fails part-way leaves nothing behind: this program's
// allocator refuses allocations of one chosen size, and its window mapping
// counts the windows that stay mapped.
#include <atomic>
#include <cstdlib>

#include "gallo_family.h"
#include "nalcodes.h"

// Supplies its own allocator and window mapping to the module, forwarding the mapping to these
// driver calls. The test arms a size to refuse, opens the adapter, and compares the mapped-window
// count with the one taken before.
NAL_STATUS _NalDriverMapMemory(u32 PhysicalLow, u32 PhysicalHigh, u32* Length, u32* VirtualAddress);
NAL_STATUS _NalDriverUnmapMemory(u32 VirtualAddress, u32 PhysicalLow, u32 PhysicalHigh, u32 Length);

namespace {
std::atomic<u32> g_refused_size{0};
std::atomic<int> g_mapped{0};
}  // namespace

void* NalAllocateMemory(u32 Size, const char*, u32) {
  // Zero means that nothing is refused, so a zero-size request must not match it. While armed,
  // every request of that size fails, not just the first.
  if (Size != 0 && Size == g_refused_size.load()) return nullptr;
  return std::calloc(1, Size);
}

NAL_STATUS NalMmap(u32* VirtualAddress, u32 PhysicalAddressLow, u32 PhysicalAddressHigh,
                   u32* Length) {
  if (VirtualAddress == nullptr || Length == nullptr) return NAL_INVALID_PARAMETER;
  u32 length = *Length;
  u32 mapped = 0;
  const NAL_STATUS status =
      _NalDriverMapMemory(PhysicalAddressLow, PhysicalAddressHigh, &length, &mapped);
  *VirtualAddress = mapped;
  // Counts by the returned address, not the status; NalUnmap likewise rejects address 0 before it
  // touches the count.
  if (mapped != 0) g_mapped++;
  return status;
}

NAL_STATUS NalUnmap(u32 VirtualAddress, u32 PhysicalAddressLow, u32 PhysicalAddressHigh,
                    u32 Length) {
  if (VirtualAddress == 0) return NAL_INVALID_PARAMETER;
  g_mapped--;
  return _NalDriverUnmapMemory(VirtualAddress, PhysicalAddressLow, PhysicalAddressHigh, Length);
}

namespace gallofamily {
namespace gallo_module_open_fail_test {
namespace {

class GalloOpenFailTest : public GalloTest {
 protected:
  void TearDown() override {
    // The size is global and outlives the fixture, so it is cleared before the base teardown and
    // any later test.
    g_refused_size = 0;
    GalloTest::TearDown();
  }
};

TEST_F(GalloOpenFailTest, AFailedAllocationUnmapsEveryWindowAndLeavesNoPrivateArea) {
  struct Case {
    const char* name;
    u32 refused;
  } cases[] = {
      {"private area", static_cast<u32>(sizeof(NAL_GALLO_ADAPTER))},
      {"queue records", static_cast<u32>(sizeof(NAL_GALLO_QUEUE) * NAL_GALLO_QUEUE_COUNT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartMachine(nlohmann::json{{"device_id", kBoards[0].device_id}});
    // Taken after the machine starts, so windows already mapped by then do not count against the
    // open.
    const int before = g_mapped.load();
    g_refused_size = c.refused;
    EXPECT_EQ(Open(kTxRx), NAL_RESOURCE_ALLOCATION_FAILED);
    EXPECT_EQ(handle(), nullptr);
    EXPECT_EQ(g_mapped.load(), before);
    g_refused_size = 0;
    // The endpoint opens and closes normally afterwards.
    ASSERT_EQ(Open(kTxRx), NAL_SUCCESS);
    // Shows that a good open does raise the count, so the equality after the failed one is
    // meaningful.
    EXPECT_GT(g_mapped.load(), before);
    EXPECT_EQ(NalReleaseAdapter(handle()), NAL_SUCCESS);
    EXPECT_EQ(g_mapped.load(), before);
    CloseMachine();
  }
}

}  // namespace
}  // namespace gallo_module_open_fail_test
}  // namespace gallofamily
