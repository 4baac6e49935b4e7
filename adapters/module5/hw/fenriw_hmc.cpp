// The RDMA engine's host-memory-cache objects: ranges of one object type
// backed with host pages through the function's segment-descriptor (SD)
// and page-descriptor (PD) tables, the SDs programmed through the CQP in
// batches of 11, the adapter's PD cache invalidated, and undone again.
#include <cstring>

#include "fenriw_hmc.h"
#include "fenriw_vf.h"

namespace {

constexpr u64 k2M = FENRIW_HMC_DIRECT_BP_SIZE;
constexpr u64 k4K = FENRIW_HMC_PAGED_BP_SIZE;
constexpr u32 kPdsPerSd = FENRIW_HMC_PD_CNT_IN_SD;

bool TableUsable(const fenriw_hmc_info* hmc_info) {
  return hmc_info != nullptr && hmc_info->hmc_obj != nullptr && hmc_info->sd_table.sd_entry != nullptr;
}

// The byte range of a create or delete, and its SD and PD ranges.
struct Range {
  u64 first;
  u64 end;
  u32 sd_idx;
  u64 sd_lmt;
  u64 pd_idx;
  u64 pd_lmt;
};
Range RangeOf(const fenriw_hmc_obj_info& obj, u32 start, u32 count) {
  Range r{};
  r.first = obj.base + static_cast<u64>(start) * obj.size;
  r.end = r.first + static_cast<u64>(count) * obj.size;
  r.sd_idx = static_cast<u32>(r.first / k2M);
  r.sd_lmt = (r.end - 1) / k2M + 1;
  r.pd_idx = r.first / k4K;
  r.pd_lmt = (r.end - 1) / k4K + 1;
  return r;
}

// PD cache invalidation for an added PD (relative index) or a removed one
// (PD index), by the function's kind.
void InvalidatePfPd(fenriw_hw* hw, u32 sd_idx, u32 pd_value) {
  fenriw_wr32_reg(hw, FENRIW_PFHMC_PDINV, sd_idx | 1u << 15 | pd_value << 16);
}
void InvalidateVfPd(fenriw_hw* hw, u32 fn, u32 sd_idx, u32 pd_value) {
  fenriw_wr32_reg(hw, FenriwGlhmcVfPdinv(fn), pd_value << 16 | sd_idx);
}

fenriw_status FreePage(fenriw_hw* hw, fenra_dma_mem* mem) {
  if (mem->va == nullptr) return FENRIW_OK;
  return fenriw_free_dma_mem(hw, mem);
}

// Takes back what a create did to the SDs before `failed` after an SD add
// failed: the references it took, and the SDs it made valid with their pages.
fenriw_status UndoCreate(fenriw_sc_dev* dev, fenriw_hmc_create_obj_info* info, const Range& r,
                         u32 failed) {
  fenriw_hmc_info* hmc_info = info->hmc_info;
  fenriw_status ret = FENRIW_OK;
  for (u32 j = failed; j-- > r.sd_idx;) {
    fenriw_hmc_sd_entry* sd = &hmc_info->sd_table.sd_entry[j];
    bool made_valid = false;
    for (u32 i = 0; i < info->add_sd_cnt; i++) made_valid |= hmc_info->sd_indexes[i] == j;
    if (sd->entry_type == FENRIW_SD_TYPE_PAGED) {
      if (hmc_info == dev->hmc_info && info->rsrc_type != FENRIW_HMC_IW_PBLE &&
          sd->u.pd_table.pd_entry != nullptr) {
        const u64 lo = r.pd_idx > u64{j} * kPdsPerSd ? r.pd_idx : u64{j} * kPdsPerSd;
        const u64 hi = r.pd_lmt < u64{j + 1} * kPdsPerSd ? r.pd_lmt : u64{j + 1} * kPdsPerSd;
        for (u64 k = lo; k < hi; k++) {
          if (sd->u.pd_table.pd_entry != nullptr &&
              sd->u.pd_table.pd_entry[k % kPdsPerSd].valid) {
            (void)fenriw_remove_pd_bp(dev->hw, hmc_info, static_cast<u32>(k), info->is_pf);
          }
        }
      }
      if (made_valid && sd->u.pd_table.ref_cnt == 0) {
        (void)FreePage(dev->hw, &sd->u.pd_table.pd_page_addr);
        if (sd->u.pd_table.pd_entry_virt_mem.va != nullptr) {
          (void)fenriw_free_virt_mem(dev->hw, &sd->u.pd_table.pd_entry_virt_mem);
        }
        sd->u.pd_table.pd_entry = nullptr;
        sd->valid = 0;
        hmc_info->sd_table.use_cnt--;
      }
    } else if (sd->entry_type == FENRIW_SD_TYPE_DIRECT) {
      if (sd->u.bp.ref_cnt != 0) sd->u.bp.ref_cnt--;
      if (made_valid && sd->u.bp.ref_cnt == 0) {
        (void)FreePage(dev->hw, &sd->u.bp.addr);
        sd->valid = 0;
        hmc_info->sd_table.use_cnt--;
      }
    } else {
      ret = FENRIW_ERR_INVALID_SD_TYPE;
    }
  }
  return ret;
}

// The span from the first to the last SD a create or delete recorded (the
// recorded SDs need not be contiguous: SDs in between were already valid
// or are still in use, and the set or clear of the span skips them).
u32 RecordedSpan(const fenriw_hmc_info* hmc_info, u32 count) {
  if (count == 0) return 0;
  u32 lo = hmc_info->sd_indexes[0], hi = lo;
  for (u32 i = 1; i < count; i++) {
    if (hmc_info->sd_indexes[i] < lo) lo = hmc_info->sd_indexes[i];
    if (hmc_info->sd_indexes[i] > hi) hi = hmc_info->sd_indexes[i];
  }
  return hi - lo + 1;
}

}  // namespace

// ---- Descriptor tables ----

fenriw_status fenriw_add_sd_table_entry(fenriw_hw* hw, fenriw_hmc_info* hmc_info, u32 sd_index,
                                        u32 type, u64 direct_mode_sz) {
  if (!TableUsable(hmc_info)) return FENRIW_ERR_BAD_PTR;
  if (sd_index >= hmc_info->sd_table.sd_cnt) return FENRIW_ERR_INVALID_SD_INDEX;
  if (type != FENRIW_SD_TYPE_PAGED && type != FENRIW_SD_TYPE_DIRECT) return FENRIW_ERR_INVALID_SD_TYPE;
  fenriw_hmc_sd_entry* sd = &hmc_info->sd_table.sd_entry[sd_index];
  if (!sd->valid) {
    fenra_dma_mem mem{};
    const u64 size = type == FENRIW_SD_TYPE_PAGED ? k4K : direct_mode_sz;
    fenriw_status ret = fenriw_allocate_dma_mem(hw, &mem, size, FENRIW_HMC_PD_BP_BUF_ALIGNMENT);
    if (ret != FENRIW_OK) return ret;
    if (type == FENRIW_SD_TYPE_PAGED) {
      fenra_virt_mem array{};
      ret = fenriw_allocate_virt_mem(hw, &array, sizeof(fenriw_hmc_pd_entry) * kPdsPerSd);
      if (ret != FENRIW_OK) {
        (void)fenriw_free_dma_mem(hw, &mem);
        return ret;
      }
      std::memset(array.va, 0, sizeof(fenriw_hmc_pd_entry) * kPdsPerSd);
      sd->u.pd_table = fenriw_hmc_pd_table{};
      sd->u.pd_table.pd_entry_virt_mem = array;
      sd->u.pd_table.pd_entry = static_cast<fenriw_hmc_pd_entry*>(array.va);
      sd->u.pd_table.pd_page_addr = mem;
      sd->u.pd_table.sd_index = sd_index;
    } else {
      sd->u.bp = fenriw_hmc_bp{};
      sd->u.bp.entry_type = FENRIW_SD_TYPE_DIRECT;
      sd->u.bp.addr = mem;
      sd->u.bp.sd_pd_index = sd_index;
    }
    sd->entry_type = type;
    hmc_info->sd_table.use_cnt++;
  }
  if (sd->entry_type == FENRIW_SD_TYPE_DIRECT) sd->u.bp.ref_cnt++;
  return FENRIW_OK;
}

fenriw_status fenriw_add_pd_table_entry(fenriw_hw* hw, fenriw_hmc_info* hmc_info, u32 pd_index,
                                        fenra_dma_mem* rsrc_pg) {
  if (!TableUsable(hmc_info)) return FENRIW_ERR_BAD_PTR;
  const u32 sd_idx = pd_index / kPdsPerSd;
  if (sd_idx >= hmc_info->sd_table.sd_cnt) return FENRIW_ERR_INVALID_PAGE_DESC_INDEX;
  fenriw_hmc_sd_entry* sd = &hmc_info->sd_table.sd_entry[sd_idx];
  if (sd->entry_type != FENRIW_SD_TYPE_PAGED) return FENRIW_OK;
  fenriw_hmc_pd_table* table = &sd->u.pd_table;
  if (table->pd_entry == nullptr || table->pd_page_addr.va == nullptr) return FENRIW_ERR_BAD_PTR;
  const u32 rel = pd_index % kPdsPerSd;
  fenriw_hmc_pd_entry* pd = &table->pd_entry[rel];
  if (!pd->valid) {
    fenra_dma_mem page{};
    if (rsrc_pg != nullptr) {
      page = *rsrc_pg;
      pd->rsrc_pg = 1;
    } else {
      const fenriw_status ret = fenriw_allocate_dma_mem(hw, &page, k4K, FENRIW_HMC_PD_BP_BUF_ALIGNMENT);
      if (ret != FENRIW_OK) return ret;
      pd->rsrc_pg = 0;
    }
    pd->bp.addr = page;
    pd->bp.entry_type = FENRIW_SD_TYPE_PAGED;
    pd->bp.sd_pd_index = pd_index;
    fenriw_set_64bit_val(table->pd_page_addr.va, rel * 8, page.pa | 1);
    pd->sd_index = sd_idx;
    pd->valid = 1;
    table->ref_cnt++;
    if (hmc_info->hmc_fn_id < FENRIW_HMC_FIRST_VF_FN_ID) {
      InvalidatePfPd(hw, sd_idx, rel);
    } else {
      // The hardware record's function-id byte is 0 here: never a VF id.
      InvalidateVfPd(hw, hmc_info->hmc_fn_id, sd_idx, rel);
    }
  }
  pd->bp.ref_cnt++;
  return FENRIW_OK;
}

fenriw_status fenriw_remove_pd_bp(fenriw_hw* hw, fenriw_hmc_info* hmc_info, u32 idx, u8 is_pf) {
  if (!TableUsable(hmc_info)) return FENRIW_ERR_BAD_PTR;
  const u32 sd_idx = idx / kPdsPerSd;
  if (sd_idx >= hmc_info->sd_table.sd_cnt) return FENRIW_ERR_INVALID_PAGE_DESC_INDEX;
  fenriw_hmc_sd_entry* sd = &hmc_info->sd_table.sd_entry[sd_idx];
  if (sd->entry_type != FENRIW_SD_TYPE_PAGED) return FENRIW_ERR_INVALID_SD_TYPE;
  fenriw_hmc_pd_table* table = &sd->u.pd_table;
  if (table->pd_entry == nullptr) return FENRIW_ERR_BAD_PTR;
  const u32 rel = idx % kPdsPerSd;
  fenriw_hmc_pd_entry* pd = &table->pd_entry[rel];
  if (!pd->valid || pd->bp.ref_cnt == 0) return FENRIW_OK;
  if (--pd->bp.ref_cnt != 0) return FENRIW_OK;
  pd->valid = 0;
  table->ref_cnt--;
  fenriw_set_64bit_val(table->pd_page_addr.va, rel * 8, u64{0});
  if (is_pf) InvalidatePfPd(hw, sd_idx, idx);
  else InvalidateVfPd(hw, hmc_info->hmc_fn_id, sd_idx, idx);
  if (!pd->rsrc_pg) {
    const fenriw_status ret = fenriw_free_dma_mem(hw, &pd->bp.addr);
    if (ret != FENRIW_OK) return ret;
  }
  pd->bp.addr = fenra_dma_mem{};
  if (table->ref_cnt == 0) {
    (void)fenriw_free_virt_mem(hw, &table->pd_entry_virt_mem);
    table->pd_entry = nullptr;
  }
  return FENRIW_OK;
}

fenriw_status fenriw_prep_remove_sd_bp(fenriw_hmc_info* hmc_info, u32 idx) {
  fenriw_hmc_sd_entry* sd = &hmc_info->sd_table.sd_entry[idx];
  if (sd->u.bp.ref_cnt != 0) sd->u.bp.ref_cnt--;
  if (sd->u.bp.ref_cnt != 0) return FENRIW_ERR_NOT_IN_USE;
  hmc_info->sd_table.use_cnt--;
  sd->valid = 0;
  return FENRIW_OK;
}

fenriw_status fenriw_prep_remove_pd_page(fenriw_hmc_info* hmc_info, u32 idx) {
  fenriw_hmc_sd_entry* sd = &hmc_info->sd_table.sd_entry[idx];
  if (sd->u.pd_table.ref_cnt != 0) return FENRIW_ERR_NOT_IN_USE;
  sd->valid = 0;
  hmc_info->sd_table.use_cnt--;
  return FENRIW_OK;
}

// ---- SD programming ----

fenriw_status fenriw_hmc_sd_grp(fenriw_sc_dev* dev, fenriw_hmc_info* hmc_info, u32 sd_index,
                                u32 sd_cnt, u8 setsd) {
  if (dev == nullptr || dev->cqp == nullptr || dev->cqp->process_cqp_sds == nullptr ||
      !TableUsable(hmc_info)) {
    return FENRIW_ERR_BAD_PTR;
  }
  if (static_cast<u64>(sd_index) + sd_cnt > hmc_info->sd_table.sd_cnt) return FENRIW_ERR_INVALID_SD_INDEX;
  fenriw_update_sds_info sdinfo{};
  sdinfo.hmc_fn_id = hmc_info->hmc_fn_id;
  fenriw_status ret = FENRIW_OK;
  for (u32 j = sd_index; j < sd_index + sd_cnt; j++) {
    const fenriw_hmc_sd_entry* sd = &hmc_info->sd_table.sd_entry[j];
    if ((setsd && !sd->valid) || (!setsd && sd->valid)) continue;
    if (setsd) {
      const u64 pa = sd->entry_type == FENRIW_SD_TYPE_PAGED ? sd->u.pd_table.pd_page_addr.pa
                                                            : sd->u.bp.addr.pa;
      fenriw_set_sd_entry(pa, j, sd->entry_type, &sdinfo.entry[sdinfo.cnt]);
    } else {
      fenriw_clr_sd_entry(j, sd->entry_type, &sdinfo.entry[sdinfo.cnt]);
    }
    if (++sdinfo.cnt == FENRIW_MAX_SD_ENTRIES) {
      ret = dev->cqp->process_cqp_sds(dev, &sdinfo);
      if (ret != FENRIW_OK) {
        fenriw_debug_print(dev, 0, "fenriw_hmc_sd_grp: sd_programming failed\n");
        break;
      }
      sdinfo.cnt = 0;
    }
  }
  if (ret == FENRIW_OK && sdinfo.cnt != 0) ret = dev->cqp->process_cqp_sds(dev, &sdinfo);
  return ret;
}

fenriw_status fenriw_hmc_sd_one(fenriw_sc_dev* dev, u8 hmc_fn_id, u64 pa, u32 sd_idx, u32 type,
                                u8 setsd) {
  if (dev == nullptr || dev->cqp == nullptr || dev->cqp->process_cqp_sds == nullptr) {
    return FENRIW_ERR_BAD_PTR;
  }
  fenriw_update_sds_info sdinfo{};
  sdinfo.cnt = 1;
  sdinfo.hmc_fn_id = hmc_fn_id;
  if (setsd) fenriw_set_sd_entry(pa, sd_idx, type, &sdinfo.entry[0]);
  else fenriw_clr_sd_entry(sd_idx, type, &sdinfo.entry[0]);
  return dev->cqp->process_cqp_sds(dev, &sdinfo);
}

fenriw_status fenriw_finish_add_sd_reg(fenriw_sc_dev* dev, fenriw_hmc_create_obj_info* info) {
  const fenriw_hmc_obj_info& obj = info->hmc_info->hmc_obj[info->rsrc_type];
  if (info->start_idx >= obj.cnt) return FENRIW_ERR_INVALID_HMC_OBJ_INDEX;
  if (static_cast<u64>(info->start_idx) + info->count > obj.cnt) return FENRIW_ERR_INVALID_HMC_OBJ_COUNT;
  if (info->add_sd_cnt == 0) return FENRIW_OK;
  fenriw_hmc_info* hmc_info = info->hmc_info;
  u32 first = hmc_info->sd_indexes[0];
  for (u32 i = 1; i < info->add_sd_cnt; i++) {
    if (hmc_info->sd_indexes[i] < first) first = hmc_info->sd_indexes[i];
  }
  return fenriw_hmc_sd_grp(dev, hmc_info, first, RecordedSpan(hmc_info, info->add_sd_cnt), 1);
}

fenriw_status fenriw_finish_del_sd_reg(fenriw_sc_dev* dev, fenriw_hmc_del_obj_info* info) {
  fenriw_hmc_info* hmc_info = info->hmc_info;
  fenriw_status ret = FENRIW_OK;
  if (dev->is_pf && info->del_sd_cnt != 0) {
    u32 first = hmc_info->sd_indexes[0];
    for (u32 i = 1; i < info->del_sd_cnt; i++) {
      if (hmc_info->sd_indexes[i] < first) first = hmc_info->sd_indexes[i];
    }
    ret = fenriw_hmc_sd_grp(dev, hmc_info, first, RecordedSpan(hmc_info, info->del_sd_cnt), 0);
    if (ret != FENRIW_OK) fenriw_debug_print(dev, 0, "%s: error cqp sd sd_grp\n", __func__);
  }
  for (u32 i = 0; i < info->del_sd_cnt; i++) {
    fenriw_hmc_sd_entry* sd = &hmc_info->sd_table.sd_entry[hmc_info->sd_indexes[i]];
    fenra_dma_mem* mem = sd->entry_type == FENRIW_SD_TYPE_PAGED ? &sd->u.pd_table.pd_page_addr
                                                                : &sd->u.bp.addr;
    fenriw_status freed = FreePage(dev->hw, mem);
    // A paged SD whose PDs were never added still has its PD entry array.
    if (sd->entry_type == FENRIW_SD_TYPE_PAGED && sd->u.pd_table.pd_entry_virt_mem.va != nullptr) {
      const fenriw_status array = fenriw_free_virt_mem(dev->hw, &sd->u.pd_table.pd_entry_virt_mem);
      if (freed == FENRIW_OK) freed = array;
      sd->u.pd_table.pd_entry = nullptr;
    }
    if (freed != FENRIW_OK) {
      fenriw_debug_print(dev, 0, "%s: error cqp sd mem\n", __func__);
      ret = freed;
    }
  }
  return ret;
}

// ---- Create and delete ----

fenriw_status fenriw_sc_create_hmc_obj(fenriw_sc_dev* dev, fenriw_hmc_create_obj_info* info) {
  if (dev == nullptr || info == nullptr || info->hmc_info == nullptr ||
      info->hmc_info->hmc_obj == nullptr || info->rsrc_type >= FENRIW_HMC_OBJ_COUNT) {
    return FENRIW_ERR_BAD_PTR;
  }
  fenriw_hmc_info* hmc_info = info->hmc_info;
  const fenriw_hmc_obj_info& obj = hmc_info->hmc_obj[info->rsrc_type];
  if (info->start_idx >= obj.cnt) return FENRIW_ERR_INVALID_HMC_OBJ_INDEX;
  if (static_cast<u64>(info->start_idx) + info->count > obj.cnt) {
    fenriw_debug_print(dev, 0, "%s: error type %u, start = %u, req cnt %u, cnt = %u\n", __func__,
                       info->rsrc_type, info->start_idx, info->count, obj.cnt);
    return FENRIW_ERR_INVALID_HMC_OBJ_COUNT;
  }
  if (!dev->is_pf) {
    return fenriw_vchnl_vf_add_hmc_objs(dev, static_cast<u16>(info->rsrc_type), 0, info->count);
  }
  if (hmc_info->sd_table.sd_entry == nullptr) return FENRIW_ERR_BAD_PTR;
  info->add_sd_cnt = 0;
  if (info->count == 0) return FENRIW_OK;
  const Range r = RangeOf(obj, info->start_idx, info->count);
  // One create records at most 4096 SDs.
  if (r.sd_idx >= hmc_info->sd_table.sd_cnt || r.sd_lmt > hmc_info->sd_table.sd_cnt ||
      r.sd_lmt - r.sd_idx > FENRIW_HMC_SD_INDEX_LIST) {
    return FENRIW_ERR_INVALID_SD_INDEX;
  }
  for (u32 j = r.sd_idx; j < r.sd_lmt; j++) {
    fenriw_status ret = fenriw_add_sd_table_entry(dev->hw, hmc_info, j, info->entry_type, k2M);
    if (ret != FENRIW_OK) {
      const fenriw_status undo = UndoCreate(dev, info, r, j);
      info->add_sd_cnt = 0;
      return undo != FENRIW_OK ? undo : ret;
    }
    fenriw_hmc_sd_entry* sd = &hmc_info->sd_table.sd_entry[j];
    if (sd->entry_type == FENRIW_SD_TYPE_PAGED && hmc_info == dev->hmc_info &&
        info->rsrc_type != FENRIW_HMC_IW_PBLE) {
      const u64 lo = r.pd_idx > u64{j} * kPdsPerSd ? r.pd_idx : u64{j} * kPdsPerSd;
      const u64 hi = r.pd_lmt < u64{j + 1} * kPdsPerSd ? r.pd_lmt : u64{j + 1} * kPdsPerSd;
      for (u64 k = lo; k < hi; k++) {
        if (fenriw_add_pd_table_entry(dev->hw, hmc_info, static_cast<u32>(k), nullptr) != FENRIW_OK) {
          // Only this SD's new PDs are taken back; the create goes on.
          for (u64 i = k; i-- > lo;) {
            (void)fenriw_remove_pd_bp(dev->hw, hmc_info, static_cast<u32>(i), info->is_pf);
          }
          break;
        }
      }
    }
    if (!sd->valid) {
      hmc_info->sd_indexes[info->add_sd_cnt++] = static_cast<u16>(j);
      sd->valid = 1;
    }
  }
  return fenriw_finish_add_sd_reg(dev, info);
}

fenriw_status fenriw_sc_del_hmc_obj(fenriw_sc_dev* dev, fenriw_hmc_del_obj_info* info) {
  if (dev == nullptr || info == nullptr || info->hmc_info == nullptr ||
      info->hmc_info->hmc_obj == nullptr || info->rsrc_type >= FENRIW_HMC_OBJ_COUNT) {
    return FENRIW_ERR_BAD_PTR;
  }
  fenriw_hmc_info* hmc_info = info->hmc_info;
  const fenriw_hmc_obj_info& obj = hmc_info->hmc_obj[info->rsrc_type];
  if (info->start_idx >= obj.cnt) {
    fenriw_debug_print(dev, 0, "%s: error start_idx[%04d]  >= [type %04d].cnt[%04d]\n", __func__,
                       info->start_idx, info->rsrc_type, obj.cnt);
    return FENRIW_ERR_INVALID_HMC_OBJ_INDEX;
  }
  if (static_cast<u64>(info->start_idx) + info->count > obj.cnt) {
    fenriw_debug_print(dev, 0, "%s: error start_idx[%04d] + count %04d  >= [type %04d].cnt[%04d]\n",
                       __func__, info->start_idx, info->count, info->rsrc_type, obj.cnt);
    return FENRIW_ERR_INVALID_HMC_OBJ_COUNT;
  }
  fenriw_status kept = FENRIW_OK;
  if (!dev->is_pf) {
    kept = fenriw_vchnl_vf_del_hmc_obj(dev, static_cast<u16>(info->rsrc_type), 0, info->count);
    if (info->rsrc_type != FENRIW_HMC_IW_PBLE) return kept;
  }
  if (hmc_info->sd_table.sd_entry == nullptr) return FENRIW_ERR_BAD_PTR;
  info->del_sd_cnt = 0;
  if (info->count == 0) return kept;
  const Range r = RangeOf(obj, info->start_idx, info->count);
  for (u64 k = r.pd_idx; k < r.pd_lmt; k++) {
    const u64 sd_idx = k / kPdsPerSd;
    if (sd_idx >= hmc_info->sd_table.sd_cnt) continue;
    const fenriw_hmc_sd_entry* sd = &hmc_info->sd_table.sd_entry[sd_idx];
    if (sd->entry_type != FENRIW_SD_TYPE_PAGED || sd->u.pd_table.pd_entry == nullptr ||
        !sd->u.pd_table.pd_entry[k % kPdsPerSd].valid) {
      continue;
    }
    const fenriw_status ret = fenriw_remove_pd_bp(dev->hw, hmc_info, static_cast<u32>(k), info->is_pf);
    if (ret != FENRIW_OK) {
      fenriw_debug_print(dev, 0, "%s: error\n", __func__);
      return ret;
    }
  }
  if (r.sd_idx >= hmc_info->sd_table.sd_cnt || r.sd_lmt > hmc_info->sd_table.sd_cnt ||
      r.sd_lmt - r.sd_idx > FENRIW_HMC_SD_INDEX_LIST) {
    fenriw_debug_print(dev, 0, "%s: error invalid sd_idx\n", __func__);
    return FENRIW_ERR_INVALID_SD_INDEX;
  }
  for (u32 j = r.sd_idx; j < r.sd_lmt; j++) {
    fenriw_hmc_sd_entry* sd = &hmc_info->sd_table.sd_entry[j];
    if (!sd->valid) continue;
    fenriw_status ret;
    if (sd->entry_type == FENRIW_SD_TYPE_PAGED) ret = fenriw_prep_remove_pd_page(hmc_info, j);
    else if (sd->entry_type == FENRIW_SD_TYPE_DIRECT) ret = fenriw_prep_remove_sd_bp(hmc_info, j);
    else continue;
    if (ret == FENRIW_OK) hmc_info->sd_indexes[info->del_sd_cnt++] = static_cast<u16>(j);
    if (kept != FENRIW_OK) return kept;
  }
  return fenriw_finish_del_sd_reg(dev, info);
}

// ---- Virtual functions ----

fenriw_vf_dev* fenriw_vf_dev_from_hmc_fn_id(fenriw_sc_dev* dev, u8 hmc_fn_id) {
  if (dev == nullptr) return nullptr;
  for (fenriw_vf_dev* vf_dev : dev->vf_dev) {
    if (vf_dev != nullptr && static_cast<u8>(vf_dev->pmf_index) == hmc_fn_id) return vf_dev;
  }
  return nullptr;
}

fenriw_hmc_info* fenriw_vf_hmc_info_from_fn_id(fenriw_sc_dev* dev, u8 hmc_fn_id) {
  fenriw_vf_dev* vf_dev = fenriw_vf_dev_from_hmc_fn_id(dev, hmc_fn_id);
  return vf_dev != nullptr ? &vf_dev->hmc_info : nullptr;
}

fenriw_status fenriw_pf_init_vfhmc(fenriw_sc_dev* dev, u8 vf_hmc_fn_id, const u32* vf_cnt_array) {
  if (vf_hmc_fn_id < FENRIW_HMC_FIRST_VF_FN_ID || vf_hmc_fn_id > FENRIW_HMC_MAX_FN_ID) {
    fenriw_debug_print(dev, 0, "fenriw_pf_init_vfhmc: invalid vf_hmc_fn_id  0x%x\n", vf_hmc_fn_id);
    return FENRIW_ERR_INVALID_HMCFN_ID;
  }
  const fenriw_status ret = fenriw_sc_init_iw_hmc(dev, vf_hmc_fn_id);
  if (ret != FENRIW_OK) return ret;
  fenriw_hmc_info* hmc_info = fenriw_vf_hmc_info_from_fn_id(dev, vf_hmc_fn_id);
  if (hmc_info == nullptr || hmc_info->hmc_obj == nullptr) return FENRIW_ERR_BAD_PTR;
  for (u32 i = 0; i < FENRIW_HMC_OBJ_COUNT; i++) {
    hmc_info->hmc_obj[i].cnt = vf_cnt_array != nullptr ? vf_cnt_array[i] : hmc_info->hmc_obj[i].max_cnt;
  }
  return FENRIW_OK;
}
