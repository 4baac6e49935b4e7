// The RDMA engine's host-memory cache beyond the device record: the HMC
// object create and delete records, the segment- and page-descriptor
// helpers, the PBLE pool, and the operations of the FPM set-up, the HMC
// objects, the PBLE pool and the register tuning.
#pragma once

#include "fenriw.h"

inline constexpr u32 FENRIW_HMC_IW_QP = 0;
inline constexpr u32 FENRIW_HMC_IW_CQ = 1;
inline constexpr u32 FENRIW_HMC_MAX_FN_ID = 47;  // ids 0-15 PF functions, 16-46 VFs
inline constexpr u32 FENRIW_HMC_FIRST_VF_FN_ID = 16;
inline constexpr u64 FENRIW_HMC_DIRECT_BP_SIZE = 0x200000;  // one SD: 2 MB
inline constexpr u64 FENRIW_HMC_PAGED_BP_SIZE = 4096;       // one PD: 4 KB
inline constexpr u32 FENRIW_HMC_PD_CNT_IN_SD = 512;
inline constexpr u32 FENRIW_HMC_PD_BP_BUF_ALIGNMENT = 4096;
inline constexpr u32 FENRIW_PFHMC_PDINV = 0x000C0300;
inline constexpr u32 FenriwGlhmcVfPdinv(u32 fn) {
  return 0x000C82C0 + 4 * fn;
}
inline constexpr u32 FENRIW_QUERY_FPM_BUF_SIZE = 128;
inline constexpr u32 FENRIW_COMMIT_FPM_BUF_SIZE = 128;
inline constexpr u8 FENRIW_CQP_WAIT_POLL_REGS = 1;
inline constexpr u8 FENRIW_CQP_WAIT_POLL_CQ = 2;
inline constexpr u32 FENRIW_SD_BUF_ENTRIES = 8;  // SD-update buffer entries beyond the inline three
inline constexpr u32 FENRIW_TAG_PBLE = 0x50495347;  // "GSIP"
inline constexpr u32 FENRIW_DEBUG_CATEGORY = 0x40;  // library category of the engine's messages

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

fenriw_status fenriw_config_fpm_values(fenriw_sc_dev* dev, u32 qp_count);
fenriw_status fenriw_sc_update_pe_sds_wqe(fenriw_sc_cqp* cqp, fenriw_update_sds_info* info,
                                          u64 scratch);
void fenriw_set_sd_entry(u64 pa, u32 idx, u32 type, fenriw_update_sds_entry* entry);
void fenriw_clr_sd_entry(u32 idx, u32 type, fenriw_update_sds_entry* entry);

// ---- HMC objects ----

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
fenriw_vf_dev* fenriw_vf_dev_from_hmc_fn_id(fenriw_sc_dev* dev, u8 hmc_fn_id);
fenriw_hmc_info* fenriw_vf_hmc_info_from_fn_id(fenriw_sc_dev* dev, u8 hmc_fn_id);
fenriw_status fenriw_pf_init_vfhmc(fenriw_sc_dev* dev, u8 vf_hmc_fn_id, const u32* vf_cnt_array);

// ---- PBLE pool ----

inline constexpr u32 FENRIW_PBLE_POOL_256 = 0;  // chunks of 32 entries
inline constexpr u32 FENRIW_PBLE_POOL_4K = 1;   // chunks of 512 entries
inline constexpr u32 FENRIW_PBLE_NONE = 0xFFFFFFFF;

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
  u32 last_added_chunk;  // FENRIW_PBLE_NONE: none backed
  u32 chunk_size;
  fenriw_pble_chunk_info* chunk_info;
};
struct fenriw_pble_info {
  u32 tag;  // "GSIP"
  fenriw_pble_type_info type_info[3];
};

fenriw_status fenriw_pf_hmc_add_bp_for_pble(fenriw_sc_dev* dev, u8 hmc_fn_id, u32 pool);
fenriw_status fenriw_vf_hmc_alloc_pble(fenriw_sc_dev* dev, u32 pool, u32* fpm_idx, u64* va,
                                       u32* chunk_idx);
fenriw_status fenriw_vf_hmc_add_bp(fenriw_sc_dev* dev, fenra_dma_mem* bp, u32 sd_type, u32 pool,
                                   u32* pd_sd_idx);
fenriw_status fenriw_pf_configure_vf_bp_for_pbles(fenriw_sc_dev* dev, u8 hmc_fn_id, u32 sd_type,
                                                  u32 pd_sd_idx, u64 pa);
fenriw_status fenriw_pf_unconfigure_vf_pble_bp(fenriw_sc_dev* dev, u8 hmc_fn_id);
void fenriw_vf_free_pbl_chunk_bp(fenriw_sc_dev* dev);

void fenriw_tune_pe_registers(fenriw_sc_dev* dev);

// The virtual-channel requests a VF device's HMC code sends to its PF
// (the virtual channel brings them).
fenriw_status fenriw_vchnl_vf_add_hmc_objs(fenriw_sc_dev* dev, u16 rsrc_type, u32 start_index,
                                           u32 rsrc_count);
fenriw_status fenriw_vchnl_vf_del_hmc_obj(fenriw_sc_dev* dev, u16 rsrc_type, u32 start_index,
                                          u32 rsrc_count);
