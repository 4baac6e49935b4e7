// CQP management commands for the engine's own tables: the ARP cache, the
// local MAC/IP table, the accelerated port table (APBVT), the connection
// hash table (QHASH), push pages and the no-operation.
#include "fenriw.h"

namespace {

u64 Bit(u32 flag, unsigned shift) {
  return fenriw_field(flag ? 1 : 0, shift, 1);
}

fenriw_status Finish(fenriw_sc_cqp* cqp, u64* wqe, u64 header, const char* label, u8 post_sq) {
  fenriw_insert_wqe_hdr(wqe, header | fenriw_field(cqp->polarity, 63, 1));
  fenriw_debug_buf(cqp->dev, 0, label, wqe, FENRIW_CQP_WQE_SIZE);
  if (post_sq) fenriw_sc_cqp_post_sq(cqp);
  return FENRIW_OK;
}

u64 Op(u8 opcode) {
  return fenriw_field(opcode, 32, 6);
}

}  // namespace

u64 fenriw_mac_to_qword(const u8* mac) {
  return u64{mac[5]} | (u64{mac[4]} << 8) | (u64{mac[3]} << 16) | (u64{mac[2]} << 24) |
         (u64{mac[1]} << 32) | (u64{mac[0]} << 40);
}

fenriw_status fenriw_sc_add_arp_cache_entry(fenriw_sc_cqp* cqp,
                                            fenriw_add_arp_cache_entry_info* info, u64 scratch,
                                            u8 post_sq) {
  if (info->arp_index >= FENRIW_MAX_ARP_INDEX) return FENRIW_ERR_INVALID_ARP_INDEX;
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  fenriw_set_64bit_val(wqe, 8, u64{info->reach_max});
  fenriw_set_64bit_val(wqe, 16, fenriw_mac_to_qword(info->mac_addr));
  const u64 header = fenriw_field(info->arp_index, 0, 16) | Op(FENRIW_CQP_OP_MANAGE_ARP) |
                     (u64{1} << 42) | Bit(info->permanent, 43);
  return Finish(cqp, wqe, header, "ARP_CACHE_ENTRY WQE", post_sq);
}

fenriw_status fenriw_sc_del_arp_cache_entry(fenriw_sc_cqp* cqp, u64 scratch, u16 arp_index,
                                            u8 post_sq) {
  if (arp_index >= FENRIW_MAX_ARP_INDEX) return FENRIW_ERR_INVALID_ARP_INDEX;
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  const u64 header = fenriw_field(arp_index, 0, 16) | Op(FENRIW_CQP_OP_MANAGE_ARP);
  return Finish(cqp, wqe, header, "ARP_CACHE_DEL_ENTRY WQE", post_sq);
}

fenriw_status fenriw_sc_query_arp_cache_entry(fenriw_sc_cqp* cqp, u64 scratch, u16 arp_index,
                                              u8 post_sq) {
  if (arp_index >= FENRIW_MAX_ARP_INDEX) return FENRIW_ERR_INVALID_ARP_INDEX;
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  const u64 header = fenriw_field(arp_index, 0, 16) | Op(FENRIW_CQP_OP_MANAGE_ARP) |
                     (u64{1} << 44);
  return Finish(cqp, wqe, header, "QUERY_ARP_CACHE_ENTRY WQE", post_sq);
}

fenriw_status fenriw_sc_alloc_local_mac_ipaddr_entry(fenriw_sc_cqp* cqp, u64 scratch, u8 post_sq) {
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  return Finish(cqp, wqe, Op(FENRIW_CQP_OP_ALLOCATE_LOC_MAC_IP_TABLE_ENTRY),
                "ALLOCATE_LOCAL_MAC_IPADDR WQE", post_sq);
}

fenriw_status fenriw_sc_add_local_mac_ipaddr_entry(fenriw_sc_cqp* cqp,
                                                   fenriw_local_mac_ipaddr_entry_info* info,
                                                   u64 scratch, u8 post_sq) {
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  fenriw_set_64bit_val(wqe, 32, fenriw_mac_to_qword(info->mac_addr));
  const u64 header =
      fenriw_field(info->entry_idx, 0, 6) | Op(FENRIW_CQP_OP_MANAGE_LOC_MAC_IP_TABLE);
  return Finish(cqp, wqe, header, "ADD_LOCAL_MAC_IPADDR WQE", post_sq);
}

fenriw_status fenriw_sc_del_local_mac_ipaddr_entry(fenriw_sc_cqp* cqp, u64 scratch, u8 entry_idx,
                                                   u8 ignore_ref_count, u8 post_sq) {
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  const u64 header = fenriw_field(entry_idx, 0, 6) | Op(FENRIW_CQP_OP_MANAGE_LOC_MAC_IP_TABLE) |
                     Bit(ignore_ref_count, 61) | (u64{1} << 62);
  return Finish(cqp, wqe, header, "DEL_LOCAL_MAC_IPADDR WQE", post_sq);
}

fenriw_status fenriw_sc_manage_apbvt_entry(fenriw_sc_cqp* cqp, fenriw_apbvt_info* info,
                                           u64 scratch, u8 post_sq) {
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  fenriw_set_64bit_val(wqe, 16, fenriw_field(info->port, 0, 16));
  const u64 header = Op(FENRIW_CQP_OP_MANAGE_APBVT) | Bit(info->add, 62);
  return Finish(cqp, wqe, header, "MANAGE_APBVT WQE", post_sq);
}

fenriw_status fenriw_sc_manage_qhash_table_entry(fenriw_sc_cqp* cqp,
                                                 fenriw_qhash_table_info* info, u64 scratch,
                                                 u8 post_sq) {
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  const bool with_source = info->entry_type == 1;
  fenriw_set_64bit_val(wqe, 0, fenriw_mac_to_qword(info->mac_addr));
  u64 q1 = fenriw_field(info->dest_port, 0, 16) | fenriw_field(info->qp_num, 32, 18);
  if (with_source) q1 |= fenriw_field(info->src_port, 16, 16);
  fenriw_set_64bit_val(wqe, 8, q1);
  u64 q2 = fenriw_field(cqp->dev->qs_handle, 0, 10);
  if (info->vlan_valid) q2 |= fenriw_field(info->vlan_id, 32, 12);
  fenriw_set_64bit_val(wqe, 16, q2);
  if (info->ipv4_valid) {
    fenriw_set_64bit_val(wqe, 48, u64{info->dest_ip[0]});
    if (with_source) fenriw_set_64bit_val(wqe, 32, u64{info->src_ip[0]});
  } else {
    fenriw_set_64bit_val(wqe, 48, info->dest_ip[3], info->dest_ip[2]);
    fenriw_set_64bit_val(wqe, 56, info->dest_ip[1], info->dest_ip[0]);
    if (with_source) {
      fenriw_set_64bit_val(wqe, 32, info->src_ip[3], info->src_ip[2]);
      fenriw_set_64bit_val(wqe, 40, info->src_ip[1], info->src_ip[0]);
    }
  }
  const u64 header = Op(FENRIW_CQP_OP_MANAGE_QHASH_TABLE_ENTRY) |
                     fenriw_field(info->entry_type, 42, 3) | Bit(info->vlan_valid, 59) |
                     Bit(info->ipv4_valid, 60) | fenriw_field(info->manage, 61, 2);
  return Finish(cqp, wqe, header, "MANAGE_QHASH WQE", post_sq);
}

fenriw_status fenriw_sc_manage_push_page(fenriw_sc_cqp* cqp, fenriw_push_page_info* info,
                                         u64 scratch, u8 post_sq) {
  if (info->push_idx >= FENRIW_MAX_PUSH_PAGES) return FENRIW_ERR_INVALID_PUSH_PAGE_INDEX;
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  fenriw_set_64bit_val(wqe, 16, fenriw_field(info->qs_handle, 0, 16));
  const u64 header = fenriw_field(info->push_idx, 0, 10) | Op(FENRIW_CQP_OP_MANAGE_PUSH_PAGES) |
                     Bit(info->free_page, 62);
  return Finish(cqp, wqe, header, "MANAGE_PUSH_PAGES WQE", post_sq);
}

fenriw_status fenriw_sc_cqp_nop(fenriw_sc_cqp* cqp, u64 scratch, u8 post_sq) {
  u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return FENRIW_ERR_RING_FULL;
  return Finish(cqp, wqe, Op(FENRIW_CQP_OP_NOP), "NOP WQE", post_sq);
}
