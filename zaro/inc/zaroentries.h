// The library's public test entries that are not traffic tests: each runs
// one slot of the node's family test table in a thin frame (start and end
// lines, an optional reset, the node's running flag).
#pragma once

#include "zaroapi.h"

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
ZARO_STATUS ZaroTestEee(ADAPTER_NODE* Node, u32 Argument, ZARO_EVENT* Stop);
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
ZARO_STATUS ZaroSetupQuepartForTest(ADAPTER_NODE* Node, u32 Argument1, u32 Argument2, u32 Argument3,
                                    u32 Argument4, u8 Argument5);
ZARO_STATUS ZaroSetFamilyMode(ADAPTER_NODE* Node, u32 Value, u8 Enable);
ZARO_STATUS ZaroUpdateThroughput(ADAPTER_NODE* Node);
ZARO_STATUS ZaroGetTransmittedByteCount(ADAPTER_NODE* Node, u64* Count);
ZARO_STATUS ZaroGetReceivedByteCount(ADAPTER_NODE* Node, u64* Count);
ZARO_STATUS ZaroTestHardwareAlarms(ADAPTER_NODE* Node);
ZARO_STATUS ZaroTestFlash(ADAPTER_NODE* Node);
ZARO_STATUS ZaroTestResetLoop(ADAPTER_NODE* Node, ZARO_EVENT* Stop, u32* Count);
ZARO_STATUS ZaroNotImplemented();
