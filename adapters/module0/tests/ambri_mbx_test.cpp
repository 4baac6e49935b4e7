// The mailbox on both sides against the model's mailbox registers, the far
// side played by the test.
#include <vector>

#include "ambri_fixture.h"

namespace {

using ambritest::AmbriTest;

class AmbriPfMailboxTest : public AmbriTest {
 protected:
  void SetUp() override {
    AmbriTest::SetUp();
    StartMachine(ambritest::GroupDeviceId(ambr_AmbriZ));
    hw()->mac.type = ambr_AmbriZ;
    ambr_init_mbx_ops_generic(hw());
    ASSERT_EQ(ambr_init_mbx_params_pf(hw()), AMBR_SUCCESS);
  }
};

TEST_F(AmbriPfMailboxTest, WritesAMessageToTheVfAndReadsItsAnswer) {
  u32 message[3] = {0x11, 0x22, 0x33};
  ASSERT_EQ(ambr_write_mbx(hw(), message, 3, 2), AMBR_SUCCESS);
  EXPECT_EQ(model().pf_messages(2), 1u);
  const std::vector<u32> words = model().MailboxWords(2);
  EXPECT_EQ(words[0], 0x11u);
  EXPECT_EQ(words[2], 0x33u);
  EXPECT_EQ(hw()->mbx.msgs_tx, 1u);

  EXPECT_EQ(ambr_check_for_msg(hw(), 2), AMBR_ERR_MBX);
  const u32 answer[2] = {0xA1, 0xA2};
  model().VfSend(2, answer);
  EXPECT_EQ(ambr_check_for_msg(hw(), 1), AMBR_ERR_MBX) << "another VF";
  ASSERT_EQ(ambr_check_for_msg(hw(), 2), AMBR_SUCCESS);
  EXPECT_EQ(ambr_check_for_msg(hw(), 2), AMBR_ERR_MBX) << "consumed";
  u32 read[2] = {};
  ASSERT_EQ(ambr_read_mbx(hw(), read, 2, 2), AMBR_SUCCESS);
  EXPECT_EQ(read[0], 0xA1u);
  EXPECT_EQ(read[1], 0xA2u);
  EXPECT_EQ(model().pf_acks(2), 1u);
  EXPECT_EQ(hw()->mbx.reqs, 1u);
  EXPECT_EQ(hw()->mbx.msgs_rx, 1u);

  model().VfAck(2);
  EXPECT_EQ(ambr_check_for_ack(hw(), 2), AMBR_SUCCESS);
  model().VfReset(2);
  EXPECT_EQ(ambr_check_for_rst(hw(), 3), AMBR_ERR_MBX);
  EXPECT_EQ(ambr_check_for_rst(hw(), 2), AMBR_SUCCESS);
  EXPECT_EQ(regs().Peek(AMBR_PF_VF_RESET_EVENTS), 0u);
  EXPECT_EQ(hw()->mbx.rsts, 1u);
}

TEST_F(AmbriPfMailboxTest, SizesAreBoundedByTheMailbox) {
  u32 message[20] = {};
  model().function().SetTracing(true);
  EXPECT_EQ(ambr_write_mbx(hw(), message, 17, 0), AMBR_ERR_MBX);
  EXPECT_TRUE(model().function().TakeTrace().empty());
  const std::vector<u32> far(16, 0x5A5A5A5A);
  model().VfSend(0, far);
  model().VfSend(1, std::vector<u32>(16, 0xDEAD));
  for (u32& word : message) word = 0;
  ASSERT_EQ(ambr_read_mbx(hw(), message, 20, 0), AMBR_SUCCESS);
  EXPECT_EQ(message[15], 0x5A5A5A5Au);
  EXPECT_EQ(message[16], 0u) << "only the mailbox's 16 words are read";

  // Regression: the posted forms passed any size on, so a long message
  // ran past the mailbox into the next VF's memory and the registers.
  hw()->mbx.timeout = 2;
  model().VfSend(0, far);
  for (u32& word : message) word = 0;
  ASSERT_EQ(ambr_read_posted_mbx(hw(), message, 20, 0), AMBR_SUCCESS);
  EXPECT_EQ(message[15], 0x5A5A5A5Au);
  EXPECT_EQ(message[16], 0u);
  hw()->mbx.timeout = 2;
  model().function().TakeTrace();
  EXPECT_EQ(ambr_write_posted_mbx(hw(), message, 17, 0), AMBR_ERR_MBX);
  EXPECT_TRUE(model().function().TakeTrace().empty());
  EXPECT_EQ(model().MailboxWords(1)[0], 0xDEADu);
}

TEST_F(AmbriPfMailboxTest, MailboxHeldByTheVfIsNotTaken) {
  model().VfHoldMailbox(1, true);
  u32 message[1] = {7};
  const u64 start = NowNs();
  EXPECT_EQ(ambr_write_mbx(hw(), message, 1, 1), AMBR_ERR_MBX);
  EXPECT_GE(NowNs() - start, 10u * 1000 * 1000) << "11 attempts 1 ms apart";
  EXPECT_EQ(model().pf_messages(1), 0u);
}

TEST_F(AmbriPfMailboxTest, PostedOperationsPollAndDisarmOnTimeout) {
  u32 message[2] = {1, 2};
  // Both installers leave the timeout at 0: posted operations fail at once.
  EXPECT_EQ(ambr_write_posted_mbx(hw(), message, 2, 0), AMBR_ERR_MBX);
  EXPECT_EQ(model().pf_messages(0), 0u);

  hw()->mbx.timeout = 3;
  hw()->mbx.usec_delay = 1000;
  model().function().SetTracing(true);
  const u64 start = NowNs();
  EXPECT_EQ(ambr_read_posted_mbx(hw(), message, 2, 0), AMBR_ERR_MBX);
  EXPECT_GE(NowNs() - start, 2u * 1000 * 1000) << "2 waits between the checks";
  u32 checks = 0;
  for (const sim::AccessRecord& r : model().function().TakeTrace()) {
    if (r.kind == sim::AccessKind::kMmioRead && r.offset == AMBR_PF_MBX_VF_CAUSE) checks++;
  }
  EXPECT_EQ(checks, 3u);
  model().function().SetTracing(false);
  EXPECT_EQ(hw()->mbx.timeout, 0u);

  hw()->mbx.timeout = 5;
  model().VfAck(0);
  EXPECT_EQ(ambr_write_posted_mbx(hw(), message, 2, 0), AMBR_ERR_MBX)
      << "the ack before the write was consumed by it";
  hw()->mbx.timeout = 5;
  const u32 answer[1] = {9};
  model().VfSend(0, answer);
  u32 read[1] = {};
  EXPECT_EQ(ambr_read_posted_mbx(hw(), read, 1, 0), AMBR_SUCCESS);
  EXPECT_EQ(read[0], 9u);
  EXPECT_EQ(hw()->mbx.timeout, 5u);
}

TEST_F(AmbriPfMailboxTest, PfParametersOnlyForTheSrIovModels) {
  for (u32 type : {ambr_AmbriY, ambr_AmbriAA, ambr_AmbriZ, ambr_AmbriAB, ambr_AmbriAC}) {
    ResetRecord();
    hw()->mac.type = static_cast<ambr_mac_type>(type);
    ambr_init_mbx_ops_generic(hw());
    ASSERT_EQ(ambr_init_mbx_params_pf(hw()), AMBR_SUCCESS);
    const bool pf = type == ambr_AmbriZ || type == ambr_AmbriAB || type == ambr_AmbriAC;
    EXPECT_EQ(hw()->mbx.ops.read == ambr_read_mbx_pf, pf) << type;
    EXPECT_EQ(hw()->mbx.size, pf ? 16 : 0) << type;
  }
  // The default table answers every check as present and moves nothing.
  ResetRecord();
  ambr_init_mbx_ops_generic(hw());
  EXPECT_EQ(ambr_check_for_msg(hw(), 0), AMBR_SUCCESS);
  u32 message[1] = {};
  EXPECT_EQ(ambr_read_mbx(hw(), message, 1, 0), AMBR_SUCCESS);
}

class AmbriVfMailboxTest : public AmbriTest {
 protected:
  void SetUp() override {
    AmbriTest::SetUp();
    StartMachine(ambritest::GroupDeviceId(ambr_vf_AmbriZ));
    hw()->mac.type = ambr_vf_AmbriZ;
    ambr_init_mbx_ops_generic(hw());
    ASSERT_EQ(ambr_init_mbx_params_vf(hw()), AMBR_SUCCESS);
  }
};

TEST_F(AmbriVfMailboxTest, EventBitsSeenOnceAreKeptUntilConsumed) {
  model().PfSend(std::vector<u32>{0x77});
  model().PfAck();
  // A read that consumes neither: the register clears its events on read,
  // the record keeps them.
  EXPECT_NE(ambr_read_vf_mbx_ctrl(hw()) & 0x30, 0u);
  EXPECT_EQ(regs().Peek(AMBR_VF_MBX_CTRL) & 0x30, 0u);
  EXPECT_EQ(ambr_check_for_ack(hw(), 0), AMBR_SUCCESS);
  EXPECT_EQ(ambr_check_for_ack(hw(), 0), AMBR_ERR_MBX);
  EXPECT_EQ(ambr_check_for_msg(hw(), 0), AMBR_SUCCESS);
  EXPECT_EQ(hw()->mbx.reqs, 1u);
  EXPECT_EQ(hw()->mbx.acks, 1u);
  u32 read[1] = {};
  ASSERT_EQ(ambr_read_mbx(hw(), read, 1, 0), AMBR_SUCCESS);
  EXPECT_EQ(read[0], 0x77u);
  EXPECT_EQ(model().vf_acks(), 1u);

  EXPECT_EQ(ambr_check_for_rst(hw(), 0), AMBR_ERR_MBX);
  model().PfReset();
  EXPECT_EQ(ambr_check_for_rst(hw(), 0), AMBR_SUCCESS);
  EXPECT_EQ(hw()->mbx.rsts, 1u);

  // The reset-done event is kept like the others when another read saw it.
  model().PfReset();
  EXPECT_NE(ambr_read_vf_mbx_ctrl(hw()) & 0x80, 0u);
  EXPECT_EQ(regs().Peek(AMBR_VF_MBX_CTRL) & 0x80, 0u);
  EXPECT_EQ(ambr_check_for_rst(hw(), 0), AMBR_SUCCESS);
  EXPECT_EQ(ambr_check_for_rst(hw(), 0), AMBR_ERR_MBX);
}

TEST_F(AmbriVfMailboxTest, PostedReadPollsEveryHalfMillisecond) {
  hw()->mbx.timeout = 3;
  u32 read[1] = {};
  const u64 start = NowNs();
  EXPECT_EQ(ambr_read_posted_mbx(hw(), read, 1, 0), AMBR_ERR_MBX);
  EXPECT_GE(NowNs() - start, 1000u * 1000) << "2 waits of 500 us between the checks";
}

TEST_F(AmbriVfMailboxTest, WriteTakesTheMailboxAndRings) {
  model().PfAck();  // pending before the write: consumed by it
  model().PfSend(std::vector<u32>{0x55});
  u32 message[2] = {0xC0, 0xC1};
  ASSERT_EQ(ambr_write_mbx(hw(), message, 2, 0), AMBR_SUCCESS);
  EXPECT_EQ(model().vf_requests(), 1u);
  EXPECT_EQ(model().MailboxWords(0)[1], 0xC1u);
  EXPECT_EQ(hw()->mbx.acks, 1u);
  EXPECT_EQ(hw()->mbx.reqs, 1u);
  EXPECT_EQ(ambr_check_for_ack(hw(), 0), AMBR_ERR_MBX);
  EXPECT_EQ(ambr_check_for_msg(hw(), 0), AMBR_ERR_MBX);

  model().PfHoldMailbox(true);
  EXPECT_EQ(ambr_write_mbx(hw(), message, 2, 0), AMBR_ERR_MBX);
  EXPECT_EQ(model().vf_requests(), 1u);
}

}  // namespace
