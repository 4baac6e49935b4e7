// Streamsort on the Dovra model. Filters are kept by the hash register's
// value at the add (perfect mode: software index and bucket hash; signature
// mode: signature and bucket hash).
#include "sim/models/dovra_streamsort.h"

#include <array>
#include <optional>

#include "sim/models/dovra.h"
#include "sim/models/ring_dma.h"

namespace sim::dovra {

namespace {

constexpr uint32_t kSsortCtrl = 0x0EE00, kSsortHash = 0x0EE28, kSsortCmd = 0x0EE2C;
constexpr uint32_t kInitDone = 0x8, kPerfect = 0x10;
constexpr uint32_t kCmdMask = 0x3, kAdd = 1, kRemove = 2, kQuery = 3;
constexpr uint32_t kValid = 0x4, kClearTable = 0x100;
constexpr uint32_t kSignatureKey = 0x7FFF7FFF;  // the hash bits a signature filter has
constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint32_t kIp6Mask = 0x0EE74;
constexpr uint32_t kCmdTunnel = 1u << 23, kCmdQueueShift = 16, kCmdQueueField = 0x7F;
constexpr uint32_t kInnerMacNotCompared = 0x3F0, kTniNotCompared = 0xF000;
// The field mask's fields not compared.
constexpr uint32_t kNoVlanId = 0x1, kNoVlanPriority = 0x2, kNoPool = 0x4, kNoKind = 0x8,
                   kNoFlex = 0x10;
constexpr uint32_t kFieldMask = 0x0EE70, kBucketKey = 0x0EE68, kSignatureKeyReg = 0x0EE6C;
constexpr uint32_t kSsortStats = 0x0EE4C;
// The address masks (address_1, address_2) and the port masks by layer-4
// kind (UDP, TCP, SCTP).
constexpr uint32_t kMaskRegs[5] = {0x0EE3C, 0x0EE40, 0x0EE48, 0x0EE44, 0x0EE78};
constexpr uint32_t kDropCommand = 1u << 9;
constexpr uint32_t kDropQueueShift = 8;  // control bits 14:8

uint32_t Wire32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The inner destination MAC and the key / VNI word of a tunnelled frame.
struct TunnelFields {
  const uint8_t* inner_mac;
  uint32_t tni;
};

std::optional<TunnelFields> ParseTunnel(std::span<const uint8_t> f, uint32_t vxlan_port) {
  size_t l3 = 14;
  if (f.size() < l3) return std::nullopt;
  uint16_t type = ring::Be16(&f[12]);
  if (type == 0x8100 && f.size() >= 18) {
    type = ring::Be16(&f[16]);
    l3 = 18;
  }
  if (type != 0x0800 || f.size() < l3 + 20) return std::nullopt;
  const size_t l4 = l3 + (f[l3] & 0xF) * 4u;
  const uint8_t proto = f[l3 + 9];
  if (proto == 47 && f.size() >= l4 + 4) {
    const uint16_t flags = ring::Be16(&f[l4]);
    if (ring::Be16(&f[l4 + 2]) != 0x6558) return std::nullopt;
    const bool checksum = flags & 0x8000, key = flags & 0x2000, sequence = flags & 0x1000;
    const size_t key_at = l4 + 4 + (checksum ? 4 : 0);
    const size_t inner = key_at + (key ? 4 : 0) + (sequence ? 4 : 0);
    if (f.size() < inner + 14) return std::nullopt;
    return TunnelFields{&f[inner], key ? Wire32(&f[key_at]) : 0};
  }
  if (proto == 17 && vxlan_port != 0 && f.size() >= l4 + 8 + 8 + 14 &&
      ring::Be16(&f[l4 + 2]) == vxlan_port) {
    return TunnelFields{&f[l4 + 16], Wire32(&f[l4 + 12])};
  }
  return std::nullopt;
}

uint32_t Swap32(uint32_t v) {
  return __builtin_bswap32(v);
}

// The bit order reversed inside each 16-bit half.
uint32_t ReverseHalves(uint32_t v) {
  v = ((v & 0x55555555) << 1) | ((v & 0xAAAAAAAA) >> 1);
  v = ((v & 0x33333333) << 2) | ((v & 0xCCCCCCCC) >> 2);
  v = ((v & 0x0F0F0F0F) << 4) | ((v & 0xF0F0F0F0) >> 4);
  return ((v & 0x00FF00FF) << 8) | ((v & 0xFF00FF00) >> 8);
}

// The signature hash register value of an input record's first dword and
// the XOR of its other thirteen, under the two hash keys.
uint32_t SignatureHash(uint32_t input, uint32_t common, uint32_t bucket_key, uint32_t sig_key) {
  const uint32_t common_key = bucket_key & sig_key;
  const uint32_t flow = Swap32(input);
  uint32_t hi = Swap32(common);
  uint32_t lo = hi << 16 | hi >> 16;
  hi ^= flow ^ (flow >> 16);
  uint32_t common_hash = 0, bucket_hash = 0, sig_hash = 0;
  const auto step = [&](uint32_t w, uint32_t k, uint32_t n) {
    const uint32_t bit = 1u << k;
    if (common_key & bit)
      common_hash ^= w >> n;
    else if (bucket_key & bit)
      bucket_hash ^= w >> n;
    else if (sig_key & bit)
      sig_hash ^= w << (16 - n);
  };
  step(lo, 0, 0);
  step(hi, 16, 0);
  lo ^= flow ^ (flow << 16);
  for (uint32_t n = 1; n < 16; n++) {
    step(lo, n, n);
    step(hi, n + 16, n);
  }
  bucket_hash = (bucket_hash ^ common_hash) & 0x7FFF;
  sig_hash = (sig_hash ^ (common_hash << 16)) & 0x7FFF0000;
  return sig_hash ^ bucket_hash;
}

// The fields of a received IPv4 frame that Streamsort filters compare, as
// the input record holds them (network byte order where it does).
struct FlowFields {
  uint8_t kind = 0;        // 1 UDP, 2 TCP, 3 SCTP, 0 none
  uint16_t vlan = 0;       // the tag's TCI, host order (0 untagged)
  uint32_t address_1 = 0;  // destination, as on the wire
  uint32_t address_2 = 0;  // source, as on the wire
  uint16_t port_1 = 0;     // source port, host order
  uint16_t port_2 = 0;     // destination port, host order
};

std::optional<FlowFields> ParseFlow(std::span<const uint8_t> f) {
  FlowFields out;
  size_t l3 = 14;
  if (f.size() < l3) return std::nullopt;
  uint16_t type = ring::Be16(&f[12]);
  if (type == 0x8100 && f.size() >= 18) {
    out.vlan = ring::Be16(&f[14]);
    type = ring::Be16(&f[16]);
    l3 = 18;
  }
  if (type != 0x0800 || f.size() < l3 + 20) return std::nullopt;
  const size_t l4 = l3 + (f[l3] & 0xF) * 4u;
  const uint8_t proto = f[l3 + 9];
  out.kind = proto == 17 ? 1 : proto == 6 ? 2 : proto == 132 ? 3 : 0;
  out.address_2 = Wire32(&f[l3 + 12]);
  out.address_1 = Wire32(&f[l3 + 16]);
  if (out.kind == 1 || out.kind == 2) {
    if (f.size() < l4 + 4) return std::nullopt;
    out.port_1 = ring::Be16(&f[l4]);
    out.port_2 = ring::Be16(&f[l4 + 2]);
  }
  return out;
}

// The flexible bytes at the word offset of the control register, as the
// input record stores them (first byte lowest); 0 past the frame.
uint16_t FlexBytes(std::span<const uint8_t> f, uint32_t control) {
  const size_t at = 2 * ((control >> 16) & 0x3F);
  return at + 2 <= f.size() ? static_cast<uint16_t>(f[at] | f[at + 1] << 8) : 0;
}

bool PerfectMatches(const StreamsortFilter& filter, const FlowFields& flow,
                    uint16_t flex) {
  const uint32_t m = filter.field_mask;
  const uint32_t type = (filter.command >> 5) & 0x7;
  if (!(m & kNoKind) && (type & 3) != flow.kind) return false;
  if (type & 0x4) return false;  // an IPv6 filter
  if (!(m & kNoPool) && (filter.command >> 24) != 0) return false;
  const uint32_t vlan = filter.value[3] & 0xFFFF;
  if (!(m & kNoVlanId) && (vlan & 0x0FFF) != (flow.vlan & 0x0FFF)) return false;
  if (!(m & kNoVlanPriority) && (vlan & 0xE000) != (flow.vlan & 0xE000)) return false;
  if (!(m & kNoFlex) && (filter.value[3] >> 16) != flex) return false;
  if ((filter.value[1] ^ flow.address_1) & ~filter.masks[0]) return false;
  if ((filter.value[0] ^ flow.address_2) & ~filter.masks[1]) return false;
  if (flow.kind != 0) {
    const uint32_t ports = uint32_t{flow.port_2} << 16 | flow.port_1;
    const uint32_t compared = ReverseHalves(~filter.masks[1 + flow.kind]);
    if ((filter.value[2] ^ ports) & compared) return false;
  }
  return true;
}

// The signature hash of a frame's fields as a filter of this field mask
// and these keys sees them.
uint32_t FrameSignature(uint32_t m, const std::array<uint32_t, 2>& keys, const FlowFields& flow,
                        uint16_t flex) {
  uint8_t record[56] = {};
  record[1] = (m & kNoKind) ? 0 : flow.kind;
  uint16_t vlan = flow.vlan;
  if (m & kNoVlanId) vlan &= 0xE000;
  if (m & kNoVlanPriority) vlan &= 0x0FFF;
  record[2] = static_cast<uint8_t>(vlan >> 8);
  record[3] = static_cast<uint8_t>(vlan);
  ring::Store32(&record[4], flow.address_1);
  ring::Store32(&record[20], flow.address_2);
  record[48] = static_cast<uint8_t>(flow.port_1 >> 8);
  record[49] = static_cast<uint8_t>(flow.port_1);
  record[50] = static_cast<uint8_t>(flow.port_2 >> 8);
  record[51] = static_cast<uint8_t>(flow.port_2);
  if (!(m & kNoFlex)) {
    record[52] = static_cast<uint8_t>(flex);
    record[53] = static_cast<uint8_t>(flex >> 8);
  }
  uint32_t common = 0;
  for (uint32_t i = 1; i < 14; i++) common ^= ring::Load32(&record[4 * i]);
  return SignatureHash(ring::Load32(record), common, keys[0], keys[1]) & kSignatureKey;
}

// A frame's signature under the filters' shapes, the last one kept: the
// filters of a table mostly share their field mask and keys, and the hash
// is the costly part of matching one.
class SignatureCache {
 public:
  explicit SignatureCache(const FlowFields& flow) : flow_(flow) {}
  bool Matches(const StreamsortFilter& filter, uint16_t flex) {
    const uint32_t m = filter.field_mask & (kNoKind | kNoVlanId | kNoVlanPriority | kNoFlex);
    if (!valid_ || m != m_ || flex != flex_ || filter.keys != keys_) {
      m_ = m;
      flex_ = flex;
      keys_ = filter.keys;
      hash_ = FrameSignature(m, keys_, flow_, flex);
      valid_ = true;
    }
    return hash_ == filter.hash;
  }

 private:
  const FlowFields& flow_;
  bool valid_ = false;
  uint32_t m_ = 0, hash_ = 0;
  uint16_t flex_ = 0;
  std::array<uint32_t, 2> keys_{};
};

}  // namespace

namespace {

// Control, the cloud words, filter value, hash and command, the free-space
// register, the masks, the statistics and the keys.
const RegisterSpec kRows[] = {
    {.offset = kSsortCtrl, .name = "SSORTCTRL", .writable = kAll & ~uint64_t{kInitDone}},
    {.offset = 0x0EE0C, .name = "SSORTVALUE", .writable = kAll, .count = 8},
    {.offset = kSsortCmd, .name = "SSORTCMD", .writable = kAll & ~uint64_t{kValid}},
    {.offset = 0x0EE38, .name = "SSORTFREE", .writable = kAll},
    {.offset = kMaskRegs[0], .name = "SSORTMASK", .writable = kAll, .count = 4},
    {.offset = kSsortStats, .name = "SSORTSTAT", .clear_on_read = kAll, .count = 5},
    {.offset = kBucketKey, .name = "SSORTKEYS", .writable = kAll, .count = 5},
};

}  // namespace

std::vector<StreamsortFilter> Streamsort::filters() const {
  std::vector<StreamsortFilter> out;
  std::lock_guard lock(mu_);
  for (const auto& [key, filter] : table_) out.push_back(filter);
  return out;
}

bool Streamsort::Queue(std::span<const uint8_t> frame, uint32_t vxlan_port,
                       uint32_t& queue) const {
  const std::optional<TunnelFields> tunnel = ParseTunnel(frame, vxlan_port);
  if (!tunnel) return FlowFilterQueue(frame, queue);
  const uint32_t mac_low = Wire32(tunnel->inner_mac);
  const uint32_t mac_high = tunnel->inner_mac[4] | tunnel->inner_mac[5] << 8;
  std::lock_guard lock(mu_);
  for (const auto& [key, filter] : table_) {
    if (!filter.perfect || !(filter.command & kCmdTunnel)) continue;
    if (!(filter.ip6_mask & kInnerMacNotCompared) &&
        (filter.cloud[0] != mac_low || (filter.cloud[1] & 0xFFFF) != mac_high))
      continue;
    if (!(filter.ip6_mask & kTniNotCompared) && filter.cloud[2] != tunnel->tni) continue;
    queue = (filter.command >> kCmdQueueShift) & kCmdQueueField;
    return true;
  }
  return false;
}

bool Streamsort::FlowFilterQueue(std::span<const uint8_t> frame, uint32_t& queue) const {
  const std::optional<FlowFields> flow = ParseFlow(frame);
  if (!flow) return false;
  SignatureCache signature(*flow);
  std::lock_guard lock(mu_);
  for (const auto& [key, filter] : table_) {
    if (filter.command & kCmdTunnel) continue;
    const uint16_t flex = FlexBytes(frame, filter.control);
    if (!(filter.perfect ? PerfectMatches(filter, *flow, flex) : signature.Matches(filter, flex)))
      continue;
    // A drop filter's frames go to the drop queue of the control register
    // (lost there unless software gave that queue a ring).
    queue = (filter.command & kDropCommand) ? (filter.control >> kDropQueueShift) & kCmdQueueField
                                            : (filter.command >> kCmdQueueShift) & kCmdQueueField;
    return true;
  }
  return false;
}

void Streamsort::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.insert(rows.end(), std::begin(kRows), std::end(kRows));
}

void Streamsort::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("streamsort.init_never", "the init-done bit never sets",
                 [this](bool on) { init_never_ = on; });
  faults.AddFlag("streamsort.cmd_never", "a command's bits never clear",
                 [this](bool on) { cmd_never_ = on; });
}

void Streamsort::Attach(RegisterFile& f) {
  Streamsort& s = *this;
  f.OnWrite(kSsortCtrl, [&s](HookContext& ctx, Register& reg, const WriteEvent&) {
    reg.value &= ~uint64_t{kInitDone};  // set again once the table is initialised
    if (s.init_never_) return;
    ctx.After(s.init_ns_, [](HookContext& c) { c.Set(kSsortCtrl, c.Get(kSsortCtrl) | kInitDone); });
  });
  f.OnWrite(kSsortCmd, [&s](HookContext& ctx, Register& reg, const WriteEvent&) {
    const auto cmd = static_cast<uint32_t>(reg.value);
    if (cmd & kClearTable) {
      std::lock_guard lock(s.mu_);
      s.table_.clear();
    }
    if (!(cmd & kCmdMask) || s.cmd_never_) return;
    StreamsortFilter filter;
    filter.perfect = (ctx.Get(kSsortCtrl) & kPerfect) != 0;
    const auto hash = static_cast<uint32_t>(ctx.Get(kSsortHash));
    filter.hash = filter.perfect ? hash : hash & kSignatureKey;
    filter.command = cmd;
    for (uint32_t i = 0; i < 4; i++)
      filter.value[i] = static_cast<uint32_t>(ctx.Get(0x0EE18 + 4 * i));
    for (uint32_t i = 0; i < 3; i++)
      filter.cloud[i] = static_cast<uint32_t>(ctx.Get(0x0EE0C + 4 * i));
    filter.ip6_mask = static_cast<uint32_t>(ctx.Get(kIp6Mask));
    filter.control = static_cast<uint32_t>(ctx.Get(kSsortCtrl));
    filter.field_mask = static_cast<uint32_t>(ctx.Get(kFieldMask));
    for (uint32_t i = 0; i < 5; i++) filter.masks[i] = static_cast<uint32_t>(ctx.Get(kMaskRegs[i]));
    filter.keys = {static_cast<uint32_t>(ctx.Get(kBucketKey)),
                   static_cast<uint32_t>(ctx.Get(kSignatureKeyReg))};
    ctx.After(kStreamsortCmdNs, [&s, filter](HookContext& c) {
      bool valid = false;
      std::unique_lock lock(s.mu_);
      switch (filter.command & kCmdMask) {
        case kAdd:
          s.table_[filter.hash] = filter;
          break;
        case kRemove:
          s.table_.erase(filter.hash);
          break;
        case kQuery:
          valid = s.table_.count(filter.hash) != 0;
          break;
      }
      lock.unlock();
      c.Set(kSsortCmd, (c.Get(kSsortCmd) & ~uint64_t{kCmdMask | kValid}) | (valid ? kValid : 0));
    });
  });
}

}  // namespace sim::dovra

namespace sim::dovra {

std::vector<StreamsortFilter> Port::streamsort_filters() const {
  return ssort_ ? ssort_->filters() : std::vector<StreamsortFilter>{};
}

void Port::SetStreamsortInitNs(uint64_t ns) {
  if (ssort_) ssort_->SetInitNs(ns);
}

bool Port::StreamsortQueue(std::span<const uint8_t> frame, uint32_t vxlan_port,
                           uint32_t& queue) const {
  return ssort_ && ssort_->Queue(frame, vxlan_port, queue);
}

}  // namespace sim::dovra
