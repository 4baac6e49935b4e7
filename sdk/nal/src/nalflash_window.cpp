// Flash reads and writes through the adapter's flash window, with bounds
// checks; the variants holding the flash ownership; ranged and whole-image
// reads that bit-bang what the window does not cover; the accessors through
// the OS's network base driver; the pause of a long loop's flash ownership;
// and the compare of the flash with an image.
#include <algorithm>

#include "device_ops_i.h"
#include "nalapi.h"
#include "naldebug.h"
#include "nalflashserial.h"
#include "nalos.h"
#include "nalprivate.h"

namespace {

NAL_FLASH_INFO& Flash(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->FlashInfo;
}

// The long loops give the flash up for this long every this many units, so
// that firmware can reach it.
constexpr u32 kPauseEvery = NAL_FLASH_PAUSE_EVERY;
constexpr u32 kPauseMs = 5;
constexpr u32 kProgressEvery = 1000;
constexpr NAL_DEBUG_MASK kLostAccessMask = 0x880000;

// Common checks of a windowed access of Width bytes (a read names where its
// value goes): 0 or the refusal.
NAL_STATUS CheckWindowAccess(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Width,
                             bool MissingValue = false) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  u32 size = 0;
  NalGetFlashSize(Handle, &size);
  if (MissingValue || Flash(Handle).VirtualAddress == 0) return NAL_INVALID_PARAMETER;
  // Signed: a flash smaller than the access refuses every offset.
  if (static_cast<s64>(Offset) > static_cast<s64>(size) - static_cast<s64>(Width)) {
    return NAL_INVALID_PARAMETER;
  }
  return NAL_SUCCESS;
}

u32 WindowAddress(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  return static_cast<u32>(Flash(Handle).VirtualAddress + Offset);
}

NAL_STATUS PauseOwnership(NAL_ADAPTER_HANDLE Handle, bool TolerateNotImplemented) {
  NalReleaseFlashOwnership(Handle);
  NalDelayMilliseconds(kPauseMs);
  const NAL_STATUS status = NalAcquireFlashOwnership(Handle, FALSE);
  if (status == NAL_SUCCESS || (TolerateNotImplemented && status == NAL_NOT_IMPLEMENTED)) {
    return NAL_SUCCESS;
  }
  NalDebugPrint(kLostAccessMask, "Lost flash access!\n");
  return status;
}

// Takes the ownership of the kind unless it is held; *Taken tells whether
// this call took it.
NAL_STATUS TakeUnlessHeld(NAL_ADAPTER_HANDLE Handle, BOOLEAN Write, bool* Taken) {
  const NAL_FLASH_INFO& flash = Flash(Handle);
  *Taken = false;
  if (Write ? flash.WriteOwnership : flash.ReadOwnership) return NAL_SUCCESS;
  const NAL_STATUS status = NalAcquireFlashOwnership(Handle, Write);
  *Taken = status == NAL_SUCCESS;
  return status;
}

template <typename Access>
NAL_STATUS WithOwnership(NAL_ADAPTER_HANDLE Handle, BOOLEAN Write, Access access) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  bool taken = false;
  const NAL_STATUS take = TakeUnlessHeld(Handle, Write, &taken);
  if (take != NAL_SUCCESS) return take;
  const NAL_STATUS status = access();
  if (taken) NalReleaseFlashOwnership(Handle);
  return status;
}

// The base driver's answer, repeated while the flash is busy (10 s at most).
template <typename Call>
NAL_STATUS RetryWhileBusy(Call call) {
  constexpr u32 kRetryMs = 10;
  constexpr u32 kLimitMs = 10000;
  NAL_STATUS status = call();
  for (u32 waited = 0; status == NAL_FLASH_BUSY && waited + kRetryMs < kLimitMs;
       waited += kRetryMs) {
    NalDelayMilliseconds(kRetryMs);
    status = call();
  }
  return status;
}

constexpr u32 kBaseDriverRegion = 9;

NAL_STATUS CheckBaseDriverAccess(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Width, u32* Address) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  u32 size = 0;
  const NAL_STATUS status = NalGetFlashSize(Handle, &size);
  if (status != NAL_SUCCESS) return status;
  if (size < Width || Offset > size - Width) return NAL_INVALID_PARAMETER;
  if ((Width == 2 && Offset % 4 == 3) || (Width == 4 && Offset % 4 != 0)) {
    return NAL_FLASH_BAD_INDEX;
  }
  u32 base = 0;
  if (NalGetBaseDriverFlashOffset(Handle, &base) != NAL_SUCCESS) base = 0;
  *Address = base + Offset;
  return NAL_SUCCESS;
}

template <typename T>
NAL_STATUS BaseDriverRead(NAL_ADAPTER_HANDLE Handle, u32 Offset, T* Value) {
  u32 address = 0;
  const NAL_STATUS status = CheckBaseDriverAccess(Handle, Offset, sizeof(T), &address);
  if (status != NAL_SUCCESS) return status;
  return _NalBaseDriverReadFlashEx(Handle, kBaseDriverRegion, 0, address,
                                   reinterpret_cast<u8*>(Value), sizeof(T));
}

template <typename T>
NAL_STATUS BaseDriverWrite(NAL_ADAPTER_HANDLE Handle, u32 Offset, T Value) {
  u32 address = 0;
  const NAL_STATUS status = CheckBaseDriverAccess(Handle, Offset, sizeof(T), &address);
  if (status != NAL_SUCCESS) return status;
  return _NalBaseDriverWriteFlash(Handle, kBaseDriverRegion, 0, 0, address,
                                  reinterpret_cast<u8*>(&Value), sizeof(T));
}

}  // namespace

NAL_STATUS _NalPauseFlashOwnership(NAL_ADAPTER_HANDLE Handle, BOOLEAN TolerateNotImplemented) {
  return PauseOwnership(Handle, TolerateNotImplemented == TRUE);
}

// ---- Windowed access ----

NAL_STATUS _NalMemMappedReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  const NAL_STATUS status = CheckWindowAccess(Handle, Offset, 1, Value == nullptr);
  if (status != NAL_SUCCESS) return status;
  *Value = NalReadRegister8(WindowAddress(Handle, Offset));
  return NAL_SUCCESS;
}

NAL_STATUS _NalMemMappedReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  const NAL_STATUS status = CheckWindowAccess(Handle, Offset, 2, Value == nullptr);
  if (status != NAL_SUCCESS) return status;
  if (Offset % 4 == 3) return NAL_FLASH_BAD_INDEX;  // would cross a dword
  *Value = NalReadRegister16(WindowAddress(Handle, Offset));
  return NAL_SUCCESS;
}

NAL_STATUS _NalMemMappedReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  const NAL_STATUS status = CheckWindowAccess(Handle, Offset, 4, Value == nullptr);
  if (status != NAL_SUCCESS) return status;
  if (Offset % 4 != 0) return NAL_FLASH_BAD_INDEX;
  *Value = NalReadRegister32(WindowAddress(Handle, Offset));
  return NAL_SUCCESS;
}

NAL_STATUS _NalMemMappedWriteFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  const NAL_STATUS status = CheckWindowAccess(Handle, Offset, 1);
  if (status != NAL_SUCCESS) return status;
  NalDelayMicroseconds(2);
  NalWriteRegister8(WindowAddress(Handle, Offset), Value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalMemMappedWriteFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  const NAL_STATUS status = CheckWindowAccess(Handle, Offset, 2);
  if (status != NAL_SUCCESS) return status;
  NalDelayMicroseconds(2);
  NalWriteRegister16(WindowAddress(Handle, Offset), Value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalMemMappedWriteFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  const NAL_STATUS status = CheckWindowAccess(Handle, Offset, 4);
  if (status != NAL_SUCCESS) return status;
  NalDelayMicroseconds(2);
  NalWriteRegister32(WindowAddress(Handle, Offset), Value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalMemMappedReadFlash8WithSemaphore(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  return WithOwnership(Handle, FALSE,
                       [&] { return _NalMemMappedReadFlash8(Handle, Offset, Value); });
}

NAL_STATUS _NalMemMappedReadFlash16WithSemaphore(NAL_ADAPTER_HANDLE Handle, u32 Offset,
                                                 u16* Value) {
  return WithOwnership(Handle, FALSE,
                       [&] { return _NalMemMappedReadFlash16(Handle, Offset, Value); });
}

NAL_STATUS _NalMemMappedReadFlash32WithSemaphore(NAL_ADAPTER_HANDLE Handle, u32 Offset,
                                                 u32* Value) {
  return WithOwnership(Handle, FALSE,
                       [&] { return _NalMemMappedReadFlash32(Handle, Offset, Value); });
}

NAL_STATUS _NalMemMappedWriteFlash8WithSemaphore(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  return WithOwnership(Handle, TRUE,
                       [&] { return _NalMemMappedWriteFlash8(Handle, Offset, Value); });
}

NAL_STATUS _NalMemMappedWriteFlash16WithSemaphore(NAL_ADAPTER_HANDLE Handle, u32 Offset,
                                                  u16 Value) {
  return WithOwnership(Handle, TRUE,
                       [&] { return _NalMemMappedWriteFlash16(Handle, Offset, Value); });
}

NAL_STATUS _NalMemMappedWriteFlash32WithSemaphore(NAL_ADAPTER_HANDLE Handle, u32 Offset,
                                                  u32 Value) {
  return WithOwnership(Handle, TRUE,
                       [&] { return _NalMemMappedWriteFlash32(Handle, Offset, Value); });
}

// ---- Ranged and whole-image reads ----

NAL_STATUS NalMemReadFlashData(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size, u8* Buffer,
                               NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(NAL_DEBUG_FLASH, "Entering NalMemReadFlashData\n");
  if (!NAL_HANDLE_VALID(Handle)) {
    NalDebugPrint(NAL_DEBUG_FLASH, "Invalid adapter handle!");
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const NAL_FLASH_INFO& flash = Flash(Handle);
  const u64 range_end = static_cast<u64>(Offset) + Size;
  if (Buffer == nullptr || range_end > flash.FlashChipSize) {
    NalDebugPrint(NAL_DEBUG_FLASH, "Trying to read beyond flash size!");
    return NAL_INVALID_PARAMETER;
  }
  if (Size == 0) return NAL_SUCCESS;
  u32 window = 0;
  NAL_STATUS status = NalGetFlashSize(Handle, &window);
  if (status != NAL_SUCCESS) return status;
  if (flash.VirtualAddress == 0) {
    NalDebugPrint(NAL_DEBUG_FLASH, "Flash not mapped! Using bit-banging.");
    return _NalSerialFlashReadBlock(Handle, Size, Buffer, Offset, Progress,
                                    static_cast<u32>(static_cast<u64>(Offset) * 100 / Size));
  }

  // The window part: [Offset, min(end, window)).
  const u32 in_window =
      window > Offset ? static_cast<u32>(std::min<u64>(range_end, window) - Offset) : 0;
  if (in_window != 0) {
    status = NalAcquireFlashOwnership(Handle, FALSE);
    if (status != NAL_SUCCESS) return status;
    for (u32 i = 0; i < in_window; i++) {
      if (i != 0 && i % kPauseEvery == 0) {
        if (Progress != nullptr) Progress(static_cast<u32>(static_cast<u64>(i) * 100 / Size));
        status = PauseOwnership(Handle, false);
        if (status != NAL_SUCCESS) break;
      }
      status = _NalMemMappedReadFlash8(Handle, Offset + i, &Buffer[i]);
      if (status != NAL_SUCCESS) break;
    }
    NalReleaseFlashOwnership(Handle);
    if (status != NAL_SUCCESS) return status;
  }
  // The rest, bit-banged into its place.
  if (in_window < Size) {
    status = _NalSerialFlashReadBlock(Handle, Size - in_window, Buffer + in_window,
                                      Offset + in_window, Progress,
                                      static_cast<u32>(static_cast<u64>(in_window) * 100 / Size));
  }
  return status;
}

NAL_STATUS NalMemReadFlashImageWithSemaphore(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size,
                                             NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(NAL_DEBUG_FLASH, "Entering NalMemReadFlashImageWithSemaphore\n");
  if (!NAL_HANDLE_VALID(Handle) || Flash(Handle).VirtualAddress == 0 || Size == nullptr) {
    NalDebugPrint(NAL_DEBUG_FLASH, "Flash not mapped!");
    return NAL_INVALID_PARAMETER;
  }
  u32 window = 0;
  NalGetFlashSize(Handle, &window);
  if (Buffer == nullptr || *Size < window) {
    *Size = window;
    return NAL_NOT_ENOUGH_SPACE;
  }
  const u32 chip = Flash(Handle).FlashChipSize;
  if (*Size > chip) {
    *Size = chip;
    return NAL_INVALID_PARAMETER;
  }
  return NalMemReadFlashData(Handle, 0, *Size, Buffer, Progress);
}

// ---- Through the network base driver ----

NAL_STATUS _NalBaseDriverReadRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  return RetryWhileBusy([&] {
    return _NalBaseDriverReadFlashEx(Handle, kBaseDriverRegion, 0, Offset,
                                     reinterpret_cast<u8*>(Value), 4);
  });
}

NAL_STATUS _NalBaseDriverWriteRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  return RetryWhileBusy([&] {
    return _NalBaseDriverWriteFlash(Handle, kBaseDriverRegion, 0, 0, Offset,
                                    reinterpret_cast<u8*>(&Value), 4);
  });
}

NAL_STATUS _NalBaseDriverReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  return BaseDriverRead(Handle, Offset, Value);
}
NAL_STATUS _NalBaseDriverReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  return BaseDriverRead(Handle, Offset, Value);
}
NAL_STATUS _NalBaseDriverReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  return BaseDriverRead(Handle, Offset, Value);
}
NAL_STATUS _NalBaseDriverWriteFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  return BaseDriverWrite(Handle, Offset, Value);
}
NAL_STATUS _NalBaseDriverWriteFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  return BaseDriverWrite(Handle, Offset, Value);
}
NAL_STATUS _NalBaseDriverWriteFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  return BaseDriverWrite(Handle, Offset, Value);
}

// ---- Verify ----

NAL_STATUS NalGenericVerifyFlash(NAL_ADAPTER_HANDLE Handle, u32 /*Unused*/, u8* Image, u32 Size,
                                 u32* FailOffset, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr || FailOffset == nullptr) return NAL_INVALID_PARAMETER;
  u32 window = 0;
  u32 chip = 0;
  NAL_STATUS status = NalGetFlashSize(Handle, &window);
  if (status != NAL_SUCCESS) return status;
  status = NalGetFlashChipSize(Handle, &chip);
  if (status != NAL_SUCCESS) return status;
  if (window != Size) {
    NalDebugPrint(kLostAccessMask, "There is a mismatch between flash and file sizes\n");
    return NAL_INVALID_PARAMETER;
  }
  status = NalAcquireFlashOwnership(Handle, FALSE);
  if (status != NAL_SUCCESS && status != NAL_NOT_IMPLEMENTED) return status;
  status = NAL_SUCCESS;
  for (u32 i = 0; i < Size; i++) {
    if (i != 0 && i % kPauseEvery == 0) {
      status = PauseOwnership(Handle, true);
      if (status != NAL_SUCCESS) break;
    }
    if (Progress != nullptr && i % kProgressEvery == 0) {
      Progress(static_cast<u32>(static_cast<u64>(i) * 100 / Size));
    }
    u8 byte = 0;
    if (NalReadFlash8(Handle, i, &byte) != NAL_SUCCESS) {
      *FailOffset = i;
      status = NAL_FLASH_READ_FAILED;
      break;
    }
    if (byte != Image[i]) {
      *FailOffset = i;
      status = NAL_FLASH_BAD_IMAGE;
      break;
    }
  }
  NalReleaseFlashOwnership(Handle);
  return status;
}
