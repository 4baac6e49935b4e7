// DovraC, the 10GBASE-T MAC with its internal copper PHY: the operation
// table the later models start from, reset and start, media and physical
// layer, link, LED blinking, the PHY's thermal sensor, and the SW/FW
// semaphore of DovraC and later (the register semaphore REGSMP under the
// software semaphore SMBI, around the resource bits).
#include "dovra_models.h"
#include "nalos.h"

s32 dovra_init_ops_DovraC(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  (void)dovra_init_phy_ops_generic(hw);
  const s32 status = dovra_init_ops_generic(hw);
  dovra_init_ops_gen2(hw);
  if (hw->device_id == DOVRA_DEV_ID_DovraC_EMU) hw->mac.emulation_mode = true;

  struct dovra_eeprom_ops& eeprom = hw->eeprom.ops;
  eeprom.init_params = dovra_init_eeprom_params_DovraC;
  eeprom.read = dovra_read_eerd_DovraC;
  eeprom.read_buffer = dovra_read_eerd_buffer_DovraC;
  eeprom.write = dovra_write_eewr_DovraC;
  eeprom.write_buffer = dovra_write_eewr_buffer_DovraC;
  eeprom.validate_checksum = dovra_validate_eeprom_checksum_DovraC;
  eeprom.update_checksum = dovra_update_eeprom_checksum_DovraC;
  eeprom.calc_checksum = dovra_calc_eeprom_checksum_DovraC;
  eeprom.get_protected_blocks = dovra_get_protected_blocks_DovraC;

  struct dovra_phy_ops& phy = hw->phy.ops;
  phy.init = dovra_init_phy_ops_generic;
  phy.reset = nullptr;
  phy.set_phy_power = dovra_set_copper_phy_power;

  struct dovra_mac_ops& mac = hw->mac.ops;
  mac.reset_hw = dovra_reset_hw_DovraC;
  mac.start_hw = dovra_start_hw_DovraC;
  mac.get_media_type = dovra_get_media_type_DovraC;
  mac.get_supported_physical_layer = dovra_get_supported_physical_layer_DovraC;
  mac.acquire_swfw_sync = dovra_acquire_swfw_sync_DovraC;
  mac.release_swfw_sync = dovra_release_swfw_sync_DovraC;
  mac.init_swfw_sync = dovra_init_swfw_sync_DovraC;
  mac.read_analog_reg8 = nullptr;
  mac.write_analog_reg8 = nullptr;
  mac.get_link_capabilities = dovra_get_link_capabilities_DovraC;
  // In emulation mode the link is fixed: no set-up.
  if (!hw->mac.emulation_mode) mac.setup_link = dovra_setup_mac_link_DovraC;
  mac.get_thermal_sensor_data = dovra_get_thermal_sensor_data_DovraC;
  mac.init_thermal_sensor_thresh = dovra_init_thermal_sensor_thresh_DovraC;

  hw->mac.rx_pb_size = 384;

  mac.blink_led_start = dovra_blink_led_start_DovraC;
  mac.blink_led_stop = dovra_blink_led_stop_DovraC;
  return status;
}

s32 dovra_reset_hw_DovraC(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 mask = hw->phy.phy_semaphore_mask;
  s32 status = hw->mac.ops.stop_adapter(hw);
  if (status != DOVRA_SUCCESS) return status;
  dovra_clear_tx_pending(hw);

  for (;;) {
    // The PHY's semaphore bits are held only around the write that starts
    // the reset.
    const s32 sync = hw->mac.ops.acquire_swfw_sync(hw, mask);
    if (sync != DOVRA_SUCCESS) {
      NAL_DEBUGOUT("%s: semaphore failed with %d\n", sync);
      return DOVRA_ERR_SWFW_SYNC;
    }
    dovra_write_reg(hw, DOVRA_CTRL, dovra_read_reg(hw, DOVRA_CTRL) | DOVRA_CTRL_RST);
    dovra_write_flush(hw);
    hw->mac.ops.release_swfw_sync(hw, mask);
    u32 i = 0;
    for (; i < 10; i++) {
      NalDelayMicroseconds(1);
      if ((dovra_read_reg(hw, DOVRA_CTRL) & DOVRA_CTRL_RST_MASK) == 0) break;
    }
    if (hw->mac.emulation_mode) NalDelayMilliseconds(1000);
    if (i == 10) {
      status = DOVRA_ERR_RESET_FAILED;
      NAL_DEBUGOUT("%s: Reset polling failed to complete.\n\n");
    }
    NalDelayMilliseconds(100);
    if (!(hw->mac.flags & DOVRA_FLAGS_DOUBLE_RESET_REQUIRED)) break;
    hw->mac.flags &= static_cast<u8>(~DOVRA_FLAGS_DOUBLE_RESET_REQUIRED);
  }

  dovra_write_reg(hw, DOVRA_RXPBSIZE0, DOVRA_RXPBSIZE_384KB);
  dovra_reset_addresses_gen2(hw);
  if (dovra_read_reg(hw, dovra_mval(hw, DOVRA_MV_FWSM)) & DOVRA_FWSM_TS_ENABLED)
    hw->mac.thermal_sensor_enabled = true;
  return status;
}

s32 dovra_start_hw_DovraC(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  (void)dovra_set_phy_power(hw, true);
  s32 status = dovra_start_hw_generic(hw);
  if (status == DOVRA_SUCCESS) status = dovra_start_hw_gen2(hw);
  return status;
}

u32 dovra_get_media_type_DovraC(struct dovra_hw*) {
  NAL_DEBUGFUNC();
  return dovra_media_type_copper;
}

u64 dovra_get_supported_physical_layer_DovraC(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u16 ext_ability = 0;
  (void)hw->phy.ops.read_reg(hw, DOVRA_MDIO_PHY_EXT_ABILITY, DOVRA_MDIO_PMA_PMD_DEV_TYPE,
                             &ext_ability);
  u64 layer = DOVRA_PHYSICAL_LAYER_UNKNOWN;
  if (ext_ability & DOVRA_MDIO_PHY_10GBASET_ABILITY) layer |= DOVRA_PHYSICAL_LAYER_10GBASE_T;
  if (ext_ability & DOVRA_MDIO_PHY_1000BASET_ABILITY) layer |= DOVRA_PHYSICAL_LAYER_1000BASE_T;
  if (ext_ability & DOVRA_MDIO_PHY_100BASETX_ABILITY) layer |= DOVRA_PHYSICAL_LAYER_100BASE_TX;
  if (hw->mac.type == dovra_mac_DovraD)
    layer |= DOVRA_PHYSICAL_LAYER_2500BASE_T | DOVRA_PHYSICAL_LAYER_5000BASE_T;
  return layer;
}

s32 dovra_get_link_capabilities_DovraC(struct dovra_hw* hw, u32* speed, bool* autoneg) {
  NAL_DEBUGFUNC();
  if (hw->mac.emulation_mode) {
    *speed = DOVRA_LINK_SPEED_1GB_FULL;
    *autoneg = false;
    return DOVRA_SUCCESS;
  }
  (void)dovra_get_copper_link_capabilities_generic(hw, speed, autoneg);
  return DOVRA_SUCCESS;
}

s32 dovra_setup_mac_link_DovraC(struct dovra_hw* hw, u32 speed, bool autoneg_wait_to_complete) {
  NAL_DEBUGFUNC();
  return hw->phy.ops.setup_link_speed(hw, speed, autoneg_wait_to_complete);
}

namespace {

constexpr u32 kLedCount = 4;

}  // namespace

s32 dovra_blink_led_start_DovraC(struct dovra_hw* hw, u32 index) {
  NAL_DEBUGFUNC();
  if (index >= kLedCount) return DOVRA_ERR_PARAM;
  // A blinking LED needs the link up: force it while it is down.
  u32 speed = 0;
  bool link_up = false;
  (void)hw->mac.ops.check_link(hw, &speed, &link_up, false);
  if (!link_up)
    dovra_write_reg(hw, DOVRA_MACC, dovra_read_reg(hw, DOVRA_MACC) | DOVRA_MACC_BLINK_MASK);
  u32 led = dovra_read_reg(hw, DOVRA_LEDCTL);
  led &= ~DOVRA_LED_MODE_MASK(index);
  led |= DOVRA_LED_BLINK(index);
  dovra_write_reg(hw, DOVRA_LEDCTL, led);
  dovra_write_flush(hw);
  return DOVRA_SUCCESS;
}

s32 dovra_blink_led_stop_DovraC(struct dovra_hw* hw, u32 index) {
  if (index >= kLedCount) return DOVRA_ERR_PARAM;
  NAL_DEBUGFUNC();
  u32 led = dovra_read_reg(hw, DOVRA_LEDCTL);
  led &= ~(DOVRA_LED_MODE_MASK(index) | DOVRA_LED_BLINK(index));
  led |= DOVRA_LED_OFFSET(DOVRA_LED_LINK_ACTIVE, index);
  dovra_write_reg(hw, DOVRA_LEDCTL, led);
  dovra_write_reg(hw, DOVRA_MACC, dovra_read_reg(hw, DOVRA_MACC) & ~DOVRA_MACC_BLINK_MASK);
  dovra_write_flush(hw);
  return DOVRA_SUCCESS;
}

namespace {

// The thermal routines serve the first port of DovraC and later, with the
// sensor enabled.
s32 ThermalSensorServed(struct dovra_hw* hw) {
  if (hw->mac.type < dovra_mac_DovraC ||
      (dovra_read_reg(hw, DOVRA_STATUS) & DOVRA_STATUS_LAN_ID_PORT1))
    return DOVRA_NOT_IMPLEMENTED;
  if (!hw->mac.thermal_sensor_enabled) return DOVRA_ERR_THERMAL_SENSOR_DISABLED;
  return DOVRA_SUCCESS;
}

}  // namespace

s32 dovra_init_thermal_sensor_thresh_DovraC(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  struct dovra_thermal_sensor_data& data = hw->mac.thermal_sensor_data;
  data = {};
  s32 status = ThermalSensorServed(hw);
  if (status != DOVRA_SUCCESS) return status;
  u16 caution = 0, max_op = 0;
  status = hw->phy.ops.read_reg(hw, DOVRA_TEMP_PROV_2_ADDR_DovraC,
                                DOVRA_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &caution);
  if (status != DOVRA_SUCCESS) return status;
  status = hw->phy.ops.read_reg(hw, DOVRA_TEMP_PROV_4_ADDR_DovraC,
                                DOVRA_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &max_op);
  if (status != DOVRA_SUCCESS) return status;
  data.sensor[0].location = 1;
  data.sensor[0].caution_thresh = static_cast<u8>(caution >> 8);
  data.sensor[0].max_op_thresh = static_cast<u8>(max_op >> 8);
  return DOVRA_SUCCESS;
}

s32 dovra_get_thermal_sensor_data_DovraC(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  s32 status = ThermalSensorServed(hw);
  if (status != DOVRA_SUCCESS) return status;
  u16 temp = 0;
  status = hw->phy.ops.read_reg(hw, DOVRA_TEMP_STATUS_ADDR_DovraC,
                                DOVRA_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &temp);
  if (status == DOVRA_SUCCESS)
    hw->mac.thermal_sensor_data.sensor[0].temp = static_cast<u8>(temp >> 8);
  return status;
}

// ---- SW/FW semaphore ----

s32 dovra_get_swfw_sync_semaphore(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 swsm_reg = dovra_mval(hw, DOVRA_MV_SWSM);
  const u32 sync_reg = dovra_mval(hw, DOVRA_MV_SWFW_SYNC);
  bool granted = hw->mac.semaphore_bypass;
  for (u32 i = 0; !granted && i < 10000; i++) {
    if (!(dovra_read_reg(hw, swsm_reg) & DOVRA_SWSM_SMBI)) {
      granted = true;
    } else {
      NalDelayMicroseconds(50);
    }
  }
  if (!granted) {
    NAL_DEBUGOUT("%s: Software semaphore SMBI between device drivers not granted.\n\n");
    return DOVRA_ERR_EEPROM;
  }
  for (u32 i = 0; i < 10000; i++) {
    // The read that finds REGSMP clear sets it for this caller.
    if (!(dovra_read_reg(hw, sync_reg) & DOVRA_SWFW_REGSMP)) return DOVRA_SUCCESS;
    NalDelayMicroseconds(50);
  }
  NAL_DEBUGOUT("%s: REGSMP Software NVM semaphore not granted.\n\n");
  dovra_release_swfw_sync_semaphore(hw);
  return DOVRA_ERR_EEPROM;
}

void dovra_release_swfw_sync_semaphore(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 sync_reg = dovra_mval(hw, DOVRA_MV_SWFW_SYNC);
  dovra_write_reg(hw, sync_reg, dovra_read_reg(hw, sync_reg) & ~DOVRA_SWFW_REGSMP);
  if (!hw->mac.semaphore_bypass) {
    const u32 swsm_reg = dovra_mval(hw, DOVRA_MV_SWSM);
    dovra_write_reg(hw, swsm_reg, dovra_read_reg(hw, swsm_reg) & ~DOVRA_SWSM_SMBI);
  }
  dovra_write_flush(hw);
}

namespace {

// The software bits of a resource mask.
u32 SoftwareBits(u32 mask) {
  return mask & (DOVRA_GSSR_NVM_PHY_MASK | DOVRA_GSSR_SW_MNG_SM | DOVRA_GSSR_I2C_MASK);
}

}  // namespace

s32 dovra_acquire_swfw_sync_DovraC(struct dovra_hw* hw, u32 mask) {
  NAL_DEBUGFUNC();
  const u32 sync_reg = dovra_mval(hw, DOVRA_MV_SWFW_SYNC);
  const u32 swmask = SoftwareBits(mask);
  const u32 fwmask = (mask & DOVRA_GSSR_NVM_PHY_MASK) << DOVRA_GSSR_FW_SHIFT |
                     (mask & DOVRA_GSSR_I2C_MASK) << DOVRA_GSSR_I2C_FW_SHIFT;
  const u32 hwmask = (mask & DOVRA_GSSR_EEP_SM) ? DOVRA_GSSR_HW_SM : 0;
  const u32 attempts = hw->mac.type >= dovra_mac_DovraD ? 1000 : 200;

  for (u32 i = 0; i < attempts; i++) {
    if (dovra_get_swfw_sync_semaphore(hw) != DOVRA_SUCCESS) {
      NAL_DEBUGOUT(
          "%s: Failed to get NVM access and register semaphore, returning "
          "DOVRA_ERR_SWFW_SYNC\n");
      return DOVRA_ERR_SWFW_SYNC;
    }
    const u32 sync = dovra_read_reg(hw, sync_reg);
    if (!(sync & (swmask | fwmask | hwmask))) {
      dovra_write_reg(hw, sync_reg, sync | swmask);
      dovra_release_swfw_sync_semaphore(hw);
      return DOVRA_SUCCESS;
    }
    dovra_release_swfw_sync_semaphore(hw);
    NalDelayMilliseconds(5);
  }

  // Still held after every attempt.
  if (dovra_get_swfw_sync_semaphore(hw) != DOVRA_SUCCESS) {
    NAL_DEBUGOUT(
        "%s: Failed to get NVM sempahore and register semaphore while forcefully ignoring FW "
        "sempahore bit(s) and setting SW semaphore bit(s), returning DOVRA_ERR_SWFW_SYNC\n");
    return DOVRA_ERR_SWFW_SYNC;
  }
  const u32 sync = dovra_read_reg(hw, sync_reg);
  if (sync & (fwmask | hwmask)) {
    // The firmware failed to let go: take the resource over it.
    dovra_write_reg(hw, sync_reg, sync | swmask);
    dovra_release_swfw_sync_semaphore(hw);
    NalDelayMilliseconds(5);
    return DOVRA_SUCCESS;
  }
  if (sync & swmask) {
    // Another software owner did not let go: clear every software bit so a
    // later call can succeed.
    u32 set = DOVRA_GSSR_NVM_PHY_MASK | DOVRA_GSSR_SW_MNG_SM;
    if (swmask & DOVRA_GSSR_I2C_MASK) set |= DOVRA_GSSR_I2C_MASK;
    dovra_write_reg(hw, sync_reg, dovra_read_reg(hw, sync_reg) & ~set);
    dovra_release_swfw_sync_semaphore(hw);
    NAL_DEBUGOUT("%s: Resource not released by other SW, returning DOVRA_ERR_SWFW_SYNC\n");
    return DOVRA_ERR_SWFW_SYNC;
  }
  dovra_release_swfw_sync_semaphore(hw);
  NAL_DEBUGOUT("%s: Returning error DOVRA_ERR_SWFW_SYNC\n");
  return DOVRA_ERR_SWFW_SYNC;
}

void dovra_release_swfw_sync_DovraC(struct dovra_hw* hw, u32 mask) {
  NAL_DEBUGFUNC();
  const u32 sync_reg = dovra_mval(hw, DOVRA_MV_SWFW_SYNC);
  const u32 swmask = SoftwareBits(mask);
  (void)dovra_get_swfw_sync_semaphore(hw);
  dovra_write_reg(hw, sync_reg, dovra_read_reg(hw, sync_reg) & ~swmask);
  dovra_release_swfw_sync_semaphore(hw);
}

void dovra_init_swfw_sync_DovraC(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  // Clears a stale SMBI or REGSMP, then every software bit of this driver.
  (void)dovra_get_swfw_sync_semaphore(hw);
  dovra_release_swfw_sync_semaphore(hw);
  const u32 all = DOVRA_GSSR_NVM_PHY_MASK | DOVRA_GSSR_SW_MNG_SM | DOVRA_GSSR_I2C_MASK;
  (void)hw->mac.ops.acquire_swfw_sync(hw, all);
  hw->mac.ops.release_swfw_sync(hw, all);
}
