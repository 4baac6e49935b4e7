// The PBLE pool: the HMC object of physical-buffer-list entries handed out
// in chunks of 32 (pool 0) or 512 (pool 1) entries, host pages added behind
// the object only when a chunk needs them, and all of a function's PBLE
// memory given back at teardown; with the virtual-function variants.
#include <initializer_list>

#include "fenriw_hmc.h"
#include "fenriw_vf.h"
#include "naldebug.h"

namespace {

constexpr u64 k2M = FENRIW_HMC_DIRECT_BP_SIZE;
constexpr u64 k4K = FENRIW_HMC_PAGED_BP_SIZE;
constexpr u32 kPdsPerSd = FENRIW_HMC_PD_CNT_IN_SD;

bool DeviceOk(const fenriw_sc_dev* dev) {
  return dev != nullptr && dev->dev_uk.tag == FENRIW_TAG_DEVICE;
}

fenriw_pble_type_info* PoolOf(fenriw_sc_dev* dev, u32 pool) {
  if (dev->pble_info == nullptr || pool > FENRIW_PBLE_POOL_4K) return nullptr;
  return &dev->pble_info->type_info[pool];
}

fenriw_hmc_info* HmcOf(fenriw_sc_dev* dev, u8 hmc_fn_id) {
  return hmc_fn_id == dev->hmc_fn_id ? dev->hmc_info : fenriw_vf_hmc_info_from_fn_id(dev, hmc_fn_id);
}

void Trace(const char* text, const fenriw_pble_type_info& t) {
  NalPrintMessage("[%s,%04d] first_fpm_idx[%04d] max_chunk_cnt[%04d] next_avail[%04d] "
                  "last_added_chunk[%04d] chunk_size[%04d]\n",
                  text, __LINE__, t.first_fpm_idx, t.max_chunk_cnt, t.next_avail,
                  static_cast<int>(t.last_added_chunk), t.chunk_size);
}

// The SD range of a function's PBLE object, bounded by its SD table.
void PbleSdRange(const fenriw_hmc_info* hmc_info, u32* first, u32* limit) {
  const fenriw_hmc_obj_info& o = hmc_info->hmc_obj[FENRIW_HMC_IW_PBLE];
  *first = *limit = 0;
  if (o.cnt == 0) return;
  const u64 lo = o.base / k2M;
  u64 hi = (o.base + o.size * o.cnt - 1) / k2M + 1;
  if (hi > hmc_info->sd_table.sd_cnt) hi = hmc_info->sd_table.sd_cnt;
  if (lo >= hi) return;
  *first = static_cast<u32>(lo);
  *limit = static_cast<u32>(hi);
}

// Chunks the next backing memory holds beyond `last_added_chunk`, clamped
// to the pool's end.
u32 Clamp(const fenriw_pble_type_info& t, u32 n) {
  const u32 cnt = t.last_added_chunk + n >= t.max_chunk_cnt ? t.max_chunk_cnt - t.last_added_chunk - 1 : n;
  NalPrintMessage("[%s,%04d] cnt_to_allocate[x%04x]\n", "fenriw_pble", __LINE__, cnt);
  return cnt;
}

void RegisterChunks(fenriw_pble_type_info& t, u64 address, u32 n) {
  for (u32 i = 1; i <= n; i++) {
    const u32 j = t.last_added_chunk + i;
    fenriw_pble_chunk_info& c = t.chunk_info[j];
    c.addr = address + static_cast<u64>(i - 1) * t.chunk_size * 8;
    c.fpm_idx = j * t.chunk_size + t.first_fpm_idx;
    c.bp_valid = 1;
    c.in_use = 0;
  }
  t.last_added_chunk += n;
}

}  // namespace

fenriw_status fenriw_sc_pf_hmc_init_pble(fenriw_sc_dev* dev) {
  if (!DeviceOk(dev)) {
    NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: fenriw_sc_pf_hmc_init_pble: bad dev ptr\n", __func__);
    return FENRIW_ERR_BAD_PTR;
  }
  fenriw_hmc_info* hmc_info = dev->hmc_info;
  if (hmc_info == nullptr || hmc_info->tag != FENRIW_TAG_HMC || hmc_info->hmc_obj == nullptr) {
    NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: fenriw_sc_pf_hmc_init_pble: bad hmc_info->signature\n",
                  __func__);
    return FENRIW_ERR_BAD_PTR;
  }
  if (dev->pble_info == nullptr) return FENRIW_ERR_BAD_PTR;
  const fenriw_hmc_obj_info& o = hmc_info->hmc_obj[FENRIW_HMC_IW_PBLE];
  const u32 p = o.cnt;
  if ((p / 1024) * 512 + (p / 64) * 32 != p) {
    NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: fenriw_sc_pf_hmc_init_pble: wrong chunk cnt calculation\n",
                  __func__);
    return FENRIW_ERR_INVALID_SIZE;
  }
  NalPrintMessage("[%s,%04d] base[%llxh] total_pble_cnt[x%04X] chunk_cnt_4k[x%04X] chunk_cnt_256[x%04X] \n",
                  __func__, __LINE__, static_cast<unsigned long long>(o.base), p, p / 1024, p / 64);
  fenriw_pble_info* info = dev->pble_info;
  info->tag = FENRIW_TAG_PBLE;
  const bool aligned = o.base % 4096 == 0;
  const u32 initial = aligned ? 0 : static_cast<u32>((4096 - o.base % 4096) / 8);
  u32 chunks_4k = p / 1024;
  if (!aligned) {
    NalPrintMessage("[%s,%04d] initial_fpm_idx[%04d] chunk_cnt_4k[%04d] \n", __func__, __LINE__, initial,
                    chunks_4k);
    if (chunks_4k != 0) chunks_4k--;
  }
  fenriw_pble_type_info& t1 = info->type_info[FENRIW_PBLE_POOL_4K];
  t1.first_fpm_idx = initial;
  t1.max_chunk_cnt = chunks_4k;
  t1.chunk_size = 512;
  fenriw_pble_type_info& t0 = info->type_info[FENRIW_PBLE_POOL_256];
  t0.first_fpm_idx = t1.max_chunk_cnt * 512 + initial;
  t0.max_chunk_cnt = p / 64;
  t0.chunk_size = 32;
  for (fenriw_pble_type_info* t : {&t0, &t1}) {
    t->next_avail = 0;
    t->last_added_chunk = FENRIW_PBLE_NONE;
  }
  for (const fenriw_pble_type_info& t : info->type_info) Trace(__func__, t);
  return FENRIW_OK;
}

fenriw_status fenriw_sc_pf_hmc_alloc_pble(fenriw_sc_dev* dev, u32 pool_type, u32* chunk_idx) {
  if (!DeviceOk(dev)) {
    NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: fenriw_sc_pf_hmc_alloc_pble: bad dev ptr\n", __func__);
    return FENRIW_ERR_BAD_PTR;
  }
  fenriw_pble_type_info* t = PoolOf(dev, pool_type);
  if (t == nullptr || t->chunk_info == nullptr) {
    NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: fenriw_sc_pf_hmc_alloc_pble: bad chunk_info ptr\n", __func__);
    return FENRIW_ERR_BAD_PTR;
  }
  u32 i = 0;
  while (i < t->max_chunk_cnt && t->chunk_info[i].in_use) i++;
  if (i >= t->max_chunk_cnt) return FENRIW_ERR_NO_PBLCHUNKS_AVAILABLE;
  if (!t->chunk_info[i].bp_valid) {
    const fenriw_status ret = fenriw_pf_hmc_add_bp_for_pble(dev, dev->hmc_fn_id, pool_type);
    if (ret != FENRIW_OK) return ret;
    // Memory was added but did not reach this chunk: it is not handed out.
    if (!t->chunk_info[i].bp_valid) return FENRIW_ERR_INVALID_SIZE_PBLE;
  }
  if (chunk_idx != nullptr) *chunk_idx = i;
  t->chunk_info[i].in_use = 1;
  NalPrintMessage("[%s,%04d] next_avail[%04d] \n", __func__, __LINE__, i);
  return FENRIW_OK;
}

fenriw_status fenriw_sc_pfvf_hmc_free_pble(fenriw_sc_dev* dev, u32 pool_type, u32 chunk_idx) {
  if (!DeviceOk(dev)) return FENRIW_ERR_BAD_PTR;
  fenriw_pble_type_info* t = PoolOf(dev, pool_type);
  if (t == nullptr || t->chunk_info == nullptr) return FENRIW_ERR_BAD_PTR;
  if (chunk_idx >= t->max_chunk_cnt) {
    NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: fenriw_sc_pfvf_hmc_free_pble: invalid pble index 0x%x\n",
                  __func__, chunk_idx);
    return FENRIW_ERR_INVALID_PBLE_INDEX;
  }
  t->chunk_info[chunk_idx].in_use = 0;
  return FENRIW_OK;
}

fenriw_status fenriw_sc_pf_hmc_pble_get_va(fenriw_sc_dev* dev, u32 pool_type, u32 chunk_idx,
                                           u64* va) {
  if (!DeviceOk(dev) || va == nullptr) return FENRIW_ERR_BAD_PTR;
  fenriw_pble_type_info* t = PoolOf(dev, pool_type);
  if (t == nullptr || t->chunk_info == nullptr) return FENRIW_ERR_BAD_PTR;
  if (chunk_idx >= t->max_chunk_cnt) {
    NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: fenriw_sc_pf_hmc_pble_get_va: invalid pble index 0x%x\n",
                  __func__, chunk_idx);
    return FENRIW_ERR_INVALID_PBLE_INDEX;
  }
  *va = t->chunk_info[chunk_idx].addr;
  NalPrintMessage("[%s,%04d] va[%llxh] \n", __func__, __LINE__, static_cast<unsigned long long>(*va));
  return FENRIW_OK;
}

fenriw_status fenriw_sc_pf_hmc_pble_get_first_fpm_idx(fenriw_sc_dev* dev, u32 pool_type,
                                                      u32 chunk_idx, u32* fpm_idx) {
  if (!DeviceOk(dev) || fpm_idx == nullptr) return FENRIW_ERR_BAD_PTR;
  fenriw_pble_type_info* t = PoolOf(dev, pool_type);
  if (t == nullptr || t->chunk_info == nullptr) return FENRIW_ERR_BAD_PTR;
  if (chunk_idx >= t->max_chunk_cnt) {
    NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: pble_get_first_fpm_idx: invalid pble index 0x%x\n",
                  __func__, chunk_idx);
    return FENRIW_ERR_INVALID_PBLE_INDEX;
  }
  *fpm_idx = t->chunk_info[chunk_idx].fpm_idx;
  NalPrintMessage("[%s,%04d] fpm_idx[%04d] \n", __func__, __LINE__, *fpm_idx);
  return FENRIW_OK;
}

fenriw_status fenriw_pf_hmc_add_bp_for_pble(fenriw_sc_dev* dev, u8 hmc_fn_id, u32 pool) {
  if (!DeviceOk(dev)) return FENRIW_ERR_BAD_PTR;
  fenriw_hmc_info* hmc_info = HmcOf(dev, hmc_fn_id);
  if (hmc_info == nullptr || hmc_info->hmc_obj == nullptr || hmc_info->sd_table.sd_entry == nullptr) {
    NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: fenriw_pf_hmc_add_bp_for_pble: bad hmc_info\n", __func__);
    return FENRIW_ERR_BAD_PTR;
  }
  fenriw_pble_type_info* t = PoolOf(dev, pool);
  if (t == nullptr || t->chunk_info == nullptr) return FENRIW_ERR_BAD_PTR;
  if (t->last_added_chunk + 1 >= t->max_chunk_cnt) return FENRIW_ERR_NO_PBLCHUNKS_AVAILABLE;
  const fenriw_hmc_obj_info& o = hmc_info->hmc_obj[FENRIW_HMC_IW_PBLE];
  const u64 fpm = static_cast<u64>(t->last_added_chunk + 1) * t->chunk_size + t->first_fpm_idx;
  const u64 a = o.base + fpm * o.size;
  const u64 sd_idx64 = a / k2M;
  if (sd_idx64 >= hmc_info->sd_table.sd_cnt) return FENRIW_ERR_INVALID_SD_INDEX;
  const u32 sd_idx = static_cast<u32>(sd_idx64);
  const u32 pd_idx = static_cast<u32>(a / k4K);
  const u32 rel = pd_idx % kPdsPerSd;
  fenriw_hmc_sd_entry* sd = &hmc_info->sd_table.sd_entry[sd_idx];
  const bool sd_was_valid = sd->valid != 0;
  if (!sd_was_valid) {
    const u32 type = rel == 0 && dev->is_pf ? FENRIW_SD_TYPE_DIRECT : FENRIW_SD_TYPE_PAGED;
    NalPrintMessage("[%s,%04d] \n", __func__, __LINE__);
    fenriw_status ret = FENRIW_ERR_INVALID_SD_TYPE;
    if (type == FENRIW_SD_TYPE_DIRECT) ret = fenriw_add_sd_table_entry(dev->hw, hmc_info, sd_idx, type, k2M);
    if (ret != FENRIW_OK) {
      ret = fenriw_add_sd_table_entry(dev->hw, hmc_info, sd_idx, FENRIW_SD_TYPE_PAGED, k2M);
      if (ret != FENRIW_OK) {
        NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: pf_hmc_add_bp_for_pble: error\n", __func__);
        return ret;
      }
    }
  }
  u64 address = 0;
  u64 program_pa = 0;
  u32 n = 0;
  bool new_pd = false;
  if (sd->entry_type == FENRIW_SD_TYPE_DIRECT) {
    const u64 offset = a % k2M;
    address = reinterpret_cast<uintptr_t>(sd->u.bp.addr.va) + offset;
    program_pa = sd->u.bp.addr.pa;
    n = pool == FENRIW_PBLE_POOL_4K ? static_cast<u32>(512 - offset / 4096)
                                    : static_cast<u32>(8192 - offset / 256);
  } else {
    fenriw_hmc_pd_table* table = &sd->u.pd_table;
    if (table->pd_entry == nullptr || !table->pd_entry[rel].valid) {
      const fenriw_status ret = fenriw_add_pd_table_entry(dev->hw, hmc_info, pd_idx, nullptr);
      if (ret != FENRIW_OK) return ret;
      new_pd = !dev->is_pf;
    }
    if (table->pd_entry == nullptr) return FENRIW_ERR_BAD_PTR;
    const u64 offset = a % k4K;
    address = reinterpret_cast<uintptr_t>(table->pd_entry[rel].bp.addr.va) + offset;
    program_pa = table->pd_page_addr.pa;
    n = pool == FENRIW_PBLE_POOL_4K ? 1 : static_cast<u32>(16 - offset / 256);
  }
  if (!sd_was_valid) {
    sd->valid = 1;
    if (dev->is_pf) {
      const fenriw_status ret =
          fenriw_hmc_sd_one(dev, hmc_info->hmc_fn_id, program_pa, sd_idx, sd->entry_type, 1);
      if (ret != FENRIW_OK) {
        NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: CQP FAILURE\n", __func__);
        return ret;
      }
    }
  }
  const u32 planned = n;
  n = Clamp(*t, n);
  if (pool == FENRIW_PBLE_POOL_4K && n != planned && n != t->max_chunk_cnt) {
    return FENRIW_ERR_INVALID_SIZE_PBLE;
  }
  if (!dev->is_pf) {
    const fenriw_status ret = fenriw_vchnl_vf_add_hmc_objs(
        dev, static_cast<u16>(FENRIW_HMC_IW_PBLE), t->first_fpm_idx, n * t->chunk_size);
    if (ret != FENRIW_OK) {
      NalPrintMessage("Add PBLEs (%u starting at 0x%08X) failed (%d)\n", n * t->chunk_size,
                      t->first_fpm_idx, ret);
      return ret;
    }
  }
  RegisterChunks(*t, address, n);
  // A VF's new PD would be reported to its PF through the OS glue's
  // manage-VF-PBLE-backing-page request, a stub that does nothing here.
  (void)new_pd;
  return FENRIW_OK;
}

fenriw_status fenriw_sc_pf_hmc_del_pble_objects(fenriw_sc_dev* dev, u8 hmc_fn_id) {
  if (dev == nullptr) return FENRIW_ERR_BAD_PTR;
  fenriw_hmc_info* hmc_info = HmcOf(dev, hmc_fn_id);
  if (hmc_info == nullptr || hmc_info->hmc_obj == nullptr || hmc_info->sd_table.sd_entry == nullptr) {
    NalDebugPrint(FENRIW_DEBUG_CATEGORY,
                  "%s: fenriw_pf_hmc_delete_pble_objects: bad hmc_info or hmc_info->sd_table.sd_entry\n",
                  __func__);
    return FENRIW_ERR_BAD_PTR;
  }
  const bool own = hmc_fn_id == dev->hmc_fn_id;
  u32 first = 0, limit = 0;
  PbleSdRange(hmc_info, &first, &limit);
  fenriw_status ret = FENRIW_OK;
  for (u32 j = first; j < limit; j++) {
    fenriw_hmc_sd_entry* sd = &hmc_info->sd_table.sd_entry[j];
    if (!sd->valid) continue;
    if (sd->entry_type == FENRIW_SD_TYPE_PAGED) {
      fenriw_hmc_pd_table* table = &sd->u.pd_table;
      for (u32 k = 0; table->pd_entry != nullptr && k < kPdsPerSd; k++) {
        fenriw_hmc_pd_entry* pd = &table->pd_entry[k];
        if (!pd->valid) continue;
        NalPrintMessage("%s,%04d] index[%04d] pd_entry[%p] rsrc_pg[%llxh] \n", __func__, __LINE__, k,
                        static_cast<void*>(pd), static_cast<unsigned long long>(pd->rsrc_pg));
        if (dev->is_pf && own) {
          fenriw_wr32_reg(dev->hw, FENRIW_PFHMC_PDINV, j | 0x8000 | k << 16);
        }
        if (!pd->rsrc_pg) (void)fenriw_free_dma_mem(dev->hw, &pd->bp.addr);
        pd->valid = 0;
        if (table->ref_cnt != 0 && --table->ref_cnt == 0) {
          NalPrintMessage("%s,%04d] calling fenriw_free_virt_mem [i=%04d,j=%04d] sd_entry[%p] "
                          "&pd_entry_virt_mem[%p] \n",
                          __func__, __LINE__, j, k, static_cast<void*>(sd),
                          static_cast<void*>(&table->pd_entry_virt_mem));
          (void)fenriw_free_virt_mem(dev->hw, &table->pd_entry_virt_mem);
          table->pd_entry = nullptr;
        }
      }
      if (table->pd_entry_virt_mem.va != nullptr) {
        (void)fenriw_free_virt_mem(dev->hw, &table->pd_entry_virt_mem);
        table->pd_entry = nullptr;
      }
      // The adapter must not keep a paged SD whose PD page is given back.
      if (dev->is_pf) {
        ret = fenriw_hmc_sd_one(dev, hmc_info->hmc_fn_id, 0, j, sd->entry_type, 0);
        if (ret != FENRIW_OK) {
          NalPrintMessage("%s,%04d] CLEAR SD CQP CMD failed\n", __func__, __LINE__);
          break;
        }
      }
      (void)fenriw_free_dma_mem(dev->hw, &table->pd_page_addr);
    } else if (sd->entry_type == FENRIW_SD_TYPE_DIRECT) {
      ret = fenriw_hmc_sd_one(dev, hmc_info->hmc_fn_id, 0, j, sd->entry_type, 0);
      if (ret != FENRIW_OK) {
        NalPrintMessage("%s,%04d] CLEAR SD CQP CMD failed\n", __func__, __LINE__);
        break;
      }
      (void)fenriw_free_dma_mem(dev->hw, &sd->u.bp.addr);
      sd->u.bp.ref_cnt = 0;
    }
    sd->valid = 0;
    hmc_info->sd_table.use_cnt--;
  }
  return ret;
}

// ---- Virtual-function variants (no caller here) ----

fenriw_status fenriw_vf_hmc_alloc_pble(fenriw_sc_dev* dev, u32 pool, u32* fpm_idx, u64* va,
                                       u32* chunk_idx) {
  if (!DeviceOk(dev)) {
    NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: fenriw_vf_hmc_alloc_pble: bad dev ptr\n", __func__);
    return FENRIW_ERR_BAD_PTR;
  }
  fenriw_pble_type_info* t = PoolOf(dev, pool);
  if (t == nullptr || t->chunk_info == nullptr || fpm_idx == nullptr || va == nullptr ||
      chunk_idx == nullptr) {
    return FENRIW_ERR_BAD_PTR;
  }
  if (t->max_chunk_cnt == 0) return FENRIW_ERR_NO_PBLCHUNKS_AVAILABLE;
  u32 i = t->next_avail % t->max_chunk_cnt;
  for (u32 seen = 0; seen < t->max_chunk_cnt; seen++, i = (i + 1) % t->max_chunk_cnt) {
    const fenriw_pble_chunk_info& c = t->chunk_info[i];
    if (c.in_use) continue;
    if (!c.bp_valid) {
      NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: fenriw_vf_hmc_alloc_pble: backing page no valid\n",
                    __func__);
      return FENRIW_ERR_INVALID_SIZE_PBLE;
    }
    *fpm_idx = c.fpm_idx;
    *va = c.addr;
    *chunk_idx = i;
    t->next_avail = (i + 1) % t->max_chunk_cnt;
    return FENRIW_OK;
  }
  return FENRIW_ERR_NO_PBLCHUNKS_AVAILABLE;
}

fenriw_status fenriw_vf_hmc_add_bp(fenriw_sc_dev* dev, fenra_dma_mem* bp, u32 sd_type, u32 pool,
                                   u32* pd_sd_idx) {
  if (pd_sd_idx == nullptr) {
    NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: fenriw_vf_hmc_add_bp: invalid pd_sd_idx 0x%p\n", __func__,
                  static_cast<void*>(pd_sd_idx));
    return FENRIW_ERR_BAD_PTR;
  }
  if (bp == nullptr) {
    NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: fenriw_vf_hmc_add_bp: bad bp ptr\n", __func__);
    return FENRIW_ERR_BAD_PTR;
  }
  if (!DeviceOk(dev)) return FENRIW_ERR_BAD_PTR;
  fenriw_hmc_info* hmc_info = dev->hmc_info;
  fenriw_pble_type_info* t = PoolOf(dev, pool);
  if (hmc_info == nullptr || hmc_info->hmc_obj == nullptr || hmc_info->sd_table.sd_entry == nullptr ||
      t == nullptr || t->chunk_info == nullptr) {
    return FENRIW_ERR_BAD_PTR;
  }
  if (t->last_added_chunk + 1 >= t->max_chunk_cnt) return FENRIW_ERR_NO_PBLCHUNKS_AVAILABLE;
  const fenriw_hmc_obj_info& o = hmc_info->hmc_obj[FENRIW_HMC_IW_PBLE];
  const u64 fpm = static_cast<u64>(t->last_added_chunk + 1) * t->chunk_size + t->first_fpm_idx;
  const u64 a = o.base + fpm * o.size;
  if (a / k2M >= hmc_info->sd_table.sd_cnt) return FENRIW_ERR_INVALID_SD_INDEX;
  const u32 sd_idx = static_cast<u32>(a / k2M);
  fenriw_hmc_sd_entry* sd = &hmc_info->sd_table.sd_entry[sd_idx];
  u32 n = 0;
  if (sd_type == FENRIW_SD_TYPE_PAGED) {
    // Nothing allocates a VF's PD entry array: never written through a missing one.
    if (sd->u.pd_table.pd_entry == nullptr) return FENRIW_ERR_BAD_PTR;
    const u32 pd_idx = static_cast<u32>(a / k4K);
    fenriw_hmc_pd_entry* pd = &sd->u.pd_table.pd_entry[pd_idx % kPdsPerSd];
    if (pd->valid) {
      NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: fenriw_vf_hmc_add_bp: invalid pble idx pd\n", __func__);
      return FENRIW_ERR_INVALID_PBLE_INDEX;
    }
    pd->bp.addr = *bp;
    pd->valid = 1;
    *pd_sd_idx = pd_idx;
    n = pool == FENRIW_PBLE_POOL_4K ? 1 : 16;
  } else if (sd_type == FENRIW_SD_TYPE_DIRECT) {
    if (sd->valid) {
      NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: fenriw_vf_hmc_add_bp: invalid pble idx sd\n", __func__);
      return FENRIW_ERR_INVALID_PBLE_INDEX;
    }
    NalPrintMessage("[%s,%04d] bp[%p] \n", __func__, __LINE__, static_cast<void*>(bp));
    sd->u.bp.addr = *bp;
    *pd_sd_idx = sd_idx;
    n = pool == FENRIW_PBLE_POOL_4K ? 512 : 8192;
  } else {
    return FENRIW_ERR_INVALID_SD_TYPE;
  }
  sd->entry_type = sd_type;
  sd->valid = 1;
  const u32 planned = n;
  n = Clamp(*t, n);
  if (pool == FENRIW_PBLE_POOL_4K && n != planned) return FENRIW_ERR_INVALID_SIZE_PBLE;
  RegisterChunks(*t, reinterpret_cast<uintptr_t>(bp->va), n);
  return FENRIW_OK;
}

fenriw_status fenriw_pf_configure_vf_bp_for_pbles(fenriw_sc_dev* dev, u8 hmc_fn_id, u32 sd_type,
                                                  u32 pd_sd_idx, u64 pa) {
  if (dev == nullptr) return FENRIW_ERR_BAD_PTR;
  if (hmc_fn_id >= FENRIW_HMC_MAX_FN_ID ||
      (hmc_fn_id != dev->hmc_fn_id && hmc_fn_id < FENRIW_HMC_FIRST_VF_FN_ID)) {
    NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: fenriw_pf_configure_vf_bp_for_pbles: invalid hmc_fn_id 0x%x\n",
                  __func__, hmc_fn_id);
    return FENRIW_ERR_INVALID_HMCFN_ID;
  }
  fenriw_hmc_info* hmc_info = HmcOf(dev, hmc_fn_id);
  if (hmc_info == nullptr || hmc_info->sd_table.sd_entry == nullptr) {
    NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: fenriw_pf_configure_vf_bp_for_pbles: invalid hmc_info\n",
                  __func__);
    return FENRIW_ERR_INVALID_HMCFN_ID;
  }
  if (sd_type == FENRIW_SD_TYPE_DIRECT) {
    if (pd_sd_idx >= hmc_info->sd_table.sd_cnt) return FENRIW_ERR_INVALID_SD_INDEX;
    fenriw_hmc_sd_entry* sd = &hmc_info->sd_table.sd_entry[pd_sd_idx];
    if (sd->valid) {
      NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: fenriw_pf_configure_vf_bp_for_pbles: invalid sd index \n",
                    __func__);
      return FENRIW_ERR_INVALID_SD_INDEX;
    }
    sd->entry_type = FENRIW_SD_TYPE_DIRECT;
    sd->u.bp.addr.pa = pa;
    sd->valid = 1;
    const fenriw_status ret = fenriw_hmc_sd_one(dev, hmc_info->hmc_fn_id, pa, pd_sd_idx, sd_type, 1);
    if (ret != FENRIW_OK) {
      NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: CQP FAILURE\n", __func__);
      return ret;
    }
    hmc_info->sd_table.use_cnt++;
    return FENRIW_OK;
  }
  // Paged: the PD entry array of a VF's SD is allocated nowhere; nothing is
  // written through a missing one (and the index is taken within its SD).
  const u32 sd_idx = pd_sd_idx / kPdsPerSd;
  if (sd_idx >= hmc_info->sd_table.sd_cnt) return FENRIW_ERR_INVALID_SD_INDEX;
  fenriw_hmc_sd_entry* sd = &hmc_info->sd_table.sd_entry[sd_idx];
  if (!sd->valid || sd->entry_type != FENRIW_SD_TYPE_PAGED || sd->u.pd_table.pd_entry == nullptr) {
    return FENRIW_ERR_BAD_PTR;
  }
  fenriw_hmc_pd_entry* pd = &sd->u.pd_table.pd_entry[pd_sd_idx % kPdsPerSd];
  if (pd->valid) return FENRIW_ERR_INVALID_PAGE_DESC_INDEX;
  pd->bp.addr.pa = pa;
  sd->u.pd_table.ref_cnt++;
  pd->valid = 1;
  return FENRIW_OK;
}

fenriw_status fenriw_pf_unconfigure_vf_pble_bp(fenriw_sc_dev* dev, u8 hmc_fn_id) {
  if (dev == nullptr) return FENRIW_ERR_BAD_PTR;
  if (hmc_fn_id >= FENRIW_HMC_MAX_FN_ID ||
      (hmc_fn_id != dev->hmc_fn_id && hmc_fn_id < FENRIW_HMC_FIRST_VF_FN_ID)) {
    NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: fenriw_pf_unconfigure_vf_pble_bp: invalid hmc_fn_id 0x%x\n",
                  __func__, hmc_fn_id);
    return FENRIW_ERR_INVALID_HMCFN_ID;
  }
  fenriw_hmc_info* hmc_info = HmcOf(dev, hmc_fn_id);
  if (hmc_info == nullptr) {
    NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: fenriw_pf_unconfigure_vf_pble_bp: bad hmc_info ptr = NULL\n",
                  __func__);
    return FENRIW_ERR_BAD_PTR;
  }
  if (hmc_info->sd_table.sd_entry == nullptr || hmc_info->hmc_obj == nullptr) {
    NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: fenriw_pf_unconfigure_vf_pble_bp: bad sd_entry ptr = NULL\n",
                  __func__);
    return FENRIW_ERR_BAD_PTR;
  }
  u32 first = 0, limit = 0;
  PbleSdRange(hmc_info, &first, &limit);
  for (u32 j = first; j < limit; j++) {
    fenriw_hmc_sd_entry* sd = &hmc_info->sd_table.sd_entry[j];
    if (!sd->valid) continue;
    if (sd->entry_type == FENRIW_SD_TYPE_DIRECT) {
      const fenriw_status ret = fenriw_hmc_sd_one(dev, hmc_info->hmc_fn_id, 0, j, sd->entry_type, 0);
      if (ret != FENRIW_OK) {
        NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: CQP FAILURE\n", __func__);
        return ret;
      }
    } else if (sd->entry_type == FENRIW_SD_TYPE_PAGED) {
      fenriw_hmc_pd_table* table = &sd->u.pd_table;
      for (u32 k = 0; dev->is_pf && table->pd_entry != nullptr && k < kPdsPerSd; k++) {
        if (table->pd_entry[k].valid) fenriw_wr32_reg(dev->hw, FENRIW_PFHMC_PDINV, j | 0x8000 | k << 16);
      }
      if (table->pd_page_addr.va != nullptr) (void)fenriw_free_dma_mem(dev->hw, &table->pd_page_addr);
    }
  }
  return FENRIW_OK;
}

void fenriw_vf_free_pbl_chunk_bp(fenriw_sc_dev* dev) {
  fenriw_hmc_info* hmc_info = dev != nullptr ? dev->hmc_info : nullptr;
  if (hmc_info == nullptr || hmc_info->hmc_obj == nullptr) {
    NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: fenriw_vf_free_pbl_chunk_bp: bad hmc_info ptr = NULL\n",
                  __func__);
    return;
  }
  if (hmc_info->sd_table.sd_entry == nullptr) {
    NalDebugPrint(FENRIW_DEBUG_CATEGORY, "%s: fenriw_vf_free_pbl_chunk_bp: bad sd_entry ptr = NULL\n",
                  __func__);
    return;
  }
  u32 first = 0, limit = 0;
  PbleSdRange(hmc_info, &first, &limit);
  for (u32 j = first; j < limit; j++) {
    fenriw_hmc_sd_entry* sd = &hmc_info->sd_table.sd_entry[j];
    if (!sd->valid) continue;
    if (sd->entry_type == FENRIW_SD_TYPE_PAGED) {
      fenriw_hmc_pd_table* table = &sd->u.pd_table;
      for (u32 k = 0; table->pd_entry != nullptr && k < kPdsPerSd; k++) {
        if (table->pd_entry[k].valid && table->pd_entry[k].bp.addr.va != nullptr) {
          (void)fenriw_free_dma_mem(dev->hw, &table->pd_entry[k].bp.addr);
        }
      }
    } else if (sd->entry_type == FENRIW_SD_TYPE_DIRECT && sd->u.bp.addr.va != nullptr) {
      (void)fenriw_free_dma_mem(dev->hw, &sd->u.bp.addr);
    }
    sd->valid = 0;
  }
}
