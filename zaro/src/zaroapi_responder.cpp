// The entries over the responder protocol, the multi-adapter, multi-queue
// and time-to-link engines: the network and multi-speed tests, the
// responder search and command frames, the sender/responder pairs, the
// counted transmit and receive, the multi-adapter runs and the multi-queue
// receive.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zaroapi_entries_frame.h"
#include "zaroapi_entries_responder.h"
#include "zarodiag.h"
#include "zaroengine.h"
#include "zaroentries.h"

namespace {

constexpr u32 kDebugTest = zaro_frame::kDebugTest;
constexpr u32 kDebugEntry = 0x10000;
constexpr u32 kDebugFailure = 0x800000;
constexpr ZARO_STATUS kResponderNotFound = 0x486B7001;
constexpr u32 kDefaultNetworkPackets = 20000;
constexpr u32 kNetworkTestPackets = 5000;
constexpr u32 kNetworkTries = 3;
constexpr u32 kSenderRestarts = 5;
constexpr u32 kLastRestartWaitMs = 3000;
constexpr u32 kPeerInitFlags = 0xFF000000;
constexpr u32 kModuleWithDongle = 7;
constexpr u8 kDongleWithout10G = 17;

// The speeds of the multi-speed test in the order it walks them.
struct SpeedStep {
  u32 bit;
  u32 packets;
  const char* line;  // NULL: none printed
  bool forced;       // the code also goes into the forced-speed word
};

constexpr SpeedStep kSpeedSteps[] = {
    {NAL_SPEED_DUPLEX_10_HALF, 2000, "Network test linking at 10 mbit half sending %d packets\n",
     false},
    {NAL_SPEED_DUPLEX_10_FULL, 2000, "Network test linking at 10 mbit full sending %d packets\n",
     false},
    {NAL_SPEED_DUPLEX_100_HALF, 5000, "Network test linking at 100 mbit half sending %d packets\n",
     false},
    {NAL_SPEED_DUPLEX_100_FULL, 5000, "Network test linking at 100 mbit full sending %d packets\n",
     false},
    {NAL_SPEED_DUPLEX_1000_FULL, 15000, "Network test linking at 1gb full sending %d packets\n",
     false},
    {NAL_SPEED_DUPLEX_2500_FULL, 15000, "Network test linking at 2.5 gb full sending %d packets\n",
     true},
    {NAL_SPEED_DUPLEX_5G_FULL, 15000, nullptr, true},
    {NAL_SPEED_DUPLEX_10G_FULL, 15000, "Network test linking at 10 gb full sending %d packets\n",
     false},
    {NAL_SPEED_DUPLEX_20G_FULL, 30000, "Network test linking at 20 gb full sending %d packets\n",
     false},
    {NAL_SPEED_DUPLEX_40G_FULL, 60000, "Network test linking at 40 gb full sending %d packets\n",
     false},
    {NAL_SPEED_DUPLEX_25G_FULL, 30000, "Network test linking at 25 gb full sending %d packets\n",
     false},
    {NAL_SPEED_DUPLEX_50G_FULL, 60000, "Network test linking at 50 gb full sending %d packets\n",
     false},
    {NAL_SPEED_DUPLEX_100G_FULL, 120000, "Network test linking at 100 gb full sending %d packets\n",
     false},
};

}  // namespace

// ---- Network and multi-speed tests ----

ZARO_STATUS _ZaroRunNetworkTest(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                u32 PacketCount, u8 RetryOnMissingPacket, ZARO_EVENT* Stop) {
  if (PacketCount == 0) PacketCount = kDefaultNetworkPackets;
  if (Node == nullptr || Stop == nullptr) return 1;
  _ZaroStartAdapterForTest(Node, nullptr, LinkSettings, 1);
  Node->TestRunning = 3;
  u8 responder[6] = {};
  ZARO_STATUS status = _ZaroFindResponder(Node, responder, LinkSettings, Stop);
  if (status == NAL_SUCCESS) {
    Node->TestRunning = 4;
    for (u32 restarts = 0;; restarts++) {
      status = _ZaroRunSenderLockStep(Node, PacketCount, LinkSettings, 0, nullptr, 0xFF020001,
                                      responder, Stop);
      if (status != ZARO_PACKET_NOT_RECEIVED || RetryOnMissingPacket != 1 ||
          restarts == kSenderRestarts)
        break;
      _ZaroStartAdapterForTest(Node, nullptr, LinkSettings, 1);
      if (restarts + 1 == kSenderRestarts) NalDelayMilliseconds(kLastRestartWaitMs);
    }
  }
  NalStopAdapter(Node->AdapterHandle);
  return status;
}

ZARO_STATUS ZaroTestNetwork(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  for (u32 i = 0; i < kNetworkTries; i++) {
    ZARO_STATUS status = _ZaroRunNetworkTest(Node, LinkSettings, kNetworkTestPackets, 1, Stop);
    if (status != kResponderNotFound) return status;
    NalDebugPrint(kDebugTest, "Iteration %d result = %x\n", i, status);
    NalResetAdapter(Node->AdapterHandle);
  }
  return kResponderNotFound;
}

ZARO_STATUS ZaroTestMultispeed(ADAPTER_NODE* Node, u32 PacketCount, u8 RetryOnMissingPacket,
                               ZARO_EVENT* Stop) {
  ZARO_STATUS status = 1;
  if (Node == nullptr || Stop == nullptr) {
    NalDebugPrint(kDebugFailure, "Multispeed Test failed 0x%x (%s)\n", status,
                  zaro_frame::StatusText(status));
    return status;
  }
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NAL_LINK_SETTINGS saved{};
  saved.Size = NAL_LINK_RECORD_SIZE;
  NalGetLinkSettings(handle, &saved);
  u32 speeds = 0;
  NalGetLinkCapabilities(handle, &speeds);
  if (speeds == 0xFFFF) speeds = 0;
  speeds &= ~0x8050u;
  NAL_LINK_SETTINGS settings{};
  status = _ZaroGetDefaultLinkSettings(Node, &settings);
  bool walk = status == NAL_SUCCESS;
  if (walk && NalGetModuleNumber(handle) == kModuleWithDongle) {
    u8 dongle = 0;
    if (NalReadI2CEeprom8(handle, 0, &dongle) != NAL_SUCCESS) {
      NalDebugPrint(kDebugTest, "Could not get dongle type.\n");
      walk = false;
    } else if (dongle == kDongleWithout10G) {
      speeds &= ~NAL_SPEED_DUPLEX_10G_FULL;
    }
  }
  for (const SpeedStep& step : kSpeedSteps) {
    if (!walk || status != NAL_SUCCESS) break;
    if ((speeds & step.bit) == 0) continue;
    speeds &= ~step.bit;
    settings.AutoNegAdvertisedSpeedDuplex = step.bit;
    if (step.forced) settings.ForcedSpeedDuplex = step.bit;
    const u32 packets = PacketCount != 0 ? PacketCount : step.packets;
    if (step.line != nullptr) NalDebugPrint(kDebugTest, step.line, packets);
    status = _ZaroRunNetworkTest(Node, &settings, packets, RetryOnMissingPacket, Stop);
    NalDebugPrint(kDebugTest, "Network test result 0x%x (%s), checking link speed\n", status,
                  zaro_frame::StatusText(status));
    NAL_LINK_STATE state{};
    state.Size = NAL_LINK_RECORD_SIZE;
    NalGetLinkState(handle, &state);
    if (state.LinkSpeedDuplex != step.bit) {
      NalDebugPrint(kDebugFailure, "Adapter linked at 0x%x but expected 0x%x\n",
                    state.LinkSpeedDuplex, step.bit);
      status = ZARO_LINK_TEST_FAILED;
    }
  }
  NalResetLink(handle, &saved, nullptr);
  if (status != NAL_SUCCESS)
    NalDebugPrint(kDebugFailure, "Multispeed Test failed 0x%x (%s)\n", status,
                  zaro_frame::StatusText(status));
  return status;
}

ZARO_STATUS ZaroTestTimeToLink(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                               ZARO_EVENT* Stop) {
  if (Node == nullptr) return 0;
  u32 result = 0;
  ZARO_STATUS status = ZARO_SLOT(Node, ZaroFuncTestTimeToLink, LinkSettings, Stop, &result);
  if (status == NAL_NOT_IMPLEMENTED) return _ZaroGenericTestTimeToLink(Node, LinkSettings, Stop);
  return result;
}

// ---- Responder protocol ----

ZARO_STATUS ZaroFindResponder(ADAPTER_NODE* Node, u8* ResponderAddress,
                              NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  if (Node == nullptr || ResponderAddress == nullptr) return 1;
  ZARO_EVENT local_stop = 0;
  _ZaroStartAdapterForTest(Node, nullptr, nullptr, 1);
  return _ZaroFindResponder(Node, ResponderAddress, LinkSettings,
                            Stop != nullptr ? Stop : &local_stop);
}

ZARO_STATUS ZaroSendCommandPacket(ADAPTER_NODE* Node, u8* Destination, u32 Code, u8* Data,
                                  u32 DataLength) {
  if (Node == nullptr || Destination == nullptr) return 1;
  return _ZaroSendCommandPacket(Node, Destination, Code, Data, DataLength);
}

ZARO_STATUS ZaroTestDualAdapterSenderResponder(ADAPTER_NODE* Sender, ADAPTER_NODE* Responder,
                                               ZARO_TXRX_PARAMETERS* Params,
                                               NAL_LINK_SETTINGS* LinkSettings, u16 DataLength,
                                               u8* Data, ZARO_EVENT* Stop) {
  return _ZaroGenericTestDualAdapterSenderResponder(Sender, Responder, Params, LinkSettings,
                                                    DataLength, Data, Stop, 1);
}

ZARO_STATUS ZaroTestPeerSenderResponder(ADAPTER_NODE* Node, NAL_DEVICE_LOCATION* PeerLocation,
                                        ZARO_EVENT* Stop) {
  NalDebugPrint(kDebugEntry, "Entering %s\n", "ZaroTestPeerSenderResponder");
  NalDebugPrint(kDebugEntry, "Test peer sender responder\n");
  if (Node == nullptr || Stop == nullptr || PeerLocation == nullptr) return 1;
  ZARO_TXRX_PARAMETERS* params = ZaroAllocateTxRxParameters(0);
  auto* peer =
      static_cast<ADAPTER_NODE*>(NalAllocateMemory(sizeof(ADAPTER_NODE), __FILE__, __LINE__));
  ZARO_STATUS status = 1;
  if (params != nullptr && peer != nullptr) {
    memset(peer, 0, sizeof(ADAPTER_NODE));
    params->PacketFormat = 0xFF020001;
    params->VerifyReceiveData = 1;
    params->PacketVerifyPercentage = 100;
    params->GenerateRandomPacketData = 1;
    params->GenerateRandomPayloadData = 1;
    params->GenerateRandomPacketSize = 1;
    params->GenerateRandomPayloadSize = 1;
    params->MinRandomPacketSize = 64;
    params->MaxRandomPacketSize = 1500;
    params->ConfirmEveryTransmit = 1;
    params->AcceptBroadcastPackets = 1;
    params->RestrictToExpectedSource = 1;
    ZaroInitializeAdapterNodeFromLocation(PeerLocation, peer);
    status = ZaroReopenAdapterNode(kPeerInitFlags, peer);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugFailure, "Error: adapter initialization failed\n");
    } else {
      status = _ZaroGenericTestPeerSenderResponder(Node, peer, params, Stop);
    }
    ZaroReleaseAdapter(peer);
  }
  if (peer != nullptr) NalFreeMemory(peer, __FILE__, __LINE__);
  if (params != nullptr) NalFreeMemory(params, __FILE__, __LINE__);
  return status;
}

// ---- Counted transmit and receive ----

namespace {

// Reads the link settings, resets the adapter and asks for Speed by
// auto-negotiation without loopback.
NAL_LINK_SETTINGS CountedLinkSettings(ADAPTER_NODE* node, u32 advertised) {
  NAL_LINK_SETTINGS settings{};
  settings.Size = NAL_LINK_RECORD_SIZE;
  NalGetLinkSettings(node->AdapterHandle, &settings);
  NalResetAdapter(node->AdapterHandle);
  settings.AutoNegEnabled = 1;
  settings.LoopbackMode = 0;
  settings.AutoNegAdvertisedSpeedDuplex = advertised;
  return settings;
}

}  // namespace

ZARO_STATUS ZaroTestCountedTransmit(ADAPTER_NODE* Node, u32 Speed, ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  ZARO_TXRX_PARAMETERS params{};
  params.GenerateRandomPacketData = 1;
  params.PacketFormat = 0xFF010001;
  params.PacketSize = 1024;
  params.AcceptBroadcastPackets = 1;
  params.ConfirmEveryTransmit = 1;
  params.DisableK1 = 1;
  params.PacketPacingMicrosecondValue = 2;
  u32 advertised = Speed;
  if (Speed == NAL_SPEED_DUPLEX_10_HALF || Speed == NAL_SPEED_DUPLEX_10_FULL) {
    advertised = NAL_SPEED_DUPLEX_10_FULL;
    params.PacketPacingMicrosecondValue = 500;
  } else if (Speed == NAL_SPEED_DUPLEX_100_HALF || Speed == NAL_SPEED_DUPLEX_100_FULL) {
    advertised = NAL_SPEED_DUPLEX_100_FULL;
    params.PacketPacingMicrosecondValue = 300;
  }
  NAL_LINK_SETTINGS settings = CountedLinkSettings(Node, advertised);
  Node->TestRunning = 1;
  ZARO_STATUS status = _ZaroCountedTransmitter(Node, &settings, &params, Stop);
  Node->TestRunning = 0;
  return status;
}

ZARO_STATUS ZaroTestCountedReceive(ADAPTER_NODE* Node, u32 Speed, u64 Packets, ZARO_EVENT* Stop,
                                   void* Results) {
  if (Node == nullptr || Results == nullptr) return 1;
  ZARO_TXRX_PARAMETERS params{};
  params.PacketsToSend = Packets;
  params.PacketsToReceive = Packets;
  params.GenerateRandomPacketData = 1;
  params.PacketFormat = 0xFF010001;
  params.PacketSize = 1024;
  params.AcceptBroadcastPackets = 1;
  params.DisableK1 = 1;
  NAL_LINK_SETTINGS settings = CountedLinkSettings(Node, Speed);
  Node->TestRunning = 1;
  ZARO_STATUS status = _ZaroCountedReceiver(Node, &settings, &params, Stop, Results);
  Node->TestRunning = 0;
  return status;
}

// ---- Multi-adapter and multi-queue runs ----

ZARO_STATUS ZaroTestMultiAdapterTransmitAndReceive(ZARO_TXRX_PARAMETERS* Params,
                                                   NAL_LINK_SETTINGS* LinkSettings, u16 DataLength,
                                                   u8* Data, ZARO_EVENT* Stop) {
  if (ZaroGetMultiAdapterListCount() == 0) return ZARO_MULTI_ADAPTER_LIST_EMPTY;
  if (Params == nullptr) return 1;
  return _ZaroRunMultipleAdapterTxRx(Params, LinkSettings, DataLength, Data, Stop);
}

ZARO_STATUS ZaroTestMultipleAdapterExternalLoopback(ZARO_TXRX_PARAMETERS Params, u32 Argument,
                                                    ZARO_EVENT* Stop) {
  if (Stop != nullptr) *Stop = 0;
  return _ZaroLaunchMultipleAdapterExternalLoopback(&Params, Argument, Stop);
}

ZARO_STATUS ZaroMultiQueueReceive(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                  ZARO_EVENT* Stop) {
  if (Node == nullptr || Node->RxQueueCounters == nullptr || Stop == nullptr) return 1;
  auto* counters = static_cast<ZARO_RX_QUEUE_COUNTER*>(Node->RxQueueCounters);
  const u32 queues = NalGetRxQueueCount(Node->AdapterHandle);
  bool enabled = false;
  for (u32 i = 0; i < queues && !enabled; i++) enabled = counters[i].InUse == 1;
  if (!enabled) {
    NalDebugPrint(kDebugTest, "ZaroMultiQueueReceive exiting. No queues enabled\n");
    return 1;
  }
  if (LinkSettings != nullptr) NalResetLink(Node->AdapterHandle, LinkSettings, nullptr);
  ZaroClearAdapterStatistics(Node);
  return _ZaroGenericMultiQueueReceive(Node, Stop);
}
