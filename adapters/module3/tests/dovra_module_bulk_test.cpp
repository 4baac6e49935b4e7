// Dovra bulk transmit: loaded packets and blast queues, their sizing
// tables and refusals, and the frames they send in MAC loopback.
#include <gtest/gtest.h>

#include "dovra_module_rings_fixture.h"
#include "dovra_txrx_offload.h"
#include "nalcodes.h"
#include "sim/dma.h"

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
      // Exactly at the limits: 8192 on DovraB, a ring of one whole allocation.
      {NAL_DOVRAB, 1, 64, 8192, 1u << 20, NAL_SUCCESS, 64, 256, 8192, 8192, 32},
      {NAL_DOVRAA, 1, 64, 8192, 8192 * 16, NAL_SUCCESS, 64, 256, 8192, 8192, 32},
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

class DovraBulkTest : public dovrarings::DovraRingsTest {
 protected:
  void SetUp() override {
    dovrarings::DovraRingsTest::SetUp();
    Bring(nalids::dovra::kBBackplane[0], dovrarings::kAdvanced, dovrarings::kAdvanced);
    MacLoopback();
  }
  // Queue 0 again with a ring of count descriptors, programmed afresh.
  void RingOf(u32 count) {
    ASSERT_EQ(NalFreeTransmitResources(handle()), NAL_SUCCESS);
    ASSERT_EQ(NalAllocateTransmitResources(handle(), count, 0), NAL_SUCCESS);
    Program(0);
  }
  // The queue's ring programmed into the hardware (base, length, head and
  // tail 0).
  void Program(u32 q) {
    ASSERT_EQ(_NalDovraResetTransmitQueue(handle(), &TxQueue(q), q), NAL_SUCCESS);
  }
  u32 Word(u32 q, u32 slot, int word) {
    u32 v;
    std::memcpy(&v, static_cast<u8*>(TxQueue(q).RingVirtualAddress) + 16 * slot + 4 * word, 4);
    return v;
  }
  u64 Address(u32 q, u32 slot) { return u64{Word(q, slot, 1)} << 32 | Word(q, slot, 0); }
  NAL_TRANSMIT_BUFFER_ENTRY& Entry(u32 index) {
    return adapter()->TransmitBufferPool.Entries[index];
  }
  // count packets of size bytes, packet i's payload counting from i.
  std::vector<u8> Packets(u32 count, u32 size) {
    std::vector<u8> all;
    for (u32 i = 0; i < count; i++) {
      const std::vector<u8> f = Frame(size, static_cast<u8>(i * 16));
      all.insert(all.end(), f.begin(), f.end());
    }
    return all;
  }
};

// Five packets into a fresh ring of 8 for a whole ring: 8 descriptors,
// packets 0-2 backing two each; for a count of 8, the fresh ring's free
// count of 7.
TEST_F(DovraBulkTest, LoadPacketsFillsTheRingFromSlotZero) {
  RingOf(8);
  std::vector<u8> packets = Packets(5, 100);
  u32 count = 0xFFFFFFFF;
  ASSERT_EQ(NalLoadPackets(handle(), 0, packets.data(), 500, 100, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 8u);
  for (u32 s = 0; s < 8; s++) {
    SCOPED_TRACE(s);
    EXPECT_EQ(Word(0, s, 2), 0x2B300000u | 100);
    EXPECT_EQ(Word(0, s, 3), 1u);
    const u32 buffer = TxQueue().BufferIndexTable[s];
    EXPECT_EQ(Address(0, s), Entry(buffer).PhysicalAddress);
    EXPECT_EQ(buffer, TxQueue().BufferIndexTable[s % 5]);
    EXPECT_EQ(Entry(buffer).ReferenceCount, s % 5 < 3 ? 2u : 1u);
    EXPECT_EQ(std::memcmp(Entry(buffer).VirtualAddress, packets.data() + 100 * (s % 5), 100), 0);
  }
  RingOf(8);
  count = 8;
  ASSERT_EQ(NalLoadPackets(handle(), 0, packets.data(), 500, 100, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 7u);
}

// Released: a request for the whole ring hands N - 1 over, and they come
// back in loopback in ring order.
TEST_F(DovraBulkTest, TransmitPacketsHandsOverAllButOne) {
  RingOf(8);
  std::vector<u8> packets = Packets(3, 80);
  u32 count = 8;
  ASSERT_EQ(NalTransmitPackets(handle(), 0, packets.data(), 240, 80, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(Read(0x6018), 7u);
  for (u32 k = 0; k < 7; k++) {
    SCOPED_TRACE(k);
    const std::vector<u8> got = Take();
    ASSERT_EQ(got.size(), 80u);
    EXPECT_EQ(std::memcmp(got.data(), packets.data() + 80 * (k % 3), 80), 0);
  }
  EXPECT_TRUE(Take().empty());
}

// Refused before anything is taken: a packet size of 0 or above a pool
// buffer, and a buffer that holds no whole packet.
TEST_F(DovraBulkTest, LoadRefusals) {
  RingOf(8);
  const u32 free_before = _NalGetFreeTransmitBufferCount(adapter());
  std::vector<u8> big(20000);
  u32 count = 4;
  EXPECT_EQ(_NalDovraLoadPackets(handle(), 0, big.data(), 20000, 0, &count), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalDovraLoadPackets(handle(), 0, big.data(), 20000, 20000, &count),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalDovraLoadPackets(handle(), 0, big.data(), 50, 100, &count), 1u);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), free_before);
  for (u32 s = 0; s < 8; s++) EXPECT_EQ(Word(0, s, 2), 0u);
}

// A release that runs past the ring's end wraps: from tail 5, five more
// descriptors end at tail 2.
TEST_F(DovraBulkTest, ReleaseWrapsAtTheRingsEnd) {
  RingOf(8);
  std::vector<u8> packets = Packets(4, 64);
  u32 count = 0xFFFFFFFF;
  ASSERT_EQ(NalLoadPackets(handle(), 0, packets.data(), 256, 64, &count), NAL_SUCCESS);
  count = 5;
  ASSERT_EQ(NalTransmitPackets(handle(), 0, nullptr, 0, 0, &count), NAL_SUCCESS);
  for (u32 k = 0; k < 5; k++) ASSERT_FALSE(Take().empty()) << k;
  count = 5;
  ASSERT_EQ(NalTransmitPackets(handle(), 0, nullptr, 0, 0, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(Read(0x6018), 2u);
  EXPECT_EQ(TxQueue().NextToUse, 2u);
  for (u32 k = 0; k < 5; k++) {
    const std::vector<u8> got = Take();
    ASSERT_EQ(got.size(), 64u) << k;
    EXPECT_EQ(std::memcmp(got.data(), packets.data() + 64 * ((5 + k) % 8 % 4), 64), 0) << k;
  }
  EXPECT_TRUE(Take().empty());
}

// A pool with fewer free buffers than packets: only the packets that got a
// buffer are loaded, and the ring cycles over them. An empty pool loads
// nothing; a packet of a whole pool buffer is taken.
TEST_F(DovraBulkTest, LoadPacketsFromAShortPool) {
  RingOf(8);
  while (_NalGetFreeTransmitBufferCount(adapter()) > 2) {
    ASSERT_NE(_NalAcquireTransmitBuffer(adapter(), 0), NAL_TRANSMIT_BUFFER_NONE);
  }
  std::vector<u8> packets = Packets(5, 300);
  u32 count = 0xFFFFFFFF;
  ASSERT_EQ(NalLoadPackets(handle(), 0, packets.data(), 1500, 300, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 8u);
  EXPECT_NE(TxQueue().BufferIndexTable[0], TxQueue().BufferIndexTable[1]);
  for (u32 s = 0; s < 8; s++) {
    SCOPED_TRACE(s);
    EXPECT_EQ(Word(0, s, 2), 0x2B300000u | 300);
    const u32 buffer = TxQueue().BufferIndexTable[s];
    EXPECT_EQ(buffer, TxQueue().BufferIndexTable[s % 2]);
    EXPECT_EQ(Address(0, s), Entry(buffer).PhysicalAddress);
    EXPECT_EQ(std::memcmp(Entry(buffer).VirtualAddress, packets.data() + 300 * (s % 2), 300), 0);
  }
  EXPECT_EQ(Entry(TxQueue().BufferIndexTable[0]).ReferenceCount, 4u);

  RingOf(8);
  while (_NalAcquireTransmitBuffer(adapter(), 0) != NAL_TRANSMIT_BUFFER_NONE) {
  }
  count = 4;
  EXPECT_EQ(NalLoadPackets(handle(), 0, packets.data(), 300, 300, &count), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(Word(0, 0, 2), 0u);

  RingOf(8);
  const u32 room = adapter()->TransmitBufferPool.BufferSize;
  std::vector<u8> whole = Frame(room);
  count = 1;
  ASSERT_EQ(_NalDovraLoadPackets(handle(), 0, whole.data(), room, room, &count), NAL_SUCCESS);
  EXPECT_EQ(Word(0, 0, 2), 0x2B300000u | (room & 0xFFFF));
}

// Releasing: a load for the whole ring and a release without a buffer for
// more than is free both hand over N - 1; the handed slots lose their done
// bit, the one kept back keeps it. A NULL count or a tail register outside
// the ring is refused with nothing handed over.
TEST_F(DovraBulkTest, ReleaseBoundsAndRefusals) {
  RingOf(8);
  HoldTransmit();
  std::vector<u8> packets = Packets(2, 64);
  u32 count = 0xFFFFFFFF;
  ASSERT_EQ(NalTransmitPackets(handle(), 0, packets.data(), 128, 64, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(Read(0x6018), 7u);
  EXPECT_EQ(TxQueue().NextToUse, 7u);
  for (u32 s = 0; s < 7; s++) EXPECT_EQ(Word(0, s, 3) & 1, 0u) << s;
  EXPECT_EQ(Word(0, 7, 3) & 1, 1u);
  // Nothing free while the hardware holds them: a load writes nothing.
  count = 4;
  EXPECT_EQ(NalLoadPackets(handle(), 0, packets.data(), 128, 64, &count), NAL_RESOURCE_NOT_AVAILABLE);
  for (u32 s = 0; s < 7; s++) EXPECT_EQ(Word(0, s, 3) & 1, 0u) << s;

  RingOf(8);
  const u32 control = NalDovraTxQueueRegister(0, NAL_DOVRA_TXDCTL);
  Write(control, Read(control) | NAL_DOVRA_QUEUE_ENABLE);  // transmitting again
  count = 0xFFFFFFFF;
  ASSERT_EQ(NalLoadPackets(handle(), 0, packets.data(), 128, 64, &count), NAL_SUCCESS);
  count = 100;
  ASSERT_EQ(NalTransmitPackets(handle(), 0, nullptr, 0, 0, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 7u);
  for (u32 k = 0; k < 7; k++) EXPECT_EQ(Take().size(), 64u) << k;
  EXPECT_TRUE(Take().empty());

  RingOf(8);
  count = 0xFFFFFFFF;
  ASSERT_EQ(NalLoadPackets(handle(), 0, packets.data(), 128, 64, &count), NAL_SUCCESS);
  EXPECT_EQ(_NalDovraTransmitPackets(handle(), 0, nullptr, 0, 0, nullptr), NAL_INVALID_PARAMETER);
  // A load that fails ends the release with its status.
  count = 3;
  EXPECT_EQ(_NalDovraTransmitPackets(handle(), 0, packets.data(), 50, 64, &count),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(Read(0x6018), 0u);
  EXPECT_EQ(_NalDovraAllocateTxBlastResources(handle(), 60, nullptr), NAL_INVALID_PARAMETER);
  regs().Poke(0x6018, 100);
  count = 3;
  EXPECT_EQ(NalTransmitPackets(handle(), 0, nullptr, 0, 0, &count), NAL_HARDWARE_FAILURE);
  for (u32 s = 0; s < 8; s++) EXPECT_EQ(Word(0, s, 3) & 1, 1u) << s;
}

// Blast queues: every ring sized for the count, the pool packed with
// 64-byte slots, queue 0 filled first and released in one tail write.
TEST_F(DovraBulkTest, BlastFillsQueuesInTurnAndReleasesThem) {
  const u32 queues = data()->TxQueueCount;
  ASSERT_GT(queues, 1u);
  u32 count = 1000;
  ASSERT_EQ(NalAllocateTxBlastResources(handle(), 60, &count), NAL_SUCCESS);
  const u32 per_queue = ((1000 + queues - 1) / queues + 7) / 8 * 8;
  EXPECT_EQ(count, queues * per_queue);
  for (u32 q = 0; q < queues; q++) EXPECT_EQ(TxQueue(q).DescriptorCount, per_queue);
  EXPECT_EQ(adapter()->TransmitBufferPool.Count, (per_queue + 255) / 256 * queues);
  Program(0);

  std::vector<u8> packet = Frame(60);
  for (u32 i = 0; i < per_queue; i++) {
    packet[20] = static_cast<u8>(i);
    ASSERT_EQ(NalLoadPacket(handle(), packet.data(), 60), NAL_SUCCESS);
  }
  // Slot i of buffer 0 holds packet i; queue 1 is next.
  for (u32 i = 0; i < per_queue; i++) {
    EXPECT_EQ(Address(0, i), Entry(0).PhysicalAddress + 64 * i);
    EXPECT_EQ(Word(0, i, 2), 0x2B300000u | 60);
  }
  EXPECT_EQ(data()->CurrentTxQueue, 1u);
  // A packet larger than a slot is refused, nothing written.
  std::vector<u8> big = Frame(65);
  EXPECT_EQ(NalLoadPacket(handle(), big.data(), 65), NAL_INVALID_PARAMETER);
  EXPECT_EQ(Word(1, 0, 2), 0u);

  u32 handed = 0;
  ASSERT_EQ(NalTransmitLoadedPacketsOnQueue(handle(), 0, &handed), NAL_SUCCESS);
  EXPECT_EQ(handed, per_queue - 1);
  EXPECT_EQ(Read(0x6018), per_queue - 1);
  for (u32 i = 0; i < 4; i++) {
    const std::vector<u8> got = Take();
    ASSERT_EQ(got.size(), 60u);
    EXPECT_EQ(got[20], static_cast<u8>(i));
  }
}

// Blast packets of 100 bytes: 128-byte slots, 128 to a buffer, so packet
// 128 opens buffer 1; every slot records its own index. The set-up makes
// queue 0 current; a packet of a whole slot is taken, an empty one refused.
TEST_F(DovraBulkTest, BlastSlotsFollowThePacketSize) {
  const u32 queues = data()->TxQueueCount;
  ASSERT_EQ(NalSetCurrentTxQueue(handle(), 1), NAL_SUCCESS);
  u32 count = queues * 136;
  ASSERT_EQ(NalAllocateTxBlastResources(handle(), 100, &count), NAL_SUCCESS);
  EXPECT_EQ(count, queues * 136);
  EXPECT_EQ(data()->CurrentTxQueue, 0u);
  EXPECT_EQ(adapter()->CurrentTxQueue, 0u);
  NAL_TRANSMIT_BUFFER_POOL& pool = adapter()->TransmitBufferPool;
  EXPECT_EQ(pool.BufferSize, 16384u);
  EXPECT_EQ(pool.Count, 2 * queues);
  EXPECT_EQ(pool.Next, 0u);
  std::vector<u8> packet = Frame(100);
  EXPECT_EQ(NalLoadPacket(handle(), packet.data(), 0), NAL_INVALID_PARAMETER);
  for (u32 i = 0; i < 135; i++) {
    packet[20] = static_cast<u8>(i);
    ASSERT_EQ(NalLoadPacket(handle(), packet.data(), 100), NAL_SUCCESS) << i;
  }
  std::vector<u8> whole = Frame(128, 9);
  ASSERT_EQ(NalLoadPacket(handle(), whole.data(), 128), NAL_SUCCESS);
  for (u32 i = 0; i < 136; i++) {
    SCOPED_TRACE(i);
    const u32 buffer = i / 128, offset = 128 * (i % 128);
    EXPECT_EQ(Address(0, i), Entry(buffer).PhysicalAddress + offset);
    EXPECT_EQ(TxQueue().BufferIndexTable[i], i);
    const u8* stored = static_cast<const u8*>(Entry(buffer).VirtualAddress) + offset;
    if (i < 135) {
      EXPECT_EQ(Word(0, i, 2), 0x2B300000u | 100);
      EXPECT_EQ(stored[20], static_cast<u8>(i));
    } else {
      EXPECT_EQ(Word(0, i, 2), 0x2B300000u | 128);
      EXPECT_EQ(std::memcmp(stored, whole.data(), 128), 0);
    }
  }
  EXPECT_EQ(pool.Next, 1u);
  EXPECT_EQ(data()->CurrentTxQueue, 1u);
  // Released behind a head write-back word past the ring's end: taken
  // modulo the ring, head 3 gives tail 2 and N - 1 handed over.
  Program(0);
  *TxQueue().HeadWriteBackVirtualAddress = 136 + 3;
  u32 handed = 0;
  ASSERT_EQ(NalTransmitLoadedPacketsOnQueue(handle(), 0, &handed), NAL_SUCCESS);
  EXPECT_EQ(handed, 135u);
  EXPECT_EQ(Read(0x6018), 2u);
  EXPECT_EQ(TxQueue().NextToUse, 2u);
  EXPECT_EQ(_NalDovraTransmitLoadedPacketsOnQueue(handle(), 0, nullptr), NAL_INVALID_PARAMETER);
}

// A blast pool that runs out of DMA memory partway is a failure: the
// default rings and pool come back and no blast record is left.
TEST_F(DovraBulkTest, ABlastPoolThatCannotBeFilledGivesTheDefaultsBack) {
  const u32 queues = data()->TxQueueCount;
  sim::DmaArena& dma = model().machine()->dma();
  dma.SetCap(dma.BytesInUse());  // room for what the defaults hold now
  u32 count = queues * 80;       // 80 whole-buffer slots per queue
  const NAL_STATUS status = NalAllocateTxBlastResources(handle(), 16384, &count);
  dma.ClearFaults();
  EXPECT_EQ(status, NAL_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(TxQueue(0).DescriptorCount, 32u);
  EXPECT_NE(TxQueue(0).RingVirtualAddress, nullptr);
  EXPECT_EQ(TxQueue(1).DescriptorCount, 8u);
  EXPECT_EQ(adapter()->TransmitBufferPool.Count, queues > 64 ? queues : 64u);
  EXPECT_EQ(adapter()->TransmitBufferPool.FamilyRecord, nullptr);
}

TEST_F(DovraBulkTest, BlastRefusalsKeepTheRings) {
  void* ring = TxQueue().RingVirtualAddress;
  const u32 n = TxQueue().DescriptorCount;
  // No blast record yet: a single load is refused.
  std::vector<u8> packet = Frame(60);
  EXPECT_EQ(NalLoadPacket(handle(), packet.data(), 60), NAL_RESOURCE_NOT_AVAILABLE);
  for (u32 size : {0u, 16385u}) {
    u32 count = 100;
    EXPECT_EQ(NalAllocateTxBlastResources(handle(), size, &count), NAL_INVALID_PARAMETER) << size;
    EXPECT_EQ(count, 100u);
  }
  // 8200 descriptors per queue are beyond DovraB's rings.
  u32 count = 8200 * data()->TxQueueCount;
  EXPECT_EQ(NalAllocateTxBlastResources(handle(), 64, &count), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(TxQueue().RingVirtualAddress, ring);
  EXPECT_EQ(TxQueue().DescriptorCount, n);
  EXPECT_EQ(adapter()->TransmitBufferPool.FamilyRecord, nullptr);
}

// Loading beyond every queue's ring is refused with nothing written.
TEST_F(DovraBulkTest, BlastLoadBeyondTheLastQueueIsRefused) {
  u32 count = 8;
  ASSERT_EQ(NalAllocateTxBlastResources(handle(), 60, &count), NAL_SUCCESS);
  std::vector<u8> packet = Frame(60);
  for (u32 i = 0; i < count; i++) ASSERT_EQ(NalLoadPacket(handle(), packet.data(), 60), NAL_SUCCESS);
  EXPECT_EQ(NalLoadPacket(handle(), packet.data(), 60), NAL_RESOURCE_NOT_AVAILABLE);
}

}  // namespace
