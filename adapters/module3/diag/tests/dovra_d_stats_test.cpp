// The Dovra statistics buffer of a node: allocated zeroed at the opening, and
// a failed allocation answered as one. This program's allocator takes the
// place of the library's and refuses allocations of one chosen size.
#include <atomic>
#include <cstdlib>

#include "dovra_d_fixture.h"

namespace {
std::atomic<u32> g_refused_size{0};
}  // namespace

void* NalAllocateMemory(u32 Size, const char*, u32) {
  if (Size != 0 && Size == g_refused_size.load()) return nullptr;
  return std::calloc(1, Size);
}

namespace dovradiag {
namespace dovra_d_stats_test {
namespace {

class DovraStatsTest : public DovraDiagTest {
 protected:
  void TearDown() override {
    g_refused_size = 0;
    DovraDiagTest::TearDown();
  }
  // Frees the node's buffer so that the routine can be run again.
  void DropBuffer() {
    NalFreeMemory(node()->AdapterStatisticsBuffer, __FILE__, __LINE__);
    node()->AdapterStatisticsBuffer = nullptr;
  }
};

TEST_F(DovraStatsTest, TheOpeningGivesTheNodeAZeroedBufferAndAFailedAllocationIsReported) {
  OpenDevice(nalids::dovra::kACopper);
  const auto* buffer = static_cast<const u8*>(ZaroGetAdapterStatisticsBuffer(node()));
  ASSERT_NE(buffer, nullptr);
  for (u32 i = 0; i < ZARO_DOVRA_STATISTICS_SIZE; ++i) ASSERT_EQ(buffer[i], 0u) << i;

  DropBuffer();
  g_refused_size = ZARO_DOVRA_STATISTICS_SIZE;
  EXPECT_EQ(_ZaroDovraAllocateStatisticsBuffer(node()), NAL_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(ZaroGetAdapterStatisticsBuffer(node()), nullptr);

  g_refused_size = 0;
  EXPECT_EQ(_ZaroDovraAllocateStatisticsBuffer(node()), NAL_SUCCESS);
  EXPECT_NE(ZaroGetAdapterStatisticsBuffer(node()), nullptr);
  EXPECT_EQ(_ZaroDovraAllocateStatisticsBuffer(nullptr), 1u);
}

// The opening goes on without the buffer: its caller does not stop there.
TEST_F(DovraStatsTest, ANodeOpensWithoutItsBuffer) {
  g_refused_size = ZARO_DOVRA_STATISTICS_SIZE;
  OpenDevice(nalids::dovra::kACopper);
  EXPECT_EQ(ZaroGetAdapterStatisticsBuffer(node()), nullptr);
  EXPECT_NE(slots().ZaroFuncTestMacLoopback, nullptr);
}

}  // namespace
}  // namespace dovra_d_stats_test
}  // namespace dovradiag
