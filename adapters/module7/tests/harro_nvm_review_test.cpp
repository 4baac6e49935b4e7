// Further checks of the NVM access from a reader's review: the component
// table's two answer bytes and its null output, the NVM given back after a
// word read, the blank flag cleared by a good flash, and the features
// record's size bound and its exact request.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "harro_family.h"
#include "harro_nvm.h"
#include "sim/models/harro_nvm.h"

namespace harro_nvm_review_test {
namespace {

using harrofamily::HarroTest;
namespace h = sim::harro;

class HarroNvmReview : public HarroTest {
 protected:
  void Start(nlohmann::json params = nlohmann::json::object()) {
    StartMachine(params);
    ASSERT_TRUE(started());
    InitAdminQueue();
    ASSERT_EQ(harro_init_nvm(hw()), HARRO_SUCCESS);
    TakeLog();
  }
  std::vector<u16> Opcodes() {
    std::vector<u16> out;
    for (const auto& c : TakeLog()) out.push_back(c.desc.opcode());
    return out;
  }
};

// The response and its code come from answer bytes 16 and 17; a missing
// output is refused before anything is sent.
TEST_F(HarroNvmReview, ComponentTableAnswerBytes) {
  Start({{"nvm_component_answer", 0x0201}});
  u8 table[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  u8 response = 0xEE, code = 0xEE;
  ASSERT_EQ(harro_nvm_pass_component_table(hw(), table, sizeof(table), 3, &response, &code, nullptr),
            HARRO_SUCCESS);
  EXPECT_EQ(response, 1);
  EXPECT_EQ(code, 2);
  TakeLog();
  EXPECT_EQ(harro_nvm_pass_component_table(hw(), table, sizeof(table), 3, &response, nullptr, nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  EXPECT_TRUE(TakeLog().empty());
}

// A word read takes the NVM for reading and gives it back.
TEST_F(HarroNvmReview, WordReadGivesTheNvmBack) {
  Start();
  u16 word = 0;
  ASSERT_EQ(harro_nvm_read_word(hw(), 0x40, &word), HARRO_SUCCESS);
  EXPECT_EQ(Opcodes(), (std::vector<u16>{0x0008, 0x0701, 0x0009}));
  u16 words = 4;
  u16 buf[4] = {};
  ASSERT_EQ(harro_nvm_read_buf(hw(), 0x40, &words, buf), HARRO_SUCCESS);
  EXPECT_EQ(Opcodes(), (std::vector<u16>{0x0008, 0x0701, 0x0009}));
}

// A good flash clears a blank flag left from before.
TEST_F(HarroNvmReview, GoodFlashClearsTheBlankFlag) {
  Start();
  hw()->nvm.blank_nvm_mode = 1;
  ASSERT_EQ(harro_init_nvm(hw()), HARRO_SUCCESS);
  EXPECT_EQ(hw()->nvm.blank_nvm_mode, 0);
}

// The features record needs 16 bytes: 15 are refused, 16 take it.
TEST_F(HarroNvmReview, FeaturesRecordNeedsSixteenBytes) {
  Start();
  const u32 id = u32{hw()->device_id} << 16;
  u8 data[16];
  harro_nvm_access_cmd cmd = {11, id | 0xF0E, 0, 15};
  EXPECT_EQ(harro_handle_nvm_access(hw(), &cmd, data), HARRO_ERR_NO_MEMORY);
  cmd.data_size = 16;
  std::memset(data, 0xEE, sizeof(data));
  ASSERT_EQ(harro_handle_nvm_access(hw(), &cmd, data), HARRO_SUCCESS);
  EXPECT_EQ(data[1], 5);
  EXPECT_EQ(data[2], 16);
  EXPECT_EQ(data[4], 2);
  // Module 14 at offset 0 with other flags is no features request: a
  // register read of module 14, refused.
  cmd = {11, id | 0x10E, 0, 16};
  EXPECT_EQ(harro_handle_nvm_access(hw(), &cmd, data), HARRO_ERR_INVALID_PARAMETER);
  cmd = {11, id | 0xF0D, 0, 16};
  EXPECT_EQ(harro_handle_nvm_access(hw(), &cmd, data), HARRO_ERR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace harro_nvm_review_test
