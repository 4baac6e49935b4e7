// The Elvo family's diagnostic test set: the routines the installer puts in
// an adapter node's family test table.
#pragma once

#include "nalapi.h"
#include "zaroapi.h"
#include "zarodiag.h"
#include "zaroengine.h"
#include "zaroentries.h"
#include "zarofamily.h"
#include "zarotxrx.h"

// ---- Status codes of the test set ----
inline constexpr ZARO_STATUS ZARO_ELVO_NOT_ENOUGH_SPACE = 0xC86A0002;
inline constexpr ZARO_STATUS ZARO_ELVO_NO_LINK = 0xC86A2008;
inline constexpr ZARO_STATUS ZARO_ELVO_PACKET_NOT_RECEIVED = 0xC86B7014;
inline constexpr ZARO_STATUS ZARO_ELVO_PACKET_FAILED_VALIDATION = 0x486B701A;
inline constexpr ZARO_STATUS ZARO_ELVO_LOOPBACK_NOT_ESTABLISHED = 0xC86B701B;
inline constexpr ZARO_STATUS ZARO_ELVO_NO_PACKET_SENT = 0xC86B701C;
inline constexpr ZARO_STATUS ZARO_ELVO_EEPROM_TEST_FAILED = 0xC86B8006;

// Debug print categories.
inline constexpr u32 ZARO_ELVO_DEBUG = 0x100000;
inline constexpr u32 ZARO_ELVO_DEBUG_ERROR = 0x900000;
inline constexpr u32 ZARO_ELVO_DEBUG_PARAMS = 0x18;

// Bit 31 of the node's init flags: opened with transmit and receive.
inline constexpr u32 ZARO_ELVO_INIT_TXRX = 0x80000000;

// The family statistics buffer the node keeps (19 u64 counters).
inline constexpr u32 ZARO_ELVO_STATISTICS_SIZE = 152;
// Counters of the module's statistics block.
inline constexpr u32 ZARO_ELVO_STAT_RX_BYTES = 5;
inline constexpr u32 ZARO_ELVO_STAT_TX_PACKETS = 12;
inline constexpr u32 ZARO_ELVO_STAT_TX_BYTES = 13;

// Loopback modes of the module's link reset.
inline constexpr u32 ZARO_ELVO_LOOPBACK_PHY = 2;
inline constexpr u32 ZARO_ELVO_LOOPBACK_EXTERNAL = 4;

// Media classes of the node.
inline constexpr u32 ZARO_ELVO_MEDIA_CLASS_PHY = 2;
inline constexpr u32 ZARO_ELVO_MEDIA_CLASS_OTHER = 4;

// ---- What the test set reads of the module ----
// The PHY type (identified from the EEPROM when still 0) and whether it is
// an external one.
u32 _ZaroElvoPhyType(ADAPTER_NODE* Node);
BOOLEAN _ZaroElvoIsExternalPhy(ADAPTER_NODE* Node);
// A counter of the module's statistics block, as last updated.
u64 _ZaroElvoStatistic(ADAPTER_NODE* Node, u32 Index);
// The port's NIC queue pair id, for the transmit completion check.
u32 _ZaroElvoNicQueuePair(ADAPTER_NODE* Node);

// ---- The table's routines ----
ZARO_STATUS _ZaroElvoTransmitAndReceiveSamePacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                                  u8* Destination, u16 DataLength, u8* Data,
                                                  ZARO_EVENT* Stop);
ZARO_STATUS _ZaroElvoLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                              NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                              ZARO_EVENT* Stop);
ZARO_STATUS _ZaroElvoLoopbackWithRetries(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                         NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                         ZARO_EVENT* Stop, u32 Mode);
ZARO_STATUS _ZaroElvoPhyLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                 NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                 ZARO_EVENT* Stop);
ZARO_STATUS _ZaroElvoPreconfiguredLoopback(ADAPTER_NODE* Node, u32 Phy, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroElvoPreconfiguredLoopbackTest(ADAPTER_NODE* Node, BOOLEAN Phy, u32 Ignored,
                                               ZARO_EVENT* Stop);
ZARO_STATUS _ZaroElvoExternalLoopback(ADAPTER_NODE* Node, void* Params, char* Message,
                                      ZARO_EVENT* Stop);
ZARO_STATUS _ZaroElvoEepromTest(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroElvoGetSupportedTests(ADAPTER_NODE* Node, u32* Count, u32* Ids);
ZARO_STATUS _ZaroElvoAllocateStatisticsBuffer(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroElvoSetMediaClass(ADAPTER_NODE* Node, u32 InitFlags);
ZARO_STATUS _ZaroElvoCountTransmittedPackets(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params);
ZARO_STATUS _ZaroElvoGetTransmitByteCount(ADAPTER_NODE* Node, u64* Count);
ZARO_STATUS _ZaroElvoGetReceiveByteCount(ADAPTER_NODE* Node, u64* Count);
