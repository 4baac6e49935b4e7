// Physical memory of the simulated machine: RAM regions backed by host memory
// mapped below 4 GiB, and device windows (MMIO and I/O) routed to MmioTargets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace sim {

// Anonymous host memory whose every byte lies below 4 GiB, so that its
// addresses fit the 32-bit fields of the driver protocol. The host address is
// congruent to `congruent_to` modulo kHostAlignment, so an alignment of the
// physical address up to kHostAlignment also aligns the host address.
class HostRam {
 public:
  static constexpr uint64_t kHostAlignment = 2ull << 20;

  // Throws MachineError when no such mapping can be made.
  HostRam(uint64_t length, uint64_t congruent_to);
  ~HostRam();
  HostRam(const HostRam&) = delete;
  HostRam& operator=(const HostRam&) = delete;

  uint8_t* data() const { return data_; }
  uint64_t length() const { return length_; }

 private:
  uint8_t* data_ = nullptr;
  uint64_t length_ = 0;
};

enum class Space : uint8_t { kMemory, kIo };

// The address spaces of the machine. RAM regions are fixed once added; device
// windows may move at any time (a BAR written by software).
class PhysicalMemory {
 public:
  PhysicalMemory() = default;
  PhysicalMemory(const PhysicalMemory&) = delete;
  PhysicalMemory& operator=(const PhysicalMemory&) = delete;

  // Adds RAM at [phys, phys + length), backed by new host memory. Throws
  // MachineError when the range overlaps other RAM or cannot be mapped.
  // Not thread-safe: RAM is added while the machine is built.
  uint8_t* AddRam(uint64_t phys, uint64_t length);

  // Device windows, identified by (owner, tag). SetWindow adds or moves one;
  // a length of 0 removes it. Thread-safe.
  void SetWindow(const void* owner, uint32_t tag, Space space, uint64_t base, uint64_t length,
                 MmioTarget* target);
  void RemoveWindows(const void* owner);

  // The region holding [addr, addr + length) whole. RAM wins over a device
  // window that overlaps it; among windows the one added first wins.
  bool Resolve(Space space, uint64_t addr, uint64_t length, Region* out) const;
  void* HostOf(uint64_t phys, uint64_t length) const;
  uint64_t PhysicalOf(const void* host) const;

  // Copies between RAM and a buffer (device DMA, tests); false when the range
  // is not RAM.
  bool Read(uint64_t phys, void* dst, uint64_t length) const;
  bool Write(uint64_t phys, const void* src, uint64_t length) const;

  // True when [base, base + length) meets RAM.
  bool OverlapsRam(uint64_t base, uint64_t length) const;

 private:
  struct Ram {
    uint64_t phys;
    std::unique_ptr<HostRam> host;
  };
  struct Window {
    const void* owner;
    uint32_t tag;
    Space space;
    uint64_t base;
    uint64_t length;
    MmioTarget* target;
  };

  std::vector<Ram> ram_;
  mutable std::shared_mutex windows_mu_;
  std::vector<Window> windows_;
};

}  // namespace sim
