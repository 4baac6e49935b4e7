// Same-packet transmission (one frame preloaded into the transmit ring and
// sent ring-full by ring-full) and custom blast (a ring preloaded with frames
// from a packet file or built one by one, sent on every queue).
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarodiag.h"
#include "zaroengine.h"
#include "zaropacket.h"

namespace {

constexpr u32 kPatternFastRandom = 2;
constexpr u32 kPatternPacketFile = 3;
constexpr u32 kThreadPollMs = 100;
constexpr u32 kAllLoaded = 0xFFFFFFFF;
constexpr u32 kMinimumFrame = 14;

void PrintSamePacketIntro(const char* Name) {
  NalDebugPrint(ZARO_ENGINE_DEBUG_LOOP, "Entering %s\n", Name);
  NalDebugPrint(ZARO_ENGINE_DEBUG_LOOP,
                "This routine is used when one packet can be generated and\n");
  NalDebugPrint(ZARO_ENGINE_DEBUG_LOOP,
                "transmitted over again - data pattern and size are fixed\n");
  NalDebugPrint(ZARO_ENGINE_DEBUG_LOOP,
                "not random. The packet is built and the adapter's resources\n");
  NalDebugPrint(ZARO_ENGINE_DEBUG_LOOP,
                "are filled with this packet. Then the adapter is told to\n");
  NalDebugPrint(ZARO_ENGINE_DEBUG_LOOP,
                "keep transmitting as fast as possible (move tail to head - 1).\n");
}

// Frames handed to one transmit call: the whole count when it fits the
// ring (the transmit-only test also takes a count equal to the ring), else
// whatever is loaded.
u32 FramesPerCall(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, bool UpToRing) {
  u32 ring = 0;
  NalGetTransmitDescriptorRingSize(Node->AdapterHandle, &ring);
  const u64 count = Params->PacketsToSend;
  if ((count >> 32) == 0 && (count < ring || (UpToRing && count == ring)))
    return static_cast<u32>(count);
  return kAllLoaded;
}

u64 PacketsLeftAtStart(ZARO_TXRX_PARAMETERS* Params) {
  return Params->PacketsToSend == ZARO_UNLIMITED_PACKETS ? ZARO_UNLIMITED_PACKETS
                                                         : Params->PacketsToSend;
}

u32 Smaller(u32 FramesPerCall, u64 Left) {
  return Left < FramesPerCall ? static_cast<u32>(Left) : FramesPerCall;
}

// Fills the queue's ring with the frame (the fast-random pattern loads a
// ring of fresh frames instead).
void LoadQueue(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* Destination, u8* Frame,
               u16 Length, u32 PrintedCount) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  u32 count = kAllLoaded;
  if (ZaroDataPattern(Params->PacketFormat) == kPatternFastRandom) {
    _ZaroLoadPacketRing(Node, Params, Destination);
  } else {
    NalLoadPackets(handle, NalGetCurrentTxQueue(handle), Frame, Length, Length, &count);
  }
  NalDebugPrint(ZARO_ENGINE_DEBUG_LOOP, "NalLoadPackets added %d packets\n",
                PrintedCount != 0 ? PrintedCount : count);
}

// Counts the frames of one transmit call: the family's hook once, or the
// software count.
void CountSent(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 Count) {
  if (Params->UseZaroHardwareStats == 1) {
    _ZaroCountTransmittedPacket(Node, Params);
  } else {
    Node->HardwareStats.PacketsTransmitted += Count;
  }
}

bool SentEnough(u64 Sent, u64 PacketsToSend) {
  return PacketsToSend != ZARO_UNLIMITED_PACKETS && Sent >= PacketsToSend;
}

void Pace(ZARO_TXRX_PARAMETERS* Params) {
  if (Params->PacketPacingMicrosecondValue != 0)
    NalDelayMicroseconds(Params->PacketPacingMicrosecondValue);
}

}  // namespace

u32 _ZaroSamePacketTransmitThread(void* ContextPointer) {
  auto* context = static_cast<ZARO_SAME_PACKET_THREAD_CONTEXT*>(ContextPointer);
  ADAPTER_NODE* node = context->Node;
  ZARO_TXRX_PARAMETERS* params = context->Params;
  NAL_ADAPTER_HANDLE handle = node->AdapterHandle;
  while (!ZaroStopRequested(context->Stop)) {
    if (params->TxQueueNumber == ZARO_ROTATE_QUEUES) _ZaroSelectTestQueue(node, params, 1);
    u32 count = Smaller(context->FramesPerCall, context->PacketsLeft);
    if (NalTransmitPackets(handle, NalGetCurrentTxQueue(handle), nullptr, 0, 0, &count) !=
        NAL_SUCCESS)
      break;
    if (context->PacketsLeft != ZARO_UNLIMITED_PACKETS)
      context->PacketsLeft = count < context->PacketsLeft ? context->PacketsLeft - count : 0;
    CountSent(node, params, count);
    Pace(params);
    if (SentEnough(node->HardwareStats.PacketsTransmitted, params->PacketsToSend)) break;
  }
  context->Status = NAL_SUCCESS;
  return 0;
}

ZARO_STATUS _ZaroGenericTransmitAndReceiveSamePacket(ADAPTER_NODE* Node,
                                                     ZARO_TXRX_PARAMETERS* Params, u8* Destination,
                                                     u16 DataLength, u8* Data, ZARO_EVENT* Stop) {
  NalDebugPrint(ZARO_ENGINE_DEBUG_ENTRY, "Entering %s\n", __func__);
  if (Node == nullptr || Params == nullptr || Stop == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalSetOffloadMode(handle, Params->EnableOffloads);
  const u32 pattern = ZaroDataPattern(Params->PacketFormat);
  if (pattern != kPatternFastRandom &&
      (Params->GenerateRandomPacketSize == 1 || pattern == ZARO_PATTERN_RANDOM ||
       NalGetTxDescriptorType(handle) != 0 || Params->UseTxDescriptors == 1 ||
       Params->EnableOffloads != 0)) {
    return _ZaroTransmitAndReceive(Node, Params, Destination, DataLength, Data, Stop);
  }
  PrintSamePacketIntro("_ZaroGenericTransmitAndReceiveSamePacket");
  _ZaroSelectTestQueue(Node, Params, 1);
  if (!_ZaroWaitForLink(Node, Stop, 0, Params->IgnoreLinkStatus)) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "_ZaroTransmitAndReceive: Quitting because no link.\n");
    return ZaroStopRequested(Stop) ? NAL_SUCCESS : NAL_NO_LINK;
  }
  u8* frame = ZaroAllocateBuffer();
  if (frame == nullptr) return NAL_NOT_ENOUGH_SPACE;
  const u16 length = _ZaroBuildTestPacket(Node, Params, Destination, DataLength, Data, frame);
  u8* rx = nullptr;
  u8* expected = nullptr;
  if (Params->VerifyReceiveData == 1) {
    rx = ZaroAllocateBuffer();
    expected = ZaroAllocateBuffer();
    if (rx == nullptr || expected == nullptr) {
      ZaroFreeBuffer(frame);
      ZaroFreeBuffer(rx);
      ZaroFreeBuffer(expected);
      return NAL_NOT_ENOUGH_SPACE;
    }
    memcpy(expected, frame, ZARO_PACKET_BUFFER_SIZE);
  }
  const u32 frames_per_call = FramesPerCall(Node, Params, false);
  u64 left = PacketsLeftAtStart(Params);

  if (Params->TxQueueNumber == ZARO_ROTATE_QUEUES) {
    const u32 queues = NalGetTxQueueCount(handle);
    for (u32 q = 0; q < queues; q++) {
      NalSetCurrentTxQueue(handle, q);
      LoadQueue(Node, Params, Destination, frame, length, 0);
    }
  } else {
    LoadQueue(Node, Params, Destination, frame, length, 0);
  }
  _ZaroDetermineAndRunTxRxCallback(Node);

  ZARO_STATUS result = NAL_SUCCESS;
  if (Params->Threads > 1) {
    ZARO_SAME_PACKET_THREAD_CONTEXT tx_context = {};
    tx_context.Node = Node;
    tx_context.Params = Params;
    tx_context.PacketsLeft = left;
    tx_context.FramesPerCall = frames_per_call;
    tx_context.Stop = Stop;
    ZARO_RX_THREAD_CONTEXT rx_context = {};
    rx_context.Node = Node;
    rx_context.Params = Params;
    rx_context.ExpectedFrame = expected;
    rx_context.ExpectedLength = length;
    rx_context.Buffer = rx;
    rx_context.Stop = Stop;
    NAL_THREAD tx_thread = {};
    NAL_THREAD rx_thread = {};
    if (NalCreateThread(_ZaroSamePacketTransmitThread, &tx_context, &tx_thread) == NAL_SUCCESS) {
      const bool rx_started =
          NalCreateThread(_ZaroReceiveThread, &rx_context, &rx_thread) == NAL_SUCCESS;
      // The transmit thread always reports success; a failed receive thread
      // ends the run.
      while (NalIsThreadRunning(&tx_thread)) {
        if (rx_started && !NalIsThreadRunning(&rx_thread) && rx_context.Status != NAL_SUCCESS)
          ZaroSetEvent(Stop, ZARO_STOP_REQUESTED);
        NalDelayMilliseconds(kThreadPollMs);
      }
      NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Thread %d ended\n", 0);
      if (rx_started) {
        while (NalIsThreadRunning(&rx_thread)) NalDelayMilliseconds(kThreadPollMs);
        NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Thread %d ended\n", 1);
      }
      result = tx_context.Status != NAL_SUCCESS ? tx_context.Status : rx_context.Status;
    }
    ZaroSetEvent(Stop, ZARO_STOP_REQUESTED);
  } else {
    const u64 start = Node->HardwareStats.PacketsTransmitted;
    ZARO_STATUS last = ZARO_SENDER_TEST_FAILED;  // stays when stopped before the first call
    bool received = false;
    bool failed = false;
    while (!ZaroStopRequested(Stop)) {
      if (Params->TxQueueNumber == ZARO_ROTATE_QUEUES) _ZaroSelectTestQueue(Node, Params, 1);
      u32 count = Smaller(frames_per_call, left);
      last = NalTransmitPackets(handle, NalGetCurrentTxQueue(handle), nullptr, 0, 0, &count);
      if (last != NAL_SUCCESS) break;
      if (left != ZARO_UNLIMITED_PACKETS) left = count < left ? left - count : 0;
      CountSent(Node, Params, count);
      Pace(Params);
      u32 waiting = 0;
      NalGetReceiveResourceCount(handle, &waiting);
      for (u32 i = 0; i < waiting; i++) {
        if (Params->VerifyReceiveData == 1) {
          u32 size = ZARO_PACKET_BUFFER_SIZE;
          last = NalReceiveData(handle, rx, &size, nullptr);
          if (last != NAL_SUCCESS) continue;
          received = true;
          if (!_ZaroVerifyReceivedPacket(Node, Params, rx, size, expected, length) &&
              Params->ContinueAfterVerifyError == 0) {
            failed = true;
            break;
          }
        } else {
          last = NalReceiveData(handle, nullptr, nullptr, nullptr);
          if (last != NAL_SUCCESS) continue;
          received = true;
          Node->HardwareStats.PacketsReceived++;
        }
      }
      if (failed ||
          SentEnough(Node->HardwareStats.PacketsTransmitted - start, Params->PacketsToSend))
        break;
      _ZaroDetermineAndRunTxRxCallback(Node);
    }
    if (failed) {
      result = ZARO_PACKET_FAILED_VALIDATION;
    } else if (last == NAL_SUCCESS || last == NAL_RESOURCE_NOT_AVAILABLE) {
      result = NAL_SUCCESS;
      if (Params->VerifyReceiveData == 1 && !received) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "No packet was received\n");
        result = ZARO_PACKET_NOT_RECEIVED;
      }
    } else {
      result = ZARO_SENDER_TEST_FAILED;
    }
  }
  ZaroFreeBuffer(frame);
  ZaroFreeBuffer(rx);
  ZaroFreeBuffer(expected);
  return result;
}

ZARO_STATUS _ZaroGenericTransmitSamePacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                           u8* Destination, u16 DataLength, u8* Data,
                                           ZARO_EVENT* Stop) {
  PrintSamePacketIntro("_ZaroGenericTransmitSamePacket");
  if (Node == nullptr || Params == nullptr || Stop == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalSetCurrentTxQueue(handle, Params->TxQueueNumber);
  if (!_ZaroWaitForLink(Node, Stop, 0, Params->IgnoreLinkStatus)) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "_ZaroTransmitSamePacket: Quitting because no link.\n");
    return NAL_NO_LINK;
  }
  u8* frame = ZaroAllocateBuffer();
  if (frame == nullptr) return NAL_NOT_ENOUGH_SPACE;
  const u16 length = _ZaroBuildTestPacket(Node, Params, Destination, DataLength, Data, frame);
  const u32 frames_per_call = FramesPerCall(Node, Params, true);
  LoadQueue(Node, Params, Destination, frame, length, frames_per_call);
  _ZaroDetermineAndRunTxRxCallback(Node);

  const u64 start = Node->HardwareStats.PacketsTransmitted;
  u64 left = PacketsLeftAtStart(Params);
  bool failed = false;
  while (!ZaroStopRequested(Stop)) {
    u32 count = Smaller(frames_per_call, left);
    if (NalTransmitPackets(handle, NalGetCurrentTxQueue(handle), nullptr, 0, 0, &count) !=
        NAL_SUCCESS) {
      failed = true;
      break;
    }
    CountSent(Node, Params, count);
    const u64 sent = Node->HardwareStats.PacketsTransmitted - start;
    if (left != ZARO_UNLIMITED_PACKETS)
      left = sent < Params->PacketsToSend ? Params->PacketsToSend - sent : 0;
    Pace(Params);
    _ZaroDetermineAndRunTxRxCallback(Node);
    if (SentEnough(sent, Params->PacketsToSend)) break;
  }
  ZaroFreeBuffer(frame);
  if (failed) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                  "_ZaroTransmitSamePacket: Quitting because of transmit failure.\n");
    return ZARO_TRANSMIT_FAILURE;
  }
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroGenericTestCustomBlast(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                        NAL_LINK_SETTINGS* LinkSettings, u8* Destination,
                                        char* PacketFilePath, ZARO_EVENT* Stop) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(ZARO_ENGINE_DEBUG_LOOP, "_ZaroGenericTestTransmit: starting the adapter\n");
  _ZaroStartAdapterForTest(Node, Params, LinkSettings, 0);
  // The builder may raise a frame to its format's minimum and append
  // trailers, so the frame gets a whole packet buffer.
  const u32 packet_size = Params->PacketSize;
  u8* frame = ZaroAllocateBuffer();
  u8* data = packet_size != 0 ? ZaroAllocateBuffer(packet_size) : nullptr;
  if (frame == nullptr || data == nullptr) {
    ZaroFreeBuffer(frame);
    ZaroFreeBuffer(data);
    return 1;
  }

  // A ring holds what it holds: loading stops at the first frame it refuses.
  if (ZaroDataPattern(Params->PacketFormat) != kPatternPacketFile) {
    for (u64 i = 0; i < Params->PacketsToSend; i++) {
      const u16 length = _ZaroBuildTestPacket(Node, Params, Destination, 0, nullptr, frame);
      if (NalLoadPacket(handle, frame, length) != NAL_SUCCESS) break;
    }
  } else {
    const u32 format = ZaroFrameFormat(Params->PacketFormat);
    const u32 header = _ZaroGetFormatHeaderLength(Node, format);
    const u32 most = packet_size > header ? packet_size - header : 0;
    ZARO_PACKET_FILE* file =
        PacketFilePath != nullptr ? _ZaroOpenPacketFile(PacketFilePath) : nullptr;
    for (u64 i = 0; file != nullptr && i < Params->PacketsToSend; i++) {
      const u16 read = _ZaroReadHexBytes(file, data, most);
      u32 size = read + header;
      if (size < kMinimumFrame) size = kMinimumFrame;
      Params->PacketSize = size;
      const u16 length = _ZaroBuildTestPacket(Node, Params, Destination, read, data, frame);
      if (NalLoadPacket(handle, frame, length) != NAL_SUCCESS) break;
    }
    if (file != nullptr) _ZaroClosePacketFile(file);
    Params->PacketSize = packet_size;
  }

  NalDebugPrint(ZARO_ENGINE_DEBUG_LOOP, "Setting All queues for RX and TX in Custom Blast mode\n");
  const u32 queues = NalGetTxQueueCount(handle);
  for (u32 q = 0; q < queues; q++) NalSetCurrentTxQueue(handle, q);
  NalSetCurrentRxQueue(handle, Params->RxQueueNumber);
  NalDebugPrint(ZARO_ENGINE_DEBUG_LOOP, "_ZaroGenericTestTransmit: enabling the transmitter\n");
  NalSetTransmitUnit(handle, TRUE);
  u8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  if (Destination == nullptr) Destination = broadcast;
  Node->TestRunning = ZARO_RUNNING_TRANSMIT;

  NalDebugPrint(ZARO_ENGINE_DEBUG_LOOP, "Custom Packets Blasting Using _ZaroCustomBlastTransmit\n");
  const auto blast = Node->FamilyTests.ZaroFuncCustomBlastTransmit;
  const ZARO_STATUS result =
      blast != nullptr ? blast(Node, Params, Destination, Stop) : NAL_NOT_IMPLEMENTED;
  NalDelayMilliseconds(2);
  ZaroFreeBuffer(frame);
  ZaroFreeBuffer(data);
  return result;
}

ZARO_STATUS _ZaroCustomBlastTransmit(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                     u8* /*Destination*/, ZARO_EVENT* Stop) {
  NalDebugPrint(ZARO_ENGINE_DEBUG_LOOP, "Entering _ZaroCustomBlastTransmit\n");
  NalDebugPrint(ZARO_ENGINE_DEBUG_LOOP,
                "This routine is used when all the packets are preload from a file and \n");
  NalDebugPrint(ZARO_ENGINE_DEBUG_LOOP, "transmitted over again accross multiple Q. \n");
  if (Node == nullptr || Params == nullptr || Stop == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  if (!_ZaroWaitForLink(Node, Stop, 0, Params->IgnoreLinkStatus)) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "_ZaroTransmitSamePacket: Quitting because no link.\n");
    return NAL_NO_LINK;
  }
  _ZaroDetermineAndRunTxRxCallback(Node);
  while (!ZaroStopRequested(Stop)) {
    const u32 queues = NalGetTxQueueCount(handle);
    for (u32 q = 0; q < queues; q++) {
      u32 count = 0;
      if (NalTransmitLoadedPacketsOnQueue(handle, q, &count) != NAL_SUCCESS) break;
      Node->HardwareStats.PacketsTransmitted += count;
      Pace(Params);
    }
  }
  return NAL_SUCCESS;
}

ZARO_STATUS ZaroTransmitAndReceiveSamePacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                             u8* Destination, u16 DataLength, u8* Data,
                                             ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  const auto same_packet = Node->FamilyTests.ZaroFuncTransmitAndReceiveSamePacket;
  if (same_packet == nullptr) return NAL_NOT_IMPLEMENTED;
  return same_packet(Node, Params, Destination, DataLength, Data, Stop);
}

ZARO_STATUS _ZaroGenericTestTransmitAndReceiveSamePacket(ADAPTER_NODE* Node,
                                                         ZARO_TXRX_PARAMETERS* Params,
                                                         NAL_LINK_SETTINGS* /*Reserved*/,
                                                         u8* Destination, u16 DataLength, u8* Data,
                                                         ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  u8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  if (Destination == nullptr) Destination = broadcast;
  Node->TestRunning = ZARO_RUNNING_TXRX;
  return ZaroTransmitAndReceiveSamePacket(Node, Params, Destination, DataLength, Data, Stop);
}
