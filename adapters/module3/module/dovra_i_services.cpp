// The Dovra module's services around the PHY and the firmware: side-band
// register access (DovraE, DovraF), the PHY-reset-blocked query, ownership
// of the PHY interface and of the PHY's flash, over-temperature and the
// thermal sensors, the firmware version text and validity, and the
// Aquantia PHY-flash page write and image read over the PHY's NVR
// interface (MDIO device 0x1E) under the PHY semaphore.
#include <cstdio>
#include <cstring>

#include "dovra_i_link.h"
#include "dovra_models.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kMask = 0x80000;

constexpr u32 kSidebandTargetMax = 7;
constexpr u32 kSidebandOffsetMax = 0xFFFF;

constexpr u32 kMacControl = 0x042D0;
constexpr u32 kPhyResetBlocked = 1u << 0;
constexpr u32 kImageUpdateFlag = 1u << 9;  // SW_FW_SYNC: a module update runs
constexpr u32 kStatus = 0x00008;
constexpr u32 kStatusOverheated = 1u << 20;
constexpr u32 kFirmwareOverheatValid = 1u << 0;
constexpr u32 kFirmwareValid = 1u << 15;

constexpr u32 kPhySemaphoreFlag = 0x40000000;
constexpr u32 kOwnershipTries = 10;
constexpr u32 kOwnershipRetryMs = 10;

constexpr u32 kExtTAlarmRegister = 0xCC00;  // device 0x1E
constexpr u16 kExtTHighTemperature = 1u << 14;

// The Aquantia NVR interface in device 0x1E.
constexpr u32 kNvrDevice = NAL_AQUANTIA_NVR_DEVICE;
constexpr u32 kNvrCommand = 0x0100;
constexpr u32 kNvrDataHigh = 0x0104;
constexpr u32 kNvrDataLow = 0x0105;
constexpr u16 kNvrBusy = 1u << 15;
constexpr u16 kNvrReadBusy = 1u << 8;
constexpr u16 kNvrKeepOpen = 0x0400;
constexpr u16 kNvrProgram = 0xC002;
constexpr u16 kNvrProgramDataFlash = 0xC082;
constexpr u16 kNvrRead = 0x800B;
constexpr u32 kNvrPolls = 3000;
constexpr u32 kNvrPollUs = 10;
constexpr u32 kPageSize = 256;
constexpr u32 kFlashBusyPolls = 60;
constexpr u32 kFlashBusyPollUs = 100;
constexpr u32 kSemaphoreCycleBytes = 1024;
constexpr u32 kSemaphorePauseMs = 50;
constexpr u32 kProgressStepBytes = 256;

// DovraC's firmware module: NVM word 0x0F points at it in the flash.
constexpr u32 kFirmwarePointerWord = 0x0F;
constexpr u32 kFirmwareTextSize = 64;

u32 PhySemaphore(const struct dovra_hw* Hw) {
  return Hw->phy.phy_semaphore_mask | kPhySemaphoreFlag;
}

bool TakePhySemaphore(struct dovra_hw* Hw) {
  return Hw->mac.ops.acquire_swfw_sync != nullptr &&
         Hw->mac.ops.acquire_swfw_sync(Hw, PhySemaphore(Hw)) == DOVRA_SUCCESS;
}

void GivePhySemaphore(struct dovra_hw* Hw) {
  if (Hw->mac.ops.release_swfw_sync != nullptr) Hw->mac.ops.release_swfw_sync(Hw, PhySemaphore(Hw));
}

NAL_STATUS NvrWrite(struct dovra_hw* Hw, u32 Register, u16 Value) {
  return dovra_write_phy_reg_mdi(Hw, Register, kNvrDevice, Value) == DOVRA_SUCCESS
             ? NAL_SUCCESS
             : NAL_INVALID_PHY_REGISTER;
}

NAL_STATUS NvrRead(struct dovra_hw* Hw, u32 Register, u16* Value) {
  return dovra_read_phy_reg_mdi(Hw, Register, kNvrDevice, Value) == DOVRA_SUCCESS
             ? NAL_SUCCESS
             : NAL_INVALID_PHY_REGISTER;
}

// Polls the command register until the Mask bits clear, within the bound.
NAL_STATUS NvrWait(struct dovra_hw* Hw, u16 Mask) {
  for (u32 poll = 0; poll < kNvrPolls; poll++) {
    u16 value = 0;
    if (NvrRead(Hw, kNvrCommand, &value) != NAL_SUCCESS) return NAL_INVALID_PHY_REGISTER;
    if ((value & Mask) == 0) return NAL_SUCCESS;
    NalDelayMicroseconds(kNvrPollUs);
  }
  return NAL_TIMEOUT_ERROR;
}

// The 64 groups of one page, under the PHY semaphore the caller holds.
NAL_STATUS WritePageGroups(struct dovra_hw* Hw, const u8* Image, u32 ImageSize, u32 PageOffset,
                           u16 Command) {
  auto byte_at = [&](u64 i) -> u16 { return i < ImageSize ? Image[i] : 0xFF; };
  for (u32 g = 0; g < kPageSize; g += 4) {
    const u64 at = static_cast<u64>(PageOffset) + g;
    const u16 low = static_cast<u16>(byte_at(at) | byte_at(at + 1) << 8);
    const u16 high = static_cast<u16>(byte_at(at + 2) | byte_at(at + 3) << 8);
    const u16 command = g + 4 < kPageSize ? static_cast<u16>(Command | kNvrKeepOpen) : Command;
    if (NvrWrite(Hw, kNvrDataLow, low) != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Can't DataLow command to NVR.");
      return NAL_INVALID_PHY_REGISTER;
    }
    if (NvrWrite(Hw, kNvrDataHigh, high) != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Can't DataHi command to NVR.");
      return NAL_INVALID_PHY_REGISTER;
    }
    if (NvrWrite(Hw, kNvrCommand, command) != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Can't write command to NVR.");
      return NAL_INVALID_PHY_REGISTER;
    }
    const NAL_STATUS status = NvrWait(Hw, kNvrBusy);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "NVR command error.");
      return status;
    }
  }
  return NAL_SUCCESS;
}

// Reads the image group by group under the PHY semaphore, letting go of
// it for a while every 1 KB so the firmware and the other port get a turn.
// The semaphore is held on entry; *Held tells whether it is on return.
NAL_STATUS ReadImageGroups(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size,
                           void (*Progress)(u32), bool* Held) {
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  for (u32 offset = 0; offset < Size; offset += 4) {
    if (NvrWrite(hw, kNvrCommand, kNvrRead) != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Can't write command to NVR.");
      return NAL_INVALID_PHY_REGISTER;
    }
    const NAL_STATUS waited = NvrWait(hw, kNvrBusy | kNvrReadBusy);
    if (waited != NAL_SUCCESS) {
      NalDebugPrint(kMask, "PHY flash read error.");
      return waited;
    }
    u16 low = 0;
    u16 high = 0;
    if (NvrRead(hw, kNvrDataLow, &low) != NAL_SUCCESS ||
        NvrRead(hw, kNvrDataHigh, &high) != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Can't read data from PHY flash.");
      return NAL_INVALID_PHY_REGISTER;
    }
    const u8 bytes[4] = {static_cast<u8>(low), static_cast<u8>(low >> 8), static_cast<u8>(high),
                         static_cast<u8>(high >> 8)};
    for (u32 i = 0; i < 4 && offset + i < Size; i++) Buffer[offset + i] = bytes[i];
    if (offset % kSemaphoreCycleBytes == 0) {
      GivePhySemaphore(hw);
      *Held = false;
      NalDelayMilliseconds(kSemaphorePauseMs);
      if (!TakePhySemaphore(hw)) return NAL_RESOURCE_BUSY;
      *Held = true;
    }
    if (Progress != nullptr && offset % kProgressStepBytes == 0) {
      Progress(static_cast<u8>(static_cast<u64>(offset) * 100 / Size));
    }
  }
  return NAL_SUCCESS;
}

}  // namespace

// ---- Side-band registers ----

NAL_STATUS _NalDovraReadSbQuellRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Target,
                                        u32* Value) {
  if (Target > kSidebandTargetMax || Offset > kSidebandOffsetMax || Value == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  if (dovra_read_quell_sb_reg(_NalDovraGetHw(Handle), Offset, Target, Value) != DOVRA_SUCCESS) {
    NalDebugPrint(kMask, "Error reading from SB QUELL");
    return NAL_QUELL_ACCESS_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraWriteSbQuellRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Target,
                                         u32 Value) {
  if (Target > kSidebandTargetMax || Offset > kSidebandOffsetMax) return NAL_INVALID_PARAMETER;
  if (dovra_write_quell_sb_reg(_NalDovraGetHw(Handle), Offset, Target, Value) != DOVRA_SUCCESS) {
    NalDebugPrint(kMask, "Error reading from SB QUELL");
    return NAL_QUELL_ACCESS_FAILED;
  }
  return NAL_SUCCESS;
}

// ---- PHY reset and ownership ----

BOOLEAN _NalDovraCheckIfPhyResetIsBlocked(NAL_ADAPTER_HANDLE Handle) {
  const NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if ((adapter->InitFlags & NAL_DOVRA_INIT_PHY_RESET_BLOCK_CHECK) == 0) return FALSE;
  return (NalReadMacRegister32Value(Handle, kMacControl) & kPhyResetBlocked) != 0 ? TRUE : FALSE;
}

// The interface counts as owned while the synchronisation register holds
// any bit but the image-update flag (bit 9, set through a module update);
// the adapter then takes nothing, and its release gives back only what its
// own acquire took.
NAL_STATUS _NalDovraAcquirePhyInterfaceOwnership(NAL_ADAPTER_HANDLE Handle) {
  NAL_DOVRA_PRIVATE_DATA* data = _NalDovraGetPrivateData(Handle);
  struct dovra_hw* hw = &data->Hw;
  const u32 sync = NalReadMacRegister32Value(Handle, dovra_mval(hw, DOVRA_MV_SWFW_SYNC));
  if ((sync & ~kImageUpdateFlag) != 0) {
    return NAL_SUCCESS;
  }
  for (u32 attempt = 0; attempt < kOwnershipTries; attempt++) {
    if (attempt != 0) NalDelayMilliseconds(kOwnershipRetryMs);
    if (TakePhySemaphore(hw)) {
      data->PhyInterfaceSemaphoreTaken = TRUE;
      return NAL_SUCCESS;
    }
  }
  NalDebugPrint(kMask, "Error: Unable to acquire SW semaphore\n");
  return NAL_TIMEOUT_ERROR;
}

NAL_STATUS _NalDovraReleasePhyInterfaceOwnership(NAL_ADAPTER_HANDLE Handle) {
  NAL_DOVRA_PRIVATE_DATA* data = _NalDovraGetPrivateData(Handle);
  if (data->PhyInterfaceSemaphoreTaken) {
    GivePhySemaphore(&data->Hw);
    data->PhyInterfaceSemaphoreTaken = FALSE;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraAcquirePhyFlashOwnership(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kMask, "Entering: %s\n", __func__);
  const NAL_STATUS status = NalAcquireFlashOwnership(Handle, TRUE);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask,
                  "ERROR: Failed to get NVM ownership (to arbitrate PHY flash access).\n");
  }
  return status;
}

NAL_STATUS _NalDovraReleasePhyFlashOwnership(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kMask, "Entering: %s\n", __func__);
  const NAL_STATUS status = NalReleaseFlashOwnership(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask,
                  "ERROR: Failed to release NVM ownership (to arbitrate PHY flash access).\n");
  }
  return status;
}

// ---- Temperature ----

NAL_STATUS _NalDovraCheckOverheating(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Overheated) {
  if (Overheated == nullptr) return NAL_INVALID_PARAMETER;
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  *Overheated = FALSE;
  if (hw->phy.type == dovra_phy_fw) {
    if (hw->phy.ops.check_overtemp != nullptr && hw->phy.ops.check_overtemp(hw) != 0) {
      *Overheated = TRUE;
    }
    return NAL_SUCCESS;
  }
  const u32 firmware = NalReadMacRegister32Value(Handle, dovra_mval(hw, DOVRA_MV_FWSM));
  if ((firmware & kFirmwareOverheatValid) != 0 &&
      (NalReadMacRegister32Value(Handle, kStatus) & kStatusOverheated) != 0) {
    *Overheated = TRUE;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraEfTCheckOverheating(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Overheated) {
  if (Overheated == nullptr) return NAL_INVALID_PARAMETER;
  u16 alarms = 0;
  const NAL_STATUS status =
      NalReadPhyRegister16Ex(Handle, kNvrDevice, kExtTAlarmRegister, &alarms);
  *Overheated = (alarms & kExtTHighTemperature) != 0 ? TRUE : FALSE;
  return status;
}

NAL_STATUS _NalDovraReadThermalData(NAL_ADAPTER_HANDLE Handle, NAL_THERMAL_SENSOR_DATA* Data) {
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  if (dovra_get_thermal_sensor_data(hw) != DOVRA_SUCCESS || Data == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  static_assert(sizeof(*Data) == sizeof(hw->mac.thermal_sensor_data));
  std::memcpy(Data, &hw->mac.thermal_sensor_data, sizeof(*Data));
  return NAL_SUCCESS;
}

// ---- Firmware ----

NAL_STATUS _NalDovraGetFirmwareVersionString(NAL_ADAPTER_HANDLE Handle, char* Text) {
  if (Text == nullptr) return NAL_INVALID_PARAMETER;
  u16 pointer = 0;
  NAL_STATUS status = NalReadShadowRam16(Handle, kFirmwarePointerWord, &pointer);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Error reading eeprom");
    return status;
  }
  const u32 base = static_cast<u32>(pointer & 0x7FFF) * 4096;
  u16 count = 0;
  u16 words[3] = {0, 0, 0};
  status = NalReadFlash16(Handle, base + 8, &count);
  const u32 offset = static_cast<u32>(count) * 2;
  for (u32 i = 0; i < 3 && status == NAL_SUCCESS; i++) {
    status = NalReadFlash16(Handle, base + 10 + 2 * i + offset, &words[i]);
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Error reading flash");
    return status;
  }
  std::snprintf(Text, kFirmwareTextSize, "DATE:%d-%d-%d REV:%d.%d", words[0] >> 8,
                words[0] & 0xFF, words[1] & 0xFF, words[2] >> 8, words[2] & 0xFF);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraGetFirmwareStatus(NAL_ADAPTER_HANDLE Handle, u32* Corrupted) {
  if (Corrupted == nullptr) return NAL_INVALID_PARAMETER;
  u32 value = 0;
  const NAL_STATUS status =
      NalReadMacRegister32(Handle, dovra_mval(_NalDovraGetHw(Handle), DOVRA_MV_FWSM), &value);
  if (status != NAL_SUCCESS) value = 0;
  if (value & kFirmwareValid) {
    NalDebugPrint(kMask, "Firmware is valid.\n");
    *Corrupted = 0;
  } else {
    NalDebugPrint(kMask, "Firmware is corrupted!.\n");
    *Corrupted = 1;
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Error: %s returned %x\n", __func__, status);
  }
  return status;
}

// ---- Aquantia PHY flash ----

NAL_STATUS _NalDovraWriteAquantiaPhyFlashPage(NAL_ADAPTER_HANDLE Handle, u8* Image,
                                              u32 ImageSize, u32 PageOffset) {
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  const u16 command = adapter->PhyFlashInfo.DeviceId == NAL_PHY_DATAFLASH_DEVICE_ID
                          ? kNvrProgramDataFlash
                          : kNvrProgram;
  NAL_STATUS status = NAL_INVALID_PARAMETER;
  if (!TakePhySemaphore(hw)) {
    NalDebugPrint(kMask, "Can't acquire PHY semaphore.\n");
    status = NAL_RESOURCE_BUSY;
  } else {
    status = WritePageGroups(hw, Image, ImageSize, PageOffset, command);
    GivePhySemaphore(hw);
  }
  // The flash programs the page after the NVR let go of it.
  for (u32 poll = 0; poll < kFlashBusyPolls; poll++) {
    if (!_NalAquantiaIsPhyFlashBusy(Handle)) return status;
    NalDelayMicroseconds(kFlashBusyPollUs);
  }
  return status == NAL_SUCCESS ? NAL_TIMEOUT_ERROR : status;
}

NAL_STATUS _NalDovraReadAquantiaPhyFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size,
                                              void (*Progress)(u32 Percent)) {
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NalAcquirePhyFlashOwnership(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Waiting for NVR interface timeout.\n");
  }
  if (status == NAL_SUCCESS) status = _NalAquantiaChangePhyNvrConfig(Handle, 4, 1, 3);
  if (status == NAL_SUCCESS) {
    status = _NalAquantiaSetPhyFlashOffset(Handle, 0);
    if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't set required offset for write.\n");
  }
  if (status == NAL_SUCCESS) {
    struct dovra_hw* hw = _NalDovraGetHw(Handle);
    if (!TakePhySemaphore(hw)) {
      NalDebugPrint(kMask, "Can't acquire PHY semaphore.\n");
      status = NAL_RESOURCE_BUSY;
    } else {
      bool held = true;
      status = ReadImageGroups(Handle, Buffer, Size, Progress, &held);
      if (held) GivePhySemaphore(hw);
      if (Progress != nullptr && status == NAL_SUCCESS) Progress(100);
    }
  }
  (void)NalReleasePhyFlashOwnership(Handle);
  return status;
}
