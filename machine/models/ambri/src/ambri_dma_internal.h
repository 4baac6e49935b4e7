// Constants and frame helpers shared by the Ambri DMA engine's sources.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "sim/models/frame_offload.h"
#include "sim/models/ring_dma.h"

namespace sim::ambri::dma_internal {

using ring::Be16;
using ring::DeviceMemoryScope;
using ring::IsBroadcast;
using ring::Load32;
using ring::Load64;
using ring::Store32;

// Typed 64 bits wide with just the low 32 set, so a mask built from it also clears the upper half
// of a 64-bit value.
constexpr uint64_t kAll = 0xFFFFFFFF;

constexpr uint32_t kCtrlVlanStrip = 1u << 30;
constexpr uint32_t kTctlEnable = 1u << 1;
constexpr uint32_t kQueueEnable = 1u << 25;  // a queue's control register
// The loopback value is a two-bit field, 0xC0; the other names in this group are single bits.
constexpr uint32_t kRctlEnable = 1u << 1, kRctlUnicastPromisc = 1u << 3,
                   kRctlMulticastPromisc = 1u << 4, kRctlLongPackets = 1u << 5,
                   kRctlLoopback = 0xC0, kRctlBroadcast = 1u << 15, kRctlVlanFilter = 1u << 18,
                   kRctlSizeExtension = 1u << 25, kRctlStripCrc = 1u << 26;
constexpr uint32_t kRfctlExtendedStatus = 1u << 15;
constexpr uint32_t kRxCsumIp = 1u << 8, kRxCsumL4 = 1u << 9;
constexpr uint32_t kRahValid = 1u << 31;

// Transmit descriptor kinds (dword 2 AND 0x20F00000).
constexpr uint32_t kKindMask = 0x20F00000;
constexpr uint32_t kKindContext = 0x20000000, kKindAdvancedContext = 0x20200000,
                   kKindExtendedData = 0x20100000, kKindAdvancedData = 0x20300000;
constexpr uint32_t kCmdEop = 0x01000000, kCmdRs = 0x08000000, kCmdTseExtended = 0x04000000,
                   kCmdTseAdvanced = 0x80000000;
// The legacy command is one byte, so end and report are kCmdEop and kCmdRs shifted down by 24:
// 0x08000000 >> 24 is 0x08.
constexpr uint8_t kLegacyEop = 0x01, kLegacyRs = 0x08, kLegacyVle = 0x40;
constexpr uint32_t kPoptsIp = 0x100, kPoptsL4 = 0x200;

// Completed receive status bits (legacy status byte; dword 2 of the others)
// and error bits (legacy error byte; dword 2 from bit 24).
constexpr uint32_t kRxDone = 0x01, kRxVlan = 0x08, kRxL4Checked = 0x20,
                   kRxIpChecked = 0x40;
// kRxErrL4 and kRxErrIp have the same values as kRxL4Checked and kRxIpChecked, so errors and
// status must stay in separate fields until one of them is shifted.
constexpr uint32_t kRxErrL4 = 0x20, kRxErrIp = 0x40, kRxErrCrc = 0x01;
constexpr uint32_t kRctlStoreBad = 1u << 2;
constexpr uint32_t kStatCrcErrors = 0x4000;

// Statistics registers the engine counts in.
constexpr uint32_t kStatMissed = 0x4010, kStatRxGood = 0x4074, kStatRxBroadcast = 0x4078,
                   kStatRxMulticast = 0x407C, kStatTxGood = 0x4080, kStatRxOctets = 0x4088,
                   kStatTxOctets = 0x4090, kStatRxTotal = 0x40D0, kStatTxTotal = 0x40D4,
                   kStatTxMulticast = 0x40F0, kStatTxBroadcast = 0x40F4;
constexpr uint32_t kFcsBytes = 4;  // the octet counters include the frame check sequence

using offload::Crc32;
using offload::Fold;
using offload::kCrc32cPoly;
using offload::kCrc32Poly;
using offload::Offload;
using offload::OnesSum;

// Where the offloads of a frame act, from the queue's last context
// descriptor.
inline Offload ParseContext(const uint8_t* c, bool advanced) {
  if (advanced) return offload::ParseAdvancedContext(c);
  const uint32_t d0 = Load32(c), d1 = Load32(c + 4), d2 = Load32(c + 8), d3 = Load32(c + 12);
  Offload o;
  // Dword 3 carries two sizes: 0x05B43600 gives an mss of 1460 here and a header length of 54
  // below.
  o.mss = d3 >> 16;
  o.ip_start = d0 & 0xFF;
  o.ip_csum = (d0 >> 8) & 0xFF;
  o.ip_end = d0 >> 16;
  o.l4_start = d1 & 0xFF;
  o.l4_csum = (d1 >> 8) & 0xFF;
  o.l4_end = d1 >> 16;
  o.ipv4 = d2 & 0x02000000;
  o.l4 = (d2 & 0x01000000) ? 1 : 0;
  o.header = (d3 >> 8) & 0xFF;
  return o;
}

using offload::InsertIpChecksum;
using offload::InsertL4Checksum;

// Receive checksum results of an Ethernet frame: IPv4 header, TCP or UDP.
struct RxChecks {
  // Status says which checks were made, errors which of them failed. A status bit without its
  // error bit is a passed check, and both zero means nothing was checked.
  uint32_t status = 0, errors = 0;
};
// Expects the frame without its frame check sequence. Data summed together with its own checksum
// folds to 0xFFFF when intact, so no checksum field has to be skipped or zeroed first.
inline RxChecks CheckFrame(std::span<const uint8_t> f, bool ip_on, bool l4_on) {
  RxChecks r;
  size_t l3 = 14;
  // One tag moves the network header from byte 14 to 18, and the type is then read from byte 16
  // instead of 12.
  if (f.size() >= 18 && Be16(&f[12]) == 0x8100) l3 = 18;
  if (f.size() < l3 + 20) return r;
  const uint16_t type = Be16(&f[l3 - 2]);
  uint32_t pseudo = 0;
  size_t l4 = 0;
  uint8_t proto = 0;
  if (type == 0x0800) {
    const size_t ihl = (f[l3] & 0xF) * 4u;
    // The length nibble counts four-byte words: 5 gives 20 bytes, the smallest header accepted.
    if (ihl < 20 || f.size() < l3 + ihl) return r;
    if (ip_on) {
      r.status |= kRxIpChecked;
      if (Fold(OnesSum(&f[l3], ihl)) != 0xFFFF) r.errors |= kRxErrIp;
    }
    // The mask covers the more-fragments flag and the offset but not the don't-fragment bit
    // 0x4000. A fragment lacks part of its segment, so only the IP result is returned.
    if (Be16(&f[l3 + 6]) & 0x3FFF) return r;  // a fragment
    proto = f[l3 + 9];
    l4 = l3 + ihl;
    // The IP length keeps Ethernet padding out of the sum: with 46 bytes present and a total of
    // 40, six bytes are ignored. The minimum keeps an overlong claim inside the frame.
    const size_t total = std::min<size_t>(Be16(&f[l3 + 2]), f.size() - l3);
    if (total < ihl) return r;
    const uint32_t l4_len = static_cast<uint32_t>(total - ihl);
    pseudo = OnesSum(&f[l3 + 12], 8) + proto + l4_len;
    if (!l4_on || (proto != 6 && proto != 17)) return r;
    // A zero UDP checksum over IPv4 means the sender computed none, so the frame is reported as
    // unchecked, not as bad.
    if (proto == 17 && l4 + 8 <= f.size() && Be16(&f[l4 + 6]) == 0) return r;
    r.status |= kRxL4Checked;
    if (Fold(OnesSum(&f[l4], l4_len, pseudo)) != 0xFFFF) r.errors |= kRxErrL4;
  } else if (type == 0x86DD && f.size() >= l3 + 40) {
    proto = f[l3 + 6];
    l4 = l3 + 40;
    // The IPv6 length field leaves out the 40-byte header. Extension headers are not walked:
    // unless TCP or UDP follows directly, no check is reported.
    const uint32_t l4_len = std::min<uint32_t>(Be16(&f[l3 + 4]), f.size() - l4);
    pseudo = OnesSum(&f[l3 + 8], 32) + proto + l4_len;
    if (!l4_on || (proto != 6 && proto != 17)) return r;
    r.status |= kRxL4Checked;
    if (Fold(OnesSum(&f[l4], l4_len, pseudo)) != 0xFFFF) r.errors |= kRxErrL4;
  }
  return r;
}


}  // namespace sim::ambri::dma_internal
