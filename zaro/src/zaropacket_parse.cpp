// Frames looked into rather than built: the Ethernet-level header and the
// IP layer of a frame, the walk to a received frame's payload with the
// record of the headers met, hex dumps, packet files and dotted addresses.
#include <cctype>
#include <cstdlib>

#include "naldebug.h"
#include "nalos.h"
#include "zaropacket_internal.h"

namespace {

constexpr u16 kMaxLengthField = 1500;
constexpr u16 kRpcPort = 2049;

struct L2Info {
  u32 Code;
  u16 Length;
  u16 PtpOffset;
};

// The Ethernet-level header by the value at 12 and the one at 16, read by
// Load (network or host order).
template <typename LoadWord>
L2Info Classify(const u8* Frame, LoadWord Load) {
  u16 value = Load(Frame + 12);
  if (value == ZARO_ETHERTYPE_DIAGNOSTIC) return {ZARO_HEADER_DIAGNOSTIC, 48, 0};
  // 0x8888 is the library's own type of a frame with one Ethernet II header.
  if (value == ZARO_ETHERTYPE_IPV4 || value == ZARO_ETHERTYPE_IPV6 ||
      value == ZARO_ETHERTYPE_PLAIN) {
    return {ZARO_HEADER_ETHERNET, 14, 0};
  }
  if (value == ZARO_ETHERTYPE_PTP) return {ZARO_HEADER_PTP, 48, 14};
  if (value > kMaxLengthField) {
    u16 inner = Load(Frame + 16);
    if (inner <= kMaxLengthField) {
      return Frame[18] == 0xAA ? L2Info{ZARO_HEADER_VLAN_SNAP, 26, 4}
                               : L2Info{ZARO_HEADER_VLAN, 18, 0};
    }
    if (inner == ZARO_ETHERTYPE_PTP) return {ZARO_HEADER_VLAN_PTP, 52, 18};
    if (inner == ZARO_ETHERTYPE_FCOE) return {ZARO_HEADER_FCOE_CMD_SOF0E, 64, 0};
    return {ZARO_HEADER_VLAN, 18, 4};
  }
  if (Frame[14] == 0xAA && Frame[15] == 0xAA && Frame[16] == 0x03) return {ZARO_HEADER_SNAP, 22, 0};
  return {ZARO_HEADER_8023_PLAIN, 14, 0};
}

u16 NetworkWord(const u8* Bytes) {
  return ZaroLoadBig16(Bytes);
}

void AppendSignature(u64* Signature, u32 Code) {
  if (Signature != nullptr) *Signature = *Signature << 8 | (Code & 0xFF);
}

bool HasRpcPort(const u8* Transport) {
  return ZaroLoadBig16(Transport) == kRpcPort || ZaroLoadBig16(Transport + 2) == kRpcPort;
}

// The fixed IPv6 header at Offset and the extension headers behind it; AH
// and ESP right behind the fixed header are left to the payload walk,
// which knows their own lengths.
u16 Ipv6HeaderLength(const u8* Frame, u32 Offset, u8* Next) {
  const u8 next = Frame[Offset + 6];
  if (next == 50 || next == 51) {
    *Next = next;
    return 40;
  }
  return _ZaroGetIpv6HeaderLength(Frame, Offset, Next);
}

// The walk behind an IP header of a network-order frame.
u16 PayloadWalk(const u8* Frame, u32 Offset, u8 Protocol, u32* TransportType, u64* Signature) {
  u32 type = 0;
  if (TransportType == nullptr) TransportType = &type;
  *TransportType = ZARO_HEADER_NONE;
  for (u32 steps = 0; steps < ZARO_MAX_PACKET_HEADERS && Offset < ZARO_PACKET_BUFFER_SIZE - 64;
       steps++) {
    switch (Protocol) {
      case 4:
        Protocol = Frame[Offset + 9];
        Offset += (Frame[Offset] & 0xF) * 4u;
        continue;
      case 41: {
        u8 next = 0;
        u16 length = Ipv6HeaderLength(Frame, Offset, &next);
        Protocol = next;
        Offset += length;
        continue;
      }
      case 6:
      case 17:
      case 132:
        *TransportType = Protocol == 6    ? ZARO_HEADER_TCP
                         : Protocol == 17 ? ZARO_HEADER_UDP
                                          : ZARO_HEADER_SCTP;
        AppendSignature(Signature, *TransportType);
        return static_cast<u16>(Offset);
      case 50:
        *TransportType = ZARO_HEADER_TCP;
        return static_cast<u16>(Offset + 16);
      case 51:
        *TransportType = ZARO_HEADER_TCP;
        return static_cast<u16>(Offset + ZaroAhHeaderLength(Frame + Offset));
      default:
        return static_cast<u16>(Offset);  // 59, 253, 254 and unknown values
    }
  }
  return static_cast<u16>(Offset);
}

}  // namespace

u16 _ZaroClassifyL2Header(const u8* Frame, u32* Code) {
  if (Frame == nullptr) return 0;
  L2Info info = Classify(Frame, NetworkWord);
  if (Code != nullptr) *Code = info.Code;
  return info.Length;
}

u16 _ZaroGetPtpHeaderOffset(const u8* Frame, u32* Code) {
  if (Frame == nullptr) return 0;
  L2Info info = Classify(Frame, NetworkWord);
  if (Code != nullptr) *Code = info.Code;
  return info.PtpOffset;
}

u16 _ZaroGetL2HeaderLength(const u8* Frame) {
  if (Frame == nullptr) return 0;
  u16 value = ZaroLoad16(Frame + 12);
  if (value == ZARO_ETHERTYPE_IPV4 || value == ZARO_ETHERTYPE_IPV6 || value == ZARO_ETHERTYPE_PLAIN)
    return 14;
  if (value == ZARO_ETHERTYPE_PTP) return 48;
  if (value > kMaxLengthField) {
    u16 inner = ZaroLoad16(Frame + 16);
    if (inner <= kMaxLengthField) return Frame[18] == 0xAA ? 26 : 18;
    if (inner == ZARO_ETHERTYPE_PTP) return 52;
    if (inner == ZARO_ETHERTYPE_FCOE) return 64;
    return 18;
  }
  return Frame[14] == 0xAA ? 22 : 14;
}

BOOLEAN _ZaroGetL3Info(const u8* Frame, u16* IpOffset, u8* Protocol, u16* PayloadOffset,
                       u16* IpHeaderLength, u32* L2Code, u32* L3Type) {
  if (Frame == nullptr) return FALSE;
  u32 code = 0;
  u16 l2 = _ZaroClassifyL2Header(Frame, &code);
  u8 version = Frame[l2] >> 4;
  u16 header_length = 0;
  u8 protocol = 0;
  u32 l3 = ZARO_HEADER_NONE;
  if (version == 6) {
    l3 = ZARO_HEADER_IPV6;
    header_length = _ZaroGetIpv6HeaderLength(Frame, l2, &protocol);
  } else if (version == 4) {
    l3 = ZARO_HEADER_IPV4;
    header_length = static_cast<u16>((Frame[l2] & 0xF) * 4);
    protocol = Frame[l2 + 9];
  }
  u16 ethertype = ZaroLoadBig16(Frame + 12);
  bool has_ip = !(code == ZARO_HEADER_8023 || code == ZARO_HEADER_8023_PLAIN ||
                  (code == ZARO_HEADER_ETHERNET && ethertype == ZARO_ETHERTYPE_PLAIN) ||
                  (code == ZARO_HEADER_SNAP && version != 4 && version != 6) ||
                  code == ZARO_HEADER_DIAGNOSTIC || code == ZARO_HEADER_FCOE_CMD_SOF0E) &&
                l3 != ZARO_HEADER_NONE;
  if (IpOffset != nullptr) *IpOffset = l2;
  if (Protocol != nullptr) *Protocol = protocol;
  if (IpHeaderLength != nullptr) *IpHeaderLength = header_length;
  if (L2Code != nullptr) *L2Code = code;
  if (L3Type != nullptr) *L3Type = has_ip ? l3 : ZARO_HEADER_NONE;
  if (PayloadOffset != nullptr) *PayloadOffset = has_ip ? static_cast<u16>(l2 + header_length) : l2;
  return has_ip ? TRUE : FALSE;
}

u32 _ZaroGetIpVersion(const u8* Frame, u8 HostOrder) {
  if (Frame == nullptr) return 0;
  u16 l2 = HostOrder == 1 ? _ZaroGetL2HeaderLength(Frame) : _ZaroClassifyL2Header(Frame, nullptr);
  // The first word read as a host word: a host-order IPv4 header keeps its
  // version there, a network-order one in the low byte's high nibble.
  u16 word = ZaroLoad16(Frame + l2);
  u32 version = HostOrder == 1 ? word >> 12 : (word & 0xFF) >> 4;
  if (HostOrder == 1 && version != 4 && (ZaroLoad32(Frame + l2) >> 28) == 6) version = 6;
  return version == 4 || version == 6 ? version : 0;
}

u16 _ZaroGetIpv4PayloadOffset(const u8* Frame, u32* TransportType, u64* Signature) {
  if (Frame == nullptr) return 0;
  u16 ip = _ZaroClassifyL2Header(Frame, nullptr);
  return PayloadWalk(Frame, ip + (Frame[ip] & 0xF) * 4u, Frame[ip + 9], TransportType, Signature);
}

u16 _ZaroGetIpv6PayloadOffset(const u8* Frame, u32* TransportType, u64* Signature) {
  if (Frame == nullptr) return 0;
  u16 ip = _ZaroClassifyL2Header(Frame, nullptr);
  u8 protocol = 0;
  u16 length = Ipv6HeaderLength(Frame, ip, &protocol);
  return PayloadWalk(Frame, ip + length, protocol, TransportType, Signature);
}

u16 _ZaroGetRpcPayloadOffset(const u8* Frame, u16 Offset, u32* TransportType, u32* RpcType) {
  if (Frame == nullptr || TransportType == nullptr) return Offset;
  u32 start = Offset;
  if (*TransportType == ZARO_HEADER_TCP) {
    start += 4;  // the record mark
  } else if (*TransportType != ZARO_HEADER_UDP) {
    return Offset;
  }
  // The message words read stay inside the frame buffer.
  if (start + 32 > ZARO_PACKET_BUFFER_SIZE) return Offset;
  const u8* message = Frame + start;
  u32 kind = ZaroLoadBig32(message + 4);
  u32 payload;
  if (kind == 1) {
    if (RpcType != nullptr) *RpcType = ZARO_HEADER_RPC_REPLY;
    payload = start + 32 + (ZaroLoadBig32(message + 12) & 0x3FF);
  } else if (kind == 2) {
    u32 credentials = ZaroLoadBig32(message + 20) & 0x3FF;
    if (start + 28 + credentials > ZARO_PACKET_BUFFER_SIZE) return Offset;
    if (RpcType != nullptr) *RpcType = ZARO_HEADER_RPC_CALL;
    payload = start + 52 + credentials + (ZaroLoadBig32(message + 24 + credentials) & 0x3FF);
  } else {
    return Offset;
  }
  return payload < ZARO_PACKET_BUFFER_SIZE ? static_cast<u16>(payload) : Offset;
}

u16 _ZaroGetPacketHeaderSignature(const u8* Frame, u32 FrameLength, u64* Signature) {
  u64 signature = 0;
  if (Frame == nullptr || FrameLength < 14) {
    if (Signature != nullptr) *Signature = 0;
    return 0;
  }
  u16 ip = 0;
  u8 protocol = 0;
  u16 payload = 0;
  u16 header_length = 0;
  u32 l2 = 0;
  u32 l3 = 0;
  BOOLEAN has_ip = _ZaroGetL3Info(Frame, &ip, &protocol, &payload, &header_length, &l2, &l3);
  signature = l2;
  if (has_ip) {
    AppendSignature(&signature, l3);
    if (protocol != 253 && protocol != 254) {
      u32 transport = 0;
      u16 l4 = l3 == ZARO_HEADER_IPV6 ? _ZaroGetIpv6PayloadOffset(Frame, &transport, &signature)
                                      : _ZaroGetIpv4PayloadOffset(Frame, &transport, &signature);
      bool rpc = false;
      if (transport == ZARO_HEADER_TCP) {
        payload = static_cast<u16>(l4 + (Frame[l4 + 12] >> 4) * 4);
        rpc = HasRpcPort(Frame + l4);
      } else if (transport == ZARO_HEADER_UDP) {
        payload = static_cast<u16>(l4 + 8);
        rpc = HasRpcPort(Frame + l4);
      } else if (transport == ZARO_HEADER_SCTP) {
        payload = static_cast<u16>(l4 + 12);  // the common header; chunks follow
      } else {
        payload = l4;
      }
      if (rpc) {
        u32 rpc_type = 0;
        payload = _ZaroGetRpcPayloadOffset(Frame, payload, &transport, &rpc_type);
        if (rpc_type != 0) AppendSignature(&signature, rpc_type);
      }
    }
  }
  if (Signature != nullptr) *Signature = signature;
  return payload < FrameLength ? payload : static_cast<u16>(FrameLength);
}

void _ZaroDumpPacket(const u8* Frame, u16 Length) {
  if (Frame == nullptr) return;
  NalDebugPrint(ZARO_DEBUG_PACKET, "\nPacketLength = %d\n", Length);
  for (u32 i = 0; i < Length; i++) {
    if (i != 0 && i % 16 == 0) NalDebugPrint(ZARO_DEBUG_PACKET, "\n");
    NalDebugPrint(ZARO_DEBUG_PACKET, "%02X ", Frame[i]);
  }
  NalDebugPrint(ZARO_DEBUG_PACKET, "\n");
}

u32 _ZaroParseIpv4Address(const char* Text) {
  if (Text == nullptr) return 0;
  u32 address = 0;
  u32 parts = 0;
  const char* p = Text;
  while (parts < 4 && isdigit(static_cast<unsigned char>(*p))) {
    u32 value = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
      value = value * 10 + static_cast<u32>(*p - '0');
      if (value > 255) return 0;
      p++;
    }
    address |= value << (24 - 8 * parts);
    parts++;
    if (*p != '.') break;
    p++;
  }
  return address;
}

u32 _ZaroCopyMacAddress(const u8* Source, u8* Destination) {
  if (Source != nullptr && Destination != nullptr) memcpy(Destination, Source, 6);
  return 0;
}

ZARO_PACKET_FILE* _ZaroOpenPacketFile(const char* Path) {
  if (Path == nullptr) return nullptr;
  FILE* file = fopen(Path, "r");
  if (file == nullptr) return nullptr;
  auto* packet_file = static_cast<ZARO_PACKET_FILE*>(
      NalAllocateMemory(sizeof(ZARO_PACKET_FILE), __FILE__, __LINE__));
  if (packet_file == nullptr) {
    fclose(file);
    return nullptr;
  }
  packet_file->File = file;
  packet_file->Line = 1;
  return packet_file;
}

void _ZaroClosePacketFile(ZARO_PACKET_FILE* File) {
  if (File == nullptr) return;
  if (File->File != nullptr) fclose(File->File);
  NalFreeMemory(File, __FILE__, __LINE__);
}

u16 _ZaroReadHexBytes(ZARO_PACKET_FILE* File, u8* Buffer, u32 Count) {
  if (File == nullptr || File->File == nullptr || Buffer == nullptr || Count == 0) return 0;
  if (Count > ZARO_PACKET_BUFFER_SIZE) Count = ZARO_PACKET_BUFFER_SIZE;
  u32 bytes = 0;
  u32 characters = 0;
  int high = -1;  // the first nibble of a byte being read
  bool rewound = false;
  bool read_since_rewind = false;
  bool reported_line = false;
  while (characters < 10 * Count) {
    int c = fgetc(File->File);
    if (c == EOF) {
      // Nothing read since the start of the file: an empty file.
      if (rewound && !read_since_rewind) break;
      rewind(File->File);
      rewound = true;
      File->Line = 1;
      read_since_rewind = false;
      continue;
    }
    read_since_rewind = true;
    characters++;
    if (c == ';') break;
    if (c == '\n') {
      File->Line++;
      reported_line = false;
      continue;
    }
    if (!isxdigit(c)) {
      if (!isspace(c) && c != ',' && !reported_line) {
        NalDebugPrint(ZARO_DEBUG_PACKET, "Packet file line %u: character '%c' skipped\n",
                      File->Line, c);
        reported_line = true;
      }
      continue;
    }
    int nibble = isdigit(c) ? c - '0' : (tolower(c) - 'a' + 10);
    if (high < 0) {
      high = nibble;
      continue;
    }
    Buffer[bytes++] = static_cast<u8>(high << 4 | nibble);
    high = -1;
    if (bytes == Count) {
      // A frame longer than the buffer: the rest of it is skipped.
      int next;
      bool skipped = false;
      while ((next = fgetc(File->File)) != EOF && next != ';') {
        if (next == '\n') File->Line++;
        skipped = skipped || isxdigit(next);
      }
      if (skipped)
        NalDebugPrint(ZARO_DEBUG_PACKET, "Packet file line %u: frame cut at %u bytes\n", File->Line,
                      Count);
      break;
    }
  }
  if (high >= 0)
    NalDebugPrint(ZARO_DEBUG_PACKET, "Packet file line %u: lone hex digit ignored\n", File->Line);
  return static_cast<u16>(bytes);
}
