// The DovraEF internal link block: the side-band recipes that set it up for
// backplane KR or KX4 autonegotiation, a forced iXFI link, SGMII or an SFP
// speed, each ending with the autonegotiation restart; and the SFP boards'
// MAC link set-up with the CS4227 retimer (reset and its cross-port
// marker) and the port expander that holds the retimer's reset line.
#include "dovra_DovraEf_link.h"
#include "nalos.h"

using namespace dovraef;

namespace {

// A register of the port's own copy of the internal link block.
u32 port_reg(struct dovra_hw* hw, u32 offset) {
  return offset + (hw->bus.lan_id != 0 ? DOVRA_SB_PORT_STRIDE : 0);
}

s32 sb_read(struct dovra_hw* hw, u32 offset, u32* value) {
  return dovra_read_quell_sb_reg(hw, port_reg(hw, offset), DOVRA_SB_TARGET_INTERNAL_LINK, value);
}

s32 sb_write(struct dovra_hw* hw, u32 offset, u32 value) {
  return dovra_write_quell_sb_reg(hw, port_reg(hw, offset), DOVRA_SB_TARGET_INTERNAL_LINK, value);
}

// Read-modify-write of a port register: clears `clear`, sets `set`.
s32 sb_update(struct dovra_hw* hw, u32 offset, u32 clear, u32 set) {
  u32 value = 0;
  const s32 status = sb_read(hw, offset, &value);
  if (status != DOVRA_SUCCESS) return status;
  return sb_write(hw, offset, (value & ~clear) | set);
}

u32 flx_mode(u32 mode) {
  return mode << DOVRA_KRM_PMD_FLX_MODE_SHIFT;
}

// The value a forced speed names: 1 Gb/s or 10 Gb/s exactly; false for any
// other speed mask.
bool by_speed(u32 speed, u32 at_1g, u32 at_10g, u32* value) {
  if (speed == DOVRA_LINK_SPEED_1GB_FULL) {
    *value = at_1g;
  } else if (speed == DOVRA_LINK_SPEED_10GB_FULL) {
    *value = at_10g;
  } else {
    return false;
  }
  return true;
}

u16 cs4227_port_reg(struct dovra_hw* hw, u16 reg) {
  return static_cast<u16>(reg + DOVRA_CS4227_PORT_STRIDE * hw->bus.lan_id);
}

}  // namespace

// ---- Internal link set-up ----

s32 dovra_restart_an_internal_phy_dovraef(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u32 value = 0;
  s32 status = sb_read(hw, DOVRA_KRM_LINK_CTRL_1, &value);
  if (status != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: Auto-negotiation did not complete\n");
    return status;
  }
  status = sb_write(hw, DOVRA_KRM_LINK_CTRL_1, value | DOVRA_KRM_LINK_CTRL_1_RESTART);
  if (hw->mac.type == dovra_mac_DovraF) {
    status = sb_read(hw, DOVRA_KRM_PMD_FLX_MASK_ST20, &value);
    if (status != DOVRA_SUCCESS) {
      NAL_DEBUGOUT("%s: Auto-negotiation did not complete\n");
      return status;
    }
    status = sb_write(hw, DOVRA_KRM_PMD_FLX_MASK_ST20, value | DOVRA_KRM_PMD_FLX_RESTART);
  }
  return status;
}

s32 dovra_setup_kr_speeds_DovraEf(struct dovra_hw* hw, u32 speed) {
  NAL_DEBUGFUNC();
  u32 value = 0;
  s32 status = sb_read(hw, DOVRA_KRM_LINK_CTRL_1, &value);
  if (status != DOVRA_SUCCESS) return status;
  value &= ~(DOVRA_KRM_LINK_CTRL_1_AN_CAP_KR | DOVRA_KRM_LINK_CTRL_1_AN_CAP_KX);
  value |= DOVRA_KRM_LINK_CTRL_1_AN_EN;
  if (speed & DOVRA_LINK_SPEED_10GB_FULL) value |= DOVRA_KRM_LINK_CTRL_1_AN_CAP_KR;
  if (speed & DOVRA_LINK_SPEED_1GB_FULL) value |= DOVRA_KRM_LINK_CTRL_1_AN_CAP_KX;
  // The statuses of the two writes are the restart's to report.
  (void)sb_write(hw, DOVRA_KRM_LINK_CTRL_1, value);
  if (hw->mac.type == dovra_mac_DovraF) {
    status = sb_read(hw, DOVRA_KRM_PMD_FLX_MASK_ST20, &value);
    if (status != DOVRA_SUCCESS) return status;
    value &= ~DOVRA_KRM_PMD_FLX_MODE_MASK;
    value |= flx_mode(DOVRA_KRM_PMD_FLX_MODE_KR_AN);
    (void)sb_write(hw, DOVRA_KRM_PMD_FLX_MASK_ST20, value);
  }
  return dovra_restart_an_internal_phy_dovraef(hw);
}

s32 dovra_setup_backplane_kr_DovraEf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  // A 2.5 Gb/s KR link is set up by the firmware, not here.
  if (hw->phy.autoneg_advertised & DOVRA_LINK_SPEED_2_5GB_FULL) return DOVRA_SUCCESS;
  if (dovra_check_reset_blocked(hw)) return DOVRA_SUCCESS;
  return dovra_setup_kr_speeds_DovraEf(hw, hw->phy.autoneg_advertised);
}

s32 dovra_setup_backplane_kx4_DovraEf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u32 value = 0;
  const s32 status =
      dovra_read_quell_sb_reg(hw, DOVRA_KX4_LINK_CNTL_1, DOVRA_SB_TARGET_KX4, &value);
  if (status != DOVRA_SUCCESS) return status;
  const u32 advertised = hw->phy.autoneg_advertised;
  if ((advertised & DOVRA_LINK_SPEED_2_5GB_FULL) &&
      !(advertised & (DOVRA_LINK_SPEED_10GB_FULL | DOVRA_LINK_SPEED_1GB_FULL))) {
    value &= ~DOVRA_KX4_AN_EN;
    value |= DOVRA_KX4_FORCE_2_5G | DOVRA_KX4_SPEED_MASK;
  } else {
    value &= ~(DOVRA_KX4_FORCE_2_5G | DOVRA_KX4_AN_CAP_10G | DOVRA_KX4_AN_CAP_1G);
    value |= DOVRA_KX4_AN_EN;
    if (advertised & DOVRA_LINK_SPEED_10GB_FULL) value |= DOVRA_KX4_AN_CAP_10G;
    if (advertised & DOVRA_LINK_SPEED_1GB_FULL) value |= DOVRA_KX4_AN_CAP_1G;
    value |= DOVRA_KX4_RESTART;
  }
  return dovra_write_quell_sb_reg(hw, DOVRA_KX4_LINK_CNTL_1, DOVRA_SB_TARGET_KX4, value);
}

s32 dovra_setup_internal_ixfi_DovraEf(struct dovra_hw* hw, u32* speed) {
  NAL_DEBUGFUNC();
  if (hw->mac.type != dovra_mac_DovraE) return DOVRA_ERR_LINK_SETUP;
  u32 value = 0;
  s32 status = sb_read(hw, DOVRA_KRM_LINK_CTRL_1, &value);
  if (status != DOVRA_SUCCESS) return status;
  u32 forced = 0;
  if (!by_speed(*speed, DOVRA_KRM_LINK_CTRL_1_SPEED_1G, DOVRA_KRM_LINK_CTRL_1_SPEED_10G, &forced))
    return DOVRA_ERR_LINK_SETUP;
  value &= ~(DOVRA_KRM_LINK_CTRL_1_AN_EN | DOVRA_KRM_LINK_CTRL_1_SPEED_MASK);
  status = sb_write(hw, DOVRA_KRM_LINK_CTRL_1, value | forced);
  if (status != DOVRA_SUCCESS) return status;
  status = dovra_tune_ixfi_DovraE(hw);
  if (status != DOVRA_SUCCESS) return status;
  return dovra_restart_an_internal_phy_dovraef(hw);
}

s32 dovra_tune_ixfi_DovraE(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  constexpr u32 kTxffeBits = 0x00018040;  // bits 16, 15 and 6
  s32 status = sb_update(hw, DOVRA_KRM_RX_TRN_LINKUP_CTRL, 0, 0x10);
  if (status != DOVRA_SUCCESS) return status;
  status = sb_update(hw, DOVRA_KRM_DSP_TXFFE_STATE_4, kTxffeBits, 0);
  if (status != DOVRA_SUCCESS) return status;
  status = sb_update(hw, DOVRA_KRM_DSP_TXFFE_STATE_5, kTxffeBits, 0);
  if (status != DOVRA_SUCCESS) return status;
  return sb_update(hw, DOVRA_KRM_TX_COEFF_CTRL_1, 0, 0x8000000E);
}

s32 dovra_setup_sgmii_link_dovraf(struct dovra_hw* hw, u32 speed, bool autoneg_wait) {
  NAL_DEBUGFUNC();
  s32 status = sb_update(hw, DOVRA_KRM_LINK_CTRL_1,
                         DOVRA_KRM_LINK_CTRL_1_AN_EN | DOVRA_KRM_LINK_CTRL_1_SPEED_MASK,
                         DOVRA_KRM_LINK_CTRL_1_SGMII_MASK | DOVRA_KRM_LINK_CTRL_1_SPEED_1G);
  if (status != DOVRA_SUCCESS) return status;
  status = sb_update(hw, DOVRA_KRM_SGMII_CTRL, 0, DOVRA_KRM_SGMII_CTRL_BITS);
  if (status != DOVRA_SUCCESS) return status;
  status = sb_update(hw, DOVRA_KRM_PMD_FLX_MASK_ST20, DOVRA_KRM_PMD_FLX_MODE_MASK,
                     flx_mode(DOVRA_KRM_PMD_FLX_MODE_SGMII));
  if (status != DOVRA_SUCCESS) return status;
  status = dovra_restart_an_internal_phy_dovraef(hw);
  if (status != DOVRA_SUCCESS) return status;
  return dovra_setup_phy_link_speed(hw, speed, autoneg_wait);
}

s32 dovra_setup_sgmii_fw_link_dovraf(struct dovra_hw* hw, u32 speed, bool autoneg_wait) {
  NAL_DEBUGFUNC();
  u32 link_ctrl = 0;
  s32 status = sb_read(hw, DOVRA_KRM_LINK_CTRL_1, &link_ctrl);
  if (status != DOVRA_SUCCESS) return status;
  link_ctrl &= ~(DOVRA_KRM_LINK_CTRL_1_AN_EN | DOVRA_KRM_LINK_CTRL_1_SPEED_MASK);
  link_ctrl |= DOVRA_KRM_LINK_CTRL_1_SGMII_MASK;
  status = sb_write(hw, DOVRA_KRM_LINK_CTRL_1, link_ctrl);
  if (status != DOVRA_SUCCESS) return status;
  status = sb_update(hw, DOVRA_KRM_SGMII_CTRL, DOVRA_KRM_SGMII_CTRL_BITS, 0);
  if (status != DOVRA_SUCCESS) return status;
  status = sb_write(hw, DOVRA_KRM_LINK_CTRL_1, link_ctrl);
  if (status != DOVRA_SUCCESS) return status;
  status = sb_update(hw, DOVRA_KRM_PMD_FLX_MASK_ST20, DOVRA_KRM_PMD_FLX_MODE_MASK,
                     flx_mode(DOVRA_KRM_PMD_FLX_MODE_SGMII_FW));
  if (status != DOVRA_SUCCESS) return status;
  (void)dovra_restart_an_internal_phy_dovraef(hw);
  return dovra_setup_phy_link_speed(hw, speed, autoneg_wait);
}

s32 dovra_setup_sfp_speed_dovraf(struct dovra_hw* hw, u32* speed) {
  NAL_DEBUGFUNC();
  u32 value = 0;
  const s32 status = sb_read(hw, DOVRA_KRM_PMD_FLX_MASK_ST20, &value);
  if (status != DOVRA_SUCCESS) return status;
  u32 mode = 0;
  if (!by_speed(*speed, DOVRA_KRM_PMD_FLX_MODE_SFP_1G, DOVRA_KRM_PMD_FLX_MODE_SFP_10G, &mode))
    return DOVRA_ERR_LINK_SETUP;
  value = (value & ~DOVRA_KRM_PMD_FLX_MODE_MASK) | flx_mode(mode);
  (void)sb_write(hw, DOVRA_KRM_PMD_FLX_MASK_ST20, value);
  return dovra_restart_an_internal_phy_dovraef(hw);
}

s32 dovra_force_internal_link_10g_DovraEf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  s32 status = sb_update(hw, DOVRA_KRM_LINK_CTRL_1,
                         DOVRA_KRM_LINK_CTRL_1_AN_EN | DOVRA_KRM_LINK_CTRL_1_SPEED_MASK,
                         DOVRA_KRM_LINK_CTRL_1_SPEED_10G);
  if (status != DOVRA_SUCCESS) return status;
  status = sb_update(hw, DOVRA_KRM_PORT_CAR_GEN_CTRL, 0, 0x00000A00);
  if (status != DOVRA_SUCCESS) return status;
  status = sb_update(hw, DOVRA_KRM_PMD_DFX_BURNIN, 0, 0x00030000);
  if (status != DOVRA_SUCCESS) return status;
  return sb_update(hw, DOVRA_KRM_RX_TRN_LINKUP_CTRL, 0, 0x4);
}

// ---- CS4227 retimer and port expander ----

s32 dovra_cs4227_read(struct dovra_hw* hw, u16 reg, u16* value) {
  return dovra_read_link_unlocked(hw, hw->link.addr, reg, value);
}

s32 dovra_cs4227_write(struct dovra_hw* hw, u16 reg, u16 value) {
  return dovra_write_link_unlocked(hw, hw->link.addr, reg, value);
}

s32 dovra_read_pe(struct dovra_hw* hw, u8 reg, u8* value) {
  const s32 status = dovra_read_i2c_byte_unlocked(hw, reg, DOVRA_PE, value);
  if (status != DOVRA_SUCCESS)
    NAL_DEBUGOUT("%s: port expander access failed with %d\n\n", status);
  return status;
}

s32 dovra_write_pe(struct dovra_hw* hw, u8 reg, u8 value) {
  const s32 status = dovra_write_i2c_byte_unlocked(hw, reg, DOVRA_PE, value);
  if (status != DOVRA_SUCCESS)
    NAL_DEBUGOUT("%s: port expander access failed with %d\n\n", status);
  return status;
}

s32 dovra_reset_cs4227(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u8 reg = 0;
  // Drive the reset line high before it becomes an output, then pulse it.
  s32 status = dovra_read_pe(hw, DOVRA_PE_OUTPUT, &reg);
  if (status != DOVRA_SUCCESS) return status;
  status = dovra_write_pe(hw, DOVRA_PE_OUTPUT, reg | DOVRA_PE_BIT1);
  if (status != DOVRA_SUCCESS) return status;
  status = dovra_read_pe(hw, DOVRA_PE_CONFIG, &reg);
  if (status != DOVRA_SUCCESS) return status;
  status = dovra_write_pe(hw, DOVRA_PE_CONFIG, reg & ~DOVRA_PE_BIT1);
  if (status != DOVRA_SUCCESS) return status;
  status = dovra_read_pe(hw, DOVRA_PE_OUTPUT, &reg);
  if (status != DOVRA_SUCCESS) return status;
  status = dovra_write_pe(hw, DOVRA_PE_OUTPUT, reg & ~DOVRA_PE_BIT1);
  if (status != DOVRA_SUCCESS) return status;
  NalDelayMicroseconds(DOVRA_CS4227_RESET_HOLD_US);
  status = dovra_read_pe(hw, DOVRA_PE_OUTPUT, &reg);
  if (status != DOVRA_SUCCESS) return status;
  status = dovra_write_pe(hw, DOVRA_PE_OUTPUT, reg | DOVRA_PE_BIT1);
  if (status != DOVRA_SUCCESS) return status;
  NalDelayMilliseconds(DOVRA_CS4227_RESET_DELAY_MS);

  u16 value = 0;
  u32 i = 0;
  for (; i < DOVRA_CS4227_RETRIES; i++) {
    status = dovra_cs4227_read(hw, DOVRA_CS4227_GLOBAL_ID_LSB, &value);
    if (status == DOVRA_SUCCESS && value == 1) break;
    NalDelayMilliseconds(DOVRA_CS4227_CHECK_DELAY_MS);
  }
  if (i == DOVRA_CS4227_RETRIES) {
    NAL_DEBUGOUT("%s: CS4227 reset did not complete.\n");
    return DOVRA_ERR_PHY;
  }
  status = dovra_cs4227_read(hw, DOVRA_CS4227_EFUSE_STATUS, &value);
  if (status != DOVRA_SUCCESS || !(value & 0x1)) {
    NAL_DEBUGOUT("%s: CS4227 EEPROM did not load successfully.\n");
    return DOVRA_ERR_PHY;
  }
  return DOVRA_SUCCESS;
}

void dovra_check_cs4227(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 mask = hw->phy.phy_semaphore_mask;
  s32 status = DOVRA_SUCCESS;
  bool ready = false;
  bool decided = false;
  for (u32 retry = 0; retry < DOVRA_CS4227_RETRIES; retry++) {
    status = hw->mac.ops.acquire_swfw_sync(hw, mask);
    if (status != DOVRA_SUCCESS) {
      NAL_DEBUGOUT("%s: semaphore failed with %d\n", status);
      NalDelayMilliseconds(DOVRA_CS4227_CHECK_DELAY_MS);
      continue;
    }
    u16 marker = 0;
    status = dovra_cs4227_read(hw, DOVRA_CS4227_SCRATCH, &marker);
    if (status == DOVRA_SUCCESS && marker == DOVRA_CS4227_RESET_COMPLETE) {
      ready = true;
      decided = true;
      break;
    }
    if (status != DOVRA_SUCCESS || marker != DOVRA_CS4227_RESET_PENDING) {
      decided = true;  // reset it, still holding the semaphore
      break;
    }
    // The other port is resetting the retimer: wait for it.
    hw->mac.ops.release_swfw_sync(hw, mask);
    NalDelayMilliseconds(DOVRA_CS4227_CHECK_DELAY_MS);
  }
  if (!decided) {
    status = hw->mac.ops.acquire_swfw_sync(hw, mask);
    if (status != DOVRA_SUCCESS) {
      NAL_DEBUGOUT("%s: semaphore failed with %d\n", status);
      return;
    }
  }
  if (!ready) {
    status = dovra_reset_cs4227(hw);
    if (status != DOVRA_SUCCESS) {
      NAL_DEBUGOUT("%s: CS4227 reset failed: %d\n", status);
    } else {
      // Tell the other port a reset was done before letting it in.
      (void)dovra_cs4227_write(hw, DOVRA_CS4227_SCRATCH, DOVRA_CS4227_RESET_PENDING);
      hw->mac.ops.release_swfw_sync(hw, mask);
      NalDelayMilliseconds(10);
      status = hw->mac.ops.acquire_swfw_sync(hw, mask);
      if (status != DOVRA_SUCCESS) {
        NAL_DEBUGOUT("%s: semaphore failed with %d\n", status);
        return;
      }
      (void)dovra_cs4227_write(hw, DOVRA_CS4227_SCRATCH, DOVRA_CS4227_RESET_COMPLETE);
    }
  }
  hw->mac.ops.release_swfw_sync(hw, mask);
  NalDelayMilliseconds(hw->eeprom.semaphore_delay);
}

// ---- SFP boards ----

s32 dovra_setup_sfp_link_DovraE(struct dovra_hw* hw, u32 speed, bool autoneg_wait) {
  NAL_DEBUGFUNC();
  (void)autoneg_wait;
  bool linear = false;
  s32 status = dovra_supported_sfp_modules_DovraEf(hw, &linear);
  if (status == DOVRA_ERR_SFP_NOT_PRESENT) return DOVRA_SUCCESS;
  if (status != DOVRA_SUCCESS) return status;
  const u16 edc = linear ? DOVRA_CS4227_EDC_MODE_CX1 : DOVRA_CS4227_EDC_MODE_SR;
  const u8 addr = hw->link.addr;

  if (!(hw->phy.nw_mng_if_sel & DOVRA_NW_MNG_IF_SEL_INT_PHY_MODE)) {
    // A forced iXFI link: the retimer's host side follows the speed.
    (void)dovra_write_link(hw, addr, cs4227_port_reg(hw, DOVRA_CS4227_LINE_SPARE22_MSB), 0);
    (void)dovra_write_link(hw, addr, cs4227_port_reg(hw, DOVRA_CS4227_LINE_SPARE24_LSB),
                           DOVRA_CS4227_EDC_MODE_SR);
    (void)dovra_write_link(hw, addr, cs4227_port_reg(hw, DOVRA_CS4227_HOST_SPARE22_MSB),
                           (speed & DOVRA_LINK_SPEED_10GB_FULL) ? 0 : DOVRA_CS4227_SPEED_1G);
    (void)dovra_write_link(hw, addr, cs4227_port_reg(hw, DOVRA_CS4227_HOST_SPARE24_LSB), edc);
    return dovra_setup_internal_ixfi_DovraEf(hw, &speed);
  }
  // KR towards the retimer.
  (void)dovra_setup_kr_speeds_DovraEf(hw, speed);
  status = dovra_write_link(hw, addr, cs4227_port_reg(hw, DOVRA_CS4227_LINE_SPARE24_LSB), edc);
  return status;
}

s32 dovra_setup_mac_link_sfp_dovraf(struct dovra_hw* hw, u32 speed, bool autoneg_wait) {
  NAL_DEBUGFUNC();
  (void)autoneg_wait;
  bool linear = false;
  s32 status = dovra_supported_sfp_modules_DovraEf(hw, &linear);
  if (status == DOVRA_ERR_SFP_NOT_PRESENT) return DOVRA_SUCCESS;
  if (status != DOVRA_SUCCESS) return status;

  if (hw->device_id == nalids::dovra::kFSfp) {
    status = sb_update(hw, DOVRA_KRM_PMD_FLX_MASK_ST20, DOVRA_KRM_PMD_FLX_SFP_MASK,
                       linear ? 0 : DOVRA_KRM_PMD_FLX_SFP_NOT_LINEAR);
    if (status != DOVRA_SUCCESS) return status;
    return dovra_setup_sfp_speed_dovraf(hw, &speed);
  }

  // The SFP-behind-PHY board: KR to the PHY, the module kind to its line.
  (void)dovra_setup_kr_speeds_DovraEf(hw, speed);
  if (hw->phy.addr == 0 || hw->phy.addr == 0xFFFF) {
    NAL_DEBUGOUT("%s: Invalid NW_MNG_IF_SEL.MDIO_PHY_ADD value\n");
    return DOVRA_ERR_PHY_ADDR_INVALID;
  }
  u16 numbering = 0;
  status = dovra_read_phy_reg(hw, DOVRA_PHY_LINE_NUMBERING, 0, &numbering);
  if (status != DOVRA_SUCCESS) return status;
  u32 line = hw->bus.lan_id;
  if (numbering == DOVRA_PHY_LINE_NUMBERING_BY_INSTANCE) line += 2u * hw->bus.instance_id;
  const u32 reg = DOVRA_PHY_LINE_MODULE + 0x1000u * line;
  u16 value = 0;
  status = dovra_read_phy_reg(hw, reg, 0, &value);
  if (status != DOVRA_SUCCESS) return status;
  value = static_cast<u16>((value & ~DOVRA_PHY_LINE_MODULE_MASK) | (linear ? 0x5 : 0x9));
  (void)dovra_write_phy_reg(hw, reg, 0, value);
  // The read-back tells whether the PHY is still answering.
  return dovra_read_phy_reg(hw, reg, 0, &value);
}
