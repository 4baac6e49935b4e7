// The Fenra module's admin queue and its services on a Fenra adapter opened
// through the library's real open on the model: bring-up and shutdown, the
// commands and events of the library's callers, capability discovery, the
// firmware version and status, the Tools AQ shared between owners, the
// firmware-reset and event waits, the API check and the control queues.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "fenra_family.h"
#include "fenra_i_aq.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "sim/clock.h"

namespace {
namespace fenra_module_aq_test {

constexpr u32 kOwnAq = 0x10000000;  // an admin-queue user without EEPROM access
constexpr u32 kTools = 0x20000000;  // EEPROM access: the Tools AQ
constexpr u32 kToolsAsqBaseLow = 0x80040, kToolsAsqBaseHigh = 0x80140;
constexpr u32 kToolsAsqLength = 0x80240, kToolsArqLength = 0x802C0;
constexpr u64 kMs = 1000000;

class FenraModuleAqTest : public naltest::FamilyAdapterTest<fenrafamily::Traits> {
 protected:
  void OpenBoard(u32 flags, nlohmann::json params = nlohmann::json::object()) {
    if (!params.contains("device_id")) params["device_id"] = fenrafamily::kBoards[0].device_id;
    // The model's numbers are unsigned.
    for (auto& [key, value] : params.items()) {
      if (value.is_number_integer()) value = value.template get<uint64_t>();
    }
    StartMachine(params);
    ASSERT_EQ(Open(flags), NAL_SUCCESS);
    TakeLog();
  }
  NAL_FENRA_ADAPTER_INTERFACE& rec() { return *_NalFenraGetAdapterInterface(handle()); }
  fenra_hw& hw() { return rec().Hw; }
  std::vector<sim::aq::LoggedCommand> TakeLog() {
    std::vector<sim::aq::LoggedCommand> log = model().firmware().Log();
    model().firmware().ClearLog();
    return log;
  }
  static std::vector<u16> Opcodes(const std::vector<sim::aq::LoggedCommand>& log) {
    std::vector<u16> opcodes;
    for (const auto& c : log) opcodes.push_back(c.desc.opcode());
    return opcodes;
  }
  // Another process's ring armed in the Tools AQ registers.
  void ArmForeignToolsAq() {
    regs().Poke(kToolsAsqBaseLow, 0x12340000);
    regs().Poke(kToolsAsqBaseHigh, 0x1);
    regs().Poke(kToolsAsqLength, 0x80000020);
  }
  fenra_aq_desc Direct(u16 opcode) {
    fenra_aq_desc desc;
    fenra_fill_default_direct_cmd_desc(&desc, opcode);
    return desc;
  }
};

// ---- The module's own queue ----

TEST_F(FenraModuleAqTest, BringUpTwiceAndRefusedModes) {
  OpenBoard(kOwnAq);
  EXPECT_EQ(rec().AqRunning, 1);
  EXPECT_EQ(NalInitializeAdminQ(handle(), 32), NAL_AQ_ALREADY_INITIALIZED);

  ASSERT_EQ(NalShutdownAdminQ(handle()), NAL_SUCCESS);
  EXPECT_EQ(rec().AqRunning, 0);
  EXPECT_EQ(rec().AqOnce, 1) << "the once flag stays";
  EXPECT_EQ(NalShutdownAdminQ(handle()), NAL_SUCCESS) << "nothing to stop";

  // Zero-init mode: refused before any register is touched.
  const u32 flags = adapter()->InitFlags;
  adapter()->InitFlags = 0;
  model().function(0).SetTracing(true);
  EXPECT_EQ(_NalFenraInitializeAdminQ(handle(), 32), NAL_AQ_INIT_FAILED);
  EXPECT_TRUE(Trace().empty());
  model().function(0).SetTracing(false);
  adapter()->InitFlags = flags;

  ASSERT_EQ(NalInitializeAdminQ(handle(), 16), NAL_SUCCESS);
  EXPECT_EQ(hw().aq.num_asq_entries, 16);
  EXPECT_EQ(hw().aq.num_arq_entries, 16);

  // A firmware API the shared code does not take.
  ASSERT_EQ(NalShutdownAdminQ(handle()), NAL_SUCCESS);
  model().SetApiVersion(2, 0);
  EXPECT_EQ(NalInitializeAdminQ(handle(), 32), NAL_AQ_API_VERSION_NOT_SUPPORTED);
  EXPECT_EQ(rec().AqRunning, 0);
}

// An asynchronous command is posted without waiting and without moving the
// tail: it reaches the firmware with the next command.
TEST_F(FenraModuleAqTest, AsynchronousCommandGoesWithTheNext) {
  OpenBoard(kOwnAq);
  fenra_aq_desc desc = Direct(FENRA_AQC_OPC_DRIVER_VERSION);
  desc.cookie_low = 0x1234;
  ASSERT_EQ(NalSendAdminQCmd(handle(), &desc, 32, nullptr, 0, 1), NAL_SUCCESS);
  EXPECT_TRUE(TakeLog().empty());
  desc = Direct(FENRA_AQC_OPC_GET_VERSION);
  ASSERT_EQ(NalSendAdminQCmd(handle(), &desc, 32, nullptr, 0, 0), NAL_SUCCESS);
  EXPECT_EQ(Opcodes(TakeLog()),
            (std::vector<u16>{FENRA_AQC_OPC_DRIVER_VERSION, FENRA_AQC_OPC_GET_VERSION}));
}

// A failed bring-up clears the Tools AQ registers only when this adapter
// was arming them: another owner's Tools AQ stays armed.
TEST_F(FenraModuleAqTest, FailedBringUpLeavesAnotherOwnersToolsAq) {
  OpenBoard(kOwnAq);
  ASSERT_EQ(NalShutdownAdminQ(handle()), NAL_SUCCESS);
  ArmForeignToolsAq();
  regs().Poke(kToolsArqLength, 0x80000020);
  model().faults().Set("aq.base_low_lost");
  EXPECT_EQ(NalInitializeAdminQ(handle(), 32), NAL_AQ_INIT_FAILED);
  EXPECT_EQ(rec().AqRunning, 0);
  EXPECT_EQ(regs().Peek(kToolsAsqLength), 0x80000020u);
  EXPECT_EQ(regs().Peek(kToolsArqLength), 0x80000020u);
}

TEST_F(FenraModuleAqTest, ToolsBringUpRefusesAQueueInUse) {
  OpenBoard(kTools);
  ASSERT_EQ(NalShutdownAdminQ(handle()), NAL_SUCCESS);
  for (u32 in_use : {0x80000020u, 0x10000000u}) {
    regs().Poke(kToolsAsqLength, in_use);
    EXPECT_EQ(NalInitializeAdminQ(handle(), 32), NAL_TOOLS_AQ_INIT_FAILED) << std::hex << in_use;
  }
  regs().Poke(kToolsAsqLength, 0);
  // A failure of its own bring-up clears what it armed.
  model().faults().Set("aq.base_low_lost");
  EXPECT_EQ(NalInitializeAdminQ(handle(), 32), NAL_AQ_INIT_FAILED);
  EXPECT_EQ(regs().Peek(kToolsAsqLength) & 0xF0000000u, 0u);
  model().faults().Clear("aq.base_low_lost");
  EXPECT_EQ(NalInitializeAdminQ(handle(), 32), NAL_SUCCESS);
}

// Before a Tools AQ bring-up the PF number goes into the PF context.
TEST_F(FenraModuleAqTest, ToolsBringUpWritesThePfContext) {
  OpenBoard(kTools, {{"functions", 2}});
  ASSERT_EQ(Open(kTools, 1), NAL_SUCCESS);
  EXPECT_EQ(model().registers(1).Peek(0x9C4F8) & 0xF, 1u);
  EXPECT_EQ(model().registers(0).Peek(0x9C4F8) & 0xF, 0u);
}

TEST_F(FenraModuleAqTest, SendChecksMapsAndWritesBack) {
  OpenBoard(kOwnAq);
  fenra_aq_desc desc = Direct(FENRA_AQC_OPC_GET_VERSION);
  EXPECT_EQ(NalSendAdminQCmd(handle(), &desc, 16, nullptr, 0, 0), NAL_INVALID_PARAMETER);
  u8 buffer[16] = {};
  EXPECT_EQ(NalSendAdminQCmd(handle(), &desc, 32, buffer, 0, 0), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSendAdminQCmd(handle(), &desc, 32, nullptr, 8, 0), NAL_INVALID_PARAMETER);
  EXPECT_TRUE(TakeLog().empty());

  ASSERT_EQ(NalSendAdminQCmd(handle(), &desc, 32, nullptr, 0, 0), NAL_SUCCESS);
  EXPECT_EQ(fenra_desc_get16(&desc, 24), model().Version().fw_major) << "written back";
  EXPECT_EQ(Opcodes(TakeLog()), (std::vector<u16>{FENRA_AQC_OPC_GET_VERSION}));

  struct Case {
    const char* fault;
    u64 value;
    NAL_STATUS status;
  };
  const Case cases[] = {
      {"aq.answer", u64{FENRA_AQC_OPC_GET_VERSION} | u64{5} << 16 | u64{1} << 32,
       NAL_AQ_COMMAND_FAILED},
      // Busy is the shared code's "not ready": a failure of another kind.
      {"aq.answer", u64{FENRA_AQC_OPC_GET_VERSION} | u64{12} << 16 | u64{1} << 32,
       NAL_AQ_SEND_COMMAND_FAILED},
      {"aq.no_answer", 1, NAL_AQ_COMMAND_TIMEOUT},
      {"aq.critical_error", 1, NAL_AQ_CRITICAL_ERROR},
  };
  for (const Case& c : cases) {
    model().faults().Set(c.fault, c.value);
    desc = Direct(FENRA_AQC_OPC_GET_VERSION);
    EXPECT_EQ(NalSendAdminQCmd(handle(), &desc, 32, nullptr, 0, 0), c.status) << c.fault;
    model().faults().Clear(c.fault);
    if (c.status == NAL_AQ_COMMAND_FAILED) {
      EXPECT_EQ(desc.retval, 5);
    }
  }
}

// Without a running, enabled queue nothing is sent.
TEST_F(FenraModuleAqTest, SendNeedsTheQueueUp) {
  OpenBoard(kOwnAq);
  ASSERT_EQ(NalShutdownAdminQ(handle()), NAL_SUCCESS);
  TakeLog();
  fenra_aq_desc desc = Direct(FENRA_AQC_OPC_GET_VERSION);
  EXPECT_EQ(NalSendAdminQCmd(handle(), &desc, 32, nullptr, 0, 0), NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_TRUE(TakeLog().empty());
}

// In Tools AQ mode each send takes and gives back the queue, also when its
// arguments are refused; a foreign owner's queue is never used.
TEST_F(FenraModuleAqTest, ToolsSendBracketsEveryCommand) {
  OpenBoard(kTools);
  fenra_aq_desc desc = Direct(FENRA_AQC_OPC_GET_VERSION);
  ASSERT_EQ(NalSendAdminQCmd(handle(), &desc, 32, nullptr, 0, 0), NAL_SUCCESS);
  EXPECT_EQ(Opcodes(TakeLog()),
            (std::vector<u16>{FENRA_AQC_OPC_SET_PF_CONTEXT, FENRA_AQC_OPC_GET_VERSION}));
  EXPECT_EQ(rec().ToolsAqOwners, 0);
  EXPECT_EQ(regs().Peek(kToolsAsqLength), 0u) << "given back";

  EXPECT_EQ(NalSendAdminQCmd(handle(), &desc, 16, nullptr, 0, 0), NAL_INVALID_PARAMETER);
  EXPECT_EQ(rec().ToolsAqOwners, 0);
  EXPECT_EQ(regs().Peek(kToolsAsqLength), 0u) << "given back after a refused argument";

  ArmForeignToolsAq();
  TakeLog();
  EXPECT_EQ(NalSendAdminQCmd(handle(), &desc, 32, nullptr, 0, 0), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(regs().Peek(kToolsAsqLength), 0x80000020u);
}

TEST_F(FenraModuleAqTest, ReceiveEventsAndAnEmptyQueue) {
  OpenBoard(kOwnAq);
  fenra_aq_desc desc;
  std::memset(&desc, 0xEE, sizeof(desc));
  u32 pending = 99;
  EXPECT_EQ(NalReceiveAdminQCmd(handle(), &desc, 32, nullptr, 0, &pending), NAL_NO_RECEIVE_PENDING);
  EXPECT_EQ(desc.opcode, 0) << "the descriptor is still filled";
  EXPECT_EQ(pending, 0u);
  EXPECT_EQ(NalReceiveAdminQCmd(handle(), &desc, 16, nullptr, 0, nullptr), NAL_INVALID_PARAMETER);

  for (u16 opcode : {u16{0x0607}, u16{0x0703}}) {
    sim::aq::Event e;
    e.desc.set_opcode(opcode);
    e.message = {1, 2, 3, 4, 5, 6};
    model().firmware().PostEvent(0, sim::fenra::kPfSet, e);
  }
  u8 message[4] = {};
  ASSERT_EQ(NalReceiveAdminQCmd(handle(), &desc, 32, message, sizeof(message), &pending),
            NAL_SUCCESS);
  EXPECT_EQ(desc.opcode, 0x0607);
  EXPECT_EQ(pending, 1u);
  EXPECT_EQ(message[3], 4) << "cut to the caller's buffer";
  ASSERT_EQ(NalReceiveAdminQCmd(handle(), &desc, 32, nullptr, 0, &pending), NAL_SUCCESS);
  EXPECT_EQ(desc.opcode, 0x0703);
  EXPECT_EQ(pending, 0u);
}

// A refused Tools AQ ends the receive with nothing left behind (the leak
// check of the sanitizer build sees the message buffer).
TEST_F(FenraModuleAqTest, ReceiveOnAForeignToolsAq) {
  OpenBoard(kTools);
  ArmForeignToolsAq();
  fenra_aq_desc desc = {};
  EXPECT_EQ(NalReceiveAdminQCmd(handle(), &desc, 32, nullptr, 0, nullptr),
            NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(rec().ToolsAqOwners, 0);
}

// Asked again only when the firmware named a larger size.
TEST_F(FenraModuleAqTest, CapabilityDiscoveryAsksAgainOnlyForALargerSize) {
  // 75 elements: 2400 bytes, more than the first buffer.
  OpenBoard(kOwnAq, {{"caps_led_pins", 0x3FFFFFFF}, {"caps_sdp_pins", 0x3FFFFFFF}});
  ASSERT_EQ(_NalFenraDiscoverCapabilities(handle(), 0), NAL_SUCCESS);
  std::vector<sim::aq::LoggedCommand> log;
  for (const auto& c : TakeLog()) {
    if (c.desc.opcode() == FENRA_AQC_OPC_LIST_FUNC_CAPABILITIES) log.push_back(c);
  }
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].desc.datalen(), NAL_FENRA_CAPABILITY_BUFFER);
  EXPECT_EQ(log[1].desc.datalen(), 75 * 32);
  EXPECT_EQ(hw().func_caps.led[29], 1) << "the second answer was parsed";

  // Busy: one request, a failure.
  auto lists = [this](u16 opcode) {
    size_t n = 0;
    for (const auto& c : TakeLog()) n += c.desc.opcode() == opcode ? 1 : 0;
    return n;
  };
  model().faults().Set("aq.answer", u64{0x000B} | u64{12} << 16 | u64{1} << 32);
  EXPECT_EQ(_NalFenraDiscoverCapabilities(handle(), 1), NAL_AQ_COMMAND_FAILED);
  EXPECT_EQ(lists(0x000B), 1u);
  // Too small without a larger size named: not asked again.
  model().faults().Set("aq.answer", u64{0x000A} | u64{9} << 16 | u64{1} << 32);
  EXPECT_EQ(_NalFenraDiscoverCapabilities(handle(), 0), NAL_AQ_COMMAND_FAILED);
  EXPECT_EQ(lists(0x000A), 1u);
  // A critical error of the queue.
  model().faults().Set("aq.critical_error");
  EXPECT_EQ(_NalFenraDiscoverCapabilities(handle(), 0), NAL_AQ_CRITICAL_ERROR);
}

TEST_F(FenraModuleAqTest, FirmwareVersionTextAndStatus) {
  OpenBoard(kOwnAq, {{"fw_major", 7}, {"fw_minor", 2}, {"api_major", 1}, {"api_minor", 9}});
  char text[64];
  ASSERT_EQ(NalGetFirmwareVersionString(handle(), text), NAL_SUCCESS);
  EXPECT_EQ(std::string(text), "FW:7.2 API:1.9 ");
  regs().Poke(0x78E8C, 1);
  ASSERT_EQ(NalGetFirmwareVersionString(handle(), text), NAL_SUCCESS);
  EXPECT_EQ(std::string(text), "FW:7.2 API:1.9 DBG");

  model().faults().Set("aq.answer", u64{0x0001} | u64{12} << 16 | u64{1} << 32);
  EXPECT_EQ(NalGetFirmwareVersionString(handle(), text), NAL_AQ_COMMAND_FAILED);
  EXPECT_EQ(text[0], '\0');

  u32 status = 7;
  ASSERT_EQ(NalGetFirmwareStatus(handle(), &status), NAL_SUCCESS);
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(NalShutdownAdminQ(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalGetFirmwareStatus(handle(), &status), NAL_SUCCESS);
  EXPECT_EQ(status, 1u);
}

TEST_F(FenraModuleAqTest, UdpTunnelsAndAFailedOne) {
  OpenBoard(kOwnAq);
  u8 index = 0xFF;
  ASSERT_EQ(NalAddUdpTunnel(handle(), 4789, 0, &index), NAL_SUCCESS);
  EXPECT_EQ(NalDelUdpTunnel(handle(), index), NAL_SUCCESS);
  model().faults().Set("aq.answer", u64{0x0B00} | u64{12} << 16 | u64{1} << 32);
  EXPECT_EQ(NalAddUdpTunnel(handle(), 4789, 0, &index), NAL_CONFIGURATION_FAILED);
}

// ---- Tools AQ ownership ----

TEST_F(FenraModuleAqTest, NestedHoldersArmOnceAndClearOnTheLastRelease) {
  OpenBoard(kTools);
  EXPECT_EQ(regs().Peek(kToolsAsqLength), 0u) << "the open gives the queue back";
  ASSERT_EQ(_NalFenraAcquireToolsAq(handle(), 1), NAL_SUCCESS);
  EXPECT_EQ(rec().ToolsAqOwners, 1);
  EXPECT_NE(regs().Peek(kToolsAsqLength) & 0x80000000u, 0u) << "re-armed";
  auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.opcode(), FENRA_AQC_OPC_SET_PF_CONTEXT);
  EXPECT_EQ(log[0].desc.Get8(16), hw().pf_id);

  ASSERT_EQ(_NalFenraAcquireToolsAq(handle(), 1), NAL_SUCCESS);
  EXPECT_EQ(rec().ToolsAqOwners, 2);
  EXPECT_TRUE(TakeLog().empty()) << "already armed: no second set-PF-context";

  ASSERT_EQ(_NalFenraReleaseToolsAq(handle()), NAL_SUCCESS);
  EXPECT_EQ(rec().ToolsAqOwners, 1);
  EXPECT_NE(regs().Peek(kToolsAsqLength), 0u);
  ASSERT_EQ(_NalFenraReleaseToolsAq(handle()), NAL_SUCCESS);
  EXPECT_EQ(rec().ToolsAqOwners, 0);
  for (u32 offset : {0x80240u, 0x80340u, 0x80440u, 0x802C0u, 0x803C0u, 0x804C0u}) {
    EXPECT_EQ(regs().Peek(offset), 0u) << std::hex << offset;
  }
  EXPECT_EQ(_NalFenraReleaseToolsAq(handle()), NAL_RESOURCE_NOT_AVAILABLE)
      << "the queue is no longer armed with this ring";

  // Without the PF-context flag nothing is sent.
  ASSERT_EQ(_NalFenraAcquireToolsAq(handle(), 0), NAL_SUCCESS);
  EXPECT_TRUE(TakeLog().empty());
  ASSERT_EQ(_NalFenraReleaseToolsAq(handle()), NAL_SUCCESS);
}

TEST_F(FenraModuleAqTest, ForeignRingIsLeftAlone) {
  OpenBoard(kTools);
  ArmForeignToolsAq();
  model().function(0).SetTracing(true);
  EXPECT_EQ(_NalFenraAcquireToolsAq(handle(), 1), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(_NalFenraReleaseToolsAq(handle()), NAL_RESOURCE_NOT_AVAILABLE);
  for (const sim::AccessRecord& r : Trace()) {
    EXPECT_NE(r.kind, sim::AccessKind::kMmioWrite) << std::hex << r.offset;
  }
  model().function(0).SetTracing(false);
  EXPECT_EQ(rec().ToolsAqOwners, 0);
  EXPECT_EQ(regs().Peek(kToolsAsqLength), 0x80000020u);
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(FenraModuleAqTest, OwnQueueNeedsNoToolsAq) {
  OpenBoard(kOwnAq);
  EXPECT_EQ(_NalFenraAcquireToolsAq(handle(), 1), NAL_SUCCESS);
  EXPECT_EQ(rec().ToolsAqOwners, 0);
  EXPECT_EQ(_NalFenraReleaseToolsAq(handle()), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_TRUE(TakeLog().empty());
}

// The shutdown gives back a queue still held however many times.
TEST_F(FenraModuleAqTest, ShutdownGivesBackAHeldToolsAq) {
  OpenBoard(kTools);
  ASSERT_EQ(_NalFenraAcquireToolsAq(handle(), 1), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraAcquireToolsAq(handle(), 1), NAL_SUCCESS);
  ASSERT_EQ(NalShutdownAdminQ(handle()), NAL_SUCCESS);
  EXPECT_EQ(rec().ToolsAqOwners, 0);
  EXPECT_EQ(rec().AqRunning, 0);
  EXPECT_EQ(regs().Peek(kToolsAsqLength) & 0xF0000000u, 0u);
  // The next acquire brings the queue up again.
  ASSERT_EQ(_NalFenraAcquireToolsAq(handle(), 1), NAL_SUCCESS);
  EXPECT_EQ(rec().AqRunning, 1);
  EXPECT_EQ(rec().ToolsAqOwners, 1);
  ASSERT_EQ(_NalFenraReleaseToolsAq(handle()), NAL_SUCCESS);
}

// ---- Firmware reset wait ----

TEST_F(FenraModuleAqTest, EmpResetWait) {
  OpenBoard(kOwnAq);
  // Time moves by the waits alone, however loaded the host is.
  sim::WaitsOnlyScope waits_only;
  // Done at the first poll; the firmware ready at once.
  u64 start = NowNs();
  EXPECT_EQ(_NalFenraWaitForEmpReset(handle()), NAL_SUCCESS);
  EXPECT_LT(NowNs() - start, 10 * kMs);

  // A reset of 1500 ms: the delay of 0xB8180 (8 x 100 ms), then 100 ms steps.
  model().faults().Set("reset.global", 1500);
  start = NowNs();
  EXPECT_EQ(_NalFenraWaitForEmpReset(handle()), NAL_SUCCESS);
  EXPECT_GE(NowNs() - start, 1500 * kMs);
  EXPECT_LT(NowNs() - start, 1700 * kMs);

  // Firmware never ready: 200 polls 10 ms apart.
  model().faults().Set("reset.uld_stuck", 0x10);
  start = NowNs();
  EXPECT_EQ(_NalFenraWaitForEmpReset(handle()), NAL_TIMEOUT_ERROR);
  EXPECT_GE(NowNs() - start, 1990 * kMs);
  EXPECT_LT(NowNs() - start, 2100 * kMs);
  model().faults().Clear("reset.uld_stuck");

  // A reset that never ends: 600 polls.
  model().faults().Set("reset.global", 3600 * 1000);
  start = NowNs();
  EXPECT_EQ(_NalFenraWaitForEmpReset(handle()), NAL_TIMEOUT_ERROR);
  EXPECT_GE(NowNs() - start, (800 + 598 * 100) * kMs);
  model().faults().Set("reset.global", 0);

  // Register access off: 2 s and a time-out, no register read.
  auto& ops = adapter()->NalInterface;
  const auto read = ops.ReadMacRegister32;
  ops.ReadMacRegister32 = _NalFenraReadMacRegister32NoAccess;
  start = NowNs();
  EXPECT_EQ(_NalFenraWaitForEmpReset(handle()), NAL_TIMEOUT_ERROR);
  EXPECT_GE(NowNs() - start, 2000 * kMs);
  EXPECT_FALSE(_NalFenraAreMacRegistersAccessible(adapter()));
  ops.ReadMacRegister32 = read;
  EXPECT_TRUE(_NalFenraAreMacRegistersAccessible(adapter()));
}

// ---- Event wait ----

TEST_F(FenraModuleAqTest, EventWait) {
  OpenBoard(kOwnAq);
  // Time moves by the waits alone, however loaded the host is.
  sim::WaitsOnlyScope waits_only;
  EXPECT_EQ(_NalFenraWaitForAqEvent(handle(), 0x0703, 0, nullptr, 0), NAL_NO_RECEIVE_PENDING);
  u64 start = NowNs();
  EXPECT_EQ(_NalFenraWaitForAqEvent(handle(), 0x0703, 1000, nullptr, 0), NAL_AQ_COMMAND_TIMEOUT);
  EXPECT_GE(NowNs() - start, 1000 * kMs);
  EXPECT_LT(NowNs() - start, 1300 * kMs);

  auto post = [this](u16 opcode, u16 retval, u32 param0) {
    sim::aq::Event e;
    e.desc.set_opcode(opcode);
    e.desc.set_retval(retval);
    e.desc.Set32(16, param0);
    model().firmware().PostEvent(0, sim::fenra::kPfSet, e);
  };
  // Other events are skipped on the way to the wanted one.
  post(0x0607, 0, 1);
  post(0x0703, 0, 0xABCD);
  fenra_aq_desc desc = {};
  ASSERT_EQ(_NalFenraWaitForAqEvent(handle(), 0x0703, 1000, &desc, sizeof(desc)), NAL_SUCCESS);
  EXPECT_EQ(desc.param0, 0xABCDu);
  // A caller's buffer too small for the descriptor is cleared, never
  // written past.
  post(0x0703, 0, 0x1234);
  u8 small[5] = {1, 1, 1, 1, 0xEE};
  ASSERT_EQ(_NalFenraWaitForAqEvent(handle(), 0x0703, 0, small, 4), NAL_SUCCESS);
  EXPECT_EQ(small[2], 0);
  EXPECT_EQ(small[4], 0xEE);
  // A refused update.
  post(0x0703, 5, 0);
  EXPECT_EQ(_NalFenraWaitForAqEvent(handle(), 0x0703, 1000, nullptr, 0), NAL_AQ_COMMAND_FAILED);
}

// ---- API check, texts, control queues ----

TEST_F(FenraModuleAqTest, ApiVersionCheck) {
  OpenBoard(kOwnAq);
  struct Case {
    u16 major, minor;
    NAL_STATUS status;
  };
  const Case cases[] = {
      {1, 3, NAL_FW_MINOR_API_OLDER}, {1, 4, NAL_SUCCESS},           {1, 10, NAL_SUCCESS},
      {1, 11, NAL_FW_MINOR_API_NEWER}, {2, 0, NAL_FW_MAJOR_API_NEWER}, {0, 7, NAL_FW_MAJOR_API_OLDER},
  };
  const NAL_DEBUG_MASK mask = NalGetDebugPrintMask();
  for (const Case& c : cases) {
    hw().aq.api_maj_ver = c.major;
    hw().aq.api_min_ver = c.minor;
    EXPECT_EQ(NalCheckFwApiSupport(handle()), c.status) << c.major << "." << c.minor;
    EXPECT_EQ(NalGetDebugPrintMask(), mask) << "the caller's mask comes back";
  }
}

TEST_F(FenraModuleAqTest, StatusTexts) {
  EXPECT_STREQ(_NalFenraStatusToString(0), "Success");
  EXPECT_STREQ(_NalFenraStatusToString(-57), "Admin Queue no work");
  EXPECT_STREQ(_NalFenraStatusToString(-65), "Wrong FW API ver");
  EXPECT_STREQ(_NalFenraStatusToString(-3), "Unknown Status returned");
}

TEST_F(FenraModuleAqTest, ControlQueueTypeOneIsTheAdminQueue) {
  OpenBoard(kOwnAq);
  EXPECT_TRUE(NalIsControlQSupported(handle(), 1));
  EXPECT_FALSE(NalIsControlQSupported(handle(), 2));
  fenra_aq_desc desc = Direct(FENRA_AQC_OPC_GET_VERSION);
  EXPECT_EQ(NalSendControlQCmd(handle(), 2, &desc, 32, nullptr, 0, 0), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalInitializeControlQ(handle(), 2, 32), NAL_INVALID_PARAMETER);
  EXPECT_TRUE(TakeLog().empty());
  ASSERT_EQ(NalSendControlQCmd(handle(), 1, &desc, 32, nullptr, 0, 0), NAL_SUCCESS);
  EXPECT_EQ(TakeLog().size(), 1u);
  EXPECT_EQ(NalInitializeControlQ(handle(), 1, 32), NAL_AQ_ALREADY_INITIALIZED);
  EXPECT_EQ(NalShutdownControlQ(handle(), 1), NAL_SUCCESS);
  EXPECT_EQ(rec().AqRunning, 0);
}

// ---- The send hook's recovery on the real Tools AQ ----

// The firmware's critical error ends while the hook pauses before its
// recovery pass: the failed command waits its 500 ms, the pause another
// 500 ms, and a thread of the virtual clock acts at 700 ms.
class FenraToolsRecoveryTest : public FenraModuleAqTest {
 protected:
  void During(const std::function<void()>& action) {
    thread_ = sim::Clock::Get().Spawn([action] {
      sim::Clock::Get().SleepForMs(700);
      action();
    });
  }
  void TearDown() override {
    if (thread_.joinable()) {
      sim::IdleScope idle;
      thread_.join();
    }
    FenraModuleAqTest::TearDown();
  }
  fenra_status SendWrite(u32 value) {
    fenra_aq_desc desc = Direct(FENRA_AQC_OPC_DEBUG_WRITE_REG);
    fenra_desc_put32(&desc, 20, kScratch);
    fenra_desc_put32(&desc, 28, value);
    return fenra_aq_send_command(&hw(), &desc, nullptr, 0, nullptr);
  }
  static constexpr u32 kScratch = 0x6C800;
  std::thread thread_;
};

TEST_F(FenraToolsRecoveryTest, HoldersKeepTheirCountAcrossTheRecovery) {
  OpenBoard(kTools);
  // Time moves by the waits alone, however loaded the host is.
  sim::WaitsOnlyScope waits_only;
  ASSERT_EQ(_NalFenraAcquireToolsAq(handle(), 1), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraAcquireToolsAq(handle(), 1), NAL_SUCCESS);
  model().faults().Set("aq.critical_error");
  During([this] { model().faults().Clear("aq.critical_error"); });
  EXPECT_EQ(SendWrite(0x77), FENRA_SUCCESS);
  EXPECT_EQ(regs().Peek(kScratch), 0x77u);
  EXPECT_EQ(rec().ToolsAqOwners, 2);
  ASSERT_EQ(_NalFenraReleaseToolsAq(handle()), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraReleaseToolsAq(handle()), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(kToolsAsqLength), 0u) << "the last holder clears the queue";
}

// Another owner took the queue during the reset: the recovery gives up and
// nobody is left counted, so the next holder's release frees the queue.
TEST_F(FenraToolsRecoveryTest, FailedReacquireLeavesNoHolderCounted) {
  OpenBoard(kTools);
  // Time moves by the waits alone, however loaded the host is.
  sim::WaitsOnlyScope waits_only;
  ASSERT_EQ(_NalFenraAcquireToolsAq(handle(), 1), NAL_SUCCESS);
  model().faults().Set("aq.critical_error");
  During([this] {
    model().faults().Clear("aq.critical_error");
    ArmForeignToolsAq();
  });
  TakeLog();
  EXPECT_EQ(SendWrite(0x77), FENRA_ERR_ADMIN_QUEUE_CRITICAL_ERROR);
  EXPECT_NE(regs().Peek(kScratch), 0x77u);
  EXPECT_EQ(rec().ToolsAqOwners, 0);
  EXPECT_EQ(_NalFenraReleaseToolsAq(handle()), NAL_RESOURCE_NOT_AVAILABLE);

  // The other owner leaves; this adapter takes and gives back the queue.
  regs().Poke(kToolsAsqLength, 0);
  ASSERT_EQ(_NalFenraAcquireToolsAq(handle(), 1), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraReleaseToolsAq(handle()), NAL_SUCCESS);
  EXPECT_EQ(rec().ToolsAqOwners, 0);
  EXPECT_EQ(regs().Peek(kToolsAsqLength), 0u);
}

// A critical error that stays: four passes, each the 500 ms pause, the
// reset wait, the queue taken again (its set-PF-context fails too and gets
// its own passes) and a version request that fails, then -66.
TEST_F(FenraToolsRecoveryTest, GivesUpAfterFourPasses) {
  OpenBoard(kTools);
  // Time moves by the waits alone, however loaded the host is.
  sim::WaitsOnlyScope waits_only;
  ASSERT_EQ(_NalFenraAcquireToolsAq(handle(), 1), NAL_SUCCESS);
  model().faults().Set("aq.critical_error");
  const u64 start = NowNs();
  EXPECT_EQ(SendWrite(0x77), FENRA_ERR_ADMIN_QUEUE_CRITICAL_ERROR);
  EXPECT_GE(NowNs() - start, (500 + 4 * (500 + 500)) * kMs);
  EXPECT_LT(NowNs() - start, 30000 * kMs);
}

// A version request that fails after the reset ends the recovery with its
// own status.
TEST_F(FenraToolsRecoveryTest, FailedVersionRequestEndsTheRecovery) {
  OpenBoard(kTools);
  // Time moves by the waits alone, however loaded the host is.
  sim::WaitsOnlyScope waits_only;
  ASSERT_EQ(_NalFenraAcquireToolsAq(handle(), 1), NAL_SUCCESS);
  model().faults().Set("aq.critical_error");
  During([this] {
    model().faults().Clear("aq.critical_error");
    model().faults().Set("aq.no_answer", 1);
  });
  EXPECT_EQ(SendWrite(0x77), FENRA_ERR_ADMIN_QUEUE_TIMEOUT);
  EXPECT_NE(regs().Peek(kScratch), 0x77u);
}

// Flash ownership held across the recovery is taken again in its mode; a
// resource request only gives it back.
TEST_F(FenraToolsRecoveryTest, TakesFlashOwnershipAgain) {
  OpenBoard(kTools);
  // Time moves by the waits alone, however loaded the host is.
  sim::WaitsOnlyScope waits_only;
  static std::vector<int> calls;  // 1 + write flag per acquire, 0 per release
  calls.clear();
  adapter()->NalInterface.AcquireFlashOwnership = [](NAL_ADAPTER_HANDLE, BOOLEAN write) {
    calls.push_back(1 + write);
    return NAL_SUCCESS;
  };
  adapter()->NalInterface.ReleaseFlashOwnership = [](NAL_ADAPTER_HANDLE) {
    calls.push_back(0);
    return NAL_SUCCESS;
  };
  ASSERT_EQ(_NalFenraAcquireToolsAq(handle(), 1), NAL_SUCCESS);
  ASSERT_EQ(NalAcquireFlashOwnership(handle(), TRUE), NAL_SUCCESS);
  calls.clear();
  model().faults().Set("aq.critical_error");
  During([this] { model().faults().Clear("aq.critical_error"); });
  EXPECT_EQ(SendWrite(0x77), FENRA_SUCCESS);
  EXPECT_EQ(calls, (std::vector<int>{0, 2}));
  EXPECT_EQ(adapter()->FlashInfo.WriteOwnership, TRUE);
  {
    sim::IdleScope idle;
    thread_.join();
  }

  calls.clear();
  model().faults().Set("aq.critical_error");
  During([this] { model().faults().Clear("aq.critical_error"); });
  u64 left = 0;
  EXPECT_EQ(fenra_aq_request_resource(&hw(), 1, 1, 0, &left, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(calls, (std::vector<int>{0}));
  EXPECT_EQ(adapter()->FlashInfo.WriteOwnership, FALSE);
}

// The module's own PF queue gets no recovery: its critical error is the
// result after the one wait.
TEST_F(FenraToolsRecoveryTest, PfQueueHasNoRecovery) {
  OpenBoard(kOwnAq);
  // Time moves by the waits alone, however loaded the host is.
  sim::WaitsOnlyScope waits_only;
  model().faults().Set("aq.critical_error");
  const u64 start = NowNs();
  EXPECT_EQ(SendWrite(0x77), FENRA_ERR_ADMIN_QUEUE_CRITICAL_ERROR);
  EXPECT_LT(NowNs() - start, 900 * kMs);
}

}  // namespace fenra_module_aq_test
}  // namespace
