/*
 * Simulates the IEEE 1588 system clock and the transmit and receive time-stamp latches. Time is
 * not ticked: base_ is the time at anchor_ns_, and TimeLocked adds what has passed since. Whatever
 * changes the rate or stops the clock must therefore call SettleLocked first, which folds the
 * elapsed time into base_ under the old settings. FrameSent and FrameReceived fill a latch that
 * stays closed to further frames until its high half is read. mu_ guards this state, and the
 * methods ending in Locked expect it to be held.
 */
#include "sim/models/ambri_timesync.h"

#include "naldevids.h"
#include "sim/clock.h"

namespace sim::ambri {
namespace {

constexpr unsigned kTypeAmbriL = 16, kTypeAmbriM = 17, kTypeAmbriQ = 21, kTypeAmbriZ = 30,
                   kTypeAmbriAA = 31, kTypeAmbriAD = 34, kTypeAmbriAF = 36;
constexpr uint32_t kAll = 0xFFFFFFFF;
constexpr uint32_t kStampEnable = 0x10;
constexpr uint32_t kStampValid = 0x1;
constexpr uint32_t kSign = 0x80000000;
constexpr uint32_t kClockStop = 0x80000000;
constexpr uint32_t kEtherFilterEnable = 0x80000000;
constexpr uint32_t kEtherFilterStamp = 0x40000000;
constexpr uint64_t kTickNs = 16;
constexpr uint64_t kNsPerSecond = 1'000'000'000;
constexpr size_t kPtpSequenceOffset = 30;

// The EtherType of a frame and where its payload starts (after one VLAN
// tag); 0 for a frame too short to carry one.
uint16_t EtherTypeOf(std::span<const uint8_t> frame, size_t* payload) {
  auto be16 = [&](size_t at) { return static_cast<uint16_t>(frame[at] << 8 | frame[at + 1]); };
  if (frame.size() < 14) return 0;
  uint16_t type = be16(12);
  *payload = 14;
  if (type == 0x8100 && frame.size() >= 18) {
    type = be16(16);
    *payload = 18;
  }
  return type;
}

}  // namespace

TimesyncPart::TimesyncPart(uint16_t device_id) {
  const unsigned type = nalids::AmbriMacTypeOf(device_id);
  active_ = type == kTypeAmbriL || type == kTypeAmbriM || type == kTypeAmbriQ ||
            (type >= kTypeAmbriZ && type <= kTypeAmbriAF);
  // From here time is kept as nanoseconds and split into seconds and nanoseconds by Low and High;
  // the other types split a plain 64-bit count.
  aa_ = type >= kTypeAmbriAA && type <= kTypeAmbriAF;
  ad_ = type >= kTypeAmbriAD && type <= kTypeAmbriAF;
  z_ = type >= kTypeAmbriZ && type <= kTypeAmbriAF;
}

void TimesyncPart::AddRows(std::vector<RegisterSpec>& rows) const {
  if (!active_) return;
  auto add = [&](uint32_t offset, const char* name, uint32_t writable) {
    rows.push_back({.offset = offset, .name = name, .writable = writable});
  };
  add(kSystemTimeLow, "SYSTIML", kAll);
  add(kSystemTimeHigh, "SYSTIMH", kAll);
  add(kTimeIncrement, "TIMINCA", kAll);
  add(kTimeAdjustLow, "TIMADJL", kAll);
  add(kTimeAdjustHigh, "TIMADJH", kAll);
  // The valid bit is not writable: it comes from the latch at each read.
  add(kTxStampControl, "TSYNCTXCTL", kAll & ~kStampValid);
  add(kTxStampLow, "TXSTMPL", 0);
  add(kTxStampHigh, "TXSTMPH", 0);
  add(kRxStampControl, "TSYNCRXCTL", kAll & ~kStampValid);
  add(kRxStampLow, "RXSTMPL", 0);
  add(kRxStampHigh, "RXSTMPH", 0);
  add(kRxStampSequence, "RXSATRH", 0);
  add(kRxStampConfig, "TSYNCRXCFG", kAll);
  add(kTimeAuxControl, "TSAUXC", kAll);
  add(kTargetTimeLow, "TRGTTIML0", kAll);
  add(kTargetTimeHigh, "TRGTTIMH0", kAll);
  add(kTimesyncPinControl, "TSSDP", kAll);
  if (z_) add(kPtpFilterMode, "PTP_FILTER_MODE", kAll);
  if (aa_) add(kTimeLatch, "SYSTIMR", 0);
}

void TimesyncPart::Attach(RegisterFile& regs) {
  if (!active_) return;
  auto now = [] { return Clock::Get().NowNs(); };
  auto latch_read = [this, now](HookContext&, Register& reg) {
    std::lock_guard<std::mutex> lock(mu_);
    // Freezes the whole time at one read, so that the high half read next belongs to the same
    // moment even if the low half has wrapped since.
    read_latch_ = TimeLocked(now());
    reg.value = Low(read_latch_);
  };
  // These types latch on SYSTIMR, and SYSTIML then returns the frozen value. On the others reading
  // SYSTIML latches, so low has to be read before high.
  if (aa_) {
    regs.OnRead(kTimeLatch, latch_read);
    regs.OnRead(kSystemTimeLow, [this](HookContext&, Register& reg) {
      std::lock_guard<std::mutex> lock(mu_);
      reg.value = Low(read_latch_);
    });
  } else {
    regs.OnRead(kSystemTimeLow, latch_read);
  }
  regs.OnRead(kSystemTimeHigh, [this](HookContext&, Register& reg) {
    std::lock_guard<std::mutex> lock(mu_);
    reg.value = High(read_latch_);
  });
  regs.OnWrite(kSystemTimeLow, [this, now](HookContext&, Register& reg, const WriteEvent&) {
    std::lock_guard<std::mutex> lock(mu_);
    SettleLocked(now());
    // Replaces one half and keeps the other, which SettleLocked has just brought up to date.
    base_ = Join(High(base_), static_cast<uint32_t>(reg.value));
  });
  regs.OnWrite(kSystemTimeHigh, [this, now](HookContext&, Register& reg, const WriteEvent&) {
    std::lock_guard<std::mutex> lock(mu_);
    SettleLocked(now());
    base_ = Join(static_cast<uint32_t>(reg.value), Low(base_));
  });
  regs.OnWrite(kTimeIncrement, [this, now](HookContext&, Register& reg, const WriteEvent&) {
    std::lock_guard<std::mutex> lock(mu_);
    // Settling after the new increment was stored would apply the new rate to time already passed.
    SettleLocked(now());
    increment_ = static_cast<uint32_t>(reg.value);
  });
  regs.OnWrite(kTimeAdjustLow, [this, now](HookContext&, Register& reg, const WriteEvent&) {
    std::lock_guard<std::mutex> lock(mu_);
    const uint32_t v = static_cast<uint32_t>(reg.value);
    // Before AmbriAD the low half only waits here, and the write of the high half applies both.
    // From AmbriAD this one register does it at once: 0x80000064 takes off 100 ns.
    if (!ad_) {
      adjust_low_ = v;
      return;
    }
    SettleLocked(now());
    AdjustLocked(v & 0x3FFFFFFF, (v & kSign) != 0);
  });
  regs.OnWrite(kTimeAdjustHigh, [this, now](HookContext&, Register& reg, const WriteEvent&) {
    if (ad_) return;
    std::lock_guard<std::mutex> lock(mu_);
    const uint32_t v = static_cast<uint32_t>(reg.value);
    SettleLocked(now());
    AdjustLocked(uint64_t{v & ~kSign} << 32 | adjust_low_, (v & kSign) != 0);
  });
  regs.OnWrite(kTimeAuxControl, [this, now](HookContext&, Register& reg, const WriteEvent&) {
    std::lock_guard<std::mutex> lock(mu_);
    // Works both ways: stopping keeps the time reached so far, and starting moves the anchor to
    // now, so the stopped span is not added.
    SettleLocked(now());
    stopped_ = (reg.value & kClockStop) != 0;
  });
  for (auto [control, latch] : {std::pair{kTxStampControl, &tx_}, {kRxStampControl, &rx_}}) {
    regs.OnWrite(control, [this, stamp = latch](HookContext&, Register& reg, const WriteEvent&) {
      std::lock_guard<std::mutex> lock(mu_);
      stamp->enabled = (reg.value & kStampEnable) != 0;
    });
    regs.OnRead(control, [this, stamp = latch](HookContext&, Register& reg) {
      std::lock_guard<std::mutex> lock(mu_);
      reg.value = (reg.value & ~uint64_t{kStampValid}) | (stamp->valid ? kStampValid : 0);
    });
  }
  for (auto [low, high, latch] :
       {std::tuple{kTxStampLow, kTxStampHigh, &tx_}, std::tuple{kRxStampLow, kRxStampHigh, &rx_}}) {
    regs.OnRead(low, [this, stamp = latch](HookContext&, Register& reg) {
      std::lock_guard<std::mutex> lock(mu_);
      reg.value = Low(stamp->time);
    });
    regs.OnRead(high, [this, stamp = latch](HookContext&, Register& reg) {
      std::lock_guard<std::mutex> lock(mu_);
      reg.value = High(stamp->time);
      // Reading the high half reopens the latch, so software must read the low half first, or a
      // new frame can change the stamp between the two reads.
      stamp->valid = false;
    });
  }
  regs.OnRead(kRxStampSequence, [this](HookContext&, Register& reg) {
    std::lock_guard<std::mutex> lock(mu_);
    reg.value = uint32_t{rx_sequence_} << 16;
  });
  regs.OnWrite(kRxStampConfig, [this](HookContext&, Register& reg, const WriteEvent&) {
    std::lock_guard<std::mutex> lock(mu_);
    rx_config_ = static_cast<uint32_t>(reg.value);
  });
  // From AmbriZ EtherType filter 0 is the receive-filter part's register,
  // which reports its writes (EtherTypeFilterWritten).
}

void TimesyncPart::EtherTypeFilterWritten(uint32_t index, uint32_t value) {
  if (!z_ || index != 0) return;
  std::lock_guard<std::mutex> lock(mu_);
  ether_filter_ = value;
}

// The time restarts at 0. Types before AmbriAA then stand still until TIMINCA is written, as an
// increment of 0 has no period. The fault flags are kept across the reset.
void TimesyncPart::Reset(HookContext&) {
  std::lock_guard<std::mutex> lock(mu_);
  base_ = 0;
  anchor_ns_ = Clock::Get().NowNs();
  increment_ = 0;
  stopped_ = false;
  read_latch_ = 0;
  adjust_low_ = 0;
  rx_config_ = 0;
  ether_filter_ = 0;
  rx_sequence_ = 0;
  tx_ = Latch{};
  rx_ = Latch{};
}

uint32_t TimesyncPart::Low(uint64_t time) const {
  return static_cast<uint32_t>(aa_ ? time % kNsPerSecond : time);
}

uint32_t TimesyncPart::High(uint64_t time) const {
  return static_cast<uint32_t>(aa_ ? time / kNsPerSecond : time >> 32);
}

uint64_t TimesyncPart::Join(uint32_t high, uint32_t low) const {
  // A nanosecond value of a second or more carries into the seconds.
  return aa_ ? uint64_t{high} * kNsPerSecond + low : uint64_t{high} << 32 | low;
}

uint64_t TimesyncPart::TimeLocked(uint64_t now_ns) const {
  // The last test also keeps the unsigned subtraction below from wrapping.
  if (stopped_ || frozen_ || now_ns < anchor_ns_) return base_;
  const uint64_t elapsed = now_ns - anchor_ns_;
  if (aa_) {
    // The increment is a sign and a magnitude in 2^-32 ns for every 8 ns: 34360 over one second
    // adds 1000 ns, about one part per million.
    const int64_t correction = (increment_ & kSign) ? -static_cast<int64_t>(increment_ & ~kSign)
                                                    : static_cast<int64_t>(increment_);
    // With the largest correction the product would overflow a signed 64-bit value after about 4.3
    // s, hence 128 bits.
    const __int128 extra = static_cast<__int128>(elapsed) * correction / (__int128{8} << 32);
    return base_ + elapsed + static_cast<uint64_t>(static_cast<int64_t>(extra));
  }
  const uint64_t period = increment_ >> 24;
  if (period == 0) return base_;
  // Whole periods only: an increment of 0x01000010 adds 16 every 16 ns, so 1000 ns give 62 periods
  // and 992.
  return base_ + elapsed / (kTickNs * period) * (increment_ & 0xFFFFFF);
}

void TimesyncPart::SettleLocked(uint64_t now_ns) {
  // Must be computed before the anchor moves. In the example of 1000 ns the anchor then advances
  // by 992, and the remaining 8 ns count towards the next period; dropping them would slow the
  // clock at each register write.
  const uint64_t time = TimeLocked(now_ns);
  const uint64_t period = increment_ >> 24;
  if (!aa_ && period != 0 && !stopped_ && !frozen_ && now_ns >= anchor_ns_) {
    // Keep the part of a tick that has not passed yet.
    anchor_ns_ += (now_ns - anchor_ns_) / (kTickNs * period) * (kTickNs * period);
  } else {
    anchor_ns_ = now_ns;
  }
  base_ = time;
}

void TimesyncPart::AdjustLocked(uint64_t magnitude, bool subtract) {
  base_ = subtract ? base_ - magnitude : base_ + magnitude;
}

bool TimesyncPart::IsRxPtpLocked(uint16_t ether_type) const {
  if (z_) {
    return (ether_filter_ & kEtherFilterEnable) && (ether_filter_ & kEtherFilterStamp) &&
           (ether_filter_ & 0xFFFF) == ether_type;
  }
  // A configured type of 0 matches nothing, which also rules out frames too short to have a type.
  return (rx_config_ & 0xFFFF) != 0 && (rx_config_ & 0xFFFF) == ether_type;
}

void TimesyncPart::FrameSent(std::span<const uint8_t> frame) {
  if (!active_) return;
  size_t payload = 0;
  if (EtherTypeOf(frame, &payload) != kPtpEtherType) return;
  const uint64_t now = Clock::Get().NowNs();
  std::lock_guard<std::mutex> lock(mu_);
  // A filled latch keeps its first stamp; later frames go unstamped until the driver has read it.
  if (!tx_.enabled || tx_.valid || latch_fault_) return;
  tx_.time = TimeLocked(now);
  tx_.valid = true;
}

void TimesyncPart::FrameReceived(std::span<const uint8_t> frame) {
  if (!active_) return;
  size_t payload = 0;
  const uint16_t type = EtherTypeOf(frame, &payload);
  const uint64_t now = Clock::Get().NowNs();
  std::lock_guard<std::mutex> lock(mu_);
  if (!rx_.enabled || rx_.valid || latch_fault_ || !IsRxPtpLocked(type)) return;
  rx_.time = TimeLocked(now);
  rx_.valid = true;
  const size_t at = payload + kPtpSequenceOffset;
  // The bytes are joined low byte first, so 0x12 0x34 on the wire becomes 0x3412. A frame too
  // short to hold the field still gets its stamp, with sequence 0.
  rx_sequence_ = frame.size() >= at + 2 ? static_cast<uint16_t>(frame[at] | frame[at + 1] << 8) : 0;
}

void TimesyncPart::SetLatchFault(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  latch_fault_ = on;
}

void TimesyncPart::SetClockFrozen(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  // Settling under the old flag holds the time where it is on freezing and resumes it without a
  // jump on release.
  SettleLocked(Clock::Get().NowNs());
  frozen_ = on;
}

uint64_t TimesyncPart::SystemTime() {
  std::lock_guard<std::mutex> lock(mu_);
  const uint64_t time = TimeLocked(Clock::Get().NowNs());
  // Packed as the register pair shows it: from AmbriAA the upper half is seconds, so this is not a
  // plain nanosecond count.
  return uint64_t{High(time)} << 32 | Low(time);
}

}  // namespace sim::ambri

namespace sim::ambri {

void TimesyncPart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("timesync.latch_never_fills", "no time-stamp latch ever fills",
                 [this](bool on) { SetLatchFault(on); });
  faults.AddFlag("timesync.clock_frozen", "the system time stands still",
                 [this](bool on) { SetClockFrozen(on); });
}

}  // namespace sim::ambri
