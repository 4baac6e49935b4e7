// What the families' test sets share: the node's register and PHY
// accessors, the generic slots they fill alike, and the external loopback
// at one speed, where what differs
// between the sets (speed code, frame format, how the message is joined)
// comes from the caller.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarodiag.h"
#include "zaroengine.h"
#include "zarofamily.h"
#include "zarofeatures.h"

namespace {

constexpr u32 kMessageSize = 80;
constexpr u32 kAttempts = 5;

void AppendLine(char* Message, const char* Line, ZARO_MESSAGE_APPEND Append) {
  if (Append == ZARO_MESSAGE_APPEND::EmptyOnOverflow) {
    NalStringConcatenateSafe(Message, kMessageSize, Line, kMessageSize);
    return;
  }
  constexpr size_t kRoom = kMessageSize - 1;
  const size_t used = strnlen(Message, kRoom);
  const size_t length = std::min(strlen(Line), kRoom - used);
  memcpy(Message + used, Line, length);
  Message[used + length] = '\0';
}

}  // namespace

NAL_MAC_TYPE _ZaroNodeMacType(ADAPTER_NODE* Node) {
  return NalGetMacType(Node->AdapterHandle);
}

u32 _ZaroNodeReadRegister(ADAPTER_NODE* Node, u32 Offset) {
  u32 value = 0;
  NalReadMacRegister32(Node->AdapterHandle, Offset, &value);
  return value;
}

void _ZaroNodeWriteRegister(ADAPTER_NODE* Node, u32 Offset, u32 Value) {
  NalWriteMacRegister32(Node->AdapterHandle, Offset, Value);
}

u16 _ZaroNodeReadPhy(ADAPTER_NODE* Node, u32 Register) {
  u16 value = 0;
  NalReadPhyRegister16(Node->AdapterHandle, Register, &value);
  return value;
}

void _ZaroNodeWritePhy(ADAPTER_NODE* Node, u32 Register, u16 Value) {
  NalWritePhyRegister16(Node->AdapterHandle, Register, Value);
}

ZARO_STATUS _ZaroContinuousCompareSlot(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32,
                                       ZARO_EVENT* Stop) {
  u8 destination[6] = {};
  return _ZaroGenericTestContinuousCompare(Node, Params, destination, Stop);
}

void _ZaroInstallGenericTests(ADAPTER_NODE* Node, u32 Features) {
  ZARO_FAMILY_TESTS& t = Node->FamilyTests;
  t.ZaroFuncTransmitAndReceiveSamePacket = _ZaroGenericTransmitAndReceiveSamePacket;
  t.ZaroFuncTransmit = _ZaroGenericTransmitSamePacket;
  t.ZaroFuncTestLink = _ZaroGenericTestLink;
  t.ZaroFuncTestTransmit = _ZaroGenericTestTransmit;
  t.ZaroFuncTestReceive = _ZaroGenericTestReceive;
  t.ZaroFuncTestSpeedTransmit = _ZaroGenericTestTransmitPackets;
  t.ZaroFuncTestSpeedReceive = _ZaroGenericTestCountReceivedPackets;
  t.ZaroFuncTestTransmitAndReceive = _ZaroGenericTestTransmitAndReceiveSamePacket;
  t.ZaroFuncTestSender = _ZaroGenericTestSender;
  t.ZaroFuncTestResponder = _ZaroRespondToSender;
  t.ZaroFuncTestTransmitAndReceiveLockStep = _ZaroGenericTestTransmitAndReceiveLockStep;
  t.ZaroFuncTestContinuousCompare = _ZaroContinuousCompareSlot;
  t.ZaroFuncUpdateThroughput = _ZaroUpdateThroughputStatistics;
  t.ZaroFuncTestTxChecksumOffload = _ZaroGenericTestTxChecksum;
  t.ZaroFuncTestRxChecksumOffload = _ZaroGenericTestRxChecksum;
  t.ZaroFuncTestRxFilters = _ZaroGenericTestRxFilters;
  t.ZaroFuncSetupQuepartForTest = _ZaroGenericSetupQuepartForTest;
  if (NalIsOffloadModeSupported(Node->AdapterHandle, 0x8010000) == TRUE) {
    t.ZaroFuncTestTimesyncMaster = _ZaroGenericTestTimesyncMasterMode;
    t.ZaroFuncTestTimesyncSlave = _ZaroGenericTestTimesyncSlaveMode;
  }

  if (Features & ZARO_GENERIC_VLAN) t.ZaroFuncTestVlan = _ZaroGenericTestVlan;
  if (Features & ZARO_GENERIC_QUEPART) t.ZaroFuncTestQuepart = _ZaroGenericTestQuepart;
  if (Features & ZARO_GENERIC_DCE) t.ZaroFuncTestDce = _ZaroGenericTestDce;
  if (Features & ZARO_GENERIC_MACSHIELD) t.ZaroFuncTestMacshield = _ZaroGenericTestMacshield;
  if (Features & ZARO_GENERIC_IPSEC) {
    t.ZaroFuncTestIpSec = _ZaroGenericTestIpSec;
    t.ZaroFuncTestIpSecTso = _ZaroGenericTestIpSecTso;
  }
  if (Features & ZARO_GENERIC_BCN_RX) t.ZaroFuncTestBcnRxFilters = _ZaroGenericTestBcnRx;
  if (Features & ZARO_GENERIC_BCN_TX) t.ZaroFuncTestBcnTx = _ZaroGenericTestBcnTx;
  if (Features & ZARO_GENERIC_TIMESYNC) t.ZaroFuncTestTimesync = _ZaroGenericTestTimesyncSupport;
  if (Features & ZARO_GENERIC_WAKE_UP) t.ZaroFuncTestWakeUpFilters = ZaroTestWakeUpFilters;
  if (Features & ZARO_GENERIC_SCTP) {
    t.ZaroFuncTestSctpTxCrc = _ZaroGenericTestSctpTxCrc;
    t.ZaroFuncTestSctpRxCrc = _ZaroGenericTestSctpRxCrc;
  }
  if (Features & ZARO_GENERIC_TUPLE_FILTERS)
    t.ZaroFuncTestTupleFilters = _ZaroGenericTestTupleFilters;
  if (Features & ZARO_GENERIC_RSS) t.ZaroFuncTestRss = _ZaroGenericTestRssOffload;
}

ZARO_STATUS _ZaroRunFamilyExternalLoopbackAtSpeed(ADAPTER_NODE* Node,
                                                  const ZARO_EXTERNAL_SPEED& Run,
                                                  u32 PacketCount, char* Message,
                                                  ZARO_EVENT* Stop, ZARO_MESSAGE_APPEND Append) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Performing Ext. Loopback @ %dMbps ...\n", Run.Speed);
  ZARO_EVENT local_stop = 0;
  ZARO_EVENT* stop = Stop != nullptr ? Stop : &local_stop;

  NAL_LINK_SETTINGS saved = {};
  saved.Size = sizeof(saved);
  NalGetLinkSettings(handle, &saved);
  ZARO_TXRX_PARAMETERS params = {};
  params.PacketsToSend = params.PacketsToReceive = PacketCount;
  params.PacketSize = 1008;
  params.PacketFormat = Run.PacketFormat;
  params.ClearStatsCounts = TRUE;
  params.ConfirmEveryTransmit = TRUE;
  params.VerifyReceiveData = TRUE;
  if (Run.Broadcast) params.AcceptBroadcastPackets = TRUE;
  if (Run.IgnoreLinkStatus) params.IgnoreLinkStatus = TRUE;
  u8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  u8* destination = Run.Broadcast ? broadcast : Node->MacAddress;
  ZaroClearAdapterStatistics(Node);

  ZARO_STATUS status = NAL_SUCCESS;
  for (u32 attempt = 1; attempt <= kAttempts; ++attempt) {
    NalResetAdapter(handle);
    NAL_LINK_SETTINGS settings = {};
    settings.Size = sizeof(settings);
    settings.AutoNegEnabled = TRUE;
    settings.LoopbackMode = ZARO_LOOPBACK_EXTERNAL;
    settings.ForcedSpeedDuplex = Run.ForcedSpeedDuplex;
    settings.AutoNegAdvertisedSpeedDuplex = Run.AdvertisedSpeedDuplex;
    NalResetLink(handle, &settings, nullptr);
    NalSetTransmitUnit(handle, TRUE);
    NalSetReceiveUnit(handle, TRUE);
    status = _ZaroGenericTestTransmitAndReceiveLockStepWithMngTolerance(
        Node, &params, destination, 0, nullptr, stop);
    if (status != ZARO_PACKET_NOT_RECEIVED && status != NAL_NO_LINK) break;
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                  "_ZaroGenericTestTransmitAndReceiveLockStep returns 0x%08x, attempt %d of 5\n",
                  status, attempt);
  }

  // The data-verify counters the lock-step transfer keeps: its compares.
  const ZARO_HARDWARE_STATS& stats = Node->HardwareStats;
  if (status == NAL_SUCCESS) {
    if (stats.PacketsFailedValidation == 0 && stats.DataComparesPassed > 0 &&
        (Stop != nullptr || local_stop != ZARO_STOP_REQUESTED))
      NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                    "External Loopback success - %d data verify failure, %d data successes\n",
                    static_cast<u32>(stats.PacketsFailedValidation),
                    static_cast<u32>(stats.DataComparesPassed));
    else
      status = ZARO_EXTERNAL_LOOPBACK_FAILED;
  }

  saved.LoopbackMode = 0;
  NalResetLink(handle, &saved, nullptr);
  NalStopAdapter(handle);

  char line[kMessageSize + 1] = {};
  if (*stop == ZARO_STOP_REQUESTED) {
    status = ZARO_OPERATOR_TERMINATION;
    snprintf(line, sizeof(line), "External Loopback Test cancelled by user during %dMbps test.\n",
             Run.Speed);
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "ExternalLoopback @ %dMbps cancelled by user.\n",
                  Run.Speed);
  } else if (status != NAL_SUCCESS) {
    snprintf(line, sizeof(line), "External Loopback Test failed loopback at %dMbps.\n", Run.Speed);
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "ExternalLoopback - %dMbps loopback failed. %08X\n",
                  Run.Speed, status);
  }
  if (line[0] != '\0' && Message != nullptr) AppendLine(Message, line, Append);
  return status;
}
