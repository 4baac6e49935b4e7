// DovraA's reset (the normal one and the one of revision-0 parts), start,
// relaxed ordering and PCI Express completion time-out; and its own flow
// control, receive-address pools, VLAN pool arrays and packet buffers.
#include <initializer_list>

#include "dovra_models.h"
#include "nalos.h"

namespace {

// Caps the relaxed-ordering loops. With DovraA's 32 transmit and 64 receive queues this cap is
// what ends them, so queues 16 and up are not touched.
constexpr u32 kDcaQueues = 16;

// One MAC reset: device reset bit 26, polled for 10 us. False when it never
// cleared.
bool MacReset(struct dovra_hw* hw, const char* routine) {
  // Keeps the other control bits and adds the reset bit; the flush makes sure the device has the
  // write before the polling time starts.
  u32 ctrl = dovra_read_reg(hw, DOVRA_CTRL) | DOVRA_CTRL_RST;
  dovra_write_reg(hw, DOVRA_CTRL, ctrl);
  dovra_write_flush(hw);
  for (u32 i = 0; i < 10; i++) {
    NalDelayMicroseconds(1);
    ctrl = dovra_read_reg(hw, DOVRA_CTRL);
    if (!(ctrl & DOVRA_CTRL_RST)) return true;
  }
  NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: Reset polling failed to complete.\n", routine);
  return false;
}

// What both resets do after the MAC reset: the packet-buffer fix-up bits
// cleared, and the link settings of the first reset kept or put back.
void AfterReset(struct dovra_hw* hw) {
  // Both resets call this after their last MAC reset, since another reset would undo the register
  // writes made here.
  const u32 fixup = dovra_read_reg(hw, DOVRA_PBA_FIXUP);
  dovra_write_reg(hw, DOVRA_PBA_FIXUP, fixup & ~DOVRA_PBA_FIXUP_BITS);
  const u32 autoc = dovra_read_reg(hw, DOVRA_AUTOC);
  // The first reset records AUTOC as the board came up with it. Later resets write that value back
  // if it differs, which also drops any speed limit set through dovra_setup_mac_link_DovraA.
  // dovra_get_link_capabilities_DovraA relies on the saved copy.
  if (!hw->mac.orig_link_settings_stored) {
    hw->mac.orig_autoc = autoc;
    hw->mac.orig_link_settings_stored = true;
  } else if (autoc != hw->mac.orig_autoc) {
    dovra_write_reg(hw, DOVRA_AUTOC, hw->mac.orig_autoc);
  }
}

// Analog registers whose bits 7:4 are cleared once bit 4 of register 0x24
// shows the analog block needs it.
void AnalogFixup(struct dovra_hw* hw) {
  // Starts at 0, so a read that stores nothing ends the routine at the test below.
  u8 analog = 0;
  (void)hw->mac.ops.read_analog_reg8(hw, 0x24, &analog);
  if (!(analog & 0x10)) return;
  (void)hw->mac.ops.read_analog_reg8(hw, 0x24, &analog);
  (void)hw->mac.ops.write_analog_reg8(hw, 0x24, static_cast<u8>(analog & ~0x10));
  // Each register keeps its low four bits: 0xB7 becomes 0x07.
  for (u32 reg : {0x0Bu, 0x0Cu, 0x0Du}) {
    (void)hw->mac.ops.read_analog_reg8(hw, reg, &analog);
    (void)hw->mac.ops.write_analog_reg8(hw, reg, static_cast<u8>(analog & ~0xF0));
  }
}

}  // namespace

// Stops the adapter, prepares the analog block and PHY, resets the MAC, then restores link
// settings and addresses. A failed stop ends it before anything is reset. A MAC reset that times
// out does not: the remaining steps still run and the failure is returned at the end.
s32 dovra_reset_hw_DovraA(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const s32 stop = hw->mac.ops.stop_adapter(hw);
  if (stop != DOVRA_SUCCESS) return stop;
  AnalogFixup(hw);
  // init must precede reset, because it picks the reset routine for an NL PHY. Both are skipped
  // when the PHY must not be reset.
  if (!hw->phy.reset_disable) {
    (void)hw->phy.ops.init(hw);
    (void)hw->phy.ops.reset(hw);
  }
  s32 status = DOVRA_SUCCESS;
  // Runs once, or twice if the double-reset flag is set. The flag is cleared in the pass that sees
  // it, so the loop ends after the second. A failure in the first pass stays in status even if the
  // second succeeds.
  for (bool again = true; again;) {
    if (!MacReset(hw, __func__)) status = DOVRA_ERR_RESET_FAILED;
    NalDelayMilliseconds(50);
    // A master disable that timed out asks for a second reset.
    again = (hw->mac.flags & DOVRA_FLAGS_DOUBLE_RESET_REQUIRED) != 0;
    hw->mac.flags &= ~DOVRA_FLAGS_DOUBLE_RESET_REQUIRED;
  }
  AfterReset(hw);
  (void)hw->mac.ops.get_mac_addr(hw, hw->mac.perm_addr);
  (void)hw->mac.ops.init_rx_addrs(hw);
  return status;
}

// Revision 0 gets ten MAC resets in a row, each preceded by a PCI Express master disable. As in
// the normal reset, one failed round is enough for the returned status to be an error, while the
// rest still runs.
s32 dovra_reset_hw_rev_0_DovraA(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const s32 stop = hw->mac.ops.stop_adapter(hw);
  if (stop != DOVRA_SUCCESS) return stop;
  (void)hw->phy.ops.reset(hw);
  s32 status = DOVRA_SUCCESS;
  for (u32 i = 0; i < 10; i++) {
    (void)dovra_disable_pcie_master(hw);
    if (!MacReset(hw, __func__)) status = DOVRA_ERR_RESET_FAILED;
  }
  NalDelayMilliseconds(50);
  // Looked at once, after all ten rounds, so a request raised in any of them leads to a single
  // extra reset.
  if (hw->mac.flags & DOVRA_FLAGS_DOUBLE_RESET_REQUIRED) {
    hw->mac.flags &= ~DOVRA_FLAGS_DOUBLE_RESET_REQUIRED;
    if (!MacReset(hw, __func__)) status = DOVRA_ERR_RESET_FAILED;
    NalDelayMilliseconds(50);
  }
  AfterReset(hw);
  (void)hw->mac.ops.get_mac_addr(hw, hw->mac.perm_addr);
  return status;
}

// Runs the generic start, then applies DovraA's bus settings: relaxed ordering off for descriptor
// write-back, receive data and header writes, and a completion time-out. If the generic start
// fails none of these are touched. dovra_enable_relaxed_ordering_DovraA sets the same bits again,
// so it has to be called after this routine to have a lasting effect.
s32 dovra_start_hw_DovraA(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const s32 status = dovra_start_hw_generic(hw);
  if (status != DOVRA_SUCCESS) return status;
  // Relaxed ordering off.
  for (u32 i = 0; i < hw->mac.max_tx_queues && i < kDcaQueues; i++) {
    const u32 reg = dovra_read_reg(hw, DOVRA_DCA_TXCTRL_DovraA(i));
    dovra_write_reg(hw, DOVRA_DCA_TXCTRL_DovraA(i), reg & ~DOVRA_DCA_TXCTRL_DESC_WRO_EN);
  }
  for (u32 i = 0; i < hw->mac.max_rx_queues && i < kDcaQueues; i++) {
    const u32 reg = dovra_read_reg(hw, DOVRA_DCA_RXCTRL(i));
    dovra_write_reg(hw, DOVRA_DCA_RXCTRL(i),
                    reg & ~(DOVRA_DCA_RXCTRL_DATA_WRO_EN | DOVRA_DCA_RXCTRL_HEAD_WRO_EN));
  }
  dovra_set_pcie_completion_timeout_DovraA(hw);
  return status;
}

void dovra_enable_relaxed_ordering_DovraA(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  for (u32 i = 0; i < hw->mac.max_tx_queues && i < kDcaQueues; i++) {
    const u32 reg = dovra_read_reg(hw, DOVRA_DCA_TXCTRL_DovraA(i));
    dovra_write_reg(hw, DOVRA_DCA_TXCTRL_DovraA(i), reg | DOVRA_DCA_TXCTRL_DESC_WRO_EN);
  }
  for (u32 i = 0; i < hw->mac.max_rx_queues && i < kDcaQueues; i++) {
    const u32 reg = dovra_read_reg(hw, DOVRA_DCA_RXCTRL(i));
    dovra_write_reg(hw, DOVRA_DCA_RXCTRL(i),
                    reg | DOVRA_DCA_RXCTRL_DATA_WRO_EN | DOVRA_DCA_RXCTRL_HEAD_WRO_EN);
  }
}

// Chooses a completion time-out if none is set. Devices with the version 2 capability take it in
// PCI configuration space, the others in GCR itself. GCR is written back in either case, because
// the resend bit is cleared regardless of who chose the time-out.
void dovra_set_pcie_completion_timeout_DovraA(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u32 gcr = dovra_read_reg(hw, DOVRA_GCR);
  // A time-out already chosen stays.
  if (!(gcr & DOVRA_GCR_CMPL_TMOUT_MASK)) {
    if (gcr & DOVRA_GCR_CAP_VER2) {
      const u16 ctrl2 = _NalReadPciExWord(hw->back, DOVRA_PCI_DEVICE_CONTROL2);
      _NalWritePciExWord(hw->back, DOVRA_PCI_DEVICE_CONTROL2,
                         static_cast<u16>(ctrl2 | DOVRA_PCI_DEVICE_CONTROL2_16ms));
    } else {
      gcr |= DOVRA_GCR_CMPL_TMOUT_10ms;
    }
  }
  gcr &= ~DOVRA_GCR_CMPL_TMOUT_RESEND;
  dovra_write_reg(hw, DOVRA_GCR, gcr);
}

// ---- Flow control, pools, VLAN pool arrays, packet buffers ----

s32 dovra_fc_enable_DovraA(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  // A pause time of 0 is refused before any register is changed.
  if (hw->fc.pause_time == 0) return DOVRA_ERR_INVALID_LINK_SETTINGS;
  const bool tx_pause = (hw->fc.current_mode & dovra_fc_tx_pause) != 0;
  if (tx_pause) {
    for (u32 i = 0; i < DOVRA_MAX_TRAFFIC_CLASS; i++) {
      // A class with a high mark needs a low mark that is non-zero and below it. A high mark of 0
      // means the class sends no pause frames and is not checked.
      if (hw->fc.high_water[i] &&
          (!hw->fc.low_water[i] || hw->fc.low_water[i] >= hw->fc.high_water[i])) {
        NAL_DEBUGOUT("%s: Invalid water mark configuration\n");
        return DOVRA_ERR_INVALID_LINK_SETTINGS;
      }
    }
  }
  // At 1 Gb/s the MAC does not take pause frames.
  u32 speed = 0;
  bool link_up = false;
  (void)hw->mac.ops.check_link(hw, &speed, &link_up, false);
  // Drops the receive half of the request before negotiation: receive-only becomes none, and full
  // becomes transmit-only. The change is stored in requested_mode, so it persists for later calls.
  if (link_up && speed == DOVRA_LINK_SPEED_1GB_FULL) {
    if (hw->fc.requested_mode == dovra_fc_rx_pause) {
      hw->fc.requested_mode = dovra_fc_none;
    } else if (hw->fc.requested_mode == dovra_fc_full) {
      hw->fc.requested_mode = dovra_fc_tx_pause;
    }
  }
  dovra_fc_autoneg(hw);

  // Clears the old enable bits first, so each case below only has to add what its mode needs.
  u32 fctrl = dovra_read_reg(hw, DOVRA_FCTRL) & ~(DOVRA_FCTRL_RFCE | DOVRA_FCTRL_RPFCE);
  u32 fccfg = dovra_read_reg(hw, DOVRA_FCCFG) & ~DOVRA_FCCFG_TFCE_MASK;
  switch (hw->fc.current_mode) {
    case dovra_fc_none:
      break;
    case dovra_fc_rx_pause:
      fctrl |= DOVRA_FCTRL_RFCE;
      break;
    case dovra_fc_tx_pause:
      fccfg |= DOVRA_FCCFG_TFCE_802_3X;
      break;
    case dovra_fc_full:
      fctrl |= DOVRA_FCTRL_RFCE;
      fccfg |= DOVRA_FCCFG_TFCE_802_3X;
      break;
    // Returns before either control register is written, so an unknown mode leaves the hardware's
    // earlier setting in force.
    default:
      NAL_DEBUGOUT("%s: Flow control param set incorrectly\n");
      return DOVRA_ERR_CONFIG;
  }
  fctrl |= DOVRA_FCTRL_DPF;
  dovra_write_reg(hw, DOVRA_FCTRL, fctrl);
  dovra_write_reg(hw, DOVRA_FCCFG, fccfg);

  // Worked out afresh from current_mode, after dovra_fc_autoneg, instead of reusing the earlier
  // tx_pause.
  const bool pause_now = (hw->fc.current_mode & dovra_fc_tx_pause) != 0;
  for (u32 i = 0; i < DOVRA_MAX_TRAFFIC_CLASS; i++) {
    // The marks are shifted left by 10, that is multiplied by 1024: a high mark of 0x60 is written
    // as 0x18000 plus the enable bit. Classes without a mark, or all of them when pause is not
    // sent, are zeroed so no old threshold stays active.
    if (pause_now && hw->fc.high_water[i]) {
      dovra_write_reg(hw, DOVRA_FCRTL_DovraA0 + 8 * i,
                      hw->fc.low_water[i] << 10 | DOVRA_FCRTL_XONE);
      dovra_write_reg(hw, DOVRA_FCRTH_DovraA0 + 8 * i,
                      hw->fc.high_water[i] << 10 | DOVRA_FCRTH_FCEN);
    } else {
      dovra_write_reg(hw, DOVRA_FCRTL_DovraA0 + 8 * i, 0);
      dovra_write_reg(hw, DOVRA_FCRTH_DovraA0 + 8 * i, 0);
    }
  }
  // Copies the 16-bit pause time into both halves, since one register serves two traffic classes:
  // 0x0680 becomes 0x06800680. The refresh value written last is half of it, 0x0340.
  const u32 timer = static_cast<u32>(hw->fc.pause_time) * 0x00010001;
  for (u32 i = 0; i < DOVRA_MAX_TRAFFIC_CLASS / 2; i++)
    dovra_write_reg(hw, DOVRA_FCTTV0 + 4 * i, timer);
  dovra_write_reg(hw, DOVRA_FCRTV, hw->fc.pause_time / 2u);
  return DOVRA_SUCCESS;
}

namespace {

// DovraA's pool field holds 16 pools.
constexpr u32 kPoolsDovraA = 16;

// Guards the receive-address index, which is turned straight into a register address; it has to
// pass before the register is read or written.
bool RarInRange(struct dovra_hw* hw, const char* routine, u32 rar) {
  if (rar < hw->mac.num_rar_entries) return true;
  NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: RAR index %d is out of range.\n", routine, rar);
  return false;
}

}  // namespace

// Ties a receive address to one pool. The field holds a pool number, not a bit per pool, so
// setting a new pool replaces the old one.
s32 dovra_set_quepart_DovraA(struct dovra_hw* hw, u32 rar, u32 vmdq) {
  NAL_DEBUGFUNC();
  if (!RarInRange(hw, __func__, rar)) return DOVRA_ERR_INVALID_ARGUMENT;
  if (vmdq >= kPoolsDovraA) return DOVRA_ERR_PARAM;
  u32 rar_high = dovra_read_reg(hw, DOVRA_RAH(rar));
  rar_high &= ~DOVRA_RAH_VIND_MASK;
  rar_high |= (vmdq << DOVRA_RAH_VIND_SHIFT) & DOVRA_RAH_VIND_MASK;
  dovra_write_reg(hw, DOVRA_RAH(rar), rar_high);
  return DOVRA_SUCCESS;
}

// The pool argument is ignored: as an address has a single pool, the whole field is cleared. The
// write is skipped if it is already 0.
s32 dovra_clear_quepart_DovraA(struct dovra_hw* hw, u32 rar, u32) {
  NAL_DEBUGFUNC();
  if (!RarInRange(hw, __func__, rar)) return DOVRA_ERR_INVALID_ARGUMENT;
  const u32 rar_high = dovra_read_reg(hw, DOVRA_RAH(rar));
  if (rar_high & DOVRA_RAH_VIND_MASK)
    dovra_write_reg(hw, DOVRA_RAH(rar), rar_high & ~DOVRA_RAH_VIND_MASK);
  return DOVRA_SUCCESS;
}

// Updates two tables: the pool of the VLAN, a 4-bit field in one of four arrays, and its bit in
// the filter table. VLAN 109 has array 1, word 3 and shift 20 for the pool, and bit 13 of filter
// word 3. The pool is stored even when vlan_on is false.
s32 dovra_set_vfta_DovraA(struct dovra_hw* hw, u32 vlan, u32 vind, bool vlan_on, bool) {
  NAL_DEBUGFUNC();
  // A pool above 15 would spill into the neighbouring VLANs' fields.
  if (vlan > 4095 || vind >= kPoolsDovraA) return DOVRA_ERR_PARAM;
  const u32 array = (vlan >> 3) & 0x3;
  const u32 word = (vlan >> 5) & 0x7F;
  const u32 shift = (vlan & 0x7) * 4;
  const u32 reg = DOVRA_VFTAVIND + 0x200 * array + 4 * word;
  u32 vind_bits = dovra_read_reg(hw, reg);
  vind_bits &= ~(0xFu << shift);
  vind_bits |= vind << shift;
  dovra_write_reg(hw, reg, vind_bits);

  const u32 vfta_reg = DOVRA_VFTA + 4 * (vlan >> 5);
  u32 vfta = dovra_read_reg(hw, vfta_reg);
  if (vlan_on) {
    vfta |= 1u << (vlan & 0x1F);
  } else {
    vfta &= ~(1u << (vlan & 0x1F));
  }
  dovra_write_reg(hw, vfta_reg, vfta);
  return DOVRA_SUCCESS;
}

s32 dovra_clear_vfta_DovraA(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  for (u32 i = 0; i < hw->mac.vft_size; i++) dovra_write_reg(hw, DOVRA_VFTA + 4 * i, 0);
  // The four pool arrays lie 0x200 bytes apart, which is exactly 128 words of 4 bytes, so vft_size
  // must not exceed 128 or one array would run into the next.
  for (u32 array = 0; array < 4; array++) {
    for (u32 i = 0; i < hw->mac.vft_size; i++)
      dovra_write_reg(hw, DOVRA_VFTAVIND + 0x200 * array + 4 * i, 0);
  }
  return DOVRA_SUCCESS;
}

// Sizes the packet buffers. num_pb matters only for being zero, which leaves everything unchanged;
// the headroom argument is unused. With eight classes both strategies add up to 0x80000 bytes,
// matching the 512 KB in rx_pb_size: 4 * 0x14000 + 4 * 0xC000 weighted, or 8 * 0x10000 equal.
// Changing one size means rebalancing the others.
void dovra_set_rxpba_DovraA(struct dovra_hw* hw, s32 num_pb, u32, s32 strategy) {
  NAL_DEBUGFUNC();
  if (num_pb == 0) return;
  constexpr u32 kWeightedHigh = 0x14000, kWeightedLow = 0xC000, kEqual = 0x10000;
  constexpr u32 kTxSize = 0xA000;
  for (u32 i = 0; i < DOVRA_MAX_TRAFFIC_CLASS; i++) {
    const u32 size = strategy == static_cast<s32>(DOVRA_RXPBA_WEIGHTED)
                         ? (i < 4 ? kWeightedHigh : kWeightedLow)
                         : kEqual;
    dovra_write_reg(hw, DOVRA_RXPBSIZE0 + 4 * i, size);
  }
  for (u32 i = 0; i < DOVRA_MAX_TRAFFIC_CLASS; i++)
    dovra_write_reg(hw, DOVRA_TXPBSIZE0 + 4 * i, kTxSize);
}
