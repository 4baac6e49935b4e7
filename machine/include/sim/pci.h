// A PCI function of the simulated machine: its configuration space with bus
// semantics, its BARs (sizing reads back the size mask; the machine assigns
// addresses; the physical windows follow the BAR and command registers), and
// an optional trace of configuration and register accesses.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/config_space.h"
#include "sim/machine.h"
#include "sim/memory.h"
#include "sim/network.h"

namespace sim {

enum class BarKind : uint8_t { kNone, kMemory32, kMemory64, kIo };

struct BarSpec {
  BarKind kind = BarKind::kNone;
  uint64_t size = 0;  // power of two; memory at least 16 bytes, I/O 4 to 256 bytes
  bool prefetchable = false;
};

// Identity and resources of a type-0 (endpoint) header. A 64-bit BAR takes
// its slot and the next one, which stays kNone.
struct Type0Header {
  uint16_t vendor_id = 0;
  uint16_t device_id = 0;
  uint8_t revision = 0;
  uint32_t class_code = 0;  // base class << 16 | subclass << 8 | programming interface
  uint16_t subsystem_vendor_id = 0;
  uint16_t subsystem_id = 0;
  uint8_t interrupt_pin = 1;  // INTA; 0 for none
  bool multi_function = false;
  std::array<BarSpec, 6> bars{};
};

// A PCI-to-PCI bridge's type-1 header: identity, bus numbers (read-write, as
// firmware leaves them), the forwarding windows (read-write, closed), bridge
// control (read-write).
struct Type1Header {
  uint16_t vendor_id = 0;
  uint16_t device_id = 0;
  uint8_t revision = 0;
  uint32_t class_code = 0x060400;  // PCI-to-PCI bridge
  uint8_t primary_bus = 0;
  uint8_t secondary_bus = 0;
  uint8_t subordinate_bus = 0;
  uint8_t interrupt_pin = 0;
  bool multi_function = false;
};

enum class AccessKind : uint8_t { kConfigRead, kConfigWrite, kMmioRead, kMmioWrite };

struct AccessRecord {
  AccessKind kind;
  uint8_t bar;   // MMIO: the BAR index
  uint8_t size;  // MMIO: bytes; configuration write: the byte enables; read: 4
  uint32_t offset;
  uint64_t value;
  uint64_t time_ns;  // virtual time of the access
  bool operator==(const AccessRecord&) const = default;
};

class PciDevice : public PciFunction {
 public:
  explicit PciDevice(const PciAddress& address);
  ~PciDevice() override;
  PciDevice(const PciDevice&) = delete;
  PciDevice& operator=(const PciDevice&) = delete;

  // PciFunction: bus access. A misaligned offset or one past 4 KiB reads all
  // ones and writes nothing.
  PciAddress Address() const override { return address_; }
  uint32_t ConfigRead32(uint32_t offset) override;
  void ConfigWrite32(uint32_t offset, uint32_t value, uint8_t byte_enables = 0xF) override;

  // Building, before the function is plugged into a machine: the header
  // (ids, command/status masks, BARs), then capabilities through config().
  // BuildType0 throws MachineError for a BAR layout that cannot exist.
  void BuildType0(const Type0Header& header);
  void BuildType1(const Type1Header& header);
  uint8_t header_type() const { return config_.Get8(pci::kHeaderType) & 0x7F; }
  ConfigSpace& config() { return config_; }
  // The register model behind a BAR (not owned). A BAR without one reads 0.
  void AttachBar(int bar, MmioTarget* target);

  const BarSpec& bar_spec(int bar) const { return bars_.at(bar); }
  MmioTarget* bar_target(int bar) const { return ports_.at(bar)->target; }
  // The address the BAR decodes now; 0 when it decodes nothing (unassigned,
  // or its space is disabled in the command register).
  uint64_t BarAddress(int bar);

  // Device-side configuration access while the machine runs (models, tests):
  // raw bytes without bus semantics, under the function's lock. Throws
  // MachineError for a span outside the 4 KiB.
  uint32_t ConfigGet(uint32_t offset, unsigned width);
  void ConfigSet(uint32_t offset, unsigned width, uint32_t value);

  // Behaviour beyond the bit masks. A write hook runs after a bus write to
  // the dword at `offset` took effect; a read hook runs before a bus read of
  // it is answered. Hooks run outside the function's lock and may use
  // ConfigGet/ConfigSet and reach other functions; they must not wait on the
  // clock. One hook per dword and kind; attach while building.
  struct ConfigWrite {
    uint32_t offset;
    uint32_t value;  // as written
    uint8_t byte_enables;
    uint32_t before, after;  // the dword before and after the write
  };
  using ConfigWriteHook = std::function<void(PciDevice&, const ConfigWrite&)>;
  using ConfigReadHook = std::function<void(PciDevice&, uint32_t offset)>;
  void OnConfigWrite(uint32_t offset, ConfigWriteHook hook);
  void OnConfigRead(uint32_t offset, ConfigReadHook hook);

  // Slot power, as the bridge above the function switches it. A function
  // without power is absent from the bus: configuration reads answer all
  // ones, writes are dropped and its BARs decode nothing. PowerOn brings it
  // back `delay_ns` of virtual time later with its configuration space as at
  // power-on (BARs unassigned, decoding off), as a cold card comes up.
  void PowerOff();
  void PowerOn(uint64_t delay_ns = 0);
  bool IsPresent();

  // The network port the function carries (not owned; set by its model),
  // null for a function that is no network adapter port.
  NetworkPort* network_port() const { return network_port_; }
  void SetNetworkPort(NetworkPort* port) { network_port_ = port; }

  // Access trace: while on, every configuration access and every access
  // through a BAR is recorded. TakeTrace returns the records and clears them.
  void SetTracing(bool on);
  std::vector<AccessRecord> TakeTrace();

  // Called by the machine as firmware would: BAR addresses, decoding on, and
  // the address space whose windows follow this function's BARs from now on.
  // SaveResetState records the configuration space as it is at power-on;
  // the machine calls it before it assigns the BARs.
  void SaveResetState();
  void AssignBar(int bar, uint64_t address);
  void EnableDecoding();
  void Connect(PhysicalMemory* memory);

 private:
  class BarPort : public MmioTarget {
   public:
    BarPort(PciDevice* device, uint8_t bar) : device_(device), bar_(bar) {}
    uint64_t Read(uint64_t offset, unsigned size) override;
    void Write(uint64_t offset, unsigned size, uint64_t value) override;
    MmioTarget* target = nullptr;
    uint64_t size = 0;

   private:
    PciDevice* device_;
    uint8_t bar_;
  };

  uint64_t BarAddressLocked(int bar) const;
  bool SettlePowerLocked();  // false while the function is absent
  void UpdateWindowsLocked();
  void Record(AccessKind kind, uint8_t bar, uint8_t size, uint32_t offset, uint64_t value);

  const PciAddress address_;
  std::mutex mu_;
  ConfigSpace config_;
  std::array<BarSpec, 6> bars_{};
  std::array<std::unique_ptr<BarPort>, 6> ports_;
  PhysicalMemory* memory_ = nullptr;
  NetworkPort* network_port_ = nullptr;
  std::map<uint32_t, ConfigWriteHook> write_hooks_;
  std::map<uint32_t, ConfigReadHook> read_hooks_;
  std::unique_ptr<ConfigSpace> reset_state_;
  bool powered_ = true;
  bool power_pending_ = false;  // powered, but absent until power_on_at_ns_
  uint64_t power_on_at_ns_ = 0;

  std::atomic<bool> tracing_{false};
  std::mutex trace_mu_;
  std::vector<AccessRecord> trace_;
};

// VPD capability over `data` (at most 32 KiB, a multiple of 4 bytes): writing
// the address with the flag clear reads the dword there into the data
// register and sets the flag; writing it with the flag set writes the data
// register there and clears the flag. Both complete at once.
uint32_t AddVpdCapability(PciDevice& function, std::vector<uint8_t> data, uint32_t at = 0);

}  // namespace sim
