// The simulated machine behind the driver. RAM mappings hand out RAM's own
// host address; a mapping of device registers gets a window: an inaccessible
// address range reserved below 4 GiB (so the address is unique and a direct
// dereference faults), through which register requests reach the device's
// MmioTarget. DMA memory comes from the machine's arena and is kept per
// process id.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "backend.h"
#include "sim/machine.h"
#include "window_table.h"

namespace kdrv {

class SimBackend final : public Backend {
 public:
  explicit SimBackend(sim::Machine& machine);
  // Releases every window and every DMA block.
  ~SimBackend() override;
  SimBackend(const SimBackend&) = delete;
  SimBackend& operator=(const SimBackend&) = delete;

  uint32_t Map(uint64_t phys, uint32_t length, uint32_t pid, uint32_t* va) override;
  uint32_t Unmap(uint32_t va, uint32_t pid) override;
  bool Read(uint32_t address, unsigned size, uint32_t* value) override;
  bool Write(uint32_t address, unsigned size, uint32_t value) override;
  bool AllocateDma(uint32_t pid, uint32_t size, uint32_t alignment, uint32_t* va,
                   uint64_t* phys) override;
  bool FreeDma(uint32_t pid, uint32_t va) override;
  bool PhysicalOf(uint32_t va, uint64_t* phys) override;
  uint8_t* Ram(uint32_t address, uint32_t count) override;
  std::vector<uint32_t> PciLocations() override;
  uint32_t ReadConfig(uint32_t packed, uint32_t index, uint32_t* value) override;
  uint32_t WriteConfig(uint32_t packed, uint32_t index, uint32_t value, uint8_t lanes) override;
  size_t WindowCount() override;
  size_t DmaBlockCount() override;

 private:
  // What the window table does not need on the read path.
  struct WindowOwner {
    uint32_t pid = 0;
    void* reservation = nullptr;  // register windows: the reserved range
    size_t reserved = 0;
  };
  struct DmaBlock {
    void* host;
    uint32_t size;
  };

  sim::PciFunction* FindFunction(uint32_t packed);
  void ReleaseWindow(int slot);

  sim::Machine& machine_;
  std::mutex mu_;  // map, unmap and DMA; never taken by register access
  WindowTable windows_;
  WindowOwner owners_[WindowTable::kMaxWindows];
  std::map<std::pair<uint32_t, uint32_t>, DmaBlock> dma_;  // (pid, address)
};

}  // namespace kdrv
