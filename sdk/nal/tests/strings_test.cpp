// Branding, flash-part and physical-layer names, on a simulated machine with
// a Jorva adapter (claimed by module 9), a companion function that only the
// fallback table names, and a device nobody names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalmodule.h"
#include "nalstrings.h"
#include "open_support.h"
#include "osl/testing.h"
#include "sim/test_device.h"

namespace {

using opentest::BareAdapter;
using opentest::PackedLocation;
using ::testing::HasSubstr;

constexpr sim::PciAddress kCompanionAt{0, 0, 6, 0};
constexpr u16 kCompanionId = nalids::kCompanionDeviceIds[2];
constexpr char kCompanionText[] = "Storage Redirection Controller";
constexpr char kJorvaText[] = "Jorva Network Controller";
constexpr char kOverrideText[] = "Jorva JV-1 Server Adapter (OEM)";

class StringsTest : public opentest::JorvaMachineTest {
 protected:
  void SetUp() override {
    JorvaMachineTest::SetUp();
    std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
    sim::AddJorva(*machine, opentest::kJorvaAt);
    sim::TestDeviceConfig companion;
    companion.header.device_id = kCompanionId;
    machine->AddModel(std::make_unique<sim::TestDevice>(kCompanionAt, companion));
    sim::Machine::Install(std::move(machine));
    ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);
    started_ = true;
  }

  // Status, text and size of a lookup with capacity `capacity`.
  template <typename Lookup>
  std::tuple<NAL_STATUS, std::string, u32> Ask(Lookup lookup, u32 capacity = 128) {
    char buffer[128];
    std::memset(buffer, '#', sizeof(buffer));
    buffer[sizeof(buffer) - 1] = '\0';
    u32 size = capacity;
    const NAL_STATUS status = lookup(buffer, &size);
    return {status, std::string(buffer), size};
  }
};

NAL_DEVICE_LOCATION Location(const sim::PciAddress& at) {
  return PackedLocation(at);
}

TEST_F(StringsTest, DeviceBrandingComesFromTheClaimingModuleOrTheFallbackTable) {
  struct Case {
    sim::PciAddress at;
    const char* text;
  };
  const Case cases[] = {
      {opentest::kJorvaAt, kJorvaText},
      {kCompanionAt, kCompanionText},
      {opentest::kTestDeviceAt, "Unknown Device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NAL_DEVICE_LOCATION location = Location(c.at);
    auto [status, text, size] =
        Ask([&](char* b, u32* s) { return NalGetDeviceBrandingString(&location, b, s); });
    EXPECT_EQ(status, NAL_SUCCESS);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(size, std::strlen(c.text));
  }
}

TEST_F(StringsTest, DeviceBrandingInAShortBufferIsCutAndReportsTheLength) {
  NAL_DEVICE_LOCATION location = Location(kCompanionAt);
  const u32 length = std::strlen(kCompanionText);
  auto [status, text, size] =
      Ask([&](char* b, u32* s) { return NalGetDeviceBrandingString(&location, b, s); }, length);
  EXPECT_EQ(status, NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(text, std::string(kCompanionText, length - 1));
  EXPECT_EQ(size, length);
}

TEST_F(StringsTest, BrandingEntriesRefuseNullArguments) {
  NAL_DEVICE_LOCATION location = Location(kCompanionAt);
  NAL_PCI_IDS ids = {nalids::kVendorId, kCompanionId, 0, 0, 0};
  PCI_DEVICE image = {};
  char buffer[8];
  u32 size = sizeof(buffer);
  EXPECT_EQ(NalGetDeviceBrandingString(nullptr, buffer, &size), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetDeviceBrandingString(&location, nullptr, &size), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetDeviceBrandingString(&location, buffer, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetBrandingStringFromPciIds(nullptr, buffer, &size), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetBrandingStringFromPciIds(&ids, buffer, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetPciDeviceBrandingString(nullptr, buffer, &size), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetPciDeviceBrandingString(&image, nullptr, &size), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetAdapterBrandingString(nullptr, buffer, &size), NAL_INVALID_PARAMETER);
  EXPECT_EQ(size, sizeof(buffer));
}

TEST_F(StringsTest, BrandingFromPciIds) {
  struct Case {
    NAL_PCI_IDS ids;
    const char* text;
  };
  const Case cases[] = {
      {{nalids::kVendorId, nalids::kJorvaDeviceId, nalids::kVendorId, nalids::kJorvaOemSubsystemId,
        1},
       "Jorva JV-1 Server Adapter"},
      {{nalids::kVendorId, kCompanionId, 0x1234, 0x5678, 3}, kCompanionText},
      {{nalids::kVendorId, 0x7EEE, 0, 0, 0}, "Unknown Device"},
      // Module 0's table names every device ID of the family by its group.
      {{nalids::kVendorId, nalids::AmbriDeviceId(1, 0), 0x1234, 0x5678, 2},
       "AmbriA Gigabit Network Connection"},
      {{nalids::kVendorId, nalids::AmbriDeviceId(30, 3), 0, 0, 0},
       "AmbriZ Gigabit Network Connection"},
      {{nalids::kVendorId, nalids::AmbriDeviceId(36, nalids::kAmbriDeviceIdCount[36] - 1), 0, 0, 0},
       "AmbriAF Gigabit Network Connection"},
      {{nalids::kVendorId, nalids::AmbriDeviceId(1, 1), 0, 0, 0}, "Unknown Device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NAL_PCI_IDS ids = c.ids;
    auto [status, text, size] =
        Ask([&](char* b, u32* s) { return NalGetBrandingStringFromPciIds(&ids, b, s); });
    EXPECT_EQ(status, NAL_SUCCESS);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(size, std::strlen(c.text));
  }
  // The fallback copy: cut to the buffer, nothing written at capacity 0.
  NAL_PCI_IDS ids = {nalids::kVendorId, kCompanionId, 0, 0, 0};
  const u32 length = std::strlen(kCompanionText);
  auto [status, text, size] =
      Ask([&](char* b, u32* s) { return NalGetBrandingStringFromPciIds(&ids, b, s); }, 5);
  EXPECT_EQ(status, NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(text, std::string(kCompanionText, 4));
  EXPECT_EQ(size, length);
  char untouched = 'x';
  u32 zero = 0;
  EXPECT_EQ(NalGetBrandingStringFromPciIds(&ids, &untouched, &zero), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(untouched, 'x');
  EXPECT_EQ(zero, length);
}

TEST_F(StringsTest, PciDeviceBrandingFindsTheScannedDevice) {
  PCI_DEVICE image = {};
  NAL_PCI_IDS ids = {nalids::kVendorId, kCompanionId, nalids::kVendorId, 0x0001, 1};
  _NalPciDeviceFromIds(&ids, &image);
  auto [status, text, size] =
      Ask([&](char* b, u32* s) { return NalGetPciDeviceBrandingString(&image, b, s); });
  EXPECT_EQ(status, NAL_SUCCESS);
  EXPECT_EQ(text, kCompanionText);
  // The same IDs with another revision match no scanned device.
  ids.RevisionId = 9;
  _NalPciDeviceFromIds(&ids, &image);
  u32 capacity = 64;
  char buffer[64];
  EXPECT_EQ(NalGetPciDeviceBrandingString(&image, buffer, &capacity), NAL_NOT_A_VALID_PCI_SLOT);
}

// ---- The branding override ----

u16 g_word3 = 0;
NAL_STATUS g_word3_status = NAL_SUCCESS;
NAL_STATUS ReadWord(NAL_ADAPTER_HANDLE, u32 offset, u16* value) {
  *value = offset == 3 ? g_word3 : 0;
  return g_word3_status;
}

class OverrideTest : public StringsTest {
 protected:
  void SetUp() override {
    StringsTest::SetUp();
    adapter_ = std::make_unique<BareAdapter>();
    NAL_ADAPTER_STRUCTURE* a = adapter_->get();
    a->DeviceLocation = Location(opentest::kJorvaAt);
    a->VendorId = nalids::kVendorId;
    a->DeviceId = nalids::kBrandingOverrideDeviceId;
    a->SubsystemVendorId = nalids::kBrandingOverrideSubsystemVendorId;
    a->SubsystemId = nalids::kBrandingOverrideSubsystemId;
    adapter_->slots().ReadShadowRam16 = ReadWord;
  }
  void TearDown() override {
    adapter_.reset();
    StringsTest::TearDown();
  }
  std::unique_ptr<BareAdapter> adapter_;
};

TEST_F(OverrideTest, AppliesOnlyWithTheInitFlagAndWithoutTheNvmOptOut) {
  struct Case {
    u32 init_flags;
    u16 word3;
    NAL_STATUS read_status;
    u16 subsystem;
    const char* text;
  };
  const u16 oem = nalids::kBrandingOverrideSubsystemId;
  const Case cases[] = {
      {0, 0, NAL_SUCCESS, oem, kJorvaText},
      {NAL_INIT_FLAG_NVM_ACCESS, 0, NAL_SUCCESS, oem, kOverrideText},
      {NAL_INIT_FLAG_NVM_ACCESS, 0x0800, NAL_SUCCESS, oem, kJorvaText},
      {NAL_INIT_FLAG_NVM_ACCESS, 0xF7FF, NAL_SUCCESS, oem, kOverrideText},
      // A failed read counts as word 0.
      {NAL_INIT_FLAG_NVM_ACCESS, 0x0800, NAL_NOT_IMPLEMENTED, oem, kOverrideText},
      {NAL_INIT_FLAG_NVM_ACCESS, 0, NAL_SUCCESS, 0x0001, kJorvaText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.init_flags << " " << c.word3 << " " << c.subsystem);
    adapter_->get()->InitFlags = c.init_flags;
    adapter_->get()->SubsystemId = c.subsystem;
    g_word3 = c.word3;
    g_word3_status = c.read_status;
    auto [status, text, size] =
        Ask([&](char* b, u32* s) { return NalGetAdapterBrandingString(adapter_->handle(), b, s); });
    EXPECT_EQ(status, NAL_SUCCESS);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(size, std::strlen(c.text));
  }
}

TEST_F(OverrideTest, TextIsCutSilentlyToTheBuffer) {
  adapter_->get()->InitFlags = NAL_INIT_FLAG_NVM_ACCESS;
  NalSetDebugPrintMask(0x800000);
  osl::testing::TakeDebuggerOutput();
  const u32 length = std::strlen(kOverrideText);
  auto [status, text, size] =
      Ask([&](char* b, u32* s) { return NalGetAdapterBrandingString(adapter_->handle(), b, s); },
          length);
  EXPECT_EQ(status, NAL_SUCCESS);
  EXPECT_EQ(text, std::string(kOverrideText, length - 1));
  EXPECT_EQ(size, length - 1);
  EXPECT_THAT(osl::testing::TakeDebuggerOutput(),
              HasSubstr("NalGetAdapterBrandingString: Buffer is too small (" +
                        std::to_string(length) + ">=" + std::to_string(length) + ")"));
}

TEST_F(OverrideTest, AStaleHandleIsRefusedWithoutBeingRead) {
  NAL_ADAPTER_HANDLE stale = adapter_->handle();
  adapter_.reset();
  char buffer[64];
  u32 size = sizeof(buffer);
  EXPECT_EQ(NalGetAdapterBrandingString(stale, buffer, &size), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(size, sizeof(buffer));
}

// ---- Flash part name ----

u16 g_flash_id = 0;
NAL_STATUS g_flash_id_status = NAL_SUCCESS;
NAL_STATUS FamilyFlashId(NAL_ADAPTER_HANDLE, u16* id) {
  *id = g_flash_id;
  return g_flash_id_status;
}
NAL_STATUS FamilyFlashName(NAL_ADAPTER_HANDLE, char* buffer, u32* size) {
  NalStringCopySafe(buffer, *size, "Family Flash", 12);
  *size = 12;
  return NAL_SUCCESS;
}
NAL_STATUS NoFamilyFlashName(NAL_ADAPTER_HANDLE, char*, u32*) {
  return NAL_NOT_IMPLEMENTED;
}

class FlashNameTest : public naltest::NalTest {
 protected:
  std::tuple<NAL_STATUS, std::string, u32> Name(u32 capacity = 64) {
    char buffer[64];
    std::memset(buffer, '#', sizeof(buffer));
    buffer[sizeof(buffer) - 1] = '\0';
    u32 size = capacity;
    const NAL_STATUS status = NalGetAdapterFlashName(adapter_.handle(), buffer, &size);
    return {status, std::string(buffer), size};
  }
  BareAdapter adapter_;
};

TEST_F(FlashNameTest, FamilyOperationAnswersFirst) {
  adapter_.slots().FlashPartName = FamilyFlashName;
  EXPECT_EQ(Name(), std::make_tuple(NAL_SUCCESS, std::string("Family Flash"), 12u));
  // "Not implemented" from the family falls back to the generic name.
  adapter_.slots().FlashPartName = NoFamilyFlashName;
  adapter_.get()->FlashInfo.FlashId = 0x1F45;
  EXPECT_EQ(Name(), std::make_tuple(NAL_SUCCESS, std::string("Atmel 26DF081"), 13u));
}

TEST_F(FlashNameTest, GenericNameOfTheIdentifiedPartOrOfTheId) {
  NAL_FLASH_INFO& flash = adapter_.get()->FlashInfo;
  flash.FlashId = 0xEF40;
  EXPECT_EQ(Name(), std::make_tuple(NAL_SUCCESS, std::string("Winbond W25Q Family"), 19u));
  flash.Identified = 1;
  flash.Part.Name = "Applied Part";
  EXPECT_EQ(Name(), std::make_tuple(NAL_SUCCESS, std::string("Applied Part"), 12u));
  // Cut to the buffer; the size is the full length.
  EXPECT_EQ(Name(5), std::make_tuple(NAL_SUCCESS, std::string("Appl"), 12u));
  flash.Part.Name = nullptr;
  EXPECT_EQ(Name(), std::make_tuple(NAL_FLASH_DOES_NOT_EXIST, std::string("No FLASH"), 64u));
}

TEST_F(FlashNameTest, NoFlashIdsGiveNoFlash) {
  for (u16 id : {0x0000, 0x9090, 0x9292, 0xE700, 0xFFFF}) {
    SCOPED_TRACE(id);
    adapter_.get()->FlashInfo.FlashId = id;
    EXPECT_EQ(Name(), std::make_tuple(NAL_FLASH_DOES_NOT_EXIST, std::string("No FLASH"), 64u));
  }
}

TEST_F(FlashNameTest, FamilyFlashIdStatusesShapeTheName) {
  adapter_.slots().GetFlashId = FamilyFlashId;
  g_flash_id = 0x12AB;
  g_flash_id_status = NAL_FLASH_ID_UNKNOWN;
  EXPECT_EQ(Name(), std::make_tuple(NAL_FLASH_ID_UNKNOWN, std::string("Unknown [12AB]"), 64u));
  g_flash_id_status = NAL_TIMEOUT_ERROR;  // any other failure: nothing written
  EXPECT_EQ(Name(), std::make_tuple(NAL_TIMEOUT_ERROR, std::string(63, '#'), 64u));
}

TEST_F(FlashNameTest, RefusesBadHandlesAndNullSize) {
  char buffer[16];
  u32 size = sizeof(buffer);
  int stale = 0;
  EXPECT_EQ(NalGetAdapterFlashName(&stale, buffer, &size), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalGetAdapterFlashName(nullptr, buffer, &size), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalGetAdapterFlashName(adapter_.handle(), buffer, nullptr), NAL_INVALID_PARAMETER);
}

// ---- Physical layer ----

u64 g_layer = 0;
NAL_STATUS SupportedLayer(NAL_ADAPTER_HANDLE, u64* value) {
  *value = g_layer;
  return NAL_SUCCESS;
}

class PhysicalLayerTest : public naltest::NalTest {
 protected:
  BareAdapter adapter_;
};

TEST_F(PhysicalLayerTest, NamesExactValuesOnly) {
  struct Case {
    u64 value;
    const char* text;
  };
  const Case cases[] = {
      {0x3, "10GBase-T / 1000Base-T"},
      {0x5, "None"},
      {0, "Unknown"},
      {0x200000000, "5GBase-T"},
      {0xA80, "10GBase-KR / 10GBase-KX4 / 1000Base-KX"},
      {0x40000000, "2.5GBASE-KX"},
      {0x400000000, "None"},
  };
  adapter_.slots().GetSupportedPhysicalLayer = SupportedLayer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    g_layer = c.value;
    char buffer[64];
    u32 size = sizeof(buffer);
    EXPECT_EQ(NalGetSupportedPhysicalLayerName(adapter_.handle(), buffer, &size), NAL_SUCCESS);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(size, std::strlen(c.text));
  }
}

TEST_F(PhysicalLayerTest, LengthOnlyCutTextAndMissingOperation) {
  adapter_.slots().GetSupportedPhysicalLayer = SupportedLayer;
  g_layer = 0x7;
  const u32 length = std::strlen("10GBase-T / 1000Base-T / 100Base-TX");
  u32 size = 0;
  EXPECT_EQ(NalGetSupportedPhysicalLayerName(adapter_.handle(), nullptr, &size), NAL_SUCCESS);
  EXPECT_EQ(size, length);
  char buffer[6];
  size = sizeof(buffer);
  EXPECT_EQ(NalGetSupportedPhysicalLayerName(adapter_.handle(), buffer, &size), NAL_SUCCESS);
  EXPECT_STREQ(buffer, "10GBa");
  EXPECT_EQ(size, length);
  // A family without the operation reads as 0.
  adapter_.slots().GetSupportedPhysicalLayer = nullptr;
  char name[16];
  size = sizeof(name);
  EXPECT_EQ(NalGetSupportedPhysicalLayerName(adapter_.handle(), name, &size), NAL_SUCCESS);
  EXPECT_STREQ(name, "Unknown");
}

TEST_F(PhysicalLayerTest, RefusesNullSizeAndBadHandles) {
  char buffer[16] = "untouched";
  u32 size = sizeof(buffer);
  int stale = 0;
  EXPECT_EQ(NalGetSupportedPhysicalLayerName(adapter_.handle(), buffer, nullptr),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetSupportedPhysicalLayerName(&stale, buffer, &size), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(size, sizeof(buffer));
}

}  // namespace
