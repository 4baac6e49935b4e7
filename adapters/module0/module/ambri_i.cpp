// The Ambri adapter module: the model decision from the PCI identity, the
// open (register windows, access mode, private data, link defaults) and
// the release that undoes it.
#include "ambri_i.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "ambri_i_priv.h"
#include "nalapi.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalmodule.h"
#include "nalmemory.h"
#include "nalos.h"
#include "nalotp.h"
#include "nalpci.h"

namespace {

constexpr u32 kMsixSize = 0x4000;
constexpr u32 kChipsetFlashWindowSize = 160;
constexpr u16 kPhyControlPowerDown = 1u << 11;  // PHY register 0

// NAL MAC type of each hardware-code MAC type (index: ambr_mac_type).
constexpr NAL_MAC_TYPE kNalMacType[ambr_num_macs] = {
    0,  1,  3,  6,  7,  8,  8,  8,  8,  11, 11, 13, 13, 20, 20, 30, 31, 31, 40, 50,
    51, 52, 53, 54, 55, 57, 58, 59, 60, 61, 62, 64, 65, 67, 68, 69, 70, 63, 67,
};

}  // namespace

// ---- Model decision ----

BOOLEAN _NalAmbriIsVirtualFunctionDevice(u16 DeviceId) {
  for (u32 type : {u32{ambr_vf_AmbriZ}, u32{ambr_vf_AmbriAB}}) {
    for (u32 n = 0; n < nalids::kAmbriDeviceIdCount[type]; n++) {
      if (DeviceId == nalids::AmbriDeviceId(type, n)) return TRUE;
    }
  }
  return FALSE;
}

NAL_MAC_TYPE _NalAmbriGetMacIdFromPci(const PCI_DEVICE* Image, struct ambr_hw* Hw) {
  NalDebugPrint(0x10000, "Entering _NalAmbriGetMacIdFromPci\n");
  struct ambr_hw* hw = Hw;
  if (hw == nullptr) {
    hw = _NalAllocateZeroed<struct ambr_hw>(1);
    if (hw == nullptr) {
      NalDebugPrint(0x200000, "Failed to allocate memory\n");
      return 0;
    }
    hw->mac.type = ambr_undefined;
  }
  hw->vendor_id = _NalPciImageWord(Image, NAL_PCI_VENDOR_ID_OFFSET);
  hw->device_id = _NalPciImageWord(Image, NAL_PCI_DEVICE_ID_OFFSET);
  hw->revision_id = reinterpret_cast<const u8*>(Image)[NAL_PCI_REVISION_ID_OFFSET];
  hw->subsystem_vendor_id = _NalPciImageWord(Image, NAL_PCI_SUBSYSTEM_VENDOR_ID_OFFSET);
  hw->subsystem_device_id = _NalPciImageWord(Image, NAL_PCI_SUBSYSTEM_ID_OFFSET);

  NAL_MAC_TYPE mac_type = 0;
  if (ambr_set_mac_type(hw) == AMBR_SUCCESS && hw->mac.type < ambr_num_macs) {
    mac_type = kNalMacType[hw->mac.type];
  }
  if (Hw == nullptr) NalFreeMemory(hw, __FILE__, __LINE__);
  return mac_type;
}

BOOLEAN _NalAmbriIsAdapterSupported(PCI_DEVICE* PciDevice) {
  if (PciDevice == nullptr) return FALSE;
  if (_NalPciImageWord(PciDevice, NAL_PCI_VENDOR_ID_OFFSET) != nalids::kVendorId) return FALSE;
  return _NalAmbriGetMacIdFromPci(PciDevice, nullptr) != 0;
}

NAL_MAC_TYPE _NalAmbriGetMacTypeFromPci(PCI_DEVICE* PciDevice) {
  return _NalAmbriGetMacIdFromPci(PciDevice, nullptr);
}

BOOLEAN _NalAmbriSetMacTypeFromDevice(NAL_ADAPTER_STRUCTURE* Adapter) {
  PCI_DEVICE image = {};
  const NAL_PCI_IDS ids = {Adapter->VendorId, Adapter->DeviceId, Adapter->SubsystemVendorId,
                           Adapter->SubsystemId, Adapter->RevisionId};
  _NalPciDeviceFromIds(&ids, &image);
  Adapter->MacType = _NalAmbriGetMacIdFromPci(
      &image, &static_cast<NAL_AMBRI_PRIVATE_DATA*>(Adapter->PrivateData)->Hw);
  return Adapter->MacType != 0;
}

// ---- Open helpers ----

void _NalAmbriMapRegisterSpace(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* Device,
                               uintptr_t* Mapped, u64* Physical) {
  const u64 address = NalGetDeviceResourceAddress(Device, 0, NAL_RESOURCE_TYPE_MEMORY);
  if (*Mapped != 0 || address == 0) return;
  *Physical = address;
  *Mapped = _NalMapWindow(address, AMBR_REGISTER_SPACE_SIZE);
  if (*Mapped == 0 || _NalAmbriTestRegisterAccess(Adapter) != NAL_SUCCESS) {
    _NalUnmapWindow(*Mapped, address, AMBR_REGISTER_SPACE_SIZE);
    *Mapped = 0;
    *Physical = 0;
  }
}

void _NalAmbriMapMsixSpace(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* Device) {
  u64 address = NalGetDeviceResourceAddress(Device, 2, NAL_RESOURCE_TYPE_MEMORY);
  if (address == 0) address = NalGetDeviceResourceAddress(Device, 1, NAL_RESOURCE_TYPE_MEMORY);
  if (address == 0 || Adapter->MsixVirtualAddress != 0) return;
  Adapter->MsixVirtualAddress = _NalMapWindow(address, kMsixSize);
  if (Adapter->MsixVirtualAddress != 0) {
    Adapter->MsixPhysicalAddress = address;
    Adapter->MsixLength = kMsixSize;
  }
}

void _NalAmbriSetQueueCounts(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags) {
  NAL_AMBRI_PRIVATE_DATA* data = static_cast<NAL_AMBRI_PRIVATE_DATA*>(Adapter->PrivateData);
  const NAL_MAC_TYPE mac = Adapter->MacType;
  const u16 device = Adapter->DeviceId;
  bool single_queue = false;
  for (u16 id : nalids::kAmbriSingleQueueDeviceIds) single_queue |= device == id;

  u32 tx = 1, rx = 1;
  if (mac == 50 || mac == 51) {
    if ((InitFlags & NAL_AMBRI_INIT_TXRX) && data->Hw.phy.type != ambr_phy_orla) {
      u16 value = 0;
      NalReadPhyRegister16Ex(Adapter, 0x308, 19, &value);
      if (value == 0x3C7 || value == 0x1FF) tx = rx = 2;
    }
  } else if (mac >= 20 && mac <= 60) {
    tx = single_queue ? 1 : 2;
    const bool two_rx =
        mac == 31 || mac == 52 || mac == 53 || mac == 54 || mac == 55 || (mac >= 57 && mac <= 60);
    rx = two_rx && !single_queue ? 2 : 1;
  } else if (mac == 61 || mac == 68 || mac == 70) {
    tx = rx = 4;
  } else if (mac == 62) {
    tx = rx = 16;
  } else if (mac == 64 || mac == 65 || mac == 67) {
    tx = rx = 8;
  } else if (mac == 69) {
    tx = rx = 2;
  }
  data->TxQueueCount = tx;
  data->RxQueueCount = rx;
}

void _NalAmbriGetDefaultLinkSettings(NAL_ADAPTER_STRUCTURE* Adapter, NAL_LINK_SETTINGS* Settings) {
  *Settings = {};
  Settings->Size = NAL_LINK_RECORD_SIZE;
  Settings->AutoNegEnabled = TRUE;
  Settings->AutoNegAdvertisedFlowControl = 0;
  Settings->LoopbackMode = NAL_LINK_VALUE_NONE;
  Settings->FecMode = 0;
  if (NalGetMediaType(Adapter) != 0) {
    u32 capabilities = 0;
    NalGetLinkCapabilities(Adapter, &capabilities);
    const u32 speed = (capabilities & NAL_SPEED_DUPLEX_1000_FULL) ? NAL_SPEED_DUPLEX_1000_FULL
                                                                  : NAL_SPEED_DUPLEX_100_FULL;
    Settings->AutoNegAdvertisedSpeedDuplex = speed;
    Settings->ForcedSpeedDuplex = speed;
  } else {
    Settings->AutoNegAdvertisedSpeedDuplex = Adapter->MacType == NAL_AMBRIAF ? 0x42F : 0x2F;
    Settings->ForcedSpeedDuplex = NAL_LINK_VALUE_NONE;
  }
}

void _NalAmbriApplyLinkSettings(NAL_LINK_SETTINGS* Settings, struct ambr_hw* Hw) {
  Hw->mac.autoneg = Settings->AutoNegEnabled != 0;
  Hw->fc.requested_mode = static_cast<ambr_fc_mode>(Settings->AutoNegAdvertisedFlowControl);
  u16 advertised = static_cast<u16>(Settings->AutoNegAdvertisedSpeedDuplex);
  // The hardware code keeps 2500 full in bit 7.
  if (advertised == 0x42F) advertised = 0xAF;
  if (advertised == 0x40F) advertised = 0x8F;
  Hw->phy.autoneg_advertised = advertised;
  Hw->mac.forced_speed_duplex = static_cast<u8>(Settings->ForcedSpeedDuplex);
}

// ---- Open ----

NAL_STATUS _NalAmbriInitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                      NAL_ADAPTER_HANDLE* Handle, u32 InitFlags) {
  NalDebugPrint(0x10200, "Entering _NalAmbriInitializeAdapter\n");
  if (Handle == nullptr || Device == nullptr) return NAL_INVALID_PARAMETER;
  NalDebugPrint(0x200, "  DeviceInfo      = 0x%p\n", static_cast<void*>(Device));
  NalDebugPrint(0x200, "  Handle          = 0x%p\n", static_cast<void*>(Handle));
  NalDebugPrint(0x200, "  InitFlags       = 0x%08X\n", InitFlags);

  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(*Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (_NalAmbriIsVirtualFunctionDevice(Device->DeviceId)) {
    InitFlags &= 0xFF;
    adapter->InitFlags = InitFlags;  // release must not act on the dropped bits either
  }
  if ((InitFlags & NAL_AMBRI_INIT_CSR_MASK) == NAL_AMBRI_INIT_CSR_MASK) {
    return NAL_INVALID_PARAMETER;
  }

  NAL_AMBRI_PRIVATE_DATA* data = _NalAllocateZeroed<NAL_AMBRI_PRIVATE_DATA>(1);
  if (data == nullptr) {
    NalDebugPrint(0x200, "Failed to allocate memory for adapter interface\n");
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  adapter->PrivateData = data;
  // From here on a failed open is undone by the release.
  adapter->NalInterface.ReleaseAdapter = _NalAmbriReleaseAdapter;
  struct ambr_hw* hw = &data->Hw;

  if (!_NalAmbriSetMacTypeFromDevice(adapter)) {
    NalDebugPrint(0x200, "Device appears to not be a supported 1gb device\n");
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  const NAL_MAC_TYPE mac = adapter->MacType;

  if (mac == NAL_AMBRIT) {
    u32 pm_control = 0;
    NalReadPciConfig32(Location, 0x33, &pm_control);
    if ((pm_control & 0x3) != 0) {
      NalDebugPrint(0x200, "Resources not available - D3 state\n");
      return NAL_PCI_DEVICE_IN_D3;
    }
  }

  if (InitFlags & NAL_AMBRI_INIT_PCI_COMMAND) {
    NalDebugPrint(0x200, "Setting up command register through PCI\n");
    NalEnablePciDevice(&adapter->DeviceLocation,
                       NalIsPortIoAvailable() && mac >= NAL_AMBRIC ? TRUE : FALSE);
  }

  _NalAmbriMapRegisterSpace(adapter, Device, &adapter->RegisterVirtualAddress,
                            &adapter->RegisterPhysicalAddress);
  NalGetIoBaseAddressFromDevice(adapter, Device, &adapter->IoBaseAddress);
  if (mac >= NAL_AMBRIY || mac == NAL_AMBRIL) _NalAmbriMapMsixSpace(adapter, Device);

  const bool base_driver =
      (InitFlags & NAL_AMBRI_INIT_FORCE_BASE_DRIVER) ||
      ((InitFlags & NAL_AMBRI_INIT_BASE_DRIVER_IF_PRESENT) && adapter->BaseDriverPresent == 1);
  const bool memory_mapped =
      adapter->RegisterVirtualAddress != 0 && (InitFlags & NAL_AMBRI_INIT_CSR_MASK) == 0;
  if (!memory_mapped && !base_driver) {
    NalDebugPrint(0x200,
                  "Device could not get mapped memory address or access CSR via PCI I/O or Port "
                  "I/O was forced\n");
    InitFlags = (InitFlags | NAL_AMBRI_INIT_CSR_PCI_IO) & ~NAL_AMBRI_INIT_CSR_PORT_IO;
    _NalAmbriInstallInterface(adapter, InitFlags);
    if (NalIsPciIoCsrAccessAllowed(adapter)) {
      adapter->InitFlags = InitFlags;
    } else {
      InitFlags = (InitFlags | NAL_AMBRI_INIT_CSR_PORT_IO) & ~NAL_AMBRI_INIT_CSR_PCI_IO;
      _NalAmbriInstallInterface(adapter, InitFlags);
      if (!NalIsPortIoAvailable() || adapter->IoBaseAddress == 0 ||
          NalRequestPortIoAccess(adapter->IoBaseAddress) != NAL_SUCCESS ||
          _NalAmbriTestRegisterPortIoAccess(adapter) != NAL_SUCCESS) {
        return NAL_INITIALIZATION_BASE_FAILED;
      }
      adapter->InitFlags = InitFlags;
    }
  }

  NalDebugPrint(0x200, "Setting up default function mappings ...\n");
  _NalAmbriInstallInterface(adapter, InitFlags);

  _NalAmbriSetupFlashBar(adapter, Device);
  NalDetectOtp(adapter);

  std::memset(data->Statistics, 0, sizeof(data->Statistics));
  hw->back = adapter;
  hw->hw_addr = reinterpret_cast<u8*>(adapter->RegisterVirtualAddress);
  hw->io_base = adapter->IoBaseAddress;
  hw->mac.get_link_status = false;
  std::memset(hw->mac.addr, 0, sizeof(hw->mac.addr));

  if (mac == NAL_AMBRIA && (InitFlags & NAL_AMBRI_INIT_PCI_COMMAND)) {
    u32 command = 0;
    NalReadPciConfig32(adapter->DeviceLocation, 1, &command);
    hw->bus.pci_cmd_word = static_cast<u16>(command);
  }

  adapter->ModuleFlag2 = TRUE;  // stopped
  if (InitFlags & NAL_AMBRI_INIT_TXRX) {
    InitFlags |= NAL_AMBRI_INIT_FLASH;
    adapter->InitFlags = InitFlags;
  }

  if (NalAmbriIsChipsetMac(mac) &&
      (InitFlags & (NAL_AMBRI_INIT_NVM_ACCESS | NAL_AMBRI_INIT_TXRX))) {
    const NAL_STATUS status = NalAmbriMapAndIdFlash(adapter);
    if (status != NAL_SUCCESS) return status;
  }

  _NalAmbriSetupSharedCode(adapter, InitFlags);
  _NalAmbriReadBusInfo(adapter);

  if ((InitFlags & NAL_AMBRI_INIT_TXRX) && mac == NAL_AMBRIAC && hw->phy.id == 0x01410C90) {
    u16 value = 0;
    NalReadPhyRegister16Ex(adapter, 2, 16, &value);
    const u32 mode = (value >> 7) & 0x7;
    if (mode == 2 || mode == 3) {
      const NAL_STATUS status = _NalAmbriSetPhyMediaMode(adapter, static_cast<u16>(mode));
      if (status != NAL_SUCCESS) return status;
    } else if (mode == 1) {
      return NAL_PHY_MODE_NOT_SUPPORTED;
    }
  }

  _NalAmbriGetDefaultLinkSettings(adapter, &adapter->LinkSettings);
  _NalAmbriApplyLinkSettings(&adapter->LinkSettings, hw);

  // The chipset models detect their NVM once here (the size is not kept).
  if (NalAmbriIsChipsetMac(mac) && (InitFlags & NAL_AMBRI_INIT_TXRX)) {
    u32 words = 0;
    NalGetShadowRamSize(adapter, &words);
  }

  if (InitFlags & NAL_AMBRI_INIT_FLASH) {
    NalDebugPrint(0x200, "FLASH init specified. Detecting FLASH registers\n");
    _NalAmbriSetupSerialFlashRegisters(adapter);
    _NalAmbriSetupFlswRegisters(adapter);
    u32 size = 0;
    _NalAmbriGetFlashSize(adapter, &size);
    _NalAmbriInstallInterface(adapter, InitFlags);
    _NalAmbriInstallModelFlashRoutines(adapter);
  } else {
    NalDebugPrint(0x200, "Skipping flash identification. FLASH BAR = 0x%08X'%08X.\n",
                  adapter->FlashInfo.PhysicalAddressHigh, adapter->FlashInfo.PhysicalAddressLow);
    adapter->FlashInfo.FlashId = 0;
    adapter->FlashInfo.FlashSize = 0;
    adapter->FlashInfo.VirtualAddress = 0;
    adapter->FlashInfo.ModuleWords[0] = 0;
    adapter->FlashInfo.ModuleWords[1] = 0;
  }

  _NalAmbriSetQueueCounts(adapter, InitFlags);
  data->TxControls = _NalAllocateZeroed<AMBRI_TX_CONTROL>(data->TxQueueCount);
  data->RxControls = _NalAllocateZeroed<AMBRI_RX_CONTROL>(data->RxQueueCount);

  NalDebugPrint(0x200, "  PCI-X mode = %s\n",
                NalIsPciXDevice(&adapter->DeviceLocation) ? "TRUE" : "FALSE");
  NalDebugPrint(0x200, "  Memory BAR = 0x%08X'%08X\n",
                static_cast<u32>(adapter->RegisterPhysicalAddress >> 32),
                static_cast<u32>(adapter->RegisterPhysicalAddress));
  NalDebugPrint(0x200, "  IO BAR     = 0x%04X\n", adapter->IoBaseAddress);
  NalDebugPrint(0x200, "  Flash BAR  = 0x%08X'%08X\n", adapter->FlashInfo.PhysicalAddressHigh,
                adapter->FlashInfo.PhysicalAddressLow);

  const u32 largest = NalGetMaximumContiguousAllocationSize();
  adapter->MaximumPacketSize = largest < 0x4000 ? largest : 0x4000;

  if (InitFlags & NAL_AMBRI_INIT_TXRX) {
    _NalAmbriSetDriverLoaded(adapter, TRUE);
    NalDebugPrint(0x200, "TXRX init flag specified. Repartitioning FIFO\n");
    u32 depth = 0;
    NalPushDebugPrintMask(0x200, 4, &depth, TRUE);
    _NalAmbriSetPba(adapter, 0);
    NalPopDebugPrintMask(0x200, depth);
    if (mac == NAL_AMBRIN) {
      NalDebugPrint(0x200, "Storing EXT Status register for Sorvane loopback restoration\n");
      data->SavedExtendedControl = _NalAllocateZeroed<u32>(1);
      if (data->SavedExtendedControl == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
      *data->SavedExtendedControl = NalReadMacRegister32Value(adapter, AMBR_CTRL_EXT);
    }
    _NalAmbriInitOffloadCapabilities(adapter);
    _NalAmbriInitFeatures(adapter);
    if (mac == NAL_AMBRIAC) {
      _NalAmbriInitMphy(adapter);
      _NalAmbriUpdatePhyRegister16Ex(adapter, 0, 0, 0, kPhyControlPowerDown);
    }
  }
  return NAL_SUCCESS;
}

// ---- Release ----

NAL_STATUS _NalAmbriReleaseAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x400, "_NalAmbriReleaseAdapter: Begin ");
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_AMBRI_PRIVATE_DATA* data = static_cast<NAL_AMBRI_PRIVATE_DATA*>(adapter->PrivateData);

  _NalUnmapWindow(adapter->MsixVirtualAddress, adapter->MsixPhysicalAddress, kMsixSize);

  // The open reached the registers (through the mapped window or the
  // configuration-space window) once it filled in the hardware record: from
  // then on the units are stopped and the hardware reset before the rings
  // they may still write into are freed.
  if (data != nullptr && (adapter->InitFlags & NAL_AMBRI_INIT_TXRX) && data->Hw.back != nullptr) {
    NalDebugPrint(0x400, "Stopping the adapter\n");
    _NalAmbriStopAdapter(Handle);
    NalDelayMilliseconds(10);
    if (data->Hw.phy.id != 0) {
      NalDebugPrint(0x400, "Resetting the PHY\n");
      ambr_phy_hw_reset(&data->Hw);
    }
    NalDebugPrint(0x400, "Resetting the hardware\n");
    _NalAmbriPerformHardwareReset(adapter, TRUE);
    adapter->ModuleFlag1 = FALSE;
    _NalAmbriSetDriverLoaded(Handle, FALSE);
    if (adapter->MacType == NAL_AMBRIZ) ambr_shutdown_serdes_link(&data->Hw);
  }

  if (data != nullptr) {
    NalDebugPrint(0x400, "Freeing tx/rx resources\n");
    _NalAmbriFreeTransmitResources(Handle);
    _NalAmbriFreeReceiveResources(Handle);
    _NalFreeAndClear(data->ModuleBuffer);
    _NalFreeAndClear(data->TxControls);
    _NalFreeAndClear(data->RxControls);
  }

  NalDebugPrint(0x400, "Unmapping registerset and flash\n");
  _NalUnmapWindow(adapter->RegisterVirtualAddress, adapter->RegisterPhysicalAddress,
              AMBR_REGISTER_SPACE_SIZE);
  if (data != nullptr) {
    const u32 flash_length =
        NalAmbriIsChipsetMac(adapter->MacType) ? kChipsetFlashWindowSize : data->FlashMappedLength;
    const u64 flash_physical =
        u64{adapter->FlashInfo.PhysicalAddressHigh} << 32 | adapter->FlashInfo.PhysicalAddressLow;
    _NalUnmapWindow(adapter->FlashInfo.VirtualAddress, flash_physical, flash_length);
  }

  if (data != nullptr) {
    _NalFreeAndClear(data->SavedExtendedControl);
    NalFreeMemory(data, __FILE__, __LINE__);
    adapter->PrivateData = nullptr;
  }
  if (adapter->IpSecSaTable.Sa != nullptr) {
    _NalFreeAndClear(adapter->IpSecSaTable.Sa);
    NalDebugPrint(0x400, "Freed up IpSec SA Info structures.\n");
  }
  // The five-tuple entries the open's default filter set-up stored.
  _NalFreeAndClear(adapter->TupleFilterConfig.Filters);
  return NAL_SUCCESS;
}
