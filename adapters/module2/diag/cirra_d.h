// The Cirra family's diagnostic test set: the routines the installer puts
// in an adapter node's family test table, the register-test table and the
// interrupt causes the interrupt test raises.
#pragma once

#include "nalapi.h"
#include "zaroapi.h"
#include "zarodiag.h"
#include "zaroengine.h"
#include "zaroentries.h"
#include "zarofamily.h"
#include "zarotxrx.h"

// ---- Status codes of the test set ----
inline constexpr ZARO_STATUS ZARO_CIRRA_LOOPBACK_FAILED = 0xC86B7015;
inline constexpr ZARO_STATUS ZARO_CIRRA_NO_PACKET_SENT = 0xC86B701C;
inline constexpr ZARO_STATUS ZARO_CIRRA_REGISTER_TEST_FAILED = 0xC86B8001;
inline constexpr ZARO_STATUS ZARO_CIRRA_INTERRUPT_TEST_FAILED = 0xC86B8002;

inline constexpr u32 ZARO_CIRRA_DEBUG = 0x100000;

// The node statistics buffer: the module's 42-counter statistics block.
inline constexpr u32 ZARO_CIRRA_STATISTICS_SIZE = 336;
inline constexpr u32 ZARO_CIRRA_REGISTER_STATISTICS_SIZE = 480;
inline constexpr u32 ZARO_CIRRA_STAT_RX_BYTES = 8;
inline constexpr u32 ZARO_CIRRA_STAT_TX_BYTES = 25;
inline constexpr u32 ZARO_CIRRA_CHECKSUM_WORD = 63;
inline constexpr u32 ZARO_CIRRA_MEDIA_CLASS = 1;
inline constexpr u32 ZARO_CIRRA_LOOPBACK_MAC = 1;

// Interrupt registers the interrupt tests use.
inline constexpr u32 ZARO_CIRRA_ICR = 0x80;
inline constexpr u32 ZARO_CIRRA_ICS = 0x88;
inline constexpr u32 ZARO_CIRRA_IMS = 0x90;
inline constexpr u32 ZARO_CIRRA_IMC = 0x98;

// A row of the register test: each pattern AND the write mask is written
// to count registers 4 bytes apart and read back AND the compare mask.
struct ZARO_CIRRA_REGISTER_ROW {
  u32 Register;
  u32 CompareMask;
  u32 WriteMask;
  u32 Count;
};
inline constexpr u32 ZARO_CIRRA_REGISTER_ROWS = 17;
extern const ZARO_CIRRA_REGISTER_ROW _ZaroCirraRegisterTable[ZARO_CIRRA_REGISTER_ROWS];

// The IEEE statistics record of the responder's command.
typedef struct _ZARO_CIRRA_IEEE_STATS {
  u64 Statistic2008;
  u64 Statistic2068;
  u64 Statistic2080;
} ZARO_CIRRA_IEEE_STATS;

// ---- The table's routines ----
ZARO_STATUS _ZaroCirraInstallTests(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroCirraLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                               NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                               ZARO_EVENT* Stop);
ZARO_STATUS _ZaroCirraMacLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                  NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                  ZARO_EVENT* Stop);
ZARO_STATUS _ZaroCirraRegisterTest(ADAPTER_NODE* Node, u32* FailingRegister, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroCirraInterruptTest(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroCirraEepromTest(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroCirraGetSupportedTests(ADAPTER_NODE* Node, u32* Count, u32* Ids);
ZARO_STATUS _ZaroCirraGetDefaultLinkSettings(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* Settings);
ZARO_STATUS _ZaroCirraCountTransmittedPackets(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params);
ZARO_STATUS _ZaroCirraGetTransmitByteCount(ADAPTER_NODE* Node, u64* Count);
ZARO_STATUS _ZaroCirraGetReceiveByteCount(ADAPTER_NODE* Node, u64* Count);
ZARO_STATUS _ZaroCirraGetIeeeStats(ADAPTER_NODE* Node, void* Record);
ZARO_STATUS _ZaroCirraAllocateStatisticsBuffer(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroCirraSetMediaClass(ADAPTER_NODE* Node, u32 InitFlags);
// In no slot: hooks the adapter's interrupt through the OS interrupt
// operations and reports whether a raised cause reached the system.
BOOLEAN _ZaroCirraInterruptPropagationTest(ADAPTER_NODE* Node);
