// Harro switch recipes: the recipe commands, reading recipes back from the
// firmware, finding a recipe that already matches a set of words, grouping
// words four to a recipe, building and adding a recipe chain, and the
// adapter's recipe-to-profile maps.
#include <cstring>

#include "harro_switch_adv.h"

namespace {

// Byte 0 holds the lowest recipes, on any host byte order: bytes[1] = 0x01 gives 1 << 8, which is
// recipe 8. The widening to u64 comes before the shift, since bytes 4 to 7 shift by 32 or more.
u64 bitmap64_get(const u8* bytes) {
  u64 v = 0;
  for (unsigned i = 0; i < 8; i++) v |= u64{bytes[i]} << (8 * i);
  return v;
}
// The exact inverse of bitmap64_get, so a set written to an element reads back unchanged.
void bitmap64_put(u8* bytes, u64 v) {
  for (unsigned i = 0; i < 8; i++) bytes[i] = static_cast<u8>(v >> (8 * i));
}
// A 64-bit recipe set as a harro bitmap and back.
void recipes_to_bitmap(u64 v, harro_bitmap_t* bm) {
  // A harro bitmap is made of 32-bit words with the low word first, so recipe 40 is bit 8 of
  // bm[1].
  bm[0] = static_cast<u32>(v);
  bm[1] = static_cast<u32>(v >> 32);
}
u64 recipes_from_bitmap(const harro_bitmap_t* bm) {
  return u64{bm[0]} | u64{bm[1]} << 32;
}

// Exchanges the two bytes: 0x12FF becomes 0xFF12. The shift is done in int, and the cast drops
// what moved above bit 15.
u16 swap16(u16 v) {
  return static_cast<u16>(v << 8 | v >> 8);
}

// Null when the switch record is not there. A result that is not null also proves hw->switch_info
// usable, which harro_find_free_recp_res_idx relies on.
struct harro_sw_recipe* recipe_table(struct harro_hw* hw) {
  return hw->switch_info != nullptr ? hw->switch_info->recp_list : nullptr;
}

// Unlinks each group before freeing it, which leaves head an empty list that can be filled again.
void free_group_list(struct harro_hw* hw, struct harro_list_head* head) {
  while (!harro_list_empty(head)) {
    struct harro_list_head* node = head->next;
    harro_list_del(node);
    harro_free(hw, HARRO_LIST_ENTRY(node, struct harro_recp_grp_entry, l_entry));
  }
}

// The first profile a recipe is mapped to (0 when none).
u16 first_profile_of(struct harro_hw* hw, u8 rid) {
  const u16 p = harro_find_first_bit(hw->recipe_profs[rid], HARRO_MAX_NUM_PROFILES);
  // With no bit set, the search answers a value that is not below the limit. It is turned into 0
  // so that the result can always index the profile tables.
  return p < HARRO_MAX_NUM_PROFILES ? p : 0;
}

// A lookup index of an answered element that names a word of the profile's
// field vector (not the switch-id word, not a result slot, not unused).
bool is_word_index(struct harro_hw* hw, u16 prof, u8 idx) {
  // Index 0 is the switch-id word, and the ignore bit marks an unused lookup; neither is a word to
  // match.
  if (idx == 0 || (idx & HARRO_RECIPE_LKUP_IGNORE) != 0) return false;
  // The range test comes first because it protects the bitmap read. An index past the field vector
  // still answers true, so harro_recp_from_elems tests for that before it calls here.
  if (idx < HARRO_MAX_FV_WORDS && hw->switch_info != nullptr &&
      harro_is_bit_set(hw->switch_info->prof_res_bm[prof], idx)) {
    return false;
  }
  return true;
}

}  // namespace

// ---- Commands ----

harro_status harro_aq_add_recipe(struct harro_hw* hw,
                                 struct harro_aqc_recipe_data_elem* s_recipe_list, u16 num_recipes,
                                 struct harro_sq_cd* cd) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  // The upper limit is the size of the recipe table, as one command can name no more recipes than
  // exist.
  if (s_recipe_list == nullptr || num_recipes == 0 || num_recipes > HARRO_MAX_NUM_RECIPES) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  struct harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_add_recipe);
  // The element count goes at byte 16 of the descriptor; the elements themselves travel in the
  // buffer.
  harro_desc_put16(&desc, 16, num_recipes);
  desc.flags |= HARRO_AQ_FLAG_RD;
  return harro_send_command(hw, &desc, s_recipe_list,
                            static_cast<u16>(num_recipes * HARRO_RECIPE_ELEM_SIZE), cd);
}

harro_status harro_aq_get_recipe(struct harro_hw* hw,
                                 struct harro_aqc_recipe_data_elem* s_recipe_list, u16* num_recipes,
                                 u16 recipe_root, struct harro_sq_cd* cd) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  // num_recipes works both ways: on entry it is the capacity, which must be the full table size,
  // and on return the number of elements answered. It is overwritten even when the command fails,
  // so check the status before using it.
  if (s_recipe_list == nullptr || num_recipes == nullptr || *num_recipes != HARRO_MAX_NUM_RECIPES) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  struct harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_get_recipe);
  harro_desc_put16(&desc, 16, 0);
  // The root at byte 18 selects which recipe chain is answered.
  harro_desc_put16(&desc, 18, recipe_root);
  const harro_status status = harro_send_command(
      hw, &desc, s_recipe_list, static_cast<u16>(*num_recipes * HARRO_RECIPE_ELEM_SIZE), cd);
  *num_recipes = harro_desc_get16(&desc, 16);
  return status;
}

harro_status harro_aq_map_recipe_to_profile(struct harro_hw* hw, u32 profile_id, const u8* r_bitmap,
                                            struct harro_sq_cd* cd) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  struct harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_recipe_to_profile);
  harro_desc_put16(&desc, 16, static_cast<u16>(profile_id));
  // The set is copied as eight raw bytes to bytes 24 to 31 of the descriptor, so r_bitmap must
  // point to at least eight, in the order bitmap64_put writes.
  std::memcpy(harro_desc_bytes(&desc) + 24, r_bitmap, 8);
  return harro_send_command(hw, &desc, nullptr, 0, cd);
}

harro_status harro_aq_get_recipe_to_profile(struct harro_hw* hw, u32 profile_id, u8* r_bitmap,
                                            struct harro_sq_cd* cd) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  struct harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_get_recipe_to_profile);
  harro_desc_put16(&desc, 16, static_cast<u16>(profile_id));
  const harro_status status = harro_send_command(hw, &desc, nullptr, 0, cd);
  // The answer comes back in the descriptor itself. On failure r_bitmap is left alone, so the
  // caller's initial value stands.
  if (status == HARRO_SUCCESS) std::memcpy(r_bitmap, harro_desc_bytes(&desc) + 24, 8);
  return status;
}

// ---- Profile maps ----

void harro_get_recp_to_prof_map(struct harro_hw* hw) {
  for (u16 p = 0; p < HARRO_MAX_NUM_PROFILES; p++) {
    // Cleared before the command, so a profile whose query fails ends up with no recipes and the
    // loop goes on to the next one.
    harro_zero_bitmap(hw->prof_recipes[p], HARRO_MAX_NUM_RECIPES);
    u8 bytes[8] = {};
    if (harro_aq_get_recipe_to_profile(hw, p, bytes, nullptr) != HARRO_SUCCESS) continue;
    recipes_to_bitmap(bitmap64_get(bytes), hw->prof_recipes[p]);
    for (u16 r = 0; r < HARRO_MAX_NUM_RECIPES; r++) {
      // Keeps the reverse map in step: if profile 5 uses recipe 10, bit 10 is set in
      // prof_recipes[5] and bit 5 in recipe_profs[10]. first_profile_of reads the reverse one.
      if (harro_is_bit_set(hw->prof_recipes[p], r)) harro_set_bit(p, hw->recipe_profs[r]);
    }
  }
}

void harro_set_recp_result_bit(const struct harro_aqc_recipe_data_elem* elem,
                               struct harro_sw_recipe* recp) {
  // Without the enable bit the slot number means nothing, and slot 0 would be marked by mistake.
  // Bits are only added, so one entry can gather the slots of a whole chain.
  if ((elem->result_indx & HARRO_RECIPE_RESULT_EN) == 0) return;
  const u8 slot = elem->result_indx & HARRO_RECIPE_RESULT_M;
  if (slot < HARRO_MAX_FV_WORDS) harro_set_bit(slot, recp->res_idxs);
}

void harro_free_recipe_groups(struct harro_hw* hw, struct harro_sw_recipe* recp) {
  free_group_list(hw, &recp->rg_list);
  harro_free(hw, recp->root_buf);
  // Cleared because harro_find_recp reads root_buf whenever it is not null, and a later free must
  // not see the old pointer.
  recp->root_buf = nullptr;
}

// ---- Reading a recipe back ----

harro_status harro_get_recp_frm_fw(struct harro_hw* hw, struct harro_sw_recipe* recps, u8 rid,
                                   bool* refresh_required) {
  if (recps == nullptr || rid >= HARRO_MAX_NUM_RECIPES) return HARRO_ERR_INVALID_PARAMETER;
  auto* tmp =
      static_cast<struct harro_aqc_recipe_data_elem*>(harro_malloc(hw, HARRO_RECIPE_BUF_SIZE));
  if (tmp == nullptr) return HARRO_ERR_NO_MEMORY;
  // Names the wanted recipe in the buffer as well as in the command's root argument.
  tmp[0].recipe_indx = rid;
  u16 num_recps = HARRO_MAX_NUM_RECIPES;
  harro_status status = harro_aq_get_recipe(hw, tmp, &num_recps, rid, nullptr);
  if (status == HARRO_SUCCESS) {
    // The maps are refreshed before the answer is read, because harro_recp_from_elems picks each
    // recipe's profile from them. The flag is then cleared, so a caller that loops over recipes
    // pays for the refresh once. A null pointer means no refresh.
    if (refresh_required != nullptr && *refresh_required) {
      harro_get_recp_to_prof_map(hw);
      *refresh_required = false;
    }
    status = harro_recp_from_elems(hw, recps, rid, tmp, num_recps);
  }
  harro_free(hw, tmp);
  return status;
}

harro_status harro_recp_from_elems(struct harro_hw* hw, struct harro_sw_recipe* recps, u8 rid,
                                   const struct harro_aqc_recipe_data_elem* tmp, u16 num_recps) {
  if (recps == nullptr || tmp == nullptr || rid >= HARRO_MAX_NUM_RECIPES) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  // The answer's count can only name what the buffer holds.
  if (num_recps > HARRO_MAX_NUM_RECIPES) num_recps = HARRO_MAX_NUM_RECIPES;
  if (num_recps == 0) return HARRO_ERR_DOES_NOT_EXIST;

  // The answer is checked whole before anything is kept: every recipe index
  // inside the table, every word index inside the field vector, no more
  // words than a recipe entry holds.
  harro_status status = HARRO_SUCCESS;
  u16 words = 0;
  // Counts the words first, using the same test as the filling loop further down. That loop can
  // then append to lkup_exts without a bounds check of its own.
  for (u16 sub = 0; sub < num_recps; sub++) {
    const struct harro_aqc_recipe_data_elem* e = &tmp[sub];
    if (e->recipe_indx >= HARRO_MAX_NUM_RECIPES) {
      status = HARRO_ERR_OUT_OF_RANGE;
      break;
    }
    const u16 prof = first_profile_of(hw, e->recipe_indx);
    for (u8 j = 1; j < HARRO_NUM_RECIPE_LKUPS; j++) {
      const u8 idx = e->lkup_indx[j];
      // Unused lookups carry the ignore bit, which may make their number large, so only lookups in
      // use are held to the range.
      if ((idx & HARRO_RECIPE_LKUP_IGNORE) == 0 && idx >= HARRO_MAX_FV_WORDS) {
        status = HARRO_ERR_OUT_OF_RANGE;
      } else if (is_word_index(hw, prof, idx)) {
        words++;
      }
    }
  }
  if (words > HARRO_MAX_CHAIN_WORDS) status = HARRO_ERR_OUT_OF_RANGE;
  if (status != HARRO_SUCCESS) {
    harro_debug(hw, HARRO_DBG_SW, "recipe %d: answer out of range\n", rid);
    return status;
  }
  // All memory is obtained before the table is touched, so running out of it leaves the recipe
  // entry as it was. The copy is needed because the caller frees tmp.
  void* root_copy = harro_memdup(hw, tmp, static_cast<u32>(num_recps * HARRO_RECIPE_ELEM_SIZE),
                                 HARRO_NONDMA_TO_NONDMA);
  if (root_copy == nullptr) return HARRO_ERR_NO_MEMORY;
  struct harro_list_head groups;
  harro_list_init(&groups);
  for (u16 sub = 0; sub < num_recps; sub++) {
    auto* g = static_cast<struct harro_recp_grp_entry*>(
        harro_malloc(hw, sizeof(struct harro_recp_grp_entry)));
    if (g == nullptr) {
      free_group_list(hw, &groups);
      harro_free(hw, root_copy);
      return HARRO_ERR_NO_MEMORY;
    }
    harro_list_add_tail(&g->l_entry, &groups);
  }

  struct harro_sw_recipe* r = &recps[rid];
  harro_declare_bitmap(result_bm, HARRO_MAX_FV_WORDS);
  harro_zero_bitmap(result_bm, HARRO_MAX_FV_WORDS);
  struct harro_prot_lkup_ext* lkup_exts = &r->lkup_exts;
  std::memset(lkup_exts, 0, sizeof(*lkup_exts));
  for (u16 sub = 0; sub < num_recps; sub++) {
    const struct harro_aqc_recipe_data_elem* e = &tmp[sub];
    // Uses up the groups allocated above, one per element, so this loop cannot fail halfway.
    struct harro_list_head* node = groups.next;
    harro_list_del(node);
    struct harro_recp_grp_entry* g = HARRO_LIST_ENTRY(node, struct harro_recp_grp_entry, l_entry);
    harro_list_add_tail(&g->l_entry, &r->rg_list);

    const u8 idx = e->recipe_indx;
    const bool is_root = (e->rid & HARRO_RECIPE_ROOT) != 0;
    g->rid = idx;
    const bool result = (e->result_indx & HARRO_RECIPE_RESULT_EN) != 0;
    const u8 slot = e->result_indx & HARRO_RECIPE_RESULT_M;
    if (result && slot < HARRO_MAX_FV_WORDS) harro_set_bit(slot, result_bm);
    const u16 prof = first_profile_of(hw, idx);
    for (u8 j = 1; j < HARRO_NUM_RECIPE_LKUPS; j++) {
      const u8 lkup = e->lkup_indx[j];
      // Lookup 0 is the switch id and has no place in the group, so lookups 1 and up are stored
      // from position 0.
      g->fv_idx[j - 1] = lkup;
      g->fv_mask[j - 1] = e->mask[j];
      // The root of a chain looks up the result slots of its sub-recipes. Those are filtered out
      // here, leaving only real protocol words to compare later.
      if (!is_word_index(hw, prof, lkup)) continue;
      u8 prot = 0;
      u16 off = 0;
      (void)harro_get_fv_word(hw, HARRO_BLK_SW, prof, lkup, &prot, &off);
      // Stored under the profile's protocol id and offset, not the raw index, so that
      // harro_find_recp can compare recipes by what they match.
      struct harro_fv_word* w = &lkup_exts->fv_words[lkup_exts->n_val_words];
      w->prot_id = prot;
      w->off = off;
      lkup_exts->field_mask[lkup_exts->n_val_words] = e->mask[j];
      lkup_exts->n_val_words++;
    }

    // The state of each sub-recipe goes into its own table entry; the collected words go into the
    // entry for rid.
    struct harro_sw_recipe* ri = &recps[idx];
    ri->is_root = is_root;
    ri->priority = e->priority;
    harro_zero_bitmap(ri->res_idxs, HARRO_MAX_FV_WORDS);
    // A recipe without a result gets the invalid chain index, which keeps it distinct from one
    // that writes its result to slot 0.
    ri->chain_idx = result ? slot : HARRO_INVAL_CHAIN_IDX;
    g->chain_idx = ri->chain_idx;
    if (result && slot < HARRO_MAX_FV_WORDS) harro_set_bit(slot, ri->res_idxs);
    if (is_root) {
      recipes_to_bitmap(bitmap64_get(e->recipe_bitmap), ri->r_bitmap);
      // The answered id carries the root flag, which is stripped to leave a plain table index.
      ri->root_rid = e->rid & static_cast<u8>(~HARRO_RECIPE_ROOT);
    }
  }

  for (u8 i = 0; i < lkup_exts->n_val_words; i++) {
    r->ext_words[i] = lkup_exts->fv_words[i];
    r->word_masks[i] = lkup_exts->field_mask[i];
  }
  r->n_ext_words = lkup_exts->n_val_words;
  // More than one element means a chain: sub-recipes plus the root that joins them.
  r->big_recp = num_recps > 1;
  r->n_grp_count = static_cast<u8>(num_recps);
  harro_free(hw, r->root_buf);
  r->root_buf = root_copy;
  // Has to follow the loop, which clears res_idxs of every entry it visits and can visit rid's
  // own. Here that entry receives the slots of the whole chain.
  harro_cp_bitmap(r->res_idxs, result_bm, HARRO_MAX_FV_WORDS);
  // Set last, once the entry is complete; harro_find_recp stops asking the firmware about a recipe
  // when it sees this.
  r->recp_created = true;
  return HARRO_SUCCESS;
}

// ---- Finding a recipe ----

u16 harro_find_recp(struct harro_hw* hw, struct harro_prot_lkup_ext* lkup_exts) {
  struct harro_sw_recipe* recps = recipe_table(hw);
  if (recps == nullptr) return HARRO_MAX_NUM_RECIPES;
  // One flag for the whole search: the first recipe read successfully refreshes the profile maps,
  // and the later ones reuse them.
  bool refresh_required = true;
  for (u8 i = 0; i < HARRO_MAX_NUM_RECIPES; i++) {
    // Recipes already in the table are not read again. One that the firmware cannot supply is
    // simply no candidate.
    if (!recps[i].recp_created &&
        harro_get_recp_frm_fw(hw, recps, i, &refresh_required) != HARRO_SUCCESS) {
      continue;
    }
    const auto* first = static_cast<const struct harro_aqc_recipe_data_elem*>(recps[i].root_buf);
    // The flag is taken from the first element of the stored answer and rules the recipe out for
    // sharing, however well its words fit.
    if (first != nullptr && (first->act_ctrl & HARRO_RECIPE_NO_REUSE) != 0) continue;
    const struct harro_prot_lkup_ext* have = &recps[i].lkup_exts;
    // Equal counts are required because the loops below check only that each wanted word is
    // present. A recipe with an extra word would pass them and yet match fewer packets.
    if (have->n_val_words != lkup_exts->n_val_words) continue;
    bool all = true;
    for (u8 j = 0; all && j < lkup_exts->n_val_words; j++) {
      bool found = false;
      // The order does not matter: wanted words A, B match a recipe that holds B, A.
      for (u8 k = 0; !found && k < have->n_val_words; k++) {
        found = have->fv_words[k].prot_id == lkup_exts->fv_words[j].prot_id &&
                have->fv_words[k].off == lkup_exts->fv_words[j].off;
      }
      all = found;
    }
    if (all) return i;
  }
  return HARRO_MAX_NUM_RECIPES;
}

// ---- Grouping the words ----

harro_status harro_create_first_fit_groups(struct harro_hw* hw,
                                           struct harro_prot_lkup_ext* lkup_exts,
                                           struct harro_list_head* rg_list, u8* recp_cnt) {
  // Fills one group at a time in word order. Six words, none marked done, with four to a recipe,
  // give one group of four and one of two, and recp_cnt rises by 2.
  struct harro_recp_grp_entry* grp = nullptr;
  for (u8 j = 0; j < lkup_exts->n_val_words && j < HARRO_MAX_CHAIN_WORDS; j++) {
    // Words whose bit is set in done are already covered elsewhere and take no place in a group.
    if (lkup_exts->done & (1u << j)) continue;
    if (grp == nullptr || grp->r_group.n_val_pairs == HARRO_NUM_WORDS_RECIPE) {
      // The pair count is read just below without being set, so this code counts on the allocation
      // being zeroed.
      grp = static_cast<struct harro_recp_grp_entry*>(
          harro_malloc(hw, sizeof(struct harro_recp_grp_entry)));
      // Groups made so far stay on rg_list, where harro_free_recipe_groups can release them.
      if (grp == nullptr) return HARRO_ERR_NO_MEMORY;
      harro_list_add_tail(&grp->l_entry, rg_list);
      (*recp_cnt)++;
    }
    const u8 n = grp->r_group.n_val_pairs;
    grp->r_group.pairs[n] = lkup_exts->fv_words[j];
    grp->r_group.mask[n] = lkup_exts->field_mask[j];
    grp->r_group.n_val_pairs++;
  }
  return HARRO_SUCCESS;
}

harro_status harro_create_recipe_group(struct harro_hw* hw, struct harro_sw_recipe* rm,
                                       struct harro_prot_lkup_ext* lkup_exts) {
  u8 recp_count = 0;
  const harro_status status =
      harro_create_first_fit_groups(hw, lkup_exts, &rm->rg_list, &recp_count);
  if (status != HARRO_SUCCESS) return status;
  // Counts the word groups only. harro_add_sw_recipe adds one for the root when there are several.
  rm->n_grp_count = recp_count;
  rm->n_ext_words = lkup_exts->n_val_words;
  for (u8 i = 0; i < lkup_exts->n_val_words && i < HARRO_MAX_CHAIN_WORDS; i++) {
    rm->ext_words[i] = lkup_exts->fv_words[i];
    rm->word_masks[i] = lkup_exts->field_mask[i];
  }
  return HARRO_SUCCESS;
}

harro_status harro_fill_fv_words(struct harro_hw* hw, struct harro_list_head* fv_list,
                                 struct harro_list_head* rg_list) {
  (void)hw;
  // With no field vector there is nothing to resolve; the groups keep the indexes they had.
  if (harro_list_empty(fv_list)) return HARRO_SUCCESS;
  const struct harro_sw_fv_list_entry* fv =
      HARRO_LIST_ENTRY(fv_list->next, struct harro_sw_fv_list_entry, list_entry);
  // Indexes are taken from the first field vector of the list only, so the words must sit at the
  // same positions in the others for the recipe to work with them.
  const struct harro_fv_word* words = fv->fv_ptr->ew;
  for (struct harro_list_head* n = rg_list->next; n != rg_list; n = n->next) {
    struct harro_recp_grp_entry* g = HARRO_LIST_ENTRY(n, struct harro_recp_grp_entry, l_entry);
    for (u8 i = 0; i < g->r_group.n_val_pairs; i++) {
      const struct harro_fv_word* pr = &g->r_group.pairs[i];
      bool found = false;
      for (u16 j = 0; j < HARRO_MAX_FV_WORDS; j++) {
        if (words[j].prot_id == pr->prot_id && words[j].off == pr->off) {
          g->fv_idx[i] = j;
          // The mask is stored with its bytes exchanged, so 0x00FF becomes 0xFF00. r_group.mask
          // keeps the original form, which is later copied to the recipe table.
          g->fv_mask[i] = swap16(g->r_group.mask[i]);
          found = true;
          break;
        }
      }
      // A word that the field vector does not hold cannot be matched. Groups resolved before it
      // keep their indexes, so the list is not to be used after this error.
      if (!found) return HARRO_ERR_INVALID_PARAMETER;
    }
  }
  return HARRO_SUCCESS;
}

u16 harro_find_free_recp_res_idx(struct harro_hw* hw, const harro_bitmap_t* profiles,
                                 harro_bitmap_t* free_idx) {
  harro_declare_bitmap(possible, HARRO_MAX_FV_WORDS);
  harro_declare_bitmap(used, HARRO_MAX_FV_WORDS);
  harro_declare_bitmap(recipes, HARRO_MAX_NUM_RECIPES);
  harro_zero_bitmap(possible, HARRO_MAX_FV_WORDS);
  // Starts with every slot, because the profiles are intersected below; starting empty would
  // always give nothing.
  for (u16 i = 0; i < HARRO_MAX_FV_WORDS; i++) harro_set_bit(i, possible);
  harro_zero_bitmap(used, HARRO_MAX_FV_WORDS);
  harro_zero_bitmap(recipes, HARRO_MAX_NUM_RECIPES);
  // Cleared before the early return, so the caller finds an empty set even when there is no table.
  harro_zero_bitmap(free_idx, HARRO_MAX_FV_WORDS);
  struct harro_sw_recipe* recps = recipe_table(hw);
  if (recps == nullptr) return 0;

  for (u16 p = 0; p < HARRO_MAX_NUM_PROFILES; p++) {
    if (!harro_is_bit_set(profiles, p)) continue;
    (void)harro_and_bitmap(possible, possible, hw->switch_info->prof_res_bm[p], HARRO_MAX_FV_WORDS);
    // A slot must be reserved in every chosen profile, while a recipe on any of them can occupy
    // one. Hence the slots are intersected and the recipes united.
    harro_or_bitmap(recipes, recipes, hw->prof_recipes[p], HARRO_MAX_NUM_RECIPES);
  }
  for (u16 r = 0; r < HARRO_MAX_NUM_RECIPES; r++) {
    if (harro_is_bit_set(recipes, r)) {
      harro_or_bitmap(used, used, recps[r].res_idxs, HARRO_MAX_FV_WORDS);
    }
  }
  // Free: the possible slots nobody uses. (A used slot outside the possible
  // ones is no free slot either.)
  u16 count = 0;
  // If one profile reserves slots 40, 41, 42 and another 41, 42, 43, then 41 and 42 are possible.
  // With 41 used by a recipe, only 42 is free and the count is 1.
  for (u16 i = 0; i < HARRO_MAX_FV_WORDS; i++) {
    if (harro_is_bit_set(possible, i) && !harro_is_bit_set(used, i)) {
      harro_set_bit(i, free_idx);
      count++;
    }
  }
  return count;
}

// ---- Adding a recipe ----

harro_status harro_add_sw_recipe(struct harro_hw* hw, struct harro_sw_recipe* rm, bool match_tun,
                                 const harro_bitmap_t* profiles) {
  struct harro_sw_recipe* recps = recipe_table(hw);
  if (recps == nullptr) return HARRO_ERR_BAD_POINTER;
  harro_declare_bitmap(free_res_idx, HARRO_MAX_FV_WORDS);
  const u16 free_res = harro_find_free_recp_res_idx(hw, profiles, free_res_idx);
  harro_debug(hw, HARRO_DBG_SW, "Result idx slots: %d, need %d\n", free_res, rm->n_grp_count);

  // A root has four lookup indexes for the chain's results (and the tunnel
  // flag takes one of them).
  const u8 groups = rm->n_grp_count;
  if (groups == 0) return HARRO_ERR_INVALID_PARAMETER;
  if (groups > 1) {
    // Each chained group writes its result to a slot of its own; the root writes none, so it is
    // not counted.
    if (groups > free_res) return HARRO_ERR_MAX_LIMIT;
    // With the tunnel flag, three groups fill the root's four lookups and a fourth group is
    // refused; without it, four groups fit.
    if (groups + (match_tun ? 1 : 0) > HARRO_NUM_WORDS_RECIPE) return HARRO_ERR_MAX_LIMIT;
    rm->n_grp_count++;  // and the root
  }

  auto* tmp =
      static_cast<struct harro_aqc_recipe_data_elem*>(harro_malloc(hw, HARRO_RECIPE_BUF_SIZE));
  auto* buf = static_cast<struct harro_aqc_recipe_data_elem*>(
      harro_malloc(hw, static_cast<u32>(rm->n_grp_count * HARRO_RECIPE_ELEM_SIZE)));
  if (tmp == nullptr || buf == nullptr) {
    harro_free(hw, tmp);
    harro_free(hw, buf);
    return HARRO_ERR_NO_MEMORY;
  }
  harro_zero_bitmap(rm->r_bitmap, HARRO_MAX_NUM_RECIPES);
  u16 num_recps = HARRO_MAX_NUM_RECIPES;
  // The MAC recipe is read as a template. Copying its first element gives each new element valid
  // values for the fields not set below, and an empty answer leaves nothing to copy.
  harro_status status = harro_aq_get_recipe(hw, tmp, &num_recps, HARRO_SW_LKUP_MAC, nullptr);
  if (status == HARRO_SUCCESS && num_recps == 0) status = HARRO_ERR_WRONG_CONFIGURATION;

  // Records the ids taken from the firmware, so that a failure at any later step can give them
  // back.
  u16 allocated[HARRO_MAX_CHAIN_RECIPE] = {};
  u8 n_allocated = 0;
  u8 recps_used = 0;
  // The chained groups (or the one group).
  for (struct harro_list_head* n = rm->rg_list.next; status == HARRO_SUCCESS && n != &rm->rg_list;
       n = n->next) {
    struct harro_recp_grp_entry* entry = HARRO_LIST_ENTRY(n, struct harro_recp_grp_entry, l_entry);
    u16 rid = 0;
    status = harro_alloc_recipe_id(hw, &rid);
    if (status != HARRO_SUCCESS) break;
    if (rid >= HARRO_MAX_NUM_RECIPES) {
      status = HARRO_ERR_OUT_OF_RANGE;
      break;
    }
    allocated[n_allocated++] = rid;
    entry->rid = rid;

    struct harro_aqc_recipe_data_elem* e = &buf[recps_used];
    *e = tmp[0];
    e->result_indx = 0;
    e->recipe_indx = static_cast<u8>(rid);
    e->rid = 0;
    e->lkup_indx[0] = 0;
    e->mask[0] = HARRO_RECIPE_SW_ID_MASK;
    // Every lookup inherited from the template is switched off first, so a group with fewer than
    // four words does not keep matching on the template's fields.
    for (u8 i = 1; i < HARRO_NUM_RECIPE_LKUPS; i++) {
      e->lkup_indx[i] = HARRO_RECIPE_LKUP_IGNORE;
      e->mask[i] = 0;
    }
    // Shifted by one, because lookup 0 is taken by the switch id.
    for (u8 i = 0; i < entry->r_group.n_val_pairs; i++) {
      e->lkup_indx[i + 1] = static_cast<u8>(entry->fv_idx[i]);
      e->mask[i + 1] = entry->fv_mask[i];
    }
    if (rm->n_grp_count > 1) {
      const u16 slot = harro_find_first_bit(free_res_idx, HARRO_MAX_FV_WORDS);
      if (slot >= HARRO_MAX_FV_WORDS) {
        harro_debug(hw, HARRO_DBG_SW, "No chain index available\n");
        status = HARRO_ERR_MAX_LIMIT;
        break;
      }
      entry->chain_idx = static_cast<u8>(slot);
      e->result_indx = static_cast<u8>(slot | HARRO_RECIPE_RESULT_EN);
      // Taken out of the free set at once, so the next group gets a different slot.
      harro_clear_bit(slot, free_res_idx);
    }
    // For now each element names only itself. In a chain the root, written later, names the whole
    // set.
    bitmap64_put(e->recipe_bitmap, u64{1} << rid);
    e->priority = rm->priority;
    recps_used++;
  }

  if (status == HARRO_SUCCESS && rm->n_grp_count == 1) {
    // One group: its recipe is the root.
    struct harro_recp_grp_entry* entry =
        HARRO_LIST_ENTRY(rm->rg_list.next, struct harro_recp_grp_entry, l_entry);
    rm->root_rid = static_cast<u8>(entry->rid);
    harro_set_bit(entry->rid, rm->r_bitmap);
    buf[0].rid = static_cast<u8>(entry->rid | HARRO_RECIPE_ROOT);
    bitmap64_put(buf[0].recipe_bitmap, recipes_from_bitmap(rm->r_bitmap));
    buf[0].priority = rm->priority;
  } else if (status == HARRO_SUCCESS) {
    // The root reads the result slot of each chained group.
    u16 rid = 0;
    status = harro_alloc_recipe_id(hw, &rid);
    if (status == HARRO_SUCCESS && rid >= HARRO_MAX_NUM_RECIPES) status = HARRO_ERR_OUT_OF_RANGE;
    auto* root_grp = static_cast<struct harro_recp_grp_entry*>(
        status == HARRO_SUCCESS ? harro_malloc(hw, sizeof(struct harro_recp_grp_entry)) : nullptr);
    // Recorded before the memory check below, so the root's id is also given back when its group
    // could not be allocated.
    if (status == HARRO_SUCCESS) allocated[n_allocated++] = rid;
    if (status == HARRO_SUCCESS && root_grp == nullptr) status = HARRO_ERR_NO_MEMORY;
    if (status == HARRO_SUCCESS) {
      struct harro_aqc_recipe_data_elem* e = &buf[recps_used];
      *e = tmp[0];
      e->result_indx = 0;
      e->recipe_indx = static_cast<u8>(rid);
      e->rid = static_cast<u8>(rid | HARRO_RECIPE_ROOT);
      e->lkup_indx[0] = 0;
      e->mask[0] = HARRO_RECIPE_SW_ID_MASK;
      for (u8 i = 1; i < HARRO_NUM_RECIPE_LKUPS; i++) {
        e->lkup_indx[i] = HARRO_RECIPE_LKUP_IGNORE;
        e->mask[i] = 0;
      }
      u8 i = 1;
      // The root's own group joins rg_list only after this walk; if it were there already, the
      // root would take itself for one of its inputs.
      for (struct harro_list_head* n = rm->rg_list.next; n != &rm->rg_list; n = n->next) {
        struct harro_recp_grp_entry* entry =
            HARRO_LIST_ENTRY(n, struct harro_recp_grp_entry, l_entry);
        e->lkup_indx[i] = entry->chain_idx;
        e->mask[i] = HARRO_RECIPE_CHAIN_MASK;
        root_grp->fv_idx[i - 1] = entry->chain_idx;
        root_grp->fv_mask[i - 1] = HARRO_RECIPE_CHAIN_MASK;
        harro_set_bit(entry->rid, rm->r_bitmap);
        i++;
      }
      // i now stands just past the last chained result. The limit checked at the start guarantees
      // that this lookup exists: with three groups it is lookup 4.
      if (match_tun) {
        e->lkup_indx[i] = HARRO_TUN_FLAG_FV_IND;
        e->mask[i] = HARRO_TUN_FLAG_MASK;
      }
      rm->root_rid = static_cast<u8>(rid);
      harro_set_bit(rid, rm->r_bitmap);
      // Groups with ids 10 and 11 and root 12 give bits 10, 11 and 12, or 0x1C00.
      bitmap64_put(e->recipe_bitmap, recipes_from_bitmap(rm->r_bitmap));
      e->priority = rm->priority;
      recps_used++;
      root_grp->rid = rid;
      root_grp->chain_idx = HARRO_INVAL_CHAIN_IDX;
      harro_list_add_tail(&root_grp->l_entry, &rm->rg_list);
    }
  }

  // Kept apart from status: once the firmware has accepted the chain the ids are in use, and a
  // later error must not return them to the pool.
  bool added = false;
  if (status == HARRO_SUCCESS) {
    // The add runs under the change lock for writing. Failing to get it counts as not added, so
    // the ids go back.
    status = harro_acquire_change_lock(hw, HARRO_RES_WRITE);
    if (status == HARRO_SUCCESS) {
      status = harro_aq_add_recipe(hw, buf, rm->n_grp_count, nullptr);
      added = status == HARRO_SUCCESS;
      harro_release_change_lock(hw);
    }
  }

  // The table entries of the chain, from the elements as added.
  for (struct harro_list_head* n = rm->rg_list.next; status == HARRO_SUCCESS && n != &rm->rg_list;
       n = n->next) {
    struct harro_recp_grp_entry* entry = HARRO_LIST_ENTRY(n, struct harro_recp_grp_entry, l_entry);
    const struct harro_aqc_recipe_data_elem* e = nullptr;
    for (u8 k = 0; k < rm->n_grp_count; k++) {
      // Elements are matched by recipe id and not by position, so the list and the buffer need not
      // be in the same order.
      if (buf[k].recipe_indx == entry->rid) e = &buf[k];
    }
    if (e == nullptr) {
      status = HARRO_ERR_OUT_OF_RANGE;
      break;
    }
    struct harro_sw_recipe* t = &recps[entry->rid];
    const bool is_root = entry->rid == rm->root_rid;
    t->is_root = is_root;
    t->root_rid = static_cast<u8>(entry->rid);
    t->big_recp = is_root && rm->n_grp_count > 1;
    for (u8 k = 0; k < entry->r_group.n_val_pairs; k++) {
      t->ext_words[k] = entry->r_group.pairs[k];
      t->word_masks[k] = entry->r_group.mask[k];
    }
    // A chain's root has no word pairs of its own, so its count is 0 here; its lookups are result
    // slots.
    t->n_ext_words = entry->r_group.n_val_pairs;
    recipes_to_bitmap(bitmap64_get(e->recipe_bitmap), t->r_bitmap);
    harro_set_recp_result_bit(e, t);
    // The root also gathers the slots of its sub-recipes, so harro_find_free_recp_res_idx sees
    // them as used from the root's entry alone.
    if (rm->n_grp_count > 1) harro_set_recp_result_bit(e, &recps[rm->root_rid]);
    t->chain_idx = entry->chain_idx;
    t->priority = rm->priority;
    t->n_grp_count = rm->n_grp_count;
    t->tun_type = rm->tun_type;
    t->recp_created = true;
    t->adv_rule = true;
  }

  if (status == HARRO_SUCCESS) {
    harro_free(hw, rm->root_buf);
    // Ownership of buf passes to rm, which is why only the other branch frees it. The previous
    // root_buf has to go first.
    rm->root_buf = buf;
  } else {
    // The ids go back to the firmware's pool when the chain was not added.
    for (u8 k = 0; !added && k < n_allocated; k++) {
      (void)harro_free_res(hw, HARRO_AQC_RES_TYPE_RECIPE, HARRO_AQC_RES_TYPE_FLAG_SHARED, 1,
                           allocated[k]);
    }
    harro_free(hw, buf);
  }
  harro_free(hw, tmp);
  return status;
}
