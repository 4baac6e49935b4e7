// What the Gallo ring files share: queue records by number, the 16-byte
// transmit and 32-byte receive descriptors, and the routines of one file the
// other calls.
#pragma once

#include "gallo_i.h"
#include "nalqueues.h"

inline constexpr u32 NAL_GALLO_TX_DESCRIPTOR_SIZE = 16;
inline constexpr u32 NAL_GALLO_RX_DESCRIPTOR_SIZE = 32;
inline constexpr u32 NAL_GALLO_TX_DESCRIPTOR_TYPE = 0;  // a 16-byte copy
inline constexpr u32 NAL_GALLO_RX_DESCRIPTOR_TYPE = 4;  // a 32-byte copy
inline constexpr u32 NAL_GALLO_TX_DEFAULT_RING = 32;
inline constexpr u32 NAL_GALLO_RX_DEFAULT_RING = 128;

// Last dword of a transmit descriptor.
inline constexpr u32 NAL_GALLO_TXD_TEMPLATE = 0x64000000;
inline constexpr u32 NAL_GALLO_TXD_OFFLOAD_A = 0x04000000;  // bit 26
inline constexpr u32 NAL_GALLO_TXD_OFFLOAD_B = 0x08000000;  // bit 27
inline constexpr u32 NAL_GALLO_TXD_FTAG = 0x10000000;       // bit 28
inline constexpr u32 NAL_GALLO_TXD_BIT30 = 0x40000000;
inline constexpr u32 NAL_GALLO_TXD_DONE = 0x80000000;

// Receive write-back status bits (bytes 8-9).
inline constexpr u16 NAL_GALLO_RXD_DONE = 0x1;
inline constexpr u16 NAL_GALLO_RXD_EOP = 0x2;
inline constexpr u16 NAL_GALLO_RXD_SMALL = 0x8000;  // header information bit 15

struct GalloTxDescriptor {
  u32 Dw[4];
};
struct GalloRxDescriptor {
  u64 PacketAddress;
  u64 HeaderAddress;
  u64 Reserved[2];
};
static_assert(sizeof(GalloTxDescriptor) == NAL_GALLO_TX_DESCRIPTOR_SIZE);
static_assert(sizeof(GalloRxDescriptor) == NAL_GALLO_RX_DESCRIPTOR_SIZE);

// The queue record of transmit or receive queue Queue; NULL without the
// queue arrays or for a queue number beyond them.
NAL_GALLO_QUEUE* _NalGalloTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_GALLO_QUEUE* _NalGalloRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);

// The size of each pool and receive buffer.
u32 _NalGalloBufferSize();

// The descriptor copies of one ring slot.
GalloTxDescriptor _NalGalloFetchTx(const NAL_GALLO_QUEUE* Queue, u32 Index);
void _NalGalloStoreTx(NAL_GALLO_QUEUE* Queue, u32 Index, const GalloTxDescriptor& Descriptor);
// The descriptor to queue Queue's push window at Slot; 1 for a slot beyond
// the window.
NAL_STATUS _NalGalloPushTransmitDescriptor(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32 Slot,
                                           const GalloTxDescriptor& Descriptor);

NAL_STATUS _NalGalloAllocateTransmitResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Count,
                                                      u32 Queue);
NAL_STATUS _NalGalloAllocateReceiveResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Count,
                                                     u32 Queue);
NAL_STATUS _NalGalloSetupTransmitStructuresPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalGalloSetupReceiveStructuresPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
void _NalGalloInstallTrafficOperations(NAL_ADAPTER_INTERFACE& Ops);
