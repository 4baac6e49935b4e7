// The MAC code most Ambri models share: the default MAC table, link checks
// and set-up for copper, fiber and internal serdes, flow control, receive
// addresses and the multicast table, VLAN filters, LEDs, statistics, the
// software/firmware semaphore, bus information and adaptive IFS.
#include "ambr_hw.h"
#include "nalos.h"

namespace {

constexpr u32 kTxcwNoPause = 0x80000020;    // autonegotiation, full duplex
constexpr u32 kTxcwFullPause = 0x800001A0;  // + symmetric and asymmetric pause
constexpr u32 kTxcwTxPause = 0x80000120;    // + asymmetric pause
constexpr u32 kFcThreshXonEnable = 0x80000000;

constexpr u16 kPhyStatus = 1;
constexpr u16 kPhyStatusAutonegComplete = 0x0020;
constexpr u16 kPhyAutonegAdv = 4;
constexpr u16 kPhyLpAbility = 5;
constexpr u16 kPhyPause = 0x0400;
constexpr u16 kPhyAsmDir = 0x0800;
constexpr u32 kPcsLinkAutonegComplete = 0x00010000;
constexpr u32 kPcsPause = 0x0080;
constexpr u32 kPcsAsmDir = 0x0100;
constexpr u32 kPcsLctlForceFcFromMac = 0x0080;

constexpr u32 kFiberLinkPolls = 50;
constexpr u32 kFiberLinkPollMs = 10;

constexpr u32 kLedModeOn = 0x0E;
constexpr u32 kLedModeOff = 0x0F;
constexpr u32 kLedBlinkOn = 0x8E;  // LED on, blinking
constexpr u32 kLedModeMask = 0x0F;
constexpr u32 kLedInvert = 0x40;
constexpr u16 kLedDefault = 0x8911;

constexpr u32 kCollisionDistance = 63;
constexpr u32 kCollisionDistanceShift = 12;
constexpr u32 kCollisionDistanceMask = 0x003FF000;

constexpr u16 kPciHeaderTypeOffset = 0x0E;
constexpr u16 kPciHeaderMultifunction = 0x80;
constexpr u16 kPcixCommand = 0xE6;
constexpr u16 kPcixStatusHigh = 0xEA;

// Flow-control resolution from the pause bits of both link partners
// (IEEE 802.3 Annex 28B).
enum ambr_fc_mode ResolvePause(struct ambr_hw* hw, bool ours_p, bool ours_a, bool partner_p,
                               bool partner_a, const char* name) {
  if (ours_p && partner_p) {
    if (hw->fc.requested_mode == ambr_fc_full) {
      NAL_DEBUGOUT_AS(name, "%s: Flow Control = FULL.\n");
      return ambr_fc_full;
    }
    NAL_DEBUGOUT_AS(name, "%s: Flow Control = Rx PAUSE frames only.\n");
    return ambr_fc_rx_pause;
  }
  if (!ours_p && ours_a && partner_p && partner_a) {
    NAL_DEBUGOUT_AS(name, "%s: Flow Control = Tx PAUSE frames only.\n");
    return ambr_fc_tx_pause;
  }
  if (ours_p && ours_a && !partner_p && partner_a) {
    NAL_DEBUGOUT_AS(name, "%s: Flow Control = Rx PAUSE frames only.\n");
    return ambr_fc_rx_pause;
  }
  NAL_DEBUGOUT_AS(name, "%s: Flow Control = NONE.\n");
  return ambr_fc_none;
}

s32 ForceFlowControl(struct ambr_hw* hw, const char* name) {
  const s32 status = ambr_force_mac_fc_generic(hw);
  if (status != AMBR_SUCCESS) NAL_DEBUGOUT_AS(name, "%s: Error forcing flow control settings\n");
  return status;
}

// Autonegotiation failed twice: take it off and force the link.
s32 ForceLinkAfterAutonegFailure(struct ambr_hw* hw, const char* name) {
  NAL_DEBUGOUT_AS(name, "%s: NOT Rx'ing /C/, disable AutoNeg and force link.\n");
  ambr_write_reg(hw, AMBR_TX_CONFIG_WORD, hw->mac.tx_config_word & ~AMBR_TXCW_ANE);
  const u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  ambr_write_reg(hw, AMBR_CTRL, ctrl | AMBR_CTRL_SLU | AMBR_CTRL_FD);
  const s32 status = ambr_config_fc_after_link_up_generic(hw);
  if (status != AMBR_SUCCESS) NAL_DEBUGOUT_AS(name, "%s: Error configuring flow control\n");
  return status;
}

// The partner autonegotiates again: give the link back to autonegotiation.
void StopForcingLink(struct ambr_hw* hw, u32 ctrl, const char* name) {
  NAL_DEBUGOUT_AS(name, "%s: Rx'ing /C/, enable AutoNeg and stop forcing link.\n");
  ambr_write_reg(hw, AMBR_TX_CONFIG_WORD, hw->mac.tx_config_word);
  ambr_write_reg(hw, AMBR_CTRL, ctrl & ~AMBR_CTRL_SLU);
  hw->mac.serdes_has_link = true;
}

void WriteRar(struct ambr_hw* hw, u32 index, u32 low, u32 high) {
  ambr_write_rar(hw, index, 0, low);
  ambr_write_flush(hw);
  ambr_write_rar(hw, index, 1, high);
  ambr_write_flush(hw);
}

u32 LedField(u32 value, u32 led) {
  return (value >> (8 * led)) & 0xFF;
}

u32 WithLedField(u32 value, u32 led, u32 field) {
  return (value & ~(0xFFu << (8 * led))) | field << (8 * led);
}

}  // namespace

// ---- Default MAC table ----

void ambr_init_mac_ops_generic(struct ambr_hw* hw) {
  struct ambr_mac_ops& ops = hw->mac.ops;
  NAL_DEBUGFUNC();
  ops.init_params = ambr_null_ops_generic;
  ops.blink_led = ambr_null_ops_generic;
  ops.check_for_link = ambr_null_ops_generic;
  ops.cleanup_led = ambr_null_ops_generic;
  ops.get_bus_info = ambr_null_ops_generic;
  ops.led_on = ambr_null_ops_generic;
  ops.led_off = ambr_null_ops_generic;
  ops.reset_hw = ambr_null_ops_generic;
  ops.init_hw = ambr_null_ops_generic;
  ops.setup_link = ambr_null_ops_generic;
  ops.setup_physical_interface = ambr_null_ops_generic;
  ops.setup_led = ambr_null_ops_generic;
  ops.clear_hw_cntrs = ambr_null_mac_generic;
  ops.clear_vfta = ambr_null_mac_generic;
  ops.check_mng_mode = ambr_null_mng_mode;
  ops.get_link_up_info = ambr_null_link_info;
  ops.update_mc_addr_list = ambr_null_update_mc;
  ops.write_vfta = ambr_null_write_vfta;
  ops.set_obff_timer = ambr_null_set_obff_timer;
  ops.set_lan_id = ambr_set_lan_id_from_status;
  ops.config_collision_dist = ambr_config_collision_dist_generic;
  ops.rar_set = ambr_rar_set_generic;
  ops.read_mac_addr = ambr_read_mac_addr_generic;
  ops.validate_mdi_setting = ambr_validate_mdi_setting_generic;
  ops.get_mac_addr = ambr_get_mac_addr_generic;
}

// ---- Link checks ----

s32 ambr_check_for_copper_link_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (!hw->mac.get_link_status) return AMBR_SUCCESS;
  bool link = false;
  s32 status = ambr_phy_has_link_generic(hw, 1, 0, &link);
  if (status != AMBR_SUCCESS) return status;
  if (!link) return AMBR_SUCCESS;
  hw->mac.get_link_status = false;
  ambr_check_downshift_generic(hw);
  if (!hw->mac.autoneg) return AMBR_ERR_CONFIG;
  hw->mac.ops.config_collision_dist(hw);
  status = ambr_config_fc_after_link_up_generic(hw);
  if (status != AMBR_SUCCESS) NAL_DEBUGOUT("%s: Error configuring flow control\n");
  return status;
}

s32 ambr_check_for_fiber_link_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  const u32 status = ambr_read_reg(hw, AMBR_STATUS);
  const u32 rxcw = ambr_read_reg(hw, AMBR_RX_CONFIG_WORD);

  if ((ctrl & AMBR_CTRL_SWDPIN1) && !(status & AMBR_STATUS_LU) && !(rxcw & AMBR_RXCW_C)) {
    if (!hw->mac.autoneg_failed) {
      hw->mac.autoneg_failed = true;
      return AMBR_SUCCESS;
    }
    return ForceLinkAfterAutonegFailure(hw, __func__);
  }
  if ((ctrl & AMBR_CTRL_SLU) && (rxcw & AMBR_RXCW_C)) StopForcingLink(hw, ctrl, __func__);
  return AMBR_SUCCESS;
}

s32 ambr_check_for_serdes_link_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  const u32 status = ambr_read_reg(hw, AMBR_STATUS);
  u32 rxcw = ambr_read_reg(hw, AMBR_RX_CONFIG_WORD);

  if (!(status & AMBR_STATUS_LU) && !(rxcw & AMBR_RXCW_C)) {
    if (!hw->mac.autoneg_failed) {
      hw->mac.autoneg_failed = true;
      return AMBR_SUCCESS;
    }
    const s32 fc = ForceLinkAfterAutonegFailure(hw, __func__);
    if (fc != AMBR_SUCCESS) return fc;
  } else if ((ctrl & AMBR_CTRL_SLU) && (rxcw & AMBR_RXCW_C)) {
    StopForcingLink(hw, ctrl, __func__);
  } else if (!(ambr_read_reg(hw, AMBR_TX_CONFIG_WORD) & AMBR_TXCW_ANE)) {
    // Link is forced: judge it by the receiver's sync and symbols.
    NalDelayMicroseconds(10);
    rxcw = ambr_read_reg(hw, AMBR_RX_CONFIG_WORD);
    if (!(rxcw & AMBR_RXCW_SYNCH)) {
      hw->mac.serdes_has_link = false;
      NAL_DEBUGOUT("%s: SERDES: Link down - force failed.\n");
    } else if (!(rxcw & AMBR_RXCW_IV)) {
      hw->mac.serdes_has_link = true;
      NAL_DEBUGOUT("%s: SERDES: Link up - forced.\n");
    }
  }

  if (ambr_read_reg(hw, AMBR_TX_CONFIG_WORD) & AMBR_TXCW_ANE) {
    if (ambr_read_reg(hw, AMBR_STATUS) & AMBR_STATUS_LU) {
      NalDelayMicroseconds(10);
      rxcw = ambr_read_reg(hw, AMBR_RX_CONFIG_WORD);
      if (!(rxcw & AMBR_RXCW_SYNCH)) {
        hw->mac.serdes_has_link = false;
        NAL_DEBUGOUT("%s: SERDES: Link down - no sync.\n");
      } else if (rxcw & AMBR_RXCW_IV) {
        hw->mac.serdes_has_link = false;
        NAL_DEBUGOUT("%s: SERDES: Link down - invalid codewords detected in autoneg.\n");
      } else {
        hw->mac.serdes_has_link = true;
        NAL_DEBUGOUT("%s: SERDES: Link up - autoneg completed successfully.\n");
      }
    } else {
      hw->mac.serdes_has_link = false;
      NAL_DEBUGOUT("%s: SERDES: Link down - autoneg failed\n");
    }
  }
  return AMBR_SUCCESS;
}

// ---- Link set-up ----

s32 ambr_setup_link_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.ops.check_reset_block != nullptr && hw->phy.ops.check_reset_block(hw) != 0) {
    return AMBR_SUCCESS;
  }
  if (hw->fc.requested_mode == ambr_fc_default) {
    const s32 status = ambr_set_default_fc_generic(hw);
    if (status != AMBR_SUCCESS) return status;
  }
  hw->fc.current_mode = hw->fc.requested_mode;
  NAL_DEBUGOUT("%s: After fix-ups FlowControl is now = %x\n", hw->fc.current_mode);

  s32 status = hw->mac.ops.setup_physical_interface(hw);
  if (status != AMBR_SUCCESS) return status;

  NAL_DEBUGOUT("%s: Initializing the Flow Control address, type and timer regs\n");
  ambr_write_reg(hw, AMBR_FC_TYPE, 0x8808);
  ambr_write_reg(hw, AMBR_FC_ADDR_HIGH, 0x0100);
  ambr_write_reg(hw, AMBR_FC_ADDR_LOW, 0x00C28001);
  ambr_write_reg(hw, AMBR_FC_TX_TIMER, hw->fc.pause_time);
  return ambr_set_fc_watermarks_generic(hw);
}

s32 ambr_setup_fiber_serdes_link_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  ctrl &= ~AMBR_CTRL_LRST;
  hw->mac.ops.config_collision_dist(hw);
  s32 status = ambr_commit_fc_settings_generic(hw);
  if (status != AMBR_SUCCESS) return status;

  NAL_DEBUGOUT("%s: Auto-negotiation enabled\n");
  ambr_write_reg(hw, AMBR_CTRL, ctrl);
  ambr_write_flush(hw);
  NalDelayMilliseconds(1);

  if (hw->phy.media_type != ambr_media_type_internal_serdes &&
      !(ambr_read_reg(hw, AMBR_CTRL) & AMBR_CTRL_SWDPIN1)) {
    NAL_DEBUGOUT("%s: No signal detected\n");
    return AMBR_SUCCESS;
  }
  return ambr_poll_fiber_serdes_link_generic(hw);
}

s32 ambr_poll_fiber_serdes_link_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 i = 0;
  for (; i < kFiberLinkPolls; i++) {
    NalDelayMilliseconds(kFiberLinkPollMs);
    if (ambr_read_reg(hw, AMBR_STATUS) & AMBR_STATUS_LU) break;
  }
  if (i == kFiberLinkPolls) {
    NAL_DEBUGOUT("%s: Never got a valid link from auto-neg!!!\n");
    hw->mac.autoneg_failed = true;
    const s32 status = hw->mac.ops.check_for_link(hw);
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: Error while checking for link\n");
      return status;
    }
    hw->mac.autoneg_failed = false;
  } else {
    hw->mac.autoneg_failed = false;
    NAL_DEBUGOUT("%s: Valid Link Found\n");
  }
  return AMBR_SUCCESS;
}

// ---- Flow control ----

s32 ambr_commit_fc_settings_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 txcw = 0;
  switch (hw->fc.current_mode) {
    case ambr_fc_none:
      txcw = kTxcwNoPause;
      break;
    case ambr_fc_rx_pause:
    case ambr_fc_full:
      txcw = kTxcwFullPause;
      break;
    case ambr_fc_tx_pause:
      txcw = kTxcwTxPause;
      break;
    default:
      NAL_DEBUGOUT("%s: Flow control param set incorrectly\n");
      return AMBR_ERR_CONFIG;
  }
  ambr_write_reg(hw, AMBR_TX_CONFIG_WORD, txcw);
  hw->mac.tx_config_word = txcw;
  return AMBR_SUCCESS;
}

s32 ambr_force_mac_fc_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  NAL_DEBUGOUT("%s: hw->fc.current_mode = %u\n", hw->fc.current_mode);
  switch (hw->fc.current_mode) {
    case ambr_fc_none:
      ctrl &= ~(AMBR_CTRL_TFCE | AMBR_CTRL_RFCE);
      break;
    case ambr_fc_rx_pause:
      ctrl = (ctrl & ~AMBR_CTRL_TFCE) | AMBR_CTRL_RFCE;
      break;
    case ambr_fc_tx_pause:
      ctrl = (ctrl & ~AMBR_CTRL_RFCE) | AMBR_CTRL_TFCE;
      break;
    case ambr_fc_full:
      ctrl |= AMBR_CTRL_TFCE | AMBR_CTRL_RFCE;
      break;
    default:
      NAL_DEBUGOUT("%s: Flow control param set incorrectly\n");
      return AMBR_ERR_CONFIG;
  }
  ambr_write_reg(hw, AMBR_CTRL, ctrl);
  return AMBR_SUCCESS;
}

s32 ambr_force_mac_fc(struct ambr_hw* hw) {
  return ambr_force_mac_fc_generic(hw);
}

s32 ambr_config_fc_after_link_up_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const enum ambr_media_type media = hw->phy.media_type;
  const bool serial = media == ambr_media_type_fiber || media == ambr_media_type_internal_serdes;
  s32 status = AMBR_SUCCESS;
  if (hw->mac.autoneg_failed ? serial : media == ambr_media_type_copper) {
    status = ForceFlowControl(hw, __func__);
    if (status != AMBR_SUCCESS) return status;
  }

  if (media == ambr_media_type_copper && hw->mac.autoneg) {
    // The link bits are latched: the second read is the current state.
    u16 mii_status = 0;
    status = hw->phy.ops.read_reg(hw, kPhyStatus, &mii_status);
    if (status != AMBR_SUCCESS) return status;
    status = hw->phy.ops.read_reg(hw, kPhyStatus, &mii_status);
    if (status != AMBR_SUCCESS) return status;
    if (!(mii_status & kPhyStatusAutonegComplete)) {
      NAL_DEBUGOUT("%s: Copper PHY and Auto Neg has not completed.\n");
      return AMBR_SUCCESS;
    }
    u16 adv = 0;
    u16 lp = 0;
    status = hw->phy.ops.read_reg(hw, kPhyAutonegAdv, &adv);
    if (status != AMBR_SUCCESS) return status;
    status = hw->phy.ops.read_reg(hw, kPhyLpAbility, &lp);
    if (status != AMBR_SUCCESS) return status;
    hw->fc.current_mode = ResolvePause(hw, adv & kPhyPause, adv & kPhyAsmDir, lp & kPhyPause,
                                       lp & kPhyAsmDir, __func__);
    u16 speed = 0;
    u16 duplex = 0;
    status = hw->mac.ops.get_link_up_info(hw, &speed, &duplex);
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: Error getting link speed and duplex\n");
      return status;
    }
    if (duplex == AMBR_HALF_DUPLEX) hw->fc.current_mode = ambr_fc_none;
    status = ForceFlowControl(hw, __func__);
    if (status != AMBR_SUCCESS) return status;
  }

  if (media == ambr_media_type_internal_serdes && hw->mac.autoneg) {
    if (!(ambr_read_reg(hw, AMBR_PCS_LINK_STATUS) & kPcsLinkAutonegComplete)) {
      NAL_DEBUGOUT("%s: PCS Auto Neg has not completed.\n");
      return AMBR_SUCCESS;
    }
    const u32 adv = ambr_read_reg(hw, AMBR_PCS_AN_ADV);
    const u32 lp = ambr_read_reg(hw, AMBR_PCS_LP_ABILITY);
    hw->fc.current_mode = ResolvePause(hw, adv & kPcsPause, adv & kPcsAsmDir, lp & kPcsPause,
                                       lp & kPcsAsmDir, __func__);
    ambr_write_reg(hw, AMBR_PCS_LCTL, ambr_read_reg(hw, AMBR_PCS_LCTL) | kPcsLctlForceFcFromMac);
    status = ForceFlowControl(hw, __func__);
    if (status != AMBR_SUCCESS) return status;
  }
  return AMBR_SUCCESS;
}

s32 ambr_set_default_fc_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u16 offset = AMBR_NVM_INIT_CONTROL2_REG;
  if (hw->mac.type == ambr_AmbriAB && hw->bus.func != 0) {
    offset = static_cast<u16>(offset + 0x40 * (hw->bus.func + 1));
  }
  u16 word = 0;
  const s32 status = hw->nvm.ops.read(hw, offset, 1, &word);
  if (status != AMBR_SUCCESS) word = 0x30F0;
  switch (word & 0x3000) {
    case 0:
      hw->fc.requested_mode = ambr_fc_none;
      break;
    case 0x2000:
      hw->fc.requested_mode = ambr_fc_tx_pause;
      break;
    default:
      hw->fc.requested_mode = ambr_fc_full;
      break;
  }
  return status;
}

s32 ambr_set_fc_watermarks_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 low = 0;
  u32 high = 0;
  if (hw->fc.current_mode & ambr_fc_tx_pause) {
    low = hw->fc.low_water;
    if (hw->fc.send_xon) low |= kFcThreshXonEnable;
    high = hw->fc.high_water;
  }
  ambr_write_reg(hw, AMBR_FC_RX_THRESH_LOW, low);
  ambr_write_reg(hw, AMBR_FC_RX_THRESH_HIGH, high);
  return AMBR_SUCCESS;
}

// ---- Speed and duplex ----

s32 ambr_get_speed_and_duplex_copper_generic(struct ambr_hw* hw, u16* speed, u16* duplex) {
  NAL_DEBUGFUNC();
  const u32 status = ambr_read_reg(hw, AMBR_STATUS);
  if (status & AMBR_STATUS_SPEED_1000) {
    if (hw->mac.type == ambr_AmbriAF && (status & AMBR_STATUS_SPEED_2500)) {
      *speed = AMBR_SPEED_2500;
      NAL_DEBUGOUT("%s: 2500 Mbs, ");
    } else {
      *speed = AMBR_SPEED_1000;
      NAL_DEBUGOUT("%s: 1000 Mbs, ");
    }
  } else if (status & AMBR_STATUS_SPEED_100) {
    *speed = AMBR_SPEED_100;
    NAL_DEBUGOUT("%s: 100 Mbs, ");
  } else {
    *speed = AMBR_SPEED_10;
    NAL_DEBUGOUT("%s: 10 Mbs, ");
  }
  if (status & AMBR_STATUS_FD) {
    *duplex = AMBR_FULL_DUPLEX;
    NAL_DEBUGOUT("%s: Full Duplex\n");
  } else {
    *duplex = AMBR_HALF_DUPLEX;
    NAL_DEBUGOUT("%s: Half Duplex\n");
  }
  return AMBR_SUCCESS;
}

s32 ambr_get_speed_and_duplex_fiber_serdes_generic(struct ambr_hw*, u16* speed, u16* duplex) {
  NAL_DEBUGFUNC();
  *speed = AMBR_SPEED_1000;
  *duplex = AMBR_FULL_DUPLEX;
  return AMBR_SUCCESS;
}

// ---- Receive addresses ----

s32 ambr_rar_set_generic(struct ambr_hw* hw, u8* address, u32 index) {
  NAL_DEBUGFUNC();
  const u32 low = static_cast<u32>(address[0]) | static_cast<u32>(address[1]) << 8 |
                  static_cast<u32>(address[2]) << 16 | static_cast<u32>(address[3]) << 24;
  u32 high = static_cast<u32>(address[4]) | static_cast<u32>(address[5]) << 8;
  if (low != 0 || high != 0) high |= AMBR_RAH_AV;
  WriteRar(hw, index, low, high);
  return AMBR_SUCCESS;
}

void ambr_get_mac_addr_generic(struct ambr_hw* hw, u8* address) {
  NAL_DEBUGFUNC();
  const u32 low = ambr_read_rar(hw, 0, 0);
  const u32 high = ambr_read_rar(hw, 0, 1);
  for (int i = 0; i < 4; i++) address[i] = static_cast<u8>(low >> (8 * i));
  for (int i = 0; i < 2; i++) address[4 + i] = static_cast<u8>(high >> (8 * i));
}

void ambr_init_rx_addrs_generic(struct ambr_hw* hw, u16 rar_count) {
  NAL_DEBUGFUNC();
  NAL_DEBUGOUT("%s: Programming MAC Address into RAR[0]\n");
  hw->mac.ops.rar_set(hw, hw->mac.addr, 0);
  NAL_DEBUGOUT("%s: Clearing RAR[1-%u]\n", rar_count - 1);
  u8 zero[6] = {};
  for (u32 i = 1; i < rar_count; i++) hw->mac.ops.rar_set(hw, zero, i);
}

s32 ambr_check_alt_mac_addr_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u16 word = 0;
  s32 status = hw->nvm.ops.read(hw, 0x03, 1, &word);
  if (status != AMBR_SUCCESS) return status;
  const u32 type = hw->mac.type;
  if (type < ambr_AmbriI || type == ambr_AmbriK || type >= ambr_AmbriAA) return AMBR_SUCCESS;

  u16 pointer = 0;
  status = hw->nvm.ops.read(hw, AMBR_NVM_ALT_MAC_ADDR_PTR, 1, &pointer);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: NVM Read Error\n");
    return status;
  }
  if (pointer == 0xFFFF || pointer == 0) return AMBR_SUCCESS;
  pointer = static_cast<u16>(pointer + 3 * hw->bus.func);

  u8 address[6];
  for (u16 i = 0; i < 3; i++) {
    u16 data = 0;
    status = hw->nvm.ops.read(hw, static_cast<u16>(pointer + i), 1, &data);
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: NVM Read Error\n");
      return status;
    }
    address[2 * i] = static_cast<u8>(data);
    address[2 * i + 1] = static_cast<u8>(data >> 8);
  }
  if (address[0] & 0x01) {
    NAL_DEBUGOUT("%s: Ignoring Alternate Mac Address with MC bit set\n");
    return AMBR_SUCCESS;
  }
  hw->mac.ops.rar_set(hw, address, 0);
  return AMBR_SUCCESS;
}

s32 ambr_read_mac_addr_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 high = ambr_read_rar(hw, 0, 1);
  const u32 low = ambr_read_rar(hw, 0, 0);
  for (int i = 0; i < 4; i++) hw->mac.perm_addr[i] = static_cast<u8>(low >> (8 * i));
  for (int i = 0; i < 2; i++) hw->mac.perm_addr[4 + i] = static_cast<u8>(high >> (8 * i));
  for (int i = 0; i < 6; i++) hw->mac.addr[i] = hw->mac.perm_addr[i];
  return AMBR_SUCCESS;
}

// ---- Multicast table ----

u32 ambr_hash_mc_addr_generic(struct ambr_hw* hw, u8* address) {
  NAL_DEBUGFUNC();
  const u32 hash_mask = static_cast<u32>(hw->mac.mta_reg_count) * 32 - 1;
  u32 shift = 0;
  while ((hash_mask >> shift) != 0xFF) shift++;
  static constexpr u32 kFilterShift[4] = {0, 1, 2, 4};
  shift += kFilterShift[hw->mac.mc_filter_type & 3];
  const u32 hash =
      (static_cast<u32>(address[4]) >> (8 - shift)) | (static_cast<u32>(address[5]) << shift);
  return hash & hash_mask;
}

u32 ambr_hash_mc_addr(struct ambr_hw* hw, u8* address) {
  return ambr_hash_mc_addr_generic(hw, address);
}

void ambr_update_mc_addr_list_generic(struct ambr_hw* hw, u8* addresses, u32 count) {
  NAL_DEBUGFUNC();
  for (u32& word : hw->mac.mta_shadow) word = 0;
  for (u32 i = 0; i < count; i++) {
    const u32 hash = ambr_hash_mc_addr_generic(hw, addresses + 6 * i);
    hw->mac.mta_shadow[(hash >> 5) & (hw->mac.mta_reg_count - 1u)] |= 1u << (hash & 31);
  }
  for (u32 i = hw->mac.mta_reg_count; i-- > 0;) {
    ambr_write_reg_array(hw, AMBR_MTA, i, hw->mac.mta_shadow[i]);
  }
  ambr_write_flush(hw);
}

// ---- VLAN filter ----

void ambr_clear_vfta_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  for (u32 i = 0; i < 128; i++) {
    ambr_write_reg_array(hw, AMBR_VLAN_FILTER, i, 0);
    ambr_write_flush(hw);
  }
}

void ambr_write_vfta_generic(struct ambr_hw* hw, u32 offset, u32 value) {
  NAL_DEBUGFUNC();
  ambr_write_reg_array(hw, AMBR_VLAN_FILTER, offset, value);
  ambr_write_flush(hw);
}

// ---- LEDs ----

s32 ambr_valid_led_default_generic(struct ambr_hw* hw, u16* data) {
  NAL_DEBUGFUNC();
  if (hw->nvm.ops.read(hw, AMBR_NVM_ID_LED_SETTINGS, 1, data) != AMBR_SUCCESS) *data = 0xFFFF;
  if (*data == 0 || *data == 0xFFFF) *data = kLedDefault;
  return AMBR_SUCCESS;
}

s32 ambr_id_led_init_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u16 word = 0;
  const s32 status = hw->nvm.ops.valid_led_default(hw, &word);
  if (status != AMBR_SUCCESS) return status;
  const u32 ledctl = ambr_read_reg(hw, AMBR_LED_CTRL);
  hw->mac.led_ctrl_default = ledctl;
  u32 mode1 = ledctl;
  u32 mode2 = ledctl;
  for (u32 led = 0; led < 4; led++) {
    const u32 code = (word >> (4 * led)) & 0xF;
    switch (code) {
      case 4:
      case 5:
      case 6:
        mode1 = WithLedField(mode1, led, kLedModeOn);
        break;
      case 7:
      case 8:
      case 9:
        mode1 = WithLedField(mode1, led, kLedModeOff);
        break;
      default:
        break;
    }
    switch (code) {
      case 2:
      case 5:
      case 8:
        mode2 = WithLedField(mode2, led, kLedModeOn);
        break;
      case 3:
      case 6:
      case 9:
        mode2 = WithLedField(mode2, led, kLedModeOff);
        break;
      default:
        break;
    }
  }
  hw->mac.led_ctrl_mode1 = mode1;
  hw->mac.led_ctrl_mode2 = mode2;
  return AMBR_SUCCESS;
}

s32 ambr_setup_led_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.ops.setup_led != ambr_setup_led_generic) return AMBR_ERR_CONFIG;
  if (hw->phy.media_type == ambr_media_type_fiber) {
    const u32 ledctl = ambr_read_reg(hw, AMBR_LED_CTRL);
    hw->mac.led_ctrl_default = ledctl;
    ambr_write_reg(hw, AMBR_LED_CTRL, (ledctl & ~0xCFu) | kLedModeOff);
  } else if (hw->phy.media_type == ambr_media_type_copper) {
    ambr_write_reg(hw, AMBR_LED_CTRL, hw->mac.led_ctrl_mode1);
  }
  return AMBR_SUCCESS;
}

s32 ambr_cleanup_led_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_write_reg(hw, AMBR_LED_CTRL, hw->mac.led_ctrl_default);
  return AMBR_SUCCESS;
}

s32 ambr_led_on_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.media_type == ambr_media_type_copper) {
    ambr_write_reg(hw, AMBR_LED_CTRL, hw->mac.led_ctrl_mode2);
  } else if (hw->phy.media_type == ambr_media_type_fiber) {
    const u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
    ambr_write_reg(hw, AMBR_CTRL, (ctrl & ~AMBR_CTRL_SWDPIN0) | AMBR_CTRL_SWDPIO0);
  }
  return AMBR_SUCCESS;
}

s32 ambr_led_off_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.media_type == ambr_media_type_copper) {
    ambr_write_reg(hw, AMBR_LED_CTRL, hw->mac.led_ctrl_mode1);
  } else if (hw->phy.media_type == ambr_media_type_fiber) {
    const u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
    ambr_write_reg(hw, AMBR_CTRL, ctrl | AMBR_CTRL_SWDPIN0 | AMBR_CTRL_SWDPIO0);
  }
  return AMBR_SUCCESS;
}

void ambr_set_led_ops_generic(struct ambr_mac_info* mac) {
  mac->ops.id_led_init = ambr_id_led_init_generic;
  mac->ops.blink_led = ambr_blink_led_generic;
  mac->ops.setup_led = ambr_setup_led_generic;
  mac->ops.cleanup_led = ambr_cleanup_led_generic;
  mac->ops.led_on = ambr_led_on_generic;
  mac->ops.led_off = ambr_led_off_generic;
}

s32 ambr_blink_led_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.media_type == ambr_media_type_fiber) {
    ambr_write_reg(hw, AMBR_LED_CTRL, kLedBlinkOn);
    return AMBR_SUCCESS;
  }
  u32 ledctl = hw->mac.led_ctrl_mode2;
  for (u32 led = 0; led < 4; led++) {
    const u32 mode = LedField(hw->mac.led_ctrl_mode2, led);
    const bool inverted = LedField(hw->mac.led_ctrl_default, led) & kLedInvert;
    if ((mode == kLedModeOn && !inverted) || (mode == kLedModeOff && inverted)) {
      ledctl &= ~(kLedModeMask << (8 * led));
      ledctl |= kLedBlinkOn << (8 * led);
    }
  }
  ambr_write_reg(hw, AMBR_LED_CTRL, ledctl);
  return AMBR_SUCCESS;
}

// ---- Statistics ----

void ambr_clear_hw_cntrs_base_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  static constexpr u32 kCounters[] = {
      0x4000, 0x4008, 0x4010, 0x4014, 0x4018, 0x401C, 0x4020, 0x4028, 0x4030, 0x4038,
      0x4040, 0x4048, 0x404C, 0x4050, 0x4054, 0x4058, 0x4074, 0x4078, 0x407C, 0x4080,
      0x4088, 0x408C, 0x4090, 0x4094, 0x40A0, 0x40A4, 0x40A8, 0x40AC, 0x40B0, 0x40C0,
      0x40C4, 0x40C8, 0x40CC, 0x40D0, 0x40D4, 0x40F0, 0x40F4,
  };
  for (u32 reg : kCounters) ambr_read_reg(hw, reg);
}

// ---- Software/firmware semaphore and auto-read ----

s32 ambr_get_hw_semaphore_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const s32 tries = hw->nvm.word_size + 1;
  s32 i = 0;
  for (; i < tries; i++) {
    if (!(ambr_read_reg(hw, AMBR_SW_SEMAPHORE) & AMBR_SWSM_SMBI)) break;
    NalDelayMicroseconds(50);
  }
  if (i == tries) {
    NAL_DEBUGOUT("%s: Driver can't access device - SMBI bit is set.\n");
    return AMBR_ERR_NVM;
  }
  for (i = 0; i < tries; i++) {
    ambr_write_reg(hw, AMBR_SW_SEMAPHORE, ambr_read_reg(hw, AMBR_SW_SEMAPHORE) | AMBR_SWSM_SWESMBI);
    if (ambr_read_reg(hw, AMBR_SW_SEMAPHORE) & AMBR_SWSM_SWESMBI) break;
    NalDelayMicroseconds(50);
  }
  if (i == tries) {
    ambr_put_hw_semaphore_generic(hw);
    NAL_DEBUGOUT("%s: Driver can't access the NVM\n");
    return AMBR_ERR_NVM;
  }
  return AMBR_SUCCESS;
}

void ambr_put_hw_semaphore_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_write_reg(hw, AMBR_SW_SEMAPHORE,
                 ambr_read_reg(hw, AMBR_SW_SEMAPHORE) & ~(AMBR_SWSM_SMBI | AMBR_SWSM_SWESMBI));
}

s32 ambr_get_auto_rd_done_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  for (u32 i = 0; i < 10; i++) {
    if (ambr_read_reg(hw, AMBR_EECD) & AMBR_EECD_AUTO_RD) return AMBR_SUCCESS;
    NalDelayMilliseconds(1);
  }
  NAL_DEBUGOUT("%s: Auto read by HW from NVM has not completed.\n");
  return AMBR_ERR_CFG_CYCLE_NOT_DONE;
}

// ---- Bus information and LAN function ----

s32 ambr_get_bus_info_pci_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 status = ambr_read_reg(hw, AMBR_STATUS);
  struct ambr_bus_info& bus = hw->bus;
  bus.type = (status & AMBR_STATUS_PCIX_MODE) ? ambr_bus_type_pcix : ambr_bus_type_pci;
  if (bus.type == ambr_bus_type_pci) {
    bus.speed = (status & AMBR_STATUS_PCI66) ? ambr_bus_speed_66 : ambr_bus_speed_33;
  } else {
    static constexpr ambr_bus_speed kPcixSpeeds[4] = {ambr_bus_speed_66, ambr_bus_speed_100,
                                                      ambr_bus_speed_133, ambr_bus_speed_reserved};
    bus.speed = kPcixSpeeds[(status & AMBR_STATUS_PCIX_SPEED) >> AMBR_STATUS_PCIX_SPEED_SHIFT];
  }
  bus.width = (status & AMBR_STATUS_BUS64) ? ambr_bus_width_64 : ambr_bus_width_32;
  hw->mac.ops.set_lan_id(hw);
  return AMBR_SUCCESS;
}

s32 ambr_get_bus_info_pcie_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  hw->bus.type = ambr_bus_type_pci_express;
  u16 link_status = 0;
  if (ambr_read_pcie_capability(hw, 0x12, &link_status) != AMBR_SUCCESS) {
    hw->bus.speed = ambr_bus_speed_unknown;
    hw->bus.width = ambr_bus_width_unknown;
  }
  hw->mac.ops.set_lan_id(hw);
  return AMBR_SUCCESS;
}

void ambr_set_lan_id_from_status(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  hw->bus.func = static_cast<u16>((ambr_read_reg(hw, AMBR_STATUS) & AMBR_STATUS_FUNC_MASK) >>
                                  AMBR_STATUS_FUNC_SHIFT);
}

void ambr_set_lan_id_fixed_zero(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  hw->bus.func = 0;
}

void ambr_set_lan_id_pci_multifunction(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u16 header = 0;
  ambr_read_pci_config_word(hw, kPciHeaderTypeOffset, &header);
  if (header & kPciHeaderMultifunction) {
    ambr_set_lan_id_from_status(hw);
  } else {
    hw->bus.func = 0;
  }
}

// ---- PCI Express master, no-snoop, PCI-X read byte count ----

s32 ambr_disable_pcie_master_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->bus.type != ambr_bus_type_pci_express) return AMBR_SUCCESS;
  ambr_write_reg(hw, AMBR_CTRL, ambr_read_reg(hw, AMBR_CTRL) | AMBR_CTRL_MASTER_DISABLE);
  for (u32 i = 0; i < 800; i++) {
    if (!(ambr_read_reg(hw, AMBR_STATUS) & AMBR_STATUS_GIO_MASTER_ENABLE)) return AMBR_SUCCESS;
    NalDelayMicroseconds(100);
  }
  NAL_DEBUGOUT("%s: Master requests are pending.\n");
  return AMBR_ERR_MASTER_REQUESTS_PENDING;
}

s32 ambr_disable_pcie_master(struct ambr_hw* hw) {
  return ambr_disable_pcie_master_generic(hw);
}

s32 ambr_enable_pcie_master_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->bus.type == ambr_bus_type_pci_express) {
    ambr_write_reg(hw, AMBR_CTRL, ambr_read_reg(hw, AMBR_CTRL) & ~AMBR_CTRL_MASTER_DISABLE);
  }
  return AMBR_SUCCESS;
}

void ambr_set_pcie_no_snoop_generic(struct ambr_hw* hw, u32 no_snoop) {
  NAL_DEBUGFUNC();
  if (hw->bus.type != ambr_bus_type_pci_express || no_snoop == 0) return;
  const u32 value = ambr_read_reg(hw, AMBR_PCIE_CTRL);
  ambr_write_reg(hw, AMBR_PCIE_CTRL, (value & ~0x3Fu) | (no_snoop & 0x3F));
}

void ambr_pcix_mmrbc_workaround_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->bus.type != ambr_bus_type_pcix) return;
  u16 command = 0;
  u16 status = 0;
  ambr_read_pci_config_word(hw, kPcixCommand, &command);
  ambr_read_pci_config_word(hw, kPcixStatusHigh, &status);
  const u16 byte_count = (command & 0x000C) >> 2;
  u16 maximum = (status & 0x0060) >> 5;
  if (maximum == 3) maximum = 2;
  if (maximum < byte_count) {
    command = static_cast<u16>((command & ~0x000C) | maximum << 2);
    ambr_write_pci_config_word(hw, kPcixCommand, &command);
  }
}

// ---- Adaptive IFS ----

void ambr_reset_adaptive_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  struct ambr_mac_info& mac = hw->mac;
  if (!mac.adaptive_ifs) {
    NAL_DEBUGOUT("%s: Not in Adaptive IFS mode!\n");
    return;
  }
  mac.current_ifs_val = 0;
  mac.ifs_min_val = 40;
  mac.ifs_max_val = 80;
  mac.ifs_step_size = 10;
  mac.ifs_ratio = 4;
  mac.in_ifs_mode = false;
  ambr_write_reg(hw, AMBR_ADAPTIVE_IFS, 0);
}

void ambr_reset_adaptive(struct ambr_hw* hw) {
  ambr_reset_adaptive_generic(hw);
}

void ambr_update_adaptive_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  struct ambr_mac_info& mac = hw->mac;
  if (!mac.adaptive_ifs) {
    NAL_DEBUGOUT("%s: Not in Adaptive IFS mode!\n");
    return;
  }
  if (mac.collision_delta * mac.ifs_ratio > mac.tx_packet_delta) {
    if (mac.tx_packet_delta > 1000) {
      mac.in_ifs_mode = true;
      if (mac.current_ifs_val < mac.ifs_max_val) {
        mac.current_ifs_val = mac.current_ifs_val == 0
                                  ? mac.ifs_min_val
                                  : static_cast<u16>(mac.current_ifs_val + mac.ifs_step_size);
        ambr_write_reg(hw, AMBR_ADAPTIVE_IFS, mac.current_ifs_val);
      }
    }
  } else if (mac.in_ifs_mode && mac.tx_packet_delta <= 1000) {
    mac.current_ifs_val = 0;
    mac.in_ifs_mode = false;
    ambr_write_reg(hw, AMBR_ADAPTIVE_IFS, 0);
  }
}

void ambr_update_adaptive(struct ambr_hw* hw) {
  ambr_update_adaptive_generic(hw);
}

// ---- Collision distance, MDI setting, 8-bit control registers, stop ----

void ambr_config_collision_dist_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 tctl = ambr_read_reg(hw, AMBR_TX_CTRL);
  tctl = (tctl & ~kCollisionDistanceMask) | kCollisionDistance << kCollisionDistanceShift;
  ambr_write_reg(hw, AMBR_TX_CTRL, tctl);
  ambr_write_flush(hw);
}

s32 ambr_validate_mdi_setting_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.autoneg || hw->phy.mdix == 1 || hw->phy.mdix == 2) return AMBR_SUCCESS;
  NAL_DEBUGOUT("%s: Invalid MDI setting detected\n");
  hw->phy.mdix = 1;
  return AMBR_ERR_CONFIG;
}

s32 ambr_validate_mdi_setting_crossover_generic(struct ambr_hw*) {
  NAL_DEBUGFUNC();
  return AMBR_SUCCESS;
}

s32 ambr_write_8bit_ctrl_reg_generic(struct ambr_hw* hw, u32 reg, u32 offset, u8 data) {
  NAL_DEBUGFUNC();
  ambr_write_reg(hw, reg, data | offset << 8);
  for (u32 i = 0; i < 640; i++) {
    NalDelayMicroseconds(5);
    if (ambr_read_reg(hw, reg) & 0x80000000) return AMBR_SUCCESS;
  }
  NAL_DEBUGOUT("%s: Reg %08x did not indicate ready\n", reg);
  return AMBR_ERR_PHY;
}

s32 ambr_write_8bit_ctrl_reg(struct ambr_hw* hw, u32 reg, u32 offset, u8 data) {
  return ambr_write_8bit_ctrl_reg_generic(hw, reg, offset, data);
}

void ambr_stop_adapter(struct ambr_hw* hw, bool* adapter_stopped) {
  NAL_DEBUGFUNC();
  if (*adapter_stopped) {
    NAL_DEBUGOUT("%s: Exiting because the adapter is already stopped!!!\n");
    return;
  }
  NAL_DEBUGOUT("%s: Masking off all interrupts\n");
  ambr_write_reg(hw, AMBR_IMC, 0xFFFFFFFF);
  *adapter_stopped = true;
  hw->mac.ops.reset_hw(hw);
}
