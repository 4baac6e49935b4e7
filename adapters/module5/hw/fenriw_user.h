// The user-kernel part of the RDMA engine's queue pairs and completion
// queues (records in fenriw.h): the work-request records, the poll record,
// and the ring operations.
#pragma once

#include "fenriw.h"

// Gives the ring arithmetic, limits, operation codes and records shared by code that posts work to
// a queue pair or polls a completion queue. A caller fills a post record and passes it to a post
// function; a poll hands the result back in the poll record. The used count adds size before
// subtracting tail, so a head that has wrapped behind the tail does not underflow: size 8, head 1,
// tail 6 gives 3. A ring of size 0 counts as having nothing used, nothing free and being full,
// which also avoids a division by zero.
inline u32 FenriwRingWorkCount(const fenriw_ring& r) {
  return r.size == 0 ? 0 : (r.head + r.size - r.tail) % r.size;
}
// Free entries of a ring (one always stays empty).
inline u32 FenriwRingFree(const fenriw_ring& r) {
  // Head equal to tail already means empty, so a ring filled to the last slot could not be told
  // from an empty one. With size 8 and 3 entries used, 4 are free, not 5.
  return r.size == 0 ? 0 : r.size - 1 - FenriwRingWorkCount(r);
}

// A fragment: address, length, STag.
struct fenriw_sge {
  u64 tag_off;
  u32 len;
  u32 stag;
};

// Seven 16-byte fragments make 112 bytes, the same as the inline limit below and 16 less than the
// largest WQE of 128 bytes.
inline constexpr u32 FENRIW_MAX_WQ_FRAGMENT_COUNT = 7;
inline constexpr u32 FENRIW_MAX_INLINE_DATA_SIZE = 112;
// The 64-bit type lets a 64-bit sum of several u32 fragment lengths be compared without wrapping.
inline constexpr u64 FENRIW_MAX_OUTBOUND_MESSAGE_SIZE = 0x7FC00001;  // totals from here are refused
inline constexpr u32 FENRIW_QP_WQE_MIN_SIZE = 32;
inline constexpr u32 FENRIW_QP_WQE_MAX_SIZE = 128;
inline constexpr u32 FENRIW_QP_SW_MAX_WQ_QUANTAS = 16384;
inline constexpr u32 FENRIW_PAD_NOP_FIRST_ID = 0x55550000;

// SQ operations (header bits 32-37).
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

// The members of op share storage and nothing in the union says which one is set, so the caller
// must fill the one that belongs to the post function it calls; bytes of another member would be
// read as that function's fields.
struct fenriw_post_sq_info {
  u64 wr_id;
  u8 op_type;      // the send forms' operation
  u8 signaled;     // header bit 62
  u8 read_fence;   // bit 60
  u8 local_fence;  // bit 61
  union {
    struct {
      // Points to an array the caller owns; it must hold at least num_lo_sges entries.
      fenriw_sge* lo_sg_list;
      u8 num_lo_sges;
      u64 rem_addr;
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

inline constexpr u32 FENRIW_CQ_MAX_SIZE = 0xFFFFF;
inline constexpr u32 FENRIW_CQ_COMPL_EVENT = 0;
inline constexpr u32 FENRIW_CQ_COMPL_SOLICITED = 1;

u64* fenriw_qp_get_next_recv_wqe(fenriw_qp_uk* qp, u32* wqe_idx);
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
void fenriw_set_fragment(u64* wqe, u32 offset, const fenriw_sge* sge);
fenriw_status fenriw_fragcnt_to_wqesize_sq(u8 frag_cnt, u8* wqe_size);
fenriw_status fenriw_inline_data_size_to_wqesize(u32 data_size, u8* wqe_size);
fenriw_status fenriw_get_wqe_shift(u32 wqdepth, u8 sge, u8* shift);
fenriw_status fenriw_qp_pad_nop(fenriw_qp_uk* qp);
extern const fenriw_qp_uk_ops fenriw_qp_uk_ops_table;
// The id the next padding no-op carries (one counter for the program).
u32 fenriw_qp_pad_nop_next_id();

fenriw_status fenriw_cq_poll_completion(fenriw_cq_uk* cq, fenriw_cq_poll_info* info, u8 post_cq);
fenriw_status fenriw_cq_request_notification(fenriw_cq_uk* cq, u32 cq_notify);
fenriw_status fenriw_cq_post_entries(fenriw_cq_uk* cq, u8 count);
fenriw_status fenriw_clean_cq(void* queue, fenriw_cq_uk* cq);
extern const fenriw_cq_uk_ops fenriw_cq_uk_ops_table;
// Agrees with FenriwRingFree returning 0: a ring of 8 is full at 7 entries. Size 0 is tested
// first, since size - 1 would otherwise wrap to 0xFFFFFFFF and the ring would look usable.
inline bool FenriwRingFull(const fenriw_ring& r) {
  return r.size == 0 || FenriwRingWorkCount(r) == r.size - 1;
}
