// The Harro module's link operations. The firmware owns the PHY; the
// module turns the library's link vocabulary (speed/duplex masks, link-mode
// codes, FEC and loopback modes) into the firmware's PHY types and PHY
// configuration and back, through the hardware code's PHY-abilities,
// set-PHY-configuration, link-information and restart commands.
#include "harro_i_link.h"
#include "harro_i_aq.h"

#include <cstring>

#include "harro_common.h"
#include "harro_controlq.h"
#include "harro_i.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kLinkMask = 0x1000;
constexpr NAL_DEBUG_MASK kErrorMask = 0x2000;
constexpr NAL_DEBUG_MASK kEntryMask = 0x10000;
constexpr NAL_DEBUG_MASK kEveryMask = 0xFFFFFFFF;

constexpr u8 kReportRaw = HARRO_AQC_REPORT_RAW;            // 0: what the PHY can do
constexpr u8 kReportTopology = HARRO_AQC_REPORT_TOPO_CAP;  // 2: with the media fitted
constexpr u8 kReportConfig = HARRO_AQC_REPORT_SW_CFG;      // 4: the active configuration

constexpr u8 kConfigLinkEnable = 0x08;      // capability bit 3
constexpr u8 kConfigAutoLinkUpdate = 0x20;  // capability bit 5
constexpr u8 kConfigFecAuto = 0x80;         // capability bit 7
constexpr u8 kFecClearRequests = 0xE1;      // FEC option bits 1-4 cleared
constexpr u8 kFecKrRequest = 0x02 | 0x08;   // bits 1 and 3
constexpr u8 kFecRsRequest = 0x04 | 0x10;   // bits 2 and 4
constexpr u8 kLenientOverrideBit = 0x08;    // link default override option bit 3

constexpr u32 kFecNone = 1, kFecAuto = 2, kFecKr = 4, kFecRs = 8;

constexpr u32 kLinkUpdateTries = 20;
constexpr u32 kLinkUpdateDelayMs = 100;
constexpr u32 kEventBufferSize = 4096;
constexpr u16 kOpLinkStatusEvent = 0x0607;

// The PHY-type groups, by NAL speed bit (the same in both directions).
struct SpeedGroup {
  u32 speed;
  u8 low_first, low_last;    // phy_type_low bits (first > last: none)
  u8 high_first, high_last;  // phy_type_high bits
};
constexpr SpeedGroup kGroups[] = {
    {NAL_SPEED_DUPLEX_100_FULL, 0, 1, 1, 0},    {NAL_SPEED_DUPLEX_1000_FULL, 2, 6, 1, 0},
    {NAL_SPEED_DUPLEX_2500_FULL, 7, 9, 1, 0},   {NAL_SPEED_DUPLEX_5G_FULL, 10, 11, 1, 0},
    {NAL_SPEED_DUPLEX_10G_FULL, 12, 18, 1, 0},  {NAL_SPEED_DUPLEX_25G_FULL, 19, 29, 1, 0},
    {NAL_SPEED_DUPLEX_40G_FULL, 30, 35, 1, 0},  {NAL_SPEED_DUPLEX_50G_FULL, 36, 50, 1, 0},
    {NAL_SPEED_DUPLEX_100G_FULL, 51, 63, 0, 4},
};

constexpr u64 BitRange(u8 first, u8 last) {
  if (first > last) return 0;
  const u64 upper = last == 63 ? ~u64{0} : (u64{1} << (last + 1)) - 1;
  return upper & ~((u64{1} << first) - 1);
}

// The link-mode codes of single PHY types; code 0 where the table has none.
struct ModeName {
  NAL_LINK_MODE code;
  const char* name;
};
constexpr ModeName kUnknown = {0, "Unknown"};
constexpr ModeName kCopper = {2, "Copper"}, kSgmii = {3, "SGMII"};
// clang-format off
constexpr ModeName kLowModes[64] = {
    kCopper, kSgmii, kCopper, kCopper, kCopper, {13, "KX 1gb"}, kSgmii, kCopper,  // 0-7
    {62, "2500BASE-X"}, {26, "2500BASE-KX"}, {64, "Copper 5gb"}, {63, "KR 5gb"},  // 8-11
    kCopper, {16, "SFI 10gb Serial No Backplane AN"}, {35, "SR 10gb"},            // 12-14
    {33, "LR 10gb"}, {17, "KR 10gb Serial No Backplane AN"},                      // 15-16
    {58, "AOC/ACC 10gb"}, {59, "C2C 10gb"}, kCopper, {38, "CR 25gb"}, kUnknown,   // 17-21
    {38, "CR 25gb"}, {39, "SR 25gb"}, {40, "LR 25gb"}, {37, "KR 25gb"}, kUnknown,  // 22-26
    {37, "KR 25gb"}, {60, "AOC/ACC 25gb"}, {61, "C2C 25gb"}, {32, "CR4 40gb"},     // 27-30
    {36, "SR4 40gb"}, {34, "LR4 40gb"}, {28, "KR4 40gb Serial No Backplane AN"},   // 31-33
    {29, "XLAUI"}, {29, "XLAUI"}, {43, "CR2 50gb"}, kUnknown, kUnknown,            // 34-38
    {44, "KR2 50gb"}, kUnknown, kUnknown, kUnknown, kUnknown, {45, "CP 50gb"},     // 39-44
    {46, "SR 50gb"}, kUnknown, {47, "LR 50gb"}, kUnknown, kUnknown, kUnknown,      // 45-50
    {48, "CR4 100gb"}, {49, "SR4 100gb"}, {50, "LR4 100gb"}, {51, "KR4 100gb"},    // 51-54
    {52, "AOC/ACC 100gb"}, {53, "100gb Backplane"}, kUnknown, kUnknown, kUnknown,  // 55-59
    kUnknown, {54, "CP2 100gb"}, {55, "SR2 100gb"}, {56, "DR 100gb"},              // 60-63
};
constexpr ModeName kHighModes[5] = {
    {57, "KR2 100gb"}, {52, "AOC/ACC 100gb"}, {53, "100gb Backplane"},
    {52, "AOC/ACC 100gb"}, {53, "100gb Backplane"},
};
// clang-format on

u64 Le64(const u8* b) {
  u64 v = 0;
  for (int i = 7; i >= 0; i--) v = v << 8 | b[i];
  return v;
}
u16 Le16(const u8* b) {
  return static_cast<u16>(b[0] | b[1] << 8);
}

bool OneBit(u64 v) {
  return v != 0 && (v & (v - 1)) == 0;
}
int BitIndex(u64 v) {
  return __builtin_ctzll(v);
}

harro_hw* Hw(NAL_ADAPTER_HANDLE Handle) {
  return _NalIsHandleValid(Handle) ? _NalHarroGetHw(Handle) : nullptr;
}
harro_port_info* Port(harro_hw* hw) {
  return hw != nullptr ? hw->port_info : nullptr;
}

const char* StatusText(harro_status status) {
  return harro_status_text(status);
}

bool InRecoveryMode(NAL_ADAPTER_HANDLE Handle) {
  return _NalHarroIsInRecoveryMode(Handle);
}

NAL_STATUS AcquireTools(NAL_ADAPTER_HANDLE Handle) {
  return _NalHarroAcquireToolsAq(Handle);
}
void ReleaseTools(NAL_ADAPTER_HANDLE Handle) {
  (void)_NalHarroReleaseToolsAq(Handle);
}

// The PHY configuration taken from an abilities answer, unchanged.
harro_aqc_set_phy_cfg_data ConfigFrom(const harro_aqc_get_phy_caps_data& caps) {
  harro_aqc_set_phy_cfg_data cfg = {};
  cfg.phy_type_low = Le64(caps.raw + HARRO_PHY_CAPS_TYPE_LOW);
  cfg.phy_type_high = Le64(caps.raw + HARRO_PHY_CAPS_TYPE_HIGH);
  cfg.caps = caps.raw[HARRO_PHY_CAPS_CAPS];
  cfg.low_power_ctrl_an = caps.raw[HARRO_PHY_CAPS_LOW_POWER];
  cfg.eee_cap = Le16(caps.raw + HARRO_PHY_CAPS_EEE_CAP);
  cfg.eeer_value = Le16(caps.raw + HARRO_PHY_CAPS_EEER);
  cfg.link_fec_opt = caps.raw[HARRO_PHY_CAPS_FEC];
  cfg.module_compliance_enforcement = caps.raw[HARRO_PHY_CAPS_EXTENDED];
  return cfg;
}

void PrintLinkStatus(const harro_link_status& li) {
  NalDebugPrint(kLinkMask, "Current SC link status: .\n");
  NalDebugPrint(kLinkMask,
                "\tphy_type_low: 0x%llx\n\tphy_type_high: 0x%llx\n\ttopo_media_conflict: "
                "0x%hhx\n\tmax_frame_size: 0x%hx\n\tlink_speed: 0x%hx\n\treq_speeds: 0x%hx \n",
                static_cast<unsigned long long>(li.phy_type_low),
                static_cast<unsigned long long>(li.phy_type_high), li.topo_media_conflict,
                li.max_frame_size, li.link_speed, static_cast<unsigned short>(0));
  NalDebugPrint(kLinkMask,
                "\tlse_ena: 0x%hhx\n\tlink_info: 0x%hhx\n\tan_info: 0x%hhx\n\text_info: "
                "0x%hhx\n\tfec_info: 0x%hhx\n\tpacing: 0x%hhx \n",
                li.lse_ena, li.link_info, li.an_info, li.ext_info, li.link_cfg, li.pacing);
}

void PrintAbilities(const harro_aqc_get_phy_caps_data& caps) {
  NalDebugPrint(kLinkMask, "Returned Phy Abilities:\n");
  NalDebugPrint(kLinkMask, "\tphy_type_low: 0x%llx\n",
                static_cast<unsigned long long>(Le64(caps.raw + HARRO_PHY_CAPS_TYPE_LOW)));
  NalDebugPrint(kLinkMask, "\tphy_type_high: 0x%llx\n",
                static_cast<unsigned long long>(Le64(caps.raw + HARRO_PHY_CAPS_TYPE_HIGH)));
  NalDebugPrint(kLinkMask, "\tcaps: 0x%hhx\n", caps.raw[HARRO_PHY_CAPS_CAPS]);
  NalDebugPrint(kLinkMask, "\teee_cap: 0x%hx\n", Le16(caps.raw + HARRO_PHY_CAPS_EEE_CAP));
  NalDebugPrint(kLinkMask, "\teeer_value: 0x%hx\n", Le16(caps.raw + HARRO_PHY_CAPS_EEER));
  NalDebugPrint(kLinkMask, "\tlink_fec_options: 0x%hhx\n", caps.raw[HARRO_PHY_CAPS_FEC]);
  NalDebugPrint(kLinkMask, "\tlow_power_ctrl: 0x%hhx\n", caps.raw[HARRO_PHY_CAPS_LOW_POWER]);
  NalDebugPrint(kLinkMask, "\tqualified_module_count: %d\n",
                caps.raw[HARRO_PHY_CAPS_QUALIFIED_COUNT]);
}

harro_status Abilities(harro_port_info* pi, u8 report_mode, harro_aqc_get_phy_caps_data* caps) {
  std::memset(caps, 0, sizeof(*caps));
  return harro_aq_get_phy_capabilities(pi, false, report_mode, caps, nullptr);
}

}  // namespace

// ---- Tables ----

u32 _NalHarroSpeedOfPhyTypes(u64 PhyTypeLow, u64 PhyTypeHigh) {
  u32 speeds = 0;
  for (const SpeedGroup& g : kGroups) {
    if ((PhyTypeLow & BitRange(g.low_first, g.low_last)) != 0 ||
        (PhyTypeHigh & BitRange(g.high_first, g.high_last)) != 0) {
      speeds |= g.speed;
    }
  }
  return speeds;
}

void _NalHarroPhyTypesOfSpeeds(u32 SpeedMask, u64* PhyTypeLow, u64* PhyTypeHigh) {
  u64 low = 0, high = 0;
  for (const SpeedGroup& g : kGroups) {
    u32 bits = g.speed;
    if (g.speed == NAL_SPEED_DUPLEX_100_FULL) bits |= NAL_SPEED_DUPLEX_100_HALF;
    if ((SpeedMask & bits) == 0) continue;
    low |= BitRange(g.low_first, g.low_last);
    high |= BitRange(g.high_first, g.high_last);
  }
  *PhyTypeLow = low;
  *PhyTypeHigh = high;
}

NAL_LINK_MODE _NalHarroLinkModeOfPhyTypes(u64 PhyTypeLow, u64 PhyTypeHigh) {
  ModeName mode = kUnknown;
  if (PhyTypeLow != 0) {
    if (OneBit(PhyTypeLow) && PhyTypeHigh == 0) mode = kLowModes[BitIndex(PhyTypeLow)];
  } else if (OneBit(PhyTypeHigh) && BitIndex(PhyTypeHigh) < 5) {
    mode = kHighModes[BitIndex(PhyTypeHigh)];
  }
  return NalMakeLinkModeCode(mode.code, mode.name);
}

u32 _NalHarroSpeedOfLinkSpeed(u16 LinkSpeed) {
  switch (LinkSpeed) {
    case 0x1:
      return NAL_SPEED_DUPLEX_10_FULL;
    case 0x2:
      return NAL_SPEED_DUPLEX_100_FULL;
    case 0x4:
      return NAL_SPEED_DUPLEX_1000_FULL;
    case 0x8:
      return NAL_SPEED_DUPLEX_2500_FULL;
    case 0x10:
      return NAL_SPEED_DUPLEX_5G_FULL;
    case 0x20:
      return NAL_SPEED_DUPLEX_10G_FULL;
    case 0x40:
      return NAL_SPEED_DUPLEX_20G_FULL;
    case 0x80:
      return NAL_SPEED_DUPLEX_25G_FULL;
    case 0x100:
      return NAL_SPEED_DUPLEX_40G_FULL;
    case 0x200:
      return NAL_SPEED_DUPLEX_50G_FULL;
    case 0x400:
      return NAL_SPEED_DUPLEX_100G_FULL;
    default:
      return 0;
  }
}

void _NalHarroTrimLinkCapabilities(u32* Capabilities) {
  if (Capabilities == nullptr) return;
  if (*Capabilities & NAL_SPEED_DUPLEX_100G_FULL) {
    *Capabilities &=
        ~(NAL_SPEED_DUPLEX_100_FULL | NAL_SPEED_DUPLEX_1000_FULL | NAL_SPEED_DUPLEX_10G_FULL |
          NAL_SPEED_DUPLEX_2500_FULL | NAL_SPEED_DUPLEX_5G_FULL);
  } else {
    *Capabilities &= ~NAL_SPEED_DUPLEX_100_FULL;
  }
}

u32 _NalHarroLinkCapabilitiesOf(const harro_aqc_get_phy_caps_data* Caps) {
  u32 speeds = _NalHarroSpeedOfPhyTypes(Le64(Caps->raw + HARRO_PHY_CAPS_TYPE_LOW),
                                        Le64(Caps->raw + HARRO_PHY_CAPS_TYPE_HIGH));
  _NalHarroTrimLinkCapabilities(&speeds);
  return speeds;
}

u32 _NalHarroFecCapabilitiesOf(const harro_aqc_get_phy_caps_data* Caps) {
  const u8 fec = Caps->raw[HARRO_PHY_CAPS_FEC];
  u32 result = kFecNone;
  if (fec & (0x01 | 0x80)) result |= kFecKr;
  if (fec & 0x40) result |= kFecRs;
  return result;
}

u32 _NalHarroFecModeOf(const harro_aqc_get_phy_caps_data* Caps) {
  const u8 fec = Caps->raw[HARRO_PHY_CAPS_FEC];
  if (Caps->raw[HARRO_PHY_CAPS_CAPS] & kConfigFecAuto) return kFecAuto;
  if (fec & (0x02 | 0x08)) return kFecKr;
  if (fec & (0x04 | 0x10)) return kFecRs;
  return kFecNone;
}

bool _NalHarroIsLenientOf(const harro_aqc_get_phy_caps_data* Caps) {
  return (Caps->raw[HARRO_PHY_CAPS_EXTENDED] & 0x01) == 0;
}

// ---- Link reset ----

NAL_STATUS _NalHarroResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings,
                              NAL_LINK_STATE* State) {
  harro_hw* hw = Hw(Handle);
  harro_port_info* pi = Port(hw);
  if (pi == nullptr) {
    NalDebugPrint(kErrorMask, "Adapter handle is invalid\n");
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_STATUS status = NAL_STATUS_NOT_SET;

  NAL_LINK_SETTINGS stored = {};
  if (Settings == nullptr) {
    stored.Size = NAL_LINK_RECORD_SIZE;
    status = NalGetLinkSettings(Handle, &stored);
    if (status != NAL_SUCCESS) {
      NalDebugPrintSupport(kLinkMask, __func__, __LINE__, "ERROR: Failed to get link settings\n");
      return status;
    }
    Settings = &stored;
  }
  u32 capabilities = 0;
  status = NalGetLinkCapabilities(Handle, &capabilities);
  if (status != NAL_SUCCESS) {
    NalDebugPrintSupport(kLinkMask, __func__, __LINE__, "ERROR: Failed to get link capabilities\n");
    return status;
  }

  harro_aqc_get_phy_caps_data caps;
  harro_status hs = Abilities(pi, kReportTopology, &caps);
  if (hs != HARRO_SUCCESS) {
    NalDebugPrint(kLinkMask, "Cannot get PHY capabilities: %d\n", hs);
    return NAL_AQ_COMMAND_FAILED;
  }
  harro_aqc_set_phy_cfg_data cfg = ConfigFrom(caps);

  u32 requested = 0;
  if (Settings->AutoNegEnabled == 1) {
    NalDebugPrint(kLinkMask, "Autoneg link reset\n");
    requested = Settings->AutoNegAdvertisedSpeedDuplex;
    if ((requested & ~capabilities) != 0) {
      NalDebugPrint(kLinkMask, "AutoNeg an unsupported speed\n");
    }
  } else {
    NalDebugPrint(kLinkMask, "Forced link reset\n");
    requested = Settings->ForcedSpeedDuplex;
    if ((requested & ~capabilities) != 0) {
      NalDebugPrint(kLinkMask, "Forcing (AutoNeg) an unsupported speed\n");
    }
  }

  harro_link_status link = {};
  hs = harro_aq_get_link_info(pi, false, &link, nullptr);
  if (hs != HARRO_SUCCESS) {
    NalDebugPrint(kLinkMask, "Could not get link info: %d\n", hs);
    return NAL_AQ_COMMAND_FAILED;
  }
  const bool media = (link.link_info & HARRO_AQ_MEDIA_AVAILABLE) != 0;

  cfg.caps = static_cast<u8>(cfg.caps | kConfigLinkEnable | kConfigAutoLinkUpdate);
  const u64 abilities_low = Le64(caps.raw + HARRO_PHY_CAPS_TYPE_LOW);
  const u64 abilities_high = Le64(caps.raw + HARRO_PHY_CAPS_TYPE_HIGH);
  u64 low = abilities_low, high = abilities_high;
  if ((requested & NAL_HARRO_SPEED_ALL) == 0) _NalHarroPhyTypesOfSpeeds(requested, &low, &high);
  cfg.phy_type_low = low & abilities_low;
  cfg.phy_type_high = high & abilities_high;

  status =
      _NalHarroConfigureLenientPhyTypes(Handle, Settings, &cfg.phy_type_low, &cfg.phy_type_high);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kLinkMask, "Could not configure lenient mode: 0x%X\n", status);
    return status;
  }
  if (!_NalHarroSetLoopbackMode(adapter, Settings->LoopbackMode)) {
    NalDebugPrintSupport(kLinkMask, __func__, __LINE__,
                         "ERROR: Failed to set Loopback mode = 0x%X\n", Settings->LoopbackMode);
    return NAL_AQ_COMMAND_FAILED;
  }

  if (media) {
    hs = harro_aq_set_phy_config(hw, pi, &cfg, nullptr);
    if (hs != HARRO_SUCCESS) {
      NalDebugPrint(kLinkMask, "Cannot set PHY configuration: %d\n", hs);
      return NAL_AQ_COMMAND_FAILED;
    }
    hs = harro_aq_set_link_restart_an(pi, true, nullptr);
    if (hs != HARRO_SUCCESS) {
      NalDebugPrint(kLinkMask, "Could not restart the link, error: 0x%X\n", static_cast<u32>(hs));
      return NAL_AQ_COMMAND_FAILED;
    }
  }

  hs = harro_update_link_info(pi);
  for (u32 i = 1; hs != HARRO_SUCCESS && i < kLinkUpdateTries; i++) {
    NalDelayMilliseconds(kLinkUpdateDelayMs);
    hs = harro_update_link_info(pi);
  }
  if (hs != HARRO_SUCCESS) {
    NalDebugPrint(kErrorMask, "Failed to get the updated link info: %s\n", StatusText(hs));
    return NAL_AQ_COMMAND_FAILED;
  }

  NAL_LINK_STATE state = {};
  state.Size = NAL_LINK_RECORD_SIZE;
  status = NalGetLinkState(Handle, &state);
  if (status != NAL_SUCCESS) {
    NalDebugPrintSupport(kLinkMask, __func__, __LINE__,
                         "ERROR: Failed to get link state after link reset\n");
    return status;
  }
  if (State != nullptr) *State = state;
  if (!state.LinkEstablished) {
    NalDebugPrint(kErrorMask,
                  "Resetting the link has been finished with success, but there is no link\n");
    return NAL_NO_LINK;
  }
  return NAL_SUCCESS;
}

// ---- State, settings, capabilities ----

NAL_STATUS _NalHarroGetLinkStateFromRegister(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State) {
  static constexpr u32 kSpeeds[] = {
      NAL_SPEED_DUPLEX_10_FULL,   NAL_SPEED_DUPLEX_100_FULL,  NAL_SPEED_DUPLEX_1000_FULL,
      NAL_SPEED_DUPLEX_2500_FULL, NAL_SPEED_DUPLEX_5G_FULL,   NAL_SPEED_DUPLEX_10G_FULL,
      NAL_SPEED_DUPLEX_20G_FULL,  NAL_SPEED_DUPLEX_25G_FULL,  NAL_SPEED_DUPLEX_40G_FULL,
      NAL_SPEED_DUPLEX_50G_FULL,  NAL_SPEED_DUPLEX_100G_FULL,
  };
  if (State == nullptr) return NAL_INVALID_PARAMETER;
  u32 value = 0;
  const NAL_STATUS status = NalReadMacRegister32(Handle, NAL_HARRO_LINK_STATE_REGISTER, &value);
  if (status != NAL_SUCCESS) return status;
  const bool up = (value & (1u << 30)) != 0;
  State->LinkEstablished = up ? TRUE : FALSE;
  State->MediaPresent = up ? TRUE : FALSE;
  const u32 code = (value >> 26) & 0xF;
  State->LinkSpeedDuplex = code < sizeof(kSpeeds) / sizeof(kSpeeds[0]) ? kSpeeds[code] : 0;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroGetLinkState(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State) {
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr || State == nullptr) return NAL_INVALID_PARAMETER;
  std::memset(State, 0, sizeof(*State));
  State->Size = NAL_LINK_RECORD_SIZE;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter->InitFlags == 0) return _NalHarroGetLinkStateFromRegister(Handle, State);
  if (InRecoveryMode(Handle)) return NAL_SUCCESS;
  harro_port_info* pi = Port(hw);
  if (pi == nullptr) return NAL_INVALID_ADAPTER_HANDLE;

  NAL_STATUS status = AcquireTools(Handle);
  if (status != NAL_SUCCESS) return status;
  pi->get_link_info = 1;
  u8 up = 0;
  if (harro_get_link_status(pi, &up) != HARRO_SUCCESS) {
    NalDebugPrint(kErrorMask, "Couldn't get link info.\n");
    ReleaseTools(Handle);
    return NAL_AQ_COMMAND_FAILED;
  }
  State->MediaPresent = (pi->link_info.link_info & HARRO_AQ_MEDIA_AVAILABLE) ? TRUE : FALSE;
  State->LinkEstablished = _NalHarroGetLinkStatus(Handle);

  harro_link_status link = {};
  if (harro_aq_get_link_info(pi, true, &link, nullptr) != HARRO_SUCCESS) {
    NalDebugPrint(kLinkMask, "Couldn't get link info.\n");
    ReleaseTools(Handle);
    return NAL_SUCCESS;
  }
  pi->link_info = link;
  PrintLinkStatus(link);
  State->LinkSpeedDuplex = _NalHarroSpeedOfLinkSpeed(link.link_speed);
  State->MediaType = _NalHarroGetMediaType(Handle);
  const bool tx = (link.an_info & HARRO_AQ_LINK_PAUSE_TX) != 0;
  const bool rx = (link.an_info & HARRO_AQ_LINK_PAUSE_RX) != 0;
  State->LinkFlowControl = tx && rx ? 3 : (tx ? 2 : (rx ? 1 : 0));
  if (hw->loopback_mode == NAL_HARRO_LOOPBACK_MAC) {
    State->LinkEstablished = TRUE;
    State->LinkFlowControl = 3;
    State->LinkSpeedDuplex = NAL_SPEED_DUPLEX_100G_FULL;
    State->LoopbackMode = NAL_HARRO_LOOPBACK_MAC;
  }
  ReleaseTools(Handle);
  NalDebugPrint(kLinkMask, "Link status: %s, speed: 0x%X, loopback: 0x%X\n",
                State->LinkEstablished ? "UP" : "DOWN", State->LinkSpeedDuplex,
                State->LoopbackMode);
  return NAL_SUCCESS;
}

BOOLEAN _NalHarroGetLinkStatus(NAL_ADAPTER_HANDLE Handle) {
  harro_hw* hw = Hw(Handle);
  harro_port_info* pi = Port(hw);
  if (pi == nullptr) {
    NalDebugPrint(kErrorMask, "Adapter handle is invalid\n");
    return FALSE;
  }
  u8 up = 0;
  const harro_status hs = harro_get_link_status(pi, &up);
  if (hs != HARRO_SUCCESS) {
    NalDebugPrint(kLinkMask, "Cannot read link from shared code: %d\n", hs);
    return FALSE;
  }
  if (!up && hw->emulation != 0) {
    NalDebugPrint(kLinkMask,
                  "Link not detected, but as FPGA has been detected, forcing link UP state as "
                  "workaround\n");
    return TRUE;
  }
  return up ? TRUE : FALSE;
}

NAL_STATUS _NalHarroGetLinkSettings(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings) {
  if (Settings == nullptr) return NAL_INVALID_PARAMETER;
  if (Hw(Handle) == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  *Settings = _NalHandleToStructurePtr(Handle)->LinkSettings;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroGetLinkCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities) {
  harro_hw* hw = Hw(Handle);
  harro_port_info* pi = Port(hw);
  if (pi == nullptr || Capabilities == nullptr) return NAL_INVALID_PARAMETER;
  if (hw->emulation != 0) {
    *Capabilities = NAL_SPEED_DUPLEX_100_FULL | NAL_SPEED_DUPLEX_1000_FULL;
    return NAL_SUCCESS;
  }
  u8 lenient = 0;
  const NAL_STATUS status = _NalHarroGetLenientMode(Handle, &lenient);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kLinkMask, "Could not get lenient mode: 0x%X\n", status);
    return NAL_AQ_COMMAND_FAILED;
  }
  harro_aqc_get_phy_caps_data caps;
  if (Abilities(pi, lenient ? kReportRaw : kReportTopology, &caps) != HARRO_SUCCESS) {
    return NAL_AQ_COMMAND_FAILED;
  }
  PrintAbilities(caps);
  *Capabilities = _NalHarroLinkCapabilitiesOf(&caps);
  return NAL_SUCCESS;
}

// ---- Link mode, media, SFP type, link change ----

NAL_LINK_MODE _NalHarroGetLinkMode(NAL_ADAPTER_HANDLE Handle) {
  const NAL_LINK_MODE unknown = NalMakeLinkModeCode(kUnknown.code, kUnknown.name);
  harro_port_info* pi = Port(Hw(Handle));
  if (pi == nullptr) return unknown;
  if (AcquireTools(Handle) != NAL_SUCCESS) return unknown;
  pi->get_link_info = 1;
  harro_link_status link = {};
  if (harro_aq_get_link_info(pi, false, &link, nullptr) != HARRO_SUCCESS) {
    NalDebugPrint(kLinkMask, "Couldn't get link info.\n");
    ReleaseTools(Handle);
    return unknown;
  }
  PrintLinkStatus(link);
  const NAL_LINK_MODE mode = _NalHarroLinkModeOfPhyTypes(link.phy_type_low, link.phy_type_high);
  ReleaseTools(Handle);
  return mode;
}

u32 _NalHarroGetMediaType(NAL_ADAPTER_HANDLE Handle) {
  constexpr u32 kUnknownMedia = 0xFFFF;
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  harro_hw* hw = Hw(Handle);
  harro_port_info* pi = Port(hw);
  if (pi == nullptr) return kUnknownMedia;
  bool tools = false;
  if (hw->ctlq_running[0] == 0) {
    if (AcquireTools(Handle) != NAL_SUCCESS) return kUnknownMedia;
    tools = true;
  }
  u32 result = kUnknownMedia;
  if (harro_update_link_info(pi) != HARRO_SUCCESS) {
    NalDebugPrint(kLinkMask, "Couldn't get link info.\n");
  } else {
    bool known = true;
    const u8 info = pi->link_info.link_info;
    if ((info & HARRO_AQ_LINK_UP) == 0 && (info & HARRO_AQ_MEDIA_AVAILABLE) != 0) {
      harro_aqc_get_phy_caps_data caps;
      if (Abilities(pi, kReportTopology, &caps) != HARRO_SUCCESS) {
        NalDebugPrint(kLinkMask, "Couldn't get media type from PHY capabilities\n");
        known = false;
      } else {
        const u64 high = Le64(caps.raw + HARRO_PHY_CAPS_TYPE_HIGH);
        const u64 low = Le64(caps.raw + HARRO_PHY_CAPS_TYPE_LOW);
        if (high != 0) {
          pi->link_info.phy_type_high = u64{1} << (63 - __builtin_clzll(high));
          pi->link_info.phy_type_low = 0;
        } else {
          pi->link_info.phy_type_low = low != 0 ? u64{1} << (63 - __builtin_clzll(low)) : 0;
          pi->link_info.phy_type_high = 0;
        }
        pi->media_type = harro_get_media_type(pi);
      }
    }
    if (known) {
      switch (pi->media_type) {
        case HARRO_MEDIA_FIBER:
          NalDebugPrint(kLinkMask, "Media type is fiber.\n");
          result = 1;
          break;
        case HARRO_MEDIA_BASET:
          NalDebugPrint(kLinkMask, "Media type is copper.\n");
          result = 0;
          break;
        case HARRO_MEDIA_BACKPLANE:
          NalDebugPrint(kLinkMask, "Media type is backplane.\n");
          result = 7;
          break;
        case HARRO_MEDIA_DA:
          NalDebugPrint(kLinkMask, "Media type is Direct Attach.\n");
          result = 6;
          break;
        default:
          NalDebugPrint(kErrorMask, "Media type unknown.\n");
          break;
      }
    }
  }
  if (tools) ReleaseTools(Handle);
  return result;
}

u32 _NalHarroGetSfpType(NAL_ADAPTER_HANDLE Handle) {
  switch (_NalHarroGetMediaType(Handle)) {
    case 0:
    case 6:
      return 0;
    case 1:
    case 7:
      return 1;
    default:
      return 3;
  }
}

BOOLEAN _NalHarroHasLinkStatusChanged(NAL_ADAPTER_HANDLE Handle) {
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr) return FALSE;
  if ((hw->tools_aq_mode != 0 && hw->tools_aq_in_csr != 0) || hw->mac_type == HARRO_MAC_SINGLE) {
    return FALSE;
  }
  u8* buffer = static_cast<u8*>(NalAllocateMemory(kEventBufferSize, __FILE__, __LINE__));
  if (buffer == nullptr) return FALSE;
  bool changed = false;
  const u32 limit = static_cast<u32>(hw->adminq.num_rq_entries) + 1;
  for (u32 i = 0; i < limit; i++) {
    harro_rq_event_info event = {};
    event.buf_len = static_cast<u16>(kEventBufferSize);
    event.msg_buf = buffer;
    u16 pending = 0;
    if (harro_ctrlq_receive_event(hw, &hw->adminq, &event, &pending) != HARRO_SUCCESS) break;
    if (event.desc.opcode == kOpLinkStatusEvent) changed = true;
    if (pending == 0) break;
  }
  NalFreeMemory(buffer, __FILE__, __LINE__);
  return changed ? TRUE : FALSE;
}

// ---- Lenient mode ----

NAL_STATUS _NalHarroGetLenientMode(NAL_ADAPTER_HANDLE Handle, u8* Lenient) {
  harro_hw* hw = Hw(Handle);
  harro_port_info* pi = Port(hw);
  if (pi == nullptr || Lenient == nullptr) return NAL_INVALID_PARAMETER;
  *Lenient = FALSE;
  if (!harro_fw_supports_lenient_link_mode(hw)) return NAL_SUCCESS;
  harro_aqc_get_phy_caps_data caps;
  const harro_status hs = Abilities(pi, kReportTopology, &caps);
  if (hs != HARRO_SUCCESS) {
    NalDebugPrint(kErrorMask, "Error getting lenient mode: %d\n", hs);
    return NAL_AQ_COMMAND_FAILED;
  }
  *Lenient = _NalHarroIsLenientOf(&caps) ? TRUE : FALSE;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroConfigureLenientPhyTypes(NAL_ADAPTER_HANDLE Handle,
                                             const NAL_LINK_SETTINGS* Settings, u64* PhyTypeLow,
                                             u64* PhyTypeHigh) {
  harro_port_info* pi = Port(Hw(Handle));
  if (pi == nullptr || Settings == nullptr || PhyTypeLow == nullptr || PhyTypeHigh == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  u8 lenient = 0;
  const NAL_STATUS status = _NalHarroGetLenientMode(Handle, &lenient);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kLinkMask, "Could not get lenient mode: 0x%X\n", status);
    return status;
  }
  if (!lenient) {
    NalDebugPrint(kLinkMask,
                  "Cannot configure lenient PHY types because adapter is not in lenient mode\n");
    return NAL_SUCCESS;
  }
  if (Settings->AutoNegEnabled != 1) {
    if (*PhyTypeLow != 0 || *PhyTypeHigh != 0) return NAL_SUCCESS;
  } else {
    harro_link_default_override ldo = {};
    if (harro_get_link_default_override(&ldo, pi) != HARRO_SUCCESS) {
      NalDebugPrint(kLinkMask, "ERROR: Failed to get link default override\n");
      return NAL_SUCCESS;
    }
    if ((ldo.options & kLenientOverrideBit) == 0) return NAL_SUCCESS;
  }
  harro_aqc_get_phy_caps_data caps;
  const harro_status hs = Abilities(pi, kReportRaw, &caps);
  if (hs != HARRO_SUCCESS) {
    NalDebugPrint(kErrorMask, "Cannot get PHY capabilities: %d\n", hs);
    return NAL_AQ_COMMAND_FAILED;
  }
  *PhyTypeLow = Le64(caps.raw + HARRO_PHY_CAPS_TYPE_LOW);
  *PhyTypeHigh = Le64(caps.raw + HARRO_PHY_CAPS_TYPE_HIGH);
  return NAL_SUCCESS;
}

// ---- Loopback ----

BOOLEAN _NalHarroSetLoopbackMode(NAL_ADAPTER_STRUCTURE* Adapter, u32 Mode) {
  harro_hw* hw = Adapter != nullptr ? Hw(Adapter) : nullptr;
  if (hw == nullptr) {
    NalDebugPrint(0x12000, "NalHarroSetLoopbackMode: Adapter handle is invalid!\n");
    return FALSE;
  }
  if (Mode == hw->loopback_mode) return TRUE;
  if (Mode == NAL_HARRO_LOOPBACK_MAC) {
    if (_NalHarroSetMacLoopback(Adapter, TRUE) != NAL_SUCCESS) return FALSE;
  } else if (Mode == NAL_HARRO_LOOPBACK_NONE) {
    if (hw->loopback_mode == NAL_HARRO_LOOPBACK_MAC &&
        _NalHarroSetMacLoopback(Adapter, FALSE) != NAL_SUCCESS) {
      return FALSE;
    }
  } else {
    return FALSE;
  }
  hw->loopback_mode = Mode;
  return TRUE;
}

NAL_STATUS _NalHarroSetMacLoopback(NAL_ADAPTER_STRUCTURE* Adapter, BOOLEAN Enable) {
  harro_hw* hw = Adapter != nullptr ? Hw(Adapter) : nullptr;
  if (hw == nullptr) {
    NalDebugPrint(0x900020, "Adapter handle is not valid: %p\n", static_cast<void*>(Adapter));
    return NAL_INVALID_PARAMETER;
  }
  const harro_status hs = harro_aq_set_mac_loopback(hw, Enable != FALSE, nullptr);
  if (hs != HARRO_SUCCESS) {
    const char* last =
        _NalHarroGetAqLastErrorText(Adapter);
    NalDebugPrint(0x800020, "Cannot set MAC loopback - AQ command failed: %s (%s)\n",
                  StatusText(hs), last);
    return NAL_AQ_COMMAND_FAILED;
  }
  NalDebugPrint(0x20, "MAC Loopback successfully set to %s\n", Enable ? "enabled" : "disabled");
  return NAL_SUCCESS;
}

// ---- Link enable ----

NAL_STATUS _NalHarroSetLinkStatus(NAL_ADAPTER_HANDLE Handle, BOOLEAN Up) {
  harro_hw* hw = Hw(Handle);
  harro_port_info* pi = Port(hw);
  if (pi == nullptr) {
    NalDebugPrint(kErrorMask, "Adapter handle is invalid\n");
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  harro_aqc_get_phy_caps_data caps;
  harro_status hs = Abilities(pi, kReportConfig, &caps);
  if (hs != HARRO_SUCCESS) {
    NalDebugPrint(kLinkMask, "Cannot get PHY capabilities: %d\n", hs);
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  harro_aqc_set_phy_cfg_data cfg = ConfigFrom(caps);
  cfg.caps = static_cast<u8>(Up ? (cfg.caps | kConfigLinkEnable) : (cfg.caps & ~kConfigLinkEnable));
  hs = harro_aq_set_phy_config(hw, pi, &cfg, nullptr);
  if (hs != HARRO_SUCCESS) {
    NalDebugPrint(kLinkMask, "Cannot set PHY configuration: %d\n", hs);
    return NAL_AQ_COMMAND_FAILED;
  }
  return NAL_SUCCESS;
}

// ---- FEC ----

namespace {

// The PHY abilities every FEC operation starts from (report mode 2).
NAL_STATUS FecAbilities(NAL_ADAPTER_HANDLE Handle, const char* Function,
                        harro_aqc_get_phy_caps_data* Caps, harro_port_info** PortOut) {
  harro_port_info* pi = Port(Hw(Handle));
  if (pi == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Abilities(pi, kReportTopology, Caps) != HARRO_SUCCESS) {
    NalDebugPrint(kLinkMask, "%s: ERROR: Failed to get PHY capabilities\n", Function);
    return NAL_AQ_COMMAND_FAILED;
  }
  *PortOut = pi;
  return NAL_SUCCESS;
}

NAL_STATUS Leave(const char* Function, NAL_STATUS Status) {
  NalDebugPrint(kEntryMask, "Leaving %s with status 0x%X.\n", Function, Status);
  return Status;
}

}  // namespace

NAL_STATUS _NalHarroGetFecCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities) {
  NalDebugPrint(kEntryMask, "Entering %s.\n", __func__);
  if (Capabilities == nullptr) return Leave(__func__, NAL_INVALID_PARAMETER);
  harro_aqc_get_phy_caps_data caps;
  harro_port_info* pi = nullptr;
  const NAL_STATUS status = FecAbilities(Handle, __func__, &caps, &pi);
  if (status != NAL_SUCCESS) return Leave(__func__, status);
  *Capabilities = _NalHarroFecCapabilitiesOf(&caps);
  return Leave(__func__, NAL_SUCCESS);
}

NAL_STATUS _NalHarroGetFecMode(NAL_ADAPTER_HANDLE Handle, u32* FecMode) {
  NalDebugPrint(kEntryMask, "Entering %s.\n", __func__);
  if (FecMode == nullptr) return Leave(__func__, NAL_INVALID_PARAMETER);
  harro_aqc_get_phy_caps_data caps;
  harro_port_info* pi = nullptr;
  const NAL_STATUS status = FecAbilities(Handle, __func__, &caps, &pi);
  if (status != NAL_SUCCESS) return Leave(__func__, status);
  *FecMode = _NalHarroFecModeOf(&caps);
  return Leave(__func__, NAL_SUCCESS);
}

NAL_STATUS _NalHarroSetFecMode(NAL_ADAPTER_HANDLE Handle, u32 FecMode) {
  NalDebugPrint(kEntryMask, "Entering %s.\n", __func__);
  harro_aqc_get_phy_caps_data caps;
  harro_port_info* pi = nullptr;
  const NAL_STATUS status = FecAbilities(Handle, __func__, &caps, &pi);
  if (status != NAL_SUCCESS) return Leave(__func__, status);
  harro_hw* hw = pi->hw;
  harro_aqc_set_phy_cfg_data cfg = ConfigFrom(caps);
  cfg.link_fec_opt = static_cast<u8>(cfg.link_fec_opt & kFecClearRequests);
  const bool both = (FecMode & (kFecKr | kFecRs)) == (kFecKr | kFecRs);
  if ((FecMode & kFecAuto) == 0 && !both) {
    if (FecMode & kFecKr) {
      cfg.link_fec_opt = static_cast<u8>(cfg.link_fec_opt | kFecKrRequest);
    } else if (FecMode & kFecRs) {
      cfg.link_fec_opt = static_cast<u8>(cfg.link_fec_opt | kFecRsRequest);
    }
  }
  if ((FecMode & kFecAuto) != 0 || both) cfg.caps = static_cast<u8>(cfg.caps | kConfigFecAuto);
  hw->requested_fec_mode = FecMode;
  const harro_status hs = harro_aq_set_phy_config(hw, pi, &cfg, nullptr);
  if (hs != HARRO_SUCCESS) {
    NalDebugPrint(kLinkMask, "Cannot set PHY configuration: %d\n", hs);
    return Leave(__func__, NAL_AQ_COMMAND_FAILED);
  }
  return Leave(__func__, NAL_SUCCESS);
}

// ---- PHY registers: the firmware owns the PHY ----

namespace {
NAL_STATUS NoPhyAccess(const char* Function) {
  NalDebugPrintSupport(kEveryMask, Function, __LINE__,
                       "Cannot access PHY, function is not implemented\n");
  return NAL_NOT_IMPLEMENTED;
}
}  // namespace

NAL_STATUS _NalHarroReadPhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value) {
  (void)Handle;
  (void)Register;
  (void)Value;
  return NoPhyAccess(__func__);
}

NAL_STATUS _NalHarroReadPhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register,
                                        u16* Value) {
  (void)Handle;
  (void)Page;
  (void)Register;
  (void)Value;
  return NoPhyAccess(__func__);
}

NAL_STATUS _NalHarroWritePhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value) {
  (void)Handle;
  (void)Register;
  (void)Value;
  return NoPhyAccess(__func__);
}

NAL_STATUS _NalHarroWritePhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register,
                                         u16 Value) {
  (void)Handle;
  (void)Page;
  (void)Register;
  (void)Value;
  return NoPhyAccess(__func__);
}
