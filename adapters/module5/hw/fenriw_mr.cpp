// Protection domains and memory registration: STag allocation, the
// non-shared and shared region registration, query and deallocation,
// memory windows, and the fast register placed on a queue pair's send
// queue. An STag is an index (bits 8-31) and a key (bits 0-7).
#include "fenriw.h"

namespace {

constexpr u32 kPdRecordSize = 16;
constexpr u32 kFastRegOp = 9;

u64 Bit(u32 flag, unsigned shift) {
  return fenriw_field(flag ? 1 : 0, shift, 1);
}

u64 RemoteAccess(u16 access_rights) {
  return Bit(access_rights & FENRIW_ACCESS_REMOTE, 53);
}

// Length and PD id of qword 1.
u64 LengthAndPd(u64 total_len, u16 pd_id) {
  return fenriw_field(total_len, 0, 46) | fenriw_field(pd_id, 48, 15);
}

fenriw_status Finish(fenriw_sc_dev* dev, u64* wqe, u64 header, const char* label, u8 post_sq) {
  fenriw_sc_cqp* cqp = dev->cqp;
  fenriw_insert_wqe_hdr(wqe, header | fenriw_field(cqp->polarity, 63, 1));
  fenriw_debug_buf(dev, 0, label, wqe, FENRIW_CQP_WQE_SIZE);
  if (post_sq) fenriw_sc_cqp_post_sq(cqp);
  return FENRIW_OK;
}

}  // namespace

fenriw_status fenriw_sc_pd_init(fenriw_sc_dev* dev, fenriw_sc_pd* pd, u16 pd_id) {
  pd->tag = FENRIW_TAG_PD;
  pd->size = kPdRecordSize;
  pd->pd_id = pd_id;
  pd->dev = dev;
  return FENRIW_OK;
}

fenriw_status fenriw_sc_alloc_stag(fenriw_sc_dev* dev, fenriw_allocate_stag_info* info,
                                   u64 scratch, u8 post_sq) {
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(dev->cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  fenriw_set_64bit_val(wqe, 8, LengthAndPd(info->total_len, info->pd_id));
  fenriw_set_64bit_val(wqe, 16, fenriw_field(info->stag_idx, 8, 24));
  fenriw_set_64bit_val(wqe, 40, fenriw_field(info->hmc_fcn_index, 0, 6));
  const u64 header = fenriw_field(FENRIW_CQP_OP_ALLOC_STAG, 32, 6) | (u64{1} << 43) |
                     fenriw_field(info->chunk_size, 44, 2) | Bit(info->flag46, 46) |
                     fenriw_field(info->access_rights, 48, 5) | Bit(info->flag53, 53) |
                     Bit(info->flag60, 60) | Bit(info->flag61, 61);
  return Finish(dev, wqe, header, "ALLOC_STAG WQE", post_sq);
}

fenriw_status fenriw_sc_mr_reg_non_shared(fenriw_sc_dev* dev, fenriw_reg_ns_stag_info* info,
                                          u64 scratch, u8 post_sq) {
  if (info->chunk_size && info->first_pm_pbl_index >= fenriw_pble_obj_count(dev)) {
    return FENRIW_ERR_INVALID_PBLE_INDEX;
  }
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(dev->cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  const bool addr_type_1 = info->addr_type == 1;
  fenriw_set_64bit_val(wqe, 0, addr_type_1 ? u64{info->va32} : info->va);
  fenriw_set_64bit_val(wqe, 8, LengthAndPd(info->total_len, info->pd_id));
  fenriw_set_64bit_val(wqe, 16,
                       fenriw_field(info->stag_key, 0, 8) | fenriw_field(info->stag_idx, 8, 24));
  if (info->chunk_size) {
    fenriw_set_64bit_val(wqe, 32, u64{0});
    fenriw_set_64bit_val(wqe, 48, u64{info->first_pm_pbl_index});
  } else {
    fenriw_set_64bit_val(wqe, 32, info->reg_addr_pa);
    fenriw_set_64bit_val(wqe, 48, u64{0});
  }
  fenriw_set_64bit_val(wqe, 40, u64{info->hmc_fcn_index});
  fenriw_set_64bit_val(wqe, 56, u64{0});
  const u64 header = fenriw_field(FENRIW_CQP_OP_REG_MR, 32, 6) | (u64{1} << 43) |
                     fenriw_field(info->chunk_size, 44, 2) | Bit(info->flag46, 46) |
                     fenriw_field(info->access_rights, 48, 5) | RemoteAccess(info->access_rights) |
                     Bit(addr_type_1, 59) | Bit(info->flag60, 60) | Bit(info->flag61, 61);
  return Finish(dev, wqe, header, "MR_REG_NS WQE", post_sq);
}

fenriw_status fenriw_sc_mr_reg_shared(fenriw_sc_dev* dev, fenriw_register_shared_stag* info,
                                      u64 scratch, u8 post_sq) {
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(dev->cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  const bool addr_type_1 = info->addr_type == 1;
  fenriw_set_64bit_val(wqe, 0, addr_type_1 ? u64{info->va} : u64{info->va & 0xFFF});
  fenriw_set_64bit_val(wqe, 8, fenriw_field(info->pd_id, 48, 15));
  fenriw_set_64bit_val(wqe, 16,
                       fenriw_field(info->new_stag_key, 0, 8) |
                           fenriw_field(info->new_stag_idx, 8, 24) |
                           fenriw_field(info->parent_stag_idx, 32, 24));
  const u64 header = fenriw_field(FENRIW_CQP_OP_REG_SMR, 32, 6) | (u64{1} << 43) |
                     fenriw_field(info->access_rights, 48, 5) | RemoteAccess(info->access_rights) |
                     Bit(addr_type_1, 59);
  return Finish(dev, wqe, header, "MR_REG_SHARED WQE", post_sq);
}

fenriw_status fenriw_sc_dealloc_stag(fenriw_sc_dev* dev, fenriw_dealloc_stag_info* info,
                                     u64 scratch, u8 post_sq) {
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(dev->cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  fenriw_set_64bit_val(wqe, 8, fenriw_field(info->pd_id, 48, 15));
  fenriw_set_64bit_val(wqe, 16, fenriw_field(info->stag_idx, 8, 24));
  const u64 header = fenriw_field(FENRIW_CQP_OP_DEALLOC_STAG, 32, 6) | Bit(info->mr, 43);
  return Finish(dev, wqe, header, "DEALLOC_STAG WQE", post_sq);
}

fenriw_status fenriw_sc_query_stag(fenriw_sc_dev* dev, u64 scratch, u32 stag_index, u8 post_sq) {
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(dev->cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  fenriw_set_64bit_val(wqe, 16, fenriw_field(stag_index, 8, 24));
  return Finish(dev, wqe, fenriw_field(FENRIW_CQP_OP_QUERY_STAG, 32, 6), "QUERY_STAG WQE", post_sq);
}

fenriw_status fenriw_sc_mw_alloc(fenriw_sc_dev* dev, u64 scratch, u32 mw_stag_index, u16 pd_id,
                                 u8 post_sq) {
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(dev->cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  fenriw_set_64bit_val(wqe, 8, fenriw_field(pd_id, 48, 15));
  fenriw_set_64bit_val(wqe, 16, fenriw_field(mw_stag_index, 8, 24));
  return Finish(dev, wqe, fenriw_field(FENRIW_CQP_OP_ALLOC_STAG, 32, 6), "MW_ALLOC WQE", post_sq);
}

fenriw_status fenriw_sc_mr_fast_register(fenriw_sc_qp* qp, fenriw_fast_reg_stag_info* info,
                                         u8 post) {
  u32 wqe_idx = 0;
  u64* wqe = fenriw_qp_get_next_send_wqe(&qp->qp_uk, &wqe_idx, 32);
  if (wqe == nullptr) return FENRIW_ERR_QP_TOOMANY_WRS_POSTED;
  qp->qp_uk.sq_wrtrk_array[wqe_idx] = info->wr_id;
  fenriw_debug_print(qp->dev, 0, "%s: wr_id[%llxh] wqe_idx[%04d] location[%p]\n", __func__,
                     static_cast<unsigned long long>(info->wr_id), wqe_idx,
                     static_cast<void*>(&qp->qp_uk.sq_wrtrk_array[wqe_idx]));
  const bool addr_type_1 = info->addr_type == 1;
  fenriw_set_64bit_val(wqe, 0, addr_type_1 ? u64{info->va32} : info->va);
  fenriw_set_64bit_val(wqe, 8,
                       fenriw_field(info->first_pm_pbl_index >> 16, 0, 12) |
                           (info->total_len & ~u64{0xFFF}));
  fenriw_set_64bit_val(wqe, 16,
                       fenriw_field(info->qword2_low, 0, 32) |
                           fenriw_field(info->qword2_mid, 32, 16) |
                           fenriw_field(info->first_pm_pbl_index, 48, 16));
  const u64 header = fenriw_field(info->stag_key, 0, 8) | fenriw_field(info->stag_idx, 8, 24) |
                     fenriw_field(kFastRegOp, 32, 6) | fenriw_field(info->chunk_size, 44, 2) |
                     fenriw_field(info->bits46_47, 46, 2) |
                     fenriw_field(info->access_rights, 48, 5) | Bit(addr_type_1, 53) |
                     Bit(info->flag60, 60) | Bit(info->flag61, 61) | Bit(info->flag62, 62) |
                     fenriw_field(qp->qp_uk.swqe_polarity, 63, 1);
  fenriw_insert_wqe_hdr(wqe, header);
  fenriw_debug_buf(qp->dev, 0, "FAST_REG WQE", wqe, 32);
  if (post) fenriw_qp_post_wr(&qp->qp_uk);
  return FENRIW_OK;
}
