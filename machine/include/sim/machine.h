// The simulated machine as the kernel-driver stand-in sees it: a physical
// address space of RAM and device (MMIO) regions, a DMA arena, and the PCI
// functions. Device models and the machine description build on this.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

// A machine that cannot be built as asked: a bad description, no host memory
// below 4 GiB, a device model refusing its parameters. The message names the
// cause (for a description, the field).
class MachineError : public std::runtime_error {
 public:
  explicit MachineError(const std::string& message) : std::runtime_error(message) {}
  // An error of one named field; what() is "field: detail".
  MachineError(const std::string& field, const std::string& detail)
      : std::runtime_error(field + ": " + detail), field_(field), detail_(detail) {}
  const std::string& field() const { return field_; }
  const std::string& detail() const { return detail_; }

 private:
  std::string field_, detail_;
};

// A device's register space (a BAR, the ECAM window...).
class MmioTarget {
 public:
  virtual ~MmioTarget() = default;
  // size is 1, 2, 4 or 8; offset is relative to the region's base.
  virtual uint64_t Read(uint64_t offset, unsigned size) = 0;
  virtual void Write(uint64_t offset, unsigned size, uint64_t value) = 0;
};

struct PciAddress {
  uint16_t segment = 0;
  uint8_t bus = 0, device = 0, function = 0;
  bool operator==(const PciAddress&) const = default;
};

// "SSSS:BB:DD.F" in hexadecimal.
std::string FormatPciAddress(const PciAddress& address);

// A PCI function's configuration space as the driver reaches it. The full
// model (masks, capabilities, BARs) is in pci.h.
class PciFunction {
 public:
  virtual ~PciFunction() = default;
  virtual PciAddress Address() const = 0;
  // offset: dword-aligned, below 4096. Byte lane n is written when bit n of
  // byte_enables is set.
  virtual uint32_t ConfigRead32(uint32_t offset) = 0;
  virtual void ConfigWrite32(uint32_t offset, uint32_t value, uint8_t byte_enables = 0xF) = 0;
};

// One region of physical address space: RAM (host memory mirrors it) or a
// device's registers.
struct Region {
  uint64_t base = 0;
  uint64_t length = 0;
  uint8_t* ram = nullptr;      // RAM: host address of base, below 4 GiB
  MmioTarget* mmio = nullptr;  // device registers
};

class Machine {
 public:
  virtual ~Machine() = default;

  // The machine of this process: the one installed last, else the one named
  // by the setting DIAG_MACHINE_FILE, else the built-in default machine.
  // Throws MachineError when the described machine cannot be built.
  static Machine& Current();
  // Makes machine the current one (null: the next Current builds one) and
  // destroys the one it replaces, after the replaced hook has run.
  static void Install(std::unique_ptr<Machine> machine);
  // Called by Install with the machine it replaces (null when none was
  // built), while that machine still exists and the new one is current, so
  // that whoever serves the old one lets go of it. One hook per process.
  using ReplacedHook = void (*)(Machine* replaced);
  static void SetReplacedHook(ReplacedHook hook);
  // As Current, but answers null and the reason instead of throwing.
  static Machine* TryCurrent(std::string* error);

  // The region holding [phys, phys + length); false when none holds it whole.
  virtual bool Resolve(uint64_t phys, uint64_t length, Region* out) = 0;
  // Host address of RAM at phys, null when [phys, phys + length) is not RAM.
  virtual void* HostOf(uint64_t phys, uint64_t length) = 0;
  // Physical address of a host address inside RAM, 0 when outside.
  virtual uint64_t PhysicalOf(const void* host) = 0;

  // DMA arena: host memory below 4 GiB with its physical address.
  virtual bool AllocateDma(uint32_t size, uint32_t alignment, void** host, uint64_t* phys) = 0;
  virtual bool FreeDma(void* host) = 0;

  virtual std::vector<PciFunction*> PciFunctions() = 0;
  virtual PciFunction* FindPci(const PciAddress& address) = 0;
};

}  // namespace sim
