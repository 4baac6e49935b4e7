// The Fenra module's link, link-mode, loopback and PHY-register areas: the
// per-adapter fields they keep in the module record and the routines the
// other areas (open, the outside-PHY code, the test set) call.
#pragma once

#include "fenra_hw.h"
#include "naladapter.h"
#include "nalcodes.h"
#include "naltypes.h"

// Kept in the module record (NAL_FENRA_ADAPTER_INTERFACE::Link), zeroed at
// open. The PHY address table and identifier are the outside-PHY code's
// (NAL_FENRA_EXTERNAL_PHY).
typedef struct _NAL_FENRA_LINK_FIELDS {
  u32 FecMode;  // the FEC mode last requested (NalSetFecMode)
  // The MAC configuration read when the MAC loopback was switched on, kept
  // per adapter so that each adapter restores its own.
  u32 SavedMacConfig;
} NAL_FENRA_LINK_FIELDS;


// NAL loopback modes of the Fenra module.
inline constexpr u32 NAL_FENRA_LOOPBACK_NONE = 0;
inline constexpr u32 NAL_FENRA_LOOPBACK_MAC = 1;
inline constexpr u32 NAL_FENRA_LOOPBACK_PHY = 2;
inline constexpr u32 NAL_FENRA_LOOPBACK_EXTERNAL = 4;
inline constexpr u32 NAL_FENRA_LOOPBACK_SWITCH = 6;
inline constexpr u32 NAL_FENRA_LOOPBACK_PCS = 7;

// The NVM code's PF port numbers (fenra_eeprom_mac.cpp).
NAL_STATUS _NalFenraGetPfPortNumber(NAL_ADAPTER_HANDLE Handle, u32 Pf, u32* Port, u16* Image,
                                    u32 ImageWords);

// ---- Loopback modes and their support routines (fenra_i_loopback.cpp) ----

NAL_STATUS _NalFenraGetLoopbackMode(NAL_ADAPTER_HANDLE Handle, u32* Mode);
BOOLEAN _NalFenraSetLoopbackMode(NAL_ADAPTER_HANDLE Handle, u32 Mode);
NAL_STATUS _NalFenraSetLineLoopback(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
BOOLEAN _NalFenraSetLoopbackModeMac(NAL_ADAPTER_HANDLE Handle, u8 On);
NAL_STATUS _NalFenraSetLoopbackOnSwitch(NAL_ADAPTER_HANDLE Handle, u32 Mode, u8 On);
BOOLEAN _NalFenraSetFpgaLoopbackMode(NAL_ADAPTER_HANDLE Handle, u32 Mode);
BOOLEAN _NalFenraEnableExternalLoopbackMrdl(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalFenraDisableExternalLoopbackMrdl(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalFenraEnablePhyLoopbackMrdl(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalFenraDisablePhyLoopbackMrdl(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalFenraIsExternalLoopbackMrdlEnabled(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalFenraIsPhyLoopbackMrdlEnabled(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraGetLinkStateFromRegisters(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State);
// The firmware version the loopback and link routines compare (major << 16
// | minor): the flash's when the flash-module read is installed, else the
// one the admin queue reported.
NAL_STATUS _NalFenraGetLoopbackFirmwareVersion(NAL_ADAPTER_HANDLE Handle, u32* Version);

// ---- Link control and state (fenra_i_link.cpp) ----

NAL_STATUS _NalFenraResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings,
                              NAL_LINK_STATE* State);
NAL_STATUS _NalFenraGetLinkState(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State);
NAL_STATUS _NalFenraGetLinkSettings(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings);
NAL_STATUS _NalFenraGetLinkCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities);
BOOLEAN _NalFenraHasLinkStatusChanged(NAL_ADAPTER_HANDLE Handle);
u32 _NalFenraGetMediaType(NAL_ADAPTER_HANDLE Handle);

// ---- PHY types and link modes (fenra_i_linkmode.cpp) ----

NAL_LINK_MODE _NalFenraGetLinkMode(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraSetLinkMode(NAL_ADAPTER_HANDLE Handle, NAL_LINK_MODE Mode);
NAL_STATUS _NalFenraGetSupportedLinkMode(NAL_ADAPTER_HANDLE Handle, u32* Modes, u32* Count);
NAL_STATUS _NalFenraGetSupportedPhysicalLayer(NAL_ADAPTER_HANDLE Handle, u64* Layers);

// ---- PHY registers, LEDs, AltRAM, small operations, FEC (fenra_i_phy.cpp) ----

u32 _NalFenraGetModuleNumber(NAL_ADAPTER_HANDLE Handle);
u32 _NalFenraGetLanPortNumber(NAL_ADAPTER_HANDLE Handle);
u32 _NalFenraGetAbsoluteQueueIndex(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalFenraSetDefaultOffloadModeCapabilities(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalFenraIsOffloadBit17Supported(NAL_ADAPTER_HANDLE Handle);
void _NalFenraSetDefaultFeatureParameters(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraReadPhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register,
                                        u16* Value);
NAL_STATUS _NalFenraWritePhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register,
                                         u16 Value);
NAL_STATUS _NalFenraReadPhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value);
NAL_STATUS _NalFenraWritePhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value);
u32 _NalFenraGetPhyAddress(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraSetPhyAddress(NAL_ADAPTER_HANDLE Handle, u32 Address);
NAL_STATUS _NalFenraGetPhyId(NAL_ADAPTER_HANDLE Handle, u32* PhyId);
NAL_STATUS _NalFenraSetLed(NAL_ADAPTER_HANDLE Handle, BOOLEAN On);
NAL_STATUS _NalFenraBlinkAdapterLeds(NAL_ADAPTER_HANDLE Handle, u32 Seconds, u32 IntervalMs);
NAL_STATUS _NalFenraBlinkPhyLinkLed(NAL_ADAPTER_HANDLE Handle, u32 Seconds, u32 IntervalMs);
NAL_STATUS _NalFenraReadAltRam32(NAL_ADAPTER_HANDLE Handle, u32 Address, u32* Value);
NAL_STATUS _NalFenraWriteAltRam32(NAL_ADAPTER_HANDLE Handle, u32 Address, u32 Value);
NAL_STATUS _NalFenraReadAltRam(NAL_ADAPTER_HANDLE Handle, u32 Address, u32 Count, u32* Buffer);
NAL_STATUS _NalFenraWriteAltRam(NAL_ADAPTER_HANDLE Handle, u32 Address, u32 Count, u32* Buffer);
NAL_STATUS _NalFenraGetAltRamSize(NAL_ADAPTER_HANDLE Handle, u32* Size);
inline constexpr u32 NAL_FENRA_ALTRAM_DWORDS = 2048;

// PHY register paths, auto-negotiation mode and FEC.
NAL_STATUS _NalFenraCortinaReadPhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register,
                                             u16* Value);
NAL_STATUS _NalFenraCortinaWritePhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register,
                                              u16 Value);
NAL_STATUS _NalFenraCortinaReadPhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Device,
                                               u32 Register, u16* Value);
NAL_STATUS _NalFenraCortinaWritePhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Device,
                                                u32 Register, u16 Value);
NAL_STATUS _NalFenraReadPhyRegisterMdio(NAL_ADAPTER_HANDLE Handle, u8 Device, u16 Register,
                                        u16* Value);
NAL_STATUS _NalFenraWritePhyRegisterMdio(NAL_ADAPTER_HANDLE Handle, u8 Device, u16 Register,
                                         u16 Value);
NAL_STATUS _NalFenraReadPhyRegisterSafe16Ex(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register,
                                            u16* Value);
NAL_STATUS _NalFenraGetAutoNegotiationMode(NAL_ADAPTER_HANDLE Handle, u32* Mode);
NAL_STATUS _NalFenraSetAutoNegotiationMode(NAL_ADAPTER_HANDLE Handle, u32 Mode);
NAL_STATUS _NalFenraGetFecCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities);
NAL_STATUS _NalFenraGetFecMode(NAL_ADAPTER_HANDLE Handle, u32* Mode);
NAL_STATUS _NalFenraSetFecMode(NAL_ADAPTER_HANDLE Handle, u32 Mode);
