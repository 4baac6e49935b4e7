// Short Fenra operations: wake-up filters and status, FCoE receive
// filtering, the part-number string, the firmware's recovery state and its
// version from the flash, a register-access probe, the two ways of
// programming the RSS key and lookup table, and the operations that answer
// fixed values.
#include <cstring>

#include "fenra_i_aq.h"
#include "fenra_reset.h"
#include "fenra_rss_alt.h"
#include "fenra_switch.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kWakeEnable = 0xB8080;
constexpr u32 kWakeControl = 0x6B200;
constexpr u32 kWakeGlobal = 0x6C800;
constexpr u32 kWakeFilter = 0x6B400;
constexpr u32 kWakeStatus = 0x6B600;
constexpr u32 kWakeSeen = 1u << 2;

constexpr u32 kFilterControl = 0x1C0AC0;
constexpr u32 kFcoeEnable = 1u << 18;
constexpr u32 kHashEnable1 = 0x245980;
constexpr u32 kFcoeHashTypes = 0x30;
constexpr u32 kFcoeSetting = 0x269BA4;
constexpr u32 kFcoeClasses = 0x245700;
constexpr u32 kVsiFilterControl = 0x206000;
constexpr u32 kVsiFilterControls = 384;  // one register per VSI number
constexpr u32 kVsiFcoeEnable = 1u << 11;

constexpr u32 kRssKey = 0x244800;
constexpr u32 kRssKeyRegisters = 13;
constexpr u32 kLookupTable = 0x240000;

constexpr u32 kFirmwareVersionModule = 20;
constexpr u32 kFirmwareVersionOffset = 968;

// Registers of another PF are reached through their own offset only in the
// direct programming mode of a release firmware.
u32 PfOffset(NAL_ADAPTER_HANDLE Handle, const NAL_FENRA_ADAPTER_INTERFACE& Record) {
  if (_NalFenraIsFlashProgrammingMode(Handle) || _NalFenraIsDebugFirmware(Handle) == 1) return 0;
  return 4u * Record.Hw.pf_id;
}

void SetBits(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Bits) {
  u32 value = 0;
  (void)_NalFenraReadMacRegister32Safe(Handle, Offset, &value);
  (void)_NalWriteMacRegister32ViaAq(Handle, Offset, value | Bits);
}

}  // namespace

NAL_STATUS _NalFenraSetWakeUpFilters(NAL_ADAPTER_HANDLE Handle, u32 Filters) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  const u32 pf = PfOffset(Handle, *record);
  SetBits(Handle, kWakeEnable + pf, 1u << 0);
  SetBits(Handle, kWakeControl + pf, 1u << 5);
  SetBits(Handle, kWakeGlobal, 1u << 0);
  u32 selection = 1;
  if (Filters == 2) selection = 2;
  if (Filters == 0xF00FF) selection = 11;
  (void)_NalWriteMacRegister32ViaAq(Handle, kWakeFilter + pf, selection);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraClearWakeUpStatus(NAL_ADAPTER_HANDLE Handle) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  return _NalWriteMacRegister32ViaAq(Handle, kWakeStatus + PfOffset(Handle, *record), 0xFFFFFFFF);
}

NAL_STATUS _NalFenraGetWakeUpStatus(NAL_ADAPTER_HANDLE Handle, u32* Reasons) {
  if (Reasons == nullptr) return NAL_INVALID_PARAMETER;
  u32 value = 0;
  const NAL_STATUS status = NalReadMacRegister32(Handle, kWakeStatus, &value);
  if (status != NAL_SUCCESS || (value & kWakeSeen) == 0) return status;
  if ((value & 1u) != 0) *Reasons |= 1;
  if ((value & 2u) != 0) *Reasons |= 2;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraEnableRxFcoeFiltering(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  fenra_hw* hw = &record->Hw;
  if (!Enable) {
    fenra_write_rx_ctl(hw, kHashEnable1, fenra_read_rx_ctl(hw, kHashEnable1) & ~kFcoeHashTypes);
    return NAL_NOT_IMPLEMENTED;
  }
  // The per-VSI register is indexed by the main VSI's number; without a
  // main VSI (or with a number past the registers) there is none to set.
  if (record->MainVsi.seid == 0 || record->MainVsi.vsi_number >= kVsiFilterControls) {
    return NAL_CONFIGURATION_FAILED;
  }
  u32 value = 0;
  if (NalReadMacRegister32(Handle, kFilterControl, &value) == NAL_SUCCESS) {
    (void)NalWriteMacRegister32(Handle, kFilterControl, value | kFcoeEnable);
  }
  fenra_write_rx_ctl(hw, kHashEnable1, fenra_read_rx_ctl(hw, kHashEnable1) | kFcoeHashTypes);
  if (NalReadMacRegister32(Handle, kFcoeSetting, &value) == NAL_SUCCESS) {
    (void)NalWriteMacRegister32(Handle, kFcoeSetting, value & ~(1u << 2));
  }
  if (NalReadMacRegister32(Handle, kFcoeClasses, &value) == NAL_SUCCESS) {
    (void)NalWriteMacRegister32(Handle, kFcoeClasses, value & ~0xEEu);
  }
  const u32 vsi = kVsiFilterControl + 4u * record->MainVsi.vsi_number;
  const NAL_STATUS status = NalReadMacRegister32(Handle, vsi, &value);
  if (status == NAL_SUCCESS) (void)NalWriteMacRegister32(Handle, vsi, value | kVsiFcoeEnable);
  return status;
}

NAL_STATUS _NalFenraReadPbaString(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Buffer == nullptr || Size == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NalAcquireFlashOwnership(Handle, FALSE);
  if (status != NAL_SUCCESS) return status;
  if (fenra_read_pba_string(&record->Hw, Buffer, *Size) != FENRA_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_EEPROM, "ERROR: Failed to read Part Number string.\n");
    status = NAL_EEPROM_READ_FAILED;
  }
  (void)NalReleaseFlashOwnership(Handle);
  return status;
}

NAL_STATUS _NalFenraGetFirmwareRecoveryMode(NAL_ADAPTER_HANDLE Handle, u32* Mode) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (adapter == nullptr || record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Mode == nullptr) return NAL_INVALID_PARAMETER;
  u32 value = 0;
  if (adapter->BaseDriverPresent) {
    u64 wide = 0;
    if (fenra_aq_debug_read_register(&record->Hw, NAL_FENRA_FW_STATE_REGISTER, &wide, nullptr) !=
        FENRA_SUCCESS) {
      return NAL_AQ_COMMAND_FAILED;
    }
    value = static_cast<u32>(wide);
  } else {
    (void)NalReadMacRegister32(Handle, NAL_FENRA_FW_STATE_REGISTER, &value);
  }
  switch ((value >> 16) & 0xFF) {
    case 0x0B:
    case 0x30:
      *Mode = 1;
      break;
    case 0x0C:
    case 0x31:
      *Mode = 2;
      break;
    case 0x32:
      *Mode = 3;
      break;
    case 0x33:
      *Mode = 4;
      break;
    default:
      *Mode = 0;
      break;
  }
  return NAL_SUCCESS;
}

BOOLEAN _NalFenraIsFirmwareInRecoveryMode(NAL_ADAPTER_HANDLE Handle) {
  u32 mode = 0;
  return _NalFenraGetFirmwareRecoveryMode(Handle, &mode) == NAL_SUCCESS && mode != 0;
}

u32 _NalFenraGetMaxFilterCount(NAL_ADAPTER_HANDLE Handle, u32 FilterKind) {
  (void)Handle;
  (void)FilterKind;
  return 0;
}

NAL_STATUS _NalFenraConfigureBcn(NAL_ADAPTER_HANDLE Handle, u8 Queue, u8 FilterIndex,
                                 u16 EtherType, BOOLEAN Enable) {
  (void)Handle;
  (void)Queue;
  (void)FilterIndex;
  (void)EtherType;
  (void)Enable;
  return NAL_NOT_IMPLEMENTED;
}

NAL_STATUS _NalFenraEnableMultiplePacketBuffers(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                                u32* BufferCount) {
  (void)Handle;
  (void)Enable;
  (void)BufferCount;
  return NAL_NOT_IMPLEMENTED;
}

u32 _NalFenraGetMsixVectorMask(NAL_ADAPTER_HANDLE Handle) {
  (void)Handle;
  return 0xFFFFFFFF;
}

NAL_STATUS _NalFenraCheckOverheating(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Overheated) {
  (void)Handle;
  (void)Overheated;
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering %s\n", __func__);
  return NAL_RESOURCE_NOT_AVAILABLE;
}

NAL_STATUS _NalFenraAcquirePhyFlashOwnershipStub(NAL_ADAPTER_HANDLE Handle) {
  (void)Handle;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraReleasePhyFlashOwnershipStub(NAL_ADAPTER_HANDLE Handle) {
  (void)Handle;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraResetPhy(NAL_ADAPTER_HANDLE Handle) {
  return _NalFenraQeltResetPhyEx(Handle, 15);
}

NAL_STATUS _NalFenraGetFirmwareVersionFromFlash(NAL_ADAPTER_HANDLE Handle, u32* Version) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Version == nullptr) return NAL_INVALID_PARAMETER;
  u8 flat = 0;
  {
    const NAL_STATUS status = _NalFenraIsNvmFlat(Handle, &flat, nullptr, 0);
    if (status != NAL_SUCCESS) return status;
  }
  const u32 reported =
      static_cast<u32>(record->Hw.aq.fw_maj_ver) << 16 | record->Hw.aq.fw_min_ver;
  if (flat != 0) {
    *Version = reported;
    return NAL_SUCCESS;
  }
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr || adapter->NalInterface.ReadFlashModule == nullptr) {
    // An adapter opened without flash access has no module read: the
    // version the admin queue reported is the same firmware's.
    *Version = reported;
    return NAL_SUCCESS;
  }
  u8 bytes[4] = {};
  const NAL_STATUS status = NalReadFlashModule(
      Handle, static_cast<NAL_FLASH_MODULES>(kFirmwareVersionModule), kFirmwareVersionOffset,
      bytes, sizeof(bytes));
  if (status != NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_FLASH, "Can't read flash module.\n");
    return status;
  }
  const u32 dword = fenra_get_le32(bytes);
  *Version = dword << 16 | dword >> 16;
  NalDebugPrint(NAL_DEBUG_FLASH, "FW version from flash: 0x%X.\n", *Version);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraGetFirmwareVersionFromImage(NAL_ADAPTER_HANDLE Handle, u8* Image,
                                                u32 ImageSize, u32* Version) {
  if (Version == nullptr) return NAL_INVALID_PARAMETER;
  u8* module = nullptr;
  u32 size = 0;
  const NAL_STATUS status =
      NalGetModuleFromComboImage(Handle, static_cast<NAL_FLASH_MODULES>(kFirmwareVersionModule),
                                 Image, ImageSize, &module, &size);
  if (status != NAL_SUCCESS) return status;
  // The module must hold the version dword.
  if (module == nullptr || size < kFirmwareVersionOffset + 4) return NAL_INVALID_PARAMETER;
  const u32 dword = fenra_get_le32(module + kFirmwareVersionOffset);
  *Version = dword << 16 | dword >> 16;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraTestRegisterAccess(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering %s\n", __func__);
  u32 value = 0xFFFFFFFF;
  NAL_STATUS status = NAL_SUCCESS;
  for (u32 attempt = 0; attempt <= 10; attempt++) {
    NalDelayMilliseconds(10 * attempt * attempt);
    status = _NalFenraReadMacRegister32(Handle, NAL_FENRA_RESET_STATUS, &value);
    if (status != NAL_SUCCESS || value != 0xFFFFFFFF) return status;
  }
  NalDebugPrint(0x200, "Cannot access to registers - the read register value is 0x%X\n", value);
  return NAL_REGISTERS_NOT_ACCESSIBLE;
}

NAL_STATUS _NalFenraReadHmcPage(NAL_ADAPTER_HANDLE Handle, u32 SdIndex, u32 PdIndex,
                                NAL_FENRA_HMC_PAGE* Page) {
  constexpr u32 kMask = 0x4000000;
  if (Page == nullptr || Page->Buffer == nullptr) return NAL_INVALID_PARAMETER;
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  const fenra_hmc_sd_table& table = record->Hw.hmc.sd_table;
  if (table.sd_entry == nullptr) {
    NalDebugPrint(kMask, "HMC is not allocated\n");
    return NAL_HMC_NOT_INITIALIZED;
  }
  Page->SdCount = table.sd_cnt;
  if (SdIndex >= table.sd_cnt) {
    NalDebugPrint(kMask, "Asked SdIndex %d is greater than limit %d\n", SdIndex, table.sd_cnt);
    return NAL_HMC_PAGE_NOT_VALID;
  }
  if (PdIndex >= FENRA_HMC_PD_CNT_IN_SD) {
    NalDebugPrint(kMask, "Asked PdIndex %d is greater than limit %d\n", PdIndex,
                  FENRA_HMC_PD_CNT_IN_SD);
    return NAL_HMC_PAGE_NOT_VALID;
  }
  const fenra_hmc_sd_entry& entry = table.sd_entry[SdIndex];
  std::memset(Page->Buffer, 0, Page->BufferSize);
  Page->PageKind = NAL_FENRA_HMC_PAGE_NONE;
  Page->PageSize = 0;
  Page->DescriptorByte = 0;
  Page->Present = 0;
  const fenra_hmc_bp* page = nullptr;
  switch (entry.entry_type) {
    case FENRA_SD_TYPE_DIRECT:
      if (entry.valid) {
        page = &entry.bp;
        Page->SdIndex = SdIndex;
        Page->PageKind = NAL_FENRA_HMC_PAGE_DIRECT;
      }
      break;
    case FENRA_SD_TYPE_PAGED: {
      const fenra_hmc_pd_entry* pds = entry.pd_table.pd_entry;
      if (pds == nullptr) return NAL_HMC_PAGE_NOT_ALLOCATED;
      Page->SdIndex = SdIndex;
      Page->PdIndex = PdIndex;
      if (pds[PdIndex].valid) {
        page = &pds[PdIndex].bp;
        Page->PageKind = NAL_FENRA_HMC_PAGE_PAGED;
      }
      break;
    }
    case FENRA_SD_TYPE_INVALID:
      break;
    default:
      return NAL_NOT_IMPLEMENTED;
  }
  if (page == nullptr) return NAL_SUCCESS;
  Page->Present = 1;
  Page->PageSize = page->addr.size;
  Page->DescriptorByte = static_cast<u8>(page->entry_type);
  if ((page->addr.size >> 32) != 0 || page->addr.size >= Page->BufferSize) {
    return NAL_NOT_ENOUGH_SPACE;
  }
  NalKernelToUserMemcpy(Page->Buffer, page->addr.va, static_cast<u32>(page->addr.size));
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraProgramRssByRegisters(NAL_ADAPTER_HANDLE Handle) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  u8 key[4 * kRssKeyRegisters] = {};
  std::memcpy(key, kNalFenraRssKey, NAL_FENRA_RSS_KEY_BYTES);
  for (u32 n = 0; n < kRssKeyRegisters; n++) {
    (void)NalWriteMacRegister32(Handle, kRssKey + 128 * n, fenra_get_le32(key + 4 * n));
  }
  // The table registers hold 512 entries; the key registers follow them.
  u32 entries = record->Hw.func_caps.rss_table_size;
  if (entries > NAL_FENRA_RSS_TABLE_MAX) entries = NAL_FENRA_RSS_TABLE_MAX;
  for (u32 n = 0; n < entries / 4; n++) {
    u32 value = 0;
    for (u32 k = 0; k < 4; k++) value |= ((4 * n + k) & 7) << (8 * k);
    (void)NalWriteMacRegister32(Handle, kLookupTable + 128 * n, value);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraProgramRssByAq(NAL_ADAPTER_HANDLE Handle) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  fenra_hw* hw = &record->Hw;
  const u16 vsi = record->MainVsi.vsi_number;
  u8 key[FENRA_RSS_KEY_SIZE] = {};
  std::memcpy(key, kNalFenraRssKey, NAL_FENRA_RSS_KEY_BYTES);
  fenra_status status = fenra_aq_set_rss_key(hw, vsi, key);
  if (status != FENRA_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_ERROR, "ERROR: failed to setup RSS Key (SC %d)\n", status);
    return NAL_AQ_COMMAND_FAILED;
  }
  const u32 size = hw->func_caps.rss_table_size;
  if (size == 0 || size > 0xFFFF) return NAL_NOT_ENOUGH_SPACE;
  u8* table = static_cast<u8*>(NalAllocateMemory(size, __FILE__, __LINE__));
  if (table == nullptr) return NAL_NOT_ENOUGH_SPACE;
  for (u32 i = 0; i < size; i++) table[i] = static_cast<u8>(i & 7);
  status = fenra_aq_set_rss_lut(hw, vsi, true, table, static_cast<u16>(size));
  NalFreeMemory(table, __FILE__, __LINE__);
  if (status != FENRA_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_ERROR, "ERROR: failed to setup RSS LUT (SC %d)\n", status);
    return NAL_AQ_COMMAND_FAILED;
  }
  return NAL_SUCCESS;
}

// The rows of the small operations: the recovery state and the default
// PHY-flash ownership pair always (the outside-PHY areas, installed later,
// replace the pair on their devices), the part-number string with Shadow
// RAM access, the wake-up, FCoE and fixed-answer operations, and the Qelt
// PHY reset on the Qelt-PHY devices.
NAL_FENRA_INSTALLER(_NalFenraInstallMiscOperations) {
  (void)Adapter;
  Ops.GetFirmwareRecoveryMode = _NalFenraGetFirmwareRecoveryMode;
  Ops.AcquirePhyFlashOwnership = _NalFenraAcquirePhyFlashOwnershipStub;
  Ops.ReleasePhyFlashOwnership = _NalFenraReleasePhyFlashOwnershipStub;
  if ((State.InitFlags & NAL_FENRA_INIT_NVM_ACCESS) != 0) Ops.ReadPbaString = _NalFenraReadPbaString;
  Ops.GetMaxFilterCount = _NalFenraGetMaxFilterCount;
  Ops.ConfigureBcn = _NalFenraConfigureBcn;
  Ops.EnableRxFcoeFiltering = _NalFenraEnableRxFcoeFiltering;
  Ops.SetWakeUpFilters = _NalFenraSetWakeUpFilters;
  Ops.ClearWakeUpStatus = _NalFenraClearWakeUpStatus;
  Ops.GetWakeUpStatus = _NalFenraGetWakeUpStatus;
  Ops.EnableMultiplePacketBuffers = _NalFenraEnableMultiplePacketBuffers;
  Ops.CheckOverheating = _NalFenraCheckOverheating;
  if (_NalFenraIsQeltPhyDevice(State.DeviceId)) Ops.ResetPhy = _NalFenraResetPhy;
}
