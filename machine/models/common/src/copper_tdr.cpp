/*
 * Runs a simulated cable test: Start asks the cable for each pair's echo, stores codes and lengths
 * at once, and sets done_ns to the time the test ends. The tn flag picks one of two result
 * layouts.
 */
#include "sim/models/copper_tdr.h"

#include <algorithm>

namespace sim {

void CopperTdr::Start(uint64_t now_ns, const Cable* cable, bool tn) {
  const uint32_t run = runs++;
  busy = true;
  // run is the count before this start, so with failed_runs at 2, runs 0 and 1 stick.
  stuck = never_completes || run < failed_runs;
  done_ns = now_ns + test_ns;
  codes = 0;
  for (int p = 0; p < 4; p++) {
    const CableEcho echo = cable != nullptr ? cable->Echo(p) : CableEcho{PairFault::kGood, 0};
    const uint32_t metres = std::min<uint32_t>(echo.metres, tn ? 6553 : 255);
    uint16_t code = 0;
    uint32_t distance = echo.kind == PairFault::kGood && cable != nullptr ? cable->LengthMetres()
                                                                          : metres;
    if (tn) {
      if (echo.kind == PairFault::kOpen) code = 2;
      if (echo.kind == PairFault::kShort) code = 3;
      if (p == failing_pair) {
        code = 2;
        distance = 0;
      }
      codes = static_cast<uint16_t>(codes | code << (4 * p));
      // Stored in tenths of a metre; 6553 * 10 = 65530 still fits 16 bits.
      lengths[p] = static_cast<uint16_t>(std::min<uint32_t>(distance, 6553) * 10);
    } else {
      if (echo.kind == PairFault::kOpen) code = 7;
      if (echo.kind == PairFault::kShort) code = 4;
      if (echo.kind == PairFault::kMismatch) code = 6;
      if (p == failing_pair) code = 1;
      // Pair 0 takes the top nibble here and the bottom one above: an open on it alone gives
      // 0x7000, against 0x0002.
      codes = static_cast<uint16_t>(codes | code << (4 * (3 - p)));
      lengths[p] = static_cast<uint16_t>(std::min<uint32_t>(distance, 255));
    }
  }
}

}  // namespace sim
