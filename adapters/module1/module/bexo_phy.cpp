// The Bexo configuration byte map and the configure command, PHY access
// through the MDI control register, link set-up and link state, loopback,
// the LED and the small link getters.
#include <cstdio>
#include <cstring>

#include "bexo_i.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalmodule.h"
#include "nalos.h"

namespace {

constexpr u32 kDebugLink = 0x1000;
constexpr u32 kDebugLinkState = 0x2000;
constexpr u32 kDebugPhy = 0x180;
constexpr u32 kDebugMap = 0x1800;
constexpr u32 kDebugPhyDetail = 0x100;

constexpr u32 kMdioPolls = 100;
constexpr u32 kMdioPollUs = 20;
constexpr u32 kLinkTries = 55;

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

bool Valid(NAL_ADAPTER_HANDLE Handle) {
  return Handle != nullptr && _NalIsHandleValid(Handle) && AdapterOf(Handle)->PrivateData != nullptr;
}

u16 ReadPhy(NAL_ADAPTER_HANDLE Handle, u32 Register) {
  u16 value = 0;
  NalReadPhyRegister16(Handle, Register, &value);
  return value;
}
NAL_STATUS WritePhy(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value) {
  return NalWritePhyRegister16(Handle, Register, Value);
}
// A latched-low status bit: the first read presents the latch.
bool PhyStatusBit(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Bit) {
  ReadPhy(Handle, Register);
  return (ReadPhy(Handle, Register) & Bit) != 0;
}

// Link debugging adds the PHY category for the stretch of a set-up.
class LinkDebugScope {
 public:
  LinkDebugScope() {
    pushed_ = NalPushDebugPrintMask(kDebugLink, kDebugPhyDetail, &depth_, TRUE) == NAL_SUCCESS;
  }
  ~LinkDebugScope() {
    if (pushed_) NalPopDebugPrintMask(kDebugLink, depth_);
  }
  LinkDebugScope(const LinkDebugScope&) = delete;
  LinkDebugScope& operator=(const LinkDebugScope&) = delete;

 private:
  u32 depth_ = 0;
  bool pushed_ = false;
};

void SetBits(u8& Byte, u8 Bits, bool On) {
  Byte = On ? static_cast<u8>(Byte | Bits) : static_cast<u8>(Byte & ~Bits);
}

}  // namespace

// ---- The configuration byte map ----

void _NalBexoSetupDefaultConfigByteMap(NAL_ADAPTER_HANDLE Handle) {
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  u8* map = record->ConfigMap;
  std::memset(map, 0, NAL_BEXO_CONFIG_MAP_SIZE);
  map[0] = AdapterOf(Handle)->MacType < NAL_BEXO_MAC_TYPE_LONG_MAP ? 0x16 : 0x18;
  map[1] = 0x08;
  map[6] = 0x32;
  map[7] = 0x07;
  map[8] = 0x01;
  map[10] = 0x2B;
  map[12] = 0x60;
  map[14] = 0xF2;
  map[15] = 0x49;
  map[17] = 0x40;
  map[18] = 0xF2;
  map[19] = 0x80;
  map[20] = 0x3F;
  map[21] = 0x05;
}

void _NalBexoPrintConfigByteMap(NAL_ADAPTER_HANDLE Handle) {
  if (!(NalGetDebugPrintMask() & kDebugMap)) return;
  const u8* map = NalBexoRecord(Handle)->ConfigMap;
  NalDebugPrint(kDebugMap, "Printing configuration byte map\n");
  for (u32 line = 0; line < 4; ++line) {
    char text[64] = {};
    int at = std::snprintf(text, sizeof(text), "0x%02X: ", line * 8);
    for (u32 i = 0; i < 8 && at > 0 && at < static_cast<int>(sizeof(text)); ++i) {
      at += std::snprintf(text + at, sizeof(text) - at, "%02X ", map[line * 8 + i]);
    }
    NalDebugPrint(kDebugMap, "%s\n", text);
  }
}

NAL_STATUS _NalBexoFillConfigureCb(NAL_ADAPTER_HANDLE Handle, u8* Cb, const void*, u32) {
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  const u16 command = NAL_BEXO_CB_CONFIGURE;
  std::memcpy(Cb + NAL_BEXO_CB_COMMAND, &command, sizeof(command));
  std::memcpy(Cb + NAL_BEXO_CB_DATA, record->ConfigMap, NAL_BEXO_CONFIG_MAP_SIZE);
  record->PauseTime = static_cast<u16>(record->ConfigMap[16] | record->ConfigMap[17] << 8);
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoFillIaSetupCb(NAL_ADAPTER_HANDLE, u8* Cb, const void* Data, u32 Size) {
  if (Data == nullptr || Size < 6) return NAL_INVALID_PARAMETER;
  const u16 command = NAL_BEXO_CB_IA_SETUP;
  std::memcpy(Cb + NAL_BEXO_CB_COMMAND, &command, sizeof(command));
  std::memcpy(Cb + NAL_BEXO_CB_DATA, Data, 6);
  return NAL_SUCCESS;
}

namespace {
// The shared checks of map get and set.
NAL_STATUS CheckMapAccess(NAL_ADAPTER_HANDLE Handle, u8* Map, u32* Size) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  if (*Size < NAL_BEXO_CONFIG_MAP_SIZE) {
    *Size = NAL_BEXO_CONFIG_MAP_SIZE;
    return NAL_NOT_ENOUGH_SPACE;
  }
  if (Map == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  return NAL_SUCCESS;
}
}  // namespace

NAL_STATUS _NalBexoGetConfigurationByteMap(NAL_ADAPTER_HANDLE Handle, u8* Map, u32* Size) {
  const NAL_STATUS status = CheckMapAccess(Handle, Map, Size);
  if (status != NAL_SUCCESS) return status;
  std::memcpy(Map, NalBexoRecord(Handle)->ConfigMap, NAL_BEXO_CONFIG_MAP_SIZE);
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoSetConfigurationByteMap(NAL_ADAPTER_HANDLE Handle, u8* Map, u32* Size) {
  const NAL_STATUS status = CheckMapAccess(Handle, Map, Size);
  if (status != NAL_SUCCESS) return status;
  std::memcpy(NalBexoRecord(Handle)->ConfigMap, Map, NAL_BEXO_CONFIG_MAP_SIZE);
  NalDebugPrint(0x200, "_NalBexoSetConfigurationByteMap: issuing configure command\n");
  return _NalBexoExecuteCb(Handle, nullptr, 0, _NalBexoFillConfigureCb);
}

NAL_STATUS _NalBexoGetFlowControlPauseTime(NAL_ADAPTER_HANDLE Handle, u32* Value) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  *Value = NalBexoRecord(Handle)->PauseTime;
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoSetFlowControlPauseTime(NAL_ADAPTER_HANDLE Handle, u32 Value) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NalBexoRecord(Handle)->RequestedPauseTime = static_cast<u16>(Value);
  return NAL_SUCCESS;
}

// ---- PHY access ----

u16 _NalBexoMdioCtrl(NAL_ADAPTER_HANDLE Handle, u32 PhyAddress, u32 Opcode, u32 Register,
                     u16 Data) {
  NalWriteMacRegister32(Handle, NAL_BEXO_MDI_CONTROL,
                        Data | Register << 16 | PhyAddress << 21 | Opcode);
  u32 value = 0;
  bool ready = false;
  for (u32 poll = 0; poll < kMdioPolls; ++poll) {
    NalDelayMicroseconds(kMdioPollUs);
    NalReadMacRegister32(Handle, NAL_BEXO_MDI_CONTROL, &value);
    if (value & NAL_BEXO_MDI_READY) {
      ready = true;
      break;
    }
  }
  if (!ready) NalDebugPrint(kDebugPhy, "_NalBexoMdioCtrl: PHY operation timed out!!!\n");
  return static_cast<u16>(value);
}

// Register numbers above 31 (the paged operations make them) do not fit the
// MDI register field: they are refused, never masked onto another register.
NAL_STATUS _NalBexoReadPhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value) {
  if (!Valid(Handle) || Value == nullptr || Register > NAL_BEXO_PHY_REGISTER_MAX) {
    return NAL_INVALID_PARAMETER;
  }
  *Value = _NalBexoMdioCtrl(Handle, _NalBexoGetPhyAddress(Handle), NAL_BEXO_MDI_READ, Register, 0);
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoWritePhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value) {
  if (!Valid(Handle) || Register > NAL_BEXO_PHY_REGISTER_MAX) return NAL_INVALID_PARAMETER;
  _NalBexoMdioCtrl(Handle, _NalBexoGetPhyAddress(Handle), NAL_BEXO_MDI_WRITE, Register, Value);
  return NAL_SUCCESS;
}

u32 _NalBexoGetPhyAddress(NAL_ADAPTER_HANDLE Handle) {
  return _NalBexoIsFiberAdapter(Handle) ? 0 : 1;
}

NAL_STATUS _NalBexoGetPhyId(NAL_ADAPTER_HANDLE Handle, u32* PhyId) {
  if (!Valid(Handle) || PhyId == nullptr) return NAL_INVALID_PARAMETER;
  u16 high = 0;
  u16 low = 0;
  _NalBexoReadPhyRegister16(Handle, 2, &high);
  _NalBexoReadPhyRegister16(Handle, 3, &low);
  *PhyId = u32{high} << 16 | low;
  return NAL_SUCCESS;
}

u32 _NalBexoGetMediaType(NAL_ADAPTER_HANDLE Handle) {
  return _NalBexoIsFiberAdapter(Handle) ? 1 : 0;
}

NAL_STATUS _NalBexoGetLinkCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities) {
  if (!Valid(Handle) || Capabilities == nullptr) return NAL_INVALID_PARAMETER;
  *Capabilities = _NalBexoIsFiberAdapter(Handle) ? NAL_SPEED_DUPLEX_100_FULL : 15;
  return NAL_SUCCESS;
}

BOOLEAN _NalBexoHasLinkStatusChanged(NAL_ADAPTER_HANDLE Handle) {
  if (!Valid(Handle)) return FALSE;
  u32 value = 0;
  NalReadMacRegister32(Handle, NAL_BEXO_LINK_CHANGE, &value);
  if (!(value & 0x80000000)) return FALSE;
  NalWriteMacRegister32(Handle, NAL_BEXO_LINK_CHANGE, value);
  return TRUE;
}

NAL_STATUS _NalBexoGetLinkSettings(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings) {
  if (Settings == nullptr) return NAL_INVALID_PARAMETER;
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  *Settings = AdapterOf(Handle)->LinkSettings;
  return NAL_SUCCESS;
}

// ---- Link set-up ----

namespace {

NAL_STATUS SetupFiberPhy(NAL_ADAPTER_HANDLE Handle) {
  for (u32 i = 0; i < 31; ++i) {
    WritePhy(Handle, 0, 0x0400);
    NalDelayMicroseconds(100);
  }
  WritePhy(Handle, 0, ReadPhy(Handle, 0) & 0xB3FF);
  NalDelayMicroseconds(100);
  WritePhy(Handle, 19, static_cast<u16>((ReadPhy(Handle, 19) & ~0xC0u) | 0x80));
  return NAL_SUCCESS;
}

void RestartFiberLink(NAL_ADAPTER_HANDLE Handle) {
  ReadPhy(Handle, 1);
  const u16 status = ReadPhy(Handle, 1);
  const u16 partner = ReadPhy(Handle, 5);
  if ((status & 0x0004) && (partner & 0x4000)) return;
  for (u32 i = 0; i < 200; ++i) {
    WritePhy(Handle, 0, 0);
    WritePhy(Handle, 0, 0x2000);
  }
  WritePhy(Handle, 0, 0xB000);
  for (u32 i = 0; i < 15; ++i) {
    if (PhyStatusBit(Handle, 1, 0x0004)) return;
    NalDelayMilliseconds(100);
  }
}

NAL_STATUS SetupFiberLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings) {
  NalDebugPrint(kDebugLink, "Setting up link for fiber adapter\n");
  Settings->AutoNegEnabled = FALSE;
  Settings->ForcedSpeedDuplex = NAL_SPEED_DUPLEX_100_FULL;
  const NAL_STATUS status = SetupFiberPhy(Handle);
  RestartFiberLink(Handle);
  return status;
}

void SetAutoNegSpeedDuplex(NAL_ADAPTER_HANDLE Handle, const NAL_LINK_SETTINGS* Settings) {
  u16 advert = ReadPhy(Handle, 4) & ~0x01E0u;
  const u32 modes = Settings->AutoNegAdvertisedSpeedDuplex;
  if (modes & NAL_SPEED_DUPLEX_10_HALF) {
    NalDebugPrint(kDebugLink, "_NalBexoSetAutoNegSpeedDuplex Setting 10 half\n");
    advert |= 0x0020;
  }
  if (modes & NAL_SPEED_DUPLEX_10_FULL) {
    NalDebugPrint(kDebugLink, "_NalBexoSetAutoNegSpeedDuplex Setting 10 full\n");
    advert |= 0x0040;
  }
  if (modes & NAL_SPEED_DUPLEX_100_HALF) {
    NalDebugPrint(kDebugLink, "_NalBexoSetAutoNegSpeedDuplex Setting 100 half\n");
    advert |= 0x0080;
  }
  if (modes & NAL_SPEED_DUPLEX_100_FULL) {
    NalDebugPrint(kDebugLink, "_NalBexoSetAutoNegSpeedDuplex Setting 100 full\n");
    advert |= 0x0100;
  }
  WritePhy(Handle, 4, advert);
  WritePhy(Handle, 0, ReadPhy(Handle, 0) | 0x9000);
}

void SetFlowControl(NAL_ADAPTER_HANDLE Handle) {
  u8& byte19 = NalBexoRecord(Handle)->ConfigMap[19];
  u16 advert = ReadPhy(Handle, 4);
  switch (AdapterOf(Handle)->LinkSettings.AutoNegAdvertisedFlowControl) {
    case 0:
      NalDebugPrint(kDebugLink, "Setting flow control to none\n");
      advert &= ~0x0400u;
      SetBits(byte19, 0x04, true);
      SetBits(byte19, 0x18, false);
      break;
    case 1:
      advert |= 0x0400;
      SetBits(byte19, 0x0C, true);
      break;
    case 2:
      advert |= 0x0400;
      SetBits(byte19, 0x04, false);
      break;
    case 3:
      advert |= 0x0400;
      SetBits(byte19, 0x04, false);
      SetBits(byte19, 0x18, true);
      break;
    default:
      advert |= 0x0400;
      break;
  }
  WritePhy(Handle, 4, advert);
}

NAL_STATUS SetupCopperLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings) {
  if (Settings->AutoNegEnabled) {
    SetAutoNegSpeedDuplex(Handle, Settings);
    SetFlowControl(Handle);
    WritePhy(Handle, 0, static_cast<u16>((ReadPhy(Handle, 0) & ~0x4000u) | 0x1200));
    if (Settings->Reserved1) _NalBexoWaitForAutoNegotiation(Handle);
  } else {
    _NalBexoSetForcedSpeedDuplex(Handle, Settings);
    NalDelayMilliseconds(100);
  }
  return NAL_SUCCESS;
}

NAL_STATUS CheckExternalLoopbackLink(NAL_ADAPTER_HANDLE Handle) {
  for (u32 i = 0; i < kLinkTries; ++i) {
    if (PhyStatusBit(Handle, 1, 0x0004)) return NAL_SUCCESS;
    NalDelayMilliseconds(100);
  }
  return NAL_NO_LINK;
}

void ClearLinkState(NAL_LINK_STATE* State) {
  State->LinkEstablished = FALSE;
  State->LinkSpeedDuplex = NAL_BEXO_SPEED_NONE;
  State->LinkFlowControl = 0xFFFF;
  State->MediaPresent = FALSE;
  State->MediaType = 0xFFFF;
  State->LoopbackMode = NAL_BEXO_LOOPBACK_UNCHANGED;
}

NAL_STATUS SetupLinkWith(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings) {
  LinkDebugScope scope;
  if (_NalBexoIsFiberAdapter(Handle)) return SetupFiberLink(Handle, Settings);
  return SetupCopperLink(Handle, Settings);
}

}  // namespace

NAL_STATUS _NalBexoSetupLink(NAL_ADAPTER_HANDLE Handle) {
  return SetupLinkWith(Handle, &AdapterOf(Handle)->LinkSettings);
}

NAL_STATUS _NalBexoSetForcedSpeedDuplex(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings) {
  u8& byte19 = NalBexoRecord(Handle)->ConfigMap[19];
  u16 control = ReadPhy(Handle, 0) & ~0x5000u;
  NAL_STATUS status = NAL_SUCCESS;
  switch (Settings->ForcedSpeedDuplex) {
    case 0:
    case NAL_BEXO_SPEED_NONE:
      break;
    case NAL_SPEED_DUPLEX_10_HALF:
      control &= ~0x2100u;
      SetBits(byte19, 0x40, false);
      break;
    case NAL_SPEED_DUPLEX_10_FULL:
      control = static_cast<u16>((control & ~0x2000u) | 0x0100);
      SetBits(byte19, 0x40, true);
      break;
    case NAL_SPEED_DUPLEX_100_HALF:
      control = static_cast<u16>((control & ~0x0100u) | 0x2000);
      SetBits(byte19, 0x40, false);
      break;
    case NAL_SPEED_DUPLEX_100_FULL:
      control |= 0x2100;
      SetBits(byte19, 0x40, true);
      break;
    default:
      status = NAL_INVALID_PARAMETER;
      break;
  }
  WritePhy(Handle, 0, control);
  NalDelayMilliseconds(100);
  return status;
}

NAL_STATUS _NalBexoWaitForAutoNegotiation(NAL_ADAPTER_HANDLE Handle) {
  for (u32 i = 0; i < kLinkTries; ++i) {
    if (PhyStatusBit(Handle, 1, 0x0020)) return NAL_SUCCESS;
    NalDelayMilliseconds(100);
  }
  return NAL_NO_LINK;
}

void _NalBexoSetupMdiMode(NAL_ADAPTER_HANDLE Handle) {
  if (AdapterOf(Handle)->RevisionId < 15) return;
  u16 features = 0;
  if (NalReadShadowRam16(Handle, 3, &features) != NAL_SUCCESS) return;
  const u16 value = ReadPhy(Handle, 28);
  WritePhy(Handle, 28, (features & 0x80) ? static_cast<u16>(value | 0x80)
                                         : static_cast<u16>(value & 0xFF7F));
}

// ---- Link state and reset ----

NAL_STATUS _NalBexoGetLinkState(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (State == nullptr) return NAL_INVALID_PARAMETER;
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  const NAL_LINK_SETTINGS& settings = AdapterOf(Handle)->LinkSettings;
  ClearLinkState(State);
  const bool alternate = _NalBexoIsAlternatePhy(Handle);
  State->LinkEstablished =
      alternate ? (ReadPhy(Handle, 17) & 0x0400) != 0 : PhyStatusBit(Handle, 1, 0x0004);
  State->MediaPresent = State->LinkEstablished;
  State->MediaType = NalGetMediaType(Handle);
  State->LoopbackMode = record->LoopbackMode;
  const u32 mode = record->LoopbackMode;
  const bool no_loopback = mode == NAL_BEXO_LOOPBACK_NONE || mode == NAL_BEXO_LOOPBACK_UNCHANGED;
  NAL_STATUS status = NAL_SUCCESS;
  if (settings.AutoNegEnabled && no_loopback) {
    u16 value = 0;
    u32 code = 0;
    if (alternate) {
      status = NalReadPhyRegister16(Handle, 17, &value);
      code = (value >> 13) & 3;
    } else {
      status = NalReadPhyRegister16(Handle, 16, &value);
      code = value & 3;
    }
    if (status == NAL_SUCCESS) {
      static constexpr u32 kModes[4] = {NAL_SPEED_DUPLEX_10_HALF, NAL_SPEED_DUPLEX_10_FULL,
                                        NAL_SPEED_DUPLEX_100_HALF, NAL_SPEED_DUPLEX_100_FULL};
      static constexpr const char* kNames[4] = {"10_HALF", "10_FULL", "100_HALF", "100_FULL"};
      State->LinkSpeedDuplex = kModes[code];
      NalDebugPrint(kDebugLinkState, "_NalBexoGetLinkState: %s\n", kNames[code]);
    }
    State->LinkFlowControl = 0xFFFF;
  } else if (!no_loopback) {
    NalDebugPrint(kDebugLinkState, "_NalBexoGetLinkState: Unknown link status\n");
    status = NAL_NO_LINK;
  } else {
    // The forced mode; the stored settings are left as they are (a query
    // changes nothing).
    State->LinkSpeedDuplex = settings.ForcedSpeedDuplex;
  }
  if (status == NAL_SUCCESS) {
    NalDebugPrint(kDebugLinkState, " LinkEstablished = %d\n", State->LinkEstablished);
    NalDebugPrint(kDebugLinkState, " LinkSpeedDuplex = 0x%x\n", State->LinkSpeedDuplex);
    NalDebugPrint(kDebugLinkState, " LinkFlowControl = 0x%x\n", State->LinkFlowControl);
    NalDebugPrint(kDebugLinkState, " MediaPresent    = %d\n", State->MediaPresent);
    NalDebugPrint(kDebugLinkState, " MediaType       = %d\n", State->MediaType);
    NalDebugPrint(kDebugLinkState, " LoopbackMode    = 0x%x\n", State->LoopbackMode);
  }
  NalDebugPrint(kDebugLinkState, "_NalBexoGetLinkState: returning(%08X)\n", status);
  return status;
}

NAL_STATUS _NalBexoResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings,
                             NAL_LINK_STATE* State) {
  NAL_STATUS status = NAL_SUCCESS;
  do {
    if (!Valid(Handle)) {
      status = NAL_INVALID_ADAPTER_HANDLE;
      break;
    }
    NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (!NalBexoRecord(Handle)->AdapterStarted) {
      NalDebugPrint(kDebugLink,
                    "_NalBexoResetLink - WARNING: Resetting link before calling "
                    "NalStartAdapter!!!\nStarting adapter\n");
      NalBexoStartAdapter(Handle);
    }
    NAL_LINK_SETTINGS* settings = &adapter->LinkSettings;
    if (Settings != nullptr) {
      adapter->LinkSettings = *Settings;
      settings = Settings;
      NalDebugPrint(kDebugLink, "_NalBexoResetLink - New specified settings:\n");
      NalDebugPrint(kDebugLink, " AutoNegEnabled               = %d\n", settings->AutoNegEnabled);
      NalDebugPrint(kDebugLink, " AutoNegAdvertisedFlowControl = 0x%X\n",
                    settings->AutoNegAdvertisedFlowControl);
      NalDebugPrint(kDebugLink, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                    settings->AutoNegAdvertisedSpeedDuplex);
      NalDebugPrint(kDebugLink, " ForcedSpeedDuplex            = 0x%X\n",
                    settings->ForcedSpeedDuplex);
      NalDebugPrint(kDebugLink, " LoopbackMode                 = 0x%X\n", settings->LoopbackMode);
    }
    if (settings->LoopbackMode == NAL_BEXO_LOOPBACK_NONE) {
      NalDebugPrint(kDebugLink, "Removing loopback mode\n");
      NAL_LINK_SETTINGS none = *settings;
      none.LoopbackMode = NAL_BEXO_LOOPBACK_NONE;
      _NalBexoSetLoopbackMode(Handle, &none);
      settings->LoopbackMode = NAL_BEXO_LOOPBACK_UNCHANGED;
    }
    if (settings->LoopbackMode == NAL_BEXO_LOOPBACK_UNCHANGED) {
      SetupLinkWith(Handle, settings);
    } else {
      _NalBexoSetLoopbackMode(Handle, settings);
    }
    NalDebugPrint(kDebugLink, "Issuing new configure command\n");
    _NalBexoPrintConfigByteMap(Handle);
    status = _NalBexoExecuteCb(Handle, nullptr, 0, _NalBexoFillConfigureCb);
    NAL_LINK_STATE local = {};
    local.Size = NAL_LINK_RECORD_SIZE;
    NAL_LINK_STATE* state = State != nullptr ? State : &local;
    _NalBexoGetLinkState(Handle, state);
    if (!state->LinkEstablished) status = NAL_NO_LINK;
  } while (false);
  NalDebugPrint(kDebugLink, "Returning from _NalBexoResetLink w/ 0x%08X\n", status);
  return status;
}

NAL_STATUS _NalBexoSetLoopbackMode(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings) {
  if (!Valid(Handle) || Settings == nullptr) return NAL_INVALID_PARAMETER;
  LinkDebugScope scope;
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  u8* map = record->ConfigMap;
  const u32 mode = Settings->LoopbackMode;
  record->LoopbackMode = mode;
  switch (mode) {
    case NAL_BEXO_LOOPBACK_NONE: {
      NalDebugPrint(kDebugLink, "_NalBexoSetLoopbackMode: NONE\n");
      const NAL_STATUS status =
          WritePhy(Handle, 0, static_cast<u16>(ReadPhy(Handle, 0) & ~0x4000u));
      map[10] &= 0x3F;
      SetBits(map[19], 0x40, false);
      return status;
    }
    case NAL_BEXO_LOOPBACK_MAC:
      NalDebugPrint(kDebugLink, "_NalBexoSetLoopbackMode: MAC in config byte map\n");
      map[10] = static_cast<u8>((map[10] & 0x3F) | 0x40);
      return NAL_SUCCESS;
    case NAL_BEXO_LOOPBACK_PHY:
      NalDebugPrint(kDebugLink, "_NalBexoSetLoopbackMode: PHY\n");
      WritePhy(Handle, 0, 0x4000);
      map[10] |= 0xC0;
      SetBits(map[19], 0x40, true);
      return NAL_SUCCESS;
    case NAL_BEXO_LOOPBACK_EXTERNAL: {
      NalDebugPrint(kDebugLink, "_NalBexoSetLoopbackMode: LOOPBACK_MODE_EXTERNAL_10_100\n");
      const bool alternate = _NalBexoIsAlternatePhy(Handle);
      const u16 control = ReadPhy(Handle, 0);
      if (alternate) {
        _NalBexoSetForcedSpeedDuplex(Handle, Settings);
        WritePhy(Handle, 0, control);
      } else {
        WritePhy(Handle, 0, static_cast<u16>((control & ~0x4000u) | 0x9200));
      }
      NalDelayMilliseconds(500);
      if (!alternate) _NalBexoWaitForAutoNegotiation(Handle);
      return CheckExternalLoopbackLink(Handle);
    }
    default:
      return NAL_SUCCESS;
  }
}

NAL_STATUS _NalBexoSetLed(NAL_ADAPTER_HANDLE Handle, BOOLEAN On) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (_NalBexoIsAlternatePhy(Handle)) {
    WritePhy(Handle, 25, On ? 0x55 : 0);
  } else if (On) {
    WritePhy(Handle, 27, 4);
  } else {
    WritePhy(Handle, 27, AdapterOf(Handle)->MacType >= NAL_BEXO_MAC_TYPE_LONG_MAP ? 5 : 7);
  }
  return NAL_SUCCESS;
}

namespace {
// The core's paged write takes its value as a u32.
NAL_STATUS WritePhyPaged(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register, u16 Value) {
  return _NalWritePhyRegisterPaged(Handle, Page, Register, Value);
}
}  // namespace

void _NalBexoInstallPhyOperations(NAL_ADAPTER_INTERFACE& Ops) {
  Ops.SetLed = _NalBexoSetLed;
  Ops.GetPhyAddress = _NalBexoGetPhyAddress;
  Ops.GetPhyId = _NalBexoGetPhyId;
  Ops.ReadPhyRegister16 = _NalBexoReadPhyRegister16;
  Ops.WritePhyRegister16 = _NalBexoWritePhyRegister16;
  Ops.ReadPhyRegister16Ex = _NalReadPhyRegisterPaged;
  Ops.WritePhyRegister16Ex = WritePhyPaged;
  Ops.ResetLink = _NalBexoResetLink;
  Ops.GetLinkState = _NalBexoGetLinkState;
  Ops.GetLinkSettings = _NalBexoGetLinkSettings;
  Ops.GetLinkCapabilities = _NalBexoGetLinkCapabilities;
  Ops.HasLinkStatusChanged = _NalBexoHasLinkStatusChanged;
  Ops.GetFlowControlPauseTime = _NalBexoGetFlowControlPauseTime;
  Ops.SetFlowControlPauseTime = _NalBexoSetFlowControlPauseTime;
  Ops.GetMediaType = _NalBexoGetMediaType;
  Ops.GetConfigurationByteMap = _NalBexoGetConfigurationByteMap;
  Ops.SetConfigurationByteMap = _NalBexoSetConfigurationByteMap;
}
