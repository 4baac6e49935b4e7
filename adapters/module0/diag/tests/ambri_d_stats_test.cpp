// The Ambri statistics buffer of a node: allocated at the opening, and a
// failed allocation answered as one. This program's allocator takes the
// place of the library's and refuses allocations of one chosen size.
#include <atomic>
#include <cstdlib>

#include "ambri_d_fixture.h"

namespace {
std::atomic<u32> g_refused_size{0};
}  // namespace

void* NalAllocateMemory(u32 Size, const char*, u32) {
  if (Size != 0 && Size == g_refused_size.load()) return nullptr;
  return std::calloc(1, Size);
}

namespace ambridiag {
namespace ambri_d_stats_test {
namespace {

class AmbriStatsTest : public AmbriDiagTest {
 protected:
  void TearDown() override {
    g_refused_size = 0;
    AmbriDiagTest::TearDown();
  }
};

TEST_F(AmbriStatsTest, TheOpeningGivesTheNodeABufferAndAFailedAllocationIsReported) {
  OpenNode(ambr_AmbriZ);
  ASSERT_NE(ZaroGetAdapterStatisticsBuffer(node()), nullptr);
  NalFreeMemory(node()->AdapterStatisticsBuffer, __FILE__, __LINE__);
  node()->AdapterStatisticsBuffer = nullptr;

  g_refused_size = ZARO_AMBRI_STATISTICS_SIZE;
  EXPECT_EQ(_ZaroAmbriAllocateStatisticsBuffer(node()), NAL_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(ZaroGetAdapterStatisticsBuffer(node()), nullptr);

  g_refused_size = 0;
  EXPECT_EQ(_ZaroAmbriAllocateStatisticsBuffer(node()), NAL_SUCCESS);
  EXPECT_NE(ZaroGetAdapterStatisticsBuffer(node()), nullptr);
  EXPECT_EQ(_ZaroAmbriAllocateStatisticsBuffer(nullptr), 1u);
}

}  // namespace
}  // namespace ambri_d_stats_test
}  // namespace ambridiag
