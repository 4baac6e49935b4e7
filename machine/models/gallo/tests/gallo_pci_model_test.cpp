// The Gallo model's PCI face: identity, BARs, the PCI Express, MSI-X and VPD
// capabilities, the ARI word, and the parameters that shape them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "gallo_rig.h"
#include "sim/machine.h"
#include "sim/params.h"

namespace gallo_pci_model_test {
namespace {

using gallo_rig::Rig;
namespace g = sim::gallo;

// VPD bytes read through the capability as a driver does: the address with
// the flag clear, then the data dword once the flag is set.
std::vector<uint8_t> ReadVpd(sim::PciDevice& f, uint32_t cap, uint32_t bytes) {
  std::vector<uint8_t> out;
  for (uint32_t a = 0; a < bytes; a += 4) {
    // The byte address sits in the upper half, which leaves bit 31 clear and so asks for a read: a
    // = 8 writes 0x0008 there. Bits 8-15 are the next-capability pointer and go back as they were
    // read.
    f.ConfigWrite32(cap, (a << 16) | sim::pci::kCapVpd | (f.ConfigRead32(cap) & 0xFF00));
    // Looked at once, with no wait: the model must have the dword ready by the time the address
    // write returns.
    EXPECT_TRUE(f.ConfigRead32(cap) & 0x80000000u);
    const uint32_t d = f.ConfigRead32(cap + 4);
    // The byte at address a is in bits 0-7 of the data dword, so the low byte goes out first.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(d >> (8 * i)));
  }
  return out;
}

// Follows the linked list of capabilities and gives the configuration offset of the one with this
// ID, or 0 when the list ends without it.
uint32_t FindCapability(sim::PciDevice& f, uint8_t id) {
  uint32_t at = f.ConfigRead32(sim::pci::kCapabilitiesPointer) & 0xFF;
  // 48 dword-aligned headers are the most that fit between 0x40 and 0xFF, so a list that loops
  // back on itself still ends.
  for (int guard = 0; at != 0 && guard < 48; ++guard) {
    const uint32_t h = f.ConfigRead32(at);
    if ((h & 0xFF) == id) return at;
    at = h >> 8 & 0xFF;
  }
  return 0;
}

// The "VP" field of the read-only resource, walked by tag and keyword.
std::string VpField(const std::vector<uint8_t>& v) {
  size_t a = 0;
  while (a < v.size()) {
    const uint8_t tag = v[a];
    if (tag == 0x78) return "<end>";
    // A large resource is a tag byte, a two-byte length with the low byte first, then the data;
    // the 3 added below skips that header.
    const size_t len = v[a + 1] | v[a + 2] << 8;
    if (tag == 0x90) {
      for (size_t f = a + 3; f < a + 3 + len;) {
        const std::string key{static_cast<char>(v[f]), static_cast<char>(v[f + 1])};
        const size_t n = v[f + 2];
        // Built from a range, so that NUL bytes in the field survive; the cases of the endpoint
        // test compare them.
        if (key == "VP") return std::string(v.begin() + f + 3, v.begin() + f + 3 + n);
        f += 3 + n;
      }
    }
    a += 3 + len;
  }
  return "<none>";
}

TEST(GalloPci, PfIdentityBarsAndCapabilities) {
  Rig rig;
  sim::PciDevice& f = rig.pf();
  EXPECT_EQ(f.ConfigRead32(0), uint32_t{nalids::gallo::kPfDeviceIds[0]} << 16 | nalids::kVendorId);
  // The low byte is the revision and is shifted out; class 0x020000 is an Ethernet controller.
  EXPECT_EQ(f.ConfigRead32(8) >> 8, 0x020000u);
  EXPECT_EQ(f.bar_spec(0).kind, sim::BarKind::kMemory64);
  EXPECT_EQ(f.bar_spec(0).size, 0x400000u);
  EXPECT_EQ(f.bar_spec(2).size, 0x2000u);
  EXPECT_EQ(f.bar_spec(4).size, 0x4000000u);
  EXPECT_NE(f.BarAddress(0), 0u);
  EXPECT_NE(f.BarAddress(4), 0u);
  EXPECT_EQ(FindCapability(f, sim::pci::kCapPciExpress), g::kPcieCapability);
  EXPECT_EQ(FindCapability(f, sim::pci::kCapMsiX), g::kMsixCapability);
  // The field holds the number of entries less one, so 255 stands for 256 vectors.
  EXPECT_EQ(f.ConfigRead32(g::kMsixCapability) >> 16 & 0x7FF, 255u) << "table size";
  // Link capabilities 0x7C and a trained link in 0x82: 8 GT/s x8.
  EXPECT_EQ(f.ConfigRead32(0x7C) & 0x3FF, 0x83u);
  EXPECT_EQ(f.ConfigRead32(0x80) >> 16 & 0x3FF, 0x83u);
  EXPECT_EQ(f.ConfigRead32(g::kAriWord) & 0x10, 0u);
  ASSERT_NE(rig.device().port(), nullptr);
  EXPECT_TRUE(rig.device().port()->Link().up);
  EXPECT_EQ(f.network_port(), rig.device().port());
}

TEST(GalloPci, LinkAndAriFollowTheParameters) {
  g::Config c;
  c.pcie_speed = 1;
  c.pcie_width = 4;
  c.pcie_max_speed = 2;
  c.pcie_max_width = 8;
  c.payload_supported = 1;
  c.payload = 0;
  c.ari = true;
  Rig rig(c);
  sim::PciDevice& f = rig.pf();
  // The maximum and the trained link are separate parameters: 8 << 4 | 2 gives 0x82 here, 4 << 4 |
  // 1 gives 0x41 in the status.
  EXPECT_EQ(f.ConfigRead32(0x7C) & 0x3FF, 0x82u);
  EXPECT_EQ(f.ConfigRead32(0x80) >> 16 & 0x3FF, 0x41u);
  // Payload sizes are codes for 128 << n bytes: 256 supported in the device capabilities, 128 set
  // in the device control.
  EXPECT_EQ(f.ConfigRead32(0x74) & 7, 1u);
  EXPECT_EQ(f.ConfigRead32(0x78) >> 5 & 7, 0u);
  EXPECT_EQ(f.ConfigRead32(g::kAriWord) & 0x10, 0x10u);

  g::Config down;
  down.pcie_trained = false;
  EXPECT_EQ(rig.device().port()->Link().speed_mbps, 5000u) << "2.5 GT/s x4: 5 Gb/s";
  Rig untrained(down);
  EXPECT_EQ(untrained.pf().ConfigRead32(0x80) >> 16 & 0x3FF, 0u);
  EXPECT_FALSE(untrained.device().port()->Link().up);
}

TEST(GalloPci, VpdCarriesTheEndpointNumber) {
  struct Case {
    int pep;
    std::string field;
  };
  // The explicit length keeps the NUL that pads a one-digit number to two bytes; a plain literal
  // would stop at it. Two digits fill the field with no padding.
  const Case cases[] = {{0, std::string("0\0", 2)},
                        {7, std::string("7\0", 2)},
                        {12, "12"},
                        {g::Config::kPepAbsent, "<end>"},
                        {g::Config::kPepCorrupted, "123"}};
  for (const Case& k : cases) {
    g::Config c;
    c.pep = k.pep;
    Rig rig(c);
    const uint32_t cap = FindCapability(rig.pf(), sim::pci::kCapVpd);
    ASSERT_NE(cap, 0u);
    EXPECT_EQ(VpField(ReadVpd(rig.pf(), cap, 128)), k.field) << k.pep;
  }
  g::Config none;
  none.vpd = false;
  Rig rig(none);
  EXPECT_EQ(FindCapability(rig.pf(), sim::pci::kCapVpd), 0u);
}

TEST(GalloPci, ParametersAreReadAndChecked) {
  const nlohmann::json ok = {{"device_id", "0x6601"}, {"vfs", 2u},     {"pep", 12u},
                             {"bar4_access", false},   {"ari", true}, {"platform_flag", 1u}};
  sim::Params p(ok, "gallo");
  const g::Config c = g::ConfigFrom(p);
  p.CheckAllUsed();
  EXPECT_EQ(c.device_id, 0x6601);
  EXPECT_EQ(c.vfs, 2u);
  EXPECT_EQ(c.pep, 12);
  EXPECT_FALSE(c.bar4_access);
  EXPECT_EQ(c.platform_flag, 1u);
  // A non-negative signed integer, as C++ code builds one, is a number too.
  const nlohmann::json signed_ints = {{"vfs", 2}, {"flash_jedec", 0xEF4016}};
  sim::Params ps(signed_ints, "gallo");
  EXPECT_EQ(g::ConfigFrom(ps).vfs, 2u);
  const nlohmann::json absent = {{"pep", "absent"}};
  sim::Params pa(absent, "gallo");
  EXPECT_EQ(g::ConfigFrom(pa).pep, g::Config::kPepAbsent);
  // One bad value per set, but for the last, which pairs a device ID with a VF count; a count of 2
  // passed with 0x6601 above.
  for (const nlohmann::json& bad :
       {nlohmann::json{{"device_id", "0x1234"}}, nlohmann::json{{"vfs", 8u}},
        nlohmann::json{{"pcie_speed", 4u}}, nlohmann::json{{"pep", 100u}},
        nlohmann::json{{"pep", "nine"}}, nlohmann::json{{"device_id", "0x6610"}, {"vfs", 1u}}}) {
    sim::Params pb(bad, "gallo");
    EXPECT_THROW(g::ConfigFrom(pb), sim::MachineError) << bad.dump();
  }
}

TEST(GalloPci, VfsAreFunctionsOfThePfSlot) {
  g::Config c;
  c.vfs = 3;
  Rig rig(c);
  ASSERT_EQ(rig.device().vf_count(), 3u);
  // The header type is byte 0x0E, so bit 7 of that byte is 0x80 after the shift by 16.
  EXPECT_EQ(rig.pf().ConfigRead32(0x0C) >> 16 & 0x80, 0x80u) << "multi-function";
  for (uint32_t n = 0; n < 3; ++n) {
    // VF n answers at function n + 1 of the slot: 1, 2 and 3 here.
    sim::PciDevice* vf = rig.machine().DeviceAt({0, 0, 0x12, static_cast<uint8_t>(n + 1)});
    ASSERT_EQ(vf, rig.device().vf(n));
    EXPECT_EQ(vf->ConfigRead32(0) >> 16, nalids::gallo::kVfDeviceId);
    EXPECT_EQ(vf->bar_spec(0).size, 0x400000u);
    EXPECT_EQ(vf->bar_spec(4).kind, sim::BarKind::kNone);
  }
  // A model with the VF device ID is one VF.
  g::Config v;
  v.device_id = nalids::gallo::kVfDeviceId;
  // With no PF the single VF takes the address the rig gives its device, and pf() is null.
  Rig only(v);
  EXPECT_EQ(only.device().pf(), nullptr);
  ASSERT_EQ(only.device().vf_count(), 1u);
  EXPECT_EQ(only.machine().DeviceAt(gallo_rig::kAt), only.device().vf(0));
}

}  // namespace
}  // namespace gallo_pci_model_test
