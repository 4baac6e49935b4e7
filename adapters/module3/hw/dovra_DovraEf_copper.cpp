// The external copper PHYs of the DovraEF group: the 10GBASE-T PHY's link,
// its link alarm (LASI) with the over-temperature shutdown, reset,
// low-power link-up and LEDs, the internal link that follows the PHY's
// speed, and the clause-22 MDI access of the 1GBASE-T PHYs.
#include "dovra_DovraEf_link.h"
#include "nalos.h"

using namespace dovraef;

namespace {

// Read-modify-write of a PHY register: sets `set`.
s32 phy_set_bits(struct dovra_hw* hw, u32 device, u32 reg, u16 set) {
  u16 value = 0;
  const s32 status = dovra_read_phy_reg(hw, reg, device, &value);
  if (status != DOVRA_SUCCESS) return status;
  return dovra_write_phy_reg(hw, reg, device, static_cast<u16>(value | set));
}

bool internal_link_forced(struct dovra_hw* hw) {
  return hw->mac.type == dovra_mac_DovraE &&
         !(hw->phy.nw_mng_if_sel & DOVRA_NW_MNG_IF_SEL_INT_PHY_MODE);
}

// Polls the MDI command register until the busy bit clears.
bool mdi_command_done(struct dovra_hw* hw) {
  for (u32 i = 0; i < DOVRA_MDIO_COMMAND_POLLS; i++) {
    NalDelayMicroseconds(10);
    if (!(dovra_read_reg(hw, DOVRA_MDI_CMD) & DOVRA_MDIO_CMD_BUSY)) return true;
  }
  return false;
}

// A clause-22 frame has five bits each for the register and the PHY
// address: a larger value would spill into the neighbouring field and
// reach another register or another PHY.
bool cl22_frame_valid(struct dovra_hw* hw, u32 reg) {
  return reg <= DOVRA_MDIO_CL22_MAX_REG && hw->phy.addr < DOVRA_MAX_PHY_ADDR;
}

u32 cl22_command(struct dovra_hw* hw, u32 reg, u32 opcode) {
  return (reg << DOVRA_MDIO_CMD_REG_SHIFT) | (hw->phy.addr << DOVRA_MDIO_CMD_PHY_ADDR_SHIFT) |
         DOVRA_MDIO_CMD_CL22_START | opcode | DOVRA_MDIO_CMD_BUSY;
}

}  // namespace

s32 dovra_get_ext_t_phy_alarms_DovraEf(struct dovra_hw* hw, bool* lsc) {
  NAL_DEBUGFUNC();
  *lsc = false;
  u16 reg = 0;
  s32 status = dovra_read_phy_reg(hw, DOVRA_MDIO_GLOBAL_CHIP_STD_INT_FLAG, DOVRA_MDIO_VENDOR_DEV,
                                  &reg);
  if (status != DOVRA_SUCCESS || !(reg & DOVRA_MDIO_GLOBAL_STD_ALM2_INT)) return status;
  status = dovra_read_phy_reg(hw, DOVRA_MDIO_GLOBAL_INT_CHIP_VEN_FLAG, DOVRA_MDIO_VENDOR_DEV, &reg);
  if (status != DOVRA_SUCCESS ||
      !(reg & (DOVRA_MDIO_GLOBAL_VEN_ALM_INT_EN | DOVRA_MDIO_GLOBAL_AN_VEN_ALM_INT_EN)))
    return status;
  // Reading the global alarm also clears its latched bits.
  status = dovra_read_phy_reg(hw, DOVRA_MDIO_GLOBAL_ALARM_1, DOVRA_MDIO_VENDOR_DEV, &reg);
  if (status != DOVRA_SUCCESS) return status;
  if (reg & DOVRA_MDIO_GLOBAL_ALM_1_HI_TMP_FAIL) {
    (void)dovra_set_copper_phy_power(hw, false);
    return DOVRA_ERR_OVERTEMP;
  }
  if (reg & DOVRA_MDIO_GLOBAL_ALM_1_DEV_FAULT) {
    status = dovra_read_phy_reg(hw, DOVRA_MDIO_GLOBAL_FAULT_MSG, DOVRA_MDIO_VENDOR_DEV, &reg);
    if (status != DOVRA_SUCCESS) return status;
    if (reg == DOVRA_MDIO_GLOBAL_FAULT_MSG_HI_TMP) {
      (void)dovra_set_copper_phy_power(hw, false);
      return DOVRA_ERR_OVERTEMP;
    }
  }
  status = dovra_read_phy_reg(hw, DOVRA_MDIO_AUTO_NEG_VEN_LSC, DOVRA_MDIO_AUTO_NEG_DEV, &reg);
  if (status != DOVRA_SUCCESS || !(reg & DOVRA_MDIO_AUTO_NEG_VEN_LSC_ALARM)) return status;
  status = dovra_read_phy_reg(hw, DOVRA_MDIO_AUTO_NEG_VENDOR_TX_ALARM2, DOVRA_MDIO_AUTO_NEG_DEV,
                              &reg);
  if (status != DOVRA_SUCCESS) return status;
  if (reg & DOVRA_MDIO_AUTO_NEG_LINK_STATE_CHANGE) *lsc = true;
  return DOVRA_SUCCESS;
}

s32 dovra_enable_ext_t_lasi_DovraEf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  bool lsc = false;
  // Clear what is pending so only new alarms interrupt.
  (void)dovra_get_ext_t_phy_alarms_DovraEf(hw, &lsc);
  s32 status;
  if (hw->mac.type != dovra_mac_DovraF) {
    status = phy_set_bits(hw, DOVRA_MDIO_AUTO_NEG_DEV, DOVRA_MDIO_PMA_TX_VEN_LASI_INT_MASK,
                          DOVRA_MDIO_PMA_TX_VEN_LASI_INT_EN);
    if (status != DOVRA_SUCCESS) return status;
  }
  status = phy_set_bits(hw, DOVRA_MDIO_VENDOR_DEV, DOVRA_MDIO_GLOBAL_INT_MASK,
                        DOVRA_MDIO_GLOBAL_INT_HI_TEMP_EN | DOVRA_MDIO_GLOBAL_INT_DEV_FAULT_EN);
  if (status != DOVRA_SUCCESS) return status;
  status = phy_set_bits(hw, DOVRA_MDIO_VENDOR_DEV, DOVRA_MDIO_GLOBAL_INT_CHIP_VEN_MASK,
                        DOVRA_MDIO_GLOBAL_VEN_ALM_INT_EN | DOVRA_MDIO_GLOBAL_AN_VEN_ALM_INT_EN);
  if (status != DOVRA_SUCCESS) return status;
  return phy_set_bits(hw, DOVRA_MDIO_VENDOR_DEV, DOVRA_MDIO_GLOBAL_INT_CHIP_STD_MASK,
                      DOVRA_MDIO_GLOBAL_STD_ALM2_INT);
}

s32 dovra_handle_ext_t_lasi_DovraEf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  bool lsc = false;
  const s32 status = dovra_get_ext_t_phy_alarms_DovraEf(hw, &lsc);
  if (status != DOVRA_SUCCESS) return status;
  return lsc ? dovra_setup_internal_phy(hw) : DOVRA_SUCCESS;
}

s32 dovra_reset_ext_t_phy_DovraEf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const s32 status = dovra_reset_phy_generic(hw);
  if (status != DOVRA_SUCCESS) return status;
  return dovra_enable_ext_t_lasi_DovraEf(hw);
}

s32 dovra_read_ext_t_link_DovraEf(struct dovra_hw* hw, bool* link_up) {
  NAL_DEBUGFUNC();
  *link_up = false;
  u16 reg = 0;
  // The link bit latches low: the second read gives the current state.
  s32 status = dovra_read_phy_reg(hw, DOVRA_MDIO_AUTO_NEG_STATUS, DOVRA_MDIO_AUTO_NEG_DEV, &reg);
  if (status != DOVRA_SUCCESS) return status;
  status = dovra_read_phy_reg(hw, DOVRA_MDIO_AUTO_NEG_STATUS, DOVRA_MDIO_AUTO_NEG_DEV, &reg);
  if (status != DOVRA_SUCCESS) return status;
  *link_up = (reg & DOVRA_MDIO_AUTO_NEG_LINK_STATUS) != 0;
  return DOVRA_SUCCESS;
}

s32 dovra_setup_internal_link_t_DovraEf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (dovra_get_media_type(hw) != dovra_media_type_copper) return DOVRA_ERR_CONFIG;
  if (!internal_link_forced(hw))
    return dovra_setup_kr_speeds_DovraEf(hw, DOVRA_LINK_SPEED_10GB_FULL | DOVRA_LINK_SPEED_1GB_FULL);

  bool up = false;
  s32 status = dovra_read_ext_t_link_DovraEf(hw, &up);
  if (status != DOVRA_SUCCESS || !up) return status;
  u16 vendor = 0;
  status = dovra_read_phy_reg(hw, DOVRA_MDIO_AUTO_NEG_VENDOR_STAT, DOVRA_MDIO_AUTO_NEG_DEV, &vendor);
  if (status != DOVRA_SUCCESS) return status;
  status = dovra_read_ext_t_link_DovraEf(hw, &up);
  if (status != DOVRA_SUCCESS || !up) return status;
  u32 speed = 0;
  switch (vendor & DOVRA_MDIO_AUTO_NEG_VENDOR_STATUS_SPEED_MASK) {
    case DOVRA_MDIO_AUTO_NEG_VENDOR_STATUS_1GB:
      speed = DOVRA_LINK_SPEED_1GB_FULL;
      break;
    case DOVRA_MDIO_AUTO_NEG_VENDOR_STATUS_10GB:
      speed = DOVRA_LINK_SPEED_10GB_FULL;
      break;
    default:
      return DOVRA_ERR_INVALID_LINK_SETTINGS;
  }
  return dovra_setup_internal_ixfi_DovraEf(hw, &speed);
}

s32 dovra_setup_mac_link_t_DovraEf(struct dovra_hw* hw, u32 speed, bool autoneg_wait) {
  NAL_DEBUGFUNC();
  u32 forced = (speed & DOVRA_LINK_SPEED_10GB_FULL) ? DOVRA_LINK_SPEED_10GB_FULL
                                                      : DOVRA_LINK_SPEED_1GB_FULL;
  if (internal_link_forced(hw)) {
    const s32 status = dovra_setup_internal_ixfi_DovraEf(hw, &forced);
    if (status != DOVRA_SUCCESS) return status;
  }
  return dovra_setup_phy_link_speed(hw, speed, autoneg_wait);
}

s32 dovra_check_link_ext_t_DovraEf(struct dovra_hw* hw, u32* speed, bool* link_up,
                                   bool link_up_wait) {
  NAL_DEBUGFUNC();
  if (dovra_get_media_type(hw) != dovra_media_type_copper) return DOVRA_ERR_CONFIG;
  s32 status = dovra_check_mac_link_generic(hw, speed, link_up, link_up_wait);
  if (status != DOVRA_SUCCESS || !*link_up) return status;
  // The MAC's link is up; the PHY's latched status confirms the line side.
  u16 reg = 0;
  status = dovra_read_phy_reg(hw, DOVRA_MDIO_AUTO_NEG_STATUS, DOVRA_MDIO_AUTO_NEG_DEV, &reg);
  if (status != DOVRA_SUCCESS) return status;
  status = dovra_read_phy_reg(hw, DOVRA_MDIO_AUTO_NEG_STATUS, DOVRA_MDIO_AUTO_NEG_DEV, &reg);
  if (status != DOVRA_SUCCESS) return status;
  if (!(reg & DOVRA_MDIO_AUTO_NEG_LINK_STATUS)) *link_up = false;
  return DOVRA_SUCCESS;
}

s32 dovra_get_lplu_speed_t_DovraEf(struct dovra_hw* hw, u32* lcd_speed) {
  NAL_DEBUGFUNC();
  *lcd_speed = DOVRA_LINK_SPEED_UNKNOWN;
  u16 reg = 0;
  const s32 status =
      dovra_read_phy_reg(hw, DOVRA_MDIO_AUTO_NEG_LP_STATUS, DOVRA_MDIO_AUTO_NEG_DEV, &reg);
  if (status != DOVRA_SUCCESS) return status;
  if (reg & DOVRA_MDIO_AUTO_NEG_LP_1000BASE_CAP) {
    *lcd_speed = DOVRA_LINK_SPEED_1GB_FULL;
    return DOVRA_SUCCESS;
  }
  const u16 word = hw->eeprom.ctrl_word_3;
  if ((word & DOVRA_EEPROM_DISABLE_10G_LPLU) ||
      (hw->bus.lan_id == 1 && (word & DOVRA_EEPROM_DISABLE_10G_LPLU_P1)))
    return DOVRA_SUCCESS;
  *lcd_speed = DOVRA_LINK_SPEED_10GB_FULL;
  return DOVRA_SUCCESS;
}

s32 dovra_enter_lplu_ext_t_DovraEf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.type == dovra_mac_DovraE &&
      (dovra_read_reg(hw, DOVRA_FUSES0_GROUP0) & DOVRA_FUSES0_LPLU_MASK))
    return DOVRA_SUCCESS;
  if (hw->mac.type == dovra_mac_DovraE && dovra_check_reset_blocked(hw)) return DOVRA_SUCCESS;

  bool up = false;
  s32 status = dovra_read_ext_t_link_DovraEf(hw, &up);
  if (status != DOVRA_SUCCESS) return status;
  status = dovra_read_eeprom(hw, DOVRA_EEPROM_CTRL_4, &hw->eeprom.ctrl_word_3);
  if (status != DOVRA_SUCCESS) return status;
  // Without a link, LPLU, or anyone to wake the port, the PHY goes down.
  if (!up || !(hw->eeprom.ctrl_word_3 & DOVRA_EEPROM_CCD_BIT) ||
      !(hw->wol_enabled || dovra_mng_present(hw)))
    return dovra_set_copper_phy_power(hw, false);

  u32 lcd_speed = 0;
  status = dovra_get_lplu_speed_t_DovraEf(hw, &lcd_speed);
  if (status != DOVRA_SUCCESS) return status;
  if (lcd_speed == DOVRA_LINK_SPEED_UNKNOWN) return dovra_set_copper_phy_power(hw, false);

  u16 vendor = 0;
  status = dovra_read_phy_reg(hw, DOVRA_MDIO_AUTO_NEG_VENDOR_STAT, DOVRA_MDIO_AUTO_NEG_DEV, &vendor);
  if (status != DOVRA_SUCCESS) return status;
  if (dovra_read_ext_t_link_DovraEf(hw, &up) != DOVRA_SUCCESS)
    return dovra_set_copper_phy_power(hw, false);
  const u16 current = vendor & DOVRA_MDIO_AUTO_NEG_VENDOR_SPEED_BITS;
  if ((current == DOVRA_MDIO_AUTO_NEG_VENDOR_SPEED_1GB && lcd_speed == DOVRA_LINK_SPEED_1GB_FULL) ||
      (current == DOVRA_MDIO_AUTO_NEG_VENDOR_SPEED_10GB && lcd_speed == DOVRA_LINK_SPEED_10GB_FULL))
    return DOVRA_SUCCESS;

  // Clear the PHY's negotiation state before the new set-up.
  u16 reg = 0;
  status = dovra_read_phy_reg(hw, DOVRA_MDIO_AUTO_NEG_VENDOR_TX_ALARM, DOVRA_MDIO_AUTO_NEG_DEV, &reg);
  if (status != DOVRA_SUCCESS) return status;
  status = dovra_read_phy_reg(hw, DOVRA_MII_10GBASE_T_AUTONEG_CTRL, DOVRA_MDIO_AUTO_NEG_DEV, &reg);
  if (status != DOVRA_SUCCESS) return status;
  status = dovra_read_phy_reg(hw, DOVRA_MII_AUTONEG_VENDOR_PROVISION_1, DOVRA_MDIO_AUTO_NEG_DEV,
                              &reg);
  if (status != DOVRA_SUCCESS) return status;

  const u32 advertised = hw->phy.autoneg_advertised;
  status = dovra_setup_link(hw, lcd_speed, false);
  hw->phy.autoneg_advertised = advertised;
  return status;
}

s32 dovra_led_on_t_DovraEf(struct dovra_hw* hw, u32 led_idx) {
  NAL_DEBUGFUNC();
  if (led_idx >= DOVRA_EXT_T_LED_COUNT) return DOVRA_ERR_PARAM;
  u16 reg = 0;
  (void)dovra_read_phy_reg(hw, DOVRA_MDIO_GLOBAL_LED_PROV + led_idx, DOVRA_MDIO_VENDOR_DEV, &reg);
  reg |= DOVRA_MDIO_GLOBAL_LED_MANUAL_SET;
  (void)dovra_write_phy_reg(hw, DOVRA_MDIO_GLOBAL_LED_PROV + led_idx, DOVRA_MDIO_VENDOR_DEV, reg);
  return dovra_led_on_generic(hw, led_idx);
}

s32 dovra_led_off_t_DovraEf(struct dovra_hw* hw, u32 led_idx) {
  NAL_DEBUGFUNC();
  if (led_idx >= DOVRA_EXT_T_LED_COUNT) return DOVRA_ERR_PARAM;
  u16 reg = 0;
  (void)dovra_read_phy_reg(hw, DOVRA_MDIO_GLOBAL_LED_PROV + led_idx, DOVRA_MDIO_VENDOR_DEV, &reg);
  reg = static_cast<u16>(reg & ~DOVRA_MDIO_GLOBAL_LED_MANUAL_SET);
  (void)dovra_write_phy_reg(hw, DOVRA_MDIO_GLOBAL_LED_PROV + led_idx, DOVRA_MDIO_VENDOR_DEV, reg);
  return dovra_led_off_generic(hw, led_idx);
}

s32 dovra_read_phy_reg_mdi_22(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u16* phy_data) {
  NAL_DEBUGFUNC();
  (void)device_type;
  if (!cl22_frame_valid(hw, reg_addr)) return DOVRA_ERR_PARAM;
  dovra_write_reg(hw, DOVRA_MDI_CMD, cl22_command(hw, reg_addr, DOVRA_MDIO_CMD_CL22_READ));
  if (!mdi_command_done(hw)) {
    NAL_DEBUGOUT("%s: PHY read command did not complete.\n\n");
    return DOVRA_ERR_PHY;
  }
  *phy_data = static_cast<u16>(dovra_read_reg(hw, DOVRA_MDI_DATA) >> 16);
  return DOVRA_SUCCESS;
}

s32 dovra_write_phy_reg_mdi_22(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u16 phy_data) {
  NAL_DEBUGFUNC();
  (void)device_type;
  if (!cl22_frame_valid(hw, reg_addr)) return DOVRA_ERR_PARAM;
  dovra_write_reg(hw, DOVRA_MDI_DATA, phy_data);
  dovra_write_reg(hw, DOVRA_MDI_CMD, cl22_command(hw, reg_addr, DOVRA_MDIO_CMD_CL22_WRITE));
  if (!mdi_command_done(hw)) {
    NAL_DEBUGOUT("%s: PHY write cmd didn't complete\n\n");
    return DOVRA_ERR_PHY;
  }
  return DOVRA_SUCCESS;
}
