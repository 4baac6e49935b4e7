// The adapter structure: one per opened adapter, its address is the adapter
// handle. It carries the adapter's identity, its mapped windows, the
// 400-slot operations table the family module fills at open, the pointer to
// the module-private table and the records the public operations keep per
// adapter. Also the shared link, flash and identity records.
#pragma once

#include <cstddef>

#include "naldevice.h"
#include "nalflash.h"
#include "nalos.h"
#include "naltypes.h"

struct _OsDeviceDetails;

// ---- Identity ----

// Module number << 16 | model index; 0 until the module's initialize sets it.
typedef u32 NAL_MAC_TYPE;
inline constexpr u32 NalMacTypeModule(NAL_MAC_TYPE MacType) {
  return MacType >> 16;
}

// Flags given to NalInitializeAdapter.
typedef u32 NAL_INIT_FLAGS;
inline constexpr NAL_INIT_FLAGS NAL_INIT_FLAG_CSR_THROUGH_CONFIG_SPACE = 0x2;
inline constexpr NAL_INIT_FLAGS NAL_INIT_FLAG_FORCE_BASE_DRIVER = 0x2000;
inline constexpr NAL_INIT_FLAGS NAL_INIT_FLAG_NVM_ACCESS = 0x20000000;

typedef struct _NAL_PCI_IDS {
  u16 VendorId;
  u16 DeviceId;
  u16 SubsystemVendorId;
  u16 SubsystemId;
  u8 RevisionId;
} NAL_PCI_IDS;

// ---- Link records ----

inline constexpr u32 NAL_LINK_RECORD_SIZE = 36;
inline constexpr u32 NAL_LINK_VALUE_NONE = 0xFFFF;  // no speed/loopback given; advertise all

// Speed/duplex bits of the link records.
inline constexpr u32 NAL_SPEED_DUPLEX_10_HALF = 0x1;
inline constexpr u32 NAL_SPEED_DUPLEX_10_FULL = 0x2;
inline constexpr u32 NAL_SPEED_DUPLEX_100_HALF = 0x4;
inline constexpr u32 NAL_SPEED_DUPLEX_100_FULL = 0x8;
inline constexpr u32 NAL_SPEED_DUPLEX_1000_HALF = 0x10;
inline constexpr u32 NAL_SPEED_DUPLEX_1000_FULL = 0x20;
inline constexpr u32 NAL_SPEED_DUPLEX_10G_FULL = 0x80;
inline constexpr u32 NAL_SPEED_DUPLEX_20G_FULL = 0x100;
inline constexpr u32 NAL_SPEED_DUPLEX_40G_FULL = 0x200;
inline constexpr u32 NAL_SPEED_DUPLEX_2500_FULL = 0x400;
inline constexpr u32 NAL_SPEED_DUPLEX_5G_FULL = 0x800;
inline constexpr u32 NAL_SPEED_DUPLEX_25G_FULL = 0x1000;
inline constexpr u32 NAL_SPEED_DUPLEX_50G_FULL = 0x2000;
inline constexpr u32 NAL_SPEED_DUPLEX_100G_FULL = 0x4000;

typedef struct _NAL_LINK_SETTINGS {
  u32 Size;  // NAL_LINK_RECORD_SIZE
  BOOLEAN AutoNegEnabled;
  u32 AutoNegAdvertisedSpeedDuplex;
  u32 AutoNegAdvertisedFlowControl;
  u32 ForcedSpeedDuplex;
  u32 LoopbackMode;
  u8 Reserved1;
  u32 Reserved2;
  u32 FecMode;
} NAL_LINK_SETTINGS;
static_assert(sizeof(NAL_LINK_SETTINGS) == NAL_LINK_RECORD_SIZE);
static_assert(offsetof(NAL_LINK_SETTINGS, FecMode) == 32);

typedef struct _NAL_LINK_STATE {
  u32 Size;  // NAL_LINK_RECORD_SIZE
  BOOLEAN LinkEstablished;
  u32 LinkSpeedDuplex;
  u32 LinkFlowControl;
  BOOLEAN MediaPresent;
  u32 MediaType;
  u32 LoopbackMode;
  u32 Reserved[2];
} NAL_LINK_STATE;
static_assert(sizeof(NAL_LINK_STATE) == NAL_LINK_RECORD_SIZE);

// The settings cached at open.
void _NalSetDefaultLinkSettings(NAL_LINK_SETTINGS* Settings);

// ---- Flash records ----

// NVM module ids: 0 to 35 and 37 are accepted by the module operations.
typedef u32 NAL_FLASH_MODULES;
inline constexpr NAL_FLASH_MODULES NAL_FLASH_MODULE_COUNT = 36;  // ids 0 to 35
inline constexpr NAL_FLASH_MODULES NAL_FLASH_MODULE_SHADOW_RAM = 0;
inline constexpr NAL_FLASH_MODULES NAL_FLASH_MODULE_OPTION_ROM = 7;
inline constexpr NAL_FLASH_MODULES NAL_FLASH_MODULE_PE_IMAGE = 8;
inline constexpr NAL_FLASH_MODULES NAL_FLASH_MODULE_FIRMWARE = 20;
inline constexpr NAL_FLASH_MODULES NAL_FLASH_MODULE_FREE_AREA = 29;
inline constexpr NAL_FLASH_MODULES NAL_FLASH_MODULE_EXTRA = 37;
inline constexpr bool NalIsFlashModuleIdValid(NAL_FLASH_MODULES Module) {
  return Module < NAL_FLASH_MODULE_COUNT || Module == NAL_FLASH_MODULE_EXTRA;
}

typedef u32 NAL_FLASH_MODE;
inline constexpr NAL_FLASH_MODE NAL_FLASH_MODE_DIRECT = 0;
inline constexpr NAL_FLASH_MODE NAL_FLASH_MODE_PROTECTED = 1;
inline constexpr NAL_FLASH_MODE NAL_FLASH_MODE_NO_FLASH = 2;
inline constexpr NAL_FLASH_MODE NAL_FLASH_MODE_NOT_REPORTED = 3;
inline constexpr NAL_FLASH_MODE NAL_FLASH_MODE_PROTECTED_CORRUPTED = 4;

// NAL_FLASH_INFO, the adapter's flash description, is defined with the
// flash part table (nalflash.h).

// ---- Per-adapter records of the public operations ----

typedef void (*NAL_EVENT_CALLBACK_FUNC)(void* Context);
typedef struct _NAL_EVENT_CALLBACK {
  NAL_EVENT_CALLBACK_FUNC Callback;  // NULL: no callback
  void* Context;
} NAL_EVENT_CALLBACK;

inline constexpr u32 NAL_EVENT_RESET = 0;
inline constexpr u32 NAL_EVENT_START = 1;
inline constexpr u32 NAL_EVENT_TRANSMIT_UNIT = 2;
inline constexpr u32 NAL_EVENT_RECEIVE_UNIT = 3;
inline constexpr u32 NAL_EVENT_COUNT = 4;

// Counting method of free (transmit) and ready (receive) descriptors; the
// values are also the bits of the supported-methods mask.
typedef u32 NAL_RESOURCE_CALCULATION_METHOD;
inline constexpr NAL_RESOURCE_CALCULATION_METHOD NAL_RESOURCE_METHOD_DEFAULT = 0;
inline constexpr NAL_RESOURCE_CALCULATION_METHOD NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK = 1;
inline constexpr NAL_RESOURCE_CALCULATION_METHOD NAL_RESOURCE_METHOD_HEAD_TAIL = 2;
inline constexpr NAL_RESOURCE_CALCULATION_METHOD NAL_RESOURCE_METHOD_HEAD_WRITEBACK = 4;
inline constexpr NAL_RESOURCE_CALCULATION_METHOD NAL_RESOURCE_METHOD_COMPLETION_QUEUE = 8;

// NVM information cached by the module when it first sizes the NVM.
typedef struct _NAL_EEPROM_INFO {
  u32 SizeInWords;
  u32 Type;  // the rest belongs to the families
  u32 WordAddressBits;
  u32 PageSizeInWords;
  u32 Flags;
  u32 Reserved[3];
} NAL_EEPROM_INFO;

typedef struct _NAL_OFFLOAD_MODE {
  u32 Supported;
  u32 Current;
} NAL_OFFLOAD_MODE;

// Transmit buffers shared by the queues; owned by the buffer-pool operations.
typedef struct _NAL_TRANSMIT_BUFFER_POOL {
  NAL_SPIN_LOCK Lock;  // initialised at open, torn down at release
  void* Buffers;
  u64 PhysicalAddress;
  u32 BufferCount;
  u32 BufferSize;
  u8* InUse;
  u32 FreeCount;
  u32 NextFree;
} NAL_TRANSMIT_BUFFER_POOL;

inline constexpr u32 NAL_ADAPTER_RECORD_SIZE = 220;

// The window in PCI configuration space through which some families reach
// the MAC registers: address and data register dword indices and the enable
// bits set in the address while an access is made.
typedef struct _NAL_CSR_CONFIG_WINDOW {
  NAL_SPIN_LOCK Lock;
  u32 AddressRegister;
  u32 DataRegister;
  u32 EnableMask;
} NAL_CSR_CONFIG_WINDOW;

// Records of the filter, IPsec and time-sync operations, kept whole here;
// their layout belongs to those operations and the families.
typedef struct _NAL_IPSEC_SA_TABLE {
  u8 Data[512];
} NAL_IPSEC_SA_TABLE;
typedef struct _NAL_TUPLE_FILTER_CONFIG {
  u8 Data[256];
} NAL_TUPLE_FILTER_CONFIG;
typedef struct _NAL_STREAMSORT_FILTER_CONFIG {
  u8 Data[256];
} NAL_STREAMSORT_FILTER_CONFIG;
typedef struct _NAL_TIMESYNC_CONFIG {
  u8 Data[128];
  u32 SdpPeriodLow;
  u32 SdpPeriodHigh;
} NAL_TIMESYNC_CONFIG;

// ---- The two operations tables ----

// Any function pointer; slots are stored and compared as this type and
// called through their typed form (nalops.def).
typedef void (*NAL_ANY_FUNC)();

inline constexpr u32 NAL_ADAPTER_INTERFACE_SLOTS = 400;
inline constexpr u32 NAL_PRIVATE_INTERFACE_SLOTS = 29;

// Parameters after the handle, as written in a row of nalops.def.
#define NAL_OP_PARAMS(...) __VA_OPT__(, ) __VA_ARGS__

// The 400 operation slots, each a member named after its operation.
typedef struct _NAL_ADAPTER_INTERFACE {
#define NAL_OP(Index, Member, Ret, Bad, Empty, Check, Params, Args) \
  Ret (*Member)(NAL_ADAPTER_HANDLE Handle NAL_OP_PARAMS Params);
#define NAL_OP_SLOT(Index, Member, Ret, Params) \
  Ret (*Member)(NAL_ADAPTER_HANDLE Handle NAL_OP_PARAMS Params);
#define NAL_OP_OTHER(Index, Member, ArgCount) NAL_ANY_FUNC Member;
#define NAL_OP_OTHER_TYPED(Index, Member, Ret, Params) Ret(*Member) Params;
#include "nalops.def"
} NAL_ADAPTER_INTERFACE;
static_assert(sizeof(NAL_ADAPTER_INTERFACE) == NAL_ADAPTER_INTERFACE_SLOTS * sizeof(void*));

// Slot numbers, in the table's order.
enum NAL_ADAPTER_SLOT : u32 {
#define NAL_OP(Index, Member, Ret, Bad, Empty, Check, Params, Args) NAL_SLOT_##Member = Index,
#define NAL_OP_SLOT(Index, Member, Ret, Params) NAL_SLOT_##Member = Index,
#define NAL_OP_OTHER(Index, Member, ArgCount) NAL_SLOT_##Member = Index,
#define NAL_OP_OTHER_TYPED(Index, Member, Ret, Params) NAL_SLOT_##Member = Index,
#include "nalops.def"
};

// Every row sits at its slot number.
#define NAL_OP_AT(Index, Member) \
  static_assert(offsetof(NAL_ADAPTER_INTERFACE, Member) == (Index) * sizeof(void*));
#define NAL_OP(Index, Member, Ret, Bad, Empty, Check, Params, Args) NAL_OP_AT(Index, Member)
#define NAL_OP_SLOT(Index, Member, Ret, Params) NAL_OP_AT(Index, Member)
#define NAL_OP_OTHER(Index, Member, ArgCount) NAL_OP_AT(Index, Member)
#define NAL_OP_OTHER_TYPED(Index, Member, Ret, Params) NAL_OP_AT(Index, Member)
#include "nalops.def"
#undef NAL_OP_AT

// Slot Index of the table as an untyped pointer (tests and generic code).
inline NAL_ANY_FUNC* NalInterfaceSlot(NAL_ADAPTER_INTERFACE* Interface, u32 Index) {
  return reinterpret_cast<NAL_ANY_FUNC*>(Interface) + Index;
}

// The module-private table (29 slots); the module registry names its slots.
typedef struct _NAL_PRIVATE_INTERFACE {
  NAL_ANY_FUNC Slots[NAL_PRIVATE_INTERFACE_SLOTS];
} NAL_PRIVATE_INTERFACE;

// ---- The adapter structure ----

inline constexpr u64 NAL_ADAPTER_SIGNATURE_BITS = 0xDEADBABA;

// One-time-programmable memory geometry.
typedef struct _NAL_OTP_INFO {
  u8 AccessUnitSizeInBytes;
  u16 SizeInAccessUnits;
  u8 AccessUnitsPerLockBit;
  u32 OneBitWriteTimeoutUs;
} NAL_OTP_INFO;

typedef struct _NAL_ADAPTER_STRUCTURE {
  NAL_MAC_TYPE MacType;
  u8 ModuleFlag1;  // module-owned, cleared at open
  u32 AdapterMode;
  u32 Reserved1;
  u64 Signature;  // _NalGetAdapterSignature of this structure's address
  NAL_INIT_FLAGS InitFlags;

  // Register window, filled by the module's initialize.
  uintptr_t RegisterVirtualAddress;  // 0 when not mapped
  u64 RegisterPhysicalAddress;

  // MSI-X table window and further windows of some families.
  uintptr_t MsixVirtualAddress;  // 0 when not mapped
  u64 MsixPhysicalAddress;
  u32 MsixLength;
  uintptr_t ExtraVirtualAddress[2];
  u64 ExtraPhysicalAddress[2];
  u32 ExtraLength[2];

  u32 IoBaseAddress;  // 0 without an I/O BAR

  // OTP geometry, stored by the family's detect operation.
  NAL_OTP_INFO OtpInfo;

  NAL_FLASH_INFO FlashInfo;

  void* PrivateData;  // the family hardware record

  NAL_DEVICE_LOCATION DeviceLocation;

  u16 VendorId;
  u16 DeviceId;
  u16 SubsystemVendorId;
  u16 SubsystemId;
  u8 RevisionId;

  u8 ModuleFlag2;  // module-owned, cleared at open

  NAL_LINK_SETTINGS LinkSettings;  // the last settings given to NalResetLink

  struct _OsDeviceDetails* OsDeviceDetails;

  NAL_ADAPTER_INTERFACE NalInterface;

  NAL_EEPROM_INFO EepromInfo;

  u32 ResetDelayMs;
  u32 ModuleValue1;  // module-owned

  NAL_EVENT_CALLBACK EventCallbacks[NAL_EVENT_COUNT];

  u32 MaximumPacketSize;

  NAL_TRANSMIT_BUFFER_POOL TransmitBufferPool;

  // Transmit and receive bookkeeping of the modules.
  u32 CurrentTxQueue;
  u32 CurrentRxQueue;
  NAL_RESOURCE_CALCULATION_METHOD TxResourceMethod;
  NAL_RESOURCE_CALCULATION_METHOD RxResourceMethod;
  u32 TxDescriptorCount;
  u32 RxDescriptorCount;
  s32 DriverlessChannel;  // -1 when no driverless channel is open
  NAL_OFFLOAD_MODE OffloadMode;
  u8 AdapterRecord[NAL_ADAPTER_RECORD_SIZE];
  NAL_IPSEC_SA_TABLE IpSecSaTable;
  NAL_TUPLE_FILTER_CONFIG TupleFilterConfig;
  NAL_STREAMSORT_FILTER_CONFIG StreamSortFilterConfig;
  NAL_TIMESYNC_CONFIG TimesyncConfig;

  // Virtual-function and family fields (module-owned).
  BOOLEAN IsVirtualFunction;
  u32 VirtualFunctionNumber;
  NAL_CSR_CONFIG_WINDOW CsrConfigWindow;
  u64 FamilyFields[16];

  NAL_PRIVATE_INTERFACE* PrivateInterface;

  // Family flags (module-owned).
  u32 ExternalPhyNvmType;  // NAL_EXTERNAL_PHY_NVM_*
  u32 ExternalPhyFlashSize;
  BOOLEAN ExternalPhyFlashDetected;
  BOOLEAN ExternalPhyEepromDetected;
  BOOLEAN ExternalPhyFlashOwned;
  BOOLEAN PhyInterfaceOwned;
  BOOLEAN SideBandAccessSupported;

  BOOLEAN BaseDriverPresent;
} NAL_ADAPTER_STRUCTURE;

inline constexpr u32 NAL_EXTERNAL_PHY_NVM_NONE = 0;
inline constexpr u32 NAL_EXTERNAL_PHY_NVM_EEPROM = 1;
inline constexpr u32 NAL_EXTERNAL_PHY_NVM_FLASH = 2;

// ---- Handles and validity ----

// TRUE when Handle stands in the handle table. Nothing is dereferenced.
BOOLEAN _NalIsAdapterHandleValid(NAL_ADAPTER_HANDLE Handle, const char* File, u32 Line);
#define _NalIsHandleValid(Handle) _NalIsAdapterHandleValid((Handle), __FILE__, __LINE__)

inline NAL_ADAPTER_STRUCTURE* _NalHandleToStructurePtr(NAL_ADAPTER_HANDLE Handle) {
  return static_cast<NAL_ADAPTER_STRUCTURE*>(Handle);
}

// The structure's address OR 0xDEADBABA (0 for NULL).
u64 _NalGetAdapterSignature(const NAL_ADAPTER_STRUCTURE* Adapter);
// Compares the stored signature; prints the caller on a mismatch.
BOOLEAN _NalIsAdapterStructureValid(const NAL_ADAPTER_STRUCTURE* Adapter, const char* Caller,
                                    u32 Line);
void _NalClearAdapterInterface(NAL_ADAPTER_STRUCTURE* Adapter);

// Handle-table entries: the lowest free entry takes Handle (FALSE when all
// 128 are used); removal clears the entry holding Handle.
BOOLEAN _NalAddAdapterHandle(NAL_ADAPTER_HANDLE Handle);
void _NalRemoveAdapterHandle(NAL_ADAPTER_HANDLE Handle);

// Zeroed adapter structures (the module-private table is the caller's). A
// freed structure is zeroed and held back for many later releases before
// its memory is reused, so a stale handle does not name a new adapter.
NAL_ADAPTER_STRUCTURE* _NalAllocateAdapterStructure();
void _NalFreeAdapterStructure(NAL_ADAPTER_STRUCTURE* Adapter);
