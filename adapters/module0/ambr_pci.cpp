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
      AMBR_DEBUGOUT_AS(name, "%s: NVM Read Error\n");
      return status;
    }
    hw->mac.perm_addr[2 * word] = static_cast<u8>(data);
    hw->mac.perm_addr[2 * word + 1] = static_cast<u8>(data >> 8);
  }
  return AMBR_SUCCESS;
}

void ambr_power_down_phy_unless_managed(struct ambr_hw* hw) {
  if (!(ambr_read_reg(hw, AMBR_MNG_CTRL) & AMBR_MNG_CTRL_KEEP_PHY_POWER))
    ambr_power_down_phy_copper(hw);
}
