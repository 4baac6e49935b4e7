// The cable test state of a copper PHY with a time-domain reflectometer,
// shared by the families' PHY models that carry the TN PHY's or the
// Aquantia PHY's diagnostic: a run measures the port's cable (cable.h) and
// keeps, per pair, a result code and a distance in the PHY's own format.
//   TN PHY: a 4-bit code per pair (pair A in bits 3:0): 0 good, 2 open,
//   3 short (a mismatch reads good); lengths in tenths of metres.
//   Aquantia PHY: a 3-bit code per nibble, nibble k for pair 3 - k (pair D
//   first): 0 good, 4 short, 7 open, 6 a mismatch, 1 a pair whose test
//   failed; lengths in metres (at most 255).
// A good pair's length is the cable's length. Each run finishes test_ns
// after its start. Faults (set by tests): never_completes (busy for good),
// failed_runs (that many first runs stay busy until the next start),
// failing_pair (0 to 3: that pair's test fails; the TN PHY reports it open
// at 0 m).
#pragma once

#include <cstdint>

#include "sim/models/cable.h"

namespace sim {

struct CopperTdr {
  uint64_t test_ns = 2'000'000'000;
  bool never_completes = false;
  uint32_t failed_runs = 0;
  int failing_pair = -1;

  // State of the last run.
  uint32_t runs = 0;
  bool busy = false;
  bool stuck = false;  // this run never ends
  uint64_t done_ns = 0;
  uint16_t codes = 0;
  uint16_t lengths[4] = {};

  // cable null: every pair good at 0 m.
  void Start(uint64_t now_ns, const Cable* cable, bool tn);
  bool Busy(uint64_t now_ns) const { return busy && (stuck || now_ns < done_ns); }
};

}  // namespace sim
