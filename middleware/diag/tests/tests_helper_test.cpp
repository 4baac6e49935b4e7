// The diagnostic helper: adapter nodes, the questions before a run,
// refusals, OID queries and stop flags.
#include <gtest/gtest.h>

#include "sim/clock.h"
#include "tests_support.h"

namespace {

using HelperTest = TestClassTest;

TEST_F(HelperTest, NodeOpensOnlyForTheAdapterAtTheNodesLocation) {
  ADAPTER_LIST* list = nullptr;
  ADAPTER_NODE* node = nullptr;
  EXPECT_TRUE(helper.GetStnbayNodes(kAdapterId, true, &list, &node));
  EXPECT_NE(node, nullptr);
  EXPECT_NE(list, nullptr);

  // Another segment, same bus, device and function: no node.
  core.location.usSegment = 1;
  node = nullptr;
  EXPECT_FALSE(helper.GetStnbayNodes(kAdapterId, true, &list, &node));
  EXPECT_EQ(node, nullptr);
  EXPECT_NE(Log().find("BQ DeviceLocation and NAL Device Location Mismatch"), std::string::npos);

  // An adapter the core agent does not know: no list is made.
  core.location.usSegment = 0;
  core.known = false;
  int lists = Fake().lists_made;
  EXPECT_FALSE(helper.GetStnbayNodes(kAdapterId, true, &list, &node));
  EXPECT_EQ(Fake().lists_made, lists);
  EXPECT_NE(Log().find("Core Agent::Invalid Adapter ID"), std::string::npos);

  core.known = true;
  Fake().node_fails = true;
  EXPECT_FALSE(helper.GetStnbayNodes(kAdapterId, true, &list, &node));
  EXPECT_NE(Log().find("TOV_ZaroInitializeAdapterNode returned error="), std::string::npos);
}

TEST_F(HelperTest, ValidateRefusesInOrder) {
  auto npar = [](FakeCoreAgent& c) {
    c.npar = true;
    c.capabilities.insert(76);
  };
  struct Case {
    const char* name;
    void (*set)(FakeCoreAgent&);
    uint32_t test;
    std::vector<uint32_t> codes;
  } cases[] = {
      {"ready", [](FakeCoreAgent&) {}, 18, {}},
      {"not ready", [](FakeCoreAgent& c) { c.ready_after = 100; }, 18, {0x340000A8}},
      {"no driver", [](FakeCoreAgent& c) { c.driver_bound = false; }, 18, {0x340000AB}},
      {"disabled", [](FakeCoreAgent& c) { c.enabled = false; }, 18, {0x340000AE}},
      {"iscsi with link", [](FakeCoreAgent& c) { c.iscsi = true; }, 18, {1089}},
      {"iscsi without link",
       [](FakeCoreAgent& c) {
         c.iscsi = true;
         c.link = false;
       },
       18,
       {}},
      {"iscsi, other test", [](FakeCoreAgent& c) { c.iscsi = true; }, 36, {}},
      {"flag", [](FakeCoreAgent& c) { c.adapter_flag = true; }, 1049, {1051}},
      {"npar", +npar, 17, {0x350000C6}},
      {"npar, offline cable quality", +npar, 1014, {0x350000C6}},
      {"npar, offline cable pairs", +npar, 1081, {0x350000C6}},
      {"npar, extended loopback", +npar, 18, {}},
      {"npar without capability", [](FakeCoreAgent& c) { c.npar = true; }, 17, {}},
  };
  for (const Case& c : cases) {
    FakeCoreAgent agent;
    c.set(agent);
    helper.pCoreAgent = &agent;
    RefusalList list;
    helper.ValidateTest(kAdapterId, c.test, nullptr, &list);
    std::vector<uint32_t> codes;
    for (const RefusalEntry& e : list) codes.push_back(e.code);
    EXPECT_EQ(codes, c.codes) << c.name;
  }
}

TEST_F(HelperTest, UlpAdapterIsWaitedForAndOthersAreNot) {
  core.ulp = true;
  core.ready_after = 3;  // ready on the third retry
  uint64_t start = sim::Clock::Get().NowNs();
  RefusalList list;
  helper.ValidateTest(kAdapterId, 1, nullptr, &list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(core.ready_calls, 4);
  EXPECT_GE(sim::Clock::Get().NowNs() - start, 1500000000u);

  // Twelve retries at most: ready on the last one passes, later is refused.
  for (uint32_t ready_after : {12u, 13u}) {
    FakeCoreAgent slow;
    slow.ulp = true;
    slow.ready_after = ready_after;
    helper.pCoreAgent = &slow;
    RefusalList waited;
    helper.ValidateTest(kAdapterId, 1, nullptr, &waited);
    EXPECT_EQ(waited.empty(), ready_after == 12) << ready_after;
    EXPECT_EQ(slow.ready_calls, 13) << ready_after;
  }

  FakeCoreAgent plain;
  plain.ready_after = 1;
  helper.pCoreAgent = &plain;
  helper.ValidateTest(kAdapterId, 1, nullptr, &list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].code, 0x340000A8u);
  EXPECT_EQ(plain.ready_calls, 1);
}

TEST_F(HelperTest, StopFlagIsSeenUntilCleared) {
  EXPECT_FALSE(helper.IsTestStopped(kAdapterId, L"36", 0, nullptr, &result));
  EXPECT_EQ(Log().find("Test is not stopped"), std::string::npos);
  stop_flags.Set({DiagKey(kAdapterId, L"36"), false});
  EXPECT_FALSE(helper.IsTestStopped(kAdapterId, L"36", 0, nullptr, &result));
  EXPECT_NE(Log().find("Test is not stopped"), std::string::npos);

  helper.StopTest(kAdapterId, L"36");
  EXPECT_TRUE(helper.IsTestStopped(kAdapterId, L"36", 0, nullptr, &result));
  EXPECT_TRUE(helper.IsTestStopped(kAdapterId, L"36", 0, nullptr, &result));
  EXPECT_EQ(result.ulState, kTovStateStopped);
  EXPECT_NE(result.stEnd.wYear, 0);
  stop_flags.Erase(DiagKey(kAdapterId, L"36"));
  EXPECT_FALSE(helper.IsTestStopped(kAdapterId, L"36", 0, nullptr, &result));
}

TEST_F(HelperTest, QuestionsAnsweredFromTheCoreAgent) {
  uint32_t value = 77;
  EXPECT_FALSE(helper.SendOID(kAdapterId, 0x1234, &value));
  EXPECT_EQ(value, 0u);  // the core agent wrote nothing
  core.oids[0x1234] = 9;
  EXPECT_TRUE(helper.SendOID(kAdapterId, 0x1234, &value));
  EXPECT_EQ(value, 9u);

  core.parameters[L"*SpeedDuplex"] = L"6";
  EXPECT_TRUE(helper.IsAutoDetect(kAdapterId));
  core.parameters[L"*SpeedDuplex"] = L"4";
  EXPECT_FALSE(helper.IsAutoDetect(kAdapterId));

  core.capabilities = {35};
  EXPECT_TRUE(helper.IsLinkOnlineSupported(kAdapterId, nullptr));
  core.media = kCoreAgentMediaFiber;
  EXPECT_FALSE(helper.IsLinkOnlineSupported(kAdapterId, nullptr));
  EXPECT_TRUE(helper.IsFiberAdapter(kAdapterId, nullptr));

  struct Case {
    uint32_t status;
    bool exists;
  } cases[] = {{0x2, true}, {0x0, false}, {0x6, false}, {0x802, false}, {0x3, true}};
  for (const Case& c : cases) {
    core.status = c.status;
    EXPECT_EQ(helper.IsAdapterExist(kAdapterId, nullptr), c.exists) << c.status;
  }
  helper.pCoreAgent = nullptr;
  EXPECT_FALSE(helper.IsDeviceNPAREnabled(kAdapterId, nullptr));
  EXPECT_FALSE(helper.IsDeviceIscsiOrFcoeEnabled(kAdapterId));
}

}  // namespace
