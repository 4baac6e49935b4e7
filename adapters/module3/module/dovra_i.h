// The Dovra adapter module (module 3): MAC types, init flags, the module's
// private block and the routines its files share. The hardware code
// (`dovra_*` of dovra_hw.h) sits beneath it; the module only calls through
// the record's operation tables.
#pragma once

#include <cstddef>

#include "dovra_common.h"
#include "dovra_hw.h"
#include "naladapter.h"
#include "naldevice.h"
#include "naldevids.h"
#include "naltypes.h"

// ---- NAL MAC types of the family ----

inline constexpr NAL_MAC_TYPE NAL_DOVRA_MAC_NONE = 0;
inline constexpr NAL_MAC_TYPE NAL_DOVRAA = 0x30001;
inline constexpr NAL_MAC_TYPE NAL_DOVRAB = 0x30002;
inline constexpr NAL_MAC_TYPE NAL_DOVRAC = 0x30003;
inline constexpr NAL_MAC_TYPE NAL_DOVRAD = 0x30004;
inline constexpr NAL_MAC_TYPE NAL_DOVRAE = 0x30005;
inline constexpr NAL_MAC_TYPE NAL_DOVRAF = 0x30006;
inline constexpr NAL_MAC_TYPE NAL_DOVRA_VF = 0x30064;

inline constexpr u32 NAL_DOVRA_MODULE_NUMBER = 3;

// ---- Init flags as this module reads them ----

inline constexpr u32 NAL_DOVRA_INIT_CSR_PCI_IO = 0x00000002;   // the configuration-space window
inline constexpr u32 NAL_DOVRA_INIT_CSR_PORT_IO = 0x00000004;  // the I/O BAR
inline constexpr u32 NAL_DOVRA_INIT_CSR_MASK = 0x00000006;
inline constexpr u32 NAL_DOVRA_INIT_PHY_RESET_BLOCK_CHECK = 0x00000010;
inline constexpr u32 NAL_DOVRA_INIT_FORCE_BASE_DRIVER = 0x00002000;
inline constexpr u32 NAL_DOVRA_INIT_BASE_DRIVER_IF_PRESENT = 0x00004000;
inline constexpr u32 NAL_DOVRA_INIT_PCI_COMMAND = 0x08000000;
inline constexpr u32 NAL_DOVRA_INIT_NVM_ACCESS = 0x20000000;
inline constexpr u32 NAL_DOVRA_INIT_FLASH = 0x40000000;
inline constexpr u32 NAL_DOVRA_INIT_TXRX = 0x80000000;

// Register space of BAR 0: 128 KiB below DovraD, 256 KiB from DovraD on.
inline constexpr u32 NAL_DOVRA_REGISTER_SIZE_SMALL = 128 * 1024;
inline constexpr u32 NAL_DOVRA_REGISTER_SIZE_LARGE = 256 * 1024;
inline constexpr u32 NAL_DOVRA_MSIX_SIZE = 16 * 1024;

inline constexpr u32 NAL_DOVRA_STATISTICS_COUNT = 200;

// The per-queue records of the transmit and receive paths (dovra_txrx.h).
struct _DOVRA_TX_QUEUE;
struct _DOVRA_RX_QUEUE;

// The bypass controller's pins as open records them on a bypass board's
// PCI function 1 (register, data bit, direction bit).
typedef struct _NAL_DOVRA_BYPASS_PIN {
  u32 Register;
  u32 DataBit;
  u32 DirectionBit;
} NAL_DOVRA_BYPASS_PIN;
typedef struct _NAL_DOVRA_BYPASS_RECORD {
  u8 Present;
  NAL_DOVRA_BYPASS_PIN Pins[3];
} NAL_DOVRA_BYPASS_RECORD;

// One zeroed allocation per adapter (the adapter's PrivateData); the
// hardware record comes first, so PrivateData is also the `dovra_hw*`.
typedef struct _NAL_DOVRA_PRIVATE_DATA {
  struct dovra_hw Hw;
  u32 TxQueueCount;
  u32 RxQueueCount;
  u32 CurrentTxQueue;
  u32 CurrentRxQueue;
  u32 TxPacketBufferMode;  // 0: one packet buffer
  u32 RxPacketBufferMode;
  u32 TxPacketBufferSize;  // bytes
  u32 RxPacketBufferSize;
  u32 TxDescriptorCacheSize;  // bytes
  u32 RxDescriptorCacheSize;
  struct _DOVRA_TX_QUEUE* TxQueues;  // TxQueueCount records; NULL: no queues
  struct _DOVRA_RX_QUEUE* RxQueues;  // RxQueueCount records; NULL: no queues
  u8 FlashIdentified;                // set once the flash-size query identified the flash
  u8 PhyInterfaceSemaphoreTaken;     // the PHY-interface acquire took the PHY semaphore
  u64 Statistics[NAL_DOVRA_STATISTICS_COUNT];
  NAL_DOVRA_BYPASS_RECORD Bypass;  // set by _NalDovraInitializeBypass
} NAL_DOVRA_PRIVATE_DATA;
static_assert(offsetof(NAL_DOVRA_PRIVATE_DATA, Hw) == 0);

inline NAL_DOVRA_PRIVATE_DATA* _NalDovraGetPrivateData(NAL_ADAPTER_HANDLE Handle) {
  return static_cast<NAL_DOVRA_PRIVATE_DATA*>(_NalHandleToStructurePtr(Handle)->PrivateData);
}
inline struct dovra_hw* _NalDovraGetHw(NAL_ADAPTER_HANDLE Handle) {
  return static_cast<struct dovra_hw*>(_NalHandleToStructurePtr(Handle)->PrivateData);
}
// DovraC and later (0x30003 to 0x30006, and the virtual function above them).
inline bool _NalDovraIsDovraCOrLater(NAL_MAC_TYPE Mac) {
  return Mac >= NAL_DOVRAC;
}
inline u32 _NalDovraRegisterSize(NAL_MAC_TYPE Mac) {
  return Mac >= NAL_DOVRAD && Mac != NAL_DOVRA_VF ? NAL_DOVRA_REGISTER_SIZE_LARGE
                                                  : NAL_DOVRA_REGISTER_SIZE_SMALL;
}

// ---- Module entry points ----

BOOLEAN _NalDovraIsAdapterSupported(PCI_DEVICE* PciDevice);
NAL_MAC_TYPE _NalDovraGetMacTypeFromPci(PCI_DEVICE* PciDevice);
NAL_MAC_TYPE _NalDovraGetMacTypeFromSharedCode(struct dovra_hw* Hw);
NAL_STATUS _NalDovraInitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                      NAL_ADAPTER_HANDLE* Handle, u32 InitFlags);
NAL_STATUS _NalDovraReleaseAdapter(NAL_ADAPTER_HANDLE Handle);
void _NalDovraInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags);

// ---- The installer's parts ----
//
// The operations table is filled by one installer (dovra_i_ops.cpp) that
// calls each area's own part; an area fills the slots of its routines under
// the conditions of the table (model, revision, device, function, init
// flags).
#define NAL_DOVRA_INSTALLER(Name) \
  void Name(NAL_ADAPTER_STRUCTURE* Adapter, NAL_ADAPTER_INTERFACE& Ops, u32 InitFlags)

NAL_DOVRA_INSTALLER(_NalDovraInstallLinkOperations);
NAL_DOVRA_INSTALLER(_NalDovraInstallStatisticsOperations);
NAL_DOVRA_INSTALLER(_NalDovraInstallLoopbackOperations);
NAL_DOVRA_INSTALLER(_NalDovraInstallSecurityOperations);
NAL_DOVRA_INSTALLER(_NalDovraInstallFilterOperations);
NAL_DOVRA_INSTALLER(_NalDovraInstallTimesyncOperations);
NAL_DOVRA_INSTALLER(_NalDovraInstallTransmitReceiveOperations);
NAL_DOVRA_INSTALLER(_NalDovraInstallOffloadOperations);
NAL_DOVRA_INSTALLER(_NalDovraInstallNvmOperations);
NAL_DOVRA_INSTALLER(_NalDovraInstallVirtualOperations);

// ---- Device kinds the module tells apart by ID (naldevids.h) ----

inline constexpr const u16 (&DOVRA_DEVICE_VF)[10] = nalids::dovra::kDeviceVf;
inline constexpr const u16 (&DOVRA_DEVICE_B_VF)[2] = nalids::dovra::kDeviceBVf;
inline constexpr const u16 (&DOVRA_DEVICE_C_VF)[2] = nalids::dovra::kDeviceCVf;
inline constexpr const u16 (&DOVRA_DEVICE_BYPASS)[2] = nalids::dovra::kDeviceBypass;
inline constexpr u16 DOVRA_DEVICE_A_FAN = nalids::dovra::kDeviceAFan;
inline constexpr const u16 (&DOVRA_DEVICE_A_PORT_FIXUP)[2] = nalids::dovra::kDeviceAPortFixup;
inline constexpr u16 DOVRA_DEVICE_B_4PORT = nalids::dovra::kDeviceB4Port;
inline constexpr u16 DOVRA_DEVICE_B_SFP = nalids::dovra::kDeviceBSfp;
inline constexpr u16 DOVRA_DEVICE_B_XAUI = nalids::dovra::kDeviceBXaui;
inline constexpr u16 DOVRA_DEVICE_B_TN = nalids::dovra::kDeviceBTn;
inline constexpr const u16 (&DOVRA_DEVICE_EF_10G_T)[2] = nalids::dovra::kDeviceEf10GT;
inline constexpr u16 DOVRA_DEVICE_E_OUTSIDE_PHY = nalids::dovra::kDeviceEOutsidePhy;
inline constexpr u16 DOVRA_DEVICE_F_OUTSIDE_PHY = nalids::dovra::kDeviceFOutsidePhy;
inline constexpr u16 DOVRA_DEVICE_E_SFP_CORTINA = nalids::dovra::kDeviceESfpCortina;
inline constexpr u16 DOVRA_DEVICE_F_SFP_CORTINA = nalids::dovra::kDeviceFSfpCortina;
inline constexpr u16 DOVRA_DEVICE_F_SFP = nalids::dovra::kDeviceFSfp;
inline constexpr const u16 (&DOVRA_DEVICE_F_1G)[2] = nalids::dovra::kDeviceF1G;
inline constexpr const u16 (&DOVRA_DEVICE_F_BACKPLANE)[2] = nalids::dovra::kDeviceFBackplane;
inline constexpr const u16 (&DOVRA_DEVICE_F_1G_CONN)[2] = nalids::dovra::kDeviceF1GConn;

// The device ID is one of the set.
template <size_t N>
inline bool _NalDovraDeviceIn(u16 DeviceId, const u16 (&Ids)[N]) {
  return dovra_device_in(DeviceId, Ids);
}
inline bool _NalDovraIsVirtualFunctionDevice(u16 DeviceId) {
  return _NalDovraDeviceIn(DeviceId, DOVRA_DEVICE_VF);
}

// ---- Open, release and register access (dovra_i.cpp) ----

NAL_MAC_TYPE _NalDovraSetMacType(NAL_ADAPTER_STRUCTURE* Adapter);
// Reads the status register 8 through the memory-mapped window:
// 0xC86A2054 when it reads all ones.
NAL_STATUS _NalDovraTestRegisterAccess(NAL_ADAPTER_HANDLE Handle);
void _NalDovraMapRegisters(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* Device);
// The flash window's physical address into the adapter's flash record;
// 0xC86A200D when the presence bits say there is none.
NAL_STATUS _NalDovraGetFlashPhysicalAddress(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* Device);
void _NalDovraSetDefaultLinkSettings(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraSetupOffloadCapabilities(NAL_ADAPTER_HANDLE Handle);

NAL_STATUS _NalDovraReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalDovraWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
NAL_STATUS _NalDovraReadMacRegister32Io(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalDovraWriteMacRegister32Io(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
NAL_STATUS _NalDovraSetRegisterAccessMethod(NAL_ADAPTER_HANDLE Handle, u32 Method, u32 Flag);
uintptr_t _NalDovraGetRegisterBaseAddress(NAL_ADAPTER_HANDLE Handle, u64* PhysicalAddress);
u32 _NalDovraGetIoBaseAddress(NAL_ADAPTER_HANDLE Handle);
u32 _NalDovraGetMsixRegisterSpaceSize(NAL_ADAPTER_HANDLE Handle);
u32 _NalDovraGetModuleNumber(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraReadAnalogRegister8(NAL_ADAPTER_HANDLE Handle, u32 Register, u8* Value);
NAL_STATUS _NalDovraWriteAnalogRegister8(NAL_ADAPTER_HANDLE Handle, u32 Register, u8 Value);

// ---- Start, stop and reset (dovra_i_start.cpp) ----

NAL_STATUS NalDovraStartAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraStopAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraResetAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraResetAdapterNoOp(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraResetPhy(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraSetInterrupts(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
void _NalDovraSetDriverLoaded(NAL_ADAPTER_HANDLE Handle, BOOLEAN Loaded);
void _NalDovraRefreshPhy(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraResetTransmitBuffers(NAL_ADAPTER_HANDLE Handle);
// The packet-buffer sizes a reset (and open) restores: transmit 0x50000 on
// DovraA, 0x28000 otherwise; receive 0x80000 below DovraC, 0x60000 after.
void _NalDovraSetDefaultPacketBufferSizes(NAL_ADAPTER_STRUCTURE* Adapter);

// ---- Routines of the other areas that open, start, reset and release call ----

// Rings and queue resources (dovra_txrx*.cpp).
NAL_STATUS _NalDovraAllocateTransmitResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32 Size);
NAL_STATUS _NalDovraAllocateReceiveResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32 Size);
NAL_STATUS _NalDovraFreeTransmitResources(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraFreeReceiveResources(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraSetupRings(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraSetTxFifoSize(NAL_ADAPTER_HANDLE Handle, u32 Mode);
NAL_STATUS _NalDovraSetRxFifoSize(NAL_ADAPTER_HANDLE Handle, u32 Mode);
NAL_STATUS NalDovraSetupTxDefaults(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalDovraSetupRxDefaults(NAL_ADAPTER_HANDLE Handle);
// Sets every entry of one transmit queue's buffer-index table to
// 0xFFFFFFFF (the queue records are the rings' own).
void _NalDovraClearTransmitBufferIndexes(NAL_ADAPTER_HANDLE Handle, u32 Queue);
// The byte size of one transmit and one receive queue record (the rings
// define the records); open allocates one record per queue.
u32 _NalDovraTxQueueRecordSize();
u32 _NalDovraRxQueueRecordSize();
// Loopback (dovra_i_loopback.cpp).
NAL_STATUS _NalDovraSetLoopbackMode(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings);
// Security offload defaults (dovra_i_security.cpp).
void _NalDovraSetupOffloadDefaults(NAL_ADAPTER_HANDLE Handle);
// The bypass record (dovra_i_bypass.cpp).
void _NalDovraInitializeBypass(NAL_ADAPTER_HANDLE Handle);
// Flash map-and-identify (the NVM area).
NAL_STATUS _NalDovraMapAndIdFlash(NAL_ADAPTER_HANDLE Handle);
// The PCI I/O configuration-window check (dovra_i_timesync.cpp).
BOOLEAN _NalDovraIsPciIoCsrAccessAllowed(NAL_ADAPTER_HANDLE Handle);
