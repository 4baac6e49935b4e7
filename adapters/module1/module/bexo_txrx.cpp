// The Bexo CB and RFD rings: allocation, set-up on start, free, the free-CB
// count with the reclamation of completed CBs, the command and receive
// units on and off, the transmit and end-of-list CB fillers, and the
// statistics dump area with its refresh.
#include <cstring>

#include "bexo_i.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kDebugRings = 0x200000;
constexpr u32 kDebugStart = 0x800;
constexpr u32 kDefaultCbCount = 64;
constexpr u32 kDefaultRfdCount = 256;
constexpr u32 kDmaAlignment = 4096;
constexpr u32 kRfdSize = 2064;
constexpr u32 kRfdDataSize = 2048;
constexpr u32 kNoBufferDescriptor = 0xFFFFFFFF;
constexpr u32 kDumpBytes = 84;
constexpr u32 kDumpCompleteOffset = 64;
constexpr u32 kDumpComplete = 0xA007;

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

bool Valid(NAL_ADAPTER_HANDLE Handle) {
  return Handle != nullptr && _NalIsHandleValid(Handle) && AdapterOf(Handle)->PrivateData != nullptr;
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

void FreeCbRing(NAL_ADAPTER_HANDLE Handle, u32 Count) {
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  NAL_BEXO_CB_ELEMENT* ring = record->CbRing;
  if (ring == nullptr) return;
  for (u32 i = 0; i < Count; ++i) {
    if (ring[i].Cb != nullptr) NalFreeDeviceDmaMemory(Handle, ring[i].Cb, __FILE__, __LINE__);
    if (ring[i].PacketBuffer != nullptr) NalFreeMemory(ring[i].PacketBuffer, __FILE__, __LINE__);
  }
  NalFreeMemory(ring, __FILE__, __LINE__);
  record->CbRing = record->CbToSend = record->CbToCleanUp = nullptr;
}

u32 CbRingCount(const NAL_BEXO_ADAPTER* Record) {
  if (Record->CbRing == nullptr) return 0;
  u32 count = 1;
  for (const NAL_BEXO_CB_ELEMENT* e = Record->CbRing->Next; e != Record->CbRing; e = e->Next) {
    ++count;
  }
  return count;
}

u32 RfdRingCount(const NAL_BEXO_ADAPTER* Record) {
  if (Record->RfdRing == nullptr) return 0;
  u32 count = 1;
  for (const NAL_BEXO_RFD_ELEMENT* e = Record->RfdRing->Next; e != Record->RfdRing; e = e->Next) {
    ++count;
  }
  return count;
}

void FreeRfdRing(NAL_ADAPTER_HANDLE Handle, u32 Count) {
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  NAL_BEXO_RFD_ELEMENT* ring = record->RfdRing;
  if (ring == nullptr) return;
  for (u32 i = 0; i < Count; ++i) {
    if (ring[i].Rfd != nullptr) NalFreeDeviceDmaMemory(Handle, ring[i].Rfd, __FILE__, __LINE__);
  }
  NalFreeMemory(ring, __FILE__, __LINE__);
  record->RfdRing = record->RxToProcess = nullptr;
}

// Zero the image but keep its link; no buffer descriptors.
void ResetCbImage(u8* Cb) {
  const u32 link = Get<u32>(Cb + NAL_BEXO_CB_LINK);
  std::memset(Cb, 0, NAL_BEXO_CB_SIZE);
  Put<u32>(Cb + NAL_BEXO_CB_LINK, link);
  Put<u32>(Cb + NAL_BEXO_CB_DATA, kNoBufferDescriptor);
}

}  // namespace

// ---- Rings ----

NAL_STATUS _NalBexoAllocateTransmitResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  if (record->CbRing != nullptr) _NalBexoFreeTransmitResources(Handle);
  record->CbToSend = record->CbToCleanUp = nullptr;
  if (Count == 0 || Count == 0xFFFFFFFF) Count = kDefaultCbCount;
  auto* ring = static_cast<NAL_BEXO_CB_ELEMENT*>(
      NalAllocateMemory(Count * sizeof(NAL_BEXO_CB_ELEMENT), __FILE__, __LINE__));
  if (ring == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  record->CbRing = ring;
  NalDebugPrint(kDebugRings, "Allocating %d command block descriptors\n", Count);
  for (u32 i = 0; i < Count; ++i) {
    NAL_BEXO_CB_ELEMENT& e = ring[i];
    e.ByteCount = 0;
    e.Next = &ring[(i + 1) % Count];
    e.Previous = &ring[(i + Count - 1) % Count];
    e.Cb = static_cast<u8*>(NalAllocateDeviceDmaMemory(Handle, NAL_BEXO_CB_SIZE, kDmaAlignment,
                                                       &e.PhysicalAddress, __FILE__, __LINE__));
    e.PacketBuffer = static_cast<u8*>(NalAllocateMemory(NAL_BEXO_CB_SIZE, __FILE__, __LINE__));
    if (e.Cb == nullptr || e.PacketBuffer == nullptr) {
      FreeCbRing(Handle, Count);
      NalDebugPrint(kDebugRings, "CB resource allocation failed.\n");
      return NAL_RESOURCE_ALLOCATION_FAILED;
    }
    NalKernelMemset(e.Cb, 0, NAL_BEXO_CB_SIZE);
  }
  record->CbToSend = record->CbToCleanUp = ring;
  NalDebugPrint(kDebugRings, "CB descriptor ring at physical addr: 0x%08X'%08X\n",
                static_cast<u32>(ring->PhysicalAddress >> 32),
                static_cast<u32>(ring->PhysicalAddress));
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoAllocateReceiveResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  if (record->RfdRing != nullptr) _NalBexoFreeReceiveResources(Handle);
  if (Count == 0 || Count == 0xFFFFFFFF) Count = kDefaultRfdCount;
  auto* ring = static_cast<NAL_BEXO_RFD_ELEMENT*>(
      NalAllocateMemory(Count * sizeof(NAL_BEXO_RFD_ELEMENT), __FILE__, __LINE__));
  if (ring == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  record->RfdRing = ring;
  NalDebugPrint(kDebugRings, "Allocating %d receive resources\n", Count);
  for (u32 i = 0; i < Count; ++i) {
    NAL_BEXO_RFD_ELEMENT& e = ring[i];
    e.Next = &ring[(i + 1) % Count];
    e.Previous = &ring[(i + Count - 1) % Count];
    e.Rfd = static_cast<u8*>(NalAllocateDeviceDmaMemory(Handle, kRfdSize, kDmaAlignment,
                                                        &e.PhysicalAddress, __FILE__, __LINE__));
    if (e.Rfd == nullptr) {
      FreeRfdRing(Handle, Count);
      NalDebugPrint(kDebugRings, "RX resource allocation failed.\n");
      return NAL_RESOURCE_ALLOCATION_FAILED;
    }
    NalKernelMemset(e.Rfd, 0, kRfdSize);
  }
  record->RxToProcess = ring;
  NalDebugPrint(kDebugRings, "RX descriptor ring at physical addr: 0x%08X'%08X\n",
                static_cast<u32>(ring->PhysicalAddress >> 32),
                static_cast<u32>(ring->PhysicalAddress));
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoFreeTransmitResources(NAL_ADAPTER_HANDLE Handle) {
  if (!Valid(Handle)) {
    NalDebugPrint(0x400, "_NalBexoFreeTransmitResources: Handle is not valid\n");
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  // No ring to free.
  if (record->CbRing == nullptr || record->CbRing->Cb == nullptr) {
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  FreeCbRing(Handle, CbRingCount(record));
  NalDebugPrint(kDebugRings, "_NalBexoFreeTransmitResources: freeing virtual memory.\n");
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoFreeReceiveResources(NAL_ADAPTER_HANDLE Handle) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  FreeRfdRing(Handle, RfdRingCount(NalBexoRecord(Handle)));
  return NAL_SUCCESS;
}

void _NalBexoSetupTransmitStructures(NAL_ADAPTER_HANDLE Handle) {
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  NAL_BEXO_CB_ELEMENT* e = record->CbRing;
  if (e == nullptr) return;
  do {
    u8* cb = e->Cb;
    std::memset(cb, 0, NAL_BEXO_CB_SIZE);
    Put<u32>(cb + NAL_BEXO_CB_LINK, static_cast<u32>(e->Next->PhysicalAddress));
    Put<u32>(cb + NAL_BEXO_CB_DATA, kNoBufferDescriptor);
    Put<u16>(cb + 12, 0x8000);
    e->ByteCount = 0;
    e = e->Next;
  } while (e != record->CbRing);
  record->CbToSend = record->CbToCleanUp = record->CbRing;
}

void _NalBexoSetupReceiveStructures(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10000, "Entering _NalBexoSetupReceiveStructures\n");
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  NAL_BEXO_RFD_ELEMENT* e = record->RfdRing;
  if (e == nullptr) return;
  do {
    u8* rfd = e->Rfd;
    std::memset(rfd, 0, kRfdSize);
    Put<u16>(rfd + 2, e->Next == record->RfdRing ? 0x8000 : 0);
    Put<u32>(rfd + 4, static_cast<u32>(e->Next->PhysicalAddress));
    Put<u32>(rfd + 8, kNoBufferDescriptor);
    Put<u16>(rfd + 14, kRfdDataSize);
    e = e->Next;
  } while (e != record->RfdRing);
  record->RxToProcess = record->RfdRing;
}

NAL_STATUS _NalBexoGetTransmitResourceCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32, u32* Count) {
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  *Count = 0;
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  if (record->CbToSend == nullptr || record->CbToCleanUp == nullptr) return NAL_SUCCESS;
  // The newest completed CB stays: the unit is suspended on it.
  NAL_BEXO_CB_ELEMENT* anchor = record->CbToSend;
  while (anchor != record->CbToCleanUp &&
         !(Get<u16>(anchor->Cb + NAL_BEXO_CB_STATUS) & NAL_BEXO_CB_COMPLETE)) {
    anchor = anchor->Previous;
  }
  while (record->CbToCleanUp != anchor) {
    NAL_BEXO_CB_ELEMENT* e = record->CbToCleanUp;
    if (Get<u16>(e->Cb + NAL_BEXO_CB_STATUS) & NAL_BEXO_CB_COMPLETE) {
      record->Statistics.TransmittedBytes += e->ByteCount;
    }
    e->ByteCount = 0;
    ResetCbImage(e->Cb);
    record->CbToCleanUp = e->Next;
  }
  u32 count = 0;
  for (const NAL_BEXO_CB_ELEMENT* e = record->CbToSend; e->Next != record->CbToCleanUp;
       e = e->Next) {
    ++count;
  }
  *Count = count;
  return NAL_SUCCESS;
}

// ---- Units ----

NAL_STATUS _NalBexoFillTransmitCb(NAL_ADAPTER_HANDLE Handle, u8* Cb, const void* Data, u32 Size) {
  if (Data == nullptr && Size != 0) return NAL_INVALID_PARAMETER;
  if (Size > NAL_BEXO_MAX_FRAME) return NAL_PACKET_TOO_LARGE;
  if (Size != 0) std::memcpy(Cb + 16, Data, Size);
  Put<u16>(Cb + NAL_BEXO_CB_COMMAND, NAL_BEXO_CB_TRANSMIT);
  Put<u32>(Cb + NAL_BEXO_CB_DATA, kNoBufferDescriptor);
  Put<u16>(Cb + 12, static_cast<u16>(Size | 0x8000));
  Cb[14] = static_cast<u8>(Size >> 3);
  Cb[15] = 1;
  NalBexoRecord(Handle)->CbToSend->ByteCount = Size;
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoFillEndOfListCb(NAL_ADAPTER_HANDLE, u8* Cb, const void*, u32) {
  Put<u16>(Cb + NAL_BEXO_CB_COMMAND, NAL_BEXO_CB_END_OF_LIST | NAL_BEXO_CB_NOP);
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoSetTransmitUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (!Valid(Handle)) return NAL_SUCCESS;
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  if (Enable) {
    if (record->CommandUnitRunning || Enable != TRUE) return NAL_SUCCESS;
    if (!record->AdapterStarted) {
      NalDebugPrint(kDebugStart, "_NalBexoSetTransmitUnit: WARNING!!! AdapterStarted is FALSE!\n");
    }
    NalDebugPrint(kDebugStart, "Enabling the command unit!\n");
    return _NalBexoIssueFirstCb(Handle);
  }
  NalDebugPrint(kDebugStart, "Disabling the command unit!\n");
  const NAL_STATUS status = _NalBexoExecuteCb(Handle, nullptr, 0, _NalBexoFillEndOfListCb);
  record->CommandUnitRunning = FALSE;
  return status;
}

NAL_STATUS _NalBexoSetReceiveUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  if (Enable && !record->ReceiveUnitRunning) {
    if (record->RfdRing == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
    NalDebugPrint(kDebugStart, "Enabling the receive unit\n");
    const NAL_STATUS status = _NalBexoIssueScbCommand(
        Handle, NAL_BEXO_RU_START, static_cast<u32>(record->RfdRing->PhysicalAddress));
    NalDelayMilliseconds(10);
    const u8 ru = ScbStatus(Handle) & NAL_BEXO_RU_STATUS_MASK;
    if (ru != NAL_BEXO_RU_READY) {
      NalDebugPrint(kDebugStart, "RU did not start RuStatus = %02X\n", ru);
      return NAL_ADAPTER_START_REQUIRED;
    }
    record->ReceiveUnitRunning = TRUE;
    return status;
  }
  if (!Enable && record->ReceiveUnitRunning) {
    NalDebugPrint(kDebugStart, "Stopping the receive unit\n");
    _NalBexoIssueScbCommand(Handle, NAL_BEXO_RU_ABORT, 0);
    NalDelayMilliseconds(10);
    if ((ScbStatus(Handle) & NAL_BEXO_RU_STATUS_MASK) == NAL_BEXO_RU_READY) {
      NalDebugPrint(kDebugStart, "RU did not stop\n");
      return NAL_ADAPTER_START_REQUIRED;
    }
    record->ReceiveUnitRunning = FALSE;
    return NAL_SUCCESS;
  }
  return NAL_INVALID_ADAPTER_HANDLE;
}

// ---- Statistics area ----

NAL_STATUS _NalBexoSetupStatisticsMemory(NAL_ADAPTER_HANDLE Handle) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  if (record->StatisticsArea != nullptr) return NAL_SUCCESS;
  u64 physical = 0;
  auto* area = static_cast<u8*>(NalAllocateDeviceDmaMemory(
      Handle, NAL_BEXO_STATISTICS_BLOCK_SIZE, 4, &physical, __FILE__, __LINE__));
  NalDebugPrint(0x200200, "Allocated stats memory at 0x%08x'%08x\n",
                static_cast<u32>(physical >> 32), static_cast<u32>(physical));
  if (area == nullptr || physical == 0 || (physical >> 32) != 0) {
    NalDebugPrint(0x200,
                  "Stats memory either out of range for adapter or failed to allocate\n");
    if (area != nullptr) NalFreeDeviceDmaMemory(Handle, area, __FILE__, __LINE__);
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  record->StatisticsArea = area;
  record->StatisticsAreaPhysical = physical;
  NalDebugPrint(0x200, "Issuing CSR command giving HW stats memory address\n");
  _NalBexoIssueScbCommand(Handle, NAL_BEXO_CU_DUMP_ADDRESS, static_cast<u32>(physical));
  return NAL_SUCCESS;
}

void _NalBexoFreeStatisticsMemory(NAL_ADAPTER_HANDLE Handle) {
  if (!Valid(Handle)) return;
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  NalDebugPrint(kDebugRings, "Freeing statistics memory\n");
  if (record->StatisticsArea != nullptr) {
    NalFreeDeviceDmaMemory(Handle, record->StatisticsArea, __FILE__, __LINE__);
  }
  record->StatisticsArea = nullptr;
  record->StatisticsAreaPhysical = 0;
}

// Dump and reset into the area and add the counters to the accumulators;
// without an area no dump is issued (the device would write to nowhere).
NAL_STATUS _NalBexoRefreshStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer) {
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  if (!record->AdapterStarted) return NAL_ADAPTER_START_REQUIRED;
  if (record->StatisticsArea == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  _NalBexoIssueScbCommand(Handle, NAL_BEXO_CU_DUMP_RESET, 0);
  NalDelayMilliseconds(20);
  u8* area = record->StatisticsArea;
  if (Get<u32>(area + kDumpCompleteOffset) == kDumpComplete) {
    if (Buffer != nullptr) std::memcpy(Buffer, area, kDumpBytes);
    Put<u32>(area + kDumpCompleteOffset, 0);
    for (u32 i = 0; i < 16; ++i) record->Statistics.Counters[i] += Get<u32>(area + 4 * i);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoUpdatePacketCounters(NAL_ADAPTER_HANDLE Handle, BOOLEAN, BOOLEAN) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  _NalBexoRefreshStatistics(Handle, nullptr);
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoClearAdapterStatistics(NAL_ADAPTER_HANDLE Handle) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NalUpdatePacketCounters(Handle, TRUE, TRUE);
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  std::memset(&record->Statistics, 0, sizeof(record->Statistics));
  if (record->StatisticsArea != nullptr) std::memset(record->StatisticsArea, 0, kDumpBytes);
  return NAL_SUCCESS;
}

void _NalBexoInstallTxRxOperations(NAL_ADAPTER_INTERFACE& Ops) {
  Ops.AllocateTransmitResources = _NalBexoAllocateTransmitResources;
  Ops.AllocateReceiveResources = _NalBexoAllocateReceiveResources;
  Ops.FreeTransmitResources = _NalBexoFreeTransmitResources;
  Ops.FreeReceiveResources = _NalBexoFreeReceiveResources;
  Ops.SetTransmitUnit = _NalBexoSetTransmitUnit;
  Ops.SetReceiveUnit = _NalBexoSetReceiveUnit;
  Ops.GetTransmitResourceCountOnQueue = _NalBexoGetTransmitResourceCountOnQueue;
  Ops.UpdatePacketCounters = _NalBexoUpdatePacketCounters;
  Ops.ClearAdapterStatistics = _NalBexoClearAdapterStatistics;
}
