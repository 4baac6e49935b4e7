// The Elvo module's open: the device check and MAC type, the initializer
// (record, register window, operations table, blank-NVM check, PHY, link
// defaults), start, stop, reset and release, and the register access of
// the window and its index/data pairs.
#include "elvo_i.h"
#include "elvo_queues.h"

#include <initializer_list>

#include <algorithm>

#include "elvo_flash.h"

#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalmodule.h"
#include "nalos.h"

namespace {

constexpr u32 kFunctionEntryOpen = 0x10200;
constexpr u32 kDebugOpen = 0x200;
constexpr u32 kDebugStart = 0x800;
constexpr u32 kDebugInfo = 0x100000;
constexpr u32 kLastWindowWord = NAL_ELVO_WINDOW_SIZE - sizeof(u32);
constexpr u32 kTransmitBufferSize = 2048;

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

// The started flag of the adapter structure.
bool IsStarted(NAL_ADAPTER_HANDLE Handle) {
  return AdapterOf(Handle)->ModuleFlag1 != 0;
}
void SetStarted(NAL_ADAPTER_HANDLE Handle, bool Started) {
  AdapterOf(Handle)->ModuleFlag1 = Started ? 1 : 0;
}

bool FullAccess(NAL_ADAPTER_HANDLE Handle) {
  return (AdapterOf(Handle)->InitFlags & NAL_ELVO_INIT_FULL_ACCESS) != 0;
}

// Window words lie below 4 GiB (the driver maps them there).
u32 WindowAddress(NAL_ADAPTER_STRUCTURE* Adapter, u32 Offset) {
  return static_cast<u32>(Adapter->RegisterVirtualAddress + Offset);
}

u32 ReadWindow(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u32 value = 0;
  NalReadMacRegister32(Handle, Offset, &value);
  return value;
}
void WriteWindow(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  NalWriteMacRegister32(Handle, Offset, Value);
}

// The record's window goes with the record: freed on a failed open (the
// release slot is not installed before the table is filled) and at release.
void FreeRecord(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter->PrivateData != nullptr) NalFreeMemory(Adapter->PrivateData, __FILE__, __LINE__);
  Adapter->PrivateData = nullptr;
}

void UnmapWindow(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter->RegisterVirtualAddress == 0) return;
  NalUnmap(static_cast<u32>(Adapter->RegisterVirtualAddress),
           static_cast<u32>(Adapter->RegisterPhysicalAddress),
           static_cast<u32>(Adapter->RegisterPhysicalAddress >> 32), NAL_ELVO_WINDOW_SIZE);
  Adapter->RegisterVirtualAddress = 0;
}

NAL_STATUS SetMacType(NAL_ADAPTER_STRUCTURE* Adapter) {
  const NAL_PCI_IDS ids = {Adapter->VendorId, Adapter->DeviceId, Adapter->SubsystemVendorId,
                           Adapter->SubsystemId, Adapter->RevisionId};
  Adapter->MacType = _NalElvoGetMacTypeFromIds(&ids);
  return Adapter->MacType == 0 ? NAL_INITIALIZATION_BASE_FAILED : NAL_SUCCESS;
}

NAL_STATUS MapRegisters(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* Device) {
  Adapter->RegisterPhysicalAddress =
      NalGetDeviceResourceAddress(Device, 0, NAL_RESOURCE_TYPE_MEMORY);
  if (Adapter->RegisterVirtualAddress == 0) {
    Adapter->RegisterVirtualAddress =
        _NalMapWindow(Adapter->RegisterPhysicalAddress, NAL_ELVO_WINDOW_SIZE);
  }
  if (Adapter->RegisterVirtualAddress == 0) {
    NalDebugPrint(kDebugOpen, "Register set address is NULL. Cannot continue init\n");
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  NalDebugPrint(kDebugOpen, "Hardware physical address: 0x%08x'%08x\n",
                static_cast<u32>(Adapter->RegisterPhysicalAddress >> 32),
                static_cast<u32>(Adapter->RegisterPhysicalAddress));
  return NAL_SUCCESS;
}

// The generic register base: this family has none.
uintptr_t GenericRegisterBase() {
  return 0;
}

// Blank NVM: the 16-bit flash value at offset 5 or EEPROM word 0 reads
// 0xFFFF. A read that fails proves nothing, so only a read that succeeds
// can find the NVM blank.
bool IsNvmBlank(NAL_ADAPTER_HANDLE Handle) {
  u16 flash = 0;
  u16 word = 0;
  const bool flash_read = NalReadFlash16(Handle, 5, &flash) == NAL_SUCCESS;
  const bool word_read = NalReadShadowRam16(Handle, 0, &word) == NAL_SUCCESS;
  return (flash_read && flash == 0xFFFF) || (word_read && word == 0xFFFF);
}

}  // namespace

// ---- Device check and MAC type ----

NAL_MAC_TYPE _NalElvoGetMacTypeFromIds(const NAL_PCI_IDS* Ids) {
  if (Ids == nullptr || Ids->VendorId != nalids::kElvoVendorId) return 0;
  for (u16 id : nalids::kElvoDeviceIds) {
    if (Ids->DeviceId == id) return NAL_ELVO_MAC_TYPE;
  }
  return 0;
}

BOOLEAN _NalElvoIsAdapterSupported(PCI_DEVICE* PciDevice) {
  if (PciDevice == nullptr) return FALSE;
  NAL_PCI_IDS ids = {};
  _NalPciIdsFromPciDevice(PciDevice, &ids);
  return _NalElvoGetMacTypeFromIds(&ids) != 0 ? TRUE : FALSE;
}

// ---- Initialize ----

NAL_STATUS _NalElvoInitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                     NAL_ADAPTER_HANDLE* Handle, u32 InitFlags) {
  NalDebugPrint(kFunctionEntryOpen, "Entering _NalElvoInitializeAdapter\n");
  if (Handle == nullptr || Device == nullptr) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(*Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;

  auto* record = static_cast<NAL_ELVO_ADAPTER*>(
      NalAllocateMemory(sizeof(NAL_ELVO_ADAPTER), __FILE__, __LINE__));
  if (record == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  adapter->PrivateData = record;

  NAL_STATUS status = SetMacType(adapter);
  if (status != NAL_SUCCESS) {
    FreeRecord(adapter);
    return status;
  }
  if (InitFlags & NAL_ELVO_INIT_ENABLE_PCI) NalEnablePciDevice(&adapter->DeviceLocation, TRUE);
  status = MapRegisters(adapter, Device);
  if (status != NAL_SUCCESS) {
    FreeRecord(adapter);
    return status;
  }

  adapter->MsixVirtualAddress = GenericRegisterBase();
  record->RegisterWindow = reinterpret_cast<u8*>(adapter->RegisterVirtualAddress);
  record->Adapter = adapter;
  record->DeviceId = adapter->DeviceId;
  record->VendorId = adapter->VendorId;
  record->SubsystemId = adapter->SubsystemId;
  record->SubsystemVendorId = adapter->SubsystemVendorId;
  record->Revision = adapter->RevisionId;
  record->Port = static_cast<u8>((Location.Pci.Location >> 13) & 0x7);

  _NalElvoInstallInterface(adapter, InitFlags);
  NAL_ADAPTER_HANDLE handle = *Handle;

  if (InitFlags & NAL_ELVO_INIT_FLASH) _NalElvoIdentifyFlash(adapter);
  if (IsNvmBlank(handle)) {
    NalDebugPrint(kDebugOpen, "Blank NVM: the adapter opens without hardware access\n");
    adapter->InitFlags &= ~NAL_ELVO_INIT_FULL_ACCESS;
  }
  if (InitFlags & NAL_ELVO_INIT_PHY) _NalElvoInitializePhy(handle);

  record->TxQueueCount = 1;
  record->RxQueueCount = 1;
  NalDebugPrint(kDebugOpen, "Queue Counts: Tx = %d, Rx = %d\n", record->TxQueueCount,
                record->RxQueueCount);
  _NalElvoSetDefaultLinkSettings(handle);
  adapter->TransmitBufferPool.BufferSize =
      std::min<u32>(NalGetMaximumContiguousAllocationSize(), kTransmitBufferSize);
  // The largest frame the library's transmit and receive calls hand over.
  adapter->MaximumPacketSize = adapter->TransmitBufferPool.BufferSize;
  return NAL_SUCCESS;
}

void _NalElvoSetDefaultLinkSettings(NAL_ADAPTER_HANDLE Handle) {
  NAL_LINK_SETTINGS& settings = AdapterOf(Handle)->LinkSettings;
  settings = {};
  settings.Size = NAL_LINK_RECORD_SIZE;
  settings.AutoNegEnabled = TRUE;
  u32 capabilities = 0;
  NalGetLinkCapabilities(Handle, &capabilities);
  settings.AutoNegAdvertisedSpeedDuplex = capabilities;
  settings.AutoNegAdvertisedFlowControl = 0;
  settings.ForcedSpeedDuplex = 0xFFFF;
  settings.LoopbackMode = 0;
}

// ---- Start, stop, reset, release ----

NAL_STATUS NalElvoStartAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10800, "Entering NalElvoStartAdapter\n");
  if (!FullAccess(Handle) || IsStarted(Handle)) return NAL_SUCCESS;
  NAL_ELVO_ADAPTER* record = NalElvoRecord(Handle);
  if (record->QpTable == nullptr) {
    const NAL_STATUS status = _NalElvoAllocateQueueTables(Handle, 0);
    if (status != NAL_SUCCESS) return status;
  }
  const u32 port = record->Port;
  const u32 base = _NalElvoNicBase(Handle);
  NAL_STATUS status = _NalElvoResetQueueState(Handle);
  if (status == NAL_SUCCESS) status = _NalElvoCreateControlQp(Handle, port);
  if (status == NAL_SUCCESS) status = _NalElvoCreateCq(Handle, port, port);
  if (status == NAL_SUCCESS) status = _NalElvoArmCq(Handle, port, NAL_ELVO_CONTROL_CQ_ENTRIES);
  if (status == NAL_SUCCESS) status = _NalElvoCreateEventQueue(Handle, port);
  if (status == NAL_SUCCESS) status = _NalElvoCreateCq(Handle, base, port);
  if (status == NAL_SUCCESS) status = _NalElvoCreateNicQp(Handle, base);
  if (status != NAL_SUCCESS) return status;
  record->TxQueueCount = 1;
  record->RxQueueCount = 1;
  SetStarted(Handle, true);
  _NalElvoSetupReceiveAddress(Handle);
  NalDebugPrint(kDebugStart,
                "Setting up tx/rx resources and programming HW descriptor ring locations\n");
  _NalElvoPostReceiveBuffers(Handle, 0);
  _NalElvoDrainCompletionEvents(Handle, port);
  _NalElvoArmCq(Handle, base, NAL_ELVO_NIC_CQ_ENTRIES);
  return NAL_SUCCESS;
}

void _NalElvoSetupReceiveAddress(NAL_ADAPTER_HANDLE Handle) {
  const u32 bit = 1u << NalElvoRecord(Handle)->Port;
  auto set = [Handle, bit](u32 index) {
    _NalElvoWriteIndexed(Handle, index, _NalElvoReadIndexed(Handle, index) | bit);
  };
  _NalElvoWriteIndexed(Handle, 0x6000, 0x44);
  set(0x6010);
  // The address goes in only when it could be read: a failed read leaves
  // nothing to program.
  u8 mac[6] = {};
  if (NalReadAdapterMacAddress(Handle, mac) == NAL_SUCCESS) {
    _NalElvoWriteIndexed(Handle, NAL_ELVO_RX_ADDRESS_LOW,
                         u32{mac[2]} << 24 | u32{mac[3]} << 16 | u32{mac[4]} << 8 | mac[5]);
    _NalElvoWriteIndexed(Handle, NAL_ELVO_RX_ADDRESS_HIGH,
                         u32{mac[0]} << 8 | mac[1] | NAL_ELVO_RX_ADDRESS_VALID);
  }
  set(0x6030);
  _NalElvoWriteIndexed(Handle, 0x6000, 0x44);
  _NalElvoWriteIndexed(Handle, 0x6070, 0);
  _NalElvoWriteIndexed(Handle, 0x6078, 0);
  set(0x6010);
  set(0x6020);
  set(0x6028);
  set(0x6018);
  _NalElvoWriteIndexed(Handle, 0x6070, 0);
  _NalElvoWriteIndexed(Handle, 0x6078, 0);
  set(0x6010);
}

NAL_STATUS _NalElvoStopAdapter(NAL_ADAPTER_HANDLE Handle) {
  const u32 p = NalElvoPortBlock(NalElvoRecord(Handle)->Port);
  _NalElvoWriteIndexed(Handle, NAL_ELVO_TX_ENABLE + p, 0);
  _NalElvoWriteIndexed(Handle, NAL_ELVO_RX_ENABLE + p, 0);
  return NAL_SUCCESS;
}

void _NalElvoResetPort(NAL_ADAPTER_HANDLE Handle) {
  NAL_ELVO_ADAPTER* record = NalElvoRecord(Handle);
  const u32 p = NalElvoPortBlock(record->Port);
  u32 value = ReadWindow(Handle, NAL_ELVO_RESET_CONTROL);
  if (record->PhyType == 1) {
    value = 0xB0EE2840;
  } else if (value & 0x100) {
    value &= ~0x330000u;
  } else {
    value &= ~0x110000u;
  }
  WriteWindow(Handle, NAL_ELVO_RESET_CONTROL, value);

  const u32 control = NAL_ELVO_PORT_CONTROL + p;
  _NalElvoWriteIndexed(Handle, control, _NalElvoReadIndexed(Handle, control) | 1);
  _NalElvoWriteIndexed(Handle, control, _NalElvoReadIndexed(Handle, control) & ~1u);

  WriteWindow(Handle, NAL_ELVO_RESET_CONTROL,
              ReadWindow(Handle, NAL_ELVO_RESET_CONTROL) | (record->Port == 1 ? 0x2D : 0x1D));
  NalDelayMilliseconds(1);
  _NalElvoReadIndexed(Handle, NAL_ELVO_LINK_STATUS);
  _NalElvoReadIndexed(Handle, NAL_ELVO_LINK_STATUS + NalElvoPortBlock(1));
}

void _NalElvoInitializeHardware(NAL_ADAPTER_HANDLE Handle) {
  NAL_ELVO_ADAPTER* record = NalElvoRecord(Handle);
  const u32 p = NalElvoPortBlock(record->Port);
  _NalElvoWriteIndexed(Handle, NAL_ELVO_RX_SETUP, 0x10001);
  NalDebugPrint(kDebugInfo, "Reset register val %x\n", ReadWindow(Handle, NAL_ELVO_RESET_CONTROL));
  if (record->PhyType == 1) {
    _NalElvoWriteIndexed(Handle, NAL_ELVO_LANE_SETUP, 0xFF);
    _NalElvoWriteIndexed(Handle, NAL_ELVO_LANE_SETUP + NalElvoPortBlock(1), 0xFF);
  }
  _NalElvoWriteIndexed(Handle, NAL_ELVO_LANE_SETUP2 + p, 0x11110000);
  _NalElvoWriteIndexed(Handle, NAL_ELVO_TX_ENABLE + p, 1);
  _NalElvoWriteIndexed(Handle, NAL_ELVO_PHY_INTERFACE + p, 0x15);
  _NalElvoWriteIndexed(Handle, NAL_ELVO_PORT_SETUP + p, 0xFFFF);
  _NalElvoWriteIndexed(Handle, NAL_ELVO_RX_ENABLE + p, 1);
  _NalElvoWriteIndexed(Handle, NAL_ELVO_PORT_SETUP2 + p, 0x3C1);
  _NalElvoWriteIndexed(Handle, NAL_ELVO_GLOBAL_SETUP, 0x81800000);
  for (u32 index : {0x5008u, 0x5010u, 0x5018u, 0x5020u}) {
    _NalElvoWriteIndexed(Handle, index, 0x1F1F1F1F);
  }
  _NalElvoWriteIndexed(Handle, NAL_ELVO_GLOBAL_SETUP2, 3);
  _NalElvoWriteIndexed(Handle, 0x60C0, 0x28E);
  _NalElvoWriteIndexed(Handle, 0x60B8, 3);
  _NalElvoWriteIndexed(Handle, 0x60C8, 0x20);
}

NAL_STATUS _NalElvoResetAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10800, "Entering _NalElvoResetAdapter\n");
  NalStopAdapter(Handle);
  if (!FullAccess(Handle)) return NAL_SUCCESS;
  NAL_ELVO_ADAPTER* record = NalElvoRecord(Handle);
  const bool was_started = IsStarted(Handle);
  if (was_started) {
    _NalElvoDestroyQueues(Handle);
    SetStarted(Handle, false);
  }
  _NalElvoResetPort(Handle);
  if (record->ResetPending || !was_started) {
    if (_NalElvoReadIndexed(Handle, NAL_ELVO_RESET_STATE) == NAL_ELVO_RESET_STATE_READY) {
      _NalElvoInitializeHardware(Handle);
    }
    _NalElvoResetPhy(Handle);
    record->ResetPending = 0;
  }
  _NalElvoReadIndexed(Handle, NAL_ELVO_LINK_STATUS);
  _NalElvoReadIndexed(Handle, NAL_ELVO_LINK_STATUS + NalElvoPortBlock(1));
  return NalStartAdapter(Handle);
}

NAL_STATUS _NalElvoReleaseAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10400, "Entering _NalElvoReleaseAdapter\n");
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  NAL_ELVO_ADAPTER* record = NalElvoRecord(Handle);
  if (record != nullptr && FullAccess(Handle)) {
    if (IsStarted(Handle)) {
      _NalElvoStopAdapter(Handle);
      _NalElvoDestroyQueues(Handle);
      SetStarted(Handle, false);
      _NalElvoResetPort(Handle);
    } else if (record->QpTable != nullptr || record->CqTable != nullptr ||
               record->EventQueueTable != nullptr) {
      // A start that failed part way: the objects it had created go too.
      _NalElvoDestroyQueues(Handle);
    }
  }
  // A start that failed part-way leaves tables, buffers and DMA blocks
  // behind: whatever exists is freed, started or not.
  if (adapter->PrivateData != nullptr) _NalElvoFreeResources(Handle);
  UnmapWindow(adapter);
  FreeRecord(adapter);
  return NAL_SUCCESS;
}

// ---- Identity and register access ----

u32 _NalElvoGetModuleNumber(NAL_ADAPTER_HANDLE) {
  return NAL_ELVO_MODULE_NUMBER;
}

uintptr_t _NalElvoGetRegisterBaseAddress(NAL_ADAPTER_HANDLE Handle, u64* PhysicalAddress) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (PhysicalAddress != nullptr) *PhysicalAddress = adapter->RegisterPhysicalAddress;
  return adapter->RegisterVirtualAddress;
}

// A 32-bit access must lie wholly inside the 4 KiB window: 4092 is the last
// word.
NAL_STATUS _NalElvoReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  if (Offset > kLastWindowWord) return NAL_INVALID_MAC_REGISTER;
  *Value = NalReadRegister32(WindowAddress(AdapterOf(Handle), Offset));
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  if (Offset > kLastWindowWord) return NAL_INVALID_MAC_REGISTER;
  NalWriteRegister32(WindowAddress(AdapterOf(Handle), Offset), Value);
  return NAL_SUCCESS;
}

namespace {
// The MDIO register always goes through pair 0, every other index through
// the pair of the adapter's port.
u32 PairOf(NAL_ADAPTER_HANDLE Handle, u32 Index) {
  return Index == NAL_ELVO_MDIO ? 0 : NalElvoRecord(Handle)->Port;
}
}  // namespace

NAL_STATUS _NalElvoReadIndexedRegister32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  const u32 pair = PairOf(Handle, Index);
  _NalElvoWriteMacRegister32(Handle, NalElvoPairIndex(pair), Index);
  return _NalElvoReadMacRegister32(Handle, NalElvoPairData(pair), Value);
}

NAL_STATUS _NalElvoWriteIndexedRegister32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Value) {
  const u32 pair = PairOf(Handle, Index);
  _NalElvoWriteMacRegister32(Handle, NalElvoPairIndex(pair), Index);
  return _NalElvoWriteMacRegister32(Handle, NalElvoPairData(pair), Value);
}

u32 _NalElvoReadIndexed(NAL_ADAPTER_HANDLE Handle, u32 Index) {
  u32 value = 0;
  NalReadIndexedRegister32(Handle, Index, &value);
  return value;
}

void _NalElvoWriteIndexed(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Value) {
  NalWriteIndexedRegister32(Handle, Index, Value);
}
