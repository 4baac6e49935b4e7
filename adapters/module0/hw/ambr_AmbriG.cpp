// AmbriG and AmbriH (MAC types 9 to 12), copper MACs with the first tarn
// PHY: set-up with the Microwire or SPI NVM, reset and init, copper link
// with the DSP and FFE adjustments after each link change, the PHY
// initialisation script, cable length from the AGC indexes, D3 LPLU, LEDs,
// counters, and the transmit-FIFO and TTL workarounds.
#include <initializer_list>

#include "ambr_pci_models.h"
#include "nalos.h"

// Metres by the AGC index.
const u16 ambr_tarn_cable_length_table[AMBR_TARN_CABLE_TABLE_SIZE] = {
    5,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5,   10,  10,
    10,  10,  10,  10,  10,  20,  20,  20,  20,  20,  25,  25,  25,  25,  25,  25,  25,  30,  30,
    30,  30,  40,  40,  40,  40,  40,  40,  40,  40,  40,  50,  50,  50,  50,  50,  50,  50,  60,
    60,  60,  60,  60,  60,  60,  60,  60,  70,  70,  70,  70,  70,  70,  80,  80,  80,  80,  80,
    80,  90,  90,  90,  90,  90,  90,  90,  90,  90,  100, 100, 100, 100, 100, 100, 100, 100, 100,
    100, 100, 100, 100, 100, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110,
    110, 110, 110, 110, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120};

namespace {

constexpr u32 kCtrlDeviceReset = 0x04000000;
// As with AmbriD, the value's bit 24 lies outside this mask and is set by the OR alone.
constexpr u32 kTxqThresholdMask = 0x003F0000;
constexpr u32 kTxqThresholdValue = 0x01010000;
// Bits 8 to 11 are replaced, while bits 24 to 26 of kLedActivitySet are only added: 0x00000F0E
// becomes 0x0700030E.
constexpr u32 kLedActivityClear = 0x00000F00;
constexpr u32 kLedActivitySet = 0x07000300;
constexpr u16 kNvmSizeWord = 0x0012;
constexpr u16 kNvmSizeMask = 0x1C00;
constexpr u32 kPhyPartnerAbility = 5;
constexpr u16 kPartner100Full = 0x0100;
constexpr u16 kPartner10Full = 0x0040;
constexpr u16 kExpansionPartnerAutoneg = 0x0001;
constexpr u16 kIdleErrorMask = 0x00FF;
constexpr u32 kIdleErrorLimit = 5;
constexpr u32 kIdlePollsFirst = 20;
constexpr u32 kIdlePollsErrors = 100;
// The two top bits of each DSP register: both clear for a long cable, 0x8000 once the link is
// gone.
constexpr u16 kDspBits = 0xC000;
constexpr u16 kDspDefault = 0x8000;
constexpr u16 kFfeApplied = 0x0069;
constexpr u16 kFfeDefault = 0x002A;
constexpr u16 kScriptHold = 0x0003;
constexpr u16 kPhyControlHold = 0x0140;
constexpr u16 kPhyControlRelease = 0x3300;
constexpr u16 kLongCable = 50;
constexpr u16 kCalDone = 0x0100;
// The calibration word splits into bits 12 to 15 (kept), 7 to 11 (fine) and 4 to 6 (coarse). The
// low four bits are in none of the masks and are written as 0.
constexpr u16 kCalFine = 0x0F80;
constexpr u16 kCalCoarse = 0x0070;
constexpr u16 kCalKept = 0xF000;
constexpr u16 kCalCoarseMid = 0x0040;
constexpr u32 kFifoLargeFrame = 0x3F0;
constexpr u32 kFifoSlack = 0x3E0;
constexpr u32 kTtlSteps = 10;

// One register per channel; the AGC registers below follow the same channel order.
constexpr u32 kDspRegs[] = {0x1171, 0x1271, 0x1471, 0x1871};
constexpr u32 kAgcRegs[] = {0x1172, 0x1272, 0x1472, 0x1872};

// The PHY script of the first types, then that of the second.
struct ScriptStep {
  u32 reg;
  u16 value;
};
constexpr ScriptStep kScriptFirstTypes[] = {
    {0x1F95, 0x0001}, {0x1F71, 0xBD21}, {0x1F79, 0x0018}, {0x1F30, 0x1600}, {0x1F31, 0x0014},
    {0x1F32, 0x161C}, {0x1F94, 0x0003}, {0x1F96, 0x003F}, {0x2010, 0x0008},
};
constexpr ScriptStep kScriptSecondTypes[] = {{0x1F73, 0x0099}};

// The first AmbriG and AmbriH types (9 and 11).
bool IsFirstType(const struct ambr_hw* hw) {
  return hw->mac.type == ambr_AmbriG || hw->mac.type == ambr_AmbriH;
}

// A reference into hw, so what is stored through it lasts from one call to the next: DSP and FFE
// state, FIFO head, saved PHY register and TTL counter.
ambr_dev_spec_AmbriG& Spec(struct ambr_hw* hw) {
  return hw->dev_spec.AmbriG;
}

s32 ReadPhy(struct ambr_hw* hw, u32 offset, u16* data) {
  return hw->phy.ops.read_reg(hw, offset, data);
}

s32 WritePhy(struct ambr_hw* hw, u32 offset, u16 data) {
  return hw->phy.ops.write_reg(hw, offset, data);
}

// Reads a PHY register, clears the bits of clear, sets those of set and
// writes it back.
s32 ModifyPhy(struct ambr_hw* hw, u32 offset, u16 clear, u16 set) {
  // To replace a field, pass its mask as clear and the new value as set: with 0xC000 and 0x8000,
  // 0x4123 becomes 0x8123. A failed read returns before the write, so the register keeps its
  // value.
  u16 data = 0;
  const s32 status = ReadPhy(hw, offset, &data);
  if (status != AMBR_SUCCESS) return status;
  return WritePhy(hw, offset, static_cast<u16>((data & ~clear) | set));
}

void SetupActivityLed(struct ambr_hw* hw) {
  const u32 ledctl = ambr_read_reg(hw, AMBR_LED_CTRL);
  ambr_write_reg(hw, AMBR_LED_CTRL, (ledctl & ~kLedActivityClear) | kLedActivitySet);
}

// Register 0x2F5B held at 3 and the PHY held by register 0 around the
// writes of Body; the saved 0x2F5B comes back after. A failed PHY access
// ends it with its status.
template <typename F>
s32 WithPhyHeld(struct ambr_hw* hw, F Body) {
  // Read before the hold value overwrites it, since this is what goes back at the end. Body has to
  // return a PHY status, and release and restore follow only when that is success.
  u16 saved = 0;
  s32 status = ReadPhy(hw, AMBR_TARN_SCRIPT_HOLD, &saved);
  if (status != AMBR_SUCCESS) return status;
  status = WritePhy(hw, AMBR_TARN_SCRIPT_HOLD, kScriptHold);
  if (status != AMBR_SUCCESS) return status;
  // Together with the wait after the release, each use costs at least 40 ms; a link loss that
  // undoes both DSP and FFE goes through it twice.
  NalDelayMilliseconds(20);
  status = WritePhy(hw, AMBR_PHY_CONTROL, kPhyControlHold);
  if (status == AMBR_SUCCESS) status = Body();
  if (status == AMBR_SUCCESS) status = WritePhy(hw, AMBR_PHY_CONTROL, kPhyControlRelease);
  if (status != AMBR_SUCCESS) return status;
  NalDelayMilliseconds(20);
  return WritePhy(hw, AMBR_TARN_SCRIPT_HOLD, saved);
}

// The AmbriH correction of the PHY's calibration: one coarse step down, or
// at the middle coarse value a larger fine step; the fine field stops at 0.
void CorrectCalibration(struct ambr_hw* hw) {
  u16 done = 0;
  // Nothing is corrected when the status can't be read or already has bit 8 set. The function
  // returns nothing, so the script's caller doesn't learn of a failed access here.
  if (ReadPhy(hw, AMBR_TARN_CAL_STATUS, &done) != AMBR_SUCCESS || (done & kCalDone)) return;
  u16 value = 0;
  if (ReadPhy(hw, AMBR_TARN_CAL_VALUE, &value) != AMBR_SUCCESS) return;
  // Signed, so that a subtraction below 0 can be seen and stopped rather than wrap around.
  s32 fine = value & kCalFine;
  s32 coarse = value & kCalCoarse;
  // Value 0x1A55 has coarse 0x50 and fine 0x0A00; they become 0x40 and 0x0980, and 0x19C0 is
  // written. Value 0x1440 sits at the middle: fine 0x0400 less 0x0500 stops at 0, giving 0x1040.
  // Below the middle both fields go into the override as they were.
  if (coarse > kCalCoarseMid) {
    coarse -= 0x0010;
    fine -= 0x0080;
  } else if (coarse == kCalCoarseMid) {
    fine -= 0x0500;
  }
  if (fine < 0) fine = 0;
  (void)WritePhy(hw, AMBR_TARN_CAL_OVERRIDE,
                 static_cast<u16>((value & kCalKept) | (fine & kCalFine) | (coarse & kCalCoarse)));
  (void)WritePhy(hw, AMBR_TARN_CAL_APPLY, 0x0002);
}

// The caller passes its own name so that the message is logged under it and not under this helper.
// phy.type is set in ambr_init_phy_params_AmbriG, so that has to run before the functions relying
// on this test.
bool IsTarn(struct ambr_hw* hw, const char* name) {
  if (hw->phy.type == ambr_phy_tarn) return true;
  NAL_DEBUGOUT_AS(name, "%s: Supported only on TARN (Rev 1) PHY.\n");
  return false;
}

}  // namespace

// ---- Installer and parameters ----

void ambr_init_function_pointers_AmbriG(struct ambr_hw* hw) {
  // Installs the parameter hooks alone; the operations of this file follow when the hooks run.
  NAL_DEBUGFUNC();
  hw->mac.ops.init_params = ambr_init_mac_params_AmbriG;
  hw->nvm.ops.init_params = ambr_init_nvm_params_AmbriG;
  hw->phy.ops.init_params = ambr_init_phy_params_AmbriG;
}

s32 ambr_init_mac_params_AmbriG(struct ambr_hw* hw) {
  struct ambr_mac_info* mac = &hw->mac;
  NAL_DEBUGFUNC();
  // Fixed without a look at the device ID, so a single set of link functions is enough.
  hw->phy.media_type = ambr_media_type_copper;
  mac->mta_reg_count = 128;
  mac->rar_entry_count = 15;
  mac->mng_fw_present = true;

  mac->ops.get_bus_info = ambr_get_bus_info_pci_generic;
  mac->ops.set_lan_id = ambr_set_lan_id_fixed_zero;
  mac->ops.reset_hw = ambr_reset_hw_AmbriG;
  mac->ops.init_hw = ambr_init_hw_AmbriG;
  mac->ops.setup_link = ambr_setup_link_generic;
  mac->ops.setup_physical_interface = ambr_setup_copper_link_AmbriG;
  mac->ops.check_for_link = ambr_check_for_link_AmbriG;
  // The DSP step calls this through the table on link-up, so it sees the duplex already corrected
  // for a speed downgrade.
  mac->ops.get_link_up_info = ambr_get_link_up_info_AmbriG;
  mac->ops.update_mc_addr_list = ambr_update_mc_addr_list_generic;
  mac->ops.write_vfta = ambr_write_vfta_generic;
  mac->ops.clear_vfta = ambr_clear_vfta_generic;
  mac->ops.id_led_init = ambr_id_led_init_generic;
  mac->ops.led_on = ambr_led_on_generic;
  mac->ops.led_off = ambr_led_off_generic;
  mac->ops.setup_led = ambr_setup_led_AmbriG;
  mac->ops.cleanup_led = ambr_cleanup_led_AmbriG;
  mac->ops.clear_hw_cntrs = ambr_clear_hw_cntrs_AmbriG;
  return AMBR_SUCCESS;
}

s32 ambr_init_phy_params_AmbriG(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  phy->ops.check_polarity = ambr_check_polarity_tarn;
  phy->ops.force_speed_duplex = ambr_phy_force_speed_duplex_tarn;
  phy->ops.get_info = ambr_get_phy_info_tarn;
  phy->ops.get_cable_length = ambr_get_cable_length_tarn_AmbriG;
  phy->ops.get_cfg_done = ambr_get_cfg_done_generic;
  phy->ops.read_reg = ambr_read_phy_reg_tarn;
  phy->ops.write_reg = ambr_write_phy_reg_tarn;
  phy->ops.reset = ambr_phy_hw_reset_AmbriG;
  phy->ops.set_d3_lplu_state = ambr_set_d3_lplu_state_AmbriG;
  phy->ops.power_up = ambr_power_up_phy_copper;
  phy->ops.power_down = ambr_power_down_phy_copper_AmbriG;
  // Address, access functions and type are all in place before ambr_get_phy_id asks the PHY for
  // its identifier, which must then match the tarn's.
  phy->addr = 1;
  phy->autoneg_mask = 0x002F;
  phy->reset_delay_us = 10000;
  phy->type = ambr_phy_tarn;

  const s32 status = ambr_get_phy_id(hw);
  if (status != AMBR_SUCCESS) return status;
  return phy->id == AMBR_PHY_ID_TARN ? AMBR_SUCCESS : AMBR_ERR_PHY;
}

s32 ambr_init_nvm_params_AmbriG(struct ambr_hw* hw) {
  struct ambr_nvm_info* nvm = &hw->nvm;
  NAL_DEBUGFUNC();
  // Only this local copy is changed by the SPI overrides; it is not written back. It carries the
  // chosen size into ambr_set_spi_nvm_geometry below.
  u32 eecd = ambr_read_reg(hw, AMBR_EECD);
  switch (nvm->override) {
    case ambr_nvm_override_spi_small:
      nvm->type = ambr_nvm_eeprom_spi;
      eecd &= ~AMBR_EECD_SIZE_LARGE;
      break;
    case ambr_nvm_override_spi_large:
      nvm->type = ambr_nvm_eeprom_spi;
      eecd |= AMBR_EECD_SIZE_LARGE;
      break;
    case ambr_nvm_override_microwire_small:
    case ambr_nvm_override_microwire_large:
      nvm->type = ambr_nvm_eeprom_microwire;
      break;
    default:
      // Without an override the type bit in EECD decides between the two kinds of part.
      nvm->type = (eecd & AMBR_EECD_TYPE_SPI) ? ambr_nvm_eeprom_spi : ambr_nvm_eeprom_microwire;
      break;
  }

  nvm->ops.acquire = ambr_acquire_nvm_generic;
  nvm->ops.release = ambr_release_nvm_generic;
  nvm->ops.update = ambr_update_nvm_checksum_generic;
  nvm->ops.valid_led_default = ambr_valid_led_default_generic;
  nvm->ops.validate = ambr_validate_nvm_checksum_generic;

  if (nvm->type == ambr_nvm_eeprom_microwire) {
    // The Microwire overrides left eecd as read, so the size bit is the first answer and the
    // override, if there is one, has the last word.
    bool large = (eecd & AMBR_EECD_SIZE_LARGE) != 0;
    if (nvm->override == ambr_nvm_override_microwire_small) large = false;
    if (nvm->override == ambr_nvm_override_microwire_large) large = true;
    ambr_set_microwire_nvm_pci(hw, large);
    return AMBR_SUCCESS;
  }

  // SPI: the geometry from the large-part bit, the size from NVM word
  // 0x12 (bits 10-12: 2 ^ (n + 7) words, none set: 64).
  ambr_set_spi_nvm_geometry(hw, eecd);
  nvm->ops.read = ambr_read_nvm_spi;
  nvm->ops.write = ambr_write_nvm_spi;
  // Stands as the size while word 18 is being read, and stays if that read fails or the size bits
  // are 0.
  nvm->word_size = 64;
  u16 word = 0;
  const s32 status = nvm->ops.read(hw, kNvmSizeWord, 1, &word);
  if (status == AMBR_SUCCESS) {
    const u16 n = static_cast<u16>((word & kNvmSizeMask) >> 10);
    // Word 0x0400 gives n = 1 and 256 words; 0x1C00 gives n = 7 and 16384, the largest result,
    // which still fits a u16.
    if (n != 0) nvm->word_size = static_cast<u16>(1u << (n + 7));
  }
  return status;
}

// ---- Reset and init ----

s32 ambr_reset_hw_AmbriG(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  NAL_DEBUGOUT("%s: Masking off all interrupts\n");
  ambr_write_reg(hw, AMBR_IMC, 0xFFFFFFFF);
  ambr_write_reg(hw, AMBR_RCTL, 0);
  ambr_write_reg(hw, AMBR_TX_CTRL, AMBR_TX_CTRL_RESET_VALUE);
  ambr_write_flush(hw);
  // This count follows the hardware FIFO, so it starts again with the reset. A stale value would
  // make ambr_fifo_workaround_AmbriH judge frames against the wrong position.
  Spec(hw).tx_fifo_head = 0;
  NalDelayMilliseconds(10);

  // Read once and used for both resets: the MAC reset is built from this value and so doesn't
  // carry the PHY reset bit ORed in for the write below.
  const u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  if (IsFirstType(hw)) {
    ambr_write_reg(hw, AMBR_CTRL, ctrl | AMBR_CTRL_PHY_RST);
    ambr_write_flush(hw);
    NalDelayMilliseconds(5);
  }
  NAL_DEBUGOUT("%s: Issuing a global reset to AmbriG/AmbriH MAC\n");
  // Split by family, not by first and second type: both AmbriG types are reset by port I/O, both
  // AmbriH types by an ordinary register write.
  if (hw->mac.type == ambr_AmbriG || hw->mac.type == ambr_AmbriG_2)
    ambr_write_mac_reg_port_io(hw->back, AMBR_CTRL, ctrl | kCtrlDeviceReset);
  else
    ambr_write_reg(hw, AMBR_CTRL, ctrl | kCtrlDeviceReset);
  NalDelayMilliseconds(20);
  ambr_write_reg(hw, AMBR_MNG_CTRL, ambr_read_reg(hw, AMBR_MNG_CTRL) & ~AMBR_MNG_CTRL_BIT13);

  // Done after the resets, which would otherwise undo the script's PHY values and the LED setting.
  // The script's status is not looked at, so a failed script doesn't fail the reset.
  if (IsFirstType(hw)) {
    ambr_phy_init_script_AmbriG(hw);
    SetupActivityLed(hw);
  }
  NAL_DEBUGOUT("%s: Masking off all interrupts\n");
  ambr_write_reg(hw, AMBR_IMC, 0xFFFFFFFF);
  ambr_read_reg(hw, AMBR_ICR);
  return AMBR_SUCCESS;
}

s32 ambr_init_hw_AmbriG(struct ambr_hw* hw) {
  struct ambr_mac_info* mac = &hw->mac;
  NAL_DEBUGFUNC();
  if (mac->ops.id_led_init(hw) != AMBR_SUCCESS)
    NAL_DEBUGOUT("%s: Error initializing identification LED\n");
  // Gives ambr_cleanup_led_AmbriG a value to put back even if ambr_setup_led_AmbriG was never
  // called. A failed read ends init before the tables and the link are touched.
  s32 status = ReadPhy(hw, AMBR_TARN_POWER_CTRL_20, &Spec(hw).saved_phy_reg_20);
  if (status != AMBR_SUCCESS) return status;

  // The transmit part of the packet buffer: its start in 8-byte units and
  // its size in bytes.
  const u32 pba = ambr_read_reg(hw, AMBR_PBA);
  // The low half of PBA is in KB, and 1024 / 8 = 128 gives the shift by 7. PBA 0x00100030 yields a
  // start of 0x1800 units, that is 49152 bytes, and a size of 16384 bytes.
  Spec(hw).tx_fifo_start = (pba & 0xFFFF) << 7;
  Spec(hw).tx_fifo_size = (pba >> 16) << 10;

  NAL_DEBUGOUT("%s: Initializing the IEEE VLAN\n");
  mac->ops.clear_vfta(hw);
  ambr_init_rx_addrs_generic(hw, mac->rar_entry_count);
  NAL_DEBUGOUT("%s: Zeroing the MTA\n");
  for (u32 i = 0; i < mac->mta_reg_count; i++) {
    ambr_write_reg_array(hw, AMBR_MTA, i, 0);
    ambr_write_flush(hw);
  }
  // The status waits until the end, so the threshold and the counters are handled even without a
  // working link set-up.
  status = mac->ops.setup_link(hw);
  const u32 txq = ambr_read_reg(hw, AMBR_TXQ_CTRL0);
  ambr_write_reg(hw, AMBR_TXQ_CTRL0, (txq & ~kTxqThresholdMask) | kTxqThresholdValue);
  ambr_clear_hw_cntrs_AmbriG(hw);
  return status;
}

s32 ambr_phy_hw_reset_AmbriG(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const s32 status = ambr_phy_hw_reset_generic(hw);
  if (status != AMBR_SUCCESS) return status;
  // The reset drops what the script had written, so it runs again; its status is ignored and the
  // reset still counts as done.
  ambr_phy_init_script_AmbriG(hw);
  if (IsFirstType(hw)) SetupActivityLed(hw);
  return AMBR_SUCCESS;
}

// The script runs only where 0x2F5B could be read: its writes would put an
// unread value back.
s32 ambr_phy_init_script_AmbriG(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  // Off unless ambr_init_script_state_AmbriG turned it on; the calibration step at the end is
  // skipped with it.
  if (!Spec(hw).phy_init_script) return AMBR_SUCCESS;
  NalDelayMilliseconds(20);
  u16 saved = 0;
  const s32 status = ReadPhy(hw, AMBR_TARN_SCRIPT_HOLD, &saved);
  if (status != AMBR_SUCCESS) return status;

  (void)WritePhy(hw, AMBR_TARN_SCRIPT_HOLD, kScriptHold);
  // Hold, wait, stop the PHY, wait, write, release, wait, restore: the steps depend on this order.
  // Unlike in WithPhyHeld, a failed write doesn't end the sequence, so the release and the restore
  // are always tried.
  NalDelayMilliseconds(20);
  (void)WritePhy(hw, AMBR_PHY_CONTROL, kPhyControlHold);
  NalDelayMilliseconds(5);
  if (IsFirstType(hw)) {
    for (const ScriptStep& step : kScriptFirstTypes) (void)WritePhy(hw, step.reg, step.value);
  } else {
    for (const ScriptStep& step : kScriptSecondTypes) (void)WritePhy(hw, step.reg, step.value);
  }
  (void)WritePhy(hw, AMBR_PHY_CONTROL, kPhyControlRelease);
  NalDelayMilliseconds(20);
  (void)WritePhy(hw, AMBR_TARN_SCRIPT_HOLD, saved);
  // Type 11 only, and after the hold register has its saved value back.
  if (hw->mac.type == ambr_AmbriH) CorrectCalibration(hw);
  // Reports the first read alone, so it is success here whatever became of the later writes.
  return status;
}

// ---- Link ----

s32 ambr_setup_copper_link_AmbriG(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  ambr_write_reg(hw, AMBR_CTRL, (ctrl | AMBR_CTRL_SLU) & ~(AMBR_CTRL_FRCSPD | AMBR_CTRL_FRCDPX));
  // Lets the tarn set-up below reset the PHY if an earlier caller had blocked that.
  hw->phy.reset_disable = false;
  // The first types keep the DSP step out of play, because
  // ambr_config_dsp_after_link_change_AmbriG acts on ENABLED or ACTIVATED only. Each set-up
  // overwrites a value given through ambr_set_dsp_config_AmbriG.
  if (IsFirstType(hw)) {
    Spec(hw).dsp_config = AMBR_DSP_CONFIG_DISABLED;
    hw->phy.mdix = 1;
  } else {
    Spec(hw).dsp_config = AMBR_DSP_CONFIG_ENABLED;
  }
  const s32 status = ambr_copper_link_setup_tarn(hw);
  if (status != AMBR_SUCCESS) return status;
  // With autonegotiation the FFE goes back to waiting, so the next gigabit link-up on a short
  // cable counts idle errors afresh. Other FFE states are left as they are.
  if (hw->mac.autoneg && Spec(hw).ffe_config == AMBR_FFE_CONFIG_ACTIVE)
    Spec(hw).ffe_config = AMBR_FFE_CONFIG_ENABLED;
  SetupActivityLed(hw);
  return ambr_setup_copper_link_generic(hw);
}

// A forced link has nothing to resolve: -3 tells the caller so.
s32 ambr_check_for_link_AmbriG(struct ambr_hw* hw) {
  struct ambr_mac_info* mac = &hw->mac;
  NAL_DEBUGFUNC();
  // Nothing to do until a link change has been flagged, which keeps repeated calls cheap.
  if (!mac->get_link_status) return AMBR_SUCCESS;
  bool link = false;
  s32 status = ambr_phy_has_link_generic(hw, 1, 0, &link);
  if (status != AMBR_SUCCESS) return status;
  // get_link_status stays true here, so the next call looks for link again. Meanwhile the DSP and
  // FFE settings made for the lost link are undone.
  if (!link) return ambr_config_dsp_after_link_change_AmbriG(hw, false);

  // Cleared only once link is seen; from here on, calls return at the top until a new change is
  // flagged.
  mac->get_link_status = false;
  ambr_check_downshift_generic(hw);
  if (!mac->autoneg) return AMBR_ERR_CONFIG;
  (void)ambr_config_dsp_after_link_change_AmbriG(hw, true);
  // A failure in the DSP step just above is ignored, because the collision distance and flow
  // control have to be set for the new link in any case.
  mac->ops.config_collision_dist(hw);
  status = ambr_config_fc_after_link_up_generic(hw);
  if (status != AMBR_SUCCESS) NAL_DEBUGOUT("%s: Error configuring flow control\n");
  return status;
}

// After a speed downgrade the duplex is the partner's: half unless it
// advertised full at the speed the link runs.
s32 ambr_get_link_up_info_AmbriG(struct ambr_hw* hw, u16* speed, u16* duplex) {
  NAL_DEBUGFUNC();
  s32 status = ambr_get_speed_and_duplex_copper_generic(hw, speed, duplex);
  // Covers two cases: a failure is returned as it is, and without a downgrade the generic answer
  // stands.
  if (status != AMBR_SUCCESS || !hw->phy.speed_downgraded) return status;
  u16 expansion = 0;
  status = ReadPhy(hw, AMBR_TARN_AUTONEG_EXPANSION, &expansion);
  if (status != AMBR_SUCCESS) return status;
  // A partner that doesn't autonegotiate has advertised nothing to check, so half duplex is
  // assumed.
  if (!(expansion & kExpansionPartnerAutoneg)) {
    *duplex = AMBR_HALF_DUPLEX;
    return AMBR_SUCCESS;
  }
  u16 partner = 0;
  status = ReadPhy(hw, kPhyPartnerAbility, &partner);
  if (status != AMBR_SUCCESS) return status;
  // At 100 Mb/s a partner value of 0x0040 gives half duplex, while 0x0100 leaves the generic
  // result. A link at 1000 Mb/s matches neither test.
  if ((*speed == AMBR_SPEED_100 && !(partner & kPartner100Full)) ||
      (*speed == AMBR_SPEED_10 && !(partner & kPartner10Full))) {
    *duplex = AMBR_HALF_DUPLEX;
  }
  return AMBR_SUCCESS;
}

// Moves two small state machines. DSP goes from ENABLED to ACTIVATED on a long gigabit cable, FFE
// from ENABLED to ACTIVE on a short one with idle errors, and link loss takes both back to
// ENABLED. A DISABLED state never moves.
s32 ambr_config_dsp_after_link_change_AmbriG(struct ambr_hw* hw, bool link_up) {
  ambr_dev_spec_AmbriG& spec = Spec(hw);
  NAL_DEBUGFUNC();
  s32 status;
  if (link_up) {
    u16 speed = 0;
    u16 duplex = 0;
    status = hw->mac.ops.get_link_up_info(hw, &speed, &duplex);
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: Error getting link speed and duplex\n");
      return status;
    }
    // Both adjustments are for gigabit links; at lower speeds nothing is measured or changed.
    if (speed != AMBR_SPEED_1000) return AMBR_SUCCESS;
    // Fills min_cable_length, which is 10 less than the table's metres. The limit of 50 is
    // therefore met from a table value of 60 on; 50 gives 40 and counts as short.
    status = hw->phy.ops.get_cable_length(hw);
    if (status != AMBR_SUCCESS) return status;

    // A long cable takes the DSP's adjusted setting.
    if (spec.dsp_config == AMBR_DSP_CONFIG_ENABLED && hw->phy.min_cable_length >= kLongCable) {
      for (u32 reg : kDspRegs) {
        status = ModifyPhy(hw, reg, kDspBits, 0);
        if (status != AMBR_SUCCESS) return status;
      }
      // Recorded only after all four registers are changed; this is what makes link loss put them
      // back.
      spec.dsp_config = AMBR_DSP_CONFIG_ACTIVATED;
    }
    if (spec.ffe_config != AMBR_FFE_CONFIG_ENABLED || hw->phy.min_cable_length >= kLongCable)
      return AMBR_SUCCESS;

    // A short cable that piles up idle errors takes the second FFE setting.
    u16 errors = 0;
    // This first value is not added to the sum, so errors from before the polling don't count
    // against the link.
    status = ReadPhy(hw, AMBR_PHY_1000T_STATUS, &errors);
    if (status != AMBR_SUCCESS) return status;
    u32 sum = 0;
    u32 polls = kIdlePollsFirst;
    for (u32 i = 0; i < polls; i++) {
      NalDelayMilliseconds(1);
      status = ReadPhy(hw, AMBR_PHY_1000T_STATUS, &errors);
      if (status != AMBR_SUCCESS) return status;
      sum += errors & kIdleErrorMask;
      // More than 5 errors are needed: polls giving 0, 0, 2 and 4 reach 6 and switch the setting
      // at the fourth, while a sum of exactly 5 doesn't.
      if (sum > kIdleErrorLimit) {
        spec.ffe_config = AMBR_FFE_CONFIG_ACTIVE;
        return WritePhy(hw, AMBR_TARN_FFE, kFfeApplied);
      }
      // A clean link is let go after 20 polls of about 1 ms. The first error raises the bound to
      // 100 polls in total, counting those already made, so a noisy link can hold the caller for
      // some 100 ms.
      if (sum != 0) polls = kIdlePollsErrors;
    }
    return AMBR_SUCCESS;
  }

  // Link is gone: only what was really activated is undone, so a port that never had the
  // adjustments pays no delay. The registers are rewritten with the PHY held.
  if (spec.dsp_config == AMBR_DSP_CONFIG_ACTIVATED) {
    status = WithPhyHeld(hw, [&] {
      for (u32 reg : kDspRegs) {
        const s32 s = ModifyPhy(hw, reg, kDspBits, kDspDefault);
        if (s != AMBR_SUCCESS) return s;
      }
      return AMBR_SUCCESS;
    });
    if (status != AMBR_SUCCESS) return status;
    spec.dsp_config = AMBR_DSP_CONFIG_ENABLED;
  }
  // Has its own hold and release, after the DSP part has finished and been recorded.
  if (spec.ffe_config == AMBR_FFE_CONFIG_ACTIVE) {
    status = WithPhyHeld(hw, [&] { return WritePhy(hw, AMBR_TARN_FFE, kFfeDefault); });
    if (status != AMBR_SUCCESS) return status;
    spec.ffe_config = AMBR_FFE_CONFIG_ENABLED;
  }
  return AMBR_SUCCESS;
}

// The four channels' AGC indexes: the smallest is left out of the average
// when the sum is small.
s32 ambr_get_cable_length_tarn_AmbriG(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  u32 sum = 0;
  // Starts above any index accepted below, so the first channel always replaces it.
  u32 smallest = AMBR_TARN_CABLE_TABLE_SIZE;
  for (u32 reg : kAgcRegs) {
    u16 value = 0;
    const s32 status = ReadPhy(hw, reg, &value);
    if (status != AMBR_SUCCESS) return status;
    const u32 index = value >> AMBR_TARN_AGC_INDEX_SHIFT;
    // The first and last table indexes count as no valid reading. One such channel fails the whole
    // measurement, and the lengths in phy keep their former values.
    if (index == 0 || index >= AMBR_TARN_CABLE_TABLE_SIZE - 1) return AMBR_ERR_PHY;
    sum += index;
    if (index < smallest) smallest = index;
  }
  // Indexes 10, 40, 45 and 50 sum to 145, so the 10 is dropped: 135 / 3 = 45, which the table
  // gives as 40 metres. From 200 on all four are averaged. An average can't exceed the largest
  // index, so the lookup stays inside the table.
  const u32 index = sum < 200 ? (sum - smallest) / 3 : sum / 4;
  const u16 metres = ambr_tarn_cable_length_table[index];
  // The range is 10 metres either way, with a floor of 0 in place of an unsigned wrap. 40 metres
  // gives 30 to 50 and a middle of 40; 5 metres gives 0 to 15 and a middle of 7.
  phy->min_cable_length = metres > 10 ? static_cast<u16>(metres - 10) : 0;
  phy->max_cable_length = static_cast<u16>(metres + 10);
  phy->cable_length = static_cast<u16>((phy->min_cable_length + phy->max_cable_length) / 2);
  return AMBR_SUCCESS;
}

s32 ambr_set_d3_lplu_state_AmbriG(struct ambr_hw* hw, bool active) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  // The first types leave this to the generic code; the register 20 handling below is for the
  // second types.
  if (IsFirstType(hw)) return ambr_set_d3_lplu_state_generic(hw, active);
  u16 data = 0;
  s32 status = ReadPhy(hw, AMBR_TARN_POWER_CTRL_20, &data);
  if (status != AMBR_SUCCESS) return status;
  if (!active) {
    status = WritePhy(hw, AMBR_TARN_POWER_CTRL_20, data & ~AMBR_TARN_REG20_D3_LPLU);
    if (status != AMBR_SUCCESS) return status;
    // With LPLU off, SmartSpeed returns to the configured choice. A setting that is neither on nor
    // off leaves the PHY's bit as it is.
    if (phy->smart_speed == ambr_smart_speed_on)
      return ModifyPhy(hw, AMBR_TARN_PORT_CONFIG, 0, AMBR_TARN_SMART_SPEED);
    if (phy->smart_speed == ambr_smart_speed_off)
      return ModifyPhy(hw, AMBR_TARN_PORT_CONFIG, AMBR_TARN_SMART_SPEED, 0);
    return AMBR_SUCCESS;
  }
  // Low-power link-up only where 1000 Mb/s need not be reached.
  const u16 advertised = phy->autoneg_advertised;
  // Compared for equality, not as a mask: any other advertised set returns success with both
  // registers untouched.
  if (advertised != 0x002F && advertised != 0x000F && advertised != 0x0003) return AMBR_SUCCESS;
  status = WritePhy(hw, AMBR_TARN_POWER_CTRL_20, data | AMBR_TARN_REG20_D3_LPLU);
  if (status != AMBR_SUCCESS) return status;
  // SmartSpeed is switched off once LPLU is on, so the two aren't left active together.
  return ModifyPhy(hw, AMBR_TARN_PORT_CONFIG, AMBR_TARN_SMART_SPEED, 0);
}

// ---- LEDs, statistics, power ----

s32 ambr_setup_led_AmbriG(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  // Saved afresh on each call, so cleanup returns to the state just before. Calling this twice in
  // a row would save the word with the LED bit already cleared.
  s32 status = ReadPhy(hw, AMBR_TARN_POWER_CTRL_20, &Spec(hw).saved_phy_reg_20);
  if (status != AMBR_SUCCESS) return status;
  status =
      WritePhy(hw, AMBR_TARN_POWER_CTRL_20, Spec(hw).saved_phy_reg_20 & ~AMBR_TARN_REG20_LED_BIT);
  if (status != AMBR_SUCCESS) return status;
  ambr_write_reg(hw, AMBR_LED_CTRL, hw->mac.led_ctrl_mode1);
  return AMBR_SUCCESS;
}

s32 ambr_cleanup_led_AmbriG(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  // The whole saved word goes back, so other bits of this register, such as D3 LPLU, also return
  // to their value at the time of saving.
  const s32 status = WritePhy(hw, AMBR_TARN_POWER_CTRL_20, Spec(hw).saved_phy_reg_20);
  if (status != AMBR_SUCCESS) return status;
  ambr_write_reg(hw, AMBR_LED_CTRL, hw->mac.led_ctrl_default);
  return AMBR_SUCCESS;
}

void ambr_clear_hw_cntrs_AmbriG(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  // Uses the same statistics selector as AmbriD.
  ambr_clear_pci_statistics(hw, AMBR_PCI_STATISTICS_AMBRID);
}

void ambr_power_down_phy_copper_AmbriG(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_power_down_phy_unless_managed(hw);
}

// ---- Facilities of the adapter module ----

void ambr_init_script_state_AmbriG(struct ambr_hw* hw, bool state) {
  NAL_DEBUGFUNC();
  // Only stores the choice. It takes effect when the script next comes up, in ambr_reset_hw_AmbriG
  // for the first types or after a PHY reset.
  if (hw->phy.type == ambr_phy_tarn)
    Spec(hw).phy_init_script = state;
  else
    NAL_DEBUGOUT("%s: Initialization script not necessary.\n");
}

void ambr_get_dsp_config_AmbriG(struct ambr_hw* hw, u32* out) {
  NAL_DEBUGFUNC();
  // On another PHY type *out is left unwritten, so the caller should give it a value beforehand.
  if (IsTarn(hw, __func__)) *out = Spec(hw).dsp_config;
}

void ambr_set_dsp_config_AmbriG(struct ambr_hw* hw, u32 value) {
  NAL_DEBUGFUNC();
  // The value is stored unchecked and reaches no register here; the next link change acts on it,
  // unless copper link set-up replaces it first.
  if (IsTarn(hw, __func__)) Spec(hw).dsp_config = value;
}

void ambr_get_ffe_config_AmbriG(struct ambr_hw* hw, u32* out) {
  NAL_DEBUGFUNC();
  if (IsTarn(hw, __func__)) *out = Spec(hw).ffe_config;
}

void ambr_set_ffe_config_AmbriG(struct ambr_hw* hw, u32 value) {
  NAL_DEBUGFUNC();
  // Storing ENABLED is what lets the next gigabit link-up on a short cable count idle errors.
  // Values other than ENABLED and ACTIVE keep the link steps away from the FFE register.
  if (IsTarn(hw, __func__)) Spec(hw).ffe_config = value;
}

// A large frame that would run past the end of the transmit FIFO: the FIFO
// pointers go back to its start, which needs an idle FIFO. The frame's
// footprint is counted in 32 bits, so no length wraps it to a small one.
s32 ambr_fifo_workaround_AmbriH(struct ambr_hw* hw, u16 length) {
  ambr_dev_spec_AmbriG& spec = Spec(hw);
  NAL_DEBUGFUNC();
  if (hw->mac.type != ambr_AmbriH) return AMBR_SUCCESS;
  // The length plus 16 bytes, rounded up to a multiple of 16: 1514 becomes 1536. Frames with a
  // footprint of up to 0x3F0 pass without a look at the FIFO.
  const u32 footprint = (static_cast<u32>(length) + 0x1F) & ~0xFu;
  if (footprint <= kFifoLargeFrame ||
      footprint + spec.tx_fifo_head < spec.tx_fifo_size + kFifoSlack)
    return AMBR_SUCCESS;
  // The pointers may move only when all three pairs match, that is with no descriptor or data
  // pending. Otherwise nothing has been changed and the caller can try the frame again later.
  if (ambr_read_reg(hw, AMBR_TX_DESC_TAIL) != ambr_read_reg(hw, AMBR_TX_DESC_HEAD) ||
      ambr_read_reg(hw, AMBR_TX_FIFO_TAIL) != ambr_read_reg(hw, AMBR_TX_FIFO_HEAD) ||
      ambr_read_reg(hw, AMBR_TX_FIFO_SAVED_TAIL) != ambr_read_reg(hw, AMBR_TX_FIFO_SAVED_HEAD)) {
    return AMBR_ERR_TX_FIFO_NOT_READY;
  }
  const u32 tctl = ambr_read_reg(hw, AMBR_TX_CTRL);
  // The transmitter is off while the four pointers are rewritten; the saved control value then
  // brings back its former state, enabled or not.
  ambr_write_reg(hw, AMBR_TX_CTRL, tctl & ~AMBR_TX_CTRL_EN);
  for (u32 reg :
       {AMBR_TX_FIFO_TAIL, AMBR_TX_FIFO_HEAD, AMBR_TX_FIFO_SAVED_TAIL, AMBR_TX_FIFO_SAVED_HEAD}) {
    // In the 8-byte units computed from PBA by ambr_init_hw_AmbriG, so that has to have run
    // before.
    ambr_write_reg(hw, reg, spec.tx_fifo_start);
  }
  ambr_write_reg(hw, AMBR_TX_CTRL, tctl);
  ambr_write_flush(hw);
  // The software count follows the pointers, as it is relative to the FIFO's start.
  spec.tx_fifo_head = 0;
  return AMBR_SUCCESS;
}

void ambr_update_tx_fifo_head_AmbriH(struct ambr_hw* hw, u32 length) {
  ambr_dev_spec_AmbriG& spec = Spec(hw);
  NAL_DEBUGFUNC();
  if (hw->mac.type != ambr_AmbriH) return;
  // Must use the same footprint formula as ambr_fifo_workaround_AmbriH and be called for each
  // frame sent, or the count drifts away from the hardware.
  spec.tx_fifo_head += (length + 0x1F) & ~0xFu;
  // With a size of 16384, head 15872 plus 1536 is 17408 and wraps to 1024. A head equal to the
  // size is kept. One subtraction is enough as long as no footprint exceeds the FIFO.
  if (spec.tx_fifo_head > spec.tx_fifo_size) spec.tx_fifo_head -= spec.tx_fifo_size;
}

void ambr_set_ttl_workaround_state_AmbriG(struct ambr_hw* hw, bool state) {
  NAL_DEBUGFUNC();
  // Silently ignored on the second types, for which the query below also answers false.
  if (IsFirstType(hw)) Spec(hw).ttl_workaround = state;
}

bool ambr_ttl_workaround_enabled_AmbriG(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return IsFirstType(hw) && Spec(hw).ttl_workaround;
}

// On a port without link whose partner raised a parallel-detection fault,
// register 0x1F33 alternates between 2 and 0 for ten steps.
s32 ambr_tarn_ttl_workaround_AmbriH(struct ambr_hw* hw) {
  ambr_dev_spec_AmbriG& spec = Spec(hw);
  NAL_DEBUGFUNC();
  if (!ambr_ttl_workaround_enabled_AmbriG(hw)) return AMBR_SUCCESS;
  bool link = false;
  s32 status = ambr_phy_has_link_generic(hw, 1, 0, &link);
  if (status != AMBR_SUCCESS) return status;
  u16 value = 0;
  if (link) {
    // With link and no sequence under way the register is left alone. If one was running, it ends
    // here and value stays 0 for the final write.
    if (spec.ttl_counter == 0) return AMBR_SUCCESS;
    spec.ttl_counter = 0;
  } else {
    // The fault is looked at only to start a sequence; once the counter runs, later calls go on
    // without reading it again.
    if (spec.ttl_counter == 0) {
      u16 expansion = 0;
      status = ReadPhy(hw, AMBR_TARN_AUTONEG_EXPANSION, &expansion);
      if (status != AMBR_SUCCESS) return status;
      if (!(expansion & AMBR_TARN_EXPANSION_PARALLEL_FAULT)) return AMBR_SUCCESS;
      spec.ttl_counter = 1;
    }
    // Counts 1 to 10 write 2, 0, 2, 0 and so on, one step per call. At 11 the counter returns to 0
    // and 0 is written, so the next call needs a fault to start over.
    if (spec.ttl_counter > kTtlSteps) {
      spec.ttl_counter = 0;
    } else {
      value = (spec.ttl_counter & 1) ? 2 : 0;
      spec.ttl_counter++;
    }
  }
  return WritePhy(hw, AMBR_TARN_TTL, value);
}
