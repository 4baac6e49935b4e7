// The Aquantia copper PHY's cable diagnostic on the Fenra Aquantia-PHY
// devices (nalids::fenra::kAquantiaPhy). The phy part (fenra_phy.h) passes
// each external-PHY access of MDIO device 30 here first:
//   30.0xC470         bit 4 written 1 starts the diagnostic; the bit reads 1
//                     while it runs (the other bits stay plain)
//   30.0xC800         once a run is done: a 3-bit code per nibble, nibble k
//                     for pair 3 - k: 0 good, 4 short, 7 open, 6 a mismatch,
//                     1 a pair whose test failed
//   30.0xC801 + 2p    bits 15:8 the distance of pair p (A to D) in metres:
//                     the fault's, or the cable's length for a good pair
// Before the first run and while one runs, 0xC800 and the distances read
// as plain registers. A run takes 300 ms of virtual time.
// The port's cable is a sim::Cable (a healthy 3 m cable to a partner); its
// faults "cable.pairN_open", "cable.pairN_short", "cable.pairN_mismatch"
// (value: metres) script the cable the diagnostic measures. Faults of the
// diagnostic: cablediag.never_completes (the start bit never clears),
// cablediag.failing_pair (value pair + 1: that pair's test fails, code 1).
#pragma once

#include <cstdint>
#include <optional>

#include "sim/models/cable.h"
#include "sim/models/copper_tdr.h"
#include "sim/models/fenra.h"

namespace sim::fenra {

class CableDiagControl {
 public:
  virtual ~CableDiagControl() = default;
  // The phy part's questions (under its lock). stored: the plain register.
  virtual std::optional<uint16_t> Read(uint8_t dev, uint16_t reg, uint16_t stored) = 0;
  virtual void Written(uint8_t dev, uint16_t reg, uint16_t value) = 0;
  // For tests.
  virtual Cable& cable() = 0;
  virtual uint32_t runs() = 0;
};

// Null on a device without the Aquantia PHY.
CableDiagControl* FindCableDiag(FenraDevice& device);

}  // namespace sim::fenra
