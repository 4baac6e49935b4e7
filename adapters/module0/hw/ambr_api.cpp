// The entry layer of the Ambri hardware code: the model decision, the
// set-up of the operation tables, the null operations and the wrappers
// through which callers reach the table slots.
#include "ambr_hw.h"

namespace {

// The model installer of each MAC type, by group.
ambr_model_installer InstallerOfGroup(u32 mac_type) {
  if (mac_type == ambr_AmbriA) return ambr_init_function_pointers_AmbriA;
  if (mac_type <= ambr_AmbriC) return ambr_init_function_pointers_AmbriB;
  if (mac_type <= ambr_AmbriF_2) return ambr_init_function_pointers_AmbriD;
  if (mac_type <= ambr_AmbriH_2) return ambr_init_function_pointers_AmbriG;
  if (mac_type <= ambr_AmbriM) return ambr_init_function_pointers_AmbriI;
  if (mac_type == ambr_AmbriN) return ambr_init_function_pointers_AmbriN;
  if (mac_type <= ambr_AmbriX) return ambr_init_function_pointers_AmbriO;
  if (mac_type <= ambr_AmbriAC) return ambr_init_function_pointers_AmbriY;
  if (mac_type <= ambr_AmbriAE) return ambr_init_function_pointers_AmbriAD;
  if (mac_type == ambr_AmbriAF) return ambr_init_function_pointers_AmbriAF;
  return ambr_init_function_pointers_vf;
}

}  // namespace

// ---- Null operations ----

s32 ambr_null_ops_generic(struct ambr_hw*) {
  NAL_DEBUGFUNC();
  return AMBR_SUCCESS;
}

void ambr_null_mac_generic(struct ambr_hw*) {
  NAL_DEBUGFUNC();
}

s32 ambr_null_link_info(struct ambr_hw*, u16*, u16*) {
  NAL_DEBUGFUNC();
  return AMBR_SUCCESS;
}

bool ambr_null_mng_mode(struct ambr_hw*) {
  NAL_DEBUGFUNC();
  return false;
}

void ambr_null_update_mc(struct ambr_hw*, u8*, u32) {
  NAL_DEBUGFUNC();
}

void ambr_null_write_vfta(struct ambr_hw*, u32, u32) {
  NAL_DEBUGFUNC();
}

s32 ambr_null_rar_set(struct ambr_hw*, u8*, u32) {
  NAL_DEBUGFUNC();
  return AMBR_SUCCESS;
}

s32 ambr_null_set_obff_timer(struct ambr_hw*, u32) {
  NAL_DEBUGFUNC();
  return AMBR_SUCCESS;
}

void ambr_null_mac_addr(struct ambr_hw*, u8*) {
  NAL_DEBUGFUNC();
}

// ---- Model decision and set-up ----

ambr_model_installer ambr_model_installer_for(u32 mac_type) {
  if (mac_type == ambr_undefined || mac_type >= ambr_num_macs) return nullptr;
  return InstallerOfGroup(mac_type);
}

// The device IDs of every MAC type are one block of naldevids.h.
s32 ambr_set_mac_type(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 relative = static_cast<u32>(hw->device_id) - nalids::kAmbriDeviceIdBase;
  const u32 type = relative / 16;
  if (hw->device_id < nalids::kAmbriDeviceIdBase || type == ambr_undefined ||
      type >= ambr_num_macs || relative % 16 >= nalids::kAmbriDeviceIdCount[type]) {
    return AMBR_ERR_MAC_INIT;
  }
  hw->mac.type = static_cast<ambr_mac_type>(type);
  return AMBR_SUCCESS;
}

s32 ambr_setup_init_funcs(struct ambr_hw* hw, bool init_device) {
  NAL_DEBUGFUNC();
  s32 status = ambr_set_mac_type(hw);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: ERROR: MAC type could not be set properly.\n");
    return status;
  }
  if (hw->hw_addr == nullptr) {
    NAL_DEBUGOUT("%s: ERROR: Registers not mapped\n");
    return AMBR_ERR_CONFIG;
  }

  ambr_init_mac_ops_generic(hw);
  ambr_init_phy_ops_generic(hw);
  ambr_init_nvm_ops_generic(hw);
  ambr_init_mbx_ops_generic(hw);

  const ambr_model_installer installer = ambr_model_installer_for(hw->mac.type);
  if (installer == nullptr) {
    NAL_DEBUGOUT("%s: Hardware not supported\n");
    return AMBR_ERR_CONFIG;
  }
  installer(hw);

  if (init_device) {
    status = ambr_init_mac_params(hw);
    if (status == AMBR_SUCCESS) status = ambr_init_nvm_params(hw);
    if (status == AMBR_SUCCESS) status = ambr_init_phy_params(hw);
    if (status == AMBR_SUCCESS) status = ambr_init_mbx_params(hw);
  }
  return status;
}

s32 ambr_init_mac_params(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.ops.init_params == nullptr) {
    NAL_DEBUGOUT("%s: mac.init_mac_params was NULL\n");
    return AMBR_ERR_CONFIG;
  }
  const s32 status = hw->mac.ops.init_params(hw);
  if (status != AMBR_SUCCESS) NAL_DEBUGOUT("%s: MAC Initialization Error\n");
  return status;
}

s32 ambr_init_nvm_params(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  hw->nvm.write_delay_ms = 10;
  if (hw->nvm.ops.init_params == nullptr) {
    NAL_DEBUGOUT("%s: nvm.init_nvm_params was NULL\n");
    return AMBR_ERR_CONFIG;
  }
  const s32 status = hw->nvm.ops.init_params(hw);
  if (status != AMBR_SUCCESS) NAL_DEBUGOUT("%s: NVM Initialization Error\n");
  return status;
}

s32 ambr_init_phy_params(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.ops.init_params == nullptr) {
    NAL_DEBUGOUT("%s: phy.init_phy_params was NULL\n");
    return AMBR_ERR_CONFIG;
  }
  const s32 status = hw->phy.ops.init_params(hw);
  if (status != AMBR_SUCCESS) NAL_DEBUGOUT("%s: PHY Initialization Error\n");
  return status;
}

s32 ambr_init_mbx_params(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mbx.ops.init_params == nullptr) {
    NAL_DEBUGOUT("%s: mbx.init_mbx_params was NULL\n");
    return AMBR_ERR_CONFIG;
  }
  const s32 status = hw->mbx.ops.init_params(hw);
  if (status != AMBR_SUCCESS) NAL_DEBUGOUT("%s: Mailbox Initialization Error\n");
  return status;
}

// ---- Operation wrappers: the slot's result, or the empty-slot result ----

#define AMBR_CALL(table, slot, empty, ...) \
  (hw->table.ops.slot != nullptr ? hw->table.ops.slot(hw __VA_OPT__(, ) __VA_ARGS__) : (empty))
#define AMBR_CALL_VOID(table, slot, ...) \
  if (hw->table.ops.slot != nullptr) hw->table.ops.slot(hw __VA_OPT__(, ) __VA_ARGS__)

s32 ambr_get_bus_info(struct ambr_hw* hw) {
  return AMBR_CALL(mac, get_bus_info, AMBR_SUCCESS);
}
void ambr_clear_vfta(struct ambr_hw* hw) {
  AMBR_CALL_VOID(mac, clear_vfta);
}
void ambr_write_vfta(struct ambr_hw* hw, u32 offset, u32 value) {
  AMBR_CALL_VOID(mac, write_vfta, offset, value);
}
s32 ambr_check_for_link(struct ambr_hw* hw) {
  return AMBR_CALL(mac, check_for_link, AMBR_ERR_CONFIG);
}
s32 ambr_reset_hw(struct ambr_hw* hw) {
  return AMBR_CALL(mac, reset_hw, AMBR_ERR_CONFIG);
}
s32 ambr_init_hw(struct ambr_hw* hw) {
  return AMBR_CALL(mac, init_hw, AMBR_ERR_CONFIG);
}
s32 ambr_setup_link(struct ambr_hw* hw) {
  return AMBR_CALL(mac, setup_link, AMBR_ERR_CONFIG);
}
s32 ambr_get_speed_and_duplex(struct ambr_hw* hw, u16* speed, u16* duplex) {
  return AMBR_CALL(mac, get_link_up_info, AMBR_ERR_CONFIG, speed, duplex);
}
void ambr_config_collision_dist(struct ambr_hw* hw) {
  AMBR_CALL_VOID(mac, config_collision_dist);
}
s32 ambr_rar_set(struct ambr_hw* hw, u8* address, u32 index) {
  return AMBR_CALL(mac, rar_set, AMBR_SUCCESS, address, index);
}
void ambr_update_mc_addr_list(struct ambr_hw* hw, u8* addresses, u32 count) {
  AMBR_CALL_VOID(mac, update_mc_addr_list, addresses, count);
}
s32 ambr_setup_led(struct ambr_hw* hw) {
  return AMBR_CALL(mac, setup_led, AMBR_SUCCESS);
}
s32 ambr_cleanup_led(struct ambr_hw* hw) {
  return AMBR_CALL(mac, cleanup_led, AMBR_SUCCESS);
}
s32 ambr_blink_led(struct ambr_hw* hw) {
  return AMBR_CALL(mac, blink_led, AMBR_SUCCESS);
}
s32 ambr_led_on(struct ambr_hw* hw) {
  return AMBR_CALL(mac, led_on, AMBR_SUCCESS);
}
s32 ambr_led_off(struct ambr_hw* hw) {
  return AMBR_CALL(mac, led_off, AMBR_SUCCESS);
}
s32 ambr_id_led_init(struct ambr_hw* hw) {
  return AMBR_CALL(mac, id_led_init, AMBR_SUCCESS);
}
s32 ambr_validate_mdi_setting(struct ambr_hw* hw) {
  return AMBR_CALL(mac, validate_mdi_setting, AMBR_SUCCESS);
}
s32 ambr_read_mac_addr(struct ambr_hw* hw) {
  return AMBR_CALL(mac, read_mac_addr, ambr_read_mac_addr_generic(hw));
}
bool ambr_check_mng_mode(struct ambr_hw* hw) {
  return AMBR_CALL(mac, check_mng_mode, false);
}
s32 ambr_get_thermal_sensor_data(struct ambr_hw* hw) {
  return AMBR_CALL(mac, get_thermal_sensor_data, AMBR_SUCCESS);
}
s32 ambr_init_thermal_sensor_thresh(struct ambr_hw* hw) {
  return AMBR_CALL(mac, init_thermal_sensor_thresh, AMBR_SUCCESS);
}
void ambr_get_mac_addr(struct ambr_hw* hw, u8* address) {
  AMBR_CALL_VOID(mac, get_mac_addr, address);
}
void ambr_clear_hw_cntrs(struct ambr_hw* hw) {
  AMBR_CALL_VOID(mac, clear_hw_cntrs);
}
void ambr_shutdown_serdes_link(struct ambr_hw* hw) {
  AMBR_CALL_VOID(mac, shutdown_serdes);
}
void ambr_power_up_serdes_link(struct ambr_hw* hw) {
  AMBR_CALL_VOID(mac, power_up_serdes);
}
s32 ambr_set_obff_timer(struct ambr_hw* hw, u32 timer) {
  return AMBR_CALL(mac, set_obff_timer, AMBR_SUCCESS, timer);
}

s32 ambr_check_reset_block(struct ambr_hw* hw) {
  return AMBR_CALL(phy, check_reset_block, AMBR_SUCCESS);
}
s32 ambr_get_cable_length(struct ambr_hw* hw) {
  return AMBR_CALL(phy, get_cable_length, AMBR_SUCCESS);
}
s32 ambr_read_phy_reg(struct ambr_hw* hw, u32 offset, u16* data) {
  return AMBR_CALL(phy, read_reg, AMBR_SUCCESS, offset, data);
}
s32 ambr_write_phy_reg(struct ambr_hw* hw, u32 offset, u16 data) {
  return AMBR_CALL(phy, write_reg, AMBR_SUCCESS, offset, data);
}
s32 ambr_get_phy_info(struct ambr_hw* hw) {
  return AMBR_CALL(phy, get_info, AMBR_SUCCESS);
}
void ambr_release_phy(struct ambr_hw* hw) {
  AMBR_CALL_VOID(phy, release);
}
s32 ambr_acquire_phy(struct ambr_hw* hw) {
  return AMBR_CALL(phy, acquire, AMBR_SUCCESS);
}
s32 ambr_cfg_on_link_up(struct ambr_hw* hw) {
  return AMBR_CALL(phy, cfg_on_link_up, AMBR_SUCCESS);
}
s32 ambr_phy_hw_reset(struct ambr_hw* hw) {
  return AMBR_CALL(phy, reset, AMBR_SUCCESS);
}
s32 ambr_phy_commit(struct ambr_hw* hw) {
  return AMBR_CALL(phy, commit, AMBR_SUCCESS);
}
void ambr_power_up_phy(struct ambr_hw* hw) {
  AMBR_CALL_VOID(phy, power_up);
  ambr_setup_link(hw);
}
void ambr_power_down_phy(struct ambr_hw* hw) {
  AMBR_CALL_VOID(phy, power_down);
}
s32 ambr_set_d3_lplu_state(struct ambr_hw* hw, bool active) {
  return AMBR_CALL(phy, set_d3_lplu_state, AMBR_SUCCESS, active);
}
s32 ambr_set_d0_lplu_state(struct ambr_hw* hw, bool active) {
  return AMBR_CALL(phy, set_d0_lplu_state, AMBR_SUCCESS, active);
}
s32 ambr_check_polarity(struct ambr_hw* hw) {
  return AMBR_CALL(phy, check_polarity, AMBR_SUCCESS);
}

void ambr_reload_nvm(struct ambr_hw* hw) {
  AMBR_CALL_VOID(nvm, reload);
}
s32 ambr_update_nvm_checksum(struct ambr_hw* hw) {
  return AMBR_CALL(nvm, update, AMBR_ERR_CONFIG);
}
s32 ambr_validate_nvm_checksum(struct ambr_hw* hw) {
  return AMBR_CALL(nvm, validate, AMBR_ERR_CONFIG);
}
s32 ambr_read_nvm(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  return AMBR_CALL(nvm, read, AMBR_ERR_CONFIG, offset, words, data);
}
s32 ambr_write_nvm(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  return AMBR_CALL(nvm, write, AMBR_SUCCESS, offset, words, data);
}
s32 ambr_get_protected_block_size(struct ambr_hw* hw, struct ambr_protected_block* block,
                                  u16* image, u32 image_words) {
  return AMBR_CALL(nvm, get_protected_block_size, AMBR_ERR_CONFIG, block, image, image_words);
}
s32 ambr_get_protected_blocks(struct ambr_hw* hw, struct ambr_protected_block* blocks, u16* count,
                              u32 class_mask, u16* image, u32 image_words) {
  return AMBR_CALL(nvm, get_protected_blocks, AMBR_ERR_CONFIG, blocks, count, class_mask, image,
                   image_words);
}
s32 ambr_read_protected_blocks(struct ambr_hw* hw, struct ambr_protected_block* blocks, u16 count,
                               u16* image, u32 image_words) {
  return AMBR_CALL(nvm, read_protected_blocks, AMBR_ERR_CONFIG, blocks, count, image, image_words);
}
s32 ambr_write_protected_blocks(struct ambr_hw* hw, struct ambr_protected_block* blocks, u16 count,
                                u16* image, u32 image_words) {
  return AMBR_CALL(nvm, write_protected_blocks, AMBR_ERR_CONFIG, blocks, count, image, image_words);
}
