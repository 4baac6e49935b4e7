// DovraB, the second MAC of the family: its operation table, the board
// roles and media types, reset and start, PHY identification and the
// physical layer, the analog window, the autonegotiation-control access
// guarded against the link-management firmware, the firmware checks, the
// EEPROM read path and the QSFP+ board's shared module bus.
#include "dovra_mbx.h"
#include "dovra_models.h"
#include "nalos.h"

u32 dovra_board_media_of_DovraB(u16 device_id) {
  if (dovra_device_in(device_id, DOVRA_DEV_ID_DovraB_BACKPLANE)) return dovra_media_type_backplane;
  if (dovra_device_in(device_id, DOVRA_DEV_ID_DovraB_FIBER) || device_id == DOVRA_DEV_ID_DovraB_EMU)
    return dovra_media_type_fiber;
  if (device_id == DOVRA_DEV_ID_DovraB_CX4) return dovra_media_type_cx4;
  if (device_id == DOVRA_DEV_ID_DovraB_TN || device_id == DOVRA_DEV_ID_DovraB_COPPER)
    return dovra_media_type_copper;
  if (device_id == DOVRA_DEV_ID_DovraB_QSFP) return dovra_media_type_fiber_qsfp;
  if (device_id == DOVRA_DEV_ID_DovraB_MULTISPEED) return dovra_media_type_fiber_fixed;
  return dovra_media_type_unknown;
}

// The slots and sizes DovraB, DovraC and the later models share.
void dovra_init_ops_gen2(struct dovra_hw* hw) {
  struct dovra_mac_ops& mac = hw->mac.ops;
  mac.enable_relaxed_ordering = dovra_enable_relaxed_ordering_gen2;
  mac.disable_sec_rx_path = dovra_disable_sec_rx_path_generic;
  mac.enable_sec_rx_path = dovra_enable_sec_rx_path_generic;
  mac.get_san_mac_addr = dovra_get_san_mac_addr_generic;
  mac.set_san_mac_addr = dovra_set_san_mac_addr_generic;
  mac.get_device_caps = dovra_get_device_caps_generic;
  mac.get_wwn_prefix = dovra_get_wwn_prefix_generic;
  mac.get_fcoe_boot_status = dovra_get_fcoe_boot_status_generic;
  mac.set_quepart = dovra_set_quepart_generic;
  mac.set_quepart_san_mac = dovra_set_quepart_san_mac_generic;
  mac.clear_quepart = dovra_clear_quepart_generic;
  mac.insert_mac_addr = dovra_insert_mac_addr_generic;
  hw->mac.rar_highwater = 1;
  mac.set_vfta = dovra_set_vfta_generic;
  mac.set_vlvf = dovra_set_vlvf_generic;
  mac.clear_vfta = dovra_clear_vfta_generic;
  mac.init_uta_tables = dovra_init_uta_tables_generic;
  mac.set_mac_anti_spoofing = dovra_set_mac_anti_spoofing;
  mac.set_vlan_anti_spoofing = dovra_set_vlan_anti_spoofing;
  mac.check_link = dovra_check_mac_link_generic;
  mac.setup_rx_packet_buffers = dovra_set_rxpba_generic;
  hw->mac.mcft_size = 128;
  hw->mac.vft_size = 128;
  hw->mac.num_rar_entries = 128;
  hw->mac.max_rx_queues = 128;
  hw->mac.max_tx_queues = 128;
  hw->mac.max_msix_vectors = dovra_get_pcie_msix_count_generic(hw);
  hw->mac.mng_fw_enabled = (dovra_read_reg(hw, dovra_mval(hw, DOVRA_MV_FWSM)) & 0xE) != 0;
  mac.set_fw_drv_ver = dovra_set_fw_drv_ver_generic;
  mac.bypass_rw = dovra_bypass_rw_generic;
  mac.bypass_valid_rd = dovra_bypass_valid_rd_generic;
  mac.bypass_set = dovra_bypass_set_generic;
  mac.bypass_rd_eep = dovra_bypass_rd_eep_generic;
  mac.get_up_to_tc_map = dovra_dcb_get_up_to_tc_map;
  hw->mbx.ops.init_params = dovra_init_mbx_params_pf;
}

// After a reset: the station address, the receive addresses with the SAN
// address in the last entry when it is valid, and the WWN prefixes.
void dovra_reset_addresses_gen2(struct dovra_hw* hw) {
  (void)hw->mac.ops.get_mac_addr(hw, hw->mac.perm_addr);
  hw->mac.num_rar_entries = 128;
  (void)hw->mac.ops.init_rx_addrs(hw);
  (void)hw->mac.ops.get_san_mac_addr(hw, hw->mac.san_addr);
  if (dovra_validate_mac_addr(hw->mac.san_addr) == DOVRA_SUCCESS) {
    hw->mac.san_mac_rar_index = static_cast<u8>(hw->mac.num_rar_entries - 1);
    (void)hw->mac.ops.set_rar(hw, hw->mac.san_mac_rar_index, hw->mac.san_addr, 0, DOVRA_RAH_AV);
    (void)hw->mac.ops.clear_quepart(hw, hw->mac.san_mac_rar_index, DOVRA_CLEAR_VMDQ_ALL);
    hw->mac.num_rar_entries--;
  }
  (void)hw->mac.ops.get_wwn_prefix(hw, &hw->mac.wwnn_prefix, &hw->mac.wwpn_prefix);
}

s32 dovra_init_ops_DovraB(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  (void)dovra_init_phy_ops_generic(hw);
  const s32 status = dovra_init_ops_generic(hw);
  dovra_init_ops_gen2(hw);

  struct dovra_mac_ops& mac = hw->mac.ops;
  hw->phy.ops.identify = dovra_identify_phy_DovraB;
  hw->phy.ops.init = dovra_init_phy_ops_DovraB;
  mac.reset_hw = dovra_reset_hw_DovraB;
  mac.get_media_type = dovra_get_media_type_DovraB;
  mac.get_supported_physical_layer = dovra_get_supported_physical_layer_DovraB;
  mac.enable_rx_dma = dovra_enable_rx_dma_DovraB;
  mac.read_analog_reg8 = dovra_read_analog_reg8_DovraB;
  mac.write_analog_reg8 = dovra_write_analog_reg8_DovraB;
  mac.start_hw = hw->revision_id == 0 ? dovra_start_hw_rev0_DovraB : dovra_start_hw_DovraB;

  mac.read_autoneg_control = dovra_read_autoneg_control_DovraB;
  mac.write_autoneg_control = dovra_write_autoneg_control_DovraB;
  mac.setup_sfp = dovra_setup_sfp_modules_DovraB;
  mac.get_link_capabilities = dovra_get_link_capabilities_DovraB;

  // Chosen while the EEPROM read is still the generic one.
  dovra_init_mac_link_ops_DovraB(hw);

  hw->mac.rx_pb_size = 512;
  if (hw->device_id == DOVRA_DEV_ID_DovraB_EMU) hw->mac.emulation_mode = true;

  hw->eeprom.ops.read = dovra_read_eeprom_DovraB;
  hw->eeprom.ops.read_buffer = dovra_read_eeprom_buffer_DovraB;
  hw->eeprom.ops.get_protected_blocks = dovra_get_protected_blocks_DovraB;
  mac.get_thermal_sensor_data = dovra_get_thermal_sensor_data_generic;
  mac.init_thermal_sensor_thresh = dovra_init_thermal_sensor_thresh_generic;
  return status;
}

s32 dovra_reset_hw_DovraB(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  s32 status = hw->mac.ops.stop_adapter(hw);
  if (status != DOVRA_SUCCESS) return status;
  dovra_clear_tx_pending(hw);

  status = hw->phy.ops.init(hw);
  if (hw->phy.sfp_setup_needed) {
    status = hw->mac.ops.setup_sfp(hw);
    hw->phy.sfp_setup_needed = false;
  }
  if (!hw->phy.reset_disable && hw->phy.ops.reset != nullptr) (void)hw->phy.ops.reset(hw);

  const u32 curr_lms = dovra_read_reg(hw, DOVRA_AUTOC) & DOVRA_AUTOC_LMS_MASK;
  for (;;) {
    // A link reset while the link is down; a device reset while it is up.
    u32 reset_bit = DOVRA_CTRL_LNK_RST;
    if (!hw->force_full_reset) {
      u32 speed = 0;
      bool link_up = false;
      (void)hw->mac.ops.check_link(hw, &speed, &link_up, false);
      if (link_up) reset_bit = DOVRA_CTRL_RST;
    }
    dovra_write_reg(hw, DOVRA_CTRL, dovra_read_reg(hw, DOVRA_CTRL) | reset_bit);
    dovra_write_flush(hw);
    u32 i = 0;
    for (; i < 10; i++) {
      NalDelayMicroseconds(1);
      if ((dovra_read_reg(hw, DOVRA_CTRL) & DOVRA_CTRL_RST_MASK) == 0) break;
    }
    if (i == 10) {
      status = DOVRA_ERR_RESET_FAILED;
      NAL_DEBUGOUT("%s: Reset polling failed to complete.\n");
    }
    NalDelayMilliseconds(50);
    if (!(hw->mac.flags & DOVRA_FLAGS_DOUBLE_RESET_REQUIRED)) break;
    hw->mac.flags &= static_cast<u8>(~DOVRA_FLAGS_DOUBLE_RESET_REQUIRED);
  }

  const u32 autoc = dovra_read_reg(hw, DOVRA_AUTOC);
  u32 autoc2 = dovra_read_reg(hw, DOVRA_AUTOC2);
  if (autoc2 & DOVRA_AUTOC2_RESET_CLEAR) {
    autoc2 &= ~DOVRA_AUTOC2_RESET_CLEAR;
    dovra_write_reg(hw, DOVRA_AUTOC2, autoc2);
    dovra_write_flush(hw);
  }

  if (!hw->mac.orig_link_settings_stored) {
    hw->mac.orig_autoc = autoc;
    hw->mac.orig_autoc2 = autoc2;
    hw->mac.orig_link_settings_stored = true;
  } else {
    // Keep the link mode a running manageability or wake-on-LAN relies on.
    if ((hw->phy.multispeed_fiber && dovra_mng_enabled(hw)) || hw->wol_enabled)
      hw->mac.orig_autoc = (hw->mac.orig_autoc & ~DOVRA_AUTOC_LMS_MASK) | curr_lms;
    if (autoc != hw->mac.orig_autoc) {
      const s32 restored = hw->mac.ops.write_autoneg_control(hw, hw->mac.orig_autoc, false);
      if (restored != DOVRA_SUCCESS) return restored;
    }
    if ((autoc2 & DOVRA_AUTOC2_UPPER_MASK) != (hw->mac.orig_autoc2 & DOVRA_AUTOC2_UPPER_MASK)) {
      dovra_write_reg(hw, DOVRA_AUTOC2,
                      (hw->mac.orig_autoc2 & DOVRA_AUTOC2_UPPER_MASK) | (autoc2 & 0xFFFF));
    }
  }

  dovra_reset_addresses_gen2(hw);
  return status;
}

s32 dovra_start_hw_DovraB(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  s32 status = dovra_start_hw_generic(hw);
  if (status == DOVRA_SUCCESS) status = dovra_start_hw_gen2(hw);
  if (status == DOVRA_SUCCESS) hw->mac.autotry_restart = true;
  return status;
}

s32 dovra_start_hw_rev0_DovraB(struct dovra_hw* hw) {
  hw->phy.media_type = hw->mac.ops.get_media_type(hw);
  (void)hw->phy.ops.identify(hw);
  (void)hw->mac.ops.init_rx_addrs(hw);
  (void)hw->mac.ops.clear_vfta(hw);
  (void)hw->mac.ops.clear_hw_cntrs(hw);
  dovra_write_reg(hw, DOVRA_CTRL_EXT, dovra_read_reg(hw, DOVRA_CTRL_EXT) | DOVRA_CTRL_EXT_NS_DIS);
  dovra_write_flush(hw);
  dovra_write_reg(hw, DOVRA_DovraB_REV0_REG, 0);
  dovra_write_flush(hw);
  for (u32 i = 0; i < hw->mac.max_tx_queues; i++) {
    dovra_write_reg(hw, DOVRA_TDTQ2TCCR_QSEL, i);
    dovra_write_reg(hw, DOVRA_RTTBCNRC, 0);
  }
  dovra_write_flush(hw);
  const u16 ctrl2 = _NalReadPciExWord(hw->back, DOVRA_PCI_DEVICE_CONTROL2);
  _NalWritePciExWord(hw->back, DOVRA_PCI_DEVICE_CONTROL2, static_cast<u16>(ctrl2 | 0x5));
  hw->adapter_stopped = false;
  return DOVRA_SUCCESS;
}

s32 dovra_identify_phy_DovraB(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  s32 status = dovra_identify_phy_generic(hw);
  if (status != DOVRA_SUCCESS) {
    if (hw->mac.ops.get_media_type(hw) == dovra_media_type_copper) return status;
    status = dovra_identify_module_generic(hw);
  }
  if (hw->phy.type == dovra_phy_unknown) {
    hw->phy.type = dovra_phy_none;
    return DOVRA_SUCCESS;
  }
  if (hw->phy.type == dovra_phy_sfp_unsupported) return DOVRA_ERR_SFP_NOT_SUPPORTED;
  return status;
}

s32 dovra_init_phy_ops_DovraB(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->device_id == DOVRA_DEV_ID_DovraB_QSFP) {
    hw->phy.qsfp_shared_i2c_bus = true;
    u32 esdp = dovra_read_reg(hw, DOVRA_ESDP);
    esdp |= DOVRA_ESDP_SDP0_DIR;
    esdp &=
        ~(DOVRA_ESDP_SDP1_DIR | DOVRA_ESDP_SDP0 | DOVRA_ESDP_SDP0_NATIVE | DOVRA_ESDP_SDP1_NATIVE);
    dovra_write_reg(hw, DOVRA_ESDP, esdp);
    dovra_write_flush(hw);
    hw->phy.ops.read_i2c_byte = dovra_read_i2c_byte_DovraB;
    hw->phy.ops.write_i2c_byte = dovra_write_i2c_byte_DovraB;
  }
  const s32 status = hw->phy.ops.identify(hw);
  dovra_init_mac_link_ops_DovraB(hw);
  if (hw->phy.sfp_type != dovra_sfp_type_unknown) hw->phy.ops.reset = nullptr;
  if (hw->mac.ops.get_media_type(hw) == dovra_media_type_copper) {
    hw->mac.ops.setup_link = dovra_setup_copper_link_DovraB;
    hw->mac.ops.get_link_capabilities = dovra_get_copper_link_capabilities_generic;
  }
  switch (hw->phy.type) {
    case dovra_phy_tn:
      hw->phy.ops.setup_link = dovra_setup_phy_link_tnx;
      hw->phy.ops.check_link = dovra_check_phy_link_tnx;
      hw->phy.ops.get_firmware_version = dovra_get_phy_firmware_version_tnx;
      break;
    case dovra_phy_aq:
      hw->phy.ops.get_firmware_version = dovra_get_phy_firmware_version_generic;
      break;
    default:
      break;
  }
  return status;
}

namespace {

bool IsCopperPhy(u32 type) {
  return type == dovra_phy_tn || type == dovra_phy_aq || type == dovra_phy_cu_unknown;
}

}  // namespace

u32 dovra_get_media_type_DovraB(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (IsCopperPhy(hw->phy.type)) return dovra_media_type_copper;
  const u32 media = dovra_board_media_of_DovraB(hw->device_id);
  if (media == dovra_media_type_fiber_fixed) hw->phy.multispeed_fiber = true;
  return media;
}

u64 dovra_get_supported_physical_layer_DovraB(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 autoc = dovra_read_reg(hw, DOVRA_AUTOC);
  const u32 autoc2 = dovra_read_reg(hw, DOVRA_AUTOC2);
  const u32 pma_10g_serial = autoc2 & DOVRA_AUTOC2_10G_SERIAL_PMA_PMD_MASK;
  const u32 pma_10g_parallel = autoc & DOVRA_AUTOC_10G_PMA_PMD_MASK;
  const u32 pma_1g = autoc & DOVRA_AUTOC_1G_KX;
  (void)hw->phy.ops.identify(hw);

  if (IsCopperPhy(hw->phy.type)) {
    u64 layer = DOVRA_PHYSICAL_LAYER_UNKNOWN;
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
      if (pma_1g == DOVRA_AUTOC_1G_KX)
        return DOVRA_PHYSICAL_LAYER_1000BASE_KX | DOVRA_PHYSICAL_LAYER_1000BASE_BX;
      break;  // the module's layers
    case DOVRA_AUTOC_LMS_10G_LINK_NO_AN:
      switch (pma_10g_parallel) {
        case DOVRA_AUTOC_10G_CX4:
          return DOVRA_PHYSICAL_LAYER_10GBASE_CX4;
        case DOVRA_AUTOC_10G_KX4:
          return DOVRA_PHYSICAL_LAYER_10GBASE_KX4;
        case DOVRA_AUTOC_10G_XAUI:
          return DOVRA_PHYSICAL_LAYER_10GBASE_XAUI;
        default:
          return DOVRA_PHYSICAL_LAYER_UNKNOWN;
      }
    case DOVRA_AUTOC_LMS_10G_SERIAL:
      if (pma_10g_serial == 0) return DOVRA_PHYSICAL_LAYER_10GBASE_KR;
      break;  // SFI: the module's layers
    case DOVRA_AUTOC_LMS_KX4_AN:
    case DOVRA_AUTOC_LMS_KX4_AN_1G_AN: {
      u64 layer = DOVRA_PHYSICAL_LAYER_UNKNOWN;
      if (autoc & DOVRA_AUTOC_KX_SUPP) layer |= DOVRA_PHYSICAL_LAYER_1000BASE_KX;
      if (autoc & DOVRA_AUTOC_KX4_SUPP) layer |= DOVRA_PHYSICAL_LAYER_10GBASE_KX4;
      if (autoc & DOVRA_AUTOC_KR_SUPP) layer |= DOVRA_PHYSICAL_LAYER_10GBASE_KR;
      return layer;
    }
    default:
      return DOVRA_PHYSICAL_LAYER_UNKNOWN;
  }
  return dovra_get_supported_phy_sfp_layer_generic(hw);
}

s32 dovra_enable_rx_dma_DovraB(struct dovra_hw* hw, u32 regval) {
  NAL_DEBUGFUNC();
  (void)hw->mac.ops.disable_sec_rx_path(hw);
  if (regval & DOVRA_RXCTRL_RXEN) {
    dovra_enable_rx(hw);
  } else {
    dovra_disable_rx(hw);
  }
  (void)hw->mac.ops.enable_sec_rx_path(hw);
  return DOVRA_SUCCESS;
}

s32 dovra_read_analog_reg8_DovraB(struct dovra_hw* hw, u32 reg, u8* val) {
  NAL_DEBUGFUNC();
  dovra_write_reg(hw, DOVRA_CORECTL_DovraB, DOVRA_CORECTL_WRITE_CMD | (reg << 8));
  dovra_write_flush(hw);
  NalDelayMicroseconds(10);
  *val = static_cast<u8>(dovra_read_reg(hw, DOVRA_CORECTL_DovraB));
  return DOVRA_SUCCESS;
}

s32 dovra_write_analog_reg8_DovraB(struct dovra_hw* hw, u32 reg, u8 val) {
  NAL_DEBUGFUNC();
  dovra_write_reg(hw, DOVRA_CORECTL_DovraB, (reg << 8) | val);
  dovra_write_flush(hw);
  NalDelayMicroseconds(10);
  return DOVRA_SUCCESS;
}

namespace {

// A pointer word that reads and points somewhere.
bool ReadPointer(struct dovra_hw* hw, u16 offset, u16* pointer) {
  return hw->eeprom.ops.read(hw, offset, pointer) == DOVRA_SUCCESS && *pointer != 0 &&
         *pointer != 0xFFFF;
}

}  // namespace

bool dovra_verify_lesm_fw_enabled_DovraB(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u16 fw_offset = 0, lesm_offset = 0, state = 0;
  if (!ReadPointer(hw, DOVRA_FW_PTR, &fw_offset)) return false;
  if (!ReadPointer(hw, static_cast<u16>(fw_offset + DOVRA_FW_LESM_PARAMETER_PTR), &lesm_offset))
    return false;
  if (hw->eeprom.ops.read(hw, static_cast<u16>(lesm_offset + DOVRA_FW_LESM_STATE_1), &state) !=
      DOVRA_SUCCESS)
    return false;
  return (state & DOVRA_FW_LESM_STATE_ENABLED) != 0;
}

s32 dovra_read_autoneg_control_DovraB(struct dovra_hw* hw, bool* locked, u32* reg_val) {
  *locked = false;
  if (dovra_verify_lesm_fw_enabled_DovraB(hw)) {
    if (hw->mac.ops.acquire_swfw_sync(hw, DOVRA_GSSR_MAC_CSR_SM) != DOVRA_SUCCESS)
      return DOVRA_ERR_SWFW_SYNC;
    *locked = true;
  }
  *reg_val = dovra_read_reg(hw, DOVRA_AUTOC);
  return DOVRA_SUCCESS;
}

s32 dovra_write_autoneg_control_DovraB(struct dovra_hw* hw, u32 reg_val, bool locked) {
  s32 status = DOVRA_SUCCESS;
  // Manageability holds the link: nothing is written.
  if (!dovra_check_reset_blocked(hw)) {
    if (!locked && dovra_verify_lesm_fw_enabled_DovraB(hw)) {
      if (hw->mac.ops.acquire_swfw_sync(hw, DOVRA_GSSR_MAC_CSR_SM) != DOVRA_SUCCESS)
        return DOVRA_ERR_SWFW_SYNC;
      locked = true;
    }
    dovra_write_reg(hw, DOVRA_AUTOC, reg_val);
    status = dovra_reset_pipeline_DovraB(hw);
  }
  if (locked) hw->mac.ops.release_swfw_sync(hw, DOVRA_GSSR_MAC_CSR_SM);
  return status;
}

s32 dovra_verify_fw_version_DovraB(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.media_type != dovra_media_type_fiber) return DOVRA_SUCCESS;
  // The firmware pointer, its patch-version pointer, then the version.
  const char* const routine = __func__;
  const auto read = [hw, routine](u16 offset, u16* word) {
    if (hw->eeprom.ops.read(hw, offset, word) == DOVRA_SUCCESS) return true;
    NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: eeprom read at offset %d failed\n", routine, offset);
    return false;
  };
  u16 fw_offset = 0, patch_offset = 0, version = 0;
  if (!read(DOVRA_FW_PTR, &fw_offset)) return DOVRA_ERR_EEPROM_VERSION;
  if (fw_offset == 0 || fw_offset == 0xFFFF) return DOVRA_ERR_EEPROM_VERSION;
  if (!read(static_cast<u16>(fw_offset + DOVRA_FW_PASSTHROUGH_PATCH_CONFIG_PTR), &patch_offset))
    return DOVRA_ERR_EEPROM_VERSION;
  if (patch_offset == 0 || patch_offset == 0xFFFF) return DOVRA_ERR_EEPROM_VERSION;
  if (!read(static_cast<u16>(patch_offset + DOVRA_FW_PATCH_VERSION_4), &version))
    return DOVRA_ERR_EEPROM_VERSION;
  return version > 0x5 ? DOVRA_SUCCESS : DOVRA_ERR_EEPROM_VERSION;
}

s32 dovra_read_eeprom_DovraB(struct dovra_hw* hw, u16 offset, u16* data) {
  NAL_DEBUGFUNC();
  // The path depends on the part's type: know it before the first read.
  (void)hw->eeprom.ops.init_params(hw);
  if (hw->eeprom.type == dovra_eeprom_spi && offset <= DOVRA_EERD_MAX_ADDR_DovraB)
    return dovra_read_eerd_generic(hw, offset, data);
  return dovra_read_eeprom_bit_bang_generic(hw, offset, data);
}

s32 dovra_read_eeprom_buffer_DovraB(struct dovra_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  (void)hw->eeprom.ops.init_params(hw);
  if (hw->eeprom.type == dovra_eeprom_spi &&
      static_cast<u32>(offset) + words - 1 <= DOVRA_EERD_MAX_ADDR_DovraB)
    return dovra_read_eerd_buffer_generic(hw, offset, words, data);
  return dovra_read_eeprom_buffer_bit_bang_generic(hw, offset, words, data);
}

namespace {

// The QSFP+ board's module bus is shared: it is requested on pin 0 and
// granted on pin 1 around every byte.
template <typename Access>
s32 WithSharedI2cBus(struct dovra_hw* hw, const char* routine, Access access) {
  s32 status = DOVRA_SUCCESS;
  bool granted = true;
  if (hw->phy.qsfp_shared_i2c_bus) {
    dovra_write_reg(hw, DOVRA_ESDP, dovra_read_reg(hw, DOVRA_ESDP) | DOVRA_ESDP_SDP0);
    dovra_write_flush(hw);
    granted = false;
    for (u32 i = 0; i < 200; i++) {
      if (dovra_read_reg(hw, DOVRA_ESDP) & DOVRA_ESDP_SDP1) {
        granted = true;
        break;
      }
      NalDelayMilliseconds(5);
    }
    if (!granted) {
      NalDebugPrint(NAL_DEBUG_MESSAGE,
                    "%s: Driver can't access resource, acquiring I2C bus timeout.\n", routine);
      status = DOVRA_ERR_I2C;
    }
  }
  if (granted) status = access();
  if (hw->phy.qsfp_shared_i2c_bus) {
    dovra_write_reg(hw, DOVRA_ESDP, dovra_read_reg(hw, DOVRA_ESDP) & ~DOVRA_ESDP_SDP0);
    dovra_write_flush(hw);
  }
  return status;
}

}  // namespace

s32 dovra_read_i2c_byte_DovraB(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr, u8* data) {
  NAL_DEBUGFUNC();
  return WithSharedI2cBus(
      hw, __func__, [&] { return dovra_read_i2c_byte_generic(hw, byte_offset, dev_addr, data); });
}

s32 dovra_write_i2c_byte_DovraB(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr, u8 data) {
  NAL_DEBUGFUNC();
  return WithSharedI2cBus(
      hw, __func__, [&] { return dovra_write_i2c_byte_generic(hw, byte_offset, dev_addr, data); });
}

void dovra_stop_mac_link_on_d3_DovraB(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u16 ee_ctrl_2 = 0;
  (void)dovra_read_eeprom(hw, 0x1, &ee_ctrl_2);
  if (!dovra_mng_present(hw) && !hw->wol_enabled && (ee_ctrl_2 & 0x2)) {
    dovra_write_reg(hw, DOVRA_AUTOC2,
                    dovra_read_reg(hw, DOVRA_AUTOC2) | DOVRA_AUTOC2_LINK_DISABLE_ON_D3);
  }
}
