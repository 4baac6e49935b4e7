// The admin-queue register sets of every function (PF and Tools) on the
// shared engine, and the engine's named faults ("aq.*").
#include "fenra_parts.h"

namespace sim::fenra {
namespace {

class QueuePart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "aq"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override {
    aq::Engine::AddRows(rows, kPfQueues, "PF");
    aq::Engine::AddRows(rows, kToolsQueues, "TOOLS");
  }
  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    device_.firmware().AttachQueues(regs, fn, kPfSet, kPfQueues);
    device_.firmware().AttachQueues(regs, fn, kToolsSet, kToolsQueues);
  }
  void ResetFunction(HookContext&, unsigned fn) override { device_.firmware().QueuesReset(fn); }
  void AddFaults(FaultRegistry& faults) override { device_.firmware().AddFaults(faults); }
};

}  // namespace

std::unique_ptr<Part> MakeQueuePart(FenraDevice& device) {
  return std::make_unique<QueuePart>(device);
}

}  // namespace sim::fenra
