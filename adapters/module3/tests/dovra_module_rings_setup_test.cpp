// Queue resources and ring programming per model: the default allocation,
// the ring registers the start writes, queue selection in both directions,
// explicit counts, the packet-buffer split, the descriptor types and the
// method refusals, and the take-over of another queue's receive resources.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dovra_module_rings_fixture.h"

namespace dovrarings {
namespace dovra_module_rings_setup_test {
namespace {

class DovraRingsSetupTest : public DovraRingsTest,
                            public testing::WithParamInterface<dovramodule::Model> {};

TEST_P(DovraRingsSetupTest, StartAllocatesAndProgramsTheRings) {
  const dovramodule::Model& model = GetParam();
  Bring(model.device_id, kLegacy, kAdvanced);
  const bool b_or_later = model.mac != NAL_DOVRAA;
  const u32 queues = data()->TxQueueCount;
  ASSERT_GT(queues, 1u);
  EXPECT_EQ(adapter()->TransmitBufferPool.Count, queues > 64 ? queues : 64);
  for (u32 q = 0; q < queues; q++) {
    const DOVRA_TX_QUEUE& tx = TxQueue(q);
    ASSERT_NE(tx.RingVirtualAddress, nullptr) << q;
    EXPECT_EQ(tx.DescriptorCount, q == 0 ? 32u : 8u) << q;
    EXPECT_EQ(tx.RingPhysicalAddress % 4096, 0u);
    EXPECT_EQ(Read(NalDovraTxQueueRegister(q, NAL_DOVRA_TDBAL)),
              static_cast<u32>(tx.RingPhysicalAddress));
    EXPECT_EQ(Read(NalDovraTxQueueRegister(q, NAL_DOVRA_TDLEN)), tx.DescriptorCount * 16);
    EXPECT_EQ(Read(tx.HeadOffset), 0u);
    EXPECT_EQ(Read(tx.TailOffset), 0u);
    EXPECT_EQ(tx.TailOffset, 0x6018 + 0x40 * q);
    EXPECT_EQ(tx.FreeCount, tx.DescriptorCount) << q;
    // Head write-back is programmed for method 4 only.
    EXPECT_EQ(Read(NalDovraTxQueueRegister(q, NAL_DOVRA_TDWBAL)), 0u) << q;
  }
  EXPECT_TRUE(NalIsQueueEnabled(handle(), 0, TRUE));
  EXPECT_EQ(Read(NAL_DOVRA_DMATXCTL) & 1, b_or_later ? 1u : 0u);

  const DOVRA_RX_QUEUE& rx = RxQueue(0);
  ASSERT_NE(rx.RingVirtualAddress, nullptr);
  EXPECT_EQ(rx.DescriptorCount, 64u);
  EXPECT_EQ(Read(0x1000), static_cast<u32>(rx.RingPhysicalAddress));
  EXPECT_EQ(Read(0x1008), 64u * 16);
  EXPECT_EQ(Read(0x1010), 0u);
  EXPECT_EQ(Read(0x1018), 63u);
  EXPECT_TRUE(Read(0x1028) & NAL_DOVRA_QUEUE_ENABLE);
  EXPECT_EQ(Read(0x2100), 16u | 1u << 25);  // 16 KB buffers, advanced layout
  EXPECT_EQ(Read(NAL_DOVRA_RXCTRL) & 1, 1u);
  EXPECT_EQ(Read(NAL_DOVRA_FCTRL) & 0x702, 0x702u);
  if (b_or_later) {
    EXPECT_EQ(Read(NAL_DOVRA_VMOLR) & 0x19000000, 0x19000000u);
  }
  EXPECT_EQ(Read(NAL_DOVRA_HLREG0) & 0x404, 0x404u);
  EXPECT_EQ(Read(NAL_DOVRA_MHADD) >> 16, 16384u + 4);
  for (u32 q = 1; q < data()->RxQueueCount; q++) EXPECT_EQ(RxQueue(q).RingVirtualAddress, nullptr);

  // A second start allocates nothing more and programs the same rings.
  void* ring = TxQueue(0).RingVirtualAddress;
  hw()->adapter_stopped = true;
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(TxQueue(0).RingVirtualAddress, ring);
}

TEST_P(DovraRingsSetupTest, QueueSelection) {
  const dovramodule::Model& model = GetParam();
  Bring(model.device_id, kLegacy, kAdvanced);
  const u32 tx_queues = data()->TxQueueCount, rx_queues = data()->RxQueueCount;
  EXPECT_EQ(NalSetCurrentTxQueue(handle(), tx_queues), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetCurrentRxQueue(handle(), rx_queues), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalSetCurrentRxQueue(handle(), 0), NAL_SUCCESS);  // set up already

  // A transmit queue is enabled when selected.
  ASSERT_EQ(NalSetCurrentTxQueue(handle(), tx_queues - 1), NAL_SUCCESS);
  EXPECT_EQ(NalGetCurrentTxQueue(handle()), tx_queues - 1);
  EXPECT_TRUE(NalIsQueueEnabled(handle(), tx_queues - 1, TRUE));

  // Receive queues get their rings when selected: one below 16, one with
  // its SRRCTL in its block, one in the upper block.
  for (u32 q : {5u, 20u, 70u}) {
    if (q >= rx_queues) continue;
    SCOPED_TRACE(q);
    ASSERT_EQ(NalSetCurrentRxQueue(handle(), q), NAL_SUCCESS);
    EXPECT_EQ(NalGetCurrentRxQueue(handle()), q);
    const DOVRA_RX_QUEUE& rx = RxQueue(q);
    ASSERT_NE(rx.RingVirtualAddress, nullptr);
    EXPECT_EQ(rx.DescriptorCount, 8u);
    const u32 block = q < 64 ? 0x1000 + 0x40 * q : 0xD000 + 0x40 * (q - 64);
    EXPECT_EQ(Read(block), static_cast<u32>(rx.RingPhysicalAddress));
    EXPECT_EQ(Read(block + 0x08), 8u * 16);
    EXPECT_EQ(Read(block + 0x18), 7u);
    EXPECT_EQ(rx.TailOffset, block + 0x18);
    const u32 srrctl = q < 16 ? 0x2100 + 4 * q : block + 0x14;
    EXPECT_EQ(Read(srrctl), 16u | 1u << 25);
    u32 size = 0;
    ASSERT_EQ(NalGetReceiveDescriptorRingSize(handle(), &size), NAL_SUCCESS);
    EXPECT_EQ(size, 8u);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, DovraRingsSetupTest, testing::ValuesIn(dovramodule::kModels),
                         dovramodule::ModelName);

constexpr u16 kDevice = nalids::dovra::kBBackplane[0];

TEST_F(DovraRingsTest, ExplicitCountsForPoolAndEveryRing) {
  StartAndOpen(kDevice, NAL_DOVRA_INIT_TXRX);
  ASSERT_EQ(NalAllocateTransmitResources(handle(), 60, 0), NAL_SUCCESS);
  EXPECT_EQ(adapter()->TransmitBufferPool.Count, 60u);
  for (u32 q = 0; q < data()->TxQueueCount; q++) {
    EXPECT_EQ(TxQueue(q).DescriptorCount, 64u);
    for (u32 i = 0; i < 64; i++) {
      ASSERT_EQ(TxQueue(q).BufferIndexTable[i], NAL_DOVRA_BUFFER_NONE) << q << " " << i;
    }
  }
  ASSERT_EQ(NalAllocateReceiveResources(handle(), 13, 0), NAL_SUCCESS);
  EXPECT_EQ(RxQueue(0).DescriptorCount, 16u);
  EXPECT_EQ(RxQueue(0).BufferCount, 16u);
  ASSERT_EQ(NalFreeTransmitResources(handle()), NAL_SUCCESS);
  EXPECT_EQ(TxQueue(0).RingVirtualAddress, nullptr);
  EXPECT_EQ(adapter()->TransmitBufferPool.Count, 0u);
  ASSERT_EQ(NalFreeReceiveResources(handle()), NAL_SUCCESS);
  EXPECT_EQ(RxQueue(0).RingVirtualAddress, nullptr);
  EXPECT_EQ(RxQueue(0).BufferVirtualAddresses, nullptr);
}

TEST_F(DovraRingsTest, PacketBufferSplit) {
  Bring(kDevice);
  const u32 size = data()->TxPacketBufferSize;
  struct Split {
    u32 mode;
    u32 sizes[8];
  };
  const Split splits[] = {
      {0, {size, 0, 0, 0, 0, 0, 0, 0}},
      {1, {size / 8, size / 8, size / 8, size / 8, size / 8, size / 8, size / 8, size / 8}},
      {2, {size / 4, size / 4, size / 4, size / 4, 0, 0, 0, 0}},
  };
  for (const Split& s : splits) {
    ASSERT_EQ(_NalDovraSetTxFifoSize(handle(), s.mode), NAL_SUCCESS);
    u32 mode = 9;
    ASSERT_EQ(_NalDovraGetTxFifoMode(handle(), &mode), NAL_SUCCESS);
    EXPECT_EQ(mode, s.mode);
    for (u32 i = 0; i < 8; i++)
      EXPECT_EQ(Read(NAL_DOVRA_TXPBSIZE + 4 * i), s.sizes[i] & 0xFFC00) << s.mode << " " << i;
  }
  // A register that gets no size keeps its bits outside the field (read
  // only on the device, so placed there directly).
  model().registers().Poke(NAL_DOVRA_RXPBSIZE + 4 * 7, 0x3FF);
  ASSERT_EQ(_NalDovraSetRxFifoSize(handle(), 0), NAL_SUCCESS);
  EXPECT_EQ(Read(NAL_DOVRA_RXPBSIZE + 4 * 7), 0x3FFu);
  // An unknown mode changes nothing and is not stored.
  u32 before[16];
  for (u32 i = 0; i < 8; i++) {
    before[i] = Read(NAL_DOVRA_TXPBSIZE + 4 * i);
    before[8 + i] = Read(NAL_DOVRA_RXPBSIZE + 4 * i);
  }
  EXPECT_EQ(_NalDovraSetTxFifoSize(handle(), 3), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalDovraSetRxFifoSize(handle(), 3), NAL_INVALID_PARAMETER);
  for (u32 i = 0; i < 8; i++) {
    EXPECT_EQ(Read(NAL_DOVRA_TXPBSIZE + 4 * i), before[i]);
    EXPECT_EQ(Read(NAL_DOVRA_RXPBSIZE + 4 * i), before[8 + i]);
  }
  EXPECT_EQ(data()->TxPacketBufferMode, 2u);
}

TEST_F(DovraRingsTest, MethodsAndTypesRefused) {
  Bring(kDevice);
  struct Case {
    u32 method;
    BOOLEAN transmit;
    NAL_STATUS status;
  };
  const Case cases[] = {{4, FALSE, NAL_INVALID_PARAMETER}, {3, TRUE, NAL_INVALID_PARAMETER},
                        {3, FALSE, NAL_INVALID_PARAMETER}, {8, TRUE, NAL_INVALID_PARAMETER},
                        {4, TRUE, NAL_SUCCESS},           {2, FALSE, NAL_SUCCESS}};
  for (const Case& c : cases) {
    EXPECT_EQ(NalSetResourceCalculationMethod(handle(), c.method, c.transmit), c.status)
        << c.method << " " << int{c.transmit};
  }
  EXPECT_EQ(adapter()->TxResourceMethod, 4u);
  EXPECT_EQ(adapter()->RxResourceMethod, 2u);
  EXPECT_EQ(NalGetSupportedResourceCalculationMethods(handle(), TRUE), 7u);
  EXPECT_EQ(NalGetSupportedResourceCalculationMethods(handle(), FALSE), 3u);
  EXPECT_EQ(NalSetRxDescriptorType(handle(), 2), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetTxDescriptorType(handle(), 2), NAL_INVALID_PARAMETER);
  // Queue records: the last queue answers, the one past it does not.
  std::vector<u8> record(sizeof(DOVRA_RX_QUEUE) + sizeof(DOVRA_TX_QUEUE));
  EXPECT_EQ(_NalDovraGetRxQueueInfo(handle(), data()->RxQueueCount - 1, record.data()), NAL_SUCCESS);
  EXPECT_EQ(_NalDovraGetRxQueueInfo(handle(), data()->RxQueueCount, record.data()),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalDovraGetTxQueueInfo(handle(), data()->TxQueueCount - 1, record.data()), NAL_SUCCESS);
  EXPECT_EQ(_NalDovraGetTxQueueInfo(handle(), data()->TxQueueCount, record.data()),
            NAL_INVALID_PARAMETER);
}

// With multiple packet buffers as the only offload, selecting a transmit
// queue clears the queue-control flags; with another bit beside it, not.
TEST_F(DovraRingsTest, TransmitQueueSelectionClearsTheQueueControlFlags) {
  Bring(kDevice);
  for (const u32 mode : {0x100000u, 0x100001u}) {
    adapter()->OffloadMode.Current = mode;
    Write(0x4900, 0x1);
    ASSERT_EQ(NalSetCurrentTxQueue(handle(), 1), NAL_SUCCESS);
    EXPECT_EQ(Read(0x4900) & 1, mode == 0x100000 ? 0u : 1u) << std::hex << mode;
  }
  adapter()->OffloadMode.Current = 0;
}

TEST_F(DovraRingsTest, ReceiveTypeChangeReprogramsOnlyQueuesWithRings) {
  Bring(kDevice);
  ASSERT_EQ(NalSetCurrentRxQueue(handle(), 3), NAL_SUCCESS);
  EXPECT_EQ(Read(0x2100 + 4 * 3) >> 25 & 1, 0u);
  Write(0x2100 + 4 * 4, 0x12);  // queue 4 has no ring
  Write(0x2100 + 4 * 3, Read(0x2100 + 4 * 3) | 0x3F00);  // header size field
  ASSERT_EQ(NalSetRxDescriptorType(handle(), kAdvanced), NAL_SUCCESS);
  EXPECT_EQ(Read(0x2100) >> 25 & 1, 1u);
  EXPECT_EQ(Read(0x2100 + 4 * 3), 16u | 1u << 25) << "size 16 KB, advanced, no header field";
  EXPECT_EQ(Read(0x2100 + 4 * 4), 0x12u);
  EXPECT_EQ(RxQueue(4).DescriptorType, 1u);
  // The advanced read format: the buffer address in both halves.
  const u64* slot = static_cast<const u64*>(RxQueue(3).RingVirtualAddress);
  EXPECT_EQ(slot[0], RxQueue(3).BufferPhysicalAddresses[0]);
  EXPECT_EQ(slot[1], RxQueue(3).BufferPhysicalAddresses[0]);
  EXPECT_EQ(NalGetRxDescriptorType(handle()), 1u);
}

TEST_F(DovraRingsTest, TakeOverOfAnotherQueuesReceiveResources) {
  Bring(kDevice);
  const DOVRA_RX_QUEUE source = RxQueue(0);
  std::memset(source.BufferVirtualAddresses[1], 0xA5, 64);  // a frame left behind
  EXPECT_EQ(NalAllocateReceiveResourcesPerQueue(handle(), 0, 0), NAL_INVALID_ADAPTER_HANDLE);
  ASSERT_EQ(NalAllocateReceiveResourcesPerQueue(handle(), 2, 0), NAL_SUCCESS);
  EXPECT_EQ(RxQueue(2).RingVirtualAddress, source.RingVirtualAddress);
  EXPECT_EQ(RxQueue(2).BufferVirtualAddresses, source.BufferVirtualAddresses);
  EXPECT_EQ(RxQueue(0).RingVirtualAddress, nullptr);
  EXPECT_EQ(RxQueue(0).BufferVirtualAddresses, nullptr);
  EXPECT_EQ(NalGetCurrentRxQueue(handle()), 2u);
  EXPECT_EQ(Read(0x1000 + 0x40 * 2), static_cast<u32>(source.RingPhysicalAddress));
  EXPECT_EQ(Read(0x1018 + 0x40 * 2), 63u);
  const u8* taken = static_cast<const u8*>(RxQueue(2).BufferVirtualAddresses[1]);
  EXPECT_TRUE(std::all_of(taken, taken + 64, [](u8 b) { return b == 0; })) << "buffers zeroed";
  // From a queue without buffers: refused.
  EXPECT_EQ(NalAllocateReceiveResourcesPerQueue(handle(), 5, 0), NAL_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(RxQueue(5).RingVirtualAddress, nullptr);
  ASSERT_EQ(NalFreeReceiveResourcesPerQueue(handle(), 2), NAL_SUCCESS);
  EXPECT_EQ(RxQueue(2).RingVirtualAddress, nullptr);
  EXPECT_EQ(RxQueue(2).BufferCount, 0u);
}

TEST_F(DovraRingsTest, UnitsOffAndOn) {
  Bring(kDevice);
  ASSERT_EQ(NalSetTransmitUnit(handle(), FALSE), NAL_SUCCESS);
  EXPECT_FALSE(NalIsQueueEnabled(handle(), 0, TRUE));
  EXPECT_EQ(Read(NAL_DOVRA_DMATXCTL) & 1, 0u);
  ASSERT_EQ(NalSetReceiveUnit(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(Read(NAL_DOVRA_RXCTRL) & 1, 0u);
  MacLoopback();
  std::vector<u8> f = Frame(64);
  EXPECT_EQ(Send(f), NAL_TRANSMIT_TIMEOUT);
  ASSERT_EQ(NalSetTransmitUnit(handle(), TRUE), NAL_SUCCESS);
  // Switching the receive unit on enables the current queue and gives
  // the hardware the whole ring again.
  ASSERT_EQ(NalDisableRxQueue(handle(), 0), NAL_SUCCESS);
  Write(0x1018, 0);
  ASSERT_EQ(NalSetReceiveUnit(handle(), TRUE), NAL_SUCCESS);
  EXPECT_TRUE(NalIsQueueEnabled(handle(), 0, FALSE));
  EXPECT_EQ(Read(0x1018), RxQueue(0).DescriptorCount - 1);
  EXPECT_EQ(Read(NAL_DOVRA_RXCTRL) & 1, 1u);
  // The held frame goes at the next tail write, ahead of the new one.
  std::vector<u8> g = Frame(64, 1);
  ASSERT_EQ(Send(g), NAL_SUCCESS);
  EXPECT_EQ(Take(), f);
  EXPECT_EQ(Take(), g);
  ASSERT_EQ(NalDisableRxQueue(handle(), 0), NAL_SUCCESS);
  EXPECT_FALSE(NalIsQueueEnabled(handle(), 0, FALSE));
  EXPECT_EQ(NalDisableRxQueue(handle(), data()->RxQueueCount), NAL_INVALID_PARAMETER);
}

}  // namespace
}  // namespace dovra_module_rings_setup_test
}  // namespace dovrarings
