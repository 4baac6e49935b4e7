// The protocol engine's device record and control queue pair on the
// simulated FenraB engine: the device set-up and its doorbell check, the
// CQP's sizes, ring and valid bit, create and destroy with their waits and
// error words, both ways of waiting for a command, the CCQ reader's checks
// of what the engine wrote, and the command dispatcher.
#include <gtest/gtest.h>

#include <cstring>

#include "fenriw_fixture.h"
#include "fenriw_vchnl.h"

namespace {
namespace fenriw_ctrl_test {

using fenriwtest::FenriwTest;
namespace pe = sim::fenra;

// Adds nothing to the fixture and only gives these tests their own suite name. The tests build up
// in steps: Bring first, then InitDevice, then InitCqp with a hand-made create, or else UpCqp or
// UpCcq directly after Bring. The helper steps are wrapped in ASSERT_NO_FATAL_FAILURE because a
// failed ASSERT inside a helper returns only from that helper, and without the wrapper the test
// would run on with a half-built device.
class FenriwCtrlTest : public FenriwTest {};

// ---- Device ----

TEST_F(FenriwCtrlTest, PfDeviceInstallsTablesAndDoorbellArea) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  ASSERT_EQ(InitDevice(1, nullptr, 3), FENRIW_OK);
  fenriw_sc_dev& d = *dev_;
  EXPECT_EQ(d.dev_uk.tag, FENRIW_TAG_DEVICE);
  EXPECT_EQ(d.dev_pestat.tag, FENRIW_TAG_DEVICE);
  EXPECT_TRUE(fenriw_list_empty(&d.cqp_cmd_head));
  EXPECT_EQ(d.hw, hw_.get());
  EXPECT_EQ(hw_->hw_addr, RegisterBase());
  // The doorbell area is a fixed offset into the register space that depends on the kind of
  // function: 0x3F0000 for the PF here, 0x10000 for the VF further down.
  EXPECT_EQ(d.db_addr, RegisterBase() + 0x3F0000);
  EXPECT_EQ(d.hmc_fn_id, 3);
  EXPECT_EQ(d.fpm_query_buf, query_.q());
  EXPECT_EQ(d.fpm_commit_buf_pa, commit_.pa());
  EXPECT_EQ(d.vchnl_recv, &fenriw_vchnl_recv_pf);
  ASSERT_NE(d.cqp_ops, nullptr);
  EXPECT_EQ(d.cqp_ops->cqp_create, &fenriw_sc_cqp_create);
  ASSERT_NE(d.ccq_ops, nullptr);
  EXPECT_EQ(d.ccq_ops->ccq_arm, &fenriw_sc_ccq_arm);
  ASSERT_NE(d.cqp_misc_ops, nullptr);
  EXPECT_EQ(d.cqp_misc_ops->add_arp_cache_entry, &fenriw_sc_add_arp_cache_entry);
  EXPECT_EQ(d.cqp_misc_ops->resume_qp, &fenriw_sc_resume_qp);
  // The tables have unrelated types, so each pointer is cast to const void* to let one loop check
  // that it was installed.
  for (const void* table : {static_cast<const void*>(d.ceq_ops), static_cast<const void*>(d.aeq_ops),
                            static_cast<const void*>(d.iw_pd_ops),
                            static_cast<const void*>(d.iw_priv_qp_ops),
                            static_cast<const void*>(d.iw_priv_cq_ops),
                            static_cast<const void*>(d.mr_ops), static_cast<const void*>(d.hmc_ops),
                            static_cast<const void*>(d.iw_vf_cqp_ops)}) {
    EXPECT_NE(table, nullptr);
  }
}

TEST_F(FenriwCtrlTest, PfDeviceRefusedWhenTheDoorbellIsNotEnabled) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  // Has to be set before InitDevice, which is where the doorbell check happens.
  model().faults().Set("pe.doorbell_disabled", 1);
  EXPECT_EQ(InitDevice(), FENRIW_ERR_BAD_CHANNEL);
  EXPECT_EQ(dev_->cqp_ops, nullptr) << "no tables on a refused device";
}

// Takes the place of the VF's send callback and reports failure at once, so channel set-up stops
// without needing a PF to answer.
fenriw_status FailingSend(fenriw_sc_dev*, u32, u8*, u16) {
  return FENRIW_ERR_OS;
}

TEST_F(FenriwCtrlTest, VfDeviceKeepsTablesAndItsFunctionIdWhenTheChannelFails) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  // Cleared first so that the 17 seen at the end can only have come from InitDevice.
  dev_->hmc_fn_id = 0;
  const fenriw_status ret = InitDevice(0, FailingSend, 17);
  EXPECT_NE(ret, FENRIW_OK);
  // The address, both callbacks and the tables are expected even though the call failed, so for a
  // VF they are filled in before the channel is tried. The PF differs: when its doorbell check
  // fails, it has no tables.
  EXPECT_EQ(dev_->db_addr, RegisterBase() + 0x10000);
  EXPECT_EQ(dev_->vchnl_recv, &fenriw_vchnl_recv_vf);
  EXPECT_EQ(dev_->vchnl_send, &FailingSend);
  EXPECT_NE(dev_->cqp_ops, nullptr);
  EXPECT_NE(dev_->iw_vf_cqp_ops, nullptr);
  EXPECT_EQ(dev_->hmc_fn_id, 17) << "a failed channel leaves the id the device was given";
}

// ---- CQP sizes and ring ----

TEST_F(FenriwCtrlTest, CqpSizes) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  ASSERT_EQ(InitDevice(), FENRIW_OK);
  struct Case {
    u32 size;
    fenriw_status status;
    u32 encoded;
  };
  // A CQP size is encoded as log2 minus 1: 4 gives 1, 8 gives 2 and 2048 gives 10. The refused
  // rows cover a power of two below the minimum, two sizes that are not powers of two, the next
  // power above the maximum, and zero.
  const Case cases[] = {{4, FENRIW_OK, 1},     {8, FENRIW_OK, 2},
                        {2048, FENRIW_OK, 10}, {2, FENRIW_ERR_INVALID_SIZE, 0},
                        {3, FENRIW_ERR_INVALID_SIZE, 0}, {5, FENRIW_ERR_INVALID_SIZE, 0},
                        {4096, FENRIW_ERR_INVALID_SIZE, 0}, {0, FENRIW_ERR_INVALID_SIZE, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(InitCqp(c.size), c.status) << c.size;
    if (c.status == FENRIW_OK) {
      EXPECT_EQ(cqp_->hw_sq_size, c.encoded) << c.size;
      EXPECT_EQ(cqp_->tag, FENRIW_TAG_QP);
      EXPECT_EQ(dev_->cqp, cqp_.get());
      // Polarity starts at 0 because taking the WQE at index 0 flips it. The first pass therefore
      // writes valid bit 1, which differs from the zeros of a fresh ring.
      EXPECT_EQ(cqp_->polarity, 0);
    }
  }
  EXPECT_EQ(fenriw_get_encoded_wqe_size(64, false), 4u) << "other queues: log2 - 2";
}

TEST_F(FenriwCtrlTest, RingHoldsSizeMinusOneAndFirstWqeCarriesValidOne) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  ASSERT_EQ(InitDevice(), FENRIW_OK);
  ASSERT_EQ(InitCqp(4), FENRIW_OK);
  // Fills all four 64-byte slots with a pattern, so the zero check below proves that the driver
  // cleared the WQE and did not just find empty memory.
  std::memset(sq_.bytes(), 0xA5, 64 * 4);
  // A ring of four gives out three entries. One slot stays unused because a fourth entry would
  // bring the head back onto the tail, and a full ring would then look empty.
  for (u64 i = 0; i < 3; i++) {
    u64* wqe = fenriw_sc_cqp_get_next_send_wqe(cqp_.get(), 100 + i);
    // A WQE is eight 64-bit words, so slot i starts at word 8 * i. The scratch value is kept in a
    // driver-side array under the same index, not in the WQE.
    ASSERT_EQ(wqe, sq_.q() + 8 * i);
    for (int q = 0; q < 8; q++) EXPECT_EQ(wqe[q], 0u) << "the WQE is cleared";
    EXPECT_EQ(scratch_[i], 100 + i);
    EXPECT_EQ(cqp_->polarity, 1);
  }
  EXPECT_TRUE(fenriw_cqp_ring_full(cqp_.get()));
  EXPECT_EQ(fenriw_sc_cqp_get_next_send_wqe(cqp_.get(), 9), nullptr);
  EXPECT_EQ(fenriw_sc_cqp_nop(cqp_.get(), 9, 0), FENRIW_ERR_RING_FULL);
  // Neither refused call moved the head, so a caller can retry after a full ring without having
  // lost a slot.
  EXPECT_EQ(cqp_->sq_ring.head, 3u);
}

// Commands run by the engine only when their valid bit matches its pass:
// twelve no-ops through a ring of four cross three wraps.
TEST_F(FenriwCtrlTest, ValidBitFollowsTheRingAcrossWraps) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  ASSERT_NO_FATAL_FAILURE(UpCqp(4));
  for (int i = 0; i < 12; i++) {
    u32 tail = 0;
    // The tail is read before the no-op is posted, because the poll detects completion as a change
    // from this value. Read afterwards, it could already include the command, and the poll would
    // wait for a move that never comes.
    fenriw_get_cqp_reg_info(cqp_.get(), nullptr, &tail, nullptr);
    ASSERT_EQ(fenriw_sc_cqp_nop(cqp_.get(), i, 1), FENRIW_OK) << i;
    ASSERT_EQ(fenriw_cqp_poll_registers(cqp_.get(), tail, 1000), FENRIW_OK) << i;
    // Finds the header of the WQE just written. Adding 3 modulo 4 steps the head back by one
    // without going below zero: after the first no-op the head is 1 and the slot is 0, and after
    // the fourth the head is 0 and the slot is 3. The header is word 3 of the slot, with the valid
    // bit at bit 63.
    const u64 header = sq_.q()[8 * ((cqp_->sq_ring.head + 3) % 4) + 3];
    // The expected bit changes once per pass: no-ops 0 to 3 carry 1, 4 to 7 carry 0, and 8 to 11
    // carry 1 again.
    EXPECT_EQ(header >> 63, (i / 4) % 2 == 0 ? 1u : 0u) << i;
  }
  EXPECT_EQ(Commands().size(), 12u);
  // The register poll also moves the driver's tail, and twelve completions in a ring of four bring
  // it back to 0.
  EXPECT_EQ(cqp_->sq_ring.tail, 0u);
}

// ---- Create and destroy ----

TEST_F(FenriwCtrlTest, CreateHandsTheHostContextToTheEngine) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  ASSERT_EQ(InitDevice(), FENRIW_OK);
  ASSERT_EQ(InitCqp(2048), FENRIW_OK);
  // These two values share one context word and are chosen to be distinct, so that a swap or a
  // wrong shift would show: 5 lands in the low bits and 0x21 starts at bit 32.
  cqp_->en_datacenter_tcp = 5;
  cqp_->hmc_profile = 0x21;
  u16 major = 1, minor = 1;
  ASSERT_EQ(fenriw_sc_cqp_create(cqp_.get(), 1, &major, &minor), FENRIW_OK);
  // Create is called directly here and not through UpCqp, so the test keeps the fixture's flag in
  // step itself and clears it again after destroy.
  cqp_up_ = true;
  EXPECT_NE(cqp_->sdbuf.va, nullptr);
  EXPECT_EQ(cqp_->sdbuf.pa % 256, 0u);
  // Until a CCQ exists, SD updates go through the variant that does without one. Once the CCQ is
  // created, the pointer is switched to fenriw_sc_process_sds_stub, as the CCQ poll test checks.
  EXPECT_EQ(cqp_->process_cqp_sds, &fenriw_update_sds_noccq);
  // Look shows the engine's own view, so these checks cover what the engine read from the host
  // context and not merely what the driver wrote. The 10 at bit 8 of the first word is the encoded
  // size of a 2048-entry ring.
  Look([&](const pe::PeFunction& f) {
    EXPECT_TRUE(f.cqp_up);
    EXPECT_EQ(f.cqp_context, ctx_.pa());
    EXPECT_EQ(f.cqp_host[0], (u64{1} << 1) | (u64{10} << 8) | (u64{1} << 24));
    EXPECT_EQ(f.cqp_host[1], sq_.pa());
    EXPECT_EQ(f.cqp_host[2], u64{5} | (u64{0x21} << 32));
    EXPECT_EQ(f.cqp_host[3], static_cast<u64>(reinterpret_cast<uintptr_t>(cqp_.get())))
        << "the whole record address";
  });
  ASSERT_EQ(fenriw_sc_cqp_destroy(cqp_.get()), FENRIW_OK);
  cqp_up_ = false;
  EXPECT_EQ(cqp_->sdbuf.va, nullptr);
  Look([&](const pe::PeFunction& f) { EXPECT_FALSE(f.cqp_up); });
}

TEST_F(FenriwCtrlTest, CreateTimesOutWithTheErrorWords) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  ASSERT_EQ(InitDevice(), FENRIW_OK);
  ASSERT_EQ(InitCqp(), FENRIW_OK);
  model().faults().Set("pe.cqp_never_up", 1);
  // Placed in the register in advance so that create has something to report. The upper 16 bits
  // come back as the major code and the lower 16 as the minor: 0x80071234 splits into 0x8007 and
  // 0x1234.
  regs().Poke(FENRIW_PFPE_CQPERRCODES, 0x80071234);
  u16 major = 0, minor = 0;
  EXPECT_EQ(fenriw_sc_cqp_create(cqp_.get(), 0, &major, &minor), FENRIW_ERR_TIMEOUT);
  EXPECT_EQ(major, 0x8007);
  EXPECT_EQ(minor, 0x1234);
  EXPECT_EQ(cqp_->sdbuf.va, nullptr) << "the SD-update buffer is given back";
}

TEST_F(FenriwCtrlTest, DestroyTimesOutAndStillFreesTheBuffer) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  ASSERT_NO_FATAL_FAILURE(UpCqp());
  model().faults().Set("pe.cqp_never_down", 1);
  EXPECT_EQ(fenriw_sc_cqp_destroy(cqp_.get()), FENRIW_ERR_TIMEOUT);
  // The buffer is released even when the engine never reports the queue as down, so a caller must
  // not count on it after a failed destroy.
  EXPECT_EQ(cqp_->sdbuf.va, nullptr);
  model().faults().Set("pe.cqp_never_down", 0);
}

// ---- Waiting for commands ----

TEST_F(FenriwCtrlTest, RegisterPollSeesTheTailMoveOrTheErrorBit) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  ASSERT_NO_FATAL_FAILURE(UpCqp());
  u32 tail = 0;
  fenriw_get_cqp_reg_info(cqp_.get(), nullptr, &tail, nullptr);
  ASSERT_EQ(fenriw_sc_cqp_nop(cqp_.get(), 0, 1), FENRIW_OK);
  EXPECT_EQ(fenriw_cqp_poll_registers(cqp_.get(), tail, 100), FENRIW_OK);
  EXPECT_EQ(cqp_->sq_ring.tail, 1u);

  // Not posted: the tail stays, the count bounds the wait.
  fenriw_get_cqp_reg_info(cqp_.get(), nullptr, &tail, nullptr);
  ASSERT_EQ(fenriw_sc_cqp_nop(cqp_.get(), 0, 0), FENRIW_OK);
  EXPECT_EQ(fenriw_cqp_poll_registers(cqp_.get(), tail, 50), FENRIW_ERR_TIMEOUT);
  // Rings the doorbell for the no-op already in the ring. The tail read earlier still serves for
  // the next poll, since nothing completed in between.
  ASSERT_EQ(fenriw_sc_cqp_post_sq(cqp_.get()), FENRIW_OK);
  EXPECT_EQ(fenriw_cqp_poll_registers(cqp_.get(), tail, 50), FENRIW_OK);

  // A refused command before the CCQ exists sets the tail's error bit.
  model().faults().Set("pe.op_fails", u64{FENRIW_CQP_OP_NOP} << 32 | 0x8001u << 16 | 7);
  // The tail is read again because the last no-op moved it, and the poll needs the value from just
  // before the command it waits for.
  fenriw_get_cqp_reg_info(cqp_.get(), nullptr, &tail, nullptr);
  ASSERT_EQ(fenriw_sc_cqp_nop(cqp_.get(), 0, 1), FENRIW_OK);
  EXPECT_EQ(fenriw_cqp_poll_registers(cqp_.get(), tail, 100), FENRIW_ERR_CQP_COMPL_ERROR);
  u32 error = 0;
  fenriw_get_cqp_reg_info(cqp_.get(), nullptr, nullptr, &error);
  EXPECT_EQ(error, 1u);
  model().faults().Set("pe.op_fails", 0);
}

TEST_F(FenriwCtrlTest, CcqPollTakesTheAwaitedCommand) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  ASSERT_NO_FATAL_FAILURE(UpCcq());
  EXPECT_EQ(cqp_->process_cqp_sds, &fenriw_sc_process_sds_stub);
  Look([&](const pe::PeFunction& f) { EXPECT_TRUE(f.ccq.has_value()); });
  // The scratch value is an arbitrary marker. It has to come back unchanged in the completion,
  // which is how a caller matches a completion to its request.
  ASSERT_EQ(fenriw_sc_cqp_nop(cqp_.get(), 0xABCDEF, 1), FENRIW_OK);
  fenriw_ccq_cqe_info info{};
  ASSERT_EQ(Wait(FENRIW_CQP_OP_NOP, &info), FENRIW_OK);
  EXPECT_EQ(info.cqp, cqp_.get());
  EXPECT_EQ(info.scratch, 0xABCDEFu);
  EXPECT_EQ(info.op_code, FENRIW_CQP_OP_NOP);
  EXPECT_EQ(info.error, 0);
  EXPECT_EQ(ccq_->cq_uk.cq_ring.head, 2u) << "create and no-op entries taken";
  EXPECT_EQ(ccq_shadow_.q()[0], 2u) << "the head is reported back";
  // The reader moves the CQP's tail as well as the CCQ's head, so taking completions is what frees
  // slots in the command ring. The count of 2 is the CCQ create plus this no-op.
  EXPECT_EQ(cqp_->sq_ring.tail, 2u);
}

TEST_F(FenriwCtrlTest, CcqPollConsumesAnEntryOfAnotherOpcode) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  ASSERT_NO_FATAL_FAILURE(UpCcq());
  model().faults().Set("pe.foreign_ccq_entry", 1);
  // Read after the CCQ is up, so the later comparison counts just the entries taken during this
  // test.
  const u32 head_before = ccq_->cq_uk.cq_ring.head;
  fenriw_apbvt_info apbvt{};
  apbvt.port = 4791;
  apbvt.add = 1;
  ASSERT_EQ(fenriw_sc_manage_apbvt_entry(cqp_.get(), &apbvt, 7, 1), FENRIW_OK);
  fenriw_ccq_cqe_info info{};
  ASSERT_EQ(Wait(FENRIW_CQP_OP_MANAGE_APBVT, &info), FENRIW_OK);
  EXPECT_EQ(info.op_code, FENRIW_CQP_OP_MANAGE_APBVT);
  EXPECT_EQ(info.scratch, 7u);
  // Two entries are taken for one command: the foreign one is skipped over and the wait goes on
  // until the awaited opcode arrives. A wait for one opcode therefore discards completions of
  // others that come before it.
  EXPECT_EQ(ccq_->cq_uk.cq_ring.head, head_before + 2) << "the foreign entry was consumed";
}

TEST_F(FenriwCtrlTest, CcqPollCopiesAnErrorEntryOut) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  ASSERT_NO_FATAL_FAILURE(UpCcq());
  // The value packs three fields: the opcode to refuse in the upper half, the major code from bit
  // 16 and the minor code in the low 16 bits. The checks below expect 0x8009 and 0x33 back.
  model().faults().Set("pe.op_fails", u64{FENRIW_CQP_OP_NOP} << 32 | 0x8009u << 16 | 0x33);
  ASSERT_EQ(fenriw_sc_cqp_nop(cqp_.get(), 5, 1), FENRIW_OK);
  fenriw_ccq_cqe_info info{};
  EXPECT_EQ(Wait(FENRIW_CQP_OP_NOP, &info), FENRIW_ERR_CQP_COMPL_ERROR);
  // The info record is filled in although the wait returns an error, so the caller can read the
  // codes and still identify its request by the scratch value.
  EXPECT_EQ(info.error, 1);
  EXPECT_EQ(info.maj_err_code, 0x8009);
  EXPECT_EQ(info.min_err_code, 0x33);
  EXPECT_EQ(info.scratch, 5u);
  model().faults().Set("pe.op_fails", 0);
}

TEST_F(FenriwCtrlTest, CcqPollTimesOutWithoutAnEntry) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  ASSERT_NO_FATAL_FAILURE(UpCcq());
  ASSERT_EQ(fenriw_sc_cqp_nop(cqp_.get(), 5, 0), FENRIW_OK);  // never rung
  fenriw_ccq_cqe_info info{};
  // A marker value. If it is still there after the timeout, the caller's record was not touched.
  info.scratch = 77;
  EXPECT_EQ(Wait(FENRIW_CQP_OP_NOP, &info), FENRIW_ERR_TIMEOUT);
  EXPECT_EQ(info.scratch, 77u) << "nothing copied out";
}

// The engine's entries are outside input: a context other than the
// device's own CQP, or a WQE index beyond the ring, is refused and the
// entry is left where it is.
TEST_F(FenriwCtrlTest, CcqEntryWithForeignContextOrIndexIsRefused) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  ASSERT_NO_FATAL_FAILURE(UpCcq());
  const u32 head = ccq_->cq_uk.cq_ring.head;
  // The test writes the entry itself, in the slot the reader will look at next. A CCQ entry is
  // four 64-bit words, hence 4 * head.
  u64* entry = ccq_ring_.q() + 4 * head;
  // The entry must carry the polarity the reader currently expects. Otherwise it would count as
  // not yet written, and the checks on context and index would not be reached.
  const u64 valid = u64{ccq_->cq_uk.polarity} << 63;
  fenriw_sc_cqp other = *cqp_;  // a well-formed record that is not the device's
  struct Case {
    u64 context;
    u32 wqe_index;
  };
  // The rows are, in order: the address of another record, the device's own address cut to its low
  // 32 bits, the right address with an index equal to the ring size and so one past the last slot,
  // and a null context.
  const Case cases[] = {
      {static_cast<u64>(reinterpret_cast<uintptr_t>(&other)), 0},
      {static_cast<u64>(reinterpret_cast<uintptr_t>(cqp_.get())) & 0xFFFFFFFFu, 0},
      {static_cast<u64>(reinterpret_cast<uintptr_t>(cqp_.get())), fenriwtest::kCqpSize},
      {0, 0},
  };
  for (const Case& c : cases) {
    entry[1] = c.context;
    entry[3] = valid | (u64{c.wqe_index} << 32);
    fenriw_ccq_cqe_info info{};
    EXPECT_EQ(fenriw_sc_ccq_get_cqe_info(ccq_.get(), &info), FENRIW_ERR_BAD_PTR) << c.context;
    // The head must not move on a refusal, which also lets the next row reuse the same slot.
    EXPECT_EQ(ccq_->cq_uk.cq_ring.head, head);
  }
  // The same slot with the right context and an index inside the ring is accepted, which shows
  // that the refusals above came from those two fields and not from the way the entry was built.
  entry[1] = static_cast<u64>(reinterpret_cast<uintptr_t>(cqp_.get()));
  entry[3] = valid | (u64{1} << 32);
  fenriw_ccq_cqe_info info{};
  EXPECT_EQ(fenriw_sc_ccq_get_cqe_info(ccq_.get(), &info), FENRIW_OK);
  EXPECT_EQ(ccq_->cq_uk.cq_ring.head, head + 1);
}

TEST_F(FenriwCtrlTest, CcqArmKeepsTheSelectAndStepsTheSequence) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  ASSERT_NO_FATAL_FAILURE(UpCcq());
  // Starts with the two-bit sequence at bit 16 at its highest value, 3, and with ones in the upper
  // half. After arming, the low 0x1ABC and bit 15 are kept, bit 14 is set, the sequence wraps from
  // 3 to 0 and the upper half is cleared, giving 0xDABC.
  ccq_shadow_.q()[4] = 0xFFFFFFFF00000000ull | (3u << 16) | (1u << 15) | 0x1ABC;
  u64 arms = 0;
  // Arms are compared with a count taken beforehand, so arming done while the CCQ was brought up
  // does not matter.
  Look([&](const pe::PeFunction& f) { arms = f.ccq_arms; });
  fenriw_sc_ccq_arm(ccq_.get());
  EXPECT_EQ(ccq_shadow_.q()[4], u64{0x1ABC} | (1u << 14) | (1u << 15) | (0u << 16));
  Look([&](const pe::PeFunction& f) { EXPECT_EQ(f.ccq_arms, arms + 1); });
}

// ---- Dispatcher ----

TEST_F(FenriwCtrlTest, DispatcherRunsQueuesAndCounts) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  ASSERT_NO_FATAL_FAILURE(UpCcq(4));
  fenriw_cqp_request reqs[4]{};
  for (int i = 0; i < 4; i++) {
    reqs[i].cqp_cmd = FENRIW_OP_ADD_ARP_CACHE_ENTRY;
    // The WQEs are written but the doorbell is not rung, so nothing completes and the ring stays
    // full for as long as the test needs it.
    reqs[i].post_sq = 0;
    reqs[i].in.add_arp.cqp = cqp_.get();
    reqs[i].in.add_arp.info.arp_index = static_cast<u16>(10 + i);
    reqs[i].in.add_arp.scratch = i;
  }
  // Ring of 4 with the CCQ create done: three free slots.
  for (int i = 0; i < 3; i++) EXPECT_EQ(fenriw_process_cqp_cmd(dev_.get(), &reqs[i]), FENRIW_OK);
  EXPECT_TRUE(fenriw_cqp_ring_full(cqp_.get()));
  // FENRIW_OK here means accepted, not run: with no free slot the request goes onto the device's
  // pending list.
  EXPECT_EQ(fenriw_process_cqp_cmd(dev_.get(), &reqs[3]), FENRIW_OK);
  EXPECT_FALSE(fenriw_list_empty(&dev_->cqp_cmd_head)) << "queued while the ring is full";
  // A command is counted when it is executed, not when it is queued, so the fourth request is
  // missing until the pending list runs.
  EXPECT_EQ(dev_->cqp_cmd_stats[FENRIW_OP_ADD_ARP_CACHE_ENTRY], 3u);
  // A full ring is not an error for the pending list: the call returns FENRIW_OK and leaves the
  // request in place for a later attempt.
  EXPECT_EQ(fenriw_process_pending_cqp_cmds(dev_.get()), FENRIW_OK);
  EXPECT_FALSE(fenriw_list_empty(&dev_->cqp_cmd_head)) << "still no room";

  // One ring of the doorbell covers all three WQEs. Each Wait then takes one completion, and that
  // makes room for the queued request.
  ASSERT_EQ(fenriw_sc_cqp_post_sq(cqp_.get()), FENRIW_OK);
  for (int i = 0; i < 3; i++) ASSERT_EQ(Wait(FENRIW_CQP_OP_MANAGE_ARP), FENRIW_OK);
  EXPECT_EQ(fenriw_process_pending_cqp_cmds(dev_.get()), FENRIW_OK);
  EXPECT_TRUE(fenriw_list_empty(&dev_->cqp_cmd_head));
  EXPECT_EQ(dev_->cqp_cmd_stats[FENRIW_OP_ADD_ARP_CACHE_ENTRY], 4u);
  // The queued request also has post_sq 0, so running it from the pending list only wrote its WQE
  // and the doorbell is still needed.
  ASSERT_EQ(fenriw_sc_cqp_post_sq(cqp_.get()), FENRIW_OK);
  ASSERT_EQ(Wait(FENRIW_CQP_OP_MANAGE_ARP), FENRIW_OK);
  Look([&](const pe::PeFunction& f) {
    for (int i = 0; i < 4; i++) EXPECT_TRUE(f.arp[10 + i].valid) << i;
  });

  // Code 0 is counted and refused; code 31 is refused and counts nothing.
  fenriw_cqp_request bad{};
  bad.cqp_cmd = 0;
  EXPECT_EQ(fenriw_exec_cqp_cmd(dev_.get(), &bad), FENRIW_ERR_INVALID_OPCODE);
  EXPECT_EQ(dev_->cqp_cmd_stats[0], 1u);
  u64 before[FENRIW_CQP_CMD_COUNT];
  // The whole table is saved and compared, so a count added to the wrong slot would show as well.
  std::memcpy(before, dev_->cqp_cmd_stats, sizeof(before));
  bad.cqp_cmd = 31;
  EXPECT_EQ(fenriw_exec_cqp_cmd(dev_.get(), &bad), FENRIW_ERR_INVALID_OPCODE);
  EXPECT_EQ(std::memcmp(before, dev_->cqp_cmd_stats, sizeof(before)), 0);
}

// Every command code reaches its own builder: one request of each code,
// all rung, and the engine takes their opcodes in order.
TEST_F(FenriwCtrlTest, EveryCommandCodeReachesItsBuilder) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  ASSERT_NO_FATAL_FAILURE(UpCcq(64));  // refusals go to the CCQ, not the tail's error bit
  // The records get different ids: 2 for the CEQ, 3 for the QP and 4 for the CQ. Along with the 5,
  // 8 and 9 used further down, they show in the low header bits that a builder read its own input.
  fenriw_sc_ceq ceq{};
  ceq.dev = dev_.get();
  ceq.ceq_id = 2;
  fenriw_sc_aeq aeq{};
  aeq.dev = dev_.get();
  fenriw_sc_pd pd{};
  ASSERT_EQ(fenriw_sc_pd_init(dev_.get(), &pd, 1), FENRIW_OK);
  fenriw_sc_qp qp{};
  qp.qp_uk.qp_id = 3;
  qp.dev = dev_.get();
  qp.pd = &pd;
  fenriw_sc_cq cq{};
  cq.cq_uk.cq_id = 4;
  cq.cq_uk.cq_size = 4;
  cq.dev = dev_.get();
  fenriw_vf_pble_bp_info bp{};
  fenriw_sc_cqp* c = cqp_.get();
  fenriw_sc_dev* d = dev_.get();

  struct Case {
    u8 code;
    u8 opcode;
    u64 header_mask, header_bits;  // further header bits that tell forms apart
  };
  // Three opcodes serve two codes each, and a header bit tells the forms apart: 0x0E by bit 62,
  // which is set for delete; 0x09 by bit 43, set for the STag allocation and clear for the memory
  // window; and 0x0F by the field at bit 42, which is 1 for add and 0 for delete. A row with mask
  // 0 checks the opcode alone.
  const Case cases[] = {
      {FENRIW_OP_DELETE_LOCAL_MAC_IPADDR_ENTRY, 0x0E, 1ull << 62, 1ull << 62},
      {FENRIW_OP_CEQ_DESTROY, 0x18, 0xFFFFFFFF, 2},
      {FENRIW_OP_AEQ_DESTROY, 0x1B, 0, 0},
      {FENRIW_OP_DELETE_ARP_CACHE_ENTRY, 0x0F, (7ull << 42) | 0xFFFF, 9},
      {FENRIW_OP_MANAGE_APBVT_ENTRY, 0x23, 0, 0},
      {FENRIW_OP_CEQ_CREATE, 0x16, 0xFFFFFFFF, 2},
      {FENRIW_OP_AEQ_CREATE, 0x19, 0, 0},
      {FENRIW_OP_ALLOC_LOCAL_MAC_IPADDR_ENTRY, 0x14, 0, 0},
      {FENRIW_OP_ADD_LOCAL_MAC_IPADDR_ENTRY, 0x0E, 1ull << 62, 0},
      {FENRIW_OP_MANAGE_QHASH_TABLE_ENTRY, 0x25, 0, 0},
      {FENRIW_OP_QP_MODIFY, 0x01, 0xFFFFFFFF, 3},
      {FENRIW_OP_QP_UPLOAD_CONTEXT, 0x13, 0x3FFFF, 5},
      {FENRIW_OP_CQ_CREATE, 0x03, 0x1FFFF, 4},
      {FENRIW_OP_CQ_DESTROY, 0x05, 0x1FFFF, 4},
      {FENRIW_OP_QP_CREATE, 0x00, 0xFFFFFFFF, 3},
      {FENRIW_OP_QP_DESTROY, 0x02, 0, 0},
      {FENRIW_OP_ALLOC_STAG, 0x09, 1ull << 43, 1ull << 43},
      {FENRIW_OP_MR_REG_NON_SHARED, 0x0A, 0, 0},
      {FENRIW_OP_DEALLOC_STAG, 0x0D, 0, 0},
      {FENRIW_OP_MW_ALLOC, 0x09, 1ull << 43, 0},
      {FENRIW_OP_QP_FLUSH_WQES, 0x22, 0, 0},
      {FENRIW_OP_ADD_ARP_CACHE_ENTRY, 0x0F, (7ull << 42) | 0xFFFF, (1ull << 42) | 8},
      {FENRIW_OP_MANAGE_PUSH_PAGE, 0x11, 0, 0},
      {FENRIW_OP_UPDATE_PE_SDS, 0x1F, 0, 0},
      {FENRIW_OP_MANAGE_HMC_PM_FUNC_TABLE, 0x15, 0, 0},
      {FENRIW_OP_SUSPEND, 0x29, 0x3FFFF, 3},
      {FENRIW_OP_RESUME, 0x2A, 0x3FFFF, 3},
      {FENRIW_OP_MANAGE_VF_PBLE_BP, 0x10, 0, 0},
      {FENRIW_OP_QUERY_FPM_VALUES, 0x20, 0, 0},
      {FENRIW_OP_COMMIT_FPM_VALUES, 0x21, 0, 0},
  };
  // No completion is taken inside this loop, so the ring has to hold all 30 commands at once. The
  // size of 64 given to UpCcq leaves enough room, while a ring of 32 would be nearly full.
  for (const Case& k : cases) {
    fenriw_cqp_request r{};
    r.cqp_cmd = k.code;
    r.post_sq = 1;
    auto& in = r.in;
    // Each case fills in the input member that belongs to its code and leaves the rest of the
    // request zero.
    switch (k.code) {
      case FENRIW_OP_DELETE_LOCAL_MAC_IPADDR_ENTRY: in.del_local_mac.cqp = c; break;
      case FENRIW_OP_CEQ_DESTROY: case FENRIW_OP_CEQ_CREATE: in.ceq.ceq = &ceq; break;
      case FENRIW_OP_AEQ_DESTROY: case FENRIW_OP_AEQ_CREATE: in.aeq.aeq = &aeq; break;
      case FENRIW_OP_DELETE_ARP_CACHE_ENTRY: in.del_arp.cqp = c; in.del_arp.arp_index = 9; break;
      case FENRIW_OP_MANAGE_APBVT_ENTRY: in.apbvt.cqp = c; break;
      case FENRIW_OP_ALLOC_LOCAL_MAC_IPADDR_ENTRY: in.alloc_local_mac.cqp = c; break;
      case FENRIW_OP_ADD_LOCAL_MAC_IPADDR_ENTRY: in.add_local_mac.cqp = c; break;
      case FENRIW_OP_MANAGE_QHASH_TABLE_ENTRY: in.qhash.cqp = c; break;
      case FENRIW_OP_QP_MODIFY: in.qp_modify.qp = &qp; break;
      case FENRIW_OP_QP_UPLOAD_CONTEXT: in.qp_upload.dev = d; in.qp_upload.info.qp_id = 5; break;
      case FENRIW_OP_CQ_CREATE: in.cq_create.cq = &cq; break;
      case FENRIW_OP_CQ_DESTROY: in.cq_destroy.cq = &cq; break;
      case FENRIW_OP_QP_CREATE: in.qp_create.qp = &qp; break;
      case FENRIW_OP_QP_DESTROY: in.qp_destroy.qp = &qp; break;
      case FENRIW_OP_ALLOC_STAG: in.alloc_stag.dev = d; break;
      case FENRIW_OP_MR_REG_NON_SHARED: in.mr_reg_non_shared.dev = d; break;
      case FENRIW_OP_DEALLOC_STAG: in.dealloc_stag.dev = d; break;
      case FENRIW_OP_MW_ALLOC: in.mw_alloc.dev = d; break;
      case FENRIW_OP_QP_FLUSH_WQES: in.qp_flush.qp = &qp; in.qp_flush.info.sq = 1; break;
      case FENRIW_OP_ADD_ARP_CACHE_ENTRY: in.add_arp.cqp = c; in.add_arp.info.arp_index = 8; break;
      case FENRIW_OP_MANAGE_PUSH_PAGE: in.push_page.cqp = c; break;
      case FENRIW_OP_UPDATE_PE_SDS:
        in.update_pe_sds.dev = d;
        in.update_pe_sds.info.cnt = 1;
        break;
      case FENRIW_OP_MANAGE_HMC_PM_FUNC_TABLE: in.hmc_pm_func_table.dev = d; break;
      case FENRIW_OP_SUSPEND: case FENRIW_OP_RESUME:
        in.suspend_resume.cqp = c;
        in.suspend_resume.qp = &qp;
        break;
      case FENRIW_OP_MANAGE_VF_PBLE_BP:
        in.manage_vf_pble_bp.cqp = c;
        in.manage_vf_pble_bp.info = &bp;
        break;
      // Reached by the query and commit of FPM values, which share one input member and differ
      // only in the command code.
      default:
        in.fpm_values.cqp = c;
        in.fpm_values.buf = query_.mem;
        break;
    }
    const size_t before = Commands().size();
    EXPECT_EQ(fenriw_exec_cqp_cmd(d, &r), FENRIW_OK) << int(k.code);
    const auto all = Commands();
    // A fatal check, because all.back() below is this command only if the engine took exactly one
    // more.
    ASSERT_EQ(all.size(), before + 1) << "code " << int(k.code) << " was rung";
    EXPECT_EQ(all.back().opcode(), k.opcode) << "code " << int(k.code);
    EXPECT_EQ(all.back().q[3] & k.header_mask, k.header_bits) << "code " << int(k.code);
    // Each code occurs once in the table, so its counter must be exactly 1.
    EXPECT_EQ(d->cqp_cmd_stats[k.code], 1u) << int(k.code);
  }
}

TEST_F(FenriwCtrlTest, PendingListStopsAtTheFirstFailure) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  ASSERT_NO_FATAL_FAILURE(UpCcq());
  fenriw_cqp_request a{}, b{};
  a.cqp_cmd = FENRIW_OP_DELETE_ARP_CACHE_ENTRY;
  a.in.del_arp.cqp = cqp_.get();
  a.in.del_arp.arp_index = 4096;  // refused
  b.cqp_cmd = FENRIW_OP_DELETE_ARP_CACHE_ENTRY;
  b.in.del_arp.cqp = cqp_.get();
  b.in.del_arp.arp_index = 1;
  // The requests are linked in through their own list members, so they must stay alive while they
  // are queued. Adding them directly, without fenriw_process_cqp_cmd, gets both onto the list
  // although the ring has room.
  fenriw_list_add_tail(&a.list, &dev_->cqp_cmd_head);
  fenriw_list_add_tail(&b.list, &dev_->cqp_cmd_head);
  EXPECT_EQ(fenriw_process_pending_cqp_cmds(dev_.get()), FENRIW_ERR_INVALID_ARP_INDEX);
  // The failed request has already been taken off the list, so another call would go on with b and
  // not repeat the failure.
  EXPECT_EQ(dev_->cqp_cmd_head.next, &b.list) << "the later request stays queued";
}

// ---- Glue ----

TEST_F(FenriwCtrlTest, DmaAlignmentIsRoundedUpToAPowerOfTwo) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  for (u32 align : {255u, 256u, 1000u, 4096u}) {
    fenra_dma_mem mem{};
    ASSERT_EQ(fenriw_allocate_dma_mem(hw_.get(), &mem, 512, align), FENRIW_OK) << align;
    // Works out the rounded alignment separately from the allocator by doubling until it is large
    // enough: 255 and 256 both give 256, 1000 gives 1024, and 4096 stays as it is.
    u32 expect = 1;
    while (expect < align) expect <<= 1;
    EXPECT_EQ(mem.pa % expect, 0u) << align;
    EXPECT_EQ(fenriw_free_dma_mem(hw_.get(), &mem), FENRIW_OK);
  }
  fenra_dma_mem mem{};
  // Both ends of the size range fail with a status: a request for zero bytes, and one for 2^40
  // bytes, which is 1 TiB.
  EXPECT_EQ(fenriw_allocate_dma_mem(hw_.get(), &mem, 0, 64), FENRIW_ERR_OS);
  EXPECT_EQ(fenriw_allocate_dma_mem(hw_.get(), &mem, u64{1} << 40, 64), FENRIW_ERR_OS);
}

TEST(FenriwList, AddRemoveAndDelete) {
  // Only the head needs fenriw_list_init. The links of a and b are set when they are added.
  fenriw_list_head head, a, b;
  fenriw_list_init(&head);
  EXPECT_TRUE(fenriw_list_empty(&head));
  EXPECT_EQ(fenriw_list_remove_head(&head), nullptr);
  fenriw_list_add_tail(&a, &head);
  fenriw_list_add_tail(&b, &head);
  EXPECT_EQ(fenriw_list_remove_head(&head), &a);
  // A removed node has both links cleared, so it no longer points into the list it came from.
  EXPECT_EQ(a.next, nullptr);
  EXPECT_EQ(a.prev, nullptr);
  // Deletion needs no head, because the node is unlinked through its neighbours. As b was the last
  // node, the head ends up empty again.
  fenriw_list_del(&b);
  EXPECT_TRUE(fenriw_list_empty(&head));
}

}  // namespace fenriw_ctrl_test
}  // namespace
