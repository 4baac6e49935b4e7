// The Bexo flash: write enable and disable through the flash control
// register, detection of the flash window (the second memory BAR, the
// mini-PCI expansion ROM path, the LOM strap of EEPROM word 3), and its
// mapping and identification. Reads, writes, erases and verification are
// the core's mapped-window routines.
#include "bexo_flash.h"

#include "bexo_eeprom.h"
#include "bexo_i.h"
#include "nalapi.h"
#include "naldevids.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalflash.h"
#include "nalos.h"
#include "nalpci.h"

namespace {

constexpr NAL_DEBUG_MASK kFlashMask = 0x200;
constexpr u32 kPageBytes = 4096;
// The probe mapping covers the parallel command address 0x5555, in whole
// pages.
constexpr u32 kProbeBytes = (0x5556 + kPageBytes - 1) & ~(kPageBytes - 1);
constexpr u32 kWindowLimit = 0x10000;
constexpr u32 kExpansionRomDword = 12;
constexpr u32 kFlashBarDword = 6;
constexpr u32 kMemoryResource = 2;

void ChangeFlashControl(NAL_ADAPTER_HANDLE Handle, u8 Set, u8 Clear) {
  u8 value = 0;
  NalReadMacRegister8(Handle, NAL_BEXO_FLASH_CONTROL, &value);
  NalWriteMacRegister8(Handle, NAL_BEXO_FLASH_CONTROL, static_cast<u8>((value & ~Clear) | Set));
}

// Maps Length bytes of the flash window; its mapped address, or 0.
uintptr_t MapWindow(NAL_ADAPTER_STRUCTURE* Adapter, u32 Length) {
  NAL_FLASH_INFO& flash = Adapter->FlashInfo;
  u32 mapped = 0;
  u32 length = Length;
  if (NalMmap(&mapped, flash.PhysicalAddressLow, flash.PhysicalAddressHigh, &length) !=
      NAL_SUCCESS) {
    return 0;
  }
  return mapped;
}

}  // namespace

NAL_STATUS _NalBexoFlashWriteEnable(NAL_ADAPTER_HANDLE Handle) {
  ChangeFlashControl(Handle, NAL_BEXO_FLASH_WRITE_ENABLE, NAL_BEXO_FLASH_WRITE_DISABLE);
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoFlashWriteDisable(NAL_ADAPTER_HANDLE Handle) {
  ChangeFlashControl(Handle, NAL_BEXO_FLASH_WRITE_DISABLE, NAL_BEXO_FLASH_WRITE_ENABLE);
  return NAL_SUCCESS;
}

BOOLEAN _NalBexoIsMiniPciSubsystem(u16 SubsystemId) {
  const u32 first = nalids::bexo::kMiniPciSubsystemFirst;
  return SubsystemId >= first && SubsystemId < first + nalids::bexo::kMiniPciSubsystemCount
             ? TRUE
             : FALSE;
}

BOOLEAN _NalBexoIsMiniPciLomDevice(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter == nullptr) return FALSE;
  if (Adapter->DeviceId == nalids::bexo::kMiniPciLomDeviceIds[1]) return TRUE;
  if (Adapter->DeviceId != nalids::bexo::kMiniPciLomDeviceIds[0]) return FALSE;
  if (Adapter->RevisionId != 15 && Adapter->RevisionId != 16) return FALSE;
  return Adapter->SubsystemId != nalids::bexo::kMiniPciLomExcludedSubsystemIds[0] &&
                 Adapter->SubsystemId != nalids::bexo::kMiniPciLomExcludedSubsystemIds[1]
             ? TRUE
             : FALSE;
}

NAL_STATUS _NalBexoDetectFlash(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* Device) {
  NAL_BEXO_ADAPTER* record = static_cast<NAL_BEXO_ADAPTER*>(Adapter->PrivateData);
  record->ExpansionRomChanged = FALSE;
  if (_NalBexoIsMiniPciSubsystem(Adapter->SubsystemId)) {
    NalDebugPrint(kFlashMask, "_NalBexoDetectFlash - Mini PCI FLASH ROM detection\n");
    if (Adapter->InitFlags & NAL_BEXO_INIT_ENABLE_PCI) {
      NalDebugPrint(kFlashMask, "Reading PCI expansion BAR\n");
      u32 rom = 0;
      NalReadPciConfig32(Adapter->DeviceLocation, kExpansionRomDword, &rom);
      record->SavedExpansionRom = rom;
      if ((rom & 1) == 0) {
        record->ExpansionRomChanged = TRUE;
        u32 bar = 0;
        NalReadPciConfig32(Adapter->DeviceLocation, kFlashBarDword, &bar);
        NalDebugPrint(kFlashMask, "Writing PCI expansion BAR\n");
        NalWritePciConfig32(Adapter->DeviceLocation, kExpansionRomDword, bar | 1);
        NalDelayMilliseconds(100);
      }
    }
  }
  const u64 candidate = NalGetDeviceResourceAddress(Device, 1, kMemoryResource);
  NalDebugPrint(kFlashMask, "Reading EEPROM for LOM mode\n");
  u16 features = 0;
  NalReadShadowRam16(Adapter, NAL_BEXO_EEPROM_FEATURE_WORD, &features);
  u64 address = candidate;
  if (features & NAL_BEXO_EEPROM_FEATURE_FLASH_LOM) {
    NalDebugPrint(kFlashMask, "_NalBexoDetectFlash - FLASH LOM detection\n");
    u32 rom = 0;
    NalReadPciConfig32(Adapter->DeviceLocation, kExpansionRomDword, &rom);
    rom &= ~1u;
    address = candidate != 0 && rom != 0 ? candidate : 0;
  }
  Adapter->FlashInfo.PhysicalAddressLow = static_cast<u32>(address);
  Adapter->FlashInfo.PhysicalAddressHigh = static_cast<u32>(address >> 32);
  return address != 0 ? NAL_SUCCESS : NAL_FLASH_DOES_NOT_EXIST;
}

NAL_STATUS _NalBexoMapAndIdFlash(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_FLASH_INFO& flash = Adapter->FlashInfo;
  const u64 address = u64{flash.PhysicalAddressHigh} << 32 | flash.PhysicalAddressLow;
  NalDebugPrint(kFlashMask, "_NalBexoMapAndIdFlash: FlashAddress = %llx\n",
                static_cast<unsigned long long>(address));
  if (address == 0) return NAL_FLASH_DOES_NOT_EXIST;

  NalDebugPrint(kFlashMask, "_NalBexoMapAndIdFlash: Mapping FLASH\n");
  flash.VirtualAddress = MapWindow(Adapter, kProbeBytes);
  if (flash.VirtualAddress == 0) {
    flash.FlashId = 0;
    flash.FlashSize = 0;
    flash.FlashChipSize = 0;
    return NAL_MMAP_FAILED;
  }
  flash.FlashSize = kProbeBytes;
  NalDebugPrint(kFlashMask, "_NalBexoMapAndIdFlash: Get FLASH ID & Size\n");
  u32 detected = 0;
  u16 id = 0;
  _NalGetFlashIdAndSize(Adapter, &detected, &id);
  NalDebugPrint(kFlashMask, "_NalBexoMapAndIdFlash: UnMapping FLASH\n");
  NalUnmap(static_cast<u32>(flash.VirtualAddress), flash.PhysicalAddressLow,
           flash.PhysicalAddressHigh, kProbeBytes);
  flash.VirtualAddress = 0;
  flash.FlashSize = 0;

  flash.FlashChipSize = detected;
  const u32 window = detected < kWindowLimit ? detected : kWindowLimit;
  NalDebugPrint(kFlashMask, "_NalBexoMapAndIdFlash: ReMapping FLASH for size %d\n", window);
  if (window != 0) flash.VirtualAddress = MapWindow(Adapter, window);
  if (window == 0 || flash.VirtualAddress == 0) {
    flash.VirtualAddress = 0;
    flash.FlashId = 0;
    flash.FlashSize = 0;
  } else {
    flash.FlashId = id;
    flash.FlashSize = window;
  }
  return NAL_SUCCESS;
}

void _NalBexoUnmapFlash(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_FLASH_INFO& flash = Adapter->FlashInfo;
  if (flash.VirtualAddress != 0) {
    NalUnmap(static_cast<u32>(flash.VirtualAddress), flash.PhysicalAddressLow,
             flash.PhysicalAddressHigh, flash.FlashSize);
  }
  flash.VirtualAddress = 0;
}
