// The RDMA engine's host-memory cache: the function-private memory (FPM)
// exchanges with the firmware and the object counts, the HMC objects and
// their segment- and page-descriptor tables, the PBLE pool, and the
// protocol-engine statistics block with the register tuning.
#pragma once

#include "fenra_hw.h"
#include "fenriw_osdep.h"
#include "fenriw_status.h"

struct fenriw_sc_dev;
struct fenriw_sc_cqp;

// ---- HMC objects and descriptor tables ----

inline constexpr u32 FENRIW_HMC_IW_MAX = 15;  // objects 0 to 14
inline constexpr u32 FENRIW_HMC_IW_QP = 0;
inline constexpr u32 FENRIW_HMC_IW_CQ = 1;
inline constexpr u32 FENRIW_HMC_IW_PBLE = 14;
inline constexpr u32 FENRIW_HMC_MAX_SD_INDEXES = 4096;  // SDs one create or delete may change
inline constexpr u32 FENRIW_HMC_MAX_FN_ID = 47;         // ids 0-15 PF functions, 16-46 VFs
inline constexpr u32 FENRIW_HMC_FIRST_VF_FN_ID = 16;
inline constexpr u64 FENRIW_HMC_DIRECT_BP_SIZE = 0x200000;  // one SD: 2 MB
inline constexpr u64 FENRIW_HMC_PAGED_BP_SIZE = 4096;       // one PD: 4 KB
inline constexpr u32 FENRIW_HMC_PD_CNT_IN_SD = 512;
inline constexpr u32 FENRIW_HMC_PD_BP_BUF_ALIGNMENT = 4096;
inline constexpr u32 FENRIW_SD_TYPE_PAGED = FENRA_SD_TYPE_PAGED;
inline constexpr u32 FENRIW_SD_TYPE_DIRECT = FENRA_SD_TYPE_DIRECT;
inline constexpr u32 FENRIW_MAX_SD_ENTRIES = 11;  // one SD-update command
inline constexpr u32 FENRIW_MAX_VF_PER_PF = 32;

// PD cache invalidation (written through the adapter handle).
inline constexpr u32 FENRIW_PFHMC_PDINV = 0x000C0300;
inline constexpr u32 FenriwGlhmcVfPdinv(u32 fn) { return 0x000C82C0 + 4 * fn; }
inline constexpr u32 FENRIW_PFPE_CQPERRCODES = 0x8880;

// The records are the LAN cache's: the same layout serves both engines.
using fenriw_hmc_obj_info = fenra_hmc_obj_info;
using fenriw_hmc_bp = fenra_hmc_bp;
using fenriw_hmc_pd_entry = fenra_hmc_pd_entry;
using fenriw_hmc_pd_table = fenra_hmc_pd_table;
using fenriw_hmc_sd_entry = fenra_hmc_sd_entry;
using fenriw_hmc_sd_table = fenra_hmc_sd_table;

struct fenriw_hmc_info {
  u32 signature;  // "GSMH"
  u8 hmc_fn_id;
  u16 first_sd_index;
  fenriw_hmc_obj_info* hmc_obj;  // 15 records
  fenra_virt_mem hmc_obj_virt_mem;
  fenriw_hmc_sd_table sd_table;
  u16 sd_indexes[FENRIW_HMC_MAX_SD_INDEXES];  // SDs the last create or delete changed
};

struct fenriw_hmc_fpm_misc {
  u32 signature;  // "GSMH"
  u32 max_ceqs;
  u32 max_sds;
  u32 xf_block_size;
  u32 q1_block_size;
  u32 ht_multiplier;
  u32 timer_bucket;
};

struct fenriw_update_sds_entry {
  u32 cmd;
  u32 reserved;
  u64 data;
};
struct fenriw_update_sds_info {
  u32 cnt;  // at most 11
  u8 hmc_fn_id;
  fenriw_update_sds_entry entry[FENRIW_MAX_SD_ENTRIES];
};

struct fenriw_hmc_create_obj_info {
  fenriw_hmc_info* hmc_info;
  fenra_virt_mem add_sd_virt_mem;  // not used
  u32 rsrc_type;
  u32 start_idx;
  u32 count;
  u32 add_sd_cnt;  // out
  u32 entry_type;  // for new SDs: 1 paged, 2 direct
  u8 is_pf;
};

struct fenriw_hmc_del_obj_info {
  fenriw_hmc_info* hmc_info;
  fenra_virt_mem del_sd_virt_mem;  // not used
  u32 rsrc_type;
  u32 start_idx;
  u32 count;
  u32 del_sd_cnt;  // out
  u8 is_pf;
};

// ---- FPM set-up ----

inline constexpr u8 FENRIW_CQP_OP_UPDATE_PE_SDS = 0x1F;
inline constexpr u8 FENRIW_CQP_OP_QUERY_FPM_VALUES = 0x20;
inline constexpr u8 FENRIW_CQP_OP_COMMIT_FPM_VALUES = 0x21;
inline constexpr u8 FENRIW_CQP_OP_MANAGE_HMC_PM_FUNC_TABLE = 0x15;
inline constexpr u8 FENRIW_CQP_OP_SET_HMC_RESOURCE_PROFILE = 0x2D;
inline constexpr u8 FENRIW_CQP_OP_STATIC_HMC_PAGES_ALLOCATED = 0x2B;
inline constexpr u32 FENRIW_QUERY_FPM_BUF_SIZE = 128;
inline constexpr u32 FENRIW_COMMIT_FPM_BUF_SIZE = 128;
inline constexpr u8 FENRIW_CQP_WAIT_POLL_REGS = 1;
inline constexpr u8 FENRIW_CQP_WAIT_POLL_CQ = 2;

fenriw_status fenriw_sc_init_iw_hmc(fenriw_sc_dev* dev, u8 hmc_fn_id);
fenriw_status fenriw_sc_parse_fpm_query_buf(const void* buf, fenriw_hmc_info* hmc_info,
                                            fenriw_hmc_fpm_misc* misc);
fenriw_status fenriw_sc_configure_iw_fpm(fenriw_sc_dev* dev, u8 hmc_fn_id);
fenriw_status fenriw_sc_parse_fpm_commit_buf(const void* buf, fenriw_hmc_obj_info* info);
fenriw_status fenriw_config_fpm_values(fenriw_sc_dev* dev, u32 qp_count);

fenriw_status fenriw_sc_query_fpm_values(fenriw_sc_cqp* cqp, u64 scratch, u8 hmc_fn_id,
                                         fenra_dma_mem* query_va, u8 post_sq, u8 wait_type);
fenriw_status fenriw_sc_commit_fpm_values(fenriw_sc_cqp* cqp, u64 scratch, u8 hmc_fn_id,
                                          fenra_dma_mem* commit_va, u8 post_sq, u8 wait_type);
fenriw_status fenriw_sc_query_fpm_values_done(fenriw_sc_cqp* cqp);
fenriw_status fenriw_sc_commit_fpm_values_done(fenriw_sc_cqp* cqp);
fenriw_status fenriw_sc_manage_hmc_pm_func_table_done(fenriw_sc_cqp* cqp);
fenriw_status fenriw_sc_manage_hmc_pm_func_table(fenriw_sc_cqp* cqp, u64 scratch, u8 vf_index,
                                                 u8 free_pm_fcn, u8 post_sq);
fenriw_status fenriw_sc_set_hmc_resource_profile(fenriw_sc_cqp* cqp, u64 scratch, u8 hmc_profile_type,
                                                 u8 vf_num, u8 post_sq, u8 poll_registers);
fenriw_status fenriw_sc_static_hmc_pages_allocated(fenriw_sc_cqp* cqp, u64 scratch, u8 hmc_fn_id,
                                                   u8 post_sq, u8 poll_registers);

fenriw_status fenriw_sc_update_pe_sds_wqe(fenriw_sc_cqp* cqp, fenriw_update_sds_info* info,
                                          u64 scratch);
fenriw_status fenriw_update_pe_sds(fenriw_sc_dev* dev, fenriw_update_sds_info* info, u64 scratch);
fenriw_status fenriw_update_sds_noccq(fenriw_sc_dev* dev, fenriw_update_sds_info* info);

void fenriw_set_sd_entry(u64 pa, u32 idx, u32 type, fenriw_update_sds_entry* entry);
void fenriw_clr_sd_entry(u32 idx, u32 type, fenriw_update_sds_entry* entry);

// ---- HMC objects ----

fenriw_status fenriw_sc_create_hmc_obj(fenriw_sc_dev* dev, fenriw_hmc_create_obj_info* info);
fenriw_status fenriw_sc_del_hmc_obj(fenriw_sc_dev* dev, fenriw_hmc_del_obj_info* info);
fenriw_status fenriw_add_sd_table_entry(fenriw_hw* hw, fenriw_hmc_info* hmc_info, u32 sd_index,
                                        u32 type, u64 direct_mode_sz);
fenriw_status fenriw_add_pd_table_entry(fenriw_hw* hw, fenriw_hmc_info* hmc_info, u32 pd_index,
                                        fenra_dma_mem* rsrc_pg);
fenriw_status fenriw_remove_pd_bp(fenriw_hw* hw, fenriw_hmc_info* hmc_info, u32 idx, u8 is_pf);
fenriw_status fenriw_prep_remove_sd_bp(fenriw_hmc_info* hmc_info, u32 idx);
fenriw_status fenriw_prep_remove_pd_page(fenriw_hmc_info* hmc_info, u32 idx);
fenriw_status fenriw_finish_add_sd_reg(fenriw_sc_dev* dev, fenriw_hmc_create_obj_info* info);
fenriw_status fenriw_finish_del_sd_reg(fenriw_sc_dev* dev, fenriw_hmc_del_obj_info* info);
fenriw_status fenriw_hmc_sd_grp(fenriw_sc_dev* dev, fenriw_hmc_info* hmc_info, u32 sd_index,
                                u32 sd_cnt, u8 setsd);
fenriw_status fenriw_hmc_sd_one(fenriw_sc_dev* dev, u8 hmc_fn_id, u64 pa, u32 sd_idx, u32 type,
                                u8 setsd);
struct fenriw_vf_dev;
fenriw_vf_dev* fenriw_vf_dev_from_hmc_fn_id(fenriw_sc_dev* dev, u8 hmc_fn_id);
fenriw_hmc_info* fenriw_vf_hmc_info_from_fn_id(fenriw_sc_dev* dev, u8 hmc_fn_id);
fenriw_status fenriw_pf_init_vfhmc(fenriw_sc_dev* dev, u8 vf_hmc_fn_id, const u32* vf_cnt_array);

// ---- PBLE pool ----

inline constexpr u32 FENRIW_PBLE_POOL_256 = 0;  // 32-entry chunks
inline constexpr u32 FENRIW_PBLE_POOL_4K = 1;   // 512-entry chunks

struct fenriw_pble_chunk_info {
  u64 addr;  // virtual address of the chunk's first entry
  u32 fpm_idx;
  u8 in_use;
  u8 bp_valid;
};
struct fenriw_pble_type_info {
  u32 first_fpm_idx;
  u32 max_chunk_cnt;
  u32 next_avail;
  u32 last_added_chunk;  // 0xFFFFFFFF: none
  u32 chunk_size;
  fenriw_pble_chunk_info* chunk_info;
};
struct fenriw_pble_info {
  u32 signature;  // "GSIP"
  fenriw_pble_type_info type_info[3];
};

// The manage-VF-PBLE-backing-page request.
struct fenriw_manage_vf_pble_info {
  u32 sd_index;
  u16 first_pd_index;
  u16 pd_entry_cnt;
  u8 inv_pd_ent;
  u64 pd_pl_pa;
};

fenriw_status fenriw_sc_pf_hmc_init_pble(fenriw_sc_dev* dev);
fenriw_status fenriw_sc_pf_hmc_alloc_pble(fenriw_sc_dev* dev, u32 pool, u32* chunk_idx);
fenriw_status fenriw_sc_pfvf_hmc_free_pble(fenriw_sc_dev* dev, u32 pool, u32 chunk_idx);
fenriw_status fenriw_sc_pf_hmc_pble_get_va(fenriw_sc_dev* dev, u32 pool, u32 chunk_idx, u64* va);
fenriw_status fenriw_sc_pf_hmc_pble_get_first_fpm_idx(fenriw_sc_dev* dev, u32 pool, u32 chunk_idx,
                                                      u32* fpm_idx);
fenriw_status fenriw_pf_hmc_add_bp_for_pble(fenriw_sc_dev* dev, u8 hmc_fn_id, u32 pool);
fenriw_status fenriw_sc_pf_hmc_del_pble_objects(fenriw_sc_dev* dev, u8 hmc_fn_id);
fenriw_status fenriw_vf_hmc_alloc_pble(fenriw_sc_dev* dev, u32 pool, u32* fpm_idx, u64* va,
                                       u32* chunk_idx);
fenriw_status fenriw_vf_hmc_add_bp(fenriw_sc_dev* dev, fenra_dma_mem* bp, u32 sd_type, u32 pool,
                                   u32* pd_sd_idx);
fenriw_status fenriw_pf_configure_vf_bp_for_pbles(fenriw_sc_dev* dev, u8 hmc_fn_id, u32 sd_type,
                                                  u32 pd_sd_idx, u64 pa);
fenriw_status fenriw_pf_unconfigure_vf_pble_bp(fenriw_sc_dev* dev, u8 hmc_fn_id);
void fenriw_vf_free_pbl_chunk_bp(fenriw_sc_dev* dev);

// ---- Statistics ----

inline constexpr u32 FENRIW_HW_STAT_INDEX_MAX_32 = 9;
inline constexpr u32 FENRIW_HW_STAT_INDEX_MAX_64 = 26;
inline constexpr u32 FENRIW_HW_STAT_COUNT = FENRIW_HW_STAT_INDEX_MAX_32 + FENRIW_HW_STAT_INDEX_MAX_64;
inline constexpr u32 FENRIW_HW_STAT_NO_REGISTER = 15;  // the 64-bit counter without a register

struct fenriw_dev_pestat;
struct fenriw_pestat_ops {
  u32 (*iw_hw_stat_init)(fenriw_dev_pestat*, u8, fenriw_hw*, u8);
  void (*iw_hw_stat_read_32)(fenriw_dev_pestat*, u32, u64*);
  void (*iw_hw_stat_read_64)(fenriw_dev_pestat*, u32, u64*);
  void (*iw_hw_stat_read_all)(fenriw_dev_pestat*, u64*);
  void (*iw_hw_stat_refresh_all)(fenriw_dev_pestat*);
};
struct fenriw_dev_pestat {
  u32 signature;  // "GSVD"
  fenriw_hw* hw;
  fenriw_pestat_ops ops;
  u64 stats_value[FENRIW_HW_STAT_COUNT];  // running totals
  u64 last_read[FENRIW_HW_STAT_COUNT];    // raw values
  u32 stat_offset[FENRIW_HW_STAT_COUNT];  // register offsets (0: no register)
};

u32 fenriw_hw_stats_init(fenriw_dev_pestat* stats, u8 fcn_idx, fenriw_hw* hw, u8 is_pf);
void fenriw_hw_stat_read_32(fenriw_dev_pestat* stats, u32 index, u64* value);
void fenriw_hw_stat_read_64(fenriw_dev_pestat* stats, u32 index, u64* value);
void fenriw_hw_stat_read_all(fenriw_dev_pestat* stats, u64* values);
void fenriw_hw_stat_refresh_all(fenriw_dev_pestat* stats);
extern const fenriw_pestat_ops fenriw_pestat_ops_table;
void fenriw_tune_pe_registers(fenriw_sc_dev* dev);
