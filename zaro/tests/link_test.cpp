// The link wait on the virtual clock: the ignore-link wait, the time-out,
// the settle time after the link came up, the stop flag and the family's
// replacement.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "nalapi.h"
#include "nalos.h"
#include "zaroentries.h"

namespace {

struct Seen {
  int link_reads = 0;
  int up_from_read = 1 << 30;  // the first read that finds the link up
  u64 first_up_time = 0;
  ZARO_EVENT* stop_on_read = nullptr;  // set to 1 on the third read
};
Seen g_seen;

u64 NowMs() {
  return NalGetTimeStamp() / NalGetTimeStampsPerMillisecond();
}

class LinkTest : public testing::Test {
 protected:
  void SetUp() override {
    g_seen = {};
    machine_.adapter().slots().GetLinkState = [](NAL_ADAPTER_HANDLE, NAL_LINK_STATE* state) {
      g_seen.link_reads++;
      const bool up = g_seen.link_reads >= g_seen.up_from_read;
      if (up && g_seen.first_up_time == 0) g_seen.first_up_time = NowMs();
      if (g_seen.stop_on_read != nullptr && g_seen.link_reads == 3) *g_seen.stop_on_read = 1;
      state->LinkEstablished = up ? 1 : 0;
      state->LoopbackMode = 0;
      return NAL_SUCCESS;
    };
    node_.AdapterHandle = machine_.handle();
  }
  coretest::MachineAdapter machine_;
  ADAPTER_NODE node_{};
  ZARO_EVENT stop_ = 0;
};

TEST_F(LinkTest, IgnoredLinkWaitsWithoutLooking) {
  const u64 start = NowMs();
  EXPECT_TRUE(_ZaroWaitForLink(&node_, &stop_, 0, 1));
  EXPECT_GE(NowMs() - start, 5000u);
  EXPECT_EQ(g_seen.link_reads, 0);
}

TEST_F(LinkTest, NoLinkGivesUpAfterTheDefaultTimeout) {
  const u64 start = NowMs();
  EXPECT_FALSE(_ZaroWaitForLink(&node_, &stop_, 0, 0));
  EXPECT_GE(NowMs() - start, 20000u);
  EXPECT_GT(g_seen.link_reads, 100);  // polled every 100 ms
  // A shorter time-out of the caller.
  g_seen = {};
  const u64 again = NowMs();
  EXPECT_FALSE(ZaroWaitForLink(&node_, nullptr, 1000));
  EXPECT_GE(NowMs() - again, 1000u);
  EXPECT_LT(g_seen.link_reads, 100);
}

TEST_F(LinkTest, LinkUpSettlesBeforeReturning) {
  g_seen.up_from_read = 4;
  EXPECT_TRUE(_ZaroWaitForLink(&node_, &stop_, 0, 0));
  EXPECT_EQ(g_seen.link_reads, 4);  // no poll after the link came up
  EXPECT_GE(NowMs() - g_seen.first_up_time, 1000u);
}

TEST_F(LinkTest, StopEndsTheWait) {
  g_seen.stop_on_read = &stop_;
  EXPECT_FALSE(_ZaroWaitForLink(&node_, &stop_, 0, 0));
  EXPECT_EQ(g_seen.link_reads, 3);
}

TEST_F(LinkTest, TheFamilyWaitReplacesTheLibrarys) {
  node_.FamilyTests.ZaroFuncWaitForLink = [](ADAPTER_NODE*, ZARO_EVENT*, u32 timeout, u8 ignore) {
    return ZARO_STATUS{timeout == 77 && ignore == 1 ? 1u : 0u};
  };
  EXPECT_TRUE(_ZaroWaitForLink(&node_, &stop_, 77, 1));
  EXPECT_FALSE(_ZaroWaitForLink(&node_, &stop_, 78, 1));
  EXPECT_EQ(g_seen.link_reads, 0);
  EXPECT_FALSE(ZaroWaitForLink(nullptr, &stop_, 0));
}

}  // namespace
