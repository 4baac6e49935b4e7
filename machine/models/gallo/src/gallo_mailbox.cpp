// The Gallo model's mailboxes: the PF/VF memories and controls shared with
// the VF functions, the switch-manager memory and the simulated switch
// manager behind it.
#include <iterator>

#include "sim/models/gallo.h"

namespace sim::gallo {
namespace {

constexpr uint32_t kAll = 0xFFFFFFFF;
constexpr uint32_t kSmRing = kSmHalfWords - 1;  // indices 1 to 511

// Event bits are write-one-to-clear: the hooks in Attach and SmService raise them and the
// receiving side clears them by writing ones. The request and acknowledge bits are acted on from
// the written value, not from what the register stores.
constexpr RegisterSpec kRows[] = {
    {.offset = Off(kPfVfMemory), .name = "PFVF_MEMORY", .writable = kAll,
     .count = kPfVfWords * kMaxPfVf},
    {.offset = Off(kSmPeerHalf), .name = "SM_MEMORY", .writable = kAll, .count = 2 * kSmHalfWords},
    {.offset = Off(kPfVfControl), .name = "PFVF_CONTROL", .w1c = kMbxEvents, .count = kMaxPfVf},
    {.offset = Off(kSmControl), .name = "SM_CONTROL", .w1c = kMbxEvents},
    {.offset = Off(kVfEvents), .name = "VF_EVENTS", .w1c = kAll, .count = 2},
    {.offset = Off(kHiddenVfMbxControl), .name = "VF_MBX_CONTROL", .w1c = kMbxEvents,
     .count = kMaxPfVf},
    {.offset = Off(kHiddenVfControl), .name = "VF_CONTROL", .writable = kAll & ~kVfReset,
     .self_clear = kVfReset, .self_clear_ns = kVfResetNs, .count = kMaxPfVf},
    {.offset = Off(kHiddenSmKick), .name = "SM_KICK", .writable = kAll},
};

// Index arithmetic of the switch-manager window: 1 to 511, wrapping.
uint32_t SmAdvance(uint32_t index, uint32_t n) {
  // Works on index - 1 so that slot 0, the header word, is skipped: 511 advanced by 1 gives 1. The
  // index must be at least 1.
  return (index - 1 + n) % kSmRing + 1;
}
uint32_t SmDistance(uint32_t from, uint32_t to) {
  // Adding the ring size first avoids unsigned wraparound: from 510 to 2 is 3 steps. Equal indices
  // give 0, which means empty.
  return (to + kSmRing - from) % kSmRing;
}

// Joins the attributes behind one header word. Slot 0 is reserved first and filled last, because
// the header carries the byte length of everything after it. One two-word attribute makes 8 bytes,
// so the header is 0x00810000 plus the id.
std::vector<uint32_t> Message(uint16_t id, const std::vector<std::vector<uint32_t>>& attributes) {
  std::vector<uint32_t> m{0};
  for (const auto& a : attributes) m.insert(m.end(), a.begin(), a.end());
  m[0] = id | 0x10000u | static_cast<uint32_t>((m.size() - 1) * 4) << 20;
  return m;
}
// An attribute is a word with its id low and its byte length from bit 20, followed by the value;
// here that is 4 bytes.
std::vector<uint32_t> ValueAttribute(uint16_t id, uint32_t value) {
  return {id | 4u << 20, value};
}
// Attribute id 0 with 28 bytes of data: the status and six zero words. A status of -1 travels as
// 0xFFFFFFFF.
std::vector<uint32_t> ErrorAttribute(int32_t status) {
  return {0u | 28u << 20, static_cast<uint32_t>(status), 0, 0, 0, 0, 0, 0};
}

}  // namespace

void MailboxPart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.insert(rows.end(), std::begin(kRows), std::end(kRows));
}

void MailboxPart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("mailbox.sm_never_connects", "the switch manager never answers",
                 [this](bool on) { never_connects = on; });
  faults.AddFlag("mailbox.sm_error_replies",
                 "the switch manager answers every message with error status -1",
                 [this](bool on) { error_replies = on; });
  faults.AddFlag("mailbox.sm_corrupt_header", "the switch manager's headers name head 0",
                 [this](bool on) { corrupt_header = on; });
}

void MailboxPart::Attach(RegisterFile& regs) {
  // A request or acknowledge raises the peer's event bit (and the PF's VF
  // event bit for a VF's).
  regs.OnWrite(Off(kPfVfControl), [](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    const uint32_t vf_side = Off(kHiddenVfMbxControl + reg.index);
    if (ev.written & kMbxRequest) ctx.Set(vf_side, ctx.Get(vf_side) | kMbxPeerRequest);
    if (ev.written & kMbxAck) ctx.Set(vf_side, ctx.Get(vf_side) | kMbxPeerAck);
  });
  regs.OnWrite(Off(kHiddenVfMbxControl),
               [](HookContext& ctx, Register& reg, const WriteEvent& ev) {
                 const uint32_t n = reg.index;
                 const uint32_t pf_side = Off(kPfVfControl + n);
                 // A write that just clears event bits must stop here, or it would raise the VF's
                 // event bit below with nothing to report.
                 if (!(ev.written & (kMbxRequest | kMbxAck))) return;
                 if (ev.written & kMbxRequest) ctx.Set(pf_side, ctx.Get(pf_side) | kMbxPeerRequest);
                 if (ev.written & kMbxAck) ctx.Set(pf_side, ctx.Get(pf_side) | kMbxPeerAck);
                 // Each word covers 32 VFs: VF 37 is bit 5 of word 1.
                 const uint32_t events = Off(kVfEvents + n / 32);
                 ctx.Set(events, ctx.Get(events) | 1u << (n % 32));
               });
  // An acknowledge alone starts no exchange; the request bit is what makes the switch manager read
  // the PF's header.
  regs.OnWrite(Off(kSmControl), [this](HookContext& ctx, Register&, const WriteEvent& ev) {
    if (ev.written & kMbxRequest) SmService(ctx);
  });
  // Delivers messages from SmQueueUpdatePvid without waiting for a PF request. The exchange reuses
  // the header the PF last left in memory, so it is skipped until a valid one has opened the
  // connection.
  regs.OnWrite(Off(kHiddenSmKick), [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    reg.value = 0;
    if (sm_open_) SmService(ctx);
  });
  // A VF's reset stops the queues it owns.
  regs.OnWrite(Off(kHiddenVfControl), [](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    if (!(ev.written & kVfReset)) return;
    const uint32_t owner = kVfOwner | reg.index;
    for (uint32_t q = 0; q < kQueues; ++q) {
      // The owner field in the transmit queue's control register decides for both directions of
      // that queue.
      if ((ctx.Get(Off(TxReg(q, kQueueControl))) & kOwnerMask) != owner) continue;
      ctx.Set(Off(TxReg(q, kDescControl)),
              ctx.Get(Off(TxReg(q, kDescControl))) & ~uint64_t{kTxEnable});
      ctx.Set(Off(RxReg(q, kDescControl)),
              ctx.Get(Off(RxReg(q, kDescControl))) & ~uint64_t{kRxEnable});
    }
  });
}

void MailboxPart::Reset(HookContext&) {
  SmReset();
}

// Both indices start at 1 because slot 0 holds the header, and equal indices mean an empty ring.
// Partial input and unsent replies are dropped, but log_ and queued_ are kept, so messages queued
// before a reconnect still go out afterwards.
void MailboxPart::SmReset() {
  sm_head_ = 1;
  sm_tail_ = 1;
  sm_open_ = false;
  sm_rx_.clear();
  sm_out_.clear();
}

// Returns a copy made under the lock, so the caller's list is unaffected when SmHandle appends to
// the log.
std::vector<SmMessage> MailboxPart::SmReceived() {
  std::lock_guard<std::mutex> lock(log_mu_);
  return log_;
}

bool MailboxPart::SmConnected() {
  std::lock_guard<std::mutex> lock(log_mu_);
  return connected_;
}

// Just stores the message; a later SmService with a valid header sends it. The value has pvid in
// the upper half and glort in the lower: 5 and 0x4001 give 0x00054001.
void MailboxPart::SmQueueUpdatePvid(uint16_t glort, uint16_t pvid) {
  std::lock_guard<std::mutex> lock(log_mu_);
  queued_.push_back(Message(kMsgUpdatePvid, {ValueAttribute(13, uint32_t{pvid} << 16 | glort)}));
}

// One exchange: the PF's header read, its words taken, the answers written,
// the switch manager's header written and the PF's event bit raised.
void MailboxPart::SmService(HookContext& ctx) {
  if (never_connects.load() || ctx.Get(Off(kPlatformFlag)) != 0) return;
  const uint32_t header = static_cast<uint32_t>(ctx.Get(Off(kSmPfHalf)));
  // For 0x00011005 this gives t = 5, version = 1 and h = 1, with error 0. t is the slot after the
  // PF's last written word, and h is how far the PF has read the switch manager's half.
  const uint32_t t = header & 0xFFF, version = header >> 12 & 0xF, h = header >> 16 & 0xFFF;
  const uint32_t error = header >> 28;
  uint32_t answer = 0;
  // An error code or version 0 is the PF asking to start over. Any other bad header is the switch
  // manager's complaint, which the answer marks in the error bits.
  const bool restart = error != 0 || version == 0;
  if (restart || version != 1 || t == 0 || t > kSmRing || h == 0 || h > kSmRing) {
    // The PF (re)connects: start over and answer with version 0. A header
    // the switch manager cannot take: start over and ask the PF to reset.
    SmReset();
    {
      std::lock_guard<std::mutex> lock(log_mu_);
      connected_ = false;
    }
    // Head 1 and tail 1 match SmReset. A restart is answered with 0x00010001, a bad header with
    // 0x10010001.
    answer = 1 | 1u << 16 | (restart ? 0 : 1u << 28);
  } else {
    if (!sm_open_) {
      sm_open_ = true;
      std::lock_guard<std::mutex> lock(log_mu_);
      connected_ = true;
    }
    const uint32_t n = SmDistance(sm_head_, t);
    for (uint32_t i = 0; i < n; ++i) {
      // The first pass reads slot sm_head_ itself, and later ones wrap past 511 to 1.
      sm_rx_.push_back(static_cast<uint32_t>(ctx.Get(Off(kSmPfHalf + SmAdvance(sm_head_, i)))));
    }
    // Everything up to t is now held in sm_rx_, so the head sent back lets the PF reuse those
    // slots even if the last message is incomplete.
    sm_head_ = t;
    while (!sm_rx_.empty()) {
      const uint32_t m = sm_rx_[0];
      if (!(m & 0x10000)) {
        sm_rx_.clear();  // not a message header: resynchronise on the next one
        break;
      }
      // One header word plus the byte length rounded up to words: a length of 8 gives 3.
      const size_t words = 1 + ((m >> 20) + 3) / 4;
      // The rest of the message has not arrived; the words stay in sm_rx_ for the next exchange.
      if (sm_rx_.size() < words) break;
      std::vector<uint32_t> message(sm_rx_.begin(), sm_rx_.begin() + static_cast<long>(words));
      sm_rx_.erase(sm_rx_.begin(), sm_rx_.begin() + static_cast<long>(words));
      SmHandle(message);
    }
    {
      std::lock_guard<std::mutex> lock(log_mu_);
      // Joins the queue behind the replies just made, so replies to this request go out first.
      for (auto& q : queued_) sm_out_.push_back(std::move(q));
      queued_.clear();
    }
    // Words the PF has not taken yet stay; at most 510 in flight.
    uint32_t room = kSmRing - 1 - SmDistance(h, sm_tail_);
    // Copies whole messages in order. If the front one does not fit, it and all behind it wait for
    // an exchange in which the PF has read further.
    while (!sm_out_.empty() && sm_out_.front().size() <= room) {
      const std::vector<uint32_t>& m = sm_out_.front();
      for (uint32_t w : m) {
        ctx.Set(Off(kSmPeerHalf + sm_tail_), w);
        sm_tail_ = SmAdvance(sm_tail_, 1);
      }
      // m refers to the front element, so its size must be taken before the erase below.
      room -= static_cast<uint32_t>(m.size());
      sm_out_.erase(sm_out_.begin());
    }
    answer = sm_tail_ | 1u << 12 | sm_head_ << 16;
  }
  if (corrupt_header.load()) answer &= ~(0xFFFu << 16);
  // The header goes in after the words it announces, and the event bit after the header, so the PF
  // is notified once everything is in place.
  ctx.Set(Off(kSmPeerHalf), answer);
  ctx.Set(Off(kSmControl), ctx.Get(Off(kSmControl)) | kMbxPeerRequest);
}

// Decodes one complete message, logs it and queues one reply in sm_out_, which SmService then
// copies to the ring. It takes log_mu_ itself, so it must not be called with that lock held.
void MailboxPart::SmHandle(const std::vector<uint32_t>& m) {
  SmMessage decoded;
  decoded.id = static_cast<uint16_t>(m[0]);
  const size_t end = 1 + ((m[0] >> 20) + 3) / 4;
  for (size_t i = 1; i < end && i < m.size();) {
    SmMessage::Attribute a;
    a.id = static_cast<uint16_t>(m[i]);
    a.length = m[i] >> 20;
    const size_t words = (a.length + 3) / 4;
    // Stops at the end of the message if an attribute claims more than is there; a.length still
    // shows the claimed size.
    for (size_t k = 0; k < words && i + 1 + k < m.size(); ++k) a.words.push_back(m[i + 1 + k]);
    decoded.attributes.push_back(std::move(a));
    // Moves on by at least the attribute's own header, so a zero length cannot stall the loop.
    i += 1 + words;
  }
  {
    std::lock_guard<std::mutex> lock(log_mu_);
    // Logged before the reply is chosen, so unknown and failed messages appear in the log too.
    log_.push_back(decoded);
  }
  const bool failing = error_replies.load();
  const int32_t status = failing ? -1 : 0;
  switch (decoded.id) {
    case kMsgLportMap: {
      const Config& c = device_.config();
      if (failing) {
        sm_out_.push_back(Message(kMsgLportMap, {ErrorAttribute(status)}));
      } else {
        // The mask fills the upper 16 bits and the glort the lower. Widening the mask first keeps
        // the shift out of signed arithmetic.
        sm_out_.push_back(Message(
            kMsgLportMap, {ValueAttribute(1, uint32_t{c.sm_lport_mask} << 16 | c.sm_lport_glort)}));
      }
      break;
    }
    case kMsgXcastMode:
    case kMsgMacRule:
    case kMsgLportCreate:
    case kMsgLportDelete:
      sm_out_.push_back(Message(decoded.id, {ErrorAttribute(status)}));
      break;
    default:
      sm_out_.push_back(Message(decoded.id, {ErrorAttribute(-2)}));
      break;
  }
}

}  // namespace sim::gallo
