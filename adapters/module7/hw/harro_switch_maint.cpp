// Harro filter rule maintenance: software markers and counters on MAC
// rules, removing every filter of a VSI, refreshing the transmit rules for
// the switch mode, the rule dump, freeing the rule and replay lists, and
// the replay after a reset.
#include <cstring>

#include "harro_switch_adv.h"

namespace {

// Steps back from the embedded list_entry to the record around it, so node must be a linked entry;
// the bare list head has no record around it.
struct harro_fltr_mgmt_list_entry* mgmt_entry(struct harro_list_head* node) {
  return HARRO_LIST_ENTRY(node, struct harro_fltr_mgmt_list_entry, list_entry);
}

// Each entry is unlinked before it is freed, because the next pass reads head->next again. The
// entries must come from harro's allocator: the stack entries that other functions here link onto
// lists must not reach this helper.
void free_fltr_list(struct harro_hw* hw, struct harro_list_head* head) {
  while (!harro_list_empty(head)) {
    struct harro_list_head* node = head->next;
    harro_list_del(node);
    harro_free(hw, HARRO_LIST_ENTRY(node, struct harro_fltr_list_entry, list_entry));
  }
}

// The low bit of the first octet is the Ethernet group bit. 02:00:00:00:00:01 gives 0x02 & 0x01 =
// 0 and is unicast; 01:00:5e:00:00:01 and the broadcast address have the bit set and are not.
bool is_unicast(const u8* mac) {
  return (mac[0] & 0x01) == 0;
}

// The resource type of a large action of n actions.
u8 large_action_type(u16 num_acts) {
  // Only 1 and 2 have a type of their own; any other count, 3 included, takes the four-action
  // type.
  if (num_acts == 1) return HARRO_AQC_RES_TYPE_WIDE_TABLE_1;
  if (num_acts == 2) return HARRO_AQC_RES_TYPE_WIDE_TABLE_2;
  return HARRO_AQC_RES_TYPE_WIDE_TABLE_4;
}

// Adds the MAC filter f_info (forward to a VSI) and attaches a marker
// (counter false) or a counter to its rule through a large action.
harro_status add_mac_rule_with_action(struct harro_hw* hw, struct harro_fltr_info* f_info,
                                      bool counter, u16 sw_marker) {
  // The marker value is checked only for a marker request. The VSI handle has to be valid here
  // because the hardware number is looked up from it next.
  if (f_info == nullptr || f_info->fltr_act != HARRO_FWD_TO_VSI ||
      f_info->lkup_type != HARRO_SW_LKUP_MAC || !harro_is_vsi_valid(hw, f_info->vsi_handle) ||
      (!counter && sw_marker == HARRO_INVAL_SW_MARKER_ID)) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  // This writes into the caller's f_info, and it has to come before the copy into entry so that
  // the rule carries the hardware VSI number.
  f_info->fwd_id.hw_vsi_id = harro_get_hw_vsi_num(hw, f_info->vsi_handle);

  // The list entry and its head live on this stack frame, so they serve only the calls made from
  // here and are never passed to free_fltr_list.
  struct harro_fltr_list_entry entry;
  std::memset(&entry, 0, sizeof(entry));
  entry.fltr_info = *f_info;
  struct harro_list_head l_head;
  harro_list_init(&l_head);
  harro_list_add_tail(&entry.list_entry, &l_head);

  // Remembers whether the rule was there before this call. An existing rule is no error, since an
  // action can still be attached to it, but it must survive the cleanup below.
  bool entry_exists = false;
  harro_status ret = harro_add_mac_rules(hw, &l_head);
  if (ret == HARRO_ERR_ALREADY_EXISTS) {
    entry_exists = true;
  } else if (ret != HARRO_SUCCESS) {
    return ret;
  }

  // The rule as the add described it (the add forces the direction).
  struct harro_lock* lock = harro_rule_lock(hw, HARRO_SW_LKUP_MAC);
  // The lookup and the attaching share one hold of the lock, so another holder cannot change or
  // free m_entry between the two.
  harro_acquire_lock(lock);
  struct harro_fltr_mgmt_list_entry* m_entry =
      harro_find_rule(hw, HARRO_SW_LKUP_MAC, &entry.fltr_info);
  u16 lg_act_id = HARRO_INVAL_LG_ACT_INDEX;
  u16 counter_id = 0;
  // Each firmware resource has its own flag, so the cleanup gives back exactly what was obtained,
  // whichever step failed.
  bool lg_act_allocd = false, counter_allocd = false;
  const u16 num_acts = counter ? HARRO_LG_ACT_COUNTER_ACTS : HARRO_LG_ACT_MARKER_ACTS;
  if (m_entry == nullptr) {
    ret = HARRO_ERR_BAD_POINTER;
  } else if (!counter) {
    // A rule carries either a marker or a counter, not both. Asking for the other kind is an
    // invalid parameter, while asking for the marker it already has reports ALREADY_EXISTS. A
    // different marker value goes on to a new large action.
    if (m_entry->counter_index != HARRO_INVAL_COUNTER_ID) {
      ret = HARRO_ERR_INVALID_PARAMETER;
    } else if (m_entry->sw_marker_id == sw_marker) {
      ret = HARRO_ERR_ALREADY_EXISTS;
    } else {
      ret = harro_alloc_large_action(hw, num_acts, &lg_act_id);
      lg_act_allocd = ret == HARRO_SUCCESS;
      if (ret == HARRO_SUCCESS) ret = harro_add_marker_action(hw, m_entry, sw_marker, lg_act_id);
    }
  } else {
    if (m_entry->sw_marker_id != HARRO_INVAL_SW_MARKER_ID) {
      ret = HARRO_ERR_INVALID_PARAMETER;
    } else if (m_entry->counter_index != HARRO_INVAL_COUNTER_ID) {
      // Unlike a marker, a counter has no requested value to compare, so any counter already on
      // the rule ends the call here.
      ret = HARRO_ERR_ALREADY_EXISTS;
    } else {
      // The counter is taken first. If the large action then fails, counter_allocd is still true
      // and lg_act_allocd false, so only the counter goes back.
      ret = harro_alloc_counter(hw, &counter_id);
      counter_allocd = ret == HARRO_SUCCESS;
      if (ret == HARRO_SUCCESS) ret = harro_alloc_large_action(hw, num_acts, &lg_act_id);
      lg_act_allocd = counter_allocd && ret == HARRO_SUCCESS;
      if (ret == HARRO_SUCCESS) ret = harro_add_counter_action(hw, m_entry, counter_id, lg_act_id);
    }
  }
  harro_release_lock(lock);
  if (ret == HARRO_SUCCESS) return HARRO_SUCCESS;

  // What this call took from the firmware goes back.
  if (lg_act_allocd) {
    (void)harro_free_res(hw, large_action_type(num_acts), HARRO_AQC_RES_TYPE_FLAG_DEDICATED, 1,
                         lg_act_id);
  }
  if (counter_allocd) (void)harro_free_counter(hw, counter_id);
  // A rule created by this call is taken out again, so a failure leaves no plain rule behind. The
  // head is initialised afresh and the same entry linked again, which makes the list valid
  // whatever the add did to its links.
  if (!entry_exists) {
    harro_list_init(&l_head);
    harro_list_add_tail(&entry.list_entry, &l_head);
    (void)harro_remove_mac_rules(hw, &l_head);
  }
  return ret;
}

}  // namespace

// HARRO_INVAL_SW_MARKER_ID is refused as a marker, because that value on a rule means that it has
// none.
harro_status harro_add_mac_rule_with_marker(struct harro_hw* hw, struct harro_fltr_info* f_info,
                                            u16 sw_marker) {
  return add_mac_rule_with_action(hw, f_info, false, sw_marker);
}

// The 0 is only a filler: the marker argument is not looked at when counter is true.
harro_status harro_add_mac_rule_with_counter(struct harro_hw* hw, struct harro_fltr_info* f_info) {
  return add_mac_rule_with_action(hw, f_info, true, 0);
}

// ---- Removing a VSI's filters ----

namespace {

// The port records in use (one outside multi-port mode).
u8 port_records(struct harro_hw* hw) {
  if (hw->port_info == nullptr) return 0;
  const u8 n = hw->multi_port_mode ? hw->num_ports : 1;
  // Limits the port count to the records that exist, unless num_port_info is 0, which sets no
  // limit. With num_ports 4, a num_port_info of 2 gives 2, while 0 gives 4.
  return n < hw->num_port_info || hw->num_port_info == 0 ? n : hw->num_port_info;
}

}  // namespace

// Works in two phases: matching rules are collected into a private list under the rule lock, then
// removed from that list after the lock is released. It returns nothing, so the results of the
// individual removals are dropped.
void harro_remove_vsi_lookup_rules(struct harro_hw* hw, u16 vsi_handle, u32 lkup) {
  // Has to come before the cast to u8, which would fold a large lookup type onto a small one: 256
  // would become 0.
  if (lkup >= HARRO_MAX_NUM_RECIPES) return;
  const u8 recp_id = static_cast<u8>(lkup);
  struct harro_list_head remove_list;
  harro_list_init(&remove_list);
  struct harro_list_head* rules = harro_rule_list(hw, recp_id);
  struct harro_lock* lock = harro_rule_lock(hw, recp_id);
  harro_acquire_lock(lock);
  const harro_status status = harro_collect_vsi_rules(hw, vsi_handle, rules, &remove_list);
  harro_release_lock(lock);
  // A failed collection may have left some entries on the list. They are freed and no rule is
  // removed, so the VSI keeps its filters of this type.
  if (status != HARRO_SUCCESS) {
    free_fltr_list(hw, &remove_list);
    return;
  }

  switch (lkup) {
    case HARRO_SW_LKUP_ETHERTYPE:
    case HARRO_SW_LKUP_ETHERTYPE_MAC:
      (void)harro_remove_eth_rules(hw, &remove_list);
      break;
    case HARRO_SW_LKUP_MAC:
      (void)harro_remove_mac_rules(hw, &remove_list);
      break;
    case HARRO_SW_LKUP_VLAN:
      (void)harro_remove_vlan_rules(hw, &remove_list);
      break;
    case HARRO_SW_LKUP_MAC_VLAN:
    case HARRO_SW_LKUP_PROMISC:
    case HARRO_SW_LKUP_PROMISC_VLAN:
      // These types are removed one entry at a time. The entries stay linked during the walk, so
      // n->next remains usable, and are freed together after the switch.
      for (struct harro_list_head* n = remove_list.next; n != &remove_list; n = n->next) {
        (void)harro_remove_rule(hw, recp_id,
                                HARRO_LIST_ENTRY(n, struct harro_fltr_list_entry, list_entry));
      }
      break;
    case HARRO_SW_LKUP_DFLT:
    // The default VSI is cleared through its port's configuration and not through remove_list. The
    // port is found by hardware VSI number, since that is what dflt_vsi_num holds, so the handle
    // is translated first. An invalid handle leaves pi null and only logs a message.
    case HARRO_SW_LKUP_DFLT_VSI_LPORT: {
      struct harro_port_info* pi = nullptr;
      if (harro_is_vsi_valid(hw, vsi_handle)) {
        const u16 hw_vsi_id = harro_get_hw_vsi_num(hw, vsi_handle);
        for (u8 i = 0; i < port_records(hw); i++) {
          if (hw->port_info[i].dflt_vsi_num == hw_vsi_id) {
            pi = &hw->port_info[i];
            break;
          }
        }
      }
      if (pi == nullptr) {
        harro_debug(hw, HARRO_DBG_SW, "no port_info for vsi_handle %d\n", vsi_handle);
      } else if (harro_cfg_dflt_vsi_per_port(hw, vsi_handle, false, pi) != HARRO_SUCCESS) {
        harro_debug(hw, HARRO_DBG_SW, "error clearing default VSI for port %d\n", pi->lport);
      }
      break;
    }
    case HARRO_SW_LKUP_ADV_VSI_LIST:
    default:
      harro_debug(hw, HARRO_DBG_SW, "Unsupported lookup type\n");
      break;
  }
  // Every case comes through here, including those that never used the list, so the collected
  // entries are always released.
  free_fltr_list(hw, &remove_list);
}

// Each lookup type is handled by itself, so a failure in one does not keep the others from being
// removed.
void harro_remove_vsi_fltr(struct harro_hw* hw, u16 vsi_handle) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  harro_remove_vsi_lookup_rules(hw, vsi_handle, HARRO_SW_LKUP_MAC);
  harro_remove_vsi_lookup_rules(hw, vsi_handle, HARRO_SW_LKUP_MAC_VLAN);
  harro_remove_vsi_lookup_rules(hw, vsi_handle, HARRO_SW_LKUP_PROMISC);
  harro_remove_vsi_lookup_rules(hw, vsi_handle, HARRO_SW_LKUP_VLAN);
  // The default VSI rule belongs to HARRO_SW_LKUP_DFLT outside multi-port mode and to
  // HARRO_SW_LKUP_DFLT_VSI_LPORT within it, so exactly one of the two calls runs.
  if (!hw->multi_port_mode) harro_remove_vsi_lookup_rules(hw, vsi_handle, HARRO_SW_LKUP_DFLT);
  harro_remove_vsi_lookup_rules(hw, vsi_handle, HARRO_SW_LKUP_ETHERTYPE);
  harro_remove_vsi_lookup_rules(hw, vsi_handle, HARRO_SW_LKUP_ETHERTYPE_MAC);
  harro_remove_vsi_lookup_rules(hw, vsi_handle, HARRO_SW_LKUP_PROMISC_VLAN);
  if (hw->multi_port_mode) {
    harro_remove_vsi_lookup_rules(hw, vsi_handle, HARRO_SW_LKUP_DFLT_VSI_LPORT);
  }
}

// Sends the qualifying MAC rules to the switch again from their stored fltr_info, holding the rule
// lock for the whole walk. An empty list is a success.
harro_status harro_refresh_tx_rules_for_bridge_mode(struct harro_hw* hw) {
  struct harro_list_head* rules = harro_rule_list(hw, HARRO_SW_LKUP_MAC);
  struct harro_lock* lock = harro_rule_lock(hw, HARRO_SW_LKUP_MAC);
  harro_status status = HARRO_SUCCESS;
  harro_acquire_lock(lock);
  for (struct harro_list_head* n = rules->next; n != rules; n = n->next) {
    struct harro_fltr_info* fi = &mgmt_entry(n)->fltr_info;
    // Only transmit rules for unicast addresses are refreshed; receive rules and group addresses
    // are passed over.
    if (fi->flag != HARRO_FLTR_TX || !is_unicast(fi->l_data.mac.mac_addr)) continue;
    // Of those, only rules that forward to a VSI, a VSI list, a queue or a queue group are sent
    // again. Rules with another action, such as a drop, stay as they are.
    if (fi->fltr_act != HARRO_FWD_TO_VSI && fi->fltr_act != HARRO_FWD_TO_VSI_LIST &&
        fi->fltr_act != HARRO_FWD_TO_Q && fi->fltr_act != HARRO_FWD_TO_QGRP) {
      continue;
    }
    status = harro_update_rule(hw, fi);
    // The first failure ends the walk. Rules before it have already been updated and are not put
    // back, so an error means that the list is partly refreshed.
    if (status != HARRO_SUCCESS) break;
  }
  harro_release_lock(lock);
  return status;
}

// ---- Dump ----

void harro_dump_rules(struct harro_hw* hw, u32 lkup) {
  // This type is printed from the port records and not from a rule list, so it is finished before
  // any rule lock is taken.
  if (lkup == HARRO_SW_LKUP_DFLT_VSI_LPORT) {
    harro_print_info(hw,
                     "\tDefault VSI per logical port filters (lookup type %d, filter act = %d)\n",
                     lkup, HARRO_FWD_TO_VSI);
    for (u8 i = 0; i < port_records(hw); i++) {
      const struct harro_port_info* pi = &hw->port_info[i];
      // A port without a default VSI has nothing to show and is skipped, so the printed port
      // numbers can have gaps.
      if (pi->dflt_vsi_num == HARRO_DFLT_VSI_INVAL) continue;
      harro_print_info(hw, "\tport[%2d]: dflt_vsi_num = %3d, filt_rule_id = %d\n", i,
                       pi->dflt_vsi_num, pi->dflt_vsi_rule_id);
    }
    return;
  }
  // The title also decides whether a type is supported. An unlisted type,
  // HARRO_SW_LKUP_PROMISC_VLAN among them, returns in this switch, so a type added to the rule
  // loop below must be added here too.
  const char* title = nullptr;
  switch (lkup) {
    case HARRO_SW_LKUP_ETHERTYPE:
      title = "\tDump Ethertype hash list of lookup type %d\n";
      break;
    case HARRO_SW_LKUP_MAC:
      title = "\tDump MAC hash list of lookup type %d\n";
      break;
    case HARRO_SW_LKUP_MAC_VLAN:
      title = "\tDump MAC VLAN hash list of lookup type %d\n";
      break;
    case HARRO_SW_LKUP_PROMISC:
      title = "\tDump Promisc/Promisc VLAN mode hash list of lookup type %d\n";
      break;
    case HARRO_SW_LKUP_VLAN:
      title = "\tDump VLAN hash list of lookup type %d\n";
      break;
    case HARRO_SW_LKUP_ETHERTYPE_MAC:
      title = "\tDump Ethertype MAC hash list of lookup type %d\n";
      break;
    default:
      harro_print_info(hw, "\tDump for this lookup type hasn't been implemented yet\n");
      return;
  }
  harro_print_info(hw, title, lkup);
  if (lkup == HARRO_SW_LKUP_PROMISC) {
    harro_print_info(hw,
                     "\tNote: Ignore VLAN in case of Promisc only lookup type & ignore MAC in "
                     "case of Promisc VLAN lookup type\n");
  }

  // The cast loses nothing, because only the handful of recipe types listed above get this far.
  const u8 recp_id = static_cast<u8>(lkup);
  struct harro_list_head* rules = harro_rule_list(hw, recp_id);
  struct harro_lock* lock = harro_rule_lock(hw, recp_id);
  harro_acquire_lock(lock);
  for (struct harro_list_head* n = rules->next; n != rules; n = n->next) {
    const struct harro_fltr_mgmt_list_entry* e = mgmt_entry(n);
    const struct harro_fltr_info* fi = &e->fltr_info;
    // MAC VLAN and promiscuous rules are also printed through this pointer while their VLAN comes
    // from mac_vlan. That relies on both views of l_data keeping the address in the same place.
    const u8* mac = fi->l_data.mac.mac_addr;
    switch (lkup) {
      case HARRO_SW_LKUP_ETHERTYPE:
        harro_print_info(hw,
                         "\tethertype = %d, vsi_count = %d, fw_act_flag = %d, lb_en = %d, "
                         "lan_en = %d, filt_act = %d, filt_rule_id = %d\n",
                         fi->l_data.ethertype_mac.ethertype, e->vsi_count, fi->flag, fi->lb_en,
                         fi->lan_en, fi->fltr_act, fi->fltr_rule_id);
        break;
      case HARRO_SW_LKUP_MAC:
        harro_print_info(hw,
                         "\tmac: %02x:%02x:%02x:%02x:%02x:%02x, vsi_count = %d, fw_act_flag = "
                         "%d, lb_en = %d, lan_en = %d, filt_act = %d, filt_rule_id = %d\n",
                         mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], e->vsi_count, fi->flag,
                         fi->lb_en, fi->lan_en, fi->fltr_act, fi->fltr_rule_id);
        break;
      case HARRO_SW_LKUP_MAC_VLAN:
      case HARRO_SW_LKUP_PROMISC:
        harro_print_info(hw,
                         "\tmac: %02x:%02x:%02x:%02x:%02x:%02x, vlan_id = %d, vsi_count = %d, "
                         "fw_act_flag = %d, lb_en = %d, lan_en = %d, filt_act = %d, "
                         "filt_rule_id = %d\n",
                         mac[0], mac[1], mac[2], mac[3], mac[4], mac[5],
                         fi->l_data.mac_vlan.vlan_id, e->vsi_count, fi->flag, fi->lb_en, fi->lan_en,
                         fi->fltr_act, fi->fltr_rule_id);
        break;
      case HARRO_SW_LKUP_VLAN:
        // Only the low ten bits of the list id are printed: a stored 0x1405 would show as 5.
        harro_print_info(hw,
                         "\tvlan_id = %d, vsi_count = %d, vsi_list_id = %d, fw_act_flag = %d, "
                         "filt_act = %d, lb_en = %d, lan_en = %d, filt_rule_id = %d\n",
                         fi->l_data.vlan.vlan_id, e->vsi_count, fi->fwd_id.vsi_list_id & 0x3FF,
                         fi->flag, fi->fltr_act, fi->lb_en, fi->lan_en, fi->fltr_rule_id);
        break;
      case HARRO_SW_LKUP_ETHERTYPE_MAC: {
        // The address is read through ethertype_mac here, as this view of l_data also holds an
        // ethertype; the mac pointer above belongs to the other view.
        const u8* em = fi->l_data.ethertype_mac.mac_addr;
        harro_print_info(hw,
                         "mac: %02x:%02x:%02x:%02x:%02x:%02x, ethertype = %d, vsi_count = %d, "
                         "fw_act_flag = %d, lb_en = %d, lan_en = %d, filt_act = %d, "
                         "filt_rule_id = %d\n",
                         em[0], em[1], em[2], em[3], em[4], em[5],
                         fi->l_data.ethertype_mac.ethertype, e->vsi_count, fi->flag, fi->lb_en,
                         fi->lan_en, fi->fltr_act, fi->fltr_rule_id);
        break;
      }
      default:
        break;
    }
  }
  harro_release_lock(lock);
}

// ---- Freeing the lists ----

namespace {

// Null until switch_info exists. The callers take that as having no rules, so freeing and
// replaying are harmless before the switch is set up.
struct harro_sw_recipe* recipe_table(struct harro_hw* hw) {
  return hw->switch_info != nullptr ? hw->switch_info->recp_list : nullptr;
}

}  // namespace

void harro_free_rule_lists(struct harro_hw* hw) {
  struct harro_sw_recipe* recps = recipe_table(hw);
  if (recps == nullptr) return;
  for (u16 i = 0; i < HARRO_MAX_NUM_RECIPES; i++) {
    // Each recipe has its own lock, held only while its own list is freed, so users of other
    // recipes are not blocked for the whole pass.
    harro_acquire_lock(&recps[i].filt_rule_lock);
    harro_free_recipe_rules(hw, &recps[i], &recps[i].filt_rules);
    harro_release_lock(&recps[i].filt_rule_lock);
  }
}

// harro_replay_vsi_rules reads these lists, so they may be freed only after the last VSI has been
// replayed.
void harro_free_replay_lists(struct harro_hw* hw) {
  struct harro_sw_recipe* recps = recipe_table(hw);
  if (recps == nullptr) return;
  for (u16 i = 0; i < HARRO_MAX_NUM_RECIPES; i++) {
    harro_free_recipe_rules(hw, &recps[i], &recps[i].filt_replay_rules);
  }
}

// ---- Replay ----

namespace {

// Adds a forward-to-VSI copy of fi for vsi_handle.
harro_status add_copy_for_vsi(struct harro_hw* hw, u8 recp_id, const struct harro_fltr_info* fi,
                              u16 vsi_handle) {
  // The handle may come from a stored map, so it is checked before the hardware number is looked
  // up.
  if (!harro_is_vsi_valid(hw, vsi_handle)) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_fltr_list_entry f_entry;
  std::memset(&f_entry, 0, sizeof(f_entry));
  f_entry.fltr_info = *fi;
  // The action, handle and forwarding id change together. The source rule may forward to a VSI
  // list, and its list id would mean something else next to HARRO_FWD_TO_VSI.
  f_entry.fltr_info.fltr_act = HARRO_FWD_TO_VSI;
  f_entry.fltr_info.vsi_handle = vsi_handle;
  f_entry.fltr_info.fwd_id.hw_vsi_id = harro_get_hw_vsi_num(hw, vsi_handle);
  // VLAN rules have an add function of their own; the general one serves the other recipes.
  if (recp_id == HARRO_SW_LKUP_VLAN) return harro_add_vlan_rule(hw, &f_entry);
  return harro_add_rule(hw, recp_id, &f_entry);
}

}  // namespace

harro_status harro_replay_lookup_rules(struct harro_hw* hw, u8 recp_id,
                                       struct harro_list_head* list_head) {
  struct harro_list_head old;
  harro_list_init(&old);
  if (harro_list_empty(list_head)) return HARRO_SUCCESS;
  // The entries move to a local head, which leaves list_head empty. The adds then start from a
  // clean list, and the walk does not meet the rules it has just created.
  harro_list_replace_head(list_head, &old);

  harro_status status = HARRO_SUCCESS;
  for (struct harro_list_head* n = old.next; status == HARRO_SUCCESS && n != &old; n = n->next) {
    struct harro_fltr_mgmt_list_entry* e = mgmt_entry(n);
    // A rule for one VSI is added again exactly as stored. VLAN rules are kept out of this branch
    // even with one VSI, because they refer to their VSIs through a list.
    if (recp_id != HARRO_SW_LKUP_VLAN && e->vsi_count < 2) {
      struct harro_fltr_list_entry f_entry;
      std::memset(&f_entry, 0, sizeof(f_entry));
      f_entry.fltr_info = e->fltr_info;
      // f_entry is a copy on the stack, so the old entry stays intact until the final loop frees
      // it.
      status = harro_add_rule(hw, recp_id, &f_entry);
      continue;
    }
    // A VSI-list rule (and every VLAN rule): VSI by VSI, from the lowest
    // handle while the handle has a VSI. The walk takes the handles from a
    // copy: a prune list shared by several VLAN rules must still name its
    // VSIs when the next of those rules is replayed.
    if (e->vsi_list_info == nullptr) continue;
    // With bits 3 and 5 set, the walk adds a copy for handle 3, clears its bit, does the same for
    // 5, then finds no bit and ends on the validity check. Clearing before the add makes each pass
    // advance.
    harro_declare_bitmap(map, HARRO_MAX_VSI);
    harro_cp_bitmap(map, e->vsi_list_info->vsi_map, HARRO_MAX_VSI);
    while (status == HARRO_SUCCESS) {
      const u16 h = harro_find_first_bit(map, HARRO_MAX_VSI);
      // Ends the walk at the first handle without a VSI, so handles above it in the map are not
      // replayed. This is not an error, and the next rule still gets its turn.
      if (!harro_is_vsi_valid(hw, h)) break;
      harro_clear_bit(h, map);
      status = add_copy_for_vsi(hw, recp_id, &e->fltr_info, h);
    }
  }
  // The old entries go whatever happened; the lists they shared are the
  // switch record's and stay on its list.
  while (!harro_list_empty(&old)) {
    struct harro_list_head* node = old.next;
    harro_list_del(node);
    harro_free(hw, mgmt_entry(node));
  }
  return status;
}

// Stops at the first recipe that fails; the lists of later recipes are then left untouched.
harro_status harro_replay_rules(struct harro_hw* hw) {
  struct harro_sw_recipe* recps = recipe_table(hw);
  if (recps == nullptr) return HARRO_SUCCESS;
  for (u8 i = 0; i < HARRO_MAX_NUM_RECIPES; i++) {
    const harro_status status = harro_replay_lookup_rules(hw, i, &recps[i].filt_rules);
    if (status != HARRO_SUCCESS) return status;
  }
  return HARRO_SUCCESS;
}

// Reads list_head without consuming it, so the same list can be replayed for one VSI after
// another. Rules that do not concern this VSI are skipped, and no match at all is a success.
harro_status harro_replay_vsi_lookup_rules(struct harro_hw* hw, u16 vsi_handle, u8 recp_id,
                                           struct harro_list_head* list_head) {
  if (!harro_is_vsi_valid(hw, vsi_handle)) return HARRO_ERR_INVALID_PARAMETER;
  const u16 hw_vsi_id = harro_get_hw_vsi_num(hw, vsi_handle);
  harro_status status = HARRO_SUCCESS;
  for (struct harro_list_head* n = list_head->next; n != list_head; n = n->next) {
    struct harro_fltr_mgmt_list_entry* e = mgmt_entry(n);
    if (e->vsi_count < 2 && recp_id != HARRO_SW_LKUP_VLAN) {
      if (e->fltr_info.vsi_handle != vsi_handle) continue;
      struct harro_fltr_list_entry f_entry;
      std::memset(&f_entry, 0, sizeof(f_entry));
      f_entry.fltr_info = e->fltr_info;
      // For a VSI source, src holds a hardware VSI number, which may differ after a reset, so it
      // is taken from the current mapping and not from the stored rule.
      if (f_entry.fltr_info.src_id == HARRO_SRC_ID_VSI) f_entry.fltr_info.src = hw_vsi_id;
      status = harro_add_rule(hw, recp_id, &f_entry);
    } else {
      // The bit stays: a prune list shared by several VLAN rules names the
      // VSI for each of them.
      if (e->vsi_list_info == nullptr || !harro_is_bit_set(e->vsi_list_info->vsi_map, vsi_handle)) {
        continue;
      }
      status = add_copy_for_vsi(hw, recp_id, &e->fltr_info, vsi_handle);
    }
    if (status != HARRO_SUCCESS) return status;
  }
  return HARRO_SUCCESS;
}

harro_status harro_replay_vsi_rules(struct harro_hw* hw, u16 vsi_handle) {
  struct harro_sw_recipe* recps = recipe_table(hw);
  if (recps == nullptr) return HARRO_SUCCESS;
  for (u8 i = 0; i < HARRO_MAX_NUM_RECIPES; i++) {
    struct harro_list_head* head = &recps[i].filt_replay_rules;
    // The flag selects how the entries of the list are read. Advanced recipes keep another kind of
    // entry on it, which mgmt_entry would misread, so adv_rule must match what the list holds.
    const harro_status status = recps[i].adv_rule
                                    ? harro_replay_vsi_adv_rule(hw, vsi_handle, head)
                                    : harro_replay_vsi_lookup_rules(hw, vsi_handle, i, head);
    if (status != HARRO_SUCCESS) return status;
  }
  return HARRO_SUCCESS;
}
