// The test-packet builder: frame formats and data patterns, the node's
// stack of protocol headers, the Internet checksums and the frame parsers.
//
// Frames are put together in host byte order and turned into network byte
// order in one final pass. Every frame buffer the builders write holds
// ZARO_PACKET_BUFFER_SIZE bytes; frame sizes are kept to what fits in it.
#pragma once

#include <cstdio>

#include "zaroapi.h"
#include "zarotxrx.h"

// ---- Sizes ----

inline constexpr u32 ZARO_MAX_PACKET_HEADERS = 8;
// Room kept behind a frame for the fabric tag in front of it, the frame
// check sequences and the trailers the builders append.
inline constexpr u32 ZARO_FRAME_RESERVE = 64;
inline constexpr u32 ZARO_MAX_FRAME_SIZE = ZARO_PACKET_BUFFER_SIZE - ZARO_FRAME_RESERVE;
inline constexpr u32 ZARO_FABRIC_TAG_SIZE = 8;
inline constexpr u32 ZARO_COMMAND_FRAME_SIZE = 100;
// A command frame's data begins behind its text and 32-bit code.
inline constexpr u32 ZARO_COMMAND_DATA_OFFSET = 30;
inline constexpr u32 ZARO_FLOW_CONTROL_FRAME_SIZE = 60;

// ---- Status codes of the builder ----

inline constexpr ZARO_STATUS ZARO_PACKET_FAILED_VALIDATION = 0x486B701A;
inline constexpr ZARO_STATUS ZARO_UNSUPPORTED_HEADER = 0xC86B6013;
inline constexpr ZARO_STATUS ZARO_OUT_OF_RESOURCES = 0xC86A0002;

// ---- PacketFormat ----

inline constexpr u32 ZaroMakePacketFormat(u32 Format, u32 Pattern) {
  return 0xFF000000u | (Format & 0xFF) << 16 | (Pattern & 0xFFFF);
}
inline constexpr u32 ZaroFrameFormat(u32 PacketFormat) {
  return (PacketFormat >> 16) & 0xFF;
}
inline constexpr u32 ZaroDataPattern(u32 PacketFormat) {
  return PacketFormat & 0xFFFF;
}

inline constexpr u32 ZARO_FORMAT_RAW = 0;
inline constexpr u32 ZARO_FORMAT_8023_LENGTH = 1;
inline constexpr u32 ZARO_FORMAT_DIAGNOSTIC = 2;
inline constexpr u32 ZARO_FORMAT_CALLER_STACK = 55;
inline constexpr u32 ZARO_DEFAULT_PACKET_FORMAT = 0xFF020000;

inline constexpr u32 ZARO_PATTERN_COUNTING = 0;
inline constexpr u32 ZARO_PATTERN_RANDOM = 1;
inline constexpr u32 ZARO_PATTERN_CALLER_DATA = 3;
inline constexpr u32 ZARO_PATTERN_MAC_ADDRESS = 14;

// Command codes of the "ZARO COMMAND" frame.
inline constexpr u32 ZARO_COMMAND_RESET_ADAPTER = 1;
inline constexpr u32 ZARO_COMMAND_STOP = 3;
inline constexpr u32 ZARO_COMMAND_CLEAR_STATISTICS = 4;
inline constexpr u32 ZARO_COMMAND_GET_IEEE_STATISTICS = 6;

// Flow-control frame kinds.
inline constexpr u32 ZARO_FLOW_CONTROL_PAUSE = 0;
inline constexpr u32 ZARO_FLOW_CONTROL_PRIORITY_PAUSE = 1;
inline constexpr u32 ZARO_FLOW_CONTROL_CONGESTION = 2;

// ---- Header types ----

typedef u32 ZARO_PACKET_HEADER_TYPE;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_NONE = 0;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_8023_PLAIN = 1;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_DIAGNOSTIC = 2;  // a classification code only
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_ETHERNET = 3;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_SNAP = 4;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_FCOE_CMD_SOF0E = 10;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_FCOE_SOF0E = 11;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_FCOE_CMD_SOF0D = 22;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_FCOE_SOF0D = 23;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_VLAN = 25;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_VLAN_SNAP = 26;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_PTP = 27;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_VLAN_PTP = 28;  // a classification code only
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_8023 = 29;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_LLC = 30;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_IPV4 = 31;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_IPV6 = 32;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_AH = 33;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_ESP = 34;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_ICMP = 35;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_TCP = 36;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_UDP = 37;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_SCTP = 38;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_RPC_CALL = 39;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_RPC_REPLY = 40;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_SIA = 41;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_CTSL2 = 42;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_CTSL3 = 43;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_NVGRE = 53;
inline constexpr ZARO_PACKET_HEADER_TYPE ZARO_HEADER_VXLAN = 54;

inline constexpr u16 ZARO_ETHERTYPE_IPV4 = 0x0800;
inline constexpr u16 ZARO_ETHERTYPE_IPV6 = 0x86DD;
inline constexpr u16 ZARO_ETHERTYPE_VLAN = 0x8100;
inline constexpr u16 ZARO_ETHERTYPE_PTP = 0x88F7;
inline constexpr u16 ZARO_ETHERTYPE_DIAGNOSTIC = 0x8887;
inline constexpr u16 ZARO_ETHERTYPE_PLAIN = 0x8888;
inline constexpr u16 ZARO_ETHERTYPE_FLOW_CONTROL = 0x8808;
inline constexpr u16 ZARO_ETHERTYPE_CONGESTION = 0x8886;
inline constexpr u16 ZARO_ETHERTYPE_FCOE = 0x8906;
inline constexpr u16 ZARO_ETHERTYPE_NVGRE = 0x6558;

// ---- Header layouts ----
//
// Each is the header as on the wire, except that its 16-, 32- and 64-bit
// fields hold host byte order until the byte-order pass.

#pragma pack(push, 1)
typedef struct _ZARO_ETHERNET_HEADER {  // types 1, 3 and 29
  u8 Destination[6];
  u8 Source[6];
  u16 EtherType;  // the length field of the 802.3 forms
} ZARO_ETHERNET_HEADER;

typedef struct _ZARO_SNAP_HEADER {  // type 4
  u8 Destination[6];
  u8 Source[6];
  u16 Length;
  u8 Dsap;
  u8 Ssap;
  u8 Control;
  u8 Oui[3];
  u16 EtherType;
} ZARO_SNAP_HEADER;

typedef struct _ZARO_VLAN_HEADER {  // type 25
  u8 Destination[6];
  u8 Source[6];
  u16 Tpid;
  u16 TagControl;
  u16 EtherType;
} ZARO_VLAN_HEADER;

typedef struct _ZARO_VLAN_SNAP_HEADER {  // type 26
  u8 Destination[6];
  u8 Source[6];
  u16 Tpid;
  u16 TagControl;
  u16 Length;
  u8 Dsap;
  u8 Ssap;
  u8 Control;
  u8 Oui[3];
  u16 EtherType;
} ZARO_VLAN_SNAP_HEADER;

typedef struct _ZARO_LLC_HEADER {  // type 30
  u8 Destination[6];
  u8 Source[6];
  u16 Length;
  u8 Dsap;
  u8 Ssap;
  u8 Control;
} ZARO_LLC_HEADER;

typedef struct _ZARO_PTP_HEADER {  // type 27
  u8 MessageType;
  u8 Version;
  u16 MessageLength;
  u8 DomainNumber;
  u8 Reserved1;
  u16 Flags;
  u8 CorrectionField[8];
  u8 Reserved2[4];
  u8 ClockIdentity[8];
  u16 SourcePortNumber;
  u16 SequenceId;  // little-endian on the wire: never converted
  u8 ControlField;
  u8 LogMessageInterval;
} ZARO_PTP_HEADER;

typedef struct _ZARO_IPV4_HEADER {  // type 31
  u16 VersionLengthTos;             // 0x4500: version, header length in words, type of service
  u16 TotalLength;
  u16 Identification;
  u16 FragmentWord;
  u16 TtlProtocol;  // time to live in the high byte, protocol in the low byte
  u16 Checksum;
  u32 SourceAddress;
  u32 DestinationAddress;
} ZARO_IPV4_HEADER;

typedef struct _ZARO_IPV6_HEADER {  // type 32
  u32 VersionClassFlow;
  u16 PayloadLength;
  u8 NextHeader;
  u8 HopLimit;
  u16 SourceAddress[8];
  u16 DestinationAddress[8];
} ZARO_IPV6_HEADER;

typedef struct _ZARO_AH_HEADER {  // type 33
  u8 NextHeader;
  u8 PayloadLength;
  u16 Reserved;
  u32 Spi;
  u32 SequenceNumber;
  u64 RandomValue;
  u32 IntegrityWords[4];
  u8 Ipv6Bytes[4];  // 00 01 02 03 under IPv6, written while copying
} ZARO_AH_HEADER;

typedef struct _ZARO_ESP_HEADER {  // type 34
  u32 Spi;
  u32 SequenceNumber;
  u64 RandomValue;
} ZARO_ESP_HEADER;

typedef struct _ZARO_ICMP_HEADER {  // type 35
  u8 Type;
  u8 Code;
  u16 Checksum;
  u16 Identifier;
  u16 SequenceNumber;
} ZARO_ICMP_HEADER;

typedef struct _ZARO_TCP_HEADER {  // type 36
  u16 SourcePort;
  u16 DestinationPort;
  u32 SequenceNumber;
  u32 AcknowledgementNumber;
  u16 OffsetFlags;  // data offset in the top nibble, flags below
  u16 Window;
  u16 Checksum;
  u16 UrgentPointer;
} ZARO_TCP_HEADER;

typedef struct _ZARO_UDP_HEADER {  // type 37
  u16 SourcePort;
  u16 DestinationPort;
  u16 Length;
  u16 Checksum;
} ZARO_UDP_HEADER;

typedef struct _ZARO_NVGRE_HEADER {  // type 53
  u16 Flags;
  u16 ProtocolType;
  u8 VirtualSubnetId[3];
  u8 FlowId;
} ZARO_NVGRE_HEADER;

typedef struct _ZARO_VXLAN_HEADER {  // type 54
  u8 Flags;
  u8 Reserved1[3];
  u8 NetworkId[3];
  u8 Reserved2;
} ZARO_VXLAN_HEADER;

typedef struct _ZARO_SCTP_HEADER {  // type 38; the chunks are in the slot's data area
  u16 SourcePort;
  u16 DestinationPort;
  u32 VerificationTag;
  u32 Checksum;
} ZARO_SCTP_HEADER;

// Types 10, 11, 22 and 23: the frame up to the payload; the command block
// is used by the long form (types 10 and 22) only.
typedef struct _ZARO_FCOE_HEADER {
  u8 Destination[6];
  u8 Source[6];
  u16 Tpid;
  u16 TagControl;
  u16 EtherType;
  u8 Version[13];  // FCoE version and reserved bits
  u8 StartOfFrame;
  u32 RctlDid;
  u32 CsctlSid;
  u32 TypeFctl;
  u8 SeqId;
  u8 DfCtl;
  u16 SeqCnt;
  u16 OxId;
  u16 RxId;
  u32 Parameter;
  u8 Command[64];
} ZARO_FCOE_HEADER;

// Type 39; the credential body is at data byte 0, the verifier body at
// data byte ZARO_RPC_BODY_SIZE.
typedef struct _ZARO_RPC_CALL_HEADER {
  u32 Words[5];
  u32 CredentialLength;
  u32 VerifierLength;
} ZARO_RPC_CALL_HEADER;

// Type 40; the verifier body is at data byte 0.
typedef struct _ZARO_RPC_REPLY_HEADER {
  u32 Words[3];
  u32 VerifierLength;
  u32 AcceptStatus;
} ZARO_RPC_REPLY_HEADER;
#pragma pack(pop)
static_assert(sizeof(ZARO_SCTP_HEADER) == 12 && sizeof(ZARO_FCOE_HEADER) == 120);

static_assert(sizeof(ZARO_SNAP_HEADER) == 22 && sizeof(ZARO_VLAN_HEADER) == 18 &&
              sizeof(ZARO_VLAN_SNAP_HEADER) == 26 && sizeof(ZARO_LLC_HEADER) == 17);
static_assert(sizeof(ZARO_PTP_HEADER) == 34 && sizeof(ZARO_IPV4_HEADER) == 20 &&
              sizeof(ZARO_IPV6_HEADER) == 40);
static_assert(sizeof(ZARO_AH_HEADER) == 40 && sizeof(ZARO_ESP_HEADER) == 16 &&
              sizeof(ZARO_TCP_HEADER) == 20);

inline constexpr u16 ZARO_TCP_FIN = 0x01;
inline constexpr u16 ZARO_TCP_SYN = 0x02;
inline constexpr u16 ZARO_TCP_PSH = 0x08;
inline constexpr u16 ZARO_TCP_ACK = 0x10;

// IPv4 and TCP options: a zero-terminated byte sequence, at most 40 bytes
// once padded.
inline constexpr u32 ZARO_MAX_OPTION_BYTES = 40;
// IPv6 extension headers of one IPv6 header, in wire order.
inline constexpr u32 ZARO_MAX_IPV6_EXTENSION_BYTES = 2048;
inline constexpr u32 ZARO_HEADER_DATA_SIZE = 65536;
// Chunks one SCTP header holds (its count is a byte).
inline constexpr u32 ZARO_MAX_SCTP_CHUNKS = 255;
// RPC credential and verifier bodies: at most 399 bytes each.
inline constexpr u32 ZARO_RPC_BODY_SIZE = 400;
inline constexpr u32 ZARO_HEADER_FIELD_SIZE = 128;

// One slot of the header stack; zeroed by a clear.
typedef struct _ZARO_PACKET_HEADER {
  u32 Length;                    // bytes this header occupies in the frame
  ZARO_PACKET_HEADER_TYPE Type;  // 0: a free slot
  union {
    u8 Bytes[ZARO_HEADER_FIELD_SIZE];
    ZARO_ETHERNET_HEADER Ethernet;
    ZARO_SNAP_HEADER Snap;
    ZARO_VLAN_HEADER Vlan;
    ZARO_VLAN_SNAP_HEADER VlanSnap;
    ZARO_LLC_HEADER Llc;
    ZARO_PTP_HEADER Ptp;
    ZARO_IPV4_HEADER Ipv4;
    ZARO_IPV6_HEADER Ipv6;
    ZARO_AH_HEADER Ah;
    ZARO_ESP_HEADER Esp;
    ZARO_ICMP_HEADER Icmp;
    ZARO_TCP_HEADER Tcp;
    ZARO_UDP_HEADER Udp;
    ZARO_NVGRE_HEADER Nvgre;
    ZARO_VXLAN_HEADER Vxlan;
    ZARO_SCTP_HEADER Sctp;
    ZARO_FCOE_HEADER Fcoe;
    ZARO_RPC_CALL_HEADER RpcCall;
    ZARO_RPC_REPLY_HEADER RpcReply;
  } Header;  // the switch tags (types 41 to 43) hold their wire bytes here
  u8 OptionBytes[ZARO_MAX_OPTION_BYTES + 1];  // IPv4 and TCP; first byte 0: none
  u8 AppendFcs;  // Ethernet and 802.3 types: append a CRC-32 frame check sequence
  u8 PadToMinimum;
  u32 ComputeChecksum;     // IPv4: header checksum; UDP: 1 full, else pseudo-header sum
  u32 MaximumSegmentSize;  // TCP
  u32 ChecksumMode;        // TCP: 0 full, 1 pseudo-header sum with length, 2 without
  u8 AdvanceSequence;      // TCP: the next TCP sequence number follows this header's data
  u16 ExtensionLength;     // IPv6: bytes of extension headers in Data
  u8 ExtensionCount;
  u8 HasExtensions;
  u8 Data[ZARO_HEADER_DATA_SIZE];  // chunks, extension headers or call bodies
  u8 ChunkCount;
  u16 ChunkLength;
  // FCoE: write the FC CRC into the trailer; the long form (command block).
  u8 FcCrc;
  u8 LongForm;
  // SCTP: the chunks the last header copy put into its frame (the byte-order
  // pass walks these), their unpadded lengths in host order.
  u16 FrameChunkCount;
  u16 FrameChunkLengths[ZARO_MAX_SCTP_CHUNKS];
} ZARO_PACKET_HEADER;

// The node's header stack; slot 0 holds the innermost header.
struct _ZARO_PACKET_HEADER_AREA {
  ZARO_PACKET_HEADER Slots[ZARO_MAX_PACKET_HEADERS];
  u32 FabricTag[2];  // sent big-endian in front of a frame with AddFabricTag
  u32 NextTcpSequence;
  u32 PacketSequence;  // 1 after allocation, one more for every frame built
  u8 PresetLengths;    // non-zero: lengths as stored, copies not validated
  u8 SlotsHandedOut;   // slots given out by adds since the last clear; the rest are zero
};

// ---- Test frame formats ----

u16 _ZaroBuildTestPacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* Destination,
                         u16 DataLength, u8* Data, u8* Buffer);
void _ZaroAddFormatHeaders(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* Destination);
u16 _ZaroGetFormatHeaderLength(ADAPTER_NODE* Node, u32 Format);
u16 _ZaroFillPacketData(ADAPTER_NODE* Node, u32 PacketFormat, u8* Destination, u16 Length, u8* Data,
                        u16 DataLength);
u16 _ZaroGetRandomPacketSize(ZARO_TXRX_PARAMETERS* Params);
u32 _ZaroGetPacketCommand(const u8* Frame);
// The command of a received frame of Length bytes: 0 unless the frame holds
// the command text and code itself (bytes behind its end are not its own).
u32 _ZaroGetReceivedPacketCommand(const u8* Frame, u32 Length);
// Builds a "ZARO COMMAND" frame of 100 bytes; CommandData longer than 70
// bytes is cut. Returns 100, 0 without a node or buffer.
u16 _ZaroBuildCommandPacket(ADAPTER_NODE* Node, const u8* Destination, u32 Command,
                            const u8* CommandData, u16 CommandDataLength, u8* Buffer);
u16 _ZaroBuildFlowControlFrame(ADAPTER_NODE* Node, u8* Destination, u32 Kind, u16* Words,
                               u8* Buffer);
u16 _ZaroBuildPauseFrame(ADAPTER_NODE* Node, u8* Destination, u16 PauseTime, u8* Buffer);
u16 _ZaroBuildPfcFrame(ADAPTER_NODE* Node, u8* Destination, u16* Words, u8* Buffer);
u16 _ZaroBuildBcnFrame(ADAPTER_NODE* Node, u8* Destination, u8* Buffer);
u16 _ZaroCreateTestPacket(ADAPTER_NODE* Node, u8* Destination, u32 Format, u32 Pattern, u32 Size,
                          u8* Data, u16 DataLength, u8* Buffer);
// One test frame into Buffer (ZARO_PACKET_BUFFER_SIZE bytes) with temporary
// parameters: format 0xFF000000 | FrameFormat << 16 | PayloadPattern, size
// PacketSize (at most the buffer), the caller's data none and its length
// PayloadParameter1 (at most 16384); PayloadParameter2 is the builder's and
// unused by the formats built here. Returns the built length; 0 for a null
// node or buffer, or when no memory is left.
u16 _ZaroBuildPacketToBuffer(ADAPTER_NODE* Node, u8* Destination, u32 FrameFormat,
                             u32 PayloadPattern, u32 PacketSize, u32 PayloadParameter2,
                             u16 PayloadParameter1, u8* Buffer);
ZARO_STATUS _ZaroLoadPacketRing(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* Destination);

// ---- Header stack ----

ZARO_STATUS _ZaroAllocatePacketHeaders(ADAPTER_NODE* Node);
ZARO_STATUS _ZaroClearPacketHeaders(ADAPTER_NODE* Node);
ZARO_PACKET_HEADER* _ZaroAddPacketHeader(ADAPTER_NODE* Node, ZARO_PACKET_HEADER_TYPE Type);
ZARO_PACKET_HEADER* _ZaroAddPtpHeader(ADAPTER_NODE* Node, u8 MessageType, u16 SequenceId);
u16 _ZaroGetPacketHeaderCount(ZARO_PACKET_HEADER_AREA* Area);
BOOLEAN _ZaroFindSctpHeader(ZARO_PACKET_HEADER* FirstSlot);
BOOLEAN _ZaroHasEspHeader(ZARO_PACKET_HEADER* Slots, u32 Count);
BOOLEAN _ZaroFindTunnelHeader(ZARO_PACKET_HEADER* Slots, u32 Count, u32* Type);
u32 _ZaroGetOffloadHeaderOffset(ADAPTER_NODE* Node, u32 Mask);
u16 _ZaroGetInnerEtherType(ADAPTER_NODE* Node, u32 Index);
u8 _ZaroGetInnerIpProtocol(ADAPTER_NODE* Node, u32 Index);
u16 _ZaroGetInnerHeaderKind(ADAPTER_NODE* Node, u32 Index);
// The masks of _ZaroGetOffloadHeaderOffset.
inline constexpr u32 ZARO_OFFSET_CTSL2 = 0x10000000;
inline constexpr u32 ZARO_OFFSET_CTSL3 = 0x20000000;
inline constexpr u32 ZARO_OFFSET_SIA = 0x40000000;

u16 _ZaroBuildPacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* Data, u16 DataLength,
                     u8* Buffer);
// The status of the last _ZaroBuildPacket on this thread (0 after a frame).
ZARO_STATUS _ZaroGetLastBuildStatus();
// Header lengths by type; the total. A refused type stops with its status.
ZARO_STATUS _ZaroSetPacketHeaderLengths(ADAPTER_NODE* Node, u32* Total);
u32 _ZaroGetPacketHeaderLength(ADAPTER_NODE* Node);
void _ZaroConvertHeadersToNetworkOrder(ADAPTER_NODE* Node, u32 Count, u8* Frame);
void _ZaroConvertHeadersToHostOrder(ADAPTER_NODE* Node, u32 Count, u8* Frame);
u16 _ZaroGetTunnelPayloadOffset(const u8* Frame);

// ---- Protocol headers ----

// The padded length of a zero-terminated option sequence.
u32 _ZaroGetPaddedOptionLength(const u8* Options);
u8 _ZaroGetIpv6NextHeader(ADAPTER_NODE* Node, u32 Index);
// Fills a slot with the type's defaults; FALSE for a type without them.
BOOLEAN _ZaroInitPacketHeader(ADAPTER_NODE* Node, ZARO_PACKET_HEADER* Slot, u32 Index,
                              ZARO_PACKET_HEADER_TYPE Type);
// Checks a slot (unless the preset-lengths flag is set) and copies it to
// Frame + Offset; *Copied gets the bytes written.
ZARO_STATUS _ZaroCopyPacketHeader(ADAPTER_NODE* Node, u32 Index, u8* Frame, u32 Offset,
                                  u32* Copied);
// Swaps the converted fields of one header of the type at Frame.
void _ZaroConvertHeaderByteOrder(ZARO_PACKET_HEADER_TYPE Type, u8* Frame, u32 Length);

// ---- IPv6 extension headers ----

inline constexpr u32 ZARO_IPV6_EXT_HOP_BY_HOP = 0;
inline constexpr u32 ZARO_IPV6_EXT_DESTINATION = 1;
inline constexpr u32 ZARO_IPV6_EXT_ROUTING = 2;
inline constexpr u32 ZARO_IPV6_EXT_AH = 3;
inline constexpr u32 ZARO_IPV6_EXT_ESP = 4;
inline constexpr u32 ZARO_IPV6_EXT_FRAGMENT = 5;

ZARO_PACKET_HEADER* _ZaroAddIpv6ExtensionHeader(ZARO_PACKET_HEADER* Slot, u8 DataLength,
                                                const u8* Data, u32 Kind);
u8 _ZaroGetIpv6ExtensionType(u32 Kind);
u16 _ZaroGetLastIpv6ExtensionOffset(ZARO_PACKET_HEADER* Slot, u32 Kind);
u16 _ZaroGetIpv6HeaderLength(const u8* Frame, u32 Ipv6Offset, u8* Protocol);
BOOLEAN _ZaroIsIpv6ExtensionHeader(u8 Value);
BOOLEAN _ZaroIsUpperLayerProtocol(u8 Value);

// ---- Internet checksums ----

u16 _ZaroCalculateIpv4HeaderChecksum(ADAPTER_NODE* Node, u8* Frame, u16* Position);
u16 _ZaroCalculateTcpChecksum(ADAPTER_NODE* Node, u8* Frame, u16* Position, u32 Mode,
                              u32 FrameLength);
u16 _ZaroCalculateUdpChecksum(ADAPTER_NODE* Node, u8* Frame, u16* Position, u32 FrameLength,
                              u32 Mode);
u32 _ZaroCalculateSctpCrc(ADAPTER_NODE* Node, u8* Frame, u16* Position, u32 FrameLength,
                          BOOLEAN Enable);
u16 _ZaroCalculateIcmpChecksum(u8* Frame, u16* Position, u32 FrameLength);
u16 _ZaroGetIpv4TransportOffset(ADAPTER_NODE* Node, u8* Frame, u32* Type);
u16 _ZaroGetIpv6TransportOffset(ADAPTER_NODE* Node, u8* Frame, u32* Type);

// ---- Frame parsing and dumps ----

u16 _ZaroClassifyL2Header(const u8* Frame, u32* Code);
u16 _ZaroGetPtpHeaderOffset(const u8* Frame, u32* Code);
u16 _ZaroGetL2HeaderLength(const u8* Frame);
BOOLEAN _ZaroGetL3Info(const u8* Frame, u16* IpOffset, u8* Protocol, u16* PayloadOffset,
                       u16* IpHeaderLength, u32* L2Code, u32* L3Type);
u32 _ZaroGetIpVersion(const u8* Frame, u8 HostOrder);
u16 _ZaroGetPacketHeaderSignature(const u8* Frame, u32 FrameLength, u64* Signature);
u16 _ZaroGetIpv4PayloadOffset(const u8* Frame, u32* TransportType, u64* Signature);
u16 _ZaroGetIpv6PayloadOffset(const u8* Frame, u32* TransportType, u64* Signature);
u16 _ZaroGetRpcPayloadOffset(const u8* Frame, u16 Offset, u32* TransportType, u32* RpcType);
void _ZaroDumpPacket(const u8* Frame, u16 Length);
u32 _ZaroParseIpv4Address(const char* Text);
u32 _ZaroCopyMacAddress(const u8* Source, u8* Destination);

// A packet file: frames as runs of hex digit pairs, each ended by ';'.
typedef struct _ZARO_PACKET_FILE {
  FILE* File;
  u32 Line;  // line of the next character, from 1
} ZARO_PACKET_FILE;

// Opens the named file for reading; NULL when it cannot be opened.
ZARO_PACKET_FILE* _ZaroOpenPacketFile(const char* Path);
void _ZaroClosePacketFile(ZARO_PACKET_FILE* File);
// Reads the next frame's data, at most Count bytes and 10 x Count
// characters; at the end of the file reading goes on from its start. A
// frame longer than Count is cut there and the rest of it skipped; stray
// characters and a lone hex digit are reported with their line. An empty
// file gives 0.
u16 _ZaroReadHexBytes(ZARO_PACKET_FILE* File, u8* Buffer, u32 Count);

// Single-header byte-order helpers (each works in both directions).
void _ZaroSwapEthernetHeader(u8* Header);
void _ZaroSwap8023Header(u8* Header);
void _ZaroSwapSnapHeader(u8* Header);
void _ZaroSwapVlanHeader(u8* Header);
void _ZaroSwapVlanSnapHeader(u8* Header);
void _ZaroSwapPtpHeader(u8* Header);
void _ZaroSwapIpv4Header(u8* Header);
void _ZaroSwapIpv6Header(u8* Header);
void _ZaroSwapAhHeader(u8* Header);
void _ZaroSwapEspHeader(u8* Header);
void _ZaroSwapTcpHeader(u8* Header);
void _ZaroSwapUdpHeader(u8* Header);
void _ZaroSwapSctpCommonHeader(u8* Header);
void _ZaroSwapNvgreHeader(u8* Header);
void _ZaroSwapDiagnosticHeader(u8* Frame);
void _ZaroSwapPauseFrame(u8* Frame);
void _ZaroSwapPfcFrame(u8* Frame);
void _ZaroSwapBcnFrame(u8* Frame);
void _ZaroSwapThreeWords(u8* Words);

// ---- Offload, RSS and filter frames ----

u16 _ZaroBuildOffloadTestPacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* Destination,
                                u16 DataLength, u8* Data, u8* Buffer);
u16 _ZaroBuildIpsecTestPacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* Destination,
                              u16 DataLength, u8* Data, u32 TransportType, u8* Buffer);
ZARO_STATUS _ZaroSegmentTcpPacket(ADAPTER_NODE* Node, u8* Frame, u32 FrameLength, u8* Output,
                                  u32* SegmentSizes, u32* SegmentCount);
// The segments _ZaroSegmentTcpPacket makes of a frame of FrameLength bytes
// and the output bytes they take; 1 when the stack has no usable TCP header.
ZARO_STATUS _ZaroGetTcpSegmentLayout(ADAPTER_NODE* Node, u32 FrameLength, u32* SegmentCount,
                                     u32* OutputBytes);

// One RSS test vector (44 bytes).
typedef struct _ZARO_RSS_TEST_VECTOR {
  u32 SourceAddress[4];
  u32 DestinationAddress[4];
  u16 SourcePort;
  u16 DestinationPort;
  u32 ExpectedHash;
  u32 PacketType;  // 0, 1 IPv4 with TCP; 2 IPv4; 3 IPv6 with TCP; 4, 5 IPv6
} ZARO_RSS_TEST_VECTOR;
static_assert(sizeof(ZARO_RSS_TEST_VECTOR) == 44);

ZARO_STATUS _ZaroApplyTupleFilterToPacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                          u32 PacketNumber);
ZARO_STATUS _ZaroApplyFlowFilterToPacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                         u32 PacketNumber);
u16 _ZaroBuildRssTestPacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                            ZARO_RSS_TEST_VECTOR* Vectors, u32 Index, u8* Destination, u8* Buffer);

// ---- FCoE frame ----

// The FCoE header's defaults for type 10, 11, 22 or 23; SEQ_CNT follows the
// node's packet sequence number.
void _ZaroInitFcoeHeader(ADAPTER_NODE* Node, ZARO_PACKET_HEADER* Slot, ZARO_PACKET_HEADER_TYPE Type);
// Builds the frame of the FCoE header in slot 0; *FcCrc gets its FC CRC with
// the bytes reversed. The frame size, 0 without an FCoE header.
u16 _ZaroBuildFcoePacket(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32* FcCrc, u8* Buffer);
// Copies the header part (56 or 120 bytes) to Frame + *Offset and moves
// *Offset behind it.
void _ZaroCopyFcoeHeader(ZARO_PACKET_HEADER* Slot, u8* Frame, u32* Offset);

// ---- RPC call and reply ----

void _ZaroInitRpcCallHeader(ADAPTER_NODE* Node, ZARO_PACKET_HEADER* Slot);
void _ZaroInitRpcReplyHeader(ADAPTER_NODE* Node, ZARO_PACKET_HEADER* Slot);
// The message's length in slot Index without its zero argument or result
// bytes (24 for a call, 12 for a reply), with the record mark when TCP is
// outside; 0 for another type or an index of 7 and above.
u16 _ZaroGetRpcHeaderLength(ADAPTER_NODE* Node, ZARO_PACKET_HEADER_TYPE Type,
                            ZARO_PACKET_HEADER* Slot, u32 Index);
ZARO_STATUS _ZaroCopyRpcCallHeader(ADAPTER_NODE* Node, u32 Index, u8* Frame, u32 Offset,
                                   u32* Copied);
ZARO_STATUS _ZaroCopyRpcReplyHeader(ADAPTER_NODE* Node, u32 Index, u8* Frame, u32 Offset,
                                    u32* Copied);
// The words and bodies of the message (host order) at Frame + *Offset.
void _ZaroSerializeRpcCall(ZARO_PACKET_HEADER* Slot, u8* Frame, u32* Offset);
void _ZaroSerializeRpcReply(ZARO_PACKET_HEADER* Slot, u8* Frame, u32* Offset);
// Bytes an RPC body of the length takes on the wire: the length rounded up
// to a multiple of 4.
inline constexpr u32 ZaroRpcPaddedLength(u32 Length) {
  return (Length + 3) & ~3u;
}

// ---- Switch tags ----

// The custom tag kinds of NalGetCustomTagConfiguration.
inline constexpr u32 ZARO_TAG_CTSL2 = 0x10000000;
inline constexpr u32 ZARO_TAG_CTSL3 = 0x20000000;
inline constexpr u32 ZARO_TAG_SIA = 0x40000000;

void _ZaroInitCtsl2Header(ADAPTER_NODE* Node, ZARO_PACKET_HEADER* Slot, u32 Index);
void _ZaroInitCtsl3Header(ADAPTER_NODE* Node, ZARO_PACKET_HEADER* Slot, u32 Index);
void _ZaroInitSiaHeader(ADAPTER_NODE* Node, ZARO_PACKET_HEADER* Slot, u32 Index);
// Writes the SIA tag's VLAN id, EtherType and second value into the
// adapter's SIA configuration, keeping its other bits.
ZARO_STATUS _ZaroSetSiaTagConfiguration(NAL_ADAPTER_HANDLE Handle, u16 VlanId, u16 EtherType,
                                        u16 Value);
// The configuration fields the tags use (each out pointer may be NULL);
// fields of an adapter without a configuration read 0. Always 0.
ZARO_STATUS _ZaroGetCtsl2TagConfiguration(NAL_ADAPTER_HANDLE Handle, u32* CommandLength,
                                          u16* EtherType);
ZARO_STATUS _ZaroGetCtsl3TagConfiguration(NAL_ADAPTER_HANDLE Handle, u32* CommandLength,
                                          u8* TagByte, u32* TagWord);
ZARO_STATUS _ZaroGetSiaTagConfiguration(NAL_ADAPTER_HANDLE Handle, u8* MplsMulticast,
                                        u8* NoTrailer, u32* SkipLength);
// Copies tag slot Index (type 41, 42 or 43); 0xC86B6013 when its inner
// header or EtherType does not fit the tag.
ZARO_STATUS _ZaroCopySwitchTagHeader(ADAPTER_NODE* Node, u32 Index, u8* Frame, u32 Offset,
                                     u32* Copied);

// ---- SCTP header and chunks ----

void _ZaroInitSctpHeader(ADAPTER_NODE* Node, ZARO_PACKET_HEADER* Slot);
// Appends one chunk of the kind to the stack's first SCTP header: the
// caller's data, else data of PacketFormat's pattern (the length from the
// parameters). 1 without an SCTP header; 0xC86A0002 for a chunk that does
// not fit the chunk area, the chunk count or a frame buffer.
ZARO_STATUS _ZaroAddSctpChunk(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8 Flags,
                              u32 Kind, const u8* Data, u16 DataLength);
// Fills the frame behind the SCTP slot (at Offset in Frame) up to its end
// with a PAD chunk, raising the length to 64 first when the slot asks.
void _ZaroAddSctpPadChunk(ZARO_PACKET_HEADER* Slot, u32 Offset, u8* Frame, u32* FrameLength);
u8 _ZaroGetSctpChunkType(u32 Kind);
// Swaps the fields of the chunk of the type; Length is the chunk's length
// (its header included, its padding not): no byte at or past it changes.
void _ZaroConvertSctpChunk(u8* Chunk, u8 Type, u32 Length);
// The offset from L4Offset of the first byte behind the chunks of a
// network-order frame (at most FrameLength - L4Offset).
u16 _ZaroGetSctpPayloadOffset(const u8* Frame, u32 FrameLength, u32 L4Offset);
// Chunk templates in network order; each returns the bytes written.
u32 _ZaroMakeSctpInitChunk(u8* Buffer);
u32 _ZaroMakeSctpShutdownCompleteChunk(u8* Buffer);
u32 _ZaroMakeSctpDataChunk(u8* Buffer, u16 DataLength);
