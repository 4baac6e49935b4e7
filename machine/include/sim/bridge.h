// The simulated PCI-to-PCI bridge: a PCI Express root port (or downstream
// port, or a plain PCI bridge) with a type-1 header whose bus numbers name the
// buses behind it, and, on a PCI Express port, a hot-plug slot.
//
// Functions behind a bridge are placed at their bus (secondary to
// subordinate) like any other; the bus numbers are read-write as on real
// bridges, but rewriting them moves nothing.
//
// The slot (PCI Express capability at 0x40, slot registers at 0x54-0x5B):
//   - Every write of slot control is a command: unless the slot reports no
//     command-completed support, slot status bit 4 (command completed) sets
//     kSlotCommandNs of virtual time later.
//   - Power controller control (bit 10) set: the functions behind lose power
//     at once (absent from the bus), the link goes down (link status bit 13
//     clears) and data-link-layer state changed (slot status bit 8) sets.
//     Cleared: they come back kSlotPowerOnNs later with their power-on
//     configuration (BARs unassigned), the link comes up and bit 8 sets.
//     Without a power controller bit 10 is read-only.
//   - Indicator controls (bits 6-9) read back what was written.
//   - Presence detect state (slot status bit 6) follows the card:
//     SetCardPresent changes it and sets presence detect changed (bit 3).
//     Functions behind an empty slot are absent, as are those plugged later
//     behind an empty or unpowered one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "naldevids.h"
#include "sim/model.h"

namespace sim {

inline constexpr char kBridgeModel[] = "sim-pci-bridge";
inline constexpr uint32_t kBridgeExpressCap = 0x40;
inline constexpr uint64_t kSlotCommandNs = 1'000'000;    // 1 ms
inline constexpr uint64_t kSlotPowerOnNs = 100'000'000;  // 100 ms

struct BridgeConfig {
  Type1Header header;        // identity and bus numbers
  bool pcie = true;          // a PCI Express port; false: a plain PCI bridge
  uint8_t port_type = 4;     // 4 root port, 6 downstream port
  bool slot = true;          // a slot is implemented (PCI Express only)
  uint32_t slot_number = 1;  // physical slot number, 13 bits
  bool hot_plug = true;      // hot-plug capable
  bool power_controller = true;
  bool power_indicator = true;
  bool attention_indicator = true;
  bool command_completed = true;  // reports command completion
  bool card_present = true;

  BridgeConfig();
  // Reads the description parameters (vendor_id, device_id, revision,
  // class_code, secondary_bus, subordinate_bus, pcie, port_type, slot,
  // slot_number, hot_plug, power_controller, power_indicator,
  // attention_indicator, command_completed, card_present) for a bridge at
  // `address`; throws MachineError naming the field.
  static BridgeConfig FromParams(Params& params, const PciAddress& address);
  uint32_t SlotCapabilities() const;
};

class PciBridge : public DeviceModel {
 public:
  PciBridge(const PciAddress& address, const BridgeConfig& config);

  PciDevice& pci() { return function(0); }
  // A card put into or taken out of the slot.
  void SetCardPresent(bool present);
  // True while the slot's power is on.
  bool SlotPowered();

 protected:
  void FunctionPlugged(PciDevice& f) override;

 private:
  bool Behind(const PciAddress& a);
  void SlotControlWritten(PciDevice& f, const PciDevice::ConfigWrite& w);
  void SettleSlot(PciDevice& f);
  void PowerBehind(bool on);

  const BridgeConfig config_;
  std::mutex mu_;
  bool powered_ = true;
  bool command_pending_ = false;
  uint64_t command_done_at_ns_ = 0;
  bool link_pending_ = false;
  uint64_t link_up_at_ns_ = 0;
};

std::unique_ptr<DeviceModel> CreateBridge(ModelContext& context);

}  // namespace sim
