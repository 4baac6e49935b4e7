// Feeds arbitrary engine-written completion entries and FPM answers to the
// readers of the user-kernel rings and the HMC set-up: CQEs (their WQE
// indexes select the SQ and RQ work-request arrays, an error entry flushes
// the SQ from one entry), the CQ cleaning walk, and the FPM query and
// commit buffers. A CQE naming no valid queue pair or an index beyond its
// ring is refused and moves nothing; no ring index ever leaves its ring; a
// size log beyond 63 is refused.
//
// Input: 128 bytes of FPM query buffer, 128 of commit buffer, then up to 8
// CQEs of 32 bytes; the low byte of each CQE's qword 1 chooses its context
// (0 the queue pair, 1 none, 2 a record that is not a queue pair; others
// the queue pair too).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fenriw_hmc.h"
#include "fenriw_user.h"

namespace {

void Trap(bool bad) {
  if (bad) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // FPM buffers.
  u64 query[16] = {};
  u64 commit[16] = {};
  const size_t q_len = size < 128 ? size : 128;
  std::memcpy(query, data, q_len);
  const size_t c_len = size > 128 ? (size - 128 < 128 ? size - 128 : 128) : 0;
  if (c_len != 0) std::memcpy(commit, data + 128, c_len);
  fenriw_hmc_obj_info objs[FENRIW_HMC_OBJ_COUNT] = {};
  fenriw_hmc_info hmc{};
  hmc.hmc_obj = objs;
  fenriw_hmc_fpm_misc misc{};
  if (fenriw_sc_parse_fpm_query_buf(query, &hmc, &misc) == FENRIW_OK) {
    for (const fenriw_hmc_obj_info& o : objs) Trap(o.size != 0 && (o.size & (o.size - 1)) != 0);
  } else {
    for (const fenriw_hmc_obj_info& o : objs) Trap(o.size != 0 || o.max_cnt != 0);
  }
  (void)fenriw_sc_parse_fpm_commit_buf(commit, objs);

  // A queue pair with three SQ WQEs and two receives, and a CQ of 8.
  static u64 sq[16 * 4];
  static u64 rq[8 * 8];
  static u64 sq_wrid[16];
  static u64 rq_wrid[8];
  static u64 qp_shadow[8];
  static u64 cq_ring[8 * 4];
  static u64 cq_shadow[8];
  std::memset(sq, 0, sizeof(sq));
  std::memset(rq, 0, sizeof(rq));
  fenriw_qp_uk qp{};
  fenriw_qp_uk_init_info qi{};
  qi.sq = sq;
  qi.rq = rq;
  qi.shadow_area = qp_shadow;
  qi.sq_wrtrk_array = sq_wrid;
  qi.rq_wrid_array = rq_wrid;
  qi.qp_id = 1;
  qi.sq_size = 8;  // 16 units
  qi.rq_size = 8;
  qi.max_sq_frag_cnt = 3;
  qi.max_rq_frag_cnt = 3;
  if (fenriw_qp_uk_init(&qp, &qi) != FENRIW_OK) __builtin_trap();
  fenriw_sge sges[2] = {{0x1000, 8, 0x100}, {0x2000, 8, 0x100}};
  fenriw_post_sq_info w{};
  w.op.rdma_write.lo_sg_list = sges;
  w.op.rdma_write.num_lo_sges = 2;
  w.op.rdma_write.rem_stag = 0x300;
  (void)fenriw_rdma_write(&qp, &w, 0);
  (void)fenriw_nop(&qp, 2, 1, 0);
  (void)fenriw_rdma_write(&qp, &w, 0);
  fenriw_post_rq_info r{7, sges, 2};
  (void)fenriw_post_receive(&qp, &r);
  (void)fenriw_post_receive(&qp, &r);
  fenriw_qp_uk other = qp;
  other.tag = 0;

  std::memset(cq_ring, 0, sizeof(cq_ring));
  fenriw_cq_uk cq{};
  fenriw_cq_uk_init_info ci{};
  ci.cq_base = cq_ring;
  ci.shadow_area = cq_shadow;
  ci.cq_size = 8;
  if (fenriw_cq_uk_init(&cq, &ci) != FENRIW_OK) __builtin_trap();
  const size_t rest = size > 256 ? size - 256 : 0;
  const size_t entries = rest / 32 < 8 ? rest / 32 : 8;
  for (size_t i = 0; i < entries; i++) {
    u64* e = &cq_ring[i * 4];
    std::memcpy(e, data + 256 + i * 32, 32);
    switch (e[1] & 0xFF) {
      case 1: e[1] = 0; break;
      case 2: e[1] = reinterpret_cast<uintptr_t>(&other); break;
      default: e[1] = reinterpret_cast<uintptr_t>(&qp); break;
    }
  }
  for (int round = 0; round < 32; round++) {
    const fenriw_ring sq_before = qp.sq_ring, rq_before = qp.rq_ring, cq_before = cq.cq_ring;
    fenriw_cq_poll_info info{};
    const fenriw_status ret = fenriw_cq_poll_completion(&cq, &info, 1);
    Trap(qp.sq_ring.tail >= qp.sq_ring.size || qp.rq_ring.tail >= qp.rq_ring.size);
    Trap(cq.cq_ring.head >= cq.cq_ring.size);
    if (ret != FENRIW_OK) {
      Trap(std::memcmp(&sq_before, &qp.sq_ring, sizeof(fenriw_ring)) != 0);
      Trap(std::memcmp(&rq_before, &qp.rq_ring, sizeof(fenriw_ring)) != 0);
      Trap(std::memcmp(&cq_before, &cq.cq_ring, sizeof(fenriw_ring)) != 0);
      if (ret == FENRIW_ERR_QUEUE_EMPTY || ret == FENRIW_ERR_INVALID_CQ_COMPL) break;
    } else {
      Trap(info.qp_handle != &qp);
    }
  }
  (void)fenriw_clean_cq(&qp, &cq);
  return 0;
}
