// Time to link against a scripted link: the link comes up after a number of
// state reads and may flop during the checks; times are virtual.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "sim/clock.h"
#include "zarofeatures.h"

namespace {

// The link: down for the first reads of its state, then up; the flop
// indication answers TRUE on the listed reads.
struct ScriptedLink {
  int down_reads = 0;
  // A later outage: reads from outage_from on are down for outage_reads.
  int outage_from = -1;
  int outage_reads = 0;
  int state_reads = 0;
  int change_reads = 0;
  std::set<int> flops;
  u32 media = 0;
  int resets = 0;
};
ScriptedLink* g_link = nullptr;

NAL_STATUS State(NAL_ADAPTER_HANDLE, NAL_LINK_STATE* State) {
  const int read = g_link->state_reads++;
  const bool outage = g_link->outage_from >= 0 && read >= g_link->outage_from &&
                      read < g_link->outage_from + g_link->outage_reads;
  State->LinkEstablished = read >= g_link->down_reads && !outage ? TRUE : FALSE;
  return NAL_SUCCESS;
}
BOOLEAN Changed(NAL_ADAPTER_HANDLE) {
  return g_link->flops.count(g_link->change_reads++) != 0 ? TRUE : FALSE;
}
u32 Media(NAL_ADAPTER_HANDLE) {
  return g_link->media;
}
NAL_STATUS Reset(NAL_ADAPTER_HANDLE) {
  g_link->resets++;
  return NAL_SUCCESS;
}
NAL_STATUS ResetLink(NAL_ADAPTER_HANDLE, NAL_LINK_SETTINGS*, NAL_LINK_STATE*) {
  return NAL_SUCCESS;
}

// A started library on the simulated machine, so that delays are clock
// waits; a base so that it starts before the test adapter.
struct StartedLibrary {
  coretest::MachineAdapter os_;
};

class TimeToLinkTest : public StartedLibrary, public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_link = &link_;
    NAL_ADAPTER_INTERFACE& s = adapter_.slots();
    s.GetLinkState = State;
    s.HasLinkStatusChanged = Changed;
    s.GetMediaType = Media;
    s.ResetAdapter = Reset;
    s.ResetLink = ResetLink;
  }
  void TearDown() override {
    g_link = nullptr;
    EngineTest::TearDown();
  }
  ScriptedLink link_;
};

TEST_F(TimeToLinkTest, MeasuresFromTheLinkResetToTheLastLinkCheck) {
  struct Case {
    const char* name;
    int down_reads;
    std::set<int> flops;
    u32 media;
    u32 low, high;  // expected milliseconds
  } cases[] = {
      {"up at the first check", 0, {}, 0, 100, 110},
      {"slow media polls in 500 ms steps", 0, {}, 1, 500, 510},
      {"up at the fifth check", 4, {}, 0, 500, 510},
      // The first flop check sees a flop: the second attempt links at its
      // first check, and the time runs from the one link reset.
      {"a flop restarts the link check", 0, {1}, 0, 200, 210},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link_ = ScriptedLink{};
    link_.down_reads = c.down_reads;
    link_.flops = c.flops;
    link_.media = c.media;
    sim::WaitsOnlyScope waits_only;  // the routine's waits alone make the time
    const u32 ms = _ZaroGenericTestTimeToLink(node(), nullptr, nullptr);
    EXPECT_GE(ms, c.low);
    EXPECT_LT(ms, c.high);
    EXPECT_EQ(link_.resets, 1);
  }
}

// The flop checks spend the one 30 s budget: after four quiet checks
// (2.4 s) and a flop, the second attempt has 27.6 s left, so a link that
// stays down for 28 s more is never obtained.
TEST_F(TimeToLinkTest, FlopChecksSpendTheLinkBudget) {
  link_.flops = {5};
  link_.outage_from = 1;
  link_.outage_reads = 280;
  EXPECT_EQ(_ZaroGenericTestTimeToLink(node(), nullptr, nullptr), 0xFFFFFFFFu);
  // With a shorter outage the second attempt links in time.
  link_ = ScriptedLink{};
  link_.flops = {5};
  link_.outage_from = 1;
  link_.outage_reads = 260;
  // The first check, four flop checks, then 261 checks of the second attempt.
  sim::WaitsOnlyScope waits_only;
  const u32 ms = _ZaroGenericTestTimeToLink(node(), nullptr, nullptr);
  EXPECT_GE(ms, 100u + 2400 + 261 * 100);
  EXPECT_LT(ms, 100u + 2400 + 261 * 100 + 10);
}

TEST_F(TimeToLinkTest, NoStableLinkGivesAllOnes) {
  link_.down_reads = 1 << 30;
  EXPECT_EQ(_ZaroGenericTestTimeToLink(node(), nullptr, nullptr), 0xFFFFFFFFu);
  link_ = ScriptedLink{};
  link_.flops = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};  // flops in every attempt
  EXPECT_EQ(_ZaroGenericTestTimeToLink(node(), nullptr, nullptr), 0xFFFFFFFFu);
  link_ = ScriptedLink{};
  ZARO_EVENT stop = ZARO_STOP_REQUESTED;
  EXPECT_EQ(_ZaroGenericTestTimeToLink(node(), nullptr, &stop), 0xFFFFFFFFu);
  EXPECT_EQ(link_.state_reads, 0);
  EXPECT_EQ(_ZaroGenericTestTimeToLink(nullptr, nullptr, nullptr), 0xFFFFFFFFu);
}

}  // namespace
