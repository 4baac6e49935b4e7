// The Fenra model's time-sync clock (sim/models/fenra_lan.h): per function
// a clock running on the virtual clock at its increment, its adjustment,
// and the transmit and receive time-stamp latches the frame path fills.
#include <array>
#include <mutex>

#include "fenra_lan_internal.h"
#include "fenra_parts.h"
#include "sim/clock.h"
#include "sim/models/fenra_lan.h"

namespace sim::fenra {
namespace {

constexpr uint32_t kCtl0 = 0x1E4200, kCtl1 = 0x85020, kTimeLow = 0x1E4100, kTimeHigh = 0x1E4120,
                   kIncLow = 0x1E4040, kIncHigh = 0x1E4060, kAdjust = 0x1E4280,
                   kStat0 = 0x1E4220, kTxLow = 0x1E41C0, kTxHigh = 0x1E41E0, kStat1 = 0x85140,
                   kRxLow = 0x850C0, kRxHigh = 0x85040;
// Bit 31 serves two purposes: it is the enable bit in both control registers and the sign bit in
// the adjust register.
constexpr uint32_t kEnabled = 1u << 31, kTxLatched = 1u << 4;
constexpr unsigned kRxLatches = 4;
// 3.2 ns a tick: the reset increment 3.2 x 2^32 keeps the virtual rate.
constexpr uint64_t kResetIncrement = 0x333333333ull;
// The tick is kept in tenths of a nanosecond so that the rate stays in integers; NowLocked
// multiplies by 10 to match.
constexpr uint64_t kTickTenthsNs = 32;

using Fixed = unsigned __int128;  // ns x 2^32

// One function's clock. value and at_ns belong together: value is right for the moment at_ns, and
// time after that is still to be added at increment. A change to value or increment must therefore
// settle the elapsed time first.
struct TsClock {
  Fixed value = 0;
  uint64_t at_ns = 0;  // the virtual time value was computed for
  uint64_t increment = kResetIncrement;
  // The low half of a new time waits here and has no effect until the high half is written.
  uint32_t low_written = 0;
  bool tx_on = false, rx_on = false;
  bool tx_latched = false;
  uint64_t tx_stamp = 0;
  uint32_t rx_latched = 0;  // bit per latch
  std::array<uint64_t, kRxLatches> rx_stamp{};
};

// Register hooks, the frame path's stamps and Clock all work on the same clocks_. Each takes mu_
// and gets its time through NowLocked, so a stamp and a register read at the same virtual time
// agree.
class TimesyncPart : public Part, public LanTimesync, public TimesyncControl {
 public:
  using Part::Part;
  // TimesyncControlOf finds the part by this string, so the two must change together.
  std::string_view Name() const override { return "timesync"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    const auto rw = [&rows](uint32_t offset, const char* name, uint32_t count = 1,
                            uint32_t stride = 4) {
      rows.push_back({.offset = offset, .name = name, .writable = 0xFFFFFFFF, .count = count,
                      .stride = stride});
    };
    rw(kCtl0, "PRTTSYN_CTL0");
    rw(kCtl1, "PRTTSYN_CTL1");
    rw(kTimeLow, "PRTTSYN_TIME_L");
    rw(kTimeHigh, "PRTTSYN_TIME_H");
    // The reset value is split as 0x33333333 here and 0x3 in the high register. It comes from the
    // constant that TsClock starts with, so registers and clock agree after a reset.
    rows.push_back({.offset = kIncLow, .name = "PRTTSYN_INC_L",
                    .reset = kResetIncrement & 0xFFFFFFFF, .writable = 0xFFFFFFFF});
    rows.push_back({.offset = kIncHigh, .name = "PRTTSYN_INC_H", .reset = kResetIncrement >> 32,
                    .writable = 0xFFFFFFFF});
    rw(kAdjust, "PRTTSYN_ADJ");
    rows.push_back({.offset = kStat0, .name = "PRTTSYN_STAT_0"});
    rows.push_back({.offset = kTxLow, .name = "PRTTSYN_TXTIME_L"});
    rows.push_back({.offset = kTxHigh, .name = "PRTTSYN_TXTIME_H"});
    rows.push_back({.offset = kStat1, .name = "PRTTSYN_STAT_1"});
    // Latch n has its low half at 0x850C0 + 32n and its high half at 0x85040 + 32n. The high
    // halves end at 0x850A0, just before the low ones begin, so a fifth latch would collide.
    rows.push_back({.offset = kRxLow, .name = "PRTTSYN_RXTIME_L", .count = kRxLatches,
                    .stride = 32});
    rows.push_back({.offset = kRxHigh, .name = "PRTTSYN_RXTIME_H", .count = kRxLatches,
                    .stride = 32});
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    regs.OnWrite(kCtl0, [this, fn](HookContext&, Register& r, const WriteEvent&) {
      std::lock_guard lock(mu_);
      clocks_[fn].tx_on = (r.value & kEnabled) != 0;
    });
    regs.OnWrite(kCtl1, [this, fn](HookContext&, Register& r, const WriteEvent&) {
      std::lock_guard lock(mu_);
      clocks_[fn].rx_on = (r.value & kEnabled) != 0;
    });
    // A read of the low half also stores the matching high half. The high register has no read
    // hook, so software must read low first; both halves then come from one moment, even if the
    // low half wraps between the reads.
    regs.OnRead(kTimeLow, [this, fn](HookContext& ctx, Register& r) {
      std::lock_guard lock(mu_);
      const uint64_t ns = NowLocked(fn, ctx.NowNs());
      r.value = ns & 0xFFFFFFFF;
      ctx.Set(kTimeHigh, ns >> 32);
    });
    regs.OnWrite(kTimeLow, [this, fn](HookContext&, Register& r, const WriteEvent&) {
      std::lock_guard lock(mu_);
      clocks_[fn].low_written = static_cast<uint32_t>(r.value);
    });
    regs.OnWrite(kTimeHigh, [this, fn](HookContext& ctx, Register& r, const WriteEvent&) {
      std::lock_guard lock(mu_);
      TsClock& c = clocks_[fn];
      // Called to move at_ns up to now, not for its result. Without it the time since the last
      // update would be added on top of the newly written time.
      NowLocked(fn, ctx.NowNs());
      // The high half's write commits both: low 5, then high 1, gives 0x100000005 ns with a zero
      // fraction.
      c.value = Fixed{r.value << 32 | c.low_written} << 32;
    });
    const auto increment = [this, fn](HookContext& ctx, Register&, const WriteEvent&) {
      std::lock_guard lock(mu_);
      // Time up to this write is counted at the old increment, and the new one applies from here
      // on.
      NowLocked(fn, ctx.NowNs());
      // Either half's write rebuilds the increment from both registers, so the rate can change at
      // each write. Six bits of the high half count, which makes the increment 38 bits wide.
      clocks_[fn].increment = (ctx.Get(kIncHigh) & 0x3F) << 32 | ctx.Get(kIncLow);
    };
    regs.OnWrite(kIncLow, increment);
    regs.OnWrite(kIncHigh, increment);
    regs.OnWrite(kAdjust, [this, fn](HookContext& ctx, Register& r, const WriteEvent&) {
      std::lock_guard lock(mu_);
      NowLocked(fn, ctx.NowNs());
      // Bits 0-30 are whole nanoseconds and bit 31 means subtract: 0x80000064 sets the clock back
      // by 100 ns.
      const Fixed amount = Fixed{r.value & 0x7FFFFFFF} << 32;
      TsClock& c = clocks_[fn];
      c.value = (r.value & kEnabled) ? c.value - amount : c.value + amount;
    });
    regs.OnRead(kStat0, [this, fn](HookContext&, Register& r) {
      std::lock_guard lock(mu_);
      r.value = clocks_[fn].tx_latched ? kTxLatched : 0;
    });
    regs.OnRead(kTxLow, [this, fn](HookContext&, Register& r) {
      std::lock_guard lock(mu_);
      r.value = clocks_[fn].tx_stamp & 0xFFFFFFFF;
    });
    // Reading the high half frees the latch for the next frame, so the low half has to be read
    // before it.
    regs.OnRead(kTxHigh, [this, fn](HookContext&, Register& r) {
      std::lock_guard lock(mu_);
      r.value = clocks_[fn].tx_stamp >> 32;
      clocks_[fn].tx_latched = false;
    });
    regs.OnRead(kStat1, [this, fn](HookContext&, Register& r) {
      std::lock_guard lock(mu_);
      r.value = clocks_[fn].rx_latched;
    });
    regs.OnRead(kRxLow, [this, fn](HookContext&, Register& r) {
      std::lock_guard lock(mu_);
      r.value = clocks_[fn].rx_stamp[r.index] & 0xFFFFFFFF;
    });
    regs.OnRead(kRxHigh, [this, fn](HookContext&, Register& r) {
      std::lock_guard lock(mu_);
      r.value = clocks_[fn].rx_stamp[r.index] >> 32;
      // Frees this one latch; r.index is the latch's number within the row, and the other latches
      // keep their stamps.
      clocks_[fn].rx_latched &= ~(1u << r.index);
    });
  }

  void ResetFunction(HookContext& ctx, unsigned fn) override {
    std::lock_guard lock(mu_);
    clocks_[fn] = TsClock{};
    // A fresh TsClock has at_ns 0, so without this line a reset at 5 s would leave the clock
    // reading about 5 s, not 0.
    clocks_[fn].at_ns = ctx.NowNs();
  }

  // LanTimesync.
  void TransmitStamp(unsigned fn) override {
    std::lock_guard lock(mu_);
    TsClock& c = clocks_.at(fn);
    // An unread stamp is kept and later frames go unstamped until TXTIME_H is read.
    if (!c.tx_on || c.tx_latched) return;
    c.tx_stamp = NowLocked(fn, sim::Clock::Get().NowNs());
    c.tx_latched = true;
  }
  // Fills the lowest free latch and returns its number, or -1 when receive stamping is off or all
  // four latches still wait to be read.
  int ReceiveStamp(unsigned fn) override {
    std::lock_guard lock(mu_);
    TsClock& c = clocks_.at(fn);
    if (!c.rx_on) return -1;
    for (unsigned n = 0; n < kRxLatches; n++) {
      if (c.rx_latched & (1u << n)) continue;
      c.rx_stamp[n] = NowLocked(fn, sim::Clock::Get().NowNs());
      c.rx_latched |= 1u << n;
      return static_cast<int>(n);
    }
    return -1;
  }

  // TimesyncControl.
  uint64_t Clock(unsigned fn) override {
    std::lock_guard lock(mu_);
    return NowLocked(fn, sim::Clock::Get().NowNs());
  }

 private:
  // Brings function fn's clock to the virtual time now_ns; its value in ns.
  uint64_t NowLocked(unsigned fn, uint64_t now_ns) {
    // The caller must hold mu_, which is not recursive. A now_ns that is not later than at_ns
    // changes nothing, so the clock never runs backwards here.
    TsClock& c = clocks_[fn];
    if (now_ns > c.at_ns) {
      const Fixed elapsed = now_ns - c.at_ns;
      // Elapsed time becomes ticks times increment: 32 ns is 32 x 10 / 32 = 10 ticks of about 3.2
      // ns. Multiplying before dividing keeps part ticks, and the 128-bit type holds the product.
      c.value += elapsed * 10 * c.increment / kTickTenthsNs;
      c.at_ns = now_ns;
    }
    return static_cast<uint64_t>(c.value >> 32);
  }

  std::mutex mu_;
  std::array<TsClock, kMaxFunctions> clocks_{};
};

}  // namespace

std::unique_ptr<Part> MakeTimesyncPart(FenraDevice& device) {
  return std::make_unique<TimesyncPart>(device);
}

TimesyncControl& TimesyncControlOf(FenraDevice& device) {
  auto* part = dynamic_cast<TimesyncPart*>(device.FindPart("timesync"));
  // The cast also yields null when the lookup does, so this one test covers a missing part and a
  // part of another type.
  if (part == nullptr) throw MachineError("fenra: the model has no time-sync part");
  return *part;
}

}  // namespace sim::fenra
