// The Harro adapter module (module 7): NAL MAC types, the InitFlags bits
// this module reads, the registers of the open, the record accessors, the
// module's entry points and the support routines its other files call.
// The family record is the hardware code's `harro_hw` itself (the
// adapter's PrivateData); the module's members are its "Members of the
// adapter module" block.
#pragma once

#include "harro_hw.h"
#include "naladapter.h"
#include "naldevice.h"
#include "nalpci.h"
#include "naltypes.h"

// ---- NAL MAC types of the family ----

inline constexpr NAL_MAC_TYPE NAL_HARRO_MAC_NONE = 0;
inline constexpr NAL_MAC_TYPE NAL_HARRO_MAC_BC = 0x70001;  // hardware MAC types 1 and 3
inline constexpr NAL_MAC_TYPE NAL_HARRO_MAC_A = 0x70002;   // hardware MAC type 2

inline constexpr u32 NAL_HARRO_MODULE_NUMBER = 7;

// ---- InitFlags as this module reads them ----

inline constexpr u32 NAL_HARRO_INIT_CSR_PCI = 0x00000002;  // refused by this family
inline constexpr u32 NAL_HARRO_INIT_CSR_IO = 0x00000004;   // refused by this family
inline constexpr u32 NAL_HARRO_INIT_FORCE_BASE_DRIVER = 0x00002000;
inline constexpr u32 NAL_HARRO_INIT_BASE_DRIVER_ALLOWED = 0x00004000;
inline constexpr u32 NAL_HARRO_INIT_PCI_ENABLE = 0x08000000;
inline constexpr u32 NAL_HARRO_INIT_NO_TOOLS_AQ = 0x10000000;
inline constexpr u32 NAL_HARRO_INIT_EEPROM = 0x20000000;
inline constexpr u32 NAL_HARRO_INIT_FLASH = 0x40000000;
inline constexpr u32 NAL_HARRO_INIT_TXRX = 0x80000000;
inline constexpr u32 NAL_HARRO_INIT_NVM = NAL_HARRO_INIT_EEPROM | NAL_HARRO_INIT_FLASH;
inline constexpr u32 NAL_HARRO_INIT_AQ_USERS = 0xF0000000;

// ---- Windows and sizes ----

inline constexpr u32 NAL_HARRO_REGISTER_WINDOW = 0x800000;  // 8 MB of BAR 0
inline constexpr u16 NAL_HARRO_CTLQ_ENTRIES = 32;
inline constexpr u16 NAL_HARRO_CTLQ_BUFFER_SIZE = 4096;
inline constexpr u16 NAL_HARRO_MAX_FRAME_SIZE = 0x2600;  // 9,728 bytes

// ---- Registers the module reads or writes itself ----

inline constexpr u32 NAL_HARRO_PF_ID_REGISTER = 0x9E880;           // bits 0-2 PF id
inline constexpr u32 NAL_HARRO_REVISION_REGISTER = 0x9E9AC;        // revision on the platform
inline constexpr u32 NAL_HARRO_FW_STATE_REGISTER = 0x83048;        // bits 16-23 firmware state
inline constexpr u32 NAL_HARRO_FW_RECOVERY_REGISTER = 0xB6134;     // bits 1-2
inline constexpr u32 NAL_HARRO_DEBUG_FIRMWARE_REGISTER = 0x75750;  // bit 0
inline constexpr u32 NAL_HARRO_PHYSICAL_PORT_REGISTER = 0x1D2400;  // + 4 x PF id, bits 0-2
inline constexpr u32 NAL_HARRO_TX_QALLOC_REGISTER = 0x1D2580;
inline constexpr u32 NAL_HARRO_RX_QALLOC_REGISTER = 0x1D2500;
inline constexpr u32 NAL_HARRO_QALLOC_VALID = 0x80000000;
inline constexpr u32 NAL_HARRO_QUEUE_INIT_REGISTER = 0x480000;  // + 4 x i, 2,048 of them
inline constexpr u32 NAL_HARRO_QUEUE_INIT_COUNT = 2048;
inline constexpr u32 NAL_HARRO_QUEUE_INIT_VALUE = 0x100;
inline constexpr u32 NAL_HARRO_GLOBAL_RESET_REGISTER = 0xB8190;   // write 2
inline constexpr u32 NAL_HARRO_MODULES_READY_REGISTER = 0xB6008;  // low 11 bits
inline constexpr u32 NAL_HARRO_MODULES_READY_MASK = 0x7FF;
inline constexpr u32 NAL_HARRO_LEGACY_INTERRUPT_REGISTER = 0x9DF00;  // bit 2 enable
inline constexpr u32 NAL_HARRO_BAD_REGISTER_VALUE = 0xDEADBEEF;

// ---- NAL reset kinds ----

inline constexpr u32 NAL_HARRO_RESET_EMP = 4;
inline constexpr u32 NAL_HARRO_RESET_GLOBAL = 5;
inline constexpr u32 NAL_HARRO_RESET_CORE = 6;
inline constexpr u32 NAL_HARRO_RESET_PF = 7;
inline constexpr u32 NAL_HARRO_RESET_ACTIVATE_FIRMWARE = 9;

// The global reset waits this long (virtual time) for the module bits, as
// the hardware code's reset completion wait does.
inline constexpr u32 NAL_HARRO_GLOBAL_RESET_LIMIT_MS = 20000;

// ---- Firmware recovery-mode values (NalGetFirmwareRecoveryMode) ----

inline constexpr u32 NAL_HARRO_RECOVERY_NONE = 0;
inline constexpr u32 NAL_HARRO_RECOVERY_NOT_IN_RECOVERY = 5;  // 0xB6134 bit 2

// ---- The record ----

inline harro_hw* _NalHarroGetHw(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  return adapter != nullptr ? static_cast<harro_hw*>(adapter->PrivateData) : nullptr;
}

// The running flag of a NAL control-queue type (1 to 8; types 1 and 3 are
// both the admin queue and share one flag); NULL for another type.
inline u8* _NalHarroControlQRunningFlag(harro_hw* Hw, u32 NalQueueType) {
  if (Hw == nullptr || NalQueueType < 1 || NalQueueType > 8) return nullptr;
  return &Hw->ctlq_running[NalQueueType == 3 ? 0 : NalQueueType - 1];
}

// ---- Module entry points (harro_i.cpp, module7.cpp) ----

BOOLEAN _NalHarroIsAdapterSupported(PCI_DEVICE* PciDevice);
NAL_MAC_TYPE _NalHarroGetMacTypeFromPci(PCI_DEVICE* PciDevice);
NAL_STATUS _NalHarroInitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                      NAL_ADAPTER_HANDLE* Handle, u32 InitFlags);
// The installer (harro_i_ops.cpp).
void _NalHarroInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags);

// ---- Public operations of the open's area ----

NAL_STATUS _NalHarroReleaseAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroStartAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroStopAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroResetAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroResetAdapterEx(NAL_ADAPTER_HANDLE Handle, u32 ResetKind);
u32 _NalHarroGetModuleNumber(NAL_ADAPTER_HANDLE Handle);
uintptr_t _NalHarroGetRegisterBaseAddress(NAL_ADAPTER_HANDLE Handle, u64* PhysicalAddress);
NAL_STATUS _NalHarroReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalHarroWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
NAL_STATUS _NalHarroSetInterrupts(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalHarroGetFirmwareStatus(NAL_ADAPTER_HANDLE Handle, u32* Status);
NAL_STATUS _NalHarroGetFirmwareRecoveryMode(NAL_ADAPTER_HANDLE Handle, u32* Mode);

// ---- Support routines the other Harro files call ----

// The recovery-mode value is neither 0 nor 5.
BOOLEAN _NalHarroIsInRecoveryMode(NAL_ADAPTER_HANDLE Handle);
// The record's PF id (0 without a record).
u8 _NalHarroGetPfNumber(NAL_ADAPTER_HANDLE Handle);
// Bits 0-2 of 0x1D2400 + 4 x PF id; 7 when the register cannot be read.
u8 _NalHarroGetPhysicalPortNumber(NAL_ADAPTER_HANDLE Handle);
// Global reset with its bounded wait for the module bits.
NAL_STATUS _NalHarroGlobalReset(NAL_ADAPTER_HANDLE Handle);
// Transmit/receive bookkeeping at open (queue range, records, defaults).
NAL_STATUS _NalHarroInitializeAdapterTxRx(NAL_ADAPTER_HANDLE Handle);
// The legacy-firmware flag from the firmware version and the MAC type.
void _NalHarroSetInternalFlags(NAL_ADAPTER_HANDLE Handle);
// Maps the register window (BAR 0, 8 MB) unless it is mapped already.
void _NalHarroGetMemoryAddress(NAL_ADAPTER_HANDLE Handle, NAL_DEVICE* Device,
                               uintptr_t* VirtualAddress, u64* PhysicalAddress);
