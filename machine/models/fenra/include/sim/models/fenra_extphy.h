// The behaviour of the Fenra boards' external PHYs beyond a plain register
// file. The phy part (fenra_phy.h) keeps one register file per PHY address
// and asks this part first: a register this part owns is answered and kept
// here, every other one stays plain in the phy part's file.
//
// The Qelt PHY (the Qelt-PHY devices), registers d.r:
//   1.0x0002          reads 0x002B (read-only)
//   1.(0xAA + o)      BASE-R FEC ability of lane l (0-4), side s (0-1),
//                     o = 0x2000 l + 0x1000 s: bit 0 able, bit 1 error
//                     indication able; read-only, 0x3 unless SetFecAbility
//   31.0xF705         bit 5 triggers a measurement; bit 6 the alarm: set
//                     while the threshold is below the temperature (at a
//                     measurement and whenever either changes), cleared when
//                     read; the other bits read-write
//   31.0xF707         bits 0-7 the temperature + 75 (read-only: param
//                     `qelt_temperature`, SetTemperature), bits 8-15 the
//                     threshold + 75 (read-write, reset 0xAF: 100 degrees)
//   counter banks on devices 3 and 4 with base B (0x8100, 0x9010, 0xA010 +
//                     0x200 i, 0xB010 + 0x200 i for i 0-3): B the control
//                     (bits 0-15 read-write; counting while bit 0 is set and
//                     bit 1 clear; a write with bits 6 and 14 zeroes the
//                     bank's counters, on device 3 those of device 4's bank
//                     at B too, and bit 6 reads set at the next read, clear
//                     after it); three 48-bit counters at B + 0x11, B + 0x14
//                     and B + 0x17 (words r, r + 1, r + 2; read-only): a read
//                     of the low word latches the counter and clears it, the
//                     other two read the latched value. The counters of device 4 count the
//                     frames sent, those of device 3 the frames received
//                     (AddTraffic, called as frames flow).
// The Marrowdale PHY (the Marrowdale-PHY devices): 4.0xE812 reads 0x3310
// while a loopback is in force (the external one, 1.0xE400 bit 15, or the
// PHY loopback, 4.0xC444 bit 11), else 0; 7.0x0001 reads bits 2 and 5 (link
// and auto-negotiation complete) while the external loopback is in force.
// Both are read-only; 1.0xE400 and 4.0xC444 stay plain registers.
//
// Temperature alarm faults: extphy.alarm_never_set, extphy.alarm_kept_on_read
// (a read of 31.0xF705 leaves bit 6 set), extphy.alarm_kept_after_restore (a
// threshold write that lifts the threshold from below the temperature leaves
// the alarm set).
// Faults: extphy.stats_reset_stuck (bit 6 of a bank's control never
// clears), extphy.loopback_not_shown (the Marrowdale 4.0xE812 reads 0
// whatever is in force), extphy.refuse (value dev << 16 | reg, 0 off: the firmware's PHY
// register commands on that register are refused with return code 14).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "sim/models/fenra.h"

namespace sim::fenra {

class ExternalPhyControl {
 public:
  virtual ~ExternalPhyControl() = default;
  // The phy part's questions (under its lock; this part takes only its
  // own). plain(dev, reg) reads the phy part's own register of that PHY.
  using PlainRegister = std::function<uint16_t(uint8_t dev, uint16_t reg)>;
  virtual std::optional<uint16_t> Read(uint8_t phy_addr, uint8_t dev, uint16_t reg,
                                       const PlainRegister& plain) = 0;
  // True when the register is this part's (the value is taken here).
  virtual bool Write(uint8_t phy_addr, uint8_t dev, uint16_t reg, uint16_t value) = 0;
  // True when the firmware's PHY register command refuses the register.
  virtual bool Refuses(uint8_t dev, uint16_t reg) = 0;

  // Controls for tests and the frame path.
  virtual void SetTemperature(int8_t celsius) = 0;
  virtual void SetFecAbility(uint8_t lane, uint8_t side, uint16_t bits) = 0;
  virtual void AddTraffic(uint64_t tx_frames, uint64_t rx_frames) = 0;
  virtual bool IsQelt() const = 0;
};

// Null when the model has no external-PHY part.
ExternalPhyControl* FindExternalPhy(FenraDevice& device);
ExternalPhyControl& ExternalPhyOf(FenraDevice& device);

}  // namespace sim::fenra
