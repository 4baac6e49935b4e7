// Harro scheduler tree: each port's copy of its part of the firmware's
// transmit scheduler tree, built from the default topology and changed only
// after the firmware accepted a change; VSI, queue-group and aggregator
// nodes placed on it.
#include <cstring>

#include "harro_sched.h"
#include "harro_switch.h"

namespace {

// The last layer yields 0, so its nodes get no children array. With 9 layers in use, layer 7
// returns its own maximum, while layer 8 returns 0 because 8 + 1 reaches the layer count. A 0 also
// makes harro_sched_add_node refuse a child below such a node.
u16 MaxChildren(const struct harro_hw* hw, u8 layer) {
  if (layer + 1u >= HARRO_SCHED_MAX_LAYERS || layer + 1u >= hw->num_tx_sched_layers) return 0;
  return hw->max_children[layer];
}

harro_status QueryNode(struct harro_hw* hw, u32 teid, struct harro_sched_elem* elem) {
  return harro_query_sched_node(hw, teid, elem);
}

// A node with room for its layer's children (none on the last layer).
struct harro_sched_node* AllocNode(struct harro_hw* hw, u8 layer) {
  // Only the layer and the children array are set here. num_children, parent, sibling and the
  // other fields are read later without being assigned, so the tree counts on harro_malloc handing
  // back zeroed memory.
  auto* node = static_cast<harro_sched_node*>(harro_malloc(hw, sizeof(harro_sched_node)));
  if (node == nullptr) return nullptr;
  const u16 max = MaxChildren(hw, layer);
  if (max != 0) {
    // The array is sized once for the layer's maximum and is not grown later. Code that appends a
    // child must therefore check num_children against MaxChildren first, as harro_sched_add_node
    // and harro_sched_move_nodes do.
    node->children = static_cast<harro_sched_node**>(
        harro_malloc(hw, static_cast<u32>(max * sizeof(harro_sched_node*))));
    if (node->children == nullptr) {
      harro_free(hw, node);
      return nullptr;
    }
  }
  node->tx_sched_layer = layer;
  return node;
}

void FreeNodeMemory(struct harro_hw* hw, struct harro_sched_node* node) {
  if (node->children != nullptr) harro_free(hw, node->children);
  harro_free(hw, node);
}

// Finds the head of the list that links the nodes of one traffic class on one layer across the
// whole port, whatever their parents are. Returns null when the class or layer lies outside
// sib_head, so callers test the result before using it.
struct harro_sched_node** SiblingHead(struct harro_port_info* pi, const harro_sched_node* node,
                                      u8 layer) {
  if (node->tc_num >= HARRO_MAX_TRAFFIC_CLASS || layer >= HARRO_SCHED_MAX_LAYERS) return nullptr;
  return &pi->sib_head[node->tc_num][layer];
}

// Closes the gap so that children stays packed and in order, which the loops over num_children
// rely on. Removing B from A, B, C leaves A, C and a null third slot. A node that is not a child
// of this parent changes nothing.
void DetachChild(struct harro_sched_node* parent, struct harro_sched_node* node) {
  for (u8 i = 0; i < parent->num_children; i++) {
    if (parent->children[i] != node) continue;
    for (u8 j = i; j + 1 < parent->num_children; j++) parent->children[j] = parent->children[j + 1];
    parent->num_children--;
    parent->children[parent->num_children] = nullptr;
    return;
  }
}

u8 EntryLayer(const struct harro_hw* hw) {
  return hw->sw_entry_point_layer;
}

}  // namespace

// ---- Nodes ----

harro_status harro_sched_insert_root(struct harro_port_info* pi,
                                     const struct harro_sched_elem* info) {
  if (pi == nullptr || info == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_hw* hw = pi->hw;
  // The root is taken from the topology record as it stands, with no firmware query, and its
  // parent stays null. That null parent is what harro_free_sched_node and harro_sched_move_nodes
  // use to leave the root out of detaching and moving.
  struct harro_sched_node* root = AllocNode(hw, 0);
  if (root == nullptr) return HARRO_ERR_NO_MEMORY;
  root->info = *info;
  pi->root = root;
  return HARRO_SUCCESS;
}

// Mirrors one node that the firmware already has. The parent is looked up by info->parent_teid, so
// parents must be added before their children. The caller's record supplies just the two teids;
// the stored contents come from a fresh firmware query.
harro_status harro_sched_add_node(struct harro_port_info* pi, u8 layer,
                                  const struct harro_sched_elem* info) {
  if (pi == nullptr || info == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_hw* hw = pi->hw;
  struct harro_sched_node* parent = harro_sched_find_node_by_teid(pi->root, info->parent_teid);
  if (parent == nullptr) {
    harro_debug(hw, HARRO_DBG_SCHED, "Parent Node not found for parent_teid=0x%x\n",
                info->parent_teid);
    return HARRO_ERR_INVALID_PARAMETER;
  }
  // The parent's children array holds its layer's maximum: a node beyond
  // it has no place in the copy.
  if (parent->num_children >= MaxChildren(hw, parent->tx_sched_layer)) {
    harro_debug(hw, HARRO_DBG_SCHED, "Parent Node full for parent_teid=0x%x\n", info->parent_teid);
    return HARRO_ERR_MAX_LIMIT;
  }
  struct harro_sched_elem elem = {};
  // The query runs before anything is allocated or linked, so a failure here leaves the local tree
  // as it was.
  const harro_status status = QueryNode(hw, info->node_teid, &elem);
  if (status != HARRO_SUCCESS) return status;
  struct harro_sched_node* node = AllocNode(hw, layer);
  if (node == nullptr) return HARRO_ERR_NO_MEMORY;
  node->in_use = 1;
  node->parent = parent;
  parent->children[parent->num_children++] = node;
  node->info = elem;
  return HARRO_SUCCESS;
}

// Depth-first search by teid that compares all direct children before descending into any of them.
// Returns null for a null start node, so an absent root needs no separate test. It takes no lock;
// harro_sched_get_node is the variant that does.
struct harro_sched_node* harro_sched_find_node_by_teid(struct harro_sched_node* start_node,
                                                       u32 teid) {
  if (start_node == nullptr) return nullptr;
  if (start_node->info.node_teid == teid) return start_node;
  if (start_node->num_children == 0 || start_node->tx_sched_layer >= HARRO_SCHED_MAX_LAYERS ||
      start_node->info.data.elem_type == HARRO_SCHED_ELEM_LEAF) {
    return nullptr;
  }
  for (u8 i = 0; i < start_node->num_children; i++) {
    if (start_node->children[i]->info.node_teid == teid) return start_node->children[i];
  }
  for (u8 i = 0; i < start_node->num_children; i++) {
    struct harro_sched_node* found = harro_sched_find_node_by_teid(start_node->children[i], teid);
    if (found != nullptr) return found;
  }
  return nullptr;
}

// Locked form of harro_sched_find_node_by_teid. The lock covers the search and is dropped before
// returning, so the caller has to make sure the node is not freed while it still uses the pointer.
// Code that already holds sched_lock calls the plain search instead.
struct harro_sched_node* harro_sched_get_node(struct harro_port_info* pi, u32 teid) {
  if (pi == nullptr) return nullptr;
  harro_acquire_lock(&pi->sched_lock);
  struct harro_sched_node* node = harro_sched_find_node_by_teid(pi->root, teid);
  harro_release_lock(&pi->sched_lock);
  if (node == nullptr) harro_debug(pi->hw, HARRO_DBG_SCHED, "Node not found for teid=0x%x\n", teid);
  return node;
}

// Class nodes are looked for among the root's direct children and matched by tc_num. A class
// without a node gives null, which callers treat as a class that is not set up on this port.
struct harro_sched_node* harro_sched_get_tc_node(struct harro_port_info* pi, u8 tc) {
  if (pi == nullptr || pi->root == nullptr) return nullptr;
  for (u8 i = 0; i < pi->root->num_children; i++) {
    if (pi->root->children[i]->tc_num == tc) return pi->root->children[i];
  }
  return nullptr;
}

// The parent serves to pick the traffic class and nothing else: the result is the first node of
// that class on the layer and may sit under a different parent. Callers that need a descendant
// check it with harro_sched_find_node_in_subtree.
struct harro_sched_node* harro_sched_get_first_node(struct harro_port_info* pi,
                                                    struct harro_sched_node* parent, u8 layer) {
  if (pi == nullptr || parent == nullptr) return nullptr;
  struct harro_sched_node** head = SiblingHead(pi, parent, layer);
  return head == nullptr ? nullptr : *head;
}

// Tests whether node lies below base by comparing pointers. The base itself does not count as part
// of its own subtree.
bool harro_sched_find_node_in_subtree(struct harro_hw* hw, struct harro_sched_node* base,
                                      struct harro_sched_node* node) {
  if (base == nullptr || node == nullptr) return false;
  for (u8 i = 0; i < base->num_children; i++) {
    struct harro_sched_node* child = base->children[i];
    if (child == node) return true;
    // Once a child is deeper than the wanted node, nothing under this base can match, since layers
    // grow downwards. This keeps the recursion from running on into layers below the target.
    if (child->tx_sched_layer > node->tx_sched_layer) return false;
    if (harro_sched_find_node_in_subtree(hw, child, node)) return true;
  }
  return false;
}

// Tells whether any leaf element remains at or below the node. harro_sched_rm_vsi_cfg uses it to
// refuse to tear down a VSI that still has leaves attached.
bool harro_sched_has_leaf(struct harro_sched_node* node) {
  if (node == nullptr) return false;
  if (node->info.data.elem_type == HARRO_SCHED_ELEM_LEAF) return true;
  for (u8 i = 0; i < node->num_children; i++) {
    if (harro_sched_has_leaf(node->children[i])) return true;
  }
  return false;
}

// ---- Firmware changes ----

harro_status harro_sched_add_elems(struct harro_port_info* pi, struct harro_sched_node* tc_node,
                                   struct harro_sched_node* parent, u8 layer, u16 num_nodes,
                                   u16* num_nodes_added, u32* first_node_teid) {
  // Creates num_nodes equal children under one parent with a single firmware command, then copies
  // them into the local tree and the sibling list. It does not check the parent's room beforehand;
  // harro_sched_add_nodes_to_layer splits requests so that they fit.
  if (pi == nullptr || tc_node == nullptr || parent == nullptr || num_nodes_added == nullptr ||
      first_node_teid == nullptr) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  struct harro_hw* hw = pi->hw;
  // Computed in 32 bits because the command takes a 16-bit length. A count whose buffer would
  // exceed 0xFFFF bytes is refused here instead of being cut short by the cast below.
  const u32 size = HARRO_SCHED_GROUP_HDR_SIZE + u32{HARRO_SCHED_ELEM_SIZE} * num_nodes;
  if (num_nodes == 0 || size > 0xFFFF) return HARRO_ERR_INVALID_PARAMETER;
  auto* buf = static_cast<u8*>(harro_malloc(hw, size));
  if (buf == nullptr) return HARRO_ERR_NO_MEMORY;
  const u32 parent_teid = parent->info.node_teid;
  // One template serves all the new nodes: a generic element with the default rate profile and
  // weight for both CIR and EIR. Its node_teid stays 0, as the firmware assigns the teids.
  struct harro_sched_elem elem = {};
  elem.parent_teid = parent_teid;
  elem.data.elem_type = HARRO_SCHED_ELEM_GENERIC;
  elem.data.valid_sections =
      HARRO_SCHED_VALID_GENERIC | HARRO_SCHED_VALID_CIR | HARRO_SCHED_VALID_EIR;
  elem.data.cir_profile_id = HARRO_SCHED_DFLT_RL_PROF_ID;
  elem.data.cir_weight = HARRO_SCHED_DFLT_BW_WT;
  elem.data.eir_profile_id = HARRO_SCHED_DFLT_RL_PROF_ID;
  elem.data.eir_weight = HARRO_SCHED_DFLT_BW_WT;
  // The group header is written byte by byte, low byte first, so the layout does not depend on the
  // host's byte order. A parent teid of 0x12345678 becomes 78 56 34 12, followed by the 16-bit
  // node count.
  buf[0] = static_cast<u8>(parent_teid);
  buf[1] = static_cast<u8>(parent_teid >> 8);
  buf[2] = static_cast<u8>(parent_teid >> 16);
  buf[3] = static_cast<u8>(parent_teid >> 24);
  buf[4] = static_cast<u8>(num_nodes);
  buf[5] = static_cast<u8>(num_nodes >> 8);
  for (u16 i = 0; i < num_nodes; i++) {
    harro_sched_put_elem(buf + HARRO_SCHED_GROUP_HDR_SIZE + i * HARRO_SCHED_ELEM_SIZE, &elem);
  }
  u16 groups = 0;
  harro_status status =
      harro_aq_add_sched_elems(hw, 1, buf, static_cast<u16>(size), &groups, nullptr);
  // The command carries one group, so any count other than 1 means the group was not created, even
  // if the command itself reported success. No local node exists yet, so freeing the buffer is the
  // whole cleanup.
  if (status != HARRO_SUCCESS || groups != 1) {
    harro_debug(hw, HARRO_DBG_SCHED, "add node failed FW Error %d\n",
                static_cast<int>(hw->adminq.sq_last_status));
    harro_free(hw, buf);
    return HARRO_ERR_WRONG_CONFIGURATION;
  }
  *num_nodes_added = num_nodes;
  for (u16 i = 0; i < num_nodes; i++) {
    struct harro_sched_elem added = {};
    // The elements are read back from the same buffer, which now holds the firmware's answer with
    // the teids it assigned.
    harro_sched_get_elem(buf + HARRO_SCHED_GROUP_HDR_SIZE + i * HARRO_SCHED_ELEM_SIZE, &added);
    status = harro_sched_add_node(pi, layer, &added);
    if (status != HARRO_SUCCESS) {
      harro_debug(hw, HARRO_DBG_SCHED, "add nodes in SW DB failed status =%d\n", status);
      break;
    }
    const u32 teid = added.node_teid;
    struct harro_sched_node* node = harro_sched_find_node_by_teid(parent, teid);
    if (node == nullptr) {
      harro_debug(hw, HARRO_DBG_SCHED, "Node is missing for teid =%d\n", teid);
      break;
    }
    node->sibling = nullptr;
    // The class is inherited from the class node, and it has to be set before SiblingHead, which
    // uses tc_num to choose the list.
    node->tc_num = tc_node->tc_num;
    struct harro_sched_node** head = SiblingHead(pi, node, layer);
    if (head != nullptr) {
      if (*head == nullptr) {
        *head = node;
      } else if (*head != node) {
        // New nodes go to the tail of the list. harro_sched_add_vsi_child_nodes depends on this
        // order: starting from the first new node, following sibling reaches just the nodes added
        // by the same call.
        struct harro_sched_node* prev = *head;
        while (prev->sibling != nullptr) prev = prev->sibling;
        prev->sibling = node;
      }
    }
    if (i == 0) *first_node_teid = teid;
  }
  harro_free(hw, buf);
  return status;
}

// Places num_nodes on a layer, filling the given parent first and passing the rest to its
// siblings. With a maximum of 8, a parent holding 6 children and 5 nodes wanted, 2 go here and 3
// to the next sibling. *num_nodes_added also counts nodes placed before a later failure.
harro_status harro_sched_add_nodes_to_layer(struct harro_port_info* pi,
                                            struct harro_sched_node* tc_node,
                                            struct harro_sched_node* parent, u8 layer,
                                            u16 num_nodes, u32* first_node_teid,
                                            u16* num_nodes_added) {
  if (pi == nullptr || first_node_teid == nullptr || num_nodes_added == nullptr) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  *num_nodes_added = 0;
  // Asking for zero nodes succeeds with a count of 0 and leaves *first_node_teid untouched. The
  // callers then go on with an existing child instead of looking up a teid.
  if (num_nodes == 0) return HARRO_SUCCESS;
  struct harro_hw* hw = pi->hw;
  if (parent == nullptr || layer < EntryLayer(hw)) return HARRO_ERR_INVALID_PARAMETER;
  const u16 max = MaxChildren(hw, parent->tx_sched_layer);
  if (parent->num_children + num_nodes <= max) {
    return harro_sched_add_elems(pi, tc_node, parent, layer, num_nodes, num_nodes_added,
                                 first_node_teid);
  }
  // A full class node ends the attempt, so the nodes do not spill over into a neighbouring class
  // node.
  if (parent == tc_node) return HARRO_ERR_WRONG_CONFIGURATION;
  u16 added = 0;
  bool have_first = false;
  if (parent->num_children < max) {
    const u16 room = static_cast<u16>(max - parent->num_children);
    // The request is cut down to exactly the room left, so this inner call takes the direct path
    // above and does not split again.
    const harro_status status =
        harro_sched_add_nodes_to_layer(pi, tc_node, parent, layer, room, first_node_teid, &added);
    if (status != HARRO_SUCCESS) return status;
    *num_nodes_added = added;
    have_first = added != 0;
  }
  // The sibling chain is finite, so the recursion ends either when the rest fits or here, when no
  // further parent is left to try.
  if (parent->sibling == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  u32 next_first = 0;
  u16 next_added = 0;
  const harro_status status =
      harro_sched_add_nodes_to_layer(pi, tc_node, parent->sibling, layer,
                                     static_cast<u16>(num_nodes - added), &next_first, &next_added);
  *num_nodes_added = static_cast<u16>(*num_nodes_added + next_added);
  // The first teid must belong to the first node created. The sibling's value is used just when
  // this parent contributed none, because it was already full.
  if (!have_first && next_added != 0) *first_node_teid = next_first;
  return status;
}

// Asks the firmware to delete children of one parent and leaves the local tree alone; unlinking
// and freeing are up to the caller. The buffer holds the parent teid, a 16-bit count and then the
// node teids, all low byte first.
harro_status harro_sched_remove_elems(struct harro_hw* hw, struct harro_sched_node* parent,
                                      u16 num_nodes, const u32* node_teids) {
  if (parent == nullptr || node_teids == nullptr || num_nodes == 0) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  const u32 size = HARRO_SCHED_GROUP_HDR_SIZE + 4u * num_nodes;
  if (size > 0xFFFF) return HARRO_ERR_INVALID_PARAMETER;
  auto* buf = static_cast<u8*>(harro_malloc(hw, size));
  if (buf == nullptr) return HARRO_ERR_NO_MEMORY;
  const u32 parent_teid = parent->info.node_teid;
  for (int b = 0; b < 4; b++) buf[b] = static_cast<u8>(parent_teid >> (8 * b));
  buf[4] = static_cast<u8>(num_nodes);
  buf[5] = static_cast<u8>(num_nodes >> 8);
  for (u16 i = 0; i < num_nodes; i++) {
    for (int b = 0; b < 4; b++) {
      buf[HARRO_SCHED_GROUP_HDR_SIZE + 4 * i + b] = static_cast<u8>(node_teids[i] >> (8 * b));
    }
  }
  u16 groups = 0;
  harro_status status =
      harro_aq_delete_sched_elems(hw, 1, buf, static_cast<u16>(size), &groups, nullptr);
  if (status != HARRO_SUCCESS || groups != 1) {
    harro_debug(hw, HARRO_DBG_SCHED, "remove node failed FW error %d\n",
                static_cast<int>(hw->adminq.sq_last_status));
    // A firmware that deleted nothing has not accepted the removal.
    if (status == HARRO_SUCCESS) status = HARRO_ERR_WRONG_CONFIGURATION;
  }
  harro_free(hw, buf);
  return status;
}

// Frees a node with everything below it. Children go first, so the firmware is asked to delete
// from the bottom up. Each call takes its node out of the parent's array, which moves the next
// child to index 0 and lets the loop end.
void harro_free_sched_node(struct harro_port_info* pi, struct harro_sched_node* node) {
  if (pi == nullptr || node == nullptr) return;
  struct harro_hw* hw = pi->hw;
  while (node->num_children != 0) harro_free_sched_node(pi, node->children[0]);
  const u8 type = node->info.data.elem_type;
  // Nodes above the entry point, as well as root, class and leaf elements, are dropped from local
  // memory with no firmware command. A caller that wants a leaf gone from the firmware too must
  // remove it there first, as RemoveDefaultNodes does.
  if (node->tx_sched_layer >= EntryLayer(hw) && type != HARRO_SCHED_ELEM_TC &&
      type != HARRO_SCHED_ELEM_ROOT_PORT && type != HARRO_SCHED_ELEM_LEAF &&
      node->parent != nullptr) {
    const u32 teid = node->info.node_teid;
    (void)harro_sched_remove_elems(hw, node->parent, 1, &teid);
  }
  if (node->parent != nullptr) {
    DetachChild(node->parent, node);
    // The sibling list spans several parents, so leaving the parent's array is not enough. Without
    // this step the list would keep a pointer to freed memory. The node's tc_num and layer must
    // still be the ones it was listed under.
    struct harro_sched_node** head = SiblingHead(pi, node, node->tx_sched_layer);
    if (head != nullptr) {
      if (*head == node) {
        *head = node->sibling;
      } else {
        for (struct harro_sched_node* p = *head; p != nullptr; p = p->sibling) {
          if (p->sibling == node) {
            p->sibling = node->sibling;
            break;
          }
        }
      }
    }
  }
  FreeNodeMemory(hw, node);
}

// Sends one suspend or resume command for a batch of teids. With an 8-bit count the buffer is at
// most 4 * 255 = 1020 bytes, so the 16-bit size cannot overflow. The nodes' in_use flags are left
// to the caller.
harro_status harro_sched_suspend_resume_elems(struct harro_hw* hw, u8 num_nodes,
                                              const u32* node_teids, bool suspend) {
  if (node_teids == nullptr || num_nodes == 0) return HARRO_ERR_INVALID_PARAMETER;
  const u16 size = static_cast<u16>(4u * num_nodes);
  auto* buf = static_cast<u8*>(harro_malloc(hw, size));
  if (buf == nullptr) return HARRO_ERR_NO_MEMORY;
  for (u16 i = 0; i < num_nodes; i++) {
    for (int b = 0; b < 4; b++) buf[4 * i + b] = static_cast<u8>(node_teids[i] >> (8 * b));
  }
  u16 done = 0;
  harro_status status = suspend
                            ? harro_aq_suspend_sched_elems(hw, num_nodes, buf, size, &done, nullptr)
                            : harro_aq_resume_sched_elems(hw, num_nodes, buf, size, &done, nullptr);
  // A batch that was handled in part counts as a failure, even when the command itself returned
  // success.
  if (status != HARRO_SUCCESS || done != num_nodes) {
    harro_debug(hw, HARRO_DBG_SCHED, "suspend/resume failed\n");
    if (status == HARRO_SUCCESS) status = HARRO_ERR_WRONG_CONFIGURATION;
  }
  harro_free(hw, buf);
  return status;
}

// Writes changed element data to the firmware and updates the local copy after it was accepted, so
// a refused change leaves node->info as it was.
harro_status harro_sched_update_elem(struct harro_hw* hw, struct harro_sched_node* node,
                                     const struct harro_sched_elem* info) {
  if (node == nullptr || info == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  // The parent, type and flags are cleared in a copy made for sending. The caller's record keeps
  // its values, and those are what the local node stores afterwards.
  struct harro_sched_elem sent = *info;
  sent.parent_teid = 0;
  sent.data.elem_type = 0;
  sent.data.flags = 0;
  u8 buf[HARRO_SCHED_ELEM_SIZE];
  harro_sched_put_elem(buf, &sent);
  u16 configured = 0;
  const harro_status status =
      harro_aq_cfg_sched_elems(hw, 1, buf, sizeof(buf), &configured, nullptr);
  if (status != HARRO_SUCCESS || configured != 1) {
    harro_debug(hw, HARRO_DBG_SCHED, "Config sched elem error\n");
    return HARRO_ERR_WRONG_CONFIGURATION;
  }
  // Just the data part is taken over. The node's own teid and its parent's teid stay unchanged,
  // since the lookups and moves depend on them.
  node->info.data = info->data;
  return HARRO_SUCCESS;
}

harro_status harro_sched_cfg_sibl_node_prio(struct harro_port_info* pi,
                                            struct harro_sched_node* node, u8 priority) {
  if (pi == nullptr || pi->hw == nullptr || node == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  // The change is prepared on a copy of the node's current record, so weights, profiles and the
  // other generic bits are sent back unchanged. Priority bits that do not fit the mask are
  // dropped.
  struct harro_sched_elem buf = node->info;
  buf.data.valid_sections |= HARRO_SCHED_VALID_GENERIC;
  buf.data.generic = static_cast<u8>(
      (buf.data.generic & ~HARRO_SCHED_GENERIC_PRIO_MASK) |
      ((priority << HARRO_SCHED_GENERIC_PRIO_SHIFT) & HARRO_SCHED_GENERIC_PRIO_MASK));
  return harro_sched_update_elem(pi->hw, node, &buf);
}

// Sets the priority of several queues, each named by the teid of its leaf element, under one hold
// of the lock. It stops at the first unknown teid, non-leaf node or firmware error; queues handled
// before that keep their new priority.
harro_status harro_cfg_q_prio(struct harro_port_info* pi, u16 num_qs, const u32* q_ids,
                              const u8* q_prio) {
  if (pi == nullptr || num_qs == 0 || q_ids == nullptr || q_prio == nullptr) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  harro_status status = HARRO_SUCCESS;
  harro_acquire_lock(&pi->sched_lock);
  for (u16 i = 0; i < num_qs; i++) {
    struct harro_sched_node* node = harro_sched_find_node_by_teid(pi->root, q_ids[i]);
    if (node == nullptr || node->info.data.elem_type != HARRO_SCHED_ELEM_LEAF) {
      status = HARRO_ERR_INVALID_PARAMETER;
      break;
    }
    status = harro_sched_cfg_sibl_node_prio(pi, node, q_prio[i]);
    if (status != HARRO_SUCCESS) break;
  }
  harro_release_lock(&pi->sched_lock);
  return status;
}

// Moves nodes below a new parent with one firmware command per node. Room for the whole list is
// checked up front, but the moves are not undone: if the third of four fails, the first two stay
// under the new parent.
harro_status harro_sched_move_nodes(struct harro_port_info* pi, struct harro_sched_node* parent,
                                    u16 num_items, const u32* list) {
  if (pi == nullptr || parent == nullptr || num_items == 0 || list == nullptr) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  struct harro_hw* hw = pi->hw;
  // A parent may be filled to its maximum, as the add fills it.
  if (parent->num_children + num_items > MaxChildren(hw, parent->tx_sched_layer)) {
    return HARRO_ERR_AQ_FULL;
  }
  for (u16 i = 0; i < num_items; i++) {
    struct harro_sched_node* node = harro_sched_find_node_by_teid(pi->root, list[i]);
    if (node == nullptr || node->parent == nullptr) return HARRO_ERR_INVALID_PARAMETER;
    u8 buf[HARRO_SCHED_MOVE_GROUP_SIZE] = {};
    // Bytes 0 to 3 name the parent the node leaves and bytes 4 to 7 the parent it joins; the teid
    // of the node itself follows at bytes 12 to 15.
    const u32 words[2] = {node->info.parent_teid, parent->info.node_teid};
    for (int w = 0; w < 2; w++) {
      for (int b = 0; b < 4; b++) buf[4 * w + b] = static_cast<u8>(words[w] >> (8 * b));
    }
    buf[8] = 1;
    for (int b = 0; b < 4; b++) buf[12 + b] = static_cast<u8>(list[i] >> (8 * b));
    u16 moved = 0;
    const harro_status status = harro_aq_move_sched_elems(hw, 1, buf, sizeof(buf), &moved, nullptr);
    if (status != HARRO_SUCCESS || moved != 1) return HARRO_ERR_WRONG_CONFIGURATION;
    // The local move follows the firmware's acceptance. The sibling list needs no change as long
    // as the new parent is in the same class and on the same layer as the old one, because that
    // list ignores parents.
    DetachChild(node->parent, node);
    parent->children[parent->num_children++] = node;
    node->parent = parent;
    // This teid is sent as the source parent of the next move, so leaving it stale would make a
    // later command name the wrong parent.
    node->info.parent_teid = parent->info.node_teid;
  }
  return HARRO_SUCCESS;
}

// Compares a node and its whole subtree with what the firmware reports. A failed query counts as a
// mismatch, and the walk stops at the first difference.
bool harro_sched_check_node(struct harro_hw* hw, struct harro_sched_node* node) {
  if (node == nullptr) return false;
  struct harro_sched_elem elem = {};
  if (QueryNode(hw, node->info.node_teid, &elem) != HARRO_SUCCESS) return false;
  u8 fw[HARRO_SCHED_ELEM_SIZE];
  u8 sw[HARRO_SCHED_ELEM_SIZE];
  // Both records are put into the command's byte layout before comparing, so padding inside the
  // structure cannot cause a false mismatch.
  harro_sched_put_elem(fw, &elem);
  harro_sched_put_elem(sw, &node->info);
  if (std::memcmp(fw, sw, sizeof(fw)) != 0) {
    harro_debug(hw, HARRO_DBG_SCHED, "Node mismatch for teid=0x%x\n", node->info.node_teid);
    return false;
  }
  for (u8 i = 0; i < node->num_children; i++) {
    if (!harro_sched_check_node(hw, node->children[i])) return false;
  }
  return true;
}

// ---- Port initialisation and teardown ----

harro_status harro_sched_check_dflt_topo(struct harro_hw* hw, const u8* buf, u16 buf_size,
                                         u8 num_branches, u32* last_node_teid) {
  // The branch count comes from the firmware, so it is checked against both the limit and the
  // buffer before any branch is read. A count equal to HARRO_SCHED_MAX_BRANCHES is already
  // refused.
  if (num_branches == 0 || num_branches >= HARRO_SCHED_MAX_BRANCHES ||
      u32{num_branches} * HARRO_SCHED_BRANCH_SIZE > buf_size) {
    harro_debug(hw, HARRO_DBG_SCHED, "num_branches unexpected %d\n", num_branches);
    return HARRO_ERR_INVALID_PARAMETER;
  }
  // Every branch holds at most its nine element records.
  for (u8 b = 0; b < num_branches; b++) {
    const u8* branch = buf + b * HARRO_SCHED_BRANCH_SIZE;
    const u16 elems = static_cast<u16>(branch[4] | branch[5] << 8);
    if (elems == 0 || elems > HARRO_SCHED_MAX_BRANCH_ELEMS) {
      harro_debug(hw, HARRO_DBG_SCHED, "num_elems unexpected %d\n", elems);
      return HARRO_ERR_INVALID_PARAMETER;
    }
  }
  const u16 elems = static_cast<u16>(buf[4] | buf[5] << 8);
  struct harro_sched_elem last = {};
  harro_sched_get_elem(buf + HARRO_SCHED_GROUP_HDR_SIZE + (elems - 1) * HARRO_SCHED_ELEM_SIZE,
                       &last);
  // Reports the last node of the first branch that is not a leaf. With 9 elements ending in a
  // leaf, index 8 is read first and then replaced by index 7. With 2 elements or fewer the last
  // one is kept, whatever its type.
  if (elems > 2 && last.data.elem_type == HARRO_SCHED_ELEM_LEAF) {
    harro_sched_get_elem(buf + HARRO_SCHED_GROUP_HDR_SIZE + (elems - 2) * HARRO_SCHED_ELEM_SIZE,
                         &last);
  }
  if (last_node_teid != nullptr) *last_node_teid = last.node_teid;
  return HARRO_SUCCESS;
}

namespace {

// The default leaf, then the default nodes from the entry point down.
void RemoveDefaultNodes(struct harro_port_info* pi) {
  struct harro_hw* hw = pi->hw;
  struct harro_sched_node* node = pi->root;
  while (node->num_children != 0) node = node->children[0];
  // harro_free_sched_node sends no command for a leaf, so the leaf is deleted in the firmware here
  // first. Its local copy is freed just when that worked.
  if (node->info.data.elem_type == HARRO_SCHED_ELEM_LEAF && node->parent != nullptr) {
    const u32 teid = node->info.node_teid;
    if (harro_sched_remove_elems(hw, node->parent, 1, &teid) == HARRO_SUCCESS) {
      harro_free_sched_node(pi, node);
    }
  }
  node = pi->root;
  for (;;) {
    const u8 type = node->info.data.elem_type;
    // Walks down the first children to the topmost node that the driver may delete, at or below
    // the entry point. Freeing that node takes its whole subtree with it, so the walk ends there.
    if (node->tx_sched_layer >= EntryLayer(hw) && type != HARRO_SCHED_ELEM_TC &&
        type != HARRO_SCHED_ELEM_ROOT_PORT) {
      harro_free_sched_node(pi, node);
      return;
    }
    if (node->num_children == 0) return;
    node = node->children[0];
  }
}

}  // namespace

// Reads the port's default topology, checks it, builds the local tree and then strips the default
// nodes, leaving the fixed upper part for VSIs and aggregators. On a failure while building, the
// partial tree is freed and root is reset to null.
harro_status harro_sched_init_port(struct harro_port_info* pi) {
  if (pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_hw* hw = pi->hw;
  // With transmit and receive off there is no tree to build. The call succeeds but does not mark
  // the port ready, so harro_sched_clear_port has nothing to undo.
  if (hw->txrx_enabled == 0) return HARRO_SUCCESS;
  auto* buf = static_cast<u8*>(harro_malloc(hw, HARRO_SCHED_TOPO_BUF_SIZE));
  if (buf == nullptr) return HARRO_ERR_NO_MEMORY;
  u8 num_branches = 0;
  harro_status status =
      harro_aq_get_dflt_topo(hw, pi->lport, buf, HARRO_SCHED_TOPO_BUF_SIZE, &num_branches, nullptr);
  if (status == HARRO_SUCCESS) {
    status = harro_sched_check_dflt_topo(hw, buf, HARRO_SCHED_TOPO_BUF_SIZE, num_branches,
                                         &pi->last_node_teid);
  }
  if (status == HARRO_SUCCESS) {
    struct harro_sched_elem root = {};
    harro_sched_get_elem(buf + HARRO_SCHED_GROUP_HDR_SIZE, &root);
    status = harro_sched_insert_root(pi, &root);
  }
  if (status == HARRO_SUCCESS) {
    for (u8 b = 0; b < num_branches && status == HARRO_SUCCESS; b++) {
      const u8* branch = buf + b * HARRO_SCHED_BRANCH_SIZE;
      const u16 elems = static_cast<u16>(branch[4] | branch[5] << 8);
      // Element 0 is skipped because the root was inserted above. The index of an element in its
      // branch is also its layer, and going upwards adds each parent before its child.
      for (u16 j = 1; j < elems; j++) {
        if (buf[HARRO_SCHED_GROUP_HDR_SIZE + j * HARRO_SCHED_ELEM_SIZE + 8] ==
            HARRO_SCHED_ELEM_ENTRY_POINT) {
          hw->sw_entry_point_layer = static_cast<u8>(j);
        }
        struct harro_sched_elem elem = {};
        harro_sched_get_elem(branch + HARRO_SCHED_GROUP_HDR_SIZE + j * HARRO_SCHED_ELEM_SIZE,
                             &elem);
        status = harro_sched_add_node(pi, static_cast<u8>(j), &elem);
        if (status != HARRO_SUCCESS) break;
      }
    }
    if (status == HARRO_SUCCESS && pi->root != nullptr) RemoveDefaultNodes(pi);
    if (status != HARRO_SUCCESS && pi->root != nullptr) {
      harro_free_sched_node(pi, pi->root);
      pi->root = nullptr;
    }
  }
  if (status == HARRO_SUCCESS) {
    pi->port_state = HARRO_SCHED_PORT_STATE_READY;
    // The lock and the profile lists come into being with the ready state, and
    // harro_sched_clear_port checks that state before it touches them. Building the tree above
    // needs no lock, since the port is not ready yet.
    harro_init_lock(&pi->sched_lock);
    for (auto& list : pi->rl_prof_list) harro_list_init(&list);
  }
  harro_free(hw, buf);
  return status;
}

// Undoes harro_sched_init_port for a ready port. Clearing the state first makes a second call
// return at once, before it could use the destroyed lock. Freeing the root also sends delete
// commands for generic nodes from the entry point down.
void harro_sched_clear_port(struct harro_port_info* pi) {
  if (pi == nullptr || pi->port_state != HARRO_SCHED_PORT_STATE_READY) return;
  pi->port_state = 0;
  harro_acquire_lock(&pi->sched_lock);
  harro_sched_clear_rl_prof(pi);
  if (pi->root != nullptr) harro_free_sched_node(pi, pi->root);
  pi->root = nullptr;
  harro_release_lock(&pi->sched_lock);
  harro_destroy_lock(&pi->sched_lock);
}

// Releases the scheduler state of the whole device. Outside multi-port mode port_info is treated
// as a single record. The layer counts are reset after the ports are cleared.
void harro_sched_cleanup_all(struct harro_hw* hw) {
  if (hw == nullptr) return;
  if (hw->layer_info != nullptr) harro_free(hw, hw->layer_info);
  hw->layer_info = nullptr;
  if (hw->port_info != nullptr) {
    const u32 ports = hw->multi_port_mode != 0 ? hw->num_port_info : 1;
    for (u32 i = 0; i < ports; i++) harro_sched_clear_port(&hw->port_info[i]);
  }
  hw->num_tx_sched_layers = 0;
  hw->num_tx_sched_phys_layers = 0;
  hw->flattened_layers = 0;
  hw->max_cgds = 0;
}

// ---- The VSI records the scheduler uses ----

bool harro_sched_vsi_valid(struct harro_hw* hw, u16 vsi_handle) {
  return hw != nullptr && harro_is_vsi_valid(hw, vsi_handle);
}

// Returns a pointer into the VSI's own context, so writes through it change the stored record. An
// invalid handle gives null, which callers must check.
struct harro_sched_vsi_info* harro_sched_vsi_info_of(struct harro_hw* hw, u16 vsi_handle) {
  if (!harro_sched_vsi_valid(hw, vsi_handle)) return nullptr;
  return &harro_get_vsi_ctx(hw, vsi_handle)->sched;
}

// ---- VSI and queue-group nodes ----

namespace {

u16 LayerMaxChildren(const struct harro_hw* hw, u8 layer) {
  return MaxChildren(hw, layer);
}

struct harro_sched_node* FirstChild(struct harro_sched_node* node) {
  return node != nullptr && node->num_children != 0 ? node->children[0] : nullptr;
}

}  // namespace

// Walks all nodes of the class on the VSI layer and matches the handle. This still finds a VSI
// after it was moved under another aggregator, because the list does not depend on the parent.
struct harro_sched_node* harro_sched_get_vsi_node(struct harro_port_info* pi,
                                                  struct harro_sched_node* tc_node,
                                                  u16 vsi_handle) {
  if (pi == nullptr || tc_node == nullptr) return nullptr;
  const u8 vsi_layer = harro_sched_get_vsi_layer(pi->hw);
  for (struct harro_sched_node* node = harro_sched_get_first_node(pi, tc_node, vsi_layer);
       node != nullptr; node = node->sibling) {
    if (node->vsi_handle == vsi_handle) return node;
  }
  return nullptr;
}

// Picks the queue-group node under which a new queue can be placed: the first one in list order
// that lies below this VSI, has the requested owner and is not full. Null means that no such group
// exists.
struct harro_sched_node* harro_sched_get_free_qparent(struct harro_port_info* pi, u16 vsi_handle,
                                                      u8 tc, u8 owner) {
  if (pi == nullptr || tc >= HARRO_MAX_TRAFFIC_CLASS) return nullptr;
  struct harro_hw* hw = pi->hw;
  struct harro_sched_vsi_info* vsi = harro_sched_vsi_info_of(hw, vsi_handle);
  if (vsi == nullptr || vsi->vsi_node[tc] == nullptr) return nullptr;
  struct harro_sched_node* vsi_node = vsi->vsi_node[tc];
  const u8 qgrp_layer = harro_sched_get_qgrp_layer(hw);
  const u16 max = LayerMaxChildren(hw, qgrp_layer);
  for (struct harro_sched_node* node = harro_sched_get_first_node(pi, vsi_node, qgrp_layer);
       node != nullptr; node = node->sibling) {
    // The sibling list holds the queue groups of all VSIs in the class, so the subtree test is
    // needed to keep a queue from landing in another VSI's group.
    if (harro_sched_find_node_in_subtree(hw, vsi_node, node) && node->num_children < max &&
        node->owner == owner) {
      return node;
    }
  }
  return nullptr;
}

// Makes the queue context array of a class hold at least new_numqs entries. It grows but does not
// shrink: with 16 entries present, a request for 8 succeeds and changes nothing.
harro_status harro_alloc_lan_q_ctx(struct harro_hw* hw, u16 vsi_handle, u8 tc, u16 new_numqs) {
  if (!harro_sched_vsi_valid(hw, vsi_handle) || tc >= HARRO_MAX_TRAFFIC_CLASS) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  struct harro_vsi_ctx* ctx = harro_get_vsi_ctx(hw, vsi_handle);
  if (ctx->lan_q_ctx[tc] != nullptr && ctx->num_lan_q_entries[tc] >= new_numqs) {
    return HARRO_SUCCESS;
  }
  if (new_numqs == 0) return HARRO_SUCCESS;
  auto* q_ctx = static_cast<harro_q_ctx*>(
      harro_malloc(hw, static_cast<u32>(new_numqs * sizeof(harro_q_ctx))));
  if (q_ctx == nullptr) return HARRO_ERR_NO_MEMORY;
  if (ctx->lan_q_ctx[tc] != nullptr) {
    // The old entries are copied before their array is freed, so existing queue contexts survive
    // the growth. Their addresses change, however, so pointers into the old array must not be
    // kept. If the allocation above failed, the old array is still in place.
    std::memcpy(q_ctx, ctx->lan_q_ctx[tc], ctx->num_lan_q_entries[tc] * sizeof(harro_q_ctx));
    harro_free(hw, ctx->lan_q_ctx[tc]);
  }
  ctx->lan_q_ctx[tc] = q_ctx;
  ctx->num_lan_q_entries[tc] = new_numqs;
  return HARRO_SUCCESS;
}

// Works out how many nodes each layer between the VSI and its queues needs, from the bottom up
// with rounding up. For 100 queues and 8 children per node, the queue-group layer gets 13 nodes
// and the layer above it gets 2.
void harro_sched_calc_vsi_child_nodes(struct harro_hw* hw, u16 num_qs, u16* num_nodes) {
  const u8 qgrp_layer = harro_sched_get_qgrp_layer(hw);
  const u8 vsi_layer = harro_sched_get_vsi_layer(hw);
  u32 n = num_qs;
  for (int i = qgrp_layer; i > vsi_layer && i >= 0; i--) {
    const u16 max = LayerMaxChildren(hw, static_cast<u8>(i));
    if (max != 0) n = (n + max - 1) / max;
    // At least one node per layer is requested even for zero queues, so the path from the VSI down
    // to the queue groups has no gap.
    num_nodes[i] = static_cast<u16>(n == 0 ? 1 : n);
  }
}

// Builds the layers below the VSI node from the top down, using the counts the caller put in
// num_nodes. A count of 0 means the layer needs nothing new. Nodes created before a failure are
// not removed here.
harro_status harro_sched_add_vsi_child_nodes(struct harro_port_info* pi, u16 vsi_handle,
                                             struct harro_sched_node* tc_node, u16* num_nodes,
                                             u8 owner) {
  if (pi == nullptr || tc_node == nullptr || num_nodes == nullptr) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  struct harro_hw* hw = pi->hw;
  const u8 qgrp_layer = harro_sched_get_qgrp_layer(hw);
  const u8 vsi_layer = harro_sched_get_vsi_layer(hw);
  struct harro_sched_node* parent = harro_sched_get_vsi_node(pi, tc_node, vsi_handle);
  for (u8 layer = static_cast<u8>(vsi_layer + 1); layer <= qgrp_layer; layer++) {
    if (parent == nullptr) return HARRO_ERR_WRONG_CONFIGURATION;
    u32 first_teid = 0;
    u16 added = 0;
    const harro_status status = harro_sched_add_nodes_to_layer(
        pi, tc_node, parent, layer, num_nodes[layer], &first_teid, &added);
    if (status != HARRO_SUCCESS || added != num_nodes[layer]) {
      return HARRO_ERR_WRONG_CONFIGURATION;
    }
    if (added != 0) {
      parent = harro_sched_find_node_by_teid(tc_node, first_teid);
      // Starts at the first new node and tags it and all later siblings. New nodes are appended at
      // the end of the list, so no older node is relabelled.
      for (struct harro_sched_node* node = parent; node != nullptr; node = node->sibling) {
        node->owner = owner;
      }
    } else {
      // Nothing was added on this layer, so the next one is attached below an existing child. If
      // that child is full, harro_sched_add_nodes_to_layer moves on along its siblings.
      parent = FirstChild(parent);
    }
  }
  return HARRO_SUCCESS;
}

// Marks the layers that need a new node before a VSI can be placed, working up from the VSI layer
// to the entry point. Entries it does not set must already be 0, so the callers pass a zeroed
// array.
void harro_sched_calc_vsi_support_nodes(struct harro_port_info* pi,
                                        struct harro_sched_node* tc_node, u16* num_nodes) {
  if (pi == nullptr || tc_node == nullptr || num_nodes == nullptr) return;
  struct harro_hw* hw = pi->hw;
  const u8 vsi_layer = harro_sched_get_vsi_layer(hw);
  for (int i = vsi_layer; i >= EntryLayer(hw); i--) {
    const u8 layer = static_cast<u8>(i);
    // The VSI layer needs a node of its own for the new VSI. Under a class node without children,
    // no path exists yet, so each layer up to the entry point gets one.
    if (layer == vsi_layer || tc_node->num_children == 0) {
      num_nodes[layer] = 1;
      continue;
    }
    struct harro_sched_node* node = harro_sched_get_first_node(pi, tc_node, layer);
    while (node != nullptr && node->num_children >= LayerMaxChildren(hw, layer)) {
      node = node->sibling;
    }
    // A node with room ends the search, since the new path can hang below it. With the VSI on
    // layer 6 and the entry point on 4, a full layer 5 and a free node on layer 4 give one new
    // node each on layers 5 and 6.
    if (node != nullptr) break;
    num_nodes[layer] = 1;
  }
}

// Adds num_nodes[layer] nodes on each layer from the entry point down to
// last_layer, each layer's under the previous layer's first new (or, when
// none is added there, first existing) node; *last is that node on
// last_layer. Used for the support nodes of VSIs and aggregators.
static harro_status AddNodesDownTo(struct harro_port_info* pi, struct harro_sched_node* tc_node,
                                   u8 last_layer, const u16* num_nodes,
                                   struct harro_sched_node** last) {
  // The class node is the parent for the entry-point layer; each step below takes its parent from
  // the step before it.
  struct harro_sched_node* parent = tc_node;
  for (u8 layer = EntryLayer(pi->hw); layer <= last_layer; layer++) {
    u32 first_teid = 0;
    u16 added = 0;
    const harro_status status = harro_sched_add_nodes_to_layer(
        pi, tc_node, parent, layer, num_nodes[layer], &first_teid, &added);
    if (status != HARRO_SUCCESS || added != num_nodes[layer]) {
      return HARRO_ERR_WRONG_CONFIGURATION;
    }
    // If nothing was added, the first existing child carries the path on. It may be full, but the
    // next add then tries its siblings. A missing child means the counts do not fit the tree, and
    // the walk cannot go on.
    parent = added != 0 ? harro_sched_find_node_by_teid(tc_node, first_teid) : FirstChild(parent);
    if (parent == nullptr) return HARRO_ERR_WRONG_CONFIGURATION;
  }
  *last = parent;
  return HARRO_SUCCESS;
}

harro_status harro_sched_add_vsi_support_nodes(struct harro_port_info* pi, u16 vsi_handle,
                                               struct harro_sched_node* tc_node, u16* num_nodes) {
  if (pi == nullptr || tc_node == nullptr || num_nodes == nullptr) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  struct harro_sched_node* node = nullptr;
  const harro_status status =
      AddNodesDownTo(pi, tc_node, harro_sched_get_vsi_layer(pi->hw), num_nodes, &node);
  // The handle is written once the complete path exists. It is what harro_sched_get_vsi_node looks
  // for, so a path that failed halfway is not taken for the VSI's node.
  if (status == HARRO_SUCCESS) node->vsi_handle = vsi_handle;
  return status;
}

// Creates the VSI's node in one class, together with any missing nodes above it. The queue-group
// layers below are added separately by harro_sched_update_vsi_child_nodes.
harro_status harro_sched_add_vsi_to_topo(struct harro_port_info* pi, u16 vsi_handle, u8 tc) {
  struct harro_sched_node* tc_node = harro_sched_get_tc_node(pi, tc);
  if (tc_node == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  u16 num_nodes[HARRO_SCHED_MAX_LAYERS] = {};
  harro_sched_calc_vsi_support_nodes(pi, tc_node, num_nodes);
  return harro_sched_add_vsi_support_nodes(pi, vsi_handle, tc_node, num_nodes);
}

// Raises the number of queues a VSI can hold in one class. The VSI node must already exist.
// Contexts are allocated first, then the missing nodes are added, and the new maximum is recorded
// last.
harro_status harro_sched_update_vsi_child_nodes(struct harro_port_info* pi, u16 vsi_handle, u8 tc,
                                                u16 new_numqs, u8 owner) {
  if (pi == nullptr || tc >= HARRO_MAX_TRAFFIC_CLASS) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_hw* hw = pi->hw;
  struct harro_sched_node* tc_node = harro_sched_get_tc_node(pi, tc);
  if (tc_node == nullptr) return HARRO_ERR_WRONG_CONFIGURATION;
  struct harro_sched_node* vsi_node = harro_sched_get_vsi_node(pi, tc_node, vsi_handle);
  if (vsi_node == nullptr) return HARRO_ERR_WRONG_CONFIGURATION;
  struct harro_sched_vsi_info* vsi = harro_sched_vsi_info_of(hw, vsi_handle);
  if (vsi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  // A count at or below the recorded maximum needs no work, so the tree does not shrink here.
  // max_lanq therefore has to be reset to 0 whenever the nodes behind it are removed.
  if (new_numqs <= vsi->max_lanq[tc]) return HARRO_SUCCESS;
  harro_status status = harro_alloc_lan_q_ctx(hw, vsi_handle, tc, new_numqs);
  if (status != HARRO_SUCCESS) return status;
  if (new_numqs != 0) {
    u16 num_nodes[HARRO_SCHED_MAX_LAYERS] = {};
    harro_sched_calc_vsi_child_nodes(hw, new_numqs, num_nodes);
    // The count is the VSI's total: only the nodes it does not have yet are
    // added.
    const u8 vsi_layer = harro_sched_get_vsi_layer(hw);
    const u8 qgrp_layer = harro_sched_get_qgrp_layer(hw);
    for (u8 layer = static_cast<u8>(vsi_layer + 1); layer <= qgrp_layer; layer++) {
      // Counts this owner's nodes below this VSI. If 13 queue groups are needed and 10 exist, 3
      // are added; where there are already enough, the subtraction is skipped and 0 is requested.
      u16 have = 0;
      for (struct harro_sched_node* node = harro_sched_get_first_node(pi, tc_node, layer);
           node != nullptr; node = node->sibling) {
        if (node->owner == owner && harro_sched_find_node_in_subtree(hw, vsi_node, node)) have++;
      }
      num_nodes[layer] = num_nodes[layer] > have ? static_cast<u16>(num_nodes[layer] - have) : 0;
    }
    status = harro_sched_add_vsi_child_nodes(pi, vsi_handle, tc_node, num_nodes, owner);
  }
  // Recorded on success alone, so a repeated call after a failure does not return early and counts
  // the existing nodes again.
  if (status == HARRO_SUCCESS) vsi->max_lanq[tc] = new_numqs;
  return status;
}

// Brings a VSI in one class to the wanted state. Disabling suspends its node and keeps the
// subtree; enabling creates the node if needed, grows it to maxqs and resumes it if it was
// suspended.
harro_status harro_sched_cfg_vsi(struct harro_port_info* pi, u16 vsi_handle, u8 tc, u16 maxqs,
                                 u8 owner, bool enable) {
  if (pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_hw* hw = pi->hw;
  harro_debug(hw, HARRO_DBG_SCHED, "add/config VSI %d\n", vsi_handle);
  struct harro_sched_node* tc_node = harro_sched_get_tc_node(pi, tc);
  struct harro_sched_vsi_info* vsi = harro_sched_vsi_info_of(hw, vsi_handle);
  if (tc_node == nullptr || vsi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_sched_node* vsi_node = harro_sched_get_vsi_node(pi, tc_node, vsi_handle);
  harro_status status = HARRO_SUCCESS;
  if (!enable) {
    // Disabling a VSI that has no node here, or is already suspended, succeeds without a firmware
    // command.
    if (vsi_node != nullptr && vsi_node->in_use) {
      const u32 teid = vsi_node->info.node_teid;
      status = harro_sched_suspend_resume_elems(hw, 1, &teid, true);
      if (status == HARRO_SUCCESS) vsi_node->in_use = 0;
    }
    return status;
  }
  if (vsi_node == nullptr) {
    status = harro_sched_add_vsi_to_topo(pi, vsi_handle, tc);
    if (status != HARRO_SUCCESS) return status;
    vsi_node = harro_sched_get_vsi_node(pi, tc_node, vsi_handle);
    if (vsi_node == nullptr) return HARRO_ERR_WRONG_CONFIGURATION;
    // The cached pointer is what harro_sched_get_free_qparent and harro_sched_get_node_by_id_type
    // use, so it must follow the node's lifetime; harro_sched_rm_vsi_cfg resets it to null after
    // freeing the node.
    vsi->vsi_node[tc] = vsi_node;
    vsi_node->in_use = 1;
    // The new node has no children, so an old maximum would make the update below return early and
    // leave the VSI without queue groups.
    vsi->max_lanq[tc] = 0;
  }
  status = harro_sched_update_vsi_child_nodes(pi, vsi_handle, tc, maxqs, owner);
  if (status != HARRO_SUCCESS) return status;
  // A node that was just created is already marked in use, so the resume command goes out just for
  // one suspended earlier. The children are updated before traffic is allowed through again.
  if (!vsi_node->in_use) {
    const u32 teid = vsi_node->info.node_teid;
    status = harro_sched_suspend_resume_elems(hw, 1, &teid, false);
    if (status == HARRO_SUCCESS) vsi_node->in_use = 1;
  }
  return status;
}

// Removes one owner's nodes of a VSI in all classes. Queues must be gone first: a leaf found in a
// class stops the work with HARRO_ERR_IN_USE, while classes handled before it stay removed.
harro_status harro_sched_rm_vsi_cfg(struct harro_port_info* pi, u16 vsi_handle, u8 owner) {
  if (pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_hw* hw = pi->hw;
  harro_debug(hw, HARRO_DBG_SCHED, "removing VSI %d\n", vsi_handle);
  if (!harro_sched_vsi_valid(hw, vsi_handle)) return HARRO_ERR_INVALID_PARAMETER;
  harro_acquire_lock(&pi->sched_lock);
  harro_status status = HARRO_SUCCESS;
  struct harro_sched_vsi_info* vsi = harro_sched_vsi_info_of(hw, vsi_handle);
  for (u8 tc = 0; tc < HARRO_MAX_TRAFFIC_CLASS; tc++) {
    struct harro_sched_node* tc_node = harro_sched_get_tc_node(pi, tc);
    if (tc_node == nullptr) continue;
    struct harro_sched_node* vsi_node = harro_sched_get_vsi_node(pi, tc_node, vsi_handle);
    if (vsi_node == nullptr) continue;
    if (harro_sched_has_leaf(vsi_node)) {
      harro_debug(hw, HARRO_DBG_SCHED, "VSI has leaf nodes in TC %d\n", tc);
      status = HARRO_ERR_IN_USE;
      break;
    }
    u8 i = 0;
    while (i < vsi_node->num_children) {
      if (vsi_node->children[i]->owner == owner) {
        // Freeing a child shifts the later ones down by one, so the scan starts again from index 0
        // and skips none of them.
        harro_free_sched_node(pi, vsi_node->children[i]);
        i = 0;
      } else {
        i++;
      }
    }
    // Nodes of another owner keep the VSI node alive. It is freed once nothing is left below it,
    // and then the cached pointer is cleared as well.
    if (vsi_node->num_children == 0) {
      harro_free_sched_node(pi, vsi_node);
      vsi->vsi_node[tc] = nullptr;
      harro_sched_rm_agg_vsi_info(pi, vsi_handle);
    }
    // Resetting the maximum makes a later harro_sched_cfg_vsi with the same queue count build the
    // groups again instead of treating them as present.
    if (owner == HARRO_SCHED_NODE_OWNER_LAN) vsi->max_lanq[tc] = 0;
  }
  harro_release_lock(&pi->sched_lock);
  return status;
}

harro_status harro_rm_vsi_lan_cfg(struct harro_port_info* pi, u16 vsi_handle) {
  return harro_sched_rm_vsi_cfg(pi, vsi_handle, HARRO_SCHED_NODE_OWNER_LAN);
}

// ---- Aggregators ----

namespace {

struct harro_sched_agg_info* AggOf(struct harro_list_head* entry) {
  return HARRO_LIST_ENTRY(entry, harro_sched_agg_info, list_entry);
}
struct harro_sched_agg_vsi_info* AggVsiOf(struct harro_list_head* entry) {
  return HARRO_LIST_ENTRY(entry, harro_sched_agg_vsi_info, list_entry);
}
// A list head whose next pointer is still null was not initialised. harro_sched_cfg_agg sets the
// list up on first use, so other functions ask here before walking it.
bool ListReady(const struct harro_list_head* head) {
  return head->next != nullptr;
}

// Empties the list by taking the first entry until none is left. Each entry is unlinked before it
// is freed, since unlinking needs its pointers.
void FreeAggVsiEntries(struct harro_hw* hw, struct harro_sched_agg_info* agg) {
  struct harro_list_head* head = &agg->agg_vsi_list;
  while (!harro_list_empty(head)) {
    struct harro_list_head* e = head->next;
    harro_list_del(e);
    harro_free(hw, AggVsiOf(e));
  }
}

// In use: a node next to the VSI layer holds VSIs; one nearer the root
// holds a node that is in use.
bool AggNodeInUse(struct harro_hw* hw, struct harro_sched_node* node) {
  // Intermediate nodes alone do not count as use: an aggregator with two empty nodes below it is
  // free to be removed although its num_children is 2.
  if (node->tx_sched_layer + 1 >= harro_sched_get_vsi_layer(hw)) return node->num_children != 0;
  for (u8 i = 0; i < node->num_children; i++) {
    if (AggNodeInUse(hw, node->children[i])) return true;
  }
  return false;
}

// A node on the layer above the VSI layer with room, under `node`; layers
// whose node has room need no new node.
struct harro_sched_node* FreeVsiParent(struct harro_hw* hw, struct harro_sched_node* node,
                                       u16* num_nodes) {
  const u8 vsi_layer = harro_sched_get_vsi_layer(hw);
  const u8 layer = node->tx_sched_layer;
  const bool room = node->num_children < LayerMaxChildren(hw, layer);
  if (layer + 1 == vsi_layer) return room ? node : nullptr;
  if (layer + 1 > vsi_layer) return nullptr;
  // A side effect the caller relies on: even when no parent is found, num_nodes tells which layers
  // still need a new node. If a layer 4 node has room but all layer 5 nodes are full, entry 4
  // becomes 0 and entry 5 stays 1.
  if (room) num_nodes[layer] = 0;
  for (u8 i = 0; i < node->num_children; i++) {
    struct harro_sched_node* found = FreeVsiParent(hw, node->children[i], num_nodes);
    if (found != nullptr) return found;
  }
  return nullptr;
}

// The classes of `bitmap` that have a traffic-class node.
u8 ClassesWithNode(struct harro_port_info* pi, u32 bitmap) {
  // Filters out classes this port does not have. Without it, harro_sched_cfg_agg would fail with a
  // configuration error on the first one. A bitmap of 0b0101 on a port without class 2 becomes
  // 0b0001.
  u8 out = 0;
  for (u8 tc = 0; tc < HARRO_MAX_TRAFFIC_CLASS; tc++) {
    if ((bitmap & (1u << tc)) && harro_sched_get_tc_node(pi, tc) != nullptr) out |= 1u << tc;
  }
  return out;
}

// Takes an aggregator out of one class: its VSIs move to the default aggregator, then its node is
// removed. With drop set, VSI entries left without classes are freed; otherwise they stay on the
// list with their replay bitmap.
harro_status RmAggCfgTc(struct harro_port_info* pi, struct harro_sched_agg_info* agg, u8 tc,
                        bool drop) {
  const u32 bit = 1u << tc;
  if ((agg->tc_bitmap & bit) == 0) return HARRO_SUCCESS;
  struct harro_list_head* head = &agg->agg_vsi_list;
  struct harro_list_head* e = head->next;
  while (e != head) {
    // The next entry is read before the current one may be freed below.
    struct harro_list_head* next = e->next;
    struct harro_sched_agg_vsi_info* entry = AggVsiOf(e);
    if (entry->tc_bitmap & bit) {
      const harro_status status =
          harro_sched_move_vsi_to_agg(pi, entry->vsi_handle, HARRO_DFLT_AGG_ID, tc);
      if (status != HARRO_SUCCESS) return status;
      // The bit is cleared as soon as this VSI has moved. If a later one fails, a repeated call
      // skips those already done, and the aggregator's own bit stays set until its node is gone.
      entry->tc_bitmap &= ~bit;
      if (drop && entry->tc_bitmap == 0) {
        harro_list_del(&entry->list_entry);
        harro_free(pi->hw, entry);
      }
    }
    e = next;
  }
  const harro_status status = harro_sched_rm_agg_node(pi, agg->agg_id, tc);
  if (status != HARRO_SUCCESS) return status;
  agg->tc_bitmap &= ~bit;
  return HARRO_SUCCESS;
}

}  // namespace

// Searches the class's aggregator layer by agg_id, which harro_sched_add_agg_cfg writes after
// creating the node. Null means that no node in this class carries the id.
struct harro_sched_node* harro_sched_get_agg_node(struct harro_port_info* pi,
                                                  struct harro_sched_node* tc_node, u32 agg_id) {
  if (pi == nullptr || tc_node == nullptr) return nullptr;
  const u8 agg_layer = harro_sched_get_agg_layer(pi->hw);
  for (struct harro_sched_node* node = harro_sched_get_first_node(pi, tc_node, agg_layer);
       node != nullptr; node = node->sibling) {
    if (node->agg_id == agg_id) return node;
  }
  return nullptr;
}

// Turns an id into a tree node, with the meaning of the id depending on the type: an aggregator
// id, a VSI handle or a teid. An unknown type gives null.
struct harro_sched_node* harro_sched_get_node_by_id_type(struct harro_port_info* pi, u32 id,
                                                         u8 agg_type, u8 tc) {
  struct harro_sched_node* tc_node = harro_sched_get_tc_node(pi, tc);
  if (tc_node == nullptr) return nullptr;
  switch (agg_type) {
    case HARRO_AGG_TYPE_NODE_AGG:
      return harro_sched_get_agg_node(pi, tc_node, id);
    case HARRO_AGG_TYPE_NODE_VSI: {
      // Checked before narrowing to 16 bits; otherwise an id of 0x10001 would silently select VSI
      // 1.
      if (id > 0xFFFF) return nullptr;
      struct harro_sched_vsi_info* vsi = harro_sched_vsi_info_of(pi->hw, static_cast<u16>(id));
      return vsi == nullptr ? nullptr : vsi->vsi_node[tc];
    }
    case HARRO_AGG_TYPE_NODE_QG: {
      // For a queue group the id is the teid of one of its children, and the group is that child's
      // parent.
      struct harro_sched_node* child = harro_sched_find_node_by_teid(tc_node, id);
      return child == nullptr ? nullptr : child->parent;
    }
    case HARRO_AGG_TYPE_NODE_Q:
      return harro_sched_find_node_by_teid(tc_node, id);
    default:
      return nullptr;
  }
}

struct harro_sched_agg_info* harro_find_agg(struct harro_hw* hw, u32 agg_id) {
  if (hw == nullptr || !ListReady(&hw->agg_list)) return nullptr;
  for (struct harro_list_head* e = hw->agg_list.next; e != &hw->agg_list; e = e->next) {
    if (AggOf(e)->agg_id == agg_id) return AggOf(e);
  }
  return nullptr;
}

// Looks through one aggregator's entries for the handle. A null aggregator gives null, so the
// result of harro_find_agg can be passed on unchecked, as harro_move_vsi_to_agg does.
struct harro_sched_agg_vsi_info* harro_find_agg_vsi(struct harro_sched_agg_info* agg_info,
                                                    u16 vsi_handle) {
  if (agg_info == nullptr) return nullptr;
  struct harro_list_head* head = &agg_info->agg_vsi_list;
  for (struct harro_list_head* e = head->next; e != head; e = e->next) {
    if (AggVsiOf(e)->vsi_handle == vsi_handle) return AggVsiOf(e);
  }
  return nullptr;
}

struct harro_sched_agg_info* harro_find_agg_of_vsi(struct harro_hw* hw, u16 vsi_handle) {
  if (hw == nullptr || !ListReady(&hw->agg_list)) return nullptr;
  for (struct harro_list_head* e = hw->agg_list.next; e != &hw->agg_list; e = e->next) {
    if (harro_find_agg_vsi(AggOf(e), vsi_handle) != nullptr) return AggOf(e);
  }
  return nullptr;
}

// Drops the first entry found for the VSI and returns at once, so the walk does not touch the list
// again after the entry was freed.
void harro_sched_rm_agg_vsi_info(struct harro_port_info* pi, u16 vsi_handle) {
  if (pi == nullptr) return;
  struct harro_hw* hw = pi->hw;
  if (!ListReady(&hw->agg_list)) return;
  for (struct harro_list_head* e = hw->agg_list.next; e != &hw->agg_list; e = e->next) {
    struct harro_sched_agg_vsi_info* entry = harro_find_agg_vsi(AggOf(e), vsi_handle);
    if (entry != nullptr) {
      harro_list_del(&entry->list_entry);
      harro_free(hw, entry);
      return;
    }
  }
}

// Creates the aggregator's node in one class, with the nodes above it where none has room. A
// repeated call finds the node and succeeds without a firmware command.
harro_status harro_sched_add_agg_cfg(struct harro_port_info* pi, u32 agg_id, u8 tc) {
  struct harro_sched_node* tc_node = harro_sched_get_tc_node(pi, tc);
  if (tc_node == nullptr) return HARRO_ERR_WRONG_CONFIGURATION;
  if (harro_sched_get_agg_node(pi, tc_node, agg_id) != nullptr) return HARRO_SUCCESS;
  struct harro_hw* hw = pi->hw;
  const u8 agg_layer = harro_sched_get_agg_layer(hw);
  u16 num_nodes[HARRO_SCHED_MAX_LAYERS] = {};
  num_nodes[agg_layer] = 1;
  for (u8 layer = EntryLayer(hw); layer < agg_layer; layer++) {
    struct harro_sched_node* node = harro_sched_get_first_node(pi, tc_node, layer);
    while (node != nullptr && node->num_children >= LayerMaxChildren(hw, layer)) {
      node = node->sibling;
    }
    if (node == nullptr) num_nodes[layer]++;
  }
  struct harro_sched_node* node = nullptr;
  const harro_status status = AddNodesDownTo(pi, tc_node, agg_layer, num_nodes, &node);
  // The id is set after the whole path was added, which is what makes the node visible to
  // harro_sched_get_agg_node.
  if (status == HARRO_SUCCESS) node->agg_id = agg_id;
  return status;
}

// Removes the aggregator's node and the parents that served it alone. It refuses while VSIs are
// still below, so they have to be moved away first, as RmAggCfgTc does.
harro_status harro_sched_rm_agg_node(struct harro_port_info* pi, u32 agg_id, u8 tc) {
  struct harro_sched_node* tc_node = harro_sched_get_tc_node(pi, tc);
  if (tc_node == nullptr) return HARRO_ERR_WRONG_CONFIGURATION;
  struct harro_sched_node* node = harro_sched_get_agg_node(pi, tc_node, agg_id);
  if (node == nullptr) return HARRO_ERR_DOES_NOT_EXIST;
  struct harro_hw* hw = pi->hw;
  if (AggNodeInUse(hw, node)) return HARRO_ERR_IN_USE;
  // Climbs while the parent has no other child, but not above the entry point. With the entry
  // point on layer 3 and the aggregator on layer 4, a layer 3 parent with this one child is freed
  // too; with two children it stays.
  while (node->tx_sched_layer > EntryLayer(hw)) {
    struct harro_sched_node* parent = node->parent;
    if (parent == nullptr) return HARRO_ERR_WRONG_CONFIGURATION;
    if (parent->num_children != 1) break;
    node = parent;
  }
  harro_free_sched_node(pi, node);
  return HARRO_SUCCESS;
}

// Puts a VSI's node below an aggregator in one class, along with its whole subtree. It reuses a
// parent with room if there is one and otherwise adds the missing layers first. The aggregator's
// VSI entries are left to the caller.
harro_status harro_sched_move_vsi_to_agg(struct harro_port_info* pi, u16 vsi_handle, u32 agg_id,
                                         u8 tc) {
  struct harro_sched_node* tc_node = harro_sched_get_tc_node(pi, tc);
  if (tc_node == nullptr) return HARRO_ERR_WRONG_CONFIGURATION;
  struct harro_sched_node* agg_node = harro_sched_get_agg_node(pi, tc_node, agg_id);
  if (agg_node == nullptr) return HARRO_ERR_DOES_NOT_EXIST;
  struct harro_sched_node* vsi_node = harro_sched_get_vsi_node(pi, tc_node, vsi_handle);
  if (vsi_node == nullptr) return HARRO_ERR_DOES_NOT_EXIST;
  struct harro_hw* hw = pi->hw;
  const u8 agg_layer = harro_sched_get_agg_layer(hw);
  const u8 vsi_layer = harro_sched_get_vsi_layer(hw);
  u16 num_nodes[HARRO_SCHED_MAX_LAYERS] = {};
  for (u8 layer = static_cast<u8>(agg_layer + 1); layer < vsi_layer; layer++) num_nodes[layer] = 1;
  struct harro_sched_node* parent = nullptr;
  for (u8 i = 0; i < agg_node->num_children && parent == nullptr; i++) {
    parent = FreeVsiParent(hw, agg_node->children[i], num_nodes);
  }
  // The search has already zeroed the layers that have room, so just the others get a new node. If
  // the aggregator sits directly above the VSI layer, no layer lies between them, the loop does
  // nothing and the VSI goes straight under the aggregator's node.
  if (parent == nullptr) {
    parent = agg_node;
    for (u8 layer = static_cast<u8>(agg_layer + 1); layer < vsi_layer; layer++) {
      u32 first_teid = 0;
      u16 added = 0;
      const harro_status status = harro_sched_add_nodes_to_layer(
          pi, tc_node, parent, layer, num_nodes[layer], &first_teid, &added);
      if (status != HARRO_SUCCESS || added != num_nodes[layer]) {
        return HARRO_ERR_WRONG_CONFIGURATION;
      }
      parent = added != 0 ? harro_sched_find_node_by_teid(tc_node, first_teid) : FirstChild(parent);
      if (parent == nullptr) return HARRO_ERR_WRONG_CONFIGURATION;
    }
  }
  const u32 teid = vsi_node->info.node_teid;
  const harro_status status = harro_sched_move_nodes(pi, parent, 1, &teid);
  if (status == HARRO_SUCCESS) {
    struct harro_sched_vsi_info* vsi = harro_sched_vsi_info_of(hw, vsi_handle);
    if (vsi != nullptr) vsi->ag_node[tc] = agg_node;
  }
  return status;
}

// Moves a VSI to an aggregator in the given classes and keeps the entries of all aggregators in
// step. Classes moved before a failure stay moved and recorded.
harro_status harro_sched_assoc_vsi_to_agg(struct harro_port_info* pi, u32 agg_id, u16 vsi_handle,
                                          u8 tc_bitmap) {
  if (pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_hw* hw = pi->hw;
  if (!harro_sched_vsi_valid(hw, vsi_handle)) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_sched_agg_info* agg = harro_find_agg(hw, agg_id);
  if (agg == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_sched_agg_vsi_info* entry = harro_find_agg_vsi(agg, vsi_handle);
  if (entry == nullptr) {
    entry =
        static_cast<harro_sched_agg_vsi_info*>(harro_malloc(hw, sizeof(harro_sched_agg_vsi_info)));
    if (entry == nullptr) return HARRO_ERR_NO_MEMORY;
    // The entry's tc_bitmap is not set here; it starts from harro_malloc's zeroed memory and gains
    // a bit for each class that was moved.
    entry->vsi_handle = vsi_handle;
    harro_list_add_head(&entry->list_entry, &agg->agg_vsi_list);
  }
  harro_status status = HARRO_SUCCESS;
  for (u8 tc = 0; tc < HARRO_MAX_TRAFFIC_CLASS; tc++) {
    const u32 bit = 1u << tc;
    if ((tc_bitmap & bit) == 0) continue;
    status = harro_sched_move_vsi_to_agg(pi, vsi_handle, agg_id, tc);
    if (status != HARRO_SUCCESS) break;
    // The default aggregator records no classes, so its entry ends with an empty bitmap and is
    // freed at the end.
    if (agg_id != HARRO_DFLT_AGG_ID) {
      entry->tc_bitmap |= bit;
    } else {
      entry->tc_bitmap &= ~bit;
    }
    // The VSI left whichever other aggregator held it in this class.
    for (struct harro_list_head* e = hw->agg_list.next; e != &hw->agg_list; e = e->next) {
      struct harro_sched_agg_info* other = AggOf(e);
      if (other == agg) continue;
      struct harro_sched_agg_vsi_info* old = harro_find_agg_vsi(other, vsi_handle);
      if (old == nullptr || (old->tc_bitmap & bit) == 0) continue;
      old->tc_bitmap &= ~bit;
      // Freeing the entry is fine inside this loop, because the loop walks the list of aggregators
      // and not the list the entry is on.
      if (old->tc_bitmap == 0) {
        harro_list_del(&old->list_entry);
        harro_free(hw, old);
      }
    }
  }
  // Also covers an entry that was just created and whose first move failed, so a failed call
  // leaves no empty entry behind.
  if (entry->tc_bitmap == 0) {
    harro_list_del(&entry->list_entry);
    harro_free(hw, entry);
  }
  return status;
}

// Makes the aggregator exist in exactly the classes of tc_bitmap: set bits without a node are
// added, cleared bits are removed. Changing from 0b011 to 0b110 removes class 0, leaves class 1
// alone and adds class 2. The loop stops at the first error.
harro_status harro_sched_cfg_agg(struct harro_port_info* pi, u32 agg_id, u32 agg_type,
                                 u8 tc_bitmap) {
  if (pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_hw* hw = pi->hw;
  if (!ListReady(&hw->agg_list)) harro_list_init(&hw->agg_list);
  struct harro_sched_agg_info* agg = harro_find_agg(hw, agg_id);
  if (agg == nullptr) {
    agg = static_cast<harro_sched_agg_info*>(harro_malloc(hw, sizeof(harro_sched_agg_info)));
    if (agg == nullptr) return HARRO_ERR_NO_MEMORY;
    agg->agg_id = agg_id;
    agg->agg_type = agg_type;
    agg->tc_bitmap = 0;
    harro_list_init(&agg->agg_vsi_list);
    // The record is listed before any class is configured and stays there if one fails, so a later
    // call finds it and carries on from its tc_bitmap.
    harro_list_add_head(&agg->list_entry, &hw->agg_list);
  }
  harro_status status = HARRO_SUCCESS;
  for (u8 tc = 0; tc < HARRO_MAX_TRAFFIC_CLASS && status == HARRO_SUCCESS; tc++) {
    const u32 bit = 1u << tc;
    if ((tc_bitmap & bit) == 0) {
      status = RmAggCfgTc(pi, agg, tc, false);
    } else if ((agg->tc_bitmap & bit) == 0) {
      status = harro_sched_add_agg_cfg(pi, agg_id, tc);
      if (status == HARRO_SUCCESS) agg->tc_bitmap |= bit;
    }
  }
  return status;
}

// Locked entry point for configuring an aggregator. The requested bitmap is kept for replay just
// when all of it succeeded, so a replay does not ask for something that was refused.
harro_status harro_cfg_agg(struct harro_port_info* pi, u32 agg_id, u32 agg_type, u8 tc_bitmap) {
  if (pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_acquire_lock(&pi->sched_lock);
  const harro_status status = harro_sched_cfg_agg(pi, agg_id, agg_type, tc_bitmap);
  if (status == HARRO_SUCCESS) {
    struct harro_sched_agg_info* agg = harro_find_agg(pi->hw, agg_id);
    if (agg != nullptr) agg->replay_tc_bitmap = tc_bitmap;
  }
  harro_release_lock(&pi->sched_lock);
  return status;
}

harro_status harro_move_vsi_to_agg(struct harro_port_info* pi, u32 agg_id, u16 vsi_handle,
                                   u8 tc_bitmap) {
  if (pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_acquire_lock(&pi->sched_lock);
  harro_status status = harro_sched_assoc_vsi_to_agg(pi, agg_id, vsi_handle, tc_bitmap);
  if (status == HARRO_SUCCESS) {
    struct harro_sched_agg_info* agg = harro_find_agg(pi->hw, agg_id);
    struct harro_sched_agg_vsi_info* entry = harro_find_agg_vsi(agg, vsi_handle);
    if (agg == nullptr) {
      status = HARRO_ERR_INVALID_PARAMETER;
    } else if (entry != nullptr) {
      entry->replay_tc_bitmap = tc_bitmap;
    }
    // No entry: the VSI sits in no class of this aggregator (the default
    // one keeps no entries), so there is nothing to replay.
  }
  harro_release_lock(&pi->sched_lock);
  return status;
}

// Removes an aggregator entirely. An unknown id sets an error status, and that status is also what
// keeps the steps below from using the null pointer. If a class fails, the record stays so that
// the call can be repeated.
harro_status harro_rm_agg_cfg(struct harro_port_info* pi, u32 agg_id) {
  if (pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_hw* hw = pi->hw;
  harro_status status = HARRO_SUCCESS;
  harro_acquire_lock(&pi->sched_lock);
  struct harro_sched_agg_info* agg = harro_find_agg(hw, agg_id);
  if (agg == nullptr) status = HARRO_ERR_DOES_NOT_EXIST;
  for (u8 tc = 0; tc < HARRO_MAX_TRAFFIC_CLASS && status == HARRO_SUCCESS; tc++) {
    status = RmAggCfgTc(pi, agg, tc, true);
  }
  if (status == HARRO_SUCCESS && agg->tc_bitmap != 0) status = HARRO_ERR_IN_USE;
  if (status == HARRO_SUCCESS) {
    FreeAggVsiEntries(hw, agg);
    harro_list_del(&agg->list_entry);
    harro_free(hw, agg);
    // Runs after the aggregator is gone, when rate profiles that it alone used have no reference
    // left.
    harro_sched_rm_unref_rl_prof(pi);
  }
  harro_release_lock(&pi->sched_lock);
  return status;
}

// Frees the aggregator records and their VSI entries without touching the scheduler tree or the
// firmware. Each aggregator's entries go before the aggregator, because their list head is part of
// it.
void harro_sched_clear_agg(struct harro_hw* hw) {
  if (hw == nullptr || !ListReady(&hw->agg_list)) return;
  while (!harro_list_empty(&hw->agg_list)) {
    struct harro_list_head* e = hw->agg_list.next;
    struct harro_sched_agg_info* agg = AggOf(e);
    FreeAggVsiEntries(hw, agg);
    harro_list_del(e);
    harro_free(hw, agg);
  }
}

// ---- Replay of aggregators ----

void harro_sched_replay_agg_vsi_preinit(struct harro_hw* hw) {
  if (hw == nullptr || hw->port_info == nullptr || !ListReady(&hw->agg_list)) return;
  struct harro_port_info* pi = hw->port_info;
  harro_acquire_lock(&pi->sched_lock);
  for (struct harro_list_head* e = hw->agg_list.next; e != &hw->agg_list; e = e->next) {
    struct harro_sched_agg_info* agg = AggOf(e);
    // Clearing the current classes makes harro_sched_cfg_agg see all of them as missing and create
    // their nodes again. The replay bitmaps are left alone, since they hold what has to be
    // restored.
    agg->tc_bitmap = 0;
    struct harro_list_head* head = &agg->agg_vsi_list;
    for (struct harro_list_head* v = head->next; v != head; v = v->next) AggVsiOf(v)->tc_bitmap = 0;
  }
  harro_release_lock(&pi->sched_lock);
}

// Restores the aggregator of one VSI, then the VSI's place in it. The order matters: the
// aggregator's nodes must exist before their bandwidth is set, and the VSI must have been moved
// before its own bandwidth is applied. A VSI without an aggregator succeeds with no work.
harro_status harro_replay_vsi_agg(struct harro_hw* hw, u16 vsi_handle) {
  if (hw == nullptr || hw->port_info == nullptr || !harro_sched_vsi_valid(hw, vsi_handle)) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  struct harro_port_info* pi = hw->port_info;
  harro_acquire_lock(&pi->sched_lock);
  harro_status status = HARRO_SUCCESS;
  struct harro_sched_agg_info* agg = harro_find_agg_of_vsi(hw, vsi_handle);
  if (agg != nullptr) {
    const u32 vsi_replay = harro_find_agg_vsi(agg, vsi_handle)->replay_tc_bitmap;
    status = harro_sched_cfg_agg(pi, agg->agg_id, agg->agg_type,
                                 ClassesWithNode(pi, agg->replay_tc_bitmap));
    if (status == HARRO_SUCCESS) status = harro_sched_replay_agg_bw(pi, agg);
    const u8 classes = ClassesWithNode(pi, vsi_replay);
    if (status == HARRO_SUCCESS) {
      status = harro_sched_assoc_vsi_to_agg(pi, agg->agg_id, vsi_handle, classes);
    }
    if (status == HARRO_SUCCESS) status = harro_sched_replay_vsi_bw(pi, vsi_handle, classes);
  }
  harro_release_lock(&pi->sched_lock);
  return status;
}

// Restores the aggregators whose classes are not back yet, whether or not a VSI belongs to them.
// It ends at the first failure and returns that status.
harro_status harro_sched_replay_agg(struct harro_hw* hw) {
  if (hw == nullptr || hw->port_info == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  if (!ListReady(&hw->agg_list)) return HARRO_SUCCESS;
  struct harro_port_info* pi = hw->port_info;
  harro_status status = HARRO_SUCCESS;
  harro_acquire_lock(&pi->sched_lock);
  for (struct harro_list_head* e = hw->agg_list.next; e != &hw->agg_list; e = e->next) {
    struct harro_sched_agg_info* agg = AggOf(e);
    // An aggregator already rebuilt, for example by harro_replay_vsi_agg, has equal bitmaps and is
    // skipped, so its bandwidth is not sent again.
    if ((agg->tc_bitmap & 0xFF) == (agg->replay_tc_bitmap & 0xFF)) continue;
    status = harro_sched_cfg_agg(pi, agg->agg_id, agg->agg_type,
                                 ClassesWithNode(pi, agg->replay_tc_bitmap));
    if (status != HARRO_SUCCESS) {
      harro_debug(hw, HARRO_DBG_SCHED, "Replay agg id[%d] failed\n", static_cast<int>(agg->agg_id));
      break;
    }
    status = harro_sched_replay_agg_bw(pi, agg);
    if (status != HARRO_SUCCESS) {
      harro_debug(hw, HARRO_DBG_SCHED, "Replay agg bw [id=%d] failed\n",
                  static_cast<int>(agg->agg_id));
      break;
    }
  }
  harro_release_lock(&pi->sched_lock);
  return status;
}
