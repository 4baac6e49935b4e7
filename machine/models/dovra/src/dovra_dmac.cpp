// The Dovra model's DMA-coalescing, EEE, malicious-driver-detection and
// pool-filter registers (DovraD onwards): stored with the bits the hardware
// code uses; the MDD event registers are set by the test and cleared by
// writing ones.
#include "sim/models/dovra.h"

namespace sim {

using namespace dovra;

void Port::AddDmacRows(std::vector<RegisterSpec>& rows) const {
  constexpr uint64_t kAll = 0xFFFFFFFF;
  rows.push_back({.offset = 0x02400, .name = "DMACR", .writable = kAll});
  rows.push_back({.offset = 0x03300, .name = "DMCTH", .writable = 0x1FF, .count = 8});
  rows.push_back({.offset = 0x04268, .name = "MAXFRS", .reset = 0x05EE0000, .writable = 0xFFFF0000});
  rows.push_back({.offset = 0x043A0, .name = "EEE_SU", .writable = 0x00030000});
  rows.push_back({.offset = 0x04A80, .name = "DMATXCTL", .writable = kAll});
  rows.push_back({.offset = 0x02F00, .name = "RDRXCTL", .writable = kAll});
  rows.push_back({.offset = 0x05818, .name = "MRQC", .writable = kAll});
  rows.push_back({.offset = 0x08130, .name = "LVMMC_TX", .w1c = kAll, .count = 4});
  rows.push_back({.offset = 0x02FB0, .name = "LVMMC_RX", .w1c = kAll, .count = 4});
  rows.push_back({.offset = 0x050B0, .name = "PFFLPL", .writable = kAll});
  rows.push_back({.offset = 0x050B4, .name = "PFFLPH", .writable = kAll});
}

}  // namespace sim
