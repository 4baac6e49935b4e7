// A small PCI topology on the simulated machine for the bus, device and slot
// tests: endpoints, multi-function devices and PCI-to-PCI bridges with a
// PCI Express capability whose slot registers behave as the bus defines
// (control read-write, status write-1-to-clear, presence read-only), and the
// operating system's device registry entries of those functions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kdrv/testing.h"
#include "nal_test_support.h"
#include "nalcodes.h"
#include "naldevice.h"
#include "naldevids.h"
#include "nallibrary.h"
#include "osl/registry.h"
#include "sim/config_space.h"
#include "sim/machine.h"
#include "sim/model.h"
#include "sim/network.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"

namespace pcitest {

// Offsets of the PCI Express capability's registers.
inline constexpr uint32_t kExpDeviceControl = 0x08;
inline constexpr uint32_t kExpDeviceStatus = 0x0A;
inline constexpr uint32_t kExpSlotCapabilities = 0x14;
inline constexpr uint32_t kExpSlotControl = 0x18;
inline constexpr uint32_t kExpSlotStatus = 0x1A;

inline constexpr uint32_t kSlotCapPowerController = 1u << 1;
inline constexpr uint32_t kSlotCapPowerIndicator = 1u << 4;
inline constexpr uint32_t kSlotCapHotPlug = 1u << 6;
inline constexpr uint16_t kSlotStsPresence = 1u << 6;
inline constexpr uint16_t kSlotStsPresenceChanged = 1u << 3;

struct FunctionLayout {
  sim::PciAddress address;
  uint16_t device_id = nalids::kSimTestDeviceId;
  uint32_t class_code = 0x020000;  // network controller
  bool multi_function = false;
  bool bridge = false;        // a PCI-to-PCI bridge (header type 1)
  uint8_t secondary_bus = 0;  // bridges
  bool pci_express = false;   // with a PCI Express capability at 0x80
  uint32_t slot_capabilities = 0;
  uint16_t slot_status = 0;
  uint16_t device_control = 0;
  uint16_t device_status = 0;
  bool memory_bar64 = false;
  // A network adapter port: the system lists it as a network device, with
  // its driver running unless driver_bound is false.
  bool network = false;
  bool driver_bound = true;
  bool disabled = false;
  bool friendly_name = true;
  std::string guid = "";
  std::string connection_name = "";
};

// One model per list of function layouts (all functions of one device).
class FixtureModel : public sim::DeviceModel {
 public:
  explicit FixtureModel(const std::vector<FunctionLayout>& layouts) {
    for (const FunctionLayout& layout : layouts) {
      sim::PciDevice& fn = AddFunction(layout.address);
      Build(fn, layout);
      if (layout.network) {
        auto port = std::make_unique<sim::SimpleNetworkPort>(
            sim::MacAddress{0x02, 0x7E, 0x57, 0, layout.address.bus, layout.address.device});
        port->config().guid = layout.guid;
        port->config().connection_name = layout.connection_name;
        port->config().driver_bound = layout.driver_bound;
        port->config().disabled = layout.disabled;
        port->config().friendly_name = layout.friendly_name;
        fn.SetNetworkPort(port.get());
        ports_.push_back(std::move(port));
      }
    }
  }

 private:
  std::vector<std::unique_ptr<sim::SimpleNetworkPort>> ports_;

  static void Build(sim::PciDevice& fn, const FunctionLayout& layout) {
    sim::Type0Header header;
    header.vendor_id = nalids::kVendorId;
    header.device_id = layout.device_id;
    header.class_code = layout.class_code;
    header.revision = 3;
    header.subsystem_vendor_id = nalids::kVendorId;
    header.subsystem_id = 0x0042;
    header.multi_function = layout.multi_function;
    if (layout.memory_bar64) header.bars[0] = {sim::BarKind::kMemory64, 0x4000, false};
    fn.BuildType0(header);
    sim::ConfigSpace& c = fn.config();
    // A scratch area (no capability lives there) for the width tests.
    c.SetWritable(0x60, 4, 0xFFFFFFFF);
    c.SetWritable(0x64, 4, 0xFFFFFFFF);
    c.SetWritable(0x200, 4, 0xFFFFFFFF);
    c.SetWritable(0x204, 4, 0xFFFFFFFF);
    if (layout.bridge) {
      c.Set(sim::pci::kHeaderType, 1, 0x01 | (layout.multi_function ? 0x80 : 0));
      c.Set(0x2C, 4, 0);  // type 1: no subsystem ids there
      c.Set(0x18, 1, layout.address.bus);
      c.Set(0x19, 1, layout.secondary_bus);
      c.Set(0x1A, 1, layout.secondary_bus);
    }
    if (layout.pci_express) {
      uint32_t at = c.AddCapability(sim::pci::kCapPciExpress, 0x3C, 0x80);
      c.Set(at + kExpDeviceControl, 2, layout.device_control);
      c.SetWritable(at + kExpDeviceControl, 2, 0xFFFF);
      c.Set(at + kExpDeviceStatus, 2, layout.device_status);
      c.SetW1c(at + kExpDeviceStatus, 2, 0x000F);
      c.Set(at + kExpSlotCapabilities, 4, layout.slot_capabilities);
      c.SetWritable(at + kExpSlotControl, 2, 0x1FFF);
      c.Set(at + kExpSlotStatus, 2, layout.slot_status);
      c.SetW1c(at + kExpSlotStatus, 2, 0x011F);
    }
  }
};

inline NAL_DEVICE_LOCATION Packed(const sim::PciAddress& a) {
  NAL_DEVICE_LOCATION location;
  std::memset(&location, 0, sizeof(location));
  location.Pci.Location = NalMakePciLocation(a.segment, a.bus, a.device, a.function);
  return location;
}

// A started library on a machine holding the given devices (one list of layouts
// per device model); the system's device registry follows the machine.
class TopologyTest : public naltest::NalTest {
 protected:
  void Start(const std::vector<std::vector<FunctionLayout>>& devices) {
    auto machine = std::make_unique<sim::SimMachine>();
    machine_ = machine.get();
    for (const auto& layouts : devices) machine->AddModel(std::make_unique<FixtureModel>(layouts));
    sim::Machine::Install(std::move(machine));
    ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);
    started_ = true;
  }
  void TearDown() override {
    if (started_) NalExitOs();
    naltest::NalTest::TearDown();
  }
  sim::PciDevice& Fn(const sim::PciAddress& a) { return *machine_->DeviceAt(a); }
  uint64_t ConfigRequests(uint32_t function) {
    return kdrv::testing::RequestCount(naldrv::kPciRequest, function);
  }

  sim::SimMachine* machine_ = nullptr;
  bool started_ = false;
};

// Addresses of the standard topology: a root port 00:01.0 with a hot-plug
// slot leading to bus 1, a switch port 01:00.0 (PCI Express, no slot) to
// bus 2, a two-function adapter at 02:00.0/1, and a plain endpoint 00:03.0.
inline constexpr sim::PciAddress kRootPort{0, 0, 1, 0};
inline constexpr sim::PciAddress kSwitchPort{0, 1, 0, 0};
inline constexpr sim::PciAddress kAdapter0{0, 2, 0, 0};
inline constexpr sim::PciAddress kAdapter1{0, 2, 0, 1};
inline constexpr sim::PciAddress kEndpoint{0, 0, 3, 0};

inline std::vector<std::vector<FunctionLayout>> StandardTopology(
    uint32_t slot_capabilities = kSlotCapPowerController | kSlotCapPowerIndicator |
                                 kSlotCapHotPlug | (7u << 19)) {
  FunctionLayout root{.address = kRootPort,
                      .device_id = 0x0101,
                      .class_code = 0x060400,
                      .bridge = true,
                      .secondary_bus = 1,
                      .pci_express = true,
                      .slot_capabilities = slot_capabilities,
                      .slot_status = kSlotStsPresence | kSlotStsPresenceChanged};
  FunctionLayout sw{.address = kSwitchPort,
                    .device_id = 0x0102,
                    .class_code = 0x060400,
                    .bridge = true,
                    .secondary_bus = 2,
                    .pci_express = true,
                    .device_control = 0x0000};
  // The adapter's first port has no driver of the system; its second port
  // is run by the network driver.
  FunctionLayout a0{.address = kAdapter0,
                    .device_id = 0x0201,
                    .multi_function = true,
                    .pci_express = true,
                    .device_control = 0x0020,
                    .device_status = 0x0004,
                    .memory_bar64 = true,
                    .network = true,
                    .driver_bound = false};
  FunctionLayout a1{.address = kAdapter1,
                    .device_id = 0x0201,
                    .multi_function = true,
                    .pci_express = true,
                    .memory_bar64 = true,
                    .network = true,
                    .guid = "{11111111-2222-3333-4444-555555555555}",
                    .connection_name = "Ethernet 3"};
  FunctionLayout ep{.address = kEndpoint, .device_id = 0x0301};
  return {{root}, {sw}, {a0, a1}, {ep}};
}

}  // namespace pcitest
