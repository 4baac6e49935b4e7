// The Ambri module's identification LEDs and the adapter's MAC address as
// the receive-address registers hold it.
#include "ambr_phy.h"
#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kLedInvertBits = 0x404040;  // LEDs 0-2, AmbriL
constexpr u16 kBuiltInLedConfig = 0x1981;
constexpr u8 kLedModeOn = 0xE;
constexpr u8 kLedModeOff = 0xF;

bool BlinksThroughHardware(NAL_ADAPTER_STRUCTURE* Adapter) {
  const NAL_MAC_TYPE mac = Adapter->MacType;
  return mac >= NAL_AMBRII && mac != NAL_AMBRIL && !(mac >= 53 && mac <= 60) &&
         _NalAmbriGetHw(Adapter)->phy.type != ambr_phy_orla;
}

void SetLedByte(u32* Word, u32 Led, u8 Mode) {
  *Word = (*Word & ~(0xFFu << (8 * Led))) | u32{Mode} << (8 * Led);
}

}  // namespace

NAL_STATUS _NalAmbriSetLed(NAL_ADAPTER_HANDLE Handle, BOOLEAN On) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  if (_NalHandleToStructurePtr(Handle)->MacType == NAL_AMBRIL) {
    const u32 value = NalReadMacRegister32Value(Handle, AMBR_LED_CTRL);
    NalWriteMacRegister32(Handle, AMBR_LED_CTRL,
                          On ? value | kLedInvertBits : value & ~kLedInvertBits);
  } else if (On) {
    ambr_led_on(hw);
  } else {
    ambr_led_off(hw);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriBlinkLeds(NAL_ADAPTER_HANDLE Handle, u32 Seconds, u32 IntervalMs) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  const NAL_MAC_TYPE mac = adapter->MacType;
  if (!NalAmbriIsChipsetMac(mac) && !(adapter->InitFlags & NAL_AMBRI_INIT_NVM_ACCESS)) {
    _NalAmbriInitNvmParams(adapter);
    adapter->InitFlags |= NAL_AMBRI_INIT_NVM_ACCESS;
  }
  // The later chipset models keep the LED words in the platform flash, and
  // their PHY takes its writes through the PHY-specific routine.
  const bool later_chipset = (mac >= 53 && mac <= 55) || (mac >= 57 && mac <= 60);
  if (later_chipset && !(adapter->InitFlags & NAL_AMBRI_INIT_NVM_ACCESS)) {
    adapter->InitFlags |= NAL_AMBRI_INIT_NVM_ACCESS | NAL_AMBRI_INIT_FLASH;
    NalAmbriMapAndIdFlash(adapter);
  }
  if (mac >= 53 && mac <= 60) hw->phy.ops.write_reg = ambr_write_phy_reg_dn;
  const u32 saved = mac >= NAL_AMBRIC ? NalReadMacRegister32Value(Handle, AMBR_LED_CTRL) : 0;
  if (adapter->InitFlags & NAL_AMBRI_INIT_NVM_ACCESS) {
    u32 size = 0;
    NalGetShadowRamSize(Handle, &size);
    ambr_id_led_init(hw);
    ambr_setup_led(hw);
  } else {
    hw->mac.led_ctrl_default = saved;
    hw->mac.led_ctrl_mode1 = saved;
    hw->mac.led_ctrl_mode2 = saved;
    for (u32 led = 0; led < 4; led++) {
      const u32 code = (kBuiltInLedConfig >> (4 * led)) & 0xF;
      if (code == 4 || code == 5 || code == 6) SetLedByte(&hw->mac.led_ctrl_mode1, led, kLedModeOn);
      if (code == 7 || code == 8 || code == 9)
        SetLedByte(&hw->mac.led_ctrl_mode1, led, kLedModeOff);
      if (code == 2 || code == 5 || code == 8) SetLedByte(&hw->mac.led_ctrl_mode2, led, kLedModeOn);
      if (code == 3 || code == 6 || code == 9)
        SetLedByte(&hw->mac.led_ctrl_mode2, led, kLedModeOff);
    }
  }
  NAL_STATUS status = NAL_INVALID_PARAMETER;
  if (Seconds != 0 && IntervalMs != 0) {
    const u32 total_ms = Seconds * 1000;
    if (BlinksThroughHardware(adapter)) {
      ambr_blink_led(hw);
      NalDelayMilliseconds(total_ms);
      ambr_cleanup_led(hw);
    } else {
      for (u32 step = 0, elapsed = 0; elapsed < total_ms; step++, elapsed += IntervalMs) {
        NalSetLed(Handle, step % 2 == 0 ? FALSE : TRUE);
        NalDelayMilliseconds(IntervalMs);
      }
    }
    status = NAL_SUCCESS;
  }
  if ((mac >= 53 && mac <= 55) || (mac >= 57 && mac <= 60)) {
    ambr_cleanup_led(hw);
  } else if (mac >= NAL_AMBRIC) {
    NalWriteMacRegister32(Handle, AMBR_LED_CTRL, saved);
  }
  return status;
}

NAL_STATUS _NalAmbriCycleLeds(NAL_ADAPTER_HANDLE Handle, u32 Seconds, u32 PeriodMs) {
  const NAL_MAC_TYPE mac = _NalHandleToStructurePtr(Handle)->MacType;
  const u32 saved = NalReadMacRegister32Value(Handle, AMBR_LED_CTRL);
  const u32 step = PeriodMs < 1600 ? 100 : PeriodMs / 16;
  u32 total = Seconds * 1000;
  if (total < 64 * step) total = 64 * step;
  u32 saved_8130 = 0;
  u16 saved_16 = 0, saved_18 = 0;
  if (mac == NAL_AMBRIAC) {
    saved_8130 = NalReadMacRegister32Value(Handle, 0x8130);
    NalWriteMacRegister32(Handle, 0x8130, 0x3210);
    total *= 5;
    NalReadPhyRegister16Ex(Handle, 3, 16, &saved_16);
    NalReadPhyRegister16Ex(Handle, 3, 18, &saved_18);
    NalWritePhyRegister16Ex(Handle, 3, 16, static_cast<u16>((saved_16 & 0xF0) | 0xBB0B));
    NalWritePhyRegister16Ex(Handle, 3, 18, static_cast<u16>((saved_18 & 0xF8FF) | 0x400));
  }
  u32 running = 0;
  while (total > 16 * step) {
    if (mac == NAL_AMBRIAC) {
      running = ((running & 0xBFBFBFBF) | 0x0E) ^ 1;
      NalWriteMacRegister32(Handle, AMBR_LED_CTRL, running);
      NalDelayMilliseconds(5 * step);
    } else {
      for (u32 pattern = 0; pattern < 16; pattern++) {
        u32 value = 0x0E0E0E0E;
        for (u32 led = 0; led < 4; led++) {
          if (pattern & (1u << led)) value |= 1u << (8 * led);
        }
        NalWriteMacRegister32(Handle, AMBR_LED_CTRL, value);
        NalDelayMilliseconds(step);
      }
    }
    total -= 16 * step;
  }
  NalWriteMacRegister32(Handle, AMBR_LED_CTRL, saved);
  if (mac == NAL_AMBRIAC) {
    NalWriteMacRegister32(Handle, 0x8130, saved_8130);
    NalWritePhyRegister16Ex(Handle, 3, 16, saved_16);
    NalWritePhyRegister16Ex(Handle, 3, 18, saved_18);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriReadAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u8* Address) {
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  u32 low = NalReadMacRegister32Value(Handle, AMBR_RAL(0));
  u32 high = 0;
  if (low == 0) {
    high = NalReadMacRegister32Value(Handle, AMBR_RAH(0));
    if ((high & 0xFFFF) == 0) {
      _NalAmbriReloadEeprom(Handle);
      low = NalReadMacRegister32Value(Handle, AMBR_RAL(0));
    }
  }
  high = NalReadMacRegister32Value(Handle, AMBR_RAH(0));
  for (u32 i = 0; i < 4; i++) Address[i] = static_cast<u8>(low >> (8 * i));
  Address[4] = static_cast<u8>(high);
  Address[5] = static_cast<u8>(high >> 8);
  for (u32 i = 0; i < 6; i++) {
    hw->mac.addr[i] = Address[i];
    hw->mac.perm_addr[i] = Address[i];
  }
  return NAL_SUCCESS;
}
