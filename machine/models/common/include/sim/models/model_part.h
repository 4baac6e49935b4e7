// One part of a device model: a block of the device's registers with the
// behaviour behind them (the NVM interface, the PHY bus, the DMA engine).
// A model is a list of parts per model group; building a function's register
// file collects every part's rows (RegisterFile refuses two parts claiming
// one offset), then attaches every part's hooks to it. Parts reset with the
// device and declare their named faults in the model's registry.
#pragma once

#include <string_view>
#include <vector>

#include "sim/faults.h"
#include "sim/registers.h"

namespace sim {

class ModelPart {
 public:
  virtual ~ModelPart() = default;

  // Short lower-case name; the prefix of the part's fault names.
  virtual std::string_view Name() const = 0;
  // The part's register rows, appended to the function's table.
  virtual void AddRows(std::vector<RegisterSpec>& rows) const { (void)rows; }
  // Hooks on the built file (the rows of every part are there).
  virtual void Attach(RegisterFile& regs) { (void)regs; }
  // Device reset, under the file's lock (the registers are back at their
  // reset values already).
  virtual void Reset(HookContext& ctx) { (void)ctx; }
  // The part's faults, each named "<Name()>.<fault>".
  virtual void AddFaults(FaultRegistry& faults) { (void)faults; }
};

// Rows of every part, in order.
std::vector<RegisterSpec> CollectRows(const std::vector<ModelPart*>& parts);
void AttachAll(const std::vector<ModelPart*>& parts, RegisterFile& regs);
void ResetAll(const std::vector<ModelPart*>& parts, HookContext& ctx);
void AddAllFaults(const std::vector<ModelPart*>& parts, FaultRegistry& faults);

}  // namespace sim
