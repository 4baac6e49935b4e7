// The Harro FPX package and the packet pipeline it programs: the package
// file format (segments, 4096-byte buffers, sections), its checks and walks,
// the download to the firmware and the package list, the build buffers
// through which table updates go to the firmware; the five pipeline blocks
// with their software copies (XLT1, XLT2, profile TCAM, redirection, field
// vectors) and the switch block's field-vector queries; the TCAM key
// encoding; the UDP tunnel table built from the package's labels.
//
// A package is a file the user hands in: every read of it stays inside the
// caller's buffer. `harro_validate_package_buffer` bounds every segment by
// the buffer and, for a harro segment, its device table, NVM table and
// buffer table by the segment; sections are bounded by their 4096-byte
// buffer, and every table, label and entry read from a section by the
// section's size.
//
// Wire formats are little-endian and byte-packed (a package may place a
// segment at any offset).
#pragma once

#include "harro_bitmap.h"
#include "harro_common.h"
#include "harro_controlq.h"
#include "harro_hw.h"
#include "harro_osdep.h"
#include "harro_status.h"
#include "naltypes.h"

// ---- Package format ----

inline constexpr u32 HARRO_SEG_TYPE_METADATA = 1;
inline constexpr u32 HARRO_SEG_TYPE_HARRO = 16;

inline constexpr u32 HARRO_PKG_BUF_SIZE = 4096;
inline constexpr u16 HARRO_MAX_SECTIONS_PER_BUF = 511;
inline constexpr u16 HARRO_MIN_BUF_DATA_END = 12;
inline constexpr u16 HARRO_MIN_SECTION_OFFSET = 12;
inline constexpr u16 HARRO_MAX_SECTION_OFFSET = 4095;
inline constexpr u16 HARRO_MAX_SECTION_SIZE = 4084;
inline constexpr u32 HARRO_METADATA_BUF = 0x80000000u;  // section type bit 31: not sent

inline constexpr u32 HARRO_PKG_NAME_SIZE = 32;
inline constexpr u32 HARRO_SEG_NAME_SIZE = 32;
inline constexpr u32 HARRO_SEG_HDR_SIZE = 44;
inline constexpr u32 HARRO_PKG_HDR_MIN_SIZE = 12;

#pragma pack(push, 1)

struct harro_pkg_ver {
  u8 major, minor, update, draft;
};

// At offset 0 of the package; seg_offset has seg_count entries.
struct harro_pkg_hdr {
  u8 pkg_format_ver[4];
  u32 seg_count;
  u32 seg_offset[1];
};

struct harro_generic_seg_hdr {
  u32 seg_type;
  u8 seg_format_ver[4];
  u32 seg_size;  // header included
  char seg_id[HARRO_SEG_NAME_SIZE];
};
static_assert(sizeof(harro_generic_seg_hdr) == HARRO_SEG_HDR_SIZE);

struct harro_meta_seg {
  struct harro_generic_seg_hdr hdr;
  u8 pkg_ver[4];
  u32 rsvd;  // kept as data
  char pkg_name[HARRO_PKG_NAME_SIZE];
};
static_assert(sizeof(harro_meta_seg) == 84);

// The harro segment: after the header a device table (u32 count, 8-byte
// entries), an NVM table (u32 count, u32 entries) and the buffer table
// (u32 count, 4096-byte buffers), back to back.
struct harro_seg {
  struct harro_generic_seg_hdr hdr;
  u32 device_table_count;
};

struct harro_device_id_entry {
  u8 raw[8];  // not interpreted
};

struct harro_section_entry {
  u32 type;
  u16 offset;  // from the buffer start
  u16 size;
};
static_assert(sizeof(harro_section_entry) == 8);

struct harro_buf {
  u8 buf[HARRO_PKG_BUF_SIZE];
};

struct harro_buf_hdr {
  u16 section_count;
  u16 data_end;
  struct harro_section_entry section_entry[HARRO_MAX_SECTIONS_PER_BUF];
};
static_assert(sizeof(harro_buf_hdr) <= HARRO_PKG_BUF_SIZE);

// u32 buffer count, then the buffers (harro_buf_table_buf gives buffer i).
struct harro_buf_table {
  u32 buf_count;
};

// Label sections: u16 count, then labels.
inline constexpr u32 HARRO_SID_LBL_FIRST = 0x80000010u;
inline constexpr u32 HARRO_SID_LBL_LAST = 0x80000038u;           // last label type
inline constexpr u32 HARRO_SID_LBL_RXPARSER_TMEM = 0x80000018u;  // the tunnel labels
inline constexpr u32 HARRO_PKG_LABEL_SIZE = 64;
inline constexpr u16 HARRO_MAX_LABELS_IN_BUF = 62;
struct harro_label {
  u16 value;
  char name[HARRO_PKG_LABEL_SIZE];
};
static_assert(sizeof(harro_label) == 66);
struct harro_label_section {
  u16 count;
  struct harro_label label[1];
};

// Boost TCAM (section types 56 read from the package and sent, 66 sent).
inline constexpr u32 HARRO_SID_RXPARSER_BOOST_TCAM = 56;
inline constexpr u32 HARRO_SID_RXPARSER_MARKER_PTYPE_BOOST = 66;
inline constexpr u16 HARRO_BOOST_TCAM_KEY_SIZE = 40;
inline constexpr u16 HARRO_MAX_BST_TCAMS_IN_BUF = 47;
struct harro_boost_key {
  u8 key[HARRO_BOOST_TCAM_KEY_SIZE / 2];
  u8 key_inv[HARRO_BOOST_TCAM_KEY_SIZE / 2];
};
struct harro_boost_tcam_entry {
  u16 addr;
  u16 reserved;
  struct harro_boost_key key;
  u8 rest[44];  // carried unchanged
};
static_assert(sizeof(harro_boost_tcam_entry) == 88);
inline constexpr u32 HARRO_BOOST_SECTION_HDR = 4;  // u16 count, u16 not interpreted

// Profile TCAM entry (13 bytes) and field-vector word (4 bytes).
inline constexpr u16 HARRO_PROF_TCAM_KEY_SIZE = 10;
struct harro_prof_tcam_entry {
  u16 addr;
  u8 key[HARRO_PROF_TCAM_KEY_SIZE];
  u8 prof_id;
};
static_assert(sizeof(harro_prof_tcam_entry) == 13);

struct harro_fv_word {
  u8 prot_id;
  u16 off;
  u8 resvrd;
};
static_assert(sizeof(harro_fv_word) == 4);

inline constexpr u16 HARRO_MAX_FV_WORDS = 48;
struct harro_fv {
  struct harro_fv_word ew[HARRO_MAX_FV_WORDS];
};

// The package information list of 0x0C43.
inline constexpr u32 HARRO_PKG_CNT = 4;
struct harro_pkg_info_entry {
  u8 ver[4];
  char name[HARRO_PKG_NAME_SIZE];
  u8 is_in_nvm;
  u8 is_active;
  u8 is_active_at_boot;
  u8 is_modified;
};
static_assert(sizeof(harro_pkg_info_entry) == 40);
struct harro_pkg_info_list {
  u32 count;
  struct harro_pkg_info_entry pkg_info[HARRO_PKG_CNT];
};
static_assert(sizeof(harro_pkg_info_list) == 164);

#pragma pack(pop)

// A build buffer: one package buffer, then the count of reserved section
// entries (4098 bytes). Its first 4096 bytes are what is sent.
struct harro_pkg_build_buf {
  struct harro_buf buf;
  u16 reserved_section_table_entries;
};
static_assert(sizeof(harro_pkg_build_buf) == 4098);

// Entry handler of a walk: the entry at `index` of a section (of `size`
// bytes, so no entry is read beyond it), or null; `offset` (optional)
// receives an entry-specific value (the profile id of a field vector).
typedef void* (*harro_pkg_entry_handler)(u32 sect_type, void* section, u32 size, u32 index,
                                         u32* offset);

// One walk over a harro segment's buffers, sections and entries. Zeroed by
// the caller before the first call; the first call passes the segment, later
// ones null.
struct harro_pkg_enum_state {
  struct harro_buf_table* buf_table;
  u32 buf_idx;
  u32 type;  // the wanted section type
  struct harro_buf_hdr* buf;
  u32 sect_idx;
  void* sect;  // the current section's data
  u32 sect_type;
  u32 sect_size;  // its size in bytes
  u32 entry_idx;
  harro_pkg_entry_handler handler;
};

// ---- Admin commands ----

inline constexpr u16 harro_aqc_opc_download_pkg = 0x0C40;
inline constexpr u16 harro_aqc_opc_upload_section = 0x0C41;
inline constexpr u16 harro_aqc_opc_update_pkg = 0x0C42;
inline constexpr u16 harro_aqc_opc_get_pkg_info_list = 0x0C43;
inline constexpr u8 HARRO_AQC_DOWNLOAD_PKG_LAST_BUF = 0x01;

// The package registers a successful load writes.
inline constexpr u32 HARRO_PKG_REG_A = 0x0020F0FC;
inline constexpr u32 HARRO_PKG_REG_A_VALUE = 0xFFFFFFFFu;
inline constexpr u32 HARRO_PKG_REG_B = 0x0020F108;
inline constexpr u32 HARRO_PKG_REG_B_VALUE = 0x0000FFFFu;

// ---- Package interfaces ----

harro_status harro_validate_package_buffer(const u8* pkg, u32 len);
struct harro_generic_seg_hdr* harro_find_seg_in_pkg(struct harro_hw* hw, u32 seg_type,
                                                    struct harro_pkg_hdr* pkg_hdr);
// The buffer table of a harro segment (null when its tables do not fit its
// size); buffer i of it.
struct harro_buf_table* harro_seg_buf_table(struct harro_seg* seg);
inline struct harro_buf* harro_buf_table_buf(struct harro_buf_table* table, u32 index) {
  return reinterpret_cast<struct harro_buf*>(reinterpret_cast<u8*>(table) + sizeof(u32)) + index;
}

void* harro_pkg_enum_entries(struct harro_seg* seg, struct harro_pkg_enum_state* state,
                             u32 sect_type, u32* offset, harro_pkg_entry_handler handler);
void* harro_pkg_find_section(struct harro_seg* seg, struct harro_pkg_enum_state* state,
                             u32 sect_type);
char* harro_enum_labels(struct harro_seg* seg, u32 type, struct harro_pkg_enum_state* state,
                        u16* value);

harro_status harro_aq_download_pkg(struct harro_hw* hw, struct harro_buf_hdr* pkg_buf, u16 buf_size,
                                   bool last_buf, u32* error_offset, u32* error_info,
                                   struct harro_sq_cd* cd);
harro_status harro_aq_update_pkg(struct harro_hw* hw, struct harro_buf_hdr* pkg_buf, u16 buf_size,
                                 bool last_buf, u32* error_offset, u32* error_info,
                                 struct harro_sq_cd* cd);
harro_status harro_aq_upload_section(struct harro_hw* hw, struct harro_buf_hdr* pkg_buf,
                                     u16 buf_size, struct harro_sq_cd* cd);
harro_status harro_aq_get_pkg_info_list(struct harro_hw* hw, struct harro_pkg_info_list* pkg_info,
                                        u16 buf_size, struct harro_sq_cd* cd);

harro_status harro_acquire_global_cfg_lock(struct harro_hw* hw,
                                           enum harro_aq_res_access_type access);
void harro_release_global_cfg_lock(struct harro_hw* hw);
harro_status harro_acquire_change_lock(struct harro_hw* hw, enum harro_aq_res_access_type access);
void harro_release_change_lock(struct harro_hw* hw);

harro_status harro_download_pkg(struct harro_hw* hw, struct harro_seg* seg);
harro_status harro_update_pkg(struct harro_hw* hw, struct harro_buf* bufs, u32 count);
harro_status harro_get_pkg_info(struct harro_hw* hw);
harro_status harro_init_pkg_info(struct harro_hw* hw, struct harro_pkg_hdr* pkg_hdr);

harro_status harro_load_package(struct harro_hw* hw, u8* pkg, u32 len);
harro_status harro_copy_and_load_package(struct harro_hw* hw, const u8* pkg, u32 len);
void harro_free_package_copy(struct harro_hw* hw);

// Build buffers.
struct harro_pkg_build_buf* harro_pkg_buf_alloc(struct harro_hw* hw);
void harro_pkg_buf_free(struct harro_hw* hw, struct harro_pkg_build_buf* bld);
harro_status harro_pkg_buf_reserve_sections(struct harro_pkg_build_buf* bld, u16 count);
harro_status harro_pkg_buf_unreserve_sections(struct harro_pkg_build_buf* bld, u16 count);
void* harro_pkg_buf_add_section(struct harro_pkg_build_buf* bld, u32 type, u16 size);
struct harro_pkg_build_buf* harro_pkg_buf_alloc_single_section(struct harro_hw* hw, u32 type,
                                                               u16 size, void** section);
u16 harro_pkg_buf_active_sections(struct harro_pkg_build_buf* bld);
u16 harro_pkg_buf_free_space(struct harro_pkg_build_buf* bld);
struct harro_buf* harro_pkg_buf_data(struct harro_pkg_build_buf* bld);

// ---- Pipeline blocks ----

inline constexpr u8 HARRO_BLK_SW = 0;    // the switch block
inline constexpr u8 HARRO_BLK_HASH = 3;  // the flow layer's hash configurations
inline constexpr u8 HARRO_BLK_COUNT = 5;

// Section kinds of a block (section type = base + kind).
inline constexpr u8 HARRO_SID_KIND_XLT1 = 2;
inline constexpr u8 HARRO_SID_KIND_XLT2 = 3;
inline constexpr u8 HARRO_SID_KIND_PROF_TCAM = 4;
inline constexpr u8 HARRO_SID_KIND_PROF_REDIR = 5;
inline constexpr u8 HARRO_SID_KIND_ES = 6;
inline constexpr u8 HARRO_SID_KIND_COUNT = 9;

struct harro_blk_size_details {
  u32 sid_base;
  u16 xlt1;        // packet types
  u16 xlt2;        // VSIs
  u16 prof_tcam;   // TCAM entries
  u16 prof_redir;  // redirection entries (one per TCAM entry)
  u16 es;          // field vectors (hardware profiles)
  u16 fvw;         // words per field vector
  u8 reverse;      // the flow layer fills field vectors from the last word
};
extern const struct harro_blk_size_details harro_blk_sizes[HARRO_BLK_COUNT];

// The section type of a block's kind (0 outside the table).
u32 harro_blk_section_type(u32 blk, u32 kind);

inline constexpr u16 HARRO_XLT1_CNT = 1024;
inline constexpr u16 HARRO_MAX_PTGS = 256;
inline constexpr u16 HARRO_MAX_VSIGS = 768;  // XLT2 entries and VSI groups
inline constexpr u16 HARRO_VSIG_IDX_M = 0x1FFF;
inline constexpr u16 HARRO_VSIG_PFID_S = 13;

// A free field-vector word extracts nothing.
inline constexpr u8 HARRO_PROT_INVALID = 255;
inline constexpr u16 HARRO_FV_OFFSET_INVAL = 0x01FF;

// XLT1: packet type -> packet-type group.
struct harro_ptg_ptype {
  struct harro_ptg_ptype* next_ptype;  // same group, or null
  u8 ptg;                              // 0 = none
};
struct harro_ptg_entry {
  struct harro_ptg_ptype* first_ptype;
  u8 in_use;
};
struct harro_xlt1 {
  u32 sid;
  u16 count;
  struct harro_ptg_ptype* ptypes;   // count records
  struct harro_ptg_entry* ptg_tbl;  // HARRO_MAX_PTGS records
  u8* t;                            // count bytes
};

// XLT2: VSI -> VSI group.
struct harro_vsig_vsi {
  struct harro_vsig_vsi* next_vsi;  // same group, or null
  u16 changed;                      // the XLT2 entry must be written
  u16 vsig;
};
struct harro_vsig_entry {
  struct harro_list_head prop_lst;  // the group's profile records, in joining order
  struct harro_vsig_vsi* first_vsi;
  u8 in_use;
};
struct harro_xlt2 {
  u32 sid;
  u16 count;
  struct harro_vsig_vsi* vsis;        // count records
  struct harro_vsig_entry* vsig_tbl;  // count records
  u16* t;                             // count entries
};

struct harro_prof_tcam {
  u32 sid;
  u16 count;
  struct harro_prof_tcam_entry* t;  // count entries
};

struct harro_prof_redir {
  u32 sid;
  u16 count;
  u8* t;
};

struct harro_es {
  u32 sid;
  u16 count;                        // field vectors (hardware profiles)
  u16 fvw;                          // words per field vector
  u16* ref_count;                   // per profile
  struct harro_list_head prof_map;  // profile-map records (harro_prof_map)
  struct harro_lock prof_map_lock;
  struct harro_fv_word* t;  // count x fvw words
  u8* written;              // per profile
};

struct harro_blk_info {
  struct harro_xlt1 xlt1;
  struct harro_xlt2 xlt2;
  struct harro_prof_tcam prof;
  struct harro_prof_redir prof_redir;
  struct harro_es es;
  u8 reverse;
  u8 is_list_init;  // initialised
};

// The pipeline tables of a hardware record (hw->hw_tables): the five blocks,
// each block's flow profiles, and the VSI hash configurations.
struct harro_hw_tables {
  struct harro_blk_info blk[HARRO_BLK_COUNT];
  struct harro_list_head fl_profs[HARRO_BLK_COUNT];  // harro_flow_prof records
  struct harro_lock fl_profs_locks[HARRO_BLK_COUNT];
  struct harro_list_head rss_list_head;  // harro_rss_cfg records
  struct harro_lock rss_locks;
};

// The block record (null without tables or for a block above 4).
struct harro_blk_info* harro_blk(struct harro_hw* hw, u32 blk);

// ---- Pipeline-table interfaces ----

harro_status harro_init_hw_tables(struct harro_hw* hw);
void harro_fill_all_tables(struct harro_hw* hw);
void harro_fill_table(struct harro_hw* hw, u32 block_id, u32 sid);
void harro_clear_hw_tables(struct harro_hw* hw);
void harro_free_hw_tables(struct harro_hw* hw);

harro_status harro_get_fv_word(struct harro_hw* hw, u32 blk, u32 prof, u32 fv_idx, u8* prot,
                               u16* off);

// Switch field vectors: type bits of a profile.
inline constexpr u32 HARRO_PROF_NON_TUN = 0x1;
inline constexpr u32 HARRO_PROF_TUN_UDP = 0x2;
inline constexpr u32 HARRO_PROF_TUN_GRE = 0x4;
inline constexpr u32 HARRO_PROF_ALL = 0xFF;
inline constexpr u16 HARRO_MAX_NUM_PROFILES = 256;
inline constexpr u8 HARRO_SW_FV_TYPE_UDP_PROT = 52;
inline constexpr u16 HARRO_SW_FV_TYPE_UDP_OFF = 12;
inline constexpr u8 HARRO_SW_FV_TYPE_GRE_PROT = 64;

// One switch profile carrying all requested protocol ids.
struct harro_sw_fv_list_entry {
  struct harro_list_head list_entry;
  u32 profile_id;
  struct harro_fv* fv_ptr;  // inside the loaded package
};

void* harro_fv_entry(u32 sect_type, void* section, u32 size, u32 index, u32* offset);
u32 harro_sw_fv_type(struct harro_hw* hw, struct harro_fv* fv);
void harro_get_sw_profiles_by_type(struct harro_hw* hw, u32 type_mask, harro_bitmap_t* bm);
// Fills 256 word sets (bit w of set p for word w of switch profile p, 48
// used) with the free words of the switch profiles of the loaded package;
// harro_init_sw_prof_free_words does it for the sets of the switch record.
void harro_fill_sw_prof_free_words(struct harro_hw* hw, u64* word_sets);
void harro_init_sw_prof_free_words(struct harro_hw* hw);
harro_status harro_find_sw_profiles_with_protos(struct harro_hw* hw, const u16* prot_ids,
                                                u8 ids_cnt, const harro_bitmap_t* bm,
                                                struct harro_list_head* fv_list);
// Releases the records of a list made by harro_find_sw_profiles_with_protos.
void harro_free_sw_fv_list(struct harro_hw* hw, struct harro_list_head* fv_list);

harro_status harro_set_key(u8* key, u16 size, const u8* val, const u8* upd, const u8* dc,
                           const u8* nm, u16 off, u16 len);
harro_status harro_gen_key_byte(u8 val, u8 valid, u8 dont_care, u8 nvr_mtch, u8* key, u8* key_inv);
bool harro_mask_bits_at_most(const u8* mask, u16 size, u16 max);

// Routines of the profile, group and flow code that the table set-up,
// clearing and release call (absent until that code is linked in; the lists
// are then empty): the profile-map records of a block, its flow profiles
// with their entries, every VSI group of a block, the VSI hash
// configurations, and the group rebuild after a fill.
void harro_free_prof_map(struct harro_hw* hw, u8 blk);
void harro_free_flow_profs(struct harro_hw* hw, u8 blk);
void harro_free_all_vsigs(struct harro_hw* hw, u8 blk);
void harro_free_rss_cfgs(struct harro_hw* hw);
void harro_init_groups(struct harro_hw* hw);

// ---- Tunnels ----

inline constexpr u32 HARRO_TNL_VXLAN = 0;
inline constexpr u32 HARRO_TNL_GENEVE = 1;
inline constexpr u32 HARRO_TNL_ALL = 255;
inline constexpr u32 HARRO_TNL_LAST = 255;  // ends the label table

struct harro_tunnel_type_scan {
  u32 type;
  const char* label_prefix;
};
extern const struct harro_tunnel_type_scan harro_tunnel_labels[];

void harro_init_tunnel_table(struct harro_hw* hw, struct harro_seg* seg);
harro_status harro_find_label_value(struct harro_seg* seg, const char* name, u32 type, u16* value);
harro_status harro_find_boost_entry(struct harro_seg* seg, u16 addr,
                                    struct harro_boost_tcam_entry** entry);
bool harro_get_open_tunnel_port(struct harro_hw* hw, u32 type, u16* port);
bool harro_tunnel_port_in_use(struct harro_hw* hw, u16 port, u16* index);
bool harro_tunnel_type_by_port(struct harro_hw* hw, u16 port, u32* type);
bool harro_find_free_tunnel(struct harro_hw* hw, u32 type, u16* index);
harro_status harro_create_tunnel(struct harro_hw* hw, u32 type, u16 port);
harro_status harro_destroy_tunnel(struct harro_hw* hw, u16 port, bool all);
harro_status harro_replay_tunnels(struct harro_hw* hw);
