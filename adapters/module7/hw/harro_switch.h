// The Harro embedded switch: the VSI table with its context records and the
// four VSI commands; the switch configuration, the port records it fills,
// the numbered switch resources, the resource inventory, destination rules
// and switch thresholds (harro_switch.cpp); the wire formats of the switch
// rules (lookup, large-action and VSI-list elements), the filter
// description and the rule lists that share one firmware rule among VSIs
// through VSI lists (harro_switch_rules.cpp). The default-VSI, promiscuous,
// recipe, advanced-rule and maintenance code builds on these records.
//
// Every firmware change comes first: the software copies (rule lists, VSI
// lists, the VSI table) change only after the firmware accepted it.
#pragma once

#include "harro_flex_pipe.h"
#include "harro_hw.h"

// ---- VSI table and context records ----

inline constexpr u16 HARRO_MAX_VSI = 768;
inline constexpr u16 HARRO_VSI_NUM_MASK = 0x3FF;  // the firmware's VSI number
inline constexpr u16 HARRO_VSI_NUM_VALID = 0x8000;  // set wherever a command names a VSI
inline constexpr u16 HARRO_VSI_PROPS_SIZE = 128;

inline constexpr u16 harro_aqc_opc_add_vsi = 0x0210;
inline constexpr u16 harro_aqc_opc_update_vsi = 0x0211;
inline constexpr u16 harro_aqc_opc_get_vsi_params = 0x0212;
inline constexpr u16 harro_aqc_opc_free_vsi = 0x0213;

// The VSI property block, sent and received whole as the command buffer;
// its contents belong to the adapter module.
struct harro_aqc_vsi_props {
  u8 raw[HARRO_VSI_PROPS_SIZE];
};
static_assert(sizeof(harro_aqc_vsi_props) == HARRO_VSI_PROPS_SIZE);

// One VSI: saved in the table under its handle by the first successful add,
// owned by the table until the VSI is freed or the record torn down.
struct harro_vsi_ctx {
  u16 vsi_num;  // the firmware's VSI number (10 bits)
  u16 vsis_allocd;
  u16 vsis_unallocated;
  u16 flags;  // passed to the firmware by the add
  struct harro_aqc_vsi_props info;
  struct harro_sched_vsi_info sched;
  u8 alloc_from_pool;  // the add lets the firmware choose the number
  u8 vf_num;           // not used by this code
  u16 num_lan_q_entries[HARRO_MAX_TRAFFIC_CLASS];
  struct harro_q_ctx* lan_q_ctx[HARRO_MAX_TRAFFIC_CLASS];
};

harro_status harro_aq_add_vsi(struct harro_hw* hw, struct harro_vsi_ctx* vsi_ctx,
                              struct harro_sq_cd* cd);
harro_status harro_aq_update_vsi(struct harro_hw* hw, struct harro_vsi_ctx* vsi_ctx,
                                 struct harro_sq_cd* cd);
harro_status harro_aq_get_vsi_params(struct harro_hw* hw, struct harro_vsi_ctx* vsi_ctx,
                                     struct harro_sq_cd* cd);
harro_status harro_aq_free_vsi(struct harro_hw* hw, struct harro_vsi_ctx* vsi_ctx,
                               bool keep_vsi_alloc, struct harro_sq_cd* cd);
harro_status harro_add_vsi(struct harro_hw* hw, u16 vsi_handle, struct harro_vsi_ctx* vsi_ctx,
                           struct harro_sq_cd* cd);
harro_status harro_free_vsi(struct harro_hw* hw, u16 vsi_handle, struct harro_vsi_ctx* vsi_ctx,
                            bool keep_vsi_alloc, struct harro_sq_cd* cd);
harro_status harro_update_vsi(struct harro_hw* hw, u16 vsi_handle,
                              struct harro_vsi_ctx* vsi_ctx, struct harro_sq_cd* cd);
struct harro_vsi_ctx* harro_get_vsi_ctx(struct harro_hw* hw, u16 vsi_handle);
void harro_save_vsi_ctx(struct harro_hw* hw, u16 vsi_handle, struct harro_vsi_ctx* vsi);
bool harro_is_vsi_valid(struct harro_hw* hw, u16 vsi_handle);
u16 harro_get_hw_vsi_num(struct harro_hw* hw, u16 vsi_handle);
void harro_free_vsi_qctx(struct harro_hw* hw, u16 vsi_handle);
void harro_clear_vsi_ctx(struct harro_hw* hw, u16 vsi_handle);
void harro_clear_all_vsi_ctx(struct harro_hw* hw);

// ---- Switch configuration ----

inline constexpr u16 harro_aqc_opc_get_sw_cfg = 0x0200;
inline constexpr u16 harro_aqc_opc_alloc_res = 0x0208;
inline constexpr u16 harro_aqc_opc_free_res = 0x0209;
inline constexpr u16 harro_aqc_opc_get_res_alloc = 0x0204;
inline constexpr u16 harro_aqc_opc_get_allocd_res_desc = 0x020A;
inline constexpr u16 harro_aqc_opc_add_update_dest_rule = 0x0260;
inline constexpr u16 harro_aqc_opc_delete_dest_rule = 0x0261;
inline constexpr u16 harro_aqc_opc_set_switch_thresholds = 0x0280;
inline constexpr u16 harro_aqc_opc_get_switch_thresholds = 0x0281;

inline constexpr u16 HARRO_SW_CFG_MAX_BUF_LEN = 2048;
inline constexpr u16 HARRO_SW_CFG_ELEM_SIZE = 6;
// Element word 0: bits 0-9 the number, 14-15 the type.
inline constexpr u16 HARRO_AQC_GET_SW_CONF_RESP_NUM_M = 0x3FF;
inline constexpr u16 HARRO_AQC_GET_SW_CONF_RESP_TYPE_S = 14;
inline constexpr u8 HARRO_AQC_GET_SW_CONF_RESP_PHYS_PORT = 0;
inline constexpr u8 HARRO_AQC_GET_SW_CONF_RESP_VIRT_PORT = 1;
inline constexpr u8 HARRO_AQC_GET_SW_CONF_RESP_VSI = 2;
inline constexpr u8 HARRO_AQC_GET_SW_CONF_RESP_INVALID = 3;
// Element word 2: bits 0-14 the PF or VF number, bit 15 a VF.
inline constexpr u16 HARRO_AQC_GET_SW_CONF_RESP_FUNC_NUM_M = 0x7FFF;
inline constexpr u16 HARRO_AQC_GET_SW_CONF_RESP_IS_VF = 0x8000;

// Flag bits of harro_port_info::port_flags this code sets.
inline constexpr u8 HARRO_PORT_FLAG_IS_VF = 0x10;
inline constexpr u8 HARRO_PORT_FLAG_LPORT_VALID = 0x20;
inline constexpr u16 HARRO_DFLT_VSI_INVAL = 255;
inline constexpr u8 HARRO_LPORT_INVAL = 0xFF;

harro_status harro_aq_get_sw_cfg(struct harro_hw* hw, void* buf, u16 buf_size, u16* req_desc,
                                 u16* num_elems, struct harro_sq_cd* cd);
harro_status harro_get_initial_sw_cfg(struct harro_hw* hw);
void harro_init_port_info(struct harro_port_info* pi, u16 vsi_port_num, u8 type, u16 swid,
                          u16 pf_vf_num, bool is_vf);
harro_status harro_dump_sw_cfg(struct harro_hw* hw);

// ---- Switch resources ----

// Resource types of the generic allocate/free command; bit 7 asks for a
// shared resource.
inline constexpr u8 HARRO_AQC_RES_TYPE_VEB_COUNTER = 0;
inline constexpr u8 HARRO_AQC_RES_TYPE_COUNTER = 1;
inline constexpr u8 HARRO_AQC_RES_TYPE_VSI_LIST_REP = 3;
inline constexpr u8 HARRO_AQC_RES_TYPE_VSI_LIST_PRUNE = 4;
inline constexpr u8 HARRO_AQC_RES_TYPE_RECIPE = 5;
inline constexpr u8 HARRO_AQC_RES_TYPE_SWID = 7;
inline constexpr u8 HARRO_AQC_RES_TYPE_WIDE_TABLE_1 = 10;
inline constexpr u8 HARRO_AQC_RES_TYPE_WIDE_TABLE_2 = 11;
inline constexpr u8 HARRO_AQC_RES_TYPE_WIDE_TABLE_4 = 12;
inline constexpr u8 HARRO_AQC_RES_TYPE_FLAG_SHARED = 0x80;
inline constexpr u8 HARRO_AQC_RES_TYPE_FLAG_DEDICATED = 0x00;
inline constexpr u8 HARRO_AQC_RES_TYPE_M = 0x7F;
// The resource types of the five pipeline blocks' profile ids and TCAM
// entries lie in 0x48-0x69; TCAM allocations carry bit 12 of the type word.
inline constexpr u16 HARRO_AQC_RES_TYPE_FLAG_SCAN_BOTTOM = 0x1000;

inline constexpr u16 HARRO_AQC_GET_RES_ALLOC_MIN_BUF = 1280;

harro_status harro_alloc_res(struct harro_hw* hw, u8 type, u8 flags, u16 num, u16* res_id);
harro_status harro_free_res(struct harro_hw* hw, u8 type, u8 flags, u16 num, u16 res_id);
harro_status harro_alloc_counter(struct harro_hw* hw, u16* counter_id);
harro_status harro_free_counter(struct harro_hw* hw, u16 counter_id);
harro_status harro_alloc_sw(struct harro_hw* hw, bool ena_stats, bool shared_res, u16* sw_id,
                            u16* counter_id);
harro_status harro_free_sw(struct harro_hw* hw, u16 sw_id, u16 counter_id);
harro_status harro_alloc_large_action(struct harro_hw* hw, u16 num_acts, u16* id);
harro_status harro_alloc_recipe_id(struct harro_hw* hw, u16* rid);
// Allocates (opcode 0x0208) or frees (0x0209) a VSI list id for a lookup.
harro_status harro_alloc_free_vsi_list(struct harro_hw* hw, u16* vsi_list_id, u32 lkup_type,
                                       u16 opc);
harro_status harro_aq_get_res_alloc(struct harro_hw* hw, u16* num_entries, void* buf,
                                    u16 buf_size, struct harro_sq_cd* cd);
harro_status harro_aq_get_res_descs(struct harro_hw* hw, u16 num_entries, void* buf,
                                    u16 buf_size, u16 res_type, bool res_shared, u16* desc_id,
                                    struct harro_sq_cd* cd);

// ---- Destination rules and switch thresholds ----

inline constexpr u16 HARRO_DEST_RULE_ID_NONE = 0xFFFF;
inline constexpr u16 HARRO_DEST_RULE_ID_M = 63;

// One entry of a destination rule: a VSI index and whether to add it.
struct harro_dest_rule_entry {
  u16 vsi_idx;
  u8 add;
  u8 unused;
};

harro_status harro_aq_add_update_dest_rule(struct harro_hw* hw, u16 rule_type, u16 dest_vsi,
                                           u16 num_entries,
                                           const struct harro_dest_rule_entry* entries,
                                           struct harro_sq_cd* cd, u16* rule_id);
harro_status harro_aq_delete_dest_rule(struct harro_hw* hw, u16 rule_id, bool keep,
                                       struct harro_sq_cd* cd);
inline constexpr u32 HARRO_SWITCH_THRESHOLD_M = 0x7FFFF;
harro_status harro_aq_set_switch_thresholds(struct harro_hw* hw, u32 first, u32 second,
                                            u32 mask, struct harro_sq_cd* cd);
harro_status harro_aq_get_switch_thresholds(struct harro_hw* hw, u32* first, u32* second,
                                            u32* mask, struct harro_sq_cd* cd);

// ---- Rule formats ----

inline constexpr u16 harro_aqc_opc_add_sw_rules = 0x02A0;
inline constexpr u16 harro_aqc_opc_update_sw_rules = 0x02A1;
inline constexpr u16 harro_aqc_opc_remove_sw_rules = 0x02A2;

// Lookup types: the recipe a basic rule uses (also its recipe number).
enum harro_sw_lkup_type : u32 {
  HARRO_SW_LKUP_ETHERTYPE = 0,
  HARRO_SW_LKUP_MAC = 1,
  HARRO_SW_LKUP_MAC_VLAN = 2,
  HARRO_SW_LKUP_PROMISC = 3,
  HARRO_SW_LKUP_VLAN = 4,
  HARRO_SW_LKUP_DFLT = 5,
  HARRO_SW_LKUP_ETHERTYPE_MAC = 8,
  HARRO_SW_LKUP_PROMISC_VLAN = 9,
  HARRO_SW_LKUP_DFLT_VSI_LPORT = 10,
  HARRO_SW_LKUP_ADV_VSI_LIST = 11,
  HARRO_SW_LKUP_LAST = 12,
};

enum harro_sw_fwd_act_type : u32 {
  HARRO_FWD_TO_VSI = 0,
  HARRO_FWD_TO_VSI_LIST = 1,
  HARRO_FWD_TO_Q = 2,
  HARRO_FWD_TO_QGRP = 3,
  HARRO_DROP_PACKET = 4,
  HARRO_INVAL_ACT = 5,
};

// Direction flags.
inline constexpr u16 HARRO_FLTR_RX = 0x1;
inline constexpr u16 HARRO_FLTR_TX = 0x2;
// Source kinds.
inline constexpr u32 HARRO_SRC_ID_VSI = 1;
inline constexpr u32 HARRO_SRC_ID_LPORT = 3;

inline constexpr u16 HARRO_INVAL_LG_ACT_INDEX = 0xFFFF;
inline constexpr u16 HARRO_INVAL_SW_MARKER_ID = 0xFFFF;
inline constexpr u8 HARRO_INVAL_COUNTER_ID = 0xFF;
inline constexpr u16 HARRO_MAX_VLAN_ID = 4095;

// The lookup data of a filter description (8 bytes), by lookup type.
union harro_fltr_lkup_data {
  struct {
    u8 mac_addr[6];
  } mac;
  struct {
    u8 mac_addr[6];
    u16 vlan_id;
  } mac_vlan;
  struct {
    u16 vlan_id;
  } vlan;
  struct {
    u16 ethertype;
    u8 mac_addr[6];
  } ethertype_mac;
  u8 raw[8];
};
static_assert(sizeof(harro_fltr_lkup_data) == 8);

// The forwarding target, by action.
union harro_fltr_fwd_id {
  u16 hw_vsi_id;    // 10 bits
  u16 q_id;         // 11 bits
  u16 vsi_list_id;  // 10 bits
};

// A filter as software describes it before it is encoded; copied whole
// between lists.
struct harro_fltr_info {
  u32 lkup_type;      // harro_sw_lkup_type
  u32 fltr_act;       // harro_sw_fwd_act_type
  u16 fltr_rule_id;   // the firmware's rule index
  u16 flag;           // HARRO_FLTR_RX / HARRO_FLTR_TX
  u16 src;            // logical port (receive) or hardware VSI number (transmit)
  u32 src_id;         // HARRO_SRC_ID_*
  union harro_fltr_lkup_data l_data;
  union harro_fltr_fwd_id fwd_id;
  u16 vsi_handle;
  u8 qgrp_size;  // a power of two (forward to queue group)
  u8 lb_en;      // computed by the rule fill
  u8 lan_en;
};

// Element types (the first field of every element).
inline constexpr u16 HARRO_AQC_SW_RULES_T_LKUP_RX = 0;
inline constexpr u16 HARRO_AQC_SW_RULES_T_LKUP_TX = 1;
inline constexpr u16 HARRO_AQC_SW_RULES_T_LG_ACT = 2;
inline constexpr u16 HARRO_AQC_SW_RULES_T_VSI_LIST_SET = 3;
inline constexpr u16 HARRO_AQC_SW_RULES_T_VSI_LIST_CLEAR = 4;
inline constexpr u16 HARRO_AQC_SW_RULES_T_PRUNE_LIST_SET = 5;
inline constexpr u16 HARRO_AQC_SW_RULES_T_PRUNE_LIST_CLEAR = 6;

// The lookup rule element: 32 bytes, 16 in a removal request. Byte offsets.
inline constexpr u16 HARRO_SW_RULE_RX_TX_ETH_HDR_SIZE = 32;
inline constexpr u16 HARRO_SW_RULE_RX_TX_NO_HDR_SIZE = 16;
inline constexpr u16 HARRO_DUMMY_ETH_HDR_LEN = 16;
inline constexpr u32 HARRO_SW_RULE_TYPE = 0;
inline constexpr u32 HARRO_SW_RULE_STATUS = 2;
inline constexpr u32 HARRO_SW_RULE_RECIPE = 4;
inline constexpr u32 HARRO_SW_RULE_SRC = 6;
inline constexpr u32 HARRO_SW_RULE_ACT = 8;
inline constexpr u32 HARRO_SW_RULE_INDEX = 12;
inline constexpr u32 HARRO_SW_RULE_HDR_LEN = 14;
inline constexpr u32 HARRO_SW_RULE_HDR = 16;
// The element size of a lookup rule whose header is hdr_len bytes.
inline constexpr u16 harro_sw_rule_lkup_size(u16 hdr_len) {
  return static_cast<u16>(HARRO_SW_RULE_HDR + hdr_len);
}

// Action word of a lookup rule.
inline constexpr u32 HARRO_SINGLE_ACT_VSI_ID_S = 4;
inline constexpr u32 HARRO_SINGLE_ACT_VSI_ID_M = 0x3FF0;
inline constexpr u32 HARRO_SINGLE_ACT_VSI_LIST = 0x4000;
inline constexpr u32 HARRO_SINGLE_ACT_VALID_BIT = 0x20000;
inline constexpr u32 HARRO_SINGLE_ACT_TO_Q = 0x1;
inline constexpr u32 HARRO_SINGLE_ACT_Q_INDEX_S = 4;
inline constexpr u32 HARRO_SINGLE_ACT_Q_INDEX_M = 0x7FF0;
inline constexpr u32 HARRO_SINGLE_ACT_Q_REGION_S = 15;
inline constexpr u32 HARRO_SINGLE_ACT_Q_REGION_M = 0x38000;
inline constexpr u32 HARRO_SINGLE_ACT_DROP = 0x60000;
inline constexpr u32 HARRO_SINGLE_ACT_LB_ENABLE = 0x4;
inline constexpr u32 HARRO_SINGLE_ACT_LAN_ENABLE = 0x8;
inline constexpr u32 HARRO_SINGLE_ACT_PRUNE = 0x18002;  // VLAN prune rules
inline constexpr u32 HARRO_SINGLE_ACT_PTR = 0x2;
inline constexpr u32 HARRO_SINGLE_ACT_PTR_VAL_S = 4;
inline constexpr u32 HARRO_SINGLE_ACT_PTR_VAL_M = 0x1FFF0;

// The large-action element: type, status, index, count, then the actions.
inline constexpr u16 harro_sw_rule_lg_act_size(u16 n) { return static_cast<u16>(8 + 4 * n); }
inline constexpr u16 HARRO_LG_ACT_MARKER_ACTS = 3;
inline constexpr u16 HARRO_LG_ACT_COUNTER_ACTS = 2;
inline constexpr u32 HARRO_LG_ACT_VSI_FORWARDING = 0x10000;
inline constexpr u32 HARRO_LG_ACT_VSI_ID_S = 3;
inline constexpr u32 HARRO_LG_ACT_VSI_LIST = 0x2000;
inline constexpr u32 HARRO_LG_ACT_GENERIC = 13;  // marker action 1
inline constexpr u32 HARRO_LG_ACT_MARKER = 0x380005;
inline constexpr u32 HARRO_LG_ACT_MARKER_S = 3;
inline constexpr u32 HARRO_LG_ACT_STAT_COUNT = 7;
inline constexpr u32 HARRO_LG_ACT_STAT_COUNT_M = 0x3F8;

// The VSI-list element: type, status, list id, count, then the VSI numbers.
inline constexpr u16 harro_sw_rule_vsi_list_size(u16 n) { return static_cast<u16>(8 + 2 * n); }

harro_status harro_aq_sw_rules(struct harro_hw* hw, void* rule_list, u16 rule_list_sz,
                               u8 num_rules, u16 opc, struct harro_sq_cd* cd);
void harro_fill_lookup_rule(struct harro_hw* hw, struct harro_fltr_info* f_info, u8* s_rule,
                            u16 opc);
void harro_set_rule_loopback_flags(struct harro_hw* hw, struct harro_fltr_info* fi);

// ---- Rule lists ----

// A VSI list: the firmware's list id and the VSI handles it holds, kept on
// the switch record's list.
struct harro_vsi_list_map_info {
  struct harro_list_head list_entry;
  harro_declare_bitmap(vsi_map, HARRO_MAX_VSI);
  u16 vsi_list_id;
  u16 ref_cnt;  // rule entries that point at it
};

// One firmware rule of a lookup's list.
struct harro_fltr_mgmt_list_entry {
  struct harro_vsi_list_map_info* vsi_list_info;  // null while forwarding to one VSI
  u16 vsi_count;
  u16 lg_act_idx;
  u16 sw_marker_id;
  struct harro_list_head list_entry;
  struct harro_fltr_info fltr_info;
  u8 counter_index;
};

// An entry of the lists the adapter module hands in.
struct harro_fltr_list_entry {
  struct harro_list_head list_entry;
  harro_status status;
  struct harro_fltr_info fltr_info;
};

// ---- The recipe table (its recipe code is with the advanced rules) ----

inline constexpr u16 HARRO_MAX_NUM_RECIPES = 64;
inline constexpr u8 HARRO_MAX_CHAIN_WORDS = 20;
inline constexpr u8 HARRO_NUM_WORDS_RECIPE = 4;
inline constexpr u8 HARRO_INVAL_CHAIN_IDX = 0xFF;

// One word of a field vector (harro_fv_word), the profile count and the
// words per vector are the pipeline's (harro_flex_pipe.h).

struct harro_recp_grp {
  u8 n_val_pairs;
  struct harro_fv_word pairs[HARRO_NUM_WORDS_RECIPE];
  u16 mask[HARRO_NUM_WORDS_RECIPE];
};

struct harro_recp_grp_entry {
  struct harro_list_head l_entry;
  u16 rid;
  u8 chain_idx;  // HARRO_INVAL_CHAIN_IDX on the root's entry
  u16 fv_idx[HARRO_NUM_WORDS_RECIPE];
  u16 fv_mask[HARRO_NUM_WORDS_RECIPE];  // byte-swapped
  struct harro_recp_grp r_group;
};

struct harro_prot_lkup_ext {
  u16 prot_type;  // not used
  u8 n_val_words;
  u16 field_off[HARRO_MAX_CHAIN_WORDS];  // not used
  u16 field_mask[HARRO_MAX_CHAIN_WORDS];
  struct harro_fv_word fv_words[HARRO_MAX_CHAIN_WORDS];
  u32 done;  // words with their bit set are not placed in groups
};

struct harro_sw_recipe {
  u8 is_root;
  u8 root_rid;
  u8 recp_created;
  u8 n_ext_words;
  struct harro_fv_word ext_words[HARRO_MAX_CHAIN_WORDS];
  u16 word_masks[HARRO_MAX_CHAIN_WORDS];
  u8 big_recp;  // the root of a chain of more than one recipe
  u8 chain_idx;  // the result slot this recipe writes (HARRO_INVAL_CHAIN_IDX none)
  u8 n_grp_count;
  harro_declare_bitmap(r_bitmap, HARRO_MAX_NUM_RECIPES);
  u32 tun_type;
  u8 adv_rule;  // its rule list holds advanced rule entries
  // The rules of this recipe (basic lookups: the recipe number is the
  // lookup type), the list the replay works from, and its lock.
  struct harro_list_head filt_rules;
  struct harro_list_head filt_replay_rules;
  struct harro_lock filt_rule_lock;
  harro_declare_bitmap(res_idxs, HARRO_MAX_FV_WORDS);
  u8 priority;
  struct harro_list_head rg_list;
  void* root_buf;  // the recipe elements as added to the firmware
  struct harro_prot_lkup_ext lkup_exts;
};

// ---- Advanced rule records (the advanced-rule code uses them) ----

inline constexpr u16 HARRO_ADV_MAX_WORDS = 20;

struct harro_adv_lkup_elem {
  u32 type;  // protocol type (below 15)
  u16 h_u[HARRO_ADV_MAX_WORDS];  // header words, network order
  u16 m_u[HARRO_ADV_MAX_WORDS];  // their masks (0: not matched)
};

struct harro_adv_rule_info {
  u32 tun_type;
  u16 src;
  u16 flags_info;  // direction flags
  u32 fltr_act;
  u16 fwd_id;
  u16 vsi_handle;
  u8 qgrp_size;
  u8 priority;
  u8 rx;
  u16 fltr_rule_id;
};

struct harro_adv_fltr_mgmt_list_entry {
  struct harro_list_head list_entry;
  struct harro_adv_lkup_elem* lkups;  // owned copy
  struct harro_adv_rule_info rule_info;
  u16 lkups_cnt;
  struct harro_vsi_list_map_info* vsi_list_info;
  u16 vsi_count;
};

// ---- The switch record ----

struct harro_switch_info {
  struct harro_list_head vsi_list_map_head;
  struct harro_sw_recipe* recp_list;  // HARRO_MAX_NUM_RECIPES entries
  u16 prof_res_bm_init;
  harro_bitmap_t prof_res_bm[HARRO_MAX_NUM_PROFILES][harro_bitmap_words(HARRO_MAX_FV_WORDS)];
};

// The switch record with its recipe table: allocated by initialisation,
// freed by de-initialisation (rule lists, VSI lists and replay lists too).
harro_status harro_alloc_switch_info(struct harro_hw* hw);
void harro_free_switch_info(struct harro_hw* hw);
// The 64 recipe entries, each its own root, lists empty (the switch
// record's allocation calls it).
harro_status harro_init_def_sw_recp(struct harro_hw* hw, struct harro_sw_recipe** recp_list);
// Frees every entry of one of a recipe's lists (rule or replay list; an
// advanced recipe's entries with their lookups).
void harro_free_recipe_rules(struct harro_hw* hw, struct harro_sw_recipe* recp,
                             struct harro_list_head* list);

// ---- Rule encoders and VSI lists ----

harro_status harro_add_marker_action(struct harro_hw* hw, struct harro_fltr_mgmt_list_entry* m_ent,
                                     u16 sw_marker, u16 l_id);
harro_status harro_add_counter_action(struct harro_hw* hw,
                                      struct harro_fltr_mgmt_list_entry* m_ent, u16 counter_id,
                                      u16 l_id);
harro_status harro_update_vsi_list_rule(struct harro_hw* hw, const u16* vsi_handle_arr,
                                        u16 num_vsi, u16 vsi_list_id, bool remove, u16 opc,
                                        u32 lkup_type);
harro_status harro_create_vsi_list_rule(struct harro_hw* hw, const u16* vsi_handle_arr,
                                        u16 num_vsi, u16* vsi_list_id, u32 lkup_type);

// ---- Filter rule management ----

// The rule list and lock of a recipe (a basic lookup's is its own number).
struct harro_list_head* harro_rule_list(struct harro_hw* hw, u8 recp_id);
struct harro_lock* harro_rule_lock(struct harro_hw* hw, u8 recp_id);

struct harro_fltr_mgmt_list_entry* harro_find_rule(struct harro_hw* hw, u8 recp_id,
                                                   const struct harro_fltr_info* f_info);
struct harro_fltr_mgmt_list_entry* harro_find_rule_exact(struct harro_hw* hw, u8 recp_id,
                                                         const struct harro_fltr_info* f_info);
harro_status harro_create_rule(struct harro_hw* hw, struct harro_fltr_list_entry* f_entry);
harro_status harro_update_rule(struct harro_hw* hw, struct harro_fltr_info* f_info);
harro_status harro_add_rule(struct harro_hw* hw, u8 recp_id,
                            struct harro_fltr_list_entry* f_entry);
harro_status harro_add_vsi_to_rule(struct harro_hw* hw, struct harro_fltr_mgmt_list_entry* m_entry,
                                   struct harro_fltr_info* new_fltr);
harro_status harro_remove_rule(struct harro_hw* hw, u8 recp_id,
                               struct harro_fltr_list_entry* f_entry);
harro_status harro_remove_vsi_from_rule(struct harro_hw* hw, u16 vsi_handle,
                                        struct harro_fltr_mgmt_list_entry* fm_list);
struct harro_vsi_list_map_info* harro_add_vsi_list_map(struct harro_hw* hw, const u16* vsi_handle_arr,
                                                       u16 num_vsi, u16 vsi_list_id);
struct harro_vsi_list_map_info* harro_find_vsi_list_of_vsi(struct harro_hw* hw, u8 recp_id,
                                                           u16 vsi_handle, u16* vsi_list_id);
harro_status harro_remove_vsi_list_rule(struct harro_hw* hw, u16 vsi_list_id, u32 lkup_type);
bool harro_rule_uses_vsi(struct harro_fltr_mgmt_list_entry* fm_entry, u16 vsi_handle);
harro_status harro_copy_rule_for_vsi(struct harro_hw* hw, u16 vsi_handle,
                                     struct harro_list_head* vsi_list_head,
                                     const struct harro_fltr_info* fi);
harro_status harro_collect_vsi_rules(struct harro_hw* hw, u16 vsi_handle,
                                     struct harro_list_head* lkup_list_head,
                                     struct harro_list_head* vsi_list_head);
harro_status harro_remove_rule_list(struct harro_hw* hw, u8 recp_id,
                                    struct harro_list_head* list_head);
harro_status harro_add_vlan_rule(struct harro_hw* hw, struct harro_fltr_list_entry* f_entry);

// The list operations of the adapter module (each entry's status written).
harro_status harro_add_mac_rules(struct harro_hw* hw, struct harro_list_head* m_list);
harro_status harro_remove_mac_rules(struct harro_hw* hw, struct harro_list_head* m_list);
harro_status harro_add_vlan_rules(struct harro_hw* hw, struct harro_list_head* v_list);
harro_status harro_remove_vlan_rules(struct harro_hw* hw, struct harro_list_head* v_list);
harro_status harro_add_mac_vlan_rules(struct harro_hw* hw, struct harro_list_head* mv_list);
harro_status harro_remove_mac_vlan_rules(struct harro_hw* hw, struct harro_list_head* mv_list);
harro_status harro_add_eth_rules(struct harro_hw* hw, struct harro_list_head* em_list);
harro_status harro_remove_eth_rules(struct harro_hw* hw, struct harro_list_head* em_list);

// Lookup rules sent per command by the bulk unicast add.
inline constexpr u16 HARRO_MAX_BULK_RULES = 128;
