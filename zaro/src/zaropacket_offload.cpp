// Frames for the offload tests (checksum and segmentation offload variants
// of the formats, IPsec frames of the current association, software TCP
// segmentation) and for the RSS and receive-filter tests.
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "naldebug.h"
#include "zarodiag.h"
#include "zaropacket_internal.h"

namespace {

constexpr u32 kOffloadSource = 0xC0440001;       // 192.68.0.1
constexpr u32 kOffloadDestination = 0xC0440002;  // 192.68.0.2
constexpr u16 kDontFragment = 0x4000;
constexpr u16 kOffloadSourcePort = 1025;
constexpr u16 kOffloadDestinationPort = 23;

constexpr u32 kSegmentationModes = ZARO_OFFLOAD_TSO | ZARO_OFFLOAD_TSO2;

// Adds a header; NULL (and the stack cleared) when this build has no
// initialiser for the type, so no frame is built from half a stack.
ZARO_PACKET_HEADER* Push(ADAPTER_NODE* Node, ZARO_PACKET_HEADER_TYPE Type) {
  ZARO_PACKET_HEADER* slot = _ZaroAddPacketHeader(Node, Type);
  if (slot != nullptr && slot->Type == Type) return slot;
  NalDebugPrint(ZARO_DEBUG_PACKET, "Header type %u is not available for this frame\n", Type);
  _ZaroClearPacketHeaders(Node);
  return nullptr;
}

ZARO_PACKET_HEADER* PushSelfAddressed(ADAPTER_NODE* Node, ZARO_PACKET_HEADER_TYPE Type) {
  ZARO_PACKET_HEADER* slot = Push(Node, Type);
  if (slot != nullptr) memcpy(slot->Header.Bytes, Node->MacAddress, 6);
  return slot;
}

void SetOffloadAddresses(ZARO_PACKET_HEADER* Ip) {
  Ip->Header.Ipv4.FragmentWord = kDontFragment;
  Ip->Header.Ipv4.SourceAddress = kOffloadSource;
  Ip->Header.Ipv4.DestinationAddress = kOffloadDestination;
}

void SetOffloadTcp(ZARO_PACKET_HEADER* Tcp, u32 Mode) {
  ZARO_TCP_HEADER& tcp = Tcp->Header.Tcp;
  tcp.SourcePort = kOffloadSourcePort;
  tcp.DestinationPort = kOffloadDestinationPort;
  tcp.SequenceNumber = 1;
  tcp.AcknowledgementNumber = 1;
  tcp.Window = 0x8000;
  tcp.OffsetFlags = static_cast<u16>(tcp.OffsetFlags | ZARO_TCP_ACK);
  Tcp->ChecksumMode = (Mode & kSegmentationModes) ? 2 : 1;
  Tcp->AdvanceSequence = 1;
}

// The tunnel formats' outer part: VLAN Ethernet, the tunnel header (and
// the outer UDP of VXLAN), the outer IPv4 and the outer VLAN Ethernet.
bool PushTunnel(ADAPTER_NODE* Node, u32 Mode, bool Vxlan, bool ApplyInfo,
                const ZARO_CUSTOM_PROTOCOL_INFO* Info, bool OuterChecksum) {
  if (PushSelfAddressed(Node, ZARO_HEADER_VLAN) == nullptr) return false;
  if (Vxlan) {
    if (Push(Node, ZARO_HEADER_VXLAN) == nullptr) return false;
    ZARO_PACKET_HEADER* udp = Push(Node, ZARO_HEADER_UDP);
    if (udp == nullptr) return false;
    if (Mode & ZARO_OFFLOAD_UDP_CHECKSUM) udp->ComputeChecksum = 1;
  } else {
    ZARO_PACKET_HEADER* nvgre = Push(Node, ZARO_HEADER_NVGRE);
    if (nvgre == nullptr) return false;
    if (ApplyInfo) nvgre->Header.Nvgre.Flags = Info->NvgreFlags;
  }
  ZARO_PACKET_HEADER* outer_ip = Push(Node, ZARO_HEADER_IPV4);
  if (outer_ip == nullptr) return false;
  if (OuterChecksum) {
    SetOffloadAddresses(outer_ip);
    outer_ip->ComputeChecksum = 1;
  }
  return PushSelfAddressed(Node, ZARO_HEADER_VLAN) != nullptr;
}

// The adapter's SA table entry Index, NULL when there is none.
NAL_IPSEC_SA* AdapterSa(ADAPTER_NODE* Node, u8 Index) {
  if (Node->AdapterHandle == nullptr || !_NalIsHandleValid(Node->AdapterHandle)) return nullptr;
  NAL_IPSEC_SA_TABLE& table = _NalHandleToStructurePtr(Node->AdapterHandle)->IpSecSaTable;
  bool held = table.Sa != nullptr && Index < NalGetMaxIpSecSaCount(Node->AdapterHandle);
  return held ? &table.Sa[Index] : nullptr;
}

// Raises the size the build will take to the stacked length.
void RaiseSizeToStack(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params) {
  u32 stacked = 0;
  _ZaroSetPacketHeaderLengths(Node, &stacked);
  if (Params->GenerateRandomPacketSize == 1) {
    if (_ZaroGetRandomPacketSize(Params) < stacked) Params->MinRandomPacketSize = stacked;
  } else if (Params->PacketSize < stacked) {
    Params->PacketSize = stacked;
  }
}

// The slot index of the first TCP header over IPv4 (over IPsec over IPv4
// with IPsec offload); -1 when none.
s64 FindSegmentableTcp(ADAPTER_NODE* Node, u32 Mode) {
  for (u32 i = 0; i < ZARO_MAX_PACKET_HEADERS; i++) {
    if (ZaroSlotType(Node, i) != ZARO_HEADER_TCP) continue;
    ZARO_PACKET_HEADER_TYPE outside = ZaroSlotType(Node, i + 1);
    if (outside == ZARO_HEADER_IPV4) return i;
    if ((Mode & ZARO_OFFLOAD_IPSEC) && (outside == ZARO_HEADER_AH || outside == ZARO_HEADER_ESP) &&
        ZaroSlotType(Node, i + 2) == ZARO_HEADER_IPV4) {
      return i;
    }
  }
  return -1;
}

// How a frame of the stack is cut: the TCP slot, the segment size, the
// bytes of the headers repeated in every segment and the segment count.
struct SegmentLayout {
  s64 TcpIndex;
  u32 SegmentSize;
  u32 Headers;
  u32 Segments;
};

bool LayoutOf(ADAPTER_NODE* Node, u32 FrameLength, SegmentLayout* Layout) {
  const s64 tcp_index = FindSegmentableTcp(Node, _ZaroGetNodeOffloadMode(Node));
  if (tcp_index < 0) return false;
  ZARO_PACKET_HEADER* slots = Node->PacketHeaders->Slots;
  const u32 count = _ZaroGetPacketHeaderCount(Node->PacketHeaders);
  const u32 segment_size = slots[tcp_index].MaximumSegmentSize;
  if (segment_size == 0) {
    NalDebugPrint(ZARO_DEBUG_PACKET, "No segment size: the frame is not segmented\n");
    return false;
  }
  u32 headers = 0;
  for (u32 i = static_cast<u32>(tcp_index); i < count; i++) headers += slots[i].Length;
  if (FrameLength < headers) return false;
  const u32 payload = FrameLength - headers;
  *Layout = {tcp_index, segment_size, headers,
             payload == 0 ? 1 : (payload + segment_size - 1) / segment_size};
  return true;
}

// Reads a filter family of the adapter for the filter builders.
struct FilterFlow {
  u32 Source;
  u32 Destination;
  u16 SourcePort;
  u16 DestinationPort;
  u32 Kind;  // 0 TCP, 1 UDP, 2 SCTP
};

// Stacks the flow's transport header, IPv4 and a self-addressed Ethernet II
// header and switches the parameters to the caller's stack.
void StackFlow(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, const FilterFlow& Flow) {
  Params->PacketFormat = (Params->PacketFormat & 0xFFFF) | 0xFF370000;
  _ZaroClearPacketHeaders(Node);
  ZARO_PACKET_HEADER* transport = Push(Node, Flow.Kind == 1   ? ZARO_HEADER_UDP
                                             : Flow.Kind == 2 ? ZARO_HEADER_SCTP
                                                              : ZARO_HEADER_TCP);
  if (transport == nullptr) return;
  if (Flow.Kind == 1) {
    transport->Header.Udp.SourcePort = Flow.SourcePort;
    transport->Header.Udp.DestinationPort = Flow.DestinationPort;
  } else if (Flow.Kind == 2) {
    transport->Header.Sctp.SourcePort = Flow.SourcePort;
    transport->Header.Sctp.DestinationPort = Flow.DestinationPort;
    if (_ZaroAddSctpChunk(Node, Params, 7, 0, nullptr, 0) != NAL_SUCCESS) {
      _ZaroClearPacketHeaders(Node);
      return;
    }
  } else {
    transport->Header.Tcp.SourcePort = Flow.SourcePort;
    transport->Header.Tcp.DestinationPort = Flow.DestinationPort;
  }
  ZARO_PACKET_HEADER* ip = Push(Node, ZARO_HEADER_IPV4);
  if (ip == nullptr) return;
  ip->Header.Ipv4.SourceAddress = Flow.Source;
  ip->Header.Ipv4.DestinationAddress = Flow.Destination;
  PushSelfAddressed(Node, ZARO_HEADER_ETHERNET);
}

// Steps a kind the mask does not enable on to the next, at most twice.
u32 EnabledKind(u32 Kind, u32 Mask) {
  for (int step = 0; step < 2 && !(Mask & (1u << Kind)); step++) Kind = (Kind + 1) % 3;
  return Kind;
}

FilterFlow RandomFlow(u32 Index) {
  FilterFlow flow = {};
  flow.Kind = Index % 3;
  flow.Source = _ZaroRandom();
  flow.Destination = _ZaroRandom();
  flow.SourcePort = static_cast<u16>(_ZaroRandom());
  flow.DestinationPort = static_cast<u16>(_ZaroRandom());
  return flow;
}

// The adapter whose filters the builders read: NULL without the offload
// bit or an open adapter.
NAL_ADAPTER_STRUCTURE* FilterAdapter(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 Bit) {
  if (Node == nullptr || Params == nullptr || Node->AdapterHandle == nullptr) return nullptr;
  if (!(_ZaroGetNodeOffloadMode(Node) & Bit) || !_NalIsHandleValid(Node->AdapterHandle)) {
    return nullptr;
  }
  return _NalHandleToStructurePtr(Node->AdapterHandle);
}

// Picks the flow of packet PacketNumber from a filter family (its table,
// its ten fixed flows or random values) and stacks it.
template <typename Filter, typename FlowOf>
void ApplyFilters(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 PacketNumber, u32 Kind,
                  const Filter* Filters, const Filter* Defaults, u8* CurrentFilter, u32 Source,
                  u32 Mask, FlowOf FlowOfFilter) {
  u32 filters = NalGetMaxFilterCount(Node->AdapterHandle, Kind);
  if (filters == 0) filters = 1;
  u32 index = PacketNumber % filters;
  *CurrentFilter = static_cast<u8>(index);
  FilterFlow flow = {};
  if (Source == NAL_FILTER_SOURCE_RANDOM) {
    flow = RandomFlow(index);
    flow.Kind = EnabledKind(flow.Kind, Mask);
  } else if (Source == NAL_FILTER_SOURCE_DEFAULTS) {
    flow = FlowOfFilter(Defaults[index % NAL_DEFAULT_FILTER_COUNT]);
    flow.Kind = EnabledKind(flow.Kind % 3, Mask);
  } else if (Source == NAL_FILTER_SOURCE_ENTRIES) {
    // A disabled kind on an empty stack moves on to the next enabled entry.
    bool empty = _ZaroGetPacketHeaderCount(Node->PacketHeaders) == 0;
    bool found = false;
    for (u32 step = 0; step < (empty ? filters : 1) && !found; step++) {
      FilterFlow candidate = FlowOfFilter(Filters[(index + step) % filters]);
      if (candidate.Kind < 3 && (Mask & (1u << candidate.Kind))) {
        flow = candidate;
        found = true;
      }
    }
    if (!found) return;
  }
  StackFlow(Node, Params, flow);
}

// The trailer behind a frame whose CTSL3 tag stands in for an ESP header:
// pad bytes of 0x0F to a multiple of 4, the pad count, the tag byte and 16
// zero bytes; the transmit context and the IPv4 total length follow it.
u32 AppendCtsl3Trailer(ADAPTER_NODE* Node, u8* Buffer, u32 Size) {
  const u32 tag = _ZaroGetOffloadHeaderOffset(Node, ZARO_OFFSET_CTSL3);
  if (Size < tag + 34) return Size;
  const u32 pad = (4 - (Size - (tag + 34) + 2) % 4) % 4;
  const u32 grown = pad + 18;
  if (Size + grown > ZARO_MAX_FRAME_SIZE) return Size;
  u8 tag_byte = 0;
  _ZaroGetCtsl3TagConfiguration(Node->AdapterHandle, nullptr, &tag_byte, nullptr);
  u8* trailer = Buffer + Size;
  memset(trailer, 0x0F, pad);
  memset(trailer + pad, 0, 18);
  trailer[pad] = static_cast<u8>(pad);
  trailer[pad + 1] = tag_byte;
  NAL_TRANSMIT_CONTEXT context = {};
  if (Node->AdapterHandle != nullptr &&
      NalGetTransmitContext(Node->AdapterHandle, &context) == NAL_SUCCESS) {
    context.IpSecTrailerLength = static_cast<u8>(grown);
    context.IpHeaderLength = static_cast<u16>(context.IpHeaderLength + tag);
    NalSetTransmitContext(Node->AdapterHandle, &context);
  }
  ZaroStoreBig16(Buffer + 16, static_cast<u16>(ZaroLoadBig16(Buffer + 16) + grown));
  return Size + grown;
}

}  // namespace

u16 _ZaroBuildOffloadTestPacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* Destination,
                                u16 DataLength, u8* Data, u8* Buffer) {
  if (Node == nullptr || Node->PacketHeaders == nullptr || Params == nullptr || Buffer == nullptr)
    return 0;
  u32 format = ZaroFrameFormat(Params->PacketFormat);
  u32 mode = _ZaroGetNodeOffloadMode(Node);
  bool tcp_family = format == 6 || format == 7 || format == 13 || format == 16 || format == 19 ||
                    format == 20 || format == 21;
  bool udp_family = format == 8 || format == 9 || format == 14 || format == 17 || format == 48 ||
                    format == 50 || format == 51;
  bool sctp_family = format == 15 || format == 18;
  if (!tcp_family && !udp_family && !sctp_family)
    return _ZaroBuildTestPacket(Node, Params, Destination, DataLength, Data, Buffer);
  const u32 kept_format = Params->PacketFormat;
  _ZaroClearPacketHeaders(Node);
  const ZARO_CUSTOM_PROTOCOL_INFO* info = &Params->CustomProtocolInfo;
  bool apply = info->UseDefaultHeaderValues == 0;
  bool segmentation = (mode & kSegmentationModes) != 0;
  bool ctsl3 = format == 20 || format == 50;

  ZARO_PACKET_HEADER* transport = Push(Node, tcp_family   ? ZARO_HEADER_TCP
                                             : udp_family ? ZARO_HEADER_UDP
                                                          : ZARO_HEADER_SCTP);
  if (transport == nullptr) return 0;
  if (tcp_family && (segmentation || (mode & ZARO_OFFLOAD_TCP_CHECKSUM)))
    SetOffloadTcp(transport, mode);
  if (udp_family && (mode & ZARO_OFFLOAD_UDP_CHECKSUM)) transport->ComputeChecksum = 0;
  if (sctp_family && (mode & ZARO_OFFLOAD_SCTP)) {
    // The CRC is the adapter's to insert.
    transport->Header.Sctp.SourcePort = kOffloadSourcePort;
    transport->Header.Sctp.DestinationPort = kOffloadDestinationPort;
    transport->ComputeChecksum = 0;
  }
  if (apply) _ZaroApplyCustomProtocolInfo(transport, info);
  if (ctsl3) {
    ZARO_PACKET_HEADER* tag = Push(Node, ZARO_HEADER_CTSL3);
    if (tag == nullptr) return 0;
    if (apply) _ZaroApplyCustomProtocolInfo(tag, info);
  }

  ZARO_PACKET_HEADER* ip = Push(Node, ZARO_HEADER_IPV4);
  if (ip == nullptr) return 0;
  if (tcp_family && (segmentation || (mode & ZARO_OFFLOAD_IPV4_CHECKSUM))) {
    SetOffloadAddresses(ip);
    ip->ComputeChecksum = 0;
  }
  if (sctp_family && (mode & ZARO_OFFLOAD_IPV4_CHECKSUM)) {
    SetOffloadAddresses(ip);
    ip->ComputeChecksum = 0;
  }
  if (udp_family && (mode & ZARO_OFFLOAD_IPV4_CHECKSUM)) ip->ComputeChecksum = 0;
  if (apply) _ZaroApplyCustomProtocolInfo(ip, info);

  bool built = true;
  switch (format) {
    case 6:
    case 8:
    case 20:
    case 50:
      built = PushSelfAddressed(Node, ZARO_HEADER_ETHERNET) != nullptr;
      break;
    case 7:
    case 9: {
      ZARO_PACKET_HEADER* snap = Push(Node, ZARO_HEADER_SNAP);
      built = snap != nullptr;
      if (built && apply) _ZaroApplyCustomProtocolInfo(snap, info);
      break;
    }
    case 19:
    case 48:
    case 21:
    case 51: {
      // The tag's second address is its first (the node's).
      ZARO_PACKET_HEADER* tag =
          Push(Node, format == 19 || format == 48 ? ZARO_HEADER_CTSL2 : ZARO_HEADER_SIA);
      built = tag != nullptr;
      if (built) memcpy(tag->Header.Bytes + 6, tag->Header.Bytes, 6);
      break;
    }
    case 13:
    case 16:
      built = PushTunnel(Node, mode, format == 16, apply, info,
                         segmentation || (mode & ZARO_OFFLOAD_IPV4_CHECKSUM));
      break;
    case 15:
    case 18:
      built = PushTunnel(Node, mode, format == 18, apply, info,
                         segmentation || (mode & ZARO_OFFLOAD_IPV4_CHECKSUM));
      break;
    default:  // 14, 17
      built = PushTunnel(Node, mode, format == 17, apply, info,
                         (mode & ZARO_OFFLOAD_IPV4_CHECKSUM) != 0);
      break;
  }
  if (!built) return 0;
  u32 size = _ZaroBuildPacket(Node, Params, Data, DataLength, Buffer);
  Params->PacketFormat = kept_format;
  if (ctsl3 && size != 0) size = AppendCtsl3Trailer(Node, Buffer, size);
  return static_cast<u16>(size);
}

u16 _ZaroBuildIpsecTestPacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* Destination,
                              u16 DataLength, u8* Data, u32 TransportType, u8* Buffer) {
  if (Node == nullptr || Node->PacketHeaders == nullptr || Params == nullptr || Buffer == nullptr)
    return 0;
  u32 mode = _ZaroGetNodeOffloadMode(Node);
  _ZaroClearPacketHeaders(Node);
  NAL_IPSEC_SA sa = {};
  u8 index = Node->AdapterHandle != nullptr ? NalGetCurrentIpSecSa(Node->AdapterHandle, &sa) : 0;
  u32 sequence = sa.SequenceCounter + 1;
  NAL_IPSEC_SA* stored = AdapterSa(Node, index);
  if (stored != nullptr) stored->SequenceCounter = sequence;

  bool udp = TransportType == ZARO_HEADER_UDP;
  ZARO_PACKET_HEADER* transport = Push(Node, udp ? ZARO_HEADER_UDP : ZARO_HEADER_TCP);
  if (transport == nullptr) return 0;
  if (udp) {
    transport->Header.Udp.SourcePort = kOffloadSourcePort;
    transport->Header.Udp.DestinationPort = kOffloadDestinationPort;
  } else {
    transport->Header.Tcp.SourcePort = kOffloadSourcePort;
    transport->Header.Tcp.DestinationPort = kOffloadDestinationPort;
    transport->Header.Tcp.SequenceNumber = sa.TcpSequence;
    transport->Header.Tcp.AcknowledgementNumber = 45;
    if (mode & ZARO_OFFLOAD_TSO) transport->ChecksumMode = 2;
  }
  ZARO_PACKET_HEADER* ipsec = Push(Node, sa.Mode != 0 ? ZARO_HEADER_ESP : ZARO_HEADER_AH);
  if (ipsec == nullptr) return 0;
  if (sa.Mode != 0) {
    ipsec->Header.Esp.Spi = sa.Spi;
    ipsec->Header.Esp.SequenceNumber = sequence;
  } else {
    ipsec->Header.Ah.Spi = sa.Spi;
    ipsec->Header.Ah.SequenceNumber = sequence;
  }
  ZARO_PACKET_HEADER* ip = Push(Node, ZARO_HEADER_IPV4);
  if (ip == nullptr) return 0;
  ip->Header.Ipv4.DestinationAddress = sa.IpAddress[3];
  if (mode & ZARO_OFFLOAD_TSO) {
    ip->Header.Ipv4.SourceAddress = kOffloadSource;
    ip->ComputeChecksum = 0;
  }
  ZARO_PACKET_HEADER* eth = Push(Node, ZARO_HEADER_ETHERNET);
  if (eth == nullptr) return 0;
  if (Destination != nullptr) memcpy(eth->Header.Ethernet.Destination, Destination, 6);

  RaiseSizeToStack(Node, Params);
  u32 size = _ZaroBuildPacket(Node, Params, Data, DataLength, Buffer);
  if (size == 0) return 0;
  u32 count = _ZaroGetPacketHeaderCount(Node->PacketHeaders);

  _ZaroConvertHeadersToHostOrder(Node, count, Buffer);
  u32 type = 0;
  u16 l4 = _ZaroGetIpv4TransportOffset(Node, Buffer, &type);
  if (stored != nullptr && type == ZARO_HEADER_TCP)
    stored->TcpSequence = ZaroLoad32(Buffer + l4 + 4);

  if ((sa.Mode == 1 || sa.Mode == 2) && !(mode & ZARO_OFFLOAD_TSO)) {
    // The ESP trailer: padding 0, 1, 2 to a multiple of 4, the pad count,
    // the next header and room for the integrity value.
    u32 pad = (4 - (size - 32) % 4) % 4;
    u8* trailer = Buffer + size;
    for (u32 i = 0; i < pad; i++) trailer[i] = static_cast<u8>(i);
    memset(trailer + pad, 0, 18);
    trailer[pad] = static_cast<u8>(pad);
    trailer[pad + 1] = type == ZARO_HEADER_TCP ? 6 : type == ZARO_HEADER_UDP ? 17 : 253;
    u32 grown = pad + 18;
    size += grown;
    NAL_TRANSMIT_CONTEXT context = {};
    if (Node->AdapterHandle != nullptr &&
        NalGetTransmitContext(Node->AdapterHandle, &context) == NAL_SUCCESS) {
      context.IpSecTrailerLength = static_cast<u8>(grown);
      context.IpHeaderLength = static_cast<u16>(context.IpHeaderLength + grown);
      NalSetTransmitContext(Node->AdapterHandle, &context);
    }
    u32 ip_offset = _ZaroGetL2HeaderLength(Buffer);
    ZaroStore16(Buffer + ip_offset + 2,
                static_cast<u16>(ZaroLoad16(Buffer + ip_offset + 2) + grown));
    u16 position = 0;
    u16 checksum = _ZaroCalculateIpv4HeaderChecksum(Node, Buffer, &position);
    if (position != 0) ZaroStore16(Buffer + position, checksum);
  }
  _ZaroConvertHeadersToNetworkOrder(Node, count, Buffer);
  return static_cast<u16>(size);
}

ZARO_STATUS _ZaroGetTcpSegmentLayout(ADAPTER_NODE* Node, u32 FrameLength, u32* SegmentCount,
                                     u32* OutputBytes) {
  if (Node == nullptr || Node->PacketHeaders == nullptr || SegmentCount == nullptr ||
      OutputBytes == nullptr) {
    return 1;
  }
  SegmentLayout layout;
  if (!LayoutOf(Node, FrameLength, &layout)) return 1;
  *SegmentCount = layout.Segments;
  *OutputBytes = layout.Segments * (layout.Headers + layout.SegmentSize);
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroSegmentTcpPacket(ADAPTER_NODE* Node, u8* Frame, u32 FrameLength, u8* Output,
                                  u32* SegmentSizes, u32* SegmentCount) {
  if (Node == nullptr || Node->PacketHeaders == nullptr || Frame == nullptr || Output == nullptr ||
      SegmentSizes == nullptr || SegmentCount == nullptr) {
    return 1;
  }
  SegmentLayout layout;
  if (!LayoutOf(Node, FrameLength, &layout)) return 1;
  const s64 tcp_index = layout.TcpIndex;
  ZARO_PACKET_HEADER* slots = Node->PacketHeaders->Slots;
  u32 count = _ZaroGetPacketHeaderCount(Node->PacketHeaders);
  const u32 segment_size = layout.SegmentSize;
  const u32 headers = layout.Headers;
  const u32 payload = FrameLength - headers;
  const u32 segments = layout.Segments;

  s64 ipsec_index = ZaroSlotType(Node, tcp_index + 1) == ZARO_HEADER_IPV4 ? -1 : tcp_index + 1;
  s64 ip_index = ipsec_index < 0 ? tcp_index + 1 : tcp_index + 2;
  u32 ip_offset = 0;
  for (u32 i = count; i-- > static_cast<u32>(ip_index) + 1;) ip_offset += slots[i].Length;
  u32 tcp_offset = headers - slots[tcp_index].Length;
  u32 ip_and_below = 0;
  for (s64 i = tcp_index; i <= ip_index; i++) ip_and_below += slots[i].Length;

  u32 first_sequence = 0;
  u16 cleared_flags = 0;
  for (u32 k = 0; k < segments; k++) {
    u8* segment = Output + static_cast<size_t>(k) * (headers + segment_size);
    u32 chunk =
        (k + 1 < segments || payload % segment_size == 0) ? segment_size : payload % segment_size;
    if (payload == 0) chunk = 0;
    memcpy(segment, Frame, headers);
    memcpy(segment + headers, Frame + headers + static_cast<size_t>(k) * segment_size, chunk);
    SegmentSizes[k] = headers + chunk;
    _ZaroConvertHeaderRange(Node, static_cast<u32>(tcp_index), count, segment);

    u8* tcp = segment + tcp_offset;
    if (k == 0) {
      first_sequence = ZaroLoad32(tcp + 4);
      cleared_flags = ZaroLoad16(tcp + 12) & (ZARO_TCP_SYN | ZARO_TCP_PSH);
    }
    ZaroStore32(tcp + 4, first_sequence + k * segment_size);
    // Only the last segment keeps the flags that end a send.
    u16 flags = ZaroLoad16(tcp + 12) & ~(ZARO_TCP_SYN | ZARO_TCP_PSH);
    if (k + 1 == segments) flags |= cleared_flags;
    ZaroStore16(tcp + 12, flags);

    u8* ipsec = ipsec_index < 0 ? nullptr : segment + ip_offset + slots[ip_index].Length;
    if (ipsec != nullptr) {
      // AH: sequence at 8, value at 12; ESP: sequence at 4, value at 8.
      bool ah = slots[ipsec_index].Type == ZARO_HEADER_AH;
      u8* sequence = ipsec + (ah ? 8 : 4);
      u8* value = ipsec + (ah ? 12 : 8);
      ZaroStore32(sequence, ZaroLoad32(sequence) + k);
      u64 random;
      memcpy(&random, value, 8);
      random += k;
      memcpy(value, &random, 8);
    }
    u8* ip = segment + ip_offset;
    ZaroStore16(ip + 2, static_cast<u16>(ip_and_below + chunk));
    ZaroStore16(ip + 4, static_cast<u16>(ZaroLoad16(ip + 4) + k));
    u16 position = 0;
    ZaroStore16(tcp + 16, 0);
    u16 checksum = _ZaroCalculateTcpChecksum(Node, segment, &position, 0, headers + chunk);
    if (position != 0) ZaroStore16(segment + position, checksum);
    checksum = _ZaroCalculateIpv4HeaderChecksum(Node, segment, &position);
    if (position != 0) ZaroStore16(segment + position, checksum);
    _ZaroConvertHeaderRange(Node, static_cast<u32>(tcp_index), count, segment);
  }
  *SegmentCount = segments;
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroApplyTupleFilterToPacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                          u32 PacketNumber) {
  NAL_ADAPTER_STRUCTURE* adapter = FilterAdapter(Node, Params, ZARO_OFFLOAD_TUPLE);
  if (adapter == nullptr || adapter->TupleFilterConfig.Filters == nullptr) return NAL_SUCCESS;
  NAL_TUPLE_FILTER_CONFIG& config = adapter->TupleFilterConfig;
  auto flow_of = [](const NAL_TUPLE_FILTER& Filter) {
    return FilterFlow{Filter.SourceAddress, Filter.DestinationAddress, Filter.SourcePort,
                      Filter.DestinationPort, Filter.Protocol};
  };
  ApplyFilters(Node, Params, PacketNumber, NAL_FILTER_KIND_TUPLE, config.Filters,
               config.DefaultFilters, &config.CurrentFilter, config.TupleSource,
               config.ProtocolMask, flow_of);
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroApplyFlowFilterToPacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                         u32 PacketNumber) {
  NAL_ADAPTER_STRUCTURE* adapter = FilterAdapter(Node, Params, ZARO_OFFLOAD_STREAMSORT);
  if (adapter == nullptr || adapter->StreamSortFilterConfig.Filters == nullptr) return NAL_SUCCESS;
  NAL_STREAMSORT_FILTER_CONFIG& config = adapter->StreamSortFilterConfig;
  auto flow_of = [](const NAL_STREAMSORT_FILTER& Filter) {
    return FilterFlow{Filter.SourceAddress[NAL_STREAMSORT_IPV4_WORD],
                      Filter.DestinationAddress[NAL_STREAMSORT_IPV4_WORD], Filter.SourcePort,
                      Filter.DestinationPort, static_cast<u32>(Filter.FlowType & 3)};
  };
  ApplyFilters(Node, Params, PacketNumber, NAL_FILTER_KIND_STREAMSORT, config.Filters,
               config.DefaultFilters, &config.CurrentFilter, config.TupleSource,
               config.FlowTypeMask, flow_of);
  return NAL_SUCCESS;
}

u16 _ZaroBuildRssTestPacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                            ZARO_RSS_TEST_VECTOR* Vectors, u32 Index, u8* Destination, u8* Buffer) {
  if (Node == nullptr || Node->PacketHeaders == nullptr || Params == nullptr || Buffer == nullptr)
    return 0;
  u32 kept_format = Params->PacketFormat;
  _ZaroClearPacketHeaders(Node);
  u32 mode = _ZaroGetNodeOffloadMode(Node);
  ZARO_RSS_TEST_VECTOR vector = {};
  if ((mode & ZARO_OFFLOAD_RSS) && Vectors != nullptr) vector = Vectors[Index];
  u32 type = vector.PacketType;
  bool ipv6 = type == 3 || type == 4 || type == 5;

  if (type != 2 && type != 4 && type != 5) {
    ZARO_PACKET_HEADER* tcp = Push(Node, ZARO_HEADER_TCP);
    if (tcp == nullptr) return 0;
    tcp->Header.Tcp.SourcePort = vector.SourcePort;
    tcp->Header.Tcp.DestinationPort = vector.DestinationPort;
    tcp->Header.Tcp.SequenceNumber = 1;
    tcp->Header.Tcp.AcknowledgementNumber = 1;
    tcp->Header.Tcp.Window = 0x8000;
    tcp->Header.Tcp.OffsetFlags = static_cast<u16>(tcp->Header.Tcp.OffsetFlags | ZARO_TCP_ACK);
    tcp->AdvanceSequence = 1;
  }
  if ((mode & ZARO_OFFLOAD_CTSL3) && Push(Node, ZARO_HEADER_CTSL3) == nullptr) return 0;
  ZARO_PACKET_HEADER* ip = Push(Node, ipv6 ? ZARO_HEADER_IPV6 : ZARO_HEADER_IPV4);
  if (ip == nullptr) return 0;
  if (ipv6) {
    // Four host words per address, each giving two groups, low half first.
    for (u32 word = 0; word < 4; word++) {
      ip->Header.Ipv6.SourceAddress[2 * word] = static_cast<u16>(vector.SourceAddress[word]);
      ip->Header.Ipv6.SourceAddress[2 * word + 1] =
          static_cast<u16>(vector.SourceAddress[word] >> 16);
      ip->Header.Ipv6.DestinationAddress[2 * word] =
          static_cast<u16>(vector.DestinationAddress[word]);
      ip->Header.Ipv6.DestinationAddress[2 * word + 1] =
          static_cast<u16>(vector.DestinationAddress[word] >> 16);
    }
  } else {
    ip->Header.Ipv4.FragmentWord = kDontFragment;
    ip->Header.Ipv4.SourceAddress = vector.SourceAddress[3];
    ip->Header.Ipv4.DestinationAddress = vector.DestinationAddress[3];
    ip->ComputeChecksum = 1;
  }
  ZARO_PACKET_HEADER_TYPE outer = (mode & ZARO_OFFLOAD_CTSL2) ? ZARO_HEADER_CTSL2
                                  : (mode & ZARO_OFFLOAD_SIA) ? ZARO_HEADER_SIA
                                                              : ZARO_HEADER_ETHERNET;
  ZARO_PACKET_HEADER* l2 = Push(Node, outer);
  if (l2 == nullptr) return 0;
  if (outer == ZARO_HEADER_ETHERNET) {
    memcpy(l2->Header.Ethernet.Destination, Destination != nullptr ? Destination : Node->MacAddress,
           6);
  } else {
    memcpy(l2->Header.Bytes + 6, Destination != nullptr ? Destination : l2->Header.Bytes, 6);
  }
  Params->PacketFormat = 0xFF370001;
  u16 size = _ZaroBuildPacket(Node, Params, nullptr, 0, Buffer);
  Params->PacketFormat = kept_format;
  return size;
}
