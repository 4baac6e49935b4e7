// The entry layer of the Dovra hardware code: the register-offset table, the
// model decision, the set-up of the operation tables and the wrappers
// through which the adapter module reaches the table slots.
#include "dovra_hw.h"

// Entries 8 to 13 and 16 to 22 are bit masks, the others register offsets.
const u32 dovra_mvals_table[4][DOVRA_MV_COUNT] = {
    // DovraA, DovraB, DovraB VF (and a device not served)
    {0x10010, 0x1001C, 0x10200, 0x10210,   0x10150,   0x10140,   0x10160, 0x10148,
     0x1,     0x2,     0x4,     0x1000000, 0x2000000, 0x4000000, 0x11088, 0x1108C,
     0x1,     0x2,     0x4,     0x8,       0,         0,         0,       0x28},
    // DovraC, DovraC VF
    {0x10010, 0x1001C, 0x10200, 0x10210,   0x10150,   0x10140,   0x10160, 0x10148,
     0x2,     0x4,     0x8,     0x2000000, 0x4000000, 0x8000000, 0x11088, 0x1108C,
     0x1,     0x2,     0x4,     0x8,       0,         0,         0,       0x28},
    // DovraD, DovraE and their VFs
    {0x10010, 0x1001C, 0x10200, 0x10210,   0x10150,   0x10140,   0x10160, 0x10148,
     0x2,     0x4,     0x8,     0x2000000, 0x4000000, 0x8000000, 0x11508, 0x11510,
     0x4000,  0x200,   0x1000,  0x400,     0x800,     0x100,     0x2000,  0x15F5C},
    // DovraF, DovraF VF
    {0x15FF8, 0x15F68, 0x15F64, 0x15F6C,   0x15FEC,   0x15F70,   0x15F78, 0x15F74,
     0x2,     0x4,     0x8,     0x2000000, 0x4000000, 0x8000000, 0x11508, 0x11510,
     0x4000,  0x200,   0x1000,  0x400,     0x800,     0x100,     0x2000,  0x15F5C},
};

u32 dovra_mvals_row_of(u32 mac_type) {
  switch (mac_type) {
    case dovra_mac_DovraC:
    case dovra_mac_DovraC_vf:
      return 1;
    case dovra_mac_DovraD:
    case dovra_mac_DovraE:
    case dovra_mac_DovraD_vf:
    case dovra_mac_DovraE_vf:
      return 2;
    case dovra_mac_DovraF:
    case dovra_mac_DovraF_vf:
      return 3;
    default:
      return 0;
  }
}

const u32* dovra_mvals_for(u32 mac_type) {
  return dovra_mvals_table[dovra_mvals_row_of(mac_type)];
}

// ---- Model decision and set-up ----

dovra_model_init dovra_model_init_for(u32 mac_type) {
  switch (mac_type) {
    case dovra_mac_DovraA:
      return dovra_init_ops_DovraA;
    case dovra_mac_DovraB:
      return dovra_init_ops_DovraB;
    case dovra_mac_DovraC:
      return dovra_init_ops_DovraC;
    case dovra_mac_DovraD:
      return dovra_init_ops_DovraD;
    case dovra_mac_DovraE:
      return dovra_init_ops_DovraE;
    case dovra_mac_DovraF:
      return dovra_init_ops_DovraF;
    case dovra_mac_DovraB_vf:
    case dovra_mac_DovraC_vf:
    case dovra_mac_DovraD_vf:
    case dovra_mac_DovraE_vf:
    case dovra_mac_DovraF_vf:
      return dovra_init_ops_vf;
    default:
      return nullptr;
  }
}

s32 dovra_init_shared_code(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  // The outcome is decided on mac.type, which stays 0 for a device not served.
  (void)dovra_set_mac_type(hw);
  const dovra_model_init init = dovra_model_init_for(hw->mac.type);
  const s32 status = init != nullptr ? init(hw) : DOVRA_ERR_DEVICE_NOT_SUPPORTED;
  hw->mac.max_link_up_time = 90;
  return status;
}

// The device IDs of every MAC type are one block of naldevids.h.
s32 dovra_set_mac_type(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->vendor_id != nalids::kVendorId) {
    NAL_DEBUGOUT("%s: Unsupported vendor id: %x\n", hw->vendor_id);
    return DOVRA_ERR_DEVICE_NOT_SUPPORTED;
  }
  hw->mvals = dovra_mvals_table[0];
  s32 status = DOVRA_SUCCESS;
  const u32 type = nalids::DovraMacTypeOf(hw->device_id);
  if (type == dovra_mac_unknown) {
    NAL_DEBUGOUT("%s: Unsupported device id: %x\n", hw->device_id);
    status = DOVRA_ERR_DEVICE_NOT_SUPPORTED;
  } else {
    hw->mac.type = type;
    hw->mvals = dovra_mvals_for(type);
  }
  NAL_DEBUGOUT("%s: dovra_set_mac_type found mac: %d, returns: %d\n", hw->mac.type, status);
  return status;
}

// ---- Wrappers ----
//
// Each calls one slot; an empty slot answers DOVRA_NOT_IMPLEMENTED (or
// does nothing for an operation without a result).

namespace {

template <typename Slot, typename... Args>
s32 Call(Slot slot, struct dovra_hw* hw, Args... args) {
  return slot != nullptr ? slot(hw, args...) : DOVRA_NOT_IMPLEMENTED;
}

template <typename Slot, typename... Args>
void CallVoid(Slot slot, struct dovra_hw* hw, Args... args) {
  if (slot != nullptr) slot(hw, args...);
}

}  // namespace

s32 dovra_init_hw(struct dovra_hw* hw) {
  return Call(hw->mac.ops.init_hw, hw);
}
s32 dovra_reset_hw(struct dovra_hw* hw) {
  return Call(hw->mac.ops.reset_hw, hw);
}
s32 dovra_start_hw(struct dovra_hw* hw) {
  return Call(hw->mac.ops.start_hw, hw);
}
s32 dovra_clear_hw_cntrs(struct dovra_hw* hw) {
  return Call(hw->mac.ops.clear_hw_cntrs, hw);
}
void dovra_enable_relaxed_ordering(struct dovra_hw* hw) {
  CallVoid(hw->mac.ops.enable_relaxed_ordering, hw);
}
u32 dovra_get_media_type(struct dovra_hw* hw) {
  return hw->mac.ops.get_media_type != nullptr ? hw->mac.ops.get_media_type(hw)
                                               : dovra_media_type_unknown;
}
u64 dovra_get_supported_physical_layer(struct dovra_hw* hw) {
  return hw->mac.ops.get_supported_physical_layer != nullptr
             ? hw->mac.ops.get_supported_physical_layer(hw)
             : 0;
}
s32 dovra_get_mac_addr(struct dovra_hw* hw, u8* mac_addr) {
  return Call(hw->mac.ops.get_mac_addr, hw, mac_addr);
}
s32 dovra_get_san_mac_addr(struct dovra_hw* hw, u8* san_mac_addr) {
  return Call(hw->mac.ops.get_san_mac_addr, hw, san_mac_addr);
}
s32 dovra_set_san_mac_addr(struct dovra_hw* hw, const u8* san_mac_addr) {
  return Call(hw->mac.ops.set_san_mac_addr, hw, san_mac_addr);
}
s32 dovra_get_device_caps(struct dovra_hw* hw, u16* device_caps) {
  return Call(hw->mac.ops.get_device_caps, hw, device_caps);
}
s32 dovra_get_wwn_prefix(struct dovra_hw* hw, u16* wwnn_prefix, u16* wwpn_prefix) {
  return Call(hw->mac.ops.get_wwn_prefix, hw, wwnn_prefix, wwpn_prefix);
}
s32 dovra_get_fcoe_boot_status(struct dovra_hw* hw, u16* bs) {
  return Call(hw->mac.ops.get_fcoe_boot_status, hw, bs);
}
s32 dovra_stop_adapter(struct dovra_hw* hw) {
  return Call(hw->mac.ops.stop_adapter, hw);
}
s32 dovra_get_bus_info(struct dovra_hw* hw) {
  return Call(hw->mac.ops.get_bus_info, hw);
}
s32 dovra_read_analog_reg8(struct dovra_hw* hw, u32 reg, u8* val) {
  return Call(hw->mac.ops.read_analog_reg8, hw, reg, val);
}
s32 dovra_write_analog_reg8(struct dovra_hw* hw, u32 reg, u8 val) {
  return Call(hw->mac.ops.write_analog_reg8, hw, reg, val);
}
s32 dovra_enable_rx_dma(struct dovra_hw* hw, u32 regval) {
  return Call(hw->mac.ops.enable_rx_dma, hw, regval);
}
s32 dovra_disable_sec_rx_path(struct dovra_hw* hw) {
  return Call(hw->mac.ops.disable_sec_rx_path, hw);
}
s32 dovra_enable_sec_rx_path(struct dovra_hw* hw) {
  return Call(hw->mac.ops.enable_sec_rx_path, hw);
}
s32 dovra_acquire_swfw_semaphore(struct dovra_hw* hw, u32 mask) {
  return Call(hw->mac.ops.acquire_swfw_sync, hw, mask);
}
void dovra_release_swfw_semaphore(struct dovra_hw* hw, u32 mask) {
  CallVoid(hw->mac.ops.release_swfw_sync, hw, mask);
}
void dovra_init_swfw_semaphore(struct dovra_hw* hw) {
  CallVoid(hw->mac.ops.init_swfw_sync, hw);
}
void dovra_disable_tx_laser(struct dovra_hw* hw) {
  CallVoid(hw->mac.ops.disable_tx_laser, hw);
}
void dovra_enable_tx_laser(struct dovra_hw* hw) {
  CallVoid(hw->mac.ops.enable_tx_laser, hw);
}
void dovra_flap_tx_laser(struct dovra_hw* hw) {
  CallVoid(hw->mac.ops.flap_tx_laser, hw);
}
s32 dovra_setup_link(struct dovra_hw* hw, u32 speed, bool autoneg_wait_to_complete) {
  return Call(hw->mac.ops.setup_link, hw, speed, autoneg_wait_to_complete);
}
s32 dovra_setup_mac_link(struct dovra_hw* hw, u32 speed, bool autoneg_wait_to_complete) {
  return Call(hw->mac.ops.setup_mac_link, hw, speed, autoneg_wait_to_complete);
}
s32 dovra_check_link(struct dovra_hw* hw, u32* speed, bool* link_up,
                     bool link_up_wait_to_complete) {
  return Call(hw->mac.ops.check_link, hw, speed, link_up, link_up_wait_to_complete);
}
s32 dovra_get_link_capabilities(struct dovra_hw* hw, u32* speed, bool* autoneg) {
  return Call(hw->mac.ops.get_link_capabilities, hw, speed, autoneg);
}
void dovra_set_rate_select_speed(struct dovra_hw* hw, u32 speed) {
  CallVoid(hw->mac.ops.set_rate_select_speed, hw, speed);
}
s32 dovra_led_on(struct dovra_hw* hw, u32 index) {
  return Call(hw->mac.ops.led_on, hw, index);
}
s32 dovra_led_off(struct dovra_hw* hw, u32 index) {
  return Call(hw->mac.ops.led_off, hw, index);
}
s32 dovra_blink_led_start(struct dovra_hw* hw, u32 index) {
  return Call(hw->mac.ops.blink_led_start, hw, index);
}
s32 dovra_blink_led_stop(struct dovra_hw* hw, u32 index) {
  return Call(hw->mac.ops.blink_led_stop, hw, index);
}
s32 dovra_set_rar(struct dovra_hw* hw, u32 index, const u8* addr, u32 vmdq, u32 enable_addr) {
  return Call(hw->mac.ops.set_rar, hw, index, addr, vmdq, enable_addr);
}
s32 dovra_clear_rar(struct dovra_hw* hw, u32 index) {
  return Call(hw->mac.ops.clear_rar, hw, index);
}
s32 dovra_insert_mac_addr(struct dovra_hw* hw, u8* addr, u32 vmdq) {
  return Call(hw->mac.ops.insert_mac_addr, hw, addr, vmdq);
}
s32 dovra_set_quepart(struct dovra_hw* hw, u32 rar, u32 vmdq) {
  return Call(hw->mac.ops.set_quepart, hw, rar, vmdq);
}
s32 dovra_set_quepart_san_mac(struct dovra_hw* hw, u32 vmdq) {
  return Call(hw->mac.ops.set_quepart_san_mac, hw, vmdq);
}
s32 dovra_clear_quepart(struct dovra_hw* hw, u32 rar, u32 vmdq) {
  return Call(hw->mac.ops.clear_quepart, hw, rar, vmdq);
}
s32 dovra_init_rx_addrs(struct dovra_hw* hw) {
  return Call(hw->mac.ops.init_rx_addrs, hw);
}
s32 dovra_update_uc_addr_list(struct dovra_hw* hw, u8* addr_list, u32 addr_count,
                              dovra_mc_addr_itr func) {
  return Call(hw->mac.ops.update_uc_addr_list, hw, addr_list, addr_count, func);
}
s32 dovra_update_mc_addr_list(struct dovra_hw* hw, u8* mc_addr_list, u32 mc_addr_count,
                              dovra_mc_addr_itr func, bool clear) {
  return Call(hw->mac.ops.update_mc_addr_list, hw, mc_addr_list, mc_addr_count, func, clear);
}
s32 dovra_enable_mc(struct dovra_hw* hw) {
  return Call(hw->mac.ops.enable_mc, hw);
}
s32 dovra_disable_mc(struct dovra_hw* hw) {
  return Call(hw->mac.ops.disable_mc, hw);
}
s32 dovra_clear_vfta(struct dovra_hw* hw) {
  return Call(hw->mac.ops.clear_vfta, hw);
}
s32 dovra_set_vfta(struct dovra_hw* hw, u32 vlan, u32 vind, bool vlan_on, bool vlvf_bypass) {
  return Call(hw->mac.ops.set_vfta, hw, vlan, vind, vlan_on, vlvf_bypass);
}
s32 dovra_set_vlvf(struct dovra_hw* hw, u32 vlan, u32 vind, bool vlan_on, u32* vfta_delta, u32 vfta,
                   bool vlvf_bypass) {
  return Call(hw->mac.ops.set_vlvf, hw, vlan, vind, vlan_on, vfta_delta, vfta, vlvf_bypass);
}
s32 dovra_init_uta_tables(struct dovra_hw* hw) {
  return Call(hw->mac.ops.init_uta_tables, hw);
}
s32 dovra_toggle_pool_tx_queues(struct dovra_hw* hw, u32 pool) {
  return Call(hw->mac.ops.toggle_pool_tx_queues, hw, pool);
}
s32 dovra_fc_enable(struct dovra_hw* hw) {
  return Call(hw->mac.ops.fc_enable, hw);
}
s32 dovra_setup_fc(struct dovra_hw* hw) {
  return Call(hw->mac.ops.setup_fc, hw);
}
s32 dovra_set_fw_drv_ver(struct dovra_hw* hw, u8 maj, u8 min, u8 build, u8 sub, u16 len,
                         const char* driver_ver) {
  return Call(hw->mac.ops.set_fw_drv_ver, hw, maj, min, build, sub, len, driver_ver);
}
s32 dovra_get_thermal_sensor_data(struct dovra_hw* hw) {
  return Call(hw->mac.ops.get_thermal_sensor_data, hw);
}
s32 dovra_init_thermal_sensor_thresh(struct dovra_hw* hw) {
  return Call(hw->mac.ops.init_thermal_sensor_thresh, hw);
}
s32 dovra_bypass_rw(struct dovra_hw* hw, u32 cmd, u32* status) {
  return Call(hw->mac.ops.bypass_rw, hw, cmd, status);
}
// The one operation called without the record.
bool dovra_bypass_valid_rd(struct dovra_hw* hw, u32 in_reg, u32 out_reg) {
  return hw->mac.ops.bypass_valid_rd != nullptr && hw->mac.ops.bypass_valid_rd(in_reg, out_reg);
}
s32 dovra_bypass_set(struct dovra_hw* hw, u32 cmd, u32 event, u32 action) {
  return Call(hw->mac.ops.bypass_set, hw, cmd, event, action);
}
s32 dovra_bypass_rd_eep(struct dovra_hw* hw, u32 addr, u8* value) {
  return Call(hw->mac.ops.bypass_rd_eep, hw, addr, value);
}
void dovra_get_up_to_tc_map(struct dovra_hw* hw, u8* map) {
  CallVoid(hw->mac.ops.get_up_to_tc_map, hw, map);
}
void dovra_disable_rx(struct dovra_hw* hw) {
  CallVoid(hw->mac.ops.disable_rx, hw);
}
void dovra_enable_rx(struct dovra_hw* hw) {
  CallVoid(hw->mac.ops.enable_rx, hw);
}
void dovra_set_source_pruning(struct dovra_hw* hw, bool enable, u32 pool) {
  CallVoid(hw->mac.ops.set_source_pruning, hw, enable, pool);
}
void dovra_set_ethertype_anti_spoofing(struct dovra_hw* hw, bool enable, s32 vf) {
  CallVoid(hw->mac.ops.set_ethertype_anti_spoofing, hw, enable, vf);
}
s32 dovra_dmac_update_tcs(struct dovra_hw* hw) {
  return Call(hw->mac.ops.dmac_update_tcs, hw);
}
s32 dovra_dmac_config_tcs(struct dovra_hw* hw) {
  return Call(hw->mac.ops.dmac_config_tcs, hw);
}
s32 dovra_dmac_config(struct dovra_hw* hw) {
  return Call(hw->mac.ops.dmac_config, hw);
}
s32 dovra_setup_eee(struct dovra_hw* hw, bool enable_eee) {
  return Call(hw->mac.ops.setup_eee, hw, enable_eee);
}
s32 dovra_read_quell_sb_reg(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u32* data) {
  return Call(hw->mac.ops.read_quell_sb_reg, hw, reg_addr, device_type, data);
}
s32 dovra_write_quell_sb_reg(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u32 data) {
  return Call(hw->mac.ops.write_quell_sb_reg, hw, reg_addr, device_type, data);
}
void dovra_disable_mdd(struct dovra_hw* hw) {
  CallVoid(hw->mac.ops.disable_mdd, hw);
}
void dovra_enable_mdd(struct dovra_hw* hw) {
  CallVoid(hw->mac.ops.enable_mdd, hw);
}
void dovra_mdd_event(struct dovra_hw* hw, u32* vf_bitmap) {
  CallVoid(hw->mac.ops.mdd_event, hw, vf_bitmap);
}
void dovra_restore_mdd_vf(struct dovra_hw* hw, u32 vf) {
  CallVoid(hw->mac.ops.restore_mdd_vf, hw, vf);
}

// ---- PHY ----

s32 dovra_identify_phy(struct dovra_hw* hw) {
  if (hw->phy.type != 0) return DOVRA_SUCCESS;
  return Call(hw->phy.ops.identify, hw);
}
s32 dovra_reset_phy(struct dovra_hw* hw) {
  if (hw->phy.type == 0 && dovra_identify_phy(hw) != DOVRA_SUCCESS) return DOVRA_ERR_PHY;
  return Call(hw->phy.ops.reset, hw);
}
s32 dovra_read_phy_reg(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u16* phy_data) {
  if (hw->phy.id == 0) (void)dovra_identify_phy(hw);
  return Call(hw->phy.ops.read_reg, hw, reg_addr, device_type, phy_data);
}
s32 dovra_write_phy_reg(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u16 phy_data) {
  if (hw->phy.id == 0) (void)dovra_identify_phy(hw);
  return Call(hw->phy.ops.write_reg, hw, reg_addr, device_type, phy_data);
}
s32 dovra_setup_phy_link(struct dovra_hw* hw) {
  return Call(hw->phy.ops.setup_link, hw);
}
s32 dovra_setup_internal_phy(struct dovra_hw* hw) {
  return hw->phy.ops.setup_internal_link != nullptr ? hw->phy.ops.setup_internal_link(hw)
                                                    : DOVRA_SUCCESS;
}
s32 dovra_setup_phy_link_speed(struct dovra_hw* hw, u32 speed, bool autoneg_wait_to_complete) {
  return Call(hw->phy.ops.setup_link_speed, hw, speed, autoneg_wait_to_complete);
}
s32 dovra_check_phy_link(struct dovra_hw* hw, u32* speed, bool* link_up) {
  return Call(hw->phy.ops.check_link, hw, speed, link_up);
}
s32 dovra_get_phy_firmware_version(struct dovra_hw* hw, u16* firmware_version) {
  return Call(hw->phy.ops.get_firmware_version, hw, firmware_version);
}
s32 dovra_read_i2c_byte(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr, u8* data) {
  return Call(hw->phy.ops.read_i2c_byte, hw, byte_offset, dev_addr, data);
}
s32 dovra_write_i2c_byte(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr, u8 data) {
  return Call(hw->phy.ops.write_i2c_byte, hw, byte_offset, dev_addr, data);
}
s32 dovra_read_i2c_byte_unlocked(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr, u8* data) {
  return Call(hw->phy.ops.read_i2c_byte_unlocked, hw, byte_offset, dev_addr, data);
}
s32 dovra_write_i2c_byte_unlocked(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr, u8 data) {
  return Call(hw->phy.ops.write_i2c_byte_unlocked, hw, byte_offset, dev_addr, data);
}
s32 dovra_read_i2c_eeprom(struct dovra_hw* hw, u8 byte_offset, u8* eeprom_data) {
  return Call(hw->phy.ops.read_i2c_eeprom, hw, byte_offset, eeprom_data);
}
s32 dovra_write_i2c_eeprom(struct dovra_hw* hw, u8 byte_offset, u8 eeprom_data) {
  return Call(hw->phy.ops.write_i2c_eeprom, hw, byte_offset, eeprom_data);
}
s32 dovra_set_phy_power(struct dovra_hw* hw, bool on) {
  return Call(hw->phy.ops.set_phy_power, hw, on);
}
s32 dovra_enter_lplu(struct dovra_hw* hw) {
  return Call(hw->phy.ops.enter_lplu, hw);
}
s32 dovra_handle_lasi(struct dovra_hw* hw) {
  return Call(hw->phy.ops.handle_lasi, hw);
}

// ---- Link device ----

s32 dovra_read_link(struct dovra_hw* hw, u8 addr, u16 reg, u16* val) {
  return Call(hw->link.ops.read_link, hw, addr, reg, val);
}
s32 dovra_read_link_unlocked(struct dovra_hw* hw, u8 addr, u16 reg, u16* val) {
  return Call(hw->link.ops.read_link_unlocked, hw, addr, reg, val);
}
s32 dovra_write_link(struct dovra_hw* hw, u8 addr, u16 reg, u16 val) {
  return Call(hw->link.ops.write_link, hw, addr, reg, val);
}
s32 dovra_write_link_unlocked(struct dovra_hw* hw, u8 addr, u16 reg, u16 val) {
  return Call(hw->link.ops.write_link_unlocked, hw, addr, reg, val);
}

// ---- EEPROM ----

s32 dovra_init_eeprom_params(struct dovra_hw* hw) {
  return Call(hw->eeprom.ops.init_params, hw);
}
s32 dovra_read_eeprom(struct dovra_hw* hw, u16 offset, u16* data) {
  return Call(hw->eeprom.ops.read, hw, offset, data);
}
s32 dovra_read_eeprom_buffer(struct dovra_hw* hw, u16 offset, u16 words, u16* data) {
  return Call(hw->eeprom.ops.read_buffer, hw, offset, words, data);
}
s32 dovra_write_eeprom(struct dovra_hw* hw, u16 offset, u16 data) {
  return Call(hw->eeprom.ops.write, hw, offset, data);
}
s32 dovra_write_eeprom_buffer(struct dovra_hw* hw, u16 offset, u16 words, u16* data) {
  return Call(hw->eeprom.ops.write_buffer, hw, offset, words, data);
}
s32 dovra_validate_eeprom_checksum(struct dovra_hw* hw, u16* checksum_val) {
  return Call(hw->eeprom.ops.validate_checksum, hw, checksum_val);
}
s32 dovra_update_eeprom_checksum(struct dovra_hw* hw) {
  return Call(hw->eeprom.ops.update_checksum, hw);
}
s32 dovra_get_protected_block_size(struct dovra_hw* hw, struct dovra_protected_block* block,
                                   u16* buffer, u32 buffer_size) {
  return Call(hw->eeprom.ops.get_protected_block_size, hw, block, buffer, buffer_size);
}
s32 dovra_get_protected_blocks(struct dovra_hw* hw, struct dovra_protected_block* blocks,
                               u16* blocks_size, u32 block_type_mask, u16* buffer,
                               u32 buffer_size) {
  return Call(hw->eeprom.ops.get_protected_blocks, hw, blocks, blocks_size, block_type_mask, buffer,
              buffer_size);
}
s32 dovra_read_protected_blocks(struct dovra_hw* hw, struct dovra_protected_block* blocks,
                                u16 blocks_size, u16* buffer, u32 buffer_size) {
  return Call(hw->eeprom.ops.read_protected_blocks, hw, blocks, blocks_size, buffer, buffer_size);
}
s32 dovra_write_protected_blocks(struct dovra_hw* hw, struct dovra_protected_block* blocks,
                                 u16 blocks_size, u16* buffer, u32 buffer_size) {
  return Call(hw->eeprom.ops.write_protected_blocks, hw, blocks, blocks_size, buffer, buffer_size);
}

// The PBA has no slot: the wrappers call the generic routines directly.
s32 dovra_read_pba_num(struct dovra_hw* hw, u32* pba_num) {
  return Call(dovra_read_pba_num_generic, hw, pba_num);
}
s32 dovra_read_pba_string(struct dovra_hw* hw, u8* pba_num, u32 pba_num_size) {
  return Call(dovra_read_pba_string_generic, hw, pba_num, pba_num_size);
}

u32 dovra_get_num_of_tx_queues(struct dovra_hw* hw) {
  return hw->mac.max_tx_queues;
}
u32 dovra_get_num_of_rx_queues(struct dovra_hw* hw) {
  return hw->mac.max_rx_queues;
}
u32 dovra_get_num_rar_entries(struct dovra_hw* hw) {
  return hw->mac.num_rar_entries;
}
