// Feeds arbitrary engine-written entries to the protocol engine's readers
// of the control side: CCQ entries (the completion context, the WQE index
// that selects the scratch and the CQP ring entry, the error words), CEQ
// entries (a CQ record address) and AEQ entries (every source). Nothing
// may be taken that does not name the device's own records: a CCQ entry
// is accepted only with the device's CQP as its context and an index
// inside the ring, a CEQ entry only when it names the one valid CQ, and a
// refused entry moves nothing.
//
// Input: up to 4 CCQ entries (32 bytes each), then up to 4 CEQ entries
// (8 bytes each, the low byte choosing: 0 the valid CQ, 1 a record that is
// not a CQ, other values taken as they are), then AEQ entries (16 bytes).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fenriw.h"

namespace {

constexpr u32 kRing = 4;

void Trap(bool bad) {
  if (bad) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fenriw_hw hw{};
  static fenriw_sc_dev dev;
  std::memset(static_cast<void*>(&dev), 0, sizeof(dev));
  dev.hw = &hw;
  dev.is_pf = 1;
  dev.dev_uk.tag = FENRIW_TAG_DEVICE;

  alignas(64) u64 cqp_ring[8 * kRing] = {};
  u64 scratch[kRing] = {11, 22, 33, 44};
  fenriw_sc_cqp cqp{};
  cqp.tag = FENRIW_TAG_QP;
  cqp.dev = &dev;
  cqp.sq_base = cqp_ring;
  cqp.scratch_array = scratch;
  cqp.sq_size = kRing;
  cqp.sq_ring = fenriw_ring{0, 0, kRing};
  dev.cqp = &cqp;
  for (u32 i = 0; i < kRing; i++) cqp_ring[8 * i + 3] = u64{i + 1} << 32;

  alignas(64) u64 ccq_ring[4 * kRing] = {};
  u64 shadow[8] = {};
  fenriw_sc_cq ccq{};
  ccq.cq_uk.tag = FENRIW_TAG_CQ;
  ccq.cq_uk.cq_base = ccq_ring;
  ccq.cq_uk.shadow_area = shadow;
  ccq.cq_uk.cq_ring = fenriw_ring{0, 0, kRing};
  ccq.cq_uk.polarity = 1;
  ccq.dev = &dev;
  dev.ccq = &ccq;

  size_t at = 0;
  const size_t ccq_bytes = size < sizeof(ccq_ring) ? size : sizeof(ccq_ring);
  std::memcpy(ccq_ring, data, ccq_bytes);
  at += ccq_bytes;
  // A context of 0 stands for the device's own CQP, so entries get past it.
  for (u32 i = 0; i < kRing; i++) {
    if (ccq_ring[4 * i + 1] == 0) ccq_ring[4 * i + 1] = reinterpret_cast<uintptr_t>(&cqp);
  }
  for (u32 i = 0; i < kRing; i++) {
    const u32 head = ccq.cq_uk.cq_ring.head;
    const u64 ctx = ccq_ring[4 * head + 1];
    const u32 index = static_cast<u32>((ccq_ring[4 * head + 3] >> 32) & 0x3FFF);
    fenriw_ccq_cqe_info info{};
    const fenriw_status s = fenriw_sc_ccq_get_cqe_info(&ccq, &info);
    if (s == FENRIW_OK) {
      Trap(ctx != static_cast<u64>(reinterpret_cast<uintptr_t>(&cqp)));
      Trap(index >= kRing || info.scratch != scratch[index] || info.op_code != index + 1);
      Trap(info.cqp != &cqp);
    } else {
      Trap(ccq.cq_uk.cq_ring.head != head);
      break;
    }
  }

  // CEQ entries.
  fenriw_sc_cq cq = ccq;
  cq.cq_uk.cq_id = 5;
  fenriw_sc_cq not_cq = cq;
  not_cq.cq_uk.tag = 0;
  u64 ceq_ring[kRing] = {};
  for (u32 i = 0; i < kRing && at + 8 <= size; i++, at += 8) {
    u64 v = 0;
    std::memcpy(&v, data + at, 8);
    const u8 choose = static_cast<u8>(v);
    const u64 valid = v & (u64{1} << 63);
    if (choose == 0) v = valid | (reinterpret_cast<uintptr_t>(&cq) >> 1);
    if (choose == 1) v = valid | (reinterpret_cast<uintptr_t>(&not_cq) >> 1);
    if (choose <= 1 || (v & ~(u64{1} << 63)) == 0) ceq_ring[i] = v;
    else ceq_ring[i] = valid | (reinterpret_cast<uintptr_t>(&not_cq) >> 1);
  }
  fenriw_sc_ceq ceq{};
  ceq.tag = FENRIW_TAG_CEQ;
  ceq.dev = &dev;
  ceq.ceqe_base = ceq_ring;
  ceq.ceq_ring = fenriw_ring{0, 0, kRing};
  ceq.polarity = 1;
  for (u32 i = 0; i < kRing; i++) {
    const u32 tail = ceq.ceq_ring.tail;
    fenriw_sc_cq* got = fenriw_sc_process_ceq(&dev, &ceq);
    if (got == nullptr) {
      Trap(ceq.ceq_ring.tail != tail);
      break;
    }
    Trap(got != &cq);
  }

  // AEQ entries.
  u64 aeq_ring[2 * kRing] = {};
  const size_t aeq_bytes = size - at < sizeof(aeq_ring) ? size - at : sizeof(aeq_ring);
  std::memcpy(aeq_ring, data + at, aeq_bytes);
  fenriw_sc_aeq aeq{};
  aeq.tag = FENRIW_TAG_AEQ;
  aeq.dev = &dev;
  aeq.aeqe_base = aeq_ring;
  aeq.aeq_ring = fenriw_ring{0, 0, kRing};
  aeq.polarity = 1;
  for (u32 i = 0; i < kRing; i++) {
    fenriw_aeqe_info e{};
    const u32 tail = aeq.aeq_ring.tail;
    if (fenriw_sc_get_next_aeqe(&aeq, &e) != FENRIW_OK) {
      Trap(aeq.aeq_ring.tail != tail);
      break;
    }
    Trap(e.qp + e.cq > 1);
    Trap(e.qp_cq_id > 0x3FFFF);
  }
  return 0;
}
