// The Dovra model's statistics counters as the ring DMA feeds them, the
// packet-buffer RAM and descriptor caches behind their indirect windows,
// and the registers of the eight-packet-buffer split.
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
#include <algorithm>

#include "dovra_services.h"
#include "dovra_timesync.h"

namespace sim {

using namespace dovra;

namespace {

constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint64_t kCacheLoadNs = 5000;
constexpr uint32_t kPbRowMask = 0x7FFF0, kPbWrite = 0x80000000;
constexpr uint32_t kRxPbAddress = 0x3600, kRxPbData = 0x3610;
constexpr uint32_t kTxPbAddress = 0xC600, kTxPbData = 0xC610;

// Adds a count to a register and, past 32 bits, to the one above it.
void Add64(HookContext& ctx, uint32_t low, uint64_t value) {
  const uint64_t sum = (ctx.Get(low + 4) << 32 | ctx.Get(low)) + value;
  ctx.Set(low, sum & 0xFFFFFFFF);
  ctx.Set(low + 4, sum >> 32);
}
void Add32(HookContext& ctx, uint32_t offset, uint64_t value) {
  ctx.Set(offset, (ctx.Get(offset) + value) & 0xFFFFFFFF);
}

// One packet-buffer region behind its window.
struct Window {
  uint32_t address, data, width;
  bool doubled;  // DovraB's transmit rows
};

void WindowWritten(HookContext& ctx, Port::Services& s, bool tx, const Window& w, uint32_t value) {
  std::vector<uint32_t>& ram = tx ? s.tx_packet_buffer : s.rx_packet_buffer;
  uint32_t row = value & kPbRowMask;
  if (w.doubled) row /= 2;
  const uint32_t line = row / w.width * w.width / 4;  // first dword of the line
  for (uint32_t i = 0; i < w.width / 4; i++) {
    if (line + i >= ram.size()) return;
    if (value & kPbWrite) {
      ram[line + i] = static_cast<uint32_t>(ctx.Get(w.data + 4 * i));
    } else {
      ctx.Set(w.data + 4 * i, FifoLoad(ctx, s, tx, line + i, ram[line + i]));
    }
  }
}

// Presents 16 bytes of a cache from dword `first` at `data`.
void PresentLine(HookContext& ctx, const std::vector<uint32_t>& cache, uint32_t first,
                 uint32_t data) {
  for (uint32_t i = 0; i < 4; i++)
    ctx.Set(data + 4 * i, first + i < cache.size() ? cache[first + i] : 0);
}

}  // namespace

void Port::AddServiceRows(std::vector<RegisterSpec>& rows) {
  svc_ = std::make_shared<Services>();
  Services& s = *svc_;
  s.mac = device_.mac_type();
  const bool a = s.a();
  const bool small_rx = a || s.mac == kServiceMacB;
  s.rx_packet_buffer.assign((small_rx ? 0x80000 : 0x60000) / 4, 0);
  s.tx_packet_buffer.assign((a ? 0x50000 : 0x28000) / 4, 0);
  s.rx_descriptor_cache.assign((a ? 64 * 1024 : 0x870) / 4, 0);
  s.tx_descriptor_cache.assign((a ? 32 * 1024 : 0x14000) / 4, 0);
  // Statistics the other rows leave out.
  rows.push_back({.offset = 0x04120, .name = "STAT_4120", .clear_on_read = kAll});
  if (!a)
    rows.push_back({.offset = 0x03FC0, .name = "STAT_3FC0", .clear_on_read = kAll, .count = 8});
  // Packet buffer.
  rows.push_back({.offset = kRxPbAddress, .name = "RXPBADDR", .writable = kAll});
  rows.push_back({.offset = kRxPbData, .name = "RXPBDATA", .writable = kAll, .count = a ? 4u : 8u});
  rows.push_back({.offset = kTxPbAddress, .name = "TXPBADDR", .writable = kAll});
  rows.push_back({.offset = kTxPbData, .name = "TXPBDATA", .writable = kAll, .count = 4});
  // Descriptor caches.
  if (a) {
    rows.push_back({.offset = 0x07F08, .name = "TXDCACHECMD", .writable = kAll});
    rows.push_back({.offset = 0x07F10, .name = "TXDCACHEDATA", .count = 4});
    rows.push_back({.offset = 0x02F08, .name = "RXDCACHECMD", .writable = kAll});
    rows.push_back({.offset = 0x02F10, .name = "RXDCACHEDATA", .count = 4});
  } else {
    rows.push_back({.offset = 0x02F30, .name = "RXDCACHECMD", .writable = kAll});
    rows.push_back({.offset = 0x02F34, .name = "RXDCACHEDATA"});
    rows.push_back({.offset = 0x082CC, .name = "TXDCACHECMD", .writable = 0x7FFFFFFF});
    rows.push_back({.offset = 0x082B0, .name = "TXDCACHEDATA", .count = 4});
  }
  // The eight-packet-buffer split: stored (FCCFG 0x3D00, UP2TC 0x3020 and
  // MRQC 0x5818 are the MAC's and the DMA's).
  for (uint32_t offset : {0x0C800u, 0x02430u, 0x08120u})
    rows.push_back({.offset = offset, .name = "PB_SPLIT", .writable = kAll});
  if (a) rows.push_back({.offset = 0x050A0, .name = "PB_SPLIT", .writable = kAll});
  AddFifoTestRows(rows);
}

void Port::HookServices(RegisterFile& f) {
  Services& s = *svc_;
  const bool a = s.a();
  const Window rx{kRxPbAddress, kRxPbData, a ? 16u : 32u, false};
  const Window tx{kTxPbAddress, kTxPbData, 16, s.mac == kServiceMacB};
  f.OnWrite(kRxPbAddress, [&s, rx](HookContext& ctx, Register&, const WriteEvent& ev) {
    WindowWritten(ctx, s, false, rx, static_cast<uint32_t>(ev.written));
  });
  f.OnWrite(kTxPbAddress, [&s, tx](HookContext& ctx, Register&, const WriteEvent& ev) {
    WindowWritten(ctx, s, true, tx, static_cast<uint32_t>(ev.written));
  });
  if (a) {
    struct Cache {
      uint32_t command, data, mask;
      std::vector<uint32_t>* lines;
    };
    for (const Cache c : {Cache{0x7F08, 0x7F10, 0x7FF, &s.tx_descriptor_cache},
                          Cache{0x2F08, 0x2F10, 0xFFF, &s.rx_descriptor_cache}}) {
      f.OnWrite(c.command, [c](HookContext& ctx, Register&, const WriteEvent& ev) {
        const uint32_t v = static_cast<uint32_t>(ev.written);
        if (!(v & (1u << 23))) return;
        const uint32_t line = (v >> 11) & c.mask;
        ctx.After(kCacheLoadNs, [c, line](HookContext& later) {
          PresentLine(later, *c.lines, 4 * line, c.data);
          later.Set(c.command, later.Get(c.command) & ~uint64_t{1u << 23});
        });
      });
    }
  } else {
    f.OnWrite(0x2F30, [&s](HookContext& ctx, Register&, const WriteEvent& ev) {
      const uint32_t v = static_cast<uint32_t>(ev.written);
      if (!(v & (1u << 9))) return;
      const uint32_t dword = 4 * (v & 0x1FF) + ((v >> 10) & 3);
      ctx.Set(0x2F34, dword < s.rx_descriptor_cache.size() ? s.rx_descriptor_cache[dword] : 0);
    });
    f.OnWrite(0x82CC, [&s](HookContext& ctx, Register& reg, const WriteEvent& ev) {
      const uint32_t line = static_cast<uint32_t>(ev.written) & 0x7FFFFFFF;
      reg.value &= ~uint64_t{0x80000000};  // not ready until the line is in
      ctx.After(kCacheLoadNs, [&s, line](HookContext& later) {
        PresentLine(later, s.tx_descriptor_cache, 4 * line, 0x82B0);
        later.Set(0x82CC, later.Get(0x82CC) | 0x80000000);
      });
    });
  }
  HookCounters(f);
  // Every frame the ring DMA sends or receives, on its queue.
  SetFrameCounter([this](bool transmit, uint32_t queue, std::span<const uint8_t> frame) {
    const auto bytes = static_cast<uint32_t>(frame.size());
    if (transmit) {
      CountTx(queue, bytes);
      StampTx(frame);
    } else {
      CountRx(queue, bytes);
      StampRx(frame);
    }
  });
}

std::vector<uint32_t>& Port::packet_buffer(bool transmit) {
  return transmit ? svc_->tx_packet_buffer : svc_->rx_packet_buffer;
}
std::vector<uint32_t>& Port::descriptor_cache(bool transmit) {
  return transmit ? svc_->tx_descriptor_cache : svc_->rx_descriptor_cache;
}

uint32_t Port::Services::PendingOffset(uint32_t slot) const {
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

namespace {

void Counted(Port::Services& s, uint32_t slot, uint64_t value) {
  s.pending[slot].fetch_add(value, std::memory_order_relaxed);
}

}  // namespace

void Port::CountTx(uint32_t queue, uint32_t bytes) {
  if (!svc_) return;
  Services& s = *svc_;
  Counted(s, Services::kPendingTxPackets, 1);
  Counted(s, Services::kPendingTxBytes, bytes);
  Counted(s, Services::kPendingTxTotal, 1);
  if (queue == kNoQueue) return;
  Counted(s, Services::kPendingQueueTxPackets + queue % 16, 1);
  Counted(s, Services::kPendingQueueTxBytes + queue % 16, bytes);
}

void Port::CountRx(uint32_t queue, uint32_t bytes) {
  if (!svc_) return;
  Services& s = *svc_;
  Counted(s, Services::kPendingRxPackets, 1);
  Counted(s, Services::kPendingRxBytes, bytes);
  Counted(s, Services::kPendingRxTotal, 1);
  Counted(s, Services::kPendingRxTotalBytes, bytes);
  if (queue == kNoQueue) return;
  Counted(s, Services::kPendingQueueRxPackets + queue % 16, 1);
  Counted(s, Services::kPendingQueueRxBytes + queue % 16, bytes);
}

void Port::InjectCrcErrors(uint32_t frames) {
  if (svc_) Counted(*svc_, Services::kPendingCrcErrors, frames);
}

namespace {

// Takes the reported counts into the registers; a count that has a high
// register (the octet pairs, and the later models' per-queue bytes)
// carries into it.
void TakeCounts(HookContext& ctx, Port::Services& s) {
  for (uint32_t slot = 0; slot < Port::Services::kPendingCount; slot++) {
    const uint64_t value = s.pending[slot].exchange(0, std::memory_order_relaxed);
    if (value == 0) continue;
    const uint32_t offset = s.PendingOffset(slot);
    const bool pair = offset == 0x4088 || offset == 0x4090 || offset == 0x40C0 ||
                      (!s.a() && ((offset >= 0x8700 && offset < 0x8780) ||
                                  (offset >= 0x1034 && offset < 0x1434 && offset % 0x40 == 0x34)));
    if (pair) {
      Add64(ctx, offset, value);
    } else {
      Add32(ctx, offset, value);
    }
  }
}

}  // namespace

void Port::HookCounters(RegisterFile& f) {
  Services& s = *svc_;
  auto take = [&s](HookContext& ctx, Register&) { TakeCounts(ctx, s); };
  for (uint32_t row :
       {0x4000u, 0x405Cu, 0x4080u, 0x4088u, 0x40C0u, 0x40D0u, 0x1030u, 0x1034u, 0x6030u})
    f.OnRead(row, take);
  f.OnRead(s.a() ? 0x6034u : 0x8700u, take);
  if (!s.a()) f.OnRead(0x1038, take);
}

void Port::StampTx(std::span<const uint8_t> frame) {
  if (timesync_) timesync_->Stamp(frame, true);
}

void Port::StampRx(std::span<const uint8_t> frame) {
  if (timesync_) timesync_->Stamp(frame, false);
}

uint64_t Port::timesync_clock() {
  return timesync_->clock(*regs_);
}

}  // namespace sim
