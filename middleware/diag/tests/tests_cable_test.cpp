// The offline and online cable tests and the online link-speed test, each
// to its verdicts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests_support.h"

namespace {

using E = TestClassTest::Entry;

class CableOfflineTest : public TestClassTest {
 protected:
  void SetUp() override {
    TestClassTest::SetUp();
    core.capabilities = {59};
  }
};

TEST_F(CableOfflineTest, QualityAndPairStatusEntries) {
  struct Case {
    u32 quality;
    u32 worst, distance, pairs;
    bool link;
    std::vector<E> entries;
  } cases[] = {
      {9, 0, 0, 0, true, {{0x05000030, 1014, 1010, 1020}, {0x0500001A, 1081, 1010, 1024}}},
      {0, 2, 37, 1, true, {{0x3500002D, 1014, 1011, 1017}, {0x35000021, 1081, 1011, 1022}}},
      {6, 4, 0, 2, true, {{0x0500002E, 1014, 1010, 1018}, {0x35000032, 1081, 1011, 1023}}},
      {7, 5, 0, 0, true, {{0x0500002F, 1014, 1010, 1019}, {0x05000047, 1081, 1011, 1109}}},
      {12, 0, 0, 0, true, {{0x35000031, 1014, 1011, 1021}, {0x0500001A, 1081, 1010, 1024}}},
      // The bounds of each quality band, and a short reported like an open.
      {4, 1, 9, 1, true, {{0x3500002D, 1014, 1011, 1017}, {0x35000021, 1081, 1011, 1022}}},
      {5, 0, 0, 0, true, {{0x0500002E, 1014, 1010, 1018}, {0x0500001A, 1081, 1010, 1024}}},
      {8, 0, 0, 0, true, {{0x0500002F, 1014, 1010, 1019}, {0x0500001A, 1081, 1010, 1024}}},
      {10, 0, 0, 0, true, {{0x35000031, 1014, 1011, 1021}, {0x0500001A, 1081, 1010, 1024}}},
      // Poor quality, no link, auto-negotiating, gigabit capable: a
      // probable speed mismatch rather than a bad cable.
      {3, 0, 0, 0, false, {{0x3500002C, 1014, 1011, 1016}, {0x0500001A, 1081, 1010, 1024}}},
      // The pair test did not complete: the quality entry only.
      {9, 3, 0, 0, true, {{0x3500001B, 1014, 1011, 1025}}},
  };
  core.parameters[L"SpeedDuplex"] = L"0";
  core.capabilities.insert(34);
  for (const Case& c : cases) {
    result.children.DeleteAll();
    result.Initialize();
    Fake() = FakeFramework();
    Fake().quality = c.quality;
    Fake().details[0] = c.worst;
    Fake().details[1] = c.distance;
    Fake().details[2] = c.pairs;
    Fake().settings.ForcedSpeedDuplex = 0x20;
    core.link = c.link;
    TOV_RESULT r = Run(L"35");
    EXPECT_EQ(r.ulErrCode, 0u) << c.quality;
    EXPECT_EQ(result.ulState, kTovStateRan) << c.quality;
    EXPECT_EQ(Entries(), c.entries) << c.quality;
    EXPECT_EQ(Fake().link_resets, 1);
    EXPECT_EQ(Fake().reset_with.ForcedSpeedDuplex, 0x20u);  // the settings it read
    EXPECT_EQ(Fake().lists_made, Fake().lists_freed);
  }
  ASSERT_EQ(result.children.size(), 1u);
  helper.AddCode(0, 0, 0, 0, nullptr);  // no record: nothing happens

  // The probable speed mismatch also for an adapter faster than gigabit.
  result.children.DeleteAll();
  Fake() = FakeFramework();
  Fake().quality = 2;
  core.link = false;
  core.capabilities = {59, 35};
  Run(L"35");
  ASSERT_FALSE(Entries().empty());
  EXPECT_EQ(Entries()[0], (E{0x3500002C, 1014, 1011, 1016}));
}

TEST_F(CableOfflineTest, DistanceGoesIntoTheMessage) {
  SetResText(1022, L"fault at %d m");
  Fake().quality = 0;
  Fake().details[0] = 1;
  Fake().details[1] = 37;
  Run(L"35");
  ASSERT_EQ(result.children.size(), 2u);
  EXPECT_EQ(result.children[1]->strMessage, L"fault at 37 m");
}

TEST_F(CableOfflineTest, FailedCableCheckStillResetsTheLink) {
  Fake().cable_status = 0xC86B6014;
  TOV_RESULT r = Run(L"35");
  EXPECT_EQ(r.ulErrCode, 0xFFFFFFFFu);
  EXPECT_EQ(result.ulState, kTovStateRefused);
  EXPECT_EQ(Fake().link_resets, 1);
  EXPECT_EQ(Entries(),
            (std::vector<E>{{0x3500001B, 1014, 1011, 1025}, {0x3500001B, 1081, 1011, 1025}}));
  EXPECT_NE(Log().find("ZARO Status code is c86b6014"), std::string::npos);
}

TEST_F(CableOfflineTest, UnreadableSettingsGoToTheResetZeroFilled) {
  Fake().link_settings_status = 0xC86A0003;
  Run(L"35");
  EXPECT_EQ(Fake().link_resets, 1);
  const NAL_LINK_SETTINGS& s = Fake().reset_with;
  EXPECT_EQ(std::vector<u32>({s.Size, s.AutoNegEnabled, s.AutoNegAdvertisedSpeedDuplex,
                              s.AutoNegAdvertisedFlowControl, s.ForcedSpeedDuplex, s.LoopbackMode,
                              s.Reserved1, s.Reserved2, s.FecMode}),
            std::vector<u32>(9, 0));
  EXPECT_NE(Log().find("NalGetLinkSettings failed : c86a0003"), std::string::npos);
}

TEST_F(CableOfflineTest, StopsBeforeTheCableCheck) {
  struct Case {
    const char* name;
    void (*set)(TestClassTest&);
    uint32_t error, state;
    std::vector<E> entries;
  } cases[] = {
      {"no capability",
       [](TestClassTest& t) { t.core.capabilities.clear(); },
       0xFFFFFFFF,
       3,
       {{0x05000045, 1014, 1011, 1102}, {0x05000045, 1081, 1011, 1102}}},
      {"no node",
       [](TestClassTest&) { Fake().node_fails = true; },
       0x8FFF1004,
       4,
       {{0x3500001B, 1014, 1011, 1025}, {0x3500001B, 1081, 1011, 1025}}},
      {"manageability",
       [](TestClassTest&) { Fake().phy_blocked = true; },
       0x8FFF1020,
       3,
       {{0x05000044, 1014, 1011, 1091}, {0x05000044, 1081, 1011, 1091}}},
      // Only the second validation refuses: entries under 1081 only.
      {"refused for 1081",
       [](TestClassTest& t) { t.core.not_ready_from = 2; },
       0xFFFFFFFF,
       4,
       {{0x340000A8, 1081, 1011, 0x340000A8}}},
      {"refused",
       [](TestClassTest& t) { t.core.enabled = false; },
       0xFFFFFFFF,
       4,
       {{0x340000AE, 1014, 1011, 0x340000AE}, {0x340000AE, 1081, 1011, 0x340000AE}}},
  };
  for (const Case& c : cases) {
    SetUp();
    result.children.DeleteAll();
    result.Initialize();
    core = FakeCoreAgent();
    core.capabilities = {59};
    c.set(*this);
    TOV_RESULT r = Run(L"35");
    EXPECT_EQ(r.ulErrCode, c.error) << c.name;
    EXPECT_EQ(result.ulState, c.state) << c.name;
    EXPECT_EQ(Entries(), c.entries) << c.name;
    EXPECT_EQ(Fake().link_resets, 0) << c.name;
    EXPECT_EQ(Fake().lists_made, Fake().lists_freed) << c.name;
  }
}

TEST_F(CableOfflineTest, LockHeldElsewhere) {
  auto held = HoldAdapterLock();
  TOV_RESULT r = Run(L"35");
  EXPECT_EQ(r.ulErrCode, 0x8FFF1004u);
  EXPECT_EQ(Entries(),
            (std::vector<E>{{0x35000004, 1014, 1011, 1009}, {0x35000004, 1081, 1011, 1009}}));
}

constexpr uint32_t kFastCableOid = 0xFF0202E0;

using CableOnlineTest = TestClassTest;

TEST_F(CableOnlineTest, FastAdapter) {
  struct Case {
    bool link;
    bool answers;
    uint32_t answer;
    uint32_t state;
    E entry;
  } cases[] = {
      {true, false, 0, 2, {0x0500001A, 1078, 1010, 1024}},
      {false, true, 0, 2, {0x0500001A, 1078, 1010, 1024}},
      {false, true, 3, 2, {0x3500001E, 1078, 1011, 1028}},
      {false, true, 5, 2, {0x35000020, 1078, 1011, 1030}},
      {false, true, 6, 2, {0x3500001B, 1078, 1011, 1025}},  // the first answer past the table
      {false, true, 9, 2, {0x3500001B, 1078, 1011, 1025}},
      {false, false, 0, 3, {0x0500001A, 1078, 1010, 1024}},
  };
  for (const Case& c : cases) {
    core = FakeCoreAgent();
    core.capabilities = {33};
    core.link = c.link;
    if (c.answers) core.oids[kFastCableOid] = c.answer;
    result.children.DeleteAll();
    result.Initialize();
    TOV_RESULT r = Run(L"34");
    EXPECT_EQ(r.ulErrCode, 0u);
    EXPECT_EQ(result.ulState, c.state) << c.answer;
    EXPECT_EQ(Entries(), (std::vector<E>{c.entry})) << c.answer;
    if (c.link) {
      EXPECT_TRUE(core.oids_sent.empty());
    }
  }
  EXPECT_NE(Log().find("TOVCableOnlineTest::RunTest _ default (10/100 adapter)"),
            std::string::npos);
}

TEST_F(CableOnlineTest, GigabitAdapter) {
  core.capabilities = {32, 34};  // gigabit wins over 10/100
  core.oids = {{0xFF0202A1, 1}, {0xFF0202A3, 0}, {0xFF0202A2, 1}};
  Run(L"34");
  EXPECT_EQ(result.ulState, kTovStateRan);
  EXPECT_EQ(Entries(), (std::vector<E>{{0x0500002A, 1032, 1010, 1034},
                                       {0x05000029, 1035, 1010, 1038},
                                       {0x35000026, 1039, 1011, 1011},
                                       {0x05000022, 1040, 1010, 1010}}));
  // The length query was asked twice and its number is 0.
  EXPECT_EQ(std::count(core.oids_sent.begin(), core.oids_sent.end(), 0xFF0202A5u), 2);
  EXPECT_EQ(result.children[0]->strMessage, L"1034");

  SetUp();
  result.children.DeleteAll();
  core = FakeCoreAgent();
  core.capabilities = {35};
  core.oids = {{0xFF0202A5, 12}};
  SetResText(1034, L"%d m");
  Run(L"34");
  EXPECT_EQ(Entries(), (std::vector<E>{{0x0500002A, 1032, 1010, 12},  // "12 m"
                                       {0x05000028, 1035, 1010, 1037},
                                       {0x35000027, 1039, 1011, 1021},
                                       {0x35000024, 1040, 1011, 1021}}));
  EXPECT_EQ(result.children[0]->strMessage, L"12 m");
}

TEST_F(CableOnlineTest, RefusalsDoNotStopItAndNoLink) {
  core.capabilities = {34};
  core.enabled = false;
  core.link = false;
  TOV_RESULT r = Run(L"34");
  EXPECT_EQ(r.ulErrCode, 0u);
  EXPECT_EQ(Entries(), (std::vector<E>{{0x340000AE, 1078, 1011, 0x340000AE},
                                       {0x35000033, 1032, 1011, 0x340000AE},
                                       {0x35000033, 1035, 1011, 0x340000AE},
                                       {0x35000033, 1039, 1011, 0x340000AE},
                                       {0x35000033, 1040, 1011, 0x340000AE},
                                       // the test still runs: no link
                                       {0x35000033, 1032, 1011, 1031},
                                       {0x35000033, 1035, 1011, 1031},
                                       {0x35000033, 1039, 1011, 1031},
                                       {0x35000033, 1040, 1011, 1031}}));
  EXPECT_EQ(result.ulState, kTovStateInitial);

  SetUp();
  result.children.DeleteAll();
  core = FakeCoreAgent();
  core.capabilities = {34};
  auto held = HoldAdapterLock();
  r = Run(L"34");
  EXPECT_EQ(r.ulErrCode, 0x8FFF1004u);
  EXPECT_EQ(Entries(), (std::vector<E>{{0x35000004, 1032, 1011, 1009},
                                       {0x35000004, 1035, 1011, 1009},
                                       {0x35000004, 1039, 1011, 1009},
                                       {0x35000004, 1040, 1011, 1009}}));
}

class SpeedOnlineTest : public TestClassTest {
 protected:
  void SetUp() override {
    TestClassTest::SetUp();
    core.capabilities = {34};
  }
};

constexpr uint32_t kLinkSpeedOid = 0x00010107;
constexpr uint32_t kSpeedFlagsOid = 0xFF0202B0;
constexpr uint32_t kPartnerOid = 0xFF020299;

TEST_F(SpeedOnlineTest, Verdicts) {
  struct Case {
    const char* name;
    std::set<uint32_t> capabilities;
    std::map<uint32_t, uint32_t> oids;
    const wchar_t* advertised;  // null: not readable
    E entry;
  } cases[] = {
      {"1G at full speed",
       {34},
       {{kLinkSpeedOid, 10000000}},
       nullptr,
       {0x0500002B, 1090, 1010, 1092}},
      {"10G at full speed",
       {34, 35},
       {{kLinkSpeedOid, 100000000}},
       nullptr,
       {0x0500002B, 1090, 1010, 1092}},
      {"below capability",
       {34},
       {{kLinkSpeedOid, 1000000}, {kSpeedFlagsOid, 0x8 | 0x3}},
       nullptr,
       {0x35000013, 1090, 1010, 1093}},
      {"establishing",
       {34},
       {{kLinkSpeedOid, 1000000}, {kSpeedFlagsOid, 0x4}},
       nullptr,
       {0x35000014, 1090, 1011, 1094}},
      {"forced low",
       {34},
       {{kLinkSpeedOid, 1000000}, {kSpeedFlagsOid, 0xC | 0x2}},
       nullptr,
       {0x35000015, 1090, 1011, 1095}},
      {"10G downshift, partner not 10G",
       {35},
       {{kLinkSpeedOid, 10000000}, {kSpeedFlagsOid, 0xC | 0x10}},
       nullptr,
       {0x35000016, 1090, 1011, 1096}},
      {"10G downshift, partner 10G",
       {35},
       {{kLinkSpeedOid, 10000000}, {kSpeedFlagsOid, 0xC | 0x10 | 0x4000}},
       nullptr,
       {0x05000042, 1090, 1011, 1097}},
      {"gigabit not advertised",
       {34},
       {{kLinkSpeedOid, 1000000}, {kSpeedFlagsOid, 0xC}},
       L"15",
       {0x35000017, 1090, 1011, 1098}},
      {"partner 1",
       {34},
       {{kLinkSpeedOid, 1000000}, {kSpeedFlagsOid, 0xC}, {kPartnerOid, 1}},
       L"47",
       {0x35000018, 1090, 1010, 1099}},
      {"partner other",
       {34},
       {{kLinkSpeedOid, 1000000}, {kSpeedFlagsOid, 0xC}, {kPartnerOid, 2}},
       nullptr,
       {0x35000019, 1090, 1010, 1100}},
      {"10G otherwise",
       {35},
       {{kLinkSpeedOid, 10000000}, {kSpeedFlagsOid, 0xC}},
       nullptr,
       {0x05000042, 1090, 1011, 1097}},
      {"speed query fails", {34}, {}, nullptr, {0x3500001B, 1090, 1011, 1025}},
      {"flags query fails",
       {34},
       {{kLinkSpeedOid, 1000000}},
       nullptr,
       {0x3500001B, 1090, 1011, 1025}},
  };
  for (const Case& c : cases) {
    core = FakeCoreAgent();
    core.capabilities = c.capabilities;
    core.oids = c.oids;
    if (c.advertised) core.parameters[L"AutoNegAdvertised"] = c.advertised;
    result.children.DeleteAll();
    result.Initialize();
    TOV_RESULT r = Run(L"32");
    EXPECT_EQ(r.ulErrCode, 0u) << c.name;
    EXPECT_EQ(result.ulState, kTovStateRan) << c.name;
    EXPECT_EQ(Entries(), (std::vector<E>{c.entry})) << c.name;
  }
}

TEST_F(SpeedOnlineTest, DownshiftMessageCarriesTheSpeed) {
  SetResText(1096, L"linked at %s Mbps");
  core.capabilities = {35};
  core.oids = {{kLinkSpeedOid, 10000000}, {kSpeedFlagsOid, 0xC | 0x10}};
  Run(L"32");
  ASSERT_EQ(result.children.size(), 1u);
  EXPECT_EQ(result.children[0]->strMessage, L"linked at 1000 Mbps");
}

TEST_F(SpeedOnlineTest, NotRunnable) {
  core.link = false;
  Run(L"32");
  EXPECT_EQ(result.ulState, kTovStateRefused);
  EXPECT_EQ(Entries(), (std::vector<E>{{0x35000033, 1090, 1011, 1031}}));
  EXPECT_TRUE(core.oids_sent.empty());

  SetUp();
  result.children.DeleteAll();
  core = FakeCoreAgent();
  core.capabilities = {34};
  core.media = kCoreAgentMediaFiber;
  Run(L"32");
  EXPECT_EQ(result.ulState, kTovStateRefused);
  EXPECT_EQ(Entries(), (std::vector<E>{{0x3500001B, 1090, 1011, 1025}}));

  SetUp();
  result.children.DeleteAll();
  core = FakeCoreAgent();
  core.capabilities = {34};
  auto held = HoldAdapterLock();
  TOV_RESULT r = Run(L"32");
  EXPECT_EQ(r.ulErrCode, 0x8FFF1004u);
  EXPECT_EQ(Entries(), (std::vector<E>{{0x35000004, 1090, 1011, 1009}}));
}

}  // namespace
