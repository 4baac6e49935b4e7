// The statistics of a Dovra port (physical functions): the counters as the
// ring DMA feeds them, the packet-buffer RAM and descriptor caches behind
// their indirect windows, the FIFO test items and the registers of the
// eight-packet-buffer split.
//
// Counters: the ring DMA reports each frame it sends or receives on a
// queue (bytes without the CRC; Count, safe from any thread and under the
// DMA's locks: lock-free); the good, total and per-queue packet and octet
// counters (queue mod 16; none for kNoQueue) take it in at their next
// read, a count with a high register (the octet pairs, and the later
// models' per-queue bytes) carrying into it. CountCrcErrors feeds the
// CRC-error counter 0x4000 likewise.
//
// Packet buffer: receive region (0x80000 bytes on DovraA and DovraB,
// 0x60000 on the later models) behind address register 0x3600 and a data
// window at 0x3610 (16 bytes wide on DovraA, 32 on the others); transmit
// region (0x50000 on DovraA, 0x28000 on the others) behind 0xC600 and a
// 16-byte window at 0xC610. The address register's row (bits 18:4) names
// the line (row rounded down to the window's width; DovraB's transmit rows
// count double); a write with bit 31 stores the window into the line,
// any other write (bit 30 the read) loads the line into the window.
//
// Descriptor caches: DovraA 64 KiB receive and 32 KiB transmit behind
// 0x2F08 (line bits 22:11) / 0x2F10 and 0x7F08 (line bits 21:11) / 0x7F10,
// a write with bit 23 loading the line and bit 23 clearing kCacheLoadNs
// later; the later models 0x870 bytes receive behind 0x2F30 (a write with
// read bit 9 presents dword 4 x line (bits 8:0) + select (bits 11:10) in
// 0x2F34) and 0x14000 bytes transmit behind 0x82CC (a write names the line
// and clears bit 31, which reads 1 with the line in 0x82B0 to 0x82BC
// kCacheLoadNs later).
//
// FIFO test: the ECC check registers 0x3F70 (receive region) and 0xCF70
// (transmit region); while one is set a packet-buffer window load of its
// region shows zeros. Fault stats.fifo_dword_stuck (StuckDword(index,
// value)): a packet-buffer dword (the receive region's dwords first, then
// the transmit region's) always reads `value`; 0 heals all.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/models/model_part.h"

namespace sim::dovra {

class Statistics final : public ModelPart {
 public:
  explicit Statistics(uint32_t mac_type);

  std::string_view Name() const override { return "stats"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void AddFaults(FaultRegistry& faults) override;

  static constexpr uint32_t kNoQueue = 0xFFFFFFFF;
  // A frame sent (transmit) or received on a queue.
  void Count(bool transmit, uint32_t queue, uint32_t bytes);
  void CountCrcErrors(uint32_t frames);

  // The packet-buffer RAM and descriptor caches in dwords (device side;
  // between accesses only).
  std::vector<uint32_t>& packet_buffer(bool transmit) { return transmit ? tx_pb_ : rx_pb_; }
  std::vector<uint32_t>& descriptor_cache(bool transmit) { return transmit ? tx_cache_ : rx_cache_; }

  // What a packet-buffer window load shows of a dword: 0 while the
  // region's ECC check register is set, a stuck dword's value, else the
  // stored one.
  uint32_t FifoLoad(HookContext& ctx, bool tx, uint32_t dword, uint32_t stored);
  Register* ecc_check_rx_ = nullptr;  // held once attached (null where none)
  Register* ecc_check_tx_ = nullptr;

 private:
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
  bool a() const;
  // The low register a slot counts into.
  uint32_t PendingOffset(uint32_t slot) const;
  void Counted(uint32_t slot, uint64_t value) {
    pending_[slot].fetch_add(value, std::memory_order_relaxed);
  }
  // Takes the reported counts into the registers.
  void TakeCounts(HookContext& ctx);
  void StickDword(uint32_t index, std::optional<uint32_t> value);

  const uint32_t mac_;
  std::vector<uint32_t> rx_pb_, tx_pb_;  // dwords
  std::vector<uint32_t> rx_cache_, tx_cache_;
  std::array<std::atomic<uint64_t>, kPendingCount> pending_{};
  // Stuck packet-buffer dwords by region, under mu_ (a leaf lock);
  // fifo_faults_ tells whether there are any.
  std::mutex mu_;
  std::map<uint32_t, uint32_t> rx_stuck_, tx_stuck_;
  std::atomic<bool> fifo_faults_{false};
};

}  // namespace sim::dovra
