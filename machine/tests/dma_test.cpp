/*
 * Checks how a DMA arena allocates, aligns, zeroes, frees, merges and fails on demand, first
 * directly and then through the machine that owns one. The fixture lays the arena over the bytes
 * of a HostRam, so a block's host offset and its physical offset from kArenaPhys must agree. Each
 * fixture test starts with a new, empty arena, but steps within a test build on the blocks and
 * faults left by earlier ones.
 */
#include "sim/dma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "sim/memory.h"
#include "sim/sim_machine.h"

namespace sim {
namespace {

constexpr uint64_t kArenaPhys = 0x40000000;
constexpr uint64_t kArenaSize = 16 << 20;

class DmaArenaTest : public testing::Test {
 protected:
  DmaArenaTest()
      : ram_(kArenaSize, kArenaPhys),
        arena_(ram_.data(), kArenaPhys, kArenaSize, HostRam::kHostAlignment) {}

  // Allocates or fails the test; returns host and physical address.
  std::pair<uint8_t*, uint64_t> Take(uint64_t size, uint64_t alignment = 0) {
    // EXPECT_TRUE records a failure but carries on, so these start values keep the returned pair
    // defined if Allocate writes nothing.
    void* host = nullptr;
    uint64_t phys = 0;
    EXPECT_TRUE(arena_.Allocate(size, alignment, &host, &phys)) << size << " / " << alignment;
    return {static_cast<uint8_t*>(host), phys};
  }
  bool TryTake(uint64_t size, uint64_t alignment = 0) {
    void* host;
    uint64_t phys;
    return arena_.Allocate(size, alignment, &host, &phys);
  }

  // Must stay declared before arena_: members are constructed in declaration order, and arena_ is
  // built from ram_.data().
  HostRam ram_;
  DmaArena arena_;
};

TEST_F(DmaArenaTest, BlocksAreAlignedZeroedDisjointAndTranslate) {
  std::vector<std::pair<uint64_t, uint64_t>> taken;  // physical ranges
  for (uint64_t alignment : {0ull, 1ull, 16ull, 64ull, 4096ull, 65536ull, 2ull << 20}) {
    for (uint64_t size : {1ull, 100ull, 4096ull, 70000ull}) {
      auto [host, phys] = Take(size, alignment);
      ASSERT_NE(host, nullptr);
      // Requests for alignment 0 or 1 are still held to kMinAlignment.
      uint64_t a = std::max<uint64_t>(alignment, DmaArena::kMinAlignment);
      EXPECT_EQ(phys % a, 0u) << size << " / " << alignment;
      // Host and physical addresses share one offset, so both can meet the 2 MiB case only if the
      // host buffer itself starts on such a boundary, as kArenaPhys does.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(host) % a, 0u) << size << " / " << alignment;
      EXPECT_EQ(host - ram_.data(), static_cast<ptrdiff_t>(phys - kArenaPhys));
      EXPECT_TRUE(std::all_of(host, host + size, [](uint8_t b) { return b == 0; }));
      for (auto [start, length] : taken)
        EXPECT_TRUE(phys + size <= start || start + length <= phys);
      taken.push_back({phys, size});
      std::memset(host, 0xA5, size);  // dirty it: a reuse must come back zeroed
    }
  }
}

TEST_F(DmaArenaTest, FreedMemoryIsReusedAndCoalesced) {
  std::vector<uint8_t*> blocks;
  // 64 blocks of 256 KiB fill the 16 MiB exactly, so block 10, once freed, is the only hole the
  // next request can get.
  for (int i = 0; i < 64; ++i) blocks.push_back(Take(kArenaSize / 64).first);
  EXPECT_FALSE(TryTake(16));  // full
  EXPECT_TRUE(arena_.Free(blocks[10]));
  auto [again, phys] = Take(kArenaSize / 64);
  EXPECT_EQ(again, blocks[10]);
  // Free in an order that leaves holes until the end; then one block of
  // the whole arena fits again.
  for (size_t i = 0; i < blocks.size(); i += 2) EXPECT_TRUE(arena_.Free(blocks[i]));
  for (size_t i = 1; i < blocks.size(); i += 2) EXPECT_TRUE(arena_.Free(blocks[i]));
  EXPECT_EQ(arena_.BytesInUse(), 0u);
  EXPECT_EQ(arena_.BlocksInUse(), 0u);
  EXPECT_TRUE(TryTake(kArenaSize));
}

TEST_F(DmaArenaTest, RefusesBadRequestsAndBadFrees) {
  EXPECT_FALSE(TryTake(0));
  EXPECT_FALSE(TryTake(64, 3));
  EXPECT_FALSE(TryTake(64, 4 << 20));  // beyond the largest alignment kept
  EXPECT_FALSE(TryTake(kArenaSize + 1));
  auto [host, phys] = Take(256);
  int local;
  EXPECT_FALSE(arena_.Free(&local));
  // The refused free must leave the block allocated, since freeing it by its start succeeds next.
  EXPECT_FALSE(arena_.Free(host + 16));  // inside a block
  EXPECT_TRUE(arena_.Free(host));
  EXPECT_FALSE(arena_.Free(host));  // twice
}

TEST_F(DmaArenaTest, InjectedFailures) {
  arena_.FailNext(2);
  EXPECT_FALSE(TryTake(64));
  EXPECT_FALSE(TryTake(64));
  EXPECT_TRUE(TryTake(64));

  // Unlike FailNext, which recovers after its count, this lets three requests through and then
  // keeps failing until ClearFaults.
  arena_.FailAfter(3);
  EXPECT_TRUE(TryTake(64));
  EXPECT_TRUE(TryTake(64));
  EXPECT_TRUE(TryTake(64));
  EXPECT_FALSE(TryTake(64));
  EXPECT_FALSE(TryTake(64));
  arena_.ClearFaults();
  EXPECT_TRUE(TryTake(64));

  uint64_t used = arena_.BytesInUse();
  // The cap counts bytes in use, so 8192 more leaves room for exactly two 4096-byte blocks;
  // freeing one makes room again.
  arena_.SetCap(used + 8192);
  auto [a, pa] = Take(4096);
  EXPECT_TRUE(TryTake(4096));
  EXPECT_FALSE(TryTake(16));  // over the cap
  EXPECT_TRUE(arena_.Free(a));
  EXPECT_TRUE(TryTake(16));  // room again under the cap
  arena_.ClearFaults();
  // Fits only because ClearFaults lifts the cap too: at most 4080 bytes were left under it.
  EXPECT_TRUE(TryTake(1 << 20));
}

TEST(SimMachineDma, AllocatesFromTheArenaThroughTheMachine) {
  SimMachine m;
  Machine& machine = m;
  void* host;
  uint64_t phys;
  ASSERT_TRUE(machine.AllocateDma(0x20000, 4096, &host, &phys));
  EXPECT_GE(phys, m.layout().dma_arena_base);
  EXPECT_EQ(machine.PhysicalOf(host), phys);
  EXPECT_EQ(machine.HostOf(phys, 0x20000), host);
  // Armed on the arena itself, so the refusal below shows that AllocateDma draws from it.
  m.dma().FailNext(1);
  void* h2;
  uint64_t p2;
  EXPECT_FALSE(machine.AllocateDma(64, 64, &h2, &p2));
  EXPECT_TRUE(machine.FreeDma(host));
  EXPECT_FALSE(machine.FreeDma(host));
}

}  // namespace
}  // namespace sim
