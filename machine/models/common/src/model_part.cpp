/*
 * Applies one step to a list of model parts, in list order: collecting their register rows into
 * one vector, attaching them to a shared register file, resetting them, or registering their
 * faults.
 */
#include "sim/models/model_part.h"

namespace sim {

std::vector<RegisterSpec> CollectRows(const std::vector<ModelPart*>& parts) {
  std::vector<RegisterSpec> rows;
  for (const ModelPart* part : parts) part->AddRows(rows);
  return rows;
}

void AttachAll(const std::vector<ModelPart*>& parts, RegisterFile& regs) {
  for (ModelPart* part : parts) part->Attach(regs);
}

void ResetAll(const std::vector<ModelPart*>& parts, HookContext& ctx) {
  for (ModelPart* part : parts) part->Reset(ctx);
}

void AddAllFaults(const std::vector<ModelPart*>& parts, FaultRegistry& faults) {
  for (ModelPart* part : parts) part->AddFaults(faults);
}

}  // namespace sim
