// The testing hooks' tables (kdrv/testing.h) as the request path sees them:
// request counters, injected failures and extra users, each a relaxed
// atomic in a fixed table so the path pays one increment and one load.
#pragma once

#include <atomic>
#include <cstdint>

#include "naldrvproto.h"

namespace kdrv::hooks {

inline constexpr int kCodes = 3;
inline constexpr uint32_t kFunctions = 64;
// Counters are kept in shards, so threads sending requests at once do not
// fight over one cache line. The first kShards - 1 threads each get a shard
// of their own and count with a plain load and store, sparing the locked
// increment; every further thread shares the last shard and counts with
// one. A reset moves the shard's base up to its count instead of writing
// the count, so it never races with the owner's store.
inline constexpr int kShards = 32;

struct alignas(64) CounterShard {
  std::atomic<uint64_t> counts[kCodes][kFunctions];
  std::atomic<uint64_t> base[kCodes][kFunctions];  // the counts at the last reset
};

struct Tables {
  CounterShard shards[kShards];
  std::atomic<int> failures[kCodes][kFunctions];
  std::atomic<uint32_t> failure_status[kCodes][kFunctions];
  std::atomic<int> extra_users;
  std::atomic<int> next_shard;
};
extern constinit Tables g_tables;

// The calling thread's shard, taken at its first request, and whether it is
// the thread's alone. Initial-exec: the platform library is loaded with the
// program, so these sit in static TLS and a request reads them without a
// call into the dynamic loader.
extern constinit thread_local CounterShard* t_shard __attribute__((tls_model("initial-exec")));
extern constinit thread_local bool t_shard_own __attribute__((tls_model("initial-exec")));
CounterShard& TakeShard();
inline CounterShard& ThreadShard() {
  CounterShard* shard = t_shard;
  return shard != nullptr ? *shard : TakeShard();
}

// Index of a request code in the tables, -1 for an unknown code.
inline int CodeIndex(uint32_t code) {
  switch (code) {
    case naldrv::kOsRequest:
      return 0;
    case naldrv::kPciRequest:
      return 1;
    case naldrv::kBookkeepingRequest:
      return 2;
    default:
      return -1;
  }
}

inline void Count(int code_index, uint32_t function) {
  if (function < kFunctions) {
    std::atomic<uint64_t>& n = ThreadShard().counts[code_index][function];
    if (t_shard_own) {
      n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    } else {
      n.fetch_add(1, std::memory_order_relaxed);
    }
  }
}

// True when an injected failure is due; *status is the status to answer.
inline bool TakeFailure(int code_index, uint32_t function, uint32_t* status) {
  if (function >= kFunctions) return false;
  std::atomic<int>& left = g_tables.failures[code_index][function];
  int n = left.load(std::memory_order_relaxed);
  while (n > 0) {
    if (left.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
      *status = g_tables.failure_status[code_index][function].load(std::memory_order_relaxed);
      return true;
    }
  }
  return false;
}

inline int ExtraUsers() {
  return g_tables.extra_users.load(std::memory_order_relaxed);
}

}  // namespace kdrv::hooks
