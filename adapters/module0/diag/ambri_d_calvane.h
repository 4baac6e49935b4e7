// The Calvane TDR of the tarn PHYs: the analysis of one echo capture into a
// verdict and distance, the averaging of a channel's eight captures, the
// module-wide settings, history tables and capture-dump switch, and the
// capture run that feeds them from the PHY.
#pragma once

#include "nalapi.h"
#include "zaroapi.h"
#include "zarodiag.h"

// One analysed capture. Status: 1 no problem, 3 open, 4 short.
struct ZARO_CALVANE_CAPTURE_RESULT {
  u32 Distance;  // metres to the reflection, 0 when no problem
  u32 Status;
  u32 Index;      // window index (0 to 250) of the deciding sample
  s32 Amplitude;  // the deciding value: sample minus DC level, or the near-pulse sum
  s32 Threshold;  // what the amplitude was compared with
  s32 Peak;       // largest window sample minus DC level
  s32 Dip;        // smallest window sample minus DC level
};

// A channel's result: status 0 undetermined, 1 good, 3 open, 4 short.
struct ZARO_CALVANE_CHANNEL_RESULT {
  u32 Distance;
  u32 Status;
};

inline constexpr u32 ZARO_CALVANE_NO_PROBLEM = 1;
inline constexpr u32 ZARO_CALVANE_OPEN = 3;
inline constexpr u32 ZARO_CALVANE_SHORT = 4;
inline constexpr u32 ZARO_CALVANE_UNDETERMINED = 0;

inline constexpr u32 ZARO_CALVANE_CAPTURES = 8;    // analysed captures per channel run
inline constexpr u32 ZARO_CALVANE_WINDOW = 251;    // window positions 0 to 250
inline constexpr u32 ZARO_CALVANE_SETTINGS = 6;
inline constexpr u32 ZARO_CALVANE_HISTORY = 32;    // four channels of eight captures
inline constexpr u32 ZARO_CALVANE_CAPTURE_BYTES = 0x40000;
inline constexpr u32 ZARO_CALVANE_FRAME_BYTES = 2048;
inline constexpr u32 ZARO_CALVANE_ATTEMPTS = 50;

inline constexpr ZARO_STATUS ZARO_CALVANE_DIAGNOSTIC_FAILED = 0xC86B6010;
inline constexpr ZARO_STATUS ZARO_CALVANE_PHY_CONFIG_FAILED = 0xC86B6012;

// The raw-capture dump file and the PHY register dump file, both appended
// to in the process's current folder.
inline constexpr const char* ZARO_CALVANE_DUMP_FILE = "GcdRxPac.hex";
inline constexpr const char* ZARO_CALVANE_REGISTER_DUMP_FILE = "RegDump.txt";

// ---- Analysis (pure; the module-wide state is guarded by one lock) ----

// The window tables: distance in metres, short and open references.
double _ZaroAmbriCalvaneDistanceAt(u32 Index);
s32 _ZaroAmbriCalvaneShortReference(u32 Index);
s32 _ZaroAmbriCalvaneOpenReference(u32 Index);

// Capture: Length signed samples. 0, or 0xC86B6010 (the record untouched)
// when the capture is unusable.
ZARO_STATUS _ZaroAmbriCalvaneTdrAnalyze(ZARO_CALVANE_CAPTURE_RESULT* Result, u32 Length,
                                        const s8* Capture);
void _ZaroAmbriCalvaneTdrGetAverageResults(const ZARO_CALVANE_CAPTURE_RESULT Captures[8],
                                           ZARO_CALVANE_CHANNEL_RESULT* Channel);
void _ZaroAmbriCalvaneTdrSaveHistory(u32 Channel, const ZARO_CALVANE_CAPTURE_RESULT Captures[8]);
void _ZaroAmbriCalvaneTdrGetHistory(u32* Count, u32 Status[32], u32 Distance[32], u32 Index[32],
                                    u32 Peak[32], u32 Dip[32], u32 Threshold[32]);
void _ZaroAmbriCalvaneTdrGetThresholds(u32 Settings[6]);
// Null Settings: the defaults. Either way the settings count as given.
void _ZaroAmbriCalvaneTdrSetThresholds(const u32* Settings);
void _ZaroAmbriCalvaneTdrEnableCaptureDump();
void _ZaroAmbriCalvaneTdrDisableCaptureDump();
BOOLEAN _ZaroAmbriCalvaneTdrIsCaptureDumpEnabled();
// Back to the module's first state (settings not given, tables zero, dump
// off), for tests.
void _ZaroAmbriCalvaneTdrResetState();

// ---- Capture and cable quality ----

ZARO_STATUS _ZaroAmbriCalvaneGetCableQuality(ADAPTER_NODE* Node, u32* CableQuality,
                                             ZARO_CABLE_DETAILS* Details);
ZARO_STATUS _ZaroAmbriCalvaneTdr(ADAPTER_NODE* Node, ZARO_CALVANE_CHANNEL_RESULT Channels[4],
                                 u32 Channel);
ZARO_STATUS _ZaroAmbriCalvaneTdrSetup(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroAmbriCalvaneWaitLinkState(ADAPTER_NODE* Node, BOOLEAN LinkUp);
ZARO_STATUS _ZaroAmbriCalvaneTdrPulseAndExtract(ADAPTER_NODE* Node, u32 Channel, u32* Length,
                                                s8* Capture);
ZARO_STATUS _ZaroAmbriCalvaneTdrCapture(ADAPTER_NODE* Node, u32* Length, s8* Capture);
void _ZaroAmbriCalvaneDumpPhyRegisters(ADAPTER_NODE* Node);
// The summary of four channel results into CableQuality and the record
// (the choice of the reported channel and the pair entries).
ZARO_STATUS _ZaroAmbriCalvaneSummarize(const ZARO_CALVANE_CHANNEL_RESULT Channels[4],
                                       u32* CableQuality, ZARO_CABLE_DETAILS* Details);
