// The Fenra module's loopback modes and their support routines: the way to
// each loopback depends on the firmware version, the MAC type and the
// outside PHY (the firmware's set-loopback command, PHY registers, the
// Marrowdale and Qelt PHY routines, a switch element that loops the VSI's
// traffic, or the MAC loopback registers); the line loopback; the link
// state as the MAC registers show it.
#include <cstring>

#include "fenra_i.h"
#include "fenra_i_aq.h"
#include "fenra_external_phy.h"
#include "fenra_i_link.h"
#include "fenra_phy.h"
#include "fenra_switch.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kEntryMask = 0x10000;
constexpr NAL_DEBUG_MASK kLoopbackMask = 0x1000;

constexpr u32 kFw6 = 0x60000, kFw3_1 = 0x30001;

// Firmware loopback types of the set-loopback command.
constexpr u8 kFwLoopbackOff = 0, kFwLoopbackMacLocal = 1, kFwLoopbackBcmPcs = 5,
             kFwLoopbackBcmExternal = 6, kFwLoopbackExternalOn = 8, kFwLoopbackExternalOff = 0x10;

// Registers.
constexpr u32 kMacConfig = 0x8C260;
constexpr u32 kMacLoopbackA = 0x1E2000, kMacLoopbackABit = 0x8000;
constexpr u32 kMacLoopbackB = 0x1E3050, kMacLoopbackBBit = 0x1;
constexpr u32 kPortLoopback0 = 0x8E040, kPortLoopback1 = 0x8E044;
constexpr u32 kPortLoopbackOn = 7, kPortLoopbackOff = 1;
constexpr u32 kLaneSelect = 0xA4038, kLaneSelectValue = 0xF0009038, kLaneData = 0xA403C;
constexpr u32 kLanePort2Bits = 0x6, kLanePort3Bits = 0x30;
constexpr u32 kLinkStatus = 0x1E2420;
constexpr u32 kLineLoopbackA = 0x1E24E0, kLineLoopbackABit = 0x2;
constexpr u32 kLineLoopbackB = 0x1E3550, kLineLoopbackBBit = 0x1;

// MAC configuration bits.
constexpr u32 kMacCfgLoopback = 1u << 30, kMacCfgBit29 = 1u << 29, kMacCfgMode = 0x7u << 8,
              kMacCfgBit23 = 1u << 23;
constexpr u32 kMacConfigMrdl = 0x80000404;

// Marrowdale PHY registers (device, register).
constexpr u32 kMrdlExtDev = 1, kMrdlExtReg = 0xE400;
constexpr u16 kMrdlExtBit = 0x8000;
constexpr u32 kMrdlStatusDev = 4, kMrdlStatusReg = 0xE812;
constexpr u16 kMrdlLoopbackActive = 0x3310;
constexpr u32 kMrdlAnDev = 7, kMrdlAnReg = 0x0001;
constexpr u16 kMrdlAnBits = 0x24;
constexpr u32 kMrdlPhyLbDev = 4, kMrdlPhyLbReg = 0xC444;
constexpr u16 kMrdlPhyLbOn = 0x803, kMrdlPhyLbBit = 0x800;

// The VSI switch-id word.
constexpr u16 kVsiAllowLoopback = 0x2000, kVsiLocalLoopback = 0x4000;

inline fenra_hw* Hw(NAL_ADAPTER_HANDLE Handle) {
  return static_cast<fenra_hw*>(_NalHandleToStructurePtr(Handle)->PrivateData);
}
inline NAL_FENRA_ADAPTER_INTERFACE* Rec(NAL_ADAPTER_HANDLE Handle) {
  return _NalFenraGetAdapterInterface(Handle);
}
inline u16 DeviceId(NAL_ADAPTER_HANDLE Handle) { return _NalHandleToStructurePtr(Handle)->DeviceId; }
inline bool IsFenraA(NAL_ADAPTER_HANDLE Handle) { return NalGetMacType(Handle) == NAL_FENRAA; }

// The registers are reached through the firmware (at the register plus 4 x
// port) unless the NVM is blank or the firmware is a debug build.
u32 PortOffset(NAL_ADAPTER_HANDLE Handle) {
  const fenra_hw* hw = Hw(Handle);
  return hw->nvm.blank_nvm_mode == 0 && hw->direct_register_access != 1 ? 4u * hw->port : 0;
}

u32 ReadSafe(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u32 value = 0;
  if (_NalFenraReadMacRegister32Safe(Handle, Offset, &value) != NAL_SUCCESS) value = 0;
  return value;
}
void SetBits(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Set, u32 Clear) {
  const u32 value = (ReadSafe(Handle, Offset) & ~Clear) | Set;
  _NalWriteMacRegister32ViaAq(Handle, Offset, value);
}

BOOLEAN FirmwareLoopback(NAL_ADAPTER_HANDLE Handle, u8 Mode, u8 Type) {
  return fenra_aq_set_lb_modes(Hw(Handle), Mode, 0, Type, nullptr) == FENRA_SUCCESS ? TRUE : FALSE;
}

// The firmware loopback type of MAC local loopback: 2 for the Qelt-PHY
// devices on the PHY types that need it, 1 for the Bcm-PHY device that
// needs it, else 0.
u8 MacLoopbackType(NAL_ADAPTER_HANDLE Handle) {
  const u16 device = DeviceId(Handle);
  if (_NalFenraIsQeltPhyDevice(device)) {
    switch (Hw(Handle)->link_info.phy_type) {
      case 2: case 3: case 11: case 12: case 19: case 20: case 21: case 22: case 23:
        return 2;
      default:
        return 0;
    }
  }
  if (device == nalids::fenra::kBcmMacLoopbackType1) return 1;
  return 0;
}

bool IsFenraBExternalDevice(NAL_ADAPTER_HANDLE Handle) {
  const u16 device = DeviceId(Handle);
  return _NalFenraIsFenraBClause22PhyDevice(device) || _NalFenraIsFenraBAquantiaPhyDevice(device);
}
bool IsMarrowdaleA(NAL_ADAPTER_HANDLE Handle) {
  return IsFenraA(Handle) && _NalFenraIsMarrowdalePhyDevice(DeviceId(Handle));
}

// A failed PHY access or debug-mode switch of the Marrowdale routines.
void PrintFailure(const char* Routine, const char* What, NAL_STATUS Status) {
  NalDebugPrint(kLoopbackMask, "%s: %s failed with error: 0x%x - %s\n", Routine, What, Status,
                NalGetStatusCodeDescription(Status));
}
bool MrdlRead(NAL_ADAPTER_HANDLE Handle, const char* Routine, u32 Dev, u32 Reg, u16* Value) {
  const NAL_STATUS status = NalReadPhyRegister16Ex(Handle, Dev, Reg, Value);
  if (status != NAL_SUCCESS) PrintFailure(Routine, "NalReadPhyRegister16Ex", status);
  return status == NAL_SUCCESS;
}
bool MrdlWrite(NAL_ADAPTER_HANDLE Handle, const char* Routine, u32 Dev, u32 Reg, u16 Value) {
  const NAL_STATUS status = NalWritePhyRegister16Ex(Handle, Dev, Reg, Value);
  if (status != NAL_SUCCESS) PrintFailure(Routine, "NalWritePhyRegister16Ex", status);
  return status == NAL_SUCCESS;
}
bool MrdlDebugMode(NAL_ADAPTER_HANDLE Handle, const char* Routine, u8 Enable, u8 AllPorts) {
  const NAL_STATUS status = _NalFenraSetPhyDebugMode(Handle, Enable, AllPorts);
  if (status != NAL_SUCCESS) PrintFailure(Routine, "_NalFenraSetPhyDebugMode", status);
  return status == NAL_SUCCESS;
}

// Mode 0 requested: switch off the mode in force.
BOOLEAN SetLoopbackOff(NAL_ADAPTER_HANDLE Handle, u32 Current, u32 Firmware) {
  const u16 device = DeviceId(Handle);
  const bool bcm = _NalFenraIsBcmPhyDevice(device);
  switch (Current) {
    case NAL_FENRA_LOOPBACK_MAC:
      if (IsFenraA(Handle) && Firmware >= kFw6) {
        const BOOLEAN done = FirmwareLoopback(Handle, kFwLoopbackOff, 0);
        NalDebugPrint(kLoopbackMask, done ? "AQ command for disabling MAC loopback succeeded. \n"
                                          : "AQ command for disabling MAC loopback failed. \n");
        return done;
      }
      (void)_NalFenraSetLoopbackOnSwitch(Handle, NAL_FENRA_LOOPBACK_MAC, 0);
      return _NalFenraSetLoopbackModeMac(Handle, 0);
    case NAL_FENRA_LOOPBACK_PHY:
      if (_NalFenraIsQeltPhyDevice(device)) {
        return _NalFenraQeltSetPmaLoopback(Handle, 0);
      }
      if (IsMarrowdaleA(Handle)) return _NalFenraDisablePhyLoopbackMrdl(Handle);
      if (bcm) return FirmwareLoopback(Handle, kFwLoopbackOff, 0);
      return FALSE;
    case NAL_FENRA_LOOPBACK_EXTERNAL:
      if (IsMarrowdaleA(Handle)) return _NalFenraDisableExternalLoopbackMrdl(Handle);
      if (IsFenraBExternalDevice(Handle) && Firmware >= kFw3_1) {
        return FirmwareLoopback(Handle, kFwLoopbackExternalOff, 0);
      }
      if (bcm) return FirmwareLoopback(Handle, kFwLoopbackOff, 0);
      return FALSE;
    case NAL_FENRA_LOOPBACK_SWITCH:
      if (_NalFenraSetLoopbackOnSwitch(Handle, NAL_FENRA_LOOPBACK_SWITCH, 0) != NAL_SUCCESS) {
        return FALSE;
      }
      Rec(Handle)->SwitchLoopback = 0;
      return TRUE;
    case NAL_FENRA_LOOPBACK_PCS:
      if (_NalFenraIsQeltPhyDevice(device)) {
        return _NalFenraQeltSetPcsLoopback(Handle, 0);
      }
      if (bcm) return FirmwareLoopback(Handle, kFwLoopbackOff, 0);
      return FALSE;
    default:
      return FALSE;
  }
}

BOOLEAN SetLoopbackMac(NAL_ADAPTER_HANDLE Handle) {
  u32 firmware = 0;
  if (_NalFenraGetLoopbackFirmwareVersion(Handle, &firmware) != NAL_SUCCESS) return FALSE;
  if (firmware < kFw6 || !IsFenraA(Handle)) {
    NalDebugPrint(kLoopbackMask,
                  "AQ command for enabling MAC loopback is not implemented, reverting to old "
                  "method \n");
    if (_NalFenraSetLoopbackOnSwitch(Handle, NAL_FENRA_LOOPBACK_MAC, 1) != NAL_SUCCESS) {
      return FALSE;
    }
    return _NalFenraSetLoopbackModeMac(Handle, 1);
  }
  if (_NalFenraIsQeltPhyDevice(DeviceId(Handle)) &&
      fenra_aq_get_link_info(Hw(Handle), true, nullptr, nullptr) != FENRA_SUCCESS) {
    NalDebugPrint(kLoopbackMask, "AQ command before enabling MAC loopback failed. \n");
  }
  const BOOLEAN done = FirmwareLoopback(Handle, kFwLoopbackMacLocal, MacLoopbackType(Handle));
  NalDebugPrint(kLoopbackMask, done ? "AQ command for enabling MAC loopback succeeded. \n"
                                    : "AQ command for enabling MAC loopback failed. \n");
  return done;
}

}  // namespace

NAL_STATUS _NalFenraGetLoopbackFirmwareVersion(NAL_ADAPTER_HANDLE Handle, u32* Version) {
  if (Version == nullptr) return NAL_INVALID_PARAMETER;
  // Without the flash-module read (an adapter opened without flash
  // access) the version the admin queue reported stands in for the
  // flash's.
  if (_NalHandleToStructurePtr(Handle)->NalInterface.ReadFlashModule != nullptr) {
    return _NalFenraGetFirmwareVersionFromFlash(Handle, Version);
  }
  const fenra_hw* hw = Hw(Handle);
  *Version = u32{hw->aq.fw_maj_ver} << 16 | hw->aq.fw_min_ver;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraGetLoopbackMode(NAL_ADAPTER_HANDLE Handle, u32* Mode) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (Mode == nullptr) return NAL_INVALID_PARAMETER;
  *Mode = NAL_FENRA_LOOPBACK_NONE;
  fenra_hw* hw = Hw(Handle);
  if (hw->emulation_platform) {
    u32 value = 0;
    (void)NalReadMacRegister32(Handle, kMacLoopbackA, &value);
    if (value & kMacLoopbackABit) *Mode = NAL_FENRA_LOOPBACK_MAC;
    return NAL_SUCCESS;
  }
  const fenra_status link = fenra_aq_get_link_info(hw, true, nullptr, nullptr);
  if (link != FENRA_SUCCESS) {
    NalDebugPrint(kLoopbackMask, "ERROR: failed to get link info - HW status = %x\n",
                  static_cast<u32>(link));
  }
  u32 firmware = 0;
  const NAL_STATUS version = _NalFenraGetLoopbackFirmwareVersion(Handle, &firmware);
  if (version != NAL_SUCCESS) {
    NalDebugPrint(kLoopbackMask, "Can't read FW version from device. \n");
    return version;
  }

  const u16 device = DeviceId(Handle);
  const u8 byte = hw->link_info.loopback;
  u32 mode = NAL_FENRA_LOOPBACK_NONE;
  if (firmware >= kFw6 && IsFenraA(Handle)) {
    const u8 low = byte & 0x3F;
    if (low == 1) {
      mode = NAL_FENRA_LOOPBACK_MAC;
    } else if (low == 3 || low == 4) {
      mode = (byte & 0xC0) != 0 ? NAL_FENRA_LOOPBACK_EXTERNAL : NAL_FENRA_LOOPBACK_PHY;
    }
  } else if (_NalFenraIsFenraBClause22PhyDevice(device) && firmware >= kFw3_1) {
    u16 page = 0, value = 0;
    NAL_STATUS status = NalReadPhyRegister16(Handle, 22, &page);
    if (status == NAL_SUCCESS) status = NalWritePhyRegister16(Handle, 22, 6);
    if (status == NAL_SUCCESS) status = NalReadPhyRegister16(Handle, 18, &value);
    if (status == NAL_SUCCESS) status = NalWritePhyRegister16(Handle, 22, page);
    if (status != NAL_SUCCESS) return status;
    if (value & 0x8) mode = NAL_FENRA_LOOPBACK_EXTERNAL;
  } else if (_NalFenraIsFenraBAquantiaPhyDevice(device) && firmware >= kFw3_1) {
    u16 value = 0;
    const NAL_STATUS status = NalReadPhyRegister16Ex(Handle, kMrdlExtDev, kMrdlExtReg, &value);
    if (status != NAL_SUCCESS) return status;
    if (value & kMrdlExtBit) mode = NAL_FENRA_LOOPBACK_EXTERNAL;
  } else if (byte == 1) {
    mode = NAL_FENRA_LOOPBACK_PHY;
  } else if (byte == 2) {
    mode = NAL_FENRA_LOOPBACK_EXTERNAL;
  } else if (byte == 4) {
    mode = NAL_FENRA_LOOPBACK_MAC;
  }
  if (mode != NAL_FENRA_LOOPBACK_NONE) {
    *Mode = mode;
    return NAL_SUCCESS;
  }

  if (_NalFenraIsBcmPhyDevice(device)) {
    if (byte == kFwLoopbackBcmPcs) {
      *Mode = NAL_FENRA_LOOPBACK_PCS;
      return NAL_SUCCESS;
    }
    if (byte == kFwLoopbackBcmExternal) {
      *Mode = NAL_FENRA_LOOPBACK_EXTERNAL;
      return NAL_SUCCESS;
    }
  }
  if (IsMarrowdaleA(Handle)) {
    if (_NalFenraIsExternalLoopbackMrdlEnabled(Handle)) {
      *Mode = NAL_FENRA_LOOPBACK_EXTERNAL;
      return NAL_SUCCESS;
    }
    if (_NalFenraIsPhyLoopbackMrdlEnabled(Handle)) {
      *Mode = NAL_FENRA_LOOPBACK_PHY;
      return NAL_SUCCESS;
    }
  }
  if (_NalFenraIsQeltPhyDevice(device)) {
    u16 value = 0;
    if (NalReadPhyRegister16Ex(Handle, 3, 0x2000, &value) == NAL_SUCCESS && (value & 0x4000)) {
      *Mode = NAL_FENRA_LOOPBACK_PCS;
      return NAL_SUCCESS;
    }
    if (NalReadPhyRegister16Ex(Handle, 1, 0, &value) == NAL_SUCCESS && (value & 0x1)) {
      NalDebugPrint(kLoopbackMask, "PMA loopback is set.\n");
      *Mode = NAL_FENRA_LOOPBACK_PHY;
      return NAL_SUCCESS;
    }
  }

  NAL_FENRA_ADAPTER_INTERFACE* rec = Rec(Handle);
  if (fenra_aq_get_vsi_params(hw, &rec->MainVsi, nullptr) != FENRA_SUCCESS) {
    NalDebugPrint(kLoopbackMask, "ERROR: failed to get VSI parameters\n");
    return NAL_AQ_COMMAND_FAILED;
  }
  if ((rec->MainVsi.info.switch_id & kVsiAllowLoopback) && rec->SwitchLoopback == 1) {
    *Mode = NAL_FENRA_LOOPBACK_SWITCH;
    return NAL_SUCCESS;
  }

  const u32 offset = PortOffset(Handle);
  if (rec->Port40G == 0 && !_NalFenraIsQeltPhyDevice(device)) {
    if (ReadSafe(Handle, kMacLoopbackA + offset) & kMacLoopbackABit) {
      *Mode = NAL_FENRA_LOOPBACK_MAC;
    }
  } else if (ReadSafe(Handle, kMacLoopbackB + offset) & kMacLoopbackBBit) {
    *Mode = NAL_FENRA_LOOPBACK_MAC;
  }
  return NAL_SUCCESS;
}

BOOLEAN _NalFenraSetLoopbackMode(NAL_ADAPTER_HANDLE Handle, u32 Mode) {
  NalDebugPrint(kEntryMask | kLoopbackMask, "Entering %s\n", __func__);
  if (Hw(Handle)->emulation_platform) return _NalFenraSetFpgaLoopbackMode(Handle, Mode);

  u32 firmware = 0, current = 0;
  if (_NalFenraGetLoopbackFirmwareVersion(Handle, &firmware) != NAL_SUCCESS) {
    NalDebugPrint(kLoopbackMask, "Can't read FW version from device. \n");
    return FALSE;
  }
  if (_NalFenraGetLoopbackMode(Handle, &current) != NAL_SUCCESS) {
    NalDebugPrint(kLoopbackMask, "ERROR: Failed to get Loopback mode\n");
    return FALSE;
  }
  if (Mode == current) return TRUE;
  if (Mode != NAL_FENRA_LOOPBACK_NONE && current != NAL_FENRA_LOOPBACK_NONE &&
      !_NalFenraSetLoopbackMode(Handle, NAL_FENRA_LOOPBACK_NONE)) {
    NalDebugPrint(kLoopbackMask, "ERROR: Failed to reset Loopback mode to LPBK_NONE\n");
    return FALSE;
  }

  const u16 device = DeviceId(Handle);
  const bool bcm = _NalFenraIsBcmPhyDevice(device);
  switch (Mode) {
    case NAL_FENRA_LOOPBACK_NONE:
      return SetLoopbackOff(Handle, current, firmware);
    case NAL_FENRA_LOOPBACK_MAC:
      return SetLoopbackMac(Handle);
    case NAL_FENRA_LOOPBACK_PHY:
      if (_NalFenraIsQeltPhyDevice(device)) {
        return _NalFenraQeltSetPmaLoopback(Handle, 1);
      }
      if (IsMarrowdaleA(Handle)) {
        if (_NalFenraEnablePhyLoopbackMrdl(Handle)) return TRUE;
        (void)_NalFenraDisablePhyLoopbackMrdl(Handle);
        return FALSE;
      }
      if (bcm) return FirmwareLoopback(Handle, kFwLoopbackBcmPcs, 0);
      return FALSE;
    case NAL_FENRA_LOOPBACK_EXTERNAL:
      if (IsMarrowdaleA(Handle)) {
        if (_NalFenraEnableExternalLoopbackMrdl(Handle)) return TRUE;
        (void)_NalFenraDisableExternalLoopbackMrdl(Handle);
        return FALSE;
      }
      if (IsFenraBExternalDevice(Handle) && firmware >= kFw3_1) {
        return FirmwareLoopback(Handle, kFwLoopbackExternalOn, 0);
      }
      if (bcm) return FirmwareLoopback(Handle, kFwLoopbackBcmExternal, 0);
      return FALSE;
    case NAL_FENRA_LOOPBACK_SWITCH:
      if (_NalFenraSetLoopbackOnSwitch(Handle, NAL_FENRA_LOOPBACK_SWITCH, 1) != NAL_SUCCESS) {
        return FALSE;
      }
      Rec(Handle)->SwitchLoopback = 1;
      return TRUE;
    case NAL_FENRA_LOOPBACK_PCS:
      if (_NalFenraIsQeltPhyDevice(device)) {
        return _NalFenraQeltSetPcsLoopback(Handle, 1);
      }
      if (bcm) return FirmwareLoopback(Handle, kFwLoopbackBcmPcs, 0);
      return FALSE;
    default:
      return FALSE;
  }
}

NAL_STATUS _NalFenraSetLineLoopback(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  u32 a = 0, b = 0;
  (void)NalReadMacRegister32(Handle, kLineLoopbackA, &a);
  (void)NalReadMacRegister32(Handle, kLineLoopbackB, &b);
  if (Enable) {
    a |= kLineLoopbackABit;
    b |= kLineLoopbackBBit;
  } else {
    a &= ~kLineLoopbackABit;
    b &= ~kLineLoopbackBBit;
  }
  (void)NalWriteMacRegister32(Handle, kLineLoopbackA, a);
  (void)NalWriteMacRegister32(Handle, kLineLoopbackB, b);
  return NAL_SUCCESS;
}

BOOLEAN _NalFenraSetLoopbackModeMac(NAL_ADAPTER_HANDLE Handle, u8 On) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  (void)_NalFenraSetPhyDebugMode(Handle, 1, 0);
  NAL_FENRA_ADAPTER_INTERFACE* rec = Rec(Handle);
  const u32 offset = PortOffset(Handle);
  const u32 config = kMacConfig + offset;
  const bool qelt = _NalFenraIsQeltPhyDevice(DeviceId(Handle));
  const u8 port = Hw(Handle)->port;
  if (On) {
    rec->Link.SavedMacConfig = ReadSafe(Handle, config);
    u32 v = (rec->Link.SavedMacConfig & ~(kMacCfgBit29 | kMacCfgMode)) | kMacCfgLoopback;
    if (rec->Port40G == 1) {
      SetBits(Handle, kMacLoopbackB + offset, kMacLoopbackBBit, 0);
      v |= 0x500;
    } else if (qelt) {
      v = (v & ~0x3u) | 0x2;
      v = (v & ~(1u << 16 | 1u << 17 | 1u << 18 | 1u << 20 | 1u << 21)) | 1u << 19;
      SetBits(Handle, kMacLoopbackB + offset, kMacLoopbackBBit, 0);
      v |= 0x500;
    } else {
      SetBits(Handle, kMacLoopbackA + offset, kMacLoopbackABit, 0);
      v |= 0x400;
    }
    v &= ~kMacCfgBit23;
    _NalWriteMacRegister32ViaAq(Handle, config, v);
  } else {
    if (rec->Port40G == 1 || qelt) {
      SetBits(Handle, kMacLoopbackB + offset, 0, kMacLoopbackBBit);
    } else {
      SetBits(Handle, kMacLoopbackA + offset, 0, kMacLoopbackABit);
    }
    const u32 saved = rec->Link.SavedMacConfig & (kMacCfgBit29 | kMacCfgMode);
    SetBits(Handle, config, saved, kMacCfgLoopback | kMacCfgBit29 | kMacCfgMode);
  }
  switch (port) {
    case 0:
      _NalWriteMacRegister32ViaAq(Handle, kPortLoopback0, On ? kPortLoopbackOn : kPortLoopbackOff);
      break;
    case 1:
      _NalWriteMacRegister32ViaAq(Handle, kPortLoopback1, On ? kPortLoopbackOn : kPortLoopbackOff);
      break;
    case 2:
    case 3: {
      const u32 bits = port == 2 ? kLanePort2Bits : kLanePort3Bits;
      _NalWriteMacRegister32ViaAq(Handle, kLaneSelect, kLaneSelectValue);
      SetBits(Handle, kLaneData, On ? bits : 0, On ? 0 : bits);
      break;
    }
    default:
      break;
  }
  (void)_NalFenraSetPhyDebugMode(Handle, 0, 0);
  return TRUE;
}

NAL_STATUS _NalFenraSetLoopbackOnSwitch(NAL_ADAPTER_HANDLE Handle, u32 Mode, u8 On) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  fenra_hw* hw = Hw(Handle);
  NAL_FENRA_ADAPTER_INTERFACE* rec = Rec(Handle);
  fenra_vsi_context& vsi = rec->MainVsi;
  const bool veb = NalGetMacType(Handle) == NAL_FENRAB || Mode != NAL_FENRA_LOOPBACK_MAC;
  if (fenra_aq_get_vsi_params(hw, &vsi, nullptr) != FENRA_SUCCESS) {
    NalDebugPrint(kLoopbackMask, "ERROR: failed to get VSI parameters\n");
    return NAL_CONFIGURATION_FAILED;
  }
  vsi.info.valid_sections = 0;
  if (On) {
    if (veb) {
      rec->VebSeid = 0;
      NalDebugPrint(kLoopbackMask, "Create VEB\n");
      u16 seid = 0;
      const fenra_status status =
          fenra_aq_add_veb(hw, vsi.uplink_seid, vsi.seid, 1, false, &seid, false, nullptr);
      if (status != FENRA_SUCCESS) {
        NalDebugPrint(kLoopbackMask, "ERROR: Cannot create VEB - HwStatus=%x\n",
                      static_cast<u32>(status));
      } else {
        rec->VebSeid = seid;
        vsi.info.switch_id |= kVsiAllowLoopback;
      }
    }
    vsi.info.valid_sections |= FENRA_AQ_VSI_PROP_SWITCH_VALID;
    vsi.info.switch_id |= kVsiLocalLoopback;
    if (fenra_aq_update_vsi_params(hw, &vsi, nullptr) != FENRA_SUCCESS) {
      NalDebugPrint(kLoopbackMask, "ERROR: failed to update VSI parameters\n");
      return NAL_CONFIGURATION_FAILED;
    }
    return NAL_SUCCESS;
  }
  if (veb) {
    NalDebugPrint(kLoopbackMask, "Disable VEB.\n");
    if (rec->VebSeid != 0) {
      u16 switch_id = 0, stats = 0, used = 0, free_count = 0;
      bool floating = false;
      if (fenra_aq_get_veb_parameters(hw, rec->VebSeid, &switch_id, &floating, &stats, &used,
                                      &free_count, nullptr) != FENRA_SUCCESS) {
        NalDebugPrint(kLoopbackMask, "WARNING: Cannot find specified VEB with SEID: 0x%X.\n",
                      rec->VebSeid);
      } else if (fenra_aq_delete_element(hw, rec->VebSeid, nullptr) != FENRA_SUCCESS) {
        NalDebugPrint(kLoopbackMask, "ERROR: Can't disable VEB with SEID: 0x%X.\n",
                      rec->VebSeid);
        return NAL_CONFIGURATION_FAILED;
      }
    }
    rec->VebSeid = 0;
  }
  vsi.info.valid_sections |= FENRA_AQ_VSI_PROP_SWITCH_VALID;
  vsi.info.switch_id &= static_cast<u16>(~kVsiAllowLoopback);
  if (fenra_aq_update_vsi_params(hw, &vsi, nullptr) != FENRA_SUCCESS) {
    NalDebugPrint(kLoopbackMask, "ERROR: failed to update VSI parameters\n");
    // The loopback is still on: a failure, not success.
    return NAL_CONFIGURATION_FAILED;
  }
  return NAL_SUCCESS;
}

BOOLEAN _NalFenraSetFpgaLoopbackMode(NAL_ADAPTER_HANDLE Handle, u32 Mode) {
  if (Mode != NAL_FENRA_LOOPBACK_MAC && Mode != NAL_FENRA_LOOPBACK_NONE) {
    NalDebugPrint(kLoopbackMask,
                  "ERROR: Failed to set Loopback mode, only MAC loopback is supported on FPGA\n");
    return FALSE;
  }
  u32 value = 0;
  (void)NalReadMacRegister32(Handle, kMacLoopbackA, &value);
  value = Mode == NAL_FENRA_LOOPBACK_MAC ? value | kMacLoopbackABit : value & ~kMacLoopbackABit;
  (void)NalWriteMacRegister32(Handle, kMacLoopbackA, value);
  return TRUE;
}

BOOLEAN _NalFenraIsExternalLoopbackMrdlEnabled(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kLoopbackMask, "Entering %s\n", __func__);
  u16 value = 0;
  if (!MrdlRead(Handle, __func__, kMrdlExtDev, kMrdlExtReg, &value)) return FALSE;
  if (!(value & kMrdlExtBit)) {
    NalDebugPrint(kLoopbackMask, "%s: 1st condition does not met\n", __func__);
    return FALSE;
  }
  if (!MrdlRead(Handle, __func__, kMrdlStatusDev, kMrdlStatusReg, &value)) return FALSE;
  if (value != kMrdlLoopbackActive) {
    NalDebugPrint(kLoopbackMask, "%s: 2nd condition does not met\n", __func__);
    return FALSE;
  }
  if (!MrdlRead(Handle, __func__, kMrdlAnDev, kMrdlAnReg, &value)) return FALSE;
  if ((value & kMrdlAnBits) != kMrdlAnBits) {
    NalDebugPrint(kLoopbackMask, "%s: 3rd condition does not met\n", __func__);
    return FALSE;
  }
  NalDebugPrint(kLoopbackMask, "%s: INFO external loopback set\n", __func__);
  return TRUE;
}

BOOLEAN _NalFenraIsPhyLoopbackMrdlEnabled(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kLoopbackMask, "Entering %s\n", __func__);
  u16 value = 0;
  if (!MrdlRead(Handle, __func__, kMrdlPhyLbDev, kMrdlPhyLbReg, &value)) return FALSE;
  if (!(value & kMrdlPhyLbBit)) {
    NalDebugPrint(kLoopbackMask, "%s: 1st condition does not met\n", __func__);
    return FALSE;
  }
  if (!MrdlRead(Handle, __func__, kMrdlStatusDev, kMrdlStatusReg, &value)) return FALSE;
  if (value != kMrdlLoopbackActive) {
    NalDebugPrint(kLoopbackMask, "%s: 2nd condition does not met\n", __func__);
    return FALSE;
  }
  const u32 link = ReadSafe(Handle, kLinkStatus + PortOffset(Handle));
  if (!(link & (1u << 28 | 1u << 30))) {
    NalDebugPrint(kLoopbackMask, "%s: 3rd condition does not met\n", __func__);
    return FALSE;
  }
  NalDebugPrint(kLoopbackMask, "%s: INFO PHY loopback set\n", __func__);
  return TRUE;
}

BOOLEAN _NalFenraEnableExternalLoopbackMrdl(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kLoopbackMask, "Entering %s\n", __func__);
  if (!MrdlDebugMode(Handle, __func__, 1, 1)) return FALSE;
  u16 value = 0;
  if (!MrdlRead(Handle, __func__, kMrdlExtDev, kMrdlExtReg, &value)) return FALSE;
  if (!MrdlWrite(Handle, __func__, kMrdlExtDev, kMrdlExtReg, value | kMrdlExtBit)) return FALSE;
  _NalWriteMacRegister32ViaAq(Handle, kMacConfig + PortOffset(Handle), kMacConfigMrdl);
  BOOLEAN enabled = FALSE;
  for (int i = 0; i < 10; i++) {
    enabled = _NalFenraIsExternalLoopbackMrdlEnabled(Handle);
    if (enabled) break;
    NalDelayMilliseconds(1000);
  }
  return enabled;
}

BOOLEAN _NalFenraDisableExternalLoopbackMrdl(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kLoopbackMask, "Entering %s\n", __func__);
  u16 value = 0;
  if (!MrdlRead(Handle, __func__, kMrdlExtDev, kMrdlExtReg, &value)) return FALSE;
  if (!MrdlWrite(Handle, __func__, kMrdlExtDev, kMrdlExtReg,
                 static_cast<u16>(value & ~kMrdlExtBit))) {
    return FALSE;
  }
  if (!MrdlDebugMode(Handle, __func__, 0, 0)) return FALSE;
  return TRUE;
}

BOOLEAN _NalFenraEnablePhyLoopbackMrdl(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kLoopbackMask, "Entering %s\n", __func__);
  if (!MrdlDebugMode(Handle, __func__, 1, 1)) return FALSE;
  if (!MrdlWrite(Handle, __func__, kMrdlPhyLbDev, kMrdlPhyLbReg, kMrdlPhyLbOn)) return FALSE;
  _NalWriteMacRegister32ViaAq(Handle, kMacConfig + PortOffset(Handle), kMacConfigMrdl);
  BOOLEAN enabled = FALSE;
  for (int i = 0; i < 5; i++) {
    enabled = _NalFenraIsPhyLoopbackMrdlEnabled(Handle);
    if (enabled) break;
    NalDelayMilliseconds(1000);
  }
  return enabled;
}

BOOLEAN _NalFenraDisablePhyLoopbackMrdl(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kLoopbackMask, "Entering %s\n", __func__);
  if (!MrdlWrite(Handle, __func__, kMrdlPhyLbDev, kMrdlPhyLbReg, 0)) return FALSE;
  if (!MrdlDebugMode(Handle, __func__, 0, 0)) return FALSE;
  return TRUE;
}

NAL_STATUS _NalFenraGetLinkStateFromRegisters(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State) {
  if (State == nullptr) return NAL_INVALID_PARAMETER;
  u32 value = 0;
  (void)NalReadMacRegister32(Handle, kLinkStatus, &value);
  const bool b = NalGetMacType(Handle) == NAL_FENRAB;
  if (value & (1u << 30)) {
    State->LinkEstablished = 1;
    State->MediaPresent = 1;
  }
  switch ((value >> 27) & 0x7) {
    case 0: State->LinkSpeedDuplex = 0x8; break;
    case 1: State->LinkSpeedDuplex = 0x20; break;
    case 2: State->LinkSpeedDuplex = b ? 0x400 : 0x80; break;
    case 3: State->LinkSpeedDuplex = b ? 0x800 : 0x200; break;
    case 4: State->LinkSpeedDuplex = b ? 0x80 : 0x100; break;
    default: State->LinkSpeedDuplex = 0; break;
  }
  u32 loopback = 0;
  (void)_NalFenraGetLoopbackMode(Handle, &loopback);
  State->LoopbackMode = loopback;
  return NAL_SUCCESS;
}

// The line loopback row (always; the Qelt-PHY devices' own routine is
// written over it by the outside-PHY part, which runs later).
NAL_FENRA_INSTALLER(_NalFenraInstallLoopbackOperations) {
  (void)Adapter;
  (void)State;
  Ops.SetLineLoopback = _NalFenraSetLineLoopback;
}
