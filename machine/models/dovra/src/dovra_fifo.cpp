// The Dovra model's FIFO-test and alarm behaviour: the ECC check registers
// 0x3F70 (receive region) and 0xCF70 (transmit region), while set a
// packet-buffer window load of their region shows zeros; stuck packet-buffer
// dwords (StickFifoDword); the fan board's failure pin (ESDP bit 1 on
// nalids::dovra::kDeviceAFan, SetFanFailed).
#include "dovra_services.h"

namespace sim {

using namespace dovra;

namespace {

constexpr uint32_t kEccCheckRx = 0x03F70, kEccCheckTx = 0x0CF70;
constexpr uint32_t kEsdpFanFailed = 1u << 1;

}  // namespace

void Port::AddFifoTestRows(std::vector<RegisterSpec>& rows) {
  rows.push_back({.offset = kEccCheckRx, .name = "ECC_CHECK_RX", .writable = 0xFFFFFFFF});
  rows.push_back({.offset = kEccCheckTx, .name = "ECC_CHECK_TX", .writable = 0xFFFFFFFF});
}

uint32_t dovra::FifoLoad(HookContext& ctx, Port::Services& s, bool tx, uint32_t dword,
                         uint32_t stored) {
  if (ctx.Get(tx ? kEccCheckTx : kEccCheckRx) != 0) return 0;
  if (!s.fifo_faults.load(std::memory_order_acquire)) return stored;
  std::lock_guard lock(s.mu);
  const std::map<uint32_t, uint32_t>& stuck = tx ? s.tx_stuck : s.rx_stuck;
  const auto it = stuck.find(dword);
  return it == stuck.end() ? stored : it->second;
}

void Port::StickFifoDword(uint32_t index, std::optional<uint32_t> value) {
  Services& s = *svc_;
  std::lock_guard lock(s.mu);
  const uint32_t rx_dwords = static_cast<uint32_t>(s.rx_packet_buffer.size());
  std::map<uint32_t, uint32_t>& stuck = index < rx_dwords ? s.rx_stuck : s.tx_stuck;
  const uint32_t dword = index < rx_dwords ? index : index - rx_dwords;
  if (value) {
    stuck[dword] = *value;
  } else {
    stuck.erase(dword);
  }
  s.fifo_faults.store(!s.rx_stuck.empty() || !s.tx_stuck.empty(), std::memory_order_release);
}

uint32_t Port::FanPins(uint32_t esdp) const {
  if (device_.device_id() != nalids::dovra::kDeviceAFan) return esdp;
  return fan_failed_.load() ? esdp | kEsdpFanFailed : esdp & ~kEsdpFanFailed;
}

}  // namespace sim
