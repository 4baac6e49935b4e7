// The Elvo adapter module (module 4): a two-port 10-gigabit adapter whose
// transmit and receive paths are queue pairs with completion queues, set up
// through a control queue pair. The module keeps a plain per-adapter record
// (NAL_ELVO_ADAPTER) and no hardware code of its own: registers below 4096
// are window words, everything else is reached through an index/data pair.
#pragma once

#include "naladapter.h"
#include "naldevice.h"
#include "naltypes.h"

inline constexpr NAL_MAC_TYPE NAL_ELVO_MAC_TYPE = 0x40001;
inline constexpr u32 NAL_ELVO_MODULE_NUMBER = 4;

// InitFlags bits the module honours.
inline constexpr u32 NAL_ELVO_INIT_FULL_ACCESS = 0x80000000;
inline constexpr u32 NAL_ELVO_INIT_FLASH = 0x40000000;
inline constexpr u32 NAL_ELVO_INIT_PHY = 0x20000000;
inline constexpr u32 NAL_ELVO_INIT_ENABLE_PCI = 0x08000000;

// The register window.
inline constexpr u32 NAL_ELVO_WINDOW_SIZE = 4096;
inline constexpr u32 NAL_ELVO_EEPROM_COMMAND = 0x20;
inline constexpr u32 NAL_ELVO_EEPROM_DATA = 0x24;
inline constexpr u32 NAL_ELVO_FLASH_COMMAND = 0x28;
inline constexpr u32 NAL_ELVO_FLASH_DATA = 0x2C;
inline constexpr u32 NAL_ELVO_RESET_CONTROL = 0x30;
inline constexpr u32 NAL_ELVO_WORK_DOORBELL = 0x40;
inline constexpr u32 NAL_ELVO_CQ_DOORBELL = 0x44;
constexpr u32 NalElvoPairIndex(u32 Pair) {
  return 0x50 + 8 * Pair;
}
constexpr u32 NalElvoPairData(u32 Pair) {
  return 0x54 + 8 * Pair;
}

// Indexed registers; the per-port ones add NalElvoPortBlock (P).
constexpr u32 NalElvoPortBlock(u32 Port) {
  return Port * 0x200;
}
constexpr u32 NalElvoCqpContextLow(u32 Port) {
  return Port * 8;
}
constexpr u32 NalElvoCqpContextHigh(u32 Port) {
  return Port * 8 + 4;
}
constexpr u32 NalElvoCqpStatus(u32 Port) {
  return Port * 8 + 0x40;
}
inline constexpr u32 NAL_ELVO_CQP_STATUS_QP_READY = 0x100;
inline constexpr u32 NAL_ELVO_CQP_STATUS_CQ_READY = 0x200;
inline constexpr u32 NAL_ELVO_CQP_STATUS_EQ_READY = 0x800;
inline constexpr u32 NAL_ELVO_RESET_STATE = 0xA0;
inline constexpr u32 NAL_ELVO_RESET_STATE_READY = 0x80;
inline constexpr u32 NAL_ELVO_GLOBAL_SETUP = 0x8E8;
inline constexpr u32 NAL_ELVO_GLOBAL_SETUP2 = 0x10C8;
inline constexpr u32 NAL_ELVO_TX_ENABLE = 0x2000;
inline constexpr u32 NAL_ELVO_PHY_INTERFACE = 0x2004;
inline constexpr u32 NAL_ELVO_PORT_SETUP = 0x2008;
inline constexpr u32 NAL_ELVO_RX_ENABLE = 0x200C;
inline constexpr u32 NAL_ELVO_PORT_SETUP2 = 0x2010;
inline constexpr u32 NAL_ELVO_MDIO = 0x2084;
inline constexpr u32 NAL_ELVO_STATS_FIRST = 0x2100;
inline constexpr u32 NAL_ELVO_MDIO_STATUS = 0x21F0;
inline constexpr u32 NAL_ELVO_LINK_STATUS = 0x2800;
inline constexpr u32 NAL_ELVO_PORT_CONTROL = 0x2808;
inline constexpr u32 NAL_ELVO_LANE_STATUS = 0x280C;
inline constexpr u32 NAL_ELVO_LANE_SETUP = 0x2834;
inline constexpr u32 NAL_ELVO_LANE_SETUP2 = 0x2838;
inline constexpr u32 NAL_ELVO_RX_SETUP = 0x5004;
inline constexpr u32 NAL_ELVO_RX_SETUP2 = 0x5800;
inline constexpr u32 NAL_ELVO_RX_ADDRESS_LOW = 0x6200;
inline constexpr u32 NAL_ELVO_RX_ADDRESS_HIGH = 0x6204;
inline constexpr u32 NAL_ELVO_RX_ADDRESS_VALID = 0x100000;

inline constexpr u32 NAL_ELVO_STATISTICS_COUNT = 19;
inline constexpr u32 NAL_ELVO_MAX_PHY_TYPE = 10;

// The queue tables, defined with the queue-pair code (elvo_queues.h).
struct _NAL_ELVO_QP_ENTRY;
struct _NAL_ELVO_CQ_ENTRY;
struct _NAL_ELVO_EQ_ENTRY;

// The EEPROM section table: parsed flag, size in words, start word of
// sections 1 to 5 (0: not computed yet).
typedef struct _NAL_ELVO_EEPROM_SECTIONS {
  u32 Parsed;
  u16 SizeInWords;
  u16 SectionStart[5];
} NAL_ELVO_EEPROM_SECTIONS;

typedef struct _NAL_ELVO_ADAPTER {
  u8* RegisterWindow;               // the mapped 4096-byte window
  NAL_ADAPTER_STRUCTURE* Adapter;   // back pointer
  u32 PhyType;                      // 0 until identified, at most 10
  u32 PhyAddress;                   // MDIO address
  u32 PhyId;                        // ID register pair, revision bits removed
  u32 PhyRevision;                  // low 4 bits of the second ID register
  u8 ResetPending;                  // the next reset re-initialises hardware and PHY
  u8 Clause22Phy;                   // PHY types 2 and 5
  u32 PhyLoopbackApplied;           // PHY loopback configured on a type-9 PHY
  u8 ExternalPhy;                   // PHY types 4, 8, 9 and 10
  NAL_ELVO_EEPROM_SECTIONS Eeprom;
  u16 DeviceId;
  u16 VendorId;
  u16 SubsystemId;
  u16 SubsystemVendorId;
  u8 Port;                          // PCI function number, 0 or 1
  u8 Revision;
  u32 TxQueueCount;
  u32 RxQueueCount;
  u32 CurrentTxQueue;
  u32 CurrentRxQueue;
  u32 LoopbackMode;                 // 0 none, 2 PHY loopback, 4 internal (PHY type 1)
  struct _NAL_ELVO_QP_ENTRY* QpTable;        // one NIC queue-pair entry
  struct _NAL_ELVO_CQ_ENTRY* CqTable;        // two completion-queue entries
  struct _NAL_ELVO_EQ_ENTRY* EventQueueTable;  // one event-queue entry
  void* ControlQpContext;           // 16-byte DMA block
  u64 ControlQpContextPhysical;
  void* ControlWqeRing;             // 32 control WQEs of 64 bytes
  u64 ControlWqeRingPhysical;
  u32 ControlWqeIndex;              // next control ring slot, 0 to 31
  u64 Statistics[NAL_ELVO_STATISTICS_COUNT];
  // Kept per port instead of once for every Elvo adapter, so that the two
  // ports of one adapter neither read nor overwrite each other's: the link
  // state the change check saw last, and whether the type-9 PHY has been
  // reset with PHY loopback in its firmware set-up.
  BOOLEAN LastLinkUp;
  u8 PhyLoopbackReset;
} NAL_ELVO_ADAPTER;

inline NAL_ELVO_ADAPTER* NalElvoRecord(NAL_ADAPTER_HANDLE Handle) {
  return static_cast<NAL_ELVO_ADAPTER*>(_NalHandleToStructurePtr(Handle)->PrivateData);
}

// ---- Open, lifecycle and register access (elvo_i.cpp) ----

NAL_MAC_TYPE _NalElvoGetMacTypeFromIds(const NAL_PCI_IDS* Ids);
BOOLEAN _NalElvoIsAdapterSupported(PCI_DEVICE* PciDevice);
NAL_STATUS _NalElvoInitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                     NAL_ADAPTER_HANDLE* Handle, u32 InitFlags);
void _NalElvoInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags);
NAL_STATUS _NalElvoReleaseAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalElvoStartAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalElvoStopAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalElvoResetAdapter(NAL_ADAPTER_HANDLE Handle);
void _NalElvoResetPort(NAL_ADAPTER_HANDLE Handle);
void _NalElvoInitializeHardware(NAL_ADAPTER_HANDLE Handle);
void _NalElvoSetupReceiveAddress(NAL_ADAPTER_HANDLE Handle);
u32 _NalElvoGetModuleNumber(NAL_ADAPTER_HANDLE Handle);
uintptr_t _NalElvoGetRegisterBaseAddress(NAL_ADAPTER_HANDLE Handle, u64* PhysicalAddress);
NAL_STATUS _NalElvoReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalElvoWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
NAL_STATUS _NalElvoReadIndexedRegister32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value);
NAL_STATUS _NalElvoWriteIndexedRegister32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Value);
void _NalElvoSetDefaultLinkSettings(NAL_ADAPTER_HANDLE Handle);

// Indexed-register helpers of the module's own code: read, and set bits by
// read-modify-write.
u32 _NalElvoReadIndexed(NAL_ADAPTER_HANDLE Handle, u32 Index);
void _NalElvoWriteIndexed(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Value);

// ---- PHY, link and loopback (elvo_phy.cpp) ----

void _NalElvoInstallPhyOperations(NAL_ADAPTER_INTERFACE& Ops);
NAL_STATUS _NalElvoIdentifyPhy(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalElvoInitializePhy(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalElvoResetPhy(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalElvoCheckPhyFwHeartbeat(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalElvo10gbPhyFw(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalElvo1gbPhyFw(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalElvoReadPhyRegisterClause22(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value);
NAL_STATUS _NalElvoWritePhyRegisterClause22(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value);
NAL_STATUS _NalElvoReadPhyRegisterClause45(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register,
                                           u16* Value);
NAL_STATUS _NalElvoWritePhyRegisterClause45(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register,
                                            u16 Value);
NAL_STATUS _NalElvoCheckPhyInterruptStatus(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalElvoReadPhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value);
NAL_STATUS _NalElvoWritePhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value);
NAL_STATUS _NalElvoReadPhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register,
                                       u16* Value);
NAL_STATUS _NalElvoWritePhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register,
                                        u16 Value);
NAL_STATUS _NalElvoGetPhyId(NAL_ADAPTER_HANDLE Handle, u32* PhyId);
u32 _NalElvoGetPhyAddress(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalElvoGetLinkState(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State);
NAL_STATUS _NalElvoGetLinkSettings(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings);
NAL_STATUS NalElvoResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings,
                            NAL_LINK_STATE* State);
NAL_STATUS _NalElvoGetLinkCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities);
BOOLEAN _NalElvoHasLinkStatusChanged(NAL_ADAPTER_HANDLE Handle);
void _NalElvoSetLoopbackMode(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings);
NAL_STATUS _NalElvoGetLoopbackMode(NAL_ADAPTER_HANDLE Handle, u32* Mode);
u32 _NalElvoGetMediaType(NAL_ADAPTER_HANDLE Handle);
