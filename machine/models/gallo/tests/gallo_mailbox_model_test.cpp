// The Gallo model's mailboxes: the simulated switch manager behind the
// switch-manager window (handshake, the messages it answers, its faults),
// the PF/VF memories and controls shared with the VF functions.
#include <gtest/gtest.h>

#include <vector>

#include "gallo_rig.h"

namespace gallo_mailbox_model_test {
namespace {

using gallo_rig::Rig;
using gallo_rig::SmClient;
namespace g = sim::gallo;

TEST(GalloSwitchManager, AnswersTheVersionHandshake) {
  Rig rig;
  SmClient sm(rig);
  // Version 0 from the PF: the switch manager answers version 0, tail and
  // head 1, and raises the PF's event bit.
  const uint32_t first = sm.Exchange(0);
  EXPECT_EQ(first, 1u | 1u << 16);
  EXPECT_EQ(rig.Read(g::kSmControl) & g::kMbxPeerRequest, g::kMbxPeerRequest);
  EXPECT_FALSE(rig.device().SwitchManagerConnected());
  rig.Write(g::kSmControl, 0x18);
  EXPECT_EQ(rig.Read(g::kSmControl) & 0x18, 0u) << "the event bits clear when written 1";
  // Version 1: it runs.
  const uint32_t second = sm.Exchange(1);
  EXPECT_EQ(second, 1u | 1u << 12 | 1u << 16);
  EXPECT_TRUE(rig.device().SwitchManagerConnected());
  // An error flag from the PF starts over.
  EXPECT_EQ(sm.Exchange(1, 1) >> 12 & 0xF, 0u);
  EXPECT_FALSE(rig.device().SwitchManagerConnected());
}

TEST(GalloSwitchManager, AnswersTheLportMapAndAcknowledgesRequests) {
  Rig rig;
  SmClient sm(rig);
  ASSERT_TRUE(sm.Connect());
  sm.Put(SmClient::Message(g::kMsgLportMap));
  sm.Put(SmClient::Message(g::kMsgLportCreate, {SmClient::Value(12, 1u << 16 | 0x7001)}));
  const uint32_t header = sm.Exchange(1);
  EXPECT_EQ(header >> 16 & 0xFFF, sm.tail()) << "it took every word";
  const auto replies = sm.Take();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], (std::vector<uint32_t>{0x100u | 0x10000u | 8u << 20, 1u | 4u << 20,
                                               0xFF007000u}));
  ASSERT_EQ(replies[1].size(), 9u);
  EXPECT_EQ(replies[1][0], 0x200u | 0x10000u | 32u << 20);
  EXPECT_EQ(replies[1][1], 0u | 28u << 20);
  EXPECT_EQ(replies[1][2], 0u) << "status success";
  const auto got = rig.device().SwitchManagerReceived();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, g::kMsgLportMap);
  EXPECT_TRUE(got[0].attributes.empty());
  ASSERT_NE(got[1].Find(12), nullptr);
  EXPECT_EQ(got[1].Find(12)->words[0], 1u << 16 | 0x7001);
}

TEST(GalloSwitchManager, FaultsAndThePlatformFlag) {
  {
    Rig rig;
    rig.device().faults().Set("mailbox.sm_never_connects");
    SmClient sm(rig);
    EXPECT_EQ(sm.Exchange(0), 0u);
    EXPECT_EQ(rig.Read(g::kSmControl) & g::kMbxPeerRequest, 0u);
  }
  {
    Rig rig;
    rig.device().faults().Set("mailbox.sm_corrupt_header");
    SmClient sm(rig);
    EXPECT_EQ(sm.Exchange(0) >> 16 & 0xFFF, 0u) << "head 0 is never valid";
  }
  {
    Rig rig;
    rig.device().faults().Set("mailbox.sm_error_replies");
    SmClient sm(rig);
    ASSERT_TRUE(sm.Connect());
    sm.Put(SmClient::Message(g::kMsgXcastMode, {SmClient::Value(2, 3u << 16 | 0x7000)}));
    sm.Exchange(1);
    const auto replies = sm.Take();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0][2], 0xFFFFFFFFu) << "status -1";
  }
  {
    g::Config c;
    c.platform_flag = 1;
    Rig rig(c);
    EXPECT_EQ(rig.Read(g::kPlatformFlag), 1u);
    SmClient sm(rig);
    EXPECT_EQ(sm.Exchange(0), 0u) << "the PF plays the switch manager itself";
  }
}

TEST(GalloSwitchManager, SendsAnUpdatePvid) {
  Rig rig;
  SmClient sm(rig);
  ASSERT_TRUE(sm.Connect());
  rig.device().SwitchManagerSendUpdatePvid(0x7000, 42);
  EXPECT_EQ(rig.Read(g::kSmControl) & g::kMbxPeerRequest, g::kMbxPeerRequest);
  const auto replies = sm.Take();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], (std::vector<uint32_t>{0x400u | 0x10000u | 8u << 20, 13u | 4u << 20,
                                               42u << 16 | 0x7000}));
}

TEST(GalloSwitchManager, RefusesWhatItDoesNotKnow) {
  Rig rig;
  SmClient sm(rig);
  ASSERT_TRUE(sm.Connect());
  // A message it has no use for is answered with status -2.
  sm.Put(SmClient::Message(0x333));
  sm.Exchange(1);
  const auto replies = sm.Take();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0][0] & 0xFFFF, 0x333u);
  EXPECT_EQ(replies[0][2], 0xFFFFFFFEu);
  // A version other than 0 and 1, or a head of 0: it asks for a reset.
  EXPECT_EQ(sm.Exchange(2) >> 28, 1u);
  EXPECT_FALSE(rig.device().SwitchManagerConnected());
  ASSERT_TRUE(sm.Connect());
  rig.Write(g::kSmPfHalf, 1u | 1u << 12);
  rig.Write(g::kSmControl, g::kMbxRequest);
  EXPECT_EQ(rig.Read(g::kSmPeerHalf) >> 28, 1u);
  // Nothing is answered without the request bit.
  rig.Write(g::kSmPeerHalf, 0);
  rig.Write(g::kSmPfHalf, 1u | 1u << 16);
  rig.Write(g::kSmControl, 0x18);
  EXPECT_EQ(rig.Read(g::kSmPeerHalf), 0u);
}

}  // namespace
}  // namespace gallo_mailbox_model_test
