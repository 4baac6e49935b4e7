// Dovra transmit and receive paths and the resource counting: descriptors
// are built and decoded in local copies and moved to and from the rings as
// whole 16-byte copies.
#include "dovra_txrx.h"

#include <cstring>

#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalrxstatus.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kPathMask = 0x20;
constexpr NAL_DEBUG_MASK kCountMask = 0x8;
constexpr NAL_DEBUG_MASK kStreamsortMask = 0x100020;

// Statistics block counters this path keeps.
constexpr u32 kCounterCrcErrors = 0;
constexpr u32 kCounterRxPackets = 58;
constexpr u32 kCounterTxPackets = 61;
constexpr u32 kCounterRxBytes = 62;
constexpr u32 kCounterTxBytes = 63;
constexpr u32 kCounterRxBytesCopy = 79;
constexpr u32 kCounterTotalRx = 80;
constexpr u32 kCounterTotalTx = 81;

constexpr u32 kOffloadTso = 0x2000;
constexpr u32 kOffloadFcoeCrc = 1u << 23;
constexpr u32 kOffloadStreamsort = 1u << 25;
constexpr u32 kContextTso = 0x10;
constexpr u32 kFetchBlock = 16;  // descriptors the transmit count walk copies at once

NAL_DOVRA_PRIVATE_DATA* DataOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalDovraGetPrivateData(Handle);
}

u8* Slot(void* Ring, u32 Index) {
  return static_cast<u8*>(Ring) + Index * NAL_DOVRA_DESCRIPTOR_SIZE;
}

NalDovraDescriptor Fetch(NAL_ADAPTER_HANDLE Handle, void* Ring, u32 Index) {
  return _NalDovraFetchDescriptor(Handle, Ring, Index);
}

void Store(NAL_ADAPTER_HANDLE Handle, void* Ring, u32 Index, const NalDovraDescriptor& d) {
  _NalDovraStoreDescriptor(Handle, Ring, Index, d);
}

u32 Next(u32 Index, u32 Count) {
  return Index + 1 >= Count ? 0 : Index + 1;
}

void ReleaseBuffer(NAL_ADAPTER_STRUCTURE* Adapter, DOVRA_TX_QUEUE* Tx, u32 Index, u32 Queue) {
  if (Tx->BufferIndexTable == nullptr || Tx->BufferIndexTable[Index] == NAL_DOVRA_BUFFER_NONE) {
    return;
  }
  _NalReleaseTransmitBuffer(Adapter, &Tx->BufferIndexTable[Index], Queue);
}

u32 ReadHeadWriteBack(const DOVRA_TX_QUEUE* Tx) {
  u32 head = 0;
  if (Tx->HeadWriteBackVirtualAddress != nullptr) {
    NalKernelToUserMemcpy(&head, Tx->HeadWriteBackVirtualAddress, sizeof(head));
  }
  return head;
}

}  // namespace

u32 _NalDovraBufferSize() {
  const u32 largest = NalGetMaximumContiguousAllocationSize();
  return largest < 16384 ? largest : 16384;
}

DOVRA_TX_QUEUE* _NalDovraTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  if (data == nullptr || data->TxQueues == nullptr || Queue >= data->TxQueueCount) return nullptr;
  DOVRA_TX_QUEUE* tx = &data->TxQueues[Queue];
  return tx->RingVirtualAddress != nullptr ? tx : nullptr;
}

DOVRA_RX_QUEUE* _NalDovraRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  if (data == nullptr || data->RxQueues == nullptr || Queue >= data->RxQueueCount) return nullptr;
  DOVRA_RX_QUEUE* rx = &data->RxQueues[Queue];
  return rx->RingVirtualAddress != nullptr ? rx : nullptr;
}

// ---- Transmit ----

NAL_STATUS _NalDovraTransmitDataAndDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                     u8* Buffer, u32 Size, u32* /*Unused*/,
                                                     u8* DescriptorBytes) {
  if (DescriptorBytes == nullptr) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  DOVRA_TX_QUEUE* tx = _NalDovraTxQueue(Handle, Queue);
  if (tx == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;

  NalDovraDescriptor d;
  std::memcpy(&d, DescriptorBytes, sizeof(d));
  const u32 kind = d.Word[2] & NAL_DOVRA_TX_KIND_MASK;
  const bool context = kind == NAL_DOVRA_TX_KIND_CONTEXT;
  const bool carries = !context && Buffer != nullptr;
  // A frame larger than a pool buffer would be copied past its end: refused
  // before anything is queued.
  const NAL_TRANSMIT_BUFFER_POOL& pool = adapter->TransmitBufferPool;
  if (carries && pool.Count != 0 && Size > pool.BufferSize) return NAL_INVALID_PARAMETER;

  u32 free = 0;
  if (Buffer != nullptr) {
    _NalGenericGetTransmitResourceCountOnQueue(Handle, Queue, &free);
  } else {
    _NalDovraGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
  }
  tx->FreeCount = free;
  if (free < 3 || (free == 3 && !(d.Word[2] & NAL_DOVRA_TX_EOP))) {
    return NAL_RESOURCE_NOT_AVAILABLE;
  }

  const u32 t = tx->NextToUse;
  if (carries) {
    const u32 index = _NalAcquireTransmitBuffer(adapter, Queue);
    if (index == NAL_TRANSMIT_BUFFER_NONE) return NAL_RESOURCE_NOT_AVAILABLE;
    tx->BufferIndexTable[t] = index;
    const NAL_TRANSMIT_BUFFER_ENTRY& entry = pool.Entries[index];
    NalUserToKernelMemcpy(entry.VirtualAddress, Buffer, Size);
    d.SetAddress(entry.PhysicalAddress);
    if (kind == NAL_DOVRA_TX_KIND_DATA) {
      d.Word[2] = (d.Word[2] & 0xFFFF0000) | (Size & 0xFFFF);
      const u32 mode = adapter->OffloadMode.Current;
      const bool tso = (mode & kOffloadTso) && (adapter->TransmitContext.Flags & kContextTso);
      const bool fcoe = (mode & kOffloadFcoeCrc) && adapter->TransmitContext.FcoeLength == 0;
      // DovraA of revision 0 takes no payload length in its data descriptors.
      if (!tso && !fcoe && !_NalDovraHasInvertedRings(Handle)) {
        d.Word[3] = (d.Word[3] & 0x3FFF) | Size << 14;
      }
      d.Word[3] &= ~0xFu;
    } else {
      d.Word[2] |= Size & 0xFFFF;
      d.Word[3] &= ~0xFFu;
    }
  }
  NalDebugPrint(kPathMask, "Transmitting with: Tx Desc: Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n",
                d.Word[1], d.Word[0], d.Word[3], d.Word[2]);
  Store(Handle, tx->RingVirtualAddress, t, d);
  tx->NextToUse = Next(t, tx->DescriptorCount);
  NalDovraWrite(Handle, tx->TailOffset, tx->NextToUse);
  if (adapter->IsVirtualFunction) {
    NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
    data->Statistics[kCounterTxBytes] += Size;
    data->Statistics[kCounterTxPackets] += 1;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraTransmitData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32 Size,
                                 u32* Flags) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  DOVRA_TX_QUEUE* tx = _NalDovraTxQueue(Handle, Queue);
  if (tx == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  const bool eop = Flags == nullptr || (*Flags & 0x1);
  NalDovraDescriptor data = {};
  if (tx->DescriptorType == 1) {
    data.Word[2] = NAL_DOVRA_TX_ADVANCED_COMMAND | (eop ? NAL_DOVRA_TX_EOP : 0);
    if (adapter->OffloadMode.Current != 0 && adapter->TransmitContext.Flags != 0) {
      NalDovraDescriptor context = {};
      adapter->TransmitContext.Changed = 0;
      BOOLEAN needed = FALSE;
      const NAL_STATUS status = _NalDovraSetupOffloadDescriptors(
          Handle, Queue, reinterpret_cast<u8*>(&data), reinterpret_cast<u8*>(&context), &needed);
      if (status == NAL_SUCCESS && needed) {
        NalTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr,
                                            reinterpret_cast<u8*>(&context));
      }
    }
  } else {
    data.Word[2] = NAL_DOVRA_TX_LEGACY_COMMAND | (eop ? NAL_DOVRA_TX_EOP : 0);
    if (Flags != nullptr && (*Flags & 0x4)) {
      data.Word[2] |= NAL_DOVRA_TX_LEGACY_VLAN;
      data.Word[3] |= *Flags & 0xFFFF0000;
    }
  }
  // Through the public operation, so that a replacing variant applies.
  return NalTransmitDataAndDescriptorOnQueue(Handle, Queue, Buffer, Size, Flags,
                                             reinterpret_cast<u8*>(&data));
}

NAL_STATUS _NalDovraWaitForTransmitDone(NAL_ADAPTER_HANDLE Handle, DOVRA_TX_QUEUE* Tx,
                                        u32 WaitLimit, u32 Queue) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (Tx == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  const u32 awaited = Tx->NextToUse == 0 ? Tx->DescriptorCount - 1 : Tx->NextToUse - 1;
  const u32 tail = NalDovraRead(Handle, Tx->TailOffset);
  const bool head_write_back = adapter->TxResourceMethod == NAL_RESOURCE_METHOD_HEAD_WRITEBACK;
  for (u32 i = 0; i < WaitLimit; i++) {
    const bool done = head_write_back ? ReadHeadWriteBack(Tx) == tail
                                      : (Fetch(Handle, Tx->RingVirtualAddress, awaited).Word[3] & 0x1);
    if (done) {
      ReleaseBuffer(adapter, Tx, awaited, Queue);
      return NAL_SUCCESS;
    }
    NalDelayMicroseconds(1);
  }
  return NAL_TRANSMIT_TIMEOUT;
}

NAL_STATUS _NalDovraTransmitDataAndConfirm(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                           u32 Size, u32 WaitLimit, u32* Flags) {
  const NAL_STATUS status = _NalDovraTransmitData(Handle, Queue, Buffer, Size, Flags);
  if (status != NAL_SUCCESS) return status;
  return _NalDovraWaitForTransmitDone(Handle, _NalDovraTxQueue(Handle, Queue), WaitLimit, Queue);
}

NAL_STATUS _NalDovraTransmitDescriptorAndConfirm(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                                 u32 Size, u32 WaitLimit, u32 /*Unused*/,
                                                 u32* Descriptor) {
  const NAL_STATUS status = _NalDovraTransmitDataAndDescriptorOnQueue(
      Handle, Queue, Buffer, Size, nullptr, reinterpret_cast<u8*>(Descriptor));
  if (status != NAL_SUCCESS) return status;
  return _NalDovraWaitForTransmitDone(Handle, _NalDovraTxQueue(Handle, Queue), WaitLimit, Queue);
}

NAL_STATUS _NalDovraTransmitDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                              u8* Descriptor) {
  return NalTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr, Descriptor);
}

// ---- Receive ----

u32 _NalDovraReceiveFlags(NAL_MAC_TYPE Mac, BOOLEAN VirtualFunction, u32 Type,
                          const NalDovraDescriptor& d) {
  const u8* bytes = reinterpret_cast<const u8*>(&d);
  const bool legacy = Type == 0;
  const u32 status = legacy ? bytes[12] : d.Word[2];
  if (!(status & 0x2)) return 0;
  const u32 errors = legacy ? bytes[13] : d.Word[2] >> 24;
  // Error bit k of the descriptor and the flag it sets.
  static constexpr u32 kErrorFlags[8] = {0x2, 0x100, 0, 0x200, 0x400, 0x800, 0x20, 0x40};
  u32 flags = 0x1;
  for (u32 k = 0; k < 8; k++) {
    if (errors & (1u << k)) flags |= kErrorFlags[k];
  }
  if (legacy) {
    if (status & 0x8) flags |= d.Word[3] & 0xFFFF0000;
  } else if (!VirtualFunction && Mac >= NAL_DOVRAB && Mac < NAL_DOVRA_VF &&
             (d.Word[0] & 0x8000)) {
    flags |= ((d.Word[0] >> 4) & 0x7) << 20;
  }
  return flags;
}

NAL_STATUS _NalDovraReceiveDataAndDescriptor(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                             u32* Size, u32* Flags, u8* DescriptorOut) {
  NalDebugPrint(kPathMask, "In NalReceiveDataAndDescriptorOnQueue function (RX Queue = %X)\n",
                Queue);
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  DOVRA_RX_QUEUE* rx = _NalDovraRxQueue(Handle, Queue);
  if (rx == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  const u32 i = rx->NextToClean;
  NalDovraDescriptor d = Fetch(Handle, rx->RingVirtualAddress, i);
  const u8* bytes = reinterpret_cast<const u8*>(&d);
  const bool legacy = rx->DescriptorType == 0;
  const bool done = legacy ? (bytes[12] & 0x1) : (d.Word[2] & 0x1);
  if (done) {
    _NalAcquireReceiveStatus(
        static_cast<u8*>(rx->RingVirtualAddress) + u64{i} * NAL_DOVRA_DESCRIPTOR_SIZE, legacy);
    d = Fetch(Handle, rx->RingVirtualAddress, i);
  }
  const u32 length = legacy ? (bytes[8] | bytes[9] << 8) : (d.Word[3] & 0xFFFF);
  if (!done) {
    NalDebugPrint(kPathMask, "NalDovraReceiveDataAndDescriptor: Resource not available.  Queue = %X\n",
                  Queue);
    NalDebugPrint(kPathMask, "Descriptor Physical:  %08X'%08X\n",
                  static_cast<u32>(rx->RingPhysicalAddress >> 32),
                  static_cast<u32>(rx->RingPhysicalAddress));
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  if (Flags != nullptr) {
    *Flags = _NalDovraReceiveFlags(adapter->MacType, adapter->IsVirtualFunction,
                                   rx->DescriptorType, d);
    if (legacy && (bytes[12] & 0x8)) {
      NalDebugPrint(kPathMask, "Vlan packet is identified.  VLAN Tag = 0x%04X\n",
                    d.Word[3] >> 16);
    }
    if (!legacy && (*Flags & 0x1)) {
      NAL_STATUS ipsec = NAL_FEATURE_NOT_ENABLED_IN_HW;
      ipsec = _NalDovraGetRxIpSecStatus(Handle, Queue, bytes, Flags);
      if (ipsec == NAL_FEATURE_NOT_ENABLED_IN_HW) {
        _NalDovraGetRxMacshieldStatus(Handle, Queue, bytes, Flags);
      }
      _NalDovraGetRxRssStatus(Handle, Queue, bytes, Flags);
    }
  }
  if (!legacy && (adapter->OffloadMode.Current & kOffloadStreamsort) && !(d.Word[2] & 0x4)) {
    NalDebugPrint(kStreamsortMask, "RxDescriptor: \n");
    NalDebugPrint(kStreamsortMask, "LowPart: %08X, %08X\n", d.Word[1], d.Word[0]);
    NalDebugPrint(kStreamsortMask, "HighPart: %08X, %08X\n", d.Word[3], d.Word[2]);
    NalDebugPrint(kStreamsortMask, "StatusError = %08X\n", d.Word[2]);
  }
  if (Buffer != nullptr && Size != nullptr && *Size != 0) {
    u32 n = *Size < length ? *Size : length;
    const u32 room = _NalDovraBufferSize();
    if (n > room) n = room;
    *Size = n;
    NalKernelToUserMemcpy(Buffer, rx->BufferVirtualAddresses[i], n);
    NalDebugPrint(kPathMask, "%d) Length of packet = %d\n", i, n);
    NalDebugPrint(kPathMask, "%d) Buffer Address: %08X'%08X\n", i,
                  static_cast<u32>(rx->BufferPhysicalAddresses[i] >> 32),
                  static_cast<u32>(rx->BufferPhysicalAddresses[i]));
    NalDebugPrint(kPathMask, "%d) Raw Fields: %08X'%08X\n", i, d.Word[3], d.Word[2]);
  }
  if (DescriptorOut != nullptr) std::memcpy(DescriptorOut, &d, sizeof(d));
  _NalDovraReturnRxDescriptor(Handle, Queue, i);
  if (adapter->IsVirtualFunction) {
    NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
    data->Statistics[kCounterRxBytes] += length;
    data->Statistics[kCounterRxBytesCopy] = data->Statistics[kCounterRxBytes];
    data->Statistics[kCounterRxPackets] += 1;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraReceiveData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32* Size,
                                u32* Flags) {
  return NalReceiveDataAndDescriptorOnQueue(Handle, Queue, Buffer, Size, Flags, nullptr);
}

void _NalDovraReturnRxDescriptor(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32 Index) {
  DOVRA_RX_QUEUE* rx = _NalDovraRxQueue(Handle, Queue);
  if (rx == nullptr || Index >= rx->DescriptorCount) return;
  NalDovraDescriptor d = Fetch(Handle, rx->RingVirtualAddress, Index);
  if (rx->Shadow != nullptr) std::memcpy(Slot(rx->Shadow, Index), &d, sizeof(d));
  d.Word[2] = 0;
  d.Word[3] = 0;
  if (rx->DescriptorType == 1) {
    const u64 address = rx->BufferPhysicalAddresses[Index];
    d.SetAddress(address);
    d.Word[2] = static_cast<u32>(address);
    d.Word[3] = static_cast<u32>(address >> 32);
  }
  Store(Handle, rx->RingVirtualAddress, Index, d);
  NalDovraWrite(Handle, rx->TailOffset, Index);
  rx->NextToClean = Next(Index, rx->DescriptorCount);
}

// ---- Resource counting ----

NAL_STATUS _NalDovraGetTransmitDescriptorCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                      u32* Count) {
  NalDebugPrint(kPathMask, "In _NalDovraGetTransmitDescriptorCountOnQueue function (TX Queue = %X)\n",
                Queue);
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  DOVRA_TX_QUEUE* tx = _NalDovraTxQueue(Handle, Queue);
  if (tx == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  const u32 count = tx->DescriptorCount;
  const NAL_RESOURCE_CALCULATION_METHOD method = adapter->TxResourceMethod;
  NAL_STATUS status = NAL_SUCCESS;
  u32 n = 0;
  if (method == NAL_RESOURCE_METHOD_DEFAULT || method == NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK) {
    NalDebugPrint(kCountMask, "Using Writeback for TX resource count\n");
    // The walk reads the ring a block of slots at a time (one copy each).
    const bool inverted = _NalDovraHasInvertedRings(Handle);
    NalDovraDescriptor block[kFetchBlock];
    u32 fetched = 0, used = 0;
    u32 i = tx->NextToUse;
    do {
      if (used == fetched) {
        fetched = count - i < kFetchBlock ? count - i : kFetchBlock;
        NalKernelToUserMemcpy(block, Slot(tx->RingVirtualAddress, i),
                              fetched * NAL_DOVRA_DESCRIPTOR_SIZE);
        used = 0;
      }
      NalDovraDescriptor& d = block[used++];
      if (inverted) _NalDovraDovraARev0NormalForm(d);
      // Done (word 3 bit 0, so not empty): a data slot gives its buffer
      // back. Not done: only an empty or context slot counts as free.
      const bool context = ((d.Word[2] >> 20) & 0xF) == 2;
      if (d.Word[3] & 0x1) {
        if (!context) ReleaseBuffer(adapter, tx, i, Queue);
      } else if (!context && (d.Word[0] | d.Word[1] | d.Word[2] | d.Word[3]) != 0) {
        NalDebugPrint(kPathMask,
                      "Desc index %d not clean,                                             TX "
                      "resources available: %d, 0x%08x'0x%08x 0x%08x'0x%08x\n",
                      i, n, d.Word[3], d.Word[2], d.Word[1], d.Word[0]);
        break;
      }
      n++;
      i = Next(i, count);
    } while (i != tx->NextToUse);
    if (n > 0) n--;
  } else {
    u32 head = 0;
    bool valid = true;
    if (method == NAL_RESOURCE_METHOD_HEAD_WRITEBACK) {
      NalDebugPrint(kCountMask, "Using Head-Writeback to calculate TX resource count\n");
      head = ReadHeadWriteBack(tx);
      if (head >= count) {
        NalDebugPrint(kPathMask,
                      "Invalid value read from head writeback: Head = 0x%X, Descriptor count = "
                      "0x%X\n",
                      head, count);
        status = NAL_HEAD_WRITEBACK_FAILED;
        valid = false;
      }
    } else {
      NalDebugPrint(kCountMask, "Using Head/Tail position for TX resource count\n");
      head = NalDovraRead(Handle, tx->HeadOffset);
    }
    const u32 tail = valid ? NalDovraRead(Handle, tx->TailOffset) : 0;
    if (valid && (head >= count || tail >= count)) {
      // Positions outside the ring name no slot of it (the buffer table
      // would be indexed past its end).
      status = NAL_HARDWARE_FAILURE;
      valid = false;
    }
    if (valid) {
      n = _NalReleaseTransmitBuffersBehindHead(adapter, tx->BufferIndexTable, head, tail, count,
                                               Queue);
    }
  }
  tx->FreeCount = n;
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  NalDebugPrint(kPathMask, "%d TX resources available\n", n);
  *Count = n;
  return status;
}

NAL_STATUS _NalDovraGetReceiveResourceCount(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Count) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  DOVRA_RX_QUEUE* rx = _NalDovraRxQueue(Handle, Queue);
  if (rx == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  const u32 count = rx->DescriptorCount;
  u32 n = 0;
  if (adapter->RxResourceMethod == NAL_RESOURCE_METHOD_HEAD_TAIL) {
    // The hardware owns head to tail - 1; the tail's own slot is withheld,
    // so the completed ones run from tail + 1 to head - 1.
    const u32 head = NalDovraRead(Handle, rx->HeadOffset);
    const u32 tail = NalDovraRead(Handle, rx->TailOffset);
    if (head < count && tail < count) n = (head + 2 * count - tail - 1) % count;
  } else {
    u32 i = rx->NextToClean;
    while (n < count) {
      const NalDovraDescriptor d = Fetch(Handle, rx->RingVirtualAddress, i);
      const u32 done = rx->DescriptorType == 0 ? reinterpret_cast<const u8*>(&d)[12] : d.Word[2];
      if (!(done & 0x1)) break;
      n++;
      i = Next(i, count);
    }
  }
  rx->ReadyCount = n;
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  *Count = n;
  return NAL_SUCCESS;
}

// ---- Counters ----

NAL_STATUS _NalDovraUpdatePacketCounters(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmit,
                                         BOOLEAN Receive) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  if (Transmit == TRUE) data->Statistics[kCounterTotalTx] += NalDovraRead(Handle, NAL_DOVRA_TPT);
  if (Receive == TRUE) data->Statistics[kCounterTotalRx] += NalDovraRead(Handle, NAL_DOVRA_TPR);
  return NAL_SUCCESS;
}

u32 _NalDovraGetHwStatFailures(NAL_ADAPTER_HANDLE Handle) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  data->Statistics[kCounterCrcErrors] += NalDovraRead(Handle, NAL_DOVRA_CRCERRS);
  return static_cast<u32>(data->Statistics[kCounterCrcErrors]);
}
