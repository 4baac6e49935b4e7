// The Bexo family's diagnostic test set: the routines the installer puts in
// an adapter node's family test table, and the IPsec known-answer test's
// record reading (the test itself is in no slot).
#pragma once

#include "nalapi.h"
#include "zaroapi.h"
#include "zarodiag.h"
#include "zaroengine.h"
#include "zaroentries.h"
#include "zarofamily.h"
#include "zarotxrx.h"

// ---- Status codes of the test set ----
inline constexpr ZARO_STATUS ZARO_BEXO_REGISTER_TEST_FAILED = 0xC86B8001;
inline constexpr ZARO_STATUS ZARO_BEXO_INTERRUPT_TEST_FAILED = 0xC86B8002;
inline constexpr ZARO_STATUS ZARO_BEXO_IPSEC_TEST_FAILED = 0xC86B800B;
inline constexpr ZARO_STATUS ZARO_BEXO_NO_MODEM = 0xC86B800D;
inline constexpr ZARO_STATUS ZARO_BEXO_LOOPBACK_FAILED = 0xC86B7015;
inline constexpr ZARO_STATUS ZARO_BEXO_NO_PACKETS = 0xC86B701C;
inline constexpr ZARO_STATUS ZARO_BEXO_ADAPTER_NOT_READY = 0xC86B600C;
inline constexpr ZARO_STATUS ZARO_BEXO_OPERATOR_TERMINATION = 0x486B6004;

inline constexpr u32 ZARO_BEXO_DEBUG = 0x100000;
inline constexpr u32 ZARO_BEXO_DEBUG_ERROR = 0x900000;

// The family statistics buffer (the module's statistics block).
inline constexpr u32 ZARO_BEXO_STATISTICS_SIZE = 184;

// Media classes of the node (its LoopbackMode): fiber, the alternate PHY
// pair, the other copper PHYs.
inline constexpr u32 ZARO_BEXO_MEDIA_CLASS_FIBER = 3;
inline constexpr u32 ZARO_BEXO_MEDIA_CLASS_ALTERNATE = 1;
inline constexpr u32 ZARO_BEXO_MEDIA_CLASS_COPPER = 2;

// ---- The table's routines ----
ZARO_STATUS _ZaroBexoInstallTests(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroBexoGetSupportedTests(ADAPTER_NODE* Node, u32* Count, u32* Ids);
ZARO_STATUS _ZaroBexoSetMediaClass(ADAPTER_NODE* Node, u32 InitFlags);
ZARO_STATUS _ZaroBexoGetDefaultLinkSettings(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* Settings);
ZARO_STATUS _ZaroBexoCountTransmittedPackets(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params);
ZARO_STATUS _ZaroBexoGetTransmitByteCount(ADAPTER_NODE* Node, u64* Count);
ZARO_STATUS _ZaroBexoGetReceiveByteCount(ADAPTER_NODE* Node, u64* Count);
// Accumulators 9, 10 and 13 as three u64 into Record (six u32).
ZARO_STATUS _ZaroBexoGetReceiveStatistics(ADAPTER_NODE* Node, void* Record);
ZARO_STATUS _ZaroBexoAllocateStatisticsBuffer(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroBexoTestAdapterRegisters(ADAPTER_NODE* Node, u32* Argument, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroBexoTestInterrupt(ADAPTER_NODE* Node);
BOOLEAN _ZaroBexoIsInterruptRegistered(ADAPTER_NODE* Node);
// In no slot: the OS interrupt hooks answer "not implemented" on this
// platform, so it reports the interrupt as not propagated.
BOOLEAN _ZaroBexoTestInterruptPropagation(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroBexoTestEeprom(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroBexoTestModem(ADAPTER_NODE* Node);
BOOLEAN _ZaroBexoIsSecurityType(ADAPTER_NODE* Node, u32 Kind);

// The loopback core and its users (bexo_d_loop.cpp).
ZARO_STATUS _ZaroBexoLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                              NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                              ZARO_EVENT* Stop);
ZARO_STATUS _ZaroBexoTestMacLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                     NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                     ZARO_EVENT* Stop);
ZARO_STATUS _ZaroBexoTestPhyLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                     NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                     ZARO_EVENT* Stop);
// Mode 1 (PHY) runs the PHY loopback on a PHY outside the alternate pair,
// every other case the MAC loopback.
ZARO_STATUS _ZaroBexoPreconfiguredLoopbackTest(ADAPTER_NODE* Node, u8 Mode, u8 Extended,
                                               ZARO_EVENT* Stop);
// Argument: u32[2], the frames at 10 and at 100 Mb/s.
ZARO_STATUS _ZaroBexoExternalLoopbackTest(ADAPTER_NODE* Node, void* Argument, char* Message,
                                          ZARO_EVENT* Stop);
ZARO_STATUS _ZaroBexoPerformExternalLoopback(ADAPTER_NODE* Node, u32 Speed, u32 Count,
                                             char* Message, ZARO_EVENT* Stop);

// ---- IPsec known-answer records ----
// A table: u16 adapter type, u16 record count, then per record u16
// description length and text, u16 test type (0, 1 encryption; 2, 3
// authentication), u16 key length (1 to 128) and key, for types 0 and 1 a
// u16 offset of the encrypted part, u16 length (1 to 32) and the second
// block, u16 length (1 to 106) and the test frame.
inline constexpr u32 ZARO_BEXO_IPSEC_DESCRIPTION_MAX = 82;  // with its NUL
typedef struct _ZARO_BEXO_IPSEC_RECORD {
  char Description[ZARO_BEXO_IPSEC_DESCRIPTION_MAX];
  u16 TestType;
  u16 KeyLength;
  const u8* Key;
  u16 EncryptedOffset;
  u16 BlockLength;
  const u8* Block;
  u16 FrameLength;
  const u8* Frame;
} ZARO_BEXO_IPSEC_RECORD;
// The header of a table of Size bytes; 1 when it does not fit.
ZARO_STATUS _ZaroBexoReadIpSecHeader(const u8* Table, u32 Size, u16* AdapterType, u16* Records);
// The record at *Offset (advanced past it); 1 for a record whose lengths
// are out of range or that runs past the table, with *Record untouched.
ZARO_STATUS _ZaroBexoReadIpSecTestRecord(const u8* Table, u32 Size, u32* Offset,
                                         ZARO_BEXO_IPSEC_RECORD* Record);

// The cable routines of the orla 10/100 PHY (the cable-quality
// diagnostics, built elsewhere): weak on purpose while they are not part of
// the build; a slot stays empty while its routine is not linked.
ZARO_STATUS _ZaroOrlaGetCableQuality(ADAPTER_NODE* Node, u32* Status, ZARO_CABLE_DETAILS* Details)
    __attribute__((weak));
ZARO_STATUS _ZaroOrlaTdrTest(ADAPTER_NODE* Node, char* Message, ZARO_EVENT* Stop)
    __attribute__((weak));
