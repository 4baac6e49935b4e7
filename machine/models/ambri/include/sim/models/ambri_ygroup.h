// The registers of the AmbriY to AmbriAC model group that the other parts
// do not hold: a part of AmbriDevice, active only for the device IDs of
// that group.
//
// Behaviour:
//   EECD      bits 11-14 the part size (words = 1 << (field + 6), the field
//             of a 32,768-word part is 9; SetSizeField overrides it), bit 10
//             a large SPI part (more than 8 address bits)
//   EEE_LPI_CTRL (0x0E30), EEE_SETUP (0x0E34), EEE_ADVERTISE (0x0E38)
//             read-write
//   0x3500 (AmbriZ), 0x5ACC (AmbriAB, AmbriAC), 0x581C  read-write
#pragma once

#include <cstdint>
#include <vector>

#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim::ambri {

inline constexpr uint32_t kEeeLpiCtrl = 0x0E30;
inline constexpr uint32_t kEeeSetup = 0x0E34;
inline constexpr uint32_t kEeeAdvertise = 0x0E38;
inline constexpr uint32_t kModelCtrlAmbriZ = 0x3500;
inline constexpr uint32_t kModelCtrlAmbriAB = 0x5ACC;
inline constexpr uint32_t kCtrl581C = 0x581C;

class YGroupPart : public ModelPart {
 public:
  std::string_view Name() const override { return "ygroup"; }
  YGroupPart(uint16_t device_id, uint32_t nvm_words, uint32_t nvm_address_bits);

  // The device belongs to AmbriY to AmbriAC.
  bool active() const { return active_; }

  // Building the register file: the rows no earlier part holds.
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  // The bits this part adds to an EECD read.
  uint32_t EecdBits() const;

  // Test control: the EECD size field reads this value (0 to 15).
  void SetSizeField(uint32_t field) { size_field_ = field & 0xF; }

 private:
  bool active_ = false;
  uint32_t mac_type_ = 0;
  uint32_t size_field_ = 0;
  bool large_part_ = false;
};

}  // namespace sim::ambri
