// Packet-type groups and VSI groups of the pipeline blocks: the member lists
// behind each block's XLT1 (packet type -> group) and XLT2 (VSI -> VSI
// group) tables, their rebuild after a package load, and the XLT1 and XLT2
// sections that carry them to the firmware.
#include <cstring>

#include "harro_flow.h"
#include "harro_hw.h"

namespace {

// The block's record, null without tables, for a block above 4, or while
// its arrays do not exist (the table release frees the groups after the
// block's lists, so the arrays decide, not the initialised flag).
harro_blk_info* Blk(harro_hw* hw, u8 blk) {
  harro_blk_info* b = harro_blk(hw, blk);
  if (b == nullptr || b->xlt1.ptypes == nullptr || b->xlt1.ptg_tbl == nullptr ||
      b->xlt1.t == nullptr || b->xlt2.vsis == nullptr || b->xlt2.vsig_tbl == nullptr ||
      b->xlt2.t == nullptr) {
    return nullptr;
  }
  return b;
}

u16 PtypeCount(const harro_blk_info* b) {
  return b->xlt1.count < HARRO_XLT1_CNT ? b->xlt1.count : HARRO_XLT1_CNT;
}
u16 VsiCount(const harro_blk_info* b) {
  return b->xlt2.count < HARRO_MAX_VSIGS ? b->xlt2.count : HARRO_MAX_VSIGS;
}

u16 VsigNumber(harro_hw* hw, u16 idx) {
  return static_cast<u16>(idx | (u32{hw->pf_id} << HARRO_VSIG_PFID_S));
}

void Put16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}

void FreeProfRecords(harro_hw* hw, harro_list_head* head) {
  while (!harro_list_empty(head)) {
    harro_list_head* e = head->next;
    harro_list_del(e);
    harro_free(hw, HARRO_LIST_ENTRY(e, harro_vsig_prof, list));
  }
}

}  // namespace

// ---- Packet-type groups ----

harro_status harro_ptg_find_ptype(struct harro_hw* hw, u8 blk, u16 ptype, u8* ptg) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr || ptg == nullptr || ptype >= PtypeCount(b)) return HARRO_ERR_INVALID_PARAMETER;
  *ptg = b->xlt1.ptypes[ptype].ptg;
  return HARRO_SUCCESS;
}

void harro_ptg_alloc_val(struct harro_hw* hw, u8 blk, u8 ptg) {
  harro_blk_info* b = Blk(hw, blk);
  if (b != nullptr) b->xlt1.ptg_tbl[ptg].in_use = 1;
}

harro_status harro_ptg_remove_ptype(struct harro_hw* hw, u8 blk, u16 ptype, u8 ptg) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr || ptype >= PtypeCount(b)) return HARRO_ERR_INVALID_PARAMETER;
  harro_ptg_entry& group = b->xlt1.ptg_tbl[ptg];
  if (!group.in_use) return HARRO_ERR_DOES_NOT_EXIST;
  if (group.first_ptype == nullptr) return HARRO_ERR_WRONG_CONFIGURATION;
  harro_ptg_ptype* self = &b->xlt1.ptypes[ptype];
  harro_ptg_ptype** link = &group.first_ptype;
  while (*link != nullptr) {
    if (*link == self) {
      *link = self->next_ptype;
      break;
    }
    link = &(*link)->next_ptype;
  }
  self->ptg = 0;
  self->next_ptype = nullptr;
  return HARRO_SUCCESS;
}

harro_status harro_ptg_add_ptype(struct harro_hw* hw, u8 blk, u16 ptype, u8 ptg) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr || ptype >= PtypeCount(b)) return HARRO_ERR_INVALID_PARAMETER;
  if (ptg != 0 && !b->xlt1.ptg_tbl[ptg].in_use) return HARRO_ERR_DOES_NOT_EXIST;
  harro_ptg_ptype* self = &b->xlt1.ptypes[ptype];
  const u8 original = self->ptg;
  if (original == ptg) return HARRO_SUCCESS;
  if (original != 0) (void)harro_ptg_remove_ptype(hw, blk, ptype, original);
  if (ptg == 0) return HARRO_SUCCESS;
  self->next_ptype = b->xlt1.ptg_tbl[ptg].first_ptype;
  b->xlt1.ptg_tbl[ptg].first_ptype = self;
  self->ptg = ptg;
  b->xlt1.t[ptype] = ptg;
  return HARRO_SUCCESS;
}

void harro_ptg_free(struct harro_hw* hw, u8 blk, u8 ptg) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr) return;
  harro_ptg_entry& group = b->xlt1.ptg_tbl[ptg];
  group.in_use = 0;
  harro_ptg_ptype* p = group.first_ptype;
  while (p != nullptr) {
    harro_ptg_ptype* next = p->next_ptype;
    p->ptg = 0;
    p->next_ptype = nullptr;
    p = next;
  }
  group.first_ptype = nullptr;
}

void harro_init_ptgs_from_xlt1(struct harro_hw* hw, u8 blk) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr) return;
  for (u16 ptype = 0; ptype < PtypeCount(b); ptype++) {
    const u8 ptg = b->xlt1.t[ptype];
    if (ptg == 0) continue;
    harro_ptg_alloc_val(hw, blk, ptg);
    (void)harro_ptg_add_ptype(hw, blk, ptype, ptg);
  }
}

// ---- VSI groups ----

u16 harro_vsig_alloc_val(struct harro_hw* hw, u8 blk, u16 vsig_idx) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr || vsig_idx >= VsiCount(b)) return 0;
  harro_vsig_entry& group = b->xlt2.vsig_tbl[vsig_idx];
  if (!group.in_use) {
    harro_list_init(&group.prop_lst);
    group.in_use = 1;
  }
  return VsigNumber(hw, vsig_idx);
}

u16 harro_vsig_alloc(struct harro_hw* hw, u8 blk) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr) return 0;
  for (u16 i = 1; i < VsiCount(b); i++) {
    if (!b->xlt2.vsig_tbl[i].in_use) return harro_vsig_alloc_val(hw, blk, i);
  }
  return 0;
}

harro_status harro_vsig_find_vsi(struct harro_hw* hw, u8 blk, u16 vsi, u16* vsig) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr || vsig == nullptr || vsi >= VsiCount(b)) return HARRO_ERR_INVALID_PARAMETER;
  *vsig = b->xlt2.vsis[vsi].vsig;
  return HARRO_SUCCESS;
}

harro_status harro_vsig_remove_vsi(struct harro_hw* hw, u8 blk, u16 vsi, u16 vsig) {
  harro_blk_info* b = Blk(hw, blk);
  const u16 idx = vsig & HARRO_VSIG_IDX_M;
  if (b == nullptr || vsi >= VsiCount(b) || idx >= VsiCount(b)) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  harro_vsig_entry& group = b->xlt2.vsig_tbl[idx];
  if (!group.in_use) return HARRO_ERR_DOES_NOT_EXIST;
  if (idx == 0) return HARRO_SUCCESS;
  if (group.first_vsi == nullptr) return HARRO_ERR_WRONG_CONFIGURATION;
  harro_vsig_vsi* self = &b->xlt2.vsis[vsi];
  harro_vsig_vsi** link = &group.first_vsi;
  while (*link != nullptr && *link != self) link = &(*link)->next_vsi;
  if (*link == nullptr) return HARRO_ERR_DOES_NOT_EXIST;
  *link = self->next_vsi;
  self->vsig = 0;
  self->changed = 1;
  self->next_vsi = nullptr;
  return HARRO_SUCCESS;
}

harro_status harro_vsig_add_mv_vsi(struct harro_hw* hw, u8 blk, u16 vsi, u16 vsig) {
  harro_blk_info* b = Blk(hw, blk);
  const u16 idx = vsig & HARRO_VSIG_IDX_M;
  if (b == nullptr || vsi >= VsiCount(b) || idx >= VsiCount(b)) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  if (!b->xlt2.vsig_tbl[idx].in_use && vsig != 0) return HARRO_ERR_DOES_NOT_EXIST;
  harro_vsig_vsi* self = &b->xlt2.vsis[vsi];
  const u16 original = self->vsig;
  if (original == vsig) return HARRO_SUCCESS;
  if (original != 0) {
    const harro_status status = harro_vsig_remove_vsi(hw, blk, vsi, original);
    if (status != HARRO_SUCCESS) return status;
  }
  if (idx == 0) return HARRO_SUCCESS;
  self->vsig = vsig;
  self->changed = 1;
  self->next_vsi = b->xlt2.vsig_tbl[idx].first_vsi;
  b->xlt2.vsig_tbl[idx].first_vsi = self;
  b->xlt2.t[vsi] = vsig;
  return HARRO_SUCCESS;
}

harro_status harro_vsig_free(struct harro_hw* hw, u8 blk, u16 vsig) {
  harro_blk_info* b = Blk(hw, blk);
  const u16 idx = vsig & HARRO_VSIG_IDX_M;
  if (b == nullptr || idx >= VsiCount(b)) return HARRO_ERR_INVALID_PARAMETER;
  harro_vsig_entry& group = b->xlt2.vsig_tbl[idx];
  if (!group.in_use) return HARRO_ERR_DOES_NOT_EXIST;
  group.in_use = 0;
  harro_vsig_vsi* v = group.first_vsi;
  while (v != nullptr) {
    harro_vsig_vsi* next = v->next_vsi;
    v->vsig = 0;
    v->changed = 1;
    v->next_vsi = nullptr;
    v = next;
  }
  group.first_vsi = nullptr;
  FreeProfRecords(hw, &group.prop_lst);
  harro_list_init(&group.prop_lst);
  return HARRO_SUCCESS;
}

void harro_free_all_vsigs(struct harro_hw* hw, u8 blk) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr) return;
  for (u16 i = 1; i < VsiCount(b); i++) {
    if (b->xlt2.vsig_tbl[i].in_use) (void)harro_vsig_free(hw, blk, i);
  }
}

// Index n AND 0x1FFF of every non-zero XLT2 entry names a group; the number
// as stored (with its PF bits) is what the VSI keeps. An index beyond the
// group records is refused: the package's table holds 13 bits.
void harro_init_vsigs_from_xlt2(struct harro_hw* hw, u8 blk) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr) return;
  for (u16 vsi = 0; vsi < VsiCount(b); vsi++) {
    const u16 vsig = b->xlt2.t[vsi];
    if (vsig == 0) continue;
    const u16 idx = vsig & HARRO_VSIG_IDX_M;
    if (idx >= VsiCount(b)) {
      harro_debug(hw, HARRO_DBG_PKG, "XLT2 entry %d names VSI group %d, beyond the table\n", vsi,
                  idx);
      continue;
    }
    (void)harro_vsig_alloc_val(hw, blk, idx);
    (void)harro_vsig_add_mv_vsi(hw, blk, vsi, vsig);
    b->xlt2.vsis[vsi].changed = 0;
  }
}

void harro_init_groups(struct harro_hw* hw) {
  for (u8 blk = 0; blk < HARRO_BLK_COUNT; blk++) {
    harro_init_ptgs_from_xlt1(hw, blk);
    harro_init_vsigs_from_xlt2(hw, blk);
  }
}

// ---- Profile lists of VSI groups ----

bool harro_vsig_prof_lists_equal(struct harro_list_head* a, struct harro_list_head* b) {
  if (a == nullptr || b == nullptr || harro_list_empty(a) || harro_list_empty(b)) return false;
  harro_list_head* x = a->next;
  harro_list_head* y = b->next;
  for (; x != a && y != b; x = x->next, y = y->next) {
    if (HARRO_LIST_ENTRY(x, harro_vsig_prof, list)->profile_cookie !=
        HARRO_LIST_ENTRY(y, harro_vsig_prof, list)->profile_cookie) {
      return false;
    }
  }
  return x == a && y == b;
}

harro_status harro_vsig_find_by_profs(struct harro_hw* hw, u8 blk, struct harro_list_head* chs,
                                      u16* vsig) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr || vsig == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  for (u16 i = 0; i < VsiCount(b); i++) {
    harro_vsig_entry& group = b->xlt2.vsig_tbl[i];
    if (group.in_use && harro_vsig_prof_lists_equal(&group.prop_lst, chs)) {
      *vsig = VsigNumber(hw, i);
      return HARRO_SUCCESS;
    }
  }
  return HARRO_ERR_DOES_NOT_EXIST;
}

u16 harro_vsig_prof_count(struct harro_hw* hw, u8 blk, u16 vsig) {
  harro_blk_info* b = Blk(hw, blk);
  const u16 idx = vsig & HARRO_VSIG_IDX_M;
  if (b == nullptr || idx >= VsiCount(b) || !b->xlt2.vsig_tbl[idx].in_use) return 0;
  u16 count = 0;
  harro_list_head* head = &b->xlt2.vsig_tbl[idx].prop_lst;
  for (harro_list_head* e = head->next; e != head; e = e->next) count++;
  return count;
}

harro_status harro_vsig_vsi_count(struct harro_hw* hw, u8 blk, u16 vsig, u16* count) {
  harro_blk_info* b = Blk(hw, blk);
  const u16 idx = vsig & HARRO_VSIG_IDX_M;
  if (b == nullptr || count == nullptr || idx >= VsiCount(b)) return HARRO_ERR_INVALID_PARAMETER;
  if (!b->xlt2.vsig_tbl[idx].in_use) return HARRO_ERR_DOES_NOT_EXIST;
  *count = 0;
  for (harro_vsig_vsi* v = b->xlt2.vsig_tbl[idx].first_vsi; v != nullptr; v = v->next_vsi) {
    (*count)++;
  }
  return HARRO_SUCCESS;
}

bool harro_vsig_has_prof(struct harro_hw* hw, u8 blk, u16 vsig, u32 id_low, u32 id_high) {
  harro_blk_info* b = Blk(hw, blk);
  const u16 idx = vsig & HARRO_VSIG_IDX_M;
  const u64 cookie = u64{id_high} << 32 | id_low;
  if (b != nullptr && idx < VsiCount(b) && b->xlt2.vsig_tbl[idx].in_use) {
    harro_list_head* head = &b->xlt2.vsig_tbl[idx].prop_lst;
    for (harro_list_head* e = head->next; e != head; e = e->next) {
      if (HARRO_LIST_ENTRY(e, harro_vsig_prof, list)->profile_cookie == cookie) return true;
    }
  }
  harro_debug(hw, HARRO_DBG_INIT, "Characteristic list for VSI group %d not found.\n", vsig);
  return false;
}

// ---- Writing to the firmware ----

harro_status harro_write_vsig_entry(struct harro_hw* hw, u8 blk, u16 vsi, u16 vsig) {
  void* section = nullptr;
  harro_pkg_build_buf* bld = harro_pkg_buf_alloc_single_section(
      hw, harro_blk_section_type(blk, HARRO_SID_KIND_XLT2), 6, &section);
  if (bld == nullptr) return HARRO_ERR_NO_MEMORY;
  u8* p = static_cast<u8*>(section);
  Put16(p, 1);
  Put16(p + 2, vsi);
  Put16(p + 4, vsig);
  const harro_status status = harro_update_pkg(hw, harro_pkg_buf_data(bld), 1);
  harro_pkg_buf_free(hw, bld);
  return status;
}

harro_status harro_write_all_changed_vsis(struct harro_hw* hw, u8 blk) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  for (u16 vsi = 0; vsi < VsiCount(b); vsi++) {
    if (!b->xlt2.vsis[vsi].changed) continue;
    const harro_status status = harro_write_vsig_entry(hw, blk, vsi, b->xlt2.vsis[vsi].vsig);
    if (status != HARRO_SUCCESS) return status;
    b->xlt2.vsis[vsi].changed = 0;
  }
  return HARRO_SUCCESS;
}

harro_status harro_write_all_ptgs(struct harro_hw* hw, u8 blk) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  void* section = nullptr;
  harro_pkg_build_buf* bld = harro_pkg_buf_alloc_single_section(
      hw, harro_blk_section_type(blk, HARRO_SID_KIND_XLT1), 4 + HARRO_XLT1_CNT, &section);
  if (bld == nullptr) return HARRO_ERR_NO_MEMORY;
  u8* p = static_cast<u8*>(section);
  Put16(p, HARRO_XLT1_CNT);
  Put16(p + 2, 0);
  for (u16 ptype = 0; ptype < PtypeCount(b); ptype++) p[4 + ptype] = b->xlt1.ptypes[ptype].ptg;
  const harro_status status = harro_update_pkg(hw, harro_pkg_buf_data(bld), 1);
  harro_pkg_buf_free(hw, bld);
  return status;
}
