// This host's PCI bus, read-only, through Linux sysfs: the functions listed
// under /sys/bus/pci/devices (osl::HostPciRoot) and their "config" files. Configuration reads
// give what the file gives (4 KiB or 256 bytes for root, 64 bytes for an
// unprivileged user) and zeros beyond it. Configuration writes, register
// access, mapping and DMA are refused, so a user can scan a real bus safely.
#pragma once

#include <string>

#include "backend.h"
#include "osl/hostpci.h"

namespace kdrv {

class HostBackend final : public Backend {
 public:
  explicit HostBackend(std::string root = osl::HostPciRoot());

  uint32_t Map(uint64_t phys, uint32_t length, uint32_t pid, uint32_t* va) override;
  uint32_t Unmap(uint32_t va, uint32_t pid) override;
  bool Read(uint32_t, unsigned, uint32_t*) override { return false; }
  bool Write(uint32_t, unsigned, uint32_t) override { return false; }
  bool AllocateDma(uint32_t, uint32_t, uint32_t, uint32_t*, uint64_t*) override { return false; }
  bool FreeDma(uint32_t, uint32_t) override { return false; }
  bool PhysicalOf(uint32_t, uint64_t*) override { return false; }
  uint8_t* Ram(uint32_t, uint32_t) override { return nullptr; }
  std::vector<uint32_t> PciLocations() override;
  uint32_t ReadConfig(uint32_t packed, uint32_t index, uint32_t* value) override;
  uint32_t WriteConfig(uint32_t packed, uint32_t index, uint32_t value, uint8_t lanes) override;
  size_t WindowCount() override { return 0; }
  size_t DmaBlockCount() override { return 0; }

 private:
  std::string ConfigPath(uint32_t packed) const;

  std::string root_;
};

}  // namespace kdrv
