// Routines of the switch and scheduler code that this code calls, weak
// while that code is not yet linked into the library.
#pragma once

#include "harro_sched.h"
#include "harro_switch.h"

struct harro_vsi_ctx* harro_get_vsi_ctx(struct harro_hw* hw, u16 vsi_handle) __attribute__((weak));
bool harro_is_vsi_valid(struct harro_hw* hw, u16 vsi_handle) __attribute__((weak));
u16 harro_get_hw_vsi_num(struct harro_hw* hw, u16 vsi_handle) __attribute__((weak));
struct harro_sched_node* harro_sched_get_free_qparent(struct harro_port_info* pi,
                                                      u16 vsi_handle, u8 tc, u8 owner)
    __attribute__((weak));
harro_status harro_sched_add_node(struct harro_port_info* pi, u8 layer,
                                  const struct harro_sched_elem* info) __attribute__((weak));
harro_status harro_sched_replay_q_bw(struct harro_port_info* pi, struct harro_q_ctx* q_ctx)
    __attribute__((weak));
struct harro_sched_node* harro_sched_find_node_by_teid(struct harro_sched_node* start_node,
                                                       u32 teid) __attribute__((weak));
void harro_free_sched_node(struct harro_port_info* pi, struct harro_sched_node* node)
    __attribute__((weak));
struct harro_sched_node* harro_sched_get_tc_node(struct harro_port_info* pi, u8 tc)
    __attribute__((weak));
harro_status harro_sched_cfg_vsi(struct harro_port_info* pi, u16 vsi_handle, u8 tc, u16 maxqs,
                                 u8 owner, bool enable) __attribute__((weak));
void harro_sched_replay_agg_vsi_preinit(struct harro_hw* hw) __attribute__((weak));
harro_status harro_sched_replay_tc_node_bw(struct harro_port_info* pi) __attribute__((weak));
harro_status harro_replay_vsi_agg(struct harro_hw* hw, u16 vsi_handle) __attribute__((weak));
harro_status harro_sched_replay_agg(struct harro_hw* hw) __attribute__((weak));
void harro_sched_put_elem(u8* bytes, const struct harro_sched_elem* elem) __attribute__((weak));
void harro_sched_get_elem(const u8* bytes, struct harro_sched_elem* elem) __attribute__((weak));
harro_status harro_aq_query_sched_elems(struct harro_hw* hw, u16 elems_req, void* buf,
                                        u16 buf_size, u16* elems_ret, struct harro_sq_cd* cd)
    __attribute__((weak));
harro_status harro_aq_get_dflt_topo(struct harro_hw* hw, u8 lport, void* buf, u16 buf_size,
                                    u8* num_branches, struct harro_sq_cd* cd)
    __attribute__((weak));
