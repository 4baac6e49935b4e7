// AmbriY to AmbriAC: the installer and the MAC and PHY parameters, media
// detection (internal PHY, SGMII on MDIO or over I2C, SerDes with an SFP
// module), the SGMII and AmbriAA PHY register accessors, the choice of PHY
// operations by identifier, the Marvell PHY initialization sequences, and
// the locks taken against the firmware for the PHY and the NVM. AmbriAD to
// AmbriAF reuse the installer and the parameter routines.
#include "ambr_models.h"
#include "ambr_phy.h"

namespace {

constexpr u32 kSfpIdentifierTries = 3;
constexpr u32 kSfpRetryMs = 100;
constexpr u8 kSfpIdOffset = 0;
constexpr u8 kSfpEthFlagsOffset = 6;
constexpr u8 kSfpIdSfp = 3;
constexpr u8 kSfpIdSoldered = 2;
constexpr u8 kSfpFlag1000Sx = 0x01;
constexpr u8 kSfpFlag1000Lx = 0x02;
constexpr u8 kSfpFlag1000T = 0x08;
constexpr u8 kSfpFlag100Fx = 0x20;
constexpr u32 kSgmiiMaxOffset = 255;
constexpr u32 kSgmiiPhyAddresses = 8;  // I2C addresses 1 to 7
constexpr u32 kSgmiiPowerUpMs = 300;
constexpr u32 kCfgDonePolls = 100;
constexpr u32 kCfgDonePollMs = 1;
constexpr u32 kM88CommitWaitMs = 1000;
constexpr u32 kFwsmModeMask = 0x0000000E;
constexpr u16 kAutonegMask = 0x002F;
constexpr u16 kAutonegMaskAmbriAF = 0x00AF;  // with 2500 full
constexpr u32 kPhyResetDelayUs = 100;
constexpr u16 kNvmPortConfig = 0x0024;  // + the port's section offset
constexpr u16 kNvmMdicnfgExternal = 0x0004;
constexpr u16 kNvmMdicnfgCom = 0x0008;
constexpr u32 kSgmiiPhyReset = 0x1B;
constexpr u16 kSgmiiPhyResetValue = 0x8084;
constexpr u32 kMediaSwapPage = 2;
constexpr u32 kMediaSwapModeReg = 16;
constexpr u16 kMediaSwapModeMask = 0x0380;
constexpr u32 kMediaSwapModeShift = 7;

// One Marvell initialization write: register, value.
struct PhyWrite {
  u32 reg;
  u16 value;
};

constexpr PhyWrite kM88E1512Init[] = {
    {22, 0x00FF}, {17, 0x214B}, {16, 0x2144}, {17, 0x0C28}, {16, 0x2146},
    {17, 0xB233}, {16, 0x214D}, {17, 0xCC0C}, {16, 0x2159}, {22, 0x00FB},
    {7, 0x000D},  {22, 0x0012}, {20, 0x8001}, {22, 0x0000},
};

constexpr PhyWrite kM88E1543Init[] = {
    {22, 0x00FF}, {17, 0x214B}, {16, 0x2144}, {17, 0x0C28}, {16, 0x2146}, {17, 0xB233},
    {16, 0x214D}, {17, 0xDC0C}, {16, 0x2159}, {22, 0x00FB}, {7, 0xC00D},  {22, 0x0012},
    {20, 0x8001}, {22, 0x0001}, {0, 0x9140},  {22, 0x0000},
};

template <size_t N>
s32 InitializeM88(struct ambr_hw* hw, const PhyWrite (&writes)[N], const char* name) {
  for (const PhyWrite& w : writes) {
    const s32 status = hw->phy.ops.write_reg(hw, w.reg, w.value);
    if (status != AMBR_SUCCESS) return status;
  }
  const s32 status = hw->phy.ops.commit(hw);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT_AS(name, "%s: Error committing the PHY changes\n");
    return status;
  }
  NalDelayMilliseconds(kM88CommitWaitMs);
  return AMBR_SUCCESS;
}

u16 PhyMask(const struct ambr_hw* hw) {
  switch (hw->bus.func) {
    case 1:
      return AMBR_SWFW_PHY1_MASK;
    case 2:
      return AMBR_SWFW_PHY2_MASK_AMBRIY;
    case 3:
      return AMBR_SWFW_PHY3_MASK_AMBRIY;
    default:
      return AMBR_SWFW_PHY0_MASK;
  }
}

bool IsFpgaBoard(u16 device_id) {
  for (u16 id : AMBR_DEV_IDS_FPGA_AMBRIY) {
    if (id == device_id) return true;
  }
  return false;
}

// The PHY routines of a PHY family, by identifier. Null slots stay as they
// were.
struct PhyChoice {
  enum ambr_phy_type type;
  s32 (*check_polarity)(struct ambr_hw*);
  s32 (*get_info)(struct ambr_hw*);
  s32 (*get_cable_length)(struct ambr_hw*);
  s32 (*force_speed_duplex)(struct ambr_hw*);
  s32 (*set_d0_lplu_state)(struct ambr_hw*, bool);
  s32 (*set_d3_lplu_state)(struct ambr_hw*, bool);
};

constexpr PhyChoice kM88Gen2 = {ambr_phy_m88,
                                ambr_check_polarity_m88,
                                ambr_get_phy_info_m88,
                                ambr_get_cable_length_m88_gen2,
                                ambr_phy_force_speed_duplex_m88,
                                nullptr,
                                nullptr};
constexpr PhyChoice kM88 = {ambr_phy_m88,
                            ambr_check_polarity_m88,
                            ambr_get_phy_info_m88,
                            ambr_get_cable_length_m88,
                            ambr_phy_force_speed_duplex_m88,
                            nullptr,
                            nullptr};
constexpr PhyChoice kAmbriPhyE = {ambr_phy_AmbriPhyE,
                                  ambr_check_polarity_m88,
                                  ambr_get_phy_info_m88,
                                  ambr_get_cable_length_m88_gen2,
                                  ambr_phy_force_speed_duplex_m88,
                                  ambr_set_d0_lplu_state_AmbriAA,
                                  ambr_set_d3_lplu_state_AmbriAA};
constexpr PhyChoice kAmbriPhyH = {ambr_phy_AmbriPhyH,
                                  ambr_check_polarity_AmbriPhyA,
                                  ambr_get_phy_info_AmbriPhyA,
                                  ambr_get_cable_length_AmbriPhyA,
                                  ambr_phy_force_speed_duplex_AmbriPhyA,
                                  ambr_set_d0_lplu_state_AmbriAA,
                                  ambr_set_d3_lplu_state_AmbriAA};
constexpr PhyChoice kTarn3 = {ambr_phy_tarn_3,
                              ambr_check_polarity_tarn,
                              ambr_get_phy_info_tarn,
                              ambr_get_cable_length_tarn_2,
                              ambr_phy_force_speed_duplex_tarn,
                              ambr_set_d0_lplu_state_AmbriY,
                              ambr_set_d3_lplu_state_generic};
constexpr PhyChoice kAmbriPhyF = {ambr_phy_AmbriPhyF,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  ambr_set_d0_lplu_state_AmbriAF,
                                  ambr_set_d3_lplu_state_AmbriAF};

const PhyChoice* PhyChoiceFor(u32 id) {
  switch (id) {
    case AMBR_PHY_ID_M88_1:
    case AMBR_PHY_ID_M88_2:
    case AMBR_PHY_ID_M88E1512:
    case AMBR_PHY_ID_M88_3:
    case AMBR_PHY_ID_M88E1543:
      return &kM88Gen2;
    case AMBR_PHY_ID_M88_AMBRIK:
    case AMBR_PHY_ID_M88_FPGA:
      return &kM88;
    case AMBR_PHY_ID_AMBRIPHYE:
    case AMBR_PHY_ID_AMBRIPHYE_MARVELL:
      return &kAmbriPhyE;
    case AMBR_PHY_ID_AMBRIPHYH:
    case AMBR_PHY_ID_AMBRIPHYH_B:
      return &kAmbriPhyH;
    case AMBR_PHY_ID_TARN_3:
    case AMBR_PHY_ID_TARN_3_B:
      return &kTarn3;
    case AMBR_PHY_ID_AMBRIPHYF:
    case AMBR_PHY_ID_AMBRIPHYF_67C9:
      return &kAmbriPhyF;
    default:
      return nullptr;
  }
}

template <typename Slot>
void SetIfGiven(Slot& slot, Slot value) {
  if (value != nullptr) slot = value;
}

}  // namespace

// ---- Installer and parameters ----

void ambr_init_function_pointers_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  hw->mac.ops.init_params = ambr_init_mac_params_AmbriY;
  hw->nvm.ops.init_params = ambr_init_nvm_params_AmbriY;
  hw->phy.ops.init_params = ambr_init_phy_params_AmbriY;
  hw->mbx.ops.init_params = ambr_init_mbx_params_pf;
}

s32 ambr_init_mac_params_AmbriY(struct ambr_hw* hw) {
  struct ambr_mac_info* mac = &hw->mac;
  struct ambr_dev_spec_AmbriY* spec = &hw->dev_spec.AmbriY;
  NAL_DEBUGFUNC();

  (void)ambr_get_media_type_AmbriY(hw);

  mac->mta_reg_count = 128;
  mac->uta_reg_count = mac->type == ambr_AmbriY ? 0 : 128;
  switch (mac->type) {
    case ambr_AmbriZ:
    case ambr_AmbriAA:
      mac->rar_entry_count = 24;
      break;
    case ambr_AmbriAB:
    case ambr_AmbriAC:
      mac->rar_entry_count = 32;
      break;
    default:
      mac->rar_entry_count = 16;
      break;
  }
  if (mac->type >= ambr_AmbriAB) spec->eee_disable = false;
  if (mac->type >= ambr_AmbriAD) spec->clear_semaphore_once = true;
  mac->mng_fw_present = true;
  mac->has_fwsm_reg = true;
  mac->arc_subsystem_valid = (ambr_read_reg(hw, AMBR_FWSM) & kFwsmModeMask) != 0;

  mac->ops.get_bus_info = ambr_get_bus_info_pcie_generic;
  mac->ops.reset_hw = mac->type < ambr_AmbriAA ? ambr_reset_hw_AmbriY : ambr_reset_hw_AmbriAA;
  switch (mac->type) {
    case ambr_AmbriAD:
    case ambr_AmbriAE:
      mac->ops.init_hw = ambr_init_hw_AmbriAD;
      break;
    case ambr_AmbriAF:
      mac->ops.init_hw = ambr_init_hw_AmbriAF;
      break;
    default:
      mac->ops.init_hw = ambr_init_hw_AmbriY;
      break;
  }
  mac->ops.setup_link = ambr_setup_link_generic;
  if (mac->type >= ambr_AmbriAF) {
    mac->ops.setup_physical_interface = ambr_setup_copper_link_AmbriAF;
  } else if (hw->phy.media_type == ambr_media_type_copper) {
    mac->ops.setup_physical_interface = ambr_setup_copper_link_AmbriY;
  } else {
    mac->ops.setup_physical_interface = ambr_setup_serdes_link_AmbriY;
  }
  mac->ops.shutdown_serdes = ambr_shutdown_serdes_link_AmbriY;
  mac->ops.power_up_serdes = ambr_power_up_serdes_link_AmbriY;
  mac->ops.check_for_link = ambr_check_for_link_AmbriY;
  mac->ops.read_mac_addr = ambr_read_mac_addr_AmbriY;
  mac->ops.config_collision_dist = ambr_config_collision_dist_AmbriY;
  mac->ops.update_mc_addr_list = ambr_update_mc_addr_list_generic;
  if (mac->type == ambr_AmbriAB || mac->type == ambr_AmbriAC) {
    mac->ops.write_vfta = ambr_write_vfta_AmbriAB;
    mac->ops.clear_vfta = ambr_clear_vfta_AmbriAB;
  } else {
    mac->ops.write_vfta = ambr_write_vfta_generic;
    mac->ops.clear_vfta = ambr_clear_vfta_generic;
  }
  if (mac->type >= ambr_AmbriAA) {
    mac->ops.validate_mdi_setting = ambr_validate_mdi_setting_crossover_generic;
  }
  ambr_set_led_ops_generic(mac);
  mac->ops.clear_hw_cntrs = ambr_clear_hw_cntrs_AmbriY;
  mac->ops.get_link_up_info = ambr_get_link_up_info_AmbriY;
  mac->ops.get_thermal_sensor_data = ambr_get_thermal_sensor_data_generic;
  mac->ops.init_thermal_sensor_thresh = ambr_init_thermal_sensor_thresh_generic;
  switch (mac->type) {
    case ambr_AmbriAD:
    case ambr_AmbriAE:
      mac->ops.acquire_swfw_sync = ambr_acquire_swfw_sync_AmbriAD;
      mac->ops.release_swfw_sync = ambr_release_swfw_sync_AmbriAD;
      break;
    case ambr_AmbriAF:
      mac->ops.acquire_swfw_sync = ambr_acquire_swfw_sync_AmbriAF;
      mac->ops.release_swfw_sync = ambr_release_swfw_sync_AmbriAF;
      break;
    default:
      mac->ops.acquire_swfw_sync = ambr_acquire_swfw_sync_AmbriY;
      mac->ops.release_swfw_sync = ambr_release_swfw_sync_AmbriY;
      break;
  }

  if (IsFpgaBoard(hw->device_id)) mac->fpga_platform = true;
  mac->ops.set_lan_id(hw);
  return AMBR_SUCCESS;
}

s32 ambr_init_phy_params_AmbriY(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();

  phy->ops.read_i2c_byte = ambr_read_i2c_byte_generic;
  phy->ops.write_i2c_byte = ambr_write_i2c_byte_generic;
  if (phy->media_type != ambr_media_type_copper) {
    phy->type = ambr_phy_none;
    return AMBR_SUCCESS;
  }

  phy->ops.power_up = ambr_power_up_phy_copper;
  phy->ops.power_down = ambr_power_down_phy_copper_AmbriY;
  phy->autoneg_mask = hw->mac.type == ambr_AmbriAF ? kAutonegMaskAmbriAF : kAutonegMask;
  phy->reset_delay_us = kPhyResetDelayUs;
  phy->ops.acquire = ambr_acquire_phy_AmbriY;
  phy->ops.release = ambr_release_phy_AmbriY;
  phy->ops.check_reset_block = ambr_check_reset_block_generic;
  phy->ops.commit = ambr_phy_sw_reset_generic;
  phy->ops.get_cfg_done = ambr_get_cfg_done_AmbriY;

  const bool sgmii = ambr_sgmii_active_AmbriY(hw);
  u32 ctrl_ext = ambr_read_reg(hw, AMBR_CTRL_EXT);
  if (sgmii) {
    phy->ops.reset = ambr_phy_hw_reset_sgmii_AmbriY;
    ctrl_ext |= AMBR_CTRL_EXT_I2C_ENABLED;
  } else {
    phy->ops.reset = ambr_phy_hw_reset_generic;
    ctrl_ext &= ~AMBR_CTRL_EXT_I2C_ENABLED;
  }
  ambr_write_reg(hw, AMBR_CTRL_EXT, ctrl_ext);
  (void)ambr_reset_mdicnfg_AmbriAA(hw);

  if (sgmii && !ambr_sgmii_uses_mdio_AmbriY(hw)) {
    phy->ops.read_reg = ambr_read_phy_reg_sgmii_AmbriY;
    phy->ops.write_reg = ambr_write_phy_reg_sgmii_AmbriY;
  } else {
    switch (hw->mac.type) {
      case ambr_AmbriAA:
      case ambr_AmbriAB:
      case ambr_AmbriAC:
        phy->ops.read_reg = ambr_read_phy_reg_AmbriAA;
        phy->ops.write_reg = ambr_write_phy_reg_AmbriAA;
        break;
      case ambr_AmbriAD:
      case ambr_AmbriAE:
        phy->ops.read_reg = ambr_read_phy_reg_AmbriPhyE;
        phy->ops.write_reg = ambr_write_phy_reg_AmbriPhyE;
        break;
      case ambr_AmbriAF:
        phy->ops.read_reg = ambr_read_phy_reg_AmbriPhyF;
        phy->ops.write_reg = ambr_write_phy_reg_AmbriPhyF;
        break;
      default:
        phy->ops.read_reg = ambr_read_phy_reg_tarn;
        phy->ops.write_reg = ambr_write_phy_reg_tarn;
        break;
    }
  }

  s32 status = AMBR_SUCCESS;
  if (hw->mac.fpga_platform) {
    phy->ops.acquire = ambr_null_ops_generic;
    phy->ops.release = ambr_null_phy_generic;
    (void)ambr_determine_phy_address(hw);
  } else {
    status = ambr_get_phy_id_AmbriY(hw);
  }

  const PhyChoice* choice = PhyChoiceFor(phy->id);
  if (choice == nullptr) {
    NAL_DEBUGOUT("%s: PHY ID unknown: type = 0x%08x\n", phy->id);
    return AMBR_ERR_PHY;
  }
  phy->type = choice->type;
  SetIfGiven(phy->ops.check_polarity, choice->check_polarity);
  SetIfGiven(phy->ops.get_info, choice->get_info);
  SetIfGiven(phy->ops.get_cable_length, choice->get_cable_length);
  SetIfGiven(phy->ops.force_speed_duplex, choice->force_speed_duplex);
  SetIfGiven(phy->ops.set_d0_lplu_state, choice->set_d0_lplu_state);
  SetIfGiven(phy->ops.set_d3_lplu_state, choice->set_d3_lplu_state);

  switch (phy->id) {
    case AMBR_PHY_ID_M88_1: {
      // A two-media PHY whose mode swaps between its copper and fiber
      // pages takes the link check that looks at both.
      status = phy->ops.write_reg(hw, AMBR_M88_PAGE_SELECT, kMediaSwapPage);
      if (status != AMBR_SUCCESS) return status;
      u16 mode = 0;
      status = phy->ops.read_reg(hw, kMediaSwapModeReg, &mode);
      if (status != AMBR_SUCCESS) return status;
      mode = static_cast<u16>((mode & kMediaSwapModeMask) >> kMediaSwapModeShift);
      if (mode == 2 || mode == 3) hw->mac.ops.check_for_link = ambr_check_for_link_media_swap;
      // Back to the copper page: the set-up that follows writes page 0's
      // registers 16-31.
      status = phy->ops.write_reg(hw, AMBR_M88_PAGE_SELECT, 0);
      break;
    }
    case AMBR_PHY_ID_M88E1512:
      status = ambr_initialize_M88E1512_phy(hw);
      break;
    case AMBR_PHY_ID_M88E1543:
      status = ambr_initialize_M88E1543_phy(hw);
      break;
    default:
      break;
  }
  return status;
}

// The SGMII PHY's MDIO-related configuration from the NVM (AmbriAA only).
s32 ambr_reset_mdicnfg_AmbriAA(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.type != ambr_AmbriAA || !ambr_sgmii_active_AmbriY(hw)) return AMBR_SUCCESS;
  u16 word = 0;
  const s32 status = hw->nvm.ops.read(
      hw, static_cast<u16>(kNvmPortConfig + AMBR_NVM_PORT_SECTION(hw->bus.func)), 1, &word);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: NVM Read Error\n");
    return status;
  }
  u32 mdicnfg = ambr_read_reg(hw, AMBR_MDICNFG);
  if (word & kNvmMdicnfgExternal) mdicnfg |= AMBR_MDICNFG_BIT31;
  if (word & kNvmMdicnfgCom) mdicnfg |= AMBR_MDICNFG_BIT30;
  ambr_write_reg(hw, AMBR_MDICNFG, mdicnfg);
  return AMBR_SUCCESS;
}

s32 ambr_phy_hw_reset_sgmii_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  NAL_DEBUGOUT("%s: Soft resetting SGMII attached PHY...\n");
  if (hw->phy.ops.write_reg == nullptr) return AMBR_SUCCESS;
  s32 status = hw->phy.ops.write_reg(hw, kSgmiiPhyReset, kSgmiiPhyResetValue);
  if (status != AMBR_SUCCESS) return status;
  status = hw->phy.ops.commit(hw);
  if (status != AMBR_SUCCESS) return status;
  if (hw->phy.id == AMBR_PHY_ID_M88E1512) status = ambr_initialize_M88E1512_phy(hw);
  return status;
}

// ---- Media detection ----

bool ambr_sgmii_uses_mdio_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  switch (hw->mac.type) {
    case ambr_AmbriY:
    case ambr_AmbriZ:
      return (ambr_read_reg(hw, AMBR_MDIC) & AMBR_MDIC_DEST) != 0;
    case ambr_AmbriAA:
    case ambr_AmbriAB:
    case ambr_AmbriAC:
    case ambr_AmbriAD:
    case ambr_AmbriAE:
      return (ambr_read_reg(hw, AMBR_MDICNFG) & AMBR_MDICNFG_BIT31) != 0;
    default:
      return false;
  }
}

bool ambr_sgmii_active_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return hw->dev_spec.AmbriY.sgmii_active;
}

s32 ambr_set_sfp_media_type_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  struct ambr_dev_spec_AmbriY* spec = &hw->dev_spec.AmbriY;
  const u32 ctrl_ext = ambr_read_reg(hw, AMBR_CTRL_EXT) & ~AMBR_CTRL_EXT_SDP3_DATA;
  ambr_write_reg(hw, AMBR_CTRL_EXT, ctrl_ext | AMBR_CTRL_EXT_I2C_ENABLED);
  ambr_write_flush(hw);

  u8 identifier = 0;
  s32 status = AMBR_SUCCESS;
  for (u32 i = 0; i < kSfpIdentifierTries; i++) {
    status = ambr_read_sfp_data_byte(hw, kSfpIdOffset, &identifier);
    if (status == AMBR_SUCCESS) break;
    NalDelayMilliseconds(kSfpRetryMs);
  }
  if (status == AMBR_SUCCESS)
    status = ambr_read_sfp_data_byte(hw, kSfpEthFlagsOffset, &spec->sfp_eth_flags);
  if (status == AMBR_SUCCESS) {
    const u8 flags = spec->sfp_eth_flags;
    hw->phy.media_type = ambr_media_type_unknown;
    if (identifier == kSfpIdSfp || identifier == kSfpIdSoldered) {
      spec->module_plugged = true;
      if (flags & (kSfpFlag1000Lx | kSfpFlag1000Sx)) {
        hw->phy.media_type = ambr_media_type_internal_serdes;
      } else if (flags & kSfpFlag100Fx) {
        spec->sgmii_active = true;
        hw->phy.media_type = ambr_media_type_internal_serdes;
      } else if (flags & kSfpFlag1000T) {
        spec->sgmii_active = true;
        hw->phy.media_type = ambr_media_type_copper;
      } else {
        NAL_DEBUGOUT("%s: PHY module has not been recognized\n");
      }
    }
  }
  ambr_write_reg(hw, AMBR_CTRL_EXT, ctrl_ext);
  return status;
}

s32 ambr_get_media_type_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  struct ambr_dev_spec_AmbriY* spec = &hw->dev_spec.AmbriY;
  spec->sgmii_active = false;
  spec->module_plugged = false;
  u32 ctrl_ext = ambr_read_reg(hw, AMBR_CTRL_EXT);
  const u32 link_mode = ctrl_ext & AMBR_CTRL_EXT_LINK_MODE_MASK;

  if (link_mode == AMBR_CTRL_EXT_LINK_MODE_PHY) {
    hw->phy.media_type = ambr_media_type_copper;
    return AMBR_SUCCESS;
  }
  if (link_mode == AMBR_CTRL_EXT_LINK_MODE_KX) {
    hw->phy.media_type = ambr_media_type_internal_serdes;
    return AMBR_SUCCESS;
  }
  if (link_mode == AMBR_CTRL_EXT_LINK_MODE_SGMII && ambr_sgmii_uses_mdio_AmbriY(hw)) {
    hw->phy.media_type = ambr_media_type_copper;
    spec->sgmii_active = true;
    return AMBR_SUCCESS;
  }

  // SerDes, or SGMII over I2C: the module tells.
  const s32 status = ambr_set_sfp_media_type_AmbriY(hw);
  if (status == AMBR_SUCCESS && hw->phy.media_type != ambr_media_type_unknown) {
    if (!(spec->sfp_eth_flags & kSfpFlag100Fx)) {
      ctrl_ext = ambr_read_reg(hw, AMBR_CTRL_EXT) & ~AMBR_CTRL_EXT_LINK_MODE_MASK;
      ctrl_ext |= hw->phy.media_type == ambr_media_type_copper ? AMBR_CTRL_EXT_LINK_MODE_SGMII
                                                               : AMBR_CTRL_EXT_LINK_MODE_SERDES;
      ambr_write_reg(hw, AMBR_CTRL_EXT, ctrl_ext);
    }
    return AMBR_SUCCESS;
  }
  hw->phy.media_type = ambr_media_type_internal_serdes;
  if (link_mode == AMBR_CTRL_EXT_LINK_MODE_SGMII) {
    hw->phy.media_type = ambr_media_type_copper;
    spec->sgmii_active = true;
  }
  return status;
}

// ---- PHY register access ----

s32 ambr_read_phy_reg_sgmii_AmbriY(struct ambr_hw* hw, u32 offset, u16* data) {
  NAL_DEBUGFUNC();
  if (offset > kSgmiiMaxOffset) {
    NAL_DEBUGOUT("%s: PHY Address %u is out of range\n", offset);
    return AMBR_ERR_PARAM;
  }
  s32 status = hw->phy.ops.acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  status = ambr_read_phy_reg_i2c(hw, offset, data);
  hw->phy.ops.release(hw);
  return status;
}

s32 ambr_write_phy_reg_sgmii_AmbriY(struct ambr_hw* hw, u32 offset, u16 data) {
  NAL_DEBUGFUNC();
  if (offset > kSgmiiMaxOffset) {
    NAL_DEBUGOUT("%s: PHY Address %d is out of range\n", static_cast<int>(offset));
    return AMBR_ERR_PARAM;
  }
  s32 status = hw->phy.ops.acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  status = ambr_write_phy_reg_i2c(hw, offset, data);
  hw->phy.ops.release(hw);
  return status;
}

s32 ambr_read_phy_reg_AmbriAA(struct ambr_hw* hw, u32 offset, u16* data) {
  NAL_DEBUGFUNC();
  s32 status = hw->phy.ops.acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  status = ambr_read_phy_reg_mdic(hw, offset, data);
  hw->phy.ops.release(hw);
  return status;
}

s32 ambr_write_phy_reg_AmbriAA(struct ambr_hw* hw, u32 offset, u16 data) {
  NAL_DEBUGFUNC();
  s32 status = hw->phy.ops.acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  status = ambr_write_phy_reg_mdic(hw, offset, data);
  hw->phy.ops.release(hw);
  return status;
}

// The PHY address: 1 for the internal PHY, the MDIO address field for an
// SGMII PHY on MDIO, or the first I2C address whose PHY reports the
// Marvell vendor ID.
s32 ambr_get_phy_id_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  struct ambr_phy_info* phy = &hw->phy;
  if (hw->mac.type == ambr_AmbriAC) (void)ambr_get_phy_id(hw);
  if (!ambr_sgmii_active_AmbriY(hw)) {
    phy->addr = 1;
    return ambr_get_phy_id(hw);
  }
  if (ambr_sgmii_uses_mdio_AmbriY(hw)) {
    u32 reg = 0;
    switch (hw->mac.type) {
      case ambr_AmbriY:
      case ambr_AmbriZ:
        reg = AMBR_MDIC;
        break;
      case ambr_AmbriAA:
      case ambr_AmbriAB:
      case ambr_AmbriAC:
      case ambr_AmbriAD:
      case ambr_AmbriAE:
        reg = AMBR_MDICNFG;
        break;
      default:
        return AMBR_ERR_PHY;
    }
    phy->addr = (ambr_read_reg(hw, reg) & AMBR_MDIC_PHY_ADDR_MASK) >> AMBR_MDIC_PHY_ADDR_SHIFT;
    return ambr_get_phy_id(hw);
  }

  const u32 ctrl_ext = ambr_read_reg(hw, AMBR_CTRL_EXT);
  ambr_write_reg(hw, AMBR_CTRL_EXT, ctrl_ext & ~AMBR_CTRL_EXT_SDP3_DATA);
  ambr_write_flush(hw);
  NalDelayMilliseconds(kSgmiiPowerUpMs);
  bool found = false;
  for (phy->addr = 1; phy->addr < kSgmiiPhyAddresses; phy->addr++) {
    u16 vendor = 0;
    if (ambr_read_phy_reg_sgmii_AmbriY(hw, AMBR_PHY_ID1, &vendor) == AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: Vendor ID 0x%08X read at address %u\n", u32{vendor}, phy->addr);
      if (vendor == AMBR_PHY_VENDOR_MARVELL) {
        found = true;
        break;
      }
    } else {
      NAL_DEBUGOUT("%s: PHY address %u was unreadable\n", phy->addr);
    }
  }
  s32 status = AMBR_ERR_PHY;
  if (found) {
    status = ambr_get_phy_id(hw);
  } else {
    phy->addr = 0;
  }
  ambr_write_reg(hw, AMBR_CTRL_EXT, ctrl_ext);
  return status;
}

// ---- Marvell PHY initialization ----

s32 ambr_initialize_M88E1512_phy(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.id != AMBR_PHY_ID_M88E1512) return AMBR_SUCCESS;
  return InitializeM88(hw, kM88E1512Init, __func__);
}

s32 ambr_initialize_M88E1543_phy(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.id != AMBR_PHY_ID_M88E1543) return AMBR_SUCCESS;
  return InitializeM88(hw, kM88E1543Init, __func__);
}

// ---- Locks ----

s32 ambr_acquire_phy_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return hw->mac.ops.acquire_swfw_sync(hw, PhyMask(hw));
}

void ambr_release_phy_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  hw->mac.ops.release_swfw_sync(hw, PhyMask(hw));
}

s32 ambr_acquire_nvm_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  s32 status = ambr_acquire_swfw_sync_AmbriY(hw, AMBR_SWFW_NVM_MASK);
  if (status != AMBR_SUCCESS) return status;
  const u32 eecd = ambr_read_reg(hw, AMBR_EECD);
  if (hw->mac.type == ambr_AmbriAB && (eecd & AMBR_EECD_BITBANG_ERROR_AMBRIAB)) {
    ambr_write_reg(hw, AMBR_EECD, eecd | AMBR_EECD_BITBANG_CLEAR_AMBRIAB);
    NAL_DEBUGOUT("%s: Nvm bit banging access error detected and cleared.\n");
  } else if (hw->mac.type == ambr_AmbriAA && (eecd & AMBR_EECD_BITBANG_ERROR_AMBRIAA)) {
    ambr_write_reg(hw, AMBR_EECD, eecd | AMBR_EECD_BITBANG_ERROR_AMBRIAA);
    NAL_DEBUGOUT("%s: Nvm bit banging access error detected and cleared.\n");
  }
  status = ambr_acquire_nvm_generic(hw);
  if (status != AMBR_SUCCESS) ambr_release_swfw_sync_AmbriY(hw, AMBR_SWFW_NVM_MASK);
  return status;
}

void ambr_release_nvm_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_release_nvm_generic(hw);
  ambr_release_swfw_sync_AmbriY(hw, AMBR_SWFW_NVM_MASK);
}

// ---- Configuration and power ----

s32 ambr_get_cfg_done_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 mask = AMBR_MNG_CFG_STATUS_DONE << (hw->bus.func & 3);
  u32 i = 0;
  for (; i < kCfgDonePolls; i++) {
    if (ambr_read_reg(hw, AMBR_MNG_CFG_STATUS) & mask) break;
    NalDelayMilliseconds(kCfgDonePollMs);
  }
  if (i == kCfgDonePolls) NAL_DEBUGOUT("%s: MNG configuration cycle has not completed.\n");
  if (!(ambr_read_reg(hw, AMBR_EECD) & AMBR_EECD_PRESENT) && hw->phy.type == ambr_phy_tarn_3) {
    (void)ambr_phy_init_script_tarn3(hw);
  }
  return AMBR_SUCCESS;
}

void ambr_power_down_phy_copper_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.ops.check_reset_block == nullptr) return;
  if (ambr_enable_mng_pass_thru(hw)) return;
  if (hw->phy.ops.check_reset_block(hw) != AMBR_SUCCESS) return;
  ambr_power_down_phy_copper(hw);
}
