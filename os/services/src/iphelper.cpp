/*
 * Answers adapter, address, gateway and DNS queries in the structures of the Windows IP Helper
 * API, on a Linux host. Queries work from a fresh Connections() scan, which takes its data from a
 * simulated port's configuration or, for a device without one, from this host's interfaces, routes
 * and resolver file. Answers that hold pointers go through Answer and Layout, which measure first
 * and write second; the two flat tables compute their size directly. LoadIpLibrary and
 * GetIpLibraryProc hand out the same functions by name, and testing hooks can make a library or a
 * function appear absent, with g_library_mu guarding that state.
 */
#include "osl/iphelper.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "internal.h"
#include "osl/errors.h"
#include "osl/icmp.h"
#include "osl/system.h"
#include "pnp.h"
#include "sim/network.h"

namespace osl {
namespace {

// Both parts stay dotted-decimal text; ParseV4 turns them into numbers for the queries that need
// them.
struct V4Address {
  std::string address;
  std::string mask;
};

// One network connection as the IP stack knows it.
struct IpConnection {
  std::string guid;
  std::string name;
  // Connections() counts from 1, so the 0 that GetAdaptersAddresses writes for "no IPv6" cannot be
  // mistaken for a connection.
  uint32_t index = 0;
  bool dhcp = false;
  std::vector<V4Address> v4;
  std::vector<std::string> v6;
  std::vector<std::string> gateways;  // both families
  std::vector<std::string> dns;       // both families
  std::vector<std::string> wins;
  std::string dhcp_server;
};

// inet_pton accepts the full four-part form and nothing shorter, so "10.1" and host names are
// false.
bool IsV4(const std::string& text) {
  in_addr a;
  return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

// inet_pton takes no zone suffix, so "fe80::1%eth0" is false and HostDnsServers drops such a
// server.
bool IsV6(const std::string& text) {
  in6_addr a;
  return inet_pton(AF_INET6, text.c_str(), &a) == 1;
}

// ---- This host: interfaces, routes and the resolver's servers ----

std::vector<std::string> HostDnsServers() {
  std::vector<std::string> servers;
  std::ifstream in("/etc/resolv.conf");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, value;
    // Takes the first two words of the line, so trailing words are ignored and comments or other
    // keywords fall through. A file that cannot be opened yields an empty list.
    if (words >> key >> value && key == "nameserver" && (IsV4(value) || IsV6(value)))
      servers.push_back(value);
  }
  return servers;
}

// Collects the next hops of the interface's default routes, IPv4 first and then IPv6, from the
// kernel's text tables. If a table cannot be opened its loop does not run, and the other family is
// still read.
std::vector<std::string> HostGateways(const std::string& ifname) {
  std::vector<std::string> gateways;
  std::ifstream v4("/proc/net/route");
  std::string line;
  std::getline(v4, line);  // header
  while (std::getline(v4, line)) {
    std::istringstream words(line);
    std::string iface, destination, gateway;
    if (!(words >> iface >> destination >> gateway) || iface != ifname) continue;
    // An all-zero destination marks a default route; the others have no place in a gateway list.
    if (destination != "00000000") continue;
    in_addr a;
    a.s_addr = static_cast<uint32_t>(std::stoul(gateway, nullptr, 16));
    char text[INET_ADDRSTRLEN];
    // A default route can go straight out of the interface with no next hop; its gateway is then
    // zero and is left out.
    if (a.s_addr != 0 && inet_ntop(AF_INET, &a, text, sizeof(text))) gateways.push_back(text);
  }
  std::ifstream v6("/proc/net/ipv6_route");
  while (std::getline(v6, line)) {
    std::istringstream words(line);
    std::string destination, dlen, source, slen, next_hop, metric, ref, use, flags, iface;
    // Unlike the IPv4 table this one has no header line, so parsing starts with the first line.
    // The interface name is the last column, which is why the ones before it must be read too.
    if (!(words >> destination >> dlen >> source >> slen >> next_hop >> metric >> ref >> use >>
          flags >> iface))
      continue;
    // Prefix length 00 is the default route, and 32 zeros as next hop mean there is no gateway.
    if (iface != ifname || dlen != "00" || next_hop == std::string(32, '0')) continue;
    in6_addr a;
    // The next hop is 32 hex digits already in network order, two for each byte: "fe80..." gives
    // 0xFE for byte 0 and 0x80 for byte 1.
    for (int i = 0; i < 16; i++)
      a.s6_addr[i] = static_cast<uint8_t>(std::stoul(next_hop.substr(i * 2, 2), nullptr, 16));
    char text[INET6_ADDRSTRLEN];
    if (inet_ntop(AF_INET6, &a, text, sizeof(text))) gateways.push_back(text);
  }
  return gateways;
}

// Adds the host's addresses for one interface to *c, then sets its gateways and DNS servers. When
// getifaddrs fails, *c is left as it was. DHCP and WINS fields are not touched, so they keep their
// defaults.
void FillFromHost(const std::string& ifname, IpConnection* c) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface with no address still gets a list entry, with a null ifa_addr, so the pointer
    // must be tested before sa_family is read.
    if (!a->ifa_addr || ifname != a->ifa_name) continue;
    char text[INET6_ADDRSTRLEN];
    if (a->ifa_addr->sa_family == AF_INET) {
      // Used when the entry has no netmask: the address then counts as a subnet of its own.
      char mask[INET_ADDRSTRLEN] = "255.255.255.255";
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text,
                sizeof(text));
      if (a->ifa_netmask)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr, mask,
                  sizeof(mask));
      c->v4.push_back({text, mask});
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr, text,
                sizeof(text));
      c->v6.push_back(text);
    }
  }
  freeifaddrs(list);
  c->gateways = HostGateways(ifname);
  // The resolver file belongs to the whole host, so all host-backed connections get the same
  // servers.
  c->dns = HostDnsServers();
}

// ---- The connections ----

std::vector<IpConnection> Connections() {
  std::vector<IpConnection> out;
  uint32_t index = 0;
  for (const internal::PnpDevice& d : internal::ScanPnpDevices()) {
    if (!d.network) continue;
    // Counted before the running() test, so a stopped device keeps its number and the later ones
    // do not shift. With three network devices and the second stopped, the result has indexes 1
    // and 3.
    ++index;
    if (!d.running()) continue;
    IpConnection c;
    c.guid = d.net_cfg_instance_id;
    c.name = d.connection_name;
    c.index = index;
    if (d.port) {
      const sim::NetworkConfig& config = d.port->config();
      // The port's configuration gives no mask for its addresses, so each gets a /24.
      for (const std::string& a : config.ipv4_addresses) c.v4.push_back({a, "255.255.255.0"});
      c.v6 = config.ipv6_addresses;
      c.gateways = config.gateways;
      c.dns = config.dns_servers;
      c.wins = config.wins_servers;
      c.dhcp_server = config.dhcp_server;
      // A simulated connection counts as DHCP-configured exactly when a DHCP server is set.
      c.dhcp = !config.dhcp_server.empty();
    } else {
      // Without a port the connection name doubles as the host interface's name.
      FillFromHost(d.connection_name, &c);
    }
    out.push_back(std::move(c));
  }
  return out;
}

// Lays records out in a caller's buffer. Sizing runs the same layout with
// no buffer: allocations then land in a scratch area and count only.
class Layout {
 public:
  // The buffer is borrowed and must outlive the use of the records, whose pointers lead back into
  // it. Null selects sizing.
  explicit Layout(void* buffer) : base_(static_cast<uint8_t*>(buffer)) {}

  template <typename T>
  T* Take(size_t count = 1) {
    size_t bytes = sizeof(T) * count;
    // Rounds the offset up to T's alignment: with 5 bytes used and an alignment of 8, (5 + 7) / 8
    // * 8 = 8. The offset is what gets aligned, not the address, so the caller's buffer must
    // itself start suitably aligned.
    used_ = (used_ + alignof(T) - 1) / alignof(T) * alignof(T);
    uint8_t* at;
    if (base_) {
      // There is no bounds check here; Answer writes only after the sizing pass has shown that the
      // total fits.
      at = base_ + used_;
    } else {
      scratch_.assign(bytes, 0);
      at = scratch_.data();
    }
    used_ += bytes;
    // Records start zeroed, and the fill code relies on it: next pointers, empty lists and fields
    // that are not set all read as null, 0 or "".
    std::memset(at, 0, bytes);
    return reinterpret_cast<T*>(at);
  }
  char* Text(const std::string& text) {
    // The extra element is the terminator, which c_str() supplies in the copy below.
    char* p = Take<char>(text.size() + 1);
    std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
  }
  wchar_t* WideText(const std::string& text) {
    wchar_t* p = Take<wchar_t>(text.size() + 1);
    // Widens byte by byte through unsigned char, so bytes above 0x7F do not become negative; UTF-8
    // sequences are not decoded. The terminator is the zero left by Take.
    for (size_t i = 0; i < text.size(); i++) p[i] = static_cast<unsigned char>(text[i]);
    return p;
  }
  size_t used() const { return used_; }

 private:
  uint8_t* base_;
  size_t used_ = 0;
  std::vector<uint8_t> scratch_;
};

// Runs fill once to size the answer, then into the buffer when it fits.
template <typename Fill>
uint32_t Answer(void* buffer, uint32_t* size, uint32_t too_small, Fill fill) {
  if (!size) return kIpInvalidParameter;
  // fill runs twice on a successful call, so it must make the same Take calls both times. Callers
  // therefore scan the connections beforehand and let fill read that one snapshot.
  Layout count(nullptr);
  fill(count);
  if (!buffer || *size < count.used()) {
    *size = static_cast<uint32_t>(count.used());
    // *size now holds the number of bytes needed, so the caller can allocate and ask again. The
    // state may change in between, and the second call can then report a larger size.
    return too_small;
  }
  Layout write(buffer);
  fill(write);
  // *size keeps the caller's value on success; it is not cut down to the bytes used.
  return kIpSuccess;
}

// Always terminates, cutting the text when needed: a capacity of 16 keeps at most 15 characters.
// The capacity must be at least 1, or the subtraction wraps around.
void CopyText(char* out, size_t capacity, const std::string& text) {
  size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// A list of IpAddrString: the first in place, the others from the layout.
void FillAddrList(Layout& layout, IpAddrString* first, const std::vector<std::string>& addresses,
                  const std::vector<std::string>* masks = nullptr) {
  // With no addresses the first node stays as Take zeroed it, so a reader sees one empty address
  // and a null next. When masks are given there must be as many as there are addresses.
  IpAddrString* at = first;
  for (size_t i = 0; i < addresses.size(); i++) {
    if (i > 0) {
      at->next = layout.Take<IpAddrString>();
      at = at->next;
    }
    CopyText(at->address, sizeof(at->address), addresses[i]);
    if (masks) CopyText(at->mask, sizeof(at->mask), (*masks)[i]);
  }
}

// Keeps the order of the input, which matters because the first entry becomes the head of the
// list. Text that is in neither family is dropped.
std::vector<std::string> OfFamily(const std::vector<std::string>& all, bool v4) {
  std::vector<std::string> out;
  for (const std::string& a : all)
    if (v4 ? IsV4(a) : IsV6(a)) out.push_back(a);
  return out;
}

// The result is in network byte order, as the address tables and GetBestInterface expect. Text
// that does not parse gives 0.
uint32_t ParseV4(const std::string& text) {
  in_addr a{};
  inet_pton(AF_INET, text.c_str(), &a);
  return a.s_addr;
}

// Adds one address entry (the family its text has) to a chain.
void AddAddressEntry(Layout& layout, IpAdapterAddressEntry** tail, const std::string& text) {
  // The entry and its socket address are separate allocations, and entry->address points from one
  // to the other.
  auto* entry = layout.Take<IpAdapterAddressEntry>();
  if (IsV4(text)) {
    auto* sa = layout.Take<sockaddr_in>();
    sa->sin_family = AF_INET;
    inet_pton(AF_INET, text.c_str(), &sa->sin_addr);
    entry->address = {reinterpret_cast<sockaddr*>(sa), sizeof(sockaddr_in)};
  } else {
    auto* sa = layout.Take<sockaddr_in6>();
    sa->sin6_family = AF_INET6;
    inet_pton(AF_INET6, text.c_str(), &sa->sin6_addr);
    entry->address = {reinterpret_cast<sockaddr*>(sa), sizeof(sockaddr_in6)};
  }
  *tail = entry;
}

void AddChain(Layout& layout, IpAdapterAddressEntry** head, const std::vector<std::string>& all) {
  // tail is the address of the link to fill next: first the head, then the next field of the entry
  // just added. That keeps the order without a special case for the first entry; with no addresses
  // the head stays null.
  IpAdapterAddressEntry** tail = head;
  for (const std::string& a : all) {
    AddAddressEntry(layout, tail, a);
    tail = &(*tail)->next;
  }
}

// ---- Libraries ----

std::mutex g_library_mu;
// An empty set means that both libraries are available, so nothing has to be registered up front.
std::set<std::string> g_missing_libraries;  // lower-case file names
std::set<std::string> g_missing_procs;

// Tokens standing for the two loaded libraries.
int g_iphlpapi_token;
// Just the addresses of the tokens are used, as module values; the contents are not read.
int g_icmp_token;

// Splits at the last slash of either kind: "C:\Dir\ICMP.DLL" gives folder "C:\Dir" and returns
// "icmp.dll". The folder keeps its case. A bare name has an empty folder.
std::string LowerFileName(const std::wstring& path, std::wstring* folder) {
  size_t slash = path.find_last_of(L"\\/");
  *folder = slash == std::wstring::npos ? L"" : path.substr(0, slash);
  std::string file;
  for (wchar_t c : path.substr(slash == std::wstring::npos ? 0 : slash + 1))
    file.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c & 0x7F))));
  return file;
}

}  // namespace

// With no running connection the answer is kIpNoData, even before size is checked. The records
// point into the caller's buffer, so a byte copy of it elsewhere still refers to the first one.
uint32_t GetAdaptersInfo(IpAdapterInfo* buffer, uint32_t* size) {
  std::vector<IpConnection> connections = Connections();
  if (connections.empty()) return kIpNoData;
  return Answer(buffer, size, kIpBufferOverflow, [&](Layout& layout) {
    IpAdapterInfo* previous = nullptr;
    for (const IpConnection& c : connections) {
      auto* info = layout.Take<IpAdapterInfo>();
      if (previous) previous->next = info;
      previous = info;
      CopyText(info->adapter_name, sizeof(info->adapter_name), c.guid);
      info->index = c.index;
      info->dhcp_enabled = c.dhcp ? 1 : 0;
      std::vector<std::string> addresses, masks;
      for (const V4Address& a : c.v4) {
        addresses.push_back(a.address);
        masks.push_back(a.mask);
      }
      FillAddrList(layout, &info->ip_address_list, addresses, &masks);
      // These lists hold IPv4 only; IPv6 gateways are reported by GetAdaptersAddresses.
      FillAddrList(layout, &info->gateway_list, OfFamily(c.gateways, true));
      if (IsV4(c.dhcp_server)) FillAddrList(layout, &info->dhcp_server, {c.dhcp_server});
      info->have_wins = c.wins.empty() ? 0 : 1;
      // There are two WINS fields, so servers after the second are not reported.
      if (!c.wins.empty()) FillAddrList(layout, &info->primary_wins_server, {c.wins[0]});
      if (c.wins.size() > 1) FillAddrList(layout, &info->secondary_wins_server, {c.wins[1]});
    }
  });
}

// Lists the connections that have an IPv4 address. The result is one flat block without pointers,
// so it needs no Layout.
uint32_t GetInterfaceInfo(IpInterfaceInfo* buffer, uint32_t* size) {
  std::vector<IpConnection> bound;
  for (IpConnection& c : Connections())
    if (!c.v4.empty()) bound.push_back(std::move(c));
  if (!size) return kIpInvalidParameter;
  // Room for one row is asked for even when there are none. Counting from offsetof avoids adding
  // the array declared in the structure a second time.
  size_t needed = offsetof(IpInterfaceInfo, adapter) +
                  std::max<size_t>(bound.size(), 1) * sizeof(IpAdapterIndexMap);
  if (!buffer || *size < needed) {
    *size = static_cast<uint32_t>(needed);
    return kIpInsufficientBuffer;
  }
  std::memset(buffer, 0, needed);
  buffer->num_adapters = static_cast<int32_t>(bound.size());
  for (size_t i = 0; i < bound.size(); i++) {
    IpAdapterIndexMap& map = buffer->adapter[i];
    map.index = bound[i].index;
    std::string name = "\\DEVICE\\TCPIP_" + bound[i].guid;
    // Leaves one element for the terminator, which the memset above has already written.
    size_t n = std::min(name.size(), std::size(map.name) - 1);
    for (size_t k = 0; k < n; k++) map.name[k] = static_cast<unsigned char>(name[k]);
  }
  return kIpSuccess;
}

uint32_t GetIpAddrTable(IpAddrTable* buffer, uint32_t* size, int /*sorted*/) {
  std::vector<IpAddrRow> rows;
  for (const IpConnection& c : Connections()) {
    for (const V4Address& a : c.v4) {
      // A row stands for an address, not a connection: one with two IPv4 addresses gives two rows
      // with the same index.
      IpAddrRow row{};
      row.addr = ParseV4(a.address);
      row.mask = ParseV4(a.mask);
      row.index = c.index;
      row.bcast_addr = 1;
      rows.push_back(row);
    }
  }
  if (!size) return kIpInvalidParameter;
  size_t needed =
      offsetof(IpAddrTable, table) + std::max<size_t>(rows.size(), 1) * sizeof(IpAddrRow);
  if (!buffer || *size < needed) {
    *size = static_cast<uint32_t>(needed);
    return kIpInsufficientBuffer;
  }
  std::memset(buffer, 0, needed);
  buffer->num_entries = static_cast<uint32_t>(rows.size());
  std::copy(rows.begin(), rows.end(), buffer->table);
  return kIpSuccess;
}

// The index is the one from Connections(). It is looked up before size is checked, so an unknown
// index gives kIpNotFound even with a null size.
uint32_t GetPerAdapterInfo(uint32_t index, IpPerAdapterInfo* buffer, uint32_t* size) {
  for (const IpConnection& c : Connections()) {
    if (c.index != index) continue;
    std::vector<std::string> dns = OfFamily(c.dns, true);
    return Answer(buffer, size, kIpBufferOverflow, [&](Layout& layout) {
      auto* info = layout.Take<IpPerAdapterInfo>();
      FillAddrList(layout, &info->dns_server_list, dns);
      // Points at the list head inside this same record, so the first server is the current one.
      info->current_dns_server = dns.empty() ? nullptr : &info->dns_server_list;
    });
  }
  return kIpNotFound;
}

uint32_t GetBestInterface(uint32_t address, uint32_t* index) {
  if (!index) return kIpInvalidParameter;
  for (const IpConnection& c : Connections()) {
    for (const V4Address& a : c.v4) {
      uint32_t mask = ParseV4(a.mask);
      if ((ParseV4(a.address) & mask) == (address & mask)) {
        *index = c.index;
        return kIpSuccess;
      }
    }
  }
  return kIpNotFound;
}

// The family selects the unicast and gateway entries; the DNS and WINS chains are added whole. A
// connection with no address of the wanted family still gets its record.
uint32_t GetAdaptersAddresses(uint32_t family, uint32_t flags, void* /*reserved*/,
                              IpAdapterAddresses* buffer, uint32_t* size) {
  if (family != kIpFamilyV6 && family != kIpFamilyV4 && family != kIpFamilyUnspecified)
    return kIpInvalidParameter;
  std::vector<IpConnection> connections = Connections();
  if (connections.empty()) return kIpNoData;
  bool want_v4 = family != kIpFamilyV6;
  bool want_v6 = family != kIpFamilyV4;
  return Answer(buffer, size, kIpBufferOverflow, [&](Layout& layout) {
    IpAdapterAddresses* previous = nullptr;
    for (const IpConnection& c : connections) {
      auto* entry = layout.Take<IpAdapterAddresses>();
      if (previous) previous->next = entry;
      previous = entry;
      entry->adapter_name = layout.Text(c.guid);
      // At most 255 characters, which with the terminator makes 256.
      entry->friendly_name = layout.WideText(c.name.substr(0, 255));
      entry->flags = c.dhcp ? kIpAdapterDhcpEnabled : 0;
      std::vector<std::string> unicast;
      if (want_v4)
        for (const V4Address& a : c.v4) unicast.push_back(a.address);
      if (want_v6) unicast.insert(unicast.end(), c.v6.begin(), c.v6.end());
      entry->ipv6_if_index = want_v6 && !c.v6.empty() ? c.index : 0;
      AddChain(layout, &entry->first_unicast_address, unicast);
      AddChain(layout, &entry->first_dns_server_address, c.dns);
      if (flags & kIpIncludeGateways) {
        std::vector<std::string> gateways;
        for (const std::string& g : c.gateways)
          if ((IsV4(g) && want_v4) || (IsV6(g) && want_v6)) gateways.push_back(g);
        AddChain(layout, &entry->first_gateway_address, gateways);
      }
      if (flags & kIpIncludeWinsInfo) AddChain(layout, &entry->first_wins_server_address, c.wins);
    }
  });
}

Module LoadIpLibrary(const std::wstring& path) {
  std::wstring folder;
  std::string file = LowerFileName(path, &folder);
  std::string system = GetSystemDirectory();
  std::wstring system_wide(system.begin(), system.end());
  std::lock_guard<std::mutex> guard(g_library_mu);
  // A bare name counts as the system folder. A given folder must match it exactly, case included,
  // while the file name is compared in lower case.
  bool in_system = folder.empty() || folder == system_wide;
  if (in_system && !g_missing_libraries.count(file)) {
    if (file == "iphlpapi.dll") return &g_iphlpapi_token;
    if (file == "icmp.dll") return &g_icmp_token;
  }
  SetLastError(kErrModNotFound);
  return nullptr;
}

void* GetIpLibraryProc(Module module, const std::string& name) {
  struct Entry {
    const char* name;
    void* proc;
    bool ip_helper_only;
  };
  // Callers get an untyped pointer and must cast it back to the exact signature, so changing a
  // function's parameters here breaks them without a compile error.
  static const Entry kEntries[] = {
      {"GetAdaptersInfo", reinterpret_cast<void*>(&GetAdaptersInfo), true},
      {"GetInterfaceInfo", reinterpret_cast<void*>(&GetInterfaceInfo), true},
      {"GetIpAddrTable", reinterpret_cast<void*>(&GetIpAddrTable), true},
      {"GetPerAdapterInfo", reinterpret_cast<void*>(&GetPerAdapterInfo), true},
      {"GetBestInterface", reinterpret_cast<void*>(&GetBestInterface), true},
      {"GetAdaptersAddresses", reinterpret_cast<void*>(&GetAdaptersAddresses), true},
      {"Icmp6CreateFile", reinterpret_cast<void*>(&Icmp6CreateFile), false},
      {"Icmp6SendEcho2", reinterpret_cast<void*>(&Icmp6SendEcho2), false},
      {"IcmpCloseHandle", reinterpret_cast<void*>(&IcmpCloseHandle), false},
  };
  if (module != &g_iphlpapi_token && module != &g_icmp_token) {
    SetLastError(kErrInvalidHandle);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(g_library_mu);
  for (const Entry& e : kEntries) {
    if (name != e.name) continue;
    // icmp.dll offers just the echo functions, whereas iphlpapi.dll offers the whole table.
    if (e.ip_helper_only && module != &g_iphlpapi_token) break;
    // Hiding a function affects iphlpapi.dll alone; the echo functions can still be found through
    // icmp.dll.
    if (module == &g_iphlpapi_token && g_missing_procs.count(name)) break;
    return e.proc;
  }
  SetLastError(kErrProcNotFound);
  return nullptr;
}

// The tokens are static and have no reference count, so a module stays usable after this and can
// be freed repeatedly.
bool FreeIpLibrary(Module module) {
  return module == &g_iphlpapi_token || module == &g_icmp_token;
}

namespace testing {

// The folder part is ignored and the name is folded as LoadIpLibrary folds it, so "Icmp.dll" hides
// "icmp.dll". Modules already loaded keep working.
void SetIpLibraryAvailable(const std::string& file, bool available) {
  std::wstring folder;
  std::string lower = LowerFileName(std::wstring(file.begin(), file.end()), &folder);
  std::lock_guard<std::mutex> guard(g_library_mu);
  if (available)
    g_missing_libraries.erase(lower);
  else
    g_missing_libraries.insert(lower);
}

void SetIpHelperProcAvailable(const std::string& name, bool available) {
  std::lock_guard<std::mutex> guard(g_library_mu);
  if (available)
    g_missing_procs.erase(name);
  else
    g_missing_procs.insert(name);
}

void ResetIpLibraries() {
  std::lock_guard<std::mutex> guard(g_library_mu);
  g_missing_libraries.clear();
  g_missing_procs.clear();
}

namespace {

bool WriteProcFile(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The text goes out in a single write, because the kernel takes an id map in one write and
  // refuses a second. A short write counts as failure.
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

}  // namespace

// Moves the calling thread into a fresh network namespace and brings up its loopback; threads
// started later inherit it. False can also come after the move itself succeeded, so it does not
// mean that nothing changed. why may be null.
bool EnterOwnNetworkNamespace(std::string* why) {
  auto failed = [why](const std::string& what) {
    if (why) *why = what;
    return false;
  };
  if (unshare(CLONE_NEWNET) != 0) {
    // Without the right: in a user namespace of the process's own, where its
    // user is root. The kernel allows it to a single-threaded process where
    // unprivileged user namespaces are allowed.
    const std::string plain = std::strerror(errno);
    // Read before the unshare: in the new user namespace the ids are unmapped until the files
    // below are written, and would read as the overflow id.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
      return failed("no network namespace of its own: " + plain +
                    " (needs root), and none in a user namespace either: " +
                    std::strerror(errno));
    // Maps root inside to the caller's own id outside: uid 1000 writes "0 1000 1". setgroups must
    // be denied before gid_map, since the kernel otherwise refuses the group map to an
    // unprivileged process.
    if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !WriteProcFile("/proc/self/setgroups", "deny\n") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
      return failed(std::string("a user namespace whose ids cannot be mapped: ") +
                    std::strerror(errno));
  }
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return failed(std::string("no socket: ") + std::strerror(errno));
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // Reads the current flags first, so that setting IFF_UP keeps the others. A new namespace starts
  // with its loopback down.
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  // Saved before close, which may change errno.
  const std::string error = std::strerror(errno);
  close(fd);
  return up || failed("the loopback interface does not come up: " + error);
}

bool IgnoreEchoRequests() {
  // The file is the opening thread's namespace's.
  std::ofstream out("/proc/sys/net/ipv4/icmp_echo_ignore_all");
  out << "1\n";
  // Pushes the buffered text to the kernel now, so a refused write shows in the stream state
  // returned below.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace testing

}  // namespace osl
