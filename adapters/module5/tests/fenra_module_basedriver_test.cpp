// The Fenra admin queue through the base driver, with a fake OS network
// driver that this test program puts in place of the OS layer's stubs (and
// of its driverless-mode answer): the driver owns the PF's admin queue on
// the model and serves the byte blocks of the module (descriptor, then
// data) from the model's firmware, answering busy when told to.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fenra_family.h"
#include "fenra_i_aq.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "nalnetdrv.h"
#include "nalos.h"

namespace {
namespace fenra_module_basedriver_test {

// The fake driver: its queue record and what it was asked.
struct FakeDriver {
  bool driverless = false;
  fenra_hw* queue = nullptr;  // the driver's own admin queue (null: the stubs)
  u32 busy_sends = 0;         // answered busy before the next send is taken
  u32 busy_reads = 0;
  NAL_STATUS send_answer = NAL_SUCCESS;
  u16 answer_opcode = 0;      // non-zero: the answer carries this opcode instead
  std::vector<u8> answer;     // the block the next receive reads
  std::vector<u32> send_opcodes, send_lengths, read_opcodes, read_lengths;
  u32 sends = 0, reads = 0;
};
FakeDriver g;

}  // namespace fenra_module_basedriver_test
}  // namespace

using fenra_module_basedriver_test::g;

BOOLEAN _NalIsDriverlessModeOs() {
  return g.driverless ? TRUE : FALSE;
}

NAL_STATUS _NalBaseDriverSendCommand(NAL_ADAPTER_HANDLE, u32 Opcode, u8* Block, u32 Length) {
  if (g.queue == nullptr) return NAL_NOT_IMPLEMENTED;
  g.sends++;
  if (g.busy_sends != 0) {
    g.busy_sends--;
    return NAL_FLASH_BUSY;
  }
  g.send_opcodes.push_back(Opcode);
  g.send_lengths.push_back(Length);
  if (g.send_answer != NAL_SUCCESS) return g.send_answer;
  fenra_aq_desc desc;
  std::memcpy(&desc, Block, sizeof(desc));
  std::vector<u8> data(Block + sizeof(desc), Block + Length);
  (void)fenra_asq_send_command(g.queue, &desc, data.empty() ? nullptr : data.data(),
                               static_cast<u16>(data.size()), nullptr);
  if (Opcode != 0) {
    // Event mode: the answer is the command's completion event.
    for (int i = 0; i < 64; i++) {
      fenra_arq_event_info event = {};
      std::vector<u8> message(4096);
      event.buf_len = 4096;
      event.msg_buf = message.data();
      u16 pending = 0;
      if (fenra_clean_arq_element(g.queue, &event, &pending) != FENRA_SUCCESS) break;
      if (event.desc.opcode != Opcode) continue;
      desc = event.desc;
      data.assign(message.begin(), message.begin() + event.msg_len);
      desc.datalen = event.msg_len;
      break;
    }
  }
  if (g.answer_opcode != 0) desc.opcode = g.answer_opcode;
  g.answer.assign(reinterpret_cast<u8*>(&desc), reinterpret_cast<u8*>(&desc) + sizeof(desc));
  if (desc.datalen != 0) {
    data.resize(desc.datalen);
    g.answer.insert(g.answer.end(), data.begin(), data.end());
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalBaseDriverReceiveDescriptor(NAL_ADAPTER_HANDLE, u32 Opcode, u8* Block, u32 Length) {
  if (g.queue == nullptr) return NAL_NOT_IMPLEMENTED;
  g.reads++;
  if (g.busy_reads != 0) {
    g.busy_reads--;
    return NAL_FLASH_BUSY;
  }
  g.read_opcodes.push_back(Opcode);
  g.read_lengths.push_back(Length);
  if (g.answer.size() < sizeof(fenra_aq_desc)) return NAL_AQ_COMMAND_FAILED;
  std::memcpy(Block, g.answer.data(), Length < g.answer.size() ? Length : g.answer.size());
  return NAL_SUCCESS;
}

// The driver's flash state (request 7, selector 15): idle, so that the
// completion waits before each command end at once.
NAL_STATUS _NalBaseDriverReadFlashEx(NAL_ADAPTER_HANDLE, u32 Request, u32 Selector, u32,
                                     u8* Buffer, u32 Length) {
  if (g.queue == nullptr) return NAL_NOT_IMPLEMENTED;
  if (Request != 7 || Selector != 15 || Length != 1) return NAL_IOCTL_FAILED;
  Buffer[0] = 0;
  return NAL_SUCCESS;
}

namespace {
namespace fenra_module_basedriver_test {

constexpr u32 kOwnAq = 0x10000000;
constexpr u64 kMs = 1000000;

class FenraBaseDriverTest : public naltest::FamilyAdapterTest<fenrafamily::Traits> {
 protected:
  // The adapter opened with its own queue; then the queue is handed to the
  // driver and the library runs driverless over the driver's channel.
  void OpenThroughDriver(nlohmann::json params = nlohmann::json::object()) {
    g = FakeDriver{};
    if (!params.contains("device_id")) params["device_id"] = fenrafamily::kBoards[0].device_id;
    // The model's numbers are unsigned.
    for (auto& [key, value] : params.items()) {
      if (value.is_number_integer()) value = value.template get<uint64_t>();
    }
    StartMachine(params);
    ASSERT_EQ(Open(kOwnAq), NAL_SUCCESS);
    ASSERT_EQ(NalShutdownAdminQ(handle()), NAL_SUCCESS);
    driver_ = {};
    const fenra_hw& own = rec().Hw;
    driver_.hw_addr = own.hw_addr;
    driver_.back = handle();
    driver_.vendor_id = own.vendor_id;
    driver_.device_id = own.device_id;
    driver_.subsystem_vendor_id = own.subsystem_vendor_id;
    driver_.subsystem_device_id = own.subsystem_device_id;
    driver_.aq.num_arq_entries = driver_.aq.num_asq_entries = 32;
    driver_.aq.arq_buf_size = driver_.aq.asq_buf_size = 4096;
    ASSERT_EQ(fenra_set_mac_type(&driver_), FENRA_SUCCESS);
    ASSERT_EQ(fenra_init_adminq(&driver_), FENRA_SUCCESS);
    g.queue = &driver_;
    g.driverless = true;
    adapter()->DriverlessChannel = 0;
    model().firmware().ClearLog();
  }
  void TearDown() override {
    g.driverless = false;
    if (g.queue != nullptr) (void)fenra_shutdown_adminq(&driver_);
    g.queue = nullptr;
    FamilyAdapterTest::TearDown();
  }
  NAL_FENRA_ADAPTER_INTERFACE& rec() { return *_NalFenraGetAdapterInterface(handle()); }

  fenra_hw driver_ = {};
};

// A command of the hardware code goes to the driver as one 32-byte block
// and comes back with the firmware's answer.
TEST_F(FenraBaseDriverTest, DirectCommandThroughTheDriver) {
  OpenThroughDriver({{"fw_major", 7}, {"fw_minor", 3}});
  u16 major = 0, minor = 0, api_major = 0, api_minor = 0;
  u32 build = 0;
  ASSERT_EQ(fenra_aq_get_firmware_version(&rec().Hw, &major, &minor, &build, &api_major,
                                          &api_minor, nullptr),
            FENRA_SUCCESS);
  EXPECT_EQ(major, 7);
  EXPECT_EQ(minor, 3);
  EXPECT_EQ(g.send_lengths, (std::vector<u32>{32}));
  EXPECT_EQ(g.send_opcodes, (std::vector<u32>{0})) << "write-back mode";
  EXPECT_EQ(g.read_lengths, (std::vector<u32>{32}));
  EXPECT_EQ(model().firmware().Log().size(), 1u) << "the driver's queue took it";
  // The module's register-level services do nothing in this mode.
  EXPECT_EQ(_NalFenraAcquireToolsAq(handle(), 1), NAL_SUCCESS);
  EXPECT_EQ(_NalFenraReleaseToolsAq(handle()), NAL_SUCCESS);
}

// A command with data: the block carries it, the answer's data comes back;
// a list too large for the first buffer is asked again with the size the
// answer named.
TEST_F(FenraBaseDriverTest, CapabilitiesWithDataAndALargerSize) {
  OpenThroughDriver({{"caps_led_pins", 0x3FFFFFFF}, {"caps_sdp_pins", 0x3FFFFFFF}});
  ASSERT_EQ(_NalFenraDiscoverCapabilities(handle(), 0), NAL_SUCCESS);
  ASSERT_GE(g.send_lengths.size(), 2u);
  EXPECT_EQ(g.send_lengths[0], 32 + NAL_FENRA_CAPABILITY_BUFFER);
  EXPECT_EQ(g.send_lengths[1], 32 + 75 * 32) << "asked again with the size named";
  EXPECT_EQ(rec().Hw.func_caps.led[29], 1);
  EXPECT_EQ(rec().Hw.func_caps.rss_table_size, 512u);
}

TEST_F(FenraBaseDriverTest, RefusedArgumentsSendNothing) {
  OpenThroughDriver();
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_GET_VERSION);
  u16 length = 8;
  EXPECT_EQ(_NalFenraBaseDriverExecuteAqCommand(handle(), &desc, nullptr, &length, 0),
            NAL_INVALID_PARAMETER);
  // 32 + 65504 does not fit the block's 16-bit length.
  std::vector<u8> big(65504);
  length = 65504;
  EXPECT_EQ(_NalFenraBaseDriverExecuteAqCommand(handle(), &desc, big.data(), &length, 0),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(g.sends, 0u);
  length = 65503;
  EXPECT_EQ(_NalFenraBaseDriverExecuteAqCommand(handle(), &desc, big.data(), &length, 0),
            NAL_SUCCESS);
  EXPECT_EQ(g.send_lengths, (std::vector<u32>{65535}));
}

// A command with data that the firmware refuses: its return value in the
// written-back block makes the command a failure.
TEST_F(FenraBaseDriverTest, RefusedCommandWithDataFails) {
  OpenThroughDriver();
  model().faults().Set("aq.answer", FENRA_AQC_OPC_LIST_FUNC_CAPABILITIES | 2u << 16 | 1ull << 32);
  std::vector<u8> buffer(64);
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_LIST_FUNC_CAPABILITIES);
  desc.flags |= FENRA_AQ_FLAG_BUF;
  u16 length = static_cast<u16>(buffer.size());
  EXPECT_EQ(_NalFenraBaseDriverExecuteAqCommand(handle(), &desc, buffer.data(), &length, 0),
            NAL_AQ_COMMAND_FAILED);
}

TEST_F(FenraBaseDriverTest, BusyAnswersAreAskedAgain) {
  OpenThroughDriver();
  // Time moves by the waits alone, however loaded the host is.
  sim::WaitsOnlyScope waits_only;
  g.busy_sends = 3;
  g.busy_reads = 2;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_GET_VERSION);
  const u64 start = NowNs();
  ASSERT_EQ(_NalFenraBaseDriverExecuteAqCommand(handle(), &desc, nullptr, nullptr, 0),
            NAL_SUCCESS);
  EXPECT_GE(NowNs() - start, 5 * 5 * kMs);
  EXPECT_EQ(g.sends, 4u);
  EXPECT_EQ(g.reads, 3u);
  EXPECT_EQ(desc.retval, 0);

  // A driver that stays busy: 4000 sends, then its answer.
  g.busy_sends = 1000000;
  EXPECT_EQ(_NalFenraBaseDriverExecuteAqCommand(handle(), &desc, nullptr, nullptr, 0),
            NAL_FLASH_BUSY);
  EXPECT_EQ(g.sends, 4u + 4000u);
}

// A failed send still collects the write-back and answers the send's
// status; an answer for another opcode is a failure, the descriptor
// refreshed anyway.
TEST_F(FenraBaseDriverTest, FailedSendAndForeignAnswer) {
  OpenThroughDriver();
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_GET_VERSION);
  ASSERT_EQ(_NalFenraBaseDriverExecuteAqCommand(handle(), &desc, nullptr, nullptr, 0),
            NAL_SUCCESS);
  g.send_answer = 0xC86A0001;
  g.read_opcodes.clear();
  EXPECT_EQ(_NalFenraBaseDriverExecuteAqCommand(handle(), &desc, nullptr, nullptr, 1), 0xC86A0001);
  EXPECT_EQ(g.read_opcodes, (std::vector<u32>{0})) << "write-back mode after a failed send";

  g.send_answer = NAL_SUCCESS;
  g.answer_opcode = 0x0002;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_GET_VERSION);
  EXPECT_EQ(_NalFenraBaseDriverExecuteAqCommand(handle(), &desc, nullptr, nullptr, 0),
            NAL_AQ_COMMAND_FAILED);
  EXPECT_EQ(desc.opcode, 0x0002) << "refreshed from the answer";
}

// An answer with more data than the caller's block: not enough space, and
// the length needed.
TEST_F(FenraBaseDriverTest, AnswerLargerThanTheBlock) {
  OpenThroughDriver();
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_LIST_FUNC_CAPABILITIES);
  desc.flags |= FENRA_AQ_FLAG_BUF;
  u8 buffer[64] = {};
  u16 length = sizeof(buffer);
  EXPECT_EQ(_NalFenraBaseDriverExecuteAqCommand(handle(), &desc, buffer, &length, 0),
            NAL_NOT_ENOUGH_SPACE);
  EXPECT_GT(length, sizeof(buffer));
  EXPECT_EQ(length % 32, 0u);
}

// Event mode: the send names the opcode, the answer is its event.
TEST_F(FenraBaseDriverTest, EventModeAnswersWithTheEvent) {
  OpenThroughDriver();
  sim::aq::Event e;
  e.desc.set_opcode(FENRA_AQC_OPC_NVM_UPDATE);
  e.desc.Set32(16, 0xABCD);
  model().firmware().PostEvent(0, sim::fenra::kPfSet, e);
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_NVM_UPDATE);
  ASSERT_EQ(_NalFenraBaseDriverExecuteAqCommand(handle(), &desc, nullptr, nullptr, 1),
            NAL_SUCCESS);
  EXPECT_EQ(g.send_opcodes, (std::vector<u32>{FENRA_AQC_OPC_NVM_UPDATE}));
  EXPECT_EQ(g.read_opcodes, (std::vector<u32>{FENRA_AQC_OPC_NVM_UPDATE}));
  EXPECT_EQ(desc.param0, 0xABCDu);
}

// The bring-up of this mode: version, then with a base driver present the
// NVM registers through the debug read, then the capabilities.
TEST_F(FenraBaseDriverTest, BringUpOfTheMode) {
  OpenThroughDriver({{"api_minor", 8}});
  adapter()->BaseDriverPresent = TRUE;
  rec().Hw.nvm.sr_size = 0;
  rec().Hw.nvm.blank_nvm_mode = 1;
  rec().Hw.aq.api_min_ver = 0;
  ASSERT_EQ(_NalFenraInitializeBaseDriverMode(adapter()), NAL_SUCCESS);
  EXPECT_EQ(rec().Hw.aq.api_min_ver, 8);
  EXPECT_EQ(rec().Hw.nvm.sr_size, 0x8000);
  EXPECT_EQ(rec().Hw.nvm.blank_nvm_mode, 0);
  EXPECT_EQ(rec().Hw.nvm.timeout, 18000u);
  EXPECT_EQ(rec().Hw.port, 0);

  model().faults().Set("nvm.blank");
  ASSERT_EQ(_NalFenraInitializeBaseDriverMode(adapter()), NAL_SUCCESS);
  EXPECT_EQ(rec().Hw.nvm.blank_nvm_mode, 1);

  g.send_answer = 0xC86A0001;
  EXPECT_EQ(_NalFenraInitializeBaseDriverMode(adapter()), NAL_INITIALIZATION_BASE_FAILED);
}

// With the OS layer's stubs every pass-through command fails.
TEST_F(FenraBaseDriverTest, StubsFailEveryCommand) {
  OpenThroughDriver();
  g.queue = nullptr;
  u16 major = 0, minor = 0, api_major = 0, api_minor = 0;
  u32 build = 0;
  EXPECT_EQ(fenra_aq_get_firmware_version(&rec().Hw, &major, &minor, &build, &api_major,
                                          &api_minor, nullptr),
            FENRA_ERR_ADMIN_QUEUE_ERROR);
  (void)fenra_shutdown_adminq(&driver_);
}

// The send hook's route: event mode for the NVM erase and update only, any
// failure -53.
TEST_F(FenraBaseDriverTest, HookAsksForEventsOfNvmEraseAndUpdate) {
  OpenThroughDriver();
  for (u16 opcode : {u16{0x0701}, u16{0x0702}, u16{0x0703}, u16{0x0001}}) {
    fenra_aq_desc desc;
    fenra_fill_default_direct_cmd_desc(&desc, opcode);
    (void)fenra_aq_send_via_base_driver(&rec().Hw, &desc, nullptr, 0);
  }
  EXPECT_EQ(g.send_opcodes, (std::vector<u32>{0, 0x0702, 0x0703, 0}));
  g.send_answer = 0xC86A0001;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, 0x0001);
  EXPECT_EQ(fenra_aq_send_command(&rec().Hw, &desc, nullptr, 0, nullptr),
            FENRA_ERR_ADMIN_QUEUE_ERROR);
}

// Driverless, the firmware counts as running when the shadow RAM answers.
TEST_F(FenraBaseDriverTest, FirmwareStatusFromTheShadowRam) {
  OpenThroughDriver();
  u32 status = 7;
  ASSERT_EQ(_NalFenraGetFirmwareStatus(handle(), &status), NAL_SUCCESS);
  EXPECT_EQ(status, 1u) << "no shadow RAM read on this adapter";
  adapter()->NalInterface.ReadShadowRam16 = [](NAL_ADAPTER_HANDLE, u32, u16* value) {
    *value = 0x0040;
    return NAL_SUCCESS;
  };
  ASSERT_EQ(_NalFenraGetFirmwareStatus(handle(), &status), NAL_SUCCESS);
  EXPECT_EQ(status, 0u);
}

}  // namespace fenra_module_basedriver_test
}  // namespace
