// The threaded lock-step: per-queue records and contexts, one worker per
// queue, the totals folded into the node.
#include "engine_fixture.h"

namespace enginetest {
namespace {

class EngineThreadsTest : public EngineTest {};

TEST_F(EngineThreadsTest, ContextsAndRecordsComeAndGoTogether) {
  NAL_SPIN_LOCK lock = {};
  ZARO_TXRX_THREAD_CONTEXT* contexts = _ZaroAllocateThreadContexts(node(), &lock, 3);
  ASSERT_NE(contexts, nullptr);
  EXPECT_EQ(lock.Initialized, 1);
  auto* records = static_cast<ZARO_VF_MAC_RECORD*>(node()->VfMacRecords);
  ASSERT_NE(records, nullptr);
  for (int i = 0; i < 3; i++) {
    EXPECT_NE(records[i].TransmitBuffer, nullptr);
    EXPECT_NE(records[i].ReceiveBuffer, nullptr);
    EXPECT_EQ(contexts[i].Node, nullptr);
  }
  _ZaroFreeThreadContexts(node(), contexts, 3);
  EXPECT_EQ(node()->VfMacRecords, nullptr);
  EXPECT_EQ(_ZaroAllocateThreadContexts(node(), &lock, 0), nullptr);
}

TEST_F(EngineThreadsTest, WorkerRunsTheLockStepOnItsQueue) {
  // In a loopback the worker sends to its queue's own address, derived from
  // the destination, and accepts only that.
  node()->LinkState.LoopbackMode = 1;
  params_.PacketsToSend = 5;
  NAL_SPIN_LOCK lock = {};
  ZARO_TXRX_THREAD_CONTEXT* contexts = _ZaroAllocateThreadContexts(node(), &lock, 1);
  ASSERT_NE(contexts, nullptr);
  u8 base[6] = {0x02, 0x7E, 0x57, 0x00, 0x01, 0x00};
  contexts[0].Node = node();
  contexts[0].Params = &params_;
  contexts[0].DestinationAddress = base;
  contexts[0].QueueIndex = 0;
  contexts[0].StopFlag = &stop_;
  EXPECT_EQ(_ZaroCreateTxRxThreads(_ZaroGenericTransmitReceiveThread, contexts, 1), 0u);
  EXPECT_EQ(contexts[0].Result, 0u);
  ASSERT_EQ(loop_.sent.size(), 5u);
  u8 derived[6];
  NalDeriveMacAddress(base, 0, derived);
  EXPECT_EQ(memcmp(loop_.sent[0].bytes.data(), derived, 6), 0);
  EXPECT_EQ(stats().PacketsTransmitted, 5u);
  EXPECT_EQ(stats().PacketsReceived, 5u);
  _ZaroFreeThreadContexts(node(), contexts, 1);
}

TEST_F(EngineThreadsTest, WorkerReportsAMissingFrame) {
  params_.PacketsToSend = 5;
  loop_.deliver = [](u32 n, Frame& f, std::deque<Frame>& q) {
    if (n != 2) q.push_back(f);
  };
  NAL_SPIN_LOCK lock = {};
  ZARO_TXRX_THREAD_CONTEXT* contexts = _ZaroAllocateThreadContexts(node(), &lock, 1);
  ASSERT_NE(contexts, nullptr);
  // Outside a loopback the frames go to the destination and carry the
  // queue's address as their source.
  u8 destination[6];
  NalDeriveMacAddress(kNodeMac, 0, destination);
  contexts[0].Node = node();
  contexts[0].Params = &params_;
  contexts[0].DestinationAddress = destination;
  contexts[0].StopFlag = &stop_;
  EXPECT_EQ(_ZaroCreateTxRxThreads(_ZaroGenericTransmitReceiveThread, contexts, 1), 0u);
  EXPECT_EQ(contexts[0].Result, ZARO_PACKET_NOT_RECEIVED);
  ASSERT_EQ(loop_.sent.size(), 3u);
  EXPECT_EQ(memcmp(loop_.sent[0].bytes.data() + 6, destination, 6), 0);
  _ZaroFreeThreadContexts(node(), contexts, 1);
}

}  // namespace
}  // namespace enginetest
