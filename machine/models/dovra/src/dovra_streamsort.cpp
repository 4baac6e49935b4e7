// Streamsort on the Dovra model: the filter table the hardware code
// programs through the control, hash and command registers. Filters are
// kept by the hash register's value at the add (perfect mode: software
// index and bucket hash; signature mode: signature and bucket hash).
#include <map>

#include "sim/models/dovra.h"

namespace sim {

namespace {

constexpr uint32_t kSsortCtrl = 0x0EE00, kSsortHash = 0x0EE28, kSsortCmd = 0x0EE2C;
constexpr uint32_t kInitDone = 0x8, kPerfect = 0x10;
constexpr uint32_t kCmdMask = 0x3, kAdd = 1, kRemove = 2, kQuery = 3;
constexpr uint32_t kValid = 0x4, kClearTable = 0x100;
constexpr uint32_t kSignatureKey = 0x7FFF7FFF;  // the hash bits a signature filter has
constexpr uint64_t kAll = 0xFFFFFFFF;

}  // namespace

struct dovra::Port::Streamsort {
  std::map<uint32_t, StreamsortFilter> table;
  uint64_t init_ns = 100'000;
  bool init_never = false;
  bool cmd_never = false;
};

std::vector<dovra::Port::StreamsortFilter> dovra::Port::streamsort_filters() const {
  std::vector<StreamsortFilter> out;
  if (ssort_)
    for (const auto& [key, filter] : ssort_->table) out.push_back(filter);
  return out;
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
    if (cmd & kClearTable) s.table.clear();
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
    ctx.After(dovra::kStreamsortCmdNs, [&s, filter](HookContext& c) {
      bool valid = false;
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
      c.Set(kSsortCmd, (c.Get(kSsortCmd) & ~uint64_t{kCmdMask | kValid}) | (valid ? kValid : 0));
    });
  });
}

}  // namespace sim
