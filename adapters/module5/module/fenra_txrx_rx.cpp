// Fenra receive path: completed descriptors counted and handed to the
// caller with their status word, the descriptor given back with its buffer,
// LLDP frames of the link partner skipped; the port's bad-frame handling.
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
constexpr u32 kLldpEtherType = 0x88CC;
constexpr u32 kMaxLldpSkipped = 5;

FENRA_RX_QUEUE* RingOf(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  FENRA_RX_QUEUE* rx = _NalFenraRxQueueRecord(Handle, Queue);
  return rx != nullptr && rx->RingVirtualAddress != nullptr ? rx : nullptr;
}

u32 Width(const FENRA_RX_QUEUE* Rx) {
  return Rx->DescriptorType == 1 ? 2 : 1;
}

u32 Descriptors(const FENRA_RX_QUEUE* Rx) {
  return Rx->SlotCount / Width(Rx);
}

u8* Slot(const FENRA_RX_QUEUE* Rx, u32 Index) {
  return static_cast<u8*>(Rx->RingVirtualAddress) + Index * NAL_FENRA_DESCRIPTOR_SIZE * Width(Rx);
}

// The descriptor's words (two, or four for the 32-byte form).
FenraRxDescriptor32 Fetch(const FENRA_RX_QUEUE* Rx, u32 Index) {
  FenraRxDescriptor32 local = {};
  const u32 type = Rx->DescriptorType == 1 ? 4 : 0;
  const void* where = _NalFetchDescriptor(Slot(Rx, Index), &local, type, TRUE);
  FenraRxDescriptor32 d = {};
  std::memcpy(&d, where, NAL_FENRA_DESCRIPTOR_SIZE * Width(Rx));
  return d;
}

bool Done(const FENRA_RX_QUEUE* Rx, u32 Index) {
  return (Fetch(Rx, Index).Qw[1] & NAL_FENRA_RXD_DD) != 0;
}

}  // namespace

u32 _NalFenraPacketClass(u32 Type) {
  switch (Type) {
    case 23:
      return 0x1000000;
    case 26:
      return 0x800000;
    case 89:
      return 0x2800000;
    case 92:
      return 0x1800000;
    default:
      return 0x7800000;
  }
}

u32 _NalFenraRxStatusWord(const u64* Words, bool Descriptor32) {
  const u64 w1 = Words[1];
  u32 status = 0;
  if (w1 & NAL_FENRA_RXD_EOP) {
    const u32 errors = static_cast<u32>(w1 >> NAL_FENRA_RXD_ERROR_SHIFT) & 0xFF;
    status = 1;
    if (errors & 0x10) status |= 1u << 5;
    if (errors & 0x08) status |= 1u << 6;
    if (errors & 0x01) status |= 1u << 20;
    if (errors & 0x02) status |= 1u << 21;
    if (errors & 0x04) status |= 1u << 22;
    if (errors & 0x20) status |= 1u << 24;
  }
  if (w1 & NAL_FENRA_RXD_L2TAG1P) {
    const u32 tag = static_cast<u32>(Words[0] >> NAL_FENRA_RXD_L2TAG1_SHIFT) & 0xFFFF;
    status |= tag << 16;
    NalDebugPrint(kPathMask, "Vlan packet is identified.  VLAN Tag = 0x%04X\n", tag);
  }
  if (Descriptor32 && (Words[2] & NAL_FENRA_RXD_L2TAG2P)) {
    const u32 tag = static_cast<u32>(Words[2] >> NAL_FENRA_RXD_L2TAG2_SHIFT) & 0xFFFF;
    status = (status & 0xFFFF) | tag << 16;
    NalDebugPrint(kPathMask, "Vlan packet is identified.  VLAN Tag 2 = 0x%04X\n", tag);
  }
  return status;
}

NAL_STATUS _NalFenraDecodeRxPacketType(NAL_ADAPTER_HANDLE Handle, const u64* Words, u32* Status) {
  const u64 w1 = Words[1];
  if (((w1 >> NAL_FENRA_RXD_FLTSTAT_SHIFT) & 0x3) != 3) return NAL_FEATURE_NOT_ENABLED_IN_HW;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter != nullptr) adapter->LastReceiveHash = static_cast<u32>(Words[0] >> NAL_FENRA_RXD_RSS_SHIFT);
  const u32 type = static_cast<u32>(w1 >> NAL_FENRA_RXD_PTYPE_SHIFT) & 0xFF;
  if (Status != nullptr) *Status |= _NalFenraPacketClass(type);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraGetReceiveResourceCount(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Ready) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (record->InterruptVectorIndex != 0) {
    (void)NalWriteMacRegister32(Handle,
                                NAL_FENRA_INTERRUPT_LINK_REGISTER + 4 * record->InterruptVectorIndex,
                                0x19);
  }
  FENRA_RX_QUEUE* rx = RingOf(Handle, Queue);
  u32 count = 0;
  if (rx != nullptr) {
    const u32 n = Descriptors(rx);
    u32 i = rx->NextToClean;
    while (count < n && i < n && Done(rx, i)) {
      count++;
      i = i + 1 >= n ? 0 : i + 1;
    }
    rx->ReadyDescriptors = count;
  }
  if (Ready == nullptr) return NAL_INVALID_PARAMETER;
  *Ready = count;
  return NAL_SUCCESS;
}

void _NalFenraReturnRxDescriptor(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32 Index) {
  FENRA_RX_QUEUE* rx = RingOf(Handle, Queue);
  if (rx == nullptr || Index >= Descriptors(rx)) return;
  const u32 k = Width(rx);
  const u32 size = NAL_FENRA_DESCRIPTOR_SIZE * k;
  FenraRxDescriptor32 d = Fetch(rx, Index);
  if (rx->RingCopy != nullptr) {
    std::memcpy(static_cast<u8*>(rx->RingCopy) + Index * size, &d, size);
  }
  const u64 address = Index * k < rx->BufferCount ? rx->BufferPhysicalAddresses[Index * k] : 0;
  d = {};
  d.Qw[0] = address;
  d.Qw[1] = address;
  _NalWriteBackDescriptor(Slot(rx, Index), &d, k == 2 ? 4 : 0, TRUE);
  (void)NalWriteMacRegister32(Handle, NAL_FENRA_RX_TAIL + 4 * Queue, Index);
  rx->NextToClean = Index + 1 >= Descriptors(rx) ? 0 : Index + 1;
}

NAL_STATUS _NalFenraReceiveDataAndDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                    u8* Buffer, u32* Size, u32* Status,
                                                    u8* Descriptor) {
  NalDebugPrint(kPathMask, "%s (RX Queue = %d)\n", __func__, Queue);
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  FENRA_RX_QUEUE* rx = RingOf(Handle, Queue);
  if (adapter == nullptr || rx == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  const u32 k = Width(rx);
  const bool d32 = k == 2;
  for (u32 attempt = 0; attempt < kMaxLldpSkipped; attempt++) {
    const u32 i = rx->NextToClean;
    if (i >= Descriptors(rx)) return NAL_RESOURCE_NOT_AVAILABLE;
    const FenraRxDescriptor32 d = Fetch(rx, i);
    if (!(d.Qw[1] & NAL_FENRA_RXD_DD)) {
      NalDebugPrint(kPathMask,
                    "_NalFenraReceiveDataAndDescriptorOnQueue: Resource not available.  Queue = %X\n",
                    Queue);
      NalDebugPrint(kPathMask, "Descriptor Physical:  %08X'%08X\n",
                    static_cast<u32>(rx->RingPhysicalAddress >> 32),
                    static_cast<u32>(rx->RingPhysicalAddress));
      return NAL_RESOURCE_NOT_AVAILABLE;
    }
    if (Status != nullptr) {
      *Status = _NalFenraRxStatusWord(d.Qw, d32);
      (void)_NalFenraDecodeRxPacketType(Handle, d.Qw, Status);
    }
    const u32 length = static_cast<u32>(d.Qw[1] >> NAL_FENRA_RXD_LENGTH_SHIFT) & 0x3FFF;
    const u8* packet = i * k < rx->BufferCount
                           ? static_cast<const u8*>(rx->BufferVirtualAddresses[i * k])
                           : nullptr;
    if (Buffer != nullptr && Size != nullptr && *Size != 0 && packet != nullptr) {
      u32 n = std::min(*Size, length);
      if (adapter->MaximumPacketSize != 0) n = std::min(n, adapter->MaximumPacketSize);
      NalKernelToUserMemcpy(Buffer, packet, n);
      *Size = n;
      NalDebugPrint(kPathMask, "%d) Length of packet = %d\n", i, length);
      NalDebugPrint(kPathMask, "%d) Buffer Address: %08X'%08X\n", i,
                    static_cast<u32>(d.Qw[0] >> 32), static_cast<u32>(d.Qw[0]));
      NalDebugPrint(kPathMask, "%d) Raw Fields: %08X'%08X\n", i, static_cast<u32>(d.Qw[1] >> 32),
                    static_cast<u32>(d.Qw[1]));
    }
    // The EtherType from the frame in the receive buffer: the caller's copy
    // may be absent or shorter than the header.
    u32 ether_type = 0;
    if (packet != nullptr && length >= 14) ether_type = u32{packet[12]} << 8 | packet[13];
    // Callers hold a 16-byte descriptor (the library's contract): a 32-byte
    // write-back gives its first 16 bytes, which carry status, errors and
    // packet type in both formats.
    if (Descriptor != nullptr) std::memcpy(Descriptor, &d, NAL_FENRA_DESCRIPTOR_SIZE);
    _NalFenraReturnRxDescriptor(Handle, Queue, i);
    if (ether_type != kLldpEtherType) break;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraReceiveData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32* Size,
                                u32* Status) {
  return NalReceiveDataAndDescriptorOnQueue(Handle, Queue, Buffer, Size, Status, nullptr);
}

NAL_STATUS _NalFenraSetStoreBadPacket(NAL_ADAPTER_HANDLE Handle, BOOLEAN Store) {
  u32 value = 0;
  (void)NalReadMacRegister32(Handle, NAL_FENRA_STORE_BAD_PACKETS_REGISTER, &value);
  value = Store == 1 ? (value & ~0x1FFu) | 0x80000000u : value & ~0x80000000u;
  (void)NalWriteMacRegister32(Handle, NAL_FENRA_STORE_BAD_PACKETS_REGISTER, value);
  return NAL_SUCCESS;
}
