// The Fenra model's LAN queues (sim/models/fenra_lan.h): the queue enable
// handshake with the contexts read from the HMC, the transmit engine with
// its offloads, the routing of each frame, and the receive side with the
// switch's filters, the port VLAN, RSS and the descriptor write-back.
//
// Locking: the transmit side runs in the hooks of the sending function's
// register file, under its lock. Each function's receive side (its rings,
// the registers it mirrors, the switch state it caches) is kept under its
// own leaf mutex, so another function or another device delivers into it
// without touching this function's register file.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "fenra_lan_internal.h"
#include "fenra_parts.h"
#include "sim/models/fenra_backpressure.h"
#include "sim/models/fenra_lan.h"
#include "sim/models/fenra_limits.h"
#include "sim/models/fenra_link.h"
#include "sim/models/fenra_phy.h"
#include "sim/models/fenra_switch.h"
#include "sim/models/frame_offload.h"
#include "sim/models/ring_dma.h"
#include "sim/models/toeplitz.h"

namespace sim::fenra {
namespace {

using ring::Be16;
using ring::Load32;
using ring::Load64;

constexpr uint32_t kTxEnable = 0x100000, kRxEnable = 0x120000, kTxHead = 0xE4000,
                   kTxTail = 0x108000, kRxTail = 0x128000;
constexpr uint32_t kStoreBad = 0x256BE0, kRxOffloadB = 0x1E3560;
constexpr uint32_t kRssKey = 0x244800, kRssLut = 0x240000, kHena0 = 0x245900,
                   kHena1 = 0x245980;
// The Toeplitz hash below reads the first 10 of the 13 key words. The 128 table words hold four
// one-byte entries each, so a hash picks among 512.
constexpr unsigned kRssKeyWords = 13, kRssLutWords = 128;
// Software writes the request bit. The status bit is read-only to it (AddRows masks it out) and
// follows later, set or cleared by the delayed action in Switch.
constexpr uint32_t kRequest = 1u << 0, kStatus = 1u << 2;
constexpr uint32_t kStoreBadOn = 1u << 31;
// The sizes asked of the HMC resolver must cover the highest field read from a context: bit 255 in
// the transmit one (32 of 128 bytes) and bit 187 in the receive one (24 of 32 bytes).
constexpr uint32_t kTxContextBytes = 128, kRxContextBytes = 32;

// Transmit descriptor, second quadword.
constexpr uint64_t kTypeMask = 0xF, kTypeData = 0, kTypeContext = 1, kTypeDone = 0xF;
// Bit 6 (CRC insertion) is not read: every frame leaves with a good FCS
// unless the crc_errors fault says otherwise.
constexpr uint64_t kEop = 1u << 4, kRs = 1u << 5, kIl2tag1 = 1u << 7;
// Tested in the context descriptor's second quadword. The same bit in a data descriptor is kEop,
// so the descriptor type has to be known first.
constexpr uint64_t kTso = 1u << 4;

// Receive write-back.
constexpr uint64_t kRxDd = 1u << 0, kRxEop = 1u << 1, kRxL2tag1p = 1u << 2;
constexpr uint16_t kPortDoubleVlan = 0x4;
// Bit positions in the second receive quadword. The buffer's byte count starts at bit 38, so a
// 60-byte buffer fill adds 60 << 38.
constexpr unsigned kRxFltstatShift = 12, kRxErrorShift = 19, kRxPtypeShift = 30,
                   kRxLengthShift = 38;
// Positions within the error field, before kRxErrorShift: a bad L4 checksum ends up in bit 23 of
// the quadword.
constexpr uint32_t kErrCrc = 1u << 0, kErrIp = 1u << 3, kErrL4 = 1u << 4;

// VSI properties.
constexpr uint16_t kSwitchAllowLoopback = 0x2000, kSwitchLocalLoopback = 0x4000;
constexpr uint16_t kQueueMapValid = 0x40;
// The VSI's port VLAN byte: bits 0-1 say which frames are accepted, bit 2 asks for insertion on
// transmit, bits 3-4 say what happens to a received tag. 0x05 therefore accepts tagged frames,
// inserts the port VLAN and strips tags; 0x1D does the same but leaves the tag in the data.
constexpr uint8_t kPvlanModeMask = 0x3, kPvlanTagged = 0x1, kPvlanUntagged = 0x2,
                  kPvlanInsert = 0x4, kPvlanEmodShift = 3, kPvlanEmodNothing = 3;
constexpr uint16_t kPromiscUnicast = 0x1, kPromiscMulticast = 0x2, kPromiscBroadcast = 0x4;
constexpr uint16_t kFilterIgnoreVlan = 0x4, kFilterToQueue = 0x8;
constexpr uint8_t kTypeVeb = 17;

// The main VSI of function fn has the SEID 512 + fn; the code finds it by this sum and by nothing
// else.
constexpr uint16_t kMainVsiSeid = 512;
constexpr uint16_t kLldpType = 0x88CC;
constexpr uint16_t kIpv4Type = 0x0800;
constexpr uint8_t kIpProtocolGre = 47, kIpProtocolUdp = 17;
constexpr uint16_t kGreTransparentEthernet = 0x6558;
// The LLDP frame the link partner sends (to the nearest-bridge address).
constexpr uint8_t kPartnerLldp[60] = {
    0x01, 0x80, 0xC2, 0x00, 0x00, 0x0E, 0x02, 0x50, 0x41, 0x52, 0x54, 0x4E, 0x88, 0xCC,
    0x02, 0x07, 0x04, 0x02, 0x50, 0x41, 0x52, 0x54, 0x4E,  // chassis id: its MAC address
    0x04, 0x03, 0x07, 0x70, 0x31,                          // port id "p1"
    0x06, 0x02, 0x00, 0x78,                                // time to live 120 s
    0x00, 0x00};                                           // end
// Frames kept per port while no sink is connected; past this the oldest is dropped.
constexpr size_t kWireKept = 64;

template <size_t N>
bool In(uint16_t id, const uint16_t (&set)[N]) {
  return std::find(std::begin(set), std::end(set), id) != std::end(set);
}

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
bool IsVlanType(uint16_t type) {
  return type == 0x8100 || type == 0x88A8 || type == 0x9100;
}

// Where the inner network header of an NVGRE frame (GRE carrying Ethernet)
// or a VXLAN frame starts, its EtherType just before; 0 when the outer
// header is a fragment or the inner Ethernet header is not whole.
size_t InnerL3(std::span<const uint8_t> f, size_t l3, bool vxlan) {
  // The caller has checked that 20 bytes of IPv4 header are present at l3, so the fixed fields can
  // be read without a further length check.
  const uint8_t* p = f.data() + l3;
  const size_t ihl = static_cast<size_t>(p[0] & 0xF) * 4;
  // The mask covers the more-fragments bit and the fragment offset but not don't-fragment
  // (0x4000), which tunnel packets may well carry.
  if (ihl < 20 || (Be16(p + 6) & 0x3FFF) != 0) return 0;
  size_t at = l3 + ihl;
  if (vxlan) {
    at += 16;  // the UDP and VXLAN headers
  } else {
    if (at + 4 > f.size() || Be16(f.data() + at + 2) != kGreTransparentEthernet) return 0;
    const uint16_t flags = Be16(f.data() + at);
    // The basic GRE header is 4 bytes; the checksum, key and sequence-number flags add 4 bytes
    // each. With an outer header at 14 of 20 bytes and the key flag alone, the inner Ethernet
    // header starts at 34 + 8 = 42 and the result is 56.
    at += 4 + ((flags & 0x8000) ? 4 : 0) + ((flags & 0x2000) ? 4 : 0) + ((flags & 0x1000) ? 4 : 0);
  }
  // Steps over the two inner MAC addresses to the EtherType, then over any inner VLAN tags. For
  // VXLAN with the outer header at 14: 14 + 20 + 16 = 50, so an untagged inner network header
  // starts at 64.
  at += 12;
  while (at + 6 <= f.size() && IsVlanType(Be16(f.data() + at))) at += 4;
  at += 2;
  return at <= f.size() ? at : 0;
}

// What the receive side needs of a VSI, copied from the switch whenever
// its state changed.
struct VsiView {
  // Views are built in Vsis() and handed out as a const snapshot. Pointers to a view or to one of
  // its filters hold just as long as the caller keeps that snapshot's shared_ptr.
  uint16_t seid = 0, number = 0, uplink = 0;
  unsigned function = 0;
  uint16_t switch_id = 0, pvid = 0;
  uint8_t pvlan = 0;
  bool queue_map = false;
  // A contiguous range of queues. The count is a power of two from 1 to 128, so RssQueue can take
  // a remainder by it without a test for zero.
  uint16_t first_queue = 0, queues = 1;
  uint16_t promiscuous = 0;
  bool on_veb = false;
  std::vector<MacVlanFilter> filters;
  // The target queue (element bytes 40-41) of each cloud filter.
  std::vector<uint16_t> cloud_queues;
};

// Ring position and gathering state of one transmit queue. The gathering fields outlive a tail
// write, so a frame whose descriptors are posted in two steps is continued by the next Transmit.
struct TxQueue {
  bool enabled = false;
  uint8_t* ring = nullptr;
  uint32_t count = 0, head = 0;
  // Null when the context does not ask for head write-back.
  uint8_t* head_wb = nullptr;
  bool timesync = false;
  // The frame being gathered and the context descriptor for it.
  std::vector<uint8_t> frame;
  // bad marks a frame one of whose buffers lay outside memory. Its descriptors are still consumed,
  // but FinishFrame sends nothing.
  bool in_frame = false, bad = false;
  // Second quadword of the frame's first data descriptor. Offload fields and the VLAN tag are
  // taken from it, while later descriptors contribute just their buffer, EOP and RS.
  uint64_t first_cmd = 0;
  bool have_context = false;
  uint64_t ctx0 = 0, ctx1 = 0;
};

// State of one receive queue, guarded by the function's rx_mu. tail is kept up to date even while
// the queue is disabled, because buffers may be posted before the enable request.
struct RxQueue {
  bool enabled = false;
  uint8_t* ring = nullptr;
  uint32_t count = 0, head = 0, tail = 0;
  // Both in bytes. max_frame counts the 4 FCS bytes, and 0 means no limit from the queue.
  uint32_t buffer = 0, max_frame = 0;
  bool desc32 = false, strip_crc = true;
};

// A frame on its way: the bytes without FCS and whether its FCS is good.
struct Frame {
  // Borrowed from the sender's buffer, so a receiver has to copy what it keeps before it returns.
  std::span<const uint8_t> bytes;
  bool fcs_good = true;
};

// Where the port sends a frame (decided once per tail write).
enum class Route { kWire, kLoopback };

class LanPart;

// The end of a port that another device can be connected to: a frame given to it enters Receive as
// one from outside. It refers back to the part that owns it.
class PortSink : public WireSink {
 public:
  PortSink(LanPart& part, unsigned fn) : part_(part), fn_(fn) {}
  void FromWire(std::span<const uint8_t> frame, bool fcs_good) override;

 private:
  LanPart& part_;
  unsigned fn_;
};

struct Function {
  unsigned index = 0;
  std::vector<TxQueue> tx;  // under the function's register-file lock
  // Work buffers of the transmit side: segment holds the TCP segment being sent, tagged the frame
  // with a VLAN tag inserted. A looped-back frame is a view into one of these while Receive writes
  // scratch, so the two sides must not share a buffer.
  std::vector<uint8_t> segment, tagged;

  std::mutex rx_mu;  // the receive side
  std::vector<RxQueue> rx;
  uint32_t store_bad = 0;
  std::array<uint32_t, kRssKeyWords> rss_key{};
  std::array<uint32_t, kRssLutWords> rss_lut{};
  uint32_t hena0 = 0, hena1 = 0;
  // The stored form of a received frame (tag stripped, corrupted, FCS appended), under rx_mu.
  std::vector<uint8_t> scratch;

  // Guards the connected sink and the kept frames. It is separate from rx_mu because Send holds it
  // while the other end receives.
  std::mutex wire_mu;
  WireSink* wire = nullptr;
  std::deque<std::vector<uint8_t>> wire_frames;
};

class LanPart : public Part, public LanControl {
 public:
  // Queue vectors get their full size here and are not resized later, so a queue number below
  // kMaxQueuePairs is a valid index from the start.
  explicit LanPart(FenraDevice& device) : Part(device) {
    for (unsigned fn = 0; fn < kMaxFunctions; fn++) {
      fns_[fn].index = fn;
      fns_[fn].tx.resize(kMaxQueuePairs);
      fns_[fn].rx.resize(kMaxQueuePairs);
      sinks_[fn] = std::make_unique<PortSink>(*this, fn);
    }
    // The device id decides which PHY family's loopback registers RouteOf looks at.
    const uint16_t id = device.device_id();
    qelt_ = In(id, nalids::fenra::kQeltPhy);
    marrowdale_ = In(id, nalids::fenra::kMarrowdalePhy);
  }

  // LanOf finds the part by this name, so the two strings must stay equal.
  std::string_view Name() const override { return "lanq"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    const auto queues = [&rows](uint32_t offset, const char* name, uint64_t writable) {
      rows.push_back({.offset = offset, .name = name, .writable = writable,
                      .count = kMaxQueuePairs, .stride = 4});
    };
    // Software can write each bit but the status bit, a mask of 0xFFFFFFFB, so a driver writing
    // back a stale value cannot change the state the model reports.
    queues(kTxEnable, "QTX_ENA", ~uint64_t{kStatus} & 0xFFFFFFFF);
    queues(kRxEnable, "QRX_ENA", ~uint64_t{kStatus} & 0xFFFFFFFF);
    // 13 bits, the same width as the head and length fields of the queue contexts.
    queues(kTxHead, "QTX_HEAD", 0x1FFF);
    queues(kTxTail, "QTX_TAIL", 0x1FFF);
    queues(kRxTail, "QRX_TAIL", 0x1FFF);
    rows.push_back({.offset = kStoreBad, .name = "PRTDCB_SBP", .writable = 0xFFFFFFFF});
    rows.push_back({.offset = kRxOffloadB, .name = "RX_OFFLOAD_B", .writable = 0xFFFFFFFF,
                    .count = kMaxFunctions, .stride = 4});
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    // The first function attached looks the other parts up for all of them. Counters, timesync and
    // wake-up come from a dynamic_cast and may be null, so users test them.
    if (phy_ == nullptr) {
      // Every part exists by now.
      phy_ = &PhyOf(device_);
      switch_ = &SwitchOf(device_);
      hmc_ = &HmcOf(device_);
      counters_ = dynamic_cast<LanCounters*>(device_.FindPart("stats"));
      timesync_ = dynamic_cast<LanTimesync*>(device_.FindPart("timesync"));
      wake_up_ = dynamic_cast<LanWakeUp*>(device_.FindPart("filters"));
      rss_ = RssTablesOf(device_);
    }
    regs.OnWrite(kTxEnable, [this, fn](HookContext& ctx, Register& r, const WriteEvent&) {
      Switch(ctx, fn, r.index, true, r.value);
    });
    regs.OnWrite(kRxEnable, [this, fn](HookContext& ctx, Register& r, const WriteEvent&) {
      Switch(ctx, fn, r.index, false, r.value);
    });
    regs.OnWrite(kTxTail, [this, fn](HookContext& ctx, Register& r, const WriteEvent&) {
      TxQueue& t = fns_[fn].tx[r.index];
      // A tail written to a disabled queue is not acted on here. The register keeps it and
      // EnableTx reads it back, so descriptors posted early are sent once the queue comes up.
      if (t.enabled) Transmit(ctx, fn, r.index, static_cast<uint32_t>(r.value));
    });
    regs.OnWrite(kRxTail, [this, fn](HookContext&, Register& r, const WriteEvent&) {
      Function& f = fns_[fn];
      std::lock_guard lock(f.rx_mu);
      // Stored whether or not the queue is enabled; EnableRx carries it over into the new queue
      // state.
      f.rx[r.index].tail = static_cast<uint32_t>(r.value);
    });
    regs.OnWrite(kStoreBad, [this, fn](HookContext&, Register& r, const WriteEvent&) {
      Function& f = fns_[fn];
      std::lock_guard lock(f.rx_mu);
      f.store_bad = static_cast<uint32_t>(r.value);
    });
  }

  // The registers the receive side mirrors are other parts' rows; their
  // hooks are attached once every part's are (AttachPci runs after).
  void AttachPci(PciDevice&, unsigned fn) override {
    // The hooks below copy each written value under rx_mu, so a delivery from another function or
    // device can read it without that function's register-file lock.
    RegisterFile& regs = device_.registers(fn);
    regs.OnWrite(kRssKey, [this, fn](HookContext&, Register& r, const WriteEvent&) {
      Function& f = fns_[fn];
      std::lock_guard lock(f.rx_mu);
      // The row belongs to another part, so the index is checked against the mirror's own size.
      if (r.index < kRssKeyWords) f.rss_key[r.index] = static_cast<uint32_t>(r.value);
    });
    regs.OnWrite(kRssLut, [this, fn](HookContext&, Register& r, const WriteEvent&) {
      Function& f = fns_[fn];
      std::lock_guard lock(f.rx_mu);
      if (r.index < kRssLutWords) f.rss_lut[r.index] = static_cast<uint32_t>(r.value);
    });
    regs.OnWrite(kHena0, [this, fn](HookContext&, Register& r, const WriteEvent&) {
      Function& f = fns_[fn];
      std::lock_guard lock(f.rx_mu);
      f.hena0 = static_cast<uint32_t>(r.value);
    });
    regs.OnWrite(kHena1, [this, fn](HookContext&, Register& r, const WriteEvent&) {
      Function& f = fns_[fn];
      std::lock_guard lock(f.rx_mu);
      f.hena1 = static_cast<uint32_t>(r.value);
    });
  }

  // Clears queue state and mirrored registers. The wire sink, the frames kept for TakeWireFrames
  // and the armed faults survive a reset. The transmit queues are cleared before rx_mu is taken
  // because they belong to the register-file lock.
  void ResetFunction(HookContext&, unsigned fn) override {
    Function& f = fns_[fn];
    for (TxQueue& t : f.tx) t = TxQueue{};
    std::lock_guard lock(f.rx_mu);
    for (RxQueue& q : f.rx) q = RxQueue{};
    f.store_bad = 0;
    f.rss_key = {};
    f.rss_lut = {};
    f.hena0 = f.hena1 = 0;
  }

  // The values are atomics because they are set from outside and used up by the transmit and
  // receive paths under different locks. Counting faults lose one unit per use through Take; the
  // others stay in force until set again.
  void AddFaults(FaultRegistry& faults) override {
    // Shifted by one so that 0 can mean off: the value 3 holds back queue 2 in both directions.
    faults.Add("lanq.queue_never_enables",
               "value q + 1: the status bit of Tx and Rx queue q never follows its request "
               "(UINT64_MAX: every queue)",
               [this](uint64_t v) { never_enables_ = v; });
    faults.Add("lanq.drop", "value n: the next n frames sent are lost",
               [this](uint64_t v) { drop_ = v; });
    faults.Add("lanq.corrupt", "value n: the next n frames received have their last byte inverted",
               [this](uint64_t v) { corrupt_ = v; });
    faults.Add("lanq.mis_tag",
               "value n: the next n frames received with a stripped tag report the tag plus one",
               [this](uint64_t v) { mis_tag_ = v; });
    faults.Add("lanq.crc_errors",
               "value n: the next n frames sent arrive with a bad CRC (counted as CRC errors)",
               [this](uint64_t v) { crc_errors_ = v; });
    faults.Add("lanq.partner_lldp",
               "value n: the link partner's LLDP frame arrives ahead of each of the next n "
               "frames a port receives from outside the switch",
               [this](uint64_t v) { partner_lldp_ = v; });
    faults.Add("lanq.pvid_plus_one",
               "value n: the next n port VLAN tags inserted on transmit are the port VLAN plus one",
               [this](uint64_t v) { pvid_plus_one_ = v; });
    faults.AddFlag("lanq.vlan_filter_ignored",
                   "MAC/VLAN filters take a frame of their address whatever its VLAN",
                   [this](bool on) { vlan_ignored_ = on; });
    faults.Add("lanq.plug_fails_at",
               "value: link-speed bits (0x08 10 Gb/s, 0x10 40 Gb/s, ...): the loopback plug "
               "returns nothing while the port's link is configured for one of them",
               [this](uint64_t v) { plug_fails_ = static_cast<uint8_t>(v); });
    faults.Add("lanq.rx_errors",
               "value: error bits (0-7) every received frame's write-back carries (0: off)",
               [this](uint64_t v) { rx_errors_ = static_cast<uint32_t>(v & 0xFF); });
  }

  // LanControl.
  std::vector<std::string> TakeErrors() override {
    std::lock_guard lock(errors_mu_);
    // Hands over the collected messages and leaves the list empty, which also makes room for new
    // ones under Error's limit.
    return std::exchange(errors_, {});
  }
  void InjectFromWire(unsigned fn, std::span<const uint8_t> frame) override {
    // Takes the same path as a frame from a connected sink: size limit, wake-up and the port's
    // filters all apply.
    Receive(fn, {frame, true}, nullptr, false);
  }
  std::vector<std::vector<uint8_t>> TakeWireFrames(unsigned fn) override {
    Function& f = fns_.at(fn);
    // Yields frames just for ports without a sink, since Send keeps a frame only when none is
    // connected.
    std::lock_guard lock(f.wire_mu);
    std::vector<std::vector<uint8_t>> out(f.wire_frames.begin(), f.wire_frames.end());
    f.wire_frames.clear();
    return out;
  }
  void ConnectWire(unsigned fn, WireSink* sink) override {
    Function& f = fns_.at(fn);
    std::lock_guard lock(f.wire_mu);
    // The sink is not owned and has to outlive its connection. Passing null disconnects it, after
    // which sent frames are kept again.
    f.wire = sink;
  }
  WireSink& Port(unsigned fn) override { return *sinks_.at(fn); }

  // A frame arriving at port fn (from the wire, a loopback or the switch).
  // to_vsi: the VSI the switch delivers it to (null: the port's filters
  // choose). Returns whether a queue took it.
  bool Receive(unsigned fn, Frame frame, const VsiView* to_vsi, bool internal);

 private:
  void Error(std::string text) {
    std::lock_guard lock(errors_mu_);
    // Beyond 64 messages new ones are discarded until TakeErrors empties the list, so a driver
    // repeating one mistake cannot grow it without end.
    if (errors_.size() < 64) errors_.push_back(std::move(text));
  }
  bool NeverEnables(uint32_t q) const {
    const uint64_t v = never_enables_.load();
    return v == UINT64_MAX || (v != 0 && v - 1 == q);
  }
  // Takes one unit of a counting fault.
  static bool Take(std::atomic<uint64_t>& fault) {
    // The exchange succeeds just when the count is unchanged and non-zero, and a failed one
    // reloads v. Two threads therefore cannot spend the same unit, and the count cannot wrap below
    // 0.
    uint64_t v = fault.load();
    while (v != 0) {
      if (fault.compare_exchange_weak(v, v - 1)) return true;
    }
    return false;
  }
  uint8_t* Host(uint64_t phys, uint64_t length) const {
    // Null without a machine, and callers treat that like an address outside memory.
    SimMachine* m = device_.machine();
    return m != nullptr ? static_cast<uint8_t*>(m->HostOf(phys, length)) : nullptr;
  }

  // ---- Enable handshake ----

  void Switch(HookContext& ctx, unsigned fn, uint32_t q, bool tx, uint64_t value) {
    const uint32_t reg = (tx ? kTxEnable : kRxEnable) + 4 * q;
    const bool request = value & kRequest, status = value & kStatus;
    // Status already agrees with the request, so there is nothing to schedule.
    if (request == status) return;
    ctx.After(kQueueSwitchNs, [this, fn, q, tx, reg, request](HookContext& c) {
      // The register is read again because it may have changed during the delay. If 1 and then 0
      // are written within it, the action of the first write finds the request gone and leaves the
      // queue alone.
      const uint64_t now = c.Get(reg);
      if (((now & kRequest) != 0) != request) return;  // asked otherwise meanwhile
      if (((now & kStatus) != 0) == request) return;   // an earlier action did it
      if (request) {
        if (NeverEnables(q)) return;
        // When the context is refused, the status bit stays clear, and the driver sees a queue
        // that does not come up. The reason is in TakeErrors.
        if (!(tx ? EnableTx(c, fn, q) : EnableRx(c, fn, q))) return;
        c.Set(reg, now | kStatus);
      } else {
        if (tx) {
          // Just the flag is cleared. Ring and head stay as they were until the next enable
          // replaces them from the context.
          fns_[fn].tx[q].enabled = false;
        } else {
          Function& f = fns_[fn];
          // Another function may be storing a frame into this queue. The lock lets that finish
          // before the status bit reports the queue as stopped.
          std::lock_guard lock(f.rx_mu);
          f.rx[q].enabled = false;
        }
        c.Set(reg, now & ~uint64_t{kStatus});
      }
    });
  }

  // Reads the queue's context and starts the queue. The new state is built in a local and moved
  // into place after the last check, so a refused context leaves the old slot unchanged.
  bool EnableTx(HookContext& ctx, unsigned fn, uint32_t q) {
    std::string error;
    const uint8_t* c = hmc_->Resolve(ctx, fn, kHmcTx, q, kTxContextBytes, &error);
    if (c == nullptr) {
      Error(error);
      return false;
    }
    TxQueue t;
    {
      ring::DeviceMemoryScope dma;
      t.head = static_cast<uint32_t>(ContextField(c, 0, 13));
      // The context holds the ring address in units of 128 bytes: a field of 0x1000 means address
      // 0x80000.
      const uint64_t base = ContextField(c, 32, 57) * 128;
      t.timesync = ContextField(c, 90, 1) != 0;
      const bool head_wb = ContextField(c, 160, 1) != 0;
      t.count = static_cast<uint32_t>(ContextField(c, 161, 13));
      const uint64_t wb = ContextField(c, 192, 64);
      const std::string which = "Tx queue " + std::to_string(q) + " of PF " + std::to_string(fn);
      // A head outside the ring would make Transmit read past it and miss the wrap, so it is
      // refused here, as is an empty ring.
      if (t.count == 0 || t.head >= t.count) {
        Error(which + ": context length " + std::to_string(t.count) + ", head " +
              std::to_string(t.head));
        return false;
      }
      // The whole ring is checked once, 16 bytes a descriptor; Transmit then indexes it without
      // further checks.
      t.ring = Host(base, uint64_t{t.count} * 16);
      if (t.ring == nullptr) {
        Error(which + ": the ring is outside memory");
        return false;
      }
      if (head_wb) {
        t.head_wb = Host(wb, 4);
        if (t.head_wb == nullptr) {
          Error(which + ": the head write-back address is outside memory");
          return false;
        }
      }
    }
    TxQueue& slot = fns_[fn].tx[q];
    // Keeps the old gather buffer for its allocation. Its contents do not matter, since in_frame
    // starts false and the first data descriptor clears it.
    t.frame = std::move(slot.frame);
    slot = std::move(t);
    slot.enabled = true;
    ctx.Set(kTxHead + 4 * q, slot.head);
    const auto tail = static_cast<uint32_t>(ctx.Get(kTxTail + 4 * q));
    // Sends what was posted before the queue was enabled. No further tail write may come for those
    // descriptors.
    if (tail != slot.head) Transmit(ctx, fn, q, tail);
    return true;
  }

  // Receive counterpart of EnableTx: the context is checked in a local, and rx_mu is taken just to
  // publish the finished queue in one step.
  bool EnableRx(HookContext& ctx, unsigned fn, uint32_t q) {
    std::string error;
    const uint8_t* c = hmc_->Resolve(ctx, fn, kHmcRx, q, kRxContextBytes, &error);
    if (c == nullptr) {
      Error(error);
      return false;
    }
    RxQueue r;
    uint64_t base = 0;
    {
      ring::DeviceMemoryScope dma;
      r.head = static_cast<uint32_t>(ContextField(c, 0, 13));
      base = ContextField(c, 32, 57) * 128;
      r.count = static_cast<uint32_t>(ContextField(c, 89, 13));
      // In units of 128 bytes: a field of 16 gives 2048-byte buffers.
      r.buffer = static_cast<uint32_t>(ContextField(c, 102, 7)) * 128;
      r.desc32 = ContextField(c, 116, 1) != 0;
      r.strip_crc = ContextField(c, 117, 1) != 0;
      r.max_frame = static_cast<uint32_t>(ContextField(c, 174, 14));
    }
    const std::string which = "Rx queue " + std::to_string(q) + " of PF " + std::to_string(fn);
    // The buffer size must not be 0, because Store divides the frame length by it.
    if (r.count == 0 || r.head >= r.count || r.buffer == 0) {
      Error(which + ": context length " + std::to_string(r.count) + ", head " +
            std::to_string(r.head) + ", buffer " + std::to_string(r.buffer));
      return false;
    }
    // The descriptor size chosen in the context, 32 or 16 bytes, is also the stride Store uses.
    r.ring = Host(base, uint64_t{r.count} * (r.desc32 ? 32 : 16));
    if (r.ring == nullptr) {
      Error(which + ": the ring is outside memory");
      return false;
    }
    r.enabled = true;
    Function& f = fns_[fn];
    std::lock_guard lock(f.rx_mu);
    // The tail is not part of the context. It is taken from the old slot, where the tail hook kept
    // it, so buffers posted before the enable count as available.
    r.tail = f.rx[q].tail;
    f.rx[q] = r;
    return true;
  }

  // ---- Transmit ----

  Route RouteOf(HookContext& ctx, unsigned fn) {
    PhyControl& phy = *phy_;
    const PhyRecord rec = phy.Record(fn);
    // The plug stops working while the configured speeds share a bit with the fault's mask: with
    // the mask 0x10 a port configured for 0x10 gets no loopback from it, one configured for 0x08
    // does.
    const bool plug = device_.config().loopback_plug && (rec.config.link_speeds & plug_fails_) == 0;
    if (rec.loopback_mode == 1 || rec.loopback_mode == 5 || rec.loopback_mode == 6 ||
        rec.external_loopback || plug) {
      return Route::kLoopback;
    }
    // The MAC's own loopback control sits in a different register and bit on the two device kinds.
    const uint32_t mac = device_.is_fenra_b() ? kMacLoopbackB : kMacLoopbackA;
    const uint32_t bit = device_.is_fenra_b() ? 0x1 : 0x8000;
    if (ctx.Get(mac + 4 * fn) & bit) return Route::kLoopback;
    if (QeltPhyLoopback(ctx, fn)) return Route::kLoopback;
    if (marrowdale_) {
      // The register packs 5-bit PHY addresses, with function 0's in bits 5-9, function 1's in
      // bits 10-14 and so on.
      const auto addr =
          static_cast<uint8_t>((ctx.Get(kMdioPhyAddress) >> ((fn + 1) * 5)) & 0x1F);
      if (marrowdale_ && ((phy.PhyRegister(addr, 4, 0xC444) & 0x800) ||
                          (phy.PhyRegister(addr, 1, 0xE400) & 0x8000))) {
        return Route::kLoopback;
      }
    }
    return Route::kWire;
  }

  // The Qelt PHY loops the port's traffic back (PMA or PCS loopback).
  bool QeltPhyLoopback(HookContext& ctx, unsigned fn) {
    if (!qelt_) return false;
    const auto addr = static_cast<uint8_t>((ctx.Get(kMdioPhyAddress) >> ((fn + 1) * 5)) & 0x1F);
    return (phy_->PhyRegister(addr, 1, 0x0000) & 0x1) ||
           (phy_->PhyRegister(addr, 3, 0x0000) & 0x4000);
  }

  // Consumes descriptors from head up to, but not including, tail. It runs to the end within the
  // register write, so a looped-back frame is already in the receive ring when that write returns.
  void Transmit(HookContext& ctx, unsigned fn, uint32_t q, uint32_t tail) {
    TxQueue& t = fns_[fn].tx[q];
    // A tail outside the ring would not be met by the wrapping head and the loop would not end.
    if (tail >= t.count) {
      Error("Tx queue " + std::to_string(q) + " of PF " + std::to_string(fn) + ": tail " +
            std::to_string(tail) + " beyond the ring");
      return;
    }
    if (t.head == tail) return;
    const Route route = RouteOf(ctx, fn);
    if (QeltPhyLoopback(ctx, fn)) {
      if (BackpressureControl* bp = FindBackpressure(device_)) {
        // Reports the number of descriptors about to be consumed, across the wrap: with 512
        // entries, head 510 and tail 4 it is 6.
        bp->Burst(ctx, fn, (tail + t.count - t.head) % t.count);
      }
    }
    ring::DeviceMemoryScope dma;
    while (t.head != tail) {
      uint8_t* d = t.ring + 16 * size_t{t.head};
      const uint64_t q0 = Load64(d), q1 = Load64(d + 8);
      const uint64_t type = q1 & kTypeMask;
      if (type == kTypeContext) {
        // Kept until the next frame is finished, as it comes ahead of the data descriptors it
        // applies to.
        t.have_context = true;
        t.ctx0 = q0;
        t.ctx1 = q1;
      } else if (type == kTypeData) {
        if (!t.in_frame) {
          t.in_frame = true;
          t.bad = false;
          t.frame.clear();
          t.first_cmd = q1;
        }
        const auto size = static_cast<uint32_t>((q1 >> 34) & 0x3FFF);
        if (size != 0) {
          const uint8_t* b = Host(q0, size);
          // The frame is lost, but the loop goes on to its EOP so that the ring stays in step and
          // the descriptors are reported done.
          if (b == nullptr) {
            t.bad = true;
          } else {
            ring::Append(t.frame, b, size);
          }
        }
        if (q1 & kEop) {
          FinishFrame(ctx, fn, q, t, route);
          t.in_frame = false;
          // The context covers one frame. Without this the next frame would inherit its
          // segmentation and tunnel settings.
          t.have_context = false;
        }
        // Written after the buffer was copied and, at EOP, the frame was sent, since the driver
        // may reuse its buffers once it sees this. Only the low four bits change: 0x30 becomes
        // 0x3F. The release order keeps the earlier work visible to a driver that reads the new
        // type.
        if (q1 & kRs) {
          std::atomic_ref<uint8_t>(d[8]).store(static_cast<uint8_t>((d[8] & 0xF0) | kTypeDone),
                                               std::memory_order_release);
        }
      }
      t.head = t.head + 1 == t.count ? 0 : t.head + 1;
    }
    // Head is published once per tail write, in the register and, when asked for, in host memory,
    // after each consumed descriptor has been dealt with.
    ctx.Set(kTxHead + 4 * q, t.head);
    if (t.head_wb != nullptr) {
      std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(t.head_wb))
          .store(t.head, std::memory_order_release);
    }
  }

  void FinishFrame(HookContext& ctx, unsigned fn, uint32_t q, TxQueue& t, Route route) {
    (void)ctx;
    std::vector<uint8_t>& f = t.frame;
    if (t.bad || f.size() < 14) return;  // a buffer outside memory, or no header: lost
    const uint64_t cmd = t.first_cmd;
    offload::Offload o;
    // The descriptor counts the MAC header in 2-byte words and the IP and L4 headers in 4-byte
    // words: 7, 5 and 5 stand for 14, 20 and 20 bytes.
    const unsigned maclen = static_cast<unsigned>((cmd >> 16) & 0x7F) * 2;
    const unsigned iplen = static_cast<unsigned>((cmd >> 23) & 0x7F) * 4;
    const unsigned l4len = static_cast<unsigned>((cmd >> 30) & 0xF) * 4;
    const unsigned iipt = static_cast<unsigned>((cmd >> 9) & 3);
    const unsigned l4t = static_cast<unsigned>((cmd >> 12) & 3);
    unsigned eipt = 0, eiplen = 0, tunnel = 0, tunlen = 0;
    bool tso = false;
    uint32_t mss = 0;
    if (t.have_context) {
      // Without a context descriptor these stay 0, and the frame is handled as a plain one,
      // without tunnel or segmentation.
      eipt = static_cast<unsigned>(t.ctx0 & 3);
      eiplen = static_cast<unsigned>((t.ctx0 >> 2) & 0x7F) * 4;
      tunnel = static_cast<unsigned>((t.ctx0 >> 9) & 3);
      tunlen = static_cast<unsigned>((t.ctx0 >> 12) & 0x7F) * 2;
      tso = (t.ctx1 & kTso) != 0;
      mss = static_cast<uint32_t>((t.ctx1 >> 50) & 0x3FFF);
    }
    const bool tunnelled = eipt != 0 || tunnel != 0;
    // Offsets of the inner headers. With a 14-byte MAC header, a 20-byte outer IP header and 30
    // tunnel bytes, the inner IP header starts at 64 and its checksum is at 74. With 20-byte inner
    // headers L4 starts at 84, a TCP checksum is at 100 and the payload at 104.
    o.ip_start = maclen + (tunnelled ? eiplen + tunlen : 0);
    o.ip_csum = o.ip_start + 10;
    // The last byte of the header, not one past it. With iplen 0 it would lie before ip_start,
    // hence the iplen tests ahead of the offloads below.
    o.ip_end = o.ip_start + iplen - 1;
    o.ipv4 = iipt >= 2;
    o.l4_start = o.ip_start + iplen;
    o.l4 = l4t == 1 ? 1 : l4t == 2 ? 2 : 0;
    // Checksum offsets within the L4 header: 16 for TCP, 8 for SCTP, 6 for UDP.
    o.l4_csum = o.l4_start + (o.l4 == 1 ? 16 : o.l4 == 2 ? 8 : 6);
    o.header = o.l4_start + l4len;
    o.mss = mss;
    const bool outer_csum = tunnelled && eipt == 3 && eiplen >= 20;
    // Brings the outer headers in line with the final size of the frame. It runs for each segment
    // too, since segments differ in length from the frame the driver wrote and the last may be
    // shorter than the rest.
    const auto fix_outer = [&](std::vector<uint8_t>& s) {
      if (!tunnelled || maclen + eiplen > s.size()) return;
      if (eipt >= 2 && eiplen >= 20) {
        PutBe16(&s[maclen + 2], static_cast<uint16_t>(s.size() - maclen));
      }
      if (tunnel == 1 && maclen + eiplen + 8 <= s.size()) {  // UDP tunnel: length, no checksum
        PutBe16(&s[maclen + eiplen + 4], static_cast<uint16_t>(s.size() - maclen - eiplen));
        PutBe16(&s[maclen + eiplen + 6], 0);
      }
      // Comes after the length was written, because the IP header checksum covers it.
      if (outer_csum) {
        offload::Offload outer;
        outer.ip_start = maclen;
        outer.ip_csum = maclen + 10;
        outer.ip_end = maclen + eiplen - 1;
        offload::InsertIpChecksum(s, outer);
      }
    };
    // Each segment is sent from the callback, with the command word and route of the whole frame.
    // A frame that asks for segmentation but cannot be segmented falls through and leaves in one
    // piece.
    if (tso && iplen != 0 && offload::CanSegment(o, f.size())) {
      Function& fs = fns_[fn];
      offload::SegmentTcp(f, o, fs.segment, [&](std::span<const uint8_t>, int) {
        fix_outer(fs.segment);
        Send(ctx, fn, q, fs.segment, cmd, route, t.timesync);
      });
      return;
    }
    // Type 3 asks for the header checksum. Type 2 is IPv4 too, but its checksum stays as the
    // driver wrote it.
    if (iipt == 3 && iplen >= 20) offload::InsertIpChecksum(f, o);
    if (l4t != 0 && iplen != 0) offload::InsertL4Checksum(f, o, 0);
    fix_outer(f);
    Send(ctx, fn, q, f, cmd, route, t.timesync);
  }

  // The VSI a transmit queue belongs to (its queue mapping holds the queue),
  // the main VSI otherwise.
  const VsiView* SourceVsi(unsigned fn, uint32_t q, const std::vector<VsiView>& vsis) const {
    // Another VSI that maps the queue wins over the main VSI wherever it stands in the list, so
    // main is just remembered. A VSI with first queue 64 and 16 queues owns 64 to 79. The result
    // is null when the function has no main VSI either.
    const VsiView* main = nullptr;
    for (const VsiView& v : vsis) {
      if (v.function != fn) continue;
      if (v.seid == kMainVsiSeid + fn) main = &v;
      if (v.seid != kMainVsiSeid + fn && v.queue_map && q >= v.first_queue &&
          q < uint32_t{v.first_queue} + v.queues) {
        return &v;
      }
    }
    return main;
  }

  // Sends one finished frame: tag, time stamp, counters and faults first, then the first
  // destination that applies out of switch, loopback and wire. The frame holds at least 14 bytes,
  // as FinishFrame checked.
  void Send(HookContext& ctx, unsigned fn, uint32_t q, std::vector<uint8_t>& f, uint64_t cmd,
            Route route, bool timesync) {
    (void)ctx;
    Function& fs = fns_[fn];
    std::span<const uint8_t> bytes(f);
    const bool insert = (cmd & kIl2tag1) != 0;
    const std::shared_ptr<const std::vector<VsiView>> vsis = Vsis();
    const VsiView* source = SourceVsi(fn, q, *vsis);
    uint16_t tag = 0;
    if (insert) {
      // A tag given in the descriptor goes ahead of the port VLAN, which is added just to frames
      // that carry no tag yet.
      tag = static_cast<uint16_t>(cmd >> 48);
    } else if (source != nullptr && (source->pvlan & kPvlanInsert) && source->pvid != 0 &&
               !IsVlanType(Be16(f.data() + 12))) {
      tag = source->pvid;
      // Adds one within the 12-bit VLAN id and leaves the upper four bits alone: 100 becomes 101,
      // and 4095 wraps to 0.
      if (Take(pvid_plus_one_)) tag = static_cast<uint16_t>((tag & 0xF000) | ((tag + 1) & 0xFFF));
    }
    // Testing insert as well keeps a tag the driver asked for with the value 0.
    if (insert || tag != 0) {
      // The tag goes between the addresses (bytes 0-11) and the EtherType, so a 60-byte frame
      // becomes 64 bytes. The copy leaves f as it was.
      fs.tagged.resize(f.size() + 4);
      std::memcpy(fs.tagged.data(), f.data(), 12);
      PutBe16(&fs.tagged[12], 0x8100);
      PutBe16(&fs.tagged[14], tag);
      std::memcpy(fs.tagged.data() + 16, f.data() + 12, f.size() - 12);
      bytes = fs.tagged;
    }
    if (timesync) {
      if (LanTimesync* ts = Timesync()) ts->TransmitStamp(fn);
    }
    const Cast cast = CastOf(bytes.data());
    // Counted with its inserted tag, and before the drop fault: a frame lost by that fault still
    // shows as sent.
    if (LanCounters* c = Counters()) {
      c->Sent(fn, source != nullptr ? source->number : fn, static_cast<uint32_t>(bytes.size()),
              cast);
    }
    if (Take(drop_)) return;
    Frame frame{bytes, !Take(crc_errors_)};
    // Switch loopback: a VSI that loops locally, or sits on a VEB that
    // allows it, reaches the VSIs of its switch whose filters take the
    // destination; on such a VEB a VSI whose promiscuous flags take the
    // frame's kind takes what no filter does.
    const bool veb_loopback =
        source != nullptr && (source->switch_id & kSwitchAllowLoopback) && source->on_veb;
    // A frame with a bad FCS is not switched internally. It takes the port's route, so the error
    // is seen at the receiving end.
    if (source != nullptr && frame.fcs_good &&
        ((source->switch_id & kSwitchLocalLoopback) || veb_loopback)) {
      const VsiView* promiscuous = nullptr;
      const uint16_t want = cast == Cast::kBroadcast   ? kPromiscBroadcast
                            : cast == Cast::kMulticast ? kPromiscMulticast
                                                       : kPromiscUnicast;
      // The source VSI is a candidate as well, so a frame can come back to its sender. Other VSIs
      // must share its uplink. The first filter match gets the frame and ends the search, even for
      // a broadcast.
      for (const VsiView& v : *vsis) {
        if (v.function != fn) continue;
        if (&v != source && v.uplink != source->uplink) continue;
        if (MatchFilter(v, bytes) != nullptr) {
          Receive(fn, frame, &v, true);
          return;
        }
        if (veb_loopback && promiscuous == nullptr && (v.promiscuous & want) &&
            VlanAdmitted(v, bytes)) {
          // Just remembered, since a VSI later in the list may still match by filter, which goes
          // first.
          promiscuous = &v;
        }
      }
      if (promiscuous != nullptr) {
        Receive(fn, frame, promiscuous, true);
        return;
      }
    }
    if (route == Route::kLoopback) {
      // Enters as a frame from outside, so the port's size limit and its filters choose the
      // receiver.
      Receive(fn, frame, nullptr, false);
      return;
    }
    // Held across FromWire, so the sink cannot be exchanged during the call. A sink must not call
    // ConnectWire or TakeWireFrames for this port from there, as the mutex is not recursive.
    std::lock_guard lock(fs.wire_mu);
    if (fs.wire != nullptr) {
      fs.wire->FromWire(bytes, frame.fcs_good);
    } else {
      // The kept frames have no FCS and no note of whether it was bad.
      if (fs.wire_frames.size() >= kWireKept) fs.wire_frames.pop_front();
      fs.wire_frames.emplace_back(bytes.begin(), bytes.end());
    }
  }

  static Cast CastOf(const uint8_t* dst) {
    // Tested first because a broadcast address has the group bit set too and would otherwise count
    // as multicast.
    if (ring::IsBroadcast(dst)) return Cast::kBroadcast;
    return (dst[0] & 1) ? Cast::kMulticast : Cast::kUnicast;
  }

  // The VLAN id a frame carries (0 untagged).
  static uint16_t VlanOf(std::span<const uint8_t> f) {
    // Masks off the priority bits. A tag with VLAN id 0 therefore gives the same result as no tag.
    if (f.size() >= 16 && IsVlanType(Be16(f.data() + 12))) return Be16(f.data() + 14) & 0xFFF;
    return 0;
  }

  // The filter of v that takes the frame's destination and VLAN.
  const MacVlanFilter* MatchFilter(const VsiView& v, std::span<const uint8_t> f) const {
    // An exact match of address and VLAN is enough by itself, and a filter with VLAN 0 takes
    // untagged frames. A filter that ignores the VLAN still has to pass VlanAdmitted.
    const uint16_t vlan = VlanOf(f);
    const bool any_vlan = vlan_ignored_.load();
    for (const MacVlanFilter& m : v.filters) {
      if (!std::equal(m.mac.begin(), m.mac.end(), f.data())) continue;
      if (any_vlan || (m.vlan & 0xFFF) == vlan) return &m;
      if ((m.flags & kFilterIgnoreVlan) && VlanAdmitted(v, f)) return &m;
    }
    // The firmware's own filter on each PF's main VSI: the port's station
    // address, untagged.
    if (v.seid == kMainVsiSeid + v.function && (any_vlan || vlan == 0)) {
      // The address is read at each match, so a changed station address applies from the next
      // frame.
      const MacAddress station = device_.port(v.function).CurrentMacAddress();
      if (std::equal(station.begin(), station.end(), f.data())) return &kStationFilter;
    }
    return nullptr;
  }
  // Stands for the built-in match, so that callers get a non-null result for it as for any other
  // filter.
  static constexpr MacVlanFilter kStationFilter{};

  // An address the VSI filters VLANs for (one of its MAC/VLAN elements
  // names that address with a VLAN) comes in tagged by the VSI's
  // promiscuous flags or a VLAN-ignoring element only with a VLAN of those
  // elements: VLAN filtering of an address holds there too.
  static bool VlanAdmitted(const VsiView& v, std::span<const uint8_t> f) {
    // With elements for address A in VLANs 10 and 20, a frame to A in VLAN 30 is refused and one
    // in VLAN 20 passes. A frame to an address without VLAN elements passes in any VLAN. Elements
    // with VLAN 0 do not turn the filtering on.
    const uint16_t vlan = VlanOf(f);
    if (vlan == 0) return true;
    bool filtered = false;
    for (const MacVlanFilter& m : v.filters) {
      if ((m.flags & kFilterIgnoreVlan) || !std::equal(m.mac.begin(), m.mac.end(), f.data())) {
        continue;
      }
      const uint16_t id = m.vlan & 0xFFF;
      if (id == vlan) return true;
      filtered |= id != 0;
    }
    return !filtered;
  }

  // ---- Switch state ----

  std::shared_ptr<const std::vector<VsiView>> Vsis() {
    SwitchControl& sw = *switch_;
    // Read before the state is copied. If the switch changes in between, the copy is filed under
    // the older generation and the next call builds it again; the other order could keep a stale
    // copy.
    const uint64_t gen = sw.Generation();
    std::lock_guard lock(vsi_mu_);
    if (vsis_ == nullptr || gen != vsi_generation_) {
      auto views = std::make_shared<std::vector<VsiView>>();
      for (const VsiRecord& r : sw.Vsis()) {
        VsiView v;
        v.seid = r.seid;
        v.number = r.number;
        v.uplink = r.uplink;
        v.function = r.function;
        const uint8_t* p = r.properties.data();
        v.switch_id = Le16(p + 2);
        v.pvid = Le16(p + 8) & 0xFFF;
        v.pvlan = p[10];
        // The mapping counts when its valid bit is set or when the mapping word itself is
        // non-zero.
        v.queue_map = (Le16(p) & kQueueMapValid) != 0 || Le16(p + 62) != 0;
        const uint16_t map = Le16(p + 62);
        // The low 9 bits are the first queue and the next 3 the power of two of the count: 0x0840
        // gives first queue 64 and 1 << 4 = 16 queues.
        v.first_queue = map & 0x1FF;
        v.queues = static_cast<uint16_t>(1u << ((map >> 9) & 7));
        v.promiscuous = r.promiscuous;
        v.on_veb = sw.ElementType(r.uplink) == kTypeVeb;
        v.filters = r.macvlan;
        for (const std::vector<uint8_t>& e : r.cloud_filters) {
          if (e.size() >= 42) v.cloud_queues.push_back(Le16(e.data() + 40));
        }
        views->push_back(std::move(v));
      }
      // Replaces the pointer, not the contents, so a frame in progress keeps working on the
      // snapshot it took.
      vsis_ = std::move(views);
      vsi_generation_ = gen;
    }
    return vsis_;
  }

  LanCounters* Counters() const { return counters_; }
  LanTimesync* Timesync() const { return timesync_; }

  // ---- Receive ----

  static uint32_t PacketType(std::span<const uint8_t> f, size_t l3, uint32_t* errors);
  uint32_t RssQueue(Function& fs, std::span<const uint8_t> f, size_t l3, const VsiView& v,
                    uint32_t* hash, bool* hashed);
  bool Store(Function& fs, uint32_t q, std::span<const uint8_t> f, uint64_t word0,
             uint64_t word1, uint64_t word2);

  friend class PortSink;

  std::array<Function, kMaxFunctions> fns_;
  std::array<std::unique_ptr<PortSink>, kMaxFunctions> sinks_;
  bool qelt_ = false, marrowdale_ = false;

  // Guards the cached snapshot and its generation. Callers use the snapshot after the lock is
  // released, which works because it is const and shared.
  std::mutex vsi_mu_;
  std::shared_ptr<const std::vector<VsiView>> vsis_;
  uint64_t vsi_generation_ = 0;

  // The other parts, found once the device is built.
  PhyControl* phy_ = nullptr;
  SwitchControl* switch_ = nullptr;
  HmcResolver* hmc_ = nullptr;
  LanCounters* counters_ = nullptr;
  LanTimesync* timesync_ = nullptr;
  LanWakeUp* wake_up_ = nullptr;
  std::atomic<uint8_t> plug_fails_{0};
  std::atomic<uint64_t> pvid_plus_one_{0};
  std::atomic<bool> vlan_ignored_{false};
  RssTables* rss_ = nullptr;

  std::mutex errors_mu_;
  std::vector<std::string> errors_;

  std::atomic<uint64_t> never_enables_{0}, drop_{0}, corrupt_{0}, mis_tag_{0}, crc_errors_{0},
      partner_lldp_{0};
  std::atomic<uint32_t> rx_errors_{0};
};

// Leaves the choice of VSI to the port's filters and passes the FCS state on, so errors are
// counted at this end.
void PortSink::FromWire(std::span<const uint8_t> frame, bool fcs_good) {
  part_.Receive(fn_, {frame, fcs_good}, nullptr, false);
}

// The packet type of the hardware's table for a frame whose network
// header starts at l3 (past the tags), and the checksum errors found.
uint32_t LanPart::PacketType(std::span<const uint8_t> f, size_t l3, uint32_t* errors) {
  // The EtherType sits just before the network header, also after tags. The function is used for
  // the inner header of a tunnel as well, which is why errors are or-ed into *errors and not
  // assigned.
  const uint16_t type = Be16(f.data() + l3 - 2);
  const uint8_t* p = f.data() + l3;
  const size_t left = f.size() - l3;
  if (type == 0x0800 && left >= 20 && (p[0] >> 4) == 4) {
    const size_t ihl = static_cast<size_t>(p[0] & 0xF) * 4;
    const size_t total = Be16(p + 2);
    // A header whose lengths do not fit the frame is typed as plain IPv4, with no checksum looked
    // at.
    if (ihl < 20 || ihl > left || total < ihl || total > left) return 23;
    // The sum runs over the header with its checksum in place, so a correct one folds to 0xFFFF.
    if (offload::Fold(offload::OnesSum(p, ihl)) != 0xFFFF) *errors |= kErrIp;
    // A fragment does not hold the whole L4 payload, so its checksum cannot be verified.
    if ((Be16(p + 6) & 0x3FFF) != 0) return 22;  // a fragment
    const uint8_t proto = p[9];
    const uint8_t* l4 = p + ihl;
    // Taken from the IP total length, which leaves out Ethernet padding and an appended FCS: a
    // 60-byte frame with a total length of 40 has 20 bytes of L4, not 26.
    const size_t l4_len = total - ihl;
    uint32_t pseudo = offload::OnesSum(p + 12, 8) + proto + static_cast<uint32_t>(l4_len);
    switch (proto) {
      case 17:
        // A UDP checksum of 0 over IPv4 means the sender computed none, so it is no error.
        if (l4_len >= 8 && Be16(l4 + 6) != 0 &&
            offload::Fold(offload::OnesSum(l4, l4_len, pseudo)) != 0xFFFF) {
          *errors |= kErrL4;
        }
        return 24;
      case 6:
        if (l4_len >= 20 && offload::Fold(offload::OnesSum(l4, l4_len, pseudo)) != 0xFFFF) {
          *errors |= kErrL4;
        }
        return 26;
      case 132:
        if (l4_len >= 12) {
          // SCTP's CRC32c is computed with its own field zeroed. That is done on a copy, as the
          // frame is read-only here.
          std::vector<uint8_t> copy(l4, l4 + l4_len);
          std::memset(copy.data() + 8, 0, 4);
          if (offload::Crc32(copy.data(), copy.size(), offload::kCrc32cPoly) != Load32(l4 + 8)) {
            *errors |= kErrL4;
          }
        }
        return 27;
      case 1:
        return 28;
      default:
        return 23;
    }
  }
  // Typed by the next-header byte of the fixed header; extension headers are not followed, and no
  // L4 checksum is verified for IPv6.
  if (type == 0x86DD && left >= 40 && (p[0] >> 4) == 6) {
    switch (p[6]) {
      case 44: return 88;
      case 17: return 90;
      case 6: return 92;
      case 132: return 93;
      case 58: return 94;
      default: return 89;
    }
  }
  return 1;
}

// The receive queue RSS picks among the VSI's queues (and the hash), when
// hashing is on for the frame's kind.
uint32_t LanPart::RssQueue(Function& fs, std::span<const uint8_t> f, size_t l3, const VsiView& v,
                           uint32_t* hash, bool* hashed) {
  *hashed = false;
  // Hashing is on when any bit of the two registers is set; the single bits are not told apart.
  // Otherwise all frames go to the VSI's first queue.
  if (fs.hena0 == 0 && fs.hena1 == 0) return v.first_queue;
  const uint16_t type = Be16(f.data() + l3 - 2);
  const uint8_t* p = f.data() + l3;
  const size_t left = f.size() - l3;
  uint8_t input[36];
  size_t n = 0;
  // The input is the two addresses and, for unfragmented TCP or UDP, the two ports: 8 or 12 bytes.
  // Later fragments have no ports, so leaving them out for all fragments keeps one packet on one
  // queue.
  if (type == 0x0800 && left >= 20) {
    std::memcpy(input, p + 12, 8);
    n = 8;
    const size_t ihl = static_cast<size_t>(p[0] & 0xF) * 4;
    if ((p[9] == 6 || p[9] == 17) && left >= ihl + 4 && (Be16(p + 6) & 0x3FFF) == 0) {
      std::memcpy(input + 8, p + ihl, 4);
      n = 12;
    }
  } else if (type == 0x86DD && left >= 40) {
    std::memcpy(input, p + 8, 32);
    n = 32;
    // The largest input, 36 bytes, needs 36 * 8 + 32 = 320 key bits, which is exactly the 10 key
    // words used below.
    if ((p[6] == 6 || p[6] == 17) && left >= 44) {
      std::memcpy(input + 32, p + 40, 4);
      n = 36;
    }
  } else {
    return v.first_queue;
  }
  // The firmware's tables for the VSI when it holds them, else the
  // registers'.
  uint32_t key[10];
  uint8_t lut[RssTables::kMaxLut];
  size_t lut_size = 0;
  uint32_t index = 0;
  if (rss_ != nullptr && rss_->Tables(fs.index, v.number, key, lut, &lut_size)) {
    *hash = ring::ToeplitzHash(std::span<const uint32_t>(key, 10), {input, n});
    index = lut[*hash % lut_size] & 0x3F;
  } else {
    *hash = ring::ToeplitzHash(std::span<const uint32_t>(fs.rss_key.data(), 10), {input, n});
    // Entry 261 is byte 1 of table word 65. The mask keeps the 6-bit queue index within the VSI.
    const uint32_t entry = *hash % (kRssLutWords * 4);
    index = (fs.rss_lut[entry / 4] >> (8 * (entry % 4))) & 0x3F;
  }
  *hashed = true;
  // The remainder keeps a table entry inside the VSI's range: index 21 with 16 queues from 64 on
  // gives queue 69.
  return v.first_queue + index % v.queues;
}

// Runs a frame through size and FCS checks, the choice of VSI and queue, tag stripping and the
// store. rx_mu is held from the queue choice on; what comes earlier works on the switch snapshot
// and other parts. Frames marked internal skip the partner's LLDP, the port's size limit and
// wake-up.
bool LanPart::Receive(unsigned fn, Frame frame, const VsiView* to_vsi, bool internal) {
  std::span<const uint8_t> f = frame.bytes;
  if (f.size() < 14 || fn >= device_.functions()) return false;
  // Done before rx_mu is taken, because the inner call locks it too. Passing internal as true
  // stops that call from spending another unit of the fault.
  if (!internal && partner_lldp_.load() != 0 && Take(partner_lldp_)) {
    Receive(fn, {std::span<const uint8_t>(kPartnerLldp), true}, nullptr, true);
  }
  Function& fs = fns_[fn];
  uint32_t errors = 0;
  // Counted in either case, then dropped unless the port stores bad frames. The lock is released
  // with this block and taken anew below.
  if (!frame.fcs_good) {
    if (LanCounters* c = Counters()) c->CrcError(fn);
    std::lock_guard lock(fs.rx_mu);
    if (!(fs.store_bad & kStoreBadOn)) return false;
    errors |= kErrCrc;
  }
  const uint16_t max_frame = phy_->Record(fn).max_frame;
  // The limit includes the FCS, which f does not hold: a limit of 1518 lets 1514 bytes through.
  if (!internal && max_frame != 0 && f.size() + 4 > max_frame) return false;
  // Wake-up sees good frames from outside before any filter or queue check, so it works with the
  // receive queues stopped.
  if (!internal && frame.fcs_good && wake_up_ != nullptr) wake_up_->FrameReceived(fn, f);

  // The VSI: the one the switch chose, or the port's VSI whose filter takes
  // the destination, or the main VSI by its promiscuous flags.
  const std::shared_ptr<const std::vector<VsiView>> vsis = Vsis();
  const VsiView* vsi = to_vsi;
  const MacVlanFilter* filter = nullptr;
  if (vsi != nullptr) {
    // May be null when the switch delivered by promiscuous flags; the queue choice below allows
    // for that.
    filter = MatchFilter(*vsi, f);
  } else {
    const VsiView* main = nullptr;
    for (const VsiView& v : *vsis) {
      if (v.function != fn) continue;
      if (v.seid == kMainVsiSeid + fn) main = &v;
      // The first VSI in the switch's order with a matching filter takes the frame; no second one
      // gets a copy.
      if (const MacVlanFilter* m = MatchFilter(v, f)) {
        vsi = &v;
        filter = m;
        break;
      }
    }
    // LLDP frames reach the main VSI whatever its filters say.
    if (vsi == nullptr && main != nullptr && Be16(f.data() + 12) == kLldpType) vsi = main;
    if (vsi == nullptr && main != nullptr) {
      const Cast cast = CastOf(f.data());
      const uint16_t want = cast == Cast::kBroadcast   ? kPromiscBroadcast
                            : cast == Cast::kMulticast ? kPromiscMulticast
                                                       : kPromiscUnicast;
      if ((main->promiscuous & want) && VlanAdmitted(*main, f)) vsi = main;
    }
    if (vsi == nullptr) return false;
  }

  // The port VLAN: accepted kinds, and the tags stripped into the
  // descriptor.
  const bool tagged = IsVlanType(Be16(f.data() + 12)) && f.size() >= 18;
  const uint8_t mode = vsi->pvlan & kPvlanModeMask;
  if (mode == kPvlanTagged && !tagged) return false;
  if (mode == kPvlanUntagged && tagged) return false;
  // Stripping needs a non-zero port VLAN byte whose bits 3-4 are not 3. Otherwise a tag stays in
  // the data.
  const bool strip = vsi->pvlan != 0 && ((vsi->pvlan >> kPvlanEmodShift) & 3) != kPvlanEmodNothing;

  // From here on the rings, the mirrored RSS registers and scratch are in use, and deliveries from
  // other functions or devices may be running.
  std::lock_guard lock(fs.rx_mu);
  uint32_t q = vsi->queue_map ? vsi->first_queue : 0;
  uint32_t hash = 0;
  bool hashed = false;
  // Tags: the outer one (and the inner one in a 32-byte descriptor).
  uint16_t tag1 = 0, tag2 = 0;
  bool tag1p = false, tag2p = false;
  size_t l3 = 14;
  {
    size_t at = 12;
    while (at + 6 <= f.size() && IsVlanType(Be16(f.data() + at))) at += 4;
    l3 = at + 2;
  }
  if (l3 > f.size()) return false;
  // A VSI's cloud filter takes NVGRE frames (IPv4 protocol 47) and VXLAN
  // frames (UDP to a tunnel port the firmware holds) to its queue; the element's match fields are not told apart. A VSI the PF
  // added (a VF's) takes its filter's queue; the main VSI's elements do so
  // with the to-queue flag.
  const bool ipv4 = Be16(f.data() + l3 - 2) == kIpv4Type && l3 + 20 <= f.size();
  const size_t l4 = l3 + (ipv4 ? static_cast<size_t>(f[l3] & 0xF) * 4 : 0);
  const bool nvgre = ipv4 && f[l3 + 9] == kIpProtocolGre;
  const bool vxlan = ipv4 && f[l3 + 9] == kIpProtocolUdp && l4 + 8 <= f.size() && rss_ != nullptr &&
                     rss_->IsTunnelPort(fn, Be16(f.data() + l4 + 2));
  if ((nvgre || vxlan) && !vsi->cloud_queues.empty()) {
    // With several cloud filters the first one's queue is taken.
    q = vsi->cloud_queues.front();
  } else if (filter != nullptr &&
             ((filter->flags & kFilterToQueue) || vsi->seid != kMainVsiSeid + fn)) {
    // A queue number of the function as it stands; the VSI's first queue is not added.
    q = filter->queue;
  } else {
    q = RssQueue(fs, f, l3, *vsi, &hash, &hashed);
  }
  // Filter queues come from commands and may lie outside the vector.
  if (q >= fs.rx.size()) return false;
  RxQueue& r = fs.rx[q];
  if (!r.enabled) {
    if (LanCounters* c = Counters()) c->Missed(fn);
    return false;
  }
  // The queue's own limit, which applies to internal frames as well.
  if (r.max_frame != 0 && f.size() + 4 > r.max_frame) return false;

  // The frame as stored: tags stripped, corrupted by the fault. A second
  // tag is one only on a port in double-VLAN mode (port parameters 0x0203
  // flag 0x4); elsewhere it stays in the data.
  std::span<const uint8_t> stored = f;
  if (strip && tagged) {
    tag1 = Be16(f.data() + 14);
    tag1p = true;
    size_t cut = 4;
    const bool double_vlan = (switch_->Record(fn).port_flags & kPortDoubleVlan) != 0;
    if (r.desc32 && double_vlan && f.size() >= 22 && IsVlanType(Be16(f.data() + 16))) {
      tag2 = Be16(f.data() + 18);
      tag2p = true;
      cut = 8;
    }
    // The addresses stay and the tag bytes after them go: with one tag 64 bytes become 60, with
    // two 56.
    fs.scratch.resize(f.size() - cut);
    std::memcpy(fs.scratch.data(), f.data(), 12);
    std::memcpy(fs.scratch.data() + 12, f.data() + 12 + cut, f.size() - 12 - cut);
    stored = fs.scratch;
    // l3 has to move with the data, from 18 to 14 for a single tag; PacketType and the time stamp
    // test below read the stored frame at l3.
    l3 -= cut;
    if (Take(mis_tag_)) tag1 = static_cast<uint16_t>(tag1 + 1);
  }
  if (!r.strip_crc || corrupt_.load() != 0) {
    // After stripping the frame is already in scratch, and assigning a vector from its own
    // elements is not allowed.
    if (stored.data() != fs.scratch.data()) {
      fs.scratch.assign(stored.begin(), stored.end());
    }
    // Comes before the FCS is computed, so an appended FCS matches the corrupted bytes and the
    // damage shows in the data alone.
    if (Take(corrupt_)) fs.scratch.back() = static_cast<uint8_t>(~fs.scratch.back());
    if (!r.strip_crc) {
      const uint32_t fcs =
          offload::Crc32(fs.scratch.data(), fs.scratch.size(), offload::kCrc32Poly);
      const size_t at = fs.scratch.size();
      fs.scratch.resize(at + 4);
      // A frame that arrived with a bad FCS is stored with an inverted one, so software checking
      // it finds the error too.
      ring::Store32(fs.scratch.data() + at, frame.fcs_good ? fcs : ~fcs);
    }
    // Taken again because the resize may have moved the buffer.
    stored = fs.scratch;
  }
  const uint32_t ptype = PacketType(stored, l3, &errors);
  // A tunnelled frame's inner IPv4 and L4 checksums report in the same
  // error bits as the outer ones.
  if (nvgre || vxlan) {
    if (const size_t inner = InnerL3(stored, l3, vxlan); inner != 0) {
      PacketType(stored, inner, &errors);
    }
  }
  errors |= rx_errors_.load();
  // First quadword: the stripped tag in bits 16-31 and the hash in bits 32-63. DD, EOP and the
  // length are left to Store, as they differ per descriptor.
  uint64_t word0 = uint64_t{tag1p ? tag1 : 0u} << 16 | uint64_t{hash} << 32;
  uint64_t word1 = (tag1p ? kRxL2tag1p : 0) | uint64_t{hashed ? 3u : 0u} << kRxFltstatShift |
                   uint64_t{errors & 0xFF} << kRxErrorShift | uint64_t{ptype} << kRxPtypeShift;
  // Bit 0 says that a second tag is present; the tag itself is in bits 48-63. It reaches the
  // driver just with 32-byte descriptors.
  uint64_t word2 = tag2p ? (1u | uint64_t{tag2} << 48) : 0;
  if (!Store(fs, q, stored, word0, word1, word2)) {
    if (LanCounters* c = Counters()) c->Missed(fn);
    return false;
  }
  if (LanCounters* c = Counters()) {
    // Counted at the size it arrived with, tags included, not at the stored size.
    c->Received(fn, vsi->number, static_cast<uint32_t>(f.size()), CastOf(f.data()));
  }
  // 0x88F7 is the EtherType of PTP. A frame that was not stored has returned before this and takes
  // no time stamp.
  if (LanTimesync* ts = Timesync(); ts != nullptr && Be16(stored.data() + l3 - 2) == 0x88F7) {
    ts->ReceiveStamp(fn);
  }
  return true;
}

// Stores a frame into queue q's buffers from its head on and writes the
// descriptors back (the last with word0, word1's extra bits and word2).
bool LanPart::Store(Function& fs, uint32_t q, std::span<const uint8_t> f, uint64_t word0,
                    uint64_t word1, uint64_t word2) {
  // The caller holds rx_mu and has checked that the queue is enabled, which also means that its
  // buffer size is not 0.
  RxQueue& r = fs.rx[q];
  // Rounded up: 3000 bytes in 2048-byte buffers need 2 descriptors, filled with 2048 and 952
  // bytes.
  const uint32_t needed = static_cast<uint32_t>((f.size() + r.buffer - 1) / r.buffer);
  // Checked for the whole frame before anything is written, so a frame is stored entirely or not
  // at all and the head stays put on failure.
  if (ring::RxAvailable(r.head, r.tail, r.count) < needed) return false;
  const size_t stride = r.desc32 ? 32 : 16;
  ring::DeviceMemoryScope dma;
  size_t done = 0;
  for (uint32_t i = 0; i < needed; i++) {
    uint8_t* d = r.ring + stride * r.head;
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(r.buffer, f.size() - done));
    // The buffer address must be read before the write-back, which overwrites that quadword of the
    // descriptor.
    if (uint8_t* b = Host(Load64(d), n)) std::memcpy(b, f.data() + done, n);
    done += n;
    const bool last = i + 1 == needed;
    // Each descriptor reports the bytes in its own buffer; EOP, tag, checksum and type information
    // come with the last one.
    const uint64_t q1 = kRxDd | (last ? kRxEop | word1 : 0) | uint64_t{n} << kRxLengthShift;
    const uint64_t q0 = last ? word0 : 0;
    std::memcpy(d, &q0, 8);
    if (r.desc32) {
      const uint64_t q2 = last ? word2 : 0, q3 = 0;
      std::memcpy(d + 16, &q2, 8);
      std::memcpy(d + 24, &q3, 8);
    }
    // Written last and with release order: a driver that sees DD must also find the data and the
    // other quadwords in place.
    std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(d + 8))
        .store(q1, std::memory_order_release);
    r.head = r.head + 1 == r.count ? 0 : r.head + 1;
  }
  return true;
}

}  // namespace

std::unique_ptr<Part> MakeLanQueuePart(FenraDevice& device) {
  return std::make_unique<LanPart>(device);
}

LanControl& LanOf(FenraDevice& device) {
  // The lookup by name and the cast both have to succeed, so the caller gets a usable reference or
  // an exception.
  auto* part = dynamic_cast<LanPart*>(device.FindPart("lanq"));
  if (part == nullptr) throw MachineError("fenra: the model has no LAN queue part");
  return *part;
}

}  // namespace sim::fenra
