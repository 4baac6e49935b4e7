// The IP helper service: the IP configuration of the machine's network
// connections (addresses, gateways, DHCP, DNS and WINS servers), in the
// caller-buffer form its users expect, and the run-time loading of it and
// of the ICMP service by library path.
//
// The connections are those of the machine's network functions: on the
// simulated machine each port's NetworkConfig (an IPv4 address has mask
// 255.255.255.0; a port with a DHCP server got its addresses by DHCP); on
// this host the kernel's interfaces, routes and resolver configuration. A
// connection's adapter name is its NetCfgInstanceId ("{guid}"); its
// interface index is its place in the machine's network functions, from 1.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "osl/library.h"

namespace osl {

// Results.
inline constexpr uint32_t kIpSuccess = 0;
inline constexpr uint32_t kIpInvalidParameter = 87;
inline constexpr uint32_t kIpBufferOverflow = 111;      // *size set to the size needed
inline constexpr uint32_t kIpInsufficientBuffer = 122;  // *size set to the size needed
inline constexpr uint32_t kIpNoData = 232;
inline constexpr uint32_t kIpNotFound = 1168;

inline constexpr uint32_t kIpFamilyUnspecified = 0;
inline constexpr uint32_t kIpFamilyV4 = AF_INET;
inline constexpr uint32_t kIpFamilyV6 = 23;  // the family number of the query, not the socket's

// GetAdaptersAddresses flags.
inline constexpr uint32_t kIpIncludeWinsInfo = 0x40;
inline constexpr uint32_t kIpIncludeGateways = 0x80;

// One dotted IPv4 address (empty text: none) in a list.
struct IpAddrString {
  IpAddrString* next;
  char address[16];
  char mask[16];
  uint32_t context;
};

struct IpAdapterInfo {
  IpAdapterInfo* next;
  char adapter_name[260];  // "{guid}"
  uint32_t index;
  uint32_t dhcp_enabled;
  IpAddrString ip_address_list;
  IpAddrString gateway_list;
  IpAddrString dhcp_server;
  uint32_t have_wins;
  IpAddrString primary_wins_server;
  IpAddrString secondary_wins_server;
};

struct IpAdapterIndexMap {
  uint32_t index;
  wchar_t name[128];  // "\DEVICE\TCPIP_{guid}"
};

// Connections bound to IPv4.
struct IpInterfaceInfo {
  int32_t num_adapters;
  IpAdapterIndexMap adapter[1];
};

// Addresses in network byte order.
struct IpAddrRow {
  uint32_t addr;
  uint32_t index;
  uint32_t mask;
  uint32_t bcast_addr;
};

struct IpAddrTable {
  uint32_t num_entries;
  IpAddrRow table[1];
};

struct IpPerAdapterInfo {
  uint32_t autoconfig_enabled;
  uint32_t autoconfig_active;
  IpAddrString* current_dns_server;
  IpAddrString dns_server_list;
};

struct SocketAddress {
  sockaddr* lpSockaddr;
  int32_t iSockaddrLength;
};

// One address of an IpAdapterAddresses chain (unicast, gateway, DNS, WINS).
struct IpAdapterAddressEntry {
  IpAdapterAddressEntry* next;
  SocketAddress address;
};

inline constexpr uint32_t kIpAdapterDhcpEnabled = 0x4;

struct IpAdapterAddresses {
  IpAdapterAddresses* next;
  char* adapter_name;  // "{guid}"
  IpAdapterAddressEntry* first_unicast_address;
  IpAdapterAddressEntry* first_dns_server_address;
  IpAdapterAddressEntry* first_gateway_address;
  IpAdapterAddressEntry* first_wins_server_address;
  wchar_t* friendly_name;  // the connection's name
  uint32_t flags;          // kIpAdapterDhcpEnabled
  uint32_t ipv6_if_index;  // 0 when the connection has no IPv6 address
};

// The entry points, by the names callers resolve.
uint32_t GetAdaptersInfo(IpAdapterInfo* buffer, uint32_t* size);
uint32_t GetInterfaceInfo(IpInterfaceInfo* buffer, uint32_t* size);
uint32_t GetIpAddrTable(IpAddrTable* buffer, uint32_t* size, int sorted);
uint32_t GetPerAdapterInfo(uint32_t index, IpPerAdapterInfo* buffer, uint32_t* size);
// The connection whose IPv4 network holds the address (network byte order).
uint32_t GetBestInterface(uint32_t address, uint32_t* index);
// Family kIpFamilyV6 lists every connection (ipv6_if_index 0 for one without
// IPv6) with its IPv6 addresses, its DNS servers of both families, and with
// the flags its gateways and WINS servers; kIpNoData when there is none.
uint32_t GetAdaptersAddresses(uint32_t family, uint32_t flags, void* reserved,
                              IpAdapterAddresses* buffer, uint32_t* size);

// The IP helper ("iphlpapi.dll") and ICMP ("icmp.dll") libraries by path: in
// the system directory, or the bare file name. Null with kErrModNotFound for
// any other library or one made unavailable. The ICMP entry points
// (osl/icmp.h) are in both.
Module LoadIpLibrary(const std::wstring& path);
void* GetIpLibraryProc(Module module, const std::string& name);
bool FreeIpLibrary(Module module);

namespace testing {
// Makes the library (file name, case-insensitive) unavailable or available
// again; an entry point of the IP helper may be taken away the same way.
void SetIpLibraryAvailable(const std::string& file, bool available);
void SetIpHelperProcAvailable(const std::string& name, bool available);
// Both back to available (osl::testing::ResetAll does not reach them).
void ResetIpLibraries();
// Moves the calling thread (and the threads it starts from now on) into a
// network namespace of its own with only the loopback interface, up, so
// that pings reach nothing outside. Without the right (root), into a user
// namespace of its own as well, where the process's user is root: the host
// must allow unprivileged user namespaces and the process have one thread.
// False when neither is possible, with the reason in *why.
bool EnterOwnNetworkNamespace(std::string* why = nullptr);
// Makes the calling thread's network namespace (one of its own) ignore echo
// requests from now on, so its addresses never answer. False when it cannot.
bool IgnoreEchoRequests();
}  // namespace testing

}  // namespace osl
