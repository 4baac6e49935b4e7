// The firmware update authentication of AmbriAD and AmbriAF: a part of
// AmbriDevice.
//
// Behaviour:
//   FW_UPDATE (0x12108)  bit 29 reads 1 while the last authentication has
//             finished (1 at power-on: the previous update succeeded); a
//             write with bit 31 starts the authentication of the image in
//             the free area: bits 29 and 30 clear, and kAuthenticationNs
//             later bit 29 sets, with bit 30 when the image was rejected
//             (SetRejectImage). An accepted image runs: shadow-RAM word 0x10
//             (the firmware pointer) takes the free-area pointer of word
//             0x40, so the old firmware's place is the next free area.
//             SetNeverFinish: bit 29 never sets again.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/models/eeprom.h"
#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim::ambri {

inline constexpr uint32_t kFwUpdate = 0x12108;
inline constexpr uint32_t kFwUpdateStart = 1u << 31;
inline constexpr uint32_t kFwUpdateRejected = 1u << 30;
inline constexpr uint32_t kFwUpdateDone = 1u << 29;
inline constexpr uint64_t kAuthenticationNs = 600'000'000;  // 0.6 s

class FirmwareUpdatePart : public ModelPart {
 public:
  std::string_view Name() const override { return "fw_update"; }
  void AddFaults(FaultRegistry& faults) override;
  FirmwareUpdatePart(uint16_t device_id, Eeprom& nvm);
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;

  uint32_t authentications() const { return authentications_; }

 private:
  // Faults (named in AddFaults).
  void SetRejectImage(bool on) { reject_ = on; }
  void SetNeverFinish(bool on) { never_finish_ = on; }

  bool active_;
  Eeprom& nvm_;
  bool reject_ = false;
  bool never_finish_ = false;
  uint32_t authentications_ = 0;
};

}  // namespace sim::ambri
