// The LLDP and DCB commands on the simulated adapter: the descriptors they
// send, the refusals that send nothing, the firmware-version gates, and the
// answers the code hands back (MIB lengths, the restore setting).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fenra_command_fixture.h"
#include "fenra_lldp.h"
#include "nal_test_support.h"

namespace fenra_lldp_test {

using fenracmd::Expect;

std::vector<u8> g_buffer(1024);

struct BuilderCase {
  const char* name;
  std::function<fenra_status(fenra_hw*)> send;
  Expect expect;
};
void PrintTo(const BuilderCase& c, std::ostream* os) {
  *os << c.name;
}

const BuilderCase kBuilders[] = {
    {"GetMibTypeByte",
     [](fenra_hw* hw) {
       u16 local = 0, remote = 0;
       return fenra_aq_get_lldp_mib(hw, 3, 5, g_buffer.data(), 64, &local, &remote, nullptr);
     },
     {0x0A00, 0x3000, 64, {{16, 1, 0x0D}}}},
    {"GetMibLarge",
     [](fenra_hw* hw) {
       return fenra_aq_get_lldp_mib(hw, 1, 0, g_buffer.data(), 600, nullptr, nullptr, nullptr);
     },
     {0x0A00, 0x3200, 600, {{16, 1, 0x04}}}},
    {"MibEventsOff",
     [](fenra_hw* hw) { return fenra_aq_lldp_mib_events_0a01(hw, false, nullptr); },
     {0x0A01, 0x2000, 0, {{16, 1, 0x01}}}},
    {"MibEventsOn",
     [](fenra_hw* hw) { return fenra_aq_lldp_mib_events_0a01(hw, true, nullptr); },
     {0x0A01, 0x2000, 0, {{16, 1, 0x00}}}},
    {"AddTlv",
     [](fenra_hw* hw) {
       return fenra_aq_add_lldp_tlv(hw, 2, g_buffer.data(), 32, 10, nullptr, nullptr);
     },
     {0x0A02, 0x3400, 32, {{16, 1, 0x08}, {18, 2, 10}}}},
    {"UpdateTlv",
     [](fenra_hw* hw) {
       return fenra_aq_update_lldp_tlv(hw, 1, g_buffer.data(), 600, 6, 8, 4, nullptr, nullptr);
     },
     {0x0A03, 0x3600, 600, {{16, 1, 0x04}, {18, 2, 6}, {20, 2, 4}, {22, 2, 8}}}},
    {"DeleteTlv",
     [](fenra_hw* hw) {
       return fenra_aq_delete_lldp_tlv(hw, 0, g_buffer.data(), 16, 6, nullptr, nullptr);
     },
     {0x0A04, 0x3400, 16, {{16, 1, 0x00}, {18, 2, 6}}}},
    {"StopShutdownPersistent",
     [](fenra_hw* hw) { return fenra_aq_stop_lldp(hw, true, true, nullptr); },
     {0x0A05, 0x2000, 0, {{16, 1, 0x03}}}},
    {"StopPersistentOnly",
     [](fenra_hw* hw) { return fenra_aq_stop_lldp(hw, false, true, nullptr); },
     {0x0A05, 0x2000, 0, {{16, 1, 0x02}}}},
    {"Start",
     [](fenra_hw* hw) { return fenra_aq_start_lldp(hw, false, nullptr); },
     {0x0A06, 0x2000, 0, {{16, 1, 0x01}}}},
    {"StartPersistent",
     [](fenra_hw* hw) { return fenra_aq_start_lldp(hw, true, nullptr); },
     {0x0A06, 0x2000, 0, {{16, 1, 0x03}}}},
    {"ReadNeverLarge",
     [](fenra_hw* hw) { return fenra_aq_lldp_read_0a07(hw, g_buffer.data(), 600, nullptr); },
     {0x0A07, 0x3000, 600, {}}},
    {"SetMib",
     [](fenra_hw* hw) { return fenra_aq_set_lldp_mib(hw, 2, g_buffer.data(), 40, nullptr); },
     {0x0A08, 0x3400, 40, {{16, 1, 2}, {18, 2, 40}}}},
    {"Lldp0A09",
     [](fenra_hw* hw) { return fenra_aq_lldp_0a09(hw, true, nullptr); },
     {0x0A09, 0x2000, 0, {{16, 1, 1}}}},
    {"RestoreDefault",
     [](fenra_hw* hw) {
       u8 setting = 0;
       return fenra_aq_restore_lldp(hw, &setting, true, nullptr);
     },
     {0x0A0A, 0x2000, 0, {{16, 1, 0x01}}}},
    {"Dcb0301Request",
     [](fenra_hw* hw) {
       u8 result = 0;
       return fenra_aq_dcb_0301(hw, 0x5A, true, &result, nullptr);
     },
     {0x0301, 0x2000, 0, {{16, 1, 0x5A}, {17, 1, 0x80}}}},
    {"Dcb0302",
     [](fenra_hw* hw) { return fenra_aq_dcb_0302(hw, nullptr); },
     {0x0302, 0x2000, 0, {{16, 4, 0}}}},
    {"Dcb0303Enable",
     [](fenra_hw* hw) { return fenra_aq_dcb_0303(hw, true, nullptr); },
     {0x0303, 0x2000, 0, {{16, 1, 1}, {17, 1, 1}}}},
};

class FenraLldpBuilderTest : public fenracmd::CommandTest,
                             public testing::WithParamInterface<BuilderCase> {};

TEST_P(FenraLldpBuilderTest, SendsItsDescriptor) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  const BuilderCase& c = GetParam();
  // What went out, whatever the firmware made of it.
  (void)c.send(hw());
  ExpectLastSent(c.expect);
}

INSTANTIATE_TEST_SUITE_P(Builders, FenraLldpBuilderTest, testing::ValuesIn(kBuilders),
                         [](const auto& info) { return std::string(info.param.name); });

class FenraLldpTest : public fenracmd::CommandTest {};

TEST_F(FenraLldpTest, MissingArgumentsSendNothing) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  u8* b = g_buffer.data();
  const std::function<fenra_status()> calls[] = {
      [&] { return fenra_aq_get_lldp_mib(hw(), 0, 0, nullptr, 64, nullptr, nullptr, nullptr); },
      [&] { return fenra_aq_get_lldp_mib(hw(), 0, 0, b, 0, nullptr, nullptr, nullptr); },
      [&] { return fenra_aq_set_lldp_mib(hw(), 0, nullptr, 8, nullptr); },
      [&] { return fenra_aq_set_lldp_mib(hw(), 0, b, 0, nullptr); },
      [&] { return fenra_aq_lldp_read_0a07(hw(), nullptr, 8, nullptr); },
      [&] { return fenra_aq_lldp_read_0a07(hw(), b, 0, nullptr); },
      [&] { return fenra_aq_add_lldp_tlv(hw(), 0, b, 8, 0, nullptr, nullptr); },
      [&] { return fenra_aq_add_lldp_tlv(hw(), 0, nullptr, 8, 4, nullptr, nullptr); },
      [&] { return fenra_aq_add_lldp_tlv(hw(), 0, b, 0, 4, nullptr, nullptr); },
      [&] { return fenra_aq_update_lldp_tlv(hw(), 0, nullptr, 8, 2, 2, 2, nullptr, nullptr); },
      [&] { return fenra_aq_update_lldp_tlv(hw(), 0, b, 0, 2, 2, 2, nullptr, nullptr); },
      [&] { return fenra_aq_update_lldp_tlv(hw(), 0, b, 8, 0, 2, 2, nullptr, nullptr); },
      [&] { return fenra_aq_update_lldp_tlv(hw(), 0, b, 8, 2, 0, 2, nullptr, nullptr); },
      [&] { return fenra_aq_update_lldp_tlv(hw(), 0, b, 8, 2, 2, 0, nullptr, nullptr); },
      [&] { return fenra_aq_delete_lldp_tlv(hw(), 0, nullptr, 8, 2, nullptr, nullptr); },
      [&] { return fenra_aq_delete_lldp_tlv(hw(), 0, b, 0, 2, nullptr, nullptr); },
  };
  for (size_t i = 0; i < std::size(calls); i++) {
    EXPECT_EQ(calls[i](), FENRA_ERR_PARAM) << "call " << i;
  }
  ExpectNothingSent();
}

// Persistent stop and start and the restore need API 1.8; before it the
// plain commands go out (or, for the restore, nothing) with a message.
TEST_F(FenraLldpTest, PersistenceNeedsApi18) {
  ASSERT_NO_FATAL_FAILURE(Bring("FenraA", {{"api_minor", 7u}}));
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  naltest::TakeDebugText();
  EXPECT_EQ(fenra_aq_stop_lldp(hw(), true, true, nullptr), FENRA_SUCCESS);
  ExpectLastSent({0x0A05, 0x2000, 0, {{16, 1, 0x01}}});
  EXPECT_EQ(fenra_aq_start_lldp(hw(), true, nullptr), FENRA_SUCCESS);
  ExpectLastSent({0x0A06, 0x2000, 0, {{16, 1, 0x01}}});
  u8 setting = 0xAA;
  EXPECT_EQ(fenra_aq_restore_lldp(hw(), &setting, true, nullptr), FENRA_ERR_DEVICE_NOT_SUPPORTED);
  ExpectNothingSent();
  EXPECT_EQ(setting, 0xAA);
  const std::string text = naltest::TakeDebugText();
  EXPECT_NE(text.find("Persistent Stop LLDP not supported by current FW version."),
            std::string::npos);
  EXPECT_NE(text.find("Persistent Start LLDP not supported by current FW version."),
            std::string::npos);
  EXPECT_NE(text.find("Restore LLDP not supported by current FW version."), std::string::npos);

  CloseBoard();
  ASSERT_NO_FATAL_FAILURE(Bring("FenraA", {{"api_minor", 8u}}));
  EXPECT_EQ(fenra_aq_start_lldp(hw(), true, nullptr), FENRA_SUCCESS);
  ExpectLastSent({0x0A06, 0x2000, 0, {{16, 1, 0x03}}});
}

// The third DCB command needs the stoppable agent: API 1.7 on FenraA, 1.6
// on FenraB.
TEST_F(FenraLldpTest, Dcb0303ByMacTypeAndApi) {
  struct Case {
    const char* board;
    unsigned api_minor;
    fenra_status status;
  };
  for (const Case& c :
       {Case{"FenraA", 6, FENRA_ERR_DEVICE_NOT_SUPPORTED}, Case{"FenraA", 7, FENRA_SUCCESS},
        Case{"FenraB", 5, FENRA_ERR_DEVICE_NOT_SUPPORTED}, Case{"FenraB", 6, FENRA_SUCCESS}}) {
    SCOPED_TRACE(testing::Message() << c.board << " API 1." << c.api_minor);
    ASSERT_NO_FATAL_FAILURE(Bring(c.board, {{"api_minor", c.api_minor}}));
    EXPECT_EQ(fenra_aq_dcb_0303(hw(), false, nullptr), c.status);
    if (c.status == FENRA_SUCCESS) {
      ExpectLastSent({0x0303, 0x2000, 0, {{16, 2, 0}}});
    } else {
      ExpectNothingSent();
    }
    CloseBoard();
  }
}

// The TLV commands report the MIB's new length from the answer's datalen;
// the MIB read reports both lengths; a refused edit leaves the caller's
// length alone.
TEST_F(FenraLldpTest, MibLengthsFollowTheTlvEdits) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  std::vector<u8> tlv = {0x02, 0x07, 0x04, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  u16 length = 0;
  ASSERT_EQ(
      fenra_aq_add_lldp_tlv(hw(), 0, tlv.data(), static_cast<u16>(tlv.size()), 9, &length, nullptr),
      FENRA_SUCCESS);
  EXPECT_EQ(length, 9);
  std::vector<u8> second = {0x04, 0x04, 0x05, 0x01, 0x02, 0x03};
  ASSERT_EQ(fenra_aq_add_lldp_tlv(hw(), 0, second.data(), 6, 6, &length, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(length, 15);
  std::vector<u8> longer = {0x04, 0x06, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05};
  ASSERT_EQ(fenra_aq_update_lldp_tlv(hw(), 0, longer.data(), 8, 6, 8, 9, &length, nullptr),
            FENRA_SUCCESS);
  EXPECT_EQ(length, 17);
  ASSERT_EQ(fenra_aq_delete_lldp_tlv(hw(), 0, tlv.data(), 9, 9, &length, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(fenra_aq_delete_lldp_tlv(hw(), 0, tlv.data(), 9, 9, &length, nullptr),
            FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(length, 8);

  std::vector<u8> mib(64, 0xEE);
  u16 local = 0, remote = 0xFFFF;
  ASSERT_EQ(fenra_aq_get_lldp_mib(hw(), 0, 0, mib.data(), 64, &local, &remote, nullptr),
            FENRA_SUCCESS);
  EXPECT_EQ(local, 8);
  EXPECT_EQ(remote, 0);
  EXPECT_TRUE(std::equal(longer.begin(), longer.end(), mib.begin()));
}

// The restore hands back the firmware's persistent setting.
TEST_F(FenraLldpTest, RestoreReportsTheSetting) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  ASSERT_EQ(fenra_aq_stop_lldp(hw(), true, true, nullptr), FENRA_SUCCESS);
  u8 setting = 0xAA;
  ASSERT_EQ(fenra_aq_restore_lldp(hw(), &setting, false, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(setting, 0);
  ASSERT_EQ(fenra_aq_restore_lldp(hw(), &setting, true, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(setting, 1);
  u8 result = 0;
  ASSERT_EQ(fenra_aq_dcb_0301(hw(), 0x3C, false, &result, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(result, 0x3C);

  // A refused restore still hands back the answer's bit 0 (here the
  // request the refusal carries back).
  AnswerNext(0x0A0A, 2);
  setting = 0xAA;
  EXPECT_EQ(fenra_aq_restore_lldp(hw(), &setting, true, nullptr), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(setting, 1);
}

}  // namespace fenra_lldp_test
