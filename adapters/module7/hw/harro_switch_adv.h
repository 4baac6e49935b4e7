// The Harro switch beyond the basic filters: default-VSI and promiscuous
// rules (harro_switch_dflt.cpp), the maintenance of whole rule lists
// (markers and counters, VSI-wide removal, dump, free and replay;
// harro_switch_maint.cpp), and recipes with the advanced rules built on
// them (harro_switch_adv.cpp).
//
// Recipes: 64 in the firmware, 0-11 predefined for the basic lookups. An
// advanced rule's words are grouped four to a recipe; more than one group
// is chained under a root recipe that reads each group's result slot. The
// recipe-to-profile maps are the adapter's (harro_hw), read back from the
// firmware and kept in step with every map the code writes.
#pragma once

#include "harro_common.h"
#include "harro_flex_pipe.h"
#include "harro_switch.h"

// ---- Default VSI and promiscuous rules ----

inline constexpr u8 HARRO_PROMISC_UCAST_RX = 0x01;
inline constexpr u8 HARRO_PROMISC_UCAST_TX = 0x02;
inline constexpr u8 HARRO_PROMISC_MCAST_RX = 0x04;
inline constexpr u8 HARRO_PROMISC_MCAST_TX = 0x08;
inline constexpr u8 HARRO_PROMISC_BCAST_RX = 0x10;
inline constexpr u8 HARRO_PROMISC_BCAST_TX = 0x20;
inline constexpr u8 HARRO_PROMISC_VLAN_RX = 0x40;
inline constexpr u8 HARRO_PROMISC_VLAN_TX = 0x80;

// The rule id a clear leaves in the port record.
inline constexpr u16 HARRO_DFLT_VSI_CLEARED_RULE_ID = 5;

harro_status harro_cfg_dflt_vsi(struct harro_port_info* pi, u16 vsi_handle, bool set, u8 direction);
harro_status harro_cfg_dflt_vsi_per_port(struct harro_hw* hw, u16 vsi_handle, bool set,
                                         struct harro_port_info* pi);
harro_status harro_set_vsi_promisc(struct harro_hw* hw, u16 vsi_handle, u8 promisc_mask, u16 vid);
harro_status harro_clear_vsi_promisc(struct harro_hw* hw, u16 vsi_handle, u8 promisc_mask, u16 vid);
harro_status harro_set_vlan_promisc(struct harro_hw* hw, u16 vsi_handle, u8 promisc_mask,
                                    bool rm_vlan_promisc);
harro_status harro_get_vsi_promisc(struct harro_hw* hw, u16 vsi_handle, u8* promisc_mask, u16* vid);
harro_status harro_get_vsi_vlan_promisc(struct harro_hw* hw, u16 vsi_handle, u8* promisc_mask,
                                        u16* vid);
u8 harro_rule_promisc_mask(const struct harro_fltr_info* fi);

// ---- Rule maintenance ----

harro_status harro_add_mac_rule_with_marker(struct harro_hw* hw, struct harro_fltr_info* f_info,
                                            u16 sw_marker);
harro_status harro_add_mac_rule_with_counter(struct harro_hw* hw, struct harro_fltr_info* f_info);
void harro_remove_vsi_fltr(struct harro_hw* hw, u16 vsi_handle);
void harro_remove_vsi_lookup_rules(struct harro_hw* hw, u16 vsi_handle, u32 lkup);
harro_status harro_refresh_tx_rules_for_bridge_mode(struct harro_hw* hw);
void harro_dump_rules(struct harro_hw* hw, u32 lkup);
void harro_free_rule_lists(struct harro_hw* hw);
void harro_free_replay_lists(struct harro_hw* hw);
harro_status harro_replay_rules(struct harro_hw* hw);
harro_status harro_replay_vsi_rules(struct harro_hw* hw, u16 vsi_handle);
harro_status harro_replay_lookup_rules(struct harro_hw* hw, u8 recp_id,
                                       struct harro_list_head* list_head);
harro_status harro_replay_vsi_lookup_rules(struct harro_hw* hw, u16 vsi_handle, u8 recp_id,
                                           struct harro_list_head* list_head);

// ---- Recipes ----

inline constexpr u16 harro_aqc_opc_add_recipe = 0x0290;
inline constexpr u16 harro_aqc_opc_recipe_to_profile = 0x0291;
inline constexpr u16 harro_aqc_opc_get_recipe = 0x0292;
inline constexpr u16 harro_aqc_opc_get_recipe_to_profile = 0x0293;

inline constexpr u16 HARRO_RECIPE_ELEM_SIZE = 64;
inline constexpr u16 HARRO_RECIPE_BUF_SIZE = 4096;  // 64 elements
inline constexpr u8 HARRO_NUM_RECIPE_LKUPS = 5;     // lookup index 0 and four words
inline constexpr u8 HARRO_RECIPE_LKUP_IGNORE = 0x80;
inline constexpr u8 HARRO_RECIPE_ROOT = 0x80;  // byte 16: the root's id | 0x80
inline constexpr u8 HARRO_RECIPE_RESULT_EN = 0x80;
inline constexpr u8 HARRO_RECIPE_RESULT_M = 0x3F;
inline constexpr u8 HARRO_RECIPE_NO_REUSE = 0x04;  // byte 38
inline constexpr u16 HARRO_RECIPE_SW_ID_MASK = 0x00FF;
inline constexpr u16 HARRO_RECIPE_CHAIN_MASK = 0xFFFF;
inline constexpr u8 HARRO_TUN_FLAG_FV_IND = 2;  // the tunnel flag word of a root
inline constexpr u16 HARRO_TUN_FLAG_MASK = 0x00FF;
inline constexpr u8 HARRO_MAX_CHAIN_RECIPE = 5;  // a root and four chained groups

#pragma pack(push, 1)
// One recipe as the firmware takes and answers it (64 bytes).
struct harro_aqc_recipe_data_elem {
  u8 recipe_indx;
  u8 resp_bits;
  u8 rsvd0[2];
  u8 recipe_bitmap[8];
  u8 rsvd1[4];
  u8 rid;  // the root's id | 0x80 on a root, 0 on a chained recipe
  u8 lkup_indx[HARRO_NUM_RECIPE_LKUPS];
  u16 mask[HARRO_NUM_RECIPE_LKUPS];
  u8 result_indx;  // 0x80 valid | the result slot
  u8 rsvd2[4];
  u8 priority;
  u8 act_ctrl;  // bit 2: never reused
  u8 rest[25];
};
#pragma pack(pop)
static_assert(sizeof(harro_aqc_recipe_data_elem) == HARRO_RECIPE_ELEM_SIZE);

harro_status harro_aq_add_recipe(struct harro_hw* hw,
                                 struct harro_aqc_recipe_data_elem* s_recipe_list, u16 num_recipes,
                                 struct harro_sq_cd* cd);
harro_status harro_aq_get_recipe(struct harro_hw* hw,
                                 struct harro_aqc_recipe_data_elem* s_recipe_list, u16* num_recipes,
                                 u16 recipe_root, struct harro_sq_cd* cd);
harro_status harro_aq_map_recipe_to_profile(struct harro_hw* hw, u32 profile_id, const u8* r_bitmap,
                                            struct harro_sq_cd* cd);
harro_status harro_aq_get_recipe_to_profile(struct harro_hw* hw, u32 profile_id, u8* r_bitmap,
                                            struct harro_sq_cd* cd);

void harro_get_recp_to_prof_map(struct harro_hw* hw);
harro_status harro_get_recp_frm_fw(struct harro_hw* hw, struct harro_sw_recipe* recps, u8 rid,
                                   bool* refresh_required);
// Keeps the recipe rid as the firmware answered it (num_recps elements):
// the group entries, the lookup words, the chain's slots and the elements.
// An answer naming a recipe or word index outside the tables, or more words
// than a recipe holds, is refused (-13) with nothing kept.
harro_status harro_recp_from_elems(struct harro_hw* hw, struct harro_sw_recipe* recps, u8 rid,
                                   const struct harro_aqc_recipe_data_elem* elems, u16 num_recps);
u16 harro_find_recp(struct harro_hw* hw, struct harro_prot_lkup_ext* lkup_exts);
harro_status harro_create_first_fit_groups(struct harro_hw* hw,
                                           struct harro_prot_lkup_ext* lkup_exts,
                                           struct harro_list_head* rg_list, u8* recp_cnt);
harro_status harro_create_recipe_group(struct harro_hw* hw, struct harro_sw_recipe* rm,
                                       struct harro_prot_lkup_ext* lkup_exts);
harro_status harro_fill_fv_words(struct harro_hw* hw, struct harro_list_head* fv_list,
                                 struct harro_list_head* rg_list);
u16 harro_find_free_recp_res_idx(struct harro_hw* hw, const harro_bitmap_t* profiles,
                                 harro_bitmap_t* free_idx);
harro_status harro_add_sw_recipe(struct harro_hw* hw, struct harro_sw_recipe* rm, bool match_tun,
                                 const harro_bitmap_t* profiles);
void harro_set_recp_result_bit(const struct harro_aqc_recipe_data_elem* elem,
                               struct harro_sw_recipe* recp);
// Releases a recipe entry's group list and kept elements.
void harro_free_recipe_groups(struct harro_hw* hw, struct harro_sw_recipe* recp);

// ---- Advanced rules ----

// Protocol types of a lookup element.
enum harro_protocol_type : u32 {
  HARRO_MAC_OFOS = 0,
  HARRO_MAC_IL = 1,
  HARRO_ETYPE_OL = 2,
  HARRO_IPV4_OFOS = 3,
  HARRO_IPV4_IL = 4,
  HARRO_IPV6_OFOS = 5,
  HARRO_IPV6_IL = 6,
  HARRO_TCP_IL = 7,
  HARRO_UDP_OF = 8,
  HARRO_UDP_ILOS = 9,
  HARRO_SCTP_IL = 10,
  HARRO_VXLAN = 11,
  HARRO_GENEVE = 12,
  HARRO_VXLAN_GPE = 13,
  HARRO_NVGRE = 14,
  HARRO_PROTOCOL_LAST = 15,
};

// Tunnel types of a rule.
enum harro_sw_tunnel_type : u32 {
  HARRO_NON_TUN = 0,
  HARRO_ALL_TUNNELS = 1,
  HARRO_SW_TUN_VXLAN_GPE = 2,
  HARRO_SW_TUN_GENEVE = 3,
  HARRO_SW_TUN_VXLAN = 4,
  HARRO_SW_TUN_NVGRE = 5,
  HARRO_SW_TUN_UDP = 6,
  HARRO_SW_TUN_AND_NON_TUN = 7,
};

// The special word a tunnelled rule's recipe also matches.
inline constexpr u8 HARRO_META_DATA_ID_HW = 255;
inline constexpr u16 HARRO_TUN_FLAG_MDID_OFF = 42;
inline constexpr u16 HARRO_TUN_FLAG_MDID_MASK = 0x00FF;

// One header of a template packet: its protocol type and byte offset.
struct harro_dummy_pkt_offsets {
  u32 type;
  u16 offset;
};

// A template packet: its length, its headers (ended by type 15) and its
// bytes (the non-zero ones, offset and value).
struct harro_dummy_pkt {
  const char* name;
  u16 len;
  const struct harro_dummy_pkt_offsets* offsets;
  const u8 (*bytes)[2];
  u8 n_bytes;
};

// Where an added rule lives.
struct harro_rule_query_data {
  u16 rid;      // its recipe
  u16 rule_id;  // the firmware's rule index
  u16 vsi_handle;
};

// The hardware protocol id of a type (false for a type without one).
bool harro_prot_type_to_id(u32 type, u8* id);
// The template of a set of lookups for a tunnel type (never null).
const struct harro_dummy_pkt* harro_find_dummy_packet(const struct harro_adv_lkup_elem* lkups,
                                                      u16 lkups_cnt, u32 tun_type);
// Writes the template's bytes into pkt (len bytes).
void harro_dummy_pkt_bytes(const struct harro_dummy_pkt* tmpl, u8* pkt);

u8 harro_fill_valid_words(const struct harro_adv_lkup_elem* rule,
                          struct harro_prot_lkup_ext* lkup_exts);
harro_status harro_get_fv(struct harro_hw* hw, const struct harro_adv_lkup_elem* lkups,
                          u16 lkups_cnt, const harro_bitmap_t* bm, struct harro_list_head* fv_list);
void harro_get_compat_fv_bitmap(struct harro_hw* hw, const struct harro_adv_rule_info* rinfo,
                                harro_bitmap_t* bm);
harro_status harro_add_special_words(const struct harro_adv_rule_info* rinfo,
                                     struct harro_prot_lkup_ext* lkup_exts);
harro_status harro_fill_adv_dummy_packet(const struct harro_adv_lkup_elem* lkups, u16 lkups_cnt,
                                         u8* s_rule, const struct harro_dummy_pkt* tmpl);
harro_status harro_fill_adv_packet_tun(struct harro_hw* hw, u32 tun_type, u8* pkt,
                                       const struct harro_dummy_pkt_offsets* offsets);
struct harro_adv_fltr_mgmt_list_entry* harro_find_adv_rule_entry(
    struct harro_hw* hw, const struct harro_adv_lkup_elem* lkups, u16 lkups_cnt, u16 recp_id,
    const struct harro_adv_rule_info* rinfo);
harro_status harro_adv_add_update_vsi_list(struct harro_hw* hw, u16 recp_id,
                                           struct harro_adv_fltr_mgmt_list_entry* m_entry,
                                           struct harro_adv_rule_info* cur_fltr,
                                           const struct harro_adv_rule_info* new_fltr);
harro_status harro_adv_rem_update_vsi_list(struct harro_hw* hw, u16 recp_id, u16 vsi_handle,
                                           struct harro_adv_fltr_mgmt_list_entry* fm_list);
harro_status harro_add_adv_recipe(struct harro_hw* hw, const struct harro_adv_lkup_elem* lkups,
                                  u16 lkups_cnt, const struct harro_adv_rule_info* rinfo, u16* rid);
harro_status harro_add_adv_rule(struct harro_hw* hw, const struct harro_adv_lkup_elem* lkups,
                                u16 lkups_cnt, struct harro_adv_rule_info* rinfo,
                                struct harro_rule_query_data* added_entry);
harro_status harro_rem_adv_rule(struct harro_hw* hw, const struct harro_adv_lkup_elem* lkups,
                                u16 lkups_cnt, const struct harro_adv_rule_info* rinfo);
harro_status harro_rem_adv_rule_by_id(struct harro_hw* hw,
                                      const struct harro_rule_query_data* remove_entry);
harro_status harro_rem_adv_rule_for_vsi(struct harro_hw* hw, u16 vsi_handle);
harro_status harro_replay_vsi_adv_rule(struct harro_hw* hw, u16 vsi_handle,
                                       struct harro_list_head* list_head);
// Frees an advanced rule entry with its lookups.
void harro_free_adv_rule_entry(struct harro_hw* hw, struct harro_adv_fltr_mgmt_list_entry* entry);
