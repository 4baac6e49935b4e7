// This host's PCI functions as Linux sysfs lists them (read-only): shared by
// the device registry (MACHINE=host) and the kernel driver's host back end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace osl {

struct HostPciResource {
  int bar;  // 0-5
  bool io;  // else memory
  bool prefetchable;
  uint64_t start, length;
};

struct HostPciFunction {
  uint32_t domain = 0;
  uint8_t bus = 0, device = 0, function = 0;
  uint16_t vendor_id = 0, device_id = 0, subsystem_vendor_id = 0, subsystem_id = 0;
  uint8_t revision = 0;
  uint32_t class_code = 0;  // base class << 16 | subclass << 8 | programming interface
  uint32_t irq = 0;         // 0: none
  std::string driver;       // the bound driver's name; empty: none
  std::vector<HostPciResource> resources;   // assigned BARs, in BAR order
  // The network interfaces Linux has on the function, by name ("eth0"),
  // sorted: those in its net/ folder and in the net/ folder of a child
  // device of its own (a virtio function's "virtioN"), never those of the
  // functions behind a bridge or of its virtual functions.
  std::vector<std::string> net_interfaces;
};

// The folder of this host's PCI functions: <sysfs>/bus/pci/devices, where
// sysfs is the setting SYSFS (DIAG_SYSFS, default "/sys"; tests point it at
// a tree of their own).
std::string HostPciRoot();

// The functions under root (entries named domain:bus:device.function), in
// domain, bus, device, function order. Files that cannot be read leave
// their fields 0 or empty; a missing root gives an empty list.
std::vector<HostPciFunction> ListHostPciFunctions(const std::string& root = HostPciRoot());

}  // namespace osl
