// The Ambri family's diagnostic test set: the routines the installer puts
// in an adapter node's family test table, and the helpers they share.
#pragma once

#include "ambri_d_calvane.h"
#include "ambri_i.h"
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

inline constexpr ZARO_STATUS ZARO_AMBRI_LOOPBACK_NOT_ESTABLISHED = 0xC86B701B;
inline constexpr ZARO_STATUS ZARO_AMBRI_NO_PACKET_SENT = 0xC86B701C;
inline constexpr ZARO_STATUS ZARO_AMBRI_ADDRESS_FILTER_FAILED = 0xC86B701D;
inline constexpr ZARO_STATUS ZARO_AMBRI_FLASH_CONFIGURATION_ERROR = 0xC86B701E;
inline constexpr ZARO_STATUS ZARO_AMBRI_PACKET_NOT_RECEIVED = 0xC86B7014;
inline constexpr ZARO_STATUS ZARO_AMBRI_EXTERNAL_LOOPBACK_FAILED = 0xC86B7017;
inline constexpr ZARO_STATUS ZARO_AMBRI_OFFLOAD_CHECK_FAILED = 0x486B701A;
inline constexpr ZARO_STATUS ZARO_AMBRI_TEST_CANCELLED = 0x486B6004;
inline constexpr ZARO_STATUS ZARO_AMBRI_RVX_NULL_COMMAND_FAILED = 0xC86B800E;
inline constexpr ZARO_STATUS ZARO_AMBRI_RVX_NOT_PRESENT = 0xC86B800F;
inline constexpr ZARO_STATUS ZARO_AMBRI_RVX_SELF_TEST_WRONG = 0xC86B8010;
inline constexpr ZARO_STATUS ZARO_AMBRI_PHY_TEST_FAILED = 0xC86B8011;
inline constexpr ZARO_STATUS ZARO_AMBRI_PHY_WRITE_READ_FAILED = 0xC86B8013;
inline constexpr ZARO_STATUS ZARO_AMBRI_OVERHEATED = 0xC86B8019;
inline constexpr ZARO_STATUS ZARO_AMBRI_ALARMS_WRONG = 0xC86B8021;
inline constexpr ZARO_STATUS ZARO_AMBRI_SHADOW_RAM_FAILED = 0xC86B8023;
inline constexpr ZARO_STATUS ZARO_AMBRI_DMAC_FAILED = 0xC86B8024;
inline constexpr ZARO_STATUS ZARO_AMBRI_QAV_SR1_FAILED = 0xC86B8025;
inline constexpr ZARO_STATUS ZARO_AMBRI_QAV_SR2_FAILED = 0xC86B8026;
inline constexpr ZARO_STATUS ZARO_AMBRI_QAV_PRIORITY_FAILED = 0xC86B8027;
inline constexpr ZARO_STATUS ZARO_AMBRI_QAV_FETCH_FAILED = 0xC86B8028;
inline constexpr ZARO_STATUS ZARO_AMBRI_NO_MSIX_TEST = 0xC86A2026;
inline constexpr ZARO_STATUS ZARO_AMBRI_NO_LINK = 0xC86A2008;
inline constexpr ZARO_STATUS ZARO_AMBRI_NO_MEMORY = 0xC86A2013;
inline constexpr ZARO_STATUS ZARO_AMBRI_HOST_INTERFACE_FAILED = 0xC86A201C;

// Debug print categories.
inline constexpr u32 ZARO_AMBRI_DEBUG = 0x100000;
inline constexpr u32 ZARO_AMBRI_DEBUG_ERROR = 0x900000;

// The statistics block NalGetAdapterStatistics copies.
inline constexpr u32 ZARO_AMBRI_STATISTICS_SIZE = 672;

// ---- Small helpers shared by the test set's files ----

// The node accessors of zarofamily.h under the set's names.
inline constexpr auto& _ZaroAmbriMacType = _ZaroNodeMacType;
inline constexpr auto& _ZaroAmbriReadRegister = _ZaroNodeReadRegister;
inline constexpr auto& _ZaroAmbriWriteRegister = _ZaroNodeWriteRegister;
inline constexpr auto& _ZaroAmbriReadPhy = _ZaroNodeReadPhy;
inline constexpr auto& _ZaroAmbriWritePhy = _ZaroNodeWritePhy;
struct ambr_hw* _ZaroAmbriHw(ADAPTER_NODE* Node);
u32 _ZaroAmbriPhyType(ADAPTER_NODE* Node);
u8 _ZaroAmbriPciRevision(ADAPTER_NODE* Node);
u16 _ZaroAmbriPciDeviceId(ADAPTER_NODE* Node);
BOOLEAN _ZaroAmbriIsSpecialDevice(ADAPTER_NODE* Node);

// The module's routines the test set calls, on the node's adapter.
NAL_STATUS _ZaroAmbriInitPhyParams(ADAPTER_NODE* Node);
NAL_STATUS _ZaroAmbriHostInterfaceCommand(ADAPTER_NODE* Node, u8 Command);
BOOLEAN _ZaroAmbriIsNvmInFlash(ADAPTER_NODE* Node);
void _ZaroAmbriSetPba(ADAPTER_NODE* Node, u32 Mode);
u32 _ZaroAmbriGetLinkCapabilities(ADAPTER_NODE* Node);
BOOLEAN _ZaroAmbriHasSfpModule(ADAPTER_NODE* Node);
void _ZaroAmbriWriteIndirect(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
u32 _ZaroAmbriReadIndirect(NAL_ADAPTER_HANDLE Handle, u32 Offset);

// ---- Supported tests, statistics and link ----

ZARO_STATUS _ZaroAmbriGetSupportedTests(ADAPTER_NODE* Node, u32* Count, u32* TestIds);
ZARO_STATUS _ZaroAmbriAllocateStatisticsBuffer(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroAmbriCountTransmittedPackets(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params);
ZARO_STATUS _ZaroAmbriGetTransmittedOctets(ADAPTER_NODE* Node, u64* Count);
ZARO_STATUS _ZaroAmbriGetReceivedOctets(ADAPTER_NODE* Node, u64* Count);
ZARO_STATUS _ZaroAmbriGetIeeeStatistics(ADAPTER_NODE* Node, u64* Record);
ZARO_STATUS _ZaroAmbriGetDefaultLinkSettings(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* Settings);
ZARO_STATUS _ZaroAmbriSetLoopbackSpeed(ADAPTER_NODE* Node, u32 Speed);

// ---- Register tests ----

ZARO_STATUS _ZaroAmbriTestRegisters(ADAPTER_NODE* Node, u32* FailingOffset, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroAmbriYTestRegisters(ADAPTER_NODE* Node, u32* FailingOffset, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroAmbriTestPhyRegisters(ADAPTER_NODE* Node);
// The reset-value rows of the AmbriY-and-later register test for this
// adapter (19 rows).
inline constexpr u32 ZARO_AMBRI_RESET_ROWS = 19;
void _ZaroAmbriBuildResetValueRows(ADAPTER_NODE* Node,
                                   ZARO_REGISTER_TEST_ENTRY Rows[ZARO_AMBRI_RESET_ROWS]);

// ---- Interrupts and MSI-X ----

ZARO_STATUS _ZaroAmbriTestInterrupt(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroAmbriLTestMsix(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroAmbriYTestMsix(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroAmbriZTestMsix(ADAPTER_NODE* Node);
void _ZaroAmbriGetInterruptTestBits(u32 MacType, u8 Table[32]);
void _ZaroAmbriMaskAllInterrupts(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _ZaroAmbriTestInterruptCauses(ADAPTER_NODE* Node);
void _ZaroAmbriSaveRestoreMsixTable(ADAPTER_NODE* Node, u32* TableCopy, BOOLEAN Save);
ZARO_STATUS _ZaroAmbriTestMsix(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroAmbriRunMsixTest(ADAPTER_NODE* Node);
BOOLEAN _ZaroAmbriTestInterruptPropagation(ADAPTER_NODE* Node);

// ---- EEPROM ----

ZARO_STATUS _ZaroAmbriTestEeprom(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroAmbriTestEepromWrite(ADAPTER_NODE* Node);
u32 _ZaroAmbriReadChipsetVscc(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroAmbriCheckFlashConfiguration(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroAmbriCheckEepromConfiguration(ADAPTER_NODE* Node);

// ---- Loopback ----

ZARO_STATUS _ZaroAmbriLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                               NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                               ZARO_EVENT* Stop);
void _ZaroAmbriBuildPreconfiguredParameters(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                            u32 MaxRandomPacketSize);
ZARO_STATUS _ZaroAmbriPerformPreconfiguredLoopbackTest(ADAPTER_NODE* Node, u8 Mode, u8 Extended,
                                                       ZARO_EVENT* Stop);
ZARO_STATUS _ZaroHolmvalePerformPreconfiguredLoopbackTest(ADAPTER_NODE* Node, u8 Mode, u8 Extended,
                                                          ZARO_EVENT* Stop);
void _ZaroAmbriSetPbaForLoopbackPass(ADAPTER_NODE* Node, u8 Pass);
// The loopback slots over the engine and the preconfigured test
// (zarofamily.h): slot 0's untyped shape, a mode the caller names, the
// MAC, PHY and transceiver modes, the plain and the extended test.
inline constexpr auto& _ZaroAmbriLoopbackSlot = _ZaroFamilyLoopbackSlot<_ZaroAmbriLoopback>;
inline constexpr auto& _ZaroAmbriTestLoopback = _ZaroFamilyLoopbackWithMode<_ZaroAmbriLoopback>;
inline constexpr auto& _ZaroAmbriTestMacLoopback =
    _ZaroFamilyLoopbackInMode<_ZaroAmbriLoopback, NAL_AMBRI_LOOPBACK_MAC>;
inline constexpr auto& _ZaroAmbriTestPhyLoopback =
    _ZaroFamilyLoopbackInMode<_ZaroAmbriLoopback, NAL_AMBRI_LOOPBACK_PHY>;
inline constexpr auto& _ZaroAmbriTestTcvrLoopback =
    _ZaroFamilyLoopbackInMode<_ZaroAmbriLoopback, NAL_AMBRI_LOOPBACK_TRANSCEIVER>;
inline constexpr auto& _ZaroAmbriPreconfiguredLoopback =
    _ZaroFamilyPreconfiguredLoopback<_ZaroAmbriPerformPreconfiguredLoopbackTest, FALSE>;
inline constexpr auto& _ZaroAmbriPreconfiguredExtendedLoopback =
    _ZaroFamilyPreconfiguredLoopback<_ZaroAmbriPerformPreconfiguredLoopbackTest, TRUE>;
ZARO_STATUS _ZaroAmbriTestExternalLoopback(ADAPTER_NODE* Node, void* Counts, char* Message,
                                           ZARO_EVENT* Stop);
ZARO_STATUS _ZaroAmbriAFTestExternalLoopback(ADAPTER_NODE* Node, void* Counts, char* Message,
                                             ZARO_EVENT* Stop);
ZARO_STATUS _ZaroAmbriExternalLoopbackAtSpeed(ADAPTER_NODE* Node, u32 Speed, u32 PacketCount,
                                              char* Message, ZARO_EVENT* Stop);

// ---- Management engine and firmware interface ----

ZARO_STATUS _ZaroAmbriTestRvx(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroAmbriGetRvxStatus(ADAPTER_NODE* Node, u32* State, u32* Code, u32* FirmwareField);
ZARO_STATUS _ZaroAmbriRunRvxSelfTest(ADAPTER_NODE* Node, u32* Result);
ZARO_STATUS _ZaroAmbriGetRvxFirmwareField(ADAPTER_NODE* Node, u32* Field);
BOOLEAN _ZaroAmbriIsRvxDevice(u16 DeviceId);
ZARO_STATUS _ZaroAmbriTestFirmwareInterface(ADAPTER_NODE* Node);

inline constexpr u32 ZARO_RVX_ADAPTER_NOT_RVX = 1;
inline constexpr u32 ZARO_RVX_WRONG_NVM_TYPE = 2;
inline constexpr u32 ZARO_RVX_DISABLED = 3;
inline constexpr u32 ZARO_RVX_FW_CLOCK_ERROR = 5;
inline constexpr u32 ZARO_RVX_FW_RESET_LOOP = 6;
inline constexpr u32 ZARO_RVX_LAN_CONNECTIVITY_ERROR = 8;
inline constexpr u32 ZARO_RVX_PACKET_TYPE_FILTERS_ERROR = 9;

// ---- PHY power-down, link disconnect, address filters ----

ZARO_STATUS _ZaroAmbriTestPhyPowerDown(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroAmbriTestPhyLinkDisconnect(ADAPTER_NODE* Node, u8 Prepare);
ZARO_STATUS _ZaroAmbriTestAddressFilters(ADAPTER_NODE* Node);
void _ZaroAmbriSetFilterRegisters(NAL_ADAPTER_HANDLE Handle, const u32 Table[20], u32 Stride,
                                  BOOLEAN Variant);
void _ZaroAmbriClearFilterRegisters(NAL_ADAPTER_HANDLE Handle, const u32 Table[20], u32 Stride);
BOOLEAN _ZaroAmbriAreAddressFiltersAvailable(NAL_ADAPTER_HANDLE Handle);

// ---- Thermal alarms, shadow RAM, DMA coalescing ----

ZARO_STATUS _ZaroAmbriTestOverheatingAlarms(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroAmbriADTestShadowRam(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroAmbriADTestDmac(ADAPTER_NODE* Node);

// ---- Small family routines ----

ZARO_STATUS _ZaroAmbriSetMediaClass(ADAPTER_NODE* Node, u32 Request);
ZARO_STATUS _ZaroAmbriTestIpv4RxChecksum(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                         ZARO_EVENT* Unused, u8* ChecksumGood);
ZARO_STATUS _ZaroAmbriTestIovMailbox(ADAPTER_NODE* Node, ADAPTER_NODE* VfNode, ZARO_EVENT* Stop);
ZARO_STATUS _ZaroAmbriTestSctpCrc(ADAPTER_NODE* Node, u32 Word0, u32 Word1, u32 Word2, u32 Word3,
                                  u32 Expected, u8* Frame, u32 Pass);
ZARO_STATUS _ZaroAmbriSetupFiveTupleFilter(ADAPTER_NODE* Node, NAL_TUPLE_FILTER_CONFIG* Config);
ZARO_STATUS _ZaroAmbriGetStatisticsSummary(ADAPTER_NODE* Node, void* Summary);
ZARO_STATUS _ZaroAmbriYTestCircuitBreakerRegisters(ADAPTER_NODE* Node);

// ---- QAV transmit scheduling ----

typedef struct _ZARO_QAV_QUEUE_CONFIGURATION {
  u8 QueueEnabled;
  u32 TxBufferSize;
  u8 TxPrefetchThreshold;
  u8 MainQueuePriority;
  u8 QavQueuePriority;
  u8 SrModeEnabled;
  u32 IdleSlope;
  u32 CreditMax;
} ZARO_QAV_QUEUE_CONFIGURATION;

typedef struct _ZARO_QAV_CONFIGURATION {
  u32 TxPacketMaxSize;
  u8 QavModeActive;
  u32 FetchingPolicy;
  u32 LaunchPolicy;
  u8 FetchTimerEnabled;
  u8 LaunchTimerEnabled;
  ZARO_QAV_QUEUE_CONFIGURATION* Queues;
  u8 NumberOfQueues;
  u32 DescriptorsPerQueue;
} ZARO_QAV_CONFIGURATION;

ZARO_STATUS _ZaroAmbriADQavTestsEngine(ADAPTER_NODE* Node, u32 TestId, u32 Argument,
                                       ZARO_EVENT* Stop);
ZARO_STATUS _ZaroConfigureQavTest(ADAPTER_NODE* Node, u32 TestId, NAL_LINK_SETTINGS* Settings,
                                  ZARO_QAV_CONFIGURATION* Config);
ZARO_STATUS _ZaroSetQavConfigurationGlobalParameters(ADAPTER_NODE* Node,
                                                     ZARO_QAV_CONFIGURATION* Config);
ZARO_STATUS _ZaroSetQavConfigurationQueueParameters(ADAPTER_NODE* Node, u8 Queue,
                                                    ZARO_QAV_CONFIGURATION* Config);
u8 _ZaroAmbriADQavSelectQueue(ADAPTER_NODE* Node, u32 TestId, u32 Period, u32* UnderrunCount);
BOOLEAN _ZaroAmbriADQavBenchmarks(ADAPTER_NODE* Node, u32 TestId, u32 Period);
ZARO_STATUS _ZaroAmbriADQavPriorityTest(ADAPTER_NODE* Node, u32 Unused);
void _ZaroAmbriADQavSaveRestoreRegisters(ADAPTER_NODE* Node, u32 Restore);
