// The Bexo module's open: the device table and MAC type, the initializer,
// start, stop, reset and release, the two register-access sets, the SCB
// command protocol and the execution of command blocks.
#include "bexo_i.h"

#include "bexo_eeprom.h"
#include "bexo_flash.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalmodule.h"
#include "nalos.h"
#include "nalpci.h"

namespace {

constexpr u32 kDebugOpen = 0x200;
constexpr u32 kDebugRelease = 0x400;
constexpr u32 kDebugStart = 0x800;
constexpr u32 kDebugCommand = 0x20;
constexpr u32 kDebugAllocation = 0xA00000;

constexpr u32 kScbPolls = 100;
constexpr u32 kScbPollUs = 5;

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

bool Valid(NAL_ADAPTER_HANDLE Handle) {
  return Handle != nullptr && _NalIsHandleValid(Handle) && AdapterOf(Handle)->PrivateData != nullptr;
}

u8 Read8(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u8 value = 0;
  NalReadMacRegister8(Handle, Offset, &value);
  return value;
}
void Write8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  NalWriteMacRegister8(Handle, Offset, Value);
}
void Write32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  NalWriteMacRegister32(Handle, Offset, Value);
}

// Whether an access of Width bytes at Offset lies inside the 32-byte window.
bool InWindow(u32 Offset, u32 Width) {
  return Offset < NAL_BEXO_CSR_SIZE && Width <= NAL_BEXO_CSR_SIZE - Offset;
}

// The window lies below 4 GiB (the driver maps it there).
u32 WindowAddress(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  return static_cast<u32>(AdapterOf(Handle)->RegisterVirtualAddress + Offset);
}

u32 PortAddress(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  return AdapterOf(Handle)->IoBaseAddress + Offset;
}

void FreeRecord(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter->PrivateData != nullptr) NalFreeMemory(Adapter->PrivateData, __FILE__, __LINE__);
  Adapter->PrivateData = nullptr;
}

u16 GetCbWord(const u8* Cb, u32 Offset) {
  u16 value = 0;
  std::memcpy(&value, Cb + Offset, sizeof(value));
  return value;
}
void PutCbWord(u8* Cb, u32 Offset, u16 Value) {
  std::memcpy(Cb + Offset, &Value, sizeof(Value));
}

u32 FreeCbCount(NAL_ADAPTER_HANDLE Handle) {
  u32 count = 0;
  if (_NalBexoGetTransmitResourceCountOnQueue(Handle, 0, &count) != NAL_SUCCESS) return 0;
  return count;
}

}  // namespace

// ---- Device table and MAC type ----

namespace {
// The rows in generation order: the n-th ID of each generation's block.
constexpr std::array<NAL_BEXO_DEVICE_ROW, NAL_BEXO_DEVICE_ROWS> BuildTable() {
  std::array<NAL_BEXO_DEVICE_ROW, NAL_BEXO_DEVICE_ROWS> table{};
  u32 at = 0;
  for (u32 generation = 0; generation < nalids::kBexoGenerations; ++generation) {
    for (u32 n = 0; n < nalids::kBexoDeviceIdCount[generation]; ++n) {
      table[at++] = {nalids::kVendorId, nalids::BexoDeviceId(generation, n), generation};
    }
  }
  return table;
}
}  // namespace

const std::array<NAL_BEXO_DEVICE_ROW, NAL_BEXO_DEVICE_ROWS> Global_BexoDeviceTable = BuildTable();

BOOLEAN _NalBexoLookupDevice(u16 DeviceId, NAL_BEXO_DEVICE_ROW* Row) {
  for (const NAL_BEXO_DEVICE_ROW& row : Global_BexoDeviceTable) {
    if (row.DeviceId != DeviceId) continue;
    if (Row != nullptr) *Row = row;
    return TRUE;
  }
  return FALSE;
}

BOOLEAN _NalBexoIsAdapterSupported(PCI_DEVICE* PciDevice) {
  if (PciDevice == nullptr) return FALSE;
  NAL_PCI_IDS ids = {};
  _NalPciIdsFromPciDevice(PciDevice, &ids);
  return ids.VendorId == nalids::kVendorId && _NalBexoLookupDevice(ids.DeviceId, nullptr);
}

namespace {
// The MAC type the table and the revision give (before the PHY's say).
NAL_MAC_TYPE TableMacType(u16 VendorId, u16 DeviceId, u8 Revision) {
  NAL_BEXO_DEVICE_ROW row = {};
  if (VendorId != nalids::kVendorId || !_NalBexoLookupDevice(DeviceId, &row)) return 0;
  return row.Generation == 0 ? NAL_BEXO_MAC_TYPE_BASE | Revision : NAL_BEXO_MAC_TYPE_LATE;
}
}  // namespace

NAL_MAC_TYPE _NalBexoGetMacTypeFromPci(PCI_DEVICE* PciDevice) {
  if (PciDevice == nullptr) return 0;
  NAL_PCI_IDS ids = {};
  _NalPciIdsFromPciDevice(PciDevice, &ids);
  return TableMacType(ids.VendorId, ids.DeviceId, ids.RevisionId);
}

void _NalBexoSetMacType(NAL_ADAPTER_STRUCTURE* Adapter) {
  Adapter->MacType = TableMacType(Adapter->VendorId, Adapter->DeviceId, Adapter->RevisionId);
}

// The PHY's override of the MAC type; run once the registers work.
void _NalBexoApplyPhyMacType(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  u16 flags = 0;
  if (NalReadPhyRegister16(Handle, 27, &flags) != NAL_SUCCESS || !(flags & 0x8000)) return;
  u32 id = 0;
  if (NalGetPhyId(Handle, &id) != NAL_SUCCESS) return;
  for (u32 group_a : nalids::bexo::kGroupAPhyIds) {
    if (id == group_a) adapter->MacType = NAL_BEXO_MAC_TYPE_PHY_GROUP_A;
  }
  if (id == nalids::bexo::kCablePhyIdF) adapter->MacType = NAL_BEXO_MAC_TYPE_CABLE_F;
  if (id == nalids::bexo::kCablePhyId10) adapter->MacType = NAL_BEXO_MAC_TYPE_CABLE_10;
}

BOOLEAN _NalBexoGetDeviceRow(NAL_ADAPTER_HANDLE Handle, NAL_BEXO_DEVICE_ROW* Row) {
  return _NalBexoLookupDevice(AdapterOf(Handle)->DeviceId, Row);
}

BOOLEAN _NalBexoIsFiberAdapter(NAL_ADAPTER_HANDLE Handle) {
  const NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  return adapter->SubsystemVendorId == nalids::bexo::kFiberSubsystemVendorId &&
         adapter->SubsystemId == nalids::bexo::kFiberSubsystemId;
}

BOOLEAN _NalBexoIsAlternatePhy(NAL_ADAPTER_HANDLE Handle) {
  u32 id = 0;
  if (_NalBexoGetPhyId(Handle, &id) != NAL_SUCCESS) return FALSE;
  return id == nalids::bexo::kAlternatePhyIds[0] || id == nalids::bexo::kAlternatePhyIds[1];
}

// ---- Initialize ----

namespace {
void MapRegisters(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* DeviceInfo) {
  Adapter->RegisterPhysicalAddress =
      NalGetDeviceResourceAddress(DeviceInfo, 0, NAL_RESOURCE_TYPE_MEMORY);
  if (Adapter->RegisterVirtualAddress == 0 && Adapter->RegisterPhysicalAddress != 0) {
    Adapter->RegisterVirtualAddress =
        _NalMapWindow(Adapter->RegisterPhysicalAddress, NAL_BEXO_CSR_SIZE);
  }
  NalGetIoBaseAddressFromDevice(Adapter, DeviceInfo, &Adapter->IoBaseAddress);
}
}  // namespace

NAL_STATUS NalBexoInitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* DeviceInfo,
                                    NAL_ADAPTER_HANDLE* Handle, u32 InitFlags) {
  (void)Location;
  NalDebugPrint(0x10200, "Entering NalBexoInitializeAdapter\n");
  NalDebugPrint(kDebugOpen, "  DeviceInfo      = 0x%p\n", static_cast<void*>(DeviceInfo));
  NalDebugPrint(kDebugOpen, "  Handle          = 0x%p\n", static_cast<void*>(Handle));
  NalDebugPrint(kDebugOpen, "  InitFlags       = 0x%08X\n", InitFlags);
  if (Handle == nullptr || DeviceInfo == nullptr) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(*Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_HANDLE handle = *Handle;

  auto* record = static_cast<NAL_BEXO_ADAPTER*>(
      NalAllocateMemory(sizeof(NAL_BEXO_ADAPTER), __FILE__, __LINE__));
  if (record == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  adapter->PrivateData = record;

  // The table's MAC type first; the PHY's override once the registers work.
  _NalBexoSetMacType(adapter);
  if (adapter->MacType == 0) {
    NalDebugPrint(kDebugOpen, "Device not supported by Bexon interface\n");
    FreeRecord(adapter);
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  if (InitFlags & NAL_BEXO_INIT_ENABLE_PCI) {
    NalDebugPrint(kDebugOpen, "Setting up PCI command register\n");
    NalEnablePciDevice(&adapter->DeviceLocation, TRUE);
  }
  MapRegisters(adapter, DeviceInfo);
  if (InitFlags & NAL_BEXO_INIT_FLASH) InitFlags |= NAL_BEXO_INIT_EEPROM;
  if (adapter->RegisterVirtualAddress == 0) {
    NalDebugPrint(kDebugOpen, "Failed to memory map the specified Fastline adapter.\n");
    FreeRecord(adapter);
    return NAL_INITIALIZATION_BASE_FAILED;
  }

  _NalBexoInstallInterface(adapter, InitFlags);
  std::memset(&record->Statistics, 0, sizeof(record->Statistics));
  _NalBexoApplyPhyMacType(handle);

  _NalBexoInitLinkSettings(handle, FALSE);
  if (InitFlags & NAL_BEXO_INIT_EEPROM) {
    NalDebugPrint(kDebugOpen, "Getting EEPROM size (several EEPROM bit-clocks)\n");
    u32 words = 0;
    _NalBexoGetEepromSize(handle, &words);
    record->EepromSize = static_cast<u16>(words);
    NalDebugPrint(kDebugOpen, "Adapter has %d word EEPROM.\n", words);
  }
  if (InitFlags & NAL_BEXO_INIT_FLASH) {
    NalDebugPrint(kDebugOpen, "Detecting and mapping FLASH ROM...\n");
    _NalBexoDetectFlash(adapter, DeviceInfo);
    _NalBexoMapAndIdFlash(adapter);
  }
  const u64 memory = adapter->RegisterPhysicalAddress;
  const u64 flash = u64{adapter->FlashInfo.PhysicalAddressHigh} << 32 |
                    adapter->FlashInfo.PhysicalAddressLow;
  NalDebugPrint(kDebugOpen, "  Memory BAR = 0x%08X'%08X\n", static_cast<u32>(memory >> 32),
                static_cast<u32>(memory));
  NalDebugPrint(kDebugOpen, "  IO BAR     = 0x%04X\n", adapter->IoBaseAddress);
  NalDebugPrint(kDebugOpen, "  FLASH BAR  = 0x%08X'%08X\n", static_cast<u32>(flash >> 32),
                static_cast<u32>(flash));

  if (InitFlags & NAL_BEXO_INIT_TXRX) {
    NalDebugPrint(kDebugOpen, "Allocating receive resources\n");
    NAL_STATUS status = _NalBexoAllocateReceiveResources(handle, 0xFFFFFFFF, 0);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugOpen, "NalBexoInitializeAdapter failed to allocate RU resources\n");
      return status;
    }
    NalDebugPrint(kDebugOpen, "Allocating transmit resources\n");
    status = _NalBexoAllocateTransmitResources(handle, 0xFFFFFFFF, 0);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugOpen, "NalBexoInitializeAdapter failed to allocate CU resources\n");
      return status;
    }
    _NalBexoInitLinkSettings(handle, TRUE);
    status = _NalBexoSetupStatisticsMemory(handle);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugOpen, "NalBexoInitializeAdapter failed to allocate stats memory\n");
      return status;
    }
  }
  adapter->MaximumPacketSize = std::min<u32>(NalGetMaximumContiguousAllocationSize(),
                                             NAL_BEXO_MAX_FRAME);
  return NAL_SUCCESS;
}

void _NalBexoInitLinkSettings(NAL_ADAPTER_HANDLE Handle, BOOLEAN AutoNegotiate) {
  NAL_LINK_SETTINGS& settings = AdapterOf(Handle)->LinkSettings;
  settings = {};
  settings.Size = NAL_LINK_RECORD_SIZE;
  settings.AutoNegEnabled = AutoNegotiate;
  settings.AutoNegAdvertisedSpeedDuplex = 15;
  settings.AutoNegAdvertisedFlowControl = 0;
  settings.ForcedSpeedDuplex = NAL_BEXO_SPEED_NONE;
  settings.LoopbackMode = NAL_BEXO_LOOPBACK_UNCHANGED;
  settings.Reserved1 = FALSE;  // wait for auto-negotiation
}

// ---- Register access ----

uintptr_t _NalBexoGetRegisterBaseAddress(NAL_ADAPTER_HANDLE Handle, u64* PhysicalAddress) {
  if (PhysicalAddress != nullptr) *PhysicalAddress = 0;
  if (!Valid(Handle)) return 0;
  if (PhysicalAddress != nullptr) *PhysicalAddress = AdapterOf(Handle)->RegisterPhysicalAddress;
  return AdapterOf(Handle)->RegisterVirtualAddress;
}

u32 _NalBexoGetIoBaseAddress(NAL_ADAPTER_HANDLE Handle) {
  return Valid(Handle) ? AdapterOf(Handle)->IoBaseAddress : 0;
}

u32 _NalBexoGetModuleNumber(NAL_ADAPTER_HANDLE) {
  return NAL_BEXO_MODULE_NUMBER;
}

// An access must lie wholly inside the 32-byte window: a 32-bit access ends
// at 28, a 16-bit one at 30, a byte at 31.
NAL_STATUS _NalBexoReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  if (!InWindow(Offset, 4)) return NAL_INVALID_MAC_REGISTER;
  *Value = NalReadRegister32(WindowAddress(Handle, Offset));
  return NAL_SUCCESS;
}
NAL_STATUS _NalBexoReadMacRegister16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  if (!InWindow(Offset, 2)) return NAL_INVALID_MAC_REGISTER;
  *Value = NalReadRegister16(WindowAddress(Handle, Offset));
  return NAL_SUCCESS;
}
NAL_STATUS _NalBexoReadMacRegister8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  if (!InWindow(Offset, 1)) return NAL_INVALID_MAC_REGISTER;
  *Value = NalReadRegister8(WindowAddress(Handle, Offset));
  return NAL_SUCCESS;
}
NAL_STATUS _NalBexoWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (!InWindow(Offset, 4)) return NAL_INVALID_MAC_REGISTER;
  NalWriteRegister32(WindowAddress(Handle, Offset), Value);
  return NAL_SUCCESS;
}
NAL_STATUS _NalBexoWriteMacRegister16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (!InWindow(Offset, 2)) return NAL_INVALID_MAC_REGISTER;
  NalWriteRegister16(WindowAddress(Handle, Offset), Value);
  return NAL_SUCCESS;
}
NAL_STATUS _NalBexoWriteMacRegister8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (!InWindow(Offset, 1)) return NAL_INVALID_MAC_REGISTER;
  NalWriteRegister8(WindowAddress(Handle, Offset), Value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoReadIoRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (!Valid(Handle) || Value == nullptr) return NAL_INVALID_PARAMETER;
  if (!InWindow(Offset, 4)) return NAL_INVALID_MAC_REGISTER;
  *Value = NalReadPort32(PortAddress(Handle, Offset));
  return NAL_SUCCESS;
}
NAL_STATUS _NalBexoReadIoRegister16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  if (!Valid(Handle) || Value == nullptr) return NAL_INVALID_PARAMETER;
  if (!InWindow(Offset, 2)) return NAL_INVALID_MAC_REGISTER;
  *Value = NalReadPort16(PortAddress(Handle, Offset));
  return NAL_SUCCESS;
}
NAL_STATUS _NalBexoReadIoRegister8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  if (!Valid(Handle) || Value == nullptr) return NAL_INVALID_PARAMETER;
  if (!InWindow(Offset, 1)) return NAL_INVALID_MAC_REGISTER;
  *Value = NalReadPort8(PortAddress(Handle, Offset));
  return NAL_SUCCESS;
}
NAL_STATUS _NalBexoWriteIoRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  if (!Valid(Handle)) return NAL_INVALID_PARAMETER;
  if (!InWindow(Offset, 4)) return NAL_INVALID_MAC_REGISTER;
  NalWritePort32(PortAddress(Handle, Offset), Value);
  return NAL_SUCCESS;
}
NAL_STATUS _NalBexoWriteIoRegister16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  if (!Valid(Handle)) return NAL_INVALID_PARAMETER;
  if (!InWindow(Offset, 2)) return NAL_INVALID_MAC_REGISTER;
  NalWritePort16(PortAddress(Handle, Offset), Value);
  return NAL_SUCCESS;
}
NAL_STATUS _NalBexoWriteIoRegister8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  if (!Valid(Handle)) return NAL_INVALID_PARAMETER;
  if (!InWindow(Offset, 1)) return NAL_INVALID_MAC_REGISTER;
  NalWritePort8(PortAddress(Handle, Offset), Value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoSetRegisterAccessMethod(NAL_ADAPTER_HANDLE Handle, u32 Access, u32 Selector) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  const u32 method = Access == 2 ? 1u : Access == 1 ? 4u : 0u;
  u32 flags = method;
  if (Selector == 2) flags = 0x100 | method;
  if (Selector == 1) flags = 0x200 | method;
  _NalBexoInstallInterface(AdapterOf(Handle), flags);
  return NAL_SUCCESS;
}

// ---- SCB commands and command blocks ----

NAL_STATUS _NalBexoIssueScbCommand(NAL_ADAPTER_HANDLE Handle, u8 Command, u32 Pointer) {
  bool taken = false;
  for (u32 poll = 0; poll < kScbPolls; ++poll) {
    if (Read8(Handle, NAL_BEXO_SCB_COMMAND) == 0) {
      taken = true;
      break;
    }
    NalDelayMicroseconds(kScbPollUs);
  }
  if (!taken) {
    NalDebugPrint(kDebugCommand, "Command failed and timed out (this should not happen)\n");
    return NAL_TIMEOUT_ERROR;
  }
  // A pointer of 0 is never written: the load-base commands of the hardware
  // reset rely on the register reading 0 after the reset.
  if (Pointer != 0) Write32(Handle, NAL_BEXO_SCB_POINTER, Pointer);
  Write8(Handle, NAL_BEXO_SCB_COMMAND, Command);
  return NAL_SUCCESS;
}

BOOLEAN _NalBexoIsCommandUnitActive(NAL_ADAPTER_HANDLE Handle) {
  return (Read8(Handle, NAL_BEXO_SCB_STATUS) & NAL_BEXO_CU_STATUS_MASK) != 0;
}

NAL_STATUS _NalBexoExecuteCb(NAL_ADAPTER_HANDLE Handle, const void* Data, u32 Size,
                             NAL_BEXO_CB_FILLER Filler) {
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  if (!record->CommandUnitRunning) {
    NalDebugPrint(kDebugCommand, "_NalBexoExecuteCb: Command issued when cmd unit not running\n");
    return NAL_ADAPTER_START_REQUIRED;
  }
  const bool transmit = Filler == _NalBexoFillTransmitCb;
  // A frame the CB cannot hold whole is refused, never cut and sent.
  if (transmit && Size > NAL_BEXO_MAX_FRAME) return NAL_PACKET_TOO_LARGE;
  const u32 need = transmit ? 2 : 1;
  const u32 count = FreeCbCount(Handle);
  if (count <= need || record->CbToSend == nullptr) {
    if (!transmit) {
      NalDebugPrint(kDebugCommand, "_NalBexoExecuteCb: No resources - ResourceCount = %d\n", count);
    }
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  u8* image = static_cast<u8*>(NalAllocateMemory(NAL_BEXO_CB_SIZE, __FILE__, __LINE__));
  u8* previous = static_cast<u8*>(NalAllocateMemory(NAL_BEXO_CB_SIZE, __FILE__, __LINE__));
  if (image == nullptr || previous == nullptr) {
    NalDebugPrint(kDebugAllocation, "_NalBexoExecuteCb: Memory allocation failed\n");
    if (image != nullptr) NalFreeMemory(image, __FILE__, __LINE__);
    if (previous != nullptr) NalFreeMemory(previous, __FILE__, __LINE__);
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  NAL_BEXO_CB_ELEMENT* element = record->CbToSend;
  element->ByteCount = 0;
  std::memcpy(image, element->Cb, NAL_BEXO_CB_SIZE);
  NAL_STATUS status = Filler(Handle, image, Data, Size);
  if (status == NAL_SUCCESS) {
    PutCbWord(image, NAL_BEXO_CB_COMMAND,
              static_cast<u16>(GetCbWord(image, NAL_BEXO_CB_COMMAND) | NAL_BEXO_CB_SUSPEND));
    std::memcpy(element->Cb, image, NAL_BEXO_CB_SIZE);
    // The unit, suspended on the previous CB, finds the new one behind it.
    NAL_BEXO_CB_ELEMENT* before = element->Previous;
    std::memcpy(previous, before->Cb, NAL_BEXO_CB_SIZE);
    PutCbWord(previous, NAL_BEXO_CB_COMMAND,
              static_cast<u16>(GetCbWord(previous, NAL_BEXO_CB_COMMAND) & ~NAL_BEXO_CB_SUSPEND));
    std::memcpy(before->Cb, previous, NAL_BEXO_CB_SIZE);
    status = _NalBexoIssueScbCommand(Handle, NAL_BEXO_CU_RESUME, 0);
    record->CbToSend = element->Next;
  }
  NalFreeMemory(image, __FILE__, __LINE__);
  NalFreeMemory(previous, __FILE__, __LINE__);
  return status;
}

NAL_STATUS _NalBexoIssueFirstCb(NAL_ADAPTER_HANDLE Handle) {
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  if (record->CbToSend == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  const u32 count = FreeCbCount(Handle);
  if (count <= 1) {
    NalDebugPrint(kDebugStart, "_NalBexoExecuteCb: ResourceCount = %d\n", count);
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  u8* image = static_cast<u8*>(NalAllocateMemory(NAL_BEXO_CB_SIZE, __FILE__, __LINE__));
  if (image == nullptr) {
    NalDebugPrint(kDebugStart, "_NalBexoExecuteCb: Failed to allocate memory\n");
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  NAL_BEXO_CB_ELEMENT* element = record->CbToSend;
  std::memcpy(image, element->Cb, NAL_BEXO_CB_SIZE);
  PutCbWord(image, NAL_BEXO_CB_COMMAND, NAL_BEXO_CB_SUSPEND | NAL_BEXO_CB_NOP);
  std::memcpy(element->Cb, image, NAL_BEXO_CB_SIZE);
  NalFreeMemory(image, __FILE__, __LINE__);
  if (_NalBexoIssueScbCommand(Handle, NAL_BEXO_CU_START, static_cast<u32>(element->PhysicalAddress)) !=
      NAL_SUCCESS) {
    NalDebugPrint(kDebugStart, "_NalBexoIssueFirstCb: the CU start command timed out\n");
  }
  record->CbToSend = element->Next;
  record->CommandUnitRunning = TRUE;
  return NAL_SUCCESS;
}

// ---- Start, stop, reset, release ----

NAL_STATUS NalBexoStartAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10800, "Entering NalBexoStartAdapter\n");
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  if (record->AdapterStarted) return NAL_SUCCESS;
  _NalBexoSetupDefaultConfigByteMap(Handle);
  if (!record->HardwareResetDone) _NalBexoResetHardware(Handle);
  NalDebugPrint(kDebugStart, "Setup transmit and receive structures\n");
  _NalBexoSetupTransmitStructures(Handle);
  _NalBexoSetupReceiveStructures(Handle);

  NAL_STATUS status = NAL_SUCCESS;
  do {
    if (!_NalBexoIsCommandUnitActive(Handle)) {
      NalDebugPrint(kDebugStart, "Command unit is idle, issue first CB\n");
      status = _NalBexoIssueFirstCb(Handle);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kDebugStart, "_NalBexoIssueFirstCb failed.\n");
        break;
      }
    }
    NalDebugPrint(kDebugStart, "Reading MAC address\n");
    u8 mac[6] = {};
    status = NalReadAdapterMacAddress(Handle, mac);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugStart, "NalBexoStartAdapter: NalReadAdapterMacAddress failed.\n");
      break;
    }
    status = _NalBexoExecuteCb(Handle, mac, sizeof(mac), _NalBexoFillIaSetupCb);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugStart, "_NalBexoSetupMacAddress failed.\n");
      break;
    }
    status = _NalBexoExecuteCb(Handle, nullptr, 0, _NalBexoFillConfigureCb);
  } while (false);

  record->AdapterStarted = TRUE;
  NalDebugPrint(kDebugStart, "Clearing adapter stats\n");
  _NalBexoClearAdapterStatistics(Handle);
  return status;
}

NAL_STATUS NalBexoStopAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10800, "Entering NalBexoStopAdapter\n");
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  NalDebugPrint(kDebugStart, "Updating stats one last time\n");
  _NalBexoUpdatePacketCounters(Handle, TRUE, TRUE);
  NalDebugPrint(kDebugStart, "Disabling transmitter, receiver, and interrupts\n");
  _NalBexoSetReceiveUnit(Handle, FALSE);
  _NalBexoSetTransmitUnit(Handle, FALSE);
  _NalBexoSetInterrupts(Handle, FALSE);
  record->ReceiveUnitRunning = FALSE;
  record->CommandUnitRunning = FALSE;
  record->AdapterStarted = FALSE;
  return NAL_SUCCESS;
}

// Stop, hardware reset, a new statistics area, start: the first step that
// fails is reported.
NAL_STATUS _NalBexoResetAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10000, "Entering _NalBexoResetAdapter\n");
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_STATUS first = NalBexoStopAdapter(Handle);
  _NalBexoResetHardware(Handle);
  _NalBexoFreeStatisticsMemory(Handle);
  const NAL_STATUS statistics = _NalBexoSetupStatisticsMemory(Handle);
  if (first == NAL_SUCCESS) first = statistics;
  const NAL_STATUS start = NalBexoStartAdapter(Handle);
  if (first == NAL_SUCCESS) first = start;
  _NalBexoSetInterrupts(Handle, FALSE);
  return first;
}

void _NalBexoResetHardware(NAL_ADAPTER_HANDLE Handle) {
  if (!Valid(Handle)) return;
  NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
  NalDebugPrint(kDebugStart, "Resetting the hardware\n");
  if (_NalBexoIsAlternatePhy(Handle)) {
    Write8(Handle, NAL_BEXO_GENERAL_CONTROL, Read8(Handle, NAL_BEXO_GENERAL_CONTROL) | 0x08);
    NalDelayMilliseconds(100);
    Write8(Handle, NAL_BEXO_GENERAL_CONTROL, Read8(Handle, NAL_BEXO_GENERAL_CONTROL) & ~0x08);
    NalDelayMilliseconds(100);
  }
  NalDebugPrint(kDebugStart, "Resetting the PHY\n");
  NalWritePhyRegister16(Handle, 0, 0x9000);
  NalDebugPrint(kDebugStart, "Put CU and RU into selective reset\n");
  Write32(Handle, NAL_BEXO_PORT, NAL_BEXO_PORT_SELECTIVE_RESET);
  NalDelayMicroseconds(20);
  NalDebugPrint(kDebugStart, "Write the software reset port command to CSR register\n");
  Write32(Handle, NAL_BEXO_PORT, NAL_BEXO_PORT_SOFTWARE_RESET);
  NalDelayMicroseconds(20);
  NalDebugPrint(kDebugStart, "Issue CUC load base and RUC load base commands\n");
  _NalBexoIssueScbCommand(Handle, NAL_BEXO_CU_LOAD_BASE, 0);
  _NalBexoIssueScbCommand(Handle, NAL_BEXO_RU_LOAD_BASE, 0);
  NalDebugPrint(kDebugStart, "Setup MDI/MDI-X mode\n");
  _NalBexoSetupMdiMode(Handle);
  NalDebugPrint(kDebugStart, "Mask off interrupts - they were enabled after reset\n");
  _NalBexoSetInterrupts(Handle, FALSE);
  record->LoopbackMode = NAL_BEXO_LOOPBACK_NONE;
  record->HardwareResetDone = TRUE;
}

NAL_STATUS _NalBexoReleaseAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kDebugRelease, "_NalBexoReleaseAdapter: Begin ");
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (Valid(Handle)) {
    NAL_BEXO_ADAPTER* record = NalBexoRecord(Handle);
    if (adapter->InitFlags & NAL_BEXO_INIT_TXRX) {
      NalDebugPrint(kDebugRelease, "Reset the PHY\n");
      NalWritePhyRegister16(Handle, 0, 0x8000);
      NalDebugPrint(kDebugRelease, "Stopping the adapter\n");
      NalBexoStopAdapter(Handle);
    }
    NalDebugPrint(kDebugRelease, "Freeing tx/rx resources\n");
    _NalBexoFreeTransmitResources(Handle);
    _NalBexoFreeReceiveResources(Handle);
    NalDebugPrint(kDebugRelease, "Freeing stats memory\n");
    _NalBexoFreeStatisticsMemory(Handle);
    NalDebugPrint(kDebugRelease, "Unmapping register set and FLASH\n");
    _NalUnmapWindow(adapter->RegisterVirtualAddress, adapter->RegisterPhysicalAddress,
                    NAL_BEXO_CSR_SIZE);
    _NalBexoUnmapFlash(adapter);
    if (record->ExpansionRomChanged) {
      NalWritePciConfig32(adapter->DeviceLocation, 12, record->SavedExpansionRom & ~1u);
    }
    FreeRecord(adapter);
  }
  NalDebugPrint(kDebugRelease, "_NalBexoReleaseAdapter: End ");
  return NAL_SUCCESS;
}

// ---- Interrupts and general control ----

NAL_STATUS _NalBexoSetInterrupts(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  const u8 control = Read8(Handle, NAL_BEXO_SCB_INT_CONTROL);
  Write8(Handle, NAL_BEXO_SCB_INT_CONTROL,
         Enable ? static_cast<u8>(control & ~NAL_BEXO_INT_MASK)
                : static_cast<u8>(control | NAL_BEXO_INT_MASK));
  return NAL_SUCCESS;
}

namespace {
void WaitCommandUnitIdle(NAL_ADAPTER_HANDLE Handle) {
  for (u32 poll = 0; poll < 100 && _NalBexoIsCommandUnitActive(Handle); ++poll) {
    NalDelayMicroseconds(100);
  }
}
}  // namespace

NAL_STATUS _NalBexoSetGeneralControlBit2(NAL_ADAPTER_HANDLE Handle) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (!(Read8(Handle, NAL_BEXO_GENERAL_CONTROL) & 0x04)) {
    WaitCommandUnitIdle(Handle);
    Write8(Handle, NAL_BEXO_GENERAL_CONTROL, Read8(Handle, NAL_BEXO_GENERAL_CONTROL) | 0x04);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoClearGeneralControlBit2(NAL_ADAPTER_HANDLE Handle) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Read8(Handle, NAL_BEXO_GENERAL_CONTROL) & 0x04) {
    WaitCommandUnitIdle(Handle);
    Write8(Handle, NAL_BEXO_GENERAL_CONTROL, Read8(Handle, NAL_BEXO_GENERAL_CONTROL) & ~0x04);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoWaitGeneralStatus(NAL_ADAPTER_HANDLE Handle) {
  if (!Valid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  for (u32 poll = 0; poll < 1000; ++poll) {
    if (Read8(Handle, NAL_BEXO_GENERAL_STATUS) & 0x40) return NAL_SUCCESS;
    NalDelayMicroseconds(10);
  }
  return NAL_TIMEOUT_ERROR;
}
