// The Fenra firmware, resource, capability and debug commands against the
// device model: the descriptors and buffers the firmware logged for every
// builder, and the answers where the code acts on them (the version
// correction, the NVM lock shared by two functions, the capability parse,
// MAC addresses, PXE mode).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fenra_family.h"
#include "fenra_hw.h"
#include "sim/clock.h"
#include "sim/models/fenra_nvm.h"

namespace {
namespace fenra_fw_test {

using fenrafamily::FenraTest;
using sim::aq::LoggedCommand;

// Runs the driver's command code over an admin queue served by a simulated device, then compares
// two sides: the descriptor and buffer the model logged, and the outputs and status the caller got
// back. Builders that only need their wire form sit in one table walked by a single loop; commands
// whose answers are interpreted have tests of their own, which steer the model through named
// faults. The capability parser is also fed hand-made lists without any command. Reading the log
// empties it, so each test must take it at the right moment for a later check to see only its own
// commands.
constexpr u64 kMs = 1000000;

class FenraFwTest : public FenraTest {
 protected:
  // The machine must exist before its queues. The log is emptied last, so that anything logged
  // during bring-up is not counted as a command of the test.
  void Start(const nlohmann::json& params = {}) {
    StartMachine(params);
    InitQueues();
    TakeLog();
  }
  // Drains the log, so it can be used once per command sent. The size check does not stop the
  // test, which is why an empty log yields a blank command instead of an index past the end.
  LoggedCommand OnlyCommand() {
    std::vector<LoggedCommand> log = TakeLog();
    EXPECT_EQ(log.size(), 1u);
    return log.empty() ? LoggedCommand{} : log[0];
  }
};

// ---- Builders: what the firmware took ----

struct Field {
  // Byte offset from the start of the descriptor, not of its parameter area: the checks here run
  // from 8 to 28.
  u32 offset;
  // Bytes to compare: 1 or 2 pick the narrow reads, and any other value is read as 32 bits.
  u8 width;
  u32 value;
};
struct BuilderCase {
  const char* name;
  // Must work without captures from a test, since the table lives at namespace scope. The loop
  // drops the returned status.
  std::function<fenra_status(fenra_hw*)> send;
  u16 opcode;
  // Compared whole. The loop also reads bit 0x1000 as "a buffer is attached". In the table 0x0400
  // marks buffers the caller fills for the firmware, and 0x0200 appears on lengths of 600, 1024
  // and 4096 but not on 512.
  u16 flags;
  // With flag 0x1000 this is also the exact size expected of the logged buffer; without it the
  // logged buffer must be empty.
  u16 datalen;
  std::vector<Field> fields;
  std::vector<u8> buffer_start;  // the first bytes of the buffer sent
};

// One record for the commands that take a fixed-size input: they send its first 20, 60 or all 144
// bytes. Each case stamps its own first byte, so a buffer left from the case before would be
// noticed.
u8 g_record[144];

// The cases run in this order on one machine, so the state one leaves in the device is there for
// the next; RequestResource, for example, comes before ReleaseResource.
const BuilderCase kBuilders[] = {
    {"GetVersion",
     [](fenra_hw* hw) {
       u16 v = 0;
       return fenra_aq_get_firmware_version(hw, &v, nullptr, nullptr, nullptr, nullptr, nullptr);
     },
     0x0001, 0x2000, 0, {}, {}},
    {"DriverVersion",
     [](fenra_hw* hw) {
       // The four version bytes sit in memory order, so read as a little-endian 32-bit value at
       // offset 16 they give 0x04030201. The name is sent without its terminating zero, hence a
       // length of 3.
       fenra_driver_version dv = {1, 2, 3, 4, {'d', 'r', 'v', 0}};
       return fenra_aq_send_driver_version(hw, &dv, nullptr);
     },
     0x0002, 0x3400, 3, {{16, 4, 0x04030201}}, {'d', 'r', 'v'}},
    {"SetPfContext", [](fenra_hw* hw) { return fenra_aq_set_pf_context(hw, 0x25, nullptr); },
     0x0004, 0x2000, 0, {{16, 1, 0x25}}, {}},
    {"RequestResource",
     [](fenra_hw* hw) {
       // The arguments 1, 2 and 7 all differ, so two of them swapped on their way to offsets 16,
       // 18 and 24 would show.
       u64 left = 0;
       return fenra_aq_request_resource(hw, 1, 2, 7, &left, nullptr);
     },
     0x0008, 0x2000, 0, {{16, 2, 1}, {18, 2, 2}, {24, 4, 7}}, {}},
    {"ReleaseResource", [](fenra_hw* hw) { return fenra_aq_release_resource(hw, 1, 7, nullptr); },
     0x0009, 0x2000, 0, {{16, 2, 1}, {24, 4, 7}}, {}},
    {"DiscoverSmall",
     [](fenra_hw* hw) {
       // 512 bytes is the largest length in the table sent without the 0x0200 flag; the next case
       // shows the flag at 4096.
       std::vector<u8> b(512);
       u16 size = 0;
       return fenra_aq_discover_capabilities(hw, b.data(), 512, &size, 10, nullptr);
     },
     0x000A, 0x3000, 512, {}, {}},
    {"DiscoverLarge",
     [](fenra_hw* hw) {
       std::vector<u8> b(4096);
       u16 size = 0;
       return fenra_aq_discover_capabilities(hw, b.data(), 4096, &size, 11, nullptr);
     },
     0x000B, 0x3200, 4096, {}, {}},
    {"DebugRead",
     [](fenra_hw* hw) {
       u64 v = 0;
       return fenra_aq_debug_read_register(hw, 0x1C0480, &v, nullptr);
     },
     0xFF03, 0x2000, 0, {{20, 4, 0x1C0480}}, {}},
    {"DebugWrite",
     [](fenra_hw* hw) {
       // The 64-bit value travels high half first: 0x11223344 at offset 24 and 0x55667788 at 28. A
       // 32-bit value therefore ends up at 28.
       return fenra_aq_debug_write_register(hw, 0x801C0, 0x1122334455667788ull, nullptr);
     },
     0xFF04, 0x2000, 0, {{20, 4, 0x801C0}, {24, 4, 0x11223344}, {28, 4, 0x55667788}}, {}},
    {"DebugFf07",
     [](fenra_hw* hw) {
       u32 r = 0;
       return fenra_aq_debug_command_ff07(hw, 0xA, 0xB, 0xC, &r, nullptr);
     },
     0xFF07, 0x2000, 0, {{16, 4, 0xA}, {24, 4, 0xB}, {28, 4, 0xC}}, {}},
    {"DebugReadTable",
     [](fenra_hw* hw) {
       std::vector<u8> b(1024);
       return fenra_aq_debug_read_table(hw, 3, 4, 0x99, 1024, b.data(), nullptr, nullptr,
                                        nullptr, nullptr);
     },
     0xFF08, 0x3200, 1024, {{16, 1, 3}, {17, 1, 4}, {20, 4, 0x99}}, {}},
    {"MacRead",
     [](fenra_hw* hw) {
       u8 b[24];
       u16 flags = 0;
       return fenra_aq_mac_address_read(hw, &flags, b, nullptr);
     },
     0x0107, 0x3000, 24, {}, {}},
    {"MacWrite",
     [](fenra_hw* hw) {
       // The address is packed as big-endian numbers: the first two bytes become 0x001B at offset
       // 18, the last four 0x21AABBCC at offset 20.
       const u8 mac[6] = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
       return fenra_aq_mac_address_write(hw, 0x4000, mac, nullptr);
     },
     0x0108, 0x2000, 0, {{16, 2, 0x4000}, {18, 2, 0x001B}, {20, 4, 0x21AABBCC}}, {}},
    {"ClearPxe", [](fenra_hw* hw) { return fenra_aq_clear_pxe_mode(hw, nullptr); }, 0x0110,
     0x2000, 0, {{16, 1, 2}}, {}},
    {"Msg0802WithBuffer",
     [](fenra_hw* hw) {
       // Only the first byte is 0x5A, the rest are zero. With 600 bytes the large-buffer flag
       // joins the other two; the next case sends the same opcode with no buffer and loses all
       // three.
       u8 b[600] = {0x5A};
       return fenra_aq_send_msg_0802(hw, 9, 0x11, 0x22, b, sizeof(b), nullptr);
     },
     0x0802, 0x3600, 600, {{8, 4, 0x11}, {12, 4, 0x22}, {16, 4, 9}}, {0x5A}},
    {"Msg0802Direct",
     [](fenra_hw* hw) { return fenra_aq_send_msg_0802(hw, 9, 0, 0, nullptr, 0, nullptr); }, 0x0802,
     0x2000, 0, {{16, 4, 9}}, {}},
    {"Config0104",
     [](fenra_hw* hw) {
       g_record[0] = 0x77;
       return fenra_aq_write_config_0104(hw, g_record, nullptr);
     },
     0x0104, 0x3400, 20, {}, {0x77}},
    {"Config0105",
     [](fenra_hw* hw) {
       g_record[0] = 0x78;
       return fenra_aq_write_config_0105(hw, g_record, nullptr);
     },
     0x0105, 0x3400, 60, {}, {0x78}},
    {"Filter0120",
     [](fenra_hw* hw) {
       g_record[0] = 0x79;
       // All four switches on: they show up as 0xE000 in the word at 18 and 0xC000 in the word at
       // 20.
       return fenra_aq_set_filter_0120(hw, 7, g_record, true, true, true, true, nullptr);
     },
     0x0120, 0x3400, 144, {{16, 2, 7}, {18, 2, 0xE000}, {20, 2, 0xC000}}, {0x79}},
    {"Filter0120Clear",
     [](fenra_hw* hw) {
       // Only the third switch is on, which leaves the word at 18 zero and sets just the top bit
       // of the word at 20. The 144-byte record is still sent because a record is passed.
       return fenra_aq_set_filter_0120(hw, 1, g_record, false, false, true, false, nullptr);
     },
     0x0120, 0x3400, 144, {{16, 2, 1}, {18, 2, 0}, {20, 2, 0x8000}}, {}},
    {"Reason0121",
     [](fenra_hw* hw) {
       u16 r = 0;
       return fenra_aq_get_reason_0121(hw, &r, nullptr);
     },
     0x0121, 0x2000, 0, {}, {}},
    {"ClearFilters025e", [](fenra_hw* hw) { return fenra_aq_clear_filters_025e(hw, nullptr); },
     0x025E, 0x2000, 0, {}, {}},
};

TEST_F(FenraFwTest, BuildersSendWhatTheFirmwareLogs) {
  Start();
  for (const BuilderCase& c : kBuilders) {
    SCOPED_TRACE(c.name);
    // Taken before the call, because sending moves next_to_use on; it names the ring slot whose
    // DMA buffer is checked at the end.
    const u16 index = hw()->aq.asq.next_to_use;
    (void)c.send(hw());
    const std::vector<LoggedCommand> log = TakeLog();
    // Has to stop the test, not just record a failure: the next line indexes the first entry.
    ASSERT_FALSE(log.empty());
    const LoggedCommand& cmd = log[0];  // the capability parse reads registers after
    EXPECT_EQ(cmd.desc.opcode(), c.opcode);
    EXPECT_EQ(cmd.desc.flags(), c.flags);
    EXPECT_EQ(cmd.desc.datalen(), c.datalen);
    // Ties the three facts together: a flagged command carries exactly datalen bytes, an unflagged
    // one none.
    EXPECT_EQ(cmd.buffer.size(), (c.flags & 0x1000) != 0 ? c.datalen : 0u);
    for (const Field& f : c.fields) {
      const u32 got = f.width == 1   ? cmd.desc.Get8(f.offset)
                      : f.width == 2 ? cmd.desc.Get16(f.offset)
                                     : cmd.desc.Get32(f.offset);
      EXPECT_EQ(got, f.value) << "offset " << f.offset;
    }
    for (size_t i = 0; i < c.buffer_start.size(); i++) {
      // Guards the index on the next line, should the logged buffer be shorter than the expected
      // prefix.
      ASSERT_LT(i, cmd.buffer.size());
      EXPECT_EQ(cmd.buffer[i], c.buffer_start[i]) << "byte " << i;
    }
    if ((c.flags & 0x1000) != 0) {
      // The device must be pointed at the slot's own DMA memory and not at the caller's buffer,
      // which in most cases here is a local of the lambda and gone by now.
      EXPECT_EQ(cmd.desc.address(), hw()->aq.asq.r_array[index].pa) << "the buffer's DMA copy";
    }
  }
}

// The table read's answer fields come from the written-back descriptor (a
// firmware without tables echoes them): size, next table at 17, next index.
TEST_F(FenraFwTest, DebugReadTableAnswerFields) {
  Start();
  u8 buffer[64] = {};
  u16 size = 0;
  u8 next_table = 0;
  u32 next_index = 0;
  // The two table arguments differ on purpose: the echo must give back 4, the byte at offset 17,
  // and not the 3 at offset 16.
  ASSERT_EQ(fenra_aq_debug_read_table(hw(), 3, 4, 0x99, sizeof(buffer), buffer, &size,
                                      &next_table, &next_index, nullptr),
            FENRA_SUCCESS);
  EXPECT_EQ(size, sizeof(buffer));
  EXPECT_EQ(next_table, 4);
  EXPECT_EQ(next_index, 0x99u);
}

TEST_F(FenraFwTest, BuildersRefuseMissingArguments) {
  Start();
  u8 buffer[16] = {};
  EXPECT_EQ(fenra_aq_send_driver_version(hw(), nullptr, nullptr), FENRA_ERR_PARAM);
  // List type 12 is neither 10 nor 11, the two types the other tests discover with; the size
  // output is missing as well.
  EXPECT_EQ(fenra_aq_discover_capabilities(hw(), buffer, 16, nullptr, 12, nullptr),
            FENRA_ERR_PARAM);
  EXPECT_EQ(fenra_aq_debug_read_register(hw(), 0, nullptr, nullptr), FENRA_ERR_PARAM);
  // A buffer with length zero is refused here, and a length without a buffer just below.
  EXPECT_EQ(fenra_aq_debug_read_table(hw(), 0, 0, 0, 0, buffer, nullptr, nullptr, nullptr,
                                      nullptr),
            FENRA_ERR_PARAM);
  EXPECT_EQ(fenra_aq_debug_read_table(hw(), 0, 0, 0, 16, nullptr, nullptr, nullptr, nullptr,
                                      nullptr),
            FENRA_ERR_PARAM);
  EXPECT_EQ(fenra_aq_write_config_0104(hw(), nullptr, nullptr), FENRA_ERR_PARAM);
  EXPECT_EQ(fenra_aq_write_config_0105(hw(), nullptr, nullptr), FENRA_ERR_PARAM);
  // Index 8 is the first one refused; the builder table sends index 7 successfully, so the range
  // is 0 to 7.
  EXPECT_EQ(fenra_aq_set_filter_0120(hw(), 8, g_record, false, false, false, false, nullptr),
            FENRA_ERR_PARAM);
  // With the first switch on there must be a record to send.
  EXPECT_EQ(fenra_aq_set_filter_0120(hw(), 0, nullptr, true, false, false, false, nullptr),
            FENRA_ERR_PARAM);
  // One check covers all the calls above, since nothing drained the log in between: a refusal
  // happens before anything reaches the queue.
  EXPECT_TRUE(TakeLog().empty());
}

// The driver name: up to the first byte that is 0 or at least 0x80, at
// most 32 bytes.
TEST_F(FenraFwTest, DriverNameIsCut) {
  Start();
  fenra_driver_version dv = {};
  // Fills the whole array and leaves no terminator, so the length must come from the 32-byte limit
  // alone.
  std::memset(dv.driver_string, 'x', sizeof(dv.driver_string));
  EXPECT_EQ(fenra_aq_send_driver_version(hw(), &dv, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(OnlyCommand().desc.datalen(), 32);
  EXPECT_EQ(model().Record(0).driver_name, std::string(32, 'x'));
  // A name cut to nothing is not an error: the command still goes out, with a data length of 0.
  dv.driver_string[0] = 0x80;
  EXPECT_EQ(fenra_aq_send_driver_version(hw(), &dv, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(OnlyCommand().desc.datalen(), 0);
  dv.driver_string[0] = 'a';
  // The byte 0x90 ends the name after one character, although the 'x' bytes from the first step
  // still follow it.
  dv.driver_string[1] = 0x90;
  EXPECT_EQ(fenra_aq_send_driver_version(hw(), &dv, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(model().Record(0).driver_name, "a");
}

// ---- Answers ----

// Firmware from 4.2 on announcing API 1.1 speaks 1.2; the correction needs
// all four version outputs.
TEST_F(FenraFwTest, VersionCorrection) {
  Start();
  struct Case {
    u16 fw_major, fw_minor, api_minor;
    bool all_outputs;
    u16 reported;
  };
  // In order: 4.2 is corrected from 1 to 2; 4.1 is too old; 5.0 is corrected although its minor
  // number is below 2, so minor counts only within major 4; a missing output leaves 1; an API
  // minor of 3 is not pulled down to 2.
  for (const Case& c : {Case{4, 2, 1, true, 2}, Case{4, 1, 1, true, 1}, Case{5, 0, 1, true, 2},
                        Case{4, 2, 1, false, 1}, Case{4, 2, 3, true, 3}}) {
    model().SetVersion({c.fw_major, c.fw_minor, 0x42, 1, c.api_minor});
    u16 fw_major = 0, fw_minor = 0, api_major = 0, api_minor = 0;
    u32 build = 0;
    // Leaving out only the firmware minor is enough to switch the correction off. The outputs that
    // were passed are still filled.
    ASSERT_EQ(fenra_aq_get_firmware_version(hw(), &fw_major, c.all_outputs ? &fw_minor : nullptr,
                                            &build, &api_major, &api_minor, nullptr),
              FENRA_SUCCESS);
    EXPECT_EQ(api_minor, c.reported) << c.fw_major << "." << c.fw_minor;
    EXPECT_EQ(build, 0x42u);
  }
}

// The NVM lock shared by two functions: the holder's time left is
// reported to the other as busy, it lapses on the virtual clock, a release
// frees it, and a denied request leaves the time untouched.
TEST_F(FenraFwTest, NvmLockSharedByTwoFunctions) {
  // A hold lasts 1000 ms of the virtual clock, the figure all the times below are worked out from.
  StartMachine(nlohmann::json{{"functions", 2u}, {"nvm_hold_ms", 1000u}});
  OpenFunction(1);
  InitQueues(0);
  InitQueues(1);
  u64 left = 0;
  EXPECT_EQ(fenra_aq_request_resource(hw(0), 1, 2, 0, &left, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(left, 1000u);
  NalDelayMilliseconds(300);
  left = 0;
  EXPECT_EQ(fenra_aq_request_resource(hw(1), 1, 1, 0, &left, nullptr), FENRA_ERR_NOT_READY);
  // The raw firmware status stays readable in the queue record beside the translated error.
  EXPECT_EQ(hw(1)->aq.asq_last_status, 12u);
  // 1000 ms less the 300 waited leaves at most 700. The lower bound allows 10 ms for time the
  // commands themselves may take on the clock.
  EXPECT_GE(left, 690u);
  EXPECT_LE(left, 700u);
  // Waiting exactly the time reported must be enough for the other function to get the lock.
  NalDelayMilliseconds(static_cast<u32>(left));
  EXPECT_EQ(fenra_aq_request_resource(hw(1), 1, 1, 0, &left, nullptr), FENRA_SUCCESS)
      << "the first hold ran out";
  EXPECT_EQ(fenra_aq_request_resource(hw(0), 1, 1, 0, &left, nullptr), FENRA_ERR_NOT_READY);
  // A release by a function that does not hold the lock is answered with success yet changes
  // nothing, as the next request shows. Success here is no proof that the lock is free.
  EXPECT_EQ(fenra_aq_release_resource(hw(0), 1, 0, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(fenra_aq_request_resource(hw(0), 1, 1, 0, &left, nullptr), FENRA_ERR_NOT_READY)
      << "only the holder releases";
  EXPECT_EQ(fenra_aq_release_resource(hw(1), 1, 0, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(fenra_aq_request_resource(hw(0), 1, 1, 0, &left, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(model().shared().nvm_lock.owner, 0u);

  model().faults().Set("resource.denied", 1);
  // A marker value, so that any write to the output would be seen.
  left = 12345;
  EXPECT_EQ(fenra_aq_request_resource(hw(1), 1, 1, 0, &left, nullptr),
            FENRA_ERR_RESOURCE_ACCESS_DENIED);
  EXPECT_EQ(left, 12345u);
  // The denial applied to one request only; this one gets the ordinary busy answer, because
  // function 0 still holds the lock.
  EXPECT_EQ(fenra_aq_request_resource(hw(1), 1, 1, 0, &left, nullptr), FENRA_ERR_NOT_READY);
}

// The capability lists of the model parsed into the records, per board.
TEST_F(FenraFwTest, DiscoversTheModelsCapabilities) {
  for (const fenrafamily::Board& board : {fenrafamily::kBoards[0], fenrafamily::kBoards[3]}) {
    SCOPED_TRACE(board.name);
    StartMachine(board);
    // A board with several functions is tested through function 3, so that values depending on the
    // function number are not all zero: its base queue is 64 * 3 = 192.
    if (board.functions > 1) OpenFunction(3);
    const unsigned fn = board.functions > 1 ? 3 : 0;
    InitQueues(fn);
    fenra_hw* r = hw(fn);
    std::vector<u8> buffer(4096);
    u16 size = 0;
    ASSERT_EQ(fenra_aq_discover_capabilities(r, buffer.data(), 4096, &size, 10, nullptr),
              FENRA_SUCCESS);
    // A list is made of whole 32-byte elements, so the size returned is a multiple of 32.
    EXPECT_EQ(size % 32, 0);
    EXPECT_EQ(r->func_caps.num_rx_qp, 64u);
    EXPECT_EQ(r->func_caps.base_queue, 64u * fn);
    EXPECT_EQ(r->func_caps.num_msix_vectors, 129u);
    EXPECT_EQ(r->func_caps.mdio_port_num, fn);
    EXPECT_EQ(r->func_caps.iwarp, board.mac == FENRA_MAC_B ? 1 : 0);
    EXPECT_EQ(r->func_caps.led[22], 1);
    EXPECT_EQ(r->func_caps.led[29], 1);
    EXPECT_EQ(r->func_caps.led[21], 0);
    EXPECT_EQ(r->func_caps.sdp[3], 1);
    EXPECT_EQ(r->func_caps.rss, 1);
    // Set once a list has been parsed; it is still 0 after a discovery that failed.
    EXPECT_EQ(r->func_caps.parsed_mark, 5);
    EXPECT_EQ(r->num_ports, board.functions);
    // List type 10 fills the function record and type 11 the device record. Checked before the
    // second call, which fills this one.
    EXPECT_EQ(r->dev_caps.valid_functions, 0u) << "the device record untouched";
    ASSERT_EQ(fenra_aq_discover_capabilities(r, buffer.data(), 4096, &size, 11, nullptr),
              FENRA_SUCCESS);
    // A mask with one bit per function: four functions would give 0xF.
    EXPECT_EQ(r->dev_caps.valid_functions, (1u << board.functions) - 1);
    EXPECT_EQ(r->dev_caps.num_rx_qp, 64u * board.functions);
    // Closed inside the loop, so the next board gets a machine of its own.
    CloseMachine();
  }
}

// A buffer too small: the size needed comes back in the data size and
// nothing is parsed.
TEST_F(FenraFwTest, DiscoveryReportsTheSizeItNeeds) {
  Start();
  // Room for two elements of 32 bytes, fewer than the model's list needs.
  std::vector<u8> buffer(64);
  u16 size = 0;
  EXPECT_EQ(fenra_aq_discover_capabilities(hw(), buffer.data(), 64, &size, 10, nullptr),
            FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_GT(size, 64);
  EXPECT_EQ(hw()->func_caps.parsed_mark, 0);
  // The size reported is sufficient as it stands: a retry with exactly that many bytes succeeds.
  buffer.resize(size);
  EXPECT_EQ(fenra_aq_discover_capabilities(hw(), buffer.data(), size, &size, 10, nullptr),
            FENRA_SUCCESS);
  EXPECT_EQ(hw()->func_caps.parsed_mark, 5);
}

// An element count beyond what the firmware returned is not walked: not
// past the buffer, not into bytes the firmware did not write.
TEST_F(FenraFwTest, DiscoveryWalksOnlyTheReturnedElements) {
  Start(nlohmann::json{{"caps_msix_vectors", 7u}});
  // A first discovery with ample room, just to learn how long the model's list is.
  std::vector<u8> probe(4096);
  u16 size = 0;
  ASSERT_EQ(fenra_aq_discover_capabilities(hw(), probe.data(), 4096, &size, 10, nullptr),
            FENRA_SUCCESS);
  // After the record is reset, the MAC type and the admin queue have to be set up again before a
  // command can be sent. What the first parse stored must not satisfy the checks below.
  ResetRecord();
  ASSERT_EQ(fenra_set_mac_type(hw()), FENRA_SUCCESS);
  ASSERT_EQ(fenra_init_adminq(hw()), FENRA_SUCCESS);
  model().faults().Set("caps.count_overrun", 200);
  // Exactly the list's size on the heap: a walk past it shows under the
  // sanitizer.
  auto exact = std::make_unique<u8[]>(size);
  fenra_aq_desc answer = {};
  fenra_asq_cmd_details details = {};
  // Asks for a copy of the written-back descriptor, the only place where the inflated element
  // count can be seen.
  details.wb_desc = &answer;
  ASSERT_EQ(fenra_aq_discover_capabilities(hw(), exact.get(), size, &size, 10, &details),
            FENRA_SUCCESS);
  EXPECT_EQ(fenra_desc_get32(&answer, 20), size / 32u + 200) << "the count the firmware claims";
  EXPECT_EQ(hw()->func_caps.num_msix_vectors, 7u);
  // A larger buffer whose tail holds an element the firmware never wrote.
  ResetRecord();
  ASSERT_EQ(fenra_set_mac_type(hw()), FENRA_SUCCESS);
  ASSERT_EQ(fenra_init_adminq(hw()), FENRA_SUCCESS);
  std::vector<u8> larger(size + 64u, 0);
  // Hand-writes an element right behind the list: the id in its first byte, the number 99 at
  // offset 4. If the walk followed the claimed count, the vector count would become 99 instead of
  // 7.
  larger[size] = 0x43;  // MSI-X vectors
  larger[size + 4] = 99;
  ASSERT_EQ(fenra_aq_discover_capabilities(hw(), larger.data(), static_cast<u16>(larger.size()),
                                           &size, 10, nullptr),
            FENRA_SUCCESS);
  EXPECT_EQ(hw()->func_caps.num_msix_vectors, 7u);
}

// The parse, element by element: a table of elements and what each leaves
// in the record.
struct Cap {
  u16 id;
  u8 major;
  u32 number, logical, physical;
};
// Lays out each element as 32 bytes, little-endian: id at 0, major version at 2, then number,
// logical id and physical id at 4, 8 and 12. The rest stays zero.
std::vector<u8> Elements(std::initializer_list<Cap> caps) {
  std::vector<u8> b;
  for (const Cap& c : caps) {
    u8 e[32] = {};
    fenra_put_le16(e, c.id);
    e[2] = c.major;
    fenra_put_le32(e + 4, c.number);
    fenra_put_le32(e + 8, c.logical);
    fenra_put_le32(e + 12, c.physical);
    b.insert(b.end(), e, e + 32);
  }
  return b;
}

TEST_F(FenraFwTest, ParseElements) {
  Start();
  fenra_hw* r = hw();
  // Parses without a command. All calls work on the same record, so values left by earlier calls
  // remain unless a parse overwrites them, and the order of the steps below matters. The count
  // passed is in elements, not bytes.
  auto parse = [&](std::initializer_list<Cap> caps, u32 type = 10) {
    const std::vector<u8> b = Elements(caps);
    fenra_parse_discover_capabilities(r, b.data(), static_cast<u32>(b.size() / 32), type);
  };
  // The physical id is the pin number. Pin 29 is the last one; 30 and 31 lie past the arrays and
  // must be dropped without marking another pin.
  parse({{0x0061, 1, 1, 0, 30}, {0x0061, 1, 1, 0, 29}, {0x0062, 1, 1, 0, 31}});
  EXPECT_EQ(r->func_caps.led[29], 1);
  for (u8 pin : r->func_caps.sdp) EXPECT_EQ(pin, 0);
  parse({{0x0012, 1, 1, 0, 0}});
  parse({{0x0012, 1, 0, 0, 0}});
  EXPECT_EQ(r->func_caps.sr_iov_1_1, 1) << "a capability once set stays set";
  parse({{0x0021, 1, 1, 0, 0}});
  EXPECT_EQ(r->func_caps.fcoe, 0) << "cleared after every parse";
  // The protocols field is taken from the logical id under major version 2. Under version 1 it is
  // written as 0, so the 9 does not linger.
  parse({{0x0002, 2, 3, 9, 0}});
  EXPECT_EQ(r->func_caps.management_mode, 3u);
  EXPECT_EQ(r->func_caps.mng_protocols_over_mctp, 9u);
  parse({{0x0002, 1, 3, 9, 0}});
  EXPECT_EQ(r->func_caps.mng_protocols_over_mctp, 0u);
  parse({{0x00F1, 1, 1, 4, 5}});
  EXPECT_EQ(r->func_caps.flex10_enable, 1);
  EXPECT_EQ(r->func_caps.flex10_capable, 1);
  EXPECT_EQ(r->func_caps.flex10_mode, 4u);
  EXPECT_EQ(r->func_caps.flex10_status, 5u);
  // Goes to the device record, which the version 1 element above has not touched. Under major
  // version 2 a number of 2 means capable but not enabled.
  parse({{0x00F1, 2, 2, 0, 0}}, 11);
  EXPECT_EQ(r->dev_caps.flex10_enable, 0);
  EXPECT_EQ(r->dev_caps.flex10_capable, 1);
  // The 64-bit value is put together with the number as its low half and the logical id as its
  // high half.
  parse({{0x0064, 1, 0x89ABCDEF, 0x01234567, 0}});
  EXPECT_EQ(r->func_caps.wr_csr_prot, 0x0123456789ABCDEFull);
  // The physical id is a set of bits: 0x2 sets only wol_bit1, and 0x5 sets the other two fields.
  // These are rewritten by each such element, so wol_bit1 falls back to 0 in the second parse.
  parse({{0x0008, 1, 6, 0x21, 0x2}});
  EXPECT_EQ(r->num_wol_proxy_filters, 6);
  EXPECT_EQ(r->wol_proxy_vsi_seid, 0x21);
  EXPECT_EQ(r->func_caps.apm_wol_support, 0);
  EXPECT_EQ(r->func_caps.wol_bit1, 1u);
  EXPECT_EQ(r->func_caps.acpi_prog_method, 0);
  parse({{0x0008, 1, 6, 0x21, 0x5}});
  EXPECT_EQ(r->func_caps.apm_wol_support, 1);
  EXPECT_EQ(r->func_caps.wol_bit1, 0u);
  EXPECT_EQ(r->func_caps.acpi_prog_method, 1);
  // Both queue elements store their physical id in base_queue, so the Tx element's 48 replaces the
  // Rx element's 32.
  parse({{0x0041, 1, 16, 0, 32}, {0x0042, 1, 8, 0, 48}});
  EXPECT_EQ(r->func_caps.num_rx_qp, 16u);
  EXPECT_EQ(r->func_caps.num_tx_qp, 8u);
  EXPECT_EQ(r->func_caps.base_queue, 48u) << "the last of the two";
  parse({{0x0018, 1, 1, 0xF, 4}, {0x0063, 1, 0, 7, 3}});
  EXPECT_EQ(r->func_caps.dcb, 1);
  EXPECT_EQ(r->func_caps.enabled_tcmap, 0xFu);
  EXPECT_EQ(r->func_caps.maxtc, 4u);
  EXPECT_EQ(r->func_caps.mdio_port_num, 0u) << "MDIO only with number 1";
  // Number 3 sets both revision fields; number 1, parsed into the device record further down, sets
  // only the first. The unknown id 0x7777 is passed over.
  parse({{0x0080, 1, 3, 0, 0}, {0x0045, 1, 8, 16, 0}, {0x7777, 1, 1, 1, 1}});
  EXPECT_EQ(r->func_caps.sec_rev_disabled, 1);
  EXPECT_EQ(r->func_caps.update_disabled, 1);
  EXPECT_EQ(r->func_caps.streamsort, 1);
  EXPECT_EQ(r->func_caps.streamsort_best_effort, 16u);
  // One list with many kinds at once. Values are chosen to expose a wrong source field: for the
  // VFs the logical id is 40 and the physical id 99, and 40 must be stored.
  parse({{0x0001, 1, 2, 0, 0},
         {0x0003, 1, 1, 0, 0},
         {0x0004, 1, 1, 0, 0},
         {0x0005, 1, 0xF, 0, 0},
         {0x0013, 1, 7, 40, 99},
         {0x0017, 1, 12, 0, 0},
         {0x0040, 1, 512, 7, 0},
         {0x0043, 1, 65, 0, 0},
         {0x0044, 1, 5, 0, 0},
         {0x0062, 1, 1, 0, 29},
         {0x0063, 1, 2, 7, 3}});
  EXPECT_EQ(r->func_caps.mdio_port_num, 0u) << "MDIO only with number 1, not any nonzero";
  const fenra_hw_capabilities& f = r->func_caps;
  EXPECT_EQ(f.sdp[29], 1) << "the last pin";
  EXPECT_EQ(f.switch_mode, 2u);
  EXPECT_EQ(f.npar_enable, 1u);
  EXPECT_EQ(f.os2bmc, 1u);
  EXPECT_EQ(f.valid_functions, 0xFu);
  EXPECT_EQ(f.num_vfs, 7u);
  EXPECT_EQ(f.vf_base_id, 40u) << "the logical id";
  EXPECT_EQ(f.num_vsis, 12u);
  EXPECT_EQ(f.rss, 1);
  EXPECT_EQ(f.rss_table_size, 512u);
  EXPECT_EQ(f.rss_table_entry_width, 7u) << "the logical id";
  EXPECT_EQ(f.num_msix_vectors, 65u);
  EXPECT_EQ(f.num_msix_vectors_vf, 5u);
  parse({{0x0080, 1, 1, 0, 0}}, 11);
  EXPECT_EQ(r->dev_caps.sec_rev_disabled, 1);
  EXPECT_EQ(r->dev_caps.update_disabled, 0) << "bit 1 only";
  // Copies the whole record, so the byte comparison catches a change to any field, not only to
  // those checked by name.
  fenra_hw before = *r;
  parse({{0x0001, 1, 1, 0, 0}}, 12);
  EXPECT_EQ(std::memcmp(&before, r, sizeof(before)), 0) << "another list type does nothing";
}

// Enabled ports from the port configuration registers, the partition from
// the PF id: three of four ports and PF id 5 give partition 2.
TEST_F(FenraFwTest, PortsAndPartition) {
  StartMachine(nlohmann::json{{"functions", 3u}});
  InitQueues();
  // Mask 0x3F names six functions; over three ports that makes 6 / 3 = 2 partitions. PF id 5 lies
  // in partition 5 / 3 + 1 = 2, counted from 1.
  hw()->pf_id = 5;
  const std::vector<u8> b = Elements({{0x0005, 1, 0x3F, 0, 0}});
  fenra_parse_discover_capabilities(hw(), b.data(), 1, 10);
  EXPECT_EQ(hw()->num_ports, 3);
  EXPECT_EQ(hw()->partition_id, 2);
  EXPECT_EQ(hw()->num_partitions, 2);
}

// On FenraB, bit 15 of the port-configuration word of NVM module 0x48
// makes four ports whatever the registers say; FenraA reads no such word.
// The NVM is given back after.
TEST_F(FenraFwTest, FourPortWordOfFenraB) {
  struct Case {
    u16 device_id;
    u16 word;
    u16 ports;
  };
  // The second word, 0x0080, is the first with its bytes swapped, so reading the word in the wrong
  // byte order would turn 2 ports into 4. The third case sets the right bit on a FenraA.
  for (const Case& c : {Case{nalids::FenraDeviceId(3, 0), 0x8000, 4},
                        Case{nalids::FenraDeviceId(3, 0), 0x0080, 2},
                        Case{nalids::FenraDeviceId(1, 0), 0x8000, 2}}) {
    StartMachine(nlohmann::json{{"device_id", c.device_id}, {"functions", 2u}});
    InitQueues();
    // The word is stored low byte first.
    const u8 bytes[2] = {static_cast<u8>(c.word), static_cast<u8>(c.word >> 8)};
    ASSERT_TRUE(model().shared().nvm.Write(sim::fenra::kNvmPortConfigModule,
                                           sim::fenra::kNvmPortConfigOffset, bytes));
    const std::vector<u8> b = Elements({{0x0005, 1, 0xF, 0, 0}});
    fenra_parse_discover_capabilities(hw(), b.data(), 1, 10);
    EXPECT_EQ(hw()->num_ports, c.ports) << std::hex << c.device_id << " " << c.word;
    // The parse has to take the NVM lock to read the word, and a lock left held would make other
    // functions wait.
    EXPECT_FALSE(model().shared().nvm_lock.held) << "the NVM given back";
    CloseMachine();
  }
}

// ---- MAC addresses and PXE mode ----

TEST_F(FenraFwTest, MacAddresses) {
  Start();
  const sim::MacAddress port = model().port(0).PermanentMacAddress();
  u8 mac[6] = {};
  EXPECT_EQ(fenra_get_port_mac_addr(hw(), mac), FENRA_SUCCESS);
  EXPECT_EQ(std::memcmp(mac, port.data(), 6), 0);
  const u8 lan[6] = {0x00, 0x1B, 0x21, 0x00, 0x00, 0x01};
  ASSERT_EQ(fenra_aq_mac_address_write(hw(), 0x4000, lan, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(fenra_get_mac_addr(hw(), mac), FENRA_SUCCESS);
  EXPECT_EQ(std::memcmp(mac, lan, 6), 0);
  EXPECT_EQ(fenra_get_port_mac_addr(hw(), mac), FENRA_SUCCESS);
  EXPECT_EQ(std::memcmp(mac, port.data(), 6), 0) << "the port address stays";

  model().faults().Set("mac.no_lan_address");
  // A marker, so that an address left alone can be told from one that was copied.
  std::memset(mac, 0xEE, 6);
  // Success without an address: the status alone does not tell the caller that mac was written.
  EXPECT_EQ(fenra_get_mac_addr(hw(), mac), FENRA_SUCCESS);
  EXPECT_EQ(mac[0], 0xEE) << "no LAN address copied without its flag";
  model().faults().Set("mac.no_port_address");
  EXPECT_EQ(fenra_get_port_mac_addr(hw(), mac), FENRA_ERR_INVALID_MAC_ADDR);
  EXPECT_EQ(mac[0], 0xEE);
  // Now only the port address is missing, which makes a fallback to the LAN address possible and
  // therefore visible.
  model().faults().Clear("mac.no_lan_address");
  EXPECT_EQ(fenra_get_port_mac_addr(hw(), mac), FENRA_ERR_INVALID_MAC_ADDR)
      << "the LAN address does not stand in for the port address";
  EXPECT_EQ(mac[0], 0xEE);
  model().faults().Clear("mac.no_port_address");

  // A read that fails with its flags and addresses filled in: the flags
  // come back, the LAN address is taken, the port address is not.
  model().faults().Set("mac.read_error", 5);
  u16 flags = 0;
  u8 addrs[24] = {};
  EXPECT_EQ(fenra_aq_mac_address_read(hw(), &flags, addrs, nullptr), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(flags, 0x50);
  std::memset(mac, 0xEE, 6);
  // The two getters differ on a failed read: this one copies the address and returns the error
  // too, while the port getter below leaves the output alone.
  EXPECT_EQ(fenra_get_mac_addr(hw(), mac), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(std::memcmp(mac, lan, 6), 0) << "taken whatever the status";
  std::memset(mac, 0xEE, 6);
  EXPECT_EQ(fenra_get_port_mac_addr(hw(), mac), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(mac[0], 0xEE);
  model().faults().Clear("mac.read_error");

  // A failed read still reports its flags and leaves the address alone.
  model().faults().Clear("mac.no_lan_address");
  // Packs the opcode into the low 16 bits, 5 above it and 1 from bit 32, giving 0x100050107. The
  // u64 constants are needed because a shift by 32 does not fit an int.
  model().faults().Set("aq.answer", 0x0107 | u64{5} << 16 | u64{1} << 32);
  EXPECT_EQ(fenra_get_port_mac_addr(hw(), mac), FENRA_ERR_ADMIN_QUEUE_ERROR);
  // Still the marker from the last memset, since the port read before this one copied nothing
  // either.
  EXPECT_EQ(mac[0], 0xEE);
}

TEST(FenraMacAddress, Validation) {
  // The lowest bit of the first byte marks a group address; here that byte is 0x01.
  const u8 multicast[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
  const u8 zero[6] = {};
  const u8 unicast[6] = {0x00, 0x1B, 0x21, 0x00, 0x00, 0x01};
  EXPECT_EQ(fenra_validate_mac_addr(multicast), FENRA_ERR_INVALID_MAC_ADDR);
  EXPECT_EQ(fenra_validate_mac_addr(zero), FENRA_ERR_INVALID_MAC_ADDR);
  EXPECT_EQ(fenra_validate_mac_addr(unicast), FENRA_SUCCESS);
}

// Leaving PXE mode: a register write on the emulation platform, else the
// command and the register write when the queue is alive, else nothing.
TEST_F(FenraFwTest, ClearPxeMode) {
  Start();
  fenra_clear_pxe_mode(hw());
  EXPECT_EQ(OnlyCommand().desc.opcode(), 0x0110);
  EXPECT_EQ(regs().Peek(0x12A500), 1u);
  // Another bit is set beforehand to tell the two ways of writing apart: the command's path stores
  // a plain 1 and loses 0x10, while the emulation path below adds bit 0 and gives 0x11.
  regs().Poke(0x12A500, 0x10);
  model().faults().Set("aq.answer", 0x0110 | u64{1} << 16 | u64{1} << 32);
  EXPECT_EQ(fenra_aq_clear_pxe_mode(hw(), nullptr), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(regs().Peek(0x12A500), 1u) << "written whatever the answer";
  // Drops the failed command, so that the empty-log check further down covers both the emulation
  // path and the disabled queue.
  TakeLog();
  regs().Poke(0x12A500, 0x10);
  hw()->emulation_platform = 1;
  fenra_clear_pxe_mode(hw());
  EXPECT_EQ(regs().Peek(0x12A500), 0x11u);
  hw()->emulation_platform = 0;
  fenra_adminq_disable(hw());
  const u64 start = sim::Clock::Get().NowNs();
  fenra_clear_pxe_mode(hw());
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(regs().Peek(0x12A500), 0x11u) << "nothing without a live queue";
  // Virtual time: with the queue down, the call must return without waiting for an answer that
  // cannot come.
  EXPECT_LT(sim::Clock::Get().NowNs() - start, 100 * kMs);
}

// The core's register write through the admin queue: the debug write on
// the simulated adapter in direct programming mode, unless the record's
// direct-access byte is 1; offsets from 0x400000 refused; a failed command
// reported.
TEST_F(FenraFwTest, CoreRegisterWriteViaAq) {
  Start();
  // Static because the lambda below captures nothing and could not reach an ordinary local. It is
  // assigned separately, since a static initializer would run only once if the test is repeated in
  // one process.
  static NAL_FLASH_MODE mode;
  mode = NAL_FLASH_MODE_DIRECT;
  adapter()->NalInterface.GetFlashProgrammingMode = [](NAL_ADAPTER_HANDLE) { return mode; };
  EXPECT_EQ(_NalWriteMacRegister32ViaAq(handle(), 0x801C0, 0xA5A5A5A5), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(0x801C0), 0xA5A5A5A5u);
  const LoggedCommand cmd = OnlyCommand();
  EXPECT_EQ(cmd.desc.opcode(), 0xFF04);
  EXPECT_EQ(cmd.desc.Get32(20), 0x801C0u);
  // The low half of the 64-bit debug write value; see the DebugWrite case for the order of the
  // halves.
  EXPECT_EQ(cmd.desc.Get32(28), 0xA5A5A5A5u);
  // The first offset refused, with an error of its own that differs from that of a failed command.
  EXPECT_EQ(_NalWriteMacRegister32ViaAq(handle(), 0x400000, 1), NAL_INVALID_MAC_REGISTER);
  model().faults().Set("aq.no_answer", 1);
  EXPECT_EQ(_NalWriteMacRegister32ViaAq(handle(), 0x801C0, 1), NAL_AQ_COMMAND_FAILED);
  // The unanswered command left the register at its earlier value, and no direct write was made in
  // its place.
  EXPECT_EQ(regs().Peek(0x801C0), 0xA5A5A5A5u);
  TakeLog();

  // Directly: the record's byte, a protected programming mode, no record.
  fenra_resume_aq(hw());
  // The three direct paths write 2, 3 and 4, so each readback proves its own write arrived.
  hw()->direct_register_access = 1;
  EXPECT_EQ(_NalWriteMacRegister32ViaAq(handle(), 0x801C0, 2), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(0x801C0), 2u);
  hw()->direct_register_access = 0;
  mode = NAL_FLASH_MODE_PROTECTED;
  EXPECT_EQ(_NalWriteMacRegister32ViaAq(handle(), 0x801C0, 3), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(0x801C0), 3u);
  mode = NAL_FLASH_MODE_DIRECT;
  // Kept aside and put back afterwards, because the adapter needs its record again once this step
  // is done.
  void* record = adapter()->PrivateData;
  adapter()->PrivateData = nullptr;
  EXPECT_EQ(_NalWriteMacRegister32ViaAq(handle(), 0x801C0, 4), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(0x801C0), 4u);
  adapter()->PrivateData = record;
  // Covers all three direct writes: none of them went through the queue.
  EXPECT_TRUE(TakeLog().empty());
}

}  // namespace fenra_fw_test
}  // namespace
