// The kernel-driver stand-in: loaded by the service-control stand-in when
// the driver's service starts, it registers the device "\\.\NAL_1_4" and
// serves the adapter library's request protocol (naldrvproto.h) from the
// machine chosen by the setting DIAG_MACHINE: the simulated machine
// (default) or this host's PCI bus (read-only, through sysfs).
#pragma once

#include <cstdint>
#include <string>

namespace kdrv {

// Loads the driver from its image file; 0 or a system error (the file is
// missing or is not a driver image).
uint32_t LoadDriver(const std::string& image_path);
// Unregisters the device (service stop).
void UnloadDriver();
bool IsDriverLoaded();

}  // namespace kdrv
