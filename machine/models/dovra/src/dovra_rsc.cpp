// Receive-side coalescing of a Dovra port: see dovra_rsc.h.
#include "dovra_rsc.h"

#include <algorithm>
#include <optional>

#include "sim/models/frame_offload.h"
#include "sim/models/ring_dma.h"

namespace sim::dovra {

namespace {

constexpr uint32_t kRscControl = 0x0102C;  // RSCCTL of queue 0: bit 0 enable
constexpr uint32_t kRscEnable = 1u << 0;
constexpr uint32_t kThrottle = 0x00820;  // EITR 0-23
constexpr uint8_t kTcpAck = 0x10, kTcpPsh = 0x08;

// Where a TCP segment's parts lie, and its flow.
struct Segment {
  // Offsets count from the start of the frame; the payload is the bytes from data up to end, so
  // equal values mean none.
  size_t l3 = 0, tcp_header = 0, data = 0, end = 0;
  uint32_t source = 0, destination = 0, sequence = 0;
  uint16_t source_port = 0, destination_port = 0;
  uint8_t flags = 0;
};

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(ring::Be16(p)) << 16 | ring::Be16(p + 2);
}

// Each read is covered by an earlier length check: 20 bytes past l3 for the IPv4 header, then the
// total length for the TCP header. The end comes from the IPv4 total length, not the frame size,
// which leaves Ethernet padding out: an untagged 60-byte frame with total length 41 and two
// 20-byte headers has data 54, end 55 and one payload byte.
std::optional<Segment> ParseSegment(std::span<const uint8_t> f) {
  Segment s;
  s.l3 = 14;
  if (f.size() < 14) return std::nullopt;
  uint16_t type = ring::Be16(&f[12]);
  if (type == 0x8100 && f.size() >= 18) {
    type = ring::Be16(&f[16]);
    s.l3 = 18;
  }
  if (type != 0x0800 || f.size() < s.l3 + 20) return std::nullopt;
  const uint8_t* ip = &f[s.l3];
  const size_t header = (ip[0] & 0xF) * 4u;
  const size_t total = ring::Be16(ip + 2);
  if ((ip[0] >> 4) != 4 || header < 20 || ip[9] != 6) return std::nullopt;
  // The mask takes in the more-fragments bit and the fragment offset but not don't-fragment, so
  // 0x4000 passes.
  if ((ring::Be16(ip + 6) & 0x3FFF) != 0) return std::nullopt;  // a fragment
  if (total < header + 20 || s.l3 + total > f.size()) return std::nullopt;
  const size_t l4 = s.l3 + header;
  s.tcp_header = (f[l4 + 12] >> 4) * 4u;
  if (s.tcp_header < 20 || l4 + s.tcp_header > s.l3 + total) return std::nullopt;
  s.data = l4 + s.tcp_header;
  s.end = s.l3 + total;
  s.source = Be32(ip + 12);
  s.destination = Be32(ip + 16);
  s.source_port = ring::Be16(&f[l4]);
  s.destination_port = ring::Be16(&f[l4 + 2]);
  s.sequence = Be32(&f[l4 + 4]);
  s.flags = f[l4 + 13];
  return s;
}

}  // namespace

void ReceiveCoalescing::Attach(RegisterFile& regs) {
  regs.OnWrite(kRscControl, [this](HookContext&, Register& reg, const WriteEvent&) {
    bool off = false;
    {
      std::lock_guard lock(mu_);
      enabled_ = (reg.value & kRscEnable) != 0;
      off = !enabled_;
    }
    // CloseAll locks mu_ itself and the mutex is not recursive, hence the flag carried out of the
    // locked block.
    if (off) CloseAll();
  });
  regs.OnWrite(kThrottle, [this](HookContext&, Register&, const WriteEvent&) { CloseAll(); });
}

// Open contexts are dropped without delivery, and the enable flag is read back from the register
// so that the two agree. An injected fault stays in force.
void ReceiveCoalescing::Reset(HookContext& ctx) {
  std::lock_guard lock(mu_);
  contexts_.clear();
  enabled_ = (ctx.Get(kRscControl) & kRscEnable) != 0;
}

void ReceiveCoalescing::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("rsc.never_coalesces", "received segments are never merged",
                 [this](bool on) {
                   std::lock_guard lock(mu_);
                   never_ = on;
                 });
}

// Moves the frame out of the context, so the caller must hold mu_ and discard the context
// afterwards.
void ReceiveCoalescing::Close(Context& c, std::vector<CoalescedFrame>& closed) {
  std::vector<uint8_t>& f = c.frame;
  // The merged frame's IPv4 total length and header checksum.
  const size_t total = f.size() - c.l3;
  f[c.l3 + 2] = static_cast<uint8_t>(total >> 8);
  f[c.l3 + 3] = static_cast<uint8_t>(total);
  // The checksum field lies inside the summed header and has to be zero while the sum is taken.
  f[c.l3 + 10] = f[c.l3 + 11] = 0;
  const size_t header = (f[c.l3] & 0xF) * 4u;
  const uint16_t sum =
      static_cast<uint16_t>(~offload::Fold(offload::OnesSum(&f[c.l3], header)));
  f[c.l3 + 10] = static_cast<uint8_t>(sum >> 8);
  f[c.l3 + 11] = static_cast<uint8_t>(sum);
  closed.push_back({c.queue, std::move(f), c.segments});
}

// A false return can still have appended to closed: a bare ACK on an open flow closes that flow's
// context and is then left to the caller.
bool ReceiveCoalescing::Offer(uint32_t queue, bool advanced, std::span<const uint8_t> frame,
                              uint32_t buffer_bytes, std::vector<CoalescedFrame>& closed) {
  std::lock_guard lock(mu_);
  if (never_ || !enabled_ || queue != 0 || !advanced) return false;
  const std::optional<Segment> s = ParseSegment(frame);
  if (!s) return false;
  // FIN with ACK is 0x11, which leaves 0x01 after the mask, so such a segment cannot merge.
  const bool mergeable = s->end > s->data && (s->flags & ~(kTcpAck | kTcpPsh)) == 0;
  const size_t payload = s->end - s->data;
  // A flow has at most one context, because a segment that does not continue it erases it before a
  // new one is pushed.
  auto it = std::find_if(contexts_.begin(), contexts_.end(), [&](const Context& c) {
    return c.queue == queue && c.source == s->source && c.destination == s->destination &&
           c.source_port == s->source_port && c.destination_port == s->destination_port;
  });
  if (it != contexts_.end()) {
    Context& c = *it;
    // A context opened at sequence 1000 with 500 bytes accepts only 1500 next. The size limit
    // counts the headers already in the merged frame.
    if (mergeable && s->sequence == c.next_sequence && s->tcp_header == c.tcp_header &&
        s->l3 == c.l3 && c.frame.size() + payload <= buffer_bytes) {
      c.frame.insert(c.frame.end(), frame.begin() + static_cast<std::ptrdiff_t>(s->data),
                     frame.begin() + static_cast<std::ptrdiff_t>(s->end));
      // Unsigned wrap matches TCP sequence arithmetic: 0xFFFFFF00 plus 0x200 gives 0x100.
      c.next_sequence += static_cast<uint32_t>(payload);
      c.segments++;
      if (s->flags & kTcpPsh) {
        Close(c, closed);
        contexts_.erase(it);
      }
      return true;
    }
    Close(c, closed);
    contexts_.erase(it);
  }
  if (!mergeable || s->end > buffer_bytes) return false;
  Context c;
  c.queue = queue;
  c.source = s->source;
  c.destination = s->destination;
  c.source_port = s->source_port;
  c.destination_port = s->destination_port;
  c.next_sequence = s->sequence + static_cast<uint32_t>(payload);
  c.l3 = s->l3;
  c.tcp_header = s->tcp_header;
  // Cutting at end matters for later merges, as padding kept here would sit between two payloads.
  c.frame.assign(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(s->end));
  c.segments = 1;
  // A first segment with PSH goes out at once as a frame of one segment and never enters
  // contexts_.
  if (s->flags & kTcpPsh) {
    Close(c, closed);
    return true;
  }
  contexts_.push_back(std::move(c));
  return true;
}

// Frames are gathered under mu_ and delivered after it is released, in the order their contexts
// were opened.
void ReceiveCoalescing::CloseAll() {
  std::vector<CoalescedFrame> closed;
  {
    std::lock_guard lock(mu_);
    for (Context& c : contexts_) Close(c, closed);
    contexts_.clear();
  }
  if (!closed.empty() && deliver_) deliver_(closed);
}

}  // namespace sim::dovra
