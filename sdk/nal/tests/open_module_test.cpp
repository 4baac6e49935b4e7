// The module dispatcher and the module registry: which module claims a
// device, branding texts from the device tables, MAC types, signatures,
// scan filters and the dispatcher's small helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nalapi.h"
#include "nalcodes.h"
#include "naldevids.h"
#include "nalmodule.h"
#include "open_support.h"

namespace {

using opentest::kJorvaAt;
using opentest::kTestDeviceAt;
using opentest::PackedLocation;

constexpr char kGeneric[] = "Jorva Network Controller";
constexpr char kOem[] = "Jorva JV-1 Server Adapter";

TEST(ModuleRegistryTest, ModulesClaimPciIdsTheirFamilyKnows) {
  struct Case {
    NAL_PCI_IDS ids;
    BOOLEAN claimed;
    u32 module;
  } cases[] = {
      {{nalids::kVendorId, nalids::kJorvaDeviceId, nalids::kVendorId, 1, 1}, TRUE, 9},
      {{nalids::kVendorId, nalids::kJorvaDeviceId, 0xFFFF, 0xFFFF, 0xFF}, TRUE, 9},
      {{nalids::kVendorId, nalids::kSimTestDeviceId, nalids::kVendorId, 1, 1}, FALSE, 0},
      {{nalids::kElvoVendorId, nalids::kJorvaDeviceId, 0, 0, 0}, FALSE, 0},
      {{0, 0, 0, 0, 0}, FALSE, 0},
  };
  for (Case& c : cases) {
    u32 module = 0xAA;
    EXPECT_EQ(NalGetModuleNumberFromPciIds(&c.ids, &module), c.claimed) << c.ids.DeviceId;
    EXPECT_EQ(module, c.claimed ? c.module : 0xAAu) << "not written when unclaimed";
    EXPECT_EQ(NalGetModuleNumberFromPciIds(&c.ids, nullptr), c.claimed);
    for (u32 m = 0; m < NAL_MODULE_COUNT; m++) {
      EXPECT_EQ(NalIsDeviceSupportedByPciIds(&c.ids, m), c.claimed && m == c.module);
    }
    EXPECT_FALSE(NalIsDeviceSupportedByPciIds(&c.ids, NAL_MODULE_COUNT));
  }
  EXPECT_FALSE(NalIsDeviceSupportedByPciIds(nullptr, 9));
  EXPECT_FALSE(NalGetModuleNumberFromPciIds(nullptr, nullptr));
}

TEST(ModuleRegistryTest, BrandingFromPciIdsTakesTheFirstMatchingRow) {
  struct Case {
    NAL_PCI_IDS ids;
    const char* text;
  } cases[] = {
      {{nalids::kVendorId, nalids::kJorvaDeviceId, nalids::kVendorId, nalids::kJorvaOemSubsystemId,
        1},
       kOem},
      {{nalids::kVendorId, nalids::kJorvaDeviceId, nalids::kVendorId, 0x0001, 7}, kGeneric},
      {{nalids::kVendorId, nalids::kJorvaDeviceId, 0x1234, nalids::kJorvaOemSubsystemId, 0},
       kGeneric},
      {{nalids::kVendorId, 0x4321, 0, 0, 0}, "Unknown Device"},
  };
  for (Case& c : cases) {
    char text[64];
    u32 size = sizeof(text);
    EXPECT_EQ(NalGetBrandingStringFromPciIdsByModule(&c.ids, text, &size, 9), NAL_SUCCESS);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(size, std::strlen(c.text));
  }
}

TEST(ModuleRegistryTest, BrandingBufferSizes) {
  NAL_PCI_IDS ids = {nalids::kVendorId, nalids::kJorvaDeviceId, 0, 0, 0};
  const u32 length = std::strlen(kGeneric);
  struct Case {
    u32 capacity;
    NAL_STATUS status;
    std::string text;
  } cases[] = {
      {length + 1, NAL_SUCCESS, kGeneric},
      {length, NAL_NOT_ENOUGH_SPACE, std::string(kGeneric, length - 1)},
      {1, NAL_NOT_ENOUGH_SPACE, ""},
  };
  for (const Case& c : cases) {
    char text[64];
    std::memset(text, 'x', sizeof(text));
    u32 size = c.capacity;
    EXPECT_EQ(NalGetBrandingStringFromPciIdsByModule(&ids, text, &size, 9), c.status);
    EXPECT_EQ(size, length);
    EXPECT_EQ(std::string(text), c.text);
    EXPECT_EQ(text[c.capacity], 'x') << "nothing written past the capacity";
  }
  char untouched = 'x';
  u32 size = 0;
  EXPECT_EQ(NalGetBrandingStringFromPciIdsByModule(&ids, &untouched, &size, 9),
            NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(untouched, 'x');
  EXPECT_EQ(size, length);
}

TEST(ModuleRegistryTest, LookupRowMatchWithWildcards) {
  const NAL_DEVICE_TABLE_ENTRY table[] = {
      {0x1111, 0x2222, 0xFFFF, 0xFFFF, 0x05, "rev five", ""},
      {0x1111, 0x2222, 0x3333, 0xFFFF, 0xFF, "subvendor", ""},
      {0x1111, 0x2222, 0xFFFF, 0xFFFF, 0xFF, "generic", ""},
      {0x1111, 0x2222, 0x3333, 0x4444, 0xFF, "never reached", ""},
      {0x1111, 0x5555, 0xFFFF, 0xFFFF, 0xFF, nullptr, ""},
  };
  struct Case {
    NAL_PCI_IDS ids;
    const char* text;
  } cases[] = {
      {{0x1111, 0x2222, 0, 0, 0x05}, "rev five"},
      {{0x1111, 0x2222, 0x3333, 0x4444, 0x01}, "subvendor"},
      {{0x1111, 0x2222, 0x3334, 0x4444, 0x01}, "generic"},
      {{0x1111, 0x5555, 0, 0, 0}, "Unknown Device"},
      {{0x1112, 0x2222, 0, 0, 0x05}, "Unknown Device"},
  };
  for (const Case& c : cases) {
    u32 length = 0;
    EXPECT_STREQ(_NalLookupBrandingString(&c.ids, &length, table, 5), c.text);
    EXPECT_EQ(length, std::strlen(c.text));
  }
  NAL_DEVICE_LOCATION location = {};
  char text[8];
  u32 size = sizeof(text);
  EXPECT_EQ(_NalGetBrandingStringFromTable(&location, text, &size, table, 0),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalGetBrandingStringFromTable(nullptr, text, &size, table, 5), NAL_INVALID_PARAMETER);
}

TEST(ModuleRegistryTest, ModuleWideAnswers) {
  for (u32 m = 0; m < NAL_MODULE_COUNT; m++) {
    EXPECT_TRUE(NalIsModuleAvailable(m));
    EXPECT_EQ(NalGetModuleSignature(m), NAL_MODULE_SIGNATURES[m]);
    ASSERT_NE(_NalGetModuleFamily(m), nullptr);
    EXPECT_EQ(_NalGetModuleFamily(m)->ModuleNumber, m);
    for (u32 other = 0; other < m; other++) {
      EXPECT_NE(NAL_MODULE_SIGNATURES[m], NAL_MODULE_SIGNATURES[other]);
    }
  }
  EXPECT_FALSE(NalIsModuleAvailable(10));
  EXPECT_EQ(NalGetModuleSignature(10), 0u);
  EXPECT_EQ(_NalGetModuleFamily(10), nullptr);
  EXPECT_EQ(NalNotifyModules(1, 2), NAL_SUCCESS);

  // Modules 2 and 4 report their fixed model without touching the device.
  u32 mac_type = 0;
  EXPECT_EQ(_NalModule2GetMacType(nullptr, &mac_type), NAL_SUCCESS);
  EXPECT_EQ(mac_type, 0x20001u);
  EXPECT_EQ(_NalModule4GetMacType(nullptr, &mac_type), NAL_SUCCESS);
  EXPECT_EQ(mac_type, 0x40001u);
  EXPECT_EQ(_NalModule9GetMacType(nullptr, &mac_type), NAL_INVALID_PCI_SLOT);
  EXPECT_EQ(mac_type, 0u);

  NAL_DEVICE device;
  std::memset(&device, 0x5C, sizeof(device));
  EXPECT_EQ(_NalModule9GetDeviceInformation(NAL_DEVICE_LOCATION{}, &device), NAL_SUCCESS);
  EXPECT_EQ(device.Signature, 0x5C5C5C5Cu) << "record left as it was";
}

TEST(ModuleRegistryTest, ModuleNumbersAboveNineCallNoModule) {
  NAL_DEVICE_LOCATION location = {};
  NAL_PCI_IDS ids = {};
  char text[8];
  u32 size = sizeof(text);
  EXPECT_FALSE(NalIsDeviceSupportedByModule(&location, 10));
  EXPECT_EQ(NalGetBrandingStringByModule(&location, text, &size, 10), NAL_WRONG_MODULE_FOR_DEVICE);
  EXPECT_EQ(NalGetBrandingStringFromPciIdsByModule(&ids, text, &size, 10),
            NAL_WRONG_MODULE_FOR_DEVICE);
  NAL_ADAPTER_HANDLE handle = nullptr;
  EXPECT_EQ(_NalInitializeAdapterByModule(location, nullptr, &handle, 0, 10),
            NAL_WRONG_MODULE_FOR_DEVICE);
}

TEST(ModuleRegistryTest, DecimalDigits) {
  for (int c = 0; c < 256; c++) {
    EXPECT_EQ(_NalIsDecimalDigit(static_cast<char>(c)), c >= '0' && c <= '9') << c;
  }
}

// Paged PHY access addresses page and register through NalReadPhyRegister16.
u32 g_phy_register = 0;
u16 g_phy_value = 0;
NAL_STATUS RecordPhyRead(NAL_ADAPTER_HANDLE, u32 reg, u16* value) {
  g_phy_register = reg;
  *value = 0xBEEF;
  return NAL_SUCCESS;
}
NAL_STATUS RecordPhyWrite(NAL_ADAPTER_HANDLE, u32 reg, u16 value) {
  g_phy_register = reg;
  g_phy_value = value;
  return NAL_SUCCESS;
}

TEST(ModuleDispatcherTest, PagedPhyAccess) {
  opentest::BareAdapter adapter;
  adapter.slots().ReadPhyRegister16 = RecordPhyRead;
  adapter.slots().WritePhyRegister16 = RecordPhyWrite;
  struct Case {
    u32 page, reg, address;
  } cases[] = {{0, 0, 0}, {0x800, 0x20, 0}, {3, 17, 3 << 5 | 17}, {0x7FF, 0x1F, 0xFFFF}};
  for (const Case& c : cases) {
    u16 value = 0;
    EXPECT_EQ(_NalReadPhyRegisterPaged(adapter.handle(), c.page, c.reg, &value), NAL_SUCCESS);
    EXPECT_EQ(g_phy_register, c.address);
    EXPECT_EQ(value, 0xBEEF);
    EXPECT_EQ(_NalWritePhyRegisterPaged(adapter.handle(), c.page, c.reg, 0x12345678), NAL_SUCCESS);
    EXPECT_EQ(g_phy_register, c.address);
    EXPECT_EQ(g_phy_value, 0x5678);
  }
}

// Location-based dispatch on the simulated machine.
class ModuleMachineTest : public opentest::JorvaMachineTest {
 protected:
  void SetUp() override {
    opentest::JorvaMachineTest::SetUp();
    StartMachine();
  }
};

TEST_F(ModuleMachineTest, LocationSearchesFindTheClaimingModule) {
  NAL_DEVICE_LOCATION jorva = PackedLocation(kJorvaAt);
  NAL_DEVICE_LOCATION other = PackedLocation(kTestDeviceAt);
  NAL_DEVICE_LOCATION empty = PackedLocation({0, 0, 9, 0});

  u32 module = 0xAA;
  EXPECT_TRUE(NalGetModuleNumberFromDeviceLocation(&jorva, &module));
  EXPECT_EQ(module, 9u);
  EXPECT_TRUE(NalGetModuleNumberFromDeviceLocation(&jorva, nullptr));
  EXPECT_TRUE(NalIsDeviceSupported(&jorva));
  NAL_DEVICE record = {};
  std::memcpy(&record.Location, &jorva, sizeof(jorva));
  EXPECT_EQ(NalFindModuleNumberForAdapter(&record), 9u);
  EXPECT_EQ(NalFindModuleNumberForAdapter(nullptr), 0xFFFFFFFFu);
  for (NAL_DEVICE_LOCATION* unclaimed : {&other, &empty}) {
    std::memcpy(&record.Location, unclaimed, sizeof(*unclaimed));
    EXPECT_EQ(NalFindModuleNumberForAdapter(&record), 0xFFFFFFFFu);
    module = 0xAA;
    EXPECT_FALSE(NalGetModuleNumberFromDeviceLocation(unclaimed, &module));
    EXPECT_EQ(module, 0xAAu);
    EXPECT_FALSE(NalIsDeviceSupported(unclaimed));
    EXPECT_EQ(NalGetMacTypeFromDeviceLocation(unclaimed), 0u);
    EXPECT_FALSE(NalIsModuleSignatureValid(unclaimed));
    EXPECT_FALSE(NalIsDeviceInModuleScanFilter(unclaimed));
    NAL_DEVICE device = {};
    EXPECT_EQ(NalGetVirtualDeviceInformation(*unclaimed, &device), NAL_WRONG_MODULE_FOR_DEVICE);
  }
  EXPECT_FALSE(NalIsDeviceSupported(nullptr));
  EXPECT_FALSE(NalIsDeviceInModuleScanFilter(nullptr));
  for (u32 m = 0; m < NAL_MODULE_COUNT; m++) {
    EXPECT_EQ(NalIsDeviceSupportedByModule(&jorva, m), m == 9);
  }

  char text[64];
  u32 size = sizeof(text);
  EXPECT_EQ(NalGetBrandingStringByModule(&other, text, &size, 9), NAL_WRONG_MODULE_FOR_DEVICE);
  size = sizeof(text);
  EXPECT_EQ(NalGetBrandingStringByModule(&jorva, text, &size, 0), NAL_WRONG_MODULE_FOR_DEVICE);
}

// A configuration image names a scanned device; it is supported when a
// module claims that device.
TEST_F(ModuleMachineTest, PciImageOfAClaimedDeviceIsSupported) {
  PCI_DEVICE image = {};
  for (u32 i = 0; i < 64; i++) image.Dwords[i] = jorva_->function().ConfigRead32(i * 4);
  EXPECT_TRUE(NalIsPciDeviceSupported(&image));
  image.Words[1] = 0x0BAD;  // a device ID that no scanned device has
  EXPECT_FALSE(NalIsPciDeviceSupported(&image));
}

BOOLEAN ListsJorva(u16 device_id) {
  return device_id == nalids::kJorvaDeviceId;
}

TEST_F(ModuleMachineTest, ScanFilterPredicateReadsTheDeviceRecord) {
  NAL_MODULE_FAMILY family = {.ModuleNumber = 3, .IsInScanFilter = ListsJorva};
  NAL_DEVICE_LOCATION jorva = PackedLocation(kJorvaAt);
  NAL_DEVICE_LOCATION other = PackedLocation(kTestDeviceAt);
  EXPECT_TRUE(_NalFamilyIsDeviceInScanFilter(&family, &jorva));
  EXPECT_FALSE(_NalFamilyIsDeviceInScanFilter(&family, &other));
  EXPECT_FALSE(_NalFamilyIsDeviceInScanFilter(&family, nullptr));
  family.IsInScanFilter = nullptr;
  EXPECT_FALSE(_NalFamilyIsDeviceInScanFilter(&family, &jorva));
}

TEST_F(ModuleMachineTest, BusMasterBitOfTheCommandWord) {
  NAL_DEVICE_LOCATION jorva = PackedLocation(kJorvaAt);
  for (u16 command : {0x0006, 0x0002}) {
    jorva_->function().config().Set(0x04, 2, command);
    BOOLEAN enabled = 0xAA;
    EXPECT_EQ(NalIsPciBusMasterEnabled(jorva, &enabled), NAL_SUCCESS);
    EXPECT_EQ(enabled, command == 0x0006 ? TRUE : FALSE) << command;
  }
}

}  // namespace
