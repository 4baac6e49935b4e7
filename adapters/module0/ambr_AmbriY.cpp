// AmbriY to AmbriAC: media detection (internal PHY, SGMII on MDIO or over
// I2C, SerDes with an SFP module), the SGMII and AmbriAA PHY register
// accessors, the Marvell PHY initialization sequences, and the locks taken
// against the firmware for the PHY and the NVM.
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
s32 InitializeM88(struct ambr_hw* hw, const PhyWrite (&writes)[N]) {
  for (const PhyWrite& w : writes) {
    const s32 status = hw->phy.ops.write_reg(hw, w.reg, w.value);
    if (status != AMBR_SUCCESS) return status;
  }
  const s32 status = hw->phy.ops.commit(hw);
  if (status != AMBR_SUCCESS) {
    AMBR_DEBUGOUT("%s: Error committing the PHY changes\n");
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

}  // namespace

// ---- Media detection ----

bool ambr_sgmii_uses_mdio_AmbriY(struct ambr_hw* hw) {
  AMBR_DEBUGFUNC();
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
  AMBR_DEBUGFUNC();
  return hw->dev_spec.AmbriY.sgmii_active;
}

s32 ambr_set_sfp_media_type_AmbriY(struct ambr_hw* hw) {
  AMBR_DEBUGFUNC();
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
        AMBR_DEBUGOUT("%s: PHY module has not been recognized\n");
      }
    }
  }
  ambr_write_reg(hw, AMBR_CTRL_EXT, ctrl_ext);
  return status;
}

s32 ambr_get_media_type_AmbriY(struct ambr_hw* hw) {
  AMBR_DEBUGFUNC();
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
  AMBR_DEBUGFUNC();
  if (offset > kSgmiiMaxOffset) {
    AMBR_DEBUGOUT("%s: PHY Address %u is out of range\n", offset);
    return AMBR_ERR_PARAM;
  }
  s32 status = hw->phy.ops.acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  status = ambr_read_phy_reg_i2c(hw, offset, data);
  hw->phy.ops.release(hw);
  return status;
}

s32 ambr_write_phy_reg_sgmii_AmbriY(struct ambr_hw* hw, u32 offset, u16 data) {
  AMBR_DEBUGFUNC();
  if (offset > kSgmiiMaxOffset) {
    AMBR_DEBUGOUT("%s: PHY Address %d is out of range\n", static_cast<int>(offset));
    return AMBR_ERR_PARAM;
  }
  s32 status = hw->phy.ops.acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  status = ambr_write_phy_reg_i2c(hw, offset, data);
  hw->phy.ops.release(hw);
  return status;
}

s32 ambr_read_phy_reg_AmbriAA(struct ambr_hw* hw, u32 offset, u16* data) {
  AMBR_DEBUGFUNC();
  s32 status = hw->phy.ops.acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  status = ambr_read_phy_reg_mdic(hw, offset, data);
  hw->phy.ops.release(hw);
  return status;
}

s32 ambr_write_phy_reg_AmbriAA(struct ambr_hw* hw, u32 offset, u16 data) {
  AMBR_DEBUGFUNC();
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
  AMBR_DEBUGFUNC();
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
      AMBR_DEBUGOUT("%s: Vendor ID 0x%08X read at address %u\n", u32{vendor}, phy->addr);
      if (vendor == AMBR_PHY_VENDOR_MARVELL) {
        found = true;
        break;
      }
    } else {
      AMBR_DEBUGOUT("%s: PHY address %u was unreadable\n", phy->addr);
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
  AMBR_DEBUGFUNC();
  if (hw->phy.id != AMBR_PHY_ID_M88E1512) return AMBR_SUCCESS;
  return InitializeM88(hw, kM88E1512Init);
}

s32 ambr_initialize_M88E1543_phy(struct ambr_hw* hw) {
  AMBR_DEBUGFUNC();
  if (hw->phy.id != AMBR_PHY_ID_M88E1543) return AMBR_SUCCESS;
  return InitializeM88(hw, kM88E1543Init);
}

// ---- Locks ----

s32 ambr_acquire_phy_AmbriY(struct ambr_hw* hw) {
  AMBR_DEBUGFUNC();
  return hw->mac.ops.acquire_swfw_sync(hw, PhyMask(hw));
}

void ambr_release_phy_AmbriY(struct ambr_hw* hw) {
  AMBR_DEBUGFUNC();
  hw->mac.ops.release_swfw_sync(hw, PhyMask(hw));
}

s32 ambr_acquire_nvm_AmbriY(struct ambr_hw* hw) {
  AMBR_DEBUGFUNC();
  s32 status = ambr_acquire_swfw_sync_AmbriY(hw, AMBR_SWFW_NVM_MASK);
  if (status != AMBR_SUCCESS) return status;
  const u32 eecd = ambr_read_reg(hw, AMBR_EECD);
  if (hw->mac.type == ambr_AmbriAB && (eecd & AMBR_EECD_BITBANG_ERROR_AMBRIAB)) {
    ambr_write_reg(hw, AMBR_EECD, eecd | AMBR_EECD_BITBANG_CLEAR_AMBRIAB);
    AMBR_DEBUGOUT("%s: Nvm bit banging access error detected and cleared.\n");
  } else if (hw->mac.type == ambr_AmbriAA && (eecd & AMBR_EECD_BITBANG_ERROR_AMBRIAA)) {
    ambr_write_reg(hw, AMBR_EECD, eecd | AMBR_EECD_BITBANG_ERROR_AMBRIAA);
    AMBR_DEBUGOUT("%s: Nvm bit banging access error detected and cleared.\n");
  }
  status = ambr_acquire_nvm_generic(hw);
  if (status != AMBR_SUCCESS) ambr_release_swfw_sync_AmbriY(hw, AMBR_SWFW_NVM_MASK);
  return status;
}

void ambr_release_nvm_AmbriY(struct ambr_hw* hw) {
  AMBR_DEBUGFUNC();
  ambr_release_nvm_generic(hw);
  ambr_release_swfw_sync_AmbriY(hw, AMBR_SWFW_NVM_MASK);
}

// ---- Configuration and power ----

s32 ambr_get_cfg_done_AmbriY(struct ambr_hw* hw) {
  AMBR_DEBUGFUNC();
  const u32 mask = AMBR_MNG_CFG_STATUS_DONE << (hw->bus.func & 3);
  u32 i = 0;
  for (; i < kCfgDonePolls; i++) {
    if (ambr_read_reg(hw, AMBR_MNG_CFG_STATUS) & mask) break;
    NalDelayMilliseconds(kCfgDonePollMs);
  }
  if (i == kCfgDonePolls) AMBR_DEBUGOUT("%s: MNG configuration cycle has not completed.\n");
  if (!(ambr_read_reg(hw, AMBR_EECD) & AMBR_EECD_PRESENT) && hw->phy.type == ambr_phy_tarn_3) {
    (void)ambr_phy_init_script_tarn3(hw);
  }
  return AMBR_SUCCESS;
}

void ambr_power_down_phy_copper_AmbriY(struct ambr_hw* hw) {
  AMBR_DEBUGFUNC();
  if (hw->phy.ops.check_reset_block == nullptr) return;
  if (ambr_enable_mng_pass_thru(hw)) return;
  if (hw->phy.ops.check_reset_block(hw) != AMBR_SUCCESS) return;
  ambr_power_down_phy_copper(hw);
}
