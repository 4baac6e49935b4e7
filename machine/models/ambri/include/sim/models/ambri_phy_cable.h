// Which built-in cable test an Ambri board's PHY runs (phy_cable_test.h),
// by the PHY named in the board's description, its identifier and the
// board's hardware MAC type (nalids::AmbriMacTypeOf).
#pragma once

#include <cstdint>
#include <string_view>

#include "sim/models/phy_cable_test.h"

namespace sim::ambri {

// The AmbriPhyD identifier (an m88-layout PHY in the descriptions).
inline constexpr uint32_t kAmbriPhyDId = 0x7E570200;

// m88: the plain test on the PCI and PCI-X groups' boards (AmbriD to
// AmbriF) and AmbriK, else the paged one from AmbriAC on; AmbriPhyD by its
// identifier; the other copper PHYs from AmbriAC on run the paged test
// too; tarn below AmbriAC has no test here (its cable is measured by the capture).
CableTestKind CableTestKindOf(std::string_view phy, uint32_t phy_id, unsigned hw_mac_type);

}  // namespace sim::ambri
