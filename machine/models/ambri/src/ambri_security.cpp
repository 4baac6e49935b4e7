// The Macshield and IPsec engines of the Ambri model (see ambri_security.h).
//
// The stand-in transforms: the integrity value is four 32-bit lanes, each
// seeded from the key, the salt (the SA's salt, or the Macshield packet
// number) and the lane number, run as an FNV-1a walk over the covered bytes
// and mixed with the next key word; encryption XORs each dword-sized block
// with a mix of a key word, the salt and the block's sequence position.
#include "sim/models/ambri_security.h"

#include <algorithm>
#include <cstring>

#include "naldevids.h"

namespace sim::ambri {
namespace {

// Hardware-code MAC types of the groups with the engines: AmbriQ, AmbriR,
// AmbriS (NAL MAC types 52 to 54) Macshield; AmbriZ (62) both.
constexpr unsigned kTypeAmbriQ = 21, kTypeAmbriS = 23, kTypeAmbriZ = 30;

constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint32_t kMsCarriesSci = 0x20;
constexpr uint8_t kTagSci = 0x20, kTagEncrypted = 0x08;
constexpr uint32_t kIpsTxOn = 0x1, kIpsRxOn = 0x2, kIpsClearTables = 0x4;
constexpr uint32_t kRxWrite = 1u << 30, kRxBusy = 1u << 31, kSearchGo = 1u << 31;
constexpr uint32_t kRxFlagsMask = 0x1C;
constexpr uint32_t kRxEsp = 0x04, kRxEncrypted = 0x08;
constexpr uint32_t kCtxEsp = 0x2000, kCtxEncrypted = 0x4000;
constexpr uint8_t kProtoEsp = 50, kProtoAh = 51;
constexpr size_t kIcvBytes = 16;
constexpr size_t kEspHeaderBytes = 16;  // SPI, sequence number, 8-byte IV

// Completed descriptor bits.
constexpr uint32_t kSecProcessed = 1u << 17, kSecAuthFailed = 1u << 27, kSecForeign = 1u << 28;
constexpr uint32_t kMsProcessedOld = 1u << 24, kMsAuthFailedOld = 1u << 29,
                   kMsForeignOld = 1u << 30;
constexpr uint32_t kPacketAh = 0x1000, kPacketEsp = 0x2000;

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

uint32_t Mix(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

using Key = std::array<uint32_t, 4>;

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

// Symmetric: the same call encrypts and decrypts.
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

// The IPv4 packet of a frame from l3: header length, protocol, end.
struct Ipv4 {
  size_t l3 = 0, ihl = 0, end = 0;
  uint8_t protocol = 0;
};
bool ParseIpv4(std::span<const uint8_t> f, size_t l3, Ipv4& ip) {
  if (f.size() < l3 + 20 || (f[l3] >> 4) != 4) return false;
  ip.l3 = l3;
  ip.ihl = (f[l3] & 0xFu) * 4u;
  ip.protocol = f[l3 + 9];
  ip.end = l3 + std::min<size_t>(Be16(&f[l3 + 2]), f.size() - l3);
  return ip.ihl >= 20 && ip.end > l3 + ip.ihl;
}

// The AH header's integrity value: its last 16 bytes. 0: no room.
size_t AhIcvOffset(std::span<const uint8_t> f, const Ipv4& ip) {
  const size_t ah = ip.l3 + ip.ihl;
  if (ah + 2 > ip.end) return 0;
  const size_t length = (f[ah + 1] + 2u) * 4u;
  if (length < 12 + kIcvBytes || ah + length > ip.end) return 0;
  return ah + length - kIcvBytes;
}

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
  const size_t sequence = header + (ip.protocol == kProtoAh ? 8 : 4);
  if (sequence + 12 > ip.end) return;
  PutBe32(&f[sequence], Be32(&f[sequence]) + k);
  uint64_t value = 0;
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

SecurityPart::SecurityPart(uint16_t device_id)
    : macshield_([device_id] {
        const unsigned type = nalids::AmbriMacTypeOf(device_id);
        return (type >= kTypeAmbriQ && type <= kTypeAmbriS) || type == kTypeAmbriZ;
      }()),
      ipsec_(nalids::AmbriMacTypeOf(device_id) == kTypeAmbriZ),
      advanced_(ipsec_) {}

bool SecurityPart::WantsMacshield(uint32_t dword2) const {
  if (!macshield_) return false;
  return (dword2 & (advanced_ ? 0x40000u : 0x10000000u)) != 0;
}

void SecurityPart::AddRows(std::vector<RegisterSpec>& rows) const {
  if (macshield_) {
    static constexpr RegisterSpec kMacshieldRows[] = {
        {.offset = kMsTxControl, .name = "MS_TX_CTRL", .writable = kAll},
        {.offset = kMsTxSciLow, .name = "MS_TX_SCI_LOW", .writable = kAll},
        {.offset = kMsTxSciHigh, .name = "MS_TX_SCI_HIGH", .writable = kAll},
        {.offset = 0xB010, .name = "MS_TX_SA_CTRL", .writable = kAll},
        {.offset = 0xB018, .name = "MS_TX_WORD", .writable = kAll, .count = 2},
        {.offset = kMsTxKey, .name = "MS_TX_KEY", .writable = kAll, .count = 4},
        {.offset = kMsRxControl, .name = "MS_RX_CTRL", .writable = kAll},
        {.offset = 0xB310, .name = "MS_RX_SA_CTRL", .writable = kAll},
        {.offset = 0xB314, .name = "MS_RX_SA_WORD", .writable = kAll},
        {.offset = 0xB330, .name = "MS_RX_PN", .writable = kAll},
        {.offset = kMsRxKey, .name = "MS_RX_KEY", .writable = kAll, .count = 4},
        {.offset = kMsRxSciLow, .name = "MS_RX_SCI_LOW", .writable = kAll},
        {.offset = kMsRxSciHigh, .name = "MS_RX_SCI_HIGH", .writable = kAll},
    };
    rows.insert(rows.end(), std::begin(kMacshieldRows), std::end(kMacshieldRows));
  }
  if (ipsec_) {
    static constexpr RegisterSpec kIpSecRows[] = {
        {.offset = kIpsRxSearch, .name = "IPS_RX_SEARCH", .writable = 0xFF},
        {.offset = kIpsRxSalt, .name = "IPS_RX_SALT", .writable = kAll},
        {.offset = kIpsRxControl, .name = "IPS_RX_CTRL", .writable = kRxFlagsMask},
        {.offset = kIpsRxSpi, .name = "IPS_RX_SPI", .writable = kAll},
        {.offset = kIpsRxKey, .name = "IPS_RX_KEY", .writable = kAll, .count = 4},
        {.offset = kIpsRxAddress, .name = "IPS_RX_ADDR", .writable = kAll, .count = 4},
        {.offset = kIpsControl, .name = "IPS_CTRL", .writable = kIpsTxOn | kIpsRxOn},
        {.offset = kIpsTxIndex, .name = "IPS_TX_INDEX", .writable = 0xFF},
        {.offset = kIpsTxSalt, .name = "IPS_TX_SALT", .writable = kAll},
        {.offset = kIpsTxKey, .name = "IPS_TX_KEY", .writable = kAll, .count = 4},
    };
    rows.insert(rows.end(), std::begin(kIpSecRows), std::end(kIpSecRows));
  }
}

void SecurityPart::AddHooks(RegisterFile& r) {
  if (macshield_) {
    r.OnWrite(kMsRxControl, [this](HookContext&, Register& reg, const WriteEvent&) {
      std::lock_guard<std::mutex> lock(mu_);
      ms_rx_mode_ = static_cast<uint32_t>(reg.value >> 2) & 3;
    });
    r.OnWrite(kMsRxKey, [this](HookContext&, Register& reg, const WriteEvent&) {
      std::lock_guard<std::mutex> lock(mu_);
      ms_rx_key_[reg.index] = static_cast<uint32_t>(reg.value);
    });
    r.OnWrite(kMsRxSciLow, [this](HookContext&, Register& reg, const WriteEvent&) {
      std::lock_guard<std::mutex> lock(mu_);
      ms_rx_sci_low_ = static_cast<uint32_t>(reg.value);
    });
    r.OnWrite(kMsRxSciHigh, [this](HookContext&, Register& reg, const WriteEvent&) {
      std::lock_guard<std::mutex> lock(mu_);
      ms_rx_sci_high_ = static_cast<uint32_t>(reg.value);
    });
  }
  if (!ipsec_) return;
  r.OnWrite(kIpsControl, [this](HookContext&, Register& reg, const WriteEvent& ev) {
    std::lock_guard<std::mutex> lock(mu_);
    ipsec_tx_on_ = (reg.value & kIpsTxOn) != 0;
    ipsec_rx_on_ = (reg.value & kIpsRxOn) != 0;
    if (ev.written & kIpsClearTables) {
      for (RxEntry& e : rx_) e = RxEntry{};
      rx_used_ = 0;
      rx_selected_ = -1;
    }
  });
  r.OnWrite(kIpsTxIndex, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    std::lock_guard<std::mutex> lock(mu_);
    tx_index_ = static_cast<uint32_t>(reg.value) & 0xFF;
    const TxSa& sa = tx_sa_[tx_index_];
    ctx.Set(kIpsTxSalt, sa.salt);
    for (uint32_t k = 0; k < 4; k++) ctx.Set(kIpsTxKey + 4 * k, sa.key[k]);
  });
  r.OnWrite(kIpsTxSalt, [this](HookContext&, Register& reg, const WriteEvent&) {
    std::lock_guard<std::mutex> lock(mu_);
    tx_sa_[tx_index_].salt = static_cast<uint32_t>(reg.value);
  });
  r.OnWrite(kIpsTxKey, [this](HookContext&, Register& reg, const WriteEvent&) {
    std::lock_guard<std::mutex> lock(mu_);
    tx_sa_[tx_index_].key[reg.index] = static_cast<uint32_t>(reg.value);
  });
  r.OnWrite(kIpsRxSearch, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    if (!(ev.written & kSearchGo)) return;
    std::lock_guard<std::mutex> lock(mu_);
    const uint32_t j = static_cast<uint32_t>(reg.value) & 0xFF;
    ctx.Set(kIpsRxSalt, rx_[j].salt);
    for (uint32_t k = 0; k < 4; k++) ctx.Set(kIpsRxKey + 4 * k, rx_[j].key[k]);
    rx_selected_ = static_cast<int>(j);
  });
  r.OnWrite(kIpsRxControl, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    std::lock_guard<std::mutex> lock(mu_);
    if (ev.written & kRxWrite) {
      if (rx_used_ < kIpsSaCount) {
        RxEntry& e = rx_[rx_used_++];
        e.valid = true;
        e.salt = static_cast<uint32_t>(ctx.Get(kIpsRxSalt));
        e.spi = static_cast<uint32_t>(ctx.Get(kIpsRxSpi));
        e.flags = static_cast<uint32_t>(reg.value) & kRxFlagsMask;
        for (uint32_t k = 0; k < 4; k++) {
          e.key[k] = static_cast<uint32_t>(ctx.Get(kIpsRxKey + 4 * k));
          e.address[k] = static_cast<uint32_t>(ctx.Get(kIpsRxAddress + 4 * k));
        }
      }
    } else if (rx_selected_ >= 0) {
      rx_[rx_selected_].valid = false;
      rx_selected_ = -1;
    } else {
      return;
    }
    busy_until_ns_ = ctx.NowNs() + kSaWriteNs;
  });
  r.OnRead(kIpsRxControl, [this](HookContext& ctx, Register& reg) {
    std::lock_guard<std::mutex> lock(mu_);
    const bool busy = busy_forever_.load() || ctx.NowNs() < busy_until_ns_;
    reg.value = (reg.value & kRxFlagsMask) | rx_used_ << 8 | (busy ? kRxBusy : 0);
  });
}

void SecurityPart::Reset() {
  std::lock_guard<std::mutex> lock(mu_);
  for (TxSa& sa : tx_sa_) sa = TxSa{};
  for (RxEntry& e : rx_) e = RxEntry{};
  tx_index_ = 0;
  rx_used_ = 0;
  rx_selected_ = -1;
  busy_until_ns_ = 0;
  ipsec_tx_on_ = ipsec_rx_on_ = false;
  ms_rx_mode_ = 0;
  ms_rx_key_ = {};
  ms_rx_sci_low_ = ms_rx_sci_high_ = 0;
  packet_number_ = 0;
}

std::vector<SecurityPart::RxEntry> SecurityPart::receive_table() const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::vector<RxEntry>(rx_, rx_ + rx_used_);
}

uint32_t SecurityPart::receive_entries_used() const {
  std::lock_guard<std::mutex> lock(mu_);
  return rx_used_;
}

// ---- Transmit ----

bool SecurityPart::Transmit(HookContext& ctx, std::span<const uint8_t> frame,
                            const TxRequest& request, std::vector<uint8_t>& out) {
  bool changed = false;
  out.assign(frame.begin(), frame.end());
  if (request.ipsec && ipsec_) changed = TransmitIpSec(out, request);

  const uint32_t control = static_cast<uint32_t>(ctx.Get(kMsTxControl));
  const uint32_t mode = control & 3;
  if (!request.macshield || !macshield_ || mode == 0 || out.size() < 14) return changed;
  uint32_t pn = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    pn = ++packet_number_;
  }
  const bool sci = (control & kMsCarriesSci) != 0;
  const bool encrypt = mode >= 2;
  Key key;
  for (uint32_t k = 0; k < 4; k++) key[k] = static_cast<uint32_t>(ctx.Get(kMsTxKey + 4 * k));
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
  if (sci) {
    const uint32_t low = static_cast<uint32_t>(ctx.Get(kMsTxSciLow));
    const uint32_t high = static_cast<uint32_t>(ctx.Get(kMsTxSciHigh));
    const uint8_t id[8] = {static_cast<uint8_t>(low),        static_cast<uint8_t>(low >> 8),
                           static_cast<uint8_t>(low >> 16),  static_cast<uint8_t>(low >> 24),
                           static_cast<uint8_t>(high),       static_cast<uint8_t>(high >> 8),
                           static_cast<uint8_t>(high >> 24), static_cast<uint8_t>(high >> 16)};
    f.insert(f.end(), id, id + 8);
  }
  const size_t data_at = f.size();
  f.insert(f.end(), out.begin() + 12, out.end());
  if (encrypt) Crypt(key, pn, pn, std::span<uint8_t>(f).subspan(data_at));
  const auto icv = Icv(key, pn, f);
  f.insert(f.end(), icv.begin(), icv.end());
  out = std::move(f);
  return true;
}

bool SecurityPart::TransmitIpSec(std::vector<uint8_t>& f, const TxRequest& request) {
  const uint8_t* c = request.context;
  const size_t mac_length = (Load32(c) >> 9) & 0x7F;
  uint32_t index = Load32(c + 4) & 0xFF;
  const uint32_t kind = Load32(c + 8);
  Ipv4 ip;
  if (!ParseIpv4(f, mac_length, ip)) return false;
  TxSa sa;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!ipsec_tx_on_) return false;
    if (wrong_sa_.load()) index = (index + 1) & 0xFF;
    sa = tx_sa_[index];
  }
  const Key& key = sa.key;
  if (request.segment >= 0) NumberSegment(f, ip, static_cast<uint32_t>(request.segment));
  if (!(kind & kCtxEsp)) {
    if (ip.protocol != kProtoAh) return false;
    const size_t icv_at = AhIcvOffset(f, ip);
    if (icv_at == 0) return false;
    const auto icv = AhIcv(key, sa.salt, f, ip, icv_at);
    std::copy(icv.begin(), icv.end(), f.begin() + icv_at);
    return true;
  }
  const size_t esp = ip.l3 + ip.ihl;
  if (ip.protocol != kProtoEsp || esp + kEspHeaderBytes + kIcvBytes > ip.end) return false;
  const size_t icv_at = ip.end - kIcvBytes;
  std::span<uint8_t> payload(f.data() + esp + kEspHeaderBytes, icv_at - esp - kEspHeaderBytes);
  if (kind & kCtxEncrypted) Crypt(key, sa.salt, Be32(&f[esp + 4]), payload);
  const auto icv = Icv(key, sa.salt, std::span<const uint8_t>(f).subspan(esp, icv_at - esp));
  std::copy(icv.begin(), icv.end(), f.begin() + icv_at);
  return true;
}

// ---- Receive ----

bool SecurityPart::Receive(std::span<const uint8_t> frame, std::vector<uint8_t>& out,
                           RxBits& bits) {
  bits = RxBits{};
  std::vector<uint8_t> f;
  bool secured = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Neither receive check is on: nothing to look at, and no copy per frame.
    if (!(macshield_ && ms_rx_mode_ != 0) && !(ipsec_ && ipsec_rx_on_)) return false;
    f.assign(frame.begin(), frame.end());
    if (macshield_) secured = ReceiveMacshieldLocked(f, bits);
    if (ipsec_) secured = ReceiveIpSecLocked(f, bits) || secured;
  }
  if (!secured) return false;
  if (drop_status_.load()) bits = RxBits{};
  out = std::move(f);
  return true;
}

bool SecurityPart::ReceiveMacshieldLocked(std::vector<uint8_t>& f, RxBits& bits) const {
  if (ms_rx_mode_ == 0 || f.size() < 14 || Be16(&f[12]) != kMacshieldEtherType) return false;
  const uint8_t flags = f[14];
  const size_t tag = (flags & kTagSci) ? 16 : 8;
  if (f.size() < 12 + tag + 2 + kIcvBytes) return false;
  uint32_t& word = advanced_ ? bits.dword2 : bits.dword0;
  word |= advanced_ ? kSecProcessed : kMsProcessedOld;
  if (flags & kTagSci) {
    const uint8_t expected[8] = {
        static_cast<uint8_t>(ms_rx_sci_low_),        static_cast<uint8_t>(ms_rx_sci_low_ >> 8),
        static_cast<uint8_t>(ms_rx_sci_low_ >> 16),  static_cast<uint8_t>(ms_rx_sci_low_ >> 24),
        static_cast<uint8_t>(ms_rx_sci_high_),       static_cast<uint8_t>(ms_rx_sci_high_ >> 8),
        static_cast<uint8_t>(ms_rx_sci_high_ >> 24), static_cast<uint8_t>(ms_rx_sci_high_ >> 16)};
    if (std::memcmp(&f[20], expected, 8) != 0) {
      word |= advanced_ ? kSecForeign : kMsForeignOld;
      return true;
    }
  }
  const uint32_t pn = Be32(&f[16]);
  const size_t icv_at = f.size() - kIcvBytes;
  const auto icv = Icv(ms_rx_key_, pn, std::span<const uint8_t>(f).first(icv_at));
  if (!std::equal(icv.begin(), icv.end(), f.begin() + icv_at)) {
    word |= advanced_ ? kSecAuthFailed : kMsAuthFailedOld;
    return true;
  }
  std::vector<uint8_t> plain(f.begin(), f.begin() + 12);
  plain.insert(plain.end(), f.begin() + 12 + tag, f.begin() + icv_at);
  if (flags & kTagEncrypted) Crypt(ms_rx_key_, pn, pn, std::span<uint8_t>(plain).subspan(12));
  f = std::move(plain);
  return true;
}

bool SecurityPart::ReceiveIpSecLocked(std::vector<uint8_t>& f, RxBits& bits) const {
  if (!ipsec_rx_on_ || f.size() < 14) return false;
  size_t l3 = 14;
  if (f.size() >= 18 && Be16(&f[12]) == 0x8100) l3 = 18;
  if (Be16(&f[l3 - 2]) != 0x0800) return false;
  Ipv4 ip;
  if (!ParseIpv4(f, l3, ip)) return false;
  const bool esp = ip.protocol == kProtoEsp;
  if (!esp && ip.protocol != kProtoAh) return false;
  const size_t header = ip.l3 + ip.ihl;
  const size_t spi_at = esp ? header : header + 4;
  if (spi_at + 4 > ip.end) return false;
  const uint32_t destination = Load32(&f[l3 + 16]);
  const uint32_t spi = Load32(&f[spi_at]);
  const RxEntry* entry = nullptr;
  for (uint32_t i = 0; i < rx_used_ && entry == nullptr; i++) {
    const RxEntry& e = rx_[i];
    if (e.valid && e.address[3] == destination && e.spi == spi && ((e.flags & kRxEsp) != 0) == esp)
      entry = &e;
  }
  if (entry == nullptr) return false;
  bits.dword0 |= esp ? kPacketEsp : kPacketAh;
  bits.dword2 |= kSecProcessed;
  if (!esp) {
    const size_t icv_at = AhIcvOffset(f, ip);
    if (icv_at == 0) {
      bits.dword2 |= kSecAuthFailed;
      return true;
    }
    const auto icv = AhIcv(entry->key, entry->salt, f, ip, icv_at);
    if (!std::equal(icv.begin(), icv.end(), f.begin() + icv_at)) bits.dword2 |= kSecAuthFailed;
    return true;
  }
  if (header + kEspHeaderBytes + kIcvBytes > ip.end) {
    bits.dword2 |= kSecAuthFailed;
    return true;
  }
  const size_t icv_at = ip.end - kIcvBytes;
  const auto icv =
      Icv(entry->key, entry->salt, std::span<const uint8_t>(f).subspan(header, icv_at - header));
  if (!std::equal(icv.begin(), icv.end(), f.begin() + icv_at)) {
    bits.dword2 |= kSecAuthFailed;
    return true;
  }
  if (entry->flags & kRxEncrypted) {
    Crypt(
        entry->key, entry->salt, Be32(&f[header + 4]),
        std::span<uint8_t>(f.data() + header + kEspHeaderBytes, icv_at - header - kEspHeaderBytes));
  }
  return true;
}

}  // namespace sim::ambri
