// The first PCI Express group of Ambri MACs, AmbriI to AmbriM: set-up,
// reset and init, copper and fiber/SerDes link, the SerDes link state
// machine, LPLU, LED and VLAN variants, the locally administered address of
// AmbriI, the hardware semaphores and the NVM operations.
#include "ambr_models.h"
#include "ambr_phy.h"

namespace {

// These two bits, 11 and 12, are cleared during copper link setup so that no speed or duplex stays
// forced when the PHY set-up starts.
constexpr u32 kCtrlSpeedDuplexForce = 0x00001800;
constexpr u32 kCtrlBit29 = 0x20000000;
constexpr u32 kCtrlExtBit19 = 0x00080000;
constexpr u32 kCtrlExtBit22 = 0x00400000;
constexpr u32 kCtrlExtBit23 = 0x00800000;
constexpr u32 kTxCtrlEnable = 0x00000002;
constexpr u32 kTxCtrlBit28 = 0x10000000;
constexpr u32 kIcr = 0x00C0;
constexpr u32 kPcieCtrlBit22 = 0x00400000;
constexpr u32 kPcieCtrlBit27 = 0x08000000;
// Selects bits 1 to 3. A value of 0 in them counts as no firmware mode when AmbriK decides whether
// its ARC subsystem is valid.
constexpr u32 kFwsmModeMask = 0x0000000E;
// 128 words of 32 bits hold one bit for each of the 4096 possible VLAN ids. The same number serves
// as an index that matches no word.
constexpr u32 kVlanFilterWords = 128;

constexpr u16 kPhyTarnPortConfig = 16;
constexpr u16 kPhyTarnPortConfigSmartSpeed = 0x0080;
constexpr u16 kPhyTarnPowerMgmt = 25;
constexpr u16 kPhyTarnPowerMgmtD0Lplu = 0x0002;
constexpr u16 kPhyReceiveErrors = 21;
constexpr u16 kPhy1000tStatus = 10;

// Statistics registers read in addition to the base set. The values read are thrown away; the read
// itself is what resets the counter, so an entry belongs here only if its register clears on read.
constexpr u32 kStatisticsAmbriI[] = {
    0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070, 0x40D8, 0x40DC, 0x40E0, 0x40E4,
    0x40E8, 0x40EC, 0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC, 0x40B4, 0x40B8,
    0x40BC, 0x4100, 0x4124, 0x4104, 0x4108, 0x410C, 0x4110, 0x4118, 0x411C, 0x4120,
};

bool IsAmbriIOrJ(const struct ambr_hw* hw) {
  return hw->mac.type == ambr_AmbriI || hw->mac.type == ambr_AmbriJ;
}

bool IsAmbriLOrM(const struct ambr_hw* hw) {
  return hw->mac.type == ambr_AmbriL || hw->mac.type == ambr_AmbriM;
}

// Read-modify-write: bits outside the mask are written back as they were read. The two accesses
// are separate, so a change to the register between them is overwritten.
void SetBits(struct ambr_hw* hw, u32 reg, u32 bits) {
  ambr_write_reg(hw, reg, ambr_read_reg(hw, reg) | bits);
}

void ClearBits(struct ambr_hw* hw, u32 reg, u32 bits) {
  ambr_write_reg(hw, reg, ambr_read_reg(hw, reg) & ~bits);
}

// Transmit queue control: field bits 16-21 take the value of 0x01410000.
void SetTxqThreshold(struct ambr_hw* hw, u32 reg) {
  // The mask empties bits 16 to 21, and the OR then sets bits 16, 22 and 24. All remaining bits
  // keep their value: 0x003F0008 becomes 0x01410008, and 0x02000000 becomes 0x03410000.
  ambr_write_reg(hw, reg, (ambr_read_reg(hw, reg) & ~0x003F0000u) | 0x01410000u);
}

// Clears SMBI that another agent left set.
void ClearStuckSmbi(struct ambr_hw* hw, const char* name) {
  // One read serves both the test and the write, so SWESMBI goes back as it was found. The write
  // takes place even when SMBI was already clear; only the message depends on it.
  const u32 swsm = ambr_read_reg(hw, AMBR_SW_SEMAPHORE);
  if (swsm & AMBR_SWSM_SMBI) NAL_DEBUGOUT_AS(name, "%s: Please update your AmbriI Romlaunch\n");
  ambr_write_reg(hw, AMBR_SW_SEMAPHORE, swsm & ~AMBR_SWSM_SMBI);
}

// The id is stored low byte first: bytes 0x64 and 0x00 give VLAN 100. A result of 0 is treated by
// the caller as no VLAN.
u16 CookieVlanId(const struct ambr_hw* hw) {
  return static_cast<u16>(hw->mng_cookie[6] | hw->mng_cookie[7] << 8);
}

// Waits up to 2000 ms for a flash update to finish.
s32 WaitFlashUpdateDone(struct ambr_hw* hw) {
  // The delay comes before the read, so even an update that is already finished costs 1 ms. If the
  // bit is still set after the last pass, the caller gets AMBR_ERR_NVM.
  for (u32 i = 0; i < 2000; i++) {
    NalDelayMilliseconds(1);
    if (!(ambr_read_reg(hw, AMBR_EECD) & AMBR_EECD_FLASH_UPDATE)) return AMBR_SUCCESS;
  }
  return AMBR_ERR_NVM;
}

}  // namespace

// ---- Installer and parameters ----

void ambr_init_function_pointers_AmbriI(struct ambr_hw* hw) {
  // Only the three init_params hooks are set here; the other operations are installed when those
  // run. The MAC hook has to run before the PHY hook, which reads the media type and fpga_platform
  // that the MAC hook stores.
  NAL_DEBUGFUNC();
  hw->mac.ops.init_params = ambr_init_mac_params_AmbriI;
  hw->nvm.ops.init_params = ambr_init_nvm_params_AmbriI;
  hw->phy.ops.init_params = ambr_init_phy_params_AmbriI;
}

s32 ambr_init_mac_params_AmbriI(struct ambr_hw* hw) {
  struct ambr_mac_info* mac = &hw->mac;
  NAL_DEBUGFUNC();

  // The media type comes from the device id alone, and any id not listed counts as copper. It
  // decides the link operations below and whether the PHY parameters are set up at all.
  switch (hw->device_id) {
    case AMBR_DEV_ID_AMBRII_FIBER_A:
    case AMBR_DEV_ID_AMBRII_FIBER_B:
    case AMBR_DEV_ID_AMBRII_FIBER_C:
    case AMBR_DEV_ID_AMBRII_FIBER_D:
    case AMBR_DEV_ID_AMBRIJ_FIBER:
      hw->phy.media_type = ambr_media_type_fiber;
      break;
    case AMBR_DEV_ID_AMBRII_SERDES_A:
    case AMBR_DEV_ID_AMBRII_SERDES_B:
    case AMBR_DEV_ID_AMBRII_SERDES_C:
    case AMBR_DEV_ID_AMBRIJ_SERDES:
      hw->phy.media_type = ambr_media_type_internal_serdes;
      break;
    case AMBR_DEV_ID_AMBRIL_FPGA:
      hw->phy.media_type = ambr_media_type_copper;
      mac->fpga_platform = true;
      break;
    default:
      hw->phy.media_type = ambr_media_type_copper;
      break;
  }
  switch (hw->phy.media_type) {
    case ambr_media_type_fiber:
      mac->ops.setup_physical_interface = ambr_setup_fiber_serdes_link_AmbriI;
      mac->ops.check_for_link = ambr_check_for_fiber_link_generic;
      mac->ops.get_link_up_info = ambr_get_speed_and_duplex_fiber_serdes_generic;
      break;
    // SerDes differs from fiber in one operation only: its link check is the state machine in this
    // file, which keeps its state in serdes_link_state between calls.
    case ambr_media_type_internal_serdes:
      mac->ops.setup_physical_interface = ambr_setup_fiber_serdes_link_AmbriI;
      mac->ops.check_for_link = ambr_check_for_serdes_link_AmbriI;
      mac->ops.get_link_up_info = ambr_get_speed_and_duplex_fiber_serdes_generic;
      break;
    default:
      mac->ops.setup_physical_interface = ambr_setup_copper_link_AmbriI;
      mac->ops.check_for_link = ambr_check_for_copper_link_generic;
      mac->ops.get_link_up_info = ambr_get_speed_and_duplex_copper_generic;
      break;
  }

  mac->mta_reg_count = 128;
  // Entry 14, the last of the 15, is the one that holds the copy of the locally administered
  // address on AmbriI.
  mac->rar_entry_count = 15;
  mac->mng_fw_present = true;
  mac->adaptive_ifs = true;

  mac->ops.get_bus_info = ambr_get_bus_info_pcie_generic;
  mac->ops.reset_hw = ambr_reset_hw_AmbriI;
  mac->ops.init_hw = ambr_init_hw_AmbriI;
  mac->ops.setup_link = ambr_setup_link_AmbriI;
  mac->ops.update_mc_addr_list = ambr_update_mc_addr_list_generic;
  mac->ops.write_vfta = ambr_write_vfta_generic;
  mac->ops.clear_vfta = ambr_clear_vfta_AmbriI;
  mac->ops.read_mac_addr = ambr_read_mac_addr_AmbriI;
  mac->ops.id_led_init = ambr_id_led_init_generic;
  mac->ops.setup_led = ambr_setup_led_generic;
  mac->ops.cleanup_led = ambr_cleanup_led_generic;
  mac->ops.led_off = ambr_led_off_generic;
  mac->ops.clear_hw_cntrs = ambr_clear_hw_cntrs_AmbriI;
  // AmbriL and AmbriM find their manageability mode in an NVM word and need their own LED-on
  // routine, because an LED in link mode has to be handled differently without link. No blink
  // operation is installed for them here.
  if (IsAmbriLOrM(hw)) {
    mac->ops.check_mng_mode = ambr_check_mng_mode_AmbriL;
    mac->ops.led_on = ambr_led_on_AmbriL;
  } else {
    mac->ops.check_mng_mode = ambr_check_mng_mode_generic;
    mac->ops.led_on = ambr_led_on_generic;
    mac->ops.blink_led = ambr_blink_led_generic;
  }
  if (!IsAmbriIOrJ(hw)) mac->ops.set_lan_id = ambr_set_lan_id_fixed_zero;

  if (mac->type == ambr_AmbriK) {
    mac->has_fwsm_reg = true;
    // The valid flag follows the firmware mode bits: a register value of 0x00000004 gives true,
    // while 0x00000001 lies outside the mask and gives false.
    mac->arc_subsystem_valid = (ambr_read_reg(hw, AMBR_FWSM) & kFwsmModeMask) != 0;
  } else if (IsAmbriIOrJ(hw)) {
    mac->has_fwsm_reg = true;
  }

  // Bit 1 of AMBR_SMBI_CLEARED records that the stuck semaphore has been dealt with. While it is
  // set, later initialisations leave SMBI alone, since by then it may be held legitimately. The
  // marker is written before the semaphore is cleared. The other types have no such marker and
  // clear SMBI on each initialisation.
  if (IsAmbriIOrJ(hw)) {
    const u32 cleared = ambr_read_reg(hw, AMBR_SMBI_CLEARED);
    if (!(cleared & 0x2)) {
      ambr_write_reg(hw, AMBR_SMBI_CLEARED, cleared | 0x2);
      ClearStuckSmbi(hw, __func__);
    }
  } else {
    ClearStuckSmbi(hw, __func__);
  }

  // Starting from zero gives the semaphore code its full polling time again for the first three
  // timeouts.
  hw->dev_spec.AmbriI.smbi_timeouts = 0;
  return AMBR_SUCCESS;
}

s32 ambr_init_phy_params_AmbriI(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();

  // Without copper there is no PHY to drive. The function pointers stay as they were, which is why
  // the LPLU and power-down routines test theirs for null before use.
  if (phy->media_type != ambr_media_type_copper) {
    phy->type = ambr_phy_none;
    return AMBR_SUCCESS;
  }

  phy->addr = 1;
  phy->autoneg_mask = 0x002F;
  phy->reset_delay_us = 100;

  phy->ops.check_reset_block = ambr_check_reset_block_generic;
  phy->ops.reset = ambr_phy_hw_reset_generic;
  phy->ops.power_up = ambr_power_up_phy_copper;
  phy->ops.power_down = ambr_power_down_phy_copper_AmbriI;
  // AmbriL and AmbriM guard the PHY with the MDIO ownership bit and switch LPLU through a MAC
  // register. The others use the SWSM semaphore and, for D0, PHY registers.
  if (IsAmbriLOrM(hw)) {
    phy->ops.acquire = ambr_get_hw_semaphore_AmbriL;
    phy->ops.release = ambr_put_hw_semaphore_AmbriL;
    phy->ops.set_d0_lplu_state = ambr_set_d0_lplu_state_AmbriL;
    phy->ops.set_d3_lplu_state = ambr_set_d3_lplu_state_AmbriL;
  } else {
    phy->ops.acquire = ambr_get_hw_semaphore_AmbriI;
    phy->ops.release = ambr_put_hw_semaphore_AmbriI;
    phy->ops.set_d0_lplu_state = ambr_set_d0_lplu_state_AmbriI;
    phy->ops.set_d3_lplu_state = ambr_set_d3_lplu_state_generic;
  }
  if (IsAmbriIOrJ(hw)) {
    phy->ops.get_cfg_done = ambr_get_cfg_done_AmbriI;
    phy->ops.get_info = ambr_get_phy_info_tarn;
    phy->ops.check_polarity = ambr_check_polarity_tarn;
    phy->ops.force_speed_duplex = ambr_phy_force_speed_duplex_tarn;
    phy->ops.get_cable_length = ambr_get_cable_length_tarn_2;
  } else {
    phy->ops.get_cfg_done = ambr_get_cfg_done_generic;
    phy->ops.get_info = ambr_get_phy_info_m88;
    phy->ops.check_polarity = ambr_check_polarity_m88;
    phy->ops.force_speed_duplex = ambr_phy_force_speed_duplex_m88;
    phy->ops.get_cable_length = ambr_get_cable_length_m88;
    phy->ops.commit = ambr_phy_sw_reset_generic;
  }

  // The register accessors must be in place before the PHY id is fetched below, because on AmbriL
  // and AmbriM that step calls read_reg. An FPGA platform takes the m88 accessors, matching the
  // extra id accepted for it further down.
  switch (hw->mac.type) {
    case ambr_AmbriI:
    case ambr_AmbriJ:
      phy->type = ambr_phy_tarn_2;
      phy->ops.read_reg = ambr_read_phy_reg_tarn;
      phy->ops.write_reg = ambr_write_phy_reg_tarn;
      break;
    case ambr_AmbriK:
      phy->type = ambr_phy_m88;
      phy->ops.read_reg = ambr_read_phy_reg_m88;
      phy->ops.write_reg = ambr_write_phy_reg_m88;
      break;
    case ambr_AmbriL:
    case ambr_AmbriM:
      NalDebugPrint(NAL_DEBUG_MESSAGE, "Shared code requesting mutex init, we ignore");
      if (hw->mac.fpga_platform) {
        phy->type = ambr_phy_m88;
        phy->ops.read_reg = ambr_read_phy_reg_m88;
        phy->ops.write_reg = ambr_write_phy_reg_m88;
      } else {
        phy->type = ambr_phy_wex;
        phy->ops.read_reg = ambr_read_phy_reg_wex2;
        phy->ops.write_reg = ambr_write_phy_reg_wex2;
      }
      break;
    default:
      return AMBR_ERR_PHY;
  }

  s32 status = ambr_get_phy_id_AmbriI(hw);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: Error getting PHY ID\n");
    return status;
  }

  // The id is compared in full with the ones known for the MAC type, so an unexpected PHY stops
  // the initialisation with AMBR_ERR_PHY. The operations installed above remain set in that case.
  bool accepted = false;
  switch (hw->mac.type) {
    case ambr_AmbriI:
    case ambr_AmbriJ:
      accepted = phy->id == AMBR_PHY_ID_TARN;
      break;
    case ambr_AmbriK:
      accepted = phy->id == AMBR_PHY_ID_M88_AMBRIK;
      break;
    default:
      accepted = phy->id == AMBR_PHY_ID_WEX_R2 || phy->id == AMBR_PHY_ID_M88_FPGA;
      break;
  }
  if (!accepted) {
    NAL_DEBUGOUT("%s: PHY ID unknown: type = 0x%08x\n", phy->id);
    return AMBR_ERR_PHY;
  }
  return AMBR_SUCCESS;
}

s32 ambr_get_phy_id_AmbriI(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  switch (hw->mac.type) {
    case ambr_AmbriI:
    case ambr_AmbriJ:
      // The PHY of these boards is known; it is not asked.
      phy->id = AMBR_PHY_ID_TARN;
      return AMBR_SUCCESS;
    case ambr_AmbriK:
      return ambr_get_phy_id(hw);
    case ambr_AmbriL:
    case ambr_AmbriM: {
      u16 value = 0;
      s32 status = phy->ops.read_reg(hw, AMBR_PHY_ID1, &value);
      if (status != AMBR_SUCCESS) return status;
      // The first register supplies the upper 16 bits and the second the lower 16. With 0x1234 and
      // 0x5678 the id becomes 0x12345678. The revision is also kept apart, but its bits are not
      // removed from the id.
      phy->id = static_cast<u32>(value) << 16;
      NalDelayMicroseconds(20);
      status = phy->ops.read_reg(hw, AMBR_PHY_ID2, &value);
      if (status != AMBR_SUCCESS) return status;
      phy->id |= value;
      phy->revision = value & AMBR_PHY_REVISION_MASK;
      return AMBR_SUCCESS;
    }
    default:
      return AMBR_ERR_PHY;
  }
}

s32 ambr_get_cfg_done_AmbriI(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  // Polls up to 100 times with 1 ms between reads, so it gives up after about 100 ms. The status
  // is tested before the first delay, and a finished configuration returns at once.
  for (u32 i = 0; i < 100; i++) {
    if (ambr_read_reg(hw, AMBR_MNG_CFG_STATUS) & AMBR_MNG_CFG_STATUS_DONE) return AMBR_SUCCESS;
    NalDelayMilliseconds(1);
  }
  NAL_DEBUGOUT("%s: MNG configuration cycle has not completed.\n");
  return AMBR_ERR_CFG_CYCLE_NOT_DONE;
}

// ---- Reset and init ----

s32 ambr_reset_hw_AmbriI(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();

  // A failure here is only logged, and the reset goes ahead regardless.
  if (ambr_disable_pcie_master_generic(hw) != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: PCI-E Master disable polling has failed.\n");
  }

  NAL_DEBUGOUT("%s: Masking off all interrupts\n");
  // Interrupts, receive and transmit are stopped before the reset. The flush pushes the writes out
  // to the device, so the 10 ms wait starts after they have arrived.
  ambr_write_reg(hw, AMBR_IMC, 0xFFFFFFFF);
  ambr_write_reg(hw, AMBR_RCTL, 0);
  ClearBits(hw, AMBR_TX_CTRL, kTxCtrlEnable);
  ambr_write_flush(hw);
  NalDelayMilliseconds(10);

  // The error value stands for not held. AmbriI and AmbriJ take no semaphore and keep it, and a
  // failed attempt on the other types leaves an error as well. The reset is issued in either case,
  // but the release below runs only if the semaphore was really obtained.
  s32 semaphore = AMBR_ERR_CONFIG;
  if (hw->mac.type == ambr_AmbriK) {
    semaphore = ambr_get_hw_semaphore_AmbriK(hw);
  } else if (IsAmbriLOrM(hw)) {
    semaphore = ambr_get_hw_semaphore_AmbriL(hw);
  }

  const u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  NAL_DEBUGOUT("%s: Issuing a global reset to MAC\n");
  ambr_write_reg(hw, AMBR_CTRL, ctrl | AMBR_CTRL_RST);

  if (semaphore == AMBR_SUCCESS) {
    if (hw->mac.type == ambr_AmbriK) {
      ambr_put_hw_semaphore_AmbriK(hw);
    } else {
      ambr_put_hw_semaphore_AmbriL(hw);
    }
  }

  // With hardware-managed flash the EE_RST bit is set too, 10 microseconds after the global reset.
  // This must precede the wait for the automatic read.
  if (hw->nvm.type == ambr_nvm_flash_hw) {
    NalDelayMicroseconds(10);
    SetBits(hw, AMBR_CTRL_EXT, AMBR_CTRL_EXT_EE_RST);
    ambr_write_flush(hw);
  }

  s32 status = ambr_get_auto_rd_done_generic(hw);
  if (status != AMBR_SUCCESS) return status;

  if (IsAmbriIOrJ(hw)) {
    ClearBits(hw, AMBR_EECD, AMBR_EECD_REQ | AMBR_EECD_GNT);
  } else {
    NalDelayMilliseconds(25);
  }

  // The interrupt mask written before the reset cannot be relied on afterwards, so everything is
  // masked again. The cause register is then read for the effect of the read alone.
  ambr_write_reg(hw, AMBR_IMC, 0xFFFFFFFF);
  (void)ambr_read_reg(hw, kIcr);

  // The receive address entries have to be set up again after a reset. Turning the state on writes
  // the current MAC address to the last entry and makes init_hw leave that entry out of its count.
  if (hw->mac.type == ambr_AmbriI) {
    status = ambr_check_alt_mac_addr_generic(hw);
    if (status != AMBR_SUCCESS) return status;
    ambr_set_laa_state_AmbriI(hw, true);
  }

  if (hw->phy.media_type == ambr_media_type_internal_serdes) {
    // Starting from DOWN makes the next link check with a good signal take the default case, which
    // restores the transmit configuration word and begins negotiation.
    hw->mac.serdes_link_state = AMBR_SERDES_LINK_DOWN;
  }
  return AMBR_SUCCESS;
}

s32 ambr_init_hw_AmbriI(struct ambr_hw* hw) {
  struct ambr_mac_info* mac = &hw->mac;
  NAL_DEBUGFUNC();

  ambr_initialize_hw_bits_AmbriI(hw);

  // A failing LED set-up does not stop the initialisation, since the LED is not needed for
  // traffic.
  if (mac->ops.id_led_init(hw) != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: Error initializing identification LED\n");
  }

  NAL_DEBUGOUT("%s: Initializing the IEEE VLAN\n");
  mac->ops.clear_vfta(hw);

  // With a locally administered address the last entry keeps its copy.
  const u16 rar_count = ambr_get_laa_state_AmbriI(hw) ? static_cast<u16>(mac->rar_entry_count - 1)
                                                      : mac->rar_entry_count;
  // With the address state on, 14 of the 15 entries are handed over, so entry 14 is not touched.
  // With it off the count is 15.
  ambr_init_rx_addrs_generic(hw, rar_count);

  NAL_DEBUGOUT("%s: Zeroing the MTA\n");
  for (u32 i = 0; i < mac->mta_reg_count; i++) ambr_write_reg_array(hw, AMBR_MTA, i, 0);

  // The result is kept and returned at the end, so the queue settings and counters are still
  // handled when the link could not be set up.
  const s32 status = mac->ops.setup_link(hw);

  SetTxqThreshold(hw, AMBR_TXQ_CTRL0);
  if (mac->type == ambr_AmbriK) {
    ambr_enable_tx_pkt_filtering_generic(hw);
    SetBits(hw, AMBR_PCIE_CTRL, kPcieCtrlBit27);
  } else if (IsAmbriLOrM(hw)) {
    SetBits(hw, AMBR_PCIE_CTRL, kPcieCtrlBit27);
  } else {
    SetTxqThreshold(hw, AMBR_TXQ_CTRL1);
  }

  // Counters are cleared last, so that events during the link set-up do not show up in the
  // statistics.
  ambr_clear_hw_cntrs_AmbriI(hw);
  return status;
}

void ambr_initialize_hw_bits_AmbriI(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.hw_init_bits_disabled) return;
  const u32 type = hw->mac.type;

  SetBits(hw, AMBR_TXQ_CTRL0, 0x00400000);
  SetBits(hw, AMBR_TXQ_CTRL1, 0x00400000);

  // The mask clears bits 27 to 30. AmbriI and AmbriJ then set bits 23 to 26, AmbriL and AmbriM
  // only bit 26, and AmbriK writes the masked value back as it is.
  u32 reg = ambr_read_reg(hw, AMBR_TXQ_ARB0) & 0x87FFFFFF;
  if (IsAmbriIOrJ(hw)) reg |= 0x07800000;
  if (IsAmbriLOrM(hw)) reg |= 0x04000000;
  ambr_write_reg(hw, AMBR_TXQ_ARB0, reg);

  if (IsAmbriIOrJ(hw)) {
    reg = (ambr_read_reg(hw, AMBR_TXQ_ARB1) & ~0x60000000u) | 0x07400000;
    // Bit 28 of the queue register is made the opposite of bit 28 in TX_CTRL, so a change to that
    // TX_CTRL bit calls for this step to run again.
    if (ambr_read_reg(hw, AMBR_TX_CTRL) & kTxCtrlBit28) {
      reg &= ~0x10000000u;
    } else {
      reg |= 0x10000000;
    }
    ambr_write_reg(hw, AMBR_TXQ_ARB1, reg);
  } else {
    ClearBits(hw, AMBR_CTRL, kCtrlBit29);
    ambr_write_reg(hw, AMBR_CTRL_EXT,
                   (ambr_read_reg(hw, AMBR_CTRL_EXT) & ~kCtrlExtBit23) | kCtrlExtBit22);
  }

  if (type == ambr_AmbriI) SetBits(hw, AMBR_AMBRII_REG_1100, 0x1);
  if (IsAmbriIOrJ(hw)) ClearBits(hw, AMBR_CTRL_EXT, kCtrlExtBit19);
  // The comparison depends on the order of the type enumeration, with AmbriI, AmbriJ and AmbriK
  // lying below AmbriL. The >= tests elsewhere in the file rely on the same order.
  if (type <= ambr_AmbriK) SetBits(hw, AMBR_RX_REG_5008, 0x00030000);
  if (IsAmbriLOrM(hw)) {
    SetBits(hw, AMBR_PCIE_CTRL, kPcieCtrlBit22);
    SetBits(hw, AMBR_PCIE_REG_5B64, 0x1);
  }
}

// ---- Link ----

s32 ambr_setup_link_AmbriI(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  // From AmbriK on, a default flow control request is turned into full before the generic set-up
  // sees it. The choice is stored in hw, so later calls find full rather than default. An explicit
  // request is left alone.
  if (hw->mac.type >= ambr_AmbriK && hw->fc.requested_mode == ambr_fc_default) {
    hw->fc.requested_mode = ambr_fc_full;
  }
  return ambr_setup_link_generic(hw);
}

s32 ambr_setup_copper_link_AmbriI(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_write_reg(hw, AMBR_CTRL,
                 (ambr_read_reg(hw, AMBR_CTRL) | AMBR_CTRL_SLU) & ~kCtrlSpeedDuplexForce);

  s32 status;
  // The PHY-specific part runs first and must succeed before the generic copper set-up. A PHY type
  // without a case, including ambr_phy_none, ends in AMBR_ERR_PHY, although CTRL has been written
  // by then.
  switch (hw->phy.type) {
    case ambr_phy_m88:
    case ambr_phy_wex:
      status = ambr_copper_link_setup_m88(hw);
      break;
    case ambr_phy_tarn_2:
      status = ambr_copper_link_setup_tarn(hw);
      break;
    default:
      return AMBR_ERR_PHY;
  }
  if (status != AMBR_SUCCESS) return status;
  return ambr_setup_copper_link_generic(hw);
}

s32 ambr_setup_fiber_serdes_link_AmbriI(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (IsAmbriIOrJ(hw)) ambr_write_reg(hw, AMBR_SERDES_SETUP_REG, 0x400);
  return ambr_setup_fiber_serdes_link_generic(hw);
}

// Meant to be called repeatedly: each call samples the receive word and makes at most one state
// change. A good signal drives the state machine, loss of synchronisation forces DOWN, and invalid
// symbols lead to a short recheck. A partner that does not negotiate is reached over two calls,
// DOWN to AN_PROG and then AN_PROG to FORCED_UP.
s32 ambr_check_for_serdes_link_AmbriI(struct ambr_hw* hw) {
  struct ambr_mac_info* mac = &hw->mac;
  NAL_DEBUGFUNC();

  const u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  const u32 status_reg = ambr_read_reg(hw, AMBR_STATUS);
  (void)ambr_read_reg(hw, AMBR_RX_CONFIG_WORD);
  NalDelayMicroseconds(10);
  // The first read is discarded and this second one, 10 microseconds later, is used, so the
  // decision rests on a fresh sample.
  u32 rxcw = ambr_read_reg(hw, AMBR_RX_CONFIG_WORD);
  s32 status = AMBR_SUCCESS;

  if ((rxcw & AMBR_RXCW_SYNCH) && !(rxcw & AMBR_RXCW_IV)) {
    switch (mac->serdes_link_state) {
      case AMBR_SERDES_LINK_AUTONEG_COMPLETE:
        if (!(status_reg & AMBR_STATUS_LU)) {
          mac->serdes_link_state = AMBR_SERDES_LINK_AUTONEG_PROGRESS;
          mac->serdes_has_link = false;
          NAL_DEBUGOUT("%s: AN_UP     -> AN_PROG\n");
        } else {
          mac->serdes_has_link = true;
        }
        break;
      case AMBR_SERDES_LINK_FORCED_UP:
        // Configuration symbols mean the partner has started to negotiate. The forced link is
        // given up: the full transmit word is restored and SLU cleared, so that negotiation can
        // start over.
        if (rxcw & AMBR_RXCW_C) {
          ambr_write_reg(hw, AMBR_TX_CONFIG_WORD, mac->tx_config_word);
          ambr_write_reg(hw, AMBR_CTRL, ctrl & ~AMBR_CTRL_SLU);
          mac->serdes_link_state = AMBR_SERDES_LINK_AUTONEG_PROGRESS;
          mac->serdes_has_link = false;
          NAL_DEBUGOUT("%s: FORCED_UP -> AN_PROG\n");
        } else {
          mac->serdes_has_link = true;
        }
        break;
      case AMBR_SERDES_LINK_AUTONEG_PROGRESS:
        if (rxcw & AMBR_RXCW_C) {
          if (status_reg & AMBR_STATUS_LU) {
            mac->serdes_link_state = AMBR_SERDES_LINK_AUTONEG_COMPLETE;
            NAL_DEBUGOUT("%s: AN_PROG   -> AN_UP\n");
            mac->serdes_has_link = true;
          } else {
            // serdes_has_link needs no update here, because each path into AN_PROG has already set
            // it to false.
            mac->serdes_link_state = AMBR_SERDES_LINK_DOWN;
            NAL_DEBUGOUT("%s: AN_PROG   -> DOWN\n");
          }
        } else {
          // No configuration symbols: the partner does not negotiate.
          ambr_write_reg(hw, AMBR_TX_CONFIG_WORD, mac->tx_config_word & ~AMBR_TXCW_ANE);
          ambr_write_reg(hw, AMBR_CTRL, ctrl | AMBR_CTRL_SLU | AMBR_CTRL_FD);
          // Flow control is settled after the link has been forced up. If that fails, the state
          // stays AN_PROG with no link reported, and the next call can try the forcing again.
          status = ambr_config_fc_after_link_up_generic(hw);
          if (status != AMBR_SUCCESS) {
            NAL_DEBUGOUT("%s: Error config flow control\n");
            break;
          }
          mac->serdes_link_state = AMBR_SERDES_LINK_FORCED_UP;
          mac->serdes_has_link = true;
          NAL_DEBUGOUT("%s: AN_PROG   -> FORCED_UP\n");
        }
        break;
      // Reached from DOWN. Negotiation is started with the stored transmit word, and its outcome
      // is judged on the next call.
      default:
        ambr_write_reg(hw, AMBR_TX_CONFIG_WORD, mac->tx_config_word);
        ambr_write_reg(hw, AMBR_CTRL, ctrl & ~AMBR_CTRL_SLU);
        mac->serdes_link_state = AMBR_SERDES_LINK_AUTONEG_PROGRESS;
        mac->serdes_has_link = false;
        NAL_DEBUGOUT("%s: DOWN      -> AN_PROG\n");
        break;
    }
  } else if (!(rxcw & AMBR_RXCW_SYNCH)) {
    mac->serdes_has_link = false;
    mac->serdes_link_state = AMBR_SERDES_LINK_DOWN;
    NAL_DEBUGOUT("%s: ANYSTATE  -> DOWN\n");
  } else {
    // Synchronised with invalid symbols: look again a few times.
    bool down = false;
    for (u32 i = 0; i < 5; i++) {
      NalDelayMicroseconds(10);
      rxcw = ambr_read_reg(hw, AMBR_RX_CONFIG_WORD);
      const bool good = (rxcw & AMBR_RXCW_SYNCH) && (rxcw & AMBR_RXCW_C);
      // A sample counts against the link only if it has invalid symbols and lacks either
      // synchronisation or configuration symbols. One such sample among the five is enough for
      // DOWN. A sample with IV, SYNCH and C all set passes.
      if (!good && (rxcw & AMBR_RXCW_IV)) {
        mac->serdes_has_link = false;
        mac->serdes_link_state = AMBR_SERDES_LINK_DOWN;
        NAL_DEBUGOUT("%s: ANYSTATE  -> DOWN\n");
        down = true;
        break;
      }
    }
    if (!down) {
      // None of the samples was bad, so negotiation is enabled again in the transmit word and the
      // state machine resumes from AN_PROG.
      SetBits(hw, AMBR_TX_CONFIG_WORD, AMBR_TXCW_ANE);
      mac->serdes_link_state = AMBR_SERDES_LINK_AUTONEG_PROGRESS;
      mac->serdes_has_link = false;
      NAL_DEBUGOUT("%s: ANYSTATE  -> AN_PROG\n");
    }
  }
  return status;
}

// ---- LPLU, LED, manageability ----

s32 ambr_set_d0_lplu_state_AmbriI(struct ambr_hw* hw, bool active) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  // A null accessor means no PHY operations were installed, as with fiber and SerDes. There is
  // nothing to switch, which counts as success.
  if (phy->ops.read_reg == nullptr) return AMBR_SUCCESS;

  u16 data = 0;
  s32 status = phy->ops.read_reg(hw, kPhyTarnPowerMgmt, &data);
  if (status != AMBR_SUCCESS) return status;

  u16 port_config = 0;
  if (active) {
    status = phy->ops.write_reg(hw, kPhyTarnPowerMgmt, data | kPhyTarnPowerMgmtD0Lplu);
    if (status != AMBR_SUCCESS) return status;
    // LPLU and SmartSpeed are not left on together: once LPLU is enabled, the SmartSpeed bit is
    // cleared. A failed access here returns with LPLU already switched on.
    status = phy->ops.read_reg(hw, kPhyTarnPortConfig, &port_config);
    if (status != AMBR_SUCCESS) return status;
    return phy->ops.write_reg(hw, kPhyTarnPortConfig,
                              port_config & static_cast<u16>(~kPhyTarnPortConfigSmartSpeed));
  }

  status =
      phy->ops.write_reg(hw, kPhyTarnPowerMgmt, data & static_cast<u16>(~kPhyTarnPowerMgmtD0Lplu));
  if (status != AMBR_SUCCESS) return status;
  // Leaving LPLU brings SmartSpeed back to the stored preference. For the default setting the port
  // configuration is left as the PHY has it; otherwise the bit is set or cleared to match.
  if (phy->smart_speed == ambr_smart_speed_default) return AMBR_SUCCESS;
  status = phy->ops.read_reg(hw, kPhyTarnPortConfig, &port_config);
  if (status != AMBR_SUCCESS) return status;
  if (phy->smart_speed == ambr_smart_speed_on) {
    port_config |= kPhyTarnPortConfigSmartSpeed;
  } else {
    port_config &= static_cast<u16>(~kPhyTarnPortConfigSmartSpeed);
  }
  return phy->ops.write_reg(hw, kPhyTarnPortConfig, port_config);
}

s32 ambr_set_d0_lplu_state_AmbriL(struct ambr_hw* hw, bool active) {
  NAL_DEBUGFUNC();
  const u32 data = ambr_read_reg(hw, AMBR_PHY_POWER_CTRL);
  ambr_write_reg(hw, AMBR_PHY_POWER_CTRL,
                 active ? data | AMBR_PHY_POWER_CTRL_LPLU_D0 : data & ~AMBR_PHY_POWER_CTRL_LPLU_D0);
  return AMBR_SUCCESS;
}

s32 ambr_set_d3_lplu_state_AmbriL(struct ambr_hw* hw, bool active) {
  NAL_DEBUGFUNC();
  u32 data = ambr_read_reg(hw, AMBR_PHY_POWER_CTRL);
  if (!active) {
    data &= ~AMBR_PHY_POWER_CTRL_LPLU_D3;
  } else {
    const u16 advertised = hw->phy.autoneg_advertised;
    // LPLU in D3 is enabled only for these three advertised sets. With any other set the bit is
    // written back as it was read, neither set nor cleared, and the call still succeeds.
    if (advertised == 0x002F || advertised == 0x000F || advertised == 0x0003) {
      data |= AMBR_PHY_POWER_CTRL_LPLU_D3;
    }
  }
  ambr_write_reg(hw, AMBR_PHY_POWER_CTRL, data);
  return AMBR_SUCCESS;
}

s32 ambr_led_on_AmbriL(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 ctrl = hw->mac.led_ctrl_mode2;
  // Without link, each LED whose low four mode bits are 0x0E also gets 0x40 in its byte. A stored
  // mode of 0x00000E02 is thus written as 0x00004E02. With link the stored mode goes out
  // unchanged.
  if (!(ambr_read_reg(hw, AMBR_STATUS) & AMBR_STATUS_LU)) {
    for (u32 i = 0; i < 4; i++) {
      if (((hw->mac.led_ctrl_mode2 >> (8 * i)) & 0x0F) == 0x0E) ctrl |= 0x40u << (8 * i);
    }
  }
  ambr_write_reg(hw, AMBR_LED_CTRL, ctrl);
  return AMBR_SUCCESS;
}

bool ambr_check_mng_mode_AmbriL(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u16 word = 0;
  // A failed read counts as no manageability, so the power-down routine does not keep the PHY on
  // because of it. The NVM read operation must be installed before this is called.
  if (hw->nvm.ops.read(hw, AMBR_NVM_INIT_CONTROL2_REG, 1, &word) != AMBR_SUCCESS) return false;
  return (word & 0x6000) != 0;
}

// ---- Filters, counters, addresses ----

void ambr_clear_vfta_AmbriI(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 vfta_index = kVlanFilterWords;  // none
  u32 vfta_bit = 0;
  const u16 vlan_id = CookieVlanId(hw);
  if (hw->mac.type >= ambr_AmbriK && vlan_id != 0) {
    // The upper seven bits of the id choose the word and the lower five the bit. VLAN 100 gives
    // word 3 and bit 4, so 0x00000010 is written there. This keeps the management VLAN passing
    // while all other words are zeroed.
    vfta_index = (vlan_id >> 5) & 0x7F;
    vfta_bit = 1u << (vlan_id & 0x1F);
  }
  for (u32 i = 0; i < kVlanFilterWords; i++) {
    ambr_write_reg_array(hw, AMBR_VLAN_FILTER, i, i == vfta_index ? vfta_bit : 0);
    ambr_write_flush(hw);
  }
}

void ambr_clear_hw_cntrs_AmbriI(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_clear_hw_cntrs_base_generic(hw);
  for (u32 reg : kStatisticsAmbriI) (void)ambr_read_reg(hw, reg);
}

s32 ambr_read_mac_addr_AmbriI(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  // On AmbriI the alternate address is dealt with before the generic read, and an error there ends
  // the call without reading an address.
  if (hw->mac.type == ambr_AmbriI) {
    const s32 status = ambr_check_alt_mac_addr_generic(hw);
    if (status != AMBR_SUCCESS) return status;
  }
  return ambr_read_mac_addr_generic(hw);
}

void ambr_power_down_phy_copper_AmbriI(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.ops.check_reset_block == nullptr) return;
  // The PHY stays powered while manageability is active or a PHY reset is blocked, since cutting
  // the power would take the link from whoever depends on it.
  if (hw->mac.ops.check_mng_mode(hw) || hw->phy.ops.check_reset_block(hw) != AMBR_SUCCESS) return;
  ambr_power_down_phy_copper(hw);
}

bool ambr_get_laa_state_AmbriI(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return hw->mac.type == ambr_AmbriI && hw->dev_spec.AmbriI.laa_state;
}

void ambr_set_laa_state_AmbriI(struct ambr_hw* hw, bool state) {
  NAL_DEBUGFUNC();
  if (hw->mac.type != ambr_AmbriI) return;
  hw->dev_spec.AmbriI.laa_state = state;
  // Setting the state copies the current MAC address into entry 14, so mac.addr and the rar_set
  // operation have to be valid beforehand. Clearing the state leaves the entry as it is.
  if (state) hw->mac.ops.rar_set(hw, hw->mac.addr, hw->mac.rar_entry_count - 1u);
}

bool ambr_check_phy_AmbriL(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u16 errors = 0;
  // True needs both counters at their limit: 0xFFFF receive errors here and 0xFF in the low byte
  // of the second register. A failed read gives false, so an unreadable PHY is not reported as
  // hung.
  if (hw->phy.ops.read_reg(hw, kPhyReceiveErrors, &errors) != AMBR_SUCCESS || errors < 0xFFFF) {
    return false;
  }
  u16 idle_errors = 0;
  if (hw->phy.ops.read_reg(hw, kPhy1000tStatus, &idle_errors) != AMBR_SUCCESS) return false;
  return (idle_errors & 0xFF) == 0xFF;
}

// ---- Semaphores ----

s32 ambr_get_hw_semaphore_AmbriI(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  // The number of tries grows with the NVM size. An NVM of 4096 words gives 4097 tries of 50
  // microseconds, about 0.2 seconds for each of the two loops.
  const u32 tries = hw->nvm.word_size + 1u;
  u32& timeouts = hw->dev_spec.AmbriI.smbi_timeouts;
  // After three timeouts SMBI is polled just once per call, so a bit that stays set no longer
  // costs the full wait each time.
  const u32 smbi_polls = timeouts < 3 ? tries : 1;

  u32 i = 0;
  for (; i < smbi_polls; i++) {
    if (!(ambr_read_reg(hw, AMBR_SW_SEMAPHORE) & AMBR_SWSM_SMBI)) break;
    NalDelayMicroseconds(50);
  }
  // A timeout on SMBI is counted but does not end the call. Success depends on SWESMBI alone in
  // the loop below.
  if (i == smbi_polls) {
    NAL_DEBUGOUT("%s: Driver can't access device - SMBI bit is set.\n");
    timeouts++;
  }

  for (i = 0; i < tries; i++) {
    // The bit is written and read back; it only sticks when the device grants it, so the second
    // read is the actual test.
    ambr_write_reg(hw, AMBR_SW_SEMAPHORE, ambr_read_reg(hw, AMBR_SW_SEMAPHORE) | AMBR_SWSM_SWESMBI);
    if (ambr_read_reg(hw, AMBR_SW_SEMAPHORE) & AMBR_SWSM_SWESMBI) return AMBR_SUCCESS;
    NalDelayMicroseconds(50);
  }
  ambr_put_hw_semaphore_AmbriI(hw);
  NAL_DEBUGOUT("%s: Driver can't access the NVM\n");
  return AMBR_ERR_NVM;
}

void ambr_put_hw_semaphore_AmbriI(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  // Both bits go together and nothing is counted. Nested holders are therefore not supported: the
  // first release ends the hold for all of them.
  ClearBits(hw, AMBR_SW_SEMAPHORE, AMBR_SWSM_SMBI | AMBR_SWSM_SWESMBI);
}

s32 ambr_get_hw_semaphore_AmbriK(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 extcnf = ambr_read_reg(hw, AMBR_EXTCNF_CTRL);
  for (u32 i = 0; i < 10; i++) {
    // Ownership is requested by writing the bit and confirmed by reading it back. Each retry
    // builds on the latest value read. Ten tries 2 ms apart give up after about 20 ms.
    ambr_write_reg(hw, AMBR_EXTCNF_CTRL, extcnf | AMBR_EXTCNF_CTRL_MDIO_OWNED);
    extcnf = ambr_read_reg(hw, AMBR_EXTCNF_CTRL);
    if (extcnf & AMBR_EXTCNF_CTRL_MDIO_OWNED) return AMBR_SUCCESS;
    NalDelayMilliseconds(2);
  }
  // Withdraws the pending request, so that ownership is not granted later to a caller that has
  // already given up.
  ambr_put_hw_semaphore_AmbriK(hw);
  NAL_DEBUGOUT("%s: Driver can't access the PHY\n");
  return AMBR_ERR_PHY;
}

void ambr_put_hw_semaphore_AmbriK(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ClearBits(hw, AMBR_EXTCNF_CTRL, AMBR_EXTCNF_CTRL_MDIO_OWNED);
}

// Used for both PHY and NVM on AmbriL and AmbriM. Both therefore share one ownership bit, and
// releasing one of them releases the other too.
s32 ambr_get_hw_semaphore_AmbriL(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  NalDebugPrint(NAL_DEBUG_MESSAGE, "Shared code requesting mutex acquire, we ignore");
  const s32 status = ambr_get_hw_semaphore_AmbriK(hw);
  if (status != AMBR_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_MESSAGE, "Shared code requesting mutex release, we ignore");
  }
  return status;
}

void ambr_put_hw_semaphore_AmbriL(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_put_hw_semaphore_AmbriK(hw);
  NalDebugPrint(NAL_DEBUG_MESSAGE, "Shared code requesting mutex release, we ignore");
}

// ---- NVM ----

void ambr_set_spi_nvm_geometry(struct ambr_hw* hw, u32 eecd) {
  struct ambr_nvm_info* nvm = &hw->nvm;
  nvm->opcode_bits = 8;
  nvm->delay_usec = 1;
  bool large = false;
  // An override decides the size of the part; otherwise the register bit does. Large parts use 16
  // address bits and 32-byte pages, small ones 8 and 8.
  switch (nvm->override) {
    case ambr_nvm_override_spi_small:
      break;
    case ambr_nvm_override_spi_large:
      large = true;
      break;
    default:
      large = (eecd & AMBR_EECD_LARGE_PART) != 0;
      break;
  }
  nvm->page_size = large ? 32 : 8;
  nvm->address_bits = large ? 16 : 8;
}

s32 ambr_init_nvm_params_AmbriI(struct ambr_hw* hw) {
  struct ambr_nvm_info* nvm = &hw->nvm;
  NAL_DEBUGFUNC();
  const u32 eecd = ambr_read_reg(hw, AMBR_EECD);
  ambr_set_spi_nvm_geometry(hw, eecd);

  if (hw->mac.type >= ambr_AmbriK && (eecd & AMBR_EECD_TYPE_MASK) == AMBR_EECD_TYPE_MASK) {
    nvm->type = ambr_nvm_flash_hw;
    nvm->word_size = 2048;
    ambr_write_reg(hw, AMBR_EECD, eecd & ~AMBR_EECD_BIT20);
  } else {
    nvm->type = ambr_nvm_eeprom_spi;
    // The size field is an exponent with 6 added: a field of 2 gives 1 << 8, or 256 words. The cap
    // at 14 limits the result to 16384 words, which also keeps it within 16 bits.
    u32 size = (eecd & AMBR_EECD_SIZE_MASK) >> AMBR_EECD_SIZE_SHIFT;
    size += 6;
    if (size > 14) size = 14;
    nvm->word_size = static_cast<u16>(1u << size);
  }

  if (IsAmbriLOrM(hw)) {
    nvm->ops.acquire = ambr_get_hw_semaphore_AmbriL;
    nvm->ops.release = ambr_put_hw_semaphore_AmbriL;
  } else {
    nvm->ops.acquire = ambr_acquire_nvm_AmbriI;
    nvm->ops.release = ambr_release_nvm_AmbriI;
  }
  nvm->ops.read = ambr_read_nvm_eerd;
  nvm->ops.update = ambr_update_nvm_checksum_AmbriI;
  nvm->ops.validate = ambr_validate_nvm_checksum_AmbriI;
  nvm->ops.valid_led_default = ambr_valid_led_default_AmbriI;
  nvm->ops.write = ambr_write_nvm_AmbriI;
  return AMBR_SUCCESS;
}

s32 ambr_acquire_nvm_AmbriI(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  s32 status = ambr_get_hw_semaphore_AmbriI(hw);
  if (status != AMBR_SUCCESS) return status;
  // AmbriK needs the semaphore only. The others also request the NVM itself, and if that fails the
  // semaphore is given back, so an error leaves nothing held.
  if (hw->mac.type != ambr_AmbriK) {
    status = ambr_acquire_nvm_generic(hw);
    if (status != AMBR_SUCCESS) ambr_put_hw_semaphore_AmbriI(hw);
  }
  return status;
}

void ambr_release_nvm_AmbriI(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_release_nvm_generic(hw);
  ambr_put_hw_semaphore_AmbriI(hw);
}

s32 ambr_write_nvm_AmbriI(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  // This may change words in the caller's buffer before they are written, so the buffer afterwards
  // shows what was sent to the NVM.
  ambr_validate_nvm_bits_AmbriI(hw, offset, words, data);
  switch (hw->mac.type) {
    case ambr_AmbriI:
    case ambr_AmbriJ:
      return ambr_write_nvm_spi(hw, offset, words, data);
    case ambr_AmbriK:
    case ambr_AmbriL:
    case ambr_AmbriM:
      return ambr_write_nvm_eewr_AmbriI(hw, offset, words, data);
    default:
      return AMBR_ERR_NVM;
  }
}

void ambr_validate_nvm_bits_AmbriI(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  for (u32 i = 0; i < words; i++) {
    // The test uses the absolute word address, so the rules hold wherever a block starts. A write
    // of 3 words at 0x19 adjusts data[0] for 0x19 and data[2] for 0x1B.
    const u32 address = offset + i;
    if (address == 0x19) {
      data[i] |= 0x1000;
    } else if (address == 0x1B) {
      // AmbriL loses only bit 6; the other types lose bits 6 to 9.
      data[i] &= hw->mac.type == ambr_AmbriL ? 0xFFBF : 0xFC3F;
    } else if (address == 0x4A && hw->mac.type >= ambr_AmbriK &&
               hw->nvm.type == ambr_nvm_flash_hw) {
      data[i] &= 0xFFDF;
    }
  }
}

s32 ambr_write_nvm_eewr_AmbriI(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  if (ambr_nvm_out_of_bounds(hw, offset, words)) {
    NAL_DEBUGOUT("%s: nvm parameter(s) out of bounds\n");
    return AMBR_ERR_NVM;
  }
  for (u32 i = 0; i < words; i++) {
    // The register takes one word at a time, so the previous write must be finished before the
    // next starts, and the poll after the write catches its completion. An error part way leaves
    // the earlier words written.
    s32 status = ambr_poll_eerd_eewr_done(hw, AMBR_NVM_POLL_WRITE);
    if (status != AMBR_SUCCESS) return status;
    ambr_write_reg(hw, AMBR_EEWR,
                   static_cast<u32>(data[i]) << AMBR_NVM_RW_REG_DATA_SHIFT |
                       (offset + i) << AMBR_NVM_RW_ADDR_SHIFT | AMBR_NVM_RW_REG_START);
    status = ambr_poll_eerd_eewr_done(hw, AMBR_NVM_POLL_WRITE);
    if (status != AMBR_SUCCESS) return status;
  }
  return AMBR_SUCCESS;
}

s32 ambr_update_nvm_checksum_AmbriI(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  s32 status = ambr_update_nvm_checksum_generic(hw);
  if (status != AMBR_SUCCESS) return status;
  if (hw->nvm.type != ambr_nvm_flash_hw) return AMBR_SUCCESS;

  // The update bit doubles as a busy flag, so an earlier update has to finish before a new one is
  // requested below.
  status = WaitFlashUpdateDone(hw);
  if (status != AMBR_SUCCESS) return status;
  if (((ambr_read_reg(hw, AMBR_FLOP) >> 8) & 0xFF) == 0xDB) {
    ambr_write_reg(hw, AMBR_HICR, 0x40);
    // The flush makes sure the first value reaches the device before the second is written to the
    // same register.
    ambr_write_flush(hw);
    ambr_write_reg(hw, AMBR_HICR, 0x80);
  }
  SetBits(hw, AMBR_EECD, AMBR_EECD_FLASH_UPDATE);
  return WaitFlashUpdateDone(hw);
}

s32 ambr_validate_nvm_checksum_AmbriI(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  // The result of the repair is ignored on purpose: whether it worked, failed or was not needed,
  // the checksum validation that follows gives the answer.
  if (hw->nvm.type == ambr_nvm_flash_hw) (void)ambr_fix_nvm_checksum_AmbriI(hw);
  return ambr_validate_nvm_checksum_generic(hw);
}

// A one-time repair of flash images whose checksum was written without
// word 0x23 bit 15: set the bit and store a new checksum.
s32 ambr_fix_nvm_checksum_AmbriI(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->nvm.type != ambr_nvm_flash_hw) return AMBR_SUCCESS;
  u16 word = 0;
  s32 status = hw->nvm.ops.read(hw, 0x10, 1, &word);
  if (status != AMBR_SUCCESS) return status;
  // The repair is skipped if bit 4 of word 0x10 is set, or if word 0x23 already has bit 15. That
  // second test makes it a one-time step, as the bit stays set after a successful write.
  if (word & 0x0010) return AMBR_SUCCESS;
  status = hw->nvm.ops.read(hw, 0x23, 1, &word);
  if (status != AMBR_SUCCESS) return status;
  if (word & 0x8000) return AMBR_SUCCESS;

  NAL_DEBUGOUT("%s: Repairing the NVM: setting word 0x23 bit 15 and the checksum\n");
  word |= 0x8000;
  status = hw->nvm.ops.write(hw, 0x23, 1, &word);
  if (status != AMBR_SUCCESS) return status;
  // The changed word alters the sum, so the checksum must be stored again. On flash this also
  // starts the update that commits both.
  return hw->nvm.ops.update(hw);
}

s32 ambr_valid_led_default_AmbriI(struct ambr_hw* hw, u16* data) {
  NAL_DEBUGFUNC();
  // A failed read is turned into 0xFFFF and still ends in success. On AmbriI and AmbriJ that value
  // is then replaced by 0x8911, just like an empty word; from AmbriK on it is passed to the
  // caller.
  if (hw->nvm.ops.read(hw, AMBR_NVM_ID_LED_SETTINGS, 1, data) != AMBR_SUCCESS) *data = 0xFFFF;
  if (hw->mac.type >= ambr_AmbriK) {
    if (*data == 0xF746) *data = 0x1811;
  } else if (*data == 0x0000 || *data == 0xFFFF) {
    *data = 0x8911;
  }
  return AMBR_SUCCESS;
}
