// One part of a Dovra port's model: a block of the port's registers (its
// rows, the hooks that give them their behaviour, what a device reset does
// to the block's state) and the faults the block can play. The state and
// routines behind a part stay members of Port (the blocks share the port's
// lock and much of its state); the part names them. The list of a port's
// parts per MAC type is Port::BuildParts (dovra_parts.cpp).
#pragma once

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/models/dovra.h"
#include "sim/models/model_part.h"

namespace sim::dovra {

class Port::Part final : public ModelPart {
 public:
  using Rows = std::function<void(std::vector<RegisterSpec>&)>;
  using Attacher = std::function<void(RegisterFile&)>;
  using Resetter = std::function<void(HookContext&)>;
  using Faults = std::function<void(FaultRegistry&)>;

  explicit Part(std::string_view name) : name_(name) {}
  Part& rows(Rows f) { return Set(rows_, std::move(f)); }
  Part& attach(Attacher f) { return Set(attach_, std::move(f)); }
  Part& reset(Resetter f) { return Set(reset_, std::move(f)); }
  Part& faults(Faults f) { return Set(faults_, std::move(f)); }

  std::string_view Name() const override { return name_; }
  void AddRows(std::vector<RegisterSpec>& rows) const override {
    if (rows_) rows_(rows);
  }
  void Attach(RegisterFile& regs) override {
    if (attach_) attach_(regs);
  }
  void Reset(HookContext& ctx) override {
    if (reset_) reset_(ctx);
  }
  void AddFaults(FaultRegistry& faults) override {
    if (faults_) faults_(faults);
  }

 private:
  template <typename F>
  Part& Set(F& slot, F f) {
    slot = std::move(f);
    return *this;
  }
  std::string_view name_;
  Rows rows_;
  Attacher attach_;
  Resetter reset_;
  Faults faults_;
};

// The serial-link test registers (dovra_ieee.cpp).
inline constexpr uint32_t kSerialPatternLow = 0x042C4;
inline constexpr uint32_t kSerialPatternHigh = 0x042C8;
inline constexpr uint32_t kSerialLaneControl = 0x042F0;
void AddIeeeRows(std::vector<RegisterSpec>& rows);

}  // namespace sim::dovra
