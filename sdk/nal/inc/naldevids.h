// Every identifier the product chooses for itself: PCI vendor IDs and the
// device IDs of the families. Shared by the adapter library and the simulated
// machine, so the two always agree. Families add their device IDs here.
#pragma once

#include <cstdint>

namespace nalids {

// The maker's PCI vendor ID; also the device type of the kernel-driver
// request codes.
inline constexpr uint16_t kVendorId = 0x7E57;

// The Elvo family's own PCI vendor ID.
inline constexpr uint16_t kElvoVendorId = 0x5C5C;

// A plain test device of the simulated machine (no family claims it).
inline constexpr uint16_t kSimTestDeviceId = 0x0001;

}  // namespace nalids
