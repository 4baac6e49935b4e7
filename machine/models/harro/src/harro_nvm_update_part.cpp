// The EMP reset of an NVM update with EMP reset (0x0709, counted by the NVM
// part): for kResetBusyNs of virtual time after it the reset status 0xB8188
// reads bits 0-1 busy, then clear again. It runs after the reset part, whose
// own requests it leaves as they are.
#include "harro_parts.h"
#include "sim/clock.h"
#include "sim/models/harro_nvm.h"

namespace sim::harro {
namespace {

constexpr uint32_t kResetBusyBits = 0x3;

class NvmUpdatePart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "nvm_update"; }

  void BeforeRead(unsigned fn, uint32_t offset) override {
    if (offset != kResetStatus) return;
    const NvmActivity activity = NvmActivityOf(device_);
    if (activity.empr_updates == 0) return;
    if (Clock::Get().NowNs() >= activity.empr_at_ns + kResetBusyNs) return;
    RegisterFile& regs = device_.registers(fn);
    regs.Poke(kResetStatus, regs.Peek(kResetStatus) | kResetBusyBits);
  }
};

}  // namespace

std::unique_ptr<Part> MakeNvmUpdatePart(HarroDevice& device) {
  return std::make_unique<NvmUpdatePart>(device);
}

}  // namespace sim::harro
