// DovraA, the first MAC of the family: its operation table, the board roles,
// media type and physical layer, the link routines on the AUTOC and LINKS
// registers (and on the NL PHY of the SFP+ boards), the PHY init, the LAN-id
// fix-up, the analog block and the module EEPROM behind the NL PHY.
#include "dovra_models.h"
#include "nalos.h"

// Maps a PCI device id to the board's media type and, where the id alone settles it, its physical
// layer. A layer of 0 means the id does not fix it, so dovra_get_supported_physical_layer_DovraA
// keeps what it worked out from AUTOC or the module. An id matched by no test yields the unknown
// media type and layer 0.
dovra_board_role_DovraA dovra_board_role_of_DovraA(u16 device_id) {
  if (dovra_device_in(device_id, DOVRA_DEV_ID_DovraA_BACKPLANE))
    return {dovra_media_type_backplane, 0};
  if (device_id == DOVRA_DEV_ID_DovraA_COPPER || device_id == DOVRA_DEV_ID_DovraA_COPPER_T)
    return {dovra_media_type_copper, 0};
  if (dovra_device_in(device_id, DOVRA_DEV_ID_DovraA_MEDIA6)) return {dovra_media_type_cx4, 0};
  if (dovra_device_in(device_id, DOVRA_DEV_ID_DovraA_SR) ||
      device_id == DOVRA_DEV_ID_DovraA_SFP_LOM)
    return {dovra_media_type_fiber, DOVRA_PHYSICAL_LAYER_10GBASE_SR};
  if (device_id == DOVRA_DEV_ID_DovraA_DA)
    return {dovra_media_type_fiber, DOVRA_PHYSICAL_LAYER_SFP_PLUS_CU};
  if (device_id == DOVRA_DEV_ID_DovraA_LR)
    return {dovra_media_type_fiber, DOVRA_PHYSICAL_LAYER_10GBASE_LR};
  if (device_id == DOVRA_DEV_ID_DovraA_FIBER) return {dovra_media_type_fiber, 0};
  return {dovra_media_type_unknown, 0};
}

// Fills the operation table in layers: the generic routines come first and DovraA's own entries
// overwrite them, so reversing the order would put the generic ones back. The entries and limits
// are set even when dovra_init_ops_generic fails; its status is handed back at the end.
s32 dovra_init_ops_DovraA(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  (void)dovra_init_phy_ops_generic(hw);
  const s32 status = dovra_init_ops_generic(hw);

  struct dovra_mac_ops& mac = hw->mac.ops;
  // Revision 0 gets a reset routine of its own, chosen here once so that callers just use
  // reset_hw.
  mac.reset_hw = hw->revision_id == 0 ? dovra_reset_hw_rev_0_DovraA : dovra_reset_hw_DovraA;
  mac.start_hw = dovra_start_hw_DovraA;
  mac.enable_relaxed_ordering = dovra_enable_relaxed_ordering_DovraA;
  mac.get_media_type = dovra_get_media_type_DovraA;
  mac.get_supported_physical_layer = dovra_get_supported_physical_layer_DovraA;
  mac.enable_rx_dma = dovra_enable_rx_dma_DovraA;
  mac.read_analog_reg8 = dovra_read_analog_reg8_DovraA;
  mac.write_analog_reg8 = dovra_write_analog_reg8_DovraA;
  mac.set_lan_id = dovra_set_lan_id_multi_port_pcie_DovraA;
  mac.get_link_capabilities = dovra_get_link_capabilities_DovraA;
  mac.setup_link = dovra_setup_mac_link_DovraA;
  mac.check_link = dovra_check_mac_link_DovraA;
  mac.fc_enable = dovra_fc_enable_DovraA;
  mac.set_quepart = dovra_set_quepart_DovraA;
  mac.clear_quepart = dovra_clear_quepart_DovraA;
  mac.set_vfta = dovra_set_vfta_DovraA;
  mac.clear_vfta = dovra_clear_vfta_DovraA;
  mac.setup_rx_packet_buffers = dovra_set_rxpba_DovraA;
  // These four entries are cleared after the generic set-up, so code that uses them has to test
  // for null before calling.
  mac.set_vlvf = nullptr;
  mac.flap_tx_laser = nullptr;
  mac.set_fw_drv_ver = nullptr;
  mac.get_up_to_tc_map = nullptr;

  struct dovra_phy_ops& phy = hw->phy.ops;
  phy.init = dovra_init_phy_ops_DovraA;
  phy.read_i2c_eeprom = dovra_read_i2c_eeprom_DovraA;
  phy.read_i2c_sff8472 = dovra_read_i2c_sff8472_DovraA;

  // Limits that other routines rely on: 128 VLAN words of 32 bits cover the 4096 VLAN ids, and
  // num_rar_entries bounds the index in the set_quepart and clear_quepart routines.
  hw->mac.mcft_size = 128;
  hw->mac.vft_size = 128;
  hw->mac.num_rar_entries = 16;
  hw->mac.rx_pb_size = 512;
  hw->mac.max_rx_queues = 64;
  hw->mac.max_tx_queues = 32;
  hw->mac.max_msix_vectors = dovra_get_pcie_msix_count_generic(hw);
  return status;
}

// Second stage of the set-up, run once the PHY can be asked what it is. The PHY is identified
// first because both the media type and the switch below depend on hw->phy.type.
// dovra_reset_hw_DovraA calls this before the PHY reset, so the reset entry chosen here is the one
// it then uses.
s32 dovra_init_phy_ops_DovraA(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  (void)hw->phy.ops.identify(hw);
  // On copper the link is negotiated by the PHY, so the two link entries set by
  // dovra_init_ops_DovraA are replaced with versions that work through it.
  if (hw->mac.ops.get_media_type(hw) == dovra_media_type_copper) {
    hw->mac.ops.setup_link = dovra_setup_copper_link_DovraA;
    hw->mac.ops.get_link_capabilities = dovra_get_copper_link_capabilities_generic;
  }
  switch (hw->phy.type) {
    case dovra_phy_tn:
      hw->phy.ops.setup_link = dovra_setup_phy_link_tnx;
      hw->phy.ops.check_link = dovra_check_phy_link_tnx;
      hw->phy.ops.get_firmware_version = dovra_get_phy_firmware_version_tnx;
      return DOVRA_SUCCESS;
    // An NL PHY is accepted only with a module that can be identified and that has an init
    // sequence. A failed identification returns its own status; an unknown module type or missing
    // sequence returns the not-supported error.
    case dovra_phy_nl: {
      hw->phy.ops.reset = dovra_reset_phy_nl;
      const s32 status = hw->phy.ops.identify_sfp(hw);
      if (status != DOVRA_SUCCESS) return status;
      if (hw->phy.sfp_type == dovra_sfp_type_unknown) return DOVRA_ERR_SFP_NOT_SUPPORTED;
      // The offsets are discarded; the lookup serves here as a test that the sequence exists.
      u16 list_offset = 0, data_offset = 0;
      if (dovra_get_sfp_init_sequence_offsets(hw, &list_offset, &data_offset) != DOVRA_SUCCESS)
        return DOVRA_ERR_SFP_NOT_SUPPORTED;
      return DOVRA_SUCCESS;
    }
    default:
      return DOVRA_SUCCESS;
  }
}

// A copper PHY that has been identified outranks the device id. Before identification the answer
// comes from the id alone, so it can change once hw->phy.type is known.
u32 dovra_get_media_type_DovraA(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.type == dovra_phy_tn || hw->phy.type == dovra_phy_cu_unknown)
    return dovra_media_type_copper;
  return dovra_board_role_of_DovraA(hw->device_id).media_type;
}

// Works out the layer from several sources, later ones overriding earlier ones: a copper PHY's
// abilities settle it at once, otherwise the AUTOC link mode gives a first answer, an NL PHY's
// module replaces that, and a layer fixed by the device id wins over both. An LR board thus
// reports 10GBASE-LR whatever AUTOC holds.
u64 dovra_get_supported_physical_layer_DovraA(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 autoc = dovra_read_reg(hw, DOVRA_AUTOC);
  (void)hw->phy.ops.identify(hw);
  u64 layer = DOVRA_PHYSICAL_LAYER_UNKNOWN;
  if (hw->phy.type == dovra_phy_tn || hw->phy.type == dovra_phy_cu_unknown) {
    // Starts at 0 so that a read which stores nothing reports no abilities.
    u16 ext_ability = 0;
    (void)hw->phy.ops.read_reg(hw, DOVRA_MDIO_PHY_EXT_ABILITY, DOVRA_MDIO_PMA_PMD_DEV_TYPE,
                               &ext_ability);
    if (ext_ability & DOVRA_MDIO_PHY_10GBASET_ABILITY) layer |= DOVRA_PHYSICAL_LAYER_10GBASE_T;
    if (ext_ability & DOVRA_MDIO_PHY_1000BASET_ABILITY) layer |= DOVRA_PHYSICAL_LAYER_1000BASE_T;
    if (ext_ability & DOVRA_MDIO_PHY_100BASETX_ABILITY) layer |= DOVRA_PHYSICAL_LAYER_100BASE_TX;
    return layer;
  }
  switch (autoc & DOVRA_AUTOC_LMS_MASK) {
    case DOVRA_AUTOC_LMS_1G_AN:
    case DOVRA_AUTOC_LMS_1G_LINK_NO_AN:
      layer = (autoc & DOVRA_AUTOC_1G_KX) ? DOVRA_PHYSICAL_LAYER_1000BASE_KX
                                          : DOVRA_PHYSICAL_LAYER_1000BASE_BX;
      break;
    // A PMA setting other than CX4 or KX4 leaves the layer unknown.
    case DOVRA_AUTOC_LMS_10G_LINK_NO_AN:
      if ((autoc & DOVRA_AUTOC_10G_PMA_PMD_MASK) == DOVRA_AUTOC_10G_CX4) {
        layer = DOVRA_PHYSICAL_LAYER_10GBASE_CX4;
      } else if ((autoc & DOVRA_AUTOC_10G_PMA_PMD_MASK) == DOVRA_AUTOC_10G_KX4) {
        layer = DOVRA_PHYSICAL_LAYER_10GBASE_KX4;
      }
      break;
    // Backplane autonegotiation can offer both speeds, so the bits are combined: with KX and KX4
    // both set, the result holds 1000BASE-KX and 10GBASE-KX4 together.
    case DOVRA_AUTOC_LMS_KX4_AN:
    case DOVRA_AUTOC_LMS_KX4_AN_1G_AN:
      if (autoc & DOVRA_AUTOC_KX_SUPP) layer |= DOVRA_PHYSICAL_LAYER_1000BASE_KX;
      if (autoc & DOVRA_AUTOC_KX4_SUPP) layer |= DOVRA_PHYSICAL_LAYER_10GBASE_KX4;
      break;
    default:
      break;
  }
  // The plugged module decides, not AUTOC: an unrecognised one turns the layer back to unknown
  // even if the switch above found one.
  if (hw->phy.type == dovra_phy_nl) {
    (void)hw->phy.ops.identify_sfp(hw);
    switch (hw->phy.sfp_type) {
      case dovra_sfp_type_da_cu:
        layer = DOVRA_PHYSICAL_LAYER_SFP_PLUS_CU;
        break;
      case dovra_sfp_type_sr:
        layer = DOVRA_PHYSICAL_LAYER_10GBASE_SR;
        break;
      case dovra_sfp_type_lr:
        layer = DOVRA_PHYSICAL_LAYER_10GBASE_LR;
        break;
      default:
        layer = DOVRA_PHYSICAL_LAYER_UNKNOWN;
        break;
    }
  }
  const u64 forced = dovra_board_role_of_DovraA(hw->device_id).physical_layer;
  return forced != 0 ? forced : layer;
}

// Reports the speeds and autonegotiation the link mode allows. It prefers the AUTOC value saved at
// the first reset, because dovra_setup_mac_link_DovraA narrows the KX bits in the live register.
// After a request for 1 Gb/s alone, the live value would no longer show 10 Gb/s and a later
// request for it would be refused.
s32 dovra_get_link_capabilities_DovraA(struct dovra_hw* hw, u32* speed, bool* autoneg) {
  NAL_DEBUGFUNC();
  const u32 autoc =
      hw->mac.orig_link_settings_stored ? hw->mac.orig_autoc : dovra_read_reg(hw, DOVRA_AUTOC);
  switch (autoc & DOVRA_AUTOC_LMS_MASK) {
    case DOVRA_AUTOC_LMS_1G_LINK_NO_AN:
      *speed = DOVRA_LINK_SPEED_1GB_FULL;
      *autoneg = false;
      return DOVRA_SUCCESS;
    case DOVRA_AUTOC_LMS_10G_LINK_NO_AN:
      *speed = DOVRA_LINK_SPEED_10GB_FULL;
      *autoneg = false;
      return DOVRA_SUCCESS;
    case DOVRA_AUTOC_LMS_1G_AN:
      *speed = DOVRA_LINK_SPEED_1GB_FULL;
      *autoneg = true;
      return DOVRA_SUCCESS;
    case DOVRA_AUTOC_LMS_KX4_AN:
    case DOVRA_AUTOC_LMS_KX4_AN_1G_AN:
      *speed = DOVRA_LINK_SPEED_UNKNOWN;
      if (autoc & DOVRA_AUTOC_KX4_SUPP) *speed |= DOVRA_LINK_SPEED_10GB_FULL;
      if (autoc & DOVRA_AUTOC_KX_SUPP) *speed |= DOVRA_LINK_SPEED_1GB_FULL;
      *autoneg = true;
      return DOVRA_SUCCESS;
    // An unlisted link mode is an error, and speed and autoneg are left as the caller had them.
    default:
      return DOVRA_ERR_LINK_SETUP;
  }
}

namespace {

// True for the two link modes that autonegotiate over KX/KX4. Only in these do the KX support bits
// choose the speed and does the autonegotiation-complete bit get waited for.
bool KxAutoneg(u32 autoc) {
  const u32 lms = autoc & DOVRA_AUTOC_LMS_MASK;
  return lms == DOVRA_AUTOC_LMS_KX4_AN || lms == DOVRA_AUTOC_LMS_KX4_AN_1G_AN;
}

}  // namespace

// Restarts the link with the settings already in AUTOC, so any change to them must be written
// before this call. The wait for completion applies to the KX modes alone; in other modes the flag
// has no effect.
s32 dovra_start_mac_link_DovraA(struct dovra_hw* hw, bool autoneg_wait_to_complete) {
  NAL_DEBUGFUNC();
  u32 autoc = dovra_read_reg(hw, DOVRA_AUTOC);
  autoc |= DOVRA_AUTOC_AN_RESTART;
  dovra_write_reg(hw, DOVRA_AUTOC, autoc);
  s32 status = DOVRA_SUCCESS;
  if (autoneg_wait_to_complete && KxAutoneg(autoc)) {
    u32 links = 0;
    // Up to 45 polls 100 ms apart, about 4.5 seconds in all.
    for (u32 i = 0; i < 45; i++) {
      links = dovra_read_reg(hw, DOVRA_LINKS);
      if (links & DOVRA_LINKS_KX_AN_COMP) break;
      NalDelayMilliseconds(100);
    }
    // Tells a time-out from an early break: links still holds the last value read.
    if (!(links & DOVRA_LINKS_KX_AN_COMP)) {
      NAL_DEBUGOUT("%s: Autonegotiation did not complete.\n");
      status = DOVRA_ERR_AUTONEG_NOT_COMPLETE;
    }
  }
  NalDelayMilliseconds(50);
  return status;
}

// Limits the request to what the board can do, then offers just those speeds. With both speeds
// possible and 1 Gb/s asked for, KX4 support is cleared and KX support set. Outside the KX modes
// the speed is checked but AUTOC's speed settings stay as they are.
s32 dovra_setup_mac_link_DovraA(struct dovra_hw* hw, u32 speed, bool autoneg_wait_to_complete) {
  NAL_DEBUGFUNC();
  u32 link_capabilities = 0;
  bool autoneg = false;
  s32 status = hw->mac.ops.get_link_capabilities(hw, &link_capabilities, &autoneg);
  if (status != DOVRA_SUCCESS) return status;
  speed &= link_capabilities;
  // Nothing left after masking means that no requested speed is supported; returning here leaves
  // the link undisturbed.
  if (speed == DOVRA_LINK_SPEED_UNKNOWN) return DOVRA_ERR_LINK_SETUP;
  const u32 autoc = dovra_read_reg(hw, DOVRA_AUTOC);
  if (KxAutoneg(autoc)) {
    u32 next = autoc & ~DOVRA_AUTOC_KX4_KX_SUPP_MASK;
    if (speed & DOVRA_LINK_SPEED_10GB_FULL) next |= DOVRA_AUTOC_KX4_SUPP;
    if (speed & DOVRA_LINK_SPEED_1GB_FULL) next |= DOVRA_AUTOC_KX_SUPP;
    if (next != autoc) dovra_write_reg(hw, DOVRA_AUTOC, next);
  }
  // The restart reads AUTOC again, which is why the new support bits are written first.
  return dovra_start_mac_link_DovraA(hw, autoneg_wait_to_complete);
}

// The PHY negotiates the requested speed with the partner, then the MAC side is restarted to
// follow. The PHY's status is what the caller gets; the MAC restart runs even if the PHY set-up
// failed, and its status is dropped.
s32 dovra_setup_copper_link_DovraA(struct dovra_hw* hw, u32 speed, bool autoneg_wait_to_complete) {
  NAL_DEBUGFUNC();
  const s32 status = hw->phy.ops.setup_link_speed(hw, speed, autoneg_wait_to_complete);
  (void)dovra_start_mac_link_DovraA(hw, autoneg_wait_to_complete);
  return status;
}

// Link state is reported through link_up, not through the status, which is success on every path.
// With an NL PHY the PHY must report link first, and only then is the MAC's LINKS register
// consulted.
s32 dovra_check_mac_link_DovraA(struct dovra_hw* hw, u32* speed, bool* link_up,
                                bool link_up_wait_to_complete) {
  NAL_DEBUGFUNC();
  if (hw->phy.type == dovra_phy_nl) {
    // The link through the NL PHY: its link bit set and its fault bit clear.
    u16 link_reg = 0, adapt_comp_reg = 0;
    (void)hw->phy.ops.read_reg(hw, DOVRA_NL_LINK_STATUS, DOVRA_MDIO_PMA_PMD_DEV_TYPE, &link_reg);
    (void)hw->phy.ops.read_reg(hw, DOVRA_NL_LINK_STATUS, DOVRA_MDIO_PMA_PMD_DEV_TYPE, &link_reg);
    (void)hw->phy.ops.read_reg(hw, DOVRA_NL_LINK_FAULT, DOVRA_MDIO_PMA_PMD_DEV_TYPE,
                               &adapt_comp_reg);
    // Captures by reference, so each call judges the values most recently read into the two
    // variables.
    const auto nl_up = [&] { return (link_reg & 1) && !(adapt_comp_reg & 1); };
    if (link_up_wait_to_complete) {
      *link_up = false;
      for (u32 i = 0; i < hw->mac.max_link_up_time; i++) {
        if (nl_up()) {
          *link_up = true;
          break;
        }
        *link_up = false;
        NalDelayMilliseconds(100);
        (void)hw->phy.ops.read_reg(hw, DOVRA_NL_LINK_STATUS, DOVRA_MDIO_PMA_PMD_DEV_TYPE,
                                   &link_reg);
        (void)hw->phy.ops.read_reg(hw, DOVRA_NL_LINK_FAULT, DOVRA_MDIO_PMA_PMD_DEV_TYPE,
                                   &adapt_comp_reg);
      }
    } else {
      *link_up = nl_up();
    }
    // Returns before speed is written, so a caller must look at link_up before using speed.
    if (!*link_up) return DOVRA_SUCCESS;
  }

  u32 links = dovra_read_reg(hw, DOVRA_LINKS);
  links = dovra_wait_links_up(hw, links, link_up_wait_to_complete, link_up);
  *speed = (links & DOVRA_LINKS_SPEED_10G_DovraA) ? DOVRA_LINK_SPEED_10GB_FULL
                                                  : DOVRA_LINK_SPEED_1GB_FULL;
  // On this board LINKS alone is not enough: the PHY's autonegotiation must agree, otherwise the
  // link is reported down although speed has been filled in.
  if (hw->device_id == DOVRA_DEV_ID_DovraA_COPPER_T && *link_up &&
      dovra_validate_link_ready(hw) != DOVRA_SUCCESS) {
    *link_up = false;
  }
  return DOVRA_SUCCESS;
}

// Waits up to 5 seconds, 50 polls 100 ms apart, for the PHY to show autonegotiation complete and
// link up in the same read. A status of 0x0024 passes, while 0x0020 (complete but no link) keeps
// waiting. Other device ids pass at once.
s32 dovra_validate_link_ready(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->device_id != DOVRA_DEV_ID_DovraA_COPPER_T) return DOVRA_SUCCESS;
  constexpr u16 kComplete = 0x0020, kLink = 0x0004;
  for (u32 i = 0; i < 50; i++) {
    u16 an_status = 0;
    (void)hw->phy.ops.read_reg(hw, DOVRA_MDIO_AUTO_NEG_STATUS, DOVRA_MDIO_AUTO_NEG_DEV_TYPE,
                               &an_status);
    if ((an_status & (kComplete | kLink)) == (kComplete | kLink)) return DOVRA_SUCCESS;
    NalDelayMilliseconds(100);
  }
  NAL_DEBUGOUT("%s: Link was indicated but link is down\n");
  return DOVRA_ERR_LINK_SETUP;
}

// Runs the generic port detection first and corrects its function number afterwards, so the
// correction is not overwritten.
void dovra_set_lan_id_multi_port_pcie_DovraA(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  dovra_set_lan_id_multi_port_pcie(hw);
  // A board whose port 1 is disabled without a dummy function shows its
  // remaining port as function 0.
  u16 pcie_general = 0;
  (void)hw->eeprom.ops.read(hw, DOVRA_PCIE_GENERAL_PTR, &pcie_general);
  // A pointer of 0 or 0xFFFF means there is no such section in the EEPROM, and the function number
  // stays.
  if (pcie_general == 0 || pcie_general == 0xFFFF) return;
  u16 ctrl2 = 0;
  (void)hw->eeprom.ops.read(hw, static_cast<u16>(pcie_general + DOVRA_PCIE_CTRL2), &ctrl2);
  constexpr u16 kDisableSelect = 0x0001, kLanDisable = 0x0002, kDummyEnable = 0x0008;
  // A ctrl2 of 0x0002 moves the port to function 0; 0x0003 or 0x000A leaves it, as the select or
  // dummy bit is set.
  if ((ctrl2 & kLanDisable) && !(ctrl2 & (kDisableSelect | kDummyEnable))) hw->bus.func = 0;
}

// Reads an analog register indirectly: the register number goes into the bits from 8 up together
// with the read flag, and the result appears in the low byte of the same control register.
// Register 0x24 is requested as 0x2400 plus the flag.
s32 dovra_read_analog_reg8_DovraA(struct dovra_hw* hw, u32 reg, u8* val) {
  NAL_DEBUGFUNC();
  dovra_write_reg(hw, DOVRA_ATLAS_PDN_CTL, DOVRA_ATLAS_CTL_READ | reg << 8);
  dovra_write_flush(hw);
  // The flush pushes the command out to the device before this delay starts; without it the 10 us
  // could pass before the request arrived.
  NalDelayMicroseconds(10);
  *val = static_cast<u8>(dovra_read_reg(hw, DOVRA_ATLAS_PDN_CTL));
  return DOVRA_SUCCESS;
}

// Number and value travel in one write without the read flag: 0x0F for register 0x24 is written as
// 0x240F.
s32 dovra_write_analog_reg8_DovraA(struct dovra_hw* hw, u32 reg, u8 val) {
  NAL_DEBUGFUNC();
  dovra_write_reg(hw, DOVRA_ATLAS_PDN_CTL, reg << 8 | val);
  dovra_write_flush(hw);
  NalDelayMicroseconds(10);
  return DOVRA_SUCCESS;
}

s32 dovra_enable_rx_dma_DovraA(struct dovra_hw* hw, u32 regval) {
  NAL_DEBUGFUNC();
  dovra_write_reg(hw, DOVRA_RXCTRL, regval);
  return DOVRA_SUCCESS;
}

// Reads one module EEPROM byte by having the NL PHY run the I2C transfer. The port's PHY semaphore
// is held across command, polling and data read, so another user cannot change the PHY's registers
// in between. On any error data is left untouched.
s32 dovra_read_i2c_phy_DovraA(struct dovra_hw* hw, u8 dev_addr, u8 byte_offset, u8* data) {
  NAL_DEBUGFUNC();
  const u32 mask = (dovra_read_reg(hw, DOVRA_STATUS) & DOVRA_STATUS_LAN_ID_1) ? DOVRA_GSSR_PHY1_SM
                                                                              : DOVRA_GSSR_PHY0_SM;
  if (hw->mac.ops.acquire_swfw_sync(hw, mask) != DOVRA_SUCCESS) return DOVRA_ERR_SWFW_SYNC;
  s32 status = DOVRA_SUCCESS;
  if (hw->phy.type != dovra_phy_nl) {
    status = DOVRA_ERR_PHY;
  } else {
    // The device address fills the high byte and the offset the low byte, with the read command
    // bit added.
    const u16 command = static_cast<u16>((dev_addr << 8 | byte_offset) | DOVRA_I2C_EEPROM_READ_NL);
    (void)hw->phy.ops.write_reg_mdi(hw, DOVRA_I2C_EEPROM_DEV_ADDR_NL_CMD,
                                    DOVRA_MDIO_PMA_PMD_DEV_TYPE, command);
    u16 sfp_stat = 0;
    // Up to 100 polls 10 ms apart, about a second. A transfer still in progress after the last one
    // counts as failed below.
    for (u32 i = 0; i < 100; i++) {
      (void)hw->phy.ops.read_reg_mdi(hw, DOVRA_I2C_EEPROM_STATUS_NL, DOVRA_MDIO_PMA_PMD_DEV_TYPE,
                                     &sfp_stat);
      sfp_stat &= DOVRA_I2C_EEPROM_STATUS_MASK;
      if (sfp_stat != DOVRA_I2C_EEPROM_STATUS_IN_PROGRESS) break;
      NalDelayMilliseconds(10);
    }
    if (sfp_stat != DOVRA_I2C_EEPROM_STATUS_PASS) {
      NAL_DEBUGOUT("%s: EEPROM read did not pass.\n");
      status = DOVRA_ERR_SFP_NOT_PRESENT;
    } else {
      // The byte arrives in the upper half of the word: 0x0300 yields 0x03.
      u16 sfp_data = 0;
      (void)hw->phy.ops.read_reg_mdi(hw, DOVRA_I2C_EEPROM_DATA_NL, DOVRA_MDIO_PMA_PMD_DEV_TYPE,
                                     &sfp_data);
      *data = static_cast<u8>(sfp_data >> 8);
    }
  }
  // Every path after a successful acquire comes through here, so new error cases must set status
  // rather than return.
  hw->mac.ops.release_swfw_sync(hw, mask);
  return status;
}

s32 dovra_read_i2c_eeprom_DovraA(struct dovra_hw* hw, u8 byte_offset, u8* eeprom_data) {
  return dovra_read_i2c_phy_DovraA(hw, DOVRA_I2C_EEPROM_DEV_ADDR, byte_offset, eeprom_data);
}

// Same transfer as the EEPROM read but to the module's second device address, where SFF-8472 puts
// the diagnostics.
s32 dovra_read_i2c_sff8472_DovraA(struct dovra_hw* hw, u8 byte_offset, u8* sff8472_data) {
  return dovra_read_i2c_phy_DovraA(hw, DOVRA_I2C_EEPROM_DEV_ADDR2, byte_offset, sff8472_data);
}
