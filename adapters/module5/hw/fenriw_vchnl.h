// The RDMA virtual channel between a virtual function (VF) and its physical
// function (PF): the request and response messages, the VF side (build,
// send, take the answer), the PF side (check the sender, one record per
// VF, handle, answer) and the CQP command that manages a VF's PBLE backing
// pages. The transport is the device's send function; received messages
// come in through fenriw_vchnl_recv_pf / fenriw_vchnl_recv_vf.
#pragma once

#include "fenriw.h"
#include "fenriw_hmc.h"
#include "fenriw_vf.h"

// ---- Message format (little-endian; lengths count the whole message) ----

inline constexpr u16 FENRIW_VCHNL_OP_GET_VER = 0;
inline constexpr u16 FENRIW_VCHNL_OP_GET_HMC_FCN = 1;
inline constexpr u16 FENRIW_VCHNL_OP_ADD_HMC_OBJ_RANGE = 2;
inline constexpr u16 FENRIW_VCHNL_OP_DEL_HMC_OBJ_RANGE = 3;
inline constexpr u16 FENRIW_VCHNL_OP_GET_STATS = 4;

inline constexpr u32 FENRIW_VCHNL_CHNL_VER = 0;
inline constexpr u16 FENRIW_VCHNL_HDR_SIZE = 16;
inline constexpr u16 FENRIW_VCHNL_ACK_SIZE = 17;  // header and one data byte
inline constexpr u16 FENRIW_VCHNL_HMC_RANGE_REQ_SIZE = 28;
inline constexpr u16 FENRIW_VCHNL_STATS_SIZE = FENRIW_STAT_COUNT * 8;  // 280
inline constexpr u16 FENRIW_VCHNL_STATS_MSG_SIZE = FENRIW_VCHNL_HDR_SIZE + FENRIW_VCHNL_STATS_SIZE;


// Request header offsets.
inline constexpr u32 FENRIW_VCHNL_REQ_OP_CODE = 0;
inline constexpr u32 FENRIW_VCHNL_REQ_OP_VER = 2;
inline constexpr u32 FENRIW_VCHNL_REQ_LEN = 4;
inline constexpr u32 FENRIW_VCHNL_REQ_CTX = 8;
// Response header offsets.
inline constexpr u32 FENRIW_VCHNL_RESP_CTX = 0;
inline constexpr u32 FENRIW_VCHNL_RESP_LEN = 8;
inline constexpr u32 FENRIW_VCHNL_RESP_RET = 10;
// Data of the add and delete requests.
inline constexpr u32 FENRIW_VCHNL_RANGE_TYPE = 16;
inline constexpr u32 FENRIW_VCHNL_RANGE_START = 20;
inline constexpr u32 FENRIW_VCHNL_RANGE_COUNT = 24;

inline constexpr fenriw_status FENRIW_ERR_VCHNL_INVALID_OP = -46;
inline constexpr fenriw_status FENRIW_ERR_VCHNL_NO_SEND = -48;

// ---- Records ----

// One outstanding VF request (on the requester's stack).
struct fenriw_vchnl_req {
  fenriw_sc_dev* dev;
  u8* vchnl_msg;  // the device's VF message buffer
  u8* parm;       // where the response data goes, or null
  u32 vf_id;
  u16 parm_len;
  s16 ret_code;
};

// Manage a VF's PBLE backing pages (CQP command 0x10).
struct fenriw_vf_pble_bp_info {
  u32 sd_idx;
  u16 first_pd_index;
  u16 pd_entry_cnt;
  u8 inv_pd_ent;
  u64 pd_pl_pba;
};

// A deferred work item of the PF side.
struct fenriw_vchnl_work {
  void (*callback)(fenriw_vf_dev*);
  fenriw_vf_dev* vf_dev;
};

// The request the PF hands to the OS glue for the HMC PM function table.
struct fenriw_vchnl_hmc_fcn_request {
  void (*callback)(fenriw_sc_dev*, fenriw_vf_dev*, fenriw_ccq_cqe_info*);
  fenriw_vf_dev* vf_dev;
  u32 vf_id;
  u16 vf_idx;
  u8 free_fcn;
};

// ---- VF side ----

fenriw_status fenriw_vchnl_vf_get_ver(fenriw_sc_dev* dev, u32* version);
fenriw_status fenriw_vchnl_vf_get_hmc_fcn(fenriw_sc_dev* dev, u16* hmc_fcn);
fenriw_status fenriw_vchnl_vf_add_hmc_objs(fenriw_sc_dev* dev, u16 rsrc_type, u32 start_index,
                                           u32 rsrc_count);
fenriw_status fenriw_vchnl_vf_del_hmc_obj(fenriw_sc_dev* dev, u16 rsrc_type, u32 start_index,
                                          u32 rsrc_count);
fenriw_status fenriw_vchnl_vf_get_pe_stats(fenriw_sc_dev* dev, u64* stats);
fenriw_status vchnl_vf_send_get_ver_req(fenriw_sc_dev* dev, fenriw_vchnl_req* req);
fenriw_status vchnl_vf_send_get_hmc_fcn_req(fenriw_sc_dev* dev, fenriw_vchnl_req* req);
fenriw_status vchnl_vf_send_get_pe_stats_req(fenriw_sc_dev* dev, fenriw_vchnl_req* req);
fenriw_status vchnl_vf_send_add_hmc_objs_req(fenriw_sc_dev* dev, fenriw_vchnl_req* req,
                                             u16 rsrc_type, u32 start_index, u32 rsrc_count);
fenriw_status vchnl_vf_send_del_hmc_objs_req(fenriw_sc_dev* dev, fenriw_vchnl_req* req,
                                             u16 rsrc_type, u32 start_index, u32 rsrc_count);
fenriw_status fenriw_vchnl_recv_vf(fenriw_sc_dev* dev, u32 vf_id, u8* msg, u16 len);

// ---- PF side ----

fenriw_status fenriw_vchnl_recv_pf(fenriw_sc_dev* dev, u32 vf_id, u8* msg, u16 len);
void vchnl_pf_send_get_ver_resp(fenriw_sc_dev* dev, u32 vf_id, const u8* req_msg);
void vchnl_pf_send_get_hmc_fcn_resp(fenriw_sc_dev* dev, u32 vf_id, const u8* req_msg,
                                    u16 hmc_fcn);
void vchnl_pf_send_get_pe_stats_resp(fenriw_sc_dev* dev, u32 vf_id, const u8* req_msg,
                                     const u64* stats);
void vchnl_pf_send_error_resp(fenriw_sc_dev* dev, u32 vf_id, const u8* req_msg, u16 ret_code);
void fenriw_vchnl_pf_get_hmc_fcn_done(fenriw_sc_dev* dev, fenriw_vf_dev* vf_dev,
                                      fenriw_ccq_cqe_info* completion);
void fenriw_vchnl_pf_add_hmc_objs_work(fenriw_vf_dev* vf_dev);
void fenriw_vchnl_pf_del_hmc_objs_work(fenriw_vf_dev* vf_dev);

fenriw_status fenriw_sc_manage_vf_pble_bp(fenriw_sc_cqp* cqp, fenriw_vf_pble_bp_info* info,
                                          u64 scratch, u8 post_sq);

// ---- OS glue of the channel (stubs in this system) ----

// Waits for the answer of an outstanding request: returns 0 at once.
fenriw_status fenriw_vchnl_wait(fenriw_sc_dev* dev, fenriw_vchnl_req* req);
// Queues a deferred work item for a VF slot: does nothing.
void fenriw_vchnl_queue_work(fenriw_sc_dev* dev, const fenriw_vchnl_work* work, u16 vf_idx);
// Hands the HMC PM function-table request to the CQP service: returns 0
// without running it.
fenriw_status fenriw_vchnl_cqp_hmc_fcn(fenriw_sc_dev* dev,
                                       const fenriw_vchnl_hmc_fcn_request* request);
