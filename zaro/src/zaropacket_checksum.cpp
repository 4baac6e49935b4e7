// Internet checksums of frames being built: header fields are read as host
// words (they are still in host order), option and data bytes as big-endian
// words, so the stored sums are right once the headers are in network order.
#include "zarocrc.h"
#include "zaropacket_internal.h"

namespace {

u32 SumHostWords(const u8* Bytes, u32 Length) {
  u32 sum = 0;
  for (u32 i = 0; i + 1 < Length; i += 2) sum += ZaroLoad16(Bytes + i);
  return sum;
}

u32 SumBigEndianWords(const u8* Bytes, u32 Length) {
  u32 sum = 0;
  u32 i = 0;
  for (; i + 1 < Length; i += 2) sum += ZaroLoadBig16(Bytes + i);
  if (i < Length) sum += static_cast<u32>(Bytes[i]) << 8;
  return sum;
}

u16 Fold(u64 Sum) {
  while (Sum >> 16) Sum = (Sum & 0xFFFF) + (Sum >> 16);
  return static_cast<u16>(Sum);
}

// The IP header of a host-order frame: behind a stacked SIA or CTSL2 tag
// longer than 16 bytes, else behind its Ethernet-level header.
u32 IpHeaderOffset(ADAPTER_NODE* Node, const u8* Frame) {
  u32 tag = _ZaroGetOffloadHeaderOffset(Node, ZARO_OFFSET_CTSL2 | ZARO_OFFSET_SIA);
  return tag > 16 ? tag : _ZaroGetL2HeaderLength(Frame);
}

u32 Ipv4HeaderLength(const u8* Ip) {
  return ((ZaroLoad16(Ip) >> 8) & 0xF) * 4;
}
u8 Ipv4Protocol(const u8* Ip) {
  return static_cast<u8>(ZaroLoad16(Ip + 8));
}
bool IsIpv4(const u8* Ip) {
  return (ZaroLoad16(Ip) >> 12) == 4;
}
bool IsIpv6(const u8* Ip) {
  return (ZaroLoad32(Ip) >> 28) == 6;
}

// The pseudo-header's address words of the IP header at Ip.
u32 SumAddresses(const u8* Ip, bool Version6) {
  return Version6 ? SumHostWords(Ip + 8, 32) : SumHostWords(Ip + 12, 8);
}

// The walk behind the first IP header over further IP, IPsec and tag
// headers; returns the transport offset and its header type.
u16 TransportWalk(ADAPTER_NODE* Node, const u8* Frame, u32 Offset, u8 Protocol,
                  bool AllowExtensions, u32* Type, u32 IpOffset) {
  *Type = ZARO_HEADER_NONE;
  for (u32 steps = 0; steps < ZARO_MAX_PACKET_HEADERS && Offset < ZARO_PACKET_BUFFER_SIZE - 64;
       steps++) {
    switch (Protocol) {
      case 4:
        Protocol = Ipv4Protocol(Frame + Offset);
        Offset += Ipv4HeaderLength(Frame + Offset);
        continue;
      case 41:
        Protocol = Frame[Offset + 6];
        Offset += 40;
        continue;
      case 6:
        *Type = ZARO_HEADER_TCP;
        return static_cast<u16>(Offset);
      case 17:
        *Type = ZARO_HEADER_UDP;
        return static_cast<u16>(Offset);
      case 132:
        *Type = ZARO_HEADER_SCTP;
        return static_cast<u16>(Offset);
      case 50: {
        // The CTSL3 tag carries the ESP value; a real ESP header is 16 bytes.
        u32 tag = _ZaroGetOffloadHeaderOffset(Node, ZARO_OFFSET_CTSL3);
        if (tag != 0) return static_cast<u16>(Offset + tag);
        *Type = ZARO_HEADER_TCP;
        return static_cast<u16>(Offset + 16);
      }
      case 51:
        // TCP is assumed behind AH, which is 36 bytes under IPv4 and 40 under IPv6.
        *Type = ZARO_HEADER_TCP;
        return static_cast<u16>(Offset + ZaroAhHeaderLength(Frame + Offset));
      case 0:
      case 43:
      case 44:
      case 60:
        if (AllowExtensions) {
          u8 next = 0;
          Offset = IpOffset + _ZaroGetIpv6HeaderLength(Frame, IpOffset, &next);
          Protocol = next;
          AllowExtensions = false;
          continue;
        }
        return static_cast<u16>(Offset);
      default:
        return static_cast<u16>(Offset);
    }
  }
  return static_cast<u16>(Offset);
}

// Position and transport offset of a TCP or UDP checksum; 0 when the frame
// has no IP header of a known version.
u32 TransportOffset(ADAPTER_NODE* Node, u8* Frame, bool* Version6, u32* IpOffset) {
  *IpOffset = IpHeaderOffset(Node, Frame);
  const u8* ip = Frame + *IpOffset;
  u32 type = 0;
  if (IsIpv4(ip)) {
    *Version6 = false;
    return _ZaroGetIpv4TransportOffset(Node, Frame, &type);
  }
  if (IsIpv6(ip)) {
    *Version6 = true;
    return _ZaroGetIpv6TransportOffset(Node, Frame, &type);
  }
  return 0;
}

}  // namespace

u16 _ZaroGetIpv4TransportOffset(ADAPTER_NODE* Node, u8* Frame, u32* Type) {
  u32 type = 0;
  if (Type == nullptr) Type = &type;
  *Type = ZARO_HEADER_NONE;
  if (Frame == nullptr) return 0;
  u32 ip = IpHeaderOffset(Node, Frame);
  return TransportWalk(Node, Frame, ip + Ipv4HeaderLength(Frame + ip), Ipv4Protocol(Frame + ip),
                       false, Type, ip);
}

u16 _ZaroGetIpv6TransportOffset(ADAPTER_NODE* Node, u8* Frame, u32* Type) {
  u32 type = 0;
  if (Type == nullptr) Type = &type;
  *Type = ZARO_HEADER_NONE;
  if (Frame == nullptr) return 0;
  u32 ip = IpHeaderOffset(Node, Frame);
  return TransportWalk(Node, Frame, ip + 40, Frame[ip + 6], true, Type, ip);
}

u16 _ZaroCalculateIpv4HeaderChecksum(ADAPTER_NODE* Node, u8* Frame, u16* Position) {
  if (Frame == nullptr) return 0;
  u32 ip = IpHeaderOffset(Node, Frame);
  u32 length = Ipv4HeaderLength(Frame + ip);
  u32 sum = SumHostWords(Frame + ip, 10) + SumHostWords(Frame + ip + 12, 8);
  if (length > 20) sum += SumBigEndianWords(Frame + ip + 20, length - 20);
  if (Position != nullptr) *Position = static_cast<u16>(ip + 10);
  return static_cast<u16>(~Fold(sum));
}

u16 _ZaroCalculateTcpChecksum(ADAPTER_NODE* Node, u8* Frame, u16* Position, u32 Mode,
                              u32 FrameLength) {
  if (Position != nullptr) *Position = 0;
  if (Frame == nullptr || FrameLength > ZARO_PACKET_BUFFER_SIZE) return 0;
  bool version6 = false;
  u32 ip = 0;
  u32 l4 = TransportOffset(Node, Frame, &version6, &ip);
  if (l4 == 0 || l4 + 20 > FrameLength) return 0;
  u32 segment = FrameLength - l4;
  u64 sum = SumAddresses(Frame + ip, version6) + 6;
  if (Mode != 2) sum += segment;
  if (Mode == 0) {
    u32 data_offset = (ZaroLoad16(Frame + l4 + 12) >> 12) * 4;
    if (data_offset < 20) data_offset = 20;
    if (data_offset > segment) data_offset = segment;
    sum += SumHostWords(Frame + l4, 16) + ZaroLoad16(Frame + l4 + 18);
    sum += SumBigEndianWords(Frame + l4 + 20, data_offset - 20);
    sum += SumBigEndianWords(Frame + l4 + data_offset, segment - data_offset);
  }
  if (Position != nullptr) *Position = static_cast<u16>(l4 + 16);
  u16 folded = Fold(sum);
  return Mode == 0 ? static_cast<u16>(~folded) : folded;
}

u16 _ZaroCalculateUdpChecksum(ADAPTER_NODE* Node, u8* Frame, u16* Position, u32 FrameLength,
                              u32 Mode) {
  if (Position != nullptr) *Position = 0;
  if (Frame == nullptr || FrameLength > ZARO_PACKET_BUFFER_SIZE) return 0;
  bool version6 = false;
  u32 ip = 0;
  u32 l4 = TransportOffset(Node, Frame, &version6, &ip);
  if (l4 == 0 || l4 + 8 > FrameLength) return 0;
  u32 udp_length = ZaroLoad16(Frame + l4 + 4);
  u64 sum = SumAddresses(Frame + ip, version6) + 17 + udp_length;
  if (Mode == 0) {
    u32 data = udp_length > 8 ? udp_length - 8 : 0;
    if (l4 + 8 + data > FrameLength) data = FrameLength - l4 - 8;
    sum += SumHostWords(Frame + l4, 6) + SumBigEndianWords(Frame + l4 + 8, data);
  }
  if (Position != nullptr) *Position = static_cast<u16>(l4 + 6);
  u16 result = Fold(sum);
  if (Mode == 0) result = static_cast<u16>(~result);
  return result == 0 ? 0xFFFF : result;
}

u32 _ZaroCalculateSctpCrc(ADAPTER_NODE* Node, u8* Frame, u16* Position, u32 FrameLength,
                          BOOLEAN Enable) {
  if (!Enable || Position == nullptr || Frame == nullptr) return 0;
  u32 tag = _ZaroGetOffloadHeaderOffset(Node, ZARO_OFFSET_CTSL2 | ZARO_OFFSET_SIA);
  u32 l4 = (tag > 16 ? tag : 14) + 20;
  if (l4 + 12 > FrameLength || FrameLength > ZARO_PACKET_BUFFER_SIZE) {
    *Position = 0;
    return 0;
  }
  *Position = static_cast<u16>(l4 + 8);
  memset(Frame + l4 + 8, 0, 4);
  return _ZaroCalculateCrc32c(Frame + l4, static_cast<u16>(FrameLength - l4));
}

u16 _ZaroCalculateIcmpChecksum(u8* Frame, u16* Position, u32 FrameLength) {
  if (Position != nullptr) *Position = 0;
  if (Frame == nullptr) return 0;
  u32 ip = _ZaroGetL2HeaderLength(Frame);
  if (!IsIpv4(Frame + ip)) return 0;
  u32 header = Ipv4HeaderLength(Frame + ip);
  u32 icmp = ip + header;
  u32 total = ZaroLoad16(Frame + ip + 2);
  if (total < header + 8 || icmp + (total - header) > FrameLength) return 0;
  // Type and code are bytes; the three words behind them are host words.
  u32 sum = ZaroLoadBig16(Frame + icmp) + SumHostWords(Frame + icmp + 4, 4) +
            SumBigEndianWords(Frame + icmp + 8, total - header - 8);
  if (Position != nullptr) *Position = static_cast<u16>(icmp + 2);
  return static_cast<u16>(~Fold(sum));
}
