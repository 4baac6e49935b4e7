// The PF side of the Dovra model's virtual functions (DovraB onwards): the
// pools a frame is steered to by its receive address, the pools' receive
// and transmit enables, the internal switch between pools, the per-pool
// counters, and the PF-driver stand-in that answers a VF's reset request.
// No VF is on the bus: a VF reaches all of this through its PF's window.
#include <atomic>
#include <bit>
#include <cstring>

#include "sim/models/dovra.h"

namespace sim {

using namespace dovra;

namespace {

constexpr uint32_t kPools = 64;
constexpr uint32_t kMacD = 6;
constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint32_t kMrqc = 0x05818, kMcstctrl = 0x05090;
constexpr uint32_t kMpsar = 0x0A600;  // + 8n low (pools 0-31), + 8n + 4 high
constexpr uint32_t kVfre = 0x051E0, kVfte = 0x08110;
constexpr uint32_t kRal = 0x05400, kRalHigh = 0x0A200;  // entries 0-15, 16-127
constexpr uint32_t kPfBuffers = 0x13000;
constexpr uint32_t kSrrctlLow = 0x02100;
constexpr uint32_t kEntries = 128;

// The per-pool counters: register base and stride per pool.
enum Counter : uint32_t { kRxPackets, kRxOctets, kRxMulticast, kTxPackets, kTxOctets, kCounters };
constexpr uint32_t kCounterBase[kCounters] = {0x101C, 0x1020, 0xD01C, 0x8300, 0x8400};
constexpr uint32_t kCounterStride[kCounters] = {64, 64, 64, 4, 8};

constexpr uint32_t kVfReset = 0x01;
constexpr uint32_t kMsgAck = 0x80000000, kMsgNack = 0x40000000;

// Word 0 of the stand-in's reset reply: the reset code with the acknowledge
// flag, or without it on a board whose PF driver is faulty.
uint32_t ResetReplyWord(bool without_ack) {
  return without_ack ? kVfReset : kVfReset | kMsgAck;
}

bool PoolMode(uint32_t mrqc) {
  const uint32_t mode = mrqc & 0xF;
  return mode == 0x8 || mode == 0xA;
}

uint32_t EntryOffset(uint32_t n) {
  return n < 16 ? kRal + 8 * n : kRalHigh + 8 * n;
}

}  // namespace

struct Port::Sriov {
  std::atomic<bool> pf_driver{false};
  std::atomic<bool> reply_without_ack{false};
  std::atomic<bool> switch_drops{false};
  std::atomic<uint32_t> answers{0};
  std::array<std::atomic<uint32_t>, 2 * kEntries> mpsar{};
  std::array<std::atomic<uint32_t>, 2> vfre{}, vfte{};
  std::array<std::array<std::atomic<uint32_t>, kPools>, kCounters> counters{};
  // Whether the counter row is this part's (another part may have placed
  // a register there first).
  std::array<bool, kCounters> own{};

  static bool Bit(const std::array<std::atomic<uint32_t>, 2>& words, uint32_t pool) {
    return (words[pool / 32].load() >> (pool % 32)) & 1;
  }
  // The pool of receive-address entry n: the lowest pool bit of its pair.
  int PoolOf(uint32_t n) const {
    const uint64_t bits = uint64_t{mpsar[2 * n + 1].load()} << 32 | mpsar[2 * n].load();
    return bits == 0 ? -1 : std::countr_zero(bits);
  }
};

void Port::SetPfDriver(bool on) {
  if (sriov_) sriov_->pf_driver.store(on);
}

void Port::SetInternalSwitchDrops(bool on) {
  if (sriov_) sriov_->switch_drops.store(on);
}

void Port::SetPfDriverReplyWithoutAck(bool on) {
  if (sriov_) sriov_->reply_without_ack.store(on);
}

uint32_t Port::pf_driver_answers() const {
  return sriov_ ? sriov_->answers.load() : 0;
}

void Port::AddSriovRows(std::vector<RegisterSpec>& rows) {
  sriov_ = std::make_shared<Sriov>();
  Sriov& s = *sriov_;
  s.pf_driver.store(device_.pf_driver_);
  s.reply_without_ack.store(device_.pf_driver_no_ack_);
  s.switch_drops.store(device_.switch_drops_);
  rows.push_back({.offset = kVfte, .name = "VFTE", .writable = kAll, .count = 2});
  // The virtualisation set-up the PF programs, stored: the pool control
  // and, from DovraD on, the VF indirect window (below DovraD the offset
  // row's CIAA/CIAD sit there). Interrupt control, transmit security
  // control, the queue drop enable and the transmit arbiter control are the
  // interrupt, MAC and statistics parts' rows.
  rows.push_back({.offset = 0x11000, .name = "PFVTCTL", .writable = kAll});
  if (device_.mac_type() >= kMacD) {
    rows.push_back({.offset = 0x11088, .name = "PFVFINDSEL", .writable = kAll});
    rows.push_back({.offset = 0x1108C, .name = "PFVFINDDATA", .writable = kAll});
  }
  const char* names[kCounters] = {"PVFGPRC", "PVFGORC", "PVFMPRC", "PVFGPTC", "PVFGOTC"};
  for (uint32_t c = 0; c < kCounters; c++) {
    s.own[c] = true;
    rows.push_back({.offset = kCounterBase[c],
                    .name = names[c],
                    .writable = kAll,
                    .count = kPools,
                    .stride = kCounterStride[c]});
  }
}

void Port::HookSriov(RegisterFile& f) {
  Sriov& s = *sriov_;
  f.OnWrite(kMpsar, [&s](HookContext&, Register& x, const WriteEvent&) {
    if (x.index < s.mpsar.size()) s.mpsar[x.index].store(static_cast<uint32_t>(x.value));
  });
  f.OnWrite(kVfre, [&s](HookContext&, Register& x, const WriteEvent&) {
    s.vfre[x.index % 2].store(static_cast<uint32_t>(x.value));
  });
  f.OnWrite(kVfte, [&s](HookContext&, Register& x, const WriteEvent&) {
    s.vfte[x.index % 2].store(static_cast<uint32_t>(x.value));
  });
  for (uint32_t c = 0; c < kCounters; c++) {
    if (!s.own[c]) continue;
    f.OnRead(kCounterBase[c],
             [&s, c](HookContext&, Register& x) { x.value = s.counters[c][x.index].load(); });
    f.OnWrite(kCounterBase[c], [&s, c](HookContext&, Register& x, const WriteEvent&) {
      s.counters[c][x.index].store(static_cast<uint32_t>(x.value));
    });
  }
  // SRRCTL of queues 0-15 at its place in the queue's block too.
  for (uint32_t q = 0; q < 16; q++) {
    const uint32_t alias = 0x1014 + 0x40 * q;
    if (!f.HasRegisterAt(alias)) continue;
    f.OnRead(alias, [q](HookContext& ctx, Register& x) { x.value = ctx.Get(kSrrctlLow + 4 * q); });
    f.OnWrite(alias, [this, q](HookContext& ctx, Register& x, const WriteEvent&) {
      ctx.Set(kSrrctlLow + 4 * q, x.value);
      MirrorSrrctl(q, static_cast<uint32_t>(x.value));
    });
  }
}

void Port::SyncSriov(HookContext& ctx) {
  Sriov& s = *sriov_;
  for (uint32_t i = 0; i < s.mpsar.size(); i++)
    s.mpsar[i].store(static_cast<uint32_t>(ctx.Get(kMpsar + 4 * i)));
  for (uint32_t i = 0; i < 2; i++) {
    s.vfre[i].store(static_cast<uint32_t>(ctx.Get(kVfre + 4 * i)));
    s.vfte[i].store(static_cast<uint32_t>(ctx.Get(kVfte + 4 * i)));
  }
  for (auto& counter : s.counters)
    for (auto& value : counter) value.store(0);
}

bool Port::PoolQueue(uint32_t mrqc, int entry, uint32_t& queue) const {
  // Mode 0xA: four queues a pool, the RSS queue's low two bits inside the
  // pool; mode 0xB: two queues a pool, the RSS queue's low bit; mode 8: two
  // queues a pool without RSS, the pool's first.
  const uint32_t mode = mrqc & 0xF;
  if (!(PoolMode(mrqc) || mode == 0xB) || entry < 0) return true;
  const int pool = sriov_->PoolOf(static_cast<uint32_t>(entry));
  if (pool < 0) return true;
  if (!Sriov::Bit(sriov_->vfre, static_cast<uint32_t>(pool))) return false;
  const uint32_t rss = mode == 0xA ? queue & 3 : mode == 0xB ? queue & 1 : 0;
  queue = QueuesPerPool(mrqc) * static_cast<uint32_t>(pool) + rss;
  return true;
}

uint32_t Port::QueuesPerPool(uint32_t mrqc) {
  return (mrqc & 0xF) == 0xA ? 4 : 2;
}

bool Port::PoolMaySend(uint32_t pool) {
  // The pools' transmit enables gate only a function whose virtual
  // functions are enabled (SR-IOV control bit 0); without them every pool
  // is the PF's own.
  const uint32_t control = device_.function(index_).ConfigGet(kSriovCap + 8, 2);
  if (!(control & 1)) return true;
  return Sriov::Bit(sriov_->vfte, pool % kPools);
}

void Port::CountPoolFrame(bool transmitted, uint32_t queue, std::span<const uint8_t> frame) {
  Sriov& s = *sriov_;
  const uint32_t pool = (queue / 4) % kPools;
  const auto octets = static_cast<uint32_t>(frame.size());
  if (transmitted) {
    s.counters[kTxPackets][pool].fetch_add(1);
    s.counters[kTxOctets][pool].fetch_add(octets);
    return;
  }
  s.counters[kRxPackets][pool].fetch_add(1);
  s.counters[kRxOctets][pool].fetch_add(octets);
  if (!frame.empty() && (frame[0] & 1)) s.counters[kRxMulticast][pool].fetch_add(1);
}

bool Port::SwitchFrame(HookContext& ctx, std::span<const uint8_t> frame) {
  const auto mrqc = static_cast<uint32_t>(ctx.Get(kMrqc));
  CountPoolFrame(true, routing_queue_, frame);
  if (!PoolMode(mrqc)) return false;
  const uint32_t source = routing_queue_ / QueuesPerPool(mrqc);
  if (!PoolMaySend(source)) return true;
  if (frame.size() < 14 || (frame[0] & 1)) return false;
  const uint32_t low = static_cast<uint32_t>(frame[0]) | frame[1] << 8 | frame[2] << 16 |
                       static_cast<uint32_t>(frame[3]) << 24;
  const uint32_t high = static_cast<uint32_t>(frame[4]) | frame[5] << 8;
  for (uint32_t n = 0; n < kEntries; n++) {
    const auto rah = static_cast<uint32_t>(ctx.Get(EntryOffset(n) + 4));
    if (!(rah & kRahValid) || (rah & 0xFFFF) != high ||
        static_cast<uint32_t>(ctx.Get(EntryOffset(n))) != low)
      continue;
    const int pool = sriov_->PoolOf(n);
    if (pool < 0 || static_cast<uint32_t>(pool) == source) return false;
    // Fault: the switch keeps the frame in the adapter and loses it.
    if (!sriov_->switch_drops.load()) ReceiveFrame(frame);
    return true;
  }
  return false;
}

bool Port::PfDriverAnswers(HookContext& ctx, uint32_t v) {
  Sriov& s = *sriov_;
  if (!s.pf_driver.load()) return false;
  uint8_t* buffer = ctx.Memory(kPfBuffers + 64 * v, 64);
  if (buffer == nullptr) return false;
  uint32_t word0 = 0;
  std::memcpy(&word0, buffer, 4);
  if ((word0 & 0xFFFF) != kVfReset || (word0 & (kMsgAck | kMsgNack))) return false;
  const uint32_t reply[4] = {
      ResetReplyWord(s.reply_without_ack.load()),
      static_cast<uint32_t>(ctx.Get(EntryOffset(v + 1))),
      static_cast<uint32_t>(ctx.Get(EntryOffset(v + 1) + 4)) & 0xFFFF,
      static_cast<uint32_t>(ctx.Get(kMcstctrl)) & 3,
  };
  std::memcpy(buffer, reply, sizeof(reply));
  s.answers.fetch_add(1);
  return true;
}

}  // namespace sim
