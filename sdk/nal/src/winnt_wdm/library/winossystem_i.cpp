// Operating-system information and the small system services: strings,
// formatting, files, environment, and the base-driver services that this
// layer does not implement.
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"
#include "osl/errors.h"
#include "osl/handle.h"
#include "osl/registry.h"
#include "osl/system.h"
#include "winos_i.h"

namespace {

constexpr u32 NAL_PLATFORM_WIN9X = 1;
constexpr u32 NAL_PLATFORM_WIN32_NT = 2;
constexpr u32 NAL_ARCHITECTURE_IA64 = 6;
constexpr u32 NAL_ARCHITECTURE_AMD64 = 9;
constexpr u32 NAL_ARCHITECTURE_IA32_ON_WIN64 = 10;

// The thread's token, else the process token; kNullHandle when neither opens.
osl::Handle _NalOpenCallerToken() {
  osl::Handle Token = osl::OpenThreadToken();
  if ((Token == osl::kNullHandle || Token == osl::kInvalidHandle) &&
      osl::LastError() == osl::kErrNoToken) {
    Token = osl::OpenProcessToken();
  }
  return Token == osl::kInvalidHandle ? osl::kNullHandle : Token;
}

}  // namespace

// ---- Operating-system information ----

BOOLEAN _NalCheckOperatingSystem(NAL_OS_TYPE* OsType) {
  osl::OsVersion Version = {};
  if (!osl::GetOsVersion(&Version)) {
    NalDebugPrint(NAL_DEBUG_OS, "Cannot get OS Version. Error code: %d\n", osl::LastError());
    return FALSE;
  }
  NalDebugPrint(NAL_DEBUG_OS, "OsVersionInfo: %d, Minor: %d, Platform %d, WIN32_NT: %d\n",
                Version.major, Version.minor, Version.platform, NAL_PLATFORM_WIN32_NT);
  const u32 Architecture = osl::GetProcessorArchitecture();

  NAL_OS_TYPE Type = NAL_OS_UNKNOWN;
  BOOLEAN Supported = FALSE;
  if (Version.platform == NAL_PLATFORM_WIN9X) {
    Type = NAL_OS_WIN9X;
  } else if (Version.platform == NAL_PLATFORM_WIN32_NT) {
    if ((Version.major == 5 && Version.minor > 0) || Version.major >= 6) {
      if (Architecture == NAL_ARCHITECTURE_IA64) {
        NalDebugPrint(NAL_DEBUG_OS, "64 bit Windows Detected\n");
        Type = NAL_OS_WINXP64;
      } else if (Architecture == NAL_ARCHITECTURE_AMD64 ||
                 Architecture == NAL_ARCHITECTURE_IA32_ON_WIN64) {
        NalDebugPrint(NAL_DEBUG_OS, "x86-64 processor on 64-bit Windows Detected\n");
        Type = NAL_OS_WINXP64E;
      } else {
        NalDebugPrint(NAL_DEBUG_OS, "32 bit Windows Detected\n");
        Type = NAL_OS_WINXP32;
        Supported = TRUE;
      }
    } else if (Version.major != 4) {
      Type = NAL_OS_WIN2K;
      Supported = TRUE;
    } else {
      Type = NAL_OS_WINNT4;
    }
  }
  if (OsType != nullptr) *OsType = Type;
  return Supported;
}

const char* NalGetOsTypeName(NAL_OS_TYPE OsType) {
  static const char* const Names[] = {
      "Unknown",         "DOS            ", "EFI32          ", "EFI64          ", "LINUX32        ",
      "WIN3XX         ", "WIN9X          ", "OS2            ", "WINNT4         ", "WIN2K          ",
      "WINXP32        ", "WINXP64        ", "WINXP64E       ", "LINUX64        ", "FREEBSD32      ",
      "FREEBSD64e     ", "LINUX64E       ", "ESXI32         ", "ESXI64E        ", "NWS            ",
      "EFI64E         ", "LINUXPPC       ", "LINUXPPC64     ", "COUNT          ", "SOLARIS_X86    ",
      "SOLARIS_64E    ", "SOLARIS_SPARC32", "SOLARIS_SPARC64",
  };
  return OsType < sizeof(Names) / sizeof(Names[0]) ? Names[OsType] : Names[0];
}

u32 NalGetLogicalCpuCount() {
  u32 Length = 0;
  if (!osl::GetLogicalProcessorInformation(nullptr, &Length) &&
      osl::LastError() != osl::kErrInsufficientBuffer) {
    NalDebugPrint(NAL_DEBUG_OS,
                  "NalGetLogicalCpuCount: Error, unknown error when execute "
                  "GetLogicalProcessorInformation function: %lu\n",
                  static_cast<unsigned long>(osl::LastError()));
    return 1;
  }
  if (Length == 0) {
    NalDebugPrint(NAL_DEBUG_OS,
                  "NalGetLogicalCpuCount: Error, buffer length returned by the function is 0!\n");
    return 1;
  }
  auto* Information =
      static_cast<osl::ProcessorInfo*>(NalAllocateMemory(Length, __FILE__, __LINE__));
  if (Information == nullptr) {
    NalDebugPrint(NAL_DEBUG_OS, "NalGetLogicalCpuCount: Error, cannot allocate memory!\n");
    return 1;
  }
  if (!osl::GetLogicalProcessorInformation(Information, &Length)) {
    NalDebugPrint(NAL_DEBUG_OS,
                  "NalGetLogicalCpuCount: Error, unknown error when execute "
                  "GetLogicalProcessorInformation function: %lu\n",
                  static_cast<unsigned long>(osl::LastError()));
    NalFreeMemory(Information, __FILE__, __LINE__);
    return 1;
  }
  u32 Count = 0;
  for (u32 i = 0; i < Length / sizeof(osl::ProcessorInfo); i++) {
    if (Information[i].relationship == 0) Count += std::popcount(Information[i].processor_mask);
  }
  NalFreeMemory(Information, __FILE__, __LINE__);
  return Count;
}

BOOLEAN NalIsNanoServer() {
  u32 Value = 0;
  return osl::RegReadDword(osl::RegRoot::kLocalMachine,
                           "Software\\Microsoft\\Windows NT\\CurrentVersion\\Server\\ServerLevels",
                           "NanoServer", &Value) &&
                 Value == 1
             ? TRUE
             : FALSE;
}

u64 NalGetTotalPhysicalMemory() {
  return osl::GetTotalPhysicalMemory();
}

u32 NalRebootSystem() {
  osl::OsVersion Version = {};
  const bool Win9x = osl::GetOsVersion(&Version) && Version.platform == NAL_PLATFORM_WIN9X;
  if (!Win9x) {
    osl::Handle Token = _NalOpenCallerToken();
    if (Token != osl::kNullHandle) {
      osl::EnablePrivilege(Token, "SeShutdownPrivilege");
      osl::CloseHandle(Token);
    }
  }
  return osl::RequestSystemRestart();
}

int NalClearScreen() {
  return osl::RunCommandInterpreter("cls");
}

// ---- Strings and formatting ----

char* NalStringCopySafe(char* Destination, u32 DestinationSize, const char* Source, u32 Count) {
  if (Destination == nullptr || Source == nullptr || DestinationSize == 0 || Count == 0) {
    return nullptr;
  }
  if (DestinationSize <= Count) Count = DestinationSize - 1;
  const size_t Length = strnlen(Source, Count);
  std::memcpy(Destination, Source, Length);
  Destination[Length] = '\0';
  return Destination;
}

char* NalStringConcatenateSafe(char* Destination, u32 DestinationSize, const char* Source,
                               u32 Count) {
  if (Destination == nullptr || Source == nullptr || DestinationSize == 0 || Count == 0) {
    return nullptr;
  }
  const size_t Existing = strnlen(Destination, DestinationSize);
  const size_t Appended = strnlen(Source, Count);
  if (Existing + Appended + 1 > DestinationSize) {
    Destination[0] = '\0';
    return nullptr;
  }
  std::memcpy(Destination + Existing, Source, Appended);
  Destination[Existing + Appended] = '\0';
  return Destination;
}

int NalPrintStringFormatted(char* Buffer, u32 Size, const char* Format, ...) {
  if (Buffer == nullptr || Format == nullptr || Size == 0) return -1;
  va_list Arguments;
  va_start(Arguments, Format);
  int Written = NalPrintStringFormattedVaList(Buffer, Size, Format, Arguments);
  va_end(Arguments);
  return Written;
}

int NalPrintStringFormattedVaList(char* Buffer, u32 Size, const char* Format, va_list Arguments) {
  if (Buffer == nullptr || Format == nullptr || Size == 0) return -1;
  int Written = std::vsnprintf(Buffer, Size, Format, Arguments);
  if (Written < 0) {
    Buffer[0] = '\0';
    return -1;
  }
  return static_cast<u32>(Written) < Size ? Written : -1;
}

int NalScanString(const char* Text, const char* Format, ...) {
  if (Text == nullptr || Format == nullptr) return -1;
  va_list Arguments;
  va_start(Arguments, Format);
  int Fields = std::vsscanf(Text, Format, Arguments);
  va_end(Arguments);
  return Fields;
}

char* NalStringTokenize(char* Text, const char* Delimiters) {
  static char* Context = nullptr;
  if (Text == nullptr && Context == nullptr) return nullptr;
  return strtok_r(Text, Delimiters, &Context);
}

// ---- Files and environment ----

NAL_FILE NalOpenFile(const char* Path, const char* Mode) {
  if (Path == nullptr || Mode == nullptr) return nullptr;
  return std::fopen(Path, Mode);
}

int NalScanFile(NAL_FILE File, const char* Format, ...) {
  if (File == nullptr || Format == nullptr) return 0;
  va_list Arguments;
  va_start(Arguments, Format);
  int Fields = std::vfscanf(File, Format, Arguments);
  va_end(Arguments);
  return Fields;
}

void NalCloseFile(NAL_FILE File) {
  if (File != nullptr) std::fclose(File);
}

char* NalGetEnvironmentVariable(const char* Name, char* Buffer, u32 BufferSize) {
  static char Value[32767];
  std::string Text;
  if (Name == nullptr || !osl::GetEnv(Name, &Text) || Text.empty() ||
      Text.size() >= sizeof(Value)) {
    return nullptr;
  }
  std::memcpy(Value, Text.c_str(), Text.size() + 1);
  if (Buffer != nullptr && BufferSize > Text.size()) {
    NalStringCopySafe(Buffer, BufferSize, Value, static_cast<u32>(Text.size()));
  }
  return Value;
}

// ---- Small helpers ----

u32 NalReverseBits(u32 Value, u32 BitCount) {
  u32 Result = 0;
  for (u32 i = 0; i < BitCount && i < 32; i++) {
    const u32 Target = BitCount - 1 - i;
    if ((Value >> i & 1) != 0 && Target < 32) Result |= 1u << Target;
  }
  return Result;
}

const char* NalGetBuildYear() {
  // The build date reads like "Apr  7 2020".
  static char Year[5];
  std::memcpy(Year, &__DATE__[7], 4);
  Year[4] = '\0';
  return Year;
}

u64 _NalGetRsdpAddressOs() {
  return 0;
}

void _NalHandleMissingDriverOs() {}

void _NalResetFlashAccessOs() {}

// ---- Base-driver services ----

NAL_STATUS NalGetBaseDriverVersionById(u32, char*, u32) {
  return _NalNotImplemented(__func__);
}

NAL_STATUS NalGetBaseDriverVersion(NAL_ADAPTER_HANDLE, char*, u32) {
  return _NalNotImplemented(__func__);
}

NAL_STATUS NalGetBaseDriverVersionByLocation(NAL_DEVICE_LOCATION, char*, u32) {
  return _NalNotImplemented(__func__);
}

NAL_STATUS NalGetBaseDriverCapabilities(NAL_ADAPTER_HANDLE, u32*) {
  return _NalNotImplemented(__func__);
}

BOOLEAN _NalIsBaseDriverAvailable(NAL_ADAPTER_HANDLE) {
  _NalNotImplemented(__func__);
  return FALSE;
}

BOOLEAN _NalIsBaseDriverStopped(NAL_ADAPTER_HANDLE) {
  _NalNotImplemented(__func__);
  return FALSE;
}

NAL_STATUS _NalConnectToBaseDriver(NAL_ADAPTER_HANDLE) {
  return _NalNotImplemented(__func__);
}

NAL_STATUS _NalDisconnectFromBaseDriver(NAL_ADAPTER_HANDLE) {
  return _NalNotImplemented(__func__);
}

NAL_STATUS _NalStartBaseDriver(NAL_ADAPTER_HANDLE) {
  return _NalNotImplemented(__func__);
}

NAL_STATUS _NalStopBaseDriver(NAL_ADAPTER_HANDLE) {
  return _NalNotImplemented(__func__);
}

NAL_STATUS _NalBaseDriverReadEeprom16(NAL_ADAPTER_HANDLE, u32, u16*) {
  return _NalNotImplemented(__func__);
}

NAL_STATUS _NalBaseDriverWriteEeprom16(NAL_ADAPTER_HANDLE, u32, u32, u16) {
  return _NalNotImplemented(__func__);
}

NAL_STATUS _NalBaseDriverReadFlash(NAL_ADAPTER_HANDLE, u8, u32, u8*, u32) {
  return _NalNotImplemented(__func__);
}

NAL_STATUS _NalBaseDriverReadFlashEx(NAL_ADAPTER_HANDLE, u32, u32, u32, u8*, u32) {
  return _NalNotImplemented(__func__);
}

NAL_STATUS _NalBaseDriverWriteFlash(NAL_ADAPTER_HANDLE, u32, u32, u8, u32, u8*, u32) {
  return _NalNotImplemented(__func__);
}

NAL_STATUS _NalBaseDriverEraseFlashModule(NAL_ADAPTER_HANDLE, u8, u32) {
  return _NalNotImplemented(__func__);
}

NAL_STATUS _NalBaseDriverSendCommand(NAL_ADAPTER_HANDLE, u32, u8*, u32) {
  return _NalNotImplemented(__func__);
}

NAL_STATUS _NalBaseDriverReceiveDescriptor(NAL_ADAPTER_HANDLE, u32, u8*, u32) {
  return _NalNotImplemented(__func__);
}

NAL_STATUS NalInitializeBqDriverMode() {
  return _NalNotImplemented(__func__);
}

NAL_STATUS NalInitializeDriverlessMode() {
  return _NalNotImplemented(__func__);
}
