// The Harro device's small service registers: the side-band enable and the
// wake-up registers (sim/models/harro_link.h lists them).
#include "harro_parts.h"

namespace sim::harro {
namespace {

// Exposes the registers through AddRows, all with plain storage behaviour and no read hooks, and
// adds one fault that acts on the register files directly. The part keeps no state of its own.
class MiscPart : public Part {
 public:
  explicit MiscPart(HarroDevice& device) : Part(device) {}

  std::string_view Name() const override { return "misc"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    rows.push_back({.offset = kSidebandEnable,
                    .name = "SB_ENABLE",
                    .reset = device_.config().link.sb_enable,
                    .writable = 0xFFFFFFFF});
    // These four share one name and give no reset value, so only the offset tells them apart.
    for (uint32_t offset :
         {kWakeUpControl, kWakeUpPciControl, kWakeUpFilterEnable, kWakeUpFilterSelect}) {
      rows.push_back({.offset = offset, .name = "WAKE_UP", .writable = 0xFFFFFFFF});
    }
    rows.push_back({.offset = kWakeUpStatus, .name = "WAKE_UP_STATUS", .w1c = kWakeUpStatusBits});
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("misc.sb_enable_stuck", "writes to the side-band enable 0x2300F0 do not take",
                   [this](bool on) {
                     // Each function has its own register file, so the fault goes into all of
                     // them. Switching it off makes the same call with an empty mask.
                     for (unsigned f = 0; f < device_.functions(); f++) {
                       RegisterFault fault;
                       fault.stuck_at_0 = on ? 0xFFFFFFFF : 0;
                       device_.registers(f).InjectFault(kSidebandEnable, fault);
                     }
                   });
  }
};

}  // namespace

std::unique_ptr<Part> MakeMiscPart(HarroDevice& device) {
  return std::make_unique<MiscPart>(device);
}

}  // namespace sim::harro
