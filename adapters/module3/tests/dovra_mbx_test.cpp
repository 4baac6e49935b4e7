// The PF/VF mailbox between a PF record and a VF record on one model.
#include "dovra_vf_fixture.h"

namespace dovratest {
namespace dovra_mbx_test {
namespace {

using sim::dovra::Port;

class DovraMbxTest : public DovraVfTest {};

TEST_F(DovraMbxTest, MessagesTravelBothWaysWithAcknowledgements) {
  StartPfAndVf(nalids::dovra::kBFiber[0], 5);
  u32 request[3] = {0x11, 0x22, 0x33};
  ASSERT_EQ(dovra_write_mbx(vf(), request, 3, 0), DOVRA_SUCCESS);
  // The request raised the PF's event for VF 5 only; the check consumes it.
  EXPECT_EQ(dovra_check_for_msg(pf(), 4), DOVRA_ERR_MBX);
  EXPECT_EQ(dovra_check_for_msg(pf(), 5), DOVRA_SUCCESS);
  EXPECT_EQ(dovra_check_for_msg(pf(), 5), DOVRA_ERR_MBX);
  u32 got[3] = {};
  ASSERT_EQ(dovra_read_mbx(pf(), got, 3, 5), DOVRA_SUCCESS);
  EXPECT_EQ(got[0], 0x11u);
  EXPECT_EQ(got[2], 0x33u);
  EXPECT_EQ(dovra_check_for_ack(vf(), 0), DOVRA_SUCCESS);
  EXPECT_EQ(dovra_check_for_ack(vf(), 0), DOVRA_ERR_MBX);

  u32 reply[16];
  for (u32 i = 0; i < 16; i++) reply[i] = 0xA0 + i;
  ASSERT_EQ(dovra_write_mbx(pf(), reply, 16, 5), DOVRA_SUCCESS);
  EXPECT_EQ(dovra_check_for_msg(vf(), 0), DOVRA_SUCCESS);
  u32 back[16] = {};
  ASSERT_EQ(dovra_read_mbx(vf(), back, 16, 0), DOVRA_SUCCESS);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(back[i], 0xA0 + i) << i;
  EXPECT_EQ(dovra_check_for_ack(pf(), 5), DOVRA_SUCCESS);

  EXPECT_EQ(vf()->mbx.stats.msgs_tx, 1u);
  EXPECT_EQ(vf()->mbx.stats.msgs_rx, 1u);
  EXPECT_EQ(vf()->mbx.stats.acks, 1u);
  EXPECT_EQ(vf()->mbx.stats.reqs, 1u);
  EXPECT_EQ(pf()->mbx.stats.msgs_tx, 1u);
  EXPECT_EQ(pf()->mbx.stats.msgs_rx, 1u);
  EXPECT_EQ(pf()->mbx.stats.reqs, 1u);
  EXPECT_EQ(pf()->mbx.stats.acks, 1u);
}

TEST_F(DovraMbxTest, ALockHeldByOneSideRefusesTheOther) {
  StartPfAndVf(nalids::dovra::kBFiber[0], 2);
  u32 msg[2] = {0x5, 0x6};
  // The VF holds its lock: the PF's write fails and leaves the buffer.
  dovra_write_reg(vf(), DOVRA_VFMAILBOX, DOVRA_VFMAILBOX_VFU);
  ASSERT_NE(dovra_read_reg(vf(), DOVRA_VFMAILBOX) & DOVRA_VFMAILBOX_VFU, 0u);
  EXPECT_EQ(dovra_write_mbx(pf(), msg, 2, 2), DOVRA_ERR_MBX);
  EXPECT_EQ(dovra_read_mbx(pf(), msg, 2, 2), DOVRA_ERR_MBX);
  EXPECT_EQ(PfBuffer(0), 0u);
  EXPECT_EQ(pf()->mbx.stats.msgs_tx, 0u);
  dovra_write_reg(vf(), DOVRA_VFMAILBOX, 0);  // released
  EXPECT_EQ(dovra_write_mbx(pf(), msg, 2, 2), DOVRA_SUCCESS);
  EXPECT_EQ(PfBuffer(1), 0x6u);

  // The PF holds its lock: the VF's write and read fail.
  dovra_write_reg(pf(), DOVRA_PFMAILBOX + 4 * 2, DOVRA_PFMAILBOX_PFU);
  msg[0] = 0x77;
  EXPECT_EQ(dovra_write_mbx(vf(), msg, 2, 0), DOVRA_ERR_MBX);
  EXPECT_EQ(dovra_read_mbx(vf(), msg, 2, 0), DOVRA_ERR_MBX);
  EXPECT_EQ(PfBuffer(0), 0x5u);
  EXPECT_EQ(vf()->mbx.stats.msgs_tx, 0u);
  // The lock of VF 2 does not hold VF 3's buffer.
  EXPECT_EQ(dovra_write_mbx(pf(), msg, 2, 3), DOVRA_SUCCESS);
}

TEST_F(DovraMbxTest, SizesAboveTheBufferAreRefusedOnWriteAndClampedOnRead) {
  StartPfAndVf(nalids::dovra::kBFiber[0], 7);
  u32 msg[20];
  for (u32 i = 0; i < 20; i++) msg[i] = 0x100 + i;
  for (struct dovra_hw* h : {pf(), vf()}) {
    const u16 id = h == pf() ? 7 : 0;
    EXPECT_EQ(dovra_write_mbx(h, msg, 17, id), DOVRA_ERR_MBX);
    h->mbx.timeout = 3;
    EXPECT_EQ(dovra_write_posted_mbx(h, msg, 17, id), DOVRA_ERR_MBX);
  }
  // Nothing reached VF 7's buffer or the next VF's.
  EXPECT_EQ(PfBuffer(0), 0u);
  EXPECT_EQ(PfBuffer(0, 8), 0u);

  ASSERT_EQ(dovra_write_mbx(pf(), msg, 16, 7), DOVRA_SUCCESS);
  u32 got[20];
  for (u32& w : got) w = 0xDEAD;
  EXPECT_EQ(dovra_read_mbx(vf(), got, 20, 0), DOVRA_SUCCESS);
  EXPECT_EQ(got[15], 0x10Fu);
  EXPECT_EQ(got[16], 0xDEADu);
  // The posted read clamps too.
  ASSERT_EQ(dovra_write_mbx(pf(), msg, 16, 7), DOVRA_SUCCESS);
  for (u32& w : got) w = 0xDEAD;
  vf()->mbx.timeout = 3;
  EXPECT_EQ(dovra_read_posted_mbx(vf(), got, 20, 0), DOVRA_SUCCESS);
  EXPECT_EQ(got[15], 0x10Fu);
  EXPECT_EQ(got[16], 0xDEADu);
}

TEST_F(DovraMbxTest, VfNumbersPastTheLastMailboxAreRefused) {
  StartPfAndVf(nalids::dovra::kBFiber[0], 63);
  for (u32 i = 0; i < 16; i++) {
    SetPfBuffer(i, 63, 0xFFFF0000 | i);
    SetPfBuffer(i, 62, 0x1234);
  }
  u32 msg[16] = {1};
  EXPECT_EQ(dovra_write_mbx(pf(), msg, 1, 64), DOVRA_ERR_PARAM);
  EXPECT_EQ(dovra_read_mbx(pf(), msg, 1, 64), DOVRA_ERR_PARAM);
  EXPECT_EQ(dovra_check_for_msg(pf(), 64), DOVRA_ERR_PARAM);
  EXPECT_EQ(dovra_check_for_ack(pf(), 64), DOVRA_ERR_PARAM);
  EXPECT_EQ(dovra_check_for_rst(pf(), 64), DOVRA_ERR_PARAM);
  EXPECT_EQ(dovra_clear_mbx(pf(), 64), DOVRA_ERR_PARAM);
  EXPECT_EQ(regs(0).Peek(DOVRA_PFMAILBOX + 4 * 63), 0u);

  EXPECT_EQ(dovra_clear_mbx(pf(), 63), DOVRA_SUCCESS);
  for (u32 i = 0; i < 16; i++) {
    EXPECT_EQ(PfBuffer(i, 63), 0u) << i;
    EXPECT_EQ(PfBuffer(i, 62), 0x1234u) << i;
  }
  // VF 63 is a VF like any other.
  msg[0] = 0xC0FFEE;
  EXPECT_EQ(dovra_write_mbx(pf(), msg, 1, 63), DOVRA_SUCCESS);
  u32 got = 0;
  EXPECT_EQ(dovra_read_mbx(vf(), &got, 1, 0), DOVRA_SUCCESS);
  EXPECT_EQ(got, 0xC0FFEEu);
}

TEST_F(DovraMbxTest, StaleEventsAreConsumedAndReadToClearEventsAreKept) {
  StartPfAndVf(nalids::dovra::kBFiber[0], 1);
  u32 msg = 0x42;
  // A PF message the VF never read: its status event is kept across a read
  // of the register that clears it.
  ASSERT_EQ(dovra_write_mbx(pf(), &msg, 1, 1), DOVRA_SUCCESS);
  EXPECT_EQ(dovra_check_for_ack(vf(), 0), DOVRA_ERR_MBX);
  EXPECT_EQ(dovra_read_reg(pf(), 0x4C00 + 4) & DOVRA_VFMAILBOX_PFSTS, 0u);  // the register cleared
  EXPECT_EQ(dovra_check_for_msg(vf(), 0), DOVRA_SUCCESS);

  // A stale status event is consumed (and counted) by the VF's next write.
  ASSERT_EQ(dovra_write_mbx(pf(), &msg, 1, 1), DOVRA_SUCCESS);
  const u32 reqs = vf()->mbx.stats.reqs;
  ASSERT_EQ(dovra_write_mbx(vf(), &msg, 1, 0), DOVRA_SUCCESS);
  EXPECT_EQ(vf()->mbx.stats.reqs, reqs + 1);
  EXPECT_EQ(dovra_check_for_msg(vf(), 0), DOVRA_ERR_MBX);

  // A stale request is consumed by the PF's write.
  ASSERT_EQ(dovra_write_mbx(pf(), &msg, 1, 1), DOVRA_SUCCESS);
  EXPECT_EQ(dovra_check_for_msg(pf(), 1), DOVRA_ERR_MBX);

  // A stale acknowledge (the PF read the VF's last message) likewise goes
  // with the VF's next write, so only the PF's next read acknowledges it.
  ASSERT_EQ(dovra_read_mbx(vf(), &msg, 1, 0), DOVRA_SUCCESS);
  ASSERT_EQ(dovra_write_mbx(vf(), &msg, 1, 0), DOVRA_SUCCESS);
  ASSERT_EQ(dovra_read_mbx(pf(), &msg, 1, 1), DOVRA_SUCCESS);
  const u32 acks = vf()->mbx.stats.acks;
  ASSERT_EQ(dovra_write_mbx(vf(), &msg, 1, 0), DOVRA_SUCCESS);
  EXPECT_EQ(vf()->mbx.stats.acks, acks + 1);
  EXPECT_EQ(dovra_check_for_ack(vf(), 0), DOVRA_ERR_MBX);
}

TEST_F(DovraMbxTest, PostedCallsNeedATimeoutAndPollUntilTheOtherSideAnswers) {
  StartPfAndVf(nalids::dovra::kBFiber[0], 9);
  u32 msg[2] = {0x3, 0x4};
  // Fresh records: timeout 0 refuses the posted calls without an access.
  const u32 before = g_vf.accesses;
  EXPECT_EQ(dovra_write_posted_mbx(vf(), msg, 2, 0), DOVRA_ERR_MBX);
  EXPECT_EQ(dovra_read_posted_mbx(vf(), msg, 2, 0), DOVRA_ERR_MBX);
  EXPECT_EQ(g_vf.accesses, before);
  EXPECT_EQ(dovra_write_posted_mbx(pf(), msg, 2, 9), DOVRA_ERR_MBX);

  // No PF answer: the posted write polls `timeout` times, then fails.
  vf()->mbx.timeout = 4;
  const u64 start = NowNs();
  EXPECT_EQ(dovra_write_posted_mbx(vf(), msg, 2, 0), DOVRA_ERR_MBX);
  EXPECT_GE(NowNs() - start, 3 * 500'000ull);  // three waits between four checks
  EXPECT_EQ(dovra_read_posted_mbx(vf(), msg, 2, 0), DOVRA_ERR_MBX);

  // The PF answers while the VF polls.
  Answer([](const std::vector<u32>& req) { return std::vector<u32>{req[0] | 0x80000000, 0x99}; });
  vf()->mbx.timeout = 10;
  msg[0] = 0x3;
  ASSERT_EQ(dovra_write_posted_mbx(vf(), msg, 2, 0), DOVRA_SUCCESS);
  ASSERT_EQ(dovra_read_posted_mbx(vf(), msg, 2, 0), DOVRA_SUCCESS);
  EXPECT_EQ(msg[0], 0x80000003u);
  EXPECT_EQ(msg[1], 0x99u);
}

struct ResetCase {
  const char* name;
  u16 device_id;
  u32 vf;
  u32 event;  // the register that reports the VF's reset
  u32 bit;
};

class DovraMbxResetTest : public DovraVfTest, public testing::WithParamInterface<ResetCase> {};

TEST_P(DovraMbxResetTest, AFunctionLevelResetIsReportedOnceToEachSide) {
  const ResetCase& c = GetParam();
  StartPfAndVf(c.device_id, c.vf);
  EXPECT_EQ(dovra_check_for_rst(pf(), static_cast<u16>(c.vf)), DOVRA_ERR_MBX);
  dovra_write_reg(pf(), 0x300 + 4 * c.vf, 1u << 26);
  EXPECT_EQ(regs(0).Peek(c.event), c.bit);
  EXPECT_EQ(dovra_check_for_rst(pf(), static_cast<u16>(c.vf - 1)), DOVRA_ERR_MBX);
  EXPECT_EQ(dovra_check_for_rst(pf(), static_cast<u16>(c.vf)), DOVRA_SUCCESS);
  EXPECT_EQ(regs(0).Peek(c.event), 0u);
  EXPECT_EQ(dovra_check_for_rst(pf(), static_cast<u16>(c.vf)), DOVRA_ERR_MBX);
  EXPECT_EQ(pf()->mbx.stats.rsts, 1u);
  EXPECT_EQ(dovra_check_for_rst(vf(), 0), DOVRA_SUCCESS);
  EXPECT_EQ(dovra_check_for_rst(vf(), 0), DOVRA_ERR_MBX);
  EXPECT_EQ(vf()->mbx.stats.rsts, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Models, DovraMbxResetTest,
    testing::Values(ResetCase{"DovraB_vf5", nalids::dovra::kBFiber[0], 5, 0x600, 1u << 5},
                    ResetCase{"DovraB_vf40", nalids::dovra::kBFiber[0], 40, 0x1C0, 1u << 8},
                    ResetCase{"DovraB_vf32", nalids::dovra::kBFiber[0], 32, 0x1C0, 1u << 0},
                    ResetCase{"DovraC_vf32", nalids::dovra::kCCopper[0], 32, 0x704, 1u << 0},
                    ResetCase{"DovraC_vf31", nalids::dovra::kCCopper[0], 31, 0x700, 1u << 31},
                    ResetCase{"DovraC_vf5", nalids::dovra::kCCopper[0], 5, 0x700, 1u << 5},
                    ResetCase{"DovraC_vf40", nalids::dovra::kCCopper[0], 40, 0x704, 1u << 8}),
    [](const testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

TEST_F(DovraMbxTest, TheGenericLayerWithoutOperationsAndThePfInitPerMacType) {
  StartMachine(nalids::dovra::kACopper);
  struct dovra_hw* h = hw(0);
  u32 msg = 0;
  h->mbx.size = 16;
  EXPECT_EQ(dovra_read_mbx(h, &msg, 1, 0), DOVRA_ERR_MBX);
  EXPECT_EQ(dovra_write_mbx(h, &msg, 1, 0), DOVRA_SUCCESS);
  EXPECT_EQ(dovra_read_posted_mbx(h, &msg, 1, 0), DOVRA_ERR_MBX);
  EXPECT_EQ(dovra_write_posted_mbx(h, &msg, 1, 0), DOVRA_ERR_MBX);
  EXPECT_EQ(dovra_check_for_msg(h, 0), DOVRA_ERR_MBX);
  EXPECT_EQ(dovra_check_for_ack(h, 0), DOVRA_ERR_MBX);
  EXPECT_EQ(dovra_check_for_rst(h, 0), DOVRA_ERR_MBX);
  EXPECT_EQ(dovra_clear_mbx(h, 0), DOVRA_SUCCESS);
  // DovraA has no mailbox: the PF init leaves the record as it was.
  h->mac.type = dovra_mac_DovraA;
  h->mbx.timeout = 77;
  EXPECT_EQ(dovra_init_mbx_params_pf(h), DOVRA_SUCCESS);
  EXPECT_EQ(h->mbx.timeout, 77u);
  EXPECT_EQ(h->mbx.ops.read, nullptr);
  for (u32 type :
       {dovra_mac_DovraB, dovra_mac_DovraC, dovra_mac_DovraD, dovra_mac_DovraE, dovra_mac_DovraF}) {
    h->mac.type = type;
    h->mbx.stats.msgs_tx = 3;
    EXPECT_EQ(dovra_init_mbx_params_pf(h), DOVRA_SUCCESS);
    EXPECT_EQ(h->mbx.timeout, 0u);
    EXPECT_EQ(h->mbx.size, 16u);
    EXPECT_EQ(h->mbx.stats.msgs_tx, 0u);
    EXPECT_EQ(h->mbx.ops.clear, dovra_clear_mbx_pf);
  }
}

}  // namespace
}  // namespace dovra_mbx_test
}  // namespace dovratest
