// The PF interrupt block of each function (the cause register and vector
// 0's dynamic control, with the MSI message of a software interrupt) and
// the status and identity registers the register test reads
// (sim/models/harro_intr.h).
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "harro_parts.h"
#include "naldevids.h"
#include "sim/models/harro_intr.h"
#include "sim/models/message_interrupts.h"
#include "sim/pci.h"

namespace sim::harro {
namespace {

// A write to PFINT_DYN_CTL0 with the trigger bit runs the chain from Control, which adds causes to
// PFINT_ICR0, to SendMsi, which sends the function's message. The other hooks shape what the test
// registers read or keep. Faults are atomics that the hooks consult on each access, so switching
// one takes effect at the next read or write. Message senders are built on first use, one per
// function, under mu_.
constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint32_t kMsiCapabilityId = 0x05;
constexpr uint32_t kCapabilityPointer = 0x34;

class IntrPart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "intr"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    rows.push_back({.offset = kPfIntIcr0, .name = "PFINT_ICR0", .clear_on_read = kAll});
    rows.push_back({.offset = kPfIntDynCtl0, .name = "PFINT_DYN_CTL0", .writable = kAll});
    rows.push_back({.offset = kPrtGenStatus, .name = "PRTGEN_STATUS", .reset = 1});
    rows.push_back({.offset = kPfPciStatus1, .name = "PFPCI_STATUS1", .reset = 1});
    rows.push_back(
        {.offset = kGlPciVendorId, .name = "GLPCI_VENDORID", .reset = nalids::kVendorId});
    rows.push_back(
        {.offset = kPrtMacHsecCtlRxEnable, .name = "PRTMAC_HSEC_CTL_RX_ENABLE", .reset = 1});
    rows.push_back({.offset = kPfGenState, .name = "PFGEN_STATE", .writable = kPfGenStateWritable});
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    regs.OnWrite(kPfIntDynCtl0, [this, fn](HookContext& ctx, Register& r, const WriteEvent&) {
      Control(ctx, r, fn);
    });
    regs.OnRead(kPfIntIcr0, [this](HookContext&, Register& r) {
      // The causes are added back at each read, since the row clears the register when it is read.
      if (cause_kept_) r.value = r.value | kept_causes_.load();
    });
    regs.OnWrite(kPfGenState, [this](HookContext&, Register& r, const WriteEvent&) {
      // The mask is widened before it is inverted, so only the stuck bits are lost: with bit 0
      // stuck, writing 3 keeps 2.
      r.value = r.value & ~uint64_t{state_stuck_.load()};
    });
    for (uint32_t offset : kReadOnlyTestRegisters) {
      // The value is worked out afresh on each read, so clearing the fault restores the register
      // without a reset.
      regs.OnRead(offset, [this, offset](HookContext&, Register& r) {
        const uint64_t reset = ResetOf(offset);
        r.value = wrong_register_.load() == offset ? reset ^ 1 : reset;
      });
    }
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("intr.no_interrupt",
                   "a software interrupt sets no PFINT_ICR0 bit and sends no message",
                   [this](bool on) { no_interrupt_ = on; });
    faults.Add("intr.extra_cause", "a software interrupt also sets the PFINT_ICR0 bits <value>",
               [this](uint64_t bits) { extra_causes_ = static_cast<uint32_t>(bits); });
    faults.AddFlag("intr.control_stuck", "PFINT_DYN_CTL0 keeps the value written to it",
                   [this](bool on) { control_stuck_ = on; });
    faults.AddFlag("intr.cause_kept", "PFINT_ICR0 keeps a software interrupt's causes on a read",
                   [this](bool on) {
                     cause_kept_ = on;
                     // Drops the remembered causes, so that switching the fault on again does not
                     // bring back old ones.
                     if (!on) kept_causes_ = 0;
                   });
    faults.AddFlag("intr.no_message", "a software interrupt sends no MSI message",
                   [this](bool on) { no_message_ = on; });
    faults.Add("intr.state_stuck", "the PFGEN_STATE bits <value> (of 0-3) stay 0",
               [this](uint64_t bits) {
                 state_stuck_ = static_cast<uint32_t>(bits) & kPfGenStateWritable;
               });
    // Hooks exist only for the offsets in kReadOnlyTestRegisters, so another value has no effect.
    faults.Add("intr.wrong_read_only",
               "the read-only test register at offset <value> reads its bit 0 inverted",
               [this](uint64_t offset) { wrong_register_ = static_cast<uint32_t>(offset); });
  }

 private:
  // Has to agree with the reset values given in AddRows, because the read hook replaces the
  // register's value with this one.
  static uint64_t ResetOf(uint32_t offset) {
    return offset == kGlPciVendorId ? nalids::kVendorId : 1;
  }

  // A write with the trigger bit raises vector 0's software interrupt; the
  // hardware then clears the control.
  void Control(HookContext& ctx, Register& r, unsigned fn) {
    const auto value = static_cast<uint32_t>(r.value);
    // Without the trigger bit the written value simply stays in the register.
    if ((value & kDynCtlTrigger) == 0) return;
    if (!no_interrupt_) {
      const uint32_t causes = kIcr0Interrupt | kIcr0SoftwareInterrupt | extra_causes_.load();
      // Causes already pending are kept. They are set before the message goes out, so the cause is
      // there when the message arrives.
      ctx.Set(kPfIntIcr0, ctx.Get(kPfIntIcr0) | causes);
      if (cause_kept_) kept_causes_ = causes;
      if (!no_message_) SendMsi(fn);
    }
    // Also runs when no_interrupt suppressed the interrupt, so the control alone does not show
    // whether one was raised.
    if (!control_stuck_) r.value = 0;
  }

  // The MSI message of function fn, through the shared message delivery
  // (sent only while MSI is on in the capability).
  void SendMsi(unsigned fn) {
    // Covers both the first-use creation and SendMsiLocked, whose sender was given this same
    // mutex.
    std::lock_guard lock(mu_);
    if (fn >= messages_.size()) return;
    if (messages_[fn] == nullptr) {
      const std::vector<PciDevice*> functions = device_.Functions();
      // A function number with no PCI function behind it sends nothing, and the next trigger tries
      // again.
      if (fn >= functions.size()) return;
      PciDevice& f = *functions[fn];
      messages_[fn] = std::make_unique<MessageInterrupts>(device_, mu_);
      messages_[fn]->AttachMsi(f, FindMsi(f));
    }
    messages_[fn]->SendMsiLocked();
  }

  static uint32_t FindMsi(PciDevice& f) {
    uint32_t at = f.ConfigGet(kCapabilityPointer, 1) & 0xFC;
    // Capability entries are 4-byte aligned and lie above the 64-byte header, so at most (256 -
    // 64) / 4 = 48 fit. The limit ends the walk even if the list loops.
    for (unsigned hops = 0; at != 0 && hops < 48; ++hops) {
      if (f.ConfigGet(at, 1) == kMsiCapabilityId) return at;
      at = f.ConfigGet(at + 1, 1) & 0xFC;
    }
    return 0;
  }

  // Atomic because the hooks read these without taking mu_.
  std::atomic<bool> no_interrupt_{false};
  std::atomic<uint32_t> extra_causes_{0};
  std::atomic<bool> control_stuck_{false};
  std::atomic<bool> cause_kept_{false};
  std::atomic<uint32_t> kept_causes_{0};
  std::atomic<bool> no_message_{false};
  std::atomic<uint32_t> state_stuck_{0};
  std::atomic<uint32_t> wrong_register_{0};

  std::mutex mu_;  // the message delivery
  // Declared after mu_ so that it is destroyed first, since the senders refer to that mutex.
  std::array<std::unique_ptr<MessageInterrupts>, kMaxFunctions> messages_{};
};

}  // namespace

std::unique_ptr<Part> MakeIntrPart(HarroDevice& device) {
  return std::make_unique<IntrPart>(device);
}

}  // namespace sim::harro
