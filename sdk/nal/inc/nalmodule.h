// The adapter modules: the module dispatcher, the entry points every module
// offers, the device tables and the family seam each module fills.
#pragma once

#include "naladapter.h"
#include "naldevice.h"
#include "naltypes.h"

inline constexpr u32 NAL_MODULE_COUNT = 10;
// No module claims the device.
inline constexpr u32 NAL_MODULE_NONE = 0xFFFFFFFF;
inline constexpr u32 NAL_MODULE_AMBRI = 0;
inline constexpr u32 NAL_MODULE_BEXO = 1;
inline constexpr u32 NAL_MODULE_CIRRA = 2;
inline constexpr u32 NAL_MODULE_DOVRA = 3;
inline constexpr u32 NAL_MODULE_ELVO = 4;
inline constexpr u32 NAL_MODULE_FENRA = 5;
inline constexpr u32 NAL_MODULE_GALLO = 6;
inline constexpr u32 NAL_MODULE_HARRO = 7;
inline constexpr u32 NAL_MODULE_HARROX = 8;
inline constexpr u32 NAL_MODULE_JORVA = 9;

// Standard positions in a configuration-space image.
inline constexpr u32 NAL_PCI_VENDOR_ID_OFFSET = 0x00;
inline constexpr u32 NAL_PCI_DEVICE_ID_OFFSET = 0x02;
inline constexpr u32 NAL_PCI_REVISION_ID_OFFSET = 0x08;
inline constexpr u32 NAL_PCI_SUBSYSTEM_VENDOR_ID_OFFSET = 0x2C;
inline constexpr u32 NAL_PCI_SUBSYSTEM_ID_OFFSET = 0x2E;
// The first 16 dwords: the standard header the module checks read.
inline constexpr u32 NAL_PCI_HEADER_DWORDS = 16;

void _NalPciDeviceFromIds(const NAL_PCI_IDS* Ids, PCI_DEVICE* PciDevice);
void _NalPciIdsFromPciDevice(const PCI_DEVICE* PciDevice, NAL_PCI_IDS* Ids);

// ---- Device tables ----

inline constexpr u16 NAL_DEVICE_TABLE_ANY_ID = 0xFFFF;
inline constexpr u8 NAL_DEVICE_TABLE_ANY_REVISION = 0xFF;

typedef struct _NAL_DEVICE_TABLE_ENTRY {
  u16 VendorId;           // always compared exactly
  u16 DeviceId;           // always compared exactly
  u16 SubsystemVendorId;  // NAL_DEVICE_TABLE_ANY_ID matches any
  u16 SubsystemId;        // NAL_DEVICE_TABLE_ANY_ID matches any
  u8 RevisionId;          // NAL_DEVICE_TABLE_ANY_REVISION matches any
  const char* BrandingString;
  const char* ControllerName;
} NAL_DEVICE_TABLE_ENTRY;

// The text of the first matching row, "Unknown Device" when none matches;
// never NULL. *Length (when given) receives its length.
const char* _NalLookupBrandingString(const NAL_PCI_IDS* Ids, u32* Length,
                                     const NAL_DEVICE_TABLE_ENTRY* Table, u32 RowCount);
NAL_STATUS _NalGetBrandingStringFromTable(NAL_DEVICE_LOCATION* Location, char* Buffer, u32* Size,
                                          const NAL_DEVICE_TABLE_ENTRY* Table, u32 RowCount);
// Copies a table text of Length characters the way every text out-parameter
// does: cut to capacity - 1 and terminated (a capacity of 0 writes nothing),
// *Size set to the full length; 0xC86A0002 when text and terminator do not
// fit.
NAL_STATUS _NalCopyBrandingText(const char* Text, u32 Length, char* Buffer, u32* Size);

// ---- Helpers of the modules' opens ----

// The little-endian 16-bit word at byte Offset of a configuration-space
// image.
inline u16 _NalPciImageWord(const PCI_DEVICE* Image, u32 Offset) {
  return static_cast<u16>(Image->Bytes[Offset] | Image->Bytes[Offset + 1] << 8);
}

// Maps Length bytes of a register or flash window at Physical: the virtual
// address, 0 when Physical is 0 or the mapping fails.
uintptr_t _NalMapWindow(u64 Physical, u32 Length);
// Unmaps a window _NalMapWindow gave and clears Virtual; nothing when Virtual
// is 0.
void _NalUnmapWindow(uintptr_t& Virtual, u64 Physical, u32 Length);

// ---- Filling the operations table ----

// A function of any type as an untyped slot (a NAL_OP_OTHER row, a private
// slot), called back through its own type.
template <typename F>
inline NAL_ANY_FUNC NalAnyFunc(F Function) {
  return reinterpret_cast<NAL_ANY_FUNC>(Function);
}

// ---- The family seam ----
//
// What a module's entry points need of its family. A family that is not
// built leaves its functions NULL: its module then claims no device.

typedef BOOLEAN (*NAL_FAMILY_IS_ADAPTER_SUPPORTED)(PCI_DEVICE* PciDevice);
typedef NAL_STATUS (*NAL_FAMILY_INITIALIZE_ADAPTER)(NAL_DEVICE_LOCATION Location,
                                                    NAL_DEVICE* Device, NAL_ADAPTER_HANDLE* Handle,
                                                    u32 InitFlags);
typedef BOOLEAN (*NAL_FAMILY_IS_VF_LOCATION)(NAL_DEVICE_LOCATION* Location);
typedef u32 (*NAL_FAMILY_GET_MAC_TYPE_FROM_PCI)(PCI_DEVICE* PciDevice);
typedef NAL_STATUS (*NAL_FAMILY_GET_DEVICE_INFORMATION)(NAL_DEVICE_LOCATION Location,
                                                        NAL_DEVICE* Device);
typedef BOOLEAN (*NAL_FAMILY_IS_IN_SCAN_FILTER)(u16 DeviceId);
// A MAC register write through the family's admin queue: TRUE when the
// family took the write (*Status its result), FALSE when the register is to
// be written directly.
typedef BOOLEAN (*NAL_FAMILY_WRITE_REGISTER_VIA_AQ)(NAL_ADAPTER_HANDLE Handle, u32 Offset,
                                                    u32 Value, NAL_STATUS* Status);

typedef struct _NAL_MODULE_FAMILY {
  u32 ModuleNumber = {};
  u32 ValiditySignature = {};
  NAL_FAMILY_IS_ADAPTER_SUPPORTED IsAdapterSupported = {};
  NAL_FAMILY_INITIALIZE_ADAPTER InitializeAdapter = {};
  // Modules with virtual functions (0 and 3): the check of a full location
  // for a virtual function and its initializer.
  NAL_FAMILY_IS_VF_LOCATION IsVfLocation = {};
  NAL_FAMILY_INITIALIZE_ADAPTER VfInitializeAdapter = {};
  // MAC type from the configuration header; FixedMacType instead when it is
  // nonzero (the device is then not read).
  NAL_FAMILY_GET_MAC_TYPE_FROM_PCI GetMacTypeFromPci = {};
  NAL_MAC_TYPE FixedMacType = {};
  NAL_FAMILY_GET_DEVICE_INFORMATION GetDeviceInformation = {};
  // Device IDs of the module's scan filter; NULL answers FALSE.
  NAL_FAMILY_IS_IN_SCAN_FILTER IsInScanFilter = {};
  // Module 0: a location whose virtual-function flag is 1 is claimed when
  // its owning module is this module, without reading the device.
  BOOLEAN ClaimsOwnVirtualFunctions = {};
  const NAL_DEVICE_TABLE_ENTRY* DeviceTable = {};
  u32 DeviceTableRows = {};
  // Modules with virtual functions: the filler of a virtual function's
  // device record (NalGetDeviceInformation on a location of this module).
  NAL_VF_DEVICE_INFO_FUNC GetVfDeviceInformation = {};
  // Families whose registers may have to be written through firmware:
  // _NalWriteMacRegister32ViaAq's write in direct programming mode.
  NAL_FAMILY_WRITE_REGISTER_VIA_AQ WriteRegisterViaAq = {};
} NAL_MODULE_FAMILY;

// The entry points' shared work, over a module's family.
BOOLEAN _NalFamilyIsDeviceSupported(const NAL_MODULE_FAMILY* Family, NAL_DEVICE_LOCATION* Location);
BOOLEAN _NalFamilyIsDeviceSupportedFromPciIds(const NAL_MODULE_FAMILY* Family, NAL_PCI_IDS* Ids);
NAL_STATUS _NalFamilyInitializeAdapter(const NAL_MODULE_FAMILY* Family,
                                       NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                       NAL_ADAPTER_HANDLE* Handle, u32 InitFlags);
NAL_STATUS _NalFamilyGetBrandingString(const NAL_MODULE_FAMILY* Family,
                                       NAL_DEVICE_LOCATION* Location, char* Buffer, u32* Size);
NAL_STATUS _NalFamilyGetBrandingStringFromPciIds(const NAL_MODULE_FAMILY* Family, NAL_PCI_IDS* Ids,
                                                 char* Buffer, u32* Size);
NAL_STATUS _NalFamilyGetDeviceInformation(const NAL_MODULE_FAMILY* Family,
                                          NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device);
NAL_STATUS _NalFamilyGetMacType(const NAL_MODULE_FAMILY* Family, NAL_DEVICE_LOCATION* Location,
                                u32* MacType);
BOOLEAN _NalFamilyIsDeviceInScanFilter(const NAL_MODULE_FAMILY* Family,
                                       NAL_DEVICE_LOCATION* Location);

// ---- The entry points of every module ----

#define NAL_DECLARE_MODULE_ENTRIES(N)                                                           \
  BOOLEAN _NalModule##N##IsDeviceSupported(NAL_DEVICE_LOCATION* Location);                      \
  BOOLEAN _NalModule##N##IsDeviceSupportedFromPciIds(NAL_PCI_IDS* Ids);                         \
  NAL_STATUS _NalModule##N##InitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device, \
                                              NAL_ADAPTER_HANDLE* Handle, u32 InitFlags);       \
  NAL_STATUS _NalModule##N##GetBrandingString(NAL_DEVICE_LOCATION* Location, char* Buffer,      \
                                              u32* Size);                                       \
  NAL_STATUS _NalModule##N##GetBrandingStringFromPciIds(NAL_PCI_IDS* Ids, char* Buffer,         \
                                                        u32* Size);                             \
  BOOLEAN _NalModule##N##IsEnabled();                                                           \
  u32 _NalModule##N##GetValiditySignature();                                                    \
  NAL_STATUS _NalModule##N##Notify(u32 First, u32 Second);                                      \
  NAL_STATUS _NalModule##N##GetDeviceInformation(NAL_DEVICE_LOCATION Location,                  \
                                                 NAL_DEVICE* Device);                           \
  NAL_STATUS _NalModule##N##GetMacType(NAL_DEVICE_LOCATION* Location, u32* MacType);            \
  BOOLEAN _NalModule##N##IsDeviceInScanFilter(NAL_DEVICE_LOCATION* Location);                   \
  const NAL_MODULE_FAMILY* _NalModule##N##GetFamily();

NAL_DECLARE_MODULE_ENTRIES(0)
NAL_DECLARE_MODULE_ENTRIES(1)
NAL_DECLARE_MODULE_ENTRIES(2)
NAL_DECLARE_MODULE_ENTRIES(3)
NAL_DECLARE_MODULE_ENTRIES(4)
NAL_DECLARE_MODULE_ENTRIES(5)
NAL_DECLARE_MODULE_ENTRIES(6)
NAL_DECLARE_MODULE_ENTRIES(7)
NAL_DECLARE_MODULE_ENTRIES(8)
NAL_DECLARE_MODULE_ENTRIES(9)

// Defines module N's eleven entry points over its family record, and the
// record's accessor.
#define NAL_DEFINE_MODULE_ENTRIES(N, FAMILY)                                                    \
  BOOLEAN _NalModule##N##IsDeviceSupported(NAL_DEVICE_LOCATION* Location) {                     \
    return _NalFamilyIsDeviceSupported(&(FAMILY), Location);                                    \
  }                                                                                             \
  BOOLEAN _NalModule##N##IsDeviceSupportedFromPciIds(NAL_PCI_IDS* Ids) {                        \
    return _NalFamilyIsDeviceSupportedFromPciIds(&(FAMILY), Ids);                               \
  }                                                                                             \
  NAL_STATUS _NalModule##N##InitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device, \
                                              NAL_ADAPTER_HANDLE* Handle, u32 InitFlags) {      \
    return _NalFamilyInitializeAdapter(&(FAMILY), Location, Device, Handle, InitFlags);         \
  }                                                                                             \
  NAL_STATUS _NalModule##N##GetBrandingString(NAL_DEVICE_LOCATION* Location, char* Buffer,      \
                                              u32* Size) {                                      \
    return _NalFamilyGetBrandingString(&(FAMILY), Location, Buffer, Size);                      \
  }                                                                                             \
  NAL_STATUS _NalModule##N##GetBrandingStringFromPciIds(NAL_PCI_IDS* Ids, char* Buffer,         \
                                                        u32* Size) {                            \
    return _NalFamilyGetBrandingStringFromPciIds(&(FAMILY), Ids, Buffer, Size);                 \
  }                                                                                             \
  BOOLEAN _NalModule##N##IsEnabled() {                                                          \
    return TRUE;                                                                                \
  }                                                                                             \
  u32 _NalModule##N##GetValiditySignature() {                                                   \
    return (FAMILY).ValiditySignature;                                                          \
  }                                                                                             \
  NAL_STATUS _NalModule##N##Notify(u32, u32) {                                                  \
    return 0;                                                                                   \
  }                                                                                             \
  NAL_STATUS _NalModule##N##GetDeviceInformation(NAL_DEVICE_LOCATION Location,                  \
                                                 NAL_DEVICE* Device) {                          \
    return _NalFamilyGetDeviceInformation(&(FAMILY), Location, Device);                         \
  }                                                                                             \
  NAL_STATUS _NalModule##N##GetMacType(NAL_DEVICE_LOCATION* Location, u32* MacType) {           \
    return _NalFamilyGetMacType(&(FAMILY), Location, MacType);                                  \
  }                                                                                             \
  BOOLEAN _NalModule##N##IsDeviceInScanFilter(NAL_DEVICE_LOCATION* Location) {                  \
    return _NalFamilyIsDeviceInScanFilter(&(FAMILY), Location);                                 \
  }                                                                                             \
  const NAL_MODULE_FAMILY* _NalModule##N##GetFamily() {                                         \
    return &(FAMILY);                                                                           \
  }

// The validity signature each module carries (and the dispatcher expects).
inline constexpr u32 NAL_MODULE_SIGNATURES[NAL_MODULE_COUNT] = {
    0x4E4D3030, 0x4E4D3031, 0x4E4D3032, 0x4E4D3033, 0x4E4D3034,
    0x4E4D3035, 0x4E4D3036, 0x4E4D3037, 0x4E4D3038, 0x4E4D3039,
};

// ---- The module dispatcher ----

BOOLEAN NalIsDeviceSupportedByModule(NAL_DEVICE_LOCATION* Location, u32 Module);
BOOLEAN NalIsDeviceSupportedByPciIds(NAL_PCI_IDS* Ids, u32 Module);
BOOLEAN NalGetModuleNumberFromDeviceLocation(NAL_DEVICE_LOCATION* Location, u32* Module);
BOOLEAN NalGetModuleNumberFromDevice(NAL_DEVICE_LOCATION* Location, u32* Module);
BOOLEAN NalGetModuleNumberFromPciIds(NAL_PCI_IDS* Ids, u32* Module);
BOOLEAN NalIsDeviceSupported(NAL_DEVICE_LOCATION* Location);
// The first module (0 to 9) that claims the device record's location;
// 0xFFFFFFFF for NULL or when no module does.
u32 NalFindModuleNumberForAdapter(NAL_DEVICE* Device);
NAL_MAC_TYPE NalGetMacTypeFromDeviceLocation(NAL_DEVICE_LOCATION* Location);
NAL_STATUS _NalInitializeAdapterByModule(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                         NAL_ADAPTER_HANDLE* Handle, u32 InitFlags, u32 Module);
NAL_STATUS NalGetBrandingStringByModule(NAL_DEVICE_LOCATION* Location, char* Buffer, u32* Size,
                                        u32 Module);
NAL_STATUS NalGetBrandingStringFromPciIdsByModule(NAL_PCI_IDS* Ids, char* Buffer, u32* Size,
                                                  u32 Module);
// The names other callers know the two branding dispatchers by.
NAL_STATUS NalGetBrandingStringFromModule(NAL_DEVICE_LOCATION* Location, char* Buffer, u32* Size,
                                          u32 Module);
NAL_STATUS NalGetBrandingStringFromPciIdsAndModule(NAL_PCI_IDS* Ids, char* Buffer, u32* Size,
                                                   u32 Module);
BOOLEAN NalIsModuleAvailable(u32 Module);
// Module's family record; NULL for a number beyond the modules.
const NAL_MODULE_FAMILY* _NalGetModuleFamily(u32 Module);
u32 NalGetModuleSignature(u32 Module);
BOOLEAN NalIsModuleSignatureValid(NAL_DEVICE_LOCATION* Location);
NAL_STATUS NalNotifyModules(u32 First, u32 Second);
NAL_STATUS NalGetVirtualDeviceInformation(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device);
BOOLEAN NalIsDeviceInModuleScanFilter(NAL_DEVICE_LOCATION* Location);
NAL_STATUS NalIsPciBusMasterEnabled(NAL_DEVICE_LOCATION Location, BOOLEAN* Enabled);
NAL_STATUS _NalReadPhyRegisterPaged(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register, u16* Value);
NAL_STATUS _NalWritePhyRegisterPaged(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register, u32 Value);
BOOLEAN _NalIsDecimalDigit(char Character);
