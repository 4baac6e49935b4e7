// The Gallo model's queue blocks and DMA engine: transmit in pull and push
// mode, the offloads of the transmit descriptor, switch loopback, receive
// with its written-back descriptor.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

#include "sim/models/frame_offload.h"
#include "sim/models/gallo.h"
#include "sim/models/ring_dma.h"
#include "sim/models/toeplitz.h"

namespace sim::gallo {
namespace {

// Frames move between descriptor rings in host memory, the modelled wire and the switch loopback.
// A tail write or an enable makes ProcessTail fetch descriptors from the ring, while the doorbell
// hands over descriptors pushed through the device and frames arriving from the wire. Both
// transmit paths meet in Transmit, which applies the offloads and calls Route; that sends the
// frame out or passes it to Deliver, which also takes the wire's frames. Head registers record
// progress, and a descriptor's done bit is stored after the rest of its work.
constexpr uint32_t kAll = 0xFFFFFFFF;
// Register numbers count dwords while a row's stride is in bytes, hence the factor of 4.
constexpr uint32_t kQueueBytes = 4 * kBlockStride;

// The row describes queue 0's register; count and stride repeat it for the other queues, so a
// hook's reg.index is the queue number.
constexpr RegisterSpec Tx(uint32_t reg, const char* name, uint32_t writable) {
  return {.offset = Off(TxReg(0, reg)),
          .name = name,
          .writable = writable,
          .count = kQueues,
          .stride = kQueueBytes};
}
constexpr RegisterSpec Rx(uint32_t reg, const char* name, uint32_t writable) {
  return {.offset = Off(RxReg(0, reg)),
          .name = name,
          .writable = writable,
          .count = kQueues,
          .stride = kQueueBytes};
}

constexpr RegisterSpec kRows[] = {
    Tx(kBaseLow, "TX_BASE_LOW", kBaseLowMask),
    Tx(kBaseHigh, "TX_BASE_HIGH", kAll),
    Tx(kLength, "TX_LENGTH", kLengthMask),
    Tx(kBlock3, "TX_SETTINGS3", kAll),
    Tx(kHead, "TX_HEAD", kAll),
    Tx(kTail, "TX_TAIL", kAll),
    Tx(kDescControl, "TX_DESC_CONTROL", kAll),
    Tx(kQueueControl, "TX_QUEUE_CONTROL", kAll),
    Tx(kBlock8, "TX_INTERRUPT", kAll),
    Tx(kBlock9, "TX_PACKETS", 0),
    Tx(kCounterA, "TX_BYTES_LOW", 0),
    Tx(kCounterB, "TX_BYTES_HIGH", 0),
    Tx(kLocation, "TX_LOCATION", kAll),
    Tx(kCounterD, "TX_GLORT", 0xFFFF),
    Tx(kBlockE, "TX_SETTINGS_E", kAll),
    Rx(kBaseLow, "RX_BASE_LOW", kBaseLowMask),
    Rx(kBaseHigh, "RX_BASE_HIGH", kAll),
    Rx(kLength, "RX_LENGTH", kLengthMask),
    Rx(kBlock3, "RX_SETTINGS3", kAll),
    Rx(kHead, "RX_HEAD", kAll),
    Rx(kTail, "RX_TAIL", kAll),
    Rx(kDescControl, "RX_QUEUE_CONTROL", kAll),
    Rx(kQueueControl, "RX_SETTINGS7", kAll),
    Rx(kBlock8, "RX_INTERRUPT", kAll),
    Rx(kBlock9, "RX_BUFFER_SIZE", kAll),
    Rx(kCounterA, "RX_PACKETS", 0),
    Rx(kCounterB, "RX_DROPS", 0),
    Rx(kLocation, "RX_BYTES_LOW", 0),
    Rx(kCounterD, "RX_BYTES_HIGH", 0),
    Rx(kBlockE, "RX_GLORT", 0xFFFF),
    {.offset = Off(kHiddenDoorbell), .name = "DOORBELL", .writable = kAll},
};

uint32_t QueueOf(const Register& reg) {
  return reg.index;
}

// Wraps at 32 bits: 0xFFFFFFFF plus 1 stores 0.
void Bump(HookContext& ctx, uint32_t reg, uint64_t by = 1) {
  ctx.Set(Off(reg), static_cast<uint32_t>(ctx.Get(Off(reg)) + by));
}
// Carries between the two registers: low 0xFFFFFFF0 plus 0x20 leaves low 0x10 and high one
// greater. The high register keeps 16 bits, so the count wraps at 48.
void Bump48(HookContext& ctx, uint32_t low, uint64_t by) {
  const uint64_t v = (ctx.Get(Off(low)) | (ctx.Get(Off(low + 1)) & 0xFFFF) << 32) + by;
  ctx.Set(Off(low), static_cast<uint32_t>(v));
  ctx.Set(Off(low + 1), (v >> 32) & 0xFFFF);
}
void Count(HookContext& ctx, GlobalCounter c) {
  Bump(ctx, kGlobalCounters + c);
}

uint16_t Be16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
// An odd last byte counts as the high half of a word padded with zero. The sum parameter lets a
// caller continue from an earlier sum, as the pseudo header does.
uint32_t Sum16(const uint8_t* p, size_t n, uint32_t sum = 0) {
  for (size_t i = 0; i + 1 < n; i += 2) sum += Be16(p + i);
  if (n % 2) sum += uint32_t{p[n - 1]} << 8;
  return sum;
}
// One fold may carry again, so it loops: 0x1FFFF becomes 0x10000, then 1.
uint16_t Folded(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}

// Where an IPv4 frame's headers lie (ok false for any other frame).
struct Ipv4 {
  bool ok = false;
  uint32_t l3 = 0, ihl = 0, total = 0;
  uint8_t protocol = 0;
  bool fragment = false;
  uint32_t l4 = 0;  // offset of the TCP or UDP header; 0 none
};
// Looks past at most one 802.1Q tag. Every length is checked against the frame before it is used,
// so with ok set the whole IPv4 header lies inside f.
Ipv4 ParseIpv4(std::span<const uint8_t> f) {
  Ipv4 r;
  if (f.size() < 14) return r;
  uint32_t l3 = 14;
  uint16_t type = Be16(&f[12]);
  if (type == 0x8100 && f.size() >= 18) {
    type = Be16(&f[16]);
    l3 = 18;
  }
  if (type != 0x0800 || f.size() < l3 + 20) return r;
  const uint8_t vihl = f[l3];
  if (vihl >> 4 != 4) return r;
  r.ihl = (vihl & 0xF) * 4u;
  if (r.ihl < 20 || f.size() < l3 + r.ihl) return r;
  r.total = Be16(&f[l3 + 2]);
  // A total length that is too small, such as 0 on a frame meant for segmentation, or that runs
  // past the frame is replaced by the bytes present. A smaller valid total is kept, which leaves
  // Ethernet padding out of the checksums.
  if (r.total < r.ihl || l3 + r.total > f.size()) r.total = static_cast<uint32_t>(f.size() - l3);
  r.protocol = f[l3 + 9];
  // The mask covers the more-fragments bit and the fragment offset but not don't-fragment: 0x4000
  // is not a fragment, 0x2000 is.
  r.fragment = (Be16(&f[l3 + 6]) & 0x3FFF) != 0;
  r.l3 = l3;
  r.ok = true;
  const uint32_t l4_min = r.protocol == 6 ? 20 : r.protocol == 17 ? 8 : 0;
  // For a fragment, a truncated header or another protocol l4 stays 0, which tells callers to
  // leave the layer 4 checksum alone.
  if (l4_min != 0 && !r.fragment && r.total >= r.ihl + l4_min) r.l4 = l3 + r.ihl;
  return r;
}
// Only meaningful when ip.l4 is nonzero; the checksum is 16 bytes into a TCP header and 6 into a
// UDP header.
uint32_t L4ChecksumOffset(const Ipv4& ip) {
  return ip.l4 + (ip.protocol == 6 ? 16 : 6);
}
// Source and destination address, protocol and layer 4 length, returned unfolded to seed Sum16
// over the segment itself.
uint32_t PseudoSum(std::span<const uint8_t> f, const Ipv4& ip) {
  const uint32_t l4_length = ip.total - ip.ihl;
  return Sum16(&f[ip.l3 + 12], 8) + ip.protocol + l4_length;
}

// Fills the IPv4 header checksum and the TCP or UDP checksum.
void InsertChecksums(std::vector<uint8_t>& f) {
  const Ipv4 ip = ParseIpv4(f);
  if (!ip.ok) return;
  // The field lies inside the range being summed, so it must be zero first or the old value would
  // enter the new checksum.
  PutBe16(&f[ip.l3 + 10], 0);
  PutBe16(&f[ip.l3 + 10], static_cast<uint16_t>(~Folded(Sum16(&f[ip.l3], ip.ihl))));
  if (ip.l4 == 0) return;
  const uint32_t at = L4ChecksumOffset(ip);
  PutBe16(&f[at], 0);
  uint16_t c = static_cast<uint16_t>(
      ~Folded(Sum16(&f[ip.l4], ip.total - ip.ihl, PseudoSum(f, ip))));
  // In UDP over IPv4 a zero checksum means none was computed, so a result of 0 is sent as its
  // equivalent 0xFFFF.
  if (ip.protocol == 17 && c == 0) c = 0xFFFF;
  PutBe16(&f[at], c);
}

// The receive checksum status bits of a frame.
uint16_t ChecksumStatus(std::span<const uint8_t> f) {
  const Ipv4 ip = ParseIpv4(f);
  if (!ip.ok) return 0;
  uint16_t s = kRxIpChecked;
  // Summing a header together with its stored checksum gives 0xFFFF when it is intact, so the
  // field need not be cleared here.
  if (Folded(Sum16(&f[ip.l3], ip.ihl)) != 0xFFFF) s |= kRxIpBad;
  if (ip.l4 != 0) {
    s |= kRxL4Checked;
    // A UDP datagram without a checksum is reported as checked and not bad.
    const bool udp_none = ip.protocol == 17 && Be16(&f[L4ChecksumOffset(ip)]) == 0;
    if (!udp_none && Folded(Sum16(&f[ip.l4], ip.total - ip.ihl, PseudoSum(f, ip))) != 0xFFFF)
      s |= kRxL4Bad;
  }
  return s;
}

// The hash input of an IPv4 or IPv6 frame (addresses, then the ports of
// TCP) and its RSS type (1 IPv4 with TCP, 2 IPv4, 3 IPv6 with TCP, 5 IPv6);
// 0 for any other frame.
size_t RssInput(std::span<const uint8_t> f, uint8_t* input, uint8_t* type) {
  const Ipv4 ip = ParseIpv4(f);
  if (ip.ok) {
    // The input buffer needs room for 36 bytes, the IPv6 case with ports. On a return of 0 neither
    // input nor type is written.
    std::memcpy(input, &f[ip.l3 + 12], 8);
    const bool tcp = ip.protocol == 6 && ip.l4 != 0;
    *type = tcp ? 1 : 2;
    if (!tcp) return 8;
    std::memcpy(input + 8, &f[ip.l4], 4);
    return 12;
  }
  if (f.size() < 14) return 0;
  uint32_t l3 = 14;
  uint16_t ethertype = Be16(&f[12]);
  if (ethertype == 0x8100 && f.size() >= 18) {
    ethertype = Be16(&f[16]);
    l3 = 18;
  }
  if (ethertype != 0x86DD || f.size() < l3 + 40 || f[l3] >> 4 != 6) return 0;
  std::memcpy(input, &f[l3 + 8], 32);
  // Looks only at the first next-header field, so TCP behind an extension header is hashed by
  // addresses alone.
  const bool tcp = f[l3 + 6] == 6 && f.size() >= l3 + 40 + 20;
  *type = tcp ? 3 : 5;
  if (!tcp) return 32;
  std::memcpy(input + 32, &f[l3 + 40], 4);
  return 36;
}

// TCP segmentation of f at header length `header` into segments of `mss`
// payload bytes each; every segment gets its lengths, identification,
// sequence number, flags and checksums. False when f cannot be segmented.
template <typename Emit>
bool Segment(const std::vector<uint8_t>& f, uint32_t header, uint32_t mss,
             std::vector<uint8_t>& seg, Emit&& emit) {
  const Ipv4 ip = ParseIpv4(f);
  // A zero mss would never advance the loop, the header must reach past a minimal TCP header, and
  // at least one payload byte must follow. Nothing has been emitted when this refuses, so the
  // caller can still send f whole.
  if (!ip.ok || ip.protocol != 6 || ip.l4 == 0 || mss == 0 || header < ip.l4 + 20 ||
      header >= f.size())
    return false;
  const uint32_t payload = static_cast<uint32_t>(f.size()) - header;
  const uint32_t seq = uint32_t{Be16(&f[ip.l4 + 4])} << 16 | Be16(&f[ip.l4 + 6]);
  const uint16_t id = Be16(&f[ip.l3 + 4]);
  const uint8_t flags = f[ip.l4 + 13];
  uint32_t index = 0;
  // A payload of 3000 with mss 1460 gives segments of 1460, 1460 and 80 bytes at offsets 0, 1460
  // and 2920.
  for (uint32_t off = 0; off < payload; off += mss, ++index) {
    const uint32_t n = std::min(mss, payload - off);
    // Each segment starts from the original headers. seg must be a different buffer from f, and
    // emit must finish with its span before the next round overwrites it.
    seg.assign(f.begin(), f.begin() + header);
    seg.insert(seg.end(), f.begin() + header + off, f.begin() + header + off + n);
    // The IPv4 total length excludes the link header: header 54, l3 14 and n 1460 give 1500.
    PutBe16(&seg[ip.l3 + 2], static_cast<uint16_t>(header - ip.l3 + n));
    PutBe16(&seg[ip.l3 + 4], static_cast<uint16_t>(id + index));
    const uint32_t s = seq + off;
    PutBe16(&seg[ip.l4 + 4], static_cast<uint16_t>(s >> 16));
    PutBe16(&seg[ip.l4 + 6], static_cast<uint16_t>(s));
    const bool last = off + n >= payload;
    // FIN and PSH belong to the end of the data, so earlier segments go without them.
    seg[ip.l4 + 13] = last ? flags : static_cast<uint8_t>(flags & ~0x09);  // FIN, PSH
    // Has to follow the edits above, since the checksums cover those fields and the parse relies
    // on the new total length.
    InsertChecksums(seg);
    emit(std::span<const uint8_t>(seg));
  }
  return true;
}

}  // namespace

void QueuePart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.insert(rows.end(), std::begin(kRows), std::end(kRows));
}

void QueuePart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("queue.enable_never_clears", "queue enable bits stay set when written 0",
                 [this](bool on) { enable_never_clears = on; });
  faults.Add("queue.loopback_drops", "every n-th switched frame is lost (n = the value)",
             [this](uint64_t n) { drop_every = static_cast<uint32_t>(n); });
  // Works in the register file itself; switching it off installs an empty fault.
  faults.AddFlag("queue.stuck_base_bit", "bit 7 of transmit queue 0's base low reads 0",
                 [this](bool on) {
                   device_.registers().InjectFault(Off(TxReg(0, kBaseLow)),
                                                   on ? RegisterFault{.stuck_at_0 = 0x80}
                                                      : RegisterFault{});
                 });
}

void QueuePart::Attach(RegisterFile& regs) {
  regs.OnWrite(Off(TxReg(0, kTail)), [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    const uint32_t q = QueueOf(reg);
    // In push mode descriptors arrive through the doorbell, so a tail write must not fetch from
    // the ring.
    if (!(ctx.Get(Off(TxReg(q, kDescControl))) & kTxPushMode)) ProcessTail(ctx, q);
  });
  regs.OnWrite(Off(TxReg(0, kDescControl)),
               [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
                 // reg.value already holds the new value here, so the earlier enable bit comes
                 // from ev.old_value. Restoring it precedes the edge test below.
                 if (enable_never_clears.load() && (ev.old_value & kTxEnable))
                   reg.value = reg.value | kTxEnable;
                 const uint32_t q = QueueOf(reg);
                 // Only the change from disabled to enabled starts the queue, which picks up a
                 // tail written while it was still disabled.
                 if (!(ev.old_value & kTxEnable) && (reg.value & kTxEnable) &&
                     !(reg.value & kTxPushMode))
                   ProcessTail(ctx, q);
               });
  regs.OnWrite(Off(RxReg(0, kDescControl)),
               [this](HookContext&, Register& reg, const WriteEvent& ev) {
                 if (enable_never_clears.load() && (ev.old_value & kRxEnable))
                   reg.value = reg.value | kRxEnable;
               });
  regs.OnWrite(Off(kHiddenDoorbell), [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    reg.value = 0;
    std::vector<GalloDevice::Pushed> pushed;
    std::vector<GalloDevice::WireIn> wire;
    {
      // The lists are swapped out under the lock and handled after its release, so new entries can
      // be queued meanwhile and wait for the next doorbell.
      std::lock_guard<std::mutex> lock(device_.push_mu_);
      pushed.swap(device_.push_pending_);
      wire.swap(device_.wire_in_);
    }
    for (const GalloDevice::Pushed& p : pushed) Pushed(ctx, p.q, p.slot, p.words);
    bool delivered = false;
    // Keeps the outcome of the last frame only; with no frames it stays false. Writing 2 to the
    // doorbell publishes it.
    for (const GalloDevice::WireIn& w : wire) delivered = Deliver(ctx, w.q, w.frame);
    if (ev.written == 2) {
      std::lock_guard<std::mutex> lock(device_.push_mu_);
      device_.wire_in_result_ = delivered;
    }
  });
}

// Disables the queues and rewinds their positions, while ring bases, lengths and counters keep
// their values.
void QueuePart::ResetEngine(HookContext& ctx) {
  for (uint32_t q = 0; q < kQueues; ++q) {
    ctx.Set(Off(TxReg(q, kDescControl)), ctx.Get(Off(TxReg(q, kDescControl))) & ~uint64_t{kTxEnable});
    ctx.Set(Off(RxReg(q, kDescControl)), ctx.Get(Off(RxReg(q, kDescControl))) & ~uint64_t{kRxEnable});
    for (uint32_t reg : {kHead, kTail}) {
      ctx.Set(Off(TxReg(q, reg)), 0);
      ctx.Set(Off(RxReg(q, reg)), 0);
    }
  }
}

void QueuePart::ProcessTail(HookContext& ctx, uint32_t q) {
  if (!(ctx.Get(Off(TxReg(q, kDescControl))) & kTxEnable)) return;
  const uint32_t bytes = static_cast<uint32_t>(ctx.Get(Off(TxReg(q, kLength)))) & kLengthMask;
  const uint32_t count = bytes / 16;
  if (count == 0) return;
  uint32_t head = static_cast<uint32_t>(ctx.Get(Off(TxReg(q, kHead))));
  const uint32_t tail = static_cast<uint32_t>(ctx.Get(Off(TxReg(q, kTail))));
  // The loop below wraps head at count, so a tail at or beyond count would never be reached.
  if (head >= count || tail >= count) return;
  const uint64_t base = ctx.Get(Off(TxReg(q, kBaseLow))) | ctx.Get(Off(TxReg(q, kBaseHigh))) << 32;
  uint8_t* ring = device_.Host(base, bytes);
  if (ring == nullptr) {
    Count(ctx, kTransmitErrors);
    return;
  }
  // Equal head and tail mean an empty ring. With count 8, head 6 and tail 1, slots 6, 7 and 0 are
  // sent.
  while (head != tail) {
    uint32_t words[4];
    {
      ring::DeviceMemoryScope dma;
      // Transmit works from this copy, and only its done write-back touches the ring slot.
      std::memcpy(words, ring + 16 * head, 16);
    }
    Transmit(ctx, q, head, ring + 16 * head, words);
    head = head + 1 == count ? 0 : head + 1;
  }
  // Head moves once, after the whole batch; the done bits show progress slot by slot before that.
  ctx.Set(Off(TxReg(q, kHead)), head);
}

void QueuePart::Pushed(HookContext& ctx, uint32_t q, uint32_t slot, const uint32_t words[4]) {
  const uint32_t control = static_cast<uint32_t>(ctx.Get(Off(TxReg(q, kDescControl))));
  if (!(control & kTxEnable) || !(control & kTxPushMode)) return;
  const uint32_t bytes = static_cast<uint32_t>(ctx.Get(Off(TxReg(q, kLength)))) & kLengthMask;
  const uint32_t count = bytes / 16;
  // Also catches a ring of length 0, where no slot is valid.
  if (slot >= count) {
    Count(ctx, kTransmitErrors);
    return;
  }
  const uint64_t base = ctx.Get(Off(TxReg(q, kBaseLow))) | ctx.Get(Off(TxReg(q, kBaseHigh))) << 32;
  uint8_t* ring = device_.Host(base, bytes);
  // The descriptor came with the push, so the frame can go out without a mapped ring; only the
  // write-back is skipped.
  Transmit(ctx, q, slot, ring != nullptr ? ring + 16 * slot : nullptr, words);
  ctx.Set(Off(TxReg(q, kHead)), slot + 1 == count ? 0 : slot + 1);
}

void QueuePart::Transmit(HookContext& ctx, uint32_t q, uint32_t slot, uint8_t* ring_slot,
                         const uint32_t words[4]) {
  (void)slot;
  // Words 0 and 1 hold the buffer address, word 2 the length in its low half and the VLAN tag in
  // its high half, and word 3 the flags.
  const uint64_t address = words[0] | uint64_t{words[1]} << 32;
  const uint32_t length = words[2] & 0xFFFF;
  const uint32_t flags = words[3];
  // Counted before the buffer is looked up, so a descriptor that ends in an error is included, and
  // a segmented send counts as one.
  Bump(ctx, TxReg(q, kBlock9));
  Bump48(ctx, TxReg(q, kCounterA), length);
  Count(ctx, kFramesSent);
  const uint32_t skip = (flags & kTxFtag) ? kFtagBytes : 0;
  // A buffer no longer than the skipped tag has no frame in it and counts as an error; length 0
  // completes without one.
  uint8_t* buffer = length > skip ? device_.Host(address, length) : nullptr;
  if (length != 0 && buffer == nullptr) {
    Count(ctx, kTransmitErrors);
  } else if (buffer != nullptr) {
    {
      ring::DeviceMemoryScope dma;
      // The offloads edit this copy, leaving the sender's buffer in host memory unchanged.
      ring::Assign(scratch_, std::span<const uint8_t>(buffer + skip, length - skip));
    }
    const uint16_t vlan = static_cast<uint16_t>(words[2] >> 16);
    if ((flags & (kTxChecksum | kTxSegment)) == (kTxChecksum | kTxSegment)) {
      const uint32_t mss = flags & 0xFFFF, header = (flags >> 16) & 0xFF;
      // Each segment is routed separately. A frame that cannot be segmented goes out whole,
      // without inserted checksums.
      if (!Segment(scratch_, header, mss, segment_,
                   [&](std::span<const uint8_t> s) { Route(ctx, q, s, vlan); }))
        Route(ctx, q, scratch_, vlan);
    } else {
      if (flags & kTxChecksum) {
        if (ParseIpv4(scratch_).ok) Count(ctx, kChecksumsInserted);
        InsertChecksums(scratch_);
      }
      Route(ctx, q, scratch_, vlan);
    }
  }
  if (ring_slot != nullptr) {
    ring::DeviceMemoryScope dma;
    // Stored last, and after errors too, so the descriptor always completes; once done is visible,
    // the frame has been read and routed.
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(ring_slot + 12))
        .store(flags | kTxDone, std::memory_order_release);
  }
}

void QueuePart::Route(HookContext& ctx, uint32_t q, std::span<const uint8_t> frame,
                      uint16_t vlan) {
  if (!(ctx.Get(Off(kLoopback)) & kSwitchLoopback)) {
    Count(ctx, kFramesToWire);
    // The tag is inserted behind the two MAC addresses, so 12 bytes must exist. VLAN 5 adds the
    // bytes 81 00 00 05.
    if (vlan != 0 && frame.size() >= 12) {
      // The descriptor's tag goes onto the wire as an 802.1Q tag.
      wire_.assign(frame.begin(), frame.begin() + 12);
      const uint8_t tag[4] = {0x81, 0x00, static_cast<uint8_t>(vlan >> 8),
                              static_cast<uint8_t>(vlan)};
      wire_.insert(wire_.end(), tag, tag + 4);
      wire_.insert(wire_.end(), frame.begin() + 12, frame.end());
      device_.AddWireFrame(wire_);
    } else {
      device_.AddWireFrame(frame);
    }
    return;
  }
  Count(ctx, kFramesSwitched);
  const uint32_t every = drop_every.load();
  // With a value of 3, the third, sixth and ninth frames vanish. The count advances only while the
  // fault is set, and each TCP segment counts as a frame.
  if (every != 0 && ++switched_ % every == 0) return;
  Deliver(ctx, q, frame, vlan);
}

bool QueuePart::Deliver(HookContext& ctx, uint32_t q, std::span<const uint8_t> frame,
                        std::optional<uint16_t> host_tag) {
  // A frame from the wire: its own 802.1Q tag is its VLAN and is reported.
  // A switched frame: the tag of its transmit descriptor is its VLAN, carried
  // beside the frame and reported; without one, a tag the frame carries
  // itself is its VLAN (filtered, not reported: it stays part of the frame).
  uint16_t in_band = 0;
  // Requires 18 bytes so that the tag and the EtherType behind it are both present.
  const bool tagged = frame.size() >= 18 && Be16(&frame[12]) == 0x8100;
  if (tagged) in_band = Be16(&frame[14]);
  const uint16_t tag = host_tag.has_value() ? *host_tag : in_band;
  const bool has_vlan = host_tag.has_value() ? (*host_tag != 0 || tagged) : tagged;
  // VSI 0's VLAN table filters frames by their VLAN.
  if (has_vlan) {
    const uint32_t vid = (tag != 0 ? tag : in_band) & 0xFFF;
    // One bit per VLAN: id 100 is bit 4 of the table's word 3.
    if (!(ctx.Get(Off(kVlanTable + vid / 32)) >> (vid % 32) & 1)) {
      Count(ctx, kVlanFiltered);
      return false;
    }
  }
  // Receive-side scaling of VSI 0 picks the queue: the hash of the IP
  // addresses, with the ports for TCP.
  uint32_t hash = 0;
  uint8_t type = 0;
  uint8_t input[36];
  // With RSS off, or for a frame that is not IP, n is 0 and the caller's queue is kept.
  const size_t n = ctx.Get(Off(kRssControl)) != 0 ? RssInput(frame, input, &type) : 0;
  if (n != 0) {
    uint32_t key[10];
    // Register 0x800 + i holds key bytes 4i to 4i + 3, the first in bits
    // 31-24; the hash takes them the other way round.
    for (uint32_t i = 0; i < 10; ++i)
      key[i] = __builtin_bswap32(static_cast<uint32_t>(ctx.Get(Off(kRssKey + i))));
    hash = ring::ToeplitzHash(key, std::span<const uint8_t>(input, n));
    // Four one-byte entries share a register: hash bits 0x4A select entry 74, which is bits 16-23
    // of register 18.
    const uint32_t entry = hash & 0x7F;
    q = static_cast<uint32_t>(ctx.Get(Off(kRedirection + entry / 4)) >> (8 * (entry % 4))) & 0xFF;
  }
  // A redirection entry can hold up to 255, so it is reduced to an existing queue.
  q %= kQueues;
  const uint32_t bytes = static_cast<uint32_t>(ctx.Get(Off(RxReg(q, kLength)))) & kLengthMask;
  const uint32_t count = bytes / 32;
  const uint32_t head = static_cast<uint32_t>(ctx.Get(Off(RxReg(q, kHead))));
  const uint32_t tail = static_cast<uint32_t>(ctx.Get(Off(RxReg(q, kTail))));
  // The size is in units of 256 bytes, so 8 means 2048, which is also what 0 selects.
  uint32_t buffer = (static_cast<uint32_t>(ctx.Get(Off(RxReg(q, kBlock9)))) & 0xFF) << 8;
  if (buffer == 0) buffer = 2048;
  // Rounds up: 3000 bytes into 2048-byte buffers need 2 descriptors.
  const uint32_t needed = static_cast<uint32_t>((frame.size() + buffer - 1) / buffer);
  const uint64_t base = ctx.Get(Off(RxReg(q, kBaseLow))) | ctx.Get(Off(RxReg(q, kBaseHigh))) << 32;
  uint8_t* ring = (ctx.Get(Off(RxReg(q, kDescControl))) & kRxEnable) && count != 0
                      ? device_.Host(base, bytes)
                      : nullptr;
  // The room for the whole frame is checked before any descriptor is written, so a frame is never
  // left half delivered.
  if (ring == nullptr || frame.empty() || ring::RxAvailable(head, tail, count) < needed) {
    Bump(ctx, RxReg(q, kCounterB));
    Count(ctx, kReceiveDrops);
    return false;
  }
  const uint16_t checksum = ChecksumStatus(frame);
  uint32_t h = head;
  size_t done = 0;
  ring::DeviceMemoryScope dma;
  for (uint32_t i = 0; i < needed; ++i) {
    uint8_t* d = ring + 32 * h;
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(buffer, frame.size() - done));
    // The buffer address occupies the descriptor's first 8 bytes, which the write-back below
    // overwrites. It must be read first, and software has to refill it before the slot is used
    // again.
    if (uint8_t* b = device_.Host(ring::Load64(d), n)) std::memcpy(b, frame.data() + done, n);
    done += n;
    const bool last = i + 1 == needed;
    d[0] = last ? type : 0;
    d[1] = 0;
    d[2] = 0;
    d[3] = 0;
    // The hash, RSS type and checksum status are reported in the frame's last descriptor only.
    ring::Store32(d + 4, last ? hash : 0);
    ring::Store32(d + 12, n | uint32_t{tag} << 16);
    const uint32_t status = kRxDone | (last ? kRxEop | checksum : 0);
    // The release store comes after the data and the other fields, so a reader that sees done with
    // acquire ordering sees them too.
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(d + 8))
        .store(status, std::memory_order_release);
    h = h + 1 == count ? 0 : h + 1;
  }
  ctx.Set(Off(RxReg(q, kHead)), h);
  Bump(ctx, RxReg(q, kCounterA));
  Bump48(ctx, RxReg(q, kLocation), frame.size());
  Count(ctx, kFramesReceived);
  return true;
}

}  // namespace sim::gallo
