// The SR-IOV test against the library's test family: the stages before
// the virtual functions are opened, with the VFs enabled only while the
// test runs, and the VF-to-VF frame and mailbox stages between two ports
// of the wire standing for the functions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "features_family_fixture.h"

namespace wiretest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

constexpr u32 kIov = 38;

class IovTest : public FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    InstallPort(vf1_, 0x21);
    InstallPort(vf2_, 0x22);
    vf1_.peer = &vf2_;
    vf2_.peer = &vf1_;
  }
  void TearDown() override {
    RemovePort(vf1_);
    RemovePort(vf2_);
    FamilyTest::TearDown();
  }
  ADAPTER_NODE* Vf1() { return vf1_.node.get(); }
  ADAPTER_NODE* Vf2() { return vf2_.node.get(); }

  Port vf1_;
  Port vf2_;
};

// Fewer than two VFs: nothing is touched.
TEST_F(IovTest, FewerThanTwoVfsIsNotSupportedAndTouchesNothing) {
  for (u32 vfs : {0u, 1u}) {
    Family().SupportedVfs = vfs;
    const u32 resets = port_.resets;
    const u32 link_resets = port_.link_resets;
    EXPECT_EQ(Perform(kIov), ZARO_FEATURE_NOT_SUPPORTED) << vfs;
    EXPECT_EQ(port_.resets, resets);
    EXPECT_EQ(port_.link_resets, link_resets);
    EXPECT_THAT(Family().VfEnableCalls, IsEmpty());
  }
}

// The enabled VFs that no list shows: both VF nodes are missing, and the
// VFs are disabled again.
TEST_F(IovTest, VfsThatNoListShowsAreDisabledAgain) {
  Family().SupportedVfs = 7;
  EXPECT_EQ(Perform(kIov), ZARO_FEATURE_NOT_SUPPORTED);
  EXPECT_THAT(Family().VfEnableCalls, ElementsAre(Pair(2u, true), Pair(2u, false)));
  EXPECT_EQ(Family().EnabledVfs(), 0u);
  EXPECT_GT(port_.link_resets, 0u);
}

TEST_F(IovTest, StagesBeforeTheVfsEndTheTestWithTheirStatus) {
  // No link: VFs never enabled.
  port_.link = false;
  EXPECT_EQ(Perform(kIov), NAL_NO_LINK);
  EXPECT_THAT(Family().VfEnableCalls, IsEmpty());
  // Enabling refused: its status, and no disabling follows.
  port_.link = true;
  Family().VfEnableStatus = NAL_HARDWARE_FAILURE;
  EXPECT_EQ(Perform(kIov), NAL_HARDWARE_FAILURE);
  EXPECT_THAT(Family().VfEnableCalls, ElementsAre(Pair(2u, true)));
}

TEST_F(IovTest, MailboxStageIsTheFamilys) {
  ZARO_EVENT stop = 0;
  EXPECT_EQ(_ZaroTestIovMailbox(Node(), Vf1(), &stop), NAL_NOT_IMPLEMENTED);
  static ADAPTER_NODE* asked = nullptr;
  Node()->FamilyTests.ZaroFuncTestIovMailbox = [](ADAPTER_NODE*, ADAPTER_NODE* Vf, ZARO_EVENT*) {
    asked = Vf;
    return ZARO_STATUS{0x1234};
  };
  EXPECT_EQ(_ZaroTestIovMailbox(Node(), Vf1(), &stop), 0x1234u);
  EXPECT_EQ(asked, Vf1());
  // A missing VF node (the case of a VF the list did not show).
  EXPECT_EQ(_ZaroTestIovMailbox(Node(), nullptr, &stop), 1u);
}

// One frame from VF 1 to VF 2's address through the switch, compared byte
// for byte.
TEST_F(IovTest, TwoVfFrameCrossesTheSwitch) {
  ZARO_EVENT stop = 0;
  EXPECT_EQ(_ZaroTestIovTwoVfTxRx(Vf1(), Vf2(), &stop), NAL_SUCCESS);
  ASSERT_EQ(vf1_.sent.size(), 1u);
  EXPECT_EQ(vf1_.sent[0].bytes.size(), 1008u);
  EXPECT_TRUE(std::equal(Vf2()->MacAddress, Vf2()->MacAddress + 6, vf1_.sent[0].bytes.begin()));
  EXPECT_EQ(vf1_.stops, 1u);
  EXPECT_EQ(vf2_.stops, 1u);
}

TEST_F(IovTest, TwoVfFrameFailures) {
  ZARO_EVENT stop = 0;
  // Dropped: nothing in 500 attempts.
  vf1_.on_send = [](Port&, u32, Frame&) {};
  EXPECT_EQ(_ZaroTestIovTwoVfTxRx(Vf1(), Vf2(), &stop), NAL_NO_RECEIVE_PENDING);
  // A corrupted frame and nothing after it: the last attempt's status.
  vf1_.on_send = [](Port& To, u32, Frame& F) {
    F.bytes[100] ^= 0xFF;
    To.Deliver(F);
  };
  EXPECT_EQ(_ZaroTestIovTwoVfTxRx(Vf1(), Vf2(), &stop), NAL_NO_RECEIVE_PENDING);
  // Corrupted frames up to the last attempt: the frame failed validation.
  vf1_.on_send = [](Port& To, u32, Frame& F) {
    F.bytes[100] ^= 0xFF;
    for (int n = 0; n < 600; n++) To.Deliver(F);
  };
  EXPECT_EQ(_ZaroTestIovTwoVfTxRx(Vf1(), Vf2(), &stop), ZARO_PACKET_FAILED_VALIDATION);
  // A good frame behind corrupted ones passes.
  vf1_.on_send = [](Port& To, u32, Frame& F) {
    Frame bad = F;
    bad.bytes[100] ^= 0xFF;
    for (int n = 0; n < 3; n++) To.Deliver(bad);
    To.Deliver(F);
  };
  EXPECT_EQ(_ZaroTestIovTwoVfTxRx(Vf1(), Vf2(), &stop), NAL_SUCCESS);
  // A refused transmit: its status.
  vf1_.on_send = nullptr;
  vf1_.transmit_status = NAL_TRANSMIT_TIMEOUT;
  EXPECT_EQ(_ZaroTestIovTwoVfTxRx(Vf1(), Vf2(), &stop), NAL_TRANSMIT_TIMEOUT);
  EXPECT_EQ(_ZaroTestIovTwoVfTxRx(nullptr, Vf2(), &stop), 1u);
}

}  // namespace
}  // namespace wiretest
