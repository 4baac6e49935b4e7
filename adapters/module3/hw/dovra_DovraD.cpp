// DovraD's operation table over DovraC's, the base of the embedded group's
// table: DMA coalescing, energy-efficient Ethernet, pool filters and
// malicious-driver detection, the NVM through the firmware and the
// firmware's driver-information and receive-disable commands.
#include "dovra_DovraDef_fw.h"
#include "dovra_models.h"

s32 dovra_init_ops_DovraD(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const s32 status = dovra_init_ops_DovraC(hw);
  if (hw->device_id == DOVRA_DEV_ID_DovraD_EMU) hw->mac.emulation_mode = true;

  struct dovra_mac_ops& mac = hw->mac.ops;
  mac.dmac_config = dovra_dmac_config_DovraD;
  mac.dmac_config_tcs = dovra_dmac_config_tcs_DovraD;
  mac.dmac_update_tcs = dovra_dmac_update_tcs_DovraD;
  mac.setup_eee = dovra_setup_eee_DovraD;
  mac.set_source_pruning = dovra_set_source_pruning_DovraD;
  mac.set_ethertype_anti_spoofing = dovra_set_ethertype_anti_spoofing_DovraD;
  mac.get_up_to_tc_map = dovra_dcb_get_up_to_tc_map;

  struct dovra_eeprom_ops& eeprom = hw->eeprom.ops;
  eeprom.init_params = dovra_init_eeprom_params_DovraD;
  eeprom.calc_checksum = dovra_calc_device_checksum_DovraD;
  eeprom.read = dovra_read_ee_hostif_DovraD;
  eeprom.read_buffer = dovra_read_ee_hostif_buffer_DovraD;
  eeprom.write = dovra_write_ee_hostif_DovraD;
  eeprom.write_buffer = dovra_write_ee_hostif_buffer_DovraD;
  eeprom.update_checksum = dovra_update_eeprom_checksum_DovraD;
  eeprom.validate_checksum = dovra_validate_eeprom_checksum_DovraD;
  eeprom.get_protected_blocks = dovra_get_protected_blocks_DovraD;

  mac.disable_mdd = dovra_disable_mdd_DovraD;
  mac.enable_mdd = dovra_enable_mdd_DovraD;
  mac.mdd_event = dovra_mdd_event_DovraD;
  mac.restore_mdd_vf = dovra_restore_mdd_vf_DovraD;
  mac.disable_rx = dovra_disable_rx_dovrad;
  mac.set_fw_drv_ver = dovra_set_fw_drv_ver_dovrad;

  if (hw->device_id == DOVRA_DEV_ID_DovraE_10G_T || hw->device_id == DOVRA_DEV_ID_DovraF_10G_T) {
    mac.led_on = dovra_led_on_t_DovraEf;
    mac.led_off = dovra_led_off_t_DovraEf;
  } else if (hw->device_id == DOVRA_DEV_ID_DovraE_1G_T) {
    mac.led_on = nullptr;
    mac.led_off = nullptr;
  }
  return status;
}
