// The network side of a simulated adapter port: what the operating system's
// network driver and configuration know of it (addresses, link, the
// connection's identity), answered from the device model's state.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sim/machine.h"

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
  bool friendly_name = true;    // device setup lists a friendly name for it
  // IP configuration of the connection (dotted or RFC 5952 text).
  std::vector<std::string> ipv4_addresses;
  std::vector<std::string> ipv6_addresses;
  std::vector<std::string> gateways;
  std::vector<std::string> dns_servers;
  std::vector<std::string> wins_servers;
  std::string dhcp_server;
};

class Cable;  // sim/models/cable.h

// What the port's network driver reports of its copper cable.
struct CableReport {
  uint32_t length_metres = 0;
  bool polarity_reversed = false;  // on any pair
  bool pairs_ab_good = true;       // pairs A and B carry (not open, shorted or crossed)
  bool pairs_cd_good = true;       // pairs C and D likewise
  uint32_t fast_test_code = 0;     // the 10/100 cable test: 0 good, 1-5 (Cable::FastTestCode)
};

class NetworkPort {
 public:
  virtual ~NetworkPort() = default;
  virtual MacAddress PermanentMacAddress() = 0;
  virtual MacAddress CurrentMacAddress() = 0;
  virtual LinkStatus Link() = 0;
  NetworkConfig& config() { return config_; }
  // The port's copper cable, set by its model (none on fibre and backplane
  // ports); the cable outlives the port.
  Cable* cable() const { return cable_; }
  void SetCable(Cable* cable) { cable_ = cable; }
  // False when the port has no cable.
  bool ReportCable(CableReport* out) const;

 private:
  NetworkConfig config_;
  Cable* cable_ = nullptr;
};

// A port whose addresses and link are plain state, set by its model or a
// test. Thread-safe.
class SimpleNetworkPort : public NetworkPort {
 public:
  explicit SimpleNetworkPort(const MacAddress& permanent,
                             const LinkStatus& link = {true, 1000, true});
  MacAddress PermanentMacAddress() override;
  MacAddress CurrentMacAddress() override;
  LinkStatus Link() override;
  void SetCurrentMacAddress(const MacAddress& mac);
  void SetLink(const LinkStatus& link);

 private:
  std::mutex mu_;
  const MacAddress permanent_;
  MacAddress current_;
  LinkStatus link_;
};

// "02:7E:57:00:02:00" (colons or hyphens, either case); false for anything
// else.
bool ParseMacAddress(std::string_view text, MacAddress* out);
std::string FormatMacAddress(const MacAddress& mac);  // upper case, colons

// The connection guid a port at `address` has unless its description names
// one: "{5E7C0000-SSSS-00BB-DDFF-000000000000}" with segment, bus, device and
// function in hexadecimal, unique per location and the same on every run.
std::string DefaultConnectionGuid(const PciAddress& address);
// The permanent address a port at `address` has unless its model is given
// one: 02:7E:57:SS:BB:(DD << 3 | F), locally administered, one per location.
MacAddress DefaultMacAddress(const PciAddress& address);
// True for "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" with hexadecimal digits.
bool IsConnectionGuid(std::string_view text);

}  // namespace sim
