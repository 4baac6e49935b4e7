// Profiles of the pipeline blocks: the flow layer's profile ids mapped to
// the block's hardware profile ids, identical field vectors shared by
// reference count, the profile TCAM entries that select a profile from
// (flags, packet-type group, VSI group), and the change lists whose records
// become the sections of one build buffer sent to the firmware.
#include <cstring>

#include "harro_common.h"
#include "harro_flow.h"
#include "harro_hw.h"

namespace {

constexpr u16 kProfIdResType[HARRO_BLK_COUNT] = {0x48, 0x50, 0x58, 0x60, 0x68};

// The masks of an entry written for a profile in a VSI group: the flag
// bytes match anything, group and VSI group must match. A re-enabled entry
// takes them too, so that it matches what it matched before.
constexpr u8 kJoinValid[HARRO_TCAM_KEY_VAL_SZ] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr u8 kJoinDontCare[HARRO_TCAM_KEY_VAL_SZ] = {0xFF, 0xFF, 0x00, 0x00, 0x00};
constexpr u8 kJoinNeverMatch[HARRO_TCAM_KEY_VAL_SZ] = {0, 0, 0, 0, 0};

// A cleared entry: bit 0 of key byte 0 never matches, every other bit is
// don't care.
constexpr u8 kClearValid[HARRO_TCAM_KEY_VAL_SZ] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr u8 kClearDontCare[HARRO_TCAM_KEY_VAL_SZ] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr u8 kClearNeverMatch[HARRO_TCAM_KEY_VAL_SZ] = {0x01, 0, 0, 0, 0};

constexpr u64 Cookie(u32 low, u32 high) {
  return u64{high} << 32 | low;
}

harro_blk_info* Blk(harro_hw* hw, u8 blk) {
  harro_blk_info* b = harro_blk(hw, blk);
  if (b == nullptr || !b->is_list_init || b->es.t == nullptr || b->prof.t == nullptr) {
    return nullptr;
  }
  return b;
}

u32 FvBytes(const harro_blk_info* b) {
  return u32{b->es.fvw} * sizeof(harro_fv_word);
}

harro_fv_word* Fv(harro_blk_info* b, u8 prof_id) {
  return b->es.t + static_cast<u32>(prof_id) * b->es.fvw;
}

void Put16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}

harro_prof_map* FindMapLocked(harro_blk_info* b, u64 cookie) {
  harro_list_head* head = &b->es.prof_map;
  for (harro_list_head* e = head->next; e != head; e = e->next) {
    harro_prof_map* map = HARRO_LIST_ENTRY(e, harro_prof_map, list);
    if (map->profile_cookie == cookie) return map;
  }
  return nullptr;
}

harro_chs_chg* NewChange(harro_hw* hw) {
  return static_cast<harro_chs_chg*>(harro_malloc(hw, sizeof(harro_chs_chg)));
}

}  // namespace

// ---- Resources ----

bool harro_prof_id_res_type(u8 blk, u16* res_type) {
  if (blk >= HARRO_BLK_COUNT || res_type == nullptr) return false;
  *res_type = kProfIdResType[blk];
  return true;
}

bool harro_tcam_res_type(u8 blk, u16* res_type) {
  if (blk >= HARRO_BLK_COUNT || res_type == nullptr) return false;
  *res_type = static_cast<u16>(kProfIdResType[blk] + 1);
  return true;
}

// The firmware's index is checked against the block's table before use: an
// entry beyond it is given back and refused.
harro_status harro_alloc_tcam_ent(struct harro_hw* hw, u8 blk, u16* tcam_idx) {
  u16 type = 0;
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr || tcam_idx == nullptr || !harro_tcam_res_type(blk, &type)) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  u16 idx = 0;
  const harro_status status = harro_alloc_switch_res(hw, type, 1, true, &idx);
  if (status != HARRO_SUCCESS) return status;
  if (idx >= b->prof.count) {
    (void)harro_free_switch_res(hw, type, 1, &idx);
    return HARRO_ERR_HW_TABLE;
  }
  *tcam_idx = idx;
  return HARRO_SUCCESS;
}

harro_status harro_free_tcam_ent(struct harro_hw* hw, u8 blk, u16 tcam_idx) {
  u16 type = 0;
  if (!harro_tcam_res_type(blk, &type)) return HARRO_ERR_INVALID_PARAMETER;
  return harro_free_switch_res(hw, type, 1, &tcam_idx);
}

harro_status harro_alloc_prof_id(struct harro_hw* hw, u8 blk, u8* prof_id) {
  u16 type = 0;
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr || prof_id == nullptr || !harro_prof_id_res_type(blk, &type)) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  u16 id = 0;
  const harro_status status = harro_alloc_switch_res(hw, type, 1, false, &id);
  if (status != HARRO_SUCCESS) return status;
  if (id >= b->es.count || id > 0xFF) {
    (void)harro_free_switch_res(hw, type, 1, &id);
    return HARRO_ERR_HW_TABLE;
  }
  *prof_id = static_cast<u8>(id);
  return HARRO_SUCCESS;
}

harro_status harro_free_prof_id(struct harro_hw* hw, u8 blk, u8 prof_id) {
  u16 type = 0;
  if (!harro_prof_id_res_type(blk, &type)) return HARRO_ERR_INVALID_PARAMETER;
  const u16 id = prof_id;
  return harro_free_switch_res(hw, type, 1, &id);
}

// ---- Field vectors and reference counts ----

void harro_write_es(struct harro_hw* hw, u8 blk, u8 prof_id, const struct harro_fv_word* fv) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr || prof_id >= b->es.count) return;
  if (fv == nullptr) {
    std::memset(static_cast<void*>(Fv(b, prof_id)), 0, FvBytes(b));
  } else {
    std::memcpy(static_cast<void*>(Fv(b, prof_id)), fv, FvBytes(b));
  }
}

harro_status harro_prof_inc_ref(struct harro_hw* hw, u8 blk, u8 prof_id) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr || prof_id >= b->es.count) return HARRO_ERR_INVALID_PARAMETER;
  b->es.ref_count[prof_id]++;
  return HARRO_SUCCESS;
}

harro_status harro_prof_dec_ref(struct harro_hw* hw, u8 blk, u8 prof_id) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr || prof_id >= b->es.count) return HARRO_ERR_INVALID_PARAMETER;
  if (b->es.ref_count[prof_id] == 0) return HARRO_SUCCESS;
  if (--b->es.ref_count[prof_id] != 0) return HARRO_SUCCESS;
  harro_write_es(hw, blk, prof_id, nullptr);
  b->es.written[prof_id] = 0;
  return harro_free_prof_id(hw, blk, prof_id);
}

harro_status harro_find_prof_by_fv(struct harro_hw* hw, u8 blk, const struct harro_fv_word* fv,
                                   u8* prof_id) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr || fv == nullptr || prof_id == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  const u16 count = b->es.count < 256 ? b->es.count : 256;
  for (u16 i = 0; i < count; i++) {
    if (std::memcmp(Fv(b, static_cast<u8>(i)), fv, FvBytes(b)) == 0) {
      *prof_id = static_cast<u8>(i);
      return HARRO_SUCCESS;
    }
  }
  return HARRO_ERR_DOES_NOT_EXIST;
}

// ---- The profile map ----

harro_status harro_add_prof(struct harro_hw* hw, u8 blk, u32 id_low, u32 id_high,
                            const harro_bitmap_t* ptypes, const struct harro_fv_word* es) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr || ptypes == nullptr || es == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_acquire_lock(&b->es.prof_map_lock);
  u8 prof_id = 0;
  harro_status status = HARRO_SUCCESS;
  if (harro_find_prof_by_fv(hw, blk, es, &prof_id) != HARRO_SUCCESS) {
    status = harro_alloc_prof_id(hw, blk, &prof_id);
    if (status != HARRO_SUCCESS) {
      harro_release_lock(&b->es.prof_map_lock);
      return status;
    }
    harro_write_es(hw, blk, prof_id, es);
  }
  status = harro_prof_inc_ref(hw, blk, prof_id);
  if (status != HARRO_SUCCESS) {
    harro_release_lock(&b->es.prof_map_lock);
    return status;
  }
  auto* map = static_cast<harro_prof_map*>(harro_malloc(hw, sizeof(harro_prof_map)));
  if (map == nullptr) {
    // Undo the raise; a profile id allocated above goes back with it.
    (void)harro_prof_dec_ref(hw, blk, prof_id);
    harro_release_lock(&b->es.prof_map_lock);
    return HARRO_ERR_NO_MEMORY;
  }
  map->profile_cookie = Cookie(id_low, id_high);
  map->context = 0;
  map->prof_id = prof_id;
  map->ptg_cnt = 0;
  harro_declare_bitmap(seen, HARRO_MAX_PTGS) = {};
  for (u16 ptype = 0; ptype < HARRO_XLT1_CNT && map->ptg_cnt < HARRO_MAX_PTGS_PER_PROF; ptype++) {
    if (!harro_is_bit_set(ptypes, ptype)) continue;
    u8 ptg = 0;
    if (harro_ptg_find_ptype(hw, blk, ptype, &ptg) != HARRO_SUCCESS) continue;
    if (harro_is_bit_set(seen, ptg)) continue;
    harro_set_bit(ptg, seen);
    map->ptg[map->ptg_cnt++] = ptg;
  }
  harro_list_add_tail(&map->list, &b->es.prof_map);
  harro_release_lock(&b->es.prof_map_lock);
  return HARRO_SUCCESS;
}

struct harro_prof_map* harro_find_prof_map(struct harro_hw* hw, u8 blk, u32 id_low, u32 id_high) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr) return nullptr;
  harro_acquire_lock(&b->es.prof_map_lock);
  harro_prof_map* map = FindMapLocked(b, Cookie(id_low, id_high));
  harro_release_lock(&b->es.prof_map_lock);
  return map;
}

struct harro_prof_map* harro_set_prof_context(struct harro_hw* hw, u8 blk, u32 id_low, u32 id_high,
                                              u64 context) {
  harro_prof_map* map = harro_find_prof_map(hw, blk, id_low, id_high);
  if (map != nullptr) map->context = context;
  return map;
}

struct harro_prof_map* harro_get_prof_context(struct harro_hw* hw, u8 blk, u32 id_low, u32 id_high,
                                              u64* context) {
  harro_prof_map* map = harro_find_prof_map(hw, blk, id_low, id_high);
  if (map != nullptr && context != nullptr) *context = map->context;
  return map;
}

harro_status harro_rem_prof(struct harro_hw* hw, u8 blk, u32 id_low, u32 id_high) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_acquire_lock(&b->es.prof_map_lock);
  harro_prof_map* map = FindMapLocked(b, Cookie(id_low, id_high));
  if (map == nullptr) {
    harro_release_lock(&b->es.prof_map_lock);
    return HARRO_ERR_DOES_NOT_EXIST;
  }
  const harro_status status = harro_rem_prof_from_all_vsigs(hw, blk, id_low, id_high);
  if (status != HARRO_SUCCESS) {
    harro_release_lock(&b->es.prof_map_lock);
    return status;
  }
  (void)harro_prof_dec_ref(hw, blk, map->prof_id);
  harro_list_del(&map->list);
  harro_free(hw, map);
  harro_release_lock(&b->es.prof_map_lock);
  return HARRO_SUCCESS;
}

void harro_free_prof_map(struct harro_hw* hw, u8 blk) {
  harro_blk_info* b = harro_blk(hw, blk);
  if (b == nullptr || !b->is_list_init) return;
  harro_acquire_lock(&b->es.prof_map_lock);
  while (!harro_list_empty(&b->es.prof_map)) {
    harro_list_head* e = b->es.prof_map.next;
    harro_list_del(e);
    harro_free(hw, HARRO_LIST_ENTRY(e, harro_prof_map, list));
  }
  harro_release_lock(&b->es.prof_map_lock);
}

// ---- TCAM entries ----

harro_status harro_prof_gen_key(struct harro_hw* hw, u8 blk, u8 ptg, u16 vsig, u8 cdid, u16 flags,
                                const u8 vl_msk[HARRO_TCAM_KEY_VAL_SZ],
                                const u8 dc_msk[HARRO_TCAM_KEY_VAL_SZ],
                                const u8 nm_msk[HARRO_TCAM_KEY_VAL_SZ], u8 key[HARRO_TCAM_KEY_SZ]) {
  (void)hw;
  (void)blk;
  (void)cdid;  // the key has no field for it
  u8 inkey[HARRO_TCAM_KEY_VAL_SZ];
  Put16(inkey, flags);
  inkey[2] = ptg;
  Put16(inkey + 3, vsig);
  return harro_set_key(key, HARRO_TCAM_KEY_SZ, inkey, vl_msk, dc_msk, nm_msk, 0,
                       HARRO_TCAM_KEY_VAL_SZ);
}

harro_status harro_tcam_write_entry(struct harro_hw* hw, u8 blk, u16 idx, u8 prof_id, u8 ptg,
                                    u16 vsig, u8 cdid, u16 flags,
                                    const u8 vl_msk[HARRO_TCAM_KEY_VAL_SZ],
                                    const u8 dc_msk[HARRO_TCAM_KEY_VAL_SZ],
                                    const u8 nm_msk[HARRO_TCAM_KEY_VAL_SZ]) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr || idx >= b->prof.count) return HARRO_ERR_INVALID_PARAMETER;
  harro_prof_tcam_entry& entry = b->prof.t[idx];
  const harro_status status =
      harro_prof_gen_key(hw, blk, ptg, vsig, cdid, flags, vl_msk, dc_msk, nm_msk, entry.key);
  if (status == HARRO_SUCCESS) {
    entry.addr = idx;
    entry.prof_id = prof_id;
  }
  return status;
}

harro_status harro_tcam_clear_entry(struct harro_hw* hw, u8 blk, u16 idx) {
  const harro_status status = harro_tcam_write_entry(hw, blk, idx, 0, 0, 0, 0, 0, kClearValid,
                                                     kClearDontCare, kClearNeverMatch);
  if (status != HARRO_SUCCESS) return status;
  return harro_free_tcam_ent(hw, blk, idx);
}

harro_status harro_release_prof_tcams(struct harro_hw* hw, u8 blk, struct harro_vsig_prof* prof) {
  if (prof == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  const u8 count =
      prof->tcam_count < HARRO_MAX_PTGS_PER_PROF ? prof->tcam_count : HARRO_MAX_PTGS_PER_PROF;
  for (u8 i = 0; i < count; i++) {
    harro_tcam_inf& t = prof->tcam[i];
    if (!t.in_use) continue;
    t.in_use = 0;
    if (harro_tcam_clear_entry(hw, blk, t.tcam_idx) != HARRO_SUCCESS) return HARRO_ERR_HW_TABLE;
  }
  return HARRO_SUCCESS;
}

harro_status harro_prof_tcam_ena_dis(struct harro_hw* hw, u8 blk, bool enable, u16 vsig,
                                     struct harro_tcam_inf* tcam, struct harro_list_head* chg) {
  if (tcam == nullptr || chg == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  if (!enable) {
    const harro_status status = harro_free_tcam_ent(hw, blk, tcam->tcam_idx);
    tcam->tcam_idx = 0;
    tcam->in_use = 0;
    return status;
  }
  harro_status status = harro_alloc_tcam_ent(hw, blk, &tcam->tcam_idx);
  if (status != HARRO_SUCCESS) return status;
  harro_chs_chg* p = NewChange(hw);
  if (p == nullptr) {
    (void)harro_free_tcam_ent(hw, blk, tcam->tcam_idx);
    return HARRO_ERR_NO_MEMORY;
  }
  status = harro_tcam_write_entry(hw, blk, tcam->tcam_idx, tcam->prof_id, tcam->ptg, vsig, 0, 0,
                                  kJoinValid, kJoinDontCare, kJoinNeverMatch);
  if (status != HARRO_SUCCESS) {
    harro_free(hw, p);
    (void)harro_free_tcam_ent(hw, blk, tcam->tcam_idx);
    return status;
  }
  tcam->in_use = 1;
  p->type = HARRO_TCAM_ADD;
  p->add_tcam_idx = 1;
  p->prof_id = tcam->prof_id;
  p->ptg = tcam->ptg;
  p->tcam_idx = tcam->tcam_idx;
  harro_list_add_tail(&p->list_entry, chg);
  return HARRO_SUCCESS;
}

// The earliest profile of the group owns each packet-type group: later
// profiles' entries for a served group are disabled, entries for a group
// nobody serves yet are enabled.
harro_status harro_adj_prof_priorities(struct harro_hw* hw, u8 blk, u16 vsig,
                                       struct harro_list_head* chg) {
  harro_blk_info* b = Blk(hw, blk);
  const u16 idx = vsig & HARRO_VSIG_IDX_M;
  if (b == nullptr || idx >= b->xlt2.count || b->xlt2.vsig_tbl == nullptr) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  harro_declare_bitmap(served, HARRO_MAX_PTGS) = {};
  harro_list_head* head = &b->xlt2.vsig_tbl[idx].prop_lst;
  if (head->next == nullptr) return HARRO_SUCCESS;  // a group never allocated
  for (harro_list_head* e = head->next; e != head; e = e->next) {
    harro_vsig_prof* prof = HARRO_LIST_ENTRY(e, harro_vsig_prof, list);
    const u8 count =
        prof->tcam_count < HARRO_MAX_PTGS_PER_PROF ? prof->tcam_count : HARRO_MAX_PTGS_PER_PROF;
    for (u8 i = 0; i < count; i++) {
      harro_tcam_inf& t = prof->tcam[i];
      harro_status status = HARRO_SUCCESS;
      if (harro_is_bit_set(served, t.ptg)) {
        if (t.in_use) status = harro_prof_tcam_ena_dis(hw, blk, false, vsig, &t, chg);
      } else if (!t.in_use) {
        status = harro_prof_tcam_ena_dis(hw, blk, true, vsig, &t, chg);
      }
      if (status != HARRO_SUCCESS) return status;
      harro_set_bit(t.ptg, served);
    }
  }
  return HARRO_SUCCESS;
}

// ---- Change lists ----

void harro_free_chg_list(struct harro_hw* hw, struct harro_list_head* chg) {
  if (chg == nullptr || chg->next == nullptr) return;
  while (!harro_list_empty(chg)) {
    harro_list_head* e = chg->next;
    harro_list_del(e);
    harro_free(hw, HARRO_LIST_ENTRY(e, harro_chs_chg, list_entry));
  }
}

harro_status harro_add_es_changes(struct harro_hw* hw, u8 blk, u32 id_low, u32 id_high,
                                  struct harro_list_head* chg) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr || chg == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_prof_map* map = harro_find_prof_map(hw, blk, id_low, id_high);
  if (map == nullptr) return HARRO_ERR_DOES_NOT_EXIST;
  for (u8 i = 0; i < map->ptg_cnt && !b->es.written[map->prof_id]; i++) {
    harro_chs_chg* p = NewChange(hw);
    if (p == nullptr) return HARRO_ERR_NO_MEMORY;
    p->type = HARRO_PTG_ES_ADD;
    p->add_prof = 1;
    p->prof_id = map->prof_id;
    p->ptg = map->ptg[i];
    b->es.written[map->prof_id] = 1;
    harro_list_add_tail(&p->list_entry, chg);
  }
  return HARRO_SUCCESS;
}

harro_status harro_upd_prof_hw(struct harro_hw* hw, u8 blk, struct harro_list_head* chg) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr || chg == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  u32 es_count = 0, tcam_count = 0, xlt2_count = 0;
  for (harro_list_head* e = chg->next; e != chg; e = e->next) {
    const harro_chs_chg* p = HARRO_LIST_ENTRY(e, harro_chs_chg, list_entry);
    switch (p->type) {
      case HARRO_PTG_ES_ADD:
        if (p->add_prof) es_count++;
        break;
      case HARRO_TCAM_ADD:
        tcam_count++;
        break;
      case HARRO_VSIG_ADD:
      case HARRO_VSIG_REM:
      case HARRO_VSI_MOVE:
        xlt2_count++;
        break;
      default:
        break;
    }
  }
  const u32 total = es_count + tcam_count + xlt2_count;
  if (total == 0) return HARRO_SUCCESS;
  harro_pkg_build_buf* bld = harro_pkg_buf_alloc(hw);
  if (bld == nullptr) return HARRO_ERR_NO_MEMORY;
  // More sections than a buffer's table holds cannot be added: a section
  // that does not fit.
  harro_status status =
      harro_pkg_buf_reserve_sections(bld, total > 0xFFFF ? 0xFFFF : static_cast<u16>(total));
  if (status != HARRO_SUCCESS) status = HARRO_ERR_MAX_LIMIT;
  const u32 es_type = harro_blk_section_type(blk, HARRO_SID_KIND_ES);
  const u32 tcam_type = harro_blk_section_type(blk, HARRO_SID_KIND_PROF_TCAM);
  const u32 xlt2_type = harro_blk_section_type(blk, HARRO_SID_KIND_XLT2);
  // Field vectors first, then TCAM entries, then XLT2 entries.
  for (int pass = 0; pass < 3 && status == HARRO_SUCCESS; pass++) {
    for (harro_list_head* e = chg->next; e != chg && status == HARRO_SUCCESS; e = e->next) {
      const harro_chs_chg* p = HARRO_LIST_ENTRY(e, harro_chs_chg, list_entry);
      if (pass == 0 && p->type == HARRO_PTG_ES_ADD && p->add_prof) {
        if (p->prof_id >= b->es.count) {
          status = HARRO_ERR_INVALID_PARAMETER;
          break;
        }
        auto* s = static_cast<u8*>(
            harro_pkg_buf_add_section(bld, es_type, static_cast<u16>(4 + FvBytes(b))));
        if (s == nullptr) {
          status = HARRO_ERR_MAX_LIMIT;
          break;
        }
        Put16(s, 1);
        Put16(s + 2, p->prof_id);
        std::memcpy(s + 4, Fv(b, p->prof_id), FvBytes(b));
      } else if (pass == 1 && p->type == HARRO_TCAM_ADD && p->add_tcam_idx) {
        if (p->tcam_idx >= b->prof.count) {
          status = HARRO_ERR_INVALID_PARAMETER;
          break;
        }
        auto* s = static_cast<u8*>(
            harro_pkg_buf_add_section(bld, tcam_type, 2 + sizeof(harro_prof_tcam_entry)));
        if (s == nullptr) {
          status = HARRO_ERR_MAX_LIMIT;
          break;
        }
        const harro_prof_tcam_entry& entry = b->prof.t[p->tcam_idx];
        Put16(s, 1);
        Put16(s + 2, p->tcam_idx);
        std::memcpy(s + 4, entry.key, sizeof(entry.key));
        s[4 + sizeof(entry.key)] = entry.prof_id;
      } else if (pass == 2 && (p->type == HARRO_VSIG_ADD || p->type == HARRO_VSIG_REM ||
                               p->type == HARRO_VSI_MOVE)) {
        auto* s = static_cast<u8*>(harro_pkg_buf_add_section(bld, xlt2_type, 6));
        if (s == nullptr) {
          status = HARRO_ERR_MAX_LIMIT;
          break;
        }
        Put16(s, 1);
        Put16(s + 2, p->vsi);
        Put16(s + 4, p->vsig);
      }
    }
  }
  if (status == HARRO_SUCCESS) {
    if (harro_pkg_buf_active_sections(bld) != total) {
      status = HARRO_ERR_INVALID_SIZE;
    } else {
      status = harro_update_pkg(hw, harro_pkg_buf_data(bld), 1);
      if (status == HARRO_ERR_AQ_ERROR) {
        harro_debug(hw, HARRO_DBG_INIT, "Unable to update HW profile.\n");
      }
    }
  }
  harro_pkg_buf_free(hw, bld);
  return status;
}
