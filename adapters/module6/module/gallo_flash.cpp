// The Gallo module's SPI flash: the lock shared with the switch firmware,
// the SPI controller of the switch-global window, identification by JEDEC
// id, single and streamed reads, erases and programming (page by page on
// DataFlash parts), the status register and the NVM identification words.
#include "gallo_flash.h"

#include <cstring>

#include "gallo_i.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace gallo_flash {
namespace {

constexpr u32 kDebugFlash = 0x80000;
constexpr u32 kDebugFlashInfo = 0x80200;
constexpr u32 kDebugEntry = 0x10000;
constexpr u32 kDebugStatusWrite = 0x10200;
constexpr u32 kDebugFlashError = 0x880000;

constexpr u32 kLockTries = 10;
constexpr u32 kControlPolls = 100;
constexpr u32 kBusyPolls = 100'000;

NAL_ADAPTER_STRUCTURE* Adapter(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

NAL_FLASH_INFO* Info(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  return adapter != nullptr ? &adapter->FlashInfo : nullptr;
}

// Every routine that reads the flash description refuses an adapter that
// has none.
NAL_FLASH_INFO* InfoOrComplain(NAL_ADAPTER_HANDLE Handle, const char* Routine) {
  NAL_FLASH_INFO* info = Info(Handle);
  if (info == nullptr) {
    NalDebugPrint(kDebugFlashError, "%s: Error: FlashInfo structure is NULL\n", Routine);
  }
  return info;
}

u32& Flags(NAL_FLASH_INFO* Info) {
  return Info->ModuleWords[NAL_GALLO_FLASH_WORD_FLAGS];
}

bool IsAtmel(const NAL_FLASH_INFO* Info) {
  return (Info->FlashId >> 8) == NAL_GALLO_ATMEL_MANUFACTURER;
}

u32 PageSize(const NAL_FLASH_INFO* Info) {
  return Info->Part.SmallSectorSize;
}

NAL_STATUS ReadRegister(NAL_ADAPTER_HANDLE Handle, u32 Register, u32* Value) {
  *Value = 0;
  return NalReadMacRegister32(Handle, Register, Value);
}

NAL_STATUS WriteRegister(NAL_ADAPTER_HANDLE Handle, u32 Register, u32 Value) {
  return NalWriteMacRegister32(Handle, Register, Value);
}

// The low bits a command keeps: bits 0-10 of a fresh control read, or the
// enable bit alone for the commands that run with the clock setting 0.
u32 KeptBits(NAL_ADAPTER_HANDLE Handle, bool EnableOnly) {
  if (EnableOnly) return NAL_GALLO_SPI_ENABLE;
  u32 control = 0;
  ReadRegister(Handle, NAL_GALLO_SPI_CONTROL, &control);
  return control & NAL_GALLO_SPI_KEPT_BITS;
}

// One command: the header, then the control bits on top of the kept bits.
NAL_STATUS Command(NAL_ADAPTER_HANDLE Handle, u32 Header, u32 Control, bool EnableOnly = false) {
  const u32 kept = KeptBits(Handle, EnableOnly);
  NAL_STATUS status = WriteRegister(Handle, NAL_GALLO_SPI_HEADER, Header);
  if (status != NAL_SUCCESS) return status;
  return _NalGalloSetSpiControlRegister(Handle, Control | kept);
}

NAL_STATUS Control(NAL_ADAPTER_HANDLE Handle, u32 Control, bool EnableOnly = false) {
  return _NalGalloSetSpiControlRegister(Handle, Control | KeptBits(Handle, EnableOnly));
}

u32 SizeBits(u32 SizeCode) {
  return SizeCode == 0 ? NAL_GALLO_SPI_SIZE_1 : SizeCode == 1 ? NAL_GALLO_SPI_SIZE_2 : 0;
}

u32 SizeBytes(u32 SizeCode) {
  return SizeCode == 0 ? 1 : SizeCode == 1 ? 2 : 4;
}

u32 ChunkBits(u32 Length) {
  return NAL_GALLO_SPI_DATA | ((Length & 3) << NAL_GALLO_SPI_CHUNK_SHIFT);
}

// A part in 528-byte pages maps an offset onto page and byte.
u32 MapAtmelAddress(const NAL_FLASH_INFO* Info, u32 Offset) {
  if (!IsAtmel(Info) || (Flags(const_cast<NAL_FLASH_INFO*>(Info)) &
                         NAL_GALLO_FLASH_FLAG_PAGE_528) == 0) {
    return Offset;
  }
  return (Offset / 528) << 10 | Offset % 528;
}

// DataFlash parts still in 528-byte pages are read only: their erase and
// program addresses are not mapped.
bool WritableLayout(const NAL_FLASH_INFO* Info, const char* Routine) {
  if (IsAtmel(Info) &&
      (Flags(const_cast<NAL_FLASH_INFO*>(Info)) & NAL_GALLO_FLASH_FLAG_PAGE_528) != 0) {
    NalDebugPrint(kDebugFlashError, "%s: flash in 528-byte pages cannot be written\n", Routine);
    return false;
  }
  return true;
}

// Takes the ownership when it is not held; Taken tells the caller to give
// it back.
NAL_STATUS TakeOwnership(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_INFO* Info, bool Write,
                         bool* Taken, const char* Routine) {
  *Taken = false;
  const BOOLEAN held = Write ? Info->WriteOwnership : (Info->ReadOwnership || Info->WriteOwnership);
  if (held) return NAL_SUCCESS;
  const NAL_STATUS status = NalAcquireFlashOwnership(Handle, Write ? TRUE : FALSE);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugFlash, "%s: Error: Failed to obtain flash ownership.\n", Routine);
    return status;
  }
  *Taken = true;
  return NAL_SUCCESS;
}

void GiveOwnership(NAL_ADAPTER_HANDLE Handle, bool Taken) {
  if (Taken) NalReleaseFlashOwnership(Handle);
}

u32 Elapsed(u64 Start) {
  const u64 per_ms = NalGetTimeStampsPerMillisecond();
  return per_ms != 0 ? static_cast<u32>((NalGetTimeStamp() - Start) / per_ms) : 0;
}

// Sends one chunk of up to four bytes, first byte most significant.
NAL_STATUS SendChunk(NAL_ADAPTER_HANDLE Handle, const u8* Bytes, u32 Length, bool EnableOnly) {
  u32 data = 0;
  for (u32 i = 0; i < Length; ++i) data = data << 8 | Bytes[i];
  NAL_STATUS status = WriteRegister(Handle, NAL_GALLO_SPI_DATA_OUT, data);
  if (status == NAL_SUCCESS) status = Control(Handle, ChunkBits(Length), EnableOnly);
  return status;
}

NAL_STATUS ReceiveChunk(NAL_ADAPTER_HANDLE Handle, u8* Bytes, u32 Length) {
  NAL_STATUS status = Control(Handle, ChunkBits(Length), true);
  u32 data = 0;
  if (status == NAL_SUCCESS) status = ReadRegister(Handle, NAL_GALLO_SPI_DATA_IN, &data);
  if (status != NAL_SUCCESS) return status;
  for (u32 i = 0; i < Length; ++i) Bytes[i] = static_cast<u8>(data >> (8 * (Length - 1 - i)));
  return NAL_SUCCESS;
}

void Progress(NAL_FLASH_PROGRESS_CALLBACK Callback, u32 Done, u32 Total) {
  if (Callback != nullptr && Total != 0 && Done % 100 == 0) {
    Callback(static_cast<u32>(static_cast<u64>(Done) * 100 / Total));
  }
}

}  // namespace
}  // namespace gallo_flash

using namespace gallo_flash;

// ---- Lock and access ----

NAL_STATUS _NalGalloAcquireFlashOwnership(NAL_ADAPTER_HANDLE Handle, BOOLEAN WriteAccess) {
  (void)WriteAccess;
  NalDebugPrint(kDebugFlash, "Entering %s\n", __func__);
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (gallo == nullptr) return NAL_INVALID_PARAMETER;
  for (u32 attempt = 0; attempt < kLockTries; ++attempt) {
    u32 lock = 0;
    const NAL_STATUS status = ReadRegister(Handle, NAL_GALLO_FLASH_LOCK, &lock);
    if (status != NAL_SUCCESS) return status;
    if ((lock & 1) == 0) {
      WriteRegister(Handle, NAL_GALLO_FLASH_LOCK, 1);
      u32 low = 0;
      u32 high = 0;
      ReadRegister(Handle, NAL_GALLO_FLASH_SAVED_LOW, &low);
      ReadRegister(Handle, NAL_GALLO_FLASH_SAVED_HIGH, &high);
      gallo->SavedFlashLock = static_cast<u64>(high) << 32 | low;
      gallo->FlashLockTaken = TRUE;
      WriteRegister(Handle, NAL_GALLO_FLASH_SAVED_LOW, 0xFFFFFFFF);
      WriteRegister(Handle, NAL_GALLO_FLASH_SAVED_HIGH, 0xFFFFFFFF);
      NalDelayMilliseconds(100);
      return NAL_SUCCESS;
    }
    NalDelayMilliseconds(800);
  }
  return NAL_TIMEOUT_ERROR;
}

// Gives back only a lock this module took: a lock the firmware holds is
// left alone, and its saved registers are not overwritten.
NAL_STATUS _NalGalloReleaseFlashOwnership(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kDebugFlash, "Entering %s\n", __func__);
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (gallo == nullptr) return NAL_INVALID_PARAMETER;
  if (!gallo->FlashLockTaken) return NAL_SUCCESS;
  WriteRegister(Handle, NAL_GALLO_FLASH_SAVED_LOW, static_cast<u32>(gallo->SavedFlashLock));
  WriteRegister(Handle, NAL_GALLO_FLASH_SAVED_HIGH, static_cast<u32>(gallo->SavedFlashLock >> 32));
  u32 lock = 0;
  ReadRegister(Handle, NAL_GALLO_FLASH_LOCK, &lock);
  WriteRegister(Handle, NAL_GALLO_FLASH_LOCK, lock & ~1u);
  gallo->FlashLockTaken = FALSE;
  return NAL_SUCCESS;
}

void _NalGalloEnableSpiAccess(NAL_ADAPTER_HANDLE Handle) {
  u32 control = 0;
  ReadRegister(Handle, NAL_GALLO_SPI_CONTROL, &control);
  WriteRegister(Handle, NAL_GALLO_SPI_CONTROL,
                (control & NAL_GALLO_SPI_CLOCK_MASK) | NAL_GALLO_SPI_ENABLE);
}

void _NalGalloDisableSpiAccess(NAL_ADAPTER_HANDLE Handle) {
  u32 control = 0;
  ReadRegister(Handle, NAL_GALLO_SPI_CONTROL, &control);
  WriteRegister(Handle, NAL_GALLO_SPI_CONTROL, control & NAL_GALLO_SPI_CLOCK_MASK);
}

NAL_STATUS _NalGalloSetSpiControlRegister(NAL_ADAPTER_HANDLE Handle, u32 Value) {
  NAL_STATUS status = WriteRegister(Handle, NAL_GALLO_SPI_CONTROL, Value);
  if (status != NAL_SUCCESS) return status;
  NalDelayMicroseconds(2);
  u32 control = 0;
  bool busy = true;
  for (u32 poll = 0; poll < kControlPolls; ++poll) {
    status = ReadRegister(Handle, NAL_GALLO_SPI_CONTROL, &control);
    if (status != NAL_SUCCESS) break;
    if ((control & NAL_GALLO_SPI_BUSY) == 0) {
      busy = false;
      break;
    }
    NalDelayMicroseconds(10);
  }
  if (busy && status == NAL_SUCCESS) {
    NalDebugPrint(kDebugFlash, "%s: Busy bit still set!\n", __func__);
    status = NAL_TIMEOUT_ERROR;
  }
  WriteRegister(Handle, NAL_GALLO_SPI_CONTROL, control & ~NAL_GALLO_SPI_TRANSFER_CLEAR);
  return status;
}

u32 _NalGalloIsFlashBusy(NAL_ADAPTER_HANDLE Handle) {
  NAL_FLASH_INFO* info = InfoOrComplain(Handle, __func__);
  if (info == nullptr) return 1;
  const bool atmel = IsAtmel(info);
  WriteRegister(Handle, NAL_GALLO_SPI_HEADER, atmel ? 0xD7 : 0x05);
  u32 status_reg = 0;
  bool busy = true;
  u32 polls = 0;
  for (;;) {
    if (polls > kBusyPolls) break;
    ++polls;
    const u32 bits = NAL_GALLO_SPI_POLL | (polls == 1 ? NAL_GALLO_SPI_POLL_FIRST : 0);
    if (Control(Handle, bits) != NAL_SUCCESS) break;
    if (ReadRegister(Handle, NAL_GALLO_SPI_DATA_IN, &status_reg) != NAL_SUCCESS) break;
    status_reg &= 0xFF;
    busy = atmel ? (status_reg & 0x80) == 0 : (status_reg & 0x01) != 0;
    if (!busy) break;
    NalDelayMilliseconds(10);
  }
  Control(Handle, NAL_GALLO_SPI_END);
  if (busy) {
    NalDebugPrint(kDebugFlash, "%s: Flash 0x%04x is still busy! (StatusReg=0x%02x, Timeout=%d)\n",
                  __func__, info->FlashId, status_reg, polls);
    return 1;
  }
  return 0;
}

NAL_STATUS _NalGalloFlashWriteEnable(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kDebugEntry, "Entering %s\n", __func__);
  return Command(Handle, 0x06, NAL_GALLO_SPI_ONE_BYTE_COMMAND);
}

NAL_STATUS _NalGalloFlashWriteDisable(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kDebugEntry, "Entering %s\n", __func__);
  return Command(Handle, 0x04, NAL_GALLO_SPI_ONE_BYTE_COMMAND);
}

// ---- Identification ----

namespace gallo_flash {
namespace {

// The JEDEC word: manufacturer in bits 24-31, type, capacity, then a fourth
// byte.
NAL_STATUS ReadJedecWord(NAL_ADAPTER_HANDLE Handle, u32* Word) {
  *Word = 0;
  NAL_STATUS status = Command(Handle, 0x9F, NAL_GALLO_SPI_READ_ID, true);
  if (status == NAL_SUCCESS) status = ReadRegister(Handle, NAL_GALLO_SPI_DATA_IN, Word);
  return status;
}

NAL_STATUS IdentifyPart(NAL_ADAPTER_STRUCTURE* Adapter, const char* Routine) {
  NAL_ADAPTER_HANDLE handle = Adapter;
  NAL_FLASH_INFO* info = &Adapter->FlashInfo;
  u32 jedec = 0;
  NAL_STATUS status = ReadJedecWord(handle, &jedec);
  if (status != NAL_SUCCESS || jedec == 0 || jedec == 0xFFFFFFFF) {
    NalDebugPrint(kDebugFlash, "%s: FAILED to read Flash Jedec ID.\n", Routine);
    return NAL_FLASH_DOES_NOT_EXIST;
  }
  const u16 id = static_cast<u16>(jedec >> 16);
  const u32 size = _NalGalloFlashSizeFromJedec(jedec);
  if (size == 0) {
    NalDebugPrint(kDebugFlash, "%s: FAILED to get flash chip information.\n", Routine);
    return NAL_FLASH_DOES_NOT_EXIST;
  }
  u16 lookup_id = id;
  NAL_FLASH_PART* part = nullptr;
  if (!_NalLookupFlashPartById(&lookup_id, &part) || part == nullptr) {
    NalDebugPrint(kDebugFlash, "%s: FAILED to get flash chip information.\n", Routine);
    return NAL_FLASH_DOES_NOT_EXIST;
  }
  NAL_FLASH_PART applied = *part;
  applied.FlashId = id;
  _NalSetFlashPartInfo(Adapter, &applied, size);
  info->FlashId = id;
  info->Part.FlashId = id;
  info->FlashSize = size;
  info->FlashChipSize = size;
  Flags(info) &= ~NAL_GALLO_FLASH_FLAG_PAGE_528;
  if (IsAtmel(info)) {
    u32 atmel_status = 0;
    Command(handle, 0xD7, NAL_GALLO_SPI_ATMEL_STATUS, true);
    ReadRegister(handle, NAL_GALLO_SPI_DATA_IN, &atmel_status);
    if ((atmel_status & 0x01) != 0) {
      info->Part.SmallSectorSize = 512;
    } else {
      info->Part.SmallSectorSize = 528;
      Flags(info) |= NAL_GALLO_FLASH_FLAG_PAGE_528;
      NalDebugPrint(kDebugFlash, "%s: Detected unsupported page size\n", Routine);
      NalDebugPrint(kDebugFlash, "%s: *** Changing page size. Sending command 0x%08x\n", Routine,
                    NAL_GALLO_ATMEL_PAGE_512_COMMAND);
      Command(handle, NAL_GALLO_ATMEL_PAGE_512_COMMAND, NAL_GALLO_SPI_ADDRESS_COMMAND);
      NalDebugPrint(kDebugFlash, "POWER CYCLE IS REQUIRED FOR FURTHER OPERATION.\n");
    }
    if ((atmel_status & 0x02) != 0) {
      NalDebugPrint(kDebugFlash, "Sector protection is enabled on this FLASH!\n");
    }
  }
  const u8 maker = static_cast<u8>(id >> 8);
  if (maker == 0x20 || maker == 0xEF) {
    info->Part.SmallSectorSize = 256;
    NalDebugPrint(kDebugFlash, "%s: Setting SmallSectorSize to 256.\n", Routine);
  }
  info->ModuleWords[NAL_GALLO_FLASH_WORD_MARKER] = 0x100000;
  NalDebugPrint(kDebugFlashInfo, "Flash ID: %04X, Size: 0x%08X (%d KB), Page size: %d.\n", id,
                size, size / 1024, info->Part.SmallSectorSize);
  return NAL_SUCCESS;
}

}  // namespace
}  // namespace gallo_flash

u32 _NalGalloFlashSizeFromJedec(u32 Word) {
  const u16 id = static_cast<u16>(Word >> 16);
  if ((id >> 8) == NAL_GALLO_ATMEL_MANUFACTURER) {
    const u32 density = id & 0x1F;
    if (density < 2 || density - 2 + 17 >= 32) return 0;
    return (1u << (density - 2)) << 17;
  }
  const u32 capacity = (Word >> 8) & 0xFF;
  if (capacity >= 32) return 0;
  return 1u << capacity;
}

NAL_STATUS _NalGalloGetFlashInformation(NAL_ADAPTER_STRUCTURE* Adapter) {
  NalDebugPrint(kDebugEntry, "Entering %s\n", __func__);
  if (Adapter == nullptr) {
    NalDebugPrint(kDebugFlashError, "%s: Error: FlashInfo structure is NULL\n", __func__);
    return NAL_INVALID_PARAMETER;
  }
  NAL_ADAPTER_HANDLE handle = Adapter;
  NAL_FLASH_INFO* info = &Adapter->FlashInfo;
  if (info->FlashId != 0 && info->FlashId != 0xFFFF) {
    NalDebugPrint(kDebugFlash, "Flash ID 0x%04X\n", info->FlashId);
    return NAL_SUCCESS;
  }
  if (!_NalGalloIsBar4Available(handle)) {
    NalDebugPrint(kDebugFlash, "%s: PEP does not have access to BAR4!\n", __func__);
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  bool taken = false;
  NAL_STATUS status = TakeOwnership(handle, info, false, &taken, __func__);
  if (status != NAL_SUCCESS) return status;
  _NalGalloEnableSpiAccess(handle);
  status = IdentifyPart(Adapter, __func__);
  if (status != NAL_SUCCESS) {
    // Nothing half-identified stays behind.
    info->FlashId = 0;
    info->FlashSize = 0;
    info->FlashChipSize = 0;
    info->Identified = 0;
  }
  _NalGalloDisableSpiAccess(handle);
  GiveOwnership(handle, taken);
  return status;
}

// ---- Single reads and programs ----

NAL_STATUS _NalGalloReadFlash(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value, u32 SizeCode) {
  NalDebugPrint(kDebugFlash, "Entering %s\n", __func__);
  if (SizeCode > 2 || Value == nullptr) return NAL_INVALID_PARAMETER;
  NAL_FLASH_INFO* info = InfoOrComplain(Handle, __func__);
  if (info == nullptr) return NAL_INVALID_PARAMETER;
  const u32 bytes = SizeBytes(SizeCode);
  if (info->FlashSize != 0 && static_cast<u64>(Offset) + bytes > info->FlashSize) {
    return NAL_INVALID_PARAMETER;
  }
  bool taken = false;
  NAL_STATUS status = TakeOwnership(Handle, info, false, &taken, __func__);
  if (status != NAL_SUCCESS) return status;
  const u32 address = MapAtmelAddress(info, Offset) & 0xFFFFFF;
  _NalGalloEnableSpiAccess(Handle);
  status = Command(Handle, static_cast<u32>(info->Part.ReadOpcode) << 24 | address,
                   NAL_GALLO_SPI_SINGLE | SizeBits(SizeCode), true);
  u32 data = 0;
  if (status == NAL_SUCCESS) status = ReadRegister(Handle, NAL_GALLO_SPI_DATA_IN, &data);
  Control(Handle, NAL_GALLO_SPI_END, true);
  _NalGalloDisableSpiAccess(Handle);
  GiveOwnership(Handle, taken);
  if (status != NAL_SUCCESS) return status;
  // Received first byte most significant; the flash holds values least
  // significant byte first.
  u32 value = 0;
  for (u32 i = 0; i < bytes; ++i) {
    const u8 byte = static_cast<u8>(data >> (8 * (bytes - 1 - i)));
    value |= static_cast<u32>(byte) << (8 * i);
  }
  *Value = value;
  return NAL_SUCCESS;
}

NAL_STATUS _NalGalloWriteFlash(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value, u32 SizeCode) {
  NalDebugPrint(kDebugFlash, "Entering %s\n", __func__);
  if (SizeCode > 2) return NAL_INVALID_PARAMETER;
  NAL_FLASH_INFO* info = InfoOrComplain(Handle, __func__);
  if (info == nullptr) return NAL_INVALID_PARAMETER;
  const u32 bytes = SizeBytes(SizeCode);
  if (info->FlashSize != 0 && static_cast<u64>(Offset) + bytes > info->FlashSize) {
    return NAL_INVALID_PARAMETER;
  }
  if (!WritableLayout(info, __func__)) return NAL_RESOURCE_NOT_AVAILABLE;
  bool taken = false;
  NAL_STATUS status = TakeOwnership(Handle, info, true, &taken, __func__);
  if (status != NAL_SUCCESS) return status;
  _NalGalloEnableSpiAccess(Handle);
  status = _NalGalloFlashWriteEnable(Handle);
  u32 data = 0;  // least significant byte sent first
  for (u32 i = 0; i < bytes; ++i) data = data << 8 | ((Value >> (8 * i)) & 0xFF);
  if (status == NAL_SUCCESS) status = WriteRegister(Handle, NAL_GALLO_SPI_DATA_OUT, data);
  if (status == NAL_SUCCESS) {
    status = Command(Handle, static_cast<u32>(info->Part.ProgramOpcode) << 24 | (Offset & 0xFFFFFF),
                     NAL_GALLO_SPI_SINGLE | SizeBits(SizeCode));
  }
  if (status == NAL_SUCCESS) {
    if (_NalGalloIsFlashBusy(Handle) != 0) {
      NalDebugPrint(kDebugFlash, "%s: Flash programming FAILED!\n", __func__);
      status = NAL_TIMEOUT_ERROR;
    } else {
      NalDebugPrint(kDebugFlash, "%s: Flash Write DONE.\n", __func__);
    }
  }
  _NalGalloFlashWriteDisable(Handle);
  _NalGalloDisableSpiAccess(Handle);
  GiveOwnership(Handle, taken);
  return status;
}

NAL_STATUS _NalGalloReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  return _NalGalloReadFlash(Handle, Offset, Value, 2);
}

NAL_STATUS _NalGalloReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u32 value = 0;
  const NAL_STATUS status = _NalGalloReadFlash(Handle, Offset, &value, 1);
  if (status == NAL_SUCCESS) *Value = static_cast<u16>(value);
  return status;
}

NAL_STATUS _NalGalloReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u32 value = 0;
  const NAL_STATUS status = _NalGalloReadFlash(Handle, Offset, &value, 0);
  if (status == NAL_SUCCESS) *Value = static_cast<u8>(value);
  return status;
}

NAL_STATUS _NalGalloWriteFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  return _NalGalloWriteFlash(Handle, Offset, Value, 2);
}

NAL_STATUS _NalGalloWriteFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  return _NalGalloWriteFlash(Handle, Offset, Value, 1);
}

NAL_STATUS _NalGalloWriteFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  return _NalGalloWriteFlash(Handle, Offset, Value & 0xFFu, 0);
}

// ---- Streamed reads ----

NAL_STATUS _NalGalloReadFlashData(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Buffer, u32* Size,
                                  NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(kDebugFlash, "Entering %s\n", __func__);
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  NAL_FLASH_INFO* info = InfoOrComplain(Handle, __func__);
  if (info == nullptr) return NAL_INVALID_PARAMETER;
  if (Buffer == nullptr || static_cast<u64>(Offset) + *Size > info->FlashSize) {
    *Size = info->FlashSize;
    return NAL_NOT_ENOUGH_SPACE;
  }
  NalDebugPrint(kDebugFlash, "Using Quill way, Spi Speed: 0x%03x\n", 0);
  const u64 start = NalGetTimeStamp();
  bool taken = false;
  NAL_STATUS status = TakeOwnership(Handle, info, false, &taken, __func__);
  if (status != NAL_SUCCESS) return status;
  _NalGalloEnableSpiAccess(Handle);
  const u32 address = MapAtmelAddress(info, Offset) & 0xFFFFFF;
  status = Command(Handle, static_cast<u32>(info->Part.ReadOpcode) << 24 | address,
                   NAL_GALLO_SPI_START, true);
  u32 done = 0;
  while (status == NAL_SUCCESS && done < *Size) {
    const u32 chunk = *Size - done < 4 ? *Size - done : 4;
    status = ReceiveChunk(Handle, Buffer + done, chunk);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugFlash, "ERROR 0x%X: Read flash failed.\n", status);
      break;
    }
    done += chunk;
    gallo_flash::Progress(Progress, done, info->FlashSize);
  }
  Control(Handle, NAL_GALLO_SPI_END, true);
  _NalGalloDisableSpiAccess(Handle);
  GiveOwnership(Handle, taken);
  NalDebugPrint(kDebugFlash, "%s: ReadFlash TimeElapsed: %d ms.\n", __func__, Elapsed(start));
  return status;
}

NAL_STATUS _NalGalloReadFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size,
                                   NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(kDebugFlash, "Entering %s\n", __func__);
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  NAL_FLASH_INFO* info = InfoOrComplain(Handle, __func__);
  if (info == nullptr) return NAL_INVALID_PARAMETER;
  if (Buffer == nullptr || *Size < info->FlashSize || info->FlashSize == 0) {
    *Size = info->FlashSize;
    return NAL_NOT_ENOUGH_SPACE;
  }
  u32 size = info->FlashSize;
  const NAL_STATUS status = _NalGalloReadFlashData(Handle, 0, Buffer, &size, Progress);
  *Size = info->FlashSize;
  return status;
}

// ---- Erases ----

NAL_STATUS _NalGalloEraseFlash(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kDebugFlash, "Entering %s\n", __func__);
  NAL_FLASH_INFO* info = InfoOrComplain(Handle, __func__);
  if (info == nullptr) return NAL_INVALID_PARAMETER;
  bool taken = false;
  NAL_STATUS status = TakeOwnership(Handle, info, true, &taken, __func__);
  if (status != NAL_SUCCESS) return status;
  _NalGalloEnableSpiAccess(Handle);
  status = _NalGalloFlashWriteEnable(Handle);
  if (status == NAL_SUCCESS) {
    status = Command(Handle, info->Part.ChipEraseOpcode, NAL_GALLO_SPI_ONE_BYTE_COMMAND);
  }
  if (status == NAL_SUCCESS) {
    if (_NalGalloIsFlashBusy(Handle) != 0) {
      NalDebugPrint(kDebugFlash, "%s: ERASE FAILED!\n", __func__);
      status = NAL_FLASH_WRITE_FAILED;
    }
  }
  _NalGalloFlashWriteDisable(Handle);
  _NalGalloDisableSpiAccess(Handle);
  GiveOwnership(Handle, taken);
  return status;
}

NAL_STATUS _NalGalloEraseFlashAtmel(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kDebugFlash, "Entering %s\n", __func__);
  NAL_FLASH_INFO* info = InfoOrComplain(Handle, __func__);
  if (info == nullptr) return NAL_INVALID_PARAMETER;
  if (!WritableLayout(info, __func__)) return NAL_RESOURCE_NOT_AVAILABLE;
  const u32 page = PageSize(info);
  const u32 blocks = page != 0 ? info->FlashSize / (8 * page) : 0;
  NalDebugPrint(kDebugFlash, "PageSize: %d, Number of blocks: %d\n", page, blocks);
  bool taken = false;
  NAL_STATUS status = TakeOwnership(Handle, info, true, &taken, __func__);
  if (status != NAL_SUCCESS) return status;
  _NalGalloEnableSpiAccess(Handle);
  status = _NalGalloFlashWriteEnable(Handle);
  for (u32 block = 0; status == NAL_SUCCESS && block < blocks; ++block) {
    status = Command(Handle,
                     static_cast<u32>(info->Part.SectorEraseOpcode) << 24 |
                         ((block * NAL_GALLO_FLASH_SECTOR) & 0xFFFFFF),
                     NAL_GALLO_SPI_ADDRESS_COMMAND, true);
    if (status == NAL_SUCCESS && _NalGalloIsFlashBusy(Handle) != 0) {
      NalDebugPrint(kDebugFlash, "%s: ERASE FAILED (block %d)!\n", __func__, block);
      status = NAL_FLASH_WRITE_FAILED;
    }
  }
  _NalGalloFlashWriteDisable(Handle);
  _NalGalloDisableSpiAccess(Handle);
  GiveOwnership(Handle, taken);
  return status;
}

NAL_STATUS _NalGalloEraseFlashImage(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kDebugFlash, "Entering %s\n", __func__);
  NAL_FLASH_INFO* info = InfoOrComplain(Handle, __func__);
  if (info == nullptr) return NAL_INVALID_PARAMETER;
  const u64 start = NalGetTimeStamp();
  const NAL_STATUS status =
      IsAtmel(info) ? _NalGalloEraseFlashAtmel(Handle) : _NalGalloEraseFlash(Handle);
  NalDebugPrint(kDebugFlash, "%s: Flash Erase finished with status 0x%08x. TimeElapsed: %d ms.\n",
                __func__, status, Elapsed(start));
  return status;
}

// The region runs from the sector holding its first byte to the end of the
// sector holding its last.
NAL_STATUS _NalGalloEraseFlashRegion(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size) {
  NalDebugPrint(kDebugFlash, "Entering %s\n", __func__);
  NAL_FLASH_INFO* info = InfoOrComplain(Handle, __func__);
  if (info == nullptr) return NAL_INVALID_PARAMETER;
  const u64 sector = NAL_GALLO_FLASH_SECTOR;
  const u64 start = Offset & ~static_cast<u64>(sector - 1);
  const u64 end = (static_cast<u64>(Offset) + Size + sector - 1) & ~(sector - 1);
  NalDebugPrint(kDebugFlash, "%s: Calculated Start: 0x%08x, End 0x%08x\n", __func__,
                static_cast<u32>(start), static_cast<u32>(end));
  if (end > info->FlashSize) {
    NalDebugPrint(kDebugFlash, "Region offset: %08x + Region Size: %08x exceeded FlashSize: %08x\n",
                  Offset, Size, info->FlashSize);
    return NAL_INVALID_PARAMETER;
  }
  if (!WritableLayout(info, __func__)) return NAL_RESOURCE_NOT_AVAILABLE;
  const u64 began = NalGetTimeStamp();
  bool taken = false;
  NAL_STATUS status = TakeOwnership(Handle, info, true, &taken, __func__);
  if (status != NAL_SUCCESS) return status;
  const bool atmel = IsAtmel(info);
  _NalGalloEnableSpiAccess(Handle);
  status = _NalGalloFlashWriteEnable(Handle);
  for (u64 address = start; status == NAL_SUCCESS && address < end; address += sector) {
    if (!atmel) status = _NalGalloFlashWriteEnable(Handle);
    if (status != NAL_SUCCESS) break;
    NalDebugPrint(kDebugFlash, "%s: Erasing Sector %d...\n", __func__, static_cast<u32>(address));
    status = Command(Handle,
                     static_cast<u32>(info->Part.SectorEraseOpcode) << 24 |
                         static_cast<u32>(address & 0xFFFFFF),
                     NAL_GALLO_SPI_ADDRESS_COMMAND);
    if (status == NAL_SUCCESS && _NalGalloIsFlashBusy(Handle) != 0) {
      NalDebugPrint(kDebugFlash, "%s: Sector Erase FAILED! (sector %d)\n", __func__,
                    static_cast<u32>(address));
      status = NAL_TIMEOUT_ERROR;
    }
  }
  _NalGalloFlashWriteDisable(Handle);
  _NalGalloDisableSpiAccess(Handle);
  GiveOwnership(Handle, taken);
  if (status == NAL_SUCCESS) {
    NalDebugPrint(kDebugFlash, "%s: Flash Sector Erase DONE. TimeElapsed: %d ms.\n", __func__,
                  Elapsed(began));
  }
  return status;
}

// ---- Programming ----

NAL_STATUS _NalGalloWriteFlashAtmel(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size, u32 Offset,
                                    NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(kDebugFlash, "Entering %s\n", __func__);
  NAL_FLASH_INFO* info = InfoOrComplain(Handle, __func__);
  if (info == nullptr) return NAL_INVALID_PARAMETER;
  u32 flash_size = 0;
  NAL_STATUS status = NalGetFlashSize(Handle, &flash_size);
  if (status != NAL_SUCCESS || flash_size == 0) {
    NalDebugPrint(kDebugFlashError, "%s: Flash size cannot be defined\n", __func__);
    return status != NAL_SUCCESS ? status : NAL_FLASH_DOES_NOT_EXIST;
  }
  const u32 page = PageSize(info);
  NalDebugPrint(kDebugFlash, "Using FlashSize: %d KB, PageSize: %d\n", flash_size / 1024, page);
  if (Buffer == nullptr || Size == 0 || static_cast<u64>(Offset) + Size > flash_size ||
      page == 0) {
    NalDebugPrint(kDebugFlashError, "Flash image doesn't fit flash device\n");
    return NAL_FLASH_BAD_IMAGE;
  }
  if (!WritableLayout(info, __func__)) return NAL_RESOURCE_NOT_AVAILABLE;
  // A page program rewrites the whole page from its first byte: a start
  // inside a page would wrap onto the page's own beginning.
  if (Offset % page != 0) {
    NalDebugPrint(kDebugFlashError, "%s: offset 0x%x is not page-aligned\n", __func__, Offset);
    return NAL_INVALID_PARAMETER;
  }
  const u32 pages = (Size + page - 1) / page;
  NalDebugPrint(kDebugFlash,
                "Programming FLASH using page-by-page programming (Offset=%d, ImageSize=%d, "
                "Pages: %d, ImageSize/PageSize: %d. Speed: 0x%02x)\n",
                Offset, Size, pages, Size / page, 0);
  bool taken = false;
  status = TakeOwnership(Handle, info, true, &taken, __func__);
  if (status != NAL_SUCCESS) return status;
  _NalGalloEnableSpiAccess(Handle);
  status = _NalGalloFlashWriteEnable(Handle);
  u32 written = 0;
  for (u32 p = 0; status == NAL_SUCCESS && p < pages; ++p) {
    const u32 address = (Offset + p * page) & 0xFFFFFF;
    NalDebugPrint(kDebugFlash, "==== Page %4d start (Address=0x%08x)\n", p, address);
    status = Command(Handle, static_cast<u32>(info->Part.ProgramOpcode) << 24 | address,
                     NAL_GALLO_SPI_START, true);
    for (u32 i = 0; status == NAL_SUCCESS && i < page; i += 4) {
      u8 chunk[4];
      const u32 length = page - i < 4 ? page - i : 4;
      for (u32 k = 0; k < length; ++k) {
        const u32 index = p * page + i + k;
        chunk[k] = index < Size ? Buffer[index] : 0xFF;
      }
      if (p * page + i + length > Size) {
        NalDebugPrint(kDebugFlash,
                      "Filling rest of the page: %d of %d (compoundNum=%d, TxData=0x%08x)\n",
                      p * page + i, Size, i / 4, 0xFFFFFFFFu);
      }
      status = SendChunk(Handle, chunk, length, true);
      if (status == NAL_SUCCESS) {
        for (u32 k = 0; k < length; ++k) {
          if (p * page + i + k < Size) ++written;
        }
        if (written % 100 == 0 && written != 0) gallo_flash::Progress(Progress, written, Size);
      }
    }
    NalDebugPrint(kDebugFlash, "++++ Page %4d DONE  (Index  =0x%08x), releasing chip select\n", p,
                  p * page);
    Control(Handle, NAL_GALLO_SPI_END, true);
    if (status == NAL_SUCCESS && _NalGalloIsFlashBusy(Handle) != 0) {
      NalDebugPrint(kDebugFlash, "%s: Flash programming FAILED!\n", __func__);
      status = NAL_FLASH_BUSY;
    }
  }
  _NalGalloFlashWriteDisable(Handle);
  _NalGalloDisableSpiAccess(Handle);
  GiveOwnership(Handle, taken);
  return status;
}

// Every page is opened with its own header, the first one too: an image
// that starts inside a page opens that page at the image's first byte.
NAL_STATUS _NalGalloWriteWholeFlash(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size, u32 Offset,
                                    NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(kDebugFlash, "Entering %s\n", __func__);
  NAL_FLASH_INFO* info = InfoOrComplain(Handle, __func__);
  if (info == nullptr) return NAL_INVALID_PARAMETER;
  u32 flash_size = 0;
  NAL_STATUS status = NalGetFlashSize(Handle, &flash_size);
  if (status != NAL_SUCCESS || flash_size == 0) {
    NalDebugPrint(kDebugFlashError, "Flash size cannot be defined\n");
    return status != NAL_SUCCESS ? status : NAL_FLASH_DOES_NOT_EXIST;
  }
  const u32 page = PageSize(info);
  NalDebugPrint(kDebugFlash, "FlashSize: %d KB, PageSize: %d\n", flash_size / 1024, page);
  if (Buffer == nullptr || Size == 0 || static_cast<u64>(Offset) + Size > flash_size ||
      page == 0) {
    NalDebugPrint(kDebugFlashError, "Flash image doesn't fit flash device\n");
    return NAL_FLASH_BAD_IMAGE;
  }
  NalDebugPrint(kDebugFlash, "%s: Programming FLASH using Quill way\n", __func__);
  bool taken = false;
  status = TakeOwnership(Handle, info, true, &taken, __func__);
  if (status != NAL_SUCCESS) return status;
  _NalGalloEnableSpiAccess(Handle);
  status = _NalGalloFlashWriteEnable(Handle);
  NAL_STATUS result = status;
  u32 written = 0;
  while (status == NAL_SUCCESS && written < Size) {
    const u32 address = Offset + written;
    if (written == 0 || address % page == 0) {
      if (written != 0) {
        Control(Handle, NAL_GALLO_SPI_END, true);
        if (_NalGalloIsFlashBusy(Handle) != 0) {
          NalDebugPrint(kDebugFlash, "%s: Flash programming FAILED!\n", __func__);
          result = NAL_FLASH_BUSY;
          break;
        }
        status = _NalGalloFlashWriteEnable(Handle);
        if (status != NAL_SUCCESS) break;
      }
      status = Command(Handle,
                       static_cast<u32>(info->Part.ProgramOpcode) << 24 | (address & 0xFFFFFF),
                       NAL_GALLO_SPI_START, true);
      if (status != NAL_SUCCESS) break;
    }
    // A chunk never crosses the page's end.
    const u32 to_page_end = page - address % page;
    u32 length = Size - written;
    if (length > 4) length = 4;
    if (length > to_page_end) length = to_page_end;
    status = SendChunk(Handle, Buffer + written, length, false);
    if (status != NAL_SUCCESS) break;
    const u32 before = written;
    written += length;
    for (u32 n = before + 1; n <= written; ++n) {
      if (n % 100 == 0) gallo_flash::Progress(Progress, n, Size);
    }
  }
  if (status != NAL_SUCCESS && result == NAL_SUCCESS) result = status;
  if (result != NAL_FLASH_BUSY) {
    WriteRegister(Handle, NAL_GALLO_SPI_DATA_OUT, 0);
    Control(Handle, NAL_GALLO_SPI_END, true);
    if (_NalGalloIsFlashBusy(Handle) != 0) {
      NalDebugPrint(kDebugFlash, "%s: Flash programming FAILED!\n", __func__);
      result = NAL_FLASH_BUSY;
    }
  }
  _NalGalloFlashWriteDisable(Handle);
  _NalGalloDisableSpiAccess(Handle);
  GiveOwnership(Handle, taken);
  return result;
}

NAL_STATUS _NalGalloWriteFlashRegionEx(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size,
                                       u32 Offset, u32 Flags,
                                       NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(kDebugFlash, "Entering %s\n", __func__);
  NAL_FLASH_INFO* info = InfoOrComplain(Handle, __func__);
  if (info == nullptr) return NAL_INVALID_PARAMETER;
  if (info->FlashSize == 0) {
    NalDebugPrint(kDebugFlashError, "%s: Flash size cannot be defined\n", __func__);
    return NAL_FLASH_DOES_NOT_EXIST;
  }
  const u64 start = NalGetTimeStamp();
  NAL_STATUS status = NAL_SUCCESS;
  if ((Flags & 1) == 0) {
    NalDebugPrint(kDebugFlash, "Erasing flash...\n");
    status = Offset == 0 && Size == info->FlashSize ? NalEraseFlashImage(Handle)
                                                    : NalEraseFlashRegion(Handle, Offset, Size);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugFlashError, "Flash could not be erased\n");
      return status;
    }
  }
  status = IsAtmel(info) ? _NalGalloWriteFlashAtmel(Handle, Buffer, Size, Offset, Progress)
                         : _NalGalloWriteWholeFlash(Handle, Buffer, Size, Offset, Progress);
  NalDebugPrint(kDebugFlash, "%s: Flash Programming DONE. TimeElapsed: %d ms.\n", __func__,
                Elapsed(start));
  return status;
}

NAL_STATUS _NalGalloWriteFlashRegion(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size, u32 Offset,
                                     NAL_FLASH_PROGRESS_CALLBACK Progress) {
  return _NalGalloWriteFlashRegionEx(Handle, Buffer, Size, Offset, 0, Progress);
}

// ---- Status register and identification words ----

NAL_STATUS _NalGalloWriteStatusRegister(NAL_ADAPTER_HANDLE Handle, u8 Mode) {
  NalDebugPrint(kDebugStatusWrite, "Entering %s - writing status register \n", __func__);
  if (!_NalIsHandleValid(Handle)) return NAL_SUCCESS;
  NAL_FLASH_INFO* info = InfoOrComplain(Handle, __func__);
  if (info == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NAL_SUCCESS;
  u32 kept = 0;
  if (info->Part.WriteStrategy == 1) {
    kept = KeptBits(Handle, false);
    status = WriteRegister(Handle, NAL_GALLO_SPI_HEADER, 0x50);
    if (status == NAL_SUCCESS) {
      status = _NalGalloSetSpiControlRegister(Handle, NAL_GALLO_SPI_ONE_BYTE_COMMAND | kept);
    }
  } else {
    status = _NalGalloFlashWriteEnable(Handle);
  }
  if (status == NAL_SUCCESS) {
    NalDelayMicroseconds(5);
    const u32 value = Mode == 1 ? 0x02 : 0xBE;
    status = WriteRegister(Handle, NAL_GALLO_SPI_HEADER, 0x01000000 | value << 16);
    if (status == NAL_SUCCESS) {
      status = _NalGalloSetSpiControlRegister(Handle, NAL_GALLO_SPI_WRITE_STATUS | kept);
    }
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugStatusWrite,
                  "Error: Setting Flash Status Register failed! Error code: 0x%08x\n", status);
  }
  return status;
}

NAL_STATUS _NalGalloReadETrackId(NAL_ADAPTER_HANDLE Handle, u32* ETrackId) {
  NalDebugPrint(kDebugFlash, "Entering %s\n", __func__);
  if (ETrackId == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_STATUS status = NalReadFlash32(Handle, NAL_GALLO_ETRACK_ID_OFFSET, ETrackId);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugFlash, "%s: Error reading ETrackId: 0x%08x\n", __func__, status);
    *ETrackId = 0xDEADBEAF;
  }
  return status;
}

NAL_STATUS _NalGalloWriteETrackId(NAL_ADAPTER_HANDLE Handle, u32 ETrackId) {
  NalDebugPrint(kDebugFlash, "Entering %s\n", __func__);
  const NAL_STATUS status = NalWriteFlash32(Handle, NAL_GALLO_ETRACK_ID_OFFSET, ETrackId);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugFlash, "%s: Error writing ETrackId: 0x%08x\n", __func__, status);
  }
  return status;
}

NAL_STATUS _NalGalloGetETrackIdOffset(u32* Offset) {
  if (Offset == nullptr) return NAL_INVALID_PARAMETER;
  *Offset = NAL_GALLO_ETRACK_ID_OFFSET;
  return NAL_SUCCESS;
}

NAL_STATUS _NalGalloGetNvmVersionString(NAL_ADAPTER_HANDLE Handle, char* Buffer) {
  NalDebugPrint(kDebugFlash, "Entering %s\n", __func__);
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  u32 word = 0;
  const NAL_STATUS status = NalReadFlash32(Handle, 4, &word);
  if (status != NAL_SUCCESS) return status;
  const u32 v = (word >> 24) | ((word >> 8) & 0xFF00) | ((word << 8) & 0xFF0000) | (word << 24);
  NalPrintStringFormatted(Buffer, 64, "%.02x.%02x.%.01x", (v >> 8) & 0xFF, v & 0xFF,
                          (v >> 16) & 0xF);
  return NAL_SUCCESS;
}
