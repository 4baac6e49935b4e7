// Public operations beyond the common shape: lifecycle and reset hooks,
// identity, register and PHY access with their debug lines, link reset,
// LEDs, interrupt capabilities, adapter bookkeeping and OS hooks.
#include <atomic>
#include <cstring>

#include "device_ops_i.h"
#include "nalapi.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalmodule.h"
#include "nalnetdrv.h"
#include "nalos.h"
#include "nalpci.h"

namespace {

constexpr NAL_DEBUG_MASK kLifecycleMask = 0x10800;
constexpr NAL_DEBUG_MASK kMacReadMask = NAL_DEBUG_MAC_READ;
constexpr NAL_DEBUG_MASK kMacWriteMask = NAL_DEBUG_MAC_WRITE;
constexpr NAL_DEBUG_MASK kPhyReadMask = 0x80;
constexpr NAL_DEBUG_MASK kPhyWriteMask = 0x100;
constexpr NAL_DEBUG_MASK kDmaMask = 0x00200000;

}  // namespace

void _NalRunEventCallback(NAL_ADAPTER_STRUCTURE* Adapter, u32 Event) {
  const NAL_EVENT_CALLBACK& Entry = Adapter->EventCallbacks[Event];
  if (Entry.Callback == nullptr) {
    return;
  }
  NalDebugPrint(kLifecycleMask, Event == NAL_EVENT_RESET
                                    ? "Calling user-registered reset event callback.\n"
                                    : "Calling user-registered start event callback.\n");
  Entry.Callback(Entry.Context);
}

// ---- Lifecycle ----

NAL_STATUS NalStartAdapter(NAL_ADAPTER_HANDLE Handle) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).StartAdapter;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  const NAL_STATUS Status = Slot(Handle);
  if (Status == NAL_SUCCESS) {
    _NalRunEventCallback(_NalHandleToStructurePtr(Handle), NAL_EVENT_START);
  }
  return Status;
}

namespace {

// The reset of NalResetAdapter and NalResetAdapterEx: the slot call, the
// reset callback on success and the reset delay whatever the outcome.
template <typename Call>
NAL_STATUS ResetWithHooks(const char* Name, NAL_ADAPTER_HANDLE Handle, Call CallSlot) {
  NalDebugPrint(kLifecycleMask, "Entering %s\n", Name);
  NAL_STATUS Status = NAL_INVALID_ADAPTER_HANDLE;
  if (NAL_HANDLE_VALID(Handle)) {
    NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
    Status = CallSlot(Adapter->NalInterface);
    if (Status == NAL_SUCCESS) {
      _NalRunEventCallback(Adapter, NAL_EVENT_RESET);
    }
    if (Adapter->ResetDelayMs != 0) {
      NalDelayMilliseconds(Adapter->ResetDelayMs);
    }
  }
  NalDebugPrint(kLifecycleMask, "%s completed\n", Name);
  return Status;
}

}  // namespace

NAL_STATUS NalResetAdapter(NAL_ADAPTER_HANDLE Handle) {
  return ResetWithHooks("NalResetAdapter", Handle, [Handle](NAL_ADAPTER_INTERFACE& Slots) {
    return Slots.ResetAdapter != nullptr ? Slots.ResetAdapter(Handle) : NAL_NOT_IMPLEMENTED;
  });
}

NAL_STATUS NalResetAdapterEx(NAL_ADAPTER_HANDLE Handle, u32 ResetKind) {
  return ResetWithHooks("NalResetAdapterEx", Handle, [=](NAL_ADAPTER_INTERFACE& Slots) {
    return Slots.ResetAdapterEx != nullptr ? Slots.ResetAdapterEx(Handle, ResetKind)
                                           : NAL_NOT_IMPLEMENTED;
  });
}

NAL_STATUS NalResetPhy(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kLifecycleMask, "Entering NalResetPhy\n");
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  const auto Slot = Adapter->NalInterface.ResetPhy;
  const NAL_STATUS Status = Slot != nullptr ? Slot(Handle) : NAL_NOT_IMPLEMENTED;
  if (Status != NAL_SUCCESS) {
    return Status;
  }
  if (Adapter->ResetDelayMs != 0) {
    NalDelayMilliseconds(Adapter->ResetDelayMs);
  }
  NalDebugPrint(kLifecycleMask, "NalResetPhy completed\n");
  return NAL_SUCCESS;
}

namespace {

NAL_STATUS SetUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable, bool Transmit) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  const auto Slot =
      Transmit ? Adapter->NalInterface.SetTransmitUnit : Adapter->NalInterface.SetReceiveUnit;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  const NAL_STATUS Status = Slot(Handle, Enable);
  if (Status == NAL_SUCCESS) {
    _NalRunEventCallback(Adapter, Transmit ? NAL_EVENT_TRANSMIT_UNIT : NAL_EVENT_RECEIVE_UNIT);
  }
  return Status;
}

}  // namespace

NAL_STATUS NalSetTransmitUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return SetUnit(Handle, Enable, true);
}

NAL_STATUS NalSetReceiveUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return SetUnit(Handle, Enable, false);
}

// ---- Identity ----

NAL_MAC_TYPE NalGetMacType(NAL_ADAPTER_HANDLE Handle) {
  return NAL_HANDLE_VALID(Handle) ? _NalHandleToStructurePtr(Handle)->MacType : 0;
}

NAL_STATUS NalGetPciIds(NAL_ADAPTER_HANDLE Handle, NAL_PCI_IDS* PciIds) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (PciIds == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  PciIds->VendorId = Adapter->VendorId;
  PciIds->DeviceId = Adapter->DeviceId;
  PciIds->SubsystemVendorId = Adapter->SubsystemVendorId;
  PciIds->SubsystemId = Adapter->SubsystemId;
  PciIds->RevisionId = Adapter->RevisionId;
  return NAL_SUCCESS;
}

NAL_STATUS NalGetAdapterDeviceInformation(NAL_ADAPTER_HANDLE Handle,
                                          NAL_DEVICE_LOCATION* Location) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Location == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  *Location = _NalHandleToStructurePtr(Handle)->DeviceLocation;
  return NAL_SUCCESS;
}

NAL_STATUS NalGetPciIdsFromDevice(NAL_DEVICE* Device, NAL_PCI_IDS* PciIds) {
  if (Device == nullptr || PciIds == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  PciIds->VendorId = Device->VendorId;
  PciIds->DeviceId = Device->DeviceId;
  PciIds->SubsystemVendorId = Device->SubsystemVendorId;
  PciIds->SubsystemId = Device->SubsystemId;
  PciIds->RevisionId = Device->Revision;
  return NAL_SUCCESS;
}

BOOLEAN NalIsPciDeviceSupported(PCI_DEVICE* PciDevice) {
  if (PciDevice == nullptr) {
    return FALSE;
  }
  auto* Location = static_cast<NAL_DEVICE_LOCATION*>(
      NalAllocateMemory(sizeof(NAL_DEVICE_LOCATION), __FILE__, __LINE__));
  if (Location == nullptr) {
    return FALSE;
  }
  BOOLEAN Supported = FALSE;
  if (NalGetDeviceLocationFromPciDevice(PciDevice, Location) == NAL_SUCCESS) {
    Supported = NalIsDeviceSupported(Location);
  }
  NalFreeMemory(Location, __FILE__, __LINE__);
  return Supported;
}

BOOLEAN NalIsDeviceIdInFixedSet(PCI_DEVICE* PciDevice) {
  if (PciDevice == nullptr) {
    return FALSE;
  }
  const u16 DeviceId = PciDevice->Words[1];  // configuration offset 2
  for (u16 Id : nalids::kFixedSetDeviceIds) {
    if (Id == DeviceId) {
      return TRUE;
    }
  }
  return FALSE;
}

NAL_STATUS NalApplyPciIdsToPciDevice(PCI_DEVICE* PciDevice, NAL_PCI_IDS* PciIds) {
  if (PciDevice == nullptr || PciIds == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Put16 = [PciDevice](u32 Offset, u16 Value) {
    if (Value != 0xFFFF) {
      PciDevice->Bytes[Offset] = static_cast<u8>(Value);
      PciDevice->Bytes[Offset + 1] = static_cast<u8>(Value >> 8);
    }
  };
  Put16(0x00, PciIds->VendorId);
  Put16(0x02, PciIds->DeviceId);
  if (PciIds->RevisionId != 0xFF) {
    PciDevice->Bytes[0x08] = PciIds->RevisionId;
  }
  Put16(0x2C, PciIds->SubsystemVendorId);
  Put16(0x2E, PciIds->SubsystemId);
  return NAL_SUCCESS;
}

BOOLEAN NalIsSideBandAccessSupported(NAL_ADAPTER_HANDLE Handle) {
  return NAL_HANDLE_VALID(Handle) ? _NalHandleToStructurePtr(Handle)->SideBandAccessSupported
                                  : FALSE;
}

u32 NalGetExternalPhyNvmType(NAL_ADAPTER_HANDLE Handle) {
  return NAL_HANDLE_VALID(Handle) ? _NalHandleToStructurePtr(Handle)->ExternalPhyNvmType : 0;
}

// ---- MAC registers ----

NAL_STATUS NalReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (!NAL_HANDLE_VALID(Handle) || Value == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).ReadMacRegister32;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  const NAL_STATUS Status = Slot(Handle, Offset, Value);
  if (Status == NAL_SUCCESS) {
    NAL_DEBUG_MAC_READ32(Offset, *Value);
  }
  return Status;
}

NAL_STATUS NalReadMacRegister16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  if (!NAL_HANDLE_VALID(Handle) || Value == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).ReadMacRegister16;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  const NAL_STATUS Status = Slot(Handle, Offset, Value);
  if (Status == NAL_SUCCESS) {
    NalDebugPrint(kMacReadMask, "Read MAC Register (16-bit) offset 0x%08x = 0x%04x\n", Offset,
                  *Value);
  }
  return Status;
}

NAL_STATUS NalReadMacRegister8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  if (!NAL_HANDLE_VALID(Handle) || Value == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).ReadMacRegister8;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  const NAL_STATUS Status = Slot(Handle, Offset, Value);
  if (Status == NAL_SUCCESS) {
    NalDebugPrint(kMacReadMask, "Read MAC Register (8-bit) offset 0x%08x = 0x%02x\n", Offset,
                  *Value);
  }
  return Status;
}

NAL_STATUS NalWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).WriteMacRegister32;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  const NAL_STATUS Status = Slot(Handle, Offset, Value);
  if (Status == NAL_SUCCESS) {
    NAL_DEBUG_MAC_WRITE32(Offset, Value);
  }
  return Status;
}

NAL_STATUS NalWriteMacRegister16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).WriteMacRegister16;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  const NAL_STATUS Status = Slot(Handle, Offset, Value);
  if (Status == NAL_SUCCESS) {
    NalDebugPrint(kMacWriteMask, "Write MAC Register (16-bit) offset 0x%08x = 0x%04x\n", Offset,
                  Value);
  }
  return Status;
}

NAL_STATUS NalWriteMacRegister8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).WriteMacRegister8;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  const NAL_STATUS Status = Slot(Handle, Offset, Value);
  if (Status == NAL_SUCCESS) {
    NalDebugPrint(kMacWriteMask, "Write MAC Register (8-bit) offset 0x%08x = 0x%02x\n", Offset,
                  Value);
  }
  return Status;
}

void NalGetIoBaseAddressFromDevice(NAL_ADAPTER_HANDLE Handle, NAL_DEVICE* Device, u32* IoBase) {
  (void)Handle;
  if (Device == nullptr || IoBase == nullptr) {
    return;
  }
  *IoBase = static_cast<u16>(NalGetDeviceResourceAddress(Device, 0, NAL_RESOURCE_TYPE_IO));
}

// ---- PHY registers ----

NAL_STATUS NalReadPhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Value == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).ReadPhyRegister16;
  const NAL_STATUS Status = Slot != nullptr ? Slot(Handle, Register, Value) : NAL_NOT_IMPLEMENTED;
  if (Status == NAL_SUCCESS) {
    NalDebugPrint(kPhyReadMask, "Read PHY Register offset 0x%08x = 0x%04x\n", Register, *Value);
  } else {
    NalDebugPrint(kPhyReadMask, "FAILED to read PHY Register offset 0x%08x\n", Register);
  }
  return Status;
}

NAL_STATUS NalReadPhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register, u16* Value) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Value == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).ReadPhyRegister16Ex;
  const NAL_STATUS Status =
      Slot != nullptr ? Slot(Handle, Page, Register, Value) : NAL_NOT_IMPLEMENTED;
  if (Status == NAL_SUCCESS) {
    NalDebugPrint(kPhyReadMask, "Read PHY Register page 0x%04x, offset 0x%08x = 0x%04x\n", Page,
                  Register, *Value);
  } else {
    NalDebugPrint(kPhyReadMask, "FAILED to read PHY Register page 0x%04x, offset 0x%08x\n", Page,
                  Register);
  }
  return Status;
}

NAL_STATUS NalWritePhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).WritePhyRegister16;
  const NAL_STATUS Status = Slot != nullptr ? Slot(Handle, Register, Value) : NAL_NOT_IMPLEMENTED;
  if (Status == NAL_SUCCESS) {
    NalDebugPrint(kPhyWriteMask, "Write PHY Register offset 0x%08x = 0x%04x\n", Register, Value);
  } else {
    NalDebugPrint(kPhyWriteMask, "FAILED to Write PHY Register offset 0x%08x\n", Register);
  }
  return Status;
}

NAL_STATUS NalWritePhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register, u16 Value) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).WritePhyRegister16Ex;
  const NAL_STATUS Status =
      Slot != nullptr ? Slot(Handle, Page, Register, Value) : NAL_NOT_IMPLEMENTED;
  if (Status == NAL_SUCCESS) {
    NalDebugPrint(kPhyWriteMask, "Write PHY Register page 0x%04x, offset 0x%08x = 0x%04x\n", Page,
                  Register, Value);
  } else {
    NalDebugPrint(kPhyWriteMask, "FAILED to Write PHY Register page 0x%04x, offset 0x%08x\n", Page,
                  Register);
  }
  return Status;
}

NAL_STATUS NalReadMphyRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Value == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).ReadMphyRegister;
  const NAL_STATUS Status = Slot != nullptr ? Slot(Handle, Offset, Value) : NAL_NOT_IMPLEMENTED;
  if (Status == NAL_SUCCESS) {
    NalDebugPrint(kPhyReadMask, "Read mPHY Register offset 0x%08x = 0x%04x\n", Offset, *Value);
  } else {
    NalDebugPrint(kPhyReadMask, "FAILED to read mPHY Register offset 0x%08x\n", Offset);
  }
  return Status;
}

NAL_STATUS NalWriteMphyRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value, u8 Flag) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).WriteMphyRegister;
  const NAL_STATUS Status =
      Slot != nullptr ? Slot(Handle, Offset, Value, Flag) : NAL_NOT_IMPLEMENTED;
  if (Status == NAL_SUCCESS) {
    NalDebugPrint(kPhyWriteMask, "Write mPHY Register offset 0x%08x = 0x%04x\n", Offset, Value);
  } else {
    NalDebugPrint(kPhyWriteMask, "FAILED to Write mPHY Register offset 0x%08x\n", Offset);
  }
  return Status;
}

NAL_STATUS NalGetPhyIdHighWord(NAL_ADAPTER_HANDLE Handle, u16* High) {
  if (!NAL_HANDLE_VALID(Handle) || High == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  u32 PhyId = 0;
  if (NalGetPhyId(Handle, &PhyId) != NAL_SUCCESS) {
    PhyId = 0;
  }
  *High = static_cast<u16>(PhyId >> 16);
  return NAL_SUCCESS;
}

// ---- Link ----

NAL_STATUS NalResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings,
                        NAL_LINK_STATE* State) {
  NalDebugPrint(0x11000, "Entering NalResetLink\n");
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  const auto Slot = Adapter->NalInterface.ResetLink;
  const NAL_STATUS Status = Slot != nullptr ? Slot(Handle, Settings, State) : NAL_NOT_IMPLEMENTED;
  if (Adapter->ResetDelayMs != 0) {
    NalDebugPrint(0x1000, "Delaying %d milliseconds requested by NalSetResetDelay\n",
                  static_cast<int>(Adapter->ResetDelayMs));
    NalDelayMilliseconds(Adapter->ResetDelayMs);
  }
  return Status;
}

// ---- LEDs and interrupt capabilities ----

NAL_STATUS NalBlinkAdapterLeds(NAL_ADAPTER_HANDLE Handle, u32 Seconds, u32 IntervalMs) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).BlinkAdapterLeds;
  if (Slot != nullptr) {
    return Slot(Handle, Seconds, IntervalMs);
  }
  // Generic blink: off and on in turn, one interval each, then off.
  NAL_STATUS Status = NAL_NOT_IMPLEMENTED;
  if (Seconds > 0 && IntervalMs > 0) {
    const u64 TotalMs = static_cast<u64>(Seconds) * 1000;
    for (u64 Step = 0; Step * IntervalMs < TotalMs; Step++) {
      NalSetLed(Handle, (Step & 1) != 0 ? TRUE : FALSE);
      NalDelayMilliseconds(IntervalMs);
    }
    Status = NAL_SUCCESS;
  }
  NalSetLed(Handle, FALSE);
  return Status;
}

NAL_STATUS NalGetMsixCapability(NAL_ADAPTER_HANDLE Handle, u32* VectorMask, u64* TableBarAddress,
                                u32* TableOffset, u32* CapabilityOffset, BOOLEAN* Present) {
  if (VectorMask == nullptr || TableBarAddress == nullptr || TableOffset == nullptr ||
      CapabilityOffset == nullptr || Present == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).GetMsixCapability;
  if (Slot == nullptr) {
    *VectorMask = 0;
    *TableBarAddress = 0;
    *TableOffset = 0;
    *CapabilityOffset = 0;
    *Present = FALSE;
    return NAL_NOT_IMPLEMENTED;
  }
  return Slot(Handle, VectorMask, TableBarAddress, TableOffset, CapabilityOffset, Present);
}

NAL_STATUS NalGetMsiCapability(NAL_ADAPTER_HANDLE Handle, u32* CapabilityOffset, BOOLEAN* Present) {
  if (CapabilityOffset == nullptr || Present == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).GetMsiCapability;
  if (Slot == nullptr) {
    *CapabilityOffset = 0;
    *Present = FALSE;
    return NAL_NOT_IMPLEMENTED;
  }
  return Slot(Handle, CapabilityOffset, Present);
}

NAL_STATUS NalGetHardwareInfoRecord(NAL_ADAPTER_HANDLE Handle, u8* Record) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_PARAMETER;
  }
  if (Record == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  std::memset(Record, 0, NAL_HARDWARE_INFO_RECORD_SIZE);
  const auto Slot = NalSlots(Handle).GetHardwareInfoRecord;
  return Slot != nullptr ? Slot(Handle, Record) : NAL_NOT_IMPLEMENTED;
}

// ---- Adapter bookkeeping ----

u32 NalGetLanPortNumber(NAL_ADAPTER_HANDLE Handle) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return 0;
  }
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  const auto Slot = Adapter->NalInterface.GetLanPortNumber;
  if (Slot != nullptr) {
    return Slot(Handle);
  }
  return NalPciLocationFunction(Adapter->DeviceLocation.Pci.Location);
}

NAL_STATUS NalGetAdapterInitFlags(NAL_ADAPTER_HANDLE Handle, NAL_INIT_FLAGS* InitFlags) {
  if (InitFlags == nullptr || !NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_PARAMETER;
  }
  *InitFlags = _NalHandleToStructurePtr(Handle)->InitFlags;
  return NAL_SUCCESS;
}

void* NalGetHwStructurePtr(NAL_ADAPTER_HANDLE Handle) {
  return NAL_HANDLE_VALID(Handle) ? _NalHandleToStructurePtr(Handle)->PrivateData : nullptr;
}

NAL_STATUS NalSetResetDelay(NAL_ADAPTER_HANDLE Handle, u32 Milliseconds) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_PARAMETER;
  }
  _NalHandleToStructurePtr(Handle)->ResetDelayMs = Milliseconds;
  return NAL_SUCCESS;
}

NAL_STATUS NalRegisterAdapterCallback(NAL_ADAPTER_HANDLE Handle, NAL_EVENT_CALLBACK_FUNC Callback,
                                      u32 Index, void* Context) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Callback == nullptr || Index >= NAL_EVENT_COUNT) {
    return NAL_INVALID_PARAMETER;
  }
  NAL_EVENT_CALLBACK& Entry = _NalHandleToStructurePtr(Handle)->EventCallbacks[Index];
  Entry.Callback = Callback;
  Entry.Context = Context;
  return NAL_SUCCESS;
}

NAL_STATUS NalUnregisterAdapterCallback(NAL_ADAPTER_HANDLE Handle, u32 Index) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Index >= NAL_EVENT_COUNT) {
    return NAL_INVALID_PARAMETER;
  }
  _NalHandleToStructurePtr(Handle)->EventCallbacks[Index] = NAL_EVENT_CALLBACK{};
  return NAL_SUCCESS;
}

NAL_STATUS NalSetAdapterRecord(NAL_ADAPTER_HANDLE Handle, u8* Record) {
  if (!NAL_HANDLE_VALID(Handle) || Record == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  std::memcpy(_NalHandleToStructurePtr(Handle)->AdapterRecord, Record, NAL_ADAPTER_RECORD_SIZE);
  return NAL_SUCCESS;
}

NAL_STATUS NalGetAdapterRecord(NAL_ADAPTER_HANDLE Handle, u8* Record) {
  if (!NAL_HANDLE_VALID(Handle) || Record == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  std::memcpy(Record, _NalHandleToStructurePtr(Handle)->AdapterRecord, NAL_ADAPTER_RECORD_SIZE);
  return NAL_SUCCESS;
}

// ---- OS hooks ----

NAL_STATUS NalInitializeInterrupts(NAL_ADAPTER_HANDLE Handle) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_PARAMETER;
  }
  return _NalInitializeInterruptsOs(_NalHandleToStructurePtr(Handle));
}

NAL_STATUS NalUninitializeInterrupts(NAL_ADAPTER_HANDLE Handle) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_PARAMETER;
  }
  return _NalUninitializeInterruptsOs(_NalHandleToStructurePtr(Handle));
}

BOOLEAN NalHasInterruptOccurred(NAL_ADAPTER_HANDLE Handle) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return FALSE;
  }
  return _NalHasInterruptOccurredOs(_NalHandleToStructurePtr(Handle));
}

BOOLEAN NalIsDriverlessMode() {
  return _NalIsDriverlessModeOs();
}

NAL_STATUS NalEnablePciDevice(NAL_DEVICE_LOCATION* Location, BOOLEAN EnableIoSpace) {
  if (Location == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  u32 CommandStatus = 0;
  NAL_STATUS Status = NalReadPciConfig32(*Location, 1, &CommandStatus);
  if (Status != NAL_SUCCESS) {
    return Status;
  }
  const u16 Command = static_cast<u16>(CommandStatus);
  u16 NewCommand = Command | 0x2 | 0x4;
  if (EnableIoSpace) {
    NewCommand |= 0x1;
  }
  if (NewCommand != Command) {
    NalDebugPrint(0x00400200, "Updating PCI command register to %04X.\n", NewCommand);
    // Only the command register is written: the status register beside it
    // holds write-1-to-clear bits that writing the dword back would clear.
    Status = NalWritePciConfig16(*Location, 0x4, NewCommand);
  }
  return Status;
}

namespace {
// The line of the last allocation that was logged; adapters started on
// several threads allocate at once.
std::atomic<u32> Global_LastDmaAllocationLine{0};
}  // namespace

void* NalAllocateDeviceDmaMemory(NAL_ADAPTER_HANDLE Handle, u32 Size, u32 Alignment,
                                 u64* PhysicalAddress, const char* File, u32 Line) {
  if (Handle == nullptr) {
    return nullptr;
  }
  u64 LocalPhysical = 0;
  if (PhysicalAddress == nullptr) {
    PhysicalAddress = &LocalPhysical;
  }
  if (Global_LastDmaAllocationLine.exchange(Line, std::memory_order_relaxed) != Line) {
    NalDebugPrint(kDmaMask, "Device DMA memory allocation called from file %s line %d\n", File,
                  static_cast<int>(Line));
  }
  // Callers pass alignments such as 255 meaning "256": the allocator below
  // takes powers of two only, so round up to the next one.
  if (Alignment != 0 && (Alignment & (Alignment - 1)) != 0) {
    u32 Rounded = 1;
    while (Rounded < Alignment && Rounded < 0x80000000u) Rounded <<= 1;
    Alignment = Rounded;
  }
  void* Virtual = _NalAllocateDeviceDmaMemoryOs(_NalHandleToStructurePtr(Handle), Size, Alignment,
                                                PhysicalAddress);
  if (Virtual == nullptr) {
    NalDebugPrint(kDmaMask, "Allocation failed\n");
    return nullptr;
  }
  NalDebugPrint(kDmaMask, "Physical: 0x%08x'%08x, Virtual: 0x%p, bytes: %d, Alignment: %d\n",
                static_cast<u32>(*PhysicalAddress >> 32), static_cast<u32>(*PhysicalAddress),
                Virtual, static_cast<int>(Size), static_cast<int>(Alignment));
  return Virtual;
}

void NalFreeDeviceDmaMemory(NAL_ADAPTER_HANDLE Handle, void* Address, const char* File, u32 Line) {
  if (Handle == nullptr || Address == nullptr) {
    return;
  }
  NalDebugPrint(kDmaMask, "File %s, Line %d, Freeing virtual address %p\n", File,
                static_cast<int>(Line), Address);
  _NalFreeDeviceDmaMemoryOs(_NalHandleToStructurePtr(Handle), Address);
}
