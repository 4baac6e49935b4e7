// Branding, flash-part, physical-layer and connection names of adapters.
#include "nalstrings.h"

#include <cstring>

#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalflash.h"
#include "nalmodule.h"
#include "nalnetdrv.h"
#include "nalos.h"

namespace {

// Companion functions no module claims; searched only when none claims a
// device.
const NAL_DEVICE_TABLE_ENTRY kFallbackTable[] = {
    {nalids::kVendorId, nalids::kCompanionDeviceIds[0], NAL_DEVICE_TABLE_ANY_ID,
     NAL_DEVICE_TABLE_ANY_ID, NAL_DEVICE_TABLE_ANY_REVISION, "Management Engine Interface", ""},
    {nalids::kVendorId, nalids::kCompanionDeviceIds[1], NAL_DEVICE_TABLE_ANY_ID,
     NAL_DEVICE_TABLE_ANY_ID, NAL_DEVICE_TABLE_ANY_REVISION, "Serial-over-LAN Port", ""},
    {nalids::kVendorId, nalids::kCompanionDeviceIds[2], NAL_DEVICE_TABLE_ANY_ID,
     NAL_DEVICE_TABLE_ANY_ID, NAL_DEVICE_TABLE_ANY_REVISION, "Storage Redirection Controller", ""},
    {nalids::kVendorId, nalids::kCompanionDeviceIds[3], NAL_DEVICE_TABLE_ANY_ID,
     NAL_DEVICE_TABLE_ANY_ID, NAL_DEVICE_TABLE_ANY_REVISION, "Network Adapter Boot Agent", ""},
    {nalids::kVendorId, nalids::kCompanionDeviceIds[4], NAL_DEVICE_TABLE_ANY_ID,
     NAL_DEVICE_TABLE_ANY_ID, NAL_DEVICE_TABLE_ANY_REVISION, "Adapter Management Function", ""},
};
constexpr u32 kFallbackRows = sizeof(kFallbackTable) / sizeof(kFallbackTable[0]);

// The branding override: this identity, when its NVM does not opt out.
constexpr char kOverrideText[] = "Jorva JV-1 Server Adapter (OEM)";
constexpr u32 kOverrideInitFlag = 0x20000000;
constexpr u32 kOverrideNvmWord = 3;
constexpr u16 kOverrideNvmOptOut = 0x0800;

struct PhysicalLayerName {
  u64 Value;
  const char* Text;
};

const PhysicalLayerName kPhysicalLayerNames[] = {
    {0, "Unknown"},
    {0x1, "10GBase-T"},
    {0x2, "1000Base-T"},
    {0x4, "100Base-TX"},
    {0x3, "10GBase-T / 1000Base-T"},
    {0x7, "10GBase-T / 1000Base-T / 100Base-TX"},
    {0x8, "SFP Plus CU"},
    {0x10, "10GBase-LR"},
    {0x20, "10GBase-LRM"},
    {0x40, "10GBase-SR"},
    {0x80, "10GBase-KX4"},
    {0x100, "10GBase-CX4"},
    {0x200, "1000Base-KX"},
    {0x400, "1000Base-BX"},
    {0x800, "10GBase-KR"},
    {0x280, "10GBase-KX4 / 1000Base-KX"},
    {0xA80, "10GBase-KR / 10GBase-KX4 / 1000Base-KX"},
    {0x880, "10GBase-KR / 10GBase-KX4"},
    {0x1000, "10GBase-XAUI"},
    {0x2000, "SFP Plus Active DA"},
    {0x4000, "40GBase-KR4"},
    {0x8000, "40GBase-CR4"},
    {0x10000, "10GBase-CR1"},
    {0x20000, "40GBase-SR4"},
    {0x40000, "40GBase-LR4"},
    {0x80000, "20GBase-KR2"},
    {0x100000, "1GBase-SGMII"},
    {0x200000, "10GBase-XFI"},
    {0x400000, "10GBase-SFI"},
    {0x800000, "40GBase-XLAUI"},
    {0x1000000, "40GBase-XLPPI"},
    {0x2000000, "25GBase-KR"},
    {0x4000000, "25GBase-CR"},
    {0x8000000, "25GBase-SR"},
    {0x10000000, "25GBase-LR"},
    {0x20000000, "10Base-T"},
    {0x40000000, "2.5GBASE-KX"},
    {0x80000000, "1000Base-SX"},
    {0x100000000, "2.5GBase-T"},
    {0x200000000, "5GBase-T"},
};

u32 Length(const char* Text) {
  return static_cast<u32>(std::strlen(Text));
}

bool IsOverrideIdentity(const NAL_ADAPTER_STRUCTURE* Adapter) {
  return Adapter->VendorId == nalids::kVendorId &&
         Adapter->DeviceId == nalids::kBrandingOverrideDeviceId &&
         Adapter->SubsystemVendorId == nalids::kBrandingOverrideSubsystemVendorId &&
         Adapter->SubsystemId == nalids::kBrandingOverrideSubsystemId;
}

bool OverrideApplies(NAL_ADAPTER_HANDLE Handle, const NAL_ADAPTER_STRUCTURE* Adapter) {
  if (!IsOverrideIdentity(Adapter) || (Adapter->InitFlags & kOverrideInitFlag) == 0) return false;
  u16 word = 0;
  if (NalReadShadowRam16(Handle, kOverrideNvmWord, &word) != NAL_SUCCESS) word = 0;
  return (word & kOverrideNvmOptOut) == 0;
}

// The flash part's generic name: the identified part's, else the table's
// for the adapter's flash id.
NAL_STATUS GenericFlashName(NAL_ADAPTER_HANDLE Handle, u16* FlashId, const char** Name) {
  NAL_STATUS status = NalGetFlashId(Handle, FlashId);
  if (status != NAL_SUCCESS) return status;
  const NAL_FLASH_INFO& flash = _NalHandleToStructurePtr(Handle)->FlashInfo;
  if (flash.Identified == 1) {
    *Name = flash.Part.Name;
    return *Name != nullptr ? NAL_SUCCESS : NAL_FLASH_DOES_NOT_EXIST;
  }
  return NalGetFlashNameFromId(*FlashId, Name);
}

}  // namespace

NAL_STATUS NalGetDeviceBrandingString(NAL_DEVICE_LOCATION* Location, char* Buffer, u32* Size) {
  if (Location == nullptr || Buffer == nullptr || Size == nullptr) return NAL_INVALID_PARAMETER;
  u32 module = 0;
  if (NalGetModuleNumberFromDevice(Location, &module)) {
    return NalGetBrandingStringFromModule(Location, Buffer, Size, module);
  }
  return _NalGetBrandingStringFromTable(Location, Buffer, Size, kFallbackTable, kFallbackRows);
}

NAL_STATUS NalGetPciDeviceBrandingString(PCI_DEVICE* PciDevice, char* Buffer, u32* Size) {
  if (PciDevice == nullptr || Buffer == nullptr || Size == nullptr) return NAL_INVALID_PARAMETER;
  NAL_DEVICE_LOCATION location = {};
  const NAL_STATUS status = NalGetDeviceLocationFromPciDevice(PciDevice, &location);
  if (status != NAL_SUCCESS) return status;
  return NalGetDeviceBrandingString(&location, Buffer, Size);
}

NAL_STATUS NalGetBrandingStringFromPciIds(NAL_PCI_IDS* Ids, char* Buffer, u32* Size) {
  if (Ids == nullptr || Buffer == nullptr || Size == nullptr) return NAL_INVALID_PARAMETER;
  u32 module = 0;
  if (NalGetModuleNumberFromPciIds(Ids, &module)) {
    return NalGetBrandingStringFromPciIdsAndModule(Ids, Buffer, Size, module);
  }
  u32 length = 0;
  const char* text = _NalLookupBrandingString(Ids, &length, kFallbackTable, kFallbackRows);
  return _NalCopyBrandingText(text, length, Buffer, Size);
}

NAL_STATUS NalGetAdapterBrandingString(NAL_ADAPTER_HANDLE Handle, char* Buffer, u32* Size) {
  if (Handle == nullptr) return NAL_INVALID_PARAMETER;
  // The adapter's fields are read below: only an open adapter's handle may.
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  const u32 capacity = Size != nullptr ? *Size : 0;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const NAL_STATUS status = NalGetDeviceBrandingString(&adapter->DeviceLocation, Buffer, Size);
  if (status != NAL_SUCCESS || !OverrideApplies(Handle, adapter)) return status;
  u32 length = Length(kOverrideText);
  if (length >= capacity) {
    NalDebugPrint(0x800000, "NalGetAdapterBrandingString: Buffer is too small (%d>=%d)\n",
                  static_cast<int>(length), static_cast<int>(capacity));
    length = capacity - 1;
  }
  NalStringCopySafe(Buffer, capacity, kOverrideText, length);
  *Size = length;
  return NAL_SUCCESS;
}

NAL_STATUS NalGetAdapterFlashName(NAL_ADAPTER_HANDLE Handle, char* Buffer, u32* Size) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  const auto slot = _NalHandleToStructurePtr(Handle)->NalInterface.FlashPartName;
  NAL_STATUS status = slot != nullptr ? slot(Handle, Buffer, Size) : NAL_NOT_IMPLEMENTED;
  if (status != NAL_NOT_IMPLEMENTED) return status;

  const u32 capacity = *Size;
  u16 flash_id = 0;
  const char* name = nullptr;
  status = GenericFlashName(Handle, &flash_id, &name);
  if (status == NAL_SUCCESS) {
    NalStringCopySafe(Buffer, capacity, name, Length(name));
    *Size = Length(name);
  } else if (status == NAL_FLASH_DOES_NOT_EXIST) {
    NalStringCopySafe(Buffer, capacity, "No FLASH", Length("No FLASH"));
  } else if (status == NAL_FLASH_ID_UNKNOWN) {
    NalPrintStringFormatted(Buffer, capacity, "Unknown [%-4.4X]", flash_id);
  }
  return status;
}

const char* _NalGetPhysicalLayerText(u64 PhysicalLayer) {
  for (const PhysicalLayerName& row : kPhysicalLayerNames) {
    if (row.Value == PhysicalLayer) return row.Text;
  }
  return "None";
}

NAL_STATUS NalGetSupportedPhysicalLayerName(NAL_ADAPTER_HANDLE Handle, char* Buffer, u32* Size) {
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  // A family without the operation reads as 0 ("Unknown"); a handle that
  // names no open adapter is refused rather than named.
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  u64 value = 0;
  NalGetSupportedPhysicalLayer(Handle, &value);
  const char* text = _NalGetPhysicalLayerText(value);
  if (Buffer != nullptr) NalStringCopySafe(Buffer, *Size, text, Length(text));
  *Size = Length(text);
  return NAL_SUCCESS;
}

NAL_STATUS NalGetAdapterConnectionName(NAL_DEVICE_LOCATION* Location, char* Buffer, u32* Size) {
  return _NalGetAdapterConnectionNameOs(Location, Buffer, Size);
}
