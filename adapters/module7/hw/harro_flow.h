// The Harro packet pipeline's profiles and groups, and the flow layer over
// them:
//  - profiles of a block (harro_flex_prof.cpp): profile ids of the flow
//    layer mapped to hardware profile ids, field vectors shared by
//    reference count, the profile TCAM entries and the change lists that
//    carry every pending change to the firmware in one build buffer;
//  - packet-type groups and VSI groups (harro_flex_groups.cpp): the group
//    structures behind each block's XLT1 and XLT2 tables;
//  - the association of profiles with VSIs (harro_flex_assoc.cpp): a VSI
//    holds a set of profiles by sitting in the VSI group whose profile list
//    is exactly that set;
//  - flow profiles and RSS hash configurations (harro_flow.cpp).
// Blocks are numbered 0 (switch) to 4; the tables themselves, their sizes
// and their sections belong to the pipeline tables (harro_flex_pipe.h).
#pragma once

#include "harro_bitmap.h"
#include "harro_flex_pipe.h"
#include "harro_osdep.h"
#include "harro_status.h"
#include "harro_switch.h"
#include "naltypes.h"

struct harro_hw;

inline constexpr u8 HARRO_MAX_PTGS_PER_PROF = 32;
inline constexpr u16 HARRO_TCAM_IDX_NONE = 0xFFFF;
inline constexpr u8 HARRO_TCAM_KEY_VAL_SZ = HARRO_PROF_TCAM_KEY_SIZE / 2;
inline constexpr u8 HARRO_TCAM_KEY_SZ = HARRO_PROF_TCAM_KEY_SIZE;

// ---- Profiles, TCAM entries and change lists (harro_flex_prof.cpp) ----

// One profile of a block (in the block's profile-map list, in order of
// addition).
struct harro_prof_map {
  struct harro_list_head list;
  u64 profile_cookie;  // the flow layer's profile id
  u64 context;         // the flow layer's own value
  u8 prof_id;          // the hardware profile id
  u8 ptg_cnt;
  u8 ptg[HARRO_MAX_PTGS_PER_PROF];
};

// Kinds of change records.
enum harro_chg_type : u32 {
  HARRO_PTG_ES_ADD = 1,  // a profile's field vector
  HARRO_TCAM_ADD = 2,    // an enabled TCAM entry
  HARRO_VSIG_ADD = 3,    // a VSI group created for a VSI
  HARRO_VSIG_REM = 4,    // a VSI leaving a removed VSI group
  HARRO_VSI_MOVE = 5,    // a VSI moved to another group
};

// One pending change, kept in the caller's change list.
struct harro_chs_chg {
  struct harro_list_head list_entry;
  enum harro_chg_type type;
  u8 add_ptg;
  u8 add_vsig;
  u8 add_tcam_idx;  // write the TCAM entry
  u8 add_prof;      // write the field vector
  u16 unused;
  u8 ptg;
  u8 prof_id;
  u16 vsi;
  u16 vsig;       // the new VSI group
  u16 orig_vsig;  // the former VSI group
  u16 tcam_idx;
};

// One TCAM entry of a profile in a VSI group.
struct harro_tcam_inf {
  u16 tcam_idx;  // HARRO_TCAM_IDX_NONE until an entry is allocated
  u8 ptg;
  u8 prof_id;
  u8 in_use;
};

// A profile of a VSI group (in the group's list, in the order they joined).
struct harro_vsig_prof {
  struct harro_list_head list;
  u64 profile_cookie;
  u8 prof_id;
  u8 tcam_count;
  struct harro_tcam_inf tcam[HARRO_MAX_PTGS_PER_PROF];
};

harro_status harro_add_prof(struct harro_hw* hw, u8 blk, u32 id_low, u32 id_high,
                            const harro_bitmap_t* ptypes, const struct harro_fv_word* es);
struct harro_prof_map* harro_find_prof_map(struct harro_hw* hw, u8 blk, u32 id_low, u32 id_high);
struct harro_prof_map* harro_set_prof_context(struct harro_hw* hw, u8 blk, u32 id_low, u32 id_high,
                                              u64 context);
struct harro_prof_map* harro_get_prof_context(struct harro_hw* hw, u8 blk, u32 id_low, u32 id_high,
                                              u64* context);
harro_status harro_rem_prof(struct harro_hw* hw, u8 blk, u32 id_low, u32 id_high);
harro_status harro_find_prof_by_fv(struct harro_hw* hw, u8 blk, const struct harro_fv_word* fv,
                                   u8* prof_id);
bool harro_prof_id_res_type(u8 blk, u16* res_type);
bool harro_tcam_res_type(u8 blk, u16* res_type);
harro_status harro_alloc_tcam_ent(struct harro_hw* hw, u8 blk, u16* tcam_idx);
harro_status harro_free_tcam_ent(struct harro_hw* hw, u8 blk, u16 tcam_idx);
harro_status harro_alloc_prof_id(struct harro_hw* hw, u8 blk, u8* prof_id);
harro_status harro_free_prof_id(struct harro_hw* hw, u8 blk, u8 prof_id);
harro_status harro_prof_inc_ref(struct harro_hw* hw, u8 blk, u8 prof_id);
harro_status harro_prof_dec_ref(struct harro_hw* hw, u8 blk, u8 prof_id);
// Writes the field vector into the block's table (zeroes it for null).
void harro_write_es(struct harro_hw* hw, u8 blk, u8 prof_id, const struct harro_fv_word* fv);
harro_status harro_prof_gen_key(struct harro_hw* hw, u8 blk, u8 ptg, u16 vsig, u8 cdid, u16 flags,
                                const u8 vl_msk[HARRO_TCAM_KEY_VAL_SZ],
                                const u8 dc_msk[HARRO_TCAM_KEY_VAL_SZ],
                                const u8 nm_msk[HARRO_TCAM_KEY_VAL_SZ], u8 key[HARRO_TCAM_KEY_SZ]);
harro_status harro_tcam_write_entry(struct harro_hw* hw, u8 blk, u16 idx, u8 prof_id, u8 ptg,
                                    u16 vsig, u8 cdid, u16 flags,
                                    const u8 vl_msk[HARRO_TCAM_KEY_VAL_SZ],
                                    const u8 dc_msk[HARRO_TCAM_KEY_VAL_SZ],
                                    const u8 nm_msk[HARRO_TCAM_KEY_VAL_SZ]);
harro_status harro_tcam_clear_entry(struct harro_hw* hw, u8 blk, u16 idx);
harro_status harro_release_prof_tcams(struct harro_hw* hw, u8 blk, struct harro_vsig_prof* prof);
harro_status harro_prof_tcam_ena_dis(struct harro_hw* hw, u8 blk, bool enable, u16 vsig,
                                     struct harro_tcam_inf* tcam, struct harro_list_head* chg);
harro_status harro_adj_prof_priorities(struct harro_hw* hw, u8 blk, u16 vsig,
                                       struct harro_list_head* chg);
harro_status harro_add_es_changes(struct harro_hw* hw, u8 blk, u32 id_low, u32 id_high,
                                  struct harro_list_head* chg);
harro_status harro_upd_prof_hw(struct harro_hw* hw, u8 blk, struct harro_list_head* chg);
// Frees every change record of a list.
void harro_free_chg_list(struct harro_hw* hw, struct harro_list_head* chg);

// ---- Packet-type groups and VSI groups (harro_flex_groups.cpp) ----

harro_status harro_ptg_find_ptype(struct harro_hw* hw, u8 blk, u16 ptype, u8* ptg);
void harro_ptg_alloc_val(struct harro_hw* hw, u8 blk, u8 ptg);
harro_status harro_ptg_remove_ptype(struct harro_hw* hw, u8 blk, u16 ptype, u8 ptg);
harro_status harro_ptg_add_ptype(struct harro_hw* hw, u8 blk, u16 ptype, u8 ptg);
void harro_ptg_free(struct harro_hw* hw, u8 blk, u8 ptg);
u16 harro_vsig_alloc_val(struct harro_hw* hw, u8 blk, u16 vsig_idx);
u16 harro_vsig_alloc(struct harro_hw* hw, u8 blk);
harro_status harro_vsig_find_vsi(struct harro_hw* hw, u8 blk, u16 vsi, u16* vsig);
harro_status harro_vsig_add_mv_vsi(struct harro_hw* hw, u8 blk, u16 vsi, u16 vsig);
harro_status harro_vsig_remove_vsi(struct harro_hw* hw, u8 blk, u16 vsi, u16 vsig);
harro_status harro_vsig_free(struct harro_hw* hw, u8 blk, u16 vsig);
harro_status harro_vsig_find_by_profs(struct harro_hw* hw, u8 blk, struct harro_list_head* chs,
                                      u16* vsig);
bool harro_vsig_prof_lists_equal(struct harro_list_head* a, struct harro_list_head* b);
u16 harro_vsig_prof_count(struct harro_hw* hw, u8 blk, u16 vsig);
harro_status harro_vsig_vsi_count(struct harro_hw* hw, u8 blk, u16 vsig, u16* count);
bool harro_vsig_has_prof(struct harro_hw* hw, u8 blk, u16 vsig, u32 id_low, u32 id_high);
harro_status harro_write_vsig_entry(struct harro_hw* hw, u8 blk, u16 vsi, u16 vsig);
harro_status harro_write_all_changed_vsis(struct harro_hw* hw, u8 blk);
harro_status harro_write_all_ptgs(struct harro_hw* hw, u8 blk);
void harro_init_ptgs_from_xlt1(struct harro_hw* hw, u8 blk);
void harro_init_vsigs_from_xlt2(struct harro_hw* hw, u8 blk);

// ---- Profile association with VSIs (harro_flex_assoc.cpp) ----

harro_status harro_add_prof_id_flow(struct harro_hw* hw, u8 blk, u16 vsi, u32 id_low, u32 id_high);
harro_status harro_rem_prof_id_flow(struct harro_hw* hw, u8 blk, u16 vsi, u32 id_low, u32 id_high);
harro_status harro_add_flow(struct harro_hw* hw, u8 blk, const u16 vsi[], u8 count, u32 id_low,
                            u32 id_high);
harro_status harro_rem_flow(struct harro_hw* hw, u8 blk, const u16 vsi[], u8 count, u32 id_low,
                            u32 id_high);
harro_status harro_move_vsi_update(struct harro_hw* hw, u8 blk, u16 vsi, u16 vsig);
harro_status harro_rem_prof_from_all_vsigs(struct harro_hw* hw, u8 blk, u32 id_low, u32 id_high);
harro_status harro_add_prof_id_vsig(struct harro_hw* hw, u8 blk, u16 vsig, u32 id_low, u32 id_high,
                                    struct harro_list_head* chg);
harro_status harro_create_prof_id_vsig(struct harro_hw* hw, u8 blk, u16 vsi, u32 id_low,
                                       u32 id_high, struct harro_list_head* chg);
harro_status harro_create_vsig_from_list(struct harro_hw* hw, u8 blk, u16 vsi,
                                         struct harro_list_head* lst, struct harro_list_head* chg);
bool harro_find_prof_vsig(struct harro_hw* hw, u8 blk, u32 id_low, u32 id_high, u16* vsig);
harro_status harro_rem_vsig(struct harro_hw* hw, u8 blk, u16 vsig, struct harro_list_head* chg);
harro_status harro_rem_prof_id_vsig(struct harro_hw* hw, u8 blk, u16 vsig, u32 id_low, u32 id_high,
                                    struct harro_list_head* chg);
harro_status harro_move_vsi(struct harro_hw* hw, u8 blk, u16 vsi, u16 vsig,
                            struct harro_list_head* chg);
harro_status harro_get_profs_vsig(struct harro_hw* hw, u8 blk, u16 vsig,
                                  struct harro_list_head* lst);
harro_status harro_add_prof_to_list(struct harro_hw* hw, u8 blk, struct harro_list_head* lst,
                                    u32 id_low, u32 id_high);
harro_status harro_rem_prof_from_list(struct harro_hw* hw, struct harro_list_head* lst, u32 id_low,
                                      u32 id_high);
// Frees every record of a working profile list.
void harro_free_prof_list(struct harro_hw* hw, struct harro_list_head* lst);

// ---- Flow profiles and RSS hash configurations (harro_flow.cpp) ----

// Header bits of a segment.
inline constexpr u32 HARRO_FLOW_SEG_HDR_ETH = 0x001;
inline constexpr u32 HARRO_FLOW_SEG_HDR_VLAN = 0x002;
inline constexpr u32 HARRO_FLOW_SEG_HDR_IPV4 = 0x004;
inline constexpr u32 HARRO_FLOW_SEG_HDR_IPV6 = 0x008;
inline constexpr u32 HARRO_FLOW_SEG_HDR_ARP = 0x010;
inline constexpr u32 HARRO_FLOW_SEG_HDR_ICMP = 0x020;
inline constexpr u32 HARRO_FLOW_SEG_HDR_TCP = 0x040;
inline constexpr u32 HARRO_FLOW_SEG_HDR_UDP = 0x080;
inline constexpr u32 HARRO_FLOW_SEG_HDR_SCTP = 0x100;
inline constexpr u32 HARRO_FLOW_SEG_HDR_BIT9 = 0x200;

// The fields of a segment (their bit in the match and range words).
enum harro_flow_field : u32 {
  HARRO_FLOW_FIELD_ETH_DA = 0,
  HARRO_FLOW_FIELD_ETH_SA = 1,
  HARRO_FLOW_FIELD_VLAN_96 = 2,
  HARRO_FLOW_FIELD_VLAN_112 = 3,
  HARRO_FLOW_FIELD_ETH_TYPE = 4,
  HARRO_FLOW_FIELD_IPV4_TOS = 5,
  HARRO_FLOW_FIELD_IPV6_FIRST = 6,
  HARRO_FLOW_FIELD_IPV4_TTL = 7,
  HARRO_FLOW_FIELD_IPV4_PROT = 8,
  HARRO_FLOW_FIELD_IPV6_HOP = 9,
  HARRO_FLOW_FIELD_IPV6_NEXT = 10,
  HARRO_FLOW_FIELD_IPV4_SA = 11,
  HARRO_FLOW_FIELD_IPV4_DA = 12,
  HARRO_FLOW_FIELD_IPV6_SA = 13,
  HARRO_FLOW_FIELD_IPV6_DA = 14,
  HARRO_FLOW_FIELD_TCP_SRC = 15,
  HARRO_FLOW_FIELD_TCP_DST = 16,
  HARRO_FLOW_FIELD_UDP_SRC = 17,
  HARRO_FLOW_FIELD_UDP_DST = 18,
  HARRO_FLOW_FIELD_SCTP_SRC = 19,
  HARRO_FLOW_FIELD_SCTP_DST = 20,
  HARRO_FLOW_FIELD_TCP_FLAGS = 21,
  HARRO_FLOW_FIELD_ARP_SIP = 22,
  HARRO_FLOW_FIELD_ARP_TIP = 23,
  HARRO_FLOW_FIELD_ARP_SHA = 24,
  HARRO_FLOW_FIELD_ARP_THA = 25,
  HARRO_FLOW_FIELD_ARP_OP = 26,
  HARRO_FLOW_FIELD_ICMP_TYPE = 27,
  HARRO_FLOW_FIELD_ICMP_CODE = 28,
  HARRO_FLOW_FIELD_BIT9 = 29,
  HARRO_FLOW_FIELD_MAX = 30,
};

// A field of the field table: the header it implies, where it sits in
// that header, its width.
struct harro_flow_fld_info {
  u32 hdr;
  u16 off;   // bits
  u16 size;  // bits
};
extern const struct harro_flow_fld_info harro_flds_info[HARRO_FLOW_FIELD_MAX];

inline constexpr u16 HARRO_FLOW_FLD_OFF_INVAL = 0xFFFF;
inline constexpr u32 HARRO_FLOW_FLD_TYPE_REG = 0;
inline constexpr u32 HARRO_FLOW_FLD_TYPE_RANGE = 1;
inline constexpr u32 HARRO_FLOW_FLD_TYPE_PREFIX = 2;  // stored, not interpreted
inline constexpr u32 HARRO_FLOW_FLD_TYPE_SIZE = 3;    // a raw field

struct harro_flow_seg_xtrct {
  u8 prot_id;
  u16 off;  // word offset in the header (even)
  u8 idx;   // position of the first word in the field vector
  u8 disp;  // bit displacement inside the first word
};

// One field of a segment: its kind, where its value, mask and last value
// sit in the caller's entry data (HARRO_FLOW_FLD_OFF_INVAL for none; a raw
// field's length in bytes in `last`), and its extraction.
struct harro_flow_fld {
  u32 type;
  u16 val;
  u16 mask;
  u16 last;
  struct harro_flow_seg_xtrct xtrct;
};

struct harro_flow_seg_fld_raw {
  u32 off;  // bytes from the start of the segment's headers
  struct harro_flow_fld info;
};

inline constexpr u8 HARRO_FLOW_SEG_RAW_FLD_MAX = 2;
inline constexpr u8 HARRO_FLOW_SEG_MAX = 2;
inline constexpr u8 HARRO_FLOW_FV_MAX = 48;

struct harro_flow_seg {
  u32 hdrs;
  u32 unused;
  u64 match;
  u64 range;
  struct harro_flow_fld fields[HARRO_FLOW_FIELD_MAX];
  u8 raws_cnt;
  struct harro_flow_seg_fld_raw raws[HARRO_FLOW_SEG_RAW_FLD_MAX];
};

// An action of a flow profile or entry: stored as given.
struct harro_flow_action {
  u32 type;
  u32 data;
};

struct harro_flow_prof {
  struct harro_list_head l_entry;
  u64 id;
  u32 dir;
  u8 segs_cnt;
  struct harro_lock entries_lock;
  struct harro_list_head entries;
  struct harro_flow_seg segs[HARRO_FLOW_SEG_MAX];
  harro_declare_bitmap(vsis, HARRO_MAX_VSI);
  struct harro_flow_action* acts;
  u8 acts_cnt;
};

struct harro_flow_entry {
  struct harro_list_head l_entry;
  u64 id;
  struct harro_flow_prof* prof;
  struct harro_flow_action* acts;
  u8 acts_cnt;
  void* entry;  // the caller's entry data (not kept by this layer)
  u32 priority;
  u16 vsi_handle;
};

// One RSS hash configuration and the VSIs that use it.
struct harro_rss_cfg {
  struct harro_list_head l_entry;
  harro_declare_bitmap(vsis, HARRO_MAX_VSI);
  u64 hashed_flds;
  u32 packet_hdr;
};

inline constexpr u32 HARRO_FLOW_FIND_PROF_CHK_FLDS = 0x1;
inline constexpr u32 HARRO_FLOW_FIND_PROF_CHK_VSI = 0x2;
inline constexpr u32 HARRO_FLOW_FIND_PROF_NOT_CHK_DIR = 0x4;
inline constexpr u64 HARRO_FLOW_PROF_ID_INVAL = ~u64{0};
inline constexpr u32 HARRO_FLOW_RX = 2;  // the direction of the hash profiles

harro_status harro_flow_add_prof(struct harro_hw* hw, u8 blk, u32 dir, u32 id_low, u32 id_high,
                                 const struct harro_flow_seg* segs, u8 segs_cnt,
                                 const struct harro_flow_action* acts, u8 acts_cnt,
                                 struct harro_flow_prof** prof);
harro_status harro_flow_rem_prof(struct harro_hw* hw, u8 blk, u32 id_low, u32 id_high);
u64 harro_flow_find_prof(struct harro_hw* hw, u8 blk, u32 dir, const struct harro_flow_seg* segs,
                         u8 segs_cnt);
struct harro_flow_prof* harro_flow_find_prof_conds(struct harro_hw* hw, u8 blk, u32 dir,
                                                   const struct harro_flow_seg* segs, u8 segs_cnt,
                                                   u16 vsi_handle, u32 conds);
harro_status harro_flow_assoc_vsig_vsi(struct harro_hw* hw, u8 blk, u16 vsi_handle, u16 vsig);
harro_status harro_flow_get_hw_prof(struct harro_hw* hw, u8 blk, u32 id_low, u32 id_high,
                                    u8* hw_prof);
harro_status harro_flow_add_entry(struct harro_hw* hw, u8 blk, u64 prof_id, u64 entry_id,
                                  u16 vsi_handle, u32 prio, void* data,
                                  const struct harro_flow_action* acts, u8 acts_cnt, u64* entry_h);
harro_status harro_flow_rem_entry(struct harro_hw* hw, u64 entry_h);
u64 harro_flow_find_entry(struct harro_hw* hw, u8 blk, u64 entry_id);
void harro_flow_set_fld(struct harro_flow_seg* seg, enum harro_flow_field fld, u16 val_loc,
                        u16 mask_loc, u16 last_loc, bool range);
void harro_flow_set_fld_prefix(struct harro_flow_seg* seg, enum harro_flow_field fld, u16 val_loc,
                               u16 pref_loc, u8 pref_sz);
void harro_flow_add_fld_raw(struct harro_flow_seg* seg, u16 off, u8 len, u16 val_loc, u16 mask_loc);
// Gives the flow profile to a VSI, or takes it away (no change when the VSI
// already has it, or has it not).
harro_status harro_flow_assoc_prof(struct harro_hw* hw, u8 blk, struct harro_flow_prof* prof,
                                   u16 vsi_handle);
harro_status harro_flow_disassoc_prof(struct harro_hw* hw, u8 blk, struct harro_flow_prof* prof,
                                      u16 vsi_handle);

harro_status harro_add_rss_cfg(struct harro_hw* hw, u16 vsi_handle, u32 hashed_flds_low,
                               u32 hashed_flds_high, u32 addl_hdrs);
harro_status harro_rem_rss_cfg(struct harro_hw* hw, u16 vsi_handle, u32 hashed_flds_low,
                               u32 hashed_flds_high, u32 addl_hdrs);
u64 harro_get_rss_cfg(struct harro_hw* hw, u16 vsi_handle, u32 hdrs);
harro_status harro_add_hash_type_cfg(struct harro_hw* hw, u16 vsi_handle, u32 mask_low,
                                     u32 mask_high);
harro_status harro_rem_vsi_rss_cfg(struct harro_hw* hw, u16 vsi_handle);
void harro_rem_vsi_rss_list(struct harro_hw* hw, u16 vsi_handle);
harro_status harro_replay_rss_cfg(struct harro_hw* hw, u16 vsi_handle);
