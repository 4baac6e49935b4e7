// The Dovra module's PHY, I2C, LED and port-identity operations: thin
// calls of the hardware code on the adapter's record, with the hardware
// code's results turned into NAL statuses; the LED blink, the I2C byte on
// a channel and the PBA text have logic of their own.
#include "dovra_i_link.h"
#include "dovra_models.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kLedControl = 0x00200;
constexpr u32 kLedBlinkMode = 0x4E;
constexpr u32 kPhyLedBase = 0xC430;  // device 0x1E
constexpr u32 kVendorDevice = 0x1E;
constexpr u32 kMaxPhyAddress = 31;
constexpr u32 kChannelLimit = 15;
constexpr u32 kChannelSemaphore = 0x8;
constexpr u32 kAnalogBankSelect = 1;
constexpr u32 kPbaTextSize = 11;

bool Valid(NAL_ADAPTER_HANDLE Handle) {
  return _NalIsHandleValid(Handle) != FALSE;
}

NAL_MAC_TYPE MacType(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->MacType;
}

// Any failure of a PHY or I2C access is a hardware failure.
NAL_STATUS HardwareResult(s32 Result) {
  return Result == DOVRA_SUCCESS ? NAL_SUCCESS : NAL_HARDWARE_FAILURE;
}

// The DovraF PHYs whose activity LED is LED 2 and whose LED registers sit
// two above the base register.
bool HasShiftedLeds(NAL_ADAPTER_HANDLE Handle, u32 PhyId) {
  return MacType(Handle) == NAL_DOVRAF && PhyId >= 0x1540240 && PhyId <= 0x1540242;
}

// Analog register access on a channel: DovraA has one bank and ignores the
// channel; the others select the bank under the semaphore.
template <typename Access>
NAL_STATUS OnChannel(NAL_ADAPTER_HANDLE Handle, u32 Channel, Access access) {
  if (!Valid(Handle)) return NAL_INVALID_PARAMETER;
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  if (MacType(Handle) == NAL_DOVRAA) return HardwareResult(access(hw));
  if (Channel >= kChannelLimit) return NAL_INVALID_PARAMETER;
  if (dovra_acquire_swfw_semaphore(hw, kChannelSemaphore) != DOVRA_SUCCESS) {
    return NAL_HARDWARE_FAILURE;
  }
  s32 result = dovra_write_analog_reg8(hw, kAnalogBankSelect, static_cast<u8>(Channel));
  if (result == DOVRA_SUCCESS) result = access(hw);
  dovra_release_swfw_semaphore(hw, kChannelSemaphore);
  return HardwareResult(result);
}

}  // namespace

// ---- PHY ----

u32 _NalDovraGetPhyAddress(NAL_ADAPTER_HANDLE Handle) {
  return _NalDovraGetHw(Handle)->phy.addr;
}

NAL_STATUS _NalDovraSetPhyAddress(NAL_ADAPTER_HANDLE Handle, u32 Address) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Address > kMaxPhyAddress) return NAL_INVALID_PARAMETER;
  _NalDovraGetHw(Handle)->phy.addr = Address;
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraGetPhyId(NAL_ADAPTER_HANDLE Handle, u32* PhyId) {
  if (!Valid(Handle) || PhyId == nullptr) return NAL_INVALID_PARAMETER;
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  if (hw->phy.id == 0 && dovra_identify_phy(hw) != DOVRA_SUCCESS) return NAL_HARDWARE_FAILURE;
  *PhyId = hw->phy.id;
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraReadPhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register,
                                        u16* Value) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  return HardwareResult(dovra_read_phy_reg(_NalDovraGetHw(Handle), Register, Device, Value));
}

NAL_STATUS _NalDovraWritePhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register,
                                         u16 Value) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  return HardwareResult(dovra_write_phy_reg(_NalDovraGetHw(Handle), Register, Device, Value));
}

NAL_STATUS _NalDovraReadPhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value) {
  return _NalDovraReadPhyRegister16Ex(Handle, DOVRA_MDIO_PMA_PMD_DEV_TYPE, Register, Value);
}

NAL_STATUS _NalDovraWritePhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value) {
  return _NalDovraWritePhyRegister16Ex(Handle, DOVRA_MDIO_PMA_PMD_DEV_TYPE, Register, Value);
}

NAL_STATUS _NalDovraGetPhyFirmwareVersion(NAL_ADAPTER_HANDLE Handle, u16* Version) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Version == nullptr) return NAL_INVALID_PARAMETER;
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  if (hw->phy.type != dovra_phy_tn && hw->phy.type != dovra_phy_aq) {
    return NAL_FEATURE_NOT_ENABLED_IN_HW;
  }
  return static_cast<NAL_STATUS>(dovra_get_phy_firmware_version(hw, Version));
}

// ---- I2C ----

NAL_STATUS _NalDovraReadI2CByte(NAL_ADAPTER_HANDLE Handle, u8 ByteOffset, u8 DeviceAddress,
                                u8* Value) {
  if (!Valid(Handle) || Value == nullptr) return NAL_INVALID_PARAMETER;
  return HardwareResult(
      dovra_read_i2c_byte(_NalDovraGetHw(Handle), ByteOffset, DeviceAddress, Value));
}

NAL_STATUS _NalDovraWriteI2CByte(NAL_ADAPTER_HANDLE Handle, u8 ByteOffset, u8 DeviceAddress,
                                 u8 Value) {
  if (!Valid(Handle)) return NAL_INVALID_PARAMETER;
  return HardwareResult(
      dovra_write_i2c_byte(_NalDovraGetHw(Handle), ByteOffset, DeviceAddress, Value));
}

NAL_STATUS _NalDovraReadI2CEeprom8(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8* Value) {
  if (!Valid(Handle) || Value == nullptr) return NAL_INVALID_PARAMETER;
  return HardwareResult(dovra_read_i2c_eeprom(_NalDovraGetHw(Handle), Offset, Value));
}

NAL_STATUS _NalDovraWriteI2CEeprom8(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8 Value) {
  if (!Valid(Handle)) return NAL_INVALID_PARAMETER;
  return HardwareResult(dovra_write_i2c_eeprom(_NalDovraGetHw(Handle), Offset, Value));
}

NAL_STATUS _NalDovraReadI2CCombined(NAL_ADAPTER_HANDLE Handle, u16 Register, u16* Value,
                                    u8 DeviceAddress) {
  if (!Valid(Handle) || Value == nullptr) return NAL_INVALID_PARAMETER;
  return HardwareResult(dovra_read_link(_NalDovraGetHw(Handle), DeviceAddress, Register, Value));
}

NAL_STATUS _NalDovraWriteI2CCombined(NAL_ADAPTER_HANDLE Handle, u16 Register, u16 Value,
                                     u8 DeviceAddress) {
  if (!Valid(Handle)) return NAL_INVALID_PARAMETER;
  return HardwareResult(dovra_write_link(_NalDovraGetHw(Handle), DeviceAddress, Register, Value));
}

NAL_STATUS _NalDovraReadI2CByteOnChannel(NAL_ADAPTER_HANDLE Handle, u32 Channel, u32 Register,
                                         u8* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  return OnChannel(Handle, Channel, [&](struct dovra_hw* hw) {
    return dovra_read_analog_reg8(hw, Register, Value);
  });
}

NAL_STATUS _NalDovraWriteI2CByteOnChannel(NAL_ADAPTER_HANDLE Handle, u32 Channel, u32 Register,
                                          u8 Value) {
  return OnChannel(Handle, Channel, [&](struct dovra_hw* hw) {
    return dovra_write_analog_reg8(hw, Register, Value);
  });
}

// ---- Port identity ----

NAL_STATUS _NalDovraReadAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u8* MacAddress) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (MacAddress == nullptr) return NAL_INVALID_PARAMETER;
  return static_cast<NAL_STATUS>(dovra_get_mac_addr(_NalDovraGetHw(Handle), MacAddress));
}

NAL_STATUS _NalDovraSetAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u32 Index, u8* Address) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Address == nullptr) return NAL_INVALID_PARAMETER;
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  if (Index >= dovra_get_num_rar_entries(hw)) return NAL_INVALID_PARAMETER;
  (void)dovra_set_rar(hw, Index, Address, 0, 1);
  return NAL_SUCCESS;
}

u32 _NalDovraGetReceiveAddressCount(NAL_ADAPTER_HANDLE Handle) {
  return dovra_get_num_rar_entries(_NalDovraGetHw(Handle));
}

NAL_STATUS _NalDovraReadPbaNumber(NAL_ADAPTER_HANDLE Handle, u32* PbaNumber) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (PbaNumber == nullptr) return NAL_INVALID_PARAMETER;
  return dovra_read_pba_num(_NalDovraGetHw(Handle), PbaNumber) == DOVRA_SUCCESS
             ? NAL_SUCCESS
             : NAL_EEPROM_READ_FAILED;
}

NAL_STATUS _NalDovraReadPbaString(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  switch (dovra_read_pba_string(_NalDovraGetHw(Handle), Buffer, *Size)) {
    case DOVRA_SUCCESS:
      return NAL_SUCCESS;
    case DOVRA_NOT_IMPLEMENTED:
      return NAL_NOT_IMPLEMENTED;
    case DOVRA_ERR_NO_SPACE:
      *Size = kPbaTextSize;
      return NAL_NOT_ENOUGH_SPACE;
    default:
      return NAL_EEPROM_READ_FAILED;
  }
}

// ---- LEDs ----

NAL_STATUS _NalDovraSetLed(NAL_ADAPTER_HANDLE Handle, BOOLEAN On) {
  u32 phy_id = 0;
  if (_NalDovraGetPhyId(Handle, &phy_id) != NAL_SUCCESS) return NAL_SUCCESS;
  const NAL_MAC_TYPE mac = MacType(Handle);
  u32 index = 2;
  if ((mac == NAL_DOVRAE || mac == NAL_DOVRAF) && !HasShiftedLeds(Handle, phy_id)) index = 0;
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  if (On) {
    (void)dovra_led_on(hw, index);
  } else {
    (void)dovra_led_off(hw, index);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraBlinkLeds(NAL_ADAPTER_HANDLE Handle, u32 Seconds, u32 IntervalMs) {
  u32 phy_id = 0;
  (void)_NalDovraGetPhyId(Handle, &phy_id);
  const u32 step = HasShiftedLeds(Handle, phy_id) ? 2 : 0;
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  const NAL_MAC_TYPE mac = MacType(Handle);
  const u16 device = hw->device_id;

  const u32 saved = NalReadMacRegister32Value(Handle, kLedControl);
  const bool phy_leds = _NalDovraIsEf10GTDevice(device);
  u16 saved_phy_led = 0;
  if (mac == NAL_DOVRAC) {
    NalWriteMacRegister32(Handle, kLedControl, (saved & ~0xFFu) | kLedBlinkMode);
  } else if (mac == NAL_DOVRAB && _NalDovraIsB4PortDevice(device)) {
    NalWriteMacRegister32(Handle, kLedControl, (saved & ~0xFF00u) | kLedBlinkMode << 8);
  } else if (phy_leds) {
    (void)dovra_read_phy_reg(hw, kPhyLedBase + step, kVendorDevice, &saved_phy_led);
    (void)dovra_write_phy_reg(hw, kPhyLedBase + step, kVendorDevice, 0);
  }

  if (Seconds != 0 && IntervalMs != 0) {
    const u64 total_ms = static_cast<u64>(Seconds) * 1000;
    u8 flag = 0;
    for (u64 elapsed = 0; elapsed < total_ms; elapsed += IntervalMs) {
      flag = static_cast<u8>(~flag);
      (void)NalSetLed(Handle, flag != 0 ? TRUE : FALSE);
      NalDelayMilliseconds(IntervalMs);
    }
  }
  const NAL_STATUS status = NalSetLed(Handle, FALSE);

  NalWriteMacRegister32(Handle, kLedControl, saved);
  if (phy_leds) (void)dovra_write_phy_reg(hw, kPhyLedBase + step, kVendorDevice, saved_phy_led);
  return status;
}
