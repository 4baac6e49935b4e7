// Statistics and time stamps of real frames in MAC loopback: the counters
// the model's DMA feeds add up through the module, and PTP frames latch
// both stamps.
#include "dovra_i_timesync.h"
#include "dovra_module_rings_fixture.h"
#include "nalapi_feat.h"

namespace dovrarings {
namespace {

class DovraStatsLoopbackTest : public DovraRingsTest,
                               public testing::WithParamInterface<dovramodule::Model> {};

TEST_P(DovraStatsLoopbackTest, CountersAddUpOverCallsForFramesLoopedBack) {
  Bring(GetParam().device_id);
  MacLoopback();
  std::vector<u64> s(NAL_DOVRA_STATISTICS_COUNT);
  auto statistics = [&] {
    ASSERT_EQ(NalGetAdapterStatistics(handle(), reinterpret_cast<u8*>(s.data()),
                                      NAL_DOVRA_STATISTICS_COUNT * 8),
              NAL_SUCCESS);
  };
  NalClearAdapterStatistics(handle());
  for (u32 round = 1; round <= 2; round++) {
    for (u32 i = 0; i < 3; i++) {
      std::vector<u8> f = Frame(100, static_cast<u8>(i));
      ASSERT_EQ(Send(f), NAL_SUCCESS);
      ASSERT_EQ(Take().size(), 100u);
    }
    statistics();
    EXPECT_EQ(s[61], 3 * round);   // good packets sent
    EXPECT_EQ(s[58], 3 * round);   // good packets received
    EXPECT_EQ(s[80], 3 * round);
    EXPECT_EQ(s[81], 3 * round);
    if (GetParam().mac != NAL_DOVRAA) {
      EXPECT_EQ(s[62], 300 * round);
      EXPECT_EQ(s[63], 300 * round);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, DovraStatsLoopbackTest, testing::ValuesIn(dovramodule::kModels),
                         dovramodule::ModelName);

TEST_F(DovraRingsTest, PtpFramesInLoopbackAreStampedBothWays) {
  Bring(nalids::dovra::kDBackplane);
  MacLoopback();
  ASSERT_EQ(_NalDovraSetupTimesync(handle(), TRUE, TRUE), NAL_SUCCESS);
  EXPECT_EQ(NalVerifyTimesyncTimestamps(handle()), NAL_REGISTER_CHECK_FAILED);
  std::vector<u8> f = Frame(90);
  f[12] = 0x88;
  f[13] = 0xF7;
  f[14 + 30] = 0x12;
  f[14 + 31] = 0x34;
  NalDelayMicroseconds(50);
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  ASSERT_EQ(Take().size(), 90u);
  u16 sequence = 0;
  ASSERT_EQ(NalGetTimesyncRxSequenceId(handle(), &sequence), NAL_SUCCESS);
  EXPECT_EQ(sequence, 0x1234);
  u64 tx = 0, rx = 0;
  ASSERT_EQ(NalGetTimesyncTxTimestamp(handle(), &tx), NAL_SUCCESS);
  ASSERT_EQ(NalGetTimesyncRxTimestamp(handle(), &rx), NAL_SUCCESS);
  EXPECT_GT(tx, 0u);
  EXPECT_GE(rx, tx);
  // The high halves' reads released both latches; the next frame latches
  // them again.
  EXPECT_EQ(NalCheckTimesyncTxTimestamp(handle()), NAL_TIMESTAMP_NOT_FOUND);
  EXPECT_EQ(NalCheckTimesyncRxTimestamp(handle()), NAL_TIMESTAMP_NOT_FOUND);
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  ASSERT_EQ(Take().size(), 90u);
  EXPECT_EQ(NalVerifyTimesyncTimestamps(handle()), NAL_SUCCESS);
}

}  // namespace
}  // namespace dovrarings
