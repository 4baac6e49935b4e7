// The module's IEEE 1588 routines against the model's clock and time-stamp
// latches, on each model group that has them.
#include <utility>
#include <vector>

#include "ambri_module_fixture.h"
#include "ambri_txrx.h"
#include "nalapi_feat.h"
#include "sim/models/ambri_timesync.h"

namespace ambrimodule {
namespace {

struct TimesyncGroup {
  const char* name;
  ambr_mac_type type;
  NAL_MAC_TYPE nal;
};
constexpr TimesyncGroup kTimesyncGroups[] = {
    {"AmbriL", ambr_AmbriL, 31},   {"AmbriQ", ambr_AmbriQ, 52},   {"AmbriZ", ambr_AmbriZ, 62},
    {"AmbriAA", ambr_AmbriAA, 64}, {"AmbriAD", ambr_AmbriAD, 68},
};
std::string TimesyncGroupName(const testing::TestParamInfo<TimesyncGroup>& info) {
  return info.param.name;
}

// A PTP frame (EtherType 0x88F7) with its sequence id; a VLAN tag when asked.
std::vector<uint8_t> PtpFrame(u16 sequence, bool tagged = false, u16 ether_type = 0x88F7) {
  std::vector<uint8_t> f = {0x01, 0x1B, 0x19, 0x00, 0x00, 0x00, 0x02, 0x7E, 0x57, 0x00, 0x00, 0x01};
  f.resize(12 + (tagged ? 4 : 0) + 2 + 44, 0);
  size_t at = 12;
  if (tagged) {
    f[at++] = 0x81;
    f[at++] = 0x00;
    f[at++] = 0x00;
    f[at++] = 0x05;
  }
  f[at++] = static_cast<uint8_t>(ether_type >> 8);
  f[at++] = static_cast<uint8_t>(ether_type);
  f[at + 30] = static_cast<uint8_t>(sequence);  // as the library sends it: low byte first
  f[at + 31] = static_cast<uint8_t>(sequence >> 8);
  return f;
}

class AmbriTimesyncTest : public AmbriModuleTest,
                          public testing::WithParamInterface<TimesyncGroup> {
 protected:
  void SetUp() override {
    AmbriModuleTest::SetUp();
    StartAndOpen(DeviceIdOf(GetParam().type));
    ASSERT_EQ(adapter()->MacType, GetParam().nal);
  }
  bool Aa() const { return GetParam().nal >= NAL_AMBRIAA; }
  void Enable() { ASSERT_EQ(_NalAmbriEnableTimesync(handle(), TRUE, TRUE), NAL_SUCCESS); }
  u64 Clock() {
    u64 t = 0;
    EXPECT_EQ(NalGetTimesyncClock(handle(), &t), NAL_SUCCESS);
    return t;
  }
  // A clock value as a count: from AmbriAA it is seconds in the upper and
  // nanoseconds in the lower 32 bits.
  u64 Count(u64 t) const { return Aa() ? (t >> 32) * 1'000'000'000ull + (t & 0xFFFFFFFF) : t; }
  u64 ClockCount() { return Count(Clock()); }
  sim::ambri::TimesyncPart& part() { return model().timesync(); }
  void Offset(s64 offset) {
    const u64 raw = static_cast<u64>(offset);
    ASSERT_EQ(NalAdjustTimesyncClock(handle(), static_cast<u32>(raw), static_cast<s32>(raw >> 32)),
              NAL_SUCCESS);
  }
};

TEST_P(AmbriTimesyncTest, EnableProgramsTheDefaultPeriodAndTheClockFollowsVirtualTime) {
  Enable();
  NAL_TIME_VALUE period = {};
  ASSERT_EQ(NalGetTimesyncClockPeriod(handle(), &period), NAL_SUCCESS);
  // Below AmbriAA the default period (1 unit of exponent 0) makes 16 ns
  // ticks of 16,000,000 units; from AmbriAA the clock counts nanoseconds.
  EXPECT_EQ(period.Value, 1u);
  EXPECT_EQ(period.Exponent, Aa() ? 2 : 0);
  EXPECT_EQ(regs().Peek(sim::ambri::kTimeIncrement), Aa() ? 0u : 0x01000000u | 16'000'000u);
  EXPECT_EQ(regs().Peek(sim::ambri::kTxStampControl) & 0x10, 0x10u);
  EXPECT_EQ(regs().Peek(sim::ambri::kRxStampControl) & 0x10, 0x10u);

  // Time moves by the sleep only, not by the real time of the reads.
  sim::WaitsOnlyScope waits_only;
  const u64 before = ClockCount();
  sim::Clock::Get().SleepForNs(10'000'000);
  const u64 elapsed = ClockCount() - before;
  const u64 expected = Aa() ? 10'000'000ull : 10'000'000ull * 1'000'000ull;
  EXPECT_GE(elapsed, expected);
  EXPECT_LT(elapsed, expected + expected / 10);
}

// A read into a null output still reads the clock's registers (releasing
// the latch) and answers 0, through the public operation and the slot.
TEST_P(AmbriTimesyncTest, AClockReadIntoNothingReadsTheRegistersAndSucceeds) {
  Enable();
  model().function().SetTracing(true);
  model().function().TakeTrace();
  EXPECT_EQ(NalGetTimesyncClock(handle(), nullptr), NAL_SUCCESS);
  EXPECT_EQ(_NalAmbriGetTimesyncClock(handle(), nullptr), NAL_SUCCESS);
  u32 low_reads = 0, high_reads = 0, latch_reads = 0;
  for (const sim::AccessRecord& r : model().function().TakeTrace()) {
    if (r.kind != sim::AccessKind::kMmioRead || r.bar != 0) continue;
    low_reads += r.offset == sim::ambri::kSystemTimeLow;
    high_reads += r.offset == sim::ambri::kSystemTimeHigh;
    latch_reads += r.offset == sim::ambri::kTimeLatch;
  }
  EXPECT_EQ(low_reads, 2u);
  EXPECT_EQ(high_reads, 2u);
  EXPECT_EQ(latch_reads, Aa() ? 2u : 0u);

  // The next read gives the running clock.
  sim::WaitsOnlyScope waits_only;
  const u64 before = ClockCount();
  sim::Clock::Get().SleepForNs(1'000'000);
  EXPECT_GT(ClockCount(), before);
}

// Setting the clock stops it around the two halves' writes and gives the
// auxiliary control its other bits back.
TEST_P(AmbriTimesyncTest, SettingTheClockStopsItAroundBothHalves) {
  Enable();
  regs().Poke(sim::ambri::kTimeAuxControl, 0x5);
  model().function().SetTracing(true);
  model().function().TakeTrace();
  ASSERT_EQ(_NalAmbriSetTimesyncClock(handle(), 0x0000000200000003ull), NAL_SUCCESS);
  std::vector<std::pair<u32, u32>> writes;
  for (const sim::AccessRecord& r : model().function().TakeTrace()) {
    if (r.kind == sim::AccessKind::kMmioWrite && r.bar == 0)
      writes.emplace_back(static_cast<u32>(r.offset), static_cast<u32>(r.value));
  }
  const std::vector<std::pair<u32, u32>> expected = {{sim::ambri::kTimeAuxControl, 0x80000005},
                                                     {sim::ambri::kSystemTimeLow, 3},
                                                     {sim::ambri::kSystemTimeHigh, 2},
                                                     {sim::ambri::kTimeAuxControl, 0x5}};
  EXPECT_EQ(writes, expected);
}

TEST_P(AmbriTimesyncTest, APeriodLongerThanTheReferenceStoresTheReference) {
  NAL_TIME_VALUE period = {32, 2, 0};
  ASSERT_EQ(NalSetTimesyncTickPeriod(handle(), period), NAL_SUCCESS);
  NAL_TIME_VALUE stored = {};
  NalGetTimesyncClockPeriod(handle(), &stored);
  if (Aa()) {
    EXPECT_EQ(regs().Peek(sim::ambri::kTimeIncrement), 0u);
    EXPECT_EQ(stored.Value, 1u);  // the 1 ns reference
  } else {
    EXPECT_EQ(regs().Peek(sim::ambri::kTimeIncrement), 0x01000001u);
    EXPECT_EQ(stored.Value, 16u);
  }
  EXPECT_EQ(stored.Exponent, 2);
}

TEST_P(AmbriTimesyncTest, AdjustmentsMoveTheClockByTheSignedOffset) {
  Enable();
  model().faults().Set("timesync.clock_frozen");
  ASSERT_EQ(_NalAmbriSetTimesyncClock(handle(), 0x0000000500000000ull), NAL_SUCCESS);
  EXPECT_EQ(Clock(), 0x0000000500000000ull);
  // From AmbriAD an offset beyond 999,999,900 rewrites the clock: the
  // nanoseconds carry into the seconds and borrow from them.
  for (s64 offset : {1000ll, -5ll, -123456789ll, 999'999'900ll, 999'999'901ll, 2'500'000'000ll,
                     -4'000'000'000ll}) {
    const u64 before = ClockCount();
    Offset(offset);
    EXPECT_EQ(ClockCount(), before + static_cast<u64>(offset)) << offset;
  }
  // Adjustments never stop the clock.
  model().faults().Clear("timesync.clock_frozen");
  const u64 before = ClockCount();
  sim::Clock::Get().SleepForNs(1'000'000);
  EXPECT_GT(ClockCount(), before);
}

TEST_P(AmbriTimesyncTest, FromAmbriAATheClockCountsSecondsAndNanosecondsWithinThem) {
  if (!Aa()) GTEST_SKIP() << "a flat count below AmbriAA";
  Enable();
  // 5 s and 999,999,990 ns: 1 us later the seconds have moved on (time
  // moving by the sleep only).
  sim::WaitsOnlyScope waits_only;
  ASSERT_EQ(_NalAmbriSetTimesyncClock(handle(), 0x00000005'3B9AC9F6ull), NAL_SUCCESS);
  sim::Clock::Get().SleepForNs(1000);
  const u64 t = Clock();
  EXPECT_EQ(t >> 32, 6u);
  EXPECT_GE(t & 0xFFFFFFFF, 990u);
  EXPECT_LT(t & 0xFFFFFFFF, 1'000'000u);
}

// From AmbriAD small offsets go through the adjustment register.
class AmbriADTimesyncTest : public AmbriTimesyncTest {};

TEST_P(AmbriADTimesyncTest, SmallAdjustmentsUseTheAdjustmentRegister) {
  Enable();
  model().function().SetTracing(true);
  struct Case {
    s64 offset;
    bool via_adjustment;
    u32 value;
  };
  for (const Case& c : {Case{999'999'900, true, 999'999'900}, Case{-5, true, 0x80000005},
                        Case{0, false, 0}, Case{999'999'901, false, 0}}) {
    Writes();
    Offset(c.offset);
    const std::vector<sim::AccessRecord> writes = Writes();
    EXPECT_EQ(Wrote(writes, sim::ambri::kTimeAdjustLow), c.via_adjustment) << c.offset;
    EXPECT_EQ(Wrote(writes, sim::ambri::kSystemTimeLow), c.offset != 0 && !c.via_adjustment)
        << c.offset;
    for (const auto& w : writes) {
      if (w.offset == sim::ambri::kTimeAdjustLow) {
        EXPECT_EQ(w.value, c.value);
      }
    }
  }
}

TEST_P(AmbriTimesyncTest, LatchesHoldTheFirstPtpFrameUntilRead) {
  Enable();
  u64 stamp = 1;
  EXPECT_EQ(NalGetTimesyncTxTimestamp(handle(), &stamp), NAL_TIMESTAMP_NOT_FOUND);
  EXPECT_EQ(stamp, 0u);
  EXPECT_EQ(NalCheckTimesyncRxTimestamp(handle()), NAL_TIMESTAMP_NOT_FOUND);

  part().FrameSent(PtpFrame(1, false, 0x0800));  // not PTP
  EXPECT_EQ(NalCheckTimesyncTxTimestamp(handle()), NAL_TIMESTAMP_NOT_FOUND);

  const u64 before = ClockCount();
  part().FrameSent(PtpFrame(7));
  part().FrameReceived(PtpFrame(0x1234, true));
  sim::Clock::Get().SleepForNs(1'000'000'000);  // long beside the real time the calls take
  part().FrameSent(PtpFrame(8));                // the latches are full
  part().FrameReceived(PtpFrame(0x9999));
  const u64 after = ClockCount();

  u64 tx = 0, rx = 0;
  ASSERT_EQ(NalGetTimesyncTxTimestamp(handle(), &tx), NAL_SUCCESS);
  if (GetParam().nal < NAL_AMBRIAD) {
    u16 sequence = 0;
    ASSERT_EQ(NalGetTimesyncRxSequenceId(handle(), &sequence), NAL_SUCCESS);
    EXPECT_EQ(sequence, 0x1234);
  }
  ASSERT_EQ(NalGetTimesyncRxTimestamp(handle(), &rx), NAL_SUCCESS);
  for (u64 t : {Count(tx), Count(rx)}) {
    EXPECT_GE(t, before);
    EXPECT_LT(t, before + (after - before) / 2) << "the first frame's time is kept";
  }
  // Reading released them.
  EXPECT_EQ(NalGetTimesyncTxTimestamp(handle(), &tx), NAL_TIMESTAMP_NOT_FOUND);
  EXPECT_EQ(NalGetTimesyncRxTimestamp(handle(), &rx), NAL_TIMESTAMP_NOT_FOUND);

  // Disabled, nothing latches; the clock goes on.
  ASSERT_EQ(_NalAmbriEnableTimesync(handle(), FALSE, FALSE), NAL_SUCCESS);
  part().FrameSent(PtpFrame(9));
  part().FrameReceived(PtpFrame(9));
  EXPECT_EQ(NalCheckTimesyncTxTimestamp(handle()), NAL_TIMESTAMP_NOT_FOUND);
  EXPECT_EQ(NalCheckTimesyncRxTimestamp(handle()), NAL_TIMESTAMP_NOT_FOUND);
  EXPECT_GT(ClockCount(), after);
}

TEST_P(AmbriTimesyncTest, VerificationNeedsBothTimeStamps) {
  Enable();
  EXPECT_EQ(NalVerifyTimesyncTimestamps(handle()), NAL_REGISTER_CHECK_FAILED);
  part().FrameReceived(PtpFrame(1));
  EXPECT_EQ(NalVerifyTimesyncTimestamps(handle()), NAL_REGISTER_CHECK_FAILED);
  part().FrameSent(PtpFrame(2));
  part().FrameReceived(PtpFrame(3));
  EXPECT_EQ(NalVerifyTimesyncTimestamps(handle()), NAL_SUCCESS);
}

TEST_P(AmbriTimesyncTest, IncrementFollowsTheMeasuredDrift) {
  Enable();
  struct Case {
    s64 adjustment;
    u32 expected;
  };
  // Below AmbriAA: the increment scaled by adjustment / base, limited to
  // 1..0xFFFFFF. From AmbriAA: a sign-and-magnitude correction of
  // adjustment x 8 x 2^32 / base, added to the one before.
  const std::vector<Case> cases =
      Aa() ? std::vector<Case>{{1000, 34359}, {-2000, 0x80000000u | 34360}, {1000, 0x80000000u | 1}}
           : std::vector<Case>{{1000, 0x01000000u | 16'000'016},
                               {-1000, 0x01000000u | 16'000'000},
                               {-2'000'000'000, 0x01000001u}};
  for (const Case& c : cases) {
    ASSERT_EQ(NalSetTimesyncIncrement(handle(), 1'000'000'000, static_cast<u64>(c.adjustment)),
              NAL_SUCCESS);
    EXPECT_EQ(regs().Peek(sim::ambri::kTimeIncrement), c.expected) << c.adjustment;
  }
  const u64 raw = regs().Peek(sim::ambri::kTimeIncrement);
  EXPECT_EQ(NalSetTimesyncIncrement(handle(), 0, 5), Aa() ? 1u : NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(sim::ambri::kTimeIncrement), raw) << "base 0 writes nothing";
}

TEST_P(AmbriTimesyncTest, TargetTimeIsTheNextHalfPeriodWhoseParityMatchesThePin) {
  Enable();
  model().faults().Set("timesync.clock_frozen");
  NAL_TIMESYNC_CONFIG config = {};
  NalGetTimesyncConfiguration(handle(), &config);
  EXPECT_EQ(NalSetTimesyncTargetTime(handle()), 1u) << "no half period";
  config.SdpDelay = 1000;
  NalSetTimesyncConfiguration(handle(), &config);
  _NalAmbriSetTimesyncClock(handle(), 2500);  // next multiple 3000: odd parity
  regs().Poke(0x0000, regs().Peek(0x0000) & ~(1u << 18));
  ASSERT_EQ(NalSetTimesyncTargetTime(handle()), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(sim::ambri::kTimeAuxControl) & 1, 0u) << "pin low, odd: not programmed";
  regs().Poke(0x0000, regs().Peek(0x0000) | (1u << 18));
  ASSERT_EQ(NalSetTimesyncTargetTime(handle()), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(sim::ambri::kTimeAuxControl) & 1, 1u);
  EXPECT_EQ(regs().Peek(sim::ambri::kTargetTimeLow), 3000u);
  EXPECT_EQ(regs().Peek(sim::ambri::kTargetTimeHigh), 0u);
  // Within one half period of the target: left alone.
  regs().Poke(sim::ambri::kTargetTimeLow, 3400);
  ASSERT_EQ(NalSetTimesyncTargetTime(handle()), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(sim::ambri::kTargetTimeLow), 3400u);
}

INSTANTIATE_TEST_SUITE_P(Groups, AmbriTimesyncTest, testing::ValuesIn(kTimesyncGroups),
                         TimesyncGroupName);
INSTANTIATE_TEST_SUITE_P(Groups, AmbriADTimesyncTest,
                         testing::Values(TimesyncGroup{"AmbriAD", ambr_AmbriAD, 68},
                                         TimesyncGroup{"AmbriAF", ambr_AmbriAF, 70}),
                         TimesyncGroupName);

// Below AmbriZ the PTP frames are told by 0xB634: event messages only in
// the default mode 0, every PTP frame in another mode.
TEST_F(AmbriModuleTest, TheReceiveConfigurationFollowsTheTimesyncMode) {
  for (const ambr_mac_type type : {ambr_AmbriL, ambr_AmbriQ}) {
    SCOPED_TRACE(type);
    StartAndOpen(DeviceIdOf(type));
    ASSERT_EQ(_NalAmbriEnableTimesync(handle(), TRUE, TRUE), NAL_SUCCESS);
    EXPECT_EQ(regs().Peek(0xB634), 0x010088F7u);
    NAL_TIMESYNC_CONFIG config = {};
    ASSERT_EQ(NalGetTimesyncConfiguration(handle(), &config), NAL_SUCCESS);
    config.Mode = 1;
    ASSERT_EQ(NalSetTimesyncConfiguration(handle(), &config), NAL_SUCCESS);
    ASSERT_EQ(_NalAmbriEnableTimesync(handle(), FALSE, TRUE), NAL_SUCCESS);  // the defaults kept
    EXPECT_EQ(regs().Peek(0xB634), 0x000088F7u);
    CloseMachine();
  }
}

TEST_F(AmbriModuleTest, ModelsWithoutTimesyncLeaveItsSlotsEmpty) {
  StartAndOpen(DeviceIdOf(ambr_AmbriN));
  u64 t = 0;
  EXPECT_EQ(NalGetTimesyncClock(handle(), &t), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_NalAmbriEnableTimesync(handle(), TRUE, TRUE), NAL_FEATURE_NOT_SUPPORTED);
}

TEST_F(AmbriModuleTest, AmbriZOnInternalSerdesToleratesNinetyNineMissingTransmitStamps) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  ASSERT_EQ(_NalAmbriEnableTimesync(handle(), TRUE, TRUE), NAL_SUCCESS);
  hw()->phy.media_type = ambr_media_type_internal_serdes;
  ASSERT_EQ(NalGetMediaType(handle()), 3u);
  sim::ambri::TimesyncPart& part = model().timesync();
  for (int i = 1; i < 100; i++) {
    part.FrameReceived(PtpFrame(static_cast<u16>(i)));
    ASSERT_EQ(NalVerifyTimesyncTimestamps(handle()), NAL_SUCCESS) << i;
  }
  part.FrameReceived(PtpFrame(100));
  EXPECT_EQ(NalVerifyTimesyncTimestamps(handle()), NAL_REGISTER_CHECK_FAILED);
  // A transmit time stamp ends the run of missing ones.
  part.FrameReceived(PtpFrame(101));
  part.FrameSent(PtpFrame(101));
  EXPECT_EQ(NalVerifyTimesyncTimestamps(handle()), NAL_SUCCESS);
  part.FrameReceived(PtpFrame(102));
  EXPECT_EQ(NalVerifyTimesyncTimestamps(handle()), NAL_SUCCESS);
}

}  // namespace
}  // namespace ambrimodule
