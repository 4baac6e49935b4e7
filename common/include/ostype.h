// The running OS version and processor architecture, optionally overlaid
// with version values from the registry, and their OS-type number.
#pragma once

#include <cstdint>

struct TovOsVersionInfo {
  uint32_t dwOSVersionInfoSize;
  uint32_t dwMajorVersion;
  uint32_t dwMinorVersion;
  uint32_t dwBuildNumber;
  uint32_t dwPlatformId;
  wchar_t szCSDVersion[128];
  uint16_t wServicePackMajor;
  uint16_t wServicePackMinor;
  uint16_t wSuiteMask;
  uint8_t wProductType;  // 1 workstation, 2 domain controller, 3 server
  uint8_t wReserved;
};

struct TovSystemInfo {
  uint16_t wProcessorArchitecture;  // 9 x64, 6 Itanium
};

class COSType {
 public:
  explicit COSType(int useRegistryOverlay);
  virtual ~COSType() = default;

  // Reads the system's version again (never the overlay); true on success.
  bool GetOSVersion(uint32_t& major, uint32_t& minor);
  virtual int GetOSType();

  const TovOsVersionInfo& Version() const { return version_; }

 private:
  bool ReadOSVersion();
  void ReadOSVersionFromRegistry();

  TovOsVersionInfo version_{};
  bool has_native_system_info_ = false;
  TovSystemInfo system_info_{};
  int32_t version_read_ = 0;
};
