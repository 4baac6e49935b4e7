// Harro rate-limit profiles and bandwidth: the burst size, a bandwidth's
// profile, each port's reference-counted profile lists, limits, weights and
// priorities on traffic-class, aggregator, VSI and queue nodes, the records
// of every accepted setting and their replay.
#include <initializer_list>

#include "harro_common.h"
#include "harro_sched.h"

namespace {

constexpr u64 kTimeSliceRate = 446000000;  // bytes per second of one slice unit
// Upper bound of the search for an encoding. Within the accepted bandwidths the search ends much
// earlier, at encoding 15 at the latest.
constexpr u32 kEncodings = 64;
// A multiplier has to be greater than this. Larger multipliers lose less to rounding: an error of
// half a step is below 0.4 percent at 129, but 5 percent at 10.
constexpr u16 kMinMultiplier = 128;

u64 BytesPerSecond(u32 bw) {
  // Widened before the multiplication, because 100000000 * 1000 overflows 32 bits. 500 kbit/s give
  // 62500 bytes per second.
  return u64{bw} * 1000 / 8;
}

struct harro_rl_prof_info* ProfileOf(struct harro_list_head* entry) {
  return HARRO_LIST_ENTRY(entry, harro_rl_prof_info, list_entry);
}

// Called after a limit was accepted. HARRO_SCHED_DFLT_BW goes through the same calls and erases
// the entry, so lifting a limit also keeps it from coming back in a replay.
void RecordLimit(struct harro_sched_bw_info* bw_info, enum harro_rl_type rl_type, u32 bw) {
  switch (rl_type) {
    case HARRO_RL_MIN_BW:
      harro_set_clear_cir_bw(bw_info, bw);
      break;
    case HARRO_RL_MAX_BW:
      harro_set_clear_eir_bw(bw_info, bw);
      break;
    case HARRO_RL_SHARED:
      harro_set_clear_shared_bw(bw_info, bw);
      break;
    default:
      break;
  }
}

// The shared kind has no weight and falls through both tests. harro_sched_cfg_node_bw_alloc has
// refused it before a caller gets here.
void RecordWeight(struct harro_sched_bw_info* bw_info, enum harro_rl_type rl_type, u16 weight) {
  if (rl_type == HARRO_RL_MIN_BW) harro_set_clear_cir_bw_alloc(bw_info, weight);
  if (rl_type == HARRO_RL_MAX_BW) harro_set_clear_eir_bw_alloc(bw_info, weight);
}

// The node that carries a shared profile of `layer` for `node`.
struct harro_sched_node* SharedNode(struct harro_sched_node* node, u8 layer) {
  if (layer == node->tx_sched_layer) return node;
  // Takes the first child without looking at how many there are. That it stands for the whole node
  // is ensured by ValidSharedNode, which the shared paths for queues, VSIs and aggregators run
  // first.
  if (layer > node->tx_sched_layer) return node->num_children != 0 ? node->children[0] : nullptr;
  return node->parent;
}

harro_status ValidSharedNode(const struct harro_sched_node* node, u8 layer) {
  if (layer == node->tx_sched_layer) return HARRO_SUCCESS;
  // A single child passes on all the traffic of this node, so a limit on the child limits the node
  // exactly. With two children the second would escape the limit.
  if (layer == node->tx_sched_layer + 1 && node->num_children == 1) return HARRO_SUCCESS;
  // The mirror case: a limit on the parent would also hold back siblings, so this node has to be
  // the only child. Writing the test as layer + 1 avoids a subtraction below layer 0.
  if (layer + 1 == node->tx_sched_layer && node->parent != nullptr &&
      node->parent->num_children == 1) {
    return HARRO_SUCCESS;
  }
  return HARRO_ERR_WRONG_CONFIGURATION;
}

// The check of the shared forms for one node: its shared profile layer
// exists and the node may carry it.
harro_status CheckSharedNode(struct harro_port_info* pi, struct harro_sched_node* node) {
  const u8 layer = harro_sched_get_rl_prof_layer(pi, HARRO_RL_SHARED, node->tx_sched_layer);
  // 0xFF is the answer for "no layer". The second comparison keeps every other value inside the
  // layers in use.
  if (layer == 0xFF || layer >= pi->hw->num_tx_sched_layers) return HARRO_ERR_INVALID_PARAMETER;
  return ValidSharedNode(node, layer);
}

}  // namespace

// ---- Recording rules ----

void harro_set_clear_cir_bw(struct harro_sched_bw_info* bw_info, u32 bw) {
  if (bw == HARRO_SCHED_DFLT_BW) {
    // Clears the bit and the value together, so that an erased limit leaves nothing behind for the
    // replay or for a later comparison.
    bw_info->kinds &= ~HARRO_BW_KIND_CIR;
    bw_info->cir_bw = 0;
  } else {
    bw_info->kinds |= HARRO_BW_KIND_CIR;
    bw_info->cir_bw = bw;
  }
}

void harro_set_clear_eir_bw(struct harro_sched_bw_info* bw_info, u32 bw) {
  if (bw == HARRO_SCHED_DFLT_BW) {
    bw_info->kinds &= ~HARRO_BW_KIND_EIR;
    bw_info->eir_bw = 0;
  } else {
    // A node carries either an excess limit or a shared one. Without this step the replay would
    // first set the excess limit and then replace it with a stale shared one.
    bw_info->kinds &= ~HARRO_BW_KIND_SHARED;
    bw_info->shared_bw = 0;
    bw_info->kinds |= HARRO_BW_KIND_EIR;
    bw_info->eir_bw = bw;
  }
}

void harro_set_clear_shared_bw(struct harro_sched_bw_info* bw_info, u32 bw) {
  if (bw == HARRO_SCHED_DFLT_BW) {
    bw_info->kinds &= ~HARRO_BW_KIND_SHARED;
    bw_info->shared_bw = 0;
  } else {
    // The counterpart of the rule for excess limits: the newer setting wins and the older one
    // leaves the record.
    bw_info->kinds &= ~HARRO_BW_KIND_EIR;
    bw_info->eir_bw = 0;
    bw_info->kinds |= HARRO_BW_KIND_SHARED;
    bw_info->shared_bw = bw;
  }
}

void harro_set_clear_cir_bw_alloc(struct harro_sched_bw_info* bw_info, u16 bw_alloc) {
  // The value is stored even when it is 0, but the kind bit decides about the replay. A weight of
  // 0 is therefore remembered as "not set".
  bw_info->cir_weight = bw_alloc;
  if (bw_alloc != 0) {
    bw_info->kinds |= HARRO_BW_KIND_CIR_WT;
  } else {
    bw_info->kinds &= ~HARRO_BW_KIND_CIR_WT;
  }
}

void harro_set_clear_eir_bw_alloc(struct harro_sched_bw_info* bw_info, u16 bw_alloc) {
  bw_info->eir_weight = bw_alloc;
  if (bw_alloc != 0) {
    bw_info->kinds |= HARRO_BW_KIND_EIR_WT;
  } else {
    bw_info->kinds &= ~HARRO_BW_KIND_EIR_WT;
  }
}

void harro_set_clear_prio(struct harro_sched_bw_info* bw_info, u8 prio) {
  // Priority follows the same rule as the weights: 0 is stored, clears the bit and is skipped by
  // the replay.
  bw_info->priority = prio;
  if (prio != 0) {
    bw_info->kinds |= HARRO_BW_KIND_PRIO;
  } else {
    bw_info->kinds &= ~HARRO_BW_KIND_PRIO;
  }
}

// ---- Burst size and profile values ----

harro_status harro_cfg_rl_burst_size(struct harro_hw* hw, u32 bytes) {
  // Both bounds are inclusive. The encoded result goes into hw->max_burst_size, from where
  // harro_sched_add_rl_profile copies it into new profiles.
  if (hw == nullptr || bytes < HARRO_MIN_BURST_SIZE_ALLOWED ||
      bytes > HARRO_MAX_BURST_SIZE_ALLOWED) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  u32 value = harro_round_to_num(bytes, 64);
  // Tests the rounded value, since that is what gets encoded. 131008 still gives 2047 units of 64
  // bytes; a larger value would need a twelfth bit, which is the granularity flag.
  if (value > HARRO_MAX_BURST_SIZE_64_BYTE_GRAN) {
    // Rounds the original request again and not the value already rounded to 64 bytes, so the two
    // rounding errors do not add up. 262144 bytes give 256 units, encoded as 0x800 | 0x100 =
    // 0x900.
    value = harro_round_to_num(bytes, 1024);
    // Holds the count at 2047 or below. A count of 2048 would be 0x800, the flag itself, and would
    // read as zero units.
    if (value > HARRO_MAX_BURST_SIZE_ALLOWED) value = HARRO_MAX_BURST_SIZE_ALLOWED;
    hw->max_burst_size = static_cast<u16>((value >> 10) | HARRO_BURST_SIZE_1K_GRAN);
  } else {
    hw->max_burst_size = static_cast<u16>(value >> 6);
  }
  return HARRO_SUCCESS;
}

u16 harro_sched_calc_wakeup(u32 bw) {
  const u64 bytes = BytesPerSecond(bw);
  // Bandwidth 0 would divide by zero below.
  if (bytes == 0) return 0;
  const u64 whole = kTimeSliceRate / bytes;
  // Slow rates, up to 55750 kbit/s, need an integer above 63, which does not fit the six integer
  // bits of the other format. Bit 15 marks the plain integer. 500 kbit/s give 446000000 / 62500 =
  // 7136 = 0x1BE0, so the result is 0x9BE0.
  if (whole > 63) return static_cast<u16>(0x8000 | whole);
  // Four decimal digits in integer arithmetic. The product is about 4.5 * 10^12 and needs 64 bits.
  const u64 scaled = kTimeSliceRate * 10000 / bytes;
  u64 fraction = scaled - 10000 * whole;
  if (fraction > 5000) fraction++;
  // Integer part in bits 9 to 14, fraction in 512ths in bits 0 to 8. At 1 Gbit/s whole is 3 and
  // scaled 35680; the fraction 5680 becomes 5681, then 5681 * 512 / 10000 = 290, and the result is
  // 3 * 512 + 290 = 1826.
  return static_cast<u16>((whole << 9) | ((fraction * 512 / 10000) & 0x1FF));
}

harro_status harro_sched_bw_to_rl_profile(u32 bw, struct harro_rl_prof_elem* profile) {
  // The range test also turns away HARRO_SCHED_DFLT_BW, which has no profile. On this return and
  // on a failed search the profile is left unwritten.
  if (profile == nullptr || bw < HARRO_SCHED_MIN_BW || bw > HARRO_SCHED_MAX_BW) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  const u64 bytes = BytesPerSecond(bw);
  // Each step halves the base rate and so about doubles the multiplier; the first one above 128 is
  // taken. For 1 Gbit/s, encoding 3 gives 72 and encoding 4 gives 143, so 4 is chosen. 500 kbit/s
  // reach 147 at encoding 15, and 100 Gbit/s take 897 at encoding 0.
  for (u32 e = 0; e < kEncodings; e++) {
    // 32 x 2^e slices; beyond 2^58 the rate is 0 anyway.
    if (e + 5 >= 64) break;
    const u64 rate = kTimeSliceRate / (u64{1} << (e + 5));
    // From encoding 24 on the divisor 2^29 exceeds kTimeSliceRate and the rate becomes 0. The skip
    // protects the division that follows.
    if (rate == 0) continue;
    const u64 quotient = bytes * 10000 / rate;
    // Adding half the scale before dividing rounds to the nearest integer. The quotient 1434978 of
    // the 1 Gbit/s example gives 1439978 / 10000 = 143.
    const u64 multiplier = (quotient + 5000) / 10000;
    if (multiplier > kMinMultiplier) {
      profile->rl_multiply = static_cast<u16>(multiplier);
      profile->wake_up_calc = harro_sched_calc_wakeup(bw);
      profile->rl_encode = static_cast<u16>(e);
      return HARRO_SUCCESS;
    }
  }
  return HARRO_ERR_DOES_NOT_EXIST;
}

// ---- Profile lists ----

struct harro_rl_prof_info* harro_sched_add_rl_profile(struct harro_port_info* pi,
                                                      enum harro_rl_type rl_type, u32 bw,
                                                      u8 layer_num) {
  // The kind has to lie between 1 and 3 before 1 is subtracted, and the layer is used as an index
  // into the list array.
  if (pi == nullptr || layer_num >= HARRO_SCHED_MAX_LAYERS || rl_type < HARRO_RL_MIN_BW ||
      rl_type > HARRO_RL_SHARED) {
    return nullptr;
  }
  struct harro_hw* hw = pi->hw;
  const u8 type = static_cast<u8>(rl_type - 1);
  struct harro_list_head* head = &pi->rl_prof_list[layer_num];
  for (struct harro_list_head* e = head->next; e != head; e = e->next) {
    struct harro_rl_prof_info* info = ProfileOf(e);
    // Handed out as it is, without a firmware command and without touching the count. The burst
    // size is not compared, so a reused profile keeps the one it was created with.
    if (info->profile.type == type && info->bw == bw) return info;
  }
  auto* info = static_cast<harro_rl_prof_info*>(harro_malloc(hw, sizeof(harro_rl_prof_info)));
  if (info == nullptr) return nullptr;
  // Checked before anything is sent, so a bandwidth out of range costs no firmware command. The
  // entry is not on a list yet and can simply be freed.
  if (harro_sched_bw_to_rl_profile(bw, &info->profile) != HARRO_SUCCESS) {
    harro_free(hw, info);
    return nullptr;
  }
  info->bw = bw;
  info->profile.level = static_cast<u8>(layer_num + 1);
  info->profile.type = type;
  info->profile.max_burst_size = hw->max_burst_size;
  // One buffer for request and answer: the firmware's reply lands in it and is decoded after the
  // command.
  u8 buf[HARRO_RL_PROF_ELEM_SIZE];
  harro_sched_put_rl_prof(buf, &info->profile);
  u16 added = 0;
  const harro_status status = harro_aq_add_rl_profile(hw, 1, buf, sizeof(buf), &added, nullptr);
  // A command can succeed and still have added nothing. Without the test of the count, an entry
  // with a meaningless id would go on the list.
  if (status != HARRO_SUCCESS || added != 1) {
    harro_free(hw, info);
    return nullptr;
  }
  struct harro_rl_prof_elem answered = {};
  harro_sched_get_rl_prof(buf, &answered);
  // Only the id is taken over; the remaining fields stay as they were requested.
  info->profile.profile_id = answered.profile_id;
  // No node uses the profile yet. If the following node update fails, the count stays 0 and the
  // next call that sets a limit clears the profile away.
  info->prof_id_ref = 0;
  harro_list_add_head(&info->list_entry, head);
  return info;
}

harro_status harro_sched_del_rl_profile(struct harro_hw* hw, struct harro_rl_prof_info* rl_info) {
  if (rl_info == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  // Removing a profile that a node still refers to would leave the node with a dead id.
  // harro_sched_rm_rl_profile reads this status as an ordinary outcome.
  if (rl_info->prof_id_ref != 0) return HARRO_ERR_IN_USE;
  u8 buf[HARRO_RL_PROF_ELEM_SIZE];
  harro_sched_put_rl_prof(buf, &rl_info->profile);
  u16 removed = 0;
  const harro_status status =
      harro_aq_remove_rl_profile(hw, 1, buf, sizeof(buf), &removed, nullptr);
  // The entry stays linked and allocated, because the firmware may still hold the profile. The
  // caller can try again later or drop it, as harro_sched_clear_rl_prof does.
  if (status != HARRO_SUCCESS || removed != 1) return HARRO_ERR_WRONG_CONFIGURATION;
  harro_list_del(&rl_info->list_entry);
  harro_free(hw, rl_info);
  return HARRO_SUCCESS;
}

harro_status harro_sched_rm_rl_profile(struct harro_port_info* pi, u8 layer_num, u8 profile_type,
                                       u16 profile_id) {
  if (pi == nullptr || layer_num >= HARRO_SCHED_MAX_LAYERS) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_list_head* head = &pi->rl_prof_list[layer_num];
  for (struct harro_list_head* e = head->next; e != head; e = e->next) {
    struct harro_rl_prof_info* info = ProfileOf(e);
    if (info->profile.type != profile_type || info->profile.profile_id != profile_id) continue;
    // The test stops the unsigned count from wrapping to 65535, which would keep the profile
    // forever.
    if (info->prof_id_ref != 0) info->prof_id_ref--;
    const harro_status status = harro_sched_del_rl_profile(pi->hw, info);
    // Other nodes still use the profile, so giving back this one reference was all there was to
    // do.
    if (status == HARRO_ERR_IN_USE) return HARRO_SUCCESS;
    if (status != HARRO_SUCCESS) harro_debug(pi->hw, HARRO_DBG_SCHED, "Remove rl profile failed\n");
    return status;
  }
  // An id without a list entry has no reference to give back.
  return HARRO_SUCCESS;
}

// Tries to delete the profiles of all layers and relies on HARRO_ERR_IN_USE to spare the ones in
// use. It requires initialised list heads, unlike harro_sched_clear_rl_prof, which tolerates heads
// that were not set up.
void harro_sched_rm_unref_rl_prof(struct harro_port_info* pi) {
  if (pi == nullptr) return;
  for (struct harro_list_head& head : pi->rl_prof_list) {
    struct harro_list_head* e = head.next;
    while (e != &head) {
      // Fetched first, because a successful deletion frees the entry that holds the link.
      struct harro_list_head* next = e->next;
      if (harro_sched_del_rl_profile(pi->hw, ProfileOf(e)) == HARRO_SUCCESS) {
        harro_debug(pi->hw, HARRO_DBG_SCHED, "Removed rl profile\n");
      }
      e = next;
    }
  }
}

// For tearing the port down: profiles go whether or not nodes refer to them, so the tree must not
// rely on its profile ids afterwards.
void harro_sched_clear_rl_prof(struct harro_port_info* pi) {
  if (pi == nullptr) return;
  for (struct harro_list_head& head : pi->rl_prof_list) {
    if (head.next == nullptr) continue;  // never initialised
    struct harro_list_head* e = head.next;
    while (e != &head) {
      struct harro_list_head* next = e->next;
      struct harro_rl_prof_info* info = ProfileOf(e);
      // Without this the deletion would refuse every profile in use.
      info->prof_id_ref = 0;
      if (harro_sched_del_rl_profile(pi->hw, info) != HARRO_SUCCESS) {
        harro_debug(pi->hw, HARRO_DBG_SCHED, "Remove rl profile failed\n");
        // The firmware did not confirm the removal, but the memory has to go all the same. Unlink
        // first, since the link lies inside the freed entry.
        harro_list_del(&info->list_entry);
        harro_free(pi->hw, info);
      }
      e = next;
    }
  }
}

u8 harro_sched_get_rl_prof_layer(struct harro_port_info* pi, enum harro_rl_type rl_type,
                                 u8 layer_index) {
  if (pi == nullptr) return 0xFF;
  struct harro_hw* hw = pi->hw;
  // Covers a layer outside the table and a table that has not been loaded; both are answered like
  // a layer without profiles.
  if (layer_index >= hw->num_tx_sched_layers || hw->layer_info == nullptr) return 0xFF;
  const harro_sched_layer_info* layers = hw->layer_info;
  switch (rl_type) {
    case HARRO_RL_MIN_BW:
      // Committed and excess limits have to sit on the node itself, so there is no fallback to
      // another layer.
      if (layers[layer_index].max_cir_rl_profiles != 0) return layer_index;
      break;
    case HARRO_RL_MAX_BW:
      if (layers[layer_index].max_eir_rl_profiles != 0) return layer_index;
      break;
    case HARRO_RL_SHARED:
      // Prefers the node's own layer, then the next higher index, where the children are, and last
      // the layer of the parent. Whether the neighbour may really stand in is decided separately
      // by ValidSharedNode.
      if (layers[layer_index].max_srl_profiles != 0) return layer_index;
      if (layer_index + 1 < hw->num_tx_sched_layers &&
          layers[layer_index + 1].max_srl_profiles != 0) {
        return static_cast<u8>(layer_index + 1);
      }
      // Layer 0 has no neighbour before it; without the test the index would be -1.
      if (layer_index > 0 && layers[layer_index - 1].max_srl_profiles != 0) {
        return static_cast<u8>(layer_index - 1);
      }
      break;
    default:
      break;
  }
  return 0xFF;
}

u16 harro_sched_get_node_rl_prof_id(struct harro_sched_node* node, enum harro_rl_type rl_type) {
  // A missing node is answered like a node without a section of that kind.
  if (node == nullptr) return HARRO_SCHED_NO_SHARED_RL_PROF_ID;
  // The valid bit is tested before the id is used, since a cleared section can still hold an old
  // value.
  const harro_sched_elem_info& d = node->info.data;
  switch (rl_type) {
    case HARRO_RL_MIN_BW:
      if (d.valid_sections & HARRO_SCHED_VALID_CIR) return d.cir_profile_id;
      break;
    case HARRO_RL_MAX_BW:
      if (d.valid_sections & HARRO_SCHED_VALID_EIR) return d.eir_profile_id;
      break;
    case HARRO_RL_SHARED:
      if (d.valid_sections & HARRO_SCHED_VALID_SHARED) return d.srl_id;
      break;
    default:
      break;
  }
  return HARRO_SCHED_NO_SHARED_RL_PROF_ID;
}

// ---- Node settings ----

harro_status harro_sched_cfg_node_bw_lmt(struct harro_hw* hw, struct harro_sched_node* node,
                                         enum harro_rl_type rl_type, u16 rl_prof_id) {
  if (node == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  // Works on a copy. The early returns below and a refusal by the firmware then leave the node's
  // own record as it was.
  struct harro_sched_elem buf = node->info;
  harro_sched_elem_info& d = buf.data;
  switch (rl_type) {
    case HARRO_RL_MIN_BW:
      d.valid_sections |= HARRO_SCHED_VALID_CIR;
      d.cir_profile_id = rl_prof_id;
      break;
    case HARRO_RL_MAX_BW:
      // The caller has to remove the shared profile first. harro_sched_set_node_bw_lmt does so
      // before it gets here.
      if (d.valid_sections & HARRO_SCHED_VALID_SHARED) return HARRO_ERR_WRONG_CONFIGURATION;
      d.valid_sections |= HARRO_SCHED_VALID_EIR;
      d.eir_profile_id = rl_prof_id;
      break;
    case HARRO_RL_SHARED:
      // Taking the shared limit off puts the node back to an unlimited excess section: shared bit
      // cleared, excess bit set, profile 0. A node is thus not left without either of the two.
      if (rl_prof_id == HARRO_SCHED_NO_SHARED_RL_PROF_ID) {
        d.valid_sections &= static_cast<u8>(~HARRO_SCHED_VALID_SHARED);
        d.srl_id = 0;
        d.valid_sections |= HARRO_SCHED_VALID_EIR;
        d.eir_profile_id = HARRO_SCHED_DFLT_RL_PROF_ID;
      } else {
        // An excess section with profile 0 limits nothing and may be replaced silently. Any other
        // id is a real limit whose list reference would be lost, so it has to be removed first.
        if ((d.valid_sections & HARRO_SCHED_VALID_EIR) && d.eir_profile_id != 0) {
          return HARRO_ERR_WRONG_CONFIGURATION;
        }
        d.valid_sections &= static_cast<u8>(~HARRO_SCHED_VALID_EIR);
        d.valid_sections |= HARRO_SCHED_VALID_SHARED;
        d.srl_id = rl_prof_id;
      }
      break;
    default:
      return HARRO_ERR_INVALID_PARAMETER;
  }
  return harro_sched_update_elem(hw, node, &buf);
}

harro_status harro_sched_cfg_node_bw_alloc(struct harro_hw* hw, struct harro_sched_node* node,
                                           enum harro_rl_type rl_type, u16 bw_alloc) {
  if (node == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  // The copy starts from the current record, so the profile id of the section survives a change of
  // its weight.
  struct harro_sched_elem buf = node->info;
  if (rl_type == HARRO_RL_MIN_BW) {
    buf.data.valid_sections |= HARRO_SCHED_VALID_CIR;
    buf.data.cir_weight = bw_alloc;
  } else if (rl_type == HARRO_RL_MAX_BW) {
    buf.data.valid_sections |= HARRO_SCHED_VALID_EIR;
    buf.data.eir_weight = bw_alloc;
  } else {
    // A shared profile has no weight field in the element record.
    return HARRO_ERR_INVALID_PARAMETER;
  }
  return harro_sched_update_elem(hw, node, &buf);
}

harro_status harro_sched_set_node_bw_lmt(struct harro_port_info* pi, struct harro_sched_node* node,
                                         enum harro_rl_type rl_type, u32 bw) {
  if (pi == nullptr || node == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_hw* hw = pi->hw;
  // Clears away profiles that an earlier failed update left behind. This has to come before a new
  // one is created: a fresh profile also has count 0, and a sweep between its creation and the
  // increment below would free it.
  harro_sched_rm_unref_rl_prof(pi);
  const u8 layer = harro_sched_get_rl_prof_layer(pi, rl_type, node->tx_sched_layer);
  if (layer == 0xFF || layer >= hw->num_tx_sched_layers) return HARRO_ERR_INVALID_PARAMETER;
  if (rl_type == HARRO_RL_SHARED) {
    // From here on `node` may be a child or the parent of the node passed in. The conflict
    // handling, the old id and the update all concern this carrier.
    node = SharedNode(node, layer);
    if (node == nullptr) return HARRO_ERR_WRONG_CONFIGURATION;
  }
  harro_status status = HARRO_SUCCESS;
  // EIR and shared limits exclude each other.
  if (rl_type == HARRO_RL_SHARED && bw != HARRO_SCHED_DFLT_BW) {
    // Swaps the excess limit for the default one first, because the shared update refuses a node
    // with another excess profile. If a shared limit is already in place, the inner call takes it
    // off through the branch below. The recursion ends there, since a shared call with the default
    // bandwidth enters neither branch.
    status = harro_sched_set_node_bw_lmt(pi, node, HARRO_RL_MAX_BW, HARRO_SCHED_DFLT_BW);
  } else if (rl_type == HARRO_RL_MAX_BW &&
             (node->info.data.valid_sections & HARRO_SCHED_VALID_SHARED)) {
    // The reverse case. Afterwards the node has an excess section with profile 0, into which the
    // new limit can be written.
    status = harro_sched_set_node_bw_lmt(pi, node, HARRO_RL_SHARED, HARRO_SCHED_DFLT_BW);
  }
  if (status != HARRO_SUCCESS) return status;
  const u8 profile_type = static_cast<u8>(rl_type - 1);
  if (bw == HARRO_SCHED_DFLT_BW) {
    const u16 new_id =
        rl_type == HARRO_RL_SHARED ? HARRO_SCHED_NO_SHARED_RL_PROF_ID : HARRO_SCHED_DFLT_RL_PROF_ID;
    // Read before the update, which replaces the id in the node's record. Releasing the old
    // profile comes last, so the node does not refer to a removed profile at any time.
    const u16 old_id = harro_sched_get_node_rl_prof_id(node, rl_type);
    status = harro_sched_cfg_node_bw_lmt(hw, node, rl_type, new_id);
    if (status != HARRO_SUCCESS) return status;
    if (old_id != HARRO_SCHED_DFLT_RL_PROF_ID && old_id < HARRO_SCHED_NO_SHARED_RL_PROF_ID) {
      (void)harro_sched_rm_rl_profile(pi, layer, profile_type, old_id);
    }
    return HARRO_SUCCESS;
  }
  // No list entry is removed between this point and the increment of the count, so `info` stays
  // valid.
  struct harro_rl_prof_info* info = harro_sched_add_rl_profile(pi, rl_type, bw, layer);
  if (info == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  const u16 new_id = info->profile.profile_id;
  const u16 old_id = harro_sched_get_node_rl_prof_id(node, rl_type);
  status = harro_sched_cfg_node_bw_lmt(hw, node, rl_type, new_id);
  if (status != HARRO_SUCCESS) return status;
  // Counted after the firmware accepted the node. On the error return above, the unused profile is
  // left at its count for the sweep of the next call.
  info->prof_id_ref++;
  // For the committed and excess kinds id 0 is the default and not a list entry, and 0xFFFF says
  // that the node had no section of this kind. Neither has a reference to release.
  const bool keep_old = (old_id == HARRO_SCHED_DFLT_RL_PROF_ID && rl_type != HARRO_RL_SHARED) ||
                        old_id == HARRO_SCHED_NO_SHARED_RL_PROF_ID || old_id == new_id;
  if (!keep_old) (void)harro_sched_rm_rl_profile(pi, layer, profile_type, old_id);
  return HARRO_SUCCESS;
}

// ---- Traffic-class nodes ----

harro_status harro_cfg_tc_node_bw_lmt(struct harro_port_info* pi, u8 tc, enum harro_rl_type rl_type,
                                      u32 bw) {
  if (pi == nullptr || tc >= HARRO_MAX_TRAFFIC_CLASS || rl_type == HARRO_RL_UNKNOWN) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  harro_status status = HARRO_ERR_INVALID_PARAMETER;
  harro_acquire_lock(&pi->sched_lock);
  struct harro_sched_node* tc_node = harro_sched_get_tc_node(pi, tc);
  if (tc_node != nullptr) {
    status = harro_sched_set_node_bw_lmt(pi, tc_node, rl_type, bw);
    // Written after success and still under the lock, so node and record agree and the replay
    // repeats accepted settings only.
    if (status == HARRO_SUCCESS) RecordLimit(&pi->tc_node_bw[tc], rl_type, bw);
  }
  harro_release_lock(&pi->sched_lock);
  return status;
}

harro_status harro_cfg_tc_node_bw_dflt_lmt(struct harro_port_info* pi, u8 tc,
                                           enum harro_rl_type rl_type) {
  return harro_cfg_tc_node_bw_lmt(pi, tc, rl_type, HARRO_SCHED_DFLT_BW);
}

harro_status harro_cfg_tc_node_bw_alloc(struct harro_port_info* pi, u8 tc,
                                        enum harro_rl_type rl_type, u8 bw_alloc) {
  if (pi == nullptr || tc >= HARRO_MAX_TRAFFIC_CLASS) return HARRO_ERR_INVALID_PARAMETER;
  harro_status status = HARRO_ERR_INVALID_PARAMETER;
  harro_acquire_lock(&pi->sched_lock);
  struct harro_sched_node* tc_node = harro_sched_get_tc_node(pi, tc);
  if (tc_node != nullptr) {
    // The kind is checked inside this call, so an unknown or shared one comes back as an invalid
    // parameter and is not recorded.
    status = harro_sched_cfg_node_bw_alloc(pi->hw, tc_node, rl_type, bw_alloc);
    if (status == HARRO_SUCCESS) RecordWeight(&pi->tc_node_bw[tc], rl_type, bw_alloc);
  }
  harro_release_lock(&pi->sched_lock);
  return status;
}

// ---- Queue nodes ----

harro_status harro_cfg_q_bw_lmt(struct harro_port_info* pi, u16 vsi_handle, u8 tc, u16 q_handle,
                                enum harro_rl_type rl_type, u32 bw) {
  // The handle is checked before the lock is taken; a class or queue that does not exist shows up
  // as a missing queue context.
  if (pi == nullptr || rl_type == HARRO_RL_UNKNOWN || !harro_sched_vsi_valid(pi->hw, vsi_handle)) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  struct harro_hw* hw = pi->hw;
  harro_status status = HARRO_ERR_INVALID_PARAMETER;
  harro_acquire_lock(&pi->sched_lock);
  struct harro_q_ctx* q_ctx = harro_find_lan_queue_ctx(hw, vsi_handle, tc, q_handle);
  if (q_ctx != nullptr) {
    // The context remembers the queue's TEID and no node pointer, so the node is looked up from
    // the root on every call.
    struct harro_sched_node* node = harro_sched_find_node_by_teid(pi->root, q_ctx->q_teid);
    if (node == nullptr) {
      harro_debug(hw, HARRO_DBG_SCHED, "Wrong q_teid\n");
    } else if (node->info.data.elem_type == HARRO_SCHED_ELEM_LEAF) {
      status = HARRO_SUCCESS;
      // The setter would accept a neighbouring node without checking for siblings. This test keeps
      // a shared limit for one queue from holding back the other queues below the same parent.
      if (rl_type == HARRO_RL_SHARED) status = CheckSharedNode(pi, node);
      if (status == HARRO_SUCCESS) status = harro_sched_set_node_bw_lmt(pi, node, rl_type, bw);
      // Stored in the queue's context, from where harro_sched_replay_q_bw restores it.
      if (status == HARRO_SUCCESS) RecordLimit(&q_ctx->bw_info, rl_type, bw);
    }
  }
  harro_release_lock(&pi->sched_lock);
  return status;
}

harro_status harro_cfg_q_bw_dflt_lmt(struct harro_port_info* pi, u16 vsi_handle, u8 tc,
                                     u16 q_handle, enum harro_rl_type rl_type) {
  return harro_cfg_q_bw_lmt(pi, vsi_handle, tc, q_handle, rl_type, HARRO_SCHED_DFLT_BW);
}

// ---- VSI and aggregator nodes per class ----

namespace {

// The limit of one per-class node found by id and type, recorded into
// `record` on success.
harro_status CfgNodeByIdType(struct harro_port_info* pi, u32 id, u8 type, u8 tc,
                             enum harro_rl_type rl_type, u32 bw,
                             struct harro_sched_bw_info* record) {
  // Covers both uses: a VSI handle or an aggregator id, told apart by `type`. The caller holds the
  // lock and has checked the class.
  struct harro_sched_node* node = harro_sched_get_node_by_id_type(pi, id, type, tc);
  if (node == nullptr) {
    harro_debug(pi->hw, HARRO_DBG_SCHED, "Wrong id, agg type, or tc\n");
    return HARRO_ERR_INVALID_PARAMETER;
  }
  const harro_status status = harro_sched_set_node_bw_lmt(pi, node, rl_type, bw);
  if (status == HARRO_SUCCESS && record != nullptr) RecordLimit(record, rl_type, bw);
  return status;
}

}  // namespace

harro_status harro_cfg_vsi_bw_lmt_per_tc(struct harro_port_info* pi, u16 vsi_handle, u8 tc,
                                         enum harro_rl_type rl_type, u32 bw) {
  if (pi == nullptr || rl_type == HARRO_RL_UNKNOWN || tc >= HARRO_MAX_TRAFFIC_CLASS ||
      !harro_sched_vsi_valid(pi->hw, vsi_handle)) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  // The lock covers the lookup of the record, the change of the node and the recording, so the
  // three see the same state.
  harro_acquire_lock(&pi->sched_lock);
  struct harro_sched_vsi_info* vsi = harro_sched_vsi_info_of(pi->hw, vsi_handle);
  const harro_status status = vsi == nullptr
                                  ? HARRO_ERR_INVALID_PARAMETER
                                  : CfgNodeByIdType(pi, vsi_handle, HARRO_AGG_TYPE_NODE_VSI, tc,
                                                    rl_type, bw, &vsi->bw_info[tc]);
  harro_release_lock(&pi->sched_lock);
  return status;
}

harro_status harro_cfg_vsi_bw_dflt_lmt_per_tc(struct harro_port_info* pi, u16 vsi_handle, u8 tc,
                                              enum harro_rl_type rl_type) {
  return harro_cfg_vsi_bw_lmt_per_tc(pi, vsi_handle, tc, rl_type, HARRO_SCHED_DFLT_BW);
}

harro_status harro_cfg_agg_bw_lmt_per_tc(struct harro_port_info* pi, u32 agg_id, u8 tc,
                                         enum harro_rl_type rl_type, u32 bw) {
  if (pi == nullptr || rl_type == HARRO_RL_UNKNOWN || tc >= HARRO_MAX_TRAFFIC_CLASS) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  harro_status status = HARRO_ERR_INVALID_PARAMETER;
  harro_acquire_lock(&pi->sched_lock);
  struct harro_sched_agg_info* agg = harro_find_agg(pi->hw, agg_id);
  // An aggregator record can exist without this class. The shift is in range because the class was
  // checked above.
  if (agg != nullptr && (agg->tc_bitmap & (1u << tc)) != 0) {
    status =
        CfgNodeByIdType(pi, agg_id, HARRO_AGG_TYPE_NODE_AGG, tc, rl_type, bw, &agg->bw_info[tc]);
  }
  harro_release_lock(&pi->sched_lock);
  return status;
}

harro_status harro_cfg_agg_bw_dflt_lmt_per_tc(struct harro_port_info* pi, u32 agg_id, u8 tc,
                                              enum harro_rl_type rl_type) {
  return harro_cfg_agg_bw_lmt_per_tc(pi, agg_id, tc, rl_type, HARRO_SCHED_DFLT_BW);
}

// ---- Shared limits over every class ----

namespace {

// Every class node of a VSI (type VSI) or aggregator: checked first, then
// each given the shared limit and recorded.
harro_status CfgSharedEveryTc(struct harro_port_info* pi, u32 id, u8 type, u32 bw,
                              struct harro_sched_bw_info* records) {
  // A first pass without changes: a class whose node cannot carry the shared limit stops the
  // operation while all classes are still as they were. Classes without a node are skipped.
  for (u8 tc = 0; tc < HARRO_MAX_TRAFFIC_CLASS; tc++) {
    struct harro_sched_node* node = harro_sched_get_node_by_id_type(pi, id, type, tc);
    if (node == nullptr) continue;
    const harro_status status = CheckSharedNode(pi, node);
    if (status != HARRO_SUCCESS) return status;
  }
  for (u8 tc = 0; tc < HARRO_MAX_TRAFFIC_CLASS; tc++) {
    struct harro_sched_node* node = harro_sched_get_node_by_id_type(pi, id, type, tc);
    if (node == nullptr) continue;
    const harro_status status = harro_sched_set_node_bw_lmt(pi, node, HARRO_RL_SHARED, bw);
    // A failure at this point leaves the earlier classes changed. They are recorded as well, so
    // their records still match their nodes.
    if (status != HARRO_SUCCESS) return status;
    RecordLimit(&records[tc], HARRO_RL_SHARED, bw);
  }
  return HARRO_SUCCESS;
}

}  // namespace

harro_status harro_cfg_vsi_bw_shared_lmt(struct harro_port_info* pi, u16 vsi_handle, u32 bw) {
  if (pi == nullptr || !harro_sched_vsi_valid(pi->hw, vsi_handle)) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  harro_acquire_lock(&pi->sched_lock);
  struct harro_sched_vsi_info* vsi = harro_sched_vsi_info_of(pi->hw, vsi_handle);
  const harro_status status =
      vsi == nullptr ? HARRO_ERR_INVALID_PARAMETER
                     : CfgSharedEveryTc(pi, vsi_handle, HARRO_AGG_TYPE_NODE_VSI, bw, vsi->bw_info);
  harro_release_lock(&pi->sched_lock);
  return status;
}

harro_status harro_cfg_vsi_bw_no_shared_lmt(struct harro_port_info* pi, u16 vsi_handle) {
  // Shares the path of setting a limit. The checks of the carrier node therefore apply to the
  // removal as well.
  return harro_cfg_vsi_bw_shared_lmt(pi, vsi_handle, HARRO_SCHED_DFLT_BW);
}

harro_status harro_cfg_agg_bw_shared_lmt(struct harro_port_info* pi, u32 agg_id, u32 bw) {
  if (pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_acquire_lock(&pi->sched_lock);
  struct harro_sched_agg_info* agg = harro_find_agg(pi->hw, agg_id);
  const harro_status status =
      agg == nullptr ? HARRO_ERR_INVALID_PARAMETER
                     : CfgSharedEveryTc(pi, agg_id, HARRO_AGG_TYPE_NODE_AGG, bw, agg->bw_info);
  harro_release_lock(&pi->sched_lock);
  return status;
}

harro_status harro_cfg_agg_bw_no_shared_lmt(struct harro_port_info* pi, u32 agg_id) {
  return harro_cfg_agg_bw_shared_lmt(pi, agg_id, HARRO_SCHED_DFLT_BW);
}

// ---- Weights and priorities ----

namespace {

harro_status CfgWeightsPerTc(struct harro_port_info* pi, u32 id, u8 type, u8 ena_tcmap,
                             enum harro_rl_type rl_type, const u8* bw_alloc,
                             struct harro_sched_bw_info* records) {
  for (u8 tc = 0; tc < HARRO_MAX_TRAFFIC_CLASS; tc++) {
    // Only enabled classes are read from bw_alloc. An enabled class without a node is passed over
    // and not recorded.
    if ((ena_tcmap & (1u << tc)) == 0) continue;
    struct harro_sched_node* node = harro_sched_get_node_by_id_type(pi, id, type, tc);
    if (node == nullptr) continue;
    const harro_status status = harro_sched_cfg_node_bw_alloc(pi->hw, node, rl_type, bw_alloc[tc]);
    // Stops at the first refusal and keeps the weights already accepted. Unlike the shared limits
    // there is no checking pass beforehand.
    if (status != HARRO_SUCCESS) return status;
    RecordWeight(&records[tc], rl_type, bw_alloc[tc]);
  }
  return HARRO_SUCCESS;
}

}  // namespace

harro_status harro_cfg_vsi_bw_alloc(struct harro_port_info* pi, u16 vsi_handle, u8 ena_tcmap,
                                    enum harro_rl_type rl_type, const u8* bw_alloc) {
  if (pi == nullptr || bw_alloc == nullptr || !harro_sched_vsi_valid(pi->hw, vsi_handle)) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  harro_acquire_lock(&pi->sched_lock);
  struct harro_sched_vsi_info* vsi = harro_sched_vsi_info_of(pi->hw, vsi_handle);
  const harro_status status = vsi == nullptr
                                  ? HARRO_ERR_INVALID_PARAMETER
                                  : CfgWeightsPerTc(pi, vsi_handle, HARRO_AGG_TYPE_NODE_VSI,
                                                    ena_tcmap, rl_type, bw_alloc, vsi->bw_info);
  harro_release_lock(&pi->sched_lock);
  return status;
}

harro_status harro_cfg_agg_bw_alloc(struct harro_port_info* pi, u32 agg_id, u8 ena_tcmap,
                                    enum harro_rl_type rl_type, const u8* bw_alloc) {
  if (pi == nullptr || bw_alloc == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_acquire_lock(&pi->sched_lock);
  struct harro_sched_agg_info* agg = harro_find_agg(pi->hw, agg_id);
  const harro_status status = agg == nullptr
                                  ? HARRO_ERR_INVALID_PARAMETER
                                  : CfgWeightsPerTc(pi, agg_id, HARRO_AGG_TYPE_NODE_AGG, ena_tcmap,
                                                    rl_type, bw_alloc, agg->bw_info);
  harro_release_lock(&pi->sched_lock);
  return status;
}

harro_status harro_cfg_vsi_prio(struct harro_port_info* pi, u32 agg_id, u16 num_vsis,
                                const u16* vsi_handle_arr, const u8* node_prio, u8 tc) {
  if (pi == nullptr || vsi_handle_arr == nullptr || node_prio == nullptr ||
      tc >= HARRO_MAX_TRAFFIC_CLASS) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  struct harro_hw* hw = pi->hw;
  harro_status status = HARRO_ERR_INVALID_PARAMETER;
  harro_acquire_lock(&pi->sched_lock);
  struct harro_sched_agg_info* agg = harro_find_agg(hw, agg_id);
  struct harro_sched_node* tc_node = harro_sched_get_tc_node(pi, tc);
  // Both lookups feed this one: without the aggregator's record or the class node there is no
  // place to search, and the null result ends in the invalid-parameter status set above.
  struct harro_sched_node* agg_node = agg == nullptr || tc_node == nullptr
                                          ? nullptr
                                          : harro_sched_get_agg_node(pi, tc_node, agg_id);
  // The aggregator's layer bounds how many children a node can have, so a longer list cannot be a
  // set of its VSIs. An empty list succeeds without a change.
  if (agg_node != nullptr && num_vsis <= hw->max_children[agg_node->tx_sched_layer]) {
    status = HARRO_SUCCESS;
    for (u16 i = 0; i < num_vsis && status == HARRO_SUCCESS; i++) {
      const u16 handle = vsi_handle_arr[i];
      // Set in advance so that each break below reports an invalid parameter. The priority call
      // then replaces it with its own result.
      status = HARRO_ERR_INVALID_PARAMETER;
      if (!harro_sched_vsi_valid(hw, handle) || harro_find_agg_vsi(agg, handle) == nullptr) break;
      struct harro_sched_vsi_info* vsi = harro_sched_vsi_info_of(hw, handle);
      struct harro_sched_node* vsi_node = vsi == nullptr ? nullptr : vsi->vsi_node[tc];
      // Membership in the list is not enough, because the priority orders siblings in the tree. A
      // VSI node outside the aggregator's subtree is refused. VSIs handled before it keep their
      // new priorities.
      if (vsi_node == nullptr || !harro_sched_find_node_in_subtree(hw, agg_node, vsi_node)) break;
      status = harro_sched_cfg_sibl_node_prio(pi, vsi_node, node_prio[i]);
      if (status == HARRO_SUCCESS) harro_set_clear_prio(&vsi->bw_info[tc], node_prio[i]);
    }
  }
  harro_release_lock(&pi->sched_lock);
  return status;
}

harro_status harro_reset_vsi_agg_node_bw(struct harro_port_info* pi, u16 vsi_handle) {
  if (pi == nullptr || !harro_sched_vsi_valid(pi->hw, vsi_handle)) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  harro_status status = HARRO_ERR_INVALID_PARAMETER;
  harro_acquire_lock(&pi->sched_lock);
  struct harro_sched_vsi_info* vsi = harro_sched_vsi_info_of(pi->hw, vsi_handle);
  if (vsi != nullptr) {
    status = HARRO_SUCCESS;
    for (u8 tc = 0; tc < HARRO_MAX_TRAFFIC_CLASS && status == HARRO_SUCCESS; tc++) {
      struct harro_sched_node* node = vsi->ag_node[tc];
      // A class without such a node has nothing to reset.
      if (node == nullptr) continue;
      // Each kind goes back to the default and gives up its profile reference. A layer that offers
      // no profiles of a kind makes the setter fail, which ends the inner loop here and the outer
      // one through its condition.
      for (harro_rl_type kind : {HARRO_RL_MIN_BW, HARRO_RL_MAX_BW, HARRO_RL_SHARED}) {
        status = harro_sched_set_node_bw_lmt(pi, node, kind, HARRO_SCHED_DFLT_BW);
        if (status != HARRO_SUCCESS) break;
      }
    }
  }
  harro_release_lock(&pi->sched_lock);
  return status;
}

// ---- Replay ----

harro_status harro_sched_replay_node_bw(struct harro_port_info* pi, struct harro_sched_node* node,
                                        const struct harro_sched_bw_info* bw_info) {
  if (pi == nullptr || bw_info == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  // Has to precede the test of the node: a class that has no node and no settings is normal during
  // a replay, while a missing node with recorded settings is an error.
  if (bw_info->kinds == 0) return HARRO_SUCCESS;
  if (node == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_hw* hw = pi->hw;
  harro_status status = HARRO_SUCCESS;
  if (bw_info->kinds & HARRO_BW_KIND_PRIO) {
    // Each step uses the setter that made the original change, so profiles are created and counted
    // anew. An error ends the replay and keeps the steps already done.
    status = harro_sched_cfg_sibl_node_prio(pi, node, bw_info->priority);
    if (status != HARRO_SUCCESS) return status;
  }
  if (bw_info->kinds & HARRO_BW_KIND_CIR) {
    status = harro_sched_set_node_bw_lmt(pi, node, HARRO_RL_MIN_BW, bw_info->cir_bw);
    if (status != HARRO_SUCCESS) return status;
  }
  if (bw_info->kinds & HARRO_BW_KIND_CIR_WT) {
    // The weight goes into a copy of the record that the limit before it has already updated, so
    // the profile id just assigned is kept.
    status = harro_sched_cfg_node_bw_alloc(hw, node, HARRO_RL_MIN_BW, bw_info->cir_weight);
    if (status != HARRO_SUCCESS) return status;
  }
  if (bw_info->kinds & HARRO_BW_KIND_EIR) {
    status = harro_sched_set_node_bw_lmt(pi, node, HARRO_RL_MAX_BW, bw_info->eir_bw);
    if (status != HARRO_SUCCESS) return status;
  }
  if (bw_info->kinds & HARRO_BW_KIND_EIR_WT) {
    // This sets the valid bit of the excess section even when a shared limit is recorded, which is
    // why it has to run before the shared step.
    status = harro_sched_cfg_node_bw_alloc(hw, node, HARRO_RL_MAX_BW, bw_info->eir_weight);
    if (status != HARRO_SUCCESS) return status;
  }
  // Last on purpose. Setting the shared profile clears the excess bit that the weight step may
  // have set; in the opposite order both sections would be marked valid.
  if (bw_info->kinds & HARRO_BW_KIND_SHARED) {
    status = harro_sched_set_node_bw_lmt(pi, node, HARRO_RL_SHARED, bw_info->shared_bw);
  }
  return status;
}

harro_status harro_sched_replay_tc_node_bw(struct harro_port_info* pi) {
  if (pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_status status = HARRO_SUCCESS;
  harro_acquire_lock(&pi->sched_lock);
  for (u8 tc = 0; tc < HARRO_MAX_TRAFFIC_CLASS && status == HARRO_SUCCESS; tc++) {
    // The lookup may answer null, which is accepted for a class without recorded settings.
    status = harro_sched_replay_node_bw(pi, harro_sched_get_tc_node(pi, tc), &pi->tc_node_bw[tc]);
  }
  harro_release_lock(&pi->sched_lock);
  return status;
}

harro_status harro_sched_replay_agg_bw(struct harro_port_info* pi,
                                       struct harro_sched_agg_info* agg_info) {
  if (pi == nullptr || agg_info == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  for (u8 tc = 0; tc < HARRO_MAX_TRAFFIC_CLASS; tc++) {
    // Skipped before the lookups, so an aggregator need not have nodes in classes where nothing
    // was set.
    if (agg_info->bw_info[tc].kinds == 0) continue;
    struct harro_sched_node* tc_node = harro_sched_get_tc_node(pi, tc);
    if (tc_node == nullptr) return HARRO_ERR_INVALID_PARAMETER;
    // Nodes are looked up afresh and not remembered in the record, since the tree may have been
    // rebuilt since the settings were made.
    struct harro_sched_node* agg_node = harro_sched_get_agg_node(pi, tc_node, agg_info->agg_id);
    if (agg_node == nullptr) return HARRO_ERR_INVALID_PARAMETER;
    const harro_status status = harro_sched_replay_node_bw(pi, agg_node, &agg_info->bw_info[tc]);
    if (status != HARRO_SUCCESS) return status;
  }
  return HARRO_SUCCESS;
}

harro_status harro_sched_replay_vsi_bw(struct harro_port_info* pi, u16 vsi_handle, u32 tc_bitmap) {
  if (pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_sched_vsi_info* vsi = harro_sched_vsi_info_of(pi->hw, vsi_handle);
  if (vsi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  for (u8 tc = 0; tc < HARRO_MAX_TRAFFIC_CLASS; tc++) {
    // The caller chooses the classes. A bitmap of 0x02 restores class 1 alone and leaves the other
    // records for a later call.
    if ((tc_bitmap & (1u << tc)) == 0) continue;
    const harro_status status =
        harro_sched_replay_node_bw(pi, vsi->vsi_node[tc], &vsi->bw_info[tc]);
    if (status != HARRO_SUCCESS) return status;
  }
  return HARRO_SUCCESS;
}

harro_status harro_sched_replay_q_bw(struct harro_port_info* pi, struct harro_q_ctx* q_ctx) {
  if (pi == nullptr || q_ctx == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_sched_node* node = harro_sched_find_node_by_teid(pi->root, q_ctx->q_teid);
  // Stricter than the other replays: a queue without a node is an error even when nothing was
  // recorded for it.
  if (node == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  return harro_sched_replay_node_bw(pi, node, &q_ctx->bw_info);
}
