// The user-kernel part of the RDMA engine's queue pairs and completion
// queues: the send and receive rings with their work requests, the
// completion ring, its poll, arming and cleaning.
#pragma once

#include "fenriw_osdep.h"
#include "fenriw_status.h"

// A ring's index record: head (taken by software), tail (known done), size.
struct fenriw_ring {
  u32 head;
  u32 tail;
  u32 size;
};
inline u32 FenriwRingWorkCount(const fenriw_ring& r) {
  return r.size == 0 ? 0 : (r.head + r.size - r.tail) % r.size;
}
inline bool FenriwRingFull(const fenriw_ring& r) {
  return r.size == 0 || FenriwRingWorkCount(r) == r.size - 1;
}

struct fenriw_sge {
  u64 tag_off;  // address
  u32 len;
  u32 stag;
};

inline constexpr u32 FENRIW_MAX_WQ_FRAGMENT_COUNT = 7;
inline constexpr u32 FENRIW_MAX_INLINE_DATA_SIZE = 112;
inline constexpr u32 FENRIW_MAX_OUTBOUND_MESSAGE_SIZE = 0x7FC00001;  // totals from here on are refused
inline constexpr u32 FENRIW_QP_WQE_MIN_SIZE = 32;
inline constexpr u32 FENRIW_QP_WQE_MAX_SIZE = 128;
inline constexpr u32 FENRIW_QP_SW_MAX_WQ_QUANTAS = 16384;

// SQ operations.
inline constexpr u8 FENRIWQP_OP_RDMA_WRITE = 0;
inline constexpr u8 FENRIWQP_OP_RDMA_READ = 1;
inline constexpr u8 FENRIWQP_OP_RDMA_SEND = 3;
inline constexpr u8 FENRIWQP_OP_RDMA_SEND_INV = 4;
inline constexpr u8 FENRIWQP_OP_RDMA_SEND_SOL_EVENT = 5;
inline constexpr u8 FENRIWQP_OP_RDMA_SEND_SOL_EVENT_INV = 6;
inline constexpr u8 FENRIWQP_OP_RECEIVE = 7;  // the poll record's type of a receive
inline constexpr u8 FENRIWQP_OP_BIND_MW = 8;
inline constexpr u8 FENRIWQP_OP_FAST_REGISTER = 9;
inline constexpr u8 FENRIWQP_OP_LOCAL_INVALIDATE = 10;
inline constexpr u8 FENRIWQP_OP_RDMA_READ_LOC_INV = 11;
inline constexpr u8 FENRIWQP_OP_NOP = 12;

struct fenriw_qp_uk;
struct fenriw_post_sq_info;
struct fenriw_post_rq_info;

struct fenriw_qp_uk_ops {
  void (*iw_qp_post_wr)(fenriw_qp_uk*);
  void (*iw_qp_ring_push_db)(fenriw_qp_uk*, u32);
  fenriw_status (*iw_rdma_write)(fenriw_qp_uk*, fenriw_post_sq_info*, u8);
  fenriw_status (*iw_rdma_read)(fenriw_qp_uk*, fenriw_post_sq_info*, u8, u8);
  fenriw_status (*iw_send)(fenriw_qp_uk*, fenriw_post_sq_info*, u32, u8);
  fenriw_status (*iw_inline_rdma_write)(fenriw_qp_uk*, fenriw_post_sq_info*, u8);
  fenriw_status (*iw_inline_send)(fenriw_qp_uk*, fenriw_post_sq_info*, u32, u8);
  fenriw_status (*iw_stag_local_invalidate)(fenriw_qp_uk*, fenriw_post_sq_info*, u8);
  fenriw_status (*iw_mw_bind)(fenriw_qp_uk*, fenriw_post_sq_info*, u8);
  fenriw_status (*iw_post_receive)(fenriw_qp_uk*, fenriw_post_rq_info*);
  fenriw_status (*iw_post_nop)(fenriw_qp_uk*, u64, u8, u8);
};

struct fenriw_qp_uk {
  u32 signature;  // "GSPQ"
  u8* sq_base;    // 32-byte units
  u8* rq_base;
  u8* wqe_alloc_reg;  // the doorbell: a register address
  u64* sq_wrtrk_array;
  u64* rq_wrid_array;
  u64* shadow_area;
  u8* push_db;  // null: no push
  u8* push_wqe;
  fenriw_ring sq_ring;  // units of 32 bytes
  fenriw_ring rq_ring;  // WQEs
  fenriw_ring initial_ring;  // head: the SQ head at the last doorbell
  u32 qp_id;
  u32 sq_size;
  u32 rq_size;
  fenriw_qp_uk_ops ops;
  u8 use_srq;
  u8 swqe_polarity;
  u8 swqe_polarity_deferred;
  u8 rwqe_polarity;
  u8 rq_wqe_size;  // shift
  u8 rq_wqe_size_multiplier;  // in 8-byte units
  u8 max_sq_frag_cnt;
  u8 max_rq_frag_cnt;
};

struct fenriw_qp_uk_init_info {
  u8* sq;
  u8* rq;
  u8* wqe_alloc_reg;
  u64* shadow_area;
  u64* sq_wrtrk_array;
  u64* rq_wrid_array;
  u8* push_db;
  u8* push_wqe;
  u32 qp_id;
  u32 sq_size;
  u32 rq_size;
  u8 max_sq_frag_cnt;
  u8 max_rq_frag_cnt;
};

struct fenriw_post_sq_info {
  u64 wr_id;
  u8 op_type;
  u8 signaled;     // header bit 62
  u8 read_fence;   // bit 60
  u8 local_fence;  // bit 61
  union {
    struct {
      fenriw_sge* lo_sg_list;
      u8 num_lo_sges;
      u64 rem_addr;  // remote address
      u32 reserved;
      u32 rem_stag;
    } rdma_write;
    struct {
      fenriw_sge lo_addr;
      u64 rem_addr;
      u32 reserved;
      u32 rem_stag;
    } rdma_read;
    struct {
      fenriw_sge* sg_list;
      u8 num_sges;
    } send;
    struct {
      const void* data;
      u32 len;
      u64 rem_addr;
      u32 reserved;
      u32 rem_stag;
    } inline_rdma_write;
    struct {
      const void* data;
      u32 len;
    } inline_send;
    struct {
      u32 target_stag;
    } inv_local_stag;
    struct {
      u32 mr_stag;
      u32 reserved;
      u64 bind_length;
      u32 va;
      u32 addressing_type;
      u8 enable_reads;
      u8 enable_writes;
      u8 reserved2[2];
      u32 mw_stag;
    } bind_window;
  } op;
};

struct fenriw_post_rq_info {
  u64 wr_id;
  fenriw_sge* sg_list;
  u32 num_sges;
};

fenriw_status fenriw_qp_uk_init(fenriw_qp_uk* qp, fenriw_qp_uk_init_info* info);
u8* fenriw_qp_get_next_send_wqe(fenriw_qp_uk* qp, u32* wqe_idx, u8 wqe_size);
u8* fenriw_qp_get_next_recv_wqe(fenriw_qp_uk* qp, u32* wqe_idx);
void fenriw_qp_post_wr(fenriw_qp_uk* qp);
void fenriw_qp_ring_push_db(fenriw_qp_uk* qp, u32 wqe_idx);
fenriw_status fenriw_rdma_write(fenriw_qp_uk* qp, fenriw_post_sq_info* info, u8 post_sq);
fenriw_status fenriw_rdma_read(fenriw_qp_uk* qp, fenriw_post_sq_info* info, u8 inv_stag,
                               u8 post_sq);
fenriw_status fenriw_send(fenriw_qp_uk* qp, fenriw_post_sq_info* info, u32 stag_to_inv, u8 post_sq);
fenriw_status fenriw_inline_rdma_write(fenriw_qp_uk* qp, fenriw_post_sq_info* info, u8 post_sq);
fenriw_status fenriw_inline_send(fenriw_qp_uk* qp, fenriw_post_sq_info* info, u32 stag_to_inv,
                                 u8 post_sq);
fenriw_status fenriw_stag_local_invalidate(fenriw_qp_uk* qp, fenriw_post_sq_info* info, u8 post_sq);
fenriw_status fenriw_mw_bind(fenriw_qp_uk* qp, fenriw_post_sq_info* info, u8 post_sq);
fenriw_status fenriw_nop(fenriw_qp_uk* qp, u64 wr_id, u8 signaled, u8 post_sq);
fenriw_status fenriw_post_receive(fenriw_qp_uk* qp, fenriw_post_rq_info* info);
void fenriw_set_fragment(u8* wqe, u32 offset, const fenriw_sge* sge);
fenriw_status fenriw_fragcnt_to_wqesize_sq(u32 frag_cnt, u8* wqe_size);
fenriw_status fenriw_fragcnt_to_wqesize_rq(u32 frag_cnt, u8* wqe_size);
fenriw_status fenriw_inline_data_size_to_wqesize(u32 data_size, u8* wqe_size);
fenriw_status fenriw_get_wqe_shift(u32 wqdepth, u8 sge, u8* shift);
fenriw_status fenriw_qp_pad_nop(fenriw_qp_uk* qp);
extern const fenriw_qp_uk_ops fenriw_qp_uk_ops_table;
// The running id of padding no-ops (starts at 0x55550000).
u32 fenriw_qp_pad_nop_next_id();

// ---- Completion queues ----

struct fenriw_cq_uk;
struct fenriw_cq_poll_info;
struct fenriw_cq_uk_ops {
  fenriw_status (*iw_cq_request_notification)(fenriw_cq_uk*, u32);
  fenriw_status (*iw_cq_poll_completion)(fenriw_cq_uk*, fenriw_cq_poll_info*, u8);
  fenriw_status (*iw_cq_post_entries)(fenriw_cq_uk*, u8);
  fenriw_status (*iw_cq_clean)(void*, fenriw_cq_uk*);
};

struct fenriw_cq_uk {
  u32 signature;  // "GSQC"
  u8* cq_base;
  u8* cqe_alloc_reg;  // a register address
  u64* shadow_area;
  u32 cq_id;
  u32 cq_size;
  fenriw_ring cq_ring;
  u8 polarity;
  u8 avoid_mem_cflct;  // 64-byte entries when set
  fenriw_cq_uk_ops ops;
};

struct fenriw_cq_uk_init_info {
  u8* cqe_alloc_reg;
  u8* cq_base;
  u64* shadow_area;
  u32 cq_size;
  u32 cq_id;
  u8 avoid_mem_cflct;
};

struct fenriw_cq_poll_info {
  u64 wr_id;
  void* qp_handle;
  u32 bytes_xfered;
  u32 tcp_seq_num;  // the 8-bit value of qword 0
  u32 qp_id;
  u32 inv_stag;
  u32 comp_status;  // 0 success, 1 error
  u16 major_err;
  u16 minor_err;
  u8 op_type;
  u8 stag_invalid_set;
  u8 push_dropped;  // bit 51
  u8 error;
  u8 is_srq;
  u8 solicited_event;  // bit 54
};

// A shared receive queue as the poll reads it (none is built in this system).
struct fenriw_srq_uk {
  u32 signature;  // "GSRS"
  u8* srq_base;
  u64* srq_wrid_array;
  u64* srq_wqe_array;  // the second array whose entry the poll clears
  fenriw_ring srq_ring;
  u32 srq_wqe_size;  // bytes
};

inline constexpr u32 FENRIW_CQ_MAX_SIZE = 0xFFFFF;
inline constexpr u32 FENRIW_CQ_COMPL_EVENT = 0;
inline constexpr u32 FENRIW_CQ_COMPL_SOLICITED = 1;

fenriw_status fenriw_cq_uk_init(fenriw_cq_uk* cq, fenriw_cq_uk_init_info* info);
fenriw_status fenriw_cq_poll_completion(fenriw_cq_uk* cq, fenriw_cq_poll_info* info, u8 post_cq);
fenriw_status fenriw_cq_request_notification(fenriw_cq_uk* cq, u32 cq_notify);
fenriw_status fenriw_cq_post_entries(fenriw_cq_uk* cq, u8 count);
fenriw_status fenriw_clean_cq(void* queue, fenriw_cq_uk* cq);
extern const fenriw_cq_uk_ops fenriw_cq_uk_ops_table;
