// The IEEE 1588 unit of a Dovra port.
#include "dovra_timesync.h"

#include <iterator>
#include <utility>

#include "sim/clock.h"

namespace sim::dovra {

namespace {

constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint32_t kMacA = 1, kMacD = 6;
constexpr uint32_t kTxControl = 0x8C00, kTxLow = 0x8C04, kTxHigh = 0x8C08;
constexpr uint32_t kClockLow = 0x8C0C, kClockHigh = 0x8C10, kIncrement = 0x8C14;
constexpr uint32_t kAdjustLow = 0x8C18, kAdjustHigh = 0x8C1C, kClockControl = 0x8C20;
constexpr uint32_t kRxControl = 0x5188, kRxLow = 0x51E8, kRxHigh = 0x51A4, kRxSequence = 0x51A8;
constexpr uint32_t kValid = 0x1, kEnable = 0x10, kHold = 0x80000000;
constexpr uint16_t kPtpEtherType = 0x88F7, kVlanEtherType = 0x8100;
constexpr uint64_t kTickNs = 16;

// The valid bit is left out of the writable mask of both stamp controls, so a bus write cannot
// forge or drop a stamp; Latch sets it and the high half's read clears it. The stamp registers
// have no writable bits at all.
constexpr RegisterSpec kTimesyncRows[] = {
    {.offset = kTxControl, .name = "TSYNCCTL", .writable = kAll & ~uint64_t{kValid}},
    {.offset = kRxControl, .name = "TSYNCCTL", .writable = kAll & ~uint64_t{kValid}},
    {.offset = kTxLow, .name = "TSYNCSTAMP"},
    {.offset = kTxHigh, .name = "TSYNCSTAMP"},
    {.offset = kRxLow, .name = "TSYNCSTAMP"},
    {.offset = kRxHigh, .name = "TSYNCSTAMP"},
    {.offset = kRxSequence, .name = "TSYNCSTAMP"},
    {.offset = kClockLow, .name = "TSYNCCLOCK", .writable = kAll},
    {.offset = kClockHigh, .name = "TSYNCCLOCK", .writable = kAll},
    {.offset = kIncrement, .name = "TSYNCCLOCK", .writable = kAll},
    {.offset = kAdjustLow, .name = "TSYNCCLOCK", .writable = kAll},
    {.offset = kAdjustHigh, .name = "TSYNCCLOCK", .writable = kAll},
    {.offset = kClockControl, .name = "TSYNCCLOCK", .writable = kAll},
    {.offset = 0x05120, .name = "TSYNCRXCFG", .writable = kAll},
    {.offset = 0x05808, .name = "WUFC", .writable = kAll},
    {.offset = 0x05810, .name = "WUS", .w1c = kAll},
    {.offset = 0x05B00, .name = "CUSTOMTAG", .writable = kAll, .count = 2},
    {.offset = 0x05B80, .name = "CUSTOMTAG", .writable = kAll, .count = 4},
};
// DovraA's DMATXCTL (the DMA's from DovraB on).
constexpr RegisterSpec kDmaTxCtlA = {.offset = 0x04A80, .name = "DMATXCTL", .writable = kAll};
constexpr RegisterSpec kVxlanRow = {.offset = 0x0507C, .name = "VXLANCTRL", .writable = 0xFFFF};

// Big-endian, as on the wire. The caller checks that at + 1 lies inside the frame.
uint16_t Be16(std::span<const uint8_t> f, size_t at) {
  return static_cast<uint16_t>(f[at] << 8 | f[at + 1]);
}

// The offset of the PTP message in an Ethernet frame (0: not PTP).
size_t PtpMessage(std::span<const uint8_t> frame) {
  // The size checks come first because Be16 does not check its range. Offset 14 skips the plain
  // Ethernet header, 18 the header with one VLAN tag.
  if (frame.size() >= 14 && Be16(frame, 12) == kPtpEtherType) return 14;
  if (frame.size() >= 18 && Be16(frame, 12) == kVlanEtherType && Be16(frame, 16) == kPtpEtherType)
    return 18;
  return 0;
}

}  // namespace

void Timesync::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.insert(rows.end(), std::begin(kTimesyncRows), std::end(kTimesyncRows));
  // The other MAC types get this offset from the DMA part, so adding it for them would place the
  // register twice.
  if (mac_ == kMacA) rows.push_back(kDmaTxCtlA);
  rows.push_back(kVxlanRow);
}

uint64_t Timesync::ClockAt(HookContext& ctx, uint64_t now) const {
  const uint32_t increment = static_cast<uint32_t>(ctx.Get(kIncrement));
  const uint64_t period = increment >> 24;
  // A period of 0 must return here, before the division below, and a time before the base would
  // wrap the unsigned subtraction.
  if ((ctx.Get(kClockControl) & kHold) || period == 0 || now < base_ns_) return clock_;
  // Whole periods count. With period 2 and increment 5, 3,200 ns after the base give 3,200 / 32 =
  // 100 periods and add 500.
  return clock_ + (now - base_ns_) / (period * kTickNs) * (increment & 0xFFFFFF);
}

// Folds the time elapsed so far into clock_ under the parameters now in the registers. It must run
// before clock_ or those parameters change, or the new settings would apply to time already past.
void Timesync::Rebase(HookContext& ctx) {
  const uint64_t now = ctx.NowNs();
  clock_ = ClockAt(ctx, now);
  base_ns_ = now;
}

bool Timesync::Latch(HookContext& ctx, uint64_t at_ns, uint32_t control, uint32_t low,
                     uint32_t high) const {
  const uint64_t control_value = ctx.Get(control);
  // A held stamp wins over a newer frame, so software reads a low and a high half that belong
  // together.
  if (!(control_value & kEnable) || (control_value & kValid)) return false;
  const uint64_t stamp = ClockAt(ctx, at_ns);
  ctx.Set(low, stamp & 0xFFFFFFFF);
  ctx.Set(high, stamp >> 32);
  ctx.Set(control, control_value | kValid);
  return true;
}

// Empties both slots even when Latch then refuses, so a frame seen while stamping is off or a
// stamp is held is dropped and does not turn up later.
void Timesync::TakeStamps(HookContext& ctx) {
  std::optional<Ptp> tx, rx;
  {
    // The lock covers the swap alone; the register work below runs without it, which keeps mu_ a
    // leaf lock.
    std::lock_guard lock(mu_);
    tx.swap(tx_ptp_);
    rx.swap(rx_ptp_);
  }
  if (tx) Latch(ctx, tx->at_ns, kTxControl, kTxLow, kTxHigh);
  // The sequence id is stored only with a stamp that was taken, so the two registers describe the
  // same frame.
  if (rx && Latch(ctx, rx->at_ns, kRxControl, kRxLow, kRxHigh))
    ctx.Set(kRxSequence, uint64_t{rx->sequence} << 16);
}

// Touches no register, as it may run on a DMA thread: it notes the moment and the sequence id for
// TakeStamps to pick up. A frame too short to hold the id gets 0.
void Timesync::Stamp(std::span<const uint8_t> frame, bool transmit) {
  const size_t message = PtpMessage(frame);
  if (message == 0) return;
  // The sequence id sits at bytes 30-31 of the PTP header.
  const uint16_t sequence = frame.size() >= message + 32 ? Be16(frame, message + 30) : 0;
  const Ptp ptp{Clock::Get().NowNs(), sequence};
  std::lock_guard lock(mu_);
  std::optional<Ptp>& slot = transmit ? tx_ptp_ : rx_ptp_;
  if (!slot) slot = ptp;  // the first one since the last access
}

uint64_t Timesync::clock(RegisterFile& regs) {
  regs.Peek(kIncrement);  // takes the time afresh
  HookContext ctx(regs);
  return ClockAt(ctx, ctx.NowNs());
}

void Timesync::Attach(RegisterFile& f) {
  f.OnRead(kClockLow, [this](HookContext& ctx, Register& reg) {
    const uint64_t now = ClockAt(ctx, ctx.NowNs());
    reg.value = now & 0xFFFFFFFF;
    clock_high_latched_ = static_cast<uint32_t>(now >> 32);
  });
  f.OnRead(kClockHigh, [this](HookContext&, Register& reg) { reg.value = clock_high_latched_; });
  for (uint32_t half : {kClockLow, kClockHigh}) {
    // The written half replaces its part of the rebased clock and the other half stays as it has
    // advanced until now.
    f.OnWrite(half, [this, half](HookContext& ctx, Register&, const WriteEvent& ev) {
      Rebase(ctx);
      const uint64_t v = ev.written & 0xFFFFFFFF;
      clock_ = half == kClockLow ? (clock_ & ~uint64_t{0xFFFFFFFF}) | v
                                 : (clock_ & 0xFFFFFFFF) | v << 32;
    });
  }
  // A change of the increment or the hold starts from the clock as it was.
  for (uint32_t offset : {kIncrement, kClockControl}) {
    // The hook runs with the new value already stored. The old one is put back for the length of
    // Rebase, which reads it through ClockAt, and the new one is then restored.
    f.OnWrite(offset, [this, offset](HookContext& ctx, Register&, const WriteEvent& ev) {
      const uint64_t written = ctx.Get(offset);
      ctx.Set(offset, ev.old_value);
      Rebase(ctx);
      ctx.Set(offset, written);
    });
  }
  if (mac_ >= kMacD) {
    f.OnWrite(kAdjustLow, [this](HookContext& ctx, Register&, const WriteEvent& ev) {
      Rebase(ctx);
      const uint64_t amount = ev.written & 0x7FFFFFFF;
      clock_ = (ev.written & kHold) ? clock_ - amount : clock_ + amount;
    });
  } else {
    // The high word's write triggers the change, so software has to write the low word first. High
    // 1 and low 300 add 0x100000000 + 300.
    f.OnWrite(kAdjustHigh, [this](HookContext& ctx, Register&, const WriteEvent& ev) {
      Rebase(ctx);
      const uint64_t amount = (ev.written & 0x7FFFFFFF) << 32 | ctx.Get(kAdjustLow);
      clock_ = (ev.written & kHold) ? clock_ - amount : clock_ + amount;
    });
  }
  for (uint32_t offset : {kTxControl, kTxLow, kRxControl, kRxLow, kRxSequence}) {
    // The value is fetched again after TakeStamps, which may just have stored a new stamp in this
    // register.
    f.OnRead(offset, [this](HookContext& ctx, Register& reg) {
      TakeStamps(ctx);
      reg.value = ctx.Get(reg.offset);
    });
  }
  // The high half's read releases the latch.
  for (const auto& latch : {std::pair{kTxHigh, kTxControl}, std::pair{kRxHigh, kRxControl}}) {
    const uint32_t control = latch.second;
    f.OnRead(latch.first, [this, control](HookContext& ctx, Register& reg) {
      // Pending frames are taken before the valid bit is cleared, so one that arrived while the
      // stamp was held is dropped and does not fill the latch being released.
      TakeStamps(ctx);
      reg.value = ctx.Get(reg.offset);
      ctx.Set(control, ctx.Get(control) & ~uint64_t{kValid});
    });
  }
}

}  // namespace sim::dovra
