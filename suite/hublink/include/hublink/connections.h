// The machine's network connections as the suite knows them: one per
// network adapter a driver serves, named by the connection's instance id
// (the adapter id the suite's host and agent use). Read from the operating
// system's connection keys each time, so it always agrees with the machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hublink {

struct Connection {
  std::wstring adapter_id;  // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"
  std::wstring name;        // the connection's name ("Ethernet 1")
  std::string instance_id;  // "PCI\VEN_vvvv&DEV_dddd&SUBSYS_ssssuuuu&REV_rr\SS:BB:DD.F"
  uint16_t segment = 0;
  uint8_t bus = 0, device = 0, function = 0;
  uint16_t vendor_id = 0, device_id = 0, subsystem_vendor_id = 0, subsystem_id = 0;
  uint8_t revision = 0;

  // "SSSS:BB:DD.F"
  std::string Location() const;
};

// Every connection whose key names a PCI device instance, in location order.
std::vector<Connection> ListConnections();
// The connection of an adapter id (compared without regard to case).
std::optional<Connection> FindConnection(std::wstring_view adapter_id);

// Parses an instance id as above into the connection's location and ids.
bool ParseInstanceId(const std::string& instance_id, Connection* out);

}  // namespace hublink
