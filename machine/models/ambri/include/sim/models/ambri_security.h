// The security engines of the Ambri model: Macshield link-layer protection
// (the groups of NAL MAC types 52, 53, 54 and 62) and IPsec for IPv4 (NAL
// MAC type 62), a part of AmbriDevice whose transforms the DMA engine
// applies to the frames it sends and receives.
//
// Registers (absent on the other groups; unlisted ones read back what was
// written):
//   0xB004    Macshield transmit control: bits 0-1 transmit mode (0 off,
//             1 integrity only, 2 and 3 encrypted), bit 5 carry the channel
//             identifier
//   0xB008/0xB00C  transmit channel identifier: MAC bytes 0-3, bytes 4-5
//             (bits 16-31 of 0xB00C the port number)
//   0xB020-0xB02C  transmit key; 0xB350-0xB35C receive key
//   0xB304    receive control: bits 2-3 validation mode (0: receive engine
//             off)
//   0xB3D0/0xB3E0  receive channel identifier (0xB3E0 bits 16-31 the port
//             number)
//   0xB010, 0xB018, 0xB01C, 0xB310, 0xB314, 0xB330  further settings, kept
//   0xB430    IPsec control: bit 0 transmit, bit 1 receive; a write of bit 2
//             empties the receive SA table (it reads 0)
//   0xB450    transmit SA index (bits 0-7): a write loads that SA's salt
//             and key into 0xB454 and 0xB460-0xB46C, and writes of those
//             store into it (256 transmit SAs)
//   0xB404, 0xB40C, 0xB410-0xB41C, 0xB420-0xB42C  the receive entry being
//             staged: salt, SPI, key, address words (as the frame carries
//             them, network byte order read as little-endian dwords)
//   0xB408    receive table control: bits 2-4 the entry's flags (ESP,
//             encrypted, IPv6), bits 8-16 entries in use (read-only), bit 30
//             a write command: set, the staged entry is added at the next
//             free index; clear after a search, the searched entry is
//             invalidated; bit 31 busy for kSaWriteNs after each command
//   0xB400    receive search: a write with bit 31 loads entry bits 0-7's
//             salt and key into 0xB404 and 0xB410-0xB41C and selects it
//
// Frames (a deterministic stand-in for the ciphers, not real cryptography:
// the integrity value is a keyed 128-bit hash, encryption an XOR with a
// keyed stream, both documented in ambri_security.cpp):
//   transmit  a frame whose data descriptor asks for Macshield (dword 2
//             0x40000 on AmbriZ, 0x10000000 on the other groups) while the
//             transmit mode is not 0 gets the security tag (EtherType
//             0x88E5, flags, packet number, the channel identifier when bit
//             5 is set) after its addresses, the rest encrypted (modes 2, 3)
//             and a 16-byte integrity value appended. A frame whose data
//             descriptor asks for IPsec (dword 3 0x400) with transmit IPsec
//             on is protected with the transmit SA its context descriptor
//             names (dword 1 bits 0-7; dword 2 0x2000 ESP, 0x4000
//             encrypted): AH gets its integrity value (the last 16 bytes of
//             the AH header) over the IP packet; ESP gets the payload after
//             its 16-byte header encrypted and the last 16 bytes of the IP
//             packet set to the integrity value. Segments of a segmented
//             frame are protected one by one: segment k's sequence number
//             and the 8-byte value after it (big-endian) are the frame's
//             + k, and its IPv4 header checksum covers the IPv4 header
//             alone.
//   receive   with the receive validation mode set, a tagged frame whose
//             channel identifier matches and whose integrity value checks
//             with the receive key is stored untagged and decrypted with
//             "processed" (AmbriZ: completed dword 2 bit 17; the others:
//             dword 0 bit 24); a failed check keeps the frame and adds an
//             error (bit 27, or dword 0 bit 29; a foreign channel bit 28, or
//             bit 30). With receive IPsec on, an AH or ESP frame over IPv4
//             whose destination and SPI name a valid receive entry of its
//             kind is checked with the entry's key and salt and an ESP
//             payload decrypted (the integrity value stays): dword 2 bit 17
//             and dword 0 0x1000 (AH) or 0x2000 (ESP), bit 27 when the check
//             fails. Frames without a matching entry get no security bits.
//
// Faults: the transmit engine uses the SA after the one named; the
// receive side reports no security bits (it still strips and decrypts);
// the receive table stays busy.
//
// Locking: the register hooks run under the register file's lock; the
// receive side is asked from the DMA engine's receive lock (a peer's
// transmit may deliver), so everything the receive transform needs is kept
// here under the part's own leaf lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim::ambri {

inline constexpr uint32_t kMsTxControl = 0xB004;
inline constexpr uint32_t kMsTxSciLow = 0xB008;
inline constexpr uint32_t kMsTxSciHigh = 0xB00C;
inline constexpr uint32_t kMsTxKey = 0xB020;
inline constexpr uint32_t kMsRxControl = 0xB304;
inline constexpr uint32_t kMsRxKey = 0xB350;
inline constexpr uint32_t kMsRxSciLow = 0xB3D0;
inline constexpr uint32_t kMsRxSciHigh = 0xB3E0;
inline constexpr uint32_t kIpsRxSearch = 0xB400;
inline constexpr uint32_t kIpsRxSalt = 0xB404;
inline constexpr uint32_t kIpsRxControl = 0xB408;
inline constexpr uint32_t kIpsRxSpi = 0xB40C;
inline constexpr uint32_t kIpsRxKey = 0xB410;
inline constexpr uint32_t kIpsRxAddress = 0xB420;
inline constexpr uint32_t kIpsControl = 0xB430;
inline constexpr uint32_t kIpsTxIndex = 0xB450;
inline constexpr uint32_t kIpsTxSalt = 0xB454;
inline constexpr uint32_t kIpsTxKey = 0xB460;
inline constexpr uint32_t kIpsSaCount = 256;
inline constexpr uint64_t kSaWriteNs = 2'000;  // the receive table is busy this long
inline constexpr uint16_t kMacshieldEtherType = 0x88E5;

class SecurityPart : public ModelPart {
 public:
  std::string_view Name() const override { return "security"; }
  void AddFaults(FaultRegistry& faults) override;
  // What a transmit descriptor asked of the engines for one frame.
  struct TxRequest {
    bool macshield = false;
    bool ipsec = false;
    uint8_t context[16] = {};  // the queue's last context descriptor
    int segment = -1;          // the segment's number in a segmented frame, -1 none
  };
  // The completed descriptor's security bits of one received frame.
  struct RxBits {
    uint32_t dword0 = 0, dword2 = 0;
  };

  explicit SecurityPart(uint16_t device_id);

  bool has_macshield() const { return macshield_; }
  bool has_ipsec() const { return ipsec_; }
  // Whether a data descriptor asks for Macshield (dword 2) or IPsec (dword 3).
  bool WantsMacshield(uint32_t dword2) const;
  bool WantsIpSec(uint32_t dword3) const { return ipsec_ && (dword3 & 0x400) != 0; }

  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  // A device reset: the tables empty with the registers.
  void Reset(HookContext& ctx) override;

  // Transmit (under the register file's lock): the protected form of frame
  // in out; false when nothing applies (send frame as it is).
  bool Transmit(HookContext& ctx, std::span<const uint8_t> frame, const TxRequest& request,
                std::vector<uint8_t>& out);
  // Receive (any thread): the stored form of frame in out and the bits to
  // report; false when the frame is not a security frame of an enabled
  // engine (out untouched, no bits).
  bool Receive(std::span<const uint8_t> frame, std::vector<uint8_t>& out, RxBits& bits);

  // The receive table as the engine holds it, for tests.
  struct RxEntry {
    bool valid = false;
    uint32_t salt = 0, spi = 0, flags = 0;
    std::array<uint32_t, 4> key{}, address{};
  };
  std::vector<RxEntry> receive_table() const;
  uint32_t receive_entries_used() const;

 private:
  // Faults (named in AddFaults).
  void SetWrongTransmitSa(bool on) { wrong_sa_.store(on); }
  void SetDropSecurityStatus(bool on) { drop_status_.store(on); }
  void SetSaTableBusyForever(bool on) { busy_forever_.store(on); }

  struct TxSa {
    uint32_t salt = 0;
    std::array<uint32_t, 4> key{};
  };
  bool TransmitIpSec(std::vector<uint8_t>& f, const TxRequest& request);
  bool ReceiveIpSecLocked(std::vector<uint8_t>& f, RxBits& bits) const;
  bool ReceiveMacshieldLocked(std::vector<uint8_t>& f, RxBits& bits) const;

  const bool macshield_;
  const bool ipsec_;
  const bool advanced_;  // AmbriZ: the status in dword 2; else dword 0
  std::atomic<bool> wrong_sa_{false}, drop_status_{false}, busy_forever_{false};

  mutable std::mutex mu_;
  // Transmit side (written by register hooks, read by Transmit).
  TxSa tx_sa_[kIpsSaCount];
  uint32_t tx_index_ = 0;
  bool ipsec_tx_on_ = false;
  uint32_t packet_number_ = 0;
  // Receive side.
  RxEntry rx_[kIpsSaCount];
  uint32_t rx_used_ = 0;
  int rx_selected_ = -1;  // the entry the last search loaded
  uint64_t busy_until_ns_ = 0;
  // Written under mu_; read without it too, so a frame asks nothing of the
  // lock while neither receive check is on.
  std::atomic<bool> ipsec_rx_on_{false};
  std::atomic<uint32_t> ms_rx_mode_{0};
  std::array<uint32_t, 4> ms_rx_key_{};
  uint32_t ms_rx_sci_low_ = 0, ms_rx_sci_high_ = 0;
};

}  // namespace sim::ambri
