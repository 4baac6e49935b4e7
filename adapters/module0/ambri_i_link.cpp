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
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kInterruptCause = 0x00C0;
constexpr u32 kLinkStatusChange = 1u << 2;
constexpr u32 kMdiControl = 0x0024;

// Device control bits the loopback set-ups force.
constexpr u32 kCtrlSpeedMask = 0x300;
constexpr u32 kCtrlLossOfSignalInvert = 0x80;
constexpr u32 kRctlLoopbackMask = 0xC0;
constexpr u32 kRctlMacLoopback = 0x40;
constexpr u32 kRctlTransceiverLoopback = 0xC0;
constexpr u16 kPhyControlLoopback = 1u << 14;
constexpr u16 kPhyStatusLink = 1u << 2;

u32 ReadRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  return NalReadMacRegister32Value(Handle, Offset);
}

void UpdateRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Set, u32 Clear) {
  NalWriteMacRegister32(Handle, Offset, (ReadRegister(Handle, Offset) & ~Clear) | Set);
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

NAL_STATUS _NalAmbriGetLinkCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Speeds) {
  const struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  const NAL_MAC_TYPE mac = _NalHandleToStructurePtr(Handle)->MacType;
  if (hw->phy.media_type != ambr_media_type_copper) {
    *Speeds = NAL_SPEED_DUPLEX_1000_FULL;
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
  if (hw->mac.get_link_status && (adapter->InitFlags & 0xFF000000)) ambr_check_for_link(hw);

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

}  // namespace

BOOLEAN _NalAmbriSetM88PhyLoopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed) {
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  hw->mac.autoneg = false;
  const bool group = IsM88LoopbackGroup(hw->phy.id);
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
      NalDebugPrint(0x1000, "Invalid speed value loopback mode \"%d\"\n", Speed);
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
    case 10: {
      NalDebugPrint(0x1000, "Setting TARNA PHY into loopback at 10 Mbps\n");
      NalWritePhyRegister16(Adapter, 0, 0x4100);
      u16 value = 0;
      NalReadPhyRegister16(Adapter, 16, &value);
      NalWritePhyRegister16(Adapter, 16, value | 0x4000);
      ctrl |= 0x1801;
      break;
    }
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
      NalDebugPrint(0x1000, "Invalid speed value loopback mode \"%d\"\n", Speed);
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

BOOLEAN ambr_set_phy_loopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed) {
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  const NAL_MAC_TYPE mac = Adapter->MacType;
  const u8 stopped = Adapter->ModuleFlag2;
  Adapter->ModuleFlag2 = FALSE;
  BOOLEAN result = FALSE;
  const bool copper = hw->phy.media_type == ambr_media_type_copper;
  if (mac == NAL_AMBRIC && !copper) {
    NalDebugPrint(0x1000, "ambr_set_phy_loopback called on non-supported adapter.  No action.\n");
  } else if (mac == NAL_AMBRIC || mac == NAL_AMBRID || mac == NAL_AMBRIE || mac == NAL_AMBRIK) {
    NalDebugPrint(0x1000, "Enabling M88 loopback mode.\n");
    result = _NalAmbriSetM88PhyLoopback(Adapter, Speed);
  } else if (mac == NAL_AMBRIG || mac == NAL_AMBRIH || mac == NAL_AMBRII) {
    NalDebugPrint(0x1000, "Enabling TARNA loopback mode.\n");
    result = _NalAmbriSetTarnaPhyLoopback(Adapter, Speed);
  } else if (mac == NAL_AMBRIB || mac == NAL_AMBRIL || mac == NAL_AMBRIN ||
             (mac >= NAL_AMBRIO && mac <= 58) || mac == NAL_AMBRIY || mac == NAL_AMBRIZ ||
             mac == NAL_AMBRIAD || mac == NAL_AMBRIAE || mac == NAL_AMBRIAF) {
    // The scripts of these PHY generations are not built in.
    NalDebugPrint(0x1000, "ambr_set_phy_loopback called on non-supported adapter.  No action.\n");
  } else {
    NalDebugPrint(0x1000, "Falling to DEFAULT PHY LB enable\n");
    if (hw->phy.type == ambr_phy_m88) {
      NalDebugPrint(0x1000, "Enabling M88 loopback mode.\n");
      result = _NalAmbriSetM88PhyLoopback(Adapter, Speed);
    } else {
      NalDebugPrint(0x1000, "Enabling TARNA loopback mode.\n");
      result = _NalAmbriSetTarnaPhyLoopback(Adapter, Speed);
    }
  }
  Adapter->ModuleFlag2 = stopped;
  if (result)
    static_cast<NAL_AMBRI_PRIVATE_DATA*>(Adapter->PrivateData)->LoopbackMode =
        NAL_AMBRI_LOOPBACK_PHY;
  return result;
}

BOOLEAN _NalAmbriSetMacLoopback(NAL_ADAPTER_STRUCTURE* Adapter) {
  NalDebugPrint(0x1000, "_NalAmbriSetMacLoopback\n");
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  const NAL_MAC_TYPE mac = Adapter->MacType;
  const bool chipset = NalAmbriIsChipsetMac(mac);
  if (chipset) {
    NalDebugPrint(0x1000, "Starting Sorvane loopback script.\n");
    ambr_write_tresk_reg(hw, 2, 0x5CC);
    ambr_write_tresk_reg(hw, 3, 0x1000);
    if (hw->mac.fpga_platform) {
      ambr_write_tresk_reg(hw, 31, 0x2110);
      ambr_write_tresk_reg(hw, 31, 0x2190);
    } else {
      ambr_write_tresk_reg(hw, 31, 0x2590);
    }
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
    UpdateRegister(Adapter, AMBR_CTRL_EXT, 0, 0xC00000);
  }
  if (!chipset) ctrl &= ~kCtrlSpeedMask;
  ctrl |= hw->phy.type == ambr_phy_orla ? 0x1941 : 0x1A41;
  if (hw->mac.fpga_platform && hw->mac.type == ambr_AmbriAB) {
    NalDebugPrint(0x1000, "FPGA detected, using 10mb speed\n");
    ctrl &= ~kCtrlSpeedMask;
  }
  NalWriteMacRegister32(Adapter, AMBR_CTRL, ctrl);
  if (!chipset) UpdateRegister(Adapter, AMBR_RCTL, kRctlMacLoopback, 0);
  if (!IsCopper(Adapter) && mac == NAL_AMBRIN) {
    NalDebugPrint(0x1000, "Writing 0x1F0582 to TRESK CTRL\n");
    NalWriteMacRegister32(Adapter, 0x34, 0x1F0582);
  }
  if (mac == NAL_AMBRIL) {
    NalWritePhyRegister16(Adapter, 0, 0x2140);
    NalWritePhyRegister16(Adapter, 0, 0xA140);
  } else if (mac == NAL_AMBRIZ) {
    u16 value = 0;
    NalReadPhyRegister16(Adapter, 0, &value);
    NalWritePhyRegister16(Adapter, 0, value & ~0x1000);
  }
  NalDebugPrint(0x1000, "MAC Loop Back Set\n");
  static_cast<NAL_AMBRI_PRIVATE_DATA*>(Adapter->PrivateData)->LoopbackMode = NAL_AMBRI_LOOPBACK_MAC;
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
  UpdateRegister(Adapter, AMBR_RCTL, 0, kRctlLoopbackMask);
  if (IsCopper(Adapter)) {
    const u32 id = hw->phy.id;
    if (id == 0x01410DD0 || id == 0x01410DC0 || id == 0x01410DF0 || id == 0x01410EA0) {
      u16 value = 0;
      NalReadPhyRegister16Ex(Adapter, 6, 18, &value);
      NalWritePhyRegister16Ex(Adapter, 6, 18, value & ~0x8);
    } else if (id == 0x01410C90) {
      u16 value = 0;
      NalReadPhyRegister16Ex(Adapter, 6, 16, &value);
      NalWritePhyRegister16Ex(Adapter, 6, 16, value & ~0x20);
    }
    u16 control = 0;
    if (NalReadPhyRegister16(Adapter, 0, &control) == NAL_SUCCESS &&
        (control & kPhyControlLoopback)) {
      NalWritePhyRegister16(Adapter, 0, control & ~kPhyControlLoopback);
      NalDebugPrint(0x1000, "Resetting PHY via shared code\n");
      ambr_phy_hw_reset(hw);
    }
  } else if (Adapter->MacType == NAL_AMBRII || Adapter->MacType >= NAL_AMBRIY) {
    NalWriteMacRegister32(Adapter, kMdiControl, 0x400);
  } else if (Adapter->MacType == NAL_AMBRIN) {
    const u32* saved =
        static_cast<NAL_AMBRI_PRIVATE_DATA*>(Adapter->PrivateData)->SavedExtendedControl;
    if (saved != nullptr) {
      NalDebugPrint(0x1000, "Writing 0x%08x to CTRL_EXT\n", *saved);
      NalWriteMacRegister32(Adapter, AMBR_CTRL_EXT, *saved);
    }
  }
  static_cast<NAL_AMBRI_PRIVATE_DATA*>(Adapter->PrivateData)->LoopbackMode =
      NAL_AMBRI_LOOPBACK_NONE;
  return TRUE;
}

}  // namespace

BOOLEAN _NalAmbriSetLoopbackMode(NAL_ADAPTER_STRUCTURE* Adapter, NAL_LINK_SETTINGS* Settings) {
  NAL_AMBRI_PRIVATE_DATA* data = static_cast<NAL_AMBRI_PRIVATE_DATA*>(Adapter->PrivateData);
  u32 depth = 0;
  NalPushDebugPrintMask(0x1000, 4, &depth, TRUE);
  BOOLEAN result = FALSE;
  switch (Settings->LoopbackMode) {
    case NAL_AMBRI_LOOPBACK_NONE:
      result = ClearLoopback(Adapter);
      break;
    case NAL_AMBRI_LOOPBACK_MAC:
      NalDebugPrint(0x1000, "Setting MAC loopback mode.\n");
      result = _NalAmbriSetMacLoopback(Adapter);
      break;
    case NAL_AMBRI_LOOPBACK_TRANSCEIVER:
      NalDebugPrint(0x1000, "Setting transceiver loopback mode.\n");
      if (Adapter->MacType < NAL_AMBRIC || Adapter->MacType > NAL_AMBRIE) break;
      Settings->LoopbackMode = NAL_AMBRI_LOOPBACK_PHY;
      [[fallthrough]];
    case NAL_AMBRI_LOOPBACK_PHY: {
      const u16 speed = PhyLoopbackSpeed(Adapter, Settings->ForcedSpeedDuplex);
      NalDebugPrint(0x1000, speed == 10     ? "Setting PHY loopback mode at 10mbit.\n"
                            : speed == 100  ? "Setting PHY loopback mode at 100mbit.\n"
                            : speed == 1000 ? "Setting PHY loopback mode at 1gb.\n"
                                            : "Setting PHY loopback mode at 2.5gb.\n");
      result = ambr_set_phy_loopback(Adapter, speed);
      break;
    }
    case NAL_AMBRI_LOOPBACK_EXTERNAL:
    case NAL_AMBRI_LOOPBACK_MPHY:
      // External and mPHY loopback set-ups are not built in.
      data->LoopbackMode = NAL_AMBRI_LOOPBACK_NONE;
      break;
    default:
      NalDebugPrint(0x1000, "Invalid Loopback Mode %x specified - not setting loopback.\n",
                    Settings->LoopbackMode);
      data->LoopbackMode = NAL_AMBRI_LOOPBACK_NONE;
      Settings->LoopbackMode = NAL_AMBRI_LOOPBACK_NONE;
      break;
  }
  NalPopDebugPrintMask(0x1000, depth);
  return result;
}
