// Copper link set-up of the Ambri PHY families: crossover, polarity,
// downshift and master/slave settings per family, the advertisement and
// autonegotiation restart, forced speed and duplex, and the link poll.
#include "ambr_phy.h"

#include "nalos.h"

namespace {

constexpr u32 kAutonegPolls = 45;  // 100 ms apart: 4.5 s
constexpr u32 kAutonegPollDelayMs = 100;
constexpr u32 kSetupLinkPolls = 10;
constexpr u32 kSetupLinkPollDelayUs = 10;
constexpr u32 kForcedLinkPolls = 20;
constexpr u32 kForcedLinkPollDelayUs = 100000;
constexpr u32 kTarnResetSettleMs = 100;
constexpr u32 kLinkStallDelayMs = 200;
constexpr u32 kLinkStallReg = (776 << AMBR_PHY_PAGE_SHIFT) | 16;

// The m88 PHYs whose forced mode needs neither the DSP reset nor the
// closing register fix-ups.
bool M88SkipsDspReset(u32 id) {
  switch (id) {
    case 0x01410DD0:
    case AMBR_PHY_ID_AMBRIPHYE:
    case AMBR_PHY_ID_AMBRIPHYE_MARVELL:
    case 0x01410C90:
    case 0x01410DC0:
    case 0x01410DF0:
    case 0x01410EA0:
    case AMBR_PHY_ID_AMBRIPHYF:
    case AMBR_PHY_ID_AMBRIPHYF_67C9:
      return true;
    default:
      return false;
  }
}

s32 ReadPhy(struct ambr_hw* hw, u32 offset, u16* data) {
  return hw->phy.ops.read_reg(hw, offset, data);
}

s32 WritePhy(struct ambr_hw* hw, u32 offset, u16 data) {
  return hw->phy.ops.write_reg(hw, offset, data);
}

// Reads a PHY register, clears the bits of clear, sets those of set and
// writes the register back; written, when given, receives the value.
s32 ModifyPhy(struct ambr_hw* hw, u32 offset, u16 clear, u16 set, u16* written = nullptr) {
  u16 data = 0;
  const s32 status = ReadPhy(hw, offset, &data);
  if (status != AMBR_SUCCESS) return status;
  data = static_cast<u16>((data & ~clear) | set);
  if (written) *written = data;
  return WritePhy(hw, offset, data);
}

}  // namespace

s32 ambr_phy_setup_autoneg(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  phy->autoneg_advertised &= phy->autoneg_mask;
  const bool gig = (phy->autoneg_mask & AMBR_ADVERTISE_1000_FULL) != 0;
  const bool multigig =
      (phy->autoneg_mask & AMBR_ADVERTISE_2500_FULL) && phy->type == ambr_phy_AmbriPhyF;

  u16 adv = 0;
  u16 gig_ctrl = 0;
  u16 mg_ctrl = 0;
  s32 status = ReadPhy(hw, AMBR_PHY_AUTONEG_ADV, &adv);
  if (status != AMBR_SUCCESS) return status;
  if (gig) {
    status = ReadPhy(hw, AMBR_PHY_1000T_CTRL, &gig_ctrl);
    if (status != AMBR_SUCCESS) return status;
  }
  if (multigig) {
    status = ReadPhy(hw, AMBR_PHY_MULTIGIG_CTRL, &mg_ctrl);
    if (status != AMBR_SUCCESS) return status;
  }

  adv &=
      ~(AMBR_NWAY_AR_100TX_FD | AMBR_NWAY_AR_100TX_HD | AMBR_NWAY_AR_10T_FD | AMBR_NWAY_AR_10T_HD);
  gig_ctrl &= ~(AMBR_CR_1000T_HD_CAPS | AMBR_CR_1000T_FD_CAPS);
  NAL_DEBUGOUT("%s: autoneg_advertised %x\n", phy->autoneg_advertised);

  const u16 advertised = phy->autoneg_advertised;
  if (advertised & AMBR_ADVERTISE_10_HALF) {
    NAL_DEBUGOUT("%s: Advertise 10mb Half duplex\n");
    adv |= AMBR_NWAY_AR_10T_HD;
  }
  if (advertised & AMBR_ADVERTISE_10_FULL) {
    NAL_DEBUGOUT("%s: Advertise 10mb Full duplex\n");
    adv |= AMBR_NWAY_AR_10T_FD;
  }
  if (advertised & AMBR_ADVERTISE_100_HALF) {
    NAL_DEBUGOUT("%s: Advertise 100mb Half duplex\n");
    adv |= AMBR_NWAY_AR_100TX_HD;
  }
  if (advertised & AMBR_ADVERTISE_100_FULL) {
    NAL_DEBUGOUT("%s: Advertise 100mb Full duplex\n");
    adv |= AMBR_NWAY_AR_100TX_FD;
  }
  if (advertised & AMBR_ADVERTISE_1000_HALF)
    NAL_DEBUGOUT("%s: Advertise 1000mb Half duplex request denied!\n");
  if (advertised & AMBR_ADVERTISE_1000_FULL) {
    NAL_DEBUGOUT("%s: Advertise 1000mb Full duplex\n");
    gig_ctrl |= AMBR_CR_1000T_FD_CAPS;
  }
  if (advertised & AMBR_ADVERTISE_2500_HALF)
    NAL_DEBUGOUT("%s: Advertise 2500mb Half duplex request denied!\n");
  if (advertised & AMBR_ADVERTISE_2500_FULL) {
    NAL_DEBUGOUT("%s: Advertise 2500mb Full duplex\n");
    mg_ctrl |= AMBR_MULTIGIG_ADVERTISE_2500;
  } else {
    mg_ctrl &= ~AMBR_MULTIGIG_ADVERTISE_2500;
  }

  switch (hw->fc.current_mode) {
    case ambr_fc_none:
      adv &= ~(AMBR_NWAY_AR_ASM_DIR | AMBR_NWAY_AR_PAUSE);
      break;
    case ambr_fc_rx_pause:
    case ambr_fc_full:
      adv |= AMBR_NWAY_AR_ASM_DIR | AMBR_NWAY_AR_PAUSE;
      break;
    case ambr_fc_tx_pause:
      adv |= AMBR_NWAY_AR_ASM_DIR;
      adv &= ~AMBR_NWAY_AR_PAUSE;
      break;
    default:
      NAL_DEBUGOUT("%s: Flow control param set incorrectly\n");
      return AMBR_ERR_CONFIG;
  }

  status = WritePhy(hw, AMBR_PHY_AUTONEG_ADV, adv);
  if (status != AMBR_SUCCESS) return status;
  NAL_DEBUGOUT("%s: Auto-Neg Advertising %x\n", adv);
  if (gig) status = WritePhy(hw, AMBR_PHY_1000T_CTRL, gig_ctrl);
  if (status != AMBR_SUCCESS) return status;
  if (multigig) status = WritePhy(hw, AMBR_PHY_MULTIGIG_CTRL, mg_ctrl);
  return status;
}

s32 ambr_copper_link_autoneg(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  phy->autoneg_advertised &= phy->autoneg_mask;
  if (phy->autoneg_advertised == 0) phy->autoneg_advertised = phy->autoneg_mask;

  NAL_DEBUGOUT("%s: Reconfiguring auto-neg advertisement params\n");
  s32 status = ambr_phy_setup_autoneg(hw);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: Error Setting up Auto-Negotiation\n");
    return status;
  }
  NAL_DEBUGOUT("%s: Restarting Auto-Neg\n");
  u16 phy_ctrl = 0;
  status = ReadPhy(hw, AMBR_PHY_CONTROL, &phy_ctrl);
  if (status != AMBR_SUCCESS) return status;
  phy_ctrl |= AMBR_MII_CR_AUTO_NEG_EN | AMBR_MII_CR_RESTART_AUTO_NEG;
  status = WritePhy(hw, AMBR_PHY_CONTROL, phy_ctrl);
  if (status != AMBR_SUCCESS) return status;

  if (phy->autoneg_wait_to_complete) {
    status = ambr_wait_autoneg(hw);
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: Error while waiting for autoneg to complete\n");
      return status;
    }
  }
  hw->mac.get_link_status = true;
  return AMBR_SUCCESS;
}

s32 ambr_wait_autoneg(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (!hw->phy.ops.read_reg) return AMBR_SUCCESS;
  s32 status = AMBR_SUCCESS;
  for (u32 i = 0; i < kAutonegPolls; i++) {
    u16 phy_status = 0;
    status = ReadPhy(hw, AMBR_PHY_STATUS, &phy_status);
    if (status != AMBR_SUCCESS) break;
    status = ReadPhy(hw, AMBR_PHY_STATUS, &phy_status);
    if (status != AMBR_SUCCESS) break;
    if (phy_status & AMBR_MII_SR_AUTONEG_COMPLETE) break;
    NalDelayMilliseconds(kAutonegPollDelayMs);
  }
  // Autonegotiation still running after the wait is not an error: the
  // next link check sees the result.
  return status;
}

s32 ambr_setup_copper_link_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  s32 status;
  if (hw->mac.autoneg) {
    status = ambr_copper_link_autoneg(hw);
    if (status != AMBR_SUCCESS) return status;
  } else {
    NAL_DEBUGOUT("%s: Forcing Speed and Duplex\n");
    status = hw->phy.ops.force_speed_duplex ? hw->phy.ops.force_speed_duplex(hw) : AMBR_SUCCESS;
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: Error Forcing Speed and Duplex\n");
      return status;
    }
  }
  bool link = false;
  status = ambr_phy_has_link_generic(hw, kSetupLinkPolls, kSetupLinkPollDelayUs, &link);
  if (status != AMBR_SUCCESS) return status;
  if (!link) {
    NAL_DEBUGOUT("%s: Unable to establish link!!!\n");
    return AMBR_SUCCESS;
  }
  NAL_DEBUGOUT("%s: Valid link established!!!\n");
  if (hw->mac.ops.config_collision_dist) hw->mac.ops.config_collision_dist(hw);
  return ambr_config_fc_after_link_up_generic(hw);
}

s32 ambr_set_master_slave_mode(struct ambr_hw* hw) {
  u16 gig_ctrl = 0;
  s32 status = ReadPhy(hw, AMBR_PHY_1000T_CTRL, &gig_ctrl);
  if (status != AMBR_SUCCESS) return status;
  if (gig_ctrl & AMBR_CR_1000T_MS_ENABLE)
    hw->phy.saved_ms_type =
        (gig_ctrl & AMBR_CR_1000T_MS_VALUE) ? ambr_ms_force_master : ambr_ms_force_slave;
  else
    hw->phy.saved_ms_type = ambr_ms_auto;

  switch (hw->phy.ms_type) {
    case ambr_ms_force_master:
      gig_ctrl |= AMBR_CR_1000T_MS_ENABLE | AMBR_CR_1000T_MS_VALUE;
      break;
    case ambr_ms_force_slave:
      gig_ctrl |= AMBR_CR_1000T_MS_ENABLE;
      gig_ctrl &= ~AMBR_CR_1000T_MS_VALUE;
      break;
    case ambr_ms_auto:
      gig_ctrl &= ~AMBR_CR_1000T_MS_ENABLE;
      break;
    default:
      break;
  }
  return WritePhy(hw, AMBR_PHY_1000T_CTRL, gig_ctrl);
}

s32 ambr_copper_link_setup_tarn(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  if (phy->reset_disable) return AMBR_SUCCESS;

  s32 status = phy->ops.reset ? phy->ops.reset(hw) : AMBR_SUCCESS;
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: Error resetting the PHY.\n");
    return status;
  }
  NalDelayMilliseconds(kTarnResetSettleMs);

  if (phy->type == ambr_phy_tarn && phy->ops.set_d3_lplu_state) {
    status = phy->ops.set_d3_lplu_state(hw, false);
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: Error Disabling LPLU D3\n");
      return status;
    }
  }
  if (phy->ops.set_d0_lplu_state) {
    status = phy->ops.set_d0_lplu_state(hw, false);
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: Error Disabling LPLU D0\n");
      return status;
    }
  }

  u16 data = 0;
  status = ReadPhy(hw, AMBR_TARN_PORT_CTRL, &data);
  if (status != AMBR_SUCCESS) return status;
  data &= ~AMBR_TARN_PSCR_AUTO_MDIX;
  switch (phy->mdix) {
    case 1:
      data &= ~AMBR_TARN_PSCR_FORCE_MDI_MDIX;
      break;
    case 2:
      data |= AMBR_TARN_PSCR_FORCE_MDI_MDIX;
      break;
    default:
      data |= AMBR_TARN_PSCR_AUTO_MDIX;
      break;
  }
  status = WritePhy(hw, AMBR_TARN_PORT_CTRL, data);
  if (status != AMBR_SUCCESS) return status;

  if (!hw->mac.autoneg) return AMBR_SUCCESS;
  if (phy->autoneg_advertised == AMBR_ADVERTISE_1000_FULL) {
    // 1000 full only: no smart speed, and the 1000BASE-T master/slave
    // setting is left to autonegotiation.
    status = ModifyPhy(hw, AMBR_TARN_PORT_CONFIG, AMBR_TARN_SMART_SPEED, 0);
    if (status != AMBR_SUCCESS) return status;
    status = ModifyPhy(hw, AMBR_PHY_1000T_CTRL, AMBR_CR_1000T_MS_ENABLE, 0);
    if (status != AMBR_SUCCESS) return status;
  }
  return ambr_set_master_slave_mode(hw);
}

namespace {

s32 Commit(struct ambr_hw* hw) {
  return hw->phy.ops.commit ? hw->phy.ops.commit(hw) : AMBR_SUCCESS;
}

// The crossover field of the m88 specific control register.
u16 M88CrossoverBits(u8 mdix, bool alternative_is_auto) {
  switch (mdix) {
    case 1:
      return 0;
    case 2:
      return 0x0020;
    case 3:
      return alternative_is_auto ? 0x0060 : 0x0040;
    default:
      return 0x0060;
  }
}

// The m88 specific control register as read, with its crossover and
// polarity fields set from the PHY's settings.
s32 ReadM88Control(struct ambr_hw* hw, bool alternative_is_auto, u16* data) {
  const s32 status = ReadPhy(hw, AMBR_M88_PHY_SPEC_CTRL, data);
  if (status != AMBR_SUCCESS) return status;
  *data &= ~(AMBR_M88_PSCR_MDIX_MASK | AMBR_M88_PSCR_POLARITY_REVERSAL);
  *data |= M88CrossoverBits(hw->phy.mdix, alternative_is_auto);
  if (hw->phy.disable_polarity_correction) *data |= AMBR_M88_PSCR_POLARITY_REVERSAL;
  return AMBR_SUCCESS;
}

// Commits the PHY's pending changes; a failure is reported under name.
s32 CommitChanges(struct ambr_hw* hw, const char* name) {
  const s32 status = Commit(hw);
  if (status != AMBR_SUCCESS)
    NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: Error committing the PHY changes\n", name);
  return status;
}

// Writes the m88 specific control register and commits it.
s32 WriteM88ControlAndCommit(struct ambr_hw* hw, u16 data, const char* name) {
  const s32 status = WritePhy(hw, AMBR_M88_PHY_SPEC_CTRL, data);
  return status != AMBR_SUCCESS ? status : CommitChanges(hw, name);
}

}  // namespace

s32 ambr_copper_link_setup_m88(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  if (phy->reset_disable) return AMBR_SUCCESS;

  u16 data = 0;
  s32 status = ReadM88Control(hw, false, &data);
  if (status != AMBR_SUCCESS) return status;
  if (phy->type != ambr_phy_wex) data |= 0x0800;

  if (phy->type == ambr_phy_wex) {
    if (phy->id == AMBR_PHY_ID_WEX_R2) {
      data &= ~0x0800;
      status = WriteM88ControlAndCommit(hw, data, __func__);
      if (status != AMBR_SUCCESS) return status;
    }
    data |= 0x0800;
  }
  status = WritePhy(hw, AMBR_M88_PHY_SPEC_CTRL, data);
  if (status != AMBR_SUCCESS) return status;

  if (phy->type == ambr_phy_m88 && phy->revision < 4 && phy->id != AMBR_PHY_ID_WEX_R2) {
    const bool rev2 = phy->revision == 2 && phy->id == 0x01410CC0;
    status = ModifyPhy(hw, AMBR_M88_EXT_PHY_SPEC_CTRL, rev2 ? 0x0E00 : 0x0F00,
                       0x0070 | (rev2 ? 0x0800 : 0x0100));
    if (status != AMBR_SUCCESS) return status;
  }
  if (phy->type == ambr_phy_wex && phy->id == AMBR_PHY_ID_WEX_R2) {
    status = WritePhy(hw, AMBR_M88_PHY_PAGE_ADDR, 0x0003);
    if (status != AMBR_SUCCESS) return status;
    status = WritePhy(hw, AMBR_M88_PHY_PAGE_DATA, 0x0000);
    if (status != AMBR_SUCCESS) return status;
  }
  status = CommitChanges(hw, __func__);
  if (status != AMBR_SUCCESS) return status;
  if (phy->type == ambr_phy_AmbriPhyB) {
    status = ModifyPhy(hw, AMBR_M88_EXT_PHY_SPEC_CTRL, 0x001C, 0x0020);
    if (status != AMBR_SUCCESS) return status;
  }
  return AMBR_SUCCESS;
}

s32 ambr_copper_link_setup_m88_gen2(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  if (phy->reset_disable) return AMBR_SUCCESS;

  u16 data = 0;
  s32 status = ReadM88Control(hw, phy->id == 0x01410C90, &data);
  if (status != AMBR_SUCCESS) return status;

  if (phy->id == 0x01410EA0) {
    data &= ~0x0800;
    status = WriteM88ControlAndCommit(hw, data, __func__);
    if (status != AMBR_SUCCESS) return status;
  }
  data &= ~0x7000;
  data |= 0x5000 | 0x0800;
  status = WriteM88ControlAndCommit(hw, data, __func__);
  if (status != AMBR_SUCCESS) return status;
  return ambr_set_master_slave_mode(hw);
}

s32 ambr_copper_link_setup_AmbriPhyA(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  if (phy->reset_disable) return AMBR_SUCCESS;

  s32 status;
  if (phy->type == ambr_phy_AmbriPhyH) {
    status = phy->ops.reset ? phy->ops.reset(hw) : AMBR_SUCCESS;
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: Error resetting the PHY.\n");
      return status;
    }
  }
  const bool wide = phy->type != ambr_phy_AmbriPhyC && phy->type != ambr_phy_AmbriPhyG;
  status = ModifyPhy(hw, AMBR_AMBRIPHYA_CFG, 0, 0x0C00 | (wide ? 0x8000 : 0));
  if (status != AMBR_SUCCESS) return status;

  u16 crossover;
  switch (phy->mdix) {
    case 1:
      crossover = 0;
      break;
    case 2:
      crossover = 0x0200;
      break;
    default:
      crossover = 0x0400;
      break;
  }
  status = ModifyPhy(hw, AMBR_AMBRIPHYA_CTRL_2, 0x0600, crossover);
  if (status != AMBR_SUCCESS) return status;
  return ambr_set_master_slave_mode(hw);
}

void ambr_phy_force_speed_duplex_setup(struct ambr_hw* hw, u16* phy_ctrl) {
  NAL_DEBUGFUNC();
  hw->fc.current_mode = ambr_fc_none;
  u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  ctrl |= 0x1800;  // force speed and duplex
  ctrl &= ~(0x0300u | 0x0020u);
  *phy_ctrl &= ~AMBR_MII_CR_AUTO_NEG_EN;

  const u8 forced = hw->mac.forced_speed_duplex;
  if (forced & (AMBR_FORCED_10_HALF | AMBR_FORCED_100_HALF)) {
    ctrl &= ~AMBR_CTRL_FD;
    *phy_ctrl &= ~AMBR_MII_CR_FULL_DUPLEX;
    NAL_DEBUGOUT("%s: Half Duplex\n");
  } else {
    ctrl |= AMBR_CTRL_FD;
    *phy_ctrl |= AMBR_MII_CR_FULL_DUPLEX;
    NAL_DEBUGOUT("%s: Full Duplex\n");
  }
  if (forced & (AMBR_FORCED_100_HALF | AMBR_FORCED_100_FULL)) {
    ctrl |= 0x0100;
    *phy_ctrl |= AMBR_MII_CR_SPEED_100;
    *phy_ctrl &= ~AMBR_MII_CR_SPEED_1000;
    NAL_DEBUGOUT("%s: Forcing 100mb\n");
  } else {
    ctrl &= ~0x0300u;
    *phy_ctrl &= ~(AMBR_MII_CR_SPEED_100 | AMBR_MII_CR_SPEED_1000);
    NAL_DEBUGOUT("%s: Forcing 10mb\n");
  }
  if (hw->mac.ops.config_collision_dist) hw->mac.ops.config_collision_dist(hw);
  ambr_write_reg(hw, AMBR_CTRL, ctrl);
}

namespace {

// Control register read, the forced set-up of both sides, control written.
s32 ForceControl(struct ambr_hw* hw) {
  u16 phy_ctrl = 0;
  s32 status = ReadPhy(hw, AMBR_PHY_CONTROL, &phy_ctrl);
  if (status != AMBR_SUCCESS) return status;
  ambr_phy_force_speed_duplex_setup(hw, &phy_ctrl);
  return WritePhy(hw, AMBR_PHY_CONTROL, phy_ctrl);
}

s32 PollForcedLink(struct ambr_hw* hw, bool* link) {
  return ambr_phy_has_link_generic(hw, kForcedLinkPolls, kForcedLinkPollDelayUs, link);
}

// The wait of the tarn, orla and AmbriPhyA families after forcing: a poll,
// a message when the link is late, and a second poll whose status counts.
s32 WaitForcedLink(struct ambr_hw* hw, const char* name, const char* family) {
  if (!hw->phy.autoneg_wait_to_complete) return AMBR_SUCCESS;
  NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: Waiting for forced speed/duplex link on %s\n", name,
                family);
  bool link = false;
  s32 status = PollForcedLink(hw, &link);
  if (status != AMBR_SUCCESS) return status;
  if (!link) NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: Link taking longer than expected.\n", name);
  return PollForcedLink(hw, &link);
}

}  // namespace

s32 ambr_phy_force_speed_duplex_tarn(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  s32 status = ForceControl(hw);
  if (status != AMBR_SUCCESS) return status;
  u16 data = 0;
  status = ModifyPhy(hw, AMBR_TARN_PORT_CTRL,
                     AMBR_TARN_PSCR_AUTO_MDIX | AMBR_TARN_PSCR_FORCE_MDI_MDIX, 0, &data);
  if (status != AMBR_SUCCESS) return status;
  NAL_DEBUGOUT("%s: TARN PSCR: %X\n", data);
  NalDelayMicroseconds(1);
  return WaitForcedLink(hw, __func__, "TARN phy.");
}

s32 ambr_phy_force_speed_duplex_orla(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  s32 status = ForceControl(hw);
  if (status != AMBR_SUCCESS) return status;
  u16 data = 0;
  status = ModifyPhy(hw, AMBR_ORLA_MDIX_CTRL, 0x0080 | 0x0040, 0, &data);
  if (status != AMBR_SUCCESS) return status;
  NAL_DEBUGOUT("%s: ORLA PMC: %X\n", data);
  NalDelayMicroseconds(1);
  return WaitForcedLink(hw, __func__, "ORLA phy.");
}

s32 ambr_phy_force_speed_duplex_AmbriPhyA(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const s32 status = ForceControl(hw);
  if (status != AMBR_SUCCESS) return status;
  NalDelayMicroseconds(1);
  return WaitForcedLink(hw, __func__, "AmbriPhyA phy");
}

s32 ambr_phy_force_speed_duplex_m88(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  u16 data = 0;
  s32 status;
  if (phy->type != ambr_phy_AmbriPhyE) {
    status = ModifyPhy(hw, AMBR_M88_PHY_SPEC_CTRL, AMBR_M88_PSCR_MDIX_MASK, 0, &data);
    if (status != AMBR_SUCCESS) return status;
    NAL_DEBUGOUT("%s: M88 PSCR: %X\n", data);
  }
  status = ForceControl(hw);
  if (status != AMBR_SUCCESS) return status;
  status = Commit(hw);
  if (status != AMBR_SUCCESS) return status;

  const bool fix_ups = phy->type == ambr_phy_m88 && !M88SkipsDspReset(phy->id);
  if (phy->autoneg_wait_to_complete) {
    NAL_DEBUGOUT("%s: Waiting for forced speed/duplex link on M88 phy.\n");
    bool link = false;
    status = PollForcedLink(hw, &link);
    if (status != AMBR_SUCCESS) return status;
    if (!link) {
      if (fix_ups) {
        // A forced link that does not come up: reset the DSP and wait again.
        status = WritePhy(hw, AMBR_M88_PHY_PAGE_ADDR, 0x001D);
        if (status != AMBR_SUCCESS) return status;
        status = ambr_phy_reset_dsp_generic(hw);
        if (status != AMBR_SUCCESS) return status;
      } else {
        NAL_DEBUGOUT("%s: Link taking longer than expected.\n");
      }
    }
    status = PollForcedLink(hw, &link);
    if (status != AMBR_SUCCESS) return status;
  }
  if (!fix_ups) return AMBR_SUCCESS;
  status = ModifyPhy(hw, AMBR_M88_EXT_PHY_SPEC_CTRL, 0, 0x0070);
  if (status != AMBR_SUCCESS) return status;
  return ModifyPhy(hw, AMBR_M88_PHY_SPEC_CTRL, 0, 0x0800);
}

s32 ambr_link_stall_workaround_dn(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.type != ambr_phy_AmbriPhyB) return AMBR_SUCCESS;

  u16 data = 0;
  (void)ReadPhy(hw, AMBR_PHY_CONTROL, &data);  // a failed read counts as 0
  if (data & AMBR_MII_CR_LOOPBACK) return AMBR_SUCCESS;

  s32 status = ReadPhy(hw, AMBR_M88_PHY_SPEC_STATUS, &data);
  if (status != AMBR_SUCCESS) return status;
  if ((data & 0xCC00) != 0x8C00) return AMBR_SUCCESS;  // only with link at 1000 Mb/s

  NalDelayMilliseconds(kLinkStallDelayMs);
  status = WritePhy(hw, kLinkStallReg, 0x0404);
  if (status != AMBR_SUCCESS) return status;
  return WritePhy(hw, kLinkStallReg, 0x0400);
}
