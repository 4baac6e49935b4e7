// Free-running traffic: the transmit loop, the receive loop, the combined
// loop (in one thread or as a transmit and a receive thread), and the
// family-table routines built on them.
#include <cstring>

#include "nalapi.h"
#include "nalapi_gen.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarodiag.h"
#include "zaroengine.h"
#include "zarofamily.h"
#include "zaropacket.h"

namespace {

constexpr u32 kPhaseWaitingForLink = 3;
constexpr u32 kPhaseRunning = 4;
constexpr u32 kPhaseEnded = ZARO_STOP_REQUESTED;
constexpr u32 kThreadPollMs = 100;
constexpr u32 kBridgeFrameBufferSize = 2048;
constexpr u32 kBridgeDefaultTimeoutMs = 90000;
constexpr u32 kPatternFastRandom = 2;
constexpr u32 kExpectedFrameSize = ZARO_PACKET_BUFFER_SIZE;
constexpr u32 kSamePacketOffloadBits = 0x70000000;  // bits 28, 29, 30
constexpr u8 kExpectedDestination[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
constexpr u8 kBridgeGroupAddress[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x00};

bool NeedsBuild(bool Built, const ZARO_TXRX_PARAMETERS* Params) {
  return !Built || Params->GenerateRandomPacketData == 1 ||
         Params->GenerateRandomPayloadData == 1 || Params->GenerateRandomPacketSize == 1 ||
         Params->GenerateRandomPayloadSize == 1;
}

// The loops end once counter 19 reached the target; 0xFFFFFFFF has none, and
// 0 ends after the first frame.
bool SendTargetReached(ADAPTER_NODE* Node, u64 PacketsToSend) {
  return PacketsToSend != ZARO_UNLIMITED_PACKETS &&
         Node->HardwareStats.PacketsTransmitted >= PacketsToSend;
}

// Builds the next frame when the parameters ask for a new one.
struct FrameBuilder {
  bool built = false;
  u32 ipsec_pass = 0;
  u16 length = 0;

  void Next(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* Destination, u16 DataLength,
            u8* Data, u8* Buffer) {
    if (!NeedsBuild(built, Params)) return;
    _ZaroSetIpSec(Node, Params, ipsec_pass++);
    length = _ZaroBuildTestPacket(Node, Params, Destination, DataLength, Data, Buffer);
    built = true;
  }
};

// Takes one frame from the selected receive queue, without waiting, and
// verifies it; true when it failed in a way that ends the loop.
bool ReceiveFailsVerification(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* Buffer,
                              u8* Expected, u16 ExpectedLength) {
  _ZaroSelectTestQueue(Node, Params, 0);
  u32 size = ZARO_PACKET_BUFFER_SIZE;
  u32 status_word = 0;
  return NalReceiveData(Node->AdapterHandle, Buffer, &size, &status_word) == NAL_SUCCESS &&
         !_ZaroVerifyReceivedPacket(Node, Params, Buffer, size, Expected, ExpectedLength) &&
         Params->VerifyReceiveData == 1 && Params->ContinueAfterVerifyError == 0;
}

// Destination number k of NumberOfDestinationAddresses, derived from the
// caller's address, written into the frame; k wraps to 0.
void VaryDestination(ZARO_TXRX_PARAMETERS* Params, u8* Destination, u8* Frame, u32* Index) {
  if (Params->NumberOfDestinationAddresses <= 1 || Destination == nullptr) return;
  NalDeriveMacAddress(Destination, *Index, Frame);
  *Index = *Index + 1 >= Params->NumberOfDestinationAddresses ? 0 : *Index + 1;
}

// Waits for the thread, ending the run for the other one once either has
// failed.
void JoinThread(NAL_THREAD* Thread, ZARO_EVENT* Stop, const u32* TxStatus, NAL_THREAD* TxThread,
                const u32* RxStatus, NAL_THREAD* RxThread) {
  while (NalIsThreadRunning(Thread)) {
    const bool tx_failed =
        TxThread != nullptr && !NalIsThreadRunning(TxThread) && *TxStatus != NAL_SUCCESS;
    const bool rx_failed =
        RxThread != nullptr && !NalIsThreadRunning(RxThread) && *RxStatus != NAL_SUCCESS;
    if (tx_failed || rx_failed) ZaroSetEvent(Stop, ZARO_STOP_REQUESTED);
    NalDelayMilliseconds(kThreadPollMs);
  }
}

}  // namespace

ZARO_STATUS _ZaroTransmit(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* Destination,
                          u16 DataLength, u8* Data, ZARO_EVENT* Stop) {
  if (Node == nullptr || Params == nullptr || Stop == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(ZARO_ENGINE_DEBUG_LOOP, "Entering _ZaroTransmit. Polling for link\n");
  if (!_ZaroWaitForLink(Node, Stop, 0, Params->IgnoreLinkStatus)) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "_ZaroTransmit: Quitting because no link.\n");
    return NAL_NO_LINK;
  }
  NalDebugPrint(ZARO_ENGINE_DEBUG_LOOP, "Adapter has link\n");
  if (Params->ClearStatsCounts == 1) ZaroClearAdapterStatistics(Node);
  u8* tx = ZaroAllocateBuffer();
  if (tx == nullptr) return NAL_NOT_ENOUGH_SPACE;
  NalDebugPrint(ZARO_ENGINE_DEBUG_LOOP, "Starting tx loop\n");
  _ZaroDetermineAndRunTxRxCallback(Node);
  FrameBuilder frame;
  while (!ZaroStopRequested(Stop)) {
    frame.Next(Node, Params, Destination, DataLength, Data, tx);
    _ZaroSelectTestQueue(Node, Params, 1);
    const u32 queue = NalGetCurrentTxQueue(handle);
    u32 options = ZARO_TX_OPTION_DEFAULT;
    const ZARO_STATUS status = _ZaroSendOnePacket(Node, Params, queue, tx, frame.length, &options);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                    "NalTransmitDataAndConfirm on queue %d failed code %08x, %s\n", queue, status,
                    NalGetStatusCodeDescription(status));
    }
    if (SendTargetReached(Node, Params->PacketsToSend)) break;
    _ZaroDetermineAndRunTxRxCallback(Node);
  }
  ZaroFreeBuffer(tx);
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroReceive(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u16 DataLength, u8* Data,
                         ZARO_EVENT* Stop) {
  if (Node == nullptr || Params == nullptr || Stop == nullptr) return 1;
  if (!_ZaroWaitForLink(Node, Stop, 0, Params->IgnoreLinkStatus)) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "_ZaroReceive: Quitting because no link.\n");
    return NAL_NO_LINK;
  }
  u8* rx = ZaroAllocateBuffer();
  u8* expected = nullptr;
  u16 expected_length = 0;
  if (Params->VerifyReceiveData != 0) {
    expected = ZaroAllocateBuffer(kExpectedFrameSize);
    if (expected != nullptr) {
      u8 destination[6];
      memcpy(destination, kExpectedDestination, sizeof(destination));
      expected_length = _ZaroBuildTestPacket(Node, Params, destination, DataLength, Data, expected);
    }
  }
  ZARO_STATUS result = NAL_SUCCESS;
  if (rx == nullptr || (Params->VerifyReceiveData != 0 && expected == nullptr))
    result = NAL_NOT_ENOUGH_SPACE;
  _ZaroDetermineAndRunTxRxCallback(Node);
  while (result == NAL_SUCCESS && !ZaroStopRequested(Stop)) {
    if (ReceiveFailsVerification(Node, Params, rx, expected, expected_length)) {
      result = ZARO_PACKET_FAILED_VALIDATION;
      break;
    }
    _ZaroDetermineAndRunTxRxCallback(Node);
  }
  ZaroFreeBuffer(rx);
  ZaroFreeBuffer(expected);
  return result;
}

u32 _ZaroTransmitThread(void* ContextPointer) {
  auto* context = static_cast<ZARO_TX_THREAD_CONTEXT*>(ContextPointer);
  ADAPTER_NODE* node = context->Node;
  ZARO_TXRX_PARAMETERS* params = context->Params;
  NAL_ADAPTER_HANDLE handle = node->AdapterHandle;
  FrameBuilder frame;
  u32 destination_index = 0;
  ZARO_STATUS status = NAL_SUCCESS;
  while (!ZaroStopRequested(context->Stop)) {
    frame.Next(node, params, context->DestinationAddress, context->DataLength, context->Data,
               context->Buffer);
    _ZaroSelectTestQueue(node, params, 1);
    VaryDestination(params, context->DestinationAddress, context->Buffer, &destination_index);
    status = _ZaroSendOnePacket(node, params, NalGetCurrentTxQueue(handle), context->Buffer,
                                frame.length, nullptr);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "NalTransmitDataAndConfirm failed code %08x, %s\n",
                    status, NalGetStatusCodeDescription(status));
    }
    if (SendTargetReached(node, context->PacketsToSend)) break;
    _ZaroDetermineAndRunTxRxCallback(node);
  }
  context->Status = status;
  return 0;
}

u32 _ZaroReceiveThread(void* ContextPointer) {
  auto* context = static_cast<ZARO_RX_THREAD_CONTEXT*>(ContextPointer);
  ADAPTER_NODE* node = context->Node;
  ZARO_TXRX_PARAMETERS* params = context->Params;
  NAL_ADAPTER_HANDLE handle = node->AdapterHandle;
  context->Status = NAL_SUCCESS;
  while (!ZaroStopRequested(context->Stop)) {
    if (params->VerifyReceiveData == 1) {
      u32 size = ZARO_PACKET_BUFFER_SIZE;
      u32 status_word = 0;
      if (NalReceiveData(handle, context->Buffer, &size, &status_word) == NAL_SUCCESS &&
          !_ZaroVerifyReceivedPacket(node, params, context->Buffer, size, context->ExpectedFrame,
                                     context->ExpectedLength) &&
          params->ContinueAfterVerifyError == 0) {
        context->Status = ZARO_PACKET_FAILED_VALIDATION;
        break;
      }
    } else if (NalReceiveData(handle, nullptr, nullptr, nullptr) == NAL_SUCCESS) {
      node->HardwareStats.PacketsPassedVerification++;
    }
  }
  return 0;
}

ZARO_STATUS _ZaroTransmitAndReceive(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                    u8* Destination, u16 DataLength, u8* Data, ZARO_EVENT* Stop) {
  if (Node == nullptr || Params == nullptr || Stop == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  if (ZaroDataPattern(Params->PacketFormat) == ZARO_PATTERN_RANDOM)
    Params->GenerateRandomPayloadData = 1;
  if (!_ZaroWaitForLink(Node, Stop, 0, Params->IgnoreLinkStatus)) return NAL_NO_LINK;
  if (Params->ClearStatsCounts == 1) ZaroClearAdapterStatistics(Node);
  u8* tx = ZaroAllocateBuffer();
  u8* rx = ZaroAllocateBuffer();
  u8* expected = nullptr;
  u16 expected_length = 0;
  if (Params->VerifyReceiveData != 0) {
    expected = ZaroAllocateBuffer(kExpectedFrameSize);
    if (expected != nullptr)
      expected_length = _ZaroBuildTestPacket(Node, Params, Destination, DataLength, Data, expected);
  }
  _ZaroDetermineAndRunTxRxCallback(Node);
  Node->TestRunning = ZARO_RUNNING_TXRX;
  ZARO_STATUS result = NAL_SUCCESS;

  if (Params->Threads > 1) {
    ZARO_TX_THREAD_CONTEXT tx_context = {};
    tx_context.Node = Node;
    tx_context.Params = Params;
    tx_context.PacketsToSend = Params->PacketsToSend;
    tx_context.Buffer = tx;
    tx_context.Stop = Stop;
    tx_context.DestinationAddress = Destination;
    tx_context.DataLength = DataLength;
    tx_context.Data = Data;
    ZARO_RX_THREAD_CONTEXT rx_context = {};
    rx_context.Node = Node;
    rx_context.Params = Params;
    rx_context.ExpectedFrame = expected;
    rx_context.ExpectedLength = expected_length;
    rx_context.Buffer = rx;
    rx_context.Stop = Stop;
    NAL_THREAD tx_thread = {};
    NAL_THREAD rx_thread = {};
    if (tx != nullptr && rx != nullptr &&
        NalCreateThread(_ZaroTransmitThread, &tx_context, &tx_thread) == NAL_SUCCESS) {
      const bool rx_started =
          NalCreateThread(_ZaroReceiveThread, &rx_context, &rx_thread) == NAL_SUCCESS;
      NAL_THREAD* rx_known = rx_started ? &rx_thread : nullptr;
      JoinThread(&tx_thread, Stop, &tx_context.Status, &tx_thread, &rx_context.Status, rx_known);
      NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Thread %d ended\n", 0);
      if (rx_started) {
        JoinThread(&rx_thread, Stop, &tx_context.Status, &tx_thread, &rx_context.Status, rx_known);
        NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Thread %d ended\n", 1);
      }
      result = tx_context.Status != NAL_SUCCESS ? tx_context.Status : rx_context.Status;
    }
    ZaroSetEvent(Stop, ZARO_STOP_REQUESTED);
  }

  FrameBuilder frame;
  u32 destination_index = 0;
  while (!ZaroStopRequested(Stop) && tx != nullptr && rx != nullptr) {
    frame.Next(Node, Params, Destination, DataLength, Data, tx);
    _ZaroSelectTestQueue(Node, Params, 1);
    VaryDestination(Params, Destination, tx, &destination_index);
    const ZARO_STATUS status =
        _ZaroSendOnePacket(Node, Params, NalGetCurrentTxQueue(handle), tx, frame.length, nullptr);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "_ZaroSendOnePacket failed code %08x, %s\n", status,
                    NalGetStatusCodeDescription(status));
    }
    if (ReceiveFailsVerification(Node, Params, rx, expected, expected_length)) {
      result = ZARO_PACKET_FAILED_VALIDATION;
      break;
    }
    if (SendTargetReached(Node, Params->PacketsToSend)) break;
    _ZaroDetermineAndRunTxRxCallback(Node);
  }
  ZaroFreeBuffer(tx);
  ZaroFreeBuffer(rx);
  ZaroFreeBuffer(expected);
  return result;
}

ZARO_STATUS _ZaroGenericTestTransmit(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                     NAL_LINK_SETTINGS* /*Reserved*/, u8* Destination,
                                     u16 DataLength, u8* Data, ZARO_EVENT* Stop) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(ZARO_ENGINE_DEBUG_LOOP, "_ZaroGenericTestTransmit: starting the adapter\n");
  NalStartAdapter(handle);
  NalDebugPrint(ZARO_ENGINE_DEBUG_LOOP, "_ZaroGenericTestTransmit: enabling the transmitter\n");
  NalSetTransmitUnit(handle, TRUE);
  u8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  if (Destination == nullptr) Destination = broadcast;
  NalSetOffloadMode(handle, Params->EnableOffloads);
  if (Params->PacketFormat == 0xFF020001 || Params->PacketFormat == 0xFF010001)
    Params->GenerateRandomPacketData = 1;
  Node->TestRunning = ZARO_RUNNING_TRANSMIT;

  const auto same_packet = Node->FamilyTests.ZaroFuncTransmit;
  ZARO_STATUS result;
  const bool offloads_allow =
      Params->EnableOffloads == 0 || (Params->EnableOffloads & kSamePacketOffloadBits) != 0;
  if (ZaroDataPattern(Params->PacketFormat) == kPatternFastRandom) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_LOOP,
                  "Using _ZaroTransmitSamePacket for speed. Fast Random.\n");
    result = same_packet != nullptr ? same_packet(Node, Params, Destination, DataLength, Data, Stop)
                                    : NAL_NOT_IMPLEMENTED;
  } else if (Params->GenerateRandomPacketData != 1 && Params->GenerateRandomPacketSize != 1 &&
             NalGetTxDescriptorType(handle) == 0 && Params->UseTxDescriptors != 1 &&
             offloads_allow) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_LOOP, "Using _ZaroTransmitSamePacket for speed.\n");
    result = same_packet != nullptr ? same_packet(Node, Params, Destination, DataLength, Data, Stop)
                                    : NAL_NOT_IMPLEMENTED;
  } else {
    NalDebugPrint(ZARO_ENGINE_DEBUG_LOOP, "Random packet or Random size. Using _ZaroTransmit\n");
    result = _ZaroTransmit(Node, Params, Destination, DataLength, Data, Stop);
  }
  NalDelayMilliseconds(2);
  return result;
}

ZARO_STATUS _ZaroGenericTestReceive(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                    NAL_LINK_SETTINGS* /*Reserved*/, u16 DataLength, u8* Data,
                                    ZARO_EVENT* Stop) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalStartAdapter(handle);
  NalSetReceiveUnit(handle, TRUE);
  NalSetOffloadMode(handle, Params->EnableOffloads);
  Node->TestRunning = ZARO_RUNNING_RECEIVE;
  return _ZaroReceive(Node, Params, DataLength, Data, Stop);
}

ZARO_STATUS _ZaroGenericTestTransmitPackets(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                            ZARO_TXRX_PARAMETERS* Params, ZARO_EVENT* PhaseWord) {
  if (Node == nullptr || Params == nullptr || PhaseWord == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalStartAdapter(handle);
  ZaroClearAdapterStatistics(Node);
  NalResetLink(handle, LinkSettings, nullptr);
  NalSetTransmitUnit(handle, TRUE);
  ZaroSetEvent(PhaseWord, kPhaseWaitingForLink);
  ZARO_STATUS status = NAL_SUCCESS;
  u8* tx = nullptr;
  if (_ZaroWaitForLink(Node, PhaseWord, 0, 0)) {
    ZaroSetEvent(PhaseWord, kPhaseRunning);
    tx = ZaroAllocateBuffer();
    if (tx == nullptr) status = NAL_NOT_ENOUGH_SPACE;
  } else {
    ZaroSetEvent(PhaseWord, kPhaseEnded);
    status = NAL_NO_LINK;
  }
  NalDelayMilliseconds(5000);
  u64 sent = 0;
  while (tx != nullptr && !ZaroStopRequested(PhaseWord) && sent < Params->PacketsToSend) {
    _ZaroBuildTestPacket(Node, Params, nullptr, 0, nullptr, tx);
    u32 free_descriptors = 0;
    for (u32 check = 0; check < 10; check++) {
      NalGetTransmitResourceCount(handle, &free_descriptors);
      if (free_descriptors > 2) break;
      NalDelayMilliseconds(2);
    }
    status = NalTransmitDataAndConfirm(handle, tx, Params->PacketSize, 1000, nullptr);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "NalTransmitDataAndConfirm Failed code %x - %s\n",
                    status, NalGetStatusCodeDescription(status));
      break;
    }
    _ZaroCountTransmittedPacket(Node, Params);
    sent++;
    NalDelayMicroseconds(Params->PacketPacingMicrosecondValue);
  }
  ZaroFreeBuffer(tx);
  NalDelayMilliseconds(1000);
  NalStopAdapter(handle);
  ZaroSetEvent(PhaseWord, kPhaseEnded);
  return status;
}

ZARO_STATUS _ZaroGenericTestCountReceivedPackets(ADAPTER_NODE* Node,
                                                 NAL_LINK_SETTINGS* LinkSettings,
                                                 ZARO_TXRX_PARAMETERS* Params,
                                                 ZARO_EVENT* PhaseWord) {
  if (Node == nullptr || Params == nullptr || PhaseWord == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalStartAdapter(handle);
  ZaroClearAdapterStatistics(Node);
  NalResetLink(handle, LinkSettings, nullptr);
  NalSetReceiveUnit(handle, TRUE);
  ZaroSetEvent(PhaseWord, kPhaseRunning);
  ZARO_STATUS status = NAL_SUCCESS;
  u64 counted = 0;
  while (!ZaroStopRequested(PhaseWord)) {
    u32 waiting = 0;
    NalGetReceiveResourceCount(handle, &waiting);
    for (u32 i = 0; i < waiting && !ZaroStopRequested(PhaseWord); i++) {
      status = NalReceiveData(handle, nullptr, nullptr, nullptr);
      if (status != NAL_SUCCESS) continue;
      Node->HardwareStats.PacketsReceived++;
      if (++counted == Params->PacketsToReceive) ZaroSetEvent(PhaseWord, kPhaseEnded);
    }
  }
  NalDelayMilliseconds(1000);
  NalStopAdapter(handle);
  return status;
}

ZARO_STATUS _ZaroGenericTestContinuousCompare(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                              u8* DestinationBuffer, ZARO_EVENT* Stop) {
  if (Node == nullptr || Params == nullptr || DestinationBuffer == nullptr || Stop == nullptr)
    return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  if (NalStartAdapter(handle) != NAL_SUCCESS) return 1;
  NalSetTransmitUnit(handle, TRUE);
  NalSetReceiveUnit(handle, TRUE);
  if (!_ZaroWaitForLink(Node, Stop, 0, Params->IgnoreLinkStatus)) return 1;
  u8* tx = ZaroAllocateBuffer();
  u8* rx = ZaroAllocateBuffer();
  u8* expected = ZaroAllocateBuffer();
  if (tx == nullptr || rx == nullptr || expected == nullptr) {
    ZaroFreeBuffer(tx);
    ZaroFreeBuffer(rx);
    ZaroFreeBuffer(expected);
    return NAL_NOT_ENOUGH_SPACE;
  }
  Params->PacketFormat = 0xFF010000;
  Params->GenerateRandomPacketSize = 1;
  memset(DestinationBuffer, 0xFF, 6);
  memset(expected, 0, ZARO_PACKET_BUFFER_SIZE);
  for (u32 i = 14; i < ZARO_PACKET_BUFFER_SIZE; i++) expected[i] = static_cast<u8>(i - 14);
  _ZaroDetermineAndRunTxRxCallback(Node);
  Node->TestRunning = ZARO_RUNNING_TXRX;

  ZARO_STATUS last_call = NAL_SUCCESS;
  bool missed = false;
  bool mismatch = false;
  while (!ZaroStopRequested(Stop)) {
    const u16 length = _ZaroBuildTestPacket(Node, Params, DestinationBuffer, 0, nullptr, tx);
    _ZaroSelectTestQueue(Node, Params, 1);
    const u32 queue = NalGetCurrentTxQueue(handle);
    last_call = _ZaroSendOnePacket(Node, Params, queue, tx, length, nullptr);
    if (last_call != NAL_SUCCESS) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                    "NalTransmitDataAndConfirm on queue %d failed code %08x, %s\n", queue,
                    last_call, NalGetStatusCodeDescription(last_call));
    }
    u32 waiting = 0;
    NalGetReceiveResourceCount(handle, &waiting);
    if (waiting == 0) {
      missed = true;
      continue;
    }
    _ZaroSelectTestQueue(Node, Params, 0);
    u32 size = ZARO_PACKET_BUFFER_SIZE;
    last_call = NalReceiveData(handle, rx, &size, nullptr);
    Node->HardwareStats.PacketsReceived++;
    // The length field is the sender's word: keep the compare inside the buffer.
    u32 compared = static_cast<u32>(rx[12]) << 8 | rx[13];
    if (compared > ZARO_PACKET_BUFFER_SIZE) compared = ZARO_PACKET_BUFFER_SIZE;
    if (!_ZaroComparePacketData(Node, rx, compared, expected, compared, 100)) {
      mismatch = true;
      break;
    }
  }

  ZARO_STATUS result;
  if (mismatch) {
    for (u32 i = 14; i < ZARO_PACKET_BUFFER_SIZE && i < Node->BadPacket.ComparedLength; i++) {
      if ((i - 14) % 8 == 0) NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "\n    ");
      NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "%02X ", rx[i]);
    }
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "\n-- END OF RX PACKET DATA---\n");
    result = 1;
  } else if (last_call == NAL_SUCCESS) {
    result = NAL_SUCCESS;
  } else {
    result = missed ? ZARO_PACKET_NOT_RECEIVED : 1;
  }
  ZaroFreeBuffer(tx);
  ZaroFreeBuffer(rx);
  ZaroFreeBuffer(expected);
  return result;
}

ZARO_STATUS _ZaroGenericTestLink(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  NalStartAdapter(Node->AdapterHandle);
  Node->TestRunning = ZARO_RUNNING_LINK;
  return _ZaroWaitForLink(Node, Stop, 0, 0) ? NAL_SUCCESS : ZARO_LINK_TEST_FAILED;
}

ZARO_STATUS _ZaroGenericTestLineLoopback(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                         ZARO_EVENT* Stop) {
  if (Node == nullptr || Stop == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  _ZaroStartAdapterForTest(Node, nullptr, LinkSettings, 1);
  _ZaroDetermineAndRunTxRxCallback(Node);
  ZARO_STATUS status = NAL_SUCCESS;
  while (!ZaroStopRequested(Stop)) {
    if (NalHasLinkStatusChanged(handle)) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_LINK, "Link changed interrupt - querying\n");
      Node->LinkState.Size = NAL_LINK_RECORD_SIZE;
      NalGetLinkState(handle, &Node->LinkState);
      status = NalSetLineLoopback(handle, TRUE);
      if (status == NAL_NOT_IMPLEMENTED) break;
    }
    NalDelayMilliseconds(250);
  }
  NalSetLineLoopback(handle, FALSE);
  NalStopAdapter(handle);
  return status;
}

ZARO_STATUS _ZaroWaitForBridgeGroupFrame(ADAPTER_NODE* Node, u32 TimeoutMs, u8* Found,
                                         ZARO_EVENT* Stop, u32 /*Unused*/) {
  if (Node == nullptr || Found == nullptr || Stop == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  *Found = 0;
  ZaroSetEvent(Stop, 0);
  u8* frame = ZaroAllocateBuffer(kBridgeFrameBufferSize);
  if (frame == nullptr) return NAL_NOT_ENOUGH_SPACE;
  if (NalResetAdapter(handle) != NAL_SUCCESS || NalSetReceiveUnit(handle, TRUE) != NAL_SUCCESS) {
    ZaroFreeBuffer(frame);
    return 0xC86B600C;  // adapter not ready
  }
  if (TimeoutMs == 0) TimeoutMs = kBridgeDefaultTimeoutMs;
  // One receive per millisecond of the time-out.
  for (u32 waited = 0; waited < TimeoutMs && !ZaroStopRequested(Stop); waited++) {
    u32 size = kBridgeFrameBufferSize;
    if (NalReceiveData(handle, frame, &size, nullptr) == NAL_SUCCESS &&
        memcmp(frame, kBridgeGroupAddress, sizeof(kBridgeGroupAddress)) == 0) {
      *Found = 1;
      break;
    }
    NalDelayMilliseconds(1);
  }
  ZaroFreeBuffer(frame);
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroRunFamilyLoopback(ADAPTER_NODE* Node, void* Argument1, void* Argument2,
                                   void* Argument3, void* Argument4, void* Argument5) {
  if (Node == nullptr) return 1;
  const auto loopback = Node->FamilyTests.ZaroFuncLoopback;
  if (loopback == nullptr) return NAL_NOT_IMPLEMENTED;
  return loopback(Node, Argument1, Argument2, Argument3, Argument4, Argument5);
}

ZARO_STATUS _ZaroRunFamilyLoopbackInMode(ADAPTER_NODE* Node, ZARO_FAMILY_LOOPBACK_ENGINE Engine,
                                         ZARO_TXRX_PARAMETERS* Params,
                                         NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                         ZARO_EVENT* Stop, u32 LoopbackMode) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalClearAdapterStatistics(handle);
  NalStartAdapter(handle);
  NAL_LINK_SETTINGS local = {};
  local.Size = sizeof(local);
  if (LinkSettings == nullptr) {
    NalGetLinkSettings(handle, &local);
    LinkSettings = &local;
  }
  LinkSettings->LoopbackMode = LoopbackMode;
  const ZARO_STATUS status = Engine(Node, Params, LinkSettings, DataLength, Data, Stop);
  LinkSettings->LoopbackMode = 0;
  NalResetLink(handle, LinkSettings, nullptr);
  NalStopAdapter(handle);
  return status;
}

ZARO_TXRX_PARAMETERS _ZaroPreconfiguredLoopbackParameters(u64 Count, u32 MinSize, u32 MaxSize) {
  ZARO_TXRX_PARAMETERS params = {};
  params.PacketsToSend = Count;
  params.DiagTestMaxMissingPackets = 10;
  params.PacketSize = 1008;
  params.MinRandomPacketSize = MinSize;
  params.MaxRandomPacketSize = MaxSize;
  params.HwStatErrorThreshold = 1;
  params.PacketFormat = 0xFF020001;
  params.PacketVerifyPercentage = 100;
  params.ClearStatsCounts = TRUE;
  params.StopOnDescWbError = TRUE;
  params.ConfirmEveryTransmit = TRUE;
  params.GenerateRandomPacketData = TRUE;
  params.GenerateRandomPayloadData = TRUE;
  params.GenerateRandomPacketSize = TRUE;
  params.StopOnHwStatError = TRUE;
  params.VerifyReceiveData = TRUE;
  params.DontResetAdapter = FALSE;
  return params;
}
