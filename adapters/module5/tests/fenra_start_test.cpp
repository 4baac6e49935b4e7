// Fenra start, stop and reset: an adapter opened without Tx/Rx starts and
// stops without touching the hardware; the reset types (EMP, global, core,
// PF, VF and unknown ones) against the model's reset registers.
#include "fenra_module_fixture.h"
#include "sim/models/fenra_platform.h"

namespace fenramodule {
namespace {

constexpr u32 kResetTrigger = 0xB8190;
constexpr u32 kPfReset = 0x92400;

class FenraStartTest : public FenraModuleTest {
 protected:
  // An adapter opened with InitFlags 0 and its admin queue brought up by
  // the hardware code, so that register writes through the firmware work.
  void OpenWithQueue(nlohmann::json params = nlohmann::json::object()) {
    Start(nalids::FenraDeviceId(1, 0), std::move(params));
    ASSERT_EQ(Open(0), NAL_SUCCESS);
    ASSERT_EQ(fenra_init_adminq(hw()), FENRA_SUCCESS);
  }
  // The values written to the reset trigger since the last call: directly
  // (traced) or through the firmware's debug register write.
  std::vector<u32> ResetRequests() {
    std::vector<u32> requests;
    for (const sim::AccessRecord& r : Trace()) {
      if (r.kind == sim::AccessKind::kMmioWrite && r.offset == kResetTrigger) {
        requests.push_back(static_cast<u32>(r.value));
      }
    }
    for (const auto& c : model().firmware().Log()) {
      if (c.desc.opcode() == FENRA_AQC_OPC_DEBUG_WRITE_REG && c.desc.Get32(20) == kResetTrigger) {
        requests.push_back(c.desc.Get32(28));
      }
    }
    model().firmware().ClearLog();
    return requests;
  }
};

TEST_F(FenraStartTest, WithoutTxRxStartAndStopOnlyMarkTheAdapter) {
  Start(nalids::FenraDeviceId(3, 0));
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  function().SetTracing(true);
  EXPECT_EQ(hw()->adapter_stopped, 1);
  EXPECT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(hw()->adapter_stopped, 0);
  EXPECT_EQ(NalStartAdapter(handle()), NAL_SUCCESS) << "a second start changes nothing";
  EXPECT_EQ(hw()->adapter_stopped, 0);
  EXPECT_EQ(NalStopAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(hw()->adapter_stopped, 1);
  EXPECT_TRUE(Trace().empty());
}

// Global (2) and core (1) requests are written and polled until the reset
// status clears. A debug firmware lets the trigger be written directly (the
// write through the firmware's register command has its own tests).
TEST_F(FenraStartTest, GlobalAndCoreResets) {
  OpenWithQueue({{"debug_firmware", true}});
  struct Case {
    u32 type, request;
  } cases[] = {{NAL_FENRA_RESET_GLOBAL, 2}, {NAL_FENRA_RESET_CORE, 1}};
  function().SetTracing(true);
  for (const Case& c : cases) {
    (void)ResetRequests();
    EXPECT_EQ(NalResetAdapterEx(handle(), c.type), NAL_SUCCESS) << c.type;
    EXPECT_EQ(ResetRequests(), std::vector<u32>{c.request}) << c.type;
    EXPECT_EQ(regs().Peek(0xB8188) & 3, 0u) << "the poll waited for the end";
    EXPECT_EQ(regs().Peek(0x80200), 0u) << "the reset took the queue";
    (void)fenra_shutdown_adminq(hw());
    ASSERT_EQ(fenra_init_adminq(hw()), FENRA_SUCCESS);
  }
}

// A reset that never ends is given up after 600 polls 100 ms apart.
TEST_F(FenraStartTest, ResetThatNeverEndsFails) {
  OpenWithQueue();
  model().faults().Set("reset.never_done");
  const u64 start = NowNs();
  EXPECT_EQ(NalResetAdapterEx(handle(), NAL_FENRA_RESET_CORE), NAL_ADAPTER_RESET_FAILED);
  EXPECT_GE(NowNs() - start, 60'000'000'000ull);
}

TEST_F(FenraStartTest, PfReset) {
  Start(nalids::FenraDeviceId(1, 0));
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  function().SetTracing(true);
  EXPECT_EQ(NalResetAdapter(handle()), NAL_SUCCESS) << "type 7 without a blank NVM";
  bool pf_reset = false;
  for (const sim::AccessRecord& r : Trace()) {
    if (r.kind == sim::AccessKind::kMmioWrite && r.offset == kPfReset && (r.value & 1)) {
      pf_reset = true;
    }
  }
  EXPECT_TRUE(pf_reset);
  model().faults().Set("reset.pf_stuck");
  EXPECT_EQ(NalResetAdapterEx(handle(), NAL_FENRA_RESET_PF), NAL_ADAPTER_RESET_FAILED);
  model().faults().Clear("reset.pf_stuck");
  // The firmware not ready after the PF reset (either readiness bit held
  // clear): the EMP wait cannot end.
  for (const u32 stuck : {0x18u, 0x10u, 0x08u}) {
    model().faults().Set("reset.uld_stuck", stuck);
    EXPECT_EQ(NalResetAdapterEx(handle(), NAL_FENRA_RESET_PF), NAL_ADAPTER_RESET_FAILED)
        << std::hex << stuck;
  }
}

// A blank NVM on an adapter whose admin queue never came up takes a global
// reset; with the queue up once, with its NVM, or opened with InitFlags 0,
// the adapter takes a PF reset.
TEST_F(FenraStartTest, BlankNvmResetIsGlobal) {
  constexpr u32 kNoQueue = NAL_FENRA_INIT_PCI_ENABLE;
  constexpr u32 kQueue = NAL_FENRA_INIT_NO_TOOLS_AQ | NAL_FENRA_INIT_NVM_ACCESS;
  const struct {
    const char* what;
    bool blank;
    u32 flags;
    u8 aq_once;
    std::vector<u32> requests;
  } cases[] = {
      {"blank NVM, no queue ever up", true, kNoQueue, 0, {2}},
      {"blank NVM, the queue up once", true, kQueue, 1, {}},
      {"blank NVM, InitFlags 0", true, 0, 0, {}},
      {"NVM in place", false, kNoQueue, 0, {}},
  };
  for (const auto& c : cases) {
    Start(nalids::FenraDeviceId(1, 0));
    if (c.blank) model().faults().Set("nvm.blank");
    ASSERT_EQ(Open(c.flags), NAL_SUCCESS) << c.what;
    ASSERT_EQ(_NalFenraIsBlankNvmMode(handle()), c.blank ? 1u : 0u) << c.what;
    ASSERT_EQ(record()->AqOnce, c.aq_once) << c.what;
    function().SetTracing(true);
    (void)ResetRequests();
    EXPECT_EQ(NalResetAdapter(handle()), NAL_SUCCESS) << c.what;
    bool pf_reset = false;
    std::vector<u32> requests;
    for (const sim::AccessRecord& r : Trace()) {
      if (r.kind != sim::AccessKind::kMmioWrite) continue;
      pf_reset |= r.offset == kPfReset && (r.value & 1);
      if (r.offset == kResetTrigger) requests.push_back(static_cast<u32>(r.value));
    }
    EXPECT_EQ(requests, c.requests) << c.what << ": written directly on a blank NVM";
    EXPECT_EQ(pf_reset, c.requests.empty()) << c.what;
    CloseMachine();
  }
}

// The admin queue's shutdown failing ends the reset with its status: no
// reset is requested and the queue is not brought up again.
TEST_F(FenraStartTest, FailedQueueShutdownEndsTheReset) {
  Start(nalids::FenraDeviceId(1, 0));
  ASSERT_EQ(Open(NAL_FENRA_INIT_NO_TOOLS_AQ), NAL_SUCCESS);
  _NalHandleToStructurePtr(handle())->NalInterface.ShutdownAdminQ =
      [](NAL_ADAPTER_HANDLE) -> NAL_STATUS { return NAL_AQ_COMMAND_FAILED; };
  function().SetTracing(true);
  model().firmware().ClearLog();
  for (const u32 type : {NAL_FENRA_RESET_PF, NAL_FENRA_RESET_GLOBAL}) {
    EXPECT_EQ(NalResetAdapterEx(handle(), type), NAL_AQ_COMMAND_FAILED) << type;
  }
  EXPECT_EQ(NalResetAdapter(handle()), NAL_AQ_COMMAND_FAILED);
  for (const sim::AccessRecord& r : Trace()) {
    EXPECT_FALSE(r.kind == sim::AccessKind::kMmioWrite && r.offset == kPfReset && (r.value & 1));
  }
  EXPECT_TRUE(ResetRequests().empty());
}

TEST_F(FenraStartTest, UnsupportedResetTypes) {
  Start(nalids::FenraDeviceId(1, 0));
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  function().SetTracing(true);
  EXPECT_EQ(NalResetAdapterEx(handle(), NAL_FENRA_RESET_VF), NAL_NOT_IMPLEMENTED);
  for (u32 type : {0u, 3u, 9u, 0xFFFFFFFFu}) {
    EXPECT_EQ(NalResetAdapterEx(handle(), type), NAL_INVALID_PARAMETER) << type;
  }
  EXPECT_TRUE(Trace().empty());
}

}  // namespace
}  // namespace fenramodule
