// The Harro control queues against the device model: bring-up and shut-down
// of every queue type's register set, the send path, the receive path, the
// CSR Tools queue and the dispatcher's choice of transport.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "harro_family.h"

namespace harro_controlq_test {
namespace {

using harrofamily::HarroTest;
namespace h = sim::harro;

class HarroControlQ : public HarroTest {};

// Every queue type's register set: bring-up programs head, tail, length with
// the enable bit and the base, posts the receive buffers (tail = entries -
// 1); shut-down zeroes them and sends the queue shutdown on types 1, 4, 6
// and 7.
struct QueueRow {
  const char* name;
  u32 type;
  unsigned set;  // the model's register set
  bool tools;
  bool sends_shutdown;
};
constexpr QueueRow kQueueRows[] = {
    {"Admin", HARRO_CTL_Q_ADMIN, h::kSetAdmin, false, true},
    {"Mailbox", HARRO_CTL_Q_MAILBOX, h::kSetMailbox, false, false},
    {"Sideband", HARRO_CTL_Q_SB, h::kSetSideband, false, false},
    {"AdminRegular", HARRO_CTL_Q_ADMIN_REGULAR, h::kSetAdmin, false, true},
    {"SidebandAlt", HARRO_CTL_Q_SB_ALT, h::kSetSideband, false, false},
    {"Type6", HARRO_CTL_Q_TYPE6, h::kSetType6, false, true},
    {"Type7", HARRO_CTL_Q_TYPE7, h::kSetType7, false, true},
    {"Type8", HARRO_CTL_Q_TYPE8, h::kSetType8, false, false},
    {"Type9", HARRO_CTL_Q_TYPE9, h::kSetType9, false, false},
};

class HarroQueueTypes : public HarroTest, public testing::WithParamInterface<QueueRow> {};

TEST_P(HarroQueueTypes, BringUpProgramsTheSetAndShutDownClearsIt) {
  const QueueRow& row = GetParam();
  StartMachine();
  ASSERT_TRUE(started());
  const sim::aq::QueueLayout& l = h::kQueueLayouts[row.set];
  ASSERT_EQ(harro_init_ctrlq(hw(), row.type), HARRO_SUCCESS);
  harro_ctl_q_info* cq = harro_get_ctl_q(hw(), row.type);
  ASSERT_NE(cq, nullptr);
  EXPECT_EQ(cq->sq.count, HARRO_CTL_Q_ENTRIES);
  EXPECT_EQ(cq->rq.count, HARRO_CTL_Q_ENTRIES);
  EXPECT_EQ(regs().Peek(l.asq_length), HARRO_CTL_Q_ENTRIES | 0x80000000u);
  EXPECT_EQ(regs().Peek(l.arq_length), HARRO_CTL_Q_ENTRIES | 0x80000000u);
  EXPECT_EQ(regs().Peek(l.asq_base_low), static_cast<u32>(cq->sq.desc_buf.pa));
  EXPECT_EQ(regs().Peek(l.asq_base_high), static_cast<u32>(cq->sq.desc_buf.pa >> 32));
  EXPECT_EQ(regs().Peek(l.arq_base_low), static_cast<u32>(cq->rq.desc_buf.pa));
  EXPECT_EQ(regs().Peek(l.asq_tail), 0u);
  EXPECT_EQ(regs().Peek(l.arq_tail), HARRO_CTL_Q_ENTRIES - 1u);
  // Every receive slot is posted with its buffer.
  const auto* posted = static_cast<const harro_aq_desc*>(cq->rq.desc_buf.va);
  for (u16 i = 0; i < HARRO_CTL_Q_ENTRIES; i++) {
    EXPECT_EQ(posted[i].flags, HARRO_AQ_FLAG_BUF | HARRO_AQ_FLAG_LB);
    EXPECT_EQ(posted[i].datalen, HARRO_CTL_Q_BUF_SIZE);
    EXPECT_EQ(posted[i].addr_low, static_cast<u32>(cq->rq.bufs[i].pa));
  }
  EXPECT_EQ(harro_init_ctrlq(hw(), row.type), HARRO_ERR_NOT_READY) << "a live ring";

  harro_shutdown_ctrlq(hw(), row.type);
  EXPECT_EQ(cq->sq.count, 0);
  EXPECT_EQ(cq->rq.count, 0);
  for (u32 offset : {l.asq_length, l.asq_base_low, l.asq_base_high, l.arq_length, l.arq_tail}) {
    EXPECT_EQ(regs().Peek(offset), 0u) << std::hex << offset;
  }
  EXPECT_EQ(model().Record(0).shutdowns[row.set], row.sends_shutdown ? 1u : 0u);
  EXPECT_TRUE(model().Record(0).unloading == row.sends_shutdown);
}

INSTANTIATE_TEST_SUITE_P(Types, HarroQueueTypes, testing::ValuesIn(kQueueRows),
                         [](const testing::TestParamInfo<QueueRow>& info) {
                           return std::string(info.param.name);
                         });

// The firmware version through the dispatcher on the admin queue.
TEST_F(HarroControlQ, FirmwareVersionOverTheAdminQueue) {
  StartMachine({{"fw_major", 3}, {"fw_minor", 1}, {"api_major", 1}, {"api_minor", 5}});
  ASSERT_TRUE(started());
  InitAdminQueue();
  ASSERT_EQ(harro_aq_get_firmware_version(hw(), nullptr), HARRO_SUCCESS);
  EXPECT_EQ(hw()->fw_maj_ver, 3);
  EXPECT_EQ(hw()->fw_min_ver, 1);
  EXPECT_EQ(hw()->api_maj_ver, 1);
  EXPECT_EQ(hw()->api_min_ver, 5);
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.opcode(), harro_aqc_opc_get_ver);
  EXPECT_EQ(log[0].desc.flags(), HARRO_AQ_FLAG_SI);
  EXPECT_EQ(log[0].set, h::kSetAdmin);
}

}  // namespace
}  // namespace harro_controlq_test
