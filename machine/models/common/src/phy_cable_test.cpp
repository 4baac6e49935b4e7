/*
 * Imitates the cable-test registers of several PHY kinds on top of their ordinary registers.
 * AfterWrite watches for the write that starts a test, and Start takes a snapshot of the four pair
 * echoes. AfterRead then replaces or edits the value read, showing busy until the duration has
 * passed and afterwards the result in that kind's own format. Until a test has started the result
 * registers keep their own values. The public calls take mu_; Start and the methods ending in
 * Locked rely on it being held.
 */
#include "sim/models/phy_cable_test.h"

#include <algorithm>
#include <cmath>

#include "sim/clock.h"

namespace sim {
namespace {

using Fault = PairFault;

uint64_t Now() {
  return Clock::Get().NowNs();
}

// The raw distance x whose 0.8018 x - offset truncates to the metres.
uint16_t RawFromMetres(uint32_t metres, double offset) {
  // Rounding up is needed because the reader truncates. For 30 m with the m88 offset, 58.751 /
  // 0.8018 = 73.27 becomes 74, which reads back as 30.58 and so 30; 73 would give 29. The 1e-9
  // keeps rounding noise from lifting an exact quotient by one. The clamp at 255 means that an m88
  // distance reads as 175 m at most.
  const double x = std::ceil((static_cast<double>(metres) + offset) / 0.8018 - 1e-9);
  return static_cast<uint16_t>(std::clamp(x, 0.0, 255.0));
}
constexpr double kM88Offset = 28.751;
constexpr double kWexOffset = 8.751;

uint64_t DefaultDuration(CableTestKind kind) {
  switch (kind) {
    case CableTestKind::kOrla:
      return 50'000;  // within the 100 us the code waits
    case CableTestKind::kDnLsi:
    case CableTestKind::kAmbriPhyG:
    case CableTestKind::kAmbriPhyB:
      return 20'000'000;
    default:
      return 1'000'000'000;
  }
}

constexpr uint8_t kControl = 0;
constexpr uint16_t kReset = 0x8000;

}  // namespace

PhyCableTest::PhyCableTest(CableTestKind kind) : kind_(kind), duration_ns_(DefaultDuration(kind)) {}

void PhyCableTest::SetCable(const Cable* cable) {
  // The pointer is captured and used at each Start, so the cable must outlive this source. Changes
  // to the cable show in the next run, not in one already started.
  SetEchoSource(cable == nullptr ? std::function<CableEchoes()>() : [cable] {
    CableEchoes echoes;
    for (int pair = 0; pair < 4; ++pair) echoes[static_cast<size_t>(pair)] = cable->Echo(pair);
    return echoes;
  });
}

void PhyCableTest::SetEchoSource(std::function<CableEchoes()> source) {
  std::lock_guard lock(mu_);
  source_ = std::move(source);
}
void PhyCableTest::SetDuration(uint64_t ns) {
  std::lock_guard lock(mu_);
  // Busy is worked out at each poll, so a new duration also applies to a run in progress.
  duration_ns_ = ns;
}
void PhyCableTest::SetNeverCompletes(bool on) {
  std::lock_guard lock(mu_);
  never_completes_ = on;
}
void PhyCableTest::SetFailingPair(int pair) {
  std::lock_guard lock(mu_);
  failing_pair_ = pair;
}
void PhyCableTest::SetBusyPair(int pair) {
  std::lock_guard lock(mu_);
  busy_pair_ = pair;
}
void PhyCableTest::SetInvalidRuns(uint32_t runs) {
  std::lock_guard lock(mu_);
  // Compared with the count of all runs so far, not with the runs after this call: 2 spoils the
  // first and second run ever started.
  invalid_runs_ = runs;
}
void PhyCableTest::SetJitter(bool on) {
  std::lock_guard lock(mu_);
  jitter_ = on;
}
uint32_t PhyCableTest::runs() const {
  std::lock_guard lock(mu_);
  return runs_;
}

void PhyCableTest::Start() {
  started_ = true;
  start_ns_ = Now();
  // The source is called with mu_ held, so it must not call back into this object. Without a
  // source the echoes are default values.
  echo_ = source_ ? source_() : CableEchoes{};
  // Tested before runs_ goes up, so the first run compares as 0.
  invalid_ = runs_ < invalid_runs_;
  runs_++;
  reading_ = 0;
}

bool PhyCableTest::BusyLocked() const {
  return started_ && (never_completes_ || Now() - start_ns_ < duration_ns_);
}

PhyCableTest::Result PhyCableTest::PairLocked(int pair) const {
  const CableEcho& e = echo_[static_cast<size_t>(pair)];
  // An invalid run marks all four pairs as failed, a failing pair only itself. A pair number
  // outside 0 to 3 matches none.
  return {e.kind, e.metres, invalid_ || pair == failing_pair_, pair == busy_pair_};
}

// The m88 format: status bits 14:13 and the raw distance.
uint16_t PhyCableTest::M88WordLocked(int pair, bool good_reads_zero) const {
  const Result r = PairLocked(pair);
  const uint16_t raw = RawFromMetres(r.metres, kM88Offset);
  // Failure and busy come before the fault, with both status bits set. At 30 m the raw distance is
  // 0x4A, so an open reads 0x404A, a short 0x204A and a failed pair 0x604A. A mismatch falls to
  // the default and looks like a good pair.
  if (r.failed || r.busy) return static_cast<uint16_t>(0x6000 | raw);
  switch (r.fault) {
    case Fault::kOpen:
      return static_cast<uint16_t>(0x4000 | raw);
    case Fault::kShort:
      return static_cast<uint16_t>(0x2000 | raw);
    default:
      return good_reads_zero ? 0 : raw;
  }
}

// Packs four bits per pair, pair 0 lowest: an open on pair 1 with the others good gives 0x1121.
// The caller passes the mismatch code because the kinds differ in it.
uint16_t PhyCableTest::PairCodesLocked(uint16_t mismatch) const {
  uint16_t codes = 0;
  for (int p = 0; p < 4; ++p) {
    const Result r = PairLocked(p);
    const uint16_t code = r.failed                      ? 0
                          : r.busy                      ? 9
                          : r.fault == Fault::kOpen     ? 2
                          : r.fault == Fault::kShort    ? 3
                          : r.fault == Fault::kMismatch ? mismatch
                                                        : 1;
    codes |= static_cast<uint16_t>(code << (4 * p));
  }
  return codes;
}

void PhyCableTest::AfterWrite(uint32_t page, uint8_t reg, uint16_t value) {
  std::lock_guard lock(mu_);
  // A PHY reset abandons the test, and reads then return the plain register values again. The Orla
  // kind keeps its run across a reset.
  if (reg == kControl && (value & kReset) && kind_ != CableTestKind::kOrla) {
    started_ = false;
    standby_ = false;
    return;
  }
  switch (kind_) {
    case CableTestKind::kM88Plain:
      // Only chooses which pair register 28 reports. One run covers all four pairs, so the
      // selection may change between reads without a new start.
      if (reg == 22) selected_ = value;
      if (reg == 28 && (value & 0x8000)) Start();
      return;
    case CableTestKind::kM88Paged:
      // Both bits, 15 and 10, must be set in the same write to start a test.
      if (page == 7 && reg == 21 && (value & 0x8400) == 0x8400) Start();
      return;
    case CableTestKind::kWex:
      if (page == 5 && reg == 23 && (value & 0x8000)) Start();
      return;
    case CableTestKind::kAmbriPhyD:
      if (page == 5 && (reg == 23 || reg == 16) && (value & 0x8000)) Start();
      return;
    case CableTestKind::kDnLsi:
      if (page != 0) return;
      if (reg == 18) standby_ = (value & 0x0004) != 0;
      if (reg == 30 && (value & 0xC000) == 0xC000) Start();
      return;
    case CableTestKind::kAmbriPhyG:
      if (page != 0) return;
      if (reg == 18) standby_ = (value & 0x0004) != 0;
      // Register 16 selects what register 17 means: only with 0xBA1B in it can a write to 17 start
      // a test, and AfterRead uses the same selection.
      if (reg == 16) window_ = value;
      if (reg == 17 && window_ == 0xBA1B && (value & 0x8400) == 0x8400) Start();
      return;
    case CableTestKind::kAmbriPhyB:
      if (page == 0 && reg == 22 && (value & 1)) {
        // A run reports one pair, named by bits 9:8 of the starting write: 0x0201 tests pair 2.
        pair_ = (value >> 8) & 3;
        Start();
      }
      return;
    case CableTestKind::kOrla:
      if (page != 0) return;
      if (reg == 28) selected_ = value;
      if (reg == 29 && value == 0xA000) {
        pair_ = (selected_ & 0x40) ? 1 : 0;
        Start();
        // Advances once per run, so with jitter on, every second run reads a faulty pair one unit
        // longer, while repeated reads of one run agree.
        jitter_phase_++;
      }
      return;
    case CableTestKind::kNone:
      return;
  }
}

void PhyCableTest::AfterRead(uint32_t page, uint8_t reg, uint16_t* value) {
  std::lock_guard lock(mu_);
  switch (kind_) {
    case CableTestKind::kM88Plain:
      if (reg != 28 || !started_) return;
      *value = BusyLocked() ? 0x8000 : M88WordLocked(selected_ & 3, false);
      return;
    case CableTestKind::kM88Paged: {
      if (page != 7 || !started_) return;
      const bool busy = BusyLocked();
      // Clears the start bits 15 and 10 on reading and uses bit 11 alone as the busy flag.
      if (reg == 21) {
        *value = static_cast<uint16_t>((*value & ~0x8C00) | (busy ? 0x0800 : 0));
      } else if (reg == 20 && !busy) {
        *value = PairCodesLocked(1);  // a mismatch reads as a good pair
      } else if (reg >= 16 && reg <= 19 && !busy) {
        *value = RawFromMetres(PairLocked(reg - 16).metres, kM88Offset);
      }
      return;
    }
    case CableTestKind::kWex:
    case CableTestKind::kAmbriPhyD: {
      if (page != 5 || !started_) return;
      const bool busy = BusyLocked();
      // Bit 15 means still running and bit 14 a valid result; an invalid run ends with neither.
      if (reg == 23) {
        *value = busy ? 0x8000 : invalid_ ? 0 : 0x4000;
      } else if (reg >= 16 && reg <= 19) {
        if (busy) {
          *value = reg == 16 ? 0x8000 : 0;
        } else if (kind_ == CableTestKind::kAmbriPhyD) {
          *value = M88WordLocked(reg - 16, true);
        } else {
          const Result r = PairLocked(reg - 16);
          if (r.fault != Fault::kOpen && r.fault != Fault::kShort && !r.failed) {
            *value = 0;
          } else {
            uint16_t raw = RawFromMetres(r.metres, kWexOffset);
            // Keeps the low four bits from reading as zero. A fault at 29 m gives raw 48, sent as
            // 49, which converts back to 30 m.
            if ((raw & 0xF) == 0) raw++;
            *value = static_cast<uint16_t>((r.fault == Fault::kOpen ? 0x8000 : 0) | raw);
          }
        }
      }
      return;
    }
    case CableTestKind::kDnLsi:
    case CableTestKind::kAmbriPhyG: {
      if (page != 0) return;
      // Standby shows here whether or not a test has been started.
      if (reg == 26 && standby_) *value |= 0x8000;
      if (!started_) return;
      const bool busy = BusyLocked();
      if (kind_ == CableTestKind::kDnLsi) {
        if (reg == 30) {
          *value = static_cast<uint16_t>((*value & ~0xC000) | (busy ? 0x8000 : 0) |
                                         (busy || invalid_ ? 0 : 0x4000));
        } else if (reg == 31 && !busy && reading_ < 4) {
          // Each read of register 31 hands out the next pair, and Start rewinds to pair 0. The
          // word holds the kind in bits 15:14, metres in 9:2 and the pair in 1:0: a short at 12 m
          // on pair 1 reads 0x8031. After four reads the register's own value shows again.
          const int p = static_cast<int>(reading_++);
          const Result r = PairLocked(p);
          const uint16_t kind = r.failed                    ? 3
                                : r.fault == Fault::kOpen   ? 2
                                : r.fault == Fault::kShort  ? 2
                                : r.fault == Fault::kMismatch ? 1
                                                              : 0;
          *value = static_cast<uint16_t>(kind << 14 | (std::min<uint32_t>(r.metres, 255) << 2) |
                                         static_cast<uint16_t>(p));
        }
        return;
      }
      // This kind reports plain metres, without the raw scaling: windows 0xBA1D to 0xBA20 hold
      // pairs 0 to 3.
      if (reg != 17) return;
      if (window_ == 0xBA1B) {
        *value = static_cast<uint16_t>((*value & ~0x8C00) | (busy ? 0x0800 : 0));
      } else if (window_ == 0xBA1C && !busy) {
        *value = PairCodesLocked(5);
      } else if (window_ >= 0xBA1D && window_ <= 0xBA20 && !busy) {
        *value = static_cast<uint16_t>(PairLocked(window_ - 0xBA1D).metres);
      }
      return;
    }
    case CableTestKind::kAmbriPhyB: {
      if (page != 0 || !started_) return;
      const Result r = PairLocked(pair_);
      // A pair set busy never finishes here, even after the duration has passed.
      const bool busy = BusyLocked() || r.busy;
      if (reg == 22) {
        *value = static_cast<uint16_t>((*value & ~1u) | (busy ? 1 : 0));
      } else if (reg == 28 && !busy) {
        const uint16_t kind = r.failed                   ? 3
                              : r.fault == Fault::kOpen  ? 2
                              : r.fault == Fault::kShort ? 1
                                                         : 0;
        *value = static_cast<uint16_t>(kind << 8 | std::min<uint32_t>(r.metres, 255));
      }
      return;
    }
    case CableTestKind::kOrla: {
      if (page != 0 || reg != 29 || !started_) return;
      if (BusyLocked()) {
        *value = 0;
        return;
      }
      const Result r = PairLocked(pair_);
      // Units of 0.8 m, rounded up: 12 m gives 15 and 30 m gives 38, which scale back to 12 and
      // 30.4.
      uint32_t raw = std::min<uint32_t>((r.metres * 100 + 79) / 80, 0x1FF);
      const bool fault = r.fault == Fault::kOpen || r.fault == Fault::kShort;
      // One added to 0x1FF would carry into bit 9, the open flag, which is why the value is capped
      // again when the word is put together.
      if (jitter_ && fault) raw = (jitter_phase_ & 1) ? raw + 1 : raw;
      uint16_t bits = 0;
      if (r.failed) {
        bits = 0x0600;  // open and short at once: no verdict
      } else if (r.fault == Fault::kOpen) {
        bits = 0x0200;
      } else if (r.fault == Fault::kShort) {
        bits = 0x0400;
      }
      *value = static_cast<uint16_t>(bits | std::min<uint32_t>(raw, 0x1FF));
      return;
    }
    case CableTestKind::kNone:
      return;
  }
}

}  // namespace sim
