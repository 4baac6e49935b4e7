// The RDMA engine's function-private memory set-up: the FPM query and
// commit exchanges with the firmware and their buffers, the object counts
// sized to the firmware's SD limit, the HMC function-table, resource-profile
// and static-pages commands, and the update of PE segment descriptors.
#include <cstring>

#include "fenriw_hmc.h"
#include "fenriw_vf.h"

namespace {

constexpr u64 k2M = FENRIW_HMC_DIRECT_BP_SIZE;
constexpr u32 kPollRegsFpm = 100000;
constexpr u32 kPollRegsProfile = 1000000;
constexpr u32 kPollRegsStatic = 1000;

u64 CqpHeader(const fenriw_sc_cqp* cqp, u8 opcode, u64 low = 0) {
  return low | fenriw_field(opcode, 32, 6) | fenriw_field(cqp->polarity, 63, 1);
}

bool FnIdAllowed(const fenriw_sc_dev* dev, u8 hmc_fn_id) {
  if (hmc_fn_id >= FENRIW_HMC_MAX_FN_ID) return false;
  return hmc_fn_id == dev->hmc_fn_id || hmc_fn_id >= FENRIW_HMC_FIRST_VF_FN_ID;
}

// Posts a built command unless the CQP is in error, then waits: by the
// tail register (`poll_count` reads), for the command's CCQ entry, or not.
fenriw_status PostAndWait(fenriw_sc_cqp* cqp, u8 post_sq, u8 wait_type, u8 opcode,
                          u32 poll_count) {
  u32 value = 0, tail = 0, error = 0;
  fenriw_get_cqp_reg_info(cqp, &value, &tail, &error);
  if (error) return FENRIW_ERR_CQP_COMPL_ERROR;
  if (!post_sq) return FENRIW_OK;
  fenriw_sc_cqp_post_sq(cqp);
  if (wait_type == FENRIW_CQP_WAIT_POLL_REGS) return fenriw_cqp_poll_registers(cqp, tail, poll_count);
  if (wait_type == FENRIW_CQP_WAIT_POLL_CQ) return fenriw_sc_poll_for_cqp_op_done(cqp, opcode, nullptr);
  return FENRIW_OK;
}

fenriw_status FpmCommand(fenriw_sc_cqp* cqp, u64 scratch, u8 hmc_fn_id, fenra_dma_mem* buf,
                         u8 post_sq, u8 wait_type, u8 opcode, const char* label) {
  if (cqp == nullptr || buf == nullptr) return FENRIW_ERR_BAD_PTR;
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  fenriw_set_64bit_val(wqe, 16, fenriw_field(hmc_fn_id, 0, 8));
  fenriw_set_64bit_val(wqe, 32, buf->pa);
  fenriw_insert_wqe_hdr(wqe, CqpHeader(cqp, opcode));
  fenriw_debug_buf(cqp->dev, 0, label, wqe, FENRIW_CQP_WQE_SIZE);
  return PostAndWait(cqp, post_sq, wait_type, opcode, kPollRegsFpm);
}

u64 TotalBytes(const fenriw_hmc_obj_info* obj) {
  u64 total = 0;
  for (u32 i = 0; i < FENRIW_HMC_OBJ_COUNT; i++) total += static_cast<u64>(obj[i].cnt) * obj[i].size;
  return total;
}

fenriw_status AllocateSdEntries(fenriw_sc_dev* dev, fenriw_hmc_info* hmc_info, u32 entries) {
  if (hmc_info->sd_table.addr.va != nullptr) {
    (void)fenriw_free_virt_mem(dev->hw, &hmc_info->sd_table.addr);
    hmc_info->sd_table.sd_entry = nullptr;
  }
  const fenriw_status ret = fenriw_allocate_virt_mem(
      dev->hw, &hmc_info->sd_table.addr, static_cast<u32>(sizeof(fenriw_hmc_sd_entry) * entries));
  if (ret != FENRIW_OK) return ret;
  std::memset(hmc_info->sd_table.addr.va, 0, sizeof(fenriw_hmc_sd_entry) * entries);
  hmc_info->sd_table.sd_entry = static_cast<fenriw_hmc_sd_entry*>(hmc_info->sd_table.addr.va);
  return FENRIW_OK;
}

u32 NextPowerOfTwo(u32 value) {
  u32 power = 1;
  while (power < value && power != 0x80000000u) power <<= 1;
  return power < value ? value : power;
}

}  // namespace

// ---- Buffers ----

fenriw_status fenriw_sc_parse_fpm_query_buf(u64* buf, fenriw_hmc_info* hmc_info,
                                            fenriw_hmc_fpm_misc* misc) {
  if (buf == nullptr || hmc_info == nullptr || hmc_info->hmc_obj == nullptr || misc == nullptr) {
    return FENRIW_ERR_BAD_PTR;
  }
  u64 q[16];
  for (u32 i = 0; i < 16; i++) fenriw_get_64bit_val(buf, i * 8, &q[i]);
  // The firmware's entry-size logs: a log beyond 63 names no size and the
  // whole answer is refused before anything is changed.
  for (u32 i = 1; i <= 14; i++) {
    if (fenriw_get_field(q[i], 32, 32) > 63) {
      fenriw_debug_print(nullptr, 0, "%s: entry size log %llu of qword %u refused\n", __func__,
                         static_cast<unsigned long long>(fenriw_get_field(q[i], 32, 32)), i);
      return FENRIW_ERR_INVALID_SIZE;
    }
  }
  hmc_info->first_sd_index = static_cast<u16>(fenriw_get_field(q[0], 0, 14));
  misc->max_sds = static_cast<u32>(fenriw_get_field(q[0], 32, 14));
  hmc_info->sd_table.sd_cnt = misc->max_sds + hmc_info->first_sd_index;
  fenriw_hmc_obj_info* obj = hmc_info->hmc_obj;
  for (u32 i = 0; i < FENRIW_HMC_OBJ_COUNT; i++) {
    if (i == 5) continue;  // never reported
    const u64 qword = q[i < 5 ? i + 1 : i];
    u32 max = static_cast<u32>(fenriw_get_field(qword, 0, 32));
    if (i == 0) max &= 0x7FFFF;
    if (i == 1) max &= 0x3FFFF;
    obj[i].max_cnt = max;
    obj[i].size = u64{1} << fenriw_get_field(qword, 32, 32);
  }
  misc->xf_block_size = static_cast<u32>(fenriw_get_field(q[8], 32, 32));
  misc->q1_block_size = static_cast<u32>(fenriw_get_field(q[10], 32, 32));
  misc->max_ceqs = static_cast<u32>(fenriw_get_field(q[15], 0, 8));
  misc->ht_multiplier = static_cast<u32>(fenriw_get_field(q[15], 16, 4));
  misc->timer_bucket = static_cast<u32>(fenriw_get_field(q[15], 32, 16));
  return FENRIW_OK;
}

fenriw_status fenriw_sc_parse_fpm_commit_buf(u64* buf, fenriw_hmc_obj_info* info) {
  if (buf == nullptr || info == nullptr) return FENRIW_ERR_BAD_PTR;
  for (u32 i = 0; i < FENRIW_HMC_OBJ_COUNT; i++) {
    u64 q = 0;
    fenriw_get_64bit_val(buf, i * 8, &q);
    info[i].base = fenriw_get_field(q, 32, 32) * 512;
    const u32 cnt = static_cast<u32>(fenriw_get_field(q, 0, 32));
    if (cnt != 0) info[i].cnt = cnt;
  }
  return FENRIW_OK;
}

// ---- HMC of a function ----

fenriw_status fenriw_sc_init_iw_hmc(fenriw_sc_dev* dev, u8 hmc_fn_id) {
  if (dev == nullptr) return FENRIW_ERR_BAD_PTR;
  if (!FnIdAllowed(dev, hmc_fn_id)) return FENRIW_ERR_INVALID_HMCFN_ID;
  fenriw_debug_print(dev, 0, "hmc_fn_id %u, dev->hmc_fn_id %u\n", hmc_fn_id, dev->hmc_fn_id);
  const bool own = hmc_fn_id == dev->hmc_fn_id;
  fenriw_hmc_info* hmc_info = nullptr;
  u64* query_buf = nullptr;
  fenra_dma_mem query{};
  if (own) {
    hmc_info = dev->hmc_info;
    query_buf = dev->fpm_query_buf;
    query.va = dev->fpm_query_buf;
    query.pa = dev->fpm_query_buf_pa;
    query.size = FENRIW_QUERY_FPM_BUF_SIZE;
  } else {
    fenriw_vf_dev* vf_dev = fenriw_vf_dev_from_hmc_fn_id(dev, hmc_fn_id);
    if (vf_dev == nullptr || vf_dev->vf_idx >= FENRIW_MAX_VF_PER_PF) {
      fenriw_debug_print(dev, 0, "fenriw_sc_init_iw_hmc: incorrect vf_dev\n");
      return FENRIW_ERR_BAD_PTR;
    }
    hmc_info = &vf_dev->hmc_info;
    fenriw_debug_print(dev, 0, "vf_dev %p, hmc_info %p, hmc_obj %p\n", static_cast<void*>(vf_dev),
                       static_cast<void*>(hmc_info), static_cast<void*>(hmc_info->hmc_obj));
    // The OS glue's allocation of a VF query buffer is a stub here: a
    // buffer nobody supplied is not read.
    fenra_dma_mem& vf_buf = dev->vf_fpm_query_buf[vf_dev->vf_idx];
    query_buf = static_cast<u64*>(vf_buf.va);
    if (query_buf == nullptr) return FENRIW_ERR_BAD_PTR;
  }
  if (hmc_info == nullptr || hmc_info->hmc_obj == nullptr) return FENRIW_ERR_BAD_PTR;
  hmc_info->tag = FENRIW_TAG_HMC;
  hmc_info->hmc_fn_id = hmc_fn_id;
  if (own) {
    const fenriw_status ret = fenriw_sc_query_fpm_values(dev->cqp, 0, hmc_fn_id, &query, 1,
                                                         FENRIW_CQP_WAIT_POLL_REGS);
    if (ret != FENRIW_OK) return ret;
  }
  fenriw_status ret = fenriw_sc_parse_fpm_query_buf(query_buf, hmc_info, &dev->hmc_fpm_misc);
  if (ret != FENRIW_OK) return ret;
  fenriw_debug_buf(dev, 0, "QUERY FPM BUFFER", query_buf, FENRIW_QUERY_FPM_BUF_SIZE);
  if (!own) {
    (void)fenriw_sc_parse_fpm_commit_buf(query_buf, hmc_info->hmc_obj);
    ret = AllocateSdEntries(dev, hmc_info, hmc_info->sd_table.sd_cnt + hmc_info->first_sd_index);
    if (ret != FENRIW_OK) return ret;
    fenriw_debug_print(dev, 0, "TBD: Free SD table on VF reset once implemented in the client interface!!!!");
  }
  fenriw_hmc_obj_info* obj = hmc_info->hmc_obj;
  obj[8].size = 4;
  obj[10].size = 4;
  obj[14].size = 8;
  obj[5].size = 8192;
  obj[5].max_cnt = 1;
  return FENRIW_OK;
}

fenriw_status fenriw_sc_configure_iw_fpm(fenriw_sc_dev* dev, u8 hmc_fn_id) {
  if (dev == nullptr) return FENRIW_ERR_BAD_PTR;
  if (!FnIdAllowed(dev, hmc_fn_id)) return FENRIW_ERR_INVALID_HMCFN_ID;
  const bool own = hmc_fn_id == dev->hmc_fn_id;
  fenriw_hmc_info* hmc_info = own ? dev->hmc_info : fenriw_vf_hmc_info_from_fn_id(dev, hmc_fn_id);
  if (hmc_info == nullptr || hmc_info->tag != FENRIW_TAG_HMC || hmc_info->hmc_obj == nullptr ||
      dev->fpm_commit_buf == nullptr) {
    return FENRIW_ERR_BAD_PTR;
  }
  u64* buf = dev->fpm_commit_buf;
  for (u32 i = 0; i < FENRIW_HMC_OBJ_COUNT; i++) fenriw_set_64bit_val(buf, i * 8, hmc_info->hmc_obj[i].cnt, 0);
  fenriw_set_64bit_val(buf, 5 * 8, u64{0});
  fenra_dma_mem commit{buf, dev->fpm_commit_buf_pa, FENRIW_COMMIT_FPM_BUF_SIZE};
  const fenriw_status ret =
      fenriw_sc_commit_fpm_values(dev->cqp, 0, hmc_info->hmc_fn_id, &commit, 1,
                                  own ? FENRIW_CQP_WAIT_POLL_REGS : FENRIW_CQP_WAIT_POLL_CQ);
  if (ret != FENRIW_OK) return ret;
  (void)fenriw_sc_parse_fpm_commit_buf(buf, hmc_info->hmc_obj);
  fenriw_debug_buf(dev, 0, "COMMIT FPM BUFFER", buf, FENRIW_COMMIT_FPM_BUF_SIZE);
  return FENRIW_OK;
}

fenriw_status fenriw_config_fpm_values(fenriw_sc_dev* dev, u32 qp_count) {
  if (dev == nullptr || dev->hmc_info == nullptr || dev->hmc_info->hmc_obj == nullptr) {
    return FENRIW_ERR_BAD_PTR;
  }
  dev->hmc_fpm_misc.tag = FENRIW_TAG_HMC;
  fenriw_status ret = fenriw_sc_init_iw_hmc(dev, dev->hmc_fn_id);
  if (ret != FENRIW_OK) {
    fenriw_debug_print(dev, 0, "fenriw_sc_init_iw_hmc returned error_code = %d\n", ret);
    return ret;
  }
  fenriw_hmc_info* hmc_info = dev->hmc_info;
  fenriw_hmc_obj_info* obj = hmc_info->hmc_obj;
  const fenriw_hmc_fpm_misc& misc = dev->hmc_fpm_misc;
  u64 total = TotalBytes(obj);
  fenriw_debug_print(dev, 0, "%s: FW initial max sd_count[%08lld] first_sd_index[%04d]\n", __func__,
                     static_cast<long long>(total / k2M + 1), hmc_info->first_sd_index);
  for (u32 i = 0; i < FENRIW_HMC_OBJ_COUNT; i++) obj[i].cnt = obj[i].max_cnt;
  fenriw_debug_print(dev, 0, "%s: sd_cnt %u max_sds %u\n", __func__, hmc_info->sd_table.sd_cnt,
                     misc.max_sds);
  // Block sizes of 0 from the firmware would divide by zero: refused.
  if (misc.xf_block_size == 0 || misc.q1_block_size == 0) {
    fenriw_debug_print(dev, 0, "%s: block sizes xf %u q1 %u refused\n", __func__,
                       misc.xf_block_size, misc.q1_block_size);
    return FENRIW_ERR_INVALID_SIZE;
  }

  u32 q = qp_count < obj[0].cnt ? qp_count : obj[0].cnt;
  u32 s = 512;
  u32 p = 0x80000;
  const u64 qp64 = qp_count;
  u64 sd_needed = 0;
  for (;;) {
    obj[0].cnt = q;
    obj[1].cnt = 2 * q < obj[1].cnt ? 2 * q : obj[1].cnt;
    obj[2].cnt = 0;
    const u32 power = NextPowerOfTwo(q);
    fenriw_debug_print(dev, 0, "%s: power %u q x multiplier %u\n", __func__, power,
                       q * misc.ht_multiplier);
    obj[3].cnt = power * misc.ht_multiplier;
    obj[4].cnt = obj[4].max_cnt;
    obj[5].cnt = 1;
    obj[6].cnt = s;
    obj[7].cnt = 2 * q;
    obj[8].cnt = obj[7].cnt / misc.xf_block_size;
    obj[9].cnt = 32 * q;
    obj[10].cnt = obj[9].cnt / misc.q1_block_size;
    obj[11].cnt = (q / 512 + 1) * misc.timer_bucket;
    obj[12].cnt = 0;
    obj[13].cnt = 0;
    obj[14].cnt = p;
    total = 0;
    for (u32 i = 0; i < FENRIW_HMC_OBJ_COUNT; i++) {
      const u64 bytes = static_cast<u64>(obj[i].cnt) * obj[i].size;
      total += bytes;
      fenriw_debug_print(dev, 0, "%s: i[%04d] bytes_needed[x%08llX] cnt[x%04X] size[x%08llX]\n",
                         __func__, i, static_cast<unsigned long long>(bytes), obj[i].cnt,
                         static_cast<unsigned long long>(obj[i].size));
    }
    sd_needed = total / k2M + 11;
    fenriw_debug_print(dev, 0, "%s: calculated sd_count[%08lld] first_sd_index[%04d]\n", __func__,
                       static_cast<long long>(sd_needed), hmc_info->first_sd_index);
    bool shrunk = false;
    if (q > qp64) {
      q -= qp_count;
      shrunk = true;
    }
    if (s > 10 * qp64) {
      s -= 10 * qp_count;
      shrunk = true;
    }
    if (p > 1000 * qp64) {
      p -= 1000 * qp_count;
      shrunk = true;
    }
    if (sd_needed <= misc.max_sds) break;
    // Nothing left to shrink: the floors need more SDs than the firmware has.
    if (!shrunk) {
      fenriw_debug_print(dev, 0, "%s: %llu SDs needed at the smallest counts, %u allowed\n",
                         __func__, static_cast<unsigned long long>(sd_needed), misc.max_sds);
      return FENRIW_ERR_NO_MEMORY;
    }
  }

  ret = fenriw_sc_configure_iw_fpm(dev, dev->hmc_fn_id);
  if (ret != FENRIW_OK) {
    fenriw_debug_print(dev, 0, "configure_iw_fpm returned error_cde[x%08X]\n",
                       fenriw_rd32(dev->hw, FENRIW_PFPE_CQPERRCODES));
    return ret;
  }
  total = 0;
  for (u32 i = 0; i < FENRIW_HMC_OBJ_COUNT; i++) {
    const u64 bytes = static_cast<u64>(obj[i].cnt) * obj[i].size;
    total += bytes;
    fenriw_debug_print(dev, 0, "%s i[%04d] bytes_needed[x%08llX] cnt[x%04X] size[x%08llX]\n",
                       __func__, i, static_cast<unsigned long long>(bytes), obj[i].cnt,
                       static_cast<unsigned long long>(obj[i].size));
  }
  hmc_info->sd_table.sd_cnt = static_cast<u32>(total / k2M + 1);
  ret = AllocateSdEntries(dev, hmc_info, hmc_info->sd_table.sd_cnt + hmc_info->first_sd_index + 1);
  if (ret != FENRIW_OK) {
    fenriw_debug_print(dev, 0, "%s: failed to allocate memory for sd_entry buffer\n", __func__);
    return ret;
  }
  return FENRIW_OK;
}

// ---- CQP commands ----

fenriw_status fenriw_sc_query_fpm_values(fenriw_sc_cqp* cqp, u64 scratch, u8 hmc_fn_id,
                                         fenra_dma_mem* query_fpm_mem, u8 post_sq, u8 wait_type) {
  return FpmCommand(cqp, scratch, hmc_fn_id, query_fpm_mem, post_sq, wait_type,
                    FENRIW_CQP_OP_QUERY_FPM_VALUES, "QUERY_FPM WQE");
}

fenriw_status fenriw_sc_commit_fpm_values(fenriw_sc_cqp* cqp, u64 scratch, u8 hmc_fn_id,
                                          fenra_dma_mem* commit_fpm_mem, u8 post_sq,
                                          u8 wait_type) {
  return FpmCommand(cqp, scratch, hmc_fn_id, commit_fpm_mem, post_sq, wait_type,
                    FENRIW_CQP_OP_COMMIT_FPM_VALUES, "COMMIT_FPM_VALUES WQE");
}

fenriw_status fenriw_sc_query_fpm_values_done(fenriw_sc_cqp* cqp) {
  return fenriw_sc_poll_for_cqp_op_done(cqp, FENRIW_CQP_OP_QUERY_FPM_VALUES, nullptr);
}

fenriw_status fenriw_sc_commit_fpm_values_done(fenriw_sc_cqp* cqp) {
  return fenriw_sc_poll_for_cqp_op_done(cqp, FENRIW_CQP_OP_COMMIT_FPM_VALUES, nullptr);
}

fenriw_status fenriw_sc_manage_hmc_pm_func_table_done(fenriw_sc_cqp* cqp) {
  return fenriw_sc_poll_for_cqp_op_done(cqp, FENRIW_CQP_OP_MANAGE_HMC_PM_FUNC_TABLE, nullptr);
}

fenriw_status fenriw_sc_manage_hmc_pm_func_table(fenriw_sc_cqp* cqp, u64 scratch, u8 vf_index,
                                                 u8 free_pm_fcn, u8 post_sq) {
  if (cqp == nullptr) return FENRIW_ERR_BAD_PTR;
  if (vf_index >= 127) return FENRIW_ERR_INVALID_HMCFN_INDEX;
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  fenriw_insert_wqe_hdr(wqe, CqpHeader(cqp, FENRIW_CQP_OP_MANAGE_HMC_PM_FUNC_TABLE,
                                       fenriw_field(vf_index, 0, 7) | fenriw_field(free_pm_fcn ? 1 : 0, 62, 1)));
  fenriw_debug_buf(cqp->dev, 0, "MANAGE_HMC_PM_FUNC_TABLE WQE", wqe, FENRIW_CQP_WQE_SIZE);
  if (post_sq) fenriw_sc_cqp_post_sq(cqp);
  return FENRIW_OK;
}

fenriw_status fenriw_sc_set_hmc_resource_profile(fenriw_sc_cqp* cqp, u64 scratch, u8 hmc_profile,
                                                 u8 vf_num, u8 post_sq, u8 poll_registers) {
  if (cqp == nullptr) return FENRIW_ERR_BAD_PTR;
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  fenriw_set_64bit_val(wqe, 16, fenriw_field(hmc_profile, 0, 3) | fenriw_field(vf_num, 32, 6));
  fenriw_insert_wqe_hdr(wqe, CqpHeader(cqp, FENRIW_CQP_OP_SET_HMC_RESOURCE_PROFILE));
  fenriw_debug_buf(cqp->dev, 0, "SET_HMC_RESOURCE_PROFILE WQE", wqe, FENRIW_CQP_WQE_SIZE);
  return PostAndWait(cqp, post_sq, poll_registers ? FENRIW_CQP_WAIT_POLL_REGS : FENRIW_CQP_WAIT_POLL_CQ,
                     FENRIW_CQP_OP_SET_HMC_RESOURCE_PROFILE, kPollRegsProfile);
}

fenriw_status fenriw_sc_static_hmc_pages_allocated(fenriw_sc_cqp* cqp, u64 scratch, u8 hmc_fn_id,
                                                   u8 post_sq, u8 poll_registers) {
  if (cqp == nullptr) return FENRIW_ERR_BAD_PTR;
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  fenriw_set_64bit_val(wqe, 16, fenriw_field(hmc_fn_id, 0, 6));
  fenriw_insert_wqe_hdr(wqe, CqpHeader(cqp, FENRIW_CQP_OP_SHMC_PAGES_ALLOCATED));
  fenriw_debug_buf(cqp->dev, 0, "SHMC_PAGES_ALLOCATED WQE", wqe, FENRIW_CQP_WQE_SIZE);
  return PostAndWait(cqp, post_sq, poll_registers ? FENRIW_CQP_WAIT_POLL_REGS : FENRIW_CQP_WAIT_POLL_CQ,
                     FENRIW_CQP_OP_SHMC_PAGES_ALLOCATED, kPollRegsStatic);
}

// ---- Segment descriptors ----

void fenriw_set_sd_entry(u64 pa, u32 idx, u32 type, fenriw_update_sds_entry* entry) {
  entry->data = pa | 0x800 | (type == FENRIW_SD_TYPE_PAGED ? 0 : 2) | 1;
  entry->cmd = idx | 1u << 15 | 1u << 31;
}

void fenriw_clr_sd_entry(u32 idx, u32 type, fenriw_update_sds_entry* entry) {
  entry->data = 0x800 | (type == FENRIW_SD_TYPE_PAGED ? 0 : 2);
  entry->cmd = idx | 1u << 15 | 1u << 31;
}

fenriw_status fenriw_sc_update_pe_sds_wqe(fenriw_sc_cqp* cqp, fenriw_update_sds_info* info,
                                          u64 scratch) {
  if (cqp == nullptr || info == nullptr) return FENRIW_ERR_BAD_PTR;
  // Three entries go inline, the rest into the 128-byte buffer: at most 11.
  if (info->cnt > FENRIW_MAX_SD_ENTRIES) return FENRIW_ERR_INVALID_SIZE;
  const u32 inline_cnt = info->cnt < 3 ? info->cnt : 3;
  const u32 buf_cnt = info->cnt - inline_cnt;
  if (buf_cnt != 0 && cqp->sdbuf.va == nullptr) return FENRIW_ERR_BAD_PTR;
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  fenra_memset(wqe, 0, FENRIW_CQP_WQE_SIZE, FENRA_DMA_MEM);
  u64 qword2 = fenriw_field(info->hmc_fn_id, 0, 6);
  if (buf_cnt != 0) {
    fenra_memcpy(cqp->sdbuf.va, &info->entry[3], buf_cnt * sizeof(fenriw_update_sds_entry),
                 FENRA_NONDMA_TO_DMA);
    qword2 |= cqp->sdbuf.pa;
  }
  fenriw_set_64bit_val(wqe, 16, qword2);
  if (inline_cnt >= 1) {
    fenriw_set_64bit_val(wqe, 0, u64{info->entry[0].cmd});
    fenriw_set_64bit_val(wqe, 8, info->entry[0].data);
  }
  if (inline_cnt >= 2) {
    fenriw_set_64bit_val(wqe, 32, u64{info->entry[1].cmd} | u64{1} << 63);
    fenriw_set_64bit_val(wqe, 40, info->entry[1].data);
  }
  if (inline_cnt >= 3) {
    fenriw_set_64bit_val(wqe, 48, u64{info->entry[2].cmd} | u64{1} << 63);
    fenriw_set_64bit_val(wqe, 56, info->entry[2].data);
  }
  fenriw_insert_wqe_hdr(wqe, CqpHeader(cqp, FENRIW_CQP_OP_UPDATE_PE_SDS, fenriw_field(buf_cnt, 0, 4)));
  fenriw_debug_buf(cqp->dev, 0, "UPDATE_PE_SDS WQE", wqe, FENRIW_CQP_WQE_SIZE);
  return FENRIW_OK;
}

fenriw_status fenriw_update_pe_sds(fenriw_sc_dev* dev, fenriw_update_sds_info* info, u64 scratch) {
  if (dev == nullptr || dev->cqp == nullptr) return FENRIW_ERR_BAD_PTR;
  const fenriw_status ret = fenriw_sc_update_pe_sds_wqe(dev->cqp, info, scratch);
  if (ret == FENRIW_OK) fenriw_sc_cqp_post_sq(dev->cqp);
  return ret;
}

fenriw_status fenriw_update_sds_noccq(fenriw_sc_dev* dev, fenriw_update_sds_info* info) {
  if (dev == nullptr || dev->cqp == nullptr) return FENRIW_ERR_BAD_PTR;
  fenriw_sc_cqp* cqp = dev->cqp;
  fenriw_status ret = fenriw_sc_update_pe_sds_wqe(cqp, info, 0);
  if (ret != FENRIW_OK) return ret;
  u32 value = 0, tail = 0, error = 0;
  fenriw_get_cqp_reg_info(cqp, &value, &tail, &error);
  if (error) return FENRIW_ERR_CQP_COMPL_ERROR;
  fenriw_sc_cqp_post_sq(cqp);
  return fenriw_cqp_poll_registers(cqp, tail, kPollRegsFpm);
}
