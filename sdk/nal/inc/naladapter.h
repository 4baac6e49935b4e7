// The adapter structure: one per opened adapter, its address is the adapter
// handle. It carries the adapter's identity, its mapped windows, the
// operations table the family module fills at open, the pointer to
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

// One DMA-able transmit buffer of the pool.
typedef struct _NAL_TRANSMIT_BUFFER_ENTRY {
  u64 PhysicalAddress;
  void* VirtualAddress;
  u32 ReferenceCount;
  u32 Owner;        // transmit queue + 1; 0 while free
  u32 FamilyValue;  // left to the families
} NAL_TRANSMIT_BUFFER_ENTRY;

// Transmit buffers shared by the queues; owned by the buffer-pool
// operations (nalapi_gen.h).
typedef struct _NAL_TRANSMIT_BUFFER_POOL {
  NAL_TRANSMIT_BUFFER_ENTRY* Entries;  // NULL while the pool has none
  u32 Count;                           // usable entries
  u32 Next;                            // where the next search for a free buffer starts
  u32 BufferSize;
  NAL_SPIN_LOCK Lock;  // initialised at open, torn down at release
  void* FamilyRecord;  // a family's record hung on the pool; freed with it
  u32 Capacity;        // entries the array was made for
  u32 FreeCount;       // entries without a reference, kept by the pool operations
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

// One IPsec security association (56 bytes).
typedef struct _NAL_IPSEC_SA {
  u32 Key[4];  // 128-bit key
  u32 Salt;
  u32 IpAddress[4];  // IpAddress[3]: the IPv4 destination of test frames
  u32 Spi;
  u32 Mode;  // 0 AH; otherwise an ESP kind of the family
  u32 TcpSequence;
  u32 SequenceCounter;
  u8 Remove;
  u8 Ipv6;
} NAL_IPSEC_SA;
static_assert(offsetof(NAL_IPSEC_SA, Remove) == 52 && sizeof(NAL_IPSEC_SA) == 56);

// The adapter's SA table: its array (NalGetMaxIpSecSaCount records, owned by
// the adapter once installed), the SA the current-SA operations use and the
// table's control bytes.
typedef struct _NAL_IPSEC_SA_TABLE {
  NAL_IPSEC_SA* Sa;
  u16 SaCount;
  u8 CurrentSa;  // below NalGetMaxIpSecSaCount
  u8 TransmitEnable;
  u8 ReceiveEnable;
  u8 ClearTables;   // clear the hardware tables before programming
  u8 DoNotProgram;  // store the SAs without programming them
  u8 Reserved;
} NAL_IPSEC_SA_TABLE;

// The Macshield settings: the adapter record the core keeps for the
// adapter (NalSetAdapterRecord / NalGetAdapterRecord, set and read whole);
// every family with the engine reads this layout.
typedef struct _NAL_MACSHIELD_CONFIG {
  u32 Sci[2];  // channel identifier: MAC bytes 0-3 (byte 0 lowest), bytes 4-5
  u32 TxKey[4];
  u32 RxKey[4];
  u32 Unused1[32];
  u32 TxWord[2];  // [0] the transmit packet number; [1] the family's
  u32 TxOption;   // transmit SA select (2: both SA bits)
  u32 RxOption;   // 1: the receive SA is valid
  u32 RxMode;     // the receive association number (2 bits)
  u32 Unused2[3];
  u32 PacketNumberThreshold;
  u32 RxSciHigh;         // the identifier's upper half on receive
  u32 RxValidationMode;  // 2 bits
  u32 TxMode;            // 2 bits; 0 = off
  u8 AddSci;             // 1: the channel identifier goes out with each frame
  u8 RxOption1;
  u8 RxOption2;
  u8 DoNotProgram;  // non-zero: the engines are not programmed
} NAL_MACSHIELD_CONFIG;
static_assert(sizeof(NAL_MACSHIELD_CONFIG) == NAL_ADAPTER_RECORD_SIZE);

// The offload parameters of the next offloaded sends (36 bytes), filled by
// the packet builders and read by the families' transmit paths.
typedef struct _NAL_TRANSMIT_CONTEXT {
  u16 Flags;
  u16 MacHeaderLength;
  u16 IpHeaderLength;
  u16 Ipv4;  // 1: IPv4
  u16 L4HeaderLength;
  u16 L4Type;  // 0 UDP, 1 TCP, 2 SCTP
  u8 Snap;
  u8 Reserved1;
  u16 ChecksumOffset;
  u16 L4Offset;
  u16 Reserved2;
  u32 SegmentSize;
  u16 PayloadLength;
  u16 IpChecksumOffset;
  u8 IpSecTrailerLength;
  u8 Changed;
  u16 FcoeLength;
  u8 OuterIpHeaderLength;
  u8 TunnelHeaderLength;
  u16 Reserved3;
} NAL_TRANSMIT_CONTEXT;
static_assert(offsetof(NAL_TRANSMIT_CONTEXT, SegmentSize) == 20 &&
              offsetof(NAL_TRANSMIT_CONTEXT, Changed) == 29 && sizeof(NAL_TRANSMIT_CONTEXT) == 36);

// The ten default filters made by NalSetTupleFilters/NalSetStreamsortFilters.
inline constexpr u32 NAL_DEFAULT_FILTER_COUNT = 10;

// One five-tuple receive filter.
typedef struct _NAL_TUPLE_FILTER {
  u32 SourceAddress;  // IPv4
  u32 DestinationAddress;
  u16 SourcePort;
  u16 DestinationPort;
  u8 Protocol;  // 0 TCP, 1 UDP, 2 SCTP
  u8 Queue;
  u8 QueueQualifier;  // 15: the target queue is ignored
  u8 Flags[3];
} NAL_TUPLE_FILTER;

// Where the filter tests take their tuples from.
inline constexpr u32 NAL_FILTER_SOURCE_ENTRIES = 0;
inline constexpr u32 NAL_FILTER_SOURCE_DEFAULTS = 1;
inline constexpr u32 NAL_FILTER_SOURCE_RANDOM = 2;

// The adapter's five-tuple filter set-up. Its entry array
// (NalGetMaxFilterCount(handle, 1) entries) belongs to the adapter once
// installed; the bytes marked reserved are the callers' and the families'.
typedef struct _NAL_TUPLE_FILTER_CONFIG {
  NAL_TUPLE_FILTER* Filters;
  u8 CurrentFilter;
  u8 Reserved1;
  u8 Enable;
  u8 Reserved2;
  u32 TupleSource;   // NAL_FILTER_SOURCE_*
  u16 ProtocolMask;  // bit n allows protocol n
  u8 Reserved3[2];
  u32 ProtocolQueue[3];  // the receive queue of frames of protocol n that no filter names
  NAL_TUPLE_FILTER DefaultFilters[NAL_DEFAULT_FILTER_COUNT];
} NAL_TUPLE_FILTER_CONFIG;

// One flow-steering (Streamsort) filter; an IPv4 address stands in the last
// word of its address.
inline constexpr u32 NAL_STREAMSORT_IPV4_WORD = 3;
typedef struct _NAL_STREAMSORT_FILTER {
  u16 EntryFlag;
  u16 Reserved1;
  u32 SourceAddress[4];
  u32 DestinationAddress[4];
  u16 SourcePort;
  u16 DestinationPort;
  u16 FlexBytes;  // the two bytes at the EtherType position
  u8 Reserved2;
  u8 FlowType;  // 0 TCP, 1 UDP, 2 SCTP over IPv4; 10-13 tunnelled
  u8 TunnelType;
  u8 Reserved3[3];
  u32 TunnelId[2];
  u8 Queue;
  u8 Action;
  u16 Reserved4;
  u32 FilterMode;  // 0x400000 in the first entry: tunnelled filters
} NAL_STREAMSORT_FILTER;

// The adapter's Streamsort filter set-up (NalGetMaxFilterCount(handle, 2)
// entries), kept like the tuple set-up.
typedef struct _NAL_STREAMSORT_FILTER_CONFIG {
  NAL_STREAMSORT_FILTER* Filters;
  u8 PerfectMatch;  // 1: perfect-match filters, else hash filters
  u8 CurrentFilter;
  u8 Reserved1;
  u8 Reinitialize;   // 1: the module clears its table before programming
  u32 TupleSource;   // NAL_FILTER_SOURCE_*
  u16 FlowTypeMask;  // bit n allows flow type n
  u8 Reserved2[2];
  u32 DefaultQueue;  // the receive queue of frames that no filter names
  NAL_STREAMSORT_FILTER DefaultFilters[NAL_DEFAULT_FILTER_COUNT];
} NAL_STREAMSORT_FILTER_CONFIG;

// A time quantity: Value x 1000^Exponent; comparable only at equal exponents.
typedef struct _NAL_TIME_VALUE {
  u64 Value;
  s32 Exponent;
  u32 Spare;
} NAL_TIME_VALUE;

// The adapter's time-synchronisation record.
typedef struct _NAL_TIMESYNC_CONFIG {
  u32 Mode;
  NAL_TIME_VALUE ClockPeriod;  // one clock tick
  NAL_TIME_VALUE SdpPeriod;    // at the clock period's exponent
  u64 SdpDelay;                // clock ticks per half SDP period
  u8 SdpEnable;
} NAL_TIMESYNC_CONFIG;

// Receive pools combined with RSS, read by the modules.
typedef struct _NAL_RSS_QUEUE_SETTINGS {
  u32 PoolMode;  // 1: pools with RSS
  u32 QueuesPerPool;
  u32 Reserved;
} NAL_RSS_QUEUE_SETTINGS;

// A link mode code (NalMakeLinkModeCode).
typedef u32 NAL_LINK_MODE;

// The family's thermal sensor data: up to three sensors.
typedef struct _NAL_THERMAL_SENSOR {
  u8 Location;
  u8 Temperature;
  u8 CautionThreshold;
  u8 MaxOperatingThreshold;
} NAL_THERMAL_SENSOR;
inline constexpr u32 NAL_MAX_THERMAL_SENSORS = 3;
typedef struct _NAL_THERMAL_SENSOR_DATA {
  NAL_THERMAL_SENSOR Sensor[NAL_MAX_THERMAL_SENSORS];
} NAL_THERMAL_SENSOR_DATA;

// What the packet-pipeline package operations report of a package.
typedef struct _NAL_FPX_PACKAGE_INFO {
  u8 Version[4];
  u8 Name[32];  // as stored, not necessarily terminated
  u8 NameTail[4];
} NAL_FPX_PACKAGE_INFO;

// The update-preparation input; its layout is the family's.
struct _NAL_PREPARE_UPDATE_INFO;
typedef struct _NAL_PREPARE_UPDATE_INFO NAL_PREPARE_UPDATE_INFO;

// A mailbox message between the physical function and a virtual function.
inline constexpr u32 NAL_MAILBOX_MESSAGE_WORDS = 16;  // the mailbox's size
typedef struct _NAL_MAILBOX_MESSAGE {
  u16 MailboxId;  // the virtual function's number
  u16 Size;       // message words used
  u32 Data[NAL_MAILBOX_MESSAGE_WORDS];
} NAL_MAILBOX_MESSAGE;

// ---- The two operations tables ----

// Any function pointer; slots are stored and compared as this type and
// called through their typed form (nalops.def).
typedef void (*NAL_ANY_FUNC)();

inline constexpr u32 NAL_ADAPTER_INTERFACE_SLOTS = 405;
inline constexpr u32 NAL_PRIVATE_INTERFACE_SLOTS = 29;

// Parameters after the handle, as written in a row of nalops.def.
#define NAL_OP_PARAMS(...) __VA_OPT__(, ) __VA_ARGS__

// The 405 operation slots, each a member named after its operation.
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
  NAL_PHY_FLASH_INFO PhyFlashInfo;    // kept by the outside-PHY flash operations
  NAL_PHY_EEPROM_INFO PhyEepromInfo;  // kept by the outside-PHY EEPROM operations
  u32 ExternalPhyFlashSize;
  BOOLEAN ExternalPhyFlashDetected;
  BOOLEAN ExternalPhyEepromDetected;
  BOOLEAN ExternalPhyFlashOwned;
  BOOLEAN PhyInterfaceOwned;
  BOOLEAN SideBandAccessSupported;

  BOOLEAN BaseDriverPresent;

  // Stored by NalSetTransmitContext, read back by NalGetTransmitContext.
  NAL_TRANSMIT_CONTEXT TransmitContext;

  // Values the feature operations keep per adapter.
  void* AdapterContext;  // the caller's (the diagnostics library's node), never interpreted
  u32 FeatureParameter;
  u8 KeepPacketBufferAllocation;  // 1: a reset keeps the packet-buffer split
  NAL_RSS_QUEUE_SETTINGS RssQueueSettings;
  u8 FabricTagEnabled;  // 1 while test frames carry the 8-byte fabric tag
  u16 FcoeFrameLength;  // the size of the last FCoE test frame built, for the FCoE offload
  u32 LastReceiveHash;  // the RSS hash of the last frame received, written by every family
} NAL_ADAPTER_STRUCTURE;

inline constexpr u32 NAL_EXTERNAL_PHY_NVM_NONE = 0;
inline constexpr u32 NAL_EXTERNAL_PHY_NVM_EEPROM = 1;
inline constexpr u32 NAL_EXTERNAL_PHY_NVM_FLASH = 2;

// ---- Handles and validity ----

// TRUE when Handle stands in the handle table. Nothing is dereferenced.
BOOLEAN _NalIsAdapterHandleValid(NAL_ADAPTER_HANDLE Handle, const char* File, u32 Line);
// The handle table and the entry where the last check found its handle
// (device_i.cpp); entries are read whole, with acquire.
extern NAL_ADAPTER_HANDLE Global_AdapterHandleTable[];
extern u32 Global_LastHandleEntry;
// The same check with the entry of the last one compared in place: checks
// come in long runs on one adapter (every register access makes one), and
// the call is left for the others.
inline BOOLEAN _NalIsAdapterHandleValidHere(NAL_ADAPTER_HANDLE Handle, const char* File,
                                            u32 Line) {
  const u32 Last = __atomic_load_n(&Global_LastHandleEntry, __ATOMIC_RELAXED);
  if (Handle != nullptr &&
      __atomic_load_n(&Global_AdapterHandleTable[Last], __ATOMIC_ACQUIRE) == Handle) {
    return TRUE;
  }
  return _NalIsAdapterHandleValid(Handle, File, Line);
}
#define _NalIsHandleValid(Handle) _NalIsAdapterHandleValidHere((Handle), __FILE__, __LINE__)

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
