// The Elvo queue-pair engine: control WQEs, completion and event queues,
// the NIC queue pair's send and receive paths, and the statistics counters.
#include "sim/models/elvo_queues.h"

#include <algorithm>
#include <cstring>

#include "sim/models/elvo.h"
#include "sim/models/ring_dma.h"

namespace sim::elvo {

namespace {

constexpr uint32_t kValid = 0x80000000u;
constexpr uint32_t kControlBit = 0x100;
constexpr uint32_t kSendBit = 0x1000000u;
constexpr uint32_t kDoorbellQueue = 0x800000u;
constexpr uint32_t kArmBit = 0x20000000u;
// Both ends of the range are registers, hence the 1 added to the distance in 4-byte steps.
constexpr uint32_t kStatsCount = (kStatsLast - kStatsFirst) / 4 + 1;
constexpr uint32_t kMaxFrame = 16384;
constexpr size_t kLogCap = 512;
// Lies outside the ControlError codes, so an injected error can be told from a real one.
constexpr uint32_t kCqeFaultError = 0x10;

enum Opcode : uint32_t {
  kCreateQp = 0,
  kDestroyQp = 2,
  kCreateCq = 3,
  kDestroyCq = 5,
  kCreateEq = 22,
  kDestroyEq = 24,
};

enum ControlError : uint32_t {
  kOk = 0,
  kBadAddress = 1,
  kUnknownObject = 2,
  kNoCq = 3,
  kBadOpcode = 4,
};

uint64_t Join(uint32_t low, uint32_t high) {
  return uint64_t{high} << 32 | low;
}

// Spends one unit of a fault's budget and says whether there was one. A budget of 2 gives true,
// true, then false; UINT64_MAX is never used up.
bool Take(uint64_t& remaining) {
  if (remaining == 0) return false;
  if (remaining != UINT64_MAX) remaining--;
  return true;
}

}  // namespace

QueuePart::QueuePart(PhyPart& phy, MemoryFn memory, uint32_t ports)
    : phy_(phy), memory_(std::move(memory)), port_count_(ports) {}

void QueuePart::AddRows(std::vector<RegisterSpec>& rows) const {
  static const char* const kWork[kMaxPorts] = {"WORK_DOORBELL", "WORK_DOORBELL_F1",
                                               "WORK_DOORBELL_F2", "WORK_DOORBELL_F3"};
  static const char* const kCq[kMaxPorts] = {"CQ_DOORBELL", "CQ_DOORBELL_F1", "CQ_DOORBELL_F2",
                                             "CQ_DOORBELL_F3"};
  static const char* const kStats[kMaxPorts] = {"STATS", "STATS_P1", "STATS_P2", "STATS_P3"};
  for (uint32_t f = 0; f < port_count_; ++f) {
    rows.push_back({.offset = WindowAt(f, kWorkDoorbell), .name = kWork[f], .writable = 0xFFFFFFFF});
    rows.push_back({.offset = WindowAt(f, kCqDoorbell), .name = kCq[f], .writable = 0xFFFFFFFF});
  }
  for (uint32_t p = 0; p < port_count_; ++p) {
    rows.push_back(
        {.offset = IndexedAt(CqpContextLow(p)), .name = "CQP_CONTEXT_LOW", .writable = 0xFFFFFFFF});
    rows.push_back({.offset = IndexedAt(CqpContextHigh(p)),
                    .name = "CQP_CONTEXT_HIGH",
                    .writable = 0xFFFFFFFF});
    rows.push_back({.offset = IndexedAt(CqpStatus(p)), .name = "CQP_STATUS"});
    // The counters clear when read, so the driver must add up what it reads to get totals.
    rows.push_back({.offset = IndexedAt(kStatsFirst + PortBlock(p)),
                    .name = kStats[p],
                    .clear_on_read = 0xFFFFFFFF,
                    .count = kStatsCount,
                    .stride = 4});
  }
}

void QueuePart::Attach(RegisterFile& regs) {
  for (uint32_t p = 0; p < port_count_; ++p) {
    // Only the low half has a hook. The driver must write the high half first, or the context is
    // fetched from an address with a stale high half.
    regs.OnWrite(IndexedAt(CqpContextLow(p)),
                 [this, p](HookContext& ctx, Register&, const WriteEvent&) { ContextWritten(ctx, p); });
    regs.OnWrite(WindowAt(p, kWorkDoorbell), [this, p](HookContext& ctx, Register& reg,
                                                       const WriteEvent&) {
      WorkDoorbell(ctx, p, static_cast<uint32_t>(reg.value.load()));
    });
    regs.OnWrite(WindowAt(p, kCqDoorbell), [this, p](HookContext&, Register& reg,
                                                     const WriteEvent&) {
      CqDoorbell(p, static_cast<uint32_t>(reg.value.load()));
    });
  }
}

void QueuePart::Reset(HookContext&) {
  std::lock_guard<std::mutex> lock(mu_);
  // Drops the queues, indices and lost-CQE counts of the ports. The fault settings, the logs and
  // the count of frames sent are kept.
  for (Port& p : ports_) p = Port{};
}

void QueuePart::AddFaults(FaultRegistry& faults) {
  // Builds a setter for one fault field through a member pointer. It takes mu_, as the doorbell
  // hooks use these fields under that lock.
  auto add = [&](const char* name, const char* what, uint64_t QueuePart::*field) {
    faults.Add(name, what, [this, field](uint64_t v) {
      std::lock_guard<std::mutex> lock(mu_);
      this->*field = v;
    });
  };
  add("queues.cqe_error", "control CQEs of the opcodes in the mask carry an error code",
      &QueuePart::cqe_error_);
  add("queues.cqe_missing", "control CQEs of the opcodes in the mask are never written",
      &QueuePart::cqe_missing_);
  add("queues.status_stuck", "the control status bits in the mask never set",
      &QueuePart::status_stuck_);
  add("queues.drop_frames", "the next n frames sent are lost", &QueuePart::drop_frames_);
  faults.Add("queues.drop_every",
             "of the frames sent from now on every nth is lost (n, 2n, ...; "
             "queues.drop_every_times of them); 0: none",
             [this](uint64_t v) {
               std::lock_guard<std::mutex> lock(mu_);
               drop_every_ = v;
               // Counting starts again with each setting, so the first loss is the nth frame from
               // now.
               drop_seen_ = 0;
             });
  faults.Add("queues.drop_every_times",
             "how many frames queues.drop_every loses (UINT64_MAX, the default: no end)",
             [this](uint64_t v) {
               std::lock_guard<std::mutex> lock(mu_);
               drop_times_ = v;
             });
  add("queues.corrupt_frames", "the next n frames sent have their last byte inverted",
      &QueuePart::corrupt_frames_);
  add("queues.rx_error", "the next n receive CQEs carry an error code", &QueuePart::rx_error_);
}

// A stuck bit is only kept from being set; clearing it still works, and a bit that was set before
// the fault stays set. The caller holds mu_, which guards the fault mask.
void QueuePart::SetStatus(HookContext& ctx, uint32_t port, uint32_t bit, bool on) {
  const uint32_t at = IndexedAt(CqpStatus(port));
  uint64_t v = ctx.Get(at);
  if (on && !(status_stuck_ & bit)) v |= bit;
  if (!on) v &= ~uint64_t{bit};
  ctx.Set(at, v);
}

// Adds to a 32-bit counter and, if wide, carries into the register above it. Adding 0x20 to
// 0xFFFFFFF0 leaves 0x10 in the low register and adds 1 to the high one. Without wide the carry is
// dropped.
void QueuePart::Count(HookContext& ctx, uint32_t port, uint32_t reg, uint64_t n, bool wide) {
  const uint32_t low = IndexedAt(reg + PortBlock(port));
  const uint64_t old = ctx.Get(low);
  const uint64_t sum = old + n;
  ctx.Set(low, sum & 0xFFFFFFFF);
  if (wide) {
    const uint32_t high = low + 4;
    ctx.Set(high, (ctx.Get(high) + (sum >> 32)) & 0xFFFFFFFF);
  }
}

void QueuePart::ContextWritten(HookContext& ctx, uint32_t port) {
  std::lock_guard<std::mutex> lock(mu_);
  const uint64_t phys =
      Join(static_cast<uint32_t>(ctx.Get(IndexedAt(CqpContextLow(port)))),
           static_cast<uint32_t>(ctx.Get(IndexedAt(CqpContextHigh(port)))));
  const uint8_t* context = Host(phys, 16);
  Port& p = ports_[port];
  // A context that can't be reached stops the control queue and takes the ready bit down, so the
  // driver sees the failure in the status register.
  if (context == nullptr) {
    p.control_live = false;
    SetStatus(ctx, port, kStatusQpReady, false);
    return;
  }
  ring::DeviceMemoryScope dma;
  p.control_ring = Join(ring::Load32(context + 8), ring::Load32(context + 12));
  // A new context starts again at slot 0, whatever the old ring had reached.
  p.control_index = 0;
  p.control_live = true;
  SetStatus(ctx, port, kStatusQpReady, true);
}

// The driver returns CQEs it has handled and may arm the queue in the same write. 0x20040002 arms
// CQ 2 and gives back 4 entries.
void QueuePart::CqDoorbell(uint32_t port, uint32_t value) {
  std::lock_guard<std::mutex> lock(mu_);
  Port& p = ports_[port];
  auto it = p.cqs.find(value & 0x7FFF);
  if (it == p.cqs.end()) return;
  Cq& cq = it->second;
  const uint32_t count = (value >> 16) & 0x1FFF;
  // Credits never exceed the ring size after this, and the next line stops the unsigned
  // outstanding count from wrapping below zero when the driver returns more than it holds.
  cq.credits = std::min(cq.entries, cq.credits + count);
  cq.outstanding -= std::min(cq.outstanding, count);
  if (!(value & kArmBit)) return;
  // Arming a CQ that still holds unanswered CQEs announces them at once.
  if (cq.outstanding > 0) {
    PostEvent(p, cq.context);
  } else {
    // Arming lasts for one event: the CQE that triggers it clears the flag, and later ones stay
    // silent until the driver arms again.
    cq.armed = true;
  }
}

// The top byte is the number of WQEs, bit 23 picks the send side and the low 18 bits are the queue
// id. On port 1, 0x02800001 runs two control WQEs. The lock is held until all of them are done, so
// their effects can't mix with other doorbells.
void QueuePart::WorkDoorbell(HookContext& ctx, uint32_t port, uint32_t value) {
  const uint32_t id = value & 0x3FFFF;
  const uint32_t count = value >> 24;
  std::unique_lock<std::mutex> lock(mu_);
  Port& p = ports_[port];
  if (value & kDoorbellQueue) {
    // The control queue pair has the port number as its id.
    if (id == port) {
      for (uint32_t i = 0; i < count && p.control_live; ++i) {
        const uint8_t* slot = Host(p.control_ring + uint64_t{p.control_index} * kWqeSize, kWqeSize);
        // An unreachable slot ends the batch and leaves the index on it.
        if (slot == nullptr) break;
        ControlRecord record{.port = port, .slot = p.control_index};
        {
          ring::DeviceMemoryScope dma;
          // The WQE is copied before it runs, so the log and RunControl see the same words even if
          // the driver rewrites the slot.
          for (uint32_t w = 0; w < 16; ++w) record.wqe[w] = ring::Load32(slot + 4 * w);
        }
        p.control_index = (p.control_index + 1) % kQpRingEntries;
        if (control_log_.size() >= kLogCap) control_log_.pop_front();
        control_log_.push_back(record);
        RunControl(ctx, port, record.wqe);
      }
    } else if (p.qp_live && id == p.qp_id) {
      for (uint32_t i = 0; i < count; ++i) Send(ctx, port);
    }
    return;
  }
  if (p.qp_live && id == p.qp_id) {
    // The doorbell only counts buffers; Deliver reads each receive WQE when a frame arrives. The
    // count is held to the ring size.
    p.receive_posted = std::min(kQpRingEntries, p.receive_posted + count);
  }
}

// Tells the driver which CQ has news by writing that CQ's context value to the event queue.
// Without a live event queue the event is dropped.
void QueuePart::PostEvent(Port& p, uint64_t context) {
  if (!p.eq_live || p.eq_entries == 0) return;
  uint8_t* entry = Host(p.eq_ring + uint64_t{p.eq_index} * 8, 8);
  if (entry == nullptr) return;
  ring::DeviceMemoryScope dma;
  ring::Store32(entry, static_cast<uint32_t>(context));
  // The word with the valid bit goes last, with release order, so a consumer that sees the bit
  // through an acquire load also sees the low half. Bit 31 of the high half is taken by the valid
  // bit.
  std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(entry + 4))
      .store(static_cast<uint32_t>(context >> 32) | kValid, std::memory_order_release);
  p.eq_index = (p.eq_index + 1) % p.eq_entries;
}

// Carries out one control WQE and then answers it in the control CQ. The cqe and event flags mark
// the exceptions: commands on the control CQ itself are answered by a status bit, and event-queue
// commands get a CQE but raise no event. The caller holds mu_.
void QueuePart::RunControl(HookContext& ctx, uint32_t port, const std::array<uint32_t, 16>& w) {
  Port& p = ports_[port];
  const uint32_t opcode = w[0] & 0x3F;
  uint32_t error = kOk;
  uint32_t qp_id = port;
  bool cqe = true;
  bool event = true;
  switch (opcode) {
    case kCreateCq: {
      const uint32_t id = w[1] & 0xFFFF;
      // The entry count is bits 16 to 23 of the first word, so a CQ has at most 255 entries:
      // 0x00400003 creates one with 64.
      Cq cq{.ring = Join(w[6], w[7]),
            .entries = (w[0] >> 16) & 0xFF,
            .context = Join(w[8], w[9])};
      const uint32_t size = id == port ? kControlCqeSize : kNicCqeSize;
      // The whole ring must be reachable, and its length depends on the id, since control and NIC
      // CQEs differ in size.
      if (cq.entries == 0 || Host(cq.ring, uint64_t{cq.entries} * size) == nullptr) {
        error = kBadAddress;
      } else {
        // Creating an id that already exists replaces it, with the index back at its initial
        // value.
        p.cqs[id] = cq;
      }
      if (id == port) {
        // If the creation fails the bit is left alone and no CQE follows, so a driver has to wait
        // for this bit with a time limit.
        if (error == kOk) SetStatus(ctx, port, kStatusCqReady, true);
        cqe = false;
      }
      break;
    }
    case kDestroyCq: {
      const uint32_t id = w[1] & 0xFFFF;
      if (p.cqs.erase(id) == 0) error = kUnknownObject;
      if (id == port) {
        // The control CQ is gone by now, so the cleared bit is the only answer.
        SetStatus(ctx, port, kStatusCqReady, false);
        cqe = false;
      }
      break;
    }
    case kCreateEq: {
      const uint64_t ring = Join(w[6], w[7]);
      const uint32_t entries = w[1];
      if (entries == 0 || Host(ring, uint64_t{entries} * 8) == nullptr) {
        error = kBadAddress;
      } else {
        p.eq_live = true;
        p.eq_ring = ring;
        p.eq_entries = entries;
        p.eq_index = 0;
        SetStatus(ctx, port, kStatusEqReady, true);
      }
      event = false;
      break;
    }
    case kDestroyEq:
      if (!p.eq_live) error = kUnknownObject;
      // The queue and its status bit are cleared even when there was none, though the CQE then
      // carries an error.
      p.eq_live = false;
      SetStatus(ctx, port, kStatusEqReady, false);
      event = false;
      break;
    case kCreateQp: {
      qp_id = w[1];
      const uint8_t* context = Host(Join(w[6], w[7]), 24);
      if (context == nullptr) {
        error = kBadAddress;
      } else if (p.cqs.count(qp_id) == 0) {
        // The queue pair completes into the CQ with its own id, so that CQ must be created first.
        error = kNoCq;
      } else {
        ring::DeviceMemoryScope dma;
        // A port holds one NIC queue pair. Another create takes its place and starts both rings at
        // slot 0 with no receives posted.
        p.qp_live = true;
        p.qp_id = qp_id;
        p.send_ring = Join(ring::Load32(context + 8), ring::Load32(context + 12));
        p.receive_ring = Join(ring::Load32(context + 16), ring::Load32(context + 20));
        p.send_index = 0;
        p.receive_index = 0;
        p.receive_posted = 0;
      }
      break;
    }
    case kDestroyQp:
      qp_id = w[1];
      if (!p.qp_live || p.qp_id != qp_id) {
        error = kUnknownObject;
      } else {
        // Only the queue pair goes; its CQ stays until the driver destroys it with a command of
        // its own.
        p.qp_live = false;
      }
      break;
    default:
      error = kBadOpcode;
      break;
  }
  // This comes after the command has run, so the fault hides the answer but not the effect. The
  // opcode was masked to 6 bits, which keeps the shift within the 64-bit mask.
  if (!cqe || (cqe_missing_ >> opcode & 1)) return;
  // An injected error replaces success only; a real error keeps its code.
  if (error == kOk && (cqe_error_ >> opcode & 1)) error = kCqeFaultError;
  auto it = p.cqs.find(port);
  if (it == p.cqs.end()) return;
  Cq& cq = it->second;
  // Without a credit the slot may still hold a CQE the driver hasn't handled, so the new one is
  // lost and counted. Credits return through CqDoorbell.
  if (cq.credits == 0) {
    p.lost_cqes++;
    return;
  }
  uint8_t* slot = Host(cq.ring + uint64_t{cq.index} * kControlCqeSize, kControlCqeSize);
  if (slot == nullptr) return;
  {
    ring::DeviceMemoryScope dma;
    std::memset(slot, 0, kControlCqeSize);
    // These two words come straight from the WQE, so the driver can match the answer to its
    // request.
    ring::Store32(slot + 8, w[2]);
    ring::Store32(slot + 12, w[3]);
    ring::Store32(slot + 20, qp_id);
    ring::Store32(slot + 24, error);
    // Written last, with release order, so the fields above are visible before the valid bit is. A
    // create-CQ answer ends in 0x80000103.
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(slot + 28))
        .store(kValid | kControlBit | opcode, std::memory_order_release);
  }
  cq.credits--;
  cq.outstanding++;
  cq.index = (cq.index + 1) % cq.entries;
  // A command that raises no event leaves the CQ armed for the next one.
  if (event && cq.armed) {
    cq.armed = false;
    PostEvent(p, cq.context);
  }
}

// Writes a NIC CQE whose last word the caller has put together, valid bit included. It returns
// false if the CQ is gone, has no credit or can't be reached; a frame already stored stays in
// memory.
bool QueuePart::WriteNicCqe(Port& p, uint32_t cq_id, uint32_t word3) {
  auto it = p.cqs.find(cq_id);
  if (it == p.cqs.end()) return false;
  Cq& cq = it->second;
  if (cq.credits == 0) {
    p.lost_cqes++;
    return false;
  }
  uint8_t* slot = Host(cq.ring + uint64_t{cq.index} * kNicCqeSize, kNicCqeSize);
  if (slot == nullptr) return false;
  {
    ring::DeviceMemoryScope dma;
    std::memset(slot, 0, 12);
    // As with control CQEs, the word with the valid bit is released last, after the first 12 bytes
    // are cleared.
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(slot + 12))
        .store(word3, std::memory_order_release);
  }
  cq.credits--;
  cq.outstanding++;
  cq.index = (cq.index + 1) % cq.entries;
  if (cq.armed) {
    cq.armed = false;
    PostEvent(p, cq.context);
  }
  return true;
}

// Takes one send WQE through completion, counters, faults and log to the receiving port, all
// within the doorbell write and under mu_.
void QueuePart::Send(HookContext& ctx, uint32_t port) {
  Port& p = ports_[port];
  const uint8_t* slot = Host(p.send_ring + uint64_t{p.send_index} * kWqeSize, kWqeSize);
  // The index moves on before the slot is checked, so an unreachable WQE is used up without a CQE.
  p.send_index = (p.send_index + 1) % kQpRingEntries;
  if (slot == nullptr) return;
  uint32_t length = 0;
  uint64_t buffer = 0;
  {
    ring::DeviceMemoryScope dma;
    length = ring::Load32(slot + 4);
    buffer = Join(ring::Load32(slot + 24), ring::Load32(slot + 28));
  }
  // A length of 0, one above 16384 or an unreachable buffer leaves data null. The send then
  // completes with error 1 and nothing goes out.
  const uint8_t* data = length > 0 && length <= kMaxFrame ? Host(buffer, length) : nullptr;
  std::vector<uint8_t> frame;
  if (data != nullptr) {
    ring::DeviceMemoryScope dma;
    // Copied before the CQE is written, because the driver may reuse the buffer as soon as it sees
    // the completion.
    frame.assign(data, data + length);
  }
  const bool sending =
      data != nullptr && (ctx.Get(IndexedAt(kTxEnable + PortBlock(port))) & 1) != 0;
  // The send completes first; what the frame causes at its far end follows.
  const uint32_t error = data == nullptr ? 1u : 0u;
  // A good 60-byte send gives 0x8100003C, a failed one 0x8101003C. With the transmitter disabled
  // the CQE still reports success, but the frame goes no further.
  WriteNicCqe(p, p.qp_id, kValid | kSendBit | error << 16 | (length & 0xFFFF));
  if (!sending) return;
  if (frame.size() >= 6) {
    // Broadcast is tested first because a broadcast address also has the multicast bit set. Frames
    // too short for an address are counted as unicast below.
    if (ring::IsBroadcast(frame.data())) {
      Count(ctx, port, 0x2118, 1);
    } else if (frame[0] & 1) {
      Count(ctx, port, 0x2138, 1);
    } else {
      Count(ctx, port, 0x2108, 1, true);
    }
  } else {
    Count(ctx, port, 0x2108, 1, true);
  }
  Count(ctx, port, 0x2100, frame.size(), true);
  // Frames lost here are already in the statistics but never reach the log or frames_sent_, like
  // those lost to the next fault.
  if (Take(drop_frames_)) return;
  // With drop_every_ at 3 the 3rd, 6th and 9th frames are lost. The count moves only while this
  // fault is active and skips frames that drop_frames_ took.
  if (drop_every_ != 0 && drop_times_ != 0 && ++drop_seen_ % drop_every_ == 0) {
    if (drop_times_ != UINT64_MAX) drop_times_--;
    return;
  }
  // The frame is changed before it is logged, so Sent() shows the bytes that went out. It can't be
  // empty, as a length of 0 was refused above.
  if (Take(corrupt_frames_)) frame.back() = static_cast<uint8_t>(~frame.back());
  if (sent_.size() >= kLogCap) sent_.pop_front();
  sent_.push_back({.port = port, .bytes = frame});
  frames_sent_++;
  // Destination takes the PHY part's lock while mu_ is held. Code in PhyPart must therefore not
  // call into this class under its own lock, or the two could deadlock.
  if (const std::optional<uint32_t> to = phy_.Destination(port)) Deliver(ctx, *to, std::move(frame));
}

// Runs under the sender's lock and may be given the sending port itself when the frame loops back.
void QueuePart::Deliver(HookContext& ctx, uint32_t port, std::vector<uint8_t> frame) {
  Port& p = ports_[port];
  if (!p.qp_live || frame.size() < 6 || !MacPart::Admits(ctx, port, frame.data())) {
    Count(ctx, port, 0x2174, 1);
    return;
  }
  // Bytes are counted once the frame is admitted, even if no receive buffer is posted and the
  // frame is then discarded.
  Count(ctx, port, 0x213C, frame.size(), true);
  if (p.receive_posted == 0) {
    Count(ctx, port, 0x2188, 1);
    return;
  }
  const uint8_t* wqe = Host(p.receive_ring + uint64_t{p.receive_index} * kWqeSize, kWqeSize);
  p.receive_index = (p.receive_index + 1) % kQpRingEntries;
  // The receive is used up even if its WQE can't be read; size then stays 0 and the CQE reports
  // error 1.
  p.receive_posted--;
  uint32_t size = 0;
  uint64_t buffer = 0;
  if (wqe != nullptr) {
    ring::DeviceMemoryScope dma;
    size = ring::Load32(wqe);
    buffer = Join(ring::Load32(wqe + 8), ring::Load32(wqe + 12));
  }
  // A 1500-byte frame for a 1024-byte buffer stores 1024 bytes and ends with error 1, and its CQE
  // word is 0x80010400.
  const uint32_t stored = std::min<uint32_t>(size, static_cast<uint32_t>(frame.size()));
  uint8_t* target = stored > 0 ? Host(buffer, stored) : nullptr;
  uint32_t error = 0;
  if (target == nullptr) {
    error = 1;
  } else {
    ring::DeviceMemoryScope dma;
    std::memcpy(target, frame.data(), stored);
  }
  if (stored < frame.size()) error = 1;
  // The fault's budget is spent only on frames that arrived well, so a truncated one does not use
  // it up.
  if (error == 0 && Take(rx_error_)) error = 2;
  if (error == 1) {
    Count(ctx, port, 0x2154, 1);
  } else if (error != 0) {
    Count(ctx, port, 0x217C, 1);
  } else if (ring::IsBroadcast(frame.data())) {
    Count(ctx, port, 0x2180, 1);
  } else if (frame[0] & 1) {
    Count(ctx, port, 0x2184, 1);
  } else {
    Count(ctx, port, 0x2144, 1, true);
  }
  WriteNicCqe(p, p.qp_id, kValid | error << 16 | (stored & 0xFFFF));
}

std::vector<QueuePart::ControlRecord> QueuePart::ControlLog() {
  std::lock_guard<std::mutex> lock(mu_);
  return {control_log_.begin(), control_log_.end()};
}

std::vector<QueuePart::Frame> QueuePart::Sent() {
  std::lock_guard<std::mutex> lock(mu_);
  return {sent_.begin(), sent_.end()};
}

// Counts on past the 512 frames that Sent() can hold.
uint64_t QueuePart::FramesSent() {
  std::lock_guard<std::mutex> lock(mu_);
  return frames_sent_;
}

bool QueuePart::CqExists(uint32_t port, uint32_t cq_id) {
  std::lock_guard<std::mutex> lock(mu_);
  return ports_.at(port).cqs.count(cq_id) != 0;
}

// Returns 0 both for an unknown CQ and for one without credits; CqExists tells them apart.
uint32_t QueuePart::CqCredits(uint32_t port, uint32_t cq_id) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = ports_.at(port).cqs.find(cq_id);
  return it == ports_.at(port).cqs.end() ? 0 : it->second.credits;
}

bool QueuePart::EventQueueExists(uint32_t port) {
  std::lock_guard<std::mutex> lock(mu_);
  return ports_.at(port).eq_live;
}

bool QueuePart::QpExists(uint32_t port) {
  std::lock_guard<std::mutex> lock(mu_);
  return ports_.at(port).qp_live;
}

uint32_t QueuePart::ReceivesPosted(uint32_t port) {
  std::lock_guard<std::mutex> lock(mu_);
  return ports_.at(port).receive_posted;
}

// Counts control and NIC CQEs lost for lack of credits, since the last reset.
uint32_t QueuePart::LostCqes(uint32_t port) {
  std::lock_guard<std::mutex> lock(mu_);
  return ports_.at(port).lost_cqes;
}

}  // namespace sim::elvo
