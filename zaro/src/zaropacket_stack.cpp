// The node's stack of eight header slots and the build of a frame from it:
// lengths, length fields, validated copy, payload, checksums, network byte
// order and the transmit context handed to the adapter.
#include <cstddef>

#include "nalapi.h"
#include "nalapi_gen.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarocrc.h"
#include "zaropacket_internal.h"

namespace {

thread_local ZARO_STATUS g_last_build_status = NAL_SUCCESS;

// FALSE for the header types whose slots never write their data area.
bool UsesDataArea(ZARO_PACKET_HEADER_TYPE Type) {
  switch (Type) {
    case ZARO_HEADER_ETHERNET:
    case ZARO_HEADER_SNAP:
    case ZARO_HEADER_VLAN:
    case ZARO_HEADER_VLAN_SNAP:
    case ZARO_HEADER_PTP:
    case ZARO_HEADER_8023:
    case ZARO_HEADER_LLC:
    case ZARO_HEADER_IPV4:
    case ZARO_HEADER_AH:
    case ZARO_HEADER_ESP:
    case ZARO_HEADER_ICMP:
    case ZARO_HEADER_TCP:
    case ZARO_HEADER_UDP:
    case ZARO_HEADER_NVGRE:
    case ZARO_HEADER_VXLAN:
      return false;
    default:
      return true;
  }
}

bool IsEthernetLevel(ZARO_PACKET_HEADER_TYPE Type) {
  return Type == ZARO_HEADER_8023_PLAIN || Type == ZARO_HEADER_ETHERNET ||
         Type == ZARO_HEADER_SNAP || Type == ZARO_HEADER_VLAN || Type == ZARO_HEADER_VLAN_SNAP ||
         Type == ZARO_HEADER_8023;
}

// The 802.3 length fields count up to a 64-byte frame.
void CountToMinimum(u16* Field, u32* Running) {
  if (*Running < 64) {
    *Field = static_cast<u16>(*Field + (64 - *Running));
    *Running = 64;
  }
}

// Length-field pass: slots from 0 outward with the running length.
ZARO_STATUS SetPacketLengthFields(ADAPTER_NODE* Node, u32 Count, u32 Payload) {
  ZARO_PACKET_HEADER* slots = ZaroSlots(Node);
  u32 running = Payload;
  for (u32 i = 0; i < Count; i++) {
    ZARO_PACKET_HEADER* slot = &slots[i];
    u32 length = slot->Length;
    switch (slot->Type) {
      case ZARO_HEADER_8023_PLAIN:
      case ZARO_HEADER_8023: {
        u16 field = static_cast<u16>(running);
        running += length;
        CountToMinimum(&field, &running);
        slot->Header.Ethernet.EtherType = field;
        break;
      }
      case ZARO_HEADER_ETHERNET:
        slot->Header.Ethernet.EtherType = _ZaroGetInnerEtherType(Node, i);
        running += length;
        break;
      case ZARO_HEADER_SNAP: {
        u16 field = static_cast<u16>(running + 8);
        running += length;
        CountToMinimum(&field, &running);
        slot->Header.Snap.Length = field;
        break;
      }
      case ZARO_HEADER_VLAN:
        slot->Header.Vlan.EtherType = _ZaroGetInnerEtherType(Node, i);
        running += length;
        break;
      case ZARO_HEADER_VLAN_SNAP: {
        u16 field = static_cast<u16>(running + 8);
        running += length;
        CountToMinimum(&field, &running);
        slot->Header.VlanSnap.Length = field;
        break;
      }
      case ZARO_HEADER_PTP:
        slot->Header.Ptp.MessageLength = static_cast<u16>(running + 30);
        running += length;
        break;
      case ZARO_HEADER_IPV4: {
        ZARO_IPV4_HEADER& ip = slot->Header.Ipv4;
        ip.VersionLengthTos =
            static_cast<u16>((ip.VersionLengthTos & 0xF0FF) | ((length / 4) & 0xF) << 8);
        ip.TotalLength = static_cast<u16>(length + running);
        running += length;
        break;
      }
      case ZARO_HEADER_IPV6:
        // The payload length counts the extension headers behind the fixed 40 bytes.
        slot->Header.Ipv6.PayloadLength =
            static_cast<u16>(running + (length > 40 ? length - 40 : 0));
        running += length;
        break;
      case ZARO_HEADER_AH: {
        ZARO_PACKET_HEADER_TYPE outside = ZaroSlotType(Node, i + 1);
        if (outside == ZARO_HEADER_IPV4) slot->Header.Ah.PayloadLength = 7;
        if (outside == ZARO_HEADER_IPV6) slot->Header.Ah.PayloadLength = 8;
        running += length;
        break;
      }
      case ZARO_HEADER_TCP:
        slot->Header.Tcp.OffsetFlags =
            static_cast<u16>((slot->Header.Tcp.OffsetFlags & 0x0FFF) | ((length / 4) & 0xF) << 12);
        running += length;
        break;
      case ZARO_HEADER_UDP:
        slot->Header.Udp.Length = static_cast<u16>(length + running);
        running += length;
        break;
      case ZARO_HEADER_ESP:
      case ZARO_HEADER_CTSL3:
      case ZARO_HEADER_FCOE_CMD_SOF0E:
      case ZARO_HEADER_FCOE_SOF0E:
      case ZARO_HEADER_FCOE_CMD_SOF0D:
      case ZARO_HEADER_FCOE_SOF0D:
      case ZARO_HEADER_SIA:
      case ZARO_HEADER_CTSL2:
      case ZARO_HEADER_NVGRE:
      case ZARO_HEADER_VXLAN:
      case ZARO_HEADER_SCTP:
      case ZARO_HEADER_RPC_CALL:
      case ZARO_HEADER_RPC_REPLY:
        running += length;
        break;
      default:
        return NAL_NOT_IMPLEMENTED;
    }
  }
  return NAL_SUCCESS;
}

// Header copy from the outermost slot inward; returns the bytes written.
u32 CopyPacketHeaders(ADAPTER_NODE* Node, u32 Count, u8* Frame, ZARO_STATUS* Status) {
  u32 offset = 0;
  *Status = NAL_SUCCESS;
  for (u32 i = Count; i-- > 0;) {
    u32 copied = 0;
    *Status = _ZaroCopyPacketHeader(Node, i, Frame, offset, &copied);
    if (*Status != NAL_SUCCESS) {
      if (ZaroSlots(Node)[i].Type == ZARO_HEADER_SCTP) {
        NalDebugPrint(ZARO_DEBUG_PACKET, "Sctp packet header build error\n");
      }
      break;
    }
    offset += copied;
  }
  return offset;
}

}  // namespace

void _ZaroConvertHeaderRange(ADAPTER_NODE* Node, u32 First, u32 Count, u8* Frame) {
  ZARO_PACKET_HEADER* slots = ZaroSlots(Node);
  if (slots == nullptr || Frame == nullptr) return;
  if (Count > ZARO_MAX_PACKET_HEADERS) Count = ZARO_MAX_PACKET_HEADERS;
  u32 offset = 0;
  for (u32 i = Count; i-- > First;) {
    _ZaroConvertSlotByteOrder(Node, i, Frame + offset);
    offset += slots[i].Length;
  }
}

namespace {

// Converts the headers of slots First..Index-1, which lie inside slot Index
// and are data to its checksum (an RPC message inside UDP or TCP).
void ConvertInnerHeaders(ADAPTER_NODE* Node, u32 First, u32 Index, u32 Count, u8* Frame) {
  if (Index == First) return;
  ZARO_PACKET_HEADER* slots = ZaroSlots(Node);
  u32 offset = 0;
  for (u32 j = Index; j < Count; j++) offset += slots[j].Length;
  _ZaroConvertHeaderRange(Node, First, Index, Frame + offset);
}

}  // namespace

// Checksum pass over slots First..Count-1 of a frame of *Length bytes.
// The frame check sequence covers these slots' headers in network order
// (headers inside First are already in it).
ZARO_STATUS _ZaroComputePacketChecksums(ADAPTER_NODE* Node, u32 First, u32 Count, u8* Frame,
                                        u32* Length) {
  ZARO_PACKET_HEADER* slots = ZaroSlots(Node);
  for (u32 i = First; i < Count; i++) {
    ZARO_PACKET_HEADER* slot = &slots[i];
    u16 position = 0;
    u16 checksum = 0;
    switch (slot->Type) {
      case ZARO_HEADER_IPV4:
        if (slot->ComputeChecksum != 1) continue;
        checksum = _ZaroCalculateIpv4HeaderChecksum(Node, Frame, &position);
        if (position != 0) slot->Header.Ipv4.Checksum = checksum;
        break;
      case ZARO_HEADER_TCP:
        ConvertInnerHeaders(Node, First, i, Count, Frame);
        checksum = _ZaroCalculateTcpChecksum(Node, Frame, &position, slot->ChecksumMode, *Length);
        ConvertInnerHeaders(Node, First, i, Count, Frame);
        if (position != 0) slot->Header.Tcp.Checksum = checksum;
        break;
      case ZARO_HEADER_UDP:
        ConvertInnerHeaders(Node, First, i, Count, Frame);
        checksum = _ZaroCalculateUdpChecksum(Node, Frame, &position, *Length,
                                             slot->ComputeChecksum == 1 ? 0 : 1);
        ConvertInnerHeaders(Node, First, i, Count, Frame);
        if (position != 0) slot->Header.Udp.Checksum = checksum;
        break;
      case ZARO_HEADER_SCTP: {
        // The CRC-32C covers the packet as it goes on the wire, from the
        // common header (found by the slots outside it) to the frame's end.
        if (slot->ComputeChecksum != 1) continue;
        u32 at = 0;
        for (u32 j = i + 1; j < Count; j++) at += slots[j].Length;
        if (at + 12 > *Length) {
          *Length = 0;
          return ZARO_OUT_OF_RESOURCES;
        }
        _ZaroConvertHeaderRange(Node, First, Count, Frame);
        memset(Frame + at + 8, 0, 4);
        const u32 crc = _ZaroCalculateCrc32c(Frame + at, static_cast<u16>(*Length - at));
        _ZaroConvertHeaderRange(Node, First, Count, Frame);
        slot->Header.Sctp.Checksum = crc;
        ZaroStore32(Frame + at + 8, crc);
        continue;
      }
      default:
        if (IsEthernetLevel(slot->Type) && slot->AppendFcs == 1) {
          // The sequence covers the frame as it goes on the wire.
          _ZaroConvertHeaderRange(Node, First, Count, Frame);
          u32 crc = _ZaroCalculateCrc32(Frame, *Length);
          _ZaroConvertHeaderRange(Node, First, Count, Frame);
          for (u32 b = 0; b < 4; b++) Frame[*Length + b] = static_cast<u8>(crc >> (8 * b));
          *Length += 4;
        }
        continue;
    }
    if (position == 0) {
      *Length = 0;
      return ZARO_OUT_OF_RESOURCES;
    }
    ZaroStore16(Frame + position, checksum);
  }
  return NAL_SUCCESS;
}

namespace {

void SetTransmitContextFromHeaders(ADAPTER_NODE* Node, u32 Size, u32 Count) {
  ZARO_PACKET_HEADER* slots = ZaroSlots(Node);
  NAL_TRANSMIT_CONTEXT context = {};
  u32 offset = 0;
  u32 header_sum = 0;
  for (u32 i = Count; i-- > 0;) {
    const ZARO_PACKET_HEADER* slot = &slots[i];
    u16 length = static_cast<u16>(slot->Length);
    bool outer = true;  // adds to the offset and the header sum
    switch (slot->Type) {
      case ZARO_HEADER_ETHERNET:
        context.Flags |= 0x40;
        context.MacHeaderLength = length;
        break;
      case ZARO_HEADER_SNAP:
      case ZARO_HEADER_VLAN_SNAP:
        context.Snap = 1;
        context.MacHeaderLength = length;
        break;
      case ZARO_HEADER_VLAN:
      case ZARO_HEADER_8023:
        context.MacHeaderLength = length;
        if (context.Flags & (0x800 | 0x1000))
          context.TunnelHeaderLength = static_cast<u8>(context.TunnelHeaderLength + length);
        break;
      case ZARO_HEADER_IPV4:
        if (context.IpHeaderLength == 0) context.OuterIpHeaderLength = static_cast<u8>(length);
        context.IpHeaderLength = length;
        context.Ipv4 = 1;
        context.Flags |= 0x02;
        break;
      case ZARO_HEADER_IPV6:
        context.IpHeaderLength = length;
        context.Ipv4 = 0;
        context.Flags |= 0x04;
        break;
      case ZARO_HEADER_AH:
      case ZARO_HEADER_ESP:
        context.IpHeaderLength = static_cast<u16>(context.IpHeaderLength + length);
        break;
      case ZARO_HEADER_TCP:
        context.L4HeaderLength = length;
        context.L4Type = 1;
        context.Flags |= 0x10;
        context.L4Offset = static_cast<u16>(offset);
        context.ChecksumOffset = static_cast<u16>(offset + 16);
        context.SegmentSize = slot->MaximumSegmentSize;
        header_sum += length;
        outer = false;
        break;
      case ZARO_HEADER_UDP:
        context.L4HeaderLength = length;
        context.L4Type = 0;
        context.Flags |= 0x20;
        outer = false;
        break;
      case ZARO_HEADER_SCTP:
        context.L4HeaderLength = length;
        context.L4Type = 2;
        context.Flags |= 0x30;
        outer = false;
        break;
      case ZARO_HEADER_SIA:
        context.Flags |= 0x400;
        context.MacHeaderLength = length;
        break;
      case ZARO_HEADER_CTSL2:
        context.Flags |= 0x100;
        context.MacHeaderLength = length;
        break;
      case ZARO_HEADER_CTSL3:
        context.Flags |= 0x200;
        break;
      case ZARO_HEADER_NVGRE:
        context.Flags |= 0x800;
        context.TunnelHeaderLength = static_cast<u8>(context.TunnelHeaderLength + length);
        outer = false;
        break;
      case ZARO_HEADER_VXLAN:
        context.Flags |= 0x1000;
        context.TunnelHeaderLength = static_cast<u8>(context.TunnelHeaderLength + length +
                                                     (i + 1 < Count ? slots[i + 1].Length : 0));
        outer = false;
        break;
      default:
        outer = false;
        break;  // PTP and FCoE headers describe nothing here
    }
    if (outer) {
      header_sum += length;
      offset += length;
    }
  }
  context.PayloadLength = static_cast<u16>(Size - header_sum);
  context.IpChecksumOffset = 10;
  NalSetTransmitContext(Node->AdapterHandle, &context);
}

}  // namespace

void _ZaroSetLastBuildStatus(ZARO_STATUS Status) {
  g_last_build_status = Status;
}
ZARO_STATUS _ZaroGetLastBuildStatus() {
  return g_last_build_status;
}

ZARO_STATUS _ZaroAllocatePacketHeaders(ADAPTER_NODE* Node) {
  if (Node == nullptr) return NAL_SUCCESS;
  auto* area = static_cast<ZARO_PACKET_HEADER_AREA*>(
      NalAllocateMemory(sizeof(ZARO_PACKET_HEADER_AREA), __FILE__, __LINE__));
  if (area == nullptr) return ZARO_OUT_OF_RESOURCES;
  memset(area, 0, sizeof(*area));
  area->PacketSequence = 1;
  Node->PacketHeaders = area;
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroClearPacketHeaders(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  ZARO_PACKET_HEADER_AREA* area = Node->PacketHeaders;
  if (area == nullptr) return NAL_SUCCESS;
  // Slots beyond those handed out are still zero from the last clear, and
  // so is the data area of a header type that never writes it.
  u32 used = area->SlotsHandedOut < ZARO_MAX_PACKET_HEADERS ? area->SlotsHandedOut
                                                            : ZARO_MAX_PACKET_HEADERS;
  for (u32 i = 0; i < used; i++) {
    ZARO_PACKET_HEADER* slot = &area->Slots[i];
    if (UsesDataArea(slot->Type)) {
      memset(slot, 0, sizeof(*slot));
    } else {
      memset(slot, 0, offsetof(ZARO_PACKET_HEADER, Data));
      slot->ChunkCount = 0;
      slot->ChunkLength = 0;
    }
  }
  area->SlotsHandedOut = 0;
  return NAL_SUCCESS;
}

u16 _ZaroGetPacketHeaderCount(ZARO_PACKET_HEADER_AREA* Area) {
  if (Area == nullptr) return 0;
  u16 count = 0;
  while (count < ZARO_MAX_PACKET_HEADERS && Area->Slots[count].Type != ZARO_HEADER_NONE) count++;
  return count;
}

ZARO_PACKET_HEADER* _ZaroAddPacketHeader(ADAPTER_NODE* Node, ZARO_PACKET_HEADER_TYPE Type) {
  if (Node == nullptr || Node->PacketHeaders == nullptr) return nullptr;
  u16 index = _ZaroGetPacketHeaderCount(Node->PacketHeaders);
  if (index >= ZARO_MAX_PACKET_HEADERS) return nullptr;
  ZARO_PACKET_HEADER_AREA* area = Node->PacketHeaders;
  ZARO_PACKET_HEADER* slot = &area->Slots[index];
  if (index < area->SlotsHandedOut) {
    memset(slot, 0, sizeof(*slot));  // handed out before and perhaps written
  } else {
    area->SlotsHandedOut = static_cast<u8>(index + 1);
  }
  if (!_ZaroInitPacketHeader(Node, slot, index, Type)) {
    NalDebugPrint(ZARO_DEBUG_PACKET, "Header type %u has no initialiser\n", Type);
  }
  return slot;
}

ZARO_PACKET_HEADER* _ZaroAddPtpHeader(ADAPTER_NODE* Node, u8 MessageType, u16 SequenceId) {
  ZARO_PACKET_HEADER* slot = _ZaroAddPacketHeader(Node, ZARO_HEADER_PTP);
  if (slot != nullptr && slot->Type == ZARO_HEADER_PTP) {
    slot->Header.Ptp.MessageType = MessageType;
    slot->Header.Ptp.SequenceId = SequenceId;
  }
  return slot;
}

BOOLEAN _ZaroFindSctpHeader(ZARO_PACKET_HEADER* FirstSlot) {
  if (FirstSlot == nullptr) return FALSE;
  for (u32 i = 0; i < ZARO_MAX_PACKET_HEADERS && FirstSlot[i].Type != ZARO_HEADER_NONE; i++) {
    if (FirstSlot[i].Type == ZARO_HEADER_SCTP) return TRUE;
  }
  return FALSE;
}

BOOLEAN _ZaroHasEspHeader(ZARO_PACKET_HEADER* Slots, u32 Count) {
  if (Slots == nullptr) return FALSE;
  for (u32 i = 0; i < Count && i < ZARO_MAX_PACKET_HEADERS; i++) {
    if (Slots[i].Type == ZARO_HEADER_ESP) return TRUE;
  }
  return FALSE;
}

BOOLEAN _ZaroFindTunnelHeader(ZARO_PACKET_HEADER* Slots, u32 Count, u32* Type) {
  if (Slots == nullptr) return FALSE;
  for (u32 i = 0; i < Count && i < ZARO_MAX_PACKET_HEADERS; i++) {
    if (Slots[i].Type == ZARO_HEADER_NVGRE || Slots[i].Type == ZARO_HEADER_VXLAN) {
      if (Type != nullptr) *Type = Slots[i].Type;
      return TRUE;
    }
  }
  return FALSE;
}

u32 _ZaroGetOffloadHeaderOffset(ADAPTER_NODE* Node, u32 Mask) {
  ZARO_PACKET_HEADER* slots = ZaroSlots(Node);
  if (slots == nullptr) return 0;
  for (u32 i = 0; i < ZARO_MAX_PACKET_HEADERS && slots[i].Type != ZARO_HEADER_NONE; i++) {
    ZARO_PACKET_HEADER_TYPE type = slots[i].Type;
    if (((Mask & ZARO_OFFSET_CTSL2) && type == ZARO_HEADER_CTSL2) ||
        ((Mask & ZARO_OFFSET_CTSL3) && type == ZARO_HEADER_CTSL3) ||
        ((Mask & ZARO_OFFSET_SIA) && type == ZARO_HEADER_SIA)) {
      return slots[i].Length;
    }
  }
  return 0;
}

ZARO_STATUS _ZaroSetPacketHeaderLengths(ADAPTER_NODE* Node, u32* Total) {
  ZARO_PACKET_HEADER* slots = ZaroSlots(Node);
  if (slots == nullptr || Total == nullptr) return 1;
  bool options_offloaded =
      (_ZaroGetNodeOffloadMode(Node) & (ZARO_OFFLOAD_CTSL3 | ZARO_OFFLOAD_SIA)) != 0;
  u32 count = _ZaroGetPacketHeaderCount(Node->PacketHeaders);
  *Total = 0;
  for (u32 i = 0; i < count; i++) {
    ZARO_PACKET_HEADER* slot = &slots[i];
    ZARO_STATUS status = NAL_SUCCESS;
    switch (slot->Type) {
      case ZARO_HEADER_8023_PLAIN:
      case ZARO_HEADER_ETHERNET:
      case ZARO_HEADER_8023:
        slot->Length = 14;
        break;
      case ZARO_HEADER_SNAP:
        slot->Length = 22;
        break;
      case ZARO_HEADER_FCOE_CMD_SOF0E:
      case ZARO_HEADER_FCOE_CMD_SOF0D:
        slot->Length = 128;
        break;
      case ZARO_HEADER_FCOE_SOF0E:
      case ZARO_HEADER_FCOE_SOF0D:
        slot->Length = 64;
        break;
      case ZARO_HEADER_VLAN:
        slot->Length = 18;
        break;
      case ZARO_HEADER_VLAN_SNAP:
        slot->Length = 26;
        break;
      case ZARO_HEADER_PTP:
        slot->Length = 34;
        break;
      case ZARO_HEADER_LLC:
        slot->Length = 17;
        status = NAL_NOT_IMPLEMENTED;
        break;
      case ZARO_HEADER_IPV4:
        slot->Length = 20 + (options_offloaded ? 0 : _ZaroGetPaddedOptionLength(slot->OptionBytes));
        break;
      case ZARO_HEADER_IPV6:
        slot->Length =
            40 + (options_offloaded || slot->HasExtensions != 1 ? 0 : slot->ExtensionLength);
        break;
      case ZARO_HEADER_AH:
        slot->Length = ZaroSlotType(Node, i + 1) == ZARO_HEADER_IPV4 ? 36 : 40;
        break;
      case ZARO_HEADER_ESP:
        slot->Length = 16;
        break;
      case ZARO_HEADER_ICMP:
        slot->Length = 8;
        status = ZARO_UNSUPPORTED_HEADER;
        break;
      case ZARO_HEADER_TCP:
        slot->Length = 20 + _ZaroGetPaddedOptionLength(slot->OptionBytes);
        break;
      case ZARO_HEADER_UDP:
        slot->Length = 8;
        break;
      case ZARO_HEADER_SCTP:
        slot->Length = 12 + slot->ChunkLength;
        break;
      case ZARO_HEADER_RPC_CALL:
        slot->Length = _ZaroGetRpcHeaderLength(Node, slot->Type, slot, i) + 24;
        break;
      case ZARO_HEADER_RPC_REPLY:
        slot->Length = _ZaroGetRpcHeaderLength(Node, slot->Type, slot, i) + 12;
        break;
      case ZARO_HEADER_SIA:
      case ZARO_HEADER_CTSL2:
      case ZARO_HEADER_CTSL3:
        break;  // they keep their own length
      case ZARO_HEADER_NVGRE:
      case ZARO_HEADER_VXLAN:
        slot->Length = 8;
        break;
      default:
        status = ZARO_UNSUPPORTED_HEADER;
        break;
    }
    *Total += slot->Length;
    if (status != NAL_SUCCESS) return status;
  }
  return NAL_SUCCESS;
}

u32 _ZaroGetPacketHeaderLength(ADAPTER_NODE* Node) {
  ZARO_PACKET_HEADER* slots = ZaroSlots(Node);
  if (slots == nullptr) return 0;
  u32 total = 0;
  u32 count = _ZaroGetPacketHeaderCount(Node->PacketHeaders);
  for (u32 i = 0; i < count; i++) total += slots[i].Length;
  return total;
}

void _ZaroConvertHeadersToNetworkOrder(ADAPTER_NODE* Node, u32 Count, u8* Frame) {
  _ZaroConvertHeaderRange(Node, 0, Count, Frame);
}
void _ZaroConvertHeadersToHostOrder(ADAPTER_NODE* Node, u32 Count, u8* Frame) {
  _ZaroConvertHeaderRange(Node, 0, Count, Frame);
}

u16 _ZaroGetTunnelPayloadOffset(const u8* Frame) {
  if (Frame == nullptr) return 0;
  u16 ip = _ZaroGetL2HeaderLength(Frame);
  u8 protocol = static_cast<u8>(ZaroLoad16(Frame + ip + 8));
  if (protocol == 47) return static_cast<u16>(ip + 20 + 8);
  if (protocol == 17 && Frame[ip + 20 + 8] == 0x08) return static_cast<u16>(ip + 20 + 16);
  return 0;
}

u16 _ZaroBuildPacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* Data, u16 DataLength,
                     u8* Buffer) {
  _ZaroSetLastBuildStatus(1);
  if (Node == nullptr || Node->PacketHeaders == nullptr || Params == nullptr || Buffer == nullptr)
    return 0;
  ZARO_PACKET_HEADER_AREA* area = Node->PacketHeaders;
  ZARO_PACKET_HEADER* slots = area->Slots;
  u32 format = ZaroFrameFormat(Params->PacketFormat);
  if (slots[0].Type == ZARO_HEADER_FCOE_CMD_SOF0E || slots[0].Type == ZARO_HEADER_FCOE_SOF0E ||
      slots[0].Type == ZARO_HEADER_FCOE_CMD_SOF0D || slots[0].Type == ZARO_HEADER_FCOE_SOF0D) {
    u16 size = _ZaroBuildFcoePacket(Node, Params, nullptr, Buffer);
    _ZaroSetLastBuildStatus(size != 0 ? NAL_SUCCESS : ZARO_PACKET_FAILED_VALIDATION);
    return size;
  }
  u32 minimum = _ZaroGetFormatHeaderLength(Node, format);
  bool sctp = _ZaroFindSctpHeader(slots);

  u32 size;
  if (Params->GenerateRandomPacketSize == 1) {
    if (sctp) {
      size = minimum;
    } else {
      size = _ZaroGetRandomPacketSize(Params);
      if (size < minimum) {
        Params->MinRandomPacketSize = minimum;
        size += minimum;
      }
    }
  } else {
    size = minimum > Params->PacketSize ? minimum : Params->PacketSize;
  }

  u32 count = _ZaroGetPacketHeaderCount(area);
  if (count == 0) {
    NalDebugPrint(ZARO_DEBUG_PACKET, "No headers added, packet cannot be built\n");
    return 0;
  }

  u32 header_total = 0;
  ZARO_STATUS status = NAL_SUCCESS;
  if (area->PresetLengths == 0) {
    status = _ZaroSetPacketHeaderLengths(Node, &header_total);
  } else {
    header_total = _ZaroGetPacketHeaderLength(Node);
  }
  if (status == NAL_SUCCESS && header_total > ZARO_MAX_FRAME_SIZE) {
    NalDebugPrint(ZARO_DEBUG_PACKET, "Headers of %u bytes do not fit a frame buffer\n",
                  header_total);
    status = ZARO_OUT_OF_RESOURCES;
  }

  u32 length = 0;
  if (status == NAL_SUCCESS) {
    // The frame holds its headers and fits the buffer with room for what
    // the checksum pass and the trailers append.
    if (size < header_total) size = header_total;
    if (size > ZARO_MAX_FRAME_SIZE) size = ZARO_MAX_FRAME_SIZE;
    if (size + 21 > Params->MaxRandomPacketSize &&
        (format == 20 || format == 50 || format == 33 || format == 34) &&
        size >= header_total + 21) {
      size -= 21;
    }
    memset(Buffer, 0, size);
    u32 payload = sctp ? 0 : size - header_total;
    status = SetPacketLengthFields(Node, count, payload);
    if (status == NAL_SUCCESS) {
      length = CopyPacketHeaders(Node, count, Buffer, &status);
      if (status == NAL_SUCCESS && length != header_total && !sctp) {
        NalDebugPrint(
            ZARO_DEBUG_FAILURE,
            "Validation Error: CurrentLengthOfPacket = %d, CurrentTotalHeaderLength = %d\n", length,
            header_total);
        status = ZARO_PACKET_FAILED_VALIDATION;
      }
    }
    if (status == NAL_SUCCESS) {
      length += _ZaroFillPacketData(Node, Params->PacketFormat, Buffer + length,
                                    static_cast<u16>(payload), Data, DataLength);
      u32 first_outer = 0;
      u32 tunnel = 0;
      if (_ZaroFindTunnelHeader(slots, count, &tunnel)) {
        u32 inner = count - (tunnel == ZARO_HEADER_NVGRE ? 3 : 4);
        u32 inner_offset = _ZaroGetTunnelPayloadOffset(Buffer);
        if (count < 4 || inner_offset == 0 || inner_offset >= length) {
          status = ZARO_PACKET_FAILED_VALIDATION;
        } else {
          u32 inner_length = length - inner_offset;
          status =
              _ZaroComputePacketChecksums(Node, 0, inner, Buffer + inner_offset, &inner_length);
          length = inner_length + inner_offset;
          first_outer = inner;
          // The outer checksums cover the inner frame as it goes on the wire.
          _ZaroConvertHeadersToNetworkOrder(Node, inner, Buffer + inner_offset);
          if (status == NAL_SUCCESS)
            status = _ZaroComputePacketChecksums(Node, first_outer, count, Buffer, &length);
          _ZaroConvertHeadersToHostOrder(Node, inner, Buffer + inner_offset);
        }
      } else {
        status = _ZaroComputePacketChecksums(Node, 0, count, Buffer, &length);
      }
    }
    if (status == NAL_SUCCESS) _ZaroConvertHeadersToNetworkOrder(Node, count, Buffer);
  }

  SetTransmitContextFromHeaders(Node, size, count);
  if (status == NAL_SUCCESS) {
    for (u32 i = 0; i < count; i++) {
      const ZARO_PACKET_HEADER& slot = slots[i];
      if (slot.Type == ZARO_HEADER_TCP && slot.AdvanceSequence == 1) {
        u32 behind = 0;
        for (u32 j = 0; j < i; j++) behind += slots[j].Length;
        area->NextTcpSequence =
            slot.Header.Tcp.SequenceNumber + behind + (sctp ? 0 : size - header_total);
      }
    }
  }
  area->PacketSequence++;
  _ZaroSetLastBuildStatus(status);
  return status == NAL_SUCCESS ? static_cast<u16>(size) : 0;
}
