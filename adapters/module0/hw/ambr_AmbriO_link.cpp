// Link of AmbriO to AmbriX: set-up and the link check with their link-up
// and link-down workarounds, speed and duplex with the AmbriO lock-loss
// workaround, K1 of the MAC-to-PHY interconnect, EEE from the partner's
// abilities, and the latency tolerance and buffer-flush reports (LTR, OBFF)
// to the platform.
#include "ambr_AmbriO.h"
#include "nalos.h"

namespace {

constexpr u32 kK1SettleUs = 20;
constexpr u32 kK1SpeedSettleUs = 10;
constexpr u32 kLockLossResets = 10;
constexpr u32 kLockLossResetDelayMs = 5;
constexpr u32 kTipgMask = 0x3FF;
constexpr u32 kBeaconMask = 0x7;
constexpr u16 kPllGateMask = 0x07FF;
constexpr u16 kTxPtrGapMask = 0x0FFC;
constexpr u16 kTxPtrGapMinimum = 0x18 << 2;
constexpr u16 kTxPtrGapOtherSpeeds = 0xC023;
constexpr u16 kPreamblesRemovedMask = 0x7000;
constexpr u16 kPreamblesRemovedHalf = 0x1000;
constexpr u16 kInbandTimeoutMask = 0x3F00;
constexpr u16 kLinkStallFixUp = 0x0100;
constexpr u16 kLinkStallFixDown = 0x4100;
constexpr u16 kOrlaMdiX = 0x0040;
constexpr u16 kOrlaAutoCrossover = 0x0080;
constexpr u16 kPartner100Full = 0x0100;
constexpr u32 kLtrRequest = 0x40000000;
constexpr u32 kLtrSnoopRequirement = 0x00008000;
constexpr u32 kLtrNoSnoopRequirement = 0x80000000;
constexpr u32 kLtrValueMask = 0x3FF;
constexpr u32 kLtrScaleShift = 10;
constexpr u32 kLtrMaxScale = 5;
constexpr u32 kObffEnable = 0x00001001;  // enable, interrupts kept unmasked
constexpr u32 kObffThresholdMask = 0x1F;
constexpr u32 kObffTimerMax = 0xFFFF;

s32 ReadTresk(struct ambr_hw* hw, u32 reg, u16* value) {
  return ambr_read_tresk_reg_locked(hw, reg, value);
}
s32 WriteTresk(struct ambr_hw* hw, u32 reg, u16 value) {
  return ambr_write_tresk_reg_locked(hw, reg, value);
}

bool IsAmbriT_ABCD(const struct ambr_hw* hw) {
  return hw->device_id == AMBR_DEV_ID_AMBRIT_A || hw->device_id == AMBR_DEV_ID_AMBRIT_B ||
         hw->device_id == AMBR_DEV_ID_AMBRIT_C || hw->device_id == AMBR_DEV_ID_AMBRIT_D;
}

// A read-modify-write of a PHY register with the lock held.
s32 UpdateLocked(struct ambr_hw* hw, u32 reg, u16 clear, u16 set) {
  u16 value = 0;
  s32 status = hw->phy.ops.read_reg_locked(hw, reg, &value);
  if (status != AMBR_SUCCESS) return status;
  return hw->phy.ops.write_reg_locked(hw, reg, static_cast<u16>((value & ~clear) | set));
}

// The link-up tuning of AmbriS and later by speed and duplex: the transmit
// inter-packet gap, the PHY's receive configuration, the PLL clock gate and
// the transmit pointer gap.
s32 TuneLinkUp(struct ambr_hw* hw) {
  const u32 type = hw->mac.type;
  u16 speed = 0, duplex = 0;
  s32 status = ambr_get_speed_and_duplex_copper_generic(hw, &speed, &duplex);
  if (status != AMBR_SUCCESS) return status;
  u32 tipg = ambr_read_reg(hw, AMBR_TIPG) & ~kTipgMask;
  u16 emi = 1;
  if (speed == AMBR_SPEED_10 && duplex == AMBR_HALF_DUPLEX) {
    tipg |= 0xFF;
    emi = 0;
  } else if (type >= ambr_AmbriU && duplex == AMBR_FULL_DUPLEX && speed != AMBR_SPEED_1000) {
    tipg |= 0x0C;
  } else {
    tipg |= 0x08;
  }
  ambr_write_reg(hw, AMBR_TIPG, tipg);

  status = hw->phy.ops.acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  const s32 emi_status = ambr_write_emi_reg_locked(
      hw, type == ambr_AmbriS ? AMBR_EMI_RX_CONFIG_AMBRIS : AMBR_EMI_RX_CONFIG, emi);
  if (type >= ambr_AmbriT) {
    const u16 gate = speed == AMBR_SPEED_1000 ? 250 : 1000;
    UpdateLocked(hw, AMBR_PLL_CLOCK_GATE, kPllGateMask, gate);
    if (speed == AMBR_SPEED_1000) UpdateLocked(hw, AMBR_PM_CTRL, 0, AMBR_PM_CTRL_K1_CLOCK_REQUEST);
  }
  hw->phy.ops.release(hw);
  if (emi_status != AMBR_SUCCESS) return emi_status;

  if (type < ambr_AmbriU) return AMBR_SUCCESS;
  status = hw->phy.ops.acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  if (speed == AMBR_SPEED_1000) {
    u16 gap = 0;
    status = hw->phy.ops.read_reg_locked(hw, AMBR_TX_PTR_GAP, &gap);
    if (status == AMBR_SUCCESS && (gap & kTxPtrGapMask) < kTxPtrGapMinimum) {
      status = hw->phy.ops.write_reg_locked(hw, AMBR_TX_PTR_GAP,
                                            static_cast<u16>((gap & 0xF003) | kTxPtrGapMinimum));
    }
  } else {
    status = hw->phy.ops.write_reg_locked(hw, AMBR_TX_PTR_GAP, kTxPtrGapOtherSpeeds);
  }
  hw->phy.ops.release(hw);
  return status;
}

s64 LatencyToNs(u16 encoded) {
  return static_cast<s64>(ambr_ltr_to_ns(encoded));
}

}  // namespace

// ---- Set-up ----

s32 ambr_setup_link_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.ops.check_reset_block(hw) != AMBR_SUCCESS) return AMBR_SUCCESS;
  if (hw->fc.requested_mode == ambr_fc_default) hw->fc.requested_mode = ambr_fc_full;
  hw->fc.current_mode = hw->fc.requested_mode;
  NAL_DEBUGOUT("%s: After fix-ups FlowControl is now = %x\n", hw->fc.current_mode);
  s32 status = hw->mac.ops.setup_physical_interface(hw);
  if (status != AMBR_SUCCESS) return status;
  ambr_write_reg(hw, AMBR_FC_TX_TIMER, hw->fc.pause_time);
  const u32 type = hw->phy.type;
  if (type == ambr_phy_AmbriPhyB || type == ambr_phy_AmbriPhyC || type == ambr_phy_AmbriPhyG ||
      type == ambr_phy_AmbriPhyA) {
    ambr_write_reg(hw, AMBR_FC_REFRESH, hw->fc.refresh_time);
    status = hw->phy.ops.write_reg(hw, AMBR_PAUSE_TIME_COPY, hw->fc.pause_time);
    if (status != AMBR_SUCCESS) return status;
  }
  return ambr_set_fc_watermarks_generic(hw);
}

s32 ambr_setup_copper_link_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  ctrl = (ctrl | AMBR_CTRL_SLU) & ~(AMBR_CTRL_FRCSPD | AMBR_CTRL_FRCDPX);
  ambr_write_reg(hw, AMBR_CTRL, ctrl);

  s32 status = ambr_write_tresk_reg_generic(hw, AMBR_TRESK_TIMEOUTS, 0xFFFF);
  if (status != AMBR_SUCCESS) return status;
  u16 value = 0;
  status = ambr_read_tresk_reg_generic(hw, AMBR_TRESK_INBAND_PARAM, &value);
  if (status != AMBR_SUCCESS) return status;
  status = ambr_write_tresk_reg_generic(hw, AMBR_TRESK_INBAND_PARAM, value | 0x003F);
  if (status != AMBR_SUCCESS) return status;

  switch (hw->phy.type) {
    case ambr_phy_tarn_3:
      status = ambr_copper_link_setup_tarn(hw);
      break;
    case ambr_phy_orla: {
      status = hw->phy.ops.read_reg(hw, AMBR_ORLA_MDIX_CTRL, &value);
      if (status != AMBR_SUCCESS) return status;
      value &= ~kOrlaAutoCrossover;
      if (hw->phy.mdix == 1) {
        value &= ~kOrlaMdiX;
      } else if (hw->phy.mdix == 2) {
        value |= kOrlaMdiX;
      } else {
        value |= kOrlaAutoCrossover;
      }
      status = hw->phy.ops.write_reg(hw, AMBR_ORLA_MDIX_CTRL, value);
      break;
    }
    case ambr_phy_wex:
    case ambr_phy_AmbriPhyB:
      status = ambr_copper_link_setup_m88(hw);
      break;
    case ambr_phy_AmbriPhyA:
    case ambr_phy_AmbriPhyC:
      status = ambr_copper_link_setup_AmbriPhyA(hw);
      break;
    default:
      break;
  }
  if (status != AMBR_SUCCESS) return status;
  return ambr_setup_copper_link_generic(hw);
}

s32 ambr_setup_copper_link_AmbriT(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  ctrl = (ctrl | AMBR_CTRL_SLU) & ~(AMBR_CTRL_FRCSPD | AMBR_CTRL_FRCDPX);
  ambr_write_reg(hw, AMBR_CTRL, ctrl);
  const s32 status = ambr_copper_link_setup_AmbriPhyA(hw);
  if (status != AMBR_SUCCESS) return status;
  return ambr_setup_copper_link_generic(hw);
}

// ---- Link check ----

s32 ambr_check_for_copper_link_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  struct ambr_mac_info* mac = &hw->mac;
  const u32 type = mac->type;
  if (!mac->get_link_status) return AMBR_SUCCESS;
  bool link = false;
  s32 status = ambr_phy_has_link_generic(hw, 1, 0, &link);
  if (status != AMBR_SUCCESS) return status;
  if (type == ambr_AmbriR) {
    status = ambr_k1_gig_workaround_dn(hw, link);
    if (status != AMBR_SUCCESS) return status;
  }
  if (type >= ambr_AmbriS && link) {
    status = TuneLinkUp(hw);
    if (status != AMBR_SUCCESS) return status;
  }
  if (type >= ambr_AmbriT) {
    ambr_write_reg(hw, AMBR_K1_BEACON, (ambr_read_reg(hw, AMBR_K1_BEACON) & ~kBeaconMask) | 7);
  }
  if (IsAmbriT_ABCD(hw)) {
    status = ambr_k1_speed_workaround_AmbriT(hw, link);
    if (status != AMBR_SUCCESS) return status;
  }
  if (type >= ambr_AmbriT) {
    status = ambr_platform_pm_AmbriT(hw, link);
    if (status != AMBR_SUCCESS) return status;
  }
  hw->dev_spec.AmbriO.eee_lp_ability = 0;
  if (type >= ambr_AmbriT) {
    u32 eecd = ambr_read_reg(hw, AMBR_EECD);
    if (type == ambr_AmbriU) {
      eecd = (eecd & ~AMBR_EECD_K1_OFF_ENABLE) |
             (ambr_read_reg(hw, AMBR_PCIE_ANALOG) & AMBR_EECD_K1_OFF_ENABLE);
    }
    ambr_write_reg(hw, AMBR_EECD, eecd);
  }
  if (!link) return AMBR_SUCCESS;
  mac->get_link_status = false;

  if (type == ambr_AmbriS) {
    status = ambr_k1_workaround_rowan(hw);
    if (status != AMBR_SUCCESS) return status;
  }
  if (type == ambr_AmbriS || type == ambr_AmbriR) {
    if (hw->phy.type == ambr_phy_AmbriPhyB) {
      status = ambr_link_stall_workaround_dn(hw);
      if (status != AMBR_SUCCESS) return status;
    }
    u16 fifo = 0;
    hw->phy.ops.read_reg(hw, AMBR_TRESK_FIFO_CTRL, &fifo);
    fifo &= ~kPreamblesRemovedMask;
    if (!(ambr_read_reg(hw, AMBR_STATUS) & AMBR_STATUS_FD)) fifo |= kPreamblesRemovedHalf;
    hw->phy.ops.write_reg(hw, AMBR_TRESK_FIFO_CTRL, fifo);
  }
  ambr_check_downshift_generic(hw);
  if (hw->phy.type > ambr_phy_AmbriPhyC) {
    status = ambr_set_eee_AmbriR(hw);
    if (status != AMBR_SUCCESS) return status;
  }
  // Forced speed and duplex: nothing more to resolve.
  if (!mac->autoneg) return AMBR_ERR_CONFIG;
  mac->ops.config_collision_dist(hw);
  status = ambr_config_fc_after_link_up_generic(hw);
  if (status != AMBR_SUCCESS) NAL_DEBUGOUT("%s: Error configuring flow control\n");
  return status;
}

s32 ambr_get_link_up_info_AmbriO(struct ambr_hw* hw, u16* speed, u16* duplex) {
  NAL_DEBUGFUNC();
  const s32 status = ambr_get_speed_and_duplex_copper_generic(hw, speed, duplex);
  if (status == AMBR_SUCCESS && hw->mac.type == ambr_AmbriO && hw->phy.type == ambr_phy_tarn_3 &&
      *speed == AMBR_SPEED_1000) {
    return ambr_tresk_lock_loss_workaround_AmbriO(hw);
  }
  return status;
}

// ---- K1 ----

s32 ambr_configure_k1_AmbriO(struct ambr_hw* hw, bool enable) {
  NAL_DEBUGFUNC();
  u16 k1 = 0;
  s32 status = ReadTresk(hw, AMBR_TRESK_K1_CONFIG, &k1);
  if (status != AMBR_SUCCESS) return status;
  k1 = enable ? static_cast<u16>(k1 | AMBR_TRESK_K1_ENABLE)
              : static_cast<u16>(k1 & ~AMBR_TRESK_K1_ENABLE);
  status = WriteTresk(hw, AMBR_TRESK_K1_CONFIG, k1);
  if (status != AMBR_SUCCESS) return status;
  NalDelayMicroseconds(kK1SettleUs);
  // A forced-speed bypass for a moment makes the interconnect take it.
  const u32 ctrl_ext = ambr_read_reg(hw, AMBR_CTRL_EXT);
  const u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  ambr_write_reg(hw, AMBR_CTRL, (ctrl & ~AMBR_CTRL_SPEED_MASK) | AMBR_CTRL_FRCSPD);
  ambr_write_reg(hw, AMBR_CTRL_EXT, ctrl_ext | AMBR_CTRL_EXT_SPD_BYPS);
  ambr_write_flush(hw);
  NalDelayMicroseconds(kK1SettleUs);
  ambr_write_reg(hw, AMBR_CTRL, ctrl);
  ambr_write_reg(hw, AMBR_CTRL_EXT, ctrl_ext);
  ambr_write_flush(hw);
  NalDelayMicroseconds(kK1SettleUs);
  return AMBR_SUCCESS;
}

s32 ambr_k1_gig_workaround_dn(struct ambr_hw* hw, bool link) {
  NAL_DEBUGFUNC();
  if (hw->mac.type != ambr_AmbriR) return AMBR_SUCCESS;
  bool k1 = hw->dev_spec.AmbriO.nvm_k1_enabled;
  s32 status = hw->phy.ops.acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  if (link) {
    u16 value = 0;
    if (hw->phy.type == ambr_phy_AmbriPhyB) {
      status = hw->phy.ops.read_reg_locked(hw, AMBR_M88_PHY_SPEC_STATUS, &value);
      if (status == AMBR_SUCCESS && (value & 0xCC00) == 0x8C00) k1 = false;
    } else if (hw->phy.type == ambr_phy_AmbriPhyA) {
      status = hw->phy.ops.read_reg_locked(hw, AMBR_AMBRIPHYA_STATUS, &value);
      if (status == AMBR_SUCCESS && (value & 0x1340) == 0x1240) k1 = false;
    }
    if (status == AMBR_SUCCESS) {
      status = hw->phy.ops.write_reg_locked(hw, AMBR_TRESK_DIAG, kLinkStallFixUp);
    }
  } else {
    status = hw->phy.ops.write_reg_locked(hw, AMBR_TRESK_DIAG, kLinkStallFixDown);
  }
  if (status == AMBR_SUCCESS) status = ambr_configure_k1_AmbriO(hw, k1);
  hw->phy.ops.release(hw);
  return status;
}

s32 ambr_k1_workaround_rowan(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.type != ambr_AmbriS) return AMBR_SUCCESS;
  u16 status_reg = 0;
  s32 status = hw->phy.ops.read_reg(hw, AMBR_AMBRIPHYA_STATUS, &status_reg);
  if (status != AMBR_SUCCESS) return status;
  if ((status_reg & 0x1040) != 0x1040) return AMBR_SUCCESS;
  if (status_reg & AMBR_AMBRIPHYA_STATUS_SPEED) {
    u16 pm = 0;
    status = hw->phy.ops.read_reg(hw, AMBR_PM_CTRL, &pm);
    if (status != AMBR_SUCCESS) return status;
    return hw->phy.ops.write_reg(hw, AMBR_PM_CTRL, pm & ~AMBR_PM_CTRL_K1_ENABLE);
  }
  ambr_write_reg(hw, AMBR_K1_BEACON, (ambr_read_reg(hw, AMBR_K1_BEACON) & ~kBeaconMask) | 3);
  return AMBR_SUCCESS;
}

s32 ambr_k1_speed_workaround_AmbriT(struct ambr_hw* hw, bool link) {
  u32 eecd = ambr_read_reg(hw, AMBR_EECD);
  const u32 status_reg = ambr_read_reg(hw, AMBR_STATUS);
  if (link && (status_reg & AMBR_STATUS_SPEED_1000)) {
    s32 status = hw->phy.ops.acquire(hw);
    if (status != AMBR_SUCCESS) return status;
    u16 k1 = 0;
    status = ReadTresk(hw, AMBR_TRESK_K1_CONFIG, &k1);
    if (status == AMBR_SUCCESS) {
      status = WriteTresk(hw, AMBR_TRESK_K1_CONFIG, k1 & ~AMBR_TRESK_K1_ENABLE);
    }
    if (status != AMBR_SUCCESS) {
      hw->phy.ops.release(hw);
      return status;
    }
    NalDelayMicroseconds(kK1SpeedSettleUs);
    ambr_write_reg(hw, AMBR_EECD, eecd | AMBR_EECD_PLL_CLOCK_REQUEST);
    status = WriteTresk(hw, AMBR_TRESK_K1_CONFIG, k1);
    hw->phy.ops.release(hw);
    return status;
  }
  eecd &= ~AMBR_EECD_PLL_CLOCK_REQUEST;
  const bool full = (status_reg & AMBR_STATUS_FD) != 0;
  const bool speed_100 = (status_reg & AMBR_STATUS_SPEED_100) != 0;
  const bool speed_10 = !speed_100 && !(status_reg & AMBR_STATUS_SPEED_1000);
  if (hw->phy.revision <= 5 && link && !(speed_100 && full)) {
    u16 inband = 0;
    s32 status = hw->phy.ops.read_reg(hw, AMBR_INBAND_CTRL, &inband);
    if (status != AMBR_SUCCESS) return status;
    inband &= ~kInbandTimeoutMask;
    if (speed_10) {
      inband |= 50 << 8;
      eecd |= AMBR_EECD_K1_ENTRY;
    } else if (speed_100 && !full) {
      inband |= 5 << 8;
      eecd &= ~(AMBR_EECD_PLL_CLOCK_REQUEST | AMBR_EECD_K1_ENTRY);
    }
    status = hw->phy.ops.write_reg(hw, AMBR_INBAND_CTRL, inband);
    if (status != AMBR_SUCCESS) return status;
  }
  ambr_write_reg(hw, AMBR_EECD, eecd);
  return AMBR_SUCCESS;
}

// ---- EEE ----

s32 ambr_set_eee_AmbriR(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.type != ambr_phy_AmbriPhyG) return AMBR_SUCCESS;
  s32 status = hw->phy.ops.acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  u16 lpi = 0, advertised = 0;
  u16& partner = hw->dev_spec.AmbriO.eee_lp_ability;
  status = hw->phy.ops.read_reg_locked(hw, AMBR_LPI_CTRL, &lpi);
  if (status == AMBR_SUCCESS) {
    lpi &= ~(AMBR_LPI_CTRL_100_ENABLE | AMBR_LPI_CTRL_1000_ENABLE);
    status = ambr_read_emi_reg_locked(hw, AMBR_EMI_EEE_LP_ABILITY, &partner);
  }
  if (status == AMBR_SUCCESS) status = ambr_read_emi_reg_locked(hw, AMBR_EMI_EEE_ADVERTISEMENT, &advertised);
  if (status == AMBR_SUCCESS) {
    const u16 common = advertised & partner;
    if (common & AMBR_EEE_1000_SUPPORTED) lpi |= AMBR_LPI_CTRL_1000_ENABLE;
    if (common & AMBR_EEE_100_SUPPORTED) {
      u16 ability = 0;
      hw->phy.ops.read_reg_locked(hw, 5, &ability);
      if (ability & kPartner100Full) {
        lpi |= AMBR_LPI_CTRL_100_ENABLE;
      } else {
        partner &= ~AMBR_EEE_100_SUPPORTED;
      }
    }
    // The PCS status read clears its LPI-received bits.
    u16 pcs = 0;
    status = ambr_read_emi_reg_locked(hw, AMBR_EMI_EEE_PCS_STATUS, &pcs);
    if (status == AMBR_SUCCESS) status = hw->phy.ops.write_reg_locked(hw, AMBR_LPI_CTRL, lpi);
  }
  hw->phy.ops.release(hw);
  return status;
}

// ---- LTR and OBFF ----

u64 ambr_ltr_to_ns(u16 latency) {
  return u64{latency & kLtrValueMask} << (5 * ((latency >> kLtrScaleShift) & 7));
}

// Latencies are compared in nanoseconds: an encoded value of a higher scale
// can stand for less time than one of a lower scale.
s32 ambr_platform_pm_AmbriT(struct ambr_hw* hw, bool link) {
  NAL_DEBUGFUNC();
  const u32 request = (link ? kLtrNoSnoopRequirement | kLtrSnoopRequirement : 0) | kLtrRequest;
  u16 encoded = 0;
  s64 high_water = 0;
  if (link) {
    if (hw->mac.max_frame_size == 0) {
      NAL_DEBUGOUT("%s: max_frame_size not set.\n");
      return AMBR_ERR_CONFIG;
    }
    u16 speed = 0, duplex = 0;
    hw->mac.ops.get_link_up_info(hw, &speed, &duplex);
    if (speed == 0) {
      NAL_DEBUGOUT("%s: Speed not set.\n");
      return AMBR_ERR_CONFIG;
    }
    const s64 buffer_kb = ambr_read_reg(hw, 0x1000) & 0xFFFF;
    s64 latency = (buffer_kb * 1024 - 2 * static_cast<s64>(hw->mac.max_frame_size)) * 8 * 1000;
    latency = latency < 0 ? 0 : latency / speed;
    u32 scale = 0;
    s64 value = latency;
    while (value > static_cast<s64>(kLtrValueMask)) {
      scale++;
      value = (value + 31) / 32;
    }
    if (scale > kLtrMaxScale) {
      NAL_DEBUGOUT("%s: Invalid LTR latency scale %d\n", scale);
      return AMBR_ERR_CONFIG;
    }
    encoded = static_cast<u16>(scale << kLtrScaleShift | value);
    u16 snoop = 0, no_snoop = 0;
    ambr_read_pci_config_word(hw, 0xA8, &snoop);
    ambr_read_pci_config_word(hw, 0xAA, &no_snoop);
    const u16 platform_max = LatencyToNs(snoop) >= LatencyToNs(no_snoop) ? snoop : no_snoop;
    if (LatencyToNs(encoded) > LatencyToNs(platform_max)) {
      encoded = platform_max;
      latency = LatencyToNs(platform_max);
    }
    if (latency != 0) {
      latency = latency * speed * 1000 / 8 / 1000000000;
      high_water = buffer_kb - latency;
      if (high_water < 0 || high_water > static_cast<s64>(kObffThresholdMask)) {
        NAL_DEBUGOUT("%s: Invalid high water mark %d\n", static_cast<int>(high_water));
        return AMBR_ERR_CONFIG;
      }
    }
  }
  ambr_write_reg(hw, AMBR_LTR_VALUE, request | encoded | u32{encoded} << 16);
  ambr_write_reg(hw, AMBR_OBFF_THRESHOLD,
                 (ambr_read_reg(hw, AMBR_OBFF_THRESHOLD) & ~kObffThresholdMask) |
                     static_cast<u32>(high_water));
  ambr_write_reg(hw, AMBR_OBFF_CTRL, ambr_read_reg(hw, AMBR_OBFF_CTRL) | kObffEnable);
  return AMBR_SUCCESS;
}

// The timer field holds 16 bits of microseconds: a longer interval is
// clamped to the longest the field holds instead of being cut.
s32 ambr_set_obff_timer_AmbriT(struct ambr_hw* hw, u32 interval) {
  NAL_DEBUGFUNC();
  u32 timer = ((interval & 0xFFFFF) * 256) / 1000;
  if (timer > kObffTimerMax) timer = kObffTimerMax;
  ambr_write_reg(hw, AMBR_OBFF_CTRL, (ambr_read_reg(hw, AMBR_OBFF_CTRL) & 0xFFFF) | timer << 16);
  return AMBR_SUCCESS;
}

// ---- tresk lock loss (AmbriO) ----

void ambr_set_tresk_lock_loss_workaround_AmbriO(struct ambr_hw* hw, bool on) {
  NAL_DEBUGFUNC();
  if (hw->mac.type != ambr_AmbriO) {
    NAL_DEBUGOUT("%s: Workaround applies to Veskar only.\n");
    return;
  }
  hw->dev_spec.AmbriO.tresk_lock_loss_workaround_enabled = on;
}

bool ambr_get_tresk_lock_loss_workaround_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.type != ambr_AmbriO) {
    NAL_DEBUGOUT("%s: Workaround applies to Veskar only.\n");
    return false;
  }
  return hw->dev_spec.AmbriO.tresk_lock_loss_workaround_enabled;
}

s32 ambr_tresk_lock_loss_workaround_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (!hw->dev_spec.AmbriO.tresk_lock_loss_workaround_enabled) return AMBR_SUCCESS;
  bool link = false;
  (void)ambr_phy_has_link_generic(hw, 1, 0, &link);
  if (!link) return AMBR_SUCCESS;
  for (u32 i = 0; i < kLockLossResets; i++) {
    u16 diag = 0;
    s32 status = hw->phy.ops.read_reg(hw, AMBR_TRESK_DIAG, &diag);
    if (status != AMBR_SUCCESS) return status;
    status = hw->phy.ops.read_reg(hw, AMBR_TRESK_DIAG, &diag);
    if (status != AMBR_SUCCESS) return status;
    if (!(diag & AMBR_TRESK_DIAG_PCS_LOCK_LOST)) return AMBR_SUCCESS;
    hw->phy.ops.reset(hw);
    NalDelayMilliseconds(kLockLossResetDelayMs);
  }
  // The lock stays lost: gigabit is given up in every power state.
  ambr_write_reg(hw, AMBR_PHY_POWER_CTRL,
                 ambr_read_reg(hw, AMBR_PHY_POWER_CTRL) | AMBR_PHY_POWER_CTRL_GBE_DISABLE |
                     AMBR_PHY_POWER_CTRL_NOND0A_GBE_DISABLE);
  ambr_gig_downshift_workaround_AmbriO(hw);
  return AMBR_ERR_PHY;
}

void ambr_gig_downshift_workaround_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.type != ambr_AmbriO || hw->phy.type == ambr_phy_orla) return;
  u16 diag = 0;
  if (ambr_read_tresk_reg_generic(hw, AMBR_TRESK_DIAGNOSTICS, &diag) != AMBR_SUCCESS) return;
  if (ambr_write_tresk_reg_generic(hw, AMBR_TRESK_DIAGNOSTICS,
                                   diag | AMBR_TRESK_NEAR_END_LOOPBACK) != AMBR_SUCCESS) {
    return;
  }
  ambr_write_tresk_reg_generic(hw, AMBR_TRESK_DIAGNOSTICS,
                               static_cast<u16>(diag & ~AMBR_TRESK_NEAR_END_LOOPBACK));
}
