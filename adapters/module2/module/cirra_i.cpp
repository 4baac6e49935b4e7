// The Cirra module's open: the device check and MAC type, the initializer
// (record, register set, I/O ports, flash, PCI-X and configuration dword
// 0x39, operations table, link defaults), start, stop, reset and release,
// the rings start-up builds, and the register, unit and interrupt
// primitives.
#include "cirra_i.h"

#include <algorithm>

#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalflash.h"
#include "nalmodule.h"
#include "nalos.h"
#include "nalregbits.h"
#include "nalpci.h"

namespace {

constexpr u32 kFunctionEntryOpen = 0x10200;
constexpr u32 kDebugOpen = 0x200;
constexpr u32 kDebugRelease = 0x400;
constexpr u32 kDebugStart = 0x800;
constexpr u32 kDebugRings = 0x200000;
constexpr u32 kLastRegister = NAL_CIRRA_REGISTER_SET_SIZE - sizeof(u32);
// The flash probe's window: the parallel id command is written at 0x5555,
// so the window reaches at least one byte past it, in whole pages.
constexpr u32 kFlashProbeLength = (0x5556 + 0xFFF) & ~0xFFFu;
constexpr u32 kFlashSizeLimit = 0x10000;
constexpr u32 kPciDword39Bits = 0x2E0000;

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

bool TxRx(NAL_ADAPTER_HANDLE Handle) {
  return (AdapterOf(Handle)->InitFlags & NAL_CIRRA_INIT_TXRX) != 0;
}

// The register set lies below 4 GiB (the driver maps it there).
u32 RegisterAddress(NAL_ADAPTER_STRUCTURE* Adapter, u32 Offset) {
  return static_cast<u32>(Adapter->RegisterVirtualAddress + Offset);
}

u32 BufferSize() {
  return std::min<u32>(NalGetMaximumContiguousAllocationSize(), NAL_CIRRA_MAX_BUFFER_SIZE);
}

u32 RingCount(u32 Count) {
  return Count == 0 || Count == 0xFFFFFFFF ? NAL_CIRRA_DEFAULT_RING_SIZE : Count;
}

u32 RoundUp8(u32 Count) {
  return (Count + 7) & ~7u;
}

void UnmapRegisters(NAL_ADAPTER_STRUCTURE* Adapter) {
  _NalUnmapWindow(Adapter->RegisterVirtualAddress, Adapter->RegisterPhysicalAddress,
                  NAL_CIRRA_REGISTER_SET_SIZE);
}

u64 FlashPhysical(const NAL_FLASH_INFO& Flash) {
  return u64{Flash.PhysicalAddressHigh} << 32 | Flash.PhysicalAddressLow;
}

void UnmapFlash(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_FLASH_INFO& flash = Adapter->FlashInfo;
  _NalUnmapWindow(flash.VirtualAddress, FlashPhysical(flash), flash.FlashSize);
}

// Maps Length bytes of the flash window; its length becomes the flash's
// size as the window accesses see it (0 when the map failed).
u32 MapFlashWindow(NAL_ADAPTER_STRUCTURE* Adapter, u32 Length) {
  NAL_FLASH_INFO& flash = Adapter->FlashInfo;
  flash.VirtualAddress = _NalMapWindow(FlashPhysical(flash), Length);
  flash.FlashSize = flash.VirtualAddress != 0 ? Length : 0;
  return flash.FlashSize;
}

// A failed open takes its record back: the release slot is not installed
// before the table is filled, so nothing else would free it.
void FreeRecord(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter->PrivateData != nullptr) NalFreeMemory(Adapter->PrivateData, __FILE__, __LINE__);
  Adapter->PrivateData = nullptr;
}

}  // namespace

// ---- Device check and MAC type ----

BOOLEAN _NalCirraIsAdapterSupported(PCI_DEVICE* PciDevice) {
  if (PciDevice == nullptr) return FALSE;
  NAL_PCI_IDS ids = {};
  _NalPciIdsFromPciDevice(PciDevice, &ids);
  if (ids.VendorId != nalids::kVendorId) return FALSE;
  for (u16 id : nalids::cirra::kDeviceIds) {
    if (ids.DeviceId == id) return TRUE;
  }
  return FALSE;
}

NAL_STATUS _NalCirraSetMacType(NAL_ADAPTER_STRUCTURE* Adapter) {
  struct cirr_hw* hw = static_cast<struct cirr_hw*>(Adapter->PrivateData);
  for (u16 id : nalids::cirra::kDeviceIds) {
    if (Adapter->DeviceId == id) {
      Adapter->MacType = NAL_CIRRA_MAC_TYPE;
      hw->mac_type = CIRR_MAC_CIRRA;
      return NAL_SUCCESS;
    }
  }
  Adapter->MacType = 0;
  hw->mac_type = CIRR_MAC_NONE;
  return NAL_INITIALIZATION_BASE_FAILED;
}

// ---- Initialize ----

void _NalCirraSetDefaultLinkSettings(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_LINK_SETTINGS& settings = Adapter->LinkSettings;
  settings = {};
  settings.Size = NAL_LINK_RECORD_SIZE;
  settings.AutoNegEnabled = TRUE;
  settings.AutoNegAdvertisedSpeedDuplex = NAL_SPEED_DUPLEX_10G_FULL;
  settings.AutoNegAdvertisedFlowControl = 0;
  settings.ForcedSpeedDuplex = 0xFFFF;
  settings.LoopbackMode = 0;
}

NAL_STATUS _NalCirraInitializeAdapter(NAL_DEVICE_LOCATION, NAL_DEVICE* Device,
                                      NAL_ADAPTER_HANDLE* Handle, u32 InitFlags) {
  NalDebugPrint(kFunctionEntryOpen, "Entering _NalCirraInitializeAdapter\n");
  if (Handle == nullptr || Device == nullptr) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(*Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  const NAL_ADAPTER_HANDLE handle = *Handle;

  auto* hw = static_cast<struct cirr_hw*>(NalAllocateMemory(sizeof(struct cirr_hw), __FILE__,
                                                            __LINE__));
  if (hw == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  adapter->PrivateData = hw;

  if (_NalCirraSetMacType(adapter) != NAL_SUCCESS) {
    FreeRecord(adapter);
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  if (InitFlags & NAL_CIRRA_INIT_ENABLE_PCI) NalEnablePciDevice(&adapter->DeviceLocation, TRUE);

  adapter->RegisterPhysicalAddress =
      NalGetDeviceResourceAddress(Device, 0, NAL_RESOURCE_TYPE_MEMORY);
  if (adapter->RegisterVirtualAddress == 0) {
    adapter->RegisterVirtualAddress =
        _NalMapWindow(adapter->RegisterPhysicalAddress, NAL_CIRRA_REGISTER_SET_SIZE);
  }
  NalDebugPrint(kDebugOpen, "Hardware physical address: 0x%08x'%08x\n",
                static_cast<u32>(adapter->RegisterPhysicalAddress >> 32),
                static_cast<u32>(adapter->RegisterPhysicalAddress));

  u32 io_base = 0;
  NalGetIoBaseAddressFromDevice(handle, Device, &io_base);
  adapter->IoBaseAddress = io_base & 0xFFFF;
  NalDebugPrint(kDebugOpen, "Hardware Port I/O address: 0x%04x\n", adapter->IoBaseAddress);

  const u64 flash_physical = NalGetDeviceResourceAddress(Device, 1, NAL_RESOURCE_TYPE_MEMORY);
  adapter->FlashInfo.PhysicalAddressLow = static_cast<u32>(flash_physical);
  adapter->FlashInfo.PhysicalAddressHigh = static_cast<u32>(flash_physical >> 32);
  NalDebugPrint(kDebugOpen, "Flash physical address: 0x%08x'%08x\n",
                adapter->FlashInfo.PhysicalAddressHigh, adapter->FlashInfo.PhysicalAddressLow);

  if (adapter->RegisterVirtualAddress == 0) {
    NalDebugPrint(kDebugOpen, "Register set address is NULL. Cannot continue init\n");
    FreeRecord(adapter);
    return NAL_INITIALIZATION_BASE_FAILED;
  }

  u32 status = 0;
  _NalCirraReadMacRegister32(handle, CIRR_STATUS, &status);
  if (status & CIRR_STATUS_PCIX) {
    NalDebugPrint(kDebugOpen, "PCI-X mode detected - adapter is in PCI-X mode\n");
    adapter->ModuleFlag2 = 1;
  } else {
    NalDebugPrint(kDebugOpen, "PCI-X mode is not detected - adapter is not in PCI-X mode\n");
  }

  if (InitFlags & NAL_CIRRA_INIT_ENABLE_PCI) {
    u32 dword = 0;
    if (NalReadPciConfig32(adapter->DeviceLocation, NAL_CIRRA_PCI_DWORD_39, &dword) ==
            NAL_SUCCESS &&
        (dword & kPciDword39Bits) != kPciDword39Bits) {
      dword = (dword & ~0x00FF0000u) | 0x2E0000u;
      NalDebugPrint(kDebugOpen, "Setting pci dword 0x39 = 0x%08x\n", dword);
      NalWritePciConfig32(adapter->DeviceLocation, NAL_CIRRA_PCI_DWORD_39, dword);
    }
  }

  _NalCirraInstallInterface(adapter, InitFlags);
  _NalCirraSetDefaultLinkSettings(adapter);

  hw->hw_addr = reinterpret_cast<u8*>(adapter->RegisterVirtualAddress);
  hw->adapter_stopped = 1;
  hw->back = handle;
  hw->fc = adapter->LinkSettings.AutoNegAdvertisedFlowControl;

  if (InitFlags & NAL_CIRRA_INIT_FLASH) {
    NalDebugPrint(kDebugOpen, "Mapping the FLASH\n");
    _NalCirraMapFlash(handle);
  }
  hw->tx = {};
  hw->rx = {};
  adapter->TransmitBufferPool.BufferSize = BufferSize();
  // The largest frame the library's transmit and receive calls hand over.
  adapter->MaximumPacketSize = adapter->TransmitBufferPool.BufferSize;
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraMapFlash(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  NAL_FLASH_INFO& flash = adapter->FlashInfo;
  if (FlashPhysical(flash) == 0) return NAL_FLASH_DOES_NOT_EXIST;
  if (MapFlashWindow(adapter, kFlashProbeLength) == 0) return NAL_FLASH_DOES_NOT_EXIST;
  u32 size = 0;
  u16 id = 0;
  _NalGetFlashIdAndSize(Handle, &size, &id);
  UnmapFlash(adapter);
  flash.FlashSize = 0;

  u16 computed = 0;
  u16 stored = 0;
  NalCalculateShadowRamSwChecksum(Handle, &computed);
  NalReadShadowRam16(Handle, CIRR_EEPROM_CHECKSUM_WORD, &stored);
  u32 limit = kFlashSizeLimit;
  if (computed == stored) {
    u16 word = 0;
    NalReadShadowRam16(Handle, CIRR_EEPROM_FLASH_SIZE_WORD, &word);
    limit = kFlashSizeLimit << ((word & 0x600) >> 9);
  }
  flash.FlashChipSize = size;
  const u32 mapped = std::min(size, limit);
  if (mapped != 0) MapFlashWindow(adapter, mapped);
  flash.FlashId = id;
  flash.ModuleWords[0] = 0;
  NalDebugPrint(NAL_DEBUG_FLASH, "Flash ID: %04X Size: %08X Mapped: %08X\n", id, size,
                flash.FlashSize);
  return NAL_SUCCESS;
}

// ---- Start, stop, reset, release ----

BOOLEAN _NalCirraInitializeHardware(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (adapter->ModuleValue1 == 0) {
    u32 depth = 0;
    const bool pushed =
        NalPushDebugPrintMask(kDebugStart, NAL_DEBUG_MESSAGE, &depth, TRUE) == NAL_SUCCESS;
    adapter->ModuleValue1 = cirr_init_hw(NalCirraHw(Handle)) ? 1 : 0;
    if (pushed) NalPopDebugPrintMask(kDebugStart, depth);
  }
  return adapter->ModuleValue1 != 0 ? TRUE : FALSE;
}

NAL_STATUS NalCirraStartAdapter(NAL_ADAPTER_HANDLE Handle) {
  struct cirr_hw* hw = NalCirraHw(Handle);
  if (hw->adapter_stopped == 0) return NAL_SUCCESS;
  if (!TxRx(Handle)) {
    NalDebugPrint(kDebugStart, "Skipping TX/RX register setup.\n");
    return NAL_SUCCESS;
  }
  const BOOLEAN initialized = _NalCirraInitializeHardware(Handle);
  NAL_STATUS status = _NalCirraAllocateTransmitResources(Handle, 0xFFFFFFFF, 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugStart, "NalCirraStartAdapter failed to allocate TX resources\n");
    return status;
  }
  status = _NalCirraAllocateReceiveResources(Handle, 0xFFFFFFFF, 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugStart, "NalCirraStartAdapter failed to allocate RX resources\n");
    return status;
  }
  NalDebugPrint(kDebugStart,
                "Setting up tx/rx resources and programming HW descriptor ring locations\n");
  _NalCirraSetupReceiveRing(Handle);
  _NalCirraSetupTransmitRing(Handle);
  if (!initialized) {
    // The hardware did not initialise (an invalid EEPROM or MAC address):
    // the units stay off and the start reports it.
    NalDebugPrint(kDebugStart, "Skipping TX/RX register setup.\n");
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  NalDebugPrint(kDebugStart, "Setup tctl and rctl registers\n");
  cirr_write_reg(hw, CIRR_TCTL, 5);
  nalreg::SetBits(hw->back, CIRR_RCTL, 0x04038018);
  nalreg::SetBits(hw->back, CIRR_CTRL, CIRR_CTRL_UNIT_ENABLE);
  cirr_write_reg(hw, CIRR_REG_20, 0xFFFF0000);
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraStopAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalSetInterrupts(Handle, FALSE);
  NalSetTransmitUnit(Handle, FALSE);
  NalSetReceiveUnit(Handle, FALSE);
  NalCirraHw(Handle)->adapter_stopped = 1;
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraResetAdapter(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  NalStopAdapter(Handle);
  _NalCirraSetDefaultLinkSettings(adapter);
  NalCirraHw(Handle)->fc = adapter->LinkSettings.AutoNegAdvertisedFlowControl;
  adapter->ModuleValue1 = 0;
  return NalCirraStartAdapter(Handle);
}

NAL_STATUS _NalCirraReleaseAdapter(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (adapter->PrivateData != nullptr) {
    if (TxRx(Handle)) {
      NalDebugPrint(kDebugRelease, "Stopping adapter\n");
      NalStopAdapter(Handle);
      NalDelayMilliseconds(10);
    }
    NalDebugPrint(kDebugRelease, "Freeing tx/rx resources\n");
    _NalCirraFreeTransmitResources(Handle);
    _NalCirraFreeReceiveResources(Handle);
  }
  NalDebugPrint(kDebugRelease, "Unmapping register set and flash\n");
  UnmapRegisters(adapter);
  UnmapFlash(adapter);
  FreeRecord(adapter);
  return NAL_SUCCESS;
}

// ---- Rings ----

namespace {

// The steps both rings take. The descriptor ring first, unless it is
// already mapped (its count then stays).
template <class Ring>
NAL_STATUS MapDescriptorRing(NAL_ADAPTER_HANDLE Handle, Ring& ring, u32 count) {
  if (ring.mapped != 0) return NAL_SUCCESS;
  ring.count = RoundUp8(count);
  void* memory = NalAllocateDeviceDmaMemory(Handle, ring.count * NAL_CIRRA_DESCRIPTOR_SIZE, 4096,
                                            &ring.physical, __FILE__, __LINE__);
  if (memory == nullptr) {
    ring.count = 0;
    ring.physical = 0;
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  ring.mapped = reinterpret_cast<uintptr_t>(memory);
  return NAL_SUCCESS;
}

// The two per-descriptor arrays of buffer addresses; both or neither.
template <class Ring>
NAL_STATUS AllocateBufferArrays(Ring& ring) {
  ring.buffer_physical =
      static_cast<u64*>(NalAllocateMemory(ring.count * sizeof(u64), __FILE__, __LINE__));
  ring.buffer =
      static_cast<uintptr_t*>(NalAllocateMemory(ring.count * sizeof(uintptr_t), __FILE__, __LINE__));
  if (ring.buffer_physical == nullptr || ring.buffer == nullptr) {
    if (ring.buffer_physical != nullptr) NalFreeMemory(ring.buffer_physical, __FILE__, __LINE__);
    if (ring.buffer != nullptr) NalFreeMemory(ring.buffer, __FILE__, __LINE__);
    ring.buffer_physical = nullptr;
    ring.buffer = nullptr;
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  ring.buffer_count = ring.count;
  return NAL_SUCCESS;
}

// A zeroed buffer per descriptor; a failure frees the whole ring (Free).
template <class Ring>
NAL_STATUS AllocateBuffers(NAL_ADAPTER_HANDLE Handle, Ring& ring,
                           NAL_STATUS (*Free)(NAL_ADAPTER_HANDLE)) {
  const u32 size = BufferSize();
  for (u32 i = 0; i < ring.buffer_count; ++i) {
    void* buffer =
        NalAllocateDeviceDmaMemory(Handle, size, 1, &ring.buffer_physical[i], __FILE__, __LINE__);
    if (buffer == nullptr) {
      Free(Handle);
      return NAL_RESOURCE_ALLOCATION_FAILED;
    }
    ring.buffer[i] = reinterpret_cast<uintptr_t>(buffer);
    NalKernelMemset(buffer, 0, size);
  }
  return NAL_SUCCESS;
}

}  // namespace

NAL_STATUS _NalCirraAllocateTransmitResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32) {
  cirr_tx_ring& ring = NalCirraHw(Handle)->tx;
  const u32 count = RingCount(Count);
  NalDebugPrint(kDebugRings, "Allocating %d TX resources\n", count);
  if (ring.mapped == 0) NalDebugPrint(kDebugRings, "Adjusted TxDescCount %d\n", RoundUp8(count));
  if (MapDescriptorRing(Handle, ring, count) != NAL_SUCCESS) return NAL_RESOURCE_ALLOCATION_FAILED;
  if (ring.buffer != nullptr) return NAL_SUCCESS;
  if (AllocateBufferArrays(ring) != NAL_SUCCESS) return NAL_RESOURCE_ALLOCATION_FAILED;
  NalDebugPrint(kDebugRings, "Allocating TX Buffers\n");
  return AllocateBuffers(Handle, ring, _NalCirraFreeTransmitResources);
}

NAL_STATUS _NalCirraAllocateReceiveResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32) {
  cirr_rx_ring& ring = NalCirraHw(Handle)->rx;
  const u32 count = RingCount(Count);
  if (ring.mapped == 0) NalDebugPrint(kDebugRings, "Allocating rx descriptor ring\n");
  if (MapDescriptorRing(Handle, ring, count) != NAL_SUCCESS) return NAL_RESOURCE_ALLOCATION_FAILED;
  if (ring.buffer != nullptr) return NAL_SUCCESS;
  if (AllocateBufferArrays(ring) != NAL_SUCCESS) return NAL_RESOURCE_ALLOCATION_FAILED;
  NalDebugPrint(kDebugRings, "Allocating %d receive resources\n", ring.buffer_count);
  return AllocateBuffers(Handle, ring, _NalCirraFreeReceiveResources);
}

namespace {

template <class Ring>
void FreeRing(NAL_ADAPTER_HANDLE Handle, Ring& ring) {
  if (ring.mapped != 0) {
    NalFreeDeviceDmaMemory(Handle, reinterpret_cast<void*>(ring.mapped), __FILE__, __LINE__);
  }
  ring.mapped = 0;
  ring.physical = 0;
  if (ring.buffer != nullptr) {
    for (u32 i = 0; i < ring.buffer_count; ++i) {
      if (ring.buffer[i] != 0) {
        NalFreeDeviceDmaMemory(Handle, reinterpret_cast<void*>(ring.buffer[i]), __FILE__,
                               __LINE__);
      }
      ring.buffer[i] = 0;
      ring.buffer_physical[i] = 0;
    }
    NalFreeMemory(ring.buffer, __FILE__, __LINE__);
  }
  if (ring.buffer_physical != nullptr) NalFreeMemory(ring.buffer_physical, __FILE__, __LINE__);
  ring.buffer = nullptr;
  ring.buffer_physical = nullptr;
  ring.buffer_count = 0;
  ring.count = 0;
}

}  // namespace

NAL_STATUS _NalCirraFreeTransmitResources(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kDebugRings, "Freeing TX Resources\n");
  FreeRing(Handle, NalCirraHw(Handle)->tx);
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraFreeReceiveResources(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kDebugRings, "Freeing RX Resources\n");
  FreeRing(Handle, NalCirraHw(Handle)->rx);
  return NAL_SUCCESS;
}

void _NalCirraSetupReceiveRing(NAL_ADAPTER_HANDLE Handle) {
  struct cirr_hw* hw = NalCirraHw(Handle);
  cirr_rx_ring& ring = hw->rx;
  ring.next_to_check = 0;
  ring.received_count = 0;
  u8* descriptors = reinterpret_cast<u8*>(ring.mapped);
  for (u32 i = 0; i < ring.count; ++i) {
    u64 local[2] = {ring.buffer_physical[i], 0};
    _NalWriteBackDescriptor(descriptors + i * NAL_CIRRA_DESCRIPTOR_SIZE, local, 0, TRUE);
  }
  cirr_write_reg(hw, CIRR_RDBAL, static_cast<u32>(ring.physical));
  cirr_write_reg(hw, CIRR_RDBAH, static_cast<u32>(ring.physical >> 32));
  cirr_write_reg(hw, CIRR_RDLEN, ring.count * NAL_CIRRA_DESCRIPTOR_SIZE);
  cirr_write_reg(hw, CIRR_RDH, 0);
  cirr_write_reg(hw, CIRR_RDT, ring.count - 1);
}

void _NalCirraSetupTransmitRing(NAL_ADAPTER_HANDLE Handle) {
  struct cirr_hw* hw = NalCirraHw(Handle);
  cirr_tx_ring& ring = hw->tx;
  NalKernelMemset(reinterpret_cast<void*>(ring.mapped), 0, ring.count * NAL_CIRRA_DESCRIPTOR_SIZE);
  ring.next_to_use = 0;
  ring.free_count = ring.count;
  ring.next_to_clean = 0;
  cirr_write_reg(hw, CIRR_TDBAL, static_cast<u32>(ring.physical));
  cirr_write_reg(hw, CIRR_TDBAH, static_cast<u32>(ring.physical >> 32));
  cirr_write_reg(hw, CIRR_TDLEN, ring.count * NAL_CIRRA_DESCRIPTOR_SIZE);
  cirr_write_reg(hw, CIRR_TDH, 0);
  cirr_write_reg(hw, CIRR_TDT, 0);
}

// ---- Identity, register access, units ----

NAL_STATUS _NalCirraSetRegisterAccessMethod(NAL_ADAPTER_HANDLE Handle, u32 Access, u32 Selector) {
  u32 flags = Access == 2 ? 0x1 : Access == 1 ? NAL_CIRRA_INIT_IO_PORTS : 0;
  if (Selector == 2) flags |= 0x100;
  if (Selector == 1) flags |= 0x200;
  _NalCirraInstallInterface(AdapterOf(Handle), flags);
  return NAL_SUCCESS;
}

u32 _NalCirraGetModuleNumber(NAL_ADAPTER_HANDLE) {
  return NAL_CIRRA_MODULE_NUMBER;
}

uintptr_t _NalCirraGetRegisterBaseAddress(NAL_ADAPTER_HANDLE Handle, u64* PhysicalAddress) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (PhysicalAddress != nullptr) *PhysicalAddress = adapter->RegisterPhysicalAddress;
  return adapter->RegisterVirtualAddress;
}

u32 _NalCirraGetIoBaseAddress(NAL_ADAPTER_HANDLE Handle) {
  return AdapterOf(Handle)->IoBaseAddress;
}

NAL_STATUS _NalCirraSetStoreBadPacket(NAL_ADAPTER_HANDLE Handle, BOOLEAN Store) {
  struct cirr_hw* hw = NalCirraHw(Handle);
  const u32 rctl = cirr_read_reg(hw, CIRR_RCTL);
  cirr_write_reg(hw, CIRR_RCTL,
                 Store == TRUE ? rctl | CIRR_RCTL_STORE_BAD : rctl & ~CIRR_RCTL_STORE_BAD);
  return NAL_SUCCESS;
}

// A 32-bit access lies wholly inside the 128 KiB register set: 0x1FFFC is
// the last register.
NAL_STATUS _NalCirraReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (Offset > kLastRegister) return NAL_INVALID_MAC_REGISTER;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  *Value = NalReadRegister32(RegisterAddress(AdapterOf(Handle), Offset));
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  if (Offset > kLastRegister) return NAL_INVALID_MAC_REGISTER;
  NalWriteRegister32(RegisterAddress(AdapterOf(Handle), Offset), Value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraReadMacRegister32Io(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  const u32 io = AdapterOf(Handle)->IoBaseAddress;
  if (io == 0) return NAL_IO_FAILURE;
  if (Offset >= NAL_CIRRA_REGISTER_SET_SIZE) return NAL_INVALID_MAC_REGISTER;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  NalWritePort32(io, Offset);
  *Value = NalReadPort32(io + 4);
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraWriteMacRegister32Io(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  const u32 io = AdapterOf(Handle)->IoBaseAddress;
  if (io == 0) return NAL_IO_FAILURE;
  if (Offset >= NAL_CIRRA_REGISTER_SET_SIZE) return NAL_INVALID_MAC_REGISTER;
  NalWritePort32(io, Offset);
  NalWritePort32(io + 4, Value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraSetInterrupts(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  struct cirr_hw* hw = NalCirraHw(Handle);
  if (Enable == TRUE) {
    cirr_write_reg(hw, CIRR_IMS, 0xFFFFFFFF);
  } else if (Enable == FALSE) {
    cirr_write_reg(hw, CIRR_IMC, 0xFFFFFFFF);
  }
  return NAL_SUCCESS;
}

namespace {
void SetUnit(struct cirr_hw* hw, u32 reg, BOOLEAN Enable) {
  const u32 value = cirr_read_reg(hw, reg);
  cirr_write_reg(hw, reg, Enable ? value | CIRR_UNIT_ENABLE : value & ~CIRR_UNIT_ENABLE);
}
}  // namespace

NAL_STATUS _NalCirraSetTransmitUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  SetUnit(NalCirraHw(Handle), CIRR_TCTL, Enable);
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraSetReceiveUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  SetUnit(NalCirraHw(Handle), CIRR_RCTL, Enable);
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraGetFlashBaseAddress(NAL_ADAPTER_HANDLE Handle, u32* Mapped, u64* Physical) {
  if (Mapped == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_FLASH_INFO& flash = AdapterOf(Handle)->FlashInfo;
  const u64 physical = FlashPhysical(flash);
  if (flash.FlashId == 0 || physical == 0 || flash.VirtualAddress == 0) {
    return NAL_FLASH_DOES_NOT_EXIST;
  }
  *Mapped = static_cast<u32>(flash.VirtualAddress);
  if (Physical != nullptr) *Physical = physical;
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraFlashWriteEnable(NAL_ADAPTER_HANDLE Handle) {
  return NalWriteMacRegister32(Handle, CIRR_EEC, 0x20);
}

NAL_STATUS _NalCirraFlashWriteDisable(NAL_ADAPTER_HANDLE Handle) {
  return NalWriteMacRegister32(Handle, CIRR_EEC, 0x10);
}

u32 _NalCirraGetMediaType(NAL_ADAPTER_HANDLE) {
  return 1;
}
