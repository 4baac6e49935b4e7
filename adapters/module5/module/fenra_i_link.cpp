// The Fenra module's link operations: link reset (re-negotiated or forced,
// with flow control, FEC and the loopback mode), link state, the settings
// last asked for, link capabilities, link-status change and media type.
// The firmware owns the PHY: abilities, configuration and link status come
// through the admin queue; the readers take the Tools AQ around their
// commands, the reset and the change check use the queue without it.
#include <cstring>

#include "fenra_i.h"
#include "fenra_i_aq.h"
#include "fenra_i_link.h"
#include "fenra_phy.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalmemory.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kEntryMask = 0x10000;
constexpr NAL_DEBUG_MASK kResetMask = 0x1000;
constexpr NAL_DEBUG_MASK kStateMask = 0x2000;
constexpr NAL_DEBUG_MASK kEveryMask = 0xFFFFFFFF;

constexpr u32 kFw6 = 0x60000;
constexpr u32 kSettingsBufferSize = 36;

// Flow-control registers (+ the port offset).
constexpr u32 kPauseTx = 0x1E4640, kPauseRx = 0x1E2400, kPauseRefresh = 0x1C0980;

// NAL speed bit <-> firmware link-speed bit.
struct SpeedRow {
  u32 nal;
  u8 firmware;
};
constexpr SpeedRow kSpeeds[] = {{0x400, 0x01}, {0x8, 0x02},   {0x20, 0x04},  {0x80, 0x08},
                                {0x200, 0x10}, {0x100, 0x20}, {0x1000, 0x40}, {0x800, 0x80}};
constexpr u32 kNalSpeed100Half = 0x4, kNalSpeedFastest = 0x8000;

inline fenra_hw* Hw(NAL_ADAPTER_HANDLE Handle) {
  return static_cast<fenra_hw*>(_NalHandleToStructurePtr(Handle)->PrivateData);
}
inline bool IsFenraA(NAL_ADAPTER_HANDLE Handle) { return NalGetMacType(Handle) == NAL_FENRAA; }
inline u16 DeviceId(NAL_ADAPTER_HANDLE Handle) { return _NalHandleToStructurePtr(Handle)->DeviceId; }

// The firmware speed bits of a NAL speed mask (setting).
u8 FirmwareSpeeds(NAL_ADAPTER_HANDLE Handle, u32 Mask) {
  u8 speeds = 0;
  for (const SpeedRow& row : kSpeeds) {
    if (Mask & row.nal) speeds |= row.firmware;
  }
  if (Mask & kNalSpeed100Half) speeds |= 0x02;
  if (Mask & kNalSpeedFastest) {
    if (_NalFenraGetAdapterInterface(Handle)->Port40G == 1) {
      speeds |= 0x10;
    } else if (_NalFenraIsQeltPhyDevice(DeviceId(Handle))) {
      speeds |= 0x40;
    } else {
      speeds |= 0x08;
    }
  }
  return speeds;
}

// The NAL speed bit of the firmware's current link speed (0 for none).
u32 NalSpeed(u32 Firmware) {
  for (const SpeedRow& row : kSpeeds) {
    if (Firmware == row.firmware) return row.nal;
  }
  return 0;
}

NAL_STATUS ToolsAq(NAL_ADAPTER_HANDLE Handle) { return _NalFenraAcquireToolsAq(Handle, 1); }
void ToolsAqBack(NAL_ADAPTER_HANDLE Handle) { (void)_NalFenraReleaseToolsAq(Handle); }

void PrintSettings(const NAL_LINK_SETTINGS& Settings) {
  NalDebugPrint(kResetMask, "NalFenraResetLink - New specified settings:\n");
  NalDebugPrint(kResetMask, " AutoNegEnabled               = %d\n", Settings.AutoNegEnabled);
  NalDebugPrint(kResetMask, " AutoNegAdvertisedFlowControl = 0x%X\n",
                Settings.AutoNegAdvertisedFlowControl);
  NalDebugPrint(kResetMask, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                Settings.AutoNegAdvertisedSpeedDuplex);
  NalDebugPrint(kResetMask, " ForcedSpeedDuplex            = 0x%X\n", Settings.ForcedSpeedDuplex);
  NalDebugPrint(kResetMask, " LoopbackMode                 = 0x%X\n", Settings.LoopbackMode);
}

u32 ReadSafe(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u32 value = 0;
  if (_NalFenraReadMacRegister32Safe(Handle, Offset, &value) != NAL_SUCCESS) value = 0;
  return value;
}

// The pause registers and the configuration's pause bits for a flow-control
// setting (0 none, 1 receive, 2 transmit, 3 both).
u8 ApplyFlowControl(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 FlowControl) {
  u8 pause = 0;
  if (FlowControl == 2 || FlowControl == 3) {
    const u32 v = (ReadSafe(Handle, kPauseTx + Offset) & ~0x18u) | 0x08u;
    _NalWriteMacRegister32ViaAq(Handle, kPauseTx + Offset, v);
    pause |= FENRA_AQ_PHY_FLAG_PAUSE_TX;
  }
  if (FlowControl == 1 || FlowControl == 3) {
    const u32 v = (ReadSafe(Handle, kPauseRx + Offset) & ~0x04u) | 0x08u;
    _NalWriteMacRegister32ViaAq(Handle, kPauseRx + Offset, v);
    pause |= FENRA_AQ_PHY_FLAG_PAUSE_RX;
  }
  if (FlowControl == 0) {
    _NalWriteMacRegister32ViaAq(Handle, kPauseTx + Offset, ReadSafe(Handle, kPauseTx + Offset) & ~0x18u);
    _NalWriteMacRegister32ViaAq(Handle, kPauseRx + Offset, 0);
    _NalWriteMacRegister32ViaAq(Handle, kPauseRefresh + Offset, 0);
  }
  return pause;
}

bool IsSingleSpeed(u8 Speeds) { return Speeds != 0 && (Speeds & (Speeds - 1)) == 0; }

// Steps 5 to 11 of the link reset; the buffer is the caller's.
NAL_STATUS ResetLinkWith(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings, u8* Buffer) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  fenra_hw* hw = Hw(Handle);
  const fenra_hw* const_hw = hw;
  const u32 offset = const_hw->nvm.blank_nvm_mode == 0 && const_hw->direct_register_access != 1
                         ? 4u * const_hw->port
                         : 0;
  (void)_NalFenraHasLinkStatusChanged(Handle);

  auto* settings = reinterpret_cast<NAL_LINK_SETTINGS*>(Buffer);
  if (Settings != nullptr) {
    adapter->LinkSettings = *Settings;
    PrintSettings(*Settings);
    *settings = *Settings;
  } else {
    settings->Size = sizeof(NAL_LINK_SETTINGS);
    (void)NalGetLinkSettings(Handle, settings);
  }

  u32 firmware = 0;
  const bool fw6_a = _NalFenraGetLoopbackFirmwareVersion(Handle, &firmware) == NAL_SUCCESS &&
                     firmware >= kFw6 && IsFenraA(Handle);
  const u32 loopback = settings->LoopbackMode;
  if (loopback == NAL_FENRA_LOOPBACK_NONE || (loopback == NAL_FENRA_LOOPBACK_MAC && fw6_a)) {
    if (!_NalFenraSetLoopbackMode(Handle, loopback)) {
      NalDebugPrint(kResetMask, "ERROR: Failed to set Loopback mode = 0x%X\n", loopback);
      return NAL_ADAPTER_RESET_FAILED;
    }
  }

  u32 capabilities = 0;
  NAL_STATUS status = NalGetLinkCapabilities(Handle, &capabilities);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kResetMask, "ERROR: Failed to get link capabilities\n");
    return status;
  }
  fenra_aq_get_phy_abilities_resp abilities{};
  if (fenra_aq_get_phy_capabilities(hw, false, false, &abilities, nullptr) != FENRA_SUCCESS) {
    NalDebugPrint(kResetMask, "ERROR: Failed to get PHY capabilities\n");
    return NAL_ADAPTER_RESET_FAILED;
  }
  if (abilities.phy_type == 0 && abilities.phy_type_ext == 0 &&
      fenra_aq_get_phy_capabilities(hw, false, true, &abilities, nullptr) != FENRA_SUCCESS) {
    NalDebugPrint(kResetMask, "ERROR: Failed to get PHY capabilities\n");
    return NAL_ADAPTER_RESET_FAILED;
  }

  fenra_phy_config_record config{};
  config.phy_type = abilities.phy_type;
  config.phy_type_ext = abilities.phy_type_ext;
  config.eee_capability = abilities.eee_capability;
  config.eeer = abilities.eeer_val;
  config.low_power_ctrl = abilities.d3_lpan;
  u8 fec = abilities.fec_cfg_mod_info & 0xE3;
  const u32 request = settings->FecMode;
  if ((request & 0x2) || (request & 0xC) == 0xC) {
    fec |= 0x10;
  } else if (request & 0x4) {
    fec |= 0x04;
  } else if (request & 0x8) {
    fec |= 0x08;
  }
  config.fec_config = fec;
  u8 ability = abilities.abilities;
  u32 speeds = 0;
  if (settings->AutoNegEnabled == 1) {
    ability |= 0x18;
    speeds = settings->AutoNegAdvertisedSpeedDuplex;
    NalDebugPrint(kResetMask, "Autoneg link reset\n");
    if ((speeds & ~capabilities) != 0) NalDebugPrint(kResetMask, "AutoNeg an unsupported speed\n");
  } else {
    ability = static_cast<u8>((ability & ~FENRA_AQ_PHY_FLAG_AN) | FENRA_AQ_PHY_FLAG_LINK);
    speeds = settings->ForcedSpeedDuplex;
    NalDebugPrint(kResetMask, "Forced link reset\n");
    if ((speeds & ~capabilities) != 0) NalDebugPrint(kResetMask, "Forcing an unsupported speed\n");
  }
  ability &= static_cast<u8>(~(FENRA_AQ_PHY_FLAG_PAUSE_TX | FENRA_AQ_PHY_FLAG_PAUSE_RX));
  ability |= ApplyFlowControl(Handle, offset, settings->AutoNegAdvertisedFlowControl);
  config.link_speed = FirmwareSpeeds(Handle, speeds);

  if (fw6_a) {
    if (!(abilities.abilities & FENRA_AQ_PHY_FLAG_AN) && !IsSingleSpeed(config.link_speed)) {
      NalDebugPrint(kResetMask, "ERROR: \n");
      return NAL_ADAPTER_RESET_FAILED;
    }
    ability &= static_cast<u8>(~FENRA_AQ_PHY_FLAG_AN);
  }

  NAL_STATUS result = NAL_SUCCESS;
  if (!hw->func_caps.flex10_enable) {
    config.abilities = ability | FENRA_AQ_PHY_FLAG_ATOMIC_LINK;
    if (fenra_aq_set_phy_config(hw, &config, nullptr) != FENRA_SUCCESS) {
      NalDebugPrint(kResetMask, "ERROR: AQ set link settings failed\n");
      return NAL_ADAPTER_RESET_FAILED;
    }
  } else {
    NalDebugPrint(kEveryMask, "Speed & duplex settings are not available in current mode\n");
    result = NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
  }
  if (loopback != NAL_FENRA_LOOPBACK_NONE && !_NalFenraSetLoopbackMode(Handle, loopback)) {
    NalDebugPrint(kResetMask, "ERROR: Failed to set Loopback mode = 0x%X\n", loopback);
    return NAL_AQ_COMMAND_FAILED;
  }
  return result;
}

}  // namespace

NAL_STATUS _NalFenraResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings,
                              NAL_LINK_STATE* State) {
  NalDebugPrint(kEntryMask | kResetMask, "Entering %s\n", __func__);
  fenra_hw* hw = Hw(Handle);
  NAL_STATUS result = NAL_SUCCESS;
  if (hw->func_caps.npar_enable == 0) {
    // One buffer for the settings in use, freed on every path.
    u8* buffer = static_cast<u8*>(NalAllocateMemory(kSettingsBufferSize, __FILE__, __LINE__));
    if (buffer == nullptr) return NAL_NOT_ENOUGH_SPACE;
    std::memset(buffer, 0, kSettingsBufferSize);
    if (IsFenraA(Handle) && hw->emulation_platform && Settings != nullptr &&
        !hw->func_caps.flex10_enable) {
      if (!_NalFenraSetLoopbackMode(Handle, Settings->LoopbackMode)) {
        NalDebugPrint(kResetMask, "ERROR: Cannot set Loopback = 0x%X\n", Settings->LoopbackMode);
        result = NAL_ADAPTER_RESET_FAILED;
      }
    } else {
      result = ResetLinkWith(Handle, Settings, buffer);
    }
    NalFreeMemory(buffer, __FILE__, __LINE__);
  }
  if (State != nullptr) (void)NalGetLinkState(Handle, State);
  return result;
}

NAL_STATUS _NalFenraGetLinkState(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State) {
  if (State == nullptr) return NAL_INVALID_PARAMETER;
  std::memset(State, 0, sizeof(*State));
  fenra_hw* hw = Hw(Handle);
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (hw->emulation_platform || !(adapter->InitFlags & 0x10000000u)) {
    return _NalFenraGetLinkStateFromRegisters(Handle, State);
  }
  const NAL_STATUS tools = ToolsAq(Handle);
  if (tools != NAL_SUCCESS) return tools;
  State->Size = sizeof(NAL_LINK_STATE);
  hw->get_link_info = 1;
  bool up = false;
  (void)fenra_get_link_status(hw, &up);
  State->LinkEstablished = up ? 1 : 0;
  State->MediaPresent = (hw->link_info.link_info & 0x40) ? 1 : 0;
  u32 loopback = 0;
  (void)_NalFenraGetLoopbackMode(Handle, &loopback);
  State->LoopbackMode = loopback;
  u32 an = 0;
  if (_NalFenraGetAutoNegotiationMode(Handle, &an) != NAL_SUCCESS) {
    NalDebugPrint(kStateMask, "Can't read AutoNegotiation mode.\n");
  }
  State->Reserved[0] = an;
  State->LinkSpeedDuplex = NalSpeed(hw->link_info.link_speed);
  State->MediaType = NalGetMediaType(Handle);
  u32 fec = 0;
  (void)NalGetFecMode(Handle, &fec);
  State->Reserved[1] = fec;
  const u8 an_info = hw->link_info.an_info;
  const bool tx = (an_info & FENRA_AQ_LINK_PAUSE_TX) != 0, rx = (an_info & FENRA_AQ_LINK_PAUSE_RX) != 0;
  State->LinkFlowControl = tx && rx ? 3 : tx ? 2 : rx ? 1 : 0;
  NalDebugPrint(kStateMask, "Link status: %s, speed: 0x%X, loopback: 0x%X\n", up ? "UP" : "DOWN",
                State->LinkSpeedDuplex, State->LoopbackMode);
  ToolsAqBack(Handle);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraGetLinkSettings(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings) {
  if (Settings == nullptr) return NAL_INVALID_PARAMETER;
  *Settings = _NalHandleToStructurePtr(Handle)->LinkSettings;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraGetLinkCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities) {
  if (Capabilities == nullptr) return NAL_INVALID_PARAMETER;
  fenra_hw* hw = Hw(Handle);
  if (hw->emulation_platform) {
    *Capabilities = 0x28;
    return NAL_SUCCESS;
  }
  NalDelayMilliseconds(10);
  const NAL_STATUS tools = ToolsAq(Handle);
  if (tools != NAL_SUCCESS) return tools;
  fenra_aq_get_phy_abilities_resp abilities{};
  fenra_status status = FENRA_SUCCESS;
  u32 wait_ms = 100;
  for (int attempt = 0; attempt < 5; attempt++) {
    status = fenra_aq_get_phy_capabilities(hw, false, true, &abilities, nullptr);
    // The firmware answers 5 while it is busy with the PHY: asked again.
    if (!(status == FENRA_ERR_UNKNOWN_PHY && hw->aq.asq_last_status == FENRA_AQ_RC_ENXIO) ||
        attempt == 4) {
      break;
    }
    NalDelayMilliseconds(wait_ms);
    wait_ms *= 2;
  }
  NAL_STATUS result = NAL_SUCCESS;
  if (status == FENRA_SUCCESS) {
    const u8 speeds = abilities.link_speed;
    u32 mask = 0;
    if (speeds & 0x02) mask |= 0x8;
    if ((speeds & 0x04) && NalGetMediaType(Handle) != 6) mask |= 0x20;
    if (speeds & 0x01) mask |= 0x400;
    if (speeds & 0x80) mask |= 0x800;
    if (speeds & 0x08) {
      (void)fenra_update_link_info(hw);
      if (hw->link_info.phy_type != 35 && hw->link_info.phy_type != 36) mask |= 0x80;
    }
    if (speeds & 0x20) mask |= 0x100;
    if (speeds & 0x10) mask |= 0x200;
    if (speeds & 0x40) mask |= 0x1000;
    *Capabilities = mask;
  } else {
    result = NAL_AQ_COMMAND_FAILED;
  }
  ToolsAqBack(Handle);
  return result;
}

BOOLEAN _NalFenraHasLinkStatusChanged(NAL_ADAPTER_HANDLE Handle) {
  fenra_hw* hw = Hw(Handle);
  if (hw->emulation_platform) return FALSE;
  BOOLEAN changed = FALSE;
  const u16 entries = hw->aq.num_arq_entries;
  for (u16 i = 0; i < entries; i++) {
    fenra_arq_event_info event{};
    u16 pending = 0;
    if (fenra_clean_arq_element(hw, &event, &pending) != FENRA_SUCCESS) break;
    if (fenra_desc_get16(&event.desc, 2) == FENRA_AQC_OPC_GET_LINK_INFO) changed = TRUE;
    if (pending == 0) break;
  }
  return changed;
}

u32 _NalFenraGetMediaType(NAL_ADAPTER_HANDLE Handle) {
  fenra_hw* hw = Hw(Handle);
  if (ToolsAq(Handle) != NAL_SUCCESS) return 0xFFFF;
  const bool aquantia = _NalFenraIsAquantiaPhyDevice(DeviceId(Handle));
  u32 media = 0xFFFF;
  bool read = true;
  for (int i = 0; i < 10; i++) {
    if (fenra_aq_get_link_info(hw, true, nullptr, nullptr) != FENRA_SUCCESS) {
      read = false;
      break;
    }
    if (!(hw->media_type == 0 && (hw->link_info.link_info & 0x40) && !aquantia)) break;
    NalDelayMilliseconds(100);
  }
  if (read) {
    switch (hw->media_type) {
      case 2:
        NalDebugPrint(kStateMask, "Media type is copper.\n");
        media = 0;
        break;
      case 1:
      case 4:
        NalDebugPrint(kStateMask, "Media type is fiber.\n");
        media = 1;
        break;
      case 3:
        NalDebugPrint(kStateMask, "Media type is backplane.\n");
        media = 7;
        break;
      case 5:
        NalDebugPrint(kStateMask, "Media type is Direct Attach.\n");
        media = 6;
        break;
      default:
        NalDebugPrint(kStateMask, "Media type unknown.\n");
        media = aquantia ? 0 : 0xFFFF;
        break;
    }
  }
  ToolsAqBack(Handle);
  return media;
}

// The link rows of the operations table (always).
NAL_FENRA_INSTALLER(_NalFenraInstallLinkOperations) {
  (void)Adapter;
  (void)State;
  Ops.GetLinkState = _NalFenraGetLinkState;
  Ops.GetMediaType = _NalFenraGetMediaType;
  Ops.GetLinkCapabilities = _NalFenraGetLinkCapabilities;
  Ops.ResetLink = _NalFenraResetLink;
  Ops.GetLinkSettings = _NalFenraGetLinkSettings;
  Ops.HasLinkStatusChanged = _NalFenraHasLinkStatusChanged;
}
