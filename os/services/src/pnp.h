// The machine's PCI functions as the operating system's device manager sees
// them: the device list behind device setup, the generated device registry
// and the network driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reg_tree.h"

namespace sim {
class NetworkPort;
}

namespace osl::internal {

struct PnpResource {
  uint8_t type;  // kResPort or kResMemory
  bool prefetchable;
  uint64_t start, length;
  bool operator==(const PnpResource&) const = default;
};

struct PnpDevice {
  uint16_t segment = 0;
  uint8_t bus = 0, device = 0, function = 0;
  uint16_t vendor_id = 0, device_id = 0, subsystem_vendor_id = 0, subsystem_id = 0;
  uint8_t revision = 0;
  uint32_t class_code = 0;
  std::vector<PnpResource> resources;
  bool has_interrupt = false;
  uint32_t interrupt = 0;         // the interrupt line (vector, level)
  bool driver_installed = false;  // a driver serves the function (or would, were it enabled)
  bool disabled = false;
  bool has_friendly_name = true;
  std::string service;  // the driver's name
  // Network functions: the driver key's number below the adapter class and
  // the connection.
  bool network = false;
  int class_index = -1;
  std::string net_cfg_instance_id, connection_name, driver_desc, friendly_name;
  sim::NetworkPort* port = nullptr;  // simulated machine only

  bool running() const { return driver_installed && !disabled; }
  bool operator==(const PnpDevice&) const = default;
  // "VEN_vvvv&DEV_dddd&SUBSYS_ssssuuuu&REV_rr", "SS:BB:DD.F", "PCI\<both>".
  std::string DeviceKeyName() const;
  std::string InstancePart() const;
  std::string InstanceId() const;
  std::string DriverKey() const;  // "{4D36E972-...}\nnnn"; empty when not network
  // "\\?\PCI#<device>#<instance>#{ad498944-...}"
  std::string InterfacePath() const;
};

// The functions present now, in location order: the simulated machine's or,
// with MACHINE=host, this host's. Empty when the machine cannot be built.
std::vector<PnpDevice> ScanPnpDevices();

// The resource list of the function's resources and interrupt.
std::vector<uint8_t> BuildResourceList(const PnpDevice& d);

// The live subtrees: true when parts (below HKEY_LOCAL_MACHINE) lie in or
// above one of them.
bool TouchesGeneratedKeys(RegRoot root, const std::vector<std::string>& parts);
// True when the key at parts lies in one of them (writes refused).
bool InGeneratedKeys(RegRoot root, const std::vector<std::string>& parts);
// Replaces the live subtrees of the tree by the machine's devices now.
void GenerateDeviceRegistry(RegTree* tree);

// Back to equal raw and translated resources (testing::ResetAll).
void ResetPnp();

}  // namespace osl::internal
