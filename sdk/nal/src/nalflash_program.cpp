// Generic programming of a whole flash image, of a region and of a combined
// image module by module, on parallel chips (three command sets chosen by
// the chip's id) and on serial chips (through the window where it can write
// them, else bit-banged page or auto-address-increment programming); the
// parallel chip erase and the module-by-module NVM verify.
#include <algorithm>
#include <iterator>

#include "device_ops_i.h"
#include "nalapi.h"
#include "naldebug.h"
#include "nalflashserial.h"
#include "nalos.h"

namespace {

NAL_ADAPTER_STRUCTURE* Adapter(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

NAL_FLASH_INFO& Flash(NAL_ADAPTER_HANDLE Handle) {
  return Adapter(Handle)->FlashInfo;
}

constexpr u32 kEraseAttempts = 10;
constexpr u32 kProgramTries = 25;
constexpr u32 kProgressEvery = 1024;
constexpr u32 kPauseEvery = 4096;
constexpr u32 kSerialChunk = 256;
constexpr u32 kStatusPolls = 1000;
constexpr NAL_DEBUG_MASK kErrorMask = 0x880000;

constexpr u16 kVerifyCommandIds[] = {0x012A, 0x2002, 0x31B4, 0x31B8,
                                     0x31B9, 0x31BD, 0x89B4, 0x89BD};
constexpr u16 kByteProgramIds[] = {0x1F03, 0x1F05, 0x1F07, 0x1F13, 0x1F17, 0x1F3D,
                                   0x2027, 0xBFB4, 0xBFD4, 0xBFD5, 0xBFD6, 0xBFD7};
constexpr u16 kPageProgramIds[] = {0x1F35, 0x1FBA, 0x1FDC, 0xBF3D};

template <size_t N>
bool IsIn(const u16 (&Ids)[N], u16 Id) {
  return std::find(std::begin(Ids), std::end(Ids), Id) != std::end(Ids);
}

void Report(NAL_FLASH_PROGRESS_CALLBACK Progress, u64 Done, u64 Total) {
  if (Progress != nullptr && Total != 0) Progress(static_cast<u32>(Done * 100 / Total));
}

u8 ReadByte(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u8 value = 0;
  NalReadFlash8(Handle, Offset, &value);
  return value;
}

void UnlockCycle(NAL_ADAPTER_HANDLE Handle, u8 Command) {
  NalWriteFlash8(Handle, 0x5555, 0xAA);
  NalWriteFlash8(Handle, 0x2AAA, 0x55);
  NalWriteFlash8(Handle, 0x5555, Command);
}

// Toggle polls until ready, at most Tries times (each poll bounded itself).
bool PollToggle(NAL_ADAPTER_HANDLE Handle, u32 Tries, u32 DelayUs) {
  for (u32 i = 0; i < Tries; i++) {
    if (_NalParallelFlashWaitToggle(Handle) == NAL_SUCCESS) return true;
    if (DelayUs != 0) NalDelayMicroseconds(DelayUs);
  }
  return false;
}

// Bit-banged framing on the adapter's flash lines.
void Select(NAL_ADAPTER_STRUCTURE* A) {
  _NalSerialFlashSetChipSelect(A, 0);
}
void Deselect(NAL_ADAPTER_STRUCTURE* A) {
  _NalSerialFlashSetChipSelect(A, 1);
}

bool WaitNotBusy(NAL_ADAPTER_STRUCTURE* A) {
  for (u32 poll = 0; poll < kStatusPolls; poll++) {
    NalDelayMicroseconds(5);
    if ((_NalSerialFlashReadStatusRegister(A) & 0x01) == 0) return true;
  }
  return false;
}

void CallHook(NAL_FLASH_ACCESS_HOOK Hook, NAL_ADAPTER_STRUCTURE* A) {
  if (Hook != nullptr) Hook(A);
}

// The bit-banged progress: the chunk's share of the write plus the offset's
// share of the chip, both cut to a byte as the original tools report it.
void ReportSerial(NAL_FLASH_PROGRESS_CALLBACK Progress, u32 Chunk, u32 Size, u32 Offset, u32 Chip) {
  if (Progress == nullptr) return;
  const u32 part =
      static_cast<u32>((static_cast<u64>(Chunk) * 100 / (static_cast<u64>(Size) + Offset)) % 256);
  Progress((part + static_cast<u32>(static_cast<u64>(Offset) * 100 / Chip)) % 256);
}

NAL_STATUS ChipSizeForBitBang(NAL_ADAPTER_HANDLE Handle, u32* Chip) {
  *Chip = 0;
  const NAL_STATUS status = NalGetFlashChipSize(Handle, Chip);
  if (status != NAL_SUCCESS || *Chip == 0) {
    NalDebugPrint(NAL_DEBUG_FLASH, "Failed to read flash chip size\n");
    return NAL_FLASH_DOES_NOT_EXIST;
  }
  return NAL_SUCCESS;
}

NAL_STATUS BitBangWrite(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32 Offset,
                        NAL_FLASH_PROGRESS_CALLBACK Progress) {
  switch (Flash(Handle).Part.WriteStrategy) {
    case NAL_FLASH_STRATEGY_PAGE_PROGRAM:
      return _NalAtmelSerialFlashWriteImage(Handle, Image, Size, Offset, Progress);
    case NAL_FLASH_STRATEGY_AAI_WORD_PROGRAM:
      return _NalSstSerialFlashWriteImage(Handle, Image, Size, Offset, Progress);
    default:
      return NAL_FLASH_ID_UNKNOWN;
  }
}

// One byte programmed through Write and read back through Read, 25 tries.
template <typename Write, typename Read>
NAL_STATUS ProgramWindowByte(NAL_ADAPTER_HANDLE Handle, u32 FlashOffset, u8 Value, u32 SettleUs,
                             Write write, Read read) {
  for (u32 attempt = 0; attempt < kProgramTries; attempt++) {
    NalFlashWriteEnable(Handle);
    write(FlashOffset, Value);
    NalDelayMicroseconds(SettleUs);
    NalFlashWriteDisable(Handle);
    if (read(FlashOffset) == Value) return NAL_SUCCESS;
    NalDelayMicroseconds(100);
  }
  NalDebugPrint(NAL_DEBUG_FLASH,
                "_NalSerialFlashUsingBarsWriteImage: Flash write failed for offset 0x%x\n",
                FlashOffset);
  return NAL_FLASH_WRITE_FAILED;
}

// Up to ten erase attempts until one succeeds; then the chip settles for
// 100 us. The last failure is logged and returned.
template <typename Erase>
NAL_STATUS EraseWithRetries(Erase erase, const char* Failure) {
  NAL_STATUS status = NAL_SUCCESS;
  for (u32 attempt = 0; attempt < kEraseAttempts; attempt++) {
    status = erase();
    if (status == NAL_SUCCESS) break;
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_FLASH, "%s", Failure);
    return status;
  }
  NalDelayMicroseconds(100);
  return NAL_SUCCESS;
}

}  // namespace

// ---- Whole image ----

NAL_STATUS NalGenericWriteFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                     NAL_FLASH_PROGRESS_CALLBACK Progress) {
  return NalGenericWriteFlashImageEx(Handle, Image, Size, NAL_FLASH_WRITE_NO_MAC_PRESERVE,
                                     Progress);
}

NAL_STATUS NalGenericWriteFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32 Flags,
                                       NAL_FLASH_PROGRESS_CALLBACK Progress) {
  if (!NAL_HANDLE_VALID(Handle)) {
    NalDebugPrint(NAL_DEBUG_FLASH, "ERROR: Invalid adapter handle.\n");
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if ((Flags & NAL_FLASH_WRITE_NO_MAC_PRESERVE) == 0) {
    NalDebugPrint(NAL_DEBUG_FLASH, "MAC address preservation not supported in generic function.\n");
    return NAL_NOT_IMPLEMENTED;
  }
  const NAL_FLASH_INFO& flash = Flash(Handle);
  u32 limit = 0;
  NalGetFlashSize(Handle, &limit);
  if (flash.Identified) limit = flash.FlashChipSize;
  if (Image == nullptr || Size > limit) {
    NalDebugPrint(NAL_DEBUG_FLASH, "ERROR: Bad flash image.\n");
    return NAL_FLASH_BAD_IMAGE;
  }
  if ((Flags & NAL_FLASH_WRITE_ALREADY_ERASED) == 0) {
    const NAL_STATUS erase = EraseWithRetries(
        [&] { return _NalSerialFlashEraseForImage(Handle, Size); }, "ERROR: Flash erase failed\n");
    if (erase != NAL_SUCCESS) return erase;
  }
  ReadByte(Handle, 0);
  NalFlashWriteEnable(Handle);
  const u16 id = flash.FlashId;
  NAL_STATUS status;
  if (IsIn(kVerifyCommandIds, id)) {
    status = _NalParallelFlashWriteImageWithVerifyCommand(Handle, Image, Size, Progress);
  } else if (IsIn(kByteProgramIds, id)) {
    status = _NalParallelFlashWriteImageByByte(Handle, Image, Size, Progress);
  } else if (IsIn(kPageProgramIds, id)) {
    status = _NalParallelFlashWriteImageByPage(Handle, Image, Size, Progress);
  } else {
    status = _NalSerialFlashWriteImage(Handle, Image, Size, 0, Progress);
  }
  NalFlashWriteDisable(Handle);
  return status;
}

// ---- Parallel chips ----

NAL_STATUS _NalParallelFlashWaitToggle(NAL_ADAPTER_HANDLE Handle) {
  constexpr u32 kPolls = 1000;
  for (u32 i = 0; i < kPolls; i++) {
    const u8 first = ReadByte(Handle, 0);
    const u8 second = ReadByte(Handle, 0);
    if (((first ^ second) & 0x40) == 0) return NAL_SUCCESS;
    NalDelayMicroseconds(10);
  }
  return NAL_FLASH_WRITE_FAILED;
}

NAL_STATUS _NalParallelFlashWriteImageByByte(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                             NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NAL_STATUS status = NAL_SUCCESS;
  for (u32 i = 0; i < Size && status == NAL_SUCCESS; i++) {
    if (i % kProgressEvery == 0) Report(Progress, i, Size);
    if (Image[i] == 0xFF) continue;
    UnlockCycle(Handle, 0xA0);
    NalWriteFlash8(Handle, i, Image[i]);
    NalDelayMicroseconds(50);
    PollToggle(Handle, 200, 50);
    status = NAL_FLASH_WRITE_FAILED;
    for (u32 read = 0; read < kProgramTries; read++) {
      if (ReadByte(Handle, i) == Image[i]) {
        status = NAL_SUCCESS;
        break;
      }
      NalDelayMicroseconds(50);
    }
  }
  if (status == NAL_SUCCESS && Progress != nullptr) Progress(100);
  ReadByte(Handle, 0);
  return status;
}

NAL_STATUS _NalParallelFlashWriteImageWithVerifyCommand(NAL_ADAPTER_HANDLE Handle, u8* Image,
                                                        u32 Size,
                                                        NAL_FLASH_PROGRESS_CALLBACK Progress) {
  for (u32 i = 0; i < Size; i++) {
    if (i % kProgressEvery == 0) Report(Progress, i, Size);
    bool written = false;
    for (u32 attempt = 0; attempt < kProgramTries && !written; attempt++) {
      NalWriteFlash8(Handle, 0, 0x40);
      NalWriteFlash8(Handle, i, Image[i]);
      NalDelayMicroseconds(20);
      NalWriteFlash8(Handle, 0, 0xC0);
      NalDelayMicroseconds(10);
      written = ReadByte(Handle, i) == Image[i];
    }
    if (!written) return NAL_FLASH_WRITE_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalParallelFlashWriteImageByPage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                             NAL_FLASH_PROGRESS_CALLBACK Progress) {
  const u16 id = Flash(Handle).FlashId;
  const u32 page = id == 0x1FBA ? 256 : id == 0x1FDC ? 64 : 128;
  for (u32 start = 0; start < Size; start += page) {
    if (start % kProgressEvery == 0) Report(Progress, start, Size);
    const u32 end = std::min(start + page, Size);
    UnlockCycle(Handle, 0xA0);
    NalDelayMicroseconds(10);
    for (u32 i = start; i < end; i++) NalWriteFlash8(Handle, i, Image[i]);
    NalDelayMicroseconds(50);
    PollToggle(Handle, 100, 0);
    bool verified = false;
    for (u32 pass = 0; pass < 10 && !verified; pass++) {
      verified = true;
      for (u32 i = start; i < end && verified; i++) verified = ReadByte(Handle, i) == Image[i];
    }
    if (!verified) return NAL_FLASH_WRITE_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalParallelFlashEraseImage(NAL_ADAPTER_HANDLE Handle) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  u32 window = 0;
  NalGetFlashSize(Handle, &window);
  bool blank = true;
  for (u32 i = 0; i < window && blank; i++) blank = ReadByte(Handle, i) == 0xFF;
  if (blank) return NAL_SUCCESS;

  NAL_STATUS status = NAL_SUCCESS;
  NalFlashWriteEnable(Handle);
  if (IsIn(kVerifyCommandIds, Flash(Handle).FlashId)) {
    for (u32 attempt = 0; attempt < kEraseAttempts; attempt++) {
      NalWriteFlash8(Handle, 0, 0x20);
      NalWriteFlash8(Handle, 0, 0x20);
      NalDelayMilliseconds(20);
      status = NAL_SUCCESS;
      for (u32 i = 0; i < window && status == NAL_SUCCESS; i++) {
        NalWriteFlash8(Handle, i, 0xA0);
        NalDelayMicroseconds(10);
        if (ReadByte(Handle, i) < 0xFF) status = NAL_IO_FAILURE;
      }
      if (status == NAL_SUCCESS) break;
    }
  } else {
    UnlockCycle(Handle, 0x80);
    UnlockCycle(Handle, 0x10);
    if (!PollToggle(Handle, 100000, 50)) {
      NalDebugPrint(NAL_DEBUG_FLASH, "Flash polling didnt work. Checking flash manually\n");
      for (u32 i = 0; i < window; i++) {
        const u8 value = ReadByte(Handle, i);
        if (value < 0xFF) {
          NalDebugPrint(NAL_DEBUG_FLASH, "Byte %d did not erase. Contains: %02x\n", i, value);
          status = NAL_FLASH_WRITE_FAILED;
          break;
        }
      }
    }
  }
  NalFlashWriteDisable(Handle);
  return status;
}

NAL_STATUS _NalParallelFlashEraseRegion(NAL_ADAPTER_HANDLE, u32, u32) {
  return NAL_TIMEOUT_ERROR;
}

// ---- Serial chips ----

NAL_STATUS _NalSerialFlashWriteImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32 Offset,
                                     NAL_FLASH_PROGRESS_CALLBACK Progress) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  if (!Flash(Handle).Identified) return NAL_FLASH_ID_UNKNOWN;
  u32 window = 0;
  NalGetFlashSize(Handle, &window);
  NAL_STATUS status =
      _NalSerialFlashUsingBarsWriteImageWithSemaphore(Handle, Image, Size, Offset, Progress);
  if (status == NAL_NOT_IMPLEMENTED) {
    status = _NalSerialFlashUsingBarsWriteImage(Handle, Image, Size, Offset, Progress);
  }
  if (status != NAL_SUCCESS) {
    status = BitBangWrite(Handle, Image, Size, Offset, Progress);
  } else if (static_cast<u64>(Offset) + Size > window) {
    // The part beyond the window, at its own flash offset.
    const u32 skip = Offset < window ? window - Offset : 0;
    status = BitBangWrite(Handle, Image + skip, Size - skip, Offset + skip, Progress);
  }
  if (status == NAL_SUCCESS && Progress != nullptr) Progress(100);
  return status;
}

NAL_STATUS _NalSerialFlashUsingBarsWriteImageWithSemaphore(NAL_ADAPTER_HANDLE Handle, u8* Image,
                                                           u32 Size, u32 Offset,
                                                           NAL_FLASH_PROGRESS_CALLBACK Progress) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  const NAL_FLASH_INFO& flash = Flash(Handle);
  if (flash.VirtualAddress == 0) {
    NalDebugPrint(NAL_DEBUG_FLASH, "Flash not mapped!");
    return NAL_INVALID_PARAMETER;
  }
  u32 window = 0;
  NAL_STATUS status = NalGetFlashSize(Handle, &window);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_FLASH, "NalGetFlashSize failed");
    return status;
  }
  const u32 count = Offset < window ? std::min(Size, window - Offset) : 0;
  status = NalAcquireFlashOwnership(Handle, TRUE);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_FLASH, "NalAcquireFlashOwnership failed");
    return status;
  }
  const uintptr_t base = flash.VirtualAddress;
  auto write = [base](u32 at, u8 value) { NalWriteRegister8(static_cast<u32>(base + at), value); };
  auto read = [base](u32 at) { return NalReadRegister8(static_cast<u32>(base + at)); };
  for (u32 i = 0; i < count && status == NAL_SUCCESS; i++) {
    if (i % kProgressEvery == 0) Report(Progress, i, Size);
    if (i != 0 && i % kPauseEvery == 0) {
      NalReleaseFlashOwnership(Handle);
      NalDelayMilliseconds(5);
      status = NalAcquireFlashOwnership(Handle, TRUE);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kErrorMask, "Lost flash access!\n");
        break;
      }
    }
    status = ProgramWindowByte(Handle, Offset + i, Image[i], 20, write, read);
  }
  if (status != NAL_TIMEOUT_ERROR) NalReleaseFlashOwnership(Handle);
  return status;
}

NAL_STATUS _NalSerialFlashUsingBarsWriteImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                              u32 Offset, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  u32 window = 0;
  NAL_STATUS status = NalGetFlashSize(Handle, &window);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_FLASH, "NalGetFlashSize failed");
    return status;
  }
  const u32 count = Offset < window ? std::min(Size, window - Offset) : 0;
  auto write = [Handle](u32 at, u8 value) { NalWriteFlash8(Handle, at, value); };
  auto read = [Handle](u32 at) { return ReadByte(Handle, at); };
  for (u32 i = 0; i < count && status == NAL_SUCCESS; i++) {
    if (i % kProgressEvery == 0) Report(Progress, i, Size);
    status = ProgramWindowByte(Handle, Offset + i, Image[i], 15, write, read);
  }
  return status;
}

NAL_STATUS _NalAtmelSerialFlashWriteImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                          u32 Offset, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  u32 chip = 0;
  NAL_STATUS status = ChipSizeForBitBang(Handle, &chip);
  if (status != NAL_SUCCESS) return status;
  NAL_ADAPTER_STRUCTURE* a = Adapter(Handle);
  CallHook(a->FlashInfo.BeforeAccess, a);
  for (u32 p = 0; p < Size; p += kSerialChunk) {
    if (p % kProgressEvery == 0) ReportSerial(Progress, p, Size, Offset, chip);
    _NalSerialFlashWriteEnable(a);
    Select(a);
    _NalSerialFlashShiftOutByte(a, 0x02);
    _NalSerialFlashShiftOutAddress(a, Offset + p);
    for (u32 i = p; i < std::min(p + kSerialChunk, Size); i++)
      _NalSerialFlashShiftOutByte(a, Image[i]);
    Deselect(a);
    if (!WaitNotBusy(a)) {
      NalDebugPrint(NAL_DEBUG_FLASH,
                    "_NalAtmelSerialFlashWriteImage: Flash write failed for offset 0x%x\n", p);
      status = NAL_FLASH_WRITE_FAILED;
      break;
    }
  }
  CallHook(a->FlashInfo.AfterAccess, a);
  return status;
}

NAL_STATUS _NalSstSerialFlashWriteImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32 Offset,
                                        NAL_FLASH_PROGRESS_CALLBACK Progress) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  u32 chip = 0;
  NAL_STATUS status = ChipSizeForBitBang(Handle, &chip);
  if (status != NAL_SUCCESS) return status;
  NAL_ADAPTER_STRUCTURE* a = Adapter(Handle);
  const u8 opcode = a->FlashInfo.Part.ProgramOpcode;
  auto byte_at = [&](u32 i) -> u8 { return i < Size ? Image[i] : 0xFF; };
  CallHook(a->FlashInfo.BeforeAccess, a);
  for (u32 p = 0; p < Size; p += kSerialChunk) {
    if (p % kProgressEvery == 0) ReportSerial(Progress, p, Size, Offset, chip);
    _NalSerialFlashWriteEnable(a);
    Select(a);
    _NalSerialFlashShiftOutByte(a, opcode);
    _NalSerialFlashShiftOutAddress(a, Offset + p);
    _NalSerialFlashShiftOutByte(a, byte_at(p));
    _NalSerialFlashShiftOutByte(a, byte_at(p + 1));
    Deselect(a);
    NalDelayMicroseconds(21);
    for (u32 pair = p + 2; pair < p + kSerialChunk && pair < Size; pair += 2) {
      Select(a);
      _NalSerialFlashShiftOutByte(a, opcode);
      _NalSerialFlashShiftOutByte(a, byte_at(pair));
      _NalSerialFlashShiftOutByte(a, byte_at(pair + 1));
      Deselect(a);
      NalDelayMicroseconds(21);
    }
    _NalSerialFlashWriteDisable(a);
    if (!WaitNotBusy(a)) {
      NalDebugPrint(NAL_DEBUG_FLASH,
                    "_NalSstSerialFlashWriteImage: Flash write failed for offset 0x%x\n",
                    Offset + p);
      status = NAL_FLASH_WRITE_FAILED;
      break;
    }
  }
  CallHook(a->FlashInfo.AfterAccess, a);
  return status;
}

// ---- Region ----

NAL_STATUS NalGenericWriteFlashRegion(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32 Offset,
                                      u32 Flags, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  const NAL_FLASH_INFO& flash = Flash(Handle);
  if (!flash.Identified) return NAL_NOT_IMPLEMENTED;
  const u32 chip = flash.FlashChipSize;
  if (Offset > chip) {
    NalDebugPrint(NAL_DEBUG_FLASH, "Incorrect Region Offset 0x%X\n", Offset);
    return NAL_FLASH_BAD_INDEX;
  }
  if (Image == nullptr || Size > chip - Offset) return NAL_FLASH_BAD_IMAGE;
  const u32 sector =
      flash.Part.SmallSectorSize != 0 ? flash.Part.SmallSectorSize : flash.Part.LargeBlockSize;
  if (sector == 0) {
    if (Offset != 0) {
      NalDebugPrint(NAL_DEBUG_FLASH,
                    "Flash sector erase not supported on this hardware.  Unable to program flash "
                    "at region offset 0x%X\n",
                    Offset);
      return NAL_FLASH_BAD_INDEX;
    }
  } else if (Offset % sector != 0) {
    NalDebugPrint(NAL_DEBUG_FLASH,
                  "Flash region offset does not align to Flash sector size.  Sector size = 0x%X "
                  "and requested Region Offset = 0x%X\n",
                  sector, Offset);
    return NAL_FLASH_BAD_INDEX;
  }
  if ((Flags & NAL_FLASH_WRITE_ALREADY_ERASED) == 0) {
    const NAL_STATUS erase = EraseWithRetries(
        [&] { return NalEraseFlashRegion(Handle, Offset, Size); }, "Flash erase error\n");
    if (erase != NAL_SUCCESS) return erase;
  }
  ReadByte(Handle, 0);
  NalFlashWriteEnable(Handle);
  const NAL_STATUS status = _NalSerialFlashWriteImage(Handle, Image, Size, Offset, Progress);
  NalFlashWriteDisable(Handle);
  return status;
}

// ---- Shared image, module by module ----

NAL_STATUS NalGenericWriteSharedFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                           NAL_FLASH_PROGRESS_CALLBACK Progress) {
  return NalGenericWriteSharedFlashImageEx(Handle, Image, Size, 0, Progress);
}

NAL_STATUS NalGenericWriteSharedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                             u32 Flags, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  constexpr u32 kMinimumSize = 0x100000;
  constexpr NAL_FLASH_MODULES kLastModule = 26;
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering NalGenericWriteSharedFlashImageEx. \n");
  const BOOLEAN preserve = (Flags & NAL_FLASH_WRITE_NO_MAC_PRESERVE) != 0;
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_EEPROM_INFO* eeprom = NalGetEepromInfoPointer(Handle);
  if (eeprom == nullptr || eeprom->Type != 2) return NAL_NOT_IMPLEMENTED;
  u32 window = 0;
  NalGetFlashSize(Handle, &window);
  if (Size < kMinimumSize || Size > window) return NAL_FLASH_BAD_IMAGE;

  const u32 words = Size / 2;
  u16* image_words = static_cast<u16*>(NalAllocateMemory(words * 2, __FILE__, __LINE__));
  if (image_words == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  for (u32 i = 0; i < words; i++)
    image_words[i] = static_cast<u16>(Image[2 * i] | Image[2 * i + 1] << 8);
  NAL_STATUS status = NalUpdateEepromImageChecksum(Handle, image_words, words);
  if (status != NAL_SUCCESS) {
    NalFreeMemory(image_words, __FILE__, __LINE__);
    return status;
  }
  for (u32 i = 0; i < words; i++) {
    Image[2 * i] = static_cast<u8>(image_words[i]);
    Image[2 * i + 1] = static_cast<u8>(image_words[i] >> 8);
  }

  NAL_FLASH_MODULES modules[kLastModule + 1];
  u32 count = 0;
  for (NAL_FLASH_MODULES m = 0; m <= kLastModule; m++) {
    if (NalIsFlashModuleSupported(Handle, m) == 1) modules[count++] = m;
  }
  u16* shadow_words = nullptr;
  for (u32 k = 0; k < count; k++) {
    Report(Progress, k, count);
    const NAL_FLASH_MODULES module = modules[k];
    u8* start = nullptr;
    u32 length = 0;
    if (NalGetModuleFromComboImage(Handle, module, Image, Size, &start, &length) != NAL_SUCCESS) {
      status = NAL_FLASH_BAD_IMAGE;
      break;
    }
    if (module == NAL_FLASH_MODULE_SHADOW_RAM) {
      shadow_words = static_cast<u16*>(NalAllocateMemory(length + 1, __FILE__, __LINE__));
      if (shadow_words == nullptr) {
        status = NAL_RESOURCE_ALLOCATION_FAILED;
        break;
      }
      for (u32 i = 0; i + 1 < length + 1; i += 2) {
        shadow_words[i / 2] = static_cast<u16>(start[i] | (i + 1 < length ? start[i + 1] << 8 : 0));
      }
      // The writer takes the module's length in words: a byte count would
      // make it read past the module.
      if (NalWriteSharedShadowRamImage(Handle, shadow_words, (length + 1) / 2, preserve, TRUE,
                                       nullptr) != NAL_SUCCESS) {
        status = NAL_EEPROM_WRITE_FAILED;
        break;
      }
    } else if (module == NAL_FLASH_MODULE_OPTION_ROM && (Flags & NAL_FLASH_WRITE_SKIP_OPTION_ROM)) {
      continue;
    } else {
      status = NalUpdateFlashModule(Handle, module, start, length);
      if (status != NAL_SUCCESS) break;
    }
  }
  if (Progress != nullptr) Progress(100);
  NalFreeMemory(shadow_words, __FILE__, __LINE__);
  NalFreeMemory(image_words, __FILE__, __LINE__);
  return status;
}

// ---- NVM verify, module by module ----

NAL_STATUS NalGenericVerifyNvm(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32* FailModule,
                               u32* FailOffset, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  constexpr NAL_FLASH_MODULES kLastModule = 26;
  constexpr NAL_FLASH_MODULES kNotVerified = 21;
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr || FailModule == nullptr || FailOffset == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  NAL_FLASH_MODULES modules[kLastModule + 1];
  u32 count = 0;
  for (NAL_FLASH_MODULES m = 1; m <= kLastModule; m++) {
    if (m != kNotVerified && NalIsFlashModuleSupported(Handle, m) == 1) modules[count++] = m;
  }
  NAL_STATUS status = NAL_SUCCESS;
  for (u32 k = 0; k < count; k++) {
    const NAL_FLASH_MODULES module = modules[k];
    u32 module_size = 0;
    status = NalGetFlashModuleSize(Handle, module, &module_size);
    if (status != NAL_SUCCESS) return status;
    status = _NalGenericVerifyNvmModule(Handle, Image, Size, module, FailOffset, nullptr);
    Report(Progress, k + 1, count);
    if (status == NAL_FLASH_REGION_EMPTY) {
      NalDebugPrint(NAL_DEBUG_FLASH, "%s: Warning 0x%X - Empty module %d pointer\n",
                    "NalGenericVerifyNvm", status, module);
    } else if (status != NAL_SUCCESS) {
      *FailModule = module;
      NalDebugPrint(NAL_DEBUG_FLASH, "%s: Error 0x%X - module %d verification failed\n",
                    "NalGenericVerifyNvm", status, module);
      break;
    }
  }
  return status;
}
