// Two adapters testing each other over a link: the responder echoes test
// frames and obeys command frames, the sender finds it and judges the
// echoes; the same inside one machine (dual-adapter and peer tests) and as a
// counted transmit/receive pair.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarodiag.h"
#include "zaroentries.h"
#include "zarofeatures.h"
#include "zaropacket.h"

namespace {

constexpr u32 kDebugCommand = 0x20;
constexpr u32 kFrameSize = ZARO_PACKET_BUFFER_SIZE;
constexpr u32 kFabricRoom = ZARO_FABRIC_TAG_SIZE;
constexpr u32 kConfirmTimeout = 500;
constexpr u32 kDiagnosticFrameSize = 1008;
constexpr u32 kSearchAttempts = 10;
constexpr u32 kSearchResetAttempt = 5;
constexpr u32 kPeerAttempts = 5;
constexpr u32 kRelinkRounds = 3;
constexpr u32 kOffloadMacshield = 0x4000;

constexpr u32 kRunningLinking = 2;
constexpr u32 kRunningSearching = 3;
constexpr u32 kRunningFound = 4;
constexpr u32 kRunningSending = 5;
constexpr u32 kRunningTxRx = 7;

constexpr u8 kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct PeerSpeed {
  u32 Capability;
  u32 Frames;
  u32 Phase;
  const char* Line;
};

constexpr PeerSpeed kPeerSpeeds[] = {
    {0x2, 500, 8, "Link 10mbit entered for testing\n"},
    {0x8, 5000, 9, "Link 100mbit entered for testing\n"},
    {0x20, 15000, 10, "Link 1 gbit entered for testing\n"},
    {0x400, 15000, 11, "Link 2.5 gbit entered for testing\n"},
    {0x800, 15000, 12, "Link 5 gbit entered for testing\n"},
    {0x80, 15000, 13, "Link 10 gbit entered for testing\n"},
    {0x100, 15000, 14, "Link 20 gbit entered for testing\n"},
    {0x1000, 15000, 15, "Link 25 gbit entered for testing\n"},
    {0x200, 15000, 16, "Link 40 gbit entered for testing\n"},
    {0x2000, 15000, 17, "Link 50 gbit entered for testing\n"},
    {0x4000, 15000, 18, "Link 100 gbit entered for testing\n"},
};

u8* AllocateFrame(u32 Size) {
  return static_cast<u8*>(NalAllocateMemory(Size, __FILE__, __LINE__));
}

void FreeFrame(u8* Frame) {
  if (Frame != nullptr) NalFreeMemory(Frame, __FILE__, __LINE__);
}

// The caller sets the flag from another thread.
bool Stopped(ZARO_EVENT* Stop) {
  return Stop != nullptr && ZaroStopRequested(Stop);
}

bool HasPacketLimit(u64 Count) {
  return Count != ZARO_UNLIMITED_PACKETS;
}

bool IsUnicastTo(const u8* Frame, const u8* Address) {
  return memcmp(Frame, Address, 6) == 0;
}

// Test frame echo: back to its sender, from this node.
void SwapAddresses(ADAPTER_NODE* Node, u8* Frame) {
  memcpy(Frame, Frame + 6, 6);
  memcpy(Frame + 6, Node->MacAddress, 6);
}

void SetFabricTagMode(ADAPTER_NODE* Node, u8 Enabled) {
  if (_NalIsHandleValid(Node->AdapterHandle)) {
    _NalHandleToStructurePtr(Node->AdapterHandle)->FabricTagEnabled = Enabled;
  }
}

u16 Swap16(u16 Value) {
  return static_cast<u16>(Value << 8 | Value >> 8);
}

// The 8-byte tag in front of an echoed frame, rebuilt from the receive
// descriptor's fourth and fifth words.
void WriteFabricTag(const u8* Descriptor, u8* Tag) {
  u32 words[5];
  memcpy(words, Descriptor, sizeof(words));
  const u32 first = static_cast<u32>(Swap16(static_cast<u16>(words[3] >> 16))) << 16;
  const u32 second = Swap16(static_cast<u16>(words[4]));
  memcpy(Tag, &first, 4);
  memcpy(Tag + 4, &second, 4);
}

// Handles one command frame. TRUE when the frame was a command this
// responder served (it is then not echoed).
bool ServeCommand(ADAPTER_NODE* Node, u32 Command, u8* Frame, ZARO_EVENT* Stop) {
  // Commands can reset the adapter or end the test: only those sent to this
  // adapter itself are obeyed.
  if (!IsUnicastTo(Frame, Node->MacAddress)) {
    NalDebugPrint(kDebugCommand, "Responder ignored command 0x%x not addressed to this adapter\n",
                  Command);
    return true;
  }
  switch (Command) {
    case ZARO_COMMAND_RESET_ADAPTER:
      NalDebugPrint(kDebugCommand, "Responder received reset adapter command\n");
      NalResetAdapter(Node->AdapterHandle);
      return true;
    case ZARO_COMMAND_STOP:
      NalDebugPrint(kDebugCommand, "Responder received stop command\n");
      if (Stop != nullptr) ZaroSetEvent(Stop, ZARO_STOP_REQUESTED);
      return true;
    case ZARO_COMMAND_CLEAR_STATISTICS:
      NalDebugPrint(kDebugCommand, "Responder received clear stats command\n");
      ZaroClearAdapterStatistics(Node);
      return true;
    case ZARO_COMMAND_GET_IEEE_STATISTICS: {
      NalDebugPrint(kDebugCommand, "Responder received get IEEE stats command\n");
      u64 record[ZARO_IEEE_STATISTICS_SIZE / 8] = {};
      ZaroGetStatisticsSummary(Node, record);
      record[0]--;  // the request itself
      u8 source[6];
      memcpy(source, Frame + 6, 6);
      _ZaroSendCommandPacket(Node, source, ZARO_COMMAND_GET_IEEE_STATISTICS,
                             reinterpret_cast<u8*>(record), ZARO_IEEE_STATISTICS_SIZE);
      return true;
    }
    default:
      NalDebugPrint(kDebugCommand, "Responder received unhandled command 0x%x\n", Command);
      return false;
  }
}

void ReadLinkState(ADAPTER_NODE* Node) {
  Node->LinkState.Size = NAL_LINK_RECORD_SIZE;
  NalGetLinkState(Node->AdapterHandle, &Node->LinkState);
}

void EnableUnits(ADAPTER_NODE* Node, BOOLEAN Enable) {
  NalSetTransmitUnit(Node->AdapterHandle, Enable);
  NalSetReceiveUnit(Node->AdapterHandle, Enable);
}

}  // namespace

ZARO_STATUS _ZaroSendCommandPacket(ADAPTER_NODE* Node, u8* Destination, u32 Code, u8* Data,
                                   u32 DataLength) {
  if (Node == nullptr) return 1;
  u8* frame = AllocateFrame(ZARO_COMMAND_FRAME_SIZE);
  if (frame == nullptr) return 1;
  if (Data != nullptr)
    NalDebugPrint(kDebugCommand, "Data not null. Copying %d bytes\n", DataLength);
  const u16 data_length = static_cast<u16>(DataLength > 0xFFFF ? 0xFFFF : DataLength);
  _ZaroBuildCommandPacket(Node, Destination, Code, Data, data_length, frame);
  const ZARO_STATUS status = NalTransmitDataOnQueueAndConfirm(
      Node->AdapterHandle, 0, frame, ZARO_COMMAND_FRAME_SIZE, kConfirmTimeout, nullptr);
  FreeFrame(frame);
  return status;
}

ZARO_STATUS _ZaroFindResponder(ADAPTER_NODE* Node, u8* ResponderAddress,
                               NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  ZARO_TXRX_PARAMETERS params{};
  ZaroClearAdapterStatistics(Node);
  Node->TestRunning = kRunningLinking;
  if (!_ZaroWaitForLink(Node, Stop, 0, 0)) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                  "_ZaroFindResponder - Adapter didnt link. Resetting and retrying..\n");
    NalResetAdapter(Node->AdapterHandle);
    NalResetLink(Node->AdapterHandle, LinkSettings, nullptr);
    EnableUnits(Node, TRUE);
    if (!_ZaroWaitForLink(Node, Stop, 0, 0)) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "_ZaroFindResponder - *Invalid* link state!\n");
      return NAL_NO_LINK;
    }
  }
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "_ZaroFindResponder - Adapter has valid link state!\n");
  Node->TestRunning = kRunningSearching;
  Node->HardwareStats.PacketsReceived = 0;
  params.PacketFormat = ZARO_DEFAULT_PACKET_FORMAT;
  params.AcceptBroadcastPackets = 0;
  params.PacketSize = kDiagnosticFrameSize;
  ZARO_STATUS status = NAL_NO_LINK;
  u32 attempt = 1;
  while (attempt < kSearchAttempts && Node->HardwareStats.PacketsReceived == 0 && !Stopped(Stop)) {
    params.PacketsToSend = attempt * 8;
    status =
        _ZaroSearchForResponder(Node, &params, const_cast<u8*>(kBroadcast), ResponderAddress, Stop);
    if (status == ZARO_RESPONDER_FOUND) {
      Node->TestRunning = kRunningFound;
      NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Responder Found!\n");
      status = NAL_SUCCESS;
      break;
    }
    attempt++;
    if (attempt == kSearchResetAttempt) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                    "Responder not found first try, resetting and trying again\n");
      _ZaroStartAdapterForTest(Node, nullptr, LinkSettings, 1);
      _ZaroWaitForLink(Node, Stop, 0, 0);
    }
    NalDelayMilliseconds(100);
  }
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "%d attempts to find responder\n", attempt);
  return status;
}

ZARO_STATUS _ZaroSearchForResponder(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                    u8* Destination, u8* ResponderAddress, ZARO_EVENT* Stop) {
  ZARO_STATUS status = ZARO_RESPONDER_NOT_FOUND;
  if (Node == nullptr || Params == nullptr) return status;
  u8* frame = AllocateFrame(kFrameSize);
  u8* received = AllocateFrame(kFrameSize);
  if (frame != nullptr && received != nullptr) {
    NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    Node->TestRunning = kRunningSearching;
    Params->TxPacketPacingDisabled = 1;
    ZaroClearAdapterStatistics(Node);
    Params->PacketFormat = ZARO_DEFAULT_PACKET_FORMAT;
    const u16 length = _ZaroBuildTestPacket(Node, Params, Destination, 0, nullptr, frame);
    _ZaroDetermineAndRunTxRxCallback(Node);
    bool found = false;
    while (!Stopped(Stop) && !found) {
      // Every frame counts, sent or not, so a transmitter that fails still
      // ends the search after its frames.
      u32 options = ZARO_TX_OPTION_DEFAULT;
      NalTransmitDataAndConfirm(handle, frame, length, kConfirmTimeout, &options);
      _ZaroCountTransmittedPacket(Node, Params);
      NalDelayMilliseconds(5);
      for (;;) {
        u32 waiting = 0;
        NalGetReceiveResourceCount(handle, &waiting);
        if (waiting == 0) break;
        u32 size = kFrameSize;
        if (NalReceiveData(handle, received, &size, nullptr) != NAL_SUCCESS) break;
        if (!_ZaroIsPacketForThisAdapter(Node, received, Params, 0) ||
            !_ZaroIsDiagnosticFrame(received)) {
          continue;
        }
        if (ResponderAddress != nullptr) {
          memcpy(ResponderAddress, received + 6, 6);
          status = ZARO_RESPONDER_FOUND;
          found = true;
          break;
        }
        Node->HardwareStats.PacketsReceived++;
      }
      if (HasPacketLimit(Params->PacketsToSend) &&
          Node->HardwareStats.PacketsTransmitted >= Params->PacketsToSend) {
        break;
      }
      _ZaroDetermineAndRunTxRxCallback(Node);
    }
  }
  FreeFrame(frame);
  FreeFrame(received);
  return status;
}

ZARO_STATUS _ZaroDetermineSenderResults(ADAPTER_NODE* Node) {
  const u64 received = Node->HardwareStats.PacketsReceived;
  const u64 sent = Node->HardwareStats.PacketsTransmitted;
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "_ZaroDetermineSenderResults:\n");
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, " PacketsReceived = %d\n", static_cast<u32>(received));
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, " PacketsSent = %d\n", static_cast<u32>(sent));
  return received > sent / 4 ? NAL_SUCCESS : ZARO_TOO_MANY_MISSING_PACKETS;
}

ZARO_STATUS _ZaroTransmitToResponder(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                     u8* ResponderAddress, u32 /*Unused*/, u16 DataLength, u8* Data,
                                     ZARO_EVENT* Stop) {
  if (Node == nullptr || Params == nullptr) return 1;
  u8* received = AllocateFrame(kFrameSize);
  u8* frame = AllocateFrame(kFrameSize);
  if (received == nullptr || frame == nullptr) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                  "_ZaroTransmitToResponder could not allocate Rx/Tx resources\n");
    FreeFrame(received);
    FreeFrame(frame);
    return 1;
  }
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  ZARO_STATUS status = ZARO_TRANSMIT_FAILURE;
  if (!_ZaroWaitForLink(Node, Stop, 0, Params->IgnoreLinkStatus)) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "_ZaroTransmitToResponder: No Link!\n");
    FreeFrame(received);
    FreeFrame(frame);
    return NAL_NO_LINK;
  }
  Params->TxPacketPacingDisabled = 1;
  u16 length = 0;
  u32 frame_number = 0;
  for (u32 pass = 0; pass < 2;) {
    ZaroClearAdapterStatistics(Node);
    Params->PacketFormat = ZARO_DEFAULT_PACKET_FORMAT;
    _ZaroDetermineAndRunTxRxCallback(Node);
    while (!Stopped(Stop)) {
      if (length == 0 || Params->GenerateRandomPacketData == 1 ||
          Params->GenerateRandomPayloadData == 1) {
        _ZaroSetIpSec(Node, Params, frame_number++);
        length = _ZaroBuildTestPacket(Node, Params, ResponderAddress, DataLength, Data, frame);
      }
      for (;;) {
        u32 waiting = 0;
        NalGetReceiveResourceCount(handle, &waiting);
        if (waiting == 0) break;
        u32 size = kFrameSize;
        if (NalReceiveData(handle, received, &size, nullptr) != NAL_SUCCESS) break;
        if (_ZaroIsDiagnosticFrame(received)) Node->HardwareStats.PacketsReceived++;
      }
      const u32 queue = NalGetCurrentTxQueue(handle);
      u32 options = ZARO_TX_OPTION_DEFAULT;
      const ZARO_STATUS sent = _ZaroSendOnePacket(Node, Params, queue, frame, length, &options);
      if (sent != NAL_SUCCESS) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                      "NalTransmitDataAndConfirm on queue %d failed code %08x, %s\n", queue, sent,
                      NalGetStatusCodeDescription(sent));
      }
      if (HasPacketLimit(Params->PacketsToSend) &&
          Node->HardwareStats.PacketsTransmitted >= Params->PacketsToSend) {
        break;
      }
      _ZaroDetermineAndRunTxRxCallback(Node);
    }
    if (Stopped(Stop)) break;
    status = _ZaroDetermineSenderResults(Node);
    if (status == NAL_SUCCESS) break;
    // Too many missing: the second pass paces its frames.
    Params->TxPacketPacingDisabled = 0;
    pass++;
  }
  FreeFrame(received);
  FreeFrame(frame);
  return status;
}

ZARO_STATUS _ZaroGenericTestSender(ADAPTER_NODE* Node, u32 PacketCount,
                                   NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                   ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  ZARO_TXRX_PARAMETERS params{};
  u8 address[6] = {};
  NalStartAdapter(Node->AdapterHandle);
  EnableUnits(Node, TRUE);
  Node->TestRunning = kRunningSearching;
  const ZARO_STATUS found = _ZaroFindResponder(Node, address, LinkSettings, Stop);
  if (found == NAL_SUCCESS) Node->TestRunning = kRunningFound;
  params.PacketFormat = ZARO_DEFAULT_PACKET_FORMAT;
  params.AcceptBroadcastPackets = 0;
  params.PacketSize = kDiagnosticFrameSize;
  params.PacketsToSend = PacketCount;
  params.TxPacketPacingDisabled = 0;
  if (found != NAL_SUCCESS) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "_ZaroGenericTestSender: Responder Not Found\n");
    return found;
  }
  Node->TestRunning = kRunningSending;
  return _ZaroTransmitToResponder(Node, &params, address, 0, DataLength, Data, Stop);
}

ZARO_STATUS _ZaroRespondToSender(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 /*Unused*/,
                                 ZARO_EVENT* Stop) {
  if (Node == nullptr || Params == nullptr) return ZARO_TRANSMIT_FAILURE;
  u8* buffer = AllocateFrame(kFrameSize + kFabricRoom);
  if (buffer == nullptr) return ZARO_TRANSMIT_FAILURE;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const bool tagged = Params->AddFabricTag == 1;
  u8* frame = tagged ? buffer + kFabricRoom : buffer;
  ZaroClearAdapterStatistics(Node);
  _ZaroDetermineAndRunTxRxCallback(Node);
  if (Params->DropBadPackets == 1) NalSetStoreBadPacket(handle, FALSE);
  if ((Params->EnableOffloads & kOffloadMacshield) != 0 &&
      NalIsOffloadModeSupported(handle, kOffloadMacshield)) {
    NalSetTxDescriptorType(handle, 1);
    NalSetRxDescriptorType(handle, 1);
    NalSetOffloadMode(handle, kOffloadMacshield);
  }
  NalDebugPrint(kDebugCommand, "Responder obeys only command frames addressed to this adapter\n");
  while (!Stopped(Stop)) {
    if (NalHasLinkStatusChanged(handle)) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_LINK, "Link changed interrupt - querying\n");
      ReadLinkState(Node);
    }
    u32 waiting = 0;
    NalGetReceiveResourceCount(handle, &waiting);
    for (u32 i = 0; i < waiting && !Stopped(Stop); i++) {
      u32 size = kFrameSize;
      u32 rx_status = 0;
      u8 descriptor[32] = {};
      const ZARO_STATUS status =
          NalReceiveDataAndDescriptor(handle, frame, &size, &rx_status, descriptor);
      if (Node->LinkState.LinkEstablished != 1) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_LINK, "Link changed rx packet - querying\n");
        ReadLinkState(Node);
      }
      if (status != NAL_SUCCESS) {
        Node->HardwareStats.ResponderRingMisses++;
        continue;
      }
      const u32 command = _ZaroGetPacketCommand(frame);
      if (command != 0 && ServeCommand(Node, command, frame, Stop)) continue;
      if (Params->SmartEchoDisabled != 1) SwapAddresses(Node, frame);
      Node->HardwareStats.PacketsReceived++;
      u8* out = frame;
      u32 length = size;
      if (tagged) {
        WriteFabricTag(descriptor, buffer);
        SetFabricTagMode(Node, 1);
        out = buffer;
        length += kFabricRoom;
      } else {
        SetFabricTagMode(Node, 0);
      }
      const u32 queue = NalGetCurrentTxQueue(handle);
      u32 options = ZARO_TX_OPTION_DEFAULT;
      const ZARO_STATUS sent = _ZaroSendOnePacket(Node, Params, queue, out, length, &options);
      if (sent != NAL_SUCCESS) {
        Node->HardwareStats.ResponderTransmitFailures++;
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                      "NalTransmitDataAndConfirm on queue %d failed code %08x, %s\n", queue, sent,
                      NalGetStatusCodeDescription(sent));
        break;
      }
    }
    _ZaroDetermineAndRunTxRxCallback(Node);
  }
  const ZARO_STATUS result = _ZaroDetermineSenderResults(Node);
  NalSetOffloadMode(handle, 0);
  FreeFrame(buffer);
  return result;
}

ZARO_STATUS _ZaroGenericTestResponder(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                      NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  _ZaroStartAdapterForTest(Node, Params, LinkSettings, 1);
  const ZARO_STATUS status = _ZaroRespondToSender(Node, Params, 0, Stop);
  NalStopAdapter(Node->AdapterHandle);
  return status;
}

ZARO_STATUS _ZaroGenericTestDualAdapterSenderResponder(ADAPTER_NODE* Node, ADAPTER_NODE* Responder,
                                                       ZARO_TXRX_PARAMETERS* Params,
                                                       NAL_LINK_SETTINGS* LinkSettings,
                                                       u16 DataLength, u8* Data, ZARO_EVENT* Stop,
                                                       u32 /*Unused*/) {
  NalDebugPrint(ZARO_ENGINE_DEBUG_ENTRY, "Entering %s\n", __func__);
  ZARO_STATUS status = 1;
  if (Node == nullptr || Responder == nullptr || Params == nullptr) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                  "_ZaroGenericTestDualAdapterSenderResponder returning 0x%08x!\n", status);
    return status;
  }
  _ZaroStartAdapterForTest(Node, Params, LinkSettings, 1);
  _ZaroStartAdapterForTest(Responder, Params, LinkSettings, 1);
  if (Params->ClearStatsCounts == 1) {
    ZaroClearAdapterStatistics(Node);
    ZaroClearAdapterStatistics(Responder);
  }
  _ZaroSelectTestQueue(Node, Params, 1);
  _ZaroSelectTestQueue(Node, Params, 0);
  const bool receive_target =
      Params->PacketsToReceive != 0 && HasPacketLimit(Params->PacketsToReceive);
  const bool transmit_target = Params->PacketsToSend != 0 && HasPacketLimit(Params->PacketsToSend);
  Node->TestRunning = kRunningLinking;
  if (!_ZaroWaitForLink(Node, Stop, 0, Params->IgnoreLinkStatus) ||
      !_ZaroWaitForLink(Responder, Stop, 0, Params->IgnoreLinkStatus)) {
    NalDebugPrint(
        ZARO_ENGINE_DEBUG_TXRX,
        "Test did not start because one of the adapters did not have link - returning 0x%x\n",
        NAL_NO_LINK);
    NalStopAdapter(Node->AdapterHandle);
    NalStopAdapter(Responder->AdapterHandle);
    return NAL_NO_LINK;
  }
  u8* frame = AllocateFrame(kFrameSize);
  u8* sender_rx = AllocateFrame(kFrameSize);
  u8* responder_rx = AllocateFrame(kFrameSize);
  if (frame != nullptr && sender_rx != nullptr && responder_rx != nullptr) {
    status = NAL_SUCCESS;
    _ZaroDetermineAndRunTxRxCallback(Node);
    Node->TestRunning = kRunningTxRx;
    const u64 sent_before = Node->HardwareStats.PacketsTransmitted;
    const u64 received_before = Node->HardwareStats.PacketsReceived;
    u16 length = 0;
    u32 frame_number = 0;
    while (!Stopped(Stop)) {
      if (length == 0 || Params->GenerateRandomPacketData == 1 ||
          Params->GenerateRandomPacketSize == 1 || Params->GenerateRandomPayloadData == 1) {
        _ZaroSetIpSec(Node, Params, frame_number++);
        length = _ZaroBuildTestPacket(Node, Params, Responder->MacAddress, DataLength, Data, frame);
      }
      if (Params->TxQueueNumber == ZARO_ROTATE_QUEUES) _ZaroSelectTestQueue(Node, Params, 1);
      u32 options = ZARO_TX_OPTION_DEFAULT;
      status = _ZaroSendOnePacket(Node, Params, NalGetCurrentTxQueue(Node->AdapterHandle), frame,
                                  length, &options);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "NalTransmitDataAndConfirm failed code %08x, %s\n",
                      status, NalGetStatusCodeDescription(status));
        break;
      }
      if (Params->RestrictToExpectedSource == 1)
        memcpy(Params->ExpectedSourceAddress, Node->MacAddress, 6);
      u32 size = kFrameSize;
      status = _ZaroPollForAndReceivePacket(Responder, Params,
                                            NalGetCurrentRxQueue(Responder->AdapterHandle),
                                            responder_rx, &size, Stop, nullptr);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                      "Packet was sent but was not received by responder\n");
        break;
      }
      if (Params->SmartEchoDisabled != 1) SwapAddresses(Responder, responder_rx);
      const u32 responder_queue = NalGetCurrentTxQueue(Responder->AdapterHandle);
      options = ZARO_TX_OPTION_DEFAULT;
      status = _ZaroSendOnePacket(Responder, Params, responder_queue, responder_rx, size, &options);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                      "Responder was unable to transmit on queue %d failed code %08x, %s\n",
                      responder_queue, status, NalGetStatusCodeDescription(status));
        break;
      }
      if (Params->RestrictToExpectedSource == 1 && Params->SmartEchoDisabled == 0) {
        memcpy(Params->ExpectedSourceAddress, Responder->MacAddress, 6);
      }
      size = kFrameSize;
      status = _ZaroPollForAndReceivePacket(Node, Params, NalGetCurrentRxQueue(Node->AdapterHandle),
                                            sender_rx, &size, Stop, nullptr);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Packet was not received from the responder\n");
        break;
      }
      if (Params->VerifyReceiveData == 1 &&
          !_ZaroComparePacketData(Node, sender_rx, size, frame, length,
                                  Params->PacketVerifyPercentage)) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                      "Packet was received but failed verification (corrupted)\n");
        if (Params->ContinueAfterVerifyError != 1) {
          status = ZARO_PACKET_FAILED_VALIDATION;
          break;
        }
      }
      const bool received_done =
          !receive_target ||
          Node->HardwareStats.PacketsReceived - received_before >= Params->PacketsToReceive;
      const bool sent_done =
          transmit_target &&
          Node->HardwareStats.PacketsTransmitted - sent_before >= Params->PacketsToSend;
      if (received_done && sent_done) break;
    }
  }
  FreeFrame(frame);
  FreeFrame(sender_rx);
  FreeFrame(responder_rx);
  NalStopAdapter(Node->AdapterHandle);
  NalStopAdapter(Responder->AdapterHandle);
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                "_ZaroGenericTestDualAdapterSenderResponder returning 0x%08x!\n", status);
  return status;
}

BOOLEAN _ZaroRelinkBothAdapters(ADAPTER_NODE* Node, ADAPTER_NODE* Peer, NAL_LINK_SETTINGS* Settings,
                                ZARO_EVENT* Stop) {
  for (u32 round = 0; round < kRelinkRounds && !Stopped(Stop); round++) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Resetting both adapters\n");
    NalResetAdapter(Node->AdapterHandle);
    NalResetAdapter(Peer->AdapterHandle);
    NalResetLink(Node->AdapterHandle, Settings, nullptr);
    NalResetLink(Peer->AdapterHandle, Settings, nullptr);
    const bool node_up = _ZaroWaitForLink(Node, Stop, 0, 0);
    const bool peer_up = _ZaroWaitForLink(Peer, Stop, 0, 0);
    if (node_up && peer_up) return TRUE;
    NalDebugPrint(
        ZARO_ENGINE_DEBUG_ERROR,
        "Could not link at speed %d... resetting and retrying - previous link attempts %d\n",
        Settings->AutoNegAdvertisedSpeedDuplex, round);
  }
  return FALSE;
}

ZARO_STATUS _ZaroGenericTestPeerSenderResponder(ADAPTER_NODE* Node, ADAPTER_NODE* Peer,
                                                ZARO_TXRX_PARAMETERS* Params, ZARO_EVENT* Stop) {
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Entering %s\n", __func__);
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Entering peer sender responder test.\n");
  if (Node == nullptr || Peer == nullptr || Params == nullptr) return 1;
  u32 capabilities[2] = {};
  ZARO_STATUS status = NalGetLinkCapabilities(Node->AdapterHandle, &capabilities[0]);
  if (status == NAL_SUCCESS) status = NalGetLinkCapabilities(Peer->AdapterHandle, &capabilities[1]);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Get Link Capabilities failed - %s.\n",
                  NalGetStatusCodeDescription(status));
    return ZARO_HW_CONFIGURATION_FAILURE;
  }
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Link Capabilities: 0x%08x, 0x%08x\n", capabilities[0],
                capabilities[1]);
  const u32 common = capabilities[0] & capabilities[1];
  bool any_speed = false;
  for (const PeerSpeed& speed : kPeerSpeeds) {
    if ((common & speed.Capability) != 0) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "%s", speed.Line);
      any_speed = true;
    }
  }
  Params->DontResetAdapter = 1;
  Params->DontStartAdapter = 1;
  Params->ClearStatsCounts = 1;
  NAL_LINK_SETTINGS settings{};
  settings.Size = NAL_LINK_RECORD_SIZE;
  settings.AutoNegEnabled = 1;
  const u32 a = Node->DeviceLocation.Pci.Location;
  const u32 b = Peer->DeviceLocation.Pci.Location;
  const bool one_device = NalPciLocationBus(a) == NalPciLocationBus(b) &&
                          NalPciLocationDevice(a) == NalPciLocationDevice(b);
  settings.LoopbackMode = one_device && NalGetMacType(Node->AdapterHandle) == 0x30002 ? 4 : 0;
  status = NAL_SUCCESS;
  for (u32 index = 0; index < sizeof(kPeerSpeeds) / sizeof(kPeerSpeeds[0]) && status == NAL_SUCCESS;
       index++) {
    if (Stopped(Stop)) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Breaking due to user hitting escape - pass %d\n",
                    index);
      break;
    }
    const PeerSpeed& speed = kPeerSpeeds[index];
    if ((common & speed.Capability) == 0) continue;
    Params->PacketsToSend = speed.Frames;
    settings.AutoNegAdvertisedSpeedDuplex = speed.Capability;
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Linking at speed %d (0=10, 1=100, 2=1gb, 3=10gb)\n",
                  index);
    status = ZARO_PACKET_NOT_RECEIVED;
    for (u32 attempt = 0; attempt < kPeerAttempts && !Stopped(Stop); attempt++) {
      Node->TestRunning = speed.Phase;
      if (!_ZaroRelinkBothAdapters(Node, Peer, &settings, Stop)) {
        status = NAL_NO_LINK;
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Breaking out due to no link\n");
        continue;
      }
      if (attempt > 0) NalDelayMilliseconds(2000);
      NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Calling ZaroTestDualAdapterSenderResponder\n");
      Node->TestRunning = kRunningTxRx;
      status = _ZaroGenericTestDualAdapterSenderResponder(Node, Peer, Params, nullptr, 0, nullptr,
                                                          Stop, 1);
      if (status == ZARO_PACKET_NOT_RECEIVED || status == NAL_NO_LINK ||
          status == NAL_TRANSMIT_TIMEOUT) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Error: %s on pass %d. Retrying....\n",
                      NalGetStatusCodeDescription(status), attempt);
        continue;
      }
      if (status != NAL_SUCCESS) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Error: %s on pass %d. breaking and ending test...\n",
                      NalGetStatusCodeDescription(status), attempt);
      }
      break;
    }
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                  "Pass %d of ZaroTestDualAdapterSenderResponder returned code 0x%08x %s\n", index,
                  status, NalGetStatusCodeDescription(status));
  }
  if (status == NAL_SUCCESS && !any_speed) {
    NalDebugPrint(
        ZARO_ENGINE_DEBUG_ERROR,
        "The test was unable to run. No link speeds were in common on the two adapters.\n");
    return ZARO_NO_COMMON_LINK_SPEED;
  }
  return status;
}

ZARO_STATUS _ZaroCountedTransmitter(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                    ZARO_TXRX_PARAMETERS* Params, ZARO_EVENT* PhaseWord) {
  if (Node == nullptr || Params == nullptr || PhaseWord == nullptr) return 1;
  _ZaroStartAdapterForTest(Node, Params, LinkSettings, 1);
  ZaroClearAdapterStatistics(Node);
  *PhaseWord = kRunningSearching;
  ZARO_STATUS status = NAL_SUCCESS;
  u8* buffer = nullptr;
  if (_ZaroWaitForLink(Node, PhaseWord, 0, 0)) {
    *PhaseWord = kRunningFound;
    buffer = AllocateFrame(kFrameSize);
  } else {
    *PhaseWord = ZARO_STOP_REQUESTED;
    status = NAL_NO_LINK;
  }
  if (buffer != nullptr) {
    // The count frame is awaited a bounded time, so a receiver that never
    // announces itself cannot hold the transmitter forever.
    const u64 per_ms = NalGetTimeStampsPerMillisecond();
    const u64 start = NalGetTimeStamp();
    bool counted = false;
    while (*PhaseWord != ZARO_STOP_REQUESTED) {
      u32 waiting = 0;
      NalGetReceiveResourceCountOnQueue(Node->AdapterHandle, 0, &waiting);
      if (waiting == 0) {
        if (per_ms != 0 && (NalGetTimeStamp() - start) / per_ms >= ZARO_COUNT_FRAME_TIMEOUT_MS)
          break;
        NalDelayMilliseconds(10);
        continue;
      }
      u32 size = kFrameSize;
      if (_ZaroPollForAndReceivePacket(Node, Params, 0, buffer, &size, PhaseWord, nullptr) ==
              NAL_SUCCESS &&
          _ZaroGetPacketCommand(buffer) == ZARO_COMMAND_PACKET_COUNT) {
        memcpy(&Params->PacketsToSend, buffer + 30, sizeof(u64));
        NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Packets To Send = (UINT32)%d\n",
                      static_cast<u32>(Params->PacketsToSend));
        counted = true;
        break;
      }
      if (per_ms != 0 && (NalGetTimeStamp() - start) / per_ms >= ZARO_COUNT_FRAME_TIMEOUT_MS) break;
    }
    if (counted) {
      ZaroClearAdapterStatistics(Node);
      const u16 length =
          ZaroBuildPacket(Node, Params, const_cast<u8*>(kBroadcast), 0, nullptr, buffer);
      for (u64 i = 1; i < Params->PacketsToSend && *PhaseWord != ZARO_STOP_REQUESTED; i++) {
        u32 options = ZARO_TX_OPTION_DEFAULT;
        status = _ZaroSendOnePacket(Node, Params, 0, buffer, length, &options);
        if (status != NAL_SUCCESS) {
          NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "NalTransmitDataAndConfirm Failed code %x - %s\n",
                        status, NalGetStatusCodeDescription(status));
          break;
        }
      }
      _ZaroSendCommandPacket(Node, const_cast<u8*>(kBroadcast), ZARO_COMMAND_STOP, nullptr, 0);
    } else if (*PhaseWord != ZARO_STOP_REQUESTED) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "No packet count frame received in %d ms\n",
                    ZARO_COUNT_FRAME_TIMEOUT_MS);
      status = ZARO_PACKET_NOT_RECEIVED;
    }
    FreeFrame(buffer);
  }
  NalDelayMilliseconds(3000);
  NalStopAdapter(Node->AdapterHandle);
  return status;
}

ZARO_STATUS _ZaroCountedReceiver(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                 ZARO_TXRX_PARAMETERS* Params, ZARO_EVENT* PhaseWord,
                                 void* StatisticsRecord) {
  if (Node == nullptr || Params == nullptr || PhaseWord == nullptr) return 1;
  u8* buffer = AllocateFrame(kFrameSize);
  if (buffer == nullptr) return NAL_SUCCESS;
  _ZaroStartAdapterForTest(Node, Params, LinkSettings, 1);
  ZaroClearAdapterStatistics(Node);
  *PhaseWord = kRunningSearching;
  ZARO_STATUS status = NAL_SUCCESS;
  if (!_ZaroWaitForLink(Node, PhaseWord, 0, 0)) {
    *PhaseWord = ZARO_STOP_REQUESTED;
    status = NAL_NO_LINK;
  } else {
    *PhaseWord = kRunningFound;
    u64 count = Params->PacketsToReceive;
    _ZaroSendCommandPacket(Node, const_cast<u8*>(kBroadcast), ZARO_COMMAND_PACKET_COUNT,
                           reinterpret_cast<u8*>(&count), sizeof(count));
  }
  u64 received = 0;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  while (*PhaseWord != ZARO_STOP_REQUESTED) {
    u32 waiting = 0;
    NalGetReceiveResourceCount(handle, &waiting);
    for (u32 i = 0; i < waiting && *PhaseWord != ZARO_STOP_REQUESTED; i++) {
      u32 size = kFrameSize;
      if (NalReceiveData(handle, buffer, &size, nullptr) != NAL_SUCCESS) break;
      if (_ZaroGetPacketCommand(buffer) == ZARO_COMMAND_STOP) {
        Node->HardwareStats.PacketsReceived++;
        *PhaseWord = ZARO_STOP_REQUESTED;
        break;
      }
      Node->HardwareStats.PacketsReceived++;
      if (++received >= Params->PacketsToReceive) *PhaseWord = ZARO_STOP_REQUESTED;
    }
    if (waiting == 0) NalDelayMilliseconds(1);
  }
  if (StatisticsRecord != nullptr) {
    ZaroGetStatisticsSummary(Node, StatisticsRecord);
    NalDelayMilliseconds(1000);
    ZaroGetStatisticsSummary(Node, StatisticsRecord);
    static_cast<u64*>(StatisticsRecord)[3] = Params->PacketsToReceive;
  }
  FreeFrame(buffer);
  NalStopAdapter(handle);
  return status;
}
