// AmbriY to AmbriAC: link, reset and power. The MAC resets (with the
// device-reset variant of AmbriAA and later), the AmbriY init script,
// hardware init, the receive FIFO flush, copper and SerDes link set-up, the
// PCS link check of SerDes and SGMII links, the link check of two-media
// PHYs, SerDes power, low-power link-up and counter clearing.
#include "ambr_models.h"

namespace {

constexpr u32 kResetMaskWaitMs = 10;
constexpr u32 kDeviceResetWaitMs = 5;
constexpr u32 kSgmiiPhyResetWaitMs = 300;
constexpr u32 kSerdesPowerWaitMs = 1;
constexpr u32 kFlushQueues = 4;
constexpr u32 kFlushQueueWaits = 10;
constexpr u32 kFlushRctlWaitMs = 2;
constexpr u32 kRctlEnable = 0x02;
constexpr u32 kRctlStoreBadPackets = 0x04;
constexpr u32 kRctlLongPackets = 0x20;
constexpr u16 kNvmInitControl3 = 0x0003;
constexpr u16 kNvmInitControl3NoAutoneg = 0x4000;
constexpr u32 kSerdesSetupValue = 0x0400;
constexpr u32 kCtrlSerdesPins = 0x000C0000;
constexpr u32 kCollisionDistanceMask = 0x000FFC00;
constexpr u32 kCollisionDistance = 0x0000FC00;
constexpr u16 kLedDefaultSerdes = 0x1118;
constexpr u16 kLedDefaultCopper = 0x8911;
constexpr u16 kTarnD0Lplu = 0x0002;

// One register of the AmbriY init script: 8-bit (address, data) writes.
struct ScriptWrite {
  u32 reg;
  u8 address;
  u8 data;
};
constexpr ScriptWrite kInitScriptAmbriY[] = {
    {0x0024, 0x00, 0x0C}, {0x0024, 0x01, 0x78}, {0x0024, 0x1B, 0x23}, {0x0024, 0x23, 0x15},
    {0x5B48, 0x14, 0x00}, {0x5B48, 0x10, 0x00}, {0x5B44, 0x00, 0xEC}, {0x5B44, 0x61, 0xDF},
    {0x5B44, 0x34, 0x05}, {0x5B44, 0x2F, 0x81}, {0x5B4C, 0x02, 0x47}, {0x5B4C, 0x14, 0x00},
    {0x5B4C, 0x10, 0x00},
};

// The statistics registers the counter clear reads after the base set.
constexpr u32 kStatisticsAmbriY[] = {
    0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070, 0x40D8, 0x40DC, 0x40E0, 0x40E4, 0x40E8, 0x40EC,
    0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC, 0x40B4, 0x40B8, 0x40BC, 0x4100, 0x4124, 0x4104,
    0x4108, 0x410C, 0x4110, 0x4118, 0x411C, 0x4120, 0x402C, 0x403C, 0x40FC, 0x4104, 0x4108, 0x410C,
    0x4110, 0x411C, 0x4118, 0x4124, 0x4128, 0x412C, 0x4130, 0x4134, 0x4138,
};
constexpr u32 kStatisticsSerdes = 0x4228;
// Read by the FIFO flush once it is done.
constexpr u32 kStatisticsAfterFlush[] = {0x40AC, 0x40A0, 0x4010};

bool SerdesOrSgmii(struct ambr_hw* hw) {
  return hw->phy.media_type == ambr_media_type_internal_serdes || ambr_sgmii_active_AmbriY(hw);
}

bool IsAmbriYOrZ(const struct ambr_hw* hw) {
  return hw->mac.type == ambr_AmbriY || hw->mac.type == ambr_AmbriZ;
}

void SetBits(struct ambr_hw* hw, u32 reg, u32 bits) {
  ambr_write_reg(hw, reg, ambr_read_reg(hw, reg) | bits);
}

void ClearBits(struct ambr_hw* hw, u32 reg, u32 bits) {
  ambr_write_reg(hw, reg, ambr_read_reg(hw, reg) & ~bits);
}

// Interrupts masked, receive and transmit stopped, before a reset.
void QuiesceBeforeReset(struct ambr_hw* hw, const char* name) {
  NAL_DEBUGOUT_AS(name, "%s: Masking off all interrupts\n");
  ambr_write_reg(hw, AMBR_IMC, 0xFFFFFFFF);
  ambr_write_reg(hw, AMBR_RCTL, 0);
  ambr_write_reg(hw, AMBR_TX_CTRL, 0x00000008);
  ambr_write_flush(hw);
  NalDelayMilliseconds(kResetMaskWaitMs);
}

void WaitAutoReadDone(struct ambr_hw* hw, const char* name) {
  if (ambr_get_auto_rd_done_generic(hw) != AMBR_SUCCESS) {
    NAL_DEBUGOUT_AS(name, "%s: Auto Read Done did not complete\n");
  }
}

// The smart-speed bit of PHY_POWER_MGMT as the PHY record asks.
u32 ApplySmartSpeed(const struct ambr_hw* hw, u32 value) {
  if (hw->phy.smart_speed == ambr_smart_speed_on) return value | AMBR_PHY_POWER_MGMT_SPD_EN;
  if (hw->phy.smart_speed == ambr_smart_speed_off) return value & ~AMBR_PHY_POWER_MGMT_SPD_EN;
  return value;
}

}  // namespace

// ---- Link checks ----

s32 ambr_get_pcs_speed_and_duplex_AmbriY(struct ambr_hw* hw, u16* speed, u16* duplex) {
  NAL_DEBUGFUNC();
  struct ambr_mac_info* mac = &hw->mac;
  const u32 pcs = ambr_read_reg(hw, AMBR_PCS_LINK_STATUS);
  if (!(pcs & AMBR_PCS_LSTS_LINK_OK)) {
    mac->serdes_has_link = false;
    *speed = 0;
    *duplex = 0;
    return AMBR_SUCCESS;
  }
  mac->serdes_has_link = true;
  *speed = (pcs & AMBR_PCS_LSTS_SPEED_1000)  ? AMBR_SPEED_1000
           : (pcs & AMBR_PCS_LSTS_SPEED_100) ? AMBR_SPEED_100
                                             : AMBR_SPEED_10;
  *duplex = (pcs & AMBR_PCS_LSTS_FULL_DUPLEX) ? AMBR_FULL_DUPLEX : AMBR_HALF_DUPLEX;
  if (mac->type == ambr_AmbriAC) {
    const u32 status = ambr_read_reg(hw, AMBR_STATUS);
    if ((status & AMBR_STATUS_2500_SKU) && !(status & AMBR_STATUS_2500_SKU_OVER)) {
      *speed = AMBR_SPEED_2500;
      *duplex = AMBR_FULL_DUPLEX;
      NAL_DEBUGOUT("%s: 2500 Mbs, ");
      NAL_DEBUGOUT("%s: Full Duplex\n");
    }
  }
  return AMBR_SUCCESS;
}

s32 ambr_check_for_link_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.media_type == ambr_media_type_copper) return ambr_check_for_copper_link_generic(hw);
  u16 speed = 0;
  u16 duplex = 0;
  (void)ambr_get_pcs_speed_and_duplex_AmbriY(hw, &speed, &duplex);
  hw->mac.get_link_status = !hw->mac.serdes_has_link;
  const s32 status = ambr_config_fc_after_link_up_generic(hw);
  if (status != AMBR_SUCCESS) NAL_DEBUGOUT("%s: Error configuring flow control\n");
  return status;
}

// A PHY with a copper and a fiber page: the link is checked on the page
// that has it, and a change of page is recorded.
s32 ambr_check_for_link_media_swap(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  struct ambr_phy_info* phy = &hw->phy;
  struct ambr_dev_spec_AmbriY* spec = &hw->dev_spec.AmbriY;
  u8 port = 0;
  for (u16 page = 0; page < 2; page++) {
    s32 status = phy->ops.write_reg(hw, AMBR_M88_PAGE_SELECT, page);
    if (status != AMBR_SUCCESS) return status;
    u16 value = 0;
    status = phy->ops.read_reg(hw, AMBR_PHY_STATUS, &value);
    if (status != AMBR_SUCCESS) return status;
    if (value & AMBR_MII_SR_LINK_STATUS) port = static_cast<u8>(page + 1);
  }
  if (port != 0 && port != spec->media_port) {
    spec->media_port = port;
    spec->media_changed = true;
  }
  if (port == 1) {
    const s32 status = phy->ops.write_reg(hw, AMBR_M88_PAGE_SELECT, 0);
    if (status != AMBR_SUCCESS) return status;
    (void)ambr_check_for_link_AmbriY(hw);
  } else {
    (void)ambr_check_for_link_AmbriY(hw);
    const s32 status = phy->ops.write_reg(hw, AMBR_M88_PAGE_SELECT, 0);
    if (status != AMBR_SUCCESS) return status;
  }
  return AMBR_SUCCESS;
}

s32 ambr_get_link_up_info_AmbriY(struct ambr_hw* hw, u16* speed, u16* duplex) {
  NAL_DEBUGFUNC();
  if (hw->phy.media_type == ambr_media_type_copper) {
    return ambr_get_speed_and_duplex_copper_generic(hw, speed, duplex);
  }
  return ambr_get_pcs_speed_and_duplex_AmbriY(hw, speed, duplex);
}

// ---- Link set-up ----

s32 ambr_setup_copper_link_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  struct ambr_phy_info* phy = &hw->phy;
  const enum ambr_mac_type type = hw->mac.type;
  ambr_write_reg(hw, AMBR_CTRL,
                 (ambr_read_reg(hw, AMBR_CTRL) | AMBR_CTRL_SLU) & ~AMBR_CTRL_SPEED_DUPLEX_FORCE);
  if (type == ambr_AmbriAA || type == ambr_AmbriAB || type == ambr_AmbriAD ||
      type == ambr_AmbriAE) {
    ClearBits(hw, AMBR_PHY_POWER_MGMT, AMBR_PHY_POWER_MGMT_BIT5);
  }

  s32 status = ambr_setup_serdes_link_AmbriY(hw);
  if (status != AMBR_SUCCESS) return status;

  if (ambr_sgmii_active_AmbriY(hw) && !phy->reset_disable) {
    // The SGMII PHY may only now come out of its own power-up.
    NalDelayMilliseconds(kSgmiiPhyResetWaitMs);
    status = phy->ops.reset(hw);
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: Error resetting the PHY.\n");
      return status;
    }
  }

  switch (phy->type) {
    case ambr_phy_m88:
    case ambr_phy_AmbriPhyE:
    case ambr_phy_AmbriPhyF:
      switch (phy->id) {
        case AMBR_PHY_ID_M88_1:
        case AMBR_PHY_ID_M88_2:
        case AMBR_PHY_ID_M88E1512:
        case AMBR_PHY_ID_M88_3:
        case AMBR_PHY_ID_M88E1543:
        case AMBR_PHY_ID_AMBRIPHYE:
        case AMBR_PHY_ID_AMBRIPHYE_MARVELL:
        case AMBR_PHY_ID_AMBRIPHYF:
        case AMBR_PHY_ID_AMBRIPHYF_67C9:
          status = ambr_copper_link_setup_m88_gen2(hw);
          break;
        default:
          status = ambr_copper_link_setup_m88(hw);
          break;
      }
      break;
    case ambr_phy_tarn_3:
      status = ambr_copper_link_setup_tarn(hw);
      break;
    case ambr_phy_AmbriPhyH:
      status = ambr_copper_link_setup_AmbriPhyA(hw);
      break;
    default:
      status = AMBR_ERR_PHY;
      break;
  }
  if (status != AMBR_SUCCESS) return status;
  return ambr_setup_copper_link_generic(hw);
}

s32 ambr_setup_serdes_link_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (!SerdesOrSgmii(hw)) return AMBR_SUCCESS;
  const bool sgmii = ambr_sgmii_active_AmbriY(hw);

  ambr_write_reg(hw, AMBR_SERDES_SETUP_REG, kSerdesSetupValue);
  const u32 ctrl_ext = ambr_read_reg(hw, AMBR_CTRL_EXT) & ~AMBR_CTRL_EXT_SDP3_DATA;
  ambr_write_reg(hw, AMBR_CTRL_EXT, ctrl_ext);
  u32 ctrl = ambr_read_reg(hw, AMBR_CTRL) | AMBR_CTRL_SLU;
  if (IsAmbriYOrZ(hw)) ctrl |= kCtrlSerdesPins;

  u32 pcs = ambr_read_reg(hw, AMBR_PCS_LCTL);
  bool autoneg = hw->mac.autoneg;
  const u32 link_mode = ctrl_ext & AMBR_CTRL_EXT_LINK_MODE_MASK;
  if (link_mode == AMBR_CTRL_EXT_LINK_MODE_SGMII) {
    autoneg = true;
    pcs &= ~AMBR_PCS_LCTL_AN_TIMEOUT;
  } else {
    if (link_mode == AMBR_CTRL_EXT_LINK_MODE_KX) autoneg = false;
    if (IsAmbriYOrZ(hw)) {
      u16 word = 0;
      const s32 status = hw->nvm.ops.read(hw, kNvmInitControl3, 1, &word);
      if (status != AMBR_SUCCESS) {
        NAL_DEBUGOUT("%s: NVM Read Error\n");
        return status;
      }
      if (word & kNvmInitControl3NoAutoneg) autoneg = false;
    }
    ctrl |= AMBR_CTRL_SERDES_FORCE;
    pcs |= AMBR_PCS_LCTL_FORCED_1000_FULL;
  }
  ambr_write_reg(hw, AMBR_CTRL, ctrl);

  pcs &= ~AMBR_PCS_LCTL_CLEAR_ON_SETUP;
  if (autoneg) {
    pcs = (pcs | AMBR_PCS_LCTL_AN) & ~AMBR_PCS_LCTL_FORCE_FCTRL;
    u32 adv =
        ambr_read_reg(hw, AMBR_PCS_AN_ADV) & ~(AMBR_PCS_AN_ADV_PAUSE | AMBR_PCS_AN_ADV_ASM_DIR);
    switch (hw->fc.requested_mode) {
      case ambr_fc_full:
      case ambr_fc_rx_pause:
        adv |= AMBR_PCS_AN_ADV_PAUSE | AMBR_PCS_AN_ADV_ASM_DIR;
        break;
      case ambr_fc_tx_pause:
        adv |= AMBR_PCS_AN_ADV_ASM_DIR;
        break;
      default:
        break;
    }
    ambr_write_reg(hw, AMBR_PCS_AN_ADV, adv);
    NAL_DEBUGOUT("%s: Configuring Autoneg:PCS_LCTL=0x%08X\n", pcs);
  } else {
    pcs |= AMBR_PCS_LCTL_FSD | AMBR_PCS_LCTL_FORCE_FCTRL;
    NAL_DEBUGOUT("%s: Configuring Forced Link:PCS_LCTL=0x%08X\n", pcs);
  }
  ambr_write_reg(hw, AMBR_PCS_LCTL, pcs);
  if (!autoneg && !sgmii) (void)ambr_force_mac_fc_generic(hw);
  return AMBR_SUCCESS;
}

void ambr_shutdown_serdes_link_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (!SerdesOrSgmii(hw)) return;
  // Manageability traffic keeps the link.
  if (ambr_enable_mng_pass_thru(hw)) return;
  ClearBits(hw, AMBR_PCS_CFG0, AMBR_PCS_CFG0_PCS_EN);
  SetBits(hw, AMBR_CTRL_EXT, AMBR_CTRL_EXT_SDP3_DATA);
  ambr_write_flush(hw);
  NalDelayMilliseconds(kSerdesPowerWaitMs);
}

void ambr_power_up_serdes_link_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (!SerdesOrSgmii(hw)) return;
  SetBits(hw, AMBR_PCS_CFG0, AMBR_PCS_CFG0_PCS_EN);
  ClearBits(hw, AMBR_CTRL_EXT, AMBR_CTRL_EXT_SDP3_DATA);
  ambr_write_flush(hw);
  NalDelayMilliseconds(kSerdesPowerWaitMs);
}

// ---- Resets and init ----

s32 ambr_set_pcie_completion_timeout_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 gcr = ambr_read_reg(hw, AMBR_PCIE_CTRL);
  if (!(gcr & AMBR_PCIE_CTRL_CPL_TIMEOUT_MASK) && !(gcr & AMBR_PCIE_CTRL_CAP_VER2)) {
    gcr |= AMBR_PCIE_CTRL_CPL_TIMEOUT_10MS;
  }
  gcr &= ~AMBR_PCIE_CTRL_CPL_TIMEOUT_RESEND;
  ambr_write_reg(hw, AMBR_PCIE_CTRL, gcr);
  return AMBR_SUCCESS;
}

// The manual initialization of an AmbriY without an EEPROM.
s32 ambr_reset_init_script_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.type != ambr_AmbriY) return AMBR_SUCCESS;
  NAL_DEBUGOUT("%s: Running reset init script for AmbriY\n");
  for (const ScriptWrite& w : kInitScriptAmbriY) {
    (void)ambr_write_8bit_ctrl_reg_generic(hw, w.reg, w.address, w.data);
  }
  return AMBR_SUCCESS;
}

s32 ambr_reset_hw_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (ambr_disable_pcie_master_generic(hw) != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: PCI-E Master disable polling has failed.\n");
  }
  if (ambr_set_pcie_completion_timeout_AmbriY(hw) != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: PCI-E Set completion timeout has failed.\n");
  }
  QuiesceBeforeReset(hw, __func__);

  NAL_DEBUGOUT("%s: Issuing a global reset to MAC\n");
  SetBits(hw, AMBR_CTRL, AMBR_CTRL_RST);
  WaitAutoReadDone(hw, __func__);
  if (!(ambr_read_reg(hw, AMBR_EECD) & AMBR_EECD_PRESENT)) (void)ambr_reset_init_script_AmbriY(hw);

  ambr_write_reg(hw, AMBR_IMC, 0xFFFFFFFF);
  (void)ambr_read_reg(hw, AMBR_ICR);
  return ambr_check_alt_mac_addr_generic(hw);
}

s32 ambr_reset_hw_AmbriAA(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  struct ambr_dev_spec_AmbriY* spec = &hw->dev_spec.AmbriY;
  // A one-shot request; AmbriAA never uses the device reset.
  bool device_reset = spec->global_device_reset && hw->mac.type != ambr_AmbriAA;
  spec->global_device_reset = false;

  u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  if (ambr_disable_pcie_master_generic(hw) != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: PCI-E Master disable polling has failed.\n");
  }
  QuiesceBeforeReset(hw, __func__);

  // The firmware is kept off the device while it resets.
  bool held = false;
  if (device_reset) {
    held = hw->mac.ops.acquire_swfw_sync(hw, AMBR_SWFW_RESET_MASK) == AMBR_SUCCESS;
    device_reset = held;
  }
  if (device_reset && !(ambr_read_reg(hw, AMBR_STATUS) & AMBR_STATUS_DEV_RST_SET)) {
    ctrl |= AMBR_CTRL_DEV_RST;
  } else {
    ctrl |= AMBR_CTRL_RST;
  }
  ambr_write_reg(hw, AMBR_CTRL, ctrl);
  if (hw->device_id != AMBR_DEV_ID_AMBRIAA_SGMII_NOFLUSH) ambr_write_flush(hw);
  NalDelayMilliseconds(kDeviceResetWaitMs);

  WaitAutoReadDone(hw, __func__);
  SetBits(hw, AMBR_STATUS, AMBR_STATUS_DEV_RST_SET);
  ambr_write_reg(hw, AMBR_IMC, 0xFFFFFFFF);
  (void)ambr_read_reg(hw, AMBR_ICR);

  if (ambr_reset_mdicnfg_AmbriAA(hw) != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: Could not reset MDICNFG based on EEPROM\n");
  }
  const s32 status = ambr_check_alt_mac_addr_generic(hw);
  if (held) hw->mac.ops.release_swfw_sync(hw, AMBR_SWFW_RESET_MASK);
  return status;
}

s32 ambr_init_hw_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  struct ambr_mac_info* mac = &hw->mac;
  if (mac->ops.id_led_init(hw) != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: Error initializing identification LED\n");
  }
  NAL_DEBUGOUT("%s: Initializing the IEEE VLAN\n");
  mac->ops.clear_vfta(hw);
  ambr_init_rx_addrs_generic(hw, mac->rar_entry_count);

  NAL_DEBUGOUT("%s: Zeroing the MTA\n");
  for (u32 i = 0; i < mac->mta_reg_count; i++) ambr_write_reg_array(hw, AMBR_MTA, i, 0);
  NAL_DEBUGOUT("%s: Zeroing the UTA\n");
  for (u32 i = 0; i < mac->uta_reg_count; i++) ambr_write_reg_array(hw, AMBR_UTA, i, 0);

  const s32 status = mac->ops.setup_link(hw);
  hw->dev_spec.AmbriY.mtu = 1500;
  ambr_clear_hw_cntrs_AmbriY(hw);
  return status;
}

// Empties the receive FIFO of an AmbriY whose manageability receives: the
// queues are stopped, the receiver runs briefly with long packets on, and
// everything is put back.
void ambr_rx_fifo_flush_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  SetBits(hw, AMBR_RX_REG_5008, AMBR_RX_REG_5008_BIT16);
  if (hw->mac.type != ambr_AmbriY ||
      !(ambr_read_reg(hw, AMBR_MNG_CTRL) & AMBR_MNG_CTRL_RCV_TCO_EN)) {
    return;
  }

  u32 rxdctl[kFlushQueues];
  for (u32 q = 0; q < kFlushQueues; q++) {
    rxdctl[q] = ambr_read_reg(hw, AMBR_RXDCTL(q));
    ambr_write_reg(hw, AMBR_RXDCTL(q), rxdctl[q] & ~AMBR_RXDCTL_QUEUE_ENABLE);
  }
  u32 waits = 0;
  for (; waits < kFlushQueueWaits; waits++) {
    NalDelayMilliseconds(1);
    u32 any = 0;
    for (u32 q = 0; q < kFlushQueues; q++) any |= ambr_read_reg(hw, AMBR_RXDCTL(q));
    if (!(any & AMBR_RXDCTL_QUEUE_ENABLE)) break;
  }
  if (waits == kFlushQueueWaits) NAL_DEBUGOUT("%s: Queue disable timed out after 10ms\n");

  const u32 reg_5008 = ambr_read_reg(hw, AMBR_RX_REG_5008);
  ambr_write_reg(hw, AMBR_RX_REG_5008, reg_5008 & ~AMBR_RX_REG_5008_BIT18);
  const u32 reg_5004 = ambr_read_reg(hw, AMBR_RX_REG_5004);
  ambr_write_reg(hw, AMBR_RX_REG_5004, 0);
  const u32 rctl = ambr_read_reg(hw, AMBR_RCTL);
  const u32 flushing = (rctl & ~(kRctlEnable | kRctlStoreBadPackets)) | kRctlLongPackets;
  ambr_write_reg(hw, AMBR_RCTL, flushing);
  ambr_write_reg(hw, AMBR_RCTL, flushing | kRctlEnable);
  ambr_write_flush(hw);
  NalDelayMilliseconds(kFlushRctlWaitMs);

  for (u32 q = 0; q < kFlushQueues; q++) ambr_write_reg(hw, AMBR_RXDCTL(q), rxdctl[q]);
  ambr_write_reg(hw, AMBR_RCTL, rctl);
  ambr_write_flush(hw);
  ambr_write_reg(hw, AMBR_RX_REG_5004, reg_5004);
  ambr_write_reg(hw, AMBR_RX_REG_5008, reg_5008);
  for (u32 reg : kStatisticsAfterFlush) (void)ambr_read_reg(hw, reg);
}

// ---- Low-power link-up ----

// The tarn_3 PHY's own bits; a failing access ends the change there, so a
// register is never written from a value that could not be read.
s32 ambr_set_d0_lplu_state_AmbriY(struct ambr_hw* hw, bool active) {
  NAL_DEBUGFUNC();
  struct ambr_phy_info* phy = &hw->phy;
  if (phy->ops.read_reg == nullptr) return AMBR_SUCCESS;
  u16 value = 0;
  s32 status = phy->ops.read_reg(hw, AMBR_TARN_POWER_MGMT, &value);
  if (status != AMBR_SUCCESS) return status;
  if (active) {
    status = phy->ops.write_reg(hw, AMBR_TARN_POWER_MGMT, value | kTarnD0Lplu);
    if (status != AMBR_SUCCESS) return status;
    // Smart speed would undo the low-power link.
    status = phy->ops.read_reg(hw, AMBR_TARN_PORT_CONFIG, &value);
    if (status != AMBR_SUCCESS) return status;
    return phy->ops.write_reg(hw, AMBR_TARN_PORT_CONFIG,
                              static_cast<u16>(value & ~AMBR_TARN_SMART_SPEED));
  }
  status = phy->ops.write_reg(hw, AMBR_TARN_POWER_MGMT, static_cast<u16>(value & ~kTarnD0Lplu));
  if (status != AMBR_SUCCESS) return status;
  if (phy->smart_speed != ambr_smart_speed_on && phy->smart_speed != ambr_smart_speed_off) {
    return status;
  }
  status = phy->ops.read_reg(hw, AMBR_TARN_PORT_CONFIG, &value);
  if (status != AMBR_SUCCESS) return status;
  value = phy->smart_speed == ambr_smart_speed_on ? value | AMBR_TARN_SMART_SPEED
                                                  : value & ~AMBR_TARN_SMART_SPEED;
  return phy->ops.write_reg(hw, AMBR_TARN_PORT_CONFIG, value);
}

s32 ambr_set_d0_lplu_state_AmbriAA(struct ambr_hw* hw, bool active) {
  NAL_DEBUGFUNC();
  u32 value = ambr_read_reg(hw, AMBR_PHY_POWER_MGMT);
  if (active) {
    value = (value | AMBR_PHY_POWER_MGMT_D0_LPLU_AMBRIAA) & ~AMBR_PHY_POWER_MGMT_SPD_EN;
  } else {
    value = ApplySmartSpeed(hw, value & ~AMBR_PHY_POWER_MGMT_D0_LPLU_AMBRIAA);
  }
  ambr_write_reg(hw, AMBR_PHY_POWER_MGMT, value);
  return AMBR_SUCCESS;
}

s32 ambr_set_d3_lplu_state_AmbriAA(struct ambr_hw* hw, bool active) {
  NAL_DEBUGFUNC();
  u32 value = ambr_read_reg(hw, AMBR_PHY_POWER_MGMT);
  if (active) {
    // Low power in D3 only when every speed up to 1000 full, every speed up
    // to 100 full or only 10 is advertised.
    const u16 advertised = hw->phy.autoneg_advertised;
    if (advertised == 0x002F || advertised == 0x000F || advertised == 0x0003) {
      value = (value | AMBR_PHY_POWER_MGMT_D3_LPLU_AMBRIAA) & ~AMBR_PHY_POWER_MGMT_SPD_EN;
    }
  } else {
    value = ApplySmartSpeed(hw, value & ~AMBR_PHY_POWER_MGMT_D3_LPLU_AMBRIAA);
  }
  ambr_write_reg(hw, AMBR_PHY_POWER_MGMT, value);
  return AMBR_SUCCESS;
}

// ---- Small MAC operations ----

void ambr_clear_hw_cntrs_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_clear_hw_cntrs_base_generic(hw);
  for (u32 reg : kStatisticsAmbriY) (void)ambr_read_reg(hw, reg);
  if (SerdesOrSgmii(hw)) (void)ambr_read_reg(hw, kStatisticsSerdes);
}

void ambr_config_collision_dist_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 value = ambr_read_reg(hw, AMBR_COLLISION_DIST);
  ambr_write_reg(hw, AMBR_COLLISION_DIST, (value & ~kCollisionDistanceMask) | kCollisionDistance);
  ambr_write_flush(hw);
}

s32 ambr_read_mac_addr_AmbriY(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const s32 status = ambr_check_alt_mac_addr_generic(hw);
  if (status != AMBR_SUCCESS) return status;
  return ambr_read_mac_addr_generic(hw);
}

s32 ambr_valid_led_default_AmbriY(struct ambr_hw* hw, u16* data) {
  NAL_DEBUGFUNC();
  const s32 status = hw->nvm.ops.read(hw, AMBR_NVM_ID_LED_SETTINGS, 1, data);
  if (status != AMBR_SUCCESS) *data = 0xFFFF;
  if (*data == 0x0000 || *data == 0xFFFF) {
    *data = hw->phy.media_type == ambr_media_type_internal_serdes ? kLedDefaultSerdes
                                                                  : kLedDefaultCopper;
  }
  return status;
}
