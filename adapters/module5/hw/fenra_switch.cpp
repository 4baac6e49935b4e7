// The Fenra switch code: switch, VSI and filter commands, the
// receive-control register access and the PF filter-control set-up.
#include "fenra_switch.h"

#include <cstring>

namespace {

constexpr u32 kDebugSwitch = 0x1;  // fenra_debug prints every line at 0x40

// Or-ed into a 16-bit id to mark its slot as filled in: filter_list does it to the SEID and
// promiscuous to the VLAN id. SEID 0x0205 goes out as 0x8205, so a slot left at 0 can be told
// apart from one that carries id 0.
constexpr u16 kSeidValid = 0x8000;
// Counts the first try as well, so a register access sends at most six commands with five 1 ms
// waits between them before it falls back to the direct register.
constexpr u32 kRxCtlAttempts = 6;
// The one failure status after which fenra_aq_mirrorrule_op still hands the reply's fields to the
// caller.
constexpr u16 kMirrorRuleNoSpace = FENRA_AQ_RC_ENOSPC;

// Every command here ends in this call, directly or through send_direct. The reply comes back in
// the same descriptor, so callers read results from desc afterwards, often at offsets that held
// arguments on the way out. Arguments must therefore be written before the call and results read
// after it.
fenra_status send(fenra_hw* hw, fenra_aq_desc* desc, void* buff, u16 size,
                  fenra_asq_cmd_details* details) {
  return fenra_aq_send_command(hw, desc, buff, size, details);
}

fenra_status send_direct(fenra_hw* hw, fenra_aq_desc* desc, fenra_asq_cmd_details* details) {
  return send(hw, desc, nullptr, 0, details);
}

// Buffer flags of a command whose buffer carries data to the firmware.
void flags_host_to_fw(fenra_aq_desc* desc, u32 size) {
  // RD is what separates this direction from flags_fw_to_host: it tells the firmware to fetch the
  // buffer's contents. A command that carries a list but lacks it would not deliver the list.
  desc->flags |= FENRA_AQ_FLAG_BUF | FENRA_AQ_FLAG_RD;
  if (size > FENRA_AQ_LARGE_BUF) desc->flags |= FENRA_AQ_FLAG_LB;
}

// Buffer flags of a command whose buffer the firmware fills.
void flags_fw_to_host(fenra_aq_desc* desc, u32 size) {
  desc->flags |= FENRA_AQ_FLAG_BUF;
  if (size > FENRA_AQ_LARGE_BUF) desc->flags |= FENRA_AQ_FLAG_LB;
}

// A list of count elements of element_size bytes, or false when it does
// not fit a command's 16-bit buffer size.
bool list_size(u32 count, u32 element_size, u16* size) {
  const u32 bytes = count * element_size;
  // The product is formed in 32 bits so that an oversized list is seen before the cast cuts it.
  // With 16-byte elements, 4095 of them give 65520 and pass, while 4096 give 65536, which would
  // otherwise be sent as size 0. On false, *size is left alone.
  if (bytes > 0xFFFF) return false;
  *size = static_cast<u16>(bytes);
  return true;
}

bool rx_ctl_by_command(const fenra_hw* hw) {
  return fenra_aq_api_at_least(hw, 1, 5) && hw->mac_type != FENRA_MAC_B;
}

// Lets callers pass null for results they do not need. The offset is counted from the start of the
// descriptor, and the parameters begin at byte 16.
void put_if(u16* out, const fenra_aq_desc* desc, u32 offset) {
  if (out != nullptr) *out = fenra_desc_get16(desc, offset);
}

}  // namespace

// ---- Switch configuration, statistics, port and switch parameters ----

fenra_status fenra_aq_get_switch_config(struct fenra_hw* hw, void* buf, u16 buf_size,
                                        u16* start_seid, fenra_asq_cmd_details* details) {
  // start_seid is both input and output, so unlike the optional results elsewhere it may not be
  // null. It tells the firmware where to start and receives the value from the reply, which a
  // caller can pass in again to go on with the listing. It is overwritten whatever the status, so
  // look at the status before using it.
  if (start_seid == nullptr) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_GET_SWITCH_CONFIG);
  flags_fw_to_host(&desc, buf_size);
  fenra_desc_put16(&desc, 16, *start_seid);
  const fenra_status status = send(hw, &desc, buf, buf_size, details);
  *start_seid = fenra_desc_get16(&desc, 16);
  return status;
}

fenra_status fenra_aq_add_statistics(struct fenra_hw* hw, u16 seid, u16 vlan_id, u16* stat_index,
                                     fenra_asq_cmd_details* details) {
  // SEID 0 stands for no element throughout these commands and is turned down before anything is
  // sent. The counter's index has to be returned because fenra_aq_remove_statistics needs it
  // again, together with the same SEID and VLAN id.
  if (seid == 0 || stat_index == nullptr) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_ADD_STATISTICS);
  fenra_desc_put16(&desc, 16, seid);
  fenra_desc_put16(&desc, 18, vlan_id);
  const fenra_status status = send_direct(hw, &desc, details);
  if (status == FENRA_SUCCESS) *stat_index = fenra_desc_get16(&desc, 20);
  return status;
}

fenra_status fenra_aq_remove_statistics(struct fenra_hw* hw, u16 seid, u16 vlan_id,
                                        u16 stat_index, fenra_asq_cmd_details* details) {
  if (seid == 0) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_REMOVE_STATISTICS);
  fenra_desc_put16(&desc, 16, seid);
  fenra_desc_put16(&desc, 18, vlan_id);
  fenra_desc_put16(&desc, 20, stat_index);
  return send_direct(hw, &desc, details);
}

fenra_status fenra_aq_set_port_parameters(struct fenra_hw* hw, u16 bad_frame_vsi,
                                          bool save_bad_pac, bool pad_short_pac, bool double_vlan,
                                          fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_SET_PORT_PARAMETERS);
  // The three switches are independent bits of one word: saving bad packets and double VLAN
  // without padding gives 0x1 | 0x4 = 0x5. The word is sent whole, so a false argument goes out as
  // a cleared bit and not as "leave unchanged".
  u16 flags = 0;
  if (save_bad_pac) flags |= 0x1;
  if (pad_short_pac) flags |= 0x2;
  if (double_vlan) flags |= 0x4;
  fenra_desc_put16(&desc, 16, flags);
  fenra_desc_put16(&desc, 18, bad_frame_vsi);
  return send_direct(hw, &desc, details);
}

fenra_status fenra_aq_get_switch_resource_alloc(struct fenra_hw* hw, u8* num_entries, void* buf,
                                                u16 count, fenra_asq_cmd_details* details) {
  u16 size = 0;
  // count is in entries of 16 bytes each, so buf must hold count * 16 bytes. The number of entries
  // the firmware reports comes back separately in num_entries, which may be null and is written
  // only on success.
  if (!list_size(count, 16, &size)) return FENRA_ERR_INVALID_SIZE;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_GET_SWITCH_RESOURCE_ALLOC);
  flags_fw_to_host(&desc, size);
  const fenra_status status = send(hw, &desc, buf, size, details);
  if (status == FENRA_SUCCESS && num_entries != nullptr) {
    *num_entries = fenra_desc_get8(&desc, 16);
  }
  return status;
}

fenra_status fenra_aq_set_switch_config(struct fenra_hw* hw, u16 flags, u16 valid_flags, u8 mode,
                                        fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_SET_SWITCH_CONFIG);
  fenra_desc_put16(&desc, 16, flags);
  // valid_flags goes beside flags in its own word, so the caller can name the bits of flags that
  // are meant to count.
  fenra_desc_put16(&desc, 18, valid_flags);
  fenra_desc_put8(&desc, 26, mode);
  // The tag values come from hw and not from the caller, so they must be set there before this
  // call. On hardware without the capability the three fields keep what the default fill left in
  // them.
  if (hw->flags & FENRA_HW_FLAG_802_1AD_CAPABLE) {
    fenra_desc_put16(&desc, 20, hw->switch_tag);
    fenra_desc_put16(&desc, 22, hw->first_tag);
    fenra_desc_put16(&desc, 24, hw->second_tag);
  }
  return send_direct(hw, &desc, details);
}

// ---- Receive-control registers ----

fenra_status fenra_aq_rx_ctl_read_register(struct fenra_hw* hw, u32 reg, u32* value,
                                           fenra_asq_cmd_details* details) {
  // The register address goes out at byte 20 and the value comes back at byte 28, the same places
  // the write command uses. *value is touched only on success, and there is no retry here: that is
  // left to fenra_read_rx_ctl.
  if (value == nullptr) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_RX_CTL_REG_READ);
  fenra_desc_put32(&desc, 20, reg);
  const fenra_status status = send_direct(hw, &desc, details);
  if (status == FENRA_SUCCESS) *value = fenra_desc_get32(&desc, 28);
  return status;
}

fenra_status fenra_aq_rx_ctl_write_register(struct fenra_hw* hw, u32 reg, u32 value,
                                            fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_RX_CTL_REG_WRITE);
  fenra_desc_put32(&desc, 20, reg);
  fenra_desc_put32(&desc, 28, value);
  return send_direct(hw, &desc, details);
}

// Returns the register's value and no status, so a failed command cannot be seen by the caller: it
// is covered by the direct read at the end.
u32 fenra_read_rx_ctl(struct fenra_hw* hw, u32 reg) {
  if (rx_ctl_by_command(hw)) {
    u32 value = 0;
    for (u32 attempt = 1;; attempt++) {
      const fenra_status status = fenra_aq_rx_ctl_read_register(hw, reg, &value, nullptr);
      if (status == FENRA_SUCCESS) return value;
      // Only EAGAIN, the firmware's "busy, try again", is worth repeating. Other errors leave the
      // loop at once, as does the sixth EAGAIN. The test reads the queue's last status, which the
      // next command replaces, so no other command may be put between the send and this line.
      if (hw->aq.asq_last_status != FENRA_AQ_RC_EAGAIN || attempt == kRxCtlAttempts) break;
      fenra_msec_delay(1);
    }
  }
  return fenra_rd32(hw, reg);
}

// The write counterpart of fenra_read_rx_ctl, with the same choice of path and the same retry
// rule. A command that succeeds returns early; otherwise the value is written straight to the
// register, so the function reports nothing.
void fenra_write_rx_ctl(struct fenra_hw* hw, u32 reg, u32 value) {
  if (rx_ctl_by_command(hw)) {
    for (u32 attempt = 1;; attempt++) {
      const fenra_status status = fenra_aq_rx_ctl_write_register(hw, reg, value, nullptr);
      if (status == FENRA_SUCCESS) return;
      if (hw->aq.asq_last_status != FENRA_AQ_RC_EAGAIN || attempt == kRxCtlAttempts) break;
      fenra_msec_delay(1);
    }
  }
  fenra_wr32(hw, reg, value);
}

// ---- VSIs, bridges, port virtualizers ----

fenra_status fenra_aq_add_vsi(struct fenra_hw* hw, fenra_vsi_context* vsi_ctx,
                              fenra_asq_cmd_details* details) {
  if (vsi_ctx == nullptr) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_ADD_VSI);
  flags_host_to_fw(&desc, sizeof(vsi_ctx->info));
  // Bytes 16 to 23 are used twice. They carry the uplink SEID, connection type, VF number and
  // flags to the firmware, and come back as the new SEID, the VSI number and the two allocation
  // counts.
  fenra_desc_put16(&desc, 16, vsi_ctx->uplink_seid);
  fenra_desc_put8(&desc, 18, vsi_ctx->connection_type);
  fenra_desc_put8(&desc, 20, vsi_ctx->vf_num);
  fenra_desc_put16(&desc, 22, vsi_ctx->flags);
  const fenra_status status = send(hw, &desc, &vsi_ctx->info, sizeof(vsi_ctx->info), details);
  // On failure the reply fields are not copied, so the context keeps its earlier seid. On success
  // that seid is what fenra_aq_update_vsi_params and fenra_aq_get_vsi_params use to find the VSI,
  // so the same context can be passed on to them.
  if (status == FENRA_SUCCESS) {
    vsi_ctx->seid = fenra_desc_get16(&desc, 16);
    vsi_ctx->vsi_number = fenra_desc_get16(&desc, 18);
    vsi_ctx->vsis_allocated = fenra_desc_get16(&desc, 20);
    vsi_ctx->vsis_unallocated = fenra_desc_get16(&desc, 22);
  }
  return status;
}

fenra_status fenra_aq_update_vsi_params(struct fenra_hw* hw, fenra_vsi_context* vsi_ctx,
                                        fenra_asq_cmd_details* details) {
  if (vsi_ctx == nullptr) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_UPDATE_VSI_PARAMETERS);
  flags_host_to_fw(&desc, sizeof(vsi_ctx->info));
  // The context must already hold the SEID of an existing VSI, from fenra_aq_add_vsi for example.
  // The whole info block is sent, not just the changed parts.
  fenra_desc_put16(&desc, 16, vsi_ctx->seid);
  const fenra_status status = send(hw, &desc, &vsi_ctx->info, sizeof(vsi_ctx->info), details);
  // Unlike in the add and get commands, these two counts are copied without looking at the status;
  // they mean something only when the call succeeded.
  vsi_ctx->vsis_allocated = fenra_desc_get16(&desc, 20);
  vsi_ctx->vsis_unallocated = fenra_desc_get16(&desc, 22);
  return status;
}

fenra_status fenra_aq_get_vsi_params(struct fenra_hw* hw, fenra_vsi_context* vsi_ctx,
                                     fenra_asq_cmd_details* details) {
  (void)details;  // the command goes without the caller's details
  if (vsi_ctx == nullptr) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_GET_VSI_PARAMETERS);
  // No RD flag, because the firmware fills info here. Whatever the caller had in vsi_ctx->info is
  // there to be replaced, so changes not yet sent with fenra_aq_update_vsi_params should not be
  // kept in it.
  desc.flags |= FENRA_AQ_FLAG_BUF;
  fenra_desc_put16(&desc, 16, vsi_ctx->seid);
  const fenra_status status = send(hw, &desc, &vsi_ctx->info, sizeof(vsi_ctx->info), nullptr);
  if (status == FENRA_SUCCESS) {
    vsi_ctx->seid = fenra_desc_get16(&desc, 16);
    vsi_ctx->vsi_number = fenra_desc_get16(&desc, 18);
    vsi_ctx->vsis_allocated = fenra_desc_get16(&desc, 20);
    vsi_ctx->vsis_unallocated = fenra_desc_get16(&desc, 22);
  }
  return status;
}

fenra_status fenra_aq_add_pv(struct fenra_hw* hw, u16 flags, u16 mac_seid, u16 default_vsi,
                             u16* pv_seid) {
  // Only the default VSI is checked; flags and mac_seid are passed on as they are. pv_seid may be
  // null, but the new element's SEID is then not reported, and commands such as
  // fenra_aq_add_mcast_etag need it.
  if (default_vsi == 0) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_ADD_PV);
  fenra_desc_put16(&desc, 16, flags);
  fenra_desc_put16(&desc, 18, mac_seid);
  fenra_desc_put16(&desc, 20, default_vsi);
  const fenra_status status = send_direct(hw, &desc, nullptr);
  if (status == FENRA_SUCCESS) put_if(pv_seid, &desc, 16);
  return status;
}

fenra_status fenra_aq_add_veb(struct fenra_hw* hw, u16 uplink_seid, u16 downlink_seid,
                              u8 enabled_tc, bool default_port, u16* veb_seid,
                              bool enable_stats, fenra_asq_cmd_details* details) {
  // Both SEIDs are given or neither is. Neither means a floating bridge, one with no uplink; a
  // single zero would describe a half-connected bridge and is refused.
  if ((uplink_seid == 0) != (downlink_seid == 0)) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_ADD_VEB);
  u16 flags = 0;
  // After the check above, a zero uplink means that both are zero, so testing one is enough.
  // Exactly one of 0x2 and 0x4 is set, and 0x10 turns statistics off, not on. A floating bridge
  // that is not the default port and has no statistics gets 0x1 | 0x4 | 0x10 = 0x15.
  if (uplink_seid == 0) flags |= 0x1;
  flags |= default_port ? 0x2 : 0x4;
  if (!enable_stats) flags |= 0x10;
  fenra_desc_put16(&desc, 16, uplink_seid);
  fenra_desc_put16(&desc, 18, downlink_seid);
  fenra_desc_put16(&desc, 20, flags);
  fenra_desc_put8(&desc, 22, enabled_tc);
  const fenra_status status = send_direct(hw, &desc, details);
  if (status == FENRA_SUCCESS) put_if(veb_seid, &desc, 24);
  return status;
}

fenra_status fenra_aq_get_veb_parameters(struct fenra_hw* hw, u16 veb_seid, u16* switch_id,
                                         bool* floating, u16* statistic_index, u16* vebs_used,
                                         u16* vebs_free, fenra_asq_cmd_details* details) {
  if (veb_seid == 0) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_GET_VEB_PARAMETERS);
  fenra_desc_put16(&desc, 16, veb_seid);
  const fenra_status status = send_direct(hw, &desc, details);
  if (status == FENRA_SUCCESS) {
    put_if(switch_id, &desc, 18);
    // The same bit that fenra_aq_add_veb sets in its flags word when both SEIDs are zero.
    if (floating != nullptr) *floating = (fenra_desc_get16(&desc, 20) & 0x1) != 0;
    put_if(statistic_index, &desc, 22);
    put_if(vebs_used, &desc, 24);
    put_if(vebs_free, &desc, 26);
  }
  return status;
}

fenra_status fenra_aq_delete_element(struct fenra_hw* hw, u16 seid,
                                     fenra_asq_cmd_details* details) {
  // Takes nothing but a SEID, so the caller must be sure which element it names: the function does
  // not look at its kind.
  if (seid == 0) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_DELETE_ELEMENT);
  fenra_desc_put16(&desc, 16, seid);
  return send_direct(hw, &desc, details);
}

// ---- MAC/VLAN and VLAN filters ----

namespace {

// The common tail of the four add and remove filter commands. Callers have already refused empty
// or null lists and worked out size in bytes; count is the number of elements, and the two must
// agree.
fenra_status filter_list(fenra_hw* hw, u16 opcode, u16 seid, void* list, u16 count, u16 size,
                         fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, opcode);
  flags_host_to_fw(&desc, size);
  fenra_desc_put16(&desc, 16, count);
  fenra_desc_put16(&desc, 18, static_cast<u16>(seid | kSeidValid));
  // Only the first of the three SEID slots is used. The other two stay 0 and so lack the 0x8000
  // mark.
  fenra_desc_put16(&desc, 20, 0);
  fenra_desc_put16(&desc, 22, 0);
  return send(hw, &desc, list, size, details);
}

}  // namespace

fenra_status fenra_aq_add_macvlan(struct fenra_hw* hw, u16 seid, fenra_aqc_macvlan_element* list,
                                  u16 count, fenra_asq_cmd_details* details) {
  if (count == 0 || list == nullptr) return FENRA_ERR_PARAM;
  u16 size = 0;
  if (!list_size(count, sizeof(*list), &size)) return FENRA_ERR_INVALID_SIZE;
  for (u16 i = 0; i < count; i++) {
    // The lowest bit of a MAC address's first byte marks a group address, so 01:00:5e:00:00:01 and
    // the broadcast address get the flag while 02:00:00:00:00:01 does not. The flag is written
    // into the caller's list, and only once the size has passed, so a refused call leaves the list
    // unchanged.
    if (list[i].mac_addr[0] & 0x1) list[i].flags |= FENRA_AQC_MACVLAN_GROUP_ADDRESS;
  }
  return filter_list(hw, FENRA_AQC_OPC_ADD_MACVLAN, seid, list, count, size, details);
}

fenra_status fenra_aq_remove_macvlan(struct fenra_hw* hw, u16 seid,
                                     fenra_aqc_macvlan_element* list, u16 count,
                                     fenra_asq_cmd_details* details) {
  if (count == 0 || list == nullptr) return FENRA_ERR_PARAM;
  u16 size = 0;
  if (!list_size(count, sizeof(*list), &size)) return FENRA_ERR_INVALID_SIZE;
  // The group flag is not worked out here as it is for an add: the elements go to the firmware
  // with the flags the caller gave them.
  return filter_list(hw, FENRA_AQC_OPC_REMOVE_MACVLAN, seid, list, count, size, details);
}

fenra_status fenra_aq_add_vlan(struct fenra_hw* hw, u16 seid, void* elements, u8 count,
                               fenra_asq_cmd_details* details) {
  // elements is untyped, so the caller must lay it out as count records of FENRA_VLAN_ELEMENT_SIZE
  // bytes. Nothing here looks inside them.
  if (count == 0 || elements == nullptr) return FENRA_ERR_PARAM;
  return filter_list(hw, FENRA_AQC_OPC_ADD_VLAN, seid, elements, count,
                     static_cast<u16>(count * FENRA_VLAN_ELEMENT_SIZE), details);
}

fenra_status fenra_aq_remove_vlan(struct fenra_hw* hw, u16 seid, void* elements, u8 count,
                                  fenra_asq_cmd_details* details) {
  if (count == 0 || elements == nullptr) return FENRA_ERR_PARAM;
  return filter_list(hw, FENRA_AQC_OPC_REMOVE_VLAN, seid, elements, count,
                     static_cast<u16>(count * FENRA_VLAN_ELEMENT_SIZE), details);
}

// ---- Promiscuous modes ----

namespace {

// Sends two masks: valid names the modes the command touches and flags gives their new state. A
// bit set in valid but clear in flags switches that mode off, and a bit clear in both leaves the
// mode alone. This is why the wrappers below can each change one mode without knowing the others.
fenra_status promiscuous(fenra_hw* hw, u16 seid, u16 flags, u16 valid, bool vlan_form, u16 vid,
                         fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_SET_VSI_PROMISCUOUS_MODES);
  fenra_desc_put16(&desc, 16, flags);
  fenra_desc_put16(&desc, 18, valid);
  fenra_desc_put16(&desc, 20, seid);
  // The VLAN id is written only for the per-VLAN form. VLAN 100 (0x0064) goes out as 0x8064, and
  // the mark is what lets VLAN 0 be named too.
  if (vlan_form) fenra_desc_put16(&desc, 22, static_cast<u16>(vid | kSeidValid));
  return send_direct(hw, &desc, details);
}

}  // namespace

fenra_status fenra_aq_set_vsi_promisc_08(struct fenra_hw* hw, u16 seid,
                                         fenra_asq_cmd_details* details) {
  // Setting and clearing share the valid mask 0x8; fenra_aq_clear_vsi_promisc_08 differs only in
  // sending 0 as the state.
  return promiscuous(hw, seid, 0x8, 0x8, false, 0, details);
}

fenra_status fenra_aq_clear_vsi_promisc_08(struct fenra_hw* hw, u16 seid,
                                           fenra_asq_cmd_details* details) {
  return promiscuous(hw, seid, 0, 0x8, false, 0, details);
}

fenra_status fenra_aq_set_vsi_broadcast(struct fenra_hw* hw, u16 seid, bool set,
                                        fenra_asq_cmd_details* details) {
  return promiscuous(hw, seid, set ? 0x4 : 0, 0x4, false, 0, details);
}

fenra_status fenra_aq_set_vsi_unicast_promiscuous(struct fenra_hw* hw, u16 seid, bool set,
                                                  fenra_asq_cmd_details* details,
                                                  bool rx_only_promisc) {
  u16 flags = set ? 0x1 : 0;
  u16 valid = 0x1;
  // Bit 15 is used only from firmware API 1.5 on; for older firmware rx_only_promisc is ignored.
  // On newer firmware the bit is always in the valid mask, so passing false clears the mode
  // actively. With set true the pair is flags 0x8001 with rx_only_promisc and 0x0001 without it,
  // against valid 0x8001.
  if (fenra_aq_api_at_least(hw, 1, 5)) {
    if (rx_only_promisc) flags |= 0x8000;
    valid |= 0x8000;
  }
  return promiscuous(hw, seid, flags, valid, false, 0, details);
}

fenra_status fenra_aq_set_vsi_multicast_promiscuous(struct fenra_hw* hw, u16 seid, bool set,
                                                    fenra_asq_cmd_details* details) {
  return promiscuous(hw, seid, set ? 0x2 : 0, 0x2, false, 0, details);
}

fenra_status fenra_aq_set_vsi_promisc_all(struct fenra_hw* hw, u16 seid, bool set,
                                          fenra_asq_cmd_details* details) {
  // 0x7 is the unicast (0x1), multicast (0x2) and broadcast (0x4) bits together, so one command
  // switches all three. Bits 0x8, 0x10 and 0x8000 are not in the valid mask and keep their state.
  return promiscuous(hw, seid, set ? 0x7 : 0, 0x7, false, 0, details);
}

fenra_status fenra_aq_set_vsi_mc_promisc_on_vlan(struct fenra_hw* hw, u16 seid, bool set,
                                                 u16 vid, fenra_asq_cmd_details* details) {
  return promiscuous(hw, seid, set ? 0x2 : 0, 0x2, true, vid, details);
}

fenra_status fenra_aq_set_vsi_uc_promisc_on_vlan(struct fenra_hw* hw, u16 seid, bool set,
                                                 u16 vid, fenra_asq_cmd_details* details) {
  return promiscuous(hw, seid, set ? 0x1 : 0, 0x1, true, vid, details);
}

fenra_status fenra_aq_set_vsi_bc_promisc_on_vlan(struct fenra_hw* hw, u16 seid, bool set,
                                                 u16 vid, fenra_asq_cmd_details* details) {
  return promiscuous(hw, seid, set ? 0x4 : 0, 0x4, true, vid, details);
}

fenra_status fenra_aq_set_vsi_promisc_10(struct fenra_hw* hw, u16 seid, bool set,
                                         fenra_asq_cmd_details* details) {
  return promiscuous(hw, seid, set ? 0x10 : 0, 0x10, false, 0, details);
}

// ---- Tags and E-tags ----

fenra_status fenra_aq_add_tag(struct fenra_hw* hw, bool direct_to_queue, u16 vsi_seid, u16 tag,
                              u16 queue_num, u16* tags_used, u16* tags_free,
                              fenra_asq_cmd_details* details) {
  if (vsi_seid == 0) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_ADD_TAG);
  // The queue number counts only with the flag at byte 16, so both are written together or not at
  // all. Without direct_to_queue, queue_num is ignored.
  if (direct_to_queue) {
    fenra_desc_put16(&desc, 16, 1);
    fenra_desc_put16(&desc, 22, queue_num);
  }
  fenra_desc_put16(&desc, 18, vsi_seid);
  fenra_desc_put16(&desc, 20, tag);
  const fenra_status status = send_direct(hw, &desc, details);
  if (status == FENRA_SUCCESS) {
    put_if(tags_used, &desc, 28);
    put_if(tags_free, &desc, 30);
  }
  return status;
}

fenra_status fenra_aq_remove_tag(struct fenra_hw* hw, u16 vsi_seid, u16 tag, u16* tags_used,
                                 u16* tags_free, fenra_asq_cmd_details* details) {
  if (vsi_seid == 0) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_REMOVE_TAG);
  // The VSI and the tag sit one word earlier than in fenra_aq_add_tag, because this command has no
  // flags word in front of them. The used and free counts come back at the same offsets in both.
  fenra_desc_put16(&desc, 16, vsi_seid);
  fenra_desc_put16(&desc, 18, tag);
  const fenra_status status = send_direct(hw, &desc, details);
  if (status == FENRA_SUCCESS) {
    put_if(tags_used, &desc, 28);
    put_if(tags_free, &desc, 30);
  }
  return status;
}

fenra_status fenra_aq_update_tag(struct fenra_hw* hw, u16 vsi_seid, u16 old_tag, u16 new_tag,
                                 u16* tags_used, u16* tags_free, fenra_asq_cmd_details* details) {
  if (vsi_seid == 0) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_UPDATE_TAG);
  // Replaces old_tag with new_tag in a single command, so the caller need not remove one and add
  // the other.
  fenra_desc_put16(&desc, 16, vsi_seid);
  fenra_desc_put16(&desc, 18, old_tag);
  fenra_desc_put16(&desc, 20, new_tag);
  const fenra_status status = send_direct(hw, &desc, details);
  if (status == FENRA_SUCCESS) {
    put_if(tags_used, &desc, 28);
    put_if(tags_free, &desc, 30);
  }
  return status;
}

fenra_status fenra_aq_add_mcast_etag(struct fenra_hw* hw, u16 pv_seid, u16 etag, u8 num_tags,
                                     u16* buf, u16* tags_used, u16* tags_free,
                                     fenra_asq_cmd_details* details) {
  if (pv_seid == 0 || buf == nullptr || num_tags == 0) return FENRA_ERR_PARAM;
  // num_tags is 8 bits wide, so the list is at most 255 * 2 = 510 bytes and needs no list_size
  // check.
  const u16 size = static_cast<u16>(num_tags * sizeof(u16));
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_ADD_MULTICAST_ETAG);
  flags_host_to_fw(&desc, size);
  fenra_desc_put16(&desc, 16, pv_seid);
  fenra_desc_put16(&desc, 18, etag);
  fenra_desc_put8(&desc, 20, num_tags);
  const fenra_status status = send(hw, &desc, buf, size, details);
  // Byte 20 carried num_tags on the way out and holds the used count in the reply. Reading it only
  // after success keeps the sent value from being taken for a result.
  if (status == FENRA_SUCCESS) {
    put_if(tags_used, &desc, 20);
    put_if(tags_free, &desc, 22);
  }
  return status;
}

fenra_status fenra_aq_remove_mcast_etag(struct fenra_hw* hw, u16 pv_seid, u16 etag,
                                        u16* tags_used, u16* tags_free,
                                        fenra_asq_cmd_details* details) {
  if (pv_seid == 0) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_REMOVE_MULTICAST_ETAG);
  fenra_desc_put16(&desc, 16, pv_seid);
  fenra_desc_put16(&desc, 18, etag);
  const fenra_status status = send_direct(hw, &desc, details);
  if (status == FENRA_SUCCESS) {
    put_if(tags_used, &desc, 20);
    put_if(tags_free, &desc, 22);
  }
  return status;
}

// ---- Control-packet, cloud and mirror filters ----

fenra_status fenra_aq_add_rem_control_packet_filter(struct fenra_hw* hw, const u8* mac_addr,
                                                    u16 ethtype, u16 flags, u16 vsi_seid,
                                                    u16 queue, bool is_add, u16* stats,
                                                    fenra_asq_cmd_details* details) {
  if (vsi_seid == 0) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, is_add ? FENRA_AQC_OPC_ADD_CONTROL_PACKET_FILTER
                                                   : FENRA_AQC_OPC_REMOVE_CONTROL_PACKET_FILTER);
  // The address takes bytes 16 to 21, right up to the Ethertype at 22. Null means that the filter
  // gives no address and those bytes stay as the default fill left them.
  if (mac_addr != nullptr) std::memcpy(fenra_desc_bytes(&desc) + 16, mac_addr, 6);
  fenra_desc_put16(&desc, 22, ethtype);
  fenra_desc_put16(&desc, 24, flags);
  fenra_desc_put16(&desc, 26, vsi_seid);
  if (is_add) fenra_desc_put16(&desc, 28, queue);
  const fenra_status status = send_direct(hw, &desc, details);
  if (status == FENRA_SUCCESS && stats != nullptr) {
    // The reply puts four 16-bit counters at bytes 16, 18, 20 and 22, over the address and
    // Ethertype that were sent. stats must have room for four values, or be null.
    for (u32 i = 0; i < 4; i++) stats[i] = fenra_desc_get16(&desc, 16 + 2 * i);
  }
  return status;
}

// Installs a control-packet filter on Ethertype 0x8808, the one Ethernet pause frames use, with no
// MAC address and queue 0. A failure is only logged, so a caller cannot tell from this function
// whether the filter is in place.
void fenra_add_filter_to_drop_tx_flow_control_frames(struct fenra_hw* hw, u16 seid) {
  constexpr u16 kFlowControlEthertype = 0x8808;
  constexpr u16 kDropTxFlags = 0x000B;
  const fenra_status status = fenra_aq_add_rem_control_packet_filter(
      hw, nullptr, kFlowControlEthertype, kDropTxFlags, seid, 0, true, nullptr, nullptr);
  if (status != FENRA_SUCCESS) {
    fenra_debug(hw, kDebugSwitch,
                "%s: Ethtype Filter Add failed: Error pruning Tx flow control frames\n", __func__);
  }
}

namespace {

// Elements of tunnel type 2 carry their tenant id in the
// upper 24 bits.
void shift_tenant_ids(u8* filters, u8 count, u32 element_size) {
  for (u32 i = 0; i < count; i++) {
    u8* element = filters + i * element_size;
    const u16 flags = fenra_get_le16(element + FENRA_CLOUD_FILTER_FLAGS);
    // The tunnel type is the four bits 9 to 12 of the flags, so a flags value of 0x0400 gives 2
    // and matches.
    if (((flags >> 9) & 0xF) == 2) {
      const u32 tenant = fenra_get_le32(element + FENRA_CLOUD_FILTER_TENANT);
      // Tenant 0x001234 becomes 0x00123400. The shift is done in the caller's own buffer, so a
      // list that has been through an add or remove must have its tenant ids filled in again
      // before it is passed once more, or they are shifted twice.
      fenra_put_le32(element + FENRA_CLOUD_FILTER_TENANT, tenant << 8);
    }
  }
}

fenra_status cloud_filters(fenra_hw* hw, u16 opcode, u16 seid, void* filters, u8 count,
                           u32 element_size, bool big) {
  // A null list is accepted only with a count of 0, which sends the command with an empty buffer.
  if (filters == nullptr && count != 0) return FENRA_ERR_PARAM;
  const u16 size = static_cast<u16>(count * element_size);
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, opcode);
  flags_host_to_fw(&desc, size);
  fenra_desc_put8(&desc, 16, count);
  fenra_desc_put16(&desc, 18, seid);
  // This byte tells the firmware that the elements have the larger layout. It must agree with
  // element_size, which is why the public wrappers set both and callers never pass them.
  if (big) fenra_desc_put8(&desc, 20, 1);
  // Must come before the send, because the firmware reads the ids in their shifted form.
  if (filters != nullptr) shift_tenant_ids(static_cast<u8*>(filters), count, element_size);
  return send(hw, &desc, filters, size, nullptr);
}

}  // namespace

fenra_status fenra_aq_add_cloud_filters(struct fenra_hw* hw, u16 seid, void* filters,
                                        u8 filter_count) {
  return cloud_filters(hw, FENRA_AQC_OPC_ADD_CLOUD_FILTERS, seid, filters, filter_count,
                       FENRA_CLOUD_FILTER_SIZE, false);
}

fenra_status fenra_aq_remove_cloud_filters(struct fenra_hw* hw, u16 seid, void* filters,
                                           u8 filter_count) {
  return cloud_filters(hw, FENRA_AQC_OPC_REMOVE_CLOUD_FILTERS, seid, filters, filter_count,
                       FENRA_CLOUD_FILTER_SIZE, false);
}

fenra_status fenra_aq_add_cloud_filters_big(struct fenra_hw* hw, u16 seid, void* filters,
                                            u8 filter_count) {
  // Same opcode as fenra_aq_add_cloud_filters: the big form differs only in the element size and
  // the marker byte. filters must hold filter_count elements of FENRA_CLOUD_FILTER_BIG_SIZE, since
  // the shift walks the list in steps of that size.
  return cloud_filters(hw, FENRA_AQC_OPC_ADD_CLOUD_FILTERS, seid, filters, filter_count,
                       FENRA_CLOUD_FILTER_BIG_SIZE, true);
}

fenra_status fenra_aq_remove_cloud_filters_big(struct fenra_hw* hw, u16 seid, void* filters,
                                               u8 filter_count) {
  return cloud_filters(hw, FENRA_AQC_OPC_REMOVE_CLOUD_FILTERS, seid, filters, filter_count,
                       FENRA_CLOUD_FILTER_BIG_SIZE, true);
}

fenra_status fenra_aq_replace_cloud_filters(struct fenra_hw* hw, const u8* record, u8* buf) {
  constexpr u16 kBufferSize = 64;
  if (record == nullptr || buf == nullptr) return FENRA_ERR_PARAM;
  // The two refusals have different codes: this one is about the hardware and no firmware helps,
  // while the next depends on the firmware's major version being at least 6.
  if (hw->mac_type == FENRA_MAC_B) return FENRA_ERR_DEVICE_NOT_SUPPORTED;
  if (hw->aq.fw_maj_ver < 6) return FENRA_NOT_SUPPORTED;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_REPLACE_CLOUD_FILTERS);
  flags_host_to_fw(&desc, kBufferSize);
  desc.datalen = 32;
  // Only the first five bytes of record are used, and they go straight into the descriptor's
  // parameters.
  std::memcpy(fenra_desc_bytes(&desc) + 16, record, 5);
  const fenra_status status = send(hw, &desc, buf, kBufferSize, nullptr);
  // Copies the first half of the buffer over the second, whatever the status. buf must therefore
  // be 64 bytes long, and the caller finds the same 32 bytes in both halves afterwards.
  std::memcpy(buf + 32, buf, 32);
  return status;
}

fenra_status fenra_aq_mirrorrule_op(struct fenra_hw* hw, u16 opcode, u16 sw_seid, u16 rule_type,
                                    u16 id, u16 count, u16* mr_list,
                                    fenra_asq_cmd_details* details, u16* rule_id, u16* rules_used,
                                    u16* rules_free) {
  u16 size = 0;
  // The size is checked only when there is a list. Two-byte entries allow 32767 of them (65534
  // bytes), and 32768 are refused. Without a list, count is still sent in the descriptor but no
  // buffer goes with it.
  if (mr_list != nullptr && !list_size(count, sizeof(u16), &size)) {
    return FENRA_ERR_INVALID_SIZE;
  }
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, opcode);
  if (mr_list != nullptr) flags_host_to_fw(&desc, size);
  fenra_desc_put16(&desc, 16, sw_seid);
  fenra_desc_put16(&desc, 18, static_cast<u16>(rule_type & 0x7));
  fenra_desc_put16(&desc, 20, count);
  // id means different things by opcode: the destination VSI when a rule is added, the rule's own
  // id when one is deleted.
  fenra_desc_put16(&desc, 22, id);
  const fenra_status status =
      send(hw, &desc, mr_list, mr_list != nullptr ? size : 0, details);
  // When the firmware is out of space, the call fails but the reply's fields are still handed out,
  // so the caller can see how many rules are used and free. After any other failure the outputs
  // stay untouched.
  if (status != FENRA_SUCCESS && hw->aq.asq_last_status != kMirrorRuleNoSpace) return status;
  put_if(rule_id, &desc, 18);
  put_if(rules_used, &desc, 20);
  put_if(rules_free, &desc, 22);
  return status;
}

fenra_status fenra_aq_add_mirrorrule(struct fenra_hw* hw, u16 sw_seid, u16 rule_type,
                                     u16 dest_vsi, u16 count, u16* mr_list,
                                     fenra_asq_cmd_details* details, u16* rule_id,
                                     u16* rules_used, u16* rules_free) {
  // Rule types 4 and 5 may go without a list; every other type needs at least one entry. Those two
  // may still pass a list, and it is then sent.
  if (rule_type != 4 && rule_type != 5 && (count == 0 || mr_list == nullptr)) {
    return FENRA_ERR_PARAM;
  }
  return fenra_aq_mirrorrule_op(hw, FENRA_AQC_OPC_ADD_MIRROR_RULE, sw_seid, rule_type, dest_vsi,
                                count, mr_list, details, rule_id, rules_used, rules_free);
}

fenra_status fenra_aq_delete_mirrorrule(struct fenra_hw* hw, u16 sw_seid, u16 rule_type,
                                        u16 rule_id, u16 count, u16* mr_list,
                                        fenra_asq_cmd_details* details, u16* rules_used,
                                        u16* rules_free) {
  // Deleting needs a list only for type 3. Other types are identified by rule_id alone, although a
  // list that is given is still sent.
  if (rule_type == 3 && (count == 0 || mr_list == nullptr)) return FENRA_ERR_PARAM;
  return fenra_aq_mirrorrule_op(hw, FENRA_AQC_OPC_DELETE_MIRROR_RULE, sw_seid, rule_type, rule_id,
                                count, mr_list, details, nullptr, rules_used, rules_free);
}

// ---- Filter control ----

fenra_status fenra_validate_filter_settings(struct fenra_hw* hw,
                                            const fenra_filter_control_settings* settings) {
  if (settings == nullptr) return FENRA_ERR_PARAM;
  // r and s are powers of two used as shift counts below, so they must be limited before the
  // shifts.
  if (settings->r > 5 || settings->s > 3 || settings->p > 10 || settings->q > 9) {
    return FENRA_ERR_PARAM;
  }
  // r from 0 to 5 gives 1024 to 32768, and s from 0 to 3 gives 512 to 4096. With r = 2 and s = 1
  // the sum is 4096 + 1024 = 5120, which must not exceed the low 16 bits of the space register; an
  // exact fit passes.
  const u32 size1 = 1024u << settings->r;
  const u32 size2 = 512u << settings->s;
  if (size1 + size2 > (fenra_rd32(hw, FENRA_FILTER_SPACE) & 0xFFFF)) {
    return FENRA_ERR_INVALID_SIZE;
  }
  return FENRA_SUCCESS;
}

fenra_status fenra_set_filter_control(struct fenra_hw* hw,
                                      const fenra_filter_control_settings* settings) {
  if (settings == nullptr) return FENRA_ERR_PARAM;
  const fenra_status status = fenra_validate_filter_settings(hw, settings);
  if (status != FENRA_SUCCESS) return status;
  // Read first so that bits not handled here keep their value. Nothing guards the stretch between
  // this read and the write below, so another writer of the same register must not run in between.
  u32 value = fenra_read_rx_ctl(hw, FENRA_PF_FILTER_CONTROL);
  // Each field is cleared before its new value goes in; or-ing alone would mix old and new bits.
  // The range check above makes every value fit its field. With p = 3, q = 2, r = 2 and s = 1 the
  // low 16 bits become 3 + 0x40 + 0x800 + 0x4000 = 0x4843.
  value = (value & ~0x1Fu) | settings->p;
  value = (value & ~(0x1Fu << 5)) | settings->q << 5;
  value = (value & ~(0xFu << 10)) | settings->r << 10;
  value = (value & ~(0x3u << 14)) | settings->s << 14;
  value &= ~(1u << 16);
  // Only the value 1 sets bit 16; any other value of t leaves it cleared. This bit is always
  // rewritten, unlike the three that follow.
  if (settings->t == 1) value |= 1u << 16;
  // The three enables are only ever switched on here.
  if (settings->x) value |= 1u << 17;
  if (settings->y) value |= 1u << 18;
  if (settings->z) value |= 1u << 19;
  // The write returns no status, so the success reported next means that the settings were
  // accepted and the write was issued.
  fenra_write_rx_ctl(hw, FENRA_PF_FILTER_CONTROL, value);
  return FENRA_SUCCESS;
}
