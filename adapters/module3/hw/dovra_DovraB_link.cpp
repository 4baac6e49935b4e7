// DovraB link set-up: the link routines a port's media and module choose,
// its capabilities, the laser and rate-select pins of the fiber boards, the
// MAC link set-up on the autonegotiation control register with the
// backplane boards' smartspeed fall-back, the link start, the pipeline
// reset that makes a new link mode take effect, the copper link and the
// SFP+ module set-up that loads the analog init sequence from the EEPROM.
#include "dovra_models.h"
#include "nalos.h"

namespace {

bool BackplaneAutoneg(u32 lms) {
  return lms == DOVRA_AUTOC_LMS_KX4_AN || lms == DOVRA_AUTOC_LMS_KX4_AN_1G_AN ||
         lms == DOVRA_AUTOC_LMS_KX4_KX_KR_SGMII;
}

bool OneGigMode(u32 lms) {
  return lms == DOVRA_AUTOC_LMS_1G_LINK_NO_AN || lms == DOVRA_AUTOC_LMS_1G_AN;
}

// Waits up to 45 x 100 ms for KX/KX4/KR autonegotiation to complete.
s32 WaitBackplaneAutoneg(struct dovra_hw* hw, const char* routine) {
  for (u32 i = 0; i < 45; i++) {
    if (dovra_read_reg(hw, DOVRA_LINKS) & DOVRA_LINKS_KX_AN_COMP) return DOVRA_SUCCESS;
    NalDelayMilliseconds(100);
  }
  NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: Autoneg did not complete.\n", routine);
  return DOVRA_ERR_AUTONEG_NOT_COMPLETE;
}

// Checks the link up to `tries` times, 100 ms apart; stops at link up or a
// failure.
s32 PollLink(struct dovra_hw* hw, u32 tries, u32* speed, bool* link_up) {
  for (u32 i = 0; i < tries; i++) {
    NalDelayMilliseconds(100);
    const s32 status = dovra_check_link(hw, speed, link_up, false);
    if (status != DOVRA_SUCCESS || *link_up) return status;
  }
  return DOVRA_SUCCESS;
}

}  // namespace

void dovra_init_mac_link_ops_DovraB(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  struct dovra_mac_ops& mac = hw->mac.ops;
  if (mac.get_media_type(hw) == dovra_media_type_fiber && !dovra_mng_enabled(hw)) {
    mac.disable_tx_laser = dovra_disable_tx_laser_multispeed_fiber;
    mac.enable_tx_laser = dovra_enable_tx_laser_multispeed_fiber;
    mac.flap_tx_laser = dovra_flap_tx_laser_multispeed_fiber;
  } else {
    mac.disable_tx_laser = nullptr;
    mac.enable_tx_laser = nullptr;
    mac.flap_tx_laser = nullptr;
  }
  if (hw->phy.multispeed_fiber) {
    mac.setup_link = dovra_setup_mac_link_multispeed_fiber;
    mac.setup_mac_link = dovra_setup_mac_link_DovraB;
    mac.set_rate_select_speed = dovra_set_hard_rate_select_speed;
    if (dovra_get_media_type(hw) == dovra_media_type_fiber_fixed)
      mac.set_rate_select_speed = dovra_set_soft_rate_select_speed;
  } else if (dovra_get_media_type(hw) == dovra_media_type_backplane && hw->phy.smart_speed <= 1 &&
             !dovra_verify_lesm_fw_enabled_DovraB(hw)) {
    mac.setup_link = dovra_setup_mac_link_smartspeed;
  } else {
    mac.setup_link = dovra_setup_mac_link_DovraB;
  }
}

s32 dovra_get_link_capabilities_DovraB(struct dovra_hw* hw, u32* speed, bool* autoneg) {
  NAL_DEBUGFUNC();
  if (hw->mac.emulation_mode) {
    *speed = DOVRA_LINK_SPEED_1GB_FULL;
    *autoneg = false;
    return DOVRA_SUCCESS;
  }
  if (hw->phy.sfp_type >= dovra_sfp_type_1g_cu_core0 &&
      hw->phy.sfp_type <= dovra_sfp_type_1g_lx_core1) {
    *speed = DOVRA_LINK_SPEED_1GB_FULL;
    *autoneg = true;
    return DOVRA_SUCCESS;
  }
  const u32 autoc =
      hw->mac.orig_link_settings_stored ? hw->mac.orig_autoc : dovra_read_reg(hw, DOVRA_AUTOC);
  const auto backplane_speeds = [autoc] {
    u32 s = DOVRA_LINK_SPEED_UNKNOWN;
    if (autoc & (DOVRA_AUTOC_KR_SUPP | DOVRA_AUTOC_KX4_SUPP)) s |= DOVRA_LINK_SPEED_10GB_FULL;
    if (autoc & DOVRA_AUTOC_KX_SUPP) s |= DOVRA_LINK_SPEED_1GB_FULL;
    return s;
  };
  switch (autoc & DOVRA_AUTOC_LMS_MASK) {
    case DOVRA_AUTOC_LMS_1G_LINK_NO_AN:
      *speed = DOVRA_LINK_SPEED_1GB_FULL;
      *autoneg = false;
      break;
    case DOVRA_AUTOC_LMS_10G_LINK_NO_AN:
    case DOVRA_AUTOC_LMS_10G_SERIAL:
      *speed = DOVRA_LINK_SPEED_10GB_FULL;
      *autoneg = false;
      break;
    case DOVRA_AUTOC_LMS_1G_AN:
      *speed = DOVRA_LINK_SPEED_1GB_FULL;
      *autoneg = true;
      break;
    case DOVRA_AUTOC_LMS_KX4_AN:
    case DOVRA_AUTOC_LMS_KX4_AN_1G_AN:
      *speed = backplane_speeds();
      *autoneg = true;
      break;
    case DOVRA_AUTOC_LMS_KX4_KX_KR_SGMII:
      *speed = DOVRA_LINK_SPEED_100_FULL | backplane_speeds();
      *autoneg = true;
      break;
    default:  // SGMII
      *speed = DOVRA_LINK_SPEED_1GB_FULL | DOVRA_LINK_SPEED_100_FULL;
      *autoneg = false;
      break;
  }
  if (hw->phy.multispeed_fiber) {
    *speed |= DOVRA_LINK_SPEED_10GB_FULL | DOVRA_LINK_SPEED_1GB_FULL;
    *autoneg = hw->phy.media_type != dovra_media_type_fiber_qsfp;
  }
  return DOVRA_SUCCESS;
}

void dovra_disable_tx_laser_multispeed_fiber(struct dovra_hw* hw) {
  const u32 esdp = dovra_read_reg(hw, DOVRA_ESDP);
  if (dovra_check_reset_blocked(hw)) return;
  dovra_write_reg(hw, DOVRA_ESDP, esdp | DOVRA_ESDP_SDP3);
  dovra_write_flush(hw);
  NalDelayMicroseconds(100);
}

void dovra_enable_tx_laser_multispeed_fiber(struct dovra_hw* hw) {
  dovra_write_reg(hw, DOVRA_ESDP, dovra_read_reg(hw, DOVRA_ESDP) & ~DOVRA_ESDP_SDP3);
  dovra_write_flush(hw);
  NalDelayMilliseconds(100);
}

void dovra_flap_tx_laser_multispeed_fiber(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (dovra_check_reset_blocked(hw)) return;
  if (hw->mac.autotry_restart) {
    dovra_disable_tx_laser_multispeed_fiber(hw);
    dovra_enable_tx_laser_multispeed_fiber(hw);
    hw->mac.autotry_restart = false;
  }
}

void dovra_set_hard_rate_select_speed(struct dovra_hw* hw, u32 speed) {
  u32 esdp = dovra_read_reg(hw, DOVRA_ESDP);
  switch (speed) {
    case DOVRA_LINK_SPEED_10GB_FULL:
      esdp |= DOVRA_ESDP_SDP5_DIR | DOVRA_ESDP_SDP5;
      break;
    case DOVRA_LINK_SPEED_1GB_FULL:
      esdp &= ~DOVRA_ESDP_SDP5;
      esdp |= DOVRA_ESDP_SDP5_DIR;
      break;
    default:
      NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: Invalid fixed module speed\n", __func__);
      return;
  }
  dovra_write_reg(hw, DOVRA_ESDP, esdp);
  dovra_write_flush(hw);
}

s32 dovra_setup_mac_link_DovraB(struct dovra_hw* hw, u32 speed, bool autoneg_wait_to_complete) {
  NAL_DEBUGFUNC();
  const u32 autoc = dovra_read_reg(hw, DOVRA_AUTOC);
  const u32 autoc2 = dovra_read_reg(hw, DOVRA_AUTOC2);
  const u32 orig = hw->mac.orig_link_settings_stored ? hw->mac.orig_autoc : autoc;
  const u32 link_mode = autoc & DOVRA_AUTOC_LMS_MASK;
  const u32 pma_1g = autoc & DOVRA_AUTOC_1G_KX;
  const u32 serial_10g = autoc2 & DOVRA_AUTOC2_10G_SERIAL_PMA_PMD_MASK;

  u32 capabilities = DOVRA_LINK_SPEED_UNKNOWN;
  bool autoneg = false;
  s32 status = dovra_get_link_capabilities(hw, &capabilities, &autoneg);
  if (status != DOVRA_SUCCESS) return status;
  speed &= capabilities;
  if (speed == DOVRA_LINK_SPEED_UNKNOWN) return DOVRA_ERR_LINK_SETUP;

  u32 value = autoc;
  if (BackplaneAutoneg(link_mode)) {
    value &= ~(DOVRA_AUTOC_KX4_KX_SUPP_MASK | DOVRA_AUTOC_KR_SUPP);
    if (speed & DOVRA_LINK_SPEED_10GB_FULL) {
      if (orig & DOVRA_AUTOC_KX4_SUPP) value |= DOVRA_AUTOC_KX4_SUPP;
      if ((orig & DOVRA_AUTOC_KR_SUPP) && !hw->phy.smart_speed_active) value |= DOVRA_AUTOC_KR_SUPP;
    }
    if (speed & DOVRA_LINK_SPEED_1GB_FULL) value |= DOVRA_AUTOC_KX_SUPP;
  } else if (pma_1g == 0 && OneGigMode(link_mode)) {
    // 10 Gb/s on an SFI port that was set for 1 Gb/s.
    if (speed == DOVRA_LINK_SPEED_10GB_FULL && serial_10g == DOVRA_AUTOC2_10G_SFI)
      value = (value & ~DOVRA_AUTOC_LMS_MASK) | DOVRA_AUTOC_LMS_10G_SERIAL;
  } else if (serial_10g == DOVRA_AUTOC2_10G_SFI && link_mode == DOVRA_AUTOC_LMS_10G_SERIAL &&
             speed == DOVRA_LINK_SPEED_1GB_FULL && pma_1g == 0) {
    value &= ~DOVRA_AUTOC_LMS_MASK;
    if (autoneg || hw->phy.type == dovra_phy_qsfp_velmar) value |= DOVRA_AUTOC_LMS_1G_AN;
  }

  if (value != autoc) {
    status = hw->mac.ops.write_autoneg_control(hw, value, false);
    if (status != DOVRA_SUCCESS) return status;
    if (autoneg_wait_to_complete && BackplaneAutoneg(link_mode))
      status = WaitBackplaneAutoneg(hw, __func__);
    NalDelayMilliseconds(50);
  }
  return status;
}

s32 dovra_setup_mac_link_smartspeed(struct dovra_hw* hw, u32 speed, bool autoneg_wait_to_complete) {
  NAL_DEBUGFUNC();
  const u32 autoc = dovra_read_reg(hw, DOVRA_AUTOC);
  s32 status = DOVRA_SUCCESS;
  u32 link_speed = DOVRA_LINK_SPEED_UNKNOWN;
  bool link_up = false;

  hw->phy.autoneg_advertised =
      speed & (DOVRA_LINK_SPEED_10GB_FULL | DOVRA_LINK_SPEED_1GB_FULL | DOVRA_LINK_SPEED_100_FULL);
  hw->phy.smart_speed_active = false;

  // Run the whole body once so every exit reports the downgrade alike.
  [&] {
    for (u32 attempt = 0; attempt < 3; attempt++) {
      status = dovra_setup_mac_link_DovraB(hw, speed, autoneg_wait_to_complete);
      if (status != DOVRA_SUCCESS) return;
      status = PollLink(hw, 5, &link_speed, &link_up);
      if (status != DOVRA_SUCCESS || link_up) return;
    }
    // Only KR together with KX or KX4 leaves something to fall back to.
    if (!(autoc & DOVRA_AUTOC_KR_SUPP) || !(autoc & DOVRA_AUTOC_KX4_KX_SUPP_MASK)) return;
    hw->phy.smart_speed_active = true;
    status = dovra_setup_mac_link_DovraB(hw, speed, autoneg_wait_to_complete);
    if (status != DOVRA_SUCCESS) return;
    status = PollLink(hw, 6, &link_speed, &link_up);
    if (status != DOVRA_SUCCESS || link_up) return;
    hw->phy.smart_speed_active = false;
    status = dovra_setup_mac_link_DovraB(hw, speed, autoneg_wait_to_complete);
  }();

  if (link_up && link_speed == DOVRA_LINK_SPEED_1GB_FULL)
    NAL_DEBUGOUT("%s: Smartspeed has downgraded the link speed from the maximum advertised\n");
  return status;
}

s32 dovra_start_mac_link_DovraB(struct dovra_hw* hw, bool autoneg_wait_to_complete) {
  NAL_DEBUGFUNC();
  bool got_lock = false;
  if (dovra_verify_lesm_fw_enabled_DovraB(hw)) {
    const s32 status = hw->mac.ops.acquire_swfw_sync(hw, DOVRA_GSSR_MAC_CSR_SM);
    if (status != DOVRA_SUCCESS) return status;
    got_lock = true;
  }
  (void)dovra_reset_pipeline_DovraB(hw);
  if (got_lock) hw->mac.ops.release_swfw_sync(hw, DOVRA_GSSR_MAC_CSR_SM);

  s32 status = DOVRA_SUCCESS;
  if (autoneg_wait_to_complete &&
      BackplaneAutoneg(dovra_read_reg(hw, DOVRA_AUTOC) & DOVRA_AUTOC_LMS_MASK))
    status = WaitBackplaneAutoneg(hw, __func__);
  NalDelayMilliseconds(50);
  return status;
}

s32 dovra_setup_copper_link_DovraB(struct dovra_hw* hw, u32 speed, bool autoneg_wait_to_complete) {
  NAL_DEBUGFUNC();
  const s32 status = dovra_setup_phy_link_speed(hw, speed, autoneg_wait_to_complete);
  (void)dovra_start_mac_link_DovraB(hw, autoneg_wait_to_complete);
  return status;
}

s32 dovra_reset_pipeline_DovraB(struct dovra_hw* hw) {
  const u32 autoc2 = dovra_read_reg(hw, DOVRA_AUTOC2);
  if (autoc2 & DOVRA_AUTOC2_RESET_CLEAR) {
    dovra_write_reg(hw, DOVRA_AUTOC2, autoc2 & ~DOVRA_AUTOC2_RESET_CLEAR);
    dovra_write_flush(hw);
  }
  const u32 autoc = dovra_read_reg(hw, DOVRA_AUTOC);
  // Restart with link-mode bit 15 flipped, then with the mode as it was.
  dovra_write_reg(hw, DOVRA_AUTOC, (autoc | DOVRA_AUTOC_AN_RESTART) ^ 0x8000);
  s32 status = DOVRA_ERR_RESET_FAILED;
  for (u32 i = 0; i < 10; i++) {
    NalDelayMilliseconds(4);
    if (dovra_read_reg(hw, DOVRA_ANLP1) & DOVRA_ANLP1_AN_STATE_MASK) {
      status = DOVRA_SUCCESS;
      break;
    }
  }
  if (status != DOVRA_SUCCESS)
    NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: auto negotiation not completed\n", __func__);
  dovra_write_reg(hw, DOVRA_AUTOC, autoc | DOVRA_AUTOC_AN_RESTART);
  dovra_write_flush(hw);
  return status;
}

s32 dovra_setup_sfp_modules_DovraB(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.sfp_type == dovra_sfp_type_unknown) return DOVRA_SUCCESS;
  dovra_init_mac_link_ops_DovraB(hw);
  hw->phy.ops.reset = nullptr;

  u16 list_offset = 0, data_offset = 0;
  s32 status = dovra_get_sfp_init_sequence_offsets(hw, &list_offset, &data_offset);
  if (status == DOVRA_ERR_SFP_NO_INIT_SEQ) return DOVRA_SUCCESS;
  if (status != DOVRA_SUCCESS) return status;

  if (hw->mac.ops.acquire_swfw_sync(hw, DOVRA_GSSR_MAC_CSR_SM) != DOVRA_SUCCESS)
    return DOVRA_ERR_SWFW_SYNC;
  // The words after the data offset, up to 0xFFFF; a list without its end
  // stops at the end of the NVM.
  u32 offset = data_offset + 1u;
  u16 word = 0;
  bool ended = false;
  while (offset < hw->eeprom.word_size &&
         hw->eeprom.ops.read(hw, static_cast<u16>(offset), &word) == DOVRA_SUCCESS) {
    if (word == 0xFFFF) {
      ended = true;
      break;
    }
    dovra_write_reg(hw, DOVRA_CORECTL_DovraB, word);
    dovra_write_flush(hw);
    offset++;
  }
  hw->mac.ops.release_swfw_sync(hw, DOVRA_GSSR_MAC_CSR_SM);
  NalDelayMilliseconds(hw->eeprom.semaphore_delay);
  if (!ended) {
    NAL_DEBUGOUT("%s: eeprom read at offset %d failed\n", offset);
    return DOVRA_ERR_PHY;
  }

  status =
      hw->mac.ops.write_autoneg_control(hw, hw->mac.orig_autoc | DOVRA_AUTOC_LMS_10G_SERIAL, false);
  if (status != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: sfp module setup not complete\n");
    return DOVRA_ERR_SFP_SETUP_NOT_COMPLETE;
  }
  return DOVRA_SUCCESS;
}
