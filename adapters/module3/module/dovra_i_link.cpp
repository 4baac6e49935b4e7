// The Dovra module's link operations: link reset (which also carries the
// loopback mode), link state, settings and capabilities, link-status
// change, media, SFP and physical-layer queries, the flow-control pause
// time and the line loopback of DovraA and DovraB. The link itself is the
// hardware code's (dovra_setup_link, dovra_check_link and their kin).
#include "dovra_DovraEf_link.h"
#include "dovra_i_link.h"
#include "dovra_models.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"
#include "nalprivate.h"

// The loopback modes' get (the loopback area, as its set in dovra_i.h).
NAL_STATUS _NalDovraGetLoopbackMode(NAL_ADAPTER_HANDLE Handle, u32* Mode);

namespace {

constexpr NAL_DEBUG_MASK kResetMask = 0x1000;
constexpr NAL_DEBUG_MASK kStateMask = 0x2000;

constexpr u32 kLoopbackNone = 0;
constexpr u32 kLoopbackTransceiver = 3;

constexpr u32 kSpeedBits = DOVRA_LINK_SPEED_10_FULL | DOVRA_LINK_SPEED_100_FULL |
                           DOVRA_LINK_SPEED_1GB_FULL | DOVRA_LINK_SPEED_10GB_FULL |
                           DOVRA_LINK_SPEED_2_5GB_FULL | DOVRA_LINK_SPEED_5GB_FULL;

constexpr u32 kInterruptCause = 0x00800;
constexpr u32 kLinkStatusChange = 1u << 20;
constexpr u32 kPins = 0x00020;
constexpr u32 kLinks = 0x042A4;
constexpr u32 kLinksUp = 1u << 30;
constexpr u32 kMacControl2 = 0x042B8;
constexpr u32 kLineLoopback = 1u << 11;
constexpr u32 kPauseTime = 0x03200;
constexpr u32 kNwMngIfSelExternalMdio = 1u << 24;

u32 Read(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  return NalReadMacRegister32Value(Handle, Offset);
}

NAL_MAC_TYPE MacType(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->MacType;
}

// DovraE with the outside 10GBASE-T PHY whose link alarms the MAC handles.
bool HandlesExternalAlarms(NAL_ADAPTER_HANDLE Handle) {
  const struct dovra_hw* hw = _NalDovraGetHw(Handle);
  return MacType(Handle) == NAL_DOVRAE && hw->phy.type == dovra_phy_ext_t &&
         (hw->phy.nw_mng_if_sel & kNwMngIfSelExternalMdio) == 0;
}

void PrintSettings(const NAL_LINK_SETTINGS& Settings) {
  NalDebugPrint(kResetMask, "NalDovraResetLink - New specified settings:\n");
  NalDebugPrint(kResetMask, " AutoNegEnabled               = %d\n", Settings.AutoNegEnabled);
  NalDebugPrint(kResetMask, " AutoNegAdvertisedFlowControl = 0x%X\n",
                Settings.AutoNegAdvertisedFlowControl);
  NalDebugPrint(kResetMask, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                Settings.AutoNegAdvertisedSpeedDuplex);
  NalDebugPrint(kResetMask, " ForcedSpeedDuplex            = 0x%X\n", Settings.ForcedSpeedDuplex);
  NalDebugPrint(kResetMask, " LoopbackMode                 = 0x%X\n", Settings.LoopbackMode);
}

// The speed to set up from the settings, or false when the capabilities do
// not cover it.
bool SpeedToSetUp(NAL_ADAPTER_HANDLE Handle, const NAL_LINK_SETTINGS& Settings, u32* Speed) {
  u32 capabilities = 0;
  (void)NalGetLinkCapabilities(Handle, &capabilities);
  if (Settings.AutoNegEnabled) {
    NalDebugPrint(kResetMask, "Autoneg link reset\n");
    if ((Settings.AutoNegAdvertisedSpeedDuplex & ~capabilities) != 0) {
      NalDebugPrint(kResetMask,
                    "Unsupported autoneg speed settings 0x%X, adapter capabilities 0x%X\n",
                    Settings.AutoNegAdvertisedSpeedDuplex, capabilities);
      return false;
    }
    *Speed = Settings.AutoNegAdvertisedSpeedDuplex;
    return true;
  }
  if ((Settings.ForcedSpeedDuplex & ~capabilities) != 0) {
    NalDebugPrint(kResetMask, "Forcing an unsupported speed\n");
    return false;
  }
  NalDebugPrint(kResetMask, "Forced link reset\n");
  *Speed = Settings.ForcedSpeedDuplex;
  return true;
}

// The message of a speed code the link state names; null for another.
const char* SpeedMessage(u32 Speed) {
  switch (Speed) {
    case DOVRA_LINK_SPEED_10GB_FULL:
      return "10gb full link found.\n";
    case DOVRA_LINK_SPEED_5GB_FULL:
      return "5gb full link found.\n";
    case DOVRA_LINK_SPEED_2_5GB_FULL:
      return "2.5gb full link found.\n";
    case DOVRA_LINK_SPEED_1GB_FULL:
      return "1gb full link found.\n";
    case DOVRA_LINK_SPEED_100_FULL:
      return "100mb full link found.\n";
    case DOVRA_LINK_SPEED_10_FULL:
      return "10mb full link found.\n";
    default:
      return nullptr;
  }
}

u32 PauseTimeRegister(NAL_ADAPTER_HANDLE Handle, u32* Shift) {
  const u32 queue = _NalDovraGetPrivateData(Handle)->CurrentTxQueue;
  *Shift = (queue & 1) != 0 ? 16 : 0;
  return kPauseTime + 4 * (queue / 2);
}

}  // namespace

// ---- Mappings ----

u32 _NalDovraNalMediaType(u32 DovraMediaType) {
  switch (DovraMediaType) {
    case dovra_media_type_copper:
      NalDebugPrint(kStateMask, "Media type is copper.\n");
      return 0;
    case dovra_media_type_fiber:
    case dovra_media_type_fiber_fixed:
    case dovra_media_type_cx4:
      NalDebugPrint(kStateMask, "Media type is fiber.\n");
      return 1;
    case dovra_media_type_fiber_qsfp:
      NalDebugPrint(kStateMask, "Media type is QSFP.\n");
      return 2;
    case dovra_media_type_backplane:
      NalDebugPrint(kStateMask, "Media type is SerDes.\n");
      return 3;
    default:
      return 0xFFFF;
  }
}

u32 _NalDovraSfpClass(u32 SfpType) {
  if (SfpType == dovra_sfp_type_not_present) return 2;
  switch (SfpType) {
    case dovra_sfp_type_da_cu:
    case dovra_sfp_type_da_cu_core0:
    case dovra_sfp_type_da_cu_core1:
    case dovra_sfp_type_da_act_lmt_core0:
    case dovra_sfp_type_da_act_lmt_core1:
    case dovra_sfp_type_1g_cu_core0:
    case dovra_sfp_type_1g_cu_core1:
      return 0;
    case dovra_sfp_type_sr:
    case dovra_sfp_type_lr:
    case dovra_sfp_type_srlr_core0:
    case dovra_sfp_type_srlr_core1:
    case dovra_sfp_type_1g_sx_core0:
    case dovra_sfp_type_1g_sx_core1:
    case dovra_sfp_type_1g_lx_core0:
    case dovra_sfp_type_1g_lx_core1:
    case dovra_sfp_type_er_core0:
    case dovra_sfp_type_er_core1:
      return 1;
    default:
      return 3;
  }
}

u64 _NalDovraMapPhysicalLayer(u64 HardwareMask) {
  struct Move {
    u64 from;
    u64 to;
  };
  static constexpr Move kMoves[] = {{0x4000, 0x80000000},
                                    {0x8000, 0x20000000},
                                    {0x10000, 0x40000000},
                                    {0x20000, 1ull << 32},
                                    {0x40000, 1ull << 33}};
  u64 moved = 0;
  u64 kept = HardwareMask;
  for (const Move& m : kMoves) kept &= ~m.from;
  for (const Move& m : kMoves) {
    if (HardwareMask & m.from) moved |= m.to;
  }
  return kept | moved;
}

// ---- Link reset and state ----

NAL_STATUS NalDovraResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings,
                             NAL_LINK_STATE* State) {
  NalDebugPrint(0x11000, "Entering NalDovraResetLink ....\n");
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  NAL_LINK_SETTINGS settings{};
  if (Settings != nullptr) {
    adapter->LinkSettings = *Settings;
    settings = *Settings;
    PrintSettings(settings);
  } else {
    (void)NalGetLinkSettings(Handle, &settings);
  }

  bool refused = false;
  u32 speed = 0;
  if (settings.LoopbackMode == kLoopbackNone) {
    NalDebugPrint(kResetMask, "NAL_LOOPBACK_MODE_NONE is set\n");
    // A loopback mode still set moves the link mode and so narrows the
    // capabilities the speeds are checked against: undo it first, or the
    // return to no loopback would be refused.
    u32 active = kLoopbackNone;
    if (_NalDovraGetLoopbackMode(Handle, &active) == NAL_SUCCESS && active != kLoopbackNone) {
      (void)_NalDovraSetLoopbackMode(Handle, &settings);
    }
    refused = !SpeedToSetUp(Handle, settings, &speed);
  }

  if (!refused) {
    adapter->LinkSettings = settings;
    (void)_NalDovraSetLoopbackMode(Handle, &settings);
    if (settings.LoopbackMode == kLoopbackNone) {
      NalDebugPrint(kResetMask, "Calling dovra_setup_link\n");
      (void)dovra_setup_link(hw, speed, false);
    }
    if (adapter->MacType == NAL_DOVRAB && settings.LoopbackMode == kLoopbackTransceiver) {
      (void)dovra_reset_pipeline_DovraB(hw);
    }
  }

  if (State != nullptr) (void)NalGetLinkState(Handle, State);
  if (adapter->MacType == NAL_DOVRAA) NalDelayMilliseconds(150);
  return refused ? NAL_INVALID_PARAMETER : NAL_SUCCESS;
}

NAL_STATUS NalDovraGetLinkState(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State) {
  const NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  NalDebugPrint(kStateMask, "Checking for loopback mode\n");
  u32 loopback = kLoopbackNone;
  (void)_NalDovraGetLoopbackMode(Handle, &loopback);
  State->LoopbackMode = loopback;

  NalDebugPrint(kStateMask, "No loopback mode. reading the LINKS register 0x42A4.\n");
  _NalDovraRefreshPhy(Handle);
  u32 speed = 0;
  bool up = false;
  (void)dovra_check_link(hw, &speed, &up, false);
  if (!up && hw->phy.multispeed_fiber) {
    (void)NalResetLink(Handle, nullptr, nullptr);
    (void)dovra_check_link(hw, &speed, &up, false);
  }
  if (!up && HandlesExternalAlarms(Handle)) {
    (void)dovra_handle_lasi(hw);
    (void)dovra_check_link(hw, &speed, &up, true);
  }

  State->Size = NAL_LINK_RECORD_SIZE;
  if (up) {
    NalDebugPrint(kStateMask, "Links up bit Bit 30 indicates adapter has link.\n");
    State->LinkEstablished = TRUE;
    State->MediaPresent = TRUE;
    if (const char* message = SpeedMessage(speed)) {
      NalDebugPrint(kStateMask, "%s", message);
      State->LinkSpeedDuplex = speed;
    }
  } else {
    NalDebugPrint(kStateMask, "No Link according to bit 30 of LINKS register.\n");
    State->LinkSpeedDuplex = 0;
    State->LinkEstablished = FALSE;
    State->MediaPresent = FALSE;
  }
  State->LinkFlowControl = adapter->LinkSettings.AutoNegAdvertisedFlowControl;
  State->MediaType = _NalDovraGetMediaType(Handle);

  NalDebugPrint(kStateMask, "NalDovraGetLinkState: returning(%08X)\n", 0u);
  NalDebugPrint(kStateMask, " LinkEstablished = %d\n", State->LinkEstablished);
  NalDebugPrint(kStateMask, " LinkSpeedDuplex = 0x%x\n", State->LinkSpeedDuplex);
  NalDebugPrint(kStateMask, " MediaType       = %d\n", State->MediaType);
  NalDebugPrint(kStateMask, " LoopbackMode    = 0x%x\n", State->LoopbackMode);
  return NAL_SUCCESS;
}

// ---- Link queries ----

NAL_STATUS _NalDovraGetLinkSettings(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Settings == nullptr) return NAL_INVALID_PARAMETER;
  *Settings = _NalHandleToStructurePtr(Handle)->LinkSettings;
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraGetLinkCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities) {
  if (Handle == nullptr || Capabilities == nullptr) return NAL_INVALID_PARAMETER;
  _NalDovraRefreshPhy(Handle);
  u32 speed = 0;
  bool autoneg = false;
  (void)dovra_get_link_capabilities(_NalDovraGetHw(Handle), &speed, &autoneg);
  *Capabilities = speed & kSpeedBits;
  return NAL_SUCCESS;
}

BOOLEAN _NalDovraHasLinkStatusChanged(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return FALSE;
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  if (Read(Handle, kInterruptCause) & kLinkStatusChange) return TRUE;
  if (hw->phy.multispeed_fiber) {
    const u32 pins = Read(Handle, kPins);
    const u32 links = Read(Handle, kLinks);
    if ((pins & 1) == 0 && (links & kLinksUp) == 0) return TRUE;
  }
  if (HandlesExternalAlarms(Handle)) {
    bool changed = false;
    (void)dovra_get_ext_t_phy_alarms_DovraEf(hw, &changed);
    if (changed) {
      (void)dovra_setup_internal_phy(hw);
      return TRUE;
    }
  }
  return FALSE;
}

u32 _NalDovraGetMediaType(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return 0xFFFF;
  return _NalDovraNalMediaType(dovra_get_media_type(_NalDovraGetHw(Handle)));
}

u32 _NalDovraGetSfpType(NAL_ADAPTER_HANDLE Handle) {
  return _NalDovraSfpClass(_NalDovraGetHw(Handle)->phy.sfp_type);
}

NAL_STATUS _NalDovraGetSupportedPhysicalLayer(NAL_ADAPTER_HANDLE Handle, u64* Mask) {
  if (Mask == nullptr) return NAL_INVALID_PARAMETER;
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  *Mask = hw->phy.sfp_type == dovra_sfp_type_not_present
              ? 0
              : _NalDovraMapPhysicalLayer(dovra_get_supported_physical_layer(hw));
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraGetFlowControlPauseTime(NAL_ADAPTER_HANDLE Handle, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u32 shift = 0;
  const u32 reg = PauseTimeRegister(Handle, &shift);
  *Value = (Read(Handle, reg) >> shift) & 0xFFFF;
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraSetFlowControlPauseTime(NAL_ADAPTER_HANDLE Handle, u32 Value) {
  u32 shift = 0;
  const u32 reg = PauseTimeRegister(Handle, &shift);
  const u32 kept = Read(Handle, reg) & ~(0xFFFFu << shift);
  NalWriteMacRegister32(Handle, reg, kept | (Value & 0xFFFF) << shift);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraSetLineLoopback(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  NAL_LINK_STATE state{};
  state.Size = NAL_LINK_RECORD_SIZE;
  (void)NalGetLinkState(Handle, &state);
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  if (hw->phy.type == dovra_phy_tn) {
    constexpr u32 kPhyXsControl = 0;
    constexpr u32 kPhyXsDevice = 4;
    constexpr u16 kPhyLoopback = 1u << 14;
    u16 value = 0;
    (void)dovra_read_phy_reg(hw, kPhyXsControl, kPhyXsDevice, &value);
    value = Enable ? static_cast<u16>(value | kPhyLoopback)
                   : static_cast<u16>(value & ~kPhyLoopback);
    (void)dovra_write_phy_reg(hw, kPhyXsControl, kPhyXsDevice, value);
    return NAL_SUCCESS;
  }
  const u32 control = Read(Handle, kMacControl2);
  if (Enable) {
    if (state.LoopbackMode != kLoopbackNone) return NAL_NOT_IMPLEMENTED;
    NalWriteMacRegister32(Handle, kMacControl2, control | kLineLoopback);
  } else {
    NalWriteMacRegister32(Handle, kMacControl2, control & ~kLineLoopback);
  }
  return NAL_SUCCESS;
}

// ---- Device kinds ----

bool _NalDovraIsEf10GTDevice(u16 DeviceId) {
  return _NalDovraDeviceIn(DeviceId, DOVRA_DEVICE_EF_10G_T);
}
bool _NalDovraIsESfpCortinaDevice(u16 DeviceId) {
  return DeviceId == DOVRA_DEVICE_E_SFP_CORTINA;
}
bool _NalDovraIsFSfpCortinaDevice(u16 DeviceId) {
  return DeviceId == DOVRA_DEVICE_F_SFP_CORTINA;
}
bool _NalDovraIsB4PortDevice(u16 DeviceId) {
  return DeviceId == DOVRA_DEVICE_B_4PORT;
}
bool _NalDovraIsF1GConnDevice(u16 DeviceId) {
  return _NalDovraDeviceIn(DeviceId, DOVRA_DEVICE_F_1G_CONN);
}

// ---- The link area's slots ----

namespace {

// The outside-PHY devices keep the core's Aquantia or Cortina routines the
// installer put into the PHY register, address and version slots; the
// module's own routines fill the rest of those devices' rows.
void InstallOutsidePhy(NAL_ADAPTER_STRUCTURE* Adapter, NAL_ADAPTER_INTERFACE& Ops, u16 Device) {
  if (_NalDovraIsEf10GTDevice(Device)) {
    Ops.ReadPhyFlashImage = _NalDovraReadAquantiaPhyFlashImage;
    Ops.CheckOverheating = _NalDovraEfTCheckOverheating;
    if (Adapter->PrivateInterface != nullptr) {
      _NalSetPrivateSlot(Adapter, NAL_PRIV_WRITE_AQUANTIA_PHY_FLASH_PAGE,
                         _NalDovraWriteAquantiaPhyFlashPage);
    }
  }
  if (_NalDovraIsESfpCortinaDevice(Device) || _NalDovraIsFSfpCortinaDevice(Device)) {
    Ops.AcquirePhyFlashOwnership = _NalDovraAcquirePhyFlashOwnership;
    Ops.ReleasePhyFlashOwnership = _NalDovraReleasePhyFlashOwnership;
  }
}

}  // namespace

// The slots of the link, PHY, I2C, LED, identity, PHY-service and
// link-mode operations, by model and device; the outside-PHY devices get
// the core's Aquantia or Cortina routines over the generic ones.
NAL_DOVRA_INSTALLER(_NalDovraInstallLinkOperations) {
  (void)InitFlags;
  const NAL_MAC_TYPE mac = Adapter->MacType;
  const u16 device = Adapter->DeviceId;

  Ops.ResetLink = NalDovraResetLink;
  Ops.GetLinkState = NalDovraGetLinkState;
  Ops.GetLinkSettings = _NalDovraGetLinkSettings;
  Ops.GetLinkCapabilities = _NalDovraGetLinkCapabilities;
  Ops.HasLinkStatusChanged = _NalDovraHasLinkStatusChanged;
  Ops.GetMediaType = _NalDovraGetMediaType;
  Ops.GetSfpType = _NalDovraGetSfpType;
  Ops.GetSupportedPhysicalLayer = _NalDovraGetSupportedPhysicalLayer;
  Ops.GetFlowControlPauseTime = _NalDovraGetFlowControlPauseTime;
  Ops.SetFlowControlPauseTime = _NalDovraSetFlowControlPauseTime;

  Ops.SetLed = _NalDovraSetLed;
  Ops.BlinkAdapterLeds = _NalDovraBlinkLeds;
  Ops.SetPhyAddress = _NalDovraSetPhyAddress;
  Ops.GetPhyId = _NalDovraGetPhyId;
  const bool e_cortina = _NalDovraIsESfpCortinaDevice(device);
  const bool f_cortina = _NalDovraIsFSfpCortinaDevice(device);
  if (!e_cortina) {
    Ops.GetPhyAddress = _NalDovraGetPhyAddress;
    Ops.ReadPhyRegister16Ex = _NalDovraReadPhyRegister16Ex;
    Ops.WritePhyRegister16Ex = _NalDovraWritePhyRegister16Ex;
  }
  if (!e_cortina && !f_cortina) {
    Ops.ReadPhyRegister16 = _NalDovraReadPhyRegister16;
    Ops.WritePhyRegister16 = _NalDovraWritePhyRegister16;
  }
  if (!e_cortina && !f_cortina && !_NalDovraIsEf10GTDevice(device)) {
    Ops.GetPhyFirmwareVersion = _NalDovraGetPhyFirmwareVersion;
  }
  Ops.ReadI2CEeprom8 = _NalDovraReadI2CEeprom8;
  Ops.WriteI2CEeprom8 = _NalDovraWriteI2CEeprom8;
  Ops.ReadI2CByte = _NalDovraReadI2CByte;
  Ops.WriteI2CByte = _NalDovraWriteI2CByte;
  Ops.ReadI2CCombined = _NalDovraReadI2CCombined;
  Ops.WriteI2CCombined = _NalDovraWriteI2CCombined;
  Ops.ReadI2CByteOnChannel = _NalDovraReadI2CByteOnChannel;
  Ops.WriteI2CByteOnChannel = _NalDovraWriteI2CByteOnChannel;
  Ops.ReadAdapterMacAddress = _NalDovraReadAdapterMacAddress;
  Ops.SetAdapterMacAddress = _NalDovraSetAdapterMacAddress;
  Ops.GetReceiveAddressCount = _NalDovraGetReceiveAddressCount;
  Ops.ReadPbaNumber = _NalDovraReadPbaNumber;
  Ops.ReadPbaString = _NalDovraReadPbaString;

  Ops.AcquirePhyInterfaceOwnership = _NalDovraAcquirePhyInterfaceOwnership;
  Ops.ReleasePhyInterfaceOwnership = _NalDovraReleasePhyInterfaceOwnership;
  Ops.GetSupportedLinkMode = _NalDovraGetSupportedLinkMode;

  if (mac == NAL_DOVRAC) {
    Ops.GetFirmwareStatus = _NalDovraGetFirmwareStatus;
    Ops.GetFirmwareVersionString = _NalDovraGetFirmwareVersionString;
  }
  if (mac >= NAL_DOVRAD) Ops.GetFirmwareStatus = _NalDovraGetFirmwareStatus;
  if (mac >= NAL_DOVRAB) Ops.ReadThermalData = _NalDovraReadThermalData;
  if (mac < NAL_DOVRAC) {
    Ops.SetLineLoopback = _NalDovraSetLineLoopback;
    Ops.GetLinkMode = _NalDovraGetLinkMode;
    Ops.SetLinkMode = _NalDovraSetLinkMode;
  }
  if (mac >= NAL_DOVRAB) Ops.CheckIfPhyResetIsBlocked = _NalDovraCheckIfPhyResetIsBlocked;
  if (mac == NAL_DOVRAC || mac == NAL_DOVRAD) Ops.CheckOverheating = _NalDovraCheckOverheating;
  if (_NalDovraIsF1GConnDevice(device)) Ops.CheckOverheating = _NalDovraCheckOverheating;
  InstallOutsidePhy(Adapter, Ops, device);
  if (mac == NAL_DOVRAE || mac == NAL_DOVRAF) {
    Ops.ReadSbQuellRegister = _NalDovraReadSbQuellRegister;
    Ops.WriteSbQuellRegister = _NalDovraWriteSbQuellRegister;
  }
}
