// Dovra transmit offloads: the advanced context and data descriptor bits of
// the offload mode and transmit context, the offload-mode switch, and the
// security and RSS results of advanced receive write-backs.
#pragma once

#include "dovra_i.h"
#include "dovra_txrx.h"
#include "naladapter.h"

// Offload-mode bits (NAL_OFFLOAD_MODE) the Dovra module acts on.
inline constexpr u32 NAL_DOVRA_OFFLOAD_IP_CHECKSUM = 0x1;
inline constexpr u32 NAL_DOVRA_OFFLOAD_L4_CHECKSUM = 0x4;   // context flag 0x10
inline constexpr u32 NAL_DOVRA_OFFLOAD_L4_CHECKSUM2 = 0x8;  // context flag 0x20
inline constexpr u32 NAL_DOVRA_OFFLOAD_RX_CHECKSUMS = 0xF0;
inline constexpr u32 NAL_DOVRA_OFFLOAD_SEGMENTATION = 0x2000;
inline constexpr u32 NAL_DOVRA_OFFLOAD_MACSHIELD = 0x4000;
inline constexpr u32 NAL_DOVRA_OFFLOAD_IPSEC = 0x8000;
inline constexpr u32 NAL_DOVRA_OFFLOAD_TIMESYNC = 0x10000;
inline constexpr u32 NAL_DOVRA_OFFLOAD_RX_COALESCE = 0x20000;
inline constexpr u32 NAL_DOVRA_OFFLOAD_TUPLE = 0x40000;
inline constexpr u32 NAL_DOVRA_OFFLOAD_BCN = 0x80000;
inline constexpr u32 NAL_DOVRA_OFFLOAD_QUEUE_SELECT = 0x100000;
inline constexpr u32 NAL_DOVRA_OFFLOAD_SCTP = 0x200000;
inline constexpr u32 NAL_DOVRA_OFFLOAD_FCOE = 0x800000;
inline constexpr u32 NAL_DOVRA_OFFLOAD_RSS = 0x1000000;
inline constexpr u32 NAL_DOVRA_OFFLOAD_STREAMSORT = 0x2000000;
inline constexpr u32 NAL_DOVRA_OFFLOAD_TUPLE2 = 0x4000000;
inline constexpr u32 NAL_DOVRA_OFFLOAD_CUSTOM_TAGS = 0x70000000;
inline constexpr u32 NAL_DOVRA_OFFLOAD_TAG_IPSEC = 0x20000000;

inline constexpr u32 NAL_DOVRA_MAC_CONTROL = 0x4240;

// Fills the data descriptor D and the context descriptor C (both zeroed but
// for D's command word) for the next frame on an advanced queue; either may
// be NULL. *ContextNeeded (may be NULL) is FALSE when the frame's
// descriptors carry no context of their own (Macshield, time stamps).
NAL_STATUS _NalDovraSetupOffloadDescriptors(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data,
                                            u8* Context, BOOLEAN* ContextNeeded);
NAL_STATUS _NalDovraSetOffloadMode(NAL_ADAPTER_HANDLE Handle, u32 Mode);
// Mode 0x20000's receive set-up (DovraB and later).
NAL_STATUS _NalDovraSetupReceiveCoalescing(NAL_ADAPTER_HANDLE Handle);

// The receive readers (_NalDovraGetRxIpSecStatus, _NalDovraGetRxMacshieldStatus,
// _NalDovraGetRxRssStatus) are declared with the ring code (dovra_txrx.h).

// The feature set-ups the offload mode switches, of the security, filter
// and time-sync areas.
NAL_STATUS _NalDovraSetupMacshield(NAL_ADAPTER_HANDLE Handle, u8 LoadDefaults, u8 Enable);
NAL_STATUS _NalDovraSetupIpSec(NAL_ADAPTER_HANDLE Handle, u8 LoadDefaults, u8 Enable);
NAL_STATUS _NalDovraSetupTimesync(NAL_ADAPTER_HANDLE Handle, u8 LoadDefaults, u8 Enable);
NAL_STATUS _NalDovraSetupTupleFilters(NAL_ADAPTER_HANDLE Handle, u8 Enable);
NAL_STATUS _NalDovraSetupBcnFilter(NAL_ADAPTER_HANDLE Handle, u8 Enable);
NAL_STATUS _NalDovraSetupRss(NAL_ADAPTER_HANDLE Handle, u8 Enable);
NAL_STATUS _NalDovraSetupStreamsortFilters(NAL_ADAPTER_HANDLE Handle, u8 Enable);
NAL_STATUS _NalDovraSetupCustomTags(NAL_ADAPTER_HANDLE Handle, u32 OffloadMode, u8 Enable);
// The transmit mode of the adapter's Macshield configuration (0: off).
u32 _NalDovraGetMacshieldTransmitMode(NAL_ADAPTER_HANDLE Handle);

// ---- Bulk transmit ----

inline constexpr u32 NAL_DOVRA_BLAST_BUFFER_LIMIT = 16384;

// The blast record hung on the transmit pool (freed with it): the slot in
// the current pool buffer, slots per buffer, slot size.
typedef struct _NAL_DOVRA_BLAST_RECORD {
  u32 CurrentSlot;
  u32 SlotsPerBuffer;
  u32 SlotSize;
} NAL_DOVRA_BLAST_RECORD;

// How a blast of Count packets of PacketSize bytes is laid out over Queues
// rings and pool buffers of min(16384, MaximumAllocation) bytes.
typedef struct _NAL_DOVRA_BLAST_PLAN {
  u32 BufferSize;
  u32 SlotSize;
  u32 SlotsPerBuffer;
  u32 DescriptorsPerQueue;
  u32 TotalCount;   // the packet count asked for, rounded up
  u32 BufferCount;  // pool buffers
} NAL_DOVRA_BLAST_PLAN;

// NAL_INVALID_PARAMETER when no slot fits a buffer (size 0 or above it);
// NAL_NOT_ENOUGH_SPACE for more descriptors per ring than the model or one
// DMA allocation holds (the plan's counts are then 0).
NAL_STATUS _NalDovraPlanTxBlast(NAL_MAC_TYPE Mac, u32 Queues, u32 PacketSize, u32 Count,
                                u32 MaximumAllocation, NAL_DOVRA_BLAST_PLAN* Plan);

NAL_STATUS _NalDovraLoadPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets, u32 TotalSize,
                                u32 PacketSize, u32* Count);
NAL_STATUS _NalDovraTransmitPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets,
                                    u32 TotalSize, u32 PacketSize, u32* Count);
NAL_STATUS _NalDovraAllocateTxBlastResources(NAL_ADAPTER_HANDLE Handle, u32 PacketSize,
                                             u32* Count);
NAL_STATUS _NalDovraLoadPacket(NAL_ADAPTER_HANDLE Handle, u8* Packet, u32 Size);
NAL_STATUS _NalDovraTransmitLoadedPacketsOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                 u32* Handed);
// The load and release of the ordinary and the revision-0 operations
// (Inverted: DovraA revision 0's log text, count bound and tail read).
NAL_STATUS _NalDovraLoadPacketsInForm(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets,
                                      u32 TotalSize, u32 PacketSize, u32* Count, bool Inverted);
NAL_STATUS _NalDovraTransmitPacketsInForm(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets,
                                          u32 TotalSize, u32 PacketSize, u32* Count,
                                          bool Inverted);

// ---- DovraA revision 0: descriptors and write-backs inverted ----

NAL_STATUS _NalDovraDovraARev0LoadPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets,
                                          u32 TotalSize, u32 PacketSize, u32* Count);
NAL_STATUS _NalDovraDovraARev0TransmitPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets,
                                              u32 TotalSize, u32 PacketSize, u32* Count);
NAL_STATUS _NalDovraDovraARev0SetQuepartMode(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// The revision-0 slots (a DovraA of PCI revision 0).
void _NalDovraInstallDovraARev0Operations(NAL_ADAPTER_INTERFACE& Ops);
