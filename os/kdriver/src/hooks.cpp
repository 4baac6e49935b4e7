// Testing hooks of the driver (kdrv/testing.h).
#include "hooks.h"

#include "driver.h"
#include "kdrv/testing.h"

namespace kdrv {

namespace hooks {

constinit Tables g_tables{};

constinit thread_local CounterShard* t_shard = nullptr;
constinit thread_local bool t_shard_own = false;

// Each new thread draws a ticket from next_shard. With 32 shards, tickets 0 to 30 own shards 0 to
// 30, while ticket 31 and later ones share shard 31. Tickets are not given back when a thread
// ends, so an owned shard never gains a second writer.
CounterShard& TakeShard() {
  const int taken = g_tables.next_shard.fetch_add(1, std::memory_order_relaxed);
  t_shard_own = taken < kShards - 1;
  t_shard = &g_tables.shards[t_shard_own ? taken : kShards - 1];
  return *t_shard;
}

}  // namespace hooks

namespace testing {

using hooks::g_tables;

void AddReferenceUsers(int n) {
  g_tables.extra_users.fetch_add(n, std::memory_order_relaxed);
}

void FailNextRequests(uint32_t code, uint32_t function, int n, uint32_t status) {
  const int c = hooks::CodeIndex(code);
  if (c < 0 || function >= hooks::kFunctions) return;
  g_tables.failure_status[c][function].store(status, std::memory_order_relaxed);
  // Zero or a negative n cancels pending failures, since TakeFailure acts only on a positive
  // count.
  g_tables.failures[c][function].store(n > 0 ? n : 0, std::memory_order_relaxed);
}

bool DebugMode() {
  return TheDriver().DebugMode();
}

uint64_t RequestCount(uint32_t code, uint32_t function) {
  const int c = hooks::CodeIndex(code);
  if (c < 0 || function >= hooks::kFunctions) return 0;
  uint64_t total = 0;
  for (const auto& shard : g_tables.shards) {
    // The base first: a count read after it is never below it.
    const uint64_t base = shard.base[c][function].load(std::memory_order_acquire);
    // With a count of 7 and a base of 5, this shard adds 2.
    total += shard.counts[c][function].load(std::memory_order_relaxed) - base;
  }
  return total;
}

void ResetRequestCounts() {
  for (auto& shard : g_tables.shards) {
    for (int c = 0; c < hooks::kCodes; ++c) {
      for (uint32_t f = 0; f < hooks::kFunctions; ++f) {
        // The release store pairs with the acquire load in RequestCount: a reader that sees the
        // new base also sees a count at least as high, so its subtraction cannot wrap.
        shard.base[c][f].store(shard.counts[c][f].load(std::memory_order_relaxed),
                               std::memory_order_release);
      }
    }
  }
}

size_t MappedWindowCount() {
  Backend* b = TheDriver().backend();
  return b ? b->WindowCount() : 0;
}

size_t DmaBlockCount() {
  Backend* b = TheDriver().backend();
  return b ? b->DmaBlockCount() : 0;
}

void Reset() {
  // Shard assignments stay, as running threads hold pointers to their shards.
  g_tables.extra_users.store(0, std::memory_order_relaxed);
  for (auto& row : g_tables.failures) {
    for (auto& n : row) n.store(0, std::memory_order_relaxed);
  }
  ResetRequestCounts();
}

}  // namespace testing

}  // namespace kdrv
