// Testing hooks of the driver (kdrv/testing.h).
#include "hooks.h"

#include "driver.h"
#include "kdrv/testing.h"

namespace kdrv {

namespace hooks {

constinit Tables g_tables{};

constinit thread_local CounterShard* t_shard = nullptr;

CounterShard& TakeShard() {
  t_shard = &g_tables.shards[g_tables.next_shard.fetch_add(1, std::memory_order_relaxed) % kShards];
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
    total += shard.counts[c][function].load(std::memory_order_relaxed);
  }
  return total;
}

void ResetRequestCounts() {
  for (auto& shard : g_tables.shards) {
    for (auto& row : shard.counts) {
      for (auto& n : row) n.store(0, std::memory_order_relaxed);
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
  g_tables.extra_users.store(0, std::memory_order_relaxed);
  for (auto& row : g_tables.failures) {
    for (auto& n : row) n.store(0, std::memory_order_relaxed);
  }
  ResetRequestCounts();
}

}  // namespace testing

}  // namespace kdrv
