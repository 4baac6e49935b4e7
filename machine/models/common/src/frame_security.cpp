// The security stand-in transforms (see frame_security.h).
#include "sim/models/frame_security.h"

#include <algorithm>
#include <cstring>

namespace sim::security {
namespace {

constexpr uint8_t kTagSci = 0x20, kTagEncrypted = 0x08;

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t Be16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Each step can be inverted, so different inputs give different outputs.
uint32_t Mix(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

// The AH header's integrity value: its last 16 bytes. 0: no room.
size_t AhIcvOffset(std::span<const uint8_t> f, const Ipv4& ip) {
  const size_t ah = ip.l3 + ip.ihl;
  if (ah + 2 > ip.end) return 0;
  // The length byte counts 32-bit words less two: 5 gives (5 + 2) * 4 = 28 bytes, just the 12
  // fixed bytes and the 16-byte integrity value.
  const size_t length = (f[ah + 1] + 2u) * 4u;
  if (length < 12 + kIcvBytes || ah + length > ip.end) return 0;
  return ah + length - kIcvBytes;
}

// Takes the frame by value so that zeroing the integrity field touches only the copy. Sealing and
// opening both hash with that field zeroed, over the IP header up to ip.end.
std::array<uint8_t, kIcvBytes> AhIcv(const Key& key, uint32_t salt, std::vector<uint8_t> f,
                                     const Ipv4& ip, size_t icv_at) {
  std::fill(f.begin() + icv_at, f.begin() + icv_at + kIcvBytes, 0);
  return Icv(key, salt, std::span<const uint8_t>(f).subspan(ip.l3, ip.end - ip.l3));
}

// Segment k of a segmented AH or ESP frame: its sequence number and the
// 8-byte value after it advance by k, and the IPv4 header checksum is that
// of the header alone (the context's IP length spans the IPsec header).
void NumberSegment(std::vector<uint8_t>& f, const Ipv4& ip, uint32_t k) {
  const size_t header = ip.l3 + ip.ihl;
  // The sequence number sits 8 bytes into an AH header and 4 into an ESP header.
  const size_t sequence = header + (ip.protocol == kProtoAh ? 8 : 4);
  if (sequence + 12 > ip.end) return;
  PutBe32(&f[sequence], Be32(&f[sequence]) + k);
  uint64_t value = 0;
  // Read and written back as one big-endian number so that carries cross bytes: an ending of 00 FF
  // plus 1 becomes 01 00.
  for (int i = 0; i < 8; i++) value = value << 8 | f[sequence + 4 + i];
  value += k;
  for (int i = 7; i >= 0; i--, value >>= 8) f[sequence + 4 + i] = static_cast<uint8_t>(value);
  f[ip.l3 + 10] = f[ip.l3 + 11] = 0;
  uint32_t sum = 0;
  for (size_t i = 0; i < ip.ihl; i += 2) sum += Be16(&f[ip.l3 + i]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  f[ip.l3 + 10] = static_cast<uint8_t>(~sum >> 8);
  f[ip.l3 + 11] = static_cast<uint8_t>(~sum);
}

}  // namespace

// Four lanes each hash all the data, starting from their own key word and finishing with the next
// one (lane 3 wraps to word 0), and each fills 4 of the 16 bytes. Equal inputs give equal output,
// which lets the opening side check by recomputing.
std::array<uint8_t, kIcvBytes> Icv(const Key& key, uint32_t salt, std::span<const uint8_t> data) {
  std::array<uint8_t, kIcvBytes> out{};
  for (uint32_t lane = 0; lane < 4; lane++) {
    uint32_t h = Mix(key[lane] ^ salt ^ (lane + 1) * 0x9E3779B9u);
    for (uint8_t b : data) h = (h ^ b) * 0x01000193u;
    h = Mix(h ^ key[(lane + 1) & 3]);
    std::memcpy(&out[4 * lane], &h, 4);
  }
  return out;
}

// XORs the data with a key stream, so the same call with the same key, salt and sequence both
// encrypts and decrypts. One stream word serves four bytes: byte 5 uses bits 8-15 of block 1.
void Crypt(const Key& key, uint32_t salt, uint32_t sequence, std::span<uint8_t> data) {
  uint32_t stream = 0;
  for (size_t i = 0; i < data.size(); i++) {
    if (i % 4 == 0) {
      const uint32_t block = static_cast<uint32_t>(i / 4);
      stream = Mix(key[block & 3] ^ salt ^ Mix(sequence + block));
    }
    data[i] ^= static_cast<uint8_t>(stream >> (8 * (i % 4)));
  }
}

// Takes the end from the IP total length, cut to the frame, so Ethernet padding stays out: a
// 60-byte frame with l3 at 14 and a total length of 40 ends at 54. A header with nothing after it
// returns false, by which time ip has been written.
bool ParseIpv4(std::span<const uint8_t> f, size_t l3, Ipv4& ip) {
  if (f.size() < l3 + 20 || (f[l3] >> 4) != 4) return false;
  ip.l3 = l3;
  ip.ihl = (f[l3] & 0xFu) * 4u;
  ip.protocol = f[l3 + 9];
  ip.end = l3 + std::min<size_t>(Be16(&f[l3 + 2]), f.size() - l3);
  return ip.ihl >= 20 && ip.end > l3 + ip.ihl;
}

// ---- Macshield ----

void MacshieldSeal(std::vector<uint8_t>& out, const Key& key, uint32_t pn, const Sci* sci,
                   bool encrypt) {
  // The frame must hold at least the 12 address bytes. The result is addresses, 8-byte tag,
  // optional 8-byte SCI, the rest of the frame and the integrity value: 60 bytes become 92 with an
  // SCI.
  std::vector<uint8_t> f(out.begin(), out.begin() + 12);
  const uint8_t tag[8] = {kMacshieldEtherType >> 8,
                          kMacshieldEtherType & 0xFF,
                          static_cast<uint8_t>((sci ? kTagSci : 0) | (encrypt ? kTagEncrypted : 0)),
                          0,
                          0,
                          0,
                          0,
                          0};
  f.insert(f.end(), tag, tag + 8);
  PutBe32(&f[16], pn);
  if (sci) f.insert(f.end(), sci->begin(), sci->end());
  const size_t data_at = f.size();
  f.insert(f.end(), out.begin() + 12, out.end());
  if (encrypt) Crypt(key, pn, pn, std::span<uint8_t>(f).subspan(data_at));
  // Computed after encryption, over everything so far, so MacshieldOpen can verify before it
  // decrypts.
  const auto icv = Icv(key, pn, f);
  f.insert(f.end(), icv.begin(), icv.end());
  out = std::move(f);
}

// The frame is replaced only on kGood; every other verdict leaves it as it came.
Verdict MacshieldOpen(std::vector<uint8_t>& f, const Key& key, const Sci& expected) {
  if (f.size() < 14 || Be16(&f[12]) != kMacshieldEtherType) return Verdict::kNotSecured;
  const uint8_t flags = f[14];
  const size_t tag = (flags & kTagSci) ? 16 : 8;
  // The 2 is the inner EtherType, so the shortest accepted frame without an SCI is 12 + 8 + 2 + 16
  // = 38 bytes. This check also covers the reads of the SCI and packet number below.
  if (f.size() < 12 + tag + 2 + kIcvBytes) return Verdict::kNotSecured;
  if ((flags & kTagSci) && std::memcmp(&f[20], expected.data(), 8) != 0) return Verdict::kForeign;
  const uint32_t pn = Be32(&f[16]);
  const size_t icv_at = f.size() - kIcvBytes;
  const auto icv = Icv(key, pn, std::span<const uint8_t>(f).first(icv_at));
  if (!std::equal(icv.begin(), icv.end(), f.begin() + icv_at)) return Verdict::kAuthFailed;
  std::vector<uint8_t> plain(f.begin(), f.begin() + 12);
  plain.insert(plain.end(), f.begin() + 12 + tag, f.begin() + icv_at);
  if (flags & kTagEncrypted) Crypt(key, pn, pn, std::span<uint8_t>(plain).subspan(12));
  f = std::move(plain);
  return Verdict::kGood;
}

// ---- IPsec ----

bool IpSecSeal(std::vector<uint8_t>& f, const Ipv4& ip, const Key& key, uint32_t salt, bool esp,
               bool encrypt, int segment) {
  // A negative segment means the frame is not segmented. Numbering must come first, because the
  // encryption and the integrity value both depend on the sequence number.
  if (segment >= 0) NumberSegment(f, ip, static_cast<uint32_t>(segment));
  if (!esp) {
    if (ip.protocol != kProtoAh) return false;
    const size_t icv_at = AhIcvOffset(f, ip);
    if (icv_at == 0) return false;
    const auto icv = AhIcv(key, salt, f, ip, icv_at);
    std::copy(icv.begin(), icv.end(), f.begin() + icv_at);
    return true;
  }
  const size_t header = ip.l3 + ip.ihl;
  if (ip.protocol != kProtoEsp || header + kEspHeaderBytes + kIcvBytes > ip.end) return false;
  // The integrity value overwrites the last 16 bytes of the IP packet; the frame does not grow, so
  // it must arrive with that room included.
  const size_t icv_at = ip.end - kIcvBytes;
  std::span<uint8_t> payload(f.data() + header + kEspHeaderBytes,
                             icv_at - header - kEspHeaderBytes);
  if (encrypt) Crypt(key, salt, Be32(&f[header + 4]), payload);
  // Covers the ESP header and the payload as sent, but not the IP header, which AH does cover.
  const auto icv = Icv(key, salt, std::span<const uint8_t>(f).subspan(header, icv_at - header));
  std::copy(icv.begin(), icv.end(), f.begin() + icv_at);
  return true;
}

bool ParseIpSec(std::span<const uint8_t> f, IpSecHeader& h) {
  if (f.size() < 14) return false;
  size_t l3 = 14;
  // One VLAN tag moves the IP header from 14 to 18; the EtherType is then read from the two bytes
  // before it.
  if (f.size() >= 18 && Be16(&f[12]) == 0x8100) l3 = 18;
  if (Be16(&f[l3 - 2]) != 0x0800 || !ParseIpv4(f, l3, h.ip)) return false;
  h.esp = h.ip.protocol == kProtoEsp;
  if (!h.esp && h.ip.protocol != kProtoAh) return false;
  const size_t header = h.ip.l3 + h.ip.ihl;
  const size_t spi_at = h.esp ? header : header + 4;
  if (spi_at + 4 > h.ip.end) return false;
  // The address and the SPI are loaded as they lie in the frame, without a byte swap, so values
  // compared with them need the same byte order.
  h.destination = Load32(&f[l3 + 16]);
  h.spi = Load32(&f[spi_at]);
  return true;
}

// h must come from ParseIpSec on this same frame, as its offsets are used unchecked. Headers and
// integrity value stay in place, and the frame changes only when an encrypted ESP payload passes
// the check and is decrypted.
Verdict IpSecOpen(std::vector<uint8_t>& f, const IpSecHeader& h, const Key& key, uint32_t salt,
                  bool encrypted) {
  const Ipv4& ip = h.ip;
  if (!h.esp) {
    const size_t icv_at = AhIcvOffset(f, ip);
    if (icv_at == 0) return Verdict::kAuthFailed;
    const auto icv = AhIcv(key, salt, f, ip, icv_at);
    return std::equal(icv.begin(), icv.end(), f.begin() + icv_at) ? Verdict::kGood
                                                                    : Verdict::kAuthFailed;
  }
  const size_t header = ip.l3 + ip.ihl;
  if (header + kEspHeaderBytes + kIcvBytes > ip.end) return Verdict::kAuthFailed;
  const size_t icv_at = ip.end - kIcvBytes;
  const auto icv = Icv(key, salt, std::span<const uint8_t>(f).subspan(header, icv_at - header));
  if (!std::equal(icv.begin(), icv.end(), f.begin() + icv_at)) return Verdict::kAuthFailed;
  if (encrypted) {
    Crypt(key, salt, Be32(&f[header + 4]),
          std::span<uint8_t>(f.data() + header + kEspHeaderBytes, icv_at - header - kEspHeaderBytes));
  }
  return Verdict::kGood;
}

}  // namespace sim::security
