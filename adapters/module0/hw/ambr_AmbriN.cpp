// AmbriN: the MAC with a separate AmbriPhyD PHY reached over the tresk
// interconnect. The software/firmware semaphore guards the NVM, the PHY and
// the MAC registers that reach tresk; the tresk settings follow the link
// speed.
#include <initializer_list>

#include "ambr_models.h"
#include "ambr_phy.h"

namespace {

constexpr u32 kSwfwTries = 50;
constexpr u32 kSwfwRetryMs = 5;
// Releasing a resource retries the hardware semaphore this often.
constexpr u32 kSwfwReleaseTries = 10;
constexpr u32 kPageVerifyUs = 200;
constexpr u32 kFwsmModeMask = 0x0000000E;
constexpr u32 kCtrlSpeedDuplexForce = 0x00001800;
constexpr u32 kCtrlExtLinkMode = 0x00C00000;
constexpr u32 kTxCtrlBit24 = 0x01000000;
constexpr u32 kTxCtrlBit28 = 0x10000000;
constexpr u32 kIcr = 0x00C0;
constexpr u16 kCableLength[] = {0, 60, 115, 150, 150, 60, 115, 150, 180, 180, 255};

void SetBits(struct ambr_hw* hw, u32 reg, u32 bits) {
  ambr_write_reg(hw, reg, ambr_read_reg(hw, reg) | bits);
}

void ClearBits(struct ambr_hw* hw, u32 reg, u32 bits) {
  ambr_write_reg(hw, reg, ambr_read_reg(hw, reg) & ~bits);
}

// Register 0x0410 bits 0-9.
void SetReg0410(struct ambr_hw* hw, u32 value) {
  ambr_write_reg(hw, AMBR_AMBRIN_REG_0410,
                 (ambr_read_reg(hw, AMBR_AMBRIN_REG_0410) & ~0x3FFu) | value);
}

s32 TreskSetBits(struct ambr_hw* hw, u32 index, u16 bits) {
  u16 value = 0;
  s32 status = ambr_read_tresk_reg_AmbriN(hw, index, &value);
  if (status == AMBR_SUCCESS) status = ambr_write_tresk_reg_AmbriN(hw, index, value | bits);
  return status;
}

void DisableFarEndLoopback(struct ambr_hw* hw, const char* name) {
  if (TreskSetBits(hw, AMBR_TRESK_FAR_END_LOOPBACK, 0x0200) != AMBR_SUCCESS) {
    NAL_DEBUGOUT_AS(name, "%s: Error disabling far-end loopback\n");
  }
}

// The speed-dependent settings; half duplex 10/100 sets the PHY's bit 0x0800.
s32 CfgTresk(struct ambr_hw* hw, u16 tresk_speed, u32 reg0410, bool half_duplex) {
  s32 status = ambr_write_tresk_reg_AmbriN(hw, AMBR_TRESK_SPEED, tresk_speed);
  if (status != AMBR_SUCCESS) return status;
  SetReg0410(hw, reg0410);

  // Read until two reads agree (at most five rounds).
  u16 first = 0, second = 0;
  for (u32 i = 0; i < 5; i++) {
    status = hw->phy.ops.read_reg(hw, AMBR_AMBRIPHYD_DUPLEX, &first);
    if (status != AMBR_SUCCESS) return status;
    status = hw->phy.ops.read_reg(hw, AMBR_AMBRIPHYD_DUPLEX, &second);
    if (status != AMBR_SUCCESS) return status;
    if (first == second) break;
  }
  second = half_duplex ? (second | 0x0800) : (second & static_cast<u16>(~0x0800));
  return hw->phy.ops.write_reg(hw, AMBR_AMBRIPHYD_DUPLEX, second);
}

s32 PhydAccess(struct ambr_hw* hw, u32 offset, u16* read_data, u16 write_data, bool write) {
  s32 status = hw->phy.ops.acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  const u32 page_select =
      (offset & 0x1F) >= 30 ? AMBR_AMBRIPHYD_ALT_PAGE_SELECT : AMBR_AMBRIPHYD_PAGE_SELECT;
  const u16 page = static_cast<u16>(offset >> 5);
  status = ambr_write_phy_reg_mdic(hw, page_select, page);
  if (status == AMBR_SUCCESS && hw->dev_spec.AmbriN.mdic_page_verify) {
    NalDelayMicroseconds(kPageVerifyUs);
    u16 readback = 0;
    status = ambr_read_phy_reg_mdic(hw, page_select, &readback);
    if (status == AMBR_SUCCESS && readback != page) status = AMBR_ERR_PHY;
    if (status == AMBR_SUCCESS) NalDelayMicroseconds(kPageVerifyUs);
  }
  if (status == AMBR_SUCCESS) {
    status = write ? ambr_write_phy_reg_mdic(hw, offset & 0x1F, write_data)
                   : ambr_read_phy_reg_mdic(hw, offset & 0x1F, read_data);
    if (hw->dev_spec.AmbriN.mdic_page_verify) NalDelayMicroseconds(kPageVerifyUs);
  }
  hw->phy.ops.release(hw);
  return status;
}

}  // namespace

// ---- Installer and parameters ----

void ambr_init_function_pointers_AmbriN(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  hw->mac.ops.init_params = ambr_init_mac_params_AmbriN;
  hw->nvm.ops.init_params = ambr_init_nvm_params_AmbriN;
  hw->phy.ops.init_params = ambr_init_phy_params_AmbriN;
}

s32 ambr_init_mac_params_AmbriN(struct ambr_hw* hw) {
  struct ambr_mac_info* mac = &hw->mac;
  NAL_DEBUGFUNC();
  if (hw->device_id == AMBR_DEV_ID_AMBRIN_SERDES) {
    hw->phy.media_type = ambr_media_type_internal_serdes;
    mac->ops.check_for_link = ambr_check_for_serdes_link_generic;
    mac->ops.setup_physical_interface = ambr_setup_fiber_serdes_link_generic;
  } else {
    hw->phy.media_type = ambr_media_type_copper;
    mac->ops.check_for_link = ambr_check_for_copper_link_generic;
    mac->ops.setup_physical_interface = ambr_setup_copper_link_AmbriN;
  }
  mac->mta_reg_count = 128;
  mac->rar_entry_count = 15;
  mac->adaptive_ifs = false;
  mac->has_fwsm_reg = true;
  mac->arc_subsystem_valid = (ambr_read_reg(hw, AMBR_FWSM) & kFwsmModeMask) != 0;
  mac->mng_fw_present = true;

  mac->ops.get_bus_info = ambr_get_bus_info_pcie_generic;
  mac->ops.reset_hw = ambr_reset_hw_AmbriN;
  mac->ops.init_hw = ambr_init_hw_AmbriN;
  mac->ops.setup_link = ambr_setup_link_generic;
  mac->ops.check_mng_mode = ambr_check_mng_mode_generic;
  mac->ops.update_mc_addr_list = ambr_update_mc_addr_list_generic;
  mac->ops.write_vfta = ambr_write_vfta_generic;
  mac->ops.clear_vfta = ambr_clear_vfta_generic;
  mac->ops.read_mac_addr = ambr_read_mac_addr_AmbriN;
  ambr_set_led_ops_generic(mac);
  mac->ops.clear_hw_cntrs = ambr_clear_hw_cntrs_AmbriN;
  mac->ops.get_link_up_info = ambr_get_link_up_info_AmbriN;
  mac->ops.set_lan_id(hw);
  return AMBR_SUCCESS;
}

s32 ambr_init_phy_params_AmbriN(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  if (phy->media_type != ambr_media_type_copper) {
    phy->type = ambr_phy_none;
    return AMBR_SUCCESS;
  }
  phy->ops.acquire = ambr_acquire_phy_AmbriN;
  phy->ops.release = ambr_release_phy_AmbriN;
  phy->ops.cfg_on_link_up = ambr_cfg_on_link_up_AmbriN;
  phy->ops.check_polarity = ambr_check_polarity_m88;
  phy->ops.get_info = ambr_get_phy_info_m88;
  phy->ops.check_reset_block = ambr_check_reset_block_generic;
  phy->ops.commit = ambr_phy_sw_reset_generic;
  phy->ops.force_speed_duplex = ambr_phy_force_speed_duplex_AmbriN;
  phy->ops.get_cfg_done = ambr_get_cfg_done_AmbriN;
  phy->ops.get_cable_length = ambr_get_cable_length_AmbriN;
  phy->ops.read_reg = ambr_read_phy_reg_AmbriPhyD_AmbriN;
  phy->ops.write_reg = ambr_write_phy_reg_AmbriPhyD_AmbriN;
  phy->ops.reset = ambr_phy_hw_reset_generic;
  phy->ops.set_d3_lplu_state = ambr_set_d3_lplu_state_generic;
  phy->ops.power_up = ambr_power_up_phy_copper;
  phy->ops.power_down = ambr_power_down_phy_copper_AmbriN;

  phy->addr = 1;
  phy->autoneg_mask = 0x002F;
  phy->reset_delay_us = 100;
  phy->type = ambr_phy_AmbriPhyD;
  const s32 status = ambr_get_phy_id(hw);
  if (phy->id != AMBR_PHY_ID_AMBRIPHYD) return AMBR_ERR_PHY;
  return status;
}

s32 ambr_init_nvm_params_AmbriN(struct ambr_hw* hw) {
  struct ambr_nvm_info* nvm = &hw->nvm;
  NAL_DEBUGFUNC();
  const u32 eecd = ambr_read_reg(hw, AMBR_EECD);
  ambr_set_spi_nvm_geometry(hw, eecd);
  nvm->type = ambr_nvm_eeprom_spi;
  u32 size = ((eecd & AMBR_EECD_SIZE_MASK) >> AMBR_EECD_SIZE_SHIFT) + 6;
  if (size > 14) size = 14;
  nvm->word_size = static_cast<u16>(1u << size);

  nvm->ops.acquire = ambr_acquire_nvm_AmbriN;
  nvm->ops.release = ambr_release_nvm_AmbriN;
  nvm->ops.read = ambr_read_nvm_eerd;
  nvm->ops.update = ambr_update_nvm_checksum_generic;
  nvm->ops.validate = ambr_validate_nvm_checksum_generic;
  nvm->ops.valid_led_default = ambr_valid_led_default_generic;
  nvm->ops.write = ambr_write_nvm_AmbriN;
  return AMBR_SUCCESS;
}

// ---- Semaphores ----

s32 ambr_acquire_swfw_sync_AmbriN(struct ambr_hw* hw, u16 mask) {
  NAL_DEBUGFUNC();
  const u32 both = static_cast<u32>(mask) | static_cast<u32>(mask) << 16;
  for (u32 i = 0; i < kSwfwTries; i++) {
    if (ambr_get_hw_semaphore_generic(hw) != AMBR_SUCCESS) return AMBR_ERR_SWFW_SYNC;
    const u32 swfw_sync = ambr_read_reg(hw, AMBR_SW_FW_SYNC);
    if (!(swfw_sync & both)) {
      ambr_write_reg(hw, AMBR_SW_FW_SYNC, swfw_sync | mask);
      ambr_put_hw_semaphore_generic(hw);
      return AMBR_SUCCESS;
    }
    ambr_put_hw_semaphore_generic(hw);
    NalDelayMilliseconds(kSwfwRetryMs);
  }
  NAL_DEBUGOUT("%s: Driver can't access resource, SW_FW_SYNC timeout.\n");
  return AMBR_ERR_SWFW_SYNC;
}

void ambr_release_swfw_sync_AmbriN(struct ambr_hw* hw, u16 mask) {
  NAL_DEBUGFUNC();
  for (u32 i = 0; i < kSwfwReleaseTries; i++) {
    if (ambr_get_hw_semaphore_generic(hw) == AMBR_SUCCESS) {
      ClearBits(hw, AMBR_SW_FW_SYNC, mask);
      ambr_put_hw_semaphore_generic(hw);
      return;
    }
  }
  // Changing SW_FW_SYNC without the semaphore could undo a firmware change.
  NAL_DEBUGOUT("%s: Driver can't release resource, hardware semaphore not granted.\n");
}

s32 ambr_acquire_phy_AmbriN(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return ambr_acquire_swfw_sync_AmbriN(hw,
                                       hw->bus.func ? AMBR_SWFW_PHY1_MASK : AMBR_SWFW_PHY0_MASK);
}

void ambr_release_phy_AmbriN(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_release_swfw_sync_AmbriN(hw, hw->bus.func ? AMBR_SWFW_PHY1_MASK : AMBR_SWFW_PHY0_MASK);
}

s32 ambr_acquire_nvm_AmbriN(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  s32 status = ambr_acquire_swfw_sync_AmbriN(hw, AMBR_SWFW_NVM_MASK);
  if (status != AMBR_SUCCESS) return status;
  status = ambr_acquire_nvm_generic(hw);
  if (status != AMBR_SUCCESS) ambr_release_swfw_sync_AmbriN(hw, AMBR_SWFW_NVM_MASK);
  return status;
}

void ambr_release_nvm_AmbriN(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_release_nvm_generic(hw);
  ambr_release_swfw_sync_AmbriN(hw, AMBR_SWFW_NVM_MASK);
}

s32 ambr_acquire_mac_csr_AmbriN(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return ambr_acquire_swfw_sync_AmbriN(hw, AMBR_SWFW_MAC_CSR_MASK);
}

void ambr_release_mac_csr_AmbriN(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_release_swfw_sync_AmbriN(hw, AMBR_SWFW_MAC_CSR_MASK);
}

// ---- PHY and tresk access ----

s32 ambr_read_phy_reg_AmbriPhyD_AmbriN(struct ambr_hw* hw, u32 offset, u16* data) {
  NAL_DEBUGFUNC();
  return PhydAccess(hw, offset, data, 0, false);
}

s32 ambr_write_phy_reg_AmbriPhyD_AmbriN(struct ambr_hw* hw, u32 offset, u16 data) {
  NAL_DEBUGFUNC();
  return PhydAccess(hw, offset, nullptr, data, true);
}

// Under the MAC register semaphore; the cycle itself has no status.
s32 ambr_read_tresk_reg_AmbriN(struct ambr_hw* hw, u32 index, u16* data) {
  NAL_DEBUGFUNC();
  const s32 status = ambr_acquire_mac_csr_AmbriN(hw);
  if (status != AMBR_SUCCESS) return status;
  (void)__ambr_read_tresk_reg(hw, index, data, true);
  ambr_release_mac_csr_AmbriN(hw);
  return AMBR_SUCCESS;
}

s32 ambr_write_tresk_reg_AmbriN(struct ambr_hw* hw, u32 index, u16 data) {
  NAL_DEBUGFUNC();
  const s32 status = ambr_acquire_mac_csr_AmbriN(hw);
  if (status != AMBR_SUCCESS) return status;
  (void)__ambr_write_tresk_reg(hw, index, data, true);
  ambr_release_mac_csr_AmbriN(hw);
  return AMBR_SUCCESS;
}

// ---- Link-speed settings ----

s32 ambr_cfg_on_link_up_AmbriN(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.media_type != ambr_media_type_copper) return AMBR_SUCCESS;
  u16 speed = 0, duplex = 0;
  const s32 status = ambr_get_speed_and_duplex_copper_generic(hw, &speed, &duplex);
  if (status != AMBR_SUCCESS) return status;
  return speed == AMBR_SPEED_1000 ? ambr_cfg_tresk_1000_AmbriN(hw)
                                  : ambr_cfg_tresk_10_100_AmbriN(hw, duplex);
}

s32 ambr_cfg_tresk_10_100_AmbriN(struct ambr_hw* hw, u16 duplex) {
  NAL_DEBUGFUNC();
  return CfgTresk(hw, 0x0004, 9, duplex == AMBR_HALF_DUPLEX);
}

s32 ambr_cfg_tresk_1000_AmbriN(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return CfgTresk(hw, 0x0000, 8, false);
}

s32 ambr_get_link_up_info_AmbriN(struct ambr_hw* hw, u16* speed, u16* duplex) {
  NAL_DEBUGFUNC();
  if (hw->phy.media_type != ambr_media_type_copper) {
    return ambr_get_speed_and_duplex_fiber_serdes_generic(hw, speed, duplex);
  }
  const s32 status = ambr_get_speed_and_duplex_copper_generic(hw, speed, duplex);
  (void)hw->phy.ops.cfg_on_link_up(hw);
  return status;
}

// ---- PHY set-up ----

s32 ambr_get_cfg_done_AmbriN(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 done = hw->bus.func == 1 ? AMBR_MNG_CFG_STATUS_DONE_PORT1 : AMBR_MNG_CFG_STATUS_DONE;
  for (u32 i = 0; i < 100; i++) {
    if (ambr_read_reg(hw, AMBR_MNG_CFG_STATUS) & done) return AMBR_SUCCESS;
    NalDelayMilliseconds(1);
  }
  NAL_DEBUGOUT("%s: MNG configuration cycle has not completed.\n");
  return AMBR_ERR_CFG_CYCLE_NOT_DONE;
}

s32 ambr_phy_force_speed_duplex_AmbriN(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  if (phy->ops.read_reg == nullptr) return AMBR_SUCCESS;
  u16 data = 0;
  s32 status = phy->ops.read_reg(hw, AMBR_AMBRIPHYD_PSCR, &data);
  if (status != AMBR_SUCCESS) return status;
  data &= static_cast<u16>(~0x0060);
  status = phy->ops.write_reg(hw, AMBR_AMBRIPHYD_PSCR, data);
  if (status != AMBR_SUCCESS) return status;
  NAL_DEBUGOUT("%s: AMBRIPHYD PSCR: %X\n", data);

  status = phy->ops.read_reg(hw, 0, &data);
  if (status != AMBR_SUCCESS) return status;
  ambr_phy_force_speed_duplex_setup(hw, &data);
  status = phy->ops.write_reg(hw, 0, data | 0x8000);
  if (status != AMBR_SUCCESS) return status;
  NalDelayMicroseconds(1);

  if (phy->autoneg_wait_to_complete) {
    NAL_DEBUGOUT("%s: Waiting for forced speed/duplex link on AMBRIPHYD phy.\n");
    bool link = false;
    status = ambr_phy_has_link_generic(hw, 20, 100000, &link);
    if (status != AMBR_SUCCESS) return status;
    if (!link) {
      status = ambr_phy_reset_dsp_generic(hw);
      if (status != AMBR_SUCCESS) return status;
      status = ambr_phy_has_link_generic(hw, 20, 100000, &link);
      if (status != AMBR_SUCCESS) return status;
    }
  }

  status = phy->ops.read_reg(hw, AMBR_AMBRIPHYD_MODE, &data);
  if (status != AMBR_SUCCESS) return status;
  data &= static_cast<u16>(~0x0007);
  data |= (hw->mac.forced_speed_duplex & 0x3) ? 0x0004 : 0x0005;
  return phy->ops.write_reg(hw, AMBR_AMBRIPHYD_MODE, data | 0x0010);
}

s32 ambr_get_cable_length_AmbriN(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  if (phy->ops.read_reg == nullptr) return AMBR_SUCCESS;
  u16 data = 0;
  const s32 status = phy->ops.read_reg(hw, AMBR_AMBRIPHYD_CABLE_LENGTH, &data);
  if (status != AMBR_SUCCESS) return status;
  const u32 index = data & 0x7;
  if (index >= 6) return AMBR_ERR_PHY;
  phy->min_cable_length = kCableLength[index];
  phy->max_cable_length = kCableLength[index + 5];
  phy->cable_length = static_cast<u16>((phy->min_cable_length + phy->max_cable_length) / 2);
  return AMBR_SUCCESS;
}

// ---- Reset and init ----

s32 ambr_reset_hw_AmbriN(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (ambr_disable_pcie_master_generic(hw) != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: PCI-E Master disable polling has failed.\n");
  }
  NAL_DEBUGOUT("%s: Masking off all interrupts\n");
  ambr_write_reg(hw, AMBR_IMC, 0xFFFFFFFF);
  ambr_write_reg(hw, AMBR_RCTL, 0);
  ambr_write_reg(hw, AMBR_TX_CTRL, 0x00000008);
  ambr_write_flush(hw);
  NalDelayMilliseconds(10);

  const u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  s32 status = hw->phy.ops.acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  NAL_DEBUGOUT("%s: Issuing a global reset to MAC\n");
  ambr_write_reg(hw, AMBR_CTRL, ctrl | AMBR_CTRL_RST);
  hw->phy.ops.release(hw);

  DisableFarEndLoopback(hw, __func__);
  status = ambr_get_auto_rd_done_generic(hw);
  if (status != AMBR_SUCCESS) return status;
  ambr_write_reg(hw, AMBR_IMC, 0xFFFFFFFF);
  (void)ambr_read_reg(hw, kIcr);
  return ambr_check_alt_mac_addr_generic(hw);
}

s32 ambr_init_hw_AmbriN(struct ambr_hw* hw) {
  struct ambr_mac_info* mac = &hw->mac;
  NAL_DEBUGFUNC();
  ambr_initialize_hw_bits_AmbriN(hw);
  if (mac->ops.id_led_init(hw) != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: Error initializing identification LED\n");
  }
  NAL_DEBUGOUT("%s: Initializing the IEEE VLAN\n");
  mac->ops.clear_vfta(hw);
  ambr_init_rx_addrs_generic(hw, mac->rar_entry_count);
  NAL_DEBUGOUT("%s: Zeroing the MTA\n");
  for (u32 i = 0; i < mac->mta_reg_count; i++) ambr_write_reg_array(hw, AMBR_MTA, i, 0);

  s32 status = mac->ops.setup_link(hw);
  if (status != AMBR_SUCCESS) return status;
  DisableFarEndLoopback(hw, __func__);

  for (const u32 reg : {AMBR_TXQ_CTRL0, AMBR_TXQ_CTRL1}) {
    ambr_write_reg(hw, reg, (ambr_read_reg(hw, reg) & ~0x003F0000u) | 0x01410000u);
  }
  SetBits(hw, AMBR_TX_CTRL, kTxCtrlBit24);
  ambr_write_reg(hw, AMBR_COLLISION_DIST,
                 (ambr_read_reg(hw, AMBR_COLLISION_DIST) & ~0x000FFC00u) | 0x00010000u);
  SetReg0410(hw, 8);
  ClearBits(hw, AMBR_AMBRIN_REG_5F04, 0x00100000);

  // Page writes are verified unless tresk runs in mode 1.
  hw->dev_spec.AmbriN.mdic_page_verify = true;
  u16 mode = 0;
  status = ambr_read_tresk_reg_AmbriN(hw, AMBR_TRESK_MODE, &mode);
  if (status == AMBR_SUCCESS && (mode & 0x000C) == 0x0004) {
    hw->dev_spec.AmbriN.mdic_page_verify = false;
  }
  ambr_clear_hw_cntrs_AmbriN(hw);
  return status;
}

void ambr_initialize_hw_bits_AmbriN(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.hw_init_bits_disabled) return;
  SetBits(hw, AMBR_TXQ_CTRL0, 0x00400000);
  SetBits(hw, AMBR_TXQ_CTRL1, 0x00400000);
  const u32 keep = hw->phy.media_type == ambr_media_type_copper ? 0x87FFFFFFu : 0x87EFFFFFu;
  ambr_write_reg(hw, AMBR_TXQ_ARB0, ambr_read_reg(hw, AMBR_TXQ_ARB0) & keep);
  if (ambr_read_reg(hw, AMBR_TX_CTRL) & kTxCtrlBit28) {
    ClearBits(hw, AMBR_TXQ_ARB1, 0x10000000);
  } else {
    SetBits(hw, AMBR_TXQ_ARB1, 0x10000000);
  }
  SetBits(hw, AMBR_RX_REG_5008, 0x00030000);
}

s32 ambr_setup_copper_link_AmbriN(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_write_reg(hw, AMBR_CTRL,
                 (ambr_read_reg(hw, AMBR_CTRL) | AMBR_CTRL_SLU) & ~kCtrlSpeedDuplexForce);
  s32 status = ambr_write_tresk_reg_AmbriN(hw, 0x04, 0xFFFF);
  if (status == AMBR_SUCCESS) status = TreskSetBits(hw, 0x09, 0x003F);
  if (status == AMBR_SUCCESS) status = TreskSetBits(hw, 0x02, 0x0010);
  if (status != AMBR_SUCCESS) return status;
  status = ambr_copper_link_setup_AmbriPhyD_AmbriN(hw);
  if (status != AMBR_SUCCESS) return status;
  return ambr_setup_copper_link_generic(hw);
}

s32 ambr_copper_link_setup_AmbriPhyD_AmbriN(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  u16 data = 0;
  s32 status;
  if (!phy->reset_disable) {
    status = phy->ops.read_reg(hw, AMBR_AMBRIPHYD_MODE, &data);
    if (status != AMBR_SUCCESS) return status;
    status = phy->ops.write_reg(hw, AMBR_AMBRIPHYD_MODE, data | 0x0010 | 0x0007);
    if (status != AMBR_SUCCESS) return status;

    status = phy->ops.read_reg(hw, AMBR_AMBRIPHYD_PSCR, &data);
    if (status != AMBR_SUCCESS) return status;
    data &= static_cast<u16>(~0x0060);
    data |= phy->mdix == 1 ? 0x0000 : phy->mdix == 2 ? 0x0020 : 0x0060;
    data &= static_cast<u16>(~0x0002);
    if (phy->disable_polarity_correction) data |= 0x0002;
    status = phy->ops.write_reg(hw, AMBR_AMBRIPHYD_PSCR, data);
    if (status != AMBR_SUCCESS) return status;
    status = phy->ops.commit(hw);
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: Error Resetting the PHY\n");
      return status;
    }
  }

  status = ambr_write_tresk_reg_AmbriN(hw, 0x00, 0x0808);
  if (status == AMBR_SUCCESS) status = TreskSetBits(hw, AMBR_TRESK_MODE, 0x2000);
  if (status != AMBR_SUCCESS) return status;

  status = phy->ops.read_reg(hw, AMBR_AMBRIPHYD_REG_26, &data);
  if (status != AMBR_SUCCESS) return status;
  status = phy->ops.write_reg(hw, AMBR_AMBRIPHYD_REG_26, data & static_cast<u16>(~0x2000));
  if (status != AMBR_SUCCESS) return status;

  ClearBits(hw, AMBR_CTRL_EXT, kCtrlExtLinkMode);

  status = phy->ops.read_reg(hw, AMBR_AMBRIPHYD_NO_MNG, &data);
  if (status != AMBR_SUCCESS) return status;
  if (!hw->mac.ops.check_mng_mode(hw)) {
    status = phy->ops.write_reg(hw, AMBR_AMBRIPHYD_NO_MNG, data | 0x0001);
    if (status != AMBR_SUCCESS) return status;
    status = phy->ops.read_reg(hw, AMBR_AMBRIPHYD_DUPLEX, &data);
    if (status != AMBR_SUCCESS) return status;
    status = phy->ops.write_reg(hw, AMBR_AMBRIPHYD_DUPLEX, data & static_cast<u16>(~0x0800));
    if (status != AMBR_SUCCESS) return status;
  }

  status = phy->ops.read_reg(hw, AMBR_AMBRIPHYD_REG_6226, &data);
  if (status != AMBR_SUCCESS) return status;
  status = phy->ops.write_reg(hw, AMBR_AMBRIPHYD_REG_6226, data | 0x0010);
  if (status != AMBR_SUCCESS) return status;
  return AMBR_SUCCESS;
}

// ---- Counters, addresses, power, NVM ----

// The same statistics registers as AmbriI's.
void ambr_clear_hw_cntrs_AmbriN(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_clear_hw_cntrs_AmbriI(hw);
}

s32 ambr_read_mac_addr_AmbriN(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const s32 status = ambr_check_alt_mac_addr_generic(hw);
  if (status != AMBR_SUCCESS) return status;
  return ambr_read_mac_addr_generic(hw);
}

void ambr_power_down_phy_copper_AmbriN(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (!hw->mac.ops.check_mng_mode(hw) && hw->phy.ops.check_reset_block(hw) == AMBR_SUCCESS) {
    ambr_power_down_phy_copper(hw);
  }
}

s32 ambr_write_nvm_AmbriN(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  ambr_validate_nvm_bits_AmbriN(hw, offset, words, data);
  return ambr_write_nvm_spi(hw, offset, words, data);
}

void ambr_validate_nvm_bits_AmbriN(struct ambr_hw*, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  for (u32 i = 0; i < words; i++) {
    if (offset + i == 0x19) data[i] |= 0x1000;
    if (offset + i == 0x1B) data[i] &= 0xFC3F;
  }
}
