// Library start and end, and the kernel driver's service, channel and
// version checks.
#include "nallibrary.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "nalcodes.h"
#include "naldebug.h"
#include "naldevice.h"
#include "naldrvproto.h"
#include "nalos.h"
#include "nalpciexp.h"
#include "osl/device.h"
#include "osl/errors.h"
#include "osl/handle.h"
#include "osl/registry.h"
#include "osl/service.h"
#include "osl/system.h"
#include "winnaldriver_i.h"
#include "winos_i.h"

u32 Global_ProcessId = 0;

namespace {

constexpr u32 NAL_MAX_PATH = 260;
constexpr u32 NAL_SC_MANAGER_ALL_ACCESS = 0xF003F;
constexpr u32 NAL_SERVICE_ALL_ACCESS = 0xF01FF;
constexpr u32 NAL_ERROR_SERVICE_ALREADY_RUNNING = osl::kErrServiceAlreadyRunning;

constexpr char NAL_DRIVER_FILE_WIN32[] = "%s\\Drivers\\nlkdrv32.sys";
constexpr char NAL_DRIVER_FILE_WIN64[] = "%s\\Drivers\\nlkdrv64.sys";
constexpr char NAL_DRIVER_FILE_WIN64E[] = "%s\\Drivers\\nlkdrv64e.sys";

// The driver file for the OS type: nlkdrv64.sys and nlkdrv64e.sys for the
// 64-bit types when the check passed, nlkdrv32.sys otherwise. An empty path
// when the system directory does not fit.
void _NalFormatDriverFilePath(char* Path, u32 PathSize, BOOLEAN OsSupported, NAL_OS_TYPE OsType) {
  const char* Format = NAL_DRIVER_FILE_WIN32;
  if (OsSupported && OsType == NAL_OS_WINXP64) Format = NAL_DRIVER_FILE_WIN64;
  if (OsSupported && OsType == NAL_OS_WINXP64E) Format = NAL_DRIVER_FILE_WIN64E;
  std::string SystemDirectory = osl::GetSystemDirectory();
  int Length = std::snprintf(Path, PathSize, Format, SystemDirectory.c_str());
  if (Length < 0 || static_cast<u32>(Length) >= PathSize) Path[0] = '\0';
}

osl::Handle _NalCreateDriverService(osl::Handle Manager, const char* Path) {
  return osl::CreateService(Manager, naldrv::kServiceName, naldrv::kServiceDisplayName,
                            NAL_SERVICE_ALL_ACCESS, osl::kServiceKernelDriver,
                            osl::kServiceDemandStart, osl::kServiceErrorNormal, Path);
}

BOOLEAN _NalStartDriverService(osl::Handle Service) {
  return osl::StartService(Service) || osl::LastError() == NAL_ERROR_SERVICE_ALREADY_RUNNING
             ? TRUE
             : FALSE;
}

}  // namespace

// ---- Library start and end ----

NAL_STATUS NalInitializeOs() {
  osl::RestrictLibrarySearchToSystem();

  _NalClearTimerCallbackSlots();
  _NalClearAdapterHandleTable();
  Global_ProcessId = osl::GetCurrentProcessId();

  NAL_DEBUG_MASK Mask = 0;
  if (_NalGetDebugMaskFromEnvironment(&Mask, TRUE)) {
    NalSetDebugPrintMask(Mask);
    NalDebugPrint(NAL_DEBUG_OS, "Debug print enabled by system variable\n");
  }
  u32 RegistryMask = 0;
  if (!osl::RegReadDword(osl::RegRoot::kLocalMachine, "Software\\Velmar\\SDK", "DebugPrint",
                         &RegistryMask)) {
    RegistryMask = 0;
  }
  if (RegistryMask != 0) {
    NalSetDebugPrintMask(RegistryMask);
    NalDebugPrint(NAL_DEBUG_OS, "Debug print enabled by registry parameter\n");
  }

  if (_NalIsSystemUsingTranslatedResources()) {
    Global_UsesTranslatedResources = 1;
    NalDebugPrint(NAL_DEBUG_OS, "System uses translated resources\n");
  } else {
    Global_UsesTranslatedResources = 0;
    NalDebugPrint(NAL_DEBUG_OS, "System can use raw resources\n");
  }

  _NalClearDeviceIdOverrides();
  _NalClearPciExpConfigStore();

  NAL_STATUS Status = _NalCheckOperatingSystem(nullptr) ? _NalConnectToDriver() : NAL_INCORRECT_OS;
  const char* Message = nullptr;
  if (Status == NAL_CONNECTION_TO_DRIVER_FAILED) {
    Message = "\nUnable to load the driver. Please close all other applications and try again\n";
  } else if (Status == NAL_INCORRECT_OS) {
    Message = "\nThis program was built for a different version of Windows\n";
  } else if (Status == NAL_ACCESS_DENIED) {
    Message = "\nInsufficient privileges. Please run this program from the Administrator account\n";
  }
  if (Message != nullptr) {
    std::fputs(Message, stdout);
    std::fflush(stdout);
  }
  return Status;
}

NAL_STATUS NalExitOs() {
  _NalDisconnectFromDriver();
  return NAL_SUCCESS;
}

// ---- Kernel-driver channel ----

NAL_STATUS _NalConnectToDriver() {
  if (!_NalIsUserAdministrator()) return NAL_ACCESS_DENIED;
  InstallAndStartService();
  osl::Handle Device = osl::OpenDevice(naldrv::kDeviceName, osl::kAccessNone, osl::kShareRead);
  _NalSetDriverHandle(Device);
  return Device == osl::kInvalidHandle ? NAL_CONNECTION_TO_DRIVER_FAILED : NAL_SUCCESS;
}

NAL_STATUS _NalDisconnectFromDriver() {
  // Other users hold the driver: the device stays open, the service runs.
  if (_NalGetBqDriverReferenceCount() > 1) return NAL_DRIVER_HANDLE_INVALID;
  if (!osl::CloseHandle(_NalGetDriverHandle())) return NAL_DRIVER_HANDLE_INVALID;
  _NalStopAndDeleteDriverService();
  _NalSetDriverHandle(NAL_INVALID_DRIVER_HANDLE);
  return NAL_SUCCESS;
}

u32 _NalGetBqDriverReferenceCount() {
  return _NalDriverGetReferenceCount();
}

BOOLEAN NalIsBqDriverConnected() {
  return _NalIsDriverChannelOpen();
}

BOOLEAN NalIsBqDriverLoaded() {
  return TRUE;
}

NAL_STATUS NalGetBqDriverVersion(char* Buffer, u32 BufferSize) {
  if (Buffer == nullptr || BufferSize == 0) return NAL_INVALID_PARAMETER;
  u8 Version[4] = {0, 0, 0, 0};
  if (_NalDriverGetVersion(Version) != NAL_SUCCESS) return NAL_NOT_IMPLEMENTED;
  std::snprintf(Buffer, BufferSize, "%d.%d.%d.%d", Version[0], Version[1], Version[2], Version[3]);
  return NAL_SUCCESS;
}

// ---- Kernel-driver service ----

BOOLEAN InstallAndStartService() {
  NalDebugPrint(NAL_DEBUG_OS, "InstallAndStartService - Starting the service.\n");
  std::string SystemDirectory = osl::GetSystemDirectory();
  NalDebugPrint(NAL_DEBUG_OS, "System folder is %s\n", SystemDirectory.c_str());

  NAL_OS_TYPE OsType = NAL_OS_UNKNOWN;
  BOOLEAN OsSupported = _NalCheckOperatingSystem(&OsType);
  char Path[NAL_MAX_PATH];
  _NalFormatDriverFilePath(Path, sizeof(Path), OsSupported, OsType);
  if (OsSupported && OsType == NAL_OS_WINXP64) {
    NalDebugPrint(NAL_DEBUG_OS, "Loading Win64 driver\n");
  } else if (OsSupported && OsType == NAL_OS_WINXP64E) {
    NalDebugPrint(NAL_DEBUG_OS, "Loading Win64e driver\n");
  } else {
    NalDebugPrint(NAL_DEBUG_OS, "Loading Win32 driver\n");
  }
  NalDebugPrint(NAL_DEBUG_OS, "%s\n", Path);

  if (!_NalIsBqDriverFileVersionCorrect(Path)) {
    NalDebugPrint(NAL_DEBUG_OS, "Driver not found !!!\n");
    return FALSE;
  }

  osl::Handle Manager = osl::OpenServiceManager(NAL_SC_MANAGER_ALL_ACCESS);
  osl::Handle Service = _NalCreateDriverService(Manager, Path);
  if (Service == osl::kNullHandle) {
    NalDebugPrint(NAL_DEBUG_OS, "ServiceHandle is NULL - create failed %d\n", osl::LastError());
    Service = osl::OpenService(Manager, naldrv::kServiceName, NAL_SERVICE_ALL_ACCESS);
  }
  if (Service == osl::kNullHandle) {
    NalDebugPrint(NAL_DEBUG_OS, "ServiceHandle is still NULL - failing to start driver\n");
    if (Manager != osl::kNullHandle) osl::CloseServiceHandle(Manager);
    return FALSE;
  }

  BOOLEAN Running = FALSE;
  NalDebugPrint(NAL_DEBUG_OS, "Starting service\n");
  if (_NalStartDriverService(Service)) {
    NalDebugPrint(NAL_DEBUG_OS, "Service is running!\n");
    Running = TRUE;
  } else {
    // One retry from a fresh service.
    NalDebugPrint(NAL_DEBUG_OS, "Service failed to start: %d\n", osl::LastError());
    u32 State = 0;
    osl::ControlService(Service, osl::kServiceControlStop, &State);
    osl::DeleteService(Service);
    osl::CloseServiceHandle(Service);
    Service = _NalCreateDriverService(Manager, Path);
    if (Service == osl::kNullHandle) {
      NalDebugPrint(NAL_DEBUG_OS, "Couldnt create the service the 2nd time either\n");
      NalDebugPrint(NAL_DEBUG_OS, "ServiceHandle is NULL - create failed %d\n", osl::LastError());
    } else if (_NalStartDriverService(Service)) {
      NalDebugPrint(NAL_DEBUG_OS, "Service is re-running!\n");
      Running = TRUE;
    }
  }

  if (Service != osl::kNullHandle) osl::CloseServiceHandle(Service);
  if (Manager != osl::kNullHandle) osl::CloseServiceHandle(Manager);
  return Running;
}

void _NalStopAndDeleteDriverService() {
  osl::Handle Manager = osl::OpenServiceManager(NAL_SC_MANAGER_ALL_ACCESS);
  if (Manager == osl::kNullHandle) return;
  osl::Handle Service = osl::OpenService(Manager, naldrv::kServiceName, NAL_SERVICE_ALL_ACCESS);
  if (Service != osl::kNullHandle) {
    u32 State = 0;
    osl::ControlService(Service, osl::kServiceControlStop, &State);
    osl::DeleteService(Service);
    osl::CloseServiceHandle(Service);
  }
  osl::CloseServiceHandle(Manager);
}

// ---- Administrator checks ----

BOOLEAN _NalIsUserAdministrator() {
  return osl::IsTokenMemberOfAdministrators() ? TRUE : FALSE;
}

NAL_STATUS NalCheckAdministratorPrivileges() {
  osl::OsVersion Version = {};
  if (osl::GetOsVersion(&Version) && Version.platform == 1) return NAL_SUCCESS;

  osl::Handle Token = osl::OpenThreadToken();
  if ((Token == osl::kNullHandle || Token == osl::kInvalidHandle) &&
      osl::LastError() == osl::kErrNoToken) {
    Token = osl::OpenProcessToken();
  }
  if (Token == osl::kNullHandle || Token == osl::kInvalidHandle) return NAL_ACCESS_DENIED;

  NAL_STATUS Status = NAL_ACCESS_DENIED;
  u32 Needed = 0;
  osl::GetTokenGroups(Token, nullptr, 0, &Needed);
  std::unique_ptr<osl::TokenGroup[]> Groups(new (std::nothrow) osl::TokenGroup[Needed]);
  if (Groups == nullptr) {
    Status = NAL_RESOURCE_ALLOCATION_FAILED;
  } else if (osl::GetTokenGroups(Token, Groups.get(), Needed, &Needed)) {
    osl::Sid Administrators = osl::AdministratorsSid();
    for (u32 i = 0; i < Needed; i++) {
      const u32 Attributes = Groups[i].attributes;
      if (Groups[i].sid == Administrators && (Attributes & osl::kGroupEnabled) != 0 &&
          (Attributes & osl::kGroupDenyOnly) == 0) {
        Status = NAL_SUCCESS;
        break;
      }
    }
  }
  osl::CloseHandle(Token);
  return Status;
}

// ---- Driver file and version checks ----

BOOLEAN _NalGetBqDriverFilePath(char* Path, u32 PathSize) {
  NAL_OS_TYPE OsType = NAL_OS_UNKNOWN;
  BOOLEAN OsSupported = _NalCheckOperatingSystem(&OsType);
  _NalFormatDriverFilePath(Path, PathSize, OsSupported, OsType);
  return OsSupported;
}

BOOLEAN _NalIsBqDriverFileVersionCorrect(const char* Path) {
  osl::FileVersion Version = {};
  if (Path == nullptr || osl::GetFileVersionInfoSize(Path) == 0 ||
      !osl::GetFileVersion(Path, &Version)) {
    return FALSE;
  }
  const u32 Major = Version.ms >> 16;
  const u32 Minor = Version.ms & 0xFFFF;
  if (Major == NAL_BQ_DRIVER_MAJOR_VERSION && Minor == NAL_BQ_DRIVER_MINOR_VERSION) return TRUE;
  std::printf(
      "\nDriver Mismatch Error - please reinstall the driver.\nDriver version is v%d.%d.%d.%d - "
      "expected v%d.%d.%d.%d\n",
      Major, Minor, Version.ls >> 16, Version.ls & 0xFFFF, NAL_BQ_DRIVER_MAJOR_VERSION,
      NAL_BQ_DRIVER_MINOR_VERSION, NAL_BQ_DRIVER_BUILD_VERSION, NAL_BQ_DRIVER_REVISION_VERSION);
  std::fflush(stdout);
  return FALSE;
}

NAL_STATUS _NalGetBqDriverFileVersion(char* Version) {
  if (Version == nullptr) return NAL_INVALID_PARAMETER;
  char Path[NAL_MAX_PATH];
  if (!_NalGetBqDriverFilePath(Path, sizeof(Path))) {
    NalDebugPrint(NAL_DEBUG_OS, "Incorrect OS\n");
    return NAL_INITIALIZATION_FAILED;
  }
  if (osl::GetFileVersionInfoSize(Path) == 0) {
    NalDebugPrint(NAL_DEBUG_OS, "BQ driver not found\n");
    return NAL_INITIALIZATION_FAILED;
  }
  osl::FileVersion FileVersion = {};
  if (!osl::GetFileVersion(Path, &FileVersion)) {
    NalDebugPrint(NAL_DEBUG_OS, "Cannot get BQ driver info\n");
    return NAL_INITIALIZATION_FAILED;
  }
  std::snprintf(Version, 24, "%d.%d.%d.%d", FileVersion.ms >> 16, FileVersion.ms & 0xFFFF,
                FileVersion.ls >> 16, FileVersion.ls & 0xFFFF);
  return NAL_SUCCESS;
}

BOOLEAN _NalIsBqDriverVersionCorrect() {
  char Found[24];
  NAL_STATUS Status = _NalGetBqDriverFileVersion(Found);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_OS, "_NalIsBqDriverVersionCorrect: Cannot read driver version: 0x%x\n",
                  Status);
    return FALSE;
  }
  // The major and minor numbers must match (a text compare of "1.4" would
  // also pass 1.45).
  unsigned Major = 0;
  unsigned Minor = 0;
  if (std::sscanf(Found, "%u.%u", &Major, &Minor) == 2 && Major == NAL_BQ_DRIVER_MAJOR_VERSION &&
      Minor == NAL_BQ_DRIVER_MINOR_VERSION) {
    return TRUE;
  }
  char Required[24];
  std::snprintf(Required, sizeof(Required), "%d.%d", NAL_BQ_DRIVER_MAJOR_VERSION,
                NAL_BQ_DRIVER_MINOR_VERSION);
  NalDebugPrint(NAL_DEBUG_OS,
                "_NalIsBqDriverVersionCorrect: Version not correct - Required %s, Found %s\n",
                Required, Found);
  return FALSE;
}

BOOLEAN NalIsBqDriverInstalled() {
  char Path[NAL_MAX_PATH];
  if (!_NalGetBqDriverFilePath(Path, sizeof(Path))) {
    NalDebugPrint(NAL_DEBUG_OS, "Incorrect OS\n");
    return FALSE;
  }
  if (osl::GetFileVersionInfoSize(Path) != 0) return TRUE;
  NalDebugPrint(NAL_DEBUG_OS, "%s: BQ driver not found\n", "NalIsBqDriverInstalled");
  return FALSE;
}

// ---- Driver services of other platforms ----

NAL_STATUS _NalLoadBqDriver() {
  return _NalNotImplemented("_NalLoadBqDriver");
}
NAL_STATUS _NalUnloadBqDriver() {
  return _NalNotImplemented("_NalUnloadBqDriver");
}
NAL_STATUS _NalReloadBqDriver() {
  return _NalNotImplemented("_NalReloadBqDriver");
}
NAL_STATUS _NalConnectToBqDriver() {
  return _NalNotImplemented("_NalConnectToBqDriver");
}
NAL_STATUS _NalDisconnectFromBqDriver() {
  return _NalNotImplemented("_NalDisconnectFromBqDriver");
}
NAL_STATUS _NalPrintBqDriverLogs() {
  return _NalNotImplemented("_NalPrintBqDriverLogs");
}
NAL_STATUS _NalIncrementBqDriverReferenceCounter() {
  return _NalNotImplemented("_NalIncrementBqDriverReferenceCounter");
}
NAL_STATUS _NalDecrementBqDriverReferenceCounter() {
  return _NalNotImplemented("_NalDecrementBqDriverReferenceCounter");
}
