// Ready receive descriptors by done bits or by head and tail, the counts'
// NULL answers, and the packet and CRC-error counters the statistics block
// adds from their registers.
#include "dovra_module_rings_fixture.h"

namespace dovrarings {
namespace {

constexpr u16 kDevice = nalids::dovra::kBBackplane[0];
constexpr u32 kRxRing = 64;

// Done bits written into the ring count under the write-back method, from
// next-to-clean up to the first slot without one (at most the whole ring);
// head and tail arithmetic ignores them. A tail register outside the ring
// counts nothing.
TEST_F(DovraRingsTest, ReadyReceiveDescriptorsByDoneBitsOrHeadAndTail) {
  struct Case {
    u32 method;
    u32 type;
    u32 done;  // slots from 0 given their done bit
    u32 ready;
  };
  const Case cases[] = {
      {1, kLegacy, 0, 0},       {1, kLegacy, 3, 3},        {1, kLegacy, kRxRing, kRxRing},
      {1, kAdvanced, 5, 5},     {1, kAdvanced, kRxRing, kRxRing},
      {2, kLegacy, 3, 0},       {2, kAdvanced, kRxRing, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << " " << c.type << " " << c.done);
    Bring(kDevice, kLegacy, c.type, 0, c.method);
    u8* ring = static_cast<u8*>(RxQueue().RingVirtualAddress);
    for (u32 i = 0; i < c.done; i++) ring[16 * i + (c.type == kLegacy ? 12 : 8)] |= 0x1;
    // The end of packet alone is no done bit.
    if (c.done < kRxRing) ring[16 * c.done + (c.type == kLegacy ? 12 : 8)] |= 0x2;
    EXPECT_EQ(RxReady(), c.ready);
    CloseMachine();
  }
  Bring(kDevice, kLegacy, kLegacy, 0, NAL_RESOURCE_METHOD_HEAD_TAIL);
  regs().Poke(NalDovraRxQueueRegister(0, NAL_DOVRA_RDT), kRxRing);
  EXPECT_EQ(RxReady(), 0u);
}

// Queue q's receive block is 0x1000 + 0x40 q below 64 and 0xD000 + 0x40
// (q - 64) from there; SRRCTL is 0x2100 + 4 q below 16, else in the block.
TEST(DovraRingRegisters, ReceiveBlocksAndSrrctl) {
  struct Case {
    u32 queue, tail, srrctl;
  };
  for (const Case& c : {Case{0, 0x1018, 0x2100}, Case{15, 0x13D8, 0x213C}, Case{16, 0x1418, 0x1414},
                        Case{63, 0x1FD8, 0x1FD4}, Case{64, 0xD018, 0xD014},
                        Case{127, 0xDFD8, 0xDFD4}}) {
    EXPECT_EQ(NalDovraRxQueueRegister(c.queue, NAL_DOVRA_RDT), c.tail) << c.queue;
    EXPECT_EQ(NalDovraSrrctl(c.queue), c.srrctl) << c.queue;
  }
  EXPECT_EQ(NalDovraTxQueueRegister(5, NAL_DOVRA_TDWBAH), 0x617Cu);
}

// Rings and receive buffers are DMA memory on 4 KB boundaries, the head
// write-back words on 16-byte ones.
TEST_F(DovraRingsTest, RingsBuffersAndHeadWordsAreAligned) {
  Bring(kDevice);
  for (u32 i = 0; i < RxQueue().DescriptorCount; i++) {
    EXPECT_EQ(RxQueue().BufferPhysicalAddresses[i] % 4096, 0u) << i;
  }
  EXPECT_EQ(RxQueue().RingPhysicalAddress % 4096, 0u);
  for (u32 q = 0; q < data()->TxQueueCount; q++) {
    if (TxQueue(q).RingVirtualAddress == nullptr) continue;
    EXPECT_EQ(TxQueue(q).RingPhysicalAddress % 4096, 0u) << q;
    EXPECT_EQ(TxQueue(q).HeadWriteBackPhysicalAddress % 16, 0u) << q;
  }
}

TEST_F(DovraRingsTest, CountsWithoutAnOutPointerAnswerOne) {
  Bring(kDevice);
  EXPECT_EQ(_NalDovraGetTransmitDescriptorCountOnQueue(handle(), 0, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalDovraGetReceiveResourceCount(handle(), 0, nullptr), NAL_INVALID_PARAMETER);
}

// The packet counters add the total-packets registers (transmit 0x40D4 to
// counter 81, receive 0x40D0 to 80) only for the side asked; the CRC-error
// register 0x4000 adds to counter 0, whose low word is the answer.
TEST_F(DovraRingsTest, PacketAndCrcCountersAddTheirRegisters) {
  Bring(kDevice);
  u64* counters = data()->Statistics;
  counters[80] = counters[81] = 0;
  counters[0] = 0xFFFFFFFF;
  struct Step {
    BOOLEAN transmit, receive;
    u32 tpt, tpr;
    u64 total_tx, total_rx;
  };
  for (const Step& s : {Step{TRUE, FALSE, 5, 9, 5, 0}, Step{FALSE, TRUE, 6, 7, 5, 7},
                        Step{TRUE, TRUE, 2, 3, 7, 10}}) {
    regs().Poke(0x40D4, s.tpt);
    regs().Poke(0x40D0, s.tpr);
    ASSERT_EQ(NalUpdatePacketCounters(handle(), s.transmit, s.receive), NAL_SUCCESS);
    EXPECT_EQ(counters[81], s.total_tx);
    EXPECT_EQ(counters[80], s.total_rx);
  }
  regs().Poke(0x4000, 3);
  EXPECT_EQ(NalGetHwStatFailures(handle()), 2u);  // 0xFFFFFFFF + 3, low word
  EXPECT_EQ(counters[0], 0x100000002u);
}

}  // namespace
}  // namespace dovrarings
