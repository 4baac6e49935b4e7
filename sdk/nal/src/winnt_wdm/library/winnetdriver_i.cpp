// The adapter's network driver: OID queries by the driver's two routes, the
// lookups from an adapter's instance text to its network names (NetCfg
// instance id, description, friendly name, interface path, connection name),
// and its stop and start through WMI.
#include <cstring>
#include <string>

#include "naladapter.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevice.h"
#include "nalnetdrv.h"
#include "nalos.h"
#include "nalpci.h"
#include "osl/device.h"
#include "osl/devsetup.h"
#include "osl/errors.h"
#include "osl/handle.h"
#include "osl/registry.h"
#include "osl/wmi.h"
#include "winnetdriver_i.h"

namespace {

constexpr u32 kOidMediaConnectStatus = 0x00010114;
constexpr u32 kOidControlDeviceName = 0xFF0201A9;
constexpr u32 kIoctlQueryGlobalStats = 0x00170002;
constexpr u32 kIoctlVendorRequest = 0x00172800;
constexpr u32 kNameSize = 260;
constexpr size_t kMaxObjectPath = 259;
constexpr const char* kLanInterfaceClass = osl::kNetLanInterfaceGuid;
constexpr const char* kNetworkClassKey =
    "System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\%s\\"
    "Connection\\";

typedef struct _NAL_OID_REQUEST {
  u32 Oid;
  u32 Reserved1;
  u32 Reserved2;
  u32 Answer;
} NAL_OID_REQUEST;
static_assert(sizeof(NAL_OID_REQUEST) == 16);

// The instance text of a location: the id after "PCI\" in its full form,
// empty otherwise.
std::string _NalInstanceText(const NAL_DEVICE_LOCATION& Location) {
  if (Location.Pci.Signature != NAL_DEVICE_LOCATION_SIGNATURE) return std::string();
  return std::string(Location.Pci.InstanceId,
                     strnlen(Location.Pci.InstanceId, sizeof(Location.Pci.InstanceId)));
}

void _NalCopyBounded(char* Destination, u32 Size, const char* Text) {
  if (Destination == nullptr || Size == 0) return;
  size_t Length = strnlen(Text, Size - 1);
  std::memcpy(Destination, Text, Length);
  Destination[Length] = '\0';
}

osl::Handle _NalOpenDriver(const char* Name) {
  return osl::OpenDevice(Name, osl::kAccessNone, osl::kShareRead);
}

bool _NalQueryOid(osl::Handle Device, u32 Oid, void* Answer, u32 AnswerSize) {
  u32 Returned = 0;
  return osl::DeviceControl(Device, kIoctlQueryGlobalStats, &Oid, sizeof(Oid), Answer, AnswerSize,
                            &Returned);
}

bool _NalReadString(osl::RegKeyHandle Key, const char* Name, std::string* Out) {
  osl::RegValue Value;
  if (osl::RegQueryValue(Key, Name, &Value) != osl::kErrSuccess) return false;
  if (Value.type != osl::kRegString && Value.type != osl::kRegExpandString) return false;
  Out->assign(Value.data.begin(), Value.data.end());
  return true;
}

}  // namespace

NAL_STATUS _NalStringToLower(char* Text) {
  for (; Text != nullptr && *Text != '\0'; Text++) {
    if (*Text >= 'A' && *Text <= 'Z') *Text = static_cast<char>(*Text - 'A' + 'a');
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalReadRegistryString(const char* KeyPath, const char* ValueName, char* Buffer,
                                  u32 Size) {
  if (KeyPath == nullptr || ValueName == nullptr || Buffer == nullptr || Size == 0) {
    return NAL_INVALID_PARAMETER;
  }
  std::string Value;
  osl::RegKeyHandle Key = 0;
  if (osl::RegOpenKey(osl::RegRoot::kLocalMachine, std::string(KeyPath).substr(0, 256),
                      osl::kRegRead, &Key) != osl::kErrSuccess) {
    return NAL_INVALID_PARAMETER;
  }
  bool Read = _NalReadString(Key, ValueName, &Value);
  osl::RegCloseKey(Key);
  // Up to Size - 1 characters and the terminator (at most 256 bytes): the
  // caller's buffer, not the width of the system's wide text, is the limit.
  if (!Read || Value.size() + 1 > (Size < 256 ? Size : 256)) return NAL_INVALID_PARAMETER;
  _NalCopyBounded(Buffer, Size < 256 ? Size : 256, Value.c_str());
  return NAL_SUCCESS;
}

NAL_STATUS _NalFindDeviceInfoByInstanceId(const char* InstanceText, osl::DevInfoSet Set,
                                          osl::DevInfoData* Element) {
  if (InstanceText == nullptr || Element == nullptr) return NAL_INVALID_PARAMETER;
  std::string Wanted = "PCI\\" + std::string(InstanceText, strnlen(InstanceText, 255));
  _NalStringToLower(Wanted.data());
  Element->size = osl::kDevInfoDataSize;
  for (u32 Index = 0; osl::SetupEnumDeviceInfo(Set, Index, Element); Index++) {
    std::string Id;
    if (!osl::SetupGetDeviceInstanceId(Set, *Element, kNameSize, &Id)) continue;
    _NalStringToLower(Id.data());
    if (Id == Wanted) return NAL_SUCCESS;
  }
  return NAL_INVALID_PARAMETER;
}

namespace {

// Reads a string value of an open key with Size as its byte limit (the
// terminator included); 0 or 0xC86A2002.
NAL_STATUS _NalQueryKeyString(osl::RegKeyHandle Key, const char* Name, u32 Size, char* Buffer,
                              const char* Caller) {
  osl::RegValue Value;
  u32 Result = osl::RegQueryValue(Key, Name, &Value);
  if (Result == osl::kErrSuccess && Value.data.size() + 1 > Size) Result = osl::kErrMoreData;
  NalDebugPrint(NAL_DEBUG_OS, "%s: RegQuaeryValueEx returned %x\n", Caller, Result);
  if (Result != osl::kErrSuccess) return NAL_INITIALIZATION_BASE_FAILED;
  std::memcpy(Buffer, Value.data.data(), Value.data.size());
  Buffer[Value.data.size()] = '\0';
  return NAL_SUCCESS;
}

}  // namespace

NAL_STATUS _NalReadDriverRegistryValueString(osl::DevInfoSet Set, const osl::DevInfoData& Element,
                                             const char* Name, u32 Size, char* Buffer) {
  if (Name == nullptr || Buffer == nullptr || Size == 0) return NAL_INITIALIZATION_BASE_FAILED;
  osl::RegKeyHandle Key = 0;
  NAL_STATUS Status = NAL_INITIALIZATION_BASE_FAILED;
  if (osl::SetupOpenDevRegKey(Set, Element, osl::kDiregDriver, osl::kRegAll, &Key) ==
      osl::kErrSuccess) {
    Status = _NalQueryKeyString(Key, Name, Size, Buffer, "_NalReadDriverRegistryValueString");
    osl::RegCloseKey(Key);
  }
  NalDebugPrint(NAL_DEBUG_OS, "_NalReadDriverRegistryValueString: returning %x\n", Status);
  return Status;
}

NAL_STATUS _NalReadDriverRegistryValueStringByCfgMgr32(u32 DeviceInstance, const char* Name,
                                                       u32 Size, char* Buffer) {
  if (Name == nullptr || Buffer == nullptr || Size == 0) return NAL_INITIALIZATION_BASE_FAILED;
  osl::RegKeyHandle Key = 0;
  if (osl::CmOpenDevNodeSoftwareKey(DeviceInstance, osl::kRegAll, &Key) != osl::kCrSuccess) {
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  NAL_STATUS Status =
      _NalQueryKeyString(Key, Name, Size, Buffer, "_NalReadDriverRegistryValueStringByCfgMgr32");
  osl::RegCloseKey(Key);
  return Status;
}

NAL_STATUS _NalGetAdapterNetCfgInstanceFromRegistry(const char* InstanceText, u32 InstanceSize,
                                                    char* NetCfgInstanceId, u32 NetCfgSize,
                                                    char* Description, u32 DescriptionSize,
                                                    char* FriendlyName, u32 FriendlyNameSize) {
  (void)InstanceSize;
  if (InstanceText == nullptr) return NAL_INVALID_PARAMETER;
  osl::DevInfoSet Set = osl::SetupGetClassDevs(kLanInterfaceClass, "", osl::kDigcDeviceInterface);
  if (Set == osl::kInvalidDevInfoSet) return NAL_INVALID_PARAMETER;
  osl::DevInfoData Element;
  NAL_STATUS Status = _NalFindDeviceInfoByInstanceId(InstanceText, Set, &Element);
  if (Status == NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_OS,
                  "_NalGetAdapterNetCfgInstanceFromRegistry: looking for NetCfgInstance\n");
    char Value[kNameSize] = {};
    Status = _NalReadDriverRegistryValueString(Set, Element, "NetCfgInstanceId", kNameSize, Value);
    if (Status == NAL_SUCCESS && Value[0] != '\0') {
      _NalCopyBounded(NetCfgInstanceId, NetCfgSize, Value);
    }
    if (Description != nullptr) {
      Status = _NalReadDriverRegistryValueString(Set, Element, "DriverDesc", kNameSize, Value);
      if (Status == NAL_SUCCESS) _NalCopyBounded(Description, DescriptionSize, Value);
    }
    osl::RegValue Friendly;
    if (FriendlyName != nullptr &&
        osl::SetupGetDeviceRegistryProperty(Set, Element, osl::kSpdrpFriendlyName, kNameSize,
                                            &Friendly)) {
      _NalCopyBounded(FriendlyName, FriendlyNameSize,
                      std::string(Friendly.data.begin(), Friendly.data.end()).c_str());
    }
  }
  osl::SetupDestroyDeviceInfoList(Set);
  return Status;
}

NAL_STATUS _NalIssueWindowsOid(NAL_ADAPTER_STRUCTURE* Adapter, const char* DriverName, u32 Oid,
                               u32* Answer) {
  std::string Instance = Adapter != nullptr ? _NalInstanceText(Adapter->DeviceLocation) : "";
  const bool HasName = DriverName != nullptr && DriverName[0] != '\0';
  char Path[256] = "\\\\.\\";
  NAL_STATUS Status = NAL_SUCCESS;
  osl::Handle Device = osl::kInvalidHandle;
  if (!Instance.empty()) {
    char Id[kNameSize] = {};
    Status = _NalGetAdapterNetCfgInstanceFromRegistry(Instance.c_str(), 256, Id, sizeof(Id),
                                                      nullptr, 0, nullptr, 0);
    if (Status == NAL_SUCCESS) {
      char ByGuid[264];
      NalPrintStringFormatted(ByGuid, sizeof(ByGuid), "\\\\.\\%s", Id);
      NalDebugPrint(NAL_DEBUG_OS, "Opening driver with string '%s'.\n", ByGuid);
      Device = _NalOpenDriver(ByGuid);
    }
  }
  if (Device == osl::kInvalidHandle) {
    NalDebugPrint(NAL_DEBUG_OS, "Driver FAILED to open using GUID, code %d.\n", osl::LastError());
    Status = NAL_DRIVER_HANDLE_INVALID;
    if (HasName) {
      NalDebugPrint(NAL_DEBUG_OS, "Driver Name: '%s'\n", DriverName);
      Device = _NalOpenDriver(DriverName);
    }
  }
  if (Device == osl::kInvalidHandle) {
    NalDebugPrint(NAL_DEBUG_OS, "Driver FAILED to open using name, code %d.\n", osl::LastError());
    NalDebugPrint(NAL_DEBUG_OS, "DriverName is nothing. Returning success on driver stop\n");
    Status = NAL_SUCCESS;
  } else {
    Status = NAL_SUCCESS;
    u32 Value = 0;
    bool Succeeded = _NalQueryOid(Device, Oid, &Value, sizeof(Value));
    if (!Succeeded) {
      NalDebugPrint(NAL_DEBUG_OS,
                    "_NalIssueWindowsOid: DeviceIoControl Ist method Failed Error %d, OID: 0x%x "
                    "sizeof output buffer %d\n",
                    osl::LastError(), Oid, 4);
      Status = NAL_IOCTL_FAILED;
      // The driver names its private control device; the answer is kept
      // inside the path buffer and always terminated there.
      char* Name = Path + 4;
      if (!_NalQueryOid(Device, kOidControlDeviceName, Name, sizeof(Path) - 4)) {
        NalDebugPrint(NAL_DEBUG_OS,
                      "_NalIssueWindowsOid: DeviceIoControl Failed Error %d, OID: 0x%xm sizeof "
                      "output buffer %d\n",
                      osl::LastError(), kOidControlDeviceName, 4);
      } else {
        Path[sizeof(Path) - 1] = '\0';
        osl::Handle Control = _NalOpenDriver(Path);
        if (Control == osl::kInvalidHandle) {
          NalDebugPrint(NAL_DEBUG_OS, "Driver FAILED to open code %d.\n", osl::LastError());
          Status = NAL_DRIVER_HANDLE_INVALID;
        } else {
          auto* Request = static_cast<NAL_OID_REQUEST*>(
              NalAllocateMemory(sizeof(NAL_OID_REQUEST), __FILE__, __LINE__));
          if (Request == nullptr) {
            NalDebugPrint(NAL_DEBUG_OS, "Unable to allocate memory for OID_INFO.\n");
            Status = NAL_NOT_ENOUGH_SPACE;
          } else {
            Request->Oid = Oid;
            u32 Returned = 0;
            if (osl::DeviceControl(Control, kIoctlVendorRequest, Request, sizeof(*Request), Request,
                                   sizeof(*Request), &Returned)) {
              Value = Request->Answer;
              Succeeded = true;
              Status = NAL_SUCCESS;
            } else {
              NalDebugPrint(NAL_DEBUG_OS,
                            "_NalIssueWindowsOid: DeviceIoControl Failed Error %d, OID: 0x%xm "
                            "sizeof output buffer %d\n",
                            osl::LastError(), Oid, 4);
              Status = NAL_IOCTL_FAILED;
            }
            NalFreeMemory(Request, __FILE__, __LINE__);
          }
          osl::CloseHandle(Control);
        }
      }
    }
    if (Succeeded) {
      NalDebugPrint(NAL_DEBUG_OS, "_NalIssueWindowsOid: Success in oid call\n");
      if (Answer != nullptr) *Answer = Value;
    }
    osl::CloseHandle(Device);
  }
  if (Instance.empty() && !HasName) {
    Status = NAL_SUCCESS;
    NalDebugPrint(NAL_DEBUG_OS, "DriverName is nothing. Returning success on driver stop\n");
  }
  return Status;
}

BOOLEAN _NalGetNdisLinkState(NAL_ADAPTER_STRUCTURE* Adapter, const char* DriverName) {
  u32 Answer = 255;
  _NalIssueWindowsOid(Adapter, DriverName, kOidMediaConnectStatus, &Answer);
  BOOLEAN Up = Answer == 0 ? TRUE : FALSE;
  NalDebugPrint(NAL_DEBUG_OS, "NDIS Link state is %s\n", Up ? "Up" : "Down");
  return Up;
}

NAL_STATUS _NalGetDeviceSymbolicLinkFromRegistry(NAL_DEVICE_LOCATION* Location, char* Buffer) {
  if (Location == nullptr || Buffer == nullptr || !NalIsFullDeviceLocation(Location)) {
    return NAL_INVALID_PARAMETER;
  }
  std::string Instance = _NalInstanceText(*Location);
  char Driver[256], Guid[256];
  std::string Path = "System\\CurrentControlSet\\Enum\\PCI\\" + Instance;
  if (_NalReadRegistryString(Path.c_str(), "Driver", Driver, sizeof(Driver)) != 0) return 1;
  NalDebugPrint(NAL_DEBUG_OS, "Driver: %s\n", Driver);
  Path = std::string("System\\CurrentControlSet\\Control\\Class\\") + Driver;
  if (_NalReadRegistryString(Path.c_str(), "NetCfgInstanceId", Guid, sizeof(Guid)) != 0) return 1;
  NalDebugPrint(NAL_DEBUG_OS, "Driver GUID: %s\n", Guid);
  NalDebugPrint(NAL_DEBUG_OS, "DeviceRegKey: %s\n", Instance.c_str());
  size_t Slash = Instance.find('\\');
  if (Slash != std::string::npos) Instance[Slash] = '#';
  NalDebugPrint(NAL_DEBUG_OS, "DeviceRegKey MOd: %s\n", Instance.c_str());
  Path = std::string("System\\CurrentControlSet\\Control\\DeviceClasses\\") + kLanInterfaceClass +
         "\\##?#PCI#" + Instance + "#" + kLanInterfaceClass + "\\#" + Guid;
  NAL_STATUS Status = _NalReadRegistryString(Path.c_str(), "SymbolicLink", Buffer, 256);
  if (Status == NAL_SUCCESS) NalDebugPrint(NAL_DEBUG_OS, "SL: %s\n", Buffer);
  return Status;
}

NAL_STATUS _NalGetAdapterConnectionNameOs(NAL_DEVICE_LOCATION* Location, char* Buffer, u32* Size) {
  if (Location == nullptr || Buffer == nullptr || Size == nullptr || *Size == 0) {
    return NAL_INVALID_PARAMETER;
  }
  std::string Instance = _NalInstanceText(*Location);
  NalDebugPrint(NAL_DEBUG_OS, "DeviceRegKey: %s\n", Instance.c_str());
  char Driver[256], Guid[256], Name[256];
  std::string Path = "System\\CurrentControlSet\\Enum\\PCI\\" + Instance;
  NAL_STATUS Status = _NalReadRegistryString(Path.c_str(), "Driver", Driver, sizeof(Driver));
  if (Status != NAL_SUCCESS) return Status;
  NalDebugPrint(NAL_DEBUG_OS, "Driver: %s\n", Driver);
  Path = std::string("System\\CurrentControlSet\\Control\\Class\\") + Driver;
  Status = _NalReadRegistryString(Path.c_str(), "NetCfgInstanceId", Guid, sizeof(Guid));
  if (Status != NAL_SUCCESS) return Status;
  NalDebugPrint(NAL_DEBUG_OS, "Driver GUID [NetCfgInstanceId]: %s\n", Guid);
  char Key[512];
  NalPrintStringFormatted(Key, sizeof(Key), kNetworkClassKey, Guid);
  NalDebugPrint(NAL_DEBUG_OS, "Opening: %s\n", Key);
  Status = _NalReadRegistryString(Key, "Name", Name, sizeof(Name));
  if (Status != NAL_SUCCESS) return Status;
  u32 Length = static_cast<u32>(strnlen(Name, sizeof(Name)));
  if (*Size > Length) {
    std::memcpy(Buffer, Name, Length + 1);
    Status = NAL_SUCCESS;
  } else {
    *Size = Length + 1;
    Status = NAL_NOT_ENOUGH_SPACE;
  }
  NalDebugPrint(NAL_DEBUG_OS, "ConnectionName: %s\n", Status == NAL_SUCCESS ? Buffer : "");
  return Status;
}

// ---- Stop and start through WMI ----

NAL_STATUS _NalWmiStopDriver(NAL_ADAPTER_STRUCTURE* Adapter) {
  return _NalWmiStopStartDriver(Adapter, TRUE, 0);
}

NAL_STATUS _NalWmiStartDriver(NAL_ADAPTER_STRUCTURE* Adapter) {
  return _NalWmiStopStartDriver(Adapter, FALSE, 0);
}

namespace {

std::wstring _NalWide(const std::string& Text) {
  // The names are ASCII; anything else becomes '?'.
  std::wstring Wide;
  for (unsigned char c : Text) Wide.push_back(c < 0x80 ? static_cast<wchar_t>(c) : L'?');
  return Wide;
}

}  // namespace

NAL_STATUS _NalWmiConnectNamespace(NAL_WMI_CONTEXT* Context) {
  if (Context == nullptr) return NAL_INVALID_PARAMETER;
  osl::ComResult Result = osl::ComInitialize(osl::kComApartmentThreaded);
  bool Failed = false;
  if (Result == osl::kSFalse) {
    NalDebugPrint(NAL_DEBUG_OS,
                  "_NalWmiConnectNamespace: CoInitializeEx error, last error: %d , result = 0x%x "
                  "(It is already initialized on this thread)\n",
                  osl::LastError(), Result);
    Context->ComInitialized = TRUE;
    Failed = true;
  } else if (Result == osl::kRpcChangedMode) {
    Context->ComInitialized = FALSE;
  } else if (osl::ComFailed(Result)) {
    NalDebugPrint(NAL_DEBUG_OS,
                  "_NalWmiConnectNamespace: CoInitializeEx error, last error: %d , result = 0x%x\n",
                  osl::LastError(), Result);
    Failed = true;
  } else {
    Context->ComInitialized = TRUE;
  }
  if (!Failed) {
    Result = osl::ComInitializeSecurity();
    if (osl::ComFailed(Result) && Result != osl::kRpcTooLate) {
      NalDebugPrint(
          NAL_DEBUG_OS,
          "_NalWmiConnectNamespace: CoInitializeSecurity error, last error: %d , result = "
          "0x%x\n",
          osl::LastError(), Result);
      Failed = true;
    }
  }
  if (!Failed) {
    Result = osl::WmiCreateLocator(&Context->Locator);
    if (osl::ComFailed(Result)) {
      NalDebugPrint(NAL_DEBUG_OS,
                    "_NalWmiConnectNamespace: CoCreateInstance error, last error: %d , result = "
                    "0x%x\n",
                    osl::LastError(), Result);
      Failed = true;
    }
  }
  if (!Failed) {
    Result = osl::WmiConnectServer(Context->Locator, L"root\\wmi", &Context->Services);
    if (Result != osl::kSOk) {
      NalDebugPrint(
          NAL_DEBUG_OS,
          "_NalWmiConnectNamespace: ConnectServer error, last error: %d , result = 0x%x\n",
          osl::LastError(), Result);
      Failed = true;
    }
  }
  if (!Failed) {
    Result = osl::WmiSetProxyBlanket(Context->Services);
    if (osl::ComFailed(Result)) {
      NalDebugPrint(NAL_DEBUG_OS,
                    "_NalWmiConnectNamespace: CoSetProxyBlanket error, last error: %d , result = "
                    "0x%x\n",
                    osl::LastError(), Result);
      Failed = true;
    }
  }
  if (!Failed) return NAL_SUCCESS;
  _NalWmiDisconnectNamespace(Context);
  return NAL_INITIALIZATION_FAILED;
}

void _NalWmiDisconnectNamespace(NAL_WMI_CONTEXT* Context) {
  if (Context == nullptr) return;
  if (Context->Services != 0) osl::WmiRelease(Context->Services);
  if (Context->Locator != 0) osl::WmiRelease(Context->Locator);
  Context->Services = Context->Locator = 0;
  if (Context->ComInitialized) {
    osl::ComUninitialize();
    Context->ComInitialized = FALSE;
  }
}

NAL_STATUS _NalWmiStopStartDriver(NAL_ADAPTER_STRUCTURE* Adapter, BOOLEAN Stop, u32 Reserved) {
  (void)Reserved;
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering %s\n", "_NalWmiStopStartDriver");
  const bool Stopping = Stop == 1;
  const wchar_t* ClassName = Stopping ? L"VelmLan_AdapterStop" : L"VelmLan_AdapterStart";
  const wchar_t* Method = Stopping ? L"WmiAdapterStop" : L"WmiAdapterStart";
  NAL_STATUS Status = NAL_IOCTL_FAILED;

  char Id[kNameSize] = {}, Description[kNameSize] = {}, Instance[kNameSize] = {};
  std::string Text = Adapter != nullptr ? _NalInstanceText(Adapter->DeviceLocation) : "";
  NAL_STATUS Lookup =
      _NalGetAdapterNetCfgInstanceFromRegistry(Text.c_str(), 256, Id, sizeof(Id), Description,
                                               sizeof(Description), Instance, sizeof(Instance));
  if (Lookup != NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_OS, "_NalWmiStopStartDriver: error - 0x%x\n", Lookup);
    return Lookup;
  }
  NalDebugPrint(NAL_DEBUG_OS,
                "_NalWmiStopStartDriver: _NalGetAdapterNetCfgInstanceFromRegistry success\n");
  // The driver's instance is named after the friendly name, else the driver
  // description; the path holds at most 259 characters.
  const char* InstanceName = Instance[0] != '\0' ? Instance : Description;
  std::wstring ObjectPath;
  for (const std::wstring& Piece : {std::wstring(ClassName), std::wstring(L".InstanceName=\""),
                                    _NalWide(InstanceName), std::wstring(L"\"")}) {
    ObjectPath.append(Piece, 0, kMaxObjectPath - ObjectPath.size());
  }

  NAL_WMI_CONTEXT Context = {};
  NAL_STATUS Connect = _NalWmiConnectNamespace(&Context);
  if (Connect != NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_OS, "_NalWmiStopStartDriver: connect namespace error, 0x%x\n", Connect);
    return Connect;
  }
  osl::WmiObject Class = 0, Definition = 0, Parameters = 0, Out = 0;
  osl::ComResult Result = osl::WmiGetClass(Context.Services, ClassName, &Class);
  if (osl::ComFailed(Result)) {
    NalDebugPrint(NAL_DEBUG_OS, "ERROR - WMI call build failed. Cannot get instance\n");
  } else if (osl::ComFailed(Result = osl::WmiGetMethod(Class, Method, &Definition))) {
    NalDebugPrint(NAL_DEBUG_OS, "ERROR - WMI call build failed. Unable to get STOP/START method\n");
  } else if (osl::ComFailed(Result = osl::WmiSpawnInstance(Definition, &Parameters))) {
    NalDebugPrint(NAL_DEBUG_OS, "ERROR - WMI call build failed. InParams SpawnInstance failed\n");
  } else {
    const wchar_t* Names[3] = {L"Type", L"Version", L"Size"};
    const wchar_t* Values[3] = {L"1", L"1", L"4"};
    const char* PutErrors[3] = {"ERROR - WMI call build failed. Cannot put parameter 0\n",
                                "ERROR - WMI call build failed. Cannot put parameter 1\n",
                                "ERROR - WMI call build failed. Cannot put parameter 2\n"};
    bool Put = true;
    for (u32 i = 0; i < 3 && Put; i++) {
      Result = osl::WmiPut(Parameters, Names[i], Values[i], osl::kCimUint32);
      if (osl::ComFailed(Result)) {
        NalDebugPrint(NAL_DEBUG_OS, "%s", PutErrors[i]);
        Put = false;
      }
    }
    if (Put) {
      Result = osl::WmiExecMethod(Context.Services, ObjectPath, Method, Parameters, &Out);
      if (osl::ComFailed(Result)) {
        NalDebugPrint(NAL_DEBUG_OS,
                      "ERROR - Failed to %s device driver via WMI (Istance ID: \"%s\", Instance "
                      "name: \"%s\")\n",
                      Stopping ? "STOP" : "START", Id, InstanceName);
      } else {
        NalDebugPrint(NAL_DEBUG_OS,
                      "Device driver %s via WMI (Istance ID: \"%s\", Instance name: \"%s\")\n",
                      Stopping ? "STOPED" : "STARTED", Id, InstanceName);
      }
      Status = NAL_SUCCESS;
      if (Out != 0) osl::WmiRelease(Out);
    }
  }
  if (Parameters != 0) osl::WmiRelease(Parameters);
  if (Definition != 0) osl::WmiRelease(Definition);
  if (Class != 0) osl::WmiRelease(Class);
  _NalWmiDisconnectNamespace(&Context);
  if (osl::ComFailed(Result)) Status = NAL_IOCTL_FAILED;
  return Status;
}
