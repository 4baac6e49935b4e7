// The Macshield and IPsec engines of the Ambri model (see ambri_security.h),
// with the stand-in transforms of sim/models/frame_security.h.
#include "sim/models/ambri_security.h"

#include <algorithm>
#include <cstring>

#include "naldevids.h"
#include "sim/models/frame_security.h"

namespace sim::ambri {
namespace {

using security::Key;
using security::Verdict;

// Hardware-code MAC types of the groups with the engines: AmbriQ, AmbriR,
// AmbriS (NAL MAC types 52 to 54) Macshield; AmbriZ (62) both.
constexpr unsigned kTypeAmbriQ = 21, kTypeAmbriS = 23, kTypeAmbriZ = 30;

constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint32_t kMsCarriesSci = 0x20;
constexpr uint32_t kIpsTxOn = 0x1, kIpsRxOn = 0x2, kIpsClearTables = 0x4;
// The write, busy and search bits lie outside the writable masks of their registers. The hooks
// therefore look for commands in the raw written value, not in the stored one.
constexpr uint32_t kRxWrite = 1u << 30, kRxBusy = 1u << 31, kSearchGo = 1u << 31;
constexpr uint32_t kRxFlagsMask = 0x1C;
constexpr uint32_t kRxEsp = 0x04, kRxEncrypted = 0x08;
constexpr uint32_t kCtxEsp = 0x2000, kCtxEncrypted = 0x4000;

// Completed descriptor bits.
constexpr uint32_t kSecProcessed = 1u << 17, kSecAuthFailed = 1u << 27, kSecForeign = 1u << 28;
constexpr uint32_t kMsProcessedOld = 1u << 24, kMsAuthFailedOld = 1u << 29,
                   kMsForeignOld = 1u << 30;
constexpr uint32_t kPacketAh = 0x1000, kPacketEsp = 0x2000;

// Copying avoids an unaligned access; the bytes are taken in host order, so this expects a
// little-endian host.
uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

SecurityPart::SecurityPart(uint16_t device_id)
    : macshield_([device_id] {
        // Macshield is present for types 21 to 23 and 30, IPsec for 30 alone. advanced_ is
        // initialised from ipsec_, so ipsec_ has to be declared before it in the class.
        const unsigned type = nalids::AmbriMacTypeOf(device_id);
        return (type >= kTypeAmbriQ && type <= kTypeAmbriS) || type == kTypeAmbriZ;
      }()),
      ipsec_(nalids::AmbriMacTypeOf(device_id) == kTypeAmbriZ),
      advanced_(ipsec_) {}

bool SecurityPart::WantsMacshield(uint32_t dword2) const {
  if (!macshield_) return false;
  // The request bit depends on the descriptor layout: bit 18 on parts with IPsec, bit 28 on the
  // others.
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

// Copies the receive settings out of the register writes, since Receive has no register context to
// read them from, and runs the IPsec tables behind their index and command registers.
void SecurityPart::Attach(RegisterFile& r) {
  if (macshield_) {
    r.OnWrite(kMsRxControl, [this](HookContext&, Register& reg, const WriteEvent&) {
      std::lock_guard<std::mutex> lock(mu_);
      // The receive mode is the two-bit field at bits 2 and 3; 0 turns checking off.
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
    // The clear bit is a command and is not kept in the register. It empties the receive table
    // only; transmit entries stay.
    if (ev.written & kIpsClearTables) {
      for (RxEntry& e : rx_) e = RxEntry{};
      rx_used_ = 0;
      rx_selected_ = -1;
    }
  });
  // Selecting an entry loads its salt and key into the registers, so software reads back the
  // chosen entry. Later salt and key writes go straight into that entry.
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
  // Without the go bit, the write only stores the index. With it, the entry's salt and key are
  // loaded and the entry is remembered for a later invalidation through the control register.
  r.OnWrite(kIpsRxSearch, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    if (!(ev.written & kSearchGo)) return;
    std::lock_guard<std::mutex> lock(mu_);
    const uint32_t j = static_cast<uint32_t>(reg.value) & 0xFF;
    ctx.Set(kIpsRxSalt, rx_[j].salt);
    for (uint32_t k = 0; k < 4; k++) ctx.Set(kIpsRxKey + 4 * k, rx_[j].key[k]);
    rx_selected_ = static_cast<int>(j);
  });
  // A write with the write bit adds an entry from the staged registers. Without it, the write
  // invalidates the entry found by the last search, or does nothing at all if there is none.
  r.OnWrite(kIpsRxControl, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    std::lock_guard<std::mutex> lock(mu_);
    if (ev.written & kRxWrite) {
      // A full table drops the new entry, yet the busy time below still runs.
      if (rx_used_ < kIpsSaCount) {
        // Entries are only appended: an invalidated slot is not used again, and the count falls
        // only on a table clear or a reset.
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
      // One search allows one invalidation; the next needs a new search.
      rx_selected_ = -1;
    } else {
      return;
    }
    // Both adding and invalidating keep the table busy for a while, which the read hook reports.
    busy_until_ns_ = ctx.NowNs() + kSaWriteNs;
  });
  r.OnRead(kIpsRxControl, [this](HookContext& ctx, Register& reg) {
    std::lock_guard<std::mutex> lock(mu_);
    const bool busy = busy_forever_.load() || ctx.NowNs() < busy_until_ns_;
    // Puts the stored flags, the number of used slots from bit 8 up and the busy bit together:
    // flags 0x0C with three slots, while busy, read as 0x8000030C.
    reg.value = (reg.value & kRxFlagsMask) | rx_used_ << 8 | (busy ? kRxBusy : 0);
  });
}

// Returns tables, selections and copied settings to their start values. The fault switches are not
// touched, so they outlast a reset.
void SecurityPart::Reset(HookContext&) {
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

// Hands out a copy made under the lock. Invalidated entries are included, so callers have to look
// at valid.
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
  // The output is filled even when nothing gets sealed; the return value tells whether it differs
  // from the input.
  out.assign(frame.begin(), frame.end());
  // IPsec comes first, so that Macshield then covers the finished IPsec packet. Receive undoes the
  // two in the opposite order.
  if (request.ipsec && ipsec_) changed = TransmitIpSec(out, request);

  const uint32_t control = static_cast<uint32_t>(ctx.Get(kMsTxControl));
  const uint32_t mode = control & 3;
  if (!request.macshield || !macshield_ || mode == 0 || out.size() < 14) return changed;
  uint32_t pn = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Counted up before use, so the first frame after a reset carries number 1. Frames that left
    // above use up no number.
    pn = ++packet_number_;
  }
  // Mode 1 only authenticates; modes 2 and 3 also encrypt.
  const bool encrypt = mode >= 2;
  Key key;
  for (uint32_t k = 0; k < 4; k++) key[k] = static_cast<uint32_t>(ctx.Get(kMsTxKey + 4 * k));
  security::Sci id;
  if (control & kMsCarriesSci) {
    const uint32_t low = static_cast<uint32_t>(ctx.Get(kMsTxSciLow));
    const uint32_t high = static_cast<uint32_t>(ctx.Get(kMsTxSciHigh));
    // The first six bytes come low byte first, but the last two are swapped: low 0x44332211 and
    // high 0x01006655 give 11 22 33 44 55 66 01 00. ReceiveMacshieldLocked builds its identifier
    // in the same order.
    id = {static_cast<uint8_t>(low),        static_cast<uint8_t>(low >> 8),
          static_cast<uint8_t>(low >> 16),  static_cast<uint8_t>(low >> 24),
          static_cast<uint8_t>(high),       static_cast<uint8_t>(high >> 8),
          static_cast<uint8_t>(high >> 24), static_cast<uint8_t>(high >> 16)};
  }
  security::MacshieldSeal(out, key, pn, (control & kMsCarriesSci) ? &id : nullptr, encrypt);
  return true;
}

bool SecurityPart::TransmitIpSec(std::vector<uint8_t>& f, const TxRequest& request) {
  const uint8_t* c = request.context;
  // The context's first word holds the MAC header length from bit 9 up: 0x1C00 means 14 bytes.
  const size_t mac_length = (Load32(c) >> 9) & 0x7F;
  uint32_t index = Load32(c + 4) & 0xFF;
  const uint32_t kind = Load32(c + 8);
  security::Ipv4 ip;
  if (!security::ParseIpv4(f, mac_length, ip)) return false;
  TxSa sa;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!ipsec_tx_on_) return false;
    // The fault picks the neighbouring entry, with 255 wrapping to 0.
    if (wrong_sa_.load()) index = (index + 1) & 0xFF;
    // The entry is copied under the lock so that sealing can run without it, unaffected by a
    // register write in the meantime.
    sa = tx_sa_[index];
  }
  return security::IpSecSeal(f, ip, sa.key, sa.salt, (kind & kCtxEsp) != 0,
                             (kind & kCtxEncrypted) != 0, request.segment);
}

// ---- Receive ----

bool SecurityPart::Receive(std::span<const uint8_t> frame, std::vector<uint8_t>& out,
                           RxBits& bits) {
  // Cleared before any early return, so the caller never sees status left over from an earlier
  // frame.
  bits = RxBits{};
  auto checking = [this] { return (macshield_ && ms_rx_mode_ != 0) || (ipsec_ && ipsec_rx_on_); };
  // Neither receive check is on: nothing to look at, and no copy per frame.
  if (!checking()) return false;
  std::vector<uint8_t> f;
  bool secured = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Asked again under the lock, since a register write may have switched checking off since the
    // first look.
    if (!checking()) return false;
    f.assign(frame.begin(), frame.end());
    // The outer layer is opened first, so the IPsec step sees the inner packet.
    if (macshield_) secured = ReceiveMacshieldLocked(f, bits);
    // The call stands to the left of the operator so that it runs even when Macshield has already
    // set secured.
    if (ipsec_) secured = ReceiveIpSecLocked(f, bits) || secured;
  }
  // On false, out is left untouched and the caller goes on with its own frame.
  if (!secured) return false;
  // Only the status is lost here; the opened frame is still handed over.
  if (drop_status_.load()) bits = RxBits{};
  out = std::move(f);
  return true;
}

// The caller holds mu_, as the mode, key and identifier are read here.
bool SecurityPart::ReceiveMacshieldLocked(std::vector<uint8_t>& f, RxBits& bits) const {
  if (ms_rx_mode_ == 0) return false;
  const security::Sci expected = {
      static_cast<uint8_t>(ms_rx_sci_low_),        static_cast<uint8_t>(ms_rx_sci_low_ >> 8),
      static_cast<uint8_t>(ms_rx_sci_low_ >> 16),  static_cast<uint8_t>(ms_rx_sci_low_ >> 24),
      static_cast<uint8_t>(ms_rx_sci_high_),       static_cast<uint8_t>(ms_rx_sci_high_ >> 8),
      static_cast<uint8_t>(ms_rx_sci_high_ >> 24), static_cast<uint8_t>(ms_rx_sci_high_ >> 16)};
  const Verdict verdict = security::MacshieldOpen(f, ms_rx_key_, expected);
  if (verdict == Verdict::kNotSecured) return false;
  // Parts with IPsec report in dword2, the older ones in dword0 and with other bit positions.
  uint32_t& word = advanced_ ? bits.dword2 : bits.dword0;
  word |= advanced_ ? kSecProcessed : kMsProcessedOld;
  // A foreign or failed frame also keeps the processed bit and counts as secured, so the caller
  // learns of the outcome from the bits, not from the return value.
  if (verdict == Verdict::kForeign) word |= advanced_ ? kSecForeign : kMsForeignOld;
  if (verdict == Verdict::kAuthFailed) word |= advanced_ ? kSecAuthFailed : kMsAuthFailedOld;
  return true;
}

// The caller holds mu_; the entry pointer below points into the table and is valid only under that
// lock.
bool SecurityPart::ReceiveIpSecLocked(std::vector<uint8_t>& f, RxBits& bits) const {
  if (!ipsec_rx_on_) return false;
  security::IpSecHeader h;
  if (!security::ParseIpSec(f, h)) return false;
  const RxEntry* entry = nullptr;
  for (uint32_t i = 0; i < rx_used_ && entry == nullptr; i++) {
    const RxEntry& e = rx_[i];
    // Only the last address word is compared, so that is where the IPv4 destination must be. The
    // protocol has to agree as well, so an ESP entry never matches an AH packet with the same
    // index.
    if (e.valid && e.address[3] == h.destination && e.spi == h.spi &&
        ((e.flags & kRxEsp) != 0) == h.esp)
      entry = &e;
  }
  // With no matching entry the packet passes on as it came, with no IPsec bits set.
  if (entry == nullptr) return false;
  bits.dword0 |= h.esp ? kPacketEsp : kPacketAh;
  bits.dword2 |= kSecProcessed;
  // A failed check adds its bit to the packet type and processed bits, and the frame is still
  // delivered.
  if (security::IpSecOpen(f, h, entry->key, entry->salt, (entry->flags & kRxEncrypted) != 0) ==
      Verdict::kAuthFailed)
    bits.dword2 |= kSecAuthFailed;
  return true;
}

}  // namespace sim::ambri

namespace sim::ambri {

// Each callback passes on both the on and the off state, so clearing a fault takes the same path
// as raising it.
void SecurityPart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("security.wrong_transmit_sa", "the transmit engine uses the next SA",
                 [this](bool on) { SetWrongTransmitSa(on); });
  faults.AddFlag("security.drop_status", "received frames lose their security status",
                 [this](bool on) { SetDropSecurityStatus(on); });
  faults.AddFlag("security.sa_table_busy_forever", "the SA table never leaves busy",
                 [this](bool on) { SetSaTableBusyForever(on); });
}

}  // namespace sim::ambri
