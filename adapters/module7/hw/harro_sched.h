// The Harro transmit scheduler: the firmware's scheduler commands with their
// element, group and rate-limit profile formats and the built-in layer
// properties (harro_sched.cpp); each port's software copy of its scheduler
// tree, built from the firmware's default topology and changed only after
// the firmware accepted a change (harro_sched_tree.cpp); VSI, queue-group
// and aggregator placement (harro_sched_tree.cpp); rate-limit profiles,
// weights, priorities and their replay (harro_sched_rl.cpp).
#pragma once

#include "harro_hw.h"

// ---- Element records ----

// Element types.
inline constexpr u8 HARRO_SCHED_ELEM_UNDEFINED = 0;
inline constexpr u8 HARRO_SCHED_ELEM_ROOT_PORT = 1;
inline constexpr u8 HARRO_SCHED_ELEM_TC = 2;
inline constexpr u8 HARRO_SCHED_ELEM_GENERIC = 3;
inline constexpr u8 HARRO_SCHED_ELEM_ENTRY_POINT = 4;
inline constexpr u8 HARRO_SCHED_ELEM_LEAF = 5;
inline constexpr u8 HARRO_SCHED_ELEM_PADDED = 6;

// Valid sections.
inline constexpr u8 HARRO_SCHED_VALID_GENERIC = 0x1;
// The committed profile id and weight of a record count only while this bit is set.
// harro_sched_get_node_rl_prof_id answers HARRO_SCHED_NO_SHARED_RL_PROF_ID without it, whatever
// the field holds.
inline constexpr u8 HARRO_SCHED_VALID_CIR = 0x2;
// Setting a shared profile clears this bit, and removing one sets it again with the default
// profile, so an excess limit and a shared limit do not stand side by side on a node.
inline constexpr u8 HARRO_SCHED_VALID_EIR = 0x4;
inline constexpr u8 HARRO_SCHED_VALID_SHARED = 0x8;

// The generic byte: the sibling priority in bits 1-3.
inline constexpr u8 HARRO_SCHED_GENERIC_PRIO_MASK = 0x0E;
// Three bits give priorities 0 to 7. Priority 5 becomes 5 << 1 = 0x0A, which lies inside the mask
// 0x0E.
inline constexpr u8 HARRO_SCHED_GENERIC_PRIO_SHIFT = 1;

// Profile 0 stands for the unlimited rate of the committed and excess sections. It is not an entry
// of the port's profile lists, so leaving it releases no reference there.
inline constexpr u16 HARRO_SCHED_DFLT_RL_PROF_ID = 0;
// Serves two ways for all three kinds of limit: as the answer that a node has no valid section of
// the asked kind, and as the request to harro_sched_cfg_node_bw_lmt to take the shared profile
// off.
inline constexpr u16 HARRO_SCHED_NO_SHARED_RL_PROF_ID = 0xFFFF;
inline constexpr u16 HARRO_SCHED_DFLT_BW_WT = 1;
// This value lies above HARRO_SCHED_MAX_BW, so harro_sched_bw_to_rl_profile refuses it. The
// setters have to branch on it before they convert a bandwidth, and the recording rules read it as
// "erase the setting".
inline constexpr u32 HARRO_SCHED_DFLT_BW = 0xFFFFFFFFu;  // no limit
// Has the same bit pattern as HARRO_SCHED_DFLT_BW but belongs to another value space: this one is
// compared with TEIDs, the other with bandwidths.
inline constexpr u32 HARRO_SCHED_INVAL_TEID = 0xFFFFFFFFu;

// The element data after the two TEIDs (16 bytes; the transmit-queue
// commands carry it alone).
struct harro_sched_elem_info {
  // Decides which operations a node accepts. The queue limits, for example, refuse a node that is
  // not HARRO_SCHED_ELEM_LEAF.
  u8 elem_type;
  // HARRO_SCHED_VALID_* bits. A change to a profile id or weight below has to set the matching bit
  // in the same update, or the readers in this code ignore the new value.
  u8 valid_sections;
  // Holds the sibling priority under HARRO_SCHED_GENERIC_PRIO_MASK. The remaining bits have to
  // survive a change of priority.
  u8 generic;
  u8 flags;
  u16 cir_profile_id;
  // Shares its valid bit with the committed profile id. Setting a weight alone therefore also
  // makes the profile id beside it count, which is harmless to the rate while that id is the
  // default 0.
  u16 cir_weight;
  u16 eir_profile_id;
  u16 eir_weight;
  // Counts only with HARRO_SCHED_VALID_SHARED and is reset to 0 when the shared limit is removed.
  u16 srl_id;  // shared rate-limit profile id
  u16 reserved;
};

// One element (24 bytes on the wire): the unit of every element buffer and
// the copy each tree node keeps.
struct harro_sched_elem {
  // The two TEIDs take 8 bytes and the data 16, which gives the 24 bytes of HARRO_SCHED_ELEM_SIZE.
  u32 parent_teid;
  u32 node_teid;
  struct harro_sched_elem_info data;
};

// Wire sizes are kept as constants and not taken from sizeof, because the records travel through
// the put and get functions below in a fixed byte order.
inline constexpr u16 HARRO_SCHED_ELEM_SIZE = 24;
inline constexpr u16 HARRO_SCHED_ELEM_INFO_SIZE = 16;
// Element group: parent TEID, count, reserved, then the elements.
inline constexpr u16 HARRO_SCHED_GROUP_HDR_SIZE = 8;
// Default-topology branch: the group header and nine elements.
inline constexpr u16 HARRO_SCHED_BRANCH_SIZE = 224;
// Leaves ample room for the largest accepted answer: 8 branches of 224 bytes are 1792 bytes.
inline constexpr u16 HARRO_SCHED_TOPO_BUF_SIZE = 4096;
inline constexpr u16 HARRO_SCHED_MOVE_GROUP_SIZE = 16;  // for one element
inline constexpr u8 HARRO_SCHED_MAX_BRANCHES = 9;       // a count at or above is refused
// Matches the branch size above: 8 bytes of header and 9 * 24 bytes of elements make 224.
inline constexpr u16 HARRO_SCHED_MAX_BRANCH_ELEMS = 9;

// Little-endian byte forms of the element records.
void harro_sched_put_elem_info(u8* bytes, const struct harro_sched_elem_info* info);
// The get functions are the reverse of the put functions. A field added to a record has to be
// added to both at the same offset, or a node's copy and the firmware's view drift apart.
void harro_sched_get_elem_info(const u8* bytes, struct harro_sched_elem_info* info);
void harro_sched_put_elem(u8* bytes, const struct harro_sched_elem* elem);
void harro_sched_get_elem(const u8* bytes, struct harro_sched_elem* elem);

// ---- Rate-limit profile elements ----

inline constexpr u8 HARRO_RL_PROF_TYPE_CIR = 0;
// Profile types count from 0 while harro_rl_type counts from 1, so HARRO_RL_MAX_BW (2) maps to
// this 1. Mixing the two would look up profiles of the wrong kind.
inline constexpr u8 HARRO_RL_PROF_TYPE_EIR = 1;
inline constexpr u8 HARRO_RL_PROF_TYPE_SHARED = 2;

// Limit kinds of the bandwidth operations (profile type = kind - 1).
enum harro_rl_type : u8 {
  // Refused by the limit setters before they derive a profile type, since 0 - 1 would wrap to 255
  // in a byte.
  HARRO_RL_UNKNOWN = 0,
  HARRO_RL_MIN_BW = 1,  // committed rate (CIR)
  HARRO_RL_MAX_BW = 2,  // excess rate (EIR)
  // One limit over committed and excess traffic together. It may sit on a neighbouring node when
  // the node's own layer has no shared profiles, and it excludes HARRO_RL_MAX_BW.
  HARRO_RL_SHARED = 3,
};

// The profile element of 0x0410/0x0411/0x0415 (12 bytes on the wire).
struct harro_rl_prof_elem {
  // A node on layer 4 uses a profile of level 5. The software lists stay indexed by the plain
  // layer, 4 in this case.
  u8 level;  // layer + 1
  u8 type;   // HARRO_RL_PROF_TYPE_*
  // Assigned by the firmware. It is read back from the answer to the add command and names the
  // profile in node records and in the remove command.
  u16 profile_id;
  // Encoded by harro_cfg_rl_burst_size and copied when the profile is created. A later change of
  // the burst size does not touch profiles that already exist.
  u16 max_burst_size;
  // Above 128 in every profile that harro_sched_bw_to_rl_profile fills in. Together with rl_encode
  // it expresses the rate: multiplier times the rate of one encoding step.
  u16 rl_multiply;
  // Has two formats told apart by bit 15; harro_sched_calc_wakeup builds both.
  u16 wake_up_calc;
  u16 rl_encode;
};
// Two single bytes and five 16-bit fields: 2 + 10 = 12.
inline constexpr u16 HARRO_RL_PROF_ELEM_SIZE = 12;
void harro_sched_put_rl_prof(u8* bytes, const struct harro_rl_prof_elem* prof);
void harro_sched_get_rl_prof(const u8* bytes, struct harro_rl_prof_elem* prof);

// One profile the port added, on its layer's list with a reference count.
struct harro_rl_prof_info {
  // Nodes of one port and layer with the same kind and bandwidth share one such entry, which saves
  // profiles in the hardware.
  struct harro_rl_prof_elem profile;
  // Links the entry into pi->rl_prof_list[layer]. The entry is recovered from this member, so it
  // must be off the list before its memory is freed.
  struct harro_list_head list_entry;
  // The search key together with profile.type. It keeps the requested value, since multiplier and
  // encoding are rounded and cannot give it back exactly.
  u32 bw;  // kbit/s
  // Counts the assignments to nodes. It is 0 between the creation of the profile and the node
  // update that uses it, and an entry found at 0 when the next limit is set is removed.
  u16 prof_id_ref;
};

// ---- Layer properties ----

// The per-layer property record (32 bytes).
struct harro_sched_layer_info {
  // Counts from 1, unlike the array index and tx_sched_layer, which count from 0.
  u8 layer_num;  // logical layer number, from 1
  u8 chunk;
  u16 max_device_nodes;
  u16 max_pf_nodes;
  u8 rsvd0[4];
  u16 max_sibl_grp_sz;
  // A 0 in one of these three profile limits means that the layer offers no profile of that kind.
  // harro_sched_get_rl_prof_layer bases its choice of layer on them.
  u16 max_cir_rl_profiles;
  u16 max_eir_rl_profiles;
  u16 max_srl_profiles;
  u8 rsvd1[14];
};
// Guards the 32-byte layout: a changed or added field that alters the size stops the build.
static_assert(sizeof(harro_sched_layer_info) == 32);

inline constexpr u16 HARRO_SCHED_BUILTIN_LAYERS = 9;
inline constexpr u8 HARRO_SCHED_BUILTIN_CGDS = 8;

// ---- Tree nodes ----

struct harro_sched_node {
  // The parent may carry a shared limit for this node, and that is accepted only while this node
  // is its single child. Code that adds siblings has to keep this in mind.
  struct harro_sched_node* parent;
  struct harro_sched_node* sibling;  // next node of the same layer and class
  // children[0] may be read only when num_children is above 0.
  struct harro_sched_node** children;
  // The record last in force for the node. Setters edit a copy and hand it to
  // harro_sched_update_elem, so a refused change leaves this one intact.
  struct harro_sched_elem info;
  u32 agg_id;      // on aggregator nodes
  u16 vsi_handle;  // on VSI nodes
  u8 in_use;
  // Zero-based layer. It indexes hw->layer_info, hw->max_children and the port's profile lists.
  u8 tx_sched_layer;
  u8 num_children;
  u8 tc_num;
  u8 owner;  // on queue-group nodes
};

inline constexpr u8 HARRO_SCHED_NODE_OWNER_LAN = 0;
inline constexpr u8 HARRO_SCHED_PORT_STATE_READY = 1;

// ---- Aggregators ----

inline constexpr u32 HARRO_DFLT_AGG_ID = 0;
inline constexpr u32 HARRO_AGG_TYPE_AGG = 1;

// The node types of harro_sched_get_node_by_id_type.
inline constexpr u8 HARRO_AGG_TYPE_NODE_AGG = 2;
// With this type the id passed to harro_sched_get_node_by_id_type is a VSI handle; with
// HARRO_AGG_TYPE_NODE_AGG it is an aggregator id. The same number can be valid for both, so the
// type has to match the id.
inline constexpr u8 HARRO_AGG_TYPE_NODE_VSI = 3;
inline constexpr u8 HARRO_AGG_TYPE_NODE_QG = 4;
inline constexpr u8 HARRO_AGG_TYPE_NODE_Q = 5;

// Membership of one VSI in one aggregator. harro_cfg_vsi_prio demands this entry and also checks
// that the VSI's node really lies below the aggregator's node in the tree.
struct harro_sched_agg_vsi_info {
  struct harro_list_head list_entry;
  u32 tc_bitmap;
  u16 vsi_handle;
  u32 replay_tc_bitmap;
};

// The aggregator's software record. It holds what has to outlive the tree nodes: the member VSIs,
// the classes in use and the settings to replay for each class.
struct harro_sched_agg_info {
  struct harro_list_head agg_vsi_list;
  struct harro_list_head list_entry;
  // One bit per traffic class. harro_cfg_agg_bw_lmt_per_tc refuses a class whose bit is clear;
  // with 0x05 it accepts classes 0 and 2.
  u32 tc_bitmap;
  u32 agg_id;
  u32 agg_type;
  // Indexed by traffic class and written after the firmware took a setting.
  // harro_sched_replay_agg_bw reads it to restore the aggregator's nodes.
  struct harro_sched_bw_info bw_info[HARRO_MAX_TRAFFIC_CLASS];
  u32 replay_tc_bitmap;
};

// ---- Commands ----

inline constexpr u16 harro_aqc_opc_get_dflt_topo = 0x0400;
inline constexpr u16 harro_aqc_opc_add_sched_elems = 0x0401;
inline constexpr u16 harro_aqc_opc_cfg_sched_elems = 0x0403;
inline constexpr u16 harro_aqc_opc_query_sched_elems = 0x0404;
inline constexpr u16 harro_aqc_opc_move_sched_elems = 0x0408;
inline constexpr u16 harro_aqc_opc_suspend_sched_elems = 0x0409;
inline constexpr u16 harro_aqc_opc_resume_sched_elems = 0x040A;
inline constexpr u16 harro_aqc_opc_query_port_ets = 0x040E;
inline constexpr u16 harro_aqc_opc_delete_sched_elems = 0x040F;
inline constexpr u16 harro_aqc_opc_add_rl_profiles = 0x0410;
inline constexpr u16 harro_aqc_opc_query_rl_profiles = 0x0411;
inline constexpr u16 harro_aqc_opc_query_node_to_root = 0x0413;
inline constexpr u16 harro_aqc_opc_query_sched_res = 0x0414;
inline constexpr u16 harro_aqc_opc_remove_rl_profiles = 0x0415;
inline constexpr u16 harro_aqc_opc_cfg_node_attr = 0x0416;

harro_status harro_aq_get_dflt_topo(struct harro_hw* hw, u8 lport, void* buf, u16 buf_size,
                                    u8* num_branches, struct harro_sq_cd* cd);
harro_status harro_aq_sched_elems(struct harro_hw* hw, u16 opcode, u16 grps_req, void* buf,
                                  u16 buf_size, u16* grps_done, struct harro_sq_cd* cd);
// Add, move and delete count groups, while configure, query, suspend and resume count elements.
// One group of three elements is 8 + 3 * 24 = 80 bytes long and counts as 1.
harro_status harro_aq_add_sched_elems(struct harro_hw* hw, u16 grps_req, void* buf, u16 buf_size,
                                      u16* grps_added, struct harro_sq_cd* cd);
harro_status harro_aq_cfg_sched_elems(struct harro_hw* hw, u16 elems_req, void* buf, u16 buf_size,
                                      u16* elems_cfgd, struct harro_sq_cd* cd);
harro_status harro_aq_query_sched_elems(struct harro_hw* hw, u16 elems_req, void* buf, u16 buf_size,
                                        u16* elems_ret, struct harro_sq_cd* cd);
harro_status harro_aq_move_sched_elems(struct harro_hw* hw, u16 grps_req, void* buf, u16 buf_size,
                                       u16* grps_moved, struct harro_sq_cd* cd);
harro_status harro_aq_suspend_sched_elems(struct harro_hw* hw, u16 elems_req, void* buf,
                                          u16 buf_size, u16* elems_done, struct harro_sq_cd* cd);
harro_status harro_aq_resume_sched_elems(struct harro_hw* hw, u16 elems_req, void* buf,
                                         u16 buf_size, u16* elems_done, struct harro_sq_cd* cd);
harro_status harro_aq_delete_sched_elems(struct harro_hw* hw, u16 grps_req, void* buf, u16 buf_size,
                                         u16* grps_del, struct harro_sq_cd* cd);
// Takes the opcode because the profile commands share one request form. For add, the buffer is
// also the answer: the caller reads the new profile id from it.
harro_status harro_aq_rl_profile(struct harro_hw* hw, u16 opcode, u16 num_profiles, void* buf,
                                 u16 buf_size, u16* num_processed, struct harro_sq_cd* cd);
// A successful status alone is not enough. The caller in harro_sched_rl.cpp also compares
// num_added with the number it asked for, and does the same with num_removed.
harro_status harro_aq_add_rl_profile(struct harro_hw* hw, u16 num_profiles, void* buf, u16 buf_size,
                                     u16* num_added, struct harro_sq_cd* cd);
harro_status harro_aq_query_rl_profile(struct harro_hw* hw, u16 num_profiles, void* buf,
                                       u16 buf_size, struct harro_sq_cd* cd);
harro_status harro_aq_remove_rl_profile(struct harro_hw* hw, u16 num_profiles, void* buf,
                                        u16 buf_size, u16* num_removed, struct harro_sq_cd* cd);
// The three commands without a caller in this code.
harro_status harro_aq_query_node_to_root(struct harro_hw* hw, u32 teid, void* buf, u16 buf_size,
                                         struct harro_sq_cd* cd);
harro_status harro_aq_query_sched_res(struct harro_hw* hw, u16 count, void* buf, u16 buf_size,
                                      struct harro_sq_cd* cd);
harro_status harro_aq_cfg_node_attr(struct harro_hw* hw, u16 count, void* buf, u16 buf_size,
                                    struct harro_sq_cd* cd);

// ---- Layer properties and rules ----

harro_status harro_sched_query_res_alloc(struct harro_hw* hw);
u8 harro_sched_get_qgrp_layer(struct harro_hw* hw);
u8 harro_sched_get_vsi_layer(struct harro_hw* hw);
u8 harro_sched_get_agg_layer(struct harro_hw* hw);

// One element's record from the firmware by its TEID (the restore and dump
// code owns it; the tree uses it to add nodes).
harro_status harro_query_sched_node(struct harro_hw* hw, u32 node_teid,
                                    struct harro_sched_elem* buf);

// The scheduler's view of a VSI context record (the switch code owns the
// table): whether the handle names a record, and its scheduler part.
bool harro_sched_vsi_valid(struct harro_hw* hw, u16 vsi_handle);
// Callers check the result for null even after harro_sched_vsi_valid, and read vsi_node, ag_node
// and bw_info from it by traffic class.
struct harro_sched_vsi_info* harro_sched_vsi_info_of(struct harro_hw* hw, u16 vsi_handle);

// ---- The tree ----

harro_status harro_sched_init_port(struct harro_port_info* pi);
// The default-topology answer's counts: the branch count (1-8) within the
// buffer, every branch's element count (1-9); the last node TEID of the
// first branch.
harro_status harro_sched_check_dflt_topo(struct harro_hw* hw, const u8* buf, u16 buf_size,
                                         u8 num_branches, u32* last_node_teid);
harro_status harro_sched_insert_root(struct harro_port_info* pi,
                                     const struct harro_sched_elem* info);
harro_status harro_sched_add_node(struct harro_port_info* pi, u8 layer,
                                  const struct harro_sched_elem* info);
harro_status harro_sched_add_elems(struct harro_port_info* pi, struct harro_sched_node* tc_node,
                                   struct harro_sched_node* parent, u8 layer, u16 num_nodes,
                                   u16* num_nodes_added, u32* first_node_teid);
harro_status harro_sched_add_nodes_to_layer(struct harro_port_info* pi,
                                            struct harro_sched_node* tc_node,
                                            struct harro_sched_node* parent, u8 layer,
                                            u16 num_nodes, u32* first_node_teid,
                                            u16* num_nodes_added);
void harro_free_sched_node(struct harro_port_info* pi, struct harro_sched_node* node);
harro_status harro_sched_remove_elems(struct harro_hw* hw, struct harro_sched_node* parent,
                                      u16 num_nodes, const u32* node_teids);
// Searches the subtree below start_node. A null answer is an ordinary outcome that callers have to
// handle, for instance when a queue's recorded TEID has no node.
struct harro_sched_node* harro_sched_find_node_by_teid(struct harro_sched_node* start_node,
                                                       u32 teid);
struct harro_sched_node* harro_sched_get_node(struct harro_port_info* pi, u32 teid);
struct harro_sched_node* harro_sched_get_tc_node(struct harro_port_info* pi, u8 tc);
struct harro_sched_node* harro_sched_get_first_node(struct harro_port_info* pi,
                                                    struct harro_sched_node* parent, u8 layer);
// Used as a guard before a VSI's priority is changed, so that a VSI listed under an aggregator but
// placed elsewhere in the tree is refused.
bool harro_sched_find_node_in_subtree(struct harro_hw* hw, struct harro_sched_node* base,
                                      struct harro_sched_node* node);
bool harro_sched_has_leaf(struct harro_sched_node* node);
harro_status harro_sched_suspend_resume_elems(struct harro_hw* hw, u8 num_nodes,
                                              const u32* node_teids, bool suspend);
// The caller passes the complete new record, built from node->info with its changes applied.
// Fields left out of the copy would be overwritten.
harro_status harro_sched_update_elem(struct harro_hw* hw, struct harro_sched_node* node,
                                     const struct harro_sched_elem* info);
harro_status harro_sched_cfg_sibl_node_prio(struct harro_port_info* pi,
                                            struct harro_sched_node* node, u8 priority);
harro_status harro_cfg_q_prio(struct harro_port_info* pi, u16 num_qs, const u32* q_ids,
                              const u8* q_prio);
harro_status harro_sched_move_nodes(struct harro_port_info* pi, struct harro_sched_node* parent,
                                    u16 num_items, const u32* list);
bool harro_sched_check_node(struct harro_hw* hw, struct harro_sched_node* node);
void harro_sched_clear_port(struct harro_port_info* pi);
void harro_sched_cleanup_all(struct harro_hw* hw);
void harro_sched_clear_agg(struct harro_hw* hw);

// ---- VSI and queue nodes ----

harro_status harro_sched_cfg_vsi(struct harro_port_info* pi, u16 vsi_handle, u8 tc, u16 maxqs,
                                 u8 owner, bool enable);
harro_status harro_sched_rm_vsi_cfg(struct harro_port_info* pi, u16 vsi_handle, u8 owner);
harro_status harro_rm_vsi_lan_cfg(struct harro_port_info* pi, u16 vsi_handle);
struct harro_sched_node* harro_sched_get_vsi_node(struct harro_port_info* pi,
                                                  struct harro_sched_node* tc_node, u16 vsi_handle);
struct harro_sched_node* harro_sched_get_free_qparent(struct harro_port_info* pi, u16 vsi_handle,
                                                      u8 tc, u8 owner);
harro_status harro_alloc_lan_q_ctx(struct harro_hw* hw, u16 vsi_handle, u8 tc, u16 new_numqs);
void harro_sched_calc_vsi_child_nodes(struct harro_hw* hw, u16 num_qs, u16* num_nodes);
harro_status harro_sched_add_vsi_child_nodes(struct harro_port_info* pi, u16 vsi_handle,
                                             struct harro_sched_node* tc_node, u16* num_nodes,
                                             u8 owner);
void harro_sched_calc_vsi_support_nodes(struct harro_port_info* pi,
                                        struct harro_sched_node* tc_node, u16* num_nodes);
harro_status harro_sched_add_vsi_support_nodes(struct harro_port_info* pi, u16 vsi_handle,
                                               struct harro_sched_node* tc_node, u16* num_nodes);
harro_status harro_sched_add_vsi_to_topo(struct harro_port_info* pi, u16 vsi_handle, u8 tc);
harro_status harro_sched_update_vsi_child_nodes(struct harro_port_info* pi, u16 vsi_handle, u8 tc,
                                                u16 new_numqs, u8 owner);

// ---- Aggregators ----

harro_status harro_cfg_agg(struct harro_port_info* pi, u32 agg_id, u32 agg_type, u8 tc_bitmap);
harro_status harro_move_vsi_to_agg(struct harro_port_info* pi, u32 agg_id, u16 vsi_handle,
                                   u8 tc_bitmap);
harro_status harro_rm_agg_cfg(struct harro_port_info* pi, u32 agg_id);
struct harro_sched_node* harro_sched_get_agg_node(struct harro_port_info* pi,
                                                  struct harro_sched_node* tc_node, u32 agg_id);
// Returns null if the class has no such node. The operations over all classes skip that class,
// while those for a single class report an invalid parameter.
struct harro_sched_node* harro_sched_get_node_by_id_type(struct harro_port_info* pi, u32 id,
                                                         u8 agg_type, u8 tc);
struct harro_sched_agg_info* harro_find_agg(struct harro_hw* hw, u32 agg_id);
// Null means that the VSI is not a member of this aggregator.
struct harro_sched_agg_vsi_info* harro_find_agg_vsi(struct harro_sched_agg_info* agg_info,
                                                    u16 vsi_handle);
struct harro_sched_agg_info* harro_find_agg_of_vsi(struct harro_hw* hw, u16 vsi_handle);
void harro_sched_rm_agg_vsi_info(struct harro_port_info* pi, u16 vsi_handle);
harro_status harro_sched_cfg_agg(struct harro_port_info* pi, u32 agg_id, u32 agg_type,
                                 u8 tc_bitmap);
harro_status harro_sched_add_agg_cfg(struct harro_port_info* pi, u32 agg_id, u8 tc);
harro_status harro_sched_rm_agg_node(struct harro_port_info* pi, u32 agg_id, u8 tc);
harro_status harro_sched_move_vsi_to_agg(struct harro_port_info* pi, u16 vsi_handle, u32 agg_id,
                                         u8 tc);
harro_status harro_sched_assoc_vsi_to_agg(struct harro_port_info* pi, u32 agg_id, u16 vsi_handle,
                                          u8 tc_bitmap);
void harro_sched_replay_agg_vsi_preinit(struct harro_hw* hw);
harro_status harro_replay_vsi_agg(struct harro_hw* hw, u16 vsi_handle);
harro_status harro_sched_replay_agg(struct harro_hw* hw);

// ---- Rate limits, weights and priorities ----

inline constexpr u32 HARRO_SCHED_MIN_BW = 500;        // kbit/s
// 100 Gbit/s. Multiplied by 1000 it no longer fits 32 bits, which is why the rate arithmetic runs
// in 64 bits.
inline constexpr u32 HARRO_SCHED_MAX_BW = 100000000;  // kbit/s
inline constexpr u32 HARRO_MIN_BURST_SIZE_ALLOWED = 64;
// Equals 2047 * 1024, the largest count that fits the 11 bits below HARRO_BURST_SIZE_1K_GRAN.
inline constexpr u32 HARRO_MAX_BURST_SIZE_ALLOWED = 0x1FFC00;
// 131008 bytes. Larger bursts need the 1024-byte unit, since their count of 64-byte units would
// not fit 11 bits.
inline constexpr u32 HARRO_MAX_BURST_SIZE_64_BYTE_GRAN = 2047 * 64;
// Bit 11 of the encoded burst size. Set, the low 11 bits count units of 1024 bytes; clear, they
// count units of 64 bytes.
inline constexpr u16 HARRO_BURST_SIZE_1K_GRAN = 0x800;
// Encodes as 15360 / 64 = 240 without the granularity bit.
inline constexpr u32 HARRO_DFLT_BURST_SIZE = 15360;

harro_status harro_cfg_rl_burst_size(struct harro_hw* hw, u32 bytes);
// Fills in the multiplier, wake-up value and encoding and leaves the other fields alone. The
// caller supplies level, type and burst size.
harro_status harro_sched_bw_to_rl_profile(u32 bw, struct harro_rl_prof_elem* profile);
u16 harro_sched_calc_wakeup(u32 bw);
// Returns an entry whose reference count has not been raised for the caller. The caller raises it
// once a node uses the profile; null covers bad arguments, lack of memory and a refusal by the
// firmware alike.
struct harro_rl_prof_info* harro_sched_add_rl_profile(struct harro_port_info* pi,
                                                      enum harro_rl_type rl_type, u32 bw,
                                                      u8 layer_num);
// On success rl_info is freed and must not be used again. On an error it stays on its list.
harro_status harro_sched_del_rl_profile(struct harro_hw* hw, struct harro_rl_prof_info* rl_info);
// Gives back one reference and removes the profile when that was the last. A profile that is not
// on the list counts as success.
harro_status harro_sched_rm_rl_profile(struct harro_port_info* pi, u8 layer_num, u8 profile_type,
                                       u16 profile_id);
void harro_sched_rm_unref_rl_prof(struct harro_port_info* pi);
void harro_sched_clear_rl_prof(struct harro_port_info* pi);
// The answer 0xFF means that no suitable layer exists. For shared limits the answer may be the
// layer directly above or below the one given.
u8 harro_sched_get_rl_prof_layer(struct harro_port_info* pi, enum harro_rl_type rl_type,
                                 u8 layer_index);
u16 harro_sched_get_node_rl_prof_id(struct harro_sched_node* node, enum harro_rl_type rl_type);
// Writes a profile id into one node and does no reference counting. harro_sched_set_node_bw_lmt is
// the entry that keeps the lists and the node in step.
harro_status harro_sched_cfg_node_bw_lmt(struct harro_hw* hw, struct harro_sched_node* node,
                                         enum harro_rl_type rl_type, u16 rl_prof_id);
harro_status harro_sched_cfg_node_bw_alloc(struct harro_hw* hw, struct harro_sched_node* node,
                                           enum harro_rl_type rl_type, u16 bw_alloc);
// Takes no lock and records nothing. The harro_cfg_* functions below wrap it with pi->sched_lock
// and write the setting down for replay.
harro_status harro_sched_set_node_bw_lmt(struct harro_port_info* pi, struct harro_sched_node* node,
                                         enum harro_rl_type rl_type, u32 bw);

harro_status harro_cfg_q_bw_lmt(struct harro_port_info* pi, u16 vsi_handle, u8 tc, u16 q_handle,
                                enum harro_rl_type rl_type, u32 bw);
harro_status harro_cfg_q_bw_dflt_lmt(struct harro_port_info* pi, u16 vsi_handle, u8 tc,
                                     u16 q_handle, enum harro_rl_type rl_type);
// The harro_cfg_*_dflt_* forms run the same path with HARRO_SCHED_DFLT_BW, so they lift the limit
// on the node and erase it from the record as well.
harro_status harro_cfg_tc_node_bw_lmt(struct harro_port_info* pi, u8 tc, enum harro_rl_type rl_type,
                                      u32 bw);
harro_status harro_cfg_tc_node_bw_dflt_lmt(struct harro_port_info* pi, u8 tc,
                                           enum harro_rl_type rl_type);
harro_status harro_cfg_tc_node_bw_alloc(struct harro_port_info* pi, u8 tc,
                                        enum harro_rl_type rl_type, u8 bw_alloc);
harro_status harro_cfg_vsi_bw_lmt_per_tc(struct harro_port_info* pi, u16 vsi_handle, u8 tc,
                                         enum harro_rl_type rl_type, u32 bw);
harro_status harro_cfg_vsi_bw_dflt_lmt_per_tc(struct harro_port_info* pi, u16 vsi_handle, u8 tc,
                                              enum harro_rl_type rl_type);
harro_status harro_cfg_agg_bw_lmt_per_tc(struct harro_port_info* pi, u32 agg_id, u8 tc,
                                         enum harro_rl_type rl_type, u32 bw);
harro_status harro_cfg_agg_bw_dflt_lmt_per_tc(struct harro_port_info* pi, u32 agg_id, u8 tc,
                                              enum harro_rl_type rl_type);
harro_status harro_cfg_vsi_bw_shared_lmt(struct harro_port_info* pi, u16 vsi_handle, u32 bw);
harro_status harro_cfg_vsi_bw_no_shared_lmt(struct harro_port_info* pi, u16 vsi_handle);
harro_status harro_cfg_agg_bw_shared_lmt(struct harro_port_info* pi, u32 agg_id, u32 bw);
harro_status harro_cfg_agg_bw_no_shared_lmt(struct harro_port_info* pi, u32 agg_id);
// bw_alloc is indexed by traffic class and not packed. With ena_tcmap 0x05 the entries 0 and 2 are
// read, so the array has to reach up to the highest enabled class.
harro_status harro_cfg_vsi_bw_alloc(struct harro_port_info* pi, u16 vsi_handle, u8 ena_tcmap,
                                    enum harro_rl_type rl_type, const u8* bw_alloc);
harro_status harro_cfg_agg_bw_alloc(struct harro_port_info* pi, u32 agg_id, u8 ena_tcmap,
                                    enum harro_rl_type rl_type, const u8* bw_alloc);
// vsi_handle_arr and node_prio run in parallel, num_vsis entries each. All the VSIs have to belong
// to agg_id.
harro_status harro_cfg_vsi_prio(struct harro_port_info* pi, u32 agg_id, u16 num_vsis,
                                const u16* vsi_handle_arr, const u8* node_prio, u8 tc);
harro_status harro_reset_vsi_agg_node_bw(struct harro_port_info* pi, u16 vsi_handle);

// Applies a record to a node through the same setters as the original calls. The order of the
// steps matters, and an empty record succeeds without needing a node.
harro_status harro_sched_replay_node_bw(struct harro_port_info* pi, struct harro_sched_node* node,
                                        const struct harro_sched_bw_info* bw_info);
harro_status harro_sched_replay_tc_node_bw(struct harro_port_info* pi);
// Unlike harro_sched_replay_tc_node_bw, the aggregator, VSI and queue replays do not take
// pi->sched_lock themselves.
harro_status harro_sched_replay_agg_bw(struct harro_port_info* pi,
                                       struct harro_sched_agg_info* agg_info);
harro_status harro_sched_replay_vsi_bw(struct harro_port_info* pi, u16 vsi_handle, u32 tc_bitmap);
harro_status harro_sched_replay_q_bw(struct harro_port_info* pi, struct harro_q_ctx* q_ctx);

// The recording rules of the bandwidth settings (replayed as recorded).
void harro_set_clear_cir_bw(struct harro_sched_bw_info* bw_info, u32 bw);
// Recording an excess limit drops a recorded shared limit and the reverse, as on the node itself.
// A record therefore does not ask the replay for both.
void harro_set_clear_eir_bw(struct harro_sched_bw_info* bw_info, u32 bw);
void harro_set_clear_shared_bw(struct harro_sched_bw_info* bw_info, u32 bw);
void harro_set_clear_cir_bw_alloc(struct harro_sched_bw_info* bw_info, u16 bw_alloc);
void harro_set_clear_eir_bw_alloc(struct harro_sched_bw_info* bw_info, u16 bw_alloc);
// Priority 0 clears the kind bit, so it is not replayed.
void harro_set_clear_prio(struct harro_sched_bw_info* bw_info, u8 prio);
