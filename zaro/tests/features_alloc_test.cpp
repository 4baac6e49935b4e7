// The feature tests on an adapter of the library's test family whose frame
// buffers cannot be allocated: each ends with its status for missing
// memory, sends nothing and leaves the adapter as its other failures do.
// This program's allocator takes the place of the library's and refuses
// allocations of one chosen size.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "features_family_fixture.h"

namespace {
std::atomic<u32> g_refused_size{0};
}  // namespace

void* NalAllocateMemory(u32 Size, const char*, u32) {
  if (Size != 0 && Size == g_refused_size.load()) return nullptr;
  return std::calloc(1, Size);
}

namespace wiretest {
namespace {

class AllocationTest : public FamilyTest {
 protected:
  void TearDown() override {
    g_refused_size = 0;
    FamilyTest::TearDown();
  }
};

TEST_F(AllocationTest, FrameBuffersThatCannotBeAllocated) {
  struct Case {
    u32 Test;
    u32 Size;  // the buffer size refused
    ZARO_STATUS Status;
  };
  const Case cases[] = {
      {30, ZARO_PACKET_BUFFER_SIZE, NAL_RESOURCE_ALLOCATION_FAILED},  // time-sync support
      {31, 1008, NAL_NOT_ENOUGH_SPACE},                              // receive addresses
      {32, ZARO_PACKET_BUFFER_SIZE, NAL_NOT_ENOUGH_SPACE},            // five-tuple
      {33, ZARO_PACKET_BUFFER_SIZE, NAL_NOT_ENOUGH_SPACE},            // SCTP transmit
      {34, ZARO_PACKET_BUFFER_SIZE, NAL_NOT_ENOUGH_SPACE},            // BCN transmit
      {35, ZARO_PACKET_BUFFER_SIZE, NAL_NOT_ENOUGH_SPACE},            // BCN receive
      {37, ZARO_PACKET_BUFFER_SIZE, NAL_NOT_ENOUGH_SPACE},            // RSC
      {39, ZARO_PACKET_BUFFER_SIZE, NAL_NOT_ENOUGH_SPACE},            // FCoE
      {40, ZARO_PACKET_BUFFER_SIZE, NAL_NOT_ENOUGH_SPACE},            // SCTP receive
      {41, ZARO_PACKET_BUFFER_SIZE, NAL_NOT_ENOUGH_SPACE},            // RSS
      {45, ZARO_PACKET_BUFFER_SIZE, NAL_NOT_ENOUGH_SPACE},            // Streamsort
      {46, ZARO_PACKET_BUFFER_SIZE, NAL_RESOURCE_ALLOCATION_FAILED},  // wake-up filters
      {57, ZARO_PACKET_BUFFER_SIZE, NAL_NOT_ENOUGH_SPACE},            // NVGRE filtering
      {58, ZARO_PACKET_BUFFER_SIZE, NAL_NOT_ENOUGH_SPACE},            // NVGRE offload
      {59, ZARO_PACKET_BUFFER_SIZE, NAL_NOT_ENOUGH_SPACE},            // VXLAN filtering
      {60, ZARO_PACKET_BUFFER_SIZE, NAL_NOT_ENOUGH_SPACE},            // VXLAN offload
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Test);
    port_.sent.clear();
    g_refused_size = c.Size;
    EXPECT_EQ(Perform(c.Test), c.Status);
    g_refused_size = 0;
    EXPECT_TRUE(Sent().empty());
    // The FCoE test leaves its offload on whatever the path.
    if (c.Test != 39) {
      EXPECT_EQ(OffloadMode(), 0u);
    }
    EXPECT_FALSE(Family().FcoeFilteringOn());
    EXPECT_FALSE(Family().CloudFiltersOn());
    EXPECT_EQ(Family().TunnelPort(), 0);
  }
}

// The five-tuple test's entry table: 0xC86A0002, nothing sent, and the
// clean-up of its other failures (offloads off, the last queue given up,
// the adapter stopped).
TEST_F(AllocationTest, TupleEntryTableThatCannotBeAllocated) {
  ZARO_TXRX_PARAMETERS p = {};
  p.EnableOffloads = 0x4000000;
  ZARO_EVENT stop = 0;
  const u32 stops = port_.stops;
  g_refused_size = Family().TupleFilters * sizeof(NAL_TUPLE_FILTER);
  EXPECT_EQ(_ZaroGenericTestTupleFilters(Node(), &p, nullptr, &stop), NAL_NOT_ENOUGH_SPACE);
  g_refused_size = 0;
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(p.EnableOffloads, 0u);
  EXPECT_EQ(Log().Freed, std::vector<u32>{1});
  EXPECT_EQ(Log().Disabled, std::vector<u32>{1});
  EXPECT_EQ(port_.stops, stops + 1);
}

// The VF-to-VF frame's two 1,008-byte buffers: 0xC86A2013, nothing sent.
TEST_F(AllocationTest, TwoVfBuffersThatCannotBeAllocated) {
  Port vf2;
  InstallPort(vf2, 0x22);
  port_.peer = &vf2;
  ZARO_EVENT stop = 0;
  g_refused_size = 1008;
  EXPECT_EQ(_ZaroTestIovTwoVfTxRx(Node(), vf2.node.get(), &stop), NAL_RESOURCE_ALLOCATION_FAILED);
  g_refused_size = 0;
  EXPECT_TRUE(Sent().empty());
  port_.peer = &port_;
  RemovePort(vf2);
}

}  // namespace
}  // namespace wiretest
