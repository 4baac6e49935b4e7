// The generic PHY layer of the Dovra family: finding the PHY on the MDIO
// bus and typing it by its identifier, clause-45 register access through
// the MAC's MDI command and data registers (raw, and under the port's PHY
// semaphore), the PHY reset, and the copper PHY's speeds, advertisement and
// power.
#include "dovra_phy.h"
#include "nalos.h"

s32 dovra_init_phy_ops_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  struct dovra_phy_ops& ops = hw->phy.ops;
  ops.identify = dovra_identify_phy_generic;
  ops.identify_sfp = dovra_identify_module_generic;
  ops.init = nullptr;
  ops.reset = dovra_reset_phy_generic;
  ops.read_reg = dovra_read_phy_reg_generic;
  ops.write_reg = dovra_write_phy_reg_generic;
  ops.read_reg_mdi = dovra_read_phy_reg_mdi;
  ops.write_reg_mdi = dovra_write_phy_reg_mdi;
  ops.setup_link = dovra_setup_phy_link_generic;
  ops.setup_link_speed = dovra_setup_phy_link_speed_generic;
  ops.check_link = nullptr;
  ops.get_firmware_version = dovra_get_phy_firmware_version_generic;
  ops.read_i2c_byte = dovra_read_i2c_byte_generic;
  ops.write_i2c_byte = dovra_write_i2c_byte_generic;
  ops.read_i2c_sff8472 = dovra_read_i2c_sff8472_generic;
  ops.read_i2c_eeprom = dovra_read_i2c_eeprom_generic;
  ops.write_i2c_eeprom = dovra_write_i2c_eeprom_generic;
  ops.i2c_bus_clear = dovra_i2c_bus_clear;
  ops.read_i2c_byte_unlocked = dovra_read_i2c_byte_generic_unlocked;
  ops.write_i2c_byte_unlocked = dovra_write_i2c_byte_generic_unlocked;
  ops.check_overtemp = dovra_tn_check_overtemp;
  hw->phy.sfp_type = dovra_sfp_type_unknown;
  return DOVRA_SUCCESS;
}

u32 dovra_get_phy_type_from_id(u32 phy_id) {
  NAL_DEBUGFUNC();
  u32 type = dovra_phy_unknown;
  switch (phy_id) {
    case DOVRA_TN_PHY_ID:
      type = dovra_phy_tn;
      break;
    case 0x01540200:
    case 0x01540220:
    case 0x01540221:
    case 0x01540223:
    case 0x03A1B420:
      type = dovra_phy_aq;
      break;
    case 0x01540240:
    case 0x01540241:
    case 0x01540242:
    case 0x01540250:
    case 0x01540251:
    case 0x01540252:
      type = dovra_phy_ext_t;
      break;
    case 0x01410DD0:
    case 0x01410EA0:
      type = dovra_phy_ext_1g_t;
      break;
    case 0x0043A400:
      type = dovra_phy_ext_0043a400;
      break;
    case DOVRA_NL_PHY_ID:
      type = dovra_phy_nl;
      break;
    default:
      break;
  }
  NAL_DEBUGOUT("%s: phy type found is %d\n", type);
  return type;
}

bool dovra_validate_phy_addr(struct dovra_hw* hw, u32 phy_addr) {
  NAL_DEBUGFUNC();
  hw->phy.addr = phy_addr;
  u16 phy_id = 0;
  (void)hw->phy.ops.read_reg(hw, DOVRA_MDIO_PHY_ID_HIGH, DOVRA_MDIO_PMA_PMD_DEV_TYPE, &phy_id);
  NAL_DEBUGOUT("%s: PHY ID HIGH is 0x%04X\n", phy_id);
  return phy_id != 0 && phy_id != 0xFFFF;
}

s32 dovra_get_phy_id(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u16 id_high = 0;
  u16 id_low = 0;
  s32 status =
      hw->phy.ops.read_reg(hw, DOVRA_MDIO_PHY_ID_HIGH, DOVRA_MDIO_PMA_PMD_DEV_TYPE, &id_high);
  if (status == DOVRA_SUCCESS) {
    hw->phy.id = static_cast<u32>(id_high) << 16;
    status = hw->phy.ops.read_reg(hw, DOVRA_MDIO_PHY_ID_LOW, DOVRA_MDIO_PMA_PMD_DEV_TYPE, &id_low);
    hw->phy.id |= id_low & ~DOVRA_PHY_REVISION_MASK;
    hw->phy.revision = id_low & DOVRA_PHY_REVISION_MASK;
  }
  NAL_DEBUGOUT("%s: PHY_ID_HIGH 0x%04X, PHY_ID_LOW 0x%04X\n", id_high, id_low);
  return status;
}

bool dovra_probe_phy(struct dovra_hw* hw, u16 phy_addr) {
  NAL_DEBUGFUNC();
  if (!dovra_validate_phy_addr(hw, phy_addr)) {
    NAL_DEBUGOUT("%s: Unable to validate PHY address 0x%04X\n", phy_addr);
    return false;
  }
  if (dovra_get_phy_id(hw) != DOVRA_SUCCESS) return false;
  hw->phy.type = dovra_get_phy_type_from_id(hw->phy.id);
  if (hw->phy.type == dovra_phy_unknown) {
    u16 ext_ability = 0;
    (void)hw->phy.ops.read_reg(hw, DOVRA_MDIO_PHY_EXT_ABILITY, DOVRA_MDIO_PMA_PMD_DEV_TYPE,
                               &ext_ability);
    hw->phy.type =
        ext_ability & (DOVRA_MDIO_PHY_10GBASET_ABILITY | DOVRA_MDIO_PHY_1000BASET_ABILITY)
            ? dovra_phy_cu_unknown
            : dovra_phy_generic;
  }
  return true;
}

s32 dovra_identify_phy_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.phy_semaphore_mask == 0)
    hw->phy.phy_semaphore_mask = hw->bus.lan_id ? DOVRA_GSSR_PHY1_SM : DOVRA_GSSR_PHY0_SM;
  if (hw->phy.type != dovra_phy_unknown) return DOVRA_SUCCESS;

  if (hw->phy.nw_mng_if_sel) {
    const u16 phy_addr = static_cast<u16>((hw->phy.nw_mng_if_sel & 0xF8) >> 3);
    return dovra_probe_phy(hw, phy_addr) ? DOVRA_SUCCESS : DOVRA_ERR_PHY_ADDR_INVALID;
  }
  for (u16 phy_addr = 0; phy_addr < DOVRA_MAX_PHY_ADDR; phy_addr++) {
    if (dovra_probe_phy(hw, phy_addr)) return DOVRA_SUCCESS;
  }
  if (hw->mac.type == dovra_mac_DovraD) {
    NAL_DEBUGOUT("%s: Unable to read PHY dev ID from HW, assuming default.\n");
    hw->phy.id = DOVRA_AQ_DEFAULT_PHY_ID;
    hw->phy.addr = 0;
    hw->phy.type = dovra_get_phy_type_from_id(hw->phy.id);
    return DOVRA_SUCCESS;
  }
  hw->phy.addr = 0;
  return DOVRA_ERR_PHY_ADDR_INVALID;
}

bool dovra_check_reset_blocked(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.type == dovra_mac_DovraA) return false;
  if (dovra_read_reg(hw, DOVRA_MMNGC) & 0x1) {
    NAL_DEBUGOUT("%s: MNG_VETO bit detected.\n\n");
    return true;
  }
  return false;
}

s32 dovra_reset_phy_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.type == dovra_phy_unknown) {
    const s32 status = dovra_identify_phy_generic(hw);
    if (status != DOVRA_SUCCESS) return status;
  }
  if (hw->phy.type == dovra_phy_none) return DOVRA_SUCCESS;
  // A PHY over temperature is not reset unless asked to be.
  if (!hw->phy.reset_if_overtemp && hw->phy.ops.check_overtemp(hw) == DOVRA_ERR_OVERTEMP)
    return DOVRA_SUCCESS;
  if (dovra_check_reset_blocked(hw)) return DOVRA_SUCCESS;

  (void)hw->phy.ops.write_reg(hw, DOVRA_MDIO_PHY_XS_CONTROL, DOVRA_MDIO_PHY_XS_DEV_TYPE,
                              DOVRA_MDIO_PHY_XS_RESET);
  // Done: the external 10GBASE-T PHY raises its vendor alarms, the others
  // clear the reset bit. A poll that never saw its done bits fails.
  bool done = false;
  for (u32 i = 0; i < 30 && !done; i++) {
    NalDelayMilliseconds(100);
    u16 ctrl = 0;
    if (hw->phy.type == dovra_phy_ext_t) {
      const s32 status = hw->phy.ops.read_reg(hw, DOVRA_MDIO_PMA_PMD_VENDOR_ALARMS,
                                              DOVRA_MDIO_PMA_PMD_DEV_TYPE, &ctrl);
      if (status != DOVRA_SUCCESS) return status;
      done = (ctrl & 0x3) != 0;
    } else {
      const s32 status =
          hw->phy.ops.read_reg(hw, DOVRA_MDIO_PHY_XS_CONTROL, DOVRA_MDIO_PHY_XS_DEV_TYPE, &ctrl);
      if (status != DOVRA_SUCCESS) return status;
      done = !(ctrl & DOVRA_MDIO_PHY_XS_RESET);
    }
    if (done) NalDelayMicroseconds(2);
  }
  if (!done) {
    NAL_DEBUGOUT("%s: PHY reset polling failed to complete.\n\n");
    return DOVRA_ERR_RESET_FAILED;
  }
  return DOVRA_SUCCESS;
}

namespace {

// Writes an MDI command and waits for it; false when it never completed.
bool MdiCommand(struct dovra_hw* hw, u32 command) {
  dovra_write_reg(hw, DOVRA_MDI_CMD, command);
  for (u32 i = 0; i < DOVRA_MDIO_COMMAND_TIMEOUT; i++) {
    NalDelayMicroseconds(10);
    if (!(dovra_read_reg(hw, DOVRA_MDI_CMD) & DOVRA_MSCA_MDI_COMMAND)) return true;
  }
  return false;
}

// The command word; the fields must fit their places, or a register or
// device number would spill into the PHY address and opcode bits.
bool MdiFrame(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u32* frame) {
  if (reg_addr > DOVRA_MAX_MDIO_REGISTER || device_type > DOVRA_MAX_MDIO_DEVICE ||
      hw->phy.addr >= DOVRA_MAX_PHY_ADDR) {
    return false;
  }
  *frame = reg_addr << DOVRA_MSCA_NP_ADDR_SHIFT | device_type << DOVRA_MSCA_DEV_TYPE_SHIFT |
           hw->phy.addr << DOVRA_MSCA_PHY_ADDR_SHIFT;
  return true;
}

}  // namespace

s32 dovra_read_phy_reg_mdi(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u16* phy_data) {
  u32 frame = 0;
  if (!MdiFrame(hw, reg_addr, device_type, &frame)) return DOVRA_ERR_PARAM;
  if (!MdiCommand(hw, frame | DOVRA_MSCA_ADDR_CYCLE | DOVRA_MSCA_MDI_COMMAND)) {
    NAL_DEBUGOUT("%s: PHY address command did not complete.\n\n");
    NAL_DEBUGOUT("%s: PHY address command did not complete, returning DOVRA_ERR_PHY\n");
    return DOVRA_ERR_PHY;
  }
  if (!MdiCommand(hw, frame | DOVRA_MSCA_READ | DOVRA_MSCA_MDI_COMMAND)) {
    NAL_DEBUGOUT("%s: PHY read command didn't complete\n\n");
    NAL_DEBUGOUT("%s: PHY read command didn't complete, returning DOVRA_ERR_PHY\n");
    return DOVRA_ERR_PHY;
  }
  *phy_data = static_cast<u16>(dovra_read_reg(hw, DOVRA_MDI_DATA) >> DOVRA_MSRWD_READ_DATA_SHIFT);
  return DOVRA_SUCCESS;
}

s32 dovra_write_phy_reg_mdi(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u16 phy_data) {
  u32 frame = 0;
  if (!MdiFrame(hw, reg_addr, device_type, &frame)) return DOVRA_ERR_PARAM;
  dovra_write_reg(hw, DOVRA_MDI_DATA, phy_data);
  if (!MdiCommand(hw, frame | DOVRA_MSCA_ADDR_CYCLE | DOVRA_MSCA_MDI_COMMAND)) {
    NAL_DEBUGOUT("%s: PHY address cmd didn't complete\n\n");
    return DOVRA_ERR_PHY;
  }
  if (!MdiCommand(hw, frame | DOVRA_MSCA_WRITE | DOVRA_MSCA_MDI_COMMAND)) {
    NAL_DEBUGOUT("%s: PHY write cmd didn't complete\n\n");
    return DOVRA_ERR_PHY;
  }
  return DOVRA_SUCCESS;
}

s32 dovra_read_phy_reg_generic(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u16* phy_data) {
  NAL_DEBUGFUNC();
  const u32 mask = hw->phy.phy_semaphore_mask;
  if (hw->mac.ops.acquire_swfw_sync(hw, mask) != DOVRA_SUCCESS) return DOVRA_ERR_SWFW_SYNC;
  const s32 status = hw->phy.ops.read_reg_mdi(hw, reg_addr, device_type, phy_data);
  hw->mac.ops.release_swfw_sync(hw, mask);
  return status;
}

s32 dovra_write_phy_reg_generic(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u16 phy_data) {
  NAL_DEBUGFUNC();
  const u32 mask = hw->phy.phy_semaphore_mask;
  if (hw->mac.ops.acquire_swfw_sync(hw, mask) != DOVRA_SUCCESS) return DOVRA_ERR_SWFW_SYNC;
  const s32 status = hw->phy.ops.write_reg_mdi(hw, reg_addr, device_type, phy_data);
  hw->mac.ops.release_swfw_sync(hw, mask);
  return status;
}

s32 dovra_get_copper_speeds_supported(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u16 speed_ability = 0;
  const s32 status = hw->phy.ops.read_reg(hw, DOVRA_MDIO_PHY_SPEED_ABILITY,
                                          DOVRA_MDIO_PMA_PMD_DEV_TYPE, &speed_ability);
  if (status != DOVRA_SUCCESS) return status;
  if (speed_ability & DOVRA_MDIO_PHY_SPEED_10G)
    hw->phy.speeds_supported |= DOVRA_LINK_SPEED_10GB_FULL;
  if (speed_ability & DOVRA_MDIO_PHY_SPEED_1G)
    hw->phy.speeds_supported |= DOVRA_LINK_SPEED_1GB_FULL;
  if (speed_ability & DOVRA_MDIO_PHY_SPEED_100M)
    hw->phy.speeds_supported |= DOVRA_LINK_SPEED_100_FULL;
  switch (hw->mac.type) {
    case dovra_mac_DovraD:
      hw->phy.speeds_supported |= DOVRA_LINK_SPEED_2_5GB_FULL | DOVRA_LINK_SPEED_5GB_FULL;
      break;
    case dovra_mac_DovraE:
    case dovra_mac_DovraF:
      hw->phy.speeds_supported &= ~DOVRA_LINK_SPEED_100_FULL;
      break;
    default:
      break;
  }
  return status;
}

s32 dovra_get_copper_link_capabilities_generic(struct dovra_hw* hw, u32* speed, bool* autoneg) {
  NAL_DEBUGFUNC();
  *autoneg = true;
  s32 status = DOVRA_SUCCESS;
  if (hw->phy.speeds_supported == 0) status = dovra_get_copper_speeds_supported(hw);
  *speed = hw->phy.speeds_supported;
  return status;
}

void dovra_restart_an_unless_blocked(struct dovra_hw* hw) {
  if (dovra_check_reset_blocked(hw)) return;
  u16 ctrl = 0;
  (void)hw->phy.ops.read_reg(hw, DOVRA_MDIO_AUTO_NEG_CONTROL, DOVRA_MDIO_AUTO_NEG_DEV_TYPE, &ctrl);
  ctrl |= DOVRA_MDIO_AUTO_NEG_RESTART;
  (void)hw->phy.ops.write_reg(hw, DOVRA_MDIO_AUTO_NEG_CONTROL, DOVRA_MDIO_AUTO_NEG_DEV_TYPE, ctrl);
}

void dovra_update_an_bit(struct dovra_hw* hw, u32 reg, u16 bit, bool on) {
  u16 value = 0;
  (void)hw->phy.ops.read_reg(hw, reg, DOVRA_MDIO_AUTO_NEG_DEV_TYPE, &value);
  value = static_cast<u16>(value & ~bit);
  if (on) value = static_cast<u16>(value | bit);
  (void)hw->phy.ops.write_reg(hw, reg, DOVRA_MDIO_AUTO_NEG_DEV_TYPE, value);
}

s32 dovra_setup_phy_link_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u32 speed = 0;
  bool autoneg = false;
  (void)dovra_get_copper_link_capabilities_generic(hw, &speed, &autoneg);
  const u32 both = speed & hw->phy.autoneg_advertised;

  dovra_update_an_bit(hw, DOVRA_MII_10GBASE_T_AUTONEG_CTRL_REG, DOVRA_MII_10GBASE_T_ADVERTISE,
                      both & DOVRA_LINK_SPEED_10GB_FULL);

  u16 provision = 0;
  (void)hw->phy.ops.read_reg(hw, DOVRA_MII_AUTONEG_VENDOR_PROVISION_1_REG,
                             DOVRA_MDIO_AUTO_NEG_DEV_TYPE, &provision);
  if (hw->mac.type == dovra_mac_DovraD) {
    provision = static_cast<u16>(provision & ~DOVRA_MII_5GBASE_T_ADVERTISE);
    if (both & DOVRA_LINK_SPEED_5GB_FULL) provision |= DOVRA_MII_5GBASE_T_ADVERTISE;
    provision = static_cast<u16>(provision & ~DOVRA_MII_2_5GBASE_T_ADVERTISE);
    if (both & DOVRA_LINK_SPEED_2_5GB_FULL) provision |= DOVRA_MII_2_5GBASE_T_ADVERTISE;
  }
  provision = static_cast<u16>(provision & ~DOVRA_MII_1GBASE_T_ADVERTISE);
  if (both & DOVRA_LINK_SPEED_1GB_FULL) provision |= DOVRA_MII_1GBASE_T_ADVERTISE;
  (void)hw->phy.ops.write_reg(hw, DOVRA_MII_AUTONEG_VENDOR_PROVISION_1_REG,
                              DOVRA_MDIO_AUTO_NEG_DEV_TYPE, provision);

  u16 advert = 0;
  (void)hw->phy.ops.read_reg(hw, DOVRA_MDIO_AUTO_NEG_ADVT, DOVRA_MDIO_AUTO_NEG_DEV_TYPE, &advert);
  advert = static_cast<u16>(advert &
                            ~(DOVRA_MII_100BASE_T_ADVERTISE | DOVRA_MII_100BASE_T_ADVERTISE_HALF));
  if (both & DOVRA_LINK_SPEED_100_FULL) advert |= DOVRA_MII_100BASE_T_ADVERTISE;
  (void)hw->phy.ops.write_reg(hw, DOVRA_MDIO_AUTO_NEG_ADVT, DOVRA_MDIO_AUTO_NEG_DEV_TYPE, advert);

  dovra_restart_an_unless_blocked(hw);
  return DOVRA_SUCCESS;
}

s32 dovra_setup_phy_link_speed_generic(struct dovra_hw* hw, u32 speed, bool) {
  NAL_DEBUGFUNC();
  constexpr u32 kSpeeds = DOVRA_LINK_SPEED_10GB_FULL | DOVRA_LINK_SPEED_5GB_FULL |
                          DOVRA_LINK_SPEED_2_5GB_FULL | DOVRA_LINK_SPEED_1GB_FULL |
                          DOVRA_LINK_SPEED_100_FULL | DOVRA_LINK_SPEED_10_FULL;
  hw->phy.autoneg_advertised = speed & kSpeeds;
  (void)dovra_setup_phy_link(hw);
  return DOVRA_SUCCESS;
}

s32 dovra_set_copper_phy_power(struct dovra_hw* hw, bool on) {
  NAL_DEBUGFUNC();
  // The manageability firmware keeps the PHY powered.
  if (!on && dovra_mng_present(hw)) return DOVRA_SUCCESS;
  u16 reg = 0;
  s32 status = hw->phy.ops.read_reg(hw, 0, DOVRA_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &reg);
  if (status != DOVRA_SUCCESS) return status;
  if (on) {
    reg = static_cast<u16>(reg & ~DOVRA_MDIO_PHY_SET_LOW_POWER_MODE);
  } else {
    if (dovra_check_reset_blocked(hw)) return DOVRA_SUCCESS;
    reg |= DOVRA_MDIO_PHY_SET_LOW_POWER_MODE;
  }
  status = hw->phy.ops.write_reg(hw, 0, DOVRA_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, reg);
  return status;
}

s32 dovra_get_phy_firmware_version_generic(struct dovra_hw* hw, u16* firmware_version) {
  NAL_DEBUGFUNC();
  return hw->phy.ops.read_reg(hw, DOVRA_PHY_FW_VERSION_REG, DOVRA_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE,
                              firmware_version);
}
