// Harro switch rules: the switch record with its recipe table, the
// encoding of filter descriptions into lookup, large-action and VSI-list
// elements, and the rule lists that share one firmware rule among VSIs
// through VSI lists.
#include <cstring>

#include "harro_switch.h"

namespace {

// Template packet header that harro_fill_lookup_rule copies into a rule element before patching in
// the fields its lookup matches. The destination starts at byte 0, the type at byte 12 and the tag
// control at byte 14, which is where the three kHdr offsets below come from. If this layout
// changes, those offsets must change with it.
constexpr u8 kDummyEthHeader[HARRO_DUMMY_ETH_HDR_LEN] = {
    0x2, 0, 0, 0, 0, 0,  // destination
    0x2, 0, 0, 0, 0, 0,  // source
    0x81, 0,             // type
    0, 0,                // tag control
};
// Offsets of the patchable fields counted from the start of a rule element, not from the start of
// the header inside it.
constexpr u32 kHdrDestAddr = HARRO_SW_RULE_HDR;
constexpr u32 kHdrEthType = HARRO_SW_RULE_HDR + 12;
constexpr u32 kHdrVlanTci = HARRO_SW_RULE_HDR + 14;

// Reads a little-endian 16-bit field bytewise, so neither host byte order nor alignment matters:
// the bytes 0x34, 0x12 give 0x1234.
u16 Le16(const u8* b) { return static_cast<u16>(b[0] | b[1] << 8); }
void PutLe16(u8* b, u16 v) {
  b[0] = static_cast<u8>(v);
  b[1] = static_cast<u8>(v >> 8);
}
// Writes the low half first, so 0x12345678 is stored as 78 56 34 12.
void PutLe32(u8* b, u32 v) {
  PutLe16(b, static_cast<u16>(v));
  PutLe16(b + 2, static_cast<u16>(v >> 16));
}
// Big-endian writer for the fields of the embedded packet header, which are in network byte order,
// while the surrounding element is little-endian. Mixing up the two writers would produce a rule
// that matches a byte-swapped ethertype or VLAN id.
void PutBe16(u8* b, u16 v) {
  b[0] = static_cast<u8>(v >> 8);
  b[1] = static_cast<u8>(v);
}

// The lowest bit of the first octet is the Ethernet group bit, so multicast and broadcast
// addresses both count as not unicast. 02:00:00:00:00:01 is unicast, 01:00:5e:00:00:01 is not.
bool IsUnicast(const u8* mac) { return (mac[0] & 1) == 0; }
bool IsZeroMac(const u8* mac) {
  for (int i = 0; i < 6; i++) {
    if (mac[i] != 0) return false;
  }
  return true;
}
// Dropping is not forwarding, so a drop rule gets neither of the flags that
// harro_set_rule_loopback_flags derives for transmit rules.
bool IsForward(u32 act) {
  return act == HARRO_FWD_TO_VSI || act == HARRO_FWD_TO_VSI_LIST || act == HARRO_FWD_TO_Q ||
         act == HARRO_FWD_TO_QGRP;
}

// There is no range check: hw->switch_info must already be set up and recp_id must be below
// HARRO_MAX_NUM_RECIPES. Lookup types double as recipe ids throughout, so a filter's lkup_type is
// also the index of its rule list and lock.
struct harro_sw_recipe* Recipe(struct harro_hw* hw, u8 recp_id) {
  return &hw->switch_info->recp_list[recp_id];
}

// Steps back from the embedded list node to the entry that holds it. This is valid only for lists
// of recipes whose adv_rule is 0, because the others hold a different entry type.
struct harro_fltr_mgmt_list_entry* MgmtOf(struct harro_list_head* node) {
  return HARRO_LIST_ENTRY(node, struct harro_fltr_mgmt_list_entry, list_entry);
}

// A new rule entry for a firmware rule that forwards to one VSI.
struct harro_fltr_mgmt_list_entry* NewRuleEntry(struct harro_hw* hw,
                                                const struct harro_fltr_info* fi) {
  auto* m = static_cast<struct harro_fltr_mgmt_list_entry*>(harro_malloc(hw, sizeof(struct harro_fltr_mgmt_list_entry)));
  if (m == nullptr) return nullptr;
  // The filter is copied, so the entry does not depend on the caller's list entry staying alive.
  m->fltr_info = *fi;
  m->vsi_count = 1;
  // The invalid ids mean that no large action is attached. harro_add_vsi_to_rule tests
  // sw_marker_id against its invalid value to decide whether a marker action has to be sent again.
  m->lg_act_idx = HARRO_INVAL_LG_ACT_INDEX;
  m->sw_marker_id = HARRO_INVAL_SW_MARKER_ID;
  m->counter_index = HARRO_INVAL_COUNTER_ID;
  m->vsi_list_info = nullptr;
  return m;
}

// The index of the highest set bit of a queue group size (0 for 0).
u32 QueueRegion(u8 qgrp_size) {
  // Halving until 1 is left counts the powers of two: 8 goes 8, 4, 2, 1 and gives 3. A size that
  // is no power of two is rounded down, so 6 goes 6, 3, 1 and gives 2.
  u32 region = 0;
  for (u32 v = qgrp_size; v > 1; v >>= 1) region++;
  return region;
}

}  // namespace

// ---- The switch record and the recipe table ----

harro_status harro_init_def_sw_recp(struct harro_hw* hw, struct harro_sw_recipe** recp_list) {
  auto* recps = static_cast<struct harro_sw_recipe*>(
      harro_malloc(hw, static_cast<u32>(HARRO_MAX_NUM_RECIPES * sizeof(struct harro_sw_recipe))));
  if (recps == nullptr) return HARRO_ERR_NO_MEMORY;
  for (u8 i = 0; i < HARRO_MAX_NUM_RECIPES; i++) {
    recps[i].root_rid = i;
    harro_list_init(&recps[i].filt_rules);
    harro_list_init(&recps[i].filt_replay_rules);
    harro_list_init(&recps[i].rg_list);
    harro_init_lock(&recps[i].filt_rule_lock);
  }
  *recp_list = recps;
  return HARRO_SUCCESS;
}

// Allocates the switch record and its recipe table. hw->switch_info is set only once both exist,
// so other code never sees a record without its table; if the table fails, the record is freed
// again and hw is left unchanged.
harro_status harro_alloc_switch_info(struct harro_hw* hw) {
  auto* sw = static_cast<struct harro_switch_info*>(harro_malloc(hw, sizeof(struct harro_switch_info)));
  if (sw == nullptr) return HARRO_ERR_NO_MEMORY;
  harro_list_init(&sw->vsi_list_map_head);
  const harro_status status = harro_init_def_sw_recp(hw, &sw->recp_list);
  if (status != HARRO_SUCCESS) {
    harro_free(hw, sw);
    return status;
  }
  hw->switch_info = sw;
  return HARRO_SUCCESS;
}

// Empties one rule list of a recipe. adv_rule decides which entry type the nodes are embedded in,
// and it must match what was put on the list, since the node-to-entry offset and the extra lkups
// buffer depend on it. VSI list maps that the entries point to are not freed here; they belong to
// vsi_list_map_head, and several entries may share one.
void harro_free_recipe_rules(struct harro_hw* hw, struct harro_sw_recipe* recp,
                             struct harro_list_head* list) {
  while (!harro_list_empty(list)) {
    struct harro_list_head* node = list->next;
    harro_list_del(node);
    if (recp->adv_rule != 0) {
      auto* a = HARRO_LIST_ENTRY(node, struct harro_adv_fltr_mgmt_list_entry, list_entry);
      if (a->lkups != nullptr) harro_free(hw, a->lkups);
      harro_free(hw, a);
    } else {
      harro_free(hw, MgmtOf(node));
    }
  }
}

// Releases everything reachable from the switch record and clears hw->switch_info, so a second
// call returns at once. It only frees host memory and sends no command to the firmware. No recipe
// lock is taken, and the locks are destroyed on the way, so nothing else may be using the rule
// lists by then.
void harro_free_switch_info(struct harro_hw* hw) {
  struct harro_switch_info* sw = hw->switch_info;
  if (sw == nullptr) return;
  // The maps can go before the rules that point to them because harro_free_recipe_rules does not
  // look at vsi_list_info. Freeing them from this list, and not through the rules, frees a shared
  // map exactly once.
  while (!harro_list_empty(&sw->vsi_list_map_head)) {
    struct harro_list_head* node = sw->vsi_list_map_head.next;
    harro_list_del(node);
    harro_free(hw, HARRO_LIST_ENTRY(node, struct harro_vsi_list_map_info, list_entry));
  }
  if (sw->recp_list != nullptr) {
    for (u8 i = 0; i < HARRO_MAX_NUM_RECIPES; i++) {
      struct harro_sw_recipe* recp = &sw->recp_list[i];
      recp->root_rid = i;
      harro_destroy_lock(&recp->filt_rule_lock);
      harro_free_recipe_rules(hw, recp, &recp->filt_rules);
      harro_free_recipe_rules(hw, recp, &recp->filt_replay_rules);
      // The recipe's groups go with it.
      while (!harro_list_empty(&recp->rg_list)) {
        struct harro_list_head* node = recp->rg_list.next;
        harro_list_del(node);
        harro_free(hw, HARRO_LIST_ENTRY(node, struct harro_recp_grp_entry, l_entry));
      }
      if (recp->root_buf != nullptr) harro_free(hw, recp->root_buf);
      recp->root_buf = nullptr;
    }
    harro_free(hw, sw->recp_list);
  }
  harro_free(hw, sw);
  hw->switch_info = nullptr;
}

// Hands out the list without locking it; callers that walk or change it are expected to hold the
// lock from harro_rule_lock for the same recipe id.
struct harro_list_head* harro_rule_list(struct harro_hw* hw, u8 recp_id) {
  return &Recipe(hw, recp_id)->filt_rules;
}

struct harro_lock* harro_rule_lock(struct harro_hw* hw, u8 recp_id) {
  return &Recipe(hw, recp_id)->filt_rule_lock;
}

// ---- Rule formats ----

harro_status harro_aq_sw_rules(struct harro_hw* hw, void* rule_list, u16 rule_list_sz,
                               u8 num_rules, u16 opc, struct harro_sq_cd* cd) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  // Only the three rule opcodes are let through. The buffer works both ways: after an add,
  // harro_create_rule and AddUnicastBulk read the assigned rule index back out of the same
  // elements they sent, so it must stay allocated until they have done so.
  if (opc != harro_aqc_opc_add_sw_rules && opc != harro_aqc_opc_update_sw_rules &&
      opc != harro_aqc_opc_remove_sw_rules) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, opc);
  desc.flags |= HARRO_AQ_FLAG_RD;
  harro_desc_put16(&desc, 16, num_rules);
  return harro_send_command(hw, &desc, rule_list, rule_list_sz, cd);
}

// Derives lb_en and lan_en afresh from direction, action and lookup, overwriting whatever the
// caller had set. Receive rules and drop rules end with both at 0, apart from the default-VSI
// lookup handled last. For a transmit rule forwarding on a unicast MAC with evb_veb set, the
// result is lb_en 1 and lan_en 0; for a multicast MAC both are 1, and with evb_veb clear both are
// 1 as well.
void harro_set_rule_loopback_flags(struct harro_hw* hw, struct harro_fltr_info* fi) {
  fi->lb_en = 0;
  fi->lan_en = 0;
  if ((fi->flag & HARRO_FLTR_TX) != 0 && IsForward(fi->fltr_act)) {
    // A VLAN rule gets lan_en but never lb_en, in either evb_veb mode.
    if (fi->lkup_type != HARRO_SW_LKUP_VLAN) fi->lb_en = 1;
    if (hw->evb_veb != 0) {
      switch (fi->lkup_type) {
        case HARRO_SW_LKUP_ETHERTYPE:
        case HARRO_SW_LKUP_PROMISC:
        case HARRO_SW_LKUP_ETHERTYPE_MAC:
        case HARRO_SW_LKUP_PROMISC_VLAN:
        case HARRO_SW_LKUP_VLAN:
          fi->lan_en = 1;
          break;
        case HARRO_SW_LKUP_MAC:
        case HARRO_SW_LKUP_MAC_VLAN:
          // With evb_veb set, a unicast destination gets loopback alone, while group addresses
          // also get lan_en.
          if (!IsUnicast(fi->l_data.mac.mac_addr)) fi->lan_en = 1;
          break;
        default:
          break;
      }
    } else {
      fi->lan_en = 1;
    }
  }
  // This applies whatever the direction and action, so it has to come after the resets and the
  // transmit block.
  if (fi->lkup_type == HARRO_SW_LKUP_DFLT_VSI_LPORT) fi->lan_en = 1;
}

// Encodes a filter into one rule element: first the action word, then the match fields in the
// embedded header, then the fixed element fields. As a side effect it rewrites lb_en and lan_en in
// f_info. For add and update, s_rule must have room for the element with its header; for remove,
// the shorter size without a header is enough.
void harro_fill_lookup_rule(struct harro_hw* hw, struct harro_fltr_info* f_info, u8* s_rule,
                            u16 opc) {
  // A removal needs only the rule index. Returning before the header copy matters, because
  // harro_remove_rule passes a buffer of HARRO_SW_RULE_RX_TX_NO_HDR_SIZE that has no room for the
  // header.
  if (opc == harro_aqc_opc_remove_sw_rules) {
    PutLe16(s_rule + HARRO_SW_RULE_TYPE, 0);
    PutLe32(s_rule + HARRO_SW_RULE_ACT, 0);
    PutLe16(s_rule + HARRO_SW_RULE_INDEX, f_info->fltr_rule_id);
    PutLe16(s_rule + HARRO_SW_RULE_HDR_LEN, 0);
    return;
  }
  // The template must be in place before the lookup switch below, which writes an ethertype over
  // it; copied later, it would wipe out the match value.
  std::memcpy(s_rule + HARRO_SW_RULE_HDR, kDummyEthHeader, sizeof(kDummyEthHeader));
  harro_set_rule_loopback_flags(hw, f_info);

  u32 act = 0;
  switch (f_info->fltr_act) {
    case HARRO_FWD_TO_VSI:
      act = (static_cast<u32>(f_info->fwd_id.hw_vsi_id) << HARRO_SINGLE_ACT_VSI_ID_S) &
            HARRO_SINGLE_ACT_VSI_ID_M;
      // VLAN rules go without the valid bit here and receive the prune bit in the lookup switch
      // instead.
      if (f_info->lkup_type != HARRO_SW_LKUP_VLAN) act |= HARRO_SINGLE_ACT_VALID_BIT;
      break;
    case HARRO_FWD_TO_VSI_LIST:
      act = HARRO_SINGLE_ACT_VSI_LIST |
            ((static_cast<u32>(f_info->fwd_id.vsi_list_id) << HARRO_SINGLE_ACT_VSI_ID_S) &
             HARRO_SINGLE_ACT_VSI_ID_M);
      if (f_info->lkup_type != HARRO_SW_LKUP_VLAN) act |= HARRO_SINGLE_ACT_VALID_BIT;
      break;
    case HARRO_FWD_TO_Q:
      act = HARRO_SINGLE_ACT_TO_Q |
            ((static_cast<u32>(f_info->fwd_id.q_id) << HARRO_SINGLE_ACT_Q_INDEX_S) &
             HARRO_SINGLE_ACT_Q_INDEX_M);
      break;
    case HARRO_FWD_TO_QGRP:
      act = HARRO_SINGLE_ACT_TO_Q |
            ((static_cast<u32>(f_info->fwd_id.q_id) << HARRO_SINGLE_ACT_Q_INDEX_S) &
             HARRO_SINGLE_ACT_Q_INDEX_M) |
            ((QueueRegion(f_info->qgrp_size) << HARRO_SINGLE_ACT_Q_REGION_S) &
             HARRO_SINGLE_ACT_Q_REGION_M);
      break;
    case HARRO_DROP_PACKET:
      act = HARRO_SINGLE_ACT_DROP;
      break;
    default:
      return;
  }
  if (f_info->lb_en != 0) act |= HARRO_SINGLE_ACT_LB_ENABLE;
  if (f_info->lan_en != 0) act |= HARRO_SINGLE_ACT_LAN_ENABLE;

  const u8* daddr = nullptr;
  // One past the largest VLAN id serves as "no VLAN". Lookups that do not match on a VLAN leave it
  // untouched, and the range check at the end then keeps the template's tag control. VLAN id 0 is
  // a real value and does get written.
  u16 vlan_id = HARRO_MAX_VLAN_ID + 1;
  switch (f_info->lkup_type) {
    case HARRO_SW_LKUP_MAC:
      daddr = f_info->l_data.mac.mac_addr;
      break;
    case HARRO_SW_LKUP_VLAN:
      vlan_id = f_info->l_data.vlan.vlan_id;
      // Pruning is requested only for the two VSI forwards; a VLAN filter with another action
      // keeps its plain action word.
      if (f_info->fltr_act == HARRO_FWD_TO_VSI || f_info->fltr_act == HARRO_FWD_TO_VSI_LIST) {
        act |= HARRO_SINGLE_ACT_PRUNE;
      }
      break;
    case HARRO_SW_LKUP_ETHERTYPE_MAC:
      daddr = f_info->l_data.ethertype_mac.mac_addr;
      PutBe16(s_rule + kHdrEthType, f_info->l_data.ethertype_mac.ethertype);
      break;
    case HARRO_SW_LKUP_ETHERTYPE:
      PutBe16(s_rule + kHdrEthType, f_info->l_data.ethertype_mac.ethertype);
      break;
    case HARRO_SW_LKUP_MAC_VLAN:
    case HARRO_SW_LKUP_PROMISC_VLAN:
      daddr = f_info->l_data.mac_vlan.mac_addr;
      vlan_id = f_info->l_data.mac_vlan.vlan_id;
      break;
    case HARRO_SW_LKUP_PROMISC:
      daddr = f_info->l_data.mac_vlan.mac_addr;
      break;
    default:
      break;
  }

  PutLe16(s_rule + HARRO_SW_RULE_TYPE, (f_info->flag & HARRO_FLTR_RX) != 0
                                           ? HARRO_AQC_SW_RULES_T_LKUP_RX
                                           : HARRO_AQC_SW_RULES_T_LKUP_TX);
  PutLe16(s_rule + HARRO_SW_RULE_RECIPE, static_cast<u16>(f_info->lkup_type));
  PutLe16(s_rule + HARRO_SW_RULE_SRC, f_info->src);
  PutLe32(s_rule + HARRO_SW_RULE_ACT, act);
  // An update names the existing rule by its index, whereas an add has no index yet and states the
  // header length instead. The index of an added rule comes back from the firmware in the same
  // field.
  if (opc == harro_aqc_opc_update_sw_rules) {
    PutLe16(s_rule + HARRO_SW_RULE_INDEX, f_info->fltr_rule_id);
  } else {
    PutLe16(s_rule + HARRO_SW_RULE_HDR_LEN, HARRO_DUMMY_ETH_HDR_LEN);
  }
  if (daddr != nullptr) std::memcpy(s_rule + kHdrDestAddr, daddr, 6);
  if (vlan_id <= HARRO_MAX_VLAN_ID) PutBe16(s_rule + kHdrVlanTci, vlan_id);
}

namespace {

// Action 0 of both large-action forms: forward to the rule's VSI or list.
u32 LargeActionForward(const struct harro_fltr_mgmt_list_entry* m_ent) {
  u32 act = HARRO_LG_ACT_VSI_FORWARDING |
            (static_cast<u32>(m_ent->fltr_info.fwd_id.hw_vsi_id & HARRO_VSI_NUM_MASK)
             << HARRO_LG_ACT_VSI_ID_S);
  if (m_ent->vsi_count > 1) act |= HARRO_LG_ACT_VSI_LIST;
  return act;
}

// A large action followed by the rule that points at it, sent as one
// update of two elements.
harro_status SendLargeAction(struct harro_hw* hw, struct harro_fltr_mgmt_list_entry* m_ent,
                             u16 l_id, const u32* acts, u16 num_acts) {
  // The large action comes first and the rule element starts right after it, at lg_size. The
  // action words sit at 8 + 4 * i, so three actions occupy bytes 8 to 19.
  const u16 lg_size = harro_sw_rule_lg_act_size(num_acts);
  const u16 size = static_cast<u16>(lg_size + HARRO_SW_RULE_RX_TX_ETH_HDR_SIZE);
  u8* buf = static_cast<u8*>(harro_malloc(hw, size));
  if (buf == nullptr) return HARRO_ERR_NO_MEMORY;
  PutLe16(buf, HARRO_AQC_SW_RULES_T_LG_ACT);
  PutLe16(buf + 4, l_id);
  PutLe16(buf + 6, num_acts);
  for (u16 i = 0; i < num_acts; i++) PutLe32(buf + 8 + 4 * i, acts[i]);
  u8* rule = buf + lg_size;
  harro_fill_lookup_rule(hw, &m_ent->fltr_info, rule, harro_aqc_opc_update_sw_rules);
  // The action word just encoded is replaced by a pointer to large action l_id, so the forwarding
  // decision now comes from action 0 of that large action. This has to follow
  // harro_fill_lookup_rule, which writes the same field.
  PutLe32(rule + HARRO_SW_RULE_ACT,
          HARRO_SINGLE_ACT_PTR |
              ((static_cast<u32>(l_id) << HARRO_SINGLE_ACT_PTR_VAL_S) & HARRO_SINGLE_ACT_PTR_VAL_M));
  PutLe16(rule + HARRO_SW_RULE_INDEX, m_ent->fltr_info.fltr_rule_id);
  const harro_status status =
      harro_aq_sw_rules(hw, buf, size, 2, harro_aqc_opc_update_sw_rules, nullptr);
  harro_free(hw, buf);
  return status;
}

}  // namespace

// Attaches a software marker to an existing MAC rule by routing it through large action l_id,
// which forwards first and then marks. The entry remembers l_id and the marker only if the
// firmware accepted the update, so the bookkeeping does not claim an action that was refused.
harro_status harro_add_marker_action(struct harro_hw* hw, struct harro_fltr_mgmt_list_entry* m_ent,
                                     u16 sw_marker, u16 l_id) {
  if (m_ent->fltr_info.lkup_type != HARRO_SW_LKUP_MAC) return HARRO_ERR_INVALID_PARAMETER;
  const u32 acts[HARRO_LG_ACT_MARKER_ACTS] = {
      LargeActionForward(m_ent), HARRO_LG_ACT_GENERIC,
      HARRO_LG_ACT_MARKER | static_cast<u32>(sw_marker) << HARRO_LG_ACT_MARKER_S};
  const harro_status status = SendLargeAction(hw, m_ent, l_id, acts, HARRO_LG_ACT_MARKER_ACTS);
  if (status == HARRO_SUCCESS) {
    m_ent->lg_act_idx = l_id;
    m_ent->sw_marker_id = sw_marker;
  }
  return status;
}

// The counting twin of harro_add_marker_action: also MAC rules only, also recorded only on
// success, but with a two-step large action that forwards and counts.
harro_status harro_add_counter_action(struct harro_hw* hw,
                                      struct harro_fltr_mgmt_list_entry* m_ent, u16 counter_id,
                                      u16 l_id) {
  if (m_ent->fltr_info.lkup_type != HARRO_SW_LKUP_MAC) return HARRO_ERR_INVALID_PARAMETER;
  const u32 acts[HARRO_LG_ACT_COUNTER_ACTS] = {
      LargeActionForward(m_ent),
      HARRO_LG_ACT_STAT_COUNT + ((static_cast<u32>(counter_id) << 3) & HARRO_LG_ACT_STAT_COUNT_M)};
  const harro_status status = SendLargeAction(hw, m_ent, l_id, acts, HARRO_LG_ACT_COUNTER_ACTS);
  if (status == HARRO_SUCCESS) {
    m_ent->lg_act_idx = l_id;
    m_ent->counter_index = static_cast<u8>(counter_id);
  }
  return status;
}

// Adds VSIs to a firmware VSI list or clears them from it. Only the firmware's list changes here;
// callers keep vsi_map, vsi_count and ref_cnt in step themselves. VLAN lookups use prune lists and
// the other accepted lookups use VSI lists, so the lookup type must be the one the list was
// allocated with. An empty array is refused.
harro_status harro_update_vsi_list_rule(struct harro_hw* hw, const u16* vsi_handle_arr,
                                        u16 num_vsi, u16 vsi_list_id, bool remove, u16 opc,
                                        u32 lkup_type) {
  if (num_vsi == 0 || vsi_handle_arr == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  u16 type;
  switch (lkup_type) {
    case HARRO_SW_LKUP_ETHERTYPE:
    case HARRO_SW_LKUP_MAC:
    case HARRO_SW_LKUP_MAC_VLAN:
    case HARRO_SW_LKUP_PROMISC:
    case HARRO_SW_LKUP_ETHERTYPE_MAC:
    case HARRO_SW_LKUP_PROMISC_VLAN:
    case HARRO_SW_LKUP_ADV_VSI_LIST:
      type = remove ? HARRO_AQC_SW_RULES_T_VSI_LIST_CLEAR : HARRO_AQC_SW_RULES_T_VSI_LIST_SET;
      break;
    case HARRO_SW_LKUP_VLAN:
      type = remove ? HARRO_AQC_SW_RULES_T_PRUNE_LIST_CLEAR : HARRO_AQC_SW_RULES_T_PRUNE_LIST_SET;
      break;
    default:
      return HARRO_ERR_INVALID_PARAMETER;
  }
  // All handles are checked before anything is allocated or sent, so one bad handle leaves the
  // list untouched instead of half updated.
  for (u16 i = 0; i < num_vsi; i++) {
    if (!harro_is_vsi_valid(hw, vsi_handle_arr[i])) return HARRO_ERR_INVALID_PARAMETER;
  }
  // The size is computed in 32 bits and checked because the command takes a 16-bit length; a
  // silent cut would send a buffer shorter than its stated VSI count.
  const u32 size = harro_sw_rule_vsi_list_size(num_vsi);
  if (size > 0xFFFF) return HARRO_ERR_INVALID_PARAMETER;
  u8* buf = static_cast<u8*>(harro_malloc(hw, size));
  if (buf == nullptr) return HARRO_ERR_NO_MEMORY;
  PutLe16(buf, type);
  PutLe16(buf + 4, vsi_list_id);
  PutLe16(buf + 6, num_vsi);
  for (u16 i = 0; i < num_vsi; i++) {
    // The firmware knows VSIs by hardware number, while callers and vsi_map use software handles,
    // hence the translation. Entries are two bytes each after the 8-byte head, so three VSIs land
    // at 8, 10 and 12.
    PutLe16(buf + 8 + 2 * i, harro_get_hw_vsi_num(hw, vsi_handle_arr[i]));
  }
  const harro_status status = harro_aq_sw_rules(hw, buf, static_cast<u16>(size), 1, opc, nullptr);
  harro_free(hw, buf);
  return status;
}

// Reserves a list id and then fills the list with its first VSIs, so on success the caller owns a
// list it must later give back with harro_remove_vsi_list_rule. No map is recorded here; that is a
// separate step through harro_add_vsi_list_map.
harro_status harro_create_vsi_list_rule(struct harro_hw* hw, const u16* vsi_handle_arr,
                                        u16 num_vsi, u16* vsi_list_id, u32 lkup_type) {
  harro_status status =
      harro_alloc_free_vsi_list(hw, vsi_list_id, lkup_type, harro_aqc_opc_alloc_res);
  if (status != HARRO_SUCCESS) return status;
  status = harro_update_vsi_list_rule(hw, vsi_handle_arr, num_vsi, *vsi_list_id, false,
                                      harro_aqc_opc_add_sw_rules, lkup_type);
  // A list the firmware never filled is given back.
  if (status != HARRO_SUCCESS) {
    u16 id = *vsi_list_id;
    (void)harro_alloc_free_vsi_list(hw, &id, lkup_type, harro_aqc_opc_free_res);
  }
  return status;
}

// ---- Rule bookkeeping ----

struct harro_fltr_mgmt_list_entry* harro_find_rule(struct harro_hw* hw, u8 recp_id,
                                                   const struct harro_fltr_info* f_info) {
  struct harro_list_head* head = harro_rule_list(hw, recp_id);
  for (struct harro_list_head* n = head->next; n != head; n = n->next) {
    struct harro_fltr_mgmt_list_entry* m = MgmtOf(n);
    if (std::memcmp(&m->fltr_info.l_data, &f_info->l_data, sizeof(f_info->l_data)) == 0 &&
        m->fltr_info.flag == f_info->flag) {
      return m;
    }
  }
  return nullptr;
}

// Like harro_find_rule, but the masked forwarding id must agree too. harro_remove_mac_rules uses
// it so that a VSI cannot name a unicast address that is registered for another VSI.
struct harro_fltr_mgmt_list_entry* harro_find_rule_exact(struct harro_hw* hw, u8 recp_id,
                                                         const struct harro_fltr_info* f_info) {
  struct harro_list_head* head = harro_rule_list(hw, recp_id);
  for (struct harro_list_head* n = head->next; n != head; n = n->next) {
    struct harro_fltr_mgmt_list_entry* m = MgmtOf(n);
    if (std::memcmp(&m->fltr_info.l_data, &f_info->l_data, sizeof(f_info->l_data)) == 0 &&
        m->fltr_info.flag == f_info->flag &&
        (m->fltr_info.fwd_id.hw_vsi_id & HARRO_VSI_NUM_MASK) ==
            (f_info->fwd_id.hw_vsi_id & HARRO_VSI_NUM_MASK)) {
      return m;
    }
  }
  return nullptr;
}

// Sends a new rule and, once the firmware has accepted it, records it. Both allocations come
// before the command, so running out of memory cannot leave a firmware rule without an entry. The
// entry goes on the list of its own lkup_type, whose lock the caller must hold.
harro_status harro_create_rule(struct harro_hw* hw, struct harro_fltr_list_entry* f_entry) {
  struct harro_fltr_mgmt_list_entry* m = NewRuleEntry(hw, &f_entry->fltr_info);
  if (m == nullptr) return HARRO_ERR_NO_MEMORY;
  u8* buf = static_cast<u8*>(harro_malloc(hw, HARRO_SW_RULE_RX_TX_ETH_HDR_SIZE));
  if (buf == nullptr) {
    harro_free(hw, m);
    return HARRO_ERR_NO_MEMORY;
  }
  harro_fill_lookup_rule(hw, &m->fltr_info, buf, harro_aqc_opc_add_sw_rules);
  const harro_status status = harro_aq_sw_rules(hw, buf, HARRO_SW_RULE_RX_TX_ETH_HDR_SIZE, 1,
                                                harro_aqc_opc_add_sw_rules, nullptr);
  if (status != HARRO_SUCCESS) {
    harro_free(hw, m);
  } else {
    // The firmware reports the new index in the element it was sent. It is stored in the caller's
    // filter and in the entry, because later updates and removals identify the rule by this number
    // alone.
    const u16 index = Le16(buf + HARRO_SW_RULE_INDEX);
    f_entry->fltr_info.fltr_rule_id = index;
    m->fltr_info.fltr_rule_id = index;
    harro_list_add_head(&m->list_entry,
                        harro_rule_list(hw, static_cast<u8>(m->fltr_info.lkup_type)));
  }
  harro_free(hw, buf);
  return status;
}

// Rewrites the firmware rule named by f_info->fltr_rule_id. The entry on the rule list is not
// touched; callers pass a modified copy and take it over only after success, so a refused update
// leaves the entry describing the rule as it still is.
harro_status harro_update_rule(struct harro_hw* hw, struct harro_fltr_info* f_info) {
  u8* buf = static_cast<u8*>(harro_malloc(hw, HARRO_SW_RULE_RX_TX_ETH_HDR_SIZE));
  if (buf == nullptr) return HARRO_ERR_NO_MEMORY;
  harro_fill_lookup_rule(hw, f_info, buf, harro_aqc_opc_update_sw_rules);
  const harro_status status = harro_aq_sw_rules(hw, buf, HARRO_SW_RULE_RX_TX_ETH_HDR_SIZE, 1,
                                                harro_aqc_opc_update_sw_rules, nullptr);
  harro_free(hw, buf);
  return status;
}

// Adds a filter for one VSI: a new match creates a firmware rule, a known one gets the VSI added
// to it. Finding and adding happen under one hold of the recipe lock, so two callers cannot both
// create the same rule.
harro_status harro_add_rule(struct harro_hw* hw, u8 recp_id,
                            struct harro_fltr_list_entry* f_entry) {
  struct harro_fltr_info* fi = &f_entry->fltr_info;
  if (!harro_is_vsi_valid(hw, fi->vsi_handle)) return HARRO_ERR_INVALID_PARAMETER;
  const u16 hw_vsi = harro_get_hw_vsi_num(hw, fi->vsi_handle);
  // Only a plain VSI forward takes its target from the handle; a queue forward keeps the queue id
  // the caller put into fwd_id.
  if (fi->fltr_act == HARRO_FWD_TO_VSI) fi->fwd_id.hw_vsi_id = hw_vsi;

  struct harro_lock* lock = harro_rule_lock(hw, recp_id);
  harro_acquire_lock(lock);
  // The source depends on the direction: the logical port for received traffic, the sending VSI
  // for transmitted traffic. If both flags are set, receive wins.
  if ((fi->flag & HARRO_FLTR_RX) != 0) {
    if (hw->port_info != nullptr) fi->src = hw->port_info->lport;
  } else if ((fi->flag & HARRO_FLTR_TX) != 0) {
    fi->src = hw_vsi;
  }
  struct harro_fltr_mgmt_list_entry* m = harro_find_rule(hw, recp_id, fi);
  const harro_status status =
      m == nullptr ? harro_create_rule(hw, f_entry) : harro_add_vsi_to_rule(hw, m, fi);
  harro_release_lock(lock);
  return status;
}

// Records which VSIs a firmware list holds, starting with one user. The bits are set on top of
// whatever the allocation contains, so this relies on harro_malloc returning zeroed memory.
// Ownership passes to vsi_list_map_head; rules only point to the map and count themselves in
// ref_cnt.
struct harro_vsi_list_map_info* harro_add_vsi_list_map(struct harro_hw* hw,
                                                       const u16* vsi_handle_arr, u16 num_vsi,
                                                       u16 vsi_list_id) {
  auto* v = static_cast<struct harro_vsi_list_map_info*>(harro_malloc(hw, sizeof(struct harro_vsi_list_map_info)));
  if (v == nullptr) return nullptr;
  v->vsi_list_id = vsi_list_id;
  v->ref_cnt = 1;
  for (u16 i = 0; i < num_vsi; i++) {
    if (vsi_handle_arr[i] < HARRO_MAX_VSI) harro_set_bit(vsi_handle_arr[i], v->vsi_map);
  }
  harro_list_add_head(&v->list_entry, &hw->switch_info->vsi_list_map_head);
  return v;
}

// Makes an existing rule serve one more VSI. A rule that still forwards to a single VSI is
// switched to a new two-member list; a rule that already has a list gets the VSI added to it.
// Rules that forward to queues cannot be shared this way and are refused, in either role. The
// caller holds the recipe lock.
harro_status harro_add_vsi_to_rule(struct harro_hw* hw, struct harro_fltr_mgmt_list_entry* m_entry,
                                   struct harro_fltr_info* new_fltr) {
  struct harro_fltr_info* cur = &m_entry->fltr_info;
  if (cur->fltr_act == HARRO_FWD_TO_Q || cur->fltr_act == HARRO_FWD_TO_QGRP) {
    return HARRO_ERR_NOT_IMPLEMENTED;
  }
  if ((new_fltr->fltr_act == HARRO_FWD_TO_Q || new_fltr->fltr_act == HARRO_FWD_TO_QGRP) &&
      (cur->fltr_act == HARRO_FWD_TO_VSI || cur->fltr_act == HARRO_FWD_TO_VSI_LIST)) {
    return HARRO_ERR_NOT_IMPLEMENTED;
  }

  harro_status status = HARRO_SUCCESS;
  // A missing map is what marks a direct forward. A count of 1 alone would not do, since VLAN
  // rules have a list from their first VSI on and must take the other branch.
  if (m_entry->vsi_count < 2 && m_entry->vsi_list_info == nullptr) {
    if (cur->fwd_id.hw_vsi_id == new_fltr->fwd_id.hw_vsi_id) return HARRO_ERR_ALREADY_EXISTS;
    const u16 handles[2] = {cur->vsi_handle, new_fltr->vsi_handle};
    u16 list_id = 0;
    // The list must exist and hold both VSIs before the rule is pointed at it, so that the VSI
    // already served stays covered when the update takes effect. For a rule of handle 3 gaining
    // handle 7, the list is created as {3, 7} and only then replaces the direct forward.
    status = harro_create_vsi_list_rule(hw, handles, 2, &list_id, new_fltr->lkup_type);
    if (status != HARRO_SUCCESS) return status;
    struct harro_fltr_info tmp = *new_fltr;
    // The copy comes from the new filter, so it needs the existing rule's index; otherwise the
    // update would address another rule.
    tmp.fltr_rule_id = cur->fltr_rule_id;
    tmp.fltr_act = HARRO_FWD_TO_VSI_LIST;
    tmp.fwd_id.vsi_list_id = list_id;
    status = harro_update_rule(hw, &tmp);
    if (status != HARRO_SUCCESS) {
      // The rule still forwards to its one VSI: the new list goes again.
      (void)harro_remove_vsi_list_rule(hw, list_id, new_fltr->lkup_type);
      return status;
    }
    struct harro_vsi_list_map_info* map = harro_add_vsi_list_map(hw, handles, 2, list_id);
    if (map == nullptr) return HARRO_ERR_NO_MEMORY;
    cur->fltr_act = HARRO_FWD_TO_VSI_LIST;
    cur->fwd_id.vsi_list_id = list_id;
    m_entry->vsi_list_info = map;
    if (m_entry->sw_marker_id != HARRO_INVAL_SW_MARKER_ID) {
      status = harro_add_marker_action(hw, m_entry, m_entry->sw_marker_id, m_entry->lg_act_idx);
    }
  } else {
    if (m_entry->vsi_list_info == nullptr) return HARRO_ERR_WRONG_CONFIGURATION;
    if (new_fltr->vsi_handle >= HARRO_MAX_VSI) return HARRO_ERR_INVALID_PARAMETER;
    // Asking again for a VSI that is already on the list succeeds without a command and without
    // raising vsi_count, which must equal the number of members.
    if (harro_is_bit_set(m_entry->vsi_list_info->vsi_map, new_fltr->vsi_handle)) {
      return HARRO_SUCCESS;
    }
    status = harro_update_vsi_list_rule(hw, &new_fltr->vsi_handle, 1, cur->fwd_id.vsi_list_id,
                                        false, harro_aqc_opc_update_sw_rules,
                                        new_fltr->lkup_type);
    if (status != HARRO_SUCCESS) return status;
    harro_set_bit(new_fltr->vsi_handle, m_entry->vsi_list_info->vsi_map);
  }
  if (status == HARRO_SUCCESS) m_entry->vsi_count++;
  return status;
}

harro_status harro_remove_vsi_list_rule(struct harro_hw* hw, u16 vsi_list_id, u32 lkup_type) {
  return harro_alloc_free_vsi_list(hw, &vsi_list_id, lkup_type, harro_aqc_opc_free_res);
}

// Takes one VSI off a shared rule. When a single member remains, a rule other than a VLAN rule
// returns to a direct forward and gives its list back. A VLAN rule keeps its list until the last
// member is gone, and then reports success with vsi_count 0, which tells harro_remove_rule to
// remove the rule itself.
harro_status harro_remove_vsi_from_rule(struct harro_hw* hw, u16 vsi_handle,
                                        struct harro_fltr_mgmt_list_entry* fm_list) {
  struct harro_fltr_info* fi = &fm_list->fltr_info;
  if (fi->fltr_act != HARRO_FWD_TO_VSI_LIST || fm_list->vsi_count == 0 ||
      fm_list->vsi_list_info == nullptr) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  struct harro_vsi_list_map_info* map = fm_list->vsi_list_info;
  if (vsi_handle >= HARRO_MAX_VSI || !harro_is_bit_set(map->vsi_map, vsi_handle)) {
    return HARRO_ERR_DOES_NOT_EXIST;
  }
  const u32 lkup = fi->lkup_type;
  const u16 list_id = fi->fwd_id.vsi_list_id;
  harro_status status = harro_update_vsi_list_rule(hw, &vsi_handle, 1, list_id, true,
                                                   harro_aqc_opc_update_sw_rules, lkup);
  if (status != HARRO_SUCCESS) return status;
  fm_list->vsi_count--;
  harro_clear_bit(vsi_handle, map->vsi_map);

  const bool one_left = fm_list->vsi_count == 1 && lkup != HARRO_SW_LKUP_VLAN;
  if (one_left) {
    // The departing VSI's bit is already cleared, so the first set bit is the one that stays. With
    // members {3, 7} and 3 removed, this yields 7, and the rule becomes a direct forward to handle
    // 7.
    const u16 rem = harro_find_first_bit(map->vsi_map, HARRO_MAX_VSI);
    if (!harro_is_vsi_valid(hw, rem)) return HARRO_ERR_OUT_OF_RANGE;
    status = harro_update_vsi_list_rule(hw, &rem, 1, list_id, true, harro_aqc_opc_update_sw_rules,
                                        lkup);
    if (status != HARRO_SUCCESS) return status;
    struct harro_fltr_info tmp = *fi;
    tmp.fltr_act = HARRO_FWD_TO_VSI;
    tmp.fwd_id.hw_vsi_id = harro_get_hw_vsi_num(hw, rem);
    tmp.vsi_handle = rem;
    status = harro_update_rule(hw, &tmp);
    if (status != HARRO_SUCCESS) {
      harro_debug(hw, HARRO_DBG_SW,
                  "Failed to update pkt fwd rule to FWD_TO_VSI on HW VSI %d, error %d\n",
                  tmp.fwd_id.hw_vsi_id, status);
      return status;
    }
    *fi = tmp;
  }
  // The list can only be given back once the rule no longer refers to it (the direct forward is in
  // place) or once it is an empty VLAN list whose rule is about to go.
  if (one_left || (fm_list->vsi_count == 0 && lkup == HARRO_SW_LKUP_VLAN)) {
    status = harro_remove_vsi_list_rule(hw, list_id, lkup);
    if (status != HARRO_SUCCESS) {
      harro_debug(hw, HARRO_DBG_SW, "Failed to remove VSI list %d, error %d\n", list_id, status);
      return status;
    }
    harro_list_del(&map->list_entry);
    harro_free(hw, map);
    // Clearing the pointer, with vsi_count still 1 after a return to a direct forward, puts the
    // entry back into the state of a new rule, so the next VSI to join makes harro_add_vsi_to_rule
    // build a fresh list.
    fm_list->vsi_list_info = nullptr;
  }
  return HARRO_SUCCESS;
}

// Removes one VSI's claim on a rule and deletes the firmware rule only when nothing else needs it.
// The match is made on l_data and flag, so the caller's flag must equal the one the rule was
// stored with. On success the entry may have been freed, so pointers to it must not be kept across
// this call.
harro_status harro_remove_rule(struct harro_hw* hw, u8 recp_id,
                               struct harro_fltr_list_entry* f_entry) {
  struct harro_fltr_info* fi = &f_entry->fltr_info;
  const u16 handle = fi->vsi_handle;
  if (!harro_is_vsi_valid(hw, handle)) return HARRO_ERR_INVALID_PARAMETER;
  fi->fwd_id.hw_vsi_id = harro_get_hw_vsi_num(hw, handle);

  struct harro_lock* lock = harro_rule_lock(hw, recp_id);
  harro_acquire_lock(lock);
  harro_status status = HARRO_SUCCESS;
  bool remove_whole = false;
  struct harro_fltr_mgmt_list_entry* m = harro_find_rule(hw, recp_id, fi);
  if (m == nullptr) {
    status = HARRO_ERR_DOES_NOT_EXIST;
  } else if (m->fltr_info.fltr_act != HARRO_FWD_TO_VSI_LIST) {
    // A rule of another VSI is not this VSI's to remove.
    if (m->fltr_info.fltr_act == HARRO_FWD_TO_VSI &&
        (m->fltr_info.fwd_id.hw_vsi_id & HARRO_VSI_NUM_MASK) !=
            (fi->fwd_id.hw_vsi_id & HARRO_VSI_NUM_MASK)) {
      status = HARRO_ERR_DOES_NOT_EXIST;
    } else {
      remove_whole = true;
    }
  } else if (m->vsi_list_info == nullptr) {
    status = HARRO_ERR_DOES_NOT_EXIST;
  } else if (m->vsi_list_info->ref_cnt > 1) {
    // Other rules use the same VSI list, so this rule drops its share and the members stay as they
    // are; clearing the VSI from the list would take it away from those rules too.
    m->vsi_list_info->ref_cnt--;
    remove_whole = true;
  } else {
    status = harro_remove_vsi_from_rule(hw, handle, m);
    if (status == HARRO_SUCCESS && m->vsi_count == 0) remove_whole = true;
  }

  if (remove_whole) {
    u8* buf = static_cast<u8*>(harro_malloc(hw, HARRO_SW_RULE_RX_TX_NO_HDR_SIZE));
    if (buf == nullptr) {
      status = HARRO_ERR_NO_MEMORY;
    } else {
      harro_fill_lookup_rule(hw, &m->fltr_info, buf, harro_aqc_opc_remove_sw_rules);
      status = harro_aq_sw_rules(hw, buf, HARRO_SW_RULE_RX_TX_NO_HDR_SIZE, 1,
                                 harro_aqc_opc_remove_sw_rules, nullptr);
      harro_free(hw, buf);
      // The entry is dropped only after the firmware has confirmed the removal, since it holds the
      // index needed to try again.
      if (status == HARRO_SUCCESS) {
        harro_list_del(&m->list_entry);
        harro_free(hw, m);
      }
    }
  }
  harro_release_lock(lock);
  return status;
}

// Looks for a VSI list that already contains the VSI, so that a new rule can reuse it. For
// ordinary recipes only rules with exactly one VSI are considered, because reusing a larger list
// would also apply the new rule to its other members. The id is written only when a map is found,
// and the caller holds the recipe lock.
struct harro_vsi_list_map_info* harro_find_vsi_list_of_vsi(struct harro_hw* hw, u8 recp_id,
                                                           u16 vsi_handle, u16* vsi_list_id) {
  if (vsi_handle >= HARRO_MAX_VSI) return nullptr;
  struct harro_sw_recipe* recp = Recipe(hw, recp_id);
  struct harro_list_head* head = &recp->filt_rules;
  for (struct harro_list_head* n = head->next; n != head; n = n->next) {
    struct harro_vsi_list_map_info* map;
    if (recp->adv_rule != 0) {
      map = HARRO_LIST_ENTRY(n, struct harro_adv_fltr_mgmt_list_entry, list_entry)->vsi_list_info;
    } else {
      struct harro_fltr_mgmt_list_entry* m = MgmtOf(n);
      map = m->vsi_count == 1 ? m->vsi_list_info : nullptr;
    }
    if (map != nullptr && harro_is_bit_set(map->vsi_map, vsi_handle)) {
      *vsi_list_id = map->vsi_list_id;
      return map;
    }
  }
  return nullptr;
}

// Tells whether a rule forwards to the VSI, directly or through its list. Queue and drop rules
// never count, even if their vsi_handle matches.
bool harro_rule_uses_vsi(struct harro_fltr_mgmt_list_entry* fm_entry, u16 vsi_handle) {
  const struct harro_fltr_info* fi = &fm_entry->fltr_info;
  if (fi->fltr_act == HARRO_FWD_TO_VSI && fi->vsi_handle == vsi_handle) return true;
  return fi->fltr_act == HARRO_FWD_TO_VSI_LIST && fm_entry->vsi_list_info != nullptr &&
         vsi_handle < HARRO_MAX_VSI &&
         harro_is_bit_set(fm_entry->vsi_list_info->vsi_map, vsi_handle);
}

// Appends a copy of the filter rewritten as a direct forward to this VSI, even if the rule itself
// uses a list. In that form the copy can be passed to harro_remove_rule, which takes the VSI from
// vsi_handle. The copies belong to whoever owns vsi_list_head.
harro_status harro_copy_rule_for_vsi(struct harro_hw* hw, u16 vsi_handle,
                                     struct harro_list_head* vsi_list_head,
                                     const struct harro_fltr_info* fi) {
  auto* e = static_cast<struct harro_fltr_list_entry*>(harro_malloc(hw, sizeof(struct harro_fltr_list_entry)));
  if (e == nullptr) return HARRO_ERR_NO_MEMORY;
  e->fltr_info = *fi;
  e->fltr_info.fltr_act = HARRO_FWD_TO_VSI;
  e->fltr_info.vsi_handle = vsi_handle;
  e->fltr_info.fwd_id.hw_vsi_id = harro_get_hw_vsi_num(hw, vsi_handle);
  harro_list_add_tail(&e->list_entry, vsi_list_head);
  return HARRO_SUCCESS;
}

// Gathers copies of all rules that serve a VSI. Working on copies lets the caller remove them
// afterwards without walking a list that the removals are changing. The rule list is read here
// without locking, and copies made before a failure stay on vsi_list_head for the caller to free.
harro_status harro_collect_vsi_rules(struct harro_hw* hw, u16 vsi_handle,
                                     struct harro_list_head* lkup_list_head,
                                     struct harro_list_head* vsi_list_head) {
  if (!harro_is_vsi_valid(hw, vsi_handle)) return HARRO_ERR_INVALID_PARAMETER;
  for (struct harro_list_head* n = lkup_list_head->next; n != lkup_list_head; n = n->next) {
    struct harro_fltr_mgmt_list_entry* m = MgmtOf(n);
    if (!harro_rule_uses_vsi(m, vsi_handle)) continue;
    const harro_status status = harro_copy_rule_for_vsi(hw, vsi_handle, vsi_list_head, &m->fltr_info);
    if (status != HARRO_SUCCESS) return status;
  }
  return HARRO_SUCCESS;
}

// Stops at the first failure and leaves that entry's code in its status; earlier removals stay in
// force. The list entries are not freed. harro_remove_rule takes the recipe lock for each entry,
// so the caller must not hold it here.
harro_status harro_remove_rule_list(struct harro_hw* hw, u8 recp_id,
                                    struct harro_list_head* list_head) {
  for (struct harro_list_head* n = list_head->next; n != list_head; n = n->next) {
    auto* e = HARRO_LIST_ENTRY(n, struct harro_fltr_list_entry, list_entry);
    e->status = harro_remove_rule(hw, recp_id, e);
    if (e->status != HARRO_SUCCESS) return e->status;
  }
  return HARRO_SUCCESS;
}

// Adds a VLAN filter for one VSI. VLAN rules work through a VSI list even for a single member, and
// rules of the same VSI share one list to save list ids. For example, handle 4 joining VLAN 10
// creates list {4}; joining VLAN 20 then reuses it and its ref_cnt becomes 2.
harro_status harro_add_vlan_rule(struct harro_hw* hw, struct harro_fltr_list_entry* f_entry) {
  struct harro_fltr_info* fi = &f_entry->fltr_info;
  const u16 handle = fi->vsi_handle;
  if (!harro_is_vsi_valid(hw, handle) || fi->l_data.vlan.vlan_id > HARRO_MAX_VLAN_ID ||
      fi->src_id != HARRO_SRC_ID_VSI) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  fi->src = harro_get_hw_vsi_num(hw, handle);

  struct harro_lock* lock = harro_rule_lock(hw, HARRO_SW_LKUP_VLAN);
  harro_acquire_lock(lock);
  harro_status status = HARRO_SUCCESS;
  struct harro_fltr_mgmt_list_entry* v = harro_find_rule(hw, HARRO_SW_LKUP_VLAN, fi);
  if (v == nullptr) {
    struct harro_vsi_list_map_info* map = nullptr;
    u16 list_id = 0;
    if (fi->fltr_act == HARRO_FWD_TO_VSI) {
      map = harro_find_vsi_list_of_vsi(hw, HARRO_SW_LKUP_VLAN, handle, &list_id);
      if (map == nullptr) {
        status = harro_create_vsi_list_rule(hw, &handle, 1, &list_id, HARRO_SW_LKUP_VLAN);
      }
      if (status == HARRO_SUCCESS) {
        // The filter is turned into a list forward before the rule is created, so the firmware
        // rule and the recorded entry start out pointing at the list.
        fi->fltr_act = HARRO_FWD_TO_VSI_LIST;
        fi->fwd_id.vsi_list_id = list_id;
      }
    }
    if (status == HARRO_SUCCESS) status = harro_create_rule(hw, f_entry);
    if (status == HARRO_SUCCESS) {
      // harro_create_rule does not return its entry, so it is looked up again. The changed action
      // does not get in the way, as the search compares only l_data and flag.
      v = harro_find_rule(hw, HARRO_SW_LKUP_VLAN, fi);
      if (v == nullptr) {
        status = HARRO_ERR_DOES_NOT_EXIST;
      } else if (map != nullptr) {
        v->vsi_list_info = map;
        map->ref_cnt++;
      } else {
        v->vsi_list_info = harro_add_vsi_list_map(hw, &handle, 1, list_id);
        if (v->vsi_list_info == nullptr) status = HARRO_ERR_NO_MEMORY;
      }
    }
  } else if (v->vsi_list_info == nullptr || v->vsi_list_info->ref_cnt == 1) {
    // With no other rule on the list, it can be extended in place; harro_add_vsi_to_rule does that
    // and keeps vsi_count and the map up to date.
    status = harro_add_vsi_to_rule(hw, v, fi);
  } else if (v->vsi_count > 1) {
    harro_debug(hw, HARRO_DBG_SW,
                "Invalid configuration: Optimization to reuse VSI list with more than one VSI "
                "is not being done yet\n");
    status = HARRO_ERR_WRONG_CONFIGURATION;
  } else {
    const u16 cur_handle = harro_find_first_bit(v->vsi_list_info->vsi_map, HARRO_MAX_VSI);
    if (cur_handle == handle) {
      status = HARRO_ERR_ALREADY_EXISTS;
    } else {
      // The list is shared with other VLANs, so adding the VSI to it would let it into those as
      // well. The rule moves to a list of its own instead. If VLAN 10 and VLAN 20 share {4} and
      // handle 6 joins VLAN 20, that rule gets a new list {4, 6}, while VLAN 10 keeps {4}.
      const u16 handles[2] = {cur_handle, handle};
      u16 list_id = 0;
      status = harro_create_vsi_list_rule(hw, handles, 2, &list_id, HARRO_SW_LKUP_VLAN);
      if (status == HARRO_SUCCESS) {
        struct harro_fltr_info tmp = v->fltr_info;
        tmp.fwd_id.vsi_list_id = list_id;
        status = harro_update_rule(hw, &tmp);
        if (status != HARRO_SUCCESS) {
          (void)harro_remove_vsi_list_rule(hw, list_id, HARRO_SW_LKUP_VLAN);
        }
      }
      if (status == HARRO_SUCCESS) {
        struct harro_vsi_list_map_info* map = harro_add_vsi_list_map(hw, handles, 2, list_id);
        if (map == nullptr) {
          status = HARRO_ERR_NO_MEMORY;
        } else {
          // The old list loses one user but is not given back, because this branch is reached only
          // with a ref_cnt above 1, so another rule still uses it.
          v->vsi_list_info->ref_cnt--;
          v->fltr_info.fwd_id.vsi_list_id = list_id;
          v->vsi_list_info = map;
          v->vsi_count++;
        }
      }
    }
  }
  harro_release_lock(lock);
  return status;
}

// ---- The list operations ----

namespace {

struct harro_fltr_list_entry* EntryOf(struct harro_list_head* node) {
  return HARRO_LIST_ENTRY(node, struct harro_fltr_list_entry, list_entry);
}

// Selects the filters that may take the batched path: unicast addresses while umac_shared is 0, so
// each address belongs to one VSI and no VSI list is needed. Counting, encoding and recording must
// all use this same test, since they match list entries to buffer slots by order alone.
bool BulkUnicast(const struct harro_hw* hw, const struct harro_fltr_info* fi) {
  return IsUnicast(fi->l_data.mac.mac_addr) && hw->umac_shared == 0;
}

// Sends the counted unicast filters in batches and records a rule entry for
// each, under the MAC lock.
harro_status AddUnicastBulk(struct harro_hw* hw, struct harro_list_head* m_list, u16 count) {
  const u32 size = static_cast<u32>(count) * HARRO_SW_RULE_RX_TX_ETH_HDR_SIZE;
  u8* buf = static_cast<u8*>(harro_malloc(hw, size));
  if (buf == nullptr) return HARRO_ERR_NO_MEMORY;
  u16 i = 0;
  for (struct harro_list_head* n = m_list->next; n != m_list && i < count; n = n->next) {
    struct harro_fltr_info* fi = &EntryOf(n)->fltr_info;
    if (!BulkUnicast(hw, fi)) continue;
    // Slots are filled in list order, skipping entries the batch does not cover. If the list holds
    // unicast A, multicast B and unicast C, then A takes slot 0 and C takes slot 1.
    harro_fill_lookup_rule(hw, fi, buf + i * HARRO_SW_RULE_RX_TX_ETH_HDR_SIZE,
                           harro_aqc_opc_add_sw_rules);
    i++;
  }
  harro_status status = HARRO_SUCCESS;
  for (u16 sent = 0; sent < count && status == HARRO_SUCCESS;) {
    // The last batch takes the remainder: with a limit of 100, 250 rules would go out as 100, 100
    // and 50. The casts below need HARRO_MAX_BULK_RULES to fit in 8 bits and a full batch in 16
    // bits of length.
    const u16 batch = static_cast<u16>(count - sent < HARRO_MAX_BULK_RULES ? count - sent
                                                                           : HARRO_MAX_BULK_RULES);
    status = harro_aq_sw_rules(hw, buf + sent * HARRO_SW_RULE_RX_TX_ETH_HDR_SIZE,
                               static_cast<u16>(batch * HARRO_SW_RULE_RX_TX_ETH_HDR_SIZE),
                               static_cast<u8>(batch), harro_aqc_opc_add_sw_rules, nullptr);
    sent = static_cast<u16>(sent + batch);
  }
  i = 0;
  struct harro_list_head* mac_list = harro_rule_list(hw, HARRO_SW_LKUP_MAC);
  for (struct harro_list_head* n = m_list->next;
       status == HARRO_SUCCESS && n != m_list && i < count; n = n->next) {
    struct harro_fltr_list_entry* e = EntryOf(n);
    struct harro_fltr_info* fi = &e->fltr_info;
    if (!BulkUnicast(hw, fi)) continue;
    // The second walk repeats the selection of the first, so slot i again belongs to this entry
    // and holds the index the firmware assigned to it.
    fi->fltr_rule_id = Le16(buf + i * HARRO_SW_RULE_RX_TX_ETH_HDR_SIZE + HARRO_SW_RULE_INDEX);
    fi->fltr_act = HARRO_FWD_TO_VSI;
    i++;
    struct harro_fltr_mgmt_list_entry* m = NewRuleEntry(hw, fi);
    if (m == nullptr) {
      status = HARRO_ERR_NO_MEMORY;
      break;
    }
    harro_list_add_head(&m->list_entry, mac_list);
    e->status = HARRO_SUCCESS;
  }
  harro_free(hw, buf);
  return status;
}

}  // namespace

// Adds MAC filters in two passes. The first checks every entry and adds shared or group addresses
// one by one; unicast addresses are only checked and counted, then sent together in the second
// pass. An early failure therefore leaves the single adds made so far in place, but none of the
// unicast filters. All entries are forced to transmit rules.
harro_status harro_add_mac_rules(struct harro_hw* hw, struct harro_list_head* m_list) {
  if (hw == nullptr || m_list == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  u16 num_unicast = 0;
  struct harro_lock* lock = harro_rule_lock(hw, HARRO_SW_LKUP_MAC);
  for (struct harro_list_head* n = m_list->next; n != m_list; n = n->next) {
    struct harro_fltr_list_entry* e = EntryOf(n);
    struct harro_fltr_info* fi = &e->fltr_info;
    fi->flag = HARRO_FLTR_TX;
    if (!harro_is_vsi_valid(hw, fi->vsi_handle) || fi->src_id != HARRO_SRC_ID_VSI ||
        fi->lkup_type != HARRO_SW_LKUP_MAC || IsZeroMac(fi->l_data.mac.mac_addr)) {
      e->status = HARRO_ERR_INVALID_PARAMETER;
      return e->status;
    }
    const u16 hw_vsi = harro_get_hw_vsi_num(hw, fi->vsi_handle);
    fi->fwd_id.hw_vsi_id = hw_vsi;
    fi->src = hw_vsi;
    if (BulkUnicast(hw, fi)) {
      // The lock is held just for the search and not across the loop, because harro_add_rule in
      // the other branch acquires the same lock itself.
      harro_acquire_lock(lock);
      const bool exists = harro_find_rule(hw, HARRO_SW_LKUP_MAC, fi) != nullptr;
      harro_release_lock(lock);
      if (exists) {
        e->status = HARRO_ERR_ALREADY_EXISTS;
        return e->status;
      }
      num_unicast++;
    } else {
      e->status = harro_add_rule(hw, HARRO_SW_LKUP_MAC, e);
      if (e->status != HARRO_SUCCESS) return e->status;
    }
  }
  if (num_unicast == 0) return HARRO_SUCCESS;
  // AddUnicastBulk expects the lock to be held already, since it puts entries on the MAC rule list
  // directly.
  harro_acquire_lock(lock);
  const harro_status status = AddUnicastBulk(hw, m_list, num_unicast);
  harro_release_lock(lock);
  return status;
}

// Removes MAC filters one by one, stopping at the first failure. Unlike the add, it does not force
// the flag, so each entry must carry the transmit flag that harro_add_mac_rules stored.
harro_status harro_remove_mac_rules(struct harro_hw* hw, struct harro_list_head* m_list) {
  if (hw == nullptr || m_list == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_lock* lock = harro_rule_lock(hw, HARRO_SW_LKUP_MAC);
  for (struct harro_list_head* n = m_list->next; n != m_list; n = n->next) {
    struct harro_fltr_list_entry* e = EntryOf(n);
    struct harro_fltr_info* fi = &e->fltr_info;
    if (fi->lkup_type != HARRO_SW_LKUP_MAC) {
      e->status = HARRO_ERR_INVALID_PARAMETER;
      return e->status;
    }
    // harro_find_rule ignores the VSI, so for exclusive unicast addresses the exact search first
    // confirms that the rule belongs to this one. The lock is released again before
    // harro_remove_rule, which takes it itself.
    if (BulkUnicast(hw, fi)) {
      if (!harro_is_vsi_valid(hw, fi->vsi_handle)) {
        e->status = HARRO_ERR_INVALID_PARAMETER;
        return e->status;
      }
      fi->fwd_id.hw_vsi_id = harro_get_hw_vsi_num(hw, fi->vsi_handle);
      harro_acquire_lock(lock);
      const bool found = harro_find_rule_exact(hw, HARRO_SW_LKUP_MAC, fi) != nullptr;
      harro_release_lock(lock);
      if (!found) {
        e->status = HARRO_ERR_DOES_NOT_EXIST;
        return e->status;
      }
    }
    e->status = harro_remove_rule(hw, HARRO_SW_LKUP_MAC, e);
    if (e->status != HARRO_SUCCESS) return e->status;
  }
  return HARRO_SUCCESS;
}

namespace {

enum class Walk { kAddRule, kRemoveRule, kAddVlan };

// One list operation: every entry must have one of the lookups; the
// transmit flag is forced when asked; the first failing entry stops it.
harro_status WalkList(struct harro_hw* hw, struct harro_list_head* list, u32 lkup_a, u32 lkup_b,
                      bool force_tx, Walk walk) {
  if (hw == nullptr || list == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  // Entries handled before a failure keep their effect, and entries after it keep whatever status
  // they had, so a caller can tell from the status values how far the walk got only if it set them
  // beforehand.
  for (struct harro_list_head* n = list->next; n != list; n = n->next) {
    struct harro_fltr_list_entry* e = EntryOf(n);
    const u32 lkup = e->fltr_info.lkup_type;
    if (lkup != lkup_a && lkup != lkup_b) {
      e->status = HARRO_ERR_INVALID_PARAMETER;
      return e->status;
    }
    if (force_tx) e->fltr_info.flag = HARRO_FLTR_TX;
    switch (walk) {
      case Walk::kAddRule:
        // The lookup type is passed as the recipe id, so an ethertype list may mix two lookups and
        // each entry still reaches the list and lock of its own recipe.
        e->status = harro_add_rule(hw, static_cast<u8>(lkup), e);
        break;
      case Walk::kRemoveRule:
        e->status = harro_remove_rule(hw, static_cast<u8>(lkup), e);
        break;
      case Walk::kAddVlan:
        e->status = harro_add_vlan_rule(hw, e);
        break;
    }
    if (e->status != HARRO_SUCCESS) return e->status;
  }
  return HARRO_SUCCESS;
}

}  // namespace

// VLAN adds need their own path because of the shared prune lists; passing the same lookup twice
// means that only that one is accepted.
harro_status harro_add_vlan_rules(struct harro_hw* hw, struct harro_list_head* v_list) {
  return WalkList(hw, v_list, HARRO_SW_LKUP_VLAN, HARRO_SW_LKUP_VLAN, true, Walk::kAddVlan);
}

// Removal needs no VLAN path, since harro_remove_rule handles shared lists itself. The flag is not
// forced, so entries must carry the transmit flag that the add stored.
harro_status harro_remove_vlan_rules(struct harro_hw* hw, struct harro_list_head* v_list) {
  return WalkList(hw, v_list, HARRO_SW_LKUP_VLAN, HARRO_SW_LKUP_VLAN, false, Walk::kRemoveRule);
}

harro_status harro_add_mac_vlan_rules(struct harro_hw* hw, struct harro_list_head* mv_list) {
  return WalkList(hw, mv_list, HARRO_SW_LKUP_MAC_VLAN, HARRO_SW_LKUP_MAC_VLAN, true,
                  Walk::kAddRule);
}

harro_status harro_remove_mac_vlan_rules(struct harro_hw* hw, struct harro_list_head* mv_list) {
  return WalkList(hw, mv_list, HARRO_SW_LKUP_MAC_VLAN, HARRO_SW_LKUP_MAC_VLAN, false,
                  Walk::kRemoveRule);
}

// Ethertype filters may apply to either direction, so the flag is left as the caller set it, and a
// removal must use the same one.
harro_status harro_add_eth_rules(struct harro_hw* hw, struct harro_list_head* em_list) {
  return WalkList(hw, em_list, HARRO_SW_LKUP_ETHERTYPE, HARRO_SW_LKUP_ETHERTYPE_MAC, false,
                  Walk::kAddRule);
}

harro_status harro_remove_eth_rules(struct harro_hw* hw, struct harro_list_head* em_list) {
  return WalkList(hw, em_list, HARRO_SW_LKUP_ETHERTYPE, HARRO_SW_LKUP_ETHERTYPE_MAC, false,
                  Walk::kRemoveRule);
}
