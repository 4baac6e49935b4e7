// The security engines' stand-in transforms on frames, shared by the
// families' models (documented stand-ins, not real cryptography):
//
// - The integrity value is four 32-bit lanes, each seeded from the key, the
//   salt (an IPsec SA's salt, or the Macshield packet number) and the lane
//   number, run as an FNV-1a walk over the covered bytes and mixed with the
//   next key word.
// - Encryption XORs each dword-sized block with a mix of a key word, the
//   salt and the block's sequence position; the same call decrypts.
//
// Macshield frames: destination and source, the tag (EtherType 0x88E5,
// flags byte: 0x20 SCI present, 0x08 encrypted; packet number big-endian
// in bytes 4-7 of the tag), the 8-byte SCI when present, the rest of the
// frame (encrypted from its EtherType on) and the integrity value of all
// before it. IPsec (IPv4): AH's integrity value is its header's last 16
// bytes, over the IP packet with that field zeroed; ESP (SPI, sequence
// number, 8-byte IV) ends with a 16-byte integrity value over the ESP
// header and payload, the payload encrypted under the sequence number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim::security {

using Key = std::array<uint32_t, 4>;
using Sci = std::array<uint8_t, 8>;

inline constexpr size_t kIcvBytes = 16;
inline constexpr size_t kEspHeaderBytes = 16;  // SPI, sequence number, 8-byte IV
inline constexpr uint16_t kMacshieldEtherType = 0x88E5;
inline constexpr uint8_t kProtoEsp = 50, kProtoAh = 51;

std::array<uint8_t, kIcvBytes> Icv(const Key& key, uint32_t salt, std::span<const uint8_t> data);
void Crypt(const Key& key, uint32_t salt, uint32_t sequence, std::span<uint8_t> data);

// The IPv4 packet of a frame from l3: header length, protocol, end.
struct Ipv4 {
  size_t l3 = 0, ihl = 0, end = 0;
  uint8_t protocol = 0;
};
bool ParseIpv4(std::span<const uint8_t> frame, size_t l3, Ipv4& ip);

// What a check of a received frame found.
enum class Verdict {
  kNotSecured,  // not a frame of this engine: left as it is
  kGood,        // checked (and decrypted)
  kForeign,     // Macshield: another sender's SCI
  kAuthFailed,  // the integrity value does not match
};

// Macshield: wraps the frame in place (sci null: none carried).
void MacshieldSeal(std::vector<uint8_t>& frame, const Key& key, uint32_t packet_number,
                   const Sci* sci, bool encrypt);
// Checks a Macshield frame against the receive key and expected SCI; a good
// frame is unwrapped (and decrypted) in place, any other left as it is.
Verdict MacshieldOpen(std::vector<uint8_t>& frame, const Key& key, const Sci& expected);

// IPsec transmit on the IPv4 packet at ip: AH's integrity value, or ESP's
// encryption (when asked) and integrity value. Segment k of a segmented
// frame (segment >= 0) first has its sequence number and IV advanced by k
// and its header checksum redone. False when the packet is not of the
// kind asked for or has no room for the fields.
bool IpSecSeal(std::vector<uint8_t>& frame, const Ipv4& ip, const Key& key, uint32_t salt,
               bool esp, bool encrypt, int segment);

// The fields of a received IPv4 AH or ESP frame (after one optional VLAN
// tag) a receive SA is looked up by: the destination address and the SPI,
// both as they lie in the frame, loaded little-endian.
struct IpSecHeader {
  Ipv4 ip;
  bool esp = false;
  uint32_t destination = 0, spi = 0;
};
bool ParseIpSec(std::span<const uint8_t> frame, IpSecHeader& header);
// Checks the frame of a found SA: AH's or ESP's integrity value, and the
// ESP payload decrypted in place when the SA encrypts (kGood or kAuthFailed).
Verdict IpSecOpen(std::vector<uint8_t>& frame, const IpSecHeader& header, const Key& key,
                  uint32_t salt, bool encrypted);

}  // namespace sim::security
