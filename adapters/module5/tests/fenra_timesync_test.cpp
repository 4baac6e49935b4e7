// Fenra offload modes and time sync on a FenraA and a FenraB board started
// for traffic in MAC loopback: the bits switched on and off (group A,
// group B, time sync, RSS, several at once) as the firmware and the
// registers see them; the clock, its transmit and receive stamps latched by
// frames, its adjustment, the increment and its limit, and clock periods
// refused by unit and by range.
#include <algorithm>
#include <limits>
#include <vector>

#include "fenra_txrx_fixture.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "sim/models/fenra_lan.h"

namespace fenramodule {
namespace {

constexpr u16 kOpSetMacConfig = 0x0603;

constexpr u32 kControl0 = 0x1E4200, kControl1 = 0x85020;
constexpr u32 kClockLow = 0x1E4100, kClockHigh = 0x1E4120;
constexpr u32 kIncLow = 0x1E4040, kIncHigh = 0x1E4060;
constexpr u32 kAdjust = 0x1E4280;
constexpr u32 kTxStatus = 0x1E4220, kTxLow = 0x1E41C0, kTxHigh = 0x1E41E0;
constexpr u32 kRxStatus = 0x85140, kRxLow = 0x850C0, kRxHigh = 0x85040;
constexpr u32 kRxOffload40G = 0x1E2000, kRxOffloadOther = 0x1E3560;
constexpr u16 kPtpEtherType = 0x88F7;

class FenraTimesyncTest : public FenraTxRxTest, public ::testing::WithParamInterface<TrafficBoard> {
 protected:
  void SetUp() override {
    FenraTxRxTest::SetUp();
    OpenForTraffic(GetParam().device_id);
    // A still clock: no increment, so reads see what was written.
    Write(kIncLow, 0);
    Write(kIncHigh, 0);
    model().firmware().ClearLog();
    function().SetTracing(true);
    (void)Trace();
  }
  void Write(u32 reg, u32 value) {
    ASSERT_EQ(NalWriteMacRegister32(handle(), reg, value), NAL_SUCCESS);
  }
  u32 Read(u32 reg) {
    u32 value = 0;
    EXPECT_EQ(NalReadMacRegister32(handle(), reg, &value), NAL_SUCCESS);
    return value;
  }
  void SetClock(u64 ns) {
    Write(kClockLow, static_cast<u32>(ns));
    Write(kClockHigh, static_cast<u32>(ns >> 32));
  }
  u64 ModelClock() { return sim::fenra::TimesyncControlOf(model()).Clock(0); }
  // The MAC configurations the firmware took since the last call: maximum
  // frame and whether CRC was on.
  std::vector<std::pair<u16, bool>> MacConfigs() {
    std::vector<std::pair<u16, bool>> out;
    for (const auto& c : model().firmware().Log()) {
      if (c.desc.opcode() == kOpSetMacConfig) {
        out.emplace_back(c.desc.Get16(16), (c.desc.Get8(18) & 0x04) != 0);
      }
    }
    model().firmware().ClearLog();
    return out;
  }
  static std::vector<u32> Offsets(const std::vector<sim::AccessRecord>& trace,
                                  sim::AccessKind kind) {
    std::vector<u32> out;
    for (const auto& r : trace) {
      if (r.kind == kind) out.push_back(static_cast<u32>(r.offset));
    }
    return out;
  }
  static std::vector<u32> Values(const std::vector<sim::AccessRecord>& trace, sim::AccessKind kind,
                                 u32 reg) {
    std::vector<u32> out;
    for (const auto& r : trace) {
      if (r.kind == kind && r.offset == reg) out.push_back(static_cast<u32>(r.value));
    }
    return out;
  }
  static bool Has(const std::vector<u32>& v, u32 x) {
    return std::find(v.begin(), v.end(), x) != v.end();
  }
  void SetClockPeriod(u64 value, s32 exponent) {
    adapter()->TimesyncConfig.ClockPeriod = NAL_TIME_VALUE{value, exponent, 0};
  }
  u64 Increment() { return static_cast<u64>(regs().Peek(kIncHigh)) << 32 | regs().Peek(kIncLow); }
  // A PTP frame sent on queue q and received in MAC loopback (the receive
  // latches it while time sync is on).
  void LoopPtpFrame(u32 q = 0) {
    ASSERT_EQ(Send(Frame(64, 1, kPtpEtherType), nullptr, q), NAL_SUCCESS);
    ASSERT_EQ(Receive().status, NAL_SUCCESS);
  }
};

INSTANTIATE_TEST_SUITE_P(Boards, FenraTimesyncTest, ::testing::ValuesIn(kTrafficBoards),
                         TrafficBoardName);

// Group A bits: jumbo frames with CRC, then the receive offload enable of
// the port kind, then 100 ms; group B: jumbo frames without CRC.
TEST_P(FenraTimesyncTest, GroupsAAndBSetTheMacConfiguration) {
  struct Case {
    u32 mode;
    std::vector<std::pair<u16, bool>> configs;
    bool offload_bit;
  } const cases[] = {
      {0x1, {{9728, true}}, true},
      {0x2000, {{9728, true}}, true},
      {0x10, {{9728, false}}, false},
      {0x400000, {{9728, false}}, false},
      {0x4 | 0x80, {{9728, true}, {9728, false}}, true},  // both groups at once: A first
  };
  for (const u8 port40g : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << c.mode << " 40G " << int(port40g));
      ASSERT_EQ(NalSetOffloadMode(handle(), 0), NAL_SUCCESS);
      record()->Port40G = port40g;
      (void)MacConfigs();
      (void)Trace();
      const u64 start = NowNs();
      ASSERT_EQ(NalSetOffloadMode(handle(), c.mode), NAL_SUCCESS);
      const auto trace = Trace();
      EXPECT_EQ(MacConfigs(), c.configs);
      EXPECT_GE(NowNs() - start, 100'000'000ull * c.configs.size());
      EXPECT_EQ(NalGetOffloadMode(handle()), c.mode);
      const auto on40 = Values(trace, sim::AccessKind::kMmioWrite, kRxOffload40G);
      const auto other = Values(trace, sim::AccessKind::kMmioWrite, kRxOffloadOther);
      EXPECT_EQ(on40.size(), c.offload_bit && port40g == 1 ? 1u : 0u);
      EXPECT_EQ(other.size(), c.offload_bit && port40g == 0 ? 1u : 0u);
      for (const u32 v : on40) EXPECT_TRUE(v & 0x400);
      for (const u32 v : other) EXPECT_TRUE(v & 0x8);
    }
  }
  // Switching a group's bit off changes nothing.
  ASSERT_EQ(NalSetOffloadMode(handle(), 0x1), NAL_SUCCESS);
  (void)MacConfigs();
  ASSERT_EQ(NalSetOffloadMode(handle(), 0), NAL_SUCCESS);
  EXPECT_TRUE(MacConfigs().empty());
}

TEST_P(FenraTimesyncTest, RefusedMacConfigurationIsNotSupported) {
  model().faults().Set("aq.answer", kOpSetMacConfig | u64{FENRA_AQ_RC_EBUSY} << 16 | u64{1} << 32);
  EXPECT_EQ(NalSetOffloadMode(handle(), 0x10), NAL_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(NalGetOffloadMode(handle()), 0u);
}

// Time sync alone touches the two enables (read, OR, write) and nothing
// else; off clears them and reads latched stamps out.
TEST_P(FenraTimesyncTest, TimeSyncBitTogglesTheEnables) {
  ASSERT_EQ(NalSetOffloadMode(handle(), 0x10000), NAL_SUCCESS);
  auto trace = Trace();
  EXPECT_EQ(Offsets(trace, sim::AccessKind::kMmioWrite), (std::vector<u32>{kControl0, kControl1}));
  EXPECT_EQ(Read(kControl0) >> 31, 1u);
  EXPECT_EQ(Read(kControl1) >> 31, 1u);
  EXPECT_TRUE(MacConfigs().empty());

  // A transmit stamp (queue 1 is set up with the time-sync bit now) and a
  // receive stamp latched, then time sync off.
  ASSERT_EQ(NalSetCurrentTxQueue(handle(), 1), NAL_SUCCESS);
  LoopPtpFrame(1);
  EXPECT_EQ(Read(kTxStatus) & 0x10, 0x10u);
  EXPECT_EQ(Read(kRxStatus) & 0x1, 0x1u);
  (void)Trace();
  ASSERT_EQ(NalSetOffloadMode(handle(), 0), NAL_SUCCESS);
  trace = Trace();
  EXPECT_EQ(Offsets(trace, sim::AccessKind::kMmioWrite), (std::vector<u32>{kControl0, kControl1}));
  EXPECT_EQ(Read(kControl0) >> 31, 0u);
  EXPECT_EQ(Read(kControl1) >> 31, 0u);
  const auto reads = Offsets(trace, sim::AccessKind::kMmioRead);
  EXPECT_TRUE(Has(reads, kTxLow) && Has(reads, kTxHigh)) << "the transmit stamp is read out";
  EXPECT_TRUE(Has(reads, kRxLow) && Has(reads, kRxHigh)) << "receive stamp 0";
  EXPECT_EQ(Read(kTxStatus) & 0x10, 0u) << "released";
  EXPECT_EQ(Read(kRxStatus), 0u);
}

// RSS on and time sync off in one call: RSS is set up, time sync goes off.
TEST_P(FenraTimesyncTest, RssOnAndTimeSyncOffTogether) {
  ASSERT_EQ(NalSetOffloadMode(handle(), 0x10000), NAL_SUCCESS);
  hw()->func_caps.rss = 1;
  ASSERT_EQ(NalSetOffloadMode(handle(), 0x1000000), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(kControl0) >> 31, 0u);
  EXPECT_EQ(MacConfigs(), (std::vector<std::pair<u16, bool>>{{9728, true}})) << "RSS is group A";
  EXPECT_EQ(NalGetOffloadMode(handle()), 0x1000000u);
  // Without RSS in the function's capabilities the set-up fails and the
  // mode is not taken.
  ASSERT_EQ(NalSetOffloadMode(handle(), 0), NAL_SUCCESS);
  hw()->func_caps.rss = 0;
  EXPECT_EQ(NalSetOffloadMode(handle(), 0x1000000), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalGetOffloadMode(handle()), 0u);
}

TEST_P(FenraTimesyncTest, ClockAndTransmitStamp) {
  SetClock(0x12FFFFFFF0ull);
  u64 clock = 0;
  ASSERT_EQ(NalGetTimesyncClock(handle(), &clock), NAL_SUCCESS);
  EXPECT_EQ(clock, 0x12FFFFFFF0ull);

  u64 stamp = 1;
  EXPECT_EQ(NalGetTimesyncTxTimestamp(handle(), &stamp), NAL_TIMESTAMP_NOT_FOUND);
  EXPECT_EQ(stamp, 0u);
  EXPECT_EQ(NalCheckTimesyncTxTimestamp(handle()), NAL_TIMESTAMP_NOT_FOUND);
  // A frame on a queue set up while time sync is on is stamped.
  ASSERT_EQ(NalSetOffloadMode(handle(), 0x10000), NAL_SUCCESS);
  ASSERT_EQ(NalSetCurrentTxQueue(handle(), 1), NAL_SUCCESS);
  SetClock(0x0123456789ABCDEFull);
  LoopPtpFrame(1);
  EXPECT_EQ(NalGetTimesyncTxTimestamp(handle(), &stamp), NAL_SUCCESS);
  EXPECT_EQ(stamp, 0x0123456789ABCDEFull);
  EXPECT_EQ(NalGetTimesyncTxTimestamp(handle(), &stamp), NAL_TIMESTAMP_NOT_FOUND)
      << "reading released the latch";
}

// Every latched receive stamp is read; the highest latch answers. Three
// PTP frames fill latches 0 to 2; latch 1 is read out here, which leaves
// status 0x5.
TEST_P(FenraTimesyncTest, ReceiveStampsOfStatus5) {
  ASSERT_EQ(NalSetOffloadMode(handle(), 0x10000), NAL_SUCCESS);
  for (u64 i = 0; i < 3; i++) {
    SetClock(0x100000000ull * (i + 1) + i);
    LoopPtpFrame();
  }
  (void)Read(kRxHigh + 32);
  ASSERT_EQ(Read(kRxStatus), 0x5u);
  (void)Trace();
  u64 stamp = 0;
  ASSERT_EQ(NalGetTimesyncRxTimestamp(handle(), &stamp), NAL_SUCCESS);
  EXPECT_EQ(stamp, 0x300000002ull);
  const auto reads = Offsets(Trace(), sim::AccessKind::kMmioRead);
  EXPECT_EQ(reads, (std::vector<u32>{kRxStatus, kRxLow, kRxHigh, kRxLow + 64, kRxHigh + 64}));
  EXPECT_EQ(Read(kRxStatus), 0u) << "all read out";
  EXPECT_EQ(NalGetTimesyncRxTimestamp(handle(), &stamp), NAL_TIMESTAMP_NOT_FOUND);
  EXPECT_EQ(stamp, 0u);
  EXPECT_EQ(NalCheckTimesyncRxTimestamp(handle()), NAL_TIMESTAMP_NOT_FOUND);
}

// Small offsets go to the adjustment register; from 2^31 on (either sign,
// the most negative one too) the clock is rewritten.
TEST_P(FenraTimesyncTest, Adjustments) {
  struct Case {
    s64 offset;
    std::vector<u32> adjust;  // written to the adjustment register
    bool rewrites_clock;
  } const cases[] = {
      {0, {}, false},
      {-5, {0x80000005u}, false},
      {5, {5u}, false},
      {0x7FFFFFFF, {0x7FFFFFFFu}, false},
      {-0x7FFFFFFF, {0xFFFFFFFFu}, false},
      {s64{1} << 31, {}, true},
      {-(s64{1} << 31), {}, true},
      {std::numeric_limits<s64>::min(), {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const u64 before = u64{0x5} << 32 | 0x40000000;
    SetClock(before);
    (void)Trace();
    const u64 raw = static_cast<u64>(c.offset);
    ASSERT_EQ(NalAdjustTimesyncClock(handle(), static_cast<u32>(raw), static_cast<s32>(raw >> 32)),
              NAL_SUCCESS);
    const auto trace = Trace();
    EXPECT_EQ(Values(trace, sim::AccessKind::kMmioWrite, kAdjust), c.adjust);
    EXPECT_EQ(ModelClock(), before + raw) << "the clock moved by the offset";
    const size_t rewrites = c.rewrites_clock ? 1 : 0;
    EXPECT_EQ(Values(trace, sim::AccessKind::kMmioWrite, kClockLow).size(), rewrites);
    EXPECT_EQ(Values(trace, sim::AccessKind::kMmioWrite, kClockHigh).size(), rewrites);
  }
}

// The increment grows by value / divisor up to 1.5 clock periods; a
// divisor of 0 writes nothing; only bits 0-5 of the high word count.
TEST_P(FenraTimesyncTest, IncrementAndItsLimit) {
  SetClockPeriod(0x100000000ull, -3);
  struct Case {
    u64 current, divisor, value, expected;
  } const cases[] = {
      {0x1000, 4, 0x400, 0x1100},
      {0xFFC0'0000'0100ull, 1, 0x100, 0x0000'0000'0200ull},  // high bits above 5 dropped
      {0x100000000ull, 1, 0x100000000ull, 0x180000000ull},   // cut to 1.5 periods
      {0x100000000ull, 1, ~u64{0}, 0x180000000ull},          // a sum past 64 bits, too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Write(kIncLow, static_cast<u32>(c.current));
    Write(kIncHigh, static_cast<u32>(c.current >> 32));
    ASSERT_EQ(NalSetTimesyncIncrement(handle(), c.divisor, c.value), NAL_SUCCESS);
    EXPECT_EQ(Increment(), c.expected);
  }
  (void)Trace();
  EXPECT_EQ(NalSetTimesyncIncrement(handle(), 0, 0x1234), NAL_SUCCESS);
  EXPECT_TRUE(Offsets(Trace(), sim::AccessKind::kMmioWrite).empty());
}

// A clock period within half a period of the configured one, at its unit
// or a coarser one, becomes request x 2^33 / 1000; finer units and periods
// out of range are refused with 1 and write nothing.
TEST_P(FenraTimesyncTest, ClockPeriods) {
  struct Case {
    u64 configured;
    s32 configured_exp;
    u64 request;
    s32 request_exp;
    NAL_STATUS status;
  } const cases[] = {
      {6400, -3, 6400, -3, NAL_SUCCESS},
      {6400, -3, 3200, -3, NAL_SUCCESS},  // P - P/2
      {6400, -3, 9600, -3, NAL_SUCCESS},  // P + P/2
      {6400, -3, 3199, -3, 1},
      {6400, -3, 9601, -3, 1},
      {6400, -3, 6400000, -4, 1},                           // a finer unit
      {6400, -3, 6400, -4, 1},  // a finer unit, its value in range of the period's
      {6400000, -4, 6400, -3, NAL_SUCCESS},                 // a coarser one, brought down
      {4000000000ull, -3, 5000000000ull, -3, NAL_SUCCESS},  // product past 64 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.request << "e" << c.request_exp);
    SetClockPeriod(c.configured, c.configured_exp);
    Write(kIncLow, 0x5A5A5A5A);
    Write(kIncHigh, 0x5A);
    const NAL_STATUS status =
        NalSetTimesyncTickPeriod(handle(), NAL_TIME_VALUE{c.request, c.request_exp, 0});
    EXPECT_EQ(status, c.status);
    if (status != NAL_SUCCESS) {
      EXPECT_EQ(Increment(), 0x5A5A5A5A5Aull);
      continue;
    }
    u64 request = c.request;
    for (s32 e = c.request_exp; e > c.configured_exp; e--) request *= 1000;
    __extension__ typedef unsigned __int128 u128;
    const u64 expected = static_cast<u64>((static_cast<u128>(request) << 33) / 1000);
    EXPECT_EQ(Increment(), expected);
  }
}

}  // namespace
}  // namespace fenramodule
