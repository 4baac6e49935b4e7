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

// Frames sent from transmit queue 1 and steered by the redirection table to
// receive queue 3 are counted on those queues alone (packets and bytes
// without the CRC), on every model's per-queue register layout.
TEST_P(DovraStatsLoopbackTest, PerQueueCountersNameTheQueues) {
  constexpr u32 kMrqc = 0x5818, kReta = 0x5C00, kTxQueue = 1, kRxQueue = 3, kFrames = 4;
  constexpr u32 kRxPackets = 91, kTxPackets = 107, kRxBytes = 123, kTxBytes = 139;
  Bring(GetParam().device_id);
  MacLoopback();
  for (u32 i = 0; i < 32; i++) Write(kReta + 4 * i, kRxQueue * 0x01010101u);
  Write(kMrqc, 0x1 | 1u << 17);  // RSS on IPv4 addresses
  ASSERT_EQ(NalSetCurrentTxQueue(handle(), kTxQueue), NAL_SUCCESS);
  ASSERT_EQ(NalSetCurrentRxQueue(handle(), kRxQueue), NAL_SUCCESS);
  NalClearAdapterStatistics(handle());
  std::vector<u8> f = Frame(90);
  f[12] = 0x08;
  f[13] = 0x00;
  f[14] = 0x45;  // IPv4, 20-byte header
  f[17] = 76;    // total length: the rest of the frame
  for (u32 i = 0; i < kFrames; i++) {
    ASSERT_EQ(Send(f), NAL_SUCCESS);
    ASSERT_EQ(Take(), f);
  }
  std::vector<u64> s(NAL_DOVRA_STATISTICS_COUNT);
  ASSERT_EQ(NalGetAdapterStatistics(handle(), reinterpret_cast<u8*>(s.data()),
                                    NAL_DOVRA_STATISTICS_COUNT * 8),
            NAL_SUCCESS);
  for (u32 q = 0; q < 16; q++) {
    SCOPED_TRACE(q);
    EXPECT_EQ(s[kTxPackets + q], q == kTxQueue ? kFrames : 0);
    EXPECT_EQ(s[kTxBytes + q], q == kTxQueue ? kFrames * 90 : 0);
    EXPECT_EQ(s[kRxPackets + q], q == kRxQueue ? kFrames : 0);
    EXPECT_EQ(s[kRxBytes + q], q == kRxQueue ? kFrames * 90 : 0);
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
