// The Gallo virtual function: its queues and the defaults the PF prepared in
// them, its reset, and the requests it sends the PF over the PF/VF mailbox.
#include <cstring>

#include "gallo_hw.h"
#include "naldebug.h"
#include "nalos.h"

using namespace gallo_reg;

namespace {

bool IsMulticast(const u8* mac) { return (mac[0] & 1) != 0; }

bool IsZero(const u8* mac) {
  for (int i = 0; i < 6; ++i) {
    if (mac[i] != 0) return false;
  }
  return true;
}

bool IsValidUnicast(const u8* mac) { return !IsMulticast(mac) && !IsZero(mac); }

gallo_status Send(gallo_hw* hw, const u32* msg) {
  if (hw->mbx.ops.enqueue_tx == nullptr) return GALLO_MBX_ERR_NO_MBX;
  return hw->mbx.ops.enqueue_tx(hw, &hw->mbx, msg);
}

}  // namespace

gallo_status gallo_stop_hw_vf(gallo_hw* hw) {
  NAL_DEBUGFUNC();
  const gallo_status err = gallo_stop_hw_generic(hw);
  if (err != GALLO_SUCCESS && err != GALLO_ERR_REQUESTS_PENDING) return err;
  u32 low = 0;
  u32 high = 0;
  const u8* mac = hw->perm_addr;
  if (IsValidUnicast(mac)) {
    low = static_cast<u32>(mac[3]) << 24 | static_cast<u32>(mac[4]) << 16 |
          static_cast<u32>(mac[5]) << 8;
    high = 0xFF000000u | static_cast<u32>(mac[0]) << 16 | static_cast<u32>(mac[1]) << 8 | mac[2];
  }
  for (u32 q = 0; q < hw->max_queues; ++q) {
    gallo_write_reg(hw, Tx(q, kTdbal), low);
    gallo_write_reg(hw, Tx(q, kTdbah), high);
    gallo_write_reg(hw, Rx(q, kRdbal), low);
    gallo_write_reg(hw, Rx(q, kRdbah), high);
    gallo_write_reg(hw, Tx(q, kTdlen), static_cast<u32>(hw->itr_scale) << 9);
  }
  return err;
}

gallo_status gallo_reset_hw_vf(gallo_hw* hw) {
  NAL_DEBUGFUNC();
  const gallo_status err = gallo_stop_hw_vf(hw);
  if (err == GALLO_ERR_REQUESTS_PENDING) {
    ++hw->reset_while_pending;
  } else if (err != GALLO_SUCCESS) {
    return err;
  }
  gallo_write_reg(hw, kVfCtrl, 0x8);
  gallo_write_flush(hw);
  NalDelayMicroseconds(1000);
  gallo_write_reg(hw, kVfCtrl, 0);
  return (gallo_read_reg(hw, kVfCtrl) & 0x8) ? GALLO_ERR_RESET_FAILED : GALLO_SUCCESS;
}

gallo_status gallo_init_hw_vf(gallo_hw* hw) {
  NAL_DEBUGFUNC();
  if (gallo_read_reg(hw, Tx(0, kTxqctl)) == 0xFFFFFFFF ||
      gallo_read_reg(hw, Rx(0, kRxqctl)) == 0xFFFFFFFF) {
    hw->max_queues = 0;
    return GALLO_ERR_NO_RESOURCES;
  }
  const u32 desc0 = gallo_read_reg(hw, Tx(0, kTxDesc));
  u16 count = 1;
  while (count < 16 && desc0 != 0xFFFFFFFF) {
    const u32 desc = gallo_read_reg(hw, Tx(count, kTxDesc));
    if (desc == 0xFFFFFFFF || desc == desc0) break;
    if (gallo_read_reg(hw, Tx(count, kTxqctl)) == 0xFFFFFFFF ||
        gallo_read_reg(hw, Rx(count, kRxqctl)) == 0xFFFFFFFF) {
      break;
    }
    ++count;
  }
  const gallo_status err = gallo_disable_queues_generic(hw, count);
  if (err != GALLO_SUCCESS) {
    hw->max_queues = 0;
    return err;
  }
  hw->max_queues = count;
  hw->default_vid = static_cast<u16>((gallo_read_reg(hw, Tx(0, kTxqctl)) >> 16) & 0xFFF);
  hw->itr_scale = static_cast<u8>((gallo_read_reg(hw, Tx(0, kTdlen)) >> 9) & 0x7);
  return GALLO_SUCCESS;
}

bool gallo_is_slot_appropriate_vf(gallo_hw* hw) {
  (void)hw;
  return true;
}

gallo_status gallo_read_mac_addr_vf(gallo_hw* hw) {
  const u32 low = gallo_read_reg(hw, Tx(0, kTdbal));
  if ((low & 0xFF) != 0) return GALLO_ERR_INVALID_MAC_ADDR;
  const u32 high = gallo_read_reg(hw, Tx(0, kTdbah));
  if ((high >> 24) != 0xFF) return GALLO_ERR_INVALID_MAC_ADDR;
  const u8 mac[6] = {static_cast<u8>(high >> 16), static_cast<u8>(high >> 8),
                     static_cast<u8>(high),       static_cast<u8>(low >> 24),
                     static_cast<u8>(low >> 16),  static_cast<u8>(low >> 8)};
  std::memcpy(hw->perm_addr, mac, 6);
  std::memcpy(hw->addr, mac, 6);
  return GALLO_SUCCESS;
}

gallo_status gallo_update_vlan_vf(gallo_hw* hw, u32 vid, u8 vsi, bool set) {
  if (vsi != 0 || (vid & 0xFFFF) >= 4096 || (vid >> 16) >= 4096) return GALLO_ERR_PARAM;
  u32 msg[3] = {};
  gallo_tlv_msg_init(msg, GALLO_VF_MSG_ID_MAC_VLAN);
  gallo_tlv_attr_put_value(msg, GALLO_MAC_VLAN_ATTR_VLAN, set ? vid : (vid | 0x8000), 4);
  return Send(hw, msg);
}

gallo_status gallo_update_uc_addr_vf(gallo_hw* hw, u16 glort, const u8* mac, u16 vid, bool add,
                                     u8 flags) {
  (void)glort;
  (void)flags;
  if (mac == nullptr || vid >= 4096 || !IsValidUnicast(mac)) return GALLO_ERR_PARAM;
  if (IsValidUnicast(hw->perm_addr) && std::memcmp(mac, hw->perm_addr, 6) != 0) {
    return GALLO_ERR_PARAM;
  }
  u32 msg[4] = {};
  gallo_tlv_msg_init(msg, GALLO_VF_MSG_ID_MAC_VLAN);
  gallo_tlv_attr_put_mac_vlan(msg, GALLO_MAC_VLAN_ATTR_MAC, mac,
                              static_cast<u16>(add ? vid : (vid | 0x8000)));
  return Send(hw, msg);
}

gallo_status gallo_update_mc_addr_vf(gallo_hw* hw, u16 glort, const u8* mac, u16 vid, bool add) {
  (void)glort;
  if (mac == nullptr || vid >= 4096 || !IsMulticast(mac)) return GALLO_ERR_PARAM;
  u32 msg[4] = {};
  gallo_tlv_msg_init(msg, GALLO_VF_MSG_ID_MAC_VLAN);
  gallo_tlv_attr_put_mac_vlan(msg, GALLO_MAC_VLAN_ATTR_MULTICAST, mac,
                              static_cast<u16>(add ? vid : (vid | 0x8000)));
  return Send(hw, msg);
}

gallo_status gallo_update_xcast_mode_vf(gallo_hw* hw, u16 glort, u8 mode) {
  (void)glort;
  if (mode > 3) return GALLO_ERR_PARAM;
  u32 msg[3] = {};
  gallo_tlv_msg_init(msg, GALLO_VF_MSG_ID_LPORT_STATE);
  gallo_tlv_attr_put_value(msg, GALLO_LPORT_STATE_ATTR_XCAST_MODE, mode, 1);
  return Send(hw, msg);
}

void gallo_update_vector_chain_vf(gallo_hw* hw) {
  u32 msg[1] = {};
  gallo_tlv_msg_init(msg, GALLO_VF_MSG_ID_MSIX);
  (void)Send(hw, msg);
}

gallo_status gallo_update_lport_state_vf(gallo_hw* hw, u16 glort, u16 count, bool enable) {
  (void)glort;
  (void)count;
  hw->dglort_map = 0xFFFF;
  u32 msg[2] = {};
  gallo_tlv_msg_init(msg, GALLO_VF_MSG_ID_LPORT_STATE);
  if (!enable) gallo_tlv_attr_put_bool(msg, GALLO_LPORT_STATE_ATTR_DISABLE);
  return Send(hw, msg);
}

void gallo_update_hw_stats_vf(gallo_hw* hw, gallo_hw_stats* stats) {
  gallo_update_hw_stats_q(hw, stats->q, 0, hw->max_queues);
}

void gallo_rebind_hw_stats_vf(gallo_hw* hw, gallo_hw_stats* stats) {
  gallo_unbind_hw_stats_q(stats->q, 0, hw->max_queues);
  gallo_update_hw_stats_vf(hw, stats);
}

gallo_status gallo_configure_dglort_map_vf(gallo_hw* hw, const gallo_dglort_cfg* cfg) {
  (void)hw;
  return cfg == nullptr ? GALLO_ERR_PARAM : GALLO_SUCCESS;
}

gallo_status gallo_init_ops_vf(gallo_hw* hw) {
  NAL_DEBUGFUNC();
  gallo_init_ops_generic(hw);
  gallo_mac_ops& mac = hw->mac_ops;
  mac.reset_hw = gallo_reset_hw_vf;
  mac.init_hw = gallo_init_hw_vf;
  mac.start_hw = gallo_start_hw_generic;
  mac.stop_hw = gallo_stop_hw_vf;
  mac.is_slot_appropriate = gallo_is_slot_appropriate_vf;
  mac.update_vlan = gallo_update_vlan_vf;
  mac.read_mac_addr = gallo_read_mac_addr_vf;
  mac.update_uc_addr = gallo_update_uc_addr_vf;
  mac.update_mc_addr = gallo_update_mc_addr_vf;
  mac.update_xcast_mode = gallo_update_xcast_mode_vf;
  mac.update_vector_chain = gallo_update_vector_chain_vf;
  mac.update_lport_state = gallo_update_lport_state_vf;
  mac.update_hw_stats = gallo_update_hw_stats_vf;
  mac.rebind_hw_stats = gallo_rebind_hw_stats_vf;
  mac.configure_dglort_map = gallo_configure_dglort_map_vf;
  mac.get_host_state = gallo_get_host_state_generic;
  hw->max_msix_vectors = gallo_get_pcie_msix_count_generic(hw);
  return gallo_pfvf_mbx_init(hw, &hw->mbx, gallo_vf_msg_data, 0);
}
