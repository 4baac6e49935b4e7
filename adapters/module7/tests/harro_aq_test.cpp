// The module's control queues against the device model: Tools-queue
// ownership in both variants (the CSR mailbox and the admin queue's Tools
// set), the raw admin and control-queue operations, the firmware API check
// and the status texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harro_family.h"
#include "harro_i_aq.h"
#include "nalapi.h"
#include "nalcodes.h"

namespace harro_aq_test {
namespace {

using harrofamily::HarroTest;
namespace h = sim::harro;

constexpr u32 kCsrMark = 0xBABABABA;
constexpr u32 kCsrFree = 0xFFFFFFFF;
constexpr u32 kFirmwareState = 0x83048;

class HarroAq : public HarroTest {
 protected:
  enum class Mode { kRegular, kCsr, kToolsRing };

  // PF fn of a fresh machine with the record in `mode`; the admin queue's
  // slots filled so that the module's own calls of the public operations
  // reach it.
  void Bring(Mode mode, nlohmann::json params = nlohmann::json::object(), unsigned fn = 0) {
    StartMachine(params);
    ASSERT_TRUE(started());
    if (fn != 0) OpenFunction(fn);
    fn_ = fn;
    NAL_ADAPTER_STRUCTURE* a = adapter(fn);
    a->InitFlags = 0x80000000u;
    a->NalInterface.InitializeAdminQ =
        static_cast<NAL_STATUS (*)(NAL_ADAPTER_HANDLE, u32)>(_NalHarroInitializeAdminQ);
    a->NalInterface.ShutdownAdminQ = _NalHarroShutdownAdminQ;
    hw(fn)->pf_id = static_cast<u8>(harro_rd32(hw(fn), 0x9E880) & 7);
    if (mode == Mode::kCsr) {
      hw(fn)->tools_aq_mode = 1;
      hw(fn)->tools_aq_in_csr = 1;
      hw(fn)->revision_id = 1;
    } else if (mode == Mode::kToolsRing) {
      hw(fn)->tools_aq_mode = 1;
    }
    model().function(fn).SetTracing(true);
    (void)model().function(fn).TakeTrace();
    (void)TakeLog();
  }

  harro_hw* rec() { return hw(fn_); }
  NAL_ADAPTER_HANDLE h0() { return handle(fn_); }
  u32 Reg(u32 offset) { return static_cast<u32>(regs(fn_).Peek(offset)); }
  // The mailbox shows an owner to other tools: the upper half of its first
  // word is neither 0 nor 0xFFFF (the mark, or the descriptor of a command
  // sent since).
  bool MailboxHeld() {
    const u32 owner = Reg(h::kCsrDesc) >> 16;
    return owner != 0 && owner != 0xFFFF;
  }

  // The values written to one register since the last call.
  std::vector<u32> WritesTo(u32 offset) {
    std::vector<u32> values;
    for (const sim::AccessRecord& r : model().function(fn_).TakeTrace()) {
      if (r.kind == sim::AccessKind::kMmioWrite && r.offset == offset) {
        values.push_back(static_cast<u32>(r.value));
      }
    }
    return values;
  }

  // The firmware in recovery mode (its state register's bits 16-23).
  void EnterRecovery() { regs(fn_).Poke(kFirmwareState, u32{11} << 16); }

  // The regular admin queue up through the module.
  void AdminUp() { ASSERT_EQ(_NalHarroInitializeAdminQ(h0(), u16{32}), NAL_SUCCESS); }

  unsigned fn_ = 0;
};

// ---- CSR mailbox ----

// Nested acquisitions claim the mailbox once and only the last release frees
// it; nothing in between touches the mailbox word.
TEST_F(HarroAq, CsrNestedAcquireClaimsOnceAndFreesOnLastRelease) {
  Bring(Mode::kCsr);
  ASSERT_EQ(_NalHarroAcquireToolsAq(h0()), NAL_SUCCESS);
  EXPECT_EQ(rec()->tools_aq_count, 1u);
  EXPECT_TRUE(MailboxHeld());
  ASSERT_EQ(_NalHarroAcquireToolsAq(h0()), NAL_SUCCESS);
  EXPECT_EQ(rec()->tools_aq_count, 2u);
  ASSERT_EQ(_NalHarroReleaseToolsAq(h0()), NAL_SUCCESS);
  EXPECT_EQ(rec()->tools_aq_count, 1u);
  EXPECT_TRUE(MailboxHeld()) << "still held";
  ASSERT_EQ(_NalHarroReleaseToolsAq(h0()), NAL_SUCCESS);
  EXPECT_EQ(rec()->tools_aq_count, 0u);
  // The PF context goes through the window too; its own descriptor words
  // aside, the owner mark was written once and the free word once.
  std::vector<u32> marks;
  for (u32 v : WritesTo(h::kCsrDesc)) {
    if (v == kCsrMark || v == kCsrFree) marks.push_back(v);
  }
  EXPECT_EQ(marks, (std::vector<u32>{kCsrMark, kCsrFree}));
  EXPECT_EQ(model().Record(0).pf_context, 0) << "the claim set the PF context";
  // A release with nothing held changes nothing.
  EXPECT_EQ(_NalHarroReleaseToolsAq(h0()), NAL_SUCCESS);
  EXPECT_EQ(rec()->tools_aq_count, 0u);
}

struct CsrRefusal {
  const char* name;
  const char* fault;
  unsigned fn;
  bool recovery;
  NAL_STATUS result;
  u32 mailbox_after;  // the mailbox word after the refusal
};
const CsrRefusal kCsrRefusals[] = {
    {"Disabled", "csr.disabled", 0, false, NAL_RESOURCE_NOT_AVAILABLE, 0},
    {"Pending", "csr.pending", 0, false, NAL_RESOURCE_NOT_AVAILABLE, 0},
    {"ForeignOwner", "csr.foreign_owner", 0, false, NAL_RESOURCE_NOT_AVAILABLE, 0x5A5A0000},
    // Recovery mode on a PF other than 0: the claim is given back.
    {"RecoveryOnPf1", nullptr, 1, true, NAL_RECOVERY_MODE_PF_CONTEXT, kCsrFree},
    // The PF context refused after the claim: the mailbox is given back.
    {"PfContextRefused", "aq.answer", 0, false, NAL_AQ_COMMAND_FAILED, kCsrFree},
};
class HarroAqCsrRefusal : public HarroAq, public testing::WithParamInterface<CsrRefusal> {};

TEST_P(HarroAqCsrRefusal, CountUnchangedAndMailboxLeftFree) {
  const CsrRefusal& c = GetParam();
  Bring(Mode::kCsr, {{"functions", c.fn + 1}}, c.fn);
  if (c.recovery) EnterRecovery();
  if (c.fault != nullptr) {
    // aq.answer: the set-PF-context command answered with return code 14.
    const u64 value = std::string(c.fault) == "aq.answer"
                          ? (h::kOpSetPfContext | u64{14} << 16 | u64{1} << 32)
                          : 1;
    model().faults().Set(c.fault, value);
  }
  EXPECT_EQ(_NalHarroAcquireToolsAq(h0()), c.result);
  EXPECT_EQ(rec()->tools_aq_count, 0u) << "the count neither rose nor wrapped";
  EXPECT_EQ(Reg(h::kCsrDesc), c.mailbox_after);
  if (c.fault != nullptr) model().faults().Clear(c.fault);
  if (c.recovery) regs(fn_).Poke(kFirmwareState, 0);
  // The next acquisition works as the first one.
  if (std::string(c.name) != "ForeignOwner") {
    ASSERT_EQ(_NalHarroAcquireToolsAq(h0()), NAL_SUCCESS);
    EXPECT_EQ(rec()->tools_aq_count, 1u);
    EXPECT_TRUE(MailboxHeld());
    ASSERT_EQ(_NalHarroReleaseToolsAq(h0()), NAL_SUCCESS);
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, HarroAqCsrRefusal, testing::ValuesIn(kCsrRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Recovery mode on PF 0 claims as usual.
TEST_F(HarroAq, CsrRecoveryOnPf0Claims) {
  Bring(Mode::kCsr);
  EnterRecovery();
  ASSERT_EQ(_NalHarroAcquireToolsAq(h0()), NAL_SUCCESS);
  EXPECT_TRUE(MailboxHeld());
  ASSERT_EQ(_NalHarroReleaseToolsAq(h0()), NAL_SUCCESS);
  EXPECT_EQ(Reg(h::kCsrDesc), kCsrFree);
}

// The last release refuses while the mechanism is off or busy, and keeps
// the ownership.
TEST_F(HarroAq, CsrLastReleaseRefusedKeepsTheCount) {
  for (const char* fault : {"csr.disabled", "csr.pending"}) {
    SCOPED_TRACE(fault);
    Bring(Mode::kCsr);
    ASSERT_EQ(_NalHarroAcquireToolsAq(h0()), NAL_SUCCESS);
    model().faults().Set(fault);
    EXPECT_EQ(_NalHarroReleaseToolsAq(h0()), NAL_RESOURCE_NOT_AVAILABLE);
    EXPECT_EQ(rec()->tools_aq_count, 1u);
    EXPECT_TRUE(MailboxHeld());
    model().faults().Clear(fault);
    EXPECT_EQ(_NalHarroReleaseToolsAq(h0()), NAL_SUCCESS);
    EXPECT_EQ(Reg(h::kCsrDesc), kCsrFree);
  }
}

// Blank flash and the regular queue: both answer 0, touch no register and
// leave the count alone.
TEST_F(HarroAq, BlankFlashAndRegularModeNeedNoOwnership) {
  for (bool blank : {true, false}) {
    SCOPED_TRACE(blank ? "blank flash" : "regular admin queue");
    Bring(blank ? Mode::kCsr : Mode::kRegular);
    rec()->blank_flash_mode = blank ? 1 : 0;
    model().faults().Set("csr.disabled");  // would refuse any CSR claim
    EXPECT_EQ(_NalHarroAcquireToolsAq(h0()), NAL_SUCCESS);
    EXPECT_EQ(_NalHarroAcquireToolsAq(h0()), NAL_SUCCESS);
    EXPECT_EQ(_NalHarroReleaseToolsAq(h0()), NAL_SUCCESS);
    EXPECT_EQ(rec()->tools_aq_count, 0u);
    EXPECT_TRUE(model().function(0).TakeTrace().empty()) << "no register access";
  }
}

// ---- The admin queue's Tools set ----

// The first acquisition brings the admin queue up on the Tools set and
// programs it for this owner; nested ones count; the last release zeroes
// the six ring registers.
TEST_F(HarroAq, ToolsRingAcquireNestsAndLastReleaseClearsTheRing) {
  Bring(Mode::kToolsRing);
  ASSERT_EQ(_NalHarroAcquireToolsAq(h0()), NAL_SUCCESS);
  EXPECT_TRUE(_NalHarroIsAdminQRunning(rec()));
  EXPECT_EQ(rec()->tools_aq_count, 1u);
  const sim::aq::QueueLayout& tools = h::kQueueLayouts[h::kSetTools];
  EXPECT_NE(Reg(tools.asq_length) & NAL_HARRO_QUEUE_ENABLED, 0u);
  const u64 base = u64{Reg(tools.asq_base_high)} << 32 | Reg(tools.asq_base_low);
  EXPECT_EQ(base, rec()->adminq.sq.desc_buf.pa);

  ASSERT_EQ(_NalHarroAcquireToolsAq(h0()), NAL_SUCCESS);
  EXPECT_EQ(rec()->tools_aq_count, 2u);
  ASSERT_EQ(_NalHarroReleaseToolsAq(h0()), NAL_SUCCESS);
  EXPECT_EQ(rec()->tools_aq_count, 1u);
  EXPECT_NE(Reg(tools.asq_length), 0u) << "still held";
  ASSERT_EQ(_NalHarroReleaseToolsAq(h0()), NAL_SUCCESS);
  EXPECT_EQ(rec()->tools_aq_count, 0u);
  for (u32 offset : {tools.arq_length, tools.arq_tail, tools.arq_head, tools.asq_length,
                     tools.asq_tail, tools.asq_head}) {
    EXPECT_EQ(Reg(offset), 0u) << std::hex << offset;
  }
  // Free again: the next acquisition reprograms the ring for this owner
  // and sets its PF context.
  EXPECT_EQ(model().Record(0).pf_context, -1) << "the bring-up left the ring enabled";
  ASSERT_EQ(_NalHarroAcquireToolsAq(h0()), NAL_SUCCESS);
  EXPECT_NE(Reg(tools.asq_length) & NAL_HARRO_QUEUE_ENABLED, 0u);
  EXPECT_EQ(u64{Reg(tools.asq_base_high)} << 32 | Reg(tools.asq_base_low),
            rec()->adminq.sq.desc_buf.pa);
  EXPECT_EQ(model().Record(0).pf_context, 0);
  ASSERT_EQ(_NalHarroReleaseToolsAq(h0()), NAL_SUCCESS);
}

// Another owner's ring, enabled, in the Tools set: refused, nothing
// reprogrammed, the count unchanged; the release refuses too.
TEST_F(HarroAq, ToolsRingOfAnotherOwnerIsRefused) {
  Bring(Mode::kToolsRing);
  AdminUp();
  model().faults().Set("tools.foreign_owner");
  (void)model().function(0).TakeTrace();
  EXPECT_EQ(_NalHarroAcquireToolsAq(h0()), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(rec()->tools_aq_count, 0u);
  const sim::aq::QueueLayout& tools = h::kQueueLayouts[h::kSetTools];
  EXPECT_TRUE(WritesTo(tools.asq_base_low).empty()) << "the foreign ring is left alone";
  EXPECT_EQ(Reg(tools.asq_base_low), h::kForeignBaseLow);
  EXPECT_EQ(_NalHarroReleaseToolsAq(h0()), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(Reg(tools.asq_length), h::kForeignLength);
}

// ---- Raw admin send and receive ----

// A send on the regular admin queue: the completed descriptor comes back
// into the caller's; a firmware error and an unanswered command map to
// their statuses.
TEST_F(HarroAq, RawSendResults) {
  Bring(Mode::kRegular);
  AdminUp();
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_get_ver);
  ASSERT_EQ(_NalHarroSendAdminQCmd(h0(), &desc, 32, nullptr, u16{0}, FALSE), NAL_SUCCESS);
  EXPECT_EQ(harro_desc_get8(&desc, 25), model().Version().fw_major);
  EXPECT_NE(desc.flags & HARRO_AQ_FLAG_DD, 0);

  model().faults().Set("aq.answer", harro_aqc_opc_get_ver | u64{12} << 16 | u64{1} << 32);
  harro_fill_default_descriptor(&desc, harro_aqc_opc_get_ver);
  EXPECT_EQ(_NalHarroSendAdminQCmd(h0(), &desc, 32, nullptr, u16{0}, FALSE), NAL_AQ_COMMAND_FAILED);
  EXPECT_EQ(desc.retval, 12);
  EXPECT_STREQ(_NalHarroGetAqLastErrorText(h0()), "Device or resource busy");

  model().faults().Set("aq.no_answer", 1);
  harro_fill_default_descriptor(&desc, harro_aqc_opc_get_ver);
  EXPECT_EQ(_NalHarroSendAdminQCmd(h0(), &desc, 32, nullptr, u16{0}, FALSE),
            NAL_AQ_COMMAND_TIMEOUT);
}

// The details flag hands the descriptor's cookie to the hardware code; the
// command still goes out as given.
TEST_F(HarroAq, RawSendWithDetails) {
  Bring(Mode::kRegular);
  AdminUp();
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_get_ver);
  desc.cookie_low = 0xC0FFEE;
  ASSERT_EQ(_NalHarroSendAdminQCmd(h0(), &desc, 32, nullptr, u16{0}, TRUE), NAL_SUCCESS);
  const std::vector<sim::aq::LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.opcode(), harro_aqc_opc_get_ver);
  EXPECT_EQ(log[0].desc.Get32(12), 0xC0FFEEu);
}

// Refusals before anything is sent: a descriptor size other than 32, the
// admin queue down, its enable bit clear. In Tools-AQ mode each of them
// gives the queue back.
TEST_F(HarroAq, RawSendRefusalsReleaseTheToolsQueue) {
  harro_aq_desc desc;
  // The regular queue: down, then up with a 16-byte descriptor.
  Bring(Mode::kRegular);
  harro_fill_default_descriptor(&desc, harro_aqc_opc_get_ver);
  EXPECT_EQ(_NalHarroSendAdminQCmd(h0(), &desc, 32, nullptr, u16{0}, FALSE),
            NAL_FEATURE_NOT_ENABLED_IN_HW);
  AdminUp();
  EXPECT_EQ(_NalHarroSendAdminQCmd(h0(), &desc, 16, nullptr, u16{0}, FALSE), 1u);
  EXPECT_TRUE(TakeLog().empty());

  // The CSR Tools queue: the 16-byte descriptor releases what it acquired.
  Bring(Mode::kCsr);
  rec()->ctlq_running[0] = 1;
  EXPECT_EQ(_NalHarroSendAdminQCmd(h0(), &desc, 16, nullptr, u16{0}, FALSE), 1u);
  EXPECT_EQ(rec()->tools_aq_count, 0u);
  EXPECT_EQ(Reg(h::kCsrDesc), kCsrFree) << "the mailbox is free for other tools";

  // Held already, then the mechanism switched off: nested acquisition, not
  // ready, nothing sent, the nesting given back.
  ASSERT_EQ(_NalHarroAcquireToolsAq(h0()), NAL_SUCCESS);
  model().faults().Set("csr.disabled");
  (void)TakeLog();
  EXPECT_EQ(_NalHarroSendAdminQCmd(h0(), &desc, 32, nullptr, u16{0}, FALSE),
            NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(rec()->tools_aq_count, 1u);

  // A failed acquisition is the result.
  Bring(Mode::kCsr);
  rec()->ctlq_running[0] = 1;
  model().faults().Set("csr.foreign_owner");
  EXPECT_EQ(_NalHarroSendAdminQCmd(h0(), &desc, 32, nullptr, u16{0}, FALSE),
            NAL_RESOURCE_NOT_AVAILABLE);
}

// Through the CSR window: the command reaches the firmware, the mailbox is
// free afterwards.
TEST_F(HarroAq, RawSendThroughTheCsrWindow) {
  Bring(Mode::kCsr);
  rec()->ctlq_running[0] = 1;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_get_ver);
  ASSERT_EQ(_NalHarroSendAdminQCmd(h0(), &desc, 32, nullptr, u16{0}, FALSE), NAL_SUCCESS);
  EXPECT_EQ(harro_desc_get8(&desc, 29), model().Version().api_major);
  EXPECT_EQ(rec()->tools_aq_count, 0u);
  EXPECT_EQ(Reg(h::kCsrDesc) >> 16, 0xFFFFu) << "free again";
}

// Nothing pending: 0xC86A2023, the caller's descriptor replaced by the
// (empty) event descriptor, the pending count stored; an event that is
// there comes out with its message.
TEST_F(HarroAq, RawReceive) {
  Bring(Mode::kRegular);
  AdminUp();
  harro_aq_desc desc;
  std::memset(&desc, 0xAA, sizeof(desc));
  std::vector<u8> buf(64, 0x5C);
  u16 pending = 77;
  EXPECT_EQ(_NalHarroReceiveAdminQCmd(h0(), &desc, 32, buf.data(), 64, &pending),
            NAL_NO_RECEIVE_PENDING);
  const harro_aq_desc zero{};
  EXPECT_EQ(std::memcmp(&desc, &zero, sizeof(desc)), 0);
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(_NalHarroReceiveAdminQCmd(h0(), &desc, 16, nullptr, 0, static_cast<u16*>(nullptr)), 1u);

  sim::aq::Event event;
  event.desc.set_opcode(0x0607);
  event.message = {1, 2, 3, 4, 5, 6};
  firmware().PostEvent(0, h::kSetAdmin, event);
  std::fill(buf.begin(), buf.end(), 0x5C);
  ASSERT_EQ(_NalHarroReceiveAdminQCmd(h0(), &desc, 32, buf.data(), 4, &pending), NAL_SUCCESS);
  EXPECT_EQ(desc.opcode, 0x0607);
  EXPECT_EQ((std::vector<u8>(buf.begin(), buf.begin() + 5)), (std::vector<u8>{1, 2, 3, 4, 0x5C}))
      << "no more than the caller's size";

  // The CSR window carries no events.
  Bring(Mode::kCsr);
  EXPECT_EQ(_NalHarroReceiveAdminQCmd(h0(), &desc, 32, nullptr, 0, static_cast<u16*>(nullptr)), 1u);
}

// ---- Bring-up and shut-down ----

TEST_F(HarroAq, AdminBringUpAndShutDown) {
  Bring(Mode::kRegular);
  adapter()->InitFlags = 0;
  EXPECT_EQ(_NalHarroInitializeAdminQ(h0(), u16{32}), NAL_AQ_INIT_FAILED) << "ZERO init";
  adapter()->InitFlags = 0x20000000;
  ASSERT_EQ(_NalHarroInitializeAdminQ(h0(), u16{16}), NAL_SUCCESS);
  EXPECT_EQ(rec()->adminq.num_sq_entries, 16);
  EXPECT_EQ(Reg(NAL_HARRO_ASQ_LENGTH) & 0x3FF, 16u);
  EXPECT_EQ(_NalHarroInitializeAdminQ(h0(), u16{16}), NAL_AQ_ALREADY_INITIALIZED);
  EXPECT_EQ(_NalHarroShutdownAdminQ(h0()), NAL_SUCCESS);
  EXPECT_FALSE(_NalHarroIsAdminQRunning(rec()));
  EXPECT_EQ(Reg(NAL_HARRO_ASQ_LENGTH), 0u);
  EXPECT_EQ(_NalHarroShutdownAdminQ(h0()), NAL_SUCCESS) << "not running: nothing to do";

  // Tools-AQ mode on a revision above 0 keeps its queue.
  Bring(Mode::kCsr);
  AdminUp();
  EXPECT_EQ(_NalHarroShutdownAdminQ(h0()), NAL_SUCCESS);
  EXPECT_TRUE(_NalHarroIsAdminQRunning(rec()));
}

// ---- Control queues by NAL type ----

TEST_F(HarroAq, ControlQueueTypeMap) {
  Bring(Mode::kRegular);
  struct Row {
    u32 type;
    harro_ctl_q_info* record;
    u32 hw_type;
  };
  const Row rows[] = {
      {0, nullptr, 0},        {1, &rec()->adminq, 1}, {2, &rec()->mailboxq, 2},
      {3, &rec()->adminq, 4}, {4, &rec()->sbq, 5},    {5, &rec()->ctlq6, 6},
      {6, &rec()->ctlq7, 7},  {7, &rec()->ctlq8, 8},  {8, &rec()->ctlq9, 9},
      {9, nullptr, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    EXPECT_EQ(_NalHarroGetControlQueueInfo(h0(), r.type), r.record);
    EXPECT_EQ(_NalHarroGetHwControlQueueType(r.type), r.hw_type);
    EXPECT_EQ(_NalHarroIsControlQSupported(h0(), r.type), r.type == 1 || r.type == 5);
  }
  EXPECT_FALSE(_NalHarroIsControlQSupported(nullptr, 1));
}

// Type 2 (the mailbox) up, used, down; each refusal on the way.
TEST_F(HarroAq, ControlQueueLifecycle) {
  Bring(Mode::kRegular);
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_get_ver);
  EXPECT_EQ(_NalHarroSendControlQCmd(h0(), 2, &desc, 32, nullptr, u16{0}, FALSE),
            NAL_CQ_NOT_INITIALIZED);
  EXPECT_EQ(_NalHarroInitializeControlQ(h0(), 9, u16{8}), NAL_AQ_INIT_FAILED) << "no record";
  adapter()->InitFlags = 0;
  EXPECT_EQ(_NalHarroInitializeControlQ(h0(), 2, u16{8}), NAL_AQ_INIT_FAILED) << "ZERO init";
  adapter()->InitFlags = 0x80000000u;
  ASSERT_EQ(_NalHarroInitializeControlQ(h0(), 2, u16{8}), NAL_SUCCESS);
  EXPECT_TRUE(_NalHarroIsControlQRunning(h0(), 2));
  EXPECT_FALSE(_NalHarroIsControlQRunning(h0(), 1));
  EXPECT_EQ(rec()->mailboxq.num_sq_entries, 8);
  EXPECT_EQ(_NalHarroInitializeControlQ(h0(), 2, u16{8}), NAL_AQ_ALREADY_INITIALIZED);

  (void)TakeLog();
  ASSERT_EQ(_NalHarroSendControlQCmd(h0(), 2, &desc, 32, nullptr, u16{0}, FALSE), NAL_SUCCESS);
  const std::vector<sim::aq::LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].set, h::kSetMailbox);
  EXPECT_EQ(_NalHarroSendControlQCmd(h0(), 2, &desc, 16, nullptr, u16{0}, FALSE), 1u);
  EXPECT_EQ(_NalHarroSendControlQCmd(h0(), 0, &desc, 32, nullptr, u16{0}, FALSE),
            NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(_NalHarroCleanControlQ(h0(), 2), NAL_SUCCESS);
  EXPECT_EQ(_NalHarroCleanControlQ(h0(), 0), 1u);
  EXPECT_EQ(_NalHarroReceiveControlQCmd(h0(), 0, &desc, 32, nullptr, 0, static_cast<u16*>(nullptr)),
            NAL_SUCCESS)
      << "no record: nothing received";
  EXPECT_EQ(_NalHarroReceiveControlQCmd(h0(), 4, &desc, 32, nullptr, 0, static_cast<u16*>(nullptr)),
            NAL_CQ_NOT_INITIALIZED);
  EXPECT_EQ(_NalHarroReceiveControlQCmd(h0(), 2, &desc, 32, nullptr, 0, static_cast<u16*>(nullptr)),
            NAL_NO_RECEIVE_PENDING);

  // The enable bit cleared behind the module's back.
  regs().Poke(h::kQueueLayouts[h::kSetMailbox].asq_length, 0);
  EXPECT_EQ(_NalHarroSendControlQCmd(h0(), 2, &desc, 32, nullptr, u16{0}, FALSE),
            NAL_CQ_NOT_INITIALIZED);

  ASSERT_EQ(_NalHarroShutdownControlQ(h0(), 2), NAL_SUCCESS);
  EXPECT_FALSE(_NalHarroIsControlQRunning(h0(), 2));
  EXPECT_EQ(_NalHarroShutdownControlQ(h0(), 2), NAL_AQ_INIT_FAILED) << "not running";
}

// Types 1 and 3 share the admin queue's running flag.
TEST_F(HarroAq, AdminTypesShareOneFlag) {
  Bring(Mode::kRegular);
  ASSERT_EQ(_NalHarroInitializeControlQ(h0(), 3, u16{32}), NAL_SUCCESS);
  EXPECT_TRUE(_NalHarroIsControlQRunning(h0(), 1));
  EXPECT_EQ(_NalHarroInitializeAdminQ(h0(), u16{32}), NAL_AQ_ALREADY_INITIALIZED);
  ASSERT_EQ(_NalHarroShutdownControlQ(h0(), 1), NAL_SUCCESS);
  EXPECT_FALSE(_NalHarroIsControlQRunning(h0(), 3));
}

// ---- Firmware API and capabilities ----

TEST(HarroAqApi, VerdictPerVersion) {
  struct Row {
    u8 major, minor;
    NAL_STATUS result;
  };
  const Row rows[] = {
      {0, 9, NAL_SUCCESS},
      {1, 0, NAL_FW_MINOR_API_OLDER},
      {1, 2, NAL_FW_MINOR_API_OLDER},
      {1, 3, NAL_SUCCESS},
      {1, 5, NAL_SUCCESS},
      {1, 7, NAL_SUCCESS},
      {1, 8, NAL_FW_MINOR_API_NEWER},
      {1, 20, NAL_FW_MINOR_API_NEWER},
      {2, 0, NAL_FW_MAJOR_API_NEWER},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(_NalHarroFwApiVerdict(r.major, r.minor), r.result)
        << int{r.major} << "." << int{r.minor};
  }
}

// The check asks the firmware: the model's API version decides.
TEST_F(HarroAq, CheckFwApiSupportAsksTheFirmware) {
  struct Row {
    u8 major, minor;
    NAL_STATUS result;
  };
  for (const Row& r : {Row{1, 5, NAL_SUCCESS}, Row{1, 8, NAL_FW_MINOR_API_NEWER},
                       Row{2, 0, NAL_FW_MAJOR_API_NEWER}, Row{1, 2, NAL_FW_MINOR_API_OLDER}}) {
    SCOPED_TRACE(std::to_string(r.major) + "." + std::to_string(r.minor));
    Bring(Mode::kRegular);
    AdminUp();
    h::FirmwareVersion v = model().Version();
    v.api_major = r.major;
    v.api_minor = r.minor;
    model().SetVersion(v);
    EXPECT_EQ(_NalHarroCheckFwApiSupport(h0()), r.result);
    EXPECT_EQ(rec()->api_min_ver, r.minor);
  }
  // No answer: the failure is the result.
  Bring(Mode::kRegular);
  EXPECT_NE(_NalHarroCheckFwApiSupport(h0()), NAL_SUCCESS) << "admin queue down";
}

TEST_F(HarroAq, RefreshCapabilitiesUnderTheToolsQueue) {
  Bring(Mode::kCsr);
  rec()->ctlq_running[0] = 1;
  ASSERT_EQ(_NalHarroRefreshCapabilities(h0()), NAL_SUCCESS);
  EXPECT_NE(rec()->func_caps.common_cap.num_txq, 0u);
  EXPECT_EQ(rec()->tools_aq_count, 0u);
  EXPECT_EQ(Reg(h::kCsrDesc) >> 16, 0xFFFFu);
  model().faults().Set("csr.foreign_owner");
  EXPECT_EQ(_NalHarroRefreshCapabilities(h0()), NAL_RESOURCE_NOT_AVAILABLE);
}

// ---- Texts ----

TEST(HarroAqTexts, StatusAndReturnCodeTables) {
  const std::pair<harro_status, const char*> statuses[] = {
      {0, "Success"},
      {-1, "Invalid Parameter"},
      {-10, "Wrong FW API ver"},
      {-19, "HW Table error"},
      {-20, "Unknown Status returned"},
      {-50, "NVM Error"},
      {-53, "NVM Blank mode"},
      {-100, "Admin Queue error"},
      {-104, "Admin Queue is empty"},
      {-105, "Unknown Status returned"},
      {1, "Unknown Status returned"},
  };
  for (const auto& [status, text] : statuses) EXPECT_STREQ(harro_status_text(status), text);
  const std::pair<u32, const char*> codes[] = {
      {0, "Success"},
      {1, "Operation not permitted"},
      {12, "Device or resource busy"},
      {15, "Not a typewriter"},
      {24, "Missing security manifest"},
      {29, "BMC Update in progress"},
      {30, "Unknown HARRO AQ error"},
      {0xFFFFFFFF, "Unknown HARRO AQ error"},
  };
  for (const auto& [code, text] : codes) EXPECT_STREQ(harro_aq_error_text(code), text);
}

}  // namespace
}  // namespace harro_aq_test
