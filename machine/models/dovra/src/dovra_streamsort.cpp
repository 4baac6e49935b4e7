// Streamsort on the Dovra model: the filter table the hardware code
// programs through the control, hash and command registers. Filters are
// kept by the hash register's value at the add (perfect mode: software
// index and bucket hash; signature mode: signature and bucket hash).
#include <map>
#include <mutex>
#include <optional>

#include "sim/models/dovra.h"
#include "sim/models/ring_dma.h"

namespace sim {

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

}  // namespace

struct dovra::Port::Streamsort {
  mutable std::mutex mu;  // the table: a leaf lock, also taken on receive
  std::map<uint32_t, StreamsortFilter> table;
  uint64_t init_ns = 100'000;
  bool init_never = false;
  bool cmd_never = false;
};

std::vector<dovra::Port::StreamsortFilter> dovra::Port::streamsort_filters() const {
  std::vector<StreamsortFilter> out;
  if (!ssort_) return out;
  std::lock_guard lock(ssort_->mu);
  for (const auto& [key, filter] : ssort_->table) out.push_back(filter);
  return out;
}

bool dovra::Port::StreamsortQueue(std::span<const uint8_t> frame, uint32_t vxlan_port,
                                  uint32_t& queue) const {
  if (!ssort_) return false;
  const std::optional<TunnelFields> tunnel = ParseTunnel(frame, vxlan_port);
  if (!tunnel) return false;
  const uint32_t mac_low = Wire32(tunnel->inner_mac);
  const uint32_t mac_high = tunnel->inner_mac[4] | tunnel->inner_mac[5] << 8;
  std::lock_guard lock(ssort_->mu);
  for (const auto& [key, filter] : ssort_->table) {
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

void dovra::Port::SetStreamsortInitNs(uint64_t ns) {
  if (ssort_) ssort_->init_ns = ns;
}
void dovra::Port::SetStreamsortInitNever(bool on) {
  if (ssort_) ssort_->init_never = on;
}
void dovra::Port::SetStreamsortCmdNever(bool on) {
  if (ssort_) ssort_->cmd_never = on;
}

void dovra::Port::AddStreamsortRows(std::vector<RegisterSpec>& rows) {
  ssort_ = std::make_shared<Streamsort>();
  rows.push_back(
      {.offset = kSsortCtrl, .name = "SSORTCTRL", .writable = kAll & ~uint64_t{kInitDone}});
  // Cloud words, filter value, hash and command.
  rows.push_back({.offset = 0x0EE0C, .name = "SSORTVALUE", .writable = kAll, .count = 8});
  rows.push_back({.offset = kSsortCmd, .name = "SSORTCMD", .writable = kAll & ~uint64_t{kValid}});
  rows.push_back({.offset = 0x0EE38, .name = "SSORTFREE", .writable = kAll});
  rows.push_back({.offset = 0x0EE3C, .name = "SSORTMASK", .writable = kAll, .count = 4});
  rows.push_back({.offset = 0x0EE4C, .name = "SSORTSTAT", .clear_on_read = kAll, .count = 5});
  rows.push_back({.offset = 0x0EE68, .name = "SSORTKEYS", .writable = kAll, .count = 5});
}

void dovra::Port::HookStreamsort(RegisterFile& f) {
  Streamsort& s = *ssort_;
  f.OnWrite(kSsortCtrl, [&s](HookContext& ctx, Register& reg, const WriteEvent&) {
    reg.value &= ~uint64_t{kInitDone};  // set again once the table is initialised
    if (s.init_never) return;
    ctx.After(s.init_ns, [](HookContext& c) { c.Set(kSsortCtrl, c.Get(kSsortCtrl) | kInitDone); });
  });
  f.OnWrite(kSsortCmd, [&s](HookContext& ctx, Register& reg, const WriteEvent&) {
    const auto cmd = static_cast<uint32_t>(reg.value);
    if (cmd & kClearTable) {
      std::lock_guard lock(s.mu);
      s.table.clear();
    }
    if (!(cmd & kCmdMask) || s.cmd_never) return;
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
    ctx.After(dovra::kStreamsortCmdNs, [&s, filter](HookContext& c) {
      bool valid = false;
      std::unique_lock lock(s.mu);
      switch (filter.command & kCmdMask) {
        case kAdd:
          s.table[filter.hash] = filter;
          break;
        case kRemove:
          s.table.erase(filter.hash);
          break;
        case kQuery:
          valid = s.table.count(filter.hash) != 0;
          break;
      }
      lock.unlock();
      c.Set(kSsortCmd, (c.Get(kSsortCmd) & ~uint64_t{kCmdMask | kValid}) | (valid ? kValid : 0));
    });
  });
}

}  // namespace sim
