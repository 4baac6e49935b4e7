// Cable quality and TDR on the Ambri family's copper PHYs: the Marvell-made
// PHYs (m88 plain and paged, 88EC022, AmbriPhyD), the Dornick kinds (the
// LSI-made group with AmbriPhyG's indirect test, the Atheros-made
// AmbriPhyB), the orla 10/100 PHY (also installed by the Bexo test set),
// and the TDR test routines over them.
#include <cstring>

#include "ambri_d.h"
#include "ambri_d_cable.h"
#include "ambri_d_calvane.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kDebug = ZARO_AMBRI_DEBUG;

// ---- Register access with the routines' convention: a failed read leaves
// the variable as it was ----

void ReadPhy(NAL_ADAPTER_HANDLE h, u32 reg, u16* value) {
  NalReadPhyRegister16(h, reg, value);
}
void WritePhy(NAL_ADAPTER_HANDLE h, u32 reg, u16 value) {
  NalWritePhyRegister16(h, reg, value);
}
void ReadPaged(NAL_ADAPTER_HANDLE h, u32 page, u32 reg, u16* value) {
  NalReadPhyRegister16Ex(h, page, reg, value);
}
void WritePaged(NAL_ADAPTER_HANDLE h, u32 page, u32 reg, u16 value) {
  NalWritePhyRegister16Ex(h, page, reg, value);
}

// PHY reset: register 0 bit 15.
void ResetPhy(NAL_ADAPTER_HANDLE h) {
  u16 control = 0;
  ReadPhy(h, 0, &control);
  WritePhy(h, 0, static_cast<u16>(control | 0x8000));
}

void PrintTdrTiming(u32 polls, u64 start) {
  const u64 delta = NalGetTimeStamp() - start;
  NalDebugPrint(kDebug, "TDR time was: 3000 + (%d * 100) milliseconds.\n", static_cast<int>(polls));
  NalDebugPrint(kDebug, "TDR delta timestamps: 0x%08X'%08X\n", static_cast<u32>(delta),
                static_cast<u32>(delta >> 32));
}

// The m88-format verdict over four result words: TRUE when every pair's
// status bits 14:13 are 0.
BOOLEAN M88AllGood(const u32 results[4]) {
  BOOLEAN good = TRUE;
  for (u32 pair = 0; pair < 4; ++pair) {
    NalDebugPrint(kDebug, "TDR test results - %08X\n", results[pair]);
    if (results[pair] & ZARO_M88_TDR_STATUS_MASK) good = FALSE;
  }
  if (!good) NalDebugPrint(kDebug, "TDR results indicate bad CAT-5 cable\n");
  return good;
}

// A test that did not complete marks every pair test-failed, so that no
// caller reads the zeroed words as four good pairs.
void MarkNotCompleted(u32 results[4]) {
  for (u32 pair = 0; pair < 4; ++pair) results[pair] = ZARO_M88_TDR_STATUS_MASK;
}

// The good report shared by the Marvell routines.
void ReportAllGood(u32* CableQuality, ZARO_CABLE_DETAILS* Details) {
  NalDebugPrint(kDebug, "Final Result: Channel Good\n");
  *CableQuality = 9;
  std::memset(Details, 0, sizeof(*Details));
}

// The per-pair status of the m88 and AmbriPhyD result format.
u32 M88PairStatus(u32 word) {
  return (word & ZARO_M88_TDR_STATUS_MASK) >> 13;
}

// The 88EC022 result format: bits 3:0 zero for a good pair, else bit 15
// open, clear short.
u32 Ec022PairStatus(u32 word) {
  if ((word & 0xF) == 0) return ZARO_CABLE_NO_FAULT;
  return (word & 0x8000) ? ZARO_CABLE_OPEN : ZARO_CABLE_SHORT;
}

// The frame of the 88EC022 and AmbriPhyD routines: FALSE from the driver
// is a failure with the record untouched apart from FaultDistance.
ZARO_STATUS RunCompletingDriver(ADAPTER_NODE* Node, u32* CableQuality, ZARO_CABLE_DETAILS* Details,
                                BOOLEAN (*Driver)(ADAPTER_NODE*, u32*, u8*),
                                u32 (*PairStatus)(u32), double Offset) {
  Details->FaultDistance = 300;
  u32 results[4] = {};
  u8 all_good = FALSE;
  if (!Driver(Node, results, &all_good)) return ZARO_CABLE_DIAGNOSTIC_FAILED;
  if (all_good) {
    ReportAllGood(CableQuality, Details);
    return NAL_SUCCESS;
  }
  u32 status[4];
  u32 distance[4];
  for (u32 pair = 0; pair < 4; ++pair) {
    status[pair] = PairStatus(results[pair]);
    distance[pair] = _ZaroCableDistanceFromRaw(results[pair] & 0xFF, Offset);
  }
  return _ZaroReportNearestCableFault(CableQuality, Details, status, distance);
}

BOOLEAN RunPhyDDriver(ADAPTER_NODE* Node, u32* Results, u8* AllGood) {
  return _ZaroAmbriPhyDRunTdr(Node, Results, AllGood);
}
BOOLEAN RunEc022Driver(ADAPTER_NODE* Node, u32* Results, u8* AllGood) {
  return _ZaroAmbri88EC022RunTdr(Node, Results, AllGood);
}

// The Dornick report (LSI and Atheros): good first; unless all-good, each
// counted status replaces the fault (the last counted pair wins, with no
// distance comparison); Open clears the quality, Lesser counts a lesser
// fault that grades the quality 7 - n when no open was seen.
void ReportDornick(u32* CableQuality, ZARO_CABLE_DETAILS* Details, const u32 status[4],
                   const u32 distance[4], u8 all_good, u32 Open, u32 Lesser) {
  *CableQuality = 9;
  std::memset(Details, 0, sizeof(*Details));
  if (all_good) return;
  u32 lesser = 0;
  for (u32 pair = 0; pair < 4; ++pair) {
    Details->Pair[pair].PairStatus = status[pair];
    if (status[pair] != Open && status[pair] != Lesser) continue;
    Details->CableStatus = status[pair];
    Details->FaultDistance = distance[pair];
    Details->FaultCount++;
    if (status[pair] == Open)
      *CableQuality = 0;
    else
      lesser++;
  }
  if (*CableQuality == 9 && lesser > 0) *CableQuality = 7 - lesser;
}

// Polls Reg up to 10000 times, 1 ms apart, until (value & Mask) == Want;
// the index of the matching read, or 10000 when none matched. Value keeps
// the last value read.
u32 PollDornick(NAL_ADAPTER_HANDLE h, u32 reg, u16 mask, u16 want, u16* value) {
  u32 attempt = 0;
  for (; attempt < 10000; ++attempt) {
    ReadPhy(h, reg, value);
    if ((*value & mask) == want) break;
    NalDelayMilliseconds(1);
  }
  return attempt;
}

// Bounded copy and append into the caller's result text.
void TextCopy(char* text, const char* source) {
  NalStringCopySafe(text, ZARO_TDR_TEXT_SIZE, source, ZARO_TDR_TEXT_SIZE);
}
// The append keeps what fits: the bounded append refuses a source longer
// than the room left, so it is given only that much.
void TextAppend(char* text, const char* source) {
  const size_t used = strnlen(text, ZARO_TDR_TEXT_SIZE - 1);
  const u32 room = static_cast<u32>(ZARO_TDR_TEXT_SIZE - 1 - used);
  if (room > 0) NalStringConcatenateSafe(text, ZARO_TDR_TEXT_SIZE, source, room);
}

}  // namespace

// ---- Shared conventions ----

u32 _ZaroCableDistanceFromRaw(u32 Raw, double Offset) {
  const double metres = 0.8018 * static_cast<double>(Raw & 0xFF) - Offset;
  return metres < 0 ? 0 : static_cast<u32>(metres);
}

ZARO_STATUS _ZaroReportNearestCableFault(u32* CableQuality, ZARO_CABLE_DETAILS* Details,
                                         const u32 Status[4], const u32 Distance[4]) {
  Details->FaultDistance = 300;
  return _ZaroReportCableFaults(Status, Distance, CableQuality, Details);
}

// ---- Marvell PHYs ----

BOOLEAN _ZaroM88RunTdr(ADAPTER_NODE* Node, u32 Results[4]) {
  NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
  for (u32 pair = 0; pair < 4; ++pair) Results[pair] = 0;
  WritePhy(h, 29, 0x1E);
  NalDelayMilliseconds(10);
  for (u16 value : {0xCC00, 0xC800, 0xC400, 0xC000, 0xC100}) {
    WritePhy(h, 30, value);
    NalDelayMilliseconds(10);
  }
  WritePhy(h, 22, 0);
  NalDelayMilliseconds(10);
  WritePhy(h, 28, 0x8000);
  const u64 start = NalGetTimeStamp();
  NalDelayMilliseconds(3000);
  u16 value = 0x8000;
  u32 polls = 0;
  bool completed = false;
  for (; polls < 70; ++polls) {
    ReadPhy(h, 28, &value);
    if (!(value & 0x8000)) {
      completed = true;
      break;
    }
    NalDelayMilliseconds(100);
  }
  PrintTdrTiming(polls, start);
  BOOLEAN good = FALSE;
  if (completed) {
    for (u32 pair = 0; pair < 4; ++pair) {
      WritePhy(h, 22, static_cast<u16>(pair));
      NalDelayMilliseconds(20);
      u16 word = 0;
      ReadPhy(h, 28, &word);
      Results[pair] = word;
    }
    good = M88AllGood(Results);
  } else {
    NalDebugPrint(kDebug, "TDR function did not complete in 10 sec.\n");
    MarkNotCompleted(Results);
  }
  // Page 0 again (the reads selected each pair's page), then the reset.
  WritePhy(h, 22, 0);
  ResetPhy(h);
  return good;
}

BOOLEAN _ZaroM88RunTdrPaged(ADAPTER_NODE* Node, u32 Results[4]) {
  NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
  for (u32 pair = 0; pair < 4; ++pair) Results[pair] = 0;
  const u32 saved_power = _ZaroAmbriReadRegister(Node, ZARO_AMBRI_PHY_POWER_MANAGEMENT);
  _ZaroAmbriWriteRegister(Node, ZARO_AMBRI_PHY_POWER_MANAGEMENT, saved_power & ~1u);
  u16 value = 0;
  ReadPaged(h, 7, 21, &value);
  WritePaged(h, 7, 21, static_cast<u16>(value | 0x8400));
  NalDelayMilliseconds(10);
  const u64 start = NalGetTimeStamp();
  NalDelayMilliseconds(3000);
  u32 polls = 0;
  bool completed = false;
  for (; polls < 70; ++polls) {
    ReadPaged(h, 7, 21, &value);
    if (!(value & 0x0800)) {
      completed = true;
      break;
    }
    NalDelayMilliseconds(100);
  }
  PrintTdrTiming(polls, start);
  BOOLEAN good = FALSE;
  if (completed) {
    u16 codes = 0;
    ReadPaged(h, 7, 20, &codes);
    for (u32 pair = 0; pair < 4; ++pair) {
      u16 word = 0;
      ReadPaged(h, 7, 16 + pair, &word);
      const u32 code = (codes >> (4 * pair)) & 0xF;
      Results[pair] = word;
      if (code == 1) continue;
      if (code == 2) {
        Results[pair] |= 0x4000;
      } else if (code == 3 || code == 4) {
        Results[pair] |= 0x2000;
      } else {
        Results[pair] |= 0x6000;
        NalDebugPrint(kDebug, "Pair #%d is invalid, busy or wrong TDR codewas returned: 0x%04X\n",
                      static_cast<int>(pair), code);
      }
    }
    good = M88AllGood(Results);
  } else {
    NalDebugPrint(kDebug, "TDR function did not complete in 10 sec.\n");
    MarkNotCompleted(Results);
  }
  ResetPhy(h);
  _ZaroAmbriWriteRegister(Node, ZARO_AMBRI_PHY_POWER_MANAGEMENT, saved_power);
  return good;
}

BOOLEAN _ZaroAmbriPhyDRunTdr(ADAPTER_NODE* Node, u32 Results[4], u8* AllGood) {
  NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
  *AllGood = FALSE;
  NalResetAdapter(h);
  NalDebugPrint(kDebug, "Reset the adapter..\n");
  ResetPhy(h);
  NalDelayMilliseconds(1000);
  for (u32 pair = 0; pair < 4; ++pair) Results[pair] = 0;
  WritePhy(h, 0xB0, 0x8000);
  NalDelayMilliseconds(10);
  NalDelayMilliseconds(4000);
  u16 value = 0x8000;
  bool completed = false;
  for (u32 polls = 0; polls < 130; ++polls) {
    ReadPhy(h, 0xB0, &value);
    if (!(value & 0x8000)) {
      completed = true;
      break;
    }
    NalDelayMilliseconds(100);
  }
  if (completed) {
    for (u32 pair = 0; pair < 4; ++pair) {
      u16 word = 0;
      ReadPhy(h, 0xB0 + pair, &word);
      Results[pair] = word;
    }
    *AllGood = M88AllGood(Results);
  } else {
    NalDebugPrint(kDebug, "TDR function did not complete in 20 sec.\n");
  }
  ResetPhy(h);
  return completed ? TRUE : FALSE;
}

BOOLEAN _ZaroAmbri88EC022RunTdr(ADAPTER_NODE* Node, u32 Results[4], u8* AllGood) {
  NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
  *AllGood = FALSE;
  NalResetAdapter(h);
  NalDebugPrint(kDebug, "Reset the adapter..\n");
  ResetPhy(h);
  NalDelayMilliseconds(1000);
  for (u32 pair = 0; pair < 4; ++pair) Results[pair] = 0;
  u16 value = 0;
  ReadPaged(h, 5, 28, &value);
  WritePaged(h, 5, 28, static_cast<u16>(value | 0x80));
  WritePaged(h, 5, 23, 0x8000);
  NalDelayMilliseconds(4000);
  value = 0x8000;
  bool completed = false;
  for (u32 polls = 0; polls < 130; ++polls) {
    ReadPaged(h, 5, 23, &value);
    if (!(value & 0x8000)) {
      completed = true;
      break;
    }
    NalDelayMilliseconds(100);
  }
  if (completed) {
    ReadPaged(h, 5, 23, &value);
    if (!(value & 0x4000)) {
      NalDebugPrint(kDebug, "PHY says TDR data is not valid.\n");
      completed = false;
    } else {
      NalDebugPrint(kDebug, "PHY says TDR data is valid.\n");
    }
  }
  if (completed) {
    BOOLEAN good = TRUE;
    for (u32 pair = 0; pair < 4; ++pair) {
      u16 word = 0;
      ReadPaged(h, 5, 16 + pair, &word);
      Results[pair] = word;
      NalDebugPrint(kDebug, "TDR test results - %08X\n", Results[pair]);
      if (word & 0x7FFF) good = FALSE;
    }
    if (!good) NalDebugPrint(kDebug, "TDR results indicate bad CAT-5 cable\n");
    *AllGood = good;
  } else {
    NalDebugPrint(kDebug, "TDR function did not complete in 20 sec.\n");
  }
  ResetPhy(h);
  return completed ? TRUE : FALSE;
}

ZARO_STATUS _ZaroM88GetCableQuality(ADAPTER_NODE* Node, u32* CableQuality,
                                    ZARO_CABLE_DETAILS* Details) {
  if (Node == nullptr || CableQuality == nullptr || Details == nullptr) return 1;
  NalDebugPrint(kDebug, "... In _ZaroM88GetCableQuality\n");
  Details->FaultDistance = 300;
  u32 results[4] = {};
  const BOOLEAN good = NalGetMacType(Node->AdapterHandle) < 67 ? _ZaroM88RunTdr(Node, results)
                                                               : _ZaroM88RunTdrPaged(Node, results);
  if (good) {
    ReportAllGood(CableQuality, Details);
    return NAL_SUCCESS;
  }
  u32 status[4];
  u32 distance[4];
  for (u32 pair = 0; pair < 4; ++pair) {
    status[pair] = M88PairStatus(results[pair]);
    distance[pair] = _ZaroCableDistanceFromRaw(results[pair], ZARO_M88_DISTANCE_OFFSET);
  }
  return _ZaroReportNearestCableFault(CableQuality, Details, status, distance);
}

ZARO_STATUS _ZaroAmbri88EC022GetCableQuality(ADAPTER_NODE* Node, u32* CableQuality,
                                             ZARO_CABLE_DETAILS* Details) {
  if (Node == nullptr || CableQuality == nullptr || Details == nullptr) return 1;
  NalDebugPrint(kDebug, "... In _ZaroAmbri88EC022GetCableQuality\n");
  return RunCompletingDriver(Node, CableQuality, Details, RunEc022Driver, Ec022PairStatus,
                             ZARO_88EC022_DISTANCE_OFFSET);
}

ZARO_STATUS _ZaroAmbriPhyDGetCableQuality(ADAPTER_NODE* Node, u32* CableQuality,
                                          ZARO_CABLE_DETAILS* Details) {
  if (Node == nullptr || CableQuality == nullptr || Details == nullptr) return 1;
  NalDebugPrint(kDebug, "... In _ZaroAmbri88EC022GetCableQuality\n");
  const bool own_test = NalGetMacType(Node->AdapterHandle) == 40;
  return RunCompletingDriver(Node, CableQuality, Details,
                             own_test ? RunPhyDDriver : RunEc022Driver, M88PairStatus,
                             ZARO_M88_DISTANCE_OFFSET);
}

// ---- Dornick PHYs ----

BOOLEAN _ZaroDnLsiPerformTdrCheck(ADAPTER_NODE* Node, u32 Status[4], u32 Distance[4],
                                  u8* AllGood) {
  NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
  NalResetAdapter(h);
  *AllGood = FALSE;
  u16 value = 0;
  ReadPhy(h, 23, &value);
  WritePhy(h, 23, static_cast<u16>(value & 0x9FFF));
  ReadPhy(h, 18, &value);
  WritePhy(h, 18, static_cast<u16>(value | 0x0004));
  const u32 standby = PollDornick(h, 26, 0x8000, 0x8000, &value);
  if (standby < 10000)
    NalDebugPrint(kDebug, "Standby entered on attempt %d\n", static_cast<int>(standby));
  ReadPhy(h, 30, &value);
  WritePhy(h, 30, static_cast<u16>(value | 0xC000));
  const u32 polls = PollDornick(h, 30, 0x8000, 0, &value);
  BOOLEAN result = FALSE;
  if (!(value & 0x4000)) {
    NalDebugPrint(kDebug,
                  "The TDR test results were invalid, delaying 1 seconds for link to stabilize "
                  "at the link partner\n");
    NalDelayMilliseconds(1000);
  } else if (polls >= 10000) {
    NalDebugPrint(kDebug, "The TDR test did not complete\n");
  } else {
    result = TRUE;
    for (u32 pair = 0; pair < 4; ++pair) Status[pair] = 0;
    *AllGood = TRUE;
    for (u32 pass = 1; pass <= 4; ++pass) {
      u16 reading = 0;
      ReadPhy(h, 31, &reading);
      const u32 pair = reading & 0x3;
      const u32 metres = (reading >> 2) & 0xFF;
      Distance[pair] = metres;
      NalDebugPrint(kDebug, "Analysis pass %d of 4, looking at pair %d\n", static_cast<int>(pass),
                    static_cast<int>(pair));
      switch (reading >> 14) {
        case 2:
          NalDebugPrint(kDebug, "Analysis pair is open/short at %d meters\n",
                        static_cast<int>(metres));
          Status[pair] = ZARO_CABLE_OPEN;
          *AllGood = FALSE;
          break;
        case 1:
          NalDebugPrint(kDebug, "Analysis pair is mismatched at %d meters\n",
                        static_cast<int>(metres));
          Status[pair] = ZARO_CABLE_MISMATCH;
          *AllGood = FALSE;
          break;
        case 3:
          NalDebugPrint(kDebug, "Analysis says test was invalid\n");
          result = FALSE;
          break;
        default:
          NalDebugPrint(kDebug, "Analysis pair is good\n");
          Status[pair] = ZARO_CABLE_NO_FAULT;
          break;
      }
    }
  }
  NalResetAdapter(h);
  return result;
}

BOOLEAN _ZaroAmbriTPerformTdrCheck(ADAPTER_NODE* Node, u32 Status[4], u32 Distance[4],
                                   u8* AllGood) {
  NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
  NalResetAdapter(h);
  *AllGood = FALSE;
  BOOLEAN result = FALSE;
  u16 value = 0;
  ReadPhy(h, 23, &value);
  WritePhy(h, 23, static_cast<u16>(value & 0xDFFF));
  ReadPhy(h, 18, &value);
  WritePhy(h, 18, static_cast<u16>(value | 0x0004));
  if (PollDornick(h, 26, 0x8000, 0x8000, &value) >= 10000) {
    NalDebugPrint(kDebug, "PHY can not enter standby mode.\n");
    NalResetAdapter(h);
    return FALSE;
  }
  WritePhy(h, 16, 0xBA1B);
  ReadPhy(h, 17, &value);
  WritePhy(h, 17, static_cast<u16>(value | 0x8400));
  if (PollDornick(h, 17, 0x0800, 0, &value) >= 10000) {
    NalDebugPrint(kDebug, "The TDR test did not complete\n");
    NalResetAdapter(h);
    return FALSE;
  }
  result = TRUE;
  for (u32 pair = 0; pair < 4; ++pair) Status[pair] = 0;
  *AllGood = TRUE;
  u16 codes = 0;
  WritePhy(h, 16, 0xBA1C);
  ReadPhy(h, 17, &codes);
  for (u32 pair = 0; pair < 4; ++pair) {
    u16 metres = 0;
    WritePhy(h, 16, static_cast<u16>(0xBA1D + pair));
    ReadPhy(h, 17, &metres);
    Distance[pair] = metres;
    const int p = static_cast<int>(pair);
    switch ((codes >> (4 * pair)) & 0xF) {
      case 0:
        NalDebugPrint(kDebug, "Analysis pair (%d) is invalid\n", p);
        Status[pair] = ZARO_CABLE_TEST_ERROR;
        result = FALSE;
        break;
      case 1:
        NalDebugPrint(kDebug, "Analysis pair (%d) is well terminated\n", p);
        Status[pair] = ZARO_CABLE_NO_FAULT;
        break;
      case 2:
        NalDebugPrint(kDebug, "Analysis pair (%d) is open at %d meters\n", p, metres);
        Status[pair] = ZARO_CABLE_OPEN;
        *AllGood = FALSE;
        break;
      case 3:
      case 4:
        NalDebugPrint(kDebug, "Analysis pair (%d) is short at %d meters\n", p, metres);
        Status[pair] = ZARO_CABLE_SHORT;
        *AllGood = FALSE;
        break;
      case 9:
        NalDebugPrint(kDebug, "Analysis pair (%d) is busy\n", p);
        Status[pair] = ZARO_CABLE_TEST_ERROR;
        break;
      default:
        break;
    }
  }
  NalResetAdapter(h);
  return result;
}

BOOLEAN _ZaroDnAthPerformTdrCheck(ADAPTER_NODE* Node, u32 Status[4], u32 Distance[4],
                                  u8* AllGood) {
  NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
  NalResetAdapter(h);
  *AllGood = FALSE;
  BOOLEAN result = FALSE;
  bool every_pair = true;
  bool fault = false;
  for (u32 pair = 0; pair < 4; ++pair) {
    bool valid = false;
    for (u32 attempt = 0; attempt < 3 && !valid; ++attempt) {
      const u16 control = static_cast<u16>(pair << 8 | 1);
      WritePhy(h, 22, control);
      NalDebugPrint(kDebug, "Control register %d\n", control);
      u16 value = 0;
      if (PollDornick(h, 22, 0x0001, 0, &value) >= 10000) {
        NalDebugPrint(kDebug, "The TDR test did not complete, will try again\n");
        continue;
      }
      u16 reading = 0;
      ReadPhy(h, 28, &reading);
      NalDebugPrint(kDebug, "Status register %d\n", reading);
      const u32 kind = (reading >> 8) & 0x3;
      if (kind == 3) {
        NalDebugPrint(kDebug,
                      "The TDR test results were invalid, delaying 10 seconds for link to "
                      "stabilize at the link partner\n");
        result = FALSE;
        NalDelayMilliseconds(10000);
        continue;
      }
      valid = true;
      result = TRUE;
      Status[pair] = ZARO_CABLE_NO_FAULT;
      NalDebugPrint(kDebug, "Analysis pass %d of 3, looking at pair %d\n",
                    static_cast<int>(attempt), static_cast<int>(pair + 1));
      Distance[pair] = reading & 0xFF;
      if (kind == 2) {
        NalDebugPrint(kDebug, "Analysis pair is open at %d meters\n", reading & 0xFF);
        Status[pair] = ZARO_CABLE_OPEN;
        fault = true;
      } else if (kind == 1) {
        NalDebugPrint(kDebug, "Analysis pair is short at %d meters\n", reading & 0xFF);
        Status[pair] = ZARO_CABLE_SHORT;
        fault = true;
      } else {
        NalDebugPrint(kDebug, "Analysis pair is good\n");
      }
      NalDebugPrint(kDebug, "Test completed for pair %d\n", static_cast<int>(pair + 1));
    }
    if (!valid) {
      NalDebugPrint(kDebug, "The TDR test didnot succeed for pair %d\n", static_cast<int>(pair));
      result = FALSE;
      every_pair = false;
      break;
    }
  }
  *AllGood = every_pair && !fault ? TRUE : FALSE;
  NalResetAdapter(h);
  return result;
}

ZARO_STATUS _ZaroDnLsiGetCableQuality(ADAPTER_NODE* Node, u32* CableQuality,
                                      ZARO_CABLE_DETAILS* Details) {
  if (Node == nullptr || CableQuality == nullptr || Details == nullptr) return 1;
  NalDebugPrint(kDebug, "... In _ZaroDnLsiGetCableQuality\n");
  u32 status[4] = {};
  u32 distance[4] = {};
  u8 all_good = FALSE;
  const bool indirect = _ZaroAmbriPhyType(Node) == ambr_phy_AmbriPhyG;
  BOOLEAN valid = FALSE;
  for (u32 attempt = 0; attempt < 3 && !valid; ++attempt) {
    valid = indirect ? _ZaroAmbriTPerformTdrCheck(Node, status, distance, &all_good)
                     : _ZaroDnLsiPerformTdrCheck(Node, status, distance, &all_good);
    if (!valid) NalDelayMilliseconds(1500);
  }
  ZARO_STATUS result = NAL_SUCCESS;
  if (!valid) {
    result = ZARO_CABLE_DIAGNOSTIC_FAILED;
    NalDebugPrint(kDebug, "_ZaroDnLsiPerformTdrCheck did not get a valid cable status\n");
  }
  ReportDornick(CableQuality, Details, status, distance, all_good, ZARO_CABLE_OPEN,
                ZARO_CABLE_MISMATCH);
  return result;
}

ZARO_STATUS _ZaroDnAthGetCableQuality(ADAPTER_NODE* Node, u32* CableQuality,
                                      ZARO_CABLE_DETAILS* Details) {
  if (Node == nullptr || CableQuality == nullptr || Details == nullptr) return 1;
  NalDebugPrint(kDebug, "... In _ZaroDnAthGetCableQuality\n");
  u32 status[4] = {};
  u32 distance[4] = {};
  u8 all_good = FALSE;
  BOOLEAN valid = FALSE;
  for (u32 attempt = 0; attempt < 3 && !valid; ++attempt)
    valid = _ZaroDnAthPerformTdrCheck(Node, status, distance, &all_good);
  ZARO_STATUS result = NAL_SUCCESS;
  if (!valid) {
    result = ZARO_CABLE_DIAGNOSTIC_FAILED;
    NalDebugPrint(kDebug, "_ZaroDnLsiPerformTdrCheck did not get a valid cable status\n");
  }
  ReportDornick(CableQuality, Details, status, distance, all_good, ZARO_CABLE_OPEN,
                ZARO_CABLE_SHORT);
  return result;
}

// ---- orla ----

ZARO_STATUS _ZaroOrlaRunCableTest(ADAPTER_NODE* Node, u32* CableQuality,
                                  ZARO_CABLE_DETAILS* Details) {
  NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
  *CableQuality = 9;
  if (Details != nullptr) std::memset(Details, 0, sizeof(*Details));
  struct Reading {
    u32 distance, open, shorted;
    bool operator==(const Reading&) const = default;
  };
  Reading latest[3] = {};
  u16 value = 0;
  for (u32 round = 0; round < 100; ++round) {
    WritePhy(h, 29, 0xA000);
    NalDelayMicroseconds(100);
    ReadPhy(h, 29, &value);
    latest[2] = latest[1];
    latest[1] = latest[0];
    latest[0] = {static_cast<u32>(value & 0x1FF), (value >> 9) & 1u, (value >> 10) & 1u};
    if (round >= 2 && latest[0] == latest[1] && latest[1] == latest[2]) break;
  }
  WritePhy(h, 29, 0);
  const Reading& r = latest[0];
  if (r.open == r.shorted) return NAL_SUCCESS;
  *CableQuality = 0;
  const u32 metres = r.distance * 80 / 100;
  if (Details != nullptr) {
    Details->CableStatus = r.open ? ZARO_CABLE_OPEN : ZARO_CABLE_SHORT;
    Details->Pair[0].PairStatus = Details->CableStatus;
    Details->FaultDistance = metres;
    Details->Pair[0].PairDistance = metres;
    Details->FaultCount = 1;
  }
  NalPrintMessage(r.open ? "Cable open detected.\n" : "Cable short detected.\n");
  NalPrintMessage("Distance to cable problem: %dm\n", static_cast<int>(metres));
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroOrlaGetCableQuality(ADAPTER_NODE* Node, u32* CableQuality,
                                     ZARO_CABLE_DETAILS* Details) {
  // The second run depends on the first run's CableStatus: a record is
  // needed as much as the quality.
  if (Node == nullptr || CableQuality == nullptr || Details == nullptr) return 1;
  NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
  u16 control = 0;
  u16 special = 0;
  ReadPhy(h, 0, &control);
  ReadPhy(h, 28, &special);
  WritePhy(h, 0, 0x2100);
  WritePhy(h, 28, 0);
  NalDelayMicroseconds(100);
  ZARO_STATUS status = _ZaroOrlaRunCableTest(Node, CableQuality, Details);
  if (status == NAL_SUCCESS && Details->CableStatus == 0) {
    WritePhy(h, 28, 0x40);
    status = _ZaroOrlaRunCableTest(Node, CableQuality, Details);
  }
  WritePhy(h, 28, special);
  WritePhy(h, 0, control);
  return status;
}

// ---- TDR tests ----

ZARO_STATUS _ZaroAmbriTdrTest(ADAPTER_NODE* Node, char* Text) {
  ZARO_STATUS result = ZARO_CABLE_DIAGNOSTIC_FAILED;
  u32 quality = 9;
  NalDebugPrint(kDebug, "Entering _ZaroAmbriTdrTest to start TDR\n");
  ZARO_CABLE_DETAILS details;
  std::memset(&details, 0, sizeof(details));
  if (Text != nullptr) Text[0] = '\0';
  for (u32 attempt = 0; attempt < 3; ++attempt) {
    if (ZaroGetCableQuality(Node, &quality, &details) == NAL_SUCCESS && quality != 0) {
      result = NAL_SUCCESS;
      break;
    }
    NalDelayMilliseconds(1000);
  }
  if (result != NAL_SUCCESS && Text != nullptr) {
    char line[200];
    const char* name = details.CableStatus == ZARO_CABLE_SHORT  ? " Cable is SHORT\n"
                       : details.CableStatus == ZARO_CABLE_OPEN ? " Cable is OPEN\n"
                       : details.CableStatus == ZARO_CABLE_TEST_ERROR
                           ? " Cable TEST ERROR\n"
                           : " Cable UNDETERMINED\n";
    NalPrintStringFormatted(line, sizeof(line), "%s", name);
    TextAppend(Text, line);
  }
  return result;
}

ZARO_STATUS _ZaroAmbriM88TdrTest(ADAPTER_NODE* Node, char* Text, ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  if (Text != nullptr) Text[0] = '\0';
  u32 results[4] = {};
  bool good_pair = false;
  bool far_pair_problem = false;
  if (!_ZaroM88RunTdr(Node, results)) {
    NalDebugPrint(kDebug, "TDR test - Some bad pairs found.\n");
    bool listed = false;
    for (u32 pair = 0; pair < 4; ++pair) {
      const u32 s = M88PairStatus(results[pair]);
      if (s == 0) {
        good_pair = true;
        continue;
      }
      if (Text != nullptr) {
        if (!listed) TextAppend(Text, "TDR Test located problems on pair(s):\n");
        char line[55];
        NalPrintStringFormatted(line, sizeof(line), "   Pair %d - %s [0x%04X]\n",
                                static_cast<int>(pair),
                                s == 1   ? "Short"
                                : s == 2 ? "Open"
                                         : "Internal TDR Test Error",
                                results[pair] & 0xFFFF);
        TextAppend(Text, line);
      }
      listed = true;
      if (pair >= 2) far_pair_problem = true;
    }
  } else {
    good_pair = true;
  }
  if (!good_pair || far_pair_problem) {
    const char* line = "Connection test failed to locate valid CAT-5 cable.\n";
    if (Text != nullptr) TextAppend(Text, line);
    NalDebugPrint(kDebug, "%s", line);
    return ZARO_CABLE_NOT_FOUND;
  }
  if (Stop != nullptr && *Stop == 1) {
    if (Text != nullptr) TextAppend(Text, "Connection test cancelled by user.\n");
    NalDebugPrint(kDebug, "TDR test cancelled by user.\n");
    return ZARO_AMBRI_TEST_CANCELLED;
  }
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroOrlaTdrTest(ADAPTER_NODE* Node, char* Text, ZARO_EVENT*) {
  if (Node == nullptr) return 1;
  u32 quality = 0;
  ZARO_CABLE_DETAILS details;
  std::memset(&details, 0, sizeof(details));
  if (_ZaroOrlaGetCableQuality(Node, &quality, &details) == NAL_SUCCESS &&
      details.CableStatus == 0)
    return NAL_SUCCESS;
  if (Text != nullptr) {
    TextCopy(Text, "TDR Test located problem: ");
    TextAppend(Text, details.CableStatus == ZARO_CABLE_SHORT  ? "Short\n"
                     : details.CableStatus == ZARO_CABLE_OPEN ? "Open\n"
                                                                     : "Internal TDR Test Error\n");
  }
  return ZARO_CABLE_DIAGNOSTIC_FAILED;
}

// ---- The installer's cable cases ----

void _ZaroAmbriInstallCableTests(ADAPTER_NODE* Node, u32 Media, u32 Phy) {
  ZARO_FAMILY_TESTS& t = Node->FamilyTests;
  const NAL_MAC_TYPE mac = NalGetMacType(Node->AdapterHandle);
  if (Media == 0) {
    if (Phy == ambr_phy_tarn_2 || Phy == ambr_phy_tarn_3) {
      t.ZaroFuncGetCableQuality = _ZaroAmbriCalvaneGetCableQuality;
      t.ZaroFuncTestTdr = _ZaroAmbriTdrSlot;
      t.ZaroFuncTestPhyPowerDown = _ZaroAmbriTestPhyPowerDown;
      t.ZaroFuncTestPhyLinkDisconnect = _ZaroAmbriTestPhyLinkDisconnect;
    } else if (mac == NAL_AMBRID || mac == NAL_AMBRIE || mac == NAL_AMBRIK) {
      t.ZaroFuncGetCableQuality = _ZaroM88GetCableQuality;
      t.ZaroFuncTestTdr = _ZaroAmbriM88TdrTest;
    } else if (Phy == ambr_phy_AmbriPhyD) {
      t.ZaroFuncGetCableQuality = _ZaroAmbriPhyDGetCableQuality;
      t.ZaroFuncTestTdr = _ZaroAmbriTdrSlot;
    } else if (Phy == ambr_phy_wex) {
      t.ZaroFuncGetCableQuality = _ZaroAmbri88EC022GetCableQuality;
      t.ZaroFuncTestTdr = _ZaroAmbriTdrSlot;
    } else if (Phy >= ambr_phy_AmbriPhyA && Phy <= ambr_phy_AmbriPhyH) {
      t.ZaroFuncGetCableQuality = _ZaroDnLsiGetCableQuality;
      t.ZaroFuncTestTdr = _ZaroAmbriTdrSlot;
    } else if (Phy == ambr_phy_AmbriPhyB) {
      t.ZaroFuncGetCableQuality = _ZaroDnAthGetCableQuality;
      t.ZaroFuncTestTdr = _ZaroAmbriTdrSlot;
    } else if (Phy == ambr_phy_orla) {
      t.ZaroFuncGetCableQuality = _ZaroOrlaGetCableQuality;
      t.ZaroFuncTestTdr = _ZaroOrlaTdrTest;
    }
  }
  if (Phy == ambr_phy_wex) {
    t.ZaroFuncTestPhyPowerDown = _ZaroAmbriTestPhyPowerDown;
    t.ZaroFuncTestPhyLinkDisconnect = _ZaroAmbriTestPhyLinkDisconnect;
  }
  if (mac >= NAL_AMBRIAC && Media == 0) {
    t.ZaroFuncGetCableQuality = _ZaroM88GetCableQuality;
    t.ZaroFuncTestTdr = _ZaroAmbriTdrSlot;
  }
}

ZARO_STATUS _ZaroAmbriTdrSlot(ADAPTER_NODE* Node, char* Text, ZARO_EVENT*) {
  return _ZaroAmbriTdrTest(Node, Text);
}
