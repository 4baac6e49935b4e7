// The admin queue's Tools register set as another owner leaves it: a ring of
// that owner's in the send-queue base registers and the length register's
// enable bit set. Named fault "tools.foreign_owner".
#include "harro_parts.h"

namespace sim::harro {
namespace {

class ToolsPart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "tools"; }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("tools.foreign_owner",
                   "another owner's ring in the Tools send queue: its base in 0x80040/0x80140, "
                   "0x80240 enabled with 32 entries",
                   [this](bool on) {
                     const QueueLayout& tools = kQueueLayouts[kSetTools];
                     for (unsigned fn = 0; fn < device_.functions(); fn++) {
                       RegisterFile& regs = device_.registers(fn);
                       regs.Poke(tools.asq_base_low, on ? kForeignBaseLow : 0);
                       regs.Poke(tools.asq_base_high, on ? kForeignBaseHigh : 0);
                       regs.Poke(tools.asq_length, on ? kForeignLength : 0);
                     }
                   });
  }

 private:
  using QueueLayout = aq::QueueLayout;
};

}  // namespace

std::unique_ptr<Part> MakeToolsPart(HarroDevice& device) {
  return std::make_unique<ToolsPart>(device);
}

}  // namespace sim::harro
