// The virtual function of AmbriZ opened as an adapter: a 16 KB register
// window with two transmit and two receive queues on the physical
// function's ring code, and a handle on its parent for what only the
// physical function owns (link, media, receive addresses, the per-function
// enables).
#include <algorithm>
#include <cstring>

#include "ambri_i_priv.h"
#include "ambri_txrx.h"
#include "ambri_virt.h"
#include "nalapi.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalmodule.h"
#include "nalopen.h"
#include "nalos.h"
#include "nalpci.h"
#include "nalregbits.h"

namespace {

constexpr u32 kQueues = 2;
constexpr u32 kQueueEnable = 1u << 25;
constexpr u32 kVfTxEnable = 0x0C90, kVfRxEnable = 0x0C8C;
constexpr u32 kTctl = 0x0400, kTctlEnable = 0x2;
constexpr u32 kRctl = 0x0100, kRctlVfNeeds = 0x801A;
constexpr u32 kVmolr = 0x5AD0;
// The parent's window onto the function's registers.
constexpr NAL_VF_INDIRECT_WINDOW kIndirectWindow = {0x5B88, 0x5B8C};
constexpr u32 kStatusLinkUp = 0x2;
constexpr u32 kMaxPacketSize = 9216;
constexpr u32 kStatisticsBytes = 672;

// Statistics block entries (the module's numbering).
constexpr u32 kStatGoodReceived = 26, kStatMulticastReceived = 28, kStatGoodTransmitted = 29;
constexpr u32 kStatGoodOctetsReceived = 30, kStatGoodOctetsTransmitted = 31;
constexpr u32 kStatTotalOctetsReceived = 40, kStatTotalOctetsTransmitted = 41;
constexpr u32 kStatTotalReceived = 42, kStatTotalTransmitted = 43;
// The function's counters and their wrap counts.
constexpr u32 kVfRxPackets = 0x0F10, kVfTxPackets = 0x0F14, kVfRxOctets = 0x0F18,
              kVfTxOctets = 0x0F34, kVfRxMulticast = 0x0F3C;

constexpr u32 kDebugOpen = 0x200, kDebugStart = 0x800, kDebugRelease = 0x400;

// The registers of the window the adapter may reach.
constexpr u32 kLegalOffsets[] = {
    0x0000, 0x0004, 0x0008, 0x0C40, 0x0F04, 0x0F10, 0x0F14, 0x0F18, 0x0F34, 0x0F3C,
    0x0F40, 0x0F44, 0x0F48, 0x0F50, 0x1048, 0x1520, 0x1524, 0x1528, 0x152C, 0x1530,
    0x1580, 0x1680, 0x1684, 0x1688, 0x1700, 0x1740, 0x24E8, 0x2828, 0x2830, 0x2928,
    0x2930, 0x30E8, 0x34E8, 0x3828, 0x3838, 0x383C, 0x3928, 0x3938, 0x393C};
constexpr u32 kLegalRanges[][2] = {
    {0x0800, 0x083F}, {0x2800, 0x2818}, {0x2900, 0x2918}, {0x3800, 0x3818}, {0x3900, 0x3918}};

bool IsLegal(u32 Offset) {
  for (const u32 legal : kLegalOffsets)
    if (Offset == legal) return true;
  for (const auto& range : kLegalRanges)
    if (Offset >= range[0] && Offset <= range[1]) return true;
  return false;
}

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

AMBRI_VF_STATE* StateOf(NAL_ADAPTER_HANDLE Handle) {
  NAL_AMBRI_PRIVATE_DATA* data = _NalAmbriGetPrivateData(Handle);
  return data != nullptr ? static_cast<AMBRI_VF_STATE*>(data->ModuleBuffer) : nullptr;
}

NAL_ADAPTER_HANDLE ParentOf(NAL_ADAPTER_HANDLE Handle) {
  AMBRI_VF_STATE* state = StateOf(Handle);
  return state != nullptr ? state->Link.ParentHandle : nullptr;
}

using nalreg::Accumulate;
using nalreg::ClearBits;
using nalreg::Read;
using nalreg::SetBits;
using nalreg::Write;

u32 TxControlRegister(u32 Queue) {
  return NalAmbriTxQueueRegister(Queue, NAL_AMBRI_TXDCTL);
}

u32 RxControlRegister(u32 Queue) {
  return NalAmbriRxQueueRegister(Queue, NAL_AMBRI_RXDCTL);
}

}  // namespace

// ---- Open ----

NAL_STATUS _NalAmbriVirtInitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                          NAL_ADAPTER_HANDLE* Handle, u32 InitFlags) {
  NalDebugPrint(0x10200, "Entering _NalAmbriVirtInitializeAdapter\n");
  if (Handle == nullptr || Device == nullptr) return NAL_INVALID_PARAMETER;
  NalDebugPrint(kDebugOpen, "  InitFlags       = 0x%08X\n", InitFlags);
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(*Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;

  auto* data = static_cast<NAL_AMBRI_PRIVATE_DATA*>(
      NalAllocateMemory(sizeof(NAL_AMBRI_PRIVATE_DATA), __FILE__, __LINE__));
  auto* state =
      static_cast<AMBRI_VF_STATE*>(NalAllocateMemory(sizeof(AMBRI_VF_STATE), __FILE__, __LINE__));
  if (data == nullptr || state == nullptr) {
    if (data != nullptr) NalFreeMemory(data, __FILE__, __LINE__);
    if (state != nullptr) NalFreeMemory(state, __FILE__, __LINE__);
    NalDebugPrint(kDebugOpen, "Failed to allocate memory for adapter interface\n");
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  std::memset(data, 0, sizeof(*data));
  std::memset(state, 0, sizeof(*state));
  state->LastLinkUp = 1;
  data->ModuleBuffer = state;
  adapter->PrivateData = data;
  // From here on a failed open is undone by the release.
  adapter->NalInterface.ReleaseAdapter = _NalAmbriVirtReleaseAdapter;
  adapter->InitFlags = InitFlags;

  if (!_NalAmbriSetMacTypeFromDevice(adapter)) {
    NalDebugPrint(kDebugOpen, "Device appears to not be a supported 1gb device\n");
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  state->Link.VfIndex = _NalAmbriGetVfIndexFromLocation(&Location);
  if (state->Link.VfIndex == NAL_AMBRI_VF_INDEX_NONE) return NAL_INVALID_PCI_SLOT;

  const u64 registers = NalGetDeviceResourceAddress(Device, 0, NAL_RESOURCE_TYPE_MEMORY);
  if (adapter->RegisterVirtualAddress == 0 && registers != 0) {
    adapter->RegisterVirtualAddress = _NalMapWindow(registers, NAL_AMBRI_VF_WINDOW_SIZE);
  }
  adapter->RegisterPhysicalAddress = registers;
  const u64 msix = NalGetDeviceResourceAddress(Device, 1, NAL_RESOURCE_TYPE_MEMORY);
  if (msix != 0 && adapter->MsixVirtualAddress == 0) {
    adapter->MsixVirtualAddress = _NalMapWindow(msix, NAL_AMBRI_VF_WINDOW_SIZE);
    if (adapter->MsixVirtualAddress != 0) {
      adapter->MsixPhysicalAddress = msix;
      adapter->MsixLength = NAL_AMBRI_VF_WINDOW_SIZE;
    }
  }
  if (adapter->RegisterVirtualAddress == 0) {
    NalDebugPrint(kDebugOpen, "Device could not get mapped memory address\n");
    return NAL_INITIALIZATION_BASE_FAILED;
  }

  _NalAmbriVirtInstallInterface(adapter);
  struct ambr_hw* hw = &data->Hw;
  hw->back = adapter;
  hw->hw_addr = reinterpret_cast<u8*>(adapter->RegisterVirtualAddress);
  std::memset(hw->mac.addr, 0, sizeof(hw->mac.addr));
  adapter->ModuleFlag2 = TRUE;  // stopped
  adapter->VirtualFunctionNumber = state->Link.VfIndex;

  ambr_setup_init_funcs(hw, TRUE);
  _NalAmbriReadBusInfo(adapter);
  _NalAmbriGetDefaultLinkSettings(adapter, &adapter->LinkSettings);
  _NalAmbriApplyLinkSettings(&adapter->LinkSettings, hw);

  std::memset(adapter->FamilyFields, 0, sizeof(adapter->FamilyFields));
  data->TxQueueCount = kQueues;
  data->RxQueueCount = kQueues;
  data->TxControls = static_cast<AMBRI_TX_CONTROL*>(
      NalAllocateMemory(kQueues * sizeof(AMBRI_TX_CONTROL), __FILE__, __LINE__));
  data->RxControls = static_cast<AMBRI_RX_CONTROL*>(
      NalAllocateMemory(kQueues * sizeof(AMBRI_RX_CONTROL), __FILE__, __LINE__));
  if (data->TxControls == nullptr || data->RxControls == nullptr) {
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  std::memset(data->TxControls, 0, kQueues * sizeof(AMBRI_TX_CONTROL));
  std::memset(data->RxControls, 0, kQueues * sizeof(AMBRI_RX_CONTROL));

  adapter->MaximumPacketSize = _NalAmbriVirtGetMaximumPacketSize(adapter);
  adapter->IsVirtualFunction = TRUE;

  return _NalVfOpenParent(Location, &state->Link);
}

NAL_STATUS _NalAmbriVirtGetMaximumPacketSize(NAL_ADAPTER_HANDLE) {
  return std::min(NalGetMaximumContiguousAllocationSize(), kMaxPacketSize);
}

// ---- Release ----

NAL_STATUS _NalAmbriVirtReleaseAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10400, "_NalAmbriVirtReleaseAdapter: Begin ");
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  NAL_AMBRI_PRIVATE_DATA* data = _NalAmbriGetPrivateData(Handle);
  AMBRI_VF_STATE* state = StateOf(Handle);
  if (state != nullptr) _NalVfReleaseParent(&state->Link);
  if (data != nullptr && (adapter->InitFlags & NAL_AMBRI_INIT_TXRX) && data->Hw.back != nullptr) {
    NalDebugPrint(kDebugRelease, "Stopping the adapter\n");
    NalStopAdapter(Handle);
    NalDelayMilliseconds(10);
    NalDebugPrint(kDebugRelease, "Resetting the hardware\n");
    ambr_reset_hw(&data->Hw);
    adapter->ModuleFlag1 = FALSE;
  }
  if (data != nullptr) {
    NalDebugPrint(kDebugRelease, "Freeing tx/rx resources\n");
    if (data->TxControls != nullptr) {
      _NalAmbriFreeTransmitResources(Handle);
    }
    if (data->RxControls != nullptr) {
      _NalAmbriFreeReceiveResources(Handle);
    }
    if (data->TxControls != nullptr) NalFreeMemory(data->TxControls, __FILE__, __LINE__);
    if (data->RxControls != nullptr) NalFreeMemory(data->RxControls, __FILE__, __LINE__);
    data->TxControls = nullptr;
    data->RxControls = nullptr;
  }
  NalDebugPrint(kDebugRelease, "Unmapping registerset and flash\n");
  _NalUnmapWindow(adapter->RegisterVirtualAddress, adapter->RegisterPhysicalAddress,
              NAL_AMBRI_VF_WINDOW_SIZE);
  _NalUnmapWindow(adapter->MsixVirtualAddress, adapter->MsixPhysicalAddress, NAL_AMBRI_VF_WINDOW_SIZE);
  if (data != nullptr) {
    if (data->ModuleBuffer != nullptr) NalFreeMemory(data->ModuleBuffer, __FILE__, __LINE__);
    NalFreeMemory(data, __FILE__, __LINE__);
    adapter->PrivateData = nullptr;
  }
  return NAL_SUCCESS;
}

// ---- Registers ----

NAL_STATUS _NalAmbriVirtReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  if (!IsLegal(Offset)) NalDebugPrint(2, "Read of illegal register offset 0x%05x\n", Offset);
  if (Offset >= NAL_AMBRI_VF_WINDOW_SIZE) return NAL_INVALID_MAC_REGISTER;
  *Value = NalReadRegister32(static_cast<u32>(AdapterOf(Handle)->RegisterVirtualAddress + Offset));
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriVirtWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  if (!IsLegal(Offset)) NalDebugPrint(4, "Write of illegal register offset 0x%05x\n", Offset);
  if (Offset >= NAL_AMBRI_VF_WINDOW_SIZE) return NAL_INVALID_MAC_REGISTER;
  NalWriteRegister32(static_cast<u32>(AdapterOf(Handle)->RegisterVirtualAddress + Offset), Value);
  return NAL_SUCCESS;
}

// The function's registers through the parent's indirect window.
NAL_STATUS _NalAmbriVirtWriteRegisterIndirect(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  return _NalVfWriteRegisterIndirect(StateOf(Handle)->Link, kIndirectWindow, Offset, Value);
}

NAL_STATUS _NalAmbriVirtReadRegisterIndirect(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  return _NalVfReadRegisterIndirect(StateOf(Handle)->Link, kIndirectWindow, Offset, Value);
}

BOOLEAN _NalAmbriIsAmbriZOrLater(NAL_DEVICE* Device) {
  struct ambr_hw hw = {};
  hw.device_id = Device->DeviceId;
  return ambr_set_mac_type(&hw) == AMBR_SUCCESS && hw.mac.type >= ambr_AmbriZ;
}

// ---- Start, stop, reset ----

BOOLEAN _NalAmbriVirtInitHardware(NAL_ADAPTER_STRUCTURE* Adapter) {
  NalDebugPrint(0x10800, "Entering _NalAmbriVirtInitHardware\n");
  if (Adapter->ModuleFlag1) {
    NalDebugPrint(kDebugStart, "Initialization skipped because NIC is already initialized.\n");
    return TRUE;
  }
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  NalDebugPrint(kDebugStart, "Reading MAC Address from shared code\n");
  _NalAmbriVirtReadAdapterMacAddress(Adapter, hw->mac.addr);
  ambr_reset_hw(hw);
  NalDelayMilliseconds(5);
  _NalAmbriResetTransmitBuffers(Adapter);
  u32 depth = 0;
  NalPushDebugPrintMask(0x800, 0x40, &depth, TRUE);
  ambr_init_hw(hw);
  NalPopDebugPrintMask(0x800, depth);
  Adapter->ModuleFlag1 = TRUE;
  return TRUE;
}

NAL_STATUS _NalAmbriVirtSetupQueues(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_AMBRI_PRIVATE_DATA* data = _NalAmbriGetPrivateData(Adapter);
  for (u32 q = 0; q < data->TxQueueCount; q++) data->TxControls[q].DescriptorType = 1;
  for (u32 q = 0; q < data->RxQueueCount; q++) data->RxControls[q].DescriptorType = 1;
  _NalAmbriSetupTransmitAndReceiveStructures(Adapter);
  return NAL_SUCCESS;
}

// The split register's buffer size field is set, not ORed into what it
// held: a field left at its old value names a buffer larger than the ring's.
NAL_STATUS _NalAmbriVirtSetupReceiveControl(NAL_ADAPTER_STRUCTURE* Adapter, u32 Queue) {
  NAL_AMBRI_PRIVATE_DATA* data = _NalAmbriGetPrivateData(Adapter);
  const u32 size = std::min(NalGetMaximumContiguousAllocationSize(), 16384u);
  const u32 type = data->RxControls != nullptr && Queue < data->RxQueueCount
                       ? data->RxControls[Queue].DescriptorType
                       : 1;
  const u32 offset = NalAmbriRxQueueRegister(Queue, NAL_AMBRI_SRRCTL);
  u32 srrctl = Read(Adapter, offset);
  srrctl = (srrctl & ~0x7Fu) | ((size >> 10) & 0x7F);
  srrctl &= ~0x3F00u;
  srrctl &= ~0x6000000u;
  srrctl |= type << 25;
  srrctl |= 0x80000000u;
  Write(Adapter, offset, srrctl);
  NalDebugPrint(0x810, "Wrote 0x%08x to the SRRCTL%d\n", srrctl, Queue);
  // The pool's offload register is the PF's: outside the window, refused.
  const u32 vmolr = 0x59010000;
  Write(Adapter, kVmolr + 4 * Queue, vmolr);
  NalDebugPrint(kDebugStart, "Wrote 0x%08x to the VMOLR\n", vmolr);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriVirtStartAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10000, "_NalAmbriVirtStartAdapter: Begin ");
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (!adapter->ModuleFlag2) {
    NalDebugPrint(kDebugStart, "Adapter is already started, exiting _NalAmbriStartAdapter\n");
    return NAL_SUCCESS;
  }
  NalStopAdapter(Handle);
  const u32 flags = adapter->InitFlags;
  const bool init = (flags & 0xFF000000u) != 0 && (flags & 0xFF000000u) != NAL_AMBRI_INIT_TXRX;
  if (init) _NalAmbriVirtInitHardware(adapter);
  if (flags & NAL_AMBRI_INIT_TXRX) {
    NAL_STATUS status = NalAllocateTransmitResources(Handle, 0xFFFFFFFF, 0);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugStart, "_NalAmbriVirtStartAdapter failed to allocate TX resources\n");
      return status;
    }
    status = NalAllocateReceiveResources(Handle, 0xFFFFFFFF, 0);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugStart, "_NalAmbriVirtStartAdapter failed to allocate RX resources\n");
      return status;
    }
    status = _NalAmbriVirtSetupQueues(adapter);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugStart, "_NalAmbriStartAdapter setup TX and RX resources\n");
      return status;
    }
    if (init) {
      NalDebugPrint(kDebugStart,
                    "Setting up tx/rx defaults by writing to several tx and rx registers\n");
      _NalAmbriVirtSetupReceiveControl(adapter, 0);
    }
  }
  adapter->ModuleFlag2 = FALSE;
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriVirtStopAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10000, "_NalAmbriVirtStopAdapter: Begin ");
  _NalVfStopUnits(Handle);
  AdapterOf(Handle)->ModuleFlag2 = TRUE;
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriVirtResetAdapter(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  NalStopAdapter(Handle);
  _NalAmbriGetDefaultLinkSettings(adapter, &adapter->LinkSettings);
  _NalAmbriApplyLinkSettings(&adapter->LinkSettings, _NalAmbriGetHw(Handle));
  adapter->ModuleFlag1 = FALSE;
  return NalStartAdapter(Handle);
}

// ---- Units and queues ----

NAL_STATUS _NalAmbriVirtSetTransmitUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (Enable) {
    NAL_ADAPTER_HANDLE parent = ParentOf(Handle);
    SetBits(parent, kVfTxEnable, 1u << StateOf(Handle)->Link.VfIndex);
    if (!(Read(parent, kTctl) & kTctlEnable)) SetBits(parent, kTctl, kTctlEnable);
    SetBits(Handle, TxControlRegister(0), kQueueEnable);
  } else {
    for (u32 q = 0; q < kQueues; q++) ClearBits(Handle, TxControlRegister(q), kQueueEnable);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriVirtSetReceiveUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (Enable) {
    ClearBits(Handle, RxControlRegister(0), kQueueEnable);
    SetBits(Handle, RxControlRegister(0), kQueueEnable);
    Write(Handle, NalAmbriRxQueueRegister(0, NAL_AMBRI_RDH), 0);
    const u32 count = _NalAmbriGetPrivateData(Handle)->RxControls[0].DescriptorCount;
    Write(Handle, NalAmbriRxQueueRegister(0, NAL_AMBRI_RDT), count != 0 ? count - 1 : 0);
    NAL_ADAPTER_HANDLE parent = ParentOf(Handle);
    SetBits(parent, kVfRxEnable, 1u << StateOf(Handle)->Link.VfIndex);
    const u32 rctl = Read(parent, kRctl);
    if ((rctl & kRctlVfNeeds) != kRctlVfNeeds) Write(parent, kRctl, rctl | kRctlVfNeeds);
  } else {
    for (u32 q = 0; q < kQueues; q++) ClearBits(Handle, RxControlRegister(q), kQueueEnable);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriVirtSetTxDescriptorType(NAL_ADAPTER_HANDLE Handle, u32 Type) {
  _NalVfNoteForcedDescriptorType("Tx", Type);
  NAL_AMBRI_PRIVATE_DATA* data = _NalAmbriGetPrivateData(Handle);
  for (u32 q = 0; q < data->TxQueueCount; q++) {
    if (data->TxControls[q].DescriptorType != 1) {
      NalDebugPrint(kDebugStart, "Setting TX descriptor type %d\n", 1);
      data->TxControls[q].DescriptorType = 1;
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriVirtSetRxDescriptorType(NAL_ADAPTER_HANDLE Handle, u32 Type) {
  _NalVfNoteForcedDescriptorType("Rx", Type);
  NAL_AMBRI_PRIVATE_DATA* data = _NalAmbriGetPrivateData(Handle);
  for (u32 q = 0; q < data->RxQueueCount; q++) {
    AMBRI_RX_CONTROL& rx = data->RxControls[q];
    if (rx.DescriptorType == 1) continue;
    rx.DescriptorType = 1;
    if (rx.RingVirtualAddress != nullptr) _NalAmbriSetupReceiveControl(AdapterOf(Handle), q);
  }
  return NAL_SUCCESS;
}

BOOLEAN _NalAmbriVirtIsQueueEnabled(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit) {
  NAL_AMBRI_PRIVATE_DATA* data = _NalAmbriGetPrivateData(Handle);
  const u32 count = Transmit ? data->TxQueueCount : data->RxQueueCount;
  if (Queue >= count) return FALSE;
  const u32 control = Transmit ? TxControlRegister(Queue) : RxControlRegister(Queue);
  return (Read(Handle, control) & kQueueEnable) != 0;
}

// ---- Addresses, statistics, link ----

NAL_STATUS _NalAmbriVirtReadAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u8* Address) {
  if (Address != nullptr) {
    NalGetReceiveAddress(ParentOf(Handle), StateOf(Handle)->Link.VfIndex, Address, nullptr, nullptr);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriVirtUpdatePacketCounters(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmitted,
                                             BOOLEAN Received) {
  u64* statistics = _NalAmbriGetPrivateData(Handle)->Statistics;
  // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): an open VF has its state
  _NalVfAccumulatePackets(Handle, StateOf(Handle)->Link, kVfTxPackets, kVfRxPackets,
                          statistics[kStatTotalTransmitted], statistics[kStatTotalReceived],
                          Transmitted, Received);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriVirtGetAdapterStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size) {
  u64* statistics = _NalAmbriGetPrivateData(Handle)->Statistics;
  AMBRI_VF_STATE* state = StateOf(Handle);
  _NalAmbriVirtUpdatePacketCounters(Handle, TRUE, TRUE);
  statistics[kStatGoodTransmitted] = statistics[kStatTotalTransmitted];
  statistics[kStatGoodReceived] = statistics[kStatTotalReceived];
  u32* wraps = state->Link.Wraps;
  statistics[kStatGoodOctetsReceived] = Accumulate(
      Handle, kVfRxOctets, statistics[kStatTotalOctetsReceived], wraps[NAL_VF_WRAP_RX_OCTETS]);
  statistics[kStatGoodOctetsTransmitted] = Accumulate(
      Handle, kVfTxOctets, statistics[kStatTotalOctetsTransmitted], wraps[NAL_VF_WRAP_TX_OCTETS]);
  statistics[kStatMulticastReceived] = Read(Handle, kVfRxMulticast);
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  if (Size < kStatisticsBytes) return NAL_NOT_ENOUGH_SPACE;
  std::memcpy(Buffer, statistics, kStatisticsBytes);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriVirtGetLinkState(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State) {
  return NalGetLinkState(ParentOf(Handle), State);
}

NAL_STATUS _NalAmbriVirtGetLinkCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities) {
  return NalGetLinkCapabilities(ParentOf(Handle), Capabilities);
}

u32 _NalAmbriVirtGetMediaType(NAL_ADAPTER_HANDLE Handle) {
  return NalGetMediaType(ParentOf(Handle));
}

NAL_STATUS _NalAmbriVirtResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS*,
                                  NAL_LINK_STATE* State) {
  if (State != nullptr) NalGetLinkState(Handle, State);
  return NAL_SUCCESS;
}

// The link last seen is the adapter's own: one function's check does not
// consume another's change.
BOOLEAN _NalAmbriVirtHasLinkStatusChanged(NAL_ADAPTER_HANDLE Handle) {
  AMBRI_VF_STATE* state = StateOf(Handle);
  const u8 up = (Read(Handle, AMBR_STATUS) & kStatusLinkUp) != 0 ? 1 : 0;
  const BOOLEAN changed = up != state->LastLinkUp ? TRUE : FALSE;
  state->LastLinkUp = up;
  return changed;
}

NAL_STATUS _NalAmbriVirtInitOffloadCapabilities(NAL_ADAPTER_HANDLE Handle) {
  AdapterOf(Handle)->OffloadMode.Supported = 0x2055;
  return NAL_SUCCESS;
}

// ---- Mailbox (the function's side, mailbox 0) ----

namespace {

// Polls: 500 for the acknowledgement, 5 ms apart; 501 for an answer.
constexpr NAL_VF_MAILBOX kMailbox =
    NalVfMailboxOf<ambr_hw, _NalAmbriGetHw, ambr_write_mbx, ambr_read_mbx, ambr_check_for_ack,
                   ambr_check_for_msg, AMBR_SUCCESS>(500, 5, 501);

}  // namespace

NAL_STATUS _NalAmbriVirtSendMailboxMessage(NAL_ADAPTER_HANDLE Handle, NAL_MAILBOX_MESSAGE* Message) {
  return _NalVfSendMailboxMessage(Handle, kMailbox, Message);
}

NAL_STATUS _NalAmbriVirtReceiveMailboxMessage(NAL_ADAPTER_HANDLE Handle,
                                              NAL_MAILBOX_MESSAGE* Message) {
  return _NalVfReceiveMailboxMessage(Handle, kMailbox, Message);
}

// ---- Operations table ----

namespace {

NAL_STATUS NoInterrupts(NAL_ADAPTER_HANDLE, BOOLEAN) {
  return NAL_SUCCESS;
}
u32 MsixSpaceSize(NAL_ADAPTER_HANDLE) {
  return NAL_AMBRI_VF_WINDOW_SIZE;
}
u32 MsixVectorMask(NAL_ADAPTER_HANDLE) {
  return 7;
}
u32 ModuleNumber(NAL_ADAPTER_HANDLE) {
  return NAL_AMBRI_MODULE_NUMBER;
}

}  // namespace

void _NalAmbriVirtInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_ADAPTER_INTERFACE& ops = Adapter->NalInterface;
  ops.InitializeAdapter = reinterpret_cast<NAL_ANY_FUNC>(_NalAmbriVirtInitializeAdapter);
  ops.ReleaseAdapter = _NalAmbriVirtReleaseAdapter;
  ops.StartAdapter = _NalAmbriVirtStartAdapter;
  ops.StopAdapter = _NalAmbriVirtStopAdapter;
  ops.ResetAdapter = _NalAmbriVirtResetAdapter;
  ops.GetRegisterBaseAddress = _NalAmbriGetRegisterBaseAddress;
  ops.ReadMacRegister32 = _NalAmbriVirtReadMacRegister32;
  ops.WriteMacRegister32 = _NalAmbriVirtWriteMacRegister32;
  ops.ReadMsixRegister32 = _NalGenericReadMsixRegister32;
  ops.WriteMsixRegister32 = _NalGenericWriteMsixRegister32;
  ops.GetMsixRegisterSpaceSize = MsixSpaceSize;
  // The physical function's ring code, with the function's own units,
  // queue checks and descriptor types.
  _NalAmbriInstallTransmitReceive(ops);
  ops.FreeReceiveResourcesPerQueue = nullptr;
  ops.DisableRxQueue = nullptr;
  ops.SetTransmitUnit = _NalAmbriVirtSetTransmitUnit;
  ops.SetReceiveUnit = _NalAmbriVirtSetReceiveUnit;
  ops.SetInterrupts = NoInterrupts;
  ops.SetRxDescriptorType = _NalAmbriVirtSetRxDescriptorType;
  ops.SetTxDescriptorType = _NalAmbriVirtSetTxDescriptorType;
  ops.IsQueueEnabled = _NalAmbriVirtIsQueueEnabled;
  ops.ResetLink = _NalAmbriVirtResetLink;
  ops.GetLinkState = _NalAmbriVirtGetLinkState;
  ops.GetLinkCapabilities = _NalAmbriVirtGetLinkCapabilities;
  ops.HasLinkStatusChanged = _NalAmbriVirtHasLinkStatusChanged;
  ops.GetLinkSettings = _NalAmbriGetLinkSettings;
  ops.ReadAdapterMacAddress = _NalAmbriVirtReadAdapterMacAddress;
  ops.GetAdapterStatistics = _NalAmbriVirtGetAdapterStatistics;
  ops.UpdatePacketCounters = _NalAmbriVirtUpdatePacketCounters;
  ops.ClearAdapterStatistics = _NalAmbriClearAdapterStatistics;
  ops.GetMediaType = _NalAmbriVirtGetMediaType;
  ops.GetMaximumPacketSize = _NalAmbriVirtGetMaximumPacketSize;
  ops.UpdateOffloadModeCapabilities = _NalAmbriVirtInitOffloadCapabilities;
  ops.GetExtendedInterruptMask = MsixVectorMask;
  ops.SendMessageToVirtualDevice = _NalAmbriVirtSendMailboxMessage;
  ops.ReceiveMessageFromVirtualDevice = _NalAmbriVirtReceiveMailboxMessage;
  ops.GetModuleNumber = ModuleNumber;
  ops.GetMsixCapability = nullptr;
  ops.GetMsiCapability = nullptr;
  ops.IsVlanIdEnabled = nullptr;
  ops.EnableVlanFiltering = nullptr;
}
