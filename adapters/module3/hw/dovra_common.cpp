// The generic filling of the operation tables and the generic routines that
// bring a Dovra MAC up and down: init and start, the statistics clear, the
// permanent address, bus information and LAN id, MSI-X vectors, the stop
// with the PCI Express master disable, receive DMA and the receive security
// path, the autonegotiation-control access and the MAC link check.
#include <initializer_list>

#include "dovra_common.h"
#include "nalos.h"

s32 dovra_init_ops_generic(struct dovra_hw* hw) {
  struct dovra_eeprom_ops& eeprom = hw->eeprom.ops;
  struct dovra_mac_ops& mac = hw->mac.ops;
  const u32 eec = dovra_read_reg(hw, dovra_mval(hw, DOVRA_MV_EEC));
  NAL_DEBUGFUNC();

  eeprom.init_params = dovra_init_eeprom_params_generic;
  if (eec & DOVRA_EEC_PRES) {
    eeprom.read = dovra_read_eerd_generic;
    eeprom.read_buffer = dovra_read_eerd_buffer_generic;
  } else {
    eeprom.read = dovra_read_eeprom_bit_bang_generic;
    eeprom.read_buffer = dovra_read_eeprom_buffer_bit_bang_generic;
  }
  eeprom.write = dovra_write_eeprom_generic;
  eeprom.write_buffer = dovra_write_eeprom_buffer_bit_bang_generic;
  eeprom.validate_checksum = dovra_validate_eeprom_checksum_generic;
  eeprom.update_checksum = dovra_update_eeprom_checksum_generic;
  eeprom.calc_checksum = dovra_calc_eeprom_checksum_generic;
  eeprom.get_protected_block_size = dovra_get_protected_block_size_generic;
  eeprom.read_protected_blocks = dovra_read_protected_blocks_generic;
  eeprom.write_protected_blocks = dovra_write_protected_blocks_generic;

  mac.init_hw = dovra_init_hw_generic;
  mac.reset_hw = nullptr;
  mac.start_hw = dovra_start_hw_generic;
  mac.clear_hw_cntrs = dovra_clear_hw_cntrs_generic;
  mac.get_media_type = nullptr;
  mac.get_supported_physical_layer = nullptr;
  mac.enable_rx_dma = dovra_enable_rx_dma_generic;
  mac.get_mac_addr = dovra_get_mac_addr_generic;
  mac.stop_adapter = dovra_stop_adapter_generic;
  mac.get_bus_info = dovra_get_bus_info_generic;
  mac.set_lan_id = dovra_set_lan_id_multi_port_pcie;
  mac.acquire_swfw_sync = dovra_acquire_swfw_sync;
  mac.release_swfw_sync = dovra_release_swfw_sync;
  mac.read_autoneg_control = dovra_read_autoneg_control_generic;
  mac.write_autoneg_control = dovra_write_autoneg_control_generic;

  mac.led_on = dovra_led_on_generic;
  mac.led_off = dovra_led_off_generic;
  mac.blink_led_start = dovra_blink_led_start_generic;
  mac.blink_led_stop = dovra_blink_led_stop_generic;
  mac.init_led_link_act = dovra_init_led_link_act_generic;

  mac.set_rar = dovra_set_rar_generic;
  mac.clear_rar = dovra_clear_rar_generic;
  mac.insert_mac_addr = nullptr;
  mac.set_quepart = nullptr;
  mac.clear_quepart = nullptr;
  mac.init_rx_addrs = dovra_init_rx_addrs_generic;
  mac.update_uc_addr_list = dovra_update_uc_addr_list_generic;
  mac.update_mc_addr_list = dovra_update_mc_addr_list_generic;
  mac.enable_mc = dovra_enable_mc_generic;
  mac.disable_mc = dovra_disable_mc_generic;
  mac.clear_vfta = nullptr;
  mac.set_vfta = nullptr;
  mac.set_vlvf = nullptr;
  mac.init_uta_tables = nullptr;
  mac.enable_rx = dovra_enable_rx_generic;
  mac.disable_rx = dovra_disable_rx_generic;
  mac.toggle_pool_tx_queues = dovra_toggle_pool_tx_queues_generic;

  mac.fc_enable = dovra_fc_enable_generic;
  mac.setup_fc = dovra_setup_fc_generic;
  mac.fc_autoneg = dovra_fc_autoneg;

  mac.setup_link = nullptr;
  mac.check_link = nullptr;
  mac.get_link_capabilities = nullptr;
  mac.dmac_update_tcs = nullptr;
  mac.dmac_config_tcs = nullptr;
  mac.dmac_config = nullptr;
  return DOVRA_SUCCESS;
}

s32 dovra_init_hw_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  s32 status = hw->mac.ops.reset_hw(hw);
  // A missing module is no init failure when the start succeeds.
  if (status == DOVRA_SUCCESS || status == DOVRA_ERR_SFP_NOT_PRESENT) {
    status = hw->mac.ops.start_hw(hw);
  }
  if (hw->mac.ops.init_led_link_act != nullptr) (void)hw->mac.ops.init_led_link_act(hw);
  if (status != DOVRA_SUCCESS) NAL_DEBUGOUT("%s: Failed to initialize HW, STATUS = %d\n", status);
  return status;
}

s32 dovra_start_hw_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  hw->phy.media_type = hw->mac.ops.get_media_type(hw);
  (void)hw->mac.ops.clear_vfta(hw);
  (void)hw->mac.ops.clear_hw_cntrs(hw);

  const u32 ctrl_ext = dovra_read_reg(hw, DOVRA_CTRL_EXT) | DOVRA_CTRL_EXT_NS_DIS;
  dovra_write_reg(hw, DOVRA_CTRL_EXT, ctrl_ext);
  dovra_write_flush(hw);

  const s32 status = dovra_setup_fc(hw);
  if (status != DOVRA_SUCCESS && status != DOVRA_NOT_IMPLEMENTED) {
    NAL_DEBUGOUT("%s: Flow control setup failed, returning %d\n", status);
    return status;
  }

  switch (hw->mac.type) {
    case dovra_mac_DovraB:
    case dovra_mac_DovraE:
    case dovra_mac_DovraF: {
      // Through the wrapper: a model whose table lacks the word reads 0.
      u16 device_caps = 0;
      (void)dovra_get_device_caps(hw, &device_caps);
      hw->need_crosstalk_fix = !(device_caps & DOVRA_DEVICE_CAPS_NO_CROSSTALK_WR);
      break;
    }
    default:
      hw->need_crosstalk_fix = false;
      break;
  }
  hw->adapter_stopped = false;
  return DOVRA_SUCCESS;
}

s32 dovra_start_hw_gen2(struct dovra_hw* hw) {
  for (u32 i = 0; i < hw->mac.max_tx_queues; i++) {
    dovra_write_reg(hw, DOVRA_TDTQ2TCCR_QSEL, i);
    dovra_write_reg(hw, DOVRA_RTTBCNRC, 0);
  }
  dovra_write_flush(hw);
  for (u32 i = 0; i < hw->mac.max_tx_queues; i++) {
    const u32 reg = dovra_read_reg(hw, DOVRA_DCA_TXCTRL(i));
    dovra_write_reg(hw, DOVRA_DCA_TXCTRL(i), reg & ~DOVRA_DCA_TXCTRL_DESC_WRO_EN);
  }
  for (u32 i = 0; i < hw->mac.max_rx_queues; i++) {
    const u32 reg = dovra_read_reg(hw, DOVRA_DCA_RXCTRL(i));
    dovra_write_reg(hw, DOVRA_DCA_RXCTRL(i),
                    reg & ~(DOVRA_DCA_RXCTRL_DATA_WRO_EN | DOVRA_DCA_RXCTRL_HEAD_WRO_EN));
  }
  return DOVRA_SUCCESS;
}

namespace {

void Drop(struct dovra_hw* hw, u32 reg) {
  (void)dovra_read_reg(hw, reg);
}

}  // namespace

// The statistics registers clear when read.
s32 dovra_clear_hw_cntrs_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const bool older = hw->mac.type <= dovra_mac_DovraA;  // DovraA, or a type still unknown
  for (u32 reg : {0x4000u, 0x4004u, 0x4008u, 0x4010u}) Drop(hw, reg);
  for (u32 i = 0; i < 8; i++) Drop(hw, 0x3FA0 + 4 * i);
  for (u32 reg : {0x4034u, 0x4038u, 0x4040u, 0x3F60u, 0x3F68u}) Drop(hw, reg);
  if (older) {
    Drop(hw, 0xCF60);
    Drop(hw, 0xCF68);
  } else {
    Drop(hw, 0x41A4);
    Drop(hw, 0x41A8);
  }
  for (u32 i = 0; i < 8; i++) {
    Drop(hw, 0x3F00 + 4 * i);
    Drop(hw, 0x3F20 + 4 * i);
    if (older) {
      Drop(hw, 0xCF00 + 4 * i);
      Drop(hw, 0xCF20 + 4 * i);
    } else {
      Drop(hw, 0x4140 + 4 * i);
      Drop(hw, 0x4160 + 4 * i);
    }
  }
  if (!older) {
    for (u32 i = 0; i < 8; i++) Drop(hw, 0x3240 + 4 * i);
  }
  for (u32 reg = 0x405C; reg <= 0x407C; reg += 4) Drop(hw, reg);
  for (u32 reg : {0x4080u, 0x4088u, 0x408Cu, 0x4090u, 0x4094u}) Drop(hw, reg);
  if (hw->mac.type == dovra_mac_DovraA) {
    for (u32 i = 0; i < 8; i++) Drop(hw, 0x3FC0 + 4 * i);
  }
  for (u32 reg : {0x40A4u, 0x40A8u, 0x40ACu, 0x40B0u, 0x40B4u, 0x40B8u, 0xCF90u, 0x40C0u, 0x40C4u})
    Drop(hw, reg);
  for (u32 reg = 0x40D0; reg <= 0x40F4; reg += 4) Drop(hw, reg);
  for (u32 i = 0; i < 16; i++) {
    Drop(hw, 0x1030 + 0x40 * i);
    Drop(hw, 0x6030 + 0x40 * i);
    if (hw->mac.type == dovra_mac_DovraA) {
      Drop(hw, 0x1034 + 0x40 * i);
      Drop(hw, 0x6034 + 0x40 * i);
    } else {
      Drop(hw, 0x1034 + 0x40 * i);
      Drop(hw, 0x1038 + 0x40 * i);
      Drop(hw, 0x8700 + 8 * i);
      Drop(hw, 0x8704 + 8 * i);
      Drop(hw, 0x1430 + 0x40 * i);
    }
  }
  if ((hw->mac.type == dovra_mac_DovraC || hw->mac.type == dovra_mac_DovraD) &&
      !hw->mac.emulation_mode) {
    if (hw->phy.id == 0) (void)dovra_identify_phy(hw);
    for (u32 reg : {59408u, 59409u, 59424u, 59425u}) {
      u16 value = 0;
      (void)hw->phy.ops.read_reg(hw, reg, DOVRA_MDIO_PCS_DEV_TYPE, &value);
    }
  }
  return DOVRA_SUCCESS;
}

s32 dovra_get_mac_addr_generic(struct dovra_hw* hw, u8* mac_addr) {
  NAL_DEBUGFUNC();
  const u32 rar_high = dovra_read_reg(hw, DOVRA_RAH(0));
  const u32 rar_low = dovra_read_reg(hw, DOVRA_RAL(0));
  for (u32 i = 0; i < 4; i++) mac_addr[i] = static_cast<u8>(rar_low >> (8 * i));
  for (u32 i = 0; i < 2; i++) mac_addr[i + 4] = static_cast<u8>(rar_high >> (8 * i));
  return DOVRA_SUCCESS;
}

s32 dovra_get_bus_info_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  dovra_set_bus_info_from_link_status(hw, _NalReadPciExWord(hw->back, DOVRA_PCI_LINK_STATUS));
  return DOVRA_SUCCESS;
}

void dovra_set_bus_info_from_link_status(struct dovra_hw* hw, u16 link_status) {
  if (hw->bus.type == dovra_bus_type_unknown) hw->bus.type = dovra_bus_type_pci_express;
  switch (link_status & 0x3F0) {
    case 0x10:
      hw->bus.width = dovra_bus_width_pcie_x1;
      break;
    case 0x20:
      hw->bus.width = dovra_bus_width_pcie_x2;
      break;
    case 0x40:
      hw->bus.width = dovra_bus_width_pcie_x4;
      break;
    case 0x80:
      hw->bus.width = dovra_bus_width_pcie_x8;
      break;
    default:
      hw->bus.width = dovra_bus_width_unknown;
      break;
  }
  switch (link_status & 0xF) {
    case 1:
      hw->bus.speed = dovra_bus_speed_2500;
      break;
    case 2:
      hw->bus.speed = dovra_bus_speed_5000;
      break;
    case 3:
      hw->bus.speed = dovra_bus_speed_8000;
      break;
    default:
      hw->bus.speed = dovra_bus_speed_unknown;
      break;
  }
  hw->mac.ops.set_lan_id(hw);
}

void dovra_set_lan_id_multi_port_pcie(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 status = dovra_read_reg(hw, DOVRA_STATUS);
  hw->bus.func = static_cast<u16>((status & DOVRA_STATUS_LAN_ID) >> DOVRA_STATUS_LAN_ID_SHIFT);
  hw->bus.lan_id = static_cast<u8>(hw->bus.func);
  // The ports may be swapped; lan_id keeps the wired number.
  if (dovra_read_reg(hw, dovra_mval(hw, DOVRA_MV_FACTPS)) & DOVRA_FACTPS_LFS) hw->bus.func ^= 1;
  if (hw->device_id == nalids::dovra::kFInstanceIdDevice) {
    u16 word = 0;
    (void)hw->eeprom.ops.read(hw, DOVRA_INSTANCE_ID_WORD, &word);
    hw->bus.instance_id = (word >> 4) & 1;
  }
}

u16 dovra_get_pcie_msix_count_generic(struct dovra_hw* hw) {
  u32 offset = 0;
  u16 max_vectors = 0;
  switch (hw->mac.type) {
    case dovra_mac_DovraA:
      offset = DOVRA_PCIE_MSIX_DovraA_CAPS;
      max_vectors = 19;
      break;
    case dovra_mac_DovraB:
    case dovra_mac_DovraC:
    case dovra_mac_DovraD:
    case dovra_mac_DovraE:
    case dovra_mac_DovraF:
      offset = DOVRA_PCIE_MSIX_CAPS;
      max_vectors = 64;
      break;
    default:
      return 1;
  }
  NAL_DEBUGFUNC();
  const u16 count = static_cast<u16>((_NalReadPciExWord(hw->back, offset) & 0x7FF) + 1);
  return count < max_vectors ? count : max_vectors;
}

s32 dovra_stop_adapter_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  hw->adapter_stopped = true;
  dovra_disable_rx(hw);
  dovra_write_reg(hw, DOVRA_EIMC, 0xFFFFFFFF);
  (void)dovra_read_reg(hw, DOVRA_EICR);
  for (u32 i = 0; i < hw->mac.max_tx_queues; i++)
    dovra_write_reg(hw, DOVRA_TXDCTL(i), DOVRA_TXDCTL_SWFLSH);
  for (u32 i = 0; i < hw->mac.max_rx_queues; i++) {
    u32 reg = dovra_read_reg(hw, DOVRA_RXDCTL(i));
    reg &= ~DOVRA_RXDCTL_ENABLE;
    reg |= DOVRA_RXDCTL_SWFLSH;
    dovra_write_reg(hw, DOVRA_RXDCTL(i), reg);
  }
  dovra_write_flush(hw);
  NalDelayMilliseconds(2);
  return dovra_disable_pcie_master(hw);
}

s32 dovra_disable_pcie_master(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  dovra_write_reg(hw, DOVRA_CTRL, DOVRA_CTRL_GIO_DIS);
  if (!(dovra_read_reg(hw, DOVRA_STATUS) & DOVRA_STATUS_GIO)) return DOVRA_SUCCESS;
  for (u32 i = 0; i < DOVRA_PCI_MASTER_DISABLE_TIMEOUT; i++) {
    NalDelayMicroseconds(100);
    if (!(dovra_read_reg(hw, DOVRA_STATUS) & DOVRA_STATUS_GIO)) return DOVRA_SUCCESS;
  }
  NAL_DEBUGOUT("%s: GIO Master Disable bit didn't clear - requesting resets\n");
  hw->mac.flags |= DOVRA_FLAGS_DOUBLE_RESET_REQUIRED;
  if (hw->mac.type >= dovra_mac_DovraD) return DOVRA_SUCCESS;

  const u32 polls = dovra_pcie_timeout_poll(hw);
  for (u32 i = 0; i < polls; i++) {
    NalDelayMicroseconds(100);
    if (!(_NalReadPciExWord(hw->back, DOVRA_PCI_DEVICE_STATUS) &
          DOVRA_PCI_DEVICE_STATUS_TRANSACTION_PENDING)) {
      return DOVRA_SUCCESS;
    }
  }
  NAL_DEBUGOUT("%s: PCIe transaction pending bit also did not clear.\n\n");
  return DOVRA_ERR_MASTER_REQUESTS_PENDING;
}

s32 dovra_enable_rx_dma_generic(struct dovra_hw* hw, u32 regval) {
  NAL_DEBUGFUNC();
  if (regval & DOVRA_RXCTRL_RXEN) {
    dovra_enable_rx(hw);
  } else {
    dovra_disable_rx(hw);
  }
  return DOVRA_SUCCESS;
}

s32 dovra_disable_sec_rx_path_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 ctrl = dovra_read_reg(hw, DOVRA_SECRXCTRL);
  dovra_write_reg(hw, DOVRA_SECRXCTRL, ctrl | DOVRA_SECRXCTRL_RX_DIS);
  constexpr u32 kAttempts = 4000;
  for (u32 i = 0; i < kAttempts; i++) {
    if (dovra_read_reg(hw, DOVRA_SECRXSTAT) & DOVRA_SECRXSTAT_SECRX_RDY) return DOVRA_SUCCESS;
    NalDelayMicroseconds(10);
  }
  NAL_DEBUGOUT(
      "%s: Rx unit being enabled before security path fully disabled.  Continuing with init.\n");
  return DOVRA_SUCCESS;
}

s32 dovra_enable_sec_rx_path_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 ctrl = dovra_read_reg(hw, DOVRA_SECRXCTRL);
  dovra_write_reg(hw, DOVRA_SECRXCTRL, ctrl & ~DOVRA_SECRXCTRL_RX_DIS);
  dovra_write_flush(hw);
  return DOVRA_SUCCESS;
}

s32 dovra_read_autoneg_control_generic(struct dovra_hw* hw, bool* locked, u32* reg_val) {
  *locked = false;
  *reg_val = dovra_read_reg(hw, DOVRA_AUTOC);
  return DOVRA_SUCCESS;
}

s32 dovra_write_autoneg_control_generic(struct dovra_hw* hw, u32 reg_val, bool) {
  dovra_write_reg(hw, DOVRA_AUTOC, reg_val);
  return DOVRA_SUCCESS;
}

u32 dovra_wait_links_up(struct dovra_hw* hw, u32 links, bool wait, bool* link_up) {
  if (!wait) {
    *link_up = (links & DOVRA_LINKS_UP) != 0;
    return links;
  }
  *link_up = false;
  for (u32 i = 0; i < hw->mac.max_link_up_time; i++) {
    if (links & DOVRA_LINKS_UP) {
      *link_up = true;
      break;
    }
    NalDelayMilliseconds(100);
    links = dovra_read_reg(hw, DOVRA_LINKS);
  }
  return links;
}

s32 dovra_check_mac_link_generic(struct dovra_hw* hw, u32* speed, bool* link_up,
                                 bool link_up_wait_to_complete) {
  NAL_DEBUGFUNC();
  if (dovra_need_crosstalk_fix(hw)) {
    // The module-present pin: without a module the link state is not trusted.
    u32 present_bit = 0;
    if (hw->mac.type == dovra_mac_DovraB) {
      present_bit = 0x4;
    } else if (hw->mac.type == dovra_mac_DovraE || hw->mac.type == dovra_mac_DovraF) {
      present_bit = 0x1;
    }
    if (!(dovra_read_reg(hw, DOVRA_ESDP) & present_bit)) {
      *link_up = false;
      *speed = DOVRA_LINK_SPEED_UNKNOWN;
      return DOVRA_SUCCESS;
    }
  }

  const u32 links_orig = dovra_read_reg(hw, DOVRA_LINKS);
  u32 links = dovra_read_reg(hw, DOVRA_LINKS);
  if (links_orig != links)
    NAL_DEBUGOUT("%s: LINKS changed from %08X to %08X\n", links_orig, links);

  links = dovra_wait_links_up(hw, links, link_up_wait_to_complete, link_up);

  const bool non_std = (links & DOVRA_LINKS_SPEED_NON_STD) != 0;
  switch (links & DOVRA_LINKS_SPEED_MASK) {
    case DOVRA_LINKS_SPEED_10G:
      *speed = non_std && hw->mac.type >= dovra_mac_DovraD ? DOVRA_LINK_SPEED_2_5GB_FULL
                                                           : DOVRA_LINK_SPEED_10GB_FULL;
      break;
    case DOVRA_LINKS_SPEED_1G:
      *speed = DOVRA_LINK_SPEED_1GB_FULL;
      break;
    case DOVRA_LINKS_SPEED_100:
      *speed = non_std && hw->mac.type == dovra_mac_DovraD ? DOVRA_LINK_SPEED_5GB_FULL
                                                           : DOVRA_LINK_SPEED_100_FULL;
      break;
    default:
      *speed = dovra_device_in(hw->device_id, nalids::dovra::kF10MbDevices)
                   ? DOVRA_LINK_SPEED_10_FULL
                   : DOVRA_LINK_SPEED_UNKNOWN;
      break;
  }
  return DOVRA_SUCCESS;
}
