// AmbriD, AmbriE and AmbriF (MAC types 4 to 8): set-up, reset and init, the
// copper and the fiber/SerDes link set-up with the m88 adjustments of types
// 6 and 8, the permanent MAC address of the second port, counters and the
// PHY power-down rule.
#include "ambr_pci_models.h"
#include "nalos.h"

namespace {

constexpr u32 kCtrlDeviceReset = 0x04000000;
// Field cleared before kTxqThresholdValue is ORed in. Bit 24 of that value lies outside this mask,
// so it ends up set whatever the register held: 0x003F1234 becomes 0x01011234.
constexpr u32 kTxqThresholdMask = 0x003F0000;
constexpr u32 kTxqThresholdValue = 0x01010000;
constexpr u16 kNvmSerdesAmplitude = 0x0006;
constexpr u16 kNvmPhyMode = 0x0007;
constexpr u16 kNvmPhyModeEnable = 0x8000;
constexpr u16 kAmplitudeMask = 0x000F;
constexpr u32 kM88SerdesAmplitude = 26;
constexpr u16 kM88PhySpecCtrlBit3 = 0x0008;
constexpr u16 kM88PhyModePage = 0x000B;
constexpr u16 kM88PhyModeValue = 0x8104;
constexpr u16 kM88VcoPage5 = 5;
constexpr u16 kM88VcoPage4 = 4;
constexpr u16 kVcoPage5Clear = 0x0100;
constexpr u16 kVcoPage4Set = 0x0800;

// The second types of AmbriE and AmbriF.
bool IsSecondType(const struct ambr_hw* hw) {
  return hw->mac.type == ambr_AmbriE_2 || hw->mac.type == ambr_AmbriF_2;
}

// The second type of AmbriE is left out on purpose of the test: only these two types get the VLAN
// and PCI-X steps of ambr_init_hw_AmbriD.
bool IsFirstAmbriDOrE(const struct ambr_hw* hw) {
  return hw->mac.type == ambr_AmbriD || hw->mac.type == ambr_AmbriE;
}

// Goes through the operation table, so it works only after ambr_init_phy_params_AmbriD has put the
// m88 access functions there.
s32 ReadPhy(struct ambr_hw* hw, u32 offset, u16* data) {
  return hw->phy.ops.read_reg(hw, offset, data);
}

s32 WritePhy(struct ambr_hw* hw, u32 offset, u16 data) {
  return hw->phy.ops.write_reg(hw, offset, data);
}

// Register 30 behind window address page: the bits of clear cleared and
// those of set set.
s32 ModifyWindow(struct ambr_hw* hw, u16 page, u16 clear, u16 set) {
  // The page register is left on the new page; ambr_set_vco_speed_AmbriD saves the former one and
  // selects it again around its calls. A failed access returns before the data write, so no value
  // built from an unread register reaches the PHY.
  s32 status = WritePhy(hw, AMBR_M88_PHY_PAGE_ADDR, page);
  if (status != AMBR_SUCCESS) return status;
  u16 data = 0;
  status = ReadPhy(hw, AMBR_M88_PHY_PAGE_DATA, &data);
  if (status != AMBR_SUCCESS) return status;
  // Clearing comes before setting, so a bit named in both masks ends up set. The cast is needed
  // because ~ and | work on int.
  return WritePhy(hw, AMBR_M88_PHY_PAGE_DATA, static_cast<u16>((data & ~clear) | set));
}

// One NVM word; a failed read counts as an unset word (0xFFFF).
s32 ReadNvmWord(struct ambr_hw* hw, u16 offset, u16* word) {
  // The status is passed on as well, so a caller can tell a failed read from a word that really
  // holds 0xFFFF. Both callers return on failure and take 0xFFFF as nothing to apply.
  const s32 status = hw->nvm.ops.read(hw, offset, 1, word);
  if (status != AMBR_SUCCESS) *word = 0xFFFF;
  return status;
}

}  // namespace

// ---- Installer and parameters ----

void ambr_init_function_pointers_AmbriD(struct ambr_hw* hw) {
  // Only the three parameter hooks go in here. The operations of this file are filled in when
  // those hooks run, so the hooks have to be called first.
  NAL_DEBUGFUNC();
  hw->mac.ops.init_params = ambr_init_mac_params_AmbriD;
  hw->nvm.ops.init_params = ambr_init_nvm_params_AmbriD;
  hw->phy.ops.init_params = ambr_init_phy_params_AmbriD;
}

s32 ambr_init_mac_params_AmbriD(struct ambr_hw* hw) {
  struct ambr_mac_info* mac = &hw->mac;
  NAL_DEBUGFUNC();
  // The device ID alone decides the medium, and an ID not listed counts as copper. This has to
  // come before the second switch, which picks the link functions by media_type.
  switch (hw->device_id) {
    case AMBR_DEV_ID_AMBRIE_FIBER:
    case AMBR_DEV_ID_AMBRIF_FIBER:
    case AMBR_DEV_ID_AMBRIE_T6_FIBER:
    case AMBR_DEV_ID_AMBRIF_T8_FIBER:
    case AMBR_DEV_ID_AMBRIF_T8_FIBER_B:
      hw->phy.media_type = ambr_media_type_fiber;
      break;
    case AMBR_DEV_ID_AMBRIE_T6_SERDES:
    case AMBR_DEV_ID_AMBRIF_T8_SERDES:
      hw->phy.media_type = ambr_media_type_internal_serdes;
      break;
    default:
      hw->phy.media_type = ambr_media_type_copper;
      break;
  }
  // Bounds the loop that zeroes the MTA in ambr_init_hw_AmbriD; rar_entry_count is handed to
  // ambr_init_rx_addrs_generic there.
  mac->mta_reg_count = 128;
  mac->rar_entry_count = 15;

  mac->ops.get_bus_info = ambr_get_bus_info_pci_generic;
  mac->ops.set_lan_id = ambr_set_lan_id_pci_multifunction;
  mac->ops.reset_hw = ambr_reset_hw_AmbriD;
  mac->ops.init_hw = ambr_init_hw_AmbriD;
  mac->ops.setup_link = ambr_setup_link_generic;
  mac->ops.update_mc_addr_list = ambr_update_mc_addr_list_generic;
  mac->ops.write_vfta = ambr_write_vfta_generic;
  mac->ops.clear_vfta = ambr_clear_vfta_generic;
  mac->ops.read_mac_addr = ambr_read_mac_addr_AmbriD;
  mac->ops.id_led_init = ambr_id_led_init_generic;
  mac->ops.setup_led = ambr_setup_led_generic;
  mac->ops.cleanup_led = ambr_cleanup_led_generic;
  mac->ops.led_on = ambr_led_on_generic;
  mac->ops.led_off = ambr_led_off_generic;
  mac->ops.clear_hw_cntrs = ambr_clear_hw_cntrs_AmbriD;

  // Fiber and SerDes share the set-up and the speed query and differ only in the link check.
  switch (hw->phy.media_type) {
    case ambr_media_type_copper:
      mac->ops.setup_physical_interface = ambr_setup_copper_link_AmbriD;
      mac->ops.check_for_link = ambr_check_for_copper_link_generic;
      mac->ops.get_link_up_info = ambr_get_speed_and_duplex_copper_generic;
      break;
    case ambr_media_type_fiber:
      mac->ops.setup_physical_interface = ambr_setup_fiber_serdes_link_AmbriD;
      mac->ops.check_for_link = ambr_check_for_fiber_link_generic;
      mac->ops.get_link_up_info = ambr_get_speed_and_duplex_fiber_serdes_generic;
      break;
    case ambr_media_type_internal_serdes:
      mac->ops.setup_physical_interface = ambr_setup_fiber_serdes_link_AmbriD;
      mac->ops.check_for_link = ambr_check_for_serdes_link_generic;
      mac->ops.get_link_up_info = ambr_get_speed_and_duplex_fiber_serdes_generic;
      break;
    default:
      return AMBR_ERR_CONFIG;
  }
  return AMBR_SUCCESS;
}

s32 ambr_init_nvm_params_AmbriD(struct ambr_hw* hw) {
  struct ambr_nvm_info* nvm = &hw->nvm;
  NAL_DEBUGFUNC();
  // The EECD bit gives the part size unless an override names one: with the bit set and the small
  // override, large ends as false. Other override values leave the bit's answer standing.
  const u32 eecd = ambr_read_reg(hw, AMBR_EECD);
  bool large = (eecd & AMBR_EECD_MICROWIRE_LARGE) != 0;
  if (nvm->override == ambr_nvm_override_microwire_small) large = false;
  if (nvm->override == ambr_nvm_override_microwire_large) large = true;
  ambr_set_microwire_nvm_pci(hw, large);
  nvm->ops.acquire = ambr_acquire_nvm_generic;
  nvm->ops.release = ambr_release_nvm_generic;
  nvm->ops.valid_led_default = ambr_valid_led_default_generic;
  return AMBR_SUCCESS;
}

// Fiber and SerDes boards carry the m88 too (its SerDes side serves them),
// so every board gets the PHY table and the identifier check.
s32 ambr_init_phy_params_AmbriD(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  ambr_set_m88_phy_pci(hw);
  phy->ops.force_speed_duplex = ambr_phy_force_speed_duplex_m88;
  phy->ops.reset = ambr_phy_hw_reset_generic;
  phy->ops.read_reg = ambr_read_phy_reg_m88;
  phy->ops.write_reg = ambr_write_phy_reg_m88;
  phy->ops.power_down = ambr_power_down_phy_copper_AmbriD;

  const s32 status = ambr_get_phy_id(hw);
  if (status != AMBR_SUCCESS) return status;
  // Relies on the enumerators from ambr_AmbriD to ambr_AmbriF_2 being consecutive. Both the type
  // range and the PHY identifier have to match; && binds tighter than the conditional, so one
  // mismatch is enough for AMBR_ERR_PHY.
  const bool group = hw->mac.type >= ambr_AmbriD && hw->mac.type <= ambr_AmbriF_2;
  return group && phy->id == AMBR_PHY_ID_M88_AMBRID ? AMBR_SUCCESS : AMBR_ERR_PHY;
}

// ---- Reset and init ----

s32 ambr_reset_hw_AmbriD(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  NAL_DEBUGOUT("%s: Masking off all interrupts\n");
  // Interrupts, receiver and transmitter are quieted before the reset. The flush pushes the posted
  // writes out to the device, so the 10 ms wait starts after they have arrived.
  ambr_write_reg(hw, AMBR_IMC, 0xFFFFFFFF);
  ambr_write_reg(hw, AMBR_RCTL, 0);
  ambr_write_reg(hw, AMBR_TX_CTRL, AMBR_TX_CTRL_RESET_VALUE);
  ambr_write_flush(hw);
  NalDelayMilliseconds(10);

  const u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  NAL_DEBUGOUT("%s: Issuing a global reset to AmbriD/AmbriE/AmbriF MAC\n");
  // The second types take the reset bit through the CTRL_DUP register, the others through port
  // I/O, which needs hw->back as its handle.
  if (IsSecondType(hw))
    ambr_write_reg(hw, AMBR_CTRL_DUP, ctrl | kCtrlDeviceReset);
  else
    ambr_write_mac_reg_port_io(hw->back, AMBR_CTRL, ctrl | kCtrlDeviceReset);
  NalDelayMilliseconds(5);

  ambr_write_reg(hw, AMBR_MNG_CTRL, ambr_read_reg(hw, AMBR_MNG_CTRL) & ~AMBR_MNG_CTRL_BIT13);
  // Masked a second time, since the mask written before the reset can't be counted on after it.
  // The ICR value is dropped: the register is read for the effect on the device.
  ambr_write_reg(hw, AMBR_IMC, 0xFFFFFFFF);
  ambr_read_reg(hw, AMBR_ICR);
  return AMBR_SUCCESS;
}

s32 ambr_init_hw_AmbriD(struct ambr_hw* hw) {
  struct ambr_mac_info* mac = &hw->mac;
  NAL_DEBUGFUNC();
  // A failed LED set-up is only logged; the port can work without it, so init goes on.
  if (mac->ops.id_led_init(hw) != AMBR_SUCCESS)
    NAL_DEBUGOUT("%s: Error initializing identification LED\n");

  NAL_DEBUGOUT("%s: Initializing the IEEE VLAN\n");
  if (IsFirstAmbriDOrE(hw)) ambr_write_reg(hw, AMBR_VLAN_ETHERTYPE, 0);
  mac->ops.clear_vfta(hw);
  ambr_init_rx_addrs_generic(hw, mac->rar_entry_count);

  NAL_DEBUGOUT("%s: Zeroing the MTA\n");
  for (u32 i = 0; i < mac->mta_reg_count; i++) {
    ambr_write_reg_array(hw, AMBR_MTA, i, 0);
    // Flushed after each entry, so the table writes don't pile up on the bus.
    ambr_write_flush(hw);
  }
  if (IsFirstAmbriDOrE(hw)) ambr_pcix_mmrbc_workaround_generic(hw);

  // The link status is kept and returned last, so the queue threshold, the counters and the
  // quad-port bit are still set when link set-up fails.
  const s32 status = mac->ops.setup_link(hw);
  const u32 txq = ambr_read_reg(hw, AMBR_TXQ_CTRL0);
  ambr_write_reg(hw, AMBR_TXQ_CTRL0, (txq & ~kTxqThresholdMask) | kTxqThresholdValue);
  // After link set-up, so that counts gathered during it don't remain.
  ambr_clear_hw_cntrs_AmbriD(hw);
  if (hw->device_id == AMBR_DEV_ID_AMBRIF_T8_QUAD_COPPER ||
      hw->device_id == AMBR_DEV_ID_AMBRIF_T8_QUAD_COPPER_B) {
    ambr_write_reg(hw, AMBR_CTRL_EXT, ambr_read_reg(hw, AMBR_CTRL_EXT) | AMBR_CTRL_EXT_QUAD_COPPER);
  }
  return status;
}

// ---- Link set-up ----

s32 ambr_setup_copper_link_AmbriD(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  // The MAC is told to bring the link up while both force bits are dropped, so speed and duplex
  // are not forced here.
  ambr_write_reg(hw, AMBR_CTRL, (ctrl | AMBR_CTRL_SLU) & ~(AMBR_CTRL_FRCSPD | AMBR_CTRL_FRCDPX));
  s32 status = ambr_set_phy_mode_AmbriD(hw);
  if (status != AMBR_SUCCESS) return status;
  // Read, OR and write back keep the register's other bits. It is done before
  // ambr_copper_link_setup_m88, and a failed access ends the set-up there.
  if (IsSecondType(hw)) {
    u16 data = 0;
    status = ReadPhy(hw, AMBR_M88_PHY_SPEC_CTRL, &data);
    if (status != AMBR_SUCCESS) return status;
    status = WritePhy(hw, AMBR_M88_PHY_SPEC_CTRL, data | kM88PhySpecCtrlBit3);
    if (status != AMBR_SUCCESS) return status;
  }
  status = ambr_copper_link_setup_m88(hw);
  if (status != AMBR_SUCCESS) return status;
  return ambr_setup_copper_link_generic(hw);
}

// Type 6 only: NVM word 7 with bit 15 set selects the PHY mode of page 0x0B.
s32 ambr_set_phy_mode_AmbriD(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.type != ambr_AmbriE_2) return AMBR_SUCCESS;
  u16 word = 0;
  const s32 status = ReadNvmWord(hw, kNvmPhyMode, &word);
  if (status != AMBR_SUCCESS) return status;
  // 0xFFFF has bit 15 set too, so without its own test an unset word would switch the mode on.
  // 0x8000 selects the mode; 0x0006 and 0xFFFF leave the PHY alone.
  if (word == 0xFFFF || !(word & kNvmPhyModeEnable)) return AMBR_SUCCESS;
  // The page goes first because the data register acts on the page selected. Either failure is
  // reported as AMBR_ERR_PHY, not with the write's own status.
  if (WritePhy(hw, AMBR_M88_PHY_PAGE_ADDR, kM88PhyModePage) != AMBR_SUCCESS ||
      WritePhy(hw, AMBR_M88_PHY_PAGE_DATA, kM88PhyModeValue) != AMBR_SUCCESS) {
    return AMBR_ERR_PHY;
  }
  // Lifts a block on PHY resets for the link set-up that follows; this is reached only when the
  // mode was really written.
  hw->phy.reset_disable = false;
  return AMBR_SUCCESS;
}

s32 ambr_setup_fiber_serdes_link_AmbriD(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  // The first types go straight to the generic set-up. For the second types the amplitude applies
  // to SerDes only and the VCO step to fiber as well, both before the generic code starts the
  // link.
  if (IsSecondType(hw)) {
    s32 status;
    if (hw->phy.media_type == ambr_media_type_internal_serdes) {
      status = ambr_adjust_serdes_amplitude_AmbriD(hw);
      if (status != AMBR_SUCCESS) return status;
    }
    status = ambr_set_vco_speed_AmbriD(hw);
    if (status != AMBR_SUCCESS) return status;
  }
  return ambr_setup_fiber_serdes_link_generic(hw);
}

s32 ambr_adjust_serdes_amplitude_AmbriD(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u16 word = 0;
  const s32 status = ReadNvmWord(hw, kNvmSerdesAmplitude, &word);
  if (status != AMBR_SUCCESS) return status;
  // An unset word keeps the PHY's own amplitude; without this test its low four bits would write
  // 15.
  if (word == 0xFFFF) return AMBR_SUCCESS;
  // Only the low four bits count: word 0x1234 writes 4.
  return WritePhy(hw, kM88SerdesAmplitude, static_cast<u16>(word & kAmplitudeMask));
}

// Pages 5 and 4 of the window; the page selected before is selected again.
s32 ambr_set_vco_speed_AmbriD(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u16 page = 0;
  // Read before anything else, because both ModifyWindow calls overwrite the page register. Page 5
  // then loses bit 8 (0x01F0 becomes 0x00F0) and page 4 gains bit 11.
  s32 status = ReadPhy(hw, AMBR_M88_PHY_PAGE_ADDR, &page);
  if (status != AMBR_SUCCESS) return status;
  status = ModifyWindow(hw, kM88VcoPage5, kVcoPage5Clear, 0);
  if (status != AMBR_SUCCESS) return status;
  status = ModifyWindow(hw, kM88VcoPage4, 0, kVcoPage4Set);
  if (status != AMBR_SUCCESS) return status;
  return WritePhy(hw, AMBR_M88_PHY_PAGE_ADDR, page);
}

// ---- MAC address, statistics, power ----

// The second port's address is the first's with its last bit flipped.
s32 ambr_read_mac_addr_AmbriD(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const s32 status = ambr_read_perm_addr_from_nvm(hw, __func__);
  if (status != AMBR_SUCCESS) return status;
  // The exclusive OR works in both directions: a last byte of 0x10 becomes 0x11 and 0x11 becomes
  // 0x10. It comes before the copy, so addr and perm_addr agree on the second port.
  if (hw->bus.func == 1) hw->mac.perm_addr[5] ^= 0x01;
  for (int i = 0; i < 6; i++) hw->mac.addr[i] = hw->mac.perm_addr[i];
  return AMBR_SUCCESS;
}

void ambr_clear_hw_cntrs_AmbriD(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_clear_pci_statistics(hw, AMBR_PCI_STATISTICS_AMBRID);
}

// Manageability that keeps the PHY powered (MNG_CTRL bit 0) wins.
void ambr_power_down_phy_copper_AmbriD(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_power_down_phy_unless_managed(hw);
}
