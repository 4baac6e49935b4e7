// The Fenra module's link modes: the NAL link-mode codes and the firmware's
// PHY types (a number in the link status; a 32-bit type mask and an 8-bit
// extended mask in the PHY abilities), translated both ways for the current
// mode, setting a mode, the supported modes and the physical layers.
#include "fenra_i.h"
#include "fenra_i_aq.h"
#include "fenra_i_link.h"
#include "fenra_phy.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalcodes.h"
#include "naldebug.h"

namespace {

constexpr NAL_DEBUG_MASK kLinkMask = 0x1000;
constexpr NAL_DEBUG_MASK kEveryMask = 0xFFFFFFFF;
constexpr u32 kFw6 = 0x60000;
constexpr u32 kMaxPhyType = 50;
constexpr u32 kMaxSupportedModes = 23;

// One link-mode code: its name, the link-status PHY type numbers, the
// abilities' type-mask bits, extended bits, and the configuration a set
// writes (type mask, extended mask).
struct LinkModeRow {
  NAL_LINK_MODE code;
  const char* name;
  u8 types[5];
  u8 type_count;
  u32 mask;      // abilities' PHY-type bits that list this code
  u8 ext_mask;   // abilities' extended bits that list this code
  u32 set_mask;  // the configuration NalSetLinkMode writes
  u8 set_ext;
};

// In the order the supported modes are listed and a set compares them.
constexpr LinkModeRow kModes[] = {
    {3, "SGMII", {0}, 1, 1u << 0, 0, 0x1, 0},
    {13, "KX 1gb", {1}, 1, 1u << 1, 0, 0x2, 0},
    {12, "KX4 10gb No AN", {2}, 1, 1u << 2, 0, 0x4, 0},
    {17, "KR 10gb Serial No Backplane AN", {3}, 1, 1u << 3, 0, 0x8, 0},
    {28, "KR4 40gb Serial No Backplane AN", {4}, 1, 1u << 4, 0, 0x10, 0},
    {6, "XAUI 10gb No AN", {5}, 1, 1u << 5, 0, 0x20, 0},
    {18, "XFI 10gb Serial No Backplane AN", {6}, 1, 1u << 6, 0, 0x40, 0},
    {16, "SFI 10gb Serial No Backplane AN", {7}, 1, 1u << 7, 0, 0x80, 0},
    {29, "XLAUI", {8}, 1, 1u << 8, 0, 0x100, 0},
    {30, "XLPPI", {9}, 1, 1u << 9, 0, 0x200, 0},
    {32, "CR4 40gb", {10, 24}, 2, 1u << 10 | 1u << 24, 0, 0x1000400, 0},
    {31, "CR1 10gb", {11, 22, 23}, 3, 1u << 11 | 1u << 22 | 1u << 23, 0, 0xC00800, 0},
    {2, "Copper", {17, 18, 19, 48, 49}, 5, 1u << 17 | 1u << 18 | 1u << 19, 0xC0, 0xE0000, 0xC0},
    {35, "SR 10gb", {20}, 1, 1u << 20, 0, 0x100000, 0},
    {33, "LR 10gb", {21}, 1, 1u << 21, 0, 0x200000, 0},
    {36, "SR4 40gb", {25}, 1, 1u << 25, 0, 0x2000000, 0},
    {34, "LR4 40gb", {26}, 1, 1u << 26, 0, 0x4000000, 0},
    {27, "KR2 20gb Serial No Backplane AN", {30}, 1, 1u << 30, 0, 0x40000000, 0},
    {37, "KR 25gb", {31}, 1, 0, 0x1, 0, 0x1},
    {38, "CR 25gb", {32}, 1, 0, 0x2, 0, 0x2},
    {39, "SR 25gb", {33}, 1, 0, 0x4, 0, 0x4},
    {40, "LR 25gb", {34}, 1, 0, 0x8, 0, 0x8},
    {41, "AOC 25gb", {35}, 1, 0, 0, 0, 0},
    {42, "ACC 25gb", {36}, 1, 0, 0, 0, 0},
};

// Physical-layer bits of the abilities' PHY-type bits (low word).
struct LayerRow {
  u8 bit;
  u32 layer;
};
constexpr LayerRow kLayers[] = {
    {0, 0x100000}, {1, 0x200},    {2, 0x80},     {3, 0x800},     {4, 0x4000},   {5, 0x1000},
    {6, 0x200000}, {7, 0x400000}, {8, 0x800000}, {9, 0x1000000}, {10, 0x8000}, {11, 0x10000},
    {17, 0x4},     {18, 0x2},     {19, 0x1},     {20, 0x40},     {21, 0x10},   {22, 0x8},
    {23, 0x10000}, {24, 0x8000},  {25, 0x20000}, {26, 0x40000},  {30, 0x80000}};
// Extended bits: 0-3 in the low word (bit 3, 25G LR, continues 0-2's
// sequence), 6 and 7 in the high word.
constexpr u64 kExtLayers[8] = {0x2000000, 0x4000000, 0x8000000, 0x10000000, 0, 0, 1ull << 32,
                               2ull << 32};

inline fenra_hw* Hw(NAL_ADAPTER_HANDLE Handle) {
  return static_cast<fenra_hw*>(_NalHandleToStructurePtr(Handle)->PrivateData);
}

NAL_LINK_MODE Register(const LinkModeRow& Row) { return NalMakeLinkModeCode(Row.code, Row.name); }

}  // namespace

NAL_LINK_MODE _NalFenraGetLinkMode(NAL_ADAPTER_HANDLE Handle) {
  NAL_LINK_MODE mode = NalMakeLinkModeCode(0, "Unknown");
  fenra_hw* hw = Hw(Handle);
  if (_NalFenraAcquireToolsAq(Handle, 1) != NAL_SUCCESS) return mode;
  const fenra_status status = fenra_aq_get_link_info(hw, true, nullptr, nullptr);
  (void)_NalFenraReleaseToolsAq(Handle);
  if (status != FENRA_SUCCESS || hw->link_info.phy_type >= kMaxPhyType) return mode;
  for (const LinkModeRow& row : kModes) {
    for (u8 i = 0; i < row.type_count; i++) {
      if (row.types[i] == hw->link_info.phy_type) return Register(row);
    }
  }
  return mode;
}

NAL_STATUS _NalFenraSetLinkMode(NAL_ADAPTER_HANDLE Handle, NAL_LINK_MODE Mode) {
  u32 mask = 0;
  u8 ext = 0;
  for (const LinkModeRow& row : kModes) {
    if (Register(row) == Mode) {
      mask = row.set_mask;
      ext = row.set_ext;
      break;
    }
  }
  fenra_hw* hw = Hw(Handle);
  if (hw->func_caps.flex10_enable) {
    NalDebugPrint(kEveryMask, "Speed & duplex settings are not available in current mode\n");
    return NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
  }
  fenra_aq_get_phy_abilities_resp abilities{};
  if (fenra_aq_get_phy_capabilities(hw, false, false, &abilities, nullptr) != FENRA_SUCCESS) {
    NalDebugPrint(kLinkMask, "ERROR: Failed to get PHY capabilities\n");
    return NAL_AQ_COMMAND_FAILED;
  }
  fenra_phy_config_record config{};
  config.link_speed = abilities.link_speed;
  if (NalGetMediaType(Handle) == 6) config.link_speed &= static_cast<u8>(~0x04);
  config.abilities = abilities.abilities | FENRA_AQ_PHY_FLAG_ATOMIC_LINK;
  u32 firmware = 0;
  if (NalGetMacType(Handle) == NAL_FENRAA &&
      _NalFenraGetLoopbackFirmwareVersion(Handle, &firmware) == NAL_SUCCESS && firmware >= kFw6) {
    config.abilities &= static_cast<u8>(~FENRA_AQ_PHY_FLAG_AN);
  }
  config.phy_type = mask;
  config.phy_type_ext = ext;
  config.eee_capability = abilities.eee_capability;
  config.eeer = abilities.eeer_val;
  config.low_power_ctrl = abilities.d3_lpan;
  config.fec_config = 0;
  if (fenra_aq_set_phy_config(hw, &config, nullptr) != FENRA_SUCCESS) {
    NalDebugPrint(kLinkMask, "ERROR: AQ set link settings failed\n");
    return NAL_AQ_COMMAND_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraGetSupportedLinkMode(NAL_ADAPTER_HANDLE Handle, u32* Modes, u32* Count) {
  if (Modes == nullptr || Count == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_STATUS tools = _NalFenraAcquireToolsAq(Handle, 1);
  if (tools != NAL_SUCCESS) return tools;
  fenra_aq_get_phy_abilities_resp abilities{};
  const fenra_status status =
      fenra_aq_get_phy_capabilities(Hw(Handle), false, true, &abilities, nullptr);
  (void)_NalFenraReleaseToolsAq(Handle);
  if (status != FENRA_SUCCESS) return NAL_AQ_COMMAND_FAILED;
  u32 count = 0;
  for (const LinkModeRow& row : kModes) {
    if (count >= kMaxSupportedModes) break;
    if ((abilities.phy_type & row.mask) || (abilities.phy_type_ext & row.ext_mask)) {
      Modes[count++] = Register(row);
    }
  }
  *Count = count;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraGetSupportedPhysicalLayer(NAL_ADAPTER_HANDLE Handle, u64* Layers) {
  if (Layers == nullptr) return NAL_INVALID_PARAMETER;
  *Layers = 0;
  fenra_hw* hw = Hw(Handle);
  if (NalGetMacType(Handle) == NAL_FENRAA && hw->emulation_platform) return NAL_NOT_IMPLEMENTED;
  const NAL_STATUS tools = _NalFenraAcquireToolsAq(Handle, 1);
  if (tools != NAL_SUCCESS) return tools;
  fenra_aq_get_phy_abilities_resp abilities{};
  NAL_STATUS result = NAL_SUCCESS;
  if (fenra_aq_get_phy_capabilities(hw, false, true, &abilities, nullptr) != FENRA_SUCCESS) {
    result = NAL_AQ_COMMAND_FAILED;
  } else {
    u64 layers = 0;
    for (const LayerRow& row : kLayers) {
      if (abilities.phy_type & (1u << row.bit)) layers |= row.layer;
    }
    for (u32 bit = 0; bit < 8; bit++) {
      if (abilities.phy_type_ext & (1u << bit)) layers |= kExtLayers[bit];
    }
    *Layers = layers;
  }
  (void)_NalFenraReleaseToolsAq(Handle);
  return result;
}

// The link-mode rows of the operations table (always).
NAL_FENRA_INSTALLER(_NalFenraInstallLinkModeOperations) {
  (void)Adapter;
  (void)State;
  Ops.GetLinkMode = _NalFenraGetLinkMode;
  Ops.SetLinkMode = _NalFenraSetLinkMode;
  Ops.GetSupportedLinkMode = _NalFenraGetSupportedLinkMode;
  Ops.GetSupportedPhysicalLayer = _NalFenraGetSupportedPhysicalLayer;
}
