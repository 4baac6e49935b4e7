// The security engines' registers and tables of the Dovra model (DovraB
// onwards, physical functions): Macshield's transmit and receive settings,
// stored; the IPsec transmit SA table (1024) and the receive address (128),
// SPI (1024) and key (1024) tables behind the two index registers, whose
// read and write commands move one entry between a table and its staging
// registers and complete at once.
#include <mutex>

#include "sim/models/dovra.h"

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

bool Free(const std::vector<RegisterSpec>& rows, uint32_t offset, uint32_t count) {
  for (const RegisterSpec& r : rows) {
    const uint32_t stride = r.stride ? r.stride : r.width;
    const uint32_t end = r.offset + stride * (r.count - 1) + r.width;
    if (offset < end && r.offset < offset + 4 * count) return false;
  }
  return true;
}

}  // namespace

struct Port::Security {
  mutable std::mutex mu;  // leaf: the tables are read by tests and the frame path
  IpsecTables tables;
};

void Port::AddRowsIfFree(std::vector<RegisterSpec>& rows, const RegisterSpec& spec) {
  const uint32_t stride = spec.stride ? spec.stride : spec.width;
  for (uint32_t i = 0; i < spec.count; i++) {
    if (!Free(rows, spec.offset + stride * i, 1)) return;
  }
  rows.push_back(spec);
}

void Port::AddSecurityRows(std::vector<RegisterSpec>& rows) {
  sec_ = std::make_shared<Security>();
  const RegisterSpec specs[] = {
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
  for (const RegisterSpec& spec : specs) AddRowsIfFree(rows, spec);
}

void Port::HookSecurity(RegisterFile& f) {
  if (!sec_) return;
  f.OnWrite(kTxIndex, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    const uint32_t v = static_cast<uint32_t>(reg.value);
    if (!(v & (kRead | kWrite))) return;
    const uint32_t i = (v >> 3) & 0x3FF;
    std::lock_guard lock(sec_->mu);
    IpsecTables::TxSa& sa = sec_->tables.tx[i];
    if (v & kWrite) {
      sa.salt = static_cast<uint32_t>(ctx.Get(kTxSalt));
      for (uint32_t k = 0; k < 4; k++) sa.key[k] = static_cast<uint32_t>(ctx.Get(kTxKey + 4 * k));
    } else {
      ctx.Set(kTxSalt, sa.salt);
      for (uint32_t k = 0; k < 4; k++) ctx.Set(kTxKey + 4 * k, sa.key[k]);
    }
    reg.value &= ~uint64_t{kRead | kWrite};
  });
  f.OnWrite(kRxIndex, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    const uint32_t v = static_cast<uint32_t>(reg.value);
    if (!(v & (kRead | kWrite))) return;
    const uint32_t table = (v >> 1) & 3;
    const uint32_t i = (v >> 3) & 0x3FF;
    const bool write = (v & kWrite) != 0;
    reg.value &= ~uint64_t{kRead | kWrite};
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
  });
}

void Port::ClearSecurityTables() {
  if (!sec_) return;
  std::lock_guard lock(sec_->mu);
  sec_->tables = {};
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
