// Network ports of PCI functions: the test device's port, connection
// defaults, and the description's "network" block.
#include "sim/network.h"

#include <gtest/gtest.h>

#include "sim/bridge.h"
#include "sim/description.h"
#include "sim/test_device.h"

namespace sim {
namespace {

TEST(Network, TestDevicePortHasAnAddressFromItsLocationAndASettableLink) {
  auto m = BuildTestBenchMachine();
  PciDevice* f = m->DeviceAt(testdev::kDefaultAddress);
  ASSERT_NE(f->network_port(), nullptr);
  NetworkPort& p = *f->network_port();
  // The first byte, 0x02, has the locally administered bit set. The last, 0x10, equals 2 << 3 | 0,
  // the usual packing of device 2, function 0.
  EXPECT_EQ(p.PermanentMacAddress(), (MacAddress{0x02, 0x7E, 0x57, 0x00, 0x00, 0x10}));
  EXPECT_EQ(p.CurrentMacAddress(), p.PermanentMacAddress());
  LinkStatus link = p.Link();
  EXPECT_TRUE(link.up);
  EXPECT_EQ(link.speed_mbps, 1000u);
  EXPECT_TRUE(link.full_duplex);

  auto* dev = m->ModelAt<TestDevice>(testdev::kDefaultAddress);
  // The change goes in through the model while p was taken from the PCI function earlier; seeing
  // it through p shows that both reach the same port state and that nothing was copied.
  dev->port().SetLink({false, 0, false});
  EXPECT_FALSE(p.Link().up);
  dev->port().SetCurrentMacAddress({0x02, 1, 2, 3, 4, 5});
  EXPECT_EQ(p.CurrentMacAddress(), (MacAddress{0x02, 1, 2, 3, 4, 5}));
  // Overriding the current address must leave the permanent one as it was, so the original last
  // byte is still there.
  EXPECT_EQ(p.PermanentMacAddress()[5], 0x10);

  EXPECT_EQ(m->DeviceAt(kBenchRootPort)->network_port(), nullptr);  // a bridge has none
}

TEST(Network, ConnectionsGetDistinctDeterministicDefaults) {
  auto m = BuildTestBenchMachine();
  std::vector<std::string> names, guids;
  for (PciFunction* pf : m->PciFunctions()) {
    // The cast is unchecked and holds as long as the functions of this machine are PciDevice
    // objects. Functions without a port are skipped, so names and guids are indexed by port and
    // not by function.
    NetworkPort* p = static_cast<PciDevice*>(pf)->network_port();
    if (!p) continue;
    names.push_back(p->config().connection_name);
    guids.push_back(p->config().guid);
    EXPECT_TRUE(IsConnectionGuid(p->config().guid)) << p->config().guid;
    EXPECT_TRUE(p->config().driver_bound);
    EXPECT_FALSE(p->config().disabled);
  }
  // Numbered in plug order (00:02.0, 00:19.0, 00:19.1, 10:00.0, then the
  // family adapters: the Jorva at 00:04.0, the Ambri at 00:06.0, the Dovra
  // at 00:08.0, the AmbriAD at 00:0A.0, the Fenra at 00:0C.0, the Bexo at
  // 00:14.0, the Elvo's two ports at 00:18.0 and .1, the Cirra at 00:16.0
  // the Gallo at 00:12.0, the DovraB SFP+ board at 00:1A.0, the Harrox
  // at 00:10.0 and the Harro at 00:0E.0), listed in bus order.
  EXPECT_EQ(names, (std::vector<std::string>{"Ethernet 1", "Ethernet 5", "Ethernet 6",
                                             "Ethernet 7", "Ethernet 8", "Ethernet 9",
                                             "Ethernet 17", "Ethernet 16", "Ethernet 14", "Ethernet 10", "Ethernet 13",
                                             "Ethernet 11",
                                             "Ethernet 12",
                                             "Ethernet 2", "Ethernet 3", "Ethernet 15",
                                             "Ethernet 4"}));
  // The list is in bus order, so its first entry belongs to the default test device.
  EXPECT_EQ(guids[0], DefaultConnectionGuid(testdev::kDefaultAddress));
  // The location is written into the GUID in hex: segment 0x12 gives 0012, bus 0x34 gives 0034,
  // and device 0x1F with function 7 gives 1F07.
  EXPECT_EQ(DefaultConnectionGuid({0x12, 0x34, 0x1F, 7}), "{5E7C0000-0012-0034-1F07-000000000000}");
  // A second machine is built from scratch and its slot device, the last port in bus order, is
  // compared with the first machine's. The temporary machine lives until the comparison is done.
  EXPECT_EQ(BuildTestBenchMachine()->DeviceAt(kBenchSlotDevice)->network_port()->config().guid,
            guids.back());  // the same on every build
}

TEST(Network, DescriptionBlockSetsTheConnection) {
  // The first function sets every connection field the test reads back, with values unlike the
  // defaults where a default could hide a lost setting. The second has no network block and shows
  // what is filled in for it. The MAC address is given with dashes and in lower case, which the
  // loader has to accept.
  auto m = LoadMachine(R"({"pci": [
      {"location": "0000:00:02.0", "model": "sim-test-device",
       "params": {"mac_address": "02-aa-bb-cc-dd-ee", "link_up": false, "link_speed": 100},
       "network": {"guid": "{0A1B2C3D-0000-1111-2222-333344445555}",
                   "connection_name": "Ethernet 1", "driver_bound": false, "disabled": true,
                   "ipv4_addresses": ["192.168.1.10"], "ipv6_addresses": ["fe80::10"],
                   "gateways": ["192.168.1.1", "fe80::1"], "dns_servers": ["192.168.1.2"],
                   "wins_servers": ["192.168.1.3"], "dhcp_server": "192.168.1.4"}},
      {"location": "0000:00:03.0", "model": "sim-test-device"}]})");
  NetworkPort* p = m->DeviceAt({0, 0, 2, 0})->network_port();
  EXPECT_EQ(p->PermanentMacAddress(), (MacAddress{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}));
  EXPECT_FALSE(p->Link().up);
  // The configured speed is reported even though the link is down, so a reader must look at the up
  // flag before trusting the speed.
  EXPECT_EQ(p->Link().speed_mbps, 100u);
  const NetworkConfig& c = p->config();
  EXPECT_EQ(c.guid, "{0A1B2C3D-0000-1111-2222-333344445555}");
  EXPECT_EQ(c.connection_name, "Ethernet 1");
  EXPECT_FALSE(c.driver_bound);
  EXPECT_TRUE(c.disabled);
  EXPECT_EQ(c.ipv4_addresses, std::vector<std::string>{"192.168.1.10"});
  EXPECT_EQ(c.ipv6_addresses, std::vector<std::string>{"fe80::10"});
  // IPv4 and IPv6 gateways share one list and keep the order in which the description gives them.
  EXPECT_EQ(c.gateways, (std::vector<std::string>{"192.168.1.1", "fe80::1"}));
  EXPECT_EQ(c.dns_servers, std::vector<std::string>{"192.168.1.2"});
  EXPECT_EQ(c.wins_servers, std::vector<std::string>{"192.168.1.3"});
  EXPECT_EQ(c.dhcp_server, "192.168.1.4");
  // The next default name skips the one taken.
  EXPECT_EQ(m->DeviceAt({0, 0, 3, 0})->network_port()->config().connection_name, "Ethernet 2");
}

TEST(Network, TakenGuidIsRefusedAndNothingIsPlugged) {
  auto m = BuildTestBenchMachine();
  TestDeviceConfig config;
  auto dev = std::make_unique<TestDevice>(PciAddress{0, 0, 9, 0}, config);
  // The GUID is set before plugging because the clash is looked for in AddModel. It duplicates the
  // one the default test device already received when the bench was built.
  dev->port().config().guid = DefaultConnectionGuid(testdev::kDefaultAddress);
  EXPECT_THROW(m->AddModel(std::move(dev)), MachineError);
  // This also shows that the address was free beforehand: a device already there would still be
  // found, so the refusal cannot have come from a clash of addresses.
  EXPECT_EQ(m->FindPci({0, 0, 9, 0}), nullptr);
}

TEST(Network, MacAddressText) {
  MacAddress mac;
  EXPECT_TRUE(ParseMacAddress("02:7e:57:0A:0b:FF", &mac));
  // Input may mix upper and lower case, but the formatted text is upper case with colons, so a
  // round trip normalises the spelling.
  EXPECT_EQ(FormatMacAddress(mac), "02:7E:57:0A:0B:FF");
  // In turn: no text, five bytes, seven bytes, a dash among colons, a digit that is not
  // hexadecimal, and no separators.
  for (const char* bad : {"", "02:7E:57:0A:0B", "02:7E:57:0A:0B:FF:00", "02-7E:57:0A:0B:FF",
                          "02:7E:57:0A:0B:FG", "027E570A0BFF"})
    EXPECT_FALSE(ParseMacAddress(bad, &mac)) << bad;
}

}  // namespace
}  // namespace sim
