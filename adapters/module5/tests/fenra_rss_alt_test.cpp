// The RSS, UDP tunnel, scheduler and AltRAM commands on the simulated
// adapter: the descriptors they send, the refusals that send nothing, the
// answers they hand back, the AltRAM the functions share and the set-up
// built on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fenra_command_fixture.h"
#include "fenra_rss_alt.h"
#include "nal_test_support.h"

namespace fenra_rss_alt_test {

using fenracmd::Expect;

// Shared payload for the table cases and several tests. It sits at namespace scope because the
// lambdas of the table below are built before any fixture exists. Its 4096 bytes cover the largest
// transfer that is really sent from it (1024 bytes). What it holds does not matter, as those
// checks look at the descriptor or the status.
std::vector<u8> g_buffer(4096);

// One row of the builder table. The expectation reads opcode, flags word, buffer length, then a
// list of {byte offset in the descriptor, width in bytes, value}. Bytes that a row does not list
// are not pinned by that row.
struct BuilderCase {
  const char* name;
  std::function<fenra_status(fenra_hw*)> send;
  Expect expect;
};
// gtest finds this overload by argument lookup and prints the case's name in failure output, where
// it would otherwise dump the raw bytes of the struct.
void PrintTo(const BuilderCase& c, std::ostream* os) {
  *os << c.name;
}

// Scheduler wrappers: opcode, buffer size, direction.
fenra_status Sched(fenra_hw* hw,
                   fenra_status (*wrapper)(fenra_hw*, u16, void*, fenra_asq_cmd_details*)) {
  // The fixed 0x0123 is what the Sched04xx rows expect back in bytes 16 and 17, so a change here
  // has to be made in those rows too.
  return wrapper(hw, 0x0123, g_buffer.data(), nullptr);
}

// Flags as the rows pin them: 0x2000 without a buffer, 0x3000 with one, 0x0400 added where the
// buffer is marked for the firmware to read, and 0x0200 added above 512 bytes. So 128 dwords (512
// bytes) give 0x3400 and 129 dwords (516 bytes) give 0x3600. The RSS and AltRAM reads carry 0x0400
// as well. In the first row the id 0x7FF is cut to ten bits and gets bit 15: 0x3FF | 0x8000 =
// 0x83FF.
const BuilderCase kBuilders[] = {
    {"SetRssLut",
     [](fenra_hw* hw) { return fenra_aq_set_rss_lut(hw, 0x7FF, true, g_buffer.data(), 1024); },
     {0x0B03, 0x3400, 1024, {{16, 2, 0x83FF}, {18, 2, 1}}}},
    {"GetRssLut",
     [](fenra_hw* hw) { return fenra_aq_get_rss_lut(hw, 5, false, g_buffer.data(), 64); },
     {0x0B05, 0x3400, 64, {{16, 2, 0x8005}, {18, 2, 0}}}},
    {"SetRssKey",
     [](fenra_hw* hw) { return fenra_aq_set_rss_key(hw, 9, g_buffer.data()); },
     {0x0B02, 0x3400, 52, {{16, 2, 0x8009}}}},
    {"GetRssKey",
     [](fenra_hw* hw) { return fenra_aq_get_rss_key(hw, 9, g_buffer.data()); },
     {0x0B04, 0x3400, 52, {{16, 2, 0x8009}}}},
    {"AddUdpTunnel",
     [](fenra_hw* hw) {
       // The command needs somewhere to put the index it is given. The row checks the outgoing
       // descriptor alone, so the local can die with the lambda.
       u8 index = 0;
       // The port goes to bytes 16 and 17 and the tunnel type to byte 21. Byte 18, where the
       // delete command puts its index, goes out as 0.
       return fenra_aq_add_udp_tunnel(hw, 4789, 1, &index, nullptr);
     },
     {0x0B00, 0x2000, 0, {{16, 2, 4789}, {18, 1, 0}, {21, 1, 1}}}},
    {"DelUdpTunnel",
     [](fenra_hw* hw) { return fenra_aq_del_udp_tunnel(hw, 3, nullptr); },
     {0x0B01, 0x2000, 0, {{16, 2, 0}, {18, 1, 3}}}},
    {"BwLimit0400",
     [](fenra_hw* hw) { return fenra_aq_sched_bw_limit_0400(hw, 0x0211, 0x1234, 7, nullptr); },
     {0x0400, 0x2000, 0, {{16, 2, 0x0211}, {20, 2, 0x1234}, {24, 1, 7}}}},
    {"BwLimit0410",
     [](fenra_hw* hw) { return fenra_aq_sched_bw_limit_0410(hw, 0x0211, 0x1234, 7, nullptr); },
     {0x0410, 0x2000, 0, {{16, 2, 0x0211}, {20, 2, 0x1234}, {24, 1, 7}}}},
    {"Sched0406",
     [](fenra_hw* hw) { return Sched(hw, fenra_aq_sched_0406); },
     {0x0406, 0x3400, 64, {{16, 2, 0x0123}}}},
    {"Sched0407",
     [](fenra_hw* hw) { return Sched(hw, fenra_aq_sched_0407); },
     {0x0407, 0x3400, 32, {{16, 2, 0x0123}}}},
    {"Sched0408",
     [](fenra_hw* hw) { return Sched(hw, fenra_aq_sched_0408); },
     {0x0408, 0x3000, 64, {{16, 2, 0x0123}}}},
    {"Sched040a",
     [](fenra_hw* hw) { return Sched(hw, fenra_aq_sched_040a); },
     {0x040A, 0x3000, 32, {{16, 2, 0x0123}}}},
    {"Sched0416",
     [](fenra_hw* hw) { return Sched(hw, fenra_aq_sched_0416); },
     {0x0416, 0x3400, 64, {{16, 2, 0x0123}}}},
    {"Sched0418",
     [](fenra_hw* hw) { return Sched(hw, fenra_aq_sched_0418); },
     {0x0418, 0x3000, 64, {{16, 2, 0x0123}}}},
    {"Sched0419",
     [](fenra_hw* hw) { return Sched(hw, fenra_aq_sched_0419); },
     {0x0419, 0x3000, 68, {{16, 2, 0x0123}}}},
    {"Sched041a",
     [](fenra_hw* hw) { return Sched(hw, fenra_aq_sched_041a); },
     {0x041A, 0x3000, 32, {{16, 2, 0x0123}}}},
    {"SchedToFirmwareLarge",
     [](fenra_hw* hw) {
       // 600 bytes is past the 512-byte limit, so the flags gain 0x0200: 0x3400 becomes 0x3600
       // here, and 0x3000 becomes 0x3200 in the next row.
       return fenra_aq_tx_sched_cmd(hw, 2, g_buffer.data(), 600, 0x0415, nullptr);
     },
     {0x0415, 0x3600, 600, {{16, 2, 2}}}},
    {"SchedFromFirmwareLarge",
     [](fenra_hw* hw) {
       return fenra_aq_tx_sched_cmd(hw, 2, g_buffer.data(), 600, 0x0418, nullptr);
     },
     {0x0418, 0x3200, 600, {{16, 2, 2}}}},
    {"Sched041c",
     [](fenra_hw* hw) { return fenra_aq_sched_041c(hw, nullptr); },
     {0x041C, 0x2000, 0, {{16, 4, 0}}}},
    {"Sched041d",
     [](fenra_hw* hw) { return fenra_aq_sched_041d(hw, g_buffer.data(), nullptr); },
     {0x041D, 0x3400, 34, {{16, 4, 0}}}},
    {"AlternateWrite",
     [](fenra_hw* hw) { return fenra_aq_alternate_write(hw, 0x10, 0xA1, 0x20, 0xB2); },
     {0x0900, 0x2000, 0, {{16, 4, 0x10}, {20, 4, 0xA1}, {24, 4, 0x20}, {28, 4, 0xB2}}}},
    {"AlternateWriteIndirect128",
     [](fenra_hw* hw) { return fenra_aq_alternate_write_indirect(hw, 0x40, 128, g_buffer.data()); },
     {0x0901, 0x3400, 512, {{16, 4, 0x40}, {20, 4, 128}}}},
    {"AlternateWriteIndirect129",
     [](fenra_hw* hw) { return fenra_aq_alternate_write_indirect(hw, 0x40, 129, g_buffer.data()); },
     {0x0901, 0x3600, 516, {{16, 4, 0x40}, {20, 4, 129}}}},
    {"AlternateRead",
     [](fenra_hw* hw) {
       // The two value slots, bytes 20 and 28, must go out as 0. The second address is sent even
       // when the caller wants no second value, as the next row shows.
       u32 a = 0, b = 0;
       return fenra_aq_alternate_read(hw, 0x11, &a, 0x22, &b);
     },
     {0x0902, 0x2000, 0, {{16, 4, 0x11}, {20, 4, 0}, {24, 4, 0x22}, {28, 4, 0}}}},
    {"AlternateReadWithoutSecondValue",
     [](fenra_hw* hw) {
       u32 a = 0;
       return fenra_aq_alternate_read(hw, 0x11, &a, 0x22, nullptr);
     },
     {0x0902, 0x2000, 0, {{16, 4, 0x11}, {24, 4, 0x22}}}},
    {"AlternateReadIndirect128",
     [](fenra_hw* hw) { return fenra_aq_alternate_read_indirect(hw, 0x80, 128, g_buffer.data()); },
     {0x0903, 0x3400, 512, {{16, 4, 0x80}, {20, 4, 128}}}},
    {"AlternateReadIndirect129",
     [](fenra_hw* hw) { return fenra_aq_alternate_read_indirect(hw, 0x80, 129, g_buffer.data()); },
     {0x0903, 0x3600, 516, {{16, 4, 0x80}, {20, 4, 129}}}},
    {"AlternateWriteDone",
     [](fenra_hw* hw) {
       u8 reset = 0;
       return fenra_aq_alternate_write_done(hw, 1, &reset);
     },
     {0x0904, 0x2000, 0, {{16, 1, 1}}}},
    {"Alternate0905",
     [](fenra_hw* hw) { return fenra_aq_alternate_0905(hw, 6); },
     {0x0905, 0x2000, 0, {{16, 1, 6}}}},
    {"Alternate0906",
     [](fenra_hw* hw) { return fenra_aq_alternate_0906(hw); },
     {0x0906, 0x2000, 0, {{16, 4, 0}}}},
};

// Every table row runs as its own test with a new fixture, so no row sees commands or adapter
// state left by another.
class FenraRssAltBuilderTest : public fenracmd::CommandTest,
                               public testing::WithParamInterface<BuilderCase> {};

// The send status is dropped on purpose: a row may carry arguments that the firmware refuses, and
// the descriptor is still the thing under test.
TEST_P(FenraRssAltBuilderTest, SendsItsDescriptor) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  const BuilderCase& c = GetParam();
  // What went out, whatever the firmware made of it.
  (void)c.send(hw());
  ExpectLastSent(c.expect);
}

// The row's name becomes part of the test's name. gtest accepts letters, digits and underscores
// there and wants the names unique, so a new row must keep to that.
INSTANTIATE_TEST_SUITE_P(Builders, FenraRssAltBuilderTest, testing::ValuesIn(kBuilders),
                         [](const auto& info) { return std::string(info.param.name); });

// Adds a second PF to the command fixture, for the tests where two functions meet on one adapter.
class FenraRssAltTest : public fenracmd::CommandTest {
 protected:
  // Function fn opened beside function 0 with its queues up and its PF id
  // read as the shared-code set-up reads it.
  void BringFunction(unsigned fn) {
    // A fatal assertion leaves just this helper, not the test that called it. Callers therefore
    // wrap BringFunction in ASSERT_NO_FATAL_FAILURE as well.
    ASSERT_NO_FATAL_FAILURE(OpenFunction(fn));
    ASSERT_NO_FATAL_FAILURE(InitQueues(fn));
    // The PF id must be set before the AltRAM helpers run, since they derive the PF's block
    // address from it. With an id left at 0, function 1 would work on function 0's block.
    hw(fn)->pf_id = static_cast<u8>(fenra_rd32(hw(fn), 0x9C000));
    // Drops the commands logged during bring-up, so that a test can count its own from zero.
    TakeLog();
  }
};

TEST_F(FenraRssAltTest, RefusalsSendNothing) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  u32 value = 0;
  // 0x0409 and 0x0412 are gaps in the set of scheduler opcodes. The full set is walked in
  // SchedulerOpcodes.
  EXPECT_EQ(fenra_aq_tx_sched_cmd(hw(), 1, g_buffer.data(), 32, 0x0409, nullptr), FENRA_ERR_PARAM);
  EXPECT_EQ(fenra_aq_tx_sched_cmd(hw(), 1, g_buffer.data(), 32, 0x0412, nullptr), FENRA_ERR_PARAM);
  EXPECT_EQ(fenra_aq_alternate_write_indirect(hw(), 0, 4, nullptr), FENRA_ERR_PARAM);
  EXPECT_EQ(fenra_aq_alternate_read_indirect(hw(), 0, 4, nullptr), FENRA_ERR_PARAM);
  // The first value pointer is required. The second may be null, as the
  // AlternateReadWithoutSecondValue row shows.
  EXPECT_EQ(fenra_aq_alternate_read(hw(), 0, nullptr, 1, &value), FENRA_ERR_PARAM);
  EXPECT_EQ(fenra_aq_alternate_write_done(hw(), 0, nullptr), FENRA_ERR_PARAM);
  // A count whose byte size does not fit the command's 16-bit size.
  EXPECT_EQ(fenra_aq_alternate_write_indirect(hw(), 0, 16384, g_buffer.data()), FENRA_ERR_PARAM);
  // Cut to 16 bits, 16385 * 4 = 65540 would become 4 and look like a valid small transfer, and
  // 16384 * 4 = 65536 would become 0. The check has to be made on the full product.
  EXPECT_EQ(fenra_aq_alternate_read_indirect(hw(), 0, 16385, g_buffer.data()), FENRA_ERR_PARAM);
  // The largest count that fits passes that check; the queue then refuses
  // a buffer larger than its own.
  std::vector<u8> largest(16383 * 4);
  // 16383 * 4 = 65532 still fits in 16 bits. The different status shows that this refusal comes
  // from the queue and not from the count check.
  EXPECT_EQ(fenra_aq_alternate_write_indirect(hw(), 0, 16383, largest.data()),
            FENRA_ERR_INVALID_SIZE);
  // Covers all the calls above at once: a single descriptor sent by any of them fails the test.
  ExpectNothingSent();
}

// Which opcodes the scheduler command takes, and their direction.
TEST_F(FenraRssAltTest, SchedulerOpcodes) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  // 0 can stand for a refusal because an accepted command's flags word is never 0 here: both
  // directions include 0x3000.
  constexpr u16 kRefused = 0, kTo = 0x3400, kFrom = 0x3000;
  const std::pair<u16, u16> cases[] = {
      {0x0405, kRefused}, {0x0406, kTo},      {0x0407, kTo},   {0x0408, kFrom},
      {0x0409, kRefused}, {0x040A, kFrom},    {0x040B, kRefused}, {0x0412, kRefused},
      {0x0413, kTo},      {0x0414, kTo},      {0x0417, kTo},   {0x0418, kFrom},
      {0x0419, kFrom},    {0x041A, kFrom},    {0x041B, kRefused}};
  for (const auto& [opcode, flags] : cases) {
    SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << opcode);
    // The 16-byte length need not suit the opcode. For accepted opcodes the status is left
    // unchecked and the descriptor sent is compared.
    const fenra_status status = fenra_aq_tx_sched_cmd(hw(), 7, g_buffer.data(), 16, opcode, nullptr);
    if (flags == kRefused) {
      EXPECT_EQ(status, FENRA_ERR_PARAM);
      ExpectNothingSent();
    } else {
      ExpectLastSent({opcode, flags, 16, {{16, 2, 7}}});
    }
  }
}

// The scheduler wrappers send with no command details whatever the caller
// gives; the scheduler commands that are no wrappers honour them.
TEST_F(FenraRssAltTest, SchedulerWrappersIgnoreTheDetails) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  // Both details fields leave a trace in the descriptor: the cookie in bytes 8 to 15, high half
  // first, and flag 0x0008 in the flags word. A wrapper that passed them on would show up in
  // either place.
  fenra_asq_cmd_details details{};
  details.cookie = 0x1122334455667788ull;
  details.flags_ena = 0x0008;
  using Wrapper = fenra_status (*)(fenra_hw*, u16, void*, fenra_asq_cmd_details*);
  for (Wrapper w : {fenra_aq_sched_0406, fenra_aq_sched_0407, fenra_aq_sched_0408,
                    fenra_aq_sched_040a, fenra_aq_sched_0416, fenra_aq_sched_0418,
                    fenra_aq_sched_0419, fenra_aq_sched_041a}) {
    (void)w(hw(), 1, g_buffer.data(), &details);
    const auto log = TakeLog();
    // Fatal, because log[0] is read next and must exist.
    ASSERT_EQ(log.size(), 1u);
    SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << log[0].desc.opcode());
    EXPECT_EQ(log[0].desc.Get32(8), 0u);
    EXPECT_EQ(log[0].desc.Get32(12), 0u);
    EXPECT_EQ(log[0].desc.flags() & 0x0008, 0);
  }
  (void)fenra_aq_tx_sched_cmd(hw(), 1, g_buffer.data(), 64, 0x0406, &details);
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  // The same details sent through the plain scheduler command do arrive, which proves that the
  // zeros seen in the loop come from the wrappers and not from details that have no effect.
  EXPECT_EQ(log[0].desc.Get32(8), 0x11223344u);
  EXPECT_EQ(log[0].desc.flags() & 0x0008, 0x0008);
}

// Keys and tables come back per VSI as they were set; the tunnel filters
// get the indexes the firmware hands out.
TEST_F(FenraRssAltTest, RssAndTunnelAnswers) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  std::vector<u8> key_a(52), key_b(52), lut(128);
  // key_a runs from 1 to 52 and key_b from 0xF0 down to 0xBD. They share no byte value, so an
  // answer from the wrong VSI cannot match even in part.
  for (size_t i = 0; i < 52; i++) {
    key_a[i] = static_cast<u8>(i + 1);
    key_b[i] = static_cast<u8>(0xF0 - i);
  }
  for (size_t i = 0; i < lut.size(); i++) lut[i] = static_cast<u8>(i % 7);
  ASSERT_EQ(fenra_aq_set_rss_key(hw(), 1, key_a.data()), FENRA_SUCCESS);
  ASSERT_EQ(fenra_aq_set_rss_key(hw(), 2, key_b.data()), FENRA_SUCCESS);
  ASSERT_EQ(fenra_aq_set_rss_lut(hw(), 1, false, lut.data(), 128), FENRA_SUCCESS);
  // Filled with 0xEE, which neither key contains, so a get that succeeds without writing the
  // buffer is caught.
  std::vector<u8> got(52, 0xEE);
  ASSERT_EQ(fenra_aq_get_rss_key(hw(), 1, got.data()), FENRA_SUCCESS);
  EXPECT_EQ(got, key_a);
  ASSERT_EQ(fenra_aq_get_rss_key(hw(), 2, got.data()), FENRA_SUCCESS);
  EXPECT_EQ(got, key_b);
  std::vector<u8> got_lut(128, 0xEE);
  ASSERT_EQ(fenra_aq_get_rss_lut(hw(), 1, false, got_lut.data(), 128), FENRA_SUCCESS);
  EXPECT_EQ(got_lut, lut);
  // Same VSI and size, but with the flag that selects the PF table. That table was never written,
  // so it reads as zeros although the VSI table is filled.
  ASSERT_EQ(fenra_aq_get_rss_lut(hw(), 1, true, got_lut.data(), 128), FENRA_SUCCESS);
  EXPECT_EQ(got_lut, std::vector<u8>(128, 0)) << "the PF table is another table";

  // 0xFF is not an index expected here. The first add must therefore really store its 0.
  u8 first = 0xFF, second = 0xFF;
  ASSERT_EQ(fenra_aq_add_udp_tunnel(hw(), 4789, 0, &first, nullptr), FENRA_SUCCESS);
  ASSERT_EQ(fenra_aq_add_udp_tunnel(hw(), 6081, 1, &second, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  u8 untouched = 0x77;
  // Port 4789 is already registered, so the firmware refuses the second add, and the output must
  // keep its marker value.
  EXPECT_EQ(fenra_aq_add_udp_tunnel(hw(), 4789, 0, &untouched, nullptr),
            FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(untouched, 0x77) << "no index from a refused add";
  ASSERT_EQ(fenra_aq_del_udp_tunnel(hw(), first, nullptr), FENRA_SUCCESS);
  // The first delete freed the entry, so deleting the same index again is refused.
  EXPECT_EQ(fenra_aq_del_udp_tunnel(hw(), first, nullptr), FENRA_ERR_ADMIN_QUEUE_ERROR);
}

// The AltRAM is one store for every function: what PF 0 writes into PF 1's
// block, PF 1 reads back with its valid bits. A read the firmware refuses
// leaves the outputs alone.
TEST_F(FenraRssAltTest, AltramSharedByTheFunctions) {
  ASSERT_NO_FATAL_FAILURE(Bring("FenraA4"));
  ASSERT_NO_FATAL_FAILURE(BringFunction(1));
  // Each PF owns a block of 64 dwords, so PF 1's dwords 15 and 14 are at 79 and 78. Bit 31 is the
  // valid bit: 0x80000005 reads back as valid, 0x00000007 as not valid. The dword itself is
  // returned with that bit still in it.
  ASSERT_EQ(fenra_aq_alternate_write(hw(0), 64 + 15, 0x80000005, 64 + 14, 0x00000007),
            FENRA_SUCCESS);
  TakeLog();
  u32 dword15 = 0, dword14 = 0;
  u8 valid14 = 0xFF, valid15 = 0xFF;
  // Mind the argument order: the dwords go 15 then 14, but the valid flags go 14 then 15. Swapped
  // flags would compile, as both are u8 pointers.
  ASSERT_EQ(fenra_read_pf_altram_words(hw(1), &dword15, &dword14, &valid14, &valid15),
            FENRA_SUCCESS);
  EXPECT_EQ(dword15, 0x80000005u);
  EXPECT_EQ(dword14, 0x00000007u);
  EXPECT_EQ(valid15, 1);
  EXPECT_EQ(valid14, 0);
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].function, 1u);
  EXPECT_EQ(log[0].desc.Get32(16), 64u + 15);
  EXPECT_EQ(log[0].desc.Get32(24), 64u + 14);

  // Written by PF 1 and read by PF 0, the reverse of the direction above. Address 200 lies outside
  // the blocks of both PFs, 0 to 127.
  std::vector<u32> words = {1, 2, 3, 0xFFFFFFFF};
  ASSERT_EQ(fenra_aq_alternate_write_indirect(hw(1), 200, 4, words.data()), FENRA_SUCCESS);
  std::vector<u32> back(4, 0);
  ASSERT_EQ(fenra_aq_alternate_read_indirect(hw(0), 200, 4, back.data()), FENRA_SUCCESS);
  EXPECT_EQ(back, words);

  // Makes the next 0x0902 command come back with firmware error 2. The outputs get marker values
  // first, to show that the failed read does not store into them.
  AnswerNext(0x0902, 2);
  dword15 = 0x1234;
  valid15 = 0x55;
  EXPECT_EQ(fenra_read_pf_altram_words(hw(1), &dword15, &dword14, &valid14, &valid15),
            FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(dword15, 0x1234u);
  EXPECT_EQ(valid15, 0x55);
}

// The set-up marks each PF's block, then closes the writes; a failed write
// does not stop the others, and the result is the close's.
TEST_F(FenraRssAltTest, AlternateStructureForTwoPfs) {
  ASSERT_NO_FATAL_FAILURE(Bring("FenraA4"));
  ASSERT_EQ(fenra_configure_alternate_structure(hw(), 2), FENRA_SUCCESS);
  auto log = TakeLog();
  ASSERT_EQ(log.size(), 3u);
  // Per PF: address 64 * pf + 13 with the value 0x80000000 | (pf + 1), then address 64 * pf + 12
  // with 0x80000000. For PF 1 that gives 77, 0x80000002, 76, 0x80000000.
  const u32 expected[2][4] = {{13, 0x80000001, 12, 0x80000000}, {77, 0x80000002, 76, 0x80000000}};
  for (unsigned pf = 0; pf < 2; pf++) {
    const sim::aq::Descriptor& d = log[pf].desc;
    EXPECT_EQ(d.opcode(), 0x0900);
    for (unsigned w = 0; w < 4; w++)
      EXPECT_EQ(d.Get32(16 + 4 * w), expected[pf][w]) << pf << " " << w;
  }
  EXPECT_EQ(log[2].desc.opcode(), 0x0904);
  EXPECT_EQ(log[2].desc.Get8(16), 0);
  {
    // The AltRAM map belongs to the shared model state and is read under its mutex. The inner
    // scope releases the lock before the test sends further commands.
    std::lock_guard lock(model().shared().mu);
    EXPECT_EQ(model().shared().altram.at(77), 0x80000002u);
  }

  // The injected error hits the first PF's write alone. The close still succeeds, so the whole
  // set-up reports success.
  AnswerNext(0x0900, 2);
  EXPECT_EQ(fenra_configure_alternate_structure(hw(), 2), FENRA_SUCCESS);
  log = TakeLog();
  ASSERT_EQ(log.size(), 3u) << "the second PF is written after the first failed";
  EXPECT_EQ(log[1].desc.Get32(16), 77u);

  AnswerNext(0x0904, 5);
  EXPECT_EQ(fenra_configure_alternate_structure(hw(), 1), FENRA_ERR_ADMIN_QUEUE_ERROR);
}

// What the set-up reports on each path: every write and the close, the
// firmware's code when it refuses, the status when the queue fails.
TEST_F(FenraRssAltTest, AlternateStructureMessages) {
  ASSERT_NO_FATAL_FAILURE(Bring("FenraA4"));
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  naltest::TakeDebugText();
  const std::string fn = "fenra_configure_alternate_structure: ";
  // Finds the lines in order and lets other output stand between them. Each search starts after
  // the previous hit, so a repeated line must really appear again, and the added newline stops a
  // longer line from matching by its beginning. Taking the text also empties it, so each call sees
  // just the messages since the last one.
  auto expect_lines = [&](const std::vector<std::string>& lines) {
    const std::string text = naltest::TakeDebugText();
    size_t at = 0;
    for (const std::string& line : lines) {
      const size_t found = text.find(fn + line + "\n", at);
      EXPECT_NE(found, std::string::npos) << line << " in\n" << text;
      if (found != std::string::npos) at = found + 1;
    }
  };
  ASSERT_EQ(fenra_configure_alternate_structure(hw(), 2), FENRA_SUCCESS);
  expect_lines({"Start alt ram config for 2 pfs", "AQ command sent Status : Success",
                "PF[0], after alternate_set_outer _vlan_user_priority , status = 0x0",
                "AQ command sent Status : Success",
                "PF[1], after alternate_set_outer _vlan_user_priority , status = 0x0",
                "AQ command sent Status : Success", "end atr ram config , status = 0x0"});

  AnswerNext(0x0900, 2);
  AnswerNext(0x0904, 5);
  (void)fenra_configure_alternate_structure(hw(), 1);
  // 0xffffffcb is -53 printed as 32 bits. It is the close's status, in line with the rule that the
  // close decides the result.
  expect_lines({"AQ command set outer vlan tag priority failed Opcode 900 AQ Error: 2",
                "AQ command alternate_write_done failed Opcode 904 AQ Error: 5",
                "end atr ram config , status = 0xffffffcb"});

  // With the send queue shut down the commands never reach the firmware, so the messages carry the
  // driver's status instead of a firmware error code.
  ASSERT_EQ(fenra_shutdown_asq(hw()), FENRA_SUCCESS);
  EXPECT_EQ(fenra_configure_alternate_structure(hw(), 1), FENRA_ERR_QUEUE_EMPTY);
  expect_lines({"AQ command set outer vlan tag priority failed Opcode 900 Status: -32",
                "AQ command alternate_write_done failed Opcode 904 Status: -32"});
}

// Write done reports whether the firmware wants a reset for what changed.
TEST_F(FenraRssAltTest, WriteDoneReportsResetNeeded) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  u8 reset = 0xFF;
  // The second address 0xFFFFFFFF marks that half of the command as not used, so the command
  // changes dword 5 alone.
  ASSERT_EQ(fenra_aq_alternate_write(hw(), 5, 9, 0xFFFFFFFF, 0), FENRA_SUCCESS);
  ASSERT_EQ(fenra_aq_alternate_write_done(hw(), 0, &reset), FENRA_SUCCESS);
  EXPECT_EQ(reset, 1);
  // Writes the same 9 again. The stored value does not change, so the close asks for no reset this
  // time.
  ASSERT_EQ(fenra_aq_alternate_write(hw(), 5, 9, 0xFFFFFFFF, 0), FENRA_SUCCESS);
  ASSERT_EQ(fenra_aq_alternate_write_done(hw(), 0, &reset), FENRA_SUCCESS);
  EXPECT_EQ(reset, 0);
}

TEST_F(FenraRssAltTest, MultiFunctionStartUpOnlyOnPf0InMode1) {
  ASSERT_NO_FATAL_FAILURE(Bring("FenraA4"));
  ASSERT_NO_FATAL_FAILURE(BringFunction(1));
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  naltest::TakeDebugText();
  // On a PF other than 0 there is nothing to do and the call succeeds. PF 0 in a mode other than 1
  // gets a configuration error instead. Neither may send a command.
  EXPECT_EQ(fenra_init_mfp_altram(hw(1), 1), FENRA_SUCCESS);
  EXPECT_EQ(fenra_init_mfp_altram(hw(0), 2), FENRA_ERR_CONFIG);
  ExpectNothingSent();
  EXPECT_EQ(naltest::TakeDebugText().find("MFP Flex10"), std::string::npos)
      << "neither looked at the Flex10 mode";
}

// The firmware refuses an indirect AltRAM transfer whose count its buffer
// cannot hold (sent by hand: the builders never send one).
TEST_F(FenraRssAltTest, FirmwareRefusesAnIndirectCountPastItsBuffer) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  for (u16 opcode : {u16{0x0901}, u16{0x0903}}) {
    // Count 8 means 8 dwords, 32 bytes, while the buffer has 16. The builders derive the length
    // from the count, so this mismatch has to be put together by hand.
    fenra_aq_desc desc;
    fenra_fill_default_direct_cmd_desc(&desc, opcode);
    desc.flags |= FENRA_AQ_FLAG_BUF | FENRA_AQ_FLAG_RD;
    fenra_desc_put32(&desc, 16, 0);
    fenra_desc_put32(&desc, 20, 8);
    std::vector<u8> buffer(16, 0x11);
    EXPECT_EQ(fenra_aq_send_command(hw(), &desc, buffer.data(), 16, nullptr),
              FENRA_ERR_ADMIN_QUEUE_ERROR);
    // Neither direction may move part of the data: the buffer keeps its fill after the refused
    // read, and the AltRAM is still empty after the refused write.
    EXPECT_EQ(buffer, std::vector<u8>(16, 0x11));
  }
  std::lock_guard lock(model().shared().mu);
  EXPECT_TRUE(model().shared().altram.empty());
}

// The multi-function start-up in the Flex10 mode: the set-up for the PF
// count the adapter reports, a core reset with the admin queue off, waited
// for, and the queue back on.
class FenraMfpTest : public FenraRssAltTest {
 protected:
  void SetUp() override {
    FenraRssAltTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Bring("FenraA4"));
    for (u32 offset : {0x1C0AB4u, 0xBE4C0u, 0xB8190u, 0xB6008u}) {
      if (!regs().HasRegisterAt(offset))
        GTEST_SKIP() << "the reset and set-up registers are not modelled";
    }
    // 0xE2 has bits set above the five-bit count, so the start-up gets 2 only if it masks: 0xE2 &
    // 0x1F = 2.
    regs().Poke(0x1C0AB4, 0xE0 | 2);  // two PFs
    regs().Poke(0xBE4C0, 0x2);        // Flex10
    // Registers reached directly (a debug firmware): the core-reset
    // request does not need the admin queue the start-up turns off.
    hw()->direct_register_access = 1;
    NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
    naltest::TakeDebugText();
  }
  // The admin queue answers again.
  void ExpectQueueBack() {
    // Dword 13 holds the 0x80000001 that the set-up wrote for PF 0. Call this only after a
    // start-up whose first write went through; the value also shows that the AltRAM outlived
    // whatever reset was made.
    u32 value = 0;
    EXPECT_EQ(fenra_aq_alternate_read(hw(), 13, &value, 0xFFFFFFFF, nullptr), FENRA_SUCCESS);
    EXPECT_EQ(value, 0x80000001u);
  }
};

// The register writes reaching the adapter, recorded on their way.
std::vector<std::pair<u32, u32>> g_writes;
// Passes every write on, so the adapter behaves as without the recording. The hook is a plain
// function pointer that cannot carry state, hence the global list.
NAL_STATUS RecordingWrite(NAL_ADAPTER_HANDLE handle, u32 offset, u32 value) {
  g_writes.emplace_back(offset, value);
  return _NalFenraWriteMacRegister32(handle, offset, value);
}

TEST_F(FenraMfpTest, SetsUpResetsAndResumes) {
  // The list outlives a test, so it is emptied before recording starts.
  g_writes.clear();
  adapter()->NalInterface.WriteMacRegister32 = RecordingWrite;
  const u64 start = NowNs();
  EXPECT_EQ(fenra_init_mfp_altram(hw(), 1), FENRA_SUCCESS);
  // 1000 ms plus 2 * 100 ms makes 1200 ms. The time is read from the fixture's clock before and
  // after the call.
  EXPECT_GE(NowNs() - start, 1200ull * 1000 * 1000) << "1 s after the request, 100 ms twice";
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].desc.Get32(16), 77u);
  EXPECT_EQ(log[2].desc.opcode(), 0x0904);
  EXPECT_NE(regs().Peek(0xB6008) & 0x8, 0u);
  const std::string text = naltest::TakeDebugText();
  EXPECT_NE(text.find("MFP Flex10 mode enabled"), std::string::npos);
  EXPECT_NE(text.find("wait for CoreR done #"), std::string::npos);
  // Looks for the request among the recorded writes, so the check does not depend on the request
  // bit still being set once the reset is over.
  EXPECT_NE(std::find(g_writes.begin(), g_writes.end(), std::pair<u32, u32>{0xB8190, 1}),
            g_writes.end())
      << "the core reset requested";
  ExpectQueueBack();
}

TEST_F(FenraMfpTest, CoreResetNeverDoneTimesOut) {
  model().faults().Set("reset.uld_stuck", 0x08);
  const u64 start = NowNs();
  EXPECT_EQ(fenra_init_mfp_altram(hw(), 1), FENRA_ERR_TIMEOUT);
  // 102 polls have 101 gaps of 50 ms between them: 1000 + 5050 + 200 = 6250 ms as the lower bound.
  EXPECT_GE(NowNs() - start, (1000ull + 101 * 50 + 200) * 1000 * 1000)
      << "102 polls 50 ms apart after the 1 s sleep";
  EXPECT_NE(naltest::TakeDebugText().find("wait for Reset done timeout"), std::string::npos);
  model().faults().Clear("reset.uld_stuck");
  TakeLog();
  // A time-out must not leave the admin queue off: the start-up turns it back on before it returns
  // its error.
  ExpectQueueBack();
}

// The PF count is bits 0-4 of its register.
TEST_F(FenraMfpTest, PfCountIsFiveBits) {
  // 0x31 & 0x1F = 17. The extra 0x20 is the first bit above the field, so a mask one bit too wide
  // would give 49 PFs.
  regs().Poke(0x1C0AB4, 0x20 | 0x11);
  EXPECT_EQ(fenra_init_mfp_altram(hw(), 1), FENRA_SUCCESS);
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 18u) << "17 blocks and the close";
  // The log counts from 0, so entry 16 is the seventeenth PF's write, at 16 * 64 + 13 = 1037.
  EXPECT_EQ(log[16].desc.Get32(16), 16u * 64 + 13);
}

// A failed set-up ends the start-up before the queue goes off.
TEST_F(FenraMfpTest, FailedSetUpStopsBeforeTheReset) {
  // The close is the command that fails, because its status alone decides the set-up's result. The
  // PF writes before it do go through, which ExpectQueueBack relies on.
  AnswerNext(0x0904, 5);
  const u64 start = NowNs();
  EXPECT_EQ(fenra_init_mfp_altram(hw(), 1), FENRA_ERR_ADMIN_QUEUE_ERROR);
  // The wait after a reset request alone takes 1 s, so a shorter run proves that it was not
  // entered.
  EXPECT_LT(NowNs() - start, 1000ull * 1000 * 1000) << "no reset waited for";
  EXPECT_EQ(TakeLog().size(), 3u);
  EXPECT_EQ(naltest::TakeDebugText().find("CoreR"), std::string::npos);
  ExpectQueueBack();
}

// In direct programming mode the reset request goes through the admin
// queue, which is off: the request fails, nothing waits for a reset that
// was not requested, and the queue comes back.
TEST_F(FenraMfpTest, ResetRequestThroughTheDisabledQueueFails) {
  // Takes back the direct access that SetUp turned on, so that the programming mode decides how
  // the register is written.
  hw()->direct_register_access = 0;
  adapter()->NalInterface.GetFlashProgrammingMode = [](NAL_ADAPTER_HANDLE) {
    return NAL_FLASH_MODE_DIRECT;
  };
  const u64 start = NowNs();
  EXPECT_EQ(fenra_init_mfp_altram(hw(), 1), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_LT(NowNs() - start, 1000ull * 1000 * 1000) << "no wait for the reset";
  // The request bit stays clear: the write did not reach the register by another way.
  EXPECT_EQ(regs().Peek(0xB8190) & 1, 0u);
  TakeLog();
  ExpectQueueBack();
}

}  // namespace fenra_rss_alt_test
