// The Harro module's link operations: link reset, state, settings and
// capabilities, link mode, media and SFP type, link-change detection, FEC,
// MAC loopback and loopback modes, the lenient PHY-type handling and the
// link enable. The firmware owns the PHY: the PHY-register operations are
// refused.
#pragma once

#include "harro_common.h"
#include "harro_hw.h"
#include "naladapter.h"
#include "naltypes.h"

// Register 0x1E47A0: bit 30 link up, bits 26-29 the speed code.
inline constexpr u32 NAL_HARRO_LINK_STATE_REGISTER = 0x1E47A0;

// Loopback modes of NAL_LINK_SETTINGS this family takes.
inline constexpr u32 NAL_HARRO_LOOPBACK_NONE = 0;
inline constexpr u32 NAL_HARRO_LOOPBACK_MAC = 1;

// A request for every PHY type the PHY reports.
inline constexpr u32 NAL_HARRO_SPEED_ALL = 0x8000;

// The NAL speed/duplex bit of a PHY-type group (0 when the bit has none).
u32 _NalHarroSpeedOfPhyTypes(u64 PhyTypeLow, u64 PhyTypeHigh);
// The PHY types of the groups named by a NAL speed mask (0x8000 not
// handled here).
void _NalHarroPhyTypesOfSpeeds(u32 SpeedMask, u64* PhyTypeLow, u64* PhyTypeHigh);
// The link-mode code and name of a PHY-type pair ("Unknown" unless exactly
// one type is set and the table names it).
NAL_LINK_MODE _NalHarroLinkModeOfPhyTypes(u64 PhyTypeLow, u64 PhyTypeHigh);
// The NAL speed/duplex bit of a firmware link-speed code.
u32 _NalHarroSpeedOfLinkSpeed(u16 LinkSpeed);

// Readers of a PHY-abilities answer (560 bytes): the trimmed link
// capabilities, the FEC capabilities and mode, the lenient mode (the
// module-compliance byte's bit 0 clear).
u32 _NalHarroLinkCapabilitiesOf(const harro_aqc_get_phy_caps_data* Caps);
u32 _NalHarroFecCapabilitiesOf(const harro_aqc_get_phy_caps_data* Caps);
u32 _NalHarroFecModeOf(const harro_aqc_get_phy_caps_data* Caps);
bool _NalHarroIsLenientOf(const harro_aqc_get_phy_caps_data* Caps);

// ---- Public operations ----

NAL_STATUS _NalHarroResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings,
                              NAL_LINK_STATE* State);
NAL_STATUS _NalHarroGetLinkState(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State);
NAL_STATUS _NalHarroGetLinkSettings(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings);
NAL_STATUS _NalHarroGetLinkCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities);
NAL_LINK_MODE _NalHarroGetLinkMode(NAL_ADAPTER_HANDLE Handle);
u32 _NalHarroGetMediaType(NAL_ADAPTER_HANDLE Handle);
u32 _NalHarroGetSfpType(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalHarroHasLinkStatusChanged(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroGetFecCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities);
NAL_STATUS _NalHarroGetFecMode(NAL_ADAPTER_HANDLE Handle, u32* FecMode);
NAL_STATUS _NalHarroSetFecMode(NAL_ADAPTER_HANDLE Handle, u32 FecMode);
NAL_STATUS _NalHarroReadPhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value);
NAL_STATUS _NalHarroReadPhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register,
                                        u16* Value);
NAL_STATUS _NalHarroWritePhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value);
NAL_STATUS _NalHarroWritePhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register,
                                         u16 Value);

// ---- Module operations ----

BOOLEAN _NalHarroSetLoopbackMode(NAL_ADAPTER_STRUCTURE* Adapter, u32 Mode);
NAL_STATUS _NalHarroSetMacLoopback(NAL_ADAPTER_STRUCTURE* Adapter, BOOLEAN Enable);
BOOLEAN _NalHarroGetLinkStatus(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroGetLenientMode(NAL_ADAPTER_HANDLE Handle, u8* Lenient);
NAL_STATUS _NalHarroConfigureLenientPhyTypes(NAL_ADAPTER_HANDLE Handle,
                                             const NAL_LINK_SETTINGS* Settings, u64* PhyTypeLow,
                                             u64* PhyTypeHigh);
NAL_STATUS _NalHarroSetLinkStatus(NAL_ADAPTER_HANDLE Handle, BOOLEAN Up);
NAL_STATUS _NalHarroGetLinkStateFromRegister(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State);
void _NalHarroTrimLinkCapabilities(u32* Capabilities);
