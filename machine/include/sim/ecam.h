// The memory-mapped configuration area (ECAM) of a PCI segment: 4 KiB per
// function at bus << 20 | device << 15 | function << 12 from its base,
// reaching the same configuration spaces as the driver's configuration
// requests, with the same semantics. Absent functions read all ones.
#pragma once

#include <cstdint>

#include "sim/machine.h"

namespace sim {

class Ecam : public MmioTarget {
 public:
  Ecam(Machine* machine, uint16_t segment) : machine_(machine), segment_(segment) {}
  // Any size 1, 2, 4 or 8 at any offset; accesses crossing a dword are
  // split into the dwords they cover (with their byte enables).
  uint64_t Read(uint64_t offset, unsigned size) override;
  void Write(uint64_t offset, unsigned size, uint64_t value) override;

 private:
  PciFunction* FunctionAt(uint64_t offset);
  Machine* machine_;
  uint16_t segment_;
};

}  // namespace sim
