// The SW/FW synchronisation semaphore of DovraA and DovraB (software bits
// 4:0, the firmware's the same bits shifted by 5, read and written under the
// EEPROM semaphore) and the four port LEDs.
#include "dovra_common.h"
#include "nalos.h"

namespace {

constexpr u32 kSyncAttempts = 200;
constexpr u32 kFirmwareShift = 5;

}  // namespace

s32 dovra_acquire_swfw_sync(struct dovra_hw* hw, u32 mask) {
  NAL_DEBUGFUNC();
  const u32 reg = dovra_mval(hw, DOVRA_MV_SWFW_SYNC);
  const u32 swmask = mask;
  const u32 fwmask = mask << kFirmwareShift;
  u32 gssr = 0;
  for (u32 i = 0; i < kSyncAttempts; i++) {
    if (dovra_get_eeprom_semaphore(hw) != DOVRA_SUCCESS) return DOVRA_ERR_SWFW_SYNC;
    gssr = dovra_read_reg(hw, reg);
    if (!(gssr & (fwmask | swmask))) {
      dovra_write_reg(hw, reg, gssr | swmask);
      dovra_release_eeprom_semaphore(hw);
      return DOVRA_SUCCESS;
    }
    dovra_release_eeprom_semaphore(hw);
    NalDelayMilliseconds(5);
  }
  // Busy for about a second: the bits are taken as left by an owner that is
  // gone; clearing them lets the caller's next attempt find them free.
  if (gssr & (fwmask | swmask)) dovra_release_swfw_sync(hw, gssr & (fwmask | swmask));
  NalDelayMilliseconds(5);
  return DOVRA_ERR_SWFW_SYNC;
}

void dovra_release_swfw_sync(struct dovra_hw* hw, u32 mask) {
  NAL_DEBUGFUNC();
  const u32 reg = dovra_mval(hw, DOVRA_MV_SWFW_SYNC);
  (void)dovra_get_eeprom_semaphore(hw);
  const u32 gssr = dovra_read_reg(hw, reg) & ~mask;
  dovra_write_reg(hw, reg, gssr);
  dovra_release_eeprom_semaphore(hw);
}

namespace {

constexpr u32 kLedCount = 4;

// LED i's mode field set to mode; led_reg is the register as read.
s32 SetLedMode(struct dovra_hw* hw, u32 led_reg, u32 index, u32 mode) {
  if (index >= kLedCount) return DOVRA_ERR_PARAM;
  led_reg &= ~DOVRA_LED_MODE_MASK(index);
  led_reg |= mode << (8 * index);
  dovra_write_reg(hw, DOVRA_LEDCTL, led_reg);
  dovra_write_flush(hw);
  return DOVRA_SUCCESS;
}

}  // namespace

s32 dovra_led_on_generic(struct dovra_hw* hw, u32 index) {
  const u32 led_reg = dovra_read_reg(hw, DOVRA_LEDCTL);
  NAL_DEBUGFUNC();
  return SetLedMode(hw, led_reg, index, DOVRA_LED_ON);
}

s32 dovra_led_off_generic(struct dovra_hw* hw, u32 index) {
  const u32 led_reg = dovra_read_reg(hw, DOVRA_LEDCTL);
  NAL_DEBUGFUNC();
  return SetLedMode(hw, led_reg, index, DOVRA_LED_OFF);
}

s32 dovra_blink_led_start_generic(struct dovra_hw* hw, u32 index) {
  NAL_DEBUGFUNC();
  u32 led_reg = dovra_read_reg(hw, DOVRA_LEDCTL);
  if (index >= kLedCount) return DOVRA_ERR_PARAM;

  // A blinking LED needs the link up: force it while it is down.
  u32 speed = 0;
  bool link_up = false;
  (void)hw->mac.ops.check_link(hw, &speed, &link_up, false);
  if (!link_up) {
    bool locked = false;
    u32 autoc = 0;
    s32 status = hw->mac.ops.read_autoneg_control(hw, &locked, &autoc);
    if (status != DOVRA_SUCCESS) return status;
    autoc |= DOVRA_AUTOC_AN_RESTART | DOVRA_AUTOC_FLU;
    status = hw->mac.ops.write_autoneg_control(hw, autoc, locked);
    if (status != DOVRA_SUCCESS) return status;
    dovra_write_flush(hw);
    NalDelayMilliseconds(10);
  }
  led_reg &= ~DOVRA_LED_MODE_MASK(index);
  led_reg |= DOVRA_LED_BLINK(index);
  dovra_write_reg(hw, DOVRA_LEDCTL, led_reg);
  dovra_write_flush(hw);
  return DOVRA_SUCCESS;
}

s32 dovra_blink_led_stop_generic(struct dovra_hw* hw, u32 index) {
  NAL_DEBUGFUNC();
  u32 led_reg = dovra_read_reg(hw, DOVRA_LEDCTL);
  if (index >= kLedCount) return DOVRA_ERR_PARAM;
  bool locked = false;
  u32 autoc = 0;
  s32 status = hw->mac.ops.read_autoneg_control(hw, &locked, &autoc);
  if (status != DOVRA_SUCCESS) return status;
  autoc &= ~DOVRA_AUTOC_FLU;
  autoc |= DOVRA_AUTOC_AN_RESTART;
  status = hw->mac.ops.write_autoneg_control(hw, autoc, locked);
  if (status != DOVRA_SUCCESS) return status;
  led_reg &= ~DOVRA_LED_MODE_MASK(index);
  led_reg &= ~DOVRA_LED_BLINK(index);
  led_reg |= DOVRA_LED_LINK_ACTIVE << (8 * index);
  dovra_write_reg(hw, DOVRA_LEDCTL, led_reg);
  dovra_write_flush(hw);
  return DOVRA_SUCCESS;
}

s32 dovra_init_led_link_act_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 led_reg = dovra_read_reg(hw, DOVRA_LEDCTL);
  for (u32 i = 0; i < kLedCount; i++) {
    if (((led_reg >> (8 * i)) & DOVRA_LED_MODE_MASK_BASE) == DOVRA_LED_LINK_ACTIVE) {
      hw->mac.led_link_act = static_cast<u8>(i);
      return DOVRA_SUCCESS;
    }
  }
  hw->mac.led_link_act =
      hw->mac.type == dovra_mac_DovraE || hw->mac.type == dovra_mac_DovraF ? 1 : 2;
  return DOVRA_SUCCESS;
}
