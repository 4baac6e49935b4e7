// The embedded pair DovraE and DovraF: the group's operation table over
// DovraD's, each model's own layer, the PHY and link tables chosen by board
// role and PHY type, and the identification routines those tables hold
// (media, link capabilities, physical layers, bus information, the
// management-interface select copy and the module hooks).
#include <initializer_list>

#include "dovra_DovraDef_fw.h"
#include "dovra_models.h"

namespace {

bool In(u16 id, std::initializer_list<u16> ids) {
  for (u16 x : ids)
    if (x == id) return true;
  return false;
}

// The PHY bit of the port's own PHY.
u32 PortPhyMask(const struct dovra_hw* hw) {
  return hw->bus.lan_id == 0 ? DOVRA_GSSR_PHY0_SM : DOVRA_GSSR_PHY1_SM;
}

bool Is1gModule(u32 sfp_type) {
  return sfp_type >= dovra_sfp_type_1g_sx_core0 && sfp_type <= dovra_sfp_type_1g_lx_core1;
}

}  // namespace

bool dovra_is_fw_phy_1g_t_DovraF(u16 device_id) {
  return device_id == DOVRA_DEV_ID_DovraF_1G_T || device_id == DOVRA_DEV_ID_DovraF_1G_T_B;
}

bool dovra_is_sgmii_DovraF(u16 device_id) {
  return device_id == DOVRA_DEV_ID_DovraF_SGMII || device_id == DOVRA_DEV_ID_DovraF_SGMII_B;
}

// ---- Tables ----

s32 dovra_init_ops_DovraEF(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const s32 status = dovra_init_ops_DovraD(hw);
  struct dovra_mac_ops& mac = hw->mac.ops;
  struct dovra_phy_ops& phy = hw->phy.ops;

  // The embedded MACs have none of these.
  mac.get_thermal_sensor_data = nullptr;
  mac.init_thermal_sensor_thresh = nullptr;
  mac.bypass_rw = nullptr;
  mac.bypass_valid_rd = nullptr;
  mac.bypass_set = nullptr;
  mac.bypass_rd_eep = nullptr;
  mac.get_san_mac_addr = nullptr;
  mac.set_san_mac_addr = nullptr;
  mac.get_wwn_prefix = nullptr;
  mac.get_fcoe_boot_status = nullptr;
  mac.disable_sec_rx_path = nullptr;
  mac.enable_sec_rx_path = nullptr;
  mac.read_autoneg_control = nullptr;
  mac.write_autoneg_control = nullptr;
  hw->mac.thermal_sensor_enabled = false;

  hw->bus.type = dovra_bus_type_internal;

  mac.get_bus_info = dovra_get_bus_info_DovraEf;
  mac.get_media_type = dovra_get_media_type_DovraEf;
  mac.setup_sfp = dovra_setup_sfp_modules_DovraEf;
  mac.get_link_capabilities = dovra_get_link_capabilities_DovraEf;
  mac.reset_hw = dovra_reset_hw_DovraEf;
  mac.get_supported_physical_layer = dovra_get_supported_physical_layer_DovraEf;

  // The media routine is installed above: the choices below ask it.
  mac.setup_fc = mac.get_media_type(hw) == dovra_media_type_copper ? dovra_setup_fc_generic
                                                                   : dovra_setup_fc_DovraEf;

  phy.init = dovra_init_phy_ops_DovraEf;
  if (hw->device_id == DOVRA_DEV_ID_DovraE_1G_T) {
    mac.setup_fc = nullptr;
    phy.identify = dovra_identify_phy_by_device_DovraEf;
    phy.set_phy_power = nullptr;
  } else if (dovra_is_fw_phy_1g_t_DovraF(hw->device_id)) {
    mac.setup_fc = nullptr;
    phy.identify = dovra_identify_fw_phy;
    phy.set_phy_power = nullptr;
    phy.get_firmware_version = nullptr;
  } else {
    phy.identify = dovra_identify_phy_by_device_DovraEf;
  }
  if (mac.get_media_type(hw) != dovra_media_type_copper) phy.set_phy_power = nullptr;

  if (hw->device_id == DOVRA_DEV_ID_DovraE_EMU || hw->device_id == DOVRA_DEV_ID_DovraF_EMU)
    hw->mac.emulation_mode = true;

  struct dovra_eeprom_ops& eeprom = hw->eeprom.ops;
  // The other NVM slots stay DovraD's; only the parameters come from the
  // EEPROM-control register of the row.
  eeprom.init_params = dovra_init_eeprom_params_DovraC;
  return status;
}

s32 dovra_init_ops_DovraE(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const s32 status = dovra_init_ops_DovraEF(hw);
  struct dovra_mac_ops& mac = hw->mac.ops;
  mac.read_quell_sb_reg = dovra_read_quell_sb_reg_dovrad;
  mac.write_quell_sb_reg = dovra_write_quell_sb_reg_dovrad;
  mac.acquire_swfw_sync = dovra_acquire_swfw_sync_DovraEf;
  mac.release_swfw_sync = dovra_release_swfw_sync_DovraEf;

  struct dovra_link_ops& link = hw->link.ops;
  link.read_link = dovra_link_read_DovraE;
  link.read_link_unlocked = dovra_link_read_unlocked_DovraE;
  link.write_link = dovra_link_write_DovraE;
  link.write_link_unlocked = dovra_link_write_unlocked_DovraE;
  hw->link.addr = DOVRA_CS4227_I2C_ADDR;

  if (hw->device_id == DOVRA_DEV_ID_DovraE_1G_T) {
    mac.setup_fc = nullptr;
    mac.setup_eee = nullptr;
    mac.init_led_link_act = nullptr;
  }
  if (hw->device_id == DOVRA_DEV_ID_DovraE_KR_B) mac.setup_eee = dovra_setup_eee_DovraD;
  return status;
}

s32 dovra_init_ops_DovraF(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const s32 status = dovra_init_ops_DovraEF(hw);
  struct dovra_mac_ops& mac = hw->mac.ops;
  if (dovra_is_sgmii_DovraF(hw->device_id)) {
    mac.read_quell_sb_reg = dovra_read_quell_sb_reg_dovrad;
    mac.write_quell_sb_reg = dovra_write_quell_sb_reg_dovrad;
  } else {
    mac.read_quell_sb_reg = dovra_read_fw_sb_reg_dovraf;
    mac.write_quell_sb_reg = dovra_write_fw_sb_reg_dovraf;
  }
  mac.acquire_swfw_sync = dovra_acquire_swfw_sync_DovraF;
  mac.release_swfw_sync = dovra_release_swfw_sync_DovraF;

  switch (mac.get_media_type(hw)) {
    case dovra_media_type_fiber:
      mac.setup_fc = nullptr;
      mac.fc_autoneg = dovra_fc_autoneg_sfp_dovraf;
      break;
    case dovra_media_type_backplane:
      mac.fc_autoneg = dovra_fc_autoneg_backplane_dovraf;
      mac.setup_fc = dovra_setup_fc_backplane_dovraf;
      break;
    default:
      break;
  }
  if (dovra_is_fw_phy_1g_t_DovraF(hw->device_id)) {
    mac.fc_autoneg = dovra_fc_autoneg_sgmii_dovraf;
    mac.setup_fc = dovra_setup_fc_fw_phy;
    mac.setup_eee = dovra_setup_eee_fw_phy;
    hw->phy.eee_speeds_supported = DOVRA_LINK_SPEED_1GB_FULL | DOVRA_LINK_SPEED_100_FULL;
    hw->phy.eee_speeds_advertised = hw->phy.eee_speeds_supported;
  }
  return status;
}

s32 dovra_init_phy_ops_DovraEf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  struct dovra_phy_ops& phy = hw->phy.ops;
  hw->mac.ops.set_lan_id(hw);
  (void)dovra_read_mng_if_sel_dovraef(hw);

  if (hw->mac.ops.get_media_type(hw) == dovra_media_type_fiber) {
    hw->phy.phy_semaphore_mask = DOVRA_GSSR_SHARED_I2C_SM;
    dovra_select_i2c_mux_DovraEf(hw);
    phy.identify_sfp = dovra_identify_sfp_module_DovraEf;
  }

  const u16 id = hw->device_id;
  if (id == DOVRA_DEV_ID_DovraE_SFP) {
    hw->phy.phy_semaphore_mask = DOVRA_GSSR_SHARED_I2C_SM;
  } else if (id == DOVRA_DEV_ID_DovraE_1G_T) {
    phy.read_reg_mdi = dovra_read_phy_reg_mdi_22;
    phy.write_reg_mdi = dovra_write_phy_reg_mdi_22;
  } else if (id == DOVRA_DEV_ID_DovraF_10G_T || id == DOVRA_DEV_ID_DovraF_SFP_PHY) {
    phy.read_reg = dovra_read_phy_reg_dovraf;
    phy.write_reg = dovra_write_phy_reg_dovraf;
    hw->phy.phy_semaphore_mask |= PortPhyMask(hw);
  } else if (dovra_is_fw_phy_1g_t_DovraF(id)) {
    phy.read_reg_mdi = dovra_read_phy_reg_mdi_22;
    phy.write_reg_mdi = dovra_write_phy_reg_mdi_22;
    phy.read_reg = dovra_read_phy_reg_dovraf;
    phy.write_reg = dovra_write_phy_reg_dovraf;
    phy.check_overtemp = dovra_check_fw_phy_overtemp;
    hw->phy.phy_semaphore_mask |= PortPhyMask(hw);
  }

  // Every table fills the slot; a firmware PHY routine not linked leaves it
  // empty.
  const s32 status = phy.identify != nullptr ? phy.identify(hw) : DOVRA_NOT_IMPLEMENTED;
  dovra_init_mac_link_ops_DovraEf(hw);
  if (hw->phy.sfp_type != dovra_sfp_type_unknown) phy.reset = nullptr;

  switch (hw->phy.type) {
    case dovra_phy_int_kr:
      phy.setup_link = dovra_setup_backplane_kr_DovraEf;
      phy.read_reg = dovra_phy_reg_stub_read_DovraEf;
      phy.write_reg = dovra_phy_reg_stub_write_DovraEf;
      break;
    case dovra_phy_int_kx4:
      phy.setup_link = dovra_setup_backplane_kx4_DovraEf;
      phy.read_reg = dovra_phy_reg_stub_read_DovraEf;
      phy.write_reg = dovra_phy_reg_stub_write_DovraEf;
      break;
    case dovra_phy_int_xfi:
      phy.setup_link = nullptr;
      phy.read_reg = dovra_phy_reg_stub_read_DovraEf;
      phy.write_reg = dovra_phy_reg_stub_write_DovraEf;
      break;
    case dovra_phy_ext_t:
      phy.setup_internal_link = dovra_setup_internal_link_t_DovraEf;
      if (hw->mac.type == dovra_mac_DovraE &&
          (dovra_read_reg(hw, DOVRA_FUSES0_GROUP0) & DOVRA_FUSES0_REV_MASK) == 0)
        phy.enter_lplu = dovra_enter_lplu_ext_t_DovraEf;
      phy.handle_lasi = dovra_handle_ext_t_lasi_DovraEf;
      phy.reset = dovra_reset_ext_t_phy_DovraEf;
      break;
    case dovra_phy_ext_1g_t:
      phy.setup_link = nullptr;
      phy.reset = nullptr;
      break;
    case dovra_phy_sgmii:
      phy.setup_link = nullptr;
      break;
    case dovra_phy_fw:
      phy.setup_link = dovra_setup_fw_link;
      phy.reset = dovra_reset_fw_phy;
      break;
    default:
      break;
  }
  return status;
}

void dovra_init_mac_link_ops_DovraEf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  struct dovra_mac_ops& mac = hw->mac.ops;
  const u16 id = hw->device_id;
  switch (mac.get_media_type(hw)) {
    case dovra_media_type_fiber:
      mac.disable_tx_laser = nullptr;
      mac.enable_tx_laser = nullptr;
      mac.flap_tx_laser = nullptr;
      mac.setup_link = dovra_setup_mac_link_multispeed_fiber;
      mac.set_rate_select_speed = dovra_set_soft_rate_select_speed;
      mac.setup_mac_link = id == DOVRA_DEV_ID_DovraF_SFP || id == DOVRA_DEV_ID_DovraF_SFP_PHY
                               ? dovra_setup_mac_link_sfp_dovraf
                               : dovra_setup_sfp_link_DovraE;
      break;
    case dovra_media_type_copper:
      if (id == DOVRA_DEV_ID_DovraE_1G_T) break;
      if (hw->mac.type == dovra_mac_DovraF) {
        if (dovra_is_fw_phy_1g_t_DovraF(id)) {
          mac.setup_link = dovra_setup_sgmii_fw_link_dovraf;
          mac.check_link = dovra_check_mac_link_generic;
        } else {
          mac.setup_link = dovra_setup_mac_link_t_DovraEf;
        }
      } else {
        mac.setup_link = dovra_setup_mac_link_t_DovraEf;
        mac.check_link = dovra_check_link_ext_t_DovraEf;
      }
      break;
    case dovra_media_type_backplane:
      if (dovra_is_sgmii_DovraF(id)) mac.setup_link = dovra_setup_sgmii_link_dovraf;
      break;
    default:
      break;
  }
}

// ---- Identification ----

u32 dovra_get_media_type_DovraEf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const u16 id = hw->device_id;
  if (In(id, {DOVRA_DEV_ID_DovraE_KR, DOVRA_DEV_ID_DovraE_KR_B, DOVRA_DEV_ID_DovraE_KX4,
              DOVRA_DEV_ID_DovraE_XFI, DOVRA_DEV_ID_DovraF_KR, DOVRA_DEV_ID_DovraF_KR_1G}))
    return dovra_media_type_backplane;
  if (dovra_is_sgmii_DovraF(id)) {
    hw->phy.type = dovra_phy_sgmii;
    return dovra_media_type_backplane;
  }
  if (In(id, {DOVRA_DEV_ID_DovraE_SFP, DOVRA_DEV_ID_DovraF_SFP, DOVRA_DEV_ID_DovraF_SFP_PHY,
              DOVRA_DEV_ID_DovraF_FIBER, DOVRA_DEV_ID_DovraF_FIBER_B}))
    return dovra_media_type_fiber;
  if (In(id, {DOVRA_DEV_ID_DovraE_10G_T, DOVRA_DEV_ID_DovraE_1G_T, DOVRA_DEV_ID_DovraF_10G_T,
              DOVRA_DEV_ID_DovraF_1G_T, DOVRA_DEV_ID_DovraF_1G_T_B}))
    return dovra_media_type_copper;
  return dovra_media_type_unknown;
}

s32 dovra_get_link_capabilities_DovraEf(struct dovra_hw* hw, u32* speed, bool* autoneg) {
  NAL_DEBUGFUNC();
  if (hw->mac.emulation_mode) {
    *speed = DOVRA_LINK_SPEED_1GB_FULL;
    *autoneg = false;
    return DOVRA_SUCCESS;
  }
  if (hw->phy.type == dovra_phy_fw) {
    *speed = hw->phy.speeds_supported;
    *autoneg = true;
    return DOVRA_SUCCESS;
  }
  if (hw->phy.media_type == dovra_media_type_fiber) {
    *autoneg = false;
    if (Is1gModule(hw->phy.sfp_type)) {
      *speed = DOVRA_LINK_SPEED_1GB_FULL;
    } else {
      *speed = hw->phy.multispeed_fiber ? DOVRA_LINK_SPEED_10GB_FULL | DOVRA_LINK_SPEED_1GB_FULL
                                        : DOVRA_LINK_SPEED_10GB_FULL;
    }
    return DOVRA_SUCCESS;
  }
  *autoneg = true;
  constexpr u32 k10And1 = DOVRA_LINK_SPEED_10GB_FULL | DOVRA_LINK_SPEED_1GB_FULL;
  switch (hw->phy.type) {
    case dovra_phy_int_kr:
      if (hw->mac.type == dovra_mac_DovraF &&
          (hw->phy.nw_mng_if_sel & DOVRA_NW_MNG_IF_SEL_PHY_SPEED_2_5G)) {
        *speed = DOVRA_LINK_SPEED_2_5GB_FULL;
      } else if (hw->mac.type == dovra_mac_DovraF && hw->device_id == DOVRA_DEV_ID_DovraF_KR_1G) {
        *speed = DOVRA_LINK_SPEED_1GB_FULL;
      } else {
        *speed = k10And1;
      }
      break;
    case dovra_phy_int_kx4:
      *speed = DOVRA_LINK_SPEED_2_5GB_FULL | k10And1;
      break;
    case dovra_phy_ext_1g_t:
    case dovra_phy_sgmii:
      *speed = DOVRA_LINK_SPEED_1GB_FULL;
      break;
    default:  // the XFI PHY and every other type
      *speed = k10And1;
      break;
  }
  return DOVRA_SUCCESS;
}

u64 dovra_get_supported_physical_layer_DovraEf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.ops.identify != nullptr) (void)hw->phy.ops.identify(hw);
  u64 layer = DOVRA_PHYSICAL_LAYER_UNKNOWN;
  constexpr u64 kKrKx = DOVRA_PHYSICAL_LAYER_10GBASE_KR | DOVRA_PHYSICAL_LAYER_1000BASE_KX;
  switch (hw->phy.type) {
    case dovra_phy_int_kr:
      if (hw->mac.type == dovra_mac_DovraF &&
          (hw->phy.nw_mng_if_sel & DOVRA_NW_MNG_IF_SEL_PHY_SPEED_2_5G)) {
        layer = DOVRA_PHYSICAL_LAYER_2500BASE_KX;
      } else if (hw->mac.type == dovra_mac_DovraF && hw->device_id == DOVRA_DEV_ID_DovraF_KR_1G) {
        layer = DOVRA_PHYSICAL_LAYER_1000BASE_KX;
      } else {
        layer = kKrKx;
      }
      break;
    case dovra_phy_int_kx4:
      layer = DOVRA_PHYSICAL_LAYER_10GBASE_KX4 | DOVRA_PHYSICAL_LAYER_1000BASE_KX;
      break;
    case dovra_phy_int_xfi:
      layer = kKrKx;
      break;
    case dovra_phy_ext_t: {
      u16 ext_ability = 0;
      (void)hw->phy.ops.read_reg(hw, DOVRA_MDIO_PHY_EXT_ABILITY, DOVRA_MDIO_PMA_PMD_DEV_TYPE,
                                 &ext_ability);
      if (ext_ability & DOVRA_MDIO_PHY_10GBASET_ABILITY) layer |= DOVRA_PHYSICAL_LAYER_10GBASE_T;
      if (ext_ability & DOVRA_MDIO_PHY_1000BASET_ABILITY) layer |= DOVRA_PHYSICAL_LAYER_1000BASE_T;
      break;
    }
    case dovra_phy_ext_1g_t:
      layer = DOVRA_PHYSICAL_LAYER_1000BASE_T;
      break;
    case dovra_phy_sgmii:
      layer = DOVRA_PHYSICAL_LAYER_1000BASE_KX;
      break;
    case dovra_phy_fw:
      if (hw->phy.speeds_supported & DOVRA_LINK_SPEED_1GB_FULL)
        layer |= DOVRA_PHYSICAL_LAYER_1000BASE_T;
      if (hw->phy.speeds_supported & DOVRA_LINK_SPEED_100_FULL)
        layer |= DOVRA_PHYSICAL_LAYER_100BASE_TX;
      if (hw->phy.speeds_supported & DOVRA_LINK_SPEED_10_FULL)
        layer |= DOVRA_PHYSICAL_LAYER_10BASE_T;
      break;
    default:
      break;
  }
  if (hw->mac.ops.get_media_type(hw) == dovra_media_type_fiber)
    layer = dovra_get_supported_phy_sfp_layer_generic(hw);
  return layer;
}

s32 dovra_get_bus_info_DovraEf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  // The embedded MACs have no PCI Express link of their own to report.
  hw->bus.width = dovra_bus_width_unknown;
  hw->bus.speed = dovra_bus_speed_unknown;
  hw->mac.ops.set_lan_id(hw);
  return DOVRA_SUCCESS;
}

s32 dovra_read_mng_if_sel_dovraef(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 value = dovra_read_reg(hw, DOVRA_NW_MNG_IF_SEL);
  hw->phy.nw_mng_if_sel = value;
  if (hw->mac.type == dovra_mac_DovraF && (value & DOVRA_NW_MNG_IF_SEL_MDIO_ACT))
    hw->phy.addr =
        (value & DOVRA_NW_MNG_IF_SEL_MDIO_PHY_ADD) >> DOVRA_NW_MNG_IF_SEL_MDIO_PHY_ADD_SHIFT;
  // The judgement only tells the log what the firmware left.
  bool valid = true;
  const u16 id = hw->device_id;
  if (id == DOVRA_DEV_ID_DovraF_KR || id == DOVRA_DEV_ID_DovraF_KR_1G) {
    valid = value == 0x500;
  } else if (id == DOVRA_DEV_ID_DovraF_SFP) {
    valid = value == 0x20000001;
  } else if (id == DOVRA_DEV_ID_DovraF_SFP_PHY) {
    valid = value == 0x290020FB;
  }
  if (valid) {
    NAL_DEBUGOUT("%s: NW_MNG_IF_SEL value: 0x%08X for device: 0x%04X\n", value, id);
  } else {
    NAL_DEBUGOUT("%s: Invalid NW_MNG_IF_SEL: 0x%08X for device: 0x%04X\n", value, id);
  }
  return DOVRA_SUCCESS;
}

s32 dovra_identify_phy_by_device_DovraEf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  hw->mac.ops.set_lan_id(hw);
  (void)dovra_read_mng_if_sel_dovraef(hw);
  const u16 id = hw->device_id;
  if (In(id, {DOVRA_DEV_ID_DovraE_KR, DOVRA_DEV_ID_DovraE_KR_B, DOVRA_DEV_ID_DovraF_KR,
              DOVRA_DEV_ID_DovraF_KR_1G})) {
    hw->phy.type = dovra_phy_int_kr;
    return DOVRA_SUCCESS;
  }
  if (id == DOVRA_DEV_ID_DovraE_KX4) {
    hw->phy.type = dovra_phy_int_kx4;
    return DOVRA_SUCCESS;
  }
  if (id == DOVRA_DEV_ID_DovraE_XFI) {
    hw->phy.type = dovra_phy_int_xfi;
    return DOVRA_SUCCESS;
  }
  if (id == DOVRA_DEV_ID_DovraE_1G_T) {
    hw->phy.type = dovra_phy_ext_1g_t;
    return DOVRA_SUCCESS;
  }
  if (id == DOVRA_DEV_ID_DovraE_SFP) {
    dovra_select_i2c_mux_DovraEf(hw);
    dovra_check_cs4227(hw);
    return dovra_identify_sfp_module_DovraEf(hw);
  }
  if (id == DOVRA_DEV_ID_DovraF_SFP) return dovra_identify_sfp_module_DovraEf(hw);
  if (id == DOVRA_DEV_ID_DovraF_SFP_PHY) {
    const s32 status = dovra_identify_sfp_module_DovraEf(hw);
    if (status != DOVRA_SUCCESS) hw->phy.type = dovra_phy_sfp_unidentified;
    return status;
  }
  if (id == DOVRA_DEV_ID_DovraE_10G_T || id == DOVRA_DEV_ID_DovraF_10G_T)
    return dovra_identify_phy_generic(hw);
  if (dovra_is_fw_phy_1g_t_DovraF(id)) {
    hw->phy.type = dovra_phy_fw;
    hw->phy.phy_semaphore_mask |= PortPhyMask(hw);
    return DOVRA_SUCCESS;
  }
  return DOVRA_SUCCESS;
}

s32 dovra_identify_sfp_module_DovraEf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const s32 status = dovra_identify_module_generic(hw);
  if (status != DOVRA_SUCCESS) return status;
  bool linear = false;
  return dovra_supported_sfp_modules_DovraEf(hw, &linear);
}

s32 dovra_supported_sfp_modules_DovraEf(struct dovra_hw* hw, bool* linear) {
  NAL_DEBUGFUNC();
  switch (hw->phy.sfp_type) {
    case dovra_sfp_type_da_cu_core0:
    case dovra_sfp_type_da_cu_core1:
      *linear = true;
      return DOVRA_SUCCESS;
    case dovra_sfp_type_srlr_core0:
    case dovra_sfp_type_srlr_core1:
    case dovra_sfp_type_da_act_lmt_core0:
    case dovra_sfp_type_da_act_lmt_core1:
    case dovra_sfp_type_1g_sx_core0:
    case dovra_sfp_type_1g_sx_core1:
    case dovra_sfp_type_1g_lx_core0:
    case dovra_sfp_type_1g_lx_core1:
      *linear = false;
      return DOVRA_SUCCESS;
    case dovra_sfp_type_not_present:
      return DOVRA_ERR_SFP_NOT_PRESENT;
    default:
      return DOVRA_ERR_SFP_NOT_SUPPORTED;
  }
}

s32 dovra_setup_sfp_modules_DovraEf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  bool linear = false;
  const s32 status = dovra_supported_sfp_modules_DovraEf(hw, &linear);
  if (status != DOVRA_SUCCESS) return status;
  dovra_init_mac_link_ops_DovraEf(hw);
  hw->phy.ops.reset = nullptr;
  return DOVRA_SUCCESS;
}

// The internal PHYs are reached through the side-band fabric only.
s32 dovra_phy_reg_stub_read_DovraEf(struct dovra_hw*, u32, u32, u16*) {
  NAL_DEBUGFUNC();
  return DOVRA_NOT_IMPLEMENTED;
}

s32 dovra_phy_reg_stub_write_DovraEf(struct dovra_hw*, u32, u32, u16) {
  NAL_DEBUGFUNC();
  return DOVRA_NOT_IMPLEMENTED;
}

// ---- The DovraE link device (the retimer on the module bus) ----

s32 dovra_link_read_DovraE(struct dovra_hw* hw, u8 addr, u16 reg, u16* val) {
  NAL_DEBUGFUNC();
  return dovra_read_i2c_combined_generic_int(hw, addr, reg, val, true);
}

s32 dovra_link_read_unlocked_DovraE(struct dovra_hw* hw, u8 addr, u16 reg, u16* val) {
  NAL_DEBUGFUNC();
  return dovra_read_i2c_combined_generic_int(hw, addr, reg, val, false);
}

s32 dovra_link_write_DovraE(struct dovra_hw* hw, u8 addr, u16 reg, u16 val) {
  NAL_DEBUGFUNC();
  return dovra_write_i2c_combined_generic_int(hw, addr, reg, val, true);
}

s32 dovra_link_write_unlocked_DovraE(struct dovra_hw* hw, u8 addr, u16 reg, u16 val) {
  NAL_DEBUGFUNC();
  return dovra_write_i2c_combined_generic_int(hw, addr, reg, val, false);
}
