// The RDMA engine's queue-pair and completion rings on a FenraB board: SQ
// space in 32-byte units with padding no-ops at 128-byte lines and the
// valid bit across wraps, the doorbell rule over a table of hardware
// positions, the work-request formats and their limits, the receive ring,
// the push path, and the completion poll (flushes reported once per
// outstanding WQE, entries naming no queue refused), arming and cleaning.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fenra_family.h"
#include "fenriw_user.h"
#include "sim/pci.h"

namespace {
namespace fenriw_uk_test {

// Doorbell registers of the rings (the rings write whatever address they
// are given; these lie in the mapped register window).
constexpr u32 kWqeAlloc = 0x3E3000;
// The value written here is the completion queue's number, so a ring of the queue made by MakeCq
// shows up in the trace as 5.
constexpr u32 kCqDoorbell = 0x3C4200;
constexpr u32 kPushDoorbell = 0x3F8000;

// Takes `n` bits from bit `lo`, so Bits(h, 32, 6) is bits 32 to 37 moved down to bit 0. The case
// of 64 is split off because shifting a 64-bit value by 64 is undefined in C++.
u64 Bits(u64 v, unsigned lo, unsigned n) {
  return (v >> lo) & ((n >= 64) ? ~0ull : ((1ull << n) - 1));
}

class FenriwUkTest : public fenrafamily::FenraTest {
 protected:
  void SetUp() override {
    FenraTest::SetUp();
    StartMachine(nlohmann::json{{"device_id", nalids::FenraDeviceId(3, 0)}});
    // Register addresses are kept in 32 bits here. The rings get base_ plus an offset, while the
    // trace is matched by the offset alone.
    base_ = static_cast<u32>(adapter()->RegisterVirtualAddress);
  }

  // A queue pair over host rings: SQ of `sq_size` WQEs (fragments `sq_frags`),
  // RQ of `rq_size`.
  fenriw_status MakeQp(u32 sq_size, u8 sq_frags = 1, u32 rq_size = 8, u8 rq_frags = 1) {
    // Sized for the largest WQE: 128 bytes are four 32-byte units, and 64 qwords per WQE leave
    // more than that. The vectors are filled before their data() is taken below, since assign may
    // move the storage; for the same reason a second call has to build qp_ again.
    sq_.assign(static_cast<size_t>(sq_size) * 16 * 4, 0);
    rq_.assign(static_cast<size_t>(rq_size) * 16, 0);
    // Work-request ids are stored per 32-byte unit, not per WQE, so a WQE of up to four units
    // needs four slots. The receive side has one slot per WQE.
    sq_wrid_.assign(static_cast<size_t>(sq_size) * 4, 0);
    rq_wrid_.assign(rq_size, 0);
    push_.assign(512, 0);
    qp_ = fenriw_qp_uk{};
    fenriw_qp_uk_init_info info{};
    info.sq = sq_.data();
    info.rq = rq_.data();
    info.wqe_alloc_reg = base_ + kWqeAlloc;
    info.shadow_area = qp_shadow_;
    info.sq_wrtrk_array = sq_wrid_.data();
    info.rq_wrid_array = rq_wrid_.data();
    // Doorbell writes carry this number, which is what the tests look for in the trace.
    info.qp_id = 7;
    info.sq_size = sq_size;
    info.rq_size = rq_size;
    info.max_sq_frag_cnt = sq_frags;
    info.max_rq_frag_cnt = rq_frags;
    // The status is returned rather than asserted, so that tests can also use this to try sizes
    // that must be refused.
    return fenriw_qp_uk_init(&qp_, &info);
  }
  // Zeroed entries have valid bit 0 while the first pass expects 1, so a new ring reads as empty.
  // The shadow area is not cleared by a second call.
  void MakeCq(u32 size = 8) {
    cqes_.assign(static_cast<size_t>(size) * 4, 0);
    cq_ = fenriw_cq_uk{};
    fenriw_cq_uk_init_info info{};
    info.cqe_alloc_reg = base_ + kCqDoorbell;
    info.cq_base = cqes_.data();
    info.shadow_area = cq_shadow_;
    info.cq_size = size;
    info.cq_id = 5;
    ASSERT_EQ(fenriw_cq_uk_init(&cq_, &info), FENRIW_OK);
  }
  // A unit is 32 bytes, four qwords, and unit numbers count from the start of the ring, whatever
  // the WQE size.
  u64* Unit(u32 index) { return &sq_[static_cast<size_t>(index) * 4]; }
  // The header is the last qword of a WQE's first unit. For a WQE of several units, pass the unit
  // it starts at.
  u64 Header(u32 unit) { return Unit(unit)[3]; }
  // Writes the engine's CQE at `index` of the CQ ring.
  void PutCqe(u32 index, u64 q0, u64 q1, u64 q2, u64 q3) {
    // As the tests fill them, q1 is the queue pair's address and q3 holds the WQE index from bit
    // 32, the flags and the valid bit 63.
    u64* e = &cqes_[static_cast<size_t>(index) * 4];
    e[0] = q0;
    e[1] = q1;
    e[2] = q2;
    e[3] = q3;
  }
  // Builds q3 of a send completion. Bit 62 marks the send side; receive entries leave it clear. An
  // error sets bit 55 and puts 0x11 at bit 16 and 0x0203 below it, which the poll reports as major
  // 0x11 and minor 0x03. Pass `valid` 0 for an entry of the ring's second pass. The operands are
  // widened to 64 bits before the shifts, as a u32 can't be shifted by 32.
  static u64 SqCqe(u32 wqe_idx, u8 op, bool error = false, u8 valid = 1) {
    return u64{wqe_idx} << 32 | u64{op} << 56 | 1ull << 62 | (error ? 1ull << 55 | 0x0203 | 0x11ull << 16 : 0) |
           u64{valid} << 63;
  }
  // A completion finds its queue pair through this address. qp_ is a member of the fixture, so the
  // value stays the same when MakeQp builds the queue pair again.
  u64 QpContext() { return reinterpret_cast<uintptr_t>(&qp_); }
  // Doorbell writes (values) at `offset` since the last call.
  std::vector<u32> Writes(u32 offset) {
    std::vector<u32> values;
    for (const sim::AccessRecord& r : Trace()) {
      if (r.kind == sim::AccessKind::kMmioWrite && r.offset == offset) {
        values.push_back(static_cast<u32>(r.value));
      }
    }
    return values;
  }
  // Turns on recording, then reads the trace once and drops the result, so that the accesses made
  // while setting up don't count as doorbells.
  void Tracing() { model().function(0).SetTracing(true); (void)Trace(); }

  u32 base_ = 0;
  // qp_ and cq_ hold raw pointers into these vectors, so nothing may resize them while the rings
  // are in use.
  std::vector<u64> sq_, rq_, sq_wrid_, rq_wrid_, push_, cqes_;
  // Qword 0 is where the engine's send-queue position is read from; the doorbell test writes it by
  // hand.
  alignas(8) u64 qp_shadow_[8] = {};
  // Qword 0 receives the ring head the poll reports back, and qword 4 is the word that arms
  // notifications.
  alignas(8) u64 cq_shadow_[8] = {};
  fenriw_qp_uk qp_{};
  fenriw_cq_uk cq_{};
};

// ---- Queue-pair init and sizes ----

TEST_F(FenriwUkTest, InitChecksSizesAndStartsAtUnitOne) {
  struct Case {
    u32 sq_size;
    u8 sq_frags;
    u32 rq_size;
    u8 rq_frags;
    fenriw_status status;
  };
  // The limit is on units, not WQEs: 8192 WQEs of two fragments take two units each, 16384 in all,
  // and pass, while four fragments need more than two units each and exceed it. 2 is below the
  // accepted 4, and 12 and 6 are not powers of two. Eight fragments are one more than a WQE can
  // hold on either side.
  const Case cases[] = {
      {4, 1, 4, 1, FENRIW_OK},         {16384, 1, 8, 1, FENRIW_OK},
      {8192, 2, 8, 1, FENRIW_OK},      {8192, 4, 8, 1, FENRIW_ERR_INVALID_SIZE},
      {2, 1, 8, 1, FENRIW_ERR_INVALID_SIZE}, {12, 1, 8, 1, FENRIW_ERR_INVALID_SIZE},
      {8, 8, 8, 1, FENRIW_ERR_INVALID_FRAG_COUNT}, {8, 1, 8, 8, FENRIW_ERR_INVALID_FRAG_COUNT},
      {8, 1, 6, 1, FENRIW_ERR_INVALID_SIZE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeQp(c.sq_size, c.sq_frags, c.rq_size, c.rq_frags), c.status)
        << c.sq_size << " " << int(c.sq_frags) << " " << c.rq_size << " " << int(c.rq_frags);
  }
  // Three send fragments need 64 bytes, two units, hence 8 x 2 = 16 units. Five receive fragments
  // need 128 bytes, and 128 / 8 gives the multiplier 16.
  ASSERT_EQ(MakeQp(8, 3, 8, 5), FENRIW_OK);
  EXPECT_EQ(qp_.sq_ring.size, 16u) << "8 WQEs of up to 64 bytes";
  EXPECT_EQ(qp_.rq_wqe_size, 2);
  EXPECT_EQ(qp_.rq_wqe_size_multiplier, 16) << "128-byte RQ WQEs in 8-byte units";
  EXPECT_EQ(qp_.ops.iw_post_receive, &fenriw_post_receive);
  // The third argument asks for a completion, which is checked below as header bit 62.
  ASSERT_EQ(fenriw_nop(&qp_, 0x99, 1, 0), FENRIW_OK);
  EXPECT_EQ(sq_wrid_[1], 0x99u) << "the first WQE is unit 1";
  EXPECT_EQ(Bits(Header(1), 63, 1), 1u);
  EXPECT_EQ(Bits(Header(1), 32, 6), FENRIWQP_OP_NOP);
  EXPECT_EQ(Bits(Header(1), 62, 1), 1u);
}

TEST_F(FenriwUkTest, WqeCrossingALineIsPaddedAndTheNextUnitMarkedStale) {
  ASSERT_EQ(MakeQp(8, 3), FENRIW_OK);
  ASSERT_EQ(fenriw_nop(&qp_, 1, 0, 0), FENRIW_OK);  // unit 1
  ASSERT_EQ(fenriw_nop(&qp_, 2, 0, 0), FENRIW_OK);  // unit 2
  // The counter isn't reset for each test, so the expected id is read just before the padding is
  // made. Reading it doesn't advance it; only the padding does.
  const u32 pad_id = fenriw_qp_pad_nop_next_id();
  Unit(6)[3] = ~0ull;  // stale contents the engine must not take for valid
  u32 index = 0;
  // Units 0 to 3 make the first 128-byte line. Two units from unit 3 would reach into unit 4, so
  // unit 3 is filled with a no-op and the WQE takes units 4 and 5, leaving the head at 6.
  u64* wqe = fenriw_qp_get_next_send_wqe(&qp_, &index, 64);
  ASSERT_NE(wqe, nullptr);
  EXPECT_EQ(index, 4u) << "a 64-byte WQE at unit 3 starts at the next line";
  EXPECT_EQ(wqe, Unit(4));
  EXPECT_EQ(Bits(Header(3), 32, 6), FENRIWQP_OP_NOP);
  EXPECT_EQ(Bits(Header(3), 0, 32), pad_id);
  EXPECT_EQ(Bits(Header(3), 62, 1), 0u);
  EXPECT_EQ(Bits(Header(3), 63, 1), 1u);
  EXPECT_EQ(fenriw_qp_pad_nop_next_id(), pad_id + 1);
  EXPECT_EQ(qp_.sq_ring.head, 6u);
  // The whole header of ones has to be gone: with a stale valid bit of 1 the engine would run on
  // past the last WQE.
  EXPECT_EQ(Header(6), 0u) << "the unit after the new head reads as not valid (inverse of 1)";
}

TEST_F(FenriwUkTest, ValidBitFlipsWhenTheRingWraps) {
  ASSERT_EQ(MakeQp(4), FENRIW_OK);  // 4 units
  std::vector<u8> valid;
  for (int i = 0; i < 6; i++) {
    // The engine completes everything at once: the tail follows the head.
    qp_.sq_ring.tail = qp_.sq_ring.head;
    u32 index = 0;
    u64* wqe = fenriw_qp_get_next_send_wqe(&qp_, &index, 32);
    ASSERT_NE(wqe, nullptr) << i;
    // The polarity is read after the unit was handed out, because the call that returns unit 0 is
    // the one that flips it. A value read before the call would be wrong for that unit.
    fenriw_insert_wqe_hdr(wqe, u64{qp_.swqe_polarity} << 63);
    valid.push_back(static_cast<u8>(Bits(Header(index), 63, 1)));
  }
  // Units 1, 2, 3 in pass 1, then 0, 1, 2 in pass 2.
  EXPECT_EQ(valid, (std::vector<u8>{1, 1, 1, 0, 0, 0}));
}

TEST_F(FenriwUkTest, FullSendRingRefusesAndWritesNothing) {
  // Equal head and tail mean empty, so one unit must stay unused to tell a full ring from an empty
  // one.
  ASSERT_EQ(MakeQp(4), FENRIW_OK);  // 4 units, 3 usable
  for (int i = 0; i < 3; i++) ASSERT_EQ(fenriw_nop(&qp_, i, 0, 0), FENRIW_OK) << i;
  // The whole ring memory is compared, so a changed header of any outstanding WQE would show, not
  // just one in the refused slot.
  const std::vector<u64> before = sq_;
  EXPECT_EQ(fenriw_nop(&qp_, 9, 0, 0), FENRIW_ERR_QP_TOOMANY_WRS_POSTED);
  EXPECT_EQ(sq_, before);
  // Room for a WQE but not for the padding before it: nothing is padded.
  ASSERT_EQ(MakeQp(8, 3), FENRIW_OK);  // 16 units
  // In use are (3 - 6) mod 16 = 13 units, which leaves 16 - 13 - 1 = 2. The WQE alone would fit,
  // but with the one unit of padding before it three are needed.
  qp_.sq_ring.head = 3;
  qp_.sq_ring.tail = 6;  // units 3, 4 free (one stays empty)
  const std::vector<u64> empty = sq_;
  u32 index = 0;
  EXPECT_EQ(fenriw_qp_get_next_send_wqe(&qp_, &index, 64), nullptr);
  EXPECT_EQ(sq_, empty) << "the outstanding WQE at the tail keeps its header";
  EXPECT_EQ(qp_.sq_ring.head, 3u);
}

// ---- Doorbell ----

TEST_F(FenriwUkTest, DoorbellRuleOverHardwarePositions) {
  struct Case {
    u32 head, last, hw;
    bool rings;
  };
  // The doorbell rings when the engine's position lies from `last` up to but not including `head`,
  // counted around the ring. For head 5 and last 2 those are 2, 3 and 4; for head 1 and last 6
  // they are 6, 7 and 0. Elsewhere the engine is still behind the earlier work or has reached the
  // head. With head and last both 4, position 2 rings as well.
  const Case cases[] = {
      {5, 2, 2, true},  {5, 2, 3, true},  {5, 2, 4, true}, {5, 2, 1, false}, {5, 2, 6, false},
      {5, 2, 5, false},  // the engine is at the head already
      {1, 6, 7, true},  {1, 6, 0, true},  {1, 6, 1, false}, {1, 6, 3, false}, {1, 6, 6, true},
      {4, 4, 2, true},
  };
  ASSERT_EQ(MakeQp(8), FENRIW_OK);
  Tracing();
  for (const Case& c : cases) {
    qp_.sq_ring.head = c.head;
    // This field remembers the head as of the previous doorbell decision. It moves up to the new
    // head even when no doorbell is written, as the last check of the loop shows.
    qp_.initial_ring.head = c.last;
    qp_shadow_[0] = 0xFFFFC000ull | c.hw;  // only bits 0-13 are the position
    fenriw_qp_post_wr(&qp_);
    const std::vector<u32> writes = Writes(kWqeAlloc);
    EXPECT_EQ(writes.size(), c.rings ? 1u : 0u) << c.head << " " << c.last << " " << c.hw;
    if (!writes.empty()) {
      EXPECT_EQ(writes[0], 7u);
    }
    EXPECT_EQ(qp_.initial_ring.head, c.head);
  }
}

// ---- Work requests ----

TEST_F(FenriwUkTest, RdmaWriteLayoutAndLimits) {
  ASSERT_EQ(MakeQp(8, 3), FENRIW_OK);
  // Each entry is address, length, stag. Only the first two are used by the request, so the third
  // must leave no trace in the fragment count.
  fenriw_sge sges[3] = {{0x1000, 10, 0x101}, {0x2000, 20, 0x102}, {0x3000, 30, 0x103}};
  fenriw_post_sq_info info{};
  info.wr_id = 0xABC;
  info.signaled = 1;
  info.read_fence = 1;
  info.op.rdma_write.lo_sg_list = sges;
  info.op.rdma_write.num_lo_sges = 2;
  info.op.rdma_write.rem_addr = 0x123456789ull;
  info.op.rdma_write.rem_stag = 0x4201;
  ASSERT_EQ(fenriw_rdma_write(&qp_, &info, 0), FENRIW_OK);
  EXPECT_EQ(sq_wrid_[1], 0xABCu);
  // The first fragment sits in qwords 0 and 1, the remote address in 2 and the header in 3; the
  // second fragment starts the next unit at qword 4. Two units from unit 1 stay within the line,
  // so no padding comes first.
  const u64* w = Unit(1);
  EXPECT_EQ(w[0], 0x1000u);
  EXPECT_EQ(w[1], u64{0x101} << 32 | 10);
  EXPECT_EQ(w[2], 0x123456789ull);
  EXPECT_EQ(w[4], 0x2000u);
  EXPECT_EQ(w[5], u64{0x102} << 32 | 20);
  EXPECT_EQ(Bits(w[3], 0, 32), 0x4201u);
  EXPECT_EQ(Bits(w[3], 32, 6), FENRIWQP_OP_RDMA_WRITE);
  // The field counts the fragments after the first, so two fragments give 1.
  EXPECT_EQ(Bits(w[3], 38, 3), 1u);
  EXPECT_EQ(Bits(w[3], 60, 4), 0xDu) << "valid, signaled, no local fence, read fence";

  struct Case {
    std::vector<u32> lengths;
    u32 stag;
    fenriw_status status;
  };
  // 0x7FC00000 bytes is the largest message taken. 0x40000000 + 0x3FC00001 is one more, though
  // each part is within the limit. 0xFFFFFFFF + 2 would be 1 in 32 bits and look small, so the sum
  // has to be held in a wider type. Stag 0 is refused, as is a fourth fragment on a queue pair
  // made for three.
  const Case cases[] = {
      {{0x7FC00000}, 1, FENRIW_OK},
      {{0x7FC00001}, 1, FENRIW_ERR_QP_INVALID_MSG_SIZE},
      {{0x40000000, 0x3FC00001}, 1, FENRIW_ERR_QP_INVALID_MSG_SIZE},
      // Totals that wrap 32 bits are too large as well.
      {{0xFFFFFFFF, 0x2}, 1, FENRIW_ERR_QP_INVALID_MSG_SIZE},
      {{16}, 0, FENRIW_ERR_INVALID_STAG},
      {{1, 1, 1, 1}, 1, FENRIW_ERR_INVALID_FRAG_COUNT},
  };
  for (const Case& c : cases) {
    // A new queue pair for each case puts the head back to 1, which the check after a refusal
    // relies on.
    ASSERT_EQ(MakeQp(8, 3), FENRIW_OK);
    std::vector<fenriw_sge> list;
    for (u32 len : c.lengths) list.push_back({0x1000, len, 0x100});
    fenriw_post_sq_info r{};
    r.op.rdma_write.lo_sg_list = list.data();
    r.op.rdma_write.num_lo_sges = static_cast<u8>(list.size());
    r.op.rdma_write.rem_stag = c.stag;
    EXPECT_EQ(fenriw_rdma_write(&qp_, &r, 0), c.status) << c.lengths.size() << " " << c.lengths[0];
    if (c.status != FENRIW_OK) {
      EXPECT_EQ(qp_.sq_ring.head, 1u) << "no WQE taken";
    }
  }
}

TEST_F(FenriwUkTest, InlineDataSplitsAtSixteenBytes) {
  u8 data[113];
  // The bytes run from 1 to 113, none of them zero, so a zero found past the data means that
  // nothing was copied there.
  for (u32 i = 0; i < sizeof(data); i++) data[i] = static_cast<u8>(i + 1);
  struct Case {
    u32 len;
    u32 units;
  };
  // Data takes the first 16 bytes, the next 16 hold the remote address and header, and the rest
  // follows from byte 32. The units are thus (len + 16) / 32 rounded up: 17 gives 33 bytes and two
  // units, 49 gives 65 and three, 112 gives 128 and four.
  for (const Case c : {Case{16, 1}, Case{17, 2}, Case{48, 2}, Case{49, 3}, Case{112, 4}}) {
    ASSERT_EQ(MakeQp(16, 1), FENRIW_OK);
    // Starting at a multiple of four lets even the four-unit WQE fit its line, so no padding
    // shifts the positions checked below.
    qp_.sq_ring.head = qp_.sq_ring.tail = qp_.initial_ring.head = 4;  // a line start
    fenriw_post_sq_info info{};
    info.op_type = FENRIWQP_OP_RDMA_SEND;
    info.op.inline_send.data = data;
    info.op.inline_send.len = c.len;
    ASSERT_EQ(fenriw_inline_send(&qp_, &info, 0x77, 0), FENRIW_OK) << c.len;
    EXPECT_EQ(qp_.sq_ring.head, 4 + c.units) << c.len;
    const u8* bytes = reinterpret_cast<const u8*>(Unit(4));
    EXPECT_EQ(std::memcmp(bytes, data, c.len < 16 ? c.len : 16), 0);
    if (c.len > 16) {
      EXPECT_EQ(std::memcmp(bytes + 32, data + 16, c.len - 16), 0) << c.len;
    }
    if (c.len == 16) {
      EXPECT_EQ(bytes[32], 0) << "nothing beyond 16 bytes";
    }
    const u64 h = Header(4);
    EXPECT_EQ(Bits(h, 48, 7), c.len);
    EXPECT_EQ(Bits(h, 57, 1), 1u);
    EXPECT_EQ(Bits(h, 56, 1), 0u) << "no push page";
    EXPECT_EQ(Bits(h, 0, 32), 0x77u);
    EXPECT_EQ(Bits(h, 32, 6), FENRIWQP_OP_RDMA_SEND);
  }
  ASSERT_EQ(MakeQp(8, 1), FENRIW_OK);
  fenriw_post_sq_info info{};
  info.op.inline_rdma_write.data = data;
  // One byte more than the 112 that fill a 128-byte WQE together with the 16 bytes of address and
  // header.
  info.op.inline_rdma_write.len = 113;
  info.op.inline_rdma_write.rem_stag = 1;
  EXPECT_EQ(fenriw_inline_rdma_write(&qp_, &info, 0), FENRIW_ERR_INVALID_IMM_DATA_SIZE);
}

TEST_F(FenriwUkTest, InlineWithPushPageCopiesTheWqeAndRingsThePushDoorbell) {
  ASSERT_EQ(MakeQp(8, 1), FENRIW_OK);
  // The push fields are set by hand after init, since MakeQp leaves them out; the send path then
  // finds a push page to use.
  qp_.push_db = base_ + kPushDoorbell;
  qp_.push_wqe = push_.data();
  qp_.sq_ring.head = qp_.sq_ring.tail = 6;
  u8 data[20];
  for (u32 i = 0; i < sizeof(data); i++) data[i] = static_cast<u8>(0xA0 + i);
  fenriw_post_sq_info info{};
  info.op.inline_rdma_write.data = data;
  info.op.inline_rdma_write.len = 20;
  info.op.inline_rdma_write.rem_addr = 0x5000;
  info.op.inline_rdma_write.rem_stag = 0x300;
  Tracing();
  // 64 bytes at unit 6 fit the line (units 6, 7).
  ASSERT_EQ(fenriw_inline_rdma_write(&qp_, &info, 1), FENRIW_OK);
  EXPECT_EQ(Bits(Header(6), 56, 1), 1u);
  // Unit 6 is the third of its line, so the copy goes 64 bytes, eight qwords, into the push page.
  // Its length is 20 + 16 = 36 bytes: the address and header between the two parts of the data are
  // copied too.
  EXPECT_EQ(std::memcmp(&push_[2 * 4], Unit(6), 36), 0) << "data length + 16 bytes at (6 mod 4) x 32";
  // The low bits carry the queue pair's number 7.
  EXPECT_EQ(Writes(kPushDoorbell), (std::vector<u32>{1u << 20 | 7}));
  EXPECT_TRUE(Writes(kWqeAlloc).empty());
}

TEST_F(FenriwUkTest, OtherSendFormsAndTheirHeaders) {
  // Each request below takes a single unit, which can't cross a line, so there is no padding and
  // they land in units 1 to 5 in the order they are posted.
  ASSERT_EQ(MakeQp(16, 1), FENRIW_OK);
  fenriw_post_sq_info info{};
  info.local_fence = 1;
  info.op.rdma_read.lo_addr = {0x8000, 64, 0x201};
  info.op.rdma_read.rem_addr = 0x9000;
  info.op.rdma_read.rem_stag = 0x202;
  // The third argument picks the opcode: 1 also invalidates the local stag after the read, 0 is
  // the plain read.
  ASSERT_EQ(fenriw_rdma_read(&qp_, &info, 1, 0), FENRIW_OK);
  EXPECT_EQ(Bits(Header(1), 32, 6), FENRIWQP_OP_RDMA_READ_LOC_INV);
  // Three bits from bit 60 are read, so 2 means that bit 61 alone is set: no read fence and no
  // completion asked for.
  EXPECT_EQ(Bits(Header(1), 60, 3), 2u) << "local fence is bit 61";
  EXPECT_EQ(Unit(1)[2], 0x9000u);
  ASSERT_EQ(fenriw_rdma_read(&qp_, &info, 0, 0), FENRIW_OK);
  EXPECT_EQ(Bits(Header(2), 32, 6), FENRIWQP_OP_RDMA_READ);

  fenriw_post_sq_info inv{};
  inv.op.inv_local_stag.target_stag = 0x4455;
  ASSERT_EQ(fenriw_stag_local_invalidate(&qp_, &inv, 0), FENRIW_OK);
  EXPECT_EQ(Unit(3)[1], u64{0x4455} << 32);
  EXPECT_EQ(Bits(Header(3), 32, 6), FENRIWQP_OP_LOCAL_INVALIDATE);

  fenriw_post_sq_info bind{};
  bind.op.bind_window = {0x11, 0, 0x2000, 0xCAFE, 1, 1, 0, {0, 0}, 0x22};  // reads only
  ASSERT_EQ(fenriw_mw_bind(&qp_, &bind, 0), FENRIW_OK);
  EXPECT_EQ(Unit(4)[0], 0xCAFEu);
  EXPECT_EQ(Unit(4)[1], u64{0x22} << 32 | 0x11);
  EXPECT_EQ(Unit(4)[2], 0x2000u);
  EXPECT_EQ(Bits(Header(4), 48, 5), 4u) << "remote read is bit 2";
  EXPECT_EQ(Bits(Header(4), 53, 1), 1u);
  EXPECT_EQ(Bits(Header(4), 32, 6), FENRIWQP_OP_BIND_MW);

  fenriw_sge sge{0x7000, 100, 0x303};
  fenriw_post_sq_info send{};
  send.op_type = FENRIWQP_OP_RDMA_SEND_INV;
  send.op.send.sg_list = &sge;
  send.op.send.num_sges = 1;
  // The third argument is the stag the peer is to invalidate; it goes into the low half of the
  // header.
  ASSERT_EQ(fenriw_send(&qp_, &send, 0x404, 0), FENRIW_OK);
  EXPECT_EQ(Bits(Header(5), 0, 32), 0x404u);
  EXPECT_EQ(Bits(Header(5), 32, 6), FENRIWQP_OP_RDMA_SEND_INV);
  send.op.send.num_sges = 2;
  EXPECT_EQ(fenriw_send(&qp_, &send, 0, 0), FENRIW_ERR_INVALID_FRAG_COUNT);
}

// No fixture is needed, as the sizes follow from the fragment count without a device or a ring.
TEST(FenriwWqeSizes, ByFragmentCount) {
  struct Case {
    u8 frags, sq, rq;  // 0: refused
  };
  // The first unit holds one fragment and each further unit two, so four fragments take three
  // units, 96 bytes. The receive side only has powers of two and rounds this up to 128. No
  // fragments still cost one unit.
  const Case cases[] = {{0, 32, 32}, {1, 32, 32}, {2, 64, 64},  {3, 64, 64},  {4, 96, 128},
                        {5, 96, 128}, {6, 128, 128}, {7, 128, 128}, {8, 0, 0}};
  for (const Case& c : cases) {
    u8 sq = 0, rq = 0;
    EXPECT_EQ(fenriw_fragcnt_to_wqesize_sq(c.frags, &sq),
              c.sq ? FENRIW_OK : FENRIW_ERR_INVALID_FRAG_COUNT) << int(c.frags);
    EXPECT_EQ(fenriw_fragcnt_to_wqesize_rq(c.frags, &rq),
              c.rq ? FENRIW_OK : FENRIW_ERR_INVALID_FRAG_COUNT) << int(c.frags);
    if (c.sq) {
      EXPECT_EQ(sq, c.sq) << int(c.frags);
    }
    if (c.rq) {
      EXPECT_EQ(rq, c.rq) << int(c.frags);
    }
  }
}

TEST_F(FenriwUkTest, ReceiveRingFillsToSizeMinusOne) {
  // Three fragments give 64-byte receive WQEs. One of the four stays empty, so three posts fill
  // the ring.
  ASSERT_EQ(MakeQp(8, 1, 4, 3), FENRIW_OK);
  fenriw_sge sges[2] = {{0x1000, 256, 0x101}, {0x2000, 128, 0x102}};
  for (u64 i = 0; i < 3; i++) {
    fenriw_post_rq_info info{0x50 + i, sges, 2};
    ASSERT_EQ(fenriw_post_receive(&qp_, &info), FENRIW_OK) << i;
  }
  fenriw_post_rq_info info{0x60, sges, 1};
  EXPECT_EQ(fenriw_post_receive(&qp_, &info), FENRIW_ERR_QP_TOOMANY_WRS_POSTED);
  // The ring is still full at this point, so getting the fragment error shows that the count is
  // checked before the room.
  info.num_sges = 4;
  EXPECT_EQ(fenriw_post_receive(&qp_, &info), FENRIW_ERR_INVALID_FRAG_COUNT);
  EXPECT_EQ(rq_wrid_[2], 0x52u);
  // Ids are indexed by WQE number, but the ring itself by bytes: WQE 1 starts at byte 64, which is
  // qword 8.
  const u64* w = &rq_[1 * 8];  // 64-byte RQ WQEs
  EXPECT_EQ(w[0], 0x1000u);
  EXPECT_EQ(w[4], 0x2000u);
  EXPECT_EQ(w[5], u64{0x102} << 32 | 128);
  EXPECT_EQ(Bits(w[3], 38, 3), 1u);
  EXPECT_EQ(Bits(w[3], 63, 1), 1u) << "the first RQ pass is valid 1";
  // Two receives completed: WQE 3 still carries pass 1's bit, WQE 0 of the
  // second pass the opposite one.
  qp_.rq_ring.tail = 2;
  info.num_sges = 1;
  ASSERT_EQ(fenriw_post_receive(&qp_, &info), FENRIW_OK);
  EXPECT_EQ(Bits(rq_[3 * 8 + 3], 63, 1), 1u);
  ASSERT_EQ(fenriw_post_receive(&qp_, &info), FENRIW_OK);
  EXPECT_EQ(Bits(rq_[0 * 8 + 3], 63, 1), 0u) << "the second pass writes valid 0";
}

// ---- Completions ----

TEST_F(FenriwUkTest, PollsSendAndReceiveCompletions) {
  ASSERT_EQ(MakeQp(8, 1, 8, 3), FENRIW_OK);  // RQ WQEs of 64 bytes: 8 units of 8 bytes
  MakeCq(4);
  fenriw_cq_poll_info info{};
  EXPECT_EQ(fenriw_cq_poll_completion(&cq_, &info, 1), FENRIW_ERR_QUEUE_EMPTY);
  ASSERT_EQ(fenriw_nop(&qp_, 0x31, 1, 0), FENRIW_OK);
  // The sequence number is the upper half of q0 and the queue pair's number the upper half of q2.
  // The index 1 leads to the id stored for unit 1.
  PutCqe(0, 0x5500000000ull, QpContext(), u64{7} << 32, SqCqe(1, FENRIWQP_OP_NOP));
  ASSERT_EQ(fenriw_cq_poll_completion(&cq_, &info, 1), FENRIW_OK);
  EXPECT_EQ(info.wr_id, 0x31u);
  EXPECT_EQ(info.qp_handle, &qp_);
  EXPECT_EQ(info.qp_id, 7u);
  EXPECT_EQ(info.tcp_seq_num, 0x55u);
  EXPECT_EQ(info.op_type, FENRIWQP_OP_NOP);
  EXPECT_EQ(info.comp_status, 0u);
  EXPECT_EQ(qp_.sq_ring.tail, 2u);
  EXPECT_EQ(cq_.cq_ring.head, 1u);
  EXPECT_EQ(cq_shadow_[0], 1u) << "the head reported back";

  // Receive number 3 of 64-byte WQEs: index 3 x 8 / 4 = 6.
  rq_wrid_[3] = 0x77;
  // Head and tail are set by hand as if receives 0 to 2 had completed and number 3 was
  // outstanding.
  qp_.rq_ring.head = 4;
  qp_.rq_ring.tail = 3;
  // Bit 62 is clear, which makes this a receive. Bit 53 says that q2 names an invalidated stag,
  // reported as stag_invalid_set.
  PutCqe(1, 0x12345, QpContext(), 0x9999, u64{6} << 32 | 1ull << 53 | 1ull << 63);
  ASSERT_EQ(fenriw_cq_poll_completion(&cq_, &info, 0), FENRIW_OK);
  EXPECT_EQ(info.wr_id, 0x77u);
  EXPECT_EQ(info.op_type, FENRIWQP_OP_RECEIVE);
  EXPECT_EQ(info.bytes_xfered, 0x12345u);
  EXPECT_EQ(info.inv_stag, 0x9999u);
  EXPECT_EQ(info.stag_invalid_set, 1);
  EXPECT_EQ(qp_.rq_ring.tail, 4u);
  EXPECT_EQ(cq_shadow_[0], 1u) << "without post the shadow head stays";
}

TEST_F(FenriwUkTest, EntriesNamingNoQueueOrOutOfRangeWqesAreRefusedInPlace) {
  ASSERT_EQ(MakeQp(8, 1, 8, 1), FENRIW_OK);
  MakeCq(4);
  // A copy that is right in all but its tag, so only the tag can be the reason for the refusal.
  fenriw_qp_uk other = qp_;
  other.tag = 0;
  struct Case {
    const char* what;
    u64 q1, q3;
  };
  // Index 8 is the first one past a ring of 8, so a bound that let the size itself through would
  // fail here. The receive rows leave bit 62 clear, and bit 52 marks a shared receive queue.
  const Case cases[] = {
      {"no context", 0, SqCqe(1, 0)},
      {"untagged queue pair", reinterpret_cast<uintptr_t>(&other), SqCqe(1, 0)},
      {"SQ index beyond the ring", QpContext(), SqCqe(32, 0)},
      {"SQ index at the ring's size", QpContext(), SqCqe(qp_.sq_ring.size, 0)},
      {"RQ number at the ring's size", QpContext(), u64{qp_.rq_ring.size} << 32 | 1ull << 63},
      {"RQ number beyond the ring", QpContext(), u64{32} << 32 | 1ull << 63},
      {"shared receive queue", QpContext(), u64{1} << 32 | 1ull << 52 | 1ull << 63},
  };
  for (const Case& c : cases) {
    // The same slot is used each time: a refused entry isn't consumed, so the ring head stays at 0
    // for the next case.
    PutCqe(0, 0, c.q1, 0, c.q3);
    fenriw_cq_poll_info info{};
    EXPECT_EQ(fenriw_cq_poll_completion(&cq_, &info, 1), FENRIW_ERR_INVALID_CQ_COMPL) << c.what;
    EXPECT_EQ(cq_.cq_ring.head, 0u) << c.what;
    EXPECT_EQ(qp_.sq_ring.tail, 1u) << c.what;
    EXPECT_EQ(qp_.rq_ring.tail, 0u) << c.what;
  }
  // A queue pair taking SRQ receives has no RQ WQE size to divide by.
  qp_.rq_wqe_size_multiplier = 0;
  // Index 0 is within the ring, so the refusal can only come from the zero multiplier, which must
  // be caught before it is used as a divisor.
  PutCqe(0, 0, QpContext(), 0, u64{0} << 32 | 1ull << 63);
  fenriw_cq_poll_info info{};
  EXPECT_EQ(fenriw_cq_poll_completion(&cq_, &info, 1), FENRIW_ERR_INVALID_CQ_COMPL);
}

TEST_F(FenriwUkTest, ErrorCompletionFlushesEachOutstandingWqeFromOneEntry) {
  ASSERT_EQ(MakeQp(8, 3), FENRIW_OK);
  MakeCq(4);
  fenriw_post_sq_info rd{};
  rd.op.rdma_read.lo_addr = {0x3000, 8, 0x100};
  rd.op.rdma_read.rem_stag = 0x300;
  rd.wr_id = 0xA1;
  ASSERT_EQ(fenriw_rdma_read(&qp_, &rd, 0, 0), FENRIW_OK);  // unit 1
  rd.wr_id = 0xA2;
  ASSERT_EQ(fenriw_rdma_read(&qp_, &rd, 0, 0), FENRIW_OK);  // unit 2
  fenriw_sge sges[2] = {{0x1000, 8, 0x100}, {0x2000, 8, 0x100}};
  fenriw_post_sq_info w{};
  w.wr_id = 0xA3;
  w.op.rdma_write.lo_sg_list = sges;
  w.op.rdma_write.num_lo_sges = 2;
  w.op.rdma_write.rem_stag = 0x300;
  ASSERT_EQ(fenriw_rdma_write(&qp_, &w, 0), FENRIW_OK);  // pad at 3, WQE at 4-5
  // One error entry, naming unit 1, stands for all three requests, although none of them asked for
  // a completion.
  PutCqe(0, 0, QpContext(), 0, SqCqe(1, 0, true));
  std::vector<u64> ids;
  for (int i = 0; i < 3; i++) {
    fenriw_cq_poll_info info{};
    ASSERT_EQ(fenriw_cq_poll_completion(&cq_, &info, 1), FENRIW_OK) << i;
    EXPECT_EQ(info.comp_status, 1u);
    EXPECT_EQ(info.major_err, 0x11);
    EXPECT_EQ(info.minor_err, 0x03);
    ids.push_back(info.wr_id);
    // The entry is consumed only with the last outstanding WQE. Were the head moved sooner, the
    // remaining requests would never be reported.
    EXPECT_EQ(cq_.cq_ring.head, i < 2 ? 0u : 1u) << i;
  }
  EXPECT_EQ(ids, (std::vector<u64>{0xA1, 0xA2, 0xA3})) << "the padding no-op is skipped";
  EXPECT_EQ(qp_.sq_ring.tail, qp_.sq_ring.head);
  fenriw_cq_poll_info info{};
  EXPECT_EQ(fenriw_cq_poll_completion(&cq_, &info, 1), FENRIW_ERR_QUEUE_EMPTY);
  // Two one-unit WQEs: the entry stays until the last unit is reported.
  rd.wr_id = 0xB1;
  ASSERT_EQ(fenriw_rdma_read(&qp_, &rd, 0, 0), FENRIW_OK);
  rd.wr_id = 0xB2;
  ASSERT_EQ(fenriw_rdma_read(&qp_, &rd, 0, 0), FENRIW_OK);
  // The tail is 6 here, so the two new reads are units 6 and 7. The entry goes to slot 1, where
  // the ring head now stands.
  PutCqe(1, 0, QpContext(), 0, SqCqe(qp_.sq_ring.tail, 0, true));
  ids.clear();
  for (int i = 0; i < 2; i++) {
    info = fenriw_cq_poll_info{};
    ASSERT_EQ(fenriw_cq_poll_completion(&cq_, &info, 1), FENRIW_OK) << i;
    ids.push_back(info.wr_id);
  }
  EXPECT_EQ(ids, (std::vector<u64>{0xB1, 0xB2}));
  EXPECT_EQ(fenriw_cq_poll_completion(&cq_, &info, 1), FENRIW_ERR_QUEUE_EMPTY);
}

TEST_F(FenriwUkTest, CqPolarityFlipsAtTheWrapAndAFullRingStops) {
  ASSERT_EQ(MakeQp(16), FENRIW_OK);
  MakeCq(2);
  for (u32 round = 0; round < 3; round++) {
    ASSERT_EQ(fenriw_nop(&qp_, round, 1, 0), FENRIW_OK);
    // Two entries make a pass, so rounds 0 and 1 are valid with 1, and round 2, back in slot 0,
    // with 0.
    const u8 valid = round < 2 ? 1 : 0;
    PutCqe(round % 2, 0, QpContext(), 0, SqCqe(1 + round, FENRIWQP_OP_NOP, false, valid));
    fenriw_cq_poll_info info{};
    ASSERT_EQ(fenriw_cq_poll_completion(&cq_, &info, 1), FENRIW_OK) << round;
    EXPECT_EQ(info.wr_id, round);
  }
  EXPECT_EQ(cq_.polarity, 0);
  // Without post the tail stays and the ring fills: the next entry is kept.
  MakeCq(2);
  PutCqe(0, 0, QpContext(), 0, SqCqe(1, FENRIWQP_OP_NOP));
  PutCqe(1, 0, QpContext(), 0, SqCqe(2, FENRIWQP_OP_NOP));
  fenriw_cq_poll_info info{};
  ASSERT_EQ(fenriw_cq_poll_completion(&cq_, &info, 0), FENRIW_OK);
  // The first poll took the head to 1 with the tail still at 0. Another step would bring the head
  // round to the tail, which would read as empty, so the poll refuses and leaves the entry in
  // place.
  EXPECT_EQ(fenriw_cq_poll_completion(&cq_, &info, 0), FENRIW_ERR_RING_FULL);
  EXPECT_EQ(cq_.cq_ring.head, 1u);
}

TEST_F(FenriwUkTest, NotificationRequestArmsAndRingsTheCqDoorbell) {
  MakeCq(4);
  Tracing();
  struct Case {
    u32 type;
    u64 before, after;
  };
  // The low 14 bits are kept and everything above the sequence is dropped. Bit 15 is set for both
  // types, bit 14 only for any event, and the two-bit sequence at bit 16 goes up by one with each
  // request: 0 to 1 in the first two rows, 3 to 0 in the last.
  const Case cases[] = {
      {FENRIW_CQ_COMPL_SOLICITED, 0x1234, 0x1234 | 1u << 15 | 1u << 16},
      {FENRIW_CQ_COMPL_EVENT, 0xFFFFFFFF00003FFFull, 0x3FFF | 3u << 14 | 1u << 16},
      {FENRIW_CQ_COMPL_EVENT, 3u << 16, 3u << 14},  // sequence 3 goes to 0
  };
  for (const Case& c : cases) {
    cq_shadow_[4] = c.before;
    ASSERT_EQ(fenriw_cq_request_notification(&cq_, c.type), FENRIW_OK);
    EXPECT_EQ(cq_shadow_[4], c.after) << std::hex << c.before;
    EXPECT_EQ(Writes(kCqDoorbell), (std::vector<u32>{5}));
  }
  fenriw_cq_uk bad = cq_;
  bad.tag = 0;
  EXPECT_EQ(fenriw_cq_request_notification(&bad, 0), FENRIW_ERR_BAD_PTR);
  EXPECT_EQ(fenriw_cq_post_entries(&bad, 1), FENRIW_ERR_BAD_PTR);
  // The head is set as if three entries had been polled without reporting. Posting 3 then frees
  // them in the ring and writes the head to the shadow area.
  cq_.cq_ring.head = 3;
  ASSERT_EQ(fenriw_cq_post_entries(&cq_, 3), FENRIW_OK);
  EXPECT_EQ(cq_.cq_ring.tail, 3u);
  EXPECT_EQ(cq_shadow_[0], 3u);
  fenriw_cq_uk_init_info info{};
  info.cq_base = cqes_.data();
  for (u32 size : {0u, 0x100000u}) {
    info.cq_size = size;
    EXPECT_EQ(fenriw_cq_uk_init(&bad, &info), FENRIW_ERR_INVALID_SIZE) << size;
  }
}

TEST_F(FenriwUkTest, CleanCqClearsOnlyTheQueuePairsValidEntries) {
  ASSERT_EQ(MakeQp(16), FENRIW_OK);
  MakeCq(4);
  const u64 mine = QpContext();
  // The ring head at 2 in pass 1: entries 2, 3 valid 1, then 0 valid 0 (pass 2), 1 stale.
  cq_.cq_ring.head = 2;
  PutCqe(2, 0, mine, 0, SqCqe(1, 0));
  // Another queue pair whose address shares the low half of this one's:
  // the whole qword is compared.
  const u64 theirs_alias = mine ^ (u64{1} << 40);
  PutCqe(3, 0, theirs_alias, 0, SqCqe(2, 0));
  PutCqe(0, 0, mine, 0, SqCqe(3, 0, false, 0));
  PutCqe(1, 0, mine, 0, SqCqe(4, 0, false, 1));  // stale: pass 1's bit in pass 2
  ASSERT_EQ(fenriw_clean_cq(&qp_, &cq_), FENRIW_OK);
  EXPECT_EQ(cqes_[2 * 4 + 1], 0u);
  EXPECT_EQ(cqes_[3 * 4 + 1], theirs_alias);
  EXPECT_EQ(cqes_[0 * 4 + 1], 0u);
  EXPECT_EQ(cqes_[1 * 4 + 1], mine) << "the walk stops at the first invalid entry";
  fenriw_cq_poll_info info{};
  // Cleaning zeroes the context but leaves the entry valid and the head at 2, so the poll meets an
  // entry without a queue pair and refuses it instead of reaching a queue pair that may be gone.
  EXPECT_EQ(fenriw_cq_poll_completion(&cq_, &info, 1), FENRIW_ERR_INVALID_CQ_COMPL);
}

}  // namespace fenriw_uk_test
}  // namespace
