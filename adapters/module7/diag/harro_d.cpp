// The Harro test-set installer, the supported-test list and the set's small
// routines: statistics, default link settings, the responder and the time
// to link.
#include <cstring>

#include "harro_common.h"
#include "harro_d.h"
#include "harro_i.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

// The supported tests in the family's order; 5 and 8 need the kernel
// driver.
constexpr u32 kSupportedTests[] = {3, 1, 5, 8, 12, 11, 46, 4};

constexpr u16 kTimeToLinkEventMask = 0xFFFD;

// ---- The slots whose arguments differ from the set's routines ----

ZARO_STATUS OpenHookSlot(ADAPTER_NODE* Node, u32) {
  return _ZaroHarroSetMediaClass(Node);
}

ZARO_STATUS RegisterTestSlot(ADAPTER_NODE* Node, u32* LastRegisterTested, ZARO_EVENT*) {
  return _ZaroHarroTestAdapterRegisters(Node, LastRegisterTested);
}

ZARO_STATUS ResponderSlot(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32, ZARO_EVENT* Stop) {
  return _ZaroHarroRespond(Node, Params, nullptr, Stop);
}

ZARO_STATUS ExternalLoopbackSlot(ADAPTER_NODE* Node, void* Parameters, char* Message,
                                 ZARO_EVENT* Stop) {
  return _ZaroHarroTestExternalLoopback(Node, Parameters, Message, Stop);
}

}  // namespace

// ---- Shared helpers ----

struct harro_hw* _ZaroHarroHw(ADAPTER_NODE* Node) {
  if (Node == nullptr || Node->AdapterHandle == nullptr) return nullptr;
  return static_cast<struct harro_hw*>(NalGetHwStructurePtr(Node->AdapterHandle));
}

NAL_ADAPTER_HANDLE _ZaroHarroValidHandle(ADAPTER_NODE* Node, const char* Line) {
  NAL_ADAPTER_HANDLE handle = Node != nullptr ? ZaroGetAdapterHandle(Node) : nullptr;
  NAL_ADAPTER_STRUCTURE* adapter = handle != nullptr ? _NalHandleToStructurePtr(handle) : nullptr;
  if (adapter == nullptr) {
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, Line, static_cast<void*>(Node), handle);
    return nullptr;
  }
  return handle;
}

// The module's statistics block as its last refresh left it.
u64 _ZaroHarroCounter(ADAPTER_NODE* Node, u32 Index) {
  struct harro_hw* hw = _ZaroHarroHw(Node);
  if (hw == nullptr || Index >= ZARO_HARRO_STATISTICS_COUNTERS) return 0;
  return hw->hw_stats[Index];
}

// ---- Installer ----

ZARO_STATUS _ZaroHarroInstallTests(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  ZARO_FAMILY_TESTS& t = Node->FamilyTests;
  t.ZaroFuncGetSupportedTests = _ZaroHarroGetSupportedTests;
  t.ZaroFuncOpenHook = OpenHookSlot;
  t.ZaroFuncAllocateStatisticsBuffer = _ZaroHarroAllocateStatisticsBuffer;
  t.ZaroFuncTransmitAndReceiveSamePacket = _ZaroGenericTransmitAndReceiveSamePacket;
  t.ZaroFuncTransmit = _ZaroGenericTransmitSamePacket;
  t.ZaroFuncCountTransmittedPacket = _ZaroHarroCountTransmittedPackets;
  t.ZaroFuncGetDefaultLinkSettings = _ZaroHarroGetDefaultLinkSettings;
  t.ZaroFuncTestAdapterInterrupt = _ZaroHarroTestAdapterInterrupt;
  t.ZaroFuncUpdateThroughput = _ZaroUpdateThroughputStatistics;
  t.ZaroFuncTestTransmit = _ZaroGenericTestTransmit;
  t.ZaroFuncTestReceive = _ZaroGenericTestReceive;
  t.ZaroFuncTestTransmitAndReceive = _ZaroGenericTestTransmitAndReceiveSamePacket;
  t.ZaroFuncGetTransmittedByteCount = _ZaroHarroGetTransmittedBytes;
  t.ZaroFuncGetReceivedByteCount = _ZaroHarroGetReceivedBytes;
  t.ZaroFuncTestLink = _ZaroGenericTestLink;
  t.ZaroFuncTestResponder = ResponderSlot;
  t.ZaroFuncTestTransmitAndReceiveLockStep = _ZaroGenericTestTransmitAndReceiveLockStep;
  t.ZaroFuncGetGeneralStatistics = _ZaroHarroGetHardwareStatistics;
  t.ZaroFuncTestTimeToLink = _ZaroHarroTestTimeToLink;
  t.ZaroFuncTestEeprom = _ZaroHarroTestEeprom;
  t.ZaroFuncTestAdapterRegisters = RegisterTestSlot;
  t.ZaroFuncTestMacLoopback = _ZaroHarroTestMacLoopback;
  t.ZaroFuncTestExternalLoopback = ExternalLoopbackSlot;
  t.ZaroFuncTestWakeUpFilters = ZaroTestWakeUpFilters;
  return 0;
}

// ---- Supported tests ----

ZARO_STATUS _ZaroHarroGetSupportedTests(ADAPTER_NODE* Node, u32* Count, u32* TestIds) {
  if (Node == nullptr || Count == nullptr || (TestIds == nullptr && *Count != 0)) return 1;
  ZARO_TEST_ID_LIST list{TestIds, *Count, 0};
  const bool driverless = NalIsDriverlessMode() == TRUE;
  for (u32 id : kSupportedTests) {
    if (driverless && (id == 5 || id == 8)) continue;
    list.Add(id);
  }
  return list.Finish(Count);
}

// ---- Media class, statistics buffer, counters ----

ZARO_STATUS _ZaroHarroSetMediaClass(ADAPTER_NODE* Node) {
  if (Node != nullptr) Node->LoopbackMode = ZARO_LOOPBACK_MAC;
  return 0;
}

ZARO_STATUS _ZaroHarroAllocateStatisticsBuffer(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  Node->AdapterStatisticsBuffer = NalAllocateMemory(ZARO_HARRO_STATISTICS_SIZE, __FILE__, __LINE__);
  if (Node->AdapterStatisticsBuffer == nullptr) return 0xC86A2013;
  memset(Node->AdapterStatisticsBuffer, 0, ZARO_HARRO_STATISTICS_SIZE);
  return 0;
}

ZARO_STATUS _ZaroHarroCountTransmittedPackets(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS*) {
  if (Node == nullptr) return 1;
  NalUpdatePacketCounters(Node->AdapterHandle, TRUE, FALSE);
  u64 sent = 0;
  for (u32 index : ZARO_HARRO_TX_PACKETS) sent += _ZaroHarroCounter(Node, index);
  Node->HardwareStats.PacketsTransmitted = sent;
  return 0;
}

ZARO_STATUS _ZaroHarroGetTransmittedBytes(ADAPTER_NODE* Node, u64* Count) {
  if (Node == nullptr || Count == nullptr) return 1;
  *Count = _ZaroHarroCounter(Node, ZARO_HARRO_TX_BYTES);
  return 0;
}

ZARO_STATUS _ZaroHarroGetReceivedBytes(ADAPTER_NODE* Node, u64* Count) {
  if (Node == nullptr || Count == nullptr) return 1;
  *Count = _ZaroHarroCounter(Node, ZARO_HARRO_RX_BYTES);
  return 0;
}

// ---- Default link settings ----

ZARO_STATUS _ZaroHarroGetDefaultLinkSettings(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* Settings) {
  if (Settings == nullptr) return 0;
  memset(Settings, 0, sizeof(*Settings));
  Settings->Size = NAL_LINK_RECORD_SIZE;
  Settings->AutoNegEnabled = TRUE;
  Settings->AutoNegAdvertisedFlowControl = 0;
  Settings->ForcedSpeedDuplex = 0xFFFF;
  Settings->LoopbackMode = ZARO_HARRO_LOOPBACK_NONE;
  Settings->Reserved1 = 1;
  u32 speeds = 0;
  if (Node == nullptr || NalGetLinkCapabilities(Node->AdapterHandle, &speeds) != NAL_SUCCESS) {
    speeds = 0;
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "ERROR: Could not get default AN Link Speed.\n");
  }
  Settings->AutoNegAdvertisedSpeedDuplex = speeds;
  return 0;
}

// ---- Responder ----

ZARO_STATUS _ZaroHarroRespond(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                              NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  _ZaroStartAdapterForTest(Node, Params, LinkSettings, TRUE);
  return _ZaroRespondToSender(Node, Params, 0, Stop);
}

// ---- Hardware statistics summary ----

ZARO_STATUS _ZaroHarroGetHardwareStatistics(ADAPTER_NODE* Node, void* Record) {
  if (Node == nullptr || Record == nullptr) return 1;
  auto* summary = static_cast<ZARO_HARRO_STATISTICS_SUMMARY*>(Record);
  memset(summary, 0, sizeof(*summary));
  auto* block = static_cast<u64*>(ZaroGetAdapterStatisticsBuffer(Node));
  if (block == nullptr) {
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "Error: Couldn't get pointer to Hw Statistics \n");
    return ZARO_HARRO_STATISTICS_UNAVAILABLE;
  }
  if (NalGetAdapterStatistics(Node->AdapterHandle, reinterpret_cast<u8*>(block),
                              ZARO_HARRO_STATISTICS_SIZE) != NAL_SUCCESS)
    return ZARO_HARRO_STATISTICS_UNAVAILABLE;
  u64* v = summary->Value;
  v[0] = block[91];
  v[1] = block[15];
  v[2] = block[17];
  v[3] = block[1] + block[2] + block[3];
  v[4] = block[7] + block[8] + block[9];
  v[5] = block[88] + block[89] + block[90];
  v[6] = block[94] + block[95] + block[96];
  return 0;
}

// ---- Time to link ----

ZARO_STATUS _ZaroHarroTestTimeToLink(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                     ZARO_EVENT* Stop, u32* Result) {
  struct harro_hw* hw = _ZaroHarroHw(Node);
  if (hw == nullptr) return 1;
  const u8 port = _NalHarroGetPfNumber(Node->AdapterHandle);
  if (harro_aq_set_event_mask(hw, port, kTimeToLinkEventMask, nullptr) != 0) {
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "Could not set event mask.\n");
    return 1;
  }
  const u32 time = _ZaroGenericTestTimeToLink(Node, LinkSettings, Stop);
  if (Result != nullptr) *Result = time;
  if (harro_aq_set_event_mask(hw, port, 0, nullptr) != 0)
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "Could not set event mask. - CLEANUP \n");
  return 0;
}
