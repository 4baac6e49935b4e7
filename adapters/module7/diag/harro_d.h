// The Harro family's diagnostic test set: the routines the installer puts
// in an adapter node's family test table and the helpers the set's files
// share. Each routine takes the node first and reaches the adapter through
// the public Nal operations, the module's own calls and its statistics
// block.
#pragma once

#include "harro_hw.h"
#include "nalapi.h"
#include "naldevids.h"
#include "zaroapi.h"
#include "zarodiag.h"
#include "zaroengine.h"
#include "zaroentries.h"
#include "zarofamily.h"
#include "zarofeatures.h"
#include "zarotxrx.h"

// ---- Status codes of the test set ----

inline constexpr ZARO_STATUS ZARO_HARRO_INVALID_PARAMETER = 1;
inline constexpr ZARO_STATUS ZARO_HARRO_NOT_ENOUGH_SPACE = 0xC86A0002;
inline constexpr ZARO_STATUS ZARO_HARRO_FLASH_OWNERSHIP_FAILED = 0xC86A0008;
inline constexpr ZARO_STATUS ZARO_HARRO_NO_LINK = 0xC86A2008;
inline constexpr ZARO_STATUS ZARO_HARRO_STATISTICS_UNAVAILABLE = 0x486B6004;
inline constexpr ZARO_STATUS ZARO_HARRO_PACKET_NOT_RECEIVED = 0xC86B7014;
inline constexpr ZARO_STATUS ZARO_HARRO_NO_PACKET_SENT = 0xC86B701C;
inline constexpr ZARO_STATUS ZARO_HARRO_REGISTER_TEST_FAILED = 0xC86B8001;
inline constexpr ZARO_STATUS ZARO_HARRO_INTERRUPT_TEST_FAILED = 0xC86B8002;
inline constexpr ZARO_STATUS ZARO_HARRO_MAC_LOOPBACK_FAILED = 0xC86B8003;
inline constexpr ZARO_STATUS ZARO_HARRO_EXTERNAL_LOOPBACK_FAILED = 0xC86B8005;
inline constexpr ZARO_STATUS ZARO_HARRO_EEPROM_TEST_FAILED = 0xC86B8006;

// Debug print categories.
inline constexpr u32 ZARO_HARRO_DEBUG = 0x100000;
inline constexpr u32 ZARO_HARRO_DEBUG_ERROR = 0x900000;

// The module's statistics block (HARRO_HW_STATS): 101 u64 counters, and the
// counters the set reads.
inline constexpr u32 ZARO_HARRO_STATISTICS_COUNTERS = 101;
static_assert(sizeof(harro_hw::hw_stats) == ZARO_HARRO_STATISTICS_COUNTERS * sizeof(u64));
inline constexpr u32 ZARO_HARRO_STATISTICS_SIZE = ZARO_HARRO_STATISTICS_COUNTERS * 8;
inline constexpr u32 ZARO_HARRO_RX_BYTES = 87;
inline constexpr u32 ZARO_HARRO_TX_BYTES = 93;
inline constexpr u32 ZARO_HARRO_TX_PACKETS[3] = {94, 95, 96};

// The summary of the hardware statistics: seven u64 values.
typedef struct _ZARO_HARRO_STATISTICS_SUMMARY {
  u64 Value[7];
} ZARO_HARRO_STATISTICS_SUMMARY;

// The external loopback's parameter record: the frame counts of the six
// speeds, in the order 10, 20, 25, 40, 50 and 100 Gb/s.
inline constexpr u32 ZARO_HARRO_EXTERNAL_SPEEDS = 6;
typedef struct _ZARO_HARRO_EXTERNAL_LOOPBACK_PARAMETERS {
  u32 PacketCount[ZARO_HARRO_EXTERNAL_SPEEDS];
} ZARO_HARRO_EXTERNAL_LOOPBACK_PARAMETERS;

// Loopback modes of NAL_LINK_SETTINGS the set uses.
inline constexpr u32 ZARO_HARRO_LOOPBACK_NONE = 0;
inline constexpr u32 ZARO_HARRO_LOOPBACK_MAC = 1;
inline constexpr u32 ZARO_HARRO_LOOPBACK_SWITCH = 6;

// ---- Helpers shared by the set's files ----

struct harro_hw* _ZaroHarroHw(ADAPTER_NODE* Node);
// The node's handle, or null (after the "not valid" line) when the node,
// its handle or its adapter record is not valid.
NAL_ADAPTER_HANDLE _ZaroHarroValidHandle(ADAPTER_NODE* Node, const char* Line);
// Counter i of the module's statistics block as last refreshed (0 when
// there is none).
u64 _ZaroHarroCounter(ADAPTER_NODE* Node, u32 Index);

// ---- Installer and small routines (harro_d.cpp) ----

ZARO_STATUS _ZaroHarroInstallTests(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroHarroGetSupportedTests(ADAPTER_NODE* Node, u32* Count, u32* TestIds);
ZARO_STATUS _ZaroHarroSetMediaClass(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroHarroAllocateStatisticsBuffer(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroHarroCountTransmittedPackets(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params);
ZARO_STATUS _ZaroHarroGetDefaultLinkSettings(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* Settings);
ZARO_STATUS _ZaroHarroGetTransmittedBytes(ADAPTER_NODE* Node, u64* Count);
ZARO_STATUS _ZaroHarroGetReceivedBytes(ADAPTER_NODE* Node, u64* Count);
ZARO_STATUS _ZaroHarroRespond(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                              NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
// Record: ZARO_HARRO_STATISTICS_SUMMARY.
ZARO_STATUS _ZaroHarroGetHardwareStatistics(ADAPTER_NODE* Node, void* Record);
ZARO_STATUS _ZaroHarroTestTimeToLink(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                     ZARO_EVENT* Stop, u32* Result);

// ---- EEPROM, register and interrupt tests (harro_d_hw.cpp) ----

ZARO_STATUS _ZaroHarroTestEeprom(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroHarroTestAdapterRegisters(ADAPTER_NODE* Node, u32* LastRegisterTested);
ZARO_STATUS _ZaroHarroTestAdapterInterrupt(ADAPTER_NODE* Node);

// ---- Loopback tests (harro_d_loop.cpp) ----

// The loopback run both loopback tests share.
ZARO_STATUS _ZaroHarroLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                               NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                               ZARO_EVENT* Stop);
// The resets the loopback run allows for a request of PacketsToSend frames.
u32 _ZaroHarroLoopbackResetsAllowed(u64 PacketsToSend);
ZARO_STATUS _ZaroHarroTestMacLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                      NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                      ZARO_EVENT* Stop);
// Parameters: ZARO_HARRO_EXTERNAL_LOOPBACK_PARAMETERS; Flag: one byte the
// test clears.
ZARO_STATUS _ZaroHarroTestExternalLoopback(ADAPTER_NODE* Node, void* Parameters, char* Flag,
                                           ZARO_EVENT* Stop);
