// The Fenra adapter module (module 5): NAL MAC types, init flags, the
// per-adapter record (the hardware code's fenra_hw first), the device
// groups, the module's entry points and the routines its files share. The
// hardware code (`fenra_*`) sits beneath it.
#pragma once

#include <cstddef>
#include <type_traits>

#include "fenra_external_phy.h"
#include "fenra_hmc.h"
#include "fenra_hw.h"
#include "fenra_i_link.h"
#include "fenra_switch.h"
#include "naladapter.h"
#include "naldevice.h"
#include "naldevids.h"
#include "nalprivate.h"
#include "naltypes.h"

// ---- NAL MAC types of the family ----

inline constexpr NAL_MAC_TYPE NAL_FENRA_MAC_NONE = 0;
inline constexpr NAL_MAC_TYPE NAL_FENRAA = 0x50001;
inline constexpr NAL_MAC_TYPE NAL_FENRAB = 0x50003;
inline constexpr NAL_MAC_TYPE NAL_FENRA_VF = 0x50064;

inline constexpr u32 NAL_FENRA_MODULE_NUMBER = 5;

// ---- Init flags as this module reads them ----

inline constexpr u32 NAL_FENRA_INIT_CSR_PCI_IO = 0x00000002;  // CSR through configuration space
inline constexpr u32 NAL_FENRA_INIT_NO_OPEN = 0x00000004;     // answer 1, touch nothing
inline constexpr u32 NAL_FENRA_INIT_API_OVERRIDE = 0x00000020;
inline constexpr u32 NAL_FENRA_INIT_FORCE_BASE_DRIVER = 0x00002000;
inline constexpr u32 NAL_FENRA_INIT_BASE_DRIVER_IF_PRESENT = 0x00004000;
inline constexpr u32 NAL_FENRA_INIT_LOOPBACK_SETUP = 0x01000000;
inline constexpr u32 NAL_FENRA_INIT_PCI_ENABLE = 0x08000000;
inline constexpr u32 NAL_FENRA_INIT_NO_TOOLS_AQ = 0x10000000;
inline constexpr u32 NAL_FENRA_INIT_NVM_ACCESS = 0x20000000;
inline constexpr u32 NAL_FENRA_INIT_FLASH = 0x40000000;
inline constexpr u32 NAL_FENRA_INIT_TXRX = 0x80000000;
inline constexpr u32 NAL_FENRA_INIT_NVM_OR_FLASH = NAL_FENRA_INIT_NVM_ACCESS | NAL_FENRA_INIT_FLASH;
inline constexpr u32 NAL_FENRA_INIT_AQ_USERS = 0xF0000000;

// ---- Windows and sizes ----

inline constexpr u32 NAL_FENRA_REGISTER_WINDOW = FENRA_REGISTER_WINDOW;  // 4 MB
// What the open maps of BAR 0: the register window and, above it, the
// protocol engine's CQE- and WQE-allocate doorbells (base + 0x4C4200 and
// + 0x4E3000). The register paths still refuse offsets from 4 MB up.
inline constexpr u32 NAL_FENRA_REGISTER_MAPPING = 0x800000;
inline constexpr u32 NAL_FENRA_MSIX_SIZE = 32768;
inline constexpr u16 NAL_FENRA_AQ_ENTRIES = 32;
inline constexpr u16 NAL_FENRA_AQ_BUFFER_SIZE = 4096;

// The configuration-space CSR window: address and data dwords, the enable
// bit ORed into the offset.
inline constexpr u32 NAL_FENRA_CSR_ADDRESS_DWORD = 0x26;
inline constexpr u32 NAL_FENRA_CSR_DATA_DWORD = 0x27;
inline constexpr u32 NAL_FENRA_CSR_ENABLE = 0x80000000;

// ---- Registers the module reads or writes itself ----

inline constexpr u32 NAL_FENRA_DEBUG_FIRMWARE_REGISTER = 0x78E8C;  // bit 0 debug firmware
inline constexpr u32 NAL_FENRA_CSR_PROBE_REGISTER = 0x1C0AB4;
inline constexpr u32 NAL_FENRA_QUEUE_ALLOCATION_REGISTER = 0x1C0400;
inline constexpr u32 NAL_FENRA_VECTOR_REGISTER = 0xBE494;
inline constexpr u32 NAL_FENRA_MISC_CONTROL_REGISTER = 0xBE480;  // bit 13 cleared at set-up
inline constexpr u32 NAL_FENRA_RESET_TRIGGER_REGISTER = 0xB8190;
inline constexpr u32 NAL_FENRA_RESET_STATUS_REGISTER = 0xB8188;
inline constexpr u32 NAL_FENRA_FIRMWARE_READY_REGISTER = 0xB6008;
inline constexpr u32 NAL_FENRA_SIDEBAND_COMMAND_REGISTER = 0xBE708;
inline constexpr u32 NAL_FENRA_SIDEBAND_DATA_REGISTER = 0xBE70C;

// ---- RDMA protocol-engine records the open allocates ----

// The RDMA device record and its hardware part (fenriw.h); the open
// allocates both zeroed, the protocol-engine bring-up fills them.
struct fenriw_sc_dev;
struct fenriw_hw;

// The per-queue records of the transmit and receive paths (brought by the
// queue code).
struct _FENRA_TX_QUEUE;
struct _FENRA_RX_QUEUE;

// Port and VSI counters (the statistics code gives them their layout).
inline constexpr u32 NAL_FENRA_STATISTICS_COUNT = 128;
typedef struct _NAL_FENRA_STATISTICS {
  u64 Counters[NAL_FENRA_STATISTICS_COUNT];
} NAL_FENRA_STATISTICS;

// ---- The module's per-adapter record ----

// One zeroed allocation per adapter (the adapter's PrivateData); the
// hardware record comes first, so PrivateData is also the `fenra_hw*`.
typedef struct _NAL_FENRA_ADAPTER_INTERFACE {
  struct fenra_hw Hw;
  struct fenriw_sc_dev* RdmaScDevice;
  u32 TxQueueCount;
  u32 RxQueueCount;
  u32 CurrentTxQueue;
  u32 CurrentRxQueue;
  u32 FirstQueue;  // bits 0-10 of 0x1C0400
  NAL_FENRA_STATISTICS Statistics;
  NAL_FENRA_STATISTICS StatisticsBaseline;
  struct _FENRA_TX_QUEUE* TxQueues;  // TxQueueCount records; NULL: none
  struct _FENRA_RX_QUEUE* RxQueues;
  // Bit 0 of 0x78E8C at open, 0 with register access off. The debug-
  // firmware flag and the hardware code's direct-access byte are one flag:
  // this reads Hw.direct_register_access.
  u8 TnhFlashSizeFlag;
  u8 AqRunning;  // set by the admin-queue bring-up, cleared by its shutdown
  u8 AqOnce;     // set with AqRunning, never cleared
  u8 SwitchLoopback;
  u8 Port40G;
  s32 ToolsAqOwners;
  void* SwitchConfiguration;
  struct fenra_filter_control_settings FilterControl;
  struct fenra_vsi_context MainVsi;
  u16 VebSeid;
  u16 VebPfSeid;
  u32 MacSeid;
  u32 PfSeid;
  u32 MainVsiSeid;
  u32 InterruptVectorIndex;
  u8 VebPresent;
  u8 VlanFiltering;
  u32 UpdateResultState;  // 0 nothing, 1 power cycle, 2 reboot
  u8 I2cPort;
  u8 TransitionFlag;
  u8 Opening;  // 1 while the open runs (a reset then leaves the adapter stopped)
  NAL_FENRA_EXTERNAL_PHY ExternalPhy;  // the outside PHY (fenra_external_phy.h)
  NAL_FENRA_LINK_FIELDS Link;  // the link, loopback and PHY-register areas' fields
} NAL_FENRA_ADAPTER_INTERFACE;
static_assert(offsetof(NAL_FENRA_ADAPTER_INTERFACE, Hw) == 0);

inline NAL_FENRA_ADAPTER_INTERFACE* _NalFenraGetAdapterInterface(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  return adapter != nullptr ? static_cast<NAL_FENRA_ADAPTER_INTERFACE*>(adapter->PrivateData)
                            : nullptr;
}
inline struct fenra_hw* _NalFenraGetHw(NAL_ADAPTER_HANDLE Handle) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  return record != nullptr ? &record->Hw : nullptr;
}
// The debug-firmware flag (the direct-access byte of fenra_hw).
inline u8 _NalFenraIsDebugFirmware(NAL_ADAPTER_HANDLE Handle) {
  const struct fenra_hw* hw = _NalFenraGetHw(Handle);
  return hw != nullptr ? hw->direct_register_access : 0;
}

// ---- Device groups (IDs in naldevids.h, nalids::fenra) ----

template <size_t N>
inline bool _NalFenraDeviceIn(u16 DeviceId, const u16 (&Ids)[N]) {
  for (const u16 id : Ids) {
    if (id == DeviceId) return true;
  }
  return false;
}
inline bool _NalFenraIsPhyFlashOwnershipDevice(u16 Id) {
  return _NalFenraDeviceIn(Id, nalids::fenra::kPhyFlashOwnership);
}
inline bool _NalFenraIsLedOverMdioDevice(u16 Id) {
  return _NalFenraDeviceIn(Id, nalids::fenra::kLedOverMdio);
}
inline bool _NalFenraIsAquantiaPhyDevice(u16 Id) {
  return _NalFenraDeviceIn(Id, nalids::fenra::kAquantiaPhy);
}
inline bool _NalFenraIsMarrowdalePhyDevice(u16 Id) {
  return _NalFenraDeviceIn(Id, nalids::fenra::kMarrowdalePhy);
}
inline bool _NalFenraIsCortinaPhyDevice(u16 Id) {
  return Id == nalids::fenra::kCortinaPhy;
}
inline bool _NalFenraIsQeltPhyDevice(u16 Id) {
  return _NalFenraDeviceIn(Id, nalids::fenra::kQeltPhy);
}
inline bool _NalFenraIsBcmPhyDevice(u16 Id) {
  return _NalFenraDeviceIn(Id, nalids::fenra::kBcmPhy);
}
inline bool _NalFenraIsFlex10Device(u16 Id) {
  return _NalFenraDeviceIn(Id, nalids::fenra::kFlex10);
}
// The FenraB clause-22-PHY device and the FenraB Aquantia-PHY device.
inline bool _NalFenraIsFenraBClause22PhyDevice(u16 Id) {
  return Id == nalids::fenra::kClause22Phy;
}
inline bool _NalFenraIsFenraBAquantiaPhyDevice(u16 Id) {
  return Id == nalids::fenra::kFenraBAquantiaPhy;
}
BOOLEAN _NalFenraIsFenraBVfDevice(u16 DeviceId);

// ---- Module entry points (fenra_i.cpp) ----

BOOLEAN _NalFenraIsAdapterSupported(PCI_DEVICE* PciDevice);
NAL_MAC_TYPE _NalFenraGetMacTypeFromPci(PCI_DEVICE* PciDevice);
BOOLEAN _NalFenraIsMacSupported(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalFenraInitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                      NAL_ADAPTER_HANDLE* Handle, u32 InitFlags);
NAL_STATUS _NalFenraReleaseAdapter(NAL_ADAPTER_HANDLE Handle);
void _NalFenraGetMemoryAddress(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* Device,
                               uintptr_t* VirtualAddress, u64* PhysicalAddress);
void _NalFenraMapMsixBar(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* Device);
u32 _NalFenraGetMsixRegisterSpaceSize(NAL_ADAPTER_HANDLE Handle);
// No register access: forced base-driver mode, or a base driver present
// with the flag that then leaves the registers alone.
bool _NalFenraIsRegisterAccessOff(const NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags);

// ---- The installer (fenra_i_ops.cpp) ----

void _NalFenraInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags);

// What every area's part of the installer sees: the adapter, its table,
// the InitFlags argument of this call, and the conditions of the table
// already settled.
typedef struct _NAL_FENRA_INSTALL_STATE {
  u32 ArgumentFlags;  // the InitFlags argument (bit 0x2 is read from it)
  u32 InitFlags;      // the adapter's InitFlags word
  bool OwnAdminQ;     // InitFlags not 0 and not driverless
  bool Driverless;    // NAL works through the OS base driver
  bool BaseDriverChannel;  // driverless with a base-driver handle of 0 or more
  bool BlankNvm;
  bool DebugFirmware;
  bool FlashMapped;
  NAL_MAC_TYPE MacType;
  u16 DeviceId;
} NAL_FENRA_INSTALL_STATE;

// The installer's parts: one per area, beside the area's code. Each writes
// the slots of its own routines under the conditions the operations table
// gives. The installer calls them in this order, after its own lifecycle
// and register rows and before its rows of the core's routines and of the
// routines still to come: AdminQ, Switch, Misc, Phy, Link, LinkMode,
// Loopback, I2c, ExternalPhy; a part called later overwrites the slots an
// earlier one wrote (the Qelt line loopback over the plain one, ...).
// A part not yet written is a weak reference the installer skips; its
// area's author makes it strong when it lands.
#define NAL_FENRA_INSTALLER(Name) \
  void Name(NAL_ADAPTER_STRUCTURE* Adapter, NAL_ADAPTER_INTERFACE& Ops, \
            const NAL_FENRA_INSTALL_STATE& State)

NAL_FENRA_INSTALLER(_NalFenraInstallRegisterOperations);
NAL_FENRA_INSTALLER(_NalFenraInstallStartOperations);
NAL_FENRA_INSTALLER(_NalFenraInstallSidebandOperations);
NAL_FENRA_INSTALLER(_NalFenraInstallAdminQOperations) __attribute__((weak));
NAL_FENRA_INSTALLER(_NalFenraInstallSwitchOperations) __attribute__((weak));
NAL_FENRA_INSTALLER(_NalFenraInstallMiscOperations) __attribute__((weak));
NAL_FENRA_INSTALLER(_NalFenraInstallPhyOperations);
NAL_FENRA_INSTALLER(_NalFenraInstallLinkOperations);
NAL_FENRA_INSTALLER(_NalFenraInstallLinkModeOperations);
NAL_FENRA_INSTALLER(_NalFenraInstallLoopbackOperations);
NAL_FENRA_INSTALLER(_NalFenraInstallI2cOperations);
NAL_FENRA_INSTALLER(_NalFenraInstallExternalPhyOperations);

// ---- Register access (fenra_i_regs.cpp) ----

uintptr_t _NalFenraGetRegisterBaseAddress(NAL_ADAPTER_HANDLE Handle, u64* PhysicalAddress);
NAL_STATUS _NalFenraReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalFenraWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
NAL_STATUS _NalFenraReadMacRegister32NoAccess(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalFenraWriteMacRegister32NoAccess(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
// The configuration-space window, with the register window's bound.
NAL_STATUS _NalFenraReadMacRegister32ViaPciIo(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalFenraWriteMacRegister32ViaPciIo(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
BOOLEAN _NalFenraIsPciIoCsrAccessAllowed(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraReadMacRegister32Safe(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
u8 _NalFenraGetPfNumber(NAL_ADAPTER_HANDLE Handle);
// NalGetFlashProgrammingMode is not 0 (the NVM is blank: no firmware runs).
bool _NalFenraIsFlashProgrammingMode(NAL_ADAPTER_HANDLE Handle);

// ---- Start, stop and reset (fenra_i_start.cpp) ----

NAL_STATUS _NalFenraStartAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraStopAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraResetAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraResetAdapterEx(NAL_ADAPTER_HANDLE Handle, u32 ResetType);
NAL_STATUS _NalFenraResetByType(NAL_ADAPTER_HANDLE Handle, u32 ResetType);
inline constexpr u32 NAL_FENRA_RESET_EMP = 4;
inline constexpr u32 NAL_FENRA_RESET_GLOBAL = 5;
inline constexpr u32 NAL_FENRA_RESET_CORE = 6;
inline constexpr u32 NAL_FENRA_RESET_PF = 7;
inline constexpr u32 NAL_FENRA_RESET_VF = 8;

// ---- Bring-up steps of the open (fenra_i_bringup.cpp) ----

NAL_STATUS _NalFenraInitializeAdminQAndCapabilities(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalFenraInitializeTxRxStructures(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalFenraCloseAltRamConfiguration(NAL_ADAPTER_HANDLE Handle);

// ---- Side-band Quell access (fenra_i_sideband.cpp) ----

NAL_STATUS _NalFenraReadSbQuellRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Target,
                                        u32* Value);
NAL_STATUS _NalFenraWriteSbQuellRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Target,
                                         u32 Value);
NAL_STATUS _NalFenraWaitForSbQuell(NAL_ADAPTER_HANDLE Handle, u32* LastCommand);

// ---- Routines of the other areas the open, start and reset call ----
//
// Their areas are being written beside this one: until each lands they are
// weak references, and a call of an absent one is skipped (or answers as
// the caller documents). The area's author makes its declaration strong.

// Admin queue (fenra_i_aq.cpp, fenra_i_toolsaq.cpp, fenra_i_basedriver.cpp).
NAL_STATUS _NalFenraDiscoverCapabilities(NAL_ADAPTER_HANDLE Handle, u8 Device)
    __attribute__((weak));
NAL_STATUS _NalFenraCheckFwApiSupport(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_STATUS _NalFenraInitializeBaseDriverMode(NAL_ADAPTER_STRUCTURE* Adapter)
    __attribute__((weak));
// Switch configuration (fenra_i_switch.cpp).
NAL_STATUS _NalFenraGetSwitchConfiguration(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
// Firmware state (fenra_i_misc.cpp).
BOOLEAN _NalFenraIsFirmwareInRecoveryMode(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
// PHY defaults and loopback: fenra_i_link.h.
// Outside PHY: _NalFenraFillExternalPhyInfo (fenra_external_phy.h).

// ---- Routines later issues bring (weak references until they land) ----

// NVM: the blank-NVM state (also NalGetFlashProgrammingMode's routine).
u32 _NalFenraIsBlankNvmMode(NAL_ADAPTER_HANDLE Handle);
// Flash mapping and identification (fenra_flash.cpp).
void _NalFenraStoreFlashAddress(NAL_ADAPTER_STRUCTURE* Adapter);
void _NalFenraSetSerialFlashRegisters(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalFenraMapAndIdFlash(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalFenraAqDiscoverFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Bytes);
// Transmit and receive: resources, rings, frame size, link defaults (each
// with the type of its operation's slot).
#define NAL_FENRA_SLOT_ROUTINE(Slot, Name) \
  std::remove_pointer_t<decltype(NAL_ADAPTER_INTERFACE::Slot)> Name __attribute__((weak))
// A slot routine that has landed (the transmit and receive code, fenra_txrx.h).
#define NAL_FENRA_SLOT_STRONG(Slot, Name) \
  std::remove_pointer_t<decltype(NAL_ADAPTER_INTERFACE::Slot)> Name
NAL_FENRA_SLOT_STRONG(AllocateTransmitResources, _NalFenraAllocateTransmitResources);
NAL_FENRA_SLOT_STRONG(AllocateReceiveResources, _NalFenraAllocateReceiveResources);
NAL_FENRA_SLOT_STRONG(FreeTransmitResources, _NalFenraFreeTransmitResources);
NAL_FENRA_SLOT_STRONG(FreeReceiveResources, _NalFenraFreeReceiveResources);
NAL_FENRA_SLOT_STRONG(GetMaximumPacketSize, _NalFenraGetMaximumPacketSize);
NAL_STATUS _NalFenraConfigureQueues(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraRemoveMacSaDaFilter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraSetDefaultLinkSettings(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings);
u32 _NalFenraTxQueueRecordSize();
u32 _NalFenraRxQueueRecordSize();
// The LAN host memory cache: fenra_hmc.h.

// The operations table's rows of routines later work brings (NVM, flash,
// outside-PHY flash and firmware, transmit and receive, time sync, image
// validation), each with the type of its slot: an absent one leaves its
// slot empty.
NAL_FENRA_SLOT_STRONG(ValidateImageForUpdate, _NalFenraValidateImageForUpdate);
NAL_FENRA_SLOT_STRONG(RunOemPostUpdate, _NalFenraRunOemPostUpdate);
NAL_FENRA_SLOT_STRONG(WritePhyFlash8, _NalFenraWritePhyFlash8);
NAL_FENRA_SLOT_STRONG(ReadPhyFlash8, _NalFenraReadPhyFlash8);
NAL_FENRA_SLOT_STRONG(WritePhyFlashImage, _NalFenraWritePhyFlashImage);
NAL_FENRA_SLOT_STRONG(ReadPhyFlashImage, _NalFenraReadPhyFlashImage);
NAL_FENRA_SLOT_STRONG(ErasePhyFlash, _NalFenraErasePhyFlash);
NAL_FENRA_SLOT_STRONG(DetectPhyFlash, _NalFenraDetectPhyFlash);
NAL_FENRA_SLOT_STRONG(AcquirePhyFlashOwnership, _NalFenraAqantiaAcquirePhyFlashOwnership);
NAL_FENRA_SLOT_STRONG(ReleasePhyFlashOwnership, _NalFenraAqantiaReleasePhyFlashOwnership);
NAL_FENRA_SLOT_STRONG(ResetPhy, _NalFenraAquantiaResetPhy);
NAL_FENRA_SLOT_STRONG(GetPhyFirmwareVersionEx, _NalFenraMarrowdaleGetPhyFirmwareVersionEx);
NAL_FENRA_SLOT_STRONG(GetPhyFirmwareVersionString, _NalFenraMarrowdaleGetPhyFirmwareVersionString);
NAL_FENRA_SLOT_STRONG(ReadPhyEepromImage, _NalFenraCortinaReadPhyEepromImage);
NAL_FENRA_SLOT_STRONG(WritePhyEepromImage, _NalFenraCortinaWritePhyEepromImage);
NAL_FENRA_SLOT_STRONG(DetectPhyEeprom, _NalFenraCortinaDetectI2CPhyEeprom);
NAL_FENRA_SLOT_STRONG(ResetPhy, _NalFenraCortinaResetPhy);
NAL_FENRA_SLOT_STRONG(GetShadowRamSize, _NalFenraGetShadowRamSize);
NAL_FENRA_SLOT_STRONG(GetNvmVersionString, _NalFenraGetNvmVersionString);
NAL_FENRA_SLOT_STRONG(GetNvmVersionStringFromImage, _NalFenraGetNvmVersionStringFromBuffer);
NAL_FENRA_SLOT_STRONG(ReadMacAddressFromEeprom, _NalFenraReadMacAddressFromEeprom);
NAL_FENRA_SLOT_STRONG(WriteMacAddressToEeprom, _NalFenraWriteMacAddressToEeprom);
NAL_FENRA_SLOT_STRONG(ReadMacAddressByIndex, _NalFenraReadMacAddressByIndex);
NAL_FENRA_SLOT_STRONG(WriteShadowRamImage, _NalFenraWriteShadowRamImage);
NAL_FENRA_SLOT_STRONG(WriteShadowRamImageToBuffer, _NalFenraWriteShadowRamImageToBuffer);
NAL_FENRA_SLOT_STRONG(WriteShadowRamImageKeepConfig, _NalFenraWriteShadowRamImageKeepConfig);
NAL_FENRA_SLOT_STRONG(WriteSharedShadowRamImage, _NalFenraWriteSharedShadowRamImage);
NAL_FENRA_SLOT_STRONG(ReadETrackId, _NalFenraReadETrackId);
NAL_FENRA_SLOT_STRONG(WriteETrackId, _NalFenraWriteETrackId);
NAL_FENRA_SLOT_STRONG(WriteShadowRam16, _NalFenraWriteShadowRam16);
NAL_FENRA_SLOT_STRONG(ReadShadowRam16, _NalFenraReadShadowRam16);
NAL_FENRA_SLOT_STRONG(ReadShadowRamBuffer16, _NalFenraReadShadowRamBuffer16);
NAL_FENRA_SLOT_STRONG(VerifyShadowRamSwChecksum, _NalFenraVerifyShadowRamSwChecksum);
NAL_FENRA_SLOT_STRONG(CalculateShadowRamSwChecksum, _NalFenraCalculateShadowRamSwChecksum);
NAL_FENRA_SLOT_STRONG(WriteShadowRamBuffer16, _NalFenraSrRegWriteShadowRamBuffer16);
NAL_FENRA_SLOT_STRONG(WriteShadowRamBuffer16, _NalFenraWriteShadowRamBuffer16);
NAL_FENRA_SLOT_STRONG(WriteMacAddressByIndex, _NalFenraBlankFlashWriteMacAddressByIndex);
NAL_FENRA_SLOT_STRONG(UpdateShadowRamSwChecksum, _NalFenraBlankFlashUpdateChecksum);
NAL_FENRA_SLOT_STRONG(WriteMacAddressByIndex, _NalFenraWriteMacAddressByIndex);
NAL_FENRA_SLOT_STRONG(UpdateShadowRamSwChecksum, _NalFenraUpdateShadowRamSwChecksum);
NAL_FENRA_SLOT_STRONG(WriteShadowRam16, _NalFenraBaseDriverWriteEeprom16);
NAL_FENRA_SLOT_STRONG(ReadShadowRam16, _NalFenraBaseDriverReadEeprom16);
NAL_FENRA_SLOT_STRONG(ReadShadowRamBuffer16, _NalFenraBaseDriverReadEepromBuffer16);
NAL_FENRA_SLOT_STRONG(UpdateShadowRamSwChecksum, _NalFenraBaseDriverUpdateEepromChecksum);
NAL_FENRA_SLOT_STRONG(WriteSharedShadowRamImage, _NalFenraBaseDriverWriteSharedEepromImage);
NAL_FENRA_SLOT_STRONG(VerifyShadowRamSwChecksum, _NalFenraBaseDriverVerifyShadowRamSwChecksum);
NAL_FENRA_SLOT_STRONG(WriteShadowRamBuffer16, _NalFenraBaseDriverWriteShadowRamBuffer16);
NAL_FENRA_SLOT_STRONG(VerifyNvm, _NalFenraVerifyNvm);
NAL_FENRA_SLOT_STRONG(ReadFlash32, _NalFenraMemMappedReadFlash32);
NAL_FENRA_SLOT_STRONG(ReadFlash32, _NalFenraSerialReadFlash32);
NAL_FENRA_SLOT_STRONG(ReadFlash32, _NalFenraAqReadFlash32);
NAL_FENRA_SLOT_STRONG(ReadFlash16, _NalFenraMemMappedReadFlash16);
NAL_FENRA_SLOT_STRONG(ReadFlash16, _NalFenraSerialReadFlash16);
NAL_FENRA_SLOT_STRONG(ReadFlash16, _NalFenraAqReadFlash16);
NAL_FENRA_SLOT_STRONG(ReadFlash8, _NalFenraMemMappedReadFlash8);
NAL_FENRA_SLOT_STRONG(ReadFlash8, _NalFenraSerialReadFlash8);
NAL_FENRA_SLOT_STRONG(ReadFlash8, _NalFenraAqReadFlash8);
NAL_FENRA_SLOT_STRONG(ReadFlashImage, _NalFenraReadFlashImage);
NAL_FENRA_SLOT_STRONG(GetFlashSize, _NalFenraGetFlashSize);
NAL_FENRA_SLOT_STRONG(GetFlashId, _NalFenraGetFlashId);
NAL_FENRA_SLOT_STRONG(GetFlashInfo, _NalFenraGetFlashInfo);
NAL_FENRA_SLOT_STRONG(AcquireFlashOwnership, _NalFenraAcquireFlashOwnership);
NAL_FENRA_SLOT_STRONG(ReleaseFlashOwnership, _NalFenraReleaseFlashOwnership);
NAL_FENRA_SLOT_STRONG(IsNvmConfigSupported, _NalFenraIsNvmConfigAccessSupported);
NAL_FENRA_SLOT_STRONG(IsOptInSupported, _NalFenraIsOptInSupported);
NAL_FENRA_SLOT_STRONG(UpdateMinimalSecurityRevision, _NalFenraUpdateMinimalSecurityRevision);
NAL_FENRA_SLOT_STRONG(GetFlashSize, _NalTnhGetFlashSize);
NAL_FENRA_SLOT_STRONG(EraseFlashImage, _NalTnhEraseFlashImage);
NAL_FENRA_SLOT_STRONG(WriteFlashImage, _NalTnhWriteFlashImage);
NAL_FENRA_SLOT_STRONG(WriteFlashImageEx, _NalTnhWriteFlashImageEx);
NAL_FENRA_SLOT_STRONG(EraseFlashImage, _NalFenraEraseFlashImage);
NAL_FENRA_SLOT_STRONG(EraseFlashRegion, _NalFenraEraseFlashRegion);
NAL_FENRA_SLOT_STRONG(WriteFlashImage, _NalFenraWriteFlashImage);
NAL_FENRA_SLOT_STRONG(WriteFlashImageEx, _NalFenraWriteFlashImageEx);
NAL_FENRA_SLOT_STRONG(WriteFlashRegion, _NalFenraWriteFlashRegion);
NAL_FENRA_SLOT_STRONG(WriteFlashRegionEx, _NalFenraWriteFlashRegionEx);
NAL_FENRA_SLOT_STRONG(WriteFlash32, _NalFenraMemMappedWriteFlash32);
NAL_FENRA_SLOT_STRONG(WriteFlash32, _NalFenraEmpWriteFlash32);
NAL_FENRA_SLOT_STRONG(WriteFlash16, _NalFenraMemMappedWriteFlash16);
NAL_FENRA_SLOT_STRONG(WriteFlash16, _NalFenraEmpWriteFlash16);
NAL_FENRA_SLOT_STRONG(WriteFlash8, _NalFenraMemMappedWriteFlash8);
NAL_FENRA_SLOT_STRONG(WriteFlash8, _NalFenraEmpWriteFlash8);
NAL_FENRA_SLOT_STRONG(IsFlashModuleSupported, _NalFenraIsFlashModuleSupported);
NAL_FENRA_SLOT_STRONG(IsFlashModuleSigned, _NalFenraIsFlashModuleSigned);
NAL_FENRA_SLOT_STRONG(GetFlashModuleSize, _NalFenraGetFlashModuleSize);
NAL_FENRA_SLOT_STRONG(GetFlashModuleSizeFromBuffer, _NalFenraGetFlashModuleSizeFromBuffer);
NAL_FENRA_SLOT_STRONG(GetFlashModulePointerOffset, _NalFenraGetFlashModulePointerOffset);
NAL_FENRA_SLOT_STRONG(GetFlashModuleOffset, _NalFenraGetFlashModuleOffset);
NAL_FENRA_SLOT_STRONG(GetModuleFromComboImage, _NalFenraGetModuleFromComboImage);
NAL_FENRA_SLOT_STRONG(WriteSharedFlashImageEx, _NalFenraWriteSharedFlashImageEx);
NAL_FENRA_SLOT_STRONG(ReadFlashModule, _NalFenraReadFlashModule);
NAL_FENRA_SLOT_STRONG(UpdateFlashModule, _NalFenraUpdateFlashModule);
NAL_FENRA_SLOT_STRONG(ReadFlash32, _NalFenraBaseDriverReadFlash32);
NAL_FENRA_SLOT_STRONG(ReadFlash16, _NalFenraBaseDriverReadFlash16);
NAL_FENRA_SLOT_STRONG(ReadFlash8, _NalFenraBaseDriverReadFlash8);
NAL_FENRA_SLOT_STRONG(ReadFlashImage, _NalFenraBaseDriverReadFlashImage);
NAL_FENRA_SLOT_STRONG(ReadFlashModule, _NalFenraBaseDriverReadFlashModule);
NAL_FENRA_SLOT_STRONG(AcquireFlashOwnership, _NalFenraBaseDriverAcquireFlashOwnership);
NAL_FENRA_SLOT_STRONG(ReleaseFlashOwnership, _NalFenraBaseDriverReleaseFlashOwnership);
NAL_FENRA_SLOT_STRONG(UpdateFlashModule, _NalFenraBaseDriverUpdateFlashModule);
NAL_FENRA_SLOT_STRONG(GetFlashSize, _NalTnhBaseDriverGetFlashSize);
NAL_FENRA_SLOT_STRONG(GetFlashSize, _NalFenraBaseDriverGetFlashSize);
NAL_FENRA_SLOT_STRONG(SetPromiscuousMode, _NalFenraSetPromiscueousMode);
NAL_FENRA_SLOT_STRONG(ReadAdapterMacAddress, _NalFenraReadAdapterMacAddress);
NAL_FENRA_SLOT_STRONG(SetAdapterMacAddress, _NalFenraSetAdapterMacAddress);
NAL_FENRA_SLOT_STRONG(SetStoreBadPacket, _NalFenraSetStoreBadPacket);
NAL_FENRA_SLOT_STRONG(AllocateTransmitResources, _NalFenraAllocateTransmitResources);
NAL_FENRA_SLOT_STRONG(AllocateReceiveResources, _NalFenraAllocateReceiveResources);
NAL_FENRA_SLOT_STRONG(FreeTransmitResources, _NalFenraFreeTransmitResources);
NAL_FENRA_SLOT_STRONG(FreeReceiveResources, _NalFenraFreeReceiveResources);
NAL_FENRA_SLOT_STRONG(FreeReceiveResourcesPerQueue, _NalFenraFreeReceiveResourcesPerQueue);
NAL_FENRA_SLOT_STRONG(AllocateReceiveResourcesPerQueue, _NalFenraAllocateReceiveResourcesFromQueue);
NAL_FENRA_SLOT_STRONG(GetTransmitDescriptorRingSize, _NalFenraGetTransmitDescriptorRingSize);
NAL_FENRA_SLOT_STRONG(GetReceiveDescriptorRingSize, _NalFenraGetReceiveDescriptorRingSize);
NAL_FENRA_SLOT_STRONG(GetReceiveResourceCountOnQueue, _NalFenraGetReceiveResourceCount);
NAL_FENRA_SLOT_STRONG(GetTransmitDescriptorCountOnQueue, _NalFenraGetTransmitDescriptorCountOnQueue);
NAL_FENRA_SLOT_STRONG(GetTxQueueCount, _NalFenraGetTxQueueCount);
NAL_FENRA_SLOT_STRONG(GetRxQueueCount, _NalFenraGetRxQueueCount);
NAL_FENRA_SLOT_STRONG(GetCurrentTxQueue, _NalFenraGetCurrentTxQueue);
NAL_FENRA_SLOT_STRONG(GetCurrentRxQueue, _NalFenraGetCurrentRxQueue);
NAL_FENRA_SLOT_STRONG(SetCurrentTxQueue, _NalFenraSetCurrentTxQueue);
NAL_FENRA_SLOT_STRONG(SetCurrentRxQueue, _NalFenraSetCurrentRxQueue);
NAL_FENRA_SLOT_STRONG(DisableRxQueue, _NalFenraDisableRxQueue);
NAL_FENRA_SLOT_STRONG(IsQueueEnabled, _NalFenraIsQueueEnabled);
NAL_FENRA_SLOT_STRONG(SetTransmitUnit, _NalFenraSetTransmitUnit);
NAL_FENRA_SLOT_STRONG(SetReceiveUnit, _NalFenraSetReceiveUnit);
NAL_FENRA_SLOT_STRONG(SetRxDescriptorType, _NalFenraSetRxDescriptorType);
NAL_FENRA_SLOT_STRONG(GetRxDescriptorType, _NalFenraGetRxDescriptorType);
NAL_FENRA_SLOT_STRONG(GetSupportedResourceCalculationMethods, _NalFenraGetSupportedResourceCalculationMethods);
NAL_FENRA_SLOT_STRONG(SetResourceCalculationMethod, _NalFenraSetResourceCalculationMethod);
NAL_FENRA_SLOT_STRONG(GetAdapterStatistics, _NalFenraGetAdapterStatistics);
NAL_FENRA_SLOT_STRONG(UpdatePacketCounters, _NalFenraUpdatePacketCounters);
NAL_FENRA_SLOT_STRONG(ClearAdapterStatistics, _NalFenraClearAdapterStatistics);
NAL_FENRA_SLOT_STRONG(GetHwStatFailures, _NalFenraGetHwStatFailures);
NAL_FENRA_SLOT_STRONG(SetTransmitContext, _NalFenraSetTransmitContext);
NAL_FENRA_SLOT_STRONG(LoadPackets, _NalFenraLoadPackets);
NAL_FENRA_SLOT_STRONG(TransmitPackets, _NalFenraTransmitPackets);
NAL_FENRA_SLOT_STRONG(TransmitDataOnQueue, _NalFenraTransmitData);
NAL_FENRA_SLOT_STRONG(TransmitDescriptorOnQueue, _NalFenraTransmitDescriptorOnQueue);
NAL_FENRA_SLOT_STRONG(TransmitDataOnQueueAndConfirm, _NalFenraTransmitDataAndConfirm);
NAL_FENRA_SLOT_STRONG(TransmitDataAndDescriptorOnQueue, _NalFenraTransmitDataAndDescriptorOnQueue);
NAL_FENRA_SLOT_STRONG(TransmitDataOnQueueAndConfirmEx, _NalFenraTransmitDataOnQueueAndConfirmEx);
NAL_FENRA_SLOT_STRONG(GetMaximumPacketSize, _NalFenraGetMaximumPacketSize);
NAL_FENRA_SLOT_STRONG(ReceiveDataOnQueue, _NalFenraReceiveData);
NAL_FENRA_SLOT_STRONG(ReceiveDataAndDescriptorOnQueue, _NalFenraReceiveDataAndDescriptorOnQueue);
NAL_FENRA_SLOT_STRONG(IsVlanIdEnabled, _NalFenraIsVlanIdEnabled);
NAL_FENRA_SLOT_STRONG(EnableVlanFiltering, _NalFenraEnableVlanFiltering);
NAL_FENRA_SLOT_STRONG(UploadFirmwareModule, _NalFenraQeltUploadFirmwareModule);
NAL_FENRA_SLOT_STRONG(GetPhyFirmwareVersionEx, _NalFenraQeltGetFirmwareVersionEx);
NAL_FENRA_SLOT_STRONG(GetPhyFirmwareVersionString, _NalFenraQeltGetFirmwareVersionString);
NAL_FENRA_SLOT_STRONG(DetectPhyEeprom, _NalFenraQeltDetectEeprom);
NAL_FENRA_SLOT_STRONG(ReadPhyEeprom8, _NalFenraQeltReadPhyEeprom8);
NAL_FENRA_SLOT_STRONG(WritePhyEeprom8, _NalFenraQeltWritePhyEeprom8);
NAL_FENRA_SLOT_STRONG(ReadPhyEepromImage, _NalFenraQeltReadPhyEepromImage);
NAL_FENRA_SLOT_STRONG(WritePhyEepromImage, _NalFenraQeltWritePhyEepromImage);
NAL_FENRA_SLOT_STRONG(ErasePhyEeprom, _NalFenraQeltErasePhyEeprom);
NAL_FENRA_SLOT_STRONG(AcquirePhyFlashOwnership, _NalFenraQeltPrepareEepromAccess);
NAL_FENRA_SLOT_STRONG(ReleasePhyFlashOwnership, _NalFenraQeltReleaseEepromAccess);
NAL_FENRA_SLOT_STRONG(ResetPhy, _NalFenraBcmResetPhy);
NAL_FENRA_SLOT_STRONG(UploadFirmwareModule, _NalFenraBcmUploadFirmwareModule);

// ---- Offload modes and time sync (fenra_i_timesync.cpp) ----

// A routine with the type of its operation's slot.
#define NAL_FENRA_ROUTINE(Slot, Name) \
  std::remove_pointer_t<decltype(NAL_ADAPTER_INTERFACE::Slot)> Name
NAL_FENRA_ROUTINE(SetOffloadMode, _NalFenraSetOffloadMode);
NAL_FENRA_ROUTINE(GetTimesyncClock, _NalFenraGetTimesyncClock);
NAL_FENRA_ROUTINE(GetTimesyncTxTimestamp, _NalFenraGetTimesyncTxTimestamp);
NAL_FENRA_ROUTINE(GetTimesyncRxTimestamp, _NalFenraGetTimesyncRxTimestamp);
NAL_FENRA_ROUTINE(CheckTimesyncTxTimestamp, _NalFenraCheckTimesyncTxTimestamp);
NAL_FENRA_ROUTINE(CheckTimesyncRxTimestamp, _NalFenraCheckTimesyncRxTimestamp);
NAL_FENRA_ROUTINE(SetTimesyncIncrement, _NalFenraSetTimesyncIncrement);
NAL_FENRA_ROUTINE(SetTimesyncTickPeriod, _NalFenraApplyTimesyncClockPeriod);
NAL_FENRA_ROUTINE(AdjustTimesyncClock, _NalFenraAdjustTimesyncClock);
// The time-sync enables on or off (off also reads latched stamps out),
// after loading the default configuration when LoadDefault is 1.
NAL_STATUS _NalFenraSetupTimesyncOffload(NAL_ADAPTER_HANDLE Handle, u8 LoadDefault, u8 Enable);
NAL_STATUS _NalFenraSetDefaultTimesyncConfiguration(NAL_ADAPTER_HANDLE Handle);

// The module-private table's routines (queues, the virtual-function
// personality, NVM extras).
std::remove_pointer_t<NAL_PRIV_QUEUE_FUNC> _NalFenraEnableQueue;
std::remove_pointer_t<NAL_PRIV_QUEUE_FUNC> _NalFenraDisableQueue;
// The virtual-function personality (fenra_vf.cpp).
std::remove_pointer_t<NAL_PRIV_VF_INIT_FUNC> _NalFenra_VfInitializeAdapter;
std::remove_pointer_t<NAL_PRIV_VF_FUNC> _NalFenraVfReleaseAdapter;
std::remove_pointer_t<NAL_PRIV_VF_U32_FUNC> _NalFenraVfInitializeAdminQ;
std::remove_pointer_t<NAL_PRIV_VF_FUNC> _NalFenraVfShutdownAdminQ;
std::remove_pointer_t<NAL_PRIV_VF_FUNC> _NalFenraVfNotImplemented;
std::remove_pointer_t<NAL_PRIV_VF_SEND_FUNC> _NalFenraSendMessageFromVfToPf;
std::remove_pointer_t<NAL_PRIV_PF_RECEIVE_FUNC> _NalFenraReceiveMessageFromVf;
std::remove_pointer_t<NAL_PRIV_VF_RECEIVE_FUNC> _NalFenraReceiveMessageFromPf;
std::remove_pointer_t<NAL_PRIV_VF_GET_QUEUE_FUNC> _NalFenraVfGetCurrentTxQueue;
std::remove_pointer_t<NAL_PRIV_VF_GET_QUEUE_FUNC> _NalFenraVfGetCurrentRxQueue;
std::remove_pointer_t<NAL_PRIV_VF_QUEUE_FUNC> _NalFenraVfEnableQueue;
std::remove_pointer_t<NAL_PRIV_VF_QUEUE_FUNC> _NalFenraVfDisableQueue;
std::remove_pointer_t<NAL_PRIV_VF_U32X2_FUNC> _NalFenraVfAllocateTransmitResources;
std::remove_pointer_t<NAL_PRIV_VF_U32X3_FUNC> _NalFenraVfAllocateTransmitResourcesPerQueue;
std::remove_pointer_t<NAL_PRIV_VF_U32X2_FUNC> _NalFenraVfAllocateReceiveResources;
std::remove_pointer_t<NAL_PRIV_VF_U32X3_FUNC> _NalFenraVfAllocateReceiveResourcesPerQueue;
std::remove_pointer_t<NAL_PRIV_VF_FUNC> _NalFenraVfFreeTransmitResources;
std::remove_pointer_t<NAL_PRIV_VF_U32_FUNC> _NalFenraVfFreeTransmitResourcesPerQueue;
std::remove_pointer_t<NAL_PRIV_VF_FUNC> _NalFenraVfFreeReceiveResources;
std::remove_pointer_t<NAL_PRIV_VF_U32_FUNC> _NalFenraVfFreeReceiveResourcesPerQueue;
std::remove_pointer_t<NAL_PRIV_VALUE_FUNC> _NalFenraGetNvmExtraValue;
std::remove_pointer_t<NAL_PRIV_PRESERVE_FUNC> _NalFenraPreserveFeatureConfiguration;
