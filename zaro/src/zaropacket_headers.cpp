// The protocol headers of the stack: defaults, copy checks and byte order of
// the Ethernet, VLAN, 802.3, PTP, IPv4, IPv6, IPsec, ICMP, TCP, UDP, NVGRE
// and VXLAN headers, and the IPv6 extension headers; the SCTP, RPC, switch
// tag and FCoE headers have their own sources, reached from here.
#include <initializer_list>

#include "nalapi.h"
#include "nalapi_feat.h"
#include "naldebug.h"
#include "zarodiag.h"
#include "zaropacket_internal.h"

namespace {

constexpr u32 kDefaultIpv4Source = 0xC0A80001;  // 192.168.0.1
constexpr u16 kDefaultPort = 1021;
constexpr u16 kDefaultDestinationPort = 1022;
constexpr u16 kRpcPort = 2049;
constexpr u16 kVxlanDestinationPort = 1023;
constexpr u32 kTsoSegmentSize = 600;

void InitMacAddresses(ADAPTER_NODE* Node, u8* Destination, u8* Source) {
  memcpy(Destination, kZaroBroadcastAddress, 6);
  memcpy(Source, Node->MacAddress, 6);
}

// The protocol number an IP header carries for the header inside it.
u8 ProtocolOf(ZARO_PACKET_HEADER_TYPE Type, u8 Otherwise) {
  switch (Type) {
    case ZARO_HEADER_IPV4:
      return 4;
    case ZARO_HEADER_IPV6:
      return 41;
    case ZARO_HEADER_AH:
      return 51;
    case ZARO_HEADER_ESP:
    case ZARO_HEADER_CTSL3:
      return 50;
    case ZARO_HEADER_ICMP:
      return 1;
    case ZARO_HEADER_TCP:
      return 6;
    case ZARO_HEADER_UDP:
      return 17;
    case ZARO_HEADER_SCTP:
      return 132;
    default:
      return Otherwise;
  }
}

bool IsIpType(ZARO_PACKET_HEADER_TYPE Type) {
  return Type == ZARO_HEADER_IPV4 || Type == ZARO_HEADER_IPV6;
}

// The copy check of the Ethernet II and VLAN EtherTypes.
bool IsStackEtherType(u16 EtherType, u32 Count) {
  return EtherType == ZARO_ETHERTYPE_IPV4 || EtherType == ZARO_ETHERTYPE_IPV6 ||
         EtherType == ZARO_ETHERTYPE_PTP || (EtherType == ZARO_ETHERTYPE_PLAIN && Count == 1);
}

bool IsVlanIdValid(u16 TagControl) {
  u16 id = TagControl & 0x0FFF;
  return id >= 1 && id <= 4094;
}

// The index of the lowest slot of the type, -1 when none.
s64 FirstSlotOf(ZARO_PACKET_HEADER* Slots, ZARO_PACKET_HEADER_TYPE Type) {
  for (u32 i = 0; i < ZARO_MAX_PACKET_HEADERS; i++) {
    if (Slots[i].Type == Type) return i;
  }
  return -1;
}

// TRUE when a slot outside Index (copied earlier, as the copy goes from the
// outermost inward) is an IP header.
bool HasOuterIpHeader(ADAPTER_NODE* Node, u32 Index) {
  for (u32 i = Index + 1; i < ZARO_MAX_PACKET_HEADERS; i++) {
    if (IsIpType(ZaroSlotType(Node, i))) return true;
  }
  return false;
}

// Copies the fixed part and the options padded with zeros up to the slot's
// length.
void CopyWithOptions(const ZARO_PACKET_HEADER* Slot, u32 Fixed, u8* Out) {
  memcpy(Out, Slot->Header.Bytes, Fixed);
  u32 option_bytes = Slot->Length > Fixed ? Slot->Length - Fixed : 0;
  u32 used = 0;
  while (used < option_bytes && used < ZARO_MAX_OPTION_BYTES && Slot->OptionBytes[used] != 0)
    used++;
  if (used < option_bytes && used < ZARO_MAX_OPTION_BYTES) used++;  // the terminating zero
  memcpy(Out + Fixed, Slot->OptionBytes, used);
  memset(Out + Fixed + used, 0, option_bytes - used);
}

ZARO_STATUS CopyIpv4(ADAPTER_NODE* Node, u32 Index, ZARO_PACKET_HEADER* Slot, u8 Preset, u8* Out,
                     u32* Copied) {
  const ZARO_IPV4_HEADER& ip = Slot->Header.Ipv4;
  u32 header_length = ((ip.VersionLengthTos >> 8) & 0xF) * 4;
  bool has_options = Slot->OptionBytes[0] != 0;
  if (!Preset) {
    u8 protocol = static_cast<u8>(ip.TtlProtocol);
    static const u8 kKnown[] = {6, 17, 4, 41, 253, 51, 50, 132, 1, 47};
    bool known = false;
    for (u8 value : kKnown) known = known || value == protocol;
    if ((!has_options && ip.VersionLengthTos != 0x4500) || ip.TotalLength < 20 || !known ||
        ip.Checksum != 0 || (has_options && header_length > 20 && ip.TotalLength <= 20) ||
        protocol != _ZaroGetInnerIpProtocol(Node, Index)) {
      return ZARO_PACKET_FAILED_VALIDATION;
    }
  }
  if (!has_options || header_length == 20) {
    memcpy(Out, Slot->Header.Bytes, 20);
    if (Slot->Length > 20) CopyWithOptions(Slot, 20, Out);
    *Copied = Slot->Length;
  } else if (header_length == 20 + _ZaroGetPaddedOptionLength(Slot->OptionBytes)) {
    CopyWithOptions(Slot, 20, Out);
    *Copied = Slot->Length;
  } else {
    *Copied = 0;  // a header length that does not match its options: nothing fits
  }
  return NAL_SUCCESS;
}

ZARO_STATUS CopyTcp(ADAPTER_NODE* Node, ZARO_PACKET_HEADER* Slot, u32 Count, u8 Preset, u8* Out,
                    u32* Copied) {
  const ZARO_TCP_HEADER& tcp = Slot->Header.Tcp;
  u32 data_offset = (tcp.OffsetFlags >> 12) * 4;
  bool has_options = Slot->OptionBytes[0] != 0;
  if (!Preset) {
    if (Count > 1) {
      s64 first = FirstSlotOf(ZaroSlots(Node), ZARO_HEADER_TCP);
      ZARO_PACKET_HEADER_TYPE outside = ZaroSlotType(Node, first + 1);
      if (!IsIpType(outside) && outside != ZARO_HEADER_AH && outside != ZARO_HEADER_ESP &&
          outside != ZARO_HEADER_CTSL3) {
        return ZARO_PACKET_FAILED_VALIDATION;
      }
    }
    u16 flags = tcp.OffsetFlags;
    if ((flags & 0x0FC0) != 0 || ((flags & ZARO_TCP_SYN) && (flags & ZARO_TCP_FIN)) ||
        tcp.Checksum != 0) {
      return ZARO_PACKET_FAILED_VALIDATION;
    }
    if (data_offset != 20) {
      if (has_options ? (data_offset <= 20 ||
                         data_offset != 20 + _ZaroGetPaddedOptionLength(Slot->OptionBytes))
                      : data_offset > 20) {
        return ZARO_PACKET_FAILED_VALIDATION;
      }
    }
  }
  if (!has_options || data_offset == 20 ||
      data_offset == 20 + _ZaroGetPaddedOptionLength(Slot->OptionBytes)) {
    memcpy(Out, Slot->Header.Bytes, 20);
    if (Slot->Length > 20) CopyWithOptions(Slot, 20, Out);
    *Copied = Slot->Length;
  } else {
    *Copied = 0;
  }
  return NAL_SUCCESS;
}

bool IsKnownIpv6NextHeader(u8 Value) {
  static const u8 kKnown[] = {4, 41, 51, 50, 1, 6, 17, 132, 254, 59};
  for (u8 known : kKnown) {
    if (known == Value) return true;
  }
  return _ZaroIsIpv6ExtensionHeader(Value);
}

u32 RoundUpTo8(u32 Value) {
  return (Value + 7) & ~7u;
}

}  // namespace

u32 _ZaroGetNodeOffloadMode(ADAPTER_NODE* Node) {
  if (Node == nullptr || Node->AdapterHandle == nullptr) return 0;
  return NalGetOffloadMode(Node->AdapterHandle);
}

u32 _ZaroGetPaddedOptionLength(const u8* Options) {
  if (Options == nullptr || Options[0] == 0) return 0;
  u32 length = 0;
  while (length < ZARO_MAX_OPTION_BYTES && Options[length] != 0) length++;
  if (length < ZARO_MAX_OPTION_BYTES) length++;  // the terminating zero counts
  u32 padded = (length + 3) & ~3u;
  return padded > ZARO_MAX_OPTION_BYTES ? ZARO_MAX_OPTION_BYTES : padded;
}

u16 _ZaroGetInnerEtherType(ADAPTER_NODE* Node, u32 Index) {
  if (Index == 0 || Index >= ZARO_MAX_PACKET_HEADERS) return ZARO_ETHERTYPE_PLAIN;
  switch (ZaroSlotType(Node, Index - 1)) {
    case ZARO_HEADER_PTP:
      return ZARO_ETHERTYPE_PTP;
    case ZARO_HEADER_IPV4:
      return ZARO_ETHERTYPE_IPV4;
    case ZARO_HEADER_IPV6:
      return ZARO_ETHERTYPE_IPV6;
    default:
      return ZARO_ETHERTYPE_PLAIN;
  }
}

u8 _ZaroGetInnerIpProtocol(ADAPTER_NODE* Node, u32 Index) {
  if (Index == 0 || Index > ZARO_MAX_PACKET_HEADERS) return 253;
  ZARO_PACKET_HEADER_TYPE inside = ZaroSlotType(Node, Index - 1);
  return inside == ZARO_HEADER_NVGRE ? 47 : ProtocolOf(inside, 253);
}

u16 _ZaroGetInnerHeaderKind(ADAPTER_NODE* Node, u32 Index) {
  if (Index == 0 || Index >= ZARO_MAX_PACKET_HEADERS) return 0;
  switch (ZaroSlotType(Node, Index - 1)) {
    case ZARO_HEADER_IPV4:
      return ZARO_ETHERTYPE_IPV4;
    case ZARO_HEADER_IPV6:
      return ZARO_ETHERTYPE_IPV6;
    case ZARO_HEADER_TCP:
      return 6;
    case ZARO_HEADER_UDP:
      return 17;
    default:
      return 0;
  }
}

u8 _ZaroGetIpv6NextHeader(ADAPTER_NODE* Node, u32 Index) {
  if (Index == 0 || Index >= ZARO_MAX_PACKET_HEADERS) return 59;
  u8 protocol = ProtocolOf(ZaroSlotType(Node, Index - 1), 0);
  if (protocol != 0) return protocol;
  u8 own = ZaroSlots(Node)[Index].Header.Ipv6.NextHeader;
  return _ZaroIsIpv6ExtensionHeader(own) ? own : 254;
}

BOOLEAN _ZaroInitPacketHeader(ADAPTER_NODE* Node, ZARO_PACKET_HEADER* Slot, u32 Index,
                              ZARO_PACKET_HEADER_TYPE Type) {
  if (Node == nullptr || Node->PacketHeaders == nullptr || Slot == nullptr) return FALSE;
  ZARO_PACKET_HEADER_AREA* area = Node->PacketHeaders;
  ZARO_PACKET_HEADER_TYPE inside = ZaroSlotType(Node, static_cast<s64>(Index) - 1);
  switch (Type) {
    case ZARO_HEADER_ETHERNET: {  // _ZaroInitEthernetHeader
      ZARO_ETHERNET_HEADER& h = Slot->Header.Ethernet;
      InitMacAddresses(Node, h.Destination, h.Source);
      h.EtherType = _ZaroGetInnerEtherType(Node, Index);
      Slot->Length = 14;
      Slot->PadToMinimum = 1;
      break;
    }
    case ZARO_HEADER_8023: {  // _ZaroInit8023Header
      ZARO_ETHERNET_HEADER& h = Slot->Header.Ethernet;
      InitMacAddresses(Node, h.Destination, h.Source);
      Slot->Length = 14;
      break;
    }
    case ZARO_HEADER_SNAP: {  // _ZaroInitSnapHeader
      ZARO_SNAP_HEADER& h = Slot->Header.Snap;
      InitMacAddresses(Node, h.Destination, h.Source);
      h.Dsap = 0xAA;
      h.Ssap = 0xAA;
      h.Control = 0x03;
      h.EtherType = ZARO_ETHERTYPE_IPV4;
      Slot->Length = 22;
      break;
    }
    case ZARO_HEADER_VLAN: {  // _ZaroInitVlanHeader
      ZARO_VLAN_HEADER& h = Slot->Header.Vlan;
      InitMacAddresses(Node, h.Destination, h.Source);
      h.Tpid = ZARO_ETHERTYPE_VLAN;
      h.TagControl = 0x0001;
      h.EtherType = _ZaroGetInnerEtherType(Node, Index);
      Slot->Length = 18;
      break;
    }
    case ZARO_HEADER_VLAN_SNAP: {  // _ZaroInitVlanSnapHeader
      ZARO_VLAN_SNAP_HEADER& h = Slot->Header.VlanSnap;
      InitMacAddresses(Node, h.Destination, h.Source);
      h.Tpid = ZARO_ETHERTYPE_VLAN;
      h.TagControl = 0x0001;
      h.Dsap = 0xAA;
      h.Ssap = 0xAA;
      h.Control = 0x03;
      h.EtherType = ZARO_ETHERTYPE_IPV4;
      Slot->Length = 26;
      break;
    }
    case ZARO_HEADER_LLC: {  // _ZaroInitLlcHeader (not stackable)
      ZARO_LLC_HEADER& h = Slot->Header.Llc;
      InitMacAddresses(Node, h.Destination, h.Source);
      h.Dsap = 0xAA;
      h.Ssap = 0xAA;
      h.Control = 0x03;
      Slot->Length = 17;
      break;
    }
    case ZARO_HEADER_PTP: {  // _ZaroInitPtpHeader
      static const u8 kClockIdentity[8] = {0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
      ZARO_PTP_HEADER& h = Slot->Header.Ptp;
      h.MessageType = 1;
      h.Version = 2;
      memcpy(h.ClockIdentity, kClockIdentity, sizeof(kClockIdentity));
      h.SourcePortNumber = 0x0140;
      h.SequenceId = 0xABCD;
      Slot->Length = 34;
      break;
    }
    case ZARO_HEADER_IPV4: {  // _ZaroInitIpv4Header
      ZARO_IPV4_HEADER& h = Slot->Header.Ipv4;
      h.VersionLengthTos = 0x4500;
      h.TotalLength = 20;
      h.TtlProtocol = static_cast<u16>(0xFF00 | _ZaroGetInnerIpProtocol(Node, Index));
      h.SourceAddress = kDefaultIpv4Source;
      h.DestinationAddress = 0xFFFFFFFF;
      Slot->ComputeChecksum = 1;
      Slot->Length = 20;
      break;
    }
    case ZARO_HEADER_IPV6: {  // _ZaroInitIpv6Header
      ZARO_IPV6_HEADER& h = Slot->Header.Ipv6;
      h.VersionClassFlow = 0x60000000;
      h.PayloadLength = 6;
      h.NextHeader = _ZaroGetIpv6NextHeader(Node, Index);
      h.HopLimit = 64;
      h.SourceAddress[0] = 0x2001;
      for (u16& group : h.DestinationAddress) group = 0xFFFF;
      Slot->Length = 40;
      break;
    }
    case ZARO_HEADER_AH: {  // _ZaroInitAhHeader
      ZARO_AH_HEADER& h = Slot->Header.Ah;
      h.NextHeader = inside == ZARO_HEADER_TCP   ? 6
                     : inside == ZARO_HEADER_UDP ? 17
                     : Index == 0                ? 253
                                                 : 0;
      h.PayloadLength = 7;
      h.Spi = 1;
      h.SequenceNumber = area->PacketSequence;
      u64 high = _ZaroRandom();
      h.RandomValue = high << 32 | _ZaroRandom();
      Slot->Length = 36;
      break;
    }
    case ZARO_HEADER_ESP: {  // _ZaroInitEspHeader
      ZARO_ESP_HEADER& h = Slot->Header.Esp;
      h.Spi = 1;
      h.SequenceNumber = area->PacketSequence;
      u64 high = _ZaroRandom();
      h.RandomValue = high << 32 | _ZaroRandom();
      Slot->Length = 16;
      break;
    }
    case ZARO_HEADER_ICMP: {  // _ZaroInitIcmpHeader (not stackable)
      ZARO_ICMP_HEADER& h = Slot->Header.Icmp;
      h.Type = 8;
      h.SequenceNumber = static_cast<u16>(area->NextTcpSequence);
      Slot->Length = 8;
      break;
    }
    case ZARO_HEADER_TCP: {  // _ZaroInitTcpHeader
      ZARO_TCP_HEADER& h = Slot->Header.Tcp;
      h.SourcePort = inside == ZARO_HEADER_RPC_REPLY ? kRpcPort : kDefaultPort;
      h.DestinationPort = inside == ZARO_HEADER_RPC_CALL ? kRpcPort : kDefaultDestinationPort;
      h.SequenceNumber = area->NextTcpSequence;
      h.OffsetFlags = 0x5000;
      h.Window = 0xFFFF;
      if (_ZaroGetNodeOffloadMode(Node) & ZARO_OFFLOAD_TSO2) {
        Slot->MaximumSegmentSize = kTsoSegmentSize;
      } else {
        u32 segment_size = 0;
        if (Node->AdapterHandle != nullptr)
          NalGetFeatureParameter(Node->AdapterHandle, &segment_size);
        Slot->MaximumSegmentSize = segment_size;
      }
      Slot->Length = 20;
      break;
    }
    case ZARO_HEADER_UDP: {  // _ZaroInitUdpHeader
      ZARO_UDP_HEADER& h = Slot->Header.Udp;
      h.SourcePort = inside == ZARO_HEADER_RPC_REPLY ? kRpcPort : kDefaultPort;
      h.DestinationPort = inside == ZARO_HEADER_RPC_CALL ? kRpcPort
                          : inside == ZARO_HEADER_VXLAN  ? kVxlanDestinationPort
                                                         : kDefaultDestinationPort;
      h.Length = 8;
      Slot->ComputeChecksum = 1;
      Slot->Length = 8;
      break;
    }
    case ZARO_HEADER_NVGRE: {  // _ZaroInitNvgreHeader
      ZARO_NVGRE_HEADER& h = Slot->Header.Nvgre;
      h.Flags = 0x2000;
      h.ProtocolType = ZARO_ETHERTYPE_NVGRE;
      h.VirtualSubnetId[2] = 1;
      Slot->Length = 8;
      break;
    }
    case ZARO_HEADER_VXLAN: {  // _ZaroInitVxlanHeader
      ZARO_VXLAN_HEADER& h = Slot->Header.Vxlan;
      h.Flags = 0x08;
      h.NetworkId[2] = 1;
      Slot->Length = 8;
      break;
    }
    case ZARO_HEADER_SCTP:
      _ZaroInitSctpHeader(Node, Slot);
      break;
    case ZARO_HEADER_RPC_CALL:
      _ZaroInitRpcCallHeader(Node, Slot);
      break;
    case ZARO_HEADER_RPC_REPLY:
      _ZaroInitRpcReplyHeader(Node, Slot);
      break;
    case ZARO_HEADER_SIA:
      _ZaroInitSiaHeader(Node, Slot, Index);
      break;
    case ZARO_HEADER_CTSL2:
      _ZaroInitCtsl2Header(Node, Slot, Index);
      break;
    case ZARO_HEADER_CTSL3:
      _ZaroInitCtsl3Header(Node, Slot, Index);
      break;
    case ZARO_HEADER_FCOE_CMD_SOF0E:
    case ZARO_HEADER_FCOE_SOF0E:
    case ZARO_HEADER_FCOE_CMD_SOF0D:
    case ZARO_HEADER_FCOE_SOF0D:
      _ZaroInitFcoeHeader(Node, Slot, Type);
      break;
    default:
      return FALSE;
  }
  Slot->Type = Type;
  return TRUE;
}

ZARO_STATUS _ZaroCopyPacketHeader(ADAPTER_NODE* Node, u32 Index, u8* Frame, u32 Offset,
                                  u32* Copied) {
  ZARO_PACKET_HEADER* slots = ZaroSlots(Node);
  if (slots == nullptr || Frame == nullptr || Copied == nullptr || Index >= ZARO_MAX_PACKET_HEADERS)
    return 1;
  ZARO_PACKET_HEADER* slot = &slots[Index];
  u8 preset = Node->PacketHeaders->PresetLengths;
  u32 count = _ZaroGetPacketHeaderCount(Node->PacketHeaders);
  ZARO_PACKET_HEADER_TYPE inside = ZaroSlotType(Node, static_cast<s64>(Index) - 1);
  u8* out = Frame + Offset;
  *Copied = 0;
  bool valid = true;
  ZARO_STATUS failure = ZARO_PACKET_FAILED_VALIDATION;

  switch (slot->Type) {
    case ZARO_HEADER_ETHERNET:
      valid = IsStackEtherType(slot->Header.Ethernet.EtherType, count);
      break;
    case ZARO_HEADER_SNAP:
      valid = count <= 1 || IsIpType(inside);
      break;
    case ZARO_HEADER_VLAN:
      valid = IsStackEtherType(slot->Header.Vlan.EtherType, count) &&
              IsVlanIdValid(slot->Header.Vlan.TagControl);
      break;
    case ZARO_HEADER_VLAN_SNAP:
      valid = (count <= 1 || IsIpType(inside)) && IsVlanIdValid(slot->Header.VlanSnap.TagControl) &&
              slot->Header.VlanSnap.Length <= 1500;
      if (!valid) failure = 1;
      break;
    case ZARO_HEADER_PTP:
      valid = count >= 2;
      break;
    case ZARO_HEADER_8023:
      valid = slot->Header.Ethernet.EtherType <= 1500;
      failure = 1;
      break;
    case ZARO_HEADER_IPV4:
      return CopyIpv4(Node, Index, slot, preset, out, Copied);
    case ZARO_HEADER_IPV6: {
      const ZARO_IPV6_HEADER& ip = slot->Header.Ipv6;
      if (!preset && ((ip.VersionClassFlow >> 28) != 6 || !IsKnownIpv6NextHeader(ip.NextHeader))) {
        return ZARO_PACKET_FAILED_VALIDATION;
      }
      memcpy(out, slot->Header.Bytes, 40);
      *Copied = 40;
      if (slot->HasExtensions == 1) {
        memcpy(out + 40, slot->Data, slot->ExtensionLength);
        *Copied += slot->ExtensionLength;
      }
      return NAL_SUCCESS;
    }
    case ZARO_HEADER_AH:
      if (!preset && !HasOuterIpHeader(Node, Index)) return 1;
      if (ZaroSlotType(Node, Index + 1) == ZARO_HEADER_IPV6) {
        static const u8 kIpv6Bytes[4] = {0, 1, 2, 3};
        memcpy(slot->Header.Ah.Ipv6Bytes, kIpv6Bytes, 4);
      }
      break;
    case ZARO_HEADER_ESP:
      valid = preset || HasOuterIpHeader(Node, Index);
      failure = 1;
      break;
    case ZARO_HEADER_TCP:
      return CopyTcp(Node, slot, count, preset, out, Copied);
    case ZARO_HEADER_UDP: {
      if (count > 1) {
        s64 first = FirstSlotOf(slots, ZARO_HEADER_UDP);
        ZARO_PACKET_HEADER_TYPE outside = ZaroSlotType(Node, first + 1);
        valid = IsIpType(outside) || outside == ZARO_HEADER_AH || outside == ZARO_HEADER_ESP ||
                outside == ZARO_HEADER_CTSL3;
      }
      valid = valid && slot->Header.Udp.Checksum == 0;
      break;
    }
    case ZARO_HEADER_NVGRE:
      valid = slot->Header.Nvgre.Flags == 0x2000 ||
              slot->Header.Nvgre.ProtocolType == ZARO_ETHERTYPE_NVGRE;
      break;
    case ZARO_HEADER_VXLAN:
      valid = slot->Header.Vxlan.Flags == 0x08;
      break;
    case ZARO_HEADER_SCTP:
      return _ZaroCopySctpHeader(Node, Index, Frame, Offset, Copied);
    case ZARO_HEADER_RPC_CALL:
      return _ZaroCopyRpcCallHeader(Node, Index, Frame, Offset, Copied);
    case ZARO_HEADER_RPC_REPLY:
      return _ZaroCopyRpcReplyHeader(Node, Index, Frame, Offset, Copied);
    case ZARO_HEADER_SIA:
    case ZARO_HEADER_CTSL2:
    case ZARO_HEADER_CTSL3:
      return _ZaroCopySwitchTagHeader(Node, Index, Frame, Offset, Copied);
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 12:
    case 24:
      return ZARO_UNSUPPORTED_HEADER;
    default:
      return NAL_NOT_IMPLEMENTED;
  }
  if (!preset && !valid) return failure;
  memcpy(out, slot->Header.Bytes, slot->Length);
  *Copied = slot->Length;
  return NAL_SUCCESS;
}

void _ZaroConvertSlotByteOrder(ADAPTER_NODE* Node, u32 Index, u8* Frame) {
  ZARO_PACKET_HEADER* slot = &ZaroSlots(Node)[Index];
  switch (slot->Type) {
    case ZARO_HEADER_SCTP:
      _ZaroConvertSctpSlot(slot, Frame);
      break;
    case ZARO_HEADER_RPC_CALL:
    case ZARO_HEADER_RPC_REPLY:
      _ZaroConvertRpcSlot(Node, Index, Frame);
      break;
    case ZARO_HEADER_CTSL3:
      _ZaroConvertCtsl3Slot(slot, Frame);
      break;
    default:
      _ZaroConvertHeaderByteOrder(slot->Type, Frame, slot->Length);
      break;
  }
}

void _ZaroConvertHeaderByteOrder(ZARO_PACKET_HEADER_TYPE Type, u8* Frame, u32 /*Length*/) {
  if (Frame == nullptr) return;
  switch (Type) {
    case ZARO_HEADER_ETHERNET:
    case ZARO_HEADER_8023_PLAIN:
    case ZARO_HEADER_8023:
    case ZARO_HEADER_LLC:
      _ZaroSwapEthernetHeader(Frame);
      break;
    case ZARO_HEADER_SNAP:
      _ZaroSwapSnapHeader(Frame);
      break;
    case ZARO_HEADER_VLAN:
      _ZaroSwapVlanHeader(Frame);
      break;
    case ZARO_HEADER_VLAN_SNAP:
      _ZaroSwapVlanSnapHeader(Frame);
      break;
    case ZARO_HEADER_PTP:
      _ZaroSwapPtpHeader(Frame);
      break;
    case ZARO_HEADER_IPV4:
      _ZaroSwapIpv4Header(Frame);
      break;
    case ZARO_HEADER_IPV6:
      _ZaroSwapIpv6Header(Frame);
      break;
    case ZARO_HEADER_AH:
      _ZaroSwapAhHeader(Frame);
      break;
    case ZARO_HEADER_ESP:
      _ZaroSwapEspHeader(Frame);
      break;
    case ZARO_HEADER_ICMP:
      _ZaroSwapThreeWords(Frame);
      break;
    case ZARO_HEADER_TCP:
      _ZaroSwapTcpHeader(Frame);
      break;
    case ZARO_HEADER_UDP:
      _ZaroSwapUdpHeader(Frame);
      break;
    case ZARO_HEADER_NVGRE:
      _ZaroSwapNvgreHeader(Frame);
      break;
    case ZARO_HEADER_SCTP:
      _ZaroSwapSctpCommonHeader(Frame);
      break;
    default:
      break;  // VXLAN, the tags written in final order and the byte-only headers
  }
}

// ---- Single-header byte-order helpers ----

void _ZaroSwapEthernetHeader(u8* Header) {
  ZaroSwap16At(Header + 12);
}
void _ZaroSwap8023Header(u8* Header) {
  ZaroSwap16At(Header + 12);
}

void _ZaroSwapSnapHeader(u8* Header) {
  ZaroSwap16At(Header + 12);
  ZaroSwap16At(Header + 20);
}

void _ZaroSwapVlanHeader(u8* Header) {
  for (u32 offset : {12, 14, 16}) ZaroSwap16At(Header + offset);
}

void _ZaroSwapVlanSnapHeader(u8* Header) {
  for (u32 offset : {12, 14, 16, 24}) ZaroSwap16At(Header + offset);
}

void _ZaroSwapPtpHeader(u8* Header) {
  for (u32 offset : {2, 6, 28}) ZaroSwap16At(Header + offset);
}

void _ZaroSwapIpv4Header(u8* Header) {
  for (u32 offset = 0; offset < 12; offset += 2) ZaroSwap16At(Header + offset);
  ZaroSwap32At(Header + 12);
  ZaroSwap32At(Header + 16);
}

void _ZaroSwapIpv6Header(u8* Header) {
  ZaroSwap32At(Header);
  ZaroSwap16At(Header + 4);
  for (u32 offset = 8; offset < 40; offset += 2) ZaroSwap16At(Header + offset);
}

void _ZaroSwapAhHeader(u8* Header) {
  ZaroSwap16At(Header + 2);
  ZaroSwap32At(Header + 4);
  ZaroSwap32At(Header + 8);
  ZaroSwap64At(Header + 12);
  for (u32 offset = 20; offset < 36; offset += 4) ZaroSwap32At(Header + offset);
}

void _ZaroSwapEspHeader(u8* Header) {
  ZaroSwap32At(Header);
  ZaroSwap32At(Header + 4);
  ZaroSwap64At(Header + 8);
}

void _ZaroSwapTcpHeader(u8* Header) {
  ZaroSwap16At(Header);
  ZaroSwap16At(Header + 2);
  ZaroSwap32At(Header + 4);
  ZaroSwap32At(Header + 8);
  for (u32 offset = 12; offset < 20; offset += 2) ZaroSwap16At(Header + offset);
}

void _ZaroSwapUdpHeader(u8* Header) {
  for (u32 offset = 0; offset < 8; offset += 2) ZaroSwap16At(Header + offset);
}

void _ZaroSwapSctpCommonHeader(u8* Header) {
  ZaroSwap16At(Header);
  ZaroSwap16At(Header + 2);
  ZaroSwap32At(Header + 4);
  ZaroSwap32At(Header + 8);
}

void _ZaroSwapNvgreHeader(u8* Header) {
  ZaroSwap16At(Header);
  ZaroSwap16At(Header + 2);
}

void _ZaroSwapDiagnosticHeader(u8* Frame) {
  ZaroSwap16At(Frame + 12);
  ZaroSwap32At(Frame + 36);
  ZaroSwap32At(Frame + 40);
}

void _ZaroSwapPauseFrame(u8* Frame) {
  for (u32 offset : {12, 14, 16}) ZaroSwap16At(Frame + offset);
}

void _ZaroSwapPfcFrame(u8* Frame) {
  for (u32 offset = 12; offset < 36; offset += 2) ZaroSwap16At(Frame + offset);
}

void _ZaroSwapBcnFrame(u8* Frame) {
  for (u32 offset : {12, 14, 16}) ZaroSwap16At(Frame + offset);
  ZaroSwap32At(Frame + 32);
}

void _ZaroSwapThreeWords(u8* Words) {
  for (u32 offset : {2, 4, 6}) ZaroSwap16At(Words + offset);
}

// ---- IPv6 extension headers ----

BOOLEAN _ZaroIsIpv6ExtensionHeader(u8 Value) {
  return Value == 0 || Value == 43 || Value == 44 || Value == 50 || Value == 51 || Value == 60;
}

BOOLEAN _ZaroIsUpperLayerProtocol(u8 Value) {
  return Value == 6 || Value == 17 || Value == 132 || Value == 59 || Value == 254;
}

u8 _ZaroGetIpv6ExtensionType(u32 Kind) {
  static const u8 kTypes[] = {0, 60, 43, 51, 50, 44};
  return Kind < sizeof(kTypes) ? kTypes[Kind] : 254;
}

u16 _ZaroGetLastIpv6ExtensionOffset(ZARO_PACKET_HEADER* Slot, u32 /*Kind*/) {
  if (Slot == nullptr) return 0;
  u32 offset = 0;
  for (u32 i = 0; i + 1 < Slot->ExtensionCount && offset < ZARO_MAX_IPV6_EXTENSION_BYTES - 1; i++) {
    offset += RoundUpTo8(Slot->Data[offset + 1] + 2u);
  }
  return static_cast<u16>(
      offset > ZARO_MAX_IPV6_EXTENSION_BYTES - 1 ? ZARO_MAX_IPV6_EXTENSION_BYTES - 1 : offset);
}

ZARO_PACKET_HEADER* _ZaroAddIpv6ExtensionHeader(ZARO_PACKET_HEADER* Slot, u8 DataLength,
                                                const u8* Data, u32 Kind) {
  if (Slot == nullptr || (Data == nullptr && DataLength != 0)) return nullptr;
  u32 size = RoundUpTo8(DataLength + 2u);
  if (Slot->ExtensionLength + size > ZARO_MAX_IPV6_EXTENSION_BYTES) {
    NalDebugPrint(ZARO_DEBUG_PACKET, "IPv6 extension header of %u bytes does not fit\n", size);
    return nullptr;
  }
  u8 type = _ZaroGetIpv6ExtensionType(Kind);
  u8* header = Slot->Data + Slot->ExtensionLength;
  if (Slot->ExtensionCount == 0) {
    header[0] = Slot->Header.Ipv6.NextHeader;
    Slot->Header.Ipv6.NextHeader = type;
  } else {
    u8* previous = Slot->Data + _ZaroGetLastIpv6ExtensionOffset(Slot, Kind);
    header[0] = previous[0];
    previous[0] = type;
  }
  header[1] = DataLength;
  if (DataLength != 0) memcpy(header + 2, Data, DataLength);
  u32 padding = size - (DataLength + 2u);
  u8* pad = header + 2 + DataLength;
  if (padding == 1) {
    pad[0] = 0;  // Pad1
  } else if (padding > 1) {
    pad[0] = 1;  // PadN
    pad[1] = static_cast<u8>(padding - 2);
    memset(pad + 2, 0, padding - 2);
  }
  Slot->ExtensionLength = static_cast<u16>(Slot->ExtensionLength + size);
  Slot->ExtensionCount++;
  Slot->Length += size;
  Slot->HasExtensions = 1;
  return Slot;
}

u16 _ZaroGetIpv6HeaderLength(const u8* Frame, u32 Ipv6Offset, u8* Protocol) {
  if (Frame == nullptr) return 0;
  const u8* ip = Frame + Ipv6Offset;
  u8 next = ip[6];
  if (Protocol != nullptr) *Protocol = next;
  if (!_ZaroIsIpv6ExtensionHeader(next)) return 40;
  u32 length = 40;
  // A received frame's headers are walked only inside its buffer.
  while (length < 40 + ZARO_MAX_IPV6_EXTENSION_BYTES &&
         Ipv6Offset + length + 2 <= ZARO_PACKET_BUFFER_SIZE) {
    const u8* extension = ip + length;
    next = extension[0];
    length += RoundUpTo8(extension[1] + 2u);
    if (_ZaroIsUpperLayerProtocol(next)) {
      if (Protocol != nullptr) *Protocol = next;
      return static_cast<u16>(length);
    }
    if (!_ZaroIsIpv6ExtensionHeader(next)) break;
  }
  if (Protocol != nullptr) *Protocol = next;
  return 40;
}
