// The Bexo data path over the CB and RFD rings: transmit (with and without
// the confirmation), receive with the return of the RFD and the receive
// unit's recovery, the ready-RFD count, preloaded packets, ring sizes and
// head records, and the statistics copy-out.
#include <cstring>

#include "bexo_i.h"
#include "nalapi.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kDebugData = 0x20;
constexpr u32 kRfdDataSize = 2048;
constexpr u32 kRfdData = 16;
constexpr u32 kRfdCommand = 2;
constexpr u32 kRfdCount = 12;
constexpr u32 kRfdBufferSize = 14;
constexpr u16 kRfdComplete = 0x8000;
constexpr u16 kRfdEndOfList = 0x8000;
constexpr u16 kCountEof = 0x8000;
constexpr u16 kCountFilled = 0x4000;
constexpr u16 kCountMask = 0x3FFF;
constexpr u32 kNoBufferDescriptor = 0xFFFFFFFF;

bool Valid(NAL_ADAPTER_HANDLE Handle) {
  return Handle != nullptr && _NalIsHandleValid(Handle) &&
         _NalHandleToStructurePtr(Handle)->PrivateData != nullptr;
}

template <class T>
void Put(u8* At, T Value) {
  std::memcpy(At, &Value, sizeof(Value));
}
template <class T>
T Get(const u8* At) {
  T value{};
  std::memcpy(&value, At, sizeof(value));
  return value;
}

u8 ScbStatus(NAL_ADAPTER_HANDLE Handle) {
  u8 value = 0;
  NalReadMacRegister8(Handle, NAL_BEXO_SCB_STATUS, &value);
  return value;
}

}  // namespace

// ---- Transmit ----

NAL_STATUS _NalBexoTransmitDataOnQueue(NAL_ADAPTER_HANDLE Handle, u32, u8* Data, u32 Size, u32*) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (!NalBexoRecord(Handle)->CommandUnitRunning) {
    NalDebugPrint(kDebugData, "_NalBexoTransmitData: NAL_ADAPTER_START_REQUIRED!!!\n");
    return NAL_ADAPTER_START_REQUIRED;
  }
  return _NalBexoExecuteCb(Handle, Data, Size, _NalBexoFillTransmitCb);
}

NAL_STATUS _NalBexoTransmitData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data, u32 Size,
                                u32 Polls, u32* Options) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  if (!record->CommandUnitRunning) {
    NalDebugPrint(kDebugData, "_NalBexoTransmitData: NAL_ADAPTER_START_REQUIRED!!!\n");
    return NAL_ADAPTER_START_REQUIRED;
  }
  const NAL_STATUS status = _NalBexoTransmitDataOnQueue(Handle, Queue, Data, Size, Options);
  if (status != NAL_SUCCESS) return status;
  const NAL_BEXO_CB_ELEMENT* sent = record->CbToSend->Previous;
  for (u32 i = 0; i < Polls; i++) {
    if (Get<u16>(sent->Cb + NAL_BEXO_CB_STATUS) & NAL_BEXO_CB_COMPLETE) return NAL_SUCCESS;
    NalDelayMicroseconds(1);
  }
  return NAL_TRANSMIT_TIMEOUT;
}

// ---- Receive ----

namespace {

// The RFD at RxToProcess back to the receive unit: empty, with the end of
// the list moved onto it from the one before.
void ReturnRfdToRfa(NAL_BEXO_ADAPTER* Record) {
  NAL_BEXO_RFD_ELEMENT* e = Record->RxToProcess;
  u8* rfd = e->Rfd;
  Put<u16>(rfd + NAL_BEXO_CB_STATUS, 0);
  Put<u16>(rfd + kRfdCommand, kRfdEndOfList);
  Put<u32>(rfd + 8, kNoBufferDescriptor);
  Put<u16>(rfd + kRfdCount, 0);
  Put<u16>(rfd + kRfdBufferSize, kRfdDataSize);
  Put<u16>(e->Previous->Rfd + kRfdCommand, 0);
}

}  // namespace

// A receive unit that ran out of RFDs starts again at RxToProcess.
void _NalBexoCheckReceiveUnit(NAL_ADAPTER_HANDLE Handle) {
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  if (record->RxToProcess == nullptr) return;
  if ((ScbStatus(Handle) & NAL_BEXO_RU_STATUS_MASK) != NAL_BEXO_RU_NO_RESOURCES) return;
  NalDebugPrint(kDebugData, "RNR at Rx pointers: RxToProcess=%p\n",
                static_cast<void*>(record->RxToProcess));
  _NalBexoIssueScbCommand(Handle, NAL_BEXO_RU_START,
                          static_cast<u32>(record->RxToProcess->PhysicalAddress));
}

NAL_STATUS _NalBexoReceiveDataOnQueue(NAL_ADAPTER_HANDLE Handle, u32, u8* Buffer, u32* Size,
                                      u32* EndOfPacket) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  if (record->RxToProcess == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  const u8* rfd = record->RxToProcess->Rfd;
  if (!(Get<u16>(rfd + NAL_BEXO_CB_STATUS) & kRfdComplete)) {
    _NalBexoCheckReceiveUnit(Handle);
    return NAL_NO_RECEIVE_PENDING;
  }
  const u16 count = Get<u16>(rfd + kRfdCount);
  const NAL_STATUS status =
      (count & kCountEof) && (count & kCountFilled) ? NAL_SUCCESS : NAL_HARDWARE_FAILURE;
  if (EndOfPacket != nullptr) *EndOfPacket = (count & kCountEof) ? 1 : 0;
  // The device's 14-bit count may pass the RFD's data: the copy stops there.
  u32 bytes = count & kCountMask;
  if (bytes > kRfdDataSize) bytes = kRfdDataSize;
  if (Buffer != nullptr && Size != nullptr && *Size != 0) {
    if (*Size > bytes) *Size = bytes;
    std::memcpy(Buffer, rfd + kRfdData, *Size);
  }
  record->Statistics.ReceivedBytes += bytes;
  ReturnRfdToRfa(record);
  _NalBexoCheckReceiveUnit(Handle);
  record->RxToProcess = record->RxToProcess->Next;
  return status;
}

NAL_STATUS _NalBexoGetReceiveResourceCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32, u32* Count) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  *Count = 0;
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  const NAL_BEXO_RFD_ELEMENT* first = record->RxToProcess;
  if (first == nullptr) return NAL_SUCCESS;
  const NAL_BEXO_RFD_ELEMENT* e = first;
  do {
    if (!(Get<u16>(e->Rfd + NAL_BEXO_CB_STATUS) & kRfdComplete)) {
      if (e == first) _NalBexoCheckReceiveUnit(Handle);
      break;
    }
    ++*Count;
    e = e->Next;
  } while (e != first);
  return NAL_SUCCESS;
}

// ---- Preloaded packets ----

NAL_STATUS _NalBexoLoadPackets(NAL_ADAPTER_HANDLE Handle, u32, u8* Packets, u32 TotalSize,
                               u32 PacketSize, u32* Count) {
  if (!Valid(Handle) || Count == nullptr) return NAL_INVALID_PARAMETER;
  if (PacketSize > _NalHandleToStructurePtr(Handle)->MaximumPacketSize ||
      PacketSize > NAL_BEXO_CB_SIZE) {
    return NAL_INVALID_PARAMETER;
  }
  u32 free = 0;
  NalGetTransmitResourceCount(Handle, &free);
  if (*Count > free) *Count = free;
  NAL_BEXO_CB_ELEMENT* e = NalBexoRecord(Handle)->CbToSend;
  if (e == nullptr) {
    *Count = 0;
    return NAL_SUCCESS;
  }
  if (Packets == nullptr || PacketSize == 0 || TotalSize < PacketSize) {
    *Count = 0;
    return NAL_INVALID_PARAMETER;
  }
  // A packet that would pass the end of the caller's buffer starts again at
  // its beginning.
  u32 offset = 0;
  for (u32 i = 0; i < *Count; i++, e = e->Next) {
    if (offset + PacketSize > TotalSize) offset = 0;
    std::memcpy(e->PacketBuffer, Packets + offset, PacketSize);
    e->PacketSize = PacketSize;
    offset += PacketSize;
    if (offset >= TotalSize) offset = 0;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoTransmitPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets,
                                   u32 TotalSize, u32 PacketSize, u32* Count) {
  if (!Valid(Handle) || Count == nullptr) return NAL_INVALID_PARAMETER;
  if (Packets != nullptr) {
    const NAL_STATUS status = NalLoadPackets(Handle, Queue, Packets, TotalSize, PacketSize, Count);
    if (status != NAL_SUCCESS) return status;
    NalDebugPrint(kDebugData, "Packet Count from NalLoadPackets = %d\n", *Count);
  } else {
    u32 free = 0;
    NalGetTransmitResourceCount(Handle, &free);
    if (*Count > free) *Count = free;
    NalDebugPrint(kDebugData, "Packet Count = %d\n", *Count);
  }
  // The elements loaded, from CbToSend on: each transmit moves CbToSend, so
  // the element list is taken first.
  NAL_BEXO_CB_ELEMENT* e = NalBexoRecord(Handle)->CbToSend;
  NAL_STATUS status = NAL_SUCCESS;
  for (u32 i = 0; i < *Count && e != nullptr; i++) {
    NAL_BEXO_CB_ELEMENT* next = e->Next;
    status = NalTransmitData(Handle, e->PacketBuffer, e->PacketSize, nullptr);
    e = next;
  }
  return status;
}

// ---- Rings ----

NAL_STATUS _NalBexoGetTransmitRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_BEXO_CB_ELEMENT* head = NalBexoRecord(Handle)->CbRing;
  if (head == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  u32 n = 1;
  for (const NAL_BEXO_CB_ELEMENT* e = head->Next; e != head; e = e->Next) n++;
  *Count = n;
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoGetReceiveRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_BEXO_RFD_ELEMENT* head = NalBexoRecord(Handle)->RfdRing;
  if (head == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  u32 n = 1;
  for (const NAL_BEXO_RFD_ELEMENT* e = head->Next; e != head; e = e->Next) n++;
  *Count = n;
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoGetTransmitQueueStructure(NAL_ADAPTER_HANDLE Handle, u8* Buffer) {
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  const NAL_BEXO_CB_ELEMENT* head = NalBexoRecord(Handle)->CbRing;
  if (head == nullptr) return NAL_ADAPTER_START_REQUIRED;
  std::memcpy(Buffer, head, sizeof(NAL_BEXO_CB_ELEMENT));
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoGetReceiveQueueStructure(NAL_ADAPTER_HANDLE Handle, u8* Buffer) {
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  const NAL_BEXO_RFD_ELEMENT* head = NalBexoRecord(Handle)->RfdRing;
  if (head == nullptr) return NAL_ADAPTER_START_REQUIRED;
  std::memcpy(Buffer, head, sizeof(NAL_BEXO_RFD_ELEMENT));
  return NAL_SUCCESS;
}

void _NalBexoDumpTransmitRing(NAL_ADAPTER_HANDLE Handle) {
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  NalDebugPrint(kDebugData, "Tx pointers: CbToSend=%p, CbToCleanUp=%p\n",
                static_cast<void*>(record->CbToSend), static_cast<void*>(record->CbToCleanUp));
  const NAL_BEXO_CB_ELEMENT* e = record->CbRing;
  for (int i = 0; e != nullptr; i++) {
    NalDebugPrint(kDebugData, "Tx-%02i) Stat=%04x Cmd=%04x Link=%08x Cur=%p Next=%p, Phys=%08x\n",
                  i, Get<u16>(e->Cb), Get<u16>(e->Cb + 2), Get<u32>(e->Cb + 4),
                  static_cast<const void*>(e), static_cast<const void*>(e->Next),
                  static_cast<u32>(e->PhysicalAddress));
    e = e->Next;
    if (e == record->CbRing) return;
  }
  NalDebugPrint(kDebugData, "Current = NULL\n");
}

void _NalBexoDumpReceiveRing(NAL_ADAPTER_HANDLE Handle) {
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  if (record->RxToProcess == nullptr) {
    NalDebugPrint(kDebugData, "Rx pointer is NULL\n");
    return;
  }
  NalDebugPrint(kDebugData, "Rx pointers: RxToProcess=%p\n",
                static_cast<void*>(record->RxToProcess));
  const NAL_BEXO_RFD_ELEMENT* e = record->RfdRing;
  for (int i = 0; e != nullptr; i++) {
    NalDebugPrint(kDebugData, "Rx-%02i) Stat=%04x Cmd=%04x Link=%08x Cur=%p Next=%p, Phys=%08x\n",
                  i, Get<u16>(e->Rfd), Get<u16>(e->Rfd + 2), Get<u32>(e->Rfd + 4),
                  static_cast<const void*>(e), static_cast<const void*>(e->Next),
                  static_cast<u32>(e->PhysicalAddress));
    e = e->Next;
    if (e == record->RfdRing) return;
  }
  NalDebugPrint(kDebugData, "Current = NULL\n");
}

// ---- Statistics ----

NAL_STATUS _NalBexoGetAdapterStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 BufferSize) {
  if (!Valid(Handle)) return NAL_SUCCESS;
  // The counters are accumulated first, whatever the buffer.
  const NAL_STATUS status = _NalBexoRefreshStatistics(Handle, nullptr);
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  if (BufferSize < NAL_BEXO_STATISTICS_BLOCK_SIZE) return NAL_NOT_ENOUGH_SPACE;
  std::memcpy(Buffer, &NalBexoRecord(Handle)->Statistics, NAL_BEXO_STATISTICS_BLOCK_SIZE);
  return status;
}

u32 _NalBexoGetHwStatFailures(NAL_ADAPTER_HANDLE Handle) {
  if (!Valid(Handle)) return 0;
  _NalBexoUpdatePacketCounters(Handle, TRUE, TRUE);
  const NAL_BEXO_STATISTICS& s = NalBexoRecord(Handle)->Statistics;
  return static_cast<u32>(s.Counters[10]) + static_cast<u32>(s.Counters[11]);
}

void _NalBexoInstallDataOperations(NAL_ADAPTER_INTERFACE& Ops) {
  Ops.TransmitDataOnQueue = _NalBexoTransmitDataOnQueue;
  Ops.TransmitDataOnQueueAndConfirm = _NalBexoTransmitData;
  Ops.ReceiveDataOnQueue = _NalBexoReceiveDataOnQueue;
  Ops.GetReceiveResourceCountOnQueue = _NalBexoGetReceiveResourceCountOnQueue;
  Ops.LoadPackets = _NalBexoLoadPackets;
  Ops.TransmitPackets = _NalBexoTransmitPackets;
  Ops.GetTransmitDescriptorRingSize = _NalBexoGetTransmitRingSize;
  Ops.GetReceiveDescriptorRingSize = _NalBexoGetReceiveRingSize;
  // The queue-structure copies are the queue-info slots; their per-queue
  // variants stay empty.
  Ops.GetTransmitQueueInfo = _NalBexoGetTransmitQueueStructure;
  Ops.GetReceiveQueueInfo = _NalBexoGetReceiveQueueStructure;
  Ops.GetAdapterStatistics = _NalBexoGetAdapterStatistics;
  Ops.GetHwStatFailures = _NalBexoGetHwStatFailures;
}
