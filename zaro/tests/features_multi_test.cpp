// The multi-adapter tests on two looped-back ports: the free-running
// round-robin with its roles and frame pieces, the lock-step over the list
// and the external-loopback launcher.
#include <gtest/gtest.h>

#include <cstring>

#include "features_wire.h"

namespace wiretest {
namespace {

ZARO_STATUS SetupExternal(ADAPTER_NODE*, u32, ZARO_TXRX_PARAMETERS*) {
  return 0;
}

class MultiTest : public WireTest {
 protected:
  void SetUp() override {
    WireTest::SetUp();
    a_.peer = &a_;
    b_.peer = &b_;
    ZaroClearMultiAdapterList();
    params_.PacketsToSend = 100;
  }
  void TearDown() override {
    ZaroClearMultiAdapterList();
    WireTest::TearDown();
  }
  void Add(Port& p, u32 Role) {
    ASSERT_EQ(ZaroAddAdapterToMultiAdapterList(p.node.get(), p.node->MacAddress, Role), 0u);
  }
};

TEST_F(MultiTest, FreeRunningEndsWhenOneAdapterSentItsCount) {
  Add(a_, 1);
  Add(b_, 1);
  EXPECT_EQ(_ZaroRunMultipleAdapterTxRx(&params_, nullptr, 0, nullptr, &stop_), 0u);
  EXPECT_EQ(a_.sent.size(), 100u);
  EXPECT_EQ(b_.sent.size(), 99u);
  EXPECT_EQ(A()->HardwareStats.PacketsReceived, 99u);
  EXPECT_EQ(A()->HardwareStats.PacketsFailedVerification, 0u);
}

TEST_F(MultiTest, FreeRunningRolesAndLink) {
  struct Case {
    const char* name;
    u32 role_b;
    bool link_b;
    ZARO_STATUS expected;
    size_t b_sent;
  } cases[] = {
      {"role 0 takes no part, link unchecked", 0, false, 0, 0},
      {"receive only", 3, true, 0, 0},
      {"transmit and receive without link", 1, false, NAL_NO_LINK, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZaroClearMultiAdapterList();
    a_.sent.clear();
    b_.sent.clear();
    b_.link = c.link_b;
    Add(a_, 1);
    Add(b_, c.role_b);
    EXPECT_EQ(_ZaroGenericMultipleAdapterTxRx(&params_, 0, nullptr, &stop_), c.expected);
    EXPECT_EQ(b_.sent.size(), c.b_sent);
  }
}

TEST_F(MultiTest, CorruptedFrameCountsAsFailedVerification) {
  a_.on_send = [](Port& to, u32 n, Frame& f) {
    if (n == 4) f.bytes[100] ^= 0xFF;
    to.Deliver(f);
  };
  Add(a_, 1);
  params_.PacketsToSend = 10;
  EXPECT_EQ(_ZaroGenericMultipleAdapterTxRx(&params_, 0, nullptr, &stop_), 0u);
  EXPECT_EQ(A()->HardwareStats.PacketsFailedVerification, 1u);
  EXPECT_EQ(A()->HardwareStats.PacketsReceived, 8u);
}

// A long frame goes out in 2,048-byte pieces, each from its own place in
// the frame, and the packet size is cut to 12,272 bytes first.
TEST_F(MultiTest, LongFramesGoOutWholeInPieces) {
  Add(a_, 2);
  params_.PacketsToSend = 1;
  params_.PacketSize = 16000;
  params_.PacketFormat = ZaroMakePacketFormat(ZARO_FORMAT_DIAGNOSTIC, ZARO_PATTERN_COUNTING);
  EXPECT_EQ(_ZaroGenericMultipleAdapterTxRx(&params_, 0, nullptr, &stop_), 0u);
  EXPECT_EQ(params_.PacketSize, 12272u);
  ASSERT_EQ(a_.sent.size(), 6u);
  size_t total = 0;
  for (size_t i = 0; i < a_.sent.size(); i++) {
    total += a_.sent[i].bytes.size();
    if (i + 1 < a_.sent.size()) {
      EXPECT_EQ(a_.sent[i].bytes.size(), 2048u);
    }
  }
  EXPECT_EQ(total, 12272u);
  // With the counting pattern, every later piece differs from the start.
  EXPECT_NE(memcmp(a_.sent[1].bytes.data(), a_.sent[0].bytes.data(), 952), 0);
}

TEST_F(MultiTest, LockStepReportsAMissingFrameAndGoesOn) {
  a_.on_send = [](Port& to, u32 n, Frame& f) {
    if (n != 3) to.Deliver(f);
  };
  Add(a_, 1);
  Add(b_, 1);
  params_.PacketsToSend = 10;
  EXPECT_EQ(_ZaroGenericMultiTransmitAndReceiveLockStep(&params_, &stop_), 0u);
  // The run ends when the adapter of the round is done: A's tenth frame.
  EXPECT_EQ(a_.sent.size(), 10u);
  EXPECT_EQ(b_.sent.size(), 9u);
  EXPECT_EQ(A()->HardwareStats.PacketsReceived, 9u);
  EXPECT_EQ(B()->HardwareStats.PacketsReceived, 9u);
}

TEST_F(MultiTest, LockStepMarksTheAdapterWithoutLink) {
  Add(a_, 1);
  Add(b_, 1);
  b_.link = false;
  EXPECT_EQ(_ZaroGenericMultiTransmitAndReceiveLockStep(&params_, &stop_), NAL_NO_LINK);
  EXPECT_EQ(ZaroGetMultiAdapterList()[1].Flag, 1u);
  EXPECT_EQ(ZaroGetMultiAdapterList()[0].Flag, 0u);
}

TEST_F(MultiTest, ExternalLoopbackNeedsEveryFamilySetUp) {
  Add(a_, 1);
  Add(b_, 1);
  params_.PacketsToSend = 3;
  A()->FamilyTests.ZaroFuncSetupExternalLoopback = SetupExternal;
  EXPECT_EQ(_ZaroLaunchMultipleAdapterExternalLoopback(&params_, 0, &stop_), NAL_NOT_IMPLEMENTED);
  EXPECT_TRUE(a_.sent.empty());
  B()->FamilyTests.ZaroFuncSetupExternalLoopback = SetupExternal;
  EXPECT_EQ(_ZaroLaunchMultipleAdapterExternalLoopback(&params_, 0, &stop_), 0u);
  EXPECT_EQ(a_.sent.size(), 3u);
}

}  // namespace
}  // namespace wiretest
