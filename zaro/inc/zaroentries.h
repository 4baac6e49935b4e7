// The library's public test entries: the hardware tests (each runs one slot
// of the node's family test table in a thin frame: start and end lines, an
// optional reset, the node's running flag), the dispatcher over test ids,
// the traffic, preset and link tests, register scripts and filter tables,
// the IEEE entries and the virtual-function nodes.
#pragma once

#include "zaroapi.h"
#include "zarodiag.h"
#include "zaroengine.h"
#include "zaropacket.h"
#include "zarotxrx.h"

inline constexpr ZARO_STATUS ZARO_ADAPTER_NOT_READY = 0xC86B600C;
inline constexpr ZARO_STATUS ZARO_FEATURE_NOT_SUPPORTED = 0xC86B8014;
inline constexpr ZARO_STATUS ZARO_FLASH_TEST_FAILED = 0xC86B8015;

ZARO_STATUS ZaroTestAdapterRegisters(ADAPTER_NODE* Node, u32* Argument, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestAdapterInterrupt(ADAPTER_NODE* Node);
ZARO_STATUS ZaroTestFifo(ADAPTER_NODE* Node, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestLink(ADAPTER_NODE* Node, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestEeprom(ADAPTER_NODE* Node);
ZARO_STATUS ZaroTestIpSecurity(ADAPTER_NODE* Node, void* Argument, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestModem(ADAPTER_NODE* Node, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestTdr(ADAPTER_NODE* Node, char* Message, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestFirmwareInterface(ADAPTER_NODE* Node);
ZARO_STATUS ZaroTestRvx(ADAPTER_NODE* Node);
ZARO_STATUS ZaroTestMsixInterrupts(ADAPTER_NODE* Node);
ZARO_STATUS ZaroTestShadowRam(ADAPTER_NODE* Node);
ZARO_STATUS ZaroTestDmac(ADAPTER_NODE* Node);
ZARO_STATUS ZaroTestQav1Queue(ADAPTER_NODE* Node, u32 Argument, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestQav2Queues(ADAPTER_NODE* Node, u32 Argument, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestQavMixedQueues(ADAPTER_NODE* Node, u32 Argument, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestQavConstantFetch(ADAPTER_NODE* Node, u32 Argument, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestFlashSecurity(ADAPTER_NODE* Node);
ZARO_STATUS ZaroTestPushMode(ADAPTER_NODE* Node, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestNvmAutoload(ADAPTER_NODE* Node, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestIov(ADAPTER_NODE* Node, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestRxFilters(ADAPTER_NODE* Node, ZARO_EVENT* Stop);
// LinkSettings may be NULL (the dispatcher passes none).
ZARO_STATUS ZaroTestEee(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestMemoryEcc(ADAPTER_NODE* Node, u8* Result);
ZARO_STATUS ZaroTestMemoryShorts(ADAPTER_NODE* Node, u8* Result);
ZARO_STATUS ZaroTestPhyPowerDown(ADAPTER_NODE* Node);
ZARO_STATUS ZaroTestPhyLinkDisconnect(ADAPTER_NODE* Node, u8 Argument);
ZARO_STATUS ZaroTestFanFailureAlarm(ADAPTER_NODE* Node);
ZARO_STATUS ZaroTestOverheatingAlarm(ADAPTER_NODE* Node);
ZARO_STATUS ZaroTestFamilyHardware(ADAPTER_NODE* Node);
ZARO_STATUS ZaroTestPeBasic(ADAPTER_NODE* Node);
ZARO_STATUS ZaroTestIwarpLoopback(ADAPTER_NODE* Node);
ZARO_STATUS ZaroTestAdditional(ADAPTER_NODE* Node);
BOOLEAN ZaroCheckPhyStatus(ADAPTER_NODE* Node, u32 Kind);
ZARO_STATUS ZaroGetCableQuality(ADAPTER_NODE* Node, u32* Status, ZARO_CABLE_DETAILS* Details);
ZARO_STATUS ZaroGetRvxStatus(ADAPTER_NODE* Node, u32* A, u32* B, u32* C);
ZARO_STATUS ZaroGetStatisticsSummary(ADAPTER_NODE* Node, void* Record);
ZARO_STATUS ZaroSetCloudFilters(ADAPTER_NODE* Node, u32 Argument, void** Filters);
ZARO_STATUS ZaroSetCloudFiltersEx(ADAPTER_NODE* Node, u32 Argument, void** Filters);
ZARO_STATUS ZaroSetupQuepartForTest(ADAPTER_NODE* Node, u32* PoolCount, u32* Pools, u32* QueuesPerPool,
                                    u8* QueueIndexScaled, u8 Enable);
ZARO_STATUS ZaroSetFamilyMode(ADAPTER_NODE* Node, u32 Value, u8 Enable);
ZARO_STATUS ZaroUpdateThroughput(ADAPTER_NODE* Node);
ZARO_STATUS ZaroGetTransmittedByteCount(ADAPTER_NODE* Node, u64* Count);
ZARO_STATUS ZaroGetReceivedByteCount(ADAPTER_NODE* Node, u64* Count);
ZARO_STATUS ZaroTestHardwareAlarms(ADAPTER_NODE* Node);
ZARO_STATUS ZaroTestFlash(ADAPTER_NODE* Node);
ZARO_STATUS ZaroTestResetLoop(ADAPTER_NODE* Node, ZARO_EVENT* Stop, u32* Count);
ZARO_STATUS ZaroNotImplemented();

// ---- The test dispatcher, test names and supported tests ----

inline constexpr ZARO_STATUS ZARO_STRING_NOT_FOUND = 0x486B6002;
inline constexpr ZARO_STATUS ZARO_LOOPBACK_FAILED = 0xC86B7015;
// Test ids 1 to 66; a supported-test list has room for 67.
inline constexpr u32 ZARO_MAX_TEST_IDS = 67;
inline constexpr u32 ZARO_TEST_LOOPBACK = 17;

// Runs the test TestId on an opened node. Callback (may be NULL) is called
// every CallbackPeriodMs (0: 500) while the test runs; Stop may be NULL.
// TestArgument and Message are read by test ids 8, 12, 13 and 14 only.
ZARO_STATUS ZaroPerformDiagnosticTest(ADAPTER_NODE* Node, ZARO_CALLBACK Callback,
                                      u32 CallbackPeriodMs, u32 TestId, ZARO_EVENT* Stop,
                                      void* TestArgument, char* Message);
// *Count: the capacity of TestIds on entry, the ids written on success.
ZARO_STATUS ZaroGetSupportedTests(ADAPTER_NODE* Node, u32* Count, u32* TestIds);
BOOLEAN ZaroIsTestSupported(ADAPTER_NODE* Node, u32 TestId);
const char* ZaroGetTestName(u32 TestId);
const char* ZaroGetStatusCodeDescription(ZARO_STATUS Status, u32* Length);
ZARO_STATUS ZaroGetStatusCodeString(ZARO_STATUS Status, char* Buffer, u32* Size);

// ---- Traffic test entries ----
//
// The entries taking the parameter record by value hand the family routine
// a pointer to their copy. 1 for a NULL node, 0xC86A0003 for an empty slot.

inline constexpr ZARO_STATUS ZARO_MULTI_ADAPTER_LIST_EMPTY = 0xC86B600E;

ZARO_STATUS ZaroTestPhyLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                                NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestMacLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                                NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestPcsPhyLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                                   NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                   ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestSwitchLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                                   NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                   ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestTcvrLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                                 NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                 ZARO_EVENT* Stop);
// The family loopback in LinkSettings' loopback mode, else the node's.
ZARO_STATUS ZaroTestLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                             NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                             ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestTransmit(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                             NAL_LINK_SETTINGS* LinkSettings, u8* DestinationAddress,
                             u16 DataLength, u8* Data, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestCustomBlast(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                                NAL_LINK_SETTINGS* LinkSettings, u8* DestinationAddress, u8* Data,
                                ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestTransmitAndReceive(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                                       NAL_LINK_SETTINGS* LinkSettings, u8* DestinationAddress,
                                       u16 DataLength, u8* Data, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestReceive(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                            NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                            ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestTransmitAndReceiveLockStep(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                                               u8* DestinationAddress, u16 DataLength, u8* Data,
                                               ZARO_EVENT* Stop);
// Lock-step after a link wait; retries missing packets when asked; an
// operator stop is a pass.
ZARO_STATUS ZaroTestLockStep(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                             NAL_LINK_SETTINGS* LinkSettings, u8* DestinationAddress,
                             u16 DataLength, u8* Data, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestSender(ADAPTER_NODE* Node, u32 PacketCount, NAL_LINK_SETTINGS* LinkSettings,
                           u16 DataLength, u8* Data, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestResponder(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params, u32 Argument,
                              ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestContinuousCompare(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params, u32 Argument,
                                      ZARO_EVENT* Stop);
// Speed: a link speed code (1, 2, 4, 8, 16, 32, 1024).
ZARO_STATUS ZaroTestSpeedTransmit(ADAPTER_NODE* Node, u32 Speed, u64 PacketsToSend,
                                  ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestSpeedReceive(ADAPTER_NODE* Node, u32 Speed, u64 PacketsToReceive,
                                 ZARO_EVENT* Stop);
// The time-sync master (mode 0) or slave test; 0xC86B8014 without time sync.
ZARO_STATUS ZaroTestTimesync(ADAPTER_NODE* Node, ZARO_TIMESYNC_PARAMETERS* Params,
                             ZARO_EVENT* Stop);
// Waits for a frame to the bridge group address (TimeoutMs 0: 90000).
ZARO_STATUS ZaroWaitForBridgePacket(ADAPTER_NODE* Node, u32 TimeoutMs, u8* Found, ZARO_EVENT* Stop);
// The family's external loopback (slot 79) with the caller's message buffer.
ZARO_STATUS ZaroTestExternalLoopback(ADAPTER_NODE* Node, void* Argument, char* Message,
                                     ZARO_EVENT* Stop);
// ZaroTransmitAndReceiveSamePacket (zaroengine.h): family slot 1.

// Queue -2 clears every queue's multi-queue flag, -1 sets every one.
ZARO_STATUS ZaroEnableMultiQueueReceive(ADAPTER_NODE* Node, s32 Queue);
u64 ZaroGetRxQueuePacketCount(ADAPTER_NODE* Node, u32 Queue);

// The frame size built into Buffer (16384 bytes), 0 without node, record or buffer.
u16 ZaroBuildPacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* DestinationAddress,
                    u16 DataLength, u8* Data, u8* Buffer);
u16 ZaroCreateTestPacket(ADAPTER_NODE* Node, u8* Destination, u32 Format, u32 Pattern, u32 Size,
                         u8* Data, u16 DataLength, u8* Buffer);
// A zeroed record from NalAllocateMemory (the caller frees it); with 1 the
// diagnostic-frame defaults are set.
ZARO_TXRX_PARAMETERS* ZaroAllocateTxRxParameters(u8 DiagnosticFrameDefaults);
u32 ZaroGetTxRxThreadCount(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params);
void ZaroSeedRandom(u32 Seed);

// ---- Preset loopback and offload tests ----
//
// LinkSettings may be NULL (the dispatcher never passes settings).

ZARO_STATUS ZaroPreconfiguredMacLoopbackTest(ADAPTER_NODE* Node, ZARO_EVENT* Stop);
ZARO_STATUS ZaroPreconfiguredPhyLoopbackTest(ADAPTER_NODE* Node, ZARO_EVENT* Stop);
ZARO_STATUS ZaroPreconfiguredSwitchLoopbackTest(ADAPTER_NODE* Node, ZARO_EVENT* Stop);
ZARO_STATUS ZaroPreconfiguredPcsPhyLoopbackTest(ADAPTER_NODE* Node, ZARO_EVENT* Stop);
ZARO_STATUS ZaroPreconfiguredLoopbackTest(ADAPTER_NODE* Node, ZARO_EVENT* Stop);
ZARO_STATUS ZaroPreconfiguredExtendedLoopbackTest(ADAPTER_NODE* Node, ZARO_EVENT* Stop);
ZARO_STATUS ZaroPreconfiguredExtendedMacLoopbackTest(ADAPTER_NODE* Node, ZARO_EVENT* Stop);
ZARO_STATUS ZaroPreconfiguredExtendedPhyLoopbackTest(ADAPTER_NODE* Node, ZARO_EVENT* Stop);
ZARO_STATUS ZaroPreconfiguredTsoTest(ADAPTER_NODE* Node, ZARO_EVENT* Stop);
ZARO_STATUS ZaroPreconfiguredWakeUpFiltersTest(ADAPTER_NODE* Node, ZARO_EVENT* Stop);

ZARO_STATUS ZaroTestTxChecksumOffload(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                      ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestRxChecksumOffload(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                      ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestVlan(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestPortVlan(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestQuepart(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestDce(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestRxQueues(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestNfs(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestMacshield(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                              ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestIpSec(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestIpSecTso(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestTimesyncSupport(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                    ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestBcnTx(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestSctpTxCrc(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                              ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestSctpRxCrc(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                              ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestTupleFilters(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                 ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestFiveTupleOffload(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                     ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestRsc(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestRss(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestFcoe(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestStreamsort(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                               ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestNvgreFiltering(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                   ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestNvgreOffload(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                 ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestVxlanFiltering(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                   ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestVxlanOffload(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                 ZARO_EVENT* Stop);
// Variant 0 or 1: filter index 4 only; any other value: indexes 0 to 7.
ZARO_STATUS ZaroTestBcnRxFilters(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, u32 Variant,
                                 ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestIovTransmitAndReceive(ADAPTER_NODE* Node, ZARO_EVENT* Stop);

// ---- Link wait ----

// _ZaroWaitForLink (zaroengine.h): TRUE when the link came up within
// TimeoutMs (0: 20000), then 1000 ms later; with IgnoreLink 1 TRUE after
// 5000 ms. The family's slot 81 replaces it when filled.
BOOLEAN ZaroWaitForLink(ADAPTER_NODE* Node, ZARO_EVENT* Stop, u32 TimeoutMs);

// ---- Register scripts, filter tables and IEEE entries ----

ZARO_STATUS ZaroLoadRegisterScript(ADAPTER_NODE* Node, char* FileName, u32* ErrorLine);
ZARO_STATUS ZaroRunRegisterScript(ADAPTER_NODE* Node, u32* FailOffset, u32* FailValue,
                                  u32* FailLine);
ZARO_STATUS ZaroLoadAndRunRegisterScript(ADAPTER_NODE* Node, char* FileName, u32* FailOffset,
                                         u32* FailValue, u32* Line);
ZARO_STATUS ZaroCheckRegisterTestTable(ADAPTER_NODE* Node, ZARO_REGISTER_TEST_ENTRY* Rows,
                                       u32 Count, ZARO_EVENT* Stop);
// Random test contents for the rows the caller asks beyond those the adapter
// holds (the surplus ones zeroed), then installs the table.
ZARO_STATUS ZaroSetupIpSecSaTable(ADAPTER_NODE* Node, NAL_IPSEC_SA_TABLE* Table);
ZARO_STATUS ZaroSetupTupleFilterTable(ADAPTER_NODE* Node, NAL_TUPLE_FILTER_CONFIG* Config);
ZARO_STATUS ZaroRunIeeeTest(ADAPTER_NODE* Node, s32 Mode, ZARO_EVENT* Stop);
ZARO_STATUS ZaroRunIeeeTestUntilStopped(ADAPTER_NODE* Node, s32 Mode, u32 Argument1, u32 Argument2,
                                        ZARO_EVENT* Stop);
ZARO_STATUS ZaroGetIeeeTestControl(ADAPTER_NODE* Node, u8 Flags[4]);
ZARO_STATUS ZaroSetIeeeTestControl(ADAPTER_NODE* Node, u32 Flags);

// The four IEEE entries lead to the driver of zaroieee.h: the run, the
// pattern run (IeeeRunTestUntilStopped is _IeeeRunPatternTest) and the
// module-3 serial test flags (the test-control bits).

// ---- Virtual-function nodes and interrupt-test resources ----

// The adapter's virtual functions opened as nodes (at most MaxCount of them
// reopened for traffic), or NULL; freed with ZaroFreeAdapterList.
ADAPTER_LIST* ZaroInitializeVirtualAdapters(ADAPTER_NODE* Node, u32 MaxCount);
void _ZaroAllocateInterruptTestResources(ADAPTER_NODE* Node);
// Frees what the allocation above gave the node (both DMA pages and the
// vector records) and clears the node's pointers and vector count, so that a
// second free or a later test finds nothing left to free.
void _ZaroFreeInterruptTestResources(ADAPTER_NODE* Node);
