// The transmit scheduler of the Ambri model (see ambri_qav.h).
#include "sim/models/ambri_qav.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "naldevids.h"
#include "sim/models/ambri_dma.h"

namespace sim::ambri {
namespace {

constexpr unsigned kTypeAmbriAD = 34;
constexpr unsigned kTypeAmbriAF = 36;

constexpr uint32_t kStatus = 0x0008;
constexpr uint32_t kTxControl = 0x0400;
constexpr uint32_t kTxEnable = 1u << 1;
constexpr uint32_t kQavOn = 1u << 0;
constexpr uint32_t kFetchTimer = 1u << 5;
constexpr uint32_t kSrLaunch = 1u << 8;
constexpr uint32_t kSrMode = 1u << 31;
constexpr uint32_t kQueueEnable = 1u << 25;
// The idle slope that stands for the whole link; Share divides by it.
constexpr double kFullIdleSlope = 61034.0;
// How often a scheduler that is held (transmit disabled, no share) looks again.
constexpr uint64_t kPollNs = 10'000;
constexpr uint64_t kSecondNs = 1'000'000'000;

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // little-endian host
}

}  // namespace

QavPart::QavPart(uint16_t device_id, AmbriDma& dma, std::function<uint64_t()> clock)
    : active_(nalids::AmbriMacTypeOf(device_id) >= kTypeAmbriAD),
      af_(nalids::AmbriMacTypeOf(device_id) >= kTypeAmbriAF),
      dma_(dma),
      clock_(std::move(clock)) {}

void QavPart::AddRows(std::vector<RegisterSpec>& rows) const {
  if (!active_) return;
  rows.push_back({.offset = kQavTxBytes,
                    .name = "TX_BYTES",
                    .writable = 0xFFFFFFFF,
                    .count = kQavQueues,
                    .stride = 0x100});
}

void QavPart::Attach(RegisterFile& regs) {
  if (!active_) return;
  dma_.SetTransmitGate(
      [this](HookContext& ctx, uint32_t q, uint32_t head, uint32_t tail, uint32_t count,
             const uint8_t* ring) { return Gate(ctx, q, head, tail, count, ring); });
  regs.OnRead(kQavTxBytes, [this](HookContext&, Register& reg) {
    // The count is kept in octets but read in units of 1024, rounded down: 2500 octets read as 2,
    // and writing that 2 back leaves 2048.
    reg.value = static_cast<uint32_t>(bytes_[reg.index] / 1024);
  });
  regs.OnWrite(kQavTxBytes, [this](HookContext&, Register& reg, const WriteEvent&) {
    bytes_[reg.index] = (reg.value & 0xFFFFFFFFu) * 1024;
  });
}

void QavPart::Reset(HookContext&) {
  link_free_ns_ = 0;
  for (uint32_t q = 0; q < kQavQueues; ++q) {
    bytes_[q] = 0;
    next_ns_[q] = 0;
    idle_[q] = true;
  }
}

// Returns the index up to which the DMA engine may send: tail lets everything go, head holds the
// queue. A held queue is only noted here and a step is armed, which later sends through SendFrame.
uint32_t QavPart::Gate(HookContext& ctx, uint32_t q, uint32_t head, uint32_t tail, uint32_t count,
                       const uint8_t* ring) {
  if (q >= kQavQueues || !(ctx.Get(kQavControl) & kQavOn)) return tail;
  ring_[q] = ring;
  count_[q] = count;
  // While SendFrame resumes this queue the gate opens by one descriptor, wrapping at the ring's
  // end: head 7 of 8 gives 0.
  if (releasing_ == static_cast<int>(q)) return head == tail ? tail : (head + 1) % count;
  Arm(ctx, 0);
  return head;
}

void QavPart::Arm(HookContext& ctx, uint64_t delay_ns) {
  // One step is pending at a time; a call made meanwhile leaves its due time as it is.
  if (armed_) return;
  armed_ = true;
  due_ns_ = ctx.NowNs() + delay_ns;
  ctx.After(delay_ns, [this](HookContext& c) { Step(c); });
}

bool QavPart::Busy(HookContext& ctx, uint32_t q) const {
  // The ring is null until Gate has seen the queue, and LaunchWaitNs and SendFrame rely on the
  // ring and count stored there.
  if (ring_[q] == nullptr || !(ctx.Get(TxQueueRegister(q, kTxdctl)) & kQueueEnable)) return false;
  return ctx.Get(TxQueueRegister(q, kTdh)) != ctx.Get(TxQueueRegister(q, kTdt));
}

// The queue's part of the link rate, from 0 to 1. A slope of 30517 gives one half, or the full
// link where the 2.5 factor applies, since the result is capped at 1.
double QavPart::Share(HookContext& ctx, uint32_t q) const {
  const uint32_t slope = static_cast<uint32_t>(ctx.Get(kQavIdleSlope + 0x40 * q)) & 0xFFFF;
  return std::min(1.0, slope * (af_ ? 2.5 : 1.0) / kFullIdleSlope);
}

// How long the frame at the head of the queue must still wait for its launch time, or 0 when it
// has none. The step may be replaying a moment in the past, so lag_ns takes the clock back to that
// moment.
uint64_t QavPart::LaunchWaitNs(HookContext& ctx, uint32_t q, uint64_t lag_ns) const {
  const uint32_t head = static_cast<uint32_t>(ctx.Get(TxQueueRegister(q, kTdh)));
  if (head >= count_[q]) return 0;
  const uint8_t* d = ring_[q] + 16 * head;
  const uint32_t w2 = Load32(d + 8);
  if (((w2 >> 20) & 0xF) != 0x2 || !(w2 & (1u << 29))) return 0;  // not a context descriptor
  const uint32_t launch = Load32(d + 4);
  // The older format counts in units of 32 ns, so a field of 1000 means 32000 ns.
  const uint64_t target = af_ ? launch & 0x3FFFFFFF : uint64_t{launch & 0x1FFFFFF} * 32;
  const uint64_t clock = clock_();
  // The clock carries seconds in its upper 32 bits and nanoseconds in its lower 32; only the
  // position within the second matters, as launch times wrap each second.
  const uint64_t now = ((clock >> 32) * kSecondNs + (clock & 0xFFFFFFFF) - lag_ns) % kSecondNs;
  // Adding a second before subtracting keeps the unsigned result from wrapping below zero: at
  // 999,999,900 a target of 100 is 200 ns ahead.
  const uint64_t wait = (target % kSecondNs + kSecondNs - now) % kSecondNs;
  // A distance of more than half a second is read as a launch time just missed, and the frame goes
  // at once.
  return wait > kSecondNs / 2 ? 0 : wait;
}

// Sends one frame by resuming the DMA one descriptor at a time until its frame counter moves,
// since a frame may take several descriptors and a context descriptor sends nothing. The ring size
// bounds the loop. Returns the octets sent, possibly 0.
uint64_t QavPart::SendFrame(HookContext& ctx, uint32_t q) {
  const AmbriDma::Counters before = dma_.counters();
  for (uint32_t i = 0; i < count_[q] && Busy(ctx, q); ++i) {
    releasing_ = static_cast<int>(q);
    dma_.Resume(ctx, q);
    releasing_ = -1;
    if (dma_.counters().tx_frames != before.tx_frames) break;
  }
  return dma_.counters().tx_octets - before.tx_octets;
}

// A step runs at the first register access after it was due, before that
// access takes effect: the queues are as they were since the previous access,
// so the step replays the link from its due time up to now.
void QavPart::Step(HookContext& ctx) {
  // Cleared first, or the Arm calls below would do nothing.
  armed_ = false;
  const uint64_t now = ctx.NowNs();
  uint64_t t = std::min(due_ns_, now);
  for (;;) {
    const uint32_t control = static_cast<uint32_t>(ctx.Get(kQavControl));
    if (!(control & kQavOn)) return;  // the queues send at once again
    bool busy[kQavQueues] = {};
    bool any = false;
    for (uint32_t q = 0; q < kQavQueues; ++q) {
      busy[q] = !stalled_ && static_cast<int>(q) != starved_ && Busy(ctx, q);
      // Noted even when the queue is held by a fault, so its send time is brought up to date when
      // it becomes busy again.
      if (!busy[q]) idle_[q] = true;
      any = any || busy[q];
    }
    if (!any) return;
    if (!(ctx.Get(kTxControl) & kTxEnable)) return Arm(ctx, kPollNs);  // enabled by an access
    // Nothing starts before the previous frame has left the wire; if that lies beyond now, the
    // replay has caught up.
    t = std::max(t, link_free_ns_);
    if (t > now) return Arm(ctx, t - now);

    const double rate = ((ctx.Get(kStatus) >> 6) & 0x3) == 1 ? 100e6 : 1e9;
    const bool sr = control & kSrLaunch;
    const bool fetch = control & kFetchTimer;
    auto shaped = [&](uint32_t q) {
      // Credit shaping exists for queues 0 and 1 only, and needs both the global bit and the
      // queue's own mode bit.
      return sr && q < 2 && (ctx.Get(kQavIdleSlope + 0x40 * q) & kSrMode);
    };
    // The maximum means that no queue has named a time at which it could send.
    uint64_t wait = std::numeric_limits<uint64_t>::max();
    int chosen = -1;
    // Shaped queues go first, queue 0 before queue 1. One with a share of 0 is skipped, which also
    // keeps the division by the share further down from meeting zero.
    for (uint32_t q = 0; q < 2 && chosen < 0; ++q) {
      if (!busy[q] || !shaped(q) || Share(ctx, q) <= 0) continue;
      // A queue that ran empty keeps what it owes, not what it had saved.
      if (idle_[q]) next_ns_[q] = std::max(next_ns_[q], t);
      idle_[q] = false;
      const uint64_t ready = std::max(next_ns_[q], fetch ? t + LaunchWaitNs(ctx, q, now - t) : t);
      if (ready <= t) {
        chosen = static_cast<int>(q);
      } else {
        wait = std::min(wait, ready - t);
      }
    }
    // Unshaped queues get the link only when no shaped queue is ready, in strict order with the
    // lowest number first.
    for (uint32_t q = 0; q < kQavQueues && chosen < 0; ++q) {
      if (!busy[q] || shaped(q)) continue;
      const uint64_t launch = fetch ? LaunchWaitNs(ctx, q, now - t) : 0;
      if (launch == 0) {
        chosen = static_cast<int>(q);
      } else {
        wait = std::min(wait, launch);
      }
    }
    if (chosen < 0) {
      // No queue has a share: only an access can change that.
      if (wait == std::numeric_limits<uint64_t>::max()) return Arm(ctx, kPollNs);
      // A wait that ends in the past is replayed by moving t forward; only one reaching beyond now
      // needs a new step.
      if (t + wait > now) return Arm(ctx, t + wait - now);
      t += wait;
      continue;
    }

    const uint32_t q = static_cast<uint32_t>(chosen);
    const uint64_t octets = SendFrame(ctx, q);
    if (!counter_stuck_) bytes_[q] += octets;
    // A shaped queue pays for its frame in time: 1500 octets at 1 Gb/s take 12000 ns on the wire,
    // so with a share of one half the queue may send again after 24000 ns.
    if (shaped(q))
      next_ns_[q] =
          std::max(next_ns_[q], t) + static_cast<uint64_t>(octets * 8e9 / (Share(ctx, q) * rate));
    // At least 1 ns passes even when no octets were sent, so the replay clock keeps advancing.
    link_free_ns_ = t + std::max<uint64_t>(static_cast<uint64_t>(octets * 8e9 / rate), 1);
  }
}

}  // namespace sim::ambri

namespace sim::ambri {

void QavPart::AddFaults(FaultRegistry& faults) {
  for (uint32_t q = 0; q < kQavQueues; ++q) {
    faults.AddFlag("qav.queue" + std::to_string(q) + "_starved",
                   "the queue never gets a share under the scheduler", [this, q](bool on) {
                     if (on) {
                       // One field holds the starved queue, so raising the flag for another queue
                       // replaces it. The check on clearing keeps a flag that is switched off late
                       // from releasing a different queue.
                       SetStarvedQueue(static_cast<int>(q));
                     } else if (starved_ == static_cast<int>(q)) {
                       SetStarvedQueue(-1);
                     }
                   });
  }
  faults.AddFlag("qav.stalled", "no queue sends under the scheduler",
                 [this](bool on) { SetStalled(on); });
  faults.AddFlag("qav.counter_stuck", "the byte counters stay as they are",
                 [this](bool on) { SetCounterStuck(on); });
}

}  // namespace sim::ambri
