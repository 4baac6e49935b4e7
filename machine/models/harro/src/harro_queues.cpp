// The control-queue register sets of every PF (admin, Tools, mailbox,
// sideband, types 6-9) on the shared engine, and the engine's named faults
// ("aq.*").
#include "harro_parts.h"

namespace sim::harro {
namespace {

constexpr const char* kSetNames[kQueueSets] = {"ADMIN", "TOOLS", "MBX",   "SB",
                                               "CTLQ6", "CTLQ7", "CTLQ8", "CTLQ9"};

class QueuePart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "aq"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override {
    for (unsigned set = 0; set < kQueueSets; set++) {
      aq::Engine::AddRows(rows, kQueueLayouts[set], kSetNames[set]);
    }
  }
  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    for (unsigned set = 0; set < kQueueSets; set++) {
      device_.firmware().AttachQueues(regs, fn, set, kQueueLayouts[set]);
    }
  }
  void AddFaults(FaultRegistry& faults) override { device_.firmware().AddFaults(faults); }
};

}  // namespace

std::unique_ptr<Part> MakeQueuePart(HarroDevice& device) {
  return std::make_unique<QueuePart>(device);
}

}  // namespace sim::harro
