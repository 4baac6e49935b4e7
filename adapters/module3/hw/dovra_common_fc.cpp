// Flow control of the Dovra MACs: advertising the requested pause
// abilities per medium, resolving the negotiated mode from both sides'
// abilities, programming the pause logic and water marks; and the link
// helpers that go with it: the multispeed fiber set-up, the modules' soft
// rate select and the crosstalk check.
#include "dovra_common.h"
#include "dovra_phy.h"
#include "nalos.h"

namespace {

bool IsFiber(u32 media) {
  return media == dovra_media_type_fiber || media == dovra_media_type_fiber_fixed ||
         media == dovra_media_type_fiber_qsfp;
}

constexpr u32 kTxPause = 0x2;  // the transmit-pause bit of a mode
constexpr u32 kBufferReserve = 0x6000;

}  // namespace

s32 dovra_setup_fc_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->fc.strict_ieee && hw->fc.requested_mode == dovra_fc_rx_pause) {
    NAL_DEBUGOUT("%s: dovra_fc_rx_pause not valid in strict IEEE mode\n\n");
    return DOVRA_ERR_INVALID_LINK_SETTINGS;
  }
  if (hw->fc.requested_mode == dovra_fc_default) hw->fc.requested_mode = dovra_fc_full;
  // The mode is checked before anything is read, so that a refused mode
  // leaves no lock taken by a protected read behind.
  if (hw->fc.requested_mode > dovra_fc_full) {
    NAL_DEBUGOUT("%s: Flow control param set incorrectly\n\n");
    return DOVRA_ERR_CONFIG;
  }

  const u32 media = hw->phy.media_type;
  u32 reg = 0;
  u32 reg_bp = 0;
  u16 reg_cu = 0;
  bool locked = false;
  if (media == dovra_media_type_backplane) {
    const s32 status = hw->mac.ops.read_autoneg_control(hw, &locked, &reg_bp);
    if (status != DOVRA_SUCCESS) return status;
    reg = dovra_read_reg(hw, DOVRA_PCS1GANA);
  } else if (IsFiber(media)) {
    reg = dovra_read_reg(hw, DOVRA_PCS1GANA);
  } else if (media == dovra_media_type_copper) {
    (void)hw->phy.ops.read_reg(hw, DOVRA_MDIO_AUTO_NEG_ADVT, DOVRA_MDIO_AUTO_NEG_DEV_TYPE, &reg_cu);
  }

  switch (hw->fc.requested_mode) {
    case dovra_fc_none:
      reg &= ~(DOVRA_PCS1GANA_SYM_PAUSE | DOVRA_PCS1GANA_ASM_PAUSE);
      reg_bp &= ~(DOVRA_AUTOC_SYM_PAUSE | DOVRA_AUTOC_ASM_PAUSE);
      reg_cu = static_cast<u16>(reg_cu & ~(DOVRA_TAF_SYM_PAUSE | DOVRA_TAF_ASM_PAUSE));
      break;
    case dovra_fc_tx_pause:
      reg |= DOVRA_PCS1GANA_ASM_PAUSE;
      reg &= ~DOVRA_PCS1GANA_SYM_PAUSE;
      reg_bp |= DOVRA_AUTOC_ASM_PAUSE;
      reg_bp &= ~DOVRA_AUTOC_SYM_PAUSE;
      reg_cu = static_cast<u16>((reg_cu | DOVRA_TAF_ASM_PAUSE) & ~DOVRA_TAF_SYM_PAUSE);
      break;
    default:  // receive pause only is advertised as both kinds, as full is
      reg |= DOVRA_PCS1GANA_SYM_PAUSE | DOVRA_PCS1GANA_ASM_PAUSE;
      reg_bp |= DOVRA_AUTOC_SYM_PAUSE | DOVRA_AUTOC_ASM_PAUSE;
      reg_cu = static_cast<u16>(reg_cu | DOVRA_TAF_SYM_PAUSE | DOVRA_TAF_ASM_PAUSE);
      break;
  }

  if (hw->mac.type < dovra_mac_DovraC) {
    dovra_write_reg(hw, DOVRA_PCS1GANA, reg);
    u32 lctl = dovra_read_reg(hw, DOVRA_PCS1GLCTL);
    if (hw->fc.strict_ieee) lctl &= ~DOVRA_PCS1GLCTL_AN_1G_TIMEOUT_EN;
    dovra_write_reg(hw, DOVRA_PCS1GLCTL, lctl);
    NAL_DEBUGOUT("%s: Set up FC; PCS1GLCTL = 0x%08X\n", lctl);
  }

  if (media == dovra_media_type_backplane) {
    reg_bp |= DOVRA_AUTOC_AN_RESTART;
    const s32 status = hw->mac.ops.write_autoneg_control(hw, reg_bp, locked);
    if (status != DOVRA_SUCCESS) return status;
  } else if (media == dovra_media_type_copper && dovra_device_supports_autoneg_fc(hw)) {
    (void)hw->phy.ops.write_reg(hw, DOVRA_MDIO_AUTO_NEG_ADVT, DOVRA_MDIO_AUTO_NEG_DEV_TYPE, reg_cu);
  }
  NAL_DEBUGOUT("%s: Set up FC; PCS1GLCTL = 0x%08X\n", reg);
  return DOVRA_SUCCESS;
}

bool dovra_device_supports_autoneg_fc(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  bool supported = false;
  switch (hw->phy.media_type) {
    case dovra_media_type_fiber:
    case dovra_media_type_fiber_fixed:
    case dovra_media_type_fiber_qsfp:
      if (dovra_device_in(hw->device_id, nalids::dovra::kNoFcAutonegFiber)) {
        supported = false;
      } else {
        u32 speed = 0;
        bool link_up = false;
        (void)hw->mac.ops.check_link(hw, &speed, &link_up, false);
        // Pause is negotiated on fiber at 1 Gb/s only.
        supported = link_up ? speed == DOVRA_LINK_SPEED_1GB_FULL : true;
      }
      break;
    case dovra_media_type_copper:
      supported = dovra_device_in(hw->device_id, nalids::dovra::kFcAutonegCopper);
      break;
    case dovra_media_type_backplane:
      supported = hw->device_id != nalids::dovra::kNoFcAutonegBackplane;
      break;
    default:
      break;
  }
  if (!supported)
    NAL_DEBUGOUT("%s: Device %x does not support flow control autoneg\n", hw->device_id);
  return supported;
}

void dovra_fc_autoneg(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  s32 status = DOVRA_ERR_FC_NOT_NEGOTIATED;
  if (hw->fc.disable_fc_autoneg) {
    NAL_DEBUGOUT("%s: Flow control autoneg is disabled\n");
  } else {
    u32 speed = 0;
    bool link_up = false;
    (void)hw->mac.ops.check_link(hw, &speed, &link_up, false);
    if (!link_up) {
      NAL_DEBUGOUT("%s: The link is down\n");
    } else {
      switch (hw->phy.media_type) {
        case dovra_media_type_fiber:
        case dovra_media_type_fiber_fixed:
        case dovra_media_type_fiber_qsfp:
          if (speed == DOVRA_LINK_SPEED_1GB_FULL) status = dovra_fc_autoneg_fiber(hw);
          break;
        case dovra_media_type_backplane:
          status = dovra_fc_autoneg_backplane(hw);
          break;
        case dovra_media_type_copper:
          if (dovra_device_supports_autoneg_fc(hw)) status = dovra_fc_autoneg_copper(hw);
          break;
        default:
          break;
      }
    }
  }
  if (status == DOVRA_SUCCESS) {
    hw->fc.fc_was_autonegged = true;
  } else {
    hw->fc.fc_was_autonegged = false;
    hw->fc.current_mode = hw->fc.requested_mode;
  }
}

s32 dovra_fc_enable_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->fc.pause_time == 0) return DOVRA_ERR_INVALID_LINK_SETTINGS;
  if (hw->fc.current_mode & kTxPause) {
    for (u32 i = 0; i < DOVRA_MAX_TRAFFIC_CLASS; i++) {
      if (hw->fc.high_water[i] &&
          (!hw->fc.low_water[i] || hw->fc.low_water[i] >= hw->fc.high_water[i])) {
        NAL_DEBUGOUT("%s: Invalid water mark configuration\n");
        return DOVRA_ERR_INVALID_LINK_SETTINGS;
      }
    }
  }
  hw->mac.ops.fc_autoneg(hw);

  u32 mflcn = dovra_read_reg(hw, DOVRA_MFLCN) & ~DOVRA_MFLCN_RPFCE_MASK;
  u32 fccfg = dovra_read_reg(hw, DOVRA_FCCFG) & ~DOVRA_FCCFG_TFCE_MASK;
  switch (hw->fc.current_mode) {
    case dovra_fc_none:
      break;
    case dovra_fc_rx_pause:
      mflcn |= DOVRA_MFLCN_RFCE;
      break;
    case dovra_fc_tx_pause:
      fccfg |= DOVRA_FCCFG_TFCE_802_3X;
      break;
    case dovra_fc_full:
      mflcn |= DOVRA_MFLCN_RFCE;
      fccfg |= DOVRA_FCCFG_TFCE_802_3X;
      break;
    default:
      NAL_DEBUGOUT("%s: Flow control param set incorrectly\n\n");
      return DOVRA_ERR_CONFIG;
  }
  dovra_write_reg(hw, DOVRA_MFLCN, mflcn | DOVRA_MFLCN_PMCF);
  dovra_write_reg(hw, DOVRA_FCCFG, fccfg);

  for (u32 i = 0; i < DOVRA_MAX_TRAFFIC_CLASS; i++) {
    if ((hw->fc.current_mode & kTxPause) && hw->fc.high_water[i]) {
      dovra_write_reg(hw, DOVRA_FCRTL0 + 4 * i, hw->fc.low_water[i] << 10 | DOVRA_FCRTL_XONE);
      dovra_write_reg(hw, DOVRA_FCRTH0 + 4 * i, hw->fc.high_water[i] << 10 | DOVRA_FCRTH_FCEN);
    } else {
      // The threshold sits 24 KB below the class's buffer; a buffer
      // smaller than that (an unused class has none) has no threshold.
      dovra_write_reg(hw, DOVRA_FCRTL0 + 4 * i, 0);
      const u32 size = dovra_read_reg(hw, DOVRA_RXPBSIZE0 + 4 * i);
      dovra_write_reg(hw, DOVRA_FCRTH0 + 4 * i, size >= kBufferReserve ? size - kBufferReserve : 0);
    }
  }
  const u32 timer = static_cast<u32>(hw->fc.pause_time) * 0x00010001;
  for (u32 i = 0; i < DOVRA_MAX_TRAFFIC_CLASS / 2; i++)
    dovra_write_reg(hw, DOVRA_FCTTV0 + 4 * i, timer);
  dovra_write_reg(hw, DOVRA_FCRTV, hw->fc.pause_time / 2u);
  return DOVRA_SUCCESS;
}

// ---- Resolution from both sides' abilities ----

s32 dovra_negotiate_fc(struct dovra_hw* hw, u32 adv_reg, u32 lp_reg, u32 adv_sym, u32 adv_asm,
                       u32 lp_sym, u32 lp_asm) {
  if (adv_reg == 0 || lp_reg == 0) {
    NAL_DEBUGOUT(
        "%s: Local or link partner's advertised flow control settings are NULL. Local: %x, link "
        "partner: %x\n\n",
        adv_reg, lp_reg);
    return DOVRA_ERR_FC_NOT_NEGOTIATED;
  }
  if ((adv_reg & adv_sym) && (lp_reg & lp_sym)) {
    // Both sides pause symmetrically: full unless the caller asked for less.
    if (hw->fc.requested_mode == dovra_fc_full) {
      hw->fc.current_mode = dovra_fc_full;
      NAL_DEBUGOUT("%s: Flow Control = FULL.\n");
    } else {
      hw->fc.current_mode = dovra_fc_rx_pause;
      NAL_DEBUGOUT("%s: Flow Control=RX PAUSE frames only\n");
    }
  } else if (!(adv_reg & adv_sym) && (adv_reg & adv_asm) && (lp_reg & lp_sym) &&
             (lp_reg & lp_asm)) {
    hw->fc.current_mode = dovra_fc_tx_pause;
    NAL_DEBUGOUT("%s: Flow Control = TX PAUSE frames only.\n");
  } else if ((adv_reg & adv_sym) && (adv_reg & adv_asm) && !(lp_reg & lp_sym) &&
             (lp_reg & lp_asm)) {
    hw->fc.current_mode = dovra_fc_rx_pause;
    NAL_DEBUGOUT("%s: Flow Control = RX PAUSE frames only.\n");
  } else {
    hw->fc.current_mode = dovra_fc_none;
    NAL_DEBUGOUT("%s: Flow Control = NONE.\n");
  }
  return DOVRA_SUCCESS;
}

s32 dovra_fc_autoneg_fiber(struct dovra_hw* hw) {
  const u32 linkstat = dovra_read_reg(hw, DOVRA_PCS1GLSTA);
  if (!(linkstat & DOVRA_PCS1GLSTA_AN_COMPLETE) || (linkstat & DOVRA_PCS1GLSTA_AN_TIMED_OUT)) {
    NAL_DEBUGOUT("%s: Auto-Negotiation did not complete or timed out\n");
    return DOVRA_ERR_FC_NOT_NEGOTIATED;
  }
  const u32 adv = dovra_read_reg(hw, DOVRA_PCS1GANA);
  const u32 lp = dovra_read_reg(hw, DOVRA_PCS1GANLP);
  return dovra_negotiate_fc(hw, adv, lp, DOVRA_PCS1GANA_SYM_PAUSE, DOVRA_PCS1GANA_ASM_PAUSE,
                            DOVRA_PCS1GANA_SYM_PAUSE, DOVRA_PCS1GANA_ASM_PAUSE);
}

s32 dovra_fc_autoneg_backplane(struct dovra_hw* hw) {
  const u32 links = dovra_read_reg(hw, DOVRA_LINKS);
  if (!(links & DOVRA_LINKS_KX_AN_COMP)) {
    NAL_DEBUGOUT("%s: Auto-Negotiation did not complete\n");
    return DOVRA_ERR_FC_NOT_NEGOTIATED;
  }
  if (hw->mac.type == dovra_mac_DovraB &&
      !(dovra_read_reg(hw, DOVRA_LINKS2) & DOVRA_LINKS2_AN_SUPPORTED)) {
    NAL_DEBUGOUT("%s: Link partner is not AN enabled\n");
    return DOVRA_ERR_FC_NOT_NEGOTIATED;
  }
  const u32 autoc = dovra_read_reg(hw, DOVRA_AUTOC);
  const u32 anlp1 = dovra_read_reg(hw, DOVRA_ANLP1);
  return dovra_negotiate_fc(hw, autoc, anlp1, DOVRA_AUTOC_SYM_PAUSE, DOVRA_AUTOC_ASM_PAUSE,
                            DOVRA_ANLP1_SYM_PAUSE, DOVRA_ANLP1_ASM_PAUSE);
}

s32 dovra_fc_autoneg_copper(struct dovra_hw* hw) {
  u16 adv = 0;
  u16 lp = 0;
  (void)hw->phy.ops.read_reg(hw, DOVRA_MDIO_AUTO_NEG_ADVT, DOVRA_MDIO_AUTO_NEG_DEV_TYPE, &adv);
  (void)hw->phy.ops.read_reg(hw, DOVRA_MDIO_AUTO_NEG_LP, DOVRA_MDIO_AUTO_NEG_DEV_TYPE, &lp);
  return dovra_negotiate_fc(hw, adv, lp, DOVRA_TAF_SYM_PAUSE, DOVRA_TAF_ASM_PAUSE,
                            DOVRA_TAF_SYM_PAUSE, DOVRA_TAF_ASM_PAUSE);
}

bool dovra_need_crosstalk_fix(struct dovra_hw* hw) {
  if (!hw->need_crosstalk_fix) return false;
  const u32 media = hw->mac.ops.get_media_type(hw);
  return media == dovra_media_type_fiber || media == dovra_media_type_fiber_qsfp;
}

// ---- Multispeed fiber ----

s32 dovra_setup_mac_link_multispeed_fiber(struct dovra_hw* hw, u32 speed,
                                          bool autoneg_wait_to_complete) {
  NAL_DEBUGFUNC();
  u32 link_speed = 0;
  bool autoneg = false;
  s32 status = dovra_get_link_capabilities(hw, &link_speed, &autoneg);
  if (status != DOVRA_SUCCESS) return status;
  speed &= link_speed;

  u32 highest = DOVRA_LINK_SPEED_UNKNOWN;
  u32 tried = 0;
  bool link_up = false;
  const auto select_rate = [hw](u32 rate) {
    switch (hw->phy.media_type) {
      case dovra_media_type_fiber:
      case dovra_media_type_fiber_fixed:
        dovra_set_rate_select_speed(hw, rate);
        break;
      case dovra_media_type_fiber_qsfp:
        break;  // the module follows the MAC
      default:
        NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: Unexpected media type.\n",
                      "dovra_setup_mac_link_multispeed_fiber");
        break;
    }
  };

  if (speed & DOVRA_LINK_SPEED_10GB_FULL) {
    tried++;
    highest = DOVRA_LINK_SPEED_10GB_FULL;
    select_rate(DOVRA_LINK_SPEED_10GB_FULL);
    NalDelayMilliseconds(40);
    status = dovra_setup_mac_link(hw, DOVRA_LINK_SPEED_10GB_FULL, autoneg_wait_to_complete);
    if (status != DOVRA_SUCCESS) return status;
    dovra_flap_tx_laser(hw);
    for (u32 i = 0; i < 5; i++) {
      NalDelayMilliseconds(100);
      status = dovra_check_link(hw, &link_speed, &link_up, false);
      if (status != DOVRA_SUCCESS) return status;
      if (link_up) break;
    }
  }
  if (!link_up && (speed & DOVRA_LINK_SPEED_1GB_FULL)) {
    tried++;
    if (highest == DOVRA_LINK_SPEED_UNKNOWN) highest = DOVRA_LINK_SPEED_1GB_FULL;
    select_rate(DOVRA_LINK_SPEED_1GB_FULL);
    NalDelayMilliseconds(40);
    status = dovra_setup_mac_link(hw, DOVRA_LINK_SPEED_1GB_FULL, autoneg_wait_to_complete);
    if (status != DOVRA_SUCCESS) return status;
    dovra_flap_tx_laser(hw);
    NalDelayMilliseconds(100);
    status = dovra_check_link(hw, &link_speed, &link_up, false);
    if (status != DOVRA_SUCCESS) return status;
  }
  // No link at any speed: settle on the highest one tried.
  if (!link_up && tried > 1)
    status = dovra_setup_mac_link_multispeed_fiber(hw, highest, autoneg_wait_to_complete);

  hw->phy.autoneg_advertised = 0;
  if (speed & DOVRA_LINK_SPEED_10GB_FULL) hw->phy.autoneg_advertised |= DOVRA_LINK_SPEED_10GB_FULL;
  if (speed & DOVRA_LINK_SPEED_1GB_FULL) hw->phy.autoneg_advertised |= DOVRA_LINK_SPEED_1GB_FULL;
  return status;
}

void dovra_set_soft_rate_select_speed(struct dovra_hw* hw, u32 speed) {
  NAL_DEBUGFUNC();
  constexpr u8 kRateSelect = 0x08;
  constexpr u8 kStatusControl = 110, kExtendedControl = 118;
  u8 rs = 0;
  switch (speed) {
    case DOVRA_LINK_SPEED_10GB_FULL:
      rs = kRateSelect;
      break;
    case DOVRA_LINK_SPEED_1GB_FULL:
      rs = 0;
      break;
    default:
      NAL_DEBUGOUT("%s: Invalid fixed module speed\n");
      return;
  }
  u8 value = 0;
  if (hw->phy.ops.read_i2c_byte(hw, kStatusControl, DOVRA_I2C_EEPROM_DEV_ADDR2, &value) !=
      DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: Failed to read Rx Rate Select RS0\n");
    return;
  }
  value = static_cast<u8>((value & ~kRateSelect) | rs);
  if (hw->phy.ops.write_i2c_byte(hw, kStatusControl, DOVRA_I2C_EEPROM_DEV_ADDR2, value) !=
      DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: Failed to write Rx Rate Select RS0\n");
    return;
  }
  if (hw->phy.ops.read_i2c_byte(hw, kExtendedControl, DOVRA_I2C_EEPROM_DEV_ADDR2, &value) !=
      DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: Failed to read Rx Rate Select RS1\n");
    return;
  }
  value = static_cast<u8>((value & ~kRateSelect) | rs);
  if (hw->phy.ops.write_i2c_byte(hw, kExtendedControl, DOVRA_I2C_EEPROM_DEV_ADDR2, value) !=
      DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: Failed to write Rx Rate Select RS1\n");
  }
}
