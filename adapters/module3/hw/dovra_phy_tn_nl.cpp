// The two external PHYs of the older Dovra boards: the TN copper PHY (link
// check, link set-up, firmware version, temperature alarm) and the NL PHY in
// front of DovraA's SFP+ cage, whose reset replays the initialisation script
// the adapter's EEPROM holds for the plugged module.
#include "dovra_phy.h"
#include "nalos.h"

s32 dovra_check_phy_link_tnx(struct dovra_hw* hw, u32* speed, bool* link_up) {
  NAL_DEBUGFUNC();
  *link_up = false;
  *speed = DOVRA_LINK_SPEED_10GB_FULL;
  s32 status = DOVRA_SUCCESS;
  for (u32 i = 0; i < 10; i++) {
    NalDelayMicroseconds(10);
    u16 phy_data = 0;
    status = hw->phy.ops.read_reg(hw, DOVRA_MDIO_VENDOR_SPECIFIC_1_STATUS,
                                  DOVRA_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &phy_data);
    if (phy_data & DOVRA_MDIO_VENDOR_SPECIFIC_1_LINK_STATUS) {
      *link_up = true;
      if (phy_data & DOVRA_MDIO_VENDOR_SPECIFIC_1_SPEED_STATUS) *speed = DOVRA_LINK_SPEED_1GB_FULL;
      break;
    }
  }
  return status;
}

s32 dovra_setup_phy_link_tnx(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u32 speed = 0;
  bool autoneg = false;
  (void)dovra_get_copper_link_capabilities_generic(hw, &speed, &autoneg);
  const u32 advertised = hw->phy.autoneg_advertised;
  if (speed & DOVRA_LINK_SPEED_10GB_FULL) {
    dovra_update_an_bit(hw, DOVRA_MII_10GBASE_T_AUTONEG_CTRL_REG, DOVRA_MII_10GBASE_T_ADVERTISE,
                        advertised & DOVRA_LINK_SPEED_10GB_FULL);
  }
  if (speed & DOVRA_LINK_SPEED_1GB_FULL) {
    dovra_update_an_bit(hw, DOVRA_MII_AUTONEG_XNP_TX_REG, DOVRA_MII_1GBASE_T_ADVERTISE_XNP_TX,
                        advertised & DOVRA_LINK_SPEED_1GB_FULL);
  }
  if (speed & DOVRA_LINK_SPEED_100_FULL) {
    dovra_update_an_bit(hw, DOVRA_MDIO_AUTO_NEG_ADVT, DOVRA_MII_100BASE_T_ADVERTISE,
                        advertised & DOVRA_LINK_SPEED_100_FULL);
  }
  dovra_restart_an_unless_blocked(hw);
  return DOVRA_SUCCESS;
}

s32 dovra_get_phy_firmware_version_tnx(struct dovra_hw* hw, u16* firmware_version) {
  NAL_DEBUGFUNC();
  return hw->phy.ops.read_reg(hw, DOVRA_TN_FW_REV, DOVRA_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE,
                              firmware_version);
}

s32 dovra_tn_check_overtemp(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->device_id != nalids::dovra::kBTn) return DOVRA_SUCCESS;
  u16 phy_data = 0;
  (void)hw->phy.ops.read_reg(hw, DOVRA_TN_LASI_STATUS_REG, DOVRA_MDIO_PMA_PMD_DEV_TYPE, &phy_data);
  if (!(phy_data & DOVRA_TN_LASI_STATUS_TEMP_ALARM)) return DOVRA_SUCCESS;
  NAL_DEBUGOUT("%s: Device over temperature\n");
  return DOVRA_ERR_OVERTEMP;
}

s32 dovra_reset_phy_nl(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (dovra_check_reset_blocked(hw)) return DOVRA_SUCCESS;
  u16 phy_data = 0;
  (void)hw->phy.ops.read_reg(hw, DOVRA_MDIO_PHY_XS_CONTROL, DOVRA_MDIO_PHY_XS_DEV_TYPE, &phy_data);
  (void)hw->phy.ops.write_reg(hw, DOVRA_MDIO_PHY_XS_CONTROL, DOVRA_MDIO_PHY_XS_DEV_TYPE,
                              static_cast<u16>(phy_data | DOVRA_MDIO_PHY_XS_RESET));
  for (u32 i = 0; i < 100; i++) {
    (void)hw->phy.ops.read_reg(hw, DOVRA_MDIO_PHY_XS_CONTROL, DOVRA_MDIO_PHY_XS_DEV_TYPE,
                               &phy_data);
    if (!(phy_data & DOVRA_MDIO_PHY_XS_RESET)) break;
    NalDelayMilliseconds(10);
  }
  if (phy_data & DOVRA_MDIO_PHY_XS_RESET) {
    NAL_DEBUGOUT("%s: PHY reset did not complete.\n");
    return DOVRA_ERR_PHY;
  }

  u16 list_offset = 0, data_offset = 0;
  s32 status = dovra_get_sfp_init_sequence_offsets(hw, &list_offset, &data_offset);
  if (status != DOVRA_SUCCESS) return status;

  // The script: the block's first word is not used; each word is a control
  // (bits 15:12) and a value (bits 11:0). A script without its end word
  // ends at the end of the NVM.
  u32 at = data_offset;
  u16 word = 0;
  (void)hw->eeprom.ops.read(hw, static_cast<u16>(at), &word);
  at++;
  const auto read_word = [hw](u32 offset, u16* value) {
    if (offset >= hw->eeprom.word_size ||
        hw->eeprom.ops.read(hw, static_cast<u16>(offset), value) != DOVRA_SUCCESS) {
      NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: eeprom read at offset %d failed\n",
                    "dovra_reset_phy_nl", offset);
      return false;
    }
    return true;
  };
  while (true) {
    if (!read_word(at, &word)) return DOVRA_ERR_PHY;
    status = DOVRA_SUCCESS;
    const u32 control = word >> 12;
    const u32 value = word & 0x0FFF;
    switch (control) {
      case DOVRA_NL_CONTROL_DELAY:
        NAL_DEBUGOUT("%s: DELAY: %d MS\n", value);
        at++;
        NalDelayMilliseconds(value);
        break;
      case DOVRA_NL_CONTROL_DATA: {
        NAL_DEBUGOUT("%s: DATA:\n");
        at++;
        u16 reg = 0;
        if (!read_word(at, &reg)) return DOVRA_ERR_PHY;
        at++;
        for (u32 i = 0; i < value; i++) {
          u16 data = 0;
          if (!read_word(at, &data)) return DOVRA_ERR_PHY;
          (void)hw->phy.ops.write_reg(hw, reg, DOVRA_MDIO_PMA_PMD_DEV_TYPE, data);
          NAL_DEBUGOUT("%s: Wrote %4.4x to %4.4x\n", data, reg);
          at++;
          reg++;
        }
        break;
      }
      case DOVRA_NL_CONTROL_CONTROL:
        at++;
        NAL_DEBUGOUT("%s: CONTROL:\n");
        if (value == DOVRA_NL_CONTROL_EOL) {
          NAL_DEBUGOUT("%s: EOL\n");
          return status;
        }
        if (value != DOVRA_NL_CONTROL_SOL) {
          NAL_DEBUGOUT("%s: Bad control value\n");
          return DOVRA_ERR_PHY;
        }
        NAL_DEBUGOUT("%s: SOL\n");
        break;
      default:
        NAL_DEBUGOUT("%s: Bad control type\n");
        return DOVRA_ERR_PHY;
    }
  }
}
