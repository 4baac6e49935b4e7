// Offload modes kept in the adapter structure, the packet-buffer split that
// records its mode bit, the receive-pool settings and the UDP tunnel
// operations with their entry lines.
#include "feat_support.h"

namespace {

using feattest::Answer;
using feattest::g;
using feattest::Ptr;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class OffloadTest : public feattest::FeatTest {
 protected:
  void SetUp() override {
    FeatTest::SetUp();
    slots().SetOffloadMode = [](NAL_ADAPTER_HANDLE, u32 mode) { return Answer({mode}); };
  }
  NAL_OFFLOAD_MODE& offload() { return adapter_->OffloadMode; }
};

TEST_F(OffloadTest, SetOffloadModeRecordsOnlyWhatTheModuleAccepted) {
  struct Case {
    const char* what;
    u32 supported, current, mode;
    NAL_STATUS answer;
    NAL_STATUS expected;
    int calls;
    u32 recorded;
  };
  const Case cases[] = {
      {"nothing supported, nothing asked", 0, 0, 0, 0x55, NAL_SUCCESS, 0, 0},
      {"mode already in force", 0x00500000, 0x00400000, 0x00400000, 0x55, NAL_SUCCESS, 0,
       0x00400000},
      {"unsupported bit", 0x00100000, 0x00100000, 0x00500000, 0x55, NAL_INVALID_PARAMETER, 0,
       0x00100000},
      {"accepted", 0x00500000, 0x00100000, 0x00400000, NAL_SUCCESS, NAL_SUCCESS, 1, 0x00400000},
      {"all off", 0x00500000, 0x00500000, 0, NAL_SUCCESS, NAL_SUCCESS, 1, 0},
      {"refused by the module", 0x00500000, 0x00100000, 0x00400000, NAL_FEATURE_NOT_SUPPORTED,
       NAL_FEATURE_NOT_SUPPORTED, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g = {};
    g.answer = c.answer;
    offload() = {c.supported, c.current};
    EXPECT_EQ(NalSetOffloadMode(h(), c.mode), c.expected);
    EXPECT_EQ(g.calls, c.calls);
    EXPECT_EQ(NalGetOffloadMode(h()), c.recorded);
    EXPECT_EQ(NalGetOffloadModeCapabilities(h()), c.supported);
  }
}

TEST_F(OffloadTest, WithoutTheModuleEntryNoModeIsRecorded) {
  slots().SetOffloadMode = nullptr;
  offload() = {0x00400000, 0};
  EXPECT_EQ(NalSetOffloadMode(h(), 0x00400000), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalGetOffloadMode(h()), 0u);
}

TEST_F(OffloadTest, BadHandleAnswers) {
  offload() = {0x00400000, 0x00400000};
  const NAL_ADAPTER_HANDLE stale = Stale();
  EXPECT_EQ(NalSetOffloadMode(stale, 0), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetOffloadMode(stale), 0u);
  EXPECT_EQ(NalGetOffloadModeCapabilities(stale), 0u);
  EXPECT_FALSE(NalIsOffloadModeSupported(stale, 0));
  EXPECT_FALSE(NalIsOffloadModeEnabled(stale, 0));
  EXPECT_EQ(g.calls, 0);
}

TEST_F(OffloadTest, SupportedAndEnabledNeedEveryBitOfTheMask) {
  offload() = {0x06000000, 0x02000000};
  EXPECT_TRUE(NalIsOffloadModeSupported(h(), 0));
  EXPECT_TRUE(NalIsOffloadModeSupported(h(), 0x06000000));
  EXPECT_FALSE(NalIsOffloadModeSupported(h(), 0x06000001));
  EXPECT_TRUE(NalIsOffloadModeEnabled(h(), 0x02000000));
  EXPECT_FALSE(NalIsOffloadModeEnabled(h(), 0x04000000));
  EXPECT_TRUE(NalIsOffloadModeEnabled(h(), 0));
}

// The split sets or clears its own bit and keeps the other modes in force.
TEST_F(OffloadTest, PacketBufferSplitSetsAndClearsItsModeBit) {
  slots().EnableMultiplePacketBuffers = [](NAL_ADAPTER_HANDLE, BOOLEAN on, u32* count) {
    *count = on ? 2 : 1;
    return NAL_SUCCESS;
  };
  offload() = {0x00500000, 0x00400000};
  u32 count = 0;
  EXPECT_EQ(NalEnableMultiplePacketBuffers(h(), TRUE, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(NalGetOffloadMode(h()), 0x00500000u);
  EXPECT_THAT(g.args, ElementsAre(0x00500000));
  EXPECT_EQ(NalEnableMultiplePacketBuffers(h(), FALSE, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(NalGetOffloadMode(h()), 0x00400000u);
}

TEST_F(OffloadTest, PacketBufferSplitFailureOrAbsenceLeavesTheMode) {
  offload() = {0x00500000, 0x00400000};
  u32 count = 0;
  EXPECT_EQ(NalEnableMultiplePacketBuffers(h(), TRUE, &count), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalEnableMultiplePacketBuffers(h(), TRUE, nullptr), NAL_INVALID_PARAMETER);
  slots().EnableMultiplePacketBuffers = [](NAL_ADAPTER_HANDLE, BOOLEAN, u32*) {
    return NAL_CONFIGURATION_FAILED;
  };
  EXPECT_EQ(NalEnableMultiplePacketBuffers(h(), TRUE, &count), NAL_CONFIGURATION_FAILED);
  EXPECT_EQ(NalEnableMultiplePacketBuffers(Stale(), TRUE, &count), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetOffloadMode(h()), 0x00400000u);
  EXPECT_EQ(g.calls, 0);
}

// The mode change after the split does not alter its result: an adapter that
// does not list the bit keeps its mode and still reports the split.
TEST_F(OffloadTest, PacketBufferSplitSucceedsWhenTheBitIsNotListed) {
  slots().EnableMultiplePacketBuffers = [](NAL_ADAPTER_HANDLE, BOOLEAN, u32* count) {
    *count = 2;
    return NAL_SUCCESS;
  };
  offload() = {0x00400000, 0x00400000};
  u32 count = 0;
  EXPECT_EQ(NalEnableMultiplePacketBuffers(h(), TRUE, &count), NAL_SUCCESS);
  EXPECT_EQ(NalGetOffloadMode(h()), 0x00400000u);
  EXPECT_EQ(g.calls, 0);
}

using ReceivePathTest = feattest::FeatTest;

TEST_F(ReceivePathTest, RssQueueSettingsAreCopiedWhole) {
  NAL_RSS_QUEUE_SETTINGS settings = {1, 4, 0xABCD};
  EXPECT_EQ(NalSetRssQueueSettings(h(), &settings), NAL_SUCCESS);
  EXPECT_EQ(adapter_->RssQueueSettings.PoolMode, 1u);
  EXPECT_EQ(adapter_->RssQueueSettings.QueuesPerPool, 4u);
  EXPECT_EQ(adapter_->RssQueueSettings.Reserved, 0xABCDu);
  EXPECT_EQ(NalSetRssQueueSettings(h(), nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetRssQueueSettings(Stale(), &settings), NAL_INVALID_PARAMETER);
}

TEST_F(ReceivePathTest, UdpTunnelsPrintTheirEntryLineFirst) {
  NalSetDebugPrintMask(0x10000);
  Debugger();
  u8 index = 0;
  EXPECT_EQ(NalAddUdpTunnel(Stale(), 4789, 1, &index), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_THAT(Debugger(), HasSubstr("Enter NalAddUdpTunnel function\n"));
  EXPECT_EQ(NalDelUdpTunnel(Stale(), 3), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_THAT(Debugger(), HasSubstr("Enter NalDelUdpTunnel function\n"));
  EXPECT_EQ(NalAddUdpTunnel(h(), 4789, 1, &index), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalDelUdpTunnel(h(), 3), NAL_NOT_IMPLEMENTED);

  slots().AddUdpTunnel = [](NAL_ADAPTER_HANDLE, u16 port, u8 type, u8* out) {
    *out = 7;
    return Answer({port, type});
  };
  slots().DelUdpTunnel = [](NAL_ADAPTER_HANDLE, u8 filter) { return Answer({filter}); };
  EXPECT_EQ(NalAddUdpTunnel(h(), 4789, 1, &index), NAL_SUCCESS);
  EXPECT_EQ(index, 7);
  EXPECT_THAT(g.args, ElementsAre(4789, 1));
  EXPECT_EQ(NalDelUdpTunnel(h(), 7), NAL_SUCCESS);
  EXPECT_THAT(g.args, ElementsAre(7));
}

TEST_F(ReceivePathTest, VxlanPortGoesToTheModule) {
  EXPECT_EQ(_NalConfigureVxlanUdpPortHandle(Stale(), 4789), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_NalConfigureVxlanUdpPortHandle(h(), 4789), NAL_NOT_IMPLEMENTED);
  slots().ConfigureVxlanUdpPortHandle = [](NAL_ADAPTER_HANDLE, u16 port) { return Answer({port}); };
  EXPECT_EQ(_NalConfigureVxlanUdpPortHandle(h(), 4789), NAL_SUCCESS);
  EXPECT_THAT(g.args, ElementsAre(4789));
}

}  // namespace
