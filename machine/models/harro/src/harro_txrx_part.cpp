// The Harro model's LAN transmit and receive path (sim/models/harro_txrx.h):
// the transmit engine behind each queue's tail, descriptor and completion-
// queue write-back, the routing of each frame (MAC loopback, the plug, the
// peer port,
// switch rules), the receive queues and the statistics counters.
//
// Locking: the transmit side runs in the hooks of the sending function's
// register file, under its lock. The receive queues of every function and
// the counters are kept under this part's own leaf mutex, so a frame is
// delivered into another function without touching that function's file.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "harro_parts.h"
#include "sim/models/harro_common_fw.h"
#include "sim/models/harro_link.h"
#include "sim/models/harro_switch.h"
#include "sim/models/harro_txrx.h"
#include "sim/models/ring_dma.h"

namespace sim::harro {
namespace {

using ring::Load64;

// Carries frames between host memory, ports and functions. A tail write runs Transmit, which
// collects whole frames from the descriptors; Route then sends each to loopback, plug or peer; and
// Arrive asks the switch rules for VSIs and has Deliver fill a receive descriptor.
// Completion-queue transmits are only noted, and later reads of the generation register post them.
// Everything under the mutex is updated in short sections, and it is released before Route,
// because routing takes it again. AddRows must run before AttachFunction, which uses the split
// rows it records.
constexpr uint64_t kTypeMask = 0xF, kTypeContext = 1, kTypeDone = 0xF;
constexpr uint64_t kEop = 1u << 4, kRs = 1u << 5;
constexpr unsigned kSizeShift = 34;
constexpr uint64_t kRxDd = 1u << 0, kRxEop = 1u << 1;
constexpr unsigned kRxLengthShift = 38;
// The host writes the request bit, and RxSwitch answers with the status bit after a delay.
constexpr uint32_t kRxRequest = 1u << 0, kRxStatus = 1u << 2;
constexpr uint32_t kCompletionType = 1;
constexpr size_t kWireFrames = 256;  // the newest frames kept of what left each port
constexpr uint16_t kRecipeMac = 1, kRecipeMacVlan = 2, kRecipePromisc = 3, kRecipeDefault = 5,
                   kRecipePromiscVlan = 9, kRecipeDefaultPort = 10;

// Bits [first, first + width) of a little-endian packed context.
uint64_t Field(const uint8_t* c, unsigned first, unsigned width) {
  // Gathers the value bit by bit, so a field may cross bytes at any offset. Field(c, 57, 3) reads
  // bits 1 to 3 of byte 7, so a byte of 0x04 gives 2.
  uint64_t v = 0;
  for (unsigned i = 0; i < width; i++) {
    const unsigned bit = first + i;
    v |= uint64_t{(c[bit / 8] >> (bit % 8)) & 1u} << i;
  }
  return v;
}

void Store64(uint8_t* p, uint64_t v) {
  std::memcpy(p, &v, 8);
}

// 0 unicast, 1 multicast, 2 broadcast.
int ClassOf(const uint8_t* dst) {
  // Broadcast is tested first because its address also has the multicast bit set. The results
  // index Counts::packets.
  if (ring::IsBroadcast(dst)) return 2;
  return (dst[0] & 1) != 0 ? 1 : 0;
}

// Upper limits are inclusive: 64 bytes fall in bin 0, 65 in bin 1, 1522 in bin 5 and 1523 in bin
// 6.
unsigned SizeBin(size_t n) {
  if (n <= 64) return 0;
  if (n <= 127) return 1;
  if (n <= 255) return 2;
  if (n <= 511) return 3;
  if (n <= 1023) return 4;
  if (n <= 1522) return 5;
  return 6;
}

struct Counts {
  uint64_t bytes = 0;
  std::array<uint64_t, 3> packets{};  // unicast, multicast, broadcast
  std::array<uint64_t, kSizeBins> sizes{};
  void Add(const std::vector<uint8_t>& frame) {
    bytes += frame.size();
    // A frame under 6 bytes has no full destination address to classify, so it adds to the byte
    // and size counts only.
    if (frame.size() >= 6) packets[static_cast<size_t>(ClassOf(frame.data()))]++;
    sizes[SizeBin(frame.size())]++;
  }
};

struct RxQueue {
  bool enabled = false;
  uint64_t base = 0;
  uint32_t count = 0;  // descriptors
  bool wide = false;   // 32-byte descriptors
  uint32_t buffer = 0;
  // Deliver moves head on as it fills descriptors, and the host's tail writes move tail.
  uint32_t head = 0, tail = 0;
};

// A packet whose completion is not posted yet; armed once the host has
// read the generation after it was sent.
struct Pending {
  uint32_t queue, index;
  bool armed;
};

struct Function {
  std::map<uint32_t, RxQueue> rx;
  std::map<uint32_t, uint32_t> tx_head;
  // Entries keep the order the packets were sent in, and PostCompletions posts them in that order.
  std::map<uint32_t, std::vector<Pending>> pending;  // by completion queue id
};

class TxrxPart : public Part, public TxrxControl {
 public:
  explicit TxrxPart(HarroDevice& device) : Part(device) {}

  std::string_view Name() const override { return "txrx"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    auto queues = [&](uint32_t offset, const char* name, uint64_t writable) {
      rows.push_back(
          {.offset = offset, .name = name, .writable = writable, .count = kLanQueues, .stride = 4});
    };
    queues(kTxHead, "QTX_HEAD", 0x1FFF);
    queues(kTxTail, "QTX_TAIL", 0x1FFF);
    queues(kRxControl, "QRX_CTRL", kRxRequest);
    queues(kRxTail, "QRX_TAIL", 0x1FFF);
    queues(kRxQueueInit, "QRX_INIT", 0xFFFFFFFF);
    rows.push_back({.offset = kTxEnabled, .name = "TX_ENABLED"});
    // Counters: a first element another part already declares is left to
    // it (port 0's receive bytes: part "common"'s plain pair).
    auto counter = [&](uint32_t offset, const char* name, uint32_t count, uint32_t stride) {
      // Sees only rows already in the list, so a part that declares the same offset has to add its
      // rows before this one.
      const bool taken = std::any_of(rows.begin(), rows.end(),
                                     [&](const RegisterSpec& r) { return r.offset == offset; });
      // Remembered for AttachCounters, which must leave the same element alone. A taken row of 8
      // with stride 8 is declared here from offset + 8 with 7 elements; a taken row of 1 adds
      // nothing.
      if (taken) split_.insert(offset);
      if (taken && count == 1) return;
      rows.push_back({.offset = taken ? offset + stride : offset,
                      .name = name,
                      .count = taken ? count - 1 : count,
                      .stride = stride});
    };
    // A 64-bit counter is two interleaved 32-bit rows, the low half at offset and the high half 4
    // bytes above, so elements lie 8 bytes apart.
    auto pair = [&](uint32_t offset, const char* name, uint32_t count) {
      counter(offset, name, count, 8);
      counter(offset + 4, name, count, 8);
    };
    for (uint32_t base : {kRxBytes, kRxUnicast, kRxMulticast, kRxBroadcast, kTxBytes, kTxUnicast,
                          kTxMulticast, kTxBroadcast}) {
      pair(base, "PORT_COUNTER", kStatPorts);
    }
    for (uint32_t b = 0; b < kSizeBins; b++) {
      pair(kRxSize + 0x40 * b, "PORT_RX_SIZE", kStatPorts);
      pair(kTxSize + 0x40 * b, "PORT_TX_SIZE", kStatPorts);
    }
    for (uint32_t base : {kVsiRxBytes, kVsiRxUnicast, kVsiRxMulticast, kVsiRxBroadcast, kVsiTxBytes,
                          kVsiTxUnicast, kVsiTxMulticast, kVsiTxBroadcast}) {
      pair(base, "VSI_COUNTER", kStatVsis);
    }
    counter(kVsiRxDiscards, "VSI_RX_DISCARDS", kStatVsis, 4);
    counter(kVsiTxErrors, "VSI_TX_ERRORS", kStatVsis, 4);
    // These rows, like the discard and error rows above, get no read hook from this part and
    // behave as plain registers.
    for (uint32_t single : kPortSingles) counter(single, "PORT_SINGLE", kStatPorts, 8);
    for (uint32_t block : kPortSingleBlocks) {
      for (uint32_t k = 0; k < 8; k++) counter(block + 0x40 * k, "PORT_SINGLE", kStatPorts, 8);
    }
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    regs.OnWrite(kTxTail, [this, fn](HookContext& ctx, Register& r, const WriteEvent&) {
      Transmit(ctx, fn, r.index, static_cast<uint32_t>(r.value));
    });
    regs.OnWrite(kTxHead, [this, fn](HookContext&, Register& r, const WriteEvent&) {
      std::lock_guard lock(mu_);
      // Sets where the next Transmit starts. The value may exceed the ring, so Transmit reduces it
      // by the ring's count.
      fns_[fn].tx_head[r.index] = static_cast<uint32_t>(r.value);
    });
    // Worked out afresh at each read from the queues the "common" part reports, and 0 when that
    // part is absent.
    regs.OnRead(kTxEnabled, [this, fn](HookContext&, Register& r) {
      CommonControl* common = dynamic_cast<CommonControl*>(device_.FindPart("common"));
      bool any = false;
      if (common != nullptr) {
        any = !common->TxQueues(fn).empty();
      }
      r.value = any ? 1 : 0;
    });
    regs.OnRead(kCqGeneration, [this, fn](HookContext& ctx, Register& r) {
      // The register itself is passed along so that the new generation shows in this very read.
      PostCompletions(ctx, fn, r.index, r);
    });
    regs.OnWrite(kRxControl, [this, fn](HookContext& ctx, Register& r, const WriteEvent&) {
      RxSwitch(ctx, fn, r.index, (r.value & kRxRequest) != 0);
    });
    regs.OnWrite(kRxTail, [this, fn](HookContext&, Register& r, const WriteEvent&) {
      std::lock_guard lock(mu_);
      // Only records the tail. A frame that came while no descriptor was free has been dropped and
      // is not delivered now.
      fns_[fn].rx[r.index].tail = static_cast<uint32_t>(r.value);
    });
    AttachCounters(regs);
  }

  void FunctionReset(unsigned fn) override {
    std::lock_guard lock(mu_);
    // Clears queues, transmit heads and pending completions. Counters, wires and the kept sent
    // frames survive a reset, and an unknown function number is ignored.
    if (fn == kAllFunctions) {
      for (Function& f : fns_) f = Function{};
    } else if (fn < kMaxFunctions) {
      fns_[fn] = Function{};
    }
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.Add("txrx.rx_never_enables", "receive queues never show their enabled status",
               [this](uint64_t v) { rx_never_ = v != 0; });
    faults.Add("txrx.loopback_drop", "the next n frames in MAC loopback are lost",
               [this](uint64_t v) { loop_drop_ = v; });
    faults.Add("txrx.plug_drop", "the next n frames through an external loopback plug are lost",
               [this](uint64_t v) { plug_drop_ = v; });
    faults.Add("txrx.loopback_corrupt",
               "the next n frames in MAC loopback come back with their last byte flipped",
               [this](uint64_t v) { loop_corrupt_ = v; });
  }

  // ---- TxrxControl ----

  void Receive(unsigned port, const std::vector<uint8_t>& frame) override { Arrive(port, frame); }
  std::vector<std::vector<uint8_t>> Sent(unsigned port) override {
    std::lock_guard lock(mu_);
    // Hands out each frame once, since the list is emptied. The modulo keeps any port number
    // inside the array.
    auto& wire = sent_[port % kStatPorts];
    std::vector<std::vector<uint8_t>> out(wire.begin(), wire.end());
    wire.clear();
    return out;
  }
  uint64_t Dropped() override { return dropped_.load(); }
  void ConnectWire(unsigned port, TxrxControl* peer, unsigned peer_port) override {
    std::lock_guard lock(mu_);
    // Sets one direction only. The peer is held as a raw pointer, so it must outlive the traffic
    // sent to it.
    wires_[port % kStatPorts] = {peer, peer_port};
  }

 private:
  static bool Take(std::atomic<uint64_t>& fault) {
    uint64_t v = fault.load();
    while (v != 0) {
      // A failed exchange reloads v and the loop tests it again, so parallel callers cannot use
      // one count twice or take it below zero. A count of 2 yields true, true, then false.
      if (fault.compare_exchange_weak(v, v - 1)) return true;
    }
    return false;
  }

  uint8_t* Host(uint64_t phys, uint64_t length) const {
    // Null means there is no host memory to use at that address. Each caller tests for it before
    // touching the data.
    SimMachine* m = device_.machine();
    return m != nullptr ? static_cast<uint8_t*>(m->HostOf(phys, length)) : nullptr;
  }

  // ---- Transmit ----

  void Transmit(HookContext& ctx, unsigned fn, uint32_t q, uint32_t tail) {
    CommonControl* common = dynamic_cast<CommonControl*>(device_.FindPart("common"));
    if (common == nullptr) return;
    const std::map<uint16_t, TxQueue> queues = common->TxQueues(fn);
    auto it = queues.find(static_cast<uint16_t>(q));
    // No queue of this PF under that id in the firmware: the doorbell is
    // ignored.
    if (it == queues.end()) return;
    const uint8_t* c = it->second.context.data();
    // The context stores the base in units of 128 bytes: a field of 0x20 means address 0x1000.
    const uint64_t base = Field(c, 0, 57) * 128;
    const unsigned port = static_cast<unsigned>(Field(c, 57, 3));
    const uint16_t vsi = static_cast<uint16_t>(Field(c, 80, 10));
    const bool completion = Field(c, 101, 1) != 0;
    const uint32_t cq = static_cast<uint32_t>(Field(c, 105, 9));
    const uint32_t count = static_cast<uint32_t>(Field(c, 135, 13));
    // A tail outside the ring would never be met by head, which wraps at count, so the loop below
    // would not end.
    if (count == 0 || tail >= count) return;
    uint8_t* ring = Host(base, uint64_t{count} * 16);
    if (ring == nullptr) return;
    uint32_t head;
    {
      std::lock_guard lock(mu_);
      head = fns_[fn].tx_head[q] % count;
    }
    // Frames are collected first and routed at the end, when neither the ring walk nor the lock is
    // in progress.
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> frame;
    {
      ring::DeviceMemoryScope dma;
      while (head != tail) {
        uint8_t* d = ring + uint64_t{head} * 16;
        const uint64_t w0 = Load64(d), w1 = Load64(d + 8);
        // Context descriptors carry no packet data, so they add neither bytes nor a packet end.
        if ((w1 & kTypeMask) != kTypeContext) {
          const uint32_t size = static_cast<uint32_t>((w1 >> kSizeShift) & 0x3FFF);
          const uint8_t* data = size != 0 ? Host(w0, size) : nullptr;
          if (data != nullptr) ring::Append(frame, data, size);
          // A packet may span several descriptors: pieces of 60 and 1000 bytes, with the end bit
          // on the second, become one frame of 1060.
          if ((w1 & kEop) != 0) {
            frames.push_back(std::move(frame));
            frame.clear();
          }
        }
        if (completion) {
          // Every packet (its end, or a descriptor asking for status) completes.
          if ((w1 & (kRs | kEop)) != 0 && (w1 & kTypeMask) != kTypeContext && cq < kCqIds) {
            std::lock_guard lock(mu_);
            // Only noted here and still unarmed. head is the descriptor's own index, so this has
            // to come before head moves on.
            fns_[fn].pending[cq].push_back({q, head, false});
          }
        } else if ((w1 & kRs) != 0) {
          // Without a completion queue, status goes straight into the descriptor: the type bits
          // become 0xF and the others stay as they were.
          Store64(d + 8, (w1 & ~kTypeMask) | kTypeDone);
        }
        head = head + 1 == count ? 0 : head + 1;
      }
    }
    {
      std::lock_guard lock(mu_);
      fns_[fn].tx_head[q] = head;
      for (const auto& f : frames) {
        // Counted before routing, so a frame lost to a fault or a missing link still shows in the
        // transmit counters.
        ports_tx_[port % kStatPorts].Add(f);
        if (vsi < kStatVsis) vsis_tx_[vsi].Add(f);
      }
    }
    ctx.Set(kTxHead + 4 * q, head);
    // Must run without mu_, because Route and Arrive lock it again and it is not recursive.
    for (auto& f : frames) Route(port, std::move(f));
  }

  // A read of a completion queue's generation: the packets armed by an
  // earlier read complete (each flips the generation and fills the next
  // cache entry with the queue and the descriptor), the others are armed.
  // A completion is thus never seen by the read that directly follows the
  // transmit, whatever the time between them.
  void PostCompletions(HookContext& ctx, unsigned fn, uint32_t cq, Register& r) {
    // Due packets are taken off the list under the lock and written to the registers after it is
    // released.
    std::vector<Pending> due;
    {
      std::lock_guard lock(mu_);
      auto it = fns_[fn].pending.find(cq);
      if (it == fns_[fn].pending.end()) return;
      std::vector<Pending>& list = it->second;
      for (auto p = list.begin(); p != list.end();) {
        if (p->armed) {
          due.push_back(*p);
          p = list.erase(p);
        } else {
          p->armed = true;
          ++p;
        }
      }
    }
    if (ctx.Get(kCqLength + 4 * cq) == 0) return;  // not registered: nothing posted
    // Each packet flips the bit once. Two due packets starting from 0 post entries with 1 and then
    // 0, and the read returns 0.
    uint32_t generation = static_cast<uint32_t>(r.value) & 1;
    for (const Pending& p : due) {
      generation ^= 1;
      // The newest entry first: the older ones move down, the oldest goes.
      for (uint32_t k = kCqCacheEntries - 1; k > 0; k--) {
        ctx.Set(kCqCache + kCqCacheStride * k + 4 * cq,
                ctx.Get(kCqCache + kCqCacheStride * (k - 1) + 4 * cq));
      }
      // Queue 5, generation 1 and descriptor 3 make 5 | 0x8000 | 0x30000 | 0x20000000, which is
      // 0x20038005.
      const uint32_t entry =
          (p.queue & 0x3FFF) | generation << 15 | (p.index & 0x1FFF) << 16 | kCompletionType << 29;
      ctx.Set(kCqCache + 4 * cq, entry);
    }
    r.value = generation;
  }

  // Takes the frame by value because the corrupt fault changes its last byte.
  void Route(unsigned port, std::vector<uint8_t> frame) {
    LinkControl* link = dynamic_cast<LinkControl*>(device_.FindPart("link"));
    const PortView view = link != nullptr ? link->Port(port) : PortView{};
    if (view.mac_loopback) {
      // The drop count is used up first, so a frame lost here does not also spend a corrupt count.
      // Frames in loopback never enter sent_.
      if (Take(loop_drop_)) return;
      if (Take(loop_corrupt_) && !frame.empty()) frame.back() ^= 0xFF;
      Arrive(port, frame);
      return;
    }
    Wire peer;
    {
      // The wire is copied out so that the peer is called without the lock. Two devices sending to
      // each other would otherwise each hold their own mutex while waiting for the other's.
      std::lock_guard lock(mu_);
      auto& wire = sent_[port % kStatPorts];
      // Forgets the oldest frame first, so a port nobody drains holds at most 256.
      if (wire.size() == kWireFrames) wire.pop_front();
      wire.push_back(frame);
      peer = wires_[port % kStatPorts];
    }
    // Without link nothing leaves the port. A plug brings the frame back;
    // otherwise the port's peer receives it, or nobody does.
    if (!view.link_up) return;
    if (view.plug) {
      if (!Take(plug_drop_)) Arrive(port, frame);
      return;
    }
    if (peer.to != nullptr) peer.to->Receive(peer.port, frame);
  }

  // ---- Receive ----

  // The VSIs the switch rules send a frame to.
  std::set<uint16_t> Destinations(const std::vector<uint8_t>& frame) {
    // A set, so a VSI that several rules name gets the frame once.
    std::set<uint16_t> out;
    SwitchControl* sw = dynamic_cast<SwitchControl*>(device_.FindPart("switch"));
    if (sw == nullptr || frame.size() < 6) return out;
    for (const SwitchRule& rule : sw->Rules()) {
      if (rule.type != 0) continue;
      bool match = false;
      switch (rule.recipe) {
        case kRecipeMac:
        case kRecipeMacVlan:
          // Both recipes compare only the six destination address bytes. A shorter header never
          // matches.
          match = rule.header.size() >= 6 &&
                  std::equal(frame.begin(), frame.begin() + 6, rule.header.begin());
          break;
        case kRecipePromisc:
        case kRecipePromiscVlan:
          // Compares the kind of address, not its value: a rule holding any multicast address,
          // other than broadcast, matches every multicast frame.
          match = rule.header.size() >= 6 && ClassOf(rule.header.data()) == ClassOf(frame.data());
          break;
        case kRecipeDefault:
        case kRecipeDefaultPort:
          // These rules match every frame and add their targets to those of any address rule that
          // matched too.
          match = true;
          break;
        default:
          break;
      }
      if (!match) continue;
      for (uint16_t v : sw->Targets(rule.index)) out.insert(v);
    }
    return out;
  }

  void Arrive(unsigned port, const std::vector<uint8_t>& frame) {
    SwitchControl* sw = dynamic_cast<SwitchControl*>(device_.FindPart("switch"));
    // Worked out before locking. Without a switch part the set is empty, so the loop below never
    // uses the null pointer.
    const std::set<uint16_t> vsis = Destinations(frame);
    std::lock_guard lock(mu_);
    ports_rx_[port % kStatPorts].Add(frame);
    bool delivered = false;
    for (uint16_t v : vsis) {
      // Takes the switch's mutex while this part's is held. That order must stay one-way, or the
      // two parts could block each other.
      const std::optional<SwitchVsi> vsi = sw->Vsi(v);
      if (!vsi || vsi->function >= kMaxFunctions) continue;
      if (v < kStatVsis) vsis_rx_[v].Add(frame);
      // Deliver stands left of the || so that it runs for every VSI. The other way round, the
      // first success would skip the rest.
      delivered = Deliver(fns_[vsi->function], frame) || delivered;
    }
    // One count per frame, and only when no VSI's function could take it.
    if (!delivered) dropped_++;
  }

  // Into the function's lowest enabled receive queue with a descriptor.
  bool Deliver(Function& f, const std::vector<uint8_t>& frame) {
    for (auto& [q, r] : f.rx) {
      if (!r.enabled || r.count == 0) continue;
      // The first enabled queue in id order settles the result. If it has no free descriptor,
      // later queues are not tried.
      if (ring::RxAvailable(r.head, r.tail, r.count) == 0) return false;
      const uint32_t bytes = r.wide ? 32 : 16;
      uint8_t* d = Host(r.base + uint64_t{r.head} * bytes, bytes);
      if (d == nullptr) return false;
      ring::DeviceMemoryScope dma;
      const uint64_t address = Load64(d);
      // A frame longer than the buffer is cut, and the cut length is reported: 2000 bytes into a
      // 1024-byte buffer give 1024.
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(frame.size(), r.buffer));
      uint8_t* buffer = n != 0 ? Host(address, n) : nullptr;
      if (buffer != nullptr) std::memcpy(buffer, frame.data(), n);
      // The write-back covers the words that held the buffer address, so the address has to be
      // read before this.
      Store64(d, 0);
      if (r.wide) {
        Store64(d + 16, 0);
        Store64(d + 24, 0);
      }
      const uint64_t w1 = kRxEop | uint64_t{n} << kRxLengthShift;
      // The done bit last, with release order, after the data.
      std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(d + 8))
          .store(w1 | kRxDd, std::memory_order_release);
      r.head = r.head + 1 == r.count ? 0 : r.head + 1;
      return true;
    }
    return false;
  }

  void RxSwitch(HookContext& ctx, unsigned fn, uint32_t q, bool enable) {
    const uint32_t reg = kRxControl + 4 * q;
    ctx.After(kRxEnableNs, [this, fn, q, reg, enable](HookContext& c) {
      // Read again when the delay is over. If the host has changed the request since, this
      // callback does nothing and the later write's own callback decides.
      const uint64_t now = c.Get(reg);
      if (((now & kRxRequest) != 0) != enable) return;  // asked otherwise meanwhile
      if (enable) {
        if (rx_never_) return;
        uint8_t context[32] = {};
        for (uint32_t i = 0; i < 8; i++) {
          // The context is eight 32-bit words, 0x2000 apart, with 4 bytes per queue. Word 2 of
          // queue 3 is at kRxqCtx + 0x400C.
          const uint32_t w = static_cast<uint32_t>(c.Get(kRxqCtx + i * 0x2000 + 4 * q));
          std::memcpy(context + 4 * i, &w, 4);
        }
        RxQueue r;
        r.enabled = true;
        r.head = static_cast<uint32_t>(Field(context, 0, 13));
        r.base = Field(context, 32, 57) * 128;
        r.count = static_cast<uint32_t>(Field(context, 89, 13));
        // Stored in units of 128 bytes, so a field of 16 means 2048-byte buffers.
        r.buffer = static_cast<uint32_t>(Field(context, 102, 7)) * 128;
        r.wide = Field(context, 116, 1) != 0;
        {
          std::lock_guard lock(mu_);
          RxQueue& old = fns_[fn].rx[q];
          // The host may write the tail before the enable completes. Replacing the whole record
          // would lose those descriptors.
          r.tail = old.tail;
          old = r;
        }
        // Status appears only after the queue is stored, so a host that sees it can count on the
        // queue being ready for frames.
        c.Set(reg, now | kRxStatus);
      } else {
        {
          std::lock_guard lock(mu_);
          // Only the flag is cleared. The tail stays for the next enable, which reloads everything
          // else from the context.
          fns_[fn].rx[q].enabled = false;
        }
        c.Set(reg, now & ~uint64_t{kRxStatus});
      }
    });
  }

  // ---- Counters ----

  void AttachCounters(RegisterFile& regs) {
    auto pair = [&](uint32_t base, uint32_t elements, auto value) {
      for (uint32_t half = 0; half < 2; half++) {
        const uint32_t row = base + 4 * half;
        // A first element another part declares stays that part's plain
        // register (its tests poke it).
        for (uint32_t first : {split_.count(row) != 0 ? row + 8 : row}) {
          regs.OnRead(first, [this, base, half, elements, value](HookContext&, Register& r) {
            // Uses the offset rather than the row's index, because a split row begins one element
            // later. Offsets base + 8 and base + 12 both give element 1, one for each half.
            const uint32_t i = (r.offset - base) / 8;
            if (i >= elements) return;
            std::lock_guard lock(mu_);
            const uint64_t v = value(i);
            // A counter of 0x100000002 reads as 2 in the low half and 1 in the high half.
            r.value = half == 0 ? (v & 0xFFFFFFFF) : (v >> 32);
          });
        }
      }
    };
    // These wrappers choose the table, and the getters below choose the field, so each pair call
    // only joins the two. They run inside the read hook, with mu_ held.
    auto port_rx = [this](auto get) {
      return [this, get](uint32_t p) { return get(ports_rx_[p]); };
    };
    auto port_tx = [this](auto get) {
      return [this, get](uint32_t p) { return get(ports_tx_[p]); };
    };
    auto vsi_rx = [this](auto get) { return [this, get](uint32_t v) { return get(vsis_rx_[v]); }; };
    auto vsi_tx = [this](auto get) { return [this, get](uint32_t v) { return get(vsis_tx_[v]); }; };
    auto bytes = [](const Counts& c) { return c.bytes; };
    auto packets = [](size_t k) { return [k](const Counts& c) { return c.packets[k]; }; };
    auto size = [](size_t b) { return [b](const Counts& c) { return c.sizes[b]; }; };
    pair(kRxBytes, kStatPorts, port_rx(bytes));
    pair(kTxBytes, kStatPorts, port_tx(bytes));
    pair(kVsiRxBytes, kStatVsis, vsi_rx(bytes));
    pair(kVsiTxBytes, kStatVsis, vsi_tx(bytes));
    const uint32_t rx_classes[] = {kRxUnicast, kRxMulticast, kRxBroadcast};
    const uint32_t tx_classes[] = {kTxUnicast, kTxMulticast, kTxBroadcast};
    const uint32_t vrx_classes[] = {kVsiRxUnicast, kVsiRxMulticast, kVsiRxBroadcast};
    const uint32_t vtx_classes[] = {kVsiTxUnicast, kVsiTxMulticast, kVsiTxBroadcast};
    // The order unicast, multicast, broadcast has to match ClassOf, whose result indexes packets.
    for (size_t k = 0; k < 3; k++) {
      pair(rx_classes[k], kStatPorts, port_rx(packets(k)));
      pair(tx_classes[k], kStatPorts, port_tx(packets(k)));
      pair(vrx_classes[k], kStatVsis, vsi_rx(packets(k)));
      pair(vtx_classes[k], kStatVsis, vsi_tx(packets(k)));
    }
    for (uint32_t b = 0; b < kSizeBins; b++) {
      // The 0x40 step between size bins must match AddRows, or the hooks would land on other rows.
      pair(kRxSize + 0x40 * b, kStatPorts, port_rx(size(b)));
      pair(kTxSize + 0x40 * b, kStatPorts, port_tx(size(b)));
    }
  }

  mutable std::set<uint32_t> split_;  // counter rows whose first element another part declares
  std::mutex mu_;                     // receive queues, transmit heads, counters, the wire
  std::array<Function, kMaxFunctions> fns_{};
  std::array<Counts, kStatPorts> ports_rx_{}, ports_tx_{};
  std::array<Counts, kStatVsis> vsis_rx_{}, vsis_tx_{};
  std::array<std::deque<std::vector<uint8_t>>, kStatPorts> sent_{};
  struct Wire {
    TxrxControl* to = nullptr;  // the peer's transmit/receive part
    unsigned port = 0;
  };
  std::array<Wire, kStatPorts> wires_{};  // each port's wire to a peer port
  std::atomic<uint64_t> dropped_{0};
  // This and the fault counts below are atomic because the fault setters and the frame path use
  // them without mu_.
  std::atomic<bool> rx_never_{false};
  std::atomic<uint64_t> loop_drop_{0}, loop_corrupt_{0}, plug_drop_{0};
};

}  // namespace

void ConnectPorts(HarroDevice& a, unsigned port_a, HarroDevice& b, unsigned port_b) {
  auto* ta = dynamic_cast<TxrxControl*>(a.FindPart("txrx"));
  auto* tb = dynamic_cast<TxrxControl*>(b.FindPart("txrx"));
  // Both parts are looked up first, so the ports are joined in both directions or not at all.
  if (ta == nullptr || tb == nullptr) return;
  ta->ConnectWire(port_a, tb, port_b);
  tb->ConnectWire(port_b, ta, port_a);
}

std::unique_ptr<Part> MakeTxrxPart(HarroDevice& device) {
  return std::make_unique<TxrxPart>(device);
}

}  // namespace sim::harro
