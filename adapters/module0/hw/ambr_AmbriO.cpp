// The MAC side of AmbriO to AmbriX: the model installer and MAC parameters,
// the device reset of MAC and PHY together, the hardware initialisation and
// its fixed register bits, the configuration-done wait, the receive
// addresses the platform's firmware may lock, the multicast copy into the
// PHY, the two LED schemes and the extra statistics.
#include <initializer_list>

#include "ambr_AmbriO.h"
#include "nalos.h"

namespace {

constexpr u32 kResetSettleMs = 10;
constexpr u32 kGlobalResetMs = 20;
constexpr u32 kLanInitPolls = 1500;  // 100 us apart
constexpr u32 kLanInitPollUs = 100;
constexpr u32 kPbaAmbriO = 8;   // KB receive
constexpr u32 kPbsAmbriO = 0x10;  // 16 KB
constexpr u32 kTxCtrlPadShortPackets = 0x00000008;
constexpr u32 kTxBias = 0x00050000;
constexpr u32 kRaiccAmbriR = 0x65656565;
constexpr u32 kPhyConfigCounterMask = 0x0C000000;
constexpr u32 kPhyConfigCounter50ms = 0x08000000;
constexpr u32 kFwsmFirmwareValid = AMBR_FWSM_FIRMWARE_VALID;
constexpr u16 kPortGenCfgHostWakeup = 0x0010;
constexpr u16 kOrlaLedTest = 27;
constexpr u16 kOrlaLedOff = 0x0000;
constexpr u16 kOrlaLedOn = 0x0027;
constexpr u16 kOrlaLedDark = 0x0026;
// The registers the statistics clear reads besides the base set.
constexpr u32 kExtraCounters[] = {0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC,
                                  0x40B4, 0x40B8, 0x40BC, 0x4100, 0x4124};
constexpr u8 kPhyStatRegs[] = {16, 17, 18, 19, 20, 21, 23, 24, 25, 26, 27, 28, 29, 30};

bool IsDnPhy(const struct ambr_hw* hw) {
  const u32 type = hw->phy.type;
  return type == ambr_phy_AmbriPhyB || type == ambr_phy_AmbriPhyC ||
         type == ambr_phy_AmbriPhyG || type == ambr_phy_AmbriPhyA;
}

void RarWords(const u8* address, u32* low, u32* high) {
  *low = static_cast<u32>(address[0]) | static_cast<u32>(address[1]) << 8 |
         static_cast<u32>(address[2]) << 16 | static_cast<u32>(address[3]) << 24;
  *high = static_cast<u32>(address[4]) | static_cast<u32>(address[5]) << 8;
  if (*low != 0 || *high != 0) *high |= AMBR_RAH_AV;
}

// Index 0 needs no lock: the firmware never owns it.
s32 WriteRarZero(struct ambr_hw* hw, u32 low, u32 high) {
  ambr_write_reg(hw, AMBR_RAL(0), low);
  ambr_write_flush(hw);
  ambr_write_reg(hw, AMBR_RAH(0), high);
  ambr_write_flush(hw);
  return AMBR_SUCCESS;
}

enum class PairWrite { kWritten, kNoFlag, kReadBackDiffers };

// Under the software flag: the pair written, then read back.
PairWrite WriteLockedPair(struct ambr_hw* hw, u32 low_reg, u32 high_reg, u32 low, u32 high) {
  if (ambr_acquire_swflag_AmbriO(hw) != AMBR_SUCCESS) return PairWrite::kNoFlag;
  ambr_write_reg(hw, low_reg, low);
  ambr_write_flush(hw);
  ambr_write_reg(hw, high_reg, high);
  ambr_write_flush(hw);
  ambr_release_swflag_AmbriO(hw);
  return ambr_read_reg(hw, low_reg) == low && ambr_read_reg(hw, high_reg) == high
             ? PairWrite::kWritten
             : PairWrite::kReadBackDiffers;
}

// The three LED fields the on/off routines look at: a field in mode 2 (on
// while link is up) gets its invert bit flipped while there is no link.
u16 LinkDownInverted(struct ambr_hw* hw, u16 value) {
  if (ambr_read_reg(hw, AMBR_STATUS) & AMBR_STATUS_LU) return value;
  for (u32 i = 0; i < 3; i++) {
    const u32 field = (value >> (5 * i)) & 0x1F;
    if ((field & 0x7) == 0x2) value = static_cast<u16>(value ^ (0x8u << (5 * i)));
  }
  return value;
}

s32 WriteLedConfig(struct ambr_hw* hw, u32 value) {
  return hw->phy.ops.write_reg(hw, AMBR_LED_CONFIG, static_cast<u16>(value));
}

}  // namespace

// ---- Installer and parameters ----

void ambr_init_function_pointers_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  hw->mac.ops.init_params = ambr_init_mac_params_AmbriO;
  hw->nvm.ops.init_params = ambr_init_nvm_params_AmbriO;
  hw->phy.ops.init_params =
      hw->mac.type <= ambr_AmbriQ ? ambr_init_phy_params_AmbriO : ambr_init_phy_params_AmbriR;
}

s32 ambr_init_mac_params_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  struct ambr_mac_info* mac = &hw->mac;
  const u32 type = mac->type;
  hw->phy.media_type = ambr_media_type_copper;
  mac->mta_reg_count = 32;
  mac->rar_entry_count = type == ambr_AmbriO ? 6 : 7;
  mac->mng_fw_present = true;
  mac->has_fwsm_reg = true;
  mac->arc_subsystem_valid = false;
  mac->adaptive_ifs = true;

  struct ambr_mac_ops* ops = &mac->ops;
  ops->get_bus_info = ambr_get_bus_info_AmbriO;
  ops->set_lan_id = ambr_set_lan_id_fixed_zero;
  ops->reset_hw = ambr_reset_hw_AmbriO;
  ops->init_hw = ambr_init_hw_AmbriO;
  ops->setup_link = ambr_setup_link_AmbriO;
  ops->setup_physical_interface = ambr_setup_copper_link_AmbriO;
  ops->check_for_link = ambr_check_for_copper_link_AmbriO;
  ops->get_link_up_info = ambr_get_link_up_info_AmbriO;
  ops->update_mc_addr_list = ambr_update_mc_addr_list_generic;
  ops->clear_hw_cntrs = ambr_clear_hw_cntrs_AmbriO;

  if (type <= ambr_AmbriQ) {
    ops->check_mng_mode = ambr_check_mng_mode_AmbriO;
    ops->id_led_init = ambr_id_led_init_generic;
    ops->blink_led = ambr_blink_led_generic;
    ops->setup_led = ambr_setup_led_generic;
    ops->cleanup_led = ambr_cleanup_led_AmbriO;
    ops->led_on = ambr_led_on_AmbriO;
    ops->led_off = ambr_led_off_AmbriO;
  }
  if (type == ambr_AmbriS) {
    mac->rar_entry_count = 5;
    ops->rar_set = ambr_rar_set_AmbriS;
  }
  if (type >= ambr_AmbriS) ops->update_mc_addr_list = ambr_update_mc_addr_list_AmbriS;
  if (type >= ambr_AmbriR) {
    u16 revision = 0;
    ambr_read_pci_config_word(hw, 0x08, &revision);
    hw->revision_id = static_cast<u8>(type < ambr_AmbriU ? revision & 0x0F : revision & 0xFF);
    ops->check_mng_mode = ambr_check_mng_mode_AmbriR;
    ops->id_led_init = ambr_id_led_init_AmbriR;
    ops->setup_led = ambr_setup_led_AmbriR;
    ops->cleanup_led = ambr_cleanup_led_AmbriR;
    ops->led_on = ambr_led_on_AmbriR;
    ops->led_off = ambr_led_off_AmbriR;
  }
  if (type >= ambr_AmbriT) {
    mac->rar_entry_count = 12;
    ops->rar_set = ambr_rar_set_AmbriT;
    ops->setup_physical_interface = ambr_setup_copper_link_AmbriT;
    ops->set_obff_timer = ambr_set_obff_timer_AmbriT;
  }
  if (type == ambr_AmbriO) ambr_set_tresk_lock_loss_workaround_AmbriO(hw, true);
  if (hw->device_id == AMBR_DEV_ID_CHIPSET_FPGA_1 || hw->device_id == AMBR_DEV_ID_CHIPSET_FPGA_2) {
    mac->fpga_platform = true;
  }
  return AMBR_SUCCESS;
}

// ---- Reset and initialisation ----

s32 ambr_reset_hw_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 type = hw->mac.type;
  if (ambr_disable_pcie_master_generic(hw) != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: PCI-E Master disable polling has failed.\n");
  }
  NAL_DEBUGOUT("%s: Masking off all interrupts\n");
  ambr_write_reg(hw, AMBR_IMC, 0xFFFFFFFF);
  ambr_write_reg(hw, AMBR_RCTL, 0);
  ambr_write_reg(hw, AMBR_TX_CTRL, kTxCtrlPadShortPackets);
  ambr_write_flush(hw);
  NalDelayMilliseconds(kResetSettleMs);

  if (type == ambr_AmbriO) {
    ambr_write_reg(hw, 0x1000, kPbaAmbriO);
    ambr_write_reg(hw, AMBR_PBS, kPbsAmbriO);
  }
  if (type == ambr_AmbriR) {
    u16 word = 0;
    const s32 status = ambr_read_nvm(hw, AMBR_NVM_K1_CONFIG_WORD, 1, &word);
    if (status != AMBR_SUCCESS) return status;
    hw->dev_spec.AmbriO.nvm_k1_enabled = (word & 0x0001) != 0;
  }

  u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  bool phy_reset = false;
  if (hw->phy.ops.check_reset_block(hw) == AMBR_SUCCESS) {
    ctrl |= AMBR_CTRL_PHY_RST;
    phy_reset = true;
    if (type == ambr_AmbriS && !(ambr_read_reg(hw, AMBR_FWSM) & kFwsmFirmwareValid)) {
      ambr_gate_hw_phy_config_AmbriO(hw, true);
    }
  }
  // The flag is taken for the reset and not given back: the reset clears it.
  const s32 flag = ambr_acquire_swflag_AmbriO(hw);
  u16 config = 0;
  ambr_read_pci_config_word(hw, 0x00, &config);
  ambr_write_reg(hw, AMBR_STRAP, config);
  NAL_DEBUGOUT("%s: Issuing a global reset to AmbriO\n");
  ambr_write_reg(hw, AMBR_CTRL, ctrl | AMBR_CTRL_RST);
  NalDelayMilliseconds(kGlobalResetMs);
  ambr_read_pci_config_word(hw, 0x00, &config);
  ambr_write_reg(hw, AMBR_STRAP, config);
  if (type == ambr_AmbriS) {
    const u32 timer = ambr_read_reg(hw, AMBR_PHY_CONFIG_TIMER);
    ambr_write_reg(hw, AMBR_PHY_CONFIG_TIMER,
                   (timer & ~kPhyConfigCounterMask) | kPhyConfigCounter50ms);
  }
  if (flag == AMBR_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_MESSAGE, "Shared code requesting mutex release, we ignore");
  }
  if (phy_reset) {
    s32 status = hw->phy.ops.get_cfg_done(hw);
    if (status != AMBR_SUCCESS) return status;
    status = ambr_post_phy_reset_AmbriO(hw);
    if (status != AMBR_SUCCESS) return status;
  }
  if (type == ambr_AmbriR) ambr_write_reg(hw, AMBR_RAICC, kRaiccAmbriR);
  ambr_write_reg(hw, AMBR_IMC, 0xFFFFFFFF);
  (void)ambr_read_reg(hw, AMBR_ICR);
  if (!hw->mac.fpga_platform) {
    ambr_write_reg(hw, AMBR_TX_BIAS, ambr_read_reg(hw, AMBR_TX_BIAS) | kTxBias);
  }
  return AMBR_SUCCESS;
}

s32 ambr_init_hw_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  struct ambr_mac_info* mac = &hw->mac;
  ambr_initialize_hw_bits_AmbriO(hw);
  if (!mac->fpga_platform && mac->ops.id_led_init(hw) != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: Error initializing identification LED\n");
  }
  ambr_init_rx_addrs_generic(hw, mac->rar_entry_count);
  NAL_DEBUGOUT("%s: Zeroing the MTA\n");
  for (u32 i = 0; i < mac->mta_reg_count; i++) ambr_write_reg_array(hw, AMBR_MTA, i, 0);

  if (hw->phy.type == ambr_phy_AmbriPhyB) {
    u16 value = 0;
    hw->phy.ops.read_reg(hw, AMBR_PORT_GEN_CFG, &value);
    hw->phy.ops.write_reg(hw, AMBR_PORT_GEN_CFG, value & ~kPortGenCfgHostWakeup);
    const s32 status = ambr_phy_hw_reset_AmbriO(hw);
    if (status != AMBR_SUCCESS) return status;
  }
  const s32 link = mac->ops.setup_link(hw);

  for (u32 reg : {AMBR_TXQ_CTRL0, AMBR_TXQ_CTRL1}) {
    u32 value = ambr_read_reg(hw, reg);
    value = (value & 0xFFC0FFFF) | 0x01010000;  // write-back threshold 1
    ambr_write_reg(hw, reg, value);
    value = (value & 0xFFFFFFC0) | 0x0100001F;  // prefetch threshold 31
    ambr_write_reg(hw, reg, value);
  }
  ambr_set_pcie_no_snoop_generic(hw, mac->type == ambr_AmbriO ? 0x3F : 0xFFFFFFC0);
  ambr_write_reg(hw, AMBR_CTRL_EXT, ambr_read_reg(hw, AMBR_CTRL_EXT) | AMBR_CTRL_EXT_RO_DIS);
  ambr_clear_hw_cntrs_AmbriO(hw);
  return link;
}

void ambr_initialize_hw_bits_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.hw_init_bits_disabled) return;
  const u32 type = hw->mac.type;
  const auto set = [hw](u32 reg, u32 bits) { ambr_write_reg(hw, reg, ambr_read_reg(hw, reg) | bits); };
  set(AMBR_CTRL_EXT, AMBR_CTRL_EXT_BIT22 | (type >= ambr_AmbriR ? AMBR_CTRL_EXT_PHYPDEN : 0));
  set(AMBR_TXQ_CTRL0, 0x00400000);
  set(AMBR_TXQ_CTRL1, 0x00400000);
  if (type == ambr_AmbriO) set(AMBR_TXQ_ARB0, 0x30000000);
  set(AMBR_TXQ_ARB0, 0x0D800000);
  u32 arb1 = ambr_read_reg(hw, AMBR_TXQ_ARB1);
  if (ambr_read_reg(hw, AMBR_TX_CTRL) & 0x10000000) {
    arb1 &= ~0x10000000u;
  } else {
    arb1 |= 0x10000000;
  }
  ambr_write_reg(hw, AMBR_TXQ_ARB1, arb1 | 0x45000000);
  if (type == ambr_AmbriO) {
    ambr_write_reg(hw, AMBR_STATUS, ambr_read_reg(hw, AMBR_STATUS) & ~0x80000000u);
  }
  set(AMBR_RX_REG_5008, type == ambr_AmbriO ? 0x000300C0 : 0x000000C0);
  if (type >= ambr_AmbriT) {
    set(AMBR_PBECCSTS, AMBR_PBECCSTS_ECC_ENABLE);
    set(AMBR_CTRL, AMBR_CTRL_MEHE);
  }
}

s32 ambr_get_cfg_done_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 type = hw->mac.type;
  ambr_get_cfg_done_generic(hw);
  if (type <= ambr_AmbriP) {
    if (ambr_get_auto_rd_done_generic(hw) != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: Auto Read Done did not complete\n");
    }
  } else {
    ambr_lan_init_done_AmbriO(hw);
  }
  const u32 status = ambr_read_reg(hw, AMBR_STATUS);
  if (status & AMBR_STATUS_PHYRA) {
    ambr_write_reg(hw, AMBR_STATUS, status & ~AMBR_STATUS_PHYRA);
  } else {
    NAL_DEBUGOUT("%s: PHY Reset Asserted not set - needs delay\n");
  }
  if (type <= ambr_AmbriP) {
    if (!(ambr_read_reg(hw, AMBR_EECD) & AMBR_EECD_PRESENT) && hw->phy.type == ambr_phy_tarn_3) {
      ambr_phy_init_script_tarn3(hw);
    }
  } else {
    u32 bank = 0;
    if (ambr_valid_nvm_bank_detect_AmbriO(hw, &bank) != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: EEPROM not present\n");
      return AMBR_ERR_CONFIG;
    }
  }
  return AMBR_SUCCESS;
}

void ambr_lan_init_done_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 polls = 0;
  for (; polls < kLanInitPolls; polls++) {
    if (ambr_read_reg(hw, AMBR_STATUS) & AMBR_STATUS_LAN_INIT_DONE) break;
    NalDelayMicroseconds(kLanInitPollUs);
  }
  if (polls == kLanInitPolls) NAL_DEBUGOUT("%s: LAN_INIT_DONE not set, increase timeout\n");
  ambr_write_reg(hw, AMBR_STATUS, ambr_read_reg(hw, AMBR_STATUS) & ~AMBR_STATUS_LAN_INIT_DONE);
}

// ---- Bus and manageability ----

s32 ambr_get_bus_info_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const s32 status = ambr_get_bus_info_pcie_generic(hw);
  if (hw->bus.width == ambr_bus_width_unknown) hw->bus.width = ambr_bus_width_pcie_x1;
  return status;
}

bool ambr_check_mng_mode_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 fwsm = ambr_read_reg(hw, AMBR_FWSM);
  return (fwsm & kFwsmFirmwareValid) && (fwsm & AMBR_FWSM_MODE_MASK) == AMBR_FWSM_MODE_IAMT;
}

bool ambr_check_mng_mode_AmbriR(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 fwsm = ambr_read_reg(hw, AMBR_FWSM);
  return (fwsm & kFwsmFirmwareValid) && (fwsm & AMBR_FWSM_MODE_IAMT);
}

// ---- Receive addresses ----

s32 ambr_rar_set_AmbriS(struct ambr_hw* hw, u8* address, u32 index) {
  NAL_DEBUGFUNC();
  u32 low = 0, high = 0;
  RarWords(address, &low, &high);
  if (index == 0) return WriteRarZero(hw, low, high);
  if (index < hw->mac.rar_entry_count) {
    const PairWrite written =
        WriteLockedPair(hw, AMBR_SHRA_LOW(index), AMBR_SHRA_HIGH(index), low, high);
    if (written == PairWrite::kWritten) return AMBR_SUCCESS;
    // Only a write that did not stick points at the firmware's lock.
    if (written == PairWrite::kReadBackDiffers) {
      NAL_DEBUGOUT("%s: SHRA[%d] might be locked by Tesmor - FWSM=0x%8.8x\n", index - 1,
                    ambr_read_reg(hw, AMBR_FWSM));
    }
  }
  NAL_DEBUGOUT("%s: Failed to write receive address at index %d\n", index);
  return AMBR_ERR_CONFIG;
}

// The firmware's lock field gives how many registers software may write: 0
// all of them, 1 none, n the first n.
s32 ambr_rar_set_AmbriT(struct ambr_hw* hw, u8* address, u32 index) {
  NAL_DEBUGFUNC();
  u32 low = 0, high = 0;
  RarWords(address, &low, &high);
  if (index == 0) return WriteRarZero(hw, low, high);
  if (index < hw->mac.rar_entry_count) {
    const u32 lock =
        (ambr_read_reg(hw, AMBR_FWSM) & AMBR_FWSM_WLOCK_MAC_MASK) >> AMBR_FWSM_WLOCK_MAC_SHIFT;
    const bool allowed = lock == 0 || (lock != 1 && index <= lock);
    if (allowed &&
        WriteLockedPair(hw, AMBR_RAL(index), AMBR_RAH(index), low, high) == PairWrite::kWritten) {
      return AMBR_SUCCESS;
    }
  }
  NAL_DEBUGOUT("%s: Failed to write receive address at index %d\n", index);
  return AMBR_ERR_CONFIG;
}

// ---- Multicast table ----

void ambr_update_mc_addr_list_AmbriS(struct ambr_hw* hw, u8* addresses, u32 count) {
  NAL_DEBUGFUNC();
  ambr_update_mc_addr_list_generic(hw, addresses, count);
  if (hw->phy.ops.acquire(hw) != AMBR_SUCCESS) return;
  u16 saved = 0;
  if (ambr_enable_phy_wakeup_reg_access_wex(hw, &saved) == AMBR_SUCCESS) {
    for (u32 i = 0; i < hw->mac.mta_reg_count; i++) {
      hw->phy.ops.write_reg_page(hw, AMBR_WAKEUP_MTA(i, 0),
                                 static_cast<u16>(hw->mac.mta_shadow[i] & 0xFFFF));
      hw->phy.ops.write_reg_page(hw, AMBR_WAKEUP_MTA(i, 1),
                                 static_cast<u16>(hw->mac.mta_shadow[i] >> 16));
    }
    ambr_disable_phy_wakeup_reg_access_wex(hw, &saved);
  }
  hw->phy.ops.release(hw);
}

// ---- LEDs ----

s32 ambr_cleanup_led_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.type == ambr_phy_orla) return hw->phy.ops.write_reg(hw, kOrlaLedTest, kOrlaLedOff);
  ambr_write_reg(hw, AMBR_LED_CTRL, hw->mac.led_ctrl_default);
  return AMBR_SUCCESS;
}

s32 ambr_led_on_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.type == ambr_phy_orla) return hw->phy.ops.write_reg(hw, kOrlaLedTest, kOrlaLedOn);
  ambr_write_reg(hw, AMBR_LED_CTRL, hw->mac.led_ctrl_mode2);
  return AMBR_SUCCESS;
}

s32 ambr_led_off_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.type == ambr_phy_orla) return hw->phy.ops.write_reg(hw, kOrlaLedTest, kOrlaLedDark);
  ambr_write_reg(hw, AMBR_LED_CTRL, hw->mac.led_ctrl_mode1);
  return AMBR_SUCCESS;
}

s32 ambr_id_led_init_AmbriR(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  struct ambr_mac_info* mac = &hw->mac;
  u16 led_default = 0;
  const s32 status = hw->nvm.ops.valid_led_default(hw, &led_default);
  if (status != AMBR_SUCCESS) return status;
  mac->led_ctrl_default = ambr_read_reg(hw, AMBR_LED_CTRL);
  mac->led_ctrl_mode1 = mac->led_ctrl_default;
  mac->led_ctrl_mode2 = mac->led_ctrl_default;
  for (u32 i = 0; i < 4; i++) {
    const u32 code = (led_default >> (4 * i)) & 0xF;
    const u32 shift = 5 * i;
    const u32 mask = 0x1Fu << shift;
    const auto put = [&](u32* mode, u32 field) { *mode = (*mode & ~mask) | field << shift; };
    if (code == 4 || code == 5 || code == 6) put(&mac->led_ctrl_mode1, 0x02);
    if (code == 7 || code == 8 || code == 9) put(&mac->led_ctrl_mode1, 0x0A);
    if (code == 2 || code == 5 || code == 8) put(&mac->led_ctrl_mode2, 0x02);
    if (code == 3 || code == 6 || code == 9) put(&mac->led_ctrl_mode2, 0x0A);
  }
  return AMBR_SUCCESS;
}

s32 ambr_setup_led_AmbriR(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return WriteLedConfig(hw, hw->mac.led_ctrl_mode1 & 0xFFFF);
}

s32 ambr_cleanup_led_AmbriR(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return WriteLedConfig(hw, hw->mac.led_ctrl_default & 0xFFFF);
}

s32 ambr_led_on_AmbriR(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return WriteLedConfig(hw, LinkDownInverted(hw, static_cast<u16>(hw->mac.led_ctrl_mode2)));
}

s32 ambr_led_off_AmbriR(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return WriteLedConfig(hw, LinkDownInverted(hw, static_cast<u16>(hw->mac.led_ctrl_mode1)));
}

// ---- Statistics ----

void ambr_clear_hw_cntrs_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_clear_hw_cntrs_base_generic(hw);
  for (u32 reg : kExtraCounters) (void)ambr_read_reg(hw, reg);
  if (!IsDnPhy(hw)) return;
  if (hw->phy.ops.acquire(hw) != AMBR_SUCCESS) return;
  if (hw->phy.ops.set_page(hw, AMBR_PHY_STATS_PAGE_SELECT) == AMBR_SUCCESS) {
    for (u8 reg : kPhyStatRegs) {
      u16 value = 0;
      hw->phy.ops.read_reg_page(hw, AMBR_DN_REG(AMBR_PHY_STATS_PAGE, reg), &value);
    }
  }
  hw->phy.ops.release(hw);
}
