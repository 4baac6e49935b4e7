// The thermal alarm walk, the shadow-RAM commit test and the DMA
// coalescing test of the newer Ambri MACs.
#include "ambri_d.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kThermalReading = 0x8100;
constexpr u32 kThresholdLow = 0x8104;
constexpr u32 kThresholdMiddle = 0x8108;
constexpr u32 kThresholdHigh = 0x810C;
constexpr u32 kAlarmStatus = 0x8110;
constexpr u32 kSensorOverride = 0x811C;
constexpr u32 kOverrideOn = 0x80000000;
constexpr s32 kOverheatLimit = 90;

constexpr u32 kFlashControl = 0x12010;
constexpr u32 kFlashPresent = 1u << 6;
constexpr u32 kCommitBusy = 1u << 22;
constexpr u32 kActiveSector = 1u << 25;
constexpr u32 kCtrlReset = 1u << 26;
constexpr u32 kReceiveAddressLow0 = 0x5400;

constexpr u32 kDmaCoalescing = 0x2508;
constexpr u32 kDmaCoalescingCount = 0x3F1C;

struct ThermalState {
  s32 Temperature;
  bool Low, Middle, High;
  bool operator==(const ThermalState&) const = default;
};

// The expected walk; step 0's temperature is the sensor's own reading.
constexpr ThermalState kWalk[7] = {{0, false, false, false}, {111, true, false, false},
                                   {116, true, true, false}, {121, true, true, true},
                                   {109, true, true, false}, {104, true, false, false},
                                   {99, false, false, false}};

s32 DecodeTemperature(u32 Reading) {
  const u32 bits = Reading & 0x1FF;
  return (bits & 0x100) ? -static_cast<s32>(bits & 0xFF) : static_cast<s32>(bits);
}

const char* Flag(bool Value) {
  return Value ? " TRUE " : "FALSE ";
}

}  // namespace

ZARO_STATUS _ZaroAmbriTestOverheatingAlarms(ADAPTER_NODE* Node) {
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Entering _ZaroAmbriTestOverheatingAlarms Test\n");
  struct ambr_hw* hw = _ZaroAmbriHw(Node);
  if (hw == nullptr) return ZARO_AMBRI_ALARMS_WRONG;
  if (ambr_get_hw_semaphore_generic(hw) != 0) return ZARO_AMBRI_ALARMS_WRONG;

  ZARO_STATUS result = NAL_SUCCESS;
  const u32 override_value = _ZaroAmbriReadRegister(Node, kSensorOverride);
  if (override_value & kOverrideOn) {
    _ZaroAmbriWriteRegister(Node, kSensorOverride, override_value & ~kOverrideOn);
    NalDelayMilliseconds(10);
  }
  const u32 reading = _ZaroAmbriReadRegister(Node, kThermalReading) & 0x1FF;
  const s32 start = DecodeTemperature(reading);
  if (start > kOverheatLimit) {
    result = ZARO_AMBRI_OVERHEATED;
    ambr_put_hw_semaphore_generic(hw);
  } else {
    ThermalState walk[7];
    for (u32 i = 0; i < 7; ++i) walk[i] = kWalk[i];
    walk[0].Temperature = start;
    ThermalState current = walk[0];
    ThermalState previous = current;
    previous.Temperature = current.Temperature - 1;
    _ZaroAmbriWriteRegister(Node, kThresholdLow, 0x030A006E);
    _ZaroAmbriWriteRegister(Node, kThresholdMiddle, 0x100A0073);
    _ZaroAmbriWriteRegister(Node, kThresholdHigh, 0x800A0078);
    _ZaroAmbriWriteRegister(Node, kSensorOverride, reading | kOverrideOn);
    ambr_put_hw_semaphore_generic(hw);
    NalDelayMilliseconds(500);

    u32 i = 0;
    s32 t = current.Temperature;
    while (i < 7) {
      if (ambr_get_hw_semaphore_generic(hw) != 0) {
        result = ZARO_AMBRI_ALARMS_WRONG;
        break;
      }
      _ZaroAmbriWriteRegister(Node, kSensorOverride, static_cast<u32>(t) | kOverrideOn);
      NalDelayMilliseconds(50);
      const u32 alarms = _ZaroAmbriReadRegister(Node, kAlarmStatus);
      ambr_put_hw_semaphore_generic(hw);
      current = {t, (alarms & (1u << 30)) != 0, (alarms & 0x2) != 0, (alarms & 0x1) != 0};
      NalDebugPrint(ZARO_AMBRI_DEBUG, "Thermal state : %d\t%03d\t%s\t%s\t%s\n", i, t,
                    Flag(current.Low), Flag(current.Middle), Flag(current.High));
      if (!(current == previous)) {
        if (!(current == walk[i])) {
          result = ZARO_AMBRI_ALARMS_WRONG;
          break;
        }
        if (++i == 7) break;
      }
      if (i < 4) {
        if (++t > walk[i].Temperature) {
          result = ZARO_AMBRI_ALARMS_WRONG;
          break;
        }
      } else if (--t < walk[i].Temperature) {
        result = ZARO_AMBRI_ALARMS_WRONG;
        break;
      }
      previous = {t, current.Low, current.Middle, current.High};
    }
  }

  if (ambr_get_hw_semaphore_generic(hw) == 0) {
    _ZaroAmbriWriteRegister(Node, kSensorOverride,
                            _ZaroAmbriReadRegister(Node, kSensorOverride) & ~kOverrideOn);
    ambr_put_hw_semaphore_generic(hw);
  }
  return result;
}

ZARO_STATUS _ZaroAmbriADTestShadowRam(ADAPTER_NODE* Node) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  ZARO_STATUS result = ZARO_AMBRI_SHADOW_RAM_FAILED;
  NalDebugPrint(ZARO_AMBRI_DEBUG,
                "Entering _ZaroAmbriADTestShadowRam to test Shadow RAM related operations\n");
  const u32 control = _ZaroAmbriReadRegister(Node, kFlashControl);
  if ((control & kFlashPresent) == 0) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                  "Shadow RAM can't be committed because FLASH device is not detected\n");
    return result;
  }
  const bool sector = (control & kActiveSector) != 0;

  u16 saved = 0;
  if (NalReadShadowRam16(handle, 0, &saved) != NAL_SUCCESS) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "Shadow RAM can't be read\n");
    return result;
  }
  const u16 complement = static_cast<u16>(~saved);
  // From the first write on word 0 counts as changed and is restored.
  do {
    if (NalWriteShadowRam16(handle, 0, complement) != NAL_SUCCESS) {
      NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "Shadow RAM can't be written\n");
      break;
    }
    u16 value = 0;
    if (NalReadShadowRam16(handle, 0, &value) != NAL_SUCCESS || value != complement) {
      NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "Shadow RAM can't be read again\n");
      break;
    }
    if (NalUpdateShadowRamSwChecksum(handle) != NAL_SUCCESS) {
      NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "Committing Shadow RAM to Flash failed\n");
      break;
    }
    u32 now = _ZaroAmbriReadRegister(Node, kFlashControl);
    for (u32 i = 0; i < 500 && (now & kCommitBusy) != 0; ++i) {
      NalDelayMilliseconds(500);
      now = _ZaroAmbriReadRegister(Node, kFlashControl);
    }
    if (now & kCommitBusy) {
      NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "Shadow RAM commit timeout\n");
      break;
    }
    const bool new_sector = (now & kActiveSector) != 0;
    if (new_sector == sector) {
      NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                    "Active sector didn't change after Shadow RAM commit and is: %d\n",
                    new_sector ? 1 : 0);
      break;
    }
    u16 flash = 0;
    if (NalReadFlash16(handle, (new_sector ? 1u : 0u) << 12, &flash) != NAL_SUCCESS) {
      NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "Flash read failed\n");
      break;
    }
    if (flash != complement) {
      NalDebugPrint(
          ZARO_AMBRI_DEBUG_ERROR,
          "Value written to Shadow RAM : %04X and the one read from FLASH: %04X doesn't match\n",
          complement, flash);
      break;
    }
    _ZaroAmbriWriteRegister(Node, 0x0000, _ZaroAmbriReadRegister(Node, 0x0000) | kCtrlReset);
    NalDelayMilliseconds(500);
    if ((_ZaroAmbriReadRegister(Node, kReceiveAddressLow0) & 0xFFFF) != complement) {
      NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                    "RAL0 register content doesn't match value set in Shadow RAM\n");
      break;
    }
    result = NAL_SUCCESS;
  } while (false);

  if (NalWriteShadowRam16(handle, 0, saved) != NAL_SUCCESS) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "MAC address recovery failed on Shadow RAM write\n");
  } else if (NalUpdateShadowRamSwChecksum(handle) != NAL_SUCCESS) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                  "MAC address recovery failed on comitting Shadow RAM to Flash\n");
  } else {
    _ZaroAmbriWriteRegister(Node, 0x0000, _ZaroAmbriReadRegister(Node, 0x0000) | kCtrlReset);
    NalDelayMilliseconds(500);
  }
  return result;
}

ZARO_STATUS _ZaroAmbriADTestDmac(ADAPTER_NODE* Node) {
  ZARO_TXRX_PARAMETERS params = {};
  params.PacketsToSend = 100;
  params.PacketFormat = 0xFF010000;
  params.IgnoreLinkStatus = TRUE;
  params.DontResetAdapter = TRUE;
  params.DontStartAdapter = TRUE;

  NAL_LINK_SETTINGS settings = {};
  settings.Size = sizeof(settings);
  settings.AutoNegEnabled = FALSE;
  settings.AutoNegAdvertisedSpeedDuplex = 0x20;
  settings.ForcedSpeedDuplex = 0x20;
  settings.LoopbackMode = NAL_AMBRI_LOOPBACK_MAC;

  const u32 saved = _ZaroAmbriReadRegister(Node, kDmaCoalescing);
  params.PacketPacingMicrosecondValue = (saved & 0x3FFF) << 6;
  _ZaroAmbriWriteRegister(Node, kDmaCoalescing, saved | 0x80000000);
  _ZaroAmbriReadRegister(Node, kDmaCoalescingCount);

  ZARO_EVENT stop = 0;
  ZARO_STATUS result = ZaroTestTransmit(Node, params, &settings, nullptr, 0, nullptr, &stop);
  if (result == NAL_SUCCESS)
    result = _ZaroAmbriReadRegister(Node, kDmaCoalescingCount) > 0 ? NAL_SUCCESS
                                                                   : ZARO_AMBRI_DMAC_FAILED;
  // Coalescing was off before the test unless the adapter had it on.
  _ZaroAmbriWriteRegister(Node, kDmaCoalescing, saved);
  return result;
}
