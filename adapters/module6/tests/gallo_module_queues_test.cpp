// The Gallo module's queue bookkeeping on the simulated endpoint: the
// initialized flag a reset clears, a receive queue that could not get its
// ring, transmit modes switched back and set on every queue, the ring size
// of the selected queue, the receive buffer size the endpoint sees, and the
// queue-record copy of a queue in use.
#include <cstring>
#include <vector>

#include "gallo_family.h"
#include "gallo_txrx.h"
#include "nalapi.h"
#include "nalapi_gen.h"
#include "nalcodes.h"

namespace gallofamily {
namespace gallo_module_queues_test {
namespace {

class GalloQueuesTest : public GalloTest {
 protected:
  NAL_GALLO_QUEUE& Tx(u32 q) { return gallo()->TxQueues[q]; }
  NAL_GALLO_QUEUE& Rx(u32 q) { return gallo()->RxQueues[q]; }
};

TEST_F(GalloQueuesTest, ResetClearsTheInitializedFlag) {
  OpenPf();
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  adapter()->ModuleFlag2 = 1;
  ASSERT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(adapter()->ModuleFlag2, 0);
}

TEST_F(GalloQueuesTest, AReceiveQueueWithoutItsRingReportsNoRing) {
  OpenPf();
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  sim::DmaArena& dma = model().machine()->dma();
  dma.FailAfter(40);
  EXPECT_EQ(NalSetCurrentRxQueue(handle(), 9), NAL_RESOURCE_ALLOCATION_FAILED);
  dma.ClearFaults();
  EXPECT_EQ(Rx(9).DescriptorCount, 0u);
  u32 size = 99;
  EXPECT_EQ(NalGetReceiveDescriptorRingSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, 0u);
}

TEST_F(GalloQueuesTest, TransmitModesGoBackToPullAndReachEveryQueue) {
  OpenPf();
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  ASSERT_EQ(_NalGalloSetTxModeOnQueue(handle(), 4, 1), NAL_SUCCESS);
  ASSERT_EQ(_NalGalloGetTxModeOnQueue(handle(), 4), 1u);
  ASSERT_EQ(_NalGalloSetTxModeOnQueue(handle(), 4, 0), NAL_SUCCESS);
  EXPECT_EQ(_NalGalloGetTxModeOnQueue(handle(), 4), 0u);
  // All queues at once, without a restart.
  ASSERT_EQ(_NalGalloSetTxModeInAllQueues(handle(), 1), NAL_SUCCESS);
  EXPECT_EQ(_NalGalloGetTxModeOnQueue(handle(), 0), 1u);
  EXPECT_EQ(_NalGalloGetTxModeOnQueue(handle(), 127), 1u);
}

TEST_F(GalloQueuesTest, RingSizeIsTheSelectedQueues) {
  OpenPf();
  ASSERT_EQ(_NalGalloAllocateTransmitResourcesPerQueue(handle(), 64, 3), NAL_SUCCESS);
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalSetCurrentTxQueue(handle(), 3), NAL_SUCCESS);
  u32 size = 0;
  EXPECT_EQ(NalGetTransmitDescriptorRingSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, 64u);
  ASSERT_EQ(NalSetCurrentTxQueue(handle(), 0), NAL_SUCCESS);
  EXPECT_EQ(NalGetTransmitDescriptorRingSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, 32u);
}

TEST_F(GalloQueuesTest, TheEndpointSeesTheReceiveBufferSize) {
  OpenPf();
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  // Bits 0-7 of the buffer-size control count 256-byte units.
  EXPECT_EQ((Peek(sim::gallo::RxReg(0, 9)) & 0xFF) * 256u, _NalGalloBufferSize());
  EXPECT_EQ(Peek(sim::gallo::RxReg(0, 9)) & ~0xFFu, 0x8100u);
}

// A descriptor needs 4 free ring slots, 3 when bit 30 of its last dword is
// set (the hardware holds the ring: the queue is disabled, nothing completes).
TEST_F(GalloQueuesTest, ThreeFreeSlotsTakeOnlyADescriptorWithBit30) {
  OpenPf();
  ASSERT_EQ(_NalGalloAllocateTransmitResourcesPerQueue(handle(), 8, 3), NAL_SUCCESS);
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  ASSERT_EQ(_NalGalloDisableQueue(handle(), 3, TRUE), NAL_SUCCESS);
  u8 frame[64] = {};
  auto send = [&](u32 last) {
    u32 descriptor[4] = {0, 0, 0, last};
    return NalTransmitDataAndDescriptorOnQueue(handle(), 3, frame, sizeof frame, nullptr,
                                               reinterpret_cast<u8*>(descriptor));
  };
  // Of 8 slots 7 count as free (one stays empty): 4 descriptors leave 3.
  for (u32 i = 0; i < 4; ++i) ASSERT_EQ(send(0x20000000), NAL_SUCCESS) << i;
  EXPECT_EQ(send(0x20000000), NAL_RESOURCE_NOT_AVAILABLE);                  // 3 free
  EXPECT_EQ(send(0x60000000), NAL_SUCCESS);
  EXPECT_EQ(send(0x60000000), NAL_RESOURCE_NOT_AVAILABLE);                  // 2 free
}

TEST_F(GalloQueuesTest, TheQueueRecordCopyFollowsAQueueInUse) {
  OpenPf();
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  std::vector<u8> frame(64, 0x5A);
  ASSERT_EQ(NalTransmitDataOnQueue(handle(), 2, frame.data(), 64, nullptr), NAL_SUCCESS);
  ASSERT_EQ(NalTransmitDataOnQueue(handle(), 2, frame.data(), 64, nullptr), NAL_SUCCESS);
  ASSERT_NE(Tx(2).NextToUse, Tx(2).NextToExamine);
  u8 record[64] = {};
  ASSERT_EQ(NalGetTransmitQueueInfoOnQueue(handle(), 2, record), NAL_SUCCESS);
  NAL_GALLO_QUEUE_INFO info;
  std::memcpy(&info, record, sizeof(info));
  EXPECT_EQ(info.NextToUse, Tx(2).NextToUse);
  EXPECT_EQ(info.NextToExamine, Tx(2).NextToExamine);
}

}  // namespace
}  // namespace gallo_module_queues_test
}  // namespace gallofamily
