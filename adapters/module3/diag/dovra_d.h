// The Dovra family's diagnostic test set: the routines the installer puts
// in an adapter node's family test table, and the helpers they share.
#pragma once

#include "dovra_hw.h"
#include "dovra_i.h"
#include "dovra_phy.h"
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

inline constexpr ZARO_STATUS ZARO_DOVRA_NOT_ENOUGH_SPACE = 0xC86A0002;
inline constexpr ZARO_STATUS ZARO_DOVRA_NOT_IMPLEMENTED = 0xC86A0003;
inline constexpr ZARO_STATUS ZARO_DOVRA_NO_LINK = 0xC86A2008;
inline constexpr ZARO_STATUS ZARO_DOVRA_NO_MEMORY = 0xC86A2013;
inline constexpr ZARO_STATUS ZARO_DOVRA_FEATURE_NOT_SUPPORTED = 0xC86A2026;
inline constexpr ZARO_STATUS ZARO_DOVRA_TEST_CANCELLED = 0x486B6004;
inline constexpr ZARO_STATUS ZARO_DOVRA_TXRX_INIT_FAILED = 0xC86B7010;
inline constexpr ZARO_STATUS ZARO_DOVRA_PACKET_NOT_RECEIVED = 0xC86B7014;
inline constexpr ZARO_STATUS ZARO_DOVRA_EXTERNAL_LOOPBACK_FAILED = 0xC86B7017;
inline constexpr ZARO_STATUS ZARO_DOVRA_EEPROM_UNCONFIGURED = 0x486B7019;
inline constexpr ZARO_STATUS ZARO_DOVRA_PACKET_FAILED_VALIDATION = 0x486B701A;
inline constexpr ZARO_STATUS ZARO_DOVRA_LOOPBACK_NOT_ESTABLISHED = 0xC86B701B;
inline constexpr ZARO_STATUS ZARO_DOVRA_NO_PACKET_SENT = 0xC86B701C;
inline constexpr ZARO_STATUS ZARO_DOVRA_REGISTER_TEST_FAILED = 0xC86B8001;
inline constexpr ZARO_STATUS ZARO_DOVRA_INTERRUPT_TEST_FAILED = 0xC86B8002;
inline constexpr ZARO_STATUS ZARO_DOVRA_EEPROM_TEST_FAILED = 0xC86B8006;
inline constexpr ZARO_STATUS ZARO_DOVRA_FIFO_TEST_FAILED = 0xC86B8009;
inline constexpr ZARO_STATUS ZARO_DOVRA_TEST_NOT_SUPPORTED = 0xC86B8014;
inline constexpr ZARO_STATUS ZARO_DOVRA_FLASH_TEST_FAILED = 0xC86B8015;
inline constexpr ZARO_STATUS ZARO_DOVRA_TIMESYNC_FAILED = 0xC86B8017;
inline constexpr ZARO_STATUS ZARO_DOVRA_FAN_FAILED = 0xC86B8018;
inline constexpr ZARO_STATUS ZARO_DOVRA_OVERHEATED = 0xC86B8019;

// Debug print categories.
inline constexpr u32 ZARO_DOVRA_DEBUG = 0x100000;
inline constexpr u32 ZARO_DOVRA_DEBUG_ERROR = 0x900000;

// The statistics block NalGetAdapterStatistics copies: 200 u64 counters.
inline constexpr u32 ZARO_DOVRA_STATISTICS_SIZE = 1600;

// The node's media class (its LoopbackMode), read by the library's
// loopback entries: 1 MAC side, 2 PHY side, 3 transceiver.
inline constexpr u32 ZARO_DOVRA_MEDIA_CLASS_MAC = 1;
inline constexpr u32 ZARO_DOVRA_MEDIA_CLASS_PHY = 2;
inline constexpr u32 ZARO_DOVRA_MEDIA_CLASS_TRANSCEIVER = 3;

// Loopback modes of the module's loopback set-up.
inline constexpr u32 ZARO_DOVRA_LOOPBACK_MAC = 1;
inline constexpr u32 ZARO_DOVRA_LOOPBACK_PHY = 2;
inline constexpr u32 ZARO_DOVRA_LOOPBACK_TRANSCEIVER = 3;

// Bit 31 of the node's init flags: opened with transmit and receive.
inline constexpr u32 ZARO_DOVRA_INIT_TXRX = 0x80000000;

// ---- Small helpers shared by the test set's files ----

// The node accessors of zarofamily.h under the set's names.
inline constexpr auto& _ZaroDovraMacType = _ZaroNodeMacType;
inline constexpr auto& _ZaroDovraReadRegister = _ZaroNodeReadRegister;
inline constexpr auto& _ZaroDovraWriteRegister = _ZaroNodeWriteRegister;
inline constexpr auto& _ZaroDovraReadPhy = _ZaroNodeReadPhy;
inline constexpr auto& _ZaroDovraWritePhy = _ZaroNodeWritePhy;
struct dovra_hw* _ZaroDovraHw(ADAPTER_NODE* Node);
u32 _ZaroDovraPhyType(ADAPTER_NODE* Node);
u16 _ZaroDovraDeviceId(ADAPTER_NODE* Node);
// The FPGA-platform flag of the hardware record (the FPGA boards and the
// virtual functions).
BOOLEAN _ZaroDovraIsFpgaPlatform(ADAPTER_NODE* Node);
// The module's own copy of the statistics block (not refreshed).
u64 _ZaroDovraStatisticsEntry(ADAPTER_NODE* Node, u32 Index);

// ---- Service routines (installer, media class, statistics, list) ----

ZARO_STATUS _ZaroDovraInstallTests(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroDovraInitializeMediaClass(ADAPTER_NODE* Node, u32 InitFlags);
ZARO_STATUS _ZaroDovraGetDefaultLinkSettings(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* Settings);
ZARO_STATUS _ZaroDovraAllocateStatisticsBuffer(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroDovraUpdatePacketCounters(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params);
ZARO_STATUS _ZaroDovraGetFirstRateCounter(ADAPTER_NODE* Node, u64* Count);
ZARO_STATUS _ZaroDovraGetSecondRateCounter(ADAPTER_NODE* Node, u64* Count);
// Record: six u64.
ZARO_STATUS _ZaroDovraGetHardwareStatistics(ADAPTER_NODE* Node, void* Record);
// Record: seven u64.
ZARO_STATUS _ZaroDovraGetStatisticsSummary(ADAPTER_NODE* Node, void* Record);
ZARO_STATUS _ZaroDovraGetSupportedTests(ADAPTER_NODE* Node, u32* Count, u32* TestIds);

// ---- Loopback tests ----

ZARO_STATUS _ZaroDovraLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                               NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                               ZARO_EVENT* Stop);
ZARO_STATUS _ZaroDovraPreconfiguredLoopbackTest(ADAPTER_NODE* Node, u8 Which, u8 Tso,
                                                ZARO_EVENT* Stop);
// The loopback slots over the engine and the preconfigured test
// (zarofamily.h): slot 0's untyped shape, a mode the caller names, the
// MAC, PHY and transceiver modes, the plain test and the one with TSO.
inline constexpr auto& _ZaroDovraLoopbackSlot = _ZaroFamilyLoopbackSlot<_ZaroDovraLoopback>;
inline constexpr auto& _ZaroDovraLoopbackWithMode = _ZaroFamilyLoopbackWithMode<_ZaroDovraLoopback>;
inline constexpr auto& _ZaroDovraTestMacLoopback =
    _ZaroFamilyLoopbackInMode<_ZaroDovraLoopback, ZARO_DOVRA_LOOPBACK_MAC>;
inline constexpr auto& _ZaroDovraTestPhyLoopback =
    _ZaroFamilyLoopbackInMode<_ZaroDovraLoopback, ZARO_DOVRA_LOOPBACK_PHY>;
inline constexpr auto& _ZaroDovraTestTcvrLoopback =
    _ZaroFamilyLoopbackInMode<_ZaroDovraLoopback, ZARO_DOVRA_LOOPBACK_TRANSCEIVER>;
inline constexpr auto& _ZaroDovraPreconfiguredLoopback =
    _ZaroFamilyPreconfiguredLoopback<_ZaroDovraPreconfiguredLoopbackTest, 0>;
inline constexpr auto& _ZaroDovraPreconfiguredLoopbackWithTso =
    _ZaroFamilyPreconfiguredLoopback<_ZaroDovraPreconfiguredLoopbackTest, 1>;
// Counts: one u32 per speed; Message: 80 characters or null.
ZARO_STATUS _ZaroDovraExternalLoopbackTest(ADAPTER_NODE* Node, void* Counts, char* Message,
                                           ZARO_EVENT* Stop);
ZARO_STATUS _ZaroDovraPerformExternalLoopback(ADAPTER_NODE* Node, u32 Speed, u32 Count,
                                              char* Message, ZARO_EVENT* Stop);

// ---- Offloads, time sync and DMA coalescing (dovra_d_offload.cpp) ----

ZARO_STATUS _ZaroDovraTestNfsPacketType(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                        NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroDovraCheckRxIpv4Checksum(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                          ZARO_EVENT* Stop, u8* ChecksumGood);
// The receive descriptor's words (advanced layout): PacketType word 0,
// Status word 2, LengthWord word 3 (bits 15:0 the frame's length, which
// bounds the CRC read of the transmit check).
ZARO_STATUS _ZaroDovraCheckSctpCrc(ADAPTER_NODE* Node, u32 PacketType, u32 Unused1, u32 Status,
                                   u32 LengthWord, u32 ExpectedCrc, u8* ReceivedFrame, u32 Pass);
// Argument: the ZARO_TXRX_PARAMETERS of the run, or null for defaults.
ZARO_STATUS _ZaroDovraTestFcoeTxCrcOffload(ADAPTER_NODE* Node, void* Argument);
// The FCoE check of one received frame: the four bytes at CrcPosition (inside
// the ReceivedSize bytes) hold ExpectedCrc most significant byte first.
ZARO_STATUS _ZaroDovraCompareFcoeCrc(const u8* Received, u32 ReceivedSize, u32 CrcPosition,
                                     u32 ExpectedCrc);
ZARO_STATUS _ZaroDovraTestTimesync(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                   NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroDovraTestDmac(ADAPTER_NODE* Node);

// ---- The SR-IOV test's mailbox check (dovra_d_iov.cpp) ----

// Written on Node's side to VF 0, read on VfNode's side.
ZARO_STATUS _ZaroDovraTestIovMailbox(ADAPTER_NODE* Node, ADAPTER_NODE* VfNode, ZARO_EVENT* Stop);

// ---- Register test ----

ZARO_STATUS _ZaroDovraTestAdapterRegistersA(ADAPTER_NODE* Node, u32* FailingOffset,
                                            ZARO_EVENT* Stop);
ZARO_STATUS _ZaroDovraTestAdapterRegistersB(ADAPTER_NODE* Node, u32* FailingOffset,
                                            ZARO_EVENT* Stop);
ZARO_STATUS _ZaroDovraTestAdapterRegistersC(ADAPTER_NODE* Node, u32* FailingOffset,
                                            ZARO_EVENT* Stop);

// ---- EEPROM, shadow RAM and NVM autoload ----

ZARO_STATUS _ZaroDovraTestEeprom(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroDovraTestEepromWrite(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroDovraTestShadowRam(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroDovraVerifyNvmAutoload(ADAPTER_NODE* Node, ZARO_EVENT* Stop);

// ---- FIFO memory and hardware alarms ----

ZARO_STATUS _ZaroDovraTestFifo(ADAPTER_NODE* Node, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroDovraTestFifoShorts(ADAPTER_NODE* Node, u8* Result);
ZARO_STATUS _ZaroDovraTestFifoEcc(ADAPTER_NODE* Node, u8* Result);
ZARO_STATUS _ZaroDovraTestFanFailureAlarm(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroDovraTestOverheatingAlarm(ADAPTER_NODE* Node);

// ---- Interrupts ----

// Test 4: MSI per cause through the library's generic MSI routine.
ZARO_STATUS _ZaroDovraTestAdapterInterrupt(ADAPTER_NODE* Node);
// Test 44: MSI-X per vector; 0xC86A2026 without vector records.
ZARO_STATUS _ZaroDovraTestAdapterMsiXInterrupts(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroDovraTestMsiXInterruptsA(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroDovraTestMsiXInterruptsB(ADAPTER_NODE* Node);
// Masks every cause, waits 10 ms and reads the causes clear.
void _ZaroDovraMaskAllInterrupts(NAL_ADAPTER_HANDLE Handle);
// The causes the MSI test raises: 0 to 19, 30, and 31 on DovraA.
void _ZaroDovraInitMsiCauseMask(ADAPTER_NODE* Node, u8 Causes[32]);
// Save TRUE: saves the node's vectors' table entries and aims each at its
// slot with the inverse vector bit; FALSE: writes the saved entries back.
void _ZaroDovraSetupMsixTableForTest(ADAPTER_NODE* Node, u32* SavedTable, BOOLEAN Save);

// Receive queues and filters (dovra_d_rxq.cpp).
ZARO_STATUS _ZaroDovraTestMultipleRxQueuesA(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                            NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroDovraTestMultipleRxQueues(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                           NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroDovraTestDceArbiter(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                     NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroDovraSetupTupleFilters(ADAPTER_NODE* Node, NAL_TUPLE_FILTER_CONFIG* Config);
// Argument: the cloud filter's receive queue; Filters: the caller's test
// parameters (their offloads are set to Streamsort).
ZARO_STATUS _ZaroDovraSetupCloudFilter(ADAPTER_NODE* Node, u32 Argument, void* Filters);

// Cable quality (dovra_d_cable.cpp): the TN PHY's TDR, the Aquantia
// diagnostic, the serial link's signal grade.
ZARO_STATUS _ZaroDovraGetCableQuality(ADAPTER_NODE* Node, u32* Status, ZARO_CABLE_DETAILS* Details);
ZARO_STATUS _ZaroDovraGetCableQualityAq(ADAPTER_NODE* Node, u32* Status,
                                        ZARO_CABLE_DETAILS* Details);
ZARO_STATUS _ZaroDovraGetCableQualitySerialLink(ADAPTER_NODE* Node, u32* Status,
                                                ZARO_CABLE_DETAILS* Details);
// The TN PHY's TDR: TRUE when it completed; Lengths in tenths of metres.
BOOLEAN _ZaroDovraRunTdr(ADAPTER_NODE* Node, u32 Lengths[4], u8* AllGood);
// The signal level's grade 0 to 5 on the port's scale (electrical or
// optical physical layers); *Graded FALSE when the port has neither.
u32 _ZaroDovraGradeSignalLevel(double Decibels, u32 Layers, BOOLEAN* Graded);
