// The Harro hardware code's device identification and initialisation,
// resources and capabilities, and link and PHY commands.
#pragma once

#include <cstddef>

#include "harro_hw.h"
#include "harro_sched.h"

// ---- Records of the link commands ----

// The PHY abilities answer of 0x0600 (560 bytes), read by byte offset.
inline constexpr u16 HARRO_PHY_CAPS_SIZE = 560;
struct harro_aqc_get_phy_caps_data {
  u8 raw[HARRO_PHY_CAPS_SIZE];
};
inline constexpr u32 HARRO_PHY_CAPS_TYPE_LOW = 0;
inline constexpr u32 HARRO_PHY_CAPS_TYPE_HIGH = 8;
inline constexpr u32 HARRO_PHY_CAPS_CAPS = 16;
inline constexpr u32 HARRO_PHY_CAPS_LOW_POWER = 17;
inline constexpr u32 HARRO_PHY_CAPS_EEE_CAP = 18;
inline constexpr u32 HARRO_PHY_CAPS_EEER = 20;
inline constexpr u32 HARRO_PHY_CAPS_FEC = 34;
inline constexpr u32 HARRO_PHY_CAPS_EXTENDED = 35;  // bit 0 lenient link mode
inline constexpr u32 HARRO_PHY_CAPS_MODULE_TYPE = 37;
inline constexpr u32 HARRO_PHY_CAPS_QUALIFIED_COUNT = 40;

inline constexpr u8 HARRO_AQC_PHY_EN_TX_LINK_PAUSE = 0x01;
inline constexpr u8 HARRO_AQC_PHY_EN_RX_LINK_PAUSE = 0x02;
inline constexpr u8 HARRO_AQC_PHY_CAPS_INVALID_BIT = 0x10;
inline constexpr u8 HARRO_AQC_PHY_EN_AUTO_LINK_UPDT = 0x20;

inline constexpr u8 HARRO_AQ_LINK_UP = 0x01;
inline constexpr u8 HARRO_AQ_MEDIA_AVAILABLE = 0x40;
inline constexpr u8 HARRO_AQ_LINK_PAUSE_TX = 0x20;
inline constexpr u8 HARRO_AQ_LINK_PAUSE_RX = 0x40;

// The per-port link default override the NVM may carry.
struct harro_link_default_override {
  u8 options;
  u8 phy_config;
  u8 fec_options;
  u64 phy_type_low;
  u64 phy_type_high;
};
// Its preserved-field record, ten words per logical port after two.
inline constexpr u16 HARRO_LINK_OVERRIDE_TLV = 0x134;
inline constexpr u16 HARRO_LINK_OVERRIDE_PORT_WORDS = 10;

enum harro_media_type : u32 {
  HARRO_MEDIA_UNKNOWN = 0,
  HARRO_MEDIA_FIBER = 1,
  HARRO_MEDIA_BASET = 2,
  HARRO_MEDIA_BACKPLANE = 3,
  HARRO_MEDIA_DA = 4,
};

enum harro_fc_mode : u32 {
  HARRO_FC_NONE = 0,
  HARRO_FC_RX_PAUSE = 1,
  HARRO_FC_TX_PAUSE = 2,
  HARRO_FC_FULL = 3,
};

inline constexpr u16 HARRO_LINK_SPEED_UNKNOWN = 0x8000;
// The enabled-ports bitmap bit initialisation always sets.
inline constexpr u32 HARRO_ENA_LPORT_ALWAYS = 20;

// ---- Device identification and initialisation ----

harro_status harro_set_mac_type(struct harro_hw* hw);
harro_status harro_init_hw(struct harro_hw* hw);
void harro_deinit_hw(struct harro_hw* hw);

// Reset requests.
inline constexpr u32 HARRO_RESET_CORER = 1;
inline constexpr u32 HARRO_RESET_GLOBR = 2;
inline constexpr u32 HARRO_RESET_EMPR = 3;
inline constexpr u32 HARRO_RESET_PFR = 4;
harro_status harro_request_reset(struct harro_hw* hw, u32 request);
harro_status harro_pf_reset(struct harro_hw* hw);
harro_status harro_wait_reset_done(struct harro_hw* hw);
// The reset waits end after this much elapsed time, whatever the poll
// counts: the global-reset completion (polled every 100 ms) and the PF
// reset bit (polled every 1 ms).
inline constexpr u32 HARRO_RESET_DONE_LIMIT_MS = 20000;
inline constexpr u32 HARRO_PF_RESET_LIMIT_MS = 2000;

struct harro_driver_ver {
  u8 major_ver;
  u8 minor_ver;
  u8 build_ver;
  u8 subbuild_ver;
  u8 driver_string[32];
};
harro_status harro_aq_send_driver_version(struct harro_hw* hw, const harro_driver_ver* dv,
                                          struct harro_sq_cd* cd);
harro_status harro_aq_set_pf_context(struct harro_hw* hw, u8 pf_id, struct harro_sq_cd* cd);
void harro_aq_clear_pxe(struct harro_hw* hw);
void harro_set_hw_defaults(struct harro_hw* hw);
void harro_read_irq_granularity(struct harro_hw* hw);
// The switch record with its recipe table (allocated and freed by the
// switch code, harro_switch.h).
harro_status harro_alloc_switch_info(struct harro_hw* hw);
void harro_free_switch_info(struct harro_hw* hw);
struct harro_port_info* harro_find_port_info(struct harro_hw* hw, u8 lport);
int harro_port_index_to_number(struct harro_hw* hw, u8 index);

// Initialisation runs the switch configuration, scheduler, recipe table,
// pipeline tables, package copy and VSI-context steps of the switch,
// scheduler and pipeline code; true now that they are part of the library
// (the record's `switch_not_built` stays 0).
bool harro_hw_switch_part_built();

// ---- Resources and capabilities ----

inline constexpr u16 HARRO_NVM_RES_ID = 1;
inline constexpr u16 HARRO_CHANGE_LOCK_RES_ID = 3;
inline constexpr u16 HARRO_GLOBAL_CFG_LOCK_RES_ID = 4;
enum harro_aq_res_access_type : u16 {
  HARRO_RES_READ = 1,
  HARRO_RES_WRITE = 2,
};
// The hold times the callers ask for, in ms (the NVM's, HARRO_NVM_TIMEOUT,
// is in harro_nvm.h).
inline constexpr u32 HARRO_CHANGE_LOCK_TIMEOUT = 30000;
inline constexpr u32 HARRO_GLOBAL_CFG_LOCK_TIMEOUT = 60000;

harro_status harro_acquire_res(struct harro_hw* hw, u16 res,
                               enum harro_aq_res_access_type access, u32 timeout_ms);
void harro_release_res(struct harro_hw* hw, u16 res);
harro_status harro_aq_req_res(struct harro_hw* hw, u16 res,
                              enum harro_aq_res_access_type access, u8 sdp_number,
                              u32* timeout, struct harro_sq_cd* cd);
harro_status harro_aq_release_res(struct harro_hw* hw, u16 res, u8 sdp_number,
                                  struct harro_sq_cd* cd);
harro_status harro_aq_alloc_free_res(struct harro_hw* hw, u16 num_entries, void* buf,
                                     u16 buf_size, u16 opcode, struct harro_sq_cd* cd);
harro_status harro_alloc_switch_res(struct harro_hw* hw, u16 type, u16 count, bool btm,
                                    u16* ids);
harro_status harro_free_switch_res(struct harro_hw* hw, u16 type, u16 count, const u16* ids);

inline constexpr u16 HARRO_AQC_OPC_LIST_FUNC_CAPS = 0x000A;
inline constexpr u16 HARRO_AQC_OPC_LIST_DEV_CAPS = 0x000B;
inline constexpr u32 HARRO_CAP_ELEMENT_SIZE = 32;
inline constexpr u32 HARRO_CAPS_FIRST_COUNT = 40;
harro_status harro_discover_caps(struct harro_hw* hw);
harro_status harro_read_caps(struct harro_hw* hw, u16 opcode);
harro_status harro_aq_get_caps_list(struct harro_hw* hw, void* buf, u16 buf_size, u32* count,
                                    u16 opcode, struct harro_sq_cd* cd);
void harro_store_caps(struct harro_hw* hw, const void* elements, u32 count, u16 opcode);
void harro_print_caps(struct harro_hw* hw);

// ---- Link and PHY ----

inline constexpr u8 HARRO_AQC_REPORT_TOPO_CAP = 0x02;
inline constexpr u8 HARRO_AQC_REPORT_SW_CFG = 0x04;
inline constexpr u8 HARRO_AQC_REPORT_RAW = 0x00;

harro_status harro_aq_get_phy_capabilities(struct harro_port_info* pi, bool qual_mods,
                                           u8 report_mode, harro_aqc_get_phy_caps_data* pcaps,
                                           struct harro_sq_cd* cd);
harro_status harro_aq_set_phy_config(struct harro_hw* hw, struct harro_port_info* pi,
                                     harro_aqc_set_phy_cfg_data* cfg, struct harro_sq_cd* cd);
harro_status harro_aq_set_mac_config(struct harro_hw* hw, u16 max_frame_size,
                                     struct harro_sq_cd* cd);
harro_status harro_aq_set_link_restart_an(struct harro_port_info* pi, bool ena_link,
                                          struct harro_sq_cd* cd);
harro_status harro_aq_get_link_info(struct harro_port_info* pi, bool ena_lse,
                                    harro_link_status* link, struct harro_sq_cd* cd);
harro_status harro_aq_set_event_mask(struct harro_hw* hw, u8 lport, u16 mask,
                                     struct harro_sq_cd* cd);
harro_status harro_aq_set_mac_loopback(struct harro_hw* hw, bool ena_lpbk,
                                       struct harro_sq_cd* cd);
harro_status harro_aq_set_phy_debug(struct harro_hw* hw, u8 lport, u8 cmd_flags, u8 second,
                                    struct harro_sq_cd* cd);
harro_status harro_aq_set_port_id_led(struct harro_port_info* pi, bool is_orig_mode,
                                      struct harro_sq_cd* cd);
harro_status harro_aq_manage_mac_read(struct harro_hw* hw, void* buf, u16 buf_size,
                                      struct harro_sq_cd* cd);
// The address entries of a 0x0107 answer into the port records: at most the
// entries the buffer and the records hold, whatever count (returned) the
// firmware gave.
void harro_store_mac_entries(struct harro_hw* hw, const u8* buf, u16 buf_size, u8 returned);
harro_status harro_aq_manage_mac_write(struct harro_hw* hw, const u8* mac_addr, u8 port,
                                       u8 flags, struct harro_sq_cd* cd);
harro_status harro_aq_set_port_params(struct harro_port_info* pi, u16 bad_frame_vsi,
                                      bool save_bad_pac, bool pad_short_pac, bool double_vlan,
                                      struct harro_sq_cd* cd);
harro_status harro_aq_find_link_topo_node(struct harro_port_info* pi, u8 node_type,
                                          struct harro_sq_cd* cd);
harro_status harro_aq_read_i2c(struct harro_hw* hw, u32 topo_word, u16 topo_handle,
                               u16 bus_addr, u16 reg_addr, u8 params, u8* data,
                               struct harro_sq_cd* cd);
harro_status harro_aq_write_i2c(struct harro_hw* hw, u32 topo_word, u16 topo_handle,
                                u16 bus_addr, u16 reg_addr, u8 params, const u8* data,
                                struct harro_sq_cd* cd);
harro_status harro_aq_sff_eeprom(struct harro_hw* hw, u16 lport, u8 bus_addr, u16 mem_addr,
                                 u8 page, u8 set_page, u8* data, u8 length, bool write,
                                 struct harro_sq_cd* cd);

harro_status harro_get_link_status(struct harro_port_info* pi, u8* link_up);
harro_status harro_update_link_info(struct harro_port_info* pi);
u32 harro_get_media_type(struct harro_port_info* pi);
bool harro_port_has_cage(struct harro_port_info* pi);
u16 harro_phy_type_to_speed(u64 phy_type_low, u64 phy_type_high);
void harro_speed_to_phy_types(u64* phy_type_low, u64* phy_type_high, u16 speed_mask);
bool harro_fw_supports_lenient_link_mode(struct harro_hw* hw);
harro_status harro_get_link_default_override(harro_link_default_override* ldo,
                                             struct harro_port_info* pi);
// Stages of a failed flow-control set-up.
inline constexpr u8 HARRO_SET_FC_AQ_FAIL_NONE = 0;
inline constexpr u8 HARRO_SET_FC_AQ_FAIL_GET = 1;
inline constexpr u8 HARRO_SET_FC_AQ_FAIL_SET = 2;
inline constexpr u8 HARRO_SET_FC_AQ_FAIL_UPDATE = 3;
harro_status harro_apply_flow_control(struct harro_port_info* pi, u8* aq_failures,
                                      bool ena_auto_link_update);

// The link record an emulation platform answers with, without the
// firmware: link up with media, link speed code 0x0020.
inline constexpr u16 HARRO_EMULATION_LINK_SPEED = 0x0020;

// ---- Sideband access, alternate structure, RSS and counters ----

// A register access on another on-chip device through the sideband queue.
struct harro_sbq_msg_input {
  u8 dest_dev;
  u8 opcode;  // 0 read, 1 write
  u16 msg_addr_low;
  u32 msg_addr_high;
  u32 data;  // given for a write, returned by a read
};
inline constexpr u8 HARRO_SBQ_MSG_OPCODE_READ = 0;
inline constexpr u8 HARRO_SBQ_MSG_OPCODE_WRITE = 1;
inline constexpr u16 HARRO_SBQ_MSG_WRITE_LEN = 16;
inline constexpr u16 HARRO_SBQ_MSG_READ_LEN = 12;
inline constexpr u16 harro_sbq_opc_neigh_dev_req = 0x0C00;

harro_status harro_sbq_rw_reg(struct harro_hw* hw, struct harro_sbq_msg_input* in);
harro_status harro_sbq_send_msg(struct harro_hw* hw, struct harro_sbq_msg_input* in, bool lock);
harro_status harro_sbq_send_locked(struct harro_hw* hw, struct harro_aq_desc* desc, void* buf,
                                   u16 size, struct harro_sq_cd* cd);
harro_status harro_sbq_send_unlocked(struct harro_hw* hw, struct harro_aq_desc* desc, void* buf,
                                     u16 size, struct harro_sq_cd* cd);
void harro_sbq_lock(struct harro_hw* hw);
void harro_sbq_unlock(struct harro_hw* hw);

inline constexpr u32 HARRO_ALT_ADDR_NONE = 0xFFFFFFFF;
harro_status harro_aq_alternate_write(struct harro_hw* hw, u32 addr0, u32 val0, u32 addr1,
                                      u32 val1);
harro_status harro_aq_alternate_read(struct harro_hw* hw, u32 addr0, u32* val0, u32 addr1,
                                     u32* val1);
harro_status harro_aq_alternate_finish(struct harro_hw* hw, u8 mode, u8* reset_needed);
harro_status harro_aq_alternate_reset(struct harro_hw* hw);

// RSS lookup-table types and the sizes each accepts.
inline constexpr u8 HARRO_LUT_VSI = 0;
inline constexpr u8 HARRO_LUT_PF = 1;
inline constexpr u8 HARRO_LUT_GLOBAL = 2;
inline constexpr u16 HARRO_LUT_SIZE_128 = 128;
inline constexpr u16 HARRO_LUT_SIZE_512 = 512;
inline constexpr u16 HARRO_LUT_SIZE_2K = 2048;
inline constexpr u16 HARRO_RSS_KEY_STD_SIZE = 40;
inline constexpr u16 HARRO_RSS_KEY_EXT_SIZE = 12;
struct harro_aqc_get_set_rss_keys {
  u8 standard_rss_key[HARRO_RSS_KEY_STD_SIZE];
  u8 extended_hash_key[HARRO_RSS_KEY_EXT_SIZE];
};
static_assert(sizeof(harro_aqc_get_set_rss_keys) == 52);

harro_status harro_aq_rss_lut(struct harro_hw* hw, u16 vsi_num, u8 lut_type, u8* lut,
                              u16 lut_size, u8 glob_lut_idx, bool set);
harro_status harro_aq_rss_key(struct harro_hw* hw, u16 vsi_num,
                              struct harro_aqc_get_set_rss_keys* key, bool set);
harro_status harro_read_rss_lut(struct harro_hw* hw, u16 vsi_handle, u8 lut_type, u8* lut,
                                u16 lut_size);
harro_status harro_write_rss_lut(struct harro_hw* hw, u16 vsi_handle, u8 lut_type, u8* lut,
                                 u16 lut_size);
harro_status harro_read_rss_key(struct harro_hw* hw, u16 vsi_handle,
                                struct harro_aqc_get_set_rss_keys* key);
harro_status harro_write_rss_key(struct harro_hw* hw, u16 vsi_handle,
                                 struct harro_aqc_get_set_rss_keys* key);

// The two receive error counts of a VSI (low and high halves of its
// counter register).
struct harro_vsi_rx_err_stats {
  u64 rx_err[2];
};
void harro_extend_counter40(struct harro_hw* hw, u32 reg, bool loaded, u64* prev, u64* stat);
void harro_extend_counter32(struct harro_hw* hw, u32 reg, bool loaded, u64* prev, u64* stat);
void harro_collect_vsi_rx_errors(struct harro_hw* hw, u16 vsi_handle, bool loaded,
                                 struct harro_vsi_rx_err_stats* stats);

// ---- Queue contexts and LAN transmit queues ----

// One field of a packed queue context: where it sits in the caller's
// record (offset, size 1, 2, 4 or 8 bytes) and in the context (width in
// bits, first bit). A table ends with an entry of width 0.
struct harro_ctx_ele {
  u16 offset;
  u16 size_of;
  u16 width;
  u16 lsb;
};
#define HARRO_CTX_STORE(type, field, width, lsb) \
  { static_cast<u16>(offsetof(type, field)), static_cast<u16>(sizeof(type::field)), width, lsb }

harro_status harro_set_ctx(const u8* src_ctx, u8* dest_ctx, const struct harro_ctx_ele* ce_info);
harro_status harro_get_ctx(const u8* src, u8* dest_ctx, const struct harro_ctx_ele* ce_info);

// The receive queue context (32 bytes packed, 8 register words). Members
// are named by what the module puts there, or by their first context bit.
struct harro_rlan_ctx {
  u16 head;
  u16 f13;
  u64 base;  // ring bus address / 128
  u16 qlen;  // descriptors
  u16 dbuf;  // receive buffer size / 128
  u16 f109;
  u8 f114;
  u8 dsize;  // 1 for 32-byte descriptors
  u8 f117;
  u8 f119;
  u8 f120;
  u8 f124;
  u8 f127;
  u32 rxmax;  // maximum frame size
  u8 f193;
  u8 f194;
  u8 f195;
  u8 f196;
  u16 f198;
  u8 f201;  // set by harro_write_rxq_ctx
};
inline constexpr u32 HARRO_RXQ_CTX_SIZE_DWORDS = 8;
inline constexpr u32 HARRO_RXQ_CTX_MAX_QUEUE = 2047;
extern const struct harro_ctx_ele harro_rlan_ctx_info[];

// The completion queue context (22 register words). The eight bits at 161
// are held in a u16 so that all of them reach the context (a byte written
// at bit 161 ends at 167); the 64-byte block lands at bytes 24-87, copied by
// harro_write_cq_ctx (the packer takes only fields of 1, 2, 4 and 8 bytes).
struct harro_cq_ctx {
  u64 base;
  u32 f64;
  u8 f96;
  u32 f97;
  u8 f128;
  u16 f131;
  u8 f141;
  u8 f160;
  u16 f161;  // 8 bits
  u8 block[64];
};
inline constexpr u32 HARRO_CQ_CTX_SIZE_DWORDS = 22;
inline constexpr u32 HARRO_CQ_CTX_MAX_QUEUE = 511;
inline constexpr u32 HARRO_CQ_CTX_BLOCK_BYTE = 24;
extern const struct harro_ctx_ele harro_cq_ctx_info[];

// The transmit doorbell queue context (5 register words).
struct harro_txdb_ctx {
  u64 base;
  u16 f64;
  u8 f80;
  u16 f84;
  u8 f94;
  u8 f96;
  u8 f104;
  u8 f108;
  u8 f112;
  u16 f128;
  u16 f144;
};
inline constexpr u32 HARRO_TXDB_CTX_SIZE_DWORDS = 5;
inline constexpr u32 HARRO_TXDB_CTX_MAX_QUEUE = 255;
extern const struct harro_ctx_ele harro_txdb_ctx_info[];

// The transmit LAN queue context (22 bytes inside the add-queue buffer).
struct harro_tlan_ctx {
  u64 base;
  u8 f57;
  u16 f60;
  u8 f65;
  u16 f68;
  u8 f78;
  u16 f80;
  u8 f90;
  u8 f91;
  u8 f92;
  u16 f93;
  u8 f101;
  u8 f102;
  u8 f103;
  u8 f104;
  u16 f105;
  u16 f114;
  u8 f128;
  u8 f129;
  u32 f135;
  u8 f148;
  u8 f152;
  u16 f153;
  u8 f164;
  u8 f165;
  u8 f166;
  u8 f168;
  u8 f171;  // declared 122 bits; the module leaves it 0
};
inline constexpr u32 HARRO_TXQ_CTX_SIZE = 22;
extern const struct harro_ctx_ele harro_tlan_ctx_info[];

harro_status harro_write_rxq_ctx(struct harro_hw* hw, struct harro_rlan_ctx* rlan_ctx,
                                 u32 rxq_index);
harro_status harro_clear_rxq_ctx(struct harro_hw* hw, u32 rxq_index);
harro_status harro_write_cq_ctx(struct harro_hw* hw, struct harro_cq_ctx* cq_ctx, u32 cq_index);
harro_status harro_clear_cq_ctx(struct harro_hw* hw, u32 cq_index);
harro_status harro_write_txdb_ctx(struct harro_hw* hw, struct harro_txdb_ctx* txdb_ctx,
                                  u32 txdb_index);
harro_status harro_clear_txdb_ctx(struct harro_hw* hw, u32 txdb_index);
harro_status harro_copy_rxq_ctx_to_hw(struct harro_hw* hw, const u8* ctx, u32 rxq_index);
harro_status harro_copy_cq_ctx_to_hw(struct harro_hw* hw, const u8* ctx, u32 cq_index);
harro_status harro_copy_txdb_ctx_to_hw(struct harro_hw* hw, const u8* ctx, u32 txdb_index);

// The add-transmit-queue buffer (command 0x0C30): groups of a header and
// 48 bytes per queue.
struct harro_aqc_add_txqs_perq {
  u16 txq_id;
  u8 rsvd[2];
  u32 q_teid;  // written by the firmware
  u8 txq_ctx[HARRO_TXQ_CTX_SIZE];
  u8 rsvd2[2];
  struct harro_sched_elem_info info;
};
struct harro_aqc_add_tx_qgrp {
  u32 parent_teid;
  u8 num_txqs;
  u8 rsvd[3];
  struct harro_aqc_add_txqs_perq txqs[1];
};
inline constexpr u16 HARRO_TXQ_GRP_HDR_SIZE = 8;
inline constexpr u16 HARRO_TXQ_PERQ_SIZE = 48;
inline constexpr u8 HARRO_TXQ_MAX_GRPS = 128;  // a count at or above is refused

// Reset sources of the disable command.
enum harro_disq_rst_src : u8 {
  HARRO_NO_RESET = 0,
  HARRO_VM_RESET = 1,
  HARRO_VF_RESET = 2,
};

harro_status harro_aq_add_lan_txq(struct harro_hw* hw, u8 num_qgrps,
                                  struct harro_aqc_add_tx_qgrp* qg_list, u16 buf_size,
                                  struct harro_sq_cd* cd);
harro_status harro_aq_dis_lan_txq(struct harro_hw* hw, u8 num_qgrps, u8* qg_list, u16 buf_size,
                                  enum harro_disq_rst_src rst_src, u16 vmvf_num,
                                  struct harro_sq_cd* cd);
harro_status harro_aq_move_recfg_txq(struct harro_hw* hw, u8 num_qs, bool is_move,
                                     bool is_tc_change, bool subseq_call, bool flush_pipe,
                                     u8 timeout, u32* blocked_cgds, void* buf, u16 buf_size,
                                     u8* txqs_moved, struct harro_sq_cd* cd);
harro_status harro_ena_vsi_txq(struct harro_port_info* pi, u16 vsi_handle, u8 tc, u16 q_handle,
                               u8 num_qgrps, struct harro_aqc_add_tx_qgrp* buf, u16 buf_size,
                               struct harro_sq_cd* cd);
harro_status harro_dis_vsi_txq(struct harro_port_info* pi, u16 vsi_handle, u8 tc, u8 num_queues,
                               const u16* q_handles, const u16* q_ids, const u32* q_teids,
                               enum harro_disq_rst_src rst_src, u16 vmvf_num,
                               struct harro_sq_cd* cd);
harro_status harro_cfg_vsi_lan(struct harro_port_info* pi, u16 vsi_handle, u8 tc_bitmap,
                               const u16* max_lanqs);
harro_status harro_cfg_vsi_queues(struct harro_port_info* pi, u16 vsi_handle, u8 tc_bitmap,
                                  const u16* maxqs, u8 owner);
struct harro_q_ctx* harro_find_lan_queue_ctx(struct harro_hw* hw, u16 vsi_handle, u8 tc,
                                             u16 q_handle);

// ---- Restore after reset and diagnostic dumps ----

harro_status harro_restore_vsi(struct harro_hw* hw, u16 vsi_handle);
harro_status harro_restore_prepare(struct harro_hw* hw);
harro_status harro_restore_finish(struct harro_hw* hw);
void harro_print_port_info(struct harro_port_info* pi);
harro_status harro_print_sched_topology(struct harro_port_info* pi);
// The branches of a default-topology answer (buf: the 4096-byte answer).
void harro_print_dflt_topo(struct harro_hw* hw, const u8* buf, u8 num_branches);
void harro_print_sched_elem(struct harro_hw* hw, int index, const struct harro_sched_elem* elem);
void harro_dump_sched_tree(struct harro_port_info* pi);
void harro_print_sched_node(struct harro_hw* hw, struct harro_sched_node* node);
