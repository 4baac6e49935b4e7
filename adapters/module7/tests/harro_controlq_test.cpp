// The Harro control queues against the device model: bring-up and shut-down
// of every queue type's register set, the send path, the receive path, the
// CSR Tools queue and the dispatcher's choice of transport.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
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


// The admin queue in Tools-AQ mode runs on the Tools register set; its
// shut-down leaves the registers to their owner and sends no queue
// shutdown.
TEST_F(HarroControlQ, ToolsModeAdminUsesTheToolsSet) {
  StartMachine();
  ASSERT_TRUE(started());
  hw()->tools_aq_mode = 1;
  ASSERT_EQ(harro_init_ctrlq(hw(), HARRO_CTL_Q_ADMIN), HARRO_SUCCESS);
  const sim::aq::QueueLayout& tools = h::kQueueLayouts[h::kSetTools];
  EXPECT_EQ(regs().Peek(tools.asq_length), HARRO_CTL_Q_ENTRIES | 0x80000000u);
  EXPECT_EQ(regs().Peek(h::kQueueLayouts[h::kSetAdmin].asq_length), 0u);
  ASSERT_EQ(harro_aq_get_firmware_version(hw(), nullptr), HARRO_SUCCESS);
  EXPECT_EQ(TakeLog().at(0).set, h::kSetTools);
  harro_shutdown_ctrlq(hw(), HARRO_CTL_Q_ADMIN);
  EXPECT_EQ(hw()->adminq.sq.count, 0);
  EXPECT_EQ(regs().Peek(tools.asq_length), HARRO_CTL_Q_ENTRIES | 0x80000000u)
      << "the owner's registers stay";
  EXPECT_EQ(model().Record(0).shutdowns[h::kSetTools], 0u);
  EXPECT_TRUE(TakeLog().empty());
}

// Initialisation errors: a type outside 1-9, a size of 0, a live ring.
TEST_F(HarroControlQ, InitialisationRefusesBadTypesAndSizes) {
  StartMachine();
  ASSERT_TRUE(started());
  EXPECT_EQ(harro_init_ctrlq(hw(), 0), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_init_ctrlq(hw(), 10), HARRO_ERR_INVALID_PARAMETER);
  u16 harro_ctl_q_info::*sizes[] = {&harro_ctl_q_info::num_rq_entries,
                                    &harro_ctl_q_info::num_sq_entries,
                                    &harro_ctl_q_info::rq_buf_size,
                                    &harro_ctl_q_info::sq_buf_size};
  for (auto size : sizes) {
    ResetRecord();
    hw()->adminq.*size = 0;
    EXPECT_EQ(harro_init_ctrlq(hw(), HARRO_CTL_Q_ADMIN), HARRO_ERR_WRONG_CONFIGURATION);
    EXPECT_EQ(hw()->adminq.sq.count, 0);
    EXPECT_EQ(hw()->adminq.rq.count, 0);
  }
  ResetRecord();
  EXPECT_EQ(harro_shutdown_sq(hw(), &hw()->adminq), HARRO_ERR_NOT_READY) << "a ring down";
}

// A bring-up that runs out of DMA memory at any allocation returns -11 and
// leaves nothing allocated; so does a base register that does not take its
// value (-100). A full bring-up and shut-down gives every block back.
TEST_F(HarroControlQ, FailedBringUpLeavesNothingAllocated) {
  StartMachine();
  ASSERT_TRUE(started());
  sim::DmaArena& dma = model().machine()->dma();
  const size_t before = dma.BlocksInUse();
  InitAdminQueue();
  EXPECT_EQ(dma.BlocksInUse(), before + 2 + 2 * HARRO_CTL_Q_ENTRIES);
  harro_shutdown_ctrlq(hw(), HARRO_CTL_Q_ADMIN);
  EXPECT_EQ(dma.BlocksInUse(), before);
  // Allocation order: send ring, its 32 buffers, receive ring, its buffers.
  for (u32 succeed : {0u, 1u, 2u, 32u, 33u, 34u, 50u, 65u}) {
    ResetRecord();
    dma.FailAfter(succeed);
    EXPECT_EQ(harro_init_ctrlq(hw(), HARRO_CTL_Q_ADMIN), HARRO_ERR_NO_MEMORY) << succeed;
    dma.ClearFaults();
    EXPECT_EQ(dma.BlocksInUse(), before) << succeed;
    EXPECT_EQ(hw()->adminq.sq.count, 0);
    EXPECT_EQ(hw()->adminq.rq.count, 0);
  }
  ResetRecord();
  model().faults().Set("aq.base_low_lost");
  EXPECT_EQ(harro_init_ctrlq(hw(), HARRO_CTL_Q_ADMIN), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(dma.BlocksInUse(), before);
  EXPECT_EQ(hw()->adminq.sq.count, 0);
}

// ---- Send path ----

// A command of the test's own firmware: it fills the buffer with 0xA5 and
// answers with the datalen and parameter word it is given.
constexpr u16 kEchoOpcode = 0x0F10;

class HarroSend : public HarroTest {
 protected:
  void Bring() {
    StartMachine();
    ASSERT_TRUE(started());
    firmware().Handle(kEchoOpcode, [this](sim::aq::Command& cmd) {
      std::fill(cmd.buffer.begin(), cmd.buffer.end(), 0xA5);
      cmd.desc.Set32(20, 0x600DF00Du);
      if (answer_datalen_ >= 0) cmd.desc.set_datalen(static_cast<u16>(answer_datalen_));
    });
    InitAdminQueue();
    TakeLog();
  }
  int answer_datalen_ = -1;
};

struct SendRow {
  const char* name;
  const char* fault;  // a model fault switched before the send, or null
  u64 fault_value;
  u16 buf_size;       // 0: no buffer
  bool null_buffer;   // a size without a buffer (taken as no buffer)
  int answer_datalen; // the echo's datalen, -1 as given
  harro_status status;
  u32 last_status;
  bool sent;            // the firmware took it
  bool buffer_returned; // the caller's buffer holds the answer
};
constexpr SendRow kSendRows[] = {
    {"Direct", nullptr, 0, 0, false, -1, HARRO_SUCCESS, 0, true, false},
    {"WithBuffer", nullptr, 0, 100, false, -1, HARRO_SUCCESS, 0, true, true},
    {"LargeBuffer", nullptr, 0, 4096, false, -1, HARRO_SUCCESS, 0, true, true},
    {"Buffer512", nullptr, 0, 512, false, -1, HARRO_SUCCESS, 0, true, true},
    {"Buffer513", nullptr, 0, 513, false, -1, HARRO_SUCCESS, 0, true, true},
    {"ShorterAnswer", nullptr, 0, 100, false, 40, HARRO_SUCCESS, 0, true, true},
    {"SizeWithoutBuffer", nullptr, 0, 100, true, -1, HARRO_SUCCESS, 0, true, false},
    {"FirmwareError", "aq.answer", kEchoOpcode | u64{0x0109} << 16 | u64{1} << 32, 0, false, -1,
     HARRO_ERR_AQ_ERROR, 9, true, false},
    {"AnswerLongerThanBuffer", nullptr, 0, 100, false, 101, HARRO_ERR_AQ_ERROR, 0, true, false},
    {"BufferAboveQueueSize", nullptr, 0, 4097, false, -1, HARRO_ERR_INVALID_SIZE, 0, false,
     false},
    {"BufferOfSizeZero", nullptr, 0, 0xFFFF, false, -1, HARRO_ERR_INVALID_PARAMETER, 0, false,
     false},
    {"CorruptedHead", "aq.head_overrun", 1, 0, false, -1, HARRO_ERR_AQ_FULL, 0, false, false},
};

class HarroSendRows : public HarroSend, public testing::WithParamInterface<SendRow> {};

TEST_P(HarroSendRows, Send) {
  const SendRow& row = GetParam();
  Bring();
  answer_datalen_ = row.answer_datalen;
  if (row.fault != nullptr) model().faults().Set(row.fault, row.fault_value);
  const u32 tail_before = static_cast<u32>(regs().Peek(h::kQueueLayouts[h::kSetAdmin].asq_tail));
  // 0xFFFF stands for a buffer given with size 0.
  const u16 size = row.buf_size == 0xFFFF ? 0 : row.buf_size;
  std::vector<u8> buffer(std::max<u16>(size, 16) + 8, 0x3C);
  for (size_t i = 0; i < size; i++) buffer[i] = static_cast<u8>(i);
  const std::vector<u8> original = buffer;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kEchoOpcode);
  desc.cookie_high = 0x11112222;
  desc.cookie_low = 0x33334444;
  const bool with_buffer = row.buf_size != 0 && !row.null_buffer;
  void* buf = with_buffer ? buffer.data() : nullptr;
  hw()->adminq.sq_last_status = 0x55;
  EXPECT_EQ(harro_send_command(hw(), &desc, buf, size, nullptr), row.status);
  EXPECT_EQ(hw()->adminq.sq_last_status, row.last_status);

  const auto log = TakeLog();
  ASSERT_EQ(log.size(), row.sent ? 1u : 0u);
  const u32 tail_after = static_cast<u32>(regs().Peek(h::kQueueLayouts[h::kSetAdmin].asq_tail));
  EXPECT_EQ(tail_after != tail_before, row.sent) << "the tail moves only for a command sent";
  if (!row.sent) return;
  const sim::aq::Descriptor& sent = log[0].desc;
  EXPECT_EQ(sent.Get32(8), 0x11112222u) << "cookies carried";
  if (with_buffer) {
    EXPECT_EQ(sent.flags(), HARRO_AQ_FLAG_SI | HARRO_AQ_FLAG_BUF |
                                (size > 512 ? HARRO_AQ_FLAG_LB : 0));
    EXPECT_EQ(sent.datalen(), size);
    EXPECT_EQ(log[0].buffer, std::vector<u8>(original.begin(), original.begin() + size));
  } else {
    EXPECT_EQ(sent.flags(), HARRO_AQ_FLAG_SI);
    EXPECT_EQ(sent.datalen(), 0);
  }
  // The completed descriptor is the caller's, whatever the result.
  EXPECT_EQ(desc.cookie_low, 0x33334444u);
  EXPECT_EQ(desc.flags & (HARRO_AQ_FLAG_DD | HARRO_AQ_FLAG_CMP), HARRO_AQ_FLAG_DD | HARRO_AQ_FLAG_CMP);
  if (row.status == HARRO_SUCCESS) {
    EXPECT_EQ(desc.param1, 0x600DF00Du);
  }
  const u16 returned = row.answer_datalen >= 0 ? static_cast<u16>(row.answer_datalen) : size;
  for (size_t i = 0; i < buffer.size(); i++) {
    const bool answer_byte = row.buffer_returned && i < returned;
    ASSERT_EQ(buffer[i], answer_byte ? 0xA5 : original[i]) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HarroSendRows, testing::ValuesIn(kSendRows),
                         [](const testing::TestParamInfo<SendRow>& info) {
                           return std::string(info.param.name);
                         });

// A queue that is down refuses the send.
TEST_F(HarroSend, QueueDownIsEmpty) {
  StartMachine();
  ASSERT_TRUE(started());
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_get_ver);
  EXPECT_EQ(harro_aq_send(hw(), &desc, nullptr, 0, nullptr), HARRO_ERR_AQ_EMPTY);
  EXPECT_TRUE(TakeLog().empty());
}

// A firmware that never completes: -101 after about one virtual second;
// the queue takes the next command once its head moves again.
TEST_F(HarroSend, SilentFirmwareTimesOutAfterAboutOneSecond) {
  Bring();
  model().faults().Set("aq.no_answer", 1);
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_get_ver);
  const u64 start = NowNs();
  EXPECT_EQ(harro_send_command(hw(), &desc, nullptr, 0, nullptr), HARRO_ERR_AQ_TIMEOUT);
  const u64 elapsed = NowNs() - start;
  EXPECT_GE(elapsed, 1'000'000'000u);
  EXPECT_LT(elapsed, 2'000'000'000u);
  EXPECT_EQ(TakeLog().size(), 1u);
}

// A firmware that never completes fills the ring: the last free slot is
// refused as full without a tail write (a short time-out keeps it quick).
TEST_F(HarroSend, FullRingIsRefused) {
  Bring();
  hw()->adminq.sq_cmd_timeout = 3;
  model().faults().Set("aq.no_answer", UINT64_MAX);
  harro_aq_desc desc;
  for (u32 i = 0; i + 1 < HARRO_CTL_Q_ENTRIES; i++) {
    harro_fill_default_descriptor(&desc, harro_aqc_opc_get_ver);
    ASSERT_EQ(harro_send_command(hw(), &desc, nullptr, 0, nullptr), HARRO_ERR_AQ_TIMEOUT) << i;
  }
  const u32 tail = static_cast<u32>(regs().Peek(h::kQueueLayouts[h::kSetAdmin].asq_tail));
  EXPECT_EQ(tail, HARRO_CTL_Q_ENTRIES - 1u);
  harro_fill_default_descriptor(&desc, harro_aqc_opc_get_ver);
  EXPECT_EQ(harro_send_command(hw(), &desc, nullptr, 0, nullptr), HARRO_ERR_AQ_FULL);
  EXPECT_EQ(regs().Peek(h::kQueueLayouts[h::kSetAdmin].asq_tail), tail);
}

// After the ring wrapped (next_to_clean above next_to_use), the last free
// slot is still kept empty: the ring takes entries - 1 commands the
// firmware has not answered, then refuses without a tail write.
TEST_F(HarroSend, FullRingIsRefusedAfterTheWrap) {
  Bring();
  harro_aq_desc desc;
  for (u32 i = 0; i + 2 < HARRO_CTL_Q_ENTRIES; i++) {
    harro_fill_default_descriptor(&desc, harro_aqc_opc_get_ver);
    ASSERT_EQ(harro_send_command(hw(), &desc, nullptr, 0, nullptr), HARRO_SUCCESS) << i;
  }
  hw()->adminq.sq_cmd_timeout = 3;
  model().faults().Set("aq.no_answer", UINT64_MAX);
  for (u32 i = 0; i + 1 < HARRO_CTL_Q_ENTRIES; i++) {
    harro_fill_default_descriptor(&desc, harro_aqc_opc_get_ver);
    ASSERT_EQ(harro_send_command(hw(), &desc, nullptr, 0, nullptr), HARRO_ERR_AQ_TIMEOUT) << i;
  }
  EXPECT_LT(hw()->adminq.sq.next_to_use, hw()->adminq.sq.next_to_clean) << "wrapped";
  const u32 tail = static_cast<u32>(regs().Peek(h::kQueueLayouts[h::kSetAdmin].asq_tail));
  harro_fill_default_descriptor(&desc, harro_aqc_opc_get_ver);
  EXPECT_EQ(harro_send_command(hw(), &desc, nullptr, 0, nullptr), HARRO_ERR_AQ_FULL);
  EXPECT_EQ(regs().Peek(h::kQueueLayouts[h::kSetAdmin].asq_tail), tail);
}

// Commands go round the ring: every slot is reclaimed once answered.
TEST_F(HarroSend, RingWrapsAroundWithReclaimedSlots) {
  Bring();
  for (u32 i = 0; i < 3 * HARRO_CTL_Q_ENTRIES; i++) {
    harro_aq_desc desc;
    harro_fill_default_descriptor(&desc, harro_aqc_opc_get_ver);
    ASSERT_EQ(harro_send_command(hw(), &desc, nullptr, 0, nullptr), HARRO_SUCCESS) << i;
  }
  EXPECT_EQ(TakeLog().size(), 3 * HARRO_CTL_Q_ENTRIES);
  EXPECT_EQ(hw()->adminq.sq.next_to_use, 0);
  EXPECT_EQ(harro_clean_sq(hw(), &hw()->adminq), HARRO_CTL_Q_ENTRIES - 1);
}

// The command details name a descriptor that receives a copy of the
// completed one; they are carried in the ring's details slot.
TEST_F(HarroSend, DetailsNameTheWriteBackCopy) {
  Bring();
  harro_aq_desc copy = {};
  harro_sq_cd cd = {};
  cd.words[0] = 0xD0D0;
  harro_sq_cd_set_wb_desc(&cd, &copy);
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kEchoOpcode);
  const u16 slot = hw()->adminq.sq.next_to_use;
  ASSERT_EQ(harro_send_command(hw(), &desc, nullptr, 0, &cd), HARRO_SUCCESS);
  EXPECT_EQ(copy.opcode, kEchoOpcode);
  EXPECT_EQ(copy.param1, 0x600DF00Du);
  EXPECT_EQ(std::memcmp(&copy, &desc, sizeof(desc)), 0);
  EXPECT_EQ(hw()->adminq.sq.cmd_details[slot].words[0], 0xD0D0u);
}

// ---- Receive path ----

class HarroReceive : public HarroTest {
 protected:
  void Bring() {
    StartMachine();
    ASSERT_TRUE(started());
    InitAdminQueue();
  }
  void Post(u16 opcode, std::vector<u8> message, u16 flags = 0, u16 retval = 0,
            bool full_length = false) {
    sim::aq::Event e;
    e.desc.set_opcode(opcode);
    e.desc.set_flags(flags);
    e.desc.set_retval(retval);
    e.desc.Set32(16, 0xE0E0E0E0u);
    e.message = std::move(message);
    e.report_full_length = full_length;
    firmware().PostEvent(0, h::kSetAdmin, std::move(e));
  }
};

// A link-status event arrives with its descriptor and message; the slot is
// posted again; with nothing left -103 and pending 0.
TEST_F(HarroReceive, LinkStatusEventThenNoWork) {
  Bring();
  std::vector<u8> message(32);
  for (size_t i = 0; i < message.size(); i++) message[i] = static_cast<u8>(0x40 + i);
  Post(0x0607, message);
  std::vector<u8> buf(64, 0xEE);
  harro_rq_event_info e = {};
  e.buf_len = static_cast<u16>(buf.size());
  e.msg_buf = buf.data();
  u16 pending = 0xFFFF;
  ASSERT_EQ(harro_ctrlq_receive_event(hw(), &hw()->adminq, &e, &pending), HARRO_SUCCESS);
  EXPECT_EQ(e.desc.opcode, 0x0607);
  EXPECT_EQ(e.desc.param0, 0xE0E0E0E0u);
  EXPECT_EQ(e.msg_len, 32);
  EXPECT_TRUE(std::equal(message.begin(), message.end(), buf.begin()));
  EXPECT_EQ(buf[32], 0xEE) << "nothing past the message";
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(regs().Peek(h::kQueueLayouts[h::kSetAdmin].arq_tail), 0u) << "slot 0 posted again";
  const auto* slot = static_cast<const harro_aq_desc*>(hw()->adminq.rq.desc_buf.va);
  EXPECT_EQ(slot[0].opcode, 0);
  EXPECT_EQ(slot[0].datalen, HARRO_CTL_Q_BUF_SIZE);

  pending = 0xFFFF;
  e = {};
  EXPECT_EQ(harro_ctrlq_receive_event(hw(), &hw()->adminq, &e, &pending), HARRO_ERR_AQ_NO_WORK);
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(harro_ctrlq_receive_event(hw(), &hw()->adminq, &e, nullptr), HARRO_ERR_AQ_NO_WORK);
}

// The pending count across the ring's wrap: events fill every posted
// buffer, and each receive reports the rest.
TEST_F(HarroReceive, PendingCountsAcrossTheWrap) {
  Bring();
  harro_rq_event_info e = {};
  u16 pending = 0;
  // Move the ring near its end first.
  for (u32 i = 0; i < 28; i++) {
    Post(0x0607, {static_cast<u8>(i)});
    ASSERT_EQ(harro_ctrlq_receive_event(hw(), &hw()->adminq, &e, &pending), HARRO_SUCCESS);
    ASSERT_EQ(pending, 0);
  }
  for (u32 i = 0; i < 10; i++) Post(0x0607, {static_cast<u8>(0x80 + i)});
  std::vector<u8> buf(4);
  e.msg_buf = buf.data();
  e.buf_len = 4;
  for (u32 i = 0; i < 10; i++) {
    ASSERT_EQ(harro_ctrlq_receive_event(hw(), &hw()->adminq, &e, &pending), HARRO_SUCCESS) << i;
    EXPECT_EQ(buf[0], 0x80 + i);
    EXPECT_EQ(pending, 9 - i) << i;
  }
  EXPECT_EQ(hw()->adminq.rq.next_to_clean, (28 + 10) % HARRO_CTL_Q_ENTRIES);
}

// An event with the error flag keeps its return code as the queue's last
// receive-side code.
TEST_F(HarroReceive, EventWithErrorFlag) {
  Bring();
  Post(0x0703, {1, 2}, HARRO_AQ_FLAG_ERR, 0x000C);
  harro_rq_event_info e = {};
  ASSERT_EQ(harro_ctrlq_receive_event(hw(), &hw()->adminq, &e, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(e.desc.flags & HARRO_AQ_FLAG_ERR, HARRO_AQ_FLAG_ERR);
  EXPECT_EQ(hw()->adminq.rq_last_status, 0x000Cu);
  EXPECT_EQ(e.msg_len, 0) << "no buffer given";
}

// The event trace prints the bytes copied, never more of the caller's
// buffer (a heap buffer of exactly its size shows an overread).
TEST_F(HarroReceive, TraceReadsOnlyTheBytesCopied) {
  Bring();
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  Post(0x0607, std::vector<u8>(32, 0x42), HARRO_AQ_FLAG_CMP);
  auto buf = std::make_unique<u8[]>(4);
  harro_rq_event_info e = {};
  e.msg_buf = buf.get();
  e.buf_len = 4;
  naltest::TakeDebugText();
  ASSERT_EQ(harro_ctrlq_receive_event(hw(), &hw()->adminq, &e, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(e.msg_len, 4);
  const std::string text = naltest::TakeDebugText();
  EXPECT_NE(text.find("0x0000 : 0x42 0x42 0x42 0x42 \n"), std::string::npos) << text;
  NalSetDebugPrintMask(0);
}

// Receive buffers of 512 bytes are posted without the large-buffer flag.
TEST_F(HarroReceive, SmallBuffersArePostedWithoutTheLargeFlag) {
  StartMachine();
  ASSERT_TRUE(started());
  hw()->adminq.rq_buf_size = 512;
  InitAdminQueue();
  const auto* posted = static_cast<const harro_aq_desc*>(hw()->adminq.rq.desc_buf.va);
  EXPECT_EQ(posted[0].flags, HARRO_AQ_FLAG_BUF);
  EXPECT_EQ(posted[0].datalen, 512);
  Post(0x0607, {1});
  harro_rq_event_info e = {};
  ASSERT_EQ(harro_ctrlq_receive_event(hw(), &hw()->adminq, &e, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(posted[0].flags, HARRO_AQ_FLAG_BUF) << "posted again the same way";
  EXPECT_EQ(posted[0].datalen, 512);
}

// A firmware that reports more than the slot's buffer holds, to a caller
// whose buffer is larger still: the copy stops at the slot's buffer.
TEST_F(HarroReceive, CopyIsBoundedByTheSlotBuffer) {
  Bring();
  Post(0x0607, std::vector<u8>(5000, 0x77), 0, 0, true);
  std::vector<u8> buf(8192, 0x11);
  harro_rq_event_info e = {};
  e.msg_buf = buf.data();
  e.buf_len = static_cast<u16>(buf.size());
  ASSERT_EQ(harro_ctrlq_receive_event(hw(), &hw()->adminq, &e, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(e.desc.datalen, 5000);
  EXPECT_EQ(e.msg_len, HARRO_CTL_Q_BUF_SIZE);
  EXPECT_EQ(buf[HARRO_CTL_Q_BUF_SIZE - 1], 0x77);
  EXPECT_EQ(buf[HARRO_CTL_Q_BUF_SIZE], 0x11);
}


// ---- Bring-up of all queues ----

// The admin queue, its firmware-version check and the sideband queue come
// up in that order; the tear-down sends the admin queue's shutdown and
// takes both down, except in recovery mode.
TEST_F(HarroControlQ, AllQueuesComeUpWithTheVersionCheck) {
  StartMachine({{"api_major", 1}, {"api_minor", 6}});
  ASSERT_TRUE(started());
  ASSERT_EQ(harro_ctrlq_create_all(hw()), HARRO_SUCCESS);
  EXPECT_EQ(hw()->adminq.sq.count, HARRO_CTL_Q_ENTRIES);
  EXPECT_EQ(hw()->sbq.sq.count, HARRO_CTL_Q_ENTRIES);
  EXPECT_EQ(hw()->api_min_ver, 6);
  EXPECT_EQ(regs().Peek(h::kQueueLayouts[h::kSetSideband].asq_length),
            HARRO_CTL_Q_ENTRIES | 0x80000000u);
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.opcode(), harro_aqc_opc_get_ver);

  hw()->recovery_mode = 1;
  harro_shutdown_all_ctrlq(hw());
  EXPECT_EQ(hw()->adminq.sq.count, HARRO_CTL_Q_ENTRIES) << "recovery mode keeps the queues";
  hw()->recovery_mode = 0;
  harro_ctrlq_destroy_all(hw());
  EXPECT_EQ(hw()->adminq.sq.count, 0);
  EXPECT_EQ(hw()->sbq.sq.count, 0);
  EXPECT_EQ(model().Record(0).shutdowns[h::kSetAdmin], 1u);
  EXPECT_EQ(model().Record(0).shutdowns[h::kSetSideband], 0u);
}

// A failed version check takes the admin queue down again and stops the
// bring-up before the sideband queue.
TEST_F(HarroControlQ, FailedVersionCheckTakesTheAdminQueueDown) {
  StartMachine();
  ASSERT_TRUE(started());
  model().faults().Set("aq.answer", harro_aqc_opc_get_ver | u64{8} << 16 | u64{1} << 32);
  EXPECT_EQ(harro_init_all_ctrlq(hw()), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(hw()->adminq.sq.count, 0);
  EXPECT_EQ(hw()->adminq.rq.count, 0);
  EXPECT_EQ(hw()->sbq.sq.count, 0);
  EXPECT_EQ(hw()->adminq.sq_last_status, 8u);
  EXPECT_EQ(regs().Peek(h::kQueueLayouts[h::kSetAdmin].asq_length), 0u);
}

// The queue shutdown command: byte 16 carries the unloading flag; in
// Tools-AQ mode nothing is sent.
TEST_F(HarroControlQ, QueueShutdownCommand) {
  StartMachine();
  ASSERT_TRUE(started());
  InitAdminQueue();
  TakeLog();
  EXPECT_EQ(harro_aq_queue_shutdown(hw(), &hw()->adminq, false), HARRO_SUCCESS);
  EXPECT_FALSE(model().Record(0).unloading);
  EXPECT_EQ(harro_aq_queue_shutdown(hw(), &hw()->adminq, true), HARRO_SUCCESS);
  EXPECT_TRUE(model().Record(0).unloading);
  EXPECT_EQ(TakeLog().size(), 2u);
  hw()->tools_aq_mode = 1;
  EXPECT_EQ(harro_aq_queue_shutdown(hw(), &hw()->adminq, true), HARRO_SUCCESS);
  EXPECT_TRUE(TakeLog().empty());
  hw()->tools_aq_mode = 0;
  // A queue that is not alive gets no shutdown command.
  EXPECT_TRUE(harro_ctrlq_send_alive(hw(), &hw()->adminq));
  regs().Poke(h::kQueueLayouts[h::kSetAdmin].asq_length, 0);
  EXPECT_FALSE(harro_ctrlq_send_alive(hw(), &hw()->adminq));
  const u64 start = NowNs();
  harro_shutdown_ctrlq(hw(), HARRO_CTL_Q_ADMIN);
  EXPECT_LT(NowNs() - start, 100'000'000u) << "no command waits on a dead queue";
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(hw()->adminq.sq.count, 0);
}

// The firmware API check: (major, minor) -> usable.
TEST(HarroApiVersion, CheckTable) {
  struct Row {
    u8 major, minor;
    bool usable;
    const char* message;  // a part of the text printed, or null
  };
  const Row rows[] = {
      {1, 5, true, nullptr},       {1, 7, true, nullptr},
      {1, 8, true, "newer version of the NVM image than expected"},
      {2, 0, false, "stopped because the NVM image is newer"},
      {1, 2, true, "older version of the NVM image"},
      {0, 9, true, "older version of the NVM image"}, {1, 3, true, nullptr},
  };
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  for (const Row& row : rows) {
    harro_hw hw = {};
    hw.api_maj_ver = row.major;
    hw.api_min_ver = row.minor;
    naltest::TakeDebugText();
    EXPECT_EQ(harro_api_version_check(&hw), row.usable) << int{row.major} << "." << int{row.minor};
    const std::string text = naltest::TakeDebugText();
    if (row.message == nullptr) {
      EXPECT_TRUE(text.empty()) << text;
    } else {
      EXPECT_NE(text.find(row.message), std::string::npos) << text;
    }
  }
  NalSetDebugPrintMask(0);
}

// The descriptor trace: four lines, the buffer only for a completed or
// outgoing buffer, at most datalen bytes; nothing without the record's
// mask bits.
TEST(HarroDescriptorTrace, LinesAndBuffer) {
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  harro_hw hw = {};
  hw.debug_mask = HARRO_DBG_AQ_DESC;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, 0x0701);
  desc.flags |= HARRO_AQ_FLAG_DD;
  desc.datalen = 17;
  desc.cookie_high = 0xAABBCCDD;
  std::vector<u8> buf(32);
  for (size_t i = 0; i < buf.size(); i++) buf[i] = static_cast<u8>(i);
  naltest::TakeDebugText();
  harro_ctrlq_dump_desc(&hw, &desc, buf.data(), 32);
  std::string text = naltest::TakeDebugText();
  EXPECT_NE(text.find("CQ CMD: opcode 0x0701, flags 0x2001, datalen 0x0011, retval 0x0000\n"),
            std::string::npos);
  EXPECT_NE(text.find("\tcookie (h,l) 0xAABBCCDD 0x00000000\n"), std::string::npos);
  EXPECT_NE(text.find("Buffer:\n"), std::string::npos);
  EXPECT_NE(text.find("0x0010 : 0x10 \n"), std::string::npos) << "17 bytes: the 17th alone";
  EXPECT_EQ(text.find("0x11 "), std::string::npos) << text;

  desc.flags = HARRO_AQ_FLAG_SI | HARRO_AQ_FLAG_RD;  // an outgoing buffer
  harro_ctrlq_dump_desc(&hw, &desc, buf.data(), 32);
  EXPECT_NE(naltest::TakeDebugText().find("Buffer:\n"), std::string::npos);

  desc.flags = HARRO_AQ_FLAG_SI;  // neither completed nor outgoing
  harro_ctrlq_dump_desc(&hw, &desc, buf.data(), 32);
  text = naltest::TakeDebugText();
  EXPECT_NE(text.find("CQ CMD"), std::string::npos);
  EXPECT_EQ(text.find("Buffer:"), std::string::npos);

  hw.debug_mask = HARRO_DBG_AQ_MSG;
  harro_ctrlq_dump_desc(&hw, &desc, buf.data(), 32);
  EXPECT_TRUE(naltest::TakeDebugText().empty());
  NalSetDebugPrintMask(0);
}

}  // namespace
}  // namespace harro_controlq_test
