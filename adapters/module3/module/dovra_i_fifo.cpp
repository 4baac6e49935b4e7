// The Dovra packet buffer ("FIFO") and descriptor caches behind their
// indirect windows, the split into eight packet buffers, and the queries
// that go with them: largest packet, silicon identification, MSI-X cause
// mask and the stored transmit context.
#include <cstring>

#include "dovra_i.h"
#include "dovra_i_stats.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalcodes.h"
#include "nalos.h"
#include "nalregbits.h"

namespace {

constexpr u32 kRxPbAddress = 0x3600;
constexpr u32 kRxPbData = 0x3610;
constexpr u32 kTxPbAddress = 0xC600;
constexpr u32 kTxPbData = 0xC610;
constexpr u32 kPbRowMask = 0x7FFF0;
constexpr u32 kPbRead = 0x40000000;
constexpr u32 kPbWrite = 0x80000000;

constexpr u32 kATxCacheCommand = 0x7F08;
constexpr u32 kATxCacheData = 0x7F10;
constexpr u32 kARxCacheCommand = 0x2F08;
constexpr u32 kARxCacheData = 0x2F10;
constexpr u32 kACacheBusy = 1u << 23;
constexpr u32 kACacheIndexShift = 11;
constexpr u32 kATxCacheIndexMask = 0x7FF << kACacheIndexShift;  // bits 11-21
constexpr u32 kARxCacheIndexMask = 0xFFF << kACacheIndexShift;  // bits 11-22

constexpr u32 kRxCacheCommand = 0x2F30;
constexpr u32 kRxCacheData = 0x2F34;
constexpr u32 kTxCacheCommand = 0x82CC;
constexpr u32 kTxCacheData = 0x82B0;
constexpr u32 kTxCacheReady = 0x80000000;

constexpr u32 kMemoryKindRxDescriptorCache = 1;

constexpr u32 kMsixCauseMask = 0xFFFF;
constexpr u32 kLargestPacketDovraA = 8128;
constexpr u32 kLargestPacket = 15872;

using nalreg::ClearBits;
using nalreg::Read;
using nalreg::SetBits;
using nalreg::Write;

NAL_MAC_TYPE MacOf(NAL_ADAPTER_HANDLE Handle) { return _NalHandleToStructurePtr(Handle)->MacType; }

u32 PacketBufferBytes(const NAL_DOVRA_PRIVATE_DATA* Data) {
  return Data->RxPacketBufferSize + Data->TxPacketBufferSize;
}
u32 DescriptorCacheBytes(const NAL_DOVRA_PRIVATE_DATA* Data) {
  return Data->RxDescriptorCacheSize + Data->TxDescriptorCacheSize;
}

// The window of one packet-buffer dword: address register, row and data
// register.
struct PacketBufferWindow {
  u32 address, row, data;
};

PacketBufferWindow WindowOf(NAL_ADAPTER_HANDLE Handle, u32 Index) {
  const NAL_DOVRA_PRIVATE_DATA* data = _NalDovraGetPrivateData(Handle);
  const NAL_MAC_TYPE mac = MacOf(Handle);
  u32 offset = Index * 4;
  if (offset < data->RxPacketBufferSize) {
    const u32 width = mac == NAL_DOVRAA ? 16 : 32;
    return {kRxPbAddress, offset & kPbRowMask, kRxPbData + offset % width};
  }
  offset -= data->RxPacketBufferSize;
  u32 row = offset & kPbRowMask;
  if (mac == NAL_DOVRAB) row *= 2;  // DovraB addresses its transmit rows in 32-byte units
  return {kTxPbAddress, row, kTxPbData + offset % 16};
}

bool PacketBufferIndexValid(NAL_ADAPTER_HANDLE Handle, u32 Index) {
  if (!_NalIsHandleValid(Handle)) return false;
  return Index < PacketBufferBytes(_NalDovraGetPrivateData(Handle)) / 4;
}

bool DescriptorCacheIndexValid(NAL_ADAPTER_HANDLE Handle, u32 Index, const u32* Value) {
  if (!_NalIsHandleValid(Handle) || Value == nullptr) return false;
  return Index < DescriptorCacheBytes(_NalDovraGetPrivateData(Handle)) / 4;
}

// The DovraA caches: a command register whose index field names a 16-byte
// line and whose bit 23 stays set while the line is fetched.
u32 ReadDovraACacheLine(NAL_ADAPTER_HANDLE Handle, u32 Command, u32 Mask, u32 DataBase,
                        u32 Index) {
  u32 command = Read(Handle, Command) & ~Mask;
  command |= ((Index / 4) << kACacheIndexShift) & Mask;
  Write(Handle, Command, command | kACacheBusy);
  for (u32 i = 0; i < 10 && (Read(Handle, Command) & kACacheBusy); i++) NalDelayMicroseconds(10);
  return Read(Handle, DataBase + 4 * (Index % 4));
}

// The later models' receive-cache read command: line in bits 0-8, read
// bit 9, dword select in bits 10-11 (kept apart from the read bit).
u32 RxCacheCommand(u32 Index) { return Index / 4 | 1u << 9 | (Index % 4) << 10; }

void SelectQueues(NAL_ADAPTER_HANDLE Handle, u32 Tx, u32 Rx, NAL_STATUS* Status) {
  NalSetCurrentTxQueue(Handle, Tx);
  *Status = NalSetCurrentRxQueue(Handle, Rx);
}

void SetPacketBufferModes(NAL_ADAPTER_HANDLE Handle, u32 Mode) {
  NAL_DOVRA_PRIVATE_DATA* data = _NalDovraGetPrivateData(Handle);
  data->TxPacketBufferMode = Mode;
  data->RxPacketBufferMode = Mode;
}

}  // namespace

// ---- Packet buffer ----

u32 _NalDovraGetFifoSize(NAL_ADAPTER_HANDLE Handle) {
  return PacketBufferBytes(_NalDovraGetPrivateData(Handle));
}

NAL_STATUS _NalDovraGetFifoRegion(NAL_ADAPTER_HANDLE Handle, u32 Region, u32* First, u32* End) {
  if (Region == 3 || Region == 4) return NAL_NOT_IMPLEMENTED;
  const NAL_DOVRA_PRIVATE_DATA* data = _NalDovraGetPrivateData(Handle);
  if (Region == 0) {
    *First = 0;
    *End = data->RxPacketBufferSize / 4;
  } else {
    *First = data->RxPacketBufferSize / 4;
    *End = PacketBufferBytes(data) / 4;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraReadPacketBufferDword(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value) {
  if (Value == nullptr || !PacketBufferIndexValid(Handle, Index)) return NAL_INVALID_PARAMETER;
  const PacketBufferWindow w = WindowOf(Handle, Index);
  Write(Handle, w.address, w.row | kPbRead);
  *Value = Read(Handle, w.data);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraWritePacketBufferDword(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Value) {
  if (!PacketBufferIndexValid(Handle, Index)) return NAL_INVALID_PARAMETER;
  const PacketBufferWindow w = WindowOf(Handle, Index);
  Write(Handle, w.address, w.row);
  Write(Handle, w.data, Value);
  Write(Handle, w.address, w.row | kPbWrite);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraAReadFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value) {
  return _NalDovraReadPacketBufferDword(Handle, Index, Value);
}
NAL_STATUS _NalDovraAWriteFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Value) {
  return _NalDovraWritePacketBufferDword(Handle, Index, Value);
}
NAL_STATUS _NalDovraReadFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value) {
  return _NalDovraReadPacketBufferDword(Handle, Index, Value);
}
NAL_STATUS _NalDovraWriteFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Value) {
  return _NalDovraWritePacketBufferDword(Handle, Index, Value);
}

// ---- Descriptor caches ----

u32 _NalDovraGetDescriptorCacheSize(NAL_ADAPTER_HANDLE Handle) {
  return DescriptorCacheBytes(_NalDovraGetPrivateData(Handle));
}

NAL_STATUS _NalDovraGetDescriptorCacheRange(NAL_ADAPTER_HANDLE Handle, BOOLEAN Part, u32* First,
                                            u32* End) {
  const NAL_DOVRA_PRIVATE_DATA* data = _NalDovraGetPrivateData(Handle);
  if (!Part) {
    *First = 0;
    *End = data->RxDescriptorCacheSize / 4;
  } else {
    *First = data->RxDescriptorCacheSize / 4;
    *End = DescriptorCacheBytes(data) / 4;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraAReadDescriptorCache32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value) {
  if (!DescriptorCacheIndexValid(Handle, Index, Value)) return NAL_INVALID_PARAMETER;
  const u32 rx_dwords = _NalDovraGetPrivateData(Handle)->RxDescriptorCacheSize / 4;
  if (Index >= rx_dwords) {
    *Value = ReadDovraACacheLine(Handle, kATxCacheCommand, kATxCacheIndexMask, kATxCacheData,
                                 Index - rx_dwords);
  } else {
    *Value =
        ReadDovraACacheLine(Handle, kARxCacheCommand, kARxCacheIndexMask, kARxCacheData, Index);
  }
  return NAL_SUCCESS;
}

u32 _NalDovraGetInternalMemorySize(NAL_ADAPTER_HANDLE Handle, u32 Kind) {
  return Kind == kMemoryKindRxDescriptorCache
             ? _NalDovraGetPrivateData(Handle)->RxDescriptorCacheSize / 4
             : 0;
}

NAL_STATUS _NalDovraReadInternalMemory(NAL_ADAPTER_HANDLE Handle, u32 Kind, u32 Index,
                                       u32* Value) {
  if (Value == nullptr || Index >= _NalDovraGetInternalMemorySize(Handle, Kind))
    return NAL_INVALID_PARAMETER;
  Write(Handle, kRxCacheCommand, RxCacheCommand(Index));
  NalDelayMicroseconds(10);
  *Value = Read(Handle, kRxCacheData);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraReadDescriptorCache32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value) {
  if (!DescriptorCacheIndexValid(Handle, Index, Value)) return NAL_INVALID_PARAMETER;
  const u32 rx_dwords = _NalDovraGetInternalMemorySize(Handle, kMemoryKindRxDescriptorCache);
  if (Index < rx_dwords)
    return _NalDovraReadInternalMemory(Handle, kMemoryKindRxDescriptorCache, Index, Value);
  const u32 index = Index - rx_dwords;
  Write(Handle, kTxCacheCommand, index / 4);
  for (u32 i = 0; i < 100; i++) {
    NalDelayMicroseconds(1);
    if (Read(Handle, kTxCacheCommand) & kTxCacheReady) break;
  }
  *Value = Read(Handle, kTxCacheData + 4 * (index % 4));
  return NAL_SUCCESS;
}

// ---- Eight packet buffers ----

NAL_STATUS _NalDovraAEnableMultiplePacketBuffers(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                                 u32* BufferCount) {
  if (BufferCount == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NAL_SUCCESS;
  if (Enable) {
    SetPacketBufferModes(Handle, 1);
    ClearBits(Handle, 0x3D00, 1u << 6);
    SetBits(Handle, 0x50A0, 1u << 31);
    NalSetTxDescriptorType(Handle, 0);
    NalSetRxDescriptorType(Handle, 1);
    for (u32 i = 0; i < 8; i++) SelectQueues(Handle, 4 * i, 8 * i, &status);
  } else {
    SetPacketBufferModes(Handle, 0);
    SetBits(Handle, 0x3D00, 1u << 6);
    ClearBits(Handle, 0x50A0, 1u << 31);
    NalFreeReceiveResources(Handle);
    NalSetCurrentTxQueue(Handle, 0);
    NalSetCurrentRxQueue(Handle, 0);
    status = NAL_SUCCESS;
  }
  *BufferCount = 8;
  return status;
}

// The transmit queue that leads packet buffer i on the later models.
u32 _NalDovraPacketBufferTxQueue(u32 Buffer) {
  if (Buffer < 2) return 32 * Buffer;
  if (Buffer < 4) return 64 + 16 * (Buffer - 2);
  return 64 + 8 * Buffer;
}

NAL_STATUS _NalDovraEnableMultiplePacketBuffers(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                                u32* BufferCount) {
  if (BufferCount == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NAL_SUCCESS;
  if (Enable) {
    SetPacketBufferModes(Handle, 1);
    ClearBits(Handle, 0x2430, 1u << 6);
    SetBits(Handle, 0x5818, 1u << 1);
    SetBits(Handle, 0x8120, 0xD);
    NalSetTxDescriptorType(Handle, 0);
    NalSetRxDescriptorType(Handle, 1);
    for (u32 i = 0; i < 8; i++) SelectQueues(Handle, _NalDovraPacketBufferTxQueue(i), 16 * i, &status);
    u32 map = 0;  // user priority i to traffic class i
    for (u32 i = 0; i < 8; i++) map |= i << (3 * i);
    Write(Handle, 0x3020, map);
    Write(Handle, 0xC800, map);
  } else {
    SetPacketBufferModes(Handle, 0);
    SetBits(Handle, 0x2430, 1u << 6);
    Write(Handle, 0x3020, 0);
    Write(Handle, 0xC800, 0);
    NalFreeReceiveResources(Handle);
    NalSetCurrentTxQueue(Handle, 0);
    NalSetCurrentRxQueue(Handle, 0);
  }
  *BufferCount = 8;
  return status;
}

// ---- Queries ----

NAL_STATUS _NalDovraGetMaximumPacketSize(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const u32 cap = adapter->MacType == NAL_DOVRAA ? kLargestPacketDovraA : kLargestPacket;
  const u32 largest = NalGetMaximumContiguousAllocationSize();
  adapter->MaximumPacketSize = largest < cap ? largest : cap;
  return adapter->MaximumPacketSize;
}

u32 _NalDovraGetMsixCauseMask(NAL_ADAPTER_HANDLE) { return kMsixCauseMask; }

namespace {

u32 Field(u64 Raw, u32 First, u32 Width) {
  return static_cast<u32>(Raw >> First) & ((Width == 32 ? 0 : 1u << Width) - 1);
}
u32 Reversed(u64 Raw, u32 First, u32 Width) {
  return NalReverseBits(Field(Raw, First, Width), Width);
}

NAL_STATUS Finish(NAL_SILICON_INFO* Info) {
  Info->Valid = Info->F2 >= 6 && Info->F2 <= 12 ? 1 : 0;
  return Info->Valid ? NAL_SUCCESS : NAL_NOT_IMPLEMENTED;
}

u64 ReadRaw(NAL_ADAPTER_HANDLE Handle, u32 Low) {
  const u64 low = Read(Handle, Low);
  return static_cast<u64>(Read(Handle, Low + 4)) << 32 | low;
}

}  // namespace

NAL_STATUS _NalDovraAGetSiliconInfo(NAL_ADAPTER_HANDLE Handle, NAL_SILICON_INFO* Info) {
  const u64 raw = ReadRaw(Handle, 0x16004);
  Info->Raw = raw;
  if (raw == 0) return NAL_NOT_IMPLEMENTED;
  Info->F1 = static_cast<u8>(Reversed(raw, 0, 2));
  Info->F2 = static_cast<u8>(Reversed(raw, 2, 4));
  Info->F3 = static_cast<u8>(Reversed(raw, 6, 6));
  Info->F4 = static_cast<u16>(Reversed(raw, 12, 10));
  const u32 f5 = Reversed(raw, 22, 14);
  Info->G[0] = static_cast<u8>(f5 & 0xF);
  Info->F5 = f5 >> 4;
  u32 g1 = Reversed(raw, 36, 7);
  Info->G[2] = (g1 >> 6) & 1;
  Info->G[1] = static_cast<u8>(g1 & 0x3F);
  u32 g3 = Reversed(raw, 43, 7);
  Info->G[4] = (g3 >> 6) & 1;
  Info->G[3] = static_cast<u8>(g3 & 0x3F);
  Info->G[5] = static_cast<u8>(Field(raw, 50, 1));
  return Finish(Info);
}

NAL_STATUS _NalDovraGetSiliconInfo(NAL_ADAPTER_HANDLE Handle, NAL_SILICON_INFO* Info) {
  const u64 raw = ReadRaw(Handle, 0x1603C);
  Info->Raw = raw;
  if (raw == 0) return NAL_NOT_IMPLEMENTED;
  Info->F1 = static_cast<u8>(Reversed(raw, 0, 2));
  Info->F2 = static_cast<u8>(Reversed(raw, 2, 4));
  Info->F3 = static_cast<u8>(Reversed(raw, 6, 6));
  Info->F4 = static_cast<u16>(Reversed(raw, 26, 5));
  Info->F5 = Reversed(raw, 31, 26);
  Info->G[1] = static_cast<u8>(Reversed(raw, 13, 6));
  Info->G[2] = static_cast<u8>(Field(raw, 12, 1));
  Info->G[3] = static_cast<u8>(Reversed(raw, 20, 6));
  Info->G[4] = static_cast<u8>(Field(raw, 19, 1));
  Info->G[5] = static_cast<u8>(Field(raw, 63, 1));
  return Finish(Info);
}

// ---- Transmit context ----

NAL_STATUS _NalDovraSetTransmitContext(NAL_ADAPTER_HANDLE Handle, NAL_TRANSMIT_CONTEXT* Context) {
  if (Context == nullptr) return NAL_INVALID_PARAMETER;
  NAL_TRANSMIT_CONTEXT& stored = _NalHandleToStructurePtr(Handle)->TransmitContext;
  NAL_TRANSMIT_CONTEXT old = stored;
  stored = *Context;
  // What the context descriptor carries: every field but the flags, the
  // payload length and the changed flag itself.
  NAL_TRANSMIT_CONTEXT a = old, b = *Context;
  a.Flags = b.Flags = 0;
  a.PayloadLength = b.PayloadLength = 0;
  a.Changed = b.Changed = 0;
  if (std::memcmp(&a, &b, sizeof(a)) != 0) stored.Changed = 1;
  return NAL_SUCCESS;
}
