// The protocol engine's device record and control queue pair: the device
// set-up with its operation tables, the CQP ring (init, create, destroy,
// taking WQEs, the doorbell), both ways of waiting for a command (the tail
// register before the CCQ exists, the CCQ afterwards) and the command
// dispatcher with its pending list.
#include <cstring>

#include "fenriw.h"

namespace {

const fenriw_cqp_ops kCqpOps = {
    fenriw_sc_cqp_init,          fenriw_sc_cqp_create,  fenriw_sc_cqp_post_sq,
    fenriw_sc_cqp_get_next_send_wqe, fenriw_sc_cqp_destroy, fenriw_sc_poll_for_cqp_op_done,
};

const fenriw_ccq_ops kCcqOps = {
    fenriw_sc_ccq_init,        fenriw_sc_ccq_create,      fenriw_sc_ccq_destroy,
    fenriw_sc_ccq_create_done, fenriw_sc_ccq_get_cqe_info, fenriw_sc_ccq_arm,
};

const fenriw_ceq_ops kCeqOps = {
    fenriw_sc_ceq_init,   fenriw_sc_ceq_create,  fenriw_sc_cceq_create_done,
    fenriw_sc_cceq_destroy_done, fenriw_sc_cceq_create, fenriw_sc_ceq_destroy,
    fenriw_sc_process_ceq,
};

const fenriw_aeq_ops kAeqOps = {
    fenriw_sc_aeq_init,    fenriw_sc_aeq_create,         fenriw_sc_aeq_destroy,
    fenriw_sc_get_next_aeqe, fenriw_sc_repost_aeq_entries, fenriw_sc_aeq_create_done,
    fenriw_sc_aeq_destroy_done,
};

const fenriw_pd_ops kPdOps = {fenriw_sc_pd_init};

const fenriw_qp_ops kQpOps = {
    fenriw_sc_qp_init,        fenriw_sc_qp_create,        fenriw_sc_qp_modify,
    fenriw_sc_qp_destroy,     fenriw_sc_qp_flush_wqes,    fenriw_sc_qp_upload_context,
    fenriw_sc_qp_setctx,      fenriw_sc_send_lsmm,        fenriw_sc_send_lsmm_nostag,
    fenriw_sc_send_rtr,       fenriw_sc_mr_fast_register,
};

const fenriw_cq_ops kCqOps = {
    fenriw_sc_cq_init, fenriw_sc_cq_create, fenriw_sc_cq_destroy, fenriw_sc_cq_modify,
};

const fenriw_mr_ops kMrOps = {
    fenriw_sc_alloc_stag,   fenriw_sc_mr_reg_non_shared, fenriw_sc_mr_reg_shared,
    fenriw_sc_dealloc_stag, fenriw_sc_query_stag,        fenriw_sc_mw_alloc,
};

const fenriw_cqp_misc_ops kCqpMiscOps = {
    fenriw_sc_manage_push_page,
    fenriw_sc_manage_hmc_pm_func_table,
    fenriw_sc_set_hmc_resource_profile,
    fenriw_sc_commit_fpm_values,
    fenriw_sc_query_fpm_values,
    fenriw_sc_static_hmc_pages_allocated,
    fenriw_sc_add_arp_cache_entry,
    fenriw_sc_del_arp_cache_entry,
    fenriw_sc_query_arp_cache_entry,
    fenriw_sc_manage_apbvt_entry,
    fenriw_sc_manage_qhash_table_entry,
    fenriw_sc_alloc_local_mac_ipaddr_entry,
    fenriw_sc_add_local_mac_ipaddr_entry,
    fenriw_sc_del_local_mac_ipaddr_entry,
    fenriw_sc_cqp_nop,
    fenriw_sc_commit_fpm_values_done,
    fenriw_sc_query_fpm_values_done,
    fenriw_sc_manage_hmc_pm_func_table_done,
    fenriw_sc_suspend_qp,
    fenriw_sc_resume_qp,
};

const fenriw_hmc_ops kHmcOps = {
    fenriw_sc_init_iw_hmc,
    fenriw_sc_parse_fpm_query_buf,
    fenriw_sc_configure_iw_fpm,
    fenriw_sc_parse_fpm_commit_buf,
    fenriw_sc_pf_hmc_init_pble,
    fenriw_sc_pf_hmc_alloc_pble,
    fenriw_sc_pfvf_hmc_free_pble,
    fenriw_sc_pf_hmc_del_pble_objects,
    fenriw_sc_pf_hmc_pble_get_va,
    fenriw_sc_pf_hmc_pble_get_first_fpm_idx,
    fenriw_sc_create_hmc_obj,
    fenriw_sc_del_hmc_obj,
};

const fenriw_pestat_ops kPestatOps = {
    fenriw_hw_stats_init,     fenriw_hw_stat_read_32,     fenriw_hw_stat_read_64,
    fenriw_hw_stat_read_all,  fenriw_hw_stat_refresh_all,
};

const fenriw_uk_dev_ops kUkDevOps = {fenriw_cq_uk_init, fenriw_qp_uk_init};

const fenriw_vf_ops kVfOps = {fenriw_sc_manage_vf_pble_bp};

constexpr u32 kCqpRecordSize = 112;
constexpr u32 kSdBufferSize = 128;
constexpr u32 kSdBufferAlign = 256;
constexpr u32 kPollDelayUs = 10;

// The ring has no free WQE: one slot always stays empty.
bool RingFull(const fenriw_ring& r) {
  return r.size == 0 || (r.head + r.size - r.tail) % r.size == r.size - 1;
}

}  // namespace

u32 fenriw_cqp_reg(const fenriw_sc_dev* dev, u32 pf_reg, u32 vf_reg) {
  return dev->is_pf ? pf_reg : vf_reg;
}

fenriw_status fenriw_device_init_uk(fenriw_sc_dev* dev) {
  dev->dev_uk.tag = FENRIW_TAG_DEVICE;
  dev->dev_uk.ops = kUkDevOps;
  return FENRIW_OK;
}

fenriw_status fenriw_device_init_pestat(fenriw_dev_pestat* stats) {
  stats->tag = FENRIW_TAG_DEVICE;
  stats->ops = kPestatOps;
  return FENRIW_OK;
}

fenriw_status fenriw_device_init(fenriw_sc_dev* dev, fenriw_device_init_info* info) {
  if (dev == nullptr || info == nullptr || info->hw == nullptr) return FENRIW_ERR_BAD_PTR;
  fenra_init_spinlock(&dev->cqp_lock);
  fenriw_list_init(&dev->cqp_cmd_head);
  fenriw_status ret = fenriw_device_init_uk(dev);
  dev->debug_mask = info->debug_mask;
  ret = fenriw_device_init_pestat(&dev->dev_pestat);
  if (ret != FENRIW_OK) {
    fenriw_debug_print(dev, 0, "%s: fenriw_device_init_pestat failed\n", __func__);
    return ret;
  }
  dev->hmc_fn_id = info->hmc_fn_id;
  dev->qs_handle = info->qs_handle;
  dev->exception_lan_queue = info->exception_lan_queue;
  dev->is_pf = info->is_pf;
  dev->fpm_query_buf_pa = info->fpm_query_buf_pa;
  dev->fpm_query_buf = info->fpm_query_buf;
  dev->fpm_commit_buf_pa = info->fpm_commit_buf_pa;
  dev->fpm_commit_buf = info->fpm_commit_buf;
  dev->hw = info->hw;
  dev->hw->hw_addr = info->bar0;

  if (dev->is_pf) {
    dev->dev_pestat.ops.iw_hw_stat_init(&dev->dev_pestat, dev->hmc_fn_id, dev->hw, 1);
    fenra_init_spinlock(&dev->stat_lock);
  }

  if (info->is_pf) {
    const u32 val = fenriw_rd32(dev->hw, FENRIW_PFPE_DB_CHECK);
    const u32 db = (val >> 4) & 3;
    if (db != 1 && db != 2) {
      fenriw_debug_print(dev, 0, "%s: PE doorbell is not enabled in CSR val 0x%x\n", __func__, val);
      return FENRIW_ERR_BAD_CHANNEL;
    }
    dev->db_addr = info->bar0 + FENRIW_PF_DOORBELL_AREA;
  } else {
    dev->db_addr = info->bar0 + FENRIW_VF_DOORBELL_AREA;
  }

  dev->cqp_ops = &kCqpOps;
  dev->ccq_ops = &kCcqOps;
  dev->ceq_ops = &kCeqOps;
  dev->aeq_ops = &kAeqOps;
  dev->iw_pd_ops = &kPdOps;
  dev->iw_priv_qp_ops = &kQpOps;
  dev->iw_priv_cq_ops = &kCqOps;
  dev->mr_ops = &kMrOps;
  dev->cqp_misc_ops = &kCqpMiscOps;
  dev->hmc_ops = &kHmcOps;
  dev->vchnl_send = info->vchnl_send;

  if (dev->is_pf) {
    dev->vchnl_recv = fenriw_vchnl_recv_pf;
  } else {
    dev->vchnl_recv = fenriw_vchnl_recv_vf;
    u32 version = 0;
    ret = fenriw_vchnl_vf_get_ver(dev, &version);
    fenriw_debug_print(dev, 0, "%s: Get Channel version rc = 0x%0x, version is %u\n", __func__,
                       static_cast<u32>(ret), version);
    if (ret == FENRIW_OK) {
      // The HMC function id is taken only from an answered request; a failed
      // request keeps the id the device had.
      u16 hmc_fcn = 0;
      ret = fenriw_vchnl_vf_get_hmc_fcn(dev, &hmc_fcn);
      fenriw_debug_print(dev, 0, "%s Get HMC function rc = 0x%0x, hmc fcn is %u\n", __func__,
                         static_cast<u32>(ret), hmc_fcn);
      if (ret == FENRIW_OK) dev->hmc_fn_id = static_cast<u8>(hmc_fcn);
    }
  }
  dev->iw_vf_cqp_ops = &kVfOps;
  return ret;
}

// ---- The control queue pair ----

u32 fenriw_get_encoded_wqe_size(u32 wqsize, bool cqpsq) {
  u32 size = cqpsq ? 1 : 0;
  wqsize >>= 2;
  while (wqsize >>= 1) size++;
  return size;
}

fenriw_status fenriw_sc_cqp_init(fenriw_sc_cqp* cqp, fenriw_cqp_init_info* info) {
  if (cqp == nullptr || info == nullptr || info->dev == nullptr) return FENRIW_ERR_BAD_PTR;
  const u32 size = info->sq_size;
  if (size < 4 || size > 2048 || (size & (size - 1)) != 0) return FENRIW_ERR_INVALID_SIZE;
  cqp->tag = FENRIW_TAG_QP;
  cqp->size = kCqpRecordSize;
  cqp->hw_sq_size = fenriw_get_encoded_wqe_size(size, true);
  cqp->sq_size = size;
  cqp->sq_base = info->sq;
  cqp->host_ctx = info->host_ctx;
  cqp->sq_pa = info->sq_pa;
  cqp->host_ctx_pa = info->host_ctx_pa;
  cqp->dev = info->dev;
  cqp->struct_ver = info->struct_ver;
  cqp->scratch_array = info->scratch_array;
  cqp->en_datacenter_tcp = info->en_datacenter_tcp;
  cqp->hmc_profile = info->hmc_profile;
  cqp->enabled_vf_count = info->enabled_vf_count;
  cqp->polarity = 0;
  cqp->sq_ring = fenriw_ring{0, 0, size};
  info->dev->cqp = cqp;
  fenriw_debug_print(cqp->dev, 0,
                     "%s: sq_size[%04d] hw_sq_size[%04d] sq_base[%p] sq_pa[%llxh] cqp[%p] "
                     "polarity[x%04X]\n",
                     __func__, cqp->sq_size, cqp->hw_sq_size, static_cast<void*>(cqp->sq_base),
                     static_cast<unsigned long long>(cqp->sq_pa), static_cast<void*>(cqp),
                     cqp->polarity);
  return FENRIW_OK;
}

fenriw_status fenriw_sc_cqp_create(fenriw_sc_cqp* cqp, u8 disable_packed, u16* maj_err,
                                   u16* min_err) {
  fenriw_sc_dev* dev = cqp->dev;
  fenriw_status ret = fenriw_allocate_dma_mem(dev->hw, &cqp->sdbuf, kSdBufferSize, kSdBufferAlign);
  if (ret != FENRIW_OK) return ret;

  u64 q0 = fenriw_field(disable_packed, 1, 1) | fenriw_field(cqp->hw_sq_size, 8, 4) |
           fenriw_field(cqp->struct_ver, 24, 8);
  fenriw_set_64bit_val(cqp->host_ctx, 0, q0);
  fenriw_set_64bit_val(cqp->host_ctx, 8, cqp->sq_pa);
  fenriw_set_64bit_val(cqp->host_ctx, 16,
                       fenriw_field(cqp->en_datacenter_tcp, 0, 3) |
                           fenriw_field(cqp->hmc_profile, 32, 6));
  // The whole record address: a 64-bit pointer does not fit the low half.
  fenriw_set_64bit_val(cqp->host_ctx, 24, static_cast<u64>(reinterpret_cast<uintptr_t>(cqp)));
  for (u32 off = 32; off < 64; off += 8) fenriw_set_64bit_val(cqp->host_ctx, off, u64{0});
  fenriw_debug_buf(dev, 0, "CQP_HOST_CTX", cqp->host_ctx, 64);

  fenriw_wr32_reg(dev->hw, fenriw_cqp_reg(dev, FENRIW_PFPE_CCQPHIGH, FENRIW_VFPE_CCQPHIGH),
                  static_cast<u32>(cqp->host_ctx_pa >> 32));
  fenriw_wr32_reg(dev->hw, fenriw_cqp_reg(dev, FENRIW_PFPE_CCQPLOW, FENRIW_VFPE_CCQPLOW),
                  static_cast<u32>(cqp->host_ctx_pa));
  const u32 status_reg = fenriw_cqp_reg(dev, FENRIW_PFPE_CCQPSTATUS, FENRIW_VFPE_CCQPSTATUS);
  for (u32 i = 0; i < FENRIW_CQP_WAIT_POLLS; i++) {
    fenriw_usec_delay(kPollDelayUs);
    if (fenriw_rd32(dev->hw, status_reg) != 0) {
      cqp->process_cqp_sds = fenriw_update_sds_noccq;
      return FENRIW_OK;
    }
  }
  fenriw_free_dma_mem(dev->hw, &cqp->sdbuf);
  const u32 err = fenriw_rd32(dev->hw, fenriw_cqp_reg(dev, FENRIW_PFPE_CQPERRCODES,
                                                      FENRIW_VFPE_CQPERRCODES));
  if (maj_err != nullptr) *maj_err = static_cast<u16>(err >> 16);
  if (min_err != nullptr) *min_err = static_cast<u16>(err);
  return FENRIW_ERR_TIMEOUT;
}

fenriw_status fenriw_sc_cqp_destroy(fenriw_sc_cqp* cqp) {
  fenriw_sc_dev* dev = cqp->dev;
  fenriw_wr32_reg(dev->hw, fenriw_cqp_reg(dev, FENRIW_PFPE_CCQPHIGH, FENRIW_VFPE_CCQPHIGH), 0);
  fenriw_wr32_reg(dev->hw, fenriw_cqp_reg(dev, FENRIW_PFPE_CCQPLOW, FENRIW_VFPE_CCQPLOW), 0);
  const u32 status_reg = fenriw_cqp_reg(dev, FENRIW_PFPE_CCQPSTATUS, FENRIW_VFPE_CCQPSTATUS);
  fenriw_status ret = FENRIW_ERR_TIMEOUT;
  for (u32 i = 0; i < FENRIW_CQP_WAIT_POLLS; i++) {
    fenriw_usec_delay(kPollDelayUs);
    if (fenriw_rd32(dev->hw, status_reg) == 0) {
      ret = FENRIW_OK;
      break;
    }
  }
  if (cqp->sdbuf.va != nullptr) fenriw_free_dma_mem(dev->hw, &cqp->sdbuf);
  return ret;
}

bool fenriw_cqp_ring_full(fenriw_sc_cqp* cqp) {
  return cqp == nullptr || RingFull(cqp->sq_ring);
}

u64* fenriw_sc_cqp_get_next_send_wqe(fenriw_sc_cqp* cqp, u64 scratch) {
  // A device without its control queue pair takes no requests.
  if (cqp == nullptr) return nullptr;
  fenriw_ring& r = cqp->sq_ring;
  if (RingFull(r)) {
    fenriw_debug_print(cqp->dev, 0, "%s: ring is full head %x tail %x size %x\n", __func__,
                       r.head, r.tail, r.size);
    return nullptr;
  }
  const u32 index = r.head;
  r.head = (r.head + 1) % r.size;
  if (index == 0) cqp->polarity = !cqp->polarity;
  cqp->scratch_array[index] = scratch;
  u64* wqe = cqp->sq_base + (FENRIW_CQP_WQE_SIZE / 8) * index;
  fenra_memset(wqe, 0, FENRIW_CQP_WQE_SIZE, FENRA_DMA_MEM);
  return wqe;
}

fenriw_status fenriw_sc_cqp_post_sq(fenriw_sc_cqp* cqp) {
  fenriw_sc_dev* dev = cqp->dev;
  fenriw_wr32_reg(dev->hw, fenriw_cqp_reg(dev, FENRIW_PFPE_CQPDB, FENRIW_VFPE_CQPDB),
                  cqp->sq_ring.head);
  fenriw_debug_print(dev, 0, "%s: HEAD_TAIL[%04d,%04d,%04d]\n", __func__, cqp->sq_ring.head,
                     cqp->sq_ring.tail, cqp->sq_ring.size);
  return FENRIW_OK;
}

void fenriw_get_cqp_reg_info(fenriw_sc_cqp* cqp, u32* value, u32* tail, u32* error) {
  fenriw_sc_dev* dev = cqp->dev;
  const u32 v = fenriw_rd32(dev->hw, fenriw_cqp_reg(dev, FENRIW_PFPE_CQPTAIL, FENRIW_VFPE_CQPTAIL));
  if (value != nullptr) *value = v;
  if (tail != nullptr) *tail = v & FENRIW_CQPTAIL_MASK;
  if (error != nullptr) *error = (v & FENRIW_CQPTAIL_ERROR) ? 1 : 0;
}

fenriw_status fenriw_cqp_poll_registers(fenriw_sc_cqp* cqp, u32 tail, u32 count) {
  fenriw_sc_dev* dev = cqp->dev;
  for (u32 i = 0; i < count; i++) {
    u32 value = 0;
    u32 new_tail = 0;
    u32 error = 0;
    fenriw_get_cqp_reg_info(cqp, &value, &new_tail, &error);
    if (error) {
      (void)fenriw_rd32(dev->hw, fenriw_cqp_reg(dev, FENRIW_PFPE_CQPERRCODES,
                                                FENRIW_VFPE_CQPERRCODES));
      return FENRIW_ERR_CQP_COMPL_ERROR;
    }
    if (new_tail != tail) {
      cqp->sq_ring.tail = (cqp->sq_ring.tail + 1) % cqp->sq_ring.size;
      return FENRIW_OK;
    }
    fenriw_usec_delay(kPollDelayUs);
  }
  return FENRIW_ERR_TIMEOUT;
}

fenriw_status fenriw_sc_poll_for_cqp_op_done(fenriw_sc_cqp* cqp, u8 opcode,
                                             fenriw_ccq_cqe_info* info) {
  fenriw_ccq_cqe_info local{};
  if (cqp == nullptr) return FENRIW_ERR_BAD_PTR;
  fenriw_sc_cq* ccq = cqp->dev->ccq;
  if (ccq == nullptr) return FENRIW_ERR_BAD_PTR;
  fenriw_status ret = FENRIW_ERR_TIMEOUT;
  bool done = false;
  for (u32 round = 0; round < FENRIW_CQP_WAIT_POLLS && !done;) {
    if (fenriw_sc_ccq_get_cqe_info(ccq, &local) != FENRIW_OK) {
      fenriw_usec_delay(kPollDelayUs);
      round++;
      continue;
    }
    if (local.error) {
      ret = FENRIW_ERR_CQP_COMPL_ERROR;
      done = true;
    } else if (local.op_code != opcode) {
      fenriw_debug_print(cqp->dev, 0, "%s: opcode mismatch for my op code 0x%x, returned opcode %x\n",
                         __func__, opcode, local.op_code);
    } else {
      ret = FENRIW_OK;
      done = true;
    }
  }
  if (done && info != nullptr) *info = local;
  return ret;
}

fenriw_status fenriw_sc_ccq_get_cqe_info(fenriw_sc_cq* ccq, fenriw_ccq_cqe_info* info) {
  if (ccq == nullptr || info == nullptr || ccq->dev == nullptr) return FENRIW_ERR_BAD_PTR;
  const u32 entry_size = ccq->cq_uk.avoid_mem_cflct ? 64 : 32;
  u64* cqe = reinterpret_cast<u64*>(reinterpret_cast<u8*>(ccq->cq_uk.cq_base) +
                                    static_cast<size_t>(ccq->cq_uk.cq_ring.head) * entry_size);
  const u64 q3 = fenriw_get_64(cqe, 24);
  if (fenriw_get_field(q3, 63, 1) != ccq->cq_uk.polarity) return FENRIW_ERR_QUEUE_EMPTY;

  // The context is trusted only when it is the device's own CQP.
  const u64 ctx = fenriw_get_64(cqe, 8);
  fenriw_sc_cqp* cqp = ccq->dev->cqp;
  if (cqp == nullptr || ctx != static_cast<u64>(reinterpret_cast<uintptr_t>(cqp)) ||
      cqp->tag != FENRIW_TAG_QP || cqp->sq_base == nullptr || cqp->dev == nullptr ||
      cqp->dev->dev_uk.tag != FENRIW_TAG_DEVICE) {
    return FENRIW_ERR_BAD_PTR;
  }
  // The WQE index comes from the engine: it must name a slot of the ring.
  const u32 wqe_idx = static_cast<u32>(fenriw_get_field(q3, 32, 14));
  if (wqe_idx >= cqp->sq_size) return FENRIW_ERR_BAD_PTR;

  info->error = static_cast<u8>(fenriw_get_field(q3, 55, 1));
  info->min_err_code = static_cast<u16>(fenriw_get_field(q3, 0, 16));
  info->maj_err_code = info->error ? static_cast<u16>(fenriw_get_field(q3, 16, 16)) : 0;
  info->scratch = cqp->scratch_array[wqe_idx];
  info->op_ret_val = static_cast<u32>(fenriw_get_64(cqe, 16));
  const u64* wqe = cqp->sq_base + (FENRIW_CQP_WQE_SIZE / 8) * wqe_idx;
  info->op_code = static_cast<u8>(fenriw_get_field(fenriw_get_64(wqe, 24), 32, 6));
  info->cqp = cqp;

  fenriw_ring& r = ccq->cq_uk.cq_ring;
  fenriw_status ret = FENRIW_OK;
  if (r.size == 0) {
    ret = FENRIW_ERR_RING_FULL;
  } else {
    r.head = (r.head + 1) % r.size;
    if (r.head == 0) ccq->cq_uk.polarity ^= 1;
    r.tail = (r.tail + 1) % r.size;
  }
  if (ccq->cq_uk.shadow_area != nullptr) fenriw_set_64bit_val(ccq->cq_uk.shadow_area, 0, u64{r.head});
  cqp->sq_ring.tail = (cqp->sq_ring.tail + 1) % cqp->sq_ring.size;
  return ret;
}

void fenriw_sc_ccq_arm(fenriw_sc_cq* ccq) {
  fenriw_sc_dev* dev = ccq->dev;
  if (ccq->cq_uk.shadow_area != nullptr) {
    const u64 word = fenriw_get_64(ccq->cq_uk.shadow_area, 32);
    const u64 select = fenriw_get_field(word, 0, 14);
    const u64 solicited = fenriw_get_field(word, 15, 1);
    const u64 seq = (fenriw_get_field(word, 16, 2) + 1) & 3;
    const u64 next = select | (u64{1} << 14) | (solicited << 15) | (seq << 16);
    fenriw_set_64bit_val(ccq->cq_uk.shadow_area, 32, static_cast<u32>(next), 0);
  }
  fenriw_wr32_reg(dev->hw, fenriw_cqp_reg(dev, FENRIW_PFPE_CQARM, FENRIW_VFPE_CQARM),
                  ccq->cq_uk.cq_id);
}

// ---- The dispatcher ----

fenriw_status fenriw_exec_cqp_cmd(fenriw_sc_dev* dev, fenriw_cqp_request* pcmdinfo) {
  const u8 cmd = pcmdinfo->cqp_cmd;
  if (cmd < FENRIW_CQP_CMD_COUNT) dev->cqp_cmd_stats[cmd]++;
  const u8 post = pcmdinfo->post_sq;
  auto& in = pcmdinfo->in;
  switch (cmd) {
    case FENRIW_OP_DELETE_LOCAL_MAC_IPADDR_ENTRY:
      return fenriw_sc_del_local_mac_ipaddr_entry(in.del_local_mac.cqp, in.del_local_mac.scratch,
                                                  in.del_local_mac.entry_idx,
                                                  in.del_local_mac.ignore_ref_count, post);
    case FENRIW_OP_CEQ_DESTROY:
      return fenriw_sc_ceq_destroy(in.ceq.ceq, in.ceq.scratch, post);
    case FENRIW_OP_AEQ_DESTROY:
      return fenriw_sc_aeq_destroy(in.aeq.aeq, in.aeq.scratch, post);
    case FENRIW_OP_DELETE_ARP_CACHE_ENTRY:
      return fenriw_sc_del_arp_cache_entry(in.del_arp.cqp, in.del_arp.scratch, in.del_arp.arp_index,
                                           post);
    case FENRIW_OP_MANAGE_APBVT_ENTRY:
      return fenriw_sc_manage_apbvt_entry(in.apbvt.cqp, &in.apbvt.info, in.apbvt.scratch, post);
    case FENRIW_OP_CEQ_CREATE:
      return fenriw_sc_ceq_create(in.ceq.ceq, in.ceq.scratch, post);
    case FENRIW_OP_AEQ_CREATE:
      return fenriw_sc_aeq_create(in.aeq.aeq, in.aeq.scratch, post);
    case FENRIW_OP_ALLOC_LOCAL_MAC_IPADDR_ENTRY:
      return fenriw_sc_alloc_local_mac_ipaddr_entry(in.alloc_local_mac.cqp,
                                                    in.alloc_local_mac.scratch, post);
    case FENRIW_OP_ADD_LOCAL_MAC_IPADDR_ENTRY:
      return fenriw_sc_add_local_mac_ipaddr_entry(in.add_local_mac.cqp, &in.add_local_mac.info,
                                                  in.add_local_mac.scratch, post);
    case FENRIW_OP_MANAGE_QHASH_TABLE_ENTRY:
      return fenriw_sc_manage_qhash_table_entry(in.qhash.cqp, &in.qhash.info, in.qhash.scratch,
                                                post);
    case FENRIW_OP_QP_MODIFY:
      return fenriw_sc_qp_modify(in.qp_modify.qp, &in.qp_modify.info, in.qp_modify.scratch, post);
    case FENRIW_OP_QP_UPLOAD_CONTEXT:
      return fenriw_sc_qp_upload_context(in.qp_upload.dev, &in.qp_upload.info,
                                         in.qp_upload.scratch, post);
    case FENRIW_OP_CQ_CREATE:
      return fenriw_sc_cq_create(in.cq_create.cq, in.cq_create.scratch,
                                 in.cq_create.check_overflow, post);
    case FENRIW_OP_CQ_DESTROY:
      return fenriw_sc_cq_destroy(in.cq_destroy.cq, in.cq_destroy.scratch, post);
    case FENRIW_OP_QP_CREATE:
      return fenriw_sc_qp_create(in.qp_create.qp, in.qp_create.create, in.qp_create.scratch, post);
    case FENRIW_OP_QP_DESTROY:
      return fenriw_sc_qp_destroy(in.qp_destroy.qp, in.qp_destroy.scratch, in.qp_destroy.flag2,
                                  in.qp_destroy.flag1, post);
    case FENRIW_OP_ALLOC_STAG:
      return fenriw_sc_alloc_stag(in.alloc_stag.dev, &in.alloc_stag.info, in.alloc_stag.scratch,
                                  post);
    case FENRIW_OP_MR_REG_NON_SHARED:
      return fenriw_sc_mr_reg_non_shared(in.mr_reg_non_shared.dev, &in.mr_reg_non_shared.info,
                                         in.mr_reg_non_shared.scratch, post);
    case FENRIW_OP_DEALLOC_STAG:
      return fenriw_sc_dealloc_stag(in.dealloc_stag.dev, &in.dealloc_stag.info,
                                    in.dealloc_stag.scratch, post);
    case FENRIW_OP_MW_ALLOC:
      return fenriw_sc_mw_alloc(in.mw_alloc.dev, in.mw_alloc.scratch, in.mw_alloc.mw_stag_index,
                                in.mw_alloc.pd_id, post);
    case FENRIW_OP_QP_FLUSH_WQES:
      return fenriw_sc_qp_flush_wqes(in.qp_flush.qp, &in.qp_flush.info, in.qp_flush.scratch, post);
    case FENRIW_OP_ADD_ARP_CACHE_ENTRY:
      return fenriw_sc_add_arp_cache_entry(in.add_arp.cqp, &in.add_arp.info, in.add_arp.scratch,
                                           post);
    case FENRIW_OP_MANAGE_PUSH_PAGE:
      return fenriw_sc_manage_push_page(in.push_page.cqp, &in.push_page.info,
                                        in.push_page.scratch, post);
    case FENRIW_OP_UPDATE_PE_SDS:
      return fenriw_update_pe_sds(in.update_pe_sds.dev, &in.update_pe_sds.info,
                                  in.update_pe_sds.scratch);
    case FENRIW_OP_MANAGE_HMC_PM_FUNC_TABLE:
      return fenriw_sc_manage_hmc_pm_func_table(
          in.hmc_pm_func_table.dev->cqp, in.hmc_pm_func_table.scratch,
          in.hmc_pm_func_table.func_index, in.hmc_pm_func_table.free_fcn, 1);
    case FENRIW_OP_SUSPEND:
      return fenriw_sc_suspend_qp(in.suspend_resume.cqp, in.suspend_resume.qp,
                                  in.suspend_resume.scratch);
    case FENRIW_OP_RESUME:
      return fenriw_sc_resume_qp(in.suspend_resume.cqp, in.suspend_resume.qp,
                                 in.suspend_resume.scratch);
    case FENRIW_OP_MANAGE_VF_PBLE_BP:
      return fenriw_sc_manage_vf_pble_bp(in.manage_vf_pble_bp.cqp, in.manage_vf_pble_bp.info,
                                         in.manage_vf_pble_bp.scratch, 1);
    case FENRIW_OP_QUERY_FPM_VALUES:
      return fenriw_sc_query_fpm_values(in.fpm_values.cqp, in.fpm_values.scratch,
                                        in.fpm_values.hmc_fn_id, &in.fpm_values.buf, 1, 0);
    case FENRIW_OP_COMMIT_FPM_VALUES:
      return fenriw_sc_commit_fpm_values(in.fpm_values.cqp, in.fpm_values.scratch,
                                         in.fpm_values.hmc_fn_id, &in.fpm_values.buf, 1, 0);
    default:
      return FENRIW_ERR_INVALID_OPCODE;
  }
}

fenriw_status fenriw_process_cqp_cmd(fenriw_sc_dev* dev, fenriw_cqp_request* pcmdinfo) {
  fenra_acquire_spinlock(&dev->cqp_lock);
  fenriw_status ret = FENRIW_OK;
  if (!fenriw_cqp_ring_full(dev->cqp) && fenriw_list_empty(&dev->cqp_cmd_head)) {
    ret = fenriw_exec_cqp_cmd(dev, pcmdinfo);
  } else {
    fenriw_list_add_tail(&pcmdinfo->list, &dev->cqp_cmd_head);
  }
  fenra_release_spinlock(&dev->cqp_lock);
  return ret;
}

fenriw_status fenriw_process_pending_cqp_cmds(fenriw_sc_dev* dev) {
  fenriw_status ret = FENRIW_OK;
  fenra_acquire_spinlock(&dev->cqp_lock);
  while (!fenriw_list_empty(&dev->cqp_cmd_head) && !fenriw_cqp_ring_full(dev->cqp)) {
    fenriw_list_head* entry = fenriw_list_remove_head(&dev->cqp_cmd_head);
    auto* request = reinterpret_cast<fenriw_cqp_request*>(
        reinterpret_cast<u8*>(entry) - offsetof(fenriw_cqp_request, list));
    ret = fenriw_exec_cqp_cmd(dev, request);
    if (ret != FENRIW_OK) break;
  }
  fenra_release_spinlock(&dev->cqp_lock);
  return ret;
}
