// The user-kernel part of the RDMA engine's queue pairs and completion
// queues: SQ space in 32-byte units padded at 128-byte lines, the doorbell
// rule, the work-request formats, the receive ring, and the completion
// ring's poll (with the flush of outstanding WQEs), arming and cleaning.
#include <cstring>

#include "fenriw_user.h"
#include "fenra_hw.h"

namespace {

// Header fields of SQ and RQ WQEs (qword 3).
constexpr u64 kHdrValid = 1ull << 63;
constexpr unsigned kHdrOpShift = 32;
constexpr unsigned kHdrAddFragShift = 38;
constexpr unsigned kHdrInlineLenShift = 48;
constexpr u64 kHdrPush = 1ull << 56;
constexpr u64 kHdrInline = 1ull << 57;
constexpr unsigned kHdrReadFenceShift = 60;
constexpr unsigned kHdrLocalFenceShift = 61;
constexpr unsigned kHdrSignaledShift = 62;

// One counter serves all queue pairs; each padding no-op carries the next value in the low half of
// its header.
u32 g_pad_nop_id = FENRIW_PAD_NOP_FIRST_ID;

// Only bit 0 of each flag counts, so a caller's value of 2 reads as not set.
u64 FlagBits(const fenriw_post_sq_info* info) {
  return static_cast<u64>(info->signaled & 1) << kHdrSignaledShift |
         static_cast<u64>(info->read_fence & 1) << kHdrReadFenceShift |
         static_cast<u64>(info->local_fence & 1) << kHdrLocalFenceShift;
}

// The opcode is cut to 6 bits and the fragment count to 3 so that neither can spill into a
// neighbouring field. `low` is not cut: fenriw_mw_bind passes access bits above bit 32 through it.
u64 Header(u64 low, u8 op, u32 add_frags, u64 flags, u8 polarity) {
  return low | static_cast<u64>(op & 0x3F) << kHdrOpShift |
         static_cast<u64>(add_frags & 7) << kHdrAddFragShift | flags |
         (polarity ? kHdrValid : 0);
}

// The header carries the valid bit, so the builders here call this after the WQE's other fields
// are written. Written earlier, it would mark a half-filled WQE as valid.
void WriteHeader(u64* wqe, u64 header) {
  fenriw_insert_wqe_hdr(wqe, static_cast<u32>(header), static_cast<u32>(header >> 32));
}

// The header counts the fragments beyond the first: 3 fragments give 2, and both 0 and 1 give 0.
u32 AddFrags(u32 count) {
  return count > 1 ? count - 1 : 0;
}

// The 32-byte SQ unit `index` of a queue pair's ring.
u64* SqUnit(const fenriw_qp_uk* qp, u32 index) {
  // The base points to 8-byte words, so a 32-byte unit is 4 of them: unit 5 starts at byte 160.
  return qp->sq_base + static_cast<u64>(index) * 4;
}

bool ValidQp(const fenriw_qp_uk* qp) {
  return qp != nullptr && qp->tag == FENRIW_TAG_QP && qp->sq_base != nullptr &&
         qp->sq_ring.size != 0;
}

}  // namespace

u32 fenriw_qp_pad_nop_next_id() {
  return g_pad_nop_id;
}

// ---- Sizes ----

fenriw_status fenriw_fragcnt_to_wqesize_sq(u8 frag_cnt, u8* wqe_size) {
  // The first 32 bytes hold one fragment beside qword 2 and the header, and each further 32 bytes
  // hold two. Five fragments therefore need 32 + 2 * 32 = 96 bytes.
  if (frag_cnt <= 1) *wqe_size = 32;
  else if (frag_cnt <= 3) *wqe_size = 64;
  else if (frag_cnt <= 5) *wqe_size = 96;
  else if (frag_cnt <= 7) *wqe_size = 128;
  else return FENRIW_ERR_INVALID_FRAG_COUNT;
  return FENRIW_OK;
}

// Unlike the send side there is no 96-byte size: receive WQEs sit in slots of 32, 64 or 128 bytes
// given by a shift, so 4 fragments already take 128.
fenriw_status fenriw_fragcnt_to_wqesize_rq(u8 frag_cnt, u8* wqe_size) {
  if (frag_cnt <= 1) *wqe_size = 32;
  else if (frag_cnt <= 3) *wqe_size = 64;
  else if (frag_cnt <= 7) *wqe_size = 128;
  else return FENRIW_ERR_INVALID_FRAG_COUNT;
  return FENRIW_OK;
}

fenriw_status fenriw_inline_data_size_to_wqesize(u32 data_size, u8* wqe_size) {
  // 16 bytes fit beside qword 2 and the header, and each further unit adds 32: 48 is 16 + 32, and
  // 80 is 16 + 64. On an error the size is left unwritten.
  if (data_size <= 16) *wqe_size = 32;
  else if (data_size <= 48) *wqe_size = 64;
  else if (data_size <= 80) *wqe_size = 96;
  else if (data_size <= FENRIW_MAX_INLINE_DATA_SIZE) *wqe_size = 128;
  else return FENRIW_ERR_INVALID_IMM_DATA_SIZE;
  return FENRIW_OK;
}

fenriw_status fenriw_get_wqe_shift(u32 wqdepth, u8 sge, u8* shift) {
  *shift = sge <= 1 ? 0 : sge <= 3 ? 1 : 2;
  const bool pow2 = wqdepth != 0 && (wqdepth & (wqdepth - 1)) == 0;
  // The depth is widened before the shift, so a huge depth cannot wrap round and pass the limit. A
  // depth of 512 with 4 fragments has shift 2 and counts as 2048 units. The minimum of 4 and the
  // power of two also make the ring a whole number of 128-byte lines.
  if (!pow2 || wqdepth < 4 || (static_cast<u64>(wqdepth) << *shift) > FENRIW_QP_SW_MAX_WQ_QUANTAS) {
    return FENRIW_ERR_INVALID_SIZE;
  }
  return FENRIW_OK;
}

void fenriw_set_fragment(u64* wqe, u32 offset, const fenriw_sge* sge) {
  // A null fragment is written as zeros, which clears what an earlier lap left in the slot. The
  // length goes in the low half of the second qword and the STag in the high half.
  if (sge != nullptr) {
    fenriw_set_64bit_val(wqe, offset, sge->tag_off);
    fenriw_set_64bit_val(wqe, offset + 8, sge->len, sge->stag);
  } else {
    fenriw_set_64bit_val(wqe, offset, 0);
    fenriw_set_64bit_val(wqe, offset + 8, 0);
  }
}

// ---- Queue pair ----

fenriw_status fenriw_qp_uk_init(fenriw_qp_uk* qp, fenriw_qp_uk_init_info* info) {
  if (qp == nullptr || info == nullptr) return FENRIW_ERR_BAD_PTR;
  if (info->max_sq_frag_cnt > FENRIW_MAX_WQ_FRAGMENT_COUNT ||
      info->max_rq_frag_cnt > FENRIW_MAX_WQ_FRAGMENT_COUNT) {
    return FENRIW_ERR_INVALID_FRAG_COUNT;
  }
  u8 sqshift = 0;
  fenriw_status status = fenriw_get_wqe_shift(info->sq_size, info->max_sq_frag_cnt, &sqshift);
  if (status != FENRIW_OK) return status;
  u8 rqshift = 0;
  if (!qp->use_srq) {
    status = fenriw_get_wqe_shift(info->rq_size, info->max_rq_frag_cnt, &rqshift);
    if (status != FENRIW_OK) return status;
  }
  qp->tag = FENRIW_TAG_QP;
  qp->sq_base = info->sq;
  qp->rq_base = info->rq;
  qp->wqe_alloc_reg = info->wqe_alloc_reg;
  qp->sq_wrtrk_array = info->sq_wrtrk_array;
  qp->rq_wrid_array = info->rq_wrid_array;
  qp->shadow_area = info->shadow_area;
  qp->push_db = info->push_db;
  qp->push_wqe = info->push_wqe;
  qp->qp_id = info->qp_id;
  qp->sq_size = info->sq_size;
  qp->max_sq_frag_cnt = info->max_sq_frag_cnt;
  // Unit 0 is left for the engine's own requests: the ring starts at unit 1.
  const u32 sq_ring_size = info->sq_size << sqshift;
  // The send ring counts 32-byte units, not WQEs: a size of 128 with 3 fragments has shift 1 and
  // gives 256 units. Equal head and tail mean an empty ring.
  qp->sq_ring = fenriw_ring{1, 1, sq_ring_size};
  // Its head remembers where the send ring stood at the last fenriw_qp_post_wr, which uses it to
  // find the newly posted range.
  qp->initial_ring = fenriw_ring{1, 1, sq_ring_size};
  // The first lap starts at unit 1 and so does not pass the flip at unit 0; the polarity must
  // already be 1.
  qp->swqe_polarity = 1;
  qp->first_sq_wq = 1;
  // The receive ring starts at index 0, where fenriw_qp_get_next_recv_wqe flips the polarity, so
  // the first lap still runs with 1.
  qp->rwqe_polarity = 0;
  if (qp->use_srq) {
    qp->rq_size = 0;
    qp->rq_wqe_size = 0;
    qp->rq_wqe_size_multiplier = 0;
    qp->rq_ring = fenriw_ring{};
  } else {
    qp->rq_size = info->rq_size;
    qp->max_rq_frag_cnt = info->max_rq_frag_cnt;
    // This ring counts whole WQEs, unlike the send ring. The multiplier below is the WQE size in
    // qwords: shift 1 gives 8, or 64 bytes.
    qp->rq_ring = fenriw_ring{0, 0, info->rq_size};
    qp->rq_wqe_size = rqshift;
    qp->rq_wqe_size_multiplier = static_cast<u8>(4 << rqshift);
  }
  qp->ops = fenriw_qp_uk_ops_table;
  return FENRIW_OK;
}

// Writes one no-op at the head but does not move the head; the caller does that after each call.
// It also leaves the lap polarity alone.
fenriw_status fenriw_qp_pad_nop(fenriw_qp_uk* qp) {
  const u32 head = qp->sq_ring.head;
  // Unit 0 starts a line, so fenriw_qp_get_next_send_wqe never pads there.
  if (head == 0) return FENRIW_ERR_OS;
  // The following unit must not look valid to the engine's line fetch.
  const u32 next = (head + 1) % qp->sq_ring.size;
  // The mark is the opposite of the polarity that will be valid in that unit. Unit 0 belongs to
  // the next lap, whose polarity is flipped, so there the current one is the stale one: with
  // polarity 1 and head 255 of 256, unit 0 is marked 1.
  const u8 stale = next == 0 ? qp->swqe_polarity : static_cast<u8>(!qp->swqe_polarity);
  fenriw_set_64bit_val(SqUnit(qp, next), 24, stale ? kHdrValid : 0);
  u64* wqe = SqUnit(qp, head);
  fenriw_set_64bit_val(wqe, 0, 0);
  fenriw_set_64bit_val(wqe, 8, 0);
  fenriw_set_64bit_val(wqe, 16, 0);
  WriteHeader(wqe, Header(g_pad_nop_id++, FENRIWQP_OP_NOP, 0, 0, qp->swqe_polarity));
  return FENRIW_OK;
}

// Reserves space for one WQE and moves the head past it at once; nothing gives the space back.
// Callers therefore check their arguments first and must fill in the WQE returned, which still
// holds old contents.
u64* fenriw_qp_get_next_send_wqe(fenriw_qp_uk* qp, u32* wqe_idx, u8 wqe_size) {
  if (!ValidQp(qp) || wqe_size < FENRIW_QP_WQE_MIN_SIZE || wqe_size > FENRIW_QP_WQE_MAX_SIZE) {
    return nullptr;
  }
  fenriw_ring& ring = qp->sq_ring;
  const u32 units = wqe_size / 32;
  u32 index = ring.head;
  const u32 in_line = index % 4;
  // A WQE may not cross a 128-byte line. At head 3 a 64-byte WQE would end at byte 160 of the
  // line, so one no-op is added and it starts at unit 4; at head 2 it ends at 128 and needs none.
  const u32 pad = in_line * 32 + wqe_size > 128 ? 4 - in_line : 0;
  // Room for the padding and the WQE is checked before anything is written:
  // a padding no-op also marks the unit after it, which must be free.
  if (FenriwRingFree(ring) < pad + units) return nullptr;
  // The polarity flips once per lap, as unit 0 is taken. Padding keeps WQEs inside lines and the
  // ring is a whole number of lines, so a lap lands on unit 0 and cannot step over it.
  if (index == 0) qp->swqe_polarity = static_cast<u8>(!qp->swqe_polarity);
  if (pad != 0) {
    for (u32 i = 0; i < pad; ++i) {
      (void)fenriw_qp_pad_nop(qp);
      ring.head = (ring.head + 1) % ring.size;
    }
    index = ring.head;
    // Padding can itself reach the end of the ring. This cannot repeat the flip above, since a
    // head of 0 needs no padding.
    if (index == 0) qp->swqe_polarity = static_cast<u8>(!qp->swqe_polarity);
  }
  ring.head = (ring.head + units) % ring.size;
  // Marks the next unit as not yet valid when it shares the line with this WQE. A head inside a
  // line is never 0, so the current polarity is still the right one to invert.
  if (ring.head % 4 != 0) {
    fenriw_set_64bit_val(SqUnit(qp, ring.head), 24, qp->swqe_polarity ? 0 : kHdrValid);
  }
  *wqe_idx = index;
  return SqUnit(qp, index);
}

u64* fenriw_qp_get_next_recv_wqe(fenriw_qp_uk* qp, u32* wqe_idx) {
  if (qp == nullptr || qp->rq_base == nullptr || FenriwRingFull(qp->rq_ring)) return nullptr;
  const u32 index = qp->rq_ring.head;
  qp->rq_ring.head = (qp->rq_ring.head + 1) % qp->rq_ring.size;
  // Flipped before the caller builds the header, so the WQE at index 0 already carries the new
  // lap's valid bit.
  if (index == 0) qp->rwqe_polarity = static_cast<u8>(!qp->rwqe_polarity);
  *wqe_idx = index;
  return qp->rq_base + static_cast<u64>(index) * qp->rq_wqe_size_multiplier;
}

// Rings the doorbell depending on where the hardware position from the shadow area lies relative
// to the WQEs added since the last call. WQEs built with post_sq 0 are covered by the next call,
// because the range runs from the remembered head.
void fenriw_qp_post_wr(fenriw_qp_uk* qp) {
  const u32 hw_pos = static_cast<u32>(fenriw_get_64(qp->shadow_area, 0) & 0x3FFF);
  const u32 h = qp->sq_ring.head;
  const u32 l = qp->initial_ring.head;
  bool ring = false;
  if (hw_pos != h) {
    // Rings if the hardware stands inside the new range [l, h). With l 10 and h 14, position 10
    // rings and position 7 does not.
    if (h > l) ring = l <= hw_pos && hw_pos < h;
    else ring = !(h <= hw_pos && hw_pos < l);
  }
  // The head is remembered below even when no doorbell is written, so the next call looks only at
  // later WQEs.
  if (ring) fenriw_wr32(qp->wqe_alloc_reg, 0, qp->qp_id);
  qp->initial_ring.head = h;
}

void fenriw_qp_ring_push_db(fenriw_qp_uk* qp, u32 wqe_idx) {
  // The doorbell holds the number of the 128-byte line from bit 20 up and the queue pair id below:
  // unit 9 of queue pair 5 gives 0x200005.
  fenriw_wr32(qp->push_db, 0, (wqe_idx / 4) << 20 | qp->qp_id);
}

namespace {

// Takes the WQE, records the request's id at its index.
u64* TakeSendWqe(fenriw_qp_uk* qp, u64 wr_id, u8 size, u32* index) {
  u64* wqe = fenriw_qp_get_next_send_wqe(qp, index, size);
  // Kept under the WQE's first unit, the index by which fenriw_cq_poll_completion looks the id up
  // again.
  if (wqe != nullptr) qp->sq_wrtrk_array[*index] = wr_id;
  return wqe;
}

void WriteFragments(u64* wqe, const fenriw_sge* list, u32 count) {
  fenriw_set_fragment(wqe, 0, count > 0 ? &list[0] : nullptr);
  // Bytes 16 to 31 belong to qword 2 and the header, so the second fragment starts at byte 32; the
  // fourth lands at 32 + 16 * 2 = 64.
  for (u32 i = 1; i < count; ++i) fenriw_set_fragment(wqe, 32 + 16 * (i - 1), &list[i]);
}

// Inline data: the first 16 bytes at byte 0, the rest from byte 32.
void WriteInline(u64* wqe, const void* data, u32 len) {
  // The zeroed buffer pads short data, so the first 16 bytes hold no remains of an older WQE. With
  // 20 bytes, 16 go to byte 0 and 4 to byte 32.
  u8 first[16] = {};
  const u8* bytes = static_cast<const u8*>(data);
  std::memcpy(first, bytes, len < 16 ? len : 16);
  fenra_memcpy(wqe, first, 16, FENRA_NONDMA_TO_DMA);
  if (len > 16) fenra_memcpy(wqe + 4, bytes + 16, len - 16, FENRA_NONDMA_TO_DMA);
}

// Common path of the inline write and the inline send, which differ in qword 2, the low header
// half and the opcode. The length is checked before the size lookup, whose result can then be
// ignored.
fenriw_status PostInline(fenriw_qp_uk* qp, const fenriw_post_sq_info* info, const void* data,
                         u32 len, u64 qword2, u64 low, u8 op, u8 post_sq) {
  if (len > FENRIW_MAX_INLINE_DATA_SIZE) return FENRIW_ERR_INVALID_IMM_DATA_SIZE;
  if (data == nullptr && len != 0) return FENRIW_ERR_BAD_PTR;
  u8 size = 0;
  (void)fenriw_inline_data_size_to_wqesize(len, &size);
  u32 index = 0;
  u64* wqe = TakeSendWqe(qp, info->wr_id, size, &index);
  if (wqe == nullptr) return FENRIW_ERR_QP_TOOMANY_WRS_POSTED;
  WriteInline(wqe, data, len);
  fenriw_set_64bit_val(wqe, 16, qword2);
  // With a push doorbell present the WQE is copied to the push page and announced at once,
  // whatever post_sq says.
  const bool push = qp->push_db != 0;
  u64 header = Header(low, op, 0, FlagBits(info), qp->swqe_polarity) |
               static_cast<u64>(len & 0x7F) << kHdrInlineLenShift | kHdrInline |
               (push ? kHdrPush : 0);
  WriteHeader(wqe, header);
  if (push) {
    // The copy covers the data plus the 16 bytes of qword 2 and header: 40 bytes of data need 56.
    // Up to 16 bytes of data, it is the whole first unit.
    const u32 bytes = len <= 16 ? 32 : len + 16;
    // The copy goes to the same place within the 128-byte line as in the ring: unit 9 is copied to
    // byte 32 of the push page.
    fenra_memcpy(qp->push_wqe + (index % 4) * 4, wqe, bytes, FENRA_DMA_TO_DMA);
    fenriw_qp_ring_push_db(qp, index);
  } else if (post_sq) {
    fenriw_qp_post_wr(qp);
  }
  return FENRIW_OK;
}

}  // namespace

fenriw_status fenriw_rdma_write(fenriw_qp_uk* qp, fenriw_post_sq_info* info, u8 post_sq) {
  if (qp == nullptr || info == nullptr) return FENRIW_ERR_BAD_PTR;
  const auto& op = info->op.rdma_write;
  if (op.num_lo_sges > qp->max_sq_frag_cnt) return FENRIW_ERR_INVALID_FRAG_COUNT;
  if (op.num_lo_sges != 0 && op.lo_sg_list == nullptr) return FENRIW_ERR_BAD_PTR;
  // Summed in 64 bits: fragments whose total wraps 32 bits are refused too.
  u64 total = 0;
  for (u32 i = 0; i < op.num_lo_sges; ++i) total += op.lo_sg_list[i].len;
  // A total equal to the limit is refused as well. This and the STag check come before the WQE is
  // taken, so a refused request uses no ring space.
  if (total >= FENRIW_MAX_OUTBOUND_MESSAGE_SIZE) return FENRIW_ERR_QP_INVALID_MSG_SIZE;
  if (op.rem_stag == 0) return FENRIW_ERR_INVALID_STAG;
  u8 size = 0;
  (void)fenriw_fragcnt_to_wqesize_sq(op.num_lo_sges, &size);
  u32 index = 0;
  u64* wqe = TakeSendWqe(qp, info->wr_id, size, &index);
  if (wqe == nullptr) return FENRIW_ERR_QP_TOOMANY_WRS_POSTED;
  WriteFragments(wqe, op.lo_sg_list, op.num_lo_sges);
  fenriw_set_64bit_val(wqe, 16, op.rem_addr);
  WriteHeader(wqe, Header(op.rem_stag, FENRIWQP_OP_RDMA_WRITE, AddFrags(op.num_lo_sges),
                          FlagBits(info), qp->swqe_polarity));
  if (post_sq) fenriw_qp_post_wr(qp);
  return FENRIW_OK;
}

fenriw_status fenriw_rdma_read(fenriw_qp_uk* qp, fenriw_post_sq_info* info, u8 inv_stag,
                               u8 post_sq) {
  if (qp == nullptr || info == nullptr) return FENRIW_ERR_BAD_PTR;
  const auto& op = info->op.rdma_read;
  u32 index = 0;
  // A read has exactly one local fragment, so 32 bytes are enough.
  u64* wqe = TakeSendWqe(qp, info->wr_id, 32, &index);
  if (wqe == nullptr) return FENRIW_ERR_QP_TOOMANY_WRS_POSTED;
  fenriw_set_fragment(wqe, 0, &op.lo_addr);
  fenriw_set_64bit_val(wqe, 16, op.rem_addr);
  // inv_stag only selects the opcode; the STag itself is the one already in the local fragment.
  const u8 opcode = inv_stag ? FENRIWQP_OP_RDMA_READ_LOC_INV : FENRIWQP_OP_RDMA_READ;
  WriteHeader(wqe, Header(op.rem_stag, opcode, 0, FlagBits(info), qp->swqe_polarity));
  if (post_sq) fenriw_qp_post_wr(qp);
  return FENRIW_OK;
}

fenriw_status fenriw_send(fenriw_qp_uk* qp, fenriw_post_sq_info* info, u32 stag_to_inv, u8 post_sq) {
  if (qp == nullptr || info == nullptr) return FENRIW_ERR_BAD_PTR;
  const auto& op = info->op.send;
  if (op.num_sges > qp->max_sq_frag_cnt) return FENRIW_ERR_INVALID_FRAG_COUNT;
  if (op.num_sges != 0 && op.sg_list == nullptr) return FENRIW_ERR_BAD_PTR;
  u8 size = 0;
  (void)fenriw_fragcnt_to_wqesize_sq(op.num_sges, &size);
  u32 index = 0;
  u64* wqe = TakeSendWqe(qp, info->wr_id, size, &index);
  if (wqe == nullptr) return FENRIW_ERR_QP_TOOMANY_WRS_POSTED;
  WriteFragments(wqe, op.sg_list, op.num_sges);
  fenriw_set_64bit_val(wqe, 16, 0);
  // The opcode comes from the caller's op_type, so the caller must choose one that matches its use
  // of stag_to_inv, which fills the low header half.
  WriteHeader(wqe, Header(stag_to_inv, info->op_type, AddFrags(op.num_sges), FlagBits(info),
                          qp->swqe_polarity));
  if (post_sq) fenriw_qp_post_wr(qp);
  return FENRIW_OK;
}

fenriw_status fenriw_inline_rdma_write(fenriw_qp_uk* qp, fenriw_post_sq_info* info, u8 post_sq) {
  if (qp == nullptr || info == nullptr) return FENRIW_ERR_BAD_PTR;
  const auto& op = info->op.inline_rdma_write;
  return PostInline(qp, info, op.data, op.len, op.rem_addr, op.rem_stag, FENRIWQP_OP_RDMA_WRITE,
                    post_sq);
}

fenriw_status fenriw_inline_send(fenriw_qp_uk* qp, fenriw_post_sq_info* info, u32 stag_to_inv,
                                 u8 post_sq) {
  if (qp == nullptr || info == nullptr) return FENRIW_ERR_BAD_PTR;
  const auto& op = info->op.inline_send;
  return PostInline(qp, info, op.data, op.len, 0, stag_to_inv, info->op_type, post_sq);
}

fenriw_status fenriw_stag_local_invalidate(fenriw_qp_uk* qp, fenriw_post_sq_info* info, u8 post_sq) {
  if (qp == nullptr || info == nullptr) return FENRIW_ERR_BAD_PTR;
  u32 index = 0;
  u64* wqe = TakeSendWqe(qp, info->wr_id, 32, &index);
  if (wqe == nullptr) return FENRIW_ERR_QP_TOOMANY_WRS_POSTED;
  fenriw_set_64bit_val(wqe, 0, 0);
  // The STag goes in the high half of qword 1, the place it has in an ordinary fragment.
  fenriw_set_64bit_val(wqe, 8, 0, info->op.inv_local_stag.target_stag);
  fenriw_set_64bit_val(wqe, 16, 0);
  WriteHeader(wqe, Header(0, FENRIWQP_OP_LOCAL_INVALIDATE, 0, FlagBits(info), qp->swqe_polarity));
  if (post_sq) fenriw_qp_post_wr(qp);
  return FENRIW_OK;
}

fenriw_status fenriw_mw_bind(fenriw_qp_uk* qp, fenriw_post_sq_info* info, u8 post_sq) {
  if (qp == nullptr || info == nullptr) return FENRIW_ERR_BAD_PTR;
  const auto& op = info->op.bind_window;
  u32 index = 0;
  u64* wqe = TakeSendWqe(qp, info->wr_id, 32, &index);
  if (wqe == nullptr) return FENRIW_ERR_QP_TOOMANY_WRS_POSTED;
  fenriw_set_64bit_val(wqe, 0, op.va);
  fenriw_set_64bit_val(wqe, 8, op.mr_stag, op.mw_stag);
  fenriw_set_64bit_val(wqe, 16, op.bind_length);
  // Read access lands in bit 50 and write access in bit 51, so both together are 12 << 48. These
  // bits lie in the range that inline WQEs use for their length, which a bind does not set.
  const u64 access = static_cast<u64>((op.enable_reads ? 4 : 0) + (op.enable_writes ? 8 : 0))
                         << 48 |
                     (op.addressing_type == 1 ? 1ull << 53 : 0);
  WriteHeader(wqe, Header(access, FENRIWQP_OP_BIND_MW, 0, FlagBits(info), qp->swqe_polarity));
  if (post_sq) fenriw_qp_post_wr(qp);
  return FENRIW_OK;
}

fenriw_status fenriw_nop(fenriw_qp_uk* qp, u64 wr_id, u8 signaled, u8 post_sq) {
  if (qp == nullptr) return FENRIW_ERR_BAD_PTR;
  u32 index = 0;
  u64* wqe = TakeSendWqe(qp, wr_id, 32, &index);
  if (wqe == nullptr) return FENRIW_ERR_QP_TOOMANY_WRS_POSTED;
  fenriw_set_64bit_val(wqe, 0, 0);
  fenriw_set_64bit_val(wqe, 8, 0);
  fenriw_set_64bit_val(wqe, 16, 0);
  WriteHeader(wqe, Header(0, FENRIWQP_OP_NOP, 0, static_cast<u64>(signaled & 1) << kHdrSignaledShift,
                          qp->swqe_polarity));
  if (post_sq) fenriw_qp_post_wr(qp);
  return FENRIW_OK;
}

// Fills the next receive WQE and hands it over through the valid bit in its header; no doorbell is
// written here. The id is stored by WQE number, not by 32-byte unit.
fenriw_status fenriw_post_receive(fenriw_qp_uk* qp, fenriw_post_rq_info* info) {
  if (qp == nullptr || info == nullptr) return FENRIW_ERR_BAD_PTR;
  if (info->num_sges > qp->max_rq_frag_cnt) return FENRIW_ERR_INVALID_FRAG_COUNT;
  if (info->num_sges != 0 && info->sg_list == nullptr) return FENRIW_ERR_BAD_PTR;
  u32 index = 0;
  u64* wqe = fenriw_qp_get_next_recv_wqe(qp, &index);
  if (wqe == nullptr) return FENRIW_ERR_QP_TOOMANY_WRS_POSTED;
  qp->rq_wrid_array[index] = info->wr_id;
  WriteFragments(wqe, info->sg_list, info->num_sges);
  fenriw_set_64bit_val(wqe, 16, 0);
  WriteHeader(wqe, Header(0, 0, AddFrags(info->num_sges), 0, qp->rwqe_polarity));
  return FENRIW_OK;
}

// Filled by position, so the order must follow the members of fenriw_qp_uk_ops. fenriw_qp_uk_init
// copies the table into each queue pair.
const fenriw_qp_uk_ops fenriw_qp_uk_ops_table = {
    fenriw_qp_post_wr, fenriw_qp_ring_push_db, fenriw_rdma_write,
    fenriw_rdma_read,  fenriw_send,            fenriw_inline_rdma_write,
    fenriw_inline_send, fenriw_stag_local_invalidate, fenriw_mw_bind,
    fenriw_post_receive, fenriw_nop,
};

// ---- Completion queue ----

namespace {

bool ValidCq(const fenriw_cq_uk* cq) {
  return cq != nullptr && cq->tag == FENRIW_TAG_CQ && cq->cq_base != nullptr &&
         cq->cq_ring.size != 0;
}

u64* CqeAt(const fenriw_cq_uk* cq, u32 index) {
  // Entries are 64 bytes apart with avoid_mem_cflct and 32 otherwise.
  return cq->cq_base + static_cast<u64>(index) * (cq->avoid_mem_cflct ? 8 : 4);
}

u32 Bits(u64 value, unsigned low, unsigned count) {
  return static_cast<u32>((value >> low) & ((1ull << count) - 1));
}

// The SQ units a WQE takes, from its additional fragment count.
u32 SqWqeUnits(const fenriw_qp_uk* qp, u32 index) {
  // The size is read back from the header in the ring, where the first fragment is not counted: a
  // field of 2 means 3 fragments, 64 bytes and 2 units.
  const u64 header = fenriw_get_64(SqUnit(qp, index), 24);
  u8 size = 32;
  (void)fenriw_fragcnt_to_wqesize_sq(Bits(header, kHdrAddFragShift, 3) + 1, &size);
  return size / 32;
}

}  // namespace

fenriw_status fenriw_cq_uk_init(fenriw_cq_uk* cq, fenriw_cq_uk_init_info* info) {
  if (cq == nullptr || info == nullptr) return FENRIW_ERR_BAD_PTR;
  if (info->cq_size < 1 || info->cq_size > FENRIW_CQ_MAX_SIZE) return FENRIW_ERR_INVALID_SIZE;
  cq->tag = FENRIW_TAG_CQ;
  cq->cq_base = info->cq_base;
  cq->cqe_alloc_reg = info->cqe_alloc_reg;
  cq->shadow_area = info->shadow_area;
  cq->cq_id = info->cq_id;
  cq->cq_size = info->cq_size;
  cq->cq_ring = fenriw_ring{0, 0, info->cq_size};
  // Entries of the first lap count as valid with bit 63 set, so the ring memory must start with
  // that bit clear; old entries would otherwise be polled as new ones.
  cq->polarity = 1;
  cq->avoid_mem_cflct = info->avoid_mem_cflct;
  cq->ops = fenriw_cq_uk_ops_table;
  return FENRIW_OK;
}

// Reads the entry at the head, finds its queue pair through the context, frees the finished ring
// space by moving that queue's tail, and then moves on. An error entry instead stays in place and
// reports one outstanding WQE per call until none is left.
fenriw_status fenriw_cq_poll_completion(fenriw_cq_uk* cq, fenriw_cq_poll_info* info, u8 post_cq) {
  if (!ValidCq(cq) || info == nullptr) return FENRIW_ERR_BAD_PTR;
  u64* cqe = CqeAt(cq, cq->cq_ring.head);
  const u64 q3 = fenriw_get_64(cqe, 24);
  // The valid bit changes meaning with each lap, so entries need no clearing. The other qwords are
  // fetched after this test, as they mean nothing until it passes.
  if (Bits(q3, 63, 1) != cq->polarity) return FENRIW_ERR_QUEUE_EMPTY;
  const u64 q0 = fenriw_get_64(cqe, 0);
  const u64 q1 = fenriw_get_64(cqe, 8);
  const u64 q2 = fenriw_get_64(cqe, 16);

  *info = fenriw_cq_poll_info{};
  const bool is_sq = Bits(q3, 62, 1) != 0;
  info->error = static_cast<u8>(Bits(q3, 55, 1));
  info->push_dropped = static_cast<u8>(Bits(q3, 51, 1));
  if (info->error) {
    info->comp_status = 1;
    info->major_err = static_cast<u16>(Bits(q3, 16, 8));
    info->minor_err = static_cast<u16>(Bits(q3, 0, 8));
  }
  info->tcp_seq_num = Bits(q0, 32, 8);
  info->qp_id = Bits(q2, 32, 18);
  info->solicited_event = static_cast<u8>(Bits(q3, 54, 1));
  info->is_srq = static_cast<u8>(Bits(q3, 52, 1));
  // No shared receive queue is ever built here, and its record could only
  // be found through a WQE address the entry carries: such a completion
  // names no valid queue.
  if (info->is_srq) return FENRIW_ERR_INVALID_CQ_COMPL;

  // The completion context is the queue pair's whole address.
  auto* qp = reinterpret_cast<fenriw_qp_uk*>(static_cast<uintptr_t>(q1));
  // A context of 0 is what fenriw_clean_cq leaves behind. The tag is read through the address, so
  // that cleaning must happen before a queue pair's memory is released.
  if (qp == nullptr || qp->tag != FENRIW_TAG_QP) return FENRIW_ERR_INVALID_CQ_COMPL;
  info->qp_handle = qp;
  const u32 wqe_idx = Bits(q3, 32, 14);
  const fenriw_ring* checked = nullptr;
  if (is_sq) {
    fenriw_ring& sq = qp->sq_ring;
    if (sq.size == 0 || qp->sq_base == nullptr || qp->sq_wrtrk_array == nullptr) {
      return FENRIW_ERR_INVALID_CQ_COMPL;
    }
    if (!info->error) {
      if (wqe_idx >= sq.size) return FENRIW_ERR_INVALID_CQ_COMPL;
      info->wr_id = qp->sq_wrtrk_array[wqe_idx];
      info->op_type = static_cast<u8>(Bits(q3, 56, 6));
      // Moving the tail past this WQE also frees earlier ones that were not signaled: with tail 1,
      // a completion for a 2-unit WQE at 9 sets the tail to 11.
      sq.tail = (wqe_idx + SqWqeUnits(qp, wqe_idx)) % sq.size;
    } else {
      // Flushing: report the WQE at the tail, skipping padding no-ops; never
      // past the head.
      bool found = false;
      while (!found && sq.tail != sq.head) {
        const u32 at = sq.tail;
        const u64 header = fenriw_get_64(SqUnit(qp, at), 24);
        info->op_type = static_cast<u8>(Bits(header, kHdrOpShift, 6));
        info->wr_id = qp->sq_wrtrk_array[at];
        sq.tail = (at + SqWqeUnits(qp, at)) % sq.size;
        found = info->op_type != FENRIWQP_OP_NOP;
      }
    }
    checked = &sq;
  } else {
    fenriw_ring& rq = qp->rq_ring;
    if (qp->rq_wqe_size_multiplier == 0 || rq.size == 0 || qp->rq_wrid_array == nullptr) {
      return FENRIW_ERR_INVALID_CQ_COMPL;
    }
    // The entry gives the index in 32-byte units, while the ring counts WQEs: index 6 with 64-byte
    // WQEs (multiplier 8) is number 3. A flushed receive is taken from the tail instead.
    const u32 number = info->error ? rq.tail : wqe_idx * 4 / qp->rq_wqe_size_multiplier;
    if (number >= rq.size) return FENRIW_ERR_INVALID_CQ_COMPL;
    info->wr_id = qp->rq_wrid_array[number];
    info->op_type = FENRIWQP_OP_RECEIVE;
    if (Bits(q3, 53, 1)) {
      info->inv_stag = Bits(q2, 0, 32);
      info->stag_invalid_set = 1;
    }
    info->bytes_xfered = Bits(q0, 0, 32);
    rq.tail = (number + 1) % rq.size;
    checked = &rq;
  }

  // One error entry stands for all the work still outstanding. With three receives left, the first
  // two polls return here without moving the completion head, and the third finds the ring empty
  // and consumes the entry.
  if (info->comp_status != 0 && FenriwRingWorkCount(*checked) != 0) {
    // Kept for the next flushed WQE: its index becomes the ring's new tail.
    const u64 rewritten = (q3 & ~(0x3FFFull << 32)) | static_cast<u64>(checked->tail & 0x3FFF) << 32;
    fenriw_set_64bit_val(cqe, 24, rewritten);
    return FENRIW_OK;
  }
  fenriw_ring& ring = cq->cq_ring;
  if (FenriwRingFull(ring)) return FENRIW_ERR_RING_FULL;
  ring.head = (ring.head + 1) % ring.size;
  // The next lap's entries carry the opposite valid bit.
  if (ring.head == 0) cq->polarity = static_cast<u8>(!cq->polarity);
  // Without post_cq only the head moves, and the caller must return the entries later through
  // fenriw_cq_post_entries.
  if (post_cq) {
    ring.tail = (ring.tail + 1) % ring.size;
    fenriw_set_64bit_val(cq->shadow_area, 0, ring.head);
  }
  return FENRIW_OK;
}

fenriw_status fenriw_cq_request_notification(fenriw_cq_uk* cq, u32 cq_notify) {
  if (!ValidCq(cq)) return FENRIW_ERR_BAD_PTR;
  const u64 arm = fenriw_get_64(cq->shadow_area, 32);
  // The arm sequence runs 0 to 3 and wraps: after 3 comes 0.
  const u32 seq = (Bits(arm, 16, 2) + 1) % 4;
  // Bits 0 to 13 are kept, but bit 14 is dropped, so the kind of event asked for last time does
  // not carry over.
  u32 word = Bits(arm, 0, 14) | seq << 16 | 1u << 15;
  if (cq_notify == FENRIW_CQ_COMPL_EVENT) word |= 1u << 14;
  // The shadow word is written before the doorbell, so it is already up to date when the request
  // is announced.
  fenriw_set_64bit_val(cq->shadow_area, 32, word, 0);
  fenriw_wr32(cq->cqe_alloc_reg, 0, cq->cq_id);
  return FENRIW_OK;
}

// count is the number of entries polled with post_cq 0. The tail moves by it, but the shadow area
// receives the head.
fenriw_status fenriw_cq_post_entries(fenriw_cq_uk* cq, u8 count) {
  if (!ValidCq(cq)) return FENRIW_ERR_BAD_PTR;
  cq->cq_ring.tail = (cq->cq_ring.tail + count) % cq->cq_ring.size;
  fenriw_set_64bit_val(cq->shadow_area, 0, cq->cq_ring.head);
  return FENRIW_OK;
}

// Walks the entries not yet polled and zeroes the context of those that name this queue, so that a
// later poll does not follow its address. The entries stay in the ring and the head does not move.
fenriw_status fenriw_clean_cq(void* queue, fenriw_cq_uk* cq) {
  if (!ValidCq(cq)) return FENRIW_ERR_BAD_PTR;
  const u64 context = static_cast<u64>(reinterpret_cast<uintptr_t>(queue));
  u32 index = cq->cq_ring.head;
  u8 polarity = cq->polarity;
  for (u32 seen = 0; seen < cq->cq_ring.size; ++seen) {
    u64* cqe = CqeAt(cq, index);
    // The walk follows a local polarity across the wrap and stops at the first entry not yet
    // written.
    if (Bits(fenriw_get_64(cqe, 24), 63, 1) != polarity) break;
    if (fenriw_get_64(cqe, 8) == context) fenriw_set_64bit_val(cqe, 8, 0);
    index = (index + 1) % cq->cq_ring.size;
    if (index == 0) polarity = static_cast<u8>(!polarity);
  }
  return FENRIW_OK;
}

// Filled by position, so the order must follow the members of fenriw_cq_uk_ops.
const fenriw_cq_uk_ops fenriw_cq_uk_ops_table = {
    fenriw_cq_request_notification,
    fenriw_cq_poll_completion,
    fenriw_cq_post_entries,
    fenriw_clean_cq,
};
