// The Harrox admin queue on the model: the public admin-queue operations,
// the control queue's send and receive paths, and the firmware resources.
#include <cstring>

#include "harrox_family.h"

namespace harrox_controlq_test {

using harroxfamily::HarroxTest;
using harroxfamily::kAdminQ;
namespace hx = sim::harrox;

// The aq.answer fault's value: the next n commands of the opcode answer
// the return code.
u64 Answer(u16 opcode, u16 code, u32 n = 1) {
  // The opcode takes bits 0 to 15, the code bits 16 to 31 and the count the bits from 32 up, so
  // Answer(0x0123, 5) is 0x100050123. Widening to u64 first keeps the shift by 32 defined.
  return opcode | u64{code} << 16 | u64{n} << 32;
}

// The tests call this again before most sends, because a send writes the answer back into the
// descriptor.
harrox_aq_desc Command(u16 opcode) {
  harrox_aq_desc desc;
  harrox_fill_default_descriptor(&desc, opcode);
  return desc;
}

// ---- Public operations ----

TEST_F(HarroxTest, InitializeAdminQAfterShutdownAndItsFailure) {
  OpenBoard(kAdminQ);
  EXPECT_EQ(NalShutdownAdminQ(handle()), NAL_SUCCESS);
  EXPECT_EQ(hw()->aq_initialized, 0);
  EXPECT_EQ(regs().Peek(hx::kAdminQueue.asq_length), 0u);
  EXPECT_EQ(NalInitializeAdminQ(handle(), 16), NAL_SUCCESS);
  // Only the low ten bits are compared with the entry count, since the register can hold other
  // bits while the queue is on; after a shutdown the whole register must be 0.
  EXPECT_EQ(regs().Peek(hx::kAdminQueue.asq_length) & 0x3FF, 16u);
  EXPECT_EQ(NalShutdownAdminQ(handle()), NAL_SUCCESS);
  // A base register that does not take its value: the bring-up fails and
  // leaves both length registers at 0.
  model().faults().Set("aq.base_low_lost");
  EXPECT_EQ(NalInitializeAdminQ(handle(), 32), NAL_AQ_INIT_FAILED);
  EXPECT_EQ(regs().Peek(hx::kAdminQueue.asq_length), 0u);
  EXPECT_EQ(regs().Peek(hx::kAdminQueue.arq_length), 0u);
  EXPECT_EQ(hw()->aq.sq.count, 0);
}

TEST_F(HarroxTest, RawSendChecksAndResults) {
  OpenBoard(kAdminQ);
  harrox_aq_desc desc = Command(hx::kOpGetVersion);
  // Half a descriptor is refused. The full 32-byte send below succeeds, and its answer is read
  // from the same descriptor.
  EXPECT_EQ(NalSendAdminQCmd(handle(), &desc, 16, nullptr, 0, 0), NAL_INVALID_PARAMETER);
  desc = Command(hx::kOpGetVersion);
  ASSERT_EQ(NalSendAdminQCmd(handle(), &desc, 32, nullptr, 0, 0), NAL_SUCCESS);
  EXPECT_EQ(desc.param1, model().config().fw_build);

  // A null fault leaves the model as it is, and a size of 0 sends no buffer at all.
  struct Row {
    const char* fault;
    u64 value;
    u32 size;
    NAL_STATUS expected;
  };
  const Row rows[] = {
      {"aq.answer", Answer(0x0123, 5), 0, NAL_AQ_COMMAND_FAILED},
      {nullptr, 0, 8192, NAL_AQ_SEND_COMMAND_FAILED},  // larger than the queue's buffers
      {"aq.no_answer", 1, 0, NAL_AQ_COMMAND_TIMEOUT},
  };
  // Twice the 4096-byte queue buffer, so the second row really owns the 8192 bytes it passes.
  std::vector<u8> buffer(8192);
  for (const Row& r : rows) {
    // The first row's fault covers one command only, so it is used up before the second row runs.
    if (r.fault != nullptr) model().faults().Set(r.fault, r.value);
    desc = Command(0x0123);
    EXPECT_EQ(NalSendAdminQCmd(handle(), &desc, 32, r.size ? buffer.data() : nullptr, r.size, 0),
              r.expected);
  }
  EXPECT_EQ(NalShutdownAdminQ(handle()), NAL_SUCCESS);
  desc = Command(hx::kOpGetVersion);
  EXPECT_EQ(NalSendAdminQCmd(handle(), &desc, 32, nullptr, 0, 0), NAL_FEATURE_NOT_ENABLED_IN_HW);
}

TEST_F(HarroxTest, ReceiveWithNothingPendingAndWithAnEvent) {
  OpenBoard(kAdminQ);
  u8 desc[32];
  // The 0xFF fill and the 7 in pending make the zeros checked below prove that the call wrote
  // them, even though it delivered no event.
  std::memset(desc, 0xFF, sizeof(desc));
  u8 buffer[64];
  u32 pending = 7;
  EXPECT_EQ(NalReceiveAdminQCmd(handle(), desc, 32, buffer, sizeof(buffer), &pending),
            NAL_NO_RECEIVE_PENDING);
  for (u8 b : desc) EXPECT_EQ(b, 0);
  EXPECT_EQ(pending, 0u);
  EXPECT_EQ(NalReceiveAdminQCmd(handle(), desc, 16, nullptr, 0, nullptr), NAL_INVALID_PARAMETER);

  // Two events are posted and one is taken: the first opcode must come back, with one event still
  // pending.
  for (u16 opcode : {0x0601, 0x0602}) {
    sim::aq::Event event;
    event.desc.set_opcode(opcode);
    event.message = {1, 2, 3};
    model().firmware().PostEvent(0, 0, event);
  }
  // A nonzero fill, so that the 0 found after the three message bytes can only come from the
  // receive.
  std::memset(buffer, 0xEE, sizeof(buffer));
  ASSERT_EQ(NalReceiveAdminQCmd(handle(), desc, 32, buffer, sizeof(buffer), &pending), NAL_SUCCESS);
  harrox_aq_desc got;
  std::memcpy(&got, desc, sizeof(got));
  EXPECT_EQ(got.opcode, 0x0601);
  EXPECT_EQ(got.datalen, 3);
  EXPECT_EQ(buffer[2], 3);
  EXPECT_EQ(buffer[3], 0);  // the message is followed by zeros
  EXPECT_EQ(pending, 1u);
}

// ---- Control queue ----

TEST_F(HarroxTest, BufferFlagsFollowTheSize) {
  OpenBoard(kAdminQ);
  // The two sizes lie on either side of the large-buffer limit: 600 sets HARROX_AQ_FLAG_LB, while
  // exactly 512 does not.
  for (u16 size : {600, 512}) {
    // Reading the log does not empty it; without this the second size would find two commands
    // instead of one.
    model().firmware().ClearLog();
    std::vector<u8> data(size, 0x11);
    harrox_aq_desc desc = Command(hx::kOpDriverVersion);
    EXPECT_EQ(harrox_aq_send_cmd(hw(), &desc, data.data(), size, nullptr), HARROX_SUCCESS);
    ASSERT_EQ(Commands(hx::kOpDriverVersion).size(), 1u);
    const u16 flags = Commands(hx::kOpDriverVersion)[0].desc.flags();
    EXPECT_NE(flags & HARROX_AQ_FLAG_BUF, 0) << size;
    EXPECT_EQ((flags & HARROX_AQ_FLAG_LB) != 0, size > 512) << size;
    EXPECT_EQ(Commands(hx::kOpDriverVersion)[0].desc.datalen(), size);
  }
}

TEST_F(HarroxTest, TheFirmwareCodeIsTheReturnValuesLowByte) {
  OpenBoard(kAdminQ);
  struct Row {
    u16 retval;
    harrox_status status;
    u32 last;
  };
  // Only the low byte decides: 0x10F fails with code 0x0F, while 0x100 has a low byte of 0 and
  // counts as success. The descriptor still keeps all 16 bits.
  for (const Row& r : {Row{0x10F, HARROX_ERR_AQ_ERROR, 0x0F}, Row{0x100, HARROX_SUCCESS, 0},
                       Row{0x00C, HARROX_ERR_AQ_ERROR, 0x0C}}) {
    model().faults().Set("aq.answer", Answer(hx::kOpGetVersion, r.retval));
    harrox_aq_desc desc = Command(hx::kOpGetVersion);
    EXPECT_EQ(harrox_aq_send_cmd(hw(), &desc, nullptr, 0, nullptr), r.status) << r.retval;
    EXPECT_EQ(hw()->aq.sq_last_status, r.last);
    EXPECT_EQ(desc.retval, r.retval);
  }
}

TEST_F(HarroxTest, HeadOverrunAndUninitialisedQueue) {
  OpenBoard(kAdminQ);
  model().faults().Set("aq.head_overrun", 1);
  harrox_aq_desc desc = Command(hx::kOpGetVersion);
  EXPECT_EQ(harrox_aq_send_cmd(hw(), &desc, nullptr, 0, nullptr), HARROX_ERR_AQ_EMPTY);
  EXPECT_TRUE(Commands(hx::kOpGetVersion).size() == 1u);  // only the open's
  model().faults().Clear("aq.head_overrun");
  u8 buffer[4] = {};
  // A buffer with a length of 0 is a contradiction and is refused as a bad parameter.
  EXPECT_EQ(harrox_aq_send_cmd(hw(), &desc, buffer, 0, nullptr), HARROX_ERR_PARAM);
  // One byte over the queue's buffer size. The array has only 4 bytes, so the length has to be
  // refused before anything is copied from it.
  EXPECT_EQ(harrox_aq_send_cmd(hw(), &desc, buffer, 4097, nullptr), HARROX_ERR_INVALID_SIZE);
  harrox_shutdown_ctrlq(hw(), HARROX_CTL_Q_ADMIN);
  // This shutdown goes below the public call, so the test itself clears the flag that reads 0
  // after NalShutdownAdminQ.
  hw()->aq_initialized = 0;
  EXPECT_EQ(harrox_aq_send_cmd(hw(), &desc, nullptr, 0, nullptr), HARROX_ERR_AQ_EMPTY);
  harrox_rq_event_info event = {};
  EXPECT_EQ(harrox_ctrlq_receive_event(hw(), &hw()->aq, &event, nullptr), HARROX_ERR_AQ_EMPTY);
  EXPECT_EQ(harrox_init_ctrlq(hw(), 2), HARROX_ERR_PARAM);
}

TEST_F(HarroxTest, WriteBackTimesOutAfterTwentyVirtualSeconds) {
  OpenBoard(kAdminQ);
  model().faults().Set("aq.no_answer", 1);
  // The fixture runs on a virtual clock, so the time-out is measured in simulated time; the upper
  // bound allows 100 ms beyond the twenty seconds.
  const u64 start = NowNs();
  harrox_aq_desc desc = Command(hx::kOpGetVersion);
  EXPECT_EQ(harrox_aq_send_cmd(hw(), &desc, nullptr, 0, nullptr), HARROX_ERR_AQ_TIMEOUT);
  const u64 ms = (NowNs() - start) / 1'000'000;
  EXPECT_GE(ms, 20'000u);
  EXPECT_LT(ms, 20'100u);
}

TEST_F(HarroxTest, QueueFullAfterTheRingFills) {
  OpenBoard(kAdminQ);
  model().faults().Set("aq.no_answer", UINT64_MAX);
  hw()->aq.sq_cmd_timeout = 1;  // each unanswered command gives up at once
  harrox_aq_desc desc = Command(hx::kOpGetVersion);
  // The open's command freed its slot: 31 of the 32 entries take a command.
  for (int i = 0; i < 31; i++) {
    // A command that times out keeps its ring entry, because no answer marks it done. The loop
    // therefore uses up the ring, and the send after it finds no free entry.
    desc = Command(hx::kOpGetVersion);
    ASSERT_EQ(harrox_aq_send_cmd(hw(), &desc, nullptr, 0, nullptr), HARROX_ERR_AQ_TIMEOUT) << i;
  }
  desc = Command(hx::kOpGetVersion);
  EXPECT_EQ(harrox_aq_send_cmd(hw(), &desc, nullptr, 0, nullptr), HARROX_ERR_AQ_FULL);
}

TEST_F(HarroxTest, EventWithTheErrorFlagIsStillDelivered) {
  OpenBoard(kAdminQ);
  sim::aq::Event event;
  event.desc.set_opcode(0x0701);
  event.desc.set_flags(sim::aq::kFlagError);
  event.desc.set_retval(7);
  event.message = {9, 9};
  model().firmware().PostEvent(0, 0, event);
  u8 message[16] = {};
  harrox_rq_event_info e = {};
  // buf_len gives the room in the buffer, and the length of the message received comes back
  // separately in msg_len.
  e.buf_len = sizeof(message);
  e.msg_buf = message;
  u16 pending = 5;
  // The error return reports the event's own flag, not a failed receive: descriptor, message and
  // pending count are filled in, and the event's code 7 lands in rq_last_status.
  EXPECT_EQ(harrox_ctrlq_receive_event(hw(), &hw()->aq, &e, &pending), HARROX_ERR_AQ_ERROR);
  EXPECT_EQ(e.desc.opcode, 0x0701);
  EXPECT_EQ(e.msg_len, 2);
  EXPECT_EQ(message[1], 9);
  EXPECT_EQ(hw()->aq.rq_last_status, 7u);
  EXPECT_EQ(pending, 0);
}

TEST_F(HarroxTest, PendingCountsAcrossTheWrap) {
  OpenBoard(kAdminQ);
  auto post = [&](int n) {
    for (int i = 0; i < n; i++) {
      sim::aq::Event event;
      event.desc.set_opcode(static_cast<uint16_t>(0x0800 + i));
      model().firmware().PostEvent(0, 0, event);
    }
  };
  // Takes n events and returns the pending count seen after each, which lets the caller check the
  // whole countdown.
  auto take = [&](int n) {
    std::vector<u16> seen;
    for (int i = 0; i < n; i++) {
      harrox_rq_event_info e = {};
      u16 pending = 0;
      EXPECT_EQ(harrox_ctrlq_receive_event(hw(), &hw()->aq, &e, &pending), HARROX_SUCCESS);
      seen.push_back(pending);
    }
    return seen;
  };
  // Moves the ring position from 0 to 20, so the second batch fills entries 20 to 31 and then 0 to
  // 7.
  post(20);
  take(20);
  // The next 20 cross the end of the 32-entry ring.
  post(20);
  const std::vector<u16> pending = take(20);
  // After the first event of the batch the reader is at 21 and the firmware's head at 8, so the
  // count needs the ring size added: 8 - 21 + 32 = 19.
  for (int i = 0; i < 20; i++) EXPECT_EQ(pending[i], 19 - i) << i;
  harrox_rq_event_info e = {};
  EXPECT_EQ(harrox_ctrlq_receive_event(hw(), &hw()->aq, &e, nullptr), HARROX_ERR_AQ_NO_WORK);
}

// ---- Resources ----

TEST_F(HarroxTest, ResourceAlreadyHeldEndsAtOnce) {
  OpenBoard(kAdminQ);
  model().faults().Set("resource.already_exists");
  model().firmware().ClearLog();
  EXPECT_EQ(harrox_acquire_res(hw(), HARROX_NVM_RES_ID, HARROX_RES_WRITE), HARROX_ERR_AQ_NO_WORK);
  // A single request in the log shows that this answer is not retried, unlike a busy resource.
  EXPECT_EQ(Commands(hx::kOpRequestResource).size(), 1u);
}

TEST_F(HarroxTest, BusyResourceIsRetriedForTheHoldTime) {
  OpenBoard(kAdminQ);
  // The resource stays busy for 300 ms of virtual time, so the acquire has to succeed soon after
  // that and not before.
  model().faults().Set("resource.held_elsewhere", 300);
  model().firmware().ClearLog();
  const u64 start = NowNs();
  EXPECT_EQ(harrox_acquire_res(hw(), HARROX_NVM_RES_ID, HARROX_RES_READ), HARROX_SUCCESS);
  const u64 ms = (NowNs() - start) / 1'000'000;
  EXPECT_GE(ms, 300u);
  EXPECT_LT(ms, 400u);
  // More than 20 requests in under 400 ms means that the retries are on average less than 20 ms
  // apart.
  EXPECT_GT(Commands(hx::kOpRequestResource).size(), 20u);
  // The request carries the resource id at byte 16 of the descriptor and the access type at byte
  // 18.
  EXPECT_EQ(Commands(hx::kOpRequestResource)[0].desc.Get16(16), HARROX_NVM_RES_ID);
  EXPECT_EQ(Commands(hx::kOpRequestResource)[0].desc.Get16(18), HARROX_RES_READ);
}

TEST_F(HarroxTest, ReleaseSendsTheReleaseCommand) {
  OpenBoard(kAdminQ);
  model().firmware().ClearLog();
  harrox_release_res(hw(), HARROX_NVM_RES_ID);
  ASSERT_EQ(Commands(hx::kOpReleaseResource).size(), 1u);
  EXPECT_EQ(Commands(hx::kOpReleaseResource)[0].desc.Get16(16), HARROX_NVM_RES_ID);
}

// A release that times out is sent again, at most as many times as the
// send time-out has polls: with a firmware that answers nothing and a
// time-out of 5 polls, the first send and 5 retries each take a ring entry.
TEST_F(HarroxTest, ReleaseIsRetriedOnTimeOuts) {
  OpenBoard(kAdminQ);
  model().faults().Set("aq.no_answer", UINT64_MAX);
  // A small value also keeps the six sends well below the 31 commands the ring can hold, so a full
  // ring does not cut the retries short.
  hw()->aq.sq_cmd_timeout = 5;
  // The open has already sent commands, so the check counts from the current index; the modulo
  // covers a wrap, as from 30 to 4.
  const u16 start = hw()->aq.sq.next_to_use;
  harrox_release_res(hw(), HARROX_NVM_RES_ID);
  EXPECT_EQ(hw()->aq.sq.next_to_use, (start + 6) % 32);
  EXPECT_EQ(Commands(hx::kOpReleaseResource).size(), 1u);  // the one the firmware took
}

}  // namespace harrox_controlq_test
