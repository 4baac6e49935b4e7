// The Dovra ring engine's transmit offloads on a gathered frame: the
// checksums, CRCs and segmentation of sim/models/frame_offload.h at the
// offsets of the advanced context descriptor, FCoE CRC insertion, VLAN
// insertion, and the security and time-stamp marks the descriptors carry.
#include <cstring>

#include "sim/models/dovra.h"
#include "sim/models/frame_offload.h"

namespace sim::dovra {
namespace {

constexpr uint32_t kAdvancedFormat = 0x20000000;  // data word 2
constexpr uint32_t kCmdVlan = 0x40000000;       // data word 2: insert the VLAN tag
constexpr uint32_t kCmdTse = 0x80000000;        // data word 2: TCP segmentation
constexpr uint32_t kCmdMacshield = 0x00040000;  // data word 2
constexpr uint32_t kCmdTimestamp = 0x00080000;  // data word 2
// Data word 2, DovraD on: a tunnelled frame (bit 17; DovraF bit 26),
// NVGRE in bit 16.
constexpr uint32_t kCmdTunnel = 0x00020000, kCmdTunnelF = 0x04000000;
constexpr uint32_t kMacA = 1, kMacD = 6, kMacF = 8;
constexpr uint32_t kOptUseContext = 0x80, kOptIp = 0x100, kOptL4 = 0x200, kOptIpSec = 0x400;
constexpr uint32_t kContextEsp = 0x2000, kContextEncrypt = 0x4000, kContextFcoe = 0x8000;
constexpr size_t kFcoeTrailer = 8;  // CRC and end-of-frame word
constexpr uint8_t kEndOfFrame = 0x42;

uint32_t Word(const uint8_t* p, int i) {
  uint32_t v;
  std::memcpy(&v, p + 4 * i, 4);
  return v;
}

}  // namespace

std::optional<uint16_t> TxVlanTag(const TxRequest& r) {
  if (!(r.data_w2 & kCmdVlan) || r.legacy || !r.has_context) return std::nullopt;
  return static_cast<uint16_t>(Word(r.context, 0) >> 16);
}

void InsertVlanTag(std::vector<uint8_t>& f, uint16_t tag) {
  if (f.size() < 12) return;
  const uint8_t bytes[4] = {0x81, 0x00, static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag)};
  f.insert(f.begin() + 12, bytes, bytes + 4);
}

namespace {

// The FC CRC of an FCoE frame. The FC frame starts at the context's MAC
// header length, behind a VLAN tag the frame carries. A frame shorter than
// the data descriptor's payload length (word 3 bits 31:14) was sent without
// its trailer: the FC frame runs to its end and the CRC and the
// end-of-frame word are appended. Otherwise the frame holds the trailer's
// room and the CRC fills its first four bytes.
void InsertFcoeCrc(std::vector<uint8_t>& f, const TxRequest& r, uint32_t mac_header) {
  const size_t start = mac_header + (f.size() >= 16 && f[12] == 0x81 && f[13] == 0x00 ? 4 : 0);
  const bool room = (r.data_w3 >> 14) <= f.size();
  const size_t end = room ? f.size() - std::min(f.size(), kFcoeTrailer) : f.size();
  if (end < start) return;
  uint32_t crc = offload::Crc32(f.data() + start, end - start, offload::kCrc32Poly);
  if (r.fcoe_crc_reversed) crc = __builtin_bswap32(crc);
  if (!room) f.insert(f.end(), {0, 0, 0, 0, kEndOfFrame, 0, 0, 0});
  std::memcpy(&f[end], &crc, 4);
}

// Where the context's offloads act. In a tunnelled frame the context's
// IP header length is the inner one's, and the inner IP header follows the
// outer MAC header, the outer IP header (context word 1 bits 23:16) and the
// tunnel header with the inner MAC header (bits 31:24).
offload::Offload OffsetsOf(const TxRequest& r) {
  offload::Offload o = offload::ParseAdvancedContext(r.context);
  if (!r.tunnel) return o;
  const uint32_t c1 = Word(r.context, 1);
  const uint32_t outer = ((c1 >> 16) & 0xFF) + (c1 >> 24);
  o.ip_start += outer;
  o.ip_csum += outer;
  o.ip_end += outer;
  o.l4_start += outer;
  o.l4_csum += outer;
  o.header += outer;
  return o;
}

}  // namespace

bool PrepareTxFrame(std::vector<uint8_t>& f, const TxRequest& r, TxMarks& marks) {
  marks = TxMarks{};
  if (r.legacy) return false;
  marks.macshield = r.data_w2 & kCmdMacshield;
  marks.timestamp = r.data_w2 & kCmdTimestamp;
  if (!r.has_context) return false;
  const uint32_t c1 = Word(r.context, 1), c2 = Word(r.context, 2);
  if (r.data_w3 & kOptIpSec) {
    marks.ipsec = true;
    marks.sa_index = static_cast<uint16_t>(c1 & 0x3FF);
    marks.l3 = (Word(r.context, 0) >> 9) & 0x7F;
    marks.esp = c2 & kContextEsp;
    marks.encrypt = c2 & kContextEncrypt;
  }
  const offload::Offload o = OffsetsOf(r);
  if (r.tunnel && r.tunnel_unfilled) return false;
  if ((r.data_w2 & kCmdTse) && offload::CanSegment(o, f.size())) return true;
  if ((r.data_w3 & kOptIp) && o.ipv4) offload::InsertIpChecksum(f, o);
  if (r.data_w3 & kOptL4) offload::InsertL4Checksum(f, o, 0);
  if ((c2 & kContextFcoe) && (r.data_w3 & kOptUseContext)) InsertFcoeCrc(f, r, o.ip_start);
  return false;
}

bool TxSegment(const std::vector<uint8_t>& f, const TxRequest& r, uint32_t index,
               std::vector<uint8_t>& segment) {
  const offload::Offload o = OffsetsOf(r);
  if (!offload::CanSegment(o, f.size())) return false;
  const uint64_t offset = static_cast<uint64_t>(index) * o.mss;
  if (offset >= f.size() - o.header) return false;
  offload::PrepareSegment(f, o, static_cast<uint32_t>(offset), index, segment);
  return true;
}

// Stored registers the receive-coalescing set-up of offload mode 0x20000
// writes: the interrupt throttle of vector 0, the coalescing controls of
// the device and of queue 0, and the receive split control.
void Port::AddOffloadRows(std::vector<RegisterSpec>& rows, bool rdrxctl) {
  constexpr uint64_t kAll = 0xFFFFFFFF;
  rows.push_back({.offset = 0x00900, .name = "EITR_0", .writable = kAll});
  rows.push_back({.offset = 0x12000, .name = "RSC_CTL", .writable = kAll});
  rows.push_back({.offset = 0x0102C, .name = "RSCCTL_0", .writable = kAll});
  rows.push_back({.offset = 0x05480, .name = "PSRCTL", .writable = kAll});
  if (rdrxctl) rows.push_back({.offset = 0x02F00, .name = "RDRXCTL", .writable = kAll});
  // The receive filter control, whose bits 9:8 enable the NFS packet type.
  rows.push_back({.offset = 0x05008, .name = "RFCTL", .writable = kAll});
}

// DovraA: the pool control 0x581C (bit 0 pools on, bit 1) and 0x2F00 (bit
// 5), stored.
void Port::AddRev0QuepartRows(std::vector<RegisterSpec>& rows) {
  constexpr uint64_t kAll = 0xFFFFFFFF;
  rows.push_back({.offset = 0x0581C, .name = "VT_CTL", .writable = kAll});
  rows.push_back({.offset = 0x02F00, .name = "RDRXCTL", .writable = kAll});
}

void Port::SetTransmitSecurity(TransmitSecurity security) {
  tx_security_ = std::move(security);
}

namespace {

// Congestion notification on transmit (DovraB on): BCNCTRL (0x4A90) bits
// 7:0 switch the congestion-management tag on for transmit queues 0-7; the
// tag, behind the addresses and a VLAN tag, is the EtherType of BCNETYPE
// (0x8B00) bits 31:16 and the flow id 0x00, then the queue number's
// complement.
constexpr uint32_t kBcnControl = 0x04A90, kBcnEtherType = 0x08B00;

void InsertCmTag(std::vector<uint8_t>& f, uint32_t queue, uint16_t type) {
  if (f.size() < 14) return;
  const size_t at = f.size() >= 18 && f[12] == 0x81 && f[13] == 0x00 ? 16 : 12;
  const uint8_t tag[4] = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), 0,
                          static_cast<uint8_t>(~queue)};
  f.insert(f.begin() + static_cast<std::ptrdiff_t>(at), tag, tag + 4);
}

}  // namespace

// The ring engine's offload hook: a legacy chain, or an advanced one that
// asks for nothing, goes out as gathered; the others through
// EmitTxFrames, each frame with a mark through the security transform.
// Every frame of a queue with the congestion-management tag on gets it.
void Port::HookOffload() {
  SetTransmitOffload([this](HookContext& ctx, const TransmitFrame& frame,
                            std::vector<std::vector<uint8_t>>& frames) {
    const size_t first = frames.size();
    const bool gathered = OffloadFrame(ctx, frame, frames);
    if (device_.mac_type() == kMacA || frame.queue >= 8 || cm_tag_missing_.load()) return gathered;
    if (!((ctx.Get(kBcnControl) >> frame.queue) & 1)) return gathered;
    if (gathered) frames.push_back(frame.data);  // the tag goes into a copy
    const auto type = static_cast<uint16_t>(ctx.Get(kBcnEtherType) >> 16);
    for (size_t i = first; i < frames.size(); i++) InsertCmTag(frames[i], frame.queue, type);
    return false;
  });
}

bool Port::OffloadFrame(HookContext& ctx, const TransmitFrame& frame,
                        std::vector<std::vector<uint8_t>>& frames) {
  {
    TxRequest r;
    if (!frame.descriptors.empty()) {
      r.data_w2 = Word(frame.descriptors.front().data(), 2);
      r.data_w3 = Word(frame.descriptors.front().data(), 3);
    }
    r.legacy = !(r.data_w2 & kAdvancedFormat);
    constexpr uint32_t kAsks = kCmdVlan | kCmdTse | kCmdMacshield | kCmdTimestamp;
    if (r.legacy || (!(r.data_w2 & kAsks) &&
                     !(r.data_w3 & (kOptUseContext | kOptIp | kOptL4 | kOptIpSec)))) {
      return true;
    }
    r.has_context = frame.has_context;
    std::memcpy(r.context, frame.context.data(), 16);
    r.fcoe_crc_reversed = fcoe_crc_reversed_.load();
    const uint32_t mac = device_.mac_type();
    r.tunnel = mac >= kMacD && (r.data_w2 & (mac == kMacF ? kCmdTunnelF : kCmdTunnel)) != 0;
    r.tunnel_unfilled = tunnel_checksum_unfilled_.load();
    // Scratch per thread: transmit hooks of several queues may run at once.
    thread_local std::vector<uint8_t> gathered, segment;
    gathered.assign(frame.data.begin(), frame.data.end());
    EmitTxFrames(gathered, r, segment,
                 [&](std::span<const uint8_t> out, const TxMarks& marks) {
                   frames.emplace_back(out.begin(), out.end());
                   if (tx_security_ && (marks.macshield || marks.ipsec || marks.timestamp)) {
                     tx_security_(ctx, frames.back(), marks);
                   }
                 });
  }
  return false;
}

// ---- Receive offloads ----

namespace {

constexpr uint32_t kRxFilterControl = 0x05008;
constexpr uint32_t kNfsField = 0x300;  // bits 9:8
constexpr uint16_t kNfsPort = 2049;
constexpr uint32_t kWord0Nfs = 1u << 11;
constexpr uint32_t kStatusIpcs = 1u << 6, kStatusL4 = 1u << 5;
constexpr uint32_t kErrorIpe = 1u << 7, kErrorL4 = 1u << 6;
constexpr uint8_t kProtoTcp = 6, kProtoUdp = 17, kProtoSctp = 132, kProtoGre = 47;
constexpr uint16_t kGreTransparentEthernet = 0x6558;
constexpr size_t kSctpHeader = 12, kSctpCrcField = 8;
// The custom tags in place of the Ethernet header (DovraD on): CTSL2 (its
// command words in 0x5B80 bits 22:18, enable and EtherType in 0x5B84) and
// SIA (0x5B00: bit 16 the IP copy and multicast label, bit 17 no inner
// kind, bits 22:18 the skip words; 0x5B04: enable and EtherType).
constexpr uint32_t kCtsl2Words = 0x05B80, kCtsl2Type = 0x05B84;
constexpr uint32_t kSiaConfig = 0x05B00, kSiaType = 0x05B04;
constexpr uint32_t kTagEnable = 1u << 31;
constexpr uint32_t kWord0Ipv4 = 1u << 4, kWord0Ipv6 = 1u << 6, kWord0Tcp = 1u << 8,
                   kWord0Udp = 1u << 9, kWord0Sctp = 1u << 10;

uint16_t Be16At(std::span<const uint8_t> f, size_t at) {
  return static_cast<uint16_t>(f[at] << 8 | f[at + 1]);
}
uint32_t Be32At(std::span<const uint8_t> f, size_t at) {
  return static_cast<uint32_t>(Be16At(f, at)) << 16 | Be16At(f, at + 2);
}

// Where the IP and layer-4 headers of a frame lie.
struct Layers {
  bool ipv4 = false, ipv6 = false;
  size_t l3 = 0, l4 = 0, end = 0;  // end: the IP payload's end inside the frame
  uint8_t protocol = 0;
};

// The IP header at l3 (type its EtherType or kind).
Layers ParseIp(std::span<const uint8_t> f, size_t l3, uint16_t type) {
  Layers l;
  l.l3 = l3;
  if (type == 0x0800 && f.size() >= l.l3 + 20) {
    const size_t header = (f[l.l3] & 0xF) * 4u;
    const size_t total = Be16At(f, l.l3 + 2);
    if ((f[l.l3] >> 4) != 4 || header < 20 || l.l3 + header > f.size()) return l;
    l.ipv4 = true;
    l.protocol = f[l.l3 + 9];
    l.l4 = l.l3 + header;
    l.end = total >= header && l.l3 + total <= f.size() ? l.l3 + total : f.size();
  } else if (type == 0x86DD && f.size() >= l.l3 + 40) {
    l.ipv6 = true;
    l.protocol = f[l.l3 + 6];
    l.l4 = l.l3 + 40;
    const size_t payload = Be16At(f, l.l3 + 4);
    l.end = l.l4 + payload <= f.size() ? l.l4 + payload : f.size();
  }
  return l;
}

Layers Parse(std::span<const uint8_t> f) {
  if (f.size() < 14) return Layers{};
  uint16_t type = Be16At(f, 12);
  if (type == 0x8100 && f.size() >= 18) return ParseIp(f, 18, Be16At(f, 16));
  return ParseIp(f, 14, type);
}

// The IP header behind an enabled custom tag (its addresses, up to two VLAN
// tags, the tag's EtherType and fields, the inner kind); none without.
Layers ParseTagged(std::span<const uint8_t> f, const uint32_t (&tags)[4]) {
  size_t at = 12;
  for (int n = 0; n < 2 && at + 4 <= f.size() && Be16At(f, at) == 0x8100; n++) at += 4;
  if (at + 2 > f.size()) return Layers{};
  const uint16_t type = Be16At(f, at);
  const uint32_t ctsl2_words = tags[0], ctsl2_type = tags[1], sia = tags[2], sia_type = tags[3];
  size_t l3 = 0;
  if ((ctsl2_type & kTagEnable) && type == (ctsl2_type & 0xFFFF)) {
    l3 = at + 2 + 2 * ((ctsl2_words >> 18) & 0x1F) + 2;
  } else if ((sia_type & kTagEnable) && type == (sia_type & 0xFFFF)) {
    l3 = at + 2;
    if (sia & (1u << 16)) {
      if (l3 >= f.size()) return Layers{};
      l3 += ((f[l3] >> 4) == 6 ? 40 : 20) + 4;
    }
    l3 += 2 * ((sia >> 18) & 0x1F) + ((sia & (1u << 17)) ? 0 : 2);
  } else {
    return Layers{};
  }
  if (l3 >= f.size()) return Layers{};
  return ParseIp(f, l3, (f[l3] >> 4) == 6 ? 0x86DD : 0x0800);
}

// An RPC call or reply to or from the file-service port: UDP, or TCP
// behind its record mark.
bool IsNfs(std::span<const uint8_t> f, const Layers& l) {
  size_t rpc = 0;
  if (l.protocol == kProtoUdp && l.l4 + 8 <= l.end) {
    rpc = l.l4 + 8;
  } else if (l.protocol == kProtoTcp && l.l4 + 20 <= l.end) {
    rpc = l.l4 + (f[l.l4 + 12] >> 4) * 4u + 4;
  } else {
    return false;
  }
  const bool port = Be16At(f, l.l4) == kNfsPort || Be16At(f, l.l4 + 2) == kNfsPort;
  if (!port || rpc + 8 > l.end) return false;
  const uint32_t message = Be32At(f, rpc + 4);
  return message == 0 || message == 1;
}

// The IP header behind a tunnel header: NVGRE (IPv4 or IPv6 protocol 47,
// GRE protocol 0x6558, behind the GRE checksum, key and sequence words its
// flags announce) or VXLAN (UDP to the port of VXLANCTRL, behind the 8
// bytes of the VXLAN header), then the inner Ethernet header and up to one
// VLAN tag. None for other frames.
Layers ParseTunnel(std::span<const uint8_t> f, const Layers& outer, uint32_t vxlan_port) {
  if (!outer.ipv4 && !outer.ipv6) return Layers{};
  size_t inner = 0;
  if (outer.protocol == kProtoGre && outer.l4 + 4 <= outer.end &&
      Be16At(f, outer.l4 + 2) == kGreTransparentEthernet) {
    const uint16_t flags = Be16At(f, outer.l4);
    inner = outer.l4 + 4 + ((flags & 0x8000) ? 4 : 0) + ((flags & 0x2000) ? 4 : 0) +
            ((flags & 0x1000) ? 4 : 0);
  } else if (outer.protocol == kProtoUdp && vxlan_port != 0 && outer.l4 + 16 <= outer.end &&
             Be16At(f, outer.l4 + 2) == vxlan_port) {
    inner = outer.l4 + 16;
  } else {
    return Layers{};
  }
  if (inner + 14 > outer.end) return Layers{};
  uint16_t type = Be16At(f, inner + 12);
  size_t l3 = inner + 14;
  if (type == 0x8100 && inner + 18 <= outer.end) {
    type = Be16At(f, inner + 16);
    l3 = inner + 18;
  }
  return ParseIp(f.first(outer.end), l3, type);
}

// A TCP or UDP checksum over the pseudo-header (a UDP checksum of 0 is none).
bool InternetChecksumHolds(std::span<const uint8_t> f, const Layers& l) {
  const size_t length = l.end - l.l4;
  const size_t field = l.protocol == kProtoTcp ? 16 : 6;
  if (length < field + 2) return false;
  if (l.protocol == kProtoUdp && Be16At(f, l.l4 + field) == 0) return true;
  uint32_t sum = l.ipv4 ? offload::OnesSum(&f[l.l3 + 12], 8) : offload::OnesSum(&f[l.l3 + 8], 32);
  sum += l.protocol;
  sum += static_cast<uint32_t>(length);
  sum = offload::OnesSum(&f[l.l4], length, sum);
  return offload::Fold(sum) == 0xFFFF;
}

bool SctpCrcHolds(std::span<const uint8_t> f, const Layers& l) {
  std::vector<uint8_t> packet(f.begin() + l.l4, f.begin() + l.end);
  uint32_t stored;
  std::memcpy(&stored, &packet[kSctpCrcField], 4);
  std::memset(&packet[kSctpCrcField], 0, 4);
  return offload::Crc32(packet.data(), packet.size(), offload::kCrc32cPoly) == stored;
}

}  // namespace

size_t Port::CustomTagL3(std::span<const uint8_t> f) const {
  const uint32_t tags[4] = {custom_tags_[0].load(), custom_tags_[1].load(),
                            custom_tags_[2].load(), custom_tags_[3].load()};
  const Layers l = ParseTagged(f, tags);
  return l.ipv4 || l.ipv6 ? l.l3 : 0;
}

void Port::MarkReceiveOffloads(std::span<const uint8_t> f, ReceiveMarks& m,
                               uint32_t vxlan_port) const {
  // Behind an enabled custom tag the packet type is found here too.
  const uint32_t tags[4] = {custom_tags_[0].load(), custom_tags_[1].load(),
                            custom_tags_[2].load(), custom_tags_[3].load()};
  Layers l = ParseTagged(f, tags);
  if (!l.ipv4 && !l.ipv6) {
    l = Parse(f);
  } else {
    m.word0 |= l.ipv4 ? kWord0Ipv4 : kWord0Ipv6;
    if (l.protocol == kProtoTcp) m.word0 |= kWord0Tcp;
    if (l.protocol == kProtoUdp) m.word0 |= kWord0Udp;
    if (l.protocol == kProtoSctp) m.word0 |= kWord0Sctp;
  }
  // A tunnelled frame's checksums are checked in its inner headers, its
  // TCP and UDP ones too (DovraD on).
  const Layers inner =
      device_.mac_type() >= kMacD ? ParseTunnel(f, l, vxlan_port) : Layers{};
  const bool tunnel = inner.ipv4 || inner.ipv6;
  const Layers& c = tunnel ? inner : l;
  if (c.ipv4) {
    if (!ipcs_missing_.load()) m.status |= kStatusIpcs;
    const size_t header = c.l4 - c.l3;
    if (offload::Fold(offload::OnesSum(&f[c.l3], header)) != 0xFFFF) m.errors |= kErrorIpe;
  }
  if ((c.ipv4 || c.ipv6) && c.protocol == kProtoSctp && c.l4 + kSctpHeader <= c.end) {
    m.status |= kStatusL4;
    if (SctpCrcHolds(f, c) == sctp_error_inverted_.load()) m.errors |= kErrorL4;
  } else if (tunnel && (c.protocol == kProtoTcp || c.protocol == kProtoUdp)) {
    m.status |= kStatusL4;
    if (!InternetChecksumHolds(f, c)) m.errors |= kErrorL4;
  }
  const NfsTypeFault nfs = nfs_fault_.load();
  const bool enabled = (rx_filter_control_.load() & kNfsField) != 0;
  if (nfs == NfsTypeFault::kEveryFrame ||
      (nfs == NfsTypeFault::kNone && enabled && (l.ipv4 || l.ipv6) && IsNfs(f, l)))
    m.word0 |= kWord0Nfs;
}

void Port::HookReceiveOffloads(RegisterFile& f) {
  f.OnWrite(kRxFilterControl, [this](HookContext&, Register& x, const WriteEvent&) {
    rx_filter_control_.store(static_cast<uint32_t>(x.value));
  });
  if (device_.mac_type() < kMacD) return;
  // The two tag pairs are arrays of their rows: 0x5B80 (0x5B84 its element
  // 1) and 0x5B00 (0x5B04).
  for (uint32_t pair : {0u, 1u}) {
    f.OnWrite(pair == 0 ? kCtsl2Words : kSiaConfig,
              [this, pair](HookContext&, Register& x, const WriteEvent&) {
                if (x.index < 2)
                  custom_tags_[2 * pair + x.index].store(static_cast<uint32_t>(x.value));
              });
  }
}

void Port::SyncReceiveOffloads(HookContext& ctx) {
  if (!dma_) return;  // a virtual function's port: no receive side of its own
  rx_filter_control_.store(static_cast<uint32_t>(ctx.Get(kRxFilterControl)));
  if (device_.mac_type() < kMacD) return;
  const uint32_t offsets[4] = {kCtsl2Words, kCtsl2Type, kSiaConfig, kSiaType};
  for (uint32_t i = 0; i < 4; i++) custom_tags_[i].store(static_cast<uint32_t>(ctx.Get(offsets[i])));
}

void InvertDescriptor(uint8_t* d) {
  for (int i = 0; i < 16; i++) d[i] = static_cast<uint8_t>(~d[i]);
}

}  // namespace sim::dovra
