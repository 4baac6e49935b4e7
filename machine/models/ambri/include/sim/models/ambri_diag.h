// The registers of the Ambri model that the family's diagnostic tests
// exercise beyond what the MAC, ring and server parts hold: a part of
// AmbriDevice. Rows another part already holds are left to it.
//
// Behaviour:
//   register-test registers  every register of the pattern tables keeps
//             exactly the bits the tables check (0x0038 VET, 0x2820 RDTR,
//             0x2900-0x2918 and 0x0408/0x040C of the first generation, the
//             0x2800/0x3800 ring registers where absent), with the reset
//             values of the reset-value table: FCAL 0x00C28001, FCAH 0x100,
//             FCT 0x8808, VET 0x81008100, and CTRL bit 9 on the server
//             groups, EECD bits 5:4 = 01 (flash writes disabled) on AmbriY
//             to AmbriAC, EERD bits 1:0 on AmbriAD and later, and the CTRL,
//             RCTL and TCTL values of AmbriAF; CTRL bit 26 (the device
//             reset) brings them back
//   thermal sensor (0x8100-0x811C, AmbriAB and later)  the temperature is
//             what 0x8100 holds (bits 8:0, bit 8 negative; set by the test)
//             unless the override (0x811C bit 31) supplies bits 8:0, which
//             0x8100 then reads; each threshold register
//             holds the alarm temperature in bits 7:0 and the hysteresis in
//             bits 23:16: an alarm sets above the threshold and clears below
//             threshold - hysteresis; 0x8110 bit 30 low, bit 1 middle,
//             bit 0 high alarm
#pragma once

#include <cstdint>
#include <vector>

#include "sim/registers.h"

namespace sim::ambri {

inline constexpr uint32_t kThermalReading = 0x8100;
inline constexpr uint32_t kThermalLow = 0x8104;
inline constexpr uint32_t kThermalMiddle = 0x8108;
inline constexpr uint32_t kThermalHigh = 0x810C;
inline constexpr uint32_t kThermalAlarms = 0x8110;
inline constexpr uint32_t kThermalOverride = 0x811C;

class DiagPart {
 public:
  explicit DiagPart(uint16_t device_id);

  void AddRows(std::vector<RegisterSpec>& rows) const;
  void AddHooks(RegisterFile& regs);
  // The bits this part adds to an EECD read.
  uint32_t EecdBits() const;
  // A device reset: the alarms clear.
  void Reset();

 private:
  int CurrentTemperature(HookContext& ctx) const;
  void UpdateAlarms(HookContext& ctx);

  unsigned type_;       // the hardware-code MAC type of the device
  bool alarm_[3] = {};  // low, middle, high
};

}  // namespace sim::ambri
