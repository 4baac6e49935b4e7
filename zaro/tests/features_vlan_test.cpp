// The VLAN test over a loopback that filters tagged frames by the enabled
// ids and strips the tag into the receive status, with a filter that lets a
// disabled id through and a stripper that reports the wrong tag.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "zarofeatures.h"

namespace {

using enginetest::Frame;

bool g_filtering = false;
int g_loopbacks = 0;

NAL_STATUS EnableFiltering(NAL_ADAPTER_HANDLE, BOOLEAN Enable) {
  g_filtering = Enable == TRUE;
  return NAL_SUCCESS;
}

// The family loopback: the lock-step on the node's own address.
ZARO_STATUS FamilyLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, NAL_LINK_SETTINGS*,
                           u16 DataLength, u8* Data, ZARO_EVENT* Stop, u32) {
  g_loopbacks++;
  return _ZaroGenericTestTransmitAndReceiveLockStep(Node, Params, Node->MacAddress, DataLength,
                                                    Data, Stop);
}

class VlanTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_filtering = false;
    g_loopbacks = 0;
    adapter_.slots().EnableVlanFiltering = EnableFiltering;
    node_->FamilyTests.ZaroFuncTestLoopback = FamilyLoopback;
    loop_.enabled_vlans = {100, 4000};
    // The adapter: a tagged frame with a disabled id is dropped while the
    // filter is on; the tag it inserted comes back stripped in the status.
    loop_.deliver = [this](u32, Frame& f, std::deque<Frame>& q) {
      const u32 id = f.status >> 16;
      const bool tagged = (loop_.sent.back().options & ZARO_TX_OPTION_INSERT_VLAN) != 0;
      if (tagged && g_filtering && loop_.enabled_vlans.count(id) == 0 && !let_disabled_through_)
        return;
      if (tagged && wrong_tag_) f.status += 1 << 16;
      q.push_back(f);
    };
  }
  bool let_disabled_through_ = false;
  bool wrong_tag_ = false;
};

TEST_F(VlanTest, EnabledIdsComeBackAndDisabledOnesDoNot) {
  EXPECT_EQ(_ZaroGenericTestVlan(node(), &params_, nullptr, &stop_), 0u);
  EXPECT_EQ(g_loopbacks, 1);
  EXPECT_FALSE(g_filtering) << "the filter is switched off at the end";
  EXPECT_EQ(params_.PacketsToSend, 4096u);
  EXPECT_EQ(params_.DontResetAdapter, 1);
  // The loopback's frames carry enabled ids only; then one frame for each
  // of the 4,094 disabled ids.
  size_t tagged_disabled = 0;
  for (const auto& s : loop_.sent) {
    const u32 id = s.options >> 16;
    if ((s.options & ZARO_TX_OPTION_INSERT_VLAN) != 0 && loop_.enabled_vlans.count(id) == 0)
      tagged_disabled++;
  }
  EXPECT_EQ(tagged_disabled, 4094u);
}

TEST_F(VlanTest, FaultsFailWithTheirStatus) {
  struct Case {
    const char* name;
    bool through, wrong;
    ZARO_STATUS expected;
    int loopbacks;
  } cases[] = {
      {"filter lets a disabled id through", true, false, ZARO_PACKET_FAILED_VALIDATION, 1},
      {"stripped tag is not the one inserted", false, true, ZARO_VLAN_VALIDATION_FAILED, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    let_disabled_through_ = c.through;
    wrong_tag_ = c.wrong;
    g_loopbacks = 0;
    loop_.sent.clear();
    for (auto& q : loop_.rx) q.clear();
    ZARO_TXRX_PARAMETERS p = params_;
    EXPECT_EQ(_ZaroGenericTestVlan(node(), &p, nullptr, &stop_), c.expected);
    EXPECT_EQ(g_loopbacks, c.loopbacks);
    EXPECT_FALSE(g_filtering);
  }
}

TEST_F(VlanTest, EnabledOnlyVariantRunsTenStrippedFrames) {
  for (u32 id = 1; id <= 10; id++) loop_.enabled_vlans.insert(id);
  EXPECT_EQ(_ZaroGenericTestVlanEnabledOnly(node(), &params_, nullptr, &stop_), 0u);
  EXPECT_EQ(loop_.sent.size(), 10u);
  EXPECT_EQ(params_.PacketFormat, 0xFF030001u);
  EXPECT_FALSE(g_filtering);
}

}  // namespace
