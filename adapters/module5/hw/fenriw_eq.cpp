// Completion event queues (CEQs) and the asynchronous event queue (AEQ):
// their records, the CQP commands that create and destroy them, and how
// their entries are consumed and handed back.
#include "fenriw.h"

namespace {

constexpr u32 kMaxCeqElems = 0x1FFFF;
constexpr u32 kMaxAeqElems = 0x7FFFF;
constexpr u32 kCeqRecordSize = 64;
constexpr u32 kAeqRecordSize = 56;
constexpr u32 kMaxRepost = 255;

fenriw_status CeqWqe(fenriw_sc_ceq* ceq, u64 scratch, u8 post_sq, bool create) {
  fenriw_sc_cqp* cqp = ceq->dev->cqp;
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  fenriw_set_64bit_val(wqe, 16, u64{ceq->elem_cnt});
  if (create) {
    fenriw_set_64bit_val(wqe, 32, ceq->virtual_map ? u64{0} : ceq->ceq_elem_pa);
    fenriw_set_64bit_val(wqe, 48, u64{ceq->virtual_map ? ceq->first_pm_pbl_idx : 0});
    fenriw_set_64bit_val(wqe, 56, fenriw_field(ceq->qword7_value, 0, 8));
  } else {
    fenriw_set_64bit_val(wqe, 48, u64{ceq->first_pm_pbl_idx});
  }
  const u64 header =
      fenriw_field(ceq->ceq_id, 0, 32) |
      fenriw_field(create ? FENRIW_CQP_OP_CREATE_CEQ : FENRIW_CQP_OP_DESTROY_CEQ, 32, 6) |
      fenriw_field(ceq->pbl_chunk_size, 44, 2) | fenriw_field(ceq->virtual_map, 47, 1) |
      fenriw_field(ceq->flag_bit60, 60, 1) | fenriw_field(cqp->polarity, 63, 1);
  fenriw_insert_wqe_hdr(wqe, header);
  fenriw_debug_buf(ceq->dev, 0, create ? "CEQ_CREATE WQE" : "CEQ_DESTROY WQE", wqe,
                   FENRIW_CQP_WQE_SIZE);
  if (post_sq) fenriw_sc_cqp_post_sq(cqp);
  return FENRIW_OK;
}

fenriw_status AeqWqe(fenriw_sc_aeq* aeq, u64 scratch, u8 post_sq, bool create) {
  fenriw_sc_cqp* cqp = aeq->dev->cqp;
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  fenriw_set_64bit_val(wqe, 16, u64{aeq->elem_cnt});
  if (create) {
    fenriw_set_64bit_val(wqe, 32, aeq->virtual_map ? u64{0} : aeq->aeq_elem_pa);
    fenriw_set_64bit_val(wqe, 48, u64{aeq->virtual_map ? aeq->first_pm_pbl_idx : 0});
  } else {
    fenriw_set_64bit_val(wqe, 48, u64{aeq->first_pm_pbl_idx});
  }
  const u64 header =
      fenriw_field(create ? FENRIW_CQP_OP_CREATE_AEQ : FENRIW_CQP_OP_DESTROY_AEQ, 32, 6) |
      fenriw_field(aeq->pbl_chunk_size, 44, 2) | fenriw_field(aeq->virtual_map, 47, 1) |
      fenriw_field(cqp->polarity, 63, 1);
  fenriw_insert_wqe_hdr(wqe, header);
  fenriw_debug_buf(aeq->dev, 0, create ? "AEQ_CREATE WQE" : "AEQ_DESTROY WQE", wqe,
                   FENRIW_CQP_WQE_SIZE);
  if (post_sq) fenriw_sc_cqp_post_sq(cqp);
  return FENRIW_OK;
}

bool DeviceValid(const fenriw_sc_dev* dev) {
  return dev != nullptr && dev->dev_uk.tag == FENRIW_TAG_DEVICE;
}

}  // namespace

fenriw_status fenriw_sc_ceq_init(fenriw_sc_ceq* ceq, fenriw_ceq_init_info* info) {
  if (ceq == nullptr || info == nullptr || info->dev == nullptr) return FENRIW_ERR_BAD_PTR;
  if (info->elem_cnt < 1 || info->elem_cnt > kMaxCeqElems) return FENRIW_ERR_INVALID_SIZE;
  if (info->ceq_id >= FENRIW_MAX_CEQS) return FENRIW_ERR_INVALID_CEQ_ID;
  if (info->virtual_map && info->first_pm_pbl_idx >= fenriw_pble_obj_count(info->dev)) {
    return FENRIW_ERR_INVALID_PBLE_INDEX;
  }
  ceq->tag = FENRIW_TAG_CEQ;
  ceq->size = kCeqRecordSize;
  ceq->ceq_elem_pa = info->ceqe_pa;
  ceq->dev = info->dev;
  ceq->ceqe_base = info->ceqe_base;
  ceq->virtual_map = info->virtual_map;
  ceq->pbl_chunk_size = info->virtual_map ? info->pbl_chunk_size : 0;
  ceq->first_pm_pbl_idx = info->virtual_map ? info->first_pm_pbl_idx : 0;
  ceq->pbl_list = info->virtual_map ? info->pbl_list : 0;
  ceq->ceq_id = info->ceq_id;
  ceq->elem_cnt = info->elem_cnt;
  ceq->flag_bit60 = info->flag_bit60;
  ceq->qword7_value = info->qword7_value;
  ceq->ceq_ring = fenriw_ring{0, 0, info->elem_cnt};
  ceq->polarity = 1;
  info->dev->ceq[info->ceq_id] = ceq;
  return FENRIW_OK;
}

fenriw_status fenriw_sc_ceq_create(fenriw_sc_ceq* ceq, u64 scratch, u8 post_sq) {
  return CeqWqe(ceq, scratch, post_sq, true);
}

fenriw_status fenriw_sc_cceq_create_done(fenriw_sc_ceq* ceq) {
  return fenriw_sc_poll_for_cqp_op_done(ceq->dev->cqp, FENRIW_CQP_OP_CREATE_CEQ, nullptr);
}

fenriw_status fenriw_sc_cceq_destroy_done(fenriw_sc_ceq* ceq) {
  fenriw_sc_cqp* cqp = ceq->dev->cqp;
  cqp->process_cqp_sds = fenriw_update_sds_noccq;
  return fenriw_sc_poll_for_cqp_op_done(cqp, FENRIW_CQP_OP_DESTROY_CEQ, nullptr);
}

fenriw_status fenriw_sc_cceq_create(fenriw_sc_ceq* ceq, u64 scratch) {
  const fenriw_status ret = fenriw_sc_ceq_create(ceq, scratch, 1);
  if (ret != FENRIW_OK) return ret;
  return fenriw_sc_cceq_create_done(ceq);
}

fenriw_status fenriw_sc_ceq_destroy(fenriw_sc_ceq* ceq, u64 scratch, u8 post_sq) {
  return CeqWqe(ceq, scratch, post_sq, false);
}

fenriw_sc_cq* fenriw_sc_process_ceq(fenriw_sc_dev* dev, fenriw_sc_ceq* ceq) {
  if (ceq == nullptr || ceq->ceqe_base == nullptr || ceq->ceq_ring.size == 0) return nullptr;
  const u64 entry = fenriw_get_64(ceq->ceqe_base, ceq->ceq_ring.tail * 8);
  if (fenriw_get_field(entry, 63, 1) != ceq->polarity) return nullptr;
  auto* cq = reinterpret_cast<fenriw_sc_cq*>(static_cast<uintptr_t>(fenriw_get_field(entry, 0, 63)
                                                                    << 1));
  if (cq == nullptr || cq->cq_uk.tag != FENRIW_TAG_CQ || !DeviceValid(cq->dev)) return nullptr;
  fenriw_sc_cqp* cqp = cq->dev->cqp;
  if (cqp == nullptr || cqp->tag != FENRIW_TAG_QP || cqp->sq_base == nullptr ||
      !DeviceValid(cqp->dev)) {
    return nullptr;
  }
  fenriw_ring& r = ceq->ceq_ring;
  r.tail = (r.tail + 1) % r.size;
  if (r.tail == 0) ceq->polarity ^= 1;
  fenriw_wr32_reg(dev->hw, fenriw_cqp_reg(dev, FENRIW_PFPE_CQACK, FENRIW_VFPE_CQACK),
                  cq->cq_uk.cq_id);
  return cq;
}

fenriw_status fenriw_sc_aeq_init(fenriw_sc_aeq* aeq, fenriw_aeq_init_info* info) {
  if (aeq == nullptr || info == nullptr || info->dev == nullptr) return FENRIW_ERR_BAD_PTR;
  if (info->elem_cnt < 1 || info->elem_cnt > kMaxAeqElems) return FENRIW_ERR_INVALID_SIZE;
  if (info->virtual_map && info->first_pm_pbl_idx >= fenriw_pble_obj_count(info->dev)) {
    return FENRIW_ERR_INVALID_PBLE_INDEX;
  }
  aeq->tag = FENRIW_TAG_AEQ;
  aeq->size = kAeqRecordSize;
  aeq->aeq_elem_pa = info->aeq_elem_pa;
  aeq->dev = info->dev;
  aeq->aeqe_base = info->aeqe_base;
  aeq->virtual_map = info->virtual_map;
  aeq->pbl_list = info->virtual_map ? info->pbl_list : 0;
  aeq->pbl_chunk_size = info->virtual_map ? info->pbl_chunk_size : 0;
  aeq->first_pm_pbl_idx = info->virtual_map ? info->first_pm_pbl_idx : 0;
  aeq->elem_cnt = info->elem_cnt;
  aeq->aeq_ring = fenriw_ring{0, 0, info->elem_cnt};
  aeq->polarity = 1;
  info->dev->aeq = aeq;
  return FENRIW_OK;
}

fenriw_status fenriw_sc_aeq_create(fenriw_sc_aeq* aeq, u64 scratch, u8 post_sq) {
  return AeqWqe(aeq, scratch, post_sq, true);
}

fenriw_status fenriw_sc_aeq_destroy(fenriw_sc_aeq* aeq, u64 scratch, u8 post_sq) {
  return AeqWqe(aeq, scratch, post_sq, false);
}

fenriw_status fenriw_sc_get_next_aeqe(fenriw_sc_aeq* aeq, fenriw_aeqe_info* info) {
  if (aeq == nullptr || info == nullptr || aeq->aeqe_base == nullptr || aeq->aeq_ring.size == 0) {
    return FENRIW_ERR_BAD_PTR;
  }
  const u32 offset = aeq->aeq_ring.tail * 16;
  const u64 q0 = fenriw_get_64(aeq->aeqe_base, offset);
  const u64 q1 = fenriw_get_64(aeq->aeqe_base, offset + 8);
  if (fenriw_get_field(q1, 63, 1) != aeq->polarity) return FENRIW_ERR_QUEUE_EMPTY;
  fenriw_debug_buf(aeq->dev, 0, "AEQ_ENTRY", reinterpret_cast<u8*>(aeq->aeqe_base) + offset, 16);

  info->qp_cq_id = static_cast<u32>(fenriw_get_field(q1, 0, 18));
  info->ae_id = static_cast<u16>(fenriw_get_field(q1, 34, 16));
  info->tcp_state = static_cast<u8>(fenriw_get_field(q1, 57, 4));
  info->iwarp_state = static_cast<u8>(fenriw_get_field(q1, 54, 3));
  info->q2_data_written = static_cast<u8>(fenriw_get_field(q1, 61, 2));
  info->aeqe_overflow = static_cast<u8>(fenriw_get_field(q1, 33, 1));
  const u32 source = static_cast<u32>(fenriw_get_field(q1, 50, 4));
  const u16 wqe_idx = static_cast<u16>(fenriw_get_field(q1, 18, 14));
  info->qp = info->cq = info->sq = info->in_rdrsp_wr = info->out_rdrsp = 0;
  switch (source) {
    case 1:
    case 3:
      info->qp = 1;
      info->wqe_idx = wqe_idx;
      info->compl_ctx = q0;
      break;
    case 2:
    case 6:
    case 10:
    case 14:
      info->cq = 1;
      info->compl_ctx = q0 << 1;
      break;
    case 5:
    case 7:
      info->qp = 1;
      info->sq = 1;
      info->wqe_idx = wqe_idx;
      info->compl_ctx = q0;
      break;
    case 9:
    case 11:
      info->qp = 1;
      info->in_rdrsp_wr = 1;
      info->wqe_idx = 0;
      info->compl_ctx = q0;
      break;
    case 13:
    case 15:
      info->qp = 1;
      info->out_rdrsp = 1;
      info->wqe_idx = 0;
      info->compl_ctx = q0;
      break;
    default:
      info->wqe_idx = 0;
      info->compl_ctx = 0;
      break;
  }
  fenriw_ring& r = aeq->aeq_ring;
  r.tail = (r.tail + 1) % r.size;
  if (r.tail == 0) aeq->polarity ^= 1;
  return FENRIW_OK;
}

fenriw_status fenriw_sc_repost_aeq_entries(fenriw_sc_dev* dev, u32 count) {
  if (count > kMaxRepost) return FENRIW_ERR_INVALID_SIZE;
  fenriw_wr32_reg(dev->hw, fenriw_cqp_reg(dev, FENRIW_PFPE_AEQALLOC, FENRIW_VFPE_AEQALLOC), count);
  return FENRIW_OK;
}

fenriw_status fenriw_sc_aeq_create_done(fenriw_sc_aeq* aeq) {
  return fenriw_sc_poll_for_cqp_op_done(aeq->dev->cqp, FENRIW_CQP_OP_CREATE_AEQ, nullptr);
}

fenriw_status fenriw_sc_aeq_destroy_done(fenriw_sc_aeq* aeq) {
  return fenriw_sc_poll_for_cqp_op_done(aeq->dev->cqp, FENRIW_CQP_OP_DESTROY_AEQ, nullptr);
}
