// Harro scheduler commands: the element and rate-limit profile records in
// their byte forms, the command wrappers of 0x0400-0x0416, the built-in
// layer properties and the layer rules.
#include <cstring>

#include "harro_sched.h"

namespace {

void Put16(u8* b, u16 v) {
  b[0] = static_cast<u8>(v);
  b[1] = static_cast<u8>(v >> 8);
}
void Put32(u8* b, u32 v) {
  Put16(b, static_cast<u16>(v));
  Put16(b + 2, static_cast<u16>(v >> 16));
}
u16 Get16(const u8* b) {
  return static_cast<u16>(b[0] | b[1] << 8);
}
u32 Get32(const u8* b) {
  return static_cast<u32>(Get16(b)) | static_cast<u32>(Get16(b + 2)) << 16;
}

// The descriptor of a command with a buffer going to the firmware.
void FillBufferCommand(struct harro_aq_desc* desc, u16 opcode, u16 count) {
  harro_fill_default_descriptor(desc, opcode);
  desc->flags |= HARRO_AQ_FLAG_RD;
  harro_desc_put16(desc, 16, count);
}

// The built-in layer table: logical layer, node counts, maximum CIR/EIR
// profiles; every layer has sibling groups of 8 and 21 shared profiles.
struct LayerRow {
  u16 nodes;
  u16 max_cir_eir;
};
constexpr LayerRow kLayerRows[HARRO_SCHED_BUILTIN_LAYERS] = {
    {21, 21},    {64, 32},    {128, 32},   {256, 32},     {512, 64},
    {1024, 128}, {2048, 256}, {4096, 512}, {16384, 1024},
};
constexpr u16 kSiblingGroupSize = 8;
constexpr u16 kMaxSharedProfiles = 21;

}  // namespace

// ---- Byte forms ----

void harro_sched_put_elem_info(u8* b, const struct harro_sched_elem_info* info) {
  b[0] = info->elem_type;
  b[1] = info->valid_sections;
  b[2] = info->generic;
  b[3] = info->flags;
  Put16(b + 4, info->cir_profile_id);
  Put16(b + 6, info->cir_weight);
  Put16(b + 8, info->eir_profile_id);
  Put16(b + 10, info->eir_weight);
  Put16(b + 12, info->srl_id);
  Put16(b + 14, info->reserved);
}

void harro_sched_get_elem_info(const u8* b, struct harro_sched_elem_info* info) {
  info->elem_type = b[0];
  info->valid_sections = b[1];
  info->generic = b[2];
  info->flags = b[3];
  info->cir_profile_id = Get16(b + 4);
  info->cir_weight = Get16(b + 6);
  info->eir_profile_id = Get16(b + 8);
  info->eir_weight = Get16(b + 10);
  info->srl_id = Get16(b + 12);
  info->reserved = Get16(b + 14);
}

void harro_sched_put_elem(u8* b, const struct harro_sched_elem* elem) {
  Put32(b, elem->parent_teid);
  Put32(b + 4, elem->node_teid);
  harro_sched_put_elem_info(b + 8, &elem->data);
}

void harro_sched_get_elem(const u8* b, struct harro_sched_elem* elem) {
  elem->parent_teid = Get32(b);
  elem->node_teid = Get32(b + 4);
  harro_sched_get_elem_info(b + 8, &elem->data);
}

void harro_sched_put_rl_prof(u8* b, const struct harro_rl_prof_elem* prof) {
  b[0] = prof->level;
  b[1] = prof->type;
  Put16(b + 2, prof->profile_id);
  Put16(b + 4, prof->max_burst_size);
  Put16(b + 6, prof->rl_multiply);
  Put16(b + 8, prof->wake_up_calc);
  Put16(b + 10, prof->rl_encode);
}

void harro_sched_get_rl_prof(const u8* b, struct harro_rl_prof_elem* prof) {
  prof->level = b[0];
  prof->type = b[1];
  prof->profile_id = Get16(b + 2);
  prof->max_burst_size = Get16(b + 4);
  prof->rl_multiply = Get16(b + 6);
  prof->wake_up_calc = Get16(b + 8);
  prof->rl_encode = Get16(b + 10);
}

// ---- Commands ----

harro_status harro_aq_get_dflt_topo(struct harro_hw* hw, u8 lport, void* buf, u16 buf_size,
                                    u8* num_branches, struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_get_dflt_topo);
  harro_desc_put8(&desc, 16, lport);
  const harro_status status = harro_send_command(hw, &desc, buf, buf_size, cd);
  if (status == HARRO_SUCCESS && num_branches != nullptr) {
    *num_branches = harro_desc_get8(&desc, 17);
  }
  return status;
}

harro_status harro_aq_sched_elems(struct harro_hw* hw, u16 opcode, u16 grps_req, void* buf,
                                  u16 buf_size, u16* grps_done, struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  FillBufferCommand(&desc, opcode, grps_req);
  const harro_status status = harro_send_command(hw, &desc, buf, buf_size, cd);
  if (status == HARRO_SUCCESS && grps_done != nullptr) *grps_done = harro_desc_get16(&desc, 18);
  return status;
}

harro_status harro_aq_add_sched_elems(struct harro_hw* hw, u16 grps_req, void* buf, u16 buf_size,
                                      u16* grps_added, struct harro_sq_cd* cd) {
  return harro_aq_sched_elems(hw, harro_aqc_opc_add_sched_elems, grps_req, buf, buf_size,
                              grps_added, cd);
}

harro_status harro_aq_cfg_sched_elems(struct harro_hw* hw, u16 elems_req, void* buf, u16 buf_size,
                                      u16* elems_cfgd, struct harro_sq_cd* cd) {
  return harro_aq_sched_elems(hw, harro_aqc_opc_cfg_sched_elems, elems_req, buf, buf_size,
                              elems_cfgd, cd);
}

harro_status harro_aq_query_sched_elems(struct harro_hw* hw, u16 elems_req, void* buf, u16 buf_size,
                                        u16* elems_ret, struct harro_sq_cd* cd) {
  return harro_aq_sched_elems(hw, harro_aqc_opc_query_sched_elems, elems_req, buf, buf_size,
                              elems_ret, cd);
}

harro_status harro_aq_move_sched_elems(struct harro_hw* hw, u16 grps_req, void* buf, u16 buf_size,
                                       u16* grps_moved, struct harro_sq_cd* cd) {
  return harro_aq_sched_elems(hw, harro_aqc_opc_move_sched_elems, grps_req, buf, buf_size,
                              grps_moved, cd);
}

harro_status harro_aq_suspend_sched_elems(struct harro_hw* hw, u16 elems_req, void* buf,
                                          u16 buf_size, u16* elems_done, struct harro_sq_cd* cd) {
  return harro_aq_sched_elems(hw, harro_aqc_opc_suspend_sched_elems, elems_req, buf, buf_size,
                              elems_done, cd);
}

harro_status harro_aq_resume_sched_elems(struct harro_hw* hw, u16 elems_req, void* buf,
                                         u16 buf_size, u16* elems_done, struct harro_sq_cd* cd) {
  return harro_aq_sched_elems(hw, harro_aqc_opc_resume_sched_elems, elems_req, buf, buf_size,
                              elems_done, cd);
}

harro_status harro_aq_delete_sched_elems(struct harro_hw* hw, u16 grps_req, void* buf, u16 buf_size,
                                         u16* grps_del, struct harro_sq_cd* cd) {
  return harro_aq_sched_elems(hw, harro_aqc_opc_delete_sched_elems, grps_req, buf, buf_size,
                              grps_del, cd);
}

harro_status harro_aq_rl_profile(struct harro_hw* hw, u16 opcode, u16 num_profiles, void* buf,
                                 u16 buf_size, u16* num_processed, struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  FillBufferCommand(&desc, opcode, num_profiles);
  const harro_status status = harro_send_command(hw, &desc, buf, buf_size, cd);
  if (status == HARRO_SUCCESS && num_processed != nullptr) {
    *num_processed = harro_desc_get16(&desc, 18);
  }
  return status;
}

harro_status harro_aq_add_rl_profile(struct harro_hw* hw, u16 num_profiles, void* buf, u16 buf_size,
                                     u16* num_added, struct harro_sq_cd* cd) {
  return harro_aq_rl_profile(hw, harro_aqc_opc_add_rl_profiles, num_profiles, buf, buf_size,
                             num_added, cd);
}

harro_status harro_aq_query_rl_profile(struct harro_hw* hw, u16 num_profiles, void* buf,
                                       u16 buf_size, struct harro_sq_cd* cd) {
  return harro_aq_rl_profile(hw, harro_aqc_opc_query_rl_profiles, num_profiles, buf, buf_size,
                             nullptr, cd);
}

harro_status harro_aq_remove_rl_profile(struct harro_hw* hw, u16 num_profiles, void* buf,
                                        u16 buf_size, u16* num_removed, struct harro_sq_cd* cd) {
  return harro_aq_rl_profile(hw, harro_aqc_opc_remove_rl_profiles, num_profiles, buf, buf_size,
                             num_removed, cd);
}

harro_status harro_aq_query_node_to_root(struct harro_hw* hw, u32 teid, void* buf, u16 buf_size,
                                         struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_query_node_to_root);
  harro_desc_put32(&desc, 16, teid);
  return harro_send_command(hw, &desc, buf, buf_size, cd);
}

harro_status harro_aq_query_sched_res(struct harro_hw* hw, u16 count, void* buf, u16 buf_size,
                                      struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  FillBufferCommand(&desc, harro_aqc_opc_query_sched_res, count);
  return harro_send_command(hw, &desc, buf, buf_size, cd);
}

harro_status harro_aq_cfg_node_attr(struct harro_hw* hw, u16 count, void* buf, u16 buf_size,
                                    struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  FillBufferCommand(&desc, harro_aqc_opc_cfg_node_attr, count);
  return harro_send_command(hw, &desc, buf, buf_size, cd);
}

// ---- Layer properties ----

harro_status harro_sched_query_res_alloc(struct harro_hw* hw) {
  if (hw->layer_info != nullptr) return HARRO_SUCCESS;
  auto* layers = static_cast<harro_sched_layer_info*>(
      harro_malloc(hw, HARRO_SCHED_BUILTIN_LAYERS * sizeof(harro_sched_layer_info)));
  if (layers == nullptr) return HARRO_ERR_NO_MEMORY;
  for (u16 i = 0; i < HARRO_SCHED_BUILTIN_LAYERS; i++) {
    harro_sched_layer_info& l = layers[i];
    std::memset(&l, 0, sizeof(l));
    l.layer_num = static_cast<u8>(i + 1);
    l.max_device_nodes = kLayerRows[i].nodes;
    l.max_pf_nodes = kLayerRows[i].nodes;
    l.max_sibl_grp_sz = kSiblingGroupSize;
    l.max_cir_rl_profiles = kLayerRows[i].max_cir_eir;
    l.max_eir_rl_profiles = kLayerRows[i].max_cir_eir;
    l.max_srl_profiles = kMaxSharedProfiles;
  }
  hw->num_tx_sched_layers = HARRO_SCHED_BUILTIN_LAYERS;
  hw->num_tx_sched_phys_layers = HARRO_SCHED_BUILTIN_LAYERS;
  hw->flattened_layers = 0;
  hw->max_cgds = HARRO_SCHED_BUILTIN_CGDS;
  // A layer's children are the next layer's sibling group.
  for (u16 i = 0; i + 1 < HARRO_SCHED_BUILTIN_LAYERS; i++) {
    hw->max_children[i] = layers[i + 1].max_sibl_grp_sz;
  }
  hw->layer_info = layers;
  return HARRO_SUCCESS;
}

u8 harro_sched_get_qgrp_layer(struct harro_hw* hw) {
  return static_cast<u8>(hw->num_tx_sched_layers - 2);
}

u8 harro_sched_get_vsi_layer(struct harro_hw* hw) {
  const int layers = hw->num_tx_sched_layers;
  if (layers > 5 && layers - 4 > hw->sw_entry_point_layer) return static_cast<u8>(layers - 4);
  return hw->sw_entry_point_layer;
}

u8 harro_sched_get_agg_layer(struct harro_hw* hw) {
  const int layers = hw->num_tx_sched_layers;
  if (layers > 7 && layers - 6 > hw->sw_entry_point_layer) return static_cast<u8>(layers - 6);
  return hw->sw_entry_point_layer;
}
