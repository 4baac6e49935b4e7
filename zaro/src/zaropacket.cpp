// The test frame formats: the fixed-layout frames (802.3 length frame,
// diagnostic frame, command frame, flow-control frames), the data patterns,
// the random frame size, the format table that stacks protocol headers and
// the loading of a transmit ring with built frames.
#include <array>
#include <cstring>
#include <memory>

#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarocrc.h"
#include "zarodiag.h"
#include "zaropacket_internal.h"

namespace {

constexpr char kDiagnosticText[] = "ADAPTER DIAGNOSTIC";
constexpr char kCommandText[] = "ZARO COMMAND";
constexpr u32 kCommandTextLength = 12;
constexpr u32 kCommandDataMax = ZARO_COMMAND_FRAME_SIZE - ZARO_COMMAND_DATA_OFFSET;

// One header of a format row: its type and whether the custom protocol info
// applies to it.
struct FormatHeader {
  u8 Type;
  u8 Info;
};

// A format of the stacked kind: its minimum and its headers, outermost
// first; SctpChunk adds a DATA chunk to the SCTP header.
struct FormatRow {
  u8 Format;
  u16 Minimum;
  u8 SctpChunk;
  FormatHeader Headers[7];
};

constexpr u8 E = ZARO_HEADER_ETHERNET, S = ZARO_HEADER_SNAP, V = ZARO_HEADER_VLAN,
             VS = ZARO_HEADER_VLAN_SNAP, P = ZARO_HEADER_PTP, L = ZARO_HEADER_8023,
             I4 = ZARO_HEADER_IPV4, I6 = ZARO_HEADER_IPV6, T = ZARO_HEADER_TCP, U = ZARO_HEADER_UDP,
             SC = ZARO_HEADER_SCTP, RC = ZARO_HEADER_RPC_CALL, RR = ZARO_HEADER_RPC_REPLY,
             SIA = ZARO_HEADER_SIA, C2 = ZARO_HEADER_CTSL2, C3 = ZARO_HEADER_CTSL3,
             NV = ZARO_HEADER_NVGRE, VX = ZARO_HEADER_VXLAN;

const FormatRow kFormats[] = {
    {3, 14, 0, {{E, 0}}},
    {4, 22, 0, {{S, 1}}},
    {5, 74, 0, {{E, 0}, {I6, 1}, {T, 1}}},
    {6, 54, 0, {{E, 0}, {I4, 1}, {T, 1}}},
    {7, 62, 0, {{S, 1}, {I4, 1}, {T, 1}}},
    {8, 42, 0, {{E, 0}, {I4, 1}, {U, 1}}},
    {9, 50, 0, {{S, 1}, {I4, 1}, {U, 1}}},
    {12, 62, 1, {{E, 0}, {I4, 1}, {SC, 1}}},
    {13, 104, 0, {{V, 1}, {I4, 1}, {NV, 1}, {V, 0}, {I4, 1}, {T, 1}}},
    {14, 92, 0, {{V, 1}, {I4, 1}, {NV, 1}, {V, 0}, {I4, 1}, {U, 1}}},
    {15, 96, 0, {{V, 1}, {I4, 1}, {NV, 1}, {V, 0}, {I4, 1}, {SC, 1}}},
    {16, 112, 0, {{V, 1}, {I4, 1}, {U, 1}, {VX, 0}, {V, 0}, {I4, 1}, {T, 1}}},
    {17, 100, 0, {{V, 1}, {I4, 1}, {U, 1}, {VX, 0}, {V, 0}, {I4, 1}, {U, 1}}},
    {18, 104, 0, {{V, 1}, {I4, 1}, {U, 1}, {VX, 0}, {V, 0}, {I4, 1}, {SC, 1}}},
    {19, 40, 0, {{C2, 0}, {I4, 0}, {T, 0}}},
    {20, 54, 0, {{E, 0}, {I4, 1}, {C3, 1}, {T, 1}}},
    {21, 40, 0, {{SIA, 0}, {I4, 1}, {T, 1}}},
    {24, 62, 0, {{E, 0}, {I6, 1}, {U, 1}}},
    {25, 18, 0, {{V, 0}}},
    {26, 26, 0, {{VS, 0}}},
    {27, 0, 0, {{E, 0}, {P, 0}}},
    {29, 14, 0, {{L, 0}}},
    {31, 0, 0, {{E, 0}, {I4, 0}}},
    {32, 54, 0, {{E, 0}, {I6, 0}}},
    {36, 54, 0, {{E, 0}, {I4, 0}, {T, 0}}},
    {37, 42, 0, {{E, 0}, {I4, 0}, {U, 0}}},
    {38, 62, 1, {{E, 0}, {I4, 1}, {SC, 1}}},
    {39, 0, 0, {{E, 0}, {I4, 0}, {U, 0}, {RC, 0}}},
    {40, 0, 0, {{E, 0}, {I4, 0}, {U, 0}, {RR, 0}}},
    {45, 0, 0, {{C2, 0}, {I4, 0}}},
    {46, 0, 0, {{E, 0}, {I4, 0}, {C3, 0}}},
    {47, 0, 0, {{SIA, 0}, {I4, 1}}},
    {48, 28, 0, {{C2, 0}, {I4, 1}, {U, 1}}},
    {49, 0, 1, {{C2, 0}, {I4, 0}, {SC, 0}}},
    {50, 42, 0, {{E, 0}, {I4, 0}, {C3, 0}, {U, 0}}},
    {51, 28, 0, {{SIA, 0}, {I4, 0}, {U, 0}}},
    {52, 0, 1, {{SIA, 0}, {I4, 0}, {SC, 0}}},
};

const FormatRow* FindFormat(u32 Format) {
  for (const FormatRow& row : kFormats) {
    if (row.Format == Format) return &row;
  }
  return nullptr;
}

u32 HeaderCount(const FormatRow& Row) {
  u32 count = 0;
  while (count < 7 && Row.Headers[count].Type != 0) count++;
  return count;
}

// The minimum of the formats that stack nothing here.
u16 FixedFormatMinimum(u32 Format) {
  switch (Format) {
    case ZARO_FORMAT_8023_LENGTH:
      return 14;
    case ZARO_FORMAT_DIAGNOSTIC:
      return 48;
    case 10:
    case 22:
      return 128;
    case 11:
    case 23:
      return 64;
    default:
      return 0;
  }
}

// The destination field of the outermost header (all Ethernet-level
// layouts start with it).
void SetOutermostDestination(ADAPTER_NODE* Node, const u8* Destination) {
  u16 count = _ZaroGetPacketHeaderCount(Node->PacketHeaders);
  if (count == 0 || Destination == nullptr) return;
  ZARO_PACKET_HEADER* slot = &Node->PacketHeaders->Slots[count - 1];
  u32 offset = (slot->Type == ZARO_HEADER_SIA || slot->Type == ZARO_HEADER_CTSL2) ? 6 : 0;
  memcpy(slot->Header.Bytes + offset, Destination, 6);
}

// Frame size of the fixed formats: random or PacketSize, raised to the
// minimum (written back) and kept to the buffer.
u32 FixedFrameSize(ZARO_TXRX_PARAMETERS* Params, u32 Minimum) {
  u32 size;
  if (Params->GenerateRandomPacketSize == 1) {
    size = _ZaroGetRandomPacketSize(Params);
    if (size < Minimum) {
      Params->MinRandomPacketSize = Minimum;
      size = Minimum;
    }
  } else {
    size = Params->PacketSize;
    if (Minimum > size) {
      Params->PacketSize = Minimum;
      size = Minimum;
    }
    if (size > ZARO_MAX_FRAME_SIZE) {
      Params->PacketSize = ZARO_MAX_FRAME_SIZE;
      size = ZARO_MAX_FRAME_SIZE;
    }
  }
  return size;
}

void WriteAddresses(ADAPTER_NODE* Node, const u8* Destination, u8* Frame) {
  memcpy(Frame, Destination != nullptr ? Destination : kZaroBroadcastAddress, 6);
  memcpy(Frame + 6, Node->MacAddress, 6);
}

u16 BuildFixedFrame(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 Format,
                    const u8* Destination, u16 DataLength, u8* Data, u8* Frame) {
  if (Params->EnableCustomProtocolInfo != 1) _ZaroClearPacketHeaders(Node);
  u32 size = FixedFrameSize(Params, _ZaroGetFormatHeaderLength(Node, Format));
  u32 layout = FixedFormatMinimum(Format);
  if (size < layout) size = layout;
  memset(Frame, 0, size);
  ZARO_PACKET_HEADER_AREA* area = Node->PacketHeaders;
  if (Format == ZARO_FORMAT_8023_LENGTH) {
    WriteAddresses(Node, Destination, Frame);
    ZaroStoreBig16(Frame + 12, static_cast<u16>(size - 14));
  } else if (Format == ZARO_FORMAT_DIAGNOSTIC) {
    WriteAddresses(Node, Destination, Frame);
    ZaroStore16(Frame + 12, ZARO_ETHERTYPE_DIAGNOSTIC);
    memcpy(Frame + 18, kDiagnosticText, sizeof(kDiagnosticText) - 1);
    ZaroStore32(Frame + 36, size - 14);
    ZaroStore32(Frame + 40, area != nullptr ? area->PacketSequence : 0);
    if (area != nullptr) area->PacketSequence++;
    _ZaroSwapDiagnosticHeader(Frame);
  }
  _ZaroFillPacketData(Node, Params->PacketFormat, Frame + layout, static_cast<u16>(size - layout),
                      Data, DataLength);
  if (Format == ZARO_FORMAT_DIAGNOSTIC && Params->CalculatePacketDataCrc == 1) {
    ZaroStoreBig32(Frame + 44, _ZaroCalculateCrc32(Frame, size));
  }
  return static_cast<u16>(size);
}

// Every walk of a node's table (251 entries) by every stride, laid out so a
// block of up to 250 bytes is one copy: row s holds entry (j * s) mod 251 for
// j up to 502, so byte k of the walk from entry i by s is row s at
// (i * s') mod 251 + k, s' being the inverse of s mod 251. Kept per thread
// for the table it was made from.
struct TableWalks {
  u8 Source[251];
  u8 Rows[251][502];
};

constexpr std::array<u8, 251> MakeInverses() {
  std::array<u8, 251> inverse{};
  for (u32 s = 1; s < 251; s++) {
    for (u32 t = 1; t < 251; t++) {
      if (s * t % 251 == 1) inverse[s] = static_cast<u8>(t);
    }
  }
  return inverse;
}
constexpr std::array<u8, 251> kInverse = MakeInverses();

const TableWalks& WalksOf(const u8* Table) {
  thread_local std::unique_ptr<TableWalks> t_walks;
  // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker): t_walks is not null (on the left)
  if (t_walks != nullptr && memcmp(t_walks->Source, Table, 251) == 0) return *t_walks;
  if (t_walks == nullptr) t_walks = std::make_unique<TableWalks>();
  TableWalks& walks = *t_walks;
  memcpy(walks.Source, Table, 251);
  for (u32 step = 0; step < 251; step++) {
    u32 entry = 0;
    for (u32 j = 0; j < 502; j++) {
      walks.Rows[step][j] = Table[entry];
      entry += step;
      entry -= entry >= 251 ? 251 : 0;
    }
  }
  return walks;
}

// Random bytes: from the node's table at a random start and stride (a new
// stride every 250 bytes), or fresh values without a node.
void FillRandom(ADAPTER_NODE* Node, u8* Destination, u32 Length) {
  if (Node == nullptr) {
    for (u32 i = 0; i < Length; i++) Destination[i] = static_cast<u8>(_ZaroRandom());
    return;
  }
  auto draw_stride = [] {
    u32 stride = static_cast<u8>(_ZaroRandom());
    return stride == 0 ? 1u : stride;
  };
  u32 index = static_cast<u8>(_ZaroRandom());
  u32 stride = draw_stride();
  if (Length == 0) return;
  // The walk wraps at 251: byte k of a block reads entry (index + k *
  // stride) mod 251.
  const TableWalks& walks = WalksOf(Node->RandomDataTable);
  index %= 251;
  for (u32 start = 0; start < Length; start += 250) {
    if (start != 0) stride = draw_stride();
    const u32 count = Length - start < 250 ? Length - start : 250;
    const u32 step = stride % 251;
    u8* block = Destination + start;
    if (step == 0) {
      memset(block, Node->RandomDataTable[index], count);
    } else {
      memcpy(block, walks.Rows[step] + index * kInverse[step] % 251, count);
    }
    index = (index + count * step) % 251;
  }
}

void SetAdapterFabricTag(ADAPTER_NODE* Node, u8 Enabled) {
  NalDebugPrint(ZARO_DEBUG_PACKET,
                Enabled ? "Enabling FTAG generation\n" : "DISABLING FTAG generation\n");
  if (Node->AdapterHandle != nullptr && _NalIsHandleValid(Node->AdapterHandle)) {
    _NalHandleToStructurePtr(Node->AdapterHandle)->FabricTagEnabled = Enabled;
  }
}

}  // namespace

void _ZaroApplyCustomProtocolInfo(ZARO_PACKET_HEADER* Slot, const ZARO_CUSTOM_PROTOCOL_INFO* Info) {
  if (Slot == nullptr || Info == nullptr) return;
  const ZARO_CUSTOM_PROTOCOL_INFO& info = *Info;
  switch (Slot->Type) {
    case ZARO_HEADER_SNAP:
      Slot->Header.Snap.Dsap = info.Dsap;
      Slot->Header.Snap.Ssap = info.Ssap;
      memcpy(Slot->Header.Snap.Oui, info.Oui, 3);
      break;
    case ZARO_HEADER_VLAN_SNAP:
      Slot->Header.VlanSnap.Dsap = info.Dsap;
      Slot->Header.VlanSnap.Ssap = info.Ssap;
      memcpy(Slot->Header.VlanSnap.Oui, info.Oui, 3);
      break;
    case ZARO_HEADER_VLAN:
      Slot->Header.Vlan.TagControl = info.VlanTag;
      break;
    case ZARO_HEADER_IPV4: {
      ZARO_IPV4_HEADER& ip = Slot->Header.Ipv4;
      ip.DestinationAddress = info.Ipv4DestinationAddress;
      ip.SourceAddress = info.Ipv4SourceAddress;
      ip.TtlProtocol = static_cast<u16>((info.TimeToLive & 0xFF00) | (ip.TtlProtocol & 0xFF));
      ip.FragmentWord = info.Ipv4FragmentWord;
      break;
    }
    case ZARO_HEADER_IPV6:
      memcpy(Slot->Header.Ipv6.SourceAddress, info.Ipv6SourceAddress, 8);
      memcpy(Slot->Header.Ipv6.DestinationAddress, info.Ipv6DestinationAddress, 8);
      Slot->Header.Ipv6.HopLimit = static_cast<u8>(info.TimeToLive);
      break;
    case ZARO_HEADER_TCP:
      Slot->Header.Tcp.SourcePort = info.SourcePort;
      Slot->Header.Tcp.DestinationPort = info.DestinationPort;
      Slot->Header.Tcp.OffsetFlags = info.TcpFlags;
      break;
    case ZARO_HEADER_UDP:
      Slot->Header.Udp.SourcePort = info.SourcePort;
      Slot->Header.Udp.DestinationPort = info.DestinationPort;
      break;
    case ZARO_HEADER_NVGRE:
      Slot->Header.Nvgre.Flags = info.NvgreFlags;
      break;
    case ZARO_HEADER_SCTP:
      Slot->Header.Sctp.VerificationTag = info.SctpVerificationTag;
      break;
    case ZARO_HEADER_CTSL3:
      ZaroStore32(Slot->Header.Bytes, info.Ctsl3Tag);
      break;
    default:
      break;
  }
}

u16 _ZaroGetFormatHeaderLength(ADAPTER_NODE* Node, u32 Format) {
  if (Node != nullptr && _ZaroGetPacketHeaderCount(Node->PacketHeaders) != 0) {
    return static_cast<u16>(_ZaroGetPacketHeaderLength(Node));
  }
  const FormatRow* row = FindFormat(Format);
  return row != nullptr ? row->Minimum : FixedFormatMinimum(Format);
}

void _ZaroAddFormatHeaders(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* Destination) {
  if (Node == nullptr || Node->PacketHeaders == nullptr || Params == nullptr) return;
  if (Params->EnableCustomProtocolInfo != 1) _ZaroClearPacketHeaders(Node);
  const FormatRow* row = FindFormat(ZaroFrameFormat(Params->PacketFormat));
  if (row == nullptr) return;
  bool apply = Params->CustomProtocolInfo.UseDefaultHeaderValues == 0;
  for (u32 i = HeaderCount(*row); i-- > 0;) {
    ZARO_PACKET_HEADER* slot = _ZaroAddPacketHeader(Node, row->Headers[i].Type);
    if (slot == nullptr) return;
    if (slot->Type != row->Headers[i].Type) {
      // A header this build cannot make: no frame of the format.
      NalDebugPrint(ZARO_DEBUG_PACKET,
                    "Frame format %u needs header type %u, which is not available\n", row->Format,
                    row->Headers[i].Type);
      _ZaroClearPacketHeaders(Node);
      return;
    }
    if (apply && row->Headers[i].Info)
      _ZaroApplyCustomProtocolInfo(slot, &Params->CustomProtocolInfo);
    // The SCTP frames carry their data in one DATA chunk.
    if (row->SctpChunk && slot->Type == ZARO_HEADER_SCTP &&
        _ZaroAddSctpChunk(Node, Params, 7, 0, nullptr, 0) != NAL_SUCCESS) {
      _ZaroClearPacketHeaders(Node);
      return;
    }
  }
  SetOutermostDestination(Node, Destination);
}

u16 _ZaroBuildTestPacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* Destination,
                         u16 DataLength, u8* Data, u8* Buffer) {
  if (Node == nullptr || Params == nullptr || Buffer == nullptr) return 0;
  u8* frame = Buffer;
  bool fabric_tag = Params->AddFabricTag == 1;
  SetAdapterFabricTag(Node, fabric_tag ? 1 : 0);
  if (fabric_tag) {
    ZARO_PACKET_HEADER_AREA* area = Node->PacketHeaders;
    ZaroStoreBig32(Buffer, area != nullptr ? area->FabricTag[0] : 0);
    ZaroStoreBig32(Buffer + 4, area != nullptr ? area->FabricTag[1] : 0);
    frame = Buffer + ZARO_FABRIC_TAG_SIZE;
  }

  u32 format = ZaroFrameFormat(Params->PacketFormat);
  u16 size = 0;
  switch (format) {
    case ZARO_FORMAT_RAW:
    case ZARO_FORMAT_8023_LENGTH:
    case ZARO_FORMAT_DIAGNOSTIC:
    case ZARO_FORMAT_CALLER_STACK:
      size = BuildFixedFrame(Node, Params, format, Destination, DataLength, Data, frame);
      break;
    case 10:
    case 11:
    case 22:
    case 23: {
      if (Params->EnableCustomProtocolInfo != 1) _ZaroClearPacketHeaders(Node);
      ZARO_PACKET_HEADER* slot = _ZaroAddPacketHeader(Node, format);
      if (slot == nullptr || slot->Type != format) break;
      if (Destination != nullptr) memcpy(slot->Header.Fcoe.Destination, Destination, 6);
      if (Params->CustomProtocolInfo.UseDefaultHeaderValues == 0)
        memcpy(slot->Header.Fcoe.Source, Params->CustomProtocolInfo.SourceAddress, 6);
      size = _ZaroBuildFcoePacket(Node, Params, nullptr, frame);
      Node->PacketHeaders->PacketSequence++;
      break;
    }
    case 33:
    case 34:
      size = _ZaroBuildIpsecTestPacket(Node, Params, Destination, DataLength, Data, ZARO_HEADER_TCP,
                                       frame);
      break;
    default:
      _ZaroAddFormatHeaders(Node, Params, Destination);
      size = _ZaroBuildPacket(Node, Params, Data, DataLength, frame);
      break;
  }
  if (fabric_tag && size != 0) {
    size = static_cast<u16>(size + ZARO_FABRIC_TAG_SIZE);
    Params->PacketSize = size;
  }
  return size;
}

u16 _ZaroFillPacketData(ADAPTER_NODE* Node, u32 PacketFormat, u8* Destination, u16 Length, u8* Data,
                        u16 DataLength) {
  if (Destination == nullptr) return 0;
  u32 pattern = ZaroDataPattern(PacketFormat);
  auto repeat = [&](const u8* Bytes, u32 Count) {
    for (u32 i = 0; i < Length; i++) Destination[i] = Bytes[i % Count];
  };
  switch (pattern) {
    case 0:
      for (u32 i = 0; i < Length; i++) Destination[i] = static_cast<u8>(i);
      break;
    case 1:
    case 2:
      FillRandom(Node, Destination, Length);
      break;
    case 3:
      if (Data == nullptr || DataLength == 0) return 0;
      if (Length <= DataLength) {
        memcpy(Destination, Data, Length);
      } else {
        repeat(Data, DataLength);
      }
      break;
    case 4:
      memset(Destination, 0x00, Length);
      break;
    case 5:
      memset(Destination, 0xFF, Length);
      break;
    case 6:
      memset(Destination, 0xAA, Length);
      break;
    case 7:
      memset(Destination, 0x5A, Length);
      break;
    case 8: {
      static const u8 kBytes[] = {0x0A, 0x0C, 0x0E, 0x05, 0x03};
      repeat(kBytes, sizeof(kBytes));
      break;
    }
    case 9: {
      const u8 bytes[] = {static_cast<u8>(Length), static_cast<u8>(Length >> 8)};
      repeat(bytes, 2);
      break;
    }
    case 10: {
      static const u8 kBytes[] = {0x00, 0x08, 0x80};
      repeat(kBytes, sizeof(kBytes));
      break;
    }
    case 11:
      memset(Destination, 0x55, Length);
      break;
    case ZARO_PATTERN_MAC_ADDRESS: {
      u32 head = Length < 6 ? Length : 6;
      memset(Destination, 0xFF, head);
      if (Node == nullptr) return static_cast<u16>(head);
      for (u32 i = head; i < Length; i++) Destination[i] = Node->MacAddress[(i - 6) % 6];
      break;
    }
    default:
      memset(Destination, 0x00, Length);
      break;
  }
  return Length;
}

u16 _ZaroGetRandomPacketSize(ZARO_TXRX_PARAMETERS* Params) {
  if (Params == nullptr) return 0;
  u32 minimum = Params->MinRandomPacketSize;
  u32 maximum = Params->MaxRandomPacketSize;
  // A minimum above the maximum leaves one size, not a wrapped span.
  u32 span = maximum >= minimum ? maximum - minimum + 1 : 1;
  u32 size = static_cast<u32>(_ZaroRandom() * static_cast<double>(span) / 32768.0) + minimum;
  if (size > maximum) size = maximum;
  if (size > ZARO_MAX_FRAME_SIZE) size = ZARO_MAX_FRAME_SIZE;
  return static_cast<u16>(size);
}

u32 _ZaroGetPacketCommand(const u8* Frame) {
  if (Frame == nullptr || memcmp(Frame + 14, kCommandText, kCommandTextLength) != 0) return 0;
  return ZaroLoad32(Frame + 26);
}

u32 _ZaroGetReceivedPacketCommand(const u8* Frame, u32 Length) {
  return Length >= ZARO_COMMAND_DATA_OFFSET ? _ZaroGetPacketCommand(Frame) : 0;
}

u16 _ZaroBuildCommandPacket(ADAPTER_NODE* Node, const u8* Destination, u32 Command,
                            const u8* CommandData, u16 CommandDataLength, u8* Buffer) {
  if (Node == nullptr || Buffer == nullptr) return 0;
  memset(Buffer, 0, ZARO_COMMAND_FRAME_SIZE);
  WriteAddresses(Node, Destination, Buffer);
  ZaroStore16(Buffer + 12, ZARO_COMMAND_FRAME_SIZE);
  memcpy(Buffer + 14, kCommandText, kCommandTextLength);
  ZaroStore32(Buffer + 26, Command);
  if (CommandData != nullptr) {
    memcpy(Buffer + ZARO_COMMAND_DATA_OFFSET, CommandData,
           CommandDataLength < kCommandDataMax ? CommandDataLength : kCommandDataMax);
  }
  return ZARO_COMMAND_FRAME_SIZE;
}

u16 _ZaroBuildFlowControlFrame(ADAPTER_NODE* Node, u8* Destination, u32 Kind, u16* Words,
                               u8* Buffer) {
  if (Node == nullptr || Buffer == nullptr) return 0;
  u8 frame[64] = {};
  WriteAddresses(Node, Destination, frame);
  switch (Kind) {
    case ZARO_FLOW_CONTROL_PRIORITY_PAUSE:
      ZaroStore16(frame + 12, ZARO_ETHERTYPE_FLOW_CONTROL);
      ZaroStore16(frame + 14, 0x0101);
      if (Words != nullptr) {
        for (u32 i = 0; i < 9; i++) ZaroStore16(frame + 16 + 2 * i, Words[i]);
      }
      _ZaroSwapPfcFrame(frame);
      break;
    case ZARO_FLOW_CONTROL_CONGESTION:
      ZaroStore16(frame + 12, ZARO_ETHERTYPE_VLAN);
      ZaroStore16(frame + 16, ZARO_ETHERTYPE_CONGESTION);
      ZaroStore32(frame + 32, 0x88860000);
      _ZaroSwapBcnFrame(frame);
      break;
    default:
      ZaroStore16(frame + 12, ZARO_ETHERTYPE_FLOW_CONTROL);
      ZaroStore16(frame + 14, 0x0001);
      ZaroStore16(frame + 16, (Kind == ZARO_FLOW_CONTROL_PAUSE && Words != nullptr) ? Words[0] : 0);
      _ZaroSwapPauseFrame(frame);
      break;
  }
  memcpy(Buffer, frame, ZARO_FLOW_CONTROL_FRAME_SIZE);
  return ZARO_FLOW_CONTROL_FRAME_SIZE;
}

u16 _ZaroBuildPauseFrame(ADAPTER_NODE* Node, u8* Destination, u16 PauseTime, u8* Buffer) {
  return _ZaroBuildFlowControlFrame(Node, Destination, ZARO_FLOW_CONTROL_PAUSE, &PauseTime, Buffer);
}

u16 _ZaroBuildPfcFrame(ADAPTER_NODE* Node, u8* Destination, u16* Words, u8* Buffer) {
  return _ZaroBuildFlowControlFrame(Node, Destination, ZARO_FLOW_CONTROL_PRIORITY_PAUSE, Words,
                                    Buffer);
}

u16 _ZaroBuildBcnFrame(ADAPTER_NODE* Node, u8* Destination, u8* Buffer) {
  return _ZaroBuildFlowControlFrame(Node, Destination, ZARO_FLOW_CONTROL_CONGESTION, nullptr,
                                    Buffer);
}

u16 _ZaroCreateTestPacket(ADAPTER_NODE* Node, u8* Destination, u32 Format, u32 Pattern, u32 Size,
                          u8* Data, u16 DataLength, u8* Buffer) {
  if (Node == nullptr || Buffer == nullptr) return 0;
  auto* params = static_cast<ZARO_TXRX_PARAMETERS*>(
      NalAllocateMemory(sizeof(ZARO_TXRX_PARAMETERS), __FILE__, __LINE__));
  if (params == nullptr) return 0;
  memset(params, 0, sizeof(*params));
  params->ClearStatsCounts = TRUE;
  params->PacketFormat = ZaroMakePacketFormat(Format, Pattern);
  params->PacketSize = Size;
  u16 size = _ZaroBuildTestPacket(
      Node, params, Destination != nullptr ? Destination : const_cast<u8*>(kZaroBroadcastAddress),
      DataLength, Data, Buffer);
  NalFreeMemory(params, __FILE__, __LINE__);
  return size;
}

u16 _ZaroBuildPacketToBuffer(ADAPTER_NODE* Node, u8* Destination, u32 FrameFormat,
                             u32 PayloadPattern, u32 PacketSize, u32 PayloadParameter2,
                             u16 PayloadParameter1, u8* Buffer) {
  (void)PayloadParameter2;
  if (Node == nullptr || Buffer == nullptr) return 0;
  auto* params = static_cast<ZARO_TXRX_PARAMETERS*>(
      NalAllocateMemory(sizeof(ZARO_TXRX_PARAMETERS), __FILE__, __LINE__));
  if (params == nullptr) return 0;
  memset(params, 0, sizeof(*params));
  params->ClearStatsCounts = TRUE;
  params->PacketFormat = ZaroMakePacketFormat(FrameFormat, PayloadPattern);
  // The frame stays within the caller's buffer.
  params->PacketSize = PacketSize < ZARO_PACKET_BUFFER_SIZE ? PacketSize : ZARO_PACKET_BUFFER_SIZE;
  const u16 data_length = PayloadParameter1 < ZARO_PACKET_BUFFER_SIZE
                              ? PayloadParameter1
                              : static_cast<u16>(ZARO_PACKET_BUFFER_SIZE);
  u16 size = _ZaroBuildTestPacket(
      Node, params, Destination != nullptr ? Destination : const_cast<u8*>(kZaroBroadcastAddress),
      data_length, nullptr, Buffer);
  NalFreeMemory(params, __FILE__, __LINE__);
  return size;
}

ZARO_STATUS _ZaroLoadPacketRing(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* Destination) {
  if (Node == nullptr || Params == nullptr || Destination == nullptr) return 1;
  auto* frame = static_cast<u8*>(NalAllocateMemory(ZARO_PACKET_BUFFER_SIZE, __FILE__, __LINE__));
  if (frame == nullptr) return 1;
  u32 ring_size = 0;
  NalGetTransmitDescriptorRingSize(Node->AdapterHandle, &ring_size);
  u32 queue = NalGetCurrentTxQueue(Node->AdapterHandle);
  for (u32 index = 0; index <= ring_size; index++) {
    u16 size = _ZaroBuildTestPacket(Node, Params, Destination, 0, nullptr, frame);
    u32 count = index == 0 ? 0xFFFFFFFF : ring_size - index + 1;
    NAL_STATUS status = NalLoadPackets(Node->AdapterHandle, queue, frame, size, size, &count);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(ZARO_DEBUG_TXRX, "Loading ring of packets failed with NAL status: %s\n",
                    NalGetStatusCodeDescription(status));
    }
  }
  NalFreeMemory(frame, __FILE__, __LINE__);
  return NAL_SUCCESS;
}
