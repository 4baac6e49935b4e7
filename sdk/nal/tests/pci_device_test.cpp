// The operating system's device scan and device records: locations from the
// device registry, identifiers from the instance id, class from the
// compatible ids, resources from the resource lists (raw or translated) or
// from configuration space; the device list, device information with the
// override table, and the record conversions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "naldebug.h"
#include "nalmodule.h"
#include "nalpci.h"
#include "osl/testing.h"
#include "pci_machine.h"
#include "winnetdriver_i.h"

namespace {

using namespace pcitest;

// A resource list in the system's binary layout: one full descriptor with
// the given partial descriptors {type, data words}.
struct Partial {
  uint8_t type;
  uint64_t start;  // port/memory start, or level | vector << 32 for interrupts
  uint32_t third;  // length, or affinity
};
std::vector<uint8_t> ResourceList(const std::vector<Partial>& partials, uint32_t claimed = 0) {
  std::vector<uint8_t> out;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put32(1);
  put32(5);  // interface type
  put32(0);  // bus
  put32(1);  // version, revision
  put32(claimed ? claimed : static_cast<uint32_t>(partials.size()));
  for (const Partial& p : partials) {
    out.push_back(p.type);
    out.push_back(1);
    out.push_back(0);
    out.push_back(0);
    put32(static_cast<uint32_t>(p.start));
    put32(static_cast<uint32_t>(p.start >> 32));
    put32(p.third);
  }
  return out;
}

class PciDeviceTest : public TopologyTest {
 protected:
  NAL_DEVICE_LOCATION Located(const sim::PciAddress& a) {
    NAL_DEVICE_LOCATION location;
    std::memset(&location, 0, sizeof(location));
    EXPECT_EQ(NalGetDeviceLocationFromPciLocation(Packed(a).Pci.Location, &location), NAL_SUCCESS);
    return location;
  }
};

TEST_F(PciDeviceTest, TheScanListsEveryRegisteredDevice) {
  Start(StandardTopology());
  EXPECT_EQ(NalGetNumberOfDevices(), 5u);
  u32 count = 0;
  EXPECT_EQ(NalGetDeviceList(nullptr, nullptr), NAL_INVALID_PARAMETER);
  ASSERT_EQ(NalGetDeviceList(nullptr, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 5u);

  NAL_DEVICE_LOCATION list[5];
  count = 2;
  EXPECT_EQ(_NalScanForDevices(list, &count), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 2u);
  count = 2;
  EXPECT_EQ(NalGetDeviceList(list, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 2u);

  count = 5;
  ASSERT_EQ(NalGetDeviceList(list, &count), NAL_SUCCESS);
  ASSERT_EQ(count, 5u);
  std::vector<u32> packed;
  for (const auto& l : list) {
    EXPECT_TRUE(NalIsFullDeviceLocation(const_cast<NAL_DEVICE_LOCATION*>(&l)));
    EXPECT_EQ(std::string(l.Pci.InstanceId).rfind("VEN_7E57&DEV_", 0), 0u);
    packed.push_back(l.Pci.Location);
  }
  EXPECT_THAT(packed, ::testing::UnorderedElementsAre(
                          Packed(kRootPort).Pci.Location, Packed(kSwitchPort).Pci.Location,
                          Packed(kAdapter0).Pci.Location, Packed(kAdapter1).Pci.Location,
                          Packed(kEndpoint).Pci.Location));
}

TEST_F(PciDeviceTest, AnEmptyMachineHasNoDevices) {
  Start({});
  EXPECT_EQ(NalGetNumberOfDevices(), 0u);
  u32 count = 4;
  NAL_DEVICE_LOCATION list[4];
  EXPECT_EQ(NalGetDeviceList(list, &count), NAL_INVALID_PARAMETER);
  EXPECT_EQ(count, 0u);
  NAL_DEVICE_LOCATION full;
  NAL_DEVICE_LOCATION ep = Packed(kEndpoint);
  EXPECT_EQ(_NalGetFullDeviceLocation(&ep, &full), NAL_NOT_A_VALID_PCI_SLOT);
}

TEST_F(PciDeviceTest, LocationsComeFromTheLocationTexts) {
  Start({{{.address = {0, 0, 31, 6}}}, {{.address = {0, 3, 0, 0}}}});
  NAL_DEVICE_LOCATION list[2];
  u32 count = 2;
  ASSERT_EQ(_NalScanForDevices(list, &count), NAL_SUCCESS);
  ASSERT_EQ(count, 2u);
  std::vector<u32> packed = {list[0].Pci.Location, list[1].Pci.Location};
  EXPECT_THAT(packed, ::testing::UnorderedElementsAre(NalMakePciLocation(0, 0, 31, 6),
                                                      NalMakePciLocation(0, 3, 0, 0)));
}

// A network function that its driver runs: identifiers, class and the
// allocated resources from the device registry.
TEST_F(PciDeviceTest, RecordFromTheRegistryWithAllocatedResources) {
  Start(StandardTopology());
  NAL_DEVICE_LOCATION location = Located(kAdapter1);
  NAL_DEVICE device;
  ASSERT_EQ(NalGetDeviceInformation(location, &device), NAL_SUCCESS);
  EXPECT_TRUE(NalIsNalDeviceStructure(&device));
  EXPECT_EQ(+device.VendorId, nalids::kVendorId);
  EXPECT_EQ(+device.DeviceId, 0x0201);
  EXPECT_EQ(+device.SubsystemId, 0x0042);
  EXPECT_EQ(+device.SubsystemVendorId, nalids::kVendorId);
  EXPECT_EQ(+device.Revision, 3);
  EXPECT_EQ(+device.Class, 0x02u);
  EXPECT_EQ(+device.SubClass, 0x00);
  EXPECT_EQ(+device.ResourcesAllocated, 1);
  ASSERT_EQ(+device.ResourceCount, 1u);
  EXPECT_EQ(NalGetDeviceResourceAddress(&device, 0, NAL_RESOURCE_TYPE_MEMORY),
            Fn(kAdapter1).BarAddress(0));
  EXPECT_EQ(NalGetDeviceResourceAddress(&device, 1, NAL_RESOURCE_TYPE_MEMORY), 0u);
  EXPECT_EQ(NalGetDeviceResourceAddress(&device, 0, NAL_RESOURCE_TYPE_IO), 0u);
  EXPECT_EQ(std::memcmp(&device.Location, &location, sizeof(location)), 0);
}

TEST_F(PciDeviceTest, ResourceListsGiveResourcesAndTheInterrupt) {
  const std::vector<uint8_t> list = ResourceList({
      {3, 0xF0000000, 0x20000},
      {2, 10 | (uint64_t{0x51} << 32), 0x3},
      {1, 0xE000, 0x20},
      {7, 0xDEAD, 0},  // another type: ignored
      {3, 0x1F0000000, 0x4000},
  });
  NAL_DEVICE device = {};
  _NalParseResourceList(list.data(), static_cast<u32>(list.size()), &device);
  ASSERT_EQ(+device.ResourceCount, 3u);
  EXPECT_EQ(NalGetDeviceResourceAddress(&device, 0, NAL_RESOURCE_TYPE_MEMORY), 0u);  // no signature
  device.Signature = NAL_DEVICE_SIGNATURE;
  EXPECT_EQ(NalGetDeviceResourceAddress(&device, 0, NAL_RESOURCE_TYPE_MEMORY), 0xF0000000u);
  EXPECT_EQ(NalGetDeviceResourceAddress(&device, 1, NAL_RESOURCE_TYPE_MEMORY), 0x1F0000000u);
  EXPECT_EQ(NalGetDeviceResourceAddress(&device, 0, NAL_RESOURCE_TYPE_IO), 0xE000u);
  EXPECT_EQ(+device.InterruptValid, 1);
  EXPECT_EQ(+device.InterruptVector, 0x51u);
  EXPECT_EQ(+device.InterruptLine, 0x51u);
  EXPECT_EQ(+device.InterruptLevel, 10u);
  EXPECT_EQ(+device.InterruptAffinity, 3u);

  // Seven memory ranges: the first six are kept.
  std::vector<Partial> many(7, Partial{3, 0x1000, 0x1000});
  const auto seven = ResourceList(many);
  _NalParseResourceList(seven.data(), static_cast<u32>(seven.size()), &device);
  EXPECT_EQ(+device.ResourceCount, 6u);
}

// A list that claims more descriptors than it holds is read up to its end;
// one cut inside its header gives nothing.
TEST_F(PciDeviceTest, ATruncatedResourceListIsReadOnlyToItsEnd) {
  std::vector<uint8_t> list = ResourceList({{3, 0xF0000000, 0x1000}}, /*claimed=*/1000);
  NAL_DEVICE device = {};
  _NalParseResourceList(list.data(), static_cast<u32>(list.size()), &device);
  EXPECT_EQ(+device.ResourceCount, 1u);
  list.resize(10);
  _NalParseResourceList(list.data(), static_cast<u32>(list.size()), &device);
  EXPECT_EQ(+device.ResourceCount, 0u);
  list[0] = 0xFF;  // a huge count of full descriptors
  _NalParseResourceList(list.data(), 4, &device);
  EXPECT_EQ(+device.ResourceCount, 0u);
}

TEST_F(PciDeviceTest, IdentifiersComeFromFixedPlacesOfTheInstanceId) {
  Start({});
  NAL_DEVICE_LOCATION location;
  std::memset(&location, 0, sizeof(location));
  std::strcpy(location.Pci.InstanceId, "VEN_ABCD&DEV_1234&SUBSYS_56789ABC&REV_03\\3&2&0&00");
  location.Pci.Signature = NAL_DEVICE_LOCATION_SIGNATURE;
  NAL_DEVICE device;
  // No such device in the registry: the open fails, the identifiers stand.
  EXPECT_EQ(_NalFillDeviceStructure(&location, &device), NAL_IO_FAILURE);
  EXPECT_EQ(+device.VendorId, 0xABCD);
  EXPECT_EQ(+device.DeviceId, 0x1234);
  EXPECT_EQ(+device.SubsystemId, 0x5678);
  EXPECT_EQ(+device.SubsystemVendorId, 0x9ABC);
  EXPECT_EQ(+device.Revision, 3);

  // A short instance id reads the missing places as 0.
  std::memset(location.Pci.InstanceId, 0, sizeof(location.Pci.InstanceId));
  std::strcpy(location.Pci.InstanceId, "VEN_7E");
  EXPECT_EQ(_NalFillDeviceStructure(&location, &device), NAL_IO_FAILURE);
  EXPECT_EQ(+device.VendorId, 0x7E00);
}

// Without a running driver the boot configuration gives the resources.
TEST_F(PciDeviceTest, WithoutADriverTheBootConfigurationDescribesTheDevice) {
  Start(StandardTopology());
  NAL_DEVICE device;
  ASSERT_EQ(NalGetDeviceInformation(Located(kAdapter0), &device), NAL_SUCCESS);
  EXPECT_EQ(+device.DeviceId, 0x0201);
  EXPECT_EQ(+device.Class, 0x02u);
  EXPECT_EQ(+device.ResourcesAllocated, 0);
  ASSERT_EQ(+device.ResourceCount, 1u);
  EXPECT_EQ(+device.Resources[0].Type, NAL_RESOURCE_TYPE_MEMORY);
  EXPECT_EQ(+device.Resources[0].BaseAddress, Fn(kAdapter0).BarAddress(0));
}

TEST_F(PciDeviceTest, BaseAddressRegistersBecomeResources) {
  Start(StandardTopology());
  // 64-bit pair, an I/O register, a 0 (skipped), a 32-bit memory register,
  // and a 64-bit register in the last place (skipped).
  sim::PciDevice& fn = Fn(kEndpoint);
  const uint32_t bars[6] = {0xF0000004, 0x00000001, 0x0000E001, 0, 0xD0000000, 0xC0000004};
  for (int i = 0; i < 6; i++) fn.ConfigSet(0x10 + 4 * i, 4, bars[i]);
  NAL_DEVICE_LOCATION ep = Packed(kEndpoint);
  NAL_DEVICE device;
  ASSERT_EQ(_NalFillDeviceFromConfigSpace(&ep, &device), NAL_SUCCESS);
  ASSERT_EQ(+device.ResourceCount, 3u);
  EXPECT_EQ(+device.Resources[0].BaseAddress, 0x1F0000000u);
  EXPECT_EQ(+device.Resources[1].Type, NAL_RESOURCE_TYPE_IO);
  EXPECT_EQ(+device.Resources[1].BaseAddress, 0xE000u);
  EXPECT_EQ(+device.Resources[2].BaseAddress, 0xD0000000u);
  EXPECT_EQ(+device.InterruptValid, 1);
}

TEST_F(PciDeviceTest, TheSimulatedSystemReportsRawResources) {
  Start(StandardTopology());
  EXPECT_FALSE(_NalIsSystemUsingTranslatedResources());
}

// ---- Overrides and the record kinds ----

TEST_F(PciDeviceTest, OverridesApplyToDeviceInformation) {
  Start(StandardTopology());
  NAL_DEVICE_LOCATION ep = Located(kEndpoint);
  NAL_DEVICE device;
  EXPECT_EQ(_NalSetDeviceIdOverride(nullptr, 1, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalSetDeviceIdOverride(&ep, 0, nullptr), NAL_INVALID_PARAMETER);
  ASSERT_EQ(_NalSetDeviceIdOverride(&ep, 0x7777, nullptr), NAL_SUCCESS);
  ASSERT_EQ(_NalSetDeviceIdOverride(&ep, 0x8888, nullptr), NAL_SUCCESS);  // same row
  EXPECT_EQ(Global_DeviceIdOverrideTable[1].DeviceId, 0);
  ASSERT_EQ(NalGetDeviceInformation(ep, &device), NAL_SUCCESS);
  EXPECT_EQ(+device.DeviceId, 0x8888);
  u16 id = 0;
  EXPECT_EQ(_NalGetDeviceIdOverride(&ep, &id), NAL_SUCCESS);
  EXPECT_EQ(id, 0x8888);
  NAL_DEVICE_LOCATION other = Packed(kAdapter0);
  EXPECT_EQ(_NalGetDeviceIdOverride(&other, &id), NAL_NOT_A_VALID_PCI_SLOT);

  // A record handed in takes the IDs; the Elvo family keeps its vendor ID.
  NAL_DEVICE elvo = {};
  elvo.Signature = NAL_DEVICE_SIGNATURE;
  elvo.VendorId = nalids::kElvoVendorId;
  ASSERT_EQ(_NalSetDeviceIdOverride(&other, 0x0999, &elvo), NAL_SUCCESS);
  EXPECT_EQ(+elvo.VendorId, nalids::kElvoVendorId);
  EXPECT_EQ(+elvo.DeviceId, 0x0999);
  PCI_DEVICE image = {};
  image.Words[0] = 0x1111;
  ASSERT_EQ(_NalSetDeviceIdOverride(&other, 0x0999, &image), NAL_SUCCESS);
  EXPECT_EQ(image.Words[0], nalids::kVendorId);
  EXPECT_EQ(image.Words[1], 0x0999);

  for (u32 i = 0; i < NAL_MAX_DEVICE_ID_OVERRIDES; i++) {
    Global_DeviceIdOverrideTable[i].DeviceId = 1;
    Global_DeviceIdOverrideTable[i].Location.Pci.Location = NalMakePciLocation(0, 0xF0, 0, 0);
  }
  EXPECT_EQ(_NalSetDeviceIdOverride(&ep, 0x1, nullptr), NAL_NOT_ENOUGH_SPACE);
}

NAL_STATUS FakeVfFiller(NAL_DEVICE_LOCATION, NAL_DEVICE* device) {
  device->Signature = NAL_DEVICE_SIGNATURE;
  device->DeviceId = 0x0F0F;
  return 0xC86A4002;
}

TEST_F(PciDeviceTest, VirtualFunctionsGoToTheirModulesFiller) {
  Start({});
  NAL_DEVICE_LOCATION vf;
  std::memset(&vf, 0, sizeof(vf));
  vf.Vf.Location = NalMakePciLocation(0, 3, 0x10, 1);
  vf.Vf.ParentLocation = NalMakePciLocation(0, 3, 0, 0);
  vf.Vf.IsVirtualFunction = 1;
  vf.Vf.ModuleNumber = 5;
  vf.Vf.Signature = NAL_DEVICE_LOCATION_SIGNATURE;
  NAL_DEVICE device;
  std::memset(&device, 0x5A, sizeof(device));
  EXPECT_EQ(NalGetDeviceInformation(vf, &device), NAL_INVALID_PARAMETER);
  EXPECT_EQ(+device.DeviceId, 0x5A5A);  // untouched

  // A module without a filler (the one the module installs taken away).
  vf.Vf.ModuleNumber = NAL_MODULE_DOVRA;
  _NalSetVirtualDeviceInformationFiller(NAL_MODULE_DOVRA, nullptr);
  EXPECT_EQ(NalGetDeviceInformation(vf, &device), NAL_INVALID_PARAMETER);
  _NalSetVirtualDeviceInformationFiller(NAL_MODULE_DOVRA, FakeVfFiller);
  EXPECT_EQ(NalGetDeviceInformation(vf, &device), 0xC86A4002u);
  EXPECT_EQ(+device.DeviceId, 0x0F0F);
  EXPECT_EQ(NalGetDeviceInformation(vf, nullptr), NAL_INVALID_PARAMETER);

  // Any module may have one (module 9's record has none), a number beyond
  // the modules none.
  vf.Vf.ModuleNumber = NAL_MODULE_JORVA;
  EXPECT_EQ(NalGetDeviceInformation(vf, &device), NAL_INVALID_PARAMETER);
  _NalSetVirtualDeviceInformationFiller(NAL_MODULE_JORVA, FakeVfFiller);
  EXPECT_EQ(NalGetDeviceInformation(vf, &device), 0xC86A4002u);
  vf.Vf.ModuleNumber = NAL_MODULE_COUNT;
  _NalSetVirtualDeviceInformationFiller(NAL_MODULE_COUNT, FakeVfFiller);
  EXPECT_EQ(NalGetDeviceInformation(vf, &device), NAL_INVALID_PARAMETER);
}

TEST_F(PciDeviceTest, RecordsConvertToConfigurationImages) {
  Start({});
  NAL_DEVICE device = {};
  device.Signature = NAL_DEVICE_SIGNATURE;
  device.VendorId = nalids::kVendorId;
  device.DeviceId = 0x0201;
  device.SubsystemVendorId = 0x1111;
  device.SubsystemId = 0x2222;
  device.Revision = 5;
  device.Class = 2;
  device.SubClass = 0x80;
  device.InterruptValid = 1;
  device.InterruptLine = 11;
  device.ResourceCount = 2;
  device.Resources[0] = {NAL_RESOURCE_TYPE_MEMORY, 0x1F0000000};
  device.Resources[1] = {NAL_RESOURCE_TYPE_IO, 0xE000};
  PCI_DEVICE image;
  ASSERT_EQ(NalConvertNalDeviceToPciDevice(&device, &image), NAL_SUCCESS);
  EXPECT_FALSE(NalIsNalDeviceStructure(&image));
  EXPECT_EQ(image.Dwords[0], 0x0201u << 16 | nalids::kVendorId);
  EXPECT_EQ(image.Words[2], 0x0007);  // bus master, memory, I/O
  EXPECT_EQ(image.Bytes[8], 5);
  EXPECT_EQ(image.Bytes[10], 0x80);
  EXPECT_EQ(image.Bytes[11], 2);
  EXPECT_EQ(image.Bytes[0x3C], 11);
  EXPECT_EQ(image.Words[0x2C / 2], 0x1111);
  EXPECT_EQ(image.Words[0x2E / 2], 0x2222);
  // A wide base: every resource takes two registers.
  EXPECT_THAT(std::vector<u32>(image.Dwords + 4, image.Dwords + 10),
              ::testing::ElementsAre(0xF0000004u, 0x1u, 0xE001u, 0u, 0u, 0u));

  EXPECT_EQ(NalConvertNalDeviceToPciDevice(reinterpret_cast<NAL_DEVICE*>(&image), &image),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalConvertNalDeviceToPciDevice(nullptr, &image), NAL_INVALID_PARAMETER);
  EXPECT_FALSE(NalIsNalDeviceStructure(nullptr));

  NAL_DEVICE_LOCATION location;
  EXPECT_EQ(NalGetDeviceLocationFromNalDevice(reinterpret_cast<NAL_DEVICE*>(&image), &location),
            NAL_NOT_A_VALID_PCI_SLOT);
  device.Location.Pci.Location = 0x1234;
  ASSERT_EQ(NalGetDeviceLocationFromNalDevice(&device, &location), NAL_SUCCESS);
  EXPECT_EQ(location.Pci.Location, 0x1234u);
}

TEST_F(PciDeviceTest, LocationsAreFoundFromImagesAndPackedWords) {
  Start(StandardTopology());
  NAL_DEVICE_LOCATION ep = Packed(kEndpoint);
  NAL_DEVICE_LOCATION full;
  ASSERT_EQ(_NalGetFullDeviceLocation(&ep, &full), NAL_SUCCESS);
  EXPECT_TRUE(NalIsFullDeviceLocation(&full));
  EXPECT_TRUE(NalIsSameDeviceLocation(&full, &ep) == FALSE);  // instance text differs
  NAL_DEVICE_LOCATION again;
  ASSERT_EQ(_NalGetFullDeviceLocation(&full, &again), NAL_SUCCESS);
  EXPECT_TRUE(NalIsSameDeviceLocation(&full, &again));

  PCI_DEVICE image;
  ASSERT_EQ(NalReadPciConfigSpace(ep, image.Dwords, 64), NAL_SUCCESS);
  NAL_DEVICE_LOCATION found;
  ASSERT_EQ(NalGetDeviceLocationFromPciDevice(&image, &found), NAL_SUCCESS);
  EXPECT_EQ(found.Pci.Location, ep.Pci.Location);
  image.Bytes[8] = 0x77;
  EXPECT_EQ(NalGetDeviceLocationFromPciDevice(&image, &found), NAL_NOT_A_VALID_PCI_SLOT);
  EXPECT_EQ(NalGetDeviceLocationFromPciLocation(NalMakePciLocation(0, 9, 0, 0), &found),
            NAL_NOT_A_VALID_PCI_SLOT);
}

}  // namespace
