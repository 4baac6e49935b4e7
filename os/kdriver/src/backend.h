// The machine behind the driver: physical memory, DMA memory and PCI
// configuration space. The request decoder (driver.h) turns requests into
// these calls; one back end serves the simulated machine, one this host's
// PCI bus (read-only).
#pragma once

#include <cstdint>
#include <vector>

namespace kdrv {

// Status codes the driver answers, from the adapter library's status table.
namespace status {
inline constexpr uint32_t kSuccess = 0;
inline constexpr uint32_t kNotEnoughSpace = 0xC86A0002;  // payload too short
inline constexpr uint32_t kNotImplemented = 0xC86A0003;
inline constexpr uint32_t kMapFailed = 0xC86A8004;     // no region holds the range
inline constexpr uint32_t kNotMapped = 0xC86A8005;     // unmap of an unknown window
inline constexpr uint32_t kAccessDenied = 0xC86A8009;  // refused on this machine
inline constexpr uint32_t kDebugPrintFailed = 0xC86A800B;
inline constexpr uint32_t kDeviceNotSupported = 0xC86A8029;
inline constexpr uint32_t kAllocationFailed = 0xC86A2013;
inline constexpr uint32_t kInvalidFunction = 0xC86A2018;
inline constexpr uint32_t kInvalidSlot = 0xC86A4002;         // no function at the location
inline constexpr uint32_t kConfigNotAvailable = 0xC86A4003;  // dword index out of range, read error
inline constexpr uint32_t kDriverCallFailed = 0xC86A4009;    // injected failures
}  // namespace status

// Dwords of a function's configuration space.
inline constexpr uint32_t kConfigDwords = 1024;

// The packed PCI location of the wire format: bus bits 0-7, device 8-12,
// function 13-15, segment 24-31 (bits 16-23 are reserved and ignored).
struct PciLocation {
  uint8_t segment = 0, bus = 0, device = 0, function = 0;
};
inline PciLocation UnpackLocation(uint32_t packed) {
  return {static_cast<uint8_t>(packed >> 24), static_cast<uint8_t>(packed),
          static_cast<uint8_t>((packed >> 8) & 0x1F), static_cast<uint8_t>((packed >> 13) & 0x7)};
}
inline uint32_t PackLocation(const PciLocation& l) {
  return static_cast<uint32_t>(l.segment) << 24 | (l.function & 0x7u) << 13 |
         (l.device & 0x1Fu) << 8 | l.bus;
}
// Sort key of a location: segment, bus, device, function.
inline uint32_t BusOrder(uint32_t packed) {
  const PciLocation l = UnpackLocation(packed);
  return static_cast<uint32_t>(l.segment) << 24 | l.bus << 16 | l.device << 3 | l.function;
}
// The identity of a location: the packed word without its reserved bits.
inline uint32_t LocationKey(uint32_t packed) {
  return packed & 0xFF00FFFFu;
}

class Backend {
 public:
  virtual ~Backend() = default;

  // Maps [phys, phys + length) for process pid (0: the caller of the plain
  // request); *va receives the window's address (0 on failure).
  virtual uint32_t Map(uint64_t phys, uint32_t length, uint32_t pid, uint32_t* va) = 0;
  virtual uint32_t Unmap(uint32_t va, uint32_t pid) = 0;

  // Register access (size 1, 2 or 4) at an address inside a window; false
  // when no window holds [address, address + size). The hot path.
  virtual bool Read(uint32_t address, unsigned size, uint32_t* value) = 0;
  virtual bool Write(uint32_t address, unsigned size, uint32_t value) = 0;

  // DMA memory kept per process id; false when refused.
  virtual bool AllocateDma(uint32_t pid, uint32_t size, uint32_t alignment, uint32_t* va,
                           uint64_t* phys) = 0;
  virtual bool FreeDma(uint32_t pid, uint32_t va) = 0;
  // Physical address of RAM at va; false outside RAM.
  virtual bool PhysicalOf(uint32_t va, uint64_t* phys) = 0;
  // Host pointer of [address, address + count) when the range lies wholly in
  // RAM; null otherwise. Bounds the driver's own fill and copies.
  virtual uint8_t* Ram(uint32_t address, uint32_t count) = 0;

  // Packed locations of the PCI functions, in bus order.
  virtual std::vector<uint32_t> PciLocations() = 0;
  // Configuration dword access; index < kConfigDwords. Status results:
  // kInvalidSlot for a location without a function.
  virtual uint32_t ReadConfig(uint32_t packed, uint32_t index, uint32_t* value) = 0;
  // Byte lane n is written when bit n of lanes is set.
  virtual uint32_t WriteConfig(uint32_t packed, uint32_t index, uint32_t value, uint8_t lanes) = 0;

  // Mappings and DMA blocks held (all processes).
  virtual size_t WindowCount() = 0;
  virtual size_t DmaBlockCount() = 0;
};

}  // namespace kdrv
