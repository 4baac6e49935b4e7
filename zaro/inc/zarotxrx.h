// The record that describes one traffic test, shared by the test entries,
// the transmit/receive engine and the packet builder. 256 bytes; zeroed by
// its owner, and 0 is a usable value of every field.
#pragma once

#include "zaroapi.h"

// Header values the packet builder takes instead of its defaults when
// EnableCustomProtocolInfo is 1.
#pragma pack(push, 1)
typedef struct _ZARO_CUSTOM_PROTOCOL_INFO {
  u8 SourceAddress[6];
  u8 Dsap;
  u8 Ssap;
  u8 Oui[3];
  u8 Reserved1;
  u32 Ipv4DestinationAddress;
  u32 Ipv4SourceAddress;
  u8 Ipv6SourceAddress[16];
  u8 Ipv6DestinationAddress[16];
  u16 VlanTag;
  u16 TimeToLive;  // high byte IPv4 time to live, low byte IPv6 hop limit
  u32 SctpVerificationTag;
  u8 Reserved2[2];
  u16 SourcePort;
  u16 DestinationPort;
  u16 TcpFlags;
  u16 Ipv4FragmentWord;
  u16 NvgreFlags;
  u32 Ctsl3Tag;
  u8 UseDefaultHeaderValues;  // 0: the members above are applied
  u8 Reserved3[3];
} ZARO_CUSTOM_PROTOCOL_INFO;
#pragma pack(pop)
static_assert(sizeof(ZARO_CUSTOM_PROTOCOL_INFO) == 80);

inline constexpr u64 ZARO_UNLIMITED_PACKETS = 0xFFFFFFFF;
inline constexpr u32 ZARO_ROTATE_QUEUES = 0xFFFFFFFF;

// Booleans are one byte; the engine tests them for the value 1.
struct _ZARO_TXRX_PARAMETERS {
  u64 PacketCountLimit;
  u64 PacketsToSend;     // 0xFFFFFFFF: no limit
  u64 PacketsToReceive;  // 0 and 0xFFFFFFFF: no receive target in lock-step
  u64 TxDataDescriptor[2];
  u64 TxContextDescriptor[2];
  u8 UseTxDescriptors;
  u8 Reserved1[7];
  u32 PacketSize;
  u32 MinRandomPacketSize;
  u32 MaxRandomPacketSize;
  u32 HwStatErrorThreshold;
  u32 PacketPacingMicrosecondValue;
  u32 TxQueueNumber;  // 0xFFFFFFFF: rotate
  u32 RxQueueNumber;  // 0xFFFFFFFF: rotate over the enabled queues
  u32 TxFifoCfg;
  u32 RxFifoCfg;
  u8 ExpectedSourceAddress[6];
  u8 Reserved2[2];
  u32 NumberOfDestinationAddresses;
  u32 DiagTestMaxMissingPackets;
  u32 EnableOffloads;
  u32 PacketFormat;
  ZARO_CUSTOM_PROTOCOL_INFO CustomProtocolInfo;
  u32 PacketVerifyPercentage;
  u32 BytesPerTransmit;
  u32 Threads;
  u32 TestComplexity;
  u8 ClearStatsCounts;
  u8 StopOnDescWbError;
  u8 IgnoreLinkStatus;
  u8 UseZaroHardwareStats;
  u8 ContinueAfterVerifyError;
  u8 ConfirmEveryTransmit;
  u8 DontResetAdapter;
  u8 DontStartAdapter;
  u8 ContinueOnMissingPacket;
  u8 AcceptBroadcastPackets;
  u8 CalculatePacketDataCrc;
  u8 GenerateRandomPacketData;
  u8 GenerateRandomPayloadData;
  u8 GenerateRandomPacketSize;
  u8 GenerateRandomPayloadSize;
  u8 SmartEchoDisabled;
  u8 TxPacketPacingDisabled;
  u8 StopOnHwStatError;
  u8 VlanStrippingEnabled;
  u8 VlanFilteringEnabled;
  u8 AddFabricTag;
  u8 EnableCustomProtocolInfo;
  u8 VerifyHwGeneratedCrc;
  u8 VerifyPacketDataCrc;
  u8 VerifyReceiveData;
  u8 RestrictToExpectedSource;
  u8 EnableThreadedTxrx;
  u8 DropBadPackets;
  u8 LineLoopback;
  u8 DisableK1;
  u8 Reserved3[6];
};
static_assert(sizeof(ZARO_TXRX_PARAMETERS) == 256);
static_assert(offsetof(ZARO_TXRX_PARAMETERS, PacketSize) == 64);
static_assert(offsetof(ZARO_TXRX_PARAMETERS, CustomProtocolInfo) == 124);
static_assert(offsetof(ZARO_TXRX_PARAMETERS, ClearStatsCounts) == 220);

// Prints the whole record at debug mask 0x18.
void _ZaroDumpTxRxParameters(ZARO_TXRX_PARAMETERS* Params);
