// The Harro module's package and update operations: FPX packages, the
// preparation of a firmware-managed update, the EOM check and the switch
// filters (harro_i_fpx.cpp); module erase, write and update, the combined
// image, activation with the EMP reset, the pending update, factory
// settings, the firmware log and PXE mode (harro_flash_update.cpp); the
// image validation, the opt-in and the minimum security revisions
// (harro_flash_validate.cpp).
#pragma once

#include "harro_controlq.h"
#include "harro_hw.h"
#include "naladapter.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"

// The update-preparation input: three components, then the package data.
struct _NAL_PREPARE_UPDATE_INFO {
  struct {
    u8* Buffer;
    u16 Length;
    u8 Pass;  // 1: hand this component to the firmware
  } Component[3];
  u8* PackageData;
  u16 PackageDataLength;
};

// One forwarding filter of the module's switch-filter entry points.
typedef struct _NAL_SWITCH_FILTER {
  u32 Kind;  // 0 MAC, 1 MAC and VLAN, 2 VLAN, 3 EtherType and MAC
  u8 Match[8];
  u16 RuleFlag;
  u32 Action;  // 0 VSI, 1 VSI list, 2 queue, 3 queue group, 4 drop
  u32 Source;
  u32 Destination;
  u32 RuleId;  // out
  u32 Status;  // in/out
} NAL_SWITCH_FILTER;

// A module update failed: OR the module's number into it.
inline constexpr NAL_STATUS NAL_HARRO_MODULE_UPDATE_FAILED = 0xC86A2F00;
// The word of the factory-settings area that marks a finished EOM, at byte 4
// of its first sector. Chosen once for this family.
inline constexpr u16 HARRO_EOM_MARKER = 0x4D45;
// The shadow-RAM word of the factory-settings pointer (4 KB units).
inline constexpr u16 HARRO_SR_FACTORY_SETTINGS_PTR = 0x61;
// The VSI the module's switch filters use as their source and target.
inline constexpr u16 HARRO_MODULE_VSI_HANDLE = 0;

// Update flags of the preparation.
inline constexpr u32 HARRO_UPD_NO_OROM = 0x4;
inline constexpr u32 HARRO_UPD_NO_IMAGE_CHECK = 0x20;
inline constexpr u32 HARRO_UPD_NO_COMPONENT1 = 0x800;
inline constexpr u32 HARRO_UPD_NEW_COMMANDS = 0x400000;
// NAL update flags of the module update.
inline constexpr u32 HARRO_UPD_CHECK_EARLY_BUILD = 0x100;
inline constexpr u32 HARRO_UPD_NO_NETLIST = 0x800;
inline constexpr u32 HARRO_UPD_ACTIVATE_NVM = 0x1000;
inline constexpr u32 HARRO_UPD_ACTIVATE_OROM = 0x2000;
inline constexpr u32 HARRO_UPD_ACTIVATE_NETLIST = 0x4000;
inline constexpr u32 HARRO_UPD_ROLLBACK_BIT = 0x10000;
inline constexpr u32 HARRO_UPD_NO_EMP_RESET = 0x20000;
inline constexpr u32 HARRO_UPD_ROLLBACK = 0x40000;
// Pending-update flags.
inline constexpr u32 HARRO_PENDING_OROM = 0x80000;
inline constexpr u32 HARRO_PENDING_NETLIST = 0x100000;
inline constexpr u32 HARRO_PENDING_NVM = 0x200000;

// Registers of the reset completion and PXE mode.
inline constexpr u32 HARRO_GLGEN_RSTAT = 0xB8188;
inline constexpr u32 HARRO_GLNVM_ULT = 0xB6138;
inline constexpr u32 HARRO_PXE_MODE = 0x2941F8;

// ---- FPX packages, update preparation, EOM, switch filters ----
NAL_STATUS _NalHarroWriteFpxPackage(NAL_ADAPTER_HANDLE Handle, u8* Package, u32 Size);
NAL_STATUS _NalHarroReadFpxPackageSelected(NAL_ADAPTER_HANDLE Handle, u8* Package, u32 Size);
NAL_STATUS _NalHarroGetFpxPackageInfo(NAL_ADAPTER_HANDLE Handle, NAL_FPX_PACKAGE_INFO* Info);
NAL_STATUS _NalHarroGetFpxPackageInfoFromBuffer(NAL_ADAPTER_HANDLE Handle, u8* Package, u32 Size,
                                                NAL_FPX_PACKAGE_INFO* Info);
NAL_STATUS _NalHarroTestFpxPackage(NAL_ADAPTER_HANDLE Handle, u8* Package, u32 Size);
NAL_STATUS _NalHarroPrepareUpdate(NAL_ADAPTER_HANDLE Handle, NAL_PREPARE_UPDATE_INFO* Info,
                                  u8* Image, u8* ComponentResponse, u8* ComponentResponseCode,
                                  u32 ImageSize, u8 WholeImage, u32 UpdateFlags);
NAL_STATUS _NalHarroIsEomDone(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Done);

NAL_STATUS _NalHarroAddSwitchFilter(NAL_ADAPTER_HANDLE Handle, NAL_SWITCH_FILTER* Filter);
NAL_STATUS _NalHarroAddSwitchFilters(NAL_ADAPTER_HANDLE Handle, NAL_SWITCH_FILTER* Filters,
                                     u32 Count);
NAL_STATUS _NalHarroRemoveSwitchFilter(NAL_ADAPTER_HANDLE Handle, NAL_SWITCH_FILTER* Filter);
NAL_STATUS _NalHarroRemoveSwitchFilters(NAL_ADAPTER_HANDLE Handle, NAL_SWITCH_FILTER* Filters,
                                        u32 Count);
NAL_STATUS _NalHarroUpdateSwitchFilters(NAL_ADAPTER_HANDLE Handle, NAL_SWITCH_FILTER* Filters,
                                        u32 Count, u8 Add);
// 0, or 1 for an invalid filter (the rule is then left as it was).
u32 _NalHarroConvertSwitchFilter(const NAL_SWITCH_FILTER* Filter, struct harro_fltr_info* Rule);

// ---- Module update and activation ----
NAL_STATUS _NalHarroEraseFlashModuleFpa(NAL_ADAPTER_HANDLE Handle, u32 Module);
NAL_STATUS _NalHarroWriteFlashModule(NAL_ADAPTER_HANDLE Handle, u32 Module, void* Buffer, u32* Size,
                                     u32 Flags);
NAL_STATUS _NalHarroUpdateFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                      u32 Offset, u8* Buffer, u32 Size);
NAL_STATUS _NalHarroUpdateFlashModuleEx(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                        u32 Offset, u8* Buffer, u32 Size, u32 Flags);
NAL_STATUS _NalHarroWriteSharedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                            u32 Flags, void (*Progress)(u32 Percent));
NAL_STATUS _NalHarroCheckAndPerformRollback(NAL_ADAPTER_HANDLE Handle, u32 Flags);
NAL_STATUS _NalHarroApplyUpdateWorkaround(NAL_ADAPTER_HANDLE Handle, u8* NvmModule, u32 Size);
NAL_STATUS _NalHarroWaitForResetCompletion(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroActivateNewFirmware(NAL_ADAPTER_HANDLE Handle);
// The family's form (pending-update flags ORed in) and the slot's (any
// update pending).
NAL_STATUS _NalHarroIsPendingUpdate(NAL_ADAPTER_HANDLE Handle, u32* Flags);
NAL_STATUS _NalHarroIsPendingUpdate(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Pending);
NAL_STATUS _NalHarroSaveFactorySettings(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroGetFwLog(NAL_ADAPTER_HANDLE Handle, u16 Size, void* Buffer);
NAL_STATUS _NalHarroGetFwLog(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size);
NAL_STATUS _NalHarroSetPxeMode(NAL_ADAPTER_HANDLE Handle, u8 Enable);

// ---- Image validation and security revision ----
BOOLEAN _NalHarroIsOptInSupported(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroValidateImageForUpdate(NAL_ADAPTER_HANDLE Handle, u8 Flags, u8* Image,
                                           u32 ImageSize);
NAL_STATUS _NalHarroValidateImageForUpdate(NAL_ADAPTER_HANDLE Handle, u32 Flags, u8* Image,
                                           u32 ImageSize);
NAL_STATUS _NalHarroUpdateMinimalSecurityRevision(NAL_ADAPTER_HANDLE Handle, u32 MaskLow,
                                                  u32 MaskHigh);

// The record of an opened Harro adapter, or null.
inline struct harro_hw* _NalHarroUpdateHw(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  return adapter != nullptr ? static_cast<struct harro_hw*>(adapter->PrivateData) : nullptr;
}
// The Tools queue around a firmware operation.
inline NAL_STATUS _NalHarroUpdateTakeToolsAq(NAL_ADAPTER_HANDLE Handle) {
  return _NalHarroAcquireToolsAq(Handle);
}
inline void _NalHarroUpdateGiveToolsAq(NAL_ADAPTER_HANDLE Handle) {
  (void)_NalHarroReleaseToolsAq(Handle);
}

// Write ownership of the flash for one operation: taken only when not held
// already, and given back only when taken here.
struct HarroUpdateOwnership {
  NAL_ADAPTER_HANDLE handle;
  struct harro_hw* hw;
  bool took = false;
  NAL_STATUS Take() {
    if (hw->flash_owned) return NAL_SUCCESS;
    const NAL_STATUS status = NalAcquireFlashOwnership(handle, TRUE);
    took = status == NAL_SUCCESS;
    return status;
  }
  void Give() {
    if (!took) return;
    (void)NalReleaseFlashOwnership(handle);
    NalDebugPrint(NAL_DEBUG_FLASH, "Releasing FLASH ownership\n");
    took = false;
  }
};

// The little-endian u32 at p.
inline u32 _NalHarroUpdateLe32(const u8* p) {
  return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24;
}
