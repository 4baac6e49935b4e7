// The PHY bus of the Ambri adapter model (MDIC and I2CCMD): a part of
// AmbriDevice.
//
// Registers (offsets in ambri.h):
//   MDIC      clause-22 cycles to the attached PhyBus: ready (bit 28) after
//             kMdicCycleNs, error (bit 30) when no PHY answers or a fault
//             fails the cycle (every one, or the next few); where MDICNFG
//             holds a PHY address (bits 21-25) the cycles go to it instead;
//             a PHY the chipset groups' interconnect cannot reach answers
//             nothing
//   I2CCMD    I2C cycles to a 512-byte SFP EEPROM (devices 0 and 1), or to
//             the PhyBus when the I2C PHY is selected; ready bit 29, error 31
//
// Faults: cycles never ready, every cycle in error, the next n in error (a
// failing cycle still moves its data; only the error bit tells).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim {
class AmbriDevice;
}

namespace sim::ambri {

class MdicPart : public ModelPart {
 public:
  explicit MdicPart(AmbriDevice& device);
  std::string_view Name() const override { return "mdic"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void AddFaults(FaultRegistry& faults) override;

  void SetI2cPhy(bool on) { i2c_phy_ = on; }
  std::vector<uint8_t>& sfp() { return sfp_; }

 private:
  // One MDIC or I2CCMD cycle: the answer comes kMdicCycleNs later.
  void Cycle(HookContext& ctx, uint32_t reg, uint32_t command);

  AmbriDevice& device_;
  std::vector<uint8_t> sfp_;
  bool i2c_phy_ = false;
  bool never_ready_ = false;
  bool error_ = false;
  uint32_t failing_cycles_ = 0;
};

}  // namespace sim::ambri
