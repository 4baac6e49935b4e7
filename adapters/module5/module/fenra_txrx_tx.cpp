// Fenra transmit path: descriptors built in local copies and written to the
// ring whole, packet data in the adapter's transmit pool, offload fields
// from the adapter's transmit context, and the free-descriptor count from
// the descriptors' done type or the head write-back word.
#include <algorithm>
#include <cstring>

#include "fenra_txrx.h"
#include "nalapi.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kPathMask = 0x20;
constexpr u32 kReserve = 2;
constexpr u32 kScanBlock = 16;  // descriptors the free count reads at once

constexpr u32 kOffloadIpv4 = 0x1;
constexpr u32 kOffloadTcp = 0x4;
constexpr u32 kOffloadUdp = 0x8;
constexpr u32 kOffloadTso = 0x2000;
constexpr u32 kOffloadSctp = 0x200000;
constexpr u16 kFlagIp = 0x3;
constexpr u16 kFlagTcp = 0x10;
constexpr u16 kFlagUdp = 0x20;
constexpr u16 kFlagTunnelBit10 = 0x800;
constexpr u16 kFlagTunnelBit9 = 0x1000;

u32 Read(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u32 value = 0;
  (void)NalReadMacRegister32(Handle, Offset, &value);
  return value;
}

u32 Next(u32 Index, u32 Count) {
  return Index + 1 >= Count ? 0 : Index + 1;
}

u64 TypeOf(const FenraDescriptor& D) {
  return D.Qw[1] & NAL_FENRA_TXD_TYPE_MASK;
}

FenraDescriptor FetchTx(const FENRA_TX_QUEUE* Tx, u32 Index) {
  FenraDescriptor local;
  u8* slot = static_cast<u8*>(Tx->RingVirtualAddress) + Index * NAL_FENRA_DESCRIPTOR_SIZE;
  const void* where = _NalFetchDescriptor(slot, &local, 0, TRUE);
  FenraDescriptor d;
  std::memcpy(&d, where, sizeof(d));
  return d;
}

void StoreTx(FENRA_TX_QUEUE* Tx, u32 Index, const FenraDescriptor& D) {
  u8* slot = static_cast<u8*>(Tx->RingVirtualAddress) + Index * NAL_FENRA_DESCRIPTOR_SIZE;
  _NalWriteBackDescriptor(slot, &D, 0, TRUE);
}

void ReleaseSlot(NAL_ADAPTER_STRUCTURE* Adapter, FENRA_TX_QUEUE* Tx, u32 Index, u32 Queue) {
  if (Tx->BufferIndexTable == nullptr || Tx->BufferIndexTable[Index] == NAL_TRANSMIT_BUFFER_NONE) {
    return;
  }
  (void)_NalReleaseTransmitBuffer(Adapter, &Tx->BufferIndexTable[Index], Queue);
  Tx->BufferIndexTable[Index] = NAL_TRANSMIT_BUFFER_NONE;
}

u32 ReadHead(const FENRA_TX_QUEUE* Tx) {
  u32 head = 0;
  if (Tx->HeadWriteBackVirtualAddress == nullptr) return head;
  if (NalIsDmaMemoryDirectlyAccessible()) {
    head = *static_cast<volatile u32*>(Tx->HeadWriteBackVirtualAddress);
  } else {
    NalKernelToUserMemcpy(&head, Tx->HeadWriteBackVirtualAddress, sizeof(head));
  }
  return head;
}

FENRA_TX_QUEUE* RingOf(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  FENRA_TX_QUEUE* tx = _NalFenraTxQueueRecord(Handle, Queue);
  return tx != nullptr && tx->RingVirtualAddress != nullptr ? tx : nullptr;
}

}  // namespace

// ---- Free descriptors ----

bool _NalFenraHeadWriteBackFree(u32 Head, u32 Tail, u32 Count, u32* Free) {
  *Free = 0;
  if (Head >= Count || Tail >= Count) return false;
  *Free = Head > Tail ? Head - Tail : Count - (Tail - Head);
  return true;
}

NAL_STATUS _NalFenraGetTransmitDescriptorCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                      u32* Free) {
  if (Free == nullptr) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  FENRA_TX_QUEUE* tx = RingOf(Handle, Queue);
  *Free = 0;
  if (adapter == nullptr || tx == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  const u32 count = tx->DescriptorCount;
  u32 n = 0;
  if (adapter->TxResourceMethod == NAL_RESOURCE_METHOD_HEAD_WRITEBACK) {
    NalDebugPrint(kPathMask, "Using Head-Writeback to calculate TX resource count\n");
    const u32 head = ReadHead(tx);
    if (head >= count) {
      NalDebugPrint(kPathMask,
                    "Invalid value read from head writeback: Head = 0x%X, Descriptor count = 0x%X\n",
                    head, count);
      return NAL_HEAD_WRITEBACK_FAILED;
    }
    const u32 tail = Read(Handle, NAL_FENRA_TX_TAIL + 4 * Queue);
    // A tail outside the ring would count more descriptors than it holds.
    if (!_NalFenraHeadWriteBackFree(head, tail, count, &n)) {
      NalDebugPrint(kPathMask, "Invalid Tx tail: Tail = 0x%X, Descriptor count = 0x%X\n", tail,
                    count);
      return NAL_HEAD_WRITEBACK_FAILED;
    }
    NalDebugPrint(kPathMask, "%s. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                  head > tail ? "Head > Tail" : "Tail >= Head", tail, head, count, n);
    u32 i = head;
    for (u32 k = 0; k < n && tx->BufferIndexTable != nullptr; k++) {
      i = i == 0 ? count - 1 : i - 1;
      if (tx->BufferIndexTable[i] == NAL_TRANSMIT_BUFFER_NONE) break;
      ReleaseSlot(adapter, tx, i, Queue);
    }
  } else {
    NalDebugPrint(kPathMask, "Using Writeback for TX resource count\n");
    // The scan runs for every frame sent: the ring is read in blocks of
    // descriptors (in place where the copy helper hands back the ring).
    FenraDescriptor block[kScanBlock];
    const FenraDescriptor* view = nullptr;
    u32 view_first = 0, view_count = 0;
    u32 i = tx->NextToUse;
    for (u32 k = 0; k < count; k++) {
      if (view == nullptr || i < view_first || i >= view_first + view_count) {
        view_first = i;
        view_count = std::min(kScanBlock, count - i);
        u8* at = static_cast<u8*>(tx->RingVirtualAddress) + i * NAL_FENRA_DESCRIPTOR_SIZE;
        if (NalIsDmaMemoryDirectlyAccessible()) {
          view = reinterpret_cast<const FenraDescriptor*>(at);
        } else {
          NalKernelToUserMemcpy(block, at, view_count * NAL_FENRA_DESCRIPTOR_SIZE);
          view = block;
        }
      }
      const FenraDescriptor d = view[i - view_first];
      const u64 type = TypeOf(d);
      if (d.Qw[0] == 0 && d.Qw[1] == 0) {
        n++;
      } else if (type == NAL_FENRA_TXD_TYPE_CONTEXT) {
        n++;
      } else if (type == NAL_FENRA_TXD_TYPE_DONE) {
        n++;
        ReleaseSlot(adapter, tx, i, Queue);
      } else {
        NalDebugPrint(kPathMask,
                      "Desc index %d not clean, TX resources available: %d, 0x%08x'0x%08x "
                      "0x%08x'0x%08x\n",
                      i, n, static_cast<u32>(d.Qw[1] >> 32), static_cast<u32>(d.Qw[1]),
                      static_cast<u32>(d.Qw[0] >> 32), static_cast<u32>(d.Qw[0]));
        break;
      }
      i = Next(i, count);
    }
  }
  n = n > kReserve ? n - kReserve : 0;
  NalDebugPrint(kPathMask, "%d TX resources available (lowered by 2 from total available)\n", n);
  *Free = n;
  return NAL_SUCCESS;
}

// ---- Bursts ----

NAL_STATUS _NalFenraLoadPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data, u32 Total,
                                u32 Size, u32* Count) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  FENRA_TX_QUEUE* tx = RingOf(Handle, Queue);
  if (adapter == nullptr || tx == nullptr || Data == nullptr || Count == nullptr || Size == 0) {
    return NAL_INVALID_PARAMETER;
  }
  u32 packets = Total / Size;
  u32 free = 0;
  (void)NalGetTransmitResourceCountOnQueue(Handle, Queue, &free);
  if (packets == 0) return NAL_INVALID_PARAMETER;
  if (free == 0) return NAL_RESOURCE_NOT_AVAILABLE;
  if (tx->RingCopy == nullptr || tx->BufferIndexTable == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;

  // Never more descriptors than are free: what is in flight stays as it is.
  const u32 descriptors = std::min(*Count, free);
  *Count = descriptors;
  // Only the packets a descriptor will carry take a pool buffer.
  packets = std::min(packets, descriptors);
  u32* list = static_cast<u32*>(NalAllocateMemory(packets * sizeof(u32), __FILE__, __LINE__));
  if (list == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;

  NAL_TRANSMIT_BUFFER_POOL& pool = adapter->TransmitBufferPool;
  u32 taken = 0;
  for (; taken < packets; taken++) {
    const u32 index = _NalAcquireTransmitBuffer(adapter, Queue);
    if (index == NAL_TRANSMIT_BUFFER_NONE) break;
    list[taken] = index;
    NalUserToKernelMemcpy(pool.Entries[index].VirtualAddress, Data + u64{taken} * Size, Size);
  }
  if (taken < packets) {
    if (taken == 0) {
      NalDebugPrint(kPathMask,
                    "Not enough buffers (%d) to transmit any of the requested packets (%d)\n",
                    taken, packets);
      NalFreeMemory(list, __FILE__, __LINE__);
      return NAL_RESOURCE_NOT_AVAILABLE;
    }
    NalDebugPrint(kPathMask,
                  "Not enough buffers (%d) to transmit all packets (%d).Only pakets that have "
                  "assigned buffer will be transmitted\n",
                  taken, packets);
    packets = taken;
  }

  const u64 command = NAL_FENRA_TXD_TYPE_DATA | NAL_FENRA_TXD_EOP | NAL_FENRA_TXD_RS |
                      NAL_FENRA_TXD_ICRC | (u64{Size & 0x3FFF} << NAL_FENRA_TXD_SIZE_SHIFT);
  FenraDescriptor* copy = static_cast<FenraDescriptor*>(tx->RingCopy);
  u32 slot = tx->NextToUse;
  for (u32 j = 0; j < descriptors; j++) {
    const u32 packet = j % packets;
    NalDebugPrint(kPathMask, "Copying buffer offset %d to descriptor index %d for packetsize %d\n",
                  packet * Size, slot, Size);
    if (j >= packets) (void)_NalReferenceTransmitBuffer(adapter, list[packet], Queue);
    tx->BufferIndexTable[slot] = list[packet];
    copy[slot].Qw[0] = pool.Entries[list[packet]].PhysicalAddress;
    copy[slot].Qw[1] = command;
    slot = Next(slot, tx->DescriptorCount);
  }
  NalFreeMemory(list, __FILE__, __LINE__);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraTransmitPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data, u32 Total,
                                    u32 Size, u32* Count) {
  FENRA_TX_QUEUE* tx = RingOf(Handle, Queue);
  if (tx == nullptr || Count == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NAL_SUCCESS;
  if (Data != nullptr) {
    status = NalLoadPackets(Handle, Queue, Data, Total, Size, Count);
    NalDebugPrint(kPathMask, "Packet Count from NalLoadPackets = %d\n", *Count);
    if (*Count == tx->DescriptorCount) *Count = tx->DescriptorCount - kReserve;
  } else {
    u32 free = 0;
    status = _NalFenraGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
    *Count = std::min(*Count, free);
    NalDebugPrint(kPathMask, "Packet Count = %d\n", *Count);
  }
  if (status != NAL_SUCCESS) return status;

  // The descriptors go out from where the load prepared them.
  u32 t = tx->NextToUse;
  if (t >= tx->DescriptorCount || tx->RingCopy == nullptr) return NAL_REGISTER_CHECK_FAILED;
  const FenraDescriptor* copy = static_cast<const FenraDescriptor*>(tx->RingCopy);
  for (u32 i = 0; i < *Count && i < tx->DescriptorCount; i++) {
    StoreTx(tx, t, copy[t]);
    t = Next(t, tx->DescriptorCount);
  }
  if (*Count > 0) (void)NalWriteMacRegister32(Handle, NAL_FENRA_TX_TAIL + 4 * Queue, t);
  tx->NextToUse = t;
  return NAL_SUCCESS;
}

// ---- Single frames ----

NAL_STATUS _NalFenraTransmitData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32 Size,
                                 u32* Options) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  FenraDescriptor data = {};
  data.Qw[1] = NAL_FENRA_TXD_ICRC;
  const u32 method = adapter->TxResourceMethod;
  if (method == NAL_RESOURCE_METHOD_DEFAULT || method == NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK) {
    data.Qw[1] |= NAL_FENRA_TXD_RS;
  }
  if (Options == nullptr || (*Options & 0x1)) data.Qw[1] |= NAL_FENRA_TXD_EOP;
  if (Options != nullptr && (*Options & 0x4)) {
    data.Qw[1] |= NAL_FENRA_TXD_IL2TAG1 | (u64{*Options >> 16} << NAL_FENRA_TXD_VLAN_SHIFT);
  }
  if (adapter->OffloadMode.Current != 0 && adapter->TransmitContext.Flags != 0) {
    adapter->TransmitContext.Changed = 0;
    FenraDescriptor context = {};
    u8 needed = 0;
    _NalFenraBuildTxOffloadDescriptors(Handle, &data, &context, &needed);
    if (needed) {
      const NAL_STATUS status =
          NalTransmitDescriptorOnQueue(Handle, Queue, reinterpret_cast<u8*>(&context));
      if (status != NAL_SUCCESS) {
        NalDebugPrint(0x8, "ERROR: Failed to trensmit context descriptor.\n");
        return status;
      }
    }
  }
  return NalTransmitDataAndDescriptorOnQueue(Handle, Queue, Buffer, Size, Options,
                                             reinterpret_cast<u8*>(&data));
}

NAL_STATUS _NalFenraTransmitDataAndDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                     u8* Buffer, u32 Size, u32* /*Options*/,
                                                     u8* Descriptor) {
  if (Descriptor == nullptr) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  FENRA_TX_QUEUE* tx = RingOf(Handle, Queue);
  if (adapter == nullptr || tx == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  FenraDescriptor d;
  std::memcpy(&d, Descriptor, sizeof(d));
  const bool context = TypeOf(d) == NAL_FENRA_TXD_TYPE_CONTEXT;
  const bool carries = !context && Buffer != nullptr;
  NAL_TRANSMIT_BUFFER_POOL& pool = adapter->TransmitBufferPool;
  // A frame larger than a pool buffer would be copied past its end (and
  // its size cut to 14 bits): refused before anything is queued.
  if (carries && (pool.Count == 0 || Size > pool.BufferSize || Size > 0x3FFF)) {
    return NAL_INVALID_PARAMETER;
  }

  u32 free = 0;
  if (Buffer != nullptr) {
    (void)_NalGenericGetTransmitResourceCountOnQueue(Handle, Queue, &free);
  } else {
    (void)_NalFenraGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
  }
  tx->FreeDescriptors = free;
  if (free < 3 || (free == 3 && !(d.Qw[1] & NAL_FENRA_TXD_EOP))) return NAL_RESOURCE_NOT_AVAILABLE;

  const u32 t = tx->NextToUse;
  if (carries) {
    const u32 index = _NalAcquireTransmitBuffer(adapter, Queue);
    if (index == NAL_TRANSMIT_BUFFER_NONE) return NAL_RESOURCE_NOT_AVAILABLE;
    tx->BufferIndexTable[t] = index;
    const NAL_TRANSMIT_BUFFER_ENTRY& entry = pool.Entries[index];
    NalUserToKernelMemcpy(entry.VirtualAddress, Buffer, Size);
    d.Qw[0] = entry.PhysicalAddress;
    d.Qw[1] |= u64{Size & 0x3FFF} << NAL_FENRA_TXD_SIZE_SHIFT;
  }
  StoreTx(tx, t, d);
  tx->NextToUse = Next(t, tx->DescriptorCount);
  if (!context) (void)NalWriteMacRegister32(Handle, NAL_FENRA_TX_TAIL + 4 * Queue, tx->NextToUse);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraTransmitDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                              u8* Descriptor) {
  return NalTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr, Descriptor);
}

NAL_STATUS _NalFenraWaitForTransmitDone(NAL_ADAPTER_HANDLE Handle, FENRA_TX_QUEUE* Tx, u32 Wait,
                                        u32 Queue) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr || Tx == nullptr || Tx->RingVirtualAddress == nullptr) {
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  const u32 last = Tx->NextToUse == 0 ? Tx->DescriptorCount - 1 : Tx->NextToUse - 1;
  const u32 tail = Read(Handle, NAL_FENRA_TX_TAIL + 4 * Queue);
  const bool head_write_back = adapter->TxResourceMethod == NAL_RESOURCE_METHOD_HEAD_WRITEBACK;
  const u64 polls = u64{Wait} * 10;
  for (u64 i = 0; i <= polls; i++) {
    const bool done = head_write_back ? ReadHead(Tx) == tail
                                      : TypeOf(FetchTx(Tx, last)) == NAL_FENRA_TXD_TYPE_DONE;
    if (done) {
      ReleaseSlot(adapter, Tx, last, Queue);
      return NAL_SUCCESS;
    }
    if (i == Wait) {
      NalDebugPrint(0x8, "Basic time for waiting for packet has ended, switch to extended timeout.\n");
    }
    NalDelayMicroseconds(1);
  }
  return NAL_TRANSMIT_TIMEOUT;
}

NAL_STATUS _NalFenraTransmitDataAndConfirm(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                           u32 Size, u32 Wait, u32* Options) {
  const NAL_STATUS status = _NalFenraTransmitData(Handle, Queue, Buffer, Size, Options);
  if (status != NAL_SUCCESS) return status;
  return _NalFenraWaitForTransmitDone(Handle, RingOf(Handle, Queue), Wait, Queue);
}

NAL_STATUS _NalFenraTransmitDataOnQueueAndConfirmEx(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                    u8* Buffer, u32 Size, u32 Wait, u32 Options,
                                                    u32* Descriptor) {
  u32 options = Options;
  const NAL_STATUS status = NalTransmitDataAndDescriptorOnQueue(
      Handle, Queue, Buffer, Size, &options, reinterpret_cast<u8*>(Descriptor));
  if (status != NAL_SUCCESS) return status;
  return _NalFenraWaitForTransmitDone(Handle, RingOf(Handle, Queue), Wait, Queue);
}

// ---- Offloads ----

void _NalFenraSetTxOffloadFields(NAL_ADAPTER_HANDLE Handle, FenraDescriptor* Data) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const NAL_TRANSMIT_CONTEXT& c = adapter->TransmitContext;
  const u32 mode = adapter->OffloadMode.Current;
  u64 w = Data->Qw[1] | NAL_FENRA_TXD_ICRC;
  w |= u64{(c.MacHeaderLength / 2u) & 0x7F} << NAL_FENRA_TXD_MACLEN_SHIFT;
  w |= u64{(c.IpHeaderLength / 4u) & 0x7F} << NAL_FENRA_TXD_IPLEN_SHIFT;
  w |= u64{(c.L4HeaderLength / 4u) & 0xF} << NAL_FENRA_TXD_L4LEN_SHIFT;
  if ((mode & kOffloadIpv4) && (c.Flags & kFlagIp)) {
    const u64 ipt = c.Ipv4 == 0 ? 1 : c.Ipv4 == 1 ? 3 : 2;
    w |= ipt << NAL_FENRA_TXD_IPT_SHIFT;
  }
  const bool l4 = ((mode & kOffloadTcp) && (c.Flags & kFlagTcp)) ||
                  ((mode & kOffloadUdp) && (c.Flags & kFlagUdp)) ||
                  ((mode & kOffloadSctp) && (c.Flags & (kFlagTcp | kFlagUdp)));
  if (l4) {
    const u64 l4t = c.L4Type == 1 ? 1 : c.L4Type == 2 ? 2 : c.L4Type == 0 ? 3 : 0;
    w |= l4t << NAL_FENRA_TXD_L4T_SHIFT;
  }
  Data->Qw[1] = w;
}

void _NalFenraBuildTxOffloadDescriptors(NAL_ADAPTER_HANDLE Handle, FenraDescriptor* Data,
                                        FenraDescriptor* Context, u8* Needed) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const NAL_TRANSMIT_CONTEXT& c = adapter->TransmitContext;
  u32& mode = adapter->OffloadMode.Current;
  *Needed = 0;
  if ((mode & kOffloadTso) && (c.Flags & kFlagTcp)) {
    if (c.Ipv4 == 1) mode |= kOffloadIpv4;
    if (c.L4Type == 0) mode |= kOffloadUdp;
    if (c.L4Type == 1) mode |= kOffloadTcp;
    if (c.L4Type == 2) mode |= kOffloadSctp;
    _NalFenraSetTxOffloadFields(Handle, Data);
    *Context = {};
    Context->Qw[1] = NAL_FENRA_TXD_TYPE_CONTEXT | NAL_FENRA_TXC_TSO |
                     (u64{c.PayloadLength & 0x3FFFFu} << NAL_FENRA_TXC_TSO_LEN_SHIFT) |
                     (u64{c.SegmentSize & 0x3FFFu} << NAL_FENRA_TXC_MSS_SHIFT);
    *Needed = 1;
    return;
  }
  if (!(mode & (kOffloadIpv4 | kOffloadTcp | kOffloadUdp | kOffloadSctp))) return;
  if (!(c.Flags & (kFlagTunnelBit10 | kFlagTunnelBit9))) {
    _NalFenraSetTxOffloadFields(Handle, Data);
    return;
  }
  *Context = {};
  Context->Qw[1] = NAL_FENRA_TXD_TYPE_CONTEXT;
  Context->Qw[0] = NAL_FENRA_TXC_OUTER_IPV4 | (c.OuterIpHeaderLength & 0xFCu) |
                   ((c.Flags & kFlagTunnelBit10) ? NAL_FENRA_TXC_TUNNEL_BIT10
                                                 : NAL_FENRA_TXC_TUNNEL_BIT9) |
                   (u64{(c.TunnelHeaderLength / 2u) & 0x7F} << NAL_FENRA_TXC_TUNNEL_LEN_SHIFT);
  *Needed = 1;
  _NalFenraSetTxOffloadFields(Handle, Data);
}

NAL_STATUS _NalFenraSetTransmitContext(NAL_ADAPTER_HANDLE Handle, NAL_TRANSMIT_CONTEXT* Context) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Context == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_TRANSMIT_CONTEXT old = adapter->TransmitContext;
  adapter->TransmitContext = *Context;
  const u8* a = reinterpret_cast<const u8*>(&old);
  const u8* b = reinterpret_cast<const u8*>(Context);
  const size_t changed_at = offsetof(NAL_TRANSMIT_CONTEXT, Changed);
  bool differs = false;
  for (size_t i = 0; i < sizeof(NAL_TRANSMIT_CONTEXT); i++) {
    if (i < 4 || (i >= 24 && i < 28) || i == changed_at) continue;
    if (a[i] != b[i]) differs = true;
  }
  if (differs) adapter->TransmitContext.Changed = 1;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraGetMaximumPacketSize(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return 0;
  const u32 buffer = _NalFenraBufferSize();
  const u32 field = Read(Handle, NAL_FENRA_MAX_FRAME_REGISTER) >> 16;
  // A frame limit not programmed yet (or below the CRC) leaves the buffer's.
  const u32 size = field > 4 ? std::min(buffer, field - 4) : buffer;
  adapter->MaximumPacketSize = size;
  return size;
}
