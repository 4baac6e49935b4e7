// The registers the module's open reads and writes: the platform revision,
// the firmware and recovery state, debug firmware, the PF's physical port
// and queue range, the queue set-up words, PXE mode and the legacy
// interrupt enable; the 0xDEADBEEF read of any register as a fault.
#include <atomic>

#include "harro_parts.h"

namespace sim::harro {
namespace {

// Declares the rows in AddRows, pokes the values taken from Config in AttachFunction, and computes
// the two queue-range registers in read hooks at the moment of each read. A function's first and
// last queue are fixed when it is attached, but the valid bit is decided per read, so switching
// the open.qalloc_invalid fault takes effect without attaching again. The deadbeef fault works
// below all this, by pinning bits in the register file of each function.
constexpr uint32_t kRevisionRegister = 0x9E9AC;
constexpr uint32_t kFwState = 0x83048;
constexpr uint32_t kFwRecovery = 0xB6134;
constexpr uint32_t kDebugFirmware = 0x75750;
constexpr uint32_t kPhysicalPort = 0x1D2400;
constexpr uint32_t kTxQalloc = 0x1D2580;
constexpr uint32_t kRxQalloc = 0x1D2500;
constexpr uint32_t kQallocValid = 0x80000000;
constexpr uint32_t kQueueInit = 0x480000;
constexpr uint32_t kQueueInitCount = 2048;
constexpr uint32_t kPxeMode = 0x2941F8;
constexpr uint32_t kLegacyEnable = 0x9DF00;
constexpr uint32_t kDeadBeef = 0xDEADBEEF;

class OpenPart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "open"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    const Config& c = device_.config();
    rows.push_back({.offset = kRevisionRegister, .name = "REVISION", .reset = c.revision_register});
    rows.push_back({.offset = kPhysicalPort, .name = "PHYSICAL_PORT", .count = kMaxFunctions});
    rows.push_back({.offset = kTxQalloc, .name = "PFLAN_TX_QALLOC"});
    rows.push_back({.offset = kRxQalloc, .name = "PFLAN_RX_QALLOC"});
    rows.push_back({.offset = kQueueInit,
                    .name = "QUEUE_INIT",
                    .writable = 0xFFFFFFFF,
                    .count = kQueueInitCount});
    rows.push_back({.offset = kPxeMode, .name = "PXE_MODE", .writable = 0xFFFFFFFF});
    rows.push_back({.offset = kLegacyEnable, .name = "LEGACY_ENABLE", .writable = 0xFFFFFFFF});
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    const Config& c = device_.config();
    // The pass-through registers of the reset part, at their board values.
    regs.Poke(kFwState, uint64_t{c.fw_state} << 16);
    // Only bits 1 and 2 of the configured value get through: 0x7 is stored as 0x6.
    regs.Poke(kFwRecovery, c.recovery_bits & 0x6u);
    regs.Poke(kDebugFirmware, c.debug_firmware ? 1 : 0);
    // Each function sees the whole table, not just its own entry; the word for PF 3, at 0x1D240C,
    // reads 3.
    for (unsigned pf = 0; pf < kMaxFunctions; pf++) regs.Poke(kPhysicalPort + 4 * pf, pf & 7);
    // Functions own consecutive, equally sized ranges: with 64 queues per PF, function 2 gets 128
    // to 191. With 0 queues the subtraction wraps, which is why the hooks pass some and Qalloc
    // returns before using last.
    const uint32_t first = fn * c.queues_per_pf;
    const uint32_t last = first + c.queues_per_pf - 1;
    const bool some = c.queues_per_pf != 0;
    // Transmit indexes are cut to 14 bits, so last << 16 ends at bit 29 and cannot reach the valid
    // bit. The range 128 to 191 reads 0x80BF0080.
    regs.OnRead(kTxQalloc, [this, first, last, some](HookContext&, Register& r) {
      r.value = Qalloc(first & 0x3FFF, last & 0x3FFF, some);
    });
    // Receive indexes have only 11 bits, so the same queue range can read differently here than in
    // the transmit register once it passes 2047.
    regs.OnRead(kRxQalloc, [this, first, last, some](HookContext&, Register& r) {
      r.value = Qalloc(first & 0x7FF, last & 0x7FF, some);
    });
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("open.qalloc_invalid",
                   "PFLAN_TX_QALLOC and PFLAN_RX_QALLOC read without bit 31 (left invalid)",
                   [this](bool on) { qalloc_invalid_ = on; });
    faults.Add("open.deadbeef",
               "the register at the value's offset reads 0xDEADBEEF on every PF (0 clears it)",
               [this](uint64_t offset) { SetDeadBeef(static_cast<uint32_t>(offset)); });
  }

 private:
  uint32_t Qalloc(uint32_t first, uint32_t last, bool some) const {
    if (!some) return 0;
    return (qalloc_invalid_ ? 0 : kQallocValid) | last << 16 | first;
  }

  // One offset is pinned at a time. The old one is lifted first, on every function, so moving the
  // fault leaves no register behind and setting the same offset again still ends pinned.
  void SetDeadBeef(uint32_t offset) {
    for (unsigned f = 0; f < device_.functions(); f++) {
      RegisterFile& regs = device_.registers(f);
      if (deadbeef_ != 0) regs.InjectFault(deadbeef_, RegisterFault{});
      if (offset != 0) {
        RegisterFault fault;
        fault.stuck_at_1 = kDeadBeef;
        // The complement within 32 bits, 0x21524110: with stuck_at_1 it covers each bit once, so
        // the read does not depend on the stored value.
        fault.stuck_at_0 = ~uint64_t{kDeadBeef} & 0xFFFFFFFF;
        regs.InjectFault(offset, fault);
      }
    }
    deadbeef_ = offset;
  }

  std::atomic<bool> qalloc_invalid_{false};
  // The offset now pinned; 0 means none, so the register at offset 0 cannot be chosen.
  uint32_t deadbeef_ = 0;
};

}  // namespace

std::unique_ptr<Part> MakeOpenPart(HarroDevice& device) {
  return std::make_unique<OpenPart>(device);
}

}  // namespace sim::harro
