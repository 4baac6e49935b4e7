// Finds the simulated machine's test device and its register BAR through
// the kernel driver's PCI requests (the device list and configuration
// reads). Shared by nalprobe and the benchmarks.
#pragma once

#include <cstdint>
#include <cstring>

#include "naldevice.h"
#include "naldevids.h"
#include "naltypes.h"
#include "winnaldriver_i.h"

namespace nalprobe {

struct TestDevice {
  NAL_DEVICE_LOCATION location;
  u64 bar_address;  // physical address of BAR 0
};

enum class FindResult { kFound, kNoDeviceList, kNotFound, kNoMemoryBar };

// The first listed function with the maker's vendor ID and the test device
// ID, and the address its BAR 0 decodes.
inline FindResult FindTestDevice(TestDevice* device) {
  static NAL_DEVICE_LOCATION locations[255];
  u32 count = 255;
  if (_NalDriverGetPciDeviceList(locations, &count) != 0) return FindResult::kNoDeviceList;
  for (u32 i = 0; i < count; i++) {
    NAL_DEVICE_LOCATION location;
    std::memset(&location, 0, sizeof(location));
    location.Pci.Location = locations[i].Pci.Location;
    u32 ids = 0;
    if (_NalDriverReadPciConfig32(location, 0, &ids) != 0) continue;
    if ((ids & 0xFFFF) != nalids::kVendorId || ids >> 16 != nalids::kSimTestDeviceId) continue;

    u32 bar_low = 0;
    u32 bar_high = 0;
    if (_NalDriverReadPciConfig32(location, 4, &bar_low) != 0 || (bar_low & 0x1) != 0) {
      return FindResult::kNoMemoryBar;  // an I/O BAR, or unreadable
    }
    if ((bar_low & 0x6) == 0x4 && _NalDriverReadPciConfig32(location, 5, &bar_high) != 0) {
      return FindResult::kNoMemoryBar;
    }
    device->location = location;
    device->bar_address = u64{bar_high} << 32 | (bar_low & ~0xFu);
    return device->bar_address != 0 ? FindResult::kFound : FindResult::kNoMemoryBar;
  }
  return FindResult::kNotFound;
}

}  // namespace nalprobe
