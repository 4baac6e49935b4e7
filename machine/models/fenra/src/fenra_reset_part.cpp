// Resets and the registers the PF reset, the quiesce and the post-autoload
// set-up use.
//
//   0xB8188 GLGEN_RSTAT  bits 0-1: 1 while a core reset, 2 while a global
//                        reset is in progress (the device's state)
//   0xB8180 GLGEN_RSTCTL bits 0-5 the global-reset delay (reset value 8)
//   0xB8190 GLGEN_RTRIG  a write of 1 requests a core reset of kCoreResetNs,
//                        of 2 a global and of 4 an EMP reset, each in
//                        progress (GLGEN_RSTAT 2 and 3) for the delay of
//                        GLGEN_RSTCTL (x 100 ms) and kCoreResetNs more;
//                        every request resets the writer's admin-queue
//                        registers (both sets) 20 ms later (100 ms for
//                        the firmware's own EMP reset): the queue is
//                        gone; the firmware's restart activates the
//                        pending module updates (fenra_flash.h); a
//                        global or core reset loads its autoload module's
//                        registers (fenra_autoload_part.cpp)
//   0xB6008 GLNVM_ULD    bit 3 core done, bit 4 global done: both set but
//                        while a reset is in progress
//   0x92400 PFGEN_CTRL   bit 0 the PF software reset: cleared kPfResetNs
//                        after it was set, when the function's admin-queue
//                        registers are reset (both sets)
//   0x78E8C              bit 1 read-write, bit 0 a debug firmware (param
//                        `debug_firmware`)
//   0xBE494 GLPCI_CNF2   counts A (bits 2-12) and B (13-23), kCountA and
//                        kCountB
//   0x1C0400 PFLAN_QALLOC bit 31 valid, the function's caps_queue_pairs
//                        queues from fn x caps_queue_pairs (as its
//                        capabilities report them)
//   0x1C0500             bit 31 valid, entries fn x 8 to fn x 8 + 7
//   0xE6500 + 4 x block  transmit queue pre-configuration (16 blocks):
//                        bits 0-10, 30 and 31 read-write
//   read-write arrays the quiesce writes: 0x34800 and 0x25000 (counts A
//   and B less 2), 0x2A800 (8) (the queue enables 0x100000 and 0x120000
//   are the LAN queue part's);
//   the set-up's 0xC0800, 0xC0B00, 0xC0C00 (+ 4 x PF id, 16 each),
//   0x442F0, 0xAE080, 0xBE4C0, 0x1C0AB4, 0xC20D0 and the PF filter
//   control 0x1C0AC0.
//
// Faults: reset.global (value: a global reset in progress for that many
// milliseconds from now), reset.pf_stuck (PFGEN_CTRL bit 0 never clears),
// reset.uld_stuck (value: the GLNVM_ULD bits held clear, e.g. 0x18),
// reset.global_on_pf_reset (value: a PF reset request starts a global reset
// in progress for that many milliseconds), reset.never_done (a requested
// reset stays in progress).
#include <atomic>
#include <mutex>

#include "fenra_parts.h"
#include "sim/clock.h"
#include "sim/models/fenra_limits.h"

namespace sim::fenra {
namespace {

constexpr uint32_t kRstat = 0xB8188;
constexpr uint32_t kRstctl = 0xB8180;
constexpr uint32_t kRtrig = 0xB8190;
constexpr uint32_t kUld = 0xB6008;
constexpr uint32_t kPfgenCtrl = 0x92400;
constexpr uint32_t kEmulation = 0x78E8C;
constexpr uint32_t kCnf2 = 0xBE494;
constexpr uint32_t kQalloc = 0x1C0400;
constexpr uint32_t kRange2 = 0x1C0500;
constexpr uint32_t kTxPre = 0xE6500;

constexpr uint32_t kUldReady = (1u << 3) | (1u << 4);
constexpr uint32_t kPfswr = 1u << 0;
constexpr uint64_t kPfResetNs = 100'000;
constexpr uint64_t kCoreResetNs = 100'000'000;
constexpr uint32_t kStateCore = 1, kStateGlobal = 2, kStateEmp = 3;
constexpr uint32_t kRequestCore = 1, kRequestGlobal = 2, kRequestEmp = 4;
constexpr uint64_t kDelayUnitNs = 100'000'000;
// The queue goes this long after the request: long enough that a host
// slowed down by a loaded machine still collects the answer of the command
// that asked for the reset (the clock's time runs with the real time).
constexpr uint64_t kQueueLossNs = 20'000'000;
constexpr uint64_t kEmpQueueLossNs = 100'000'000;

class ResetPart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "reset"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    rows.push_back({.offset = kRstat, .name = "GLGEN_RSTAT"});
    rows.push_back({.offset = kRstctl, .name = "GLGEN_RSTCTL", .reset = 8, .writable = 0x3F});
    rows.push_back({.offset = kRtrig, .name = "GLGEN_RTRIG", .writable = 0x7});
    rows.push_back({.offset = kUld, .name = "GLNVM_ULD", .reset = kUldReady});
    rows.push_back({.offset = kPfgenCtrl, .name = "PFGEN_CTRL", .self_clear = kPfswr,
                    .self_clear_ns = kPfResetNs});
    rows.push_back({.offset = kEmulation, .name = "GLGEN_EMULATION",
                    .reset = device_.config().debug_firmware ? 1u : 0u, .writable = 0x2});
    rows.push_back({.offset = kCnf2, .name = "GLPCI_CNF2", .reset = kCountA << 2 | kCountB << 13});
    rows.push_back({.offset = kQalloc, .name = "PFLAN_QALLOC"});
    rows.push_back({.offset = kRange2, .name = "PF_RANGE2"});
    rows.push_back({.offset = kTxPre, .name = "GLLAN_TXPRE_QDIS", .writable = 0xC00007FF,
                    .count = 16, .stride = 4});
    const auto rw = [&rows](uint32_t offset, const char* name, uint32_t count) {
      rows.push_back({.offset = offset, .name = name, .writable = 0xFFFFFFFF, .count = count,
                      .stride = 4});
    };
    rw(0x34800, "QUIESCE_A", kCountA - 2);
    rw(0x25000, "QUIESCE_B", kCountB - 2);
    rw(0x2A800, "QUIESCE_RANGE", 8);
    rw(0xC0800, "SETUP_C0800", 16);
    rw(0xC0B00, "SETUP_C0B00", 16);
    rw(0xC0C00, "SETUP_C0C00", 16);
    rw(0x442F0, "SETUP_442F0", 1);
    rw(0xAE080, "SETUP_AE080", 1);
    rw(0xBE4C0, "SETUP_BE4C0", 1);
    // The PF count in bits 0-4.
    rows.push_back({.offset = 0x1C0AB4, .name = "SETUP_1C0AB4", .reset = device_.functions(),
                    .writable = 0xFFFFFFFF});
    rw(0xC20D0, "SETUP_C20D0", 1);
    rw(0x1C0AC0, "PFQF_CTL_0", 1);
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    regs.Poke(kQalloc, QueueAllocation(fn));
    regs.Poke(kRange2, Range(fn));
    regs.OnRead(kRstat, [this](HookContext& ctx, Register& r) { r.value = State(ctx.NowNs()); });
    regs.OnRead(kUld, [this](HookContext& ctx, Register& r) {
      uint32_t v = kUldReady & ~uld_stuck_.load();
      if (State(ctx.NowNs()) != 0) v = 0;
      r.value = v;
    });
    regs.OnWrite(kRtrig, [this, fn](HookContext& ctx, Register& r, const WriteEvent& w) {
      const uint32_t request = static_cast<uint32_t>(w.written) & 0x7;
      if (request == 0) return;
      r.value = 0;
      uint32_t state = kStateCore;
      uint64_t duration = kCoreResetNs;
      if (request & (kRequestEmp | kRequestGlobal)) {
        state = request & kRequestEmp ? kStateEmp : kStateGlobal;
        duration += (ctx.Get(kRstctl) & 0x3F) * kDelayUnitNs;
      }
      {
        std::lock_guard lock(mu_);
        until_ns_ = never_done_ ? UINT64_MAX : ctx.NowNs() + duration;
        state_ = state;
      }
      (void)kRequestCore;
      // The firmware restarts: pending module updates become active.
      FirmwareRestart(device_.shared().flash, device_.shared().nvm);
      // A global or core reset loads the registers of its autoload module.
      if (state != kStateEmp) RunNvmAutoload(device_, ctx, fn, state == kStateGlobal);
      // The firmware answers the command that asked for the reset before
      // the queue goes; before the EMP reset it starts itself (after an
      // EMP image) it also lets the host collect the last piece's answer
      // and completion event.
      const bool own = device_.shared().firmware_emp_reset.exchange(false);
      ctx.After(own ? kEmpQueueLossNs : kQueueLossNs,
                [this, fn](HookContext& c) { device_.ResetQueueRegisters(c, fn); });
    });
    regs.OnWrite(kPfgenCtrl, [this, fn](HookContext& ctx, Register&, const WriteEvent& w) {
      if (!(w.written & kPfswr)) return;
      if (const uint64_t ms = global_on_pf_reset_ms_.load(); ms != 0) {
        std::lock_guard lock(mu_);
        until_ns_ = ctx.NowNs() + ms * 1'000'000;
        state_ = kStateGlobal;
      }
      if (pf_stuck_) return;
      ctx.After(kPfResetNs, [this, fn](HookContext& c) {
        device_.ResetQueueRegisters(c, fn);
      });
    });
  }

  void ResetFunction(HookContext& ctx, unsigned fn) override {
    ctx.Set(kQalloc, QueueAllocation(fn));
    ctx.Set(kRange2, Range(fn));
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.Add("reset.global", "a global reset in progress for <value> ms from now",
               [this](uint64_t ms) {
                 std::lock_guard lock(mu_);
                 until_ns_ = ms != 0 ? Clock::Get().NowNs() + ms * 1'000'000 : 0;
                 state_ = kStateGlobal;
               });
    faults.AddFlag("reset.pf_stuck", "PFGEN_CTRL's PF reset bit never clears", [this](bool on) {
      pf_stuck_ = on;
      for (unsigned fn = 0; fn < device_.functions(); fn++) {
        device_.registers(fn).InjectFault(kPfgenCtrl, {.never_clear = on ? kPfswr : 0});
      }
    });
    faults.Add("reset.global_on_pf_reset",
               "a PF reset request starts a global reset in progress for <value> ms",
               [this](uint64_t ms) { global_on_pf_reset_ms_ = ms; });
    faults.AddFlag("reset.never_done", "a requested reset stays in progress", [this](bool on) {
      never_done_ = on;
      if (!on) {
        std::lock_guard lock(mu_);
        if (until_ns_ == UINT64_MAX) until_ns_ = 0;
      }
    });
    faults.Add("reset.uld_stuck", "the GLNVM_ULD readiness bits <value> stay clear",
               [this](uint64_t bits) { uld_stuck_ = static_cast<uint32_t>(bits) & kUldReady; });
  }

 private:
  uint32_t QueueAllocation(unsigned fn) const {
    const uint32_t count = device_.config().caps_queue_pairs;
    const uint32_t first = (fn * count) & 0x7FF;
    if (count == 0) return 0;
    return 0x80000000u | ((first + count - 1) & 0x7FF) << 16 | first;
  }
  static uint32_t Range(unsigned fn) { return 0x80000000u | (fn * 8 + 7) << 8 | fn * 8; }
  uint32_t State(uint64_t now_ns) {
    std::lock_guard lock(mu_);
    return now_ns < until_ns_ ? state_ : 0;
  }

  std::mutex mu_;
  uint64_t until_ns_ = 0;
  uint32_t state_ = 0;
  std::atomic<bool> pf_stuck_{false};
  std::atomic<bool> never_done_{false};
  std::atomic<uint32_t> uld_stuck_{0};
  std::atomic<uint64_t> global_on_pf_reset_ms_{0};
};

}  // namespace

std::unique_ptr<Part> MakeResetPart(FenraDevice& device) {
  return std::make_unique<ResetPart>(device);
}

}  // namespace sim::fenra
