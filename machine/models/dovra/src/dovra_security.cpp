// The security engines of a Dovra port; see dovra_security.h.
#include "dovra_security.h"

#include <mutex>

#include "sim/models/frame_security.h"

namespace sim::dovra {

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

// The bytes run from the lowest of low upwards, but the top half of high goes more significant
// byte first: low 0x44332211 and high 0x88776655 give 11 22 33 44 55 66 88 77.
security::Sci SciOf(uint32_t low, uint32_t high) {
  return {static_cast<uint8_t>(low),        static_cast<uint8_t>(low >> 8),
          static_cast<uint8_t>(low >> 16),  static_cast<uint8_t>(low >> 24),
          static_cast<uint8_t>(high),       static_cast<uint8_t>(high >> 8),
          static_cast<uint8_t>(high >> 24), static_cast<uint8_t>(high >> 16)};
}

// The rows only store what is written; the hooks give it effect. The Macshield rows are addressed
// by index, so the counts must reach the last key word: indexes 6 to 9 of 10 for transmit, 7 to 10
// of 11 for receive. The first receive key word is 0x8F04 + 4 * 7 = 0x8F20.
constexpr RegisterSpec kRows[] = {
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

}  // namespace

void Security::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.insert(rows.end(), std::begin(kRows), std::end(kRows));
}

void Security::Attach(RegisterFile& f) {
  // A command moves its entry kTransferNs after the write, with the staging
  // registers as they are then, and clears its bit.
  f.OnWrite(kTxIndex, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    // The command word is captured now, so a later write to the index register cannot redirect
    // this transfer, although the staging registers are read only when it completes.
    const uint32_t v = static_cast<uint32_t>(reg.value);
    if (!(v & (kRead | kWrite))) return;
    ctx.After(kTransferNs, [this, v](HookContext& later) {
      // Ten bits reach 1023, the last entry of the table, so no range check is needed: 0x80000028
      // writes entry 5.
      const uint32_t i = (v >> 3) & 0x3FF;
      {
        std::lock_guard lock(mu_);
        IpsecTables::TxSa& sa = tables_.tx[i];
        // With both command bits set, the write wins; RxTransfer decides the same way.
        if (v & kWrite) {
          sa.salt = static_cast<uint32_t>(later.Get(kTxSalt));
          for (uint32_t k = 0; k < 4; k++)
            sa.key[k] = static_cast<uint32_t>(later.Get(kTxKey + 4 * k));
        } else {
          later.Set(kTxSalt, sa.salt);
          for (uint32_t k = 0; k < 4; k++) later.Set(kTxKey + 4 * k, sa.key[k]);
        }
      }
      // The register is read again instead of reusing v, so an enable bit changed during the wait
      // is kept.
      later.Set(kTxIndex, later.Get(kTxIndex) & ~uint64_t{kRead | kWrite});
    });
  });
  // The enable bit is taken from every write at once, ahead of any transfer. A command must
  // therefore repeat bit 0 to keep receive IPsec on: 0x80000012 writes address entry 2 and also
  // switches it off.
  f.OnWrite(kRxIndex, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    const uint32_t v = static_cast<uint32_t>(reg.value);
    {
      std::lock_guard lock(mu_);
      rx_.ipsec_on = (v & kIpsecOn) != 0;
    }
    if (!(v & (kRead | kWrite))) return;
    ctx.After(kTransferNs, [this, v](HookContext& later) {
      RxTransfer(later, v);
      later.Set(kRxIndex, later.Get(kRxIndex) & ~uint64_t{kRead | kWrite});
    });
  });
  HookTransforms(f);
}

// Bits 2:1 pick the table (1 addresses, 2 SPIs, 3 keys) and bits 12:3 the entry, so 0x8000002D
// writes SPI entry 5 with IPsec left on. Table 0 moves nothing, yet the caller still clears the
// command bits.
void Security::RxTransfer(HookContext& ctx, uint32_t v) {
  const uint32_t table = (v >> 1) & 3;
  const uint32_t i = (v >> 3) & 0x3FF;
  const bool write = (v & kWrite) != 0;
  {
    std::lock_guard lock(mu_);
    IpsecTables& t = tables_;
    // The index can reach 1023 but this table is shorter, so it alone needs a bound; past it,
    // neither the table nor the staging registers change.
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
        // Stored without a range check; the receive path tests it before indexing the address
        // table.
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

void Security::HookTransforms(RegisterFile& f) {
  // Copies the settings the receive transform needs into rx_ as they are written. The index is the
  // register's place in its row, and a write to a place not listed here changes only the register.
  f.OnWrite(kMsRx, [this](HookContext&, Register& reg, const WriteEvent&) {
    const uint32_t v = static_cast<uint32_t>(reg.value);
    std::lock_guard lock(mu_);
    Receive& rx = rx_;
    if (reg.index == kMsControl) rx.ms_mode = (v >> 2) & 3;
    if (reg.index == kMsSciLow) rx.ms_sci_low = v;
    if (reg.index == kMsSciHigh) rx.ms_sci_high = v;
    if (reg.index >= kMsRxKey && reg.index < kMsRxKey + 4) rx.ms_key[reg.index - kMsRxKey] = v;
  });
  // IPsec runs before Macshield, so a frame marked for both has its IPsec result wrapped by the
  // outer seal. Settings come from the registers for each frame, whereas the receive side uses the
  // copy in rx_.
  port_.SetTransmitSecurity([this](HookContext& ctx, std::vector<uint8_t>& frame, const TxMarks& marks) {
    if (marks.ipsec && (ctx.Get(kTxIndex) & kIpsecOn)) {
      security::Ipv4 ip;
      if (security::ParseIpv4(frame, marks.l3, ip)) {
        IpsecTables::TxSa sa;
        {
          std::lock_guard lock(mu_);
          // The entry is copied so that sealing runs without mu_, and the modulo keeps the index
          // within the table.
          sa = tables_.tx[marks.sa_index % IpsecTables::kSas];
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
      std::lock_guard lock(mu_);
      // Incremented before use, so the first frame after a reset carries 1. Frames that returned
      // above use up no number.
      pn = ++packet_number_;
    }
    const security::Sci sci = SciOf(static_cast<uint32_t>(ctx.Get(kMsTx + 4 * kMsSciLow)),
                                    static_cast<uint32_t>(ctx.Get(kMsTx + 4 * kMsSciHigh)));
    security::MacshieldSeal(frame, key, pn, (control & kMsCarriesSci) ? &sci : nullptr, mode >= 2);
  });
  // Undoes the transmit order: Macshield is opened in out first, then IPsec is looked for in what
  // that leaves. The result tells whether either check applied, not whether it passed; failures
  // are reported through marks. The lock is held throughout, so a table or key cannot change
  // halfway through a frame.
  port_.SetReceiveSecurity([this](std::span<const uint8_t> frame, std::vector<uint8_t>& out,
                            Port::ReceiveMarks& marks) {
    std::lock_guard lock(mu_);
    const Receive& rx = rx_;
    // Neither check on: nothing to look at, and no copy per frame.
    if (rx.ms_mode == 0 && !rx.ipsec_on) return false;
    out.assign(frame.begin(), frame.end());
    bool secured = false;
    if (rx.ms_mode != 0) {
      const security::Verdict v =
          security::MacshieldOpen(out, rx.ms_key, SciOf(rx.ms_sci_low, rx.ms_sci_high));
      // A frame without Macshield gets no mark and goes on to the IPsec check. One with a foreign
      // SCI or a bad integrity value still counts as secured.
      if (v != security::Verdict::kNotSecured) {
        secured = true;
        marks.word2 |= kSecProcessed;
        if (v == security::Verdict::kForeign) marks.word2 |= kSecForeign;
        if (v == security::Verdict::kAuthFailed) marks.word2 |= kSecAuthFailed;
      }
    }
    security::IpSecHeader h;
    if (rx.ipsec_on && security::ParseIpSec(out, h)) {
      const IpsecTables& t = tables_;
      // SPI entry i is paired with key entry i, and the lowest match wins when entries are
      // duplicated.
      for (uint32_t i = 0; i < IpsecTables::kSas; i++) {
        const IpsecTables::Spi& e = t.spi[i];
        // Mode 0x1 accepts AH, 0x5 ESP without decryption and 0xD ESP with decryption.
        const uint32_t mode = t.key[i].mode;
        // SPI 0 marks an empty entry, which is how a reset leaves them. The address index must be
        // tested before it is used on the next line.
        if (e.spi == 0 || e.spi != h.spi || e.address_index >= IpsecTables::kAddresses ||
            t.address[e.address_index][3] != h.destination || !(mode & kModeValid) ||
            ((mode & kModeEsp) != 0) != h.esp)
          continue;
        secured = true;
        marks.word0 |= h.esp ? kPacketEsp : kPacketAh;
        marks.word2 |= kSecProcessed;
        security::Key key = t.key[i].key;
        // Only the local copy is altered, so the table keeps the real key and clearing the fault
        // restores normal checks.
        if (wrong_key_) key[0] ^= 1;
        if (security::IpSecOpen(out, h, key, t.key[i].salt, (mode & kModeEncrypt) != 0) ==
            security::Verdict::kAuthFailed)
          marks.word2 |= kSecAuthFailed;
        // The search ends even when authentication failed; no later entry is tried.
        break;
      }
    }
    return secured;
  });
}

void Security::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("security.ipsec_wrong_key",
                 "the IPsec receive engine checks frames under a wrong key", [this](bool on) {
                   std::lock_guard lock(mu_);
                   wrong_key_ = on;
                 });
}

// The wrong-key fault is left as it was, so a test can inject it before a reset.
void Security::Reset(HookContext&) {
  std::lock_guard lock(mu_);
  tables_ = {};
  rx_ = {};
  packet_number_ = 0;
}

// Returns a copy taken under the lock, a consistent snapshot that later transfers do not alter.
IpsecTables Security::tables() const {
  std::lock_guard lock(mu_);
  return tables_;
}

// Replaces all the tables at once, without the transfer delay. The staging registers and the
// enable bits are untouched, so IPsec must still be switched on separately.
void Security::SetTables(const IpsecTables& tables) {
  std::lock_guard lock(mu_);
  tables_ = tables;
}

// A port without the security part reads as empty tables, and setting them there does nothing.
IpsecTables Port::ipsec_tables() const { return sec_ ? sec_->tables() : IpsecTables{}; }

void Port::SetIpsecTables(const IpsecTables& tables) {
  if (sec_) sec_->SetTables(tables);
}

}  // namespace sim::dovra
