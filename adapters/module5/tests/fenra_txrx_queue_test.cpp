// Fenra queues and ring resources on the model: the contexts the start
// writes into the cache, the enable and disable handshake (already
// enabled, a status that never follows, the pre-disable register of a high
// absolute queue), queue selection, descriptor types on running queues and
// the allocation and freeing of rings.
#include "fenra_txrx_fixture.h"
#include "kdrv/testing.h"
#include "naldrvproto.h"

namespace fenramodule {
namespace {

class FenraTxRxQueueTest : public FenraTxRxTest {
 protected:
  void SetUp() override {
    FenraTxRxTest::SetUp();
    OpenForTraffic(nalids::FenraDeviceId(1, 0));
  }
  std::vector<u32> Writes(u32 offset) {
    std::vector<u32> out;
    for (const sim::AccessRecord& r : Trace()) {
      if (r.kind == sim::AccessKind::kMmioWrite && r.offset == offset) {
        out.push_back(static_cast<u32>(r.value));
      }
    }
    return out;
  }
};

// A queue set up later takes the main VSI's queue-set handle as its ready
// list and the time-sync bit of the offload mode of that moment.
TEST_F(FenraTxRxQueueTest, LaterQueuesTakeReadyListAndTimeSync) {
  ASSERT_GE(record()->TxQueueCount, 3u);
  record()->MainVsi.info.qs_handle = 0x155;
  struct Case {
    u32 queue, mode;
    u8 timesync;
  } const cases[] = {{1, 0x10000, 1}, {2, 0, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(NalSetOffloadMode(handle(), c.mode), NAL_SUCCESS);
    ASSERT_EQ(NalSetCurrentTxQueue(handle(), c.queue), NAL_SUCCESS);
    fenra_hmc_obj_txq t = {};
    ASSERT_EQ(fenra_get_lan_tx_queue_context(hw(), static_cast<u16>(c.queue), &t), FENRA_SUCCESS);
    EXPECT_EQ(t.rdylist, 0x155) << c.queue;
    EXPECT_EQ(t.timesync_ena, c.timesync) << c.queue;
  }
}

// The contexts of queue 0 as the cache holds them after the start.
TEST_F(FenraTxRxQueueTest, StartWritesBothContexts) {
  fenra_hmc_obj_txq t = {};
  ASSERT_EQ(fenra_get_lan_tx_queue_context(hw(), 0, &t), FENRA_SUCCESS);
  EXPECT_EQ(t.base, tx()->RingPhysicalAddress / 128);
  EXPECT_EQ(t.qlen, 64);
  EXPECT_EQ(t.new_context, 1);
  EXPECT_EQ(t.head_wb_ena, 0);
  EXPECT_EQ(t.head_wb_addr, 0u);
  EXPECT_EQ(t.rdylist, record()->MainVsi.info.qs_handle);
  EXPECT_EQ(t.bit28, 1);
  EXPECT_EQ(t.bit29, 1);
  fenra_hmc_obj_rxq r = {};
  ASSERT_EQ(fenra_get_lan_rx_queue_context(hw(), 0, &r), FENRA_SUCCESS);
  EXPECT_EQ(r.base, rx()->RingPhysicalAddress / 128);
  EXPECT_EQ(r.qlen, 64);
  EXPECT_EQ(r.dbuff, _NalFenraBufferSize() / 128);
  EXPECT_EQ(r.dsize, 0);
  EXPECT_EQ(r.crcstrip, 1);
  EXPECT_EQ(rx()->Tail, 63u);
  EXPECT_EQ(Reg(NAL_FENRA_RX_TAIL), 63u);
  EXPECT_EQ(Reg(NAL_FENRA_TX_CONTROL), 2u | u32{hw()->pf_id} << 2);
}

// Enabling an enabled queue touches nothing; a queue whose status never
// follows fails after 21 polls 5 ms apart, and its disable fails too,
// still waiting the final 50 ms.
TEST_F(FenraTxRxQueueTest, EnableAndDisableHandshake) {
  function().SetTracing(true);
  EXPECT_EQ(_NalFenraEnableQueue(handle(), 0, TRUE), NAL_SUCCESS);
  for (const sim::AccessRecord& r : Trace()) {
    EXPECT_NE(r.kind, sim::AccessKind::kMmioWrite) << std::hex << r.offset;
  }
  ASSERT_EQ(NalSetCurrentTxQueue(handle(), 1), NAL_SUCCESS);
  EXPECT_TRUE(NalIsQueueEnabled(handle(), 1, TRUE));
  // A status that stays set: the disable fails after its polls and still
  // waits the final 50 ms.
  regs().InjectFault(NAL_FENRA_TX_ENABLE + 4,
                     sim::RegisterFault{0, NAL_FENRA_QUEUE_STATUS, 0, false});
  u64 t0 = NowNs();
  EXPECT_EQ(_NalFenraDisableQueue(handle(), 1, TRUE), NAL_QUEUE_DISABLE_FAILED);
  EXPECT_GE(NowNs() - t0, (20 + 105 + 50) * 1000000ull);
  regs().InjectFault(NAL_FENRA_TX_ENABLE + 4, sim::RegisterFault{});
  EXPECT_EQ(_NalFenraDisableQueue(handle(), 1, TRUE), NAL_SUCCESS);
  EXPECT_FALSE(NalIsQueueEnabled(handle(), 1, TRUE));
  // A status that never comes: the enable fails after 21 polls.
  model().faults().Set("lanq.queue_never_enables", 2);
  t0 = NowNs();
  EXPECT_EQ(_NalFenraEnableQueue(handle(), 1, TRUE), NAL_QUEUE_ENABLE_FAILED);
  EXPECT_GE(NowNs() - t0, 105 * 1000000ull);
  EXPECT_FALSE(NalIsQueueEnabled(handle(), 1, TRUE));
  model().faults().Set("lanq.queue_never_enables", 0);
  EXPECT_EQ(_NalFenraEnableQueue(handle(), 1, TRUE), NAL_SUCCESS);
}

// Absolute queue 130 is index 2 of pre-disable register 0xE6504: cleared
// on enable (bit 31), set on disable (bit 30).
TEST_F(FenraTxRxQueueTest, PreDisableRegisterOfAbsoluteQueue130) {
  ASSERT_EQ(_NalFenraDisableQueue(handle(), 0, TRUE), NAL_SUCCESS);
  const u32 first = record()->FirstQueue;
  record()->FirstQueue = 130;
  regs().Poke(0xE6504, 0x7FF);
  function().SetTracing(true);
  ASSERT_EQ(_NalFenraEnableQueue(handle(), 0, TRUE), NAL_SUCCESS);
  EXPECT_EQ(Writes(0xE6504), (std::vector<u32>{0x80000002u}));
  ASSERT_EQ(_NalFenraDisableQueue(handle(), 0, TRUE), NAL_SUCCESS);
  const std::vector<u32> writes = Writes(0xE6504);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0] & 0x400007FFu, 0x40000002u);
  record()->FirstQueue = first;
}

// Selecting a queue allocates and sets it up once; out-of-range queues
// are refused.
TEST_F(FenraTxRxQueueTest, QueueSelectionAndRingSizes) {
  EXPECT_EQ(NalSetCurrentTxQueue(handle(), record()->TxQueueCount), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetCurrentRxQueue(handle(), record()->RxQueueCount), NAL_INVALID_PARAMETER);
  ASSERT_EQ(NalSetCurrentTxQueue(handle(), 3), NAL_SUCCESS);
  ASSERT_EQ(NalSetCurrentRxQueue(handle(), 3), NAL_SUCCESS);
  u32 count = 0;
  EXPECT_EQ(NalGetTransmitDescriptorRingSize(handle(), &count), NAL_SUCCESS);
  EXPECT_EQ(count, 64u);
  EXPECT_EQ(NalGetReceiveDescriptorRingSize(handle(), &count), NAL_SUCCESS);
  EXPECT_EQ(count, 64u);
  EXPECT_TRUE(NalIsQueueEnabled(handle(), 3, TRUE));
  EXPECT_TRUE(NalIsQueueEnabled(handle(), 3, FALSE));

  struct Case {
    u32 requested, tx, rx;
  };
  for (const Case& c :
       {Case{100, 128, 128}, Case{20, 32, 20}, Case{40, 64, 64}, Case{0xFFFFFFFF, 64, 64}}) {
    SCOPED_TRACE(c.requested);
    ASSERT_EQ(_NalFenraAllocateTransmitResourcesPerQueue(handle(), c.requested, 0, 5), NAL_SUCCESS);
    ASSERT_EQ(_NalFenraAllocateReceiveResourcesPerQueue(handle(), c.requested, 0, 5), NAL_SUCCESS);
    EXPECT_EQ(tx(5)->DescriptorCount, c.tx);
    EXPECT_EQ(tx(5)->BufferIndexTable[c.tx - 1], NAL_TRANSMIT_BUFFER_NONE);
    EXPECT_NE(tx(5)->HeadWriteBackVirtualAddress, nullptr);
    EXPECT_EQ(rx(5)->SlotCount, c.rx);
    EXPECT_EQ(rx(5)->BufferCount, c.rx);
    EXPECT_NE(rx(5)->BufferVirtualAddresses[c.rx - 1], nullptr);
    EXPECT_EQ(_NalFenraFreeTransmitResourcesPerQueue(handle(), 5), NAL_SUCCESS);
    EXPECT_EQ(NalFreeReceiveResourcesPerQueue(handle(), 5), NAL_SUCCESS);
    EXPECT_EQ(tx(5)->RingVirtualAddress, nullptr);
    EXPECT_EQ(rx(5)->RingVirtualAddress, nullptr);
  }
  EXPECT_EQ(NalFreeReceiveResourcesPerQueue(handle(), 0), NAL_QUEUE_DISABLE_FAILED)
      << "an enabled queue keeps its ring";
  EXPECT_NE(rx(0)->RingVirtualAddress, nullptr);
}

// Moving a receive ring from one queue to another: both queue numbers are
// checked, a target with a ring of its own keeps it, and a valid move
// sets the target up and makes it current.
TEST_F(FenraTxRxQueueTest, ReceiveResourcesFromAnotherQueue) {
  ASSERT_EQ(_NalFenraAllocateReceiveResourcesPerQueue(handle(), 32, 0, 2), NAL_SUCCESS);
  const void* ring = rx(2)->RingVirtualAddress;
  EXPECT_EQ(NalAllocateReceiveResourcesPerQueue(handle(), 1, record()->RxQueueCount),
            NAL_RESOURCE_ALLOCATION_FAILED)
      << "a source beyond the queues";
  EXPECT_EQ(rx(1)->RingVirtualAddress, nullptr);
  EXPECT_EQ(NalAllocateReceiveResourcesPerQueue(handle(), 0, 2), NAL_RESOURCE_ALLOCATION_FAILED)
      << "queue 0 has a ring";
  EXPECT_EQ(rx(2)->RingVirtualAddress, ring);
  ASSERT_EQ(NalAllocateReceiveResourcesPerQueue(handle(), 1, 2), NAL_SUCCESS);
  EXPECT_EQ(rx(1)->RingVirtualAddress, ring);
  EXPECT_EQ(rx(2)->RingVirtualAddress, nullptr);
  EXPECT_EQ(rx(2)->BufferVirtualAddresses, nullptr);
  EXPECT_EQ(NalGetCurrentRxQueue(handle()), 1u);
  EXPECT_TRUE(NalIsQueueEnabled(handle(), 1, FALSE));
}

// Freeing with a queue that cannot be disabled: the receive side frees
// the others and reports it; the transmit side keeps the shared pool.
TEST_F(FenraTxRxQueueTest, FreeingWithAQueueThatWillNotDisable) {
  ASSERT_EQ(NalSetCurrentRxQueue(handle(), 1), NAL_SUCCESS);
  ASSERT_EQ(NalSetCurrentTxQueue(handle(), 1), NAL_SUCCESS);
  const sim::RegisterFault stays{0, NAL_FENRA_QUEUE_STATUS, 0, false};
  regs().InjectFault(NAL_FENRA_TX_ENABLE, stays);  // queue 0 stays enabled
  regs().InjectFault(NAL_FENRA_RX_ENABLE, stays);
  EXPECT_EQ(NalFreeReceiveResources(handle()), NAL_QUEUE_DISABLE_FAILED);
  EXPECT_NE(rx(0)->RingVirtualAddress, nullptr);
  EXPECT_EQ(rx(1)->RingVirtualAddress, nullptr);
  EXPECT_EQ(NalFreeTransmitResources(handle()), NAL_QUEUE_DISABLE_FAILED);
  EXPECT_NE(adapter()->TransmitBufferPool.Count, 0u) << "descriptors still point at the pool";
  EXPECT_NE(tx(0)->RingVirtualAddress, nullptr);
  EXPECT_EQ(tx(1)->RingVirtualAddress, nullptr);
  regs().InjectFault(NAL_FENRA_TX_ENABLE, sim::RegisterFault{});
  regs().InjectFault(NAL_FENRA_RX_ENABLE, sim::RegisterFault{});
  EXPECT_EQ(NalFreeTransmitResources(handle()), NAL_SUCCESS);
  EXPECT_EQ(adapter()->TransmitBufferPool.Count, 0u);
  EXPECT_EQ(NalFreeReceiveResources(handle()), NAL_SUCCESS);
}

// A new descriptor type on a running queue takes effect: the queue is
// set up again around a disable, and 32-byte descriptors carry frames.
TEST_F(FenraTxRxQueueTest, DescriptorTypeOnARunningQueue) {
  EXPECT_EQ(NalSetRxDescriptorType(handle(), 2), NAL_INVALID_PARAMETER);
  ASSERT_EQ(NalSetRxDescriptorType(handle(), 1), NAL_SUCCESS);
  EXPECT_EQ(NalGetRxDescriptorType(handle()), 1u);
  fenra_hmc_obj_rxq r = {};
  ASSERT_EQ(fenra_get_lan_rx_queue_context(hw(), 0, &r), FENRA_SUCCESS);
  EXPECT_EQ(r.dsize, 1);
  EXPECT_EQ(r.qlen, 32) << "half the slots";
  for (u32 i = 0; i < 40; i++) {  // past the wrap of the 32 descriptors
    const std::vector<u8> frame = Frame(90, static_cast<u8>(i));
    ASSERT_EQ(Send(frame), NAL_SUCCESS) << i;
    u32 ready = 0;
    ASSERT_EQ(NalGetReceiveResourceCountOnQueue(handle(), 0, &ready), NAL_SUCCESS);
    EXPECT_EQ(ready, 1u);
    ASSERT_EQ(Receive().data, frame) << i;
  }
  EXPECT_EQ(rx()->NextToClean, 8u);
}

// Resource methods: head write-back is a transmit method only.
TEST_F(FenraTxRxQueueTest, ResourceCalculationMethods) {
  EXPECT_EQ(NalGetSupportedResourceCalculationMethods(handle(), TRUE), 5u);
  EXPECT_EQ(NalGetSupportedResourceCalculationMethods(handle(), FALSE), 1u);
  ASSERT_EQ(NalSetResourceCalculationMethod(handle(), 1, FALSE), NAL_SUCCESS);
  EXPECT_EQ(NalSetResourceCalculationMethod(handle(), 4, FALSE), NAL_INVALID_PARAMETER);
  EXPECT_EQ(adapter()->RxResourceMethod, 1u);
  EXPECT_EQ(NalSetResourceCalculationMethod(handle(), 2, TRUE), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetResourceCalculationMethod(handle(), 4, TRUE), NAL_SUCCESS);
  EXPECT_EQ(adapter()->TxResourceMethod, 4u);
}

// A ring whose memory cannot be had leaves its queue freed, nothing held,
// and a queue selected then is not enabled.
TEST_F(FenraTxRxQueueTest, AllocationFailuresLeaveTheQueueFreed) {
  const size_t blocks = kdrv::testing::DmaBlockCount();
  kdrv::testing::FailNextRequests(naldrv::kOsRequest, naldrv::kOsAllocateDmaProcess, 1);
  EXPECT_EQ(_NalFenraAllocateTransmitResourcesPerQueue(handle(), 64, 0, 4),
            NAL_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(tx(4)->RingVirtualAddress, nullptr);
  EXPECT_EQ(tx(4)->RingCopy, nullptr);
  EXPECT_EQ(tx(4)->BufferIndexTable, nullptr);
  EXPECT_EQ(tx(4)->HeadWriteBackVirtualAddress, nullptr);
  kdrv::testing::FailNextRequests(naldrv::kOsRequest, naldrv::kOsAllocateDmaProcess, 1);
  EXPECT_EQ(_NalFenraAllocateReceiveResourcesPerQueue(handle(), 64, 0, 4),
            NAL_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(rx(4)->RingVirtualAddress, nullptr);
  EXPECT_EQ(rx(4)->BufferVirtualAddresses, nullptr);
  kdrv::testing::FailNextRequests(naldrv::kOsRequest, naldrv::kOsAllocateDmaProcess, 1);
  EXPECT_EQ(NalSetCurrentTxQueue(handle(), 4), NAL_RESOURCE_ALLOCATION_FAILED);
  EXPECT_FALSE(NalIsQueueEnabled(handle(), 4, TRUE));
  EXPECT_EQ(kdrv::testing::DmaBlockCount(), blocks);
  kdrv::testing::Reset();
}

// The record copies answer 1 where there is no record.
TEST_F(FenraTxRxQueueTest, QueueRecordCopies) {
  FENRA_TX_QUEUE t = {};
  FENRA_RX_QUEUE r = {};
  ASSERT_EQ(_NalFenraGetCurrentTxQueueStructure(handle(), &t), NAL_SUCCESS);
  EXPECT_EQ(t.RingVirtualAddress, tx()->RingVirtualAddress);
  ASSERT_EQ(_NalFenraGetCurrentRxQueueStructure(handle(), &r), NAL_SUCCESS);
  EXPECT_EQ(r.RingVirtualAddress, rx()->RingVirtualAddress);
  EXPECT_EQ(_NalFenraGetTxQueueStructure(handle(), record()->TxQueueCount, &t),
            NAL_INVALID_PARAMETER);
  _FENRA_RX_QUEUE* records = record()->RxQueues;
  record()->RxQueues = nullptr;
  EXPECT_EQ(_NalFenraGetCurrentRxQueueStructure(handle(), &r), NAL_INVALID_PARAMETER);
  record()->RxQueues = records;
}

// Rings of 4096 descriptors (the top bit of both contexts' length fields)
// are set up, enabled and carry frames.
TEST_F(FenraTxRxQueueTest, RingsOfFourThousandDescriptors) {
  ASSERT_EQ(_NalFenraDisableQueue(handle(), 0, TRUE), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraFreeTransmitResourcesPerQueue(handle(), 0), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraAllocateTransmitResourcesPerQueue(handle(), 4096, 0, 0), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraConfigureTxQueue(handle(), tx(), 0), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraDisableQueue(handle(), 0, FALSE), NAL_SUCCESS);
  ASSERT_EQ(NalFreeReceiveResourcesPerQueue(handle(), 0), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraAllocateReceiveResourcesPerQueue(handle(), 4096, 0, 0), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraConfigureRxQueue(handle(), 0), NAL_SUCCESS);
  EXPECT_TRUE(NalIsQueueEnabled(handle(), 0, TRUE));
  EXPECT_TRUE(NalIsQueueEnabled(handle(), 0, FALSE));
  EXPECT_EQ(FreeDescriptors(), 4094u);
  const std::vector<u8> frame = Frame(64, 5);
  ASSERT_EQ(Send(frame), NAL_SUCCESS);
  EXPECT_EQ(Receive().data, frame);
}

}  // namespace
}  // namespace fenramodule
