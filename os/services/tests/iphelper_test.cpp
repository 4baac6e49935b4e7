#include "osl/iphelper.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osl/errors.h"
#include "osl/settings.h"
#include "osl/system.h"
#include "osl/testing.h"
#include "sim/description.h"
#include "sim/network.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"
#include "sim/test_device.h"

namespace {

// A machine with the minimal machine's port (0000:00:02.0, index 1) and a
// test device port at 0000:00:05.0 (index 2) whose IP configuration the
// tests set.
class IpHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    osl::ClearSetting("MACHINE");
    osl::testing::ResetAll();
    osl::testing::ResetIpLibraries();
    auto m = sim::BuildMinimalMachine();
    m->AddModel(
        std::make_unique<sim::TestDevice>(sim::PciAddress{0, 0, 5, 0}, sim::TestDeviceConfig()));
    machine_ = m.get();
    sim::Machine::Install(std::move(m));
    config_ = &machine_->DeviceAt({0, 0, 5, 0})->network_port()->config();
    config_->ipv4_addresses = {"10.1.2.3", "10.1.2.4"};
    config_->ipv6_addresses = {"fe80::1", "2001:db8::5"};
    config_->gateways = {"10.1.2.1", "2001:db8::1"};
    config_->dns_servers = {"10.1.2.53", "2001:db8::53"};
    config_->wins_servers = {"10.1.2.60", "10.1.2.61"};
    config_->dhcp_server = "10.1.2.67";
  }
  void TearDown() override {
    osl::testing::ResetIpLibraries();
    sim::Machine::Install(nullptr);
  }

  // The answer of a caller-buffer query, after the size negotiation.
  template <typename T, typename Query>
  std::vector<uint8_t> Get(Query query, uint32_t too_small) {
    uint32_t size = 0;
    EXPECT_EQ(query(nullptr, &size), too_small);
    EXPECT_GT(size, 0u);
    std::vector<uint8_t> buffer(size);
    uint32_t short_size = size - 1;
    EXPECT_EQ(query(reinterpret_cast<T*>(buffer.data()), &short_size), too_small);
    EXPECT_EQ(short_size, size);
    EXPECT_EQ(query(reinterpret_cast<T*>(buffer.data()), &size), osl::kIpSuccess);
    return buffer;
  }

  sim::SimMachine* machine_ = nullptr;
  sim::NetworkConfig* config_ = nullptr;
};

std::vector<std::string> Texts(const osl::IpAddrString* at) {
  std::vector<std::string> out;
  for (; at; at = at->next) out.push_back(at->address);
  return out;
}

std::vector<std::string> Texts(const osl::IpAdapterAddressEntry* at) {
  std::vector<std::string> out;
  char text[INET6_ADDRSTRLEN];
  for (; at; at = at->next) {
    const sockaddr* sa = at->address.lpSockaddr;
    const void* raw =
        sa->sa_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr)
            : &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
    out.push_back(inet_ntop(sa->sa_family, raw, text, sizeof(text)));
  }
  return out;
}

TEST_F(IpHelperTest, AdaptersInfoListsEveryConnectionWithItsIpv4Configuration) {
  std::vector<uint8_t> buffer = Get<osl::IpAdapterInfo>(
      [](osl::IpAdapterInfo* b, uint32_t* s) { return osl::GetAdaptersInfo(b, s); },
      osl::kIpBufferOverflow);
  auto* first = reinterpret_cast<osl::IpAdapterInfo*>(buffer.data());
  ASSERT_NE(first->next, nullptr);
  const osl::IpAdapterInfo* info = first->next;
  EXPECT_EQ(info->adapter_name, config_->guid);
  EXPECT_EQ(info->index, 2u);
  EXPECT_EQ(info->dhcp_enabled, 1u);
  EXPECT_EQ(Texts(&info->ip_address_list), (std::vector<std::string>{"10.1.2.3", "10.1.2.4"}));
  EXPECT_STREQ(info->ip_address_list.mask, "255.255.255.0");
  EXPECT_EQ(Texts(&info->gateway_list), (std::vector<std::string>{"10.1.2.1"}));
  EXPECT_EQ(Texts(&info->dhcp_server), (std::vector<std::string>{"10.1.2.67"}));
  EXPECT_EQ(info->have_wins, 1u);
  EXPECT_STREQ(info->primary_wins_server.address, "10.1.2.60");
  EXPECT_STREQ(info->secondary_wins_server.address, "10.1.2.61");
  EXPECT_EQ(first->index, 1u);
  EXPECT_EQ(first->ip_address_list.address[0], 0);  // no address configured

  // Every pointer stays inside the caller's buffer.
  auto inside = [&](const void* p) {
    return p >= buffer.data() && p < buffer.data() + buffer.size();
  };
  EXPECT_TRUE(inside(info->ip_address_list.next));
}

TEST_F(IpHelperTest, InterfaceAndAddressTables) {
  std::vector<uint8_t> interfaces = Get<osl::IpInterfaceInfo>(
      [](osl::IpInterfaceInfo* b, uint32_t* s) { return osl::GetInterfaceInfo(b, s); },
      osl::kIpInsufficientBuffer);
  auto* table = reinterpret_cast<osl::IpInterfaceInfo*>(interfaces.data());
  ASSERT_EQ(table->num_adapters, 1);  // only the connection bound to IPv4
  EXPECT_EQ(table->adapter[0].index, 2u);
  std::wstring expected =
      L"\\DEVICE\\TCPIP_" + std::wstring(config_->guid.begin(), config_->guid.end());
  EXPECT_EQ(std::wstring(table->adapter[0].name), expected);

  std::vector<uint8_t> addresses = Get<osl::IpAddrTable>(
      [](osl::IpAddrTable* b, uint32_t* s) { return osl::GetIpAddrTable(b, s, 0); },
      osl::kIpInsufficientBuffer);
  auto* rows = reinterpret_cast<osl::IpAddrTable*>(addresses.data());
  ASSERT_EQ(rows->num_entries, 2u);
  EXPECT_EQ(rows->table[0].addr, inet_addr("10.1.2.3"));
  EXPECT_EQ(rows->table[0].mask, inet_addr("255.255.255.0"));
  EXPECT_EQ(rows->table[1].index, 2u);

  uint32_t index = 0;
  EXPECT_EQ(osl::GetBestInterface(inet_addr("10.1.2.200"), &index), osl::kIpSuccess);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(osl::GetBestInterface(inet_addr("10.9.2.200"), &index), osl::kIpNotFound);
}

TEST_F(IpHelperTest, PerAdapterInfoHasTheIpv4DnsServers) {
  uint32_t size = 0;
  EXPECT_EQ(osl::GetPerAdapterInfo(2, nullptr, &size), osl::kIpBufferOverflow);
  std::vector<uint8_t> buffer(size);
  ASSERT_EQ(
      osl::GetPerAdapterInfo(2, reinterpret_cast<osl::IpPerAdapterInfo*>(buffer.data()), &size),
      osl::kIpSuccess);
  auto* info = reinterpret_cast<osl::IpPerAdapterInfo*>(buffer.data());
  EXPECT_EQ(Texts(&info->dns_server_list), (std::vector<std::string>{"10.1.2.53"}));
  EXPECT_EQ(osl::GetPerAdapterInfo(9, nullptr, &size), osl::kIpNotFound);
}

TEST_F(IpHelperTest, AdaptersAddressesForIpv6) {
  std::vector<uint8_t> buffer = Get<osl::IpAdapterAddresses>(
      [](osl::IpAdapterAddresses* b, uint32_t* s) {
        return osl::GetAdaptersAddresses(
            osl::kIpFamilyV6, osl::kIpIncludeGateways | osl::kIpIncludeWinsInfo, nullptr, b, s);
      },
      osl::kIpBufferOverflow);
  auto* first = reinterpret_cast<osl::IpAdapterAddresses*>(buffer.data());
  EXPECT_EQ(first->ipv6_if_index, 0u);  // no IPv6 address
  const osl::IpAdapterAddresses* a = first->next;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::string(a->adapter_name), config_->guid);
  EXPECT_EQ(a->ipv6_if_index, 2u);
  EXPECT_EQ(a->flags & osl::kIpAdapterDhcpEnabled, osl::kIpAdapterDhcpEnabled);
  EXPECT_EQ(std::wstring(a->friendly_name),
            std::wstring(config_->connection_name.begin(), config_->connection_name.end()));
  EXPECT_EQ(Texts(a->first_unicast_address), (std::vector<std::string>{"fe80::1", "2001:db8::5"}));
  EXPECT_EQ(Texts(a->first_gateway_address), (std::vector<std::string>{"2001:db8::1"}));
  EXPECT_EQ(Texts(a->first_dns_server_address),
            (std::vector<std::string>{"10.1.2.53", "2001:db8::53"}));
  EXPECT_EQ(Texts(a->first_wins_server_address),
            (std::vector<std::string>{"10.1.2.60", "10.1.2.61"}));

  uint32_t size = 0;
  EXPECT_EQ(osl::GetAdaptersAddresses(99, 0, nullptr, nullptr, &size), osl::kIpInvalidParameter);
}

TEST_F(IpHelperTest, DisabledConnectionsAreNotListed) {
  config_->disabled = true;
  uint32_t size = 0;
  EXPECT_EQ(osl::GetAdaptersInfo(nullptr, &size), osl::kIpBufferOverflow);
  std::vector<uint8_t> buffer(size);
  ASSERT_EQ(osl::GetAdaptersInfo(reinterpret_cast<osl::IpAdapterInfo*>(buffer.data()), &size),
            osl::kIpSuccess);
  EXPECT_EQ(reinterpret_cast<osl::IpAdapterInfo*>(buffer.data())->next, nullptr);
}

TEST_F(IpHelperTest, LibrariesLoadFromTheSystemFolderOnly) {
  std::string system = osl::GetSystemDirectory();
  std::wstring folder(system.begin(), system.end());
  osl::Module ip = osl::LoadIpLibrary(folder + L"\\IPHLPAPI.DLL");
  ASSERT_NE(ip, nullptr);
  EXPECT_NE(osl::LoadIpLibrary(L"icmp.dll"), nullptr);
  EXPECT_EQ(osl::LoadIpLibrary(L"/elsewhere/iphlpapi.dll"), nullptr);
  EXPECT_EQ(osl::LastError(), osl::kErrModNotFound);
  EXPECT_EQ(osl::LoadIpLibrary(folder + L"\\other.dll"), nullptr);

  EXPECT_EQ(osl::GetIpLibraryProc(ip, "GetAdaptersInfo"),
            reinterpret_cast<void*>(&osl::GetAdaptersInfo));
  EXPECT_EQ(osl::GetIpLibraryProc(ip, "Nothing"), nullptr);
  osl::Module icmp = osl::LoadIpLibrary(L"icmp.dll");
  EXPECT_EQ(osl::GetIpLibraryProc(icmp, "GetAdaptersInfo"), nullptr);
  EXPECT_NE(osl::GetIpLibraryProc(icmp, "IcmpCloseHandle"), nullptr);

  osl::testing::SetIpHelperProcAvailable("IcmpCloseHandle", false);
  EXPECT_EQ(osl::GetIpLibraryProc(ip, "IcmpCloseHandle"), nullptr);
  EXPECT_NE(osl::GetIpLibraryProc(icmp, "IcmpCloseHandle"), nullptr);
  osl::testing::SetIpLibraryAvailable("icmp.dll", false);
  EXPECT_EQ(osl::LoadIpLibrary(L"icmp.dll"), nullptr);
  EXPECT_TRUE(osl::FreeIpLibrary(ip));
}

}  // namespace
