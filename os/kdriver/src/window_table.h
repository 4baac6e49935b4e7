// The mapped windows of the simulated back end: host address ranges below
// 4 GiB standing for mapped physical memory, each either plain RAM or a
// device's registers at an offset of its region.
//
// Every register access looks its address up here, so the lookup takes no
// lock and allocates nothing: a fixed array of slots whose fields are atomics,
// guarded by a sequence lock that a reader retries when a map or unmap ran
// meanwhile; each thread first tries the slot it hit last. Adding and
// removing windows is serialised by the owner.
#pragma once

#include <atomic>
#include <cstdint>

#include "sim/machine.h"

namespace kdrv {

class WindowTable {
 public:
  static constexpr int kMaxWindows = 256;

  struct Window {
    uint32_t base = 0;                // host address the caller uses
    uint32_t length = 0;              // bytes, > 0
    uint8_t* ram = nullptr;           // RAM window: host memory at base
    sim::MmioTarget* mmio = nullptr;  // register window: the target...
    uint64_t offset = 0;              // ...and the region offset of base
  };

  // Where an access lands: ram points at the address itself; or mmio and the
  // region offset of the address.
  struct Hit {
    uint8_t* ram;
    sim::MmioTarget* mmio;
    uint64_t offset;
  };

  // The window holding [address, address + size) wholly; false when none.
  bool Find(uint32_t address, unsigned size, Hit* hit) const;

  // Writers (called under the owner's lock). Add returns the slot, -1 when
  // the table is full.
  int Add(const Window& window);
  Window Get(int slot) const;
  void Remove(int slot);
  int Count() const { return count_; }

 private:
  struct Slot {
    std::atomic<uint32_t> base{0};
    std::atomic<uint32_t> length{0};  // 0: free
    std::atomic<uint8_t*> ram{nullptr};
    std::atomic<sim::MmioTarget*> mmio{nullptr};
    std::atomic<uint64_t> offset{0};
  };

  bool Match(int slot, uint32_t address, unsigned size, Hit* hit) const;
  void BeginWrite();
  void EndWrite();

  std::atomic<uint32_t> seq_{0};    // odd while a writer changes the slots
  std::atomic<int> high_water_{0};  // slots at or above are free
  int count_ = 0;                   // writers only
  Slot slots_[kMaxWindows];
};

}  // namespace kdrv
