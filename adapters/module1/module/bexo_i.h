// The Bexo adapter module (module 1): 10/100 adapters whose controller has a
// command unit executing command blocks (CBs) and a receive unit filling
// receive frame descriptors (RFDs), both driven through the system control
// block (SCB) of a 32-byte register window. The module keeps a plain private
// record (NAL_BEXO_ADAPTER) and no hardware code of its own.
#pragma once

#include <array>

#include "naladapter.h"
#include "naldevice.h"
#include "bexo_eeprom.h"
#include "naltypes.h"

inline constexpr u32 NAL_BEXO_MODULE_NUMBER = 1;
inline constexpr NAL_MAC_TYPE NAL_BEXO_MAC_TYPE_BASE = 0x10000;
inline constexpr NAL_MAC_TYPE NAL_BEXO_MAC_TYPE_LATE = 0x10011;       // every generation but 0
inline constexpr NAL_MAC_TYPE NAL_BEXO_MAC_TYPE_PHY_GROUP_A = 0x1000E;
inline constexpr NAL_MAC_TYPE NAL_BEXO_MAC_TYPE_CABLE_F = 0x1000F;
inline constexpr NAL_MAC_TYPE NAL_BEXO_MAC_TYPE_CABLE_10 = 0x10010;
inline constexpr NAL_MAC_TYPE NAL_BEXO_MAC_TYPE_LONG_MAP = 0x10008;  // 24-byte configuration

// InitFlags bits the module honours.
inline constexpr u32 NAL_BEXO_INIT_TXRX = 0x80000000;
inline constexpr u32 NAL_BEXO_INIT_FLASH = 0x40000000;
inline constexpr u32 NAL_BEXO_INIT_EEPROM = 0x20000000;
inline constexpr u32 NAL_BEXO_INIT_ENABLE_PCI = 0x08000000;
inline constexpr u32 NAL_BEXO_INIT_IO_PORTS = 0x4;

// The controller's registers (byte offsets into the 32-byte window).
inline constexpr u32 NAL_BEXO_CSR_SIZE = 32;
inline constexpr u32 NAL_BEXO_SCB_STATUS = 0;
inline constexpr u32 NAL_BEXO_SCB_ACK = 1;
inline constexpr u32 NAL_BEXO_SCB_COMMAND = 2;
inline constexpr u32 NAL_BEXO_SCB_INT_CONTROL = 3;
inline constexpr u32 NAL_BEXO_SCB_POINTER = 4;
inline constexpr u32 NAL_BEXO_PORT = 8;
inline constexpr u32 NAL_BEXO_FLASH_CONTROL = 12;
inline constexpr u32 NAL_BEXO_EEPROM_CONTROL = 14;
inline constexpr u32 NAL_BEXO_MDI_CONTROL = 16;
inline constexpr u32 NAL_BEXO_LINK_CHANGE = 24;
inline constexpr u32 NAL_BEXO_GENERAL_CONTROL = 28;
inline constexpr u32 NAL_BEXO_GENERAL_STATUS = 29;

inline constexpr u8 NAL_BEXO_CU_STATUS_MASK = 0xC0;
inline constexpr u8 NAL_BEXO_RU_STATUS_MASK = 0x3C;
inline constexpr u8 NAL_BEXO_RU_READY = 0x10;
inline constexpr u8 NAL_BEXO_RU_NO_RESOURCES = 0x08;
inline constexpr u8 NAL_BEXO_INT_MASK = 0x01;
inline constexpr u8 NAL_BEXO_INT_SOFTWARE = 0x02;

// SCB commands.
inline constexpr u8 NAL_BEXO_CU_START = 0x10;
inline constexpr u8 NAL_BEXO_CU_RESUME = 0x20;
inline constexpr u8 NAL_BEXO_CU_DUMP_ADDRESS = 0x40;
inline constexpr u8 NAL_BEXO_CU_LOAD_BASE = 0x60;
inline constexpr u8 NAL_BEXO_CU_DUMP_RESET = 0x70;
inline constexpr u8 NAL_BEXO_RU_START = 0x01;
inline constexpr u8 NAL_BEXO_RU_ABORT = 0x04;
inline constexpr u8 NAL_BEXO_RU_LOAD_BASE = 0x06;

// PORT functions.
inline constexpr u32 NAL_BEXO_PORT_SOFTWARE_RESET = 0;
inline constexpr u32 NAL_BEXO_PORT_SELF_TEST = 1;
inline constexpr u32 NAL_BEXO_PORT_SELECTIVE_RESET = 2;

// Command blocks.
inline constexpr u32 NAL_BEXO_CB_SIZE = 2048;
inline constexpr u16 NAL_BEXO_CB_COMPLETE = 0x8000;
inline constexpr u16 NAL_BEXO_CB_OK = 0x2000;
inline constexpr u16 NAL_BEXO_CB_SUSPEND = 0x4000;
inline constexpr u16 NAL_BEXO_CB_END_OF_LIST = 0x8000;
inline constexpr u16 NAL_BEXO_CB_NOP = 0;
inline constexpr u16 NAL_BEXO_CB_IA_SETUP = 1;
inline constexpr u16 NAL_BEXO_CB_CONFIGURE = 2;
inline constexpr u16 NAL_BEXO_CB_TRANSMIT = 4;
inline constexpr u32 NAL_BEXO_CB_STATUS = 0;
inline constexpr u32 NAL_BEXO_CB_COMMAND = 2;
inline constexpr u32 NAL_BEXO_CB_LINK = 4;
inline constexpr u32 NAL_BEXO_CB_DATA = 8;
inline constexpr u32 NAL_BEXO_MAX_FRAME = 1518;

inline constexpr u32 NAL_BEXO_CONFIG_MAP_SIZE = 32;
inline constexpr u32 NAL_BEXO_STATISTICS_BLOCK_SIZE = 184;

// PHY.
inline constexpr u32 NAL_BEXO_MDI_WRITE = 0x04000000;
inline constexpr u32 NAL_BEXO_MDI_READ = 0x08000000;
inline constexpr u32 NAL_BEXO_MDI_READY = 0x10000000;
inline constexpr u32 NAL_BEXO_PHY_REGISTER_MAX = 31;

// Loopback modes.
inline constexpr u32 NAL_BEXO_LOOPBACK_NONE = 0;
inline constexpr u32 NAL_BEXO_LOOPBACK_MAC = 1;
inline constexpr u32 NAL_BEXO_LOOPBACK_PHY = 2;
inline constexpr u32 NAL_BEXO_LOOPBACK_EXTERNAL = 4;
inline constexpr u32 NAL_BEXO_LOOPBACK_UNCHANGED = 0xFFFF;
inline constexpr u32 NAL_BEXO_SPEED_NONE = 0xFFFF;

// A row of the device table: the generation selects behaviour elsewhere.
typedef struct _NAL_BEXO_DEVICE_ROW {
  u16 VendorId;
  u16 DeviceId;
  u32 Generation;
} NAL_BEXO_DEVICE_ROW;

inline constexpr u32 NAL_BEXO_DEVICE_ROWS = 41;
extern const std::array<NAL_BEXO_DEVICE_ROW, NAL_BEXO_DEVICE_ROWS> Global_BexoDeviceTable;

// One slot of the CB ring (32 bytes).
typedef struct _NAL_BEXO_CB_ELEMENT {
  u64 PhysicalAddress;
  u8* Cb;                 // 2048-byte DMA buffer
  u32 ByteCount;          // frame last queued here, 0 once reclaimed
  u8* PacketBuffer;       // 2048-byte host buffer of a preloaded packet
  u32 PacketSize;
  struct _NAL_BEXO_CB_ELEMENT* Next;
  struct _NAL_BEXO_CB_ELEMENT* Previous;
} NAL_BEXO_CB_ELEMENT;

// One slot of the RFD ring.
typedef struct _NAL_BEXO_RFD_ELEMENT {
  u64 PhysicalAddress;
  u8* Rfd;                // 2064-byte DMA buffer
  struct _NAL_BEXO_RFD_ELEMENT* Next;
  struct _NAL_BEXO_RFD_ELEMENT* Previous;
  u32 Reserved;
} NAL_BEXO_RFD_ELEMENT;

// The accumulated statistics (the first 184 bytes of the record).
typedef struct _NAL_BEXO_STATISTICS {
  u64 Counters[16];   // one per dump counter, in dump order
  u64 Unused[5];
  u64 TransmittedBytes;
  u64 ReceivedBytes;
} NAL_BEXO_STATISTICS;
static_assert(sizeof(NAL_BEXO_STATISTICS) == NAL_BEXO_STATISTICS_BLOCK_SIZE);

typedef struct _NAL_BEXO_ADAPTER {
  NAL_BEXO_STATISTICS Statistics;
  u8* StatisticsArea;           // 184 bytes of DMA memory below 4 GiB
  u64 StatisticsAreaPhysical;
  NAL_BEXO_RFD_ELEMENT* RfdRing;
  NAL_BEXO_RFD_ELEMENT* RxToProcess;
  NAL_BEXO_CB_ELEMENT* CbRing;
  NAL_BEXO_CB_ELEMENT* CbToCleanUp;
  NAL_BEXO_CB_ELEMENT* CbToSend;
  u16 PauseTime;                // from the map of the last configure command
  u16 RequestedPauseTime;
  BOOLEAN AdapterStarted;
  BOOLEAN ReceiveUnitRunning;
  BOOLEAN CommandUnitRunning;
  u16 EepromSize;               // words; 0 until sized
  BOOLEAN HardwareResetDone;
  u8 ConfigMap[NAL_BEXO_CONFIG_MAP_SIZE];
  u32 LoopbackMode;
  // Beside the record's fields: the flash window's mapped length, the
  // expansion ROM BAR as found and whether flash detection changed it.
  u32 FlashMappedLength;
  BOOLEAN ExpansionRomChanged;
  u32 SavedExpansionRom;
} NAL_BEXO_ADAPTER;

inline NAL_BEXO_ADAPTER* NalBexoRecord(NAL_ADAPTER_HANDLE Handle) {
  return static_cast<NAL_BEXO_ADAPTER*>(_NalHandleToStructurePtr(Handle)->PrivateData);
}

// A CB filler: writes the command-specific part and the command word of the
// 2048-byte CB image.
typedef NAL_STATUS (*NAL_BEXO_CB_FILLER)(NAL_ADAPTER_HANDLE Handle, u8* Cb, const void* Data,
                                         u32 Size);

// ---- Open and command blocks (bexo_i.cpp) ----

BOOLEAN _NalBexoLookupDevice(u16 DeviceId, NAL_BEXO_DEVICE_ROW* Row);
BOOLEAN _NalBexoIsAdapterSupported(PCI_DEVICE* PciDevice);
NAL_MAC_TYPE _NalBexoGetMacTypeFromPci(PCI_DEVICE* PciDevice);
NAL_STATUS NalBexoInitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* DeviceInfo,
                                    NAL_ADAPTER_HANDLE* Handle, u32 InitFlags);
void _NalBexoInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter, u32 Flags);
void _NalBexoSetMacType(NAL_ADAPTER_STRUCTURE* Adapter);
void _NalBexoApplyPhyMacType(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalBexoReleaseAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalBexoStartAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalBexoStopAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalBexoResetAdapter(NAL_ADAPTER_HANDLE Handle);
void _NalBexoResetHardware(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalBexoSetInterrupts(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
u32 _NalBexoGetModuleNumber(NAL_ADAPTER_HANDLE Handle);
uintptr_t _NalBexoGetRegisterBaseAddress(NAL_ADAPTER_HANDLE Handle, u64* PhysicalAddress);
u32 _NalBexoGetIoBaseAddress(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalBexoSetRegisterAccessMethod(NAL_ADAPTER_HANDLE Handle, u32 Access, u32 Selector);
NAL_STATUS _NalBexoReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalBexoReadMacRegister16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalBexoReadMacRegister8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value);
NAL_STATUS _NalBexoWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
NAL_STATUS _NalBexoWriteMacRegister16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value);
NAL_STATUS _NalBexoWriteMacRegister8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value);
NAL_STATUS _NalBexoReadIoRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalBexoReadIoRegister16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalBexoReadIoRegister8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value);
NAL_STATUS _NalBexoWriteIoRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
NAL_STATUS _NalBexoWriteIoRegister16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value);
NAL_STATUS _NalBexoWriteIoRegister8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value);
NAL_STATUS _NalBexoIssueScbCommand(NAL_ADAPTER_HANDLE Handle, u8 Command, u32 Pointer);
BOOLEAN _NalBexoIsCommandUnitActive(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalBexoExecuteCb(NAL_ADAPTER_HANDLE Handle, const void* Data, u32 Size,
                             NAL_BEXO_CB_FILLER Filler);
NAL_STATUS _NalBexoIssueFirstCb(NAL_ADAPTER_HANDLE Handle);
void _NalBexoInitLinkSettings(NAL_ADAPTER_HANDLE Handle, BOOLEAN AutoNegotiate);
NAL_STATUS _NalBexoSetGeneralControlBit2(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalBexoClearGeneralControlBit2(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalBexoWaitGeneralStatus(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalBexoIsFiberAdapter(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalBexoIsAlternatePhy(NAL_ADAPTER_HANDLE Handle);
// The device's table row; FALSE outside the table.
BOOLEAN _NalBexoGetDeviceRow(NAL_ADAPTER_HANDLE Handle, NAL_BEXO_DEVICE_ROW* Row);

// ---- Configuration, PHY, link and loopback (bexo_phy.cpp) ----

void _NalBexoInstallPhyOperations(NAL_ADAPTER_INTERFACE& Ops);
u16 _NalBexoMdioCtrl(NAL_ADAPTER_HANDLE Handle, u32 PhyAddress, u32 Opcode, u32 Register, u16 Data);
NAL_STATUS _NalBexoReadPhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value);
NAL_STATUS _NalBexoWritePhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value);
u32 _NalBexoGetPhyAddress(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalBexoGetPhyId(NAL_ADAPTER_HANDLE Handle, u32* PhyId);
u32 _NalBexoGetMediaType(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalBexoGetLinkCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities);
BOOLEAN _NalBexoHasLinkStatusChanged(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalBexoGetLinkSettings(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings);
NAL_STATUS _NalBexoGetLinkState(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State);
NAL_STATUS _NalBexoResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings,
                             NAL_LINK_STATE* State);
NAL_STATUS _NalBexoSetLoopbackMode(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings);
NAL_STATUS _NalBexoSetLed(NAL_ADAPTER_HANDLE Handle, BOOLEAN On);
NAL_STATUS _NalBexoGetConfigurationByteMap(NAL_ADAPTER_HANDLE Handle, u8* Map, u32* Size);
NAL_STATUS _NalBexoSetConfigurationByteMap(NAL_ADAPTER_HANDLE Handle, u8* Map, u32* Size);
NAL_STATUS _NalBexoGetFlowControlPauseTime(NAL_ADAPTER_HANDLE Handle, u32* Value);
NAL_STATUS _NalBexoSetFlowControlPauseTime(NAL_ADAPTER_HANDLE Handle, u32 Value);
void _NalBexoSetupDefaultConfigByteMap(NAL_ADAPTER_HANDLE Handle);
void _NalBexoPrintConfigByteMap(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalBexoFillConfigureCb(NAL_ADAPTER_HANDLE Handle, u8* Cb, const void* Data, u32 Size);
NAL_STATUS _NalBexoFillIaSetupCb(NAL_ADAPTER_HANDLE Handle, u8* Cb, const void* Data, u32 Size);
NAL_STATUS _NalBexoSetupLink(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalBexoSetForcedSpeedDuplex(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings);
NAL_STATUS _NalBexoWaitForAutoNegotiation(NAL_ADAPTER_HANDLE Handle);
void _NalBexoSetupMdiMode(NAL_ADAPTER_HANDLE Handle);

// ---- Transmit, receive and statistics (bexo_txrx.cpp) ----

void _NalBexoInstallTxRxOperations(NAL_ADAPTER_INTERFACE& Ops);
NAL_STATUS _NalBexoAllocateTransmitResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32 BufferSize);
NAL_STATUS _NalBexoAllocateReceiveResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32 BufferSize);
NAL_STATUS _NalBexoFreeTransmitResources(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalBexoFreeReceiveResources(NAL_ADAPTER_HANDLE Handle);
void _NalBexoSetupTransmitStructures(NAL_ADAPTER_HANDLE Handle);
void _NalBexoSetupReceiveStructures(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalBexoGetTransmitResourceCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                   u32* Count);
NAL_STATUS _NalBexoSetTransmitUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalBexoSetReceiveUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalBexoFillTransmitCb(NAL_ADAPTER_HANDLE Handle, u8* Cb, const void* Data, u32 Size);
NAL_STATUS _NalBexoFillEndOfListCb(NAL_ADAPTER_HANDLE Handle, u8* Cb, const void* Data, u32 Size);
NAL_STATUS _NalBexoSetupStatisticsMemory(NAL_ADAPTER_HANDLE Handle);
void _NalBexoFreeStatisticsMemory(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalBexoClearAdapterStatistics(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalBexoUpdatePacketCounters(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmitted,
                                        BOOLEAN Received);
// Dump and reset, the counters added to the accumulators (the dump's 84
// bytes into Buffer when given); 0xC86A2003 when the adapter is not started,
// 0xC86A2014 without a dump area.
NAL_STATUS _NalBexoRefreshStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer);

// The data path (bexo_txrx_data.cpp).
void _NalBexoInstallDataOperations(NAL_ADAPTER_INTERFACE& Ops);
NAL_STATUS _NalBexoTransmitDataOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data, u32 Size,
                                       u32* Options);
// Transmit, then poll the CB's complete bit Polls times 1 us apart.
NAL_STATUS _NalBexoTransmitData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data, u32 Size,
                                u32 Polls, u32* Options);
NAL_STATUS _NalBexoReceiveDataOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32* Size,
                                      u32* EndOfPacket);
NAL_STATUS _NalBexoGetReceiveResourceCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Count);
void _NalBexoCheckReceiveUnit(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalBexoLoadPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets, u32 TotalSize,
                               u32 PacketSize, u32* Count);
NAL_STATUS _NalBexoTransmitPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets,
                                   u32 TotalSize, u32 PacketSize, u32* Count);
NAL_STATUS _NalBexoGetTransmitRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count);
NAL_STATUS _NalBexoGetReceiveRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count);
NAL_STATUS _NalBexoGetTransmitQueueStructure(NAL_ADAPTER_HANDLE Handle, u8* Buffer);
NAL_STATUS _NalBexoGetReceiveQueueStructure(NAL_ADAPTER_HANDLE Handle, u8* Buffer);
void _NalBexoDumpTransmitRing(NAL_ADAPTER_HANDLE Handle);
void _NalBexoDumpReceiveRing(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalBexoGetAdapterStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 BufferSize);
// The two receive error counters (accumulators 10 and 11) after a refresh.
u32 _NalBexoGetHwStatFailures(NAL_ADAPTER_HANDLE Handle);

// ---- EEPROM and flash (bexo_eeprom.cpp, bexo_flash.cpp) ----

// The EEPROM, MAC-address and flash slots (the core's mapped-window flash
// routines among them).
void _NalBexoInstallEepromOperations(NAL_ADAPTER_INTERFACE& Ops);
// Sizes the EEPROM: its words (64 or 256).
u16 _NalBexoGetEepromSize(NAL_ADAPTER_HANDLE Handle);
