// The state behind the Dovra model's statistics, packet-buffer,
// descriptor-cache and time-sync registers (dovra_stats.cpp,
// dovra_timesync.cpp), kept under the port's register-file lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/models/dovra.h"

namespace sim::dovra {

inline constexpr uint32_t kServiceMacA = 1, kServiceMacB = 2, kServiceMacD = 6;

struct Port::Services {
  uint32_t mac = 0;
  std::vector<uint32_t> rx_packet_buffer, tx_packet_buffer;  // dwords
  std::vector<uint32_t> rx_descriptor_cache, tx_descriptor_cache;
  bool a() const { return mac == kServiceMacA; }

  // What the DMA reported, taken in at the next register access: the
  // counts (lock-free, one per counter, see kPending*).
  // The counts' slots: the counters of every frame, then 16 per-queue
  // counters each of sent packets, sent bytes, received packets and
  // received bytes.
  enum : uint32_t {
    kPendingTxPackets,
    kPendingTxBytes,
    kPendingTxTotal,
    kPendingRxPackets,
    kPendingRxBytes,
    kPendingRxTotal,
    kPendingRxTotalBytes,
    kPendingCrcErrors,
    kPendingQueueTxPackets,
    kPendingQueueTxBytes = kPendingQueueTxPackets + 16,
    kPendingQueueRxPackets = kPendingQueueTxBytes + 16,
    kPendingQueueRxBytes = kPendingQueueRxPackets + 16,
    kPendingCount = kPendingQueueRxBytes + 16,
  };
  std::array<std::atomic<uint64_t>, kPendingCount> pending{};
  // The low register a slot counts into.
  uint32_t PendingOffset(uint32_t slot) const;
  std::mutex mu;
  // Stuck packet-buffer dwords by region (dovra_fifo.cpp), under `mu`;
  // fifo_faults tells whether there are any.
  std::map<uint32_t, uint32_t> rx_stuck, tx_stuck;
  std::atomic<bool> fifo_faults{false};
};

// What a packet-buffer window load shows of a dword (dovra_fifo.cpp): 0
// while the region's ECC check register is set, a stuck dword's value, else
// the stored one.
uint32_t FifoLoad(HookContext& ctx, Port::Services& s, bool tx, uint32_t dword, uint32_t stored);

}  // namespace sim::dovra
