// The statistics, packet-buffer, descriptor-cache and FIFO-test registers of
// a Dovra port.
#include "dovra_stats.h"

#include <array>
#include <iterator>
#include <utility>

#include "dovra_timesync.h"
#include "sim/models/dovra.h"

namespace sim::dovra {

// Holds a port's packet buffers and descriptor caches as vectors of dwords and moves lines of them
// through small register windows when a command register is written. Frame counts take another
// path: Count only adds to pending slots, and TakeCounts later moves all slots into the statistics
// registers when a hooked counter is read. AddRows declares the registers, and Attach hooks them
// and picks the layout by MAC type. Stuck-dword faults change what a window load shows, not the
// stored contents. The Port functions at the end forward to these parts; queue numbers pass
// through unchanged, hence the check that both no-queue markers agree.
static_assert(Statistics::kNoQueue == Port::kNoQueue);

namespace {

constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint32_t kMacA = 1, kMacB = 2;
constexpr uint64_t kCacheLoadNs = 5000;
// The mask keeps byte address bits 18:4, so a row address is a multiple of 16.
constexpr uint32_t kPbRowMask = 0x7FFF0, kPbWrite = 0x80000000;
constexpr uint32_t kRxPbAddress = 0x3600, kRxPbData = 0x3610;
constexpr uint32_t kTxPbAddress = 0xC600, kTxPbData = 0xC610;
constexpr uint32_t kEccCheckRx = 0x03F70, kEccCheckTx = 0x0CF70;

// Rows of every MAC type: statistics the other parts leave out, the packet
// buffer's windows, the eight-packet-buffer split (stored; FCCFG 0x3D00,
// UP2TC 0x3020 and MRQC 0x5818 are the MAC's and the DMA's) and the ECC
// check registers.
constexpr RegisterSpec kStatsRows[] = {
    {.offset = 0x04120, .name = "STAT_4120", .clear_on_read = kAll},
    {.offset = kRxPbAddress, .name = "RXPBADDR", .writable = kAll},
    {.offset = kTxPbAddress, .name = "TXPBADDR", .writable = kAll},
    {.offset = kTxPbData, .name = "TXPBDATA", .writable = kAll, .count = 4},
    {.offset = 0x0C800, .name = "PB_SPLIT", .writable = kAll},
    {.offset = 0x02430, .name = "PB_SPLIT", .writable = kAll},
    {.offset = 0x08120, .name = "PB_SPLIT", .writable = kAll},
    {.offset = kEccCheckRx, .name = "ECC_CHECK_RX", .writable = kAll},
    {.offset = kEccCheckTx, .name = "ECC_CHECK_TX", .writable = kAll},
};
// DovraA: the 16-byte receive window, its descriptor caches and the split's
// enable.
constexpr RegisterSpec kStatsRowsA[] = {
    {.offset = kRxPbData, .name = "RXPBDATA", .writable = kAll, .count = 4},
    {.offset = 0x07F08, .name = "TXDCACHECMD", .writable = kAll},
    {.offset = 0x07F10, .name = "TXDCACHEDATA", .count = 4},
    {.offset = 0x02F08, .name = "RXDCACHECMD", .writable = kAll},
    {.offset = 0x02F10, .name = "RXDCACHEDATA", .count = 4},
    {.offset = 0x050A0, .name = "PB_SPLIT", .writable = kAll},
};
// DovraB onwards: the counters at 0x3FC0, the 32-byte receive window and
// the later descriptor caches.
constexpr RegisterSpec kStatsRowsLater[] = {
    {.offset = 0x03FC0, .name = "STAT_3FC0", .clear_on_read = kAll, .count = 8},
    {.offset = kRxPbData, .name = "RXPBDATA", .writable = kAll, .count = 8},
    {.offset = 0x02F30, .name = "RXDCACHECMD", .writable = kAll},
    {.offset = 0x02F34, .name = "RXDCACHEDATA"},
    {.offset = 0x082CC, .name = "TXDCACHECMD", .writable = 0x7FFFFFFF},
    {.offset = 0x082B0, .name = "TXDCACHEDATA", .count = 4},
};

// Adds a count to a register and, past 32 bits, to the one above it.
void Add64(HookContext& ctx, uint32_t low, uint64_t value) {
  // Both halves are joined first so that the carry is kept: low 0xFFFFFFF0 plus 0x20 leaves 0x10
  // in the low register and adds 1 to the high one.
  const uint64_t sum = (ctx.Get(low + 4) << 32 | ctx.Get(low)) + value;
  ctx.Set(low, sum & 0xFFFFFFFF);
  ctx.Set(low + 4, sum >> 32);
}
// Wraps at 32 bits and drops the carry, for counters without a high register.
void Add32(HookContext& ctx, uint32_t offset, uint64_t value) {
  ctx.Set(offset, (ctx.Get(offset) + value) & 0xFFFFFFFF);
}

// One packet-buffer region behind its window.
struct Window {
  // Register offsets of the window, and the bytes moved by one command.
  uint32_t address, data, width;
  bool doubled;  // DovraB's transmit rows
};

// Presents 16 bytes of a cache from dword `first` at `data`.
void PresentLine(HookContext& ctx, const std::vector<uint32_t>& cache, uint32_t first,
                 uint32_t data) {
  // Dwords beyond the end of the cache are presented as 0.
  for (uint32_t i = 0; i < 4; i++)
    ctx.Set(data + 4 * i, first + i < cache.size() ? cache[first + i] : 0);
}

}  // namespace

Statistics::Statistics(uint32_t mac_type) : mac_(mac_type) {
  // The flag selects the larger receive buffer, 0x80000 bytes for MAC types 1 and 2 against
  // 0x60000 for the others. Sizes are in bytes and divided by 4 because the vectors hold dwords.
  const bool small_rx = a() || mac_ == kMacB;
  rx_pb_.assign((small_rx ? 0x80000 : 0x60000) / 4, 0);
  tx_pb_.assign((a() ? 0x50000 : 0x28000) / 4, 0);
  rx_cache_.assign((a() ? 64 * 1024 : 0x870) / 4, 0);
  tx_cache_.assign((a() ? 32 * 1024 : 0x14000) / 4, 0);
}

bool Statistics::a() const {
  return mac_ == kMacA;
}

void Statistics::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.insert(rows.end(), std::begin(kStatsRows), std::end(kStatsRows));
  if (a()) {
    rows.insert(rows.end(), std::begin(kStatsRowsA), std::end(kStatsRowsA));
  } else {
    rows.insert(rows.end(), std::begin(kStatsRowsLater), std::end(kStatsRowsLater));
  }
}

// The value a window load shows for one dword. A nonzero ECC check register for that direction
// makes it 0, ahead of a stuck value; otherwise a stuck value replaces the stored one.
uint32_t Statistics::FifoLoad(HookContext& ctx, bool tx, uint32_t dword, uint32_t stored) {
  if (ctx.Get(tx ? ecc_check_tx_ : ecc_check_rx_, tx ? kEccCheckTx : kEccCheckRx) != 0) return 0;
  // Loads skip the mutex while no dword is stuck. The acquire pairs with the release stores made
  // after the maps change.
  if (!fifo_faults_.load(std::memory_order_acquire)) return stored;
  std::lock_guard lock(mu_);
  const std::map<uint32_t, uint32_t>& stuck = tx ? tx_stuck_ : rx_stuck_;
  const auto it = stuck.find(dword);
  return it == stuck.end() ? stored : it->second;
}

// Indexes run through the receive buffer first and then the transmit buffer. With 0x20000 receive
// dwords, index 0x20005 is transmit dword 5. An empty value heals just that dword.
void Statistics::StickDword(uint32_t index, std::optional<uint32_t> value) {
  std::lock_guard lock(mu_);
  const uint32_t rx_dwords = static_cast<uint32_t>(rx_pb_.size());
  std::map<uint32_t, uint32_t>& stuck = index < rx_dwords ? rx_stuck_ : tx_stuck_;
  const uint32_t dword = index < rx_dwords ? index : index - rx_dwords;
  if (value) {
    stuck[dword] = *value;
  } else {
    stuck.erase(dword);
  }
  // Worked out from both maps, so healing one dword does not hide others that are still stuck.
  fifo_faults_.store(!rx_stuck_.empty() || !tx_stuck_.empty(), std::memory_order_release);
}

void Statistics::AddFaults(FaultRegistry& r) {
  r.Add("stats.fifo_dword_stuck",
        "a packet-buffer dword always reads a value (StuckDword(index, value)); 0 heals all",
        [this](uint64_t v) {
          if (v != 0) {
            // The high word is the index without its top bit, the low word the value. Setting bit
            // 63 therefore lets index 0 be stuck at 0 without being taken for the heal-all 0.
            // StickDword locks mu_ itself, so the lock below must come after this return.
            StickDword(static_cast<uint32_t>(v >> 32) & 0x7FFFFFFF, static_cast<uint32_t>(v));
            return;
          }
          std::lock_guard lock(mu_);
          rx_stuck_.clear();
          tx_stuck_.clear();
          fifo_faults_.store(false, std::memory_order_release);
        });
}

void Statistics::Attach(RegisterFile& f) {
  const Window rx{kRxPbAddress, kRxPbData, a() ? 16u : 32u, false};
  const Window tx{kTxPbAddress, kTxPbData, 16, mac_ == kMacB};
  ecc_check_rx_ = f.HoldIfAny(kEccCheckRx);
  ecc_check_tx_ = f.HoldIfAny(kEccCheckTx);
  for (const auto& window : {std::pair{rx, false}, std::pair{tx, true}}) {
    const Window w = window.first;
    const bool transmit = window.second;
    // The window's data registers, held: the FIFO test moves every line.
    std::array<Register*, 8> data{};
    // The widest window is 32 bytes, which fills the eight slots exactly; a 16-byte window leaves
    // the last four null.
    for (uint32_t i = 0; i < w.width / 4 && i < data.size(); i++) data[i] = f.HoldIfAny(w.data + 4 * i);
    f.OnWrite(w.address, [this, w, transmit, data](HookContext& ctx, Register&,
                                                   const WriteEvent& ev) {
      const uint32_t value = static_cast<uint32_t>(ev.written);
      std::vector<uint32_t>& ram = packet_buffer(transmit);
      uint32_t row = value & kPbRowMask;
      // Row addresses of this window count double: 0x40 written means byte 0x20, which is dword 8.
      if (w.doubled) row /= 2;
      // Rounds down to a whole line before converting to dwords: row 0x30 in a 32-byte window
      // gives 48 / 32 * 32 / 4 = dword 8.
      const uint32_t line = row / w.width * w.width / 4;  // first dword of the line
      for (uint32_t i = 0; i < w.width / 4; i++) {
        // A line outside the buffer is ignored, and a load leaves the data registers as they were.
        if (line + i >= ram.size()) return;
        Register* held = i < data.size() ? data[i] : nullptr;
        if (value & kPbWrite) {
          // A store takes what the data registers hold now, so they must be filled before the
          // address is written with bit 31 set.
          ram[line + i] = static_cast<uint32_t>(ctx.Get(held, w.data + 4 * i));
        } else {
          ctx.Set(held, w.data + 4 * i, FifoLoad(ctx, transmit, line + i, ram[line + i]));
        }
      }
    });
  }
  if (a()) {
    struct Cache {
      uint32_t command, data, mask;
      std::vector<uint32_t>* lines;
    };
    // Each mask matches its cache: 0x7FF covers the 2048 lines of 16 bytes in 32 KiB, 0xFFF the
    // 4096 lines in 64 KiB.
    for (const Cache c : {Cache{0x7F08, 0x7F10, 0x7FF, &tx_cache_},
                          Cache{0x2F08, 0x2F10, 0xFFF, &rx_cache_}}) {
      f.OnWrite(c.command, [c](HookContext& ctx, Register&, const WriteEvent& ev) {
        const uint32_t v = static_cast<uint32_t>(ev.written);
        if (!(v & (1u << 23))) return;
        const uint32_t line = (v >> 11) & c.mask;
        // The line is read when the delay ends, not when the command is given. c is captured by
        // value because the callback outlives the loop.
        ctx.After(kCacheLoadNs, [c, line](HookContext& later) {
          PresentLine(later, *c.lines, 4 * line, c.data);
          // Bit 23 is cleared after the data is in place, so software that polls it finds the
          // whole line.
          later.Set(c.command, later.Get(c.command) & ~uint64_t{1u << 23});
        });
      });
    }
  } else {
    f.OnWrite(0x2F30, [this](HookContext& ctx, Register&, const WriteEvent& ev) {
      const uint32_t v = static_cast<uint32_t>(ev.written);
      if (!(v & (1u << 9))) return;
      const uint32_t dword = 4 * (v & 0x1FF) + ((v >> 10) & 3);
      ctx.Set(0x2F34, dword < rx_cache_.size() ? rx_cache_[dword] : 0);
    });
    f.OnWrite(0x82CC, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
      const uint32_t line = static_cast<uint32_t>(ev.written) & 0x7FFFFFFF;
      reg.value &= ~uint64_t{0x80000000};  // not ready until the line is in
      ctx.After(kCacheLoadNs, [this, line](HookContext& later) {
        // The data goes in before bit 31 reports ready.
        PresentLine(later, tx_cache_, 4 * line, 0x82B0);
        later.Set(0x82CC, later.Get(0x82CC) | 0x80000000);
      });
    });
  }
  // The counters take the reported counts in at their reads.
  auto take = [this](HookContext& ctx, Register&) { TakeCounts(ctx); };
  for (uint32_t row :
       {0x4000u, 0x405Cu, 0x4080u, 0x4088u, 0x40C0u, 0x40D0u, 0x1030u, 0x1034u, 0x6030u})
    f.OnRead(row, take);
  f.OnRead(a() ? 0x6034u : 0x8700u, take);
  // Here the per-queue receive bytes at 0x1034 carry into 0x1038, so a read of the high half must
  // collect pending counts as well.
  if (!a()) f.OnRead(0x1038, take);
}

// Maps a pending slot to its register. The first slots follow the table's order; after them come
// groups of 16 queues: transmit packets, transmit bytes, receive packets, receive bytes. The slot
// numbering and this order must change together. Queue 3's transmit bytes land at 0x60F4 on MAC
// type 1 and at 0x8718 on the others.
uint32_t Statistics::PendingOffset(uint32_t slot) const {
  static constexpr uint32_t kFrameCounters[] = {0x4080, 0x4090, 0x40D4, 0x4074,
                                                0x4088, 0x40D0, 0x40C0, 0x4000};
  if (slot < kPendingQueueTxPackets) return kFrameCounters[slot];
  const uint32_t q = (slot - kPendingQueueTxPackets) % 16;
  switch ((slot - kPendingQueueTxPackets) / 16) {
    case 0:
      return 0x6030 + 0x40 * q;
    case 1:
      return a() ? 0x6034 + 0x40 * q : 0x8700 + 8 * q;
    case 2:
      return 0x1030 + 0x40 * q;
    default:
      return 0x1034 + 0x40 * q;
  }
}

void Statistics::Count(bool transmit, uint32_t queue, uint32_t bytes) {
  if (transmit) {
    Counted(kPendingTxPackets, 1);
    Counted(kPendingTxBytes, bytes);
    Counted(kPendingTxTotal, 1);
  } else {
    Counted(kPendingRxPackets, 1);
    Counted(kPendingRxBytes, bytes);
    Counted(kPendingRxTotal, 1);
    Counted(kPendingRxTotalBytes, bytes);
  }
  // A frame without a queue still counts in the port totals above.
  if (queue == kNoQueue) return;
  // There are 16 sets of queue counters, so queue 17 shares those of queue 1.
  const uint32_t q = queue % 16;
  Counted((transmit ? kPendingQueueTxPackets : kPendingQueueRxPackets) + q, 1);
  Counted((transmit ? kPendingQueueTxBytes : kPendingQueueRxBytes) + q, bytes);
}

void Statistics::CountCrcErrors(uint32_t frames) {
  Counted(kPendingCrcErrors, frames);
}

// A count that has a high register (the octet pairs, and the later models'
// per-queue bytes) carries into it.
void Statistics::TakeCounts(HookContext& ctx) {
  for (uint32_t slot = 0; slot < kPendingCount; slot++) {
    // Takes the sum and zeroes the slot in one atomic step, so a count is not moved into the
    // registers twice.
    const uint64_t value = pending_[slot].exchange(0, std::memory_order_relaxed);
    if (value == 0) continue;
    const uint32_t offset = PendingOffset(slot);
    // The remainder test picks the byte counters at 0x1034 + 0x40q out of a range that also holds
    // the packet counters at 0x1030 + 0x40q. On MAC type 1 the per-queue bytes are not pairs and
    // wrap at 32 bits.
    const bool pair = offset == 0x4088 || offset == 0x4090 || offset == 0x40C0 ||
                      (!a() && ((offset >= 0x8700 && offset < 0x8780) ||
                                (offset >= 0x1034 && offset < 0x1434 && offset % 0x40 == 0x34)));
    if (pair) {
      Add64(ctx, offset, value);
    } else {
      Add32(ctx, offset, value);
    }
  }
}

}  // namespace sim::dovra

namespace sim::dovra {

// Without a statistics part the frame is simply not counted.
void Port::CountTx(uint32_t queue, uint32_t bytes) {
  if (stats_) stats_->Count(true, queue, bytes);
}
void Port::CountRx(uint32_t queue, uint32_t bytes) {
  if (stats_) stats_->Count(false, queue, bytes);
}
void Port::InjectCrcErrors(uint32_t frames) {
  if (stats_) stats_->CountCrcErrors(frames);
}
// Gives direct access to the stored dwords, past the window's ECC check and stuck values. Unlike
// the counting calls, it needs the statistics part to exist.
std::vector<uint32_t>& Port::packet_buffer(bool transmit) {
  return stats_->packet_buffer(transmit);
}
std::vector<uint32_t>& Port::descriptor_cache(bool transmit) {
  return stats_->descriptor_cache(transmit);
}

void Port::StampTx(std::span<const uint8_t> frame) {
  if (timesync_) timesync_->Stamp(frame, true);
}
void Port::StampRx(std::span<const uint8_t> frame) {
  if (timesync_) timesync_->Stamp(frame, false);
}
// Needs both the time-sync part and the register file to exist, whereas the stamping calls do
// nothing without the part.
uint64_t Port::timesync_clock() {
  return timesync_->clock(*regs_);
}

}  // namespace sim::dovra
