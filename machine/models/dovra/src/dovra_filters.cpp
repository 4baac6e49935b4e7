// The receive classifiers' registers of the Dovra model, stored as the
// module programs them: five-tuple filters, the RSS redirection table, key
// and enables, EtherType filters with their queue registers, the
// congestion-notification registers, FCoE, and the pool, VLAN and
// queue-control registers of the receive side that no other part holds
// (the DMA holds the RSS table, key, MRQC and VLNCTRL it reads).
#include "naldevids.h"
#include "sim/config_space.h"
#include "sim/models/dovra.h"

namespace sim {

using namespace dovra;

namespace {

constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint32_t kMacA = 1, kMacD = 6;

}  // namespace

void Port::AddFilterRows(std::vector<RegisterSpec>& rows) {
  const uint32_t mac = device_.mac_type();
  const bool a = mac == kMacA;
  std::vector<RegisterSpec> table = {
      {.offset = 0x05000, .name = "RXCSUM", .writable = kAll},
      {.offset = 0x051E0, .name = "VFRE", .writable = kAll, .count = 2},
      {.offset = 0x04900, .name = "QCTL", .writable = kAll},
      {.offset = 0x0CD00, .name = "TXQCTL", .writable = kAll},
  };
  if (a) {
    table.push_back({.offset = 0x07F40, .name = "QCTL_A", .writable = kAll});
  } else {
    table.insert(table.end(),
                 {
                     {.offset = 0x0E000, .name = "SAQF", .writable = kAll, .count = 128},
                     {.offset = 0x0E200, .name = "DAQF", .writable = kAll, .count = 128},
                     {.offset = 0x0E400, .name = "SDPQF", .writable = kAll, .count = 128},
                     {.offset = 0x0E600, .name = "FTQF", .writable = kAll, .count = 128},
                     {.offset = 0x0E800, .name = "L34TIMIR", .writable = kAll, .count = 128},
                     {.offset = 0x0EC00, .name = "ETQS", .writable = kAll, .count = 8},
                     {.offset = 0x08B00, .name = "BCNETYPE", .writable = kAll},
                     {.offset = 0x04A90, .name = "BCNCTRL", .writable = kAll},
                     {.offset = 0x0ED00, .name = "FCRXCTRL", .writable = kAll},
                     // Pools 1-15 where the coalescing rows hold 0x5480 alone.
                     {.offset = 0x05484, .name = "PSRTYPE_1", .writable = kAll, .count = 15},
                     {.offset = 0x0EA40, .name = "PSRTYPE_16", .writable = kAll, .count = 48},
                 });
    // The FCoE queue map: 8 entries, 60 from DovraD on (the four the
    // module's 64-entry fill writes beyond them land on the Streamsort
    // registers at 0xEE00).
    table.push_back(
        {.offset = 0x0ED10, .name = "FCRETA", .writable = kAll, .count = mac >= kMacD ? 60u : 8u});
    if (mac >= kMacD) {
      table.push_back({.offset = 0x0EE80, .name = "ERETA", .writable = kAll, .count = 96});
    }
  }
  rows.insert(rows.end(), table.begin(), table.end());
}

void DovraDevice::AddVfCapability(ConfigSpace& config, uint16_t total_vfs) const {
  // The VF MAC type of each PF MAC type (DovraB 3, DovraC 5, the later ones
  // 9 to 11), its first device ID.
  const uint32_t vf_type = mac_type_ == 2 ? 3 : mac_type_ == 4 ? 5 : mac_type_ + 3;
  // Advanced error reporting heads the extended list, so SR-IOV sits at
  // 0x160.
  config.AddExtendedCapability(0x0001, 1, 0x48, 0x100);
  // First VF offset 0x180 and stride 2: VF i has routing number 48 + 2i
  // (device bits 8-14 of its location), the numbering the module reads.
  AddSriovCapability(config,
                     {.total_vfs = total_vfs,
                      .first_offset = 0x180,
                      .stride = 2,
                      .vf_device_id = nalids::DovraDeviceId(vf_type, 0)},
                     kSriovCap);
}

}  // namespace sim
