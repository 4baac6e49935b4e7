// Harro VSI table and VSI commands; switch configuration, port records,
// numbered switch resources, the resource inventory, destination rules and
// switch thresholds.
#include <algorithm>

#include "harro_common.h"
#include "harro_switch.h"

namespace {

constexpr u16 kAllocResBufSize = 6;  // one element: type, count, id

u16 Le16(const u8* b) { return static_cast<u16>(b[0] | b[1] << 8); }
void PutLe16(u8* b, u16 v) {
  b[0] = static_cast<u8>(v);
  b[1] = static_cast<u8>(v >> 8);
}

u16 Named(u16 vsi_num) { return static_cast<u16>(vsi_num | HARRO_VSI_NUM_VALID); }

}  // namespace

// ---- VSI commands ----

harro_status harro_aq_add_vsi(struct harro_hw* hw, struct harro_vsi_ctx* vsi_ctx,
                              struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_add_vsi);
  if (vsi_ctx->alloc_from_pool == 0) harro_desc_put16(&desc, 16, Named(vsi_ctx->vsi_num));
  harro_desc_put16(&desc, 22, vsi_ctx->flags);
  desc.flags |= HARRO_AQ_FLAG_RD;
  const harro_status status =
      harro_send_command(hw, &desc, &vsi_ctx->info, sizeof(vsi_ctx->info), cd);
  if (status == HARRO_SUCCESS) {
    vsi_ctx->vsi_num = harro_desc_get16(&desc, 16) & HARRO_VSI_NUM_MASK;
    vsi_ctx->vsis_allocd = harro_desc_get16(&desc, 20);
    vsi_ctx->vsis_unallocated = harro_desc_get16(&desc, 22);
  }
  return status;
}

harro_status harro_aq_update_vsi(struct harro_hw* hw, struct harro_vsi_ctx* vsi_ctx,
                                 struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_update_vsi);
  harro_desc_put16(&desc, 16, Named(vsi_ctx->vsi_num));
  desc.flags |= HARRO_AQ_FLAG_RD;
  const harro_status status =
      harro_send_command(hw, &desc, &vsi_ctx->info, sizeof(vsi_ctx->info), cd);
  if (status == HARRO_SUCCESS) {
    vsi_ctx->vsis_allocd = harro_desc_get16(&desc, 20);
    vsi_ctx->vsis_unallocated = harro_desc_get16(&desc, 22);
  }
  return status;
}

harro_status harro_aq_get_vsi_params(struct harro_hw* hw, struct harro_vsi_ctx* vsi_ctx,
                                     struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_get_vsi_params);
  harro_desc_put16(&desc, 16, Named(vsi_ctx->vsi_num));
  const harro_status status =
      harro_send_command(hw, &desc, &vsi_ctx->info, sizeof(vsi_ctx->info), cd);
  if (status == HARRO_SUCCESS) {
    vsi_ctx->vsi_num = harro_desc_get16(&desc, 16) & HARRO_VSI_NUM_MASK;
    vsi_ctx->vsis_allocd = harro_desc_get16(&desc, 20);
    vsi_ctx->vsis_unallocated = harro_desc_get16(&desc, 22);
  }
  return status;
}

harro_status harro_aq_free_vsi(struct harro_hw* hw, struct harro_vsi_ctx* vsi_ctx,
                               bool keep_vsi_alloc, struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_free_vsi);
  harro_desc_put16(&desc, 16, Named(vsi_ctx->vsi_num));
  harro_desc_put16(&desc, 18, keep_vsi_alloc ? 1 : 0);
  const harro_status status = harro_send_command(hw, &desc, nullptr, 0, cd);
  if (status == HARRO_SUCCESS) {
    vsi_ctx->vsis_allocd = harro_desc_get16(&desc, 20);
    vsi_ctx->vsis_unallocated = harro_desc_get16(&desc, 22);
  }
  return status;
}

// ---- VSI table ----

struct harro_vsi_ctx* harro_get_vsi_ctx(struct harro_hw* hw, u16 vsi_handle) {
  return vsi_handle >= HARRO_MAX_VSI ? nullptr : hw->vsi_ctx[vsi_handle];
}

void harro_save_vsi_ctx(struct harro_hw* hw, u16 vsi_handle, struct harro_vsi_ctx* vsi) {
  if (vsi_handle < HARRO_MAX_VSI) hw->vsi_ctx[vsi_handle] = vsi;
}

bool harro_is_vsi_valid(struct harro_hw* hw, u16 vsi_handle) {
  return vsi_handle < HARRO_MAX_VSI && hw->vsi_ctx[vsi_handle] != nullptr;
}

u16 harro_get_hw_vsi_num(struct harro_hw* hw, u16 vsi_handle) {
  return hw->vsi_ctx[vsi_handle]->vsi_num;
}

void harro_free_vsi_qctx(struct harro_hw* hw, u16 vsi_handle) {
  struct harro_vsi_ctx* vsi = harro_get_vsi_ctx(hw, vsi_handle);
  if (vsi == nullptr) return;
  for (u8 tc = 0; tc < HARRO_MAX_TRAFFIC_CLASS; tc++) {
    if (vsi->lan_q_ctx[tc] != nullptr) harro_free(hw, vsi->lan_q_ctx[tc]);
    vsi->lan_q_ctx[tc] = nullptr;
  }
}

void harro_clear_vsi_ctx(struct harro_hw* hw, u16 vsi_handle) {
  struct harro_vsi_ctx* vsi = harro_get_vsi_ctx(hw, vsi_handle);
  if (vsi == nullptr) return;
  harro_free_vsi_qctx(hw, vsi_handle);
  harro_free(hw, vsi);
  hw->vsi_ctx[vsi_handle] = nullptr;
}

void harro_clear_all_vsi_ctx(struct harro_hw* hw) {
  for (u16 i = 0; i < HARRO_MAX_VSI; i++) harro_clear_vsi_ctx(hw, i);
}

harro_status harro_add_vsi(struct harro_hw* hw, u16 vsi_handle, struct harro_vsi_ctx* vsi_ctx,
                           struct harro_sq_cd* cd) {
  if (vsi_handle >= HARRO_MAX_VSI) return HARRO_ERR_INVALID_PARAMETER;
  harro_status status = harro_aq_add_vsi(hw, vsi_ctx, cd);
  if (status != HARRO_SUCCESS) return status;
  struct harro_vsi_ctx* saved = harro_get_vsi_ctx(hw, vsi_handle);
  if (saved == nullptr) {
    saved = static_cast<struct harro_vsi_ctx*>(harro_malloc(hw, sizeof(*saved)));
    if (saved == nullptr) {
      // The firmware VSI must not outlive the record that names it.
      (void)harro_aq_free_vsi(hw, vsi_ctx, false, cd);
      return HARRO_ERR_NO_MEMORY;
    }
    *saved = *vsi_ctx;
    harro_save_vsi_ctx(hw, vsi_handle, saved);
  } else {
    saved->vsi_num = vsi_ctx->vsi_num;
  }
  return HARRO_SUCCESS;
}

harro_status harro_free_vsi(struct harro_hw* hw, u16 vsi_handle, struct harro_vsi_ctx* vsi_ctx,
                            bool keep_vsi_alloc, struct harro_sq_cd* cd) {
  if (!harro_is_vsi_valid(hw, vsi_handle)) return HARRO_ERR_INVALID_PARAMETER;
  vsi_ctx->vsi_num = harro_get_hw_vsi_num(hw, vsi_handle);
  const harro_status status = harro_aq_free_vsi(hw, vsi_ctx, keep_vsi_alloc, cd);
  if (status == HARRO_SUCCESS) harro_clear_vsi_ctx(hw, vsi_handle);
  return status;
}

harro_status harro_update_vsi(struct harro_hw* hw, u16 vsi_handle,
                              struct harro_vsi_ctx* vsi_ctx, struct harro_sq_cd* cd) {
  if (!harro_is_vsi_valid(hw, vsi_handle)) return HARRO_ERR_INVALID_PARAMETER;
  vsi_ctx->vsi_num = harro_get_hw_vsi_num(hw, vsi_handle);
  return harro_aq_update_vsi(hw, vsi_ctx, cd);
}

// ---- Switch configuration ----

harro_status harro_aq_get_sw_cfg(struct harro_hw* hw, void* buf, u16 buf_size, u16* req_desc,
                                 u16* num_elems, struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_get_sw_cfg);
  harro_desc_put16(&desc, 18, *req_desc);
  const harro_status status = harro_send_command(hw, &desc, buf, buf_size, cd);
  if (status == HARRO_SUCCESS) {
    *req_desc = harro_desc_get16(&desc, 18);
    *num_elems = harro_desc_get16(&desc, 20);
  }
  return status;
}

void harro_init_port_info(struct harro_port_info* pi, u16 vsi_port_num, u8 type, u16 swid,
                          u16 pf_vf_num, bool is_vf) {
  switch (type) {
    case HARRO_AQC_GET_SW_CONF_RESP_PHYS_PORT:
    case HARRO_AQC_GET_SW_CONF_RESP_VIRT_PORT:
      pi->lport = static_cast<u8>(vsi_port_num);
      pi->sw_id = swid;
      pi->pf_vf_num = pf_vf_num;
      pi->port_flags = static_cast<u8>(pi->port_flags & ~(HARRO_PORT_FLAG_IS_VF |
                                                         HARRO_PORT_FLAG_LPORT_VALID));
      if (is_vf) pi->port_flags |= HARRO_PORT_FLAG_IS_VF;
      if (type == HARRO_AQC_GET_SW_CONF_RESP_PHYS_PORT) {
        pi->own_lport = pi->lport;
        if (pi->hw != nullptr && pi->hw->multi_port_mode != 0) {
          pi->port_flags |= HARRO_PORT_FLAG_LPORT_VALID;
        }
      } else {
        pi->own_lport = HARRO_LPORT_INVAL;
      }
      // No default VSI yet in any direction.
      pi->dflt_vsi_num = HARRO_DFLT_VSI_INVAL;
      pi->dflt_tx_vsi_num = HARRO_DFLT_VSI_INVAL;
      pi->dflt_rx_vsi_num = HARRO_DFLT_VSI_INVAL;
      break;
    default:
      harro_debug(pi->hw, HARRO_DBG_SW, "incorrect VSI/port type received\n");
      break;
  }
}

namespace {

// One element of a switch-configuration answer.
struct SwCfgElem {
  u8 type;
  u16 number;
  u16 swid;
  u16 func;
  bool is_vf;
};

SwCfgElem ParseSwCfgElem(const u8* e) {
  const u16 word0 = Le16(e);
  const u16 word2 = Le16(e + 4);
  return {static_cast<u8>(word0 >> HARRO_AQC_GET_SW_CONF_RESP_TYPE_S),
          static_cast<u16>(word0 & HARRO_AQC_GET_SW_CONF_RESP_NUM_M), Le16(e + 2),
          static_cast<u16>(word2 & HARRO_AQC_GET_SW_CONF_RESP_FUNC_NUM_M),
          (word2 & HARRO_AQC_GET_SW_CONF_RESP_IS_VF) != 0};
}

// The elements of one answer that lie inside the buffer, whatever count
// the firmware gave.
u16 ElementsInBuffer(u16 num_elems) {
  return std::min<u16>(num_elems, HARRO_SW_CFG_MAX_BUF_LEN / HARRO_SW_CFG_ELEM_SIZE);
}

}  // namespace

harro_status harro_get_initial_sw_cfg(struct harro_hw* hw) {
  const u16 expected = hw->multi_port_mode != 0 ? hw->num_ports : 1;
  // Never more port records than were allocated.
  const u16 records = hw->port_info == nullptr ? 0 : hw->num_port_info;
  const u16 limit = std::min(expected, records);
  u8* buf = static_cast<u8*>(harro_malloc(hw, HARRO_SW_CFG_MAX_BUF_LEN));
  if (buf == nullptr) return HARRO_ERR_NO_MEMORY;

  harro_status status = HARRO_SUCCESS;
  u16 req_desc = 0;
  u16 ports_seen = 0;
  do {
    u16 num_elems = 0;
    status = harro_aq_get_sw_cfg(hw, buf, HARRO_SW_CFG_MAX_BUF_LEN, &req_desc, &num_elems,
                                 nullptr);
    if (status != HARRO_SUCCESS) break;
    const u16 count = ElementsInBuffer(num_elems);
    for (u16 i = 0; i < count; i++) {
      const SwCfgElem e = ParseSwCfgElem(buf + i * HARRO_SW_CFG_ELEM_SIZE);
      switch (e.type) {
        case HARRO_AQC_GET_SW_CONF_RESP_PHYS_PORT:
        case HARRO_AQC_GET_SW_CONF_RESP_VIRT_PORT: {
          if (ports_seen >= limit) {
            harro_debug(hw, HARRO_DBG_SW, "more ports than expected\n");
            harro_free(hw, buf);
            return HARRO_ERR_WRONG_CONFIGURATION;
          }
          struct harro_port_info* pi =
              hw->multi_port_mode != 0 ? &hw->port_info[ports_seen] : hw->port_info;
          harro_init_port_info(pi, e.number, e.type, e.swid, e.func, e.is_vf);
          ports_seen++;
          break;
        }
        case HARRO_AQC_GET_SW_CONF_RESP_VSI:
          if (hw->fw_vsi_num != HARRO_DFLT_VSI_INVAL) {
            harro_debug(hw, HARRO_DBG_SW, "fw_vsi_num %d -> %d\n", hw->fw_vsi_num, e.number);
          }
          hw->fw_vsi_num = e.number;
          break;
        default:
          break;
      }
    }
  } while (req_desc != 0);

  harro_free(hw, buf);
  if (hw->fw_vsi_num == HARRO_DFLT_VSI_INVAL) {
    harro_debug(hw, HARRO_DBG_SW, "physical port and/or default VSI not found\n");
    return HARRO_ERR_WRONG_CONFIGURATION;
  }
  return status;
}

harro_status harro_dump_sw_cfg(struct harro_hw* hw) {
  u8* buf = static_cast<u8*>(harro_malloc(hw, HARRO_SW_CFG_MAX_BUF_LEN));
  if (buf == nullptr) return HARRO_ERR_NO_MEMORY;
  harro_status status = HARRO_SUCCESS;
  u16 req_desc = 0;
  do {
    u16 num_elems = 0;
    status = harro_aq_get_sw_cfg(hw, buf, HARRO_SW_CFG_MAX_BUF_LEN, &req_desc, &num_elems,
                                 nullptr);
    if (status != HARRO_SUCCESS) break;
    const u16 count = ElementsInBuffer(num_elems);
    for (u16 i = 0; i < count; i++) {
      const SwCfgElem e = ParseSwCfgElem(buf + i * HARRO_SW_CFG_ELEM_SIZE);
      harro_print_info(hw, "element[%d]\n", i);
      switch (e.type) {
        case HARRO_AQC_GET_SW_CONF_RESP_PHYS_PORT:
          harro_print_info(hw, "\tphy_port = %d\n", e.number);
          break;
        case HARRO_AQC_GET_SW_CONF_RESP_VIRT_PORT:
          harro_print_info(hw, "\tvir_port = %d\n", e.number);
          break;
        case HARRO_AQC_GET_SW_CONF_RESP_VSI:
          harro_print_info(hw, "\tvsi_num = %d\n", e.number);
          break;
        default:
          harro_print_info(hw, "\tincorrect vsi/port type\n");
          status = HARRO_ERR_WRONG_CONFIGURATION;
          break;
      }
      harro_print_info(hw, "\tswid = %d\n", e.swid);
      if (e.is_vf) {
        harro_print_info(hw, "\tvf_id = %d\n", e.func);
      } else {
        harro_print_info(hw, "\tpf_id = %d\n", e.func);
      }
    }
  } while (req_desc != 0 && status == HARRO_SUCCESS);
  harro_free(hw, buf);
  return status;
}

// ---- Switch resources ----

namespace {

harro_status AllocFreeRes(struct harro_hw* hw, u8 type, u8 flags, u16 num, u16* res_id,
                          u16 opc) {
  u8* buf = static_cast<u8*>(harro_malloc(hw, kAllocResBufSize));
  if (buf == nullptr) return HARRO_ERR_NO_MEMORY;
  PutLe16(buf, static_cast<u16>((type & HARRO_AQC_RES_TYPE_M) | flags));
  PutLe16(buf + 2, num);
  if (opc == harro_aqc_opc_free_res) PutLe16(buf + 4, *res_id);
  const harro_status status = harro_aq_alloc_free_res(hw, 1, buf, kAllocResBufSize, opc, nullptr);
  if (status == HARRO_SUCCESS && opc == harro_aqc_opc_alloc_res) *res_id = Le16(buf + 4);
  harro_free(hw, buf);
  return status;
}

}  // namespace

harro_status harro_alloc_res(struct harro_hw* hw, u8 type, u8 flags, u16 num, u16* res_id) {
  if (res_id == nullptr) return HARRO_ERR_BAD_POINTER;
  return AllocFreeRes(hw, type, flags, num, res_id, harro_aqc_opc_alloc_res);
}

harro_status harro_free_res(struct harro_hw* hw, u8 type, u8 flags, u16 num, u16 res_id) {
  const harro_status status = AllocFreeRes(hw, type, flags, num, &res_id, harro_aqc_opc_free_res);
  if (status != HARRO_SUCCESS && status != HARRO_ERR_NO_MEMORY) {
    harro_debug(hw, HARRO_DBG_SW, "counter resource could not be freed\n");
  }
  return status;
}

harro_status harro_alloc_counter(struct harro_hw* hw, u16* counter_id) {
  return harro_alloc_res(hw, HARRO_AQC_RES_TYPE_COUNTER, HARRO_AQC_RES_TYPE_FLAG_DEDICATED, 1,
                         counter_id);
}

harro_status harro_free_counter(struct harro_hw* hw, u16 counter_id) {
  return harro_free_res(hw, HARRO_AQC_RES_TYPE_COUNTER, HARRO_AQC_RES_TYPE_FLAG_DEDICATED, 1,
                        counter_id);
}

harro_status harro_alloc_sw(struct harro_hw* hw, bool ena_stats, bool shared_res, u16* sw_id,
                            u16* counter_id) {
  if (sw_id == nullptr) return HARRO_ERR_BAD_POINTER;
  const u8 flags = shared_res ? HARRO_AQC_RES_TYPE_FLAG_SHARED : HARRO_AQC_RES_TYPE_FLAG_DEDICATED;
  harro_status status = harro_alloc_res(hw, HARRO_AQC_RES_TYPE_SWID, flags, 1, sw_id);
  if (status != HARRO_SUCCESS || !ena_stats) return status;
  if (counter_id == nullptr) return HARRO_ERR_BAD_POINTER;
  status = harro_alloc_res(hw, HARRO_AQC_RES_TYPE_VEB_COUNTER, HARRO_AQC_RES_TYPE_FLAG_DEDICATED,
                           1, counter_id);
  // A switch id without its counter is given back.
  if (status != HARRO_SUCCESS) (void)harro_free_res(hw, HARRO_AQC_RES_TYPE_SWID, flags, 1, *sw_id);
  return status;
}

harro_status harro_free_sw(struct harro_hw* hw, u16 sw_id, u16 counter_id) {
  u16 id = sw_id;
  harro_status status =
      AllocFreeRes(hw, HARRO_AQC_RES_TYPE_SWID, HARRO_AQC_RES_TYPE_FLAG_DEDICATED, 1, &id,
                   harro_aqc_opc_free_res);
  if (status == HARRO_ERR_NO_MEMORY) return status;
  if (status != HARRO_SUCCESS) harro_debug(hw, HARRO_DBG_SW, "CQ CMD Buffer:\n");
  id = counter_id;
  const harro_status second =
      AllocFreeRes(hw, HARRO_AQC_RES_TYPE_VEB_COUNTER, HARRO_AQC_RES_TYPE_FLAG_DEDICATED, 1, &id,
                   harro_aqc_opc_free_res);
  if (second == HARRO_ERR_NO_MEMORY) return second;
  if (second != HARRO_SUCCESS) {
    harro_debug(hw, HARRO_DBG_SW, "VEB counter resource could not be freed\n");
    return second;
  }
  return status;
}

harro_status harro_alloc_large_action(struct harro_hw* hw, u16 num_acts, u16* id) {
  if (num_acts == 0 || num_acts > 4) return HARRO_ERR_INVALID_PARAMETER;
  const u8 type = num_acts == 1   ? HARRO_AQC_RES_TYPE_WIDE_TABLE_1
                  : num_acts == 2 ? HARRO_AQC_RES_TYPE_WIDE_TABLE_2
                                  : HARRO_AQC_RES_TYPE_WIDE_TABLE_4;
  return harro_alloc_res(hw, type, HARRO_AQC_RES_TYPE_FLAG_DEDICATED, 1, id);
}

harro_status harro_alloc_recipe_id(struct harro_hw* hw, u16* rid) {
  return harro_alloc_res(hw, HARRO_AQC_RES_TYPE_RECIPE, HARRO_AQC_RES_TYPE_FLAG_SHARED, 1, rid);
}

harro_status harro_alloc_free_vsi_list(struct harro_hw* hw, u16* vsi_list_id, u32 lkup_type,
                                       u16 opc) {
  u8 type;
  switch (lkup_type) {
    case HARRO_SW_LKUP_ETHERTYPE:
    case HARRO_SW_LKUP_MAC:
    case HARRO_SW_LKUP_MAC_VLAN:
    case HARRO_SW_LKUP_PROMISC:
    case HARRO_SW_LKUP_ETHERTYPE_MAC:
    case HARRO_SW_LKUP_PROMISC_VLAN:
    case HARRO_SW_LKUP_ADV_VSI_LIST:
      type = HARRO_AQC_RES_TYPE_VSI_LIST_REP;
      break;
    case HARRO_SW_LKUP_VLAN:
      type = HARRO_AQC_RES_TYPE_VSI_LIST_PRUNE;
      break;
    default:
      return HARRO_ERR_INVALID_PARAMETER;
  }
  if (vsi_list_id == nullptr) return HARRO_ERR_BAD_POINTER;
  return AllocFreeRes(hw, type, HARRO_AQC_RES_TYPE_FLAG_DEDICATED, 1, vsi_list_id, opc);
}

harro_status harro_aq_get_res_alloc(struct harro_hw* hw, u16* num_entries, void* buf,
                                    u16 buf_size, struct harro_sq_cd* cd) {
  if (buf == nullptr) return HARRO_ERR_BAD_POINTER;
  if (buf_size < HARRO_AQC_GET_RES_ALLOC_MIN_BUF) return HARRO_ERR_INVALID_SIZE;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_get_res_alloc);
  const harro_status status = harro_send_command(hw, &desc, buf, buf_size, cd);
  if (status == HARRO_SUCCESS && num_entries != nullptr) {
    *num_entries = harro_desc_get16(&desc, 16);
  }
  return status;
}

harro_status harro_aq_get_res_descs(struct harro_hw* hw, u16 num_entries, void* buf,
                                    u16 buf_size, u16 res_type, bool res_shared, u16* desc_id,
                                    struct harro_sq_cd* cd) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  if (buf == nullptr || desc_id == nullptr || buf_size != 2u * num_entries) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_get_allocd_res_desc);
  harro_desc_put8(&desc, 16,
                  static_cast<u8>((res_type & HARRO_AQC_RES_TYPE_M) |
                                  (res_shared ? HARRO_AQC_RES_TYPE_FLAG_SHARED : 0)));
  harro_desc_put16(&desc, 18, *desc_id);
  const harro_status status = harro_send_command(hw, &desc, buf, buf_size, cd);
  if (status == HARRO_SUCCESS) *desc_id = harro_desc_get16(&desc, 18);
  return status;
}

// ---- Destination rules and switch thresholds ----

harro_status harro_aq_add_update_dest_rule(struct harro_hw* hw, u16 rule_type, u16 dest_vsi,
                                           u16 num_entries,
                                           const struct harro_dest_rule_entry* entries,
                                           struct harro_sq_cd* cd, u16* rule_id) {
  switch (rule_type) {
    case 1:
    case 2:
      if (num_entries == 0 || entries == nullptr) return HARRO_ERR_INVALID_PARAMETER;
      break;
    case 6:
    case 7:
      if (num_entries != 0) return HARRO_ERR_INVALID_PARAMETER;
      break;
    default:
      harro_debug(hw, HARRO_DBG_SW, "Error due to unsupported rule_type %u\n", rule_type);
      return HARRO_ERR_OUT_OF_RANGE;
  }
  if (rule_id == nullptr) return HARRO_ERR_BAD_POINTER;
  u8* bytes = nullptr;
  const u16 buf_size = static_cast<u16>(2u * num_entries);
  if (num_entries != 0) {
    for (u16 i = 0; i < num_entries; i++) {
      if (entries[i].vsi_idx >= HARRO_MAX_VSI) {
        harro_debug(hw, HARRO_DBG_SW, "Error VSI index (%u) out-of-range\n", entries[i].vsi_idx);
        return HARRO_ERR_OUT_OF_RANGE;
      }
    }
    bytes = static_cast<u8*>(harro_malloc(hw, buf_size));
    if (bytes == nullptr) return HARRO_ERR_NO_MEMORY;
    for (u16 i = 0; i < num_entries; i++) {
      u16 word = static_cast<u16>(entries[i].vsi_idx & 0x7FF);
      if (entries[i].add != 0) word |= 0x8000;
      PutLe16(bytes + 2 * i, word);
    }
  }
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_add_update_dest_rule);
  if (*rule_id != HARRO_DEST_RULE_ID_NONE) {
    harro_desc_put16(&desc, 16, static_cast<u16>((*rule_id & HARRO_DEST_RULE_ID_M) | 0x80));
  }
  harro_desc_put16(&desc, 18, rule_type & 7);
  harro_desc_put16(&desc, 20, num_entries);
  harro_desc_put16(&desc, 22, dest_vsi);
  const harro_status status = harro_send_command(hw, &desc, bytes, buf_size, cd);
  if (status == HARRO_SUCCESS) *rule_id = harro_desc_get16(&desc, 16) & HARRO_DEST_RULE_ID_M;
  if (bytes != nullptr) harro_free(hw, bytes);
  return status;
}

harro_status harro_aq_delete_dest_rule(struct harro_hw* hw, u16 rule_id, bool keep,
                                       struct harro_sq_cd* cd) {
  if (rule_id > HARRO_DEST_RULE_ID_M) return HARRO_ERR_OUT_OF_RANGE;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_delete_dest_rule);
  harro_desc_put16(&desc, 16, static_cast<u16>(rule_id | 0x80));
  if (keep) harro_desc_put16(&desc, 20, 1);
  return harro_send_command(hw, &desc, nullptr, 0, cd);
}

harro_status harro_aq_set_switch_thresholds(struct harro_hw* hw, u32 first, u32 second,
                                            u32 mask, struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_set_switch_thresholds);
  harro_desc_put32(&desc, 16, first & HARRO_SWITCH_THRESHOLD_M);
  harro_desc_put32(&desc, 20, second & HARRO_SWITCH_THRESHOLD_M);
  harro_desc_put32(&desc, 24, mask);
  return harro_send_command(hw, &desc, nullptr, 0, cd);
}

harro_status harro_aq_get_switch_thresholds(struct harro_hw* hw, u32* first, u32* second,
                                            u32* mask, struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_get_switch_thresholds);
  const harro_status status = harro_send_command(hw, &desc, nullptr, 0, cd);
  if (status == HARRO_SUCCESS) {
    if (first != nullptr) *first = harro_desc_get32(&desc, 16) & HARRO_SWITCH_THRESHOLD_M;
    if (second != nullptr) *second = harro_desc_get32(&desc, 20) & HARRO_SWITCH_THRESHOLD_M;
    if (mask != nullptr) *mask = harro_desc_get32(&desc, 24);
  }
  return status;
}
