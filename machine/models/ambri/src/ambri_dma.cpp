#include "sim/models/ambri_dma.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <initializer_list>

#include "ambri_dma_internal.h"
#include "sim/config_space.h"
#include "sim/models/ambri.h"
#include "sim/models/ambri_afilter.h"
#include "sim/models/ambri_rxfilter.h"
#include "sim/models/ambri_security.h"
#include "sim/models/frame_offload.h"
#include "sim/models/ring_dma.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"

namespace sim::ambri {

using namespace dma_internal;

struct AmbriDma::TxQueue {
  std::vector<uint8_t> frame;  // gathered data of the frame in progress
  bool in_frame = false;
  bool bad = false;  // a buffer outside memory
  bool vlan = false;
  uint16_t vlan_tag = 0;
  uint32_t popts = 0;
  bool tse = false;
  bool has_context = false;
  bool context_advanced = false;
  uint8_t context[16] = {};
  std::vector<uint8_t> segment;
  // The frame's first data descriptor (dwords 2, 3): what it asks of the
  // security engines.
  uint32_t security_w2 = 0, security_w3 = 0;
  // The queue's registers, held once the function is attached (null where
  // the model has none: those are looked up, and found missing, per access).
  // A device reset keeps them.
  struct Held {
    Register* base_low = nullptr;
    Register* base_high = nullptr;
    Register* length = nullptr;
    Register* head = nullptr;
    Register* tail = nullptr;
    Register* control = nullptr;
    Register* write_back_low = nullptr;
    Register* write_back_high = nullptr;
  } held;
};

AmbriDma::AmbriDma(DeviceModel& owner, DescriptorLayout layout, bool old_map)
    : owner_(owner), layout_(layout), old_map_(old_map), tx_(kQueues) {}

AmbriDma::~AmbriDma() {
  Connect(this, nullptr);
}

namespace {

// AmbriA keeps queue 0's rings at older offsets.
struct OldRegister {
  uint32_t offset;
  const char* name;
  bool transmit;
  uint32_t reg;  // the queue register it stands for
};
constexpr OldRegister kOldRegisters[] = {
    {0x0110, "RDBAL_OLD", false, kRdbal}, {0x0114, "RDBAH_OLD", false, kRdbah},
    {0x0118, "RDLEN_OLD", false, kRdlen}, {0x0120, "RDH_OLD", false, kRdh},
    {0x0128, "RDT_OLD", false, kRdt},     {0x0420, "TDBAL_OLD", true, kTdbal},
    {0x0424, "TDBAH_OLD", true, kTdbah},  {0x0428, "TDLEN_OLD", true, kTdlen},
    {kOldTdh, "TDH_OLD", true, kTdh},     {kOldTdt, "TDT_OLD", true, kTdt},
};

const char* RowName(uint32_t reg, uint32_t first) {
  static constexpr const char* kLow[] = {"RDBAL", "RDBAH", "RDLEN", "SRRCTL",
                                         "RDH",   "RDT",   "RXDCTL"};
  static constexpr const char* kHigh[] = {"RDBAL_HIGH", "RDBAH_HIGH", "RDLEN_HIGH", "SRRCTL_HIGH",
                                          "RDH_HIGH",   "RDT_HIGH",   "RXDCTL_HIGH"};
  const int i = reg == kRdbal    ? 0
                : reg == kRdbah  ? 1
                : reg == kRdlen  ? 2
                : reg == kSrrctl ? 3
                : reg == kRdh    ? 4
                : reg == kRdt    ? 5
                                 : 6;
  return first == 0 ? kLow[i] : kHigh[i];
}
}  // namespace

namespace {

// The queue registers: queues 0 to 3 at the base, 0x100 apart, the others
// at the high base, 0x40 apart (their count the engine's queues).
struct QueueRow {
  bool transmit;
  uint32_t reg;
  const char* name;
  const char* high_name;
};
constexpr QueueRow kQueueRows[] = {
    {false, kRdbal, "RDBAL", "RDBAL_HIGH"},    {false, kRdbah, "RDBAH", "RDBAH_HIGH"},
    {false, kRdlen, "RDLEN", "RDLEN_HIGH"},    {false, kSrrctl, "SRRCTL", "SRRCTL_HIGH"},
    {false, kRdh, "RDH", "RDH_HIGH"},          {false, kRdt, "RDT", "RDT_HIGH"},
    {false, kRxdctl, "RXDCTL", "RXDCTL_HIGH"}, {true, kTdbal, "TDBAL", "TDBAL_HIGH"},
    {true, kTdbah, "TDBAH", "TDBAH_HIGH"},     {true, kTdlen, "TDLEN", "TDLEN_HIGH"},
    {true, kTdh, "TDH", "TDH_HIGH"},           {true, kTdt, "TDT", "TDT_HIGH"},
    {true, kTxdctl, "TXDCTL", "TXDCTL_HIGH"},  {true, kTdwbal, "TDWBAL", "TDWBAL_HIGH"},
    {true, kTdwbah, "TDWBAH", "TDWBAH_HIGH"},
};

// Queue 12's VMOLR offset is PCIE_CTRL's.
constexpr uint32_t kPcieControl = 0x5B00;
constexpr uint32_t kVmolrBelowPcieCtrl = (kPcieControl - kVmolr) / 4;

constexpr RegisterSpec kEngineRows[] = {
    {.offset = kTxRingBase + kTarc, .name = "TARC", .writable = kAll, .count = 4, .stride = 0x100},
    {.offset = kIcr, .name = "ICR", .writable = kAll},
    {.offset = kIcs, .name = "ICS", .writable = kAll},
    {.offset = kIms, .name = "IMS", .writable = kAll},
    {.offset = kSerdesCtl, .name = "SERDES_CTL", .writable = kAll},
    {.offset = kTipg, .name = "TIPG", .writable = kAll},
    {.offset = kRxMisc, .name = "RX_MISC", .writable = kAll},
    // The IPv4 and TCP/UDP receive checksums are evaluated from reset on.
    {.offset = kRxCsum, .name = "RXCSUM", .reset = kRxCsumIp | kRxCsumL4, .writable = kAll},
    {.offset = kRfctl, .name = "RFCTL", .writable = kAll},
    {.offset = kWakeUpCtl, .name = "WUC", .writable = kAll},
    {.offset = kMrqc, .name = "MRQC", .writable = kAll},
    {.offset = kVmolr, .name = "VMOLR", .writable = kAll, .count = kVmolrBelowPcieCtrl},
    {.offset = kPcieControl + 4,
     .name = "VMOLR_13",
     .writable = kAll,
     .count = kPfQueues - kVmolrBelowPcieCtrl - 1},
    {.offset = kIvar, .name = "IVAR", .writable = kAll},
    {.offset = kGpie, .name = "GPIE", .writable = kAll},
    {.offset = kEics, .name = "EICS", .writable = kAll},
    {.offset = kEims, .name = "EIMS", .writable = kAll},
    {.offset = kEimc, .name = "EIMC", .writable = kAll},
    {.offset = kEiac, .name = "EIAC", .writable = kAll},
    {.offset = kEicr, .name = "EICR", .writable = kAll},
    {.offset = kMsixBm, .name = "MSIXBM", .writable = kAll, .count = kMsixMaxVectors},
    {.offset = kDmacr, .name = "DMACR", .writable = kAll},
    {.offset = kDmacCount, .name = "DMAC_COUNT"},
};
// On the chipset groups 0x5B68 is the address-filter window's.
constexpr RegisterSpec kPbaclRow = {.offset = kPbacl, .name = "PBACL"};

}  // namespace

void AmbriDma::AddRows(std::vector<RegisterSpec>& rows) const {
  const uint32_t queues = vf_queues_ ? kQueues : kPfQueues;
  for (const QueueRow& q : kQueueRows) {
    const uint32_t base = q.transmit ? kTxRingBase : kRxRingBase;
    const uint32_t high_base = q.transmit ? kTxRingHighBase : kRxRingHighBase;
    rows.push_back(
        {.offset = base + q.reg, .name = q.name, .writable = kAll, .count = 4, .stride = 0x100});
    rows.push_back({.offset = high_base + 0x40 * 4 + q.reg,
                    .name = q.high_name,
                    .writable = kAll,
                    .count = queues - 4,
                    .stride = 0x40});
  }
  if (old_map_) {
    for (const OldRegister& o : kOldRegisters) {
      rows.push_back({.offset = o.offset, .name = o.name, .writable = kAll});
    }
  }
  rows.insert(rows.end(), std::begin(kEngineRows), std::end(kEngineRows));
  if (!filter_window_) rows.push_back(kPbaclRow);
}

void AmbriDma::AttachFunction(RegisterFile& r, PciDevice& function, uint32_t msi_capability) {
  function_ = &function;
  messages_.AttachMsi(function, msi_capability);
  cause_set_bits_ = CauseSetBits(function.config().Get16(0x02));
  rx_addr_ = r.Find("RX_ADDR").value_or(0);
  rx_addr16_ = r.Find("RX_ADDR_16").value_or(0);
  mta_ = r.Find("MTA").value_or(0);
  vlan_ = r.Find("VLAN_FILTER").value_or(0);
  has_serdes_ = r.HasRegisterAt(kSerdesCtl);
  // Read for every frame sent (Route).
  rx_control_ = r.HoldIfAny(kRctl);
  serdes_control_ = r.HoldIfAny(kSerdesCtl);
  dmac_control_ = r.HoldIfAny(kDmacr);

  // Receive rings: the values live in the engine, where a peer port reaches
  // them.
  auto field = [](RxQueue& q, uint32_t reg) -> uint32_t& { return q.Field(reg, kSrrctl); };
  // Hooks go on the engine's own rows (named here, whole arrays).
  for (uint32_t first : {0u, 4u}) {
    for (uint32_t reg : {kRdbal, kRdbah, kRdlen, kSrrctl, kRdh, kRdt, kRxdctl}) {
      const uint32_t offset = RxQueueRegister(first, reg);
      if (!r.HasRegisterAt(offset) || r.Find(RowName(reg, first)) != offset) continue;
      r.OnWrite(offset, [this, first, reg, field](HookContext&, Register& x, const WriteEvent&) {
        std::lock_guard<std::mutex> lock(mu_);
        field(rx_[first + x.index], reg) = static_cast<uint32_t>(x.value);
        if (reg == kRdt) ReleaseHeldLocked(first + x.index);
      });
      r.OnRead(offset, [this, first, reg, field](HookContext&, Register& x) {
        std::lock_guard<std::mutex> lock(mu_);
        x.value = field(rx_[first + x.index], reg);
      });
    }
    if (r.Find(first == 0 ? "TDT" : "TDT_HIGH") != TxQueueRegister(first, kTdt)) continue;
    HoldTxRegisters(r, first);
    r.OnWrite(TxQueueRegister(first, kTdt),
              [this, first](HookContext& ctx, Register& x, const WriteEvent&) {
                Transmit(ctx, first + x.index);
              });
  }
  if (old_map_) {
    for (const OldRegister& o : kOldRegisters) {
      if (o.transmit || r.Find(o.name) != o.offset) continue;
      const uint32_t reg = o.reg;
      r.OnWrite(o.offset, [this, reg, field](HookContext&, Register& x, const WriteEvent&) {
        std::lock_guard<std::mutex> lock(mu_);
        field(rx_[0], reg) = static_cast<uint32_t>(x.value);
      });
      r.OnRead(o.offset, [this, reg, field](HookContext&, Register& x) {
        std::lock_guard<std::mutex> lock(mu_);
        x.value = field(rx_[0], reg);
      });
    }
    HoldTxRegisters(r, 0);
    r.OnWrite(kOldTdt,
              [this](HookContext& ctx, Register&, const WriteEvent&) { Transmit(ctx, 0); });
  }

  // Interrupt causes and mask.
  r.OnRead(kIcr, [this](HookContext&, Register& x) {
    std::lock_guard<std::mutex> lock(mu_);
    x.value = icr_;
    icr_ = 0;
  });
  r.OnWrite(kIcr, [this](HookContext&, Register&, const WriteEvent& ev) {
    std::lock_guard<std::mutex> lock(mu_);
    icr_ &= ~static_cast<uint32_t>(ev.written);
  });
  r.OnWrite(kIcs, [this](HookContext&, Register& x, const WriteEvent& ev) {
    x.value = 0;
    std::lock_guard<std::mutex> lock(mu_);
    RaiseLocked(static_cast<uint32_t>(ev.written) & cause_set_bits_);
  });
  r.OnRead(kIms, [this](HookContext&, Register& x) {
    std::lock_guard<std::mutex> lock(mu_);
    x.value = ims_;
  });
  r.OnWrite(kIms, [this](HookContext&, Register&, const WriteEvent& ev) {
    std::lock_guard<std::mutex> lock(mu_);
    const bool pending = (icr_ & ims_) != 0;
    ims_ |= static_cast<uint32_t>(ev.written);
    if (!pending && (icr_ & ims_) != 0) messages_.SendMsiLocked();
  });
  r.OnWrite(kImc, [this](HookContext&, Register&, const WriteEvent& ev) {
    std::lock_guard<std::mutex> lock(mu_);
    ims_ &= ~static_cast<uint32_t>(ev.written);
  });

  // The statistics registers present the frames counted since their last
  // read; an octet pair is read low then high.
  has_statistics_ = r.Find("STATISTICS") == kStatistics;
  if (has_statistics_) {
    r.OnRead(kStatistics, [this](HookContext&, Register& x) {
      const uint32_t offset = kStatistics + 4 * x.index;
      uint64_t add = statistics_[x.index].exchange(0, std::memory_order_relaxed);
      if (add == 0) return;
      if (offset == kStatRxOctets || offset == kStatTxOctets) {
        const uint64_t sum = (x.value & 0xFFFFFFFF) + (add & 0xFFFFFFFF);
        x.value = sum & 0xFFFFFFFF;
        statistics_[x.index + 1].fetch_add((add >> 32) + (sum >> 32), std::memory_order_relaxed);
        return;
      }
      x.value = (x.value + add) & 0xFFFFFFFF;
    });
  }

  // The receive filters, kept beside the registers for the receive side.
  auto mirror = [this, &r](uint32_t offset, uint32_t* words) {
    if (offset == 0) return;
    r.OnWrite(offset, [this, words](HookContext&, Register& x, const WriteEvent&) {
      std::lock_guard<std::mutex> lock(mu_);
      words[x.index] = static_cast<uint32_t>(x.value);
    });
  };
  mirror(kRctl, &rctl_);
  mirror(kRfctl, &rfctl_);
  mirror(kRxCsum, &rxcsum_);
  if (r.Find("MRQC") == kMrqc) mirror(kMrqc, &mrqc_);
  // Receive addresses: a write to a register the firmware locks is dropped.
  if (rx_addr_ != 0) {
    r.OnWrite(rx_addr_, [this](HookContext&, Register& x, const WriteEvent& ev) {
      if (rx_addr_locked_ && rx_addr_locked_(x.offset)) {
        x.value = ev.old_value;
        return;
      }
      std::lock_guard<std::mutex> lock(mu_);
      (&ra_[0][0])[x.index] = static_cast<uint32_t>(x.value);
    });
  }
  mirror(rx_addr16_, &ra_[16][0]);
  mirror(mta_, mta_words_);
  if (vlan_ != 0) {
    r.OnWrite(vlan_, [this](HookContext& ctx, Register& x, const WriteEvent&) {
      std::lock_guard<std::mutex> lock(mu_);
      vfta_[x.index] = static_cast<uint32_t>(x.value);
      // AmbriC's erratum: an odd entry's value also lands on the even one.
      if (vlan_even_erratum_ && (x.index & 1)) {
        ctx.Set(x.offset - 4, x.value);
        vfta_[x.index - 1] = static_cast<uint32_t>(x.value);
      }
    });
  }
  AttachMsix(r);
  // The pool fields and traffic classes of the model group.
  const unsigned type = (function.config().Get16(0x02) - 0xA000u) / 16u;
  constexpr unsigned kAmbriQ = 21, kAmbriY = 29, kAmbriZ = 30, kAmbriAF = 36;
  pool_scheme_ = type == kAmbriQ                       ? PoolScheme::kAmbriQ
                 : type == kAmbriY                     ? PoolScheme::kValue
                 : type >= kAmbriZ && type <= kAmbriAF ? PoolScheme::kOneHot
                                                       : PoolScheme::kNone;
  traffic_classes_ = type == kAmbriZ;
  HookContext ctx(r);
  Resync(ctx);
}

void AmbriDma::Reset(HookContext& ctx) {
  for (TxQueue& q : tx_) {
    const TxQueue::Held held = q.held;
    q = TxQueue{};
    q.held = held;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (RxQueue& q : rx_) q = RxQueue{};
    for (uint32_t q = 0; q < kQueues; q++) {
      held_[q].clear();
      held_bytes_[q] = 0;
    }
    icr_ = 0;
    ims_ = 0;
    eicr_ = eims_ = eiac_ = gpie_ = ivar_ = 0;
    messages_.ResetLocked();
    for (uint32_t v = 0; v < kMsixMaxVectors; ++v) msixbm_[v] = 0;
  }
  for (auto& pending : statistics_) pending.store(0, std::memory_order_relaxed);
  dmac_frames_.store(0);
  Resync(ctx);
}

void AmbriDma::Resync(HookContext& ctx) {
  if (rx_addr_ == 0) return;  // not attached yet
  std::lock_guard<std::mutex> lock(mu_);
  ctrl_ = static_cast<uint32_t>(ctx.Get(kCtrl));
  rctl_ = static_cast<uint32_t>(ctx.Get(kRctl));
  rfctl_ = static_cast<uint32_t>(ctx.Get(kRfctl));
  rxcsum_ = static_cast<uint32_t>(ctx.Get(kRxCsum));
  mrqc_ = static_cast<uint32_t>(ctx.Get(kMrqc));
  const uint32_t entries = rx_addr16_ != 0 ? 32 : 16;
  for (uint32_t i = 0; i < entries; i++) {
    const uint32_t at = i < 16 ? rx_addr_ + 8 * i : rx_addr16_ + 8 * (i - 16);
    ra_[i][0] = static_cast<uint32_t>(ctx.Get(at));
    ra_[i][1] = static_cast<uint32_t>(ctx.Get(at + 4));
  }
  for (uint32_t i = 0; i < 128; i++) {
    mta_words_[i] = static_cast<uint32_t>(ctx.Get(mta_ + 4 * i));
    vfta_[i] = static_cast<uint32_t>(ctx.Get(vlan_ + 4 * i));
  }
}

void AmbriDma::ControlWritten(uint32_t ctrl) {
  std::lock_guard<std::mutex> lock(mu_);
  ctrl_ = ctrl;
}

void AmbriDma::Connect(AmbriDma* a, AmbriDma* b) {
  auto unlink = [](AmbriDma* x) {
    if (x == nullptr) return;
    AmbriDma* old = nullptr;
    {
      std::lock_guard<std::mutex> lock(x->mu_);
      old = x->peer_;
      x->peer_ = nullptr;
    }
    if (old != nullptr) {
      std::lock_guard<std::mutex> lock(old->mu_);
      if (old->peer_ == x) old->peer_ = nullptr;
    }
  };
  unlink(a);
  unlink(b);
  if (a != nullptr && b != nullptr) {
    {
      std::lock_guard<std::mutex> lock(a->mu_);
      a->peer_ = b;
    }
    std::lock_guard<std::mutex> lock(b->mu_);
    b->peer_ = a;
  }
}

void AmbriDma::SetTimestampHooks(FrameHook sent, FrameHook received) {
  stamp_sent_ = std::move(sent);
  stamp_received_ = std::move(received);
}

void AmbriDma::SetWireTap(WireTap tap) {
  std::lock_guard<std::mutex> lock(mu_);
  tap_ = std::move(tap);
}

bool AmbriDma::Receive(std::span<const uint8_t> frame) {
  if (LineLooped()) {
    SendToWire(frame);
    return false;
  }
  std::lock_guard<std::mutex> lock(mu_);
  return DeliverLocked(frame);
}

bool AmbriDma::LineLooped() const {
  return line_loopback_ && line_loopback_();
}

void AmbriDma::SendToWire(std::span<const uint8_t> frame) {
  wire_frames_.fetch_add(1, std::memory_order_relaxed);
  AmbriDma* peer = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (tap_) tap_(frame);
    peer = peer_;
  }
  if (peer == nullptr) return;
  if (peer->LineLooped()) {
    // The peer's PHY sends the frame straight back; it comes in here.
    peer->wire_frames_.fetch_add(1, std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> lock(peer->mu_);
      if (peer->tap_) peer->tap_(frame);
    }
    std::lock_guard<std::mutex> lock(mu_);
    DeliverLocked(frame);
    return;
  }
  std::lock_guard<std::mutex> lock(peer->mu_);
  peer->DeliverLocked(frame);
}

AmbriDma::Counters AmbriDma::counters() const {
  Counters c;
  c.tx_frames = tx_frames_.load();
  c.tx_octets = tx_octets_.load();
  c.tx_broadcast = tx_broadcast_.load();
  c.tx_multicast = tx_multicast_.load();
  c.rx_frames = rx_frames_.load();
  c.rx_octets = rx_octets_.load();
  c.rx_broadcast = rx_broadcast_.load();
  c.rx_multicast = rx_multicast_.load();
  c.rx_missed = rx_missed_.load();
  c.rx_filtered = rx_filtered_.load();
  c.wire_frames = wire_frames_.load();
  return c;
}

void AmbriDma::ClearCounters() {
  for (auto* c :
       {&tx_frames_, &tx_octets_, &tx_broadcast_, &tx_multicast_, &rx_frames_, &rx_octets_,
        &rx_broadcast_, &rx_multicast_, &rx_missed_, &rx_filtered_, &wire_frames_}) {
    c->store(0);
  }
}

uint8_t* AmbriDma::Host(uint64_t phys, uint64_t length) const {
  SimMachine* m = owner_.machine();
  return m != nullptr ? static_cast<uint8_t*>(m->HostOf(phys, length)) : nullptr;
}

// ---- Transmit ----

void AmbriDma::HoldTxRegisters(RegisterFile& r, uint32_t first) {
  tx_control_ = r.HoldIfAny(kTxCtrl);
  const uint32_t last = first == 0 ? 4 : kQueues;
  for (uint32_t q = first; q < last; q++) {
    TxQueue& tx = tx_[q];
    const bool old = old_map_ && q == 0;
    tx.held.base_low = r.HoldIfAny(old ? 0x0420 : TxQueueRegister(q, kTdbal));
    tx.held.base_high = r.HoldIfAny(old ? 0x0424 : TxQueueRegister(q, kTdbah));
    tx.held.length = r.HoldIfAny(old ? 0x0428 : TxQueueRegister(q, kTdlen));
    tx.held.head = r.HoldIfAny(old ? kOldTdh : TxQueueRegister(q, kTdh));
    tx.held.tail = r.HoldIfAny(old ? kOldTdt : TxQueueRegister(q, kTdt));
    tx.held.control = r.HoldIfAny(TxQueueRegister(q, kTxdctl));
    tx.held.write_back_low = old ? nullptr : r.HoldIfAny(TxQueueRegister(q, kTdwbal));
    tx.held.write_back_high = old ? nullptr : r.HoldIfAny(TxQueueRegister(q, kTdwbah));
  }
}

void AmbriDma::Transmit(HookContext& ctx, uint32_t q) {
  TxQueue& tx = tx_[q];
  if (!gate_ && !(ctx.Get(tx_control_, kTxCtrl) & kTctlEnable)) return;
  if (q >= kPfQueues) {
    const uint32_t vf = (q - kPfQueues) / 2;
    if (vf >= vf_count_.load() || !((vf_tx_.load() >> vf) & 1) ||
        !(ctx.Get(tx.held.control, TxQueueRegister(q, kTxdctl)) & kQueueEnable)) {
      return;
    }
  }
  tx_source_ = static_cast<int>(q);
  struct SourceReset {
    int& source;
    ~SourceReset() { source = -1; }
  } source_reset{tx_source_};
  const bool old = old_map_ && q == 0;
  const uint32_t head_reg = old ? kOldTdh : TxQueueRegister(q, kTdh);
  const uint32_t tail_reg = old ? kOldTdt : TxQueueRegister(q, kTdt);
  const uint64_t base =
      ctx.Get(tx.held.base_high, old ? 0x0424 : TxQueueRegister(q, kTdbah)) << 32 |
      (ctx.Get(tx.held.base_low, old ? 0x0420 : TxQueueRegister(q, kTdbal)) & ~uint64_t{0xF});
  const uint32_t count =
      static_cast<uint32_t>(ctx.Get(tx.held.length, old ? 0x0428 : TxQueueRegister(q, kTdlen)) / 16);
  uint32_t head = static_cast<uint32_t>(ctx.Get(tx.held.head, head_reg));
  uint32_t tail = static_cast<uint32_t>(ctx.Get(tx.held.tail, tail_reg));
  if (count == 0 || head >= count || tail >= count) return;
  uint8_t* ring = Host(base, uint64_t{count} * 16);
  if (ring == nullptr) return;
  if (gate_) tail = gate_(ctx, q, head, tail, count, ring);
  if (!(ctx.Get(tx_control_, kTxCtrl) & kTctlEnable)) return;

  bool written_back = false;
  DeviceMemoryScope dma;
  while (head != tail) {
    uint8_t* d = ring + 16 * head;
    const uint32_t w2 = Load32(d + 8), w3 = Load32(d + 12);
    const uint32_t kind = w2 & kKindMask;
    const bool typed = layout_ != DescriptorLayout::kLegacy;
    bool rs = false;
    if (typed && (kind == kKindContext || kind == kKindAdvancedContext)) {
      std::memcpy(tx.context, d, 16);
      tx.has_context = true;
      tx.context_advanced = kind == kKindAdvancedContext;
      rs = w2 & kCmdRs;
    } else {
      const bool extended = typed && (kind == kKindExtendedData || kind == kKindAdvancedData);
      const uint32_t length = w2 & 0xFFFF;
      bool eop;
      if (!tx.in_frame) {
        tx.in_frame = true;
        tx.security_w2 = extended ? w2 : 0;
        tx.security_w3 = extended ? w3 : 0;
        tx.bad = false;
        tx.vlan = false;
        tx.popts = extended ? (w3 & (kPoptsIp | kPoptsL4)) : 0;
        tx.tse = extended && (layout_ == DescriptorLayout::kExtended ? (w2 & kCmdTseExtended)
                                                                     : (w2 & kCmdTseAdvanced));
      }
      if (extended) {
        eop = w2 & kCmdEop;
        rs = w2 & kCmdRs;
      } else {
        const uint8_t cmd = d[11];
        eop = cmd & kLegacyEop;
        rs = cmd & kLegacyRs;
        if (cmd & kLegacyVle) {
          tx.vlan = true;
          tx.vlan_tag = static_cast<uint16_t>(d[14] | d[15] << 8);
        }
      }
      if (length != 0) {
        const uint8_t* data = Host(Load64(d), length);
        if (data != nullptr) {
          ring::Append(tx.frame, data, length);
        } else {
          tx.bad = true;
        }
      }
      if (eop) FinishFrame(ctx, tx, tx.tse);
    }
    if (rs) {
      d[12] |= kRxDone;  // descriptor done: bit 0 of byte 12 in every layout
      written_back = true;
    }
    head = head + 1 == count ? 0 : head + 1;
  }
  ctx.Set(tx.held.head, head_reg, head);
  if (!old) {
    const uint64_t wbal = ctx.Get(tx.held.write_back_low, TxQueueRegister(q, kTdwbal));
    if (wbal & 1) {
      const uint64_t at = ctx.Get(tx.held.write_back_high, TxQueueRegister(q, kTdwbah)) << 32 |
                          (wbal & ~uint64_t{3});
      if (uint8_t* word = Host(at, 4)) Store32(word, head);
    }
  }
  if (written_back) {
    std::lock_guard<std::mutex> lock(mu_);
    RaiseLocked(kCauseTxDone);
  }
}

void AmbriDma::FinishFrame(HookContext& ctx, TxQueue& tx, bool tse) {
  std::vector<uint8_t>& f = tx.frame;
  tx.in_frame = false;
  if (tx.bad || f.size() < 14) {
    f.clear();
    return;
  }
  if (tx.vlan) {
    const uint8_t tag[4] = {0x81, 0x00, static_cast<uint8_t>(tx.vlan_tag >> 8),
                            static_cast<uint8_t>(tx.vlan_tag)};
    f.insert(f.begin() + 12, tag, tag + 4);
  }
  if (rx_filters_ != nullptr) rx_filters_->TagSent(ctx, f, static_cast<uint32_t>(&tx - tx_.data()));
  const bool offload = tx.has_context && (tx.popts != 0 || tse);
  const Offload o = offload ? ParseContext(tx.context, tx.context_advanced) : Offload{};
  if (offload && tse && offload::CanSegment(o, f.size())) {
    offload::SegmentTcp(f, o, tx.segment, [&](std::span<const uint8_t> s, int index) {
      RouteSecured(ctx, tx, s, index);
    });
  } else {
    if (offload && (tx.popts & kPoptsIp) && o.ipv4) InsertIpChecksum(f, o);
    if (offload && (tx.popts & kPoptsL4)) InsertL4Checksum(f, o, 0);
    if (offload && bad_checksum_.load()) {
      if ((tx.popts & kPoptsIp) && o.ipv4 && o.ip_csum + 2 <= f.size()) f[o.ip_csum + 1] ^= 1;
      if ((tx.popts & kPoptsL4) && o.l4_csum + 2 <= f.size()) f[o.l4_csum + 1] ^= 1;
    }
    RouteSecured(ctx, tx, f, -1);
  }
  f.clear();
}

void AmbriDma::AddStatistic(uint32_t offset, uint64_t n) {
  if (has_statistics_)
    statistics_[(offset - kStatistics) / 4].fetch_add(n, std::memory_order_relaxed);
}

void AmbriDma::CountTx(std::span<const uint8_t> frame) {
  tx_frames_.fetch_add(1, std::memory_order_relaxed);
  tx_octets_.fetch_add(frame.size(), std::memory_order_relaxed);
  AddStatistic(kStatTxGood, 1);
  AddStatistic(kStatTxTotal, 1);
  AddStatistic(kStatTxOctets, frame.size() + kFcsBytes);
  if (IsBroadcast(frame.data())) {
    tx_broadcast_.fetch_add(1, std::memory_order_relaxed);
    AddStatistic(kStatTxBroadcast, 1);
  } else if (frame[0] & 1) {
    tx_multicast_.fetch_add(1, std::memory_order_relaxed);
    AddStatistic(kStatTxMulticast, 1);
  }
}

void AmbriDma::CountRx(std::span<const uint8_t> frame) {
  rx_frames_.fetch_add(1, std::memory_order_relaxed);
  rx_octets_.fetch_add(frame.size(), std::memory_order_relaxed);
  AddStatistic(kStatRxGood, 1);
  AddStatistic(kStatRxTotal, 1);
  AddStatistic(kStatRxOctets, frame.size() + kFcsBytes);
  if (IsBroadcast(frame.data())) {
    rx_broadcast_.fetch_add(1, std::memory_order_relaxed);
    AddStatistic(kStatRxBroadcast, 1);
  } else if (frame[0] & 1) {
    rx_multicast_.fetch_add(1, std::memory_order_relaxed);
    AddStatistic(kStatRxMulticast, 1);
  }
}

// A finished frame (or segment number segment, -1 for a whole frame)
// through the security engines its data descriptor asks for, then out.
void AmbriDma::RouteSecured(HookContext& ctx, const TxQueue& tx, std::span<const uint8_t> frame,
                            int segment) {
  if (security_ != nullptr) {
    SecurityPart::TxRequest request;
    request.segment = segment;
    request.macshield = security_->WantsMacshield(tx.security_w2);
    request.ipsec = security_->WantsIpSec(tx.security_w3) && tx.has_context;
    if (request.ipsec) std::memcpy(request.context, tx.context, sizeof(request.context));
    if ((request.macshield || request.ipsec) &&
        security_->Transmit(ctx, frame, request, secured_tx_)) {
      Route(ctx, secured_tx_);
      return;
    }
  }
  Route(ctx, frame);
}

void AmbriDma::Route(HookContext& ctx, std::span<const uint8_t> frame) {
  if (address_filter_ != nullptr && address_filter_->DiscardsSent(frame)) return;
  CountTx(frame);
  if (tx_source_ >= static_cast<int>(kPfQueues)) {
    // A virtual function's frame: the adapter's switch, else the wire.
    const uint32_t vf = (static_cast<uint32_t>(tx_source_) - kPfQueues) / 2;
    CountVf(vf, true, frame);
    if (SwitchFromVf(frame)) return;
    if (link_up_ ? link_up_() : true) SendToWire(frame);
    return;
  }
  if (stamp_sent_) stamp_sent_(frame);
  if (has_dmac_ && (ctx.Get(dmac_control_, kDmacr) & 0x80000000u)) dmac_frames_.fetch_add(1);
  for (uint32_t n = drop_frames_.load(); n != 0;) {
    if (drop_frames_.compare_exchange_weak(n, n - 1)) return;  // lost
  }
  const bool link = link_up_ ? link_up_() : true;
  bool loop = (ctx.Get(rx_control_, kRctl) & kRctlLoopback) != 0 ||
              (phy_loopback_ && phy_loopback_()) ||
              (has_serdes_ && (ctx.Get(serdes_control_, kSerdesCtl) & 0xFFFF) == kSerdesLoopback) ||
              (mphy_loopback_ && mphy_loopback_());
  if (!loop && link && plug_.load()) loop = true;
  if (loop) {
    std::lock_guard<std::mutex> lock(mu_);
    DeliverLocked(frame);
    return;
  }
  if (!link) return;
  SendToWire(frame);
}

}  // namespace sim::ambri

namespace sim::ambri {

void AmbriDma::AddFaults(FaultRegistry& faults) {
  faults.Add("dma.drop_sent_frames", "the next n frames the port sends are lost",
             [this](uint64_t n) { DropSentFrames(static_cast<uint32_t>(n)); });
  faults.AddFlag("dma.receive_corruption", "every frame received has its last byte inverted",
                 [this](bool on) { SetReceiveCorruption(on); });
  faults.AddFlag("dma.checksum_insertion", "inserted checksums come out one off",
                 [this](bool on) { SetChecksumInsertionFault(on); });
  faults.AddFlag("dma.stripped_tag", "the stripped VLAN tag is reported one off",
                 [this](bool on) { SetStrippedTagFault(on); });
  faults.AddFlag("dma.msi_silenced", "no MSI message is written",
                 [this](bool on) { SetMsiFault(on); });
  faults.AddFlag("dma.queue_steering", "every frame goes to the queue after its own",
                 [this](bool on) { SetQueueSteeringFault(on); });
  faults.AddFlag("dma.vlan_filter_open", "the VLAN filter table lets every tag through",
                 [this](bool on) { SetVlanFilterFault(on); });
  faults.Add("dma.bad_frame_checks", "the next n frames received have a bad frame check",
             [this](uint64_t n) { CorruptNextFrameChecks(static_cast<uint32_t>(n)); });
}

}  // namespace sim::ambri
