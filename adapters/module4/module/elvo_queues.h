// The Elvo queue-pair machinery: the control queue pair and its WQE ring,
// the completion event queue, the control and NIC completion queues, the NIC
// queue pair with its send and receive rings, and the transmit, receive and
// statistics operations built on them.
//
// Per port: control QP, event queue and control CQ have id = port; the NIC
// QP and the NIC CQ have the port's base id (16 for port 0, 18 for port 1).
// CQ-table entry 0 is the control CQ, entry 1 the NIC CQ; the QP table has
// the one NIC QP. Only the port's own ids name a table entry.
//
// Formats (little-endian 32-bit words):
//   control WQE  64 bytes: word 0 opcode (bits 0-5) and fixed bits, word 1
//                an id, words 2-3 the completion context, 6-7 and 8-9
//                addresses or the CQ context
//   control CQE  32 bytes: words 2-3 the WQE's context, 5 QP id, 6 error,
//                7 valid (31) | control (8) | opcode (0-5)
//   NIC CQE      16 bytes: word 3 valid (31) | send (24) | error (16-23) |
//                length (0-15)
//   event entry  8 bytes: the CQ context of the CQ that completed, bit 31
//                of the high word valid
//   send WQE     64 bytes: word 0 0x80000000, 1 length, 3 length << 16,
//                6-7 buffer address
//   receive WQE  64 bytes: word 0 buffer size, 2-3 buffer address
// A CQ's context is the process address of its identity block shifted
// right by one bit, kept whole in 64 bits.
#pragma once

#include "elvo_i.h"
#include "naladapter.h"
#include "naltypes.h"

inline constexpr u32 NAL_ELVO_NIC_BASE_PORT0 = 16;
inline constexpr u32 NAL_ELVO_NIC_BASE_PORT1 = 18;
inline constexpr u32 NAL_ELVO_EVENT_ENTRIES = 32;
inline constexpr u32 NAL_ELVO_CONTROL_CQ_ENTRIES = 32;
inline constexpr u32 NAL_ELVO_NIC_CQ_ENTRIES = 66;
inline constexpr u32 NAL_ELVO_RING_ENTRIES = 32;  // control, send and receive rings
inline constexpr u32 NAL_ELVO_WQE_SIZE = 64;
inline constexpr u32 NAL_ELVO_CONTROL_CQE_SIZE = 32;
inline constexpr u32 NAL_ELVO_NIC_CQE_SIZE = 16;
inline constexpr u32 NAL_ELVO_EVENT_SIZE = 8;
inline constexpr u32 NAL_ELVO_DMA_ALIGNMENT = 4096;
inline constexpr u32 NAL_ELVO_STATISTICS_SIZE = NAL_ELVO_STATISTICS_COUNT * 8;  // 152
inline constexpr u32 NAL_ELVO_RECEIVE_BUFFER_SIZE = 4096;
inline constexpr u32 NAL_ELVO_TX_MAP_ENTRIES = 64;

// Control WQE opcodes.
inline constexpr u32 NAL_ELVO_OP_CREATE_NIC_QP = 0;
inline constexpr u32 NAL_ELVO_OP_DESTROY_NIC_QP = 2;
inline constexpr u32 NAL_ELVO_OP_CREATE_CQ = 3;
inline constexpr u32 NAL_ELVO_OP_DESTROY_CQ = 5;
inline constexpr u32 NAL_ELVO_OP_CREATE_EQ = 22;
inline constexpr u32 NAL_ELVO_OP_DESTROY_EQ = 24;


typedef struct _NAL_ELVO_EQ_ENTRY {
  void* Ring;
  u64 RingPhysical;
  u32 EntryCount;
  u32 CurrentIndex;
  void* Record;  // the 16-byte event-queue record (DMA), NULL until made
  u64 RecordPhysical;
} NAL_ELVO_EQ_ENTRY;

typedef struct _NAL_ELVO_CQ_ENTRY {
  NAL_ELVO_EQ_ENTRY* EventQueue;
  void* Ring;
  u64 RingPhysical;
  u32 EntryCount;
  u32 CurrentIndex;
  u32 CqId;
  void* Identity;  // the 32-byte identity block (DMA); its address names the CQ
  u64 IdentityPhysical;
} NAL_ELVO_CQ_ENTRY;

typedef struct _NAL_ELVO_QP_ENTRY {
  u32 OutstandingSends;
  u32 SendCleanIndex;
  void* SendRing;
  u64 SendRingPhysical;
  u32 SendRingSize;
  u32 SendNextIndex;
  NAL_ELVO_CQ_ENTRY* SendCq;
  u32* BufferMap;  // pool-buffer index per send slot
  u32 BufferMapCount;
  void* ReceiveRing;
  u64 ReceiveRingPhysical;
  u32 ReceiveRingSize;
  u32 ReceiveNextIndex;
  NAL_ELVO_CQ_ENTRY* ReceiveCq;
  u64* ReceiveBufferPhysical;
  void** ReceiveBuffers;
  u32 ReceiveBufferCount;
  u32 ReceiveBufferSize;
  u32 QpId;
  u32 PciFunction;
  void* Context;  // the 24-byte QP context (DMA)
  u64 ContextPhysical;
} NAL_ELVO_QP_ENTRY;

// The NIC base id of the adapter's port.
u32 _NalElvoNicBase(NAL_ADAPTER_HANDLE Handle);
// CQ-table entry of a CQ id: 0 for the control CQ, 1 for the NIC CQ;
// 0xFFFFFFFF for an id that is neither of the port's.
u32 _NalElvoGetCqIndex(NAL_ADAPTER_HANDLE Handle, u32 CqId);
// The CQ context of a CQ entry (its identity block's address >> 1).
u64 _NalElvoCqContext(const NAL_ELVO_CQ_ENTRY* Cq);

// ---- Queue pairs and completion queues ----
NAL_STATUS _NalElvoAllocateQueueTables(NAL_ADAPTER_HANDLE Handle, u32 Entry);
NAL_STATUS _NalElvoResetQueueState(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalElvoCreateControlQp(NAL_ADAPTER_HANDLE Handle, u32 Port);
NAL_STATUS _NalElvoCreateCq(NAL_ADAPTER_HANDLE Handle, u32 CqId, u32 EventQueueId);
NAL_STATUS _NalElvoCreateEventQueue(NAL_ADAPTER_HANDLE Handle, u32 Port);
NAL_STATUS _NalElvoCreateNicQp(NAL_ADAPTER_HANDLE Handle, u32 QpId);
NAL_STATUS _NalElvoDestroyNicQp(NAL_ADAPTER_HANDLE Handle, u32 QpId);
NAL_STATUS _NalElvoDestroyCq(NAL_ADAPTER_HANDLE Handle, u32 CqId, u32 EventQueueId);
NAL_STATUS _NalElvoDestroyEventQueue(NAL_ADAPTER_HANDLE Handle, u32 Port);
NAL_STATUS _NalElvoDestroyQueues(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalElvoFreeResources(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalElvoCheckControlWqeCompletion(NAL_ADAPTER_HANDLE Handle, u32 CqId, u32 Opcode,
                                             BOOLEAN SkipEvent, u64* CompletionContext);
NAL_STATUS _NalElvoCheckTransmitCompletion(NAL_ADAPTER_HANDLE Handle, u32 CqId,
                                           BOOLEAN CheckEvent);
NAL_STATUS _NalElvoCheckReceiveCompletion(NAL_ADAPTER_HANDLE Handle, u32 CqId, u32* Length);
NAL_STATUS _NalElvoDrainCompletionEvents(NAL_ADAPTER_HANDLE Handle, u32 Port);
NAL_STATUS _NalElvoArmCq(NAL_ADAPTER_HANDLE Handle, u32 CqId, u32 Count);

// ---- Transmit, receive and statistics ----
NAL_STATUS _NalElvoAllocateTransmitResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32 Ignored);
NAL_STATUS _NalElvoAllocateReceiveResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32 Ignored);
NAL_STATUS _NalElvoFreeTransmitResources(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalElvoFreeReceiveResources(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalElvoAllocateReceiveBuffers(NAL_ADAPTER_HANDLE Handle, u32 Count, u32 Ignored,
                                          u32 Queue);
NAL_STATUS _NalElvoFreeReceiveBuffers(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalElvoPostReceiveBuffers(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalElvoSetTransmitUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalElvoSetReceiveUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
u32 _NalElvoGetTxQueueCount(NAL_ADAPTER_HANDLE Handle);
u32 _NalElvoGetRxQueueCount(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalElvoSetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalElvoSetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalElvoGetTransmitDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Size);
NAL_STATUS _NalElvoGetTransmitDescriptorCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                     u32* Count);
NAL_STATUS _NalElvoGetReceiveResourceCount(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Count);
NAL_STATUS _NalElvoPostSendWqe(NAL_ADAPTER_HANDLE Handle, u32 Queue, const u8* Buffer, u32 Size,
                               u32* Flags);
NAL_STATUS _NalElvoTransmitData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32 Size,
                                u32* Flags);
NAL_STATUS _NalElvoTransmitDataAndConfirm(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                          u32 Size, u32 Timeout, u32* Flags);
NAL_STATUS _NalElvoReceiveData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32* Size,
                               u32* RxStatus);
NAL_STATUS _NalElvoLoadPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32 Length,
                               u32 PacketSize, u32* Count);
NAL_STATUS _NalElvoTransmitPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32 Length,
                                   u32 PacketSize, u32* Count);
NAL_STATUS _NalElvoGetAdapterStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size);
NAL_STATUS _NalElvoClearAdapterStatistics(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalElvoUpdatePacketCounters(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmit,
                                        BOOLEAN Receive);

// Fills the transmit, receive, queue and statistics slots of the table.
void _NalElvoInstallTxRxOperations(NAL_ADAPTER_STRUCTURE* Adapter);
