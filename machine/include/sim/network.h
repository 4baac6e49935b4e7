// The network side of a simulated adapter port: what the operating system's
// network driver and configuration know of it (addresses, link, the
// connection's identity), answered from the device model's state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

using MacAddress = std::array<uint8_t, 6>;

struct LinkStatus {
  bool up = false;
  uint32_t speed_mbps = 0;  // 10, 100, 1000, 10000 ...
  bool full_duplex = false;
};

// The operating system's view of the port's network connection. Set from the
// machine description ("network" block of a function) or the model's
// defaults.
struct NetworkConfig {
  std::string guid;             // the connection's instance id, "{xxxxxxxx-xxxx-...}"
  std::string connection_name;  // "Ethernet 1"
  bool driver_bound = true;     // a network driver serves the port
  bool disabled = false;        // the device is disabled in the OS
  // IP configuration of the connection (dotted or RFC 5952 text).
  std::vector<std::string> ipv4_addresses;
  std::vector<std::string> ipv6_addresses;
  std::vector<std::string> gateways;
  std::vector<std::string> dns_servers;
  std::vector<std::string> wins_servers;
  std::string dhcp_server;
};

class NetworkPort {
 public:
  virtual ~NetworkPort() = default;
  virtual MacAddress PermanentMacAddress() = 0;
  virtual MacAddress CurrentMacAddress() = 0;
  virtual LinkStatus Link() = 0;
  NetworkConfig& config() { return config_; }

 private:
  NetworkConfig config_;
};

}  // namespace sim
