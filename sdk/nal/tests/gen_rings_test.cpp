// The shared ring resources and the VF adapter steps, with a layout no built
// family has (32-byte descriptors) and the DMA arena's failures at every
// allocation; the mailbox frame and the parent's window with recording
// callbacks and slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core_fixture.h"
#include "nal_test_support.h"
#include "nalcodes.h"
#include "nalqueues.h"
#include "nalvfadapter.h"
#include "sim/dma.h"

namespace gen_rings_test {
namespace {

using coretest::MachineAdapter;

// Plays the part of a family's transmit queue record. NalTxRingFieldsOf gives the shared routines
// access to these fields, so the tests read the results straight from here.
struct TxRecord {
  u64 RingPhysicalAddress;
  void* RingVirtualAddress;
  u32 DescriptorCount;
  u64 HeadWriteBackPhysicalAddress;
  u32* HeadWriteBackVirtualAddress;
  u32* BufferIndexTable;
};

// The shadow is passed to NalRxRingFieldsOf separately from the record. The two address arrays run
// in parallel: entry i of each describes the same buffer, and BufferCount bounds both.
struct RxRecord {
  u64 RingPhysicalAddress;
  void* RingVirtualAddress;
  void* Shadow;
  u32 DescriptorCount;
  u64* BufferPhysicalAddresses;
  void** BufferVirtualAddresses;
  u32 BufferCount;
};

using Writes = std::vector<std::pair<u32, u32>>;
// Register writes in the order they were made, shared by both fixtures in this file. Comparing the
// whole vector checks order and number as well as values.
Writes g_writes;

void RecordWrite(NAL_ADAPTER_HANDLE, u32 Offset, u32 Value) {
  g_writes.emplace_back(Offset, Value);
}

constexpr u32 kDescriptorSize = 32;
// The values are the descriptor size, the ring's alignment, the default receive count for queues
// other than 0, and the routine that performs register writes.
constexpr NAL_RING_LAYOUT kLayout = {kDescriptorSize, 4096, 24, RecordWrite};
// In order: ring base low and high, ring length in bytes, two registers that are set to 0, and the
// head word's address low and high.
constexpr NAL_RING_REGISTERS kRegisters = {0x100, 0x104, 0x108, 0x110, 0x118, 0x138, 0x13C};

class RingsTest : public naltest::NalTest {
 protected:
  void SetUp() override {
    naltest::NalTest::SetUp();
    m_ = std::make_unique<MachineAdapter>();
    // The pool routines work under this lock, so it must be ready before the first of them runs.
    NalInitializeSpinLock(&adapter()->TransmitBufferPool.Lock);
    g_writes.clear();
    // Taken once the machine exists, so blocks that the adapter itself holds do not count as
    // leaks.
    baseline_ = dma().BlocksInUse();
  }
  void TearDown() override {
    // These calls run even when a test has already freed its rings or never had any, so each free
    // routine must accept an empty record. The leak check follows them and has to come before
    // m_.reset(), because the arena belongs to the machine.
    _NalFreeTxRing(handle(), NalTxRingFieldsOf(tx_));
    _NalFreeRxRing(handle(), NalRxRingFieldsOf(rx_, rx_.Shadow));
    _NalFreeTransmitBuffers(adapter());
    EXPECT_EQ(dma().BlocksInUse(), baseline_);
    m_.reset();
    naltest::NalTest::TearDown();
  }
  NAL_ADAPTER_HANDLE handle() { return m_->handle(); }
  NAL_ADAPTER_STRUCTURE* adapter() { return _NalHandleToStructurePtr(handle()); }
  sim::DmaArena& dma() { return m_->machine().dma(); }
  NAL_STATUS AllocateTx(u32 Count, BOOLEAN HeadWriteBack) {
    return _NalAllocateTxRing(handle(), kLayout, NalTxRingFieldsOf(tx_), Count, HeadWriteBack);
  }
  NAL_STATUS AllocateRx(u32 Count) {
    return _NalAllocateRxRing(handle(), kLayout, NalRxRingFieldsOf(rx_, rx_.Shadow), Count);
  }
  // This is the state after a free and after a failed allocation alike. Null pointers are what
  // make a second free harmless and let a later allocation start afresh.
  void ExpectTxEmpty() {
    EXPECT_EQ(tx_.RingVirtualAddress, nullptr);
    EXPECT_EQ(tx_.RingPhysicalAddress, 0u);
    EXPECT_EQ(tx_.HeadWriteBackVirtualAddress, nullptr);
    EXPECT_EQ(tx_.BufferIndexTable, nullptr);
    EXPECT_EQ(dma().BlocksInUse(), baseline_);
  }
  // BufferCount must drop to 0 together with the arrays, or a loop bounded by it would walk memory
  // that is gone.
  void ExpectRxEmpty() {
    EXPECT_EQ(rx_.RingVirtualAddress, nullptr);
    EXPECT_EQ(rx_.Shadow, nullptr);
    EXPECT_EQ(rx_.BufferPhysicalAddresses, nullptr);
    EXPECT_EQ(rx_.BufferVirtualAddresses, nullptr);
    EXPECT_EQ(rx_.BufferCount, 0u);
    EXPECT_EQ(dma().BlocksInUse(), baseline_);
  }

  std::unique_ptr<MachineAdapter> m_;
  size_t baseline_ = 0;
  TxRecord tx_ = {};
  RxRecord rx_ = {};
};

// A count of 0 or 0xFFFFFFFF asks for the default of 64. Other counts are rounded up to a multiple
// of 8: 1 becomes 8, 9 becomes 16, and 24 stays.
TEST_F(RingsTest, TransmitRingFollowsTheLayoutAndTheAskedCount) {
  struct Case {
    u32 asked;
    BOOLEAN head_write_back;
    u32 descriptors;
  };
  for (const Case c : {Case{0, TRUE, 64}, Case{0xFFFFFFFF, FALSE, 64}, Case{1, TRUE, 8},
                       Case{9, FALSE, 16}, Case{24, TRUE, 24}}) {
    SCOPED_TRACE(c.asked);
    const u64 bytes_before = dma().BytesInUse();
    ASSERT_EQ(AllocateTx(c.asked, c.head_write_back), NAL_SUCCESS);
    EXPECT_EQ(tx_.DescriptorCount, c.descriptors);
    // The ring (and a head word of a few bytes).
    const u64 ring_bytes = u64{c.descriptors} * kDescriptorSize;
    EXPECT_GE(dma().BytesInUse() - bytes_before, ring_bytes);
    // The slack of 64 bytes is granted only when a head word was asked for. For 24 descriptors the
    // ring takes 24 * 32 = 768 bytes, so at most 832 may be in use; without the word the size must
    // match exactly.
    EXPECT_LE(dma().BytesInUse() - bytes_before, ring_bytes + (c.head_write_back ? 64 : 0));
    EXPECT_EQ(tx_.RingPhysicalAddress, m_->machine().PhysicalOf(tx_.RingVirtualAddress));
    EXPECT_EQ(tx_.RingPhysicalAddress % 4096, 0u);
    ASSERT_NE(tx_.BufferIndexTable, nullptr);
    // A new ring refers to no transmit buffer. An entry of 0 would not do as the empty mark, since
    // 0 is a valid pool index.
    EXPECT_TRUE(std::all_of(tx_.BufferIndexTable, tx_.BufferIndexTable + c.descriptors,
                            [](u32 e) { return e == NAL_RING_BUFFER_NONE; }));
    EXPECT_EQ(tx_.HeadWriteBackVirtualAddress != nullptr, c.head_write_back == TRUE);
    // The head word is a DMA block of its own, next to the ring's.
    EXPECT_EQ(dma().BlocksInUse(), baseline_ + (c.head_write_back ? 2 : 1));

    g_writes.clear();
    // The result tells whether the head word was programmed, not whether the call succeeded.
    EXPECT_EQ(_NalProgramTxRing(handle(), kLayout, kRegisters, NalTxRingFieldsOf(tx_), TRUE),
              c.head_write_back);
    Writes expected = {{0x100, static_cast<u32>(tx_.RingPhysicalAddress)},
                       {0x104, static_cast<u32>(tx_.RingPhysicalAddress >> 32)},
                       {0x108, c.descriptors * kDescriptorSize},
                       {0x110, 0},
                       {0x118, 0}};
    // Bit 0 is set in the low half of the head word's address. Without a head word, neither of
    // these two registers is written.
    if (c.head_write_back) {
      expected.emplace_back(0x138, static_cast<u32>(tx_.HeadWriteBackPhysicalAddress) | 1);
      expected.emplace_back(0x13C, static_cast<u32>(tx_.HeadWriteBackPhysicalAddress >> 32));
    }
    EXPECT_EQ(g_writes, expected);
    _NalFreeTxRing(handle(), NalTxRingFieldsOf(tx_));
    ExpectTxEmpty();
  }
}

TEST_F(RingsTest, TransmitRingKeepsWhatExistsAndProgramsNoWordItWasNotAskedFor) {
  ASSERT_EQ(AllocateTx(16, FALSE), NAL_SUCCESS);
  void* ring = tx_.RingVirtualAddress;
  // A mark in the table shows whether the second allocation rebuilds it.
  tx_.BufferIndexTable[3] = 5;
  // Each part is allocated only if it is missing, so the new count of 64 is ignored for the
  // existing ring of 16.
  ASSERT_EQ(AllocateTx(64, TRUE), NAL_SUCCESS);  // the ring stays, the word is added
  EXPECT_EQ(tx_.RingVirtualAddress, ring);
  EXPECT_EQ(tx_.DescriptorCount, 16u);
  EXPECT_EQ(tx_.BufferIndexTable[3], 5u);
  ASSERT_NE(tx_.HeadWriteBackVirtualAddress, nullptr);
  // The head word exists by now, but the last argument decides: with FALSE only the five ring
  // registers are written, not seven.
  EXPECT_FALSE(_NalProgramTxRing(handle(), kLayout, kRegisters, NalTxRingFieldsOf(tx_), FALSE));
  EXPECT_EQ(g_writes.size(), 5u);
  _NalClearTxRingBufferTable(NalTxRingFieldsOf(tx_));
  EXPECT_EQ(tx_.BufferIndexTable[3], NAL_RING_BUFFER_NONE);
}

// FailAfter(n) lets n allocations through and fails those after them. With 0 the ring itself
// fails; with 1 the ring succeeds and the head word fails, so the ring has to be given back.
TEST_F(RingsTest, FailedTransmitAllocationGivesEverythingBack) {
  for (u32 succeed = 0; succeed < 2; succeed++) {  // the ring, then the head word
    SCOPED_TRACE(succeed);
    dma().FailAfter(succeed);
    EXPECT_EQ(AllocateTx(32, TRUE), NAL_RESOURCE_ALLOCATION_FAILED);
    dma().ClearFaults();
    ExpectTxEmpty();
  }
  // Counts that do not round to a multiple of 8, or whose ring would not
  // fit the allocator's size, allocate nothing.
  for (const u32 count : {0xFFFFFFF9u, 0xFFFFFFF8u, 0x08000000u, 0x08000001u}) {
    SCOPED_TRACE(count);
    // Rounding 0xFFFFFFF9 up to a multiple of 8 wraps to 0 in 32 bits. 0x08000000 is a multiple of
    // 8, but times 32 bytes it makes 0x100000000, which would be cut to a ring of 0 bytes.
    EXPECT_EQ(AllocateTx(count, TRUE), NAL_RESOURCE_ALLOCATION_FAILED);
    ExpectTxEmpty();
  }
}

TEST_F(RingsTest, ReceiveRingHasOneZeroedBufferPerDescriptor) {
  const u64 bytes_before = dma().BytesInUse();
  ASSERT_EQ(AllocateRx(10), NAL_SUCCESS);
  ASSERT_EQ(rx_.DescriptorCount, 16u);
  // Ten descriptors are rounded up to 16, so the ring takes 16 * 32 = 512 bytes and the rest is
  // sixteen full buffers.
  EXPECT_EQ(dma().BytesInUse() - bytes_before,
            16 * kDescriptorSize + u64{16} * _NalRingBufferSize());
  EXPECT_EQ(rx_.BufferCount, 16u);
  EXPECT_NE(rx_.Shadow, nullptr);
  // One block for the ring and one per buffer. The shadow and the two address arrays are not in
  // the arena.
  EXPECT_EQ(dma().BlocksInUse(), baseline_ + 1 + 16);
  const u32 size = _NalRingBufferSize();
  for (u32 i = 0; i < rx_.BufferCount; i++) {
    SCOPED_TRACE(i);
    ASSERT_NE(rx_.BufferVirtualAddresses[i], nullptr);
    EXPECT_EQ(rx_.BufferPhysicalAddresses[i],
              m_->machine().PhysicalOf(rx_.BufferVirtualAddresses[i]));
    // Buffers are aligned to 4096 bytes just as the ring is.
    EXPECT_EQ(rx_.BufferPhysicalAddresses[i] % 4096, 0u);
    const auto* bytes = static_cast<const u8*>(rx_.BufferVirtualAddresses[i]);
    EXPECT_EQ(std::count(bytes, bytes + size, 0), size);
  }
  // The shadow holds one descriptor-sized entry per slot.
  std::fill_n(static_cast<u8*>(rx_.Shadow), 16 * kDescriptorSize, 0xA5);

  g_writes.clear();
  // This step writes only the base and the length. The registers at 0x110 and 0x118 that the
  // transmit routine clears are left alone.
  _NalProgramRingBase(handle(), kLayout, kRegisters, rx_.RingPhysicalAddress, rx_.DescriptorCount);
  const Writes expected = {{0x100, static_cast<u32>(rx_.RingPhysicalAddress)},
                           {0x104, static_cast<u32>(rx_.RingPhysicalAddress >> 32)},
                           {0x108, 16 * kDescriptorSize}};
  EXPECT_EQ(g_writes, expected);
  _NalFreeRxRing(handle(), NalRxRingFieldsOf(rx_, rx_.Shadow));
  ExpectRxEmpty();
}

TEST_F(RingsTest, ReceiveRingTakesTheFamilysBufferSize) {
  const u64 bytes_before = dma().BytesInUse();
  // The last argument replaces the shared buffer size. The total is then 8 * 32 + 8 * 9728 = 78080
  // bytes.
  ASSERT_EQ(_NalAllocateRxRingSized(handle(), kLayout, NalRxRingFieldsOf(rx_, rx_.Shadow), 8, 9728),
            NAL_SUCCESS);
  EXPECT_EQ(dma().BytesInUse() - bytes_before, 8 * kDescriptorSize + u64{8} * 9728);
  // Checking the last buffer over all its 9728 bytes shows that the given size also governs the
  // zeroing.
  const auto* last = static_cast<const u8*>(rx_.BufferVirtualAddresses[7]);
  EXPECT_EQ(std::count(last, last + 9728, 0), 9728);
  _NalFreeRxRing(handle(), NalRxRingFieldsOf(rx_, rx_.Shadow));
  ExpectRxEmpty();
}

// Nine DMA allocations are needed. With 8 allowed, the ring and seven buffers succeed and the last
// buffer fails, which is the longest undo.
TEST_F(RingsTest, FailedReceiveAllocationGivesEverythingBack) {
  for (u32 succeed = 0; succeed <= 8; succeed++) {  // the ring, then each of 8 buffers
    SCOPED_TRACE(succeed);
    dma().FailAfter(succeed);
    EXPECT_EQ(AllocateRx(8), NAL_RESOURCE_ALLOCATION_FAILED);
    dma().ClearFaults();
    ExpectRxEmpty();
  }
  // Unlike the transmit side, 0 is refused here rather than taken as a default: the caller settles
  // the count with _NalRxRingCount first. The other two values overflow in the rounding and in the
  // byte size.
  for (const u32 count : {0u, 0xFFFFFFF9u, 0x08000000u}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(AllocateRx(count), NAL_RESOURCE_ALLOCATION_FAILED);
    ExpectRxEmpty();
  }
}

TEST_F(RingsTest, DefaultCountsAndTheTransmitPool) {
  // Queue 0 has a default of its own, the other queues take the layout's 24, and an explicit count
  // is kept for either.
  EXPECT_EQ(_NalRxRingCount(kLayout, 0, 0), NAL_RING_RX_QUEUE0_DEFAULT);
  EXPECT_EQ(_NalRxRingCount(kLayout, 0xFFFFFFFF, 3), 24u);  // the layout's
  EXPECT_EQ(_NalRxRingCount(kLayout, 40, 3), 40u);
  struct Case {
    u32 asked, queues, pool;
  };
  // Both default rows fit the larger of 64 and the number of queues: 4 queues give 64, 128 queues
  // give 128. An explicit 12 is kept even though 128 queues share it.
  for (const Case c : {Case{0, 4, 64}, Case{0xFFFFFFFF, 128, 128}, Case{12, 128, 12}}) {
    SCOPED_TRACE(c.queues);
    ASSERT_EQ(_NalAllocateRingTransmitPool(adapter(), c.asked, c.queues), NAL_SUCCESS);
    EXPECT_EQ(adapter()->TransmitBufferPool.Count, c.pool);
    EXPECT_EQ(adapter()->TransmitBufferPool.BufferSize, _NalRingBufferSize());
    // A pool that exists is kept.
    ASSERT_EQ(_NalAllocateRingTransmitPool(adapter(), 3, 1), NAL_SUCCESS);
    EXPECT_EQ(adapter()->TransmitBufferPool.Count, c.pool);
    // An existing pool is never resized by this call, so it has to be freed before the next row
    // can get another count.
    _NalFreeTransmitBuffers(adapter());
  }
  // A pool smaller than asked for (but of eight or more) is enough.
  dma().FailAfter(10);
  // Ten buffers succeed and the eleventh fails. _NalAllocateTransmitBuffers reports such a pool as
  // less than requested, and this wrapper turns that into success, so callers must read the pool's
  // Count.
  EXPECT_EQ(_NalAllocateRingTransmitPool(adapter(), 12, 1), NAL_SUCCESS);
  dma().ClearFaults();
  EXPECT_EQ(adapter()->TransmitBufferPool.Count, 10u);
}

// Head write-back is accepted only for transmit queues that have a head word; the default method
// is accepted without naming one. A value outside the enumeration, 9 here, is refused too.
TEST_F(RingsTest, ResourceMethodRefusesHeadWriteBackWhereTheQueuesHaveNoWord) {
  struct Case {
    NAL_RESOURCE_CALCULATION_METHOD method;
    BOOLEAN transmit, head_write_back;
    NAL_STATUS status;
  };
  const Case cases[] = {
      {NAL_RESOURCE_METHOD_HEAD_TAIL, FALSE, FALSE, NAL_SUCCESS},
      {NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK, TRUE, FALSE, NAL_SUCCESS},
      {NAL_RESOURCE_METHOD_DEFAULT, TRUE, TRUE, NAL_SUCCESS},
      {NAL_RESOURCE_METHOD_HEAD_WRITEBACK, TRUE, TRUE, NAL_SUCCESS},
      {NAL_RESOURCE_METHOD_HEAD_WRITEBACK, TRUE, FALSE, NAL_INVALID_PARAMETER},
      {NAL_RESOURCE_METHOD_HEAD_WRITEBACK, FALSE, TRUE, NAL_INVALID_PARAMETER},
      {static_cast<NAL_RESOURCE_CALCULATION_METHOD>(9), TRUE, TRUE, NAL_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.method));
    // 7 is a mark that no row asks for, so a field that still holds it was not written. A refused
    // call must leave both directions alone, and an accepted one only the direction it names.
    adapter()->TxResourceMethod = static_cast<NAL_RESOURCE_CALCULATION_METHOD>(7);
    adapter()->RxResourceMethod = static_cast<NAL_RESOURCE_CALCULATION_METHOD>(7);
    EXPECT_EQ(_NalSetRingResourceMethod(adapter(), c.method, c.transmit, c.head_write_back),
              c.status);
    const auto untouched = static_cast<NAL_RESOURCE_CALCULATION_METHOD>(7);
    EXPECT_EQ(c.transmit ? adapter()->TxResourceMethod : adapter()->RxResourceMethod,
              c.status == NAL_SUCCESS ? c.method : untouched);
    EXPECT_EQ(c.transmit ? adapter()->RxResourceMethod : adapter()->TxResourceMethod, untouched);
  }
}

// ---- The VF adapter steps ----

struct MailboxScript {
  bool write_ok = true;
  bool read_ok = true;
  u32 ack_on = 0;      // the poll that sees the acknowledgement (0: none)
  u32 message_on = 0;  // the poll that sees an answer (0: none)
  // Counted by the routines below, so that a test can check how often each was called as well as
  // the result.
  u32 writes = 0, reads = 0, ack_polls = 0, message_polls = 0;
};
// The mailbox routines capture nothing and reach their script through this global. Tests assign {}
// to it before each case, which resets the counters along with the script.
MailboxScript g_box;

// The routines are, in order: write a message, read a message, poll for the acknowledgement, poll
// for an answer.
const NAL_VF_MAILBOX kMailbox = {
    [](NAL_ADAPTER_HANDLE, u32* Message, u16) -> BOOLEAN {
      g_box.writes++;
      // The write succeeds only if the fixture's message word arrives, which proves that the
      // sender passes on the message data and not just a call.
      return g_box.write_ok && Message[0] == 0x1234 ? TRUE : FALSE;
    },
    [](NAL_ADAPTER_HANDLE, u32* Message, u16 Size) -> BOOLEAN {
      g_box.reads++;
      // The answer is stored only when the message has room, so a test must set Size to at least 1
      // to see it.
      if (Size > 0) Message[0] = 0xBEEF;
      return g_box.read_ok ? TRUE : FALSE;
    },
    [](NAL_ADAPTER_HANDLE) -> BOOLEAN { return ++g_box.ack_polls == g_box.ack_on ? TRUE : FALSE; },
    [](NAL_ADAPTER_HANDLE) -> BOOLEAN {
      // Only the poll whose number equals message_on answers TRUE. The counter is raised before
      // the comparison, so a setting of 0 never matches within the few polls made.
      return ++g_box.message_polls == g_box.message_on ? TRUE : FALSE;
    },
    6,  // acknowledgement polls
    5,  // ms apart
    4,  // answer polls
};

class VfStepsTest : public naltest::NalTest {
 protected:
  void SetUp() override {
    naltest::NalTest::SetUp();
    g_box = {};
    g_writes.clear();
    reads_.clear();
    parent_ = std::make_unique<MachineAdapter>();
    parent_->adapter().slots().WriteMacRegister32 = [](NAL_ADAPTER_HANDLE, u32 Offset, u32 Value) {
      g_writes.emplace_back(Offset, Value);
      return NAL_SUCCESS;
    };
    // The data register returns one fixed value, and the offset is logged so that a test can tell
    // which register was read.
    parent_->adapter().slots().ReadMacRegister32 = [](NAL_ADAPTER_HANDLE, u32 Offset, u32* Value) {
      reads_.push_back(Offset);
      *Value = 0xCAFE;
      return NAL_SUCCESS;
    };
    link_.ParentHandle = parent_->handle();
    link_.VfIndex = 5;
    // One word is enough for both directions: the scripted write checks Data[0] and the scripted
    // read fills it.
    message_.Size = 1;
    message_.Data[0] = 0x1234;
  }
  void TearDown() override {
    parent_.reset();
    naltest::NalTest::TearDown();
  }

  // Static because the slot's lambda captures nothing; SetUp empties it for each test.
  static inline std::vector<u32> reads_;
  std::unique_ptr<MachineAdapter> parent_;
  NAL_VF_LINK link_ = {};
  NAL_MAILBOX_MESSAGE message_ = {};
};

TEST_F(VfStepsTest, RequestWaitsForTheAcknowledgementAsLongAsTheFamilySays) {
  struct Case {
    bool write_ok;
    u32 ack_on;
    NAL_STATUS status;
    u32 polls;
  };
  // The sixth poll is the last one allowed and still counts. Without an acknowledgement all six
  // are used up. A failed write also reports a timeout, but at once and without polling.
  for (const Case c : {Case{true, 1, NAL_SUCCESS, 1}, Case{true, 6, NAL_SUCCESS, 6},
                       Case{true, 0, NAL_TIMEOUT_ERROR, 6}, Case{false, 1, NAL_TIMEOUT_ERROR, 0}}) {
    SCOPED_TRACE(c.ack_on);
    g_box = {};
    g_box.write_ok = c.write_ok;
    g_box.ack_on = c.ack_on;
    EXPECT_EQ(_NalVfSendMailboxMessage(parent_->handle(), kMailbox, &message_), c.status);
    // The message goes out once, whatever the outcome: a missing acknowledgement causes no resend.
    EXPECT_EQ(g_box.writes, 1u);
    EXPECT_EQ(g_box.ack_polls, c.polls);
  }
  EXPECT_EQ(_NalVfSendMailboxMessage(parent_->handle(), kMailbox, nullptr), NAL_INVALID_PARAMETER);
}

TEST_F(VfStepsTest, AnswerIsReadOnlyOnceThePollSeesIt) {
  struct Case {
    u32 message_on;
    bool read_ok;
    NAL_STATUS status;
    u32 polls, reads;
  };
  // The fourth poll is the last one allowed. When no poll sees an answer, the mailbox is not read
  // at all; when the read itself fails, it is not retried and the result is a timeout.
  for (const Case c :
       {Case{1, true, NAL_SUCCESS, 1, 1}, Case{4, true, NAL_SUCCESS, 4, 1},
        Case{0, true, NAL_TIMEOUT_ERROR, 4, 0}, Case{2, false, NAL_TIMEOUT_ERROR, 2, 1}}) {
    SCOPED_TRACE(c.message_on);
    g_box = {};
    g_box.message_on = c.message_on;
    g_box.read_ok = c.read_ok;
    // Cleared so that 0xBEEF can only have come from this row's read.
    message_.Data[0] = 0;
    EXPECT_EQ(_NalVfReceiveMailboxMessage(parent_->handle(), kMailbox, &message_), c.status);
    EXPECT_EQ(g_box.message_polls, c.polls);
    EXPECT_EQ(g_box.reads, c.reads);
    if (c.status == NAL_SUCCESS) {
      EXPECT_EQ(message_.Data[0], 0xBEEFu);
    }
  }
  EXPECT_EQ(_NalVfReceiveMailboxMessage(parent_->handle(), kMailbox, nullptr),
            NAL_INVALID_PARAMETER);
}

// A family's hardware code as the mailbox template binds it: the record
// from the handle, mailbox 0, and its own success code.
struct FakeHw {
  s32 write = 7, read = 7, ack = 7, msg = 7;  // 7: the fake's success code
  std::vector<u16> ids;
};
// Every handle leads to this one record, so a test can set the return codes and look at the
// mailbox ids afterwards.
FakeHw g_hw;
FakeHw* FakeHwOf(NAL_ADAPTER_HANDLE) {
  return &g_hw;
}
// The four fakes log the mailbox id they are given and return the code set for them, without
// touching the message.
s32 FakeWrite(FakeHw* Hw, u32*, u16, u16 Id) {
  Hw->ids.push_back(Id);
  return Hw->write;
}
s32 FakeRead(FakeHw* Hw, u32*, u16, u16 Id) {
  Hw->ids.push_back(Id);
  return Hw->read;
}
s32 FakeAck(FakeHw* Hw, u16 Id) {
  Hw->ids.push_back(Id);
  return Hw->ack;
}
s32 FakeMsg(FakeHw* Hw, u16 Id) {
  Hw->ids.push_back(Id);
  return Hw->msg;
}
// The template turns the hardware routines, which take the record and an id, into ones that take a
// handle and answer TRUE or FALSE. The last template argument is the code that counts as success.
constexpr NAL_VF_MAILBOX kFamilyMailbox =
    NalVfMailboxOf<FakeHw, FakeHwOf, FakeWrite, FakeRead, FakeAck, FakeMsg, 7>(2, 1, 2);

TEST_F(VfStepsTest, FamilyRoutinesAnswerThroughTheirSuccessCode) {
  struct Case {
    s32 write, read, ack, msg;
    NAL_STATUS send, receive;
  };
  // A return of 0 counts as failure here, so a comparison with 0 instead of the success code would
  // turn these rows around. Sending depends on write and ack only, receiving on msg and read only:
  // the last row still sends but cannot receive.
  for (const Case c : {Case{7, 7, 7, 7, NAL_SUCCESS, NAL_SUCCESS},
                       Case{0, 7, 7, 7, NAL_TIMEOUT_ERROR, NAL_SUCCESS},
                       Case{7, 0, 0, 7, NAL_TIMEOUT_ERROR, NAL_TIMEOUT_ERROR},
                       Case{7, 7, 7, 0, NAL_SUCCESS, NAL_TIMEOUT_ERROR}}) {
    SCOPED_TRACE(testing::Message() << c.write << c.read << c.ack << c.msg);
    // The empty list also drops the ids that the previous row logged.
    g_hw = {c.write, c.read, c.ack, c.msg, {}};
    EXPECT_EQ(_NalVfSendMailboxMessage(parent_->handle(), kFamilyMailbox, &message_), c.send);
    EXPECT_EQ(_NalVfReceiveMailboxMessage(parent_->handle(), kFamilyMailbox, &message_), c.receive);
    EXPECT_TRUE(std::all_of(g_hw.ids.begin(), g_hw.ids.end(), [](u16 id) { return id == 0; }))
        << "the VF's own mailbox";
  }
}

TEST_F(VfStepsTest, IndirectWindowSelectsTheFunctionsRegisterAndClosesAfter) {
  const NAL_VF_INDIRECT_WINDOW window = {0x5B88, 0x5B8C};
  // Bit 31 is set, the VF index sits at bit 16 and the register number is shifted left by two: 5
  // << 16 = 0x50000 and 0x30 << 2 = 0xC0 give 0x800500C0.
  const u32 select = 0x80000000u | 5u << 16 | 0x30u << 2;
  ASSERT_EQ(_NalVfWriteRegisterIndirect(link_, window, 0x30, 0x77), NAL_SUCCESS);
  // The select write has to come first, since it decides where the data write lands. The final 0
  // clears the selection so that a later access does not hit this function's register.
  EXPECT_EQ(g_writes, (Writes{{0x5B88, select}, {0x5B8C, 0x77}, {0x5B88, 0}}));
  EXPECT_TRUE(reads_.empty());

  g_writes.clear();
  u32 value = 0;
  ASSERT_EQ(_NalVfReadRegisterIndirect(link_, window, 0x30, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0xCAFEu);
  EXPECT_EQ(reads_, std::vector<u32>{0x5B8C});
  // A read needs the same framing: select, read the data register, clear.
  EXPECT_EQ(g_writes, (Writes{{0x5B88, select}, {0x5B88, 0}}));

  reads_.clear();
  ASSERT_EQ(_NalVfReadRegisterIndirect(link_, window, 0x30, nullptr), NAL_SUCCESS);
  EXPECT_TRUE(reads_.empty()) << "no output, no read of the data register";
}

TEST_F(VfStepsTest, StopTurnsBothUnitsAndTheInterruptsOff) {
  // Static so that the lambdas below can use it without a capture. It outlives the test body,
  // hence the clear before use when tests are repeated.
  static std::vector<std::pair<int, BOOLEAN>> calls;
  calls.clear();
  NAL_ADAPTER_INTERFACE& slots = parent_->adapter().slots();
  slots.SetTransmitUnit = [](NAL_ADAPTER_HANDLE, BOOLEAN On) {
    calls.emplace_back(0, On);
    return NAL_SUCCESS;
  };
  slots.SetReceiveUnit = [](NAL_ADAPTER_HANDLE, BOOLEAN On) {
    calls.emplace_back(1, On);
    return NAL_SUCCESS;
  };
  slots.SetInterrupts = [](NAL_ADAPTER_HANDLE, BOOLEAN On) {
    calls.emplace_back(2, On);
    return NAL_SUCCESS;
  };
  _NalVfStopUnits(parent_->handle());
  // The order is part of the check: transmit, then receive, then interrupts, and each is only ever
  // switched off.
  const std::vector<std::pair<int, BOOLEAN>> expected = {{0, FALSE}, {1, FALSE}, {2, FALSE}};
  EXPECT_EQ(calls, expected);
}

TEST_F(VfStepsTest, FailedParentOpenLeavesNoHandle) {
  NAL_DEVICE_LOCATION location = {};
  location.Vf.IsVirtualFunction = 1;
  location.Vf.ParentLocation = NalMakePciLocation(0, 0x7F, 0x1F, 7);  // nothing there
  NAL_VF_LINK link = {};
  link.ParentHandle = parent_->handle();  // a value the open must not keep
  EXPECT_NE(_NalVfOpenParent(location, &link), NAL_SUCCESS);
  // A null handle is the sign that no parent is held, and _NalVfReleaseParent can be called on
  // such a link without harm.
  EXPECT_EQ(link.ParentHandle, nullptr);
  _NalVfReleaseParent(&link);  // nothing to release
  EXPECT_EQ(link.ParentHandle, nullptr);
}

}  // namespace
}  // namespace gen_rings_test
