// The transmit buffer pool on the simulated machine's DMA arena (allocation with failures,
// reallocation, acquire/reference/release, reset, shared use by several threads), the
// transmit resource count of a queue and the descriptor copies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "nal_test_support.h"
#include "osl/testing.h"
#include "sim/clock.h"
#include "sim/dma.h"

namespace {

using coretest::MachineAdapter;

// Each test gets a fresh machine and an empty pool. Most go through the pool routines directly,
// and some reach into the pool's fields to set up states or to see what the routines leave behind.
class GenTxPoolTest : public naltest::NalTest {
 protected:
  void SetUp() override {
    naltest::NalTest::SetUp();
    m_ = std::make_unique<MachineAdapter>();
    NalInitializeSpinLock(&pool().Lock);  // as the adapter open does
    // Drops what building the machine printed, so a test reads only its own messages.
    osl::testing::TakeDebuggerOutput();
  }
  void TearDown() override {
    // The buffers lie in the machine's arena, so they are freed while it still exists. The call
    // also runs on pools that a test has already freed.
    _NalFreeTransmitBuffers(adapter());  // the family's stop does this on a real adapter
    m_.reset();
    naltest::NalTest::TearDown();
  }
  // Taking the output empties it, so each call returns only the text printed since the last one,
  // with the line prefix of hex digits and a decimal number removed.
  static std::string Debugger() {
    static const std::regex prefix("(^|\n)[0-9A-Fa-f]{8}:[0-9]+: ");
    return std::regex_replace(osl::testing::TakeDebuggerOutput(), prefix, "$1");
  }
  NAL_ADAPTER_STRUCTURE* adapter() { return _NalHandleToStructurePtr(m_->handle()); }
  NAL_TRANSMIT_BUFFER_POOL& pool() { return adapter()->TransmitBufferPool; }
  sim::DmaArena& dma() { return m_->machine().dma(); }

  std::unique_ptr<MachineAdapter> m_;
};

TEST_F(GenTxPoolTest, AllocatesZeroedDmaBuffersWithTheirBusAddresses) {
  const size_t blocks_before = dma().BlocksInUse();
  ASSERT_EQ(_NalAllocateTransmitBuffers(adapter(), 12, 2048, 0), NAL_SUCCESS);
  EXPECT_EQ(pool().Count, 12u);
  EXPECT_EQ(pool().Next, 0u);
  EXPECT_EQ(pool().BufferSize, 2048u);
  EXPECT_EQ(dma().BlocksInUse(), blocks_before + 12);
  for (u32 i = 0; i < pool().Count; i++) {
    const NAL_TRANSMIT_BUFFER_ENTRY& entry = pool().Entries[i];
    ASSERT_NE(entry.VirtualAddress, nullptr);
    // A device needs the bus address and the CPU the virtual one. The two must name the same
    // memory, or data written through one would be missing at the other.
    EXPECT_EQ(entry.PhysicalAddress, m_->machine().PhysicalOf(entry.VirtualAddress));
    // A free entry has no reference and no owner.
    EXPECT_EQ(entry.ReferenceCount, 0u);
    EXPECT_EQ(entry.Owner, 0u);
    const auto* bytes = static_cast<const u8*>(entry.VirtualAddress);
    // New buffers are zeroed over their full size, so no earlier contents can reach the wire.
    EXPECT_EQ(std::count(bytes, bytes + 2048, 0), 2048);
  }
  EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), 12u);
  EXPECT_EQ(_NalFreeTransmitBuffers(adapter()), NAL_SUCCESS);
  EXPECT_EQ(pool().Entries, nullptr);
  EXPECT_EQ(pool().Count, 0u);
  EXPECT_EQ(dma().BlocksInUse(), blocks_before);
}

// Eight buffers are the least a pool may have. With 3 or 7 of the 10 allocated, all are given back
// and the call fails; with 8 they stay and the status says there are fewer than asked for.
TEST_F(GenTxPoolTest, FailedBufferAllocationKeepsAPartialPoolOfEightOrMore) {
  NalSetDebugPrintMask(0x200000);
  const size_t blocks_before = dma().BlocksInUse();
  struct Case {
    u32 succeed;  // allocations that succeed before the failures
    NAL_STATUS expected;
    u32 count;
  };
  for (const Case c :
       {Case{3, NAL_RESOURCE_ALLOCATION_FAILED, 0}, Case{7, NAL_RESOURCE_ALLOCATION_FAILED, 0},
        Case{8, NAL_RESOURCE_LESS_THAN_REQUESTED, 8}}) {
    SCOPED_TRACE(c.succeed);
    dma().FailAfter(c.succeed);
    EXPECT_EQ(_NalAllocateTransmitBuffers(adapter(), 10, 512, 64), c.expected);
    dma().ClearFaults();
    EXPECT_EQ(pool().Count, c.count);
    // The arena must hold exactly the buffers that the pool kept, so a failed row leaks none.
    EXPECT_EQ(dma().BlocksInUse(), blocks_before + c.count);
    const std::string log = Debugger();
    EXPECT_THAT(log,
                ::testing::HasSubstr("_NalAllocateTransmitBuffers: Buffer allocation Failed\n"));
    if (c.count == 0) {
      EXPECT_EQ(pool().Entries, nullptr);
      EXPECT_THAT(log, ::testing::HasSubstr("_NalFreeTransmitBuffers Freeing TX buffers.\n"));
    } else {
      EXPECT_THAT(log, ::testing::HasSubstr("_NalAllocateTransmitBuffers: Buffer allocation "
                                            "partially failed. Only allocated 8 buffers\n"));
      EXPECT_EQ(_NalAcquireTransmitBuffer(adapter(), 0), 0u);  // the partial pool is usable
    }
  }
  _NalFreeTransmitBuffers(adapter());
  EXPECT_EQ(dma().BlocksInUse(), blocks_before);
}

// A second allocation gives back what the pool held and never leaves the array smaller than
// the new count.
TEST_F(GenTxPoolTest, ReallocationGrowsTheArrayAndLosesNoBuffer) {
  const size_t blocks_before = dma().BlocksInUse();
  ASSERT_EQ(_NalAllocateTransmitBuffers(adapter(), 8, 256, 0), NAL_SUCCESS);
  // The pool is not freed in between. The arena then holds 32 more blocks than at the start, not
  // 40, because the first eight were given back.
  ASSERT_EQ(_NalAllocateTransmitBuffers(adapter(), 32, 256, 0), NAL_SUCCESS);
  EXPECT_EQ(pool().Count, 32u);
  // The capacity is the length of the entry array and may exceed Count, so loops over the pool
  // must stop at Count.
  EXPECT_GE(pool().Capacity, 32u);
  EXPECT_EQ(dma().BlocksInUse(), blocks_before + 32);
  std::set<void*> buffers;
  for (u32 i = 0; i < 32; i++) buffers.insert(pool().Entries[i].VirtualAddress);
  // A set keeps one copy of each address, so 32 members mean that no buffer was entered twice.
  EXPECT_EQ(buffers.size(), 32u);
  EXPECT_EQ(buffers.count(nullptr), 0u);
  ASSERT_EQ(_NalAllocateTransmitBuffers(adapter(), 16, 256, 0), NAL_SUCCESS);
  EXPECT_EQ(pool().Count, 16u);
  EXPECT_EQ(dma().BlocksInUse(), blocks_before + 16);
  _NalFreeTransmitBuffers(adapter());
  EXPECT_EQ(dma().BlocksInUse(), blocks_before);
}

TEST_F(GenTxPoolTest, AcquireSearchesOnFromNextAndAdvancesNextByOne) {
  ASSERT_EQ(_NalAllocateTransmitBuffers(adapter(), 4, 64, 0), NAL_SUCCESS);
  // Both fields are set by hand to make the first two entries look held by queue 0.
  pool().Entries[0].ReferenceCount = 1;
  pool().Entries[0].Owner = 1;
  pool().Entries[1].ReferenceCount = 1;
  pool().Entries[1].Owner = 1;
  // The search starts at Next = 0, passes the two held entries and takes 2. Next moves from 0 to
  // 1, not to 3, so it is a starting hint and not the first free index.
  EXPECT_EQ(_NalAcquireTransmitBuffer(adapter(), 5), 2u);
  EXPECT_EQ(pool().Next, 1u);
  // Owner holds the queue number plus one, so queue 5 is stored as 6 and 0 can mean that nobody
  // owns the entry.
  EXPECT_EQ(pool().Entries[2].Owner, 6u);
  EXPECT_EQ(pool().Entries[2].ReferenceCount, 1u);
  // From 1 the search passes entries 1 and 2 and finds 3.
  EXPECT_EQ(_NalAcquireTransmitBuffer(adapter(), 5), 3u);
  EXPECT_EQ(pool().Next, 2u);
  // With every entry held, the search gives up after one round and returns the none value instead
  // of waiting.
  EXPECT_EQ(_NalAcquireTransmitBuffer(adapter(), 5), NAL_TRANSMIT_BUFFER_NONE);
  EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), 0u);
  // From next 3 the search wraps to entry 0.
  pool().Next = 3;
  pool().Entries[0].ReferenceCount = 0;
  // Entry 0 still carries its old owner, so only the reference count decides whether an entry is
  // free.
  EXPECT_EQ(_NalAcquireTransmitBuffer(adapter(), 0), 0u);
  // Next goes from 3 to 4 and wraps to 0 in a pool of four.
  EXPECT_EQ(pool().Next, 0u);
}

TEST_F(GenTxPoolTest, ReferenceAndReleaseOnlyForTheOwningQueue) {
  ASSERT_EQ(_NalAllocateTransmitBuffers(adapter(), 4, 64, 0), NAL_SUCCESS);
  const u32 index = _NalAcquireTransmitBuffer(adapter(), 2);
  ASSERT_EQ(index, 0u);
  EXPECT_EQ(_NalReferenceTransmitBuffer(adapter(), index, 2), NAL_SUCCESS);
  EXPECT_EQ(pool().Entries[index].ReferenceCount, 2u);
  // Another queue, an index outside the pool: refused, nothing changes.
  u32 other = index;
  EXPECT_EQ(_NalReferenceTransmitBuffer(adapter(), index, 3), NAL_INVALID_PARAMETER);
  // Release takes the address of the caller's index and overwrites it only on success, so a
  // refused caller still knows which buffer it meant.
  EXPECT_EQ(_NalReleaseTransmitBuffer(adapter(), &other, 3), NAL_INVALID_PARAMETER);
  EXPECT_EQ(other, index);
  // One past the last of four entries.
  u32 outside = 4;
  EXPECT_EQ(_NalReferenceTransmitBuffer(adapter(), 4, 2), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalReleaseTransmitBuffer(adapter(), &outside, 2), NAL_INVALID_PARAMETER);
  EXPECT_EQ(outside, 4u);
  EXPECT_EQ(pool().Entries[index].ReferenceCount, 2u);

  u32 held = index;
  EXPECT_EQ(_NalReleaseTransmitBuffer(adapter(), &held, 2), NAL_SUCCESS);
  // The caller's copy is cleared although a reference remains. Each reference therefore needs an
  // index copy of its own to be released with, which is why the test sets held again.
  EXPECT_EQ(held, NAL_TRANSMIT_BUFFER_NONE);
  EXPECT_EQ(pool().Entries[index].ReferenceCount, 1u);
  EXPECT_EQ(pool().Entries[index].Owner, 3u);  // still queue 2's
  held = index;
  EXPECT_EQ(_NalReleaseTransmitBuffer(adapter(), &held, 2), NAL_SUCCESS);
  // The last release clears the owner, which is what makes the entry refuse its old queue from now
  // on.
  EXPECT_EQ(pool().Entries[index].Owner, 0u);
  // Free now: no owner, so a further release or reference is refused.
  held = index;
  // A release too many is refused instead of taking the count below 0, where it would wrap and
  // keep the buffer busy.
  EXPECT_EQ(_NalReleaseTransmitBuffer(adapter(), &held, 2), NAL_INVALID_PARAMETER);
  EXPECT_EQ(held, index);
  EXPECT_EQ(_NalReferenceTransmitBuffer(adapter(), index, 2), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalReleaseTransmitBuffer(adapter(), nullptr, 2), NAL_INVALID_PARAMETER);
}

TEST_F(GenTxPoolTest, EmptyPoolRefusesEverything) {
  u32 index = 0;
  // Reset has a status of its own for a missing pool, while reference and release report a bad
  // parameter.
  EXPECT_EQ(_NalResetTransmitBuffers(adapter()), NAL_ADAPTER_START_REQUIRED);
  EXPECT_EQ(_NalAcquireTransmitBuffer(adapter(), 0), NAL_TRANSMIT_BUFFER_NONE);
  EXPECT_EQ(_NalReferenceTransmitBuffer(adapter(), 0, 0), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalReleaseTransmitBuffer(adapter(), &index, 0), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), 0u);
  // Freeing an empty pool succeeds, which lets tear-down code call it without checking first.
  EXPECT_EQ(_NalFreeTransmitBuffers(adapter()), NAL_SUCCESS);
  EXPECT_EQ(_NalFreeTransmitBuffers(nullptr), NAL_INVALID_PARAMETER);
}

TEST_F(GenTxPoolTest, ResetFreesEveryEntryAndKeepsTheBuffers) {
  ASSERT_EQ(_NalAllocateTransmitBuffers(adapter(), 4, 64, 0), NAL_SUCCESS);
  void* first = pool().Entries[0].VirtualAddress;
  // Queues 0, 1 and 2 get entries 0, 1 and 2. The second reference on entry 0 that follows uses up
  // no further buffer, so one stays free.
  for (u32 q = 0; q < 3; q++) _NalAcquireTransmitBuffer(adapter(), q);
  _NalReferenceTransmitBuffer(adapter(), 0, 0);
  EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), 1u);
  // Reset drops all references, whatever their count or owner. An index that a queue still holds
  // is worthless afterwards.
  EXPECT_EQ(_NalResetTransmitBuffers(adapter()), NAL_SUCCESS);
  EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), 4u);
  EXPECT_EQ(pool().Next, 0u);
  EXPECT_EQ(pool().Entries[0].Owner, 0u);
  EXPECT_EQ(pool().Entries[0].VirtualAddress, first);
}

TEST_F(GenTxPoolTest, FreeAlsoFreesTheFamilyRecord) {
  ASSERT_EQ(_NalAllocateTransmitBuffers(adapter(), 2, 64, 0), NAL_SUCCESS);
  // The pool takes ownership of this record and frees it along with the buffers, so it has to come
  // from NalAllocateMemory.
  pool().FamilyRecord = NalAllocateMemory(32, __FILE__, __LINE__);
  EXPECT_EQ(_NalFreeTransmitBuffers(adapter()), NAL_SUCCESS);  // ASan reports a leak otherwise
  EXPECT_EQ(pool().FamilyRecord, nullptr);
}

// Several transmit threads share one pool: every buffer is owned by one queue at a time and
// every reference taken is given back.
TEST_F(GenTxPoolTest, ThreadsShareThePoolUnderItsLock) {
  // Four threads hold at most one buffer each, so sixteen leave room for all of them and the
  // contention is for the lock and Next, not for buffers.
  constexpr u32 kBuffers = 16, kThreads = 4, kRounds = 2000;
  ASSERT_EQ(_NalAllocateTransmitBuffers(adapter(), kBuffers, 64, 0), NAL_SUCCESS);
  NAL_ADAPTER_STRUCTURE* a = adapter();
  // Threads count their failures here, and the main thread checks the sum after the joins.
  std::atomic<int> conflicts{0};
  std::vector<std::thread> threads;
  for (u32 queue = 0; queue < kThreads; queue++) {
    threads.push_back(sim::Clock::Get().Spawn([a, queue, &conflicts] {
      for (u32 round = 0; round < kRounds; round++) {
        u32 index = _NalAcquireTransmitBuffer(a, queue);
        if (index == NAL_TRANSMIT_BUFFER_NONE) continue;
        // The thread has just acquired this buffer, so a refusal would mean that another queue had
        // become its owner.
        if (_NalReferenceTransmitBuffer(a, index, queue) != NAL_SUCCESS) conflicts++;
        u32 held = index;
        if (_NalReleaseTransmitBuffer(a, &held, queue) != NAL_SUCCESS) conflicts++;
        held = index;
        // Acquire and reference took two references, so two releases are due. The first one sets
        // held to the none value, so it is loaded again before the second.
        if (_NalReleaseTransmitBuffer(a, &held, queue) != NAL_SUCCESS) conflicts++;
      }
    }));
  }
  {
    sim::IdleScope idle;
    for (auto& thread : threads) thread.join();
  }
  EXPECT_EQ(conflicts.load(), 0);
  // A lost update to a reference count or to the free count would show up here as a wrong total.
  EXPECT_EQ(_NalGetFreeTransmitBufferCount(a), kBuffers);
  for (u32 i = 0; i < kBuffers; i++) EXPECT_EQ(pool().Entries[i].Owner, 0u);
}

// ---- Transmit resource count ----

struct Descriptors {
  u32 free = 0;
  // Status that the stub below returns; anything but success also keeps it from writing the count.
  NAL_STATUS answer = NAL_SUCCESS;
};
Descriptors g_descriptors;

NAL_STATUS FreeDescriptors(NAL_ADAPTER_HANDLE, u32, u32* count) {
  if (g_descriptors.answer == NAL_SUCCESS) *count = g_descriptors.free;
  return g_descriptors.answer;
}

TEST_F(GenTxPoolTest, ResourceCountIsTheLesserOfFreeDescriptorsAndFreeBuffers) {
  m_->adapter().slots().GetTransmitDescriptorCountOnQueue = FreeDescriptors;
  m_->adapter().slots().GetTransmitResourceCountOnQueue =
      _NalGenericGetTransmitResourceCountOnQueue;
  ASSERT_EQ(_NalAllocateTransmitBuffers(adapter(), 5, 64, 0), NAL_SUCCESS);
  // Two of the five buffers are taken, so three limit the result: 5 descriptors give 3, while 2
  // descriptors give 2.
  _NalAcquireTransmitBuffer(adapter(), 0);
  _NalAcquireTransmitBuffer(adapter(), 0);  // 3 buffers free
  struct Case {
    u32 free_descriptors;
    u32 expected;
  };
  for (const Case c : {Case{5, 3}, Case{2, 2}, Case{0, 0}}) {
    g_descriptors = {c.free_descriptors, NAL_SUCCESS};
    // 99 fits no expected result, so a count that was never written would be noticed.
    u32 count = 99;
    EXPECT_EQ(NalGetTransmitResourceCountOnQueue(m_->handle(), 0, &count), NAL_SUCCESS);
    EXPECT_EQ(count, c.expected);
  }
  g_descriptors = {5, NAL_TIMEOUT_ERROR};
  u32 count = 99;
  // The descriptor query's error is passed on and the caller's count stays untouched, so the free
  // buffers are not reported on their own.
  EXPECT_EQ(_NalGenericGetTransmitResourceCountOnQueue(m_->handle(), 0, &count), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(count, 99u);
  EXPECT_EQ(_NalGenericGetTransmitResourceCountOnQueue(m_->handle(), 0, nullptr),
            NAL_INVALID_PARAMETER);
}

// The free count the resource count uses follows every pool operation: after each step it
// equals the pool's free entries counted one by one.
TEST_F(GenTxPoolTest, ResourceCountFollowsEveryPoolOperation) {
  m_->adapter().slots().GetTransmitDescriptorCountOnQueue = FreeDescriptors;
  g_descriptors = {1000, NAL_SUCCESS};  // never the smaller count here
  u32 held[3] = {};
  u32 stray = 0;
  struct Step {
    const char* what;
    // The steps run in table order on one pool, and each builds on the state left by those before
    // it.
    std::function<void()> run;
    u32 free;
  };
  // A buffer counts as free only when its last reference goes. After three acquisitions 3 of 6 are
  // free; the extra reference and its release change nothing, and the next release makes it 4.
  // Refused calls must leave that 4 alone.
  const Step steps[] = {
      {"allocate 6", [&] { _NalAllocateTransmitBuffers(adapter(), 6, 64, 0); }, 6},
      {"acquire 3",
       [&] {
         for (u32& h : held) h = _NalAcquireTransmitBuffer(adapter(), 1);
       },
       3},
      {"reference one", [&] { _NalReferenceTransmitBuffer(adapter(), held[0], 1); }, 3},
      {"release it once", [&] { u32 i = held[0]; _NalReleaseTransmitBuffer(adapter(), &i, 1); }, 3},
      {"release it again", [&] { _NalReleaseTransmitBuffer(adapter(), &held[0], 1); }, 4},
      {"release it a third time", [&] { u32 i = 0; _NalReleaseTransmitBuffer(adapter(), &i, 1); },
       4},
      {"release by another queue", [&] { _NalReleaseTransmitBuffer(adapter(), &held[1], 2); }, 4},
      {"reference by another queue", [&] { _NalReferenceTransmitBuffer(adapter(), held[1], 2); },
       4},
      {"release outside the pool",
       [&] {
         // Index 6 is the first one outside the pool of six.
         stray = 6;
         _NalReleaseTransmitBuffer(adapter(), &stray, 1);
       },
       4},
      {"reset", [&] { _NalResetTransmitBuffers(adapter()); }, 6},
      {"acquire 6 and 1 more",
       [&] {
         // The seventh acquisition finds nothing and must not lower the count again: below 0 it
         // would wrap to a huge number of free buffers.
         for (int i = 0; i < 7; i++) _NalAcquireTransmitBuffer(adapter(), 0);
       },
       0},
      {"reallocate 4 while held", [&] { _NalAllocateTransmitBuffers(adapter(), 4, 64, 0); }, 4},
      {"reallocate 8", [&] { _NalAllocateTransmitBuffers(adapter(), 8, 64, 0); }, 8},
      {"free", [&] { _NalFreeTransmitBuffers(adapter()); }, 0},
      {"acquire from no pool", [&] { _NalAcquireTransmitBuffer(adapter(), 0); }, 0},
  };
  // Both the expected number and the pool's own count are checked after each step, so a drift is
  // reported at the operation that caused it.
  for (const Step& step : steps) {
    step.run();
    u32 count = 99;
    ASSERT_EQ(_NalGenericGetTransmitResourceCountOnQueue(m_->handle(), 0, &count), NAL_SUCCESS)
        << step.what;
    EXPECT_EQ(count, step.free) << step.what;
    EXPECT_EQ(count, _NalGetFreeTransmitBufferCount(adapter())) << step.what;
  }
}

// A bad handle must not read as "0 free descriptors, success": the count is unwritten.
TEST_F(GenTxPoolTest, DescriptorCountRefusesABadHandle) {
  g_descriptors = {5, NAL_SUCCESS};
  auto other = std::make_unique<coretest::TestAdapter>();
  other->slots().GetTransmitDescriptorCountOnQueue = FreeDescriptors;
  // The handle is taken while the adapter lives and used after it is gone. It is not null, so a
  // null check alone would let it through.
  const NAL_ADAPTER_HANDLE stale = other->handle();
  other.reset();
  u32 count = 99;
  EXPECT_EQ(_NalGenericGetTransmitResourceCountOnQueue(nullptr, 0, &count),
            NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_NalGenericGetTransmitResourceCountOnQueue(stale, 0, &count),
            NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalGetTransmitDescriptorCountOnQueue(stale, 0, &count), NAL_INVALID_ADAPTER_HANDLE);
  // One check covers all three calls, since none of them may write the count.
  EXPECT_EQ(count, 99u);
}

// ---- Descriptor copies ----

TEST_F(GenTxPoolTest, DescriptorCopiesMoveSixteenOrThirtyTwoBytesByType) {
  u64 physical = 0;
  auto* ring = static_cast<u8*>(NalAllocateDmaMemory(64, 16, &physical, __FILE__, __LINE__));
  ASSERT_NE(ring, nullptr);
  // Each byte holds its position plus one, so a copy that is shifted or too long can be
  // recognised.
  for (int i = 0; i < 64; i++) ring[i] = static_cast<u8>(i + 1);
  for (u32 type : {0u, 1u, 3u, 4u, 7u}) {
    SCOPED_TRACE(type);
    // Types below 4 have 16-byte descriptors, and 4 and above have 32-byte ones; 3 and 4 test the
    // border.
    const u32 size = type < 4 ? 16 : 32;
    // Longer than the largest descriptor, so the byte just after the copy can be checked for both
    // sizes.
    u8 local[40];
    std::memset(local, 0xEE, sizeof(local));
    // DMA memory is not directly accessible here, so even a direct request copies.
    EXPECT_EQ(_NalFetchDescriptor(ring, local, type, TRUE), local);
    EXPECT_EQ(std::memcmp(local, ring, size), 0);
    EXPECT_EQ(local[size], 0xEE);
    std::memset(local, 0x5A, size);
    // The write goes to the middle of the ring, which leaves known bytes on both sides to check.
    _NalWriteBackDescriptor(ring + 16, local, type, FALSE);
    EXPECT_EQ(ring[15], 16);
    EXPECT_EQ(ring[16 + size - 1], 0x5A);
    // With 16 bytes the next one is ring[32], still 33; with 32 bytes it is ring[48], still 49.
    EXPECT_EQ(ring[16 + size], 16 + size + 1);  // nothing beyond the descriptor
    // Restores the pattern that the write-back overwrote, for the next type.
    for (int i = 0; i < 64; i++) ring[i] = static_cast<u8>(i + 1);
  }
  u8 local[32];
  // Ordinary memory needs no translation, so the address comes back as it is.
  EXPECT_EQ(_NalGetDescriptorAddress(local, 4), local);
  NalFreeDmaMemory(ring, __FILE__, __LINE__);
}

TEST_F(GenTxPoolTest, PrintDescriptorShowsItsDwordsInPairs) {
  NalSetDebugPrintMask(0x20);
  const u32 words[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  // The count is in pairs of dwords, so 2 prints four of the words and 4 prints all eight. It also
  // selects the labels, which differ between the two forms.
  _NalPrintDescriptor(words, 2);
  EXPECT_EQ(Debugger(),
            " LowPart.LowDword:\t00000011 LowPart.HighDword:\t00000022\n"
            " HighPart.LowDword:\t00000033 HighPart.HighDword:\t00000044\n");
  _NalPrintDescriptor(words, 4);
  EXPECT_EQ(Debugger(),
            " PartOne.LowDword:\t00000011 LowPart.HighDword:\t00000022\n"
            " PartTwo.LowDword:\t00000033 HighPart.HighDword:\t00000044\n"
            " PartThree.LowDword:\t00000055 PartThree.HighDword:\t00000066\n"
            " PartFour.LowDword:\t00000077 PartFour.HighDword:\t00000088\n");
}

}  // namespace
