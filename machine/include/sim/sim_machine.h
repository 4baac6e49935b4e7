// The simulated machine: low memory, the DMA arena, windows for device
// registers, and the device models plugged into its PCI segment(s).
//
// Physical layout (defaults; the arena and the windows can be moved):
//   0x00000000 - 0x000FFFFF   low memory (RAM; firmware tables)
//   0x40000000 - +64 MiB      DMA arena (RAM)
//   0xE0000000 - 0xFEBFFFFF   memory BARs, assigned in plug order, each
//                             aligned to its size (at least 4 KiB)
//   0xB0000000 - +256 MiB     ECAM of segment 0 (buses 0 - 255), announced
//                             by the MCFG table
//   I/O ports 0x2000 - 0xFFFF I/O BARs, assigned the same way
// RAM is host memory below 4 GiB; HostOf/PhysicalOf translate.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <tuple>
#include <vector>

#include "sim/dma.h"
#include "sim/ecam.h"
#include "sim/machine.h"
#include "sim/memory.h"
#include "sim/model.h"

namespace sim {

struct MachineLayout {
  static constexpr uint64_t kLowMemorySize = 1ull << 20;

  uint64_t dma_arena_base = 0x40000000;
  uint64_t dma_arena_size = 64ull << 20;
  uint64_t mmio_base = 0xE0000000;
  uint64_t mmio_size = 0xFEC00000 - 0xE0000000;
  uint64_t io_base = 0x2000;
  uint64_t io_size = 0x10000 - 0x2000;
  // The memory-mapped configuration area of segment 0 (kEcamSize bytes, a
  // multiple of it, below 4 GiB); 0: none.
  static constexpr uint64_t kEcamSize = 256ull << 20;
  uint64_t ecam_base = 0xB0000000;
};

class SimMachine : public Machine {
 public:
  // Throws MachineError for a layout whose parts overlap or are misaligned,
  // or when its RAM cannot be mapped below 4 GiB.
  explicit SimMachine(const MachineLayout& layout = {});
  ~SimMachine() override;

  // Plugs a model in: its functions take their addresses (which must be
  // free), its BARs get addresses as firmware would assign them and decoding
  // is enabled. All or nothing: throws MachineError and changes nothing when
  // an address is taken or the BARs do not fit.
  DeviceModel& AddModel(std::unique_ptr<DeviceModel> model);
  DeviceModel* ModelAt(const PciAddress& address);
  template <typename T>
  T* ModelAt(const PciAddress& address) {
    return dynamic_cast<T*>(ModelAt(address));
  }
  PciDevice* DeviceAt(const PciAddress& address);

  PhysicalMemory& memory() { return memory_; }
  DmaArena& dma() { return *dma_; }
  uint8_t* low_memory() const { return low_; }
  const MachineLayout& layout() const { return layout_; }

  // Machine.
  bool Resolve(uint64_t phys, uint64_t length, Region* out) override;
  void* HostOf(uint64_t phys, uint64_t length) override;
  uint64_t PhysicalOf(const void* host) override;
  bool AllocateDma(uint32_t size, uint32_t alignment, void** host, uint64_t* phys) override;
  bool FreeDma(void* host) override;
  // In address order.
  std::vector<PciFunction*> PciFunctions() override;
  PciFunction* FindPci(const PciAddress& address) override;

  // The I/O-port window holding [port, port + length).
  bool ResolveIo(uint64_t port, uint64_t length, Region* out);

 private:
  using Key = std::tuple<uint16_t, uint8_t, uint8_t, uint8_t>;
  static Key KeyOf(const PciAddress& a) { return {a.segment, a.bus, a.device, a.function}; }

  const MachineLayout layout_;
  PhysicalMemory memory_;  // before the models: they leave their windows when destroyed
  uint8_t* low_ = nullptr;
  std::unique_ptr<DmaArena> dma_;
  std::unique_ptr<Ecam> ecam_;

  std::shared_mutex mu_;
  uint64_t next_mmio_;
  uint64_t next_io_;
  std::vector<std::unique_ptr<DeviceModel>> models_;
  std::map<Key, std::pair<PciDevice*, DeviceModel*>> functions_;
};

}  // namespace sim
