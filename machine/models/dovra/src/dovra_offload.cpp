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
constexpr uint32_t kOptUseContext = 0x80, kOptIp = 0x100, kOptL4 = 0x200, kOptIpSec = 0x400;
constexpr uint32_t kContextEsp = 0x2000, kContextEncrypt = 0x4000, kContextFcoe = 0x8000;
constexpr size_t kFcoeTrailer = 8;  // CRC and end-of-frame word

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
  const offload::Offload o = offload::ParseAdvancedContext(r.context);
  if ((r.data_w2 & kCmdTse) && offload::CanSegment(o, f.size())) return true;
  if ((r.data_w3 & kOptIp) && o.ipv4) offload::InsertIpChecksum(f, o);
  if (r.data_w3 & kOptL4) offload::InsertL4Checksum(f, o, 0);
  if ((c2 & kContextFcoe) && (r.data_w3 & kOptUseContext) && f.size() >= o.ip_start + kFcoeTrailer) {
    const size_t at = f.size() - kFcoeTrailer;
    const uint32_t crc = offload::Crc32(f.data() + o.ip_start, at - o.ip_start, offload::kCrc32Poly);
    std::memcpy(&f[at], &crc, 4);
  }
  return false;
}

bool TxSegment(const std::vector<uint8_t>& f, const TxRequest& r, uint32_t index,
               std::vector<uint8_t>& segment) {
  const offload::Offload o = offload::ParseAdvancedContext(r.context);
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

// The ring engine's offload hook: a legacy chain, or an advanced one that
// asks for nothing, goes out as gathered; the others through
// EmitTxFrames, each frame with a mark through the security transform.
void Port::HookOffload() {
  SetTransmitOffload([this](HookContext& ctx, const TransmitFrame& frame,
                            std::vector<std::vector<uint8_t>>& frames) {
    TxRequest r;
    if (!frame.descriptors.empty()) {
      r.data_w2 = Word(frame.descriptors.front().data(), 2);
      r.data_w3 = Word(frame.descriptors.front().data(), 3);
    }
    r.legacy = !(r.data_w2 & kAdvancedFormat);
    constexpr uint32_t kAsks = kCmdVlan | kCmdTse | kCmdMacshield | kCmdTimestamp;
    if (r.legacy || (!(r.data_w2 & kAsks) &&
                     !(r.data_w3 & (kOptUseContext | kOptIp | kOptL4 | kOptIpSec)))) {
      frames.push_back(frame.data);
      return;
    }
    r.has_context = frame.has_context;
    std::memcpy(r.context, frame.context.data(), 16);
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
  });
}

void InvertDescriptor(uint8_t* d) {
  for (int i = 0; i < 16; i++) d[i] = static_cast<uint8_t>(~d[i]);
}

}  // namespace sim::dovra
