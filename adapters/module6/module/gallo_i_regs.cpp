// Gallo registers through the two windows, the link of this switch-class
// endpoint (its PCIe link to the host and the switch loopback), offloads,
// RSS and the VLAN table, the statistics block, the flash accessors and the
// two ways of reading the port's MAC address.
#include <cstring>

#include "gallo_i.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalflash.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kEntryMask = 0x10000;
constexpr NAL_DEBUG_MASK kReadMask = 2;
constexpr NAL_DEBUG_MASK kWriteMask = 4;
constexpr NAL_DEBUG_MASK kLinkMask = 0x1000;
constexpr NAL_DEBUG_MASK kLoopbackMask = 0x3020;
constexpr NAL_DEBUG_MASK kNvmMask = 0x80000;

constexpr u32 kLoopbackNone = 0;
constexpr u32 kLoopbackSwitch = 6;
constexpr u32 kNvmMacModule = 23;

// Offload bits that need no register work here, and RSS.
constexpr u32 kPlainOffloads = 0x1 | 0x4 | 0x8 | 0x10 | 0x40 | 0x80 | 0x2000;
constexpr u32 kRssOffload = 0x1000000;

// The fixed RSS hash key (any fixed key works with the identity table).
constexpr u32 kRssKey[10] = {0x6D5A56DA, 0x255B0EC2, 0x4167253D, 0x43A38FB0, 0xD0CA2BCB,
                             0xAE7B30B4, 0x77CB2DA3, 0x8030F20C, 0x6A42B73B, 0xBEAC01FA};

constexpr u8 kArbitraryMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

u32 Read(NAL_ADAPTER_HANDLE Handle, u32 Register) {
  u32 value = 0;
  (void)_NalGalloReadMacRegister32(Handle, Register, &value);
  return value;
}

void Write(NAL_ADAPTER_HANDLE Handle, u32 Register, u32 Value) {
  (void)_NalGalloWriteMacRegister32(Handle, Register, Value);
}

// The window, limit and byte offset of a register number; 0 on success.
NAL_STATUS Locate(NAL_ADAPTER_HANDLE Handle, u32 Register, bool Writing, uintptr_t* Address) {
  const char* name = Writing ? "_NalGalloWriteMacRegister32" : "_NalGalloReadMacRegister32";
  const NAL_DEBUG_MASK mask = Writing ? kWriteMask : kReadMask;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (adapter == nullptr || gallo == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  uintptr_t window = 0;
  u32 limit = 0;
  // In 64 bits: a number whose byte offset passes 4 GiB names no register
  // of the window (truncated it would alias one near the start).
  u64 offset = 0;
  if (Register & NAL_GALLO_BAR4_FLAG) {
    if (!gallo->Bar4Access) {
      NalDebugPrint(mask, "%s: ERROR: BAR4 is not enabled for this PEP.\n", name);
      return NAL_FEATURE_NOT_ENABLED_IN_HW;
    }
    window = adapter->ExtraVirtualAddress[0];
    limit = NAL_GALLO_BAR4_SIZE;
    offset = gallo->Hw.platform ? Register & ~NAL_GALLO_BAR4_FLAG
                                 : u64{Register & ~NAL_GALLO_BAR4_FLAG} * 4;
    NalDebugPrint(mask,
                  Writing ? "Writing BAR4 register: BASE: 0x%016llx, OFFSET: 0x%016llx\n"
                          : "Reading BAR4 register: BASE: 0x%016llx, OFFSET: 0x%016llx\n",
                  static_cast<unsigned long long>(window), static_cast<unsigned long long>(offset));
  } else {
    window = adapter->RegisterVirtualAddress;
    limit = NAL_GALLO_BAR0_SIZE;
    offset = u64{Register} * 4;
  }
  // The dword must lie whole inside the window (a byte offset from the
  // platform flag need not be dword aligned).
  if (window == 0 || offset >= limit || limit - offset < sizeof(u32)) {
    NalDebugPrint(mask, "%s: ERROR: register offset out of band: 0x%08x.\n", name,
                  static_cast<u32>(offset));
    return NAL_INVALID_MAC_REGISTER;
  }
  *Address = window + offset;
  return NAL_SUCCESS;
}

// ---- Statistics and stubs ----

NAL_STATUS UpdatePacketCounters(NAL_ADAPTER_HANDLE Handle, BOOLEAN, BOOLEAN) {
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (gallo == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  gallo_update_hw_stats(&gallo->Hw, &gallo->Stats);
  return NAL_SUCCESS;
}

NAL_STATUS GetAdapterStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size) {
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (gallo == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  if (Size < NAL_GALLO_STATISTICS_SIZE) return NAL_NOT_ENOUGH_SPACE;
  (void)UpdatePacketCounters(Handle, FALSE, FALSE);
  const u32 size = sizeof(gallo->Stats) < NAL_GALLO_STATISTICS_SIZE
                       ? static_cast<u32>(sizeof(gallo->Stats))
                       : NAL_GALLO_STATISTICS_SIZE;
  std::memset(Buffer, 0, NAL_GALLO_STATISTICS_SIZE);
  std::memcpy(Buffer, &gallo->Stats, size);
  return NAL_SUCCESS;
}

NAL_STATUS ClearAdapterStatistics(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10018, "Entering %s\n", "_NalGalloClearAdapterStatistics");
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (gallo == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  gallo_rebind_hw_stats(&gallo->Hw, &gallo->Stats);
  std::memset(&gallo->Stats, 0, sizeof(gallo->Stats));
  return NAL_SUCCESS;
}

u32 GetHwStatFailures(NAL_ADAPTER_HANDLE) {
  NalDebugPrint(0x10018, "Entering ***EMPTY*** %s\n", "_NalGalloGetHwStatFailures");
  return 0;
}

NAL_STATUS GetPhyId(NAL_ADAPTER_HANDLE, u32*) {
  NalDebugPrint(kEntryMask, "Entering =EMPTY= %s\n", "_NalGalloGetPhyId");
  return NAL_NOT_IMPLEMENTED;
}

NAL_STATUS ResetPhy(NAL_ADAPTER_HANDLE) {
  NalDebugPrint(kEntryMask, "Entering =EMPTY= %s\n", "_NalGalloResetPhy");
  return NAL_NOT_IMPLEMENTED;
}

NAL_STATUS SetInterrupts(NAL_ADAPTER_HANDLE, BOOLEAN) {
  NalDebugPrint(kEntryMask, "Entering =EMPTY= %s\n", "_NalGalloSetInterrupts");
  return NAL_NOT_IMPLEMENTED;
}

NAL_STATUS SetPromiscuousMode(NAL_ADAPTER_HANDLE, u32) {
  NalDebugPrint(kEntryMask, "Entering =EMPTY= %s\n", "_NalGalloSetPromiscuousMode");
  return NAL_SUCCESS;
}

NAL_STATUS SetAdapterMacAddress(NAL_ADAPTER_HANDLE, u32, u8*) {
  return NAL_NOT_IMPLEMENTED;
}

// ---- Link ----

NAL_STATUS GetLinkSettings(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings) {
  if (Settings == nullptr) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  *Settings = adapter->LinkSettings;
  return NAL_SUCCESS;
}

u32 GetMediaType(NAL_ADAPTER_HANDLE) {
  return 0;
}

NAL_STATUS GetLinkState(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State) {
  NalDebugPrint(kEntryMask, "Entering %s\n", "_NalGalloGetLinkState");
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (gallo == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (State == nullptr) return NAL_INVALID_PARAMETER;
  std::memset(State, 0, sizeof(*State));
  State->Size = NAL_LINK_RECORD_SIZE;
  const bool up = gallo->Hw.bus.speed != 0 && gallo->Hw.bus.width != 0;
  State->LinkEstablished = up ? TRUE : FALSE;
  State->MediaPresent = up ? TRUE : FALSE;
  u32 speed = 0;
  if (_NalGalloGetLinkCapabilities(Handle, &speed) != NAL_SUCCESS) speed = 0;
  State->LinkSpeedDuplex = speed;
  State->LinkFlowControl = 0;
  u32 loopback = 0;
  (void)_NalGalloGetLoopbackMode(Handle, &loopback);
  State->LoopbackMode = loopback;
  State->MediaType = GetMediaType(Handle);
  return NAL_SUCCESS;
}

NAL_STATUS ResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings,
                     NAL_LINK_STATE* State) {
  NalDebugPrint(0x11000, "Entering %s\n", "_NalGalloResetLink");
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_STATUS result = NAL_INVALID_PARAMETER;
  NAL_LINK_SETTINGS local = {};
  NAL_LINK_SETTINGS* settings = Settings;
  if (settings != nullptr && settings != &adapter->LinkSettings) {
    adapter->LinkSettings = *settings;
    NalDebugPrint(kLinkMask, "New specified settings:\n");
    NalDebugPrint(kLinkMask, " AutoNegEnabled               = %d\n", settings->AutoNegEnabled);
    NalDebugPrint(kLinkMask, " AutoNegAdvertisedFlowControl = 0x%X\n",
                  settings->AutoNegAdvertisedFlowControl);
    NalDebugPrint(kLinkMask, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                  settings->AutoNegAdvertisedSpeedDuplex);
    NalDebugPrint(kLinkMask, " ForcedSpeedDuplex            = 0x%X\n",
                  settings->ForcedSpeedDuplex);
    NalDebugPrint(kLinkMask, " LoopbackMode                 = 0x%X\n", settings->LoopbackMode);
  } else if (settings == nullptr) {
    (void)GetLinkSettings(Handle, &local);
    settings = &local;
  }

  if (settings->LoopbackMode == kLoopbackNone) {
    NalDebugPrint(kLinkMask, "NAL_LOOPBACK_MODE_NONE is set\n");
    u32 capabilities = 0;
    (void)NalGetLinkCapabilities(Handle, &capabilities);
    if (settings->AutoNegEnabled == 1) {
      NalDebugPrint(kLinkMask, "Autoneg link reset\n");
      if ((settings->AutoNegAdvertisedSpeedDuplex & ~capabilities) != 0) {
        NalDebugPrint(kLinkMask,
                      "Unsupported autoneg speed settings 0x%X, adapter capabilities 0x%X\n",
                      settings->AutoNegAdvertisedSpeedDuplex, capabilities);
      } else {
        result = NAL_SUCCESS;
      }
    } else if ((settings->ForcedSpeedDuplex & ~capabilities) == 0) {
      NalDebugPrint(kLinkMask, "Forced link reset\n");
      result = NAL_SUCCESS;
    } else {
      NalDebugPrint(kLinkMask, "Forcing an unsupported speed (0x%X)\n",
                    settings->ForcedSpeedDuplex);
    }
  } else {
    result = NAL_SUCCESS;
  }

  if (result == NAL_SUCCESS) {
    if (settings != &adapter->LinkSettings) adapter->LinkSettings = *settings;
    (void)_NalGalloSetLoopbackMode(Handle, &adapter->LinkSettings);
  }
  if (State != nullptr) (void)NalGetLinkState(Handle, State);
  return result;
}

BOOLEAN HasLinkStatusChanged(NAL_ADAPTER_HANDLE) {
  return FALSE;
}

NAL_LINK_MODE CopperMode() {
  return NalMakeLinkModeCode(2, "Copper");
}

NAL_LINK_MODE GetLinkMode(NAL_ADAPTER_HANDLE) {
  return CopperMode();
}

NAL_STATUS SetLinkMode(NAL_ADAPTER_HANDLE, NAL_LINK_MODE Mode) {
  if (Mode == CopperMode()) return NAL_SUCCESS;
  NalDebugPrint(0x3000, "%s: ERROR: unsupported link mode: %d\n", "_NalGalloSetLinkMode", Mode);
  return NAL_INVALID_PARAMETER;
}

NAL_STATUS GetSupportedLinkMode(NAL_ADAPTER_HANDLE, u32* Modes, u32* Count) {
  if (Modes != nullptr) Modes[0] = CopperMode();
  if (Count != nullptr) *Count = 1;
  return NAL_SUCCESS;
}

// ---- Offloads, RSS, VLAN table ----

NAL_STATUS SetOffloadMode(NAL_ADAPTER_HANDLE Handle, u32 Mode) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  const u32 current = adapter->OffloadMode.Current;
  const u32 set = Mode & ~current;
  const u32 cleared = current & ~Mode;
  NAL_STATUS result = NAL_FEATURE_NOT_SUPPORTED;
  if (set != 0) {
    if (set & kPlainOffloads) result = NAL_SUCCESS;
    if (set & kRssOffload) result = _NalGalloConfigureRss(Handle, TRUE);
  }
  if (cleared != 0) {
    if (cleared & kPlainOffloads) result = NAL_SUCCESS;
    if (cleared & kRssOffload) result = _NalGalloConfigureRss(Handle, FALSE);
  }
  return result;
}

NAL_STATUS GetRssHwSpecs(NAL_ADAPTER_HANDLE, u32* QueueCount, u32* TableSize) {
  if (QueueCount != nullptr) *QueueCount = NAL_GALLO_QUEUE_COUNT;
  if (TableSize != nullptr) *TableSize = NAL_GALLO_QUEUE_COUNT;
  return NAL_SUCCESS;
}

u32 GetRssRedirectionTableEntry(NAL_ADAPTER_HANDLE Handle, u32 Index) {
  const u32 entry = Index % 128;
  return (Read(Handle, NAL_GALLO_REG_RSS_RETA + entry / 4) >> (8 * (entry % 4))) & 0xFF;
}

BOOLEAN IsVlanIdEnabled(NAL_ADAPTER_HANDLE Handle, u32 VlanId) {
  const u32 id = VlanId & 0xFFF;
  const bool on = (Read(Handle, NAL_GALLO_REG_VLAN_TABLE + id / 32) >> (id % 32) & 1) != 0;
  NalDebugPrint(kEntryMask, "Checking if Vlan: %d is enabled: %s\n", VlanId, on ? "TRUE" : "FALSE");
  return on ? TRUE : FALSE;
}

NAL_STATUS EnableVlanFiltering(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (!Enable) return NAL_INVALID_PARAMETER;
  for (u32 i = 0; i < NAL_GALLO_VLAN_TABLE_DWORDS; i++) {
    Write(Handle, NAL_GALLO_REG_VLAN_TABLE + i, 0xFFFFFFFF);
  }
  Write(Handle, NAL_GALLO_REG_VLAN_TABLE + 1, 0);
  Write(Handle, NAL_GALLO_REG_VLAN_TABLE + 0x7F, 0);
  return NAL_SUCCESS;
}

u32 GetMsixVectorMask(NAL_ADAPTER_HANDLE) {
  return 0xFFFFFFFF;
}

// ---- Flash accessors ----

NAL_STATUS GetFlashId(NAL_ADAPTER_HANDLE Handle, u16* FlashId) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (FlashId == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_STATUS status = _NalGalloGetFlashInformation(adapter);
  if (status != NAL_SUCCESS) return status;
  *FlashId = adapter->FlashInfo.FlashId;
  return NalGetFlashSizeFromId(*FlashId, nullptr);
}

NAL_STATUS GetFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Size) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  *Size = adapter->FlashInfo.FlashSize;
  return NalGetFlashSizeFromId(adapter->FlashInfo.FlashId, nullptr);
}

NAL_STATUS GetFlashInfo(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_INFO* Info) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Info == nullptr) return NAL_INVALID_PARAMETER;
  *Info = adapter->FlashInfo;
  return NalGetFlashSizeFromId(adapter->FlashInfo.FlashId, nullptr);
}

// ---- MAC address ----

NAL_STATUS ReadAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u8* Address) {
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (gallo == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Address == nullptr) return NAL_INVALID_PARAMETER;
  u8* mac = gallo->Hw.addr;
  std::memset(mac, 0, 6);
  (void)gallo_read_mac_addr(&gallo->Hw);
  const bool zero = (mac[0] | mac[1] | mac[2] | mac[3] | mac[4] | mac[5]) == 0;
  if ((mac[0] & 1) != 0 || zero) {
    NalDebugPrint(0x240, "%s: Failed to read MAC address from Shared Code.\n",
                  "_NalGalloReadAdapterMacAddress");
    std::memcpy(mac, kArbitraryMac, 6);
    NalDebugPrint(0x240, "Setting arbitrary MAC address: %02x:%02x:%02x:%02x:%02x:%02x\n", mac[0],
                  mac[1], mac[2], mac[3], mac[4], mac[5]);
  }
  std::memcpy(Address, mac, 6);
  return NAL_SUCCESS;
}

NAL_STATUS ReadMacAddressFromEeprom(NAL_ADAPTER_HANDLE Handle, u32, u8* Address) {
  return _NalGalloReadPepMacAddressFromNvm(Handle, Address);
}

}  // namespace

// ---- Register access ----

NAL_STATUS _NalGalloReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Register, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  uintptr_t address = 0;
  const NAL_STATUS status = Locate(Handle, Register, false, &address);
  if (status != NAL_SUCCESS) return status;
  *Value = NalReadRegister32(static_cast<u32>(address));
  return NAL_SUCCESS;
}

NAL_STATUS _NalGalloWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Register, u32 Value) {
  uintptr_t address = 0;
  const NAL_STATUS status = Locate(Handle, Register, true, &address);
  if (status != NAL_SUCCESS) return status;
  (void)NalWriteRegister32(static_cast<u32>(address), Value);
  return NAL_SUCCESS;
}

BOOLEAN _NalGalloIsBar4Enabled(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10200, "Entering %s\n", "_NalGalloIsBar4Enabled");
  u32 value = 0;
  if (_NalGalloReadMacRegister32(Handle, NAL_GALLO_REG_BAR4_ACCESS, &value) == NAL_SUCCESS &&
      (value & NAL_GALLO_BAR4_ACCESS_BIT) != 0) {
    NalDebugPrint(0x10200,
                  "BAR4 access ENABLED, this PEP has access to all Vellock registers.\n");
    return TRUE;
  }
  NalDebugPrint(0x10200, "BAR4 is NOT enabled for this PEP.\n");
  return FALSE;
}

// ---- Link ----

u32 _NalGalloSpeedBits(u32 Speed, u32 Width) {
  static constexpr u32 kTable[3][4] = {
      {0x20, 0x400, 0x800, 0x80},
      {0x400, 0x800, 0x80, 0x1000},
      {0x800, 0x80, 0x1000, 0x2000},
  };
  int row = -1, column = -1;
  switch (Speed) {
    case 2500: row = 0; break;
    case 5000: row = 1; break;
    case 8000: row = 2; break;
    default: break;
  }
  switch (Width) {
    case 1: column = 0; break;
    case 2: column = 1; break;
    case 4: column = 2; break;
    case 8: column = 3; break;
    default: break;
  }
  return row < 0 || column < 0 ? 0 : kTable[row][column];
}

NAL_STATUS _NalGalloGetLinkCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities) {
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (gallo == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Capabilities == nullptr) return NAL_INVALID_PARAMETER;
  *Capabilities = _NalGalloSpeedBits(gallo->Hw.bus.speed, gallo->Hw.bus.width);
  return *Capabilities != 0 ? NAL_SUCCESS : NAL_PCI_CAPABILITY_NOT_FOUND;
}

void _NalGalloGetDefaultLinkSettings(NAL_ADAPTER_STRUCTURE* Adapter, NAL_LINK_SETTINGS* Settings) {
  Settings->Size = NAL_LINK_RECORD_SIZE;
  Settings->AutoNegAdvertisedFlowControl = 0;
  Settings->LoopbackMode = 0;
  u32 capabilities = 0;
  (void)_NalGalloGetLinkCapabilities(Adapter, &capabilities);
  if (Settings->AutoNegEnabled) {
    Settings->AutoNegAdvertisedSpeedDuplex = capabilities;
    Settings->ForcedSpeedDuplex = NAL_LINK_VALUE_NONE;
  } else {
    Settings->ForcedSpeedDuplex = capabilities;
    Settings->AutoNegAdvertisedSpeedDuplex = NAL_LINK_VALUE_NONE;
  }
}

NAL_STATUS _NalGalloGetLoopbackMode(NAL_ADAPTER_HANDLE Handle, u32* Mode) {
  const bool on = (Read(Handle, NAL_GALLO_REG_LOOPBACK) & NAL_GALLO_LOOPBACK_BIT) != 0;
  NalDebugPrint(kLoopbackMask, on ? "Current loopback mode: Switch\n"
                                  : "Current loopback mode: NONE\n");
  if (Mode != nullptr) *Mode = on ? kLoopbackSwitch : kLoopbackNone;
  return NAL_SUCCESS;
}

BOOLEAN _NalGalloSetLoopbackMode(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings) {
  u32 current = 0;
  (void)_NalGalloGetLoopbackMode(Handle, &current);
  const u32 wanted = Settings->LoopbackMode;
  if (wanted == current) return FALSE;
  const u32 value = Read(Handle, NAL_GALLO_REG_LOOPBACK);
  if (wanted == kLoopbackSwitch) {
    NalDebugPrint(kLoopbackMask, "Setting loopback mode to: Switch\n");
    Write(Handle, NAL_GALLO_REG_LOOPBACK, value | NAL_GALLO_LOOPBACK_BIT);
    return TRUE;
  }
  if (wanted == kLoopbackNone) {
    NalDebugPrint(kLoopbackMask, "Setting loopback mode to: NONE\n");
    if (value & NAL_GALLO_LOOPBACK_BIT) {
      Write(Handle, NAL_GALLO_REG_LOOPBACK, value & ~NAL_GALLO_LOOPBACK_BIT);
    }
    return TRUE;
  }
  return FALSE;
}

NAL_STATUS _NalGalloConfigureRss(NAL_ADAPTER_HANDLE Handle, BOOLEAN On) {
  if (!On) {
    Write(Handle, NAL_GALLO_REG_RSS_CONTROL, 0);
    return NAL_SUCCESS;
  }
  for (u32 i = 0; i < 8; i++) Write(Handle, NAL_GALLO_REG_RSS_QUEUE + i, 0x07000000);
  for (u32 i = 0; i < 10; i++) Write(Handle, NAL_GALLO_REG_RSS_KEY + i, kRssKey[i]);
  Write(Handle, NAL_GALLO_REG_RSS_CONTROL, 0x33);
  for (u32 k = 0; k < 32; k++) {
    const u32 n = 4 * k;
    Write(Handle, NAL_GALLO_REG_RSS_RETA + k, (n + 3) << 24 | (n + 2) << 16 | (n + 1) << 8 | n);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalGalloReadPepMacAddressFromNvm(NAL_ADAPTER_HANDLE Handle, u8* Address) {
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (gallo == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Address == nullptr) return NAL_INVALID_PARAMETER;
  if (gallo->PepNumber == 0xFF) {
    NalDebugPrint(kNvmMask, "PEP number unknown. MAC address can't be read directly from NVM");
    return NAL_FLASH_READ_FAILED;
  }
  u8 pointer_offset = 0;
  NAL_STATUS status = NalGetFlashModulePointerOffset(Handle, kNvmMacModule, &pointer_offset);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kNvmMask, "Failed to get pointer for module %d.\n", kNvmMacModule);
    return status;
  }
  // The module's 24-bit address, most significant byte first, as the
  // image's Base Configuration module keeps it.
  u32 pointer = 0;
  for (u32 i = 0; i < 3; i++) {
    u8 byte = 0;
    if (NalReadFlash8(Handle, pointer_offset + i, &byte) != NAL_SUCCESS) {
      NalDebugPrint(kNvmMask, "Flash read failed");
      return NAL_FLASH_READ_FAILED;
    }
    pointer = pointer << 8 | byte;
  }
  if (pointer == 0 || pointer == 0xFFFFFF) {
    NalDebugPrint(kNvmMask, "Pointer for module %d is empty\n", kNvmMacModule);
    return NAL_FLASH_REGION_EMPTY;
  }
  const u32 entry = pointer + 8u * gallo->PepNumber + 8u;
  u32 high = 0, low = 0;
  if (NalReadFlash32(Handle, entry, &high) != NAL_SUCCESS) {
    NalDebugPrint(kNvmMask, "Error while read high part of PEP MAC address");
    return NAL_FLASH_READ_FAILED;
  }
  if (NalReadFlash32(Handle, entry + 4, &low) != NAL_SUCCESS) {
    NalDebugPrint(kNvmMask, "Error while read low part of PEP MAC address");
    return NAL_FLASH_READ_FAILED;
  }
  Address[0] = static_cast<u8>(low);
  Address[1] = static_cast<u8>(low >> 8);
  Address[2] = static_cast<u8>(low >> 16);
  Address[3] = static_cast<u8>(high >> 8);
  Address[4] = static_cast<u8>(high >> 16);
  Address[5] = static_cast<u8>(high >> 24);
  return NAL_SUCCESS;
}

void _NalGalloInstallRegisterOperations(NAL_ADAPTER_INTERFACE& Ops) {
  Ops.ReadMacRegister32 = _NalGalloReadMacRegister32;
  Ops.WriteMacRegister32 = _NalGalloWriteMacRegister32;
  Ops.GetPhyId = GetPhyId;
  Ops.ResetPhy = ResetPhy;
  Ops.SetInterrupts = SetInterrupts;
  Ops.SetPromiscuousMode = SetPromiscuousMode;
  Ops.SetAdapterMacAddress = SetAdapterMacAddress;
  Ops.ResetLink = ResetLink;
  Ops.GetLinkState = GetLinkState;
  Ops.GetLinkSettings = GetLinkSettings;
  Ops.HasLinkStatusChanged = HasLinkStatusChanged;
  Ops.GetLinkCapabilities = _NalGalloGetLinkCapabilities;
  Ops.GetLinkMode = GetLinkMode;
  Ops.SetLinkMode = SetLinkMode;
  Ops.GetSupportedLinkMode = GetSupportedLinkMode;
  Ops.GetMediaType = GetMediaType;
  Ops.ReadAdapterMacAddress = ReadAdapterMacAddress;
  Ops.ReadMacAddressFromEeprom = ReadMacAddressFromEeprom;
  Ops.GetAdapterStatistics = GetAdapterStatistics;
  Ops.ClearAdapterStatistics = ClearAdapterStatistics;
  Ops.UpdatePacketCounters = UpdatePacketCounters;
  Ops.GetHwStatFailures = GetHwStatFailures;
  Ops.SetOffloadMode = SetOffloadMode;
  Ops.GetRssHwSpecs = GetRssHwSpecs;
  Ops.GetRssRedirectionTableEntry = GetRssRedirectionTableEntry;
  Ops.IsVlanIdEnabled = IsVlanIdEnabled;
  Ops.EnableVlanFiltering = EnableVlanFiltering;
  Ops.GetExtendedInterruptMask = GetMsixVectorMask;
  Ops.GetFlashId = GetFlashId;
  Ops.GetFlashSize = GetFlashSize;
  Ops.GetFlashInfo = GetFlashInfo;
}
