// The cable tests of the Dovra copper PHYs, measuring the port's cable
// (sim/models/cable.h) with the shared reflectometer state
// (sim/models/copper_tdr.h):
//   TN PHY, MDIO device 30: register 0 bit 12 starts the TDR and reads 1
//   while it runs; then registers 18 to 21 hold the lengths of pairs A to D
//   in tenths of metres (the fault's distance, or the cable's length) and
//   register 17 a 4-bit code per pair (pair A in bits 3:0): 0 good, 2 open,
//   3 short (a mismatch reads good).
//   Aquantia and the other copper PHYs, device 30: register 0xC470 bit 4
//   starts the diagnostic and reads 1 while it runs; register 0xC800 holds
//   a 3-bit code per nibble, nibble k for pair 3 - k (pair D first, as the
//   diagnostic's distances run): 0 good, 4 short, 7 open, 6 a mismatch,
//   1 a pair whose test failed; registers 0xC801 + 2 p bits 15:8 the
//   distance of pair p (A to D) in metres.
// Each test finishes test_ns after its start; a PHY reset ends it. Faults
// are CopperTdr's (set by tests).
#pragma once

#include "sim/models/copper_tdr.h"

namespace sim::dovra {

using sim::CopperTdr;

}  // namespace sim::dovra
