// Link modes: the process-wide name table, the mode derived from the media
// type, the supported-mode list with its count query, the checked mode
// change, and the PHY-interface ownership flag.
#include <cstring>

#include "feat_support.h"

namespace {

using feattest::Answer;
using feattest::g;
using ::testing::ElementsAre;
using ::testing::StrEq;

// The module's answers of one test.
struct Module {
  NAL_LINK_MODE current = 0;
  u32 media = 0xFFFF;
  std::vector<u32> supported = {2, 3, 5};
  NAL_STATUS list_status = NAL_SUCCESS;
};
Module g_module;

class LinkModeTest : public feattest::FeatTest {
 protected:
  void SetUp() override {
    FeatTest::SetUp();
    g_module = Module{};
    slots().GetMediaType = [](NAL_ADAPTER_HANDLE) { return g_module.media; };
    slots().GetLinkMode = [](NAL_ADAPTER_HANDLE) { return g_module.current; };
    slots().GetSupportedLinkMode = [](NAL_ADAPTER_HANDLE, u32* modes, u32* count) {
      for (size_t i = 0; i < g_module.supported.size(); i++) modes[i] = g_module.supported[i];
      *count = static_cast<u32>(g_module.supported.size());
      return g_module.list_status;
    };
    slots().SetLinkMode = [](NAL_ADAPTER_HANDLE, NAL_LINK_MODE mode) {
      g_module.current = mode;
      return Answer({mode});
    };
  }
};

TEST(LinkModeNameTest, FirstRegistrationOfACodeStands) {
  EXPECT_EQ(NalGetLinkModeName(5), nullptr);
  EXPECT_EQ(NalMakeLinkModeCode(5, "1000BASE-KX"), 5u);
  EXPECT_EQ(NalMakeLinkModeCode(5, "other"), 5u);
  EXPECT_THAT(NalGetLinkModeName(5), StrEq("1000BASE-KX"));
  EXPECT_EQ(NalMakeLinkModeCode(9, "KX/KX4 1g/10g with Clause 37 1gb AN "), 9u);
  EXPECT_THAT(NalGetLinkModeName(9), StrEq("KX/KX4 1g/10g with Clause 37 1gb AN "));
}

TEST(LinkModeNameTest, AFullTableStillAnswersTheCode) {
  for (u32 code = 1000; code < 1000 + NAL_LINK_MODE_TABLE_ROWS; code++) {
    NalMakeLinkModeCode(code, "filler");
  }
  EXPECT_EQ(NalMakeLinkModeCode(7, "CX4 10gb No AN"), 7u);
  EXPECT_EQ(NalGetLinkModeName(7), nullptr);
  EXPECT_THAT(NalGetLinkModeName(1000 + NAL_LINK_MODE_TABLE_ROWS - 1), StrEq("filler"));
}

TEST(LinkModeNameTest, LongNamesAreCutToTheRow) {
  const std::string name(300, 'x');
  NalMakeLinkModeCode(11, name.c_str());
  EXPECT_EQ(std::strlen(NalGetLinkModeName(11)), NAL_LINK_MODE_NAME_SIZE - 1);
}

TEST_F(LinkModeTest, UnknownModeIsDerivedFromTheMediaType) {
  struct Case {
    u32 media;
    NAL_LINK_MODE mode;
    const char* name;
  };
  const Case cases[] = {{0, 2, "Copper"}, {1, 1, "Fiber"}, {3, 4, "SerDes"}, {2, 0, "Unknown"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.media);
    g_module.media = c.media;
    EXPECT_EQ(NalGetLinkMode(h()), c.mode);
    EXPECT_THAT(NalGetLinkModeName(c.mode), StrEq(c.name));
  }
  g_module.current = 5;
  EXPECT_EQ(NalGetLinkMode(h()), 5u);
  slots().GetLinkMode = nullptr;
  g_module.media = 1;
  EXPECT_EQ(NalGetLinkMode(h()), 1u);
  EXPECT_EQ(NalGetLinkMode(Stale()), 0u);
  EXPECT_THAT(NalGetLinkModeName(0), StrEq("Unknown"));
}

TEST_F(LinkModeTest, SupportedListNeedsExactlyTheModulesCount) {
  u32 count = 0;
  EXPECT_EQ(NalGetSupportedLinkMode(h(), nullptr, &count), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 3u);
  u32 modes[4] = {};
  count = 4;  // one more than the module has
  EXPECT_EQ(NalGetSupportedLinkMode(h(), modes, &count), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 3u);
  EXPECT_THAT(modes, ElementsAre(0, 0, 0, 0));
  EXPECT_EQ(NalGetSupportedLinkMode(h(), modes, &count), NAL_SUCCESS);
  EXPECT_THAT(modes, ElementsAre(2, 3, 5, 0));

  EXPECT_EQ(NalGetSupportedLinkMode(h(), modes, nullptr), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(NalGetSupportedLinkMode(Stale(), modes, &count), NAL_INVALID_ADAPTER_HANDLE);
  slots().GetSupportedLinkMode = nullptr;
  count = 3;
  EXPECT_EQ(NalGetSupportedLinkMode(h(), modes, &count), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(count, 0u);
}

TEST_F(LinkModeTest, ModeInUseIsNotSetAgain) {
  g_module.current = 3;
  EXPECT_EQ(NalSetLinkMode(h(), 3), NAL_SUCCESS);
  EXPECT_EQ(g.calls, 0);
}

TEST_F(LinkModeTest, ListedModeIsSetByTheModule) {
  g_module.current = 2;
  g.answer = 0x77;
  EXPECT_EQ(NalSetLinkMode(h(), 5), 0x77u);
  EXPECT_THAT(g.args, ElementsAre(5));
  slots().SetLinkMode = nullptr;
  EXPECT_EQ(NalSetLinkMode(h(), 3), NAL_NOT_IMPLEMENTED);
}

// A mode the adapter does not list is refused rather than reported as set.
TEST_F(LinkModeTest, UnlistedModeIsRefusedAndNothingChanges) {
  g_module.current = 2;
  EXPECT_EQ(NalSetLinkMode(h(), 4), NAL_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(g.calls, 0);
  EXPECT_EQ(NalGetLinkMode(h()), 2u);
}

TEST_F(LinkModeTest, FailedListFetchIsTheAnswer) {
  g_module.current = 2;
  g_module.list_status = NAL_FEATURE_NOT_SUPPORTED;
  g_module.supported = {};
  EXPECT_EQ(NalSetLinkMode(h(), 3), NAL_FEATURE_NOT_SUPPORTED);
  slots().GetSupportedLinkMode = nullptr;
  EXPECT_EQ(NalSetLinkMode(h(), 3), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalSetLinkMode(Stale(), 3), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(g.calls, 0);
}

using OwnershipTest = feattest::FeatTest;

TEST_F(OwnershipTest, OwnershipIsAFlagNotACount) {
  slots().AcquirePhyInterfaceOwnership = [](NAL_ADAPTER_HANDLE) { return Answer({1}); };
  slots().ReleasePhyInterfaceOwnership = [](NAL_ADAPTER_HANDLE) { return Answer({0}); };
  EXPECT_EQ(NalReleasePhyInterfaceOwnership(h()), NAL_SUCCESS);  // not held: nothing to do
  EXPECT_EQ(g.calls, 0);
  EXPECT_EQ(NalAcquirePhyInterfaceOwnership(h()), NAL_SUCCESS);
  EXPECT_EQ(NalAcquirePhyInterfaceOwnership(h()), NAL_SUCCESS);
  EXPECT_EQ(g.calls, 1);
  EXPECT_TRUE(adapter_->PhyInterfaceOwned);
  EXPECT_EQ(NalReleasePhyInterfaceOwnership(h()), NAL_SUCCESS);
  EXPECT_EQ(g.calls, 2);
  EXPECT_FALSE(adapter_->PhyInterfaceOwned);
}

TEST_F(OwnershipTest, FailedAcquireOrReleaseKeepsTheFlag) {
  slots().AcquirePhyInterfaceOwnership = [](NAL_ADAPTER_HANDLE) { return Answer({}); };
  slots().ReleasePhyInterfaceOwnership = [](NAL_ADAPTER_HANDLE) { return Answer({}); };
  g.answer = NAL_TIMEOUT_ERROR;
  EXPECT_EQ(NalAcquirePhyInterfaceOwnership(h()), NAL_TIMEOUT_ERROR);
  EXPECT_FALSE(adapter_->PhyInterfaceOwned);
  adapter_->PhyInterfaceOwned = TRUE;
  EXPECT_EQ(NalReleasePhyInterfaceOwnership(h()), NAL_TIMEOUT_ERROR);
  EXPECT_TRUE(adapter_->PhyInterfaceOwned);
  EXPECT_EQ(NalAcquirePhyInterfaceOwnership(Stale()), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalReleasePhyInterfaceOwnership(Stale()), NAL_INVALID_ADAPTER_HANDLE);
}

TEST_F(OwnershipTest, FamilyWithoutTheSemaphore) {
  EXPECT_EQ(NalAcquirePhyInterfaceOwnership(h()), NAL_NOT_IMPLEMENTED);
  adapter_->PhyInterfaceOwned = TRUE;
  EXPECT_EQ(NalReleasePhyInterfaceOwnership(h()), NAL_NOT_IMPLEMENTED);
}

}  // namespace
