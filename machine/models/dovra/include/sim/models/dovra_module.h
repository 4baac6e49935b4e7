// Pluggable modules for the Dovra cages: the identification EEPROM of an
// SFP+ module (SFF-8472: page 0xA0 and the diagnostics page 0xA2, whose
// bytes 110 and 118 hold the soft rate-select bits) or of a QSFP+ module
// (SFF-8436, page 0xA0 with its upper page at 128-255), built from the
// bytes the identification reads: identifier, compliance codes, cable
// technology, vendor OUI, cable compliance code; or raw bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sim::dovra {

inline constexpr uint32_t kOui407600 = 0x00407600;
inline constexpr uint32_t kOui176A00 = 0x00176A00;
inline constexpr uint32_t kOui906500 = 0x00906500;
inline constexpr uint32_t kOuiOther = 0x00112200;

struct ModuleImage {
  std::array<uint8_t, 256> a0{};
  std::array<uint8_t, 256> a2{};
  // The link speeds the module runs, in Mb/s (0: none named).
  uint32_t max_mbps = 10000;

  // SFP+ modules. oui is byte0 << 24 | byte1 << 16 | byte2 << 8.
  static ModuleImage PassiveCable(uint32_t oui = kOuiOther);
  static ModuleImage ActiveCable(uint32_t oui = kOuiOther, bool limiting = true);
  static ModuleImage Sr(uint32_t oui = kOuiOther);
  static ModuleImage Lr(uint32_t oui = kOuiOther);
  static ModuleImage Er(uint32_t oui = kOuiOther);
  static ModuleImage Base1000T(uint32_t oui = kOuiOther);
  static ModuleImage Sx(uint32_t oui = kOuiOther);
  static ModuleImage Lx(uint32_t oui = kOuiOther);
  static ModuleImage MultispeedSrSx(uint32_t oui = kOuiOther);
  static ModuleImage MultispeedLrLx(uint32_t oui = kOuiOther);
  // A module that is no SFP (identifier byte other than 3).
  static ModuleImage NotSfp();
  // QSFP+ modules.
  static ModuleImage QsfpPassiveCable();
  static ModuleImage QsfpActiveCable(bool legacy = false);  // legacy: without the 131 bit
  static ModuleImage QsfpSr(uint32_t oui = kOuiOther);
  static ModuleImage QsfpLr(uint32_t oui = kOuiOther);
  // By name, for machine descriptions: "passive", "active", "sr", "lr", "er",
  // "1000base-t", "sx", "lx", "sr-sx", "lr-lx", "qsfp-passive",
  // "qsfp-active", "qsfp-sr", "qsfp-lr"; false for another name.
  static bool ByName(const std::string& name, uint32_t oui, ModuleImage* image);
};

}  // namespace sim::dovra
