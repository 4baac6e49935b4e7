// The Gallo adapter module (module 6): the switch-class family's MAC types,
// the per-adapter private area (the hardware code's gallo_hw first), the
// queue record, the module's entry points and the routines its files share.
// Register numbers of this module are 32-bit register indices; bit 31
// selects the switch-global window (BAR4).
#pragma once

#include "gallo_hw.h"
#include "naladapter.h"
#include "naldevice.h"
#include "naltypes.h"

// ---- NAL MAC types and module number ----

inline constexpr NAL_MAC_TYPE NAL_GALLO_MAC_PF = 0x60001;
inline constexpr NAL_MAC_TYPE NAL_GALLO_MAC_VF = 0x60002;
inline constexpr u32 NAL_GALLO_MODULE_NUMBER = 6;

// ---- InitFlags as this module reads them ----

inline constexpr u32 NAL_GALLO_INIT_TXRX = 0x80000000;
inline constexpr u32 NAL_GALLO_INIT_FLASH = 0x40000000;
inline constexpr u32 NAL_GALLO_INIT_PCI_ENABLE = 0x08000000;
inline constexpr u32 NAL_GALLO_INIT_IO_MODES = 0x4 | 0x2;

// ---- Windows ----

inline constexpr u32 NAL_GALLO_BAR0_SIZE = 0x400000;    // 4 MiB of registers
inline constexpr u32 NAL_GALLO_MSIX_SIZE = 8192;        // MSI-X table and pending bits
inline constexpr u32 NAL_GALLO_BAR4_SIZE = 0x4000000;   // 64 MiB switch-global window
inline constexpr u32 NAL_GALLO_BAR4_FLAG = 0x80000000;  // register number bit: BAR4

// ---- Registers the module uses ----

inline constexpr u32 NAL_GALLO_REG_BAR4_ACCESS = 0;   // bit 2: BAR4 granted
inline constexpr u32 NAL_GALLO_BAR4_ACCESS_BIT = 0x4;
inline constexpr u32 NAL_GALLO_REG_LOOPBACK = 1;      // bit 2: switch loopback
inline constexpr u32 NAL_GALLO_LOOPBACK_BIT = 0x4;
inline constexpr u32 NAL_GALLO_REG_RSS_QUEUE = 0x38;  // 0x38 to 0x3F
inline constexpr u32 NAL_GALLO_REG_DGLORT_MAP = 0x30;  // 0x30 to 0x37
inline constexpr u32 NAL_GALLO_REG_RSS_KEY = 0x800;   // ten dwords
inline constexpr u32 NAL_GALLO_REG_RSS_RETA = 0x1000;  // 32 dwords, 128 byte entries
inline constexpr u32 NAL_GALLO_REG_RSS_CONTROL = 0x2100;
inline constexpr u32 NAL_GALLO_REG_DMA_CONTROL = 0x20C3;  // bit 0 Tx, bit 4 Rx
inline constexpr u32 NAL_GALLO_REG_START_CONTROL = 0x20C7;
inline constexpr u32 NAL_GALLO_REG_VLAN_TABLE = 0x14000;  // 128 dwords
inline constexpr u32 NAL_GALLO_VLAN_TABLE_DWORDS = 128;
inline constexpr u32 NAL_GALLO_REG_BAR4_CONTROL = NAL_GALLO_BAR4_FLAG | 3;

// Queue blocks: 0x40 registers per queue.
inline constexpr u32 NAL_GALLO_TX_BLOCK = 0x8000;
inline constexpr u32 NAL_GALLO_RX_BLOCK = 0x4000;
inline constexpr u32 NAL_GALLO_QUEUE_STRIDE = 0x40;
inline constexpr u32 NAL_GALLO_Q_BASE_LOW = 0;
inline constexpr u32 NAL_GALLO_Q_BASE_HIGH = 1;
inline constexpr u32 NAL_GALLO_Q_LENGTH = 2;
inline constexpr u32 NAL_GALLO_Q_SPARE3 = 3;
inline constexpr u32 NAL_GALLO_Q_HEAD = 4;
inline constexpr u32 NAL_GALLO_Q_TAIL = 5;
inline constexpr u32 NAL_GALLO_Q_CONTROL = 6;
inline constexpr u32 NAL_GALLO_Q_CONTROL2 = 7;
inline constexpr u32 NAL_GALLO_Q_RX_BUFFER_SIZE = 9;
inline constexpr u32 NAL_GALLO_Q_TX_GLORT = 0xC;
inline constexpr u32 NAL_GALLO_Q_TX_SPARE_E = 0xE;
inline constexpr u32 NAL_GALLO_TX_ENABLE = 0x4000;
inline constexpr u32 NAL_GALLO_TX_PUSH = 0x10000000;
inline constexpr u32 NAL_GALLO_RX_ENABLE = 0x1;
inline constexpr u32 NAL_GALLO_RX_SETUP_BITS = 0xFD;
// Push windows: four registers a slot, 256 slots per transmit queue.
inline constexpr u32 NAL_GALLO_PUSH_WINDOW = 0x40000;
inline constexpr u32 NAL_GALLO_PUSH_STRIDE = 0x400;
inline constexpr u32 NAL_GALLO_PUSH_SLOTS = 256;

inline constexpr u32 NAL_GALLO_QUEUE_COUNT = 128;
inline constexpr u32 NAL_GALLO_MAX_BUFFER = 15360;
inline constexpr u32 NAL_GALLO_SUPPORTED_OFFLOADS = 0x10020DD;
inline constexpr u32 NAL_GALLO_STATISTICS_SIZE = 10368;

inline constexpr u32 NalGalloTxRegister(u32 Queue, u32 Register) {
  return NAL_GALLO_TX_BLOCK + NAL_GALLO_QUEUE_STRIDE * Queue + Register;
}
inline constexpr u32 NalGalloRxRegister(u32 Queue, u32 Register) {
  return NAL_GALLO_RX_BLOCK + NAL_GALLO_QUEUE_STRIDE * Queue + Register;
}

// ---- Records ----

// One transmit or receive queue. Transmit records use the buffer-index table
// and next-to-use; receive records the buffer arrays and next-to-examine.
typedef struct _NAL_GALLO_QUEUE {
  u64 RingPhysicalAddress;
  void* RingVirtualAddress;  // NULL: the queue has no ring
  void* HostCopy;            // ring-sized copy area (receive: returned descriptors)
  u32 DescriptorCount;
  u32 NextToExamine;      // receive: next descriptor to examine
  u32 NextToUse;          // transmit: next descriptor to use
  u32 LastReceivedCount;  // receive
  u32 FreeDescriptors;    // transmit: free descriptors last computed
  u32 HeadRegister;
  u32 TailRegister;
  u32* BufferIndexTable;  // transmit: pool buffer per descriptor
  u64* BufferPhysicalAddresses;  // receive
  void** BufferVirtualAddresses;  // receive
  u32 BufferCount;                // receive
  u32 DescriptorType;             // receive: 1 after set-up
  // The shared ring code's head write-back fields; the module asks for no
  // write-back word (no queue register takes its address), so they stay 0.
  u64 HeadWriteBackPhysicalAddress;
  u32* HeadWriteBackVirtualAddress;
} NAL_GALLO_QUEUE;

// What the queue-record copies (NalGet...QueueInfo) hand out: the record's
// numbers in a fixed 64-byte layout. The record itself holds pointers and is
// larger than the callers' 64-byte buffers.
typedef struct _NAL_GALLO_QUEUE_INFO {
  u64 RingPhysicalAddress;
  u32 DescriptorCount;
  u32 NextToExamine;
  u32 NextToUse;
  u32 LastReceivedCount;
  u32 FreeDescriptors;
  u32 HeadRegister;
  u32 TailRegister;
  u32 BufferCount;
  u32 DescriptorType;
  u32 HasRing;
  u32 Reserved[4];
} NAL_GALLO_QUEUE_INFO;
static_assert(sizeof(NAL_GALLO_QUEUE_INFO) == 64);

// The module's private area, one per opened adapter.
typedef struct _NAL_GALLO_ADAPTER {
  struct gallo_hw Hw;
  u64 SavedFlashLock;      // BAR4 0x443 (upper half) and 0x442 (lower half) as acquired
  BOOLEAN FlashLockTaken;  // the flash-ownership acquire took the lock
  u32 TxQueueCount;
  u32 RxQueueCount;
  u32 CurrentTxQueue;
  u32 CurrentRxQueue;
  NAL_GALLO_QUEUE* TxQueues;
  NAL_GALLO_QUEUE* RxQueues;
  struct gallo_hw_stats Stats;
  BOOLEAN Bar4Access;  // register 0 bit 2 granted and BAR4 mapped
  u32 TxMode;          // the adapter's transmit mode: 0 pull, 1 push
  u8 PepNumber;        // 0xFF: unknown
} NAL_GALLO_ADAPTER;

// The private area of an opened adapter; NULL when there is none.
NAL_GALLO_ADAPTER* _NalGalloGetAdapter(NAL_ADAPTER_HANDLE Handle);
// TRUE when the adapter has BAR4 access and the window mapped.
BOOLEAN _NalGalloIsBar4Available(NAL_ADAPTER_HANDLE Handle);

// ---- Claim and open ----

BOOLEAN _NalGalloIsAdapterSupported(PCI_DEVICE* PciDevice);
NAL_MAC_TYPE _NalGalloGetMacTypeFromPci(PCI_DEVICE* PciDevice);
NAL_MAC_TYPE _NalGalloGetMacTypeFromSharedCode(struct gallo_hw* Hw);
BOOLEAN _NalGalloDetermineMacType(NAL_ADAPTER_STRUCTURE* Adapter);
u32 _NalGalloGetModuleNumber(NAL_ADAPTER_HANDLE Handle);
void _NalGalloInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags);
NAL_STATUS _NalGalloInitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                      NAL_ADAPTER_HANDLE* Handle, u32 InitFlags);
NAL_STATUS _NalGalloReleaseAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalGalloStartAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalGalloStopAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalGalloResetAdapter(NAL_ADAPTER_HANDLE Handle);
uintptr_t _NalGalloGetRegisterBaseAddress(NAL_ADAPTER_HANDLE Handle, u64* PhysicalAddress);
u32 _NalGalloGetMsixRegisterSpaceSize(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalGalloGetPepNumber(NAL_ADAPTER_HANDLE Handle, u8* PepNumber);
NAL_STATUS _NalGalloGetCachedPepNumber(NAL_ADAPTER_HANDLE Handle, u8* PepNumber);
NAL_STATUS _NalGalloInitOffloadModeCapabilities(NAL_ADAPTER_HANDLE Handle);

// The VPD walk for the "VP" keyword over a VPD reader (tests and the fuzz
// target give their own reader). Bounded by the 32 KiB VPD space.
typedef NAL_STATUS (*NAL_GALLO_VPD_READ)(void* Context, u16 Address, u32 Count, u8* Out);
inline constexpr u32 NAL_GALLO_VPD_SPACE = 0x8000;
NAL_STATUS _NalGalloWalkVpdForPep(NAL_GALLO_VPD_READ Read, void* Context, u8* PepNumber);
NAL_STATUS _NalGalloReadVpd(NAL_DEVICE_LOCATION Location, u32 CapabilityOffset, u16 Address,
                            u32 Count, u8* Out);
NAL_STATUS _NalGalloReadPepNumberFromVpd(NAL_DEVICE_LOCATION Location, u32 CapabilityOffset,
                                         u8* PepNumber);

// ---- Registers, link, offloads, MAC address (gallo_i_regs.cpp) ----

NAL_STATUS _NalGalloReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Register, u32* Value);
NAL_STATUS _NalGalloWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Register, u32 Value);
BOOLEAN _NalGalloIsBar4Enabled(NAL_ADAPTER_HANDLE Handle);
void _NalGalloGetDefaultLinkSettings(NAL_ADAPTER_STRUCTURE* Adapter, NAL_LINK_SETTINGS* Settings);
NAL_STATUS _NalGalloGetLinkCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities);
NAL_STATUS _NalGalloGetLoopbackMode(NAL_ADAPTER_HANDLE Handle, u32* Mode);
BOOLEAN _NalGalloSetLoopbackMode(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings);
NAL_STATUS _NalGalloConfigureRss(NAL_ADAPTER_HANDLE Handle, BOOLEAN On);
NAL_STATUS _NalGalloReadPepMacAddressFromNvm(NAL_ADAPTER_HANDLE Handle, u8* Address);
// The speed bits of a PCIe link (MT/s, lanes); 0 for a speed or width
// outside the table.
u32 _NalGalloSpeedBits(u32 Speed, u32 Width);
void _NalGalloInstallRegisterOperations(NAL_ADAPTER_INTERFACE& Ops);

// ---- Rings and traffic (gallo_txrx*.cpp) ----

void _NalGalloInstallRingOperations(NAL_ADAPTER_INTERFACE& Ops);
NAL_STATUS _NalGalloAllocateTransmitResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32 Ignored);
NAL_STATUS _NalGalloAllocateReceiveResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32 Ignored);
NAL_STATUS _NalGalloFreeTransmitResources(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalGalloFreeReceiveResources(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalGalloSetupTxRxResources(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalGalloSetTxMode(NAL_ADAPTER_HANDLE Handle, u32 Mode);
u32 _NalGalloGetTxMode(NAL_ADAPTER_HANDLE Handle);
u32 _NalGalloGetTxModeOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalGalloSetTxModeOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32 Mode);
NAL_STATUS _NalGalloSetTxModeInAllQueues(NAL_ADAPTER_HANDLE Handle, u32 Mode);
NAL_STATUS _NalGalloDisableQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit);
BOOLEAN _NalGalloIsQueueEnabled(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit);

// ---- Parts of other files of the family ----

// The flash area's installer and identification (gallo_flash.cpp).
void _NalGalloInstallFlashOperations(NAL_ADAPTER_STRUCTURE* Adapter, NAL_ADAPTER_INTERFACE& Ops);
NAL_STATUS _NalGalloGetFlashInformation(NAL_ADAPTER_STRUCTURE* Adapter);
