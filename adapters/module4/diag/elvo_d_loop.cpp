// The Elvo test set's traffic: the same-packet test over the loaded
// transmit ring, the loopback with its retry budget, the PHY loopback with
// its retries, and the preconfigured and external loopbacks.
#include "elvo_d.h"

#include "elvo_queues.h"
#include "naldebug.h"
#include "nalmemory.h"
#include "zaropacket.h"

namespace {

constexpr u32 kBufferSize = 16384;
constexpr u32 kLoopbackTries = 5;
constexpr u8 kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

bool Stopped(const ZARO_EVENT* Stop) {
  return Stop != nullptr && *Stop == 1;
}

bool Endless(u64 Packets) {
  return Packets == ZARO_UNLIMITED_PACKETS;
}

}  // namespace

ZARO_STATUS _ZaroElvoTransmitAndReceiveSamePacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                                  u8* Destination, u16 DataLength, u8* Data,
                                                  ZARO_EVENT* Stop) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(ZARO_ELVO_DEBUG_PARAMS,
                "Entering _ZaroElvoTransmitAndReceiveSamePacket before clearing stats\n");
  ZaroClearAdapterStatistics(Node);
  NalDebugPrint(ZARO_ELVO_DEBUG_PARAMS,
                "Entering _ZaroElvoTransmitAndReceiveSamePacket after clearing stats\n");
  if (Params->GenerateRandomPacketSize == 1 || (Params->PacketFormat & 0xFFFF) == 1 ||
      NalGetTxDescriptorType(handle) != 0 || Params->EnableOffloads != 0 ||
      Params->UseTxDescriptors == 1) {
    NalDebugPrint(ZARO_ELVO_DEBUG_PARAMS,
                  "Entering _ZaroElvoTransmitAndReceive instead of bulk transmit\n");
    return _ZaroTransmitAndReceive(Node, Params, Destination, DataLength, Data, Stop);
  }
  NalDebugPrint(ZARO_ELVO_DEBUG_PARAMS, "Entering _ZaroElvoTransmitAndReceiveSamePacket\n");
  NalDebugPrint(ZARO_ELVO_DEBUG_PARAMS, "This routine is used when one packet can be generated and\n");
  NalDebugPrint(ZARO_ELVO_DEBUG_PARAMS, "transmitted over again - data pattern and size are fixed\n");
  NalDebugPrint(ZARO_ELVO_DEBUG_PARAMS, "not random. The packet is built and the adapter's resources\n");
  NalDebugPrint(ZARO_ELVO_DEBUG_PARAMS, "are filled with this packet. Then the adapter is told to\n");
  NalDebugPrint(ZARO_ELVO_DEBUG_PARAMS, "keep transmitting as fast as possible (move tail to head - 1).\n");

  Params->TxQueueNumber = 0;
  Params->RxQueueNumber = 0;
  _ZaroSelectTestQueue(Node, Params, 1);
  const u32 queue = NalGetCurrentTxQueue(handle);
  if (!_ZaroWaitForLink(Node, Stop, 0, Params->IgnoreLinkStatus)) {
    NalDebugPrint(ZARO_ELVO_DEBUG_ERROR, "_ZaroTransmitAndReceive: Quitting because no link.\n");
    return ZARO_ELVO_NO_LINK;
  }

  u8* transmit = static_cast<u8*>(NalAllocateMemory(kBufferSize, __FILE__, __LINE__));
  if (transmit == nullptr) return ZARO_ELVO_NOT_ENOUGH_SPACE;
  Params->PacketFormat = 0xFF060001;
  u8* receive = nullptr;
  if (Params->VerifyReceiveData == TRUE) {
    receive = static_cast<u8*>(NalAllocateMemory(kBufferSize, __FILE__, __LINE__));
    if (receive == nullptr) {
      NalFreeMemory(transmit, __FILE__, __LINE__);
      return ZARO_ELVO_NOT_ENOUGH_SPACE;
    }
  }
  const u16 size = _ZaroBuildTestPacket(Node, Params, const_cast<u8*>(kBroadcast), DataLength,
                                        Data, transmit);

  u32 ring = 0;
  NalGetTransmitDescriptorRingSize(handle, &ring);
  u32 limit = Params->PacketsToSend < ring ? static_cast<u32>(Params->PacketsToSend) : 0xFFFFFFFF;
  const bool endless = Endless(Params->PacketsToSend);
  u64 remaining = Params->PacketsToSend;
  NalLoadPackets(handle, queue, transmit, size, size, &limit);
  NalDebugPrint(ZARO_ELVO_DEBUG_PARAMS, "NalLoadPackets added %d packets\n", limit);
  _ZaroDetermineAndRunTxRxCallback(Node);

  ZARO_STATUS status = NAL_SUCCESS;
  const u32 qp = _ZaroElvoNicQueuePair(Node);
  while (!Stopped(Stop)) {
    u32 count = remaining < limit ? static_cast<u32>(remaining) : limit;
    NalTransmitPackets(handle, queue, nullptr, 0, 0, &count);
    if (!endless) remaining -= count < remaining ? count : remaining;
    if (Params->UseZaroHardwareStats == TRUE) {
      _ZaroCountTransmittedPacket(Node, Params);
    } else {
      Node->HardwareStats.PacketsTransmitted += count;
    }
    if (Params->PacketPacingMicrosecondValue != 0) {
      NalDelayMicroseconds(Params->PacketPacingMicrosecondValue);
    }
    u32 pending = 0;
    NalGetReceiveResourceCount(handle, &pending);
    for (u32 i = 0; i < pending && status == NAL_SUCCESS; i++) {
      _NalElvoCheckTransmitCompletion(handle, qp, TRUE);
      if (Params->VerifyReceiveData == TRUE) {
        u32 received = kBufferSize;
        if (NalReceiveDataOnQueue(handle, 0, receive, &received, nullptr) == NAL_SUCCESS &&
            _ZaroVerifyReceivedPacket(Node, Params, receive, received, transmit, size) != TRUE &&
            Params->ContinueAfterVerifyError != TRUE) {
          status = ZARO_ELVO_PACKET_FAILED_VALIDATION;
        }
      } else if (NalReceiveDataOnQueue(handle, 0, nullptr, nullptr, nullptr) == NAL_SUCCESS) {
        Node->HardwareStats.PacketsReceived += 1;
      }
    }
    if (status != NAL_SUCCESS) break;
    if (!endless && Node->HardwareStats.PacketsTransmitted >= Params->PacketsToSend) break;
    // Nothing more to send: a count that came back 0 would never finish.
    if (!endless && remaining == 0) break;
    _ZaroDetermineAndRunTxRxCallback(Node);
  }

  if (receive != nullptr) NalFreeMemory(receive, __FILE__, __LINE__);
  NalFreeMemory(transmit, __FILE__, __LINE__);
  return status;
}

ZARO_STATUS _ZaroElvoLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                              NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                              ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  if (Params == nullptr) return 1;
  const u32 per5000 = static_cast<u32>(Params->PacketsToSend) / 5000;
  const u32 budget = per5000 > 3 ? per5000 : 3;
  if (Params->GenerateRandomPacketData == TRUE || Params->GenerateRandomPayloadData == TRUE) {
    _ZaroInitializeRandomDataTable(Node, FALSE);
  }
  NalReadAdapterMacAddress(handle, Node->MacAddress);
  NAL_LINK_SETTINGS own = {};
  own.Size = sizeof(own);
  if (LinkSettings == nullptr) {
    NalGetLinkSettings(handle, &own);
    LinkSettings = &own;
  }
  const u32 requested = LinkSettings->LoopbackMode;
  NAL_LINK_STATE state = {};
  state.Size = sizeof(state);
  NalResetLink(handle, LinkSettings, &state);
  if (Params->ClearStatsCounts == TRUE) ZaroClearAdapterStatistics(Node);
  if (LinkSettings->LoopbackMode != requested) {
    NalDebugPrint(ZARO_ELVO_DEBUG_ERROR,
                  "Failing loopbackmode because loopback state could not be established\n");
    return ZARO_ELVO_LOOPBACK_NOT_ESTABLISHED;
  }
  NalSetTransmitUnit(handle, TRUE);
  NalSetReceiveUnit(handle, TRUE);

  ZARO_STATUS status = NAL_SUCCESS;
  u32 retries = 0;
  ZARO_HARDWARE_STATS& stats = Node->HardwareStats;
  do {
    const u64 before = stats.PacketsTransmitted;
    status = _ZaroGenericTestTransmitAndReceiveLockStep(Node, Params, const_cast<u8*>(kBroadcast),
                                                        DataLength, Data, Stop);
    if (status != ZARO_ELVO_PACKET_NOT_RECEIVED) break;
    if (Stopped(Stop) || stats.PacketsTransmitted - before <= 1) break;
    if (Params->ContinueOnMissingPacket != TRUE && retries > budget) break;
    if (Params->StopOnHwStatError == TRUE) {
      const u32 errors = NalGetHwStatFailures(handle);
      NalDebugPrint(ZARO_ELVO_DEBUG, "Errors: %d\n", errors);
      if (errors > Params->HwStatErrorThreshold) {
        NalDebugPrint(ZARO_ELVO_DEBUG_ERROR,
                      "_ZaroElvoLoopback returning error due to HW errors (CRC or Alignment "
                      "errors)\n");
        break;
      }
    }
    NalDebugPrint(ZARO_ELVO_DEBUG, "_ZaroElvoLoopback resetting and continuing. Packets Sent: %d\n",
                  static_cast<u32>(stats.PacketsTransmitted));
    _ZaroStartAdapterForTest(Node, Params, LinkSettings, TRUE);
    stats.PacketsTransmitted = stats.PacketsReceived;
    retries++;
    if (retries > budget) {
      NalDebugPrint(ZARO_ELVO_DEBUG_ERROR,
                    "_ZaroElvoLoopback - too many times a packet was expected and not "
                    "received.\n");
      break;
    }
  } while (stats.PacketsTransmitted < Params->PacketsToSend);

  NalDelayMilliseconds(5);
  NalSetTransmitUnit(handle, FALSE);
  NalSetReceiveUnit(handle, FALSE);
  if (Node->AdapterStatisticsBuffer != nullptr) {
    NalGetAdapterStatistics(handle, static_cast<u8*>(Node->AdapterStatisticsBuffer), ZARO_ELVO_STATISTICS_SIZE);
  }
  if (status == NAL_SUCCESS && stats.PacketsTransmitted == 0) {
    NalDebugPrint(ZARO_ELVO_DEBUG_ERROR, "_ZaroElvoLoopback: Zero packets sent\n");
    return ZARO_ELVO_NO_PACKET_SENT;
  }
  return status;
}

ZARO_STATUS _ZaroElvoLoopbackWithRetries(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                         NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                         ZARO_EVENT* Stop, u32 Mode) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NAL_LINK_SETTINGS own = {};
  own.Size = sizeof(own);
  ZARO_STATUS status = NAL_SUCCESS;
  for (u32 attempt = 0; attempt < kLoopbackTries; attempt++) {
    NalClearAdapterStatistics(handle);
    NAL_LINK_SETTINGS* settings = LinkSettings;
    if (settings == nullptr) {
      NalGetLinkSettings(handle, &own);
      settings = &own;
    }
    settings->LoopbackMode = Mode;
    status = _ZaroElvoLoopback(Node, Params, settings, DataLength, Data, Stop);
    NalResetLink(handle, settings, nullptr);
    NalStopAdapter(handle);
    if (status != ZARO_ELVO_PACKET_NOT_RECEIVED) break;
    NalResetAdapter(handle);
  }
  return status;
}

ZARO_STATUS _ZaroElvoPhyLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                 NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                 ZARO_EVENT* Stop) {
  return _ZaroElvoLoopbackWithRetries(Node, Params, LinkSettings, DataLength, Data, Stop,
                                      ZARO_ELVO_LOOPBACK_PHY);
}

ZARO_STATUS _ZaroElvoPreconfiguredLoopback(ADAPTER_NODE* Node, u32 Phy, ZARO_EVENT* Stop) {
  return _ZaroElvoPreconfiguredLoopbackTest(Node, Phy != 0 ? TRUE : FALSE, 0, Stop);
}

ZARO_STATUS _ZaroElvoPreconfiguredLoopbackTest(ADAPTER_NODE* Node, BOOLEAN Phy, u32 Ignored,
                                               ZARO_EVENT* Stop) {
  (void)Ignored;
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NAL_LINK_SETTINGS saved = {};
  saved.Size = sizeof(saved);
  NalGetLinkSettings(handle, &saved);
  NalDebugPrint(ZARO_ELVO_DEBUG, "_ZaroElvoPreconfiguredLoopbackTest\n");

  ZARO_TXRX_PARAMETERS params = _ZaroPreconfiguredLoopbackParameters(50000, 64, 1024);
  params.AcceptBroadcastPackets = TRUE;

  ZARO_STATUS status;
  if (Phy == TRUE) {
    NalDebugPrint(ZARO_ELVO_DEBUG, "Running PHY loopback\n");
    status = ZaroTestPhyLoopback(Node, params, nullptr, 0, nullptr, Stop);
  } else {
    NalDebugPrint(ZARO_ELVO_DEBUG, "Running MAC loopback\n");
    status = ZaroTestMacLoopback(Node, params, nullptr, 0, nullptr, Stop);
  }
  NalDebugPrint(ZARO_ELVO_DEBUG, "Loopback function returned %08x\n", status);
  saved.LoopbackMode = 0;
  NalResetLink(handle, &saved, nullptr);
  NalStopAdapter(handle);
  return status;
}

ZARO_STATUS _ZaroElvoExternalLoopback(ADAPTER_NODE* Node, void* Argument, char* Message,
                                      ZARO_EVENT* Stop) {
  auto* params = static_cast<ZARO_TXRX_PARAMETERS*>(Argument);
  if (Node == nullptr || params == nullptr) return 1;
  if (params->PacketsToSend == 0) {
    NalDebugPrint(0x810000, "Incorrect number of packets set for all supported speeds");
    return 1;
  }
  if (Message != nullptr) Message[0] = '\0';
  NalDebugPrint(ZARO_ELVO_DEBUG, "External loopback at 10Gig running.\n");
  const ZARO_EXTERNAL_SPEED run = {1000, 0x8000, 0xFF020000};
  const ZARO_STATUS status = _ZaroRunFamilyExternalLoopbackAtSpeed(
      Node, run, static_cast<u32>(params->PacketsToSend), Message, Stop,
      ZARO_MESSAGE_APPEND::EmptyOnOverflow);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(ZARO_ELVO_DEBUG_ERROR, "External loopback at 10Gig failed. Quitting\n");
  }
  return status;
}
