// The public flash and outside-PHY NVM operations written by hand: the byte
// fallback of the wide flash reads, the checks of the large uniform-sector
// part, the flash ownership bookkeeping, and the detection cache, ownership
// flag and range checks of the outside-PHY flash and EEPROM.
#include "device_ops_i.h"
#include "nalapi.h"
#include "naldebug.h"

namespace {

NAL_ADAPTER_STRUCTURE* Adapter(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

// Assembles Width bytes read one at a time, little-endian. The value is
// stored only when every byte was read; the status is the last byte's.
NAL_STATUS ReadFlashBytes(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Width, u32* Value) {
  u32 assembled = 0;
  NAL_STATUS status = NAL_SUCCESS;
  for (u32 i = 0; i < Width; i++) {
    u8 byte = 0;
    status = NalReadFlash8(Handle, Offset + i, &byte);
    if (status != NAL_SUCCESS) return status;
    assembled |= static_cast<u32>(byte) << (8 * i);
  }
  *Value = assembled;
  return status;
}

// 0 unless the adapter's part is the large uniform-sector one: then
// Refusal. A failing flash query is returned as is.
NAL_STATUS CheckLargeUniformPart(NAL_ADAPTER_HANDLE Handle, NAL_STATUS Refusal) {
  NAL_FLASH_INFO info = {};
  const NAL_STATUS status = NalGetFlashInfo(Handle, &info);
  if (status != NAL_SUCCESS) return status;
  return info.FlashId == NAL_FLASH_ID_LARGE_UNIFORM ? Refusal : NAL_SUCCESS;
}

constexpr NAL_DEBUG_MASK kRangeMask = 0x80180;
constexpr NAL_DEBUG_MASK kOwnershipWarningMask = NAL_DEBUG_FLASH;

}  // namespace

// ---- Flash access ----

NAL_STATUS NalReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  const auto Slot = NalSlots(Handle).ReadFlash16;
  if (Slot == nullptr) return NAL_NOT_IMPLEMENTED;
  NAL_STATUS status = Slot(Handle, Offset, Value);
  if (status == NAL_FLASH_BAD_INDEX) {
    u32 assembled = 0;
    status = ReadFlashBytes(Handle, Offset, 2, &assembled);
    if (status == NAL_SUCCESS) *Value = static_cast<u16>(assembled);
  }
  return status;
}

NAL_STATUS NalReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  const auto Slot = NalSlots(Handle).ReadFlash32;
  if (Slot == nullptr) return NAL_NOT_IMPLEMENTED;
  const NAL_STATUS status = Slot(Handle, Offset, Value);
  return status == NAL_FLASH_BAD_INDEX ? ReadFlashBytes(Handle, Offset, 4, Value) : status;
}

NAL_STATUS NalEraseFlashRegion(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_FLASH_INFO info = {};
  const NAL_STATUS status = NalGetFlashInfo(Handle, &info);
  if (status != NAL_SUCCESS) return status;
  // The region end is taken in 64 bits: a wrapping sum must not pass.
  if (info.FlashId == NAL_FLASH_ID_LARGE_UNIFORM &&
      static_cast<u64>(Offset) + Size > NAL_FLASH_LARGE_UNIFORM_ERASE_LIMIT) {
    return NAL_FLASH_BAD_INDEX;
  }
  const auto Slot = NalSlots(Handle).EraseFlashRegion;
  return Slot == nullptr ? NAL_NOT_IMPLEMENTED : Slot(Handle, Offset, Size);
}

NAL_STATUS NalWriteSharedFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                    NAL_FLASH_PROGRESS_CALLBACK Progress) {
  return NalWriteSharedFlashImageEx(Handle, Image, ImageSize, 0, Progress);
}

NAL_STATUS NalWriteSharedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                      u32 Flags, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_STATUS status = CheckLargeUniformPart(Handle, NAL_FLASH_CHIP_NOT_SUPPORTED);
  if (status != NAL_SUCCESS) return status;
  if (Image != nullptr) {
    const auto Slot = NalSlots(Handle).WriteSharedFlashImageEx;
    status =
        Slot == nullptr ? NAL_NOT_IMPLEMENTED : Slot(Handle, Image, ImageSize, Flags, Progress);
  }
  if (status == NAL_SUCCESS && Progress != nullptr) Progress(100);
  return status;
}

NAL_STATUS NalAcquireFlashOwnership(NAL_ADAPTER_HANDLE Handle, BOOLEAN WriteAccess) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering NalAcquireFlashOwnership\n");
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_FLASH_INFO& flash = Adapter(Handle)->FlashInfo;
  const BOOLEAN held = WriteAccess ? flash.WriteOwnership : flash.ReadOwnership;
  const BOOLEAN other = WriteAccess ? flash.ReadOwnership : flash.WriteOwnership;
  if (held) {
    NalDebugPrint(kOwnershipWarningMask, "Warning! Trying to reacquire FLASH ownership!\n");
    return NAL_SUCCESS;
  }
  if (other) {
    NalDebugPrint(kOwnershipWarningMask, "Warning! Trying to reacquire FLASH ownership!\n");
    NalReleaseFlashOwnership(Handle);
  }
  const auto Slot = NalSlots(Handle).AcquireFlashOwnership;
  if (Slot == nullptr) return NAL_NOT_IMPLEMENTED;
  const NAL_STATUS status = Slot(Handle, WriteAccess);
  if (status == NAL_SUCCESS) {
    (WriteAccess ? flash.WriteOwnership : flash.ReadOwnership) = TRUE;
  }
  return status;
}

NAL_STATUS NalReleaseFlashOwnership(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering NalReleaseFlashOwnership\n");
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_FLASH_INFO& flash = Adapter(Handle)->FlashInfo;
  if (!flash.ReadOwnership && !flash.WriteOwnership) {
    NalDebugPrint(kOwnershipWarningMask,
                  "Warning! Trying to release FLASH ownership that was not acquired!\n");
    return NAL_SUCCESS;
  }
  const auto Slot = NalSlots(Handle).ReleaseFlashOwnership;
  if (Slot == nullptr) return NAL_NOT_IMPLEMENTED;
  const NAL_STATUS status = Slot(Handle);
  if (status == NAL_SUCCESS) {
    flash.ReadOwnership = FALSE;
    flash.WriteOwnership = FALSE;
  }
  return status;
}

// The handle is checked like every other: a stale or foreign one must not
// be followed into its operations table.
NAL_STATUS NalGetFlashImageType(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size, u32* Type) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  const auto Slot = NalSlots(Handle).FlashImageType;
  return Slot == nullptr ? NAL_NOT_IMPLEMENTED : Slot(Buffer, Size, Type);
}

// ---- Outside-PHY flash and EEPROM ----

namespace {

// The family's answer, or the empty-slot result.
template <typename Slot, typename... Args>
NAL_STATUS CallSlot(Slot slot, Args... args) {
  return slot == nullptr ? NAL_NOT_IMPLEMENTED : slot(args...);
}

// The detection cache: the family's detect slot runs until it has filled
// the stored description; the description is copied out either way.
template <typename Info>
NAL_STATUS DetectOnce(NAL_ADAPTER_HANDLE Handle, Info& Stored,
                      NAL_STATUS (*Detect)(NAL_ADAPTER_HANDLE), Info* Out) {
  const NAL_STATUS status = Stored.Detected ? NAL_SUCCESS : CallSlot(Detect, Handle);
  *Out = Stored;
  return status;
}

// What a range check compares with the detected size.
enum class Range { kOffset, kImage, kBuffer };

// 0 when Value fits the memory's size, else 1 with the memory's message;
// a failing size query is returned as is.
NAL_STATUS CheckRange(NAL_ADAPTER_HANDLE Handle, bool Flash, Range Kind, u32 Value) {
  u32 size = 0;
  const NAL_STATUS status =
      Flash ? NalGetPhyFlashSize(Handle, &size) : NalGetPhyEepromSize(Handle, &size);
  if (status != NAL_SUCCESS) return status;
  switch (Kind) {
    case Range::kOffset:
      // An offset equal to the size is beyond the device, for reads too.
      if (Value < size) return NAL_SUCCESS;
      NalDebugPrint(kRangeMask, "Specified offset is not in range of %s.\n",
                    Flash ? "FLASH" : "EEPROM");
      return NAL_INVALID_PARAMETER;
    case Range::kImage:
      if (Value <= size) return NAL_SUCCESS;
      NalDebugPrint(kRangeMask, "Flash size is too small to fit image.\n");
      return NAL_INVALID_PARAMETER;
    case Range::kBuffer:
      if (Value >= size) return NAL_SUCCESS;
      NalDebugPrint(kRangeMask, "Buffer is too small to fit image.\n");
      return NAL_INVALID_PARAMETER;
  }
  return NAL_INVALID_PARAMETER;
}

// The family's slot Member, called once Value has passed the range check.
// The slot is read only after the check, which may run the detection.
template <typename Slot, typename... Args>
NAL_STATUS CallInRange(NAL_ADAPTER_HANDLE Handle, bool Flash, Range Kind, u32 Value,
                       Slot NAL_ADAPTER_INTERFACE::*Member, Args... args) {
  const NAL_STATUS status = CheckRange(Handle, Flash, Kind, Value);
  return status != NAL_SUCCESS ? status : CallSlot(NalSlots(Handle).*Member, Handle, args...);
}

}  // namespace

NAL_STATUS NalAcquirePhyFlashOwnership(NAL_ADAPTER_HANDLE Handle) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_PHY_FLASH_INFO& info = Adapter(Handle)->PhyFlashInfo;
  if (info.OwnershipHeld) {
    NalDebugPrint(NAL_DEBUG_FLASH, "Warning! Trying to reacquire PHY FLASH ownership!\n");
    return NAL_SUCCESS;
  }
  const NAL_STATUS status = CallSlot(NalSlots(Handle).AcquirePhyFlashOwnership, Handle);
  if (status == NAL_SUCCESS) info.OwnershipHeld = 1;
  return status;
}

NAL_STATUS NalReleasePhyFlashOwnership(NAL_ADAPTER_HANDLE Handle) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_PHY_FLASH_INFO& info = Adapter(Handle)->PhyFlashInfo;
  if (!info.OwnershipHeld) {
    NalDebugPrint(NAL_DEBUG_FLASH,
                  "Warning! Trying to release FLASH ownership that was not acquired!\n");
    return NAL_SUCCESS;
  }
  const NAL_STATUS status = CallSlot(NalSlots(Handle).ReleasePhyFlashOwnership, Handle);
  if (status == NAL_SUCCESS) info.OwnershipHeld = 0;
  return status;
}

NAL_STATUS NalDetectPhyFlash(NAL_ADAPTER_HANDLE Handle, NAL_PHY_FLASH_INFO* Info) {
  if (!NAL_HANDLE_VALID(Handle) || Info == nullptr) return NAL_INVALID_PARAMETER;
  return DetectOnce(Handle, Adapter(Handle)->PhyFlashInfo, NalSlots(Handle).DetectPhyFlash, Info);
}

NAL_STATUS NalGetPhyFlashInfo(NAL_ADAPTER_HANDLE Handle, NAL_PHY_FLASH_INFO* Info) {
  return NalDetectPhyFlash(Handle, Info);
}

NAL_STATUS NalGetPhyFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Size) {
  if (!NAL_HANDLE_VALID(Handle) || Size == nullptr) return NAL_INVALID_PARAMETER;
  NAL_PHY_FLASH_INFO info = {};
  const NAL_STATUS status = NalDetectPhyFlash(Handle, &info);
  *Size = info.Size;
  return status;
}

NAL_STATUS NalWritePhyFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_PARAMETER;
  return CallInRange(Handle, true, Range::kOffset, Offset, &NAL_ADAPTER_INTERFACE::WritePhyFlash8,
                     Offset, Value);
}

NAL_STATUS NalReadPhyFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  if (!NAL_HANDLE_VALID(Handle) || Value == nullptr) return NAL_INVALID_PARAMETER;
  return CallInRange(Handle, true, Range::kOffset, Offset, &NAL_ADAPTER_INTERFACE::ReadPhyFlash8,
                     Offset, Value);
}

NAL_STATUS NalWritePhyFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize, u8 EraseFirst,
                                 NAL_FLASH_PROGRESS_CALLBACK Progress) {
  if (!NAL_HANDLE_VALID(Handle) || Image == nullptr) return NAL_INVALID_PARAMETER;
  return CallInRange(Handle, true, Range::kImage, ImageSize,
                     &NAL_ADAPTER_INTERFACE::WritePhyFlashImage, Image, ImageSize, EraseFirst,
                     Progress);
}

NAL_STATUS NalReadPhyFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 BufferSize,
                                NAL_FLASH_PROGRESS_CALLBACK Progress) {
  if (!NAL_HANDLE_VALID(Handle) || Buffer == nullptr) return NAL_INVALID_PARAMETER;
  return CallInRange(Handle, true, Range::kBuffer, BufferSize,
                     &NAL_ADAPTER_INTERFACE::ReadPhyFlashImage, Buffer, BufferSize, Progress);
}

NAL_STATUS NalDetectPhyEeprom(NAL_ADAPTER_HANDLE Handle, NAL_PHY_EEPROM_INFO* Info) {
  if (!NAL_HANDLE_VALID(Handle) || Info == nullptr) return NAL_INVALID_PARAMETER;
  return DetectOnce(Handle, Adapter(Handle)->PhyEepromInfo, NalSlots(Handle).DetectPhyEeprom, Info);
}

NAL_STATUS NalGetPhyEepromInfo(NAL_ADAPTER_HANDLE Handle, NAL_PHY_EEPROM_INFO* Info) {
  return NalDetectPhyEeprom(Handle, Info);
}

NAL_STATUS NalGetPhyEepromSize(NAL_ADAPTER_HANDLE Handle, u32* Size) {
  if (!NAL_HANDLE_VALID(Handle) || Size == nullptr) return NAL_INVALID_PARAMETER;
  NAL_PHY_EEPROM_INFO info = {};
  const NAL_STATUS status = NalDetectPhyEeprom(Handle, &info);
  *Size = info.Size;
  return status;
}

NAL_STATUS NalWritePhyEeprom8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_PARAMETER;
  return CallInRange(Handle, false, Range::kOffset, Offset, &NAL_ADAPTER_INTERFACE::WritePhyEeprom8,
                     Offset, Value);
}

NAL_STATUS NalReadPhyEeprom8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  if (!NAL_HANDLE_VALID(Handle) || Value == nullptr) return NAL_INVALID_PARAMETER;
  return CallInRange(Handle, false, Range::kOffset, Offset, &NAL_ADAPTER_INTERFACE::ReadPhyEeprom8,
                     Offset, Value);
}

NAL_STATUS NalWritePhyEepromImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                  u8 EraseFirst, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  if (!NAL_HANDLE_VALID(Handle) || Image == nullptr) return NAL_INVALID_PARAMETER;
  return CallInRange(Handle, false, Range::kImage, ImageSize,
                     &NAL_ADAPTER_INTERFACE::WritePhyEepromImage, Image, ImageSize, EraseFirst,
                     Progress);
}

NAL_STATUS NalReadPhyEepromImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 BufferSize,
                                 NAL_FLASH_PROGRESS_CALLBACK Progress) {
  if (!NAL_HANDLE_VALID(Handle) || Buffer == nullptr) return NAL_INVALID_PARAMETER;
  return CallInRange(Handle, false, Range::kBuffer, BufferSize,
                     &NAL_ADAPTER_INTERFACE::ReadPhyEepromImage, Buffer, BufferSize, Progress);
}
