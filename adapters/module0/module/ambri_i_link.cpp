// The Ambri module's link routines: link reset with the loopback modes,
// link state, link settings and capabilities, media type and the
// flow-control pause time.
#include <cstring>
#include <initializer_list>
#include <utility>

#include "ambr_phy.h"
#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalos.h"

namespace {

constexpr u32 kInterruptCause = 0x00C0;
constexpr u32 kLinkStatusChange = 1u << 2;
constexpr u32 kSerdesControl = 0x0024;

// Device control bits the loopback set-ups force.
constexpr u32 kCtrlSpeedMask = 0x300;
constexpr u32 kCtrlLossOfSignalInvert = 0x80;
constexpr u32 kRctlLoopbackMask = 0xC0;
constexpr u32 kRctlMacLoopback = 0x40;
constexpr u32 kRctlTransceiverLoopback = 0xC0;
constexpr u16 kPhyControlLoopback = 1u << 14;
constexpr u16 kPhyStatusLink = 1u << 2;
constexpr u8 kSfp100BaseFx = 0x20;  // the module's Ethernet compliance byte

u32 ReadRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  return NalReadMacRegister32Value(Handle, Offset);
}

bool IsCopper(NAL_ADAPTER_HANDLE Handle) {
  return _NalAmbriGetHw(Handle)->phy.media_type == ambr_media_type_copper;
}

u32 SpeedDuplexBits(u16 Speed, u16 Duplex) {
  if (Duplex == AMBR_FULL_DUPLEX) {
    switch (Speed) {
      case AMBR_SPEED_2500:
        return NAL_SPEED_DUPLEX_2500_FULL;
      case AMBR_SPEED_1000:
        return NAL_SPEED_DUPLEX_1000_FULL;
      case AMBR_SPEED_100:
        return NAL_SPEED_DUPLEX_100_FULL;
      case AMBR_SPEED_10:
        return NAL_SPEED_DUPLEX_10_FULL;
      default:
        return NAL_LINK_VALUE_NONE;
    }
  }
  switch (Speed) {
    case AMBR_SPEED_1000:
      return NAL_SPEED_DUPLEX_1000_HALF;
    case AMBR_SPEED_100:
      return NAL_SPEED_DUPLEX_100_HALF;
    case AMBR_SPEED_10:
      return NAL_SPEED_DUPLEX_10_HALF;
    default:
      return NAL_LINK_VALUE_NONE;
  }
}

}  // namespace

// ---- Read-modify-write helpers of the loopback scripts ----

void _NalAmbriUpdateMacRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Set, u32 Clear) {
  NalWriteMacRegister32(Handle, Offset, (ReadRegister(Handle, Offset) & ~Clear) | Set);
}

void _NalAmbriUpdatePhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Set, u16 Clear) {
  u16 value = 0;
  NalReadPhyRegister16(Handle, Register, &value);
  NalWritePhyRegister16(Handle, Register, static_cast<u16>((value & ~Clear) | Set));
}

void _NalAmbriUpdatePhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register, u16 Set,
                                    u16 Clear) {
  u16 value = 0;
  NalReadPhyRegister16Ex(Handle, Page, Register, &value);
  NalWritePhyRegister16Ex(Handle, Page, Register, static_cast<u16>((value & ~Clear) | Set));
}

namespace {

// Under the PHY lock, which the K1 routine expects held.
void DisableK1(struct ambr_hw* Hw) {
  _NalAmbriConfigureK1Locked(Hw, false);
}

}  // namespace

// ---- Media and capabilities ----

u32 _NalAmbriGetMediaType(NAL_ADAPTER_HANDLE Handle) {
  switch (_NalAmbriGetHw(Handle)->phy.media_type) {
    case ambr_media_type_copper:
      return 0;
    case ambr_media_type_fiber:
      return 1;
    case ambr_media_type_internal_serdes:
      return 3;
    default:
      return NAL_LINK_VALUE_NONE;
  }
}

u32 _NalAmbriGetMediaClass(NAL_ADAPTER_HANDLE Handle) {
  const NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  const struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  // Only the server models identify a module; the flag is theirs.
  if (NalAmbriIsServerMac(Adapter->MacType) && !hw->dev_spec.AmbriY.module_plugged) return 2;
  switch (hw->phy.media_type) {
    case ambr_media_type_copper:
      return 0;
    case ambr_media_type_fiber:
    case ambr_media_type_internal_serdes:
      return 1;
    default:
      return 3;
  }
}

NAL_STATUS _NalAmbriGetLinkCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Speeds) {
  const struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  const NAL_MAC_TYPE mac = _NalHandleToStructurePtr(Handle)->MacType;
  bool sgmii = false;
  u8 sfp_flags = 0;
  if (mac >= NAL_AMBRIAA) {
    sgmii = hw->dev_spec.AmbriY.sgmii_active;
    sfp_flags = hw->dev_spec.AmbriY.sfp_eth_flags;
  }
  if (hw->phy.media_type != ambr_media_type_copper && !sgmii) {
    *Speeds = NAL_SPEED_DUPLEX_1000_FULL;
  } else if (sfp_flags & kSfp100BaseFx) {
    *Speeds = NAL_SPEED_DUPLEX_100_FULL;
  } else {
    *Speeds = mac == NAL_AMBRIAF ? 0x42F : 0x2F;
  }
  if (hw->phy.type == ambr_phy_orla) *Speeds &= ~NAL_SPEED_DUPLEX_1000_FULL;
  const NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (mac == NAL_AMBRIAC && adapter->VendorId == nalids::kVendorId) {
    if (adapter->DeviceId == nalids::kAmbriBackplane1000DeviceId) {
      *Speeds = NAL_SPEED_DUPLEX_1000_FULL;
    } else if (adapter->DeviceId == nalids::kAmbriBackplane2500DeviceId) {
      const u32 status = ReadRegister(Handle, AMBR_STATUS);
      *Speeds = (status & (1u << 12)) && !(status & (1u << 13)) ? NAL_SPEED_DUPLEX_2500_FULL
                                                                : NAL_SPEED_DUPLEX_1000_FULL;
    }
  }
  return NAL_SUCCESS;
}

BOOLEAN _NalAmbriHasLinkStatusChanged(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return FALSE;
  return (ReadRegister(Handle, kInterruptCause) & kLinkStatusChange) ? TRUE : FALSE;
}

NAL_STATUS _NalAmbriGetFlowControlPauseTime(NAL_ADAPTER_HANDLE Handle, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  return NalReadMacRegister32(Handle, AMBR_FC_TX_TIMER, Value);
}

NAL_STATUS _NalAmbriSetFlowControlPauseTime(NAL_ADAPTER_HANDLE Handle, u32 Value) {
  _NalAmbriGetHw(Handle)->fc.pause_time = static_cast<u16>(Value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriGetLinkSettings(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Settings == nullptr) return NAL_INVALID_PARAMETER;
  *Settings = _NalHandleToStructurePtr(Handle)->LinkSettings;
  return NAL_SUCCESS;
}

// The inverse of _NalAmbriApplyLinkSettings, from the hardware record.
void _NalAmbriGetLinkSettingsFromHardware(const struct ambr_hw* Hw, NAL_LINK_SETTINGS* Settings) {
  *Settings = {};
  Settings->Size = NAL_LINK_RECORD_SIZE;
  Settings->AutoNegEnabled = Hw->mac.autoneg ? TRUE : FALSE;
  Settings->AutoNegAdvertisedFlowControl = Hw->fc.requested_mode;
  u32 advertised = Hw->phy.autoneg_advertised;
  if (advertised == 0xAF) advertised = 0x42F;  // 2500 full back from bit 7 to 0x400
  if (advertised == 0x8F) advertised = 0x40F;
  Settings->AutoNegAdvertisedSpeedDuplex = advertised;
  Settings->ForcedSpeedDuplex = Hw->mac.forced_speed_duplex;
  Settings->LoopbackMode = NAL_LINK_VALUE_NONE;
}

// ---- Link state ----

NAL_STATUS _NalAmbriGetLoopbackMode(NAL_ADAPTER_STRUCTURE* Adapter, u32* Mode, u32 MediaHint) {
  const NAL_MAC_TYPE mac = Adapter->MacType;
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  *Mode = NAL_AMBRI_LOOPBACK_NONE;
  if (!NalAmbriIsChipsetMac(mac)) {
    const u32 rctl = ReadRegister(Adapter, AMBR_RCTL) & kRctlLoopbackMask;
    if (rctl == kRctlMacLoopback) *Mode = NAL_AMBRI_LOOPBACK_MAC;
    if (rctl == kRctlTransceiverLoopback) *Mode = NAL_AMBRI_LOOPBACK_TRANSCEIVER;
    if (*Mode == NAL_AMBRI_LOOPBACK_NONE && (MediaHint == 0 || mac >= NAL_AMBRIE)) {
      u16 control = 0;
      if (NalReadPhyRegister16(Adapter, 0, &control) == NAL_SUCCESS &&
          (control & kPhyControlLoopback)) {
        *Mode = NAL_AMBRI_LOOPBACK_PHY;
      }
    }
  } else if (hw->phy.type != ambr_phy_orla) {
    u16 value = 0;
    ambr_read_tresk_reg(hw, 3, &value);
    const u16 bits = value & 0x3000;
    if (bits == 0x1000 || bits == 0x3000) *Mode = NAL_AMBRI_LOOPBACK_MAC;
    if (bits == 0x2000) *Mode = NAL_AMBRI_LOOPBACK_PHY;
  }
  if (*Mode == NAL_AMBRI_LOOPBACK_NONE || *Mode == NAL_LINK_VALUE_NONE) {
    *Mode = static_cast<NAL_AMBRI_PRIVATE_DATA*>(Adapter->PrivateData)->LoopbackMode;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriGetLinkState(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State) {
  if (State == nullptr) return NAL_INVALID_PARAMETER;
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);

  hw->mac.get_link_status = NalHasLinkStatusChanged(Handle) == TRUE;
  if (hw->mac.get_link_status && (adapter->InitFlags & 0xFF000000)) {
    ambr_check_for_link(hw);
    if (adapter->MacType == 53) {
      NalDebugPrint(0x2000, "Wystan disabling K1\n");
      if (hw->phy.type == ambr_phy_AmbriPhyB && hw->phy.ops.write_reg_locked != nullptr) {
        hw->phy.ops.write_reg_locked(hw, 0x6053, 0x100);
      }
      DisableK1(hw);
    }
  }

  _NalAmbriGetLoopbackMode(adapter, &State->LoopbackMode, State->MediaType);

  switch (hw->phy.media_type) {
    case ambr_media_type_copper: {
      u16 status = 0;
      NalReadPhyRegister16(Handle, 1, &status);
      NalReadPhyRegister16(Handle, 1, &status);
      State->LinkEstablished = (status & kPhyStatusLink) ? TRUE : FALSE;
      State->LinkSpeedDuplex = NAL_LINK_VALUE_NONE;
      NalDebugPrint(0x2000, "Loopback mode %d\n", State->LoopbackMode);
      if (State->LinkEstablished || State->LoopbackMode != NAL_AMBRI_LOOPBACK_NONE) {
        const bool workaround = hw->dev_spec.AmbriO.tresk_lock_loss_workaround_enabled;
        const bool looped = State->LoopbackMode != NAL_AMBRI_LOOPBACK_NONE;
        if (adapter->MacType == NAL_AMBRIO && looped) {
          NalDebugPrint(0x2000, "Disable tresk lock loss for loopback mode %d\n",
                        State->LoopbackMode);
          hw->dev_spec.AmbriO.tresk_lock_loss_workaround_enabled = true;
        }
        u16 speed = 0, duplex = 0;
        ambr_get_speed_and_duplex(hw, &speed, &duplex);
        if (adapter->MacType == NAL_AMBRIO && looped && workaround) {
          hw->dev_spec.AmbriO.tresk_lock_loss_workaround_enabled = false;
        }
        State->LinkSpeedDuplex = SpeedDuplexBits(speed, duplex);
      }
      break;
    }
    case ambr_media_type_internal_serdes: {
      hw->mac.serdes_has_link = false;
      ambr_check_for_link(hw);
      State->LinkEstablished = hw->mac.serdes_has_link ? TRUE : FALSE;
      u32 capabilities = 0;
      NalGetLinkCapabilities(Handle, &capabilities);
      State->LinkSpeedDuplex =
          (capabilities & NAL_SPEED_DUPLEX_2500_FULL)   ? NAL_SPEED_DUPLEX_2500_FULL
          : (capabilities & NAL_SPEED_DUPLEX_1000_FULL) ? NAL_SPEED_DUPLEX_1000_FULL
                                                        : NAL_SPEED_DUPLEX_100_FULL;
      break;
    }
    default: {
      const bool up = (ReadRegister(Handle, AMBR_STATUS) & AMBR_STATUS_LU) != 0;
      State->LinkEstablished = up ? TRUE : FALSE;
      State->LinkSpeedDuplex = up ? NAL_SPEED_DUPLEX_1000_FULL : NAL_LINK_VALUE_NONE;
      break;
    }
  }
  State->MediaPresent = State->LinkEstablished;
  State->LinkFlowControl = hw->fc.current_mode;
  State->MediaType = NalGetMediaType(Handle);
  NalDebugPrint(0x2000, "_NalAmbriGetLinkState: returning(%08X)\n", NAL_SUCCESS);
  NalDebugPrint(0x2000, " LinkEstablished = %d\n", State->LinkEstablished);
  NalDebugPrint(0x2000, " LinkSpeedDuplex = 0x%x\n", State->LinkSpeedDuplex);
  NalDebugPrint(0x2000, " MediaType       = %d\n", State->MediaType);
  NalDebugPrint(0x2000, " LoopbackMode    = 0x%x\n", State->LoopbackMode);
  return NAL_SUCCESS;
}

// ---- Link reset ----

NAL_STATUS _NalAmbriResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings,
                              NAL_LINK_STATE* State) {
  NalDebugPrint(0x11000, "Entering _NalAmbriResetLink ....\n");
  if (!_NalIsHandleValid(Handle)) {
    NalDebugPrint(0x1000, "NalAmbri failed because parameters were invalid\n");
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  NAL_LINK_SETTINGS scratch_settings = {};
  NAL_LINK_STATE scratch_state = {};
  NAL_STATUS status = NAL_INVALID_ADAPTER_HANDLE;

  NAL_LINK_SETTINGS* settings = Settings;
  if (settings != nullptr) {
    _NalAmbriApplyLinkSettings(settings, hw);
    adapter->LinkSettings = *settings;
    NalDebugPrint(0x1000, "_NalAmbriResetLink - New specified settings:\n");
    NalDebugPrint(0x1000, " AutoNegEnabled               = %d\n", settings->AutoNegEnabled);
    NalDebugPrint(0x1000, " AutoNegAdvertisedFlowControl = 0x%X\n",
                  settings->AutoNegAdvertisedFlowControl);
    NalDebugPrint(0x1000, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                  settings->AutoNegAdvertisedSpeedDuplex);
    NalDebugPrint(0x1000, " ForcedSpeedDuplex            = 0x%X\n", settings->ForcedSpeedDuplex);
    NalDebugPrint(0x1000, " LoopbackMode                 = 0x%X\n", settings->LoopbackMode);
  } else {
    NalGetLinkSettings(Handle, &scratch_settings);
    settings = &scratch_settings;
  }

  u32 mode = settings->LoopbackMode;
  if (mode == NAL_AMBRI_LOOPBACK_NONE) {
    NAL_LINK_SETTINGS off = *settings;
    off.LoopbackMode = NAL_AMBRI_LOOPBACK_NONE;
    _NalAmbriSetLoopbackMode(adapter, &off);
    mode = NAL_LINK_VALUE_NONE;
  }
  if (mode == NAL_LINK_VALUE_NONE) {
    u32 depth = 0;
    NalPushDebugPrintMask(0x1000, 0x40, &depth, TRUE);
    if (ambr_setup_link(hw) == AMBR_SUCCESS) {
      status = NAL_SUCCESS;
      NalDebugPrint(0x1000, "ambr_setup_link success\n");
    } else {
      NalDebugPrint(0x1000, "ambr_setup_link failed\n");
    }
    NalPopDebugPrintMask(0x1000, depth);
    if (adapter->MacType == 53) {
      NalDebugPrint(0x1000, "Reset Link: Wystan disabling K1\n");
      DisableK1(hw);
    }
    if (adapter->MacType == NAL_AMBRIY || adapter->MacType == NAL_AMBRIZ) {
      NalDebugPrint(0x1000, "Reset Link: Disabling SmartSpeed functionality.\n");
      u16 value = 0;
      if (NalReadPhyRegister16(Handle, 0x10, &value) == NAL_SUCCESS) {
        NalWritePhyRegister16(Handle, 0x10, value & ~0x80);
      }
    }
  } else if (_NalAmbriSetLoopbackMode(adapter, settings)) {
    status = NAL_SUCCESS;
  }
  if (settings->LoopbackMode == NAL_LINK_VALUE_NONE) settings->LoopbackMode = 0;

  NAL_LINK_STATE* state = State;
  if (state == nullptr) {
    scratch_state.Size = NAL_LINK_RECORD_SIZE;
    state = &scratch_state;
  }
  NalDebugPrint(0x1000, "Calling NalGetLinkState\n");
  _NalAmbriGetLinkState(Handle, state);
  if (!state->LinkEstablished) status = NAL_NO_LINK;
  if (adapter->MacType == NAL_AMBRIAC) NalDelayMilliseconds(100);
  return status;
}

// ---- Loopback ----

void _NalAmbriSetM88LoopbackSettings(NAL_ADAPTER_STRUCTURE* Adapter) {
  NalWritePhyRegister16(Adapter, 29, 31);
  NalWritePhyRegister16(Adapter, 30, 0x8FFC);
  NalWritePhyRegister16(Adapter, 29, 26);
  NalWritePhyRegister16(Adapter, 30, 0x8FF0);
}

void _NalAmbriClearM88LoopbackSettings(NAL_ADAPTER_STRUCTURE* Adapter) {
  NalWritePhyRegister16(Adapter, 29, 31);
  NalWritePhyRegister16(Adapter, 30, 0);
  NalWritePhyRegister16(Adapter, 29, 26);
  NalWritePhyRegister16(Adapter, 30, 0);
}

namespace {

bool IsM88LoopbackGroup(u32 PhyId) {
  for (u32 id : {0x01410DC0u, 0x01410DF0u, 0x01410C00u, 0x01410EA0u, 0x01410DD0u}) {
    if (PhyId == id) return true;
  }
  return false;
}

void WritePhySequence(NAL_ADAPTER_STRUCTURE* Adapter,
                      std::initializer_list<std::pair<u32, u16>> Writes) {
  for (const auto& [reg, value] : Writes) NalWritePhyRegister16(Adapter, reg, value);
}

void PrintInvalidSpeed(u16 Speed) {
  NalDebugPrint(0x1000, "Invalid speed value loopback mode \"%d\"\n", Speed);
}

NAL_AMBRI_PRIVATE_DATA* Data(NAL_ADAPTER_STRUCTURE* Adapter) {
  return static_cast<NAL_AMBRI_PRIVATE_DATA*>(Adapter->PrivateData);
}

}  // namespace

BOOLEAN _NalAmbriSetM88PhyLoopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed) {
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  hw->mac.autoneg = false;
  const bool group = IsM88LoopbackGroup(hw->phy.id);
  if (Speed == 10 || Speed == 100 || Speed == 1000) {
    if (NalGetLinkMode(Adapter) == NalMakeLinkModeCode(3, "SGMII")) {
      const u32 pcs = Speed == 10 ? 0x39 : Speed == 100 ? 0x3B : 0x3D;
      _NalAmbriUpdateMacRegister(Adapter, AMBR_PCS_LCTL, pcs, 0x3F);
    }
  }
  u32 ctrl = ReadRegister(Adapter, AMBR_CTRL) & ~kCtrlSpeedMask;
  switch (Speed) {
    case 10:
      NalDebugPrint(0x1000, "Setting M88 PHY into loopback at 10 Mbps\n");
      if (group) {
        WritePhySequence(Adapter, {{22, 0}, {0, 0x4100}});
      } else {
        WritePhySequence(Adapter, {{16, 0x808},
                                   {0, 0x9140},
                                   {0, 0x8140},
                                   {0, 0x8100},
                                   {20, 0xC04},
                                   {0, 0x8100},
                                   {0, 0x4100}});
      }
      NalWriteMacRegister32(Adapter, AMBR_CTRL, ctrl | 0x18C1);
      break;
    case 100:
      NalDebugPrint(0x1000, "Setting M88 PHY into loopback at 100 Mbps\n");
      if (group) {
        WritePhySequence(Adapter, {{22, 0}, {0, 0x6100}});
      } else {
        WritePhySequence(Adapter, {{16, 0x808},
                                   {0, 0x9140},
                                   {0, 0x8140},
                                   {0, 0x8100},
                                   {20, 0xC14},
                                   {0, 0xE100},
                                   {0, 0x6100}});
      }
      NalWriteMacRegister32(Adapter, AMBR_CTRL, ctrl | 0x19C1);
      break;
    case 1000:
      NalDebugPrint(0x1000, "Setting M88 PHY into loopback at 1000 Mbps\n");
      if (group) {
        WritePhySequence(Adapter, {{22, 0}, {0, 0x4140}});
      } else {
        WritePhySequence(Adapter, {{16, 0x808}, {0, 0x9140}, {0, 0x8140}, {0, 0x4140}});
      }
      ctrl |= 0x1A01;
      if (hw->phy.media_type == ambr_media_type_internal_serdes) {
        NalWriteMacRegister32(Adapter, AMBR_CTRL, ctrl);
        NalDelayMilliseconds(100);
        ctrl = ReadRegister(Adapter, AMBR_CTRL);
      }
      if (hw->phy.media_type != ambr_media_type_copper &&
          !(ReadRegister(Adapter, AMBR_STATUS) & AMBR_STATUS_FD)) {
        NalDebugPrint(0x1000, "Link seems unstable in PHY Loopback setup\n");
        ctrl |= 0xC0;
      } else if (hw->phy.media_type == ambr_media_type_copper && hw->phy.type == ambr_phy_m88) {
        ctrl |= kCtrlLossOfSignalInvert;
      }
      NalWriteMacRegister32(Adapter, AMBR_CTRL, ctrl);
      break;
    default:
      PrintInvalidSpeed(Speed);
      return FALSE;
  }
  u16 value = 0;
  NalReadPhyRegister16(Adapter, 0, &value);
  _NalAmbriSetM88LoopbackSettings(Adapter);
  NalDelayMicroseconds(500);
  NalReadPhyRegister16(Adapter, 16, &value);
  NalReadPhyRegister16(Adapter, 20, &value);
  return TRUE;
}

BOOLEAN _NalAmbriSetTarnaPhyLoopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed) {
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  hw->mac.autoneg = false;
  u32 ctrl = ReadRegister(Adapter, AMBR_CTRL) & ~kCtrlSpeedMask;
  if (NalAmbriIsChipsetMac(Adapter->MacType)) ctrl |= AMBR_CTRL_SLU;
  switch (Speed) {
    case 10:
      NalDebugPrint(0x1000, "Setting TARNA PHY into loopback at 10 Mbps\n");
      NalWritePhyRegister16(Adapter, 0, 0x4100);
      _NalAmbriUpdatePhyRegister16(Adapter, 16, 0x4000, 0);
      ctrl |= 0x1801;
      break;
    case 100:
      NalDebugPrint(0x1000, "Setting TARNA PHY into loopback at 100 Mbps\n");
      NalWritePhyRegister16(Adapter, 0, 0x6100);
      ctrl |= 0x1901;
      break;
    case 1000:
      NalDebugPrint(0x1000, "Setting TARNA PHY into loopback at 1000 Mbps\n");
      NalWritePhyRegister16(Adapter, 0, 0x4140);
      NalDelayMilliseconds(250);
      ctrl |= 0x1A01;
      break;
    default:
      PrintInvalidSpeed(Speed);
      return FALSE;
  }
  NalWriteMacRegister32(Adapter, AMBR_CTRL, ctrl);
  if (hw->phy.media_type != ambr_media_type_copper &&
      !(ReadRegister(Adapter, AMBR_STATUS) & AMBR_STATUS_FD)) {
    NalWriteMacRegister32(Adapter, AMBR_CTRL, ctrl | 0xC0);
  }
  NalDelayMicroseconds(500);
  return TRUE;
}

BOOLEAN _NalAmbriSetFenwoldPhyLoopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed) {
  _NalAmbriGetHw(Adapter)->mac.autoneg = false;
  NalWritePhyRegister16(Adapter, 0x1830, 0x1CC);
  switch (Speed) {
    case 10:
      NalDebugPrint(0x1000, "Setting Fenwold PHY into loopback at 10 Mbps\n");
      WritePhySequence(Adapter, {{85, 0x1044}, {0, 0x8100}, {0, 0x4100}});
      return TRUE;
    case 100:
      NalDebugPrint(0x1000, "Setting Fenwold PHY into loopback at 100 Mbps\n");
      WritePhySequence(Adapter, {{85, 0x1045}, {0, 0xA100}, {0, 0x6100}});
      return TRUE;
    case 1000:
      NalDebugPrint(0x1000, "Setting Fenwold PHY into loopback at 1000 Mbps\n");
      WritePhySequence(Adapter, {{85, 0x1046}, {0, 0x4140}});
      return TRUE;
    default:
      PrintInvalidSpeed(Speed);
      return FALSE;
  }
}

BOOLEAN _NalAmbriSetPellmoorPhyLoopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed) {
  if (Adapter->MacType == NAL_AMBRIL)
    _NalAmbriUpdateMacRegister(Adapter, AMBR_CTRL, kCtrlLossOfSignalInvert, 0);
  u16 code = 4;
  if (Speed == 1000) {
    NalDebugPrint(0x1000, "Setting Pellmoor PHY into loopback at 1000 Mbps\n");
    code = 6;
  } else if (Speed == 100) {
    NalDebugPrint(0x1000, "Setting Pellmoor PHY into loopback at 100 Mbps\n");
    code = 5;
  } else {
    NalDebugPrint(0x1000, "Setting Pellmoor PHY into loopback at 10 Mbps\n");
  }
  _NalAmbriUpdatePhyRegister16Ex(Adapter, 2, 21, code, 0x0007);
  _NalAmbriUpdatePhyRegister16(Adapter, 0, 0x8000, 0);
  NalDelayMilliseconds(1);
  if (Adapter->MacType != NAL_AMBRIL) {
    _NalAmbriUpdatePhyRegister16Ex(Adapter, 0x301, 16, 0x000C, 0);
    _NalAmbriUpdatePhyRegister16Ex(Adapter, 0x308, 16, 0x0040, 0);
    _NalAmbriUpdatePhyRegister16Ex(Adapter, 0x301, 16, 0x0040, 0);
    _NalAmbriUpdatePhyRegister16Ex(Adapter, 0x301, 20, 0x0400, 0);
  }
  return _NalAmbriSetTarnaPhyLoopback(Adapter, Speed);
}

BOOLEAN _NalAmbriSetHexleyPhyLoopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed) {
  if (Speed == 1000) {
    NalDebugPrint(0x1000, "Setting Hexley PHY into loopback at 1000 Mbps\n");
    NalWritePhyRegister16(Adapter, 0, 0x4140);
  } else if (Speed == 100) {
    NalDebugPrint(0x1000, "Setting Hexley PHY into loopback at 100 Mbps\n");
    NalWritePhyRegister16(Adapter, 0, 0x6100);
  }
  const BOOLEAN result = _NalAmbriSetTarnaPhyLoopback(Adapter, Speed);
  // The MAC's view of the looped link: speed bits 6 (100) and 7 (1000).
  constexpr u32 kWaitStepMs = 10;
  constexpr u32 kWaitLimitMs = 5000;
  for (u32 waited = 0; waited < kWaitLimitMs; waited += kWaitStepMs) {
    const u32 status = ReadRegister(Adapter, AMBR_STATUS);
    if (status & 0x3) {
      NalDebugPrint(0x101000, "Hexley link up indication after %d iterations\n", waited);
      if (Speed == 1000 && (status & AMBR_STATUS_SPEED_1000)) {
        NalDebugPrint(0x101000, "Hexley 1gb loopback link detected after %d iterations\n", waited);
        break;
      }
      if (Speed == 100 && (status & AMBR_STATUS_SPEED_100)) {
        NalDebugPrint(0x101000, "Hexley 100mbit loopback link detected after %d iterations\n",
                      waited);
        break;
      }
      if (Speed == 10) {
        NalDebugPrint(0x101000, "Hexley 10mbit loopback link detected after %d iterations\n",
                      waited);
        break;
      }
    }
    NalDelayMilliseconds(kWaitStepMs);
  }
  return result;
}

BOOLEAN _NalAmbriSetOrlaPhyLoopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed) {
  _NalAmbriGetHw(Adapter)->mac.autoneg = false;
  u32 ctrl = ReadRegister(Adapter, AMBR_CTRL) & ~kCtrlSpeedMask;
  if (Speed == 10) {
    NalDebugPrint(0x1000, "Setting ORLA PHY into loopback at 10 Mbps\n");
    NalWritePhyRegister16(Adapter, 0, 0x4100);
    ctrl |= 0x1801;
  } else if (Speed == 100 || Speed == 1000) {
    NalDebugPrint(0x1000, "Setting ORLA PHY into loopback at 100 Mbps\n");
    NalWritePhyRegister16(Adapter, 0, 0x6100);
    ctrl |= 0x1901;
  } else {
    PrintInvalidSpeed(Speed);
    return FALSE;
  }
  NalWriteMacRegister32(Adapter, AMBR_CTRL, ctrl | AMBR_CTRL_SLU);
  NalDelayMicroseconds(500);
  return TRUE;
}

BOOLEAN _NalAmbriSetCorvickPhyLoopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed) {
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  const bool tresk_phy = hw->phy.type == ambr_phy_tarn_3 || hw->phy.type == ambr_phy_wex;
  BOOLEAN result = FALSE;
  if (tresk_phy) {
    NalDebugPrint(0x1000, "Enabling Corvick Sorvane phy loopback mode.\n");
    const u16 speed_bits = Speed == 1000 ? 0x400 : Speed == 100 ? 0x200 : 0;
    ambr_write_tresk_reg(hw, 31, static_cast<u16>(0x2190 | speed_bits));
    u16 value = 0;
    ambr_read_tresk_reg(hw, 2, &value);
    ambr_write_tresk_reg(hw, 2, value & ~0x0002);
    ambr_read_tresk_reg(hw, 3, &value);
    ambr_write_tresk_reg(hw, 3, value & ~0x1000);
    if (Speed < 1000) _NalAmbriUpdatePhyRegister16(Adapter, 16, 0x4000, 0);
    result = _NalAmbriSetHexleyPhyLoopback(Adapter, Speed);
  } else if (hw->phy.type == ambr_phy_orla) {
    result = _NalAmbriSetOrlaPhyLoopback(Adapter, Speed);
  }
  if (result) _NalAmbriUpdateMacRegister(Adapter, AMBR_CTRL_EXT, 1u << 15, 1u << 19);
  return result;
}

void _NalAmbriPhyLoopbackPrepareAmbriB(NAL_ADAPTER_STRUCTURE* Adapter) {
  _NalAmbriUpdatePhyRegister16(Adapter, 20, 0x70, 0);
  _NalAmbriUpdatePhyRegister16(Adapter, 16, 0x800, 0);
}

BOOLEAN _NalAmbriPhyLoopbackWorkaroundAmbriB(NAL_ADAPTER_STRUCTURE* Adapter) {
  _NalAmbriUpdateMacRegister(Adapter, AMBR_CTRL, 0x1A81, 0);
  _NalAmbriUpdatePhyRegister16(Adapter, 16, 0, 0x60);
  ambr_phy_commit(_NalAmbriGetHw(Adapter));
  _NalAmbriPhyLoopbackPrepareAmbriB(Adapter);
  NalWritePhyRegister16(Adapter, 0, 0x8100);
  NalDelayMicroseconds(500);
  _NalAmbriPhyLoopbackPrepareAmbriB(Adapter);
  _NalAmbriSetM88LoopbackSettings(Adapter);
  _NalAmbriUpdatePhyRegister16(Adapter, 0, kPhyControlLoopback, 0);
  _NalAmbriPhyLoopbackPrepareAmbriB(Adapter);
  u16 control = 0, special = 0, address = 0;
  NalReadPhyRegister16(Adapter, 0, &control);
  NalReadPhyRegister16(Adapter, 20, &special);
  NalReadPhyRegister16(Adapter, 29, &address);
  return control == 0x4100 && special == 0x70 && address == 0x1A ? TRUE : FALSE;
}

BOOLEAN ambr_set_phy_loopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed) {
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  const NAL_MAC_TYPE mac = Adapter->MacType;
  const ambr_phy_type phy = hw->phy.type;
  const u8 stopped = Adapter->ModuleFlag2;
  Adapter->ModuleFlag2 = FALSE;
  BOOLEAN result = FALSE;
  const bool copper = hw->phy.media_type == ambr_media_type_copper;
  auto unsupported = [] {
    NalDebugPrint(0x1000, "ambr_set_phy_loopback called on non-supported adapter.  No action.\n");
  };
  auto m88 = [&] {
    NalDebugPrint(0x1000, "Enabling M88 loopback mode.\n");
    return _NalAmbriSetM88PhyLoopback(Adapter, Speed);
  };
  auto tarna = [&] {
    NalDebugPrint(0x1000, "Enabling TARNA loopback mode.\n");
    return _NalAmbriSetTarnaPhyLoopback(Adapter, Speed);
  };
  constexpr u32 kAmbriBTries = 10;
  if (mac == NAL_AMBRIB) {
    if (copper) {
      NalDebugPrint(0x1000, "Enabling AmbriB-{GC,PC} PHYloopback workaround\n");
      for (u32 i = 0; i < kAmbriBTries && !result; i++) {
        result = _NalAmbriPhyLoopbackWorkaroundAmbriB(Adapter);
      }
    } else {
      unsupported();
    }
  } else if (mac == NAL_AMBRIC) {
    if (copper) {
      result = m88();
    } else {
      unsupported();
    }
  } else if (mac == NAL_AMBRID || mac == NAL_AMBRIE || mac == NAL_AMBRIK) {
    result = m88();
  } else if (mac == NAL_AMBRIG || mac == NAL_AMBRIH || mac == NAL_AMBRII) {
    result = tarna();
  } else if (mac == NAL_AMBRIL) {
    NalDebugPrint(0x1000, "Enabling Pellmoor for Ressford loopback mode.\n");
    result = _NalAmbriSetPellmoorPhyLoopback(Adapter, Speed);
  } else if (mac == NAL_AMBRIN) {
    if (phy == ambr_phy_tarn_3) {
      result = tarna();
    } else {
      NalDebugPrint(0x1000, "Enabling M88 loopback mode.\n");
      result = _NalAmbriSetFenwoldPhyLoopback(Adapter, Speed);
    }
  } else if (mac >= NAL_AMBRIO && mac <= 58) {
    NalDebugPrint(0x1000, "Enabling Corvick loopback mode for phy %d.\n", phy);
    if (phy == ambr_phy_wex) {
      result = _NalAmbriSetPellmoorPhyLoopback(Adapter, Speed);
    } else if (phy >= ambr_phy_AmbriPhyA && phy <= ambr_phy_AmbriPhyH) {
      result = _NalAmbriSetPhyLoopbackChipset(Adapter, Speed);
    } else if (phy == ambr_phy_AmbriPhyB) {
      result = _NalAmbriSetPhyLoopbackAmbriPhyB(Adapter, Speed);
    } else {
      result = _NalAmbriSetCorvickPhyLoopback(Adapter, Speed);
    }
  } else if (mac == NAL_AMBRIY || mac == NAL_AMBRIZ) {
    NalDebugPrint(0x1000, "Enabling Tamsett/Brisden/Ollanby/Hexley loopback mode.\n");
    result = _NalAmbriSetHexleyPhyLoopback(Adapter, Speed);
  } else if (mac == NAL_AMBRIAD || mac == NAL_AMBRIAE) {
    NalDebugPrint(0x1000, "Enabling Tolmead/Glenmarr loopback mode.\n");
    result = _NalAmbriADSetPhyLoopback(Adapter, Speed);
  } else if (mac == NAL_AMBRIAF) {
    NalDebugPrint(0x1000, "Enabling Carnbrook loopback mode.\n");
    result = _NalAmbriAFSetPhyLoopback(Adapter, Speed);
  } else {
    NalDebugPrint(0x1000, "Falling to DEFAULT PHY LB enable\n");
    result = phy == ambr_phy_m88 ? m88() : tarna();
  }
  Adapter->ModuleFlag2 = stopped;
  if (result) Data(Adapter)->LoopbackMode = NAL_AMBRI_LOOPBACK_PHY;
  return result;
}

BOOLEAN _NalAmbriSetMacLoopback(NAL_ADAPTER_STRUCTURE* Adapter) {
  NalDebugPrint(0x1000, "_NalAmbriSetMacLoopback\n");
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  const NAL_MAC_TYPE mac = Adapter->MacType;
  const bool chipset = NalAmbriIsChipsetMac(mac);
  if (mac == 54 || mac == 55 || mac == 57 || mac == 58) NalSetJumboFramesWorkaround(Adapter, FALSE);
  if (chipset) {
    NalDebugPrint(0x1000, "Starting Sorvane loopback script.\n");
    u32 depth = 0;
    NalPushDebugPrintMask(0x1000, 4, &depth, TRUE);
    ambr_write_tresk_reg(hw, 2, 0x5CC);
    ambr_write_tresk_reg(hw, 3, 0x1000);
    if (hw->mac.fpga_platform) {
      ambr_write_tresk_reg(hw, 31, 0x2110);
      ambr_write_tresk_reg(hw, 31, 0x2190);
    } else {
      ambr_write_tresk_reg(hw, 31, 0x2590);
    }
    NalPopDebugPrintMask(0x1000, depth);
    NalDebugPrint(0x1000, "Ending Sorvane loopback script.\n");
    NalDelayMilliseconds(500);
  }
  u32 ctrl = ReadRegister(Adapter, AMBR_CTRL);
  if (IsCopper(Adapter)) {
    u16 status = 0;
    NalReadPhyRegister16(Adapter, 1, &status);
    NalReadPhyRegister16(Adapter, 1, &status);
    if (!(status & kPhyStatusLink) && !chipset) {
      NalDebugPrint(0x1000, "Setting I_LOS because link is down.\n");
      ctrl |= kCtrlLossOfSignalInvert;
    }
  } else if (mac == NAL_AMBRIN) {
    NalDebugPrint(0x1000,
                  "Rivenby Fiber/SerDes MAC Loopback - clearing bits 22 & 23 of EXT CTRL\n");
    _NalAmbriUpdateMacRegister(Adapter, AMBR_CTRL_EXT, 0, 0xC00000);
  }
  if (!chipset) ctrl &= ~kCtrlSpeedMask;
  ctrl |= hw->phy.type == ambr_phy_orla ? 0x1941 : 0x1A41;
  if (hw->mac.fpga_platform && hw->mac.type == ambr_AmbriAB) {
    NalDebugPrint(0x1000, "FPGA detected, using 10mb speed\n");
    ctrl &= ~kCtrlSpeedMask;
  }
  NalWriteMacRegister32(Adapter, AMBR_CTRL, ctrl);
  if (!chipset) _NalAmbriUpdateMacRegister(Adapter, AMBR_RCTL, kRctlMacLoopback, 0);
  if (!IsCopper(Adapter) && mac == NAL_AMBRIN) {
    NalDebugPrint(0x1000, "Writing 0x1F0582 to TRESK CTRL\n");
    NalWriteMacRegister32(Adapter, 0x34, 0x1F0582);
  }
  if (mac == NAL_AMBRIL) {
    NalWritePhyRegister16(Adapter, 0, 0x2140);
    NalWritePhyRegister16(Adapter, 0, 0xA140);
  } else if (mac == NAL_AMBRIZ) {
    _NalAmbriUpdatePhyRegister16(Adapter, 0, 0, 0x1000);
  }
  NalDebugPrint(0x1000, "MAC Loop Back Set\n");
  Data(Adapter)->LoopbackMode = NAL_AMBRI_LOOPBACK_MAC;
  return TRUE;
}

namespace {

u16 PhyLoopbackSpeed(NAL_ADAPTER_STRUCTURE* Adapter, u32 ForcedSpeedDuplex) {
  switch (ForcedSpeedDuplex) {
    case NAL_SPEED_DUPLEX_10_FULL:
      return 10;
    case NAL_SPEED_DUPLEX_100_FULL:
      return 100;
    case NAL_SPEED_DUPLEX_1000_FULL:
      return 1000;
    case NAL_SPEED_DUPLEX_2500_FULL:
      return 2500;
    default:
      return Adapter->MacType == NAL_AMBRIAF ? 2500 : 1000;
  }
}

BOOLEAN ClearLoopback(NAL_ADAPTER_STRUCTURE* Adapter) {
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  NalDebugPrint(0x1000, "Ensuring loopback mode is not set.\n");
  _NalAmbriUpdateMacRegister(Adapter, AMBR_RCTL, 0, kRctlLoopbackMask);
  if (IsCopper(Adapter)) {
    const u32 id = hw->phy.id;
    if (id == 0x01410DD0 || id == 0x01410DC0 || id == 0x01410DF0 || id == 0x01410EA0) {
      _NalAmbriUpdatePhyRegister16Ex(Adapter, 6, 18, 0, 0x8);
    } else if (id == 0x01410C90) {
      _NalAmbriUpdatePhyRegister16Ex(Adapter, 6, 16, 0, 0x20);
    }
    u16 control = 0;
    if (NalReadPhyRegister16(Adapter, 0, &control) == NAL_SUCCESS &&
        (control & kPhyControlLoopback)) {
      NalWritePhyRegister16(Adapter, 0, control & ~kPhyControlLoopback);
      if (Adapter->MacType == NAL_AMBRIAF) {
        // MMD 1 register 4 bit 13: the 2.5 Gb/s speed selection back on.
        constexpr u32 kPmaControl2 = 1u << 16 | 4;
        u16 value = 0;
        ambr_read_phy_reg_AmbriPhyF(hw, kPmaControl2, &value);
        ambr_write_phy_reg_AmbriPhyF(hw, kPmaControl2, value | 0x2000);
      }
      NalDebugPrint(0x1000, "Resetting PHY via shared code\n");
      ambr_phy_hw_reset(hw);
    }
  } else if (Adapter->MacType == NAL_AMBRII || Adapter->MacType >= NAL_AMBRIY) {
    NalWriteMacRegister32(Adapter, kSerdesControl, 0x400);
  } else if (Adapter->MacType == NAL_AMBRIN) {
    const u32* saved = Data(Adapter)->SavedExtendedControl;
    if (saved != nullptr) {
      NalDebugPrint(0x1000, "Writing 0x%08x to CTRL_EXT\n", *saved);
      NalWriteMacRegister32(Adapter, AMBR_CTRL_EXT, *saved);
    }
  }
  Data(Adapter)->LoopbackMode = NAL_AMBRI_LOOPBACK_NONE;
  return TRUE;
}

BOOLEAN SetPhyLoopback(NAL_ADAPTER_STRUCTURE* Adapter, NAL_LINK_SETTINGS* Settings) {
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  if (hw->mac.fpga_platform && Adapter->DeviceId != nalids::kAmbriFpgaPhyLoopbackDeviceId) {
    Settings->AutoNegEnabled = FALSE;
    Settings->ForcedSpeedDuplex = Adapter->DeviceId == nalids::kAmbriFpga100MbDeviceId
                                      ? NAL_SPEED_DUPLEX_100_FULL
                                      : NAL_SPEED_DUPLEX_10_FULL;
    Settings->LoopbackMode = NAL_AMBRI_LOOPBACK_EXTERNAL;
    return _NalAmbriSetExternalLoopback(Adapter, Settings);
  }
  const u16 speed = PhyLoopbackSpeed(Adapter, Settings->ForcedSpeedDuplex);
  NalDebugPrint(0x1000, speed == 10     ? "Setting PHY loopback mode at 10mbit.\n"
                        : speed == 100  ? "Setting PHY loopback mode at 100mbit.\n"
                        : speed == 1000 ? "Setting PHY loopback mode at 1gb.\n"
                                        : "Setting PHY loopback mode at 2.5gb.\n");
  return ambr_set_phy_loopback(Adapter, speed);
}

BOOLEAN SetMphyLoopback(NAL_ADAPTER_STRUCTURE* Adapter) {
  NalDebugPrint(0x1000, "Setting mPHY loopback mode.\n");
  _NalAmbriUpdateMacRegister(Adapter, AMBR_CTRL, 0x1A41, kCtrlSpeedMask);
  _NalAmbriUpdateMacRegister(Adapter, AMBR_PCS_LCTL, 0x39, 1u << 16);
  if (_NalAmbriSetMphyGbeMode(Adapter) != NAL_SUCCESS) {
    Data(Adapter)->LoopbackMode = NAL_AMBRI_LOOPBACK_NONE;
    return FALSE;
  }
  Data(Adapter)->LoopbackMode = NAL_AMBRI_LOOPBACK_MPHY;
  return TRUE;
}

}  // namespace

BOOLEAN _NalAmbriSetLoopbackMode(NAL_ADAPTER_STRUCTURE* Adapter, NAL_LINK_SETTINGS* Settings) {
  u32 depth = 0;
  NalPushDebugPrintMask(0x1000, 4, &depth, TRUE);
  if (Adapter->MacType == NAL_AMBRIAC) _NalAmbriInitMphy(Adapter);
  BOOLEAN result = FALSE;
  switch (Settings->LoopbackMode) {
    case NAL_AMBRI_LOOPBACK_NONE:
      result = ClearLoopback(Adapter);
      break;
    case NAL_AMBRI_LOOPBACK_MAC:
      NalDebugPrint(0x1000, "Setting MAC loopback mode.\n");
      result = _NalAmbriSetMacLoopback(Adapter);
      break;
    case NAL_AMBRI_LOOPBACK_PHY:
      result = SetPhyLoopback(Adapter, Settings);
      break;
    case NAL_AMBRI_LOOPBACK_TRANSCEIVER:
      NalDebugPrint(0x1000, "Setting transceiver loopback mode.\n");
      if (Adapter->MacType >= NAL_AMBRIC && Adapter->MacType <= NAL_AMBRIE) {
        Settings->LoopbackMode = NAL_AMBRI_LOOPBACK_PHY;
        result = SetPhyLoopback(Adapter, Settings);
      } else if (!IsCopper(Adapter)) {
        result = _NalAmbriSetSerdesLoopback(Adapter);
      }
      break;
    case NAL_AMBRI_LOOPBACK_EXTERNAL:
      result = Adapter->MacType == NAL_AMBRIAF ? _NalAmbriAFSetExternalLoopback(Adapter, Settings)
                                               : _NalAmbriSetExternalLoopback(Adapter, Settings);
      break;
    case NAL_AMBRI_LOOPBACK_MPHY:
      result = SetMphyLoopback(Adapter);
      break;
    default:
      NalDebugPrint(0x1000, "Invalid Loopback Mode %x specified - not setting loopback.\n",
                    Settings->LoopbackMode);
      Data(Adapter)->LoopbackMode = NAL_AMBRI_LOOPBACK_NONE;
      Settings->LoopbackMode = NAL_AMBRI_LOOPBACK_NONE;
      break;
  }
  NalPopDebugPrintMask(0x1000, depth);
  return result;
}
