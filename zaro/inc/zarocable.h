// What the families' cable-quality routines share: the fault report of a
// measured cable into CableQuality and the cable record. Pair statuses: 0
// no fault, 1 short, 2 open, 3 test error.
#pragma once

#include "zaroapi.h"
#include "zarodiag.h"

inline constexpr ZARO_STATUS ZARO_CABLE_DIAGNOSTIC_FAILURE = 0xC86B6010;

// The record when every pair is good: quality 9 and every field 0.
inline void _ZaroReportCableGood(u32* CableQuality, ZARO_CABLE_DETAILS* Details) {
  *CableQuality = 9;
  Details->CableStatus = 0;
  Details->FaultDistance = 0;
  Details->FaultCount = 0;
  for (u32 i = 0; i < 4; i++) {
    Details->Pair[i].PairStatus = 0;
    Details->Pair[i].PairDistance = 0;
  }
}

// The fault report over the four pairs, from the FaultDistance the caller
// set: each pair's entry is written; the nearest short or open (nearer than
// FaultDistance; on equal distance the earlier pair stays) sets
// FaultDistance, CableStatus and CableQuality 0, and every short or open is
// counted; a test error before any short or open is reported the same way
// and ends the scan with 0xC86B6010 (later pairs keep their entries).
// FaultCount is the count. Faults: the number of pairs counted.
inline ZARO_STATUS _ZaroReportCableFaults(const u32 Status[4], const u32 Distance[4],
                                          u32* CableQuality, ZARO_CABLE_DETAILS* Details,
                                          u32* Faults = nullptr) {
  u32 count = 0;
  bool seen = false;
  ZARO_STATUS result = 0;
  for (u32 p = 0; p < 4; p++) {
    const u32 s = Status[p];
    const u32 d = Distance[p];
    Details->Pair[p].PairDistance = d;
    Details->Pair[p].PairStatus = s;
    if (s == 1 || s == 2) {
      if (d < Details->FaultDistance) {
        Details->FaultDistance = d;
        Details->CableStatus = s;
        *CableQuality = 0;
      }
      count++;
      seen = true;
    } else if (s == 3 && !seen) {
      Details->FaultDistance = d;
      Details->CableStatus = 3;
      *CableQuality = 0;
      count++;
      result = ZARO_CABLE_DIAGNOSTIC_FAILURE;
      break;
    }
  }
  Details->FaultCount = count;
  if (Faults != nullptr) *Faults = count;
  return result;
}
