// The PF side of the Dovra model's virtual functions; see dovra_sriov.h.
#include "dovra_sriov.h"

#include <bit>
#include <cstring>

#include "sim/models/dovra.h"
#include "sim/model.h"
#include "sim/pci.h"

namespace sim::dovra {

namespace {

constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint32_t kMrqc = 0x05818, kMcstctrl = 0x05090;
constexpr uint32_t kMpsar = 0x0A600;  // + 8n low (pools 0-31), + 8n + 4 high
constexpr uint32_t kVfre = 0x051E0, kVfte = 0x08110;
constexpr uint32_t kRal = 0x05400, kRalHigh = 0x0A200;  // entries 0-15, 16-127
constexpr uint32_t kPfBuffers = 0x13000;
constexpr uint32_t kSrrctlLow = 0x02100;
constexpr uint32_t kPfvtctl = 0x11000, kPfvfindsel = 0x11088, kPfvfinddata = 0x1108C;

// The per-pool counters: register base and stride per pool.
constexpr uint32_t kCounterBase[] = {0x101C, 0x1020, 0xD01C, 0x8300, 0x8400};
constexpr uint32_t kCounterStride[] = {64, 64, 64, 4, 8};

constexpr uint32_t kVfReset = 0x01;
constexpr uint32_t kMsgAck = 0x80000000, kMsgNack = 0x40000000;

// The virtualisation set-up the PF programs, stored: the pool control and
// the per-pool counters. Interrupt control, transmit security control, the
// queue drop enable and the transmit arbiter control are the interrupt, MAC
// and statistics parts' rows.
constexpr RegisterSpec kRows[] = {
    {.offset = kVfte, .name = "VFTE", .writable = kAll, .count = 2},
    {.offset = kPfvtctl, .name = "PFVTCTL", .writable = kAll},
};
constexpr RegisterSpec kCounterRows[] = {
    {.offset = kCounterBase[0], .name = "PVFGPRC", .writable = kAll, .count = Sriov::kPools,
     .stride = kCounterStride[0]},
    {.offset = kCounterBase[1], .name = "PVFGORC", .writable = kAll, .count = Sriov::kPools,
     .stride = kCounterStride[1]},
    {.offset = kCounterBase[2], .name = "PVFMPRC", .writable = kAll, .count = Sriov::kPools,
     .stride = kCounterStride[2]},
    {.offset = kCounterBase[3], .name = "PVFGPTC", .writable = kAll, .count = Sriov::kPools,
     .stride = kCounterStride[3]},
    {.offset = kCounterBase[4], .name = "PVFGOTC", .writable = kAll, .count = Sriov::kPools,
     .stride = kCounterStride[4]},
};
// From DovraD on, the VF indirect window (below DovraD the offset row's
// CIAA/CIAD sit there).
constexpr RegisterSpec kDovraDRows[] = {
    {.offset = kPfvfindsel, .name = "PFVFINDSEL", .writable = kAll},
    {.offset = kPfvfinddata, .name = "PFVFINDDATA", .writable = kAll},
};

// Word 0 of the stand-in's reset reply: the reset code with the acknowledge
// flag, or without it on a board whose PF driver is faulty.
uint32_t ResetReplyWord(bool without_ack) {
  return without_ack ? kVfReset : kVfReset | kMsgAck;
}

bool PoolMode(uint32_t mrqc) {
  const uint32_t mode = mrqc & 0xF;
  return mode == 0x8 || mode == 0xA;
}

// The receive queues a pool has in the pool mode of MRQC.
uint32_t QueuesPerPool(uint32_t mrqc) {
  return (mrqc & 0xF) == 0xA ? 4 : 2;
}

uint32_t EntryOffset(uint32_t n) {
  return n < 16 ? kRal + 8 * n : kRalHigh + 8 * n;
}

}  // namespace

Sriov::Sriov(Port& port, const DeviceModel& device, uint32_t index, const Settings& settings,
             MirrorSrrctl mirror)
    : port_(port), device_(device), index_(index), dovra_d_on_(settings.dovra_d_on),
      mirror_(std::move(mirror)) {
  pf_driver_.store(settings.pf_driver);
  reply_without_ack_.store(settings.pf_driver_no_ack);
  switch_drops_.store(settings.switch_drops);
}

void Sriov::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.insert(rows.end(), std::begin(kRows), std::end(kRows));
  if (dovra_d_on_) rows.insert(rows.end(), std::begin(kDovraDRows), std::end(kDovraDRows));
  rows.insert(rows.end(), std::begin(kCounterRows), std::end(kCounterRows));
}

void Sriov::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("sriov.pf_reply_without_ack",
                 "the PF-driver stand-in's reply lacks the acknowledge flag",
                 [this](bool on) { reply_without_ack_.store(on); });
  faults.AddFlag("sriov.switch_drops", "the internal switch loses a frame for another pool",
                 [this](bool on) { switch_drops_.store(on); });
}

void Sriov::Attach(RegisterFile& f) {
  f.OnWrite(kMpsar, [this](HookContext&, Register& x, const WriteEvent&) {
    if (x.index < mpsar_.size()) mpsar_[x.index].store(static_cast<uint32_t>(x.value));
  });
  f.OnWrite(kVfre, [this](HookContext&, Register& x, const WriteEvent&) {
    vfre_[x.index % 2].store(static_cast<uint32_t>(x.value));
  });
  f.OnWrite(kVfte, [this](HookContext&, Register& x, const WriteEvent&) {
    vfte_[x.index % 2].store(static_cast<uint32_t>(x.value));
  });
  for (uint32_t c = 0; c < kCounters; c++) {
    f.OnRead(kCounterBase[c],
             [this, c](HookContext&, Register& x) { x.value = counters_[c][x.index].load(); });
    f.OnWrite(kCounterBase[c], [this, c](HookContext&, Register& x, const WriteEvent&) {
      counters_[c][x.index].store(static_cast<uint32_t>(x.value));
    });
  }
  // SRRCTL of queues 0-15 at its place in the queue's block too.
  for (uint32_t q = 0; q < 16; q++) {
    const uint32_t alias = 0x1014 + 0x40 * q;
    if (!f.HasRegisterAt(alias)) continue;
    f.OnRead(alias, [q](HookContext& ctx, Register& x) { x.value = ctx.Get(kSrrctlLow + 4 * q); });
    f.OnWrite(alias, [this, q](HookContext& ctx, Register& x, const WriteEvent&) {
      ctx.Set(kSrrctlLow + 4 * q, x.value);
      mirror_(q, static_cast<uint32_t>(x.value));
    });
  }
}

void Sriov::Reset(HookContext& ctx) {
  for (uint32_t i = 0; i < mpsar_.size(); i++)
    mpsar_[i].store(static_cast<uint32_t>(ctx.Get(kMpsar + 4 * i)));
  for (uint32_t i = 0; i < 2; i++) {
    vfre_[i].store(static_cast<uint32_t>(ctx.Get(kVfre + 4 * i)));
    vfte_[i].store(static_cast<uint32_t>(ctx.Get(kVfte + 4 * i)));
  }
  for (auto& counter : counters_)
    for (auto& value : counter) value.store(0);
}

int Sriov::PoolOf(uint32_t n) const {
  const uint64_t bits = uint64_t{mpsar_[2 * n + 1].load()} << 32 | mpsar_[2 * n].load();
  return bits == 0 ? -1 : std::countr_zero(bits);
}

bool Sriov::PoolQueue(uint32_t mrqc, int entry, uint32_t& queue) const {
  // Mode 0xA: four queues a pool, the RSS queue's low two bits inside the
  // pool; mode 0xB: two queues a pool, the RSS queue's low bit; mode 8: two
  // queues a pool without RSS, the pool's first.
  const uint32_t mode = mrqc & 0xF;
  if (!(PoolMode(mrqc) || mode == 0xB) || entry < 0) return true;
  const int pool = PoolOf(static_cast<uint32_t>(entry));
  if (pool < 0) return true;
  if (!Bit(vfre_, static_cast<uint32_t>(pool))) return false;
  const uint32_t rss = mode == 0xA ? queue & 3 : mode == 0xB ? queue & 1 : 0;
  queue = QueuesPerPool(mrqc) * static_cast<uint32_t>(pool) + rss;
  return true;
}

bool Sriov::PoolMaySend(uint32_t pool) const {
  // The pools' transmit enables gate only a function whose virtual
  // functions are enabled (SR-IOV control bit 0); without them every pool
  // is the PF's own.
  const uint32_t control = device_.function(index_).ConfigGet(kSriovCap + 8, 2);
  if (!(control & 1)) return true;
  return Bit(vfte_, pool % kPools);
}

void Sriov::CountPoolFrame(bool transmitted, uint32_t queue, std::span<const uint8_t> frame) {
  const uint32_t pool = (queue / 4) % kPools;
  const auto octets = static_cast<uint32_t>(frame.size());
  if (transmitted) {
    counters_[kTxPackets][pool].fetch_add(1);
    counters_[kTxOctets][pool].fetch_add(octets);
    return;
  }
  counters_[kRxPackets][pool].fetch_add(1);
  counters_[kRxOctets][pool].fetch_add(octets);
  if (!frame.empty() && (frame[0] & 1)) counters_[kRxMulticast][pool].fetch_add(1);
}

bool Sriov::SwitchFrame(HookContext& ctx, uint32_t queue, std::span<const uint8_t> frame) {
  const auto mrqc = static_cast<uint32_t>(ctx.Get(kMrqc));
  CountPoolFrame(true, queue, frame);
  if (!PoolMode(mrqc)) return false;
  const uint32_t source = queue / QueuesPerPool(mrqc);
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
    const int pool = PoolOf(n);
    if (pool < 0 || static_cast<uint32_t>(pool) == source) return false;
    // Fault: the switch keeps the frame in the adapter and loses it.
    if (!switch_drops_.load()) port_.ReceiveFrame(frame);
    return true;
  }
  return false;
}

bool Sriov::PfDriverAnswers(HookContext& ctx, uint32_t v) {
  if (!pf_driver_.load()) return false;
  uint8_t* buffer = ctx.Memory(kPfBuffers + 64 * v, 64);
  if (buffer == nullptr) return false;
  uint32_t word0 = 0;
  std::memcpy(&word0, buffer, 4);
  if ((word0 & 0xFFFF) != kVfReset || (word0 & (kMsgAck | kMsgNack))) return false;
  const uint32_t reply[4] = {
      ResetReplyWord(reply_without_ack_.load()),
      static_cast<uint32_t>(ctx.Get(EntryOffset(v + 1))),
      static_cast<uint32_t>(ctx.Get(EntryOffset(v + 1) + 4)) & 0xFFFF,
      static_cast<uint32_t>(ctx.Get(kMcstctrl)) & 3,
  };
  std::memcpy(buffer, reply, sizeof(reply));
  answers_.fetch_add(1);
  return true;
}

void Port::SetPfDriver(bool on) {
  if (sriov_) sriov_->SetPfDriver(on);
}

uint32_t Port::pf_driver_answers() const {
  return sriov_ ? sriov_->pf_driver_answers() : 0;
}

}  // namespace sim::dovra
