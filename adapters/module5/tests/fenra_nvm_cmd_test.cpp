// The NVM and configuration commands on the simulated adapter: what each
// builder sends (the firmware's command log), the argument refusals that
// send nothing, and the answers the code acts on.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "fenra_command_fixture.h"
#include "fenra_nvm_cmd.h"
#include "nal_test_support.h"

namespace fenra_nvm_cmd_test {

using fenracmd::Expect;

class FenraNvmCmdTest : public fenracmd::CommandTest {};

struct BuilderCase {
  const char* name;
  std::function<fenra_status(fenra_hw*)> send;
  Expect expect;
};
void PrintTo(const BuilderCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<u8> g_buffer(600);

const BuilderCase kBuilders[] = {
    {"ReadAtLastOffset",
     [](fenra_hw* hw) {
       return fenra_aq_read_nvm(hw, 0x48, 0xFFFFFE, 2, g_buffer.data(), true, nullptr);
     },
     {0x0701, 0x3000, 2, {{16, 1, 0x01}, {17, 1, 0x48}, {18, 2, 2}, {20, 4, 0xFFFFFE}}}},
    {"ReadLarge",
     [](fenra_hw* hw) {
       return fenra_aq_read_nvm(hw, 0, 0x100, 513, g_buffer.data(), false, nullptr);
     },
     {0x0701, 0x3200, 513, {{16, 1, 0x00}, {17, 1, 0}, {18, 2, 513}, {20, 4, 0x100}}}},
    {"ReadOf512IsNotLarge",
     [](fenra_hw* hw) { return fenra_aq_read_nvm(hw, 0, 0, 512, g_buffer.data(), true, nullptr); },
     {0x0701, 0x3000, 512, {{18, 2, 512}}}},
    {"Erase",
     [](fenra_hw* hw) { return fenra_aq_erase_nvm(hw, 0x12, 0x2000, 0x1000, true, nullptr); },
     {0x0702,
      0x2000,
      0,
      {{16, 1, 0x01}, {17, 1, 0x12}, {18, 2, 0x1000}, {20, 4, 0x2000}, {24, 4, 0}, {28, 4, 0}}}},
    {"EraseNotLast",
     [](fenra_hw* hw) { return fenra_aq_erase_nvm(hw, 0x12, 0, 2, false, nullptr); },
     {0x0702, 0x2000, 0, {{16, 1, 0x00}}}},
    {"UpdateLarge",
     [](fenra_hw* hw) {
       return fenra_aq_update_nvm(hw, 0x05, 0x40, 513, g_buffer.data(), true, 0, nullptr);
     },
     {0x0703, 0x3600, 513, {{16, 1, 0x01}, {17, 1, 0x05}, {18, 2, 513}, {20, 4, 0x40}}}},
    {"RearrangeKeepsOnlyRequestBits",
     [](fenra_hw* hw) { return fenra_aq_rearrange_nvm(hw, 0xFF, nullptr); },
     {0x0703, 0x2000, 0, {{16, 4, 0x60}, {20, 4, 0}}}},
    {"ReadConfigWithHighFieldId",
     [](fenra_hw* hw) {
       u16 count = 0;
       return fenra_aq_read_nvm_config(hw, 0x02, 0x12345678, g_buffer.data(), 600, &count, nullptr);
     },
     {0x0704, 0x3200, 600, {{16, 1, 0x02}, {20, 2, 0x5678}, {22, 2, 0x1234}}}},
    {"ReadConfigLowFieldIdOnly",
     [](fenra_hw* hw) {
       u16 count = 0;
       return fenra_aq_read_nvm_config(hw, 0x01, 0x12345678, g_buffer.data(), 12, &count, nullptr);
     },
     {0x0704, 0x3000, 12, {{16, 1, 0x01}, {20, 2, 0x5678}, {22, 2, 0}}}},
    {"WriteConfig",
     [](fenra_hw* hw) {
       return fenra_aq_write_nvm_config(hw, 0x02, g_buffer.data(), 12, 2, nullptr);
     },
     {0x0705, 0x3400, 12, {{16, 1, 0x02}, {18, 2, 2}}}},
    {"Progress",
     [](fenra_hw* hw) {
       u8 progress = 0;
       return fenra_aq_nvm_progress(hw, &progress, nullptr);
     },
     {0x0706, 0x2000, 0, {{16, 4, 0}, {20, 4, 0}}}},
    {"MinimalSecurityRevision",
     [](fenra_hw* hw) {
       return fenra_aq_update_minimal_security_revision(hw, 0x11, 0x22, 0xA5A5F00D, nullptr);
     },
     {0x0707, 0x2000, 0, {{16, 1, 0x11}, {17, 1, 0x22}, {18, 2, 0}, {20, 4, 0xA5A5F00D}}}},
    {"OemPostUpdate",
     [](fenra_hw* hw) { return fenra_aq_oem_post_update(hw, nullptr, 0, nullptr); },
     {0x0720, 0x2000, 0, {{16, 4, 0}, {20, 4, 0}, {24, 4, 0}, {28, 4, 0}}}},
};

class FenraNvmBuilderTest : public fenracmd::CommandTest,
                            public testing::WithParamInterface<BuilderCase> {};

TEST_P(FenraNvmBuilderTest, SendsItsDescriptor) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  const auto& c = GetParam();
  // What went out, whatever the firmware made of it.
  (void)c.send(hw());
  ExpectLastSent(c.expect);
}

INSTANTIATE_TEST_SUITE_P(Builders, FenraNvmBuilderTest, testing::ValuesIn(kBuilders),
                         [](const auto& info) { return std::string(info.param.name); });

// The update's preservation requests reach FenraB only.
TEST_F(FenraNvmCmdTest, UpdatePreservationOnFenraBOnly) {
  struct Case {
    const char* board;
    u8 preservation;
    u8 cmd_flags;
  };
  for (const Case& c : {Case{"FenraA", 1, 0x01}, Case{"FenraA", 2, 0x01}, Case{"FenraB", 1, 0x07},
                        Case{"FenraB", 2, 0x03}, Case{"FenraB", 3, 0x01}}) {
    SCOPED_TRACE(testing::Message() << c.board << " preservation " << int(c.preservation));
    ASSERT_NO_FATAL_FAILURE(Bring(c.board));
    (void)fenra_aq_update_nvm(hw(), 0, 0, 2, g_buffer.data(), true, c.preservation, nullptr);
    ExpectLastSent({0x0703, 0x3400, 2, {{16, 1, c.cmd_flags}}});
    CloseBoard();
  }
}

TEST_F(FenraNvmCmdTest, RefusedArgumentsSendNothing) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  EXPECT_EQ(fenra_aq_read_nvm(hw(), 0, 0x1000000, 2, g_buffer.data(), true, nullptr),
            FENRA_ERR_PARAM);
  EXPECT_EQ(fenra_aq_erase_nvm(hw(), 0, 0xFFFFFFFF, 2, true, nullptr), FENRA_ERR_PARAM);
  EXPECT_EQ(fenra_aq_update_nvm(hw(), 0, 0x1000000, 2, g_buffer.data(), true, 0, nullptr),
            FENRA_ERR_PARAM);
  EXPECT_EQ(fenra_aq_rearrange_nvm(hw(), 0x9F, nullptr), FENRA_ERR_PARAM);
  ExpectNothingSent();
}

// The progress byte comes back from the written-back descriptor even when
// the firmware refuses the command.
TEST_F(FenraNvmCmdTest, ProgressCopiedOnFailure) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  AnswerNext(0x0706, 7);
  u8 progress = 0xAA;
  EXPECT_EQ(fenra_aq_nvm_progress(hw(), &progress, nullptr), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(progress, 0);
  EXPECT_EQ(hw()->aq.asq_last_status, 7u);
}

TEST_F(FenraNvmCmdTest, OemPostUpdateNotImplementedOnlyForCode3) {
  // A firmware that runs OEM post update (the default one answers 3).
  ASSERT_NO_FATAL_FAILURE(Bring("FenraA", {{"oem_post_update", true}}));
  AnswerNext(0x0720, 3);
  EXPECT_EQ(fenra_aq_oem_post_update(hw(), nullptr, 0, nullptr), FENRA_NOT_IMPLEMENTED);
  AnswerNext(0x0720, 5);
  EXPECT_EQ(fenra_aq_oem_post_update(hw(), nullptr, 0, nullptr), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(hw()->aq.asq_last_status, 5u);
  EXPECT_EQ(fenra_aq_oem_post_update(hw(), nullptr, 0, nullptr), FENRA_SUCCESS);
}

// The configuration read reports the element count the firmware answers,
// and leaves it alone when the firmware refuses.
TEST_F(FenraNvmCmdTest, ConfigReadReportsTheElementCount) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  if (!firmware().Handles(0x0704))
    GTEST_SKIP() << "the firmware's configuration fields are not modelled";
  std::vector<u8> record(6, 0);
  u16 count = 0x7777;
  ASSERT_EQ(fenra_aq_read_nvm_config(hw(), 0x02, 0x0024, record.data(), 6, &count, nullptr),
            FENRA_SUCCESS);
  EXPECT_EQ(count, 1);
  AnswerNext(0x0704, 2);
  count = 0x7777;
  EXPECT_EQ(fenra_aq_read_nvm_config(hw(), 0x02, 0x0024, record.data(), 6, &count, nullptr),
            FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(count, 0x7777);
}

// A refused configuration read leaves the caller's element count alone
// (whatever part of the firmware answers the command).
TEST_F(FenraNvmCmdTest, RefusedConfigReadLeavesTheCount) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  std::vector<u8> record(6, 0);
  AnswerNext(0x0704, 2);
  u16 count = 0x7777;
  EXPECT_EQ(fenra_aq_read_nvm_config(hw(), 0x02, 0x0024, record.data(), 6, &count, nullptr),
            FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(count, 0x7777);
}

// The flash commands and the progress query trace their entry at the
// function-entry category.
TEST_F(FenraNvmCmdTest, FlashCommandsTraceTheirEntry) {
  ASSERT_NO_FATAL_FAILURE(Bring());
  struct Case {
    const char* name;
    std::function<fenra_status(fenra_hw*)> call;
  };
  const Case cases[] = {
      {"fenra_aq_read_nvm",
       [](fenra_hw* hw) { return fenra_aq_read_nvm(hw, 0, 0, 2, g_buffer.data(), true, nullptr); }},
      {"fenra_aq_erase_nvm",
       [](fenra_hw* hw) { return fenra_aq_erase_nvm(hw, 0, 0x1000000, 2, true, nullptr); }},
      {"fenra_aq_update_nvm",
       [](fenra_hw* hw) {
         return fenra_aq_update_nvm(hw, 0, 0, 2, g_buffer.data(), true, 0, nullptr);
       }},
      {"fenra_aq_rearrange_nvm", [](fenra_hw* hw) { return fenra_aq_rearrange_nvm(hw, 0, nullptr); }},
      {"fenra_aq_nvm_progress",
       [](fenra_hw* hw) { return fenra_aq_nvm_progress(hw, nullptr, nullptr); }},
  };
  NalSetDebugPrintMask(NAL_DEBUG_FUNCTION_ENTRY);
  for (const Case& c : cases) {
    naltest::TakeDebugText();
    (void)c.call(hw());
    EXPECT_NE(naltest::TakeDebugText().find(std::string("Entering ") + c.name + "\n"),
              std::string::npos)
        << c.name;
  }
  NalSetDebugPrintMask(0);
}

}  // namespace fenra_nvm_cmd_test
