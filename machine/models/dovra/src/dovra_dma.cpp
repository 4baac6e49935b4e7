// The descriptor rings of a Dovra port: transmit processing on a tail
// write, the receive side's filters and ring storage, MAC loopback and the
// hooks the other model parts fill (routing, offloads, statistics, receive
// marks). See the Rings and DMA block of dovra.h.
//
// Locking: the transmit side runs in the tail-write hook under the port's
// register-file lock. The receive side's state (rings, filters, causes) is
// kept here under the engine's own lock, a leaf lock, so another port can
// deliver into it from its own transmit without touching this port's
// register file.
#include <algorithm>
#include <atomic>
#include <mutex>

#include "dovra_rsc.h"
#include "dovra_sriov.h"
#include "dovra_steer.h"
#include "sim/models/dovra.h"
#include "sim/models/ring_dma.h"
#include "sim/models/toeplitz.h"
#include "sim/sim_machine.h"

namespace sim {

using namespace dovra;
using ring::Be16;
using ring::Load32;
using ring::Load64;
using ring::Store32;

namespace {

constexpr uint32_t kMacA = 1, kMacD = 6;
constexpr uint64_t kAll = 0xFFFFFFFF;

constexpr uint32_t kRxCtrl = 0x03000, kFctrl = 0x05080, kVlnctrl = 0x05088, kMcstctrl = 0x05090;
constexpr uint32_t kMta = 0x05200, kRar = 0x05400, kRarHigh = 0x0A200, kVfta = 0x0A000;
constexpr uint32_t kHlreg0 = 0x04240, kDmaTxCtl = 0x04A80, kMhadd = 0x04268, kVmolr = 0x0F000;
constexpr uint32_t kSrrctlLow = 0x02100;
constexpr uint32_t kMrqc = 0x05818, kReta = 0x05C00, kRssKey = 0x05C80, kEtqf = 0x05128;
constexpr uint32_t kEtqfEnable = 1u << 31;

constexpr uint32_t kQueueEnable = 1u << 25;  // receive and transmit queue control
constexpr uint32_t kRxdctlStrip = 1u << 30;  // DovraB and later
constexpr uint32_t kRxCtrlEnable = 1u << 0;
constexpr uint32_t kFctrlMulticastPromisc = 1u << 8, kFctrlUnicastPromisc = 1u << 9,
                   kFctrlBroadcast = 1u << 10;
constexpr uint32_t kVlnctrlFilter = 1u << 30, kVlnctrlStripA = 1u << 31;
constexpr uint32_t kMcstctrlEnable = 1u << 2;
constexpr uint32_t kHlreg0Loopback = 1u << 15;
constexpr uint32_t kDmaTxEnable = 1u << 0;
constexpr uint32_t kTdwbEnable = 1u << 0;

// Transmit descriptors: advanced when word 2 bit 29 is set, its type in
// bits 23:20 (2 context, 3 data); the command bits of both layouts.
constexpr uint32_t kAdvanced = 1u << 29;
constexpr uint32_t kTypeContext = 2, kTypeData = 3;
constexpr uint32_t kCmdEop = 1u << 24, kCmdRs = 1u << 27, kCmdLegacyVle = 1u << 30;

// Receive queue q's register block (q below 64 at 0x1000, the rest at
// 0xD000) and its buffer control register.
uint32_t RxBlock(uint32_t q) {
  return q < 64 ? 0x01000 + 0x40 * q : 0x0D000 + 0x40 * (q - 64);
}
uint32_t SrrctlOffset(uint32_t q) {
  return q < 16 ? kSrrctlLow + 4 * q : RxBlock(q) + 0x14;
}
constexpr uint32_t kRdbal = 0x00, kRdbah = 0x04, kRdlen = 0x08, kRdh = 0x10, kRdt = 0x18,
                   kRxdctl = 0x28;
uint32_t TxBlock(uint32_t q) {
  return 0x06000 + 0x40 * q;
}
constexpr uint32_t kTdbal = 0x00, kTdbah = 0x04, kTdlen = 0x08, kTdh = 0x10, kTdt = 0x18,
                   kTxdctl = 0x28, kTdwbal = 0x38, kTdwbah = 0x3C;

// The receive buffer size of a queue (SRRCTL bits 5:0 in KiB, 2 KiB when 0).
uint32_t RxBufferBytes(const ring::RxRing& q) {
  const uint32_t kb = q.srrctl & 0x3F;
  return kb != 0 ? kb * 1024 : 2048;
}

}  // namespace

struct Port::Dma {
  using RxQueue = ring::RxRing;
  // The frame being gathered on a transmit queue.
  struct TxQueue {
    TransmitFrame frame;
    bool in_frame = false;
    bool bad = false;  // a buffer outside memory
    bool vlan = false;
    uint16_t vlan_tag = 0;
  };

  uint32_t mac = 0;
  bool inverted = false;  // DovraA of revision 0: descriptors complemented (dovra_offload.cpp)
  uint32_t tx_queues = 0;
  std::vector<TxQueue> tx;  // the register file's lock
  std::vector<std::vector<uint8_t>>
      sent;  // the register file's lock: frames of one descriptor chain

  TransmitRoute route;
  TransmitOffload offload;
  FrameCounter counter;
  ReceiveMarker marker;
  ReceiveSecurity security;

  std::atomic<uint32_t> drop_frames{0};
  std::atomic<uint32_t> loss_period{0};  // every loss_period-th frame sent is lost (0: none)
  std::atomic<uint32_t> losses_left{0};  // of the periodic loss (0: no end)
  std::atomic<uint64_t> routed{0};       // frames sent since the period was set
  std::atomic<bool> loss_crc{false};     // the lost frames count as CRC errors
  std::atomic<bool> corrupt_rx{false}, bad_tag{false};
  std::atomic<int> queue_shift{0};  // the steering fault: queues away from the right one
  std::atomic<uint32_t> causes{0};
  std::atomic<uint64_t> tx_frames{0}, rx_frames{0}, rx_missed{0}, rx_filtered{0};

  // Receive side, guarded by mu.
  std::mutex mu;
  uint32_t rxctrl = 0, fctrl = 0, vlnctrl = 0, mcstctrl = 0;
  uint32_t mta[128] = {};
  uint32_t vfta[128] = {};
  uint32_t ra[128][2] = {};
  uint32_t ra_entries = 16;
  uint32_t mrqc = 0;
  uint32_t reta[32] = {};
  uint32_t rss_key[10] = {};
  uint32_t etqf[8] = {};
  RxQueue rx[kDmaRxQueues];
  std::unique_ptr<RxSteering> steer;  // five-tuple, traffic classes, DovraA pools
  std::vector<uint8_t> scratch;
  std::vector<uint8_t> secured;  // a frame the security engines changed
  std::vector<CoalescedFrame> coalesced;  // contexts a frame closed

  // The valid receive address a destination matches, or -1.
  int MatchedAddressLocked(const uint8_t* dst) const {
    constexpr uint32_t kRahValid = 1u << 31;
    const uint32_t low = static_cast<uint32_t>(dst[0]) | dst[1] << 8 | dst[2] << 16 |
                         static_cast<uint32_t>(dst[3]) << 24;
    const uint32_t high = static_cast<uint32_t>(dst[4]) | dst[5] << 8;
    for (uint32_t i = 0; i < ra_entries; i++) {
      if ((ra[i][1] & kRahValid) && ra[i][0] == low && (ra[i][1] & 0xFFFF) == high)
        return static_cast<int>(i);
    }
    return -1;
  }

  // Unicast, multicast and broadcast acceptance.
  bool AcceptedLocked(const uint8_t* dst) const {
    if (ring::IsBroadcast(dst)) return (fctrl & (kFctrlBroadcast | kFctrlMulticastPromisc)) != 0;
    if (dst[0] & 1) {
      if (fctrl & kFctrlMulticastPromisc) return true;
      if (MatchedAddressLocked(dst) >= 0) return true;
      if (!(mcstctrl & kMcstctrlEnable)) return false;
      // The multicast table: twelve bits of the last two address bytes at
      // the offset the filter type (bits 1:0) names.
      const uint32_t shift = mcstctrl & 3;
      const uint32_t hash = ((dst[4] >> (4 - shift)) | (dst[5] << (4 + shift))) & 0xFFF;
      return (mta[hash >> 5] >> (hash & 31)) & 1;
    }
    return (fctrl & kFctrlUnicastPromisc) || MatchedAddressLocked(dst) >= 0;
  }

  // The classification of a received frame: an EtherType filter's match
  // (word 0 bit 15 with the filter's index in bits 6:4), else the packet
  // type (word 0: bit 4 IPv4, 6 IPv6, 8 TCP, 9 UDP, 10 SCTP) and, while
  // MRQC's mode (bits 3:0) is 1, 0xA or 0xB, the RSS type (word 0 bits
  // 3:0) and hash (word 1) of the fields MRQC bits 16-23 enable, and the
  // queue of the redirection-table entry the hash's low 7 bits select.
  // Behind an enabled custom tag (tagged_l3 not 0: where its IP header
  // starts) the fields are those of that IP header.
  ReceiveMarks ClassifyLocked(std::span<const uint8_t> f, size_t tagged_l3) const {
    ReceiveMarks m;
    size_t l3 = 14;
    uint16_t type = Be16(&f[12]);
    if (type == 0x8100 && f.size() >= 18) {
      type = Be16(&f[16]);
      l3 = 18;
    }
    for (uint32_t i = 0; i < 8; i++) {
      if ((etqf[i] & kEtqfEnable) && (etqf[i] & 0xFFFF) == type) {
        m.word0 = 0x8000 | i << 4;
        return m;
      }
    }
    if (tagged_l3 != 0 && tagged_l3 < f.size()) {
      l3 = tagged_l3;
      type = (f[l3] >> 4) == 6 ? 0x86DD : 0x0800;
    }
    bool v4 = false, v6 = false;
    size_t l4 = 0, address = 0, address_bytes = 0;
    uint8_t proto = 0;
    if (type == 0x0800 && f.size() >= l3 + 20) {
      v4 = true;
      proto = f[l3 + 9];
      l4 = l3 + (f[l3] & 0xF) * 4;
      address = l3 + 12;
      address_bytes = 8;
      m.word0 |= 1u << 4;
    } else if (type == 0x86DD && f.size() >= l3 + 40) {
      v6 = true;
      proto = f[l3 + 6];
      l4 = l3 + 40;
      address = l3 + 8;
      address_bytes = 32;
      m.word0 |= 1u << 6;
    }
    if (!v4 && !v6) return m;
    const bool tcp = proto == 6, udp = proto == 17;
    if (tcp) m.word0 |= 1u << 8;
    if (udp) m.word0 |= 1u << 9;
    if (proto == 132) m.word0 |= 1u << 10;
    const uint32_t mode = mrqc & 0xF;
    if (mode != 1 && mode != 0xA && mode != 0xB) return m;
    const bool ports_present = f.size() >= l4 + 4;
    uint32_t rss = 0;
    bool ports = false;
    if (v4) {
      if (tcp && ports_present && (mrqc & 1u << 16)) {
        rss = 1, ports = true;
      } else if (udp && ports_present && (mrqc & 1u << 22)) {
        rss = 7, ports = true;
      } else if (mrqc & 1u << 17) {
        rss = 2;
      }
    } else {
      if (tcp && ports_present && (mrqc & 1u << 21)) {
        rss = 3, ports = true;
      } else if (udp && ports_present && (mrqc & 1u << 23)) {
        rss = 8, ports = true;
      } else if (mrqc & 1u << 20) {
        rss = 5;
      }
    }
    if (rss == 0) return m;
    uint8_t input[36];
    std::memcpy(input, &f[address], address_bytes);
    size_t n = address_bytes;
    if (ports) {
      std::memcpy(input + n, &f[l4], 4);
      n += 4;
    }
    const uint32_t hash = ring::ToeplitzHash(rss_key, std::span<const uint8_t>(input, n));
    m.word0 |= rss;
    m.word1 = hash;
    const uint32_t entry = hash & 0x7F;
    m.queue = (reta[entry / 4] >> (8 * (entry % 4))) & 0xF;
    return m;
  }

  void ResetLocked() {
    rxctrl = fctrl = mcstctrl = 0;
    vlnctrl = 0x8100;
    std::fill(std::begin(mta), std::end(mta), 0u);
    std::fill(std::begin(vfta), std::end(vfta), 0u);
    for (auto& e : ra) e[0] = e[1] = 0;
    mrqc = 0;
    std::fill(std::begin(reta), std::end(reta), 0u);
    std::fill(std::begin(rss_key), std::end(rss_key), 0u);
    std::fill(std::begin(etqf), std::end(etqf), 0u);
    for (RxQueue& q : rx) q = RxQueue{};
  }
};

// ---- Building ----

void Port::AddDmaRows(std::vector<RegisterSpec>& rows) {
  dma_ = std::make_shared<Dma>();
  Dma& d = *dma_;
  d.mac = device_.mac_type();
  const bool a = d.mac == kMacA;
  d.inverted = a && device_.revision() == 0;
  d.tx_queues = a ? 32 : 128;
  d.tx.resize(d.tx_queues);
  d.ra_entries = a ? 16 : 128;
  d.steer = std::make_unique<RxSteering>(d.mac);
  d.ResetLocked();
  auto add = [&rows](const RegisterSpec& row) { rows.push_back(row); };
  for (uint32_t half : {0u, 64u}) {
    const uint32_t base = RxBlock(half);
    const char* names[2][5] = {{"RDBAL", "RDBAH", "RDLEN", "RDH", "RDT"},
                               {"RDBAL_64", "RDBAH_64", "RDLEN_64", "RDH_64", "RDT_64"}};
    const uint32_t regs[5] = {kRdbal, kRdbah, kRdlen, kRdh, kRdt};
    for (int i = 0; i < 5; i++)
      add({.offset = base + regs[i],
           .name = names[half != 0][i],
           .writable = kAll,
           .count = 64,
           .stride = 0x40});
  }
  add({.offset = kSrrctlLow, .name = "SRRCTL", .writable = kAll, .count = 16});
  add({.offset = RxBlock(16) + 0x14,
       .name = "SRRCTL_16",
       .writable = kAll,
       .count = 48,
       .stride = 0x40});
  add({.offset = RxBlock(64) + 0x14,
       .name = "SRRCTL_64",
       .writable = kAll,
       .count = 64,
       .stride = 0x40});
  const char* tx_names[7] = {"TDBAL", "TDBAH", "TDLEN", "TDH", "TDT", "TDWBAL", "TDWBAH"};
  const uint32_t tx_regs[7] = {kTdbal, kTdbah, kTdlen, kTdh, kTdt, kTdwbal, kTdwbah};
  for (int i = 0; i < 7; i++)
    add({.offset = TxBlock(0) + tx_regs[i],
         .name = tx_names[i],
         .writable = kAll,
         .count = d.tx_queues,
         .stride = 0x40});
  add({.offset = kVlnctrl, .name = "VLNCTRL", .reset = 0x8100, .writable = kAll});
  // The receive classification registers the DMA reads (stored; the
  // filter parts program them): multiple receive queues control, the
  // redirection table, the hash key and the EtherType filters.
  // From DovraD on the DMA-coalescing part holds MRQC, the maximum frame
  // size (its MAXFRS) and DMATXCTL.
  const bool coalescing = d.mac >= kMacD;
  if (!coalescing) add({.offset = kMrqc, .name = "MRQC", .writable = kAll});
  add({.offset = kReta, .name = "RETA", .writable = kAll, .count = 32});
  add({.offset = kRssKey, .name = "RSSRK", .writable = kAll, .count = 10});
  add({.offset = kEtqf, .name = "ETQF", .writable = kAll, .count = 8});
  if (!coalescing) add({.offset = kMhadd, .name = "MHADD", .writable = kAll});
  if (!a) {
    if (!coalescing) add({.offset = kDmaTxCtl, .name = "DMATXCTL", .writable = kAll});
    add({.offset = kVmolr, .name = "VMOLR", .writable = kAll, .count = 64});
  }
}

void Port::HookDma(RegisterFile& f) {
  Dma& d = *dma_;
  // Receive rings: the engine keeps a copy, where another port's delivery
  // reaches it.
  // (SRRCTL sits outside the block below queue 16, so it is mirrored
  // apart.)
  auto field = [](Dma::RxQueue& q, uint32_t reg) -> uint32_t& { return q.Field(reg, 0); };
  for (uint32_t half : {0u, 64u}) {
    for (uint32_t reg : {kRdbal, kRdbah, kRdlen, kRdh, kRdt, kRxdctl}) {
      const uint32_t offset = RxBlock(half) + reg;
      f.OnWrite(offset, [&d, half, reg, field](HookContext&, Register& x, const WriteEvent&) {
        std::lock_guard lock(d.mu);
        field(d.rx[half + x.index], reg) = static_cast<uint32_t>(x.value);
      });
      // Only the head moves by itself: the file keeps what software wrote
      // for the others.
      if (reg != kRdh) continue;
      f.OnRead(offset, [&d, half](HookContext&, Register& x) {
        std::lock_guard lock(d.mu);
        x.value = d.rx[half + x.index].head;
      });
    }
  }
  auto srrctl = [&d](uint32_t first) {
    return [&d, first](HookContext&, Register& x, const WriteEvent&) {
      std::lock_guard lock(d.mu);
      d.rx[first + x.index].srrctl = static_cast<uint32_t>(x.value);
    };
  };
  f.OnWrite(kSrrctlLow, srrctl(0));
  f.OnWrite(RxBlock(16) + 0x14, srrctl(16));
  f.OnWrite(RxBlock(64) + 0x14, srrctl(64));
  auto mirror = [&d](uint32_t Dma::*member) {
    return [&d, member](HookContext&, Register& x, const WriteEvent&) {
      std::lock_guard lock(d.mu);
      d.*member = static_cast<uint32_t>(x.value);
    };
  };
  auto array = [&d](uint32_t* values) {
    return [&d, values](HookContext&, Register& x, const WriteEvent&) {
      std::lock_guard lock(d.mu);
      values[x.index] = static_cast<uint32_t>(x.value);
    };
  };
  f.OnWrite(kRxCtrl, mirror(&Dma::rxctrl));
  f.OnWrite(kFctrl, mirror(&Dma::fctrl));
  f.OnWrite(kVlnctrl, mirror(&Dma::vlnctrl));
  f.OnWrite(kMcstctrl, mirror(&Dma::mcstctrl));
  f.OnWrite(kMta, array(d.mta));
  f.OnWrite(kVfta, array(d.vfta));
  f.OnWrite(kRar, [&d](HookContext&, Register& x, const WriteEvent&) {
    std::lock_guard lock(d.mu);
    d.ra[x.index / 2][x.index % 2] = static_cast<uint32_t>(x.value);
  });
  if (d.ra_entries > 16) {
    // The second bank holds entries 16 on at 0xA200 + 8 n.
    f.OnWrite(kRarHigh + 8 * 16, [&d](HookContext&, Register& x, const WriteEvent&) {
      std::lock_guard lock(d.mu);
      d.ra[16 + x.index / 2][x.index % 2] = static_cast<uint32_t>(x.value);
    });
  }
  f.OnWrite(kMrqc, mirror(&Dma::mrqc));
  f.OnWrite(kReta, array(d.reta));
  f.OnWrite(kRssKey, array(d.rss_key));
  f.OnWrite(kEtqf, array(d.etqf));
  d.steer->Hook(f, d.mu);
  f.OnWrite(TxBlock(0) + kTdt,
            [this](HookContext& ctx, Register& x, const WriteEvent&) { Transmit(ctx, x.index); });
}

void Port::MirrorSrrctl(uint32_t queue, uint32_t value) {
  std::lock_guard lock(dma_->mu);
  dma_->rx[queue % kDmaRxQueues].srrctl = value;
}

uint32_t Port::TakeDmaCauses() {
  return dma_ ? dma_->causes.exchange(0) : 0;
}

// The mirrored registers again from the file (after a reset or a raw
// write of the model's own).
void Port::SyncDma(HookContext& ctx) {
  Dma& d = *dma_;
  std::lock_guard lock(d.mu);
  d.ResetLocked();
  d.rxctrl = static_cast<uint32_t>(ctx.Get(kRxCtrl));
  d.fctrl = static_cast<uint32_t>(ctx.Get(kFctrl));
  d.vlnctrl = static_cast<uint32_t>(ctx.Get(kVlnctrl));
  d.mcstctrl = static_cast<uint32_t>(ctx.Get(kMcstctrl));
  for (uint32_t i = 0; i < 128; i++) {
    d.mta[i] = static_cast<uint32_t>(ctx.Get(kMta + 4 * i));
    d.vfta[i] = static_cast<uint32_t>(ctx.Get(kVfta + 4 * i));
  }
  for (uint32_t n = 0; n < d.ra_entries; n++) {
    const uint32_t at = n < 16 ? kRar + 8 * n : kRarHigh + 8 * n;
    d.ra[n][0] = static_cast<uint32_t>(ctx.Get(at));
    d.ra[n][1] = static_cast<uint32_t>(ctx.Get(at + 4));
  }
  d.mrqc = static_cast<uint32_t>(ctx.Get(kMrqc));
  for (uint32_t i = 0; i < 32; i++) d.reta[i] = static_cast<uint32_t>(ctx.Get(kReta + 4 * i));
  for (uint32_t i = 0; i < 10; i++) d.rss_key[i] = static_cast<uint32_t>(ctx.Get(kRssKey + 4 * i));
  for (uint32_t i = 0; i < 8; i++) d.etqf[i] = static_cast<uint32_t>(ctx.Get(kEtqf + 4 * i));
  for (uint32_t q = 0; q < kDmaRxQueues; q++) {
    d.rx[q].srrctl = static_cast<uint32_t>(ctx.Get(SrrctlOffset(q)));
    d.rx[q].rxdctl = static_cast<uint32_t>(ctx.Get(RxBlock(q) + kRxdctl));
  }
  d.steer->SyncLocked(ctx);
  for (Dma::TxQueue& t : d.tx) t = Dma::TxQueue{};
}

// ---- Hooks and faults ----

// A virtual function's port has no rings of its own: these do nothing there.
void Port::SetTransmitRoute(TransmitRoute route) {
  if (dma_) dma_->route = std::move(route);
}
void Port::SetTransmitOffload(TransmitOffload offload) {
  if (dma_) dma_->offload = std::move(offload);
}
void Port::SetFrameCounter(FrameCounter counter) {
  if (dma_) dma_->counter = std::move(counter);
}
void Port::SetReceiveMarker(ReceiveMarker marker) {
  if (dma_) dma_->marker = std::move(marker);
}
void Port::SetReceiveSecurity(ReceiveSecurity security) {
  if (dma_) dma_->security = std::move(security);
}
void Port::DropSentFrames(uint32_t n) {
  if (dma_) dma_->drop_frames.store(n);
}
void Port::SetPeriodicFrameLoss(uint32_t period, uint32_t losses) {
  if (!dma_) return;
  dma_->routed.store(0);
  dma_->losses_left.store(losses);
  dma_->loss_period.store(period);
}
void Port::SetLostFramesDamaged(bool on) {
  if (dma_) dma_->loss_crc.store(on);
}
void Port::SetReceiveCorruption(bool on) {
  if (dma_) dma_->corrupt_rx.store(on);
}
void Port::SetStrippedTagFault(bool on) {
  if (dma_) dma_->bad_tag.store(on);
}
void Port::SetQueueSteeringFault(bool on) {
  SetQueueSteeringShift(on ? 1 : 0);
}
void Port::SetQueueSteeringShift(int shift) {
  if (dma_) dma_->queue_shift.store(shift);
}
Port::DmaCounters Port::dma_counters() const {
  if (!dma_) return {};
  const Dma& d = *dma_;
  return {d.tx_frames.load(), d.rx_frames.load(), d.rx_missed.load(), d.rx_filtered.load()};
}

uint8_t* Port::Host(uint64_t phys, uint64_t length) const {
  SimMachine* m = device_.machine();
  return m != nullptr ? static_cast<uint8_t*>(m->HostOf(phys, length)) : nullptr;
}

// ---- Transmit ----

void Port::Transmit(HookContext& ctx, uint32_t q) {
  Dma& d = *dma_;
  if (q >= d.tx_queues) return;
  const uint32_t block = TxBlock(q);
  if (!(ctx.Get(block + kTxdctl) & kQueueEnable)) return;
  if (d.mac != kMacA && !(ctx.Get(kDmaTxCtl) & kDmaTxEnable)) return;
  const uint64_t base = ctx.Get(block + kTdbah) << 32 | (ctx.Get(block + kTdbal) & ~uint64_t{0x7F});
  const uint32_t count = static_cast<uint32_t>(ctx.Get(block + kTdlen) / 16);
  uint32_t head = static_cast<uint32_t>(ctx.Get(block + kTdh));
  const uint32_t tail = static_cast<uint32_t>(ctx.Get(block + kTdt));
  if (count == 0 || head >= count || tail >= count) return;
  uint8_t* ring = Host(base, uint64_t{count} * 16);
  if (ring == nullptr) return;

  Dma::TxQueue& tx = d.tx[q];
  bool written_back = false;
  ring::DeviceMemoryScope dma;
  while (head != tail) {
    uint8_t* const slot = ring + 16 * head;
    uint8_t normal[16];
    uint8_t* desc = slot;
    if (d.inverted) {
      std::memcpy(normal, slot, 16);
      dovra::InvertDescriptor(normal);
      desc = normal;
    }
    const uint32_t w2 = Load32(desc + 8);
    const bool advanced = (w2 & kAdvanced) != 0;
    const uint32_t type = (w2 >> 20) & 0xF;
    const bool rs = (w2 & kCmdRs) != 0;
    if (advanced && type == kTypeContext) {
      std::memcpy(tx.frame.context.data(), desc, 16);
      tx.frame.has_context = true;
    } else if (!advanced || type == kTypeData) {
      if (!tx.in_frame) {
        tx.in_frame = true;
        tx.bad = false;
        tx.vlan = false;
        tx.frame.descriptors.clear();
        tx.frame.data.clear();
        tx.frame.queue = q;
      }
      std::array<uint8_t, 16> copy;
      std::memcpy(copy.data(), desc, 16);
      tx.frame.descriptors.push_back(copy);
      if (!advanced && (w2 & kCmdLegacyVle)) {
        tx.vlan = true;
        tx.vlan_tag = static_cast<uint16_t>(desc[14] | desc[15] << 8);
      }
      const uint32_t length = w2 & 0xFFFF;
      if (length != 0) {
        const uint8_t* data = Host(Load64(desc), length);
        if (data != nullptr) {
          tx.frame.data.insert(tx.frame.data.end(), data, data + length);
        } else {
          tx.bad = true;
        }
      }
      if (w2 & kCmdEop) FinishFrame(ctx, tx.frame, tx.bad, tx.vlan ? tx.vlan_tag : -1);
      if (w2 & kCmdEop) tx.in_frame = false;
    }
    if (rs) {
      // Descriptor done: bit 0 of word 3 in both layouts (complemented on
      // an inverted ring).
      if (d.inverted) {
        slot[12] &= static_cast<uint8_t>(~ring::kRxDone);
      } else {
        slot[12] |= ring::kRxDone;
      }
      written_back = true;
    }
    head = head + 1 == count ? 0 : head + 1;
  }
  ctx.Set(block + kTdh, head);
  const uint64_t wbal = ctx.Get(block + kTdwbal);
  if (wbal & kTdwbEnable) {
    const uint64_t at = ctx.Get(block + kTdwbah) << 32 | (wbal & ~uint64_t{3});
    if (uint8_t* word = Host(at, 4)) Store32(word, head);
  }
  if (written_back) d.causes.fetch_or(kDmaCauseTx);
}

void Port::FinishFrame(HookContext& ctx, TransmitFrame& frame, bool bad, int vlan_tag) {
  Dma& d = *dma_;
  std::vector<uint8_t>& f = frame.data;
  if (bad || f.size() < 14) return;
  if (vlan_tag >= 0) {
    const uint8_t tag[4] = {0x81, 0x00, static_cast<uint8_t>(vlan_tag >> 8),
                            static_cast<uint8_t>(vlan_tag)};
    f.insert(f.begin() + 12, tag, tag + 4);
  }
  d.sent.clear();
  routing_queue_ = frame.queue;
  if (d.offload) {
    d.offload(ctx, frame, d.sent);
  } else {
    d.sent.push_back(f);
  }
  for (const std::vector<uint8_t>& out : d.sent) RouteFrame(ctx, frame.queue, out);
}

void Port::RouteFrame(HookContext& ctx, uint32_t queue, std::span<const uint8_t> frame) {
  Dma& d = *dma_;
  d.tx_frames.fetch_add(1, std::memory_order_relaxed);
  if (d.counter) d.counter(true, queue, frame);
  for (uint32_t n = d.drop_frames.load(); n != 0;) {
    if (d.drop_frames.compare_exchange_weak(n, n - 1)) return;  // lost
  }
  if (const uint32_t period = d.loss_period.load();
      period != 0 && (d.routed.fetch_add(1) + 1) % period == 0) {
    const uint32_t left = d.losses_left.load();
    if (left == 1) d.loss_period.store(0);
    if (left != 0) d.losses_left.store(left - 1);
    if (d.loss_crc.load()) InjectCrcErrors(1);
    return;  // lost
  }
  if (sriov_ && sriov_->SwitchFrame(ctx, routing_queue_, frame)) return;
  if (ctx.Get(kHlreg0) & kHlreg0Loopback) {
    if (!HoldForCoalescing(ctx, frame)) ReceiveFrame(frame);
    return;
  }
  if (d.route) d.route(ctx, frame);
}

// ---- Receive ----

// The queue a received frame goes to (kRefused: its pool does not receive):
// the classification's queue, then the Streamsort filters or else the
// EtherType and five-tuple filters, traffic classes and DovraA pools, then
// the pools of DovraB on, then the steering fault. Under the engine's lock.
uint32_t Port::SteerFrame(std::span<const uint8_t> frame, const ReceiveMarks& marks) {
  Dma& d = *dma_;
  const int entry = d.MatchedAddressLocked(frame.data());
  const uint32_t classified = marks.queue;
  uint32_t queue = classified;
  const int ether_filter = (marks.word0 & 0x8000) ? static_cast<int>((marks.word0 >> 4) & 7) : -1;
  if (!StreamsortQueue(frame, d.steer->vxlan_port(), queue))
    queue = d.steer->QueueLocked(frame, d.mrqc, entry >= 0 ? d.ra[entry][1] : 0, classified,
                                 ether_filter);
  if (sriov_ && !sriov_->PoolQueue(d.mrqc, entry, queue)) return kRefused;
  const int64_t shifted = int64_t{queue % kDmaRxQueues} + d.queue_shift.load();
  return static_cast<uint32_t>(std::clamp<int64_t>(shifted, 0, kDmaRxQueues - 1));
}

bool Port::ReceiveFrame(std::span<const uint8_t> arriving) {
  if (!dma_) return false;
  Dma& d = *dma_;
  std::lock_guard lock(d.mu);
  auto refuse = [&d] {
    d.rx_filtered.fetch_add(1, std::memory_order_relaxed);
    return false;
  };
  std::span<const uint8_t> frame = arriving;
  if (!(d.rxctrl & kRxCtrlEnable) || frame.size() < 14 || !d.AcceptedLocked(frame.data()))
    return refuse();
  ReceiveMarks secured;
  if (d.security && d.security(arriving, d.secured, secured)) {
    if (d.secured.size() < 14) return refuse();
    frame = d.secured;
  }
  const bool tagged = frame.size() >= 18 && Be16(&frame[12]) == 0x8100;
  uint16_t tag = 0;
  if (tagged) {
    tag = Be16(&frame[14]);
    const uint32_t id = tag & 0xFFF;
    if ((d.vlnctrl & kVlnctrlFilter) && !((d.vfta[id >> 5] >> (id & 31)) & 1)) return refuse();
  }
  ReceiveMarks marks = d.ClassifyLocked(frame, CustomTagL3(frame));
  MarkReceiveOffloads(frame, marks, d.steer->vxlan_port());
  marks.word0 |= secured.word0;
  marks.word2 |= secured.word2;
  if (d.marker) d.marker(frame, marks);
  const uint32_t queue = SteerFrame(frame, marks);
  if (queue == kRefused) return refuse();
  if (rsc_ != nullptr) {
    // Coalescing may take the frame, and may close contexts, written first.
    const Dma::RxQueue& q = d.rx[queue];
    const bool held = rsc_->Offer(queue, ((q.srrctl >> 25) & 7) != 0, frame, RxBufferBytes(q),
                                  d.coalesced);
    for (const CoalescedFrame& c : d.coalesced) StoreCoalescedLocked(c);
    d.coalesced.clear();
    if (held) return true;
  }
  return StoreReceivedLocked(frame, marks, queue);
}

// A merged frame of receive coalescing, classified as any frame and marked
// with its segment count (word 0 bits 20:17). Under the engine's lock.
void Port::StoreCoalescedLocked(const CoalescedFrame& c) {
  ReceiveMarks marks = dma_->ClassifyLocked(c.frame, CustomTagL3(c.frame));
  MarkReceiveOffloads(c.frame, marks, dma_->steer->vxlan_port());
  marks.word0 |= std::min<uint32_t>(c.segments, 15) << 17;
  (void)StoreReceivedLocked(c.frame, marks, c.queue % kDmaRxQueues);
}

void Port::DeliverCoalesced(std::vector<CoalescedFrame>& frames) {
  if (!dma_) return;
  std::lock_guard lock(dma_->mu);
  for (const CoalescedFrame& c : frames) StoreCoalescedLocked(c);
}

// A received frame into the ring of its queue, VLAN tag stripped where the
// queue strips it. Under the engine's lock.
bool Port::StoreReceivedLocked(std::span<const uint8_t> frame, const ReceiveMarks& marks,
                               uint32_t queue) {
  Dma& d = *dma_;
  const bool tagged = frame.size() >= 18 && Be16(&frame[12]) == 0x8100;
  uint16_t tag = tagged ? Be16(&frame[14]) : 0;
  Dma::RxQueue& q = d.rx[queue];
  const bool strip =
      tagged && (d.mac == kMacA ? (d.vlnctrl & kVlnctrlStripA) : (q.rxdctl & kRxdctlStrip));
  if (d.bad_tag.load() && strip) tag = static_cast<uint16_t>(tag + 1);
  std::span<const uint8_t> stored = frame;
  const bool corrupt = d.corrupt_rx.load();
  if (strip || corrupt) {
    d.scratch.assign(frame.begin(), frame.end());
    if (strip) d.scratch.erase(d.scratch.begin() + 12, d.scratch.begin() + 16);
    if (corrupt) d.scratch.back() ^= 0xFF;
    stored = d.scratch;
  }
  const uint32_t count = q.len / 16;
  const uint32_t buffer = RxBufferBytes(q);
  const uint32_t needed = static_cast<uint32_t>((stored.size() + buffer - 1) / buffer);
  uint8_t* ring = Host(uint64_t{q.bah} << 32 | (q.bal & ~0x7Fu), uint64_t{count} * 16);
  if (!(q.rxdctl & kQueueEnable) || ring == nullptr ||
      needed > ring::RxAvailable(q.head, q.tail, count)) {
    d.rx_missed.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  ring::RxWriteBack wb;
  wb.advanced = ((q.srrctl >> 25) & 7) != 0;
  wb.status = (strip ? ring::kRxVlan : 0) | marks.status;
  wb.errors = marks.errors;
  wb.tag = strip ? tag : 0;
  wb.word0 = marks.word0;
  wb.word1 = marks.word1;
  wb.word2 = marks.word2;
  q.head = ring::StoreReceivedFrame([this](uint64_t p, uint64_t n) { return Host(p, n); }, ring,
                                    count, q.head, buffer, stored, wb, d.inverted);
  d.rx_frames.fetch_add(1, std::memory_order_relaxed);
  if (d.counter) d.counter(false, queue, frame);
  if (sriov_) sriov_->CountPoolFrame(false, queue, frame);
  d.causes.fetch_or(kDmaCauseRx);
  return true;
}

}  // namespace sim
