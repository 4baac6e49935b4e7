/*
 * Maps a PHY's driver name, its identifier and the hardware MAC type to the kind of cable test to
 * model, with the identifier checked first, then the MAC type, then the name.
 */
#include "sim/models/ambri_phy_cable.h"

namespace sim::ambri {
namespace {

// Hardware MAC types (nalids::AmbriMacTypeOf).
constexpr unsigned kAmbriD = 4;
constexpr unsigned kAmbriF2 = 8;
constexpr unsigned kAmbriK = 15;
constexpr unsigned kAmbriAC = 33;
constexpr unsigned kAmbriAF = 36;

}  // namespace

CableTestKind CableTestKindOf(std::string_view phy, uint32_t phy_id, unsigned hw_mac_type) {
  // The low four bits are dropped, so sixteen neighbouring identifiers match here whatever the
  // name says.
  if ((phy_id & ~0xFu) == kAmbriPhyDId) return CableTestKind::kAmbriPhyD;
  // Types 33 to 36 decide before the name is looked at, so "tarn" on type 34 yields kM88Paged, not
  // kNone.
  const bool paged_group = hw_mac_type >= kAmbriAC && hw_mac_type <= kAmbriAF;
  if (paged_group) return CableTestKind::kM88Paged;
  if (phy == "tarn" || phy == "tarn3") return CableTestKind::kNone;
  if (phy == "m88") {
    const bool plain_group =
        (hw_mac_type >= kAmbriD && hw_mac_type <= kAmbriF2) || hw_mac_type == kAmbriK;
    return plain_group ? CableTestKind::kM88Plain : CableTestKind::kNone;
  }
  if (phy == "wex") return CableTestKind::kWex;
  if (phy == "orla") return CableTestKind::kOrla;
  if (phy == "ambriphyb") return CableTestKind::kAmbriPhyB;
  if (phy == "ambriphyg") return CableTestKind::kAmbriPhyG;
  if (phy == "ambriphya" || phy == "ambriphyc") return CableTestKind::kDnLsi;
  return CableTestKind::kNone;
}

}  // namespace sim::ambri
