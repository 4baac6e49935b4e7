// Dovra bulk transmit: the blast sizing table and its refusals.
#include <gtest/gtest.h>

#include "dovra_txrx_offload.h"
#include "nalcodes.h"

namespace {

TEST(DovraBlastPlan, SizesRingsAndPool) {
  struct Case {
    NAL_MAC_TYPE mac;
    u32 queues, size, count, max_alloc;
    NAL_STATUS status;
    u32 slot, per_buffer, per_queue, total, buffers;
  } cases[] = {
      // 4 queues of 60-byte packets, 1000 asked: 64-byte slots, 256 per
      // 16 KB buffer, 256 descriptors per queue, 1024 in all, 4 buffers.
      {NAL_DOVRAB, 4, 60, 1000, 1u << 20, NAL_SUCCESS, 64, 256, 256, 1024, 4},
      {NAL_DOVRAB, 4, 1514, 100, 1u << 20, NAL_SUCCESS, 1536, 10, 32, 128, 16},
      {NAL_DOVRAB, 3, 64, 1, 1u << 20, NAL_SUCCESS, 64, 256, 8, 24, 3},
      // The buffer is the largest allocation when that is below 16 KB.
      {NAL_DOVRAC, 1, 100, 64, 8192, NAL_SUCCESS, 128, 64, 64, 64, 1},
      {NAL_DOVRAB, 2, 16384, 16, 1u << 20, NAL_SUCCESS, 16384, 1, 8, 16, 16},
      // 8200 descriptors per queue: beyond DovraB's 8192, within DovraA's
      // 65536 when 8200 x 16 bytes fit in one allocation.
      {NAL_DOVRAB, 1, 64, 8200, 1u << 20, NAL_NOT_ENOUGH_SPACE, 64, 256, 0, 0, 0},
      {NAL_DOVRAA, 1, 64, 8200, 1u << 20, NAL_SUCCESS, 64, 256, 8200, 8200, 33},
      {NAL_DOVRAA, 1, 64, 8200, 128 * 1024, NAL_NOT_ENOUGH_SPACE, 64, 256, 0, 0, 0},
      {NAL_DOVRAA, 1, 64, 0xFFFFFFFF, 1u << 30, NAL_NOT_ENOUGH_SPACE, 64, 256, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mac << " " << c.queues << " " << c.size << " " << c.count);
    NAL_DOVRA_BLAST_PLAN plan = {};
    EXPECT_EQ(_NalDovraPlanTxBlast(c.mac, c.queues, c.size, c.count, c.max_alloc, &plan), c.status);
    EXPECT_EQ(plan.SlotSize, c.slot);
    EXPECT_EQ(plan.SlotsPerBuffer, c.per_buffer);
    EXPECT_EQ(plan.DescriptorsPerQueue, c.per_queue);
    EXPECT_EQ(plan.TotalCount, c.total);
    EXPECT_EQ(plan.BufferCount, c.buffers);
  }
}

// A packet size that leaves no slot in a buffer is refused.
TEST(DovraBlastPlan, RefusesSlotsThatDoNotFitABuffer) {
  for (u32 size : {0u, 16385u, 0xFFFFFFFFu}) {
    NAL_DOVRA_BLAST_PLAN plan = {};
    EXPECT_EQ(_NalDovraPlanTxBlast(NAL_DOVRAB, 4, size, 100, 1u << 20, &plan),
              NAL_INVALID_PARAMETER)
        << size;
  }
  NAL_DOVRA_BLAST_PLAN plan = {};
  EXPECT_EQ(_NalDovraPlanTxBlast(NAL_DOVRAB, 4, 1000, 100, 512, &plan), NAL_INVALID_PARAMETER);
}

}  // namespace
