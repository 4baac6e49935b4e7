// Harro NVM module update: erase and page-wise write through the admin
// queue, a module update at an offset, the combined image with the
// early-build workaround, activation with the EMP reset and its completion
// wait, rollback and pending update, factory settings, the firmware log and
// PXE mode.
#include <cstring>

#include "harro_nvm.h"
#include "harro_i.h"
#include "harro_eeprom.h"
#include "harro_update.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalmemory.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kMask = NAL_DEBUG_FLASH;
constexpr u32 kPage = 4096;
constexpr u32 kPageAttempts = 4;  // the fourth failure ends a module write
constexpr u32 kPfaOffsetInNvmModule = 704;
constexpr u16 kWorkaroundSubmodules[] = {0x10F, 0x28, 0x39};
constexpr char kEarlyBuild[] = "FW:1.7 API:1.3 DBG";
constexpr u32 kRecoveryModeSkipActivation = 5;
constexpr u32 kResetKindActivate = 9;
constexpr NAL_FLASH_MODULES kModuleOrom = 7, kModuleNetlist = 13, kModuleNvm = 14;

bool InRecovery(NAL_ADAPTER_HANDLE Handle, const harro_hw* hw) {
  (void)hw;
  return _NalHarroIsInRecoveryMode(Handle) != FALSE;
}

NAL_STATUS ModuleId(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u16* Id) {
  if (Module == 0) {
    *Id = 0;
    return NAL_SUCCESS;
  }
  u8 pointer = 0;
  const NAL_STATUS status = NalGetFlashModulePointerOffset(Handle, Module, &pointer);
  *Id = pointer;
  return status;
}

u8 PageCommandFlags(u32 Flags) {
  if (Flags & 0x200) return 0;
  if (Flags & 0x80) return 2;
  if (Flags & 0x400) return 4;
  return 6;
}

}  // namespace

NAL_STATUS _NalHarroEraseFlashModuleFpa(NAL_ADAPTER_HANDLE Handle, u32 Module) {
  harro_hw* hw = _NalHarroUpdateHw(Handle);
  if (hw == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = _NalHarroUpdateTakeToolsAq(Handle);
  if (status != NAL_SUCCESS) return status;
  HarroUpdateOwnership own{Handle, hw};
  status = [&]() -> NAL_STATUS {
    if (Module == 0 || !NalIsFlashModuleSupported(Handle, Module)) return NAL_INVALID_PARAMETER;
    u16 id = 0;
    NAL_STATUS step = ModuleId(Handle, Module, &id);
    if (step != NAL_SUCCESS) return step;
    step = own.Take();
    if (step != NAL_SUCCESS) return step;
    if (harro_aq_erase_nvm(hw, id, nullptr) != HARRO_SUCCESS) return NAL_FLASH_ERASE_FAILED;
    if (hw->tools_aq_in_csr) return NAL_SUCCESS;
    step = _NalHarroWaitForEventCompletion(Handle, harro_aqc_opc_nvm_erase);
    if (step != NAL_SUCCESS) NalDebugPrint(kMask, "ERROR: %s %x \n", __func__, step);
    return step;
  }();
  own.Give();
  _NalHarroUpdateGiveToolsAq(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "ERROR: NVM module %d erase failed 0x%X\n", static_cast<int>(Module),
                  status);
  }
  return status;
}

NAL_STATUS _NalHarroWriteFlashModule(NAL_ADAPTER_HANDLE Handle, u32 Module, void* Buffer, u32* Size,
                                     u32 Flags) {
  harro_hw* hw = _NalHarroUpdateHw(Handle);
  if (hw == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = _NalHarroUpdateTakeToolsAq(Handle);
  if (status != NAL_SUCCESS) return status;
  HarroUpdateOwnership own{Handle, hw};
  bool ult_set = false;
  status = [&]() -> NAL_STATUS {
    if (!NalIsFlashModuleSupported(Handle, Module) || Buffer == nullptr || Size == nullptr ||
        *Size == 0) {
      return NAL_INVALID_PARAMETER;
    }
    u32 module_size = 0;
    NAL_STATUS step = NalGetFlashModuleSize(Handle, Module, &module_size);
    if (step != NAL_SUCCESS) return step;
    if (*Size > module_size) return NAL_INVALID_PARAMETER;
    u16 id = 0;
    step = ModuleId(Handle, Module, &id);
    if (step != NAL_SUCCESS) return step;
    step = own.Take();
    if (step != NAL_SUCCESS) return step;
    const u8 command = PageCommandFlags(Flags);
    if (NalGetFlashProgrammingMode(Handle) == NAL_FLASH_MODE_PROTECTED && hw->tools_aq_in_csr) {
      u32 value = 0;
      if (NalReadMacRegister32(Handle, HARRO_GLNVM_ULT, &value) == NAL_SUCCESS &&
          NalWriteMacRegister32(Handle, HARRO_GLNVM_ULT, value | 1) == NAL_SUCCESS) {
        ult_set = true;
      }
    }
    auto* data = static_cast<u8*>(Buffer);
    u32 failures = 0;
    for (u32 offset = 0; offset < *Size;) {
      const u32 length = *Size - offset < kPage ? *Size - offset : kPage;
      const bool last = offset + length >= *Size;
      NalDebugPrint(kMask, "Updating page %d...\n", static_cast<int>(offset / kPage));
      if (harro_aq_update_nvm(hw, id, offset, static_cast<u16>(length), data + offset, last, false,
                              command, nullptr) != HARRO_SUCCESS) {
        NalDebugPrint(kMask, "ERROR: harro_aq_update_nvm page %d failed\n",
                      static_cast<int>(offset / kPage));
        if (++failures >= kPageAttempts) return NAL_AQ_COMMAND_FAILED;
        NalDebugPrint(kMask, "Reacquire NVM semaphore\n");
        own.Give();
        NalDelayMicroseconds(50);
        step = own.Take();
        if (step != NAL_SUCCESS) return step;
        continue;
      }
      u32 reset = 0;
      if (hw->tools_aq_in_csr) {
        // No completion events through the CSR window: the hardware code
        // kept the reset the CSR response asked for.
        reset = hw->required_reset == 2 ? 1 : 0;
      } else {
        step = _NalHarroWaitForNvmUpdateCompletion(Handle, static_cast<u8>(id), offset,
                                                         static_cast<u16>(length), &reset);
        if (step != NAL_SUCCESS) return step;
      }
      if (last) {
        if (Module == kModuleNvm) {
          if (reset == 0) {
            NalDebugPrint(kMask, "Required reset type: POR\n");
            hw->required_reset = 1;
          } else {
            NalDebugPrint(kMask, "Required reset type: PERST\n");
            hw->required_reset = 2;
          }
        }
        NalDebugPrint(kMask, "Flash module update complete.\n");
      }
      offset += length;
    }
    if (Flags & (HARRO_UPD_ACTIVATE_NVM | HARRO_UPD_ACTIVATE_OROM | HARRO_UPD_ACTIVATE_NETLIST)) {
      step = NalWriteActivate(Handle, Flags);
      if (step != NAL_SUCCESS) {
        NalDebugPrint(kMask, "Write activate function failed with error 0x%x\n", step);
        return step;
      }
    }
    return NAL_SUCCESS;
  }();
  if (ult_set) {
    u32 value = 0;
    if (NalReadMacRegister32(Handle, HARRO_GLNVM_ULT, &value) == NAL_SUCCESS) {
      (void)NalWriteMacRegister32(Handle, HARRO_GLNVM_ULT, value & ~1u);
    }
  }
  own.Give();
  _NalHarroUpdateGiveToolsAq(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "ERROR: NVM module %d write failed 0x%X\n", static_cast<int>(Module),
                  status);
  }
  return status;
}

NAL_STATUS _NalHarroUpdateFlashModuleEx(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                        u32 Offset, u8* Buffer, u32 Size, u32 Flags) {
  harro_hw* hw = _NalHarroUpdateHw(Handle);
  if (hw == nullptr) return NAL_INVALID_PARAMETER;
  if (Module == 0 || !NalIsFlashModuleSupported(Handle, Module)) {
    NalDebugPrint(kMask, "Flash module unsupported or module == SHADOW RAM");
    return NAL_HARRO_MODULE_UPDATE_FAILED | (Module & 0xFF);
  }
  NAL_STATUS status = _NalHarroUpdateTakeToolsAq(Handle);
  if (status != NAL_SUCCESS) return NAL_HARRO_MODULE_UPDATE_FAILED | (Module & 0xFF);
  u8* merged = nullptr;
  status = [&]() -> NAL_STATUS {
    if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
    u32 module_size = 0;
    NAL_STATUS step = NalGetFlashModuleSize(Handle, Module, &module_size);
    if (step != NAL_SUCCESS) return step;
    if (Offset >= module_size || Size > module_size - Offset) {
      NalDebugPrint(kMask, "ERROR: Requested Offset + BufferSize overlaps module size 0x%X\n",
                    module_size);
      return NAL_FLASH_BAD_IMAGE;
    }
    u8* data = Buffer;
    u32 length = Size;
    if (Offset != 0) {
      merged = _NalAllocateZeroed<u8>(module_size);
      if (merged == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
      std::memset(merged, 0xFF, module_size);
      step = NalReadFlashModule(Handle, Module, 0, merged, module_size);
      if (step != NAL_SUCCESS) return step;
      std::memcpy(merged + Offset, Buffer, Size);
      data = merged;
      length = module_size;
    }
    step = _NalHarroCheckAndPerformRollback(Handle, Flags);
    if (step == NAL_SUCCESS) step = _NalHarroEraseFlashModuleFpa(Handle, Module);
    if (step == NAL_SUCCESS) step = _NalHarroWriteFlashModule(Handle, Module, data, &length, Flags);
    return step;
  }();
  _NalFreeAndClear(merged);
  _NalHarroUpdateGiveToolsAq(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "ERROR: NVM Module (0x%X) update failed (0x%X).\n", Module, status);
    return NAL_HARRO_MODULE_UPDATE_FAILED | (Module & 0xFF);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroUpdateFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                      u32 Offset, u8* Buffer, u32 Size) {
  u32 flags = 0x80;
  if (Module == kModuleNvm) flags = 0x1080;
  if (Module == kModuleOrom) flags = 0x2080;
  if (Module == kModuleNetlist) flags = 0x4080;
  return _NalHarroUpdateFlashModuleEx(Handle, Module, Offset, Buffer, Size, flags);
}

NAL_STATUS _NalHarroApplyUpdateWorkaround(NAL_ADAPTER_HANDLE Handle, u8* NvmModule, u32 Size) {
  if (NvmModule == nullptr || Size == 0) {
    NalDebugPrint(kMask, "Invalid argument");
    return NAL_INVALID_PARAMETER;
  }
  if (Size <= kPfaOffsetInNvmModule) return NAL_EEPROM_BAD_IMAGE;
  auto* image = reinterpret_cast<u16*>(NvmModule + kPfaOffsetInNvmModule);
  const u32 image_words = (Size - kPfaOffsetInNvmModule) / 2;
  u16 device_len = 0, image_len = 0;
  u16* device_pfa = nullptr;
  u16* image_pfa = nullptr;
  NAL_STATUS status = [&]() -> NAL_STATUS {
    NAL_STATUS step = NalReadPfa(Handle, nullptr, 0, &device_len, nullptr);
    if (step != NAL_SUCCESS) return step;
    device_pfa = _NalAllocateZeroed<u16>(device_len);
    if (device_pfa == nullptr) return NAL_NOT_ENOUGH_SPACE;
    step = NalReadPfa(Handle, nullptr, 0, &device_len, device_pfa);
    if (step != NAL_SUCCESS) return step;
    step = NalReadPfa(Handle, image, Size - kPfaOffsetInNvmModule, &image_len, nullptr);
    if (step != NAL_SUCCESS) return step;
    image_pfa = _NalAllocateZeroed<u16>(image_len);
    if (image_pfa == nullptr) return NAL_NOT_ENOUGH_SPACE;
    step = NalReadPfa(Handle, image, Size - kPfaOffsetInNvmModule, &image_len, image_pfa);
    if (step != NAL_SUCCESS) return step;
    for (const u16 type : kWorkaroundSubmodules) {
      u16* device_data = nullptr;
      u16 device_sub = 0;
      step = NalFindPfaSubmoduleInBuffer(Handle, type, device_pfa, device_len, &device_data,
                                         &device_sub);
      if (step != NAL_SUCCESS) return step;
      if (device_sub == 0) break;
      u16* image_data = nullptr;
      u16 image_sub = 0;
      step =
          NalFindPfaSubmoduleInBuffer(Handle, type, image_pfa, image_len, &image_data, &image_sub);
      if (step != NAL_SUCCESS) return step;
      if (image_sub == 0) break;
      if (image_sub != device_sub) return NAL_EEPROM_BAD_IMAGE;
      u32 offset = 0;
      step = NalFindPfaSubmoduleOffset(Handle, type, image, image_words, &offset);
      if (step != NAL_SUCCESS) return step;
      if (2 * (u64{offset} + device_sub) + kPfaOffsetInNvmModule > Size) {
        return NAL_EEPROM_BAD_IMAGE;
      }
      std::memcpy(NvmModule + kPfaOffsetInNvmModule + 2 * u64{offset}, device_data,
                  2 * u32{device_sub});
    }
    return NAL_SUCCESS;
  }();
  _NalFreeAndClear(device_pfa);
  _NalFreeAndClear(image_pfa);
  return status;
}

NAL_STATUS _NalHarroWriteSharedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                            u32 Flags, void (*Progress)(u32 Percent)) {
  harro_hw* hw = _NalHarroUpdateHw(Handle);
  if (hw == nullptr || Image == nullptr) return NAL_INVALID_PARAMETER;
  NAL_FLASH_MODULES modules[26];
  u32 count = 0;
  for (NAL_FLASH_MODULES m = 1; m <= 26; m++) {
    if (NalIsFlashModuleSupported(Handle, m)) modules[count++] = m;
  }
  hw->required_reset = 0;
  const bool recovery = InRecovery(Handle, hw);
  bool workaround = false;
  NAL_STATUS status = NAL_SUCCESS;
  for (u32 i = 0; i < count; i++) {
    const NAL_FLASH_MODULES m = modules[i];
    if (m == kModuleOrom && ((Flags & HARRO_UPD_NO_OROM) || recovery)) continue;
    if (m == kModuleNetlist && (Flags & HARRO_UPD_NO_NETLIST)) continue;
    NalDebugPrint(kMask, "Updating module 0x%X%s.\n", m,
                  m == kModuleOrom      ? " (OROM)"
                  : m == kModuleNetlist ? " (NETLIST)"
                  : m == kModuleNvm     ? " (NVM)"
                                        : "");
    u8* start = nullptr;
    u32 size = 0;
    status = NalGetModuleFromComboImage(Handle, m, Image, ImageSize, &start, &size);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "ERROR 0x%X: Cannot get module %d from image\n", status,
                    static_cast<int>(m));
      return status;
    }
    if (m == kModuleNvm && (Flags & HARRO_UPD_CHECK_EARLY_BUILD)) {
      char version[64] = {};
      if (NalGetFirmwareVersionString(Handle, version) == NAL_SUCCESS &&
          std::strncmp(version, kEarlyBuild, sizeof(kEarlyBuild) - 1) == 0) {
        NalDebugPrint(kMask,
                      "Wendmoor FW version alpha 2 or alpha 2.1 or Brackwater alpha detected");
        Flags = (Flags & ~HARRO_UPD_CHECK_EARLY_BUILD) | 0x200;
        workaround = true;
        status = _NalHarroApplyUpdateWorkaround(Handle, start, size);
        if (status != NAL_SUCCESS) return status;
      }
    }
    status = _NalHarroUpdateFlashModuleEx(Handle, m, 0, start, size, Flags);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "ERROR 0x%X: Failed updating module %d\n", status, static_cast<int>(m));
      return status;
    }
    if (Progress != nullptr) Progress((i + 1) * 100 / count);
    // The rollback belongs before the image's first module: for a later one
    // it would drop the modules this update has just written.
    Flags &= ~HARRO_UPD_ROLLBACK;
  }
  if (workaround) {
    status = NalUpdateShadowRamSwChecksum(Handle);
    if (status != NAL_SUCCESS) return status;
  }
  u32 mode = 0;
  status = NalGetFirmwareRecoveryMode(Handle, &mode);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't get reocovery mode type.\n");
    return status;
  }
  if (mode == kRecoveryModeSkipActivation) {
    NalDebugPrint(kMask, "Recovery mode detected, skipping activation.\n");
    return NAL_SUCCESS;
  }
  u32 activate = 0;
  for (u32 i = 0; i < count; i++) {
    if (modules[i] == kModuleNvm) activate |= HARRO_UPD_ACTIVATE_NVM;
    if (modules[i] == kModuleOrom && !(Flags & HARRO_UPD_NO_OROM) && !recovery) {
      activate |= HARRO_UPD_ACTIVATE_OROM;
    }
    if (modules[i] == kModuleNetlist && !(Flags & HARRO_UPD_NO_NETLIST)) {
      activate |= HARRO_UPD_ACTIVATE_NETLIST;
    }
  }
  if (activate == 0) return NAL_SUCCESS;
  Flags |= activate;
  status = NalWriteActivate(Handle, Flags);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Write activate function failed with error 0x%x\n", status);
    return status;
  }
  if (!(Flags & HARRO_UPD_NO_EMP_RESET)) {
    status = NalResetAdapterEx(Handle, kResetKindActivate);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Activate new firmware cmd failed with error 0x%x\n", status);
      return status;
    }
  }
  if (hw->required_reset == 1) return NAL_POWER_CYCLE_NEEDED;
  if (hw->required_reset == 2) return NAL_REBOOT_NEEDED;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroCheckAndPerformRollback(NAL_ADAPTER_HANDLE Handle, u32 Flags) {
  harro_hw* hw = _NalHarroUpdateHw(Handle);
  if (hw == nullptr) return NAL_INVALID_PARAMETER;
  if (InRecovery(Handle, hw)) {
    NalDebugPrint(kMask, "Device is in recovery  mode, rollback is not supported\n");
    return NAL_SUCCESS;
  }
  u32 pending = 0;
  NAL_STATUS status = _NalHarroIsPendingUpdate(Handle, &pending);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Pending Update function is failed with error 0x%x\n", status);
    return status;
  }
  if ((Flags & HARRO_UPD_ROLLBACK) && pending != 0) {
    NalDebugPrint(kMask, "Rollback is required to update new image\n");
    status = NalWriteActivate(Handle, HARRO_UPD_ROLLBACK_BIT);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Write activate function failed with error 0x%x\n", status);
      return status;
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroIsPendingUpdate(NAL_ADAPTER_HANDLE Handle, u32* Flags) {
  harro_hw* hw = _NalHarroUpdateHw(Handle);
  if (hw == nullptr || Flags == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = _NalHarroUpdateTakeToolsAq(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "ERROR: Could not acquire Tools Q \n");
    return status;
  }
  harro_hw_common_caps& caps = hw->dev_caps.common_cap;
  caps.nvm_update_pending_nvm = 0;
  caps.nvm_update_pending_orom = 0;
  caps.nvm_update_pending_netlist = 0;
  if (harro_discover_caps(hw) != HARRO_SUCCESS) {
    NalDebugPrint(kMask, "Can't get device capabilities \n");
    status = NAL_AQ_COMMAND_FAILED;
  } else {
    if (caps.nvm_update_pending_nvm) *Flags |= HARRO_PENDING_NVM;
    if (caps.nvm_update_pending_orom) *Flags |= HARRO_PENDING_OROM;
    if (caps.nvm_update_pending_netlist) *Flags |= HARRO_PENDING_NETLIST;
  }
  _NalHarroUpdateGiveToolsAq(Handle);
  NalDebugPrint(kMask, "Releasing Tools Q\n");
  return status;
}

NAL_STATUS _NalHarroIsPendingUpdate(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Pending) {
  if (Pending == nullptr) return NAL_INVALID_PARAMETER;
  u32 flags = 0;
  const NAL_STATUS status = _NalHarroIsPendingUpdate(Handle, &flags);
  *Pending = status == NAL_SUCCESS && flags != 0 ? TRUE : FALSE;
  return status;
}

NAL_STATUS _NalHarroWaitForResetCompletion(NAL_ADAPTER_HANDLE Handle) {
  harro_hw* hw = _NalHarroUpdateHw(Handle);
  if (hw == nullptr) return NAL_INVALID_PARAMETER;
  for (u32 waited = 0;; waited += 500) {
    NalDelayMilliseconds(500);
    u32 status = 0, csr = 0;
    (void)NalReadMacRegister32(Handle, HARRO_GLGEN_RSTAT, &status);
    if (hw->tools_aq_in_csr) (void)NalReadMacRegister32(Handle, HARRO_CSR_ENABLE, &csr);
    if ((status & 3) == 0 && (!hw->tools_aq_in_csr || (csr & 1))) {
      NalDebugPrint(kMask, "Reset completed \n");
      NalDelayMilliseconds(5000);
      return NAL_SUCCESS;
    }
    if (waited + 500 > 30000) {
      NalDelayMilliseconds(5000);
      return NAL_ADAPTER_RESET_FAILED;
    }
  }
}

NAL_STATUS _NalHarroActivateNewFirmware(NAL_ADAPTER_HANDLE Handle) {
  harro_hw* hw = _NalHarroUpdateHw(Handle);
  if (hw == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = _NalHarroUpdateTakeToolsAq(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "ERROR: Could not acquire Tools Q \n");
    return status;
  }
  HarroUpdateOwnership own{Handle, hw};
  status = own.Take();
  if (status == NAL_SUCCESS) {
    if (harro_aq_nvm_update_empr(hw) != HARRO_SUCCESS) {
      NalDebugPrint(kMask, "ERROR: EMP reset failed\n");
      status = NAL_AQ_COMMAND_FAILED;
    } else {
      status = _NalHarroWaitForResetCompletion(Handle);
      if (status != NAL_SUCCESS) NalDebugPrint(kMask, "ERROR: EMP reset was not finished\n");
    }
  }
  own.Give();
  _NalHarroUpdateGiveToolsAq(Handle);
  NalDebugPrint(kMask, "Releasing Tools Q\n");
  return status;
}

NAL_STATUS _NalHarroSaveFactorySettings(NAL_ADAPTER_HANDLE Handle) {
  harro_hw* hw = _NalHarroUpdateHw(Handle);
  if (hw == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = _NalHarroUpdateTakeToolsAq(Handle);
  if (status != NAL_SUCCESS) return status;
  HarroUpdateOwnership own{Handle, hw};
  status = own.Take();
  if (status == NAL_SUCCESS && harro_nvm_save_factory_settings(hw) != HARRO_SUCCESS) {
    status = NAL_AQ_SEND_COMMAND_FAILED;
  }
  own.Give();
  _NalHarroUpdateGiveToolsAq(Handle);
  return status;
}

NAL_STATUS _NalHarroGetFwLog(NAL_ADAPTER_HANDLE Handle, u16 Size, void* Buffer) {
  harro_hw* hw = _NalHarroUpdateHw(Handle);
  if (hw == nullptr || Buffer == nullptr) return NAL_INVALID_PARAMETER;
  // Under the Tools queue, as every firmware command of the module.
  NAL_STATUS status = _NalHarroUpdateTakeToolsAq(Handle);
  if (status != NAL_SUCCESS) return status;
  if (harro_aq_get_fw_log(hw, Size, Buffer, nullptr) != HARRO_SUCCESS) {
    status = NAL_AQ_COMMAND_FAILED;
  }
  _NalHarroUpdateGiveToolsAq(Handle);
  return status;
}

NAL_STATUS _NalHarroGetFwLog(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size) {
  // The firmware log is at most one admin-queue buffer.
  if (Size > 0xFFFF) Size = 0xFFFF;
  return _NalHarroGetFwLog(Handle, static_cast<u16>(Size), static_cast<void*>(Buffer));
}

NAL_STATUS _NalHarroSetPxeMode(NAL_ADAPTER_HANDLE Handle, u8 Enable) {
  if (Enable) {
    NalDebugPrint(kMask, "Cannot enable PXE mode - Feature not supported");
    return NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
  }
  if (Handle == nullptr || _NalHarroUpdateHw(Handle) == nullptr) {
    NalDebugPrint(kMask, "Cannot disable PXE mode - Handle is invalid");
    return NAL_INVALID_PARAMETER;
  }
  const NAL_STATUS status = NalWriteMacRegister32(Handle, HARRO_PXE_MODE, 1);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Cannot disable PXE mode - Write error %s",
                  NalGetStatusCodeDescription(status));
  }
  return status;
}
