// Harro FPX package operations, the preparation of a firmware-managed NVM
// update (package data and component table), the EOM check of the
// factory-settings area and the module's switch-filter entry points.
#include <cstring>

#include "harro_flex_pipe.h"
#include "harro_i_aq.h"
#include "harro_nvm.h"
#include "harro_osdep.h"
#include "harro_switch.h"
#include "harro_update.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalmemory.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kFpxMask = 0x40;
constexpr NAL_DEBUG_MASK kEntryMask = 0x10000;
constexpr NAL_DEBUG_MASK kUpdateMask = 0x80000;
constexpr u32 kSegmentHeader = HARRO_SEG_HDR_SIZE;
constexpr u32 kNotReadBack = 0x80000000u;
// The firmware's security answers to a package download.
constexpr u32 kSecurityFirst = 24, kSecurityLast = 28;

const char* StatusText(harro_status status) {
  return harro_status_text(status);
}

// The firmware's return code of the download (kept by the hardware code
// before the lock release's answer replaces the queue's last one).
u32 LastReturnCode(const harro_hw* hw) {
  if (hw->pkg_download_status != 0) return hw->pkg_download_status;
  if (hw->tools_aq_mode && hw->tools_aq_in_csr) return hw->csr_last_status;
  return hw->adminq.sq_last_status;
}

NAL_STATUS MapWriteResult(const harro_hw* hw, harro_status result) {
  if (result == 0) return NAL_SUCCESS;
  if (result == HARRO_ERR_AQ_NO_WORK) return NAL_FPX_ALREADY_LOADED;
  if (result == HARRO_ERR_INVALID_PARAMETER || result == HARRO_ERR_BUFFER_TOO_SHORT) {
    return NAL_INVALID_PARAMETER;
  }
  // A firmware refusal is an admin-queue error; the return code says why.
  if (result == HARRO_ERR_AQ_ERROR) {
    const u32 code = LastReturnCode(hw);
    if (code >= kSecurityFirst && code <= kSecurityLast) return NAL_FPX_SECURITY_ERROR;
  }
  return NAL_FPX_NOT_LOADED;
}

}  // namespace

NAL_STATUS _NalHarroWriteFpxPackage(NAL_ADAPTER_HANDLE Handle, u8* Package, u32 Size) {
  harro_hw* hw = _NalHarroUpdateHw(Handle);
  if (hw == nullptr || Package == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = _NalHarroUpdateTakeToolsAq(Handle);
  if (status != NAL_SUCCESS) return status;
  const harro_status result = harro_copy_and_load_package(hw, Package, Size);
  _NalHarroUpdateGiveToolsAq(Handle);
  status = MapWriteResult(hw, result);
  NalDebugPrint(kFpxMask, "%s: %s\n", __func__, StatusText(result));
  return status;
}

NAL_STATUS _NalHarroReadFpxPackageSelected(NAL_ADAPTER_HANDLE Handle, u8* Package, u32 Size) {
  harro_hw* hw = _NalHarroUpdateHw(Handle);
  if (hw == nullptr || Package == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = _NalHarroUpdateTakeToolsAq(Handle);
  if (status != NAL_SUCCESS) return status;
  harro_status result = harro_validate_package_buffer(Package, Size);
  if (result != HARRO_SUCCESS) {
    NalDebugPrint(kFpxMask, "%s: failed to verify pkg (err: %d)\n", __func__, result);
    _NalHarroUpdateGiveToolsAq(Handle);
    return NAL_FPX_BAD_PACKAGE;
  }
  auto* header = reinterpret_cast<harro_pkg_hdr*>(Package);
  auto* seg = reinterpret_cast<harro_seg*>(harro_find_seg_in_pkg(hw, HARRO_SEG_TYPE_HARRO, header));
  harro_buf_table* table = seg != nullptr ? harro_seg_buf_table(seg) : nullptr;
  if (table == nullptr || table->buf_count == 0) {
    _NalHarroUpdateGiveToolsAq(Handle);
    return NAL_FPX_BAD_PACKAGE;
  }
  auto BufHeader = [&](u32 i) {
    return reinterpret_cast<harro_buf_hdr*>(harro_buf_table_buf(table, i)->buf);
  };
  if (BufHeader(0)->section_entry[0].type & kNotReadBack) {
    _NalHarroUpdateGiveToolsAq(Handle);
    return NAL_FPX_BAD_PACKAGE;
  }
  result = harro_acquire_global_cfg_lock(hw, HARRO_RES_READ);
  if (result != HARRO_SUCCESS && result != HARRO_ERR_AQ_NO_WORK) {
    _NalHarroUpdateGiveToolsAq(Handle);
    return NAL_GLOBAL_CONFIG_LOCK_FAILED;
  }
  // A "no work" answer grants nothing: there is then no lock to give back.
  const bool locked = result == HARRO_SUCCESS;
  status = NAL_SUCCESS;
  for (u32 i = 0; i < table->buf_count; i++) {
    harro_buf_hdr* buf = BufHeader(i);
    const u32 type = buf->section_entry[0].type;
    result = harro_aq_upload_section(hw, buf, buf->data_end, nullptr);
    NalDebugPrint(kFpxMask, "%s: Buffer %d, Section Type: %x %s\n", __func__, static_cast<int>(i),
                  type, StatusText(result));
    if (result != HARRO_SUCCESS) {
      status = NAL_FPX_READ_FAILED;
      break;
    }
    if (i + 1 < table->buf_count) {
      harro_buf_hdr* next = BufHeader(i + 1);
      if (next->section_count != 0 && (next->section_entry[0].type & kNotReadBack)) break;
    }
  }
  if (locked) harro_release_global_cfg_lock(hw);
  _NalHarroUpdateGiveToolsAq(Handle);
  NalDebugPrint(kFpxMask, "%s: %s\n", __func__, StatusText(result));
  return status;
}

NAL_STATUS _NalHarroGetFpxPackageInfo(NAL_ADAPTER_HANDLE Handle, NAL_FPX_PACKAGE_INFO* Info) {
  harro_hw* hw = _NalHarroUpdateHw(Handle);
  if (hw == nullptr || Info == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = _NalHarroUpdateTakeToolsAq(Handle);
  if (status != NAL_SUCCESS) return status;
  const harro_status result = harro_get_pkg_info(hw);
  if (result != HARRO_SUCCESS) {
    status = NAL_DEVICE_INFORMATION_FAILED;
  } else {
    std::memcpy(Info->Version, hw->active_pkg_version, sizeof(Info->Version));
    std::memcpy(Info->Name, hw->active_pkg_name, sizeof(Info->Name));
    std::memcpy(Info->NameTail, hw->active_pkg_name + 28, sizeof(Info->NameTail));
  }
  _NalHarroUpdateGiveToolsAq(Handle);
  NalDebugPrint(kFpxMask, "%s: %s\n", __func__, StatusText(result));
  return status;
}

NAL_STATUS _NalHarroGetFpxPackageInfoFromBuffer(NAL_ADAPTER_HANDLE Handle, u8* Package, u32 Size,
                                                NAL_FPX_PACKAGE_INFO* Info) {
  NAL_STATUS status = _NalHarroUpdateTakeToolsAq(Handle);
  if (status != NAL_SUCCESS) return status;
  status = [&]() -> NAL_STATUS {
    if (Info == nullptr || Package == nullptr) return NAL_INVALID_PARAMETER;
    std::memset(Info, 0, sizeof(*Info));
    if (Size < 12) return NAL_INVALID_PARAMETER;
    const u32 count = _NalHarroUpdateLe32(Package + 4);
    if (count < 1) return NAL_FPX_BAD_PACKAGE;
    if (u64{Size} < 8 + 4 * u64{count}) return NAL_INVALID_PARAMETER;
    const u8* metadata = nullptr;
    const u8* harro = nullptr;
    for (u32 i = 0; i < count; i++) {
      const u64 offset = _NalHarroUpdateLe32(Package + 8 + 4 * i);
      if (Size < offset + kSegmentHeader) return NAL_INVALID_PARAMETER;
      const u8* seg = Package + offset;
      const u32 seg_size = _NalHarroUpdateLe32(seg + 8);
      if (Size < offset + seg_size) return NAL_INVALID_PARAMETER;
      const u32 type = _NalHarroUpdateLe32(seg);
      // The bytes read of each kind must lie inside the buffer too: a
      // short segment at its end would be read past it.
      if (type == HARRO_SEG_TYPE_METADATA && metadata == nullptr) {
        if (Size < offset + sizeof(harro_meta_seg)) return NAL_INVALID_PARAMETER;
        metadata = seg;
      } else if (type == HARRO_SEG_TYPE_HARRO && harro == nullptr) {
        harro = seg;
      }
    }
    if (metadata != nullptr) {
      std::memcpy(Info->Version, metadata + 44, 4);
      std::memcpy(Info->Name, metadata + 52, 32);
      std::memcpy(Info->NameTail, metadata + 80, 4);
      return NAL_SUCCESS;
    }
    if (harro != nullptr) {
      std::memcpy(Info->Version, harro + 4, 4);
      std::memcpy(Info->Name, harro + 12, 32);
      std::memcpy(Info->NameTail, harro + 40, 4);
      char name[33] = {};
      std::memcpy(name, Info->Name, 32);
      NalDebugPrint(kFpxMask, "Harro Pkg: %d.%d.%d.%d, %s\n", Info->Version[0], Info->Version[1],
                    Info->Version[2], Info->Version[3], name);
      return NAL_SUCCESS;
    }
    return NAL_FPX_BAD_PACKAGE;
  }();
  _NalHarroUpdateGiveToolsAq(Handle);
  NalDebugPrint(kFpxMask, "%s: %s\n", __func__, NalGetStatusCodeDescription(status));
  return status;
}

NAL_STATUS _NalHarroTestFpxPackage(NAL_ADAPTER_HANDLE Handle, u8* Package, u32 Size) {
  if (Package == nullptr || Size == 0) return NAL_INVALID_PARAMETER;
  u8* copy = _NalAllocateZeroed<u8>(Size);
  if (copy == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  std::memcpy(copy, Package, Size);
  NAL_STATUS status = _NalHarroWriteFpxPackage(Handle, Package, Size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFpxMask, "%s: failed to write pkg - err: %x\n", __func__, status);
  } else {
    status = _NalHarroReadFpxPackageSelected(Handle, copy, Size);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFpxMask, "%s: failed to read pkg - err: %x\n", __func__, status);
    } else {
      for (u32 i = 0; i < Size; i++) {
        if (copy[i] != Package[i]) {
          NalDebugPrint(kFpxMask, "%s: failed on %d byte\n", __func__, static_cast<int>(i));
          status = NAL_FPX_READ_FAILED;
          break;
        }
      }
    }
  }
  NalDebugPrint(kFpxMask, "%s: %s\n", __func__, NalGetStatusCodeDescription(status));
  _NalFreeAndClear(copy);
  return status;
}

namespace {

// Package data (0x070A), then the components handed over (0x070B) with
// their transfer markers: a sole component 5; of several the first 1, the
// middle one 2, the last 4.
NAL_STATUS HandOver(harro_hw* hw, NAL_PREPARE_UPDATE_INFO* Info, u8* ComponentResponse,
                    u8* ComponentResponseCode, const bool handed[3], u32 remaining) {
  if (harro_nvm_set_package_data(hw, false, Info->PackageData, Info->PackageDataLength, nullptr) !=
      HARRO_SUCCESS) {
    NalDebugPrint(kUpdateMask, "Command 0x070A failed!\n");
    return NAL_AQ_COMMAND_FAILED;
  }
  const bool several = remaining > 1;
  u8 marker = remaining == 1 ? 5 : 1;
  for (u32 i = 0; i < 3 && remaining > 0; i++) {
    if (handed[i]) {
      if (harro_nvm_pass_component_table(hw, Info->Component[i].Buffer, Info->Component[i].Length,
                                         marker, ComponentResponse, ComponentResponseCode,
                                         nullptr) != HARRO_SUCCESS) {
        NalDebugPrint(kUpdateMask, "Command 0x070B failed!\n");
        return NAL_AQ_COMMAND_FAILED;
      }
      remaining--;
      if (several) marker = 2;
    }
    if (several && remaining == 1) marker = 4;
  }
  return NAL_SUCCESS;
}

}  // namespace

NAL_STATUS _NalHarroPrepareUpdate(NAL_ADAPTER_HANDLE Handle, NAL_PREPARE_UPDATE_INFO* Info,
                                  u8* Image, u8* ComponentResponse, u8* ComponentResponseCode,
                                  u32 ImageSize, u8 WholeImage, u32 UpdateFlags) {
  NalDebugPrint(kEntryMask, "Entering %s.\n", __func__);
  harro_hw* hw = _NalHarroUpdateHw(Handle);
  if (hw == nullptr) return NAL_INVALID_PARAMETER;
  HarroUpdateOwnership own{Handle, hw};
  {
    const NAL_STATUS status = own.Take();
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kUpdateMask, "ERROR: Failed to acquire flash ownership\n");
      return status;
    }
  }
  const NAL_STATUS status = [&]() -> NAL_STATUS {
    if (WholeImage == 1 && (ImageSize < 0x7FF000 || ImageSize > 0x1000000)) {
      NalDebugPrint(kUpdateMask, "Incorrect image size.\n");
      return NAL_FLASH_BAD_IMAGE;
    }
    if (WholeImage == 1 && !(UpdateFlags & HARRO_UPD_NO_IMAGE_CHECK)) {
      const u32 checks = (UpdateFlags & HARRO_UPD_NO_OROM) ? 0xBF : 0xFF;
      const NAL_STATUS check = NalValidateImageForUpdate(Handle, checks, Image, ImageSize);
      if (check != NAL_SUCCESS) {
        // An image that failed its check is not handed over.
        NalDebugPrint(kUpdateMask, "Image check failed, the update is not continued.\n");
        return check;
      }
    }
    NAL_STATUS step = _NalHarroCheckAndPerformRollback(Handle, UpdateFlags);
    if (step != NAL_SUCCESS) return step;
    if (!(UpdateFlags & HARRO_UPD_NEW_COMMANDS) || !hw->dev_caps.common_cap.nvm_unified_update) {
      NalDebugPrint(kUpdateMask, "Flags or caps indicated that new cmds should not be called.\n");
      return NAL_SUCCESS;
    }
    if (Info == nullptr || Info->PackageData == nullptr) {
      NalDebugPrint(kUpdateMask, "Buffer is NULL");
      return NAL_INVALID_PARAMETER;
    }
    // Only the components that will be handed over count for the markers.
    bool handed[3] = {};
    u32 counted = 0, remaining = 0;
    for (u32 i = 0; i < 3; i++) {
      if (Info->Component[i].Pass != 1) continue;
      counted++;
      if (Info->Component[i].Buffer == nullptr || Info->Component[i].Length == 0) {
        NalDebugPrint(kUpdateMask, "Buffer is NULL or empty for 0x070B module: %d.\n",
                      static_cast<int>(i));
        return NAL_INVALID_PARAMETER;
      }
      handed[i] = !((i == 0 && (UpdateFlags & HARRO_UPD_NO_OROM)) ||
                    (i == 1 && (UpdateFlags & HARRO_UPD_NO_COMPONENT1)));
      if (handed[i]) remaining++;
    }
    if (counted == 0) {
      NalDebugPrint(kUpdateMask, "No modules for update, while there should be.\n");
      return NAL_INVALID_PARAMETER;
    }
    // The commands go to the firmware under the Tools queue, as every
    // firmware operation of the module does (in Tools-queue mode nothing
    // reaches it otherwise).
    step = _NalHarroUpdateTakeToolsAq(Handle);
    if (step != NAL_SUCCESS) return step;
    step = HandOver(hw, Info, ComponentResponse, ComponentResponseCode, handed, remaining);
    _NalHarroUpdateGiveToolsAq(Handle);
    return step;
  }();
  own.Give();
  return status;
}

NAL_STATUS _NalHarroIsEomDone(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Done) {
  NalDebugPrint(kEntryMask, "Entering %s.\n", __func__);
  if (Done == nullptr) return NAL_INVALID_PARAMETER;
  u16 pointer = 0;
  NAL_STATUS status = NalReadShadowRamBuffer16(Handle, HARRO_SR_FACTORY_SETTINGS_PTR, 1, &pointer);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kEntryMask, "Could not read Factory Settings word.\n");
    return status;
  }
  const u32 offset = u32{static_cast<u16>(pointer & 0x7FFF)} * 4096 + 4;
  u16 marker = 0;
  status = NalReadFlash16(Handle, offset, &marker);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kEntryMask, "Could not read Password word from the flash.\n");
    return status;
  }
  *Done = marker == HARRO_EOM_MARKER ? TRUE : FALSE;
  return NAL_SUCCESS;
}

u32 _NalHarroConvertSwitchFilter(const NAL_SWITCH_FILTER* Filter, harro_fltr_info* Rule) {
  if (Filter == nullptr || Rule == nullptr) return 1;
  harro_fltr_info rule = {};
  const u8* m = Filter->Match;
  switch (Filter->Kind) {
    case 0:
      rule.lkup_type = HARRO_SW_LKUP_MAC;
      std::memcpy(rule.l_data.mac.mac_addr, m, 6);
      break;
    case 1:
      rule.lkup_type = HARRO_SW_LKUP_MAC_VLAN;
      std::memcpy(rule.l_data.mac_vlan.mac_addr, m, 6);
      std::memcpy(&rule.l_data.mac_vlan.vlan_id, m + 6, 2);
      break;
    case 2:
      rule.lkup_type = HARRO_SW_LKUP_VLAN;
      std::memcpy(&rule.l_data.vlan.vlan_id, m, 2);
      break;
    case 3:
      rule.lkup_type = HARRO_SW_LKUP_ETHERTYPE_MAC;
      std::memcpy(&rule.l_data.ethertype_mac.ethertype, m, 2);
      std::memcpy(rule.l_data.ethertype_mac.mac_addr, m + 2, 6);
      break;
    default:
      return 1;
  }
  rule.flag = Filter->RuleFlag;
  if (Filter->Source > 0xFFFF) return 1;
  rule.src = static_cast<u16>(Filter->Source);
  rule.fltr_act = Filter->Action;
  switch (Filter->Action) {
    case HARRO_FWD_TO_VSI:
    case HARRO_FWD_TO_VSI_LIST:
      if (Filter->Destination & ~0x3FFu) return 1;
      rule.fwd_id.hw_vsi_id = static_cast<u16>(Filter->Destination);
      break;
    case HARRO_FWD_TO_Q:
    case HARRO_FWD_TO_QGRP:
      if (Filter->Destination & ~0x7FFu) return 1;
      rule.fwd_id.q_id = static_cast<u16>(Filter->Destination);
      break;
    case HARRO_DROP_PACKET:
      break;
    default:
      return 1;
  }
  // The switch code takes MAC and VLAN rules only from a VSI: the module's.
  rule.src_id = HARRO_SRC_ID_VSI;
  rule.vsi_handle = HARRO_MODULE_VSI_HANDLE;
  *Rule = rule;
  return 0;
}

NAL_STATUS _NalHarroUpdateSwitchFilters(NAL_ADAPTER_HANDLE Handle, NAL_SWITCH_FILTER* Filters,
                                        u32 Count, u8 Add) {
  harro_hw* hw = _NalHarroUpdateHw(Handle);
  if (hw == nullptr || (Filters == nullptr && Count != 0)) return NAL_INVALID_PARAMETER;
  if (Count == 0) return NAL_SUCCESS;
  harro_fltr_list_entry* entries = _NalAllocateZeroed<harro_fltr_list_entry>(Count);
  if (entries == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  harro_list_head lists[4];
  for (harro_list_head& l : lists) harro_list_init(&l);
  for (u32 i = 0; i < Count; i++) {
    if (Filters[i].Kind > 3 || _NalHarroConvertSwitchFilter(&Filters[i], &entries[i].fltr_info)) {
      _NalFreeAndClear(entries);
      return NAL_INVALID_PARAMETER;
    }
    entries[i].status = static_cast<harro_status>(Filters[i].Status);
    harro_list_add_tail(&entries[i].list_entry, &lists[Filters[i].Kind]);
  }
  // The switch code's commands go under the Tools queue.
  NAL_STATUS status = _NalHarroUpdateTakeToolsAq(Handle);
  if (status != NAL_SUCCESS) {
    _NalFreeAndClear(entries);
    return status;
  }
  harro_status results[4];
  if (Add == 1) {
    results[0] = harro_add_mac_rules(hw, &lists[0]);
    results[1] = harro_add_mac_vlan_rules(hw, &lists[1]);
    results[2] = harro_add_vlan_rules(hw, &lists[2]);
    results[3] = harro_add_eth_rules(hw, &lists[3]);
  } else {
    results[0] = harro_remove_mac_rules(hw, &lists[0]);
    results[1] = harro_remove_mac_vlan_rules(hw, &lists[1]);
    results[2] = harro_remove_vlan_rules(hw, &lists[2]);
    results[3] = harro_remove_eth_rules(hw, &lists[3]);
  }
  _NalHarroUpdateGiveToolsAq(Handle);
  for (harro_status r : results) {
    if (r != HARRO_SUCCESS) status = NAL_AQ_COMMAND_FAILED;
  }
  for (u32 i = 0; i < Count; i++) {
    Filters[i].RuleId = entries[i].fltr_info.fltr_rule_id;
    Filters[i].Status = static_cast<u32>(entries[i].status);
  }
  _NalFreeAndClear(entries);
  return status;
}

NAL_STATUS _NalHarroAddSwitchFilter(NAL_ADAPTER_HANDLE Handle, NAL_SWITCH_FILTER* Filter) {
  return _NalHarroUpdateSwitchFilters(Handle, Filter, 1, 1);
}
NAL_STATUS _NalHarroAddSwitchFilters(NAL_ADAPTER_HANDLE Handle, NAL_SWITCH_FILTER* Filters,
                                     u32 Count) {
  return _NalHarroUpdateSwitchFilters(Handle, Filters, Count, 1);
}
NAL_STATUS _NalHarroRemoveSwitchFilter(NAL_ADAPTER_HANDLE Handle, NAL_SWITCH_FILTER* Filter) {
  return _NalHarroUpdateSwitchFilters(Handle, Filter, 1, 0);
}
NAL_STATUS _NalHarroRemoveSwitchFilters(NAL_ADAPTER_HANDLE Handle, NAL_SWITCH_FILTER* Filters,
                                        u32 Count) {
  return _NalHarroUpdateSwitchFilters(Handle, Filters, Count, 0);
}
