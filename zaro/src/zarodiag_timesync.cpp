// A small IEEE 1588 exchange between two time-stamping adapters: the master
// sends Sync and Follow_Up and answers Delay_Req; the slave measures T1 to
// T4, adjusts its clock and, from a buffer of offsets, its clock increment.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarodiag.h"
#include "zarofeatures.h"
#include "zaropacket.h"

namespace {

constexpr u32 kDebugCsv = 0x1000000;
constexpr u32 kFrameSize = ZARO_PACKET_BUFFER_SIZE;
constexpr u32 kTimestampReads = 6;
constexpr u32 kEventSendTries = 11;
constexpr u32 kPtpHeaderSize = sizeof(ZARO_PTP_HEADER);
constexpr u32 kRunningTxRx = 7;

// The caller sets the flag from another thread.
bool Stopped(ZARO_EVENT* Stop) {
  return Stop != nullptr && ZaroStopRequested(Stop);
}

void RearmTargetTime(ADAPTER_NODE* Node, ZARO_TIMESYNC_PARAMETERS* Params) {
  if (Params->SdpEnabled == 1) NalSetTimesyncTargetTime(Node->AdapterHandle);
}

u32 High(u64 Value) {
  return static_cast<u32>(Value >> 32);
}

u32 Low(u64 Value) {
  return static_cast<u32>(Value);
}

// A received PTP message: its header in host order and the receive
// sequence id the adapter latched.
struct PtpMessage {
  ZARO_PTP_HEADER Header;
  u16 RxSequenceId;
};

// Reads the receive time stamp and the PTP header of a frame that passed
// verification; FALSE when the frame carries no PTP header.
bool ReadPtpMessage(ADAPTER_NODE* Node, ZARO_TIMESYNC_PARAMETERS* Params, const u8* Frame, u32 Size,
                    PtpMessage* Message) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  u16 sequence = 0;
  const ZARO_STATUS sequence_status = NalGetTimesyncRxSequenceId(handle, &sequence);
  NalGetTimesyncRxTimestamp(handle, &Params->RxTimestamp);
  u32 code = 0;
  u32 offset = _ZaroGetPtpHeaderOffset(Frame, &code);
  if (offset >= kFrameSize) offset = 0;
  if (code != ZARO_HEADER_PTP && code != ZARO_HEADER_VLAN_PTP) return false;
  if (offset + kPtpHeaderSize > Size) return false;
  memcpy(&Message->Header, Frame + offset, kPtpHeaderSize);
  _ZaroSwapPtpHeader(reinterpret_cast<u8*>(&Message->Header));
  Message->RxSequenceId =
      sequence_status == NAL_NOT_IMPLEMENTED ? Message->Header.SequenceId : sequence;
  return true;
}

// The 8-byte time stamp a Follow_Up or Delay_Resp carries as its payload.
u64 ReadPayloadTimestamp(const u8* Frame, u32 Size) {
  u64 signature = 0;
  const u32 offset = _ZaroGetPacketHeaderSignature(Frame, Size, &signature);
  u64 value = 0;
  if (offset + sizeof(value) <= Size) memcpy(&value, Frame + offset, sizeof(value));
  return value;
}

// Sends an event message (Sync or Delay_Req) until its transmit time stamp
// is read; TRUE when one was.
bool SendEventMessage(ADAPTER_NODE* Node, ZARO_TIMESYNC_PARAMETERS* Params, u8 Type,
                      ZARO_STATUS* Status) {
  for (u32 i = 0; i < kEventSendTries; i++) {
    RearmTargetTime(Node, Params);
    if (Type == ZARO_PTP_SYNC) Params->SequenceId++;
    Params->TxTimestamp = 0;
    *Status = _ZaroSendTimesyncPacket(Node, Params, Type, Params->SequenceId, 0);
    if (Params->TxTimestamp != 0) return true;
  }
  return false;
}

}  // namespace

ZARO_STATUS _ZaroSendTimesyncPacket(ADAPTER_NODE* Node, ZARO_TIMESYNC_PARAMETERS* Params,
                                    u8 MessageType, u16 SequenceId, u64 Timestamp) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalCheckTimesyncTxTimestamp(handle);
  _ZaroClearPacketHeaders(Node);
  _ZaroAddPacketHeader(Node, ZARO_HEADER_TCP);
  _ZaroAddPacketHeader(Node, ZARO_HEADER_IPV4);
  _ZaroAddPtpHeader(Node, MessageType, SequenceId);
  _ZaroAddPacketHeader(Node, ZARO_HEADER_ETHERNET);
  u8* frame = static_cast<u8*>(NalAllocateMemory(kFrameSize, __FILE__, __LINE__));
  if (frame == nullptr) return ZARO_OUT_OF_RESOURCES;
  // The time stamp is the frame's data: the caller-data pattern carries it.
  ZARO_TXRX_PARAMETERS frame_params = Params->TxRx;
  frame_params.PacketFormat =
      ZaroMakePacketFormat(ZaroFrameFormat(frame_params.PacketFormat), ZARO_PATTERN_CALLER_DATA);
  const u16 length = _ZaroBuildPacket(Node, &frame_params, reinterpret_cast<u8*>(&Timestamp),
                                      sizeof(Timestamp), frame);
  _ZaroSelectTestQueue(Node, &Params->TxRx, 1);
  u32 options = ZARO_TX_OPTION_DEFAULT;
  const ZARO_STATUS status = _ZaroSendOnePacket(Node, &Params->TxRx, NalGetCurrentTxQueue(handle),
                                                frame, length, &options);
  NalFreeMemory(frame, __FILE__, __LINE__);
  for (u32 i = 0; i < kTimestampReads; i++) {
    if (NalGetTimesyncTxTimestamp(handle, &Params->TxTimestamp) != NAL_TIMESTAMP_NOT_FOUND) break;
    NalDelayMicroseconds(100);
  }
  return status;
}

ZARO_STATUS _ZaroGenericTestTimesyncMasterMode(ADAPTER_NODE* Node, ZARO_TIMESYNC_PARAMETERS* Params,
                                               ZARO_EVENT* Stop) {
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Entering _ZaroGenericTestTimesyncMasterMode\n");
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                "This routine performs timesync in master mode.  This means\n");
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                "that we transmit sync and follow_up packets at a specified\n");
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "interval.  We also respond to delay request packets\n");
  if (Node == nullptr || Params == nullptr) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Invalid adapter node so test cannot be run\n");
    return 1;
  }
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const u64 interval = NalConvertTimeValueUnit(Params->ClockPeriod, Params->SyncInterval);
  _ZaroDetermineAndRunTxRxCallback(Node);
  RearmTargetTime(Node, Params);
  Node->TestRunning = kRunningTxRx;
  u8* buffer = static_cast<u8*>(NalAllocateMemory(kFrameSize, __FILE__, __LINE__));
  if (buffer == nullptr) return ZARO_OUT_OF_RESOURCES;
  _ZaroDetermineAndRunTxRxCallback(Node);
  RearmTargetTime(Node, Params);
  Node->TestRunning = kRunningTxRx;
  _ZaroWaitForLink(Node, Stop, 0, Params->TxRx.IgnoreLinkStatus);
  ZARO_STATUS status = NAL_SUCCESS;
  u64 last_sync = 0;
  while (!Stopped(Stop)) {
    _ZaroDetermineAndRunTxRxCallback(Node);
    RearmTargetTime(Node, Params);
    memset(buffer, 0, kFrameSize);
    u32 size = kFrameSize;
    u32 rx_status = 0;
    u8 descriptor[32] = {};
    status = NalReceiveDataAndDescriptor(handle, buffer, &size, &rx_status, descriptor);
    PtpMessage message{};
    if (status == NAL_SUCCESS &&
        _ZaroVerifyReceivedPacket(Node, &Params->TxRx, buffer, size, nullptr, 0) &&
        ReadPtpMessage(Node, Params, buffer, size, &message) &&
        message.Header.MessageType == ZARO_PTP_DELAY_REQ &&
        message.Header.SequenceId == message.RxSequenceId) {
      Params->DelayReqReceived++;
      if (Params->RxTimestamp != 0) {
        // The response echoes the request's sequence id: with the master's
        // own id, a Sync sent meanwhile would pair this answer with the
        // slave's next Delay_Req.
        status = _ZaroSendTimesyncPacket(Node, Params, ZARO_PTP_DELAY_RESP,
                                         message.Header.SequenceId, Params->RxTimestamp);
        Params->DelayRespSent++;
      }
    }
    NalGetTimesyncClock(handle, &Params->CurrentClock);
    if (Params->CurrentClock - last_sync > interval) {
      if (SendEventMessage(Node, Params, ZARO_PTP_SYNC, &status)) Params->SyncSent++;
      if (Params->TxTimestamp != 0) {
        status = _ZaroSendTimesyncPacket(Node, Params, ZARO_PTP_FOLLOW_UP, Params->SequenceId,
                                         Params->TxTimestamp);
        Params->FollowUpSent++;
      }
      NalGetTimesyncClock(handle, &last_sync);
    }
  }
  NalFreeMemory(buffer, __FILE__, __LINE__);
  return status;
}

ZARO_STATUS _ZaroGenericTestTimesyncSlaveMode(ADAPTER_NODE* Node, ZARO_TIMESYNC_PARAMETERS* Params,
                                              ZARO_EVENT* Stop) {
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Entering _ZaroGenericTestTimesyncSlaveMode\n");
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                "This routine performs timesync in slave mode.  This means\n");
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                "that we transmit delay request packets periodically, and \n");
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "respond to sync events.\n");
  if (Node == nullptr || Params == nullptr) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Invalid adapter node so test cannot be run\n");
    return 1;
  }
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(kDebugCsv,
                "Timesync, T1 Hi, T1 Lo, T2 Hi, T2 Lo, T3 Hi, T3 Lo, T4 Hi, T4 Lo, Delay\n");
  NalDebugPrint(kDebugCsv, "Adjustment Buffer, Hi Time, Lo Time, Hi Adj, Lo Adj\n");
  if (Params->AdjustmentBufferSize == 0) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Adjustment buffer size is 0 so test cannot be run\n");
    return 1;
  }
  _ZaroDetermineAndRunTxRxCallback(Node);
  Node->TestRunning = kRunningTxRx;
  // Each run allocates its own adjustment buffer of the size it is given;
  // the buffer then stays with the record and is the caller's to free.
  const u64 adjustment_bytes =
      u64{Params->AdjustmentBufferSize} * sizeof(ZARO_TIMESYNC_ADJUSTMENT);
  Params->AdjustmentBuffer = nullptr;
  Params->AdjustmentCount = 0;
  if (adjustment_bytes <= UINT32_MAX) {
    Params->AdjustmentBuffer = static_cast<ZARO_TIMESYNC_ADJUSTMENT*>(
        NalAllocateMemory(static_cast<u32>(adjustment_bytes), __FILE__, __LINE__));
  }
  u8* buffer = static_cast<u8*>(NalAllocateMemory(kFrameSize, __FILE__, __LINE__));
  if (buffer == nullptr || Params->AdjustmentBuffer == nullptr) {
    NalFreeMemory(buffer, __FILE__, __LINE__);
    return ZARO_OUT_OF_RESOURCES;
  }
  _ZaroWaitForLink(Node, Stop, 0, Params->TxRx.IgnoreLinkStatus);
  ZARO_STATUS status = NAL_SUCCESS;
  while (!Stopped(Stop)) {
    _ZaroDetermineAndRunTxRxCallback(Node);
    RearmTargetTime(Node, Params);
    u32 size = kFrameSize;
    status = NalReceiveData(handle, buffer, &size, nullptr);
    PtpMessage message{};
    if (status == NAL_SUCCESS &&
        _ZaroVerifyReceivedPacket(Node, &Params->TxRx, buffer, size, nullptr, 0) &&
        ReadPtpMessage(Node, Params, buffer, size, &message)) {
      const ZARO_PTP_HEADER& header = message.Header;
      if (header.MessageType == ZARO_PTP_SYNC && header.SequenceId == message.RxSequenceId) {
        Params->T1 = 0;
        Params->T2 = 0;
        Params->SequenceId = header.SequenceId;
        Params->SyncReceived++;
        Params->T2 = Params->RxTimestamp;
      } else if (header.MessageType == ZARO_PTP_FOLLOW_UP &&
                 header.SequenceId == Params->SequenceId) {
        Params->T1 = ReadPayloadTimestamp(buffer, size);
        Params->FollowUpReceived++;
        Params->T4 = 0;
        if (SendEventMessage(Node, Params, ZARO_PTP_DELAY_REQ, &status)) {
          Params->T3 = Params->TxTimestamp;
          Params->DelayReqSent++;
        }
      } else if (header.MessageType == ZARO_PTP_DELAY_RESP &&
                 header.SequenceId == Params->SequenceId &&
                 header.SequenceId == message.RxSequenceId) {
        Params->T4 = ReadPayloadTimestamp(buffer, size);
        Params->DelayRespReceived++;
        if (Params->T1 != 0 && Params->T2 != 0 && Params->T3 != 0 && Params->T4 != 0) {
          // T1 and T4 come from the wire: the differences are taken
          // modulo 2^64, as the clock counters wrap, so no value overflows.
          const u64 forward = Params->T4 - Params->T1;
          const u64 back = Params->T3 - Params->T2;
          Params->MeanPathDelay = static_cast<s64>(forward - back) / 2;
          NalGetTimesyncClock(handle, &Params->CurrentClock);
          const s64 offset =
              static_cast<s64>(Params->T1 - Params->T2 + static_cast<u64>(Params->MeanPathDelay));
          if (Params->NoClockAdjust != 1) {
            NalAdjustTimesyncClock(handle, Low(static_cast<u64>(offset)),
                                   static_cast<s32>(High(static_cast<u64>(offset))));
          }
          if (Params->AdjustmentCount < Params->AdjustmentBufferSize) {
            Params->AdjustmentBuffer[Params->AdjustmentCount].Offset = offset;
            Params->AdjustmentBuffer[Params->AdjustmentCount].T1 = Params->T1;
            Params->AdjustmentCount++;
          }
          NalDebugPrint(kDebugCsv, "Timesync, %d,%u,%d,%u,%d,%u,%d,%u,%d\n", High(Params->T1),
                        Low(Params->T1), High(Params->T2), Low(Params->T2), High(Params->T3),
                        Low(Params->T3), High(Params->T4), Low(Params->T4),
                        Low(static_cast<u64>(Params->MeanPathDelay)));
        }
      }
    }
    if (Params->AdjustmentCount >= Params->AdjustmentBufferSize) {
      RearmTargetTime(Node, Params);
      const u64 threshold = NalConvertTimeValueUnit(Params->ClockPeriod, NAL_TIME_VALUE{64, 3, 0});
      const u32 count = Params->AdjustmentCount;
      u64 total = 0;  // modulo 2^64, like the offsets it adds
      for (u32 i = 0; i < count; i++) total += static_cast<u64>(Params->AdjustmentBuffer[i].Offset);
      const s64 sum = static_cast<s64>(total);
      const u64 span = Params->AdjustmentBuffer[count - 1].T1 - Params->AdjustmentBuffer[0].T1;
      // NOLINTNEXTLINE(clang-analyzer-core.DivideZero): count >= the buffer size, refused when 0
      const s64 average = sum / static_cast<s64>(count);
      const u64 rate = span / count;
      const u64 magnitude = average < 0 ? 0 - static_cast<u64>(average) : static_cast<u64>(average);
      if (magnitude < threshold && Params->NoClockAdjust == 0) {
        NalSetTimesyncIncrement(handle, rate, static_cast<u64>(average));
      }
      NalDebugPrint(kDebugCsv, "Adjustment Buffer, %d,%u,%d,%u\n", High(span), Low(span),
                    High(static_cast<u64>(sum)), Low(static_cast<u64>(sum)));
      Params->AdjustmentCount = 0;
    }
  }
  NalFreeMemory(buffer, __FILE__, __LINE__);
  return status;
}
