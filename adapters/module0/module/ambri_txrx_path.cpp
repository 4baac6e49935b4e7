// Ambri transmit and receive paths and the resource counting: descriptors
// are built and decoded in local copies and moved to and from the rings as
// whole 16-byte copies.
#include <cstring>

#include "ambri_txrx.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalrxstatus.h"
#include "nalos.h"
#include "nalqueues.h"

namespace {

constexpr NAL_DEBUG_MASK kPathMask = 0x20;

// Descriptor copy kinds.
constexpr u32 kCopySetup = 0;
constexpr u32 kCopyReceive = 1;
constexpr u32 kCopyContext = 1;
constexpr u32 kCopyData = 2;

constexpr u32 kKindMask = 0x20F00000;
constexpr u32 kKindContext = 0x20000000;
constexpr u32 kKindAdvancedContext = 0x20200000;
constexpr u32 kKindExtendedData = 0x20100000;
constexpr u32 kKindAdvancedData = 0x20300000;
constexpr u32 kEndOfPacket = 0x01000000;

// A descriptor as four little-endian dwords (this platform's order).
struct Descriptor {
  u32 Dword[4];
  u64 Address() const { return u64{Dword[1]} << 32 | Dword[0]; }
  void SetAddress(u64 Address) {
    Dword[0] = static_cast<u32>(Address);
    Dword[1] = static_cast<u32>(Address >> 32);
  }
};
static_assert(sizeof(Descriptor) == NAL_AMBRI_DESCRIPTOR_SIZE);

NAL_AMBRI_PRIVATE_DATA* DataOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalAmbriGetPrivateData(Handle);
}

u8* Slot(void* Ring, u32 Index) {
  return static_cast<u8*>(Ring) + Index * NAL_AMBRI_DESCRIPTOR_SIZE;
}

Descriptor Fetch(void* Ring, u32 Index, u32 Kind) {
  Descriptor d;
  std::memcpy(&d, _NalFetchDescriptor(Slot(Ring, Index), &d, Kind, FALSE), sizeof(d));
  return d;
}

void Store(void* Ring, u32 Index, const Descriptor& d, u32 Kind) {
  _NalWriteBackDescriptor(Slot(Ring, Index), &d, Kind, FALSE);
}

u32 Next(u32 Index, u32 Count) {
  return Index + 1 >= Count ? 0 : Index + 1;
}

// The status bits a transmit descriptor's dword 3 loses before it is given
// to the hardware: the low 4 bits on MAC 31 and 52 and above, else 8.
u32 StatusClearMask(NAL_MAC_TYPE Mac) {
  return (Mac == NAL_AMBRIL || Mac >= 52) ? 0xFu : 0xFFu;
}

bool IsContextKind(u32 Kind) {
  return Kind == kKindContext || Kind == kKindAdvancedContext;
}

AMBRI_TX_CONTROL* TxOf(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (data->TxControls == nullptr || Queue >= data->TxQueueCount) return nullptr;
  AMBRI_TX_CONTROL* tx = &data->TxControls[Queue];
  return tx->RingVirtualAddress != nullptr ? tx : nullptr;
}

AMBRI_RX_CONTROL* RxOf(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (data->RxControls == nullptr || Queue >= data->RxQueueCount) return nullptr;
  AMBRI_RX_CONTROL* rx = &data->RxControls[Queue];
  return rx->RingVirtualAddress != nullptr ? rx : nullptr;
}

void ReleaseBuffer(NAL_ADAPTER_STRUCTURE* Adapter, AMBRI_TX_CONTROL* Tx, u32 Index, u32 Queue) {
  if (Tx->BufferIndexTable == nullptr || Tx->BufferIndexTable[Index] == NAL_AMBRI_BUFFER_NONE) {
    return;
  }
  _NalReleaseTransmitBuffer(Adapter, &Tx->BufferIndexTable[Index], Queue);
}

}  // namespace

// ---- Transmit ----

NAL_STATUS _NalAmbriTransmitDataAndDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                     u8* Buffer, u32 Size, u32* /*Options*/,
                                                     u8* DescriptorBytes) {
  NalDebugPrint(kPathMask, "In NalTransmitDataAndDescriptorOnQueue function\n");
  if (!_NalIsHandleValid(Handle) || DescriptorBytes == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  AMBRI_TX_CONTROL* tx = TxOf(Handle, Queue);
  if (tx == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;

  Descriptor d;
  std::memcpy(&d, DescriptorBytes, sizeof(d));
  const u32 kind = d.Dword[2] & kKindMask;
  const bool context = IsContextKind(kind);
  const bool typed = kind == kKindExtendedData || kind == kKindAdvancedData;

  u32 free = 0;
  if (Buffer == nullptr) {
    NalGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
  } else {
    _NalGenericGetTransmitResourceCountOnQueue(Handle, Queue, &free);
  }
  tx->ResourcesAvailable = free;
  if (free < 3 || (free == 3 && !(d.Dword[2] & kEndOfPacket))) return NAL_RESOURCE_NOT_AVAILABLE;

  const u32 t = tx->NextAvailDesc;
  if (!context && Buffer != nullptr) {
    // A frame larger than a pool buffer would be copied past its end.
    if (Size > adapter->TransmitBufferPool.BufferSize) return NAL_INVALID_PARAMETER;
    const u32 index = _NalAcquireTransmitBuffer(adapter, Queue);
    if (index == NAL_TRANSMIT_BUFFER_NONE) return NAL_RESOURCE_NOT_AVAILABLE;
    tx->BufferIndexTable[t] = index;
    const NAL_TRANSMIT_BUFFER_ENTRY& entry = adapter->TransmitBufferPool.Entries[index];
    NalDebugPrint(kPathMask, "Copying buffer - transmit flags = NULL\n");
    NalUserToKernelMemcpy(entry.VirtualAddress, Buffer, Size);
    d.SetAddress(entry.PhysicalAddress);
    d.Dword[2] |= Size & 0xFFFF;
    if (typed && NalAmbriIsServerMac(adapter->MacType) &&
        !((adapter->OffloadMode.Current & 0x2000) && (adapter->TransmitContext.Flags & 0x10))) {
      d.Dword[3] = (d.Dword[3] & 0x3FFF) | Size << 14;
    }
    d.Dword[3] &= ~StatusClearMask(adapter->MacType);
  }
  NalDebugPrint(kPathMask, "Transmitting with: Tx Desc: Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n",
                d.Dword[1], d.Dword[0], d.Dword[3], d.Dword[2]);
  Store(tx->RingVirtualAddress, t, d, context ? kCopyContext : kCopyData);
  tx->NextAvailDesc = Next(t, tx->DescriptorCount);
  NalDebugPrint(kPathMask, "Tailoffset = 0x%08X and NextAvailDesc = %08X\n", tx->TailOffset,
                tx->NextAvailDesc);
  NalAmbriWriteRegister(Handle, tx->TailOffset, tx->NextAvailDesc);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriTransmitData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32 Size,
                                 u32* Options) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  AMBRI_TX_CONTROL* tx = TxOf(Handle, Queue);
  if (tx == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  const bool eop = Options == nullptr || (*Options & 0x1);
  Descriptor data = {};
  if (tx->DescriptorType == 1) {
    data.Dword[2] = 0x2A000000 | (eop ? kEndOfPacket : 0) |
                    (NalAmbriIsServerMac(adapter->MacType) ? 0x300000 : 0x100000);
    Descriptor context = {};
    BOOLEAN needed = FALSE;
    const NAL_STATUS status = _NalAmbriBuildOffloadDescriptors(
        Handle, Queue, reinterpret_cast<u8*>(&data), reinterpret_cast<u8*>(&context), &needed);
    if (status != NAL_SUCCESS) return status;
    if (needed) {
      const NAL_STATUS sent =
          _NalAmbriTransmitDescriptorOnQueue(Handle, Queue, reinterpret_cast<u8*>(&context));
      if (sent != NAL_SUCCESS) return sent;
    }
  } else {
    data.Dword[2] = 0x0A000000 | (eop ? kEndOfPacket : 0);
    if (Options != nullptr && (*Options & 0x4)) {
      data.Dword[2] |= 0x40000000;
      data.Dword[3] |= *Options & 0xFFFF0000;
    }
  }
  return _NalAmbriTransmitDataAndDescriptorOnQueue(Handle, Queue, Buffer, Size, Options,
                                                   reinterpret_cast<u8*>(&data));
}

NAL_STATUS _NalAmbriWaitForTransmitCompletion(NAL_ADAPTER_HANDLE Handle,
                                              AMBRI_TX_CONTROL* TxControl, u32 WaitLimit,
                                              u32 Queue) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const NAL_RESOURCE_CALCULATION_METHOD method = adapter->TxResourceMethod;
  const u32 d =
      TxControl->NextAvailDesc == 0 ? TxControl->DescriptorCount - 1 : TxControl->NextAvailDesc - 1;
  const u32 tail = NalAmbriReadRegister(Handle, TxControl->TailOffset);
  for (u32 i = 0; i < WaitLimit; i++) {
    bool done = false;
    if (method != NAL_RESOURCE_METHOD_HEAD_WRITEBACK) {
      done = Fetch(TxControl->RingVirtualAddress, d, kCopyData).Dword[3] & 0x1;
    } else if (TxControl->HeadWriteBackVirtualAddress != nullptr) {
      u32 head = 0;
      NalKernelToUserMemcpy(&head, TxControl->HeadWriteBackVirtualAddress, sizeof(head));
      done = head == tail;
    }
    if (done) {
      ReleaseBuffer(adapter, TxControl, d, Queue);
      return NAL_SUCCESS;
    }
    NalDelayMicroseconds(1);
  }
  return NAL_TRANSMIT_TIMEOUT;
}

NAL_STATUS _NalAmbriTransmitDataAndConfirm(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                           u32 Size, u32 Timeout, u32* Options) {
  const NAL_STATUS status = _NalAmbriTransmitData(Handle, Queue, Buffer, Size, Options);
  if (status != NAL_SUCCESS) return status;
  return _NalAmbriWaitForTransmitCompletion(Handle, TxOf(Handle, Queue), Timeout, Queue);
}

NAL_STATUS _NalAmbriTransmitDataOnQueueAndConfirmEx(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                    u8* Buffer, u32 Size, u32 Timeout,
                                                    u32 /*TransmitOption*/, u32* Descriptor) {
  const NAL_STATUS status = _NalAmbriTransmitDataAndDescriptorOnQueue(
      Handle, Queue, Buffer, Size, nullptr, reinterpret_cast<u8*>(Descriptor));
  if (status != NAL_SUCCESS) return status;
  return _NalAmbriWaitForTransmitCompletion(Handle, TxOf(Handle, Queue), Timeout, Queue);
}

NAL_STATUS _NalAmbriTransmitDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                              u8* Descriptor) {
  return _NalAmbriTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr, Descriptor);
}

NAL_STATUS _NalAmbriLoadPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets, u32 TotalSize,
                                u32 PacketSize, u32* Count) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  AMBRI_TX_CONTROL* tx = TxOf(Handle, Queue);
  if (tx == nullptr || Packets == nullptr || Count == nullptr || PacketSize == 0) {
    return NAL_INVALID_PARAMETER;
  }
  u32 packets = TotalSize / PacketSize;
  u32 free = 0;
  NalGetTransmitResourceCountOnQueue(Handle, Queue, &free);
  if (packets == 0) return NAL_INVALID_PARAMETER;
  if (free == 0) return NAL_RESOURCE_NOT_AVAILABLE;
  u32* buffers = static_cast<u32*>(NalAllocateMemory(packets * sizeof(u32), __FILE__, __LINE__));
  if (buffers == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  if (*Count == 0xFFFFFFFF) {
    *Count = tx->DescriptorCount;
  } else if (*Count > free) {
    *Count = free;
  }
  const NAL_TRANSMIT_BUFFER_POOL& pool = adapter->TransmitBufferPool;
  for (u32 i = 0; i < packets; i++) {
    buffers[i] = _NalAcquireTransmitBuffer(adapter, Queue);
    if (buffers[i] == NAL_TRANSMIT_BUFFER_NONE) {
      if (i == 0) {
        NalDebugPrint(kPathMask,
                      "Not enough buffers (%d) to transmit any of the requested packets (%d)\n", i,
                      packets);
        NalFreeMemory(buffers, __FILE__, __LINE__);
        return NAL_RESOURCE_NOT_AVAILABLE;
      }
      NalDebugPrint(kPathMask,
                    "Not enough buffers (%d) to transmit all packets (%d).Only pakets that have "
                    "assigned buffer will be transmitted\n",
                    i, packets);
      packets = i;
      break;
    }
    const u32 room = pool.BufferSize;
    NalUserToKernelMemcpy(pool.Entries[buffers[i]].VirtualAddress, Packets + u64{i} * PacketSize,
                          PacketSize < room ? PacketSize : room);
  }
  Descriptor d = {};
  d.Dword[2] =
      (PacketSize & 0xFFFF) | (tx->DescriptorType == 1 ? 0x2B000000 | 0x300000 : 0x0B000000);
  d.Dword[3] = 1;  // done: the hardware does not own it until it is sent
  u32 descriptor = 0, packet = 0;
  bool reuse = false;
  for (u32 n = 0; n < *Count; n++) {
    NalDebugPrint(kPathMask, "Copying buffer offset %d to descriptor index %d for packetsize %d\n",
                  packet * PacketSize, descriptor, PacketSize);
    if (reuse) _NalReferenceTransmitBuffer(adapter, buffers[packet], Queue);
    tx->BufferIndexTable[descriptor] = buffers[packet];
    d.SetAddress(pool.Entries[buffers[packet]].PhysicalAddress);
    Store(tx->RingVirtualAddress, descriptor, d, kCopyData);
    descriptor = Next(descriptor, tx->DescriptorCount);
    if (++packet == packets) {
      packet = 0;
      reuse = true;
    }
  }
  NalFreeMemory(buffers, __FILE__, __LINE__);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriTransmitPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets,
                                    u32 TotalSize, u32 PacketSize, u32* Count) {
  AMBRI_TX_CONTROL* tx = TxOf(Handle, Queue);
  if (tx == nullptr || Count == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status;
  if (Packets != nullptr) {
    status = NalLoadPackets(Handle, Queue, Packets, TotalSize, PacketSize, Count);
    NalDebugPrint(kPathMask, "Packet Count from NalLoadPackets = %d\n", *Count);
  } else {
    u32 free = 0;
    status = NalGetTransmitResourceCountOnQueue(Handle, Queue, &free);
    if (*Count > free) *Count = free;
    NalDebugPrint(kPathMask, "Packet Count = %d\n", *Count);
  }
  if (status != NAL_SUCCESS) return status;
  if (*Count == tx->DescriptorCount) *Count = tx->DescriptorCount - 1;
  u32 index = NalAmbriReadRegister(Handle, tx->TailOffset);
  if (index >= tx->DescriptorCount) {
    NalDebugPrint(kPathMask,
                  "Tail value is incorrect (out of the Tx descriptor count range), Index = %d\n",
                  index);
    return NAL_HARDWARE_FAILURE;
  }
  for (u32 n = 0; n < *Count && n < tx->DescriptorCount; n++) {
    Descriptor d = Fetch(tx->RingVirtualAddress, index, kCopyData);
    d.Dword[3] &= ~1u;
    Store(tx->RingVirtualAddress, index, d, kCopyData);
    index = Next(index, tx->DescriptorCount);
  }
  NalAmbriWriteRegister(Handle, tx->TailOffset, index);
  tx->NextAvailDesc = index;
  return NAL_SUCCESS;
}

// ---- Receive ----

NAL_STATUS NalAmbriReceiveDataAndDescriptor(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                            u32* Size, u32* RxStatus, u8* DescriptorOut) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  AMBRI_RX_CONTROL* rx = RxOf(Handle, Queue);
  if (rx == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  const NAL_MAC_TYPE mac = adapter->MacType;
  const u32 i = rx->NextToCheck;
  Descriptor d = Fetch(rx->RingVirtualAddress, i, kCopyReceive);
  const u8* bytes = reinterpret_cast<const u8*>(&d);
  if ((rx->DescriptorType == 0 ? bytes[12] : d.Dword[2]) & 0x1) {
    _NalAcquireReceiveStatus(Slot(rx->RingVirtualAddress, i), rx->DescriptorType == 0);
    d = Fetch(rx->RingVirtualAddress, i, kCopyReceive);
  }

  bool done = false;
  u32 length = 0;
  u8 legacy_status = 0, legacy_errors = 0;
  if (rx->DescriptorType == 0) {
    legacy_status = bytes[12];
    legacy_errors = bytes[13];
    length = bytes[8] | bytes[9] << 8;
    done = legacy_status & 0x1;
    if (RxStatus != nullptr) {
      if (legacy_status & 0x2) {
        NalDebugPrint(kPathMask, "Legacy Descriptor Rx Error byte = 0x%08x\n", legacy_errors);
        *RxStatus = 1 | (legacy_errors & 0x07) << 1 | (legacy_errors & 0xF0);
      }
      if (legacy_status & 0x8) {
        *RxStatus |= d.Dword[3] & 0xFFFF0000;
        NalDebugPrint(kPathMask, "Vlan packet is identified.  VLAN Tag = 0x%04X\n",
                      d.Dword[3] >> 16);
      }
    }
  } else {
    const u32 status = d.Dword[2];
    done = status & 0x1;
    length = d.Dword[3] & 0xFFFF;
    if (RxStatus != nullptr) {
      if (status & 0x2) {
        *RxStatus = 1 | ((status >> 24) & 0x07) << 1 | ((status >> 24) & 0xF0);
      } else if (!NalAmbriIsServerMac(mac)) {
        *RxStatus = 0;
      }
      u8* view = reinterpret_cast<u8*>(&d);
      if (*RxStatus & 0x1) {
        if (_NalAmbriDecodeIpSecReceiveStatus(Handle, Queue, &view, RxStatus) ==
            NAL_FEATURE_NOT_ENABLED_IN_HW) {
          _NalAmbriDecodeMacshieldReceiveStatus(Handle, Queue, &view, RxStatus);
        }
      }
      if (mac == NAL_AMBRIZ && (d.Dword[0] & 0x8000)) {
        *RxStatus |= ((d.Dword[0] & 0x70) >> 4) << 20;
      }
      if (mac >= NAL_AMBRIAA) _NalAmbriDecodeRssReceiveStatus(Handle, Queue, &view, RxStatus);
    }
  }
  if (!done) {
    NalDebugPrint(kPathMask, "NalAmbriReceiveDataAndDescriptor: Resource not available\n");
    NalDebugPrint(kPathMask, "Descriptor:\n");
    NalDebugPrint(kPathMask, "  Buffer Address: %08X'%08X\n", d.Dword[1], d.Dword[0]);
    NalDebugPrint(kPathMask, "  Length: 0x%X\n", length);
    NalDebugPrint(kPathMask, "  Status: 0x%X\n", legacy_status);
    NalDebugPrint(kPathMask, "  Errors: 0x%X\n", legacy_errors);
    NalDebugPrint(kPathMask, "Descriptor V-Address: %08X\n",
                  static_cast<u32>(reinterpret_cast<uintptr_t>(rx->RingVirtualAddress)));
    NalDebugPrint(kPathMask, "Descriptor Physical:  %08X\n",
                  static_cast<u32>(rx->RingPhysicalAddress));
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  if (Buffer != nullptr && Size != nullptr && *Size != 0) {
    if (length < *Size) *Size = length;
    const u32 room = NalGetMaximumContiguousAllocationSize() < 0x4000
                         ? NalGetMaximumContiguousAllocationSize()
                         : 0x4000;
    if (*Size > room) *Size = room;
    NalKernelToUserMemcpy(Buffer, rx->BufferVirtualAddresses[i], *Size);
    NalDebugPrint(kPathMask, "%d) Length of packet = %d\n", i, *Size);
    NalDebugPrint(kPathMask, "%d) Buffer Address: %08X'%08X\n", i, d.Dword[1], d.Dword[0]);
    NalDebugPrint(kPathMask, "%d) RX Ctrls Buffer Address: %08X'%08X\n", i,
                  static_cast<u32>(rx->BufferPhysicalAddresses[i] >> 32),
                  static_cast<u32>(rx->BufferPhysicalAddresses[i]));
  }
  if (DescriptorOut != nullptr) std::memcpy(DescriptorOut, &d, sizeof(d));
  _NalAmbriRearmReceiveDescriptor(adapter, Queue, i);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriReceiveData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32* Size,
                                u32* RxStatus) {
  return NalAmbriReceiveDataAndDescriptor(Handle, Queue, Buffer, Size, RxStatus, nullptr);
}

void _NalAmbriRearmReceiveDescriptor(NAL_ADAPTER_STRUCTURE* Adapter, u32 Queue, u32 Index) {
  NAL_ADAPTER_HANDLE handle = Adapter;
  AMBRI_RX_CONTROL* rx = RxOf(handle, Queue);
  if (rx == nullptr) return;
  Descriptor d = Fetch(rx->RingVirtualAddress, Index, kCopySetup);
  if (rx->DescriptorShadow != nullptr) {
    std::memcpy(Slot(rx->DescriptorShadow, Index), &d, sizeof(d));
  }
  const u64 address = rx->BufferPhysicalAddresses[Index];
  if (!NalAmbriIsServerMac(Adapter->MacType) || rx->DescriptorType == 0) {
    d.Dword[2] = 0;
    d.Dword[3] = 0;
    if (rx->DescriptorType == 1) d.SetAddress(address);
  } else {
    d.SetAddress(address);
    d.Dword[2] = static_cast<u32>(address);
    d.Dword[3] = static_cast<u32>(address >> 32);
    NalDebugPrint(kPathMask, "Setting desc %d buffer address to 0x%08x'%08x\n", Index,
                  static_cast<u32>(address >> 32), static_cast<u32>(address));
  }
  Store(rx->RingVirtualAddress, Index, d, kCopySetup);
  NalAmbriWriteRegister(handle, rx->TailOffset, Index);
  rx->NextToCheck = Next(Index, rx->DescriptorCount);
}

NAL_STATUS _NalAmbriReleaseReceiveDescriptor(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (Queue == 0xFFFFFFFF) Queue = data->CurrentRxQueue;
  if (Queue >= data->RxQueueCount || RxOf(Handle, Queue) == nullptr) return NAL_INVALID_PARAMETER;
  _NalAmbriRearmReceiveDescriptor(_NalHandleToStructurePtr(Handle), Queue,
                                  data->RxControls[Queue].NextToCheck);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriDecodeIpSecReceiveStatus(NAL_ADAPTER_HANDLE Handle, u32, u8** DescriptorBytes,
                                             u32* Flags) {
  Descriptor d;
  std::memcpy(&d, *DescriptorBytes, sizeof(d));
  if (_NalHandleToStructurePtr(Handle)->MacType != NAL_AMBRIZ || !(d.Dword[2] & (1u << 17)) ||
      !(d.Dword[0] & 0x3000)) {
    return NAL_FEATURE_NOT_ENABLED_IN_HW;
  }
  *Flags |= (d.Dword[2] & (1u << 27)) ? 0x20000 : (d.Dword[2] & (1u << 28)) ? 0x40000 : 0x10000;
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriDecodeMacshieldReceiveStatus(NAL_ADAPTER_HANDLE Handle, u32,
                                                 u8** DescriptorBytes, u32* Flags) {
  Descriptor d;
  std::memcpy(&d, *DescriptorBytes, sizeof(d));
  const NAL_MAC_TYPE mac = _NalHandleToStructurePtr(Handle)->MacType;
  if (mac == NAL_AMBRIZ && (d.Dword[2] & (1u << 17))) {
    *Flags |= (d.Dword[2] & (1u << 27)) ? 0x2000 : (d.Dword[2] & (1u << 28)) ? 0x4000 : 0x1000;
    return NAL_SUCCESS;
  }
  const bool macshield_model = (mac >= 52 && mac <= 55) || (mac >= 57 && mac <= 60);
  if (macshield_model && (d.Dword[0] & (1u << 24))) {
    *Flags |= !(d.Dword[0] & (3u << 29)) ? 0x1000 : (d.Dword[0] & (1u << 29)) ? 0x2000 : 0x4000;
    return NAL_SUCCESS;
  }
  return NAL_FEATURE_NOT_ENABLED_IN_HW;
}

NAL_STATUS _NalAmbriDecodeRssReceiveStatus(NAL_ADAPTER_HANDLE Handle, u32, u8** DescriptorBytes,
                                           u32* Flags) {
  Descriptor d;
  std::memcpy(&d, *DescriptorBytes, sizeof(d));
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const u32 type = d.Dword[0] & 0xF;
  if (adapter->MacType < NAL_AMBRIAA || type == 0) return NAL_FEATURE_NOT_ENABLED_IN_HW;
  *Flags |= type << 23;
  adapter->LastReceiveHash = d.Dword[1];
  return NAL_SUCCESS;
}

// ---- Resource counting ----

NAL_STATUS _NalAmbriSetResourceCalculationMethod(NAL_ADAPTER_HANDLE Handle,
                                                 NAL_RESOURCE_CALCULATION_METHOD Method,
                                                 BOOLEAN Transmit) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  return _NalSetRingResourceMethod(adapter, Method, Transmit,
                                   NalAmbriIsServerMac(adapter->MacType));
}

u32 _NalAmbriGetSupportedResourceCalculationMethods(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmit) {
  return Transmit && NalAmbriIsServerMac(_NalHandleToStructurePtr(Handle)->MacType) ? 7 : 3;
}

NAL_STATUS _NalAmbriGetTransmitDescriptorCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                      u32* Count) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  AMBRI_TX_CONTROL* tx = TxOf(Handle, Queue);
  if (tx == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  const NAL_MAC_TYPE mac = adapter->MacType;
  if ((mac == NAL_AMBRIK || mac == NAL_AMBRIL) &&
      adapter->TxResourceMethod == NAL_RESOURCE_METHOD_DEFAULT) {
    adapter->TxResourceMethod = NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK;
  }
  const u32 count = tx->DescriptorCount;
  NAL_STATUS status = NAL_SUCCESS;
  u32 n = 0;
  if (adapter->TxResourceMethod == NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK) {
    const u32 context_kind = NalAmbriIsServerMac(mac) ? kKindAdvancedContext : kKindContext;
    u32 i = tx->NextAvailDesc;
    do {
      const Descriptor d = Fetch(tx->RingVirtualAddress, i, kCopyData);
      const bool empty = (d.Dword[0] | d.Dword[1] | d.Dword[2] | d.Dword[3]) == 0;
      const bool context = mac > NAL_AMBRII && (d.Dword[2] & kKindMask) == context_kind;
      if (!empty && !context) {
        if (!(d.Dword[3] & 0x1)) {
          NalDebugPrint(kPathMask, "Desc index %d not clean, TX resources available: %d\n", i, n);
          break;
        }
        ReleaseBuffer(adapter, tx, i, Queue);
      }
      n++;
      i = Next(i, count);
    } while (i != tx->NextAvailDesc);
    if (n > 0) n--;
  } else {
    u32 head = 0;
    bool valid = true;
    if (adapter->TxResourceMethod == NAL_RESOURCE_METHOD_HEAD_WRITEBACK) {
      NalDebugPrint(kPathMask, "Using Head-Writeback to calculate TX resource count\n");
      if (tx->HeadWriteBackVirtualAddress != nullptr) {
        NalKernelToUserMemcpy(&head, tx->HeadWriteBackVirtualAddress, sizeof(head));
      }
      if (head >= count) {
        NalDebugPrint(kPathMask,
                      "Invalid value read from head writeback: Head = 0x%x, Descriptors 0x%x\n",
                      head, count);
        status = NAL_HEAD_WRITEBACK_FAILED;
        valid = false;
      }
    } else {
      NalDebugPrint(kPathMask, "Using Head/Tail position for TX resource count\n");
      head = NalAmbriReadRegister(Handle, tx->HeadOffset);
    }
    const u32 tail = valid ? NalAmbriReadRegister(Handle, tx->TailOffset) : 0;
    if (valid && (head >= count || tail >= count)) {
      // Positions outside the ring index nothing of it.
      NalDebugPrint(kPathMask,
                    "Head or tail outside the ring: Head = 0x%x, Tail = 0x%x, Count 0x%x\n", head,
                    tail, count);
      status = NAL_HARDWARE_FAILURE;
      valid = false;
    }
    if (valid) {
      n = _NalReleaseTransmitBuffersBehindHead(adapter, tx->BufferIndexTable, head, tail, count,
                                               Queue);
    }
  }
  tx->ResourcesAvailable = n;
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  *Count = n;
  return status;
}

NAL_STATUS _NalAmbriGetReceiveResourceCount(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Count) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  AMBRI_RX_CONTROL* rx = RxOf(Handle, Queue);
  if (rx == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  const u32 count = rx->DescriptorCount;
  u32 n = 0;
  if (adapter->RxResourceMethod == NAL_RESOURCE_METHOD_HEAD_TAIL) {
    const u32 head = NalAmbriReadRegister(Handle, rx->HeadOffset);
    const u32 tail = NalAmbriReadRegister(Handle, rx->TailOffset);
    n = head <= tail ? count - (tail - head) : head - tail;
  } else {
    u32 i = rx->NextToCheck;
    while (n < count) {
      const Descriptor d = Fetch(rx->RingVirtualAddress, i, kCopyData);
      const u8 status = reinterpret_cast<const u8*>(&d)[rx->DescriptorType == 0 ? 12 : 8];
      if (!(status & 0x1)) break;
      n++;
      i = Next(i, count);
    }
  }
  rx->ResourcesAvailable = n;
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  *Count = n;
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriGetReceiveResourceCountOnCurrentQueue(NAL_ADAPTER_HANDLE Handle, u32* Count) {
  return _NalAmbriGetReceiveResourceCount(Handle, DataOf(Handle)->CurrentRxQueue, Count);
}

NAL_STATUS _NalAmbriGetTransmitResourceCountOnCurrentQueue(NAL_ADAPTER_HANDLE Handle, u32* Count) {
  return _NalGenericGetTransmitResourceCountOnQueue(Handle, DataOf(Handle)->CurrentTxQueue, Count);
}
