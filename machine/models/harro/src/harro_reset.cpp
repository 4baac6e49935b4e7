// Identity, resets and register defaults: the PF id, the core, global and
// EMP reset requests with their status registers on the virtual clock, the
// PF reset, the interrupt granularity, the defaults the bring-up writes and
// the registers of the NVM pass-through's allow-list.
#include <atomic>

#include "harro_parts.h"
#include "sim/clock.h"

namespace sim::harro {
namespace {

// Models resets as a function of elapsed virtual time, with nothing scheduled. A write to the
// trigger stamps the clock, counts the request and resets the queues of all functions; a later
// read of either status register recomputes both from that stamp just before the value is
// returned. The reset faults for those registers are consulted in the same place, so they show at
// the next read. A PF reset stays apart from this: its bit clears through the register row, and it
// leaves the stamp alone.
constexpr uint32_t kResetBusyBits = 0x3;
constexpr uint32_t kModulesUpAll = 0x7FF;

class ResetPart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "reset"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    const Config& c = device_.config();
    rows.push_back({.offset = kPfId, .name = "PF_ID"});
    rows.push_back({.offset = kResetTrigger, .name = "RESET_TRIGGER", .writable = 0x7});
    rows.push_back({.offset = kResetStatus, .name = "RESET_STATUS"});
    rows.push_back({.offset = kResetPollLimit, .name = "RESET_POLL_LIMIT",
                    .reset = c.reset_poll_limit});
    rows.push_back({.offset = kModulesUp, .name = "MODULES_UP", .reset = kModulesUpAll});
    rows.push_back({.offset = kFlushRegister, .name = "FLUSH"});
    rows.push_back({.offset = kPfReset, .name = "PF_RESET", .self_clear = 1,
                    .self_clear_ns = kPfResetNs});
    // The setting sits in the top two bits of the 32-bit word: 2 reads as 0x80000000.
    rows.push_back({.offset = kIrqGranularity, .name = "IRQ_GRANULARITY",
                    .reset = uint64_t{c.irq_granularity} << 30});
    for (uint32_t offset : kDefaultRegisters) {
      rows.push_back({.offset = offset, .name = "DEFAULT", .writable = 0xFFFFFFFF});
    }
    for (uint32_t offset : kPassThroughRegisters) {
      rows.push_back({.offset = offset, .name = "PASS_THROUGH", .writable = 0xFFFFFFFF});
    }
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    regs.OnRead(kPfId, [fn](HookContext&, Register& r) { r.value = fn & 7; });
  }

  void AfterWrite(unsigned fn, uint32_t offset, uint64_t value) override {
    if (offset == kResetTrigger) {
      if ((value & (kResetCore | kResetGlobal | kResetEmp)) == 0) return;
      // The request is device-wide, so the trigger is cleared in every function's registers, not
      // only the writer's.
      for (unsigned f = 0; f < device_.functions(); f++) device_.registers(f).Poke(kResetTrigger, 0);
      // A new request during a running reset moves the stamp and so restarts both the busy and the
      // done time.
      reset_at_ns_ = Clock::Get().NowNs();
      resets_++;
      device_.ResetFunctionQueues(kAllFunctions);
    } else if (offset == kPfReset && (value & 1) != 0) {
      // Only the queues of the writing function are reset; the others keep running.
      pf_resets_++;
      device_.ResetFunctionQueues(fn);
    }
  }

  void BeforeRead(unsigned fn, uint32_t offset) override {
    if (offset != kResetStatus && offset != kModulesUp) return;
    const uint64_t at = reset_at_ns_;
    const uint64_t now = Clock::Get().NowNs();
    // Without this check the initial stamp 0 would look like a reset at time 0, and reads early in
    // virtual time would show busy.
    const bool requested = resets_ != 0;
    const bool busy = requested && (busy_stuck_ || now < at + kResetBusyNs);
    // Busy ends and done begins exactly at their limits, each measured from the request. Before
    // the first request the modules read as up whatever the faults say.
    const bool done = !requested || (!never_done_ && !half_done_ && now >= at + kResetDoneNs);
    RegisterFile& regs = device_.registers(fn);
    // Overwrites the register on each read. NvmUpdatePart ORs its own busy bits into the result,
    // so it has to run after this part or they would be lost.
    regs.Poke(kResetStatus, busy ? kResetBusyBits : 0);
    // With half_done the register reads 0x7EF from the first read after the request, without
    // waiting for the done time, and this wins over never_done.
    regs.Poke(kModulesUp, done ? kModulesUpAll : (half_done_ ? kModulesUpAll & ~0x10u : 0));
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("reset.busy_stuck", "0xB8188 bits 0-1 stay set after a reset request",
                   [this](bool on) { busy_stuck_ = on; });
    faults.AddFlag("reset.half_done",
                   "after a reset request 0xB6008 shows bit 3 and the modules, never bit 4",
                   [this](bool on) { half_done_ = on; });
    faults.AddFlag("reset.never_done", "0xB6008 never shows bits 3-4 after a reset request",
                   [this](bool on) { never_done_ = on; });
    faults.AddFlag("reset.pf_stuck", "the PF reset bit (0x91000 bit 0) never clears",
                   [this](bool on) {
                     // The bit lives in each function's own register file, so the fault is set or
                     // lifted in all of them.
                     for (unsigned f = 0; f < device_.functions(); f++) {
                       RegisterFault fault;
                       fault.never_clear = on ? 1 : 0;
                       device_.registers(f).InjectFault(kPfReset, fault);
                     }
                   });
  }

  unsigned resets() const { return resets_; }
  unsigned pf_resets() const { return pf_resets_; }

 private:
  std::atomic<uint64_t> reset_at_ns_{0};
  std::atomic<unsigned> resets_{0};
  std::atomic<unsigned> pf_resets_{0};
  std::atomic<bool> busy_stuck_{false};
  std::atomic<bool> never_done_{false};
  std::atomic<bool> half_done_{false};
};

}  // namespace

std::unique_ptr<Part> MakeResetPart(HarroDevice& device) {
  return std::make_unique<ResetPart>(device);
}

}  // namespace sim::harro
