/*
 * Serves byte-addressed reads and writes of PCI configuration space by splitting them into pieces
 * that each stay within one dword. Reads of an absent function give all ones, and writes to it are
 * dropped.
 */
#include "sim/ecam.h"

#include <algorithm>

namespace sim {

PciFunction* Ecam::FunctionAt(uint64_t offset) {
  // Offset 0x319004 means bus 3, device 3, function 1; the low 12 bits, here 4, are the register.
  PciAddress a{segment_, static_cast<uint8_t>(offset >> 20),
               static_cast<uint8_t>((offset >> 15) & 0x1F),
               static_cast<uint8_t>((offset >> 12) & 7)};
  return machine_->FindPci(a);
}

uint64_t Ecam::Read(uint64_t offset, unsigned size) {
  uint64_t value = 0;
  for (unsigned done = 0; done < size;) {
    uint64_t at = offset + done;
    unsigned lane = at & 3;
    unsigned n = std::min(size - done, 4 - lane);
    PciFunction* f = FunctionAt(at);
    uint32_t dword = f ? f->ConfigRead32(static_cast<uint32_t>(at & 0xFFC)) : 0xFFFFFFFF;
    uint64_t part = (dword >> (8 * lane)) & (n == 4 ? 0xFFFFFFFFull : (1ull << (8 * n)) - 1);
    value |= part << (8 * done);
    done += n;
  }
  return value;
}

void Ecam::Write(uint64_t offset, unsigned size, uint64_t value) {
  for (unsigned done = 0; done < size;) {
    uint64_t at = offset + done;
    unsigned lane = at & 3;
    unsigned n = std::min(size - done, 4 - lane);
    if (PciFunction* f = FunctionAt(at)) {
      auto part = static_cast<uint32_t>(value >> (8 * done));
      // One enable bit per byte: two bytes at lane 2 give 0xC, so the other two stay untouched.
      auto enables = static_cast<uint8_t>(((1u << n) - 1) << lane);
      f->ConfigWrite32(static_cast<uint32_t>(at & 0xFFC), part << (8 * lane), enables);
    }
    done += n;
  }
}

}  // namespace sim
