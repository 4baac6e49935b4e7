// The Cirra module's link, transmit, receive, statistics and packet-FIFO
// operations (cirra_txrx.cpp, cirra_link.cpp). The family has one transmit
// and one receive ring: every queue argument is accepted and ignored.
#pragma once

#include "cirra_i.h"

// The packet FIFO: 0x48000 bytes seen as dwords in two parts.
inline constexpr u32 NAL_CIRRA_FIFO_SIZE = 0x48000;
inline constexpr u32 NAL_CIRRA_FIFO_PART1 = 0x40000;
inline constexpr u32 NAL_CIRRA_FIFO_PAGE0 = 0x4058;
inline constexpr u32 NAL_CIRRA_FIFO_PAGE1 = 0x4060;
inline constexpr u32 NAL_CIRRA_FIFO_WINDOW0 = 0x5000;
inline constexpr u32 NAL_CIRRA_FIFO_WINDOW1 = 0x6000;

// Transmit descriptor bytes 8-11 as the family builds them.
inline constexpr u32 NAL_CIRRA_TXD_DATA = 0x08100000;  // kind 1, bit 27
inline constexpr u32 NAL_CIRRA_TXD_LOADED = 0x09100000;
inline constexpr u32 NAL_CIRRA_TXD_EOP = 0x01000000;
inline constexpr u32 NAL_CIRRA_TXD_LENGTH = 0xFFFF;
inline constexpr u32 NAL_CIRRA_DESC_DONE = 0x1;
inline constexpr u32 NAL_CIRRA_RXD_EOP = 0x2;
inline constexpr u32 NAL_CIRRA_QUEUE_RECORD_SIZE = 40;
inline constexpr u32 NAL_CIRRA_STATISTICS_BLOCK_SIZE = CIRR_STATISTICS * 8;           // 336
inline constexpr u32 NAL_CIRRA_REGISTER_STATISTICS_SIZE = CIRR_REGISTER_STATISTICS * 8;  // 480
// Entries of the statistics block the test set reads.
inline constexpr u32 NAL_CIRRA_STAT_RX_PACKETS = 0;
inline constexpr u32 NAL_CIRRA_STAT_RX_BYTES = 8;
inline constexpr u32 NAL_CIRRA_STAT_FAILURES = 13;
inline constexpr u32 NAL_CIRRA_STAT_TX_PACKETS = 17;
inline constexpr u32 NAL_CIRRA_STAT_TX_BYTES = 25;

// The 16-byte descriptor of both rings.
typedef struct _NAL_CIRRA_DESCRIPTOR {
  u64 Address;
  u32 Control;  // transmit: length, kind, end of packet; receive: length
  u32 Status;   // bit 0 done; receive bit 1 end of packet
} NAL_CIRRA_DESCRIPTOR;
static_assert(sizeof(NAL_CIRRA_DESCRIPTOR) == 16);

// ---- Link (cirra_link.cpp) ----

NAL_STATUS NalCirraResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings,
                             NAL_LINK_STATE* State);
NAL_STATUS NalCirraGetLinkState(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State);
NAL_STATUS NalCirraGetLinkSettings(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings);
NAL_STATUS _NalCirraGetLinkCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities);
BOOLEAN _NalCirraHasLinkStatusChanged(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalCirraGetFlowControlPauseTime(NAL_ADAPTER_HANDLE Handle, u32* Value);
NAL_STATUS _NalCirraSetFlowControlPauseTime(NAL_ADAPTER_HANDLE Handle, u32 Value);

// ---- Transmit and receive (cirra_txrx.cpp) ----

NAL_STATUS _NalCirraTransmitDataAndDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                     u8* Data, u32 Length, u32* Ignored,
                                                     u8* Descriptor);
NAL_STATUS _NalCirraTransmitDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                              u8* Descriptor);
NAL_STATUS _NalCirraTransmitData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data, u32 Length,
                                 u32* Flags);
NAL_STATUS _NalCirraTransmitDataAndConfirm(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data,
                                           u32 Length, u32 Polls, u32* Flags);
NAL_STATUS _NalCirraLoadPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data, u32 DataLength,
                                u32 PacketLength, u32* Count);
NAL_STATUS _NalCirraTransmitPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data,
                                    u32 DataLength, u32 PacketLength, u32* Count);
NAL_STATUS _NalCirraReceiveDataAndDescriptor(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                             u32* Length, u32* EndOfPacket, u8* Descriptor);
NAL_STATUS _NalCirraReceiveData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32* Length,
                                u32* EndOfPacket);
NAL_STATUS _NalCirraGetTransmitResourceCount(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Free);
NAL_STATUS _NalCirraGetReceiveResourceCount(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Ready);
NAL_STATUS _NalCirraGetTransmitDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count);
NAL_STATUS _NalCirraGetReceiveDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count);
NAL_STATUS _NalCirraGetTransmitQueueStructure(NAL_ADAPTER_HANDLE Handle, u8* Record);
NAL_STATUS _NalCirraGetReceiveQueueStructure(NAL_ADAPTER_HANDLE Handle, u8* Record);

// ---- Statistics and the packet FIFO (cirra_txrx.cpp) ----

NAL_STATUS _NalCirraUpdatePacketCounters(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmitted,
                                         BOOLEAN Received);
u32 _NalCirraGetHwStatFailures(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalCirraGetAdapterStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size);
NAL_STATUS _NalCirraClearAdapterStatistics(NAL_ADAPTER_HANDLE Handle);
u32 _NalCirraGetFifoSize(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalCirraReadFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value);
// The family's operation for NalGetFifoRange, served by the FIFO-region
// slot: part 0 gives dwords 0 to 0x10000, any other part 0x10000 to 0x12000.
NAL_STATUS _NalCirraGetFifoRange(NAL_ADAPTER_HANDLE Handle, u32 Part, u32* First, u32* End);

// The area's install call.
void _NalCirraInstallTxRxOperations(NAL_ADAPTER_INTERFACE& Ops);
