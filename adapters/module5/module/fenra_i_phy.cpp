// The Fenra module's PHY and small operations: outside-PHY registers
// through the firmware, through the hardware code's MDIO, through combined
// I2C (the Cortina PHY on old firmware) and by repeated reads; the PHY
// address table and identifier; the identification LEDs; the firmware's
// AltRAM; the auto-negotiation mode of the Qelt-PHY devices; the FEC
// operations; and the constants and defaults the library asks for.
#include <cstring>

#include "fenra_i.h"
#include "fenra_i_aq.h"
#include "fenra_external_phy.h"
#include "fenra_i_link.h"
#include "fenra_phy.h"
#include "fenra_rss_alt.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_flash.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kEntryMask = 0x10000;
constexpr NAL_DEBUG_MASK kReadMask = 0x80, kWriteMask = 0x100;
constexpr NAL_DEBUG_MASK kFecMask = 0x1000;
constexpr NAL_DEBUG_MASK kAltRamMask = 0x800000;

constexpr u32 kApi1_9 = 0x10009, kFw6 = 0x60000;
constexpr u8 kSelectExternal = 1, kSelectCortina = 3;
constexpr u32 kPortNumberReg = 0x1C0480;
constexpr u32 kGpioControl = 0x88100, kGpioPins = 30;
constexpr u32 kGpioExcluded = 0x8, kGpioFunctionShift = 7, kGpioFunctionMask = 0x7;
constexpr u32 kGpioLedShift = 12, kGpioLedMask = 0x1Fu << kGpioLedShift;
constexpr u32 kGpioBlinkBits = 0x400 | 0x800;
constexpr u32 kDefaultOffloadModes = 0x09E120DD;

// Qelt-PHY auto-negotiation registers (device 7).
constexpr u32 kAnDev = 7, kAnControl = 0x0000, kAnAdvertise = 0x0011, kAnExtra = 0x8014;
constexpr u16 kAnEnable = 1u << 12, kAnRestart = 1u << 9;
constexpr u16 kAnAdvertiseMask = 0xFFE0, kAnExtraMask = 0x330;

inline NAL_ADAPTER_STRUCTURE* Adapter(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}
inline fenra_hw* Hw(NAL_ADAPTER_HANDLE Handle) {
  return static_cast<fenra_hw*>(Adapter(Handle)->PrivateData);
}
inline NAL_FENRA_EXTERNAL_PHY& Table(NAL_ADAPTER_HANDLE Handle) {
  return _NalFenraGetAdapterInterface(Handle)->ExternalPhy;
}
u32 ApiVersion(const fenra_hw* hw) { return u32{hw->aq.api_maj_ver} << 16 | hw->aq.api_min_ver; }
u32 FirmwareVersion(const fenra_hw* hw) {
  return u32{hw->aq.fw_maj_ver} << 16 | hw->aq.fw_min_ver;
}
bool IsQelt(NAL_ADAPTER_HANDLE Handle) { return _NalFenraIsQeltPhyDevice(Adapter(Handle)->DeviceId); }

NAL_STATUS Exit(const char* Routine, NAL_STATUS Status) {
  NalDebugPrint(kEntryMask, "Exiting %s - status 0x%08X\n", Routine, Status);
  return Status;
}

// One PHY register through the firmware under the Tools AQ.
NAL_STATUS AqRead(NAL_ADAPTER_HANDLE Handle, u8 Select, u32 Device, u32 Register, bool SetMdio,
                  u8 Port, u16* Value, const char* ToolsText) {
  const NAL_STATUS tools = _NalFenraAcquireToolsAq(Handle, 1);
  if (tools != NAL_SUCCESS) {
    NalDebugPrint(kWriteMask, "%s", ToolsText);
    return tools;
  }
  u32 word = 0;
  NAL_STATUS status = NAL_SUCCESS;
  if (fenra_aq_get_phy_register(Hw(Handle), Select, static_cast<u8>(Device), false, SetMdio, Port,
                                Register, &word, nullptr) != FENRA_SUCCESS) {
    NalDebugPrint(kReadMask, "ERROR: can't read PHY register via AQ command.\n");
    status = NAL_INVALID_PHY_REGISTER;
  } else {
    *Value = static_cast<u16>(word);
  }
  (void)_NalFenraReleaseToolsAq(Handle);
  return status;
}
NAL_STATUS AqWrite(NAL_ADAPTER_HANDLE Handle, u8 Select, u32 Device, u32 Register, bool SetMdio,
                   u8 Port, u16 Value, const char* ToolsText) {
  const NAL_STATUS tools = _NalFenraAcquireToolsAq(Handle, 1);
  if (tools != NAL_SUCCESS) {
    NalDebugPrint(kWriteMask, "%s", ToolsText);
    return tools;
  }
  NAL_STATUS status = NAL_SUCCESS;
  if (fenra_aq_set_phy_register(Hw(Handle), Select, static_cast<u8>(Device), false, SetMdio, Port,
                                Register, Value, nullptr) != FENRA_SUCCESS) {
    NalDebugPrint(kReadMask, "ERROR: can't write PHY register via AQ command.\n");
    status = NAL_INVALID_PHY_REGISTER;
  }
  (void)_NalFenraReleaseToolsAq(Handle);
  return status;
}

// The firmware path serves the PHY registers from API 1.9, and from
// firmware 6.0 on FenraA for all but the LED-over-MDIO devices.
bool UsesFirmwarePath(NAL_ADAPTER_HANDLE Handle) {
  const fenra_hw* hw = Hw(Handle);
  if (ApiVersion(hw) >= kApi1_9) return true;
  return FirmwareVersion(hw) >= kFw6 && NalGetMacType(Handle) == NAL_FENRAA &&
         !_NalFenraIsLedOverMdioDevice(Adapter(Handle)->DeviceId);
}
// The MDIO port fields of the firmware path (API 1.9 and later).
void PortFields(NAL_ADAPTER_HANDLE Handle, bool* SetMdio, u8* Port) {
  *SetMdio = ApiVersion(Hw(Handle)) >= kApi1_9;
  const NAL_FENRA_EXTERNAL_PHY& t = Table(Handle);
  *Port = *SetMdio ? t.PhyPortMap[t.CurrentPhyPort & 3] : 0;
}

// The LED pins of this port: marked in the LED-pin table, of this port,
// not excluded, function 1 (LED).
bool IsPortLedPin(NAL_ADAPTER_HANDLE Handle, u32 Pin, u32 Value, u32 LanPort) {
  if (!Hw(Handle)->func_caps.led[Pin]) return false;
  return (Value & 0x3) == LanPort && !(Value & kGpioExcluded) &&
         ((Value >> kGpioFunctionShift) & kGpioFunctionMask) == 1;
}

}  // namespace

// ---- Constants and defaults ----

u32 _NalFenraGetModuleNumber(NAL_ADAPTER_HANDLE) { return 5; }

u32 _NalFenraGetLanPortNumber(NAL_ADAPTER_HANDLE Handle) {
  u32 value = 0;
  (void)NalReadMacRegister32(Handle, kPortNumberReg, &value);
  return value & 0x3;
}

u32 _NalFenraGetAbsoluteQueueIndex(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  return Queue + _NalFenraGetAdapterInterface(Handle)->FirstQueue;
}

NAL_STATUS _NalFenraSetDefaultOffloadModeCapabilities(NAL_ADAPTER_HANDLE Handle) {
  Adapter(Handle)->OffloadMode.Supported = kDefaultOffloadModes;
  return NAL_SUCCESS;
}

BOOLEAN _NalFenraIsOffloadBit17Supported(NAL_ADAPTER_HANDLE) { return FALSE; }

void _NalFenraSetDefaultFeatureParameters(NAL_ADAPTER_HANDLE Handle) {
  if (NalIsOffloadModeSupported(Handle, 0x2000)) (void)_NalSetDefaultFeatureParameter(Handle);
  if (NalIsOffloadModeSupported(Handle, 0x10000)) {
    // A zeroed configuration whose third 32-bit field is 1600 and fifth 1.
    NAL_TIMESYNC_CONFIG config{};
    u32 fields[sizeof(config) / sizeof(u32)] = {};
    fields[2] = 1600;
    fields[4] = 1;
    std::memcpy(&config, fields, sizeof(fields));
    (void)NalSetTimesyncConfiguration(Handle, &config);
  }
}

// ---- PHY registers ----

NAL_STATUS _NalFenraReadPhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register,
                                        u16* Value) {
  if (Value == nullptr) return Exit(__func__, NAL_INVALID_PARAMETER);
  NAL_STATUS status;
  if (UsesFirmwarePath(Handle)) {
    bool set_mdio = false;
    u8 port = 0;
    PortFields(Handle, &set_mdio, &port);
    status = AqRead(Handle, kSelectExternal, Device, Register, set_mdio, port, Value,
                    "ERROR: Failed to aquire Tool AQ.\n");
  } else {
    status = _NalFenraReadPhyRegisterMdio(Handle, static_cast<u8>(Device),
                                          static_cast<u16>(Register), Value);
  }
  if (status == NAL_SUCCESS) {
    NalDebugPrint(kReadMask, "PHY register read: %02X.%04X = %04X\n", Device, Register, *Value);
  }
  return Exit(__func__, status);
}

NAL_STATUS _NalFenraWritePhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register,
                                         u16 Value) {
  NalDebugPrint(kWriteMask, "PHY register write: %02X.%04X = %04X\n", Device, Register, Value);
  NAL_STATUS status;
  if (UsesFirmwarePath(Handle)) {
    bool set_mdio = false;
    u8 port = 0;
    PortFields(Handle, &set_mdio, &port);
    status = AqWrite(Handle, kSelectExternal, Device, Register, set_mdio, port, Value,
                     "ERROR: Failed to aquire Tool AQ.\n");
  } else {
    status = _NalFenraWritePhyRegisterMdio(Handle, static_cast<u8>(Device),
                                           static_cast<u16>(Register), Value);
  }
  return Exit(__func__, status);
}

NAL_STATUS _NalFenraReadPhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value) {
  return _NalFenraReadPhyRegister16Ex(Handle, 1, Register, Value);
}
NAL_STATUS _NalFenraWritePhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value) {
  return _NalFenraWritePhyRegister16Ex(Handle, 1, Register, Value);
}

NAL_STATUS _NalFenraReadPhyRegisterMdio(NAL_ADAPTER_HANDLE Handle, u8 Device, u16 Register,
                                        u16* Value) {
  const u8 address = static_cast<u8>(_NalFenraGetPhyAddress(Handle));
  const fenra_status status = fenra_read_phy_register(Hw(Handle), Device, Register, address, Value);
  if (status == FENRA_SUCCESS) return NAL_SUCCESS;
  NalDebugPrint(kReadMask, status == FENRA_ERR_UNKNOWN_PHY
                               ? "ERROR: unidentified phy access mode for read register.\n"
                               : "ERROR: read PHY register failure.\n");
  return NAL_INVALID_PHY_REGISTER;
}

NAL_STATUS _NalFenraWritePhyRegisterMdio(NAL_ADAPTER_HANDLE Handle, u8 Device, u16 Register,
                                         u16 Value) {
  const u8 address = static_cast<u8>(_NalFenraGetPhyAddress(Handle));
  const fenra_status status = fenra_write_phy_register(Hw(Handle), Device, Register, address, Value);
  if (status == FENRA_SUCCESS) return NAL_SUCCESS;
  NalDebugPrint(kWriteMask, status == FENRA_ERR_UNKNOWN_PHY
                                ? "ERROR: unidentified phy access mode for write register.\n"
                                : "ERROR: write PHY register failure.\n");
  return NAL_INVALID_PHY_REGISTER;
}

NAL_STATUS _NalFenraCortinaReadPhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Device,
                                               u32 Register, u16* Value) {
  if (Value == nullptr) return Exit(__func__, NAL_INVALID_PARAMETER);
  NAL_STATUS status;
  if (ApiVersion(Hw(Handle)) >= kApi1_9) {
    status = AqRead(Handle, kSelectCortina, Device, Register, false, 0, Value,
                    "ERROR: Failed to acquire Tool AQ.\n");
  } else {
    status = _NalCortinaReadPhyRegister16I2c(Handle, Register, Value);
  }
  if (status == NAL_SUCCESS) {
    NalDebugPrint(kReadMask, "PHY register read: %02X.%04X = %04X\n", Device, Register, *Value);
  }
  return Exit(__func__, status);
}

NAL_STATUS _NalFenraCortinaWritePhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Device,
                                                u32 Register, u16 Value) {
  NalDebugPrint(kWriteMask, "PHY register write: %02X.%04X = %04X\n", Device, Register, Value);
  NAL_STATUS status;
  if (ApiVersion(Hw(Handle)) >= kApi1_9) {
    status = AqWrite(Handle, kSelectCortina, Device, Register, false, 0, Value,
                     "ERROR: Failed to acquire Tool AQ.\n");
  } else {
    status = _NalCortinaWritePhyRegister16I2c(Handle, Register, Value);
  }
  return Exit(__func__, status);
}

NAL_STATUS _NalFenraCortinaReadPhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register,
                                             u16* Value) {
  return _NalFenraCortinaReadPhyRegister16Ex(Handle, 1, Register, Value);
}
NAL_STATUS _NalFenraCortinaWritePhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register,
                                              u16 Value) {
  return _NalFenraCortinaWritePhyRegister16Ex(Handle, 1, Register, Value);
}

NAL_STATUS _NalFenraReadPhyRegisterSafe16Ex(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register,
                                            u16* Value) {
  if (Value == nullptr) return Exit(__func__, NAL_INVALID_PARAMETER);
  const fenra_hw* hw = Hw(Handle);
  NAL_STATUS status = NAL_SUCCESS;
  if (NalGetMacType(Handle) == NAL_FENRAA && FirmwareVersion(hw) >= kFw6) {
    status = AqRead(Handle, kSelectExternal, Device, Register, false, 0, Value,
                    "ERROR: Failed to aquire Tool AQ.\n");
  } else {
    // A single reading may be wrong: the value counts once two readings
    // agree.
    u16 readings[3] = {};
    bool agreed = false;
    for (int i = 0; i < 3 && !agreed && status == NAL_SUCCESS; i++) {
      if (i > 0) NalDelayMilliseconds(500);
      status = NalReadPhyRegister16Ex(Handle, Device, Register, &readings[i]);
      if (status != NAL_SUCCESS) break;
      for (int j = 0; j < i; j++) {
        if (readings[j] == readings[i]) {
          agreed = true;
          *Value = readings[i];
        }
      }
    }
    if (status == NAL_SUCCESS && !agreed) status = NAL_INVALID_PHY_REGISTER;
  }
  if (status == NAL_SUCCESS) {
    NalDebugPrint(kReadMask, "PHY register read: %02X.%04X = %04X\n", Device, Register, *Value);
  }
  return Exit(__func__, status);
}

// ---- PHY address and identifier ----

u32 _NalFenraGetPhyAddress(NAL_ADAPTER_HANDLE Handle) {
  NAL_FENRA_EXTERNAL_PHY& f = Table(Handle);
  if (f.PhyAddresses[0] == 0 && f.PhyAddresses[1] == 0 && f.PhyAddresses[2] == 0 &&
      f.PhyAddresses[3] == 0) {
    const u8 mdio_port = static_cast<u8>(Hw(Handle)->func_caps.mdio_port_num);
    for (u8 index = 0; index < 4; index++) {
      u32 address = 0;
      if (_NalFenraGetExternalPhyAddress(Handle, mdio_port, index, &address) == NAL_SUCCESS) {
        f.PhyAddresses[index] = address;
      }
    }
    for (u8 pf = 0; pf < 4; pf++) {
      u32 port = 0;
      if (_NalFenraGetPfPortNumber(Handle, pf, &port, nullptr, 0) == NAL_SUCCESS && port < 4) {
        f.PhyPortMap[port] = pf;
      }
    }
  }
  return f.PhyAddresses[f.CurrentPhyPort & 3];
}

NAL_STATUS _NalFenraSetPhyAddress(NAL_ADAPTER_HANDLE Handle, u32 Address) {
  (void)_NalFenraGetPhyAddress(Handle);
  NAL_FENRA_EXTERNAL_PHY& f = Table(Handle);
  for (u8 index = 0; index < 4; index++) {
    if (f.PhyAddresses[index] == Address) {
      f.CurrentPhyPort = index;
      return NAL_SUCCESS;
    }
  }
  return NAL_INVALID_PARAMETER;
}

NAL_STATUS _NalFenraGetPhyId(NAL_ADAPTER_HANDLE Handle, u32* PhyId) {
  NalDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  if (PhyId == nullptr) return NAL_INVALID_PARAMETER;
  NAL_FENRA_EXTERNAL_PHY& f = Table(Handle);
  if (f.PhyIdCache == NAL_FENRA_PHY_ID_NOT_READ || f.PhyIdCache == 0) {
    u32 id = 0;
    if (_NalFenraIsCortinaPhyDevice(Adapter(Handle)->DeviceId)) {
      u16 word = 0;
      const NAL_STATUS status = _NalFenraReadPhyRegisterSafe16Ex(Handle, 0, 0x19F, &word);
      if (status != NAL_SUCCESS) return status;
      id = word;
    } else {
      u16 high = 0, low = 0;
      NAL_STATUS status = _NalFenraReadPhyRegisterSafe16Ex(Handle, 1, 2, &high);
      if (status == NAL_SUCCESS) status = _NalFenraReadPhyRegisterSafe16Ex(Handle, 1, 3, &low);
      if (status != NAL_SUCCESS) return status;
      id = u32{high} << 16 | low;
    }
    f.PhyIdCache = id;
  }
  *PhyId = f.PhyIdCache;
  NalDebugPrint(kEntryMask, "%s returns PHY ID = 0x%X\n", __func__, *PhyId);
  return NAL_SUCCESS;
}

// ---- LEDs ----

NAL_STATUS _NalFenraSetLed(NAL_ADAPTER_HANDLE Handle, BOOLEAN On) {
  const u32 port = _NalFenraGetLanPortNumber(Handle);
  for (u32 pin = 0; pin < kGpioPins; pin++) {
    u32 value = 0;
    (void)NalReadMacRegister32(Handle, kGpioControl + 4 * pin, &value);
    if (!IsPortLedPin(Handle, pin, value, port)) continue;
    value = (value & ~kGpioLedMask) | (On ? kGpioLedMask : 0);
    (void)NalWriteMacRegister32(Handle, kGpioControl + 4 * pin, value);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraBlinkAdapterLeds(NAL_ADAPTER_HANDLE Handle, u32 Seconds, u32 IntervalMs) {
  const u32 port = _NalFenraGetLanPortNumber(Handle);
  u32 saved[kGpioPins] = {};
  bool selected[kGpioPins] = {};
  for (u32 pin = 0; pin < kGpioPins; pin++) {
    u32 value = 0;
    (void)NalReadMacRegister32(Handle, kGpioControl + 4 * pin, &value);
    if (!IsPortLedPin(Handle, pin, value, port)) continue;
    selected[pin] = true;
    saved[pin] = value;
    (void)NalWriteMacRegister32(Handle, kGpioControl + 4 * pin, value & ~kGpioBlinkBits);
  }
  if (Seconds != 0 && IntervalMs != 0) {
    const u64 per_ms = NalGetTimeStampsPerMillisecond();
    const u64 start = NalGetTimeStamp();
    const u64 total_ms = u64{Seconds} * 1000;
    BOOLEAN on = TRUE;
    while ((NalGetTimeStamp() - start) < total_ms * per_ms) {
      (void)NalSetLed(Handle, on);
      on = on ? FALSE : TRUE;
      NalDelayMilliseconds(IntervalMs);
    }
  }
  (void)NalSetLed(Handle, TRUE);
  for (u32 pin = 0; pin < kGpioPins; pin++) {
    if (selected[pin]) (void)NalWriteMacRegister32(Handle, kGpioControl + 4 * pin, saved[pin]);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraBlinkPhyLinkLed(NAL_ADAPTER_HANDLE Handle, u32 Seconds, u32 IntervalMs) {
  if (fenra_blink_phy_link_led(Hw(Handle), Seconds, IntervalMs) != FENRA_SUCCESS) {
    return NAL_TIMEOUT_ERROR;
  }
  return NAL_SUCCESS;
}

// ---- AltRAM ----

NAL_STATUS _NalFenraReadAltRam32(NAL_ADAPTER_HANDLE Handle, u32 Address, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  if (fenra_aq_alternate_read(Hw(Handle), Address, Value, 0xFFFFFFFF, nullptr) != FENRA_SUCCESS) {
    NalDebugPrint(kAltRamMask, "_NalFenraReadAltRam32: read failed at address: %x", Address);
    return NAL_ALTRAM_READ_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraWriteAltRam32(NAL_ADAPTER_HANDLE Handle, u32 Address, u32 Value) {
  if (fenra_aq_alternate_write(Hw(Handle), Address, Value, 0xFFFFFFFF, 0) != FENRA_SUCCESS) {
    NalDebugPrint(kAltRamMask, "_NalFenraWriteAltRam32: read failed at address: %x", Address);
    return NAL_ALTRAM_WRITE_FAILED;
  }
  return NAL_SUCCESS;
}

namespace {
// A block must lie inside the AltRAM the module reports (which also keeps
// its byte count within the indirect command's 16-bit length).
bool BlockFits(u32 Address, u32 Count, const u32* Buffer) {
  return Buffer != nullptr && Count != 0 && Address < NAL_FENRA_ALTRAM_DWORDS &&
         Count <= NAL_FENRA_ALTRAM_DWORDS - Address;
}
}  // namespace

NAL_STATUS _NalFenraReadAltRam(NAL_ADAPTER_HANDLE Handle, u32 Address, u32 Count, u32* Buffer) {
  if (!BlockFits(Address, Count, Buffer) ||
      fenra_aq_alternate_read_indirect(Hw(Handle), Address, Count, Buffer) != FENRA_SUCCESS) {
    NalDebugPrint(kAltRamMask, "_NalFenraReadAltRam: read failed at address: %x", Address);
    return NAL_ALTRAM_READ_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraWriteAltRam(NAL_ADAPTER_HANDLE Handle, u32 Address, u32 Count, u32* Buffer) {
  if (!BlockFits(Address, Count, Buffer) ||
      fenra_aq_alternate_write_indirect(Hw(Handle), Address, Count, Buffer) != FENRA_SUCCESS) {
    NalDebugPrint(kAltRamMask, "_NalFenraWriteAltRam: read failed at address: %x", Address);
    return NAL_ALTRAM_WRITE_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraGetAltRamSize(NAL_ADAPTER_HANDLE, u32* Size) {
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  *Size = NAL_FENRA_ALTRAM_DWORDS;
  return NAL_SUCCESS;
}

// ---- Auto-negotiation mode (Qelt-PHY devices) ----

NAL_STATUS _NalFenraGetAutoNegotiationMode(NAL_ADAPTER_HANDLE Handle, u32* Mode) {
  if (Mode == nullptr) return NAL_INVALID_PARAMETER;
  *Mode = 0;
  if (!IsQelt(Handle)) return NAL_SUCCESS;
  u16 advertise = 0, extra = 0;
  NAL_STATUS status = NalReadPhyRegister16Ex(Handle, kAnDev, kAnAdvertise, &advertise);
  if (status == NAL_SUCCESS) status = NalReadPhyRegister16Ex(Handle, kAnDev, kAnExtra, &extra);
  if (status != NAL_SUCCESS) return status;
  const u16 a = advertise & kAnAdvertiseMask, b = extra & kAnExtraMask;
  if (a == 0xFFE0 && b == 0x330) {
    *Mode = 5;
  } else if (a == 0xA0 && b == 0) {
    *Mode = 0;
  } else if (a == 0 && b == 0) {
    *Mode = 4;
  } else if (a == 0) {
    *Mode = 2;
  } else if (b == 0) {
    *Mode = 1;
  } else {
    *Mode = 3;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraSetAutoNegotiationMode(NAL_ADAPTER_HANDLE Handle, u32 Mode) {
  if (!IsQelt(Handle)) return NAL_SUCCESS;
  u16 control = 0, advertise = 0, extra = 0;
  NAL_STATUS status = NalReadPhyRegister16Ex(Handle, kAnDev, kAnControl, &control);
  if (status == NAL_SUCCESS) status = NalReadPhyRegister16Ex(Handle, kAnDev, kAnAdvertise, &advertise);
  if (status == NAL_SUCCESS) status = NalReadPhyRegister16Ex(Handle, kAnDev, kAnExtra, &extra);
  if (status != NAL_SUCCESS) return status;
  u16 a = 0, b = 0;
  switch (Mode) {
    case 0: a = 0xA0; break;
    case 1: a = 0xFFE0; break;
    case 2: b = 0x330; break;
    case 4: break;
    case 5: a = 0xFFE0; b = 0x330; break;
    default: return NAL_INVALID_PARAMETER;
  }
  control = static_cast<u16>(control & ~kAnEnable);
  advertise = static_cast<u16>((advertise & ~kAnAdvertiseMask) | a);
  extra = static_cast<u16>((extra & ~kAnExtraMask) | b);
  status = NalWritePhyRegister16Ex(Handle, kAnDev, kAnAdvertise, advertise);
  if (status == NAL_SUCCESS) status = NalWritePhyRegister16Ex(Handle, kAnDev, kAnExtra, extra);
  if (status == NAL_SUCCESS) status = NalWritePhyRegister16Ex(Handle, kAnDev, kAnControl, control);
  if (status != NAL_SUCCESS) return status;
  NalDelayMilliseconds(100);
  return NalWritePhyRegister16Ex(Handle, kAnDev, kAnControl,
                                 static_cast<u16>(control | kAnEnable | kAnRestart));
}

// ---- FEC ----

namespace {
bool ReadAbilities(NAL_ADAPTER_HANDLE Handle, fenra_aq_get_phy_abilities_resp* Abilities) {
  return fenra_aq_get_phy_capabilities(Hw(Handle), false, false, Abilities, nullptr) ==
         FENRA_SUCCESS;
}
NAL_STATUS Leave(const char* Routine, NAL_STATUS Status) {
  NalDebugPrint(kEntryMask, "Leaving %s with status 0x%X.\n", Routine, Status);
  return Status;
}
}  // namespace

NAL_STATUS _NalFenraGetFecCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities) {
  NalDebugPrint(kEntryMask, "Entering %s.\n", __func__);
  if (Capabilities == nullptr) return Leave(__func__, NAL_INVALID_PARAMETER);
  fenra_aq_get_phy_abilities_resp abilities{};
  if (!ReadAbilities(Handle, &abilities)) {
    NalDebugPrint(kFecMask, "%s: ERROR: Failed to get PHY capabilities\n", __func__);
    return Leave(__func__, NAL_AQ_COMMAND_FAILED);
  }
  u32 caps = 1;
  if (abilities.fec_cfg_mod_info & 0x01) caps |= 4;
  if (abilities.fec_cfg_mod_info & 0x02) caps |= 8;
  *Capabilities = caps;
  return Leave(__func__, NAL_SUCCESS);
}

NAL_STATUS _NalFenraGetFecMode(NAL_ADAPTER_HANDLE Handle, u32* Mode) {
  NalDebugPrint(kEntryMask, "Entering %s.\n", __func__);
  if (Mode == nullptr) return Leave(__func__, NAL_INVALID_PARAMETER);
  fenra_aq_get_phy_abilities_resp abilities{};
  if (!ReadAbilities(Handle, &abilities)) {
    NalDebugPrint(kFecMask, "%s: ERROR: Failed to get PHY capabilities\n", __func__);
    return Leave(__func__, NAL_AQ_COMMAND_FAILED);
  }
  const u8 fec = abilities.fec_cfg_mod_info;
  *Mode = (fec & 0x10) ? 2 : (fec & 0x04) ? 4 : (fec & 0x08) ? 8 : 1;
  return Leave(__func__, NAL_SUCCESS);
}

NAL_STATUS _NalFenraSetFecMode(NAL_ADAPTER_HANDLE Handle, u32 Mode) {
  NalDebugPrint(kEntryMask, "Entering %s.\n", __func__);
  fenra_aq_get_phy_abilities_resp abilities{};
  if (!ReadAbilities(Handle, &abilities)) {
    NalDebugPrint(kFecMask, "%s: AQ ERROR: Failed to get PHY capabilities\n", __func__);
    return Leave(__func__, NAL_AQ_COMMAND_FAILED);
  }
  fenra_phy_config_record config{};
  config.phy_type = abilities.phy_type;
  config.link_speed = abilities.link_speed;
  config.abilities = abilities.abilities;
  if (NalGetMacType(Handle) == NAL_FENRAA && FirmwareVersion(Hw(Handle)) >= kFw6) {
    config.abilities &= static_cast<u8>(~FENRA_AQ_PHY_FLAG_AN);
  }
  config.eee_capability = abilities.eee_capability;
  config.eeer = abilities.eeer_val;
  config.low_power_ctrl = abilities.d3_lpan;
  config.phy_type_ext = abilities.phy_type_ext;
  u8 fec = abilities.fec_cfg_mod_info & static_cast<u8>(~0x1C);
  if ((Mode & 0x2) || (Mode & 0xC) == 0xC) {
    fec |= 0x10;
  } else if (Mode & 0x4) {
    fec |= 0x04;
  } else if (Mode & 0x8) {
    fec |= 0x08;
  }
  config.fec_config = fec;
  _NalFenraGetAdapterInterface(Handle)->Link.FecMode = Mode;
  if (fenra_aq_set_phy_config(Hw(Handle), &config, nullptr) != FENRA_SUCCESS) {
    NalDebugPrint(kFecMask, "%s: AQ ERROR: Can't set FEC setiings.\n", __func__);
    return Leave(__func__, NAL_AQ_COMMAND_FAILED);
  }
  return Leave(__func__, NAL_SUCCESS);
}

// The PHY-register, PHY-address, LED, AltRAM, FEC and small rows, in the
// table's order: the always-filled rows, the LED-over-MDIO blink, the
// Cortina PHY's registers, the AltRAM with the module's own admin queue,
// the offload defaults, and the FEC of the Qelt-PHY devices.
NAL_FENRA_INSTALLER(_NalFenraInstallPhyOperations) {
  (void)Adapter;
  const u16 device = State.DeviceId;
  Ops.SetLed = _NalFenraSetLed;
  Ops.BlinkAdapterLeds = _NalFenraBlinkAdapterLeds;
  Ops.BlinkAdapterLedsEx = _NalFenraBlinkAdapterLeds;
  Ops.GetModuleNumber = _NalFenraGetModuleNumber;
  Ops.GetLanPortNumber = _NalFenraGetLanPortNumber;

  Ops.ReadPhyRegister16 = _NalFenraReadPhyRegister16;
  Ops.WritePhyRegister16 = _NalFenraWritePhyRegister16;
  Ops.ReadPhyRegister16Ex = _NalFenraReadPhyRegister16Ex;
  Ops.WritePhyRegister16Ex = _NalFenraWritePhyRegister16Ex;
  Ops.GetPhyId = _NalFenraGetPhyId;
  Ops.GetPhyAddress = _NalFenraGetPhyAddress;
  Ops.SetPhyAddress = _NalFenraSetPhyAddress;

  if (_NalFenraIsLedOverMdioDevice(device)) {
    Ops.BlinkAdapterLeds = _NalFenraBlinkPhyLinkLed;
    Ops.BlinkAdapterLedsEx = _NalFenraBlinkPhyLinkLed;
  }
  if (_NalFenraIsCortinaPhyDevice(device)) {
    Ops.ReadPhyRegister16 = _NalFenraCortinaReadPhyRegister16;
    Ops.WritePhyRegister16 = _NalFenraCortinaWritePhyRegister16;
    Ops.ReadPhyRegister16Ex = _NalFenraCortinaReadPhyRegister16Ex;
    Ops.WritePhyRegister16Ex = _NalFenraCortinaWritePhyRegister16Ex;
  }
  if (State.OwnAdminQ) {
    Ops.ReadAltRam32 = _NalFenraReadAltRam32;
    Ops.ReadAltRam = _NalFenraReadAltRam;
    Ops.WriteAltRam32 = _NalFenraWriteAltRam32;
    Ops.WriteAltRam = _NalFenraWriteAltRam;
    Ops.GetAltRamSize = _NalFenraGetAltRamSize;
  }
  Ops.UpdateOffloadModeCapabilities = _NalFenraSetDefaultOffloadModeCapabilities;
  if (_NalFenraIsQeltPhyDevice(device)) {
    Ops.GetFecMode = _NalFenraGetFecMode;
    Ops.GetFecCapabilities = _NalFenraGetFecCapabilities;
    Ops.SetFecMode = _NalFenraSetFecMode;
  }
}
