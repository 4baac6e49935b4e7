// The traffic test entries whose parameters the caller supplies: each
// prepares the node (queues, adapter start, statistics), marks it busy and
// runs its slot of the family test table. Also the node-level packet
// builders, the parameter-record helpers and the multi-queue receive flags.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zaroapi_entries_frame.h"
#include "zarodiag.h"
#include "zaroentries.h"
#include "zarofeatures.h"
#include "zaropacket.h"
#include "zarotxrx.h"

namespace {

using zaro_frame::StatusText;

constexpr u32 kDebugTest = zaro_frame::kDebugTest;
constexpr u32 kDebugEntry = 0x10000;
constexpr u32 kDebugTxRx = 0x18;
constexpr u32 kCallersDataPattern = 3;
constexpr u32 kParametersSize = sizeof(ZARO_TXRX_PARAMETERS);
constexpr u32 kLockStepSettleMs = 1500;
constexpr u32 kTimesyncOffloads = 0x8010000;
u8 kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

bool UsesCallersData(const ZARO_TXRX_PARAMETERS& params) {
  return (params.PacketFormat & 0xFFFF) == kCallersDataPattern;
}

void ClearStop(ZARO_EVENT* stop) {
  if (stop != nullptr) *stop = 0;
}

void SetQueues(ADAPTER_NODE* node, const ZARO_TXRX_PARAMETERS& params) {
  NalSetCurrentTxQueue(node->AdapterHandle, params.TxQueueNumber);
  NalSetCurrentRxQueue(node->AdapterHandle, params.RxQueueNumber);
}

// The slot call with the node marked busy.
template <typename Call>
ZARO_STATUS Running(ADAPTER_NODE* node, Call call) {
  node->TestRunning = 1;
  ZARO_STATUS status = call();
  node->TestRunning = 0;
  return status;
}

// The frame the loopback entries share; Call runs the slot.
template <typename Call>
ZARO_STATUS Loopback(ADAPTER_NODE* node, ZARO_TXRX_PARAMETERS& params, ZARO_EVENT* stop,
                     const char* first_line, const char* last_line, Call call) {
  if (first_line != nullptr) NalDebugPrint(kDebugTest, "%s", first_line);
  ClearStop(stop);
  ZARO_STATUS status = 1;
  if (node != nullptr) {
    if (params.DontResetAdapter != 1) NalResetAdapter(node->AdapterHandle);
    SetQueues(node, params);
    status = Running(node, [&] {
      if (params.ClearStatsCounts == 1) ZaroClearAdapterStatistics(node);
      ZARO_STATUS result = call();
      // Validation failures the family routine only counted still fail the test.
      if (params.VerifyReceiveData == 1 && node->HardwareStats.PacketsFailedValidation > 0)
        result = ZARO_PACKET_FAILED_VALIDATION;
      return result;
    });
  }
  if (last_line != nullptr) NalDebugPrint(kDebugTest, last_line, status, StatusText(status));
  return status;
}

// A loopback of the family's in the loopback frame.
using LoopbackSlot = ZaroFuncTestPhyLoopback_FUNC ZARO_FAMILY_TESTS::*;
ZARO_STATUS FamilyLoopback(ADAPTER_NODE* node, ZARO_TXRX_PARAMETERS& params,
                           NAL_LINK_SETTINGS* settings, u16 length, u8* data, ZARO_EVENT* stop,
                           LoopbackSlot slot, const char* first_line, const char* last_line) {
  return Loopback(node, params, stop, first_line, last_line, [&] {
    if (node->FamilyTests.*slot == nullptr) return NAL_NOT_IMPLEMENTED;
    return (node->FamilyTests.*slot)(node, &params, settings, length, data, stop);
  });
}

// Link settings and pacing of the link-speed entries.
struct SpeedSetup {
  u8 auto_negotiation;
  bool set_advertised;
  u32 advertised;
  bool set_forced;
  u32 forced;
  u32 pacing;
};

SpeedSetup TransmitSetup(u32 speed) {
  switch (speed) {
    case NAL_SPEED_DUPLEX_10_HALF:
    case NAL_SPEED_DUPLEX_10_FULL:
      return {0, true, speed, true, speed, 500};
    case NAL_SPEED_DUPLEX_100_HALF:
    case NAL_SPEED_DUPLEX_100_FULL:
      return {1, true, speed, false, 0, 300};
    case NAL_SPEED_DUPLEX_1000_FULL:
    case NAL_SPEED_DUPLEX_2500_FULL:
      return {1, true, speed, false, 0, 2};
    default:  // 1 Gb half and unknown codes: the advertised speeds stay
      return {1, false, 0, true, 0, 0};
  }
}

SpeedSetup ReceiveSetup(u32 speed) {
  switch (speed) {
    case NAL_SPEED_DUPLEX_10_HALF:
    case NAL_SPEED_DUPLEX_10_FULL:
      return {0, true, speed, true, speed, 0};
    case NAL_SPEED_DUPLEX_100_HALF:
    case NAL_SPEED_DUPLEX_100_FULL:
      return {1, true, NAL_SPEED_DUPLEX_100_HALF, true, NAL_SPEED_DUPLEX_100_HALF, 0};
    case NAL_SPEED_DUPLEX_1000_HALF:
    case NAL_SPEED_DUPLEX_1000_FULL:
      return {1, true, NAL_SPEED_DUPLEX_1000_FULL, true, NAL_SPEED_DUPLEX_1000_FULL, 0};
    case NAL_SPEED_DUPLEX_2500_FULL:
      return {1, true, speed, true, speed, 0};
    default:
      return {1, false, 0, true, 0, 0};
  }
}

void ApplySpeedSetup(const SpeedSetup& setup, NAL_LINK_SETTINGS& settings) {
  settings.AutoNegEnabled = setup.auto_negotiation;
  if (setup.set_advertised) settings.AutoNegAdvertisedSpeedDuplex = setup.advertised;
  if (setup.set_forced) settings.ForcedSpeedDuplex = setup.forced;
}

// Reads the link settings, resets the adapter and runs the speed slot with
// a record of its own.
template <typename Fill, typename Call>
ZARO_STATUS RunSpeedTest(ADAPTER_NODE* node, Fill fill, Call call) {
  if (node == nullptr) return 1;
  NAL_LINK_SETTINGS settings{};
  settings.Size = NAL_LINK_RECORD_SIZE;
  NalGetLinkSettings(node->AdapterHandle, &settings);
  NalResetAdapter(node->AdapterHandle);
  ZARO_TXRX_PARAMETERS* params = ZaroAllocateTxRxParameters(0);
  if (params == nullptr) return 1;
  fill(*params, settings);
  ZARO_STATUS status = Running(node, [&] { return call(&settings, params); });
  NalFreeMemory(params, __FILE__, __LINE__);
  return status;
}

}  // namespace

// ---- Loopbacks ----

ZARO_STATUS ZaroTestPhyLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                                NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                ZARO_EVENT* Stop) {
  return FamilyLoopback(Node, Params, LinkSettings, DataLength, Data, Stop,
                        &ZARO_FAMILY_TESTS::ZaroFuncTestPhyLoopback,
                        "\nPHY Loopback Test Beginning\n",
                        "PHY Loopback Test ending returning %08x - %s\n");
}

ZARO_STATUS ZaroTestMacLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                                NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                ZARO_EVENT* Stop) {
  return FamilyLoopback(Node, Params, LinkSettings, DataLength, Data, Stop,
                        &ZARO_FAMILY_TESTS::ZaroFuncTestMacLoopback,
                        "\nMAC Loopback Test Beginning\n",
                        "MAC Loopback Test ending returning %08x - %s\n");
}

ZARO_STATUS ZaroTestPcsPhyLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                                   NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                   ZARO_EVENT* Stop) {
  return FamilyLoopback(Node, Params, LinkSettings, DataLength, Data, Stop,
                        &ZARO_FAMILY_TESTS::ZaroFuncTestPcsPhyLoopback,
                        "\nPCS PHY Loopback Test Beginning\n",
                        "PCS PHY Loopback Test ending returning %08x - %s\n");
}

ZARO_STATUS ZaroTestSwitchLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                                   NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                   ZARO_EVENT* Stop) {
  return FamilyLoopback(Node, Params, LinkSettings, DataLength, Data, Stop,
                        &ZARO_FAMILY_TESTS::ZaroFuncTestSwitchLoopback,
                        "\nSwitch Loopback Test Beginning\n",
                        "Switch Loopback Test ending returning %08x - %s\n");
}

ZARO_STATUS ZaroTestTcvrLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                                 NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                 ZARO_EVENT* Stop) {
  if (Node == nullptr) {
    ClearStop(Stop);
    NalDebugPrint(kDebugEntry, "ZaroTestTcvrLoopback Adapter node is invalid\n");
    return 1;
  }
  return Loopback(Node, Params, Stop, nullptr, nullptr, [&] {
    NalDebugPrint(kDebugEntry, "Calling ZaroFuncTestTcvrLoopback\n");
    return ZARO_SLOT(Node, ZaroFuncTestTcvrLoopback, &Params, LinkSettings, DataLength, Data, Stop);
  });
}

ZARO_STATUS ZaroTestLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                             NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                             ZARO_EVENT* Stop) {
  return Loopback(Node, Params, Stop, nullptr, "Loopback Test ending returning %08x - %s\n", [&] {
    const u32 mode = LinkSettings != nullptr ? LinkSettings->LoopbackMode : Node->LoopbackMode;
    return ZARO_SLOT(Node, ZaroFuncTestLoopback, &Params, LinkSettings, DataLength, Data, Stop,
                     mode);
  });
}

// ---- Transmit, receive and their combinations ----

ZARO_STATUS ZaroTestTransmit(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                             NAL_LINK_SETTINGS* LinkSettings, u8* DestinationAddress,
                             u16 DataLength, u8* Data, ZARO_EVENT* Stop) {
  NalDebugPrint(kDebugTxRx, "Entering ZaroTestTransmit\n");
  if (UsesCallersData(Params) && (Data == nullptr || DataLength == 0)) return 1;
  if (Node == nullptr) return 1;
  ClearStop(Stop);
  NalDebugPrint(kDebugTxRx, "Setting queues: TX Queue: %d, RX Queue: %d\n", Params.TxQueueNumber,
                Params.RxQueueNumber);
  SetQueues(Node, Params);
  _ZaroStartAdapterForTest(Node, &Params, LinkSettings, 0);
  return Running(Node, [&] {
    return ZARO_SLOT(Node, ZaroFuncTestTransmit, &Params, LinkSettings, DestinationAddress,
                     DataLength, Data, Stop);
  });
}

ZARO_STATUS ZaroTestCustomBlast(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                                NAL_LINK_SETTINGS* LinkSettings, u8* DestinationAddress, u8* Data,
                                ZARO_EVENT* Stop) {
  NalDebugPrint(kDebugTxRx, "Entering ZaroTestTransmit\n");
  ClearStop(Stop);
  if (Data == nullptr && UsesCallersData(Params)) return 1;
  if (Node == nullptr) return 1;
  return Running(Node, [&] {
    return ZARO_SLOT(Node, ZaroFuncTestCustomBlast, &Params, LinkSettings, DestinationAddress, Data,
                     Stop);
  });
}

ZARO_STATUS ZaroTestTransmitAndReceive(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                                       NAL_LINK_SETTINGS* LinkSettings, u8* DestinationAddress,
                                       u16 DataLength, u8* Data, ZARO_EVENT* Stop) {
  NalDebugPrint(kDebugEntry, "Entering %s\n", "ZaroTestTransmitAndReceive");
  if (Node == nullptr) return 1;
  ClearStop(Stop);
  SetQueues(Node, Params);
  _ZaroStartAdapterForTest(Node, &Params, LinkSettings, 1);
  return Running(Node, [&] {
    return ZARO_SLOT(Node, ZaroFuncTestTransmitAndReceive, &Params, LinkSettings,
                     DestinationAddress, DataLength, Data, Stop);
  });
}

ZARO_STATUS ZaroTestReceive(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                            NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                            ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  ClearStop(Stop);
  if (Params.DontResetAdapter != 1) {
    NalResetAdapter(Node->AdapterHandle);
    if (LinkSettings != nullptr) NalResetLink(Node->AdapterHandle, LinkSettings, nullptr);
  }
  NalSetCurrentRxQueue(Node->AdapterHandle, Params.RxQueueNumber);
  return Running(Node, [&] {
    return ZARO_SLOT(Node, ZaroFuncTestReceive, &Params, LinkSettings, DataLength, Data, Stop);
  });
}

ZARO_STATUS ZaroTestTransmitAndReceiveLockStep(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                                               u8* DestinationAddress, u16 DataLength, u8* Data,
                                               ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  SetQueues(Node, Params);
  _ZaroStartAdapterForTest(Node, &Params, nullptr, 1);
  return Running(Node, [&] {
    return ZARO_SLOT(Node, ZaroFuncTestTransmitAndReceiveLockStep, &Params, DestinationAddress,
                     DataLength, Data, Stop);
  });
}

ZARO_STATUS ZaroTestLockStep(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params,
                             NAL_LINK_SETTINGS* LinkSettings, u8* DestinationAddress,
                             u16 DataLength, u8* Data, ZARO_EVENT* Stop) {
  if (Node == nullptr || Stop == nullptr) return 1;
  *Stop = 0;
  _ZaroStartAdapterForTest(Node, &Params, LinkSettings, 1);
  if (Params.ClearStatsCounts == 1) ZaroClearAdapterStatistics(Node);
  NalDelayMilliseconds(kLockStepSettleMs);
  ZARO_STATUS status;
  if (!_ZaroWaitForLink(Node, Stop, 0, Params.IgnoreLinkStatus)) {
    status = NAL_NO_LINK;
  } else {
    // The generic lock-step answers a stop before its first frame with a
    // missing packet, so the stop check is what ends the retries.
    status = Running(Node, [&] {
      ZARO_STATUS result;
      do {
        result = ZARO_SLOT(Node, ZaroFuncTestTransmitAndReceiveLockStep, &Params,
                           DestinationAddress, DataLength, Data, Stop);
      } while (result == ZARO_PACKET_NOT_RECEIVED && Params.ContinueOnMissingPacket == 1 &&
               *Stop != ZARO_STOP_REQUESTED);
      return result;
    });
  }
  // An operator stop is a pass.
  return *Stop == ZARO_STOP_REQUESTED ? NAL_SUCCESS : status;
}

ZARO_STATUS ZaroTestSender(ADAPTER_NODE* Node, u32 PacketCount, NAL_LINK_SETTINGS* LinkSettings,
                           u16 DataLength, u8* Data, ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  ClearStop(Stop);
  if (LinkSettings != nullptr) NalResetLink(Node->AdapterHandle, LinkSettings, nullptr);
  return Running(Node, [&] {
    return ZARO_SLOT(Node, ZaroFuncTestSender, PacketCount, LinkSettings, DataLength, Data, Stop);
  });
}

ZARO_STATUS ZaroTestResponder(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params, u32 Argument,
                              ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  ClearStop(Stop);
  SetQueues(Node, Params);
  return Running(Node,
                 [&] { return ZARO_SLOT(Node, ZaroFuncTestResponder, &Params, Argument, Stop); });
}

ZARO_STATUS ZaroTestContinuousCompare(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS Params, u32 Argument,
                                      ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  ClearStop(Stop);
  SetQueues(Node, Params);
  return Running(Node, [&] {
    return ZARO_SLOT(Node, ZaroFuncTestContinuousCompare, &Params, Argument, Stop);
  });
}

ZARO_STATUS ZaroTestSpeedTransmit(ADAPTER_NODE* Node, u32 Speed, u64 PacketsToSend,
                                  ZARO_EVENT* Stop) {
  return RunSpeedTest(
      Node,
      [&](ZARO_TXRX_PARAMETERS& params, NAL_LINK_SETTINGS& settings) {
        params.GenerateRandomPacketData = 1;
        params.PacketFormat = 0xFF010001;
        params.PacketSize = 1024;
        params.PacketsToSend = PacketsToSend;
        const SpeedSetup setup = TransmitSetup(Speed);
        ApplySpeedSetup(setup, settings);
        params.PacketPacingMicrosecondValue = setup.pacing;
      },
      [&](NAL_LINK_SETTINGS* settings, ZARO_TXRX_PARAMETERS* params) {
        return ZARO_SLOT(Node, ZaroFuncTestSpeedTransmit, settings, params, Stop);
      });
}

ZARO_STATUS ZaroTestSpeedReceive(ADAPTER_NODE* Node, u32 Speed, u64 PacketsToReceive,
                                 ZARO_EVENT* Stop) {
  return RunSpeedTest(
      Node,
      [&](ZARO_TXRX_PARAMETERS& params, NAL_LINK_SETTINGS& settings) {
        params.PacketsToReceive = PacketsToReceive;
        ApplySpeedSetup(ReceiveSetup(Speed), settings);
      },
      [&](NAL_LINK_SETTINGS* settings, ZARO_TXRX_PARAMETERS* params) {
        return ZARO_SLOT(Node, ZaroFuncTestSpeedReceive, settings, params, Stop);
      });
}

ZARO_STATUS ZaroTestExternalLoopback(ADAPTER_NODE* Node, void* Argument, char* Message,
                                     ZARO_EVENT* Stop) {
  NalDebugPrint(kDebugTest, "\nExternal Loopback Test Beginning\n");
  if (Node == nullptr) return 1;
  ZARO_EVENT local_stop = 0;
  ZARO_EVENT* stop = Stop != nullptr ? Stop : &local_stop;
  *stop = 0;
  ZaroClearAdapterStatistics(Node);
  ZARO_STATUS status = Running(
      Node, [&] { return ZARO_SLOT(Node, ZaroFuncTestExternalLoopback, Argument, Message, stop); });
  NalDebugPrint(kDebugTest, "External Loopback ending returning %08x - %s\n", status,
                StatusText(status));
  return status;
}

ZARO_STATUS ZaroTestTimesync(ADAPTER_NODE* Node, ZARO_TIMESYNC_PARAMETERS* Params,
                             ZARO_EVENT* Stop) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  if (!NalIsOffloadModeSupported(handle, kTimesyncOffloads)) return ZARO_FEATURE_NOT_SUPPORTED;
  SetQueues(Node, Params->TxRx);
  NalSetTimesyncMode(handle, Params->TimesyncMode);
  NalSetTimesyncClockPeriod(handle, Params->ClockPeriod);
  if (Params->SdpEnabled != 0 && NalSetSdpPeriod(handle, Params->SdpPeriod, TRUE) != NAL_SUCCESS)
    Params->SdpEnabled = 0;
  _ZaroStartAdapterForTest(Node, &Params->TxRx, nullptr, 1);
  return Running(Node, [&] {
    return Params->TimesyncMode == 0 ? ZARO_SLOT(Node, ZaroFuncTestTimesyncMaster, Params, Stop)
                                     : ZARO_SLOT(Node, ZaroFuncTestTimesyncSlave, Params, Stop);
  });
}

ZARO_STATUS ZaroWaitForBridgePacket(ADAPTER_NODE* Node, u32 TimeoutMs, u8* Found,
                                    ZARO_EVENT* Stop) {
  return _ZaroWaitForBridgeGroupFrame(Node, TimeoutMs, Found, Stop, 1);
}

// ---- Multi-queue receive flags ----

ZARO_STATUS ZaroEnableMultiQueueReceive(ADAPTER_NODE* Node, s32 Queue) {
  if (Node == nullptr || Node->RxQueueCounters == nullptr) return 1;
  auto* counters = static_cast<ZARO_RX_QUEUE_COUNTER*>(Node->RxQueueCounters);
  const u32 count = NalGetRxQueueCount(Node->AdapterHandle);
  if (Queue == -2) {
    for (u32 i = 0; i < count; i++) counters[i].InUse = 0;
    NalDebugPrint(kDebugTest, "Cleared RX all queues for multi queue rx function\n");
    return NAL_SUCCESS;
  }
  if (Queue == -1) {
    for (u32 i = 0; i < count; i++) {
      counters[i].InUse = 1;
      NalDebugPrint(kDebugTest, "Enabling RX queue %d for multi queue rx function\n", i);
    }
    return NAL_SUCCESS;
  }
  const u32 queue = static_cast<u32>(Queue);
  if (queue >= count) {
    NalDebugPrint(kDebugTest, "Cannot enable queue 0x%08x. Invalid range\n", queue);
    return 1;
  }
  counters[queue].InUse = 1;
  NalDebugPrint(kDebugTest, "Enabling RX queue %d for multi queue rx function\n", queue);
  return NAL_SUCCESS;
}

u64 ZaroGetRxQueuePacketCount(ADAPTER_NODE* Node, u32 Queue) {
  if (Node == nullptr || Node->RxQueueCounters == nullptr) return 0;
  if (Queue >= NalGetRxQueueCount(Node->AdapterHandle)) return 0;
  return static_cast<ZARO_RX_QUEUE_COUNTER*>(Node->RxQueueCounters)[Queue].FramesReceived;
}

// ---- Packets and parameter records ----

u16 ZaroBuildPacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* DestinationAddress,
                    u16 DataLength, u8* Data, u8* Buffer) {
  if (Node == nullptr || Params == nullptr || Buffer == nullptr) return 0;
  if (DataLength > ZARO_PACKET_BUFFER_SIZE) DataLength = ZARO_PACKET_BUFFER_SIZE;
  if (DestinationAddress == nullptr) DestinationAddress = kBroadcast;
  return _ZaroBuildTestPacket(Node, Params, DestinationAddress, DataLength, Data, Buffer);
}

u16 ZaroCreateTestPacket(ADAPTER_NODE* Node, u8* Destination, u32 Format, u32 Pattern, u32 Size,
                         u8* Data, u16 DataLength, u8* Buffer) {
  if (Node == nullptr || Buffer == nullptr) return 0;
  if (Destination == nullptr) Destination = kBroadcast;
  return _ZaroCreateTestPacket(Node, Destination, Format, Pattern, Size, Data, DataLength, Buffer);
}

ZARO_TXRX_PARAMETERS* ZaroAllocateTxRxParameters(u8 DiagnosticFrameDefaults) {
  auto* params =
      static_cast<ZARO_TXRX_PARAMETERS*>(NalAllocateMemory(kParametersSize, __FILE__, __LINE__));
  if (params == nullptr) return nullptr;
  memset(params, 0, kParametersSize);
  if (DiagnosticFrameDefaults == 1) {
    params->ClearStatsCounts = 1;
    params->PacketFormat = 0xFF020000;
  }
  return params;
}

u32 ZaroGetTxRxThreadCount(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params) {
  if (Node == nullptr || Params == nullptr) return 1;
  if (Params->EnableThreadedTxrx != 1 || Params->Threads < 2) return 1;
  u32 threads = Params->Threads;
  const u32 limits[] = {NalGetRxQueueCount(Node->AdapterHandle),
                        NalGetTxQueueCount(Node->AdapterHandle), NalGetLogicalCpuCount()};
  for (u32 limit : limits) {
    if (threads > limit) threads = limit;
  }
  return threads;
}

void ZaroSeedRandom(u32 Seed) {
  _ZaroSetRandomSeed(Seed);
}
