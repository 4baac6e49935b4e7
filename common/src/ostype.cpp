#include "ostype.h"

#include <cwchar>

#include "osl/system.h"
#include "tovcolib/tovregkey.h"

namespace {
constexpr uint16_t kArchX64 = 9;
constexpr uint16_t kArchItanium = 6;
}  // namespace

COSType::COSType(int useRegistryOverlay) {
  version_read_ = ReadOSVersion() ? 1 : 0;
  if (useRegistryOverlay) ReadOSVersionFromRegistry();
}

bool COSType::ReadOSVersion() {
  // The native processor architecture, not the one a 32-bit view reports.
  has_native_system_info_ = true;
  system_info_.wProcessorArchitecture =
      static_cast<uint16_t>(osl::GetNativeProcessorArchitecture());
  version_ = {};
  version_.dwOSVersionInfoSize = sizeof(version_);
  osl::OsVersion os;
  if (!osl::GetOsVersion(&os)) return false;
  version_.dwMajorVersion = os.major;
  version_.dwMinorVersion = os.minor;
  version_.dwBuildNumber = os.build;
  version_.dwPlatformId = os.platform;
  version_.wProductType = static_cast<uint8_t>(os.product_type);
  return true;
}

void COSType::ReadOSVersionFromRegistry() {
  CTovRegKey key;
  if (!key.Open(osl::RegRoot::kLocalMachine, L"SOFTWARE\\VELMAR\\NETWORK_SERVICES\\QORV")) return;
  auto number = [&key](const wchar_t* name) -> uint32_t {
    CTovString text;
    if (!key.GetValue(name, text)) return 0;
    return static_cast<uint32_t>(std::wcstoul(text.c_str(), nullptr, 10));
  };
  TovOsVersionInfo overlay{};
  overlay.dwMajorVersion = number(L"OSMajorVersion");
  overlay.dwMinorVersion = number(L"OSMinorVersion");
  overlay.dwBuildNumber = number(L"OSBuildNumber");
  overlay.dwPlatformId = number(L"OSPlatformID");
  overlay.wServicePackMajor = static_cast<uint16_t>(number(L"OSServicePackMajor"));
  overlay.wServicePackMinor = static_cast<uint16_t>(number(L"OSServicePackMinor"));
  overlay.wProductType = static_cast<uint8_t>(number(L"OSProductType"));
  CTovString csd;
  if (key.GetValue(L"OSCSDVersion", csd)) {
    std::wcsncpy(overlay.szCSDVersion, csd.c_str(), 127);
    overlay.szCSDVersion[127] = 0;
  }
  version_.dwMajorVersion = overlay.dwMajorVersion;
  version_.dwMinorVersion = overlay.dwMinorVersion;
  version_.dwBuildNumber = overlay.dwBuildNumber;
  version_.dwPlatformId = overlay.dwPlatformId;
  std::wmemcpy(version_.szCSDVersion, overlay.szCSDVersion, 128);
  version_.wServicePackMajor = overlay.wServicePackMajor;
  version_.wServicePackMinor = overlay.wServicePackMinor;
  version_.wProductType = overlay.wProductType;
}

bool COSType::GetOSVersion(uint32_t& major, uint32_t& minor) {
  bool ok = ReadOSVersion();
  major = version_.dwMajorVersion;
  minor = version_.dwMinorVersion;
  return ok;
}

int COSType::GetOSType() {
  if (!version_read_) return 0;
  const uint32_t major = version_.dwMajorVersion, minor = version_.dwMinorVersion;
  const uint32_t platform = version_.dwPlatformId;
  const uint8_t product = version_.wProductType;
  const bool x64 = has_native_system_info_ && system_info_.wProcessorArchitecture == kArchX64;
  const bool itanium =
      has_native_system_info_ && system_info_.wProcessorArchitecture == kArchItanium;
  const bool workstation = product == 1;
  const bool server = product == 2 || product == 3;
  auto pick = [&](int if_x64, int if_itanium, int other) {
    return x64 ? if_x64 : itanium ? if_itanium : other;
  };
  if (major == 5 && minor == 1) return platform == 2 ? 7 : 0;
  if (major == 5 && minor == 2 && platform == 2) {
    if (workstation) return pick(9, 8, 0);
    if (server) return pick(12, 11, 10);
    return 0;
  }
  if (major == 6 && minor == 0) {
    if (workstation) return x64 ? 14 : 13;
    if (server) return pick(16, 17, 15);
    return 0;
  }
  if (major == 6 && minor == 1) return workstation ? (x64 ? 19 : 18) : pick(20, 21, 0);
  if (major == 6 && minor == 2) return x64 ? (workstation ? 23 : 24) : 22;
  if (major == 6 && minor == 3) return x64 ? (workstation ? 26 : 27) : 25;
  if (major == 10 && minor == 0) return x64 ? (workstation ? 29 : 30) : 28;
  return 0;
}
