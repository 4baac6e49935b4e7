// Harro default-VSI and promiscuous rules: a port's default receiver or
// sender (recorded in the port record), the default VSI of a logical port,
// and promiscuous rules per packet class and direction in the rule lists.
#include <cstring>

#include "harro_switch_adv.h"

namespace {

const u8 kDummyUcast[6] = {0x02, 0, 0, 0, 0, 0};
const u8 kDummyMcast[6] = {0x03, 0, 0, 0, 0, 0};
const u8 kDummyBcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

enum pkt_class { kNoClass, kUcast, kMcast, kBcast };

// Sends one lookup rule element for f_info: 32 bytes with the add, 16 with
// the removal. The rule index the firmware wrote comes back in rule_id.
harro_status send_one_rule(struct harro_hw* hw, struct harro_fltr_info* f_info, u16 opc,
                           u16* rule_id) {
  const u16 size = opc == harro_aqc_opc_remove_sw_rules ? HARRO_SW_RULE_RX_TX_NO_HDR_SIZE
                                                        : HARRO_SW_RULE_RX_TX_ETH_HDR_SIZE;
  u8* s_rule = static_cast<u8*>(harro_malloc(hw, size));
  if (s_rule == nullptr) return HARRO_ERR_NO_MEMORY;
  harro_fill_lookup_rule(hw, f_info, s_rule, opc);
  const harro_status status = harro_aq_sw_rules(hw, s_rule, size, 1, opc, nullptr);
  if (status == HARRO_SUCCESS && rule_id != nullptr) {
    *rule_id = static_cast<u16>(s_rule[HARRO_SW_RULE_INDEX] | s_rule[HARRO_SW_RULE_INDEX + 1] << 8);
  }
  harro_free(hw, s_rule);
  return status;
}

// The first port record's logical port number (receive rules' source).
u8 first_lport(struct harro_hw* hw) {
  return hw->port_info != nullptr ? hw->port_info[0].lport : 0;
}

}  // namespace

harro_status harro_cfg_dflt_vsi(struct harro_port_info* pi, u16 vsi_handle, bool set,
                                u8 direction) {
  if (pi == nullptr || pi->hw == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_hw* hw = pi->hw;
  if (!harro_is_vsi_valid(hw, vsi_handle)) return HARRO_ERR_INVALID_PARAMETER;
  const u16 hw_vsi_id = harro_get_hw_vsi_num(hw, vsi_handle);

  struct harro_fltr_info f_info;
  std::memset(&f_info, 0, sizeof(f_info));
  f_info.lkup_type = HARRO_SW_LKUP_DFLT;
  f_info.flag = direction;
  f_info.fltr_act = HARRO_FWD_TO_VSI;
  f_info.fwd_id.hw_vsi_id = hw_vsi_id;
  const bool rx = (direction & HARRO_FLTR_RX) != 0;
  if (rx) {
    f_info.src = pi->lport;
    f_info.src_id = HARRO_SRC_ID_LPORT;
    if (!set) {
      // Nothing is set for this direction: the stored rule id names no rule
      // of this port, so nothing is sent.
      if (pi->dflt_rx_vsi_num == HARRO_DFLT_VSI_INVAL) return HARRO_SUCCESS;
      f_info.fltr_rule_id = pi->dflt_rx_vsi_rule_id;
    }
  } else {
    f_info.src_id = HARRO_SRC_ID_VSI;
    f_info.src = hw_vsi_id;
    if (!set) {
      if (pi->dflt_tx_vsi_num == HARRO_DFLT_VSI_INVAL) return HARRO_SUCCESS;
      f_info.fltr_rule_id = pi->dflt_tx_vsi_rule_id;
    }
  }

  const u16 opc = set ? harro_aqc_opc_add_sw_rules : harro_aqc_opc_remove_sw_rules;
  u16 index = 0;
  const harro_status status = send_one_rule(hw, &f_info, opc, &index);
  if (status != HARRO_SUCCESS) return status;

  if ((direction & (HARRO_FLTR_RX | HARRO_FLTR_TX)) == 0) return HARRO_SUCCESS;
  if (set) {
    if (direction & HARRO_FLTR_TX) {
      pi->dflt_tx_vsi_num = hw_vsi_id;
      pi->dflt_tx_vsi_rule_id = index;
    } else {
      pi->dflt_rx_vsi_num = hw_vsi_id;
      pi->dflt_rx_vsi_rule_id = index;
    }
  } else if (direction & HARRO_FLTR_TX) {
    pi->dflt_tx_vsi_num = HARRO_DFLT_VSI_INVAL;
    pi->dflt_tx_vsi_rule_id = HARRO_DFLT_VSI_CLEARED_RULE_ID;
  } else {
    pi->dflt_rx_vsi_num = HARRO_DFLT_VSI_INVAL;
    pi->dflt_rx_vsi_rule_id = HARRO_DFLT_VSI_CLEARED_RULE_ID;
  }
  return HARRO_SUCCESS;
}

harro_status harro_cfg_dflt_vsi_per_port(struct harro_hw* hw, u16 vsi_handle, bool set,
                                         struct harro_port_info* pi) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  if (pi == nullptr || !harro_is_vsi_valid(hw, vsi_handle)) return HARRO_ERR_INVALID_PARAMETER;
  if (!set && pi->dflt_vsi_num == HARRO_DFLT_VSI_INVAL) return HARRO_SUCCESS;  // none set
  const u16 hw_vsi_id = harro_get_hw_vsi_num(hw, vsi_handle);

  struct harro_fltr_info f_info;
  std::memset(&f_info, 0, sizeof(f_info));
  f_info.lkup_type = HARRO_SW_LKUP_DFLT_VSI_LPORT;
  f_info.flag = HARRO_FLTR_RX;
  f_info.src = pi->lport;
  f_info.l_data.raw[0] = pi->lport;
  f_info.src_id = HARRO_SRC_ID_LPORT;
  f_info.fwd_id.hw_vsi_id = hw_vsi_id;
  if (set) {
    f_info.fltr_act = HARRO_FWD_TO_VSI;
  } else {
    f_info.fltr_rule_id = pi->dflt_vsi_rule_id;
  }
  const u16 opc = set ? harro_aqc_opc_add_sw_rules : harro_aqc_opc_remove_sw_rules;
  u16 index = 0;
  const harro_status status = send_one_rule(hw, &f_info, opc, &index);
  if (status != HARRO_SUCCESS) return status;
  if (set) {
    pi->dflt_vsi_num = hw_vsi_id;
    pi->dflt_vsi_rule_id = index;
  } else {
    pi->dflt_vsi_num = HARRO_DFLT_VSI_INVAL;
  }
  return HARRO_SUCCESS;
}

u8 harro_rule_promisc_mask(const struct harro_fltr_info* fi) {
  const bool is_tx = fi->flag == HARRO_FLTR_TX;
  const u8* mac = fi->l_data.mac.mac_addr;
  u8 mask = 0;
  if (mac[0] == 0xFF && mac[1] == 0xFF) {
    mask = is_tx ? HARRO_PROMISC_BCAST_TX : HARRO_PROMISC_BCAST_RX;
  } else if (mac[0] & 0x01) {
    mask = is_tx ? HARRO_PROMISC_MCAST_TX : HARRO_PROMISC_MCAST_RX;
  } else {
    mask = is_tx ? HARRO_PROMISC_UCAST_TX : HARRO_PROMISC_UCAST_RX;
  }
  if (fi->l_data.mac_vlan.vlan_id != 0)
    mask |= is_tx ? HARRO_PROMISC_VLAN_TX : HARRO_PROMISC_VLAN_RX;
  return mask;
}

harro_status harro_set_vsi_promisc(struct harro_hw* hw, u16 vsi_handle, u8 promisc_mask, u16 vid) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  if (!harro_is_vsi_valid(hw, vsi_handle)) return HARRO_ERR_INVALID_PARAMETER;
  const u16 hw_vsi_id = harro_get_hw_vsi_num(hw, vsi_handle);
  const bool vlan = promisc_mask > 63;
  const u8 recipe_id = vlan ? HARRO_SW_LKUP_PROMISC_VLAN : HARRO_SW_LKUP_PROMISC;

  struct harro_fltr_list_entry f_entry;
  std::memset(&f_entry, 0, sizeof(f_entry));
  struct harro_fltr_info& new_fltr = f_entry.fltr_info;
  if (vlan) new_fltr.l_data.mac_vlan.vlan_id = vid;

  pkt_class klass = kNoClass;
  while (promisc_mask != 0) {
    bool is_tx = false;
    // One packet class per pass, the lowest bit first.
    if (promisc_mask & HARRO_PROMISC_UCAST_RX) {
      promisc_mask &= static_cast<u8>(~HARRO_PROMISC_UCAST_RX);
      klass = kUcast;
    } else if (promisc_mask & HARRO_PROMISC_UCAST_TX) {
      promisc_mask &= static_cast<u8>(~HARRO_PROMISC_UCAST_TX);
      klass = kUcast;
      is_tx = true;
    } else if (promisc_mask & HARRO_PROMISC_MCAST_RX) {
      promisc_mask &= static_cast<u8>(~HARRO_PROMISC_MCAST_RX);
      klass = kMcast;
    } else if (promisc_mask & HARRO_PROMISC_MCAST_TX) {
      promisc_mask &= static_cast<u8>(~HARRO_PROMISC_MCAST_TX);
      klass = kMcast;
      is_tx = true;
    } else if (promisc_mask & HARRO_PROMISC_BCAST_RX) {
      promisc_mask &= static_cast<u8>(~HARRO_PROMISC_BCAST_RX);
      klass = kBcast;
    } else if (promisc_mask & HARRO_PROMISC_BCAST_TX) {
      promisc_mask &= static_cast<u8>(~HARRO_PROMISC_BCAST_TX);
      klass = kBcast;
      is_tx = true;
    }
    // The VLAN bit of the pass: receive first.
    if (promisc_mask & HARRO_PROMISC_VLAN_RX) {
      promisc_mask &= static_cast<u8>(~HARRO_PROMISC_VLAN_RX);
    } else if (promisc_mask & HARRO_PROMISC_VLAN_TX) {
      promisc_mask &= static_cast<u8>(~HARRO_PROMISC_VLAN_TX);
      is_tx = true;
    }

    // A pass without a class bit keeps the previous address.
    u8* mac = new_fltr.l_data.mac_vlan.mac_addr;
    if (klass == kUcast) std::memcpy(mac, kDummyUcast, 6);
    if (klass == kMcast) std::memcpy(mac, kDummyMcast, 6);
    if (klass == kBcast) std::memcpy(mac, kDummyBcast, 6);

    if (is_tx) {
      new_fltr.flag = HARRO_FLTR_TX;
      new_fltr.src_id = HARRO_SRC_ID_VSI;
      new_fltr.src = hw_vsi_id;
    } else {
      new_fltr.flag = HARRO_FLTR_RX;
      new_fltr.src_id = HARRO_SRC_ID_LPORT;
      new_fltr.src = first_lport(hw);
    }
    new_fltr.lkup_type = recipe_id;
    new_fltr.fltr_act = HARRO_FWD_TO_VSI;
    new_fltr.vsi_handle = vsi_handle;
    new_fltr.fwd_id.hw_vsi_id = hw_vsi_id;

    const harro_status status = harro_add_rule(hw, recipe_id, &f_entry);
    if (status != HARRO_SUCCESS) return status;
  }
  return HARRO_SUCCESS;
}

namespace {

void free_fltr_list(struct harro_hw* hw, struct harro_list_head* head) {
  while (!harro_list_empty(head)) {
    struct harro_list_head* node = head->next;
    harro_list_del(node);
    harro_free(hw, HARRO_LIST_ENTRY(node, struct harro_fltr_list_entry, list_entry));
  }
}

// The union of the promiscuous masks of the VSI's rules in one list.
harro_status get_promisc(struct harro_hw* hw, u16 vsi_handle, u8 recipe_id, u8* promisc_mask,
                         u16* vid) {
  if (!harro_is_vsi_valid(hw, vsi_handle) || promisc_mask == nullptr || vid == nullptr) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  *vid = 0;
  *promisc_mask = 0;
  struct harro_list_head* rules = harro_rule_list(hw, recipe_id);
  struct harro_lock* lock = harro_rule_lock(hw, recipe_id);
  harro_acquire_lock(lock);
  for (struct harro_list_head* n = rules->next; n != rules; n = n->next) {
    struct harro_fltr_mgmt_list_entry* e =
        HARRO_LIST_ENTRY(n, struct harro_fltr_mgmt_list_entry, list_entry);
    if (!harro_rule_uses_vsi(e, vsi_handle)) continue;
    *promisc_mask |= harro_rule_promisc_mask(&e->fltr_info);
  }
  harro_release_lock(lock);
  return HARRO_SUCCESS;
}

}  // namespace

harro_status harro_clear_vsi_promisc(struct harro_hw* hw, u16 vsi_handle, u8 promisc_mask,
                                     u16 vid) {
  if (!harro_is_vsi_valid(hw, vsi_handle)) return HARRO_ERR_INVALID_PARAMETER;
  const u8 recipe_id = (promisc_mask & (HARRO_PROMISC_VLAN_RX | HARRO_PROMISC_VLAN_TX))
                           ? HARRO_SW_LKUP_PROMISC_VLAN
                           : HARRO_SW_LKUP_PROMISC;
  struct harro_list_head remove_list;
  harro_list_init(&remove_list);
  struct harro_list_head* rules = harro_rule_list(hw, recipe_id);
  struct harro_lock* lock = harro_rule_lock(hw, recipe_id);
  harro_status status = HARRO_SUCCESS;

  harro_acquire_lock(lock);
  for (struct harro_list_head* n = rules->next; n != rules; n = n->next) {
    struct harro_fltr_mgmt_list_entry* e =
        HARRO_LIST_ENTRY(n, struct harro_fltr_mgmt_list_entry, list_entry);
    if (!harro_rule_uses_vsi(e, vsi_handle)) continue;
    if (recipe_id == HARRO_SW_LKUP_PROMISC_VLAN && e->fltr_info.l_data.mac_vlan.vlan_id != vid) {
      continue;
    }
    const u8 fltr_mask = harro_rule_promisc_mask(&e->fltr_info);
    if ((promisc_mask | fltr_mask) != promisc_mask) continue;  // not all of it is cleared
    status = harro_copy_rule_for_vsi(hw, vsi_handle, &remove_list, &e->fltr_info);
    if (status != HARRO_SUCCESS) break;
  }
  harro_release_lock(lock);

  if (status == HARRO_SUCCESS) status = harro_remove_rule_list(hw, recipe_id, &remove_list);
  free_fltr_list(hw, &remove_list);
  return status;
}

harro_status harro_set_vlan_promisc(struct harro_hw* hw, u16 vsi_handle, u8 promisc_mask,
                                    bool rm_vlan_promisc) {
  struct harro_list_head vsi_list;
  harro_list_init(&vsi_list);
  struct harro_list_head* vlans = harro_rule_list(hw, HARRO_SW_LKUP_VLAN);
  struct harro_lock* lock = harro_rule_lock(hw, HARRO_SW_LKUP_VLAN);
  harro_acquire_lock(lock);
  harro_status status = harro_collect_vsi_rules(hw, vsi_handle, vlans, &vsi_list);
  harro_release_lock(lock);

  for (struct harro_list_head* n = vsi_list.next; status == HARRO_SUCCESS && n != &vsi_list;
       n = n->next) {
    const struct harro_fltr_list_entry* e =
        HARRO_LIST_ENTRY(n, struct harro_fltr_list_entry, list_entry);
    const u16 vlan_id = e->fltr_info.l_data.vlan.vlan_id;
    status = rm_vlan_promisc ? harro_clear_vsi_promisc(hw, vsi_handle, promisc_mask, vlan_id)
                             : harro_set_vsi_promisc(hw, vsi_handle, promisc_mask, vlan_id);
  }
  free_fltr_list(hw, &vsi_list);
  return status;
}

harro_status harro_get_vsi_promisc(struct harro_hw* hw, u16 vsi_handle, u8* promisc_mask,
                                   u16* vid) {
  return get_promisc(hw, vsi_handle, HARRO_SW_LKUP_PROMISC, promisc_mask, vid);
}

harro_status harro_get_vsi_vlan_promisc(struct harro_hw* hw, u16 vsi_handle, u8* promisc_mask,
                                        u16* vid) {
  return get_promisc(hw, vsi_handle, HARRO_SW_LKUP_PROMISC_VLAN, promisc_mask, vid);
}
