// Routines the PCI and PCI-X model groups (AmbriA to AmbriH) share: the
// statistics they clear after the generic base set, the permanent MAC
// address read from the NVM and the PHY power-down that manageability can
// refuse.
#include "ambr_pci_models.h"

void ambr_clear_pci_statistics(struct ambr_hw* hw, u32 count) {
  ambr_clear_hw_cntrs_base_generic(hw);
  for (u32 i = 0; i < count && i < sizeof AMBR_PCI_STATISTICS / sizeof AMBR_PCI_STATISTICS[0];
       i++) {
    ambr_read_reg(hw, AMBR_PCI_STATISTICS[i]);
  }
}

s32 ambr_read_perm_addr_from_nvm(struct ambr_hw* hw, const char* name) {
  for (u16 word = 0; word < 3; word++) {
    u16 data = 0;
    const s32 status = hw->nvm.ops.read(hw, word, 1, &data);
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT_AS(name, "%s: NVM Read Error\n");
      return status;
    }
    hw->mac.perm_addr[2 * word] = static_cast<u8>(data);
    hw->mac.perm_addr[2 * word + 1] = static_cast<u8>(data >> 8);
  }
  return AMBR_SUCCESS;
}

void ambr_set_microwire_nvm_pci(struct ambr_hw* hw, bool large) {
  struct ambr_nvm_info* nvm = &hw->nvm;
  nvm->type = ambr_nvm_eeprom_microwire;
  nvm->delay_usec = 50;
  nvm->opcode_bits = 3;
  nvm->address_bits = large ? 8 : 6;
  nvm->word_size = large ? 256 : 64;
  nvm->ops.read = ambr_read_nvm_microwire;
  nvm->ops.write = ambr_write_nvm_microwire;
  nvm->ops.update = ambr_update_nvm_checksum_generic;
  nvm->ops.validate = ambr_validate_nvm_checksum_generic;
}

void ambr_set_m88_phy_pci(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  phy->ops.check_polarity = ambr_check_polarity_m88;
  phy->ops.get_info = ambr_get_phy_info_m88;
  phy->ops.get_cable_length = ambr_get_cable_length_m88;
  phy->ops.commit = ambr_phy_sw_reset_generic;
  phy->ops.get_cfg_done = ambr_get_cfg_done_generic;
  phy->ops.power_up = ambr_power_up_phy_copper;
  phy->addr = 1;
  phy->autoneg_mask = 0x002F;
  phy->reset_delay_us = 10000;
  phy->type = ambr_phy_m88;
}

void ambr_power_down_phy_unless_managed(struct ambr_hw* hw) {
  if (!(ambr_read_reg(hw, AMBR_MNG_CTRL) & AMBR_MNG_CTRL_KEEP_PHY_POWER))
    ambr_power_down_phy_copper(hw);
}
