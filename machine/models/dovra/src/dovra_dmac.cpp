// The Dovra model's DMA-coalescing, EEE, malicious-driver-detection and
// pool-filter registers (DovraD onwards): stored with the bits the hardware
// code uses; the MDD event registers are set by the test and cleared by
// writing ones. DMA coalescing holds the receive write-back of looped-back
// frames for the timer's window.
#include "sim/models/dovra.h"

#include <algorithm>

#include "sim/clock.h"

namespace sim {

using namespace dovra;

namespace {

constexpr uint32_t kDmacr = 0x02400;
constexpr uint32_t kDmacEnable = 0x80000000;
constexpr uint32_t kDmacTimerMask = 0xFFFF;
constexpr uint64_t kDmacTimerUnitNs = 64'000;

}  // namespace

void Port::HookDmac(RegisterFile& f) {
  dmac_.present = true;
  // Switching coalescing off ends the window: what it held is written back.
  f.OnWrite(kDmacr, [this](HookContext&, Register& reg, const WriteEvent&) {
    if (!(reg.value & kDmacEnable)) ReleaseCoalesced();
  });
}

bool Port::HoldForCoalescing(HookContext& ctx, std::span<const uint8_t> frame) {
  if (!dmac_.present) return false;
  const uint64_t dmacr = ctx.Get(kDmacr);
  const uint64_t timer = dmacr & kDmacTimerMask;
  if (!(dmacr & kDmacEnable) || timer == 0) return false;
  const uint64_t now = ctx.NowNs();
  std::unique_lock lock(dmac_.mu);
  if (!dmac_.held.empty() && now >= dmac_.window_end_ns) {
    // A window whose end a device reset dropped.
    lock.unlock();
    ReleaseCoalesced();
    lock.lock();
  }
  if (dmac_.held.empty()) {
    // The first held frame opens the window.
    const uint64_t length = timer * kDmacTimerUnitNs;
    const uint64_t end = now + length;
    dmac_.window_end_ns = end;
    dmac_.counters.windows++;
    ctx.After(length, [this, end](HookContext&) {
      {
        std::lock_guard window(dmac_.mu);
        if (dmac_.window_end_ns != end) return;  // ended early; another runs
      }
      ReleaseCoalesced();
    });
  }
  dmac_.held.emplace_back(frame.begin(), frame.end());
  dmac_.arrived_ns.push_back(now);
  dmac_.counters.held_frames++;
  return true;
}

void Port::ReleaseCoalesced() {
  std::vector<std::vector<uint8_t>> frames;
  {
    std::lock_guard lock(dmac_.mu);
    const uint64_t now = Clock::Get().NowNs();
    for (const uint64_t arrived : dmac_.arrived_ns) {
      dmac_.counters.shortest_hold_ns = std::min(dmac_.counters.shortest_hold_ns, now - arrived);
    }
    dmac_.arrived_ns.clear();
    frames.swap(dmac_.held);
    dmac_.window_end_ns = 0;
  }
  for (const std::vector<uint8_t>& frame : frames) ReceiveFrame(frame);
}

Port::CoalescingCounters Port::coalescing_counters() {
  std::lock_guard lock(dmac_.mu);
  return dmac_.counters;
}

void Port::AddDmacRows(std::vector<RegisterSpec>& rows) const {
  constexpr uint64_t kAll = 0xFFFFFFFF;
  rows.push_back({.offset = 0x02400, .name = "DMACR", .writable = kAll});
  rows.push_back({.offset = 0x03300, .name = "DMCTH", .writable = 0x1FF, .count = 8});
  rows.push_back({.offset = 0x04268, .name = "MAXFRS", .reset = 0x05EE0000, .writable = 0xFFFF0000});
  rows.push_back({.offset = 0x043A0, .name = "EEE_SU", .writable = 0x00030000});
  rows.push_back({.offset = 0x04A80, .name = "DMATXCTL", .writable = kAll});
  rows.push_back({.offset = 0x02F00, .name = "RDRXCTL", .writable = kAll});
  rows.push_back({.offset = 0x05818, .name = "MRQC", .writable = kAll});
  rows.push_back({.offset = 0x08130, .name = "LVMMC_TX", .w1c = kAll, .count = 4});
  rows.push_back({.offset = 0x02FB0, .name = "LVMMC_RX", .w1c = kAll, .count = 4});
  rows.push_back({.offset = 0x050B0, .name = "PFFLPL", .writable = kAll});
  rows.push_back({.offset = 0x050B4, .name = "PFFLPH", .writable = kAll});
}

}  // namespace sim
