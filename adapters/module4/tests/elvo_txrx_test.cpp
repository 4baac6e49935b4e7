// Elvo transmit, receive and statistics on the model: frames through the
// PHY loopback and back on both ports, the receive cut and drop, the
// transmit confirmation's event check, the blast load, the pool limits and
// the statistics block.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "elvo_family.h"
#include "elvo_queues.h"
#include "nalapi.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "sim/models/elvo_queues.h"

namespace elvomodule {
namespace elvo_txrx_test {
namespace {

constexpr u32 kFullAccess = NAL_ELVO_INIT_FULL_ACCESS;

std::vector<u8> FrameTo(const u8 (&dst)[6], u32 size, u8 seed) {
  std::vector<u8> f(size);
  for (u32 i = 0; i < size; ++i) f[i] = static_cast<u8>(seed + i * 7);
  std::memcpy(f.data(), dst, 6);
  return f;
}

class ElvoTxRx : public naltest::FamilyAdapterTest<elvofamily::Traits> {
 protected:
  sim::elvo::QueuePart& queues() { return model().queues(); }

  // Opens and starts port f with both units on.
  NAL_ADAPTER_HANDLE Bring(u32 f) {
    EXPECT_EQ(Open(kFullAccess, f), NAL_SUCCESS);
    NAL_ADAPTER_HANDLE h = function_handle(f);
    EXPECT_EQ(NalStartAdapter(h), NAL_SUCCESS);
    NalSetTransmitUnit(h, TRUE);
    NalSetReceiveUnit(h, TRUE);
    return h;
  }
  // PHY loopback of the port's clause-45 PHY: (4, 0xC000) bit 14 through
  // the MDIO register (address frame, then write frame).
  void PhyLoopback(NAL_ADAPTER_HANDLE h, u32 port, bool on) {
    const u32 address = model().phy().BusAddress(port) << 23 | 4u << 18;
    NalWriteIndexedRegister32(h, NAL_ELVO_MDIO, address | 0xC000);
    NalWriteIndexedRegister32(h, NAL_ELVO_MDIO, 1u << 28 | address | (on ? 0x4000 : 0));
    ASSERT_EQ(model().phy().PhyLoopback(port), on);
  }
  std::array<u64, NAL_ELVO_STATISTICS_COUNT> Stats(NAL_ADAPTER_HANDLE h) {
    std::array<u64, NAL_ELVO_STATISTICS_COUNT> s{};
    EXPECT_EQ(NalGetAdapterStatistics(h, reinterpret_cast<u8*>(s.data()), sizeof(s)), NAL_SUCCESS);
    return s;
  }
};

// Unicast, broadcast and multicast frames of several sizes go out through
// the PHY loopback and come back whole on each port, more frames than the
// rings and the NIC CQ hold; the statistics count each once and clear.
TEST_F(ElvoTxRx, PhyLoopbackBringsEveryFrameBack) {
  StartMachine(nlohmann::json::object());
  for (u32 f = 0; f < 2; ++f) {
    SCOPED_TRACE(f);
    NAL_ADAPTER_HANDLE h = Bring(f);
    PhyLoopback(h, f, true);
    const u8 unicast[6] = {0x02, 0x5C, 0x5C, 0x00, 0x18, static_cast<u8>(f)};
    const u8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const u8 multicast[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    struct Kind {
      const u8* dst;
      u32 size;
    } kinds[] = {{unicast, 60}, {broadcast, 64}, {multicast, 128}, {unicast, 1514}};
    u64 bytes = 0;
    u32 sent[3] = {};
    const u32 frames = 80;  // past 32 send slots, 32 receive slots and 66 CQEs
    for (u32 i = 0; i < frames; ++i) {
      const Kind& k = kinds[i % 4];
      u8 dst[6];
      std::memcpy(dst, k.dst, 6);
      std::vector<u8> frame = FrameTo(dst, k.size, static_cast<u8>(i));
      ASSERT_EQ(NalTransmitDataOnQueueAndConfirm(h, 0, frame.data(), k.size, 0, nullptr),
                NAL_SUCCESS)
          << i;
      std::vector<u8> got(2048);
      u32 size = static_cast<u32>(got.size());
      ASSERT_EQ(NalReceiveDataOnQueue(h, 0, got.data(), &size, nullptr), NAL_SUCCESS) << i;
      got.resize(size);
      ASSERT_EQ(got, frame) << i;
      bytes += k.size;
      sent[k.dst == broadcast ? 1 : k.dst == multicast ? 2 : 0]++;
    }
    EXPECT_EQ(queues().ReceivesPosted(f), 30u) << "every slot handed back";
    EXPECT_EQ(queues().LostCqes(f), 0u);
    const auto s = Stats(h);
    EXPECT_EQ(s[12], frames) << "total transmitted";
    EXPECT_EQ(s[11], frames) << "total received";
    EXPECT_EQ(s[14], sent[0]);
    EXPECT_EQ(s[18], sent[1]);
    EXPECT_EQ(s[15], sent[2]);
    EXPECT_EQ(s[2], sent[0]);
    EXPECT_EQ(s[0], sent[1]);
    EXPECT_EQ(s[1], sent[2]);
    EXPECT_EQ(s[13], bytes) << "bytes sent";
    EXPECT_EQ(s[5], bytes) << "bytes received";
    EXPECT_EQ(NalClearAdapterStatistics(h), NAL_SUCCESS);
    const auto cleared = Stats(h);
    EXPECT_TRUE(std::all_of(cleared.begin(), cleared.end(), [](u64 v) { return v == 0; }));
  }
}

// With the machine's DMA memory above 4 GiB every ring and buffer has a
// high address word: frames still go out and come back whole on each port,
// and the send and receive WQEs carry the buffers' high words.
TEST_F(ElvoTxRx, FramesGoAndComeWithDmaMemoryAbove4GiB) {
  sim::MachineLayout layout;
  layout.dma_arena_base = 0x340000000ull;
  SetMachineLayout(layout);
  StartMachine(nlohmann::json::object());
  for (u32 f = 0; f < 2; ++f) {
    SCOPED_TRACE(f);
    NAL_ADAPTER_HANDLE h = Bring(f);
    PhyLoopback(h, f, true);
    const NAL_ELVO_QP_ENTRY* qp = NalElvoRecord(h)->QpTable;
    ASSERT_GE(qp->ReceiveBufferPhysical[0], layout.dma_arena_base);
    const u8 unicast[6] = {0x02, 0x5C, 0x5C, 0x00, 0x18, static_cast<u8>(f)};
    for (u32 i = 0; i < 40; ++i) {
      std::vector<u8> frame = FrameTo(unicast, 60 + i * 30, static_cast<u8>(i + f));
      ASSERT_EQ(NalTransmitDataOnQueueAndConfirm(h, 0, frame.data(), static_cast<u32>(frame.size()),
                                                 0, nullptr),
                NAL_SUCCESS)
          << i;
      u32 high = 0;
      std::memcpy(&high, static_cast<const u8*>(qp->SendRing) + (i % 32) * 64 + 7 * 4, 4);
      EXPECT_EQ(high, static_cast<u32>(layout.dma_arena_base >> 32)) << i;
      std::vector<u8> got(2048);
      u32 size = static_cast<u32>(got.size());
      ASSERT_EQ(NalReceiveDataOnQueue(h, 0, got.data(), &size, nullptr), NAL_SUCCESS) << i;
      got.resize(size);
      ASSERT_EQ(got, frame) << i;
    }
    EXPECT_EQ(queues().LostCqes(f), 0u);
  }
}

// The WQE words: each receive slot names its own buffer and its size; a
// send names its pool buffer and length, word 0 set only for a caller's
// flag bit 3 (always through the confirming transmit).
TEST_F(ElvoTxRx, SendAndReceiveWqeWords) {
  StartMachine(nlohmann::json::object());
  NAL_ADAPTER_HANDLE h = Bring(1);
  const NAL_ELVO_QP_ENTRY* qp = NalElvoRecord(h)->QpTable;
  auto word = [](const void* ring, u32 slot, u32 w) {
    u32 v = 0;
    std::memcpy(&v, static_cast<const u8*>(ring) + slot * 64 + w * 4, 4);
    return v;
  };
  for (u32 slot = 0; slot < 32; ++slot) {
    EXPECT_EQ(word(qp->ReceiveRing, slot, 0), qp->ReceiveBufferSize) << slot;
    EXPECT_EQ(u64{word(qp->ReceiveRing, slot, 3)} << 32 | word(qp->ReceiveRing, slot, 2),
              qp->ReceiveBufferPhysical[slot])
        << slot;
  }
  EXPECT_EQ(qp->ReceiveBufferSize, 4096u);
  const u8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<u8> frame = FrameTo(broadcast, 100, 9);
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(h);
  ASSERT_EQ(NalTransmitDataOnQueueAndConfirm(h, 0, frame.data(), 100, 0, nullptr), NAL_SUCCESS);
  u32 flags = 0;
  ASSERT_EQ(_NalElvoPostSendWqe(h, 0, frame.data(), 60, &flags), NAL_SUCCESS);
  struct Expect {
    u32 slot;
    u32 word0;
    u32 length;
  } sends[] = {{0, 0x80000000u, 100}, {1, 0, 60}};
  for (const Expect& e : sends) {
    SCOPED_TRACE(e.slot);
    EXPECT_EQ(word(qp->SendRing, e.slot, 0), e.word0);
    EXPECT_EQ(word(qp->SendRing, e.slot, 1), e.length);
    EXPECT_EQ(word(qp->SendRing, e.slot, 3), e.length << 16);
    const u64 address = u64{word(qp->SendRing, e.slot, 7)} << 32 | word(qp->SendRing, e.slot, 6);
    bool in_pool = false;
    for (u32 i = 0; i < adapter->TransmitBufferPool.Count; ++i) {
      in_pool = in_pool || adapter->TransmitBufferPool.Entries[i].PhysicalAddress == address;
    }
    EXPECT_TRUE(in_pool);
  }
  EXPECT_EQ(qp->SendNextIndex, 2u);
}

// Without the PHY loopback or a far end the frame goes nowhere: the send
// still completes, and a receive wait finds only that send CQE, fails after
// its attempts and leaves the CQE where it was.
TEST_F(ElvoTxRx, ReceiveWaitFindsOnlySendCqes) {
  StartMachine(nlohmann::json{{"link_partner", false}});
  NAL_ADAPTER_HANDLE h = Bring(0);
  const u8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<u8> frame = FrameTo(broadcast, 64, 1);
  u32 flags = 0x8;
  ASSERT_EQ(_NalElvoPostSendWqe(h, 0, frame.data(), 64, &flags), NAL_SUCCESS);
  EXPECT_EQ(queues().ReceivesPosted(0), 30u) << "the frame reached no port";
  u32 length = 0;
  EXPECT_EQ(_NalElvoCheckReceiveCompletion(h, 16, &length), NAL_INITIALIZATION_FAILED);
  u32 count = 7;
  EXPECT_EQ(NalGetReceiveResourceCountOnQueue(h, 0, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 0u) << "the count is set, not added to";
  EXPECT_EQ(_NalElvoCheckTransmitCompletion(h, 16, FALSE), NAL_SUCCESS)
      << "the send CQE was left in place";
}

// An event entry naming another CQ ends the transmit wait at once, and the
// oldest send's pool buffer is given back all the same.
TEST_F(ElvoTxRx, ForeignEventEndsTheTransmitWait) {
  StartMachine(nlohmann::json{{"link_partner", false}});
  NAL_ADAPTER_HANDLE h = Bring(1);
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(h);
  const u32 free_before = _NalGetFreeTransmitBufferCount(adapter);
  const u8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const u64 own = _NalElvoCqContext(&NalElvoRecord(h)->CqTable[1]);
  // A context no CQ has, and the NIC CQ's own with another high word: all
  // 64 bits name the CQ.
  const u64 foreign[] = {0x1234, own ^ (u64{1} << 32)};
  for (u64 context : foreign) {
    SCOPED_TRACE(context);
    std::vector<u8> frame = FrameTo(broadcast, 64, 2);
    u32 flags = 0x8;
    ASSERT_EQ(_NalElvoPostSendWqe(h, 0, frame.data(), 64, &flags), NAL_SUCCESS);
    EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter), free_before - 1);
    NAL_ELVO_EQ_ENTRY* eq = NalElvoRecord(h)->EventQueueTable;
    const u32 entry[2] = {static_cast<u32>(context), static_cast<u32>(context >> 32) | 0x80000000u};
    std::memcpy(static_cast<u8*>(eq->Ring) + eq->CurrentIndex * 8, entry, 8);
    const u64 t0 = NalGetTimeStamp();
    EXPECT_EQ(_NalElvoCheckTransmitCompletion(h, 18, TRUE), NAL_INITIALIZATION_FAILED);
    const u64 elapsed_ms = (NalGetTimeStamp() - t0) / NalGetTimeStampsPerMillisecond();
    EXPECT_LT(elapsed_ms, 10u) << "no waiting through the attempts";
    EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter), free_before);
    EXPECT_EQ(NalElvoRecord(h)->QpTable->OutstandingSends, 0u);
    // The send CQE stays; answering it keeps the CQ's accounting whole.
    EXPECT_EQ(_NalElvoCheckTransmitCompletion(h, 18, FALSE), NAL_SUCCESS);
  }
}

// With no free pool buffer nothing is posted; a frame larger than a pool
// buffer is refused before anything is taken or copied.
TEST_F(ElvoTxRx, NothingPostedWithoutARoomyBuffer) {
  StartMachine(nlohmann::json::object());
  NAL_ADAPTER_HANDLE h = Bring(0);
  PhyLoopback(h, 0, true);
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(h);
  const u32 buffer_size = adapter->TransmitBufferPool.BufferSize;
  ASSERT_GT(buffer_size, 0u);
  const u8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<u8> big = FrameTo(broadcast, buffer_size + 1, 3);
  const u32 free_before = _NalGetFreeTransmitBufferCount(adapter);
  EXPECT_EQ(NalTransmitDataOnQueueAndConfirm(h, 0, big.data(), buffer_size + 1, 0, nullptr),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter), free_before);

  std::vector<u32> taken;
  for (u32 i = _NalAcquireTransmitBuffer(adapter, 0); i != NAL_TRANSMIT_BUFFER_NONE;
       i = _NalAcquireTransmitBuffer(adapter, 0)) {
    taken.push_back(i);
  }
  std::vector<u8> frame = FrameTo(broadcast, 64, 4);
  EXPECT_EQ(NalTransmitDataOnQueueAndConfirm(h, 0, frame.data(), 64, 0, nullptr),
            NAL_RESOURCE_NOT_AVAILABLE);
  u32 count = 4;
  EXPECT_EQ(NalLoadPackets(h, 0, frame.data(), 64, 64, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(queues().Sent().empty()) << "nothing went out";
  EXPECT_EQ(NalElvoRecord(h)->QpTable->OutstandingSends, 0u);
  for (u32& i : taken) _NalReleaseTransmitBuffer(adapter, &i, 0);
}

// A 64-byte frame received into 60 bytes copies 60 and reposts the slot; a
// receive without a buffer consumes and reposts it without copying.
TEST_F(ElvoTxRx, ReceiveCutsOrDropsAndReposts) {
  StartMachine(nlohmann::json::object());
  NAL_ADAPTER_HANDLE h = Bring(1);
  PhyLoopback(h, 1, true);
  const u8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<u8> frame = FrameTo(broadcast, 64, 5);
  ASSERT_EQ(NalTransmitDataOnQueueAndConfirm(h, 0, frame.data(), 64, 0, nullptr), NAL_SUCCESS);
  EXPECT_EQ(queues().ReceivesPosted(1), 29u);
  std::vector<u8> got(64, 0xEE);
  u32 size = 60;
  ASSERT_EQ(NalReceiveDataOnQueue(h, 0, got.data(), &size, nullptr), NAL_SUCCESS);
  EXPECT_EQ(size, 60u);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 60, frame.begin()));
  EXPECT_EQ(got[60], 0xEE) << "nothing past the caller's size";
  EXPECT_EQ(queues().ReceivesPosted(1), 30u);

  ASSERT_EQ(NalTransmitDataOnQueueAndConfirm(h, 0, frame.data(), 64, 0, nullptr), NAL_SUCCESS);
  u32 pending = 0;
  EXPECT_EQ(NalGetReceiveResourceCountOnQueue(h, 0, &pending), NAL_SUCCESS);
  EXPECT_EQ(pending, 1u);
  EXPECT_EQ(NalReceiveDataOnQueue(h, 0, nullptr, nullptr, nullptr), NAL_SUCCESS);
  EXPECT_EQ(queues().ReceivesPosted(1), 30u);
  EXPECT_EQ(NalGetReceiveResourceCountOnQueue(h, 0, &pending), NAL_SUCCESS);
  EXPECT_EQ(pending, 0u);
}

// A caller's small resource count still gives the send slots a map entry
// each: 40 confirmed sends over a pool of 8 walk every slot.
TEST_F(ElvoTxRx, SmallResourceCountsStillCoverEverySlot) {
  StartMachine(nlohmann::json::object());
  NAL_ADAPTER_HANDLE h = Bring(0);
  PhyLoopback(h, 0, true);
  ASSERT_EQ(NalFreeTransmitResources(h), NAL_SUCCESS);
  ASSERT_EQ(NalAllocateTransmitResources(h, 8, 0), NAL_SUCCESS);
  EXPECT_EQ(_NalHandleToStructurePtr(h)->TransmitBufferPool.Count, 8u);
  EXPECT_GE(NalElvoRecord(h)->QpTable->BufferMapCount, 32u);
  const u8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (u32 i = 0; i < 40; ++i) {
    std::vector<u8> frame = FrameTo(broadcast, 64, static_cast<u8>(i));
    ASSERT_EQ(NalTransmitDataOnQueueAndConfirm(h, 0, frame.data(), 64, 0, nullptr), NAL_SUCCESS)
        << i;
    ASSERT_EQ(NalReceiveDataOnQueue(h, 0, nullptr, nullptr, nullptr), NAL_SUCCESS) << i;
  }
  EXPECT_EQ(_NalGetFreeTransmitBufferCount(_NalHandleToStructurePtr(h)), 8u);
}

// Loading 0xFFFFFFFF packets fills the 32 send slots; transmitting that
// count rings 31 doorbells. 30 receive WQEs were handed over at start, so
// 30 frames are received and the 31st is counted as missed.
TEST_F(ElvoTxRx, BlastLoadAndTransmit) {
  StartMachine(nlohmann::json::object());
  NAL_ADAPTER_HANDLE h = Bring(0);
  PhyLoopback(h, 0, true);
  const u8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<u8> frame = FrameTo(broadcast, 64, 6);
  u32 count = 0xFFFFFFFF;
  ASSERT_EQ(NalLoadPackets(h, 0, frame.data(), 64, 64, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 32u);
  EXPECT_TRUE(queues().Sent().empty()) << "loading rings no doorbell";
  count = 0xFFFFFFFF;
  ASSERT_EQ(NalTransmitPackets(h, 0, nullptr, 0, 0, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 31u);
  EXPECT_EQ(queues().Sent().size(), 31u);
  u32 pending = 0;
  EXPECT_EQ(NalGetReceiveResourceCountOnQueue(h, 0, &pending), NAL_SUCCESS);
  EXPECT_EQ(pending, 30u);
  for (u32 i = 0; i < pending; ++i) {
    EXPECT_EQ(_NalElvoCheckTransmitCompletion(h, 16, TRUE), NAL_SUCCESS) << i;
    EXPECT_EQ(NalReceiveDataOnQueue(h, 0, nullptr, nullptr, nullptr), NAL_SUCCESS) << i;
  }
  EXPECT_EQ(NalUpdatePacketCounters(h, TRUE, TRUE), NAL_SUCCESS);
  const NAL_ELVO_ADAPTER* record = NalElvoRecord(h);
  EXPECT_EQ(record->Statistics[12], 31u);
  EXPECT_EQ(record->Statistics[11], 31u);
  EXPECT_EQ(record->Statistics[10], 1u) << "the frame that found no receive WQE";
}

// A blast straight from a buffer loads the whole ring and rings one
// doorbell fewer than the ring holds.
TEST_F(ElvoTxRx, BlastFromABufferLeavesOneSlot) {
  StartMachine(nlohmann::json::object());
  NAL_ADAPTER_HANDLE h = Bring(0);
  PhyLoopback(h, 0, true);
  const u8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<u8> frame = FrameTo(broadcast, 64, 9);
  u32 count = 0xFFFFFFFF;
  ASSERT_EQ(NalTransmitPackets(h, 0, frame.data(), 64, 64, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 31u);
  EXPECT_EQ(queues().Sent().size(), 31u);
}

// The send WQE of a confirmed transmit: the signalled word 0, the length in
// words 1 and 3 (high half), the pool buffer's address in words 6-7. The
// current receive queue is refused past the one queue.
TEST_F(ElvoTxRx, SendWqeWordsAndQueueBounds) {
  StartMachine(nlohmann::json::object());
  NAL_ADAPTER_HANDLE h = Bring(1);
  PhyLoopback(h, 1, true);
  const u8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<u8> frame = FrameTo(broadcast, 100, 3);
  ASSERT_EQ(NalTransmitDataAndConfirm(h, frame.data(), 100, 500, nullptr), NAL_SUCCESS);
  const NAL_ELVO_QP_ENTRY& qp = NalElvoRecord(h)->QpTable[0];
  const u32 slot = (qp.SendNextIndex + qp.SendRingSize - 1) % qp.SendRingSize;
  u32 wqe[16] = {};
  std::memcpy(wqe, static_cast<const u8*>(qp.SendRing) + slot * 64, sizeof(wqe));
  EXPECT_EQ(wqe[0], 0x80000000u);
  EXPECT_EQ(wqe[1], 100u);
  EXPECT_EQ(wqe[3], 100u << 16);
  // The address names one of the pool's buffers (given back by now).
  const u64 address = static_cast<u64>(wqe[7]) << 32 | wqe[6];
  const NAL_TRANSMIT_BUFFER_POOL& pool = _NalHandleToStructurePtr(h)->TransmitBufferPool;
  bool named = false;
  for (u32 i = 0; i < pool.Count; i++) named = named || pool.Entries[i].PhysicalAddress == address;
  EXPECT_TRUE(named);
  EXPECT_EQ(_NalElvoSetCurrentRxQueue(h, 1), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_NalElvoSetCurrentTxQueue(h, 1), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalElvoSetCurrentRxQueue(h, 0), NAL_SUCCESS);
}

// Each distinct packet of a loaded buffer gets a pool buffer of its own, so
// the frames go out as the buffer holds them, not as copies of the last.
TEST_F(ElvoTxRx, LoadedPacketsKeepTheirOwnBytes) {
  StartMachine(nlohmann::json::object());
  NAL_ADAPTER_HANDLE h = Bring(1);
  PhyLoopback(h, 1, true);
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(h);
  const u8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<u8> packets;
  for (u8 k = 0; k < 4; ++k) {
    std::vector<u8> p = FrameTo(broadcast, 64, static_cast<u8>(0x10 * (k + 1)));
    packets.insert(packets.end(), p.begin(), p.end());
  }
  const u32 free_before = _NalGetFreeTransmitBufferCount(adapter);
  u32 count = 8;
  ASSERT_EQ(NalLoadPackets(h, 0, packets.data(), 256, 64, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter), free_before - 4);
  ASSERT_EQ(NalTransmitPackets(h, 0, nullptr, 0, 0, &count), NAL_SUCCESS);
  const auto sent = queues().Sent();
  ASSERT_EQ(sent.size(), 8u);
  for (u32 i = 0; i < 8; ++i) {
    const std::vector<u8> want(packets.begin() + 64 * (i % 4), packets.begin() + 64 * (i % 4 + 1));
    EXPECT_EQ(sent[i].bytes, want) << i;
  }
}

// Every statistics register lands in its counter and in the totals; the
// registers clear on reading. Clearing reads all but 0x2174 and 0x2178.
TEST_F(ElvoTxRx, StatisticsRegistersAndTotals) {
  StartMachine(nlohmann::json::object());
  ASSERT_EQ(Open(kFullAccess, 1), NAL_SUCCESS);
  NAL_ADAPTER_HANDLE h = handle();
  struct Row {
    u32 reg;
    u32 counter;
    int total;  // 11 received, 12 transmitted, -1 none
    bool high;  // the upper word of a 64-bit pair
  } rows[] = {
      {0x2180, 0, 11, false}, {0x2184, 1, 11, false}, {0x2144, 2, 11, false},
      {0x2148, 2, 11, true},  {0x214C, 3, -1, false}, {0x2150, 4, -1, false},
      {0x213C, 5, -1, false}, {0x2140, 5, -1, true},  {0x2174, 6, -1, false},
      {0x217C, 7, 11, false}, {0x2178, 8, -1, false}, {0x2154, 9, 11, false},
      {0x2188, 10, 11, false}, {0x2108, 14, 12, false}, {0x210C, 14, 12, true},
      {0x2138, 15, 12, false}, {0x2118, 18, 12, false}, {0x2100, 13, -1, false},
      {0x2104, 13, -1, true},  {0x2114, 16, -1, false}, {0x2110, 17, -1, false},
  };
  const u32 p = 0x200;
  std::array<u64, NAL_ELVO_STATISTICS_COUNT> want{};
  u32 value = 3;
  for (const Row& r : rows) {
    model().registers().Poke(sim::elvo::IndexedAt(r.reg + p), value);
    const u64 v = r.high ? u64{value} << 32 : value;
    want[r.counter] += v;
    if (r.total >= 0) want[static_cast<u32>(r.total)] += v;
    value += 2;
  }
  std::array<u8, 152> small{};
  EXPECT_EQ(NalGetAdapterStatistics(h, small.data(), 151), NAL_NOT_ENOUGH_SPACE);
  EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](u8 b) { return b == 0; }));
  std::array<u64, NAL_ELVO_STATISTICS_COUNT> got{};
  ASSERT_EQ(NalGetAdapterStatistics(h, reinterpret_cast<u8*>(got.data()), 152), NAL_SUCCESS);
  EXPECT_EQ(got, want);
  for (const Row& r : rows) {
    EXPECT_EQ(model().ReadIndexed(r.reg + p), 0u) << std::hex << r.reg;
  }

  for (const Row& r : rows) model().registers().Poke(sim::elvo::IndexedAt(r.reg + p), 9);
  ASSERT_EQ(NalClearAdapterStatistics(h), NAL_SUCCESS);
  for (const Row& r : rows) {
    const bool kept = r.reg == 0x2174 || r.reg == 0x2178;
    EXPECT_EQ(model().registers().Peek(sim::elvo::IndexedAt(r.reg + p)), kept ? 9u : 0u)
        << std::hex << r.reg;
  }
  EXPECT_TRUE(std::all_of(std::begin(NalElvoRecord(h)->Statistics),
                          std::end(NalElvoRecord(h)->Statistics), [](u64 v) { return v == 0; }));
}

}  // namespace
}  // namespace elvo_txrx_test
}  // namespace elvomodule
