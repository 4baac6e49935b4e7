// The Fenra hardware record's set-up: the MAC type from the PCI identity,
// the device-ID sets the code tests, and the shared-code initialisation
// (port, PF id, emulation platform, NVM information).
#include <algorithm>
#include <iterator>

#include "fenra_hw.h"

namespace {

template <size_t N>
bool InSet(const u16 (&set)[N], u16 device_id) {
  return std::find(std::begin(set), std::end(set), device_id) != std::end(set);
}

constexpr u32 kPortNumberRegister = 0x1C0480;
constexpr u32 kPfIdRegister = 0x9C000;
constexpr u32 kFunctionRoutingRegister = 0xBE4A8;
constexpr u32 kAlternativeRouting = 0x10;

}  // namespace

bool fenra_is_emulation_device(u16 device_id) {
  return InSet(nalids::fenra::kEmulation, device_id);
}
bool fenra_is_long_timeout_device(u16 device_id) {
  return InSet(nalids::fenra::kLongTimeout, device_id);
}
bool fenra_is_clause22_phy_device(u16 device_id) {
  return device_id == nalids::fenra::kClause22Phy;
}
bool fenra_is_clause45_phy_device(u16 device_id) {
  return InSet(nalids::fenra::kClause45Phy, device_id);
}
bool fenra_is_copper_phy_pair_device(u16 device_id) {
  return InSet(nalids::fenra::kCopperPhyPair, device_id);
}

bool fenra_is_vf(struct fenra_hw* hw) {
  return hw->mac_type == FENRA_MAC_A_VF || hw->mac_type == FENRA_MAC_B_VF;
}

fenra_status fenra_set_mac_type(struct fenra_hw* hw) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering %s\n", __func__);
  fenra_status status = FENRA_SUCCESS;
  if (hw->vendor_id == nalids::kVendorId) {
    const unsigned type = nalids::FenraMacTypeOf(hw->device_id);
    hw->mac_type = type == 0 ? FENRA_MAC_GENERIC : static_cast<fenra_mac_type>(type);
  } else {
    status = FENRA_ERR_DEVICE_NOT_SUPPORTED;
  }
  NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: fenra_set_mac_type found mac: %d, returns: %d\n", __func__,
                static_cast<int>(hw->mac_type), status);
  return status;
}

fenra_status fenra_init_shared_code(struct fenra_hw* hw) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering %s\n", __func__);
  (void)fenra_set_mac_type(hw);
  if (hw->mac_type != FENRA_MAC_A && hw->mac_type != FENRA_MAC_B) {
    return FENRA_ERR_DEVICE_NOT_SUPPORTED;
  }
  hw->get_link_info = 1;
  hw->port = static_cast<u8>(fenra_rd32(hw, kPortNumberRegister) & 0x3);
  const u32 pf = fenra_rd32(hw, kPfIdRegister);
  hw->pf_id = (fenra_rd32(hw, kFunctionRoutingRegister) & kAlternativeRouting) != 0
                  ? static_cast<u8>(pf & 0xFF)
                  : static_cast<u8>(pf & 0x7);
  if (fenra_is_emulation_device(hw->device_id)) hw->emulation_platform = 1;
  return fenra_init_nvm(hw);
}
