// The Gallo test set: the installer, the supported-test list, the register,
// MSI-X and flash tests, the switch-loopback engine with its wrappers, the
// push-mode loopback, the IPv4 receive-checksum check and the statistics
// helpers.
#pragma once

#include "nalapi.h"
#include "zaroapi.h"
#include "zarodiag.h"
#include "zaroengine.h"
#include "zaroentries.h"
#include "zarofamily.h"
#include "zarotxrx.h"

inline constexpr u32 ZARO_GALLO_DEBUG = 0x100000;
inline constexpr u32 ZARO_GALLO_DEBUG_ENTRY = 0x110000;
inline constexpr u32 ZARO_GALLO_DEBUG_ERROR = 0x900000;

inline constexpr ZARO_STATUS ZARO_GALLO_REGISTER_TEST_FAILED = 0xC86B8001;
inline constexpr ZARO_STATUS ZARO_GALLO_INTERRUPT_TEST_FAILED = 0xC86B8002;
inline constexpr ZARO_STATUS ZARO_GALLO_FLASH_TEST_FAILED = 0xC86B8015;
inline constexpr ZARO_STATUS ZARO_GALLO_LOOPBACK_NOT_ESTABLISHED = 0xC86B701B;
inline constexpr ZARO_STATUS ZARO_GALLO_NO_PACKET_SENT = 0xC86B701C;
inline constexpr ZARO_STATUS ZARO_GALLO_PACKET_NOT_RECEIVED = 0xC86B7014;
inline constexpr ZARO_STATUS ZARO_GALLO_PACKET_FAILED_VALIDATION = 0x486B701A;
inline constexpr ZARO_STATUS ZARO_GALLO_STATISTICS_UNAVAILABLE = 0x486B2004;

// The node's statistics buffer: the module's statistics block as the
// statistics query hands it out (eight global counters, 128 queue records).
inline constexpr u32 ZARO_GALLO_STATISTICS_SIZE = 10368;
inline constexpr u32 ZARO_GALLO_STATISTICS_QUEUES = 128;
inline constexpr u32 ZARO_GALLO_MSIX_VECTORS = 256;
inline constexpr u32 ZARO_GALLO_REGISTER_QUEUES = 256;
inline constexpr u32 ZARO_GALLO_MEDIA_CLASS = ZARO_LOOPBACK_SWITCH;

// Small slots (gallo_d.cpp).
ZARO_STATUS _ZaroGalloSetMediaClass(ADAPTER_NODE* Node, u32 InitFlags);
ZARO_STATUS _ZaroGalloAllocateStatisticsBuffer(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroGalloGetDefaultLinkSettings(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* Settings);
ZARO_STATUS _ZaroGalloCountTransmittedPackets(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params);
ZARO_STATUS _ZaroGalloGetTransmitByteCount(ADAPTER_NODE* Node, u64* Count);
ZARO_STATUS _ZaroGalloGetReceiveByteCount(ADAPTER_NODE* Node, u64* Count);
ZARO_STATUS _ZaroGalloGetSupportedTests(ADAPTER_NODE* Node, u32* Count, u32* TestIds);
ZARO_STATUS _ZaroGalloGetHardwareStatistics(ADAPTER_NODE* Node, void* Record);

// Register, interrupt and flash tests (gallo_d_regs.cpp).
ZARO_STATUS _ZaroGalloTestAdapterRegisters(ADAPTER_NODE* Node, u32* FailingRegister,
                                           ZARO_EVENT* Stop);
ZARO_STATUS _ZaroGalloTestMsiXInterrupts(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroGalloTestAdapterMsiXSingleInterrupt(ADAPTER_NODE* Node, u32 Vector,
                                                     BOOLEAN Unmasked);
ZARO_STATUS _ZaroGalloTestFlash(ADAPTER_NODE* Node);

// Loopback (gallo_d_loop.cpp).
ZARO_STATUS _ZaroGalloLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                               NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                               ZARO_EVENT* Stop);
ZARO_STATUS _ZaroGalloPerformPreconfiguredLoopbackTest(ADAPTER_NODE* Node, u8 Mode, u8 Extended,
                                                       ZARO_EVENT* Stop);
ZARO_STATUS _ZaroGalloTestPushMode(ADAPTER_NODE* Node, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroGalloTestIpv4RxChecksum(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                         ZARO_EVENT* Stop, u8* ChecksumGood);
// The preconfigured-loopback parameters; the push-mode test changes a few.
void _ZaroGalloBuildPreconfiguredParameters(ZARO_TXRX_PARAMETERS* Params);
