// The PF interrupt block of each function: the cause register, the dynamic
// control of vector 0 and the per-vector dynamic controls that raise a
// software interrupt, delivered through the platform part's MSI and MSI-X
// (sim/models/fenra_interrupts.h).
#include <atomic>
#include <mutex>

#include "fenra_parts.h"
#include "sim/model.h"
#include "sim/models/fenra_interrupts.h"
#include "sim/models/fenra_limits.h"
#include "sim/models/fenra_platform.h"
#include "sim/models/message_interrupts.h"
#include "sim/models/ring_dma.h"
#include "sim/sim_machine.h"

namespace sim::fenra {
namespace {

// Raises software interrupts from writes to the dynamic controls. Control looks at the enable and
// trigger bits, sets the cause bits for vector 0 and hands the vector to Deliver, which sends it
// as MSI-X or MSI through the platform part's state for that function. The fault setters change
// atomic switches that these steps read as they run, and the interrupt state itself is guarded by
// the platform's lock.
constexpr uint32_t kAll = 0xFFFFFFFF;

class InterruptsPart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "interrupts"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    rows.push_back({.offset = kPfIntIcr0, .name = "PFINT_ICR0", .clear_on_read = kAll});
    rows.push_back({.offset = kPfIntDynCtl0, .name = "PFINT_DYN_CTL0", .writable = kAll});
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    regs.OnWrite(kPfIntDynCtl0, [this, fn](HookContext& ctx, Register& r, const WriteEvent&) {
      Control(ctx, r, fn, 0);
    });
    // With interrupts.cause_kept_on_read the causes a trigger set read again
    // after every read.
    regs.OnRead(kPfIntIcr0, [this](HookContext&, Register& r) {
      if (cause_kept_on_read_) r.value = r.value | kept_causes_.load();
    });
    // The controls of vectors 1 and up are rows of the reset part's quiesce
    // array; this part gives them their trigger.
    regs.OnWrite(kPfIntDynCtlN, [this, fn](HookContext& ctx, Register& r, const WriteEvent&) {
      // Row 0 of the array is vector 1, as vector 0 has its own register.
      Control(ctx, r, fn, r.index + 1);
    });
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("interrupts.cause_never_shows",
                   "a software interrupt sets no cause bit in PFINT_ICR0",
                   [this](bool on) { cause_never_shows_ = on; });
    faults.AddFlag("interrupts.control_never_cleared",
                   "a dynamic control keeps the trigger written to it",
                   [this](bool on) { control_never_cleared_ = on; });
    faults.AddFlag("interrupts.msi_silent", "vector 0's software interrupt sends no MSI message",
                   [this](bool on) { msi_silent_ = on; });
    // Mask 0x6 silences vectors 1 and 2; a mask names vectors 0 to 63.
    faults.Add("interrupts.vector_silent",
               "the MSI-X vectors of the mask <value> (bit v: vector v) deliver nothing",
               [this](uint64_t mask) { silent_vectors_ = mask; });
    faults.Add("interrupts.cause_bits_missing",
               "a software interrupt leaves the PFINT_ICR0 bits <value> clear",
               [this](uint64_t bits) { missing_causes_ = static_cast<uint32_t>(bits); });
    faults.AddFlag("interrupts.cause_kept_on_read",
                   "PFINT_ICR0 keeps the causes a software interrupt set when it is read",
                   [this](bool on) {
                     cause_kept_on_read_ = on;
                     // Forgets the causes so that turning the fault on again does not bring old
                     // ones back.
                     if (!on) kept_causes_ = 0;
                   });
    faults.AddFlag("interrupts.vector_crosstalk",
                   "a vector's software interrupt also delivers the next vector's message",
                   [this](bool on) { crosstalk_ = on; });
    faults.Add("interrupts.vector_wrong_data",
               "the MSI-X vectors of the mask <value> deliver their data with bit 0 flipped",
               [this](uint64_t mask) { wrong_data_vectors_ = mask; });
  }

 private:
  static bool InMask(uint64_t mask, uint32_t vector) {
    // The range test comes first because shifting a 64-bit value by 64 or more is undefined.
    return vector < 64 && ((mask >> vector) & 1) != 0;
  }

  // A write to vector's dynamic control: enable and trigger together raise
  // the software interrupt and the hardware clears the control.
  void Control(HookContext& ctx, Register& r, unsigned fn, uint32_t vector) {
    const uint32_t value = static_cast<uint32_t>(r.value);
    if ((value & kDynCtlTrigger) == 0) return;
    if ((value & kDynCtlEnable) == 0) {
      // A trigger without enable sends nothing; the trigger bit goes and the other bits stay.
      if (!control_never_cleared_) r.value = value & ~kDynCtlTrigger;
      return;
    }
    if (vector == 0 && !cause_never_shows_) {
      const uint32_t causes = (kIcr0Interrupt | kIcr0SoftwareInterrupt) & ~missing_causes_.load();
      // OR-ed in, so causes not read yet survive, and done before Deliver so that a handler woken
      // by the message finds them.
      ctx.Set(kPfIntIcr0, ctx.Get(kPfIntIcr0) | causes);
      if (cause_kept_on_read_) kept_causes_ = causes;
    }
    Deliver(fn, vector);
    // The neighbour goes through Deliver too, so the silent and wrong-data masks apply to it by
    // its own number; silent mask 0x2 quiets vector 1 when vector 0 is triggered.
    if (crosstalk_) Deliver(fn, vector + 1);
    // Cleared after delivery, enable included, so the next trigger has to write the enable bit
    // again.
    if (!control_never_cleared_) r.value = 0;
  }

  void Deliver(unsigned fn, uint32_t vector) {
    PlatformControl& platform = PlatformOf(device_);
    MessageInterrupts& interrupts = platform.Interrupts(fn);
    // Tested ahead of the silent mask, so a vector in both masks takes the wrong-data path.
    if (InMask(wrong_data_vectors_, vector)) {
      DeliverWrongData(interrupts, vector);
      return;
    }
    // Held from the mode test through the send, so the mode tested is the mode used.
    std::lock_guard lock(platform.InterruptsLock());
    if (interrupts.MsixEnabledLocked()) {
      if (!InMask(silent_vectors_, vector)) interrupts.RaiseVectorLocked(vector, 1);
    } else if (vector == 0 && !msi_silent_) {
      // MSI has one message here, so other vectors send nothing in this mode.
      interrupts.SendMsiLocked();
    }
  }

  // The vector's table entry read raw and its data sent with bit 0 flipped.
  void DeliverWrongData(MessageInterrupts& interrupts, uint32_t vector) {
    RegisterFile* table = interrupts.table();
    SimMachine* machine = device_.machine();
    if (table == nullptr || machine == nullptr || vector >= interrupts.vectors()) return;
    // A table entry is 16 bytes: vector 2 has its address at 32 and 36 and its data at 40. Data
    // 0x41 is sent as 0x40.
    const uint64_t address = table->Peek(16 * vector) | table->Peek(16 * vector + 4) << 32;
    const auto data = static_cast<uint32_t>(table->Peek(16 * vector + 8)) ^ 1u;
    ring::DeviceMemoryScope dma;
    if (auto* p = static_cast<uint8_t*>(machine->HostOf(address, 4))) ring::Store32(p, data);
  }

  // Atomic because the fault setters take no lock while the register hooks read these.
  std::atomic<bool> cause_never_shows_{false};
  std::atomic<bool> control_never_cleared_{false};
  std::atomic<bool> msi_silent_{false};
  std::atomic<uint32_t> missing_causes_{0};
  std::atomic<bool> cause_kept_on_read_{false};
  std::atomic<uint32_t> kept_causes_{0};
  std::atomic<bool> crosstalk_{false};
  std::atomic<uint64_t> silent_vectors_{0};
  std::atomic<uint64_t> wrong_data_vectors_{0};
};

}  // namespace

std::unique_ptr<Part> MakeInterruptsPart(FenraDevice& device) {
  return std::make_unique<InterruptsPart>(device);
}

}  // namespace sim::fenra
