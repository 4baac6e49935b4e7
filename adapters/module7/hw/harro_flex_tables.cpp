// The Harro pipeline tables: the five blocks' software copies, their set-up,
// fill from the loaded package, clearing and release; the switch block's
// field-vector queries; the TCAM key encoding.
#include <cstring>

#include "harro_flex_pipe.h"
#include "harro_switch.h"

const struct harro_blk_size_details harro_blk_sizes[HARRO_BLK_COUNT] = {
    // base, XLT1, XLT2, TCAM, redirection, field vectors, words, reverse
    {10, 1024, 768, 512, 512, 256, 48, 0}, {20, 1024, 768, 512, 512, 128, 32, 0},
    {30, 1024, 768, 512, 512, 128, 24, 1}, {40, 1024, 768, 512, 512, 128, 24, 1},
    {80, 1024, 768, 64, 64, 32, 24, 0},
};

namespace {

constexpr u32 kPkgClass = HARRO_DBG_PKG;

template <typename T>
T* AllocArray(struct harro_hw* hw, u32 count) {
  void* p = harro_malloc(hw, count * static_cast<u32>(sizeof(T)));
  if (p != nullptr) std::memset(p, 0, count * sizeof(T));
  return static_cast<T*>(p);
}

template <typename T>
void FreeArray(struct harro_hw* hw, T*& p) {
  harro_free(hw, p);
  p = nullptr;
}

// The block whose field-vector section type this is (HARRO_BLK_COUNT when
// none).
u32 BlockOfFvSection(u32 sect_type) {
  for (u32 b = 0; b < HARRO_BLK_COUNT; b++) {
    if (harro_blk_sizes[b].sid_base + HARRO_SID_KIND_ES == sect_type) return b;
  }
  return HARRO_BLK_COUNT;
}

u16 Le16(const u8* b) {
  return static_cast<u16>(b[0] | b[1] << 8);
}

// A table of one block with its size and the layout of its sections.
struct FillTarget {
  u8* table = nullptr;
  u32 table_size = 0;
  u32 data_offset = 0;  // in the section
  u32 entry_size = 0;   // bytes per counted entry
};

bool TargetOf(struct harro_blk_info* blk, u32 b, u32 sid, FillTarget* t) {
  const u32 base = harro_blk_sizes[b].sid_base;
  if (sid < base) return false;
  switch (sid - base) {
    case HARRO_SID_KIND_XLT1:
      *t = {blk->xlt1.t, blk->xlt1.count, 4, 1};
      return true;
    case HARRO_SID_KIND_XLT2:
      *t = {reinterpret_cast<u8*>(blk->xlt2.t), blk->xlt2.count * 2u, 4, 2};
      return true;
    case HARRO_SID_KIND_PROF_TCAM:
      *t = {reinterpret_cast<u8*>(blk->prof.t),
            blk->prof.count * u32{sizeof(harro_prof_tcam_entry)}, 2, sizeof(harro_prof_tcam_entry)};
      return true;
    case HARRO_SID_KIND_PROF_REDIR:
      *t = {blk->prof_redir.t, blk->prof_redir.count, 4, 1};
      return true;
    case HARRO_SID_KIND_ES:
      *t = {reinterpret_cast<u8*>(blk->es.t), blk->es.count * u32{blk->es.fvw} * 4, 4,
            blk->es.fvw * 4u};
      return true;
    default:
      return false;
  }
}

bool IsFreeWord(const struct harro_fv_word& w) {
  return w.prot_id == HARRO_PROT_INVALID && w.off == HARRO_FV_OFFSET_INVAL;
}

}  // namespace

u32 harro_blk_section_type(u32 blk, u32 kind) {
  if (blk >= HARRO_BLK_COUNT || kind >= HARRO_SID_KIND_COUNT) return 0;
  return harro_blk_sizes[blk].sid_base + kind;
}

struct harro_blk_info* harro_blk(struct harro_hw* hw, u32 blk) {
  if (hw == nullptr || hw->hw_tables == nullptr || blk >= HARRO_BLK_COUNT) return nullptr;
  return &hw->hw_tables->blk[blk];
}

// ---- Set-up, fill, clearing, release ----

harro_status harro_init_hw_tables(struct harro_hw* hw) {
  if (hw == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  if (hw->hw_tables == nullptr) {
    hw->hw_tables = AllocArray<struct harro_hw_tables>(hw, 1);
    if (hw->hw_tables == nullptr) return HARRO_ERR_NO_MEMORY;
    harro_init_lock(&hw->hw_tables->rss_locks);
    harro_list_init(&hw->hw_tables->rss_list_head);
  }
  struct harro_hw_tables* tables = hw->hw_tables;
  for (u8 b = 0; b < HARRO_BLK_COUNT; b++) {
    struct harro_blk_info* blk = &tables->blk[b];
    const struct harro_blk_size_details& size = harro_blk_sizes[b];
    if (blk->is_list_init) continue;
    harro_init_lock(&tables->fl_profs_locks[b]);
    harro_list_init(&tables->fl_profs[b]);
    harro_init_lock(&blk->es.prof_map_lock);
    harro_list_init(&blk->es.prof_map);
    blk->is_list_init = 1;
    blk->reverse = size.reverse;

    blk->xlt1.sid = size.sid_base + HARRO_SID_KIND_XLT1;
    blk->xlt1.count = size.xlt1;
    blk->xlt1.ptypes = AllocArray<struct harro_ptg_ptype>(hw, size.xlt1);
    blk->xlt1.ptg_tbl = AllocArray<struct harro_ptg_entry>(hw, HARRO_MAX_PTGS);
    blk->xlt1.t = AllocArray<u8>(hw, size.xlt1);

    blk->xlt2.sid = size.sid_base + HARRO_SID_KIND_XLT2;
    blk->xlt2.count = size.xlt2;
    blk->xlt2.vsis = AllocArray<struct harro_vsig_vsi>(hw, size.xlt2);
    blk->xlt2.vsig_tbl = AllocArray<struct harro_vsig_entry>(hw, size.xlt2);
    if (blk->xlt2.vsig_tbl != nullptr) {
      for (u16 i = 0; i < size.xlt2; i++) harro_list_init(&blk->xlt2.vsig_tbl[i].prop_lst);
    }
    blk->xlt2.t = AllocArray<u16>(hw, size.xlt2);

    blk->prof.sid = size.sid_base + HARRO_SID_KIND_PROF_TCAM;
    blk->prof.count = size.prof_tcam;
    blk->prof.t = AllocArray<struct harro_prof_tcam_entry>(hw, size.prof_tcam);

    blk->prof_redir.sid = size.sid_base + HARRO_SID_KIND_PROF_REDIR;
    blk->prof_redir.count = size.prof_redir;
    blk->prof_redir.t = AllocArray<u8>(hw, size.prof_redir);

    blk->es.sid = size.sid_base + HARRO_SID_KIND_ES;
    blk->es.count = size.es;
    blk->es.fvw = size.fvw;
    blk->es.t = AllocArray<struct harro_fv_word>(hw, u32{size.es} * size.fvw);
    blk->es.ref_count = AllocArray<u16>(hw, size.es);
    blk->es.written = AllocArray<u8>(hw, size.es);

    if (blk->xlt1.ptypes == nullptr || blk->xlt1.ptg_tbl == nullptr || blk->xlt1.t == nullptr ||
        blk->xlt2.vsis == nullptr || blk->xlt2.vsig_tbl == nullptr || blk->xlt2.t == nullptr ||
        blk->prof.t == nullptr || blk->prof_redir.t == nullptr || blk->es.t == nullptr ||
        blk->es.ref_count == nullptr || blk->es.written == nullptr) {
      harro_free_hw_tables(hw);
      return HARRO_ERR_NO_MEMORY;
    }
  }
  return HARRO_SUCCESS;
}

void harro_fill_table(struct harro_hw* hw, u32 block_id, u32 sid) {
  if (hw == nullptr) return;
  if (hw->seg == nullptr) {
    harro_debug(hw, kPkgClass, "hw->seg is NULL, tables are not filled\n");
    return;
  }
  struct harro_blk_info* blk = harro_blk(hw, block_id);
  FillTarget target;
  if (blk == nullptr || !TargetOf(blk, block_id, sid, &target) || target.table == nullptr) return;
  struct harro_pkg_enum_state state;
  std::memset(&state, 0, sizeof(state));
  u32 offset = 0;
  void* sect = harro_pkg_find_section(hw->seg, &state, sid);
  while (sect != nullptr) {
    if (offset > target.table_size) break;
    // The count's bytes, bounded by what the section holds after its header.
    const u8* data = static_cast<const u8*>(sect);
    u32 length = 0;
    if (state.sect_size >= 2) length = u32{Le16(data)} * target.entry_size;
    const u32 room =
        state.sect_size > target.data_offset ? state.sect_size - target.data_offset : 0;
    if (length > room) length = room;
    if (offset + length > target.table_size) length = target.table_size - offset;
    if (length != 0) std::memcpy(target.table + offset, data + target.data_offset, length);
    offset += length;
    sect = harro_pkg_find_section(nullptr, &state, sid);
  }
}

void harro_fill_all_tables(struct harro_hw* hw) {
  if (hw == nullptr || hw->hw_tables == nullptr) return;
  for (u8 b = 0; b < HARRO_BLK_COUNT; b++) {
    const struct harro_blk_info& blk = hw->hw_tables->blk[b];
    harro_fill_table(hw, b, blk.xlt1.sid);
    harro_fill_table(hw, b, blk.xlt2.sid);
    harro_fill_table(hw, b, blk.prof.sid);
    harro_fill_table(hw, b, blk.prof_redir.sid);
    harro_fill_table(hw, b, blk.es.sid);
  }
  harro_init_groups(hw);
}

void harro_clear_hw_tables(struct harro_hw* hw) {
  if (hw == nullptr || hw->hw_tables == nullptr) return;
  for (u8 b = 0; b < HARRO_BLK_COUNT; b++) {
    struct harro_blk_info* blk = &hw->hw_tables->blk[b];
    if (blk->is_list_init) {
      harro_free_prof_map(hw, b);
      harro_free_flow_profs(hw, b);
    }
    if (blk->xlt2.vsig_tbl != nullptr) {
      harro_free_all_vsigs(hw, b);
    }
    auto zero = [](void* p, u32 bytes) {
      if (p != nullptr) std::memset(p, 0, bytes);
    };
    zero(blk->xlt1.ptypes, blk->xlt1.count * u32{sizeof(harro_ptg_ptype)});
    zero(blk->xlt1.ptg_tbl, HARRO_MAX_PTGS * u32{sizeof(harro_ptg_entry)});
    zero(blk->xlt1.t, blk->xlt1.count);
    zero(blk->xlt2.vsis, blk->xlt2.count * u32{sizeof(harro_vsig_vsi)});
    zero(blk->xlt2.vsig_tbl, blk->xlt2.count * u32{sizeof(harro_vsig_entry)});
    if (blk->xlt2.vsig_tbl != nullptr) {
      for (u16 i = 0; i < blk->xlt2.count; i++) harro_list_init(&blk->xlt2.vsig_tbl[i].prop_lst);
    }
    zero(blk->xlt2.t, blk->xlt2.count * 2u);
    zero(blk->prof.t, blk->prof.count * u32{sizeof(harro_prof_tcam_entry)});
    zero(blk->prof_redir.t, blk->prof_redir.count);
    zero(blk->es.t, blk->es.count * u32{blk->es.fvw} * 4);
    zero(blk->es.ref_count, blk->es.count * 2u);
    zero(blk->es.written, blk->es.count);
  }
}

void harro_free_hw_tables(struct harro_hw* hw) {
  if (hw == nullptr || hw->hw_tables == nullptr) return;
  struct harro_hw_tables* tables = hw->hw_tables;
  for (u8 b = 0; b < HARRO_BLK_COUNT; b++) {
    struct harro_blk_info* blk = &tables->blk[b];
    if (blk->is_list_init) {
      harro_free_prof_map(hw, b);
      harro_destroy_lock(&blk->es.prof_map_lock);
      harro_free_flow_profs(hw, b);
      harro_destroy_lock(&tables->fl_profs_locks[b]);
      blk->is_list_init = 0;
    }
    if (blk->xlt2.vsig_tbl != nullptr) {
      harro_free_all_vsigs(hw, b);
    }
    FreeArray(hw, blk->xlt1.ptypes);
    FreeArray(hw, blk->xlt1.ptg_tbl);
    FreeArray(hw, blk->xlt1.t);
    FreeArray(hw, blk->xlt2.vsis);
    FreeArray(hw, blk->xlt2.vsig_tbl);
    FreeArray(hw, blk->xlt2.t);
    FreeArray(hw, blk->prof.t);
    FreeArray(hw, blk->prof_redir.t);
    FreeArray(hw, blk->es.t);
    FreeArray(hw, blk->es.ref_count);
    FreeArray(hw, blk->es.written);
  }
  harro_free_rss_cfgs(hw);
  harro_destroy_lock(&tables->rss_locks);
  harro_free(hw, tables);
  hw->hw_tables = nullptr;
}

// ---- Field vectors ----

harro_status harro_get_fv_word(struct harro_hw* hw, u32 blk_id, u32 prof, u32 fv_idx, u8* prot,
                               u16* off) {
  struct harro_blk_info* blk = harro_blk(hw, blk_id);
  if (blk == nullptr || blk->es.t == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  if (prof >= blk->es.count || fv_idx >= blk->es.fvw) return HARRO_ERR_INVALID_PARAMETER;
  const struct harro_fv_word& w = blk->es.t[prof * blk->es.fvw + fv_idx];
  if (prot != nullptr) *prot = w.prot_id;
  if (off != nullptr) *off = w.off;
  return HARRO_SUCCESS;
}

void* harro_fv_entry(u32 sect_type, void* section, u32 size, u32 index, u32* offset) {
  if (section == nullptr) return nullptr;
  const u32 b = BlockOfFvSection(sect_type);
  if (b >= HARRO_BLK_COUNT || size < 4) return nullptr;
  const u8* data = static_cast<const u8*>(section);
  const u32 vector_size = harro_blk_sizes[b].fvw * 4u;
  if (index >= Le16(data)) return nullptr;
  if (4 + u64{index + 1} * vector_size > size) return nullptr;
  if (offset != nullptr) *offset = u32{Le16(data + 2)} + index;
  return static_cast<u8*>(section) + 4 + index * vector_size;
}

u32 harro_sw_fv_type(struct harro_hw* hw, struct harro_fv* fv) {
  (void)hw;
  if (fv == nullptr) return HARRO_PROF_NON_TUN;
  for (u16 w = 0; w < harro_blk_sizes[HARRO_BLK_SW].fvw; w++) {
    const struct harro_fv_word& word = fv->ew[w];
    if (word.prot_id == HARRO_SW_FV_TYPE_UDP_PROT && word.off == HARRO_SW_FV_TYPE_UDP_OFF) {
      return HARRO_PROF_TUN_UDP;
    }
    if (word.prot_id == HARRO_SW_FV_TYPE_GRE_PROT) return HARRO_PROF_TUN_GRE;
  }
  return HARRO_PROF_NON_TUN;
}

void harro_get_sw_profiles_by_type(struct harro_hw* hw, u32 type_mask, harro_bitmap_t* bm) {
  if (bm == nullptr) return;
  harro_zero_bitmap(bm, HARRO_MAX_NUM_PROFILES);
  if (type_mask == HARRO_PROF_ALL) {
    for (u16 i = 0; i < HARRO_MAX_NUM_PROFILES; i++) harro_set_bit(i, bm);
    return;
  }
  if (hw == nullptr || hw->seg == nullptr) return;
  struct harro_pkg_enum_state state;
  std::memset(&state, 0, sizeof(state));
  u32 prof = 0;
  const u32 sid = harro_blk_section_type(HARRO_BLK_SW, HARRO_SID_KIND_ES);
  auto* fv = static_cast<struct harro_fv*>(
      harro_pkg_enum_entries(hw->seg, &state, sid, &prof, harro_fv_entry));
  while (fv != nullptr) {
    if (prof < HARRO_MAX_NUM_PROFILES && (harro_sw_fv_type(hw, fv) & type_mask) != 0) {
      harro_set_bit(static_cast<u16>(prof), bm);
    }
    fv =
        static_cast<struct harro_fv*>(harro_pkg_enum_entries(nullptr, &state, sid, &prof, nullptr));
  }
}

void harro_fill_sw_prof_free_words(struct harro_hw* hw, u64* word_sets) {
  if (hw == nullptr || word_sets == nullptr || hw->seg == nullptr) return;
  struct harro_pkg_enum_state state;
  std::memset(&state, 0, sizeof(state));
  u32 prof = 0;
  const u32 sid = harro_blk_section_type(HARRO_BLK_SW, HARRO_SID_KIND_ES);
  auto* fv = static_cast<struct harro_fv*>(
      harro_pkg_enum_entries(hw->seg, &state, sid, &prof, harro_fv_entry));
  while (fv != nullptr) {
    if (prof < HARRO_MAX_NUM_PROFILES) {
      u64 set = 0;
      // Word 0 is never marked.
      for (u16 w = 1; w < harro_blk_sizes[HARRO_BLK_SW].fvw; w++) {
        if (IsFreeWord(fv->ew[w])) set |= u64{1} << w;
      }
      word_sets[prof] = set;
    }
    fv =
        static_cast<struct harro_fv*>(harro_pkg_enum_entries(nullptr, &state, sid, &prof, nullptr));
  }
}

harro_status harro_find_sw_profiles_with_protos(struct harro_hw* hw, const u16* prot_ids,
                                                u8 ids_cnt, const harro_bitmap_t* bm,
                                                struct harro_list_head* fv_list) {
  if (hw == nullptr || prot_ids == nullptr || bm == nullptr || fv_list == nullptr) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  if (ids_cnt == 0 || hw->seg == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_list_head made;
  harro_list_init(&made);
  struct harro_pkg_enum_state state;
  std::memset(&state, 0, sizeof(state));
  u32 prof = 0;
  const u32 sid = harro_blk_section_type(HARRO_BLK_SW, HARRO_SID_KIND_ES);
  const u16 words = harro_blk_sizes[HARRO_BLK_SW].fvw;
  auto* fv = static_cast<struct harro_fv*>(
      harro_pkg_enum_entries(hw->seg, &state, sid, &prof, harro_fv_entry));
  while (fv != nullptr) {
    if (prof < HARRO_MAX_NUM_PROFILES && harro_is_bit_set(bm, static_cast<u16>(prof))) {
      bool all = true;
      for (u8 i = 0; i < ids_cnt && all; i++) {
        bool found = false;
        for (u16 w = 0; w < words && !found; w++) {
          found = prot_ids[i] <= 0xFF && fv->ew[w].prot_id == prot_ids[i];
        }
        all = found;
      }
      if (all) {
        auto* entry = static_cast<struct harro_sw_fv_list_entry*>(
            harro_malloc(hw, sizeof(harro_sw_fv_list_entry)));
        if (entry == nullptr) {
          harro_free_sw_fv_list(hw, &made);
          return HARRO_ERR_NO_MEMORY;
        }
        std::memset(entry, 0, sizeof(*entry));
        entry->profile_id = prof;
        entry->fv_ptr = fv;
        harro_list_add_tail(&entry->list_entry, &made);
      }
    }
    fv =
        static_cast<struct harro_fv*>(harro_pkg_enum_entries(nullptr, &state, sid, &prof, nullptr));
  }
  if (harro_list_empty(&made)) return HARRO_ERR_WRONG_CONFIGURATION;
  // The records made go to the end of the caller's list, in order.
  while (!harro_list_empty(&made)) {
    struct harro_list_head* e = made.next;
    harro_list_del(e);
    harro_list_add_tail(e, fv_list);
  }
  return HARRO_SUCCESS;
}

void harro_free_sw_fv_list(struct harro_hw* hw, struct harro_list_head* fv_list) {
  if (fv_list == nullptr || fv_list->next == nullptr) return;
  while (!harro_list_empty(fv_list)) {
    struct harro_list_head* e = fv_list->next;
    harro_list_del(e);
    harro_free(hw, HARRO_LIST_ENTRY(e, struct harro_sw_fv_list_entry, list_entry));
  }
}

// ---- TCAM keys ----

harro_status harro_gen_key_byte(u8 val, u8 valid, u8 dont_care, u8 nvr_mtch, u8* key, u8* key_inv) {
  if (key == nullptr || key_inv == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  if ((dont_care & nvr_mtch) != 0) return HARRO_ERR_WRONG_CONFIGURATION;
  u8 k = *key;
  u8 inv = *key_inv;
  for (int bit = 0; bit < 8; bit++) {
    const u8 m = static_cast<u8>(1u << bit);
    if ((valid & m) == 0) continue;
    u8 kb = 0;
    u8 ib = 0;
    if (dont_care & m) {
      kb = 1;
      ib = 1;
    } else if (nvr_mtch & m) {
      kb = 0;
      ib = 0;
    } else if (val & m) {
      kb = 0;
      ib = 1;
    } else {
      kb = 1;
      ib = 0;
    }
    k = static_cast<u8>((k & ~m) | (kb ? m : 0));
    inv = static_cast<u8>((inv & ~m) | (ib ? m : 0));
  }
  *key = k;
  *key_inv = inv;
  return HARRO_SUCCESS;
}

bool harro_mask_bits_at_most(const u8* mask, u16 size, u16 max) {
  if (mask == nullptr) return true;
  u32 bits = 0;
  for (u16 i = 0; i < size; i++) bits += harro_hweight8(mask[i]);
  return bits <= max;
}

harro_status harro_set_key(u8* key, u16 size, const u8* val, const u8* upd, const u8* dc,
                           const u8* nm, u16 off, u16 len) {
  if (key == nullptr || val == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  if (size % 2 != 0) return HARRO_ERR_WRONG_CONFIGURATION;
  const u16 half = static_cast<u16>(size / 2);
  if (u32{off} + len > half) return HARRO_ERR_WRONG_CONFIGURATION;
  if (nm != nullptr && !harro_mask_bits_at_most(nm, len, 1)) return HARRO_ERR_WRONG_CONFIGURATION;
  for (u16 i = 0; i < len; i++) {
    if (harro_gen_key_byte(val[i], upd != nullptr ? upd[i] : 0xFF, dc != nullptr ? dc[i] : 0,
                           nm != nullptr ? nm[i] : 0, &key[off + i],
                           &key[half + off + i]) != HARRO_SUCCESS) {
      return HARRO_ERR_WRONG_CONFIGURATION;
    }
  }
  return HARRO_SUCCESS;
}

// ---- The switch record's free-word sets ----

void harro_init_sw_prof_free_words(struct harro_hw* hw) {
  if (hw == nullptr || hw->switch_info == nullptr) return;
  struct harro_switch_info* sw = hw->switch_info;
  u64 sets[HARRO_MAX_NUM_PROFILES];
  for (u16 p = 0; p < HARRO_MAX_NUM_PROFILES; p++) {
    sets[p] = u64{sw->prof_res_bm[p][0]} | u64{sw->prof_res_bm[p][1]} << 32;
  }
  harro_fill_sw_prof_free_words(hw, sets);
  for (u16 p = 0; p < HARRO_MAX_NUM_PROFILES; p++) {
    sw->prof_res_bm[p][0] = static_cast<u32>(sets[p]);
    sw->prof_res_bm[p][1] = static_cast<u32>(sets[p] >> 32) & 0xFFFF;
  }
}
