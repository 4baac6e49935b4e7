// Completion queues and the control completion queue (CCQ): their init and
// the CQP commands that create, modify and destroy them.
#include "fenriw.h"

namespace {

constexpr u32 kMaxCqSize = 0xFFFFF;
constexpr u32 kMaxCqId = 0x1FFFF;
constexpr u32 kMaxCqCeqId = 256;  // inclusive for CQ records
constexpr u8 kCqTypeCcq = 4;

u64 CqContext(const fenriw_sc_cq* cq) {
  return static_cast<u64>(reinterpret_cast<uintptr_t>(cq)) >> 1;
}

// Header bits shared by create, modify and destroy.
u64 CqHeaderCommon(const fenriw_sc_cq* cq, u8 opcode, u8 polarity) {
  return fenriw_field(cq->cq_uk.cq_id, 0, 17) |
         fenriw_field(cq->ceq_id_valid ? cq->ceq_id : 0, 24, 7) | fenriw_field(opcode, 32, 6) |
         fenriw_field(cq->ceqe_mask, 48, 1) | fenriw_field(cq->ceq_id_valid, 49, 1) |
         fenriw_field(cq->flag_bit60, 60, 1) | fenriw_field(cq->cq_uk.avoid_mem_cflct, 61, 1) |
         fenriw_field(polarity, 63, 1);
}

// The create (or modify) WQE: both carry every field of the CQ in force.
void WriteCreateLike(fenriw_sc_cq* cq, u64* wqe, u8 opcode, u64 shadow_threshold,
                     u64 extra_header) {
  fenriw_sc_cqp* cqp = cq->dev->cqp;
  fenriw_set_64bit_val(wqe, 0, u64{cq->cq_uk.cq_size});
  fenriw_set_64bit_val(wqe, 8, CqContext(cq));
  fenriw_set_64bit_val(wqe, 16, fenriw_field(shadow_threshold, 0, 18));
  fenriw_set_64bit_val(wqe, 32, cq->virtual_map ? u64{0} : cq->cq_pa);
  fenriw_set_64bit_val(wqe, 40, cq->shadow_area_pa);
  fenriw_set_64bit_val(wqe, 48, u64{cq->virtual_map ? cq->first_pm_pbl_idx : 0});
  fenriw_set_64bit_val(wqe, 56, fenriw_field(cq->qword7_value, 0, 8));
  const u64 header = CqHeaderCommon(cq, opcode, cqp->polarity) |
                     fenriw_field(cq->pbl_chunk_size, 44, 2) |
                     fenriw_field(cq->check_overflow, 46, 1) |
                     fenriw_field(cq->virtual_map, 47, 1) | extra_header;
  fenriw_insert_wqe_hdr(wqe, header);
}

}  // namespace

fenriw_status fenriw_sc_ccq_init(fenriw_sc_cq* cq, fenriw_ccq_init_info* info) {
  if (cq == nullptr || info == nullptr || info->dev == nullptr) return FENRIW_ERR_BAD_PTR;
  if (info->num_elem < 1 || info->num_elem > kMaxCqSize) return FENRIW_ERR_INVALID_SIZE;
  if (info->ceq_id > kMaxCqCeqId) return FENRIW_ERR_INVALID_CEQ_ID;
  if (info->virtual_map && info->first_pm_pbl_idx >= fenriw_pble_obj_count(info->dev)) {
    return FENRIW_ERR_INVALID_PBLE_INDEX;
  }
  cq->cq_pa = info->cq_pa;
  cq->cq_uk.cq_base = info->cq_base;
  cq->shadow_area_pa = info->shadow_area_pa;
  cq->cq_uk.shadow_area = info->shadow_area;
  cq->shadow_read_threshold = info->shadow_read_threshold;
  cq->dev = info->dev;
  cq->ceq_id = info->ceq_id;
  cq->cq_uk.cq_size = info->num_elem;
  cq->cq_type = kCqTypeCcq;
  cq->ceqe_mask = info->ceqe_mask;
  cq->cq_uk.cq_ring = fenriw_ring{0, 0, info->num_elem};
  cq->cq_carried = info->cq_carried;
  cq->cq_uk.cq_id = 0;
  cq->flag_bit60 = info->flag_bit60;
  cq->qword7_value = info->qword7_value;
  cq->ceq_id_valid = info->ceq_id_valid;
  cq->cq_uk.tag = FENRIW_TAG_CQ;
  cq->cq_uk.polarity = 1;
  cq->cq_uk.cqe_alloc_reg = 0;
  cq->cq_uk.avoid_mem_cflct = info->avoid_mem_cflct;
  cq->virtual_map = info->virtual_map;
  cq->pbl_chunk_size = info->pbl_chunk_size;
  cq->first_pm_pbl_idx = info->first_pm_pbl_idx;
  info->dev->ccq = cq;
  return FENRIW_OK;
}

fenriw_status fenriw_sc_ccq_create_done(fenriw_sc_cq* ccq) {
  return fenriw_sc_poll_for_cqp_op_done(ccq->dev->cqp, FENRIW_CQP_OP_CREATE_CQ, nullptr);
}

fenriw_status fenriw_sc_ccq_create(fenriw_sc_cq* ccq, u64 scratch, u8 check_overflow, u8 post_sq) {
  fenriw_sc_cqp* cqp = ccq->dev->cqp;
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  ccq->check_overflow = check_overflow;
  WriteCreateLike(ccq, wqe, FENRIW_CQP_OP_CREATE_CQ, ccq->shadow_read_threshold, 0);
  fenriw_debug_buf(ccq->dev, 0, "CCQ_CREATE WQE", wqe, FENRIW_CQP_WQE_SIZE);
  fenriw_status ret = FENRIW_OK;
  if (post_sq) {
    fenriw_sc_cqp_post_sq(cqp);
    ret = fenriw_sc_ccq_create_done(ccq);
  }
  cqp->process_cqp_sds = fenriw_sc_process_sds_stub;
  return ret;
}

namespace {

void WriteDestroy(fenriw_sc_cq* cq, u64* wqe, bool is_ccq) {
  fenriw_sc_cqp* cqp = cq->dev->cqp;
  fenriw_set_64bit_val(wqe, 0, u64{cq->cq_uk.cq_size});
  fenriw_set_64bit_val(wqe, 8, CqContext(cq));
  fenriw_set_64bit_val(wqe, 40, cq->shadow_area_pa);
  u64 header = CqHeaderCommon(cq, FENRIW_CQP_OP_DESTROY_CQ, cqp->polarity);
  if (!is_ccq) {
    fenriw_set_64bit_val(wqe, 48, u64{cq->virtual_map ? cq->first_pm_pbl_idx : 0});
    header |= fenriw_field(cq->pbl_chunk_size, 44, 2) | fenriw_field(cq->virtual_map, 47, 1);
  }
  fenriw_insert_wqe_hdr(wqe, header);
}

}  // namespace

fenriw_status fenriw_sc_ccq_destroy(fenriw_sc_cq* ccq, u64 scratch, u8 post_sq) {
  fenriw_sc_cqp* cqp = ccq->dev->cqp;
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  WriteDestroy(ccq, wqe, true);
  fenriw_debug_buf(ccq->dev, 0, "CCQ_DESTROY WQE", wqe, FENRIW_CQP_WQE_SIZE);
  u32 tail = 0;
  u32 error = 0;
  fenriw_get_cqp_reg_info(cqp, nullptr, &tail, &error);
  if (error) return FENRIW_ERR_CQP_COMPL_ERROR;
  if (!post_sq) return FENRIW_OK;
  fenriw_sc_cqp_post_sq(cqp);
  return fenriw_cqp_poll_registers(cqp, tail, FENRIW_POLL_REGS_SHORT);
}

fenriw_status fenriw_sc_cq_init(fenriw_sc_cq* cq, fenriw_cq_init_info* info) {
  if (cq == nullptr || info == nullptr || info->dev == nullptr || info->dev->hw == nullptr) {
    return FENRIW_ERR_BAD_PTR;
  }
  fenriw_sc_dev* dev = info->dev;
  if (info->virtual_map && info->first_pm_pbl_idx >= fenriw_pble_obj_count(dev)) {
    return FENRIW_ERR_INVALID_PBLE_INDEX;
  }
  cq->cq_pa = info->cq_base_pa;
  cq->dev = dev;
  cq->ceq_id = info->ceq_id;
  const u32 base = dev->hw->hw_addr;
  info->cq_uk_init_info.cqe_alloc_reg =
      base == 0 ? 0 : base + (dev->is_pf ? FENRIW_PF_CQ_DOORBELL : FENRIW_VF_CQ_DOORBELL);
  fenriw_status ret = fenriw_cq_uk_init(&cq->cq_uk, &info->cq_uk_init_info);
  if (ret != FENRIW_OK) return ret;
  cq->virtual_map = info->virtual_map;
  cq->pbl_chunk_size = info->pbl_chunk_size;
  cq->ceqe_mask = info->ceqe_mask;
  cq->cq_type = info->cq_type ? info->cq_type : 1;
  cq->shadow_area_pa = info->shadow_area_pa;
  cq->shadow_read_threshold = info->shadow_read_threshold;
  cq->ceq_id_valid = info->ceq_id_valid;
  cq->flag_bit60 = info->flag_bit60;
  cq->qword7_value = info->qword7_value;
  cq->first_pm_pbl_idx = info->first_pm_pbl_idx;
  cq->cq_carried = 0;
  return FENRIW_OK;
}

fenriw_status fenriw_sc_cq_create(fenriw_sc_cq* cq, u64 scratch, u8 check_overflow, u8 post_sq) {
  if (cq->cq_uk.cq_id > kMaxCqId) return FENRIW_ERR_INVALID_CQ_ID;
  if (cq->ceq_id > kMaxCqCeqId) return FENRIW_ERR_INVALID_CEQ_ID;
  fenriw_sc_cqp* cqp = cq->dev->cqp;
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  cq->check_overflow = check_overflow;
  WriteCreateLike(cq, wqe, FENRIW_CQP_OP_CREATE_CQ, cq->shadow_read_threshold, 0);
  fenriw_debug_buf(cq->dev, 0, "CQ_CREATE WQE", wqe, FENRIW_CQP_WQE_SIZE);
  if (post_sq) fenriw_sc_cqp_post_sq(cqp);
  return FENRIW_OK;
}

fenriw_status fenriw_sc_cq_destroy(fenriw_sc_cq* cq, u64 scratch, u8 post_sq) {
  fenriw_sc_cqp* cqp = cq->dev->cqp;
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  WriteDestroy(cq, wqe, false);
  fenriw_debug_buf(cq->dev, 0, "CQ_DESTROY WQE", wqe, FENRIW_CQP_WQE_SIZE);
  if (post_sq) fenriw_sc_cqp_post_sq(cqp);
  return FENRIW_OK;
}

fenriw_status fenriw_sc_cq_modify(fenriw_sc_cq* cq, fenriw_cq_modify_info* info, u64 scratch,
                                  u8 post_sq) {
  fenriw_sc_dev* dev = cq->dev;
  if (info->ceq_valid && info->ceq_id > kMaxCqCeqId) return FENRIW_ERR_INVALID_CEQ_ID;
  if (info->cq_resize && info->virtual_map &&
      info->first_pm_pbl_idx >= fenriw_pble_obj_count(dev)) {
    return FENRIW_ERR_INVALID_PBLE_INDEX;
  }
  fenriw_sc_cqp* cqp = dev->cqp;
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;

  cq->cq_carried = info->cq_carried;
  cq->cq_pa = info->cq_pa;
  cq->first_pm_pbl_idx = info->first_pm_pbl_idx;

  const u32 cq_size = info->cq_resize ? info->cq_size : cq->cq_uk.cq_size;
  u32 ceq_id = 0;
  u8 ceq_id_valid = 0;
  if (info->ceq_change) {
    ceq_id = info->ceq_id;
    ceq_id_valid = 1;
  } else {
    ceq_id = cq->ceq_id_valid ? cq->ceq_id : 0;
    ceq_id_valid = cq->ceq_id_valid;
  }
  u8 virtual_map = 0;
  u32 first_pm_pbl_idx = 0;
  u8 pbl_chunk_size = 0;
  if (info->cq_resize) {
    virtual_map = info->virtual_map;
    first_pm_pbl_idx = virtual_map ? info->first_pm_pbl_idx : 0;
    pbl_chunk_size = virtual_map ? info->pbl_chunk_size : 0;
  } else {
    virtual_map = cq->virtual_map;
    first_pm_pbl_idx = virtual_map ? cq->first_pm_pbl_idx : 0;
    pbl_chunk_size = virtual_map ? cq->pbl_chunk_size : 0;
  }
  const u8 check_overflow = info->check_overflow_change ? info->check_overflow : cq->check_overflow;
  cq->cq_uk.cq_size = cq_size;
  cq->ceq_id = ceq_id;
  cq->ceq_id_valid = ceq_id_valid;
  cq->virtual_map = virtual_map;
  cq->first_pm_pbl_idx = first_pm_pbl_idx;
  cq->pbl_chunk_size = pbl_chunk_size;
  cq->check_overflow = check_overflow;

  WriteCreateLike(cq, wqe, FENRIW_CQP_OP_MODIFY_CQ, info->shadow_read_threshold,
                  fenriw_field(info->cq_resize, 43, 1));
  fenriw_debug_buf(dev, 0, "CQ_MODIFY WQE", wqe, FENRIW_CQP_WQE_SIZE);
  if (post_sq) fenriw_sc_cqp_post_sq(cqp);
  return FENRIW_OK;
}
