/*
 * Answers PCI configuration reads from a sysfs-style directory tree and refuses requests that
 * would map memory or write configuration. PciLocations yields packed addresses, and ReadConfig
 * and WriteConfig turn one back into a file path through ConfigPath. The object's only state is
 * the root path; the file is opened anew for each read, so no descriptor outlives a call.
 */
#include "host_backend.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "osl/hostpci.h"

namespace kdrv {

HostBackend::HostBackend(std::string root) : root_(std::move(root)) {}

uint32_t HostBackend::Map(uint64_t, uint32_t, uint32_t, uint32_t* va) {
  *va = 0;
  return status::kAccessDenied;
}

uint32_t HostBackend::Unmap(uint32_t, uint32_t) {
  return status::kAccessDenied;
}

std::vector<uint32_t> HostBackend::PciLocations() {
  std::vector<uint32_t> out;
  for (const osl::HostPciFunction& f : osl::ListHostPciFunctions(root_)) {
    if (f.domain > 0xFF) continue;  // the packed form carries an 8-bit segment
    out.push_back(PackLocation({static_cast<uint8_t>(f.domain), f.bus, f.device, f.function}));
  }
  std::sort(out.begin(), out.end(),
            [](uint32_t x, uint32_t y) { return BusOrder(x) < BusOrder(y); });
  return out;
}

std::string HostBackend::ConfigPath(uint32_t packed) const {
  const PciLocation l = UnpackLocation(packed);
  char name[32];
  // Segment 0, bus 3, device 0, function 1 gives "/0000:03:00.1/config".
  std::snprintf(name, sizeof name, "/%04x:%02x:%02x.%x/config", l.segment, l.bus, l.device,
                l.function);
  return root_ + name;
}

uint32_t HostBackend::ReadConfig(uint32_t packed, uint32_t index, uint32_t* value) {
  if (index >= kConfigDwords) return status::kConfigNotAvailable;
  const int fd = open(ConfigPath(packed).c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file means there is no such function; other failures, such as denied permission,
  // mean its configuration cannot be had.
  if (fd < 0) return errno == ENOENT ? status::kInvalidSlot : status::kConfigNotAvailable;
  // Bytes past the end of what the file gives read as zero.
  uint8_t bytes[4] = {0, 0, 0, 0};
  ssize_t got;
  do {
    // Dword 16 starts at byte 64. At or past the end of the file pread returns 0, which is no
    // error, and the zeroed bytes stand.
    got = pread(fd, bytes, sizeof bytes, static_cast<off_t>(index) * 4);
  } while (got < 0 && errno == EINTR);
  close(fd);
  if (got < 0) return status::kConfigNotAvailable;
  *value = static_cast<uint32_t>(bytes[0]) | bytes[1] << 8 | bytes[2] << 16 |
           static_cast<uint32_t>(bytes[3]) << 24;
  return status::kSuccess;
}

uint32_t HostBackend::WriteConfig(uint32_t packed, uint32_t index, uint32_t, uint8_t) {
  if (index >= kConfigDwords) return status::kConfigNotAvailable;
  // An absent function is reported as such before the general refusal.
  if (access(ConfigPath(packed).c_str(), F_OK) != 0) return status::kInvalidSlot;
  return status::kAccessDenied;
}

}  // namespace kdrv
