// Harro flash identification and the SPI controller: the flash registers
// and window read at open, the size discovery, and the direct flash access
// of a blank flash (or of debug firmware): reads, page writes, sector
// erases, the whole-flash erase and image write (keeping the device's MAC
// addresses when the flash held an image), the valid-bank checksum and the
// sector-wise writes of single values.
#include <cstring>

#include "harro_common.h"
#include "harro_eeprom.h"
#include "harro_flash.h"
#include "harro_i.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_flash.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kFlashMask = NAL_DEBUG_FLASH;
constexpr NAL_DEBUG_MASK kOpenMask = 0x800000;
constexpr u32 kDefaultLimitUs = 500000, kDefaultIntervalUs = 10000;
constexpr u32 kWaitLimitUs = 500000;
constexpr u32 kSearchStart = 0x800000, kSearchEnd = 0x1000;
constexpr u32 kProgressStep = 10000;
constexpr u32 kSkippedArea = 1024;
constexpr u32 kChecksumByte = 0x7E;
constexpr u16 kVpdPointer = 0x2F, kAltPointer = 0x3E, kImmediatePointer = 0x4E, kPfaPointer = 0x40;
constexpr u16 kPfaChecksumSubmodule = 0x3F;
constexpr u32 kMacPcieSerial = 5;
constexpr u8 kPhyDebugFull = 0x30, kPhyDebugOn = 0x10;

u32 Read32(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u32 value = 0;
  (void)NalReadMacRegister32(Handle, Offset, &value);
  return value;
}
void Write32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  (void)NalWriteMacRegister32(Handle, Offset, Value);
}

bool ValidPage(u32 Offset, u32 Length) {
  return Length <= HARRO_SPI_PAGE && Length % 4 == 0 &&
         Offset / HARRO_SPI_PAGE == (Offset + (Length == 0 ? 0 : Length - 1)) / HARRO_SPI_PAGE;
}

// Takes write ownership unless it is held; Release gives back only what
// was taken here.
struct Ownership {
  NAL_ADAPTER_HANDLE handle;
  bool taken = false;
  NAL_STATUS Take() {
    harro_hw* hw = _NalHarroGetHw(handle);
    if (hw == nullptr || hw->flash_owned) return NAL_SUCCESS;
    const NAL_STATUS status = NalAcquireFlashOwnership(handle, TRUE);
    if (status == NAL_SUCCESS) taken = true;
    return status;
  }
  void Release() {
    if (!taken) return;
    (void)NalReleaseFlashOwnership(handle);
    NalDebugPrint(kFlashMask, "Releasing FLASH ownership\n");
    taken = false;
  }
};

NAL_STATUS BankWord(NAL_ADAPTER_HANDLE Handle, u32 Bank, u16 Word, u16* Value) {
  return NalReadFlash16(Handle, Bank + 2u * Word, Value);
}

}  // namespace

// ---- At open ----

NAL_STATUS _NalHarroReadDebugFlashInfo(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr || !_NalIsAdapterStructureValid(adapter, __func__, __LINE__)) {
    NalDebugPrintSupport(kOpenMask, __func__, __LINE__, "Adapter handle is not valid!\n");
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  harro_hw* hw = static_cast<harro_hw*>(adapter->PrivateData);
  if (hw == nullptr) {
    NalDebugPrintSupport(kOpenMask, __func__, __LINE__, "HARRO INTERFACE is NULL!\n");
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  u32 value = 0;
  NAL_STATUS status = NalReadMacRegister32(Handle, HARRO_FLASH_STATUS_REG, &value);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Cannot read flash status register: %X\n", status);
    return status;
  }
  hw->flash_nvm_present = (value & 1u) != 0;
  hw->flash_sr_size_bytes = 1024u << ((value >> 5) & 7);
  hw->flash_bank1_valid = (value & (1u << 8)) != 0;
  hw->flash_alt_structure = (value & (1u << 23)) != 0;
  hw->flash_sr_ready = (value & (1u << 25)) != 0;
  auto yes = [](bool on) { return on ? "YES" : "NO"; };
  NalDebugPrint(kFlashMask, "NVM Present           : %s\n", yes(hw->flash_nvm_present));
  NalDebugPrint(kFlashMask, "Shadow RAM Size       : %d Bytes\n",
                static_cast<int>(hw->flash_sr_size_bytes));
  NalDebugPrint(kFlashMask, "Bank 1 Valid          : %s\n", yes(hw->flash_bank1_valid));
  NalDebugPrint(kFlashMask, "ALT Structure Enabled : %s\n", yes(hw->flash_alt_structure));
  NalDebugPrint(kFlashMask, "Shadow RAM Ready      : %s\n", yes(hw->flash_sr_ready));
  status = NalReadMacRegister32(Handle, HARRO_FLASH_ACCESS_REG, &value);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Cannot read flash access register: %X\n", status);
    return status;
  }
  hw->blank_flash_mode = (value & (1u << 6)) == 0;
  NalDebugPrint(kFlashMask, "Blank Flash Detected  : %s\n", yes(hw->blank_flash_mode));
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroStoreFlashAddress(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering: %s\n", __func__);
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  u64 address = 0;
  if (Read32(Handle, HARRO_FLASH_WINDOW_REG) & HARRO_FLASH_WINDOW_EXPOSED) {
    address = adapter->RegisterPhysicalAddress + HARRO_FLASH_WINDOW_OFFSET;
    NalDebugPrint(0x80200, "Flash Physical Address: %08X'%08X\n", static_cast<u32>(address >> 32),
                  static_cast<u32>(address));
  } else {
    NalDebugPrint(0x80200,
                  "Flash Physical Address: 00000000'00000000 - we are in Protected Flash mode and "
                  "Flash is not exposed via BAR0/1.\n");
  }
  adapter->FlashInfo.PhysicalAddressLow = static_cast<u32>(address);
  adapter->FlashInfo.PhysicalAddressHigh = static_cast<u32>(address >> 32);
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroDiscoverFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Size) {
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  Ownership own{Handle};
  NAL_STATUS status = own.Take();
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to acquire flash ownership\n");
    return status;
  }
  const bool admin = NalGetFlashProgrammingMode(Handle) == 0;
  const char* name = admin ? "_NalHarroReadFlash32" : "_NalHarroSpiReadFlash32";
  u32 size = 0, step = kSearchStart;
  bool ok = true;
  do {
    size = ok ? size + step : size - step;
    u32 value = 0;
    if (admin) {
      status = _NalHarroReadFlash32(Handle, size, &value);
    } else {
      status = _NalHarroSpiReadFlash32(Handle, size, &value);
    }
    ok = status == NAL_SUCCESS;
    step /= 2;
    NalDebugPrint(kFlashMask, "%s (0x%X) 0x%X/0x%X\n", name, size, step, status);
  } while (step >= kSearchEnd);
  if (ok) {
    size += kSearchEnd;
  } else if (size == kSearchEnd) {
    size = 0;
  }
  own.Release();
  *Size = size;
  NalDebugPrint(kFlashMask, "Estimated flash size: 0x%X\n", size);
  return NAL_SUCCESS;
}

// The window is mapped when the module maps its windows itself (the
// record's own-register-mapping flag of the open), not through a base
// driver.
NAL_STATUS _NalHarroMapAndIdFlash(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering: %s\n", __func__);
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (adapter == nullptr || hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_FLASH_INFO& info = adapter->FlashInfo;
  if (info.VirtualAddress != 0) return NAL_SUCCESS;
  u32 size = 0;
  NAL_STATUS status = _NalHarroDiscoverFlashSize(Handle, &size);
  if (status != NAL_SUCCESS) size = 0x800000;
  info.FlashSize = size;
  info.FlashChipSize = size;
  info.FlashId = HARRO_FLASH_ID;
  info.Part.FlashId = HARRO_FLASH_ID;
  NalDebugPrint(kFlashMask, "Flash ID: 0x%04X Size: 0x%08X; read using SPI controller.\n",
                info.FlashId, info.FlashSize);
  if ((info.PhysicalAddressLow != 0 || info.PhysicalAddressHigh != 0) && hw->own_register_mapping) {
    u32 mapped = 0;
    u32 length = info.FlashSize;
    status = NalMmap(&mapped, info.PhysicalAddressLow, info.PhysicalAddressHigh, &length);
    if (status == NAL_SUCCESS) {
      info.VirtualAddress = mapped;
      NalDebugPrint(kFlashMask, "Flash was mapped.\n");
    } else {
      NalDebugPrint(kFlashMask, "ERROR: Flash mapping failed.\n");
    }
    return status;
  }
  NalDebugPrint(kFlashMask, "ERROR: Flash was not mapped.\n");
  return status;
}

NAL_STATUS _NalHarroGetFlashAddress(NAL_ADAPTER_HANDLE Handle, u32* VirtualAddress,
                                    u64* PhysicalAddress) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr || VirtualAddress == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_FLASH_INFO& info = adapter->FlashInfo;
  const u64 physical = u64{info.PhysicalAddressHigh} << 32 | info.PhysicalAddressLow;
  if (physical == 0 || info.VirtualAddress == 0) return NAL_FLASH_DOES_NOT_EXIST;
  *VirtualAddress = static_cast<u32>(info.VirtualAddress);
  NalDebugPrint(kFlashMask, "Flash address (Virtual): 0x%X\n", *VirtualAddress);
  if (PhysicalAddress != nullptr) {
    *PhysicalAddress = physical;
    NalDebugPrint(kFlashMask, "Flash address (Physical): 0x%X\n", static_cast<u32>(physical));
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroSpiGetFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Size) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (adapter == nullptr || hw == nullptr || Size == nullptr) return NAL_INVALID_PARAMETER;
  NAL_FLASH_INFO& info = adapter->FlashInfo;
  NAL_STATUS status = NAL_SUCCESS;
  if (NalGetFlashProgrammingMode(Handle) == 1 && !hw->flash_size_rediscovered) {
    u32 size = 0;
    status = _NalHarroDiscoverFlashSize(Handle, &size);
    if (status == NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "Flash size updated to: 0x%X (debug mode ON).\n", size);
      hw->flash_size_rediscovered = 1;
      if (info.PhysicalAddressLow != 0 || info.PhysicalAddressHigh != 0) {
        if (info.VirtualAddress != 0) {
          (void)NalUnmap(static_cast<u32>(info.VirtualAddress), info.PhysicalAddressLow,
                         info.PhysicalAddressHigh, info.FlashSize);
          info.VirtualAddress = 0;
        }
        info.FlashSize = size;
        u32 mapped = 0;
        u32 length = size;
        if (NalMmap(&mapped, info.PhysicalAddressLow, info.PhysicalAddressHigh, &length) ==
            NAL_SUCCESS) {
          info.VirtualAddress = mapped;
        }
        NalDebugPrint(kFlashMask, "%s: Flash was re-mapped.\n", __func__);
      } else {
        info.FlashSize = size;
      }
    }
  }
  *Size = info.FlashSize;
  NalDebugPrint(kFlashMask, "Usable flash size: 0x%X\n", *Size);
  return status;
}

// ---- The SPI controller ----

BOOLEAN _NalHarroSpiWaitIdle(NAL_ADAPTER_HANDLE Handle, u32 LimitUs, u32 IntervalUs) {
  if (LimitUs == 0) LimitUs = kDefaultLimitUs;
  if (IntervalUs == 0) IntervalUs = kDefaultIntervalUs;
  u32 elapsed = 0;
  while (Read32(Handle, HARRO_SPI_COMMAND) & HARRO_SPI_BUSY) {
    NalDelayMicroseconds(IntervalUs);
    elapsed += IntervalUs;
    if (elapsed >= LimitUs) return FALSE;
  }
  return TRUE;
}

NAL_STATUS _NalHarroSpiRead(NAL_ADAPTER_HANDLE Handle, u32 Offset, void* Buffer, u8 Length) {
  if (Buffer == nullptr || !ValidPage(Offset, Length)) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NAL_FLASH_READ_FAILED;
  for (u32 attempt = 1; attempt <= HARRO_SPI_ATTEMPTS; attempt++) {
    if (!_NalHarroSpiWaitIdle(Handle, kWaitLimitUs, 50)) {
      NalDebugPrint(kFlashMask, "ERROR: Flash is busy. Read did not succeed.\n");
      return NAL_RESOURCE_NOT_AVAILABLE;
    }
    Write32(Handle, HARRO_SPI_OPERATION, HARRO_SPI_OP_READ);
    Write32(Handle, HARRO_SPI_ADDRESS, Offset);
    Write32(Handle, HARRO_SPI_LENGTH, Length);
    Write32(Handle, HARRO_SPI_COMMAND, HARRO_SPI_CMD_READ | u32{Length / 4u} << 8);
    if (!_NalHarroSpiWaitIdle(Handle, kWaitLimitUs, 100)) {
      NalDebugPrint(kFlashMask, "ERROR: Flash is busy. Read flash dword failed (Offset: 0x%X).\n",
                    Offset);
      return NAL_FLASH_READ_FAILED;
    }
    const u32 result = Read32(Handle, HARRO_SPI_STATUS);
    if (result & HARRO_SPI_SIZE_MISMATCH) {
      NalDebugPrint(kFlashMask,
                    "ERROR: Read flash dword failed, expected data size mismatch (Offset: 0x%X).\n",
                    Offset);
      status = NAL_FLASH_READ_FAILED;
    } else if (result & HARRO_SPI_ERROR) {
      NalDebugPrint(kFlashMask, "ERROR: Read flash dword failed (Offset: 0x%X).\n", Offset);
      status = NAL_FLASH_READ_FAILED;
    } else {
      status = NAL_SUCCESS;
      break;
    }
    if (attempt == HARRO_SPI_ATTEMPTS) NalDebugPrint(kFlashMask, "Maximum read trials achieved\n");
  }
  if (status != NAL_SUCCESS) return status;
  u8* out = static_cast<u8*>(Buffer);
  for (u32 i = 0; i < Length / 4u; i++) {
    const u32 value = Read32(Handle, HARRO_SPI_READ_DATA);
    std::memcpy(out + 4 * i, &value, 4);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroSpiWrite(NAL_ADAPTER_HANDLE Handle, u32 Offset, const void* Buffer,
                             u32 Length) {
  if (Buffer == nullptr || !ValidPage(Offset, Length)) return NAL_INVALID_PARAMETER;
  NalDebugPrint(kFlashMask, "Write flash: offset 0x%X, size %dB.\n", Offset,
                static_cast<int>(Length));
  const u8* data = static_cast<const u8*>(Buffer);
  NAL_STATUS status = NAL_FLASH_WRITE_FAILED;
  for (u32 attempt = 1; attempt <= HARRO_SPI_ATTEMPTS; attempt++) {
    if (!_NalHarroSpiWaitIdle(Handle, kWaitLimitUs, 100)) {
      NalDebugPrint(kFlashMask, "ERROR: Write flash not started - flash is busy.\n");
      return NAL_RESOURCE_NOT_AVAILABLE;
    }
    Write32(Handle, HARRO_SPI_OPERATION, HARRO_SPI_OP_WRITE);
    Write32(Handle, HARRO_SPI_ADDRESS, Offset);
    Write32(Handle, HARRO_SPI_LENGTH, Length);
    for (u32 i = 0; i < Length / 4; i++) {
      u32 value = 0;
      std::memcpy(&value, data + 4 * i, 4);
      Write32(Handle, HARRO_SPI_WRITE_DATA, value);
    }
    Write32(Handle, HARRO_SPI_COMMAND, HARRO_SPI_CMD_WRITE);
    if (!_NalHarroSpiWaitIdle(Handle, kWaitLimitUs, 50)) {
      NalDebugPrint(kFlashMask, "ERROR: Write flash failed - flash is busy. Index = %lu\n",
                    static_cast<unsigned long>(attempt));
      return NAL_FLASH_WRITE_FAILED;
    }
    const u32 result = Read32(Handle, HARRO_SPI_STATUS);
    if (result & HARRO_SPI_SIZE_MISMATCH) {
      NalDebugPrint(kFlashMask,
                    "ERROR: Write flash failed - expected data size mismatch. Index = %lu\n",
                    static_cast<unsigned long>(attempt));
      return NAL_FLASH_WRITE_FAILED;
    }
    if (!(result & HARRO_SPI_ERROR)) {
      status = NAL_SUCCESS;
      break;
    }
    NalDebugPrint(kFlashMask, "ERROR: Write flash failed - error on SPI. Index = %lu\n",
                  static_cast<unsigned long>(attempt));
    if (attempt == HARRO_SPI_ATTEMPTS) NalDebugPrint(kFlashMask, "Maximum write trials achieved\n");
  }
  return status;
}

NAL_STATUS _NalHarroSpiWrite32(NAL_ADAPTER_HANDLE Handle, u32 Offset, const void* Buffer) {
  return _NalHarroSpiWrite(Handle, Offset, Buffer, 4);
}

NAL_STATUS _NalHarroSpiReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u8 bytes[4];
  const NAL_STATUS status = _NalHarroSpiRead(Handle, Offset & ~3u, bytes, 4);
  if (status == NAL_SUCCESS) *Value = bytes[Offset & 3];
  return status;
}

NAL_STATUS _NalHarroSpiReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  if (Value == nullptr || (Offset & 1) != 0) return NAL_INVALID_PARAMETER;
  u8 bytes[4];
  const NAL_STATUS status = _NalHarroSpiRead(Handle, Offset & ~3u, bytes, 4);
  if (status == NAL_SUCCESS)
    *Value = static_cast<u16>(bytes[Offset & 3] | bytes[(Offset & 3) + 1] << 8);
  return status;
}

NAL_STATUS _NalHarroSpiReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (Value == nullptr || (Offset & 3) != 0) return NAL_INVALID_PARAMETER;
  u8 bytes[4];
  const NAL_STATUS status = _NalHarroSpiRead(Handle, Offset, bytes, 4);
  if (status == NAL_SUCCESS) std::memcpy(Value, bytes, 4);
  return status;
}

// ---- Sectors ----

NAL_STATUS _NalHarroSpiEraseSector(NAL_ADAPTER_HANDLE Handle, u32 Sector) {
  u32 size = 0;
  NAL_STATUS status = _NalHarroSpiGetFlashSize(Handle, &size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Get flash size failed.\n");
    return status;
  }
  const u64 address = u64{Sector} * HARRO_SPI_SECTOR;
  if (address >= size) {
    NalDebugPrint(kFlashMask, "ERROR: Offset out of flash size.\n");
    return NAL_INVALID_PARAMETER;
  }
  const u32 at = static_cast<u32>(address);
  status = NAL_FLASH_ERASE_FAILED;
  for (u32 attempt = 1; attempt <= HARRO_SPI_ATTEMPTS; attempt++) {
    if (!_NalHarroSpiWaitIdle(Handle, kWaitLimitUs, 50)) {
      NalDebugPrint(kFlashMask, "ERROR: Flash is busy. Erase did not succeed.\n");
      return NAL_FLASH_ERASE_FAILED;
    }
    Write32(Handle, HARRO_SPI_OPERATION, HARRO_SPI_OP_ERASE);
    Write32(Handle, HARRO_SPI_ADDRESS, at);
    Write32(Handle, HARRO_SPI_LENGTH, 16);
    Write32(Handle, HARRO_SPI_COMMAND, HARRO_SPI_CMD_WRITE);
    if (!_NalHarroSpiWaitIdle(Handle, kWaitLimitUs, 50)) {
      NalDebugPrint(
          kFlashMask,
          "ERROR: Flash is busy. Erase failed in the middle of operation (Offset: 0x%X).\n", at);
      return NAL_FLASH_ERASE_FAILED;
    }
    if (!(Read32(Handle, HARRO_SPI_STATUS) & HARRO_SPI_ERROR)) {
      status = NAL_SUCCESS;
      break;
    }
    NalDebugPrint(kFlashMask,
                  "ERROR: Erase flash sector failed, try one more time (Offset: 0x%X).\n", at);
    if (attempt == HARRO_SPI_ATTEMPTS) NalDebugPrint(kFlashMask, "Maximum erase trials achieved\n");
  }
  return status;
}

NAL_STATUS _NalHarroSpiReadFlashSector(NAL_ADAPTER_HANDLE Handle, u32 Sector, u8* Buffer,
                                       u32* Size) {
  if (Buffer == nullptr || Size == nullptr) {
    NalDebugPrint(kFlashMask, "ERROR: Invalid argument\n");
    return NAL_INVALID_PARAMETER;
  }
  if (*Size < HARRO_SPI_SECTOR) {
    NalDebugPrint(kFlashMask, "ERROR: buf too small\n");
    return NAL_FLASH_READ_FAILED;
  }
  for (u32 i = 0; i < HARRO_SPI_SECTOR; i++) {
    const NAL_STATUS status = NalReadFlash8(Handle, Sector * HARRO_SPI_SECTOR + i, Buffer + i);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR: flash read failed");
      return status;
    }
  }
  *Size = HARRO_SPI_SECTOR;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroSpiWriteFlashSector(NAL_ADAPTER_HANDLE Handle, u32 Sector, u8* Buffer,
                                        u32 Size) {
  if (Buffer == nullptr || Size < HARRO_SPI_SECTOR) {
    NalDebugPrint(kFlashMask, "ERROR: InvalidParameter\n");
    return NAL_INVALID_PARAMETER;
  }
  const u32 base = Sector * HARRO_SPI_SECTOR;
  NAL_STATUS status = _NalHarroSpiEraseSector(Handle, Sector);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: failed to erase sector: 0x%X\n", base);
    return status;
  }
  for (u32 k = 0; k < HARRO_SPI_SECTOR / HARRO_SPI_PAGE; k++) {
    status = _NalHarroSpiWrite(Handle, base + HARRO_SPI_PAGE * k, Buffer + HARRO_SPI_PAGE * k,
                               HARRO_SPI_PAGE);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR: failed to write sector: 0x%X, byte: 0x%X\n", base,
                    HARRO_SPI_PAGE * k);
      return status;
    }
  }
  return NAL_SUCCESS;
}

// ---- Whole flash ----

NAL_STATUS _NalHarroSpiEraseFlashImage(NAL_ADAPTER_HANDLE Handle) {
  Ownership own{Handle};
  NAL_STATUS status = own.Take();
  if (status != NAL_SUCCESS) return status;
  u32 size = 0;
  status = NalGetFlashSize(Handle, &size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Get flash size failed.\n");
  } else {
    NalDebugPrint(kFlashMask, "Flash erase started.\n");
    for (u32 sector = 0; sector < size / HARRO_SPI_SECTOR && status == NAL_SUCCESS; sector++) {
      status = _NalHarroSpiEraseSector(Handle, sector);
    }
    NalDebugPrint(kFlashMask, "Flash erase done.\n");
  }
  own.Release();
  return status;
}

NAL_STATUS _NalHarroSetPhyDebugMode(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable, BOOLEAN Full) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (adapter == nullptr || !_NalIsAdapterStructureValid(adapter, __func__, __LINE__) ||
      hw == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const u8 flags = Full ? kPhyDebugFull : Enable ? kPhyDebugOn : 0;
  if (_NalHarroAcquireToolsAq(Handle) != NAL_SUCCESS) {
    return NAL_AQ_COMMAND_FAILED;
  }
  const harro_status s =
      harro_aq_set_phy_debug(hw, static_cast<u8>(NalGetLanPortNumber(Handle)), flags, 0, nullptr);
  (void)_NalHarroReleaseToolsAq(Handle);
  return s == HARRO_SUCCESS ? NAL_SUCCESS : NAL_AQ_COMMAND_FAILED;
}

NAL_STATUS _NalHarroSpiWriteFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                       void (*Progress)(u32 Percent)) {
  return _NalHarroSpiWriteFlashImageEx(Handle, Image, Size, 0, Progress);
}

// The MAC preservation reads the flash's first ten bytes: a flash whose
// bytes AND to 0xFF (from a start of 0xFF) holds no image, so nothing is
// preserved from a blank flash.
NAL_STATUS _NalHarroSpiWriteFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32 Flags,
                                         void (*Progress)(u32 Percent)) {
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  Ownership own{Handle};
  NAL_STATUS status = own.Take();
  if (status != NAL_SUCCESS) return status;
  // Neither a firmware status that cannot be read nor a PHY debug mode
  // that does not switch on ends the write; only a mode switched on is
  // switched off again.
  bool phy_debug = false;
  u32 firmware = 0;
  if (NalGetFirmwareStatus(Handle, &firmware) != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Cannot read FW status\n");
  } else if (firmware == 0) {
    if (_NalHarroSetPhyDebugMode(Handle, TRUE, TRUE) != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR: Cannot read FW status\n");
    } else {
      phy_debug = true;
    }
  }
  {
    u8 seen = 0xFF;
    for (u32 i = 0; i < 10; i++) {
      u8 byte = 0xFF;
      if (NalReadFlash8(Handle, i, &byte) == NAL_SUCCESS) seen &= byte;
    }
    if (seen != 0xFF && !(Flags & HARRO_FLASH_WRITE_KEEP_IMAGE_MAC)) {
      NalDebugPrint(kFlashMask, "Valid image found in flash - preserve MAC addresses\n");
      u8* sr = nullptr;
      u32 sr_size = 0;
      status =
          NalGetModuleFromComboImage(Handle, HARRO_MODULE_SHADOW_RAM, Image, Size, &sr, &sr_size);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kFlashMask, "ERROR: Problem getting SR module pointer\n");
      } else {
        status =
            _NalHarroWriteMacAddressToImage(Handle, reinterpret_cast<u16*>(sr), sr_size / 2);
        if (status != NAL_SUCCESS) {
          NalDebugPrint(kFlashMask, "ERROR: Can not update image to write");
        } else {
          status = _NalHarroUpdateChecksumInBuffer(Handle, reinterpret_cast<u16*>(Image), Size);
          if (status != NAL_SUCCESS)
            NalDebugPrint(kFlashMask, "ERROR: Can not update checksum in image");
        }
      }
    }
  }
  if (status == NAL_SUCCESS && !(Flags & HARRO_FLASH_WRITE_NO_ERASE)) {
    status = NalEraseFlashImage(Handle);
    if (status != NAL_SUCCESS) NalDebugPrint(kFlashMask, "ERROR: Flash erase failed\n");
  }
  if (status == NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Flash write started.\n");
    for (u32 at = 0; at < Size; at += HARRO_SPI_PAGE) {
      if (Progress != nullptr && at % kProgressStep == 0)
        Progress(static_cast<u32>(u64{at} * 100 / Size));
      // The last block of an image whose size is no multiple of 64 is
      // written from a copy padded with 0xFF, never read past the image.
      u8 block[HARRO_SPI_PAGE];
      const u32 n = Size - at < HARRO_SPI_PAGE ? Size - at : HARRO_SPI_PAGE;
      std::memset(block, 0xFF, sizeof block);
      std::memcpy(block, Image + at, n);
      bool erased = true;
      for (u8 b : block) erased = erased && b == 0xFF;
      if (erased) continue;
      status = _NalHarroSpiWrite(Handle, at, block, HARRO_SPI_PAGE);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kFlashMask, "ERROR: Flash write failed on offset 0x%X (Status: 0x%X).\n", at,
                      status);
        break;
      }
    }
    if (status == NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "Flash write done.\n");
      if (Progress != nullptr) Progress(100);
    }
  }
  own.Release();
  if (phy_debug) (void)_NalHarroSetPhyDebugMode(Handle, FALSE, FALSE);
  return status;
}

// ---- The shadow RAM over SPI ----

NAL_STATUS _NalHarroSpiGetShadowRamValidBankOffset(NAL_ADAPTER_HANDLE Handle, u32* Offset) {
  if (Offset == nullptr) {
    NalDebugPrint(kFlashMask, "ERROR: Invalid parameter\n");
    return NAL_INVALID_PARAMETER;
  }
  u16 word0 = 0, word1 = 0;
  NAL_STATUS status = _NalHarroSpiReadFlash16(Handle, 0, &word0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Flash read failed\n");
    return status;
  }
  status = _NalHarroSpiReadFlash16(Handle, 0x10000, &word1);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: flash read failed\n");
    return status;
  }
  const bool valid0 = NalHarroIsBankValid(word0), valid1 = NalHarroIsBankValid(word1);
  if (valid0 == valid1) {
    NalDebugPrint(kFlashMask, "ERROR: both banks marked %s\n", valid0 ? "valid" : "not valid");
    return NAL_FLASH_BAD_INDEX;
  }
  *Offset = valid0 ? 0 : 0x10000;
  return NAL_SUCCESS;
}

// The software checksum of the valid bank: 0xBABA minus the 16-bit sum of
// every word outside the checksum word and the VPD and alternate areas.
NAL_STATUS _NalHarroSpiCalculateChecksum(NAL_ADAPTER_HANDLE Handle, u16* Checksum) {
  if (Checksum == nullptr) return NAL_INVALID_PARAMETER;
  u32 words = 0;
  NAL_STATUS status = NalGetShadowRamSize(Handle, &words);
  if (status != NAL_SUCCESS) return status;
  const u32 bytes = words * 2;
  u32 bank = 0;
  status = _NalHarroSpiGetShadowRamValidBankOffset(Handle, &bank);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Failed to get Shadow RAM pointer\n");
    return status;
  }
  u16 vpd = 0, alt = 0;
  status = _NalHarroSpiReadFlash16(Handle, bank + 2u * kVpdPointer, &vpd);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Failed to get VPD pointer\n");
    return status;
  }
  status = _NalHarroSpiReadFlash16(Handle, bank + 2u * kAltPointer, &alt);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Failed to get PCIe ALT Auto-Load pointer\n");
    return status;
  }
  vpd = static_cast<u16>(vpd * 2);
  alt = static_cast<u16>(alt * 2);
  if (u32{vpd} + kSkippedArea >= bytes || u32{alt} + kSkippedArea >= bytes) {
    return NAL_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  u16 sum = 0;
  for (u32 at = 0; at < bytes; at += 2) {
    if (at == kChecksumByte) continue;
    if (at >= vpd && at < u32{vpd} + kSkippedArea) continue;
    if (at >= alt && at < u32{alt} + kSkippedArea) continue;
    u16 value = 0;
    status = _NalHarroSpiReadFlash16(Handle, bank + at, &value);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "Failed to read flash at offset: %x\n", bank + at);
      return status;
    }
    sum = static_cast<u16>(sum + value);
  }
  *Checksum = static_cast<u16>(0xBABA - sum);
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroSpiUpdateChecksum(NAL_ADAPTER_HANDLE Handle) {
  u32 bank = 0;
  NAL_STATUS status = _NalHarroSpiGetShadowRamValidBankOffset(Handle, &bank);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to get ShadowRam pointer\n");
    return status;
  }
  u16 checksum = 0;
  status = _NalHarroSpiCalculateChecksum(Handle, &checksum);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed calculate checksum\n");
    return status;
  }
  const u32 at = bank + kChecksumByte;
  u8 sector[HARRO_SPI_SECTOR];
  u32 size = sizeof sector;
  status = _NalHarroSpiReadFlashSector(Handle, at / HARRO_SPI_SECTOR, sector, &size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to read flash sector\n");
    return status;
  }
  sector[at % HARRO_SPI_SECTOR] = static_cast<u8>(checksum);
  sector[at % HARRO_SPI_SECTOR + 1] = static_cast<u8>(checksum >> 8);
  status = _NalHarroSpiWriteFlashSector(Handle, at / HARRO_SPI_SECTOR, sector, size);
  if (status != NAL_SUCCESS) NalDebugPrint(kFlashMask, "ERROR: Failed to write new checksum\n");
  return status;
}

NAL_STATUS _NalHarroSpiWriteMacAddressByIndex(NAL_ADAPTER_HANDLE Handle, u32 Type, u8* Address,
                                              u32 Index) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering %s (MAC Address type: %d)\n", __func__,
                static_cast<int>(Type));
  if (Address == nullptr || Type == 1 || Type == 8) return NAL_INVALID_PARAMETER;
  u32 word = 0;
  NAL_STATUS status =
      _NalHarroGetMacAddressOffset(Handle, Type, Index, &word, nullptr, nullptr, 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to get MAC address offset\n");
    return status;
  }
  u32 bank = 0;
  status = _NalHarroSpiGetShadowRamValidBankOffset(Handle, &bank);
  if (status != NAL_SUCCESS) return status;
  const u32 start = bank + 2 * word;
  u8 sector[HARRO_SPI_SECTOR];
  u32 current = start / HARRO_SPI_SECTOR;
  u32 size = sizeof sector;
  status = _NalHarroSpiReadFlashSector(Handle, current, sector, &size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to read Flash sector\n");
    return status;
  }
  for (u32 i = 0; i < 6; i++) {
    const u32 at = start + i;
    sector[at % HARRO_SPI_SECTOR] = Type == kMacPcieSerial ? Address[5 - i] : Address[i];
    const u32 next = (at + 1) / HARRO_SPI_SECTOR;
    if (i == 5 || next != current) {
      status = _NalHarroSpiWriteFlashSector(Handle, current, sector, sizeof sector);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kFlashMask, "ERROR: Failed to replace Flash sector\n");
        return status;
      }
      if (i == 5) break;
      current = next;
      size = sizeof sector;
      status = _NalHarroSpiReadFlashSector(Handle, current, sector, &size);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kFlashMask, "ERROR: Failed to read Flash sector\n");
        return status;
      }
    }
  }
  return NAL_SUCCESS;
}

// The immediate-fields pointer is read as the other module pointers are:
// bit 15 counts 4 KB units, else words.
NAL_STATUS _NalHarroSpiWriteImmediateField(NAL_ADAPTER_HANDLE Handle, u16 Id, u16 Value) {
  u32 bank = 0;
  NAL_STATUS status = _NalHarroSpiGetShadowRamValidBankOffset(Handle, &bank);
  if (status != NAL_SUCCESS) return status;
  u16 pointer = 0, length = 0;
  status = BankWord(Handle, bank, kImmediatePointer, &pointer);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to get Immediate Fiels module offset\n");
    return status;
  }
  if (pointer == 0x7FFF || pointer == 0xFFFF) {
    NalDebugPrint(kFlashMask, "ERROR: Invalid Immediate Field module pointer\n");
    return NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
  }
  const u32 base = bank + NalHarroPointerToByteOffset(pointer);
  status = NalReadFlash16(Handle, base, &length);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to get Immediate Fiels module size\n");
    return status;
  }
  u8 sector[HARRO_SPI_SECTOR];
  u32 loaded = ~0u;
  auto word_at = [&](u32 address, u16* out) -> NAL_STATUS {
    const u32 s = address / HARRO_SPI_SECTOR;
    if (s != loaded) {
      u32 size = sizeof sector;
      const NAL_STATUS st = _NalHarroSpiReadFlashSector(Handle, s, sector, &size);
      if (st != NAL_SUCCESS) {
        NalDebugPrint(kFlashMask, "ERROR: Failed to read Flash sector\n");
        return st;
      }
      loaded = s;
    }
    const u32 o = address % HARRO_SPI_SECTOR;
    *out = static_cast<u16>(sector[o] | sector[o + 1] << 8);
    return NAL_SUCCESS;
  };
  // Pairs from the word after the length; the value word lies inside the
  // module too.
  for (u32 i = 0; i + 1 < length; i += 2) {
    const u32 id_at = base + 2 * (1 + i);
    u16 id = 0;
    status = word_at(id_at, &id);
    if (status != NAL_SUCCESS) return status;
    if (id != Id) continue;
    const u32 value_at = id_at + 2;
    u16 old = 0;
    status = word_at(value_at, &old);  // loads the value word's sector
    if (status != NAL_SUCCESS) return status;
    sector[value_at % HARRO_SPI_SECTOR] = static_cast<u8>(Value);
    sector[value_at % HARRO_SPI_SECTOR + 1] = static_cast<u8>(Value >> 8);
    status = _NalHarroSpiWriteFlashSector(Handle, loaded, sector, sizeof sector);
    if (status != NAL_SUCCESS) NalDebugPrint(kFlashMask, "ERROR: Failed to replace Flash sector\n");
    return status;
  }
  return NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
}

// The PFA checksum of an image: submodule 0x3F of the image's shadow RAM
// holds 0xBABA minus the sum of every other PFA word.
NAL_STATUS _NalHarroUpdateChecksumInBuffer(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageSize) {
  u8* sr = nullptr;
  u32 sr_size = 0;
  NAL_STATUS status = _NalHarroGetModuleFromComboImage(Handle, HARRO_MODULE_SHADOW_RAM, Image,
                                                       ImageSize, &sr, &sr_size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to get active ShadowRam\n");
    return status;
  }
  u16* words = reinterpret_cast<u16*>(sr);
  const u32 word_count = sr_size / 2;
  u16 length = 0;
  status = _NalHarroReadPfaModule(Handle, words, word_count, &length, nullptr);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to get PFA size\n");
    return status;
  }
  u16* pfa = static_cast<u16*>(NalAllocateMemory(u32{length} * 2 + 2, __FILE__, __LINE__));
  if (pfa == nullptr) return NAL_NOT_ENOUGH_SPACE;
  status = _NalHarroReadPfaModule(Handle, words, word_count, &length, pfa);
  NalFreeMemory(pfa, __FILE__, __LINE__);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to read PFA module\n");
    return status;
  }
  u16 pointer = 0;
  std::memcpy(&pointer, sr + 2 * kPfaPointer, 2);
  if (pointer == 0 || pointer == 0x7FFF || pointer == 0xFFFF) {
    NalDebugPrint(kFlashMask, "ERROR: PFA pointer is not set\n");
    return NAL_EEPROM_BAD_IMAGE;
  }
  u32 offset = 0;
  status =
      _NalHarroFindPfaSubmoduleOffset(Handle, kPfaChecksumSubmodule, words, word_count, &offset);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to get Checksum offset\n");
    return status;
  }
  if (u32{pointer} + length > word_count || offset >= word_count) return NAL_EEPROM_BAD_IMAGE;
  u32 sum = 0;
  for (u32 w = pointer; w < u32{pointer} + length; w++) {
    if (w == offset) continue;
    u16 value = 0;
    std::memcpy(&value, sr + 2 * w, 2);
    sum += value;
  }
  const u16 checksum = static_cast<u16>(0xBABA - sum);
  std::memcpy(sr + 2 * offset, &checksum, 2);
  NalDebugPrint(kFlashMask, "Calculated checksum 0x%X \n", checksum);
  return NAL_SUCCESS;
}
