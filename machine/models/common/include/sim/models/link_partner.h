// The far end of a port's link, for the family device models: a copper
// partner's speeds and pause abilities and whether it autonegotiates, a
// backplane partner's KX4, KX and KR abilities, or a loopback plug (the far
// end is the port itself, so it meets the port's own advertisement).
// Abilities use one mask: bit 0 10 half, 1 10 full, 2 100 half, 3 100 full,
// 4 1000 half, 5 1000 full, 6 5000 full, 7 2500 full, 8 10G full; the
// backplane bits 9 1000BASE-KX, 10 10GBASE-KX4, 11 10GBASE-KR.
#pragma once

#include <cstdint>

namespace sim {

inline constexpr uint16_t kAbility10Half = 0x001;
inline constexpr uint16_t kAbility10Full = 0x002;
inline constexpr uint16_t kAbility100Half = 0x004;
inline constexpr uint16_t kAbility100Full = 0x008;
inline constexpr uint16_t kAbility1000Half = 0x010;
inline constexpr uint16_t kAbility1000Full = 0x020;
inline constexpr uint16_t kAbility5000Full = 0x040;
inline constexpr uint16_t kAbility2500Full = 0x080;
inline constexpr uint16_t kAbility10GFull = 0x100;
inline constexpr uint16_t kAbilityKx = 0x200;
inline constexpr uint16_t kAbilityKx4 = 0x400;
inline constexpr uint16_t kAbilityKr = 0x800;
inline constexpr uint16_t kAbilityAll = 0xBF;  // the copper modes up to 2500 full

struct LinkPartner {
  bool connected = true;
  bool autoneg = true;
  uint16_t abilities =
      kAbility10Half | kAbility10Full | kAbility100Half | kAbility100Full | kAbility1000Full;
  bool pause = true;
  bool asym_pause = false;
  bool loopback_plug = false;  // the far end is this PHY: abilities as advertised
  uint16_t eee = 0;            // EEE abilities: 0x2 100 Mb/s, 0x4 1000 Mb/s
};

}  // namespace sim
