// Profiles given to VSIs: a VSI holds a set of profiles of a block by
// sitting in the VSI group whose profile list is exactly that set, in
// order; VSIs with the same set share the group and its TCAM entries. Each
// operation applies its changes to the tables at once, collects them in a
// change list and sends them at its end as one build buffer.
#include <cstring>

#include "harro_flow.h"
#include "harro_hw.h"

namespace {

// The masks of an entry written when a profile joins a group: the two flag
// bytes match anything, group and VSI group must match.
constexpr u8 kValid[HARRO_TCAM_KEY_VAL_SZ] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr u8 kDontCare[HARRO_TCAM_KEY_VAL_SZ] = {0xFF, 0xFF, 0x00, 0x00, 0x00};
constexpr u8 kNeverMatch[HARRO_TCAM_KEY_VAL_SZ] = {0, 0, 0, 0, 0};

// The low word fills bits 0-31 and the high word bits 32-63: low 1 and high 2 give
// 0x0000000200000001. The high word is widened to 64 bits before the shift, because shifting a
// 32-bit value by 32 is undefined.
constexpr u64 Cookie(u32 low, u32 high) {
  return u64{high} << 32 | low;
}
// Low and High undo Cookie, so a cookie read from a record can be passed on to the functions that
// take the profile's id as two halves.
constexpr u32 Low(u64 cookie) {
  return static_cast<u32>(cookie);
}
constexpr u32 High(u64 cookie) {
  return static_cast<u32>(cookie >> 32);
}

// Null stands for a block whose lists are not initialised or that has no VSI group table. Callers
// turn it into an invalid-parameter error before they touch any table.
harro_blk_info* Blk(harro_hw* hw, u8 blk) {
  harro_blk_info* b = harro_blk(hw, blk);
  if (b == nullptr || !b->is_list_init || b->xlt2.vsig_tbl == nullptr) return nullptr;
  return b;
}

// Accepts a full VSI group number or a bare index, since the mask drops the upper bits. The index
// is checked against both the table's own count and HARRO_MAX_VSIGS. The entry may be one that is
// not in use, and index 0 passes too, so callers that care test for these themselves.
harro_vsig_entry* Group(harro_hw* hw, u8 blk, u16 vsig) {
  harro_blk_info* b = Blk(hw, blk);
  const u16 idx = vsig & HARRO_VSIG_IDX_M;
  if (b == nullptr || idx >= b->xlt2.count || idx >= HARRO_MAX_VSIGS) return nullptr;
  return &b->xlt2.vsig_tbl[idx];
}

harro_chs_chg* NewChange(harro_hw* hw) {
  return static_cast<harro_chs_chg*>(harro_malloc(hw, sizeof(harro_chs_chg)));
}

// Gives back the TCAM entries allocated for a record that is dropped.
void ReleaseAllocated(harro_hw* hw, u8 blk, const harro_vsig_prof* t, u8 count) {
  // Count covers only the slots that already hold a real TCAM index. The results are ignored
  // because the caller is already returning the error that led here.
  for (u8 i = 0; i < count; i++) (void)harro_free_tcam_ent(hw, blk, t->tcam[i].tcam_idx);
}

// A change list that is not sent leaves its field vectors unwritten, so a
// later operation queues them again.
void ForgetUnsentVectors(harro_hw* hw, u8 blk, harro_list_head* chg) {
  // Must run before the change list is freed, as it reads the queued records to learn which
  // profiles were waiting to be written.
  harro_blk_info* b = harro_blk(hw, blk);
  if (b == nullptr || b->es.written == nullptr) return;
  for (harro_list_head* e = chg->next; e != chg; e = e->next) {
    const harro_chs_chg* p = HARRO_LIST_ENTRY(e, harro_chs_chg, list_entry);
    // Only records that add a profile's field vector count. The other kinds in the list also carry
    // a prof_id, but say nothing about whether the vector was written.
    if (p->type == HARRO_PTG_ES_ADD && p->add_prof && p->prof_id < b->es.count) {
      b->es.written[p->prof_id] = 0;
    }
  }
}

// The VSI's group after a create (the create does not return it).
u16 CurrentGroup(harro_hw* hw, u8 blk, u16 vsi) {
  // Starts at 0, the number for a VSI without a group, because the lookup's status is dropped.
  u16 vsig = 0;
  (void)harro_vsig_find_vsi(hw, blk, vsi, &vsig);
  return vsig;
}

}  // namespace

// ---- Working lists ----

void harro_free_prof_list(struct harro_hw* hw, struct harro_list_head* lst) {
  // A zeroed head that was never initialised is accepted as well as an empty list. Each record is
  // unlinked before it is freed, so the head ends up empty and can be used again.
  if (lst == nullptr || lst->next == nullptr) return;
  while (!harro_list_empty(lst)) {
    harro_list_head* e = lst->next;
    harro_list_del(e);
    harro_free(hw, HARRO_LIST_ENTRY(e, harro_vsig_prof, list));
  }
}

// Appends copies of the group's records to lst in the group's own order, which matters because
// groups are compared by ordered list. The caller may edit and free the copies without changing
// the group. They repeat the originals' TCAM indexes but do not own those entries, so freeing a
// copy releases nothing in the TCAM.
harro_status harro_get_profs_vsig(struct harro_hw* hw, u8 blk, u16 vsig,
                                  struct harro_list_head* lst) {
  harro_vsig_entry* group = Group(hw, blk, vsig);
  if (group == nullptr || lst == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  // A group not in use has no profiles, so the list is left as it was and the call succeeds.
  if (!group->in_use) return HARRO_SUCCESS;
  harro_list_head* head = &group->prop_lst;
  for (harro_list_head* e = head->next; e != head; e = e->next) {
    void* copy = harro_memdup(hw, HARRO_LIST_ENTRY(e, harro_vsig_prof, list),
                              sizeof(harro_vsig_prof), HARRO_NONDMA_TO_NONDMA);
    if (copy == nullptr) {
      // Frees everything in lst, including records the caller had put there before the call.
      harro_free_prof_list(hw, lst);
      return HARRO_ERR_NO_MEMORY;
    }
    harro_list_add_tail(&static_cast<harro_vsig_prof*>(copy)->list, lst);
  }
  return HARRO_SUCCESS;
}

// Appends a record that only describes a wanted profile set, for searching or for building a
// group. Placed at the tail, the profile ranks after those already in the list.
harro_status harro_add_prof_to_list(struct harro_hw* hw, u8 blk, struct harro_list_head* lst,
                                    u32 id_low, u32 id_high) {
  if (lst == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_prof_map* map = harro_find_prof_map(hw, blk, id_low, id_high);
  if (map == nullptr) return HARRO_ERR_DOES_NOT_EXIST;
  auto* p = static_cast<harro_vsig_prof*>(harro_malloc(hw, sizeof(harro_vsig_prof)));
  if (p == nullptr) return HARRO_ERR_NO_MEMORY;
  p->profile_cookie = map->profile_cookie;
  p->prof_id = map->prof_id;
  p->tcam_count = map->ptg_cnt;
  for (u8 i = 0; i < map->ptg_cnt; i++) {
    // No TCAM entry is allocated here. Real entries are allocated when harro_add_prof_id_vsig
    // builds the group's own record from the same profile map.
    p->tcam[i].tcam_idx = HARRO_TCAM_IDX_NONE;
    p->tcam[i].prof_id = map->prof_id;
    p->tcam[i].ptg = map->ptg[i];
    p->tcam[i].in_use = 0;
  }
  harro_list_add_tail(&p->list, lst);
  return HARRO_SUCCESS;
}

// Works on a caller's working list, not on a group: the record is freed without releasing TCAM
// entries. It returns right after the first match, so the loop never follows a link of the freed
// record.
harro_status harro_rem_prof_from_list(struct harro_hw* hw, struct harro_list_head* lst, u32 id_low,
                                      u32 id_high) {
  if (lst == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  const u64 cookie = Cookie(id_low, id_high);
  for (harro_list_head* e = lst->next; e != lst; e = e->next) {
    if (HARRO_LIST_ENTRY(e, harro_vsig_prof, list)->profile_cookie == cookie) {
      harro_list_del(e);
      harro_free(hw, HARRO_LIST_ENTRY(e, harro_vsig_prof, list));
      return HARRO_SUCCESS;
    }
  }
  return HARRO_ERR_DOES_NOT_EXIST;
}

// ---- Building blocks ----

harro_status harro_move_vsi(struct harro_hw* hw, u8 blk, u16 vsi, u16 vsig,
                            struct harro_list_head* chg) {
  if (chg == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  // The record is allocated before the table is changed, so running out of memory leaves the VSI
  // where it was. After the move nothing can fail any more.
  harro_chs_chg* p = NewChange(hw);
  if (p == nullptr) return HARRO_ERR_NO_MEMORY;
  u16 orig_vsig = 0;
  // The old group has to be read before the move, since the change record needs both ends. A
  // target of 0 takes the VSI out of its group without giving it another.
  harro_status status = harro_vsig_find_vsi(hw, blk, vsi, &orig_vsig);
  if (status == HARRO_SUCCESS) status = harro_vsig_add_mv_vsi(hw, blk, vsi, vsig);
  if (status != HARRO_SUCCESS) {
    harro_free(hw, p);
    return status;
  }
  p->type = HARRO_VSI_MOVE;
  p->vsi = vsi;
  p->orig_vsig = orig_vsig;
  p->vsig = vsig;
  harro_list_add_tail(&p->list_entry, chg);
  return HARRO_SUCCESS;
}

// Every entry allocated for the record is released again when a later step
// fails, so nothing stays allocated in the firmware for a record that is
// dropped.
harro_status harro_add_prof_id_vsig(struct harro_hw* hw, u8 blk, u16 vsig, u32 id_low, u32 id_high,
                                    struct harro_list_head* chg) {
  harro_vsig_entry* group = Group(hw, blk, vsig);
  if (group == nullptr || chg == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_prof_map* map = harro_find_prof_map(hw, blk, id_low, id_high);
  if (map == nullptr) return HARRO_ERR_DOES_NOT_EXIST;
  // Checked before anything is allocated, so a duplicate leaves the group, the TCAM and the change
  // list untouched.
  if (harro_vsig_has_prof(hw, blk, vsig, id_low, id_high)) return HARRO_ERR_ALREADY_EXISTS;
  auto* t = static_cast<harro_vsig_prof*>(harro_malloc(hw, sizeof(harro_vsig_prof)));
  if (t == nullptr) return HARRO_ERR_NO_MEMORY;
  t->profile_cookie = map->profile_cookie;
  t->prof_id = map->prof_id;
  t->tcam_count = map->ptg_cnt;
  // One TCAM entry and one change record for each packet-type group of the profile. With three
  // groups, if the allocation for the third fails, i is 2 and entries 0 and 1 are released.
  for (u8 i = 0; i < map->ptg_cnt; i++) {
    harro_chs_chg* p = NewChange(hw);
    if (p == nullptr) {
      ReleaseAllocated(hw, blk, t, i);
      harro_free(hw, t);
      return HARRO_ERR_NO_MEMORY;
    }
    u16 tcam_idx = 0;
    if (harro_alloc_tcam_ent(hw, blk, &tcam_idx) != HARRO_SUCCESS) {
      harro_free(hw, p);
      ReleaseAllocated(hw, blk, t, i);
      harro_free(hw, t);
      return HARRO_ERR_NO_MEMORY;
    }
    t->tcam[i].tcam_idx = tcam_idx;
    t->tcam[i].ptg = map->ptg[i];
    t->tcam[i].prof_id = map->prof_id;
    t->tcam[i].in_use = 1;
    p->type = HARRO_TCAM_ADD;
    p->add_tcam_idx = 1;
    p->prof_id = map->prof_id;
    p->ptg = map->ptg[i];
    p->vsig = vsig;
    p->tcam_idx = tcam_idx;
    // From here the change list owns p, so the failure path below does not free it. Callers must
    // drop the list unsent when this function fails, because it can still name entries that were
    // released.
    harro_list_add_tail(&p->list_entry, chg);
    if (harro_tcam_write_entry(hw, blk, tcam_idx, map->prof_id, map->ptg[i], vsig, 0, 0, kValid,
                               kDontCare, kNeverMatch) != HARRO_SUCCESS) {
      // Entry i is already allocated at this point, so the count is i + 1, unlike in the two
      // failure paths above.
      ReleaseAllocated(hw, blk, t, static_cast<u8>(i + 1));
      harro_free(hw, t);
      return HARRO_ERR_NO_MEMORY;
    }
  }
  // The record joins the group only once all its entries are written, so a failure never leaves a
  // half-built profile in the group. The tail position puts it behind the profiles the group
  // already has.
  harro_list_add_tail(&t->list, &group->prop_lst);
  return HARRO_SUCCESS;
}

// Gives a VSI a new group holding just this one profile. With a single profile no packet-type
// groups can overlap between profiles, so the caller does not adjust priorities afterwards.
harro_status harro_create_prof_id_vsig(struct harro_hw* hw, u8 blk, u16 vsi, u32 id_low,
                                       u32 id_high, struct harro_list_head* chg) {
  if (chg == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_chs_chg* p = NewChange(hw);
  if (p == nullptr) return HARRO_ERR_NO_MEMORY;
  const u16 new_vsig = harro_vsig_alloc(hw, blk);
  // Index 0 means no group, so the allocator's 0 can only mean failure.
  if (new_vsig == 0) {
    harro_free(hw, p);
    return HARRO_ERR_HW_TABLE;
  }
  harro_status status = harro_move_vsi(hw, blk, vsi, new_vsig, chg);
  if (status == HARRO_SUCCESS)
    status = harro_add_prof_id_vsig(hw, blk, new_vsig, id_low, id_high, chg);
  if (status != HARRO_SUCCESS) {
    // p is not in the change list until both steps have succeeded, so it has to be freed here. The
    // records those steps queued belong to chg and go with it.
    harro_free(hw, p);
    return status;
  }
  p->type = HARRO_VSIG_ADD;
  p->vsi = vsi;
  p->orig_vsig = 0;
  p->vsig = new_vsig;
  harro_list_add_tail(&p->list_entry, chg);
  return HARRO_SUCCESS;
}

// Builds a new group for the VSI with the profiles of lst, in the same order. The list stays the
// caller's to free, and the caller has to look up the new group's number to adjust its priorities.
harro_status harro_create_vsig_from_list(struct harro_hw* hw, u8 blk, u16 vsi,
                                         struct harro_list_head* lst, struct harro_list_head* chg) {
  if (lst == nullptr || chg == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  const u16 vsig = harro_vsig_alloc(hw, blk);
  if (vsig == 0) return HARRO_ERR_HW_TABLE;
  harro_status status = harro_move_vsi(hw, blk, vsi, vsig, chg);
  if (status != HARRO_SUCCESS) return status;
  // Only the cookies are taken from the list. Each profile gets a fresh record with its own TCAM
  // entries, so the new group shares none with the group the copies came from.
  for (harro_list_head* e = lst->next; e != lst; e = e->next) {
    const u64 cookie = HARRO_LIST_ENTRY(e, harro_vsig_prof, list)->profile_cookie;
    status = harro_add_prof_id_vsig(hw, blk, vsig, Low(cookie), High(cookie), chg);
    if (status != HARRO_SUCCESS) return status;
  }
  return HARRO_SUCCESS;
}

// Looks for a group whose whole profile set is this one profile, by wrapping it in a one-record
// list for the general search. A group that holds it among others is no match. False also covers a
// failed allocation.
bool harro_find_prof_vsig(struct harro_hw* hw, u8 blk, u32 id_low, u32 id_high, u16* vsig) {
  auto* t = static_cast<harro_vsig_prof*>(harro_malloc(hw, sizeof(harro_vsig_prof)));
  if (t == nullptr) return false;
  harro_list_head lst;
  harro_list_init(&lst);
  t->profile_cookie = Cookie(id_low, id_high);
  harro_list_add_tail(&t->list, &lst);
  const harro_status status = harro_vsig_find_by_profs(hw, blk, &lst, vsig);
  // The list head is on this function's stack and the record is temporary, so both are gone before
  // the return.
  harro_list_del(&t->list);
  harro_free(hw, t);
  return status == HARRO_SUCCESS;
}

// Dissolves a whole group: its profiles with their TCAM entries first, then a change record for
// each member VSI, and last the group itself.
harro_status harro_rem_vsig(struct harro_hw* hw, u8 blk, u16 vsig, struct harro_list_head* chg) {
  harro_blk_info* b = Blk(hw, blk);
  harro_vsig_entry* group = Group(hw, blk, vsig);
  if (b == nullptr || group == nullptr || chg == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  if (!group->in_use) return HARRO_ERR_DOES_NOT_EXIST;
  harro_list_head* head = &group->prop_lst;
  while (!harro_list_empty(head)) {
    harro_vsig_prof* d = HARRO_LIST_ENTRY(head->next, harro_vsig_prof, list);
    // The entries are released before the record is unlinked, so if the release fails the record
    // stays in the group and still names them.
    const harro_status status = harro_release_prof_tcams(hw, blk, d);
    if (status != HARRO_SUCCESS) return status;
    harro_list_del(&d->list);
    harro_free(hw, d);
  }
  for (harro_vsig_vsi* v = group->first_vsi; v != nullptr; v = v->next_vsi) {
    harro_chs_chg* p = NewChange(hw);
    if (p == nullptr) return HARRO_ERR_NO_MEMORY;
    p->type = HARRO_VSIG_REM;
    // A VSI's number is its position in the vsis array, so it comes from the pointer difference: a
    // member at &vsis[5] is VSI 5.
    p->vsi = static_cast<u16>(v - b->xlt2.vsis);
    p->orig_vsig = vsig;
    p->vsig = 0;
    harro_list_add_tail(&p->list_entry, chg);
  }
  // Comes last because the steps above still read the group's profile list and its chain of
  // members.
  return harro_vsig_free(hw, blk, vsig);
}

// Takes one profile from the group for all its members at once. The remaining profiles' priorities
// are not adjusted here, so callers do that when the group survives.
harro_status harro_rem_prof_id_vsig(struct harro_hw* hw, u8 blk, u16 vsig, u32 id_low, u32 id_high,
                                    struct harro_list_head* chg) {
  harro_vsig_entry* group = Group(hw, blk, vsig);
  if (group == nullptr || chg == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  if (!group->in_use) return HARRO_ERR_DOES_NOT_EXIST;
  const u64 cookie = Cookie(id_low, id_high);
  harro_list_head* head = &group->prop_lst;
  for (harro_list_head* e = head->next; e != head; e = e->next) {
    harro_vsig_prof* p = HARRO_LIST_ENTRY(e, harro_vsig_prof, list);
    if (p->profile_cookie != cookie) continue;
    // The matching record is the group's only one, so the whole group is dissolved and its members
    // end up without a group. The direct return matters, as p has been freed by then.
    if (harro_vsig_prof_count(hw, blk, vsig) == 1) return harro_rem_vsig(hw, blk, vsig, chg);
    const harro_status status = harro_release_prof_tcams(hw, blk, p);
    if (status != HARRO_SUCCESS) return status;
    harro_list_del(&p->list);
    harro_free(hw, p);
    return HARRO_SUCCESS;
  }
  return HARRO_ERR_DOES_NOT_EXIST;
}

// ---- Giving and taking profiles ----

// A VSI that gets a new group from a list lands in a group whose profiles
// may overlap in packet-type groups: that group's priorities are adjusted,
// so that only its earliest profile's entry serves each packet-type group.
harro_status harro_add_prof_id_flow(struct harro_hw* hw, u8 blk, u16 vsi, u32 id_low, u32 id_high) {
  // Both lists are initialised up front, so the common exit can free them whichever path was taken
  // and however early a step failed.
  harro_list_head chg, union_lst;
  harro_list_init(&chg);
  harro_list_init(&union_lst);
  u16 vsig = 0;
  harro_status status = harro_add_es_changes(hw, blk, id_low, id_high, &chg);
  if (status == HARRO_SUCCESS) status = harro_vsig_find_vsi(hw, blk, vsi, &vsig);
  // The VSI already has a group, so the wanted set is that group's profiles plus the new one at
  // the end. For a group with A, adding B searches for a group with A then B.
  if (status == HARRO_SUCCESS && (vsig & HARRO_VSIG_IDX_M) != 0) {
    u16 members = 0;
    u16 or_vsig = 0;
    if (harro_vsig_has_prof(hw, blk, vsig, id_low, id_high)) status = HARRO_ERR_ALREADY_EXISTS;
    if (status == HARRO_SUCCESS) status = harro_vsig_vsi_count(hw, blk, vsig, &members);
    const bool only_vsi = members == 1;
    if (status == HARRO_SUCCESS) status = harro_get_profs_vsig(hw, blk, vsig, &union_lst);
    if (status == HARRO_SUCCESS) {
      status = harro_add_prof_to_list(hw, blk, &union_lst, id_low, id_high);
    }
    if (status == HARRO_SUCCESS) {
      if (harro_vsig_find_by_profs(hw, blk, &union_lst, &or_vsig) == HARRO_SUCCESS) {
        // The VSI moves out before its old group is dissolved. In the other order harro_rem_vsig
        // would still find it as a member and queue a change to group 0 for it.
        status = harro_move_vsi(hw, blk, vsi, or_vsig, &chg);
        if (status == HARRO_SUCCESS && only_vsi) status = harro_rem_vsig(hw, blk, vsig, &chg);
      } else if (only_vsi) {
        // No other VSI uses this group, so it can be extended in place. A shared group must stay
        // as it is for its other members, which is why the next branch builds a new one.
        status = harro_add_prof_id_vsig(hw, blk, vsig, id_low, id_high, &chg);
        if (status == HARRO_SUCCESS) status = harro_adj_prof_priorities(hw, blk, vsig, &chg);
      } else {
        status = harro_create_vsig_from_list(hw, blk, vsi, &union_lst, &chg);
        if (status == HARRO_SUCCESS) {
          status = harro_adj_prof_priorities(hw, blk, CurrentGroup(hw, blk, vsi), &chg);
        }
      }
    }
  } else if (status == HARRO_SUCCESS) {
    u16 or_vsig = 0;
    // The VSI has no group yet, so the wanted set is just this profile. An existing group with
    // exactly that set is joined without using new TCAM entries.
    if (harro_find_prof_vsig(hw, blk, id_low, id_high, &or_vsig)) {
      status = harro_move_vsi(hw, blk, vsi, or_vsig, &chg);
    } else {
      status = harro_create_prof_id_vsig(hw, blk, vsi, id_low, id_high, &chg);
    }
  }
  if (status == HARRO_SUCCESS) status = harro_upd_prof_hw(hw, blk, &chg);
  // Has to come before the list is freed, and only when the changes were not sent.
  if (status != HARRO_SUCCESS) ForgetUnsentVectors(hw, blk, &chg);
  harro_free_chg_list(hw, &chg);
  harro_free_prof_list(hw, &union_lst);
  return status;
}

harro_status harro_rem_prof_id_flow(struct harro_hw* hw, u8 blk, u16 vsi, u32 id_low, u32 id_high) {
  harro_list_head chg, copy;
  harro_list_init(&chg);
  harro_list_init(&copy);
  u16 vsig = 0;
  harro_status status = harro_vsig_find_vsi(hw, blk, vsi, &vsig);
  // Returning without cleanup is fine here, since both lists are still empty.
  if (status != HARRO_SUCCESS || (vsig & HARRO_VSIG_IDX_M) == 0) return HARRO_ERR_DOES_NOT_EXIST;
  // Both tests are needed. If the group's single profile is a different one, this is false and
  // harro_rem_prof_id_vsig reports that the profile does not exist, instead of the group being
  // dissolved.
  const bool last_profile = harro_vsig_prof_count(hw, blk, vsig) == 1 &&
                            harro_vsig_has_prof(hw, blk, vsig, id_low, id_high);
  u16 members = 0;
  status = harro_vsig_vsi_count(hw, blk, vsig, &members);
  const bool only_vsi = members == 1;
  // Other VSIs share the group, so it is left alone and only this VSI moves. If VSIs 3 and 7 share
  // A and B, taking B from VSI 3 puts it in a group with exactly A, found or newly built, while
  // VSI 7 keeps both.
  if (status == HARRO_SUCCESS && !only_vsi) {
    u16 or_vsig = 0;
    status = harro_get_profs_vsig(hw, blk, vsig, &copy);
    if (status == HARRO_SUCCESS) status = harro_rem_prof_from_list(hw, &copy, id_low, id_high);
    if (status == HARRO_SUCCESS) {
      if (harro_list_empty(&copy)) {
        // Nothing is left for this VSI, so it goes to index 0, meaning no group.
        status = harro_move_vsi(hw, blk, vsi, 0, &chg);
      } else if (harro_vsig_find_by_profs(hw, blk, &copy, &or_vsig) == HARRO_SUCCESS) {
        status = harro_move_vsi(hw, blk, vsi, or_vsig, &chg);
      } else {
        status = harro_create_vsig_from_list(hw, blk, vsi, &copy, &chg);
        if (status == HARRO_SUCCESS) {
          status = harro_adj_prof_priorities(hw, blk, CurrentGroup(hw, blk, vsi), &chg);
        }
      }
    }
  } else if (status == HARRO_SUCCESS && !last_profile) {
    // The sole member's group is edited in place. Success here means that at least one other
    // profile remains, so the group still exists when its priorities are adjusted.
    status = harro_rem_prof_id_vsig(hw, blk, vsig, id_low, id_high, &chg);
    if (status == HARRO_SUCCESS) status = harro_adj_prof_priorities(hw, blk, vsig, &chg);
  } else if (status == HARRO_SUCCESS) {
    status = harro_rem_vsig(hw, blk, vsig, &chg);
  }
  if (status == HARRO_SUCCESS) status = harro_upd_prof_hw(hw, blk, &chg);
  harro_free_chg_list(hw, &chg);
  harro_free_prof_list(hw, &copy);
  return status;
}

// Each VSI is a complete operation with its own build buffer. The first failure stops the loop and
// earlier VSIs keep the profile: if the third of four fails, the first two have it and the fourth
// was not tried. A VSI that already holds the profile counts as a failure.
harro_status harro_add_flow(struct harro_hw* hw, u8 blk, const u16 vsi[], u8 count, u32 id_low,
                            u32 id_high) {
  if (vsi == nullptr && count != 0) return HARRO_ERR_BAD_POINTER;
  for (u8 i = 0; i < count; i++) {
    const harro_status status = harro_add_prof_id_flow(hw, blk, vsi[i], id_low, id_high);
    if (status != HARRO_SUCCESS) return status;
  }
  return HARRO_SUCCESS;
}

// Stops at the first failure like harro_add_flow, without giving the profile back to VSIs already
// handled. A VSI that does not hold the profile ends the loop too.
harro_status harro_rem_flow(struct harro_hw* hw, u8 blk, const u16 vsi[], u8 count, u32 id_low,
                            u32 id_high) {
  if (vsi == nullptr && count != 0) return HARRO_ERR_BAD_POINTER;
  for (u8 i = 0; i < count; i++) {
    const harro_status status = harro_rem_prof_id_flow(hw, blk, vsi[i], id_low, id_high);
    if (status != HARRO_SUCCESS) return status;
  }
  return HARRO_SUCCESS;
}

harro_status harro_move_vsi_update(struct harro_hw* hw, u8 blk, u16 vsi, u16 vsig) {
  const u16 idx = vsig & HARRO_VSIG_IDX_M;
  // Index 0 is refused here although harro_move_vsi accepts it, so this call cannot be used to
  // take a VSI out of its group.
  if (idx == 0 || idx >= HARRO_MAX_VSIGS) return HARRO_ERR_INVALID_PARAMETER;
  harro_list_head chg;
  harro_list_init(&chg);
  harro_status status = harro_move_vsi(hw, blk, vsi, vsig, &chg);
  if (status == HARRO_SUCCESS) status = harro_upd_prof_hw(hw, blk, &chg);
  harro_free_chg_list(hw, &chg);
  return status;
}

// Strips the profile from every group in use that holds it, whichever VSIs are members. The
// changes of all groups go into one list and are sent together; an error in one group ends the
// loop and nothing is sent.
harro_status harro_rem_prof_from_all_vsigs(struct harro_hw* hw, u8 blk, u32 id_low, u32 id_high) {
  harro_blk_info* b = Blk(hw, blk);
  if (b == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_list_head chg;
  harro_list_init(&chg);
  harro_status status = HARRO_SUCCESS;
  const u16 groups = b->xlt2.count < HARRO_MAX_VSIGS ? b->xlt2.count : HARRO_MAX_VSIGS;
  // Starts at 1 because index 0 means no group. The bare index serves as the group number in the
  // calls below.
  for (u16 idx = 1; idx < groups && status == HARRO_SUCCESS; idx++) {
    if (!b->xlt2.vsig_tbl[idx].in_use) continue;
    if (!harro_vsig_has_prof(hw, blk, idx, id_low, id_high)) continue;
    status = harro_rem_prof_id_vsig(hw, blk, idx, id_low, id_high, &chg);
    // A group that keeps other profiles has its packet-type groups served
    // by them again.
    if (status == HARRO_SUCCESS && b->xlt2.vsig_tbl[idx].in_use) {
      status = harro_adj_prof_priorities(hw, blk, idx, &chg);
    }
  }
  if (status == HARRO_SUCCESS) status = harro_upd_prof_hw(hw, blk, &chg);
  harro_free_chg_list(hw, &chg);
  return status;
}
