// The receive filters of the Dovra MACs: receive-address entries with their
// pool bitmaps, the secondary unicast and the multicast lists, the SAN
// address kept in the NVM, the VLAN filter table with the per-pool VLAN
// table, the unicast hash table and the transmit-queue toggle of a pool.
#include "dovra_common.h"
#include "nalos.h"

namespace {

constexpr u32 kMaxPools = 64;
constexpr u32 kMaxVlan = 4096;
constexpr u32 kMaxTxQueues = 128;

// The pool argument names one of the 64 pools.
bool PoolInRange(u32 vmdq) {
  return vmdq < kMaxPools;
}

bool RarInRange(struct dovra_hw* hw, const char* routine, u32 index) {
  if (index < hw->mac.num_rar_entries) return true;
  NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: RAR index %d is out of range.\n\n", routine, index);
  return false;
}

void PrintAddress(const char* routine, const char* first, const u8* addr) {
  NalDebugPrint(NAL_DEBUG_MESSAGE, first, routine, addr[0], addr[1], addr[2]);
  NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: %.2X %.2X %.2X\n", routine, addr[3], addr[4], addr[5]);
}

}  // namespace

s32 dovra_set_rar_generic(struct dovra_hw* hw, u32 index, const u8* addr, u32 vmdq,
                          u32 enable_addr) {
  NAL_DEBUGFUNC();
  if (!RarInRange(hw, __func__, index)) return DOVRA_ERR_INVALID_ARGUMENT;
  // A refused pool leaves the entry as it was.
  const s32 status = hw->mac.ops.set_quepart(hw, index, vmdq);
  if (status != DOVRA_SUCCESS) return status;
  const u32 rar_low = static_cast<u32>(addr[0]) | static_cast<u32>(addr[1]) << 8 |
                      static_cast<u32>(addr[2]) << 16 | static_cast<u32>(addr[3]) << 24;
  u32 rar_high = dovra_read_reg(hw, DOVRA_RAH(index));
  rar_high &= 0x7FFF0000;
  rar_high |= static_cast<u32>(addr[4]) | static_cast<u32>(addr[5]) << 8;
  if (enable_addr != 0) rar_high |= DOVRA_RAH_AV;
  dovra_write_reg(hw, DOVRA_RAL(index), rar_low);
  dovra_write_reg(hw, DOVRA_RAH(index), rar_high);
  return DOVRA_SUCCESS;
}

s32 dovra_clear_rar_generic(struct dovra_hw* hw, u32 index) {
  NAL_DEBUGFUNC();
  if (!RarInRange(hw, __func__, index)) return DOVRA_ERR_INVALID_ARGUMENT;
  const u32 rar_high = dovra_read_reg(hw, DOVRA_RAH(index)) & 0x7FFF0000;
  dovra_write_reg(hw, DOVRA_RAL(index), 0);
  dovra_write_reg(hw, DOVRA_RAH(index), rar_high);
  (void)hw->mac.ops.clear_quepart(hw, index, DOVRA_CLEAR_VMDQ_ALL);
  return DOVRA_SUCCESS;
}

s32 dovra_init_rx_addrs_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 rar_entries = hw->mac.num_rar_entries;
  if (dovra_validate_mac_addr(hw->mac.addr) == DOVRA_ERR_INVALID_MAC_ADDR) {
    (void)hw->mac.ops.get_mac_addr(hw, hw->mac.addr);
    PrintAddress(__func__, "%s:  Keeping Current RAR0 Addr =%.2X %.2X %.2X ", hw->mac.addr);
  } else {
    NAL_DEBUGOUT("%s: Overriding MAC Address in RAR[0]\n");
    PrintAddress(__func__, "%s:  New MAC Addr =%.2X %.2X %.2X ", hw->mac.addr);
    (void)hw->mac.ops.set_rar(hw, 0, hw->mac.addr, 0, DOVRA_RAH_AV);
  }
  (void)hw->mac.ops.clear_quepart(hw, 0, DOVRA_CLEAR_VMDQ_ALL);
  hw->addr_ctrl.overflow_promisc = 0;
  hw->addr_ctrl.rar_used_count = 1;

  NAL_DEBUGOUT("%s: Clearing RAR[1-%d]\n", rar_entries - 1);
  for (u32 i = 1; i < rar_entries; i++) {
    dovra_write_reg(hw, DOVRA_RAL(i), 0);
    dovra_write_reg(hw, DOVRA_RAH(i), 0);
  }

  hw->addr_ctrl.mta_in_use = 0;
  dovra_write_reg(hw, DOVRA_MCSTCTRL, hw->mac.mc_filter_type);
  NAL_DEBUGOUT("%s:  Clearing MTA\n");
  for (u32 i = 0; i < hw->mac.mcft_size; i++) dovra_write_reg(hw, DOVRA_MTA + 4 * i, 0);
  (void)dovra_init_uta_tables(hw);
  return DOVRA_SUCCESS;
}

s32 dovra_update_uc_addr_list_generic(struct dovra_hw* hw, u8* addr_list, u32 addr_count,
                                      dovra_mc_addr_itr next) {
  NAL_DEBUGFUNC();
  const u32 old_promisc_setting = hw->addr_ctrl.overflow_promisc;
  // Entry 0 is the station address even before the receive addresses were
  // set up, and no entry past the table is touched.
  u32 used = hw->addr_ctrl.rar_used_count == 0 ? 1 : hw->addr_ctrl.rar_used_count;
  if (used > hw->mac.num_rar_entries) used = hw->mac.num_rar_entries;
  hw->addr_ctrl.rar_used_count = 1;
  hw->addr_ctrl.overflow_promisc = 0;

  NAL_DEBUGOUT("%s: Clearing RAR[1-%d]\n", used);
  for (u32 i = 1; i < used; i++) {
    dovra_write_reg(hw, DOVRA_RAL(i), 0);
    dovra_write_reg(hw, DOVRA_RAH(i), 0);
  }

  for (u32 i = 0; i < addr_count; i++) {
    NAL_DEBUGOUT("%s:  Adding the secondary addresses:\n");
    u32 vmdq = 0;
    u8* addr = next(hw, &addr_list, &vmdq);
    dovra_add_uc_addr(hw, addr, vmdq);
  }

  if (hw->addr_ctrl.overflow_promisc) {
    if (!old_promisc_setting && !hw->addr_ctrl.user_set_promisc) {
      NAL_DEBUGOUT("%s:  Entering address overflow promisc mode\n");
      const u32 fctrl = dovra_read_reg(hw, DOVRA_FCTRL);
      dovra_write_reg(hw, DOVRA_FCTRL, fctrl | DOVRA_FCTRL_UPE);
    }
  } else if (old_promisc_setting && !hw->addr_ctrl.user_set_promisc) {
    NAL_DEBUGOUT("%s:  Leaving address overflow promisc mode\n");
    const u32 fctrl = dovra_read_reg(hw, DOVRA_FCTRL);
    dovra_write_reg(hw, DOVRA_FCTRL, fctrl & ~DOVRA_FCTRL_UPE);
  }
  NAL_DEBUGOUT("%s: dovra_update_uc_addr_list_generic Complete\n");
  return DOVRA_SUCCESS;
}

s32 dovra_update_mc_addr_list_generic(struct dovra_hw* hw, u8* mc_addr_list, u32 mc_addr_count,
                                      dovra_mc_addr_itr next, bool clear) {
  NAL_DEBUGFUNC();
  hw->addr_ctrl.num_mc_addrs = mc_addr_count;
  hw->addr_ctrl.mta_in_use = 0;
  if (clear) {
    NAL_DEBUGOUT("%s:  Clearing MTA\n");
    for (u32& word : hw->mac.mta_shadow) word = 0;
  }
  for (u32 i = 0; i < mc_addr_count; i++) {
    NAL_DEBUGOUT("%s:  Adding the multicast addresses:\n");
    u32 vmdq = 0;
    dovra_set_mta(hw, next(hw, &mc_addr_list, &vmdq));
  }
  for (u32 i = 0; i < hw->mac.mcft_size && i < DOVRA_MTA_WORDS; i++)
    dovra_write_reg(hw, DOVRA_MTA + 4 * i, hw->mac.mta_shadow[i]);
  if (hw->addr_ctrl.mta_in_use > 0)
    dovra_write_reg(hw, DOVRA_MCSTCTRL, DOVRA_MCSTCTRL_MFE | hw->mac.mc_filter_type);
  NAL_DEBUGOUT("%s: dovra_update_mc_addr_list_generic Complete\n");
  return DOVRA_SUCCESS;
}

s32 dovra_enable_mc_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->addr_ctrl.mta_in_use > 0)
    dovra_write_reg(hw, DOVRA_MCSTCTRL, DOVRA_MCSTCTRL_MFE | hw->mac.mc_filter_type);
  return DOVRA_SUCCESS;
}

s32 dovra_disable_mc_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->addr_ctrl.mta_in_use > 0) dovra_write_reg(hw, DOVRA_MCSTCTRL, hw->mac.mc_filter_type);
  return DOVRA_SUCCESS;
}

s32 dovra_set_quepart_generic(struct dovra_hw* hw, u32 rar, u32 vmdq) {
  NAL_DEBUGFUNC();
  if (!RarInRange(hw, __func__, rar)) return DOVRA_ERR_INVALID_ARGUMENT;
  if (!PoolInRange(vmdq)) return DOVRA_ERR_PARAM;
  if (vmdq < 32) {
    const u32 mpsar = dovra_read_reg(hw, DOVRA_MPSAR_LO + 8 * rar);
    dovra_write_reg(hw, DOVRA_MPSAR_LO + 8 * rar, mpsar | 1u << vmdq);
  } else {
    const u32 mpsar = dovra_read_reg(hw, DOVRA_MPSAR_HI + 8 * rar);
    dovra_write_reg(hw, DOVRA_MPSAR_HI + 8 * rar, mpsar | 1u << (vmdq - 32));
  }
  return DOVRA_SUCCESS;
}

s32 dovra_set_quepart_san_mac_generic(struct dovra_hw* hw, u32 vmdq) {
  NAL_DEBUGFUNC();
  if (!PoolInRange(vmdq)) return DOVRA_ERR_PARAM;
  const u32 rar = hw->mac.san_mac_rar_index;
  if (vmdq < 32) {
    dovra_write_reg(hw, DOVRA_MPSAR_LO + 8 * rar, 1u << vmdq);
    dovra_write_reg(hw, DOVRA_MPSAR_HI + 8 * rar, 0);
  } else {
    dovra_write_reg(hw, DOVRA_MPSAR_LO + 8 * rar, 0);
    dovra_write_reg(hw, DOVRA_MPSAR_HI + 8 * rar, 1u << (vmdq - 32));
  }
  return DOVRA_SUCCESS;
}

s32 dovra_clear_quepart_generic(struct dovra_hw* hw, u32 rar, u32 vmdq) {
  NAL_DEBUGFUNC();
  if (!RarInRange(hw, __func__, rar)) return DOVRA_ERR_INVALID_ARGUMENT;
  if (vmdq != DOVRA_CLEAR_VMDQ_ALL && !PoolInRange(vmdq)) return DOVRA_ERR_PARAM;
  u32 mpsar_lo = dovra_read_reg(hw, DOVRA_MPSAR_LO + 8 * rar);
  u32 mpsar_hi = dovra_read_reg(hw, DOVRA_MPSAR_HI + 8 * rar);
  if (mpsar_lo == 0 && mpsar_hi == 0) return DOVRA_SUCCESS;
  if (vmdq == DOVRA_CLEAR_VMDQ_ALL) {
    if (mpsar_lo) {
      dovra_write_reg(hw, DOVRA_MPSAR_LO + 8 * rar, 0);
      mpsar_lo = 0;
    }
    if (mpsar_hi) {
      dovra_write_reg(hw, DOVRA_MPSAR_HI + 8 * rar, 0);
      mpsar_hi = 0;
    }
  } else if (vmdq < 32) {
    mpsar_lo &= ~(1u << vmdq);
    dovra_write_reg(hw, DOVRA_MPSAR_LO + 8 * rar, mpsar_lo);
  } else {
    mpsar_hi &= ~(1u << (vmdq - 32));
    dovra_write_reg(hw, DOVRA_MPSAR_HI + 8 * rar, mpsar_hi);
  }
  // The entry itself goes with its last pool, but for the station and SAN
  // entries.
  if (mpsar_lo == 0 && mpsar_hi == 0 && rar != 0 && rar != hw->mac.san_mac_rar_index)
    (void)hw->mac.ops.clear_rar(hw, rar);
  return DOVRA_SUCCESS;
}

s32 dovra_insert_mac_addr_generic(struct dovra_hw* hw, u8* addr, u32 vmdq) {
  NAL_DEBUGFUNC();
  const u32 addr_low = static_cast<u32>(addr[0]) | static_cast<u32>(addr[1]) << 8 |
                       static_cast<u32>(addr[2]) << 16 | static_cast<u32>(addr[3]) << 24;
  const u32 addr_high = static_cast<u32>(addr[4]) | static_cast<u32>(addr[5]) << 8;
  u32 first_empty = hw->mac.num_rar_entries;
  u32 rar = 0;
  const u32 scan = hw->mac.rar_highwater < hw->mac.num_rar_entries ? hw->mac.rar_highwater
                                                                   : hw->mac.num_rar_entries;
  for (rar = 0; rar < scan; rar++) {
    const u32 rar_high = dovra_read_reg(hw, DOVRA_RAH(rar));
    if (!(rar_high & DOVRA_RAH_AV) && first_empty == hw->mac.num_rar_entries) {
      first_empty = rar;
    } else if ((rar_high & 0xFFFF) == addr_high && dovra_read_reg(hw, DOVRA_RAL(rar)) == addr_low) {
      break;
    }
  }
  s32 status = DOVRA_SUCCESS;
  if (rar < scan) {
    status = dovra_set_quepart(hw, rar, vmdq);
  } else if (first_empty != hw->mac.num_rar_entries) {
    rar = first_empty;
    status = dovra_set_rar(hw, rar, addr, vmdq, DOVRA_RAH_AV);
  } else if (hw->mac.rar_highwater < hw->mac.num_rar_entries) {
    rar = hw->mac.rar_highwater;
    status = dovra_set_rar(hw, rar, addr, vmdq, DOVRA_RAH_AV);
    if (status == DOVRA_SUCCESS) hw->mac.rar_highwater++;
  } else {
    return DOVRA_ERR_INVALID_MAC_ADDR;
  }
  if (status != DOVRA_SUCCESS) return status;
  if (rar == 0) (void)dovra_clear_quepart(hw, rar, 0);
  return static_cast<s32>(rar);
}

s32 dovra_validate_mac_addr(const u8* mac_addr) {
  NAL_DEBUGFUNC();
  if (mac_addr[0] & 0x01) {
    NAL_DEBUGOUT("%s: MAC address is multicast\n");
    return DOVRA_ERR_INVALID_MAC_ADDR;
  }
  bool zero = true;
  for (u32 i = 0; i < 6; i++) zero = zero && mac_addr[i] == 0;
  if (zero) {
    NAL_DEBUGOUT("%s: MAC address is all zeros\n");
    return DOVRA_ERR_INVALID_MAC_ADDR;
  }
  return DOVRA_SUCCESS;
}

s32 dovra_get_san_mac_addr_offset(struct dovra_hw* hw, u16* san_mac_offset) {
  NAL_DEBUGFUNC();
  const s32 status = hw->eeprom.ops.read(hw, DOVRA_SAN_MAC_ADDR_PTR, san_mac_offset);
  if (status != DOVRA_SUCCESS)
    NAL_DEBUGOUT("%s: eeprom at offset %d failed\n", DOVRA_SAN_MAC_ADDR_PTR);
  return status;
}

s32 dovra_get_san_mac_addr_generic(struct dovra_hw* hw, u8* san_mac_addr) {
  NAL_DEBUGFUNC();
  u16 offset = 0;
  if (dovra_get_san_mac_addr_offset(hw, &offset) != DOVRA_SUCCESS || offset == 0 ||
      offset == 0xFFFF) {
    for (u32 i = 0; i < 6; i++) san_mac_addr[i] = 0xFF;
    return DOVRA_SUCCESS;
  }
  hw->mac.ops.set_lan_id(hw);
  if (hw->bus.func) offset = static_cast<u16>(offset + 3);
  for (u32 i = 0; i < 3; i++) {
    u16 data = 0;
    const u16 at = static_cast<u16>(offset + i);
    if (hw->eeprom.ops.read(hw, at, &data) != DOVRA_SUCCESS) {
      NAL_DEBUGOUT("%s: eeprom read at offset %d failed\n", at);
      for (u32 k = 0; k < 6; k++) san_mac_addr[k] = 0xFF;
      return DOVRA_SUCCESS;
    }
    san_mac_addr[2 * i] = static_cast<u8>(data);
    san_mac_addr[2 * i + 1] = static_cast<u8>(data >> 8);
  }
  return DOVRA_SUCCESS;
}

s32 dovra_set_san_mac_addr_generic(struct dovra_hw* hw, const u8* san_mac_addr) {
  NAL_DEBUGFUNC();
  u16 offset = 0;
  if (dovra_get_san_mac_addr_offset(hw, &offset) != DOVRA_SUCCESS || offset == 0 ||
      offset == 0xFFFF) {
    return DOVRA_ERR_NO_SAN_ADDR_PTR;
  }
  hw->mac.ops.set_lan_id(hw);
  if (hw->bus.func) offset = static_cast<u16>(offset + 3);
  for (u32 i = 0; i < 3; i++) {
    const u16 data = static_cast<u16>(san_mac_addr[2 * i] | san_mac_addr[2 * i + 1] << 8);
    (void)hw->eeprom.ops.write(hw, static_cast<u16>(offset + i), data);
  }
  return DOVRA_SUCCESS;
}

// ---- VLAN filter table and the per-pool VLAN table ----

s32 dovra_init_uta_tables_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  NAL_DEBUGOUT("%s:  Clearing UTA\n");
  for (u32 i = 0; i < DOVRA_UTA_WORDS; i++) dovra_write_reg(hw, DOVRA_UTA + 4 * i, 0);
  return DOVRA_SUCCESS;
}

s32 dovra_clear_vfta_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  for (u32 i = 0; i < hw->mac.vft_size; i++) dovra_write_reg(hw, DOVRA_VFTA + 4 * i, 0);
  for (u32 i = 0; i < DOVRA_VLVF_ENTRIES; i++) {
    dovra_write_reg(hw, DOVRA_VLVF + 4 * i, 0);
    dovra_write_reg(hw, DOVRA_VLVFB + 4 * (2 * i), 0);
    dovra_write_reg(hw, DOVRA_VLVFB + 4 * (2 * i + 1), 0);
  }
  return DOVRA_SUCCESS;
}

s32 dovra_set_vfta_generic(struct dovra_hw* hw, u32 vlan, u32 vind, bool vlan_on,
                           bool vlvf_bypass) {
  NAL_DEBUGFUNC();
  if (vlan >= kMaxVlan || vind >= kMaxPools) return DOVRA_ERR_PARAM;
  const u32 regidx = vlan / 32;
  u32 vfta_delta = 1u << (vlan % 32);
  u32 vfta = dovra_read_reg(hw, DOVRA_VFTA + 4 * regidx);
  // The bit changes only when the request changes it.
  vfta_delta &= vlan_on ? ~vfta : vfta;
  vfta ^= vfta_delta;
  const s32 status =
      dovra_set_vlvf_generic(hw, vlan, vind, vlan_on, &vfta_delta, vfta, vlvf_bypass);
  if (status != DOVRA_SUCCESS && !vlvf_bypass) return status;
  if (vfta_delta) dovra_write_reg(hw, DOVRA_VFTA + 4 * regidx, vfta);
  return DOVRA_SUCCESS;
}

s32 dovra_set_vlvf_generic(struct dovra_hw* hw, u32 vlan, u32 vind, bool vlan_on, u32* vfta_delta,
                           u32 vfta, bool vlvf_bypass) {
  NAL_DEBUGFUNC();
  if (vlan >= kMaxVlan || vind >= kMaxPools) return DOVRA_ERR_PARAM;
  if (!(dovra_read_reg(hw, DOVRA_VT_CTL) & DOVRA_VT_CTL_VT_ENABLE)) return DOVRA_SUCCESS;
  const s32 vlvf_index = dovra_find_vlvf_slot(hw, vlan, vlvf_bypass);
  if (vlvf_index < 0) return vlvf_index;
  const u32 slot = static_cast<u32>(vlvf_index);
  const u32 word = DOVRA_VLVFB + 4 * (2 * slot + vind / 32);
  u32 bits = dovra_read_reg(hw, word);
  bits |= 1u << (vind % 32);
  if (!vlan_on) {
    bits ^= 1u << (vind % 32);
    const u32 other = DOVRA_VLVFB + 4 * (2 * slot + 1 - vind / 32);
    if (bits == 0 && dovra_read_reg(hw, other) == 0) {
      // No pool uses the VLAN any more: it leaves the filter table too.
      if (*vfta_delta) dovra_write_reg(hw, DOVRA_VFTA + 4 * (vlan / 32), vfta);
      dovra_write_reg(hw, DOVRA_VLVF + 4 * slot, 0);
      dovra_write_reg(hw, word, 0);
      return DOVRA_SUCCESS;
    }
    // Other pools still use it: the caller keeps the filter-table bit.
    *vfta_delta = 0;
  }
  dovra_write_reg(hw, word, bits);
  dovra_write_reg(hw, DOVRA_VLVF + 4 * slot, DOVRA_VLVF_VIEN | vlan);
  return DOVRA_SUCCESS;
}

s32 dovra_find_vlvf_slot(struct dovra_hw* hw, u32 vlan, bool vlvf_bypass) {
  // Slot 0 belongs to VLAN 0.
  if (vlan == 0) return 0;
  s32 first_empty_slot = vlvf_bypass ? DOVRA_ERR_NO_SPACE : 0;
  const u32 bits = DOVRA_VLVF_VIEN | vlan;
  for (u32 slot = DOVRA_VLVF_ENTRIES - 1; slot > 0; slot--) {
    const u32 value = dovra_read_reg(hw, DOVRA_VLVF + 4 * slot);
    if (value == bits) return static_cast<s32>(slot);
    if (first_empty_slot == 0 && value == 0) first_empty_slot = static_cast<s32>(slot);
  }
  if (first_empty_slot == 0) {
    NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: No space in VLVF.\n\n", __func__);
    return DOVRA_ERR_NO_SPACE;
  }
  return first_empty_slot;
}

s32 dovra_toggle_pool_tx_queues_generic(struct dovra_hw* hw, u32 pool) {
  NAL_DEBUGFUNC();
  if (pool >= kMaxPools) return DOVRA_ERR_PARAM;
  u32 queues_per_pool = 0;
  switch (dovra_read_reg(hw, DOVRA_GCR_EXT) & DOVRA_GCR_EXT_VT_MODE_MASK) {
    case 1:
      queues_per_pool = 8;
      break;
    case 2:
      queues_per_pool = 4;
      break;
    case 3:
      queues_per_pool = 2;
      break;
    default:
      return DOVRA_ERR_CONFIG;
  }
  // The mode has 128 transmit queues: a pool past them has none.
  if ((pool + 1) * queues_per_pool > kMaxTxQueues) return DOVRA_ERR_PARAM;
  for (u32 i = 0; i < queues_per_pool; i++) {
    const u32 q = queues_per_pool * pool + i;
    const u32 txdctl = dovra_read_reg(hw, DOVRA_TXDCTL(q));
    dovra_write_reg(hw, DOVRA_TXDCTL(q), txdctl | DOVRA_TXDCTL_ENABLE);
    dovra_write_flush(hw);
    dovra_write_reg(hw, DOVRA_TXDCTL(q), txdctl & ~DOVRA_TXDCTL_ENABLE);
    dovra_write_flush(hw);
  }
  return DOVRA_SUCCESS;
}
