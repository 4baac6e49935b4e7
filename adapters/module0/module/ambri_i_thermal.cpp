// The server models' thermal sensor and firmware answers, and the board's
// PBA text.
#include <cstring>

#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "ambr_models.h"
#include "ambri_nvm.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kThermalStatus = 0x8110;
constexpr u32 kThresholdLow = 0x8104;
constexpr u32 kThresholdMiddle = 0x8108;
constexpr u32 kThresholdHigh = 0x810C;
constexpr u32 kOverheatBits = 0x20202000;
constexpr u32 kThresholdEnabled = 1u << 24;
constexpr u32 kFirmwareState = 0x5B54;
constexpr u32 kFirmwareValid = 1u << 15;
constexpr u32 kFirmwareTextSize = 30;
constexpr u16 kFirmwarePointerWord = 0x51;
constexpr u16 kFirmwareImageWord = 0x10;
constexpr NAL_DEBUG_MASK kErrorMask = 0x840000;

}  // namespace

NAL_STATUS _NalAmbriCheckOverheating(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Overheated) {
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  if (hw == nullptr || ambr_get_hw_semaphore_generic(hw) != AMBR_SUCCESS) {
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  const u32 status = NalReadMacRegister32Value(Handle, kThermalStatus);
  if (Overheated != nullptr) *Overheated = (status & kOverheatBits) != 0 ? TRUE : FALSE;
  ambr_put_hw_semaphore_generic(hw);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriGetThermalSensorState(NAL_ADAPTER_HANDLE Handle, u32* State) {
  if (State == nullptr) return NAL_INVALID_PARAMETER;
  if (NalGetMediaType(Handle) != 0) {
    *State = NAL_AMBRI_THERMAL_NOT_COPPER;
    return NAL_SUCCESS;
  }
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  if (hw == nullptr || ambr_get_hw_semaphore_generic(hw) != AMBR_SUCCESS) {
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  const u32 s = NalReadMacRegister32Value(Handle, kThermalStatus);
  if (s & 0x1) {
    *State = NAL_AMBRI_THERMAL_STATUS_BIT0;
  } else if (s & 0x2) {
    *State = NAL_AMBRI_THERMAL_STATUS_BIT1;
  } else {
    const u32 low = NalReadMacRegister32Value(Handle, kThresholdLow);
    const u32 middle = NalReadMacRegister32Value(Handle, kThresholdMiddle);
    const u32 high = NalReadMacRegister32Value(Handle, kThresholdHigh);
    const bool crossed = ((high & kThresholdEnabled) && (s & (1u << 13))) ||
                         ((middle & kThresholdEnabled) && (s & (1u << 21))) ||
                         ((low & kThresholdEnabled) && (s & (1u << 29)));
    *State = crossed ? NAL_AMBRI_THERMAL_THRESHOLD_CROSSED : NAL_AMBRI_THERMAL_NORMAL;
  }
  ambr_put_hw_semaphore_generic(hw);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriABReadThermalData(NAL_ADAPTER_HANDLE Handle, NAL_THERMAL_SENSOR_DATA* Data) {
  NalDebugPrint(0x10000, "Entering _NalAmbriABReadThermalData");
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  if (Data == nullptr || ambr_get_thermal_sensor_data(hw) != AMBR_SUCCESS) {
    return NAL_NOT_IMPLEMENTED;
  }
  static_assert(sizeof(*Data) == sizeof(hw->mac.thermal_sensor_data));
  std::memcpy(Data, hw->mac.thermal_sensor_data, sizeof(*Data));
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriGetFirmwareVersionString(NAL_ADAPTER_HANDLE Handle, char* Text) {
  if (Text == nullptr) return NAL_INVALID_PARAMETER;
  // Pointer words of 0 or 0xFFFF name no firmware record: no version.
  u16 p = 0, q = 0, d = 0, e = 0, r = 0;
  auto read = [&](u32 word, u16* value) {
    const NAL_STATUS status = NalReadShadowRam16(Handle, word, value);
    if (status != NAL_SUCCESS) NalDebugPrint(kErrorMask, "Failed to read EEPROM.");
    return status;
  };
  NAL_STATUS status = read(kFirmwarePointerWord, &p);
  if (status != NAL_SUCCESS) return status;
  if (!NalAmbriIsNvmPointer(p)) return NAL_NOT_IMPLEMENTED;
  if ((status = read(p + 1u, &q)) != NAL_SUCCESS) return status;
  if (!NalAmbriIsNvmPointer(q)) return NAL_NOT_IMPLEMENTED;
  if ((status = read(q + 5u, &d)) != NAL_SUCCESS) return status;
  if ((status = read(q + 6u, &e)) != NAL_SUCCESS) return status;
  if ((status = read(q + 7u, &r)) != NAL_SUCCESS) return status;
  NalPrintStringFormatted(Text, kFirmwareTextSize, "DATE:%d-%d-%d REV:%d.%d", d >> 8, d & 0xFF,
                          e & 0xFF, r >> 8, r & 0xFF);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriADGetFirmwareVersionString(NAL_ADAPTER_HANDLE Handle, char* Text) {
  if (Text == nullptr) return NAL_INVALID_PARAMETER;
  if (NalGetFlashProgrammingMode(Handle) == NAL_FLASH_MODE_NO_FLASH) {
    NalDebugPrint(kErrorMask, "Flash not present");
    return NAL_FLASH_DOES_NOT_EXIST;
  }
  u16 w = 0;
  NAL_STATUS status = NalReadShadowRam16(Handle, kFirmwareImageWord, &w);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kErrorMask, "Error reading EEPROM");
    return status;
  }
  u16 revision = 0;
  status = NalReadFlash16(Handle, (static_cast<u32>(w & 0x7FFF) << 12) | 0x290, &revision);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(0x880000, "Error reading FLASH");
    return status;
  }
  NalPrintStringFormatted(Text, kFirmwareTextSize, "REV:%d.%d", revision >> 8, revision & 0xFF);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriADGetFirmwareStatus(NAL_ADAPTER_HANDLE Handle, u32* Corrupted) {
  if (Corrupted == nullptr) return NAL_INVALID_PARAMETER;
  u32 value = 0;
  const NAL_STATUS status = NalReadMacRegister32(Handle, kFirmwareState, &value);
  if (status != NAL_SUCCESS) value = 0;
  if (value & kFirmwareValid) {
    NalDebugPrint(0x80000, "Firmware is valid.\n");
    *Corrupted = 0;
  } else {
    NalDebugPrint(0x80000, "Firmware is corrupted!.\n");
    *Corrupted = 1;
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(0x80000, "Error: _NalAmbriADGetFirmwareStatus returned %x\n", status);
    return status;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriLoadFirmware(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Length) {
  switch (ambr_load_firmware(_NalAmbriGetHw(Handle), Image, Length)) {
    case AMBR_SUCCESS:
      return NAL_SUCCESS;
    case AMBR_ERR_INVALID_ARGUMENT:
      return NAL_INVALID_PARAMETER;
    case AMBR_ERR_CONFIG:
      return NAL_FEATURE_NOT_ENABLED_IN_HW;
    default:
      return NAL_HOST_IF_COMMAND_FAILED;
  }
}

NAL_STATUS _NalAmbriReadPbaString(NAL_ADAPTER_HANDLE Handle, u8* Text, u32* Size) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_MAC_TYPE mac = _NalHandleToStructurePtr(Handle)->MacType;
  if (mac == NAL_AMBRIAE ||
      (mac == NAL_AMBRIAD && NalGetFlashProgrammingMode(Handle) == NAL_FLASH_MODE_NO_FLASH)) {
    if (Text != nullptr && *Size > 0) {
      NalPrintStringFormatted(reinterpret_cast<char*>(Text), *Size, "%s", "N/A");
    }
    return NAL_SUCCESS;
  }
  switch (ambr_read_pba_string(_NalAmbriGetHw(Handle), Text, *Size)) {
    case AMBR_SUCCESS:
      return NAL_SUCCESS;
    case 14:
    case AMBR_ERR_NOT_SUPPORTED:
      return NAL_NOT_IMPLEMENTED;
    case AMBR_PBA_BUFFER_TOO_SMALL:
      *Size = AMBR_PBA_HEX_TEXT_LENGTH;
      return NAL_NOT_ENOUGH_SPACE;
    default:
      return NAL_EEPROM_READ_FAILED;
  }
}
