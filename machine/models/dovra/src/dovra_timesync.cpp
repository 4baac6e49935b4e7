// The Dovra model's IEEE 1588 unit and the smaller adapter services.
//
// Clock 0x8C0C (low; its read latches the high half for 0x8C10) / 0x8C10:
// advances by the increment field of 0x8C14 (bits 23:0) every period
// (bits 31:24) x 16 ns of virtual time, and not at all while 0x8C20 bit 31
// is set or the period is 0. Writes of 0x8C0C / 0x8C10 set the halves.
// Adjustment: DovraA to DovraC add or subtract (bit 31 of 0x8C1C) the
// 63-bit value of 0x8C1C:0x8C18 when 0x8C1C is written; from DovraD on a
// write of 0x8C18 adds or subtracts (bit 31) its bits 30:0.
// Stamps: a PTP frame (StampTx / StampRx) latches the clock into
// 0x8C04/0x8C08 (transmit) or 0x51E8/0x51A4 (receive) and sets bit 0 of
// 0x8C00 / 0x5188 when bit 4 enables stamping and no stamp is latched; the
// receive side also takes the PTP sequence id into 0x51A8 bits 31:16. A
// read of the high half (0x8C08, 0x51A4) releases the latch.
// Stored: EtherType filter 0x5128 + 4f, 0x5120, wake-up control 0x5808
// and status 0x5810 (write 1 to clear; set by the test), custom tags
// 0x5B00/0x5B04 and 0x5B80 to 0x5B8C, 0x4A80, VXLAN port 0x507C, and the
// interrupt throttling registers 0x820 + 4v (v < 24) and 0x12300 + 4(v - 24)
// where no other row declares them.
#include "dovra_services.h"
#include "sim/clock.h"

namespace sim {

using namespace dovra;

namespace {

constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint32_t kTxControl = 0x8C00, kTxLow = 0x8C04, kTxHigh = 0x8C08;
constexpr uint32_t kClockLow = 0x8C0C, kClockHigh = 0x8C10, kIncrement = 0x8C14;
constexpr uint32_t kAdjustLow = 0x8C18, kAdjustHigh = 0x8C1C, kClockControl = 0x8C20;
constexpr uint32_t kRxControl = 0x5188, kRxLow = 0x51E8, kRxHigh = 0x51A4, kRxSequence = 0x51A8;
constexpr uint32_t kValid = 0x1, kEnable = 0x10, kHold = 0x80000000;
constexpr uint16_t kPtpEtherType = 0x88F7, kVlanEtherType = 0x8100;
constexpr uint64_t kTickNs = 16;

uint16_t Be16(std::span<const uint8_t> f, size_t at) {
  return static_cast<uint16_t>(f[at] << 8 | f[at + 1]);
}

// The offset of the PTP message in an Ethernet frame (0: not PTP).
size_t PtpMessage(std::span<const uint8_t> frame) {
  if (frame.size() >= 14 && Be16(frame, 12) == kPtpEtherType) return 14;
  if (frame.size() >= 18 && Be16(frame, 12) == kVlanEtherType && Be16(frame, 16) == kPtpEtherType)
    return 18;
  return 0;
}

// The clock at `now` from the state's base.
uint64_t ClockAt(HookContext& ctx, const Port::Services& s, uint64_t now) {
  const uint32_t increment = static_cast<uint32_t>(ctx.Get(kIncrement));
  const uint64_t period = increment >> 24;
  if ((ctx.Get(kClockControl) & kHold) || period == 0 || now < s.base_ns) return s.clock;
  return s.clock + (now - s.base_ns) / (period * kTickNs) * (increment & 0xFFFFFF);
}

// Brings the base up to now before a change of the clock's parameters.
void Rebase(HookContext& ctx, Port::Services& s) {
  const uint64_t now = ctx.NowNs();
  s.clock = ClockAt(ctx, s, now);
  s.base_ns = now;
}

// Latches a PTP frame's moment into a stamp pair when stamping is on and
// no stamp is held.
bool Latch(HookContext& ctx, const Port::Services& s, uint64_t at_ns, uint32_t control,
           uint32_t low, uint32_t high) {
  const uint64_t control_value = ctx.Get(control);
  if (!(control_value & kEnable) || (control_value & kValid)) return false;
  const uint64_t stamp = ClockAt(ctx, s, at_ns);
  ctx.Set(low, stamp & 0xFFFFFFFF);
  ctx.Set(high, stamp >> 32);
  ctx.Set(control, control_value | kValid);
  return true;
}

// Takes the PTP frames the DMA reported into the stamp registers.
void TakeStamps(HookContext& ctx, Port::Services& s) {
  std::optional<Port::Services::Ptp> tx, rx;
  {
    std::lock_guard lock(s.mu);
    tx.swap(s.tx_ptp);
    rx.swap(s.rx_ptp);
  }
  if (tx) Latch(ctx, s, tx->at_ns, kTxControl, kTxLow, kTxHigh);
  if (rx && Latch(ctx, s, rx->at_ns, kRxControl, kRxLow, kRxHigh))
    ctx.Set(kRxSequence, uint64_t{rx->sequence} << 16);
}

void Report(Port::Services& s, std::span<const uint8_t> frame, bool transmit) {
  const size_t message = PtpMessage(frame);
  if (message == 0) return;
  // The sequence id sits at bytes 30-31 of the PTP header.
  const uint16_t sequence = frame.size() >= message + 32 ? Be16(frame, message + 30) : 0;
  const Port::Services::Ptp ptp{Clock::Get().NowNs(), sequence};
  std::lock_guard lock(s.mu);
  std::optional<Port::Services::Ptp>& slot = transmit ? s.tx_ptp : s.rx_ptp;
  if (!slot) slot = ptp;  // the first one since the last access
}

}  // namespace

void Port::AddTimesyncRows(std::vector<RegisterSpec>& rows) {
  for (uint32_t offset : {kTxControl, kRxControl})
    rows.push_back({.offset = offset, .name = "TSYNCCTL", .writable = kAll & ~uint64_t{kValid}});
  for (uint32_t offset : {kTxLow, kTxHigh, kRxLow, kRxHigh, kRxSequence})
    rows.push_back({.offset = offset, .name = "TSYNCSTAMP"});
  for (uint32_t offset :
       {kClockLow, kClockHigh, kIncrement, kAdjustLow, kAdjustHigh, kClockControl})
    rows.push_back({.offset = offset, .name = "TSYNCCLOCK", .writable = kAll});
  rows.push_back({.offset = 0x05120, .name = "TSYNCRXCFG", .writable = kAll});
  rows.push_back({.offset = 0x05808, .name = "WUFC", .writable = kAll});
  rows.push_back({.offset = 0x05810, .name = "WUS", .w1c = kAll});
  rows.push_back({.offset = 0x05B00, .name = "CUSTOMTAG", .writable = kAll, .count = 2});
  rows.push_back({.offset = 0x05B80, .name = "CUSTOMTAG", .writable = kAll, .count = 4});
  // DMATXCTL: the DMA's from DovraB on.
  if (svc_->a()) rows.push_back({.offset = 0x04A80, .name = "DMATXCTL", .writable = kAll});
  rows.push_back({.offset = 0x0507C, .name = "VXLANCTRL", .writable = 0xFFFF});
}

void Port::HookTimesync(RegisterFile& f) {
  Services& s = *svc_;
  f.OnRead(kClockLow, [&s](HookContext& ctx, Register& reg) {
    const uint64_t now = ClockAt(ctx, s, ctx.NowNs());
    reg.value = now & 0xFFFFFFFF;
    s.clock_high_latched = static_cast<uint32_t>(now >> 32);
  });
  f.OnRead(kClockHigh, [&s](HookContext&, Register& reg) { reg.value = s.clock_high_latched; });
  for (uint32_t half : {kClockLow, kClockHigh}) {
    f.OnWrite(half, [&s, half](HookContext& ctx, Register&, const WriteEvent& ev) {
      Rebase(ctx, s);
      const uint64_t v = ev.written & 0xFFFFFFFF;
      s.clock = half == kClockLow ? (s.clock & ~uint64_t{0xFFFFFFFF}) | v
                                  : (s.clock & 0xFFFFFFFF) | v << 32;
    });
  }
  // A change of the increment or the hold starts from the clock as it was.
  for (uint32_t offset : {kIncrement, kClockControl}) {
    f.OnWrite(offset, [&s, offset](HookContext& ctx, Register&, const WriteEvent& ev) {
      const uint64_t written = ctx.Get(offset);
      ctx.Set(offset, ev.old_value);
      Rebase(ctx, s);
      ctx.Set(offset, written);
    });
  }
  if (s.mac >= kServiceMacD) {
    f.OnWrite(kAdjustLow, [&s](HookContext& ctx, Register&, const WriteEvent& ev) {
      Rebase(ctx, s);
      const uint64_t amount = ev.written & 0x7FFFFFFF;
      s.clock = (ev.written & kHold) ? s.clock - amount : s.clock + amount;
    });
  } else {
    f.OnWrite(kAdjustHigh, [&s](HookContext& ctx, Register&, const WriteEvent& ev) {
      Rebase(ctx, s);
      const uint64_t amount = (ev.written & 0x7FFFFFFF) << 32 | ctx.Get(kAdjustLow);
      s.clock = (ev.written & kHold) ? s.clock - amount : s.clock + amount;
    });
  }
  for (uint32_t offset : {kTxControl, kTxLow, kRxControl, kRxLow, kRxSequence}) {
    f.OnRead(offset, [&s](HookContext& ctx, Register& reg) {
      TakeStamps(ctx, s);
      reg.value = ctx.Get(reg.offset);
    });
  }
  // The high half's read releases the latch.
  for (const auto& latch : {std::pair{kTxHigh, kTxControl}, std::pair{kRxHigh, kRxControl}}) {
    const uint32_t control = latch.second;
    f.OnRead(latch.first, [&s, control](HookContext& ctx, Register& reg) {
      TakeStamps(ctx, s);
      reg.value = ctx.Get(reg.offset);
      ctx.Set(control, ctx.Get(control) & ~uint64_t{kValid});
    });
  }
}

void Port::StampTx(std::span<const uint8_t> frame) {
  if (svc_) Report(*svc_, frame, true);
}

void Port::StampRx(std::span<const uint8_t> frame) {
  if (svc_) Report(*svc_, frame, false);
}

uint64_t Port::timesync_clock() {
  regs_->Peek(kIncrement);  // takes the time afresh
  HookContext ctx(*regs_);
  return ClockAt(ctx, *svc_, ctx.NowNs());
}

}  // namespace sim
