// The protocol engine's objects on the simulated FenraB engine: completion
// queues and the CCQ, the event queues, queue-pair control and its host
// context, memory registration, and the engine's table commands, each
// checked as the engine took the command (or refused before a WQE).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "fenriw_fixture.h"

namespace {
namespace fenriw_objects_test {

using fenriwtest::Dma;
using fenriwtest::FenriwTest;
namespace pe = sim::fenra;

// Gives the full 64-bit pointer value. CQ contexts are compared with this value shifted right by
// one, while QP completion contexts are compared with it whole, so the shift is left to the
// caller.
u64 Addr(const void* p) {
  return static_cast<u64>(reinterpret_cast<uintptr_t>(p));
}

// Starts each test from an engine that is up with its CCQ in place. The helpers hand out one
// shared CQ record and can view the CQP ring directly, so a test can check a WQE that was written
// but never posted as well as a command the engine took.
class FenriwObjectsTest : public FenriwTest {
 protected:
  void SetUp() override {
    // The order matters: the base set-up comes first, then the device is brought up, and the CCQ
    // is added to that device. ASSERT_NO_FATAL_FAILURE leaves SetUp at the first step that fails,
    // so later steps don't run on a half-built device.
    FenriwTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Bring());
    ASSERT_NO_FATAL_FAILURE(UpCcq());
  }

  // A fake HMC whose PBLE object has `count` entries.
  void SetPbleCount(u32 count) {
    // Valid PBLE indices run from 0 to count - 1, so a count of 10 accepts 9 and refuses 10. The
    // other object counts stay as they are, zero unless a test sets them. The device keeps a
    // pointer to the fixture's members, not a copy.
    objs_[FENRIW_HMC_IW_PBLE].cnt = count;
    hmc_.hmc_obj = objs_.data();
    dev_->hmc_info = &hmc_;
  }

  // A CQ record as its init leaves it (ring in DMA memory).
  fenriw_sc_cq& MakeCq(u32 id, u32 size = 64) {
    // There is one record behind every call: a second MakeCq clears and refills the same object,
    // so a reference from an earlier call then shows the new CQ. Finish with one CQ before making
    // the next.
    cq_ = fenriw_sc_cq{};
    // A CQ entry takes 32 bytes, so the default of 64 entries needs 2048 bytes, aligned to 256.
    cq_ring_ = Alloc(u64{32} * size, 256);
    cq_shadow_ = Alloc(64, 64);
    cq_.cq_uk.tag = FENRIW_TAG_CQ;
    cq_.cq_uk.cq_base = cq_ring_.q();
    cq_.cq_uk.shadow_area = cq_shadow_.q();
    cq_.cq_uk.cq_id = id;
    cq_.cq_uk.cq_size = size;
    cq_.cq_uk.cq_ring = fenriw_ring{0, 0, size};
    cq_.cq_uk.polarity = 1;
    cq_.cq_pa = cq_ring_.pa();
    cq_.shadow_area_pa = cq_shadow_.pa();
    cq_.dev = dev_.get();
    cq_.cq_type = 1;
    return cq_;
  }

  // The CQP WQE most recently taken (in the ring).
  const u64* LastWqe() {
    // The head names the next free slot, so the newest WQE is one behind it. Adding the size
    // before subtracting keeps the unsigned sum from going below zero: with head 0 the result is
    // size - 1, the last slot.
    const u32 index = (cqp_->sq_ring.head + cqp_->sq_ring.size - 1) % cqp_->sq_ring.size;
    // A CQP WQE is eight qwords, so slot 3 begins at qword 24. The pointer goes into the live
    // ring, and the next request moves the head on, so read it before issuing another.
    return sq_.q() + 8 * index;
  }

  // These two are members because dev_->hmc_info and hmc_obj point into them after SetPbleCount
  // returns; locals in the helper would leave the device with dangling pointers.
  fenriw_hmc_info hmc_{};
  std::array<fenriw_hmc_obj_info, FENRIW_HMC_OBJ_COUNT> objs_{};
  fenriw_sc_cq cq_{};
  Dma cq_ring_, cq_shadow_;
};

// ---- Completion queues ----

TEST_F(FenriwObjectsTest, CcqInitBounds) {
  SetPbleCount(10);
  struct Case {
    u32 size, ceq_id;
    u8 virtual_map;
    u32 pbl;
    fenriw_status status;
  };
  // The rows pair the last accepted value with the first refused one: sizes 1 to 0xFFFFF, CEQ ids
  // up to 256, and PBLE index 9 of the 10 entries set above. One input is out of range per refused
  // row, so the status tells which check answered.
  const Case cases[] = {
      {1, 0, 0, 0, FENRIW_OK},
      {0xFFFFF, 256, 0, 0, FENRIW_OK},
      {0, 0, 0, 0, FENRIW_ERR_INVALID_SIZE},
      {0x100000, 0, 0, 0, FENRIW_ERR_INVALID_SIZE},
      {16, 257, 0, 0, FENRIW_ERR_INVALID_CEQ_ID},
      {16, 0, 1, 9, FENRIW_OK},
      {16, 0, 1, 10, FENRIW_ERR_INVALID_PBLE_INDEX},
  };
  for (const Case& c : cases) {
    // A zeroed record per case makes sure the tag, polarity and type checked below were written by
    // this init and not left from the row before.
    fenriw_sc_cq cq{};
    fenriw_ccq_init_info info{};
    info.dev = dev_.get();
    info.num_elem = c.size;
    info.ceq_id = c.ceq_id;
    info.virtual_map = c.virtual_map;
    info.first_pm_pbl_idx = c.pbl;
    EXPECT_EQ(fenriw_sc_ccq_init(&cq, &info), c.status) << c.size << " " << c.ceq_id << " " << c.pbl;
    if (c.status == FENRIW_OK) {
      EXPECT_EQ(cq.cq_uk.tag, FENRIW_TAG_CQ);
      EXPECT_EQ(cq.cq_uk.polarity, 1);
      EXPECT_EQ(cq.cq_type, 4);
      // The CCQ takes no id from its init info; it is CQ 0, and the destroy test below finds the
      // same 0 in the command's id bits.
      EXPECT_EQ(cq.cq_uk.cq_id, 0u);
    }
  }
  // The records initialised in the loop are gone by now, so the device must point at the fixture's
  // own CCQ again before anything else uses it.
  dev_->ccq = ccq_.get();
}

TEST_F(FenriwObjectsTest, CcqCreateWithoutPostWaitsForNothing) {
  const size_t before = Commands().size();
  fenriw_sc_cq other{};
  fenriw_ccq_init_info info{};
  info.dev = dev_.get();
  info.num_elem = 8;
  ASSERT_EQ(fenriw_sc_ccq_init(&other, &info), FENRIW_OK);
  // Set to the other hook on purpose, so that finding the stub after the create proves that the
  // create itself switched it, even when the request isn't posted.
  cqp_->process_cqp_sds = fenriw_update_sds_noccq;
  EXPECT_EQ(fenriw_sc_ccq_create(&other, 0, 0, 0), FENRIW_OK);
  EXPECT_EQ(cqp_->process_cqp_sds, &fenriw_sc_process_sds_stub);
  // The opcode sits in bits 32 to 37 of qword 3. It is read from the ring because the engine has
  // not been told about this WQE, which the unchanged command count then confirms.
  EXPECT_EQ((LastWqe()[3] >> 32) & 0x3F, FENRIW_CQP_OP_CREATE_CQ);
  EXPECT_EQ(Commands().size(), before) << "nothing rung";
  // Undo both effects of the unposted create. The device gets the fixture's CCQ back in place of a
  // local record, and the head steps back one slot; otherwise the next doorbell would also hand
  // the engine this leftover create.
  dev_->ccq = ccq_.get();
  cqp_->sq_ring.head = (cqp_->sq_ring.head + cqp_->sq_ring.size - 1) % cqp_->sq_ring.size;
}

TEST_F(FenriwObjectsTest, CqCreateModifyDestroyAsTheEngineTookThem) {
  // Follows one CQ through its whole life on the engine. Every step posts, waits for its
  // completion, and then checks the command as taken; the steps build on each other, so the
  // modifies depend on what the create and earlier modifies left in the record.
  fenriw_sc_cq& cq = MakeCq(5, 64);
  cq.ceq_id = 3;
  cq.ceq_id_valid = 1;
  // All 18 bits set, so a field cut short on its way into qword 2 would show.
  cq.shadow_read_threshold = 0x3FFFF;
  cq.qword7_value = 0x5A;
  cq.flag_bit60 = 1;
  cq.ceqe_mask = 1;
  ASSERT_EQ(fenriw_sc_cq_create(&cq, 11, 1, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_CREATE_CQ), FENRIW_OK);
  pe::PeCommand c = LastCommand();
  EXPECT_EQ(c.q[0], 64u);
  // The context is the record's address without its lowest bit. The event queue test relies on the
  // same form: an entry carries this value, and shifting it left by one gives the record back.
  EXPECT_EQ(c.q[1], Addr(&cq) >> 1);
  EXPECT_EQ(c.q[2], 0x3FFFFu);
  EXPECT_EQ(c.q[4], cq_ring_.pa());
  EXPECT_EQ(c.q[5], cq_shadow_.pa());
  EXPECT_EQ(c.q[7], 0x5Au);
  // Qword 3 packs the id into bits 0 to 16, the CEQ id into bits 24 to 30 and the overflow check
  // into bit 46. Distinct values, 5 and 3, make swapped fields visible.
  EXPECT_EQ(c.q[3] & 0x1FFFF, 5u);
  EXPECT_EQ((c.q[3] >> 24) & 0x7F, 3u);
  EXPECT_EQ((c.q[3] >> 46) & 1, 1u) << "check overflow";
  EXPECT_EQ((c.q[3] >> 48) & 3, 3u) << "CEQE mask, CEQ id valid";
  EXPECT_EQ((c.q[3] >> 60) & 1, 1u);
  Look([&](const pe::PeFunction& f) {
    ASSERT_EQ(f.cqs.count(5), 1u);
    EXPECT_TRUE(f.cqs.at(5).ceq_valid);
  });

  // Modify without resize: size and mapping stay, the new CEQ is in force.
  fenriw_cq_modify_info m{};
  // The size given here differs from the ring's 64 entries to show that it has no effect while
  // cq_resize is clear. The overflow check isn't named as changed either, so the command must
  // repeat what the create set.
  m.ceq_change = 1;
  m.ceq_id = 7;
  m.cq_size = 4096;  // ignored without resize
  m.shadow_read_threshold = 9;
  m.cq_pa = cq_ring_.pa();
  ASSERT_EQ(fenriw_sc_cq_modify(&cq, &m, 12, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_MODIFY_CQ), FENRIW_OK);
  c = LastCommand();
  EXPECT_EQ(c.q[0], 64u);
  EXPECT_EQ(c.q[2], 9u);
  EXPECT_EQ((c.q[3] >> 24) & 0x7F, 7u);
  EXPECT_EQ((c.q[3] >> 43) & 1, 0u) << "no resize";
  EXPECT_EQ((c.q[3] >> 46) & 1, 1u) << "check overflow kept";
  // The software record has to agree with the engine after a modify: the size is still 64, but the
  // CEQ id is now 7. The resize below reads that 7 back from the record.
  EXPECT_EQ(cq.cq_uk.cq_size, 64u);
  EXPECT_EQ(cq.ceq_id, 7u);

  // Resize to a new ring.
  Dma bigger = Alloc(32 * 128, 256);
  // Clearing the request drops ceq_change and the id with it. The command for the resize must
  // therefore take CEQ 7 from the CQ record, not from this structure, where the id is now 0.
  m = fenriw_cq_modify_info{};
  m.cq_resize = 1;
  m.cq_size = 128;
  m.cq_pa = bigger.pa();
  // The new value alone isn't enough: check_overflow is 0 in the previous request too, and there
  // the check stayed on because this change flag was clear.
  m.check_overflow_change = 1;
  m.check_overflow = 0;
  ASSERT_EQ(fenriw_sc_cq_modify(&cq, &m, 13, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_MODIFY_CQ), FENRIW_OK);
  c = LastCommand();
  EXPECT_EQ(c.q[0], 128u);
  EXPECT_EQ(c.q[4], bigger.pa());
  EXPECT_EQ((c.q[3] >> 43) & 1, 1u);
  EXPECT_EQ((c.q[3] >> 46) & 1, 0u);
  EXPECT_EQ((c.q[3] >> 24) & 0x7F, 7u) << "CEQ kept";
  Look([&](const pe::PeFunction& f) { EXPECT_EQ(f.cqs.at(5).size, 128u); });

  ASSERT_EQ(fenriw_sc_cq_destroy(&cq, 14, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_DESTROY_CQ), FENRIW_OK);
  c = LastCommand();
  // The destroy names the CQ by its id and context alone; ring address and threshold go as zero
  // even though the record still holds them.
  EXPECT_EQ(c.q[4], 0u);
  EXPECT_EQ(c.q[2], 0u);
  EXPECT_EQ(c.q[1], Addr(&cq) >> 1);
  Look([&](const pe::PeFunction& f) { EXPECT_EQ(f.cqs.count(5), 0u); });
}

TEST_F(FenriwObjectsTest, CqInitDoorbellAndType) {
  SetPbleCount(5);
  struct Case {
    u8 is_pf;
    bool base;
    u8 type, virtual_map;
    u32 pbl, size;
    fenriw_status status;
    u32 doorbell;  // offset from the base, 0: none
    u8 want_type;
  };
  // The offset depends on is_pf: 0x4C4200 from the base when it is set, 0x2D000 when it is not.
  // Type 0 becomes 1, while 3 is kept. With five PBLEs, index 4 is the last accepted. The zeros at
  // the end of the refused rows are never compared.
  const Case cases[] = {
      {1, true, 0, 0, 0, 16, FENRIW_OK, 0x4C4200, 1},
      {0, true, 3, 0, 0, 16, FENRIW_OK, 0x2D000, 3},
      {1, false, 0, 0, 0, 16, FENRIW_OK, 0, 1},
      {1, true, 0, 1, 4, 16, FENRIW_OK, 0x4C4200, 1},
      {1, true, 0, 1, 5, 16, FENRIW_ERR_INVALID_PBLE_INDEX, 0, 0},
      {1, true, 0, 0, 0, 0, FENRIW_ERR_INVALID_SIZE, 0, 0},
  };
  // Kept because the loop overwrites the device's real register base; it also gives the base for
  // the expected doorbell addresses.
  const u32 base = hw_->hw_addr;
  for (const Case& c : cases) {
    dev_->is_pf = c.is_pf;
    hw_->hw_addr = c.base ? base : 0;
    fenriw_sc_cq cq{};
    fenriw_cq_init_info info{};
    info.dev = dev_.get();
    info.cq_type = c.type;
    info.virtual_map = c.virtual_map;
    info.first_pm_pbl_idx = c.pbl;
    info.ceq_id = 4;
    info.cq_uk_init_info.cq_size = c.size;
    info.cq_uk_init_info.cq_id = 3;
    EXPECT_EQ(fenriw_sc_cq_init(&cq, &info), c.status) << int(c.is_pf) << " " << c.pbl;
    if (c.status != FENRIW_OK) continue;
    // With no register base the doorbell must be 0, not the bare offset. A bare offset such as
    // 0x4C4200 would look like a usable address to a later check for zero.
    EXPECT_EQ(cq.cq_uk.cqe_alloc_reg, c.doorbell ? base + c.doorbell : 0u);
    EXPECT_EQ(cq.cq_type, c.want_type);
    EXPECT_EQ(cq.cq_uk.cq_id, 3u);
    EXPECT_EQ(cq.ceq_id, 4u);
    EXPECT_EQ(cq.cq_uk.tag, FENRIW_TAG_CQ);
  }
  // Later use of the device, tear-down included, needs the real register base and function type,
  // whatever the last row left.
  dev_->is_pf = 1;
  hw_->hw_addr = base;
}

TEST_F(FenriwObjectsTest, CqRangesRefusedBeforeAWqe) {
  SetPbleCount(4);
  struct Case {
    u32 id, ceq;
    fenriw_status status;
  };
  // 0x20000 is the first id that doesn't fit the 17 bits of the header's id field; 257 is one
  // above the highest CEQ id the check lets through.
  const Case cases[] = {{0x20000, 0, FENRIW_ERR_INVALID_CQ_ID},
                        {1, 257, FENRIW_ERR_INVALID_CEQ_ID}};
  for (const Case& c : cases) {
    fenriw_sc_cq& cq = MakeCq(c.id);
    cq.ceq_id = c.ceq;
    const u32 head = cqp_->sq_ring.head;
    EXPECT_EQ(fenriw_sc_cq_create(&cq, 0, 0, 1), c.status);
    // A refusal must come before a ring slot is claimed. If the head had moved, the slot would
    // hold an unfinished or old WQE that the next doorbell would give to the engine.
    EXPECT_EQ(cqp_->sq_ring.head, head);
  }
  fenriw_sc_cq& cq = MakeCq(2);
  fenriw_cq_modify_info m{};
  // Here the id is marked by ceq_valid, where the earlier modify used ceq_change; an id out of
  // range is refused on this path as well.
  m.ceq_valid = 1;
  m.ceq_id = 257;
  EXPECT_EQ(fenriw_sc_cq_modify(&cq, &m, 0, 0), FENRIW_ERR_INVALID_CEQ_ID);
  m = fenriw_cq_modify_info{};
  m.cq_resize = 1;
  m.virtual_map = 1;
  // The fake HMC has four PBLEs, so 4 is the first index past the end. The mapping is looked at
  // because this request resizes the ring to a virtually mapped one.
  m.first_pm_pbl_idx = 4;
  EXPECT_EQ(fenriw_sc_cq_modify(&cq, &m, 0, 0), FENRIW_ERR_INVALID_PBLE_INDEX);
}

TEST_F(FenriwObjectsTest, CcqDestroyWaitsOnTheTailOrRefusesOnAnError) {
  // The CQP's error bit set: the destroy is written but not posted.
  regs().Poke(FENRIW_PFPE_CQPTAIL, regs().Peek(FENRIW_PFPE_CQPTAIL) | FENRIW_CQPTAIL_ERROR);
  const size_t before = Commands().size();
  // The error status doesn't mean that nothing happened: the destroy WQE is already in the ring,
  // and just the doorbell was held back. The command count shows that the engine has not seen it.
  EXPECT_EQ(fenriw_sc_ccq_destroy(ccq_.get(), 0, 1), FENRIW_ERR_CQP_COMPL_ERROR);
  EXPECT_EQ(Commands().size(), before);
  // The error bit is cleared first, then the doorbell is rung by hand. That is enough to make the
  // engine take the waiting WQE, which proves the failed call had written a complete one.
  regs().Poke(FENRIW_PFPE_CQPTAIL, regs().Peek(FENRIW_PFPE_CQPTAIL) & ~FENRIW_CQPTAIL_ERROR);
  ASSERT_EQ(fenriw_sc_cqp_post_sq(cqp_.get()), FENRIW_OK);
  Look([&](const pe::PeFunction& f) { EXPECT_FALSE(f.ccq.has_value()); });
  const pe::PeCommand c = LastCommand();
  EXPECT_EQ(c.opcode(), FENRIW_CQP_OP_DESTROY_CQ);
  EXPECT_EQ(c.q[3] & 0x1FFFF, 0u);
}

// ---- Event queues ----

TEST_F(FenriwObjectsTest, CeqAndAeqInitBounds) {
  struct Case {
    u32 elems, id;
    fenriw_status status;
  };
  // A CEQ holds 1 to 0x1FFFF entries and its id must be below 256, so 255 passes and 256 is
  // refused.
  for (const Case& c : {Case{1, 0, FENRIW_OK}, Case{0x1FFFF, 255, FENRIW_OK},
                        Case{0, 0, FENRIW_ERR_INVALID_SIZE},
                        Case{0x20000, 0, FENRIW_ERR_INVALID_SIZE},
                        Case{8, 256, FENRIW_ERR_INVALID_CEQ_ID}}) {
    fenriw_sc_ceq ceq{};
    fenriw_ceq_init_info info{};
    info.dev = dev_.get();
    info.elem_cnt = c.elems;
    info.ceq_id = c.id;
    EXPECT_EQ(fenriw_sc_ceq_init(&ceq, &info), c.status) << c.elems << " " << c.id;
    if (c.status == FENRIW_OK) {
      // A successful init enters the record in the device's table under its id. The record is a
      // local of this iteration, so the slot is cleared again before the record goes out of scope.
      EXPECT_EQ(dev_->ceq[c.id], &ceq);
      EXPECT_EQ(ceq.polarity, 1);
      dev_->ceq[c.id] = nullptr;
    }
  }
  // The same Case type serves here, but the id is unused since an AEQ has none. The limit is
  // higher than a CEQ's: 0x7FFFF entries pass and 0x80000 do not.
  for (const Case& c : {Case{0x7FFFF, 0, FENRIW_OK}, Case{0x80000, 0, FENRIW_ERR_INVALID_SIZE},
                        Case{0, 0, FENRIW_ERR_INVALID_SIZE}}) {
    fenriw_sc_aeq aeq{};
    fenriw_aeq_init_info info{};
    info.dev = dev_.get();
    info.elem_cnt = c.elems;
    EXPECT_EQ(fenriw_sc_aeq_init(&aeq, &info), c.status) << c.elems;
    // As with the CEQ table, the device must not keep a pointer to the local record after the
    // iteration ends.
    dev_->aeq = nullptr;
  }
}

TEST_F(FenriwObjectsTest, CceqCreateAndDestroyRestoreTheSdHook) {
  // A CEQ entry is 8 bytes, so 64 entries take 512 bytes.
  Dma ring = Alloc(8 * 64, 256);
  fenriw_sc_ceq ceq{};
  fenriw_ceq_init_info info{};
  info.dev = dev_.get();
  info.ceqe_base = ring.q();
  info.ceqe_pa = ring.pa();
  info.elem_cnt = 64;
  info.ceq_id = 0;
  info.qword7_value = 0x11;
  ASSERT_EQ(fenriw_sc_ceq_init(&ceq, &info), FENRIW_OK);
  ASSERT_EQ(fenriw_sc_cceq_create(&ceq, 3), FENRIW_OK);
  // No Wait is needed before this read: the CCEQ create returns with the command already taken by
  // the engine.
  pe::PeCommand c = LastCommand();
  EXPECT_EQ(c.opcode(), FENRIW_CQP_OP_CREATE_CEQ);
  EXPECT_EQ(c.q[2], 64u);
  EXPECT_EQ(c.q[4], ring.pa());
  EXPECT_EQ(c.q[7], 0x11u);
  Look([&](const pe::PeFunction& f) { EXPECT_EQ(f.ceqs.count(0), 1u); });

  ASSERT_EQ(fenriw_sc_ceq_destroy(&ceq, 4, 1), FENRIW_OK);
  // The destroy only posts; the done call is what confirms that the engine finished, and it is
  // after this second step that the hook is checked to be the variant without a CCQ.
  ASSERT_EQ(fenriw_sc_cceq_destroy_done(&ceq), FENRIW_OK);
  EXPECT_EQ(cqp_->process_cqp_sds, &fenriw_update_sds_noccq);
  c = LastCommand();
  EXPECT_EQ(c.opcode(), FENRIW_CQP_OP_DESTROY_CEQ);
  EXPECT_EQ(c.q[4], 0u) << "the ring address goes with the create only";
  Look([&](const pe::PeFunction& f) { EXPECT_EQ(f.ceqs.count(0), 0u); });
}

TEST_F(FenriwObjectsTest, CeqEntriesNameValidCqsOnly) {
  // Two entries are enough to reach the wrap with one pass. This CEQ is never created on the
  // engine, so the test writes the entries itself and nothing else touches the ring.
  Dma ring = Alloc(8 * 2, 64);
  fenriw_sc_ceq ceq{};
  fenriw_ceq_init_info info{};
  info.dev = dev_.get();
  info.ceqe_base = ring.q();
  info.ceqe_pa = ring.pa();
  info.elem_cnt = 2;
  ASSERT_EQ(fenriw_sc_ceq_init(&ceq, &info), FENRIW_OK);
  fenriw_sc_cq& cq = MakeCq(9);
  EXPECT_EQ(fenriw_sc_process_ceq(dev_.get(), &ceq), nullptr) << "empty ring";

  // A record that is not a CQ: refused and left in place.
  fenriw_sc_cq bogus = cq;
  bogus.cq_uk.tag = 0;
  // An entry is the valid bit in bit 63 over the record's address shifted right by one. The valid
  // bit matches the starting polarity of 1, so the tag is the sole reason to refuse this entry.
  ring.q()[0] = (u64{1} << 63) | (Addr(&bogus) >> 1);
  EXPECT_EQ(fenriw_sc_process_ceq(dev_.get(), &ceq), nullptr);
  // Asked twice because a refused entry isn't consumed: the tail stays at 0 and the second call
  // meets the same entry again. It blocks the queue until it is overwritten, as happens next.
  EXPECT_EQ(fenriw_sc_process_ceq(dev_.get(), &ceq), nullptr);
  EXPECT_EQ(ceq.ceq_ring.tail, 0u);

  ring.q()[0] = (u64{1} << 63) | (Addr(&cq) >> 1);
  ring.q()[1] = (u64{1} << 63) | (Addr(&cq) >> 1);
  EXPECT_EQ(fenriw_sc_process_ceq(dev_.get(), &ceq), &cq);
  EXPECT_EQ(fenriw_sc_process_ceq(dev_.get(), &ceq), &cq);
  // After two entries in a ring of two the tail is back at 0 and the expected polarity has flipped
  // from 1 to 0. Both slots still carry valid bit 1, which now marks them as read, so the next
  // call returns null.
  EXPECT_EQ(ceq.ceq_ring.tail, 0u);
  EXPECT_EQ(ceq.polarity, 0) << "wrapped";
  EXPECT_EQ(fenriw_sc_process_ceq(dev_.get(), &ceq), nullptr) << "old pass";
  // One acknowledgement reaches the engine per returned CQ, two in all. The refused entries caused
  // none.
  Look([&](const pe::PeFunction& f) {
    ASSERT_EQ(f.cq_acks.size(), 2u);
    EXPECT_EQ(f.cq_acks[0], 9u);
  });
}

// A device whose control queue pair is not there takes no request: an
// error, no crash.
TEST_F(FenriwObjectsTest, RequestsWithoutAControlQueuePairAreRefused) {
  Dma ring = Alloc(16 * 32, 256);
  fenriw_sc_aeq aeq{};
  fenriw_aeq_init_info info{};
  info.dev = dev_.get();
  info.aeqe_base = ring.q();
  info.aeq_elem_pa = ring.pa();
  info.elem_cnt = 32;
  // The init has to succeed while the control queue pair is still in place, so the failures below
  // can come from nothing but its absence.
  ASSERT_EQ(fenriw_sc_aeq_init(&aeq, &info), FENRIW_OK);
  fenriw_sc_cqp* const cqp = dev_->cqp;
  // Taken away just for the two calls and put back after them, since tear-down and the fixture's
  // helpers still need it.
  dev_->cqp = nullptr;
  // The test fixes no particular status for the create, just that it fails; the done call must
  // answer with the bad-pointer status.
  EXPECT_NE(fenriw_sc_aeq_create(&aeq, 0, 1), FENRIW_OK);
  EXPECT_EQ(fenriw_sc_aeq_create_done(&aeq), FENRIW_ERR_BAD_PTR);
  dev_->cqp = cqp;
}

TEST_F(FenriwObjectsTest, AeqEntriesDecodeBySource) {
  Dma ring = Alloc(16 * 32, 256);
  fenriw_sc_aeq aeq{};
  fenriw_aeq_init_info info{};
  info.dev = dev_.get();
  info.aeqe_base = ring.q();
  info.aeq_elem_pa = ring.pa();
  info.elem_cnt = 32;
  ASSERT_EQ(fenriw_sc_aeq_init(&aeq, &info), FENRIW_OK);
  ASSERT_EQ(fenriw_sc_aeq_create(&aeq, 0, 1), FENRIW_OK);
  ASSERT_EQ(fenriw_sc_aeq_create_done(&aeq), FENRIW_OK);
  EXPECT_EQ(LastCommand().q[4], ring.pa());

  // One row per source value. The small fields are the flags the decoder should raise,
  // wqe_from_entry says whether the WQE index comes out of the entry, and ctx says how qword 0
  // turns into the completion context.
  struct Case {
    u32 source;
    u8 qp, cq, sq, in_rd, out_rd;
    bool wqe_from_entry;
    int ctx;  // 0 none, 1 qword 0, 2 qword 0 << 1
  };
  // The sources group by what they report on. Two of them, 2 and 14, name a CQ, whose context is
  // an address shifted right by one, so the decoder shifts it back: 0x123456789ABC becomes
  // 0x2468ACF13578. QP sources pass the value through unchanged, and 0, 4, 8 and 12 yield no
  // context.
  const Case cases[] = {
      {1, 1, 0, 0, 0, 0, true, 1},   {3, 1, 0, 0, 0, 0, true, 1},
      {2, 0, 1, 0, 0, 0, false, 2},  {14, 0, 1, 0, 0, 0, false, 2},
      {5, 1, 0, 1, 0, 0, true, 1},   {7, 1, 0, 1, 0, 0, true, 1},
      {9, 1, 0, 0, 1, 0, false, 1},  {11, 1, 0, 0, 1, 0, false, 1},
      {13, 1, 0, 0, 0, 1, false, 1}, {15, 1, 0, 0, 0, 1, false, 1},
      {0, 0, 0, 0, 0, 0, false, 0},  {4, 0, 0, 0, 0, 0, false, 0},
      {8, 0, 0, 0, 0, 0, false, 0},  {12, 0, 0, 0, 0, 0, false, 0},
  };
  const u64 ctx = 0x0000123456789ABCull;
  for (const Case& c : cases) {
    // Fields in qword 1: the QP or CQ id from bit 0, the WQE index from 18, overflow at 33, the
    // event id from 34, the source from 50, the iWARP state from 54, the TCP state from 57 and the
    // Q2 state from 61. The valid bit isn't among them; it is the engine's to supply on injection.
    const u64 q1 = u64{0x2A5} | (u64{0x155} << 18) | (u64{1} << 33) | (u64{0xBEEF} << 34) |
                   (u64{c.source} << 50) | (u64{5} << 54) | (u64{9} << 57) | (u64{2} << 61);
    ASSERT_TRUE(pe().InjectAeqEntry(0, ctx, q1));
    fenriw_aeqe_info e{};
    // A marker that shows whether the decoder writes the index at all. For CQ sources it must
    // survive as 0x77; for the other sources without an index from the entry it must be replaced
    // by 0.
    e.wqe_idx = 0x77;
    ASSERT_EQ(fenriw_sc_get_next_aeqe(&aeq, &e), FENRIW_OK) << c.source;
    EXPECT_EQ(e.qp_cq_id, 0x2A5u);
    EXPECT_EQ(e.ae_id, 0xBEEF);
    EXPECT_EQ(e.iwarp_state, 5);
    EXPECT_EQ(e.tcp_state, 9);
    EXPECT_EQ(e.q2_data_written, 2);
    EXPECT_EQ(e.aeqe_overflow, 1);
    EXPECT_EQ(e.qp, c.qp) << c.source;
    EXPECT_EQ(e.cq, c.cq) << c.source;
    EXPECT_EQ(e.sq, c.sq) << c.source;
    EXPECT_EQ(e.in_rdrsp_wr, c.in_rd) << c.source;
    EXPECT_EQ(e.out_rdrsp, c.out_rd) << c.source;
    const u16 wqe = c.wqe_from_entry ? 0x155 : (c.cq ? 0x77 : 0);
    EXPECT_EQ(e.wqe_idx, wqe) << c.source;
    const u64 want_ctx = c.ctx == 0 ? 0 : c.ctx == 1 ? ctx : ctx << 1;
    EXPECT_EQ(e.compl_ctx, want_ctx) << c.source;
  }
  fenriw_aeqe_info e{};
  // Fourteen events went into a ring of 32 and each was read straight away, so nothing may be left
  // and the ring has not wrapped yet.
  EXPECT_EQ(fenriw_sc_get_next_aeqe(&aeq, &e), FENRIW_ERR_QUEUE_EMPTY);

  // Up to 255 entries can be given back in one call. The total of 255 at the engine shows that the
  // refused 256 wrote nothing to the register.
  EXPECT_EQ(fenriw_sc_repost_aeq_entries(dev_.get(), 255), FENRIW_OK);
  EXPECT_EQ(fenriw_sc_repost_aeq_entries(dev_.get(), 256), FENRIW_ERR_INVALID_SIZE);
  Look([&](const pe::PeFunction& f) { EXPECT_EQ(f.aeq_given_back, 255u); });

  ASSERT_EQ(fenriw_sc_aeq_destroy(&aeq, 0, 1), FENRIW_OK);
  ASSERT_EQ(fenriw_sc_aeq_destroy_done(&aeq), FENRIW_OK);
  Look([&](const pe::PeFunction& f) { EXPECT_FALSE(f.aeq.has_value()); });
}

// ---- Queue pairs ----

class FenriwQpTest : public FenriwObjectsTest {
 protected:
  void SetUp() override {
    FenriwObjectsTest::SetUp();
    // A fatal assertion inside the base SetUp returns from that function alone, not from this one.
    // Without this test the lines below would go on with a device that never came up.
    if (HasFatalFailure()) return;
    ASSERT_EQ(fenriw_sc_pd_init(dev_.get(), &pd_, 3), FENRIW_OK);
    // One page serves both queues. The SQ takes the first half, 64 units of 32 bytes or 2048
    // bytes, and the RQ begins right after it, at qword 256, which is the same 2048 bytes that
    // rq_pa adds.
    ring_ = Alloc(4096, 4096);
    hctx_ = Alloc(FENRIW_QP_CTX_SIZE, 256);
    shadow_ = Alloc(64, 64);
    qp_ = fenriw_sc_qp{};
    qp_.qp_uk.tag = FENRIW_TAG_QP;
    qp_.qp_uk.qp_id = 6;
    qp_.qp_uk.sq_base = ring_.q();
    qp_.qp_uk.rq_base = ring_.q() + 256;
    // Head and tail both start at 1, so the queue is empty but slot 0 is kept out of use. The
    // engine requests in a later test write to that slot directly.
    qp_.qp_uk.sq_ring = fenriw_ring{1, 1, 64};
    qp_.qp_uk.rq_ring = fenriw_ring{0, 0, 16};
    qp_.qp_uk.rq_size = 16;
    qp_.qp_uk.swqe_polarity = 1;
    qp_.dev = dev_.get();
    qp_.pd = &pd_;
    qp_.sq_pa = ring_.pa();
    qp_.rq_pa = ring_.pa() + 2048;
    qp_.hw_host_ctx_pa = hctx_.pa();
    qp_.shadow_area_pa = shadow_.pa();
    qp_.qp_type = 1;
    // The hardware size is a power-of-two code over units of 32 bytes, where 4 << code gives the
    // units: code 4 is 64 units and code 2 is 16, matching the two rings above.
    qp_.hw_sq_size = 4;
    qp_.hw_rq_size = 2;
  }

  // Creates QP 6 on the engine and waits until it is known there, which the modify, flush and
  // suspend tests need first. Since it asserts inside a helper, callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop when it fails.
  void Create() {
    const u8 create[6] = {1, 0, 0, 0, 0, 0};
    ASSERT_EQ(fenriw_sc_qp_create(&qp_, create, 1, 1), FENRIW_OK);
    ASSERT_EQ(Wait(FENRIW_CQP_OP_CREATE_QP), FENRIW_OK);
  }

  fenriw_sc_pd pd_{};
  fenriw_sc_qp qp_{};
  Dma ring_, hctx_, shadow_;
};

TEST_F(FenriwQpTest, InitDoorbellSizesAndPbleIndices) {
  SetPbleCount(10);
  struct Case {
    u8 is_pf;
    bool base;
    u8 virtual_map;
    u64 sq_pa, rq_pa;
    fenriw_status status;
    u32 doorbell;
  };
  // With virtual_map set, sq_pa and rq_pa are PBLE indices instead of addresses, so 9 passes and
  // 10 does not, for either queue. The row with 1 << 32 guards the width of the comparison: cut to
  // 32 bits it would become index 0 and be accepted.
  const Case cases[] = {
      {1, true, 0, 0x1000, 0x2000, FENRIW_OK, 0x4E3000},
      {0, true, 0, 0x1000, 0x2000, FENRIW_OK, 0x30000},
      {1, false, 0, 0x1000, 0x2000, FENRIW_OK, 0},
      {1, true, 1, 9, 9, FENRIW_OK, 0x4E3000},
      {1, true, 1, 10, 0, FENRIW_ERR_INVALID_PBLE_INDEX, 0},
      {1, true, 1, 0, 10, FENRIW_ERR_INVALID_PBLE_INDEX, 0},
      {1, true, 1, u64{1} << 32, 0, FENRIW_ERR_INVALID_PBLE_INDEX, 0},
  };
  const u32 base = hw_->hw_addr;
  dev_->qs_handle = 0x155;
  dev_->exception_lan_queue = 0x7;
  for (const Case& c : cases) {
    dev_->is_pf = c.is_pf;
    hw_->hw_addr = c.base ? base : 0;
    // The tracking arrays are sized to match sq_size and rq_size below, as the init is handed bare
    // pointers with no length.
    std::vector<u64> sq_ids(8), rq_ids(16);
    fenriw_sc_qp qp{};
    fenriw_qp_init_info info{};
    info.pd = &pd_;
    info.sq_pa = c.sq_pa;
    info.rq_pa = c.rq_pa;
    info.virtual_map = c.virtual_map;
    info.qp_uk_init_info.sq = ring_.q();
    info.qp_uk_init_info.rq = ring_.q() + 256;
    info.qp_uk_init_info.sq_wrtrk_array = sq_ids.data();
    info.qp_uk_init_info.rq_wrid_array = rq_ids.data();
    info.qp_uk_init_info.shadow_area = shadow_.q();
    info.qp_uk_init_info.qp_id = 7;
    info.qp_uk_init_info.sq_size = 8;
    info.qp_uk_init_info.rq_size = 16;
    info.qp_uk_init_info.max_sq_frag_cnt = 1;
    info.qp_uk_init_info.max_rq_frag_cnt = 3;
    EXPECT_EQ(fenriw_sc_qp_init(&qp, &info), c.status) << c.sq_pa << " " << c.rq_pa;
    if (c.status != FENRIW_OK) continue;
    EXPECT_EQ(qp.qp_uk.wqe_alloc_reg, c.doorbell ? base + c.doorbell : 0u);
    EXPECT_EQ(qp.dev, dev_.get());
    EXPECT_EQ(qp.qp_type, 1) << "default type";
    EXPECT_EQ(qp.hw_qp_state, 0xFFFFFFFFu);
    EXPECT_EQ(qp.hw_sq_size, 1) << "8 units";
    // Three receive fragments need a 64-byte WQE, so 16 of them fill 1024 bytes, which is 32
    // units, and 4 << 3 = 32. The send queue has one fragment per WQE: 8 units, and 4 << 1 = 8.
    EXPECT_EQ(qp.hw_rq_size, 3) << "16 WQEs of 64 bytes: 32 units";
    EXPECT_EQ(qp.qs_handle, 0x155);
    EXPECT_EQ(qp.exception_lan_queue, 0x7);
  }
  dev_->is_pf = 1;
  hw_->hw_addr = base;
}

TEST_F(FenriwQpTest, FastRegisterLayoutAndFullQueue) {
  std::vector<u64> sq_ids(4), rq_ids(4);
  fenriw_sc_qp qp{};
  fenriw_qp_init_info info{};
  info.pd = &pd_;
  info.qp_uk_init_info.sq = ring_.q();
  info.qp_uk_init_info.rq = ring_.q() + 256;
  info.qp_uk_init_info.sq_wrtrk_array = sq_ids.data();
  info.qp_uk_init_info.rq_wrid_array = rq_ids.data();
  info.qp_uk_init_info.shadow_area = shadow_.q();
  info.qp_uk_init_info.qp_id = 8;
  info.qp_uk_init_info.sq_size = 4;
  info.qp_uk_init_info.rq_size = 4;
  info.qp_uk_init_info.max_sq_frag_cnt = 1;
  info.qp_uk_init_info.max_rq_frag_cnt = 1;
  // The init derives the doorbell address from this base, so 0 leaves the QP without one. The base
  // is put back right after the init, because the rest of the device still works through it.
  hw_->hw_addr = 0;  // no doorbell: the post writes nothing to the engine
  ASSERT_EQ(fenriw_sc_qp_init(&qp, &info), FENRIW_OK);
  hw_->hw_addr = RegisterBase();

  fenriw_fast_reg_stag_info fr{};
  fr.wr_id = 0x1234;
  fr.va = 0xAAAABBBBCCCC;
  fr.total_len = 0x123456789;
  fr.first_pm_pbl_index = 0xABCDEF1;
  fr.qword2_low = 0x11223344;
  fr.qword2_mid = 0x5566;
  fr.bits46_47 = 2;
  fr.chunk_size = 1;
  fr.stag_idx = 0x42;
  fr.stag_key = 0x9;
  fr.access_rights = 0x1F;
  fr.flag61 = 1;
  // Taken before the call, since the post moves the head; the WQE lands in the slot the head named
  // beforehand.
  const u32 head = qp.qp_uk.sq_ring.head;
  ASSERT_EQ(fenriw_sc_mr_fast_register(&qp, &fr, 0), FENRIW_OK);
  // A fast register takes a single unit of four qwords, so slot numbers turn into qword offsets by
  // a factor of 4.
  const u64* w = ring_.q() + 4 * head;
  EXPECT_EQ(sq_ids[head], 0x1234u);
  EXPECT_EQ(w[0], 0xAAAABBBBCCCCull);
  // The PBLE index is split over two qwords. For 0xABCDEF1 the upper part, 0xABC, takes the low 12
  // bits of qword 1, and 0xDEF1 goes to the top of qword 2. The length gives up its own low 12
  // bits for this: 0x123456789 is sent as 0x123456000, and the qword reads 0x123456ABC.
  EXPECT_EQ(w[1], u64{0xABC} | (u64{0x123456789} & ~u64{0xFFF}));
  EXPECT_EQ(w[2], u64{0x11223344} | (u64{0x5566} << 32) | (u64{0xDEF1} << 48));
  EXPECT_EQ(w[3], u64{0x9} | (u64{0x42} << 8) | (u64{9} << 32) | (u64{1} << 44) |
                      (u64{2} << 46) | (u64{0x1F} << 48) | (u64{1} << 61) | (u64{1} << 63));

  // Fill the send queue, then one more is refused and writes nothing.
  int taken = 1;
  // The loop stops at the first refusal. The bound of 8 is well above the four units of this queue
  // and is there so that a missing full check fails the test instead of looping forever.
  while (fenriw_sc_mr_fast_register(&qp, &fr, 0) == FENRIW_OK) {
    ASSERT_LT(++taken, 8);
  }
  EXPECT_EQ(fenriw_sc_mr_fast_register(&qp, &fr, 0), FENRIW_ERR_QP_TOOMANY_WRS_POSTED);
  const fenriw_ring before = qp.qp_uk.sq_ring;
  // The copy covers the whole send queue, 4 units of 32 bytes. Together with the changed wr_id
  // this catches a refused post that has already touched either the ring or the tracking array.
  std::vector<u8> snapshot(ring_.bytes(), ring_.bytes() + 4 * 32);
  fr.wr_id = 0x9999;
  EXPECT_EQ(fenriw_sc_mr_fast_register(&qp, &fr, 0), FENRIW_ERR_QP_TOOMANY_WRS_POSTED);
  EXPECT_EQ(qp.qp_uk.sq_ring.head, before.head);
  EXPECT_EQ(std::memcmp(snapshot.data(), ring_.bytes(), snapshot.size()), 0);
  for (u64 id : sq_ids) EXPECT_NE(id, 0x9999u);
}

TEST_F(FenriwQpTest, CreateRefusesIdsOutOfRange) {
  const u8 create[6] = {};
  // Both ends of the range: id 0 isn't accepted, and 0x40000 is the first value beyond 18 bits.
  // The highest valid id, 0x3FFFF, is tried after the loop without posting, so the engine never
  // gets such a QP.
  for (u32 id : {0u, 0x40000u}) {
    qp_.qp_uk.qp_id = id;
    const u32 head = cqp_->sq_ring.head;
    EXPECT_EQ(fenriw_sc_qp_create(&qp_, create, 0, 1), FENRIW_ERR_INVALID_QP_ID) << id;
    EXPECT_EQ(cqp_->sq_ring.head, head);
  }
  qp_.qp_uk.qp_id = 0x3FFFF;
  EXPECT_EQ(fenriw_sc_qp_create(&qp_, create, 0, 0), FENRIW_OK);
}

TEST_F(FenriwQpTest, HostContextComesBackThroughTheUpload) {
  fenriw_tcp_offload_info tcp{};
  // Different values in neighbouring fields, here 1 to 11 and 0x1000 upwards for the words, let
  // the checks below tell a misplaced field from a correct one.
  for (int i = 0; i < 11; i++) tcp.byte[i] = static_cast<u8>(i + 1);
  tcp.port1 = 0x1234;
  tcp.port2 = 0x5678;
  tcp.addr1[3] = 0xC0A80001;
  tcp.addr2[3] = 0xC0A80002;
  tcp.value4 = 0xABCDE;
  for (int i = 0; i < 15; i++) tcp.word[i] = 0x1000u + i;
  tcp.byte15 = 0x3F;
  fenriw_iwarp_offload_info iw{};
  iw.field1 = 0x1FF;
  iw.field2 = 0x155;
  iw.field3 = 0x7FFF;
  iw.field6 = 0x42;
  iw.field17 = 0x99;
  iw.field16 = 1;
  qp_.q2_pa = 0xDEAD000;
  fenriw_qp_host_ctx_info info{};
  info.qp_compl_ctx = Addr(&qp_);
  info.tcp_info = &tcp;
  info.iwarp_info = &iw;
  info.tcp_info_valid = 1;
  info.iwarp_info_valid = 1;
  info.send_cq_num = 5;
  info.rcv_cq_num = 0x1FFFF;
  info.ctx_value = 0x3FF;
  u64* ctx = hctx_.q();
  // The context is filled in before the QP is created, because the create points the engine at
  // this buffer. The ports and completion context checked at the end are what the engine took from
  // it.
  ASSERT_EQ(fenriw_sc_qp_setctx(&qp_, ctx, &info), FENRIW_OK);
  EXPECT_EQ(ctx[1], qp_.sq_pa);
  EXPECT_EQ(ctx[3], u64{8} | (u64{2} << 8) | (u64{4} << 12) | (u64{9} << 16) | (u64{1} << 23) |
                        (u64{11} << 24) | (u64{0x1234} << 32) | (u64{0x5678} << 48));
  EXPECT_EQ(ctx[4], 0xC0A80001u) << "address word 3 in the low half";
  EXPECT_EQ(ctx[9], u64{0x1000} | (u64{0x1001} << 32));
  EXPECT_EQ(ctx[16], u64{0x100E} | (u64{0x3F} << 48));
  EXPECT_EQ(ctx[17], u64{5} | (u64{0x1FFFF} << 32));
  EXPECT_EQ(ctx[18], 0xDEAD000u);
  EXPECT_EQ(ctx[19], 0x99u);
  EXPECT_EQ(ctx[20], u64{0x42} | (u64{1} << 30) | (u64{0x1FF} << 33) | (u64{0x155} << 48));
  // Unlike a CQ's context, this address goes in unshifted.
  EXPECT_EQ(ctx[21], Addr(&qp_)) << "the whole completion context";
  EXPECT_EQ(ctx[23], 0xC0A80002u);

  ASSERT_NO_FATAL_FAILURE(Create());
  Dma back = Alloc(FENRIW_QP_CTX_SIZE, 256);
  fenriw_qp_upload_info up{};
  up.buf_pa = back.pa();
  up.qp_id = 6;
  up.qp_type = 1;
  ASSERT_EQ(fenriw_sc_qp_upload_context(dev_.get(), &up, 2, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_UPLOAD_CONTEXT), FENRIW_OK);
  // Compares the full context, so qwords that have no check of their own above are covered by the
  // round trip as well.
  EXPECT_EQ(std::memcmp(back.bytes(), hctx_.bytes(), FENRIW_QP_CTX_SIZE), 0);
  Look([&](const pe::PeFunction& f) {
    ASSERT_EQ(f.qps.count(6), 1u);
    EXPECT_EQ(f.qps.at(6).local_port, 0x1234);
    EXPECT_EQ(f.qps.at(6).peer_port, 0x5678);
    EXPECT_EQ(f.qps.at(6).completion_context, Addr(&qp_));
  });
}

TEST_F(FenriwQpTest, AbsentRecordsLeaveTheirQwords) {
  // The 0xEE fill makes untouched qwords recognisable. With neither the TCP nor the iWARP record
  // marked valid, the qwords they own must keep it, while those that describe the QP itself are
  // written all the same.
  std::memset(hctx_.bytes(), 0xEE, FENRIW_QP_CTX_SIZE);
  fenriw_qp_host_ctx_info info{};
  info.qp_compl_ctx = 1;
  ASSERT_EQ(fenriw_sc_qp_setctx(&qp_, hctx_.q(), &info), FENRIW_OK);
  for (int q : {4, 5, 6, 8, 9, 15, 16, 18, 19, 20, 23, 24, 25, 30}) {
    EXPECT_EQ(hctx_.q()[q], 0xEEEEEEEEEEEEEEEEull) << q;
  }
  for (int q : {0, 1, 2, 3, 7, 17, 21, 22}) EXPECT_NE(hctx_.q()[q], 0xEEEEEEEEEEEEEEEEull) << q;
}

TEST_F(FenriwQpTest, ModifyTerminationFlags) {
  ASSERT_NO_FATAL_FAILURE(Create());
  struct Case {
    u8 state, term1, term2, flags;
  };
  // The two termination lengths become bits 56 and 57 of qword 3, so both give 3, the first alone
  // 1 and the second alone 2. They count just for a move to state 5: in the rows for states 2 and
  // 6 both are requested and the field must still be 0.
  const Case cases[] = {{5, 1, 1, 3}, {5, 1, 0, 1}, {5, 0, 1, 2}, {5, 0, 0, 0},
                        {2, 1, 1, 0}, {6, 1, 1, 0}};
  for (const Case& c : cases) {
    fenriw_qp_modify_info m{};
    m.next_iwarp_state = c.state;
    m.termlen1 = c.term1;
    m.termlen2 = c.term2;
    m.value1 = 0x3FFF;
    m.value2 = 0xF;
    m.flag42 = m.flag55 = m.flag46 = 1;
    ASSERT_EQ(fenriw_sc_qp_modify(&qp_, &m, 0, 1), FENRIW_OK);
    ASSERT_EQ(Wait(FENRIW_CQP_OP_MODIFY_QP), FENRIW_OK);
    const pe::PeCommand cmd = LastCommand();
    EXPECT_EQ((cmd.q[3] >> 56) & 3, c.flags) << int(c.state) << int(c.term1) << int(c.term2);
    EXPECT_EQ((cmd.q[3] >> 60) & 7, c.state);
    EXPECT_EQ(cmd.q[1], (u64{0x3FFF} << 32) | (u64{0xF} << 48));
    // Bit 43 is in the mask although no flag for it was set, so the comparison also proves that it
    // stays clear.
    EXPECT_EQ(cmd.q[3] & ((1ull << 42) | (1ull << 55) | (1ull << 46) | (1ull << 43)),
              (1ull << 42) | (1ull << 55) | (1ull << 46));
    Look([&](const pe::PeFunction& f) { EXPECT_EQ(f.qps.at(6).term_flags, c.flags); });
  }
}

TEST_F(FenriwQpTest, FlushIsPostedOncePerQueue) {
  ASSERT_NO_FATAL_FAILURE(Create());
  fenriw_qp_flush_info fl{};
  // The receive codes are filled in below even though no receive flush is requested; they must not
  // show up in the command.
  fl.sq = 1;
  fl.userflushcode = 1;
  fl.sq_major_code = 0x11;
  fl.sq_minor_code = 0x22;
  fl.rq_major_code = 0x33;
  fl.rq_minor_code = 0x44;
  fl.generate_ae = 1;
  fl.ae_code = 0x555;
  fl.ae_source = 3;
  ASSERT_EQ(fenriw_sc_qp_flush_wqes(&qp_, &fl, 0, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_FLUSH_WQES), FENRIW_OK);
  pe::PeCommand c = LastCommand();
  EXPECT_EQ(c.q[1], u64{0x555} | (u64{3} << 16));
  EXPECT_EQ(c.q[2], u64{0x22} | (u64{0x11} << 16)) << "only the SQ half";
  // Read from bit 59 upwards, 0xB means event set, user codes set, RQ clear, SQ set. Bit 61 stands
  // for the RQ and bit 62 for the SQ.
  EXPECT_EQ((c.q[3] >> 59) & 0xF, 0xBu) << "event, user codes, SQ";

  const size_t taken = Commands().size();
  const u32 head = cqp_->sq_ring.head;
  // A repeated flush counts as success, so callers needn't track it themselves. What was already
  // flushed is remembered in the QP record.
  EXPECT_EQ(fenriw_sc_qp_flush_wqes(&qp_, &fl, 0, 1), FENRIW_OK);
  EXPECT_EQ(cqp_->sq_ring.head, head) << "a second SQ flush takes no WQE";
  // The send flush is still requested along with this one. As it has been done before, the command
  // must carry the receive half by itself, and the two calls together add one command.
  fl.rq = 1;
  ASSERT_EQ(fenriw_sc_qp_flush_wqes(&qp_, &fl, 0, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_FLUSH_WQES), FENRIW_OK);
  c = LastCommand();
  EXPECT_EQ(Commands().size(), taken + 1);
  EXPECT_EQ(c.q[2], (u64{0x44} << 32) | (u64{0x33} << 48));
  EXPECT_EQ((c.q[3] >> 61) & 3, 1u) << "RQ only";
}

TEST_F(FenriwQpTest, SuspendResumeAndDestroy) {
  ASSERT_NO_FATAL_FAILURE(Create());
  // Set on the record after the create, so the resume must read the handle when it is called; that
  // is the value expected in its qword 2.
  qp_.qs_handle = 0xBEEF;
  ASSERT_EQ(fenriw_sc_suspend_qp(cqp_.get(), &qp_, 0), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_SUSPEND_QP), FENRIW_OK);
  Look([&](const pe::PeFunction& f) { EXPECT_TRUE(f.qps.at(6).suspended); });
  ASSERT_EQ(fenriw_sc_resume_qp(cqp_.get(), &qp_, 0), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_RESUME_QP), FENRIW_OK);
  EXPECT_EQ(LastCommand().q[2], 0xBEEFu);
  Look([&](const pe::PeFunction& f) { EXPECT_FALSE(f.qps.at(6).suspended); });
  ASSERT_EQ(fenriw_sc_qp_destroy(&qp_, 0, 1, 0, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_DESTROY_QP), FENRIW_OK);
  const pe::PeCommand c = LastCommand();
  EXPECT_EQ((c.q[3] >> 54) & 3, 2u) << "flag 2 in bit 55";
  EXPECT_EQ(c.q[2], hctx_.pa());
  Look([&](const pe::PeFunction& f) { EXPECT_EQ(f.qps.count(6), 0u); });
}

TEST_F(FenriwQpTest, EngineRequestsWriteSlotZero) {
  u8 buffer[16];
  fenriw_sc_send_lsmm(&qp_, buffer, 40, 0x1234);
  // All three requests write the same slot 0 in turn, so this one pointer shows each result. The
  // checks must follow their call directly, before the next one overwrites the slot.
  const u64* w = ring_.q();
  EXPECT_EQ(w[0], Addr(buffer)) << "the whole buffer address";
  EXPECT_EQ(w[1], u64{40} | (u64{0x1234} << 32));
  EXPECT_EQ(w[3], (u64{3} << 32) | (3ull << 58) | (1ull << 63));
  fenriw_sc_send_rtr(&qp_, 1);
  EXPECT_EQ(w[1], u64{0xABCD} << 32);
  EXPECT_EQ(w[3], u64{0x1234} | (u64{1} << 32) | (1ull << 63));
  // With polarity 0 the valid bit is also 0, so a plain request has no bit left to set. The zero
  // result therefore also shows that the values written by the previous request were cleared.
  qp_.qp_uk.swqe_polarity = 0;
  fenriw_sc_send_rtr(&qp_, 0);
  EXPECT_EQ(w[0] | w[1] | w[2] | w[3], 0u);
  EXPECT_EQ(qp_.qp_uk.sq_ring.head, 1u) << "no ring slot taken";
}

// ---- Memory registration ----

TEST_F(FenriwObjectsTest, RegisteredRegionAsTheEngineKeepsIt) {
  Dma region = Alloc(8192);
  fenriw_allocate_stag_info a{};
  a.total_len = 8192;
  a.stag_idx = 1;
  a.pd_id = 3;
  a.access_rights = 0x1F;
  a.hmc_fcn_index = 0;
  ASSERT_EQ(fenriw_sc_alloc_stag(dev_.get(), &a, 0, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_ALLOC_STAG), FENRIW_OK);
  // A STag is its index above an 8-bit key. The allocation has no key yet, so index 1 reads 0x100;
  // the registration below adds key 0x5C and reads 0x15C.
  EXPECT_EQ(LastCommand().q[2], u64{1} << 8);
  // Bit 43 tells a memory region from a window. The window allocated at the end of the test must
  // leave it clear.
  EXPECT_EQ((LastCommand().q[3] >> 43) & 1, 1u);

  fenriw_reg_ns_stag_info r{};
  r.reg_addr_pa = region.pa();
  r.va = 0;
  r.total_len = 8192;
  r.stag_idx = 1;
  r.stag_key = 0x5C;
  r.pd_id = 3;
  r.access_rights = 0x1F;
  ASSERT_EQ(fenriw_sc_mr_reg_non_shared(dev_.get(), &r, 0, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_REG_MR), FENRIW_OK);
  const pe::PeCommand c = LastCommand();
  EXPECT_EQ(c.q[1], u64{8192} | (u64{3} << 48));
  EXPECT_EQ(c.q[2], u64{0x15C});
  EXPECT_EQ(c.q[4], region.pa());
  Look([&](const pe::PeFunction& f) {
    ASSERT_EQ(f.stags.count(1), 1u);
    const pe::PeStag& s = f.stags.at(1);
    EXPECT_TRUE(s.registered);
    EXPECT_EQ(s.phys, region.pa());
    EXPECT_EQ(s.length, 8192u);
    EXPECT_EQ(s.pd, 3);
    EXPECT_EQ(s.key, 0x5C);
  });

  fenriw_register_shared_stag sh{};
  sh.va = 0x12345;
  sh.new_stag_idx = 2;
  sh.new_stag_key = 7;
  // The shared STag 2 refers to region 1 as its parent, which must be registered by now. In the
  // command the new index and key take the low half and the parent's index starts at bit 32.
  sh.parent_stag_idx = 1;
  sh.pd_id = 3;
  sh.access_rights = 8;
  ASSERT_EQ(fenriw_sc_mr_reg_shared(dev_.get(), &sh, 0, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_REG_SMR), FENRIW_OK);
  EXPECT_EQ(LastCommand().q[0], 0x345u) << "the low 12 bits without address type 1";
  EXPECT_EQ(LastCommand().q[2], u64{7} | (u64{2} << 8) | (u64{1} << 32));

  ASSERT_EQ(fenriw_sc_query_stag(dev_.get(), 0, 1, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_QUERY_STAG), FENRIW_OK);

  // The shared STag goes first and its parent after it, as the child was made from the parent's
  // registration. The same request is used for both with just the index changed.
  fenriw_dealloc_stag_info d{};
  d.stag_idx = 2;
  d.pd_id = 3;
  d.mr = 1;
  ASSERT_EQ(fenriw_sc_dealloc_stag(dev_.get(), &d, 0, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_DEALLOC_STAG), FENRIW_OK);
  d.stag_idx = 1;
  ASSERT_EQ(fenriw_sc_dealloc_stag(dev_.get(), &d, 0, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_DEALLOC_STAG), FENRIW_OK);
  Look([&](const pe::PeFunction& f) { EXPECT_EQ(f.stags.count(1), 0u); });

  ASSERT_EQ(fenriw_sc_mw_alloc(dev_.get(), 0, 9, 3, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_ALLOC_STAG), FENRIW_OK);
  EXPECT_EQ((LastCommand().q[3] >> 43) & 1, 0u) << "a window";
  Look([&](const pe::PeFunction& f) {
    ASSERT_EQ(f.stags.count(9), 1u);
    EXPECT_FALSE(f.stags.at(9).memory_region);
  });
}

TEST_F(FenriwObjectsTest, RemoteAccessBitAndPbleBound) {
  struct Case {
    u16 rights;
    u64 remote;
  };
  // The remote bit, bit 53, is derived from the rights: it is set when 4 or 8 is among them. So 1,
  // 2 and 16 alone leave it clear, and 12 and 0x1F set it.
  for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{16, 0}, Case{4, 1}, Case{8, 1}, Case{12, 1},
                        Case{0x1F, 1}}) {
    fenriw_reg_ns_stag_info r{};
    r.access_rights = c.rights;
    ASSERT_EQ(fenriw_sc_mr_reg_non_shared(dev_.get(), &r, 0, 0), FENRIW_OK);
    EXPECT_EQ((LastWqe()[3] >> 53) & 1, c.remote) << c.rights;
    EXPECT_EQ((LastWqe()[3] >> 48) & 0x1F, c.rights);
    fenriw_register_shared_stag s{};
    s.access_rights = c.rights;
    ASSERT_EQ(fenriw_sc_mr_reg_shared(dev_.get(), &s, 0, 0), FENRIW_OK);
    EXPECT_EQ((LastWqe()[3] >> 53) & 1, c.remote) << c.rights;
    // Two WQEs were written for this row. Moving the head back to the tail drops both, which is
    // correct because no earlier command is still outstanding; otherwise they would pile up in the
    // ring.
    cqp_->sq_ring.head = cqp_->sq_ring.tail;  // never posted
  }
  SetPbleCount(8);
  fenriw_reg_ns_stag_info r{};
  // A nonzero chunk size switches the region to PBLE mapping, so the command carries index 7 and
  // no physical address. Address type 1 makes va32 the source of qword 0, which is why va holds a
  // different value.
  r.chunk_size = 1;
  r.first_pm_pbl_index = 7;
  r.addr_type = 1;
  r.va32 = 0xCAFE0000;
  r.va = 0xFFFF;
  ASSERT_EQ(fenriw_sc_mr_reg_non_shared(dev_.get(), &r, 0, 0), FENRIW_OK);
  EXPECT_EQ(LastWqe()[0], 0xCAFE0000u);
  EXPECT_EQ(LastWqe()[4], 0u);
  EXPECT_EQ(LastWqe()[6], 7u);
  EXPECT_EQ((LastWqe()[3] >> 59) & 1, 1u);
  cqp_->sq_ring.head = cqp_->sq_ring.tail;
  r.first_pm_pbl_index = 8;
  const u32 head = cqp_->sq_ring.head;
  EXPECT_EQ(fenriw_sc_mr_reg_non_shared(dev_.get(), &r, 0, 0), FENRIW_ERR_INVALID_PBLE_INDEX);
  EXPECT_EQ(cqp_->sq_ring.head, head);
}

// ---- Table commands ----

TEST_F(FenriwObjectsTest, ArpEntriesAndTheirBound) {
  const u32 head = cqp_->sq_ring.head;
  fenriw_add_arp_cache_entry_info arp{};
  // Indices run from 0 to 4095. Add, delete and query each have their own check, and none of them
  // may take a ring slot on a refusal.
  arp.arp_index = 4096;
  EXPECT_EQ(fenriw_sc_add_arp_cache_entry(cqp_.get(), &arp, 0, 1), FENRIW_ERR_INVALID_ARP_INDEX);
  EXPECT_EQ(fenriw_sc_del_arp_cache_entry(cqp_.get(), 0, 4096, 1), FENRIW_ERR_INVALID_ARP_INDEX);
  EXPECT_EQ(fenriw_sc_query_arp_cache_entry(cqp_.get(), 0, 0xFFFF, 1),
            FENRIW_ERR_INVALID_ARP_INDEX);
  EXPECT_EQ(cqp_->sq_ring.head, head);

  const u8 mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(arp.mac_addr, mac, 6);
  arp.arp_index = 4095;
  arp.permanent = 1;
  arp.reach_max = 0x1234;
  ASSERT_EQ(fenriw_sc_add_arp_cache_entry(cqp_.get(), &arp, 0, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_MANAGE_ARP), FENRIW_OK);
  EXPECT_EQ(LastCommand().q[2], 0x021122334455ull) << "network order";
  Look([&](const pe::PeFunction& f) {
    EXPECT_TRUE(f.arp[4095].valid);
    EXPECT_TRUE(f.arp[4095].permanent);
    EXPECT_EQ(f.arp[4095].mac, 0x021122334455ull);
    EXPECT_EQ(f.arp[4095].reach_max, 0x1234u);
  });
  ASSERT_EQ(fenriw_sc_query_arp_cache_entry(cqp_.get(), 0, 4095, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_MANAGE_ARP), FENRIW_OK);
  // Bits 42 to 44 hold the request's flags, and 4 is the top one alone. Neither the valid nor the
  // permanent flag goes with a query, and the entry is still there for the delete that follows.
  EXPECT_EQ((LastCommand().q[3] >> 42) & 7, 4u) << "query bit only";
  ASSERT_EQ(fenriw_sc_del_arp_cache_entry(cqp_.get(), 0, 4095, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_MANAGE_ARP), FENRIW_OK);
  Look([&](const pe::PeFunction& f) { EXPECT_FALSE(f.arp[4095].valid); });
}

TEST_F(FenriwObjectsTest, LocalMacEntriesPushPagesAndPorts) {
  ASSERT_EQ(fenriw_sc_alloc_local_mac_ipaddr_entry(cqp_.get(), 0, 1), FENRIW_OK);
  fenriw_ccq_cqe_info info{};
  // The engine picks the free entry and reports it through the completion, so the index is
  // available only once the wait has filled in info.
  ASSERT_EQ(Wait(FENRIW_CQP_OP_ALLOCATE_LOC_MAC_IP_TABLE_ENTRY, &info), FENRIW_OK);
  const u32 index = info.op_ret_val;
  EXPECT_LT(index, 64u);
  fenriw_local_mac_ipaddr_entry_info mac{};
  const u8 addr[6] = {0x02, 0, 0, 0, 0, 0x07};
  std::memcpy(mac.mac_addr, addr, 6);
  mac.entry_idx = static_cast<u8>(index | 0x40);  // masked to 6 bits
  ASSERT_EQ(fenriw_sc_add_local_mac_ipaddr_entry(cqp_.get(), &mac, 0, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_MANAGE_LOC_MAC_IP_TABLE), FENRIW_OK);
  EXPECT_EQ(LastCommand().q[3] & 0x3F, index);
  EXPECT_EQ((LastCommand().q[3] >> 62) & 1, 0u);
  EXPECT_EQ(LastCommand().q[4], 0x020000000007ull);
  ASSERT_EQ(fenriw_sc_del_local_mac_ipaddr_entry(cqp_.get(), 0, static_cast<u8>(index), 1, 1),
            FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_MANAGE_LOC_MAC_IP_TABLE), FENRIW_OK);
  // Bits 61 and 62 are both set: the delete flag in bit 62, which was clear for the add, and the
  // extra flag from the last argument but one.
  EXPECT_EQ((LastCommand().q[3] >> 61) & 3, 3u);
  Look([&](const pe::PeFunction& f) { EXPECT_FALSE(f.local_mac_used[index]); });

  fenriw_push_page_info pp{};
  pp.push_idx = 4096;
  EXPECT_EQ(fenriw_sc_manage_push_page(cqp_.get(), &pp, 0, 1),
            FENRIW_ERR_INVALID_PUSH_PAGE_INDEX);
  pp.push_idx = 4095;
  pp.qs_handle = 0x77;
  ASSERT_EQ(fenriw_sc_manage_push_page(cqp_.get(), &pp, 0, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_MANAGE_PUSH_PAGES), FENRIW_OK);
  EXPECT_EQ(LastCommand().q[3] & 0xFFFFFFFF, 0x3FFu) << "masked to 10 bits";
  Look([&](const pe::PeFunction& f) { EXPECT_EQ(f.push_pages.count(0x3FF), 1u); });

  fenriw_apbvt_info port{};
  port.port = 0x4000;
  port.add = 1;
  ASSERT_EQ(fenriw_sc_manage_apbvt_entry(cqp_.get(), &port, 0, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_MANAGE_APBVT), FENRIW_OK);
  Look([&](const pe::PeFunction& f) { EXPECT_EQ(f.apbvt.count(0x4000), 1u); });
  // The same request with add cleared removes the port, so both directions are checked against one
  // entry.
  port.add = 0;
  ASSERT_EQ(fenriw_sc_manage_apbvt_entry(cqp_.get(), &port, 0, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_MANAGE_APBVT), FENRIW_OK);
  Look([&](const pe::PeFunction& f) { EXPECT_EQ(f.apbvt.count(0x4000), 0u); });
}

TEST_F(FenriwObjectsTest, QhashLayouts) {
  dev_->qs_handle = 0x3FF;
  fenriw_qhash_table_info q{};
  const u8 mac[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(q.mac_addr, mac, 6);
  q.manage = 2;
  q.entry_type = 1;
  q.ipv4_valid = 1;
  q.vlan_valid = 1;
  q.vlan_id = 0xABC;
  q.qp_num = 0x3FFFF;
  q.dest_port = 80;
  q.src_port = 1024;
  q.dest_ip[0] = 0x0A000001;
  // An IPv4 entry uses the first word of each address. The all-ones in the others would appear in
  // qwords 4 to 7 if the builder copied them too.
  q.dest_ip[1] = q.dest_ip[2] = q.dest_ip[3] = 0xFFFFFFFF;
  q.src_ip[0] = 0x0A000002;
  q.src_ip[1] = q.src_ip[2] = q.src_ip[3] = 0xFFFFFFFF;
  ASSERT_EQ(fenriw_sc_manage_qhash_table_entry(cqp_.get(), &q, 0, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_MANAGE_QHASH_TABLE_ENTRY), FENRIW_OK);
  std::array<u64, 8> w{};
  Look([&](const pe::PeFunction& f) {
    ASSERT_EQ(f.qhash.size(), 1u);
    w = f.qhash[0].q;
  });
  EXPECT_EQ(w[0], 0x010203040506ull);
  EXPECT_EQ(w[1], u64{80} | (u64{1024} << 16) | (u64{0x3FFFF} << 32));
  EXPECT_EQ(w[2], u64{0x3FF} | (u64{0xABC} << 32));
  EXPECT_EQ(w[4], 0x0A000002u);
  EXPECT_EQ(w[5], 0u);
  EXPECT_EQ(w[6], 0x0A000001u);
  EXPECT_EQ(w[7], 0u);
  EXPECT_EQ((w[3] >> 42) & 7, 1u);
  // The two valid flags fill bits 59 and 60, and manage takes the two bits above: 3 | (2 << 2) =
  // 0xB.
  EXPECT_EQ((w[3] >> 59) & 0xF, 0x3u | (2u << 2));

  // IPv6 without the source fields.
  q.ipv4_valid = 0;
  // Type 2 leaves out the source side. The source port and address are still set from the first
  // request, so their absence from the command shows that the builder goes by the type and not by
  // what is filled in.
  q.entry_type = 2;
  q.vlan_valid = 0;
  q.dest_ip[0] = 0x20010DB8;
  q.dest_ip[3] = 0x00000001;
  ASSERT_EQ(fenriw_sc_manage_qhash_table_entry(cqp_.get(), &q, 0, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_MANAGE_QHASH_TABLE_ENTRY), FENRIW_OK);
  Look([&](const pe::PeFunction& f) { w = f.qhash[1].q; });
  EXPECT_EQ(w[1], u64{80} | (u64{0x3FFFF} << 32)) << "no source port";
  EXPECT_EQ(w[2], 0x3FFu);
  EXPECT_EQ(w[4], 0u);
  EXPECT_EQ(w[5], 0u);
  // Address words go in reverse order, with the last in the low half of qword 6 and the first in
  // the high half of qword 7. The two middle words still hold the all-ones from the IPv4 case.
  EXPECT_EQ(w[6], u64{0x00000001} | (u64{0xFFFFFFFF} << 32));
  EXPECT_EQ(w[7], u64{0xFFFFFFFF} | (u64{0x20010DB8} << 32));
}


// ---- Review additions ----

// CQ and CEQ ids at their bounds, the CEQ id's seven header bits, and a
// virtually mapped ring named by its PBLE index only.
TEST_F(FenriwObjectsTest, CqIdsAtTheirBoundsAndTheCeqField) {
  SetPbleCount(4);
  struct Case {
    u32 id, ceq;
    u8 valid;
    fenriw_status status;
  };
  // CEQ id 256 passes the range check but wouldn't fit the header's seven bits. It isn't marked
  // valid, so the field is sent as 0; id 100 is valid and fits, so it appears as given.
  const Case cases[] = {{0x1FFFF, 0, 0, FENRIW_OK}, {3, 256, 0, FENRIW_OK}, {4, 100, 1, FENRIW_OK}};
  for (const Case& c : cases) {
    fenriw_sc_cq& cq = MakeCq(c.id);
    cq.ceq_id = c.ceq;
    cq.ceq_id_valid = c.valid;
    ASSERT_EQ(fenriw_sc_cq_create(&cq, 0, 0, 0), c.status) << c.id;
    const u64 h = LastWqe()[3];
    EXPECT_EQ(h & 0x1FFFF, c.id);
    EXPECT_EQ((h >> 24) & 0x7F, c.valid ? c.ceq : 0u) << c.id;
  }
  fenriw_sc_cq& cq = MakeCq(5);
  cq.virtual_map = 1;
  cq.first_pm_pbl_idx = 3;
  // Not posted, like the creates in the loop: the WQE is inspected in the ring, and the engine
  // never sees these CQs.
  ASSERT_EQ(fenriw_sc_cq_create(&cq, 0, 0, 0), FENRIW_OK);
  EXPECT_EQ(LastWqe()[4], 0u) << "no ring address with a PBLE";
  EXPECT_EQ(LastWqe()[6], 3u);
}

// The AEQ's valid bit follows the engine's passes over a small ring.
TEST_F(FenriwObjectsTest, AeqPassesFlipItsValidBit) {
  Dma ring = Alloc(16 * 4, 256);
  fenriw_sc_aeq aeq{};
  fenriw_aeq_init_info info{};
  info.dev = dev_.get();
  info.aeqe_base = ring.q();
  info.aeq_elem_pa = ring.pa();
  info.elem_cnt = 4;
  ASSERT_EQ(fenriw_sc_aeq_init(&aeq, &info), FENRIW_OK);
  ASSERT_EQ(fenriw_sc_aeq_create(&aeq, 0, 1), FENRIW_OK);
  ASSERT_EQ(fenriw_sc_aeq_create_done(&aeq), FENRIW_OK);
  // Ten events through four slots make two full passes and part of a third: events 0 to 3, 4 to 7,
  // then 8 and 9. Reading each one at once keeps the ring from filling up.
  for (u32 i = 0; i < 10; i++) {
    ASSERT_TRUE(pe().InjectAeqEntry(0, 0, u64{i + 1}));
    fenriw_aeqe_info e{};
    ASSERT_EQ(fenriw_sc_get_next_aeqe(&aeq, &e), FENRIW_OK) << i;
    EXPECT_EQ(e.qp_cq_id, i + 1);
    fenriw_aeqe_info none{};
    // From the fourth event on, the next slot holds an entry from an earlier pass. Its valid bit
    // no longer matches the expected polarity, so it must read as empty and not be delivered
    // again.
    EXPECT_EQ(fenriw_sc_get_next_aeqe(&aeq, &none), FENRIW_ERR_QUEUE_EMPTY) << i;
  }
}

// A repeated RQ flush takes no WQE; the SQ codes keep their 16 bits.
TEST_F(FenriwQpTest, RepeatedReceiveFlushAndWideCodes) {
  ASSERT_NO_FATAL_FAILURE(Create());
  fenriw_qp_flush_info fl{};
  fl.rq = 1;
  ASSERT_EQ(fenriw_sc_qp_flush_wqes(&qp_, &fl, 0, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_FLUSH_WQES), FENRIW_OK);
  const u32 head = cqp_->sq_ring.head;
  ASSERT_EQ(fenriw_sc_qp_flush_wqes(&qp_, &fl, 0, 1), FENRIW_OK);
  EXPECT_EQ(cqp_->sq_ring.head, head) << "a second RQ flush takes no WQE";
  // The earlier flushes covered the receive queue alone, so the first send flush after them must
  // still produce a command.
  fl = fenriw_qp_flush_info{};
  fl.sq = 1;
  fl.userflushcode = 1;
  fl.sq_major_code = 0xFEDC;
  fl.sq_minor_code = 0xBA98;
  ASSERT_EQ(fenriw_sc_qp_flush_wqes(&qp_, &fl, 0, 1), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_FLUSH_WQES), FENRIW_OK);
  // The minor code fills bits 0 to 15 and the major code bits 16 to 31, giving 0xFEDCBA98. The top
  // bit is set in both, so a narrower field or a sign extension would change the result.
  EXPECT_EQ(LastCommand().q[2], u64{0xBA98} | u64{0xFEDC} << 16);
}

// A protection domain id of 15 bits; a fast register in the SQ's second
// pass carries that pass's valid bit.
TEST_F(FenriwQpTest, PdIdWidthAndFastRegisterValidBitAfterAWrap) {
  fenriw_allocate_stag_info st{};
  st.pd_id = 0x7FFF;
  st.stag_idx = 5;
  ASSERT_EQ(fenriw_sc_alloc_stag(dev_.get(), &st, 0, 0), FENRIW_OK);
  // The id occupies bits 48 to 62 of qword 1; 0x7FFF sets all 15 of them.
  EXPECT_EQ((LastWqe()[1] >> 48) & 0x7FFF, 0x7FFFu);
  std::vector<u64> ids(64);
  qp_.qp_uk.sq_wrtrk_array = ids.data();
  // Taking unit 0 flips the polarity. The fixture starts it at 1, so this WQE must be written with
  // valid bit 0, and the record must keep the flipped value for the units that follow in the same
  // pass.
  qp_.qp_uk.sq_ring = fenriw_ring{0, 0, 64};  // the next WQE is unit 0: a new pass
  fenriw_fast_reg_stag_info fr{};
  fr.wr_id = 9;
  ASSERT_EQ(fenriw_sc_mr_fast_register(&qp_, &fr, 0), FENRIW_OK);
  EXPECT_EQ(qp_.qp_uk.swqe_polarity, 0);
  EXPECT_EQ(ring_.q()[3] >> 63, 0u);
}

}  // namespace fenriw_objects_test
}  // namespace
