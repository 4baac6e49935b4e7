// The security engines' registers and tables of the Dovra model (DovraB
// onwards, physical functions): Macshield's transmit and receive settings,
// stored; the IPsec transmit SA table (1024) and the receive address (128),
// SPI (1024) and key (1024) tables behind the two index registers, whose
// read and write commands move one entry between a table and its staging
// registers 2 us after they are written (the staging registers as they are
// then), clearing the command bit.
//
// The engines' transforms on frames are the stand-ins of
// sim/models/frame_security.h. Transmit: a frame marked for IPsec (data
// word 3 bit 10) while 0x8900 bit 0 is on is sealed under transmit SA
// context word 1 bits 9:0; a frame marked for Macshield (data word 2 bit
// 18) while the transmit mode (0x8A04 bits 1:0) is not 0 is wrapped under
// the transmit key 0x8A1C, with the SCI of 0x8A08/0x8A0C when bit 5 is
// set, encrypted from mode 2 on, with the port's own packet number.
// Receive: with the receive validation mode (0x8F04 bits 3:2) not 0, a
// Macshield frame is checked against the key 0x8F20 and the SCI of
// 0x8F08/0x8F0C; with 0x8E00 bit 0 on, an IPv4 AH or ESP frame is checked
// under the key entry of the first SPI entry whose SPI and address entry
// (an IPv4 address in its last word) name the frame's SPI and destination,
// both as they lie in the frame (software writes them byte-swapped), and
// whose key entry is valid with the frame's protocol (mode bit 2 ESP; bit 3
// decrypts). The advanced write-back reports word 2 bit 17 (checked), 27
// (integrity value wrong) and 28 (Macshield: another sender's SCI), and
// word 0 bits 12 (AH) and 13 (ESP).
#include <mutex>

#include "sim/models/dovra.h"
#include "sim/models/frame_security.h"

namespace sim {

using namespace dovra;

namespace {

constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint32_t kSecTxControl = 0x08800, kSecTxBuffer = 0x08808;
constexpr uint32_t kTxIndex = 0x08900, kTxSalt = 0x08904, kTxKey = 0x08908;
constexpr uint32_t kRxIndex = 0x08E00, kRxAddress = 0x08E04, kRxSpi = 0x08E14;
constexpr uint32_t kRxAddressIndex = 0x08E18, kRxKey = 0x08E1C, kRxSalt = 0x08E2C;
constexpr uint32_t kRxMode = 0x08E30;
constexpr uint32_t kMsTx = 0x08A04, kMsRx = 0x08F04;
constexpr uint32_t kRead = 1u << 30, kWrite = 1u << 31;
constexpr uint64_t kTransferNs = 2000;  // a table command's time to complete
constexpr uint32_t kIpsecOn = 1u << 0;  // 0x8900 and 0x8E00
// Macshield registers by index in their rows.
constexpr uint32_t kMsControl = 0, kMsSciLow = 1, kMsSciHigh = 2, kMsTxKey = 6, kMsRxKey = 7;
constexpr uint32_t kMsCarriesSci = 0x20;
// Advanced receive write-back bits.
constexpr uint32_t kSecProcessed = 1u << 17, kSecAuthFailed = 1u << 27, kSecForeign = 1u << 28;
constexpr uint32_t kPacketAh = 1u << 12, kPacketEsp = 1u << 13;
// The rx mode bits of a key entry.
constexpr uint32_t kModeValid = 0x1, kModeEsp = 0x4, kModeEncrypt = 0x8;

security::Sci SciOf(uint32_t low, uint32_t high) {
  return {static_cast<uint8_t>(low),        static_cast<uint8_t>(low >> 8),
          static_cast<uint8_t>(low >> 16),  static_cast<uint8_t>(low >> 24),
          static_cast<uint8_t>(high),       static_cast<uint8_t>(high >> 8),
          static_cast<uint8_t>(high >> 24), static_cast<uint8_t>(high >> 16)};
}

}  // namespace

struct Port::Security {
  mutable std::mutex mu;  // leaf: the tables are read by tests and the frame path
  IpsecTables tables;
  // The receive settings as last written (the receive side runs without
  // the register file's lock).
  struct Receive {
    bool ipsec_on = false;
    uint32_t ms_mode = 0;
    security::Key ms_key{};
    uint32_t ms_sci_low = 0, ms_sci_high = 0;
  } rx;
  uint32_t packet_number = 0;  // of the last Macshield frame sent
  bool wrong_key = false;      // the fault: receive keys read with a bit flipped
};

void Port::AddSecurityRows(std::vector<RegisterSpec>& rows) {
  sec_ = std::make_shared<Security>();
  const RegisterSpec table[] = {
      {.offset = kSecTxControl, .name = "SECTXCTRL", .writable = kAll},
      {.offset = kSecTxBuffer, .name = "SECTXBUFFAF", .writable = kAll},
      {.offset = kTxIndex, .name = "IPSTXIDX", .writable = kAll},
      {.offset = kTxSalt, .name = "IPSTXSALT", .writable = kAll},
      {.offset = kTxKey, .name = "IPSTXKEY", .writable = kAll, .count = 4},
      {.offset = kRxIndex, .name = "IPSRXIDX", .writable = kAll},
      {.offset = kRxAddress, .name = "IPSRXIPADDR", .writable = kAll, .count = 4},
      {.offset = kRxSpi, .name = "IPSRXSPI", .writable = kAll},
      {.offset = kRxAddressIndex, .name = "IPSRXIPIDX", .writable = kAll},
      {.offset = kRxKey, .name = "IPSRXKEY", .writable = kAll, .count = 4},
      {.offset = kRxSalt, .name = "IPSRXSALT", .writable = kAll},
      {.offset = kRxMode, .name = "IPSRXMOD", .writable = kAll},
      {.offset = kMsTx, .name = "MSTX", .writable = kAll, .count = 10},
      {.offset = kMsRx, .name = "MSRX", .writable = kAll, .count = 11},
  };
  rows.insert(rows.end(), std::begin(table), std::end(table));
}

void Port::HookSecurity(RegisterFile& f) {
  if (!sec_) return;
  // A command moves its entry kTransferNs after the write, with the staging
  // registers as they are then, and clears its bit.
  f.OnWrite(kTxIndex, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    const uint32_t v = static_cast<uint32_t>(reg.value);
    if (!(v & (kRead | kWrite))) return;
    ctx.After(kTransferNs, [this, v](HookContext& later) {
      const uint32_t i = (v >> 3) & 0x3FF;
      {
        std::lock_guard lock(sec_->mu);
        IpsecTables::TxSa& sa = sec_->tables.tx[i];
        if (v & kWrite) {
          sa.salt = static_cast<uint32_t>(later.Get(kTxSalt));
          for (uint32_t k = 0; k < 4; k++)
            sa.key[k] = static_cast<uint32_t>(later.Get(kTxKey + 4 * k));
        } else {
          later.Set(kTxSalt, sa.salt);
          for (uint32_t k = 0; k < 4; k++) later.Set(kTxKey + 4 * k, sa.key[k]);
        }
      }
      later.Set(kTxIndex, later.Get(kTxIndex) & ~uint64_t{kRead | kWrite});
    });
  });
  f.OnWrite(kRxIndex, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    const uint32_t v = static_cast<uint32_t>(reg.value);
    {
      std::lock_guard lock(sec_->mu);
      sec_->rx.ipsec_on = (v & kIpsecOn) != 0;
    }
    if (!(v & (kRead | kWrite))) return;
    ctx.After(kTransferNs, [this, v](HookContext& later) {
      RxTransfer(later, v);
      later.Set(kRxIndex, later.Get(kRxIndex) & ~uint64_t{kRead | kWrite});
    });
  });
  HookSecurityTransforms(f);
}

// One receive-table command: the entry named by v between its table and
// the staging registers.
void Port::RxTransfer(HookContext& ctx, uint32_t v) {
  const uint32_t table = (v >> 1) & 3;
  const uint32_t i = (v >> 3) & 0x3FF;
  const bool write = (v & kWrite) != 0;
  {
    std::lock_guard lock(sec_->mu);
    IpsecTables& t = sec_->tables;
    if (table == 1 && i < IpsecTables::kAddresses) {
      for (uint32_t k = 0; k < 4; k++) {
        if (write) {
          t.address[i][k] = static_cast<uint32_t>(ctx.Get(kRxAddress + 4 * k));
        } else {
          ctx.Set(kRxAddress + 4 * k, t.address[i][k]);
        }
      }
    } else if (table == 2) {
      IpsecTables::Spi& e = t.spi[i];
      if (write) {
        e.spi = static_cast<uint32_t>(ctx.Get(kRxSpi));
        e.address_index = static_cast<uint32_t>(ctx.Get(kRxAddressIndex));
      } else {
        ctx.Set(kRxSpi, e.spi);
        ctx.Set(kRxAddressIndex, e.address_index);
      }
    } else if (table == 3) {
      IpsecTables::RxKey& e = t.key[i];
      if (write) {
        for (uint32_t k = 0; k < 4; k++) e.key[k] = static_cast<uint32_t>(ctx.Get(kRxKey + 4 * k));
        e.salt = static_cast<uint32_t>(ctx.Get(kRxSalt));
        e.mode = static_cast<uint32_t>(ctx.Get(kRxMode));
      } else {
        for (uint32_t k = 0; k < 4; k++) ctx.Set(kRxKey + 4 * k, e.key[k]);
        ctx.Set(kRxSalt, e.salt);
        ctx.Set(kRxMode, e.mode);
      }
    }
  }
}

void Port::HookSecurityTransforms(RegisterFile& f) {
  f.OnWrite(kMsRx, [this](HookContext&, Register& reg, const WriteEvent&) {
    const uint32_t v = static_cast<uint32_t>(reg.value);
    std::lock_guard lock(sec_->mu);
    Security::Receive& rx = sec_->rx;
    if (reg.index == kMsControl) rx.ms_mode = (v >> 2) & 3;
    if (reg.index == kMsSciLow) rx.ms_sci_low = v;
    if (reg.index == kMsSciHigh) rx.ms_sci_high = v;
    if (reg.index >= kMsRxKey && reg.index < kMsRxKey + 4) rx.ms_key[reg.index - kMsRxKey] = v;
  });
  SetTransmitSecurity([this](HookContext& ctx, std::vector<uint8_t>& frame, const TxMarks& marks) {
    if (marks.ipsec && (ctx.Get(kTxIndex) & kIpsecOn)) {
      security::Ipv4 ip;
      if (security::ParseIpv4(frame, marks.l3, ip)) {
        IpsecTables::TxSa sa;
        {
          std::lock_guard lock(sec_->mu);
          sa = sec_->tables.tx[marks.sa_index % IpsecTables::kSas];
        }
        security::IpSecSeal(frame, ip, sa.key, sa.salt, marks.esp, marks.encrypt, marks.segment);
      }
    }
    const uint32_t control = static_cast<uint32_t>(ctx.Get(kMsTx + 4 * kMsControl));
    const uint32_t mode = control & 3;
    if (!marks.macshield || mode == 0 || frame.size() < 14) return;
    security::Key key;
    for (uint32_t k = 0; k < 4; k++)
      key[k] = static_cast<uint32_t>(ctx.Get(kMsTx + 4 * (kMsTxKey + k)));
    uint32_t pn = 0;
    {
      std::lock_guard lock(sec_->mu);
      pn = ++sec_->packet_number;
    }
    const security::Sci sci = SciOf(static_cast<uint32_t>(ctx.Get(kMsTx + 4 * kMsSciLow)),
                                    static_cast<uint32_t>(ctx.Get(kMsTx + 4 * kMsSciHigh)));
    security::MacshieldSeal(frame, key, pn, (control & kMsCarriesSci) ? &sci : nullptr, mode >= 2);
  });
  SetReceiveSecurity([this](std::span<const uint8_t> frame, std::vector<uint8_t>& out,
                            ReceiveMarks& marks) {
    std::lock_guard lock(sec_->mu);
    const Security::Receive& rx = sec_->rx;
    // Neither check on: nothing to look at, and no copy per frame.
    if (rx.ms_mode == 0 && !rx.ipsec_on) return false;
    out.assign(frame.begin(), frame.end());
    bool secured = false;
    if (rx.ms_mode != 0) {
      const security::Verdict v =
          security::MacshieldOpen(out, rx.ms_key, SciOf(rx.ms_sci_low, rx.ms_sci_high));
      if (v != security::Verdict::kNotSecured) {
        secured = true;
        marks.word2 |= kSecProcessed;
        if (v == security::Verdict::kForeign) marks.word2 |= kSecForeign;
        if (v == security::Verdict::kAuthFailed) marks.word2 |= kSecAuthFailed;
      }
    }
    security::IpSecHeader h;
    if (rx.ipsec_on && security::ParseIpSec(out, h)) {
      const IpsecTables& t = sec_->tables;
      for (uint32_t i = 0; i < IpsecTables::kSas; i++) {
        const IpsecTables::Spi& e = t.spi[i];
        const uint32_t mode = t.key[i].mode;
        if (e.spi == 0 || e.spi != h.spi || e.address_index >= IpsecTables::kAddresses ||
            t.address[e.address_index][3] != h.destination || !(mode & kModeValid) ||
            ((mode & kModeEsp) != 0) != h.esp)
          continue;
        secured = true;
        marks.word0 |= h.esp ? kPacketEsp : kPacketAh;
        marks.word2 |= kSecProcessed;
        security::Key key = t.key[i].key;
        if (sec_->wrong_key) key[0] ^= 1;
        if (security::IpSecOpen(out, h, key, t.key[i].salt, (mode & kModeEncrypt) != 0) ==
            security::Verdict::kAuthFailed)
          marks.word2 |= kSecAuthFailed;
        break;
      }
    }
    return secured;
  });
}

void Port::SetIpsecWrongKeyFault(bool on) {
  if (!sec_) return;
  std::lock_guard lock(sec_->mu);
  sec_->wrong_key = on;
}

void Port::ClearSecurityTables() {
  if (!sec_) return;
  std::lock_guard lock(sec_->mu);
  sec_->tables = {};
  sec_->rx = {};
  sec_->packet_number = 0;
}

IpsecTables Port::ipsec_tables() const {
  if (!sec_) return {};
  std::lock_guard lock(sec_->mu);
  return sec_->tables;
}

void Port::SetIpsecTables(const IpsecTables& tables) {
  if (!sec_) return;
  std::lock_guard lock(sec_->mu);
  sec_->tables = tables;
}

}  // namespace sim
