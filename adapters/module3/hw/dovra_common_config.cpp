// Register recipes shared by several Dovra MAC types: anti-spoofing, the
// packet-buffer split, relaxed ordering, receive enable and disable, the
// user-priority map, the pending-transmit clear of the resets with its
// completion-timeout budget, the manageability checks and the address-list
// helpers of the filter code.
#include "dovra_common.h"
#include "nalos.h"

namespace {

constexpr s32 kMaxPools = 64;
constexpr u32 kFactpsMngcg = 0x20000000;  // bit 29 of the function-active register
constexpr u32 kFwsmModeMask = 0xE;
constexpr u32 kFwsmModePassThrough = 0x4;
constexpr u32 kFwsmManageabilityPresent = 0x4;

// The anti-spoofing register of a VF's group of eight, or false for a VF
// outside the 64 (VF 64 would land in the VM loopback register, negative
// ones below the array).
bool SpoofRegister(s32 vf, u32* reg) {
  if (vf < 0 || vf >= kMaxPools) return false;
  *reg = DOVRA_PFVFSPOOF + 4 * static_cast<u32>(vf / 8);
  return true;
}

void SetSpoofBit(struct dovra_hw* hw, const char* routine, s32 vf, u32 bit, bool enable) {
  u32 reg = 0;
  if (!SpoofRegister(vf, &reg)) {
    NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: VF %d out of range\n", routine, vf);
    return;
  }
  u32 value = dovra_read_reg(hw, reg);
  if (enable) {
    value |= bit;
  } else {
    value &= ~bit;
  }
  dovra_write_reg(hw, reg, value);
}

}  // namespace

void dovra_set_mac_anti_spoofing(struct dovra_hw* hw, bool enable, s32 vf) {
  NAL_DEBUGFUNC();
  if (hw->mac.type == dovra_mac_DovraA) return;
  SetSpoofBit(hw, __func__, vf, 1u << (vf & 7), enable);
}

void dovra_set_vlan_anti_spoofing(struct dovra_hw* hw, bool enable, s32 vf) {
  NAL_DEBUGFUNC();
  if (hw->mac.type == dovra_mac_DovraA) return;
  SetSpoofBit(hw, __func__, vf, 1u << (8 + (vf & 7)), enable);
}

void dovra_set_rxpba_generic(struct dovra_hw* hw, s32 num_pb, u32 headroom, s32 strategy) {
  NAL_DEBUGFUNC();
  if (num_pb == 0) num_pb = 1;
  // Eight buffers of each kind; a headroom as large as the buffer leaves
  // nothing to split. Such requests change nothing.
  if (num_pb < 0 || num_pb > static_cast<s32>(DOVRA_MAX_TRAFFIC_CLASS)) {
    NAL_DEBUGOUT("%s: Invalid packet buffer count %d\n", num_pb);
    return;
  }
  if (headroom >= hw->mac.rx_pb_size) {
    NAL_DEBUGOUT("%s: Headroom %u leaves no packet buffer\n", headroom);
    return;
  }
  const u32 count = static_cast<u32>(num_pb);
  const u32 available = hw->mac.rx_pb_size - headroom;
  if (strategy == static_cast<s32>(DOVRA_RXPBA_EQUAL)) {
    for (u32 i = 0; i < count; i++)
      dovra_write_reg(hw, DOVRA_RXPBSIZE0 + 4 * i, (available / count) << 10);
  } else if (strategy == static_cast<s32>(DOVRA_RXPBA_WEIGHTED)) {
    const u32 share = available * 5 / (count * 4);
    const u32 half = count / 2;
    for (u32 i = 0; i < half; i++) dovra_write_reg(hw, DOVRA_RXPBSIZE0 + 4 * i, share << 10);
    const u32 rest = (available - share * half) / (count - half);
    for (u32 i = half; i < count; i++) dovra_write_reg(hw, DOVRA_RXPBSIZE0 + 4 * i, rest << 10);
  }
  const u32 tx_size = DOVRA_TXPBSIZE_MAX / count;
  const u32 threshold = (tx_size >> 10) - DOVRA_TXPKT_SIZE_MAX;
  for (u32 i = 0; i < count; i++) {
    dovra_write_reg(hw, DOVRA_TXPBSIZE0 + 4 * i, tx_size);
    dovra_write_reg(hw, DOVRA_TXPBTHRESH0 + 4 * i, threshold);
  }
  for (u32 i = count; i < DOVRA_MAX_TRAFFIC_CLASS; i++) {
    dovra_write_reg(hw, DOVRA_RXPBSIZE0 + 4 * i, 0);
    dovra_write_reg(hw, DOVRA_TXPBSIZE0 + 4 * i, 0);
    dovra_write_reg(hw, DOVRA_TXPBTHRESH0 + 4 * i, 0);
  }
}

void dovra_enable_relaxed_ordering_gen2(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  for (u32 i = 0; i < hw->mac.max_tx_queues; i++) {
    const u32 reg = dovra_read_reg(hw, DOVRA_DCA_TXCTRL(i));
    dovra_write_reg(hw, DOVRA_DCA_TXCTRL(i), reg | DOVRA_DCA_TXCTRL_DESC_WRO_EN);
  }
  for (u32 i = 0; i < hw->mac.max_rx_queues; i++) {
    const u32 reg = dovra_read_reg(hw, DOVRA_DCA_RXCTRL(i));
    dovra_write_reg(hw, DOVRA_DCA_RXCTRL(i),
                    reg | DOVRA_DCA_RXCTRL_DATA_WRO_EN | DOVRA_DCA_RXCTRL_HEAD_WRO_EN);
  }
}

void dovra_disable_rx_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 rxctrl = dovra_read_reg(hw, DOVRA_RXCTRL);
  if (!(rxctrl & DOVRA_RXCTRL_RXEN)) return;
  if (hw->mac.type != dovra_mac_DovraA) {
    // The VM-to-VM loopback is off while reception is, and comes back with it.
    const u32 pfdtxgswc = dovra_read_reg(hw, DOVRA_PFDTXGSWC);
    if (pfdtxgswc & DOVRA_PFDTXGSWC_VT_LBEN) {
      dovra_write_reg(hw, DOVRA_PFDTXGSWC, pfdtxgswc & ~DOVRA_PFDTXGSWC_VT_LBEN);
      hw->mac.set_lben = true;
    } else {
      hw->mac.set_lben = false;
    }
  }
  dovra_write_reg(hw, DOVRA_RXCTRL, rxctrl & ~DOVRA_RXCTRL_RXEN);
}

void dovra_enable_rx_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 rxctrl = dovra_read_reg(hw, DOVRA_RXCTRL);
  dovra_write_reg(hw, DOVRA_RXCTRL, rxctrl | DOVRA_RXCTRL_RXEN);
  if (hw->mac.type != dovra_mac_DovraA && hw->mac.set_lben) {
    const u32 pfdtxgswc = dovra_read_reg(hw, DOVRA_PFDTXGSWC);
    dovra_write_reg(hw, DOVRA_PFDTXGSWC, pfdtxgswc | DOVRA_PFDTXGSWC_VT_LBEN);
    hw->mac.set_lben = false;
  }
}

void dovra_dcb_get_up_to_tc_map(struct dovra_hw* hw, u8* map) {
  NAL_DEBUGFUNC();
  const u32 reg = dovra_read_reg(hw, DOVRA_UP2TC);
  for (u32 i = 0; i < DOVRA_MAX_TRAFFIC_CLASS; i++) map[i] = static_cast<u8>((reg >> (3 * i)) & 7);
}

void dovra_clear_tx_pending(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (!(hw->mac.flags & DOVRA_FLAGS_DOUBLE_RESET_REQUIRED)) return;
  // Loopback keeps the transmits from reaching the wire while they drain.
  const u32 hlreg0 = dovra_read_reg(hw, DOVRA_HLREG0);
  dovra_write_reg(hw, DOVRA_HLREG0, hlreg0 | DOVRA_HLREG0_LPBK);
  dovra_write_flush(hw);
  NalDelayMilliseconds(3);
  const u32 polls = dovra_pcie_timeout_poll(hw);
  for (u32 i = 0; i < polls; i++) {
    NalDelayMicroseconds(100);
    if (!(_NalReadPciExWord(hw->back, DOVRA_PCI_DEVICE_STATUS) &
          DOVRA_PCI_DEVICE_STATUS_TRANSACTION_PENDING)) {
      break;
    }
  }
  const u32 gcr_ext = dovra_read_reg(hw, DOVRA_GCR_EXT);
  dovra_write_reg(hw, DOVRA_GCR_EXT, gcr_ext | DOVRA_GCR_EXT_BUFFERS_CLEAR);
  dovra_write_flush(hw);
  NalDelayMicroseconds(20);
  dovra_write_reg(hw, DOVRA_GCR_EXT, gcr_ext);
  dovra_write_reg(hw, DOVRA_HLREG0, hlreg0);
}

// Polls of 100 us, from the completion-timeout range code with a 10 % margin.
u32 dovra_pcie_timeout_poll(struct dovra_hw* hw) {
  u32 count = 800;
  switch (_NalReadPciExWord(hw->back, DOVRA_PCI_DEVICE_CONTROL2) & 0xF) {
    case 6:
      count = 1300;
      break;
    case 9:
      count = 5200;
      break;
    case 10:
      count = 20000;
      break;
    case 13:
      count = 80000;
      break;
    case 14:
      count = 34000;
      break;
    default:
      break;
  }
  return count * 11 / 10;
}

bool dovra_mng_present(struct dovra_hw* hw) {
  if (hw->mac.type <= dovra_mac_DovraA) return false;
  return (dovra_read_reg(hw, dovra_mval(hw, DOVRA_MV_FWSM)) & kFwsmManageabilityPresent) != 0;
}

bool dovra_mng_enabled(struct dovra_hw* hw) {
  const u32 fwsm = dovra_read_reg(hw, dovra_mval(hw, DOVRA_MV_FWSM));
  if ((fwsm & kFwsmModeMask) != kFwsmModePassThrough) return false;
  if (!(dovra_read_reg(hw, DOVRA_MANC) & DOVRA_MANC_RCV_TCO_EN)) return false;
  if (hw->mac.type <= dovra_mac_DovraC) {
    if (dovra_read_reg(hw, dovra_mval(hw, DOVRA_MV_FACTPS)) & kFactpsMngcg) return false;
  }
  return true;
}

void dovra_add_uc_addr(struct dovra_hw* hw, u8* addr, u32 vmdq) {
  NAL_DEBUGFUNC();
  NAL_DEBUGOUT("%s:  UC Addr = %.2X %.2X %.2X %.2X %.2X %.2X\n", addr[0], addr[1], addr[2],
                 addr[3], addr[4], addr[5]);
  if (hw->addr_ctrl.rar_used_count < hw->mac.num_rar_entries) {
    const u32 rar = hw->addr_ctrl.rar_used_count;
    (void)hw->mac.ops.set_rar(hw, rar, addr, vmdq, DOVRA_RAH_AV);
    NAL_DEBUGOUT("%s: Added a secondary address to RAR[%d]\n", rar);
    hw->addr_ctrl.rar_used_count++;
  } else {
    hw->addr_ctrl.overflow_promisc++;
  }
  NAL_DEBUGOUT("%s: dovra_add_uc_addr Complete\n");
}

void dovra_set_mta(struct dovra_hw* hw, u8* mc_addr) {
  NAL_DEBUGFUNC();
  hw->addr_ctrl.mta_in_use++;
  const u32 vector = dovra_mta_vector(hw, mc_addr);
  NAL_DEBUGOUT("%s:  bit-vector = 0x%03X\n", vector);
  hw->mac.mta_shadow[(vector >> 5) & 0x7F] |= 1u << (vector & 0x1F);
}

u32 dovra_mta_vector(struct dovra_hw* hw, u8* mc_addr) {
  u32 vector = 0;
  switch (hw->mac.mc_filter_type) {
    case 0:
      vector = (mc_addr[4] >> 4) | (static_cast<u32>(mc_addr[5]) << 4);
      break;
    case 1:
      vector = (mc_addr[4] >> 3) | (static_cast<u32>(mc_addr[5]) << 5);
      break;
    case 2:
      vector = (mc_addr[4] >> 2) | (static_cast<u32>(mc_addr[5]) << 6);
      break;
    case 3:
      vector = mc_addr[4] | (static_cast<u32>(mc_addr[5]) << 8);
      break;
    default:
      NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: MC filter type param set incorrectly\n", __func__);
      break;
  }
  return vector & 0xFFF;
}
