// The Fenra module's admin-queue register write, reached through the
// core's _NalWriteMacRegister32ViaAq on an adapter of module 5.
#include <gtest/gtest.h>

#include <cstring>

#include "core_fixture.h"
#include "fenra_hw.h"
#include "nal_test_support.h"
#include "nalcodes.h"
#include "nalmodule.h"

namespace {
namespace fenra_aq_test {

// A minimal admin queue: it completes the debug register write into a
// register file and refuses every other opcode.
struct Record {
  u32 aq_registers[4] = {};
  u32 direct_writes = 0;
  NAL_STATUS answer = NAL_SUCCESS;
  NAL_FLASH_MODE mode = NAL_FLASH_MODE_DIRECT;
};
Record g;

NAL_STATUS AdminQueue(NAL_ADAPTER_HANDLE, void* descriptor, u32 size, void* buffer, u32 buffer_size,
                      u8) {
  u32 words[8];
  std::memcpy(words, descriptor, sizeof(words));
  if (size != 32 || buffer != nullptr || buffer_size != 0 || (words[0] >> 16) != 0xFF04 ||
      words[6] != 0) {
    return NAL_AQ_COMMAND_FAILED;
  }
  g.aq_registers[(words[5] >> 2) & 3] = words[7];
  return g.answer;
}

class FenraAqTest : public naltest::NalTest {
 protected:
  void SetUp() override {
    naltest::NalTest::SetUp();
    g = Record{};
    hw_.Adapter = adapter_.handle();
    adapter_->MacType = NAL_MODULE_FENRA << 16 | 1;
    adapter_->PrivateData = &hw_;
    adapter_.slots().SendAdminQCmd = AdminQueue;
    adapter_.slots().GetFlashProgrammingMode = [](NAL_ADAPTER_HANDLE) { return g.mode; };
    adapter_.slots().WriteMacRegister32 = [](NAL_ADAPTER_HANDLE, u32, u32) {
      g.direct_writes++;
      return NAL_SUCCESS;
    };
  }
  NAL_ADAPTER_HANDLE h() const { return adapter_.handle(); }
  coretest::TestAdapter adapter_;
  fenra_hw hw_ = {};
};

TEST_F(FenraAqTest, WritesThroughTheAdminQueueBelowTheLimit) {
  EXPECT_EQ(_NalWriteMacRegister32ViaAq(h(), 0x3FFFFC, 0xA5A5A5A5), NAL_SUCCESS);
  EXPECT_EQ(g.aq_registers[3], 0xA5A5A5A5u);
  EXPECT_EQ(_NalWriteMacRegister32ViaAq(h(), 0x400000, 1), NAL_INVALID_MAC_REGISTER);
  g.answer = NAL_AQ_COMMAND_TIMEOUT;
  EXPECT_EQ(_NalWriteMacRegister32ViaAq(h(), 0x8, 1), NAL_AQ_COMMAND_FAILED);
  EXPECT_EQ(g.direct_writes, 0u);
}

TEST_F(FenraAqTest, WritesDirectlyWhenAllowedOrProtectedOrWithoutARecord) {
  hw_.DirectRegisterAccess = 1;
  EXPECT_EQ(_NalWriteMacRegister32ViaAq(h(), 0x8, 1), NAL_SUCCESS);
  hw_.DirectRegisterAccess = 0;
  g.mode = NAL_FLASH_MODE_PROTECTED;
  EXPECT_EQ(_NalWriteMacRegister32ViaAq(h(), 0x8, 1), NAL_SUCCESS);
  g.mode = NAL_FLASH_MODE_DIRECT;
  adapter_->PrivateData = nullptr;
  EXPECT_EQ(_NalWriteMacRegister32ViaAq(h(), 0x8, 1), NAL_SUCCESS);
  EXPECT_EQ(g.direct_writes, 3u);
  EXPECT_EQ(g.aq_registers[2], 0u);
}

TEST_F(FenraAqTest, TheCommandNeedsALiveAdapterAndASendSlot) {
  EXPECT_EQ(fenra_aq_debug_write_register(nullptr, 0x8, 1, nullptr), -1);
  adapter_.slots().SendAdminQCmd = nullptr;
  EXPECT_EQ(fenra_aq_debug_write_register(&hw_, 0x8, 1, nullptr), -1);
  adapter_.slots().SendAdminQCmd = AdminQueue;
  EXPECT_EQ(fenra_aq_debug_write_register(&hw_, 0x8, 0x55667788, nullptr), 0);
  EXPECT_EQ(g.aq_registers[2], 0x55667788u);
  g.answer = NAL_AQ_COMMAND_TIMEOUT;
  EXPECT_EQ(fenra_aq_debug_write_register(&hw_, 0x8, 1, nullptr), 1);
}

}  // namespace fenra_aq_test
}  // namespace
