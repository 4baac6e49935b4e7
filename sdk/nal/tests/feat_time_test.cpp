// Time synchronisation: the arithmetic on time values, the SDP period from
// the clock period, the per-adapter record and the dispatcher that takes a
// time value.
#include "feat_support.h"

namespace {

using feattest::Answer;
using feattest::g;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

NAL_TIME_VALUE Tv(u64 value, s32 exponent) {
  return NAL_TIME_VALUE{value, exponent, 0};
}

TEST(TimeValueTest, AlignBringsBothToTheSmallerExponent) {
  struct Case {
    NAL_TIME_VALUE a, b, a_out, b_out;
  };
  const Case cases[] = {
      {Tv(5, 1), Tv(7, 0), Tv(5000, 0), Tv(7, 0)},
      {Tv(7, 0), Tv(5, 1), Tv(7, 0), Tv(5000, 0)},
      {Tv(3, -1), Tv(2, 1), Tv(3, -1), Tv(2000000, -1)},
      {Tv(4, 2), Tv(9, 2), Tv(4, 2), Tv(9, 2)},
  };
  for (const Case& c : cases) {
    NAL_TIME_VALUE a = c.a, b = c.b;
    EXPECT_EQ(NalAlignTimeValueUnits(&a, &b), NAL_SUCCESS);
    EXPECT_EQ(a.Value, c.a_out.Value);
    EXPECT_EQ(a.Exponent, c.a_out.Exponent);
    EXPECT_EQ(b.Value, c.b_out.Value);
    EXPECT_EQ(b.Exponent, c.b_out.Exponent);
  }
  NAL_TIME_VALUE a = Tv(1, 0);
  EXPECT_EQ(NalAlignTimeValueUnits(&a, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalAlignTimeValueUnits(nullptr, &a), NAL_INVALID_PARAMETER);
}

TEST(TimeValueTest, ConvertCountsUnitsInAQuantity) {
  EXPECT_EQ(NalConvertTimeValueUnit(Tv(16, 2), Tv(1, 3)), 62u);          // 1000 / 16
  EXPECT_EQ(NalConvertTimeValueUnit(Tv(16, 2), Tv(1600, 2)), 100u);      // same exponent
  EXPECT_EQ(NalConvertTimeValueUnit(Tv(2, 1), Tv(123456, 0)), 61u);      // 123 / 2, truncated
  EXPECT_EQ(NalConvertTimeValueUnit(Tv(0, 0), Tv(1000, 0)), 0u);         // zero unit
  EXPECT_EQ(NalConvertTimeValueUnit(Tv(1, 0), Tv(0xFFFFFFFF, -9)), 0u);  // rounds to nothing
}

TEST(TimeValueTest, InvertFindsTheFirstPowerOfAThousandTheValueDivides) {
  struct Case {
    u64 value;
    s32 exponent;
    NAL_STATUS status;
    u64 out;
    s32 out_exponent;
  };
  const Case cases[] = {
      {8, 0, NAL_SUCCESS, 125, 1},     // 1000 is already a multiple of 8
      {3, 0, NAL_SUCCESS, 333333, 0},  // one step, then the exponent budget is spent
      {16, 1, NAL_SUCCESS, 62500, 1},  // one step to 10^6
      {7, -1, NAL_SUCCESS, 142, 0},    // no budget: 1000 / 7
      {0, 4, NAL_INVALID_PARAMETER, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    NAL_TIME_VALUE r = Tv(99, 99);
    EXPECT_EQ(NalInvertTimeValue(c.value, c.exponent, 0xAB, &r), c.status);
    EXPECT_EQ(r.Value, c.out);
    EXPECT_EQ(r.Exponent, c.out_exponent);
    EXPECT_EQ(r.Spare, 0xABu);
  }
  EXPECT_EQ(NalInvertTimeValue(8, 0, 0, nullptr), NAL_INVALID_PARAMETER);
}

// A large exponent budget never runs the power of 1000 past 64 bits.
TEST(TimeValueTest, InvertStaysInsideSixtyFourBits) {
  NAL_TIME_VALUE r = {};
  EXPECT_EQ(NalInvertTimeValue(3, 20, 0, &r), NAL_SUCCESS);
  EXPECT_EQ(r.Value, 1000000000000000000ull / 3);
  EXPECT_EQ(r.Exponent, 21 - 5);
}

class TimesyncTest : public feattest::FeatTest {
 protected:
  NAL_TIMESYNC_CONFIG& record() { return adapter_->TimesyncConfig; }
};

TEST_F(TimesyncTest, RecordOperations) {
  NAL_TIMESYNC_CONFIG config = {};
  config.Mode = 3;
  config.ClockPeriod = Tv(1600, 1);
  EXPECT_EQ(NalSetTimesyncConfiguration(h(), &config), NAL_SUCCESS);
  u32 mode = 0;
  EXPECT_EQ(NalGetTimesyncMode(h(), &mode), NAL_SUCCESS);
  EXPECT_EQ(mode, 3u);
  EXPECT_EQ(NalSetTimesyncMode(h(), 5), NAL_SUCCESS);
  EXPECT_EQ(NalSetTimesyncClockPeriod(h(), Tv(16, 2)), NAL_SUCCESS);
  NAL_TIME_VALUE period = {};
  EXPECT_EQ(NalGetTimesyncClockPeriod(h(), &period), NAL_SUCCESS);
  EXPECT_EQ(period.Value, 16u);
  EXPECT_EQ(period.Exponent, 2);
  NAL_TIMESYNC_CONFIG out = {};
  EXPECT_EQ(NalGetTimesyncConfiguration(h(), &out), NAL_SUCCESS);
  EXPECT_EQ(out.Mode, 5u);
  EXPECT_EQ(out.ClockPeriod.Value, 16u);

  const NAL_ADAPTER_HANDLE stale = Stale();
  EXPECT_EQ(NalSetTimesyncMode(stale, 9), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetTimesyncMode(stale, &mode), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetTimesyncClockPeriod(stale, Tv(1, 0)), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetTimesyncClockPeriod(stale, &period), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetTimesyncConfiguration(stale, &config), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetTimesyncConfiguration(stale, &out), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetTimesyncConfiguration(h(), nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetTimesyncConfiguration(h(), nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetTimesyncMode(h(), nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetTimesyncClockPeriod(h(), nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(record().Mode, 5u);
}

// The requested value is inverted, brought to the clock period's exponent
// and counted in clock ticks; the delay is half of that count.
TEST_F(TimesyncTest, SdpPeriodInClockTicks) {
  struct Case {
    const char* what;
    NAL_TIME_VALUE clock, requested;
    NAL_STATUS status;
    u64 delay;
    u8 enabled;
  };
  const Case cases[] = {
      {"1 on a clock of 1", Tv(1, 0), Tv(1, 0), NAL_SUCCESS, 500000, 1},
      {"3 on a clock of 1", Tv(1, 0), Tv(3, 0), NAL_SUCCESS, 166666, 1},
      {"clock at a smaller exponent", Tv(1, -1), Tv(1, 0), NAL_SUCCESS, 500000000, 1},
      {"shorter than one tick", Tv(16, 2), Tv(1000, 0), NAL_INVALID_PARAMETER, 0, 0},
      {"requested 0", Tv(1, 0), Tv(0, 0), NAL_INVALID_PARAMETER, 0, 0},
      {"requested 0, no clock period", Tv(0, 0), Tv(0, 0), NAL_INVALID_PARAMETER, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    record() = {};
    record().SdpEnable = 1;
    record().SdpDelay = 77;
    record().ClockPeriod = c.clock;
    EXPECT_EQ(NalSetSdpPeriod(h(), c.requested, TRUE), c.status);
    EXPECT_EQ(record().SdpDelay, c.delay);
    EXPECT_EQ(record().SdpEnable, c.enabled);
    EXPECT_EQ(record().ClockPeriod.Value, c.clock.Value);  // the clock period is not changed
  }
}

TEST_F(TimesyncTest, SdpPeriodIsStoredAtTheClockExponentAndLogged) {
  NalSetDebugPrintMask(0x100000);
  Debugger();
  record().ClockPeriod = Tv(1, -1);
  ASSERT_EQ(NalSetSdpPeriod(h(), Tv(3, 0), FALSE), NAL_SUCCESS);
  EXPECT_EQ(record().SdpPeriod.Value, 333333000u);  // 333333 at exponent 0, at exponent -1
  EXPECT_EQ(record().SdpPeriod.Exponent, -1);
  EXPECT_EQ(record().SdpDelay, 166666500u);
  EXPECT_EQ(record().SdpEnable, 0);  // as asked
  EXPECT_THAT(Debugger(), HasSubstr("Sdp Delay = 166666500\n"));
  EXPECT_EQ(NalSetSdpPeriod(Stale(), Tv(8, 0), TRUE), NAL_INVALID_PARAMETER);
  EXPECT_THAT(Debugger(), HasSubstr("Sdp Delay = 0\n"));
}

TEST_F(TimesyncTest, TickPeriodGoesToTheModuleByValue) {
  EXPECT_EQ(NalSetTimesyncTickPeriod(Stale(), Tv(16, 2)), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetTimesyncTickPeriod(h(), Tv(16, 2)), NAL_NOT_IMPLEMENTED);
  slots().SetTimesyncTickPeriod = [](NAL_ADAPTER_HANDLE, NAL_TIME_VALUE p) {
    return Answer({p.Value, static_cast<u64>(static_cast<s64>(p.Exponent)), p.Spare});
  };
  EXPECT_EQ(NalSetTimesyncTickPeriod(h(), NAL_TIME_VALUE{16, -2, 7}), NAL_SUCCESS);
  EXPECT_THAT(g.args, ElementsAre(16, static_cast<u64>(-2), 7));
}

}  // namespace
