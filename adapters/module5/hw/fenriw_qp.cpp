// Queue-pair control: the QP init, the 248-byte host context, the CQP
// commands create, modify, destroy, flush, upload context, suspend and
// resume, and the work requests the engine places on a QP's send queue
// itself (the LSMM sends and the RTR request).
#include "fenriw.h"

namespace {

constexpr u8 kTerminateState = 5;

u64* TakeWqe(fenriw_sc_qp* qp, u64 scratch) {
  return fenriw_sc_cqp_get_next_send_wqe(qp->dev->cqp, scratch);
}

u8 Polarity(const fenriw_sc_qp* qp) {
  return qp->dev->cqp->polarity;
}

void Post(fenriw_sc_qp* qp, u8 post_sq) {
  if (post_sq) fenriw_sc_cqp_post_sq(qp->dev->cqp);
}

u64 Bit(u8 flag, unsigned shift) {
  return fenriw_field(flag ? 1 : 0, shift, 1);
}

// Writes SQ slot 0 of the QP (the slot the ring skips at start).
void WriteSlot0(fenriw_sc_qp* qp, u64 q0, u64 q1, u64 header) {
  u64* wqe = qp->qp_uk.sq_base;
  fenriw_set_64bit_val(wqe, 0, q0);
  fenriw_set_64bit_val(wqe, 8, q1);
  fenriw_set_64bit_val(wqe, 16, u64{0});
  fenriw_insert_wqe_hdr(wqe, header | fenriw_field(qp->qp_uk.swqe_polarity, 63, 1));
}

// The whole buffer address: qword 0 is 64 bits wide and a 64-bit pointer
// does not fit the low half.
u64 BufferAddress(const void* buf) {
  return static_cast<u64>(reinterpret_cast<uintptr_t>(buf));
}

}  // namespace

fenriw_status fenriw_sc_qp_init(fenriw_sc_qp* qp, fenriw_qp_init_info* info) {
  if (qp == nullptr || info == nullptr || info->pd == nullptr || info->pd->dev == nullptr ||
      info->pd->dev->hw == nullptr) {
    return FENRIW_ERR_BAD_PTR;
  }
  qp->sq_pa = info->sq_pa;
  qp->rq_pa = info->rq_pa;
  qp->hw_host_ctx_pa = info->host_ctx_pa;
  qp->q2_pa = info->q2_pa;
  qp->shadow_area_pa = info->shadow_area_pa;
  qp->pd = info->pd;
  qp->dev = info->pd->dev;
  fenriw_sc_dev* dev = qp->dev;
  const u32 base = dev->hw->hw_addr;
  info->qp_uk_init_info.wqe_alloc_reg =
      base == 0 ? 0 : base + (dev->is_pf ? FENRIW_PF_WQE_ALLOC : FENRIW_VF_WQE_ALLOC);
  fenriw_status ret = fenriw_qp_uk_init(&qp->qp_uk, &info->qp_uk_init_info);
  if (ret != FENRIW_OK) return ret;
  qp->virtual_map = info->virtual_map;
  if (qp->virtual_map) {
    const u32 pble_count = fenriw_pble_obj_count(dev);
    if ((info->sq_pa >> 32) != 0 || static_cast<u32>(info->sq_pa) >= pble_count ||
        (info->rq_pa >> 32) != 0 || static_cast<u32>(info->rq_pa) >= pble_count) {
      return FENRIW_ERR_INVALID_PBLE_INDEX;
    }
  }
  qp->carried1 = info->carried1;
  qp->carried2 = info->carried2;
  qp->hw_qp_state = 0xFFFFFFFFu;
  qp->qp_type = info->qp_type ? info->qp_type : 1;
  qp->hw_sq_size =
      static_cast<u8>(fenriw_get_encoded_wqe_size(qp->qp_uk.sq_ring.size, false));
  fenriw_debug_print(dev, 0, "%s: hw_sq_size[%04d] sq_ring.size[%04d]\n", __func__,
                     qp->hw_sq_size, qp->qp_uk.sq_ring.size);
  u8 wqe_size = 0;
  ret = fenriw_fragcnt_to_wqesize_rq(qp->qp_uk.max_rq_frag_cnt, &wqe_size);
  if (ret != FENRIW_OK) return ret;
  qp->hw_rq_size =
      static_cast<u8>(fenriw_get_encoded_wqe_size((wqe_size / 32) * qp->qp_uk.rq_size, false));
  fenriw_debug_print(dev, 0, "%s: hw_rq_size[%04d] qp_uk.rq_size[%04d] wqe_size[%04d]\n",
                     __func__, qp->hw_rq_size, qp->qp_uk.rq_size, wqe_size);
  qp->ctx_byte1 = info->ctx_byte1;
  qp->ctx_byte2 = info->ctx_byte2;
  qp->ctx_flag1 = info->ctx_flag1;
  qp->ctx_flag2 = info->ctx_flag2;
  qp->ctx_flag3 = info->ctx_flag3;
  qp->ctx_flag4 = info->ctx_flag4;
  qp->qs_handle = dev->qs_handle;
  qp->exception_lan_queue = dev->exception_lan_queue;
  return FENRIW_OK;
}

fenriw_status fenriw_sc_qp_create(fenriw_sc_qp* qp, const u8* create, u64 scratch, u8 post_sq) {
  if (qp->qp_uk.qp_id < 1 || qp->qp_uk.qp_id > FENRIW_MAX_QP_ID) return FENRIW_ERR_INVALID_QP_ID;
  u64* wqe = TakeWqe(qp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  fenriw_set_64bit_val(wqe, 16, qp->hw_host_ctx_pa);
  fenriw_set_64bit_val(wqe, 40, qp->shadow_area_pa);
  const u64 header = fenriw_field(qp->qp_uk.qp_id, 0, 32) |
                     fenriw_field(FENRIW_CQP_OP_CREATE_QP, 32, 6) | Bit(create[1], 42) |
                     Bit(create[2], 43) | Bit(qp->virtual_map, 45) | Bit(create[3], 47) |
                     fenriw_field(qp->qp_type, 48, 2) | Bit(create[4], 53) |
                     Bit(create[5], 59) | fenriw_field(create[0], 60, 3) |
                     fenriw_field(Polarity(qp), 63, 1);
  fenriw_insert_wqe_hdr(wqe, header);
  fenriw_debug_buf(qp->dev, 0, "QP_CREATE WQE", wqe, FENRIW_CQP_WQE_SIZE);
  Post(qp, post_sq);
  return FENRIW_OK;
}

fenriw_status fenriw_sc_qp_modify(fenriw_sc_qp* qp, fenriw_qp_modify_info* info, u64 scratch,
                                  u8 post_sq) {
  u64* wqe = TakeWqe(qp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  u8 term_flags = 0;
  if (info->next_iwarp_state == kTerminateState) {
    if (info->termlen1) term_flags |= 1;
    if (info->termlen2) term_flags |= 2;
  }
  fenriw_set_64bit_val(wqe, 8,
                       fenriw_field(info->value1, 32, 14) | fenriw_field(info->value2, 48, 4));
  fenriw_set_64bit_val(wqe, 16, qp->hw_host_ctx_pa);
  fenriw_set_64bit_val(wqe, 40, qp->shadow_area_pa);
  const u64 header = fenriw_field(qp->qp_uk.qp_id, 0, 32) |
                     fenriw_field(FENRIW_CQP_OP_MODIFY_QP, 32, 6) | Bit(info->flag42, 42) |
                     Bit(info->flag43, 43) | Bit(info->flag44, 44) | Bit(qp->virtual_map, 45) |
                     Bit(info->flag46, 46) | Bit(info->flag47, 47) |
                     fenriw_field(qp->qp_type, 48, 2) | Bit(info->flag52, 52) |
                     Bit(info->flag53, 53) | Bit(info->flag55, 55) |
                     fenriw_field(term_flags, 56, 2) | Bit(info->flag58, 58) |
                     Bit(info->flag59, 59) | fenriw_field(info->next_iwarp_state, 60, 3) |
                     fenriw_field(Polarity(qp), 63, 1);
  fenriw_insert_wqe_hdr(wqe, header);
  fenriw_debug_buf(qp->dev, 0, "QP_MODIFY WQE", wqe, FENRIW_CQP_WQE_SIZE);
  Post(qp, post_sq);
  return FENRIW_OK;
}

fenriw_status fenriw_sc_qp_destroy(fenriw_sc_qp* qp, u64 scratch, u8 flag2, u8 flag1,
                                   u8 post_sq) {
  u64* wqe = TakeWqe(qp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  fenriw_set_64bit_val(wqe, 16, qp->hw_host_ctx_pa);
  fenriw_set_64bit_val(wqe, 40, qp->shadow_area_pa);
  const u64 header = fenriw_field(qp->qp_uk.qp_id, 0, 32) |
                     fenriw_field(FENRIW_CQP_OP_DESTROY_QP, 32, 6) |
                     fenriw_field(qp->qp_type, 48, 2) | Bit(flag1, 54) | Bit(flag2, 55) |
                     fenriw_field(Polarity(qp), 63, 1);
  fenriw_insert_wqe_hdr(wqe, header);
  fenriw_debug_buf(qp->dev, 0, "QP_DESTROY WQE", wqe, FENRIW_CQP_WQE_SIZE);
  Post(qp, post_sq);
  return FENRIW_OK;
}

fenriw_status fenriw_sc_qp_flush_wqes(fenriw_sc_qp* qp, fenriw_qp_flush_info* info, u64 scratch,
                                      u8 post_sq) {
  bool flush_rq = false;
  bool flush_sq = false;
  if (info->rq && !qp->flush_rq) {
    flush_rq = true;
    qp->flush_rq = 1;
  }
  if (info->sq && !qp->flush_sq) {
    flush_sq = true;
    qp->flush_sq = 1;
  }
  if (!flush_rq && !flush_sq) return FENRIW_OK;
  u64* wqe = TakeWqe(qp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  u64 q1 = 0;
  if (info->generate_ae) {
    q1 = fenriw_field(info->ae_code, 0, 16) | fenriw_field(info->ae_source, 16, 4);
  }
  u64 q2 = 0;
  if (info->userflushcode) {
    if (flush_sq) {
      q2 |= fenriw_field(info->sq_minor_code, 0, 16) | fenriw_field(info->sq_major_code, 16, 16);
    }
    if (flush_rq) {
      q2 |= fenriw_field(info->rq_minor_code, 32, 16) | fenriw_field(info->rq_major_code, 48, 16);
    }
  }
  fenriw_set_64bit_val(wqe, 8, q1);
  fenriw_set_64bit_val(wqe, 16, q2);
  const u64 header = fenriw_field(qp->qp_uk.qp_id, 0, 32) |
                     fenriw_field(FENRIW_CQP_OP_FLUSH_WQES, 32, 6) |
                     Bit(info->generate_ae, 59) | Bit(info->userflushcode, 60) |
                     Bit(flush_rq, 61) | Bit(flush_sq, 62) | fenriw_field(Polarity(qp), 63, 1);
  fenriw_insert_wqe_hdr(wqe, header);
  fenriw_debug_buf(qp->dev, 0, "QP_FLUSH WQE", wqe, FENRIW_CQP_WQE_SIZE);
  Post(qp, post_sq);
  return FENRIW_OK;
}

fenriw_status fenriw_sc_qp_upload_context(fenriw_sc_dev* dev, fenriw_qp_upload_info* info,
                                          u64 scratch, u8 post_sq) {
  fenriw_sc_cqp* cqp = dev->cqp;
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  fenriw_set_64bit_val(wqe, 16, info->buf_pa);
  const u64 header = fenriw_field(info->qp_id, 0, 18) |
                     fenriw_field(FENRIW_CQP_OP_UPLOAD_CONTEXT, 32, 6) |
                     fenriw_field(info->qp_type, 48, 4) | Bit(info->flag1, 61) |
                     Bit(info->flag2, 62) | fenriw_field(cqp->polarity, 63, 1);
  fenriw_insert_wqe_hdr(wqe, header);
  fenriw_debug_buf(dev, 0, "QP_UPLOAD_CTX WQE", wqe, FENRIW_CQP_WQE_SIZE);
  if (post_sq) fenriw_sc_cqp_post_sq(cqp);
  return FENRIW_OK;
}

fenriw_status fenriw_sc_suspend_qp(fenriw_sc_cqp* cqp, fenriw_sc_qp* qp, u64 scratch) {
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  const u64 header = fenriw_field(qp->qp_uk.qp_id, 0, 18) |
                     fenriw_field(FENRIW_CQP_OP_SUSPEND_QP, 32, 6) |
                     fenriw_field(cqp->polarity, 63, 1);
  fenriw_insert_wqe_hdr(wqe, header);
  fenriw_debug_buf(cqp->dev, 0, "SUSPEND_QP WQE", wqe, FENRIW_CQP_WQE_SIZE);
  fenriw_sc_cqp_post_sq(cqp);
  return FENRIW_OK;
}

fenriw_status fenriw_sc_resume_qp(fenriw_sc_cqp* cqp, fenriw_sc_qp* qp, u64 scratch) {
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  fenriw_set_64bit_val(wqe, 16, fenriw_field(qp->qs_handle, 0, 16));
  const u64 header = fenriw_field(qp->qp_uk.qp_id, 0, 18) |
                     fenriw_field(FENRIW_CQP_OP_RESUME_QP, 32, 6) |
                     fenriw_field(cqp->polarity, 63, 1);
  fenriw_insert_wqe_hdr(wqe, header);
  fenriw_debug_buf(cqp->dev, 0, "RESUME_QP WQE", wqe, FENRIW_CQP_WQE_SIZE);
  fenriw_sc_cqp_post_sq(cqp);
  return FENRIW_OK;
}

fenriw_status fenriw_sc_qp_setctx(fenriw_sc_qp* qp, u64* qp_ctx, fenriw_qp_host_ctx_info* info) {
  const fenriw_tcp_offload_info* tcp = info->tcp_info_valid ? info->tcp_info : nullptr;
  const fenriw_iwarp_offload_info* iw = info->iwarp_info_valid ? info->iwarp_info : nullptr;

  u64 q0 = fenriw_field(qp->qp_uk.rq_wqe_size, 8, 2) | Bit(qp->ctx_flag3, 28) |
           Bit(qp->ctx_flag4, 29) | Bit(qp->ctx_flag2, 30) | Bit(qp->ctx_flag1, 31) |
           fenriw_field(info->ctx_value, 32, 10) | Bit(info->ctx_flag, 47);
  u64 q3 = fenriw_field(qp->hw_rq_size, 8, 4) | fenriw_field(qp->hw_sq_size, 12, 4);
  u64 q7 = 0;
  if (iw != nullptr) {
    q0 |= fenriw_field(iw->field4, 0, 2) | fenriw_field(iw->field5, 62, 2);
    q7 |= fenriw_field(iw->field3, 48, 15);
  }
  if (tcp != nullptr) {
    q0 |= Bit(tcp->byte[0], 3) | Bit(tcp->byte[1], 4) | Bit(tcp->byte[2], 5) |
          Bit(tcp->byte[3], 7) | fenriw_field(tcp->byte[4], 12, 2) | Bit(tcp->byte[5], 15) |
          fenriw_field(tcp->byte[6], 16, 3);
    q3 |= fenriw_field(tcp->byte[7], 0, 8) | fenriw_field(tcp->byte[8], 16, 7) |
          Bit(tcp->byte[9], 23) | fenriw_field(tcp->byte[10], 24, 8) |
          fenriw_field(tcp->port1, 32, 16) | fenriw_field(tcp->port2, 48, 16);
    q7 |= fenriw_field(tcp->value4, 0, 20) | Bit(tcp->byte11, 20) | Bit(tcp->flag1, 22) |
          Bit(tcp->flag2, 23) | fenriw_field(tcp->byte12, 28, 4) |
          fenriw_field(tcp->byte14, 32, 4) | fenriw_field(tcp->byte13, 40, 4);
  }
  fenriw_set_64bit_val(qp_ctx, 0, q0);
  fenriw_set_64bit_val(qp_ctx, 8, qp->sq_pa);
  fenriw_set_64bit_val(qp_ctx, 16, qp->rq_pa);
  fenriw_set_64bit_val(qp_ctx, 24, q3);
  fenriw_set_64bit_val(qp_ctx, 56, q7);
  if (tcp != nullptr) {
    fenriw_set_64bit_val(qp_ctx, 32, tcp->addr1[3], tcp->addr1[2]);
    fenriw_set_64bit_val(qp_ctx, 40, tcp->addr1[1], tcp->addr1[0]);
    fenriw_set_64bit_val(qp_ctx, 48,
                         fenriw_field(tcp->value1, 16, 14) | fenriw_field(tcp->value2, 32, 16) |
                             fenriw_field(tcp->value3, 48, 12));
    for (u32 i = 0; i < 7; i++) {
      fenriw_set_64bit_val(qp_ctx, 72 + 8 * i, tcp->word[2 * i], tcp->word[2 * i + 1]);
    }
    fenriw_set_64bit_val(qp_ctx, 128,
                         fenriw_field(tcp->word[14], 0, 32) | fenriw_field(tcp->byte15, 48, 6));
    fenriw_set_64bit_val(qp_ctx, 184, tcp->addr2[3], tcp->addr2[2]);
    fenriw_set_64bit_val(qp_ctx, 192, tcp->addr2[1], tcp->addr2[0]);
  }
  fenriw_set_64bit_val(qp_ctx, 136,
                       fenriw_field(info->send_cq_num, 0, 17) |
                           fenriw_field(info->rcv_cq_num, 32, 17));
  if (iw != nullptr) {
    fenriw_set_64bit_val(qp_ctx, 144, qp->q2_pa);
    fenriw_set_64bit_val(qp_ctx, 152, fenriw_field(iw->field17, 0, 8));
    const u64 q20 = fenriw_field(iw->field6, 0, 7) | fenriw_field(iw->field7, 16, 2) |
                    Bit(iw->field8, 20) | Bit(iw->field9, 21) | Bit(iw->field10, 22) |
                    Bit(iw->field12, 23) | Bit(iw->field13, 24) | Bit(iw->field14, 25) |
                    Bit(iw->field15, 28) | Bit(iw->field11, 29) | Bit(iw->field16, 30) |
                    Bit(iw->field18, 31) | fenriw_field(iw->field1, 33, 9) |
                    fenriw_field(iw->field2, 48, 9);
    fenriw_set_64bit_val(qp_ctx, 160, q20);
  }
  fenriw_set_64bit_val(qp_ctx, 168, info->qp_compl_ctx);
  fenriw_set_64bit_val(qp_ctx, 176,
                       fenriw_field(qp->ctx_byte1, 0, 8) | fenriw_field(qp->ctx_byte2, 8, 8) |
                           fenriw_field(qp->qs_handle, 16, 10) |
                           fenriw_field(qp->exception_lan_queue, 32, 12));
  fenriw_debug_buf(qp->dev, 0, "QP_HOST)CTX WQE", qp_ctx, FENRIW_QP_CTX_SIZE);
  return FENRIW_OK;
}

void fenriw_sc_send_lsmm(fenriw_sc_qp* qp, void* lsmm_buf, u32 size, u32 stag) {
  WriteSlot0(qp, BufferAddress(lsmm_buf),
             fenriw_field(size, 0, 32) | fenriw_field(stag, 32, 32),
             fenriw_field(3, 32, 6) | (u64{1} << 58) | (u64{1} << 59));
  fenriw_debug_buf(qp->dev, 0, "SEND_LSMM WQE", qp->qp_uk.sq_base, 32);
}

void fenriw_sc_send_lsmm_nostag(fenriw_sc_qp* qp, void* lsmm_buf, u32 size) {
  WriteSlot0(qp, BufferAddress(lsmm_buf), fenriw_field(size, 0, 32),
             fenriw_field(3, 32, 6) | (u64{1} << 58) | (u64{1} << 59));
  fenriw_debug_buf(qp->dev, 0, "SEND_LSMM_NOSTAG WQE", qp->qp_uk.sq_base, 32);
}

void fenriw_sc_send_rtr(fenriw_sc_qp* qp, u8 read) {
  if (read) {
    WriteSlot0(qp, 0, fenriw_field(0xABCD, 32, 32), fenriw_field(1, 32, 6) | u64{0x1234});
  } else {
    WriteSlot0(qp, 0, 0, fenriw_field(0, 32, 6));
  }
  fenriw_debug_buf(qp->dev, 0, "RTR WQE", qp->qp_uk.sq_base, 32);
}
