// Byte access shared by the packet builder's sources: unaligned host-order
// loads and stores, in-place byte swaps and the slot lookups of the stack.
#pragma once

#include <cstring>

#include "zaropacket.h"

inline u16 ZaroLoad16(const u8* Bytes) {
  u16 value;
  memcpy(&value, Bytes, sizeof(value));
  return value;
}

inline u32 ZaroLoad32(const u8* Bytes) {
  u32 value;
  memcpy(&value, Bytes, sizeof(value));
  return value;
}

inline void ZaroStore16(u8* Bytes, u16 Value) {
  memcpy(Bytes, &Value, sizeof(Value));
}
inline void ZaroStore32(u8* Bytes, u32 Value) {
  memcpy(Bytes, &Value, sizeof(Value));
}

inline u16 ZaroLoadBig16(const u8* Bytes) {
  return static_cast<u16>(Bytes[0] << 8 | Bytes[1]);
}
inline u32 ZaroLoadBig32(const u8* Bytes) {
  return static_cast<u32>(Bytes[0]) << 24 | static_cast<u32>(Bytes[1]) << 16 |
         static_cast<u32>(Bytes[2]) << 8 | Bytes[3];
}
inline void ZaroStoreBig16(u8* Bytes, u16 Value) {
  Bytes[0] = static_cast<u8>(Value >> 8);
  Bytes[1] = static_cast<u8>(Value);
}
inline void ZaroStoreBig32(u8* Bytes, u32 Value) {
  ZaroStoreBig16(Bytes, static_cast<u16>(Value >> 16));
  ZaroStoreBig16(Bytes + 2, static_cast<u16>(Value));
}

inline void ZaroSwap16At(u8* Bytes) {
  ZaroStore16(Bytes, __builtin_bswap16(ZaroLoad16(Bytes)));
}
inline void ZaroSwap32At(u8* Bytes) {
  ZaroStore32(Bytes, __builtin_bswap32(ZaroLoad32(Bytes)));
}
inline void ZaroSwap64At(u8* Bytes) {
  u64 value;
  memcpy(&value, Bytes, sizeof(value));
  value = __builtin_bswap64(value);
  memcpy(Bytes, &value, sizeof(value));
}

// The node's slots, NULL without a node or header area.
inline ZARO_PACKET_HEADER* ZaroSlots(ADAPTER_NODE* Node) {
  return (Node == nullptr || Node->PacketHeaders == nullptr) ? nullptr : Node->PacketHeaders->Slots;
}

// The type of slot Index, 0 for a slot outside the stack.
inline ZARO_PACKET_HEADER_TYPE ZaroSlotType(ADAPTER_NODE* Node, s64 Index) {
  ZARO_PACKET_HEADER* slots = ZaroSlots(Node);
  if (slots == nullptr || Index < 0 || Index >= ZARO_MAX_PACKET_HEADERS) return ZARO_HEADER_NONE;
  return slots[Index].Type;
}

inline const u8 kZaroBroadcastAddress[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Debug masks of the builder.
inline constexpr u32 ZARO_DEBUG_PACKET = 0x20;
inline constexpr u32 ZARO_DEBUG_TXRX = 0x18;
inline constexpr u32 ZARO_DEBUG_FAILURE = 0x800000;

// The offload-mode bits the builder reads.
inline constexpr u32 ZARO_OFFLOAD_IPV4_CHECKSUM = 0x1;
inline constexpr u32 ZARO_OFFLOAD_TCP_CHECKSUM = 0x4;
inline constexpr u32 ZARO_OFFLOAD_UDP_CHECKSUM = 0x8;
inline constexpr u32 ZARO_OFFLOAD_TSO = 0x2000;
inline constexpr u32 ZARO_OFFLOAD_IPSEC = 0x8000;
inline constexpr u32 ZARO_OFFLOAD_TSO2 = 0x20000;
inline constexpr u32 ZARO_OFFLOAD_SCTP = 0x200000;
inline constexpr u32 ZARO_OFFLOAD_RSS = 0x1000000;
inline constexpr u32 ZARO_OFFLOAD_STREAMSORT = 0x2000000;
inline constexpr u32 ZARO_OFFLOAD_TUPLE = 0x4000000;
inline constexpr u32 ZARO_OFFLOAD_CTSL2 = 0x10000000;
inline constexpr u32 ZARO_OFFLOAD_CTSL3 = 0x20000000;
inline constexpr u32 ZARO_OFFLOAD_SIA = 0x40000000;

// The offload mode of the node's adapter (0 without one).
u32 _ZaroGetNodeOffloadMode(ADAPTER_NODE* Node);
// Records the status of the current build for _ZaroGetLastBuildStatus.
void _ZaroSetLastBuildStatus(ZARO_STATUS Status);
// Swaps the headers of slots Count-1 down to First, the outermost of them
// at Frame.
void _ZaroConvertHeaderRange(ADAPTER_NODE* Node, u32 First, u32 Count, u8* Frame);
// The members of the custom protocol info that apply to the slot's type.
void _ZaroApplyCustomProtocolInfo(ZARO_PACKET_HEADER* Slot, const ZARO_CUSTOM_PROTOCOL_INFO* Info);
// The checksum pass of the header-stack build over slots First..Count-1 of
// a frame of *Length bytes (headers in host order); also gives the offload
// lock-step's expected frame the checksums the hardware inserts.
ZARO_STATUS _ZaroComputePacketChecksums(ADAPTER_NODE* Node, u32 First, u32 Count, u8* Frame, u32* Length);

// The length of the AH header at Header: its payload-length byte counts
// 32-bit words less two (36 bytes under IPv4 and 40 under IPv6 as built).
inline u32 ZaroAhHeaderLength(const u8* Header) {
  return (Header[1] + 2u) * 4u;
}
