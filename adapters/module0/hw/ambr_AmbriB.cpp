// AmbriB and AmbriC: set-up, reset and init, copper link (with the m88 PHY
// behind bit-banged management pins on AmbriB, behind MDIC on AmbriC) and
// fiber link with the signal on a software pin, the forced 10 Mb/s link
// cycle, LEDs, the VLAN filter write of AmbriC, and the TBI compatibility
// workaround of AmbriB.
#include <initializer_list>
#include <utility>

#include "ambr_pci_models.h"
#include "nalos.h"

namespace {

// Every clock edge and every data change waits this long, so a bit sent costs at least 30 us and a
// bit read 20 us. A whole register read (46 bits out, then 18 clocks) takes at least 1740 us, a
// write (64 bits out) at least 1920 us.
constexpr u32 kMdioDelayUs = 10;
constexpr u32 kMdioReadCommand = 0x1800;   // start 01, read 10
constexpr u32 kMdioWriteCommand = 0x5000;  // start 01, write 01
constexpr u32 kMdioTurnaround = 0x2;
constexpr u32 kMdioPreamble = 0xFFFFFFFF;
// Direction bits of the two management pins: software pin 2 carries the data (MDIO), software pin
// 3 the clock (MDC).
constexpr u32 kCtrlMdioPinsOut = AMBR_CTRL_SWDPIO2 | AMBR_CTRL_SWDPIO3;
constexpr u32 kCtrlSignalPin = AMBR_CTRL_SWDPIN1;  // clear while the optics see a signal
constexpr u32 kCtrlSpeedBits = 0x00000380;         // bit 7 and the speed field
constexpr u16 kM88SpecStatusFullDuplex = 0x2000;
constexpr u16 kM88SpecStatusSpeed = 0xC000;
constexpr u16 kM88SpecStatus1000 = 0x8000;
constexpr u16 kM88SpecStatus100 = 0x4000;
// Masks off bit 2, the link bit of the PHY status register, so that a test sees the other fifteen
// bits.
constexpr u16 kPhyStatusIgnoringLink = 0xFFFB;
// Two independent flags in one word: kTbiEnabled permits the workaround, kTbiSbp records that
// store-bad-packets is on because of it.
constexpr u32 kTbiEnabled = 0x1;
constexpr u32 kTbiSbp = 0x2;
constexpr u16 kNvmPinWord = 0x000F;
constexpr u32 kCtrlDeviceReset = 0x04000000;

bool IsAmbriB(const struct ambr_hw* hw) {
  return hw->mac.type == ambr_AmbriB;
}

bool IsCopper(const struct ambr_hw* hw) {
  return hw->phy.media_type == ambr_media_type_copper;
}

// Returns a reference, so callers set and clear flags in the device structure itself.
u32& Tbi(struct ambr_hw* hw) {
  return hw->dev_spec.AmbriB.tbi_compatibility;
}

// ---- The management pins of AmbriB ----

void MdioPause(struct ambr_hw* hw) {
  // The flush pushes the register write out to the device before the delay starts; otherwise the
  // pin could change late and the PHY would see a shorter pulse.
  ambr_write_flush(hw);
  NalDelayMicroseconds(kMdioDelayUs);
}

// The caller's copy of CTRL is not changed: the clock bit is added to the written value alone, and
// the other pins stay as the copy has them.
void ambr_mdio_clock_high_AmbriB(struct ambr_hw* hw, u32* ctrl) {
  NAL_DEBUGFUNC();
  ambr_write_reg(hw, AMBR_CTRL, *ctrl | AMBR_CTRL_SWDPIN3);
  MdioPause(hw);
}

void ambr_mdio_clock_low_AmbriB(struct ambr_hw* hw, u32* ctrl) {
  NAL_DEBUGFUNC();
  ambr_write_reg(hw, AMBR_CTRL, *ctrl & ~AMBR_CTRL_SWDPIN3);
  MdioPause(hw);
}

// Count bits of data, most significant first, each clocked on MDC.
void ambr_mdio_shift_out_AmbriB(struct ambr_hw* hw, u32 data, u16 count) {
  NAL_DEBUGFUNC();
  // Starts from the live CTRL value so that unrelated bits survive, and makes both pins outputs,
  // since a preceding read leaves the data pin as an input.
  u32 ctrl = ambr_read_reg(hw, AMBR_CTRL) | kCtrlMdioPinsOut;
  // The mask begins at the highest of the count bits and walks down: count 14 starts at 0x2000,
  // count 32 at 0x80000000. A count of zero sends nothing, and count must not exceed 32.
  for (u32 mask = count ? 1u << (count - 1) : 0; mask != 0; mask >>= 1) {
    if (data & mask)
      ctrl |= AMBR_CTRL_SWDPIN2;
    else
      ctrl &= ~AMBR_CTRL_SWDPIN2;
    // The data bit is put out and given time to settle before the clock rises, so it is stable at
    // the edge on which the PHY takes it.
    ambr_write_reg(hw, AMBR_CTRL, ctrl);
    MdioPause(hw);
    ambr_mdio_clock_high_AmbriB(hw, &ctrl);
    ambr_mdio_clock_low_AmbriB(hw, &ctrl);
  }
}

// The turnaround, sixteen data bits sampled while MDC is high, and a
// closing clock.
u16 ambr_mdio_shift_in_AmbriB(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  // Turns the data pin into an input, so that the PHY can drive the line for its answer. The clock
  // pin remains the output that the preceding shift out made it.
  u32 ctrl = ambr_read_reg(hw, AMBR_CTRL) & ~(AMBR_CTRL_SWDPIO2 | AMBR_CTRL_SWDPIN2);
  ambr_write_reg(hw, AMBR_CTRL, ctrl);
  ambr_write_flush(hw);
  ambr_mdio_clock_high_AmbriB(hw, &ctrl);
  ambr_mdio_clock_low_AmbriB(hw, &ctrl);
  u16 data = 0;
  for (u32 i = 0; i < 16; i++) {
    // Shifting before sampling puts the first bit received into bit 15 and the last into bit 0.
    data = static_cast<u16>(data << 1);
    ambr_mdio_clock_high_AmbriB(hw, &ctrl);
    // This fresh copy has the clock bit set, because MDC is high at this moment; the clock-low
    // call below masks it out again.
    ctrl = ambr_read_reg(hw, AMBR_CTRL);
    if (ctrl & AMBR_CTRL_SWDPIN2) data |= 1;
    ambr_mdio_clock_low_AmbriB(hw, &ctrl);
  }
  ambr_mdio_clock_high_AmbriB(hw, &ctrl);
  ambr_mdio_clock_low_AmbriB(hw, &ctrl);
  return data;
}

// The register number has five bits in a management frame. A larger one would spill into the PHY
// address: 32 in a read frame lands on that address's lowest bit. The name is passed in so that
// the message names the calling function.
bool PhyOffsetInRange(u32 offset, const char* name) {
  if (offset <= AMBR_MAX_PHY_REG_ADDRESS) return true;
  NAL_DEBUGOUT_AS(name, "%s: PHY Address %d is out of range\n", offset);
  return false;
}

// Goes through the installed operation, so the shared link code works with the management pins of
// AmbriB and with MDIC on AmbriC.
s32 ReadPhy(struct ambr_hw* hw, u32 offset, u16* data) {
  return hw->phy.ops.read_reg(hw, offset, data);
}

s32 WritePhy(struct ambr_hw* hw, u32 offset, u16 data) {
  return hw->phy.ops.write_reg(hw, offset, data);
}

// The writes of a sequence in order; the first failure ends it.
s32 WritePhySequence(struct ambr_hw* hw, std::initializer_list<std::pair<u32, u16>> writes) {
  for (const auto& [reg, value] : writes) {
    const s32 status = WritePhy(hw, reg, value);
    // Writes already made are not undone, so after a failure the PHY keeps whatever the earlier
    // ones set.
    if (status != AMBR_SUCCESS) return status;
  }
  return AMBR_SUCCESS;
}

}  // namespace

// ---- Installer and parameters ----

void ambr_init_function_pointers_AmbriB(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  // Only the three parameter hooks are installed here; the remaining operations come when those
  // hooks run. The MAC hook has to run before the PHY hook, which reads the media type that the
  // MAC hook stores.
  hw->mac.ops.init_params = ambr_init_mac_params_AmbriB;
  hw->nvm.ops.init_params = ambr_init_nvm_params_AmbriB;
  hw->phy.ops.init_params = ambr_init_phy_params_AmbriB;
}

s32 ambr_init_mac_params_AmbriB(struct ambr_hw* hw) {
  struct ambr_mac_info* mac = &hw->mac;
  NAL_DEBUGFUNC();
  const bool fiber =
      hw->device_id == AMBR_DEV_ID_AMBRIB_FIBER || hw->device_id == AMBR_DEV_ID_AMBRIC_FIBER;
  // Besides choosing the link operations below, this decides whether PHY set-up runs at all and
  // which way round the LED pin is driven.
  hw->phy.media_type = fiber ? ambr_media_type_fiber : ambr_media_type_copper;
  // ambr_init_hw_AmbriB takes both sizes from here: it zeroes this many multicast table registers
  // and passes the address entry count to the receive address set-up.
  mac->mta_reg_count = 128;
  mac->rar_entry_count = 15;

  mac->ops.get_bus_info = ambr_get_bus_info_pci_generic;
  mac->ops.set_lan_id = ambr_set_lan_id_pci_multifunction;
  mac->ops.reset_hw = ambr_reset_hw_AmbriB;
  mac->ops.init_hw = ambr_init_hw_AmbriB;
  mac->ops.setup_link = ambr_setup_link_AmbriB;
  if (fiber) {
    mac->ops.setup_physical_interface = ambr_setup_fiber_link_AmbriB;
    mac->ops.check_for_link = ambr_check_for_fiber_link_AmbriB;
    mac->ops.get_link_up_info = ambr_get_speed_and_duplex_fiber_serdes_generic;
  } else {
    mac->ops.setup_physical_interface = ambr_setup_copper_link_AmbriB;
    mac->ops.check_for_link = ambr_check_for_copper_link_AmbriB;
    mac->ops.get_link_up_info = ambr_get_speed_and_duplex_copper_generic;
  }
  mac->ops.update_mc_addr_list = ambr_update_mc_addr_list_generic;
  mac->ops.write_vfta = ambr_write_vfta_AmbriB;
  mac->ops.clear_vfta = ambr_clear_vfta_generic;
  mac->ops.led_on = ambr_led_on_AmbriB;
  mac->ops.led_off = ambr_led_off_AmbriB;
  mac->ops.clear_hw_cntrs = ambr_clear_hw_cntrs_AmbriB;

  // The workaround belongs to AmbriB's copper boards; everywhere else it
  // starts switched off.
  if (!(IsAmbriB(hw) && !fiber)) ambr_set_tbi_compatibility_AmbriB(hw, false);
  return AMBR_SUCCESS;
}

s32 ambr_init_nvm_params_AmbriB(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_set_microwire_nvm_pci(hw, false);
  hw->nvm.ops.valid_led_default = ambr_valid_led_default_generic;
  return AMBR_SUCCESS;
}

s32 ambr_init_phy_params_AmbriB(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  // Fiber boards have no PHY to manage: the type is set to none, no PHY operation is installed
  // here, and the result is success.
  if (!IsCopper(hw)) {
    phy->type = ambr_phy_none;
    return AMBR_SUCCESS;
  }
  ambr_set_m88_phy_pci(hw);
  phy->ops.force_speed_duplex = ambr_phy_force_speed_duplex_AmbriB;
  phy->ops.power_down = ambr_power_down_phy_copper;
  // Access and reset differ by model, and must be in place before the reset below, which is called
  // through phy->ops. They follow the shared m88 set-up, so these are the ones in force.
  if (IsAmbriB(hw)) {
    phy->ops.read_reg = ambr_read_phy_reg_AmbriB;
    phy->ops.write_reg = ambr_write_phy_reg_AmbriB;
    phy->ops.reset = ambr_phy_hw_reset_AmbriB;
  } else {
    phy->ops.read_reg = ambr_read_phy_reg_m88;
    phy->ops.write_reg = ambr_write_phy_reg_m88;
    phy->ops.reset = ambr_phy_hw_reset_generic;
  }

  s32 status;
  // Only AmbriB can have this reset switched off, through ambr_disable_init_phy_AmbriB; AmbriC
  // goes through it every time.
  if (!ambr_init_phy_disabled_AmbriB(hw)) {
    status = phy->ops.reset(hw);
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: Resetting PHY during init failed.\n");
      return status;
    }
    // Gives the PHY time to come out of reset before its ID is read.
    NalDelayMilliseconds(20);
  }
  status = ambr_get_phy_id(hw);
  if (status != AMBR_SUCCESS) return status;
  // Each model accepts exactly one PHY ID. Any other, even the other model's, ends in
  // AMBR_ERR_PHY.
  const u32 expected = IsAmbriB(hw) ? AMBR_PHY_ID_M88_AMBRIB : AMBR_PHY_ID_M88_AMBRIC;
  return phy->id == expected ? AMBR_SUCCESS : AMBR_ERR_PHY;
}

// ---- PHY access and reset of AmbriB ----

s32 ambr_read_phy_reg_AmbriB(struct ambr_hw* hw, u32 offset, u16* data) {
  NAL_DEBUGFUNC();
  if (!PhyOffsetInRange(offset, __func__)) return AMBR_ERR_PARAM;
  // Thirty-two ones let the PHY synchronise before the frame starts.
  ambr_mdio_shift_out_AmbriB(hw, kMdioPreamble, 32);
  // Fourteen bits: start, operation, five bits of PHY address, five of register. PHY 1, register 4
  // gives 0x1800 | 0x20 | 0x4 = 0x1824. The turnaround is left to the shift in, as the PHY takes
  // over the line there.
  ambr_mdio_shift_out_AmbriB(hw, kMdioReadCommand | hw->phy.addr << 5 | offset, 14);
  *data = ambr_mdio_shift_in_AmbriB(hw);
  // The frame has no acknowledgement that is checked here, so success says that it was clocked
  // through, not that a PHY answered.
  return AMBR_SUCCESS;
}

s32 ambr_write_phy_reg_AmbriB(struct ambr_hw* hw, u32 offset, u16 data) {
  NAL_DEBUGFUNC();
  if (!PhyOffsetInRange(offset, __func__)) return AMBR_ERR_PARAM;
  ambr_mdio_shift_out_AmbriB(hw, kMdioPreamble, 32);
  // The upper half holds command, PHY address, register and turnaround, the lower half the data.
  // PHY 1, register 4, data 0x1234 gives 0x5000 | 0x80 | 0x10 | 0x2 = 0x5092, so 0x50921234 goes
  // out in one run of 32 bits.
  const u32 frame = (kMdioWriteCommand | hw->phy.addr << 7 | offset << 2 | kMdioTurnaround) << 16;
  ambr_mdio_shift_out_AmbriB(hw, frame | data, 32);
  return AMBR_SUCCESS;
}

s32 ambr_phy_hw_reset_AmbriB(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 ctrl_ext = ambr_read_reg(hw, AMBR_CTRL_EXT);
  // The PHY's reset line hangs on software pin 4 and is active low. Direction and low level go out
  // in one write, so the pin is never driven with an old level; it is held low for 10 ms and then
  // raised.
  ctrl_ext = (ctrl_ext | AMBR_CTRL_EXT_SDP4_DIR) & ~AMBR_CTRL_EXT_SDP4_DATA;
  ambr_write_reg(hw, AMBR_CTRL_EXT, ctrl_ext);
  ambr_write_flush(hw);
  NalDelayMilliseconds(10);
  ambr_write_reg(hw, AMBR_CTRL_EXT, ctrl_ext | AMBR_CTRL_EXT_SDP4_DATA);
  ambr_write_flush(hw);
  NalDelayMicroseconds(150);
  // The wait for the PHY's configuration is optional: without such an operation the reset counts
  // as done after the 150 us.
  return hw->phy.ops.get_cfg_done != nullptr ? hw->phy.ops.get_cfg_done(hw) : AMBR_SUCCESS;
}

// ---- Reset and init ----

s32 ambr_reset_hw_AmbriB(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  NAL_DEBUGOUT("%s: Masking off all interrupts\n");
  // Interrupts are masked and receive and transmit stopped before the reset, so that the device is
  // quiet when it comes.
  ambr_write_reg(hw, AMBR_IMC, 0xFFFFFFFF);
  ambr_write_reg(hw, AMBR_RCTL, 0);
  ambr_write_reg(hw, AMBR_TX_CTRL, AMBR_TX_CTRL_RESET_VALUE);
  ambr_write_flush(hw);
  // RCTL was just zeroed, which took the store-bad-packets bit with it. The flag must follow: if
  // it stayed set, the next link check at 1000 Mb/s would believe the bit was on and not set it
  // again.
  ambr_set_tbi_sbp_AmbriB(hw, false);
  NalDelayMilliseconds(10);

  const u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  NAL_DEBUGOUT("%s: Issuing a global reset to AmbriB/AmbriC MAC\n");
  // Both models get the same value, but AmbriB takes it through its memory-mapped register and
  // AmbriC through port I/O.
  if (IsAmbriB(hw))
    ambr_write_reg(hw, AMBR_CTRL, ctrl | kCtrlDeviceReset);
  else
    ambr_write_mac_reg_port_io(hw->back, AMBR_CTRL, ctrl | kCtrlDeviceReset);
  hw->nvm.ops.reload(hw);
  NalDelayMilliseconds(2);

  // The mask is written again because the reset has put the registers back to their defaults. The
  // read of ICR then clears causes still pending; its value is not needed.
  ambr_write_reg(hw, AMBR_IMC, 0xFFFFFFFF);
  ambr_read_reg(hw, AMBR_ICR);
  return AMBR_SUCCESS;
}

s32 ambr_init_hw_AmbriB(struct ambr_hw* hw) {
  struct ambr_mac_info* mac = &hw->mac;
  NAL_DEBUGFUNC();
  ambr_write_reg(hw, AMBR_VLAN_ETHERTYPE, 0);
  mac->ops.clear_vfta(hw);
  ambr_init_rx_addrs_generic(hw, mac->rar_entry_count);
  NAL_DEBUGOUT("%s: Zeroing the MTA\n");
  for (u32 i = 0; i < mac->mta_reg_count; i++) {
    ambr_write_reg_array(hw, AMBR_MTA, i, 0);
    ambr_write_flush(hw);
  }
  ambr_pcix_mmrbc_workaround_generic(hw);
  // The link status is kept rather than returned at once, so the statistics are cleared even when
  // link set-up fails.
  const s32 status = mac->ops.setup_link(hw);
  ambr_clear_hw_cntrs_AmbriB(hw);
  return status;
}

// ---- Link set-up ----

// AmbriB takes the software pins' configuration from NVM word 0x0F first.
s32 ambr_setup_link_AmbriB(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (IsAmbriB(hw)) {
    u16 word = 0;
    if (hw->nvm.ops.read(hw, kNvmPinWord, 1, &word) != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: NVM Read Error\n");
      // Any read failure is reported as AMBR_ERR_NVM, and the link is not set up with the pins
      // unconfigured.
      return AMBR_ERR_NVM;
    }
    // Bits 4 to 7 of the word move to bits 8 to 11 of the register: 0x00A0 becomes 0x0A00. The
    // register is written whole, so its other bits become zero.
    ambr_write_reg(hw, AMBR_CTRL_EXT, static_cast<u32>(word & 0x00F0) << 4);
  }
  return ambr_setup_link_generic(hw);
}

s32 ambr_setup_copper_link_AmbriB(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 ctrl = ambr_read_reg(hw, AMBR_CTRL) | AMBR_CTRL_SLU;
  s32 status;
  if (IsAmbriB(hw)) {
    // AmbriB's MAC runs at the speed and duplex it is forced to.
    ambr_write_reg(hw, AMBR_CTRL, ctrl | AMBR_CTRL_FRCSPD | AMBR_CTRL_FRCDPX);
    status = hw->phy.ops.reset(hw);
    if (status != AMBR_SUCCESS) return status;
    hw->phy.reset_disable = false;
  } else {
    // AmbriC's MAC is not forced, so both force bits are cleared in case an earlier set-up left
    // them on.
    ctrl &= ~(AMBR_CTRL_FRCSPD | AMBR_CTRL_FRCDPX);
    ambr_write_reg(hw, AMBR_CTRL, ctrl);
  }

  status = ambr_copper_link_setup_m88(hw);
  if (status != AMBR_SUCCESS) return status;
  if (hw->mac.autoneg) {
    status = ambr_copper_link_autoneg(hw);
    if (status != AMBR_SUCCESS) return status;
  } else {
    NAL_DEBUGOUT("%s: Forcing Speed and Duplex\n");
    status = ambr_phy_force_speed_duplex_AmbriB(hw);
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: Error Forcing Speed and Duplex\n");
      return status;
    }
  }

  bool link = false;
  status = ambr_phy_has_link_generic(hw, 10, 10, &link);
  if (status != AMBR_SUCCESS) return status;
  // No link yet is not an error, since a cable may be missing. The MAC steps below are also in
  // ambr_check_for_copper_link_AmbriB, which carries them out when the link appears later.
  if (!link) {
    NAL_DEBUGOUT("%s: Unable to establish link!!!\n");
    return AMBR_SUCCESS;
  }
  NAL_DEBUGOUT("%s: Valid link established!!!\n");
  // With speed and duplex forced, AmbriB's MAC has to be told what the PHY resolved; AmbriC needs
  // just the collision distance.
  if (IsAmbriB(hw)) {
    status = ambr_config_mac_to_phy_AmbriB(hw);
    if (status != AMBR_SUCCESS) return status;
  } else {
    hw->mac.ops.config_collision_dist(hw);
  }
  return ambr_config_fc_after_link_up_generic(hw);
}

s32 ambr_phy_force_speed_duplex_AmbriB(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const s32 status = ambr_phy_force_speed_duplex_m88(hw);
  // The cycle follows only a successful force with autonegotiation off, and for either duplex at
  // 10 Mb/s; a forced 100 Mb/s link returns the m88 result unchanged.
  if (status == AMBR_SUCCESS && !hw->mac.autoneg &&
      (hw->mac.forced_speed_duplex & (AMBR_FORCED_10_HALF | AMBR_FORCED_10_FULL))) {
    return ambr_forced_10_link_cycle_AmbriB(hw);
  }
  return status;
}

// A forced 10 Mb/s link comes up reliably only after the PHY's link is
// cycled through the register window.
s32 ambr_forced_10_link_cycle_AmbriB(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.ops.write_reg == nullptr) return AMBR_SUCCESS;
  // Selects page 0x19, writes it with all ones, and puts the page register back to 0 so that later
  // accesses find the usual page.
  s32 status = WritePhySequence(hw, {{AMBR_M88_PHY_PAGE_ADDR, 0x0019},
                                     {AMBR_M88_PHY_PAGE_DATA, 0xFFFF},
                                     {AMBR_M88_PHY_PAGE_ADDR, 0}});
  if (status != AMBR_SUCCESS) return status;

  // At most 20 rounds of 100 ms. Running out of rounds is not an error: the sequence goes on
  // regardless. With the fixed waits below, a call can take 3.15 s or more, so it must run where
  // sleeping that long is allowed.
  for (u32 i = 0; i < 20; i++) {
    u16 value = 0;
    status = ReadPhy(hw, AMBR_PHY_STATUS, &value);
    // The status register holds latched bits, so the first read may report the past; the value of
    // the second is the one tested.
    if (status == AMBR_SUCCESS) status = ReadPhy(hw, AMBR_PHY_STATUS, &value);
    if (status != AMBR_SUCCESS) return status;
    // Done when nothing but the link bit remains: 0x0004 and 0x0000 end the wait, 0x7949 continues
    // it.
    if ((value & kPhyStatusIgnoringLink) == 0) break;
    NalDelayMilliseconds(100);
  }
  NalDelayMilliseconds(1000);

  status = WritePhy(hw, AMBR_M88_PHY_PAGE_ADDR, 0x0019);
  if (status != AMBR_SUCCESS) return status;
  // Page 0x19 is released in steps 50 ms apart: 0xFFF0, then 0xFF00, and finally 0 together with
  // the return to page 0.
  for (u16 value : {0xFFF0, 0xFF00}) {
    NalDelayMilliseconds(50);
    status = WritePhy(hw, AMBR_M88_PHY_PAGE_DATA, value);
    if (status != AMBR_SUCCESS) return status;
  }
  NalDelayMilliseconds(50);
  status = WritePhySequence(hw, {{AMBR_M88_PHY_PAGE_DATA, 0}, {AMBR_M88_PHY_PAGE_ADDR, 0}});
  if (status != AMBR_SUCCESS) return status;

  bool link = false;
  // The link state found is dropped; the caller learns only whether the PHY could be read.
  return ambr_phy_has_link_generic(hw, 20, 100000, &link);
}

// The MAC takes the speed and duplex the PHY resolved.
s32 ambr_config_mac_to_phy_AmbriB(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.ops.read_reg == nullptr) return AMBR_SUCCESS;
  // The speed bits are cleared first, so 10 Mb/s needs no branch below: it is what remains when
  // neither 1000 nor 100 matches.
  u32 ctrl = (ambr_read_reg(hw, AMBR_CTRL) | AMBR_CTRL_FRCSPD | AMBR_CTRL_FRCDPX) & ~kCtrlSpeedBits;
  u16 status_reg = 0;
  const s32 status = ReadPhy(hw, AMBR_M88_PHY_SPEC_STATUS, &status_reg);
  // CTRL has not been written yet, so a failed read leaves the MAC with its former settings.
  if (status != AMBR_SUCCESS) return status;
  ctrl &= ~AMBR_CTRL_FD;
  // Worked values: 0xA000 gives 1000 Mb/s full duplex, 0x4000 gives 100 Mb/s half duplex, 0x2000
  // gives 10 Mb/s full duplex.
  if (status_reg & kM88SpecStatusFullDuplex) ctrl |= AMBR_CTRL_FD;
  hw->mac.ops.config_collision_dist(hw);
  if ((status_reg & kM88SpecStatusSpeed) == kM88SpecStatus1000)
    ctrl |= AMBR_CTRL_SPEED_1000;
  else if ((status_reg & kM88SpecStatusSpeed) == kM88SpecStatus100)
    ctrl |= AMBR_CTRL_SPEED_100;
  ambr_write_reg(hw, AMBR_CTRL, ctrl);
  return AMBR_SUCCESS;
}

// A forced link has nothing to resolve: -3 tells the caller so.
s32 ambr_check_for_copper_link_AmbriB(struct ambr_hw* hw) {
  struct ambr_mac_info* mac = &hw->mac;
  NAL_DEBUGFUNC();
  // The flag says that the link state is in question. While it is clear, a call costs no PHY
  // access.
  if (!mac->get_link_status) return AMBR_SUCCESS;
  bool link = false;
  s32 status = ambr_phy_has_link_generic(hw, 1, 0, &link);
  if (status != AMBR_SUCCESS) return status;
  // The flag stays set here, so the next call looks again; it is cleared only once a link has been
  // seen.
  if (!link) return AMBR_SUCCESS;
  mac->get_link_status = false;
  ambr_check_downshift_generic(hw);

  if (!mac->autoneg) {
    if (mac->forced_speed_duplex & (AMBR_FORCED_10_HALF | AMBR_FORCED_10_FULL)) {
      // The cycle takes the link down and up, which would raise link change interrupts of its own,
      // so all interrupts are masked while it runs.
      ambr_write_reg(hw, AMBR_IMC, 0xFFFFFFFF);
      ambr_forced_10_link_cycle_AmbriB(hw);
      // Reading ICR clears every pending cause. Those other than the link change are raised again
      // through ICS, so that events arriving during the cycle are not lost, and only then are
      // interrupts enabled.
      const u32 icr = ambr_read_reg(hw, AMBR_ICR);
      ambr_write_reg(hw, AMBR_ICS, icr & ~AMBR_ICR_LSC);
      ambr_write_reg(hw, AMBR_IMS, AMBR_IMS_LEGACY_ENABLE);
    }
    return AMBR_ERR_CONFIG;
  }

  if (IsAmbriB(hw)) {
    status = ambr_config_mac_to_phy_AmbriB(hw);
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: Error configuring MAC to PHY settings\n");
      return status;
    }
  } else {
    mac->ops.config_collision_dist(hw);
  }
  const s32 result = ambr_config_fc_after_link_up_generic(hw);
  // A flow control failure is logged and returned at the end, so that the store-bad-packets
  // setting below is still brought up to date.
  if (result != AMBR_SUCCESS) NAL_DEBUGOUT("%s: Error configuring flow control\n");

  // At 1000 Mb/s the TBI workaround keeps store-bad-packets on.
  if (ambr_tbi_compatibility_enabled_AmbriB(hw)) {
    u16 speed = 0;
    u16 duplex = 0;
    status = mac->ops.get_link_up_info(hw, &speed, &duplex);
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: Error getting link speed and duplex\n");
      return status;
    }
    const u32 rctl = ambr_read_reg(hw, AMBR_RCTL);
    if (speed == AMBR_SPEED_1000) {
      // The flag and the RCTL bit change together, and RCTL is written only when the state
      // changes. Repeated checks at the same speed leave the register alone.
      if (!ambr_tbi_sbp_enabled_AmbriB(hw)) {
        ambr_set_tbi_sbp_AmbriB(hw, true);
        ambr_write_reg(hw, AMBR_RCTL, rctl | AMBR_RCTL_SBP);
      }
    } else if (ambr_tbi_sbp_enabled_AmbriB(hw)) {
      ambr_set_tbi_sbp_AmbriB(hw, false);
      ambr_write_reg(hw, AMBR_RCTL, rctl & ~AMBR_RCTL_SBP);
    }
  }
  return result;
}

s32 ambr_setup_fiber_link_AmbriB(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  // The value without link reset is prepared here but written only after flow control is
  // committed, so the link starts negotiating with those settings already in place.
  const u32 ctrl = ambr_read_reg(hw, AMBR_CTRL) & ~AMBR_CTRL_LRST;
  hw->mac.ops.config_collision_dist(hw);
  const s32 status = ambr_commit_fc_settings_generic(hw);
  if (status != AMBR_SUCCESS) return status;
  NAL_DEBUGOUT("%s: Auto-negotiation enabled\n");
  ambr_write_reg(hw, AMBR_CTRL, ctrl);
  ambr_write_flush(hw);
  NalDelayMilliseconds(1);
  // The pin reads low when the optics see a signal. Without one there is no point in polling, and
  // the result is still success; ambr_check_for_fiber_link_AmbriB follows the link afterwards.
  if (!(ambr_read_reg(hw, AMBR_CTRL) & kCtrlSignalPin)) {
    return ambr_poll_fiber_serdes_link_generic(hw);
  }
  NAL_DEBUGOUT("%s: No signal detected\n");
  return AMBR_SUCCESS;
}

// A signal without link and without the partner's configuration: the first
// check only marks autonegotiation failed, the next forces the link; a
// partner that sends its configuration again gets autonegotiation back.
s32 ambr_check_for_fiber_link_AmbriB(struct ambr_hw* hw) {
  struct ambr_mac_info* mac = &hw->mac;
  NAL_DEBUGFUNC();
  const u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  const u32 status = ambr_read_reg(hw, AMBR_STATUS);
  const u32 rxcw = ambr_read_reg(hw, AMBR_RX_CONFIG_WORD);

  if (!(ctrl & kCtrlSignalPin) && !(status & AMBR_STATUS_LU) && !(rxcw & AMBR_RXCW_C)) {
    if (!mac->autoneg_failed) {
      mac->autoneg_failed = true;
      return AMBR_SUCCESS;
    }
    NAL_DEBUGOUT("%s: NOT RXing /C/, disable AutoNeg and force link.\n");
    // Only the register loses the autonegotiation bit. mac->tx_config_word keeps it, which is what
    // lets the branch below restore the full word later.
    ambr_write_reg(hw, AMBR_TX_CONFIG_WORD, mac->tx_config_word & ~AMBR_TXCW_ANE);
    ambr_write_reg(hw, AMBR_CTRL, ambr_read_reg(hw, AMBR_CTRL) | AMBR_CTRL_SLU | AMBR_CTRL_FD);
    const s32 fc = ambr_config_fc_after_link_up_generic(hw);
    if (fc != AMBR_SUCCESS) NAL_DEBUGOUT("%s: Error configuring flow control\n");
    return fc;
  }
  // SLU set means that the link is being forced, and a received configuration word means that the
  // partner negotiates, so both are needed before forcing is given up.
  if ((ctrl & AMBR_CTRL_SLU) && (rxcw & AMBR_RXCW_C)) {
    NAL_DEBUGOUT("%s: RXing /C/, enable AutoNeg and stop forcing link.\n");
    ambr_write_reg(hw, AMBR_TX_CONFIG_WORD, mac->tx_config_word);
    ambr_write_reg(hw, AMBR_CTRL, ctrl & ~AMBR_CTRL_SLU);
    mac->serdes_has_link = true;
  }
  return AMBR_SUCCESS;
}

// ---- LEDs, VLAN filter, statistics ----

// The LED hangs on software pin 0, driven low on AmbriC's copper boards.
s32 ambr_led_on_AmbriB(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  // The pin is made an output in the same write that sets its level.
  u32 ctrl = ambr_read_reg(hw, AMBR_CTRL) | AMBR_CTRL_SWDPIO0;
  if (!IsAmbriB(hw) && IsCopper(hw))
    ctrl &= ~AMBR_CTRL_SWDPIN0;
  else
    ctrl |= AMBR_CTRL_SWDPIN0;
  ambr_write_reg(hw, AMBR_CTRL, ctrl);
  return AMBR_SUCCESS;
}

s32 ambr_led_off_AmbriB(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 ctrl = ambr_read_reg(hw, AMBR_CTRL) | AMBR_CTRL_SWDPIO0;
  // The exact reverse of ambr_led_on_AmbriB; a change of polarity has to be made in both.
  if (!IsAmbriB(hw) && IsCopper(hw))
    ctrl |= AMBR_CTRL_SWDPIN0;
  else
    ctrl &= ~AMBR_CTRL_SWDPIN0;
  ambr_write_reg(hw, AMBR_CTRL, ctrl);
  return AMBR_SUCCESS;
}

// AmbriC: a write to an odd entry also lands on the even entry before it,
// which is written back afterwards.
void ambr_write_vfta_AmbriB(struct ambr_hw* hw, u32 offset, u32 value) {
  NAL_DEBUGFUNC();
  if (hw->mac.type != ambr_AmbriC || (offset & 1) == 0) {
    ambr_write_vfta_generic(hw, offset, value);
    return;
  }
  // The even neighbour must be read before the odd entry is written. For offset 5, entry 4 is
  // saved, entry 5 written, and entry 4 written back. The flush in between makes sure that the odd
  // write has landed before the repair.
  const u32 saved = ambr_read_reg_array(hw, AMBR_VLAN_FILTER, offset - 1);
  ambr_write_reg_array(hw, AMBR_VLAN_FILTER, offset, value);
  ambr_write_flush(hw);
  ambr_write_reg_array(hw, AMBR_VLAN_FILTER, offset - 1, saved);
  ambr_write_flush(hw);
}

void ambr_clear_hw_cntrs_AmbriB(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_clear_pci_statistics(hw, AMBR_PCI_STATISTICS_AMBRIB);
}

// ---- TBI compatibility (AmbriB) ----

namespace {

// Gate for the workaround's functions: on other models it logs under the caller's name and
// refuses, so queries answer false and ambr_set_tbi_compatibility_AmbriB changes nothing.
bool TbiModel(struct ambr_hw* hw, const char* name) {
  if (IsAmbriB(hw)) return true;
  NAL_DEBUGOUT_AS(name, "%s: TBI compatibility workaround for AmbriB only.\n");
  return false;
}

// One less, never below zero.
void Decrement(u64* counter) {
  if (*counter != 0) --*counter;
}

}  // namespace

void ambr_set_tbi_compatibility_AmbriB(struct ambr_hw* hw, bool state) {
  NAL_DEBUGFUNC();
  // Only kTbiEnabled changes here; the store-bad-packets flag has its own setter.
  if (!TbiModel(hw, __func__)) return;
  if (state)
    Tbi(hw) |= kTbiEnabled;
  else
    Tbi(hw) &= ~kTbiEnabled;
}

bool ambr_tbi_compatibility_enabled_AmbriB(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return TbiModel(hw, __func__) && (Tbi(hw) & kTbiEnabled) != 0;
}

bool ambr_tbi_sbp_enabled_AmbriB(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return TbiModel(hw, __func__) && (Tbi(hw) & kTbiSbp) != 0;
}

void ambr_set_tbi_sbp_AmbriB(struct ambr_hw* hw, bool state) {
  NAL_DEBUGFUNC();
  // Store-bad-packets can be switched on only while the workaround is enabled; a request made
  // without it clears the flag instead. Switching off needs no condition.
  if (state && ambr_tbi_compatibility_enabled_AmbriB(hw))
    Tbi(hw) |= kTbiSbp;
  else
    Tbi(hw) &= ~kTbiSbp;
}

// One frame the workaround accepted: it was counted as a CRC error and its
// length includes one byte too many. A counter at zero stays at zero.
void ambr_tbi_fix_rx_stats_AmbriB(struct ambr_hw* hw, u64* stats, u32 frame_length,
                                  const u8* destination, u32 max_frame_size) {
  NAL_DEBUGFUNC();
  if (!ambr_tbi_sbp_enabled_AmbriB(hw)) return;
  // The frame length must be at least 1, as zero would wrap to 0xFFFFFFFF. Everything below works
  // with the corrected length.
  const u32 length = frame_length - 1;
  Decrement(&stats[AMBR_TBI_STAT_CRC_ERRORS]);
  stats[AMBR_TBI_STAT_RX_GOOD]++;
  stats[AMBR_TBI_STAT_RX_GOOD_OCTETS] += length;

  bool broadcast = true;
  // Broadcast is tested before multicast because an address of all ones also has the group bit set
  // in its first byte.
  for (int i = 0; i < 6; i++) broadcast = broadcast && destination[i] == 0xFF;
  if (broadcast)
    stats[AMBR_TBI_STAT_RX_BROADCAST]++;
  else if (destination[0] & 0x01)
    stats[AMBR_TBI_STAT_RX_MULTICAST]++;

  // A frame of exactly the maximum size was one byte over it when the hardware counted it, and so
  // went into the oversize count.
  if (length == max_frame_size) Decrement(&stats[AMBR_TBI_STAT_RX_OVERSIZE]);

  // The bin boundaries: a frame one byte shorter than counted moves down
  // one bin at each boundary.
  static constexpr struct {
    u32 length;
    u32 bin;  // the bin it belongs to; the one above loses the count
  } kBins[] = {{64, 0}, {127, 1}, {255, 2}, {511, 3}, {1023, 4}};
  // A corrected length of 127 was counted as 128, in bin 2: bin 1 gains one and bin 2 loses one. A
  // length of 200 matches no boundary, since 201 falls into the same bin. The six bins must be
  // consecutive in the array, starting at AMBR_TBI_STAT_RX_64.
  for (const auto& b : kBins) {
    if (length != b.length) continue;
    stats[AMBR_TBI_STAT_RX_64 + b.bin]++;
    Decrement(&stats[AMBR_TBI_STAT_RX_64 + b.bin + 1]);
  }
  // The top of the last bin has no bin above it to take the count from, so there is only the
  // addition.
  if (length == 1522) stats[AMBR_TBI_STAT_RX_64 + 5]++;
}

// Has to be called before ambr_init_phy_params_AmbriB to have an effect, as that is where the flag
// is read. On other models the request is ignored.
void ambr_disable_init_phy_AmbriB(struct ambr_hw* hw, bool state) {
  NAL_DEBUGFUNC();
  if (IsAmbriB(hw)) hw->dev_spec.AmbriB.init_phy_disabled = state;
}

bool ambr_init_phy_disabled_AmbriB(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return IsAmbriB(hw) && hw->dev_spec.AmbriB.init_phy_disabled;
}
