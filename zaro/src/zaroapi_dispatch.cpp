// The test dispatcher over test ids, the test-name table, the supported-test
// list and the status-text helpers.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zaroapi_entries_frame.h"
#include "zaroapi_entries_responder.h"
#include "zarodiag.h"
#include "zaroentries.h"

namespace {

constexpr u32 kDebugEntry = 0x10000;
constexpr u32 kDebugTest = zaro_frame::kDebugTest;
constexpr u32 kDebugFailure = 0x800000;
constexpr u32 kDefaultCallbackPeriodMs = 500;
constexpr u32 kNameTableEnd = 0xFFFFFFFF;

struct TestName {
  u32 id;
  const char* name;
};

// Id 31 has two rows; a lookup takes the first.
constexpr TestName kTestNames[] = {
    {1, "EEPROM"},
    {2, "FIFO"},
    {3, "Register"},
    {4, "Interrupt"},
    {5, "MAC Loopback"},
    {6, "PHY Loopback"},
    {7, "Tranceiver Loopback"},
    {8, "External Loopback"},
    {11, "Link"},
    {12, "Network"},
    {13, "TDR"},
    {14, "IPSecurity"},
    {15, "Modem"},
    {16, "Velmar(R) RVX"},
    {17, "Loopback"},
    {18, "Extended Loopback"},
    {19, "TSO"},
    {20, "TX Checksum Offload"},
    {21, "RX Checksum Offload"},
    {22, "VLAN"},
    {23, "Quepart"},
    {24, "NFS"},
    {25, "DCE"},
    {26, "Rx Queues"},
    {27, "Macshield"},
    {31, "RX Filters"},
    {28, "IPSec"},
    {29, "IPSec w/ TSO"},
    {30, "Time Sync"},
    {31, "Rx Filters"},
    {32, "5 tuple filter Offload"},
    {33, "SCTP Crc Offload"},
    {34, "BCN CM Tag Offload"},
    {35, "Short BCN Rx Filters"},
    {36, "BCN RX Filter"},
    {37, "RSC Offload"},
    {38, "IOV"},
    {39, "FCoE Tx/Rx Features"},
    {40, "SCTP Rx CRC Offload"},
    {41, "RSS Offload"},
    {42, "PHY Power Down"},
    {43, "PHY Link Disconnect"},
    {44, "MSIX Interrupts"},
    {45, "Streamsort filter Offload"},
    {46, "Wake Up Filters"},
    {47, "HW Alarms"},
    {48, "EEE"},
    {55, "NVM Security"},
    {56, "Switch Loopback"},
    {57, "NVGRE Filtering"},
    {58, "NVGRE Offload"},
    {59, "VXLAN Filtering"},
    {60, "VXLAN Offload"},
    {61, "Push Mode TX"},
    {64, "NVM Autoload"},
    {65, "PCS PHY Loopback"},
    {kNameTableEnd, "Unknown"},
};

// The row of the id, NULL when it has none.
const TestName* FindTestName(u32 test_id) {
  for (const TestName* row = kTestNames; row->id != kNameTableEnd; row++) {
    if (row->id == test_id) return row;
  }
  return nullptr;
}

// The tests whose progress callback the transmit/receive engine calls
// itself, between packets.
bool EngineCallsCallback(u32 test_id) {
  return test_id == 5 || test_id == 6 || test_id == 12 || test_id == 65;
}

ZARO_STATUS RunTest(ADAPTER_NODE* node, u32 test_id, ZARO_EVENT* stop, void* argument,
                    char* message, NAL_LINK_SETTINGS* settings) {
  switch (test_id) {
    case 1:
      return ZaroTestEeprom(node);
    case 2:
      return ZaroTestFifo(node, stop);
    case 3: {
      u32 register_argument = 0;
      return ZaroTestAdapterRegisters(node, &register_argument, stop);
    }
    case 4:
      return ZaroTestAdapterInterrupt(node);
    case 5:
      return ZaroPreconfiguredMacLoopbackTest(node, stop);
    case 6:
      return ZaroPreconfiguredPhyLoopbackTest(node, stop);
    case 8:
      if (argument == nullptr) return ZARO_LOOPBACK_FAILED;
      return ZARO_SLOT(node, ZaroFuncTestExternalLoopback, argument, message, stop);
    case 11:
      return ZaroTestLink(node, stop);
    case 12:
      if (argument != nullptr) {
        settings->AutoNegAdvertisedSpeedDuplex = *static_cast<u32*>(argument);
        settings->AutoNegEnabled = 1;
      }
      return ZaroTestNetwork(node, settings, stop);
    case 13:
      return ZaroTestTdr(node, message, stop);
    case 14:
      if (argument == nullptr) return 1;
      return ZaroTestIpSecurity(node, argument, stop);
    case 15:
      return ZaroTestModem(node, stop);
    case 16:
      return ZaroTestRvx(node);
    case 17:
      return ZaroPreconfiguredLoopbackTest(node, stop);
    case 18:
      return ZaroPreconfiguredExtendedLoopbackTest(node, stop);
    case 19:
      NalDebugPrint(kDebugTest, "Calling Preconfigured Tso Test\n");
      return ZaroPreconfiguredTsoTest(node, stop);
    case 20:
      return ZaroTestTxChecksumOffload(node, nullptr, stop);
    case 21:
      return ZaroTestRxChecksumOffload(node, nullptr, stop);
    case 22:
      return ZaroTestVlan(node, nullptr, stop);
    case 23:
      return ZaroTestQuepart(node, nullptr, stop);
    case 24:
      return ZaroTestNfs(node, nullptr, stop);
    case 25:
      return ZaroTestDce(node, nullptr, stop);
    case 26:
      return ZaroTestRxQueues(node, nullptr, stop);
    case 27:
      return ZaroTestMacshield(node, nullptr, stop);
    case 28:
      return ZaroTestIpSec(node, nullptr, stop);
    case 29:
      return ZaroTestIpSecTso(node, nullptr, stop);
    case 30:
      return ZaroTestTimesyncSupport(node, nullptr, stop);
    case 31:
      return ZaroTestRxFilters(node, stop);
    case 32:
      return ZaroTestTupleFilters(node, nullptr, stop);
    case 33:
      return ZaroTestSctpTxCrc(node, nullptr, stop);
    case 34:
      return ZaroTestBcnTx(node, nullptr, stop);
    case 35:
      return ZaroTestBcnRxFilters(node, nullptr, 1, stop);
    case 36:
      return ZaroTestBcnRxFilters(node, nullptr, 2, stop);
    case 37:
      return ZaroTestRsc(node, nullptr, stop);
    case 38:
      return ZaroTestIov(node, stop);
    case 39:
      return ZaroTestFcoe(node, nullptr, stop);
    case 40:
      return ZaroTestSctpRxCrc(node, nullptr, stop);
    case 41:
      return ZaroTestRss(node, nullptr, stop);
    case 42:
      return ZaroTestPhyPowerDown(node);
    case 43:
      return ZaroTestPhyLinkDisconnect(node, 1);
    case 44:
      return ZaroTestMsixInterrupts(node);
    case 45:
      return ZaroTestStreamsort(node, nullptr, stop);
    case 46:
      return ZaroPreconfiguredWakeUpFiltersTest(node, stop);
    case 47:
      return ZaroTestHardwareAlarms(node);
    case 48:
      return ZaroTestEee(node, nullptr, stop);
    case 49:
      return ZaroTestShadowRam(node);
    case 50:
      return ZaroTestDmac(node);
    case 51:
      return ZaroTestQav1Queue(node, 0, stop);
    case 52:
      return ZaroTestQav2Queues(node, 0, stop);
    case 53:
      return ZaroTestQavMixedQueues(node, 0, stop);
    case 54:
      return ZaroTestQavConstantFetch(node, 0, stop);
    case 55:
      return ZaroTestFlashSecurity(node);
    case 56:
      return ZaroPreconfiguredSwitchLoopbackTest(node, stop);
    case 57:
      return ZaroTestNvgreFiltering(node, nullptr, stop);
    case 58:
      return ZaroTestNvgreOffload(node, nullptr, stop);
    case 59:
      return ZaroTestVxlanFiltering(node, nullptr, stop);
    case 60:
      return ZaroTestVxlanOffload(node, nullptr, stop);
    case 61:
      return ZaroTestPushMode(node, stop);
    case 62:
      return ZaroTestPeBasic(node);
    case 63:
      return ZaroTestFlash(node);
    case 64:
      return ZaroTestNvmAutoload(node, stop);
    case 65:
      return ZaroPreconfiguredPcsPhyLoopbackTest(node, stop);
    case 66:
      return ZaroTestPortVlan(node, nullptr, stop);
    default:  // 0, 7, 9, 10, 67 and above
      return NAL_NOT_IMPLEMENTED;
  }
}

}  // namespace

ZARO_STATUS ZaroPerformDiagnosticTest(ADAPTER_NODE* Node, ZARO_CALLBACK Callback,
                                      u32 CallbackPeriodMs, u32 TestId, ZARO_EVENT* Stop,
                                      void* TestArgument, char* Message) {
  NalDebugPrint(kDebugEntry, "Entering %s\n", "ZaroPerformDiagnosticTest");
  NAL_LINK_SETTINGS settings{};
  _ZaroGetDefaultLinkSettings(Node, &settings);
  ZARO_EVENT local_stop = 0;
  ZARO_EVENT* stop = Stop != nullptr ? Stop : &local_stop;
  *stop = 0;

  // A callback that cannot be registered does not stop the test.
  u32 timer_slot = 0;
  bool timer = false;
  if (Callback != nullptr) {
    if (CallbackPeriodMs == 0) CallbackPeriodMs = kDefaultCallbackPeriodMs;
    if (EngineCallsCallback(TestId)) {
      _ZaroRegisterTxRxCallback(Node, Callback, CallbackPeriodMs, Node);
    } else {
      timer =
          NalRegisterTimerCallback(Callback, &CallbackPeriodMs, Node, &timer_slot) == NAL_SUCCESS;
    }
  }

  ZARO_STATUS status = RunTest(Node, TestId, stop, TestArgument, Message, &settings);
  if (status != NAL_SUCCESS) {
    const TestName* row = FindTestName(TestId);
    if (row != nullptr) {
      NalDebugPrint(kDebugFailure, "Test '%s' failed 0x%x (%s)\n", row->name, status,
                    zaro_frame::StatusText(status));
    }
  }

  if (Callback != nullptr) {
    // Only a slot of our own is given back: slot 0 may be another user's.
    if (EngineCallsCallback(TestId)) {
      _ZaroUnregisterTxRxCallback(Node);
    } else if (timer) {
      NalUnregisterTimerCallback(timer_slot);
    }
    // A callback still running ends before the caller goes on.
    NalDelayMilliseconds(CallbackPeriodMs);
  }
  return status;
}

ZARO_STATUS ZaroGetSupportedTests(ADAPTER_NODE* Node, u32* Count, u32* TestIds) {
  if (Node == nullptr || Count == nullptr) return 1;
  if (TestIds == nullptr) {
    *Count = ZARO_MAX_TEST_IDS;
    return NAL_NOT_ENOUGH_SPACE;
  }
  const u32 capacity = *Count;
  ZARO_STATUS status = ZARO_SLOT(Node, ZaroFuncGetSupportedTests, Count, TestIds);
  if (status != NAL_SUCCESS || *Count >= ZARO_MAX_TEST_IDS || *Count >= capacity) return status;
  // A family with a loopback test also offers the loopback test by mode,
  // once.
  bool has_loopback = false;
  for (u32 i = 0; i < *Count; i++) {
    if (TestIds[i] == ZARO_TEST_LOOPBACK) return status;
    has_loopback = has_loopback || TestIds[i] == 56 || TestIds[i] == 5 || TestIds[i] == 6;
  }
  if (has_loopback) TestIds[(*Count)++] = ZARO_TEST_LOOPBACK;
  return status;
}

BOOLEAN ZaroIsTestSupported(ADAPTER_NODE* Node, u32 TestId) {
  u32 ids[ZARO_MAX_TEST_IDS] = {};
  u32 count = ZARO_MAX_TEST_IDS;
  ZaroGetSupportedTests(Node, &count, ids);
  if (count > ZARO_MAX_TEST_IDS) count = ZARO_MAX_TEST_IDS;
  for (u32 i = 0; i < count; i++) {
    if (ids[i] == TestId) return TRUE;
  }
  return FALSE;
}

const char* ZaroGetTestName(u32 TestId) {
  const TestName* row = FindTestName(TestId);
  return row != nullptr ? row->name : "Unknown";
}

const char* ZaroGetStatusCodeDescription(ZARO_STATUS Status, u32* Length) {
  const char* text = NalGetStatusCodeDescription(Status);
  if (text != nullptr && Length != nullptr) *Length = static_cast<u32>(strlen(text));
  return text;
}

ZARO_STATUS ZaroGetStatusCodeString(ZARO_STATUS Status, char* Buffer, u32* Size) {
  if (Size == nullptr) return 1;
  const char* text = NalGetStatusCodeDescription(Status);
  if (text == nullptr) {
    if (Buffer != nullptr && *Size > 0) Buffer[0] = 0;
    *Size = 1;
    return ZARO_STRING_NOT_FOUND;
  }
  const u32 needed = static_cast<u32>(strlen(text)) + 1;
  if (Buffer != nullptr && *Size > 0) {
    strncpy(Buffer, text, *Size);
    Buffer[*Size - 1] = 0;
  }
  const ZARO_STATUS status = *Size < needed ? NAL_NOT_ENOUGH_SPACE : NAL_SUCCESS;
  *Size = needed;
  return status;
}
