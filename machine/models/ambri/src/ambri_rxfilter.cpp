// The receive filters of the Ambri model (see ambri_rxfilter.h).
#include "sim/models/ambri_rxfilter.h"

#include <algorithm>
#include <string>

#include "naldevids.h"
#include "sim/models/toeplitz.h"

namespace sim::ambri {
namespace {

constexpr uint32_t kAll = 0xFFFFFFFF;
constexpr unsigned kTypeAmbriZ = 30, kTypeAmbriAA = 31, kTypeAmbriAB = 32, kTypeAmbriAF = 36;

constexpr RegisterSpec kRows[] = {
    {.offset = kTupleControl, .name = "TUPLE_CTL", .writable = kAll, .count = kTupleFilters},
    {.offset = kTuplePort, .name = "TUPLE_PORT", .writable = kAll, .count = kTupleFilters},
    {.offset = kTupleExtension, .name = "TUPLE_EXT", .writable = kAll, .count = kTupleFilters},
    {.offset = kEtherTypeFilter,
     .name = "ETYPE_FILTER",
     .writable = kAll,
     .count = kEtherTypeFilters},
    {.offset = kRssTable, .name = "RSS_TABLE", .writable = kAll, .count = kRssTableDwords},
    {.offset = kRssKey, .name = "RSS_KEY", .writable = kAll, .count = kRssKeyDwords},
    {.offset = kBcnControl, .name = "BCN_CTL", .writable = kAll},
    {.offset = kBcnEtherType, .name = "BCN_ETYPE", .writable = kAll},
    {.offset = kWakeUpFilterControl, .name = "WAKE_FILTER_CTL", .writable = kAll},
    {.offset = kWakeUpStatus, .name = "WAKE_STATUS", .w1c = kAll},
};

constexpr uint32_t kCtrlExt = 0x0018, kCtrlExtBcn = 1u << 29;
constexpr uint32_t kEtherTypeEnable = 1u << 31;
constexpr uint32_t kTupleEnable = 1u << 8, kTupleProtocolBypass = 1u << 28;
constexpr uint32_t kTuplePortBypass = 1u << 17;
constexpr uint32_t kMrqcTcpIpv4 = 1u << 16, kMrqcIpv4 = 1u << 17, kMrqcIpv6 = 1u << 20,
                   kMrqcTcpIpv6 = 1u << 21;
constexpr uint32_t kRxCsumSctp = 1u << 11;
constexpr uint32_t kDescEtherTypeMatch = 1u << 15, kDescSctp = 1u << 10;
constexpr uint32_t kDescL4Checked = 1u << 5, kDescL4Error = 1u << 29;
constexpr uint16_t kCongestionEtherType = 0x8886;

// Reads a 16-bit value in network byte order; the caller makes sure that at + 1 lies inside the
// frame.
uint16_t Be16(std::span<const uint8_t> f, size_t at) {
  return static_cast<uint16_t>(f[at] << 8 | f[at + 1]);
}

// The layers of a frame behind up to two VLAN tags.
struct Layers {
  uint16_t ether_type = 0;
  size_t l3 = 0, l4 = 0, end = 0;
  bool ipv4 = false, ipv6 = false;
  uint8_t protocol = 0;
};
// Finds the header offsets. l3 stays 0 for a frame shorter than 14 bytes, and l4, end and the ipv4
// or ipv6 flag are set only once the whole IP header is known to be present.
Layers Parse(std::span<const uint8_t> f) {
  Layers l;
  if (f.size() < 14) return l;
  size_t at = 12;
  // The limit of 6 covers the tag's four bytes and the type that follows, so the read after the
  // loop stays inside the frame. Two tags move at from 12 to 20.
  for (int tags = 0; tags < 2 && at + 6 <= f.size() && Be16(f, at) == 0x8100; tags++) at += 4;
  l.ether_type = Be16(f, at);
  l.l3 = at + 2;
  if (l.ether_type == 0x0800 && f.size() >= l.l3 + 20) {
    // The header length counts 4-byte words: 5 means 20 bytes, the smallest accepted. A bad length
    // leaves the frame marked as not IPv4.
    const size_t ihl = (f[l.l3] & 0xF) * 4u;
    if (ihl < 20 || f.size() < l.l3 + ihl) return l;
    l.ipv4 = true;
    l.protocol = f[l.l3 + 9];
    l.l4 = l.l3 + ihl;
    // The end comes from the IP length, so Ethernet padding is left out: a total length of 40 in
    // an untagged 60-byte frame ends at 54. A length beyond the frame is cut to the frame.
    l.end = std::min<size_t>(l.l3 + Be16(f, l.l3 + 2), f.size());
  } else if (l.ether_type == 0x86DD && f.size() >= l.l3 + 40) {
    l.ipv6 = true;
    // This is the next-header field of the fixed header. Extension headers are not walked, so a
    // packet with one shows that header's number as its protocol.
    l.protocol = f[l.l3 + 6];
    l.l4 = l.l3 + 40;
    l.end = std::min<size_t>(l.l4 + Be16(f, l.l3 + 4), f.size());
  }
  return l;
}

// Bitwise CRC-32C in reflected form. The four bytes from zero_from count as zero, because the
// checksum field is itself part of the data it covers.
uint32_t Crc32c(std::span<const uint8_t> bytes, size_t zero_from) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < bytes.size(); i++) {
    crc ^= i >= zero_from && i < zero_from + 4 ? 0 : bytes[i];
    // The subtraction gives all ones when the low bit is set and zero otherwise, so the polynomial
    // is applied without a branch.
    for (int b = 0; b < 8; b++) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1)));
  }
  return ~crc;
}

bool IsBroadcast(const uint8_t* dst) {
  return std::all_of(dst, dst + 6, [](uint8_t b) { return b == 0xFF; });
}

// Six 0xFF bytes followed by the station address 16 times.
bool IsMagic(std::span<const uint8_t> f, const uint8_t station[6]) {
  // Six 0xFF bytes, then the station address sixteen times. The scan keeps
  // the length of the run of 0xFF bytes ending at each byte, so that each
  // byte is looked at once outside a candidate.
  constexpr size_t kRepeats = 16 * 6;
  size_t run = 0;
  for (size_t at = 0; at < f.size(); at++) {
    if (f[at] != 0xFF) {
      run = 0;
      continue;
    }
    // A longer run stays a candidate at each further 0xFF, because the address may follow any of
    // them: seven such bytes are tried after the sixth and after the seventh.
    if (++run < 6) continue;
    // A sync stream ends at 'at'; the station copies follow it.
    const size_t start = at + 1;
    // Later candidates have even less room behind them, so the search can stop here.
    if (start + kRepeats > f.size()) return false;
    bool match = true;
    for (size_t n = 0; n < 16 && match; n++) {
      match = std::equal(station, station + 6, &f[start + 6 * n]);
    }
    if (match) return true;
  }
  return false;
}

}  // namespace

void RxFilterPart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.insert(rows.end(), std::begin(kRows), std::end(kRows));
}

void RxFilterPart::Attach(RegisterFile& regs) {
  // Read for every frame sent (TagSent).
  ctrl_ext_ = regs.HoldIfAny(kCtrlExt);
  bcn_control_ = regs.HoldIfAny(kBcnControl);
  bcn_ether_type_ = regs.HoldIfAny(kBcnEtherType);
  const uint16_t device_id = device_id_;
  const std::function<void(uint32_t, uint32_t)> ether_type_written = ether_type_written_;
  const unsigned type = nalids::AmbriMacTypeOf(device_id);
  z_ = type == kTypeAmbriZ;
  // The groups do not overlap: type 30 gets the EtherType filters and the tag on sent frames,
  // types 31 to 36 get RSS, the SCTP check and wake-up, and of these only 31 and 32 have tuple
  // filters.
  aa_ = type >= kTypeAmbriAA && type <= kTypeAmbriAF;
  tuple_ = type == kTypeAmbriAA || type == kTypeAmbriAB;
  // Each mirrored array: its row (when this part declared it) and its copy.
  auto mirror = [&](uint32_t offset, uint32_t* copy, std::function<void(uint32_t, uint32_t)> also) {
    // A register that is not in the file gets no hook, and its copy stays at the reset value.
    if (!regs.HasRegisterAt(offset)) return;
    regs.OnWrite(offset, [this, copy, also](HookContext&, Register& reg, const WriteEvent&) {
      {
        // Classify and Arrived use these copies instead of the registers, so each update takes the
        // lock they hold.
        std::lock_guard<std::mutex> lock(mu_);
        copy[reg.index] = static_cast<uint32_t>(reg.value);
      }
      // The lock's scope has ended, so a callback that enters a method taking mu_ does not
      // deadlock.
      if (also) also(reg.index, static_cast<uint32_t>(reg.value));
    });
  };
  mirror(kEtherTypeFilter, ether_type_, std::move(ether_type_written));
  mirror(kTupleControl, tuple_control_, nullptr);
  mirror(kTuplePort, tuple_port_, nullptr);
  mirror(kRssTable, rss_table_, nullptr);
  mirror(kRssKey, rss_key_, nullptr);
  mirror(kWakeUpFilterControl, &wake_filters_, nullptr);
  if (regs.HasRegisterAt(kWakeUpStatus)) {
    // The causes raised by frames live here, with those set in the register
    // itself (a poke); a write of 1 clears them.
    regs.OnRead(kWakeUpStatus, [this](HookContext&, Register& reg) {
      std::lock_guard<std::mutex> lock(mu_);
      // Bits set in the register itself are merged into the stored causes, so a read shows both.
      wake_status_ |= static_cast<uint32_t>(reg.value);
      reg.value = wake_status_;
    });
    regs.OnWrite(kWakeUpStatus, [this](HookContext&, Register& reg, const WriteEvent& ev) {
      std::lock_guard<std::mutex> lock(mu_);
      // Only bits that are 1 and inside the written part of the register clear a cause.
      wake_status_ &= ~static_cast<uint32_t>(ev.written & ev.mask);
      // The register must follow, or the next read would merge the cleared bits back in.
      reg.value = wake_status_;
    });
  }
}

// Clears the register copies and the wake causes. The faults stay as set, so an injected fault
// lasts across a device reset.
void RxFilterPart::Reset(HookContext&) {
  std::lock_guard<std::mutex> lock(mu_);
  std::fill(std::begin(ether_type_), std::end(ether_type_), 0);
  std::fill(std::begin(tuple_control_), std::end(tuple_control_), 0);
  std::fill(std::begin(tuple_port_), std::end(tuple_port_), 0);
  std::fill(std::begin(rss_table_), std::end(rss_table_), 0);
  std::fill(std::begin(rss_key_), std::end(rss_key_), 0);
  wake_filters_ = 0;
  wake_status_ = 0;
}

void RxFilterPart::SetFaults(const RxFilterFaults& faults) {
  std::lock_guard<std::mutex> lock(mu_);
  faults_ = faults;
  // The atomic copy lets AdmitsUnprogrammed answer without the lock; it must be stored again
  // whenever faults_ changes.
  open_addresses_.store(faults_.open_addresses, std::memory_order_release);
}

uint32_t RxFilterPart::wake_status() const {
  std::lock_guard<std::mutex> lock(mu_);
  return wake_status_;
}

bool RxFilterPart::AdmitsUnprogrammed() const {
  return open_addresses_.load(std::memory_order_acquire);
}

// Works out the queue and the descriptor bits for a frame. Filters run in order of precedence, and
// the first to set steered fixes the queue; RSS and SCTP may still add their bits afterwards.
RxFilterPart::Verdict RxFilterPart::Classify(std::span<const uint8_t> f, uint32_t mrqc,
                                             uint32_t rxcsum) const {
  Verdict v;
  const Layers l = Parse(f);
  if (l.l3 == 0) return v;  // no filter looks at a frame without an IP layer
  std::lock_guard<std::mutex> lock(mu_);
  const uint32_t queue_fault = faults_.wrong_queue ? 1 : 0;
  // EtherType filters.
  for (uint32_t n = 0; z_ && n < kEtherTypeFilters && !v.steered; n++) {
    const uint32_t filter = ether_type_[n];
    if (!(filter & kEtherTypeEnable) || (filter & 0xFFFF) != l.ether_type) continue;
    v.steered = true;
    v.queue = ((filter >> 16) & 0xF) + queue_fault;
    const uint32_t index = (n + (faults_.wrong_index ? 1 : 0)) & 7;
    // The matching filter's number sits from bit 4 up: filter 2 gives 0x8020.
    v.dword0 |= kDescEtherTypeMatch | index << 4;
  }
  // Five-tuple filters: the highest priority of those that match.
  if (tuple_ && !v.steered && l.ipv4 && l.l4 + 4 <= f.size()) {
    // The destination port, two bytes into the transport header. The length check above covers it,
    // as Parse only guarantees the IP header.
    const uint16_t port = Be16(f, l.l4 + 2);
    int best = -1;
    uint32_t best_priority = 0;
    for (uint32_t n = 0; n < kTupleFilters; n++) {
      const uint32_t control = tuple_control_[n];
      const uint32_t port_filter = tuple_port_[n];
      if (!(control & kTupleEnable)) continue;
      const bool protocol = (control & kTupleProtocolBypass) || (control & 0xFF) == l.protocol;
      // The port field holds the port in network byte order.
      const uint16_t filter_port = static_cast<uint16_t>((port_filter & 0xFF) << 8 |
                                                         (port_filter >> 8 & 0xFF));
      // Port 443, 0x01BB, is stored as 0xBB01, so the two bytes are swapped before comparing.
      const bool port_match = (port_filter & kTuplePortBypass) || filter_port == port;
      const uint32_t priority = port_filter >> 29;
      // The comparison is strict, so among filters of equal priority the lowest number stays
      // chosen.
      if (protocol && port_match && (best < 0 || priority > best_priority)) {
        best = static_cast<int>(n);
        best_priority = priority;
      }
    }
    if (best >= 0) {
      v.steered = true;
      v.queue = ((tuple_control_[best] >> 16) & 7) + queue_fault;
    }
  }
  // RSS over the hash types the receive-queue control enables.
  if (aa_ && (mrqc & 7) == 2 && (l.ipv4 || l.ipv6)) {
    // TCP hashing needs the four port bytes; without them the packet falls back to the
    // address-only type, if that is enabled.
    const bool tcp = l.protocol == 6 && l.l4 + 4 <= f.size();
    uint32_t type = 0;
    // The TCP type is preferred and the plain address type comes second. A result of 0 means that
    // no enabled type fits and no hash is reported.
    if (l.ipv4) type = tcp && (mrqc & kMrqcTcpIpv4) ? 1 : (mrqc & kMrqcIpv4) ? 2 : 0;
    if (l.ipv6) type = tcp && (mrqc & kMrqcTcpIpv6) ? 3 : (mrqc & kMrqcIpv6) ? 5 : 0;
    if (type != 0) {
      std::vector<uint8_t> input;
      // The hash input is source then destination address, 8 bytes for IPv4 or 32 for IPv6,
      // followed by both ports for the TCP types.
      const size_t addresses = l.ipv4 ? l.l3 + 12 : l.l3 + 8;
      input.assign(f.begin() + addresses, f.begin() + addresses + (l.ipv4 ? 8 : 32));
      if (type == 1 || type == 3) input.insert(input.end(), f.begin() + l.l4, f.begin() + l.l4 + 4);
      uint32_t hash = ring::ToeplitzHash(rss_key_, input);
      // The flipped bit lies above the seven that pick the table entry, so the reported hash
      // changes but the queue does not.
      if (faults_.wrong_hash) hash ^= 0x100;
      // Changed after the input was built, so only the reported type is wrong, not the hash.
      if (faults_.wrong_type) type = type == 1 ? 2 : 1;
      v.dword0 |= type;
      v.dword1 = hash;
      // A frame already steered by a tuple filter keeps its queue but still carries the hash and
      // type.
      if (!v.steered) {
        // The low seven bits pick one of 128 entries, packed four to a dword: entry 45 is in dword
        // 11, shifted by 8.
        const uint32_t entry = hash & 0x7F;
        v.steered = true;
        v.queue = ((rss_table_[entry / 4] >> (8 * (entry % 4))) & 0xF) + queue_fault;
      }
    }
  }
  // SCTP: recognised, and its CRC-32C checked with the receive offload.
  if (aa_ && l.ipv4 && l.protocol == 132 && l.l4 + 12 <= l.end) {
    v.dword0 |= kDescSctp;
    if (rxcsum & kRxCsumSctp) {
      const std::span<const uint8_t> packet = f.subspan(l.l4, l.end - l.l4);
      // The checksum field starts at byte 8 of the SCTP header and is stored low byte first.
      const uint32_t crc = Crc32c(packet, 8);
      uint32_t stored = 0;
      for (int b = 0; b < 4; b++) stored |= static_cast<uint32_t>(packet[8 + b]) << (8 * b);
      bool bad = stored != crc;
      if (faults_.bad_crc_unflagged) bad = false;
      // Applied last, so with both faults on the frame is flagged.
      if (faults_.good_crc_flagged) bad = true;
      v.dword2 |= kDescL4Checked | (bad ? kDescL4Error : 0);
    }
  }
  // Brings the shifted queue back into range: queue 15 with the fault becomes 0.
  v.queue %= 16;
  return v;
}

// Latches the wake-up causes of an arriving frame; they add up until software writes them clear.
void RxFilterPart::Arrived(std::span<const uint8_t> f, bool exact, const uint8_t station[6]) {
  if (!aa_ || f.size() < 14) return;
  std::lock_guard<std::mutex> lock(mu_);
  uint32_t causes = faults_.extra_wake_causes;
  const uint8_t* dst = f.data();
  // Tested before the group bit, since a broadcast address has that bit set too. At most one of
  // these three address causes is raised.
  if (IsBroadcast(dst)) {
    causes |= kWakeBroadcast;
  } else if (dst[0] & 1) {
    causes |= kWakeMulticast;
  } else if (exact) {
    causes |= kWakeExact;
  }
  // The pattern search only matters when the filters select it.
  if ((wake_filters_ & kWakeMagic) && IsMagic(f, station)) causes |= kWakeMagic;
  // Causes count only when their filter is enabled, except the injected ones, which get through
  // regardless.
  wake_status_ |= causes & (wake_filters_ | faults_.extra_wake_causes);
}

// Inserts a four-byte tag naming the sending queue, provided the extended control bit, both low
// control bits and the expected EtherType are all set.
void RxFilterPart::TagSent(HookContext& ctx, std::vector<uint8_t>& f, uint32_t q) const {
  if (!z_ || f.size() < 14) return;
  const bool on = (ctx.Get(ctrl_ext_, kCtrlExt) & kCtrlExtBcn) &&
                  (ctx.Get(bcn_control_, kBcnControl) & 3) == 3 &&
                  (ctx.Get(bcn_ether_type_, kBcnEtherType) >> 16) == kCongestionEtherType;
  if (!on) return;
  std::lock_guard<std::mutex> lock(mu_);
  if (faults_.no_cm_tag) return;
  const bool tagged = f.size() >= 18 && Be16(f, 12) == 0x8100;
  // The tag goes right behind the two MAC addresses, or behind one VLAN tag if the frame starts
  // with it.
  const size_t at = (tagged ? 16 : 12) + (faults_.cm_tag_shifted ? 1 : 0);
  // The last byte is the inverted queue number: queue 3 gives 0xFC.
  const uint8_t tag[4] = {0x88, 0x86, 0x00, static_cast<uint8_t>(~q)};
  f.insert(f.begin() + static_cast<std::ptrdiff_t>(at), tag, tag + 4);
}

}  // namespace sim::ambri

namespace sim::ambri {

void RxFilterPart::AddFaults(FaultRegistry& faults) {
  // The member pointer lets one helper serve each on/off fault. The callback captures it by value,
  // because it runs after this function has returned.
  const auto flag = [&](const char* name, const char* what, bool RxFilterFaults::*field) {
    faults.AddFlag(std::string("rxfilter.") + name, what, [this, field](bool on) {
      std::lock_guard<std::mutex> lock(mu_);
      faults_.*field = on;
      // Refreshed for whichever flag changed, so the atomic copy never lags behind faults_.
      open_addresses_.store(faults_.open_addresses, std::memory_order_release);
    });
  };
  flag("wrong_queue", "a steered frame lands one queue further", &RxFilterFaults::wrong_queue);
  flag("wrong_index", "the EtherType match shows the next filter", &RxFilterFaults::wrong_index);
  flag("no_cm_tag", "no CM tag is inserted", &RxFilterFaults::no_cm_tag);
  flag("cm_tag_shifted", "the CM tag lands one byte later", &RxFilterFaults::cm_tag_shifted);
  flag("wrong_hash", "the RSS hash is off", &RxFilterFaults::wrong_hash);
  flag("wrong_type", "the RSS type is off", &RxFilterFaults::wrong_type);
  flag("bad_crc_unflagged", "a bad frame check goes unflagged", &RxFilterFaults::bad_crc_unflagged);
  flag("good_crc_flagged", "a good frame check is flagged", &RxFilterFaults::good_crc_flagged);
  flag("open_addresses", "unprogrammed addresses let through", &RxFilterFaults::open_addresses);
  faults.Add("rxfilter.extra_wake_causes", "wake-up causes raised whatever the frame (bits)",
             [this](uint64_t bits) {
               std::lock_guard<std::mutex> lock(mu_);
               faults_.extra_wake_causes = static_cast<uint32_t>(bits);
             });
}

}  // namespace sim::ambri
