// DovraE and DovraF: each port's indirect pair onto the side-band fabric's
// internal register spaces (DovraDevice::SidebandGet / SidebandSet), with
// the management interface select the firmware leaves and fuse group 0.
//
// Writing control 0x11144 (bits 31:28 the target, 15:0 the register)
// starts an access that reads busy (bit 31) for kSbBusyNs (SetBusyNs;
// sideband.busy_forever: never clears); a write to data 0x11148 before it
// completes makes it a write of that value, else it reads the register
// into data. Control then reads the register in bits 15:0 and, under the
// fault sideband.error (SidebandError(status, code)), the response status
// in bits 19:18 (nonzero: an error) and the error code in 27:20; the
// access then changes nothing, and status 0 clears the fault.
// NW_MNG_IF_SEL 0x11178 and FUSES0 0x11158 read the device's values by
// board (params nw_mng_if_sel, fuses0).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/models/model_part.h"

namespace sim {
class DovraDevice;
}

namespace sim::dovra {

inline constexpr uint32_t kSbCtrl = 0x11144;
inline constexpr uint32_t kSbData = 0x11148;
inline constexpr uint32_t kFuses0 = 0x11158;
inline constexpr uint32_t kNwMngIfSel = 0x11178;
inline constexpr uint64_t kSbBusyNs = 2'000;  // a side-band access

// sideband.error: every access completes with response status `status`
// (nonzero: an error) and error code `code`.
constexpr uint64_t SidebandError(uint8_t status, uint8_t code) {
  return (status & 3u) | uint64_t{code} << 8;
}

class SidebandPair final : public ModelPart {
 public:
  SidebandPair(DovraDevice& device, uint32_t fuses0, uint32_t nw_mng_if_sel)
      : device_(device), fuses0_(fuses0), nw_mng_if_sel_(nw_mng_if_sel) {}

  std::string_view Name() const override { return "sideband"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void AddFaults(FaultRegistry& faults) override;

  // The busy bit clears `ns` after the control write.
  void SetBusyNs(uint64_t ns) { busy_ns_ = ns; }
  // Accesses completed through the pair.
  uint32_t accesses() const { return accesses_; }

 private:
  // The access in flight completes once its time has passed.
  void Complete(HookContext& ctx);

  DovraDevice& device_;
  const uint32_t fuses0_, nw_mng_if_sel_;
  // Under the register file's lock.
  bool pending_ = false;
  bool data_written_ = false;
  uint32_t target_ = 0;
  uint32_t address_ = 0;
  uint64_t done_ns_ = 0;
  uint8_t error_status_ = 0;
  uint8_t error_code_ = 0;
  bool busy_forever_ = false;
  uint64_t busy_ns_ = kSbBusyNs;
  uint32_t accesses_ = 0;
};

}  // namespace sim::dovra
