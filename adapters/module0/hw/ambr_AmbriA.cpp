// The oldest Ambri MAC, AmbriA: fiber only on PCI, a 64-word Microwire
// EEPROM and a register map of its own (every access passes the
// translation of ambr_reg_offset). Set-up, reset and init, link set-up
// without transmit pause, the LED on CTRL and the receive addresses.
#include "ambr_pci_models.h"
#include "nalos.h"

namespace {

constexpr u8 kRevisionWithMwiErratum = 2;
constexpr u16 kPciCommandMwi = 0x0010;
constexpr u32 kRctlReceiverReset = 0x00000001;
constexpr u32 kCtrlDeviceReset = 0x04000000;

bool MwiErratum(const struct ambr_hw* hw) {
  return hw->revision_id == kRevisionWithMwiErratum;
}

// The MWI bit comes back only when the saved command word had it.
void RestoreMwi(struct ambr_hw* hw) {
  if (MwiErratum(hw) && (hw->bus.pci_cmd_word & kPciCommandMwi)) ambr_set_pci_mwi(hw);
}

}  // namespace

// ---- Installer and parameters ----

void ambr_init_function_pointers_AmbriA(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  hw->mac.ops.init_params = ambr_init_mac_params_AmbriA;
  hw->nvm.ops.init_params = ambr_init_nvm_params_AmbriA;
  hw->phy.ops.init_params = ambr_init_phy_params_AmbriA;
}

s32 ambr_init_mac_params_AmbriA(struct ambr_hw* hw) {
  struct ambr_mac_info* mac = &hw->mac;
  NAL_DEBUGFUNC();
  hw->phy.media_type = ambr_media_type_fiber;
  mac->mta_reg_count = 128;
  mac->rar_entry_count = 15;

  mac->ops.get_bus_info = ambr_get_bus_info_AmbriA;
  mac->ops.set_lan_id = ambr_set_lan_id_pci_multifunction;
  mac->ops.reset_hw = ambr_reset_hw_AmbriA;
  mac->ops.init_hw = ambr_init_hw_AmbriA;
  mac->ops.setup_link = ambr_setup_link_AmbriA;
  mac->ops.setup_physical_interface = ambr_setup_fiber_serdes_link_generic;
  mac->ops.check_for_link = ambr_check_for_fiber_link_generic;
  mac->ops.update_mc_addr_list = ambr_update_mc_addr_list_generic;
  mac->ops.write_vfta = ambr_write_vfta_generic;
  mac->ops.clear_vfta = ambr_clear_vfta_generic;
  mac->ops.read_mac_addr = ambr_read_mac_addr_AmbriA;
  mac->ops.rar_set = ambr_rar_set_AmbriA;
  mac->ops.led_on = ambr_led_on_AmbriA;
  mac->ops.led_off = ambr_led_off_AmbriA;
  mac->ops.clear_hw_cntrs = ambr_clear_hw_cntrs_AmbriA;
  mac->ops.get_link_up_info = ambr_get_speed_and_duplex_fiber_serdes_generic;
  return AMBR_SUCCESS;
}

s32 ambr_init_nvm_params_AmbriA(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_set_microwire_nvm_pci(hw, false);
  hw->nvm.ops.release = ambr_stop_nvm;
  return AMBR_SUCCESS;
}

s32 ambr_init_phy_params_AmbriA(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  hw->phy.type = ambr_phy_none;
  return AMBR_SUCCESS;
}

s32 ambr_get_bus_info_AmbriA(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  hw->bus.type = ambr_bus_type_pci;
  hw->bus.speed = ambr_bus_speed_unknown;
  hw->bus.width = ambr_bus_width_unknown;
  return AMBR_SUCCESS;
}

// ---- Reset and init ----

s32 ambr_reset_hw_AmbriA(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (MwiErratum(hw)) {
    NAL_DEBUGOUT("%s: Disabling MWI on AmbriA rev 2\n");
    ambr_clear_pci_mwi(hw);
  }
  NAL_DEBUGOUT("%s: Masking off all interrupts\n");
  ambr_write_reg(hw, AMBR_IMC, 0xFFFFFFFF);
  ambr_write_reg(hw, AMBR_RCTL, 0);
  ambr_write_reg(hw, AMBR_TX_CTRL, AMBR_TX_CTRL_RESET_VALUE);
  ambr_write_flush(hw);
  NalDelayMilliseconds(10);

  const u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  NAL_DEBUGOUT("%s: Issuing a global reset to AmbriA/AmbriB MAC\n");
  ambr_write_reg(hw, AMBR_CTRL, ctrl | kCtrlDeviceReset);
  hw->nvm.ops.reload(hw);
  NalDelayMilliseconds(2);

  ambr_write_reg(hw, AMBR_IMC, 0xFFFFFFFF);
  ambr_read_reg(hw, AMBR_ICR);
  RestoreMwi(hw);
  return AMBR_SUCCESS;
}

s32 ambr_init_hw_AmbriA(struct ambr_hw* hw) {
  struct ambr_mac_info* mac = &hw->mac;
  NAL_DEBUGFUNC();
  ambr_write_reg(hw, AMBR_VLAN_ETHERTYPE, 0);
  mac->ops.clear_vfta(hw);

  // Revision 2 takes its receive addresses with the receiver held in reset
  // and MWI off.
  if (MwiErratum(hw)) {
    NAL_DEBUGOUT("%s: Disabling MWI on AmbriA rev 2.0\n");
    ambr_clear_pci_mwi(hw);
    ambr_write_reg(hw, AMBR_RCTL, kRctlReceiverReset);
    ambr_write_flush(hw);
    NalDelayMilliseconds(5);
  }
  ambr_init_rx_addrs_generic(hw, mac->rar_entry_count);
  if (MwiErratum(hw)) {
    ambr_write_reg(hw, AMBR_RCTL, 0);
    ambr_write_flush(hw);
    NalDelayMilliseconds(1);
    RestoreMwi(hw);
  }

  NAL_DEBUGOUT("%s: Zeroing the MTA\n");
  for (u32 i = 0; i < mac->mta_reg_count; i++) ambr_write_reg_array(hw, AMBR_MTA, i, 0);

  if (hw->dev_spec.AmbriA.ctrl_priority_flag) {
    ambr_write_reg(hw, AMBR_CTRL, ambr_read_reg(hw, AMBR_CTRL) | AMBR_CTRL_PRIORITY);
  }
  const s32 status = ambr_setup_link_AmbriA(hw);
  ambr_clear_hw_cntrs_AmbriA(hw);
  return status;
}

// ---- Link ----

// The NVM's flow-control default is taken for every request; AmbriA sends
// no pause frames, and with early transmit reporting takes none either.
s32 ambr_setup_link_AmbriA(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  s32 status = ambr_set_default_fc_generic(hw);
  if (status != AMBR_SUCCESS) return status;

  u32 mode = hw->fc.requested_mode & ~static_cast<u32>(ambr_fc_tx_pause);
  if (hw->mac.report_tx_early) mode &= ~static_cast<u32>(ambr_fc_rx_pause);
  hw->fc.requested_mode = static_cast<ambr_fc_mode>(mode);
  hw->fc.current_mode = hw->fc.requested_mode;
  NAL_DEBUGOUT("%s: After fix-ups FlowControl is now = %x\n", hw->fc.current_mode);

  status = hw->mac.ops.setup_physical_interface(hw);
  if (status != AMBR_SUCCESS) return status;

  NAL_DEBUGOUT("%s: Initializing Flow Control address, type and timer regs\n");
  ambr_write_reg(hw, AMBR_FC_ADDR_LOW, 0x00C28001);
  ambr_write_reg(hw, AMBR_FC_ADDR_HIGH, 0x0100);
  ambr_write_reg(hw, AMBR_FC_TYPE, 0x8808);
  ambr_write_reg(hw, AMBR_FC_TX_TIMER, hw->fc.pause_time);
  return ambr_set_fc_watermarks_generic(hw);
}

// ---- LED, receive addresses, statistics, MAC address ----

// The LED pin is driven with the opposite sense to the later fiber boards.
s32 ambr_led_on_AmbriA(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  ambr_write_reg(hw, AMBR_CTRL, ctrl | AMBR_CTRL_SWDPIN0 | AMBR_CTRL_SWDPIO0);
  return AMBR_SUCCESS;
}

s32 ambr_led_off_AmbriA(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  ambr_write_reg(hw, AMBR_CTRL, (ctrl & ~AMBR_CTRL_SWDPIN0) | AMBR_CTRL_SWDPIO0);
  return AMBR_SUCCESS;
}

// Every index is an entry of the one array at the translated base (AmbriA
// has no second bank); no flush between the two words.
s32 ambr_rar_set_AmbriA(struct ambr_hw* hw, u8* address, u32 index) {
  NAL_DEBUGFUNC();
  const u32 low = static_cast<u32>(address[0]) | static_cast<u32>(address[1]) << 8 |
                  static_cast<u32>(address[2]) << 16 | static_cast<u32>(address[3]) << 24;
  u32 high = static_cast<u32>(address[4]) | static_cast<u32>(address[5]) << 8;
  if (low != 0 || high != 0) high |= AMBR_RAH_AV;
  ambr_write_reg_array(hw, AMBR_RX_ADDR_LOW, 2 * index, low);
  ambr_write_reg_array(hw, AMBR_RX_ADDR_LOW, 2 * index + 1, high);
  return AMBR_SUCCESS;
}

void ambr_clear_hw_cntrs_AmbriA(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_clear_pci_statistics(hw, AMBR_PCI_STATISTICS_AMBRIA);
}

s32 ambr_read_mac_addr_AmbriA(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const s32 status = ambr_read_perm_addr_from_nvm(hw, __func__);
  if (status != AMBR_SUCCESS) return status;
  for (int i = 0; i < 6; i++) hw->mac.addr[i] = hw->mac.perm_addr[i];
  return AMBR_SUCCESS;
}
