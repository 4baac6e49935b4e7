// Harro restore after a reset and the diagnostic dumps: a VSI's filters,
// RSS and scheduler settings put back in order, the query of one scheduler
// element, and the prints of a port record, of the firmware's default
// scheduler topology and of a port's software scheduler tree.
#include <cstdio>

#include "harro_common.h"
#include "harro_flow.h"
#include "harro_switch.h"
#include "harro_switch_adv.h"

namespace {

constexpr u32 kTextSize = 128;
constexpr u8 kPortFlagVf = 0x10;

const char* ElemTypeName(u8 type) {
  switch (type) {
    case HARRO_SCHED_ELEM_UNDEFINED:
      return "undefined";
    case HARRO_SCHED_ELEM_ROOT_PORT:
      return "root port";
    case HARRO_SCHED_ELEM_TC:
      return "tc";
    case HARRO_SCHED_ELEM_GENERIC:
      return "se generic";
    case HARRO_SCHED_ELEM_ENTRY_POINT:
      return "sw entry point se";
    case HARRO_SCHED_ELEM_LEAF:
      return "leaf";
    case HARRO_SCHED_ELEM_PADDED:
      return "se padded";
    default:
      return "unknown";
  }
}

u16 Le16(const u8* p) {
  return static_cast<u16>(p[0] | p[1] << 8);
}

}  // namespace

// ---- Restore ----

harro_status harro_restore_prepare(struct harro_hw* hw) {
  harro_free_replay_lists(hw);
  if (hw->switch_info != nullptr && hw->switch_info->recp_list != nullptr) {
    for (u16 i = 0; i < HARRO_MAX_NUM_RECIPES; i++) {
      struct harro_sw_recipe* recp = &hw->switch_info->recp_list[i];
      harro_list_replace_head(&recp->filt_rules, &recp->filt_replay_rules);
    }
  }
  harro_sched_replay_agg_vsi_preinit(hw);
  if (hw->port_info == nullptr) return HARRO_ERR_NOT_READY;
  return harro_sched_replay_tc_node_bw(hw->port_info);
}

harro_status harro_restore_vsi(struct harro_hw* hw, u16 vsi_handle) {
  if (!harro_is_vsi_valid(hw, vsi_handle)) return HARRO_ERR_INVALID_PARAMETER;
  harro_status status = HARRO_SUCCESS;
  if (vsi_handle == 0) {
    status = harro_restore_prepare(hw);
    if (status != HARRO_SUCCESS) return status;
  }
  status = harro_replay_rss_cfg(hw, vsi_handle);
  if (status != HARRO_SUCCESS) return status;
  status = harro_replay_vsi_rules(hw, vsi_handle);
  if (status != HARRO_SUCCESS) return status;
  return harro_replay_vsi_agg(hw, vsi_handle);
}

harro_status harro_restore_finish(struct harro_hw* hw) {
  harro_free_replay_lists(hw);
  return harro_sched_replay_agg(hw);
}

// ---- One scheduler element ----

harro_status harro_query_sched_node(struct harro_hw* hw, u32 node_teid,
                                    struct harro_sched_elem* buf) {
  if (buf == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  *buf = {};
  buf->node_teid = node_teid;
  u8 bytes[HARRO_SCHED_ELEM_SIZE] = {};
  harro_sched_put_elem(bytes, buf);
  u16 num_elem_ret = 0;
  harro_status status =
      harro_aq_query_sched_elems(hw, 1, bytes, sizeof(bytes), &num_elem_ret, nullptr);
  if (status == HARRO_SUCCESS && num_elem_ret != 1) {
    // The firmware answered, but not with the one element asked for: the
    // record was never filled.
    status = HARRO_ERR_WRONG_CONFIGURATION;
  }
  if (status != HARRO_SUCCESS) {
    harro_debug(hw, HARRO_DBG_SCHED, "query element failed\n");
    return status;
  }
  harro_sched_get_elem(bytes, buf);
  return HARRO_SUCCESS;
}

// ---- Prints ----

void harro_print_port_info(struct harro_port_info* pi) {
  if (pi == nullptr) return;
  struct harro_hw* hw = pi->hw;
  if (hw->multi_port_mode) harro_print_info(hw, "\tphys_port = %d\n", pi->phy_port);
  harro_print_info(hw, "\tvirt_port = %d\n", pi->lport);
  harro_print_info(hw, "\tswid = %d\n", pi->sw_id);
  harro_print_info(hw, "\tdflt_vsi = %d\n", pi->dflt_vsi_num);
  harro_print_info(hw, "\t%s_num = %d\n", (pi->port_flags & kPortFlagVf) ? "vf" : "pf",
                   pi->pf_vf_num);
  harro_print_info(hw, "\tlast_node_teid = %d\n", static_cast<int>(pi->last_node_teid));
  harro_print_info(hw, "\tmedia_type = %d\n", static_cast<int>(pi->media_type));
  const u8* m = pi->mac_lan_addr;
  harro_print_info(hw, "\tmac_addr: %02x:%02x:%02x:%02x:%02x:%02x\n", m[0], m[1], m[2], m[3], m[4],
                   m[5]);
}

void harro_print_sched_elem(struct harro_hw* hw, int index, const struct harro_sched_elem* elem) {
  char text[kTextSize];
  const struct harro_sched_elem_info& d = elem->data;
  snprintf(text, sizeof(text), "\t\telement %d\n", index);
  harro_print_info(hw, "%s", text);
  snprintf(text, sizeof(text), "\t\t\tparent TEID %d\n", static_cast<int>(elem->parent_teid));
  harro_print_info(hw, "%s", text);
  snprintf(text, sizeof(text), "\t\t\tnode TEID %d\n", static_cast<int>(elem->node_teid));
  harro_print_info(hw, "%s", text);
  snprintf(text, sizeof(text), "\t\t\telement type %s\n", ElemTypeName(d.elem_type));
  harro_print_info(hw, "%s", text);
  harro_print_info(hw, "\t\t\tvalid sections\n");
  if (d.valid_sections & HARRO_SCHED_VALID_GENERIC) {
    harro_print_info(hw, "\t\t\t\t%s\n", "generic section");
  }
  if (d.valid_sections & HARRO_SCHED_VALID_CIR) {
    snprintf(text, sizeof(text), "cir bw:profile id %d, weight %d", d.cir_profile_id, d.cir_weight);
    harro_print_info(hw, "\t\t\t\t%s\n", text);
  }
  if (d.valid_sections & HARRO_SCHED_VALID_EIR) {
    snprintf(text, sizeof(text), "eir bw:profile id %d, weight %d", d.eir_profile_id, d.eir_weight);
    harro_print_info(hw, "\t\t\t\t%s\n", text);
  }
  if (d.valid_sections & HARRO_SCHED_VALID_SHARED) {
    snprintf(text, sizeof(text), "shared bw: rl profile id %d", d.srl_id);
    harro_print_info(hw, "\t\t\t\t%s\n", text);
  }
  harro_print_info(hw, "\t\t\tgeneric\n");
  snprintf(text, sizeof(text), "\t\t\t\tscheduling mode %s\n", (d.generic & 0x1) ? "pss" : "bps");
  harro_print_info(hw, "%s", text);
  snprintf(text, sizeof(text), "\t\t\t\tpriority %d\n", (d.generic >> 1) & 0x7);
  harro_print_info(hw, "%s", text);
  snprintf(text, sizeof(text), "\t\t\t\tadjustment value %d\n", (d.generic >> 5) & 0x3);
  harro_print_info(hw, "%s", text);
}

void harro_print_dflt_topo(struct harro_hw* hw, const u8* buf, u8 num_branches) {
  // The firmware's counts are bounded by the buffer: whole branches of
  // the 4096 bytes, nine elements a branch.
  const u32 branches = num_branches < HARRO_SCHED_TOPO_BUF_SIZE / HARRO_SCHED_BRANCH_SIZE
                           ? num_branches
                           : HARRO_SCHED_TOPO_BUF_SIZE / HARRO_SCHED_BRANCH_SIZE;
  for (u32 b = 0; b < branches; b++) {
    const u8* branch = buf + b * HARRO_SCHED_BRANCH_SIZE;
    const u16 num_elems = Le16(branch + 4);
    harro_print_info(hw, "\tbranch %d\n", static_cast<int>(b));
    if (num_elems < 2 || num_elems > 9) {
      harro_print_info(hw, "CHECK: num_elems unexpected %d\n", num_elems);
    }
    const u16 elems =
        num_elems < HARRO_SCHED_MAX_BRANCH_ELEMS ? num_elems : HARRO_SCHED_MAX_BRANCH_ELEMS;
    for (u16 j = 0; j < elems; j++) {
      struct harro_sched_elem elem;
      harro_sched_get_elem(branch + HARRO_SCHED_GROUP_HDR_SIZE + j * HARRO_SCHED_ELEM_SIZE, &elem);
      harro_print_sched_elem(hw, j, &elem);
    }
  }
}

harro_status harro_print_sched_topology(struct harro_port_info* pi) {
  if (pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_hw* hw = pi->hw;
  u8* buf = static_cast<u8*>(harro_malloc(hw, HARRO_SCHED_TOPO_BUF_SIZE));
  if (buf == nullptr) return HARRO_ERR_NO_MEMORY;
  u8 num_branches = 0;
  harro_status status =
      harro_aq_get_dflt_topo(hw, pi->lport, buf, HARRO_SCHED_TOPO_BUF_SIZE, &num_branches, nullptr);
  if (status != HARRO_SUCCESS) {
    status = HARRO_ERR_WRONG_CONFIGURATION;
  } else {
    if (num_branches < 2 || num_branches > 8) {
      harro_print_info(hw, "CHECK: num_branches unexpected %d\n", num_branches);
    }
    harro_print_info(hw, "scheduler tree topology for port %d\n", pi->lport);
    harro_print_dflt_topo(hw, buf, num_branches);
  }
  harro_free(hw, buf);
  return status;
}

void harro_print_sched_node(struct harro_hw* hw, struct harro_sched_node* node) {
  if (node == nullptr) return;
  for (u32 i = 0; i < node->num_children; i++) harro_print_sched_node(hw, node->children[i]);
  harro_debug(hw, HARRO_DBG_SCHED, "Node Layer: 0x%x Node TEID: 0x%x ", node->tx_sched_layer,
              node->info.node_teid);
  harro_debug(hw, HARRO_DBG_SCHED, "Parent TEID: 0x%x num_children: %d ", node->info.parent_teid,
              node->num_children);
  harro_debug(hw, HARRO_DBG_SCHED, "tc_num :0x%x\n", node->tc_num);
  struct harro_sched_elem elem;
  if (harro_query_sched_node(hw, node->info.node_teid, &elem) != HARRO_SUCCESS) return;
  const struct harro_sched_elem_info& d = elem.data;
  harro_debug(hw, HARRO_DBG_SCHED, "elem type 0x%x valid sec 0x%x", d.elem_type, d.valid_sections);
  harro_debug(hw, HARRO_DBG_SCHED, "generic 0x%x Flags 0x%x", d.generic, d.flags);
  harro_debug(hw, HARRO_DBG_SCHED, "CIR BW Profile id 0x%x alloc 0x%x", d.cir_profile_id,
              d.cir_weight);
  harro_debug(hw, HARRO_DBG_SCHED, "EIR BW Profile id 0x%x alloc 0x%x", d.eir_profile_id,
              d.eir_weight);
  harro_debug(hw, HARRO_DBG_SCHED, "SRL id alloc 0x%x\n\n", d.srl_id);
}

void harro_dump_sched_tree(struct harro_port_info* pi) {
  if (pi == nullptr || pi->port_state != HARRO_SCHED_PORT_STATE_READY) return;
  struct harro_hw* hw = pi->hw;
  if ((hw->debug_mask & HARRO_DBG_SCHED) == 0) return;
  harro_acquire_lock(&pi->sched_lock);
  harro_print_sched_node(hw, pi->root);
  harro_release_lock(&pi->sched_lock);
}
