// The Dovra module's time sync, wake-up, custom tags, extended VLAN,
// interrupt throttling, VXLAN port and PCI I/O register-window check,
// against the Dovra model.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dovra_i_timesync.h"
#include "dovra_module_fixture.h"
#include "nalapi_feat.h"
#include "naldebug.h"

namespace dovramodule {
namespace {

namespace ids = nalids::dovra;

// A PTP event frame (sequence id at bytes 30-31 of the message), with or
// without a VLAN tag.
std::vector<u8> PtpFrame(u16 sequence, bool tagged = false) {
  // The tagged frame is four bytes longer, so the PTP message has the same 46 bytes in both forms:
  // 60 less a 14-byte header, or 64 less 18. The variable "at" holds the offset of the EtherType,
  // which the tag moves from byte 12 to byte 16.
  std::vector<u8> f(tagged ? 64 : 60, 0);
  size_t at = 12;
  if (tagged) {
    f[12] = 0x81;
    f[13] = 0x00;
    at = 16;
  }
  // 0x88F7 is the PTP EtherType. The message starts right after it, so the sequence id lands at
  // frame bytes 44-45 untagged and 48-49 tagged, high byte first.
  f[at] = 0x88;
  f[at + 1] = 0xF7;
  f[at + 2 + 30] = static_cast<u8>(sequence >> 8);
  f[at + 2 + 31] = static_cast<u8>(sequence);
  return f;
}

// Frames go straight to the port model's stamping, so these tests can latch timestamps without
// setting up a transmit or receive ring.
class DovraTimesyncTest : public DovraModuleTest {
 protected:
  // As the ring DMA reports them.
  void StampTx(const std::vector<u8>& f) { port().StampTx(f); }
  void StampRx(const std::vector<u8>& f) { port().StampRx(f); }
};

// Goes through requests on both sides of the base period and checks two results for each: the
// increment register, and whether the stored configuration was replaced by the base.
TEST_F(DovraTimesyncTest, ClockPeriodPicksTheIncrementOrFallsBackToTheBase) {
  StartAndOpen(ids::kBBackplane[0]);
  struct Case {
    NAL_TIME_VALUE requested;
    u32 increment;
    bool base_stored;
  };
  // The increment is the base period, 16 of unit 2, divided by the requested one, with bit 24 set
  // above it: 16 / 8 gives 0x1000002. A request of 0 or one above the base gives 1 and stores the
  // base. The base itself also gives 1, so only the stored period tells that case from a fallback.
  const Case cases[] = {
      {{0, 2, 0}, 0x1000001, true},
      {{8, 2, 0}, 0x1000002, false},
      {{32, 2, 0}, 0x1000001, true},     // larger than the base
      {{4000, 1, 0}, 0x1000004, false},  // 4000 of the smaller unit: a quarter of the base
      {{16, 2, 0}, 0x1000001, false},    // the base itself: no fallback
  };
  for (const Case& c : cases) {
    NAL_TIMESYNC_CONFIG before = {};
    // 5 is neither the base nor one of the requests, so reading it back proves that the call left
    // the stored period alone.
    before.ClockPeriod = {5, 2, 0};
    NalSetTimesyncConfiguration(handle(), &before);
    ASSERT_EQ(_NalDovraSetTimesyncClockPeriod(handle(), c.requested), NAL_SUCCESS);
    EXPECT_EQ(regs().Peek(0x8C14), c.increment) << c.requested.Value;
    NAL_TIME_VALUE stored = {};
    NalGetTimesyncClockPeriod(handle(), &stored);
    if (c.base_stored) {
      EXPECT_EQ(stored.Value, 16u) << c.requested.Value;
      EXPECT_EQ(stored.Exponent, 2);
    } else {
      EXPECT_EQ(stored.Value, 5u) << "the configuration kept, " << c.requested.Value;
    }
  }
}

TEST_F(DovraTimesyncTest, IncrementAdjustmentsClampToTheField) {
  StartAndOpen(ids::kBBackplane[0]);
  constexpr s64 kMin = std::numeric_limits<s64>::min();
  constexpr s64 kMax = std::numeric_limits<s64>::max();
  struct Case {
    u32 current;
    u64 period;
    s64 adjustment;
    u32 programmed;
  };
  // The programmed value is current + current * adjustment / period, held between 1 and 0xFFFFFF.
  // For example 100 + 100 * 5 / 10 = 150, while -20 would give 100 - 200 = -100 and so becomes 1.
  // The last two rows have magnitudes that plain signed 64-bit arithmetic cannot hold.
  const Case cases[] = {
      {100, 10, 5, 150},          {100, 10, -5, 50},
      {100, 10, -20, 1},          // below 1
      {0, 10, 0, 1},              // nothing to add to an increment of 0
      {0x800000, 1, 1, 0xFFFFFF},  // above the field
      {100, 1, kMin, 1},          // |INT64_MIN|
      {0xFFFFFF, 1, kMax, 0xFFFFFF},  // a product past 64 bits
  };
  for (const Case& c : cases) {
    // The increment fills the low 24 bits. Bit 24 is set beside it, and the check below expects it
    // to survive each adjustment.
    regs().Poke(0x8C14, 0x1000000 | c.current);
    // The adjustment travels as an unsigned 64-bit value but is taken as signed: -5 arrives as
    // 0xFFFFFFFFFFFFFFFB and still lowers the increment.
    ASSERT_EQ(NalSetTimesyncIncrement(handle(), c.period, static_cast<u64>(c.adjustment)),
              NAL_SUCCESS);
    EXPECT_EQ(regs().Peek(0x8C14), 0x1000000u | c.programmed) << c.current << " " << c.adjustment;
  }
  regs().Poke(0x8C14, 0x1000064);
  // A period of 0 has no quotient, so it is refused and the register keeps the 0x1000064 poked
  // before the call.
  EXPECT_EQ(NalSetTimesyncIncrement(handle(), 0, 5), NAL_INVALID_PARAMETER);
  EXPECT_EQ(regs().Peek(0x8C14), 0x1000064u);
}

TEST_F(DovraTimesyncTest, TheClockRunsAtItsIncrementAndStopsWhileHeld) {
  StartAndOpen(ids::kDBackplane);
  ASSERT_EQ(_NalDovraSetupTimesync(handle(), TRUE, TRUE), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(0x8C14), 0x1000010u);  // DovraD's default period: 16 per tick
  // The low half of this word is 0x88F7, the same EtherType that PtpFrame puts in its frames.
  EXPECT_EQ(regs().Peek(0x5128), 0xC00088F7u);
  EXPECT_EQ(regs().Peek(0x5120), 0x100u);
  u64 first = 0, second = 0;
  ASSERT_EQ(NalGetTimesyncClock(handle(), &first), NAL_SUCCESS);
  NalDelayMicroseconds(1600);
  ASSERT_EQ(NalGetTimesyncClock(handle(), &second), NAL_SUCCESS);
  // 1600 microseconds are 1,600,000 ns, or 100,000 ticks of 16 ns, and each tick adds 16 counts.
  // The bound is a lower one because the clock may also advance around the delay itself.
  EXPECT_GE(second - first, 1'600'000u);  // 16 counts per 16 ns tick
  ASSERT_EQ(_NalDovraSetupTimesync(handle(), FALSE, FALSE), NAL_SUCCESS);  // DovraD holds it
  EXPECT_NE(regs().Peek(0x8C20) & 0x80000000, 0u);
  NalGetTimesyncClock(handle(), &first);
  NalDelayMicroseconds(1600);
  NalGetTimesyncClock(handle(), &second);
  // Two reads 1600 microseconds apart must be equal while bit 31 of 0x8C20 is set; the same delay
  // gave over a million counts above.
  EXPECT_EQ(second, first);
  // Enabling again lets the held clock go.
  ASSERT_EQ(_NalDovraSetupTimesync(handle(), FALSE, TRUE), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(0x8C20) & 0x80000000, 0u);
  NalGetTimesyncClock(handle(), &first);
  NalDelayMicroseconds(1600);
  NalGetTimesyncClock(handle(), &second);
  EXPECT_GT(second, first);
  CloseMachine();
  StartAndOpen(ids::kACopper);
  // The set-up function is called directly here and refuses DovraA by itself.
  EXPECT_EQ(_NalDovraSetupTimesync(handle(), TRUE, TRUE), NAL_FEATURE_NOT_SUPPORTED);
}

// The default clock period (1 of unit 2 from DovraD on, 1 of unit 0
// before) and the clock hold while time sync is off, by model.
TEST_F(DovraTimesyncTest, DefaultPeriodAndClockHoldByModel) {
  struct Case {
    u16 device;
    u32 increment;
    bool holds;
  };
  // 16,000,000 is 0xF42400 and fits below bit 24, so the OR acts as an addition. The last field
  // serves two checks: whether enabling clears the hold bit, and whether disabling sets it.
  const Case cases[] = {{ids::kBBackplane[0], 0x1000000 | 16'000'000, false},
                        {ids::kCCopper[0], 0x1000000 | 16'000'000, false},
                        {ids::kDBackplane, 0x1000010, true}};
  for (const Case& c : cases) {
    StartAndOpen(c.device);
    // The hold bit is set by hand first, so that the check after enabling shows whether the set-up
    // cleared it. On DovraB and DovraC it must still be set.
    regs().Poke(0x8C20, 0x80000000);
    ASSERT_EQ(_NalDovraSetupTimesync(handle(), TRUE, TRUE), NAL_SUCCESS);
    EXPECT_EQ((regs().Peek(0x8C20) & 0x80000000) == 0, c.holds) << "let go from DovraD on";
    EXPECT_EQ(regs().Peek(0x8C14), c.increment) << c.device;
    // Bit 4 is the enable bit in both control registers, 0x8C00 for transmit and 0x5188 for
    // receive. Bit 0, the valid bit, must be clear after a set-up.
    EXPECT_EQ(regs().Peek(0x8C00), 0x10u);
    EXPECT_EQ(regs().Peek(0x5188), 0x10u);
    NAL_TIMESYNC_CONFIG config = {};
    ASSERT_EQ(NalGetTimesyncConfiguration(handle(), &config), NAL_SUCCESS);
    EXPECT_EQ(config.ClockPeriod.Value, 1u);
    EXPECT_EQ(config.Mode, 0u);
    // Clearing the hold bit here means that a bit found after switching off was set by that call
    // and is not left over from the poke above.
    regs().Poke(0x8C20, 0);
    // Switching off drops the stamps latched before it.
    regs().Poke(0x8C00, 0x11);
    regs().Poke(0x5188, 0x11);
    ASSERT_EQ(_NalDovraSetupTimesync(handle(), FALSE, FALSE), NAL_SUCCESS);
    EXPECT_EQ(regs().Peek(0x8C00) & 1, 0u);
    EXPECT_EQ(regs().Peek(0x5188) & 1, 0u);
    EXPECT_EQ((regs().Peek(0x8C20) & 0x80000000) != 0, c.holds) << c.device;
    EXPECT_EQ(regs().Peek(0x8C00) & 0x10, 0u);
    EXPECT_EQ(regs().Peek(0x5188) & 0x10, 0u);
    CloseMachine();
  }
}

// A latched stamp reads back whole: low word, then high.
TEST_F(DovraTimesyncTest, LatchedStampsReadBackExactly) {
  StartAndOpen(ids::kBBackplane[0]);
  // Transmit has its low word at 0x8C04 and its high word at 0x8C08; receive has them at 0x51E8
  // and 0x51A4. The four words differ, so swapped halves or swapped directions would show in the
  // result.
  regs().Poke(0x8C04, 0x89ABCDEF);
  regs().Poke(0x8C08, 0x01234567);
  regs().Poke(0x8C00, 0x11);
  regs().Poke(0x51E8, 0x76543210);
  regs().Poke(0x51A4, 0x0FEDCBA9);
  // 0x11 is the enable bit plus the valid bit. Without the valid bit the read would answer
  // NAL_TIMESTAMP_NOT_FOUND, whatever the stamp words hold.
  regs().Poke(0x5188, 0x11);
  u64 tx = 0, rx = 0;
  ASSERT_EQ(NalGetTimesyncTxTimestamp(handle(), &tx), NAL_SUCCESS);
  ASSERT_EQ(NalGetTimesyncRxTimestamp(handle(), &rx), NAL_SUCCESS);
  EXPECT_EQ(tx, 0x0123456789ABCDEFull);
  EXPECT_EQ(rx, 0x0FEDCBA976543210ull);
  // Each check looks at its own direction's valid bit.
  regs().Poke(0x8C00, 0x11);
  // Receive stays enabled but has no valid stamp, while transmit has one. The second half of the
  // check swaps the two, so code that looked at the wrong register would fail both times.
  regs().Poke(0x5188, 0x10);
  EXPECT_EQ(NalCheckTimesyncRxTimestamp(handle()), NAL_TIMESTAMP_NOT_FOUND);
  EXPECT_EQ(NalCheckTimesyncTxTimestamp(handle()), NAL_SUCCESS);
  regs().Poke(0x8C00, 0x10);
  regs().Poke(0x5188, 0x11);
  EXPECT_EQ(NalCheckTimesyncTxTimestamp(handle()), NAL_TIMESTAMP_NOT_FOUND);
  EXPECT_EQ(NalCheckTimesyncRxTimestamp(handle()), NAL_SUCCESS);
  // Setting the clock holds it around the two writes and restores the
  // control word.
  regs().Poke(0x8C20, 0x5);
  model().function().SetTracing(true);
  ASSERT_EQ(_NalDovraSetTimesyncClock(handle(), 0x0000000200000003ull), NAL_SUCCESS);
  std::vector<std::pair<u32, u32>> writes;
  for (const sim::AccessRecord& r : Trace()) {
    if (r.kind == sim::AccessKind::kMmioWrite)
      writes.emplace_back(static_cast<u32>(r.offset), static_cast<u32>(r.value));
  }
  // The value 0x0000000200000003 splits into low word 3 and high word 2. Bit 31 is added to the
  // control word 5 first and removed last; a clock running between the two word writes could carry
  // from the low word into the high one and spoil the result.
  const std::vector<std::pair<u32, u32>> expected = {
      {0x8C20, 0x80000005}, {0x8C0C, 3}, {0x8C10, 2}, {0x8C20, 5}};
  EXPECT_EQ(writes, expected);
  ASSERT_EQ(_NalDovraSetTimesyncClock(handle(), 0x0000007700000000ull), NAL_SUCCESS);
  u64 clock = 0;
  ASSERT_EQ(_NalDovraGetTimesyncClock(handle(), &clock), NAL_SUCCESS);
  // Only the high word is compared. The low word was set to 0, so counts gained since the write do
  // not disturb the check.
  EXPECT_EQ(clock >> 32, 0x77u);
  // A read into a null output reads the registers and answers 0, as the
  // table's row has it for every family.
  model().function().TakeTrace();
  EXPECT_EQ(_NalDovraGetTimesyncClock(handle(), nullptr), NAL_SUCCESS);
  EXPECT_EQ(NalGetTimesyncClock(handle(), nullptr), NAL_SUCCESS);
  u32 clock_reads = 0;
  for (const sim::AccessRecord& r : Trace())
    if (r.kind == sim::AccessKind::kMmioRead && (r.offset == 0x8C0C || r.offset == 0x8C10))
      ++clock_reads;
  // Two calls, each reading the low and the high clock word, make four reads even though neither
  // has anywhere to store the result.
  EXPECT_EQ(clock_reads, 4u);
  u16 id = 0;
  // Unlike the clock read, the sequence id read refuses a null output.
  EXPECT_EQ(_NalDovraGetTimesyncRxSequenceId(handle(), nullptr), NAL_INVALID_PARAMETER);
  // The sequence id is the upper half of this register, so 0xBEEF1234 reads back as 0xBEEF.
  regs().Poke(0x51A8, 0xBEEF1234);
  ASSERT_EQ(NalGetTimesyncRxSequenceId(handle(), &id), NAL_SUCCESS);
  EXPECT_EQ(id, 0xBEEF);
}

// The clock stays still (no increment), so each adjustment is exact.
TEST_F(DovraTimesyncTest, ClockAdjustmentsBeforeAndFromDovraD) {
  for (const u16 id : {ids::kBBackplane[0], ids::kDBackplane}) {
    StartAndOpen(id);
    const bool d = id == ids::kDBackplane;
    ASSERT_EQ(_NalDovraSetTimesyncClock(handle(), 0x100000000ull), NAL_SUCCESS);
    EXPECT_EQ(port().timesync_clock(), 0x100000000ull);
    struct Case {
      s64 delta;
      u64 clock;
    };
    // Each case starts from the clock the one before it left, so the order matters: 0x100000005 -
    // 0x10 = 0xFFFFFFF5, and adding 0x8000000 gives 0x107FFFFF5. The last delta takes the clock
    // below zero, where it wraps modulo 2^64.
    const Case cases[] = {{5, 0x100000005ull},
                          {-0x10, 0xFFFFFFF5ull},
                          {0x8000000, 0x107FFFFF5ull},  // DovraD: rewritten
                          {-0x200000000ll, 0xFFFFFFFF07FFFFF5ull}};
    for (const Case& c : cases) {
      // The delta is passed as an unsigned low word and a signed high word. For -0x10 these are
      // 0xFFFFFFF0 and -1.
      const u64 raw = static_cast<u64>(c.delta);
      ASSERT_EQ(NalAdjustTimesyncClock(handle(), static_cast<u32>(raw), static_cast<s32>(raw >> 32)),
                NAL_SUCCESS);
      EXPECT_EQ(port().timesync_clock(), c.clock) << id << " " << c.delta;
    }
    if (!d) {
      EXPECT_EQ(regs().Peek(0x8C1C), 0x80000002u);  // the last one: subtract 2 << 32
    } else {
      EXPECT_EQ(regs().Peek(0x8C20) & 0x80000000, 0u);  // the saved control came back
      regs().Poke(0x8C18, 0x5A5A);
      ASSERT_EQ(NalAdjustTimesyncClock(handle(), 0, 0), NAL_SUCCESS);
      EXPECT_EQ(regs().Peek(0x8C18), 0x5A5Au);  // nothing written
      // Below 0x8000000 through the adjustment register, from it on by
      // rewriting the clock.
      struct Path {
        s64 delta;
        bool rewrites;
      };
      // The limit applies to the magnitude: 0x7FFFFFF is the last positive value sent through the
      // adjustment register, and -0x8000000 rewrites the clock just as its positive twin does.
      for (const Path p : {Path{0x7FFFFFF, false}, Path{0x8000000, true}, Path{-0x8000000, true}}) {
        model().function().SetTracing(true);
        const u64 raw = static_cast<u64>(p.delta);
        ASSERT_EQ(NalAdjustTimesyncClock(handle(), static_cast<u32>(raw), static_cast<s32>(raw >> 32)),
                  NAL_SUCCESS);
        bool adjusted = false, rewritten = false;
        for (const sim::AccessRecord& r : Trace()) {
          if (r.kind != sim::AccessKind::kMmioWrite) continue;
          // A write to 0x8C18 marks the adjustment path and one to the low clock word 0x8C0C the
          // rewrite path. The checks below demand one of them and exclude the other.
          adjusted |= r.offset == 0x8C18;
          rewritten |= r.offset == 0x8C0C;
        }
        EXPECT_EQ(adjusted, !p.rewrites) << p.delta;
        EXPECT_EQ(rewritten, p.rewrites) << p.delta;
      }
      model().function().SetTracing(false);
    }
    CloseMachine();
  }
}

TEST_F(DovraTimesyncTest, PtpFramesLatchStampsThatTheHighReadReleases) {
  StartAndOpen(ids::kCCopper[0]);
  ASSERT_EQ(_NalDovraSetupTimesync(handle(), TRUE, TRUE), NAL_SUCCESS);
  // Starting at 1 lets the check below prove that a failed read sets the output to 0.
  u64 stamp = 1;
  EXPECT_EQ(NalGetTimesyncTxTimestamp(handle(), &stamp), NAL_TIMESTAMP_NOT_FOUND);
  EXPECT_EQ(stamp, 0u);
  EXPECT_EQ(NalVerifyTimesyncTimestamps(handle()), NAL_REGISTER_CHECK_FAILED);

  std::vector<u8> other(60, 0);
  // Bytes 12-13 now read 0x0800, the IPv4 EtherType, so the frame must pass without latching a
  // stamp.
  other[12] = 0x08;
  StampTx(other);  // not PTP
  EXPECT_EQ(NalCheckTimesyncTxTimestamp(handle()), NAL_TIMESTAMP_NOT_FOUND);

  NalDelayMicroseconds(100);
  // The clock sampled just before sending is the lower bound for the transmit stamp. The delay
  // after the send makes the receive stamp strictly later.
  const u64 at_send = port().timesync_clock();
  StampTx(PtpFrame(7));
  NalDelayMicroseconds(100);
  StampRx(PtpFrame(0x1234, true));
  StampRx(PtpFrame(0x9999));  // a stamp is latched: ignored
  EXPECT_EQ(NalVerifyTimesyncTimestamps(handle()), NAL_SUCCESS);
  StampTx(PtpFrame(8));
  StampRx(PtpFrame(0x1234, true));
  u16 sequence = 0;
  // The id is read while the receive stamp is still latched. It must be 0x1234 from the tagged
  // frame, which shows both that the tag was skipped and that the later frame 0x9999 did not
  // replace it.
  ASSERT_EQ(NalGetTimesyncRxSequenceId(handle(), &sequence), NAL_SUCCESS);
  EXPECT_EQ(sequence, 0x1234);
  ASSERT_EQ(NalGetTimesyncTxTimestamp(handle(), &stamp), NAL_SUCCESS);
  EXPECT_GE(stamp, at_send);
  u64 rx = 0;
  ASSERT_EQ(NalGetTimesyncRxTimestamp(handle(), &rx), NAL_SUCCESS);
  // This also proves that frame 8 left the first transmit stamp alone: it was sent after the
  // receive stamp was latched, so its own stamp could not be the earlier one.
  EXPECT_GT(rx, stamp);
  EXPECT_EQ(NalCheckTimesyncTxTimestamp(handle()), NAL_TIMESTAMP_NOT_FOUND);
  EXPECT_EQ(NalCheckTimesyncRxTimestamp(handle()), NAL_TIMESTAMP_NOT_FOUND);

  // A set-up drops the stamps latched before it.
  StampTx(PtpFrame(9));
  StampRx(PtpFrame(0x4321, true));
  // The valid bits are checked in the registers because reading the stamps would release them.
  // Without these two checks the result after the set-up could pass with nothing latched at all.
  ASSERT_NE(NalReadMacRegister32Value(handle(), 0x8C00) & 1, 0u);
  ASSERT_NE(NalReadMacRegister32Value(handle(), 0x5188) & 1, 0u);
  ASSERT_EQ(_NalDovraSetupTimesync(handle(), FALSE, TRUE), NAL_SUCCESS);
  EXPECT_EQ(NalCheckTimesyncTxTimestamp(handle()), NAL_TIMESTAMP_NOT_FOUND);
  EXPECT_EQ(NalCheckTimesyncRxTimestamp(handle()), NAL_TIMESTAMP_NOT_FOUND);
}

TEST_F(DovraTimesyncTest, VerificationNamesTheFirstMissingStamp) {
  StartAndOpen(ids::kBBackplane[0]);
  struct Case {
    u32 rx_control, tx_control, rx_high, rx_low, tx_high, tx_low;
    NAL_STATUS status;
  };
  // Each failing row breaks one condition and keeps the others good. A stamp counts as missing
  // only when both its words are 0: the last row passes with a receive stamp of 1 and a transmit
  // stamp of 1 << 32.
  const Case cases[] = {
      {0x10, 0x11, 1, 1, 1, 1, NAL_REGISTER_CHECK_FAILED},  // receive not valid
      {0x11, 0x10, 1, 1, 1, 1, NAL_REGISTER_CHECK_FAILED},  // transmit not valid
      {0x11, 0x11, 0, 0, 1, 1, NAL_REGISTER_CHECK_FAILED},  // receive stamp 0
      {0x11, 0x11, 0, 1, 0, 0, NAL_REGISTER_CHECK_FAILED},  // transmit stamp 0
      {0x11, 0x11, 0, 1, 1, 0, NAL_SUCCESS},
  };
  for (const Case& c : cases) {
    regs().Poke(0x5188, c.rx_control);
    regs().Poke(0x8C00, c.tx_control);
    regs().Poke(0x51A4, c.rx_high);
    regs().Poke(0x51E8, c.rx_low);
    regs().Poke(0x8C08, c.tx_high);
    regs().Poke(0x8C04, c.tx_low);
    EXPECT_EQ(NalVerifyTimesyncTimestamps(handle()), c.status);
  }
}

TEST_F(DovraTimesyncTest, TheTimesyncSlotsStartAtDovraB) {
  StartAndOpen(ids::kACopper);
  u64 clock = 0;
  // On DovraA the clock read and the wake-up filters both answer that they are not implemented, a
  // different status from the one the direct set-up call gives on the same device.
  EXPECT_EQ(NalGetTimesyncClock(handle(), &clock), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalSetWakeUpFilters(handle(), 1), NAL_NOT_IMPLEMENTED);
}

TEST_F(DovraTimesyncTest, WakeUpFiltersAndStatus) {
  StartAndOpen(ids::kDBackplane);
  ASSERT_EQ(NalSetWakeUpFilters(handle(), 0x0000000F), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(0x5808), 0xFu);
  regs().Poke(0x5810, 0x5);
  u32 status = 0;
  ASSERT_EQ(NalGetWakeUpStatus(handle(), &status), NAL_SUCCESS);
  EXPECT_EQ(status, 0x5u);
  // The bits are spread over both halves of the word, bit 31 included, so a clear that handled
  // just the low bits would leave some behind.
  regs().Poke(0x5810, 0x80010005);
  ASSERT_EQ(NalClearWakeUpStatus(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalGetWakeUpStatus(handle(), &status), NAL_SUCCESS);
  EXPECT_EQ(status, 0u) << "every status bit cleared";
  EXPECT_EQ(NalGetWakeUpStatus(handle(), nullptr), NAL_INVALID_PARAMETER);
}

TEST_F(DovraTimesyncTest, CustomTagsProgramTheFirstKindWithSeededValues) {
  StartAndOpen(ids::kDBackplane);
  auto program = [&](u32 mode) {
    // Seeding before each set-up makes the draw repeatable, so the same mode must give the same
    // six words.
    _NalDovraSeedCustomTags(12345);
    EXPECT_EQ(_NalDovraSetupCustomTags(handle(), mode, TRUE), NAL_SUCCESS);
    // The words come in pairs, one pair for each kind: entries 0 and 1 for mode bit 0x10000000, 2
    // and 3 for 0x20000000, 4 and 5 for 0x40000000.
    return std::vector<u64>{regs().Peek(0x5B80), regs().Peek(0x5B84), regs().Peek(0x5B88),
                            regs().Peek(0x5B8C), regs().Peek(0x5B00), regs().Peek(0x5B04)};
  };
  // The mode is 0x10000000 | 0x40000000, and the lower kind wins. The second word of a pair in use
  // has bit 31 set; the pairs not in use get 0x7FFFFFFF there.
  const std::vector<u64> first = program(0x50000000);  // kinds 1 and 3: only kind 1
  EXPECT_EQ(first[1], 0x80008909u);
  const u64 shift = first[0] >> 18;
  // The drawn value sits from bit 18 up and runs from 2 to 31; the 18 bits below it must be 0.
  EXPECT_TRUE(shift >= 2 && shift <= 31 && (first[0] & 0x3FFFF) == 0) << first[0];
  EXPECT_EQ(first[3], 0x7FFFFFFFu);
  EXPECT_EQ(first[5], 0x7FFFFFFFu);
  EXPECT_EQ(program(0x50000000), first);  // the same seed, the same values

  const std::vector<u64> second = program(0x20000000);
  EXPECT_EQ(second[2], 1u);
  EXPECT_EQ(second[1], 0x7FFFFFFFu);
  // The second kind's tag sits in bits 19-22, whatever the seed draws.
  for (u32 seed = 1; seed <= 16; seed++) {
    _NalDovraSeedCustomTags(seed);
    ASSERT_EQ(_NalDovraSetupCustomTags(handle(), 0x20000000, TRUE), NAL_SUCCESS);
    const u64 word = regs().Peek(0x5B8C);
    // Masking out the four drawn bits leaves a word that must be the same for every seed. The
    // drawn tag itself is not 0.
    EXPECT_EQ(word & ~(0xFull << 19), 0x80003263u) << seed;
    const u64 tag = (word >> 19) & 0xF;
    EXPECT_TRUE(tag >= 1 && tag <= 15) << seed;
  }

  const std::vector<u64> third = program(0x40000000);
  EXPECT_EQ(third[5], 0x80000000u);
  // The shift by 18 drops bits 16 and 17, which are drawn separately. The largest word is
  // therefore (29 << 18) | (3 << 16) = 0x770000, inside the mask.
  const u64 depth = third[4] >> 18;
  EXPECT_TRUE(depth >= 2 && depth <= 29 && (third[4] & ~(0xFFFull << 16)) == 0) << third[4];
  u32 a = 0, b = 0, c = 0, f = 0, s = 0;
  ASSERT_EQ(NalGetCustomTagConfiguration(handle(), 0x40000000, &f, &s, &a, &b, &c), NAL_SUCCESS);
  EXPECT_EQ(f, third[4]);
  EXPECT_EQ(s, 0x80000000u);
  // These three outputs are bit positions in the first word: the drawn value starts at bit 18, and
  // the two single bits are 16 and 17.
  EXPECT_EQ((std::vector<u32>{a, b, c}), (std::vector<u32>{18, 16, 17}));
  ASSERT_EQ(NalGetCustomTagConfiguration(handle(), 0x20000000, &f, &s, &a, nullptr, nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(a, 19u);
  // Mode 0x1 names none of the three kinds. The call still succeeds and sets both words to 0.
  ASSERT_EQ(NalGetCustomTagConfiguration(handle(), 0x1, &f, &s, nullptr, nullptr, nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(f, 0u);
  EXPECT_EQ(s, 0u);
  // The setter takes no kind and writes the third kind's pair. 0x00140000 is a drawn value of 5 at
  // bit 18.
  ASSERT_EQ(NalSetCustomTagConfiguration(handle(), 0x00140000, 0x80000000), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(0x5B00), 0x00140000u);
  ASSERT_EQ(_NalDovraSetupCustomTags(handle(), 0x40000000, FALSE), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(0x5B04), 0x7FFFFFFFu);
}

// Over many seeds each kind's drawn fields stay in their bits and cover
// their whole range; the configuration reads each kind's own pair back.
TEST_F(DovraTimesyncTest, CustomTagFieldsCoverTheirRanges) {
  StartAndOpen(ids::kDBackplane);
  // The minimums start above and the maximums below the ranges expected, so the final values can
  // come only from the draws.
  u32 low1 = 99, high1 = 0, low2 = 99, high2 = 0, low3 = 99, high3 = 0;
  u32 bits16 = 0, bits17 = 0;
  for (u32 seed = 1; seed <= 400; seed++) {
    // One seeding serves the three set-ups of a pass. Another set-up call placed among them could
    // shift the later draws and change the ranges found at the end.
    _NalDovraSeedCustomTags(seed);
    ASSERT_EQ(_NalDovraSetupCustomTags(handle(), 0x10000000, TRUE), NAL_SUCCESS);
    const u32 w1 = static_cast<u32>(regs().Peek(0x5B80));
    ASSERT_EQ(w1 & 0x3FFFF, 0u) << w1;
    low1 = std::min(low1, w1 >> 18);
    high1 = std::max(high1, w1 >> 18);
    ASSERT_EQ(_NalDovraSetupCustomTags(handle(), 0x20000000, TRUE), NAL_SUCCESS);
    const u32 tag = (static_cast<u32>(regs().Peek(0x5B8C)) >> 19) & 0xF;
    low2 = std::min(low2, tag);
    high2 = std::max(high2, tag);
    ASSERT_EQ(_NalDovraSetupCustomTags(handle(), 0x40000000, TRUE), NAL_SUCCESS);
    const u32 w3 = static_cast<u32>(regs().Peek(0x5B00));
    ASSERT_EQ(w3 & ~(0x3FFFu << 16), 0u) << w3;
    low3 = std::min(low3, w3 >> 18);
    high3 = std::max(high3, w3 >> 18);
    bits16 += (w3 >> 16) & 1;
    bits17 += (w3 >> 17) & 1;
  }
  EXPECT_EQ(low1, 2u);
  EXPECT_EQ(high1, 31u);
  EXPECT_EQ(low2, 1u);
  EXPECT_EQ(high2, 15u);
  EXPECT_EQ(low3, 2u);
  EXPECT_EQ(high3, 29u);
  EXPECT_GT(bits16, 0u);
  // Together with the check above, this shows that the bit was drawn both as 0 and as 1 over the
  // 400 seeds.
  EXPECT_LT(bits16, 400u);
  EXPECT_GT(bits17, 0u);
  EXPECT_LT(bits17, 400u);

  // Each kind's pair read back.
  regs().Poke(0x5B80, 0x11);
  regs().Poke(0x5B84, 0x22);
  regs().Poke(0x5B88, 0x33);
  regs().Poke(0x5B8C, 0x44);
  u32 f = 0, sec = 0, a = 0;
  ASSERT_EQ(NalGetCustomTagConfiguration(handle(), 0x10000000, &f, &sec, &a, nullptr, nullptr),
            NAL_SUCCESS);
  // The four poked words all differ, so a read that mixed the two pairs or swapped the words of
  // one would show.
  EXPECT_EQ((std::vector<u32>{f, sec, a}), (std::vector<u32>{0x11, 0x22, 18}));
  ASSERT_EQ(NalGetCustomTagConfiguration(handle(), 0x20000000, &f, &sec, &a, nullptr, nullptr),
            NAL_SUCCESS);
  EXPECT_EQ((std::vector<u32>{f, sec, a}), (std::vector<u32>{0x33, 0x44, 19}));
  // Each kind must accept a call in which all the outputs are null.
  for (u32 kind : {0x10000000u, 0x20000000u, 0x40000000u}) {
    EXPECT_EQ(_NalDovraGetCustomTagConfiguration(handle(), kind, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr),
              NAL_SUCCESS);
  }

  // The set writes only a word that differs.
  regs().Poke(0x5B00, 0x00140000);
  regs().Poke(0x5B04, 0x80000000);
  model().function().SetTracing(true);
  ASSERT_EQ(NalSetCustomTagConfiguration(handle(), 0x00140000, 0x80000000), NAL_SUCCESS);
  for (const sim::AccessRecord& r : Trace()) EXPECT_NE(r.kind, sim::AccessKind::kMmioWrite);
  // Now both words differ from what the registers hold, so both must be written.
  ASSERT_EQ(NalSetCustomTagConfiguration(handle(), 0x00180000, 0x7FFFFFFF), NAL_SUCCESS);
  model().function().SetTracing(false);
  EXPECT_EQ(regs().Peek(0x5B00), 0x00180000u);
  EXPECT_EQ(regs().Peek(0x5B04), 0x7FFFFFFFu);
}

TEST_F(DovraTimesyncTest, ExtendedVlanChangesBothBitsTogether) {
  StartAndOpen(ids::kCCopper[0]);
  // The two bits are bit 3 of 0x4A80 and bit 26 of 0x18. Starting with one set catches code that
  // decides from that bit alone and skips the other.
  regs().Poke(0x18, regs().Peek(0x18) | (1u << 26));  // one of the two already set
  ASSERT_EQ(NalEnableExtendedVlan(handle(), TRUE), NAL_SUCCESS);
  EXPECT_NE(regs().Peek(0x4A80) & 0x8, 0u);
  EXPECT_NE(regs().Peek(0x18) & (1u << 26), 0u);
  ASSERT_EQ(NalEnableExtendedVlan(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(0x4A80) & 0x8, 0u);
  EXPECT_EQ(regs().Peek(0x18) & (1u << 26), 0u);
  // From both clear, and off again from one set.
  ASSERT_EQ(NalEnableExtendedVlan(handle(), TRUE), NAL_SUCCESS);
  EXPECT_NE(regs().Peek(0x4A80) & 0x8, 0u);
  EXPECT_NE(regs().Peek(0x18) & (1u << 26), 0u);
  // This is the mixed state the other way round: bit 26 is clear while bit 3 is still set, and
  // switching off must clear bit 3 all the same.
  regs().Poke(0x18, regs().Peek(0x18) & ~(1u << 26));
  ASSERT_EQ(NalEnableExtendedVlan(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(0x4A80) & 0x8, 0u);
  EXPECT_EQ(regs().Peek(0x18) & (1u << 26), 0u);
  // Already where asked: nothing is written.
  model().function().SetTracing(true);
  // The order matters: the call before left both bits clear, so the FALSE pass has nothing to
  // change. The TRUE pass first enables and discards the trace of that, then checks that asking a
  // second time writes nothing.
  for (const BOOLEAN enable : {FALSE, TRUE}) {
    if (enable) {
      ASSERT_EQ(NalEnableExtendedVlan(handle(), TRUE), NAL_SUCCESS);
      (void)Trace();
    }
    ASSERT_EQ(NalEnableExtendedVlan(handle(), enable), NAL_SUCCESS);
    for (const sim::AccessRecord& r : Trace()) EXPECT_NE(r.kind, sim::AccessKind::kMmioWrite);
  }
  model().function().SetTracing(false);
}

TEST_F(DovraTimesyncTest, ThrottlingRegistersByVector) {
  struct Case {
    u16 device;
    u32 vector, interval, offset, value;
  };
  // Vectors 0 to 23 have registers at 0x820 + 4 * vector, so 23 is at 0x87C; from 24 on they are
  // at 0x12300 + 4 * (vector - 24). The value is the interval times 8, and in the lower block the
  // bits of 0xF007 are cleared: 0x3FF * 8 = 0x1FF8 becomes 0xFF8. On kCEmu, 200 * 3 = 600 is
  // capped at 511, while 10 * 3 * 8 = 240.
  const Case cases[] = {
      {ids::kBBackplane[0], 0, 100, 0x820, (800u) & ~0xF007u},
      {ids::kBBackplane[0], 23, 0x3FF, 0x87C, (0x3FFu * 8) & ~0xF007u},
      {ids::kBBackplane[0], 24, 10, 0x12300, 80},
      {ids::kBBackplane[0], 63, 10, 0x12300 + 4 * 39, 80},
      {ids::kCCopper[0], 1, 200, 0x824, 1600},
      {ids::kCEmu, 1, 200, 0x824, 511 * 8 & ~0xF007u},  // x3, capped at 511
      {ids::kCEmu, 2, 10, 0x828, 240},
      {ids::kDEmu, 2, 10, 0x828, 80},  // the factor is DovraC's alone
  };
  for (const Case& c : cases) {
    StartAndOpen(c.device);
    ASSERT_EQ(NalSetInterruptThrottling(handle(), c.vector, c.interval), NAL_SUCCESS);
    EXPECT_EQ(regs().Peek(c.offset), c.value) << c.vector;
    CloseMachine();
  }
}

TEST_F(DovraTimesyncTest, TheVxlanPortFromDovraD) {
  StartAndOpen(ids::kDBackplane);
  ASSERT_EQ(_NalConfigureVxlanUdpPortHandle(handle(), 4789), NAL_SUCCESS);
  // 4789 is the standard VXLAN UDP port, and the register must hold it unshifted.
  EXPECT_EQ(regs().Peek(0x507C), 4789u);
  CloseMachine();
  StartAndOpen(ids::kCCopper[0]);
  EXPECT_EQ(_NalConfigureVxlanUdpPortHandle(handle(), 4789), NAL_NOT_IMPLEMENTED);
}

TEST_F(DovraTimesyncTest, PciIoWindowCheckPassesAndFailsAtEachStep) {
  StartAndOpen(ids::kCCopper[0], NAL_DOVRA_INIT_CSR_PCI_IO);
  // This makes sure that the public call below runs the Dovra check itself.
  ASSERT_EQ(adapter()->NalInterface.IsPciIoCsrAccessAllowed, _NalDovraIsPciIoCsrAccessAllowed);
  EXPECT_TRUE(NalIsPciIoCsrAccessAllowed(handle()));
  EXPECT_EQ(adapter()->CsrConfigWindow.AddressRegister, 38u);
  EXPECT_EQ(adapter()->CsrConfigWindow.DataRegister, 39u);
  EXPECT_EQ(adapter()->CsrConfigWindow.EnableMask, 0x80000000u);
  // The first step reads NVM word 6 through the read register.
  NalSetDebugPrintMask(0x200);
  (void)naltest::TakeDebugText();
  EXPECT_TRUE(NalIsPciIoCsrAccessAllowed(handle()));
  const std::string text = naltest::TakeDebugText();
  NalSetDebugPrintMask(0);
  // 0x19 is (6 << 2) | 1: the NVM word address starts at bit 2, and bit 0 starts the read.
  EXPECT_NE(text.find("Set #00000019 in #00010014 CSR reg\n"), std::string::npos) << text;
  // The second step reads the word the first one's data names, plus two.
  const u16 word6 = model().nvm().Read(6);
  // If word 6 held 4, the second address would be 4 + 2 = 6, the same as the first, and the next
  // check could not tell the two steps apart.
  ASSERT_NE(word6, 4u);
  // The read register still holds the address of the last read, cut to 14 bits.
  EXPECT_EQ((regs().Peek(0x10014) >> 2) & 0x3FFF, (word6 + 2u) & 0x3FFF);
  // The read register never finishes: the first read-back fails; it
  // finishes the first read only: the second fails.
  model().SetEerdNeverDone(true);
  EXPECT_FALSE(NalIsPciIoCsrAccessAllowed(handle()));
  model().SetEerdNeverDone(false);
  model().SetEerdNeverDoneAfter(1);
  EXPECT_FALSE(NalIsPciIoCsrAccessAllowed(handle()));
  model().SetEerdNeverDone(false);
  // Passing again shows that a failed check leaves nothing behind that would spoil the next one.
  EXPECT_TRUE(NalIsPciIoCsrAccessAllowed(handle()));
  // A window write that fails ends the check at its own message.
  const NAL_DEVICE_LOCATION location = adapter()->DeviceLocation;
  // The adapter's location is pointed at an empty slot, so the configuration write itself has to
  // fail.
  adapter()->DeviceLocation.Pci.Location = NalMakePciLocation(0, 0xEE, 0x1F, 7);  // no device
  NalSetDebugPrintMask(0x200);
  (void)naltest::TakeDebugText();
  EXPECT_FALSE(NalIsPciIoCsrAccessAllowed(handle()));
  const std::string failed = naltest::TakeDebugText();
  NalSetDebugPrintMask(0);
  // The real location goes back before the machine is closed, so that the close works on the
  // adapter's own device.
  adapter()->DeviceLocation = location;
  EXPECT_NE(failed.find("CSR via PCI I/O: PCIe Gen Config WR error"), std::string::npos) << failed;
  // No read message may appear, since the check must stop at the write that failed.
  EXPECT_EQ(failed.find("RD error"), std::string::npos) << failed;
  CloseMachine();
  // DovraB has no window.
  StartAndOpen(ids::kBBackplane[0]);
  EXPECT_EQ(_NalDovraConfigurePciIoCsrWindow(handle()), NAL_RESOURCE_NOT_AVAILABLE);
  NalSetDebugPrintMask(0x200);
  (void)naltest::TakeDebugText();
  // The check is called directly on DovraB. It answers FALSE with a message that the device is not
  // supported, not with the error of a failed step.
  EXPECT_FALSE(_NalDovraIsPciIoCsrAccessAllowed(handle()));
  const std::string refused = naltest::TakeDebugText();
  NalSetDebugPrintMask(0);
  EXPECT_NE(refused.find("Access to CSR vis I/O PCI is not supported for this device\n"),
            std::string::npos)
      << refused;
}

}  // namespace
}  // namespace dovramodule
