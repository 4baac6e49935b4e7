// The module dispatcher: the only code that knows the adapter modules by
// number. It asks modules 0 to 9 which one claims a device and hands the
// module's entry points their work. Also paged PHY-register access and the
// decimal-digit test.
#include <cstring>

#include "naladapter.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalmodule.h"
#include "nalpci.h"

namespace {

// The entry points of one module, in the order the modules define them.
struct ModuleEntries {
  BOOLEAN (*IsDeviceSupported)(NAL_DEVICE_LOCATION*);
  BOOLEAN (*IsDeviceSupportedFromPciIds)(NAL_PCI_IDS*);
  NAL_STATUS (*InitializeAdapter)(NAL_DEVICE_LOCATION, NAL_DEVICE*, NAL_ADAPTER_HANDLE*, u32);
  NAL_STATUS (*GetBrandingString)(NAL_DEVICE_LOCATION*, char*, u32*);
  NAL_STATUS (*GetBrandingStringFromPciIds)(NAL_PCI_IDS*, char*, u32*);
  BOOLEAN (*IsEnabled)();
  u32 (*GetValiditySignature)();
  NAL_STATUS (*Notify)(u32, u32);
  NAL_STATUS (*GetDeviceInformation)(NAL_DEVICE_LOCATION, NAL_DEVICE*);
  NAL_STATUS (*GetMacType)(NAL_DEVICE_LOCATION*, u32*);
  BOOLEAN (*IsDeviceInScanFilter)(NAL_DEVICE_LOCATION*);
  const NAL_MODULE_FAMILY* (*GetFamily)();
};

#define NAL_MODULE_ENTRIES(N)                                                     \
  {                                                                               \
    _NalModule##N##IsDeviceSupported, _NalModule##N##IsDeviceSupportedFromPciIds, \
        _NalModule##N##InitializeAdapter, _NalModule##N##GetBrandingString,       \
        _NalModule##N##GetBrandingStringFromPciIds, _NalModule##N##IsEnabled,     \
        _NalModule##N##GetValiditySignature, _NalModule##N##Notify,               \
        _NalModule##N##GetDeviceInformation, _NalModule##N##GetMacType,           \
        _NalModule##N##IsDeviceInScanFilter, _NalModule##N##GetFamily             \
  }

const ModuleEntries kModules[NAL_MODULE_COUNT] = {
    NAL_MODULE_ENTRIES(0), NAL_MODULE_ENTRIES(1), NAL_MODULE_ENTRIES(2), NAL_MODULE_ENTRIES(3),
    NAL_MODULE_ENTRIES(4), NAL_MODULE_ENTRIES(5), NAL_MODULE_ENTRIES(6), NAL_MODULE_ENTRIES(7),
    NAL_MODULE_ENTRIES(8), NAL_MODULE_ENTRIES(9),
};

#undef NAL_MODULE_ENTRIES

// The order in which the scan filter asks the modules.
constexpr u32 kScanFilterOrder[NAL_MODULE_COUNT] = {5, 3, 2, 1, 4, 0, 6, 7, 8, 9};

// The first module (0 to 9) that claims the location.
BOOLEAN FindModuleForLocation(NAL_DEVICE_LOCATION* Location, u32* Module) {
  for (u32 module = 0; module < NAL_MODULE_COUNT; module++) {
    if (kModules[module].IsDeviceSupported(Location)) {
      if (Module != nullptr) *Module = module;
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

BOOLEAN NalIsDeviceSupportedByModule(NAL_DEVICE_LOCATION* Location, u32 Module) {
  if (Module >= NAL_MODULE_COUNT) return FALSE;
  return kModules[Module].IsDeviceSupported(Location);
}

BOOLEAN NalIsDeviceSupportedByPciIds(NAL_PCI_IDS* Ids, u32 Module) {
  if (Ids == nullptr || Module >= NAL_MODULE_COUNT) return FALSE;
  return kModules[Module].IsDeviceSupportedFromPciIds(Ids);
}

BOOLEAN NalGetModuleNumberFromDeviceLocation(NAL_DEVICE_LOCATION* Location, u32* Module) {
  return FindModuleForLocation(Location, Module);
}

BOOLEAN NalGetModuleNumberFromDevice(NAL_DEVICE_LOCATION* Location, u32* Module) {
  return FindModuleForLocation(Location, Module);
}

BOOLEAN NalGetModuleNumberFromPciIds(NAL_PCI_IDS* Ids, u32* Module) {
  for (u32 module = 0; Ids != nullptr && module < NAL_MODULE_COUNT; module++) {
    if (kModules[module].IsDeviceSupportedFromPciIds(Ids)) {
      if (Module != nullptr) *Module = module;
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN NalIsDeviceSupported(NAL_DEVICE_LOCATION* Location) {
  return Location != nullptr && FindModuleForLocation(Location, nullptr);
}

u32 NalFindModuleNumberForAdapter(NAL_DEVICE* Device) {
  if (Device == nullptr) return NAL_MODULE_NONE;
  // The record is packed: its location is copied out before it is searched.
  NAL_DEVICE_LOCATION location;
  std::memcpy(&location, &Device->Location, sizeof(location));
  u32 module = 0;
  return FindModuleForLocation(&location, &module) ? module : NAL_MODULE_NONE;
}

NAL_MAC_TYPE NalGetMacTypeFromDeviceLocation(NAL_DEVICE_LOCATION* Location) {
  u32 module = 0;
  if (!FindModuleForLocation(Location, &module)) return 0;
  u32 mac_type = 0;
  if (kModules[module].GetMacType(Location, &mac_type) != NAL_SUCCESS) return 0;
  return mac_type;
}

NAL_STATUS _NalInitializeAdapterByModule(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                         NAL_ADAPTER_HANDLE* Handle, u32 InitFlags, u32 Module) {
  if (Module >= NAL_MODULE_COUNT) return NAL_WRONG_MODULE_FOR_DEVICE;
  if (NalGetModuleSignature(Module) != NAL_MODULE_SIGNATURES[Module]) {
    return NAL_MODULE_SIGNATURE_MISSING;
  }
  return kModules[Module].InitializeAdapter(Location, Device, Handle, InitFlags);
}

NAL_STATUS NalGetBrandingStringByModule(NAL_DEVICE_LOCATION* Location, char* Buffer, u32* Size,
                                        u32 Module) {
  if (Module >= NAL_MODULE_COUNT) return NAL_WRONG_MODULE_FOR_DEVICE;
  return kModules[Module].GetBrandingString(Location, Buffer, Size);
}

NAL_STATUS NalGetBrandingStringFromPciIdsByModule(NAL_PCI_IDS* Ids, char* Buffer, u32* Size,
                                                  u32 Module) {
  if (Module >= NAL_MODULE_COUNT) return NAL_WRONG_MODULE_FOR_DEVICE;
  return kModules[Module].GetBrandingStringFromPciIds(Ids, Buffer, Size);
}

NAL_STATUS NalGetBrandingStringFromModule(NAL_DEVICE_LOCATION* Location, char* Buffer, u32* Size,
                                          u32 Module) {
  return NalGetBrandingStringByModule(Location, Buffer, Size, Module);
}

NAL_STATUS NalGetBrandingStringFromPciIdsAndModule(NAL_PCI_IDS* Ids, char* Buffer, u32* Size,
                                                   u32 Module) {
  return NalGetBrandingStringFromPciIdsByModule(Ids, Buffer, Size, Module);
}

BOOLEAN NalIsModuleAvailable(u32 Module) {
  if (Module >= NAL_MODULE_COUNT) return FALSE;
  return kModules[Module].IsEnabled();
}

const NAL_MODULE_FAMILY* _NalGetModuleFamily(u32 Module) {
  return Module < NAL_MODULE_COUNT ? kModules[Module].GetFamily() : nullptr;
}

u32 NalGetModuleSignature(u32 Module) {
  if (Module >= NAL_MODULE_COUNT) return 0;
  return kModules[Module].GetValiditySignature();
}

BOOLEAN NalIsModuleSignatureValid(NAL_DEVICE_LOCATION* Location) {
  for (u32 module = 0; module < NAL_MODULE_COUNT; module++) {
    if (kModules[module].IsDeviceSupported(Location) &&
        kModules[module].GetValiditySignature() == NAL_MODULE_SIGNATURES[module]) {
      return TRUE;
    }
  }
  return FALSE;
}

NAL_STATUS NalNotifyModules(u32 First, u32 Second) {
  for (const ModuleEntries& module : kModules) module.Notify(First, Second);
  return NAL_SUCCESS;
}

NAL_STATUS NalGetVirtualDeviceInformation(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device) {
  u32 module = 0;
  if (!FindModuleForLocation(&Location, &module)) return NAL_WRONG_MODULE_FOR_DEVICE;
  return kModules[module].GetDeviceInformation(Location, Device);
}

BOOLEAN NalIsDeviceInModuleScanFilter(NAL_DEVICE_LOCATION* Location) {
  if (Location == nullptr) return FALSE;
  for (u32 module : kScanFilterOrder) {
    if (kModules[module].IsDeviceSupported(Location)) {
      return kModules[module].IsDeviceInScanFilter(Location);
    }
  }
  return FALSE;
}

NAL_STATUS NalIsPciBusMasterEnabled(NAL_DEVICE_LOCATION Location, BOOLEAN* Enabled) {
  u32 command = 0;
  const NAL_STATUS status = _NalReadPciConfig32Os(Location, 1, &command);
  if (status == NAL_SUCCESS && Enabled != nullptr) *Enabled = (command & 0x4) ? TRUE : FALSE;
  return status;
}

NAL_STATUS _NalReadPhyRegisterPaged(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register, u16* Value) {
  return NalReadPhyRegister16(Handle, (Page & 0x7FF) << 5 | (Register & 0x1F), Value);
}

NAL_STATUS _NalWritePhyRegisterPaged(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register, u32 Value) {
  return NalWritePhyRegister16(Handle, (Page & 0x7FF) << 5 | (Register & 0x1F),
                               static_cast<u16>(Value));
}

BOOLEAN _NalIsDecimalDigit(char Character) {
  return Character >= '0' && Character <= '9';
}
