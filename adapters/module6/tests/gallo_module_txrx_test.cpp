// The Gallo rings and traffic on the simulated endpoint: ring sizes, queue
// selection, disable, transmit modes, frames round the switch loopback in
// pull and push mode, resource counts, blast loads, the receive status word
// and the refusals that keep copies inside their buffers.
#include <cstring>
#include <vector>

#include "gallo_family.h"
#include "gallo_txrx.h"
#include "nalapi.h"
#include "nalapi_gen.h"
#include "nalcodes.h"

namespace gallofamily {
namespace gallo_module_txrx_test {
namespace {

// Sends and receives frames through the simulated endpoint and checks the ring bookkeeping around
// them. StartLoopback opens and starts an adapter and then switches the loopback on, so that
// RoundTrip can send on transmit queue 0 and take the same frame from receive queue 0. Tx and Rx
// expose the private queue records, which tests compare with the tail registers, the shared
// transmit buffer pool and the DMA arena. The status tests bypass sending: they write a finished
// descriptor into the receive ring and let the ordinary receive call interpret it.
class GalloTxRxTest : public GalloTest {
 protected:
  // A started PF in switch loopback.
  void StartLoopback(nlohmann::json params = nlohmann::json::object()) {
    // Parameters pass straight to the simulated machine. The adapter is started before the link
    // reset, so the queues already run when the loopback is switched on.
    OpenPf(params);
    ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
    NAL_LINK_SETTINGS s = adapter()->LinkSettings;
    s.LoopbackMode = 6;
    ASSERT_EQ(NalResetLink(handle(), &s, nullptr), NAL_SUCCESS);
  }
  static std::vector<u8> Frame(u32 size, u8 seed) {
    std::vector<u8> f(size);
    // The step of 7 is odd, so the byte values repeat only after 256 bytes, and a frame copied
    // from a shifted position would not compare equal.
    for (u32 i = 0; i < size; i++) f[i] = static_cast<u8>(seed + i * 7);
    for (u32 i = 0; i < 6; i++) f[i] = 0xFF;  // broadcast destination
    // Bytes 12 and 13 are written without a check, so the size must be at least 14.
    f[12] = 0x88;
    f[13] = 0xB5;  // a local ethertype
    return f;
  }
  // Sends a frame on queue 0 and takes it back from receive queue 0.
  void RoundTrip(u32 size, u8 seed) {
    std::vector<u8> out = Frame(size, seed);
    ASSERT_EQ(NalTransmitDataOnQueue(handle(), 0, out.data(), size, nullptr), NAL_SUCCESS);
    std::vector<u8> in(16384);
    // On entry this is the room in the buffer, on return the length of the frame. 16384 is above
    // the adapter's largest packet size of 15360, so the copy is not cut short.
    u32 got = static_cast<u32>(in.size());
    u32 status = 0;
    ASSERT_EQ(NalReceiveDataAndDescriptorOnQueue(handle(), 0, in.data(), &got, &status, nullptr),
              NAL_SUCCESS);
    EXPECT_EQ(got, size);
    // Bit 0 of the status word means that the frame's last part has arrived.
    EXPECT_EQ(status & 1, 1u);
    EXPECT_EQ(std::memcmp(in.data(), out.data(), size), 0);
  }
  NAL_GALLO_QUEUE& Tx(u32 q) { return gallo()->TxQueues[q]; }
  NAL_GALLO_QUEUE& Rx(u32 q) { return gallo()->RxQueues[q]; }
};

TEST_F(GalloTxRxTest, RingsAreRoundedToEightAndOnlyReceiveQueueZeroStartsWithARing) {
  OpenPf();
  ASSERT_EQ(_NalGalloAllocateTransmitResourcesPerQueue(handle(), 30, 3), NAL_SUCCESS);
  // 30 is rounded up to the next multiple of 8, which is 32.
  EXPECT_EQ(Tx(3).DescriptorCount, 32u);
  for (u32 i = 0; i < 32; i++) EXPECT_EQ(Tx(3).BufferIndexTable[i], NAL_RING_BUFFER_NONE);
  // No head write-back area is allocated, which matches the refusal of that counting method in a
  // later test.
  EXPECT_EQ(Tx(3).HeadWriteBackVirtualAddress, nullptr);

  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(Tx(0).DescriptorCount, 32u);
  EXPECT_EQ(Rx(0).DescriptorCount, 128u);
  EXPECT_EQ(Rx(5).RingVirtualAddress, nullptr);
  EXPECT_EQ(adapter()->TransmitBufferPool.Count, 128u);

  // Selecting a receive queue that has no ring is what creates the ring and enables the queue.
  ASSERT_EQ(NalSetCurrentRxQueue(handle(), 5), NAL_SUCCESS);
  EXPECT_EQ(Rx(5).DescriptorCount, 128u);
  EXPECT_EQ(Rx(5).DescriptorType, 1u);
  EXPECT_TRUE(NalIsQueueEnabled(handle(), 5, FALSE));
  // The tail stops one short of the 128 descriptors, so that a full ring can be told from an empty
  // one.
  EXPECT_EQ(Peek(sim::gallo::RxReg(5, sim::gallo::kTail)), 127u);
  // The length register counts bytes: 128 descriptors of 32 bytes are 4096.
  EXPECT_EQ(Peek(sim::gallo::RxReg(5, sim::gallo::kLength)), 128u * 32);
  u32 size = 0;
  EXPECT_EQ(NalGetReceiveDescriptorRingSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, 128u);

  // Queue numbers past the queues are refused and change nothing.
  EXPECT_EQ(NalSetCurrentTxQueue(handle(), 128), NAL_INVALID_PARAMETER);
  // Called through the table to reach the module's own range check, which answers with a different
  // code from the transmit call above.
  EXPECT_EQ(adapter()->NalInterface.SetCurrentRxQueue(handle(), 128), NAL_INVALID_ADAPTER_HANDLE);
  // The refused number must not have replaced the earlier selection.
  EXPECT_EQ(NalGetCurrentRxQueue(handle()), 5u);
}

TEST_F(GalloTxRxTest, AnArenaThatRunsOutGivesTheQueueItsResourcesBack) {
  OpenPf();
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  sim::DmaArena& dma = model().machine()->dma();
  // Taken after start, so that any difference later comes from the failed selection alone.
  const uint64_t before = dma.BytesInUse();
  dma.FailAfter(40);  // the ring and some of the 128 buffers
  EXPECT_EQ(NalSetCurrentRxQueue(handle(), 9), NAL_RESOURCE_ALLOCATION_FAILED);
  dma.ClearFaults();
  // The ring and the buffers obtained before the failure must all go back, and the pointers
  // checked below must be cleared, or a later selection would take the queue for a complete one.
  EXPECT_EQ(dma.BytesInUse(), before);
  EXPECT_EQ(Rx(9).RingVirtualAddress, nullptr);
  EXPECT_EQ(Rx(9).BufferVirtualAddresses, nullptr);
  // Selected again with memory to spare, it gets its ring.
  EXPECT_EQ(NalSetCurrentRxQueue(handle(), 9), NAL_SUCCESS);
}

TEST_F(GalloTxRxTest, ADisableThatNeverTakesIsReported) {
  OpenPf();
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  // Valid queue numbers run from 0 to 127, so 128 is the first one refused.
  EXPECT_EQ(_NalGalloDisableQueue(handle(), 128, TRUE), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalGalloDisableQueue(handle(), 1, TRUE), NAL_SUCCESS);
  EXPECT_EQ(_NalGalloDisableQueue(handle(), 1, TRUE), NAL_SUCCESS);  // already off
  model().faults().Set("queue.enable_never_clears");
  const u64 start = NowNs();
  EXPECT_EQ(_NalGalloDisableQueue(handle(), 2, TRUE), NAL_QUEUE_DISABLE_FAILED);
  EXPECT_EQ(NalDisableRxQueue(handle(), 0), NAL_QUEUE_DISABLE_FAILED);
  // Two failed disables at 21 reads and 5 ms each make at least 210 ms. A shorter time would mean
  // that the wait gave up early.
  EXPECT_GE(NowNs() - start, 2u * 21 * 5'000'000);  // 21 reads 5 ms apart, each
  model().faults().Clear("queue.enable_never_clears");
}

TEST_F(GalloTxRxTest, ChangingAQueuesTransmitModeDisablesItUntilItIsSelectedAgain) {
  OpenPf();
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(_NalGalloGetTxModeOnQueue(handle(), 4), 0u);
  // Setting the mode a queue has already touches nothing.
  ASSERT_EQ(_NalGalloSetTxModeOnQueue(handle(), 4, 0), NAL_SUCCESS);
  EXPECT_TRUE(NalIsQueueEnabled(handle(), 4, TRUE));
  // A real change of mode disables the queue first and leaves it off, so a caller has to select
  // the queue again before using it.
  ASSERT_EQ(_NalGalloSetTxModeOnQueue(handle(), 4, 1), NAL_SUCCESS);
  EXPECT_EQ(_NalGalloGetTxModeOnQueue(handle(), 4), 1u);
  EXPECT_FALSE(NalIsQueueEnabled(handle(), 4, TRUE));
  // Selecting the queue enables it and keeps the new mode instead of returning to the adapter's.
  ASSERT_EQ(NalSetCurrentTxQueue(handle(), 4), NAL_SUCCESS);
  EXPECT_TRUE(NalIsQueueEnabled(handle(), 4, TRUE));
  EXPECT_EQ(_NalGalloGetTxModeOnQueue(handle(), 4), 1u);
  // The adapter's mode changes no queue; start brings them all to it.
  ASSERT_EQ(NalSetTxMode(handle(), 1), NAL_SUCCESS);
  EXPECT_EQ(_NalGalloGetTxModeOnQueue(handle(), 0), 0u);
  // Reset includes a start, which applies the adapter's mode to queue 0 as well as queue 127.
  ASSERT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(_NalGalloGetTxModeOnQueue(handle(), 0), 1u);
  EXPECT_EQ(_NalGalloGetTxModeOnQueue(handle(), 127), 1u);
  EXPECT_EQ(NalGetTxMode(handle()), 1u);
}

TEST_F(GalloTxRxTest, FramesGoRoundTheSwitchLoopbackInPullAndPushMode) {
  for (u32 mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    StartLoopback();
    ASSERT_EQ(NalSetTxMode(handle(), mode), NAL_SUCCESS);
    // The order matters: changing the mode leaves queues disabled, so queue 0 has to be selected
    // afterwards before frames can pass.
    ASSERT_EQ(_NalGalloSetTxModeInAllQueues(handle(), mode), NAL_SUCCESS);
    ASSERT_EQ(NalSetCurrentTxQueue(handle(), 0), NAL_SUCCESS);
    // More frames than either ring holds, of several sizes.
    for (u32 i = 0; i < 300; i++) RoundTrip(60 + (i * 37) % 1500, static_cast<u8>(i));
    u32 status = 0;
    u32 size = 64;
    u8 buffer[64];
    // After 300 frames sent and 300 received, nothing may be left. A remaining frame would mean a
    // duplicate or a descriptor examined twice.
    EXPECT_EQ(NalReceiveDataAndDescriptorOnQueue(handle(), 0, buffer, &size, &status, nullptr),
              NAL_RESOURCE_NOT_AVAILABLE);
    CloseMachine();
  }
}

// The insert-tag option puts the caller's tag into the descriptor; the
// switch reports it with the frame, which arrives as it was sent.
TEST_F(GalloTxRxTest, TheTagOptionReachesTheReceiveStatusWord) {
  StartLoopback();
  for (u32 tag : {0x0123u, 0xE00Au, 0u}) {
    SCOPED_TRACE(tag);
    std::vector<u8> out = Frame(100, static_cast<u8>(tag));
    // The tag goes into the upper 16 bits and 0x4 asks for its insertion: 0x0123 gives 0x01230005.
    // A tag of 0 sends without that request.
    u32 options = tag != 0 ? (tag << 16 | 0x4 | 0x1) : 0x1;
    ASSERT_EQ(NalTransmitDataOnQueue(handle(), 0, out.data(), 100, &options), NAL_SUCCESS);
    std::vector<u8> in(16384);
    u32 got = static_cast<u32>(in.size());
    u32 status = 0;
    ASSERT_EQ(NalReceiveDataAndDescriptorOnQueue(handle(), 0, in.data(), &got, &status, nullptr),
              NAL_SUCCESS);
    // The upper half of the status word carries the tag, and is 0 for the frame sent without one.
    EXPECT_EQ(status >> 16, tag);
    ASSERT_EQ(got, 100u);
    EXPECT_EQ(std::memcmp(in.data(), out.data(), 100), 0);
  }
}

TEST_F(GalloTxRxTest, WithoutSwitchLoopbackFramesGoToTheWire) {
  OpenPf();
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  std::vector<u8> out = Frame(100, 3);
  // The confirming variant is used because the wire is inspected straight afterwards, so the frame
  // has to be gone from the ring by then.
  ASSERT_EQ(NalTransmitDataOnQueueAndConfirm(handle(), 0, out.data(), 100, 1000, nullptr),
            NAL_SUCCESS);
  const auto wire = model().WireFrames();
  ASSERT_EQ(wire.size(), 1u);
  EXPECT_EQ(wire[0], out);
  u32 size = 128;
  u8 buffer[128];
  EXPECT_EQ(NalReceiveDataAndDescriptorOnQueue(handle(), 0, buffer, &size, nullptr, nullptr),
            NAL_RESOURCE_NOT_AVAILABLE);
}

TEST_F(GalloTxRxTest, AFrameLargerThanAPoolBufferIsRefusedBeforeAnythingIsQueued) {
  StartLoopback();
  const u32 buffer = adapter()->TransmitBufferPool.BufferSize;
  // One byte more than a pool buffer holds, the smallest size that has to be refused.
  std::vector<u8> big(buffer + 1, 0x5A);
  const u32 tail = Peek(sim::gallo::TxReg(0, sim::gallo::kTail));
  const u32 free = _NalGetFreeTransmitBufferCount(adapter());
  EXPECT_EQ(NalTransmitDataOnQueue(handle(), 0, big.data(), buffer + 1, nullptr),
            NAL_INVALID_PARAMETER);
  // The tail register, the free buffer count and the software index must all be unchanged. A
  // buffer taken before the size check would be lost to the pool.
  EXPECT_EQ(Peek(sim::gallo::TxReg(0, sim::gallo::kTail)), tail);
  EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), free);
  EXPECT_EQ(Tx(0).NextToUse, tail);
  u32 count = 4;
  // Loading copies into the same pool buffers by another path, so it needs the same limit.
  EXPECT_EQ(adapter()->NalInterface.LoadPackets(handle(), 0, big.data(), buffer + 1, buffer + 1,
                                                &count),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), free);
}

TEST_F(GalloTxRxTest, ResourceCountMethodsAgreeAndHeadWriteBackIsNotOffered) {
  StartLoopback();
  // The value is a bit mask, not a method number.
  EXPECT_EQ(NalGetSupportedResourceCalculationMethods(handle(), TRUE), 3u);
  EXPECT_EQ(NalGetSupportedResourceCalculationMethods(handle(), FALSE), 3u);
  EXPECT_EQ(NalSetResourceCalculationMethod(handle(), 4, TRUE), NAL_INVALID_PARAMETER);
  // Method 3 is the head write-back, known but not offered; the 4 above is past the methods
  // altogether.
  EXPECT_EQ(NalSetResourceCalculationMethod(handle(), 3, TRUE), NAL_INVALID_PARAMETER);
  for (u32 method : {0u, 1u, 2u}) {
    SCOPED_TRACE(method);
    ASSERT_EQ(NalSetResourceCalculationMethod(handle(), method, TRUE), NAL_SUCCESS);
    // 40 frames are more than the 32 descriptors, so the ring wraps and the count has to stay
    // right across the wrap.
    for (u32 i = 0; i < 40; i++) RoundTrip(64, static_cast<u8>(i));
    u32 free = 0;
    ASSERT_EQ(NalGetTransmitDescriptorCountOnQueue(handle(), 0, &free), NAL_SUCCESS);
    // One of the 32 descriptors always stays unused, so an idle queue has 31 free.
    EXPECT_EQ(free, 31u);
    // Every completed frame gave its pool buffer back.
    EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), adapter()->TransmitBufferPool.Count);
  }
  ASSERT_EQ(NalSetResourceCalculationMethod(handle(), 2, FALSE), NAL_SUCCESS);
  u32 ready = 99;
  EXPECT_EQ(NalGetReceiveResourceCountOnQueue(handle(), 0, &ready), NAL_SUCCESS);
}

TEST_F(GalloTxRxTest, ABlastLoadReusesItsPacketsWithReferences) {
  StartLoopback();
  std::vector<u8> packets;
  for (u8 p = 0; p < 3; p++) {
    const std::vector<u8> f = Frame(128, static_cast<u8>(p * 50));
    packets.insert(packets.end(), f.begin(), f.end());
  }
  // Eight frames are asked for but only three packets supplied, so they are used in turn: 0, 1, 2,
  // 0, 1, 2, 0, 1.
  u32 count = 8;
  ASSERT_EQ(NalLoadPackets(handle(), 0, packets.data(), 3 * 128, 128, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 8u);
  const u32 first = Tx(0).NextToUse;
  u32 seen[3] = {};
  for (u32 i = 0; i < 8; i++) {
    const u32 index = Tx(0).BufferIndexTable[(first + i) % Tx(0).DescriptorCount];
    // Slot i must name the same buffer as slot i % 3: slot 5 shares the buffer of slot 2. The
    // index is reduced by the ring size because loading may begin near the end.
    EXPECT_EQ(index, Tx(0).BufferIndexTable[(first + i % 3) % Tx(0).DescriptorCount]) << i;
    seen[i % 3] = index;
  }
  const NAL_TRANSMIT_BUFFER_ENTRY* e = adapter()->TransmitBufferPool.Entries;
  // A buffer counts one reference for each slot that uses it. Eight slots over three packets give
  // 3, 3 and 2, and a buffer may return to the pool only when its last reference is gone.
  EXPECT_EQ(e[seen[0]].ReferenceCount, 3u);
  EXPECT_EQ(e[seen[1]].ReferenceCount, 3u);
  EXPECT_EQ(e[seen[2]].ReferenceCount, 2u);

  u32 send = 8;
  // No data is passed, since the packets are already in the ring; this call only hands them to the
  // hardware.
  ASSERT_EQ(NalTransmitPackets(handle(), 0, nullptr, 0, 128, &send), NAL_SUCCESS);
  for (u32 i = 0; i < send; i++) {
    std::vector<u8> in(2048);
    u32 size = static_cast<u32>(in.size());
    ASSERT_EQ(NalReceiveDataAndDescriptorOnQueue(handle(), 0, in.data(), &size, nullptr, nullptr),
              NAL_SUCCESS);
    ASSERT_EQ(size, 128u);
    // Frames have to arrive in ring order, so frame i carries packet i % 3.
    EXPECT_EQ(std::memcmp(in.data(), packets.data() + (i % 3) * 128, 128), 0) << i;
  }
}

// A receive descriptor written back by hand into receive queue 0's ring.
struct WriteBack {
  u8 type = 0;
  u16 header = 0;
  u32 hash = 0;
  u16 status = 0;
  u16 length = 0;
  u16 vlan = 0;
};

class GalloRxStatusTest : public GalloTxRxTest {
 protected:
  void Put(const WriteBack& w) {
    NAL_GALLO_QUEUE& q = Rx(0);
    // The slot is the one that the receive call examines next, so a descriptor has to be put there
    // just before each receive. Descriptors are 32 bytes.
    u8* d = static_cast<u8*>(q.RingVirtualAddress) + q.NextToExamine * 32;
    // Clearing first removes what an earlier case left in the bytes that are not written below.
    std::memset(d, 0, 32);
    d[0] = w.type;
    std::memcpy(d + 2, &w.header, 2);
    std::memcpy(d + 4, &w.hash, 4);
    std::memcpy(d + 8, &w.status, 2);
    std::memcpy(d + 12, &w.length, 2);
    std::memcpy(d + 14, &w.vlan, 2);
  }
};

TEST_F(GalloRxStatusTest, EachStatusBitReachesTheStatusWord) {
  OpenPf();
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  struct Case {
    WriteBack w;
    u32 word;
    u32 hash;
  } cases[] = {
      {{0, 0, 0, 0x1, 64, 0}, 0, 0},                     // no end of packet
      {{0, 0, 0, 0x3, 64, 0}, 1, 0},
      {{0, 0, 0, 0x3 | 1u << 13, 64, 0}, 0x100001, 0},
      {{0, 0, 0, 0x3 | 1u << 10, 64, 0}, 0x400001, 0},
      {{0, 0, 0, 0x3 | 1u << 15, 64, 0}, 0x41, 0},
      {{0, 0, 0, 0x3 | 1u << 12, 64, 0}, 0x41, 0},
      {{0, 0, 0, 0x3 | 1u << 14, 64, 0}, 0x21, 0},
      {{0, 0, 0, 0x3 | 1u << 11, 64, 0}, 0x21, 0},
      {{2, 0, 0xCAFEF00D, 0x3, 64, 0}, 1 + (2u << 23), 0xCAFEF00D},
      {{0, 0, 0, 0x3, 64, 0x0123}, 0x01230001, 0},
  };
  // Bit 0 of the status marks the descriptor as done and bit 1 as the end of a packet. With 0x1
  // alone the call succeeds but the word stays 0. Bits 15 and 12 both lead to 0x40, and bits 14
  // and 11 both to 0x20, while the tag fills the upper half.
  for (const Case& c : cases) {
    // Cleared so that a hash kept from an earlier case cannot be mistaken for this one's.
    adapter()->LastReceiveHash = 0;
    Put(c.w);
    u32 word = 0xFFFFFFFF;
    u8 descriptor[32] = {};
    // Buffer and size may both be null: the descriptor is still consumed and its status reported.
    ASSERT_EQ(NalReceiveDataAndDescriptorOnQueue(handle(), 0, nullptr, nullptr, &word, descriptor),
              NAL_SUCCESS);
    EXPECT_EQ(word, c.word) << std::hex << c.w.status;
    EXPECT_EQ(adapter()->LastReceiveHash, c.hash);
    // The caller's copy must be the raw descriptor; its bytes 8 and 9 rebuild the status as
    // written, low byte first.
    EXPECT_EQ(descriptor[8] | descriptor[9] << 8, c.w.status);
  }
}

TEST_F(GalloRxStatusTest, CopiesStopAtTheCallersBuffer) {
  OpenPf();
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  struct Case {
    u16 header, length;
    u32 buffer, copied;
  } cases[] = {
      {0, 1600, 1000, 1000},
      {0, 800, 1000, 800},
      {static_cast<u16>(0x8000 | 100 << 5), 1600, 1000, 100},   // small packet: header length
      {static_cast<u16>(0x8000 | 1000 << 5), 1600, 64, 64},     // capped at the buffer
  };
  // With bit 15 of the header field set, the length comes from bits 5 upward: 0x8000 | 100 << 5
  // gives 100 bytes, whatever the 1600 in the length field says. Either length is then limited to
  // the caller's buffer, so 1000 becomes 64 in the last case.
  for (const Case& c : cases) {
    Put({0, c.header, 0, 0x3, c.length, 0});
    // Sixteen guard bytes follow the size announced to the call; the loop below finds any write
    // beyond it.
    std::vector<u8> in(c.buffer + 16, 0xEE);
    u32 size = c.buffer;
    ASSERT_EQ(NalReceiveDataAndDescriptorOnQueue(handle(), 0, in.data(), &size, nullptr, nullptr),
              NAL_SUCCESS);
    EXPECT_EQ(size, c.copied);
    for (u32 i = c.buffer; i < in.size(); i++) ASSERT_EQ(in[i], 0xEE) << i;
  }
}

TEST_F(GalloTxRxTest, QueueRecordCopiesHandOutTheFixedLayout) {
  OpenPf();
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  // The record is 64 bytes, and the 8 after it are guard bytes that must keep the 0xAB pattern.
  u8 record[64 + 8];
  std::memset(record, 0xAB, sizeof(record));
  ASSERT_EQ(NalGetTransmitQueueInfoOnQueue(handle(), 2, record), NAL_SUCCESS);
  NAL_GALLO_QUEUE_INFO info;
  std::memcpy(&info, record, sizeof(info));
  EXPECT_EQ(info.RingPhysicalAddress, Tx(2).RingPhysicalAddress);
  EXPECT_EQ(info.DescriptorCount, 32u);
  EXPECT_EQ(info.TailRegister, NalGalloTxRegister(2, 5));
  EXPECT_EQ(info.HasRing, 1u);
  for (u32 i = 64; i < sizeof(record); i++) EXPECT_EQ(record[i], 0xAB);
  EXPECT_EQ(NalGetReceiveQueueInfoOnQueue(handle(), 128, record), NAL_INVALID_PARAMETER);
}

TEST_F(GalloTxRxTest, PushModeStopsAtTheLastWindowSlot) {
  OpenPf();
  // Queue 6 with a ring of 264 descriptors; start keeps it.
  ASSERT_EQ(_NalGalloAllocateTransmitResourcesPerQueue(handle(), 264, 6), NAL_SUCCESS);
  // The mode is set before start, because start is what brings the queues to it.
  ASSERT_EQ(NalSetTxMode(handle(), 1), NAL_SUCCESS);
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(Tx(6).DescriptorCount, 264u);
  EXPECT_EQ(_NalGalloGetTxModeOnQueue(handle(), 6), 1u);
  std::vector<u8> f = Frame(64, 1);
  // The window holds slots 0 to 255, so 256 frames fit although the ring has 264 descriptors.
  for (u32 i = 0; i < 256; i++) {
    ASSERT_EQ(NalTransmitDataOnQueue(handle(), 6, f.data(), 64, nullptr), NAL_SUCCESS) << i;
  }
  const u32 free = _NalGetFreeTransmitBufferCount(adapter());
  // Slot 256 has no place in the window, so the frame is refused even with ring slots left.
  EXPECT_EQ(NalTransmitDataOnQueue(handle(), 6, f.data(), 64, nullptr), NAL_INVALID_PARAMETER);
  // The refusal must neither keep a pool buffer nor move the index, which stays at 256.
  EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), free);
  EXPECT_EQ(Tx(6).NextToUse, 256u);
}

}  // namespace
}  // namespace gallo_module_txrx_test
}  // namespace gallofamily
