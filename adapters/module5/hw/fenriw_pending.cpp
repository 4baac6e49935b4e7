// Weak stand-ins for engine operations whose code lands separately (the
// user-kernel rings, the HMC and PBLE code, the statistics and the virtual
// channel): they keep the operation tables linkable, and each real
// definition replaces its stand-in. Every stand-in refuses (-49) or does
// nothing. This file goes once all of them have landed.
#include "fenriw.h"

#define FENRIW_PENDING __attribute__((weak))

FENRIW_PENDING fenriw_status fenriw_cq_uk_init(fenriw_cq_uk*, fenriw_cq_uk_init_info*) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_qp_uk_init(fenriw_qp_uk*, fenriw_qp_uk_init_info*) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_fragcnt_to_wqesize_rq(u8, u8*) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING u64* fenriw_qp_get_next_send_wqe(fenriw_qp_uk*, u32*, u8) {
  return nullptr;
}
FENRIW_PENDING void fenriw_qp_post_wr(fenriw_qp_uk*) {}
FENRIW_PENDING fenriw_status fenriw_update_sds_noccq(fenriw_sc_dev*, fenriw_update_sds_info*) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_update_pe_sds(fenriw_sc_dev*, fenriw_update_sds_info*, u64) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_sc_manage_hmc_pm_func_table(fenriw_sc_cqp*, u64, u8, u8, u8) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_sc_set_hmc_resource_profile(fenriw_sc_cqp*, u64, u8, u8, u8,
                                                                u8) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_sc_commit_fpm_values(fenriw_sc_cqp*, u64, u8, fenra_dma_mem*,
                                                         u8, u8) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_sc_query_fpm_values(fenriw_sc_cqp*, u64, u8, fenra_dma_mem*,
                                                        u8, u8) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_sc_static_hmc_pages_allocated(fenriw_sc_cqp*, u64, u8, u8,
                                                                  u8) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_sc_commit_fpm_values_done(fenriw_sc_cqp*) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_sc_query_fpm_values_done(fenriw_sc_cqp*) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_sc_manage_hmc_pm_func_table_done(fenriw_sc_cqp*) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_sc_init_iw_hmc(fenriw_sc_dev*, u8) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_sc_parse_fpm_query_buf(u64*, fenriw_hmc_info*,
                                                           fenriw_hmc_fpm_misc*) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_sc_configure_iw_fpm(fenriw_sc_dev*, u8) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_sc_parse_fpm_commit_buf(u64*, fenriw_hmc_obj_info*) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_sc_pf_hmc_init_pble(fenriw_sc_dev*) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_sc_pf_hmc_alloc_pble(fenriw_sc_dev*, u32, u32*) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_sc_pfvf_hmc_free_pble(fenriw_sc_dev*, u32, u32) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_sc_pf_hmc_del_pble_objects(fenriw_sc_dev*, u8) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_sc_pf_hmc_pble_get_va(fenriw_sc_dev*, u32, u32, u64*) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_sc_pf_hmc_pble_get_first_fpm_idx(fenriw_sc_dev*, u32, u32,
                                                                     u32*) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_sc_create_hmc_obj(fenriw_sc_dev*, fenriw_hmc_create_obj_info*) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING fenriw_status fenriw_sc_del_hmc_obj(fenriw_sc_dev*, fenriw_hmc_del_obj_info*) {
  return FENRIW_ERR_INVALID_OPCODE;
}
FENRIW_PENDING u32 fenriw_hw_stats_init(fenriw_dev_pestat*, u8, fenriw_hw*, u8) {
  return 0;
}
FENRIW_PENDING void fenriw_hw_stat_read_32(fenriw_dev_pestat*, u32, u64* value) {
  if (value != nullptr) *value = 0;
}
FENRIW_PENDING void fenriw_hw_stat_read_64(fenriw_dev_pestat*, u32, u64* value) {
  if (value != nullptr) *value = 0;
}
FENRIW_PENDING void fenriw_hw_stat_read_all(fenriw_dev_pestat*, u64*) {}
FENRIW_PENDING void fenriw_hw_stat_refresh_all(fenriw_dev_pestat*) {}
