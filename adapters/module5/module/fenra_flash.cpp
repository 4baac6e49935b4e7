// The Fenra flash seen from the adapter library: where its window sits and
// how it is mapped, the part's id and size, the three read families
// (window, bit-banged SPI, the firmware's read-NVM command), byte writes
// through the window and the EMP write registers, 4 KB sectors, the flash
// register of FenraA and the SPI controller of FenraB, and the NVM
// ownership every NVM operation brackets itself with.
#include <cstring>

#include "fenra_flash.h"
#include "fenra_i_aq.h"
#include "fenra_nvm.h"
#include "fenra_nvm_cmd.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalflashserial.h"
#include "nalmodule.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kFlashMask = NAL_DEBUG_FLASH;

// Flash control register bits (FenraA).
constexpr u32 kFlaClock = 1u << 0;
constexpr u32 kFlaChipSelect = 1u << 1;
constexpr u32 kFlaDataOut = 1u << 2;
constexpr u32 kFlaDataIn = 1u << 3;
constexpr u8 kFlaDataInShift = 3;
constexpr u32 kFlaRequest = 1u << 4;
constexpr u32 kFlaGrant = 1u << 5;
constexpr u32 kFlaBusy = 1u << 30;
constexpr u32 kFlaEraseAll = 1u << 31;
constexpr u32 kFlaSectorErase = 0x20000000;

// EMP byte-write control bits.
constexpr u32 kEmpDone = 1u << 31;
constexpr u32 kEmpBusy = 1u << 30;
constexpr u32 kEmpError = 1u << 27;
constexpr u32 kEmpWrite = 0x1000000 | 0x4000000;

// SPI controller commands and bits (FenraB).
constexpr u32 kSpiErase = 0x41000;
constexpr u32 kSpiProgram = 0x21000;
constexpr u32 kSpiRead = 0x11000;
constexpr u32 kSpiStartWrite = 0xC0000003;
constexpr u32 kSpiStartRead = 0x80000003;
constexpr u32 kSpiBusy = 1u << 31;
constexpr u32 kSpiSizeMismatch = 1u << 30;
constexpr u32 kSpiError = 1u << 31;

constexpr u32 kBarExposed = 1u << 3;
constexpr u32 kBarSizeShift = 6;
constexpr u32 kBarSizeMask = 0x7u << kBarSizeShift;
constexpr u32 kBarSteerMask = 0x3u << 4;
constexpr u32 kBarSteerHigh = 0x2u << 4;

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

u32 Read32(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u32 value = 0;
  (void)NalReadMacRegister32(Handle, Offset, &value);
  return value;
}

void Write32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  (void)NalWriteMacRegister32(Handle, Offset, Value);
}

u64 FlashPhysical(const NAL_ADAPTER_STRUCTURE* Adapter) {
  return u64{Adapter->FlashInfo.PhysicalAddressHigh} << 32 | Adapter->FlashInfo.PhysicalAddressLow;
}

bool IsFenraB(NAL_ADAPTER_HANDLE Handle) {
  return NalGetMacType(Handle) == NAL_FENRAB;
}

bool IsBlank(NAL_ADAPTER_HANDLE Handle) {
  return _NalFenraIsBlankNvmMode(Handle) == 1;
}

// The window size the BAR control register gives.
u32 WindowSizeOf(u32 BarControl) {
  return 0x10000u << ((BarControl & kBarSizeMask) >> kBarSizeShift);
}

NAL_STATUS AqRead(NAL_ADAPTER_HANDLE Handle, u32 Offset, void* Value, u16 Length) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (adapter == nullptr || hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  const bool held = adapter->FlashInfo.ReadOwnership || adapter->FlashInfo.WriteOwnership;
  if (!held) {
    const NAL_STATUS status = NalAcquireFlashOwnership(Handle, FALSE);
    if (status != NAL_SUCCESS) return status;
  }
  const fenra_status ret = fenra_aq_read_nvm(hw, 0, Offset, Length, Value, true, nullptr);
  if (!held) (void)NalReleaseFlashOwnership(Handle);
  if (ret == FENRA_ERR_ADMIN_QUEUE_CRITICAL_ERROR) return NAL_AQ_CRITICAL_ERROR;
  return ret == FENRA_SUCCESS ? NAL_SUCCESS : NAL_FLASH_READ_FAILED;
}

template <typename T>
NAL_STATUS SerialRead(NAL_ADAPTER_HANDLE Handle, u32 Offset, T* Value,
                      NAL_STATUS (*Reader)(NAL_ADAPTER_HANDLE, u32, T*)) {
  if (_NalFenraRequestFlashAccess(Handle) != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "FLASH bit banging read failed - FLASH access was not granted.\n");
    return NAL_FLASH_READ_FAILED;
  }
  const NAL_STATUS status = Reader(Handle, Offset, Value);
  (void)_NalFenraReleaseFlashAccess(Handle);
  return status;
}

template <typename T>
NAL_STATUS MappedRead(NAL_ADAPTER_HANDLE Handle, u32 Offset, T* Value,
                      NAL_STATUS (*Reader)(NAL_ADAPTER_HANDLE, u32, T*)) {
  if (_NalFenraIsFlashBusy(Handle, 0, 0)) {
    NalDebugPrint(kFlashMask, "FLASH mem-mapped read failed - it seems the FLASH is busy.\n");
    return NAL_FLASH_READ_FAILED;
  }
  return Reader(Handle, Offset, Value);
}

// The flash-size code of the BAR control for a flash size; 0 for a size
// without one.
u32 SizeCodeOf(u32 Size) {
  switch (Size) {
    case 0x200000:
      return 5;
    case 0x400000:
      return 6;
    case 0x800000:
      return 7;
    default:
      return 0;
  }
}

// The binary size search over a one-byte probe: position 0, step 4 MB,
// up after a success (or at the start), down after a failure.
template <typename Probe>
NAL_STATUS SearchSize(Probe probe, u32* Size, bool StopOnOtherFailure) {
  u32 position = 0;
  u32 step = 0x400000;
  NAL_STATUS last = NAL_SUCCESS;
  while (step >= NAL_FENRA_FLASH_SECTOR) {
    if (StopOnOtherFailure && last != NAL_SUCCESS && last != NAL_FLASH_READ_FAILED) break;
    if (last == NAL_SUCCESS) {
      position += step;
    } else {
      position -= step;
    }
    last = probe(position);
    step >>= 1;
  }
  if (last == NAL_SUCCESS) {
    *Size = position + NAL_FENRA_FLASH_SECTOR;
  } else if (position == NAL_FENRA_FLASH_SECTOR) {
    *Size = 0;
  } else {
    *Size = position;
  }
  return last;
}

}  // namespace

// ---- Mapping and identification ----

bool _NalFenraHasDirectRegisterAccess(const NAL_ADAPTER_STRUCTURE* Adapter) {
  const u32 flags = Adapter->InitFlags;
  if (flags & NAL_FENRA_INIT_FORCE_BASE_DRIVER) return false;
  if ((flags & NAL_FENRA_INIT_BASE_DRIVER_IF_PRESENT) && Adapter->BaseDriverPresent) return false;
  if (NalIsDriverlessMode() && Adapter->BaseDriverPresent) return false;
  return true;
}

void _NalFenraStoreFlashAddress(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_ADAPTER_HANDLE handle = Adapter;
  const u32 control = Read32(handle, NAL_FENRA_FLASH_BAR_CONTROL);
  if ((control & kBarExposed) == 0) {
    NalDebugPrint(0x80200,
                  "Flash Physical Address: 00000000'00000000 - we are in Protected Flash mode and "
                  "Flash is not exposed via BAR0/1.\n");
    Adapter->FlashInfo.PhysicalAddressLow = 0;
    Adapter->FlashInfo.PhysicalAddressHigh = 0;
    return;
  }
  const u32 code = (control & kBarSizeMask) >> kBarSizeShift;
  const u32 offset =
      (code == 7 || (control & kBarSteerMask) == kBarSteerHigh) ? 0x800000u : 0x400000u;
  const u64 address = Adapter->RegisterPhysicalAddress + offset;
  Adapter->FlashInfo.PhysicalAddressLow = static_cast<u32>(address);
  Adapter->FlashInfo.PhysicalAddressHigh = static_cast<u32>(address >> 32);
  NalDebugPrint(0x80200, "Flash Physical Address: %08X'%08X\n",
                Adapter->FlashInfo.PhysicalAddressHigh, Adapter->FlashInfo.PhysicalAddressLow);
}

NAL_STATUS _NalFenraMapAndIdFlash(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_ADAPTER_HANDLE handle = Adapter;
  NAL_FLASH_INFO& info = Adapter->FlashInfo;
  if (info.VirtualAddress != 0) return NAL_SUCCESS;
  const bool direct = _NalFenraHasDirectRegisterAccess(Adapter);
  const bool blank = IsBlank(handle);
  const bool driverless = NalIsDriverlessMode();
  if (!IsFenraB(handle)) {
    if (direct && blank) {
      (void)_NalGenericIdentifyFlash(Adapter);
      NalDebugPrint(0x80200, "Flash ID: 0x%04X Size: 0x%08X; read using the serial interface.\n",
                    info.FlashId, info.FlashSize);
    } else {
      if (direct) {
        const u32 id = Read32(handle, NAL_FENRA_FLASHID) & 0xFFFF;
        u16 jedec = static_cast<u16>((id & 0xFF) << 8 | (id >> 8));
        NAL_FLASH_PART* part = nullptr;
        if (_NalLookupFlashPartById(&jedec, &part) && part != nullptr) {
          (void)_NalSetFlashPartInfo(Adapter, part, part->FlashSize);
          info.FlashSize = info.FlashChipSize;
        }
        info.Part.FlashId = static_cast<u16>((id & 0xFF) << 8 | (id >> 8));
      } else {
        u32 size = 0;
        (void)_NalFenraBaseDriverGetFlashSize(handle, &size);
        info.FlashSize = info.FlashChipSize = size;
        info.Part.FlashId = NAL_FENRA_FLASH_ID_UNKNOWN;
      }
      info.FlashId = NAL_FENRA_FLASH_ID_UNKNOWN;
      NalDebugPrint(0x80200, "Flash ID: 0x%04X (0x%04X) Size: 0x%08X; read using FLASHID register.\n",
                    info.FlashId, info.Part.FlashId, info.FlashSize);
    }
  } else {
    u32 size = 0;
    if (driverless) {
      (void)_NalTnhBaseDriverDiscoverFlashSize(handle, &size);
      info.FlashSize = info.FlashChipSize = size;
    } else if (blank) {
      (void)_NalTnhDiscoverFlashSize(handle, &size);
      info.FlashSize = info.FlashChipSize = size;
    }
    info.FlashId = NAL_FENRA_FLASH_ID_UNKNOWN;
    info.Part.FlashId = NAL_FENRA_FLASH_ID_UNKNOWN;
    NalDebugPrint(0x80200, "Flash ID: 0x%04X Size: 0x%08X; read using SPI controller.\n",
                  info.FlashId, info.FlashSize);
  }

  u32 mapped = info.FlashSize;
  if (direct) {
    const u32 window = WindowSizeOf(Read32(handle, NAL_FENRA_FLASH_BAR_CONTROL));
    if (info.FlashSize == 0 || info.FlashSize > window) {
      if (info.FlashSize == 0) info.FlashSize = window;
      mapped = window;
      NalDebugPrint(0x80200,
                    "Physical Flash size is larger than NVM setting or we could not read the real "
                    "Flash size - setting flash size to 0x%08X (Flash BAR size).\n",
                    window);
    }
  }
  if (FlashPhysical(Adapter) != 0 && !driverless) {
    if (NalGetMacType(handle) == NAL_FENRAA && direct) {
      const u32 control = Read32(handle, NAL_FENRA_FLASH_BAR_CONTROL);
      const u32 window = WindowSizeOf(control);
      if (info.FlashSize < window) {
        const u32 code = SizeCodeOf(info.FlashSize);
        if (code == 0) {
          NalDebugPrint(0x80200, "Incorrect flash size.\n");
        } else {
          Write32(handle, NAL_FENRA_FLASH_BAR_CONTROL,
                  (control & ~kBarSizeMask) | code << kBarSizeShift);
          NalDebugPrint(0x80200,
                        "Physical Flash size (0x%08X) is smaller than BAR Flash size (0x%08X). "
                        "Align BAR flash size to physical flash size to avoid MMIO flash access "
                        "issues.\n",
                        info.FlashSize, window);
          _NalFenraStoreFlashAddress(Adapter);
          mapped = info.FlashSize;
        }
      }
    }
    info.VirtualAddress = _NalMapWindow(FlashPhysical(Adapter), mapped);
    if (info.VirtualAddress == 0) {
      NalDebugPrint(0x80200, "ERROR: Flash mapping failed.\n");
      return NAL_FLASH_NOT_MAPPED;
    }
    // The mapped window is what the flash operations reach.
    info.FlashSize = mapped;
    NalDebugPrint(0x80200, "Flash was mapped.\n");
    return NAL_SUCCESS;
  }
  if (driverless) {
    NalDebugPrint(0x80200,
                  "Flash was not mapped, due to BQ driverless mode. Flash will be accessed via OS "
                  "driver.\n");
  } else {
    NalDebugPrint(0x80200, "Flash was not mapped, as it is not exposed on BAR0/1.\n");
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraAqDiscoverFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Bytes) {
  if (Bytes == nullptr) return NAL_INVALID_PARAMETER;
  return SearchSize(
      [Handle](u32 Offset) {
        u8 value = 0;
        return _NalFenraAqReadFlash8(Handle, Offset, &value);
      },
      Bytes, true);
}

// ---- Readers ----

NAL_STATUS _NalFenraMemMappedReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  return MappedRead<u32>(Handle, Offset, Value, _NalMemMappedReadFlash32);
}
NAL_STATUS _NalFenraMemMappedReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  return MappedRead<u16>(Handle, Offset, Value, _NalMemMappedReadFlash16);
}
NAL_STATUS _NalFenraMemMappedReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  return MappedRead<u8>(Handle, Offset, Value, _NalMemMappedReadFlash8);
}
NAL_STATUS _NalFenraSerialReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  return SerialRead<u32>(Handle, Offset, Value, _NalSerialFlashRead32);
}
NAL_STATUS _NalFenraSerialReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  return SerialRead<u16>(Handle, Offset, Value, _NalSerialFlashRead16);
}
NAL_STATUS _NalFenraSerialReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  return SerialRead<u8>(Handle, Offset, Value, _NalSerialFlashRead8);
}
NAL_STATUS _NalFenraAqReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u8 bytes[4] = {};
  const NAL_STATUS status = AqRead(Handle, Offset, bytes, 4);
  if (status == NAL_SUCCESS) {
    *Value = u32{bytes[0]} | u32{bytes[1]} << 8 | u32{bytes[2]} << 16 | u32{bytes[3]} << 24;
  }
  return status;
}
NAL_STATUS _NalFenraAqReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u8 bytes[2] = {};
  const NAL_STATUS status = AqRead(Handle, Offset, bytes, 2);
  if (status == NAL_SUCCESS) *Value = static_cast<u16>(bytes[0] | bytes[1] << 8);
  return status;
}
NAL_STATUS _NalFenraAqReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  return AqRead(Handle, Offset, Value, 1);
}

// ---- Serial-flash description ----

void _NalFenraSetSerialFlashRegisters(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_FLASH_INFO& info = Adapter->FlashInfo;
  info.BeforeAccess = _NalFenraSerialFlashBeginAccess;
  info.AfterAccess = _NalFenraSerialFlashEndAccess;
  info.ControlRegister = NAL_FENRA_FLASH_CONTROL;
  info.ClockMask = kFlaClock;
  info.ChipSelectMask = kFlaChipSelect;
  info.DataRegister = NAL_FENRA_FLASH_CONTROL;
  info.DataOutMask = kFlaDataOut;
  info.DataInMask = kFlaDataIn;
  info.DataInShift = kFlaDataInShift;
  info.FirmwareControlRegister = 0;
  info.FirmwareDataRegister = 0;
  info.FirmwareCountRegister = 0;
}

NAL_STATUS _NalFenraSerialFlashBeginAccessStatus(NAL_ADAPTER_STRUCTURE* Adapter) {
  const NAL_STATUS status = _NalFenraRequestFlashAccess(Adapter);
  _NalSerialFlashSetChipSelect(Adapter, 1);
  _NalSerialFlashSetDataOut(Adapter, 0);
  _NalSerialFlashLowerClock(Adapter);
  return status;
}

void _NalFenraSerialFlashBeginAccess(void* Adapter) {
  (void)_NalFenraSerialFlashBeginAccessStatus(static_cast<NAL_ADAPTER_STRUCTURE*>(Adapter));
}

void _NalFenraSerialFlashEndAccess(void* Adapter) {
  (void)_NalFenraReleaseFlashAccess(static_cast<NAL_ADAPTER_STRUCTURE*>(Adapter));
}

// ---- Size, info, id and the whole flash ----

namespace {
bool FlashReachable(NAL_ADAPTER_HANDLE Handle) {
  const NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  return (FlashPhysical(adapter) != 0 && adapter->FlashInfo.VirtualAddress != 0) ||
         NalIsDriverlessMode();
}
}  // namespace

NAL_STATUS _NalFenraGetFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Bytes) {
  if (AdapterOf(Handle) == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Bytes == nullptr) return NAL_INVALID_PARAMETER;
  if (!FlashReachable(Handle)) return NAL_FLASH_DOES_NOT_EXIST;
  *Bytes = AdapterOf(Handle)->FlashInfo.FlashSize;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraGetFlashInfo(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_INFO* Info) {
  if (AdapterOf(Handle) == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Info == nullptr) return NAL_INVALID_PARAMETER;
  if (!FlashReachable(Handle)) return NAL_FLASH_NOT_MAPPED;
  *Info = AdapterOf(Handle)->FlashInfo;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraGetFlashId(NAL_ADAPTER_HANDLE Handle, u16* Id) {
  if (AdapterOf(Handle) == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Id == nullptr) return NAL_INVALID_PARAMETER;
  if (!FlashReachable(Handle)) return NAL_FLASH_NOT_MAPPED;
  *Id = AdapterOf(Handle)->FlashInfo.FlashId;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraReadFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size,
                                   void (*Progress)(u32 Percent)) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  u32 flash = 0;
  NAL_STATUS status = NalGetFlashSize(Handle, &flash);
  if (status != NAL_SUCCESS) return status;
  if (Buffer == nullptr || *Size < flash) {
    *Size = flash;
    return NAL_NOT_ENOUGH_SPACE;
  }
  if (adapter->FlashInfo.VirtualAddress == 0) {
    NalDebugPrint(kFlashMask, "FLASH mem-mapped read failed - it seems the FLASH in not MM.\n");
    return NAL_FLASH_READ_FAILED;
  }
  if (_NalFenraIsFlashBusy(Handle, 0, 0)) {
    NalDebugPrint(kFlashMask, "FLASH mem-mapped read failed - it seems the FLASH is busy.\n");
    return NAL_FLASH_READ_FAILED;
  }
  // Whole dwords only; a flash size that is not a multiple of 4 ends with
  // the bytes of its last dword that fit.
  for (u32 offset = 0; offset < flash; offset += 4) {
    if (Progress != nullptr && offset % 10000 == 0) {
      Progress(static_cast<u32>(u64{offset} * 100 / flash));
    }
    u32 value = 0;
    status = NalReadFlash32(Handle, offset, &value);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR 0x%X: Read flash failed.\n", status);
      return status;
    }
    for (u32 i = 0; i < 4 && offset + i < flash; i++) Buffer[offset + i] = static_cast<u8>(value >> (8 * i));
  }
  *Size = flash;
  return NAL_SUCCESS;
}

// ---- Byte writes ----

namespace {

NAL_STATUS MappedWrite8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  if (_NalFenraIsFlashBusy(Handle, 0, 0)) {
    NalDebugPrint(kFlashMask, "FLASH mem-mapped write failed - it seems the FLASH is busy.\n");
    return NAL_FLASH_WRITE_FAILED;
  }
  const NAL_STATUS status = _NalMemMappedWriteFlash8(Handle, Offset, Value);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "8 bit FLASH mem-mapped write error on address 0x%x.", Offset);
  }
  return status;
}

void UnprotectOnFenraA(NAL_ADAPTER_HANDLE Handle) {
  if (NalGetMacType(Handle) == NAL_FENRAA) _NalFenraUnprotectFlash(Handle);
}

// The EMP write of one byte: ready, data, command, done.
NAL_STATUS EmpWrite8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  NAL_STATUS status = NAL_RESOURCE_NOT_AVAILABLE;
  for (u32 i = 0; i < 100; i++) {
    const u32 control = Read32(Handle, NAL_FENRA_EMP_WRITE_CONTROL);
    if ((control & kEmpDone) && !(control & (kEmpError | kEmpBusy))) {
      status = NAL_SUCCESS;
      break;
    }
    NalDelayMicroseconds(5);
  }
  if (status == NAL_SUCCESS) {
    Write32(Handle, NAL_FENRA_EMP_WRITE_DATA, Value);
    Write32(Handle, NAL_FENRA_EMP_WRITE_CONTROL, (Offset & 0xFFFFFF) | kEmpWrite);
    status = NAL_FLASH_WRITE_FAILED;
    for (u32 i = 0; i < 200; i++) {
      NalDelayMicroseconds(20);
      const u32 control = Read32(Handle, NAL_FENRA_EMP_WRITE_CONTROL);
      if (control & kEmpDone) {
        // Done with the error bit: the byte was not programmed.
        status = (control & kEmpError) ? NAL_FLASH_WRITE_FAILED : NAL_SUCCESS;
        break;
      }
    }
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(0x880000, "%s: ERROR 0x%X - failed to write flash at offset: 0x%X\n", __func__,
                  status, Offset);
  }
  return status;
}

// Bytes of a value written one at a time, the first failure stopping.
template <typename Writer>
NAL_STATUS WriteBytes(NAL_ADAPTER_HANDLE Handle, u32 Offset, const u8* Bytes, u32 Count,
                      Writer writer) {
  for (u32 i = 0; i < Count; i++) {
    const NAL_STATUS status = writer(Handle, Offset + i, Bytes[i]);
    if (status != NAL_SUCCESS) return status;
  }
  return NAL_SUCCESS;
}

}  // namespace

NAL_STATUS _NalFenraMemMappedWriteFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  UnprotectOnFenraA(Handle);
  const u8 bytes[4] = {static_cast<u8>(Value), static_cast<u8>(Value >> 8),
                       static_cast<u8>(Value >> 16), static_cast<u8>(Value >> 24)};
  return WriteBytes(Handle, Offset, bytes, 4, MappedWrite8);
}
NAL_STATUS _NalFenraMemMappedWriteFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  UnprotectOnFenraA(Handle);
  const u8 bytes[2] = {static_cast<u8>(Value), static_cast<u8>(Value >> 8)};
  return WriteBytes(Handle, Offset, bytes, 2, MappedWrite8);
}
NAL_STATUS _NalFenraMemMappedWriteFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  return MappedWrite8(Handle, Offset, Value);
}
NAL_STATUS _NalFenraEmpWriteFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  UnprotectOnFenraA(Handle);
  const u8 bytes[4] = {static_cast<u8>(Value >> 24), static_cast<u8>(Value >> 16),
                       static_cast<u8>(Value >> 8), static_cast<u8>(Value)};
  return WriteBytes(Handle, Offset, bytes, 4, EmpWrite8);
}
NAL_STATUS _NalFenraEmpWriteFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  UnprotectOnFenraA(Handle);
  const u8 bytes[2] = {static_cast<u8>(Value >> 8), static_cast<u8>(Value)};
  return WriteBytes(Handle, Offset, bytes, 2, EmpWrite8);
}
NAL_STATUS _NalFenraEmpWriteFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  return EmpWrite8(Handle, Offset, Value);
}

// ---- Sectors and regions ----

NAL_STATUS _NalFenraReadFlashSector(NAL_ADAPTER_HANDLE Handle, u32 Sector, u8* Buffer, u32* Size) {
  if (Buffer == nullptr || Size == nullptr) {
    NalDebugPrint(kFlashMask, "_NalFenraReadFlashSector error: Invalid argument\n");
    return NAL_INVALID_PARAMETER;
  }
  if (*Size < NAL_FENRA_FLASH_SECTOR) {
    NalDebugPrint(kFlashMask, "_NalFenraReadFlashSector error: buffer too small\n");
    return NAL_FLASH_READ_FAILED;
  }
  const u32 base = Sector * NAL_FENRA_FLASH_SECTOR;
  for (u32 i = 0; i < NAL_FENRA_FLASH_SECTOR; i++) {
    const NAL_STATUS status = NalReadFlash8(Handle, base + i, &Buffer[i]);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "_NalFenraReadFlashSector error: flash read failed");
      return status;
    }
  }
  *Size = NAL_FENRA_FLASH_SECTOR;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraEraseFlashSector(NAL_ADAPTER_HANDLE Handle, u32 Sector) {
  if (_NalFenraIsFlashBusy(Handle, 0, 0)) {
    NalDebugPrint(kFlashMask,
                  "Flash is busy (or you are in the normal programming mode)and is not clearing. "
                  "Erase did not succeed.\n");
    return NAL_FLASH_WRITE_FAILED;
  }
  UnprotectOnFenraA(Handle);
  Write32(Handle, NAL_FENRA_FLASH_CONTROL, (Sector << 18) | kFlaSectorErase);
  for (u32 i = 0; i < 200; i++) {
    NalDelayMilliseconds(10);
    if ((Read32(Handle, NAL_FENRA_FLASH_CONTROL) & kFlaBusy) == 0) return NAL_SUCCESS;
  }
  return NAL_FLASH_WRITE_FAILED;
}

NAL_STATUS _NalFenraWriteFlashSector(NAL_ADAPTER_HANDLE Handle, u32 Sector, u8* Buffer, u32 Size) {
  if (Buffer == nullptr || Size < NAL_FENRA_FLASH_SECTOR) {
    NalDebugPrint(kFlashMask, "_NalFenraWriteFlashSector: InvalidParameter\n");
    return NAL_INVALID_PARAMETER;
  }
  NAL_STATUS status = _NalFenraEraseFlashSector(Handle, Sector);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "_NalFenraWriteFlashSector: error erasing sector: 0x%X\n", Sector);
    return status;
  }
  const u32 base = Sector * NAL_FENRA_FLASH_SECTOR;
  for (u32 i = 0; i < NAL_FENRA_FLASH_SECTOR; i++) {
    status = NalWriteFlash8(Handle, base + i, Buffer[i]);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "_NalFenraWriteFlashSector: error writing sector: 0x%X, byte: 0x%X\n",
                    Sector, i);
      return status;
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraWriteFlashRegion(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32 Offset,
                                     void (*Progress)(u32 Percent)) {
  UnprotectOnFenraA(Handle);
  return NalGenericWriteFlashRegion(Handle, Image, Size, Offset, 0, Progress);
}

NAL_STATUS _NalFenraWriteFlashRegionEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32 Offset,
                                       u32 Flags, void (*Progress)(u32 Percent)) {
  UnprotectOnFenraA(Handle);
  return NalGenericWriteFlashRegion(Handle, Image, Size, Offset, Flags, Progress);
}

// ---- NVM ownership ----

NAL_STATUS _NalFenraAcquireFlashOwnership(NAL_ADAPTER_HANDLE Handle, BOOLEAN Write) {
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (IsBlank(Handle)) return NAL_SUCCESS;
  NAL_STATUS status = _NalFenraAcquireToolsAq(Handle, 1);
  const bool took_tools = status == NAL_SUCCESS;
  if (took_tools) {
    const fenra_status ret = fenra_acquire_nvm(hw, Write ? 2u : 1u);
    status = ret == FENRA_SUCCESS ? NAL_SUCCESS : NAL_AQ_COMMAND_FAILED;
  }
  if (status != NAL_SUCCESS && _NalFenraIsDebugFirmware(Handle) == 1 &&
      status != NAL_RESOURCE_NOT_AVAILABLE) {
    status = NAL_SUCCESS;
  }
  if (status != NAL_SUCCESS && took_tools) (void)_NalFenraReleaseToolsAq(Handle);
  return status;
}

NAL_STATUS _NalFenraReleaseFlashOwnership(NAL_ADAPTER_HANDLE Handle) {
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (IsBlank(Handle)) return NAL_SUCCESS;
  fenra_release_nvm(hw);
  (void)_NalFenraReleaseToolsAq(Handle);
  return NAL_SUCCESS;
}

// ---- Flash register (FenraA) ----

BOOLEAN _NalFenraIsFlashBusy(NAL_ADAPTER_HANDLE Handle, u32 TimeoutMs, u32 PollMs) {
  if (TimeoutMs == 0) TimeoutMs = 500;
  if (PollMs == 0) PollMs = 10;
  const bool fenra_a = NalGetMacType(Handle) <= NAL_FENRAA;
  u32 waited = 0;
  for (;;) {
    bool busy;
    if (fenra_a) {
      const u32 value = Read32(Handle, NAL_FENRA_FLASH_CONTROL);
      const u32 all = kFlaBusy | kFlaRequest | kFlaGrant;
      busy = (value & all) == all;
    } else {
      busy = (Read32(Handle, NAL_TNH_SPI_START) & kSpiBusy) != 0;
    }
    if (!busy) return FALSE;
    if (waited >= TimeoutMs) return TRUE;
    NalDelayMilliseconds(PollMs);
    waited += PollMs;
  }
}

NAL_STATUS _NalFenraEraseFlashImage(NAL_ADAPTER_HANDLE Handle) {
  if (_NalFenraIsFlashBusy(Handle, 0, 0)) {
    NalDebugPrint(kFlashMask,
                  "Flash is busy (or you are in the normal programming mode)and is not clearing. "
                  "Erase did not succeed.\n");
    return NAL_FLASH_WRITE_FAILED;
  }
  UnprotectOnFenraA(Handle);
  Write32(Handle, NAL_FENRA_FLASH_CONTROL, Read32(Handle, NAL_FENRA_FLASH_CONTROL) | kFlaEraseAll);
  for (u32 waited = 0; waited < 400000; waited += 10) {
    NalDelayMilliseconds(10);
    if ((Read32(Handle, NAL_FENRA_FLASH_CONTROL) & kFlaBusy) == 0) return NAL_SUCCESS;
  }
  NalDebugPrint(kFlashMask,
                "FL_BUSY bit indicates Flash is busy and is not clearing. Erase did not succeed.\n");
  return NAL_FLASH_WRITE_FAILED;
}

NAL_STATUS _NalFenraEraseFlashRegion(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size) {
  UnprotectOnFenraA(Handle);
  return _NalSerialFlashEraseFlashRegion(Handle, Offset, Size);
}

void _NalFenraUnprotectFlash(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (adapter == nullptr) return;
  NAL_FLASH_INFO& info = adapter->FlashInfo;
  if (info.BeforeAccess != nullptr) info.BeforeAccess(adapter);
  const u8 status = _NalSerialFlashReadStatusRegister(adapter);
  if (info.AfterAccess != nullptr) info.AfterAccess(adapter);
  if (status & 0xBC) {
    (void)_NalSerialFlashWriteStatusRegister(Handle, 1);
    NalDelayMilliseconds(15);
  }
}

NAL_STATUS _NalFenraRequestFlashAccess(NAL_ADAPTER_HANDLE Handle) {
  if (!IsBlank(Handle) && _NalFenraIsDebugFirmware(Handle) != 1) return NAL_RESOURCE_NOT_AVAILABLE;
  Write32(Handle, NAL_FENRA_FLASH_CONTROL, Read32(Handle, NAL_FENRA_FLASH_CONTROL) | kFlaRequest);
  for (u32 i = 0; i <= 10; i++) {
    if (Read32(Handle, NAL_FENRA_FLASH_CONTROL) & kFlaGrant) return NAL_SUCCESS;
    if (i == 10) break;
    NalDelayMicroseconds(10);
  }
  return NAL_RESOURCE_NOT_AVAILABLE;
}

NAL_STATUS _NalFenraReleaseFlashAccess(NAL_ADAPTER_HANDLE Handle) {
  if (!IsBlank(Handle) && _NalFenraIsDebugFirmware(Handle) != 1) return NAL_RESOURCE_NOT_AVAILABLE;
  Write32(Handle, NAL_FENRA_FLASH_CONTROL, Read32(Handle, NAL_FENRA_FLASH_CONTROL) & ~kFlaRequest);
  return NAL_SUCCESS;
}

// ---- SPI controller (FenraB) ----

namespace {

// Program or read command set-up: count at most 64 and a multiple of 4.
bool SpiCountValid(u32 Count) {
  return Count <= NAL_TNH_SPI_MAX_BYTES && Count % 4 == 0;
}

}  // namespace

NAL_STATUS _NalTnhEraseFlashSector(NAL_ADAPTER_HANDLE Handle, u32 Sector) {
  const u32 offset = Sector << 12;
  u32 size = 0;
  NAL_STATUS status = NalGetFlashSize(Handle, &size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Get flash size failed.\n");
    return status;
  }
  // A sector number whose offset does not fit 32 bits is outside any flash.
  if (Sector >= (1u << 20) || offset >= size) {
    NalDebugPrint(kFlashMask, "ERROR: Offset out of flash size.\n");
    return NAL_INVALID_PARAMETER;
  }
  if (_NalFenraIsFlashBusy(Handle, 500, 10)) {
    NalDebugPrint(kFlashMask, "ERROR: Flash is busy. Erase did not succeed.\n");
    return NAL_FLASH_ERASE_FAILED;
  }
  Write32(Handle, NAL_TNH_SPI_COMMAND, kSpiErase);
  Write32(Handle, NAL_TNH_SPI_ADDRESS, offset);
  Write32(Handle, NAL_TNH_SPI_COUNT, 16);
  Write32(Handle, NAL_TNH_SPI_START, kSpiStartWrite);
  if (_NalFenraIsFlashBusy(Handle, 500, 10)) {
    NalDebugPrint(kFlashMask,
                  "ERROR: Flash is busy. Erase failed in the middle of operation (Offset: 0x%X).\n",
                  offset);
    return NAL_FLASH_ERASE_FAILED;
  }
  if (Read32(Handle, NAL_TNH_SPI_RESULT) & kSpiError) {
    NalDebugPrint(kFlashMask,
                  "ERROR: Erase flash sector failed, try one more time (Offset: 0x%X).\n", offset);
    return NAL_FLASH_ERASE_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalTnhWriteFlash(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Data, u32 Count) {
  if (Data == nullptr || !SpiCountValid(Count)) return NAL_INVALID_PARAMETER;
  NalDebugPrint(kFlashMask, "Write flash: offset 0x%X, size %dB.\n", Offset, Count);
  if (_NalFenraIsFlashBusy(Handle, 500, 1)) {
    NalDebugPrint(kFlashMask, "ERROR: Write flash not started - flash is busy.\n");
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  Write32(Handle, NAL_TNH_SPI_COMMAND, kSpiProgram);
  Write32(Handle, NAL_TNH_SPI_ADDRESS, Offset);
  Write32(Handle, NAL_TNH_SPI_COUNT, Count);
  for (u32 i = 0; i < Count; i += 4) {
    const u32 dword =
        u32{Data[i]} | u32{Data[i + 1]} << 8 | u32{Data[i + 2]} << 16 | u32{Data[i + 3]} << 24;
    Write32(Handle, NAL_TNH_SPI_WRITE_DATA, dword);
  }
  Write32(Handle, NAL_TNH_SPI_START, kSpiStartWrite);
  if (_NalFenraIsFlashBusy(Handle, 500, 1)) {
    NalDebugPrint(kFlashMask, "ERROR: Write flash failed - flash is busy.\n");
    return NAL_FLASH_WRITE_FAILED;
  }
  const u32 result = Read32(Handle, NAL_TNH_SPI_RESULT);
  if (result & kSpiSizeMismatch) {
    NalDebugPrint(kFlashMask, "ERROR: Write flash failed - expected data size mismatch.\n");
    return NAL_FLASH_WRITE_FAILED;
  }
  if (result & kSpiError) {
    NalDebugPrint(kFlashMask, "ERROR: Write flash failed - error on SPI.\n");
    return NAL_FLASH_WRITE_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalTnhReadFlash(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Buffer, u8 Count) {
  if (Buffer == nullptr || !SpiCountValid(Count)) return NAL_INVALID_PARAMETER;
  if (_NalFenraIsFlashBusy(Handle, 500, 1)) {
    NalDebugPrint(kFlashMask, "ERROR: Flash is busy. Read did not succeed.\n");
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  Write32(Handle, NAL_TNH_SPI_COMMAND, kSpiRead);
  Write32(Handle, NAL_TNH_SPI_ADDRESS, Offset);
  Write32(Handle, NAL_TNH_SPI_COUNT, Count);
  Write32(Handle, NAL_TNH_SPI_START, kSpiStartRead | (u32{Count} / 4) << 8);
  if (_NalFenraIsFlashBusy(Handle, 500, 1)) {
    NalDebugPrint(kFlashMask, "ERROR: Flash is busy. Read flash dword failed (Offset: 0x%X).\n",
                  Offset);
    return NAL_FLASH_READ_FAILED;
  }
  const u32 result = Read32(Handle, NAL_TNH_SPI_RESULT);
  if (result & kSpiSizeMismatch) {
    NalDebugPrint(kFlashMask,
                  "ERROR: Read flash dword failed, expected data size mismatch (Offset: 0x%X).\n",
                  Offset);
    return NAL_FLASH_READ_FAILED;
  }
  if (result & kSpiError) {
    NalDebugPrint(kFlashMask, "ERROR: Read flash dword failed (Offset: 0x%X).\n", Offset);
    return NAL_FLASH_READ_FAILED;
  }
  for (u32 i = 0; i < Count; i += 4) {
    const u32 dword = Read32(Handle, NAL_TNH_SPI_READ_DATA);
    for (u32 b = 0; b < 4; b++) Buffer[i + b] = static_cast<u8>(dword >> (8 * b));
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalTnhWriteFlashSector(NAL_ADAPTER_HANDLE Handle, u32 Sector, u8* Data, u32 Size) {
  NAL_DEBUGFUNC();
  if (Data == nullptr || Size < NAL_FENRA_FLASH_SECTOR) {
    NalDebugPrint(kFlashMask, "ERROR: InvalidParameter\n");
    return NAL_INVALID_PARAMETER;
  }
  const u32 offset = Sector << 12;
  NAL_STATUS status = _NalTnhEraseFlashSector(Handle, Sector);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: failed to erase sector: 0x%X\n", offset);
    return status;
  }
  for (u32 piece = 0; piece < NAL_FENRA_FLASH_SECTOR; piece += NAL_TNH_SPI_MAX_BYTES) {
    status = _NalTnhWriteFlash(Handle, offset + piece, Data + piece, NAL_TNH_SPI_MAX_BYTES);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR: failed to write sector: 0x%X, byte: 0x%X\n", offset, piece);
      return status;
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalTnhEraseFlashImage(NAL_ADAPTER_HANDLE Handle) {
  NAL_DEBUGFUNC();
  u32 size = 0;
  NAL_STATUS status = NalGetFlashSize(Handle, &size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Get flash size failed.\n");
    return status;
  }
  NalDebugPrint(kFlashMask, "Flash erase started.\n");
  for (u32 sector = 0; sector < size / NAL_FENRA_FLASH_SECTOR; sector++) {
    status = _NalTnhEraseFlashSector(Handle, sector);
    if (status != NAL_SUCCESS) break;
  }
  NalDebugPrint(kFlashMask, "Flash erase done.\n");
  return status;
}

NAL_STATUS _NalTnhWriteFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  u8 bytes[4] = {static_cast<u8>(Value), static_cast<u8>(Value >> 8), static_cast<u8>(Value >> 16),
                 static_cast<u8>(Value >> 24)};
  return _NalTnhWriteFlash(Handle, Offset, bytes, 4);
}

NAL_STATUS _NalTnhReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u8 bytes[4] = {};
  const NAL_STATUS status = _NalTnhReadFlash(Handle, Offset, bytes, 4);
  if (status == NAL_SUCCESS) *Value = bytes[0];
  return status;
}

NAL_STATUS _NalTnhReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u8 bytes[4] = {};
  const NAL_STATUS status = _NalTnhReadFlash(Handle, Offset, bytes, 4);
  if (status == NAL_SUCCESS) *Value = static_cast<u16>(bytes[0] | bytes[1] << 8);
  return status;
}

NAL_STATUS _NalTnhProbeFlash(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u8 bytes[4] = {};
  return _NalTnhReadFlash(Handle, Offset, bytes, 4);
}

NAL_STATUS _NalTnhDiscoverFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Size) {
  NAL_DEBUGFUNC();
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  (void)SearchSize([Handle](u32 Offset) { return _NalTnhProbeFlash(Handle, Offset); }, Size, false);
  return NAL_SUCCESS;
}

NAL_STATUS _NalTnhGetFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Size) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (adapter == nullptr || record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NAL_SUCCESS;
  if (_NalFenraIsDebugFirmware(Handle) == 1 && record->TnhFlashSizeFlag == 0) {
    status = _NalTnhDiscoverFlashSize(Handle, &adapter->FlashInfo.FlashChipSize);
    if (status == NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "Flash size updated to: 0x%X (debug mode ON).\n",
                    adapter->FlashInfo.FlashChipSize);
      record->TnhFlashSizeFlag = 1;
      _NalUnmapWindow(adapter->FlashInfo.VirtualAddress, FlashPhysical(adapter),
                      adapter->FlashInfo.FlashSize);
      adapter->FlashInfo.FlashSize = adapter->FlashInfo.FlashChipSize;
      adapter->FlashInfo.VirtualAddress =
          _NalMapWindow(FlashPhysical(adapter), adapter->FlashInfo.FlashSize);
      NalDebugPrint(kFlashMask, "%s: Flash was re-mapped.\n", __func__);
    }
  }
  *Size = adapter->FlashInfo.FlashSize;
  return status;
}

NAL_STATUS _NalTnhWriteFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                  void (*Progress)(u32 Percent)) {
  return _NalTnhWriteFlashImageEx(Handle, Image, Size, 0, Progress);
}

NAL_STATUS _NalTnhWriteFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32 Flags,
                                    void (*Progress)(u32 Percent)) {
  NAL_DEBUGFUNC();
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  u8 all = 0xFF;
  for (u32 i = 0; i < 10; i++) {
    u8 value = 0xFF;
    (void)NalReadFlash8(Handle, i, &value);
    all &= value;
  }
  const bool preserve = all < 0xFF && !(Flags & NAL_FENRA_IMAGE_NO_DEVICE_FIELDS);
  NAL_STATUS status = NAL_SUCCESS;
  if (preserve) {
    NalDebugPrint(kFlashMask, "Valid image found in flash - preserve MAC addresses\n");
    u8* start = nullptr;
    u32 bytes = 0;
    status = NalGetModuleFromComboImage(Handle, 0, Image, Size, &start, &bytes);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR: Problem getting SR module pointer\n");
      return status;
    }
    status = _NalFenraWriteMacAddressToImage(Handle, reinterpret_cast<u16*>(start), bytes / 2);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR: Can not update image to write");
      return status;
    }
  }
  const bool took = !adapter->FlashInfo.WriteOwnership;
  if (took) {
    status = NalAcquireFlashOwnership(Handle, TRUE);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR: Failed to acquire flash ownership\n");
      return status;
    }
  }
  if (!(Flags & NAL_FENRA_IMAGE_NO_ERASE)) {
    status = NalEraseFlashImage(Handle);
    if (status != NAL_SUCCESS) NalDebugPrint(kFlashMask, "ERROR: Flash erase failed\n");
  }
  if (status == NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Flash write started.\n");
    for (u32 offset = 0; offset < Size; offset += 4) {
      if (Progress != nullptr && offset % 10000 == 0) {
        Progress(static_cast<u32>(u64{offset} * 100 / Size));
      }
      // A last dword the image fills only in part is padded with erased
      // bytes, so that no byte of the image is left out.
      u8 bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
      std::memcpy(bytes, Image + offset, Size - offset < 4 ? Size - offset : 4);
      u32 dword = 0;
      std::memcpy(&dword, bytes, 4);
      if (dword == 0xFFFFFFFF) continue;
      for (u32 attempt = 0; attempt < 4; attempt++) {
        status = _NalTnhWriteFlash(Handle, offset, bytes, 4);
        if (status == NAL_SUCCESS) break;
      }
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kFlashMask, "ERROR: Flash write failed on offset 0x%X (Status: 0x%X).\n",
                      offset, status);
        break;
      }
    }
  }
  if (status == NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Flash write done.\n");
    if (preserve) {
      status = _NalFenraBlankFlashUpdateChecksum(Handle);
      if (status != NAL_SUCCESS) NalDebugPrint(kFlashMask, "ERROR: Failed to update checksum\n");
    }
    if (Progress != nullptr) Progress(100);
  }
  if (took) (void)NalReleaseFlashOwnership(Handle);
  return status;
}

NAL_STATUS _NalFenraGetFlashMapping(NAL_ADAPTER_HANDLE Handle, uintptr_t* WindowAddress,
                                    u64* PhysicalAddress) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (WindowAddress == nullptr) return NAL_INVALID_PARAMETER;
  if (FlashPhysical(adapter) == 0 || adapter->FlashInfo.VirtualAddress == 0) {
    return NAL_FLASH_DOES_NOT_EXIST;
  }
  *WindowAddress = adapter->FlashInfo.VirtualAddress;
  if (PhysicalAddress != nullptr) *PhysicalAddress = FlashPhysical(adapter);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraBlankFlashGetSectionWord(NAL_ADAPTER_HANDLE Handle, u32 Section, u8* Word) {
  (void)Handle;
  static constexpr u8 kWords[34] = {
      0x06, 0x0A, 0x0D, 0x37, 0x28, 0x27, 0x16, 0x30, 0x31, 0x2F, 0x17, 0x08,
      0x38, 0x3C, 0x3B, 0x4A, 0x48, 0x07, 0x3E, 0x03, 0x04, 0x09, 0x0E, 0x0F,
      0x46, 0x05, 0x0B, 0x40, 0x42, 0x44, 0x4B, 0x4D, 0x49, 0x4E};
  if (Word == nullptr || Section >= sizeof(kWords)) return NAL_INVALID_PARAMETER;
  *Word = kWords[Section];
  return NAL_SUCCESS;
}
