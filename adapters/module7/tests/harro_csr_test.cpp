// The CSR Tools queue against the device model's register window, and the
// dispatcher's choice between it and the admin queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "harro_family.h"
#include "harro_nvm.h"

namespace harro_csr_test {
namespace {

using harrofamily::HarroTest;
namespace h = sim::harro;

// A command of the test's own firmware: it fills its buffer with 0xA5 and
// answers a parameter word.
constexpr u16 kEchoOpcode = 0x0F10;

class HarroCsr : public HarroTest {
 protected:
  // held: the bed holds the Tools queue already (the module's services
  // then take it nested: no claim, no PF context, no checks of theirs).
  void Bring(nlohmann::json params = nlohmann::json::object(), bool held = true) {
    StartMachine(params);
    ASSERT_TRUE(started());
    firmware().Handle(kEchoOpcode, [this](sim::aq::Command& cmd) {
      std::fill(cmd.buffer.begin(), cmd.buffer.end(), 0xA5);
      cmd.desc.Set32(20, 0x600DF00Du);
      if (switch_off_) regs().Poke(h::kCsrEnable, 0);
    });
    hw()->tools_aq_mode = 1;
    hw()->tools_aq_in_csr = 1;
    hw()->revision_id = 1;
    if (held) {
      ASSERT_EQ(_NalHarroAcquireToolsAq(handle()), NAL_SUCCESS);
    }
    model().function(0).SetTracing(true);
    Trace();
    (void)TakeLog();
  }

  // The commands of the test's own opcode since the last call (the PF
  // context a first claim sends aside).
  std::vector<sim::aq::LoggedCommand> EchoLog() {
    std::vector<sim::aq::LoggedCommand> echo;
    for (const sim::aq::LoggedCommand& c : TakeLog()) {
      if (c.desc.opcode() == kEchoOpcode) echo.push_back(c);
    }
    return echo;
  }

  // The BAR 0 writes since the last call, as (offset, value).
  std::vector<std::pair<u32, u64>> Writes() {
    std::vector<std::pair<u32, u64>> writes;
    for (const sim::AccessRecord& r : Trace()) {
      if (r.kind == sim::AccessKind::kMmioWrite) writes.emplace_back(r.offset, r.value);
    }
    return writes;
  }
  static bool InWindow(u32 offset) { return offset >= h::kCsrData && offset <= h::kCsrEnable; }

  bool switch_off_ = false;  // the echo command switches the mechanism off
};

// A 5-byte buffer travels as two words padded with 0xFF and datalen 5; the
// mailbox is marked owned around the command; the response comes from the
// second window and the buffer back from the data window.
TEST_F(HarroCsr, CommandWithBufferThroughTheSecondWindow) {
  Bring({}, false);
  std::vector<u8> buf = {1, 2, 3, 4, 5, 0x3C, 0x3C, 0x3C};
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kEchoOpcode);
  desc.flags |= HARRO_AQ_FLAG_RD;
  desc.cookie_low = 0xC00C1E;
  ASSERT_EQ(harro_send_command(hw(), &desc, buf.data(), 5, nullptr), HARRO_SUCCESS);

  // The first claim sets the PF context, through the window too.
  const auto all = TakeLog();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].desc.opcode(), h::kOpSetPfContext);
  const std::vector<sim::aq::LoggedCommand> log(all.begin() + 1, all.end());
  EXPECT_EQ(log[0].set, h::kSetCsr);
  EXPECT_EQ(log[0].desc.datalen(), 5);
  EXPECT_EQ(log[0].desc.flags(), HARRO_AQ_FLAG_SI | HARRO_AQ_FLAG_RD | HARRO_AQ_FLAG_BUF);
  EXPECT_EQ(log[0].buffer, std::vector<u8>({1, 2, 3, 4, 5}));

  const auto writes = Writes();
  ASSERT_GE(writes.size(), 12u);
  EXPECT_EQ(writes.front(), std::make_pair(h::kCsrDesc, u64{0xBABABABA})) << "owned first";
  EXPECT_EQ(writes.back(), std::make_pair(h::kCsrDesc, u64{0xFFFFFFFF})) << "given back last";
  const auto data = std::find_if(writes.begin(), writes.end(),
                                 [](const auto& w) { return w.first == h::kCsrData; });
  ASSERT_LT(data + 2, writes.end());
  EXPECT_EQ(data[0], std::make_pair(h::kCsrData, u64{0x04030201}));
  EXPECT_EQ(data[1], std::make_pair(h::kCsrData + 4, u64{0xFFFFFF05})) << "padded with 0xFF";
  EXPECT_EQ(data[2].first, h::kCsrDesc) << "then the descriptor";
  EXPECT_EQ(std::count(writes.begin(), writes.end(), std::make_pair(h::kCsrDesc, u64{0xBABABABA})),
            1) << "claimed once";
  EXPECT_EQ(hw()->tools_aq_count, 0u);

  EXPECT_EQ(desc.param1, 0x600DF00Du);
  EXPECT_EQ(desc.cookie_low, 0xC00C1Eu);
  EXPECT_EQ(desc.flags & HARRO_AQ_FLAG_DD, HARRO_AQ_FLAG_DD);
  EXPECT_EQ(buf, std::vector<u8>({0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0x3C, 0x3C, 0x3C}))
      << "the caller's five bytes and nothing beyond";
}

// The large-buffer flag follows the rounded size; a buffer that carries no
// data to the firmware (no flag 0x0400) is not written to the window, and
// the answer comes back from it.
TEST_F(HarroCsr, LargeFlagAndOutgoingData) {
  Bring();
  struct Row {
    u16 size;
    bool outgoing;
    bool large;
  };
  for (const Row& row : {Row{512, true, false}, Row{513, true, true}, Row{509, false, false},
                         Row{514, false, true}}) {
    std::vector<u8> buf(row.size, 0x31);
    harro_aq_desc desc;
    harro_fill_default_descriptor(&desc, kEchoOpcode);
    if (row.outgoing) desc.flags |= HARRO_AQ_FLAG_RD;
    ASSERT_EQ(harro_send_command(hw(), &desc, buf.data(), row.size, nullptr), HARRO_SUCCESS);
    const auto log = TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ((log[0].desc.flags() & HARRO_AQ_FLAG_LB) != 0, row.large) << row.size;
    EXPECT_EQ(log[0].desc.datalen(), row.size);
    const auto writes = Writes();
    const bool data_written = std::any_of(writes.begin(), writes.end(), [](const auto& w) {
      return w.first >= h::kCsrData && w.first < h::kCsrData + h::kCsrDataSize;
    });
    EXPECT_EQ(data_written, row.outgoing) << row.size;
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](u8 v) { return v == 0xA5; }))
        << "the answer back from the window, " << row.size;
  }
}

// A firmware that answers in one stage: the response in the first window.
TEST_F(HarroCsr, OneStageAnswerFromTheFirstWindow) {
  Bring();
  model().faults().Set("csr.first_window");
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kEchoOpcode);
  ASSERT_EQ(harro_send_command(hw(), &desc, nullptr, 0, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(desc.param1, 0x600DF00Du);
  // The second window was never written by the firmware.
  EXPECT_EQ(regs().Peek(h::kCsrResponse2 + 20), 0u);
}

// The Tools queue is held by the bed before the fault (nested: the
// module's services check nothing), except in the two rows of the
// ownership itself: another owner's mark refuses the claim; a mechanism
// the command switches off refuses the last release.
struct CsrFailureRow {
  const char* name;
  const char* fault;  // switched on before the command, or null
  u64 fault_value;
  u32 buf_size;       // bytes (above 0xFFFF: the size is 4097 and given)
  bool flag_without_buffer;
  NAL_STATUS acquire_answer, release_answer;
  harro_status status;
  bool doorbell;  // the command reached the firmware
};
constexpr u64 kAnswer12 = kEchoOpcode | u64{12} << 16 | u64{1} << 32;
constexpr CsrFailureRow kCsrFailureRows[] = {
    {"BufferAboveWindow", nullptr, 0, 4097, false, 0, 0, HARRO_ERR_CSR_UNAVAILABLE, false},
    {"MechanismDisabled", "csr.disabled", 1, 0, false, 0, 0, HARRO_ERR_CSR_UNAVAILABLE, false},
    {"CommandPending", "csr.pending", 1, 0, false, 0, 0, HARRO_ERR_IN_USE, false},
    {"FlagWithoutBuffer", nullptr, 0, 0, true, 0, 0, HARRO_ERR_INVALID_PARAMETER, false},
    {"NotOwned", "csr.foreign_owner", 1, 0, false, 0xC86A2014, 0, HARRO_ERR_AQ_ERROR, false},
    {"ReleaseFails", nullptr, 0, 0, false, 0, 0xC86A2014, HARRO_ERR_AQ_ERROR, true},
    {"NeverAnswered", "aq.no_answer", 1, 0, false, 0, 0, HARRO_ERR_AQ_TIMEOUT, true},
    {"FirstStageOnly", "csr.first_stage_only", 1, 0, false, 0, 0, HARRO_ERR_AQ_TIMEOUT, true},
    {"ChangedOpcode", "csr.changed_opcode", 1, 0, false, 0, 0, HARRO_ERR_AQ_ERROR, true},
    {"FirmwareError", "aq.answer", kAnswer12, 0, false, 0, 0, HARRO_ERR_AQ_ERROR, true},
};

class HarroCsrFailures : public HarroCsr, public testing::WithParamInterface<CsrFailureRow> {};

TEST_P(HarroCsrFailures, Fails) {
  const CsrFailureRow& row = GetParam();
  const bool held = row.acquire_answer == 0 && row.release_answer == 0;
  Bring({}, held);
  if (row.fault != nullptr) model().faults().Set(row.fault, row.fault_value);
  switch_off_ = row.release_answer != 0;
  (void)TakeLog();
  (void)Trace();
  std::vector<u8> buf(4100, 0x5E);
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kEchoOpcode);
  desc.flags |= HARRO_AQ_FLAG_RD;
  if (row.flag_without_buffer) desc.flags |= HARRO_AQ_FLAG_BUF;
  void* b = row.buf_size != 0 ? buf.data() : nullptr;
  u16 size = static_cast<u16>(row.buf_size);
  if (row.flag_without_buffer) size = 16;  // a size without a buffer
  hw()->csr_last_status = 0;
  EXPECT_EQ(harro_csr_send_cmd(hw(), &desc, b, size), row.status);

  EXPECT_EQ(EchoLog().size(), row.doorbell ? 1u : 0u);
  const auto writes = Writes();
  const bool rang = std::any_of(writes.begin(), writes.end(), [](const auto& w) {
    return w.first == h::kCsrStatus && (w.second & h::kCsrPending);
  });
  EXPECT_EQ(rang, row.doorbell || row.release_answer != 0) << "(the claim's PF context)";
  if (!row.doorbell) {
    // Nothing but the ownership marks touched the window.
    for (const auto& w : writes) {
      EXPECT_TRUE(w.first == h::kCsrDesc &&
                  (w.second == 0xBABABABA || w.second == 0xFFFFFFFF))
          << std::hex << w.first << " " << w.second;
    }
  }
  EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](u8 v) { return v == 0x5E; }))
      << "a failed command leaves the caller's buffer";
  // The bed's hold stays; a refused claim holds nothing; a refused last
  // release keeps the ownership.
  EXPECT_EQ(hw()->tools_aq_count, row.acquire_answer != 0 ? 0u : 1u);
  if (row.acquire_answer != 0 || row.release_answer != 0) {
    EXPECT_EQ(hw()->csr_nal_status, row.acquire_answer | row.release_answer);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HarroCsrFailures, testing::ValuesIn(kCsrFailureRows),
                         [](const testing::TestParamInfo<CsrFailureRow>& info) {
                           return std::string(info.param.name);
                         });

// A firmware error is kept as the CSR last return code, and the window's
// word 1 carries it in its upper half.
TEST_F(HarroCsr, FirmwareErrorIsKeptAsTheLastReturnCode) {
  Bring();
  model().faults().Set("aq.answer", kAnswer12);
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kEchoOpcode);
  EXPECT_EQ(harro_send_command(hw(), &desc, nullptr, 0, nullptr), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(hw()->csr_last_status, 12u);
  EXPECT_EQ(desc.retval, 12);
  EXPECT_EQ(regs().Peek(h::kCsrDesc + 4) >> 16, 12u);
  // The next command succeeds; the code of the failure stays readable.
  ASSERT_EQ(harro_send_command(hw(), &desc, nullptr, 0, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(hw()->csr_last_status, 12u);
}

// The time-outs run on the virtual clock: about 100 s for a firmware that
// never takes the command, 100 s + 80 s at most when it stays in the first
// stage (reached after 2 ms).
TEST_F(HarroCsr, SilentFirmwareTimesOutInVirtualTime) {
  Bring();
  model().faults().Set("aq.no_answer", 1);
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kEchoOpcode);
  const u64 start = NowNs();
  EXPECT_EQ(harro_send_command(hw(), &desc, nullptr, 0, nullptr), HARRO_ERR_AQ_TIMEOUT);
  const u64 elapsed = NowNs() - start;
  EXPECT_GE(elapsed, 100'000'000'000u);
  EXPECT_LT(elapsed, 101'000'000'000u);
}

TEST_F(HarroCsr, FirstStageOnlyTimesOutAfterTheSecondBound) {
  Bring();
  model().faults().Set("csr.first_stage_only");
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kEchoOpcode);
  const u64 start = NowNs();
  EXPECT_EQ(harro_send_command(hw(), &desc, nullptr, 0, nullptr), HARRO_ERR_AQ_TIMEOUT);
  const u64 elapsed = NowNs() - start;
  EXPECT_GE(elapsed, 80'000'000'000u);
  EXPECT_LT(elapsed, 81'000'000'000u);
}

// An NVM update through the window records the reset it needs for the
// flash module whose pointer word the library names for the NVM (0x42):
// bit 0 of the answer's byte 19 clear a power-on reset (1), set a PCIe
// reset (2). Another module, or the admin queue, records nothing.
TEST_F(HarroCsr, NvmUpdateOfTheNvmModuleRecordsTheResetItNeeds) {
  for (bool perst : {false, true}) {
    SCOPED_TRACE(perst);
    Bring({{"nvm_update_perst", perst}});
    NalSetDebugPrintMask(0x80000);
    naltest::TakeDebugText();
    u8 data[2] = {0x12, 0x34};
    ASSERT_EQ(harro_aq_update_nvm(hw(), 0x42, 0, 2, data, true, false, 0, nullptr), HARRO_SUCCESS);
    EXPECT_EQ(TakeLog().at(0).set, h::kSetCsr);
    EXPECT_EQ(hw()->required_reset, perst ? 2u : 1u);
    EXPECT_NE(naltest::TakeDebugText().find(perst ? "Required reset type: PERST\n"
                                                  : "Required reset type: POR\n"),
              std::string::npos);
    NalSetDebugPrintMask(0);

    hw()->required_reset = 0;
    ASSERT_EQ(harro_aq_update_nvm(hw(), 0, 0x200, 2, data, true, false, 0, nullptr),
              HARRO_SUCCESS);
    EXPECT_EQ(hw()->required_reset, 0u) << "another module";
    hw()->tools_aq_mode = 0;
    InitAdminQueue();
    ASSERT_EQ(harro_aq_update_nvm(hw(), 0x42, 0, 2, data, true, false, 0, nullptr), HARRO_SUCCESS);
    EXPECT_EQ(TakeLog().back().set, h::kSetAdmin);
    EXPECT_EQ(hw()->required_reset, 0u) << "the admin queue records nothing";
  }
}

// ---- Dispatcher ----

struct RouteRow {
  const char* name;
  bool tools;
  u8 revision;
  bool driver_loaded, driver_reg_access;
  bool csr;
};
constexpr RouteRow kRouteRows[] = {
    {"AdminQueue", false, 0, false, false, false},
    {"AdminQueueRevision1", false, 1, true, true, false},
    {"ToolsRevision0", true, 0, false, false, false},
    {"ToolsRevision0OneDriverFlag", true, 0, true, false, false},
    {"ToolsRevision0OtherDriverFlag", true, 0, false, true, false},
    {"ToolsRevision0BaseDriver", true, 0, true, true, true},
    {"ToolsRevision1", true, 1, false, false, true},
    {"ToolsRevision2", true, 2, false, false, true},
};

class HarroRoutes : public HarroTest, public testing::WithParamInterface<RouteRow> {};

TEST_P(HarroRoutes, DispatcherChoosesTheTransport) {
  const RouteRow& row = GetParam();
  StartMachine();
  ASSERT_TRUE(started());
  hw()->tools_aq_mode = row.tools;
  hw()->tools_aq_in_csr = row.revision >= 1;
  hw()->revision_id = row.revision;
  hw()->base_driver_loaded = row.driver_loaded;
  hw()->base_driver_reg_access = row.driver_reg_access;
  InitAdminQueue();
  TakeLog();
  model().function(0).SetTracing(true);
  (void)model().function(0).TakeTrace();
  ASSERT_EQ(harro_aq_get_firmware_version(hw(), nullptr), HARRO_SUCCESS);
  std::vector<sim::aq::LoggedCommand> log;
  for (const sim::aq::LoggedCommand& c : TakeLog()) {
    if (c.desc.opcode() == harro_aqc_opc_get_ver) log.push_back(c);
  }
  ASSERT_EQ(log.size(), 1u);
  const unsigned queue_set = row.tools ? h::kSetTools : h::kSetAdmin;
  EXPECT_EQ(log[0].set, row.csr ? h::kSetCsr : queue_set);
  // Only the CSR path takes the Tools queue (the mailbox claim, or the
  // Tools set when the Tools queue is not the CSR one).
  bool claimed = false;
  for (const sim::AccessRecord& r : model().function(0).TakeTrace()) {
    claimed |= r.kind == sim::AccessKind::kMmioWrite && r.offset == h::kCsrDesc &&
               r.value == 0xBABABABA;
  }
  EXPECT_EQ(claimed, row.csr && row.revision >= 1);
  EXPECT_EQ(hw()->tools_aq_count, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, HarroRoutes, testing::ValuesIn(kRouteRows),
                         [](const testing::TestParamInfo<RouteRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace harro_csr_test
