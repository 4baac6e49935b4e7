// The mPHY of the AmbriAC model group: the platform-side serial PHY behind
// a window of two MAC registers.
//
// MPHY_ADDR_CTRL (0x0024, shared with the SerDes control of the other
// groups): bits 15-0 the mPHY register address, bit 16 busy (reads 0 while
// the mPHY is ready), bit 29 the function override of the access, bit 30
// ENA_ACCESS, bit 31 DIS_ACCESS. A write with bit 30 opens the window, a
// write with bit 31 alone closes it; the register reads back the address,
// the override and the window's state (bit 30 open, bit 31 closed; closed
// at power-on).
// MPHY_DATA (0x0E10): while the window is open, a read presents the mPHY
// register at the address and a write stores it; while it is closed reads
// give 0 and writes are dropped.
// The mPHY registers are 32-bit and read back as written (0 after power-on;
// a device reset keeps them). Register 0x0004 bits 21-22 both set is the
// mPHY's near-end loopback: the MAC's frames come back as received frames.
// Fault: never ready (busy stays set).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim::ambri {

inline constexpr uint32_t kMphyAddrCtrl = 0x0024;
inline constexpr uint32_t kMphyData = 0x0E10;
inline constexpr uint32_t kMphyBusy = 1u << 16;
inline constexpr uint32_t kMphyOverride = 1u << 29;
inline constexpr uint32_t kMphyEnableAccess = 1u << 30;
inline constexpr uint32_t kMphyDisableAccess = 1u << 31;
inline constexpr uint16_t kMphyLoopbackRegister = 0x0004;
inline constexpr uint32_t kMphyLoopbackBits = 0x3u << 21;

class MphyPart : public ModelPart {
 public:
  std::string_view Name() const override { return "mphy"; }
  void AddFaults(FaultRegistry& faults) override;
  explicit MphyPart(uint16_t device_id);

  // Whether the device has the mPHY (the AmbriAC group).
  bool present() const { return present_; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  // Installs the window's hooks (after the parts that share 0x0024).
  void Attach(RegisterFile& regs) override;

  // The device side, for tests and the frame routing.
  uint32_t Get(uint16_t address);
  void Set(uint16_t address, uint32_t value);
  bool Loopback();

 private:
  // Faults (named in AddFaults).
  void SetNeverReady(bool on);

  bool present_;
  std::mutex mu_;
  bool open_ = false;
  bool never_ready_ = false;
  std::map<uint16_t, uint32_t> regs_;
};

}  // namespace sim::ambri
