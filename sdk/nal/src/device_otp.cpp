// One-time-programmable memory: the public operations with their checks and
// debug lines, and the generic size, block read, block write and free-space
// routines that reach the hardware only through the public dword and
// lock-bit operations.
#include <cstring>

#include "device_ops_i.h"
#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "nalotp.h"

namespace {

constexpr NAL_DEBUG_MASK kEntryMask = 0x00010000;
constexpr NAL_DEBUG_MASK kFailureMask = 0x00040000;
constexpr u32 kSupportedUnitBytes = 4;
constexpr u32 kWriteReserveBytes = 8;    // the tail NalWriteOtp never programs
constexpr u32 kSearchReserveBytes = 16;  // the tail the free-space search skips

// Logs a nonzero status with its text and hands it back.
NAL_STATUS Done(NAL_STATUS Status) {
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kFailureMask, "%08x - %s\n", Status, NalGetStatusCodeDescription(Status));
  }
  return Status;
}

const NAL_OTP_INFO& Info(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->OtpInfo;
}

// Bytes covered by one lock bit; 0 for a geometry without lock bits.
u32 LockRange(const NAL_OTP_INFO& Otp) {
  return static_cast<u32>(Otp.AccessUnitSizeInBytes) * Otp.AccessUnitsPerLockBit;
}

u32 LockBitCount(const NAL_OTP_INFO& Otp) {
  return Otp.AccessUnitsPerLockBit == 0 ? 0 : Otp.SizeInAccessUnits / Otp.AccessUnitsPerLockBit;
}

// 0 with *Available set, or the failure of the availability query.
NAL_STATUS RequireAvailable(NAL_ADAPTER_HANDLE Handle) {
  BOOLEAN Available = FALSE;
  const NAL_STATUS Status = NalIsOtpAvailable(Handle, &Available);
  if (Status != NAL_SUCCESS) {
    return Status;
  }
  return Available ? NAL_SUCCESS : NAL_FEATURE_NOT_ENABLED_IN_HW;
}

// The block operations' buffer checks, shared by read and write: the
// lock-bit buffer is given whole or not at all and holds every lock bit.
NAL_STATUS CheckBlockArguments(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size, u8* LockBits,
                               u32* LockBitsSize, u32* OtpSize) {
  if (!NAL_HANDLE_VALID(Handle) || Buffer == nullptr || Size == nullptr ||
      (LockBits == nullptr) != (LockBitsSize == nullptr)) {
    return NAL_INVALID_PARAMETER;
  }
  const NAL_STATUS Status = NalGetOtpSize(Handle, OtpSize);
  if (Status != NAL_SUCCESS) {
    return Status;
  }
  if (LockBitsSize != nullptr && *LockBitsSize < LockBitCount(Info(Handle))) {
    return NAL_NOT_ENOUGH_SPACE;
  }
  return NAL_SUCCESS;
}

}  // namespace

NAL_STATUS NalDetectOtp(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kEntryMask, "Enter NalDetectOtp function\n");
  if (!NAL_HANDLE_VALID(Handle)) {
    return Done(NAL_INVALID_PARAMETER);
  }
  const auto Slot = NalSlots(Handle).DetectOtp;
  return Done(Slot == nullptr ? NAL_NOT_IMPLEMENTED : Slot(Handle));
}

NAL_STATUS NalIsOtpAvailable(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Available) {
  NalDebugPrint(kEntryMask, "Enter NalIsOtpAvailable function\n");
  if (!NAL_HANDLE_VALID(Handle) || Available == nullptr) {
    return Done(NAL_INVALID_PARAMETER);
  }
  const auto Slot = NalSlots(Handle).IsOtpAvailable;
  return Done(Slot == nullptr ? NAL_NOT_IMPLEMENTED : Slot(Handle, Available));
}

NAL_STATUS NalGetOtpSize(NAL_ADAPTER_HANDLE Handle, u32* Size) {
  NalDebugPrint(kEntryMask, "Enter NalGetOtpSize function\n");
  if (!NAL_HANDLE_VALID(Handle) || Size == nullptr) {
    return Done(NAL_INVALID_PARAMETER);
  }
  const auto Slot = NalSlots(Handle).GetOtpSize;
  return Done(Slot == nullptr ? NAL_NOT_IMPLEMENTED : Slot(Handle, Size));
}

NAL_STATUS NalGetOtpInfoStructure(NAL_ADAPTER_HANDLE Handle, NAL_OTP_INFO* Info) {
  NalDebugPrint(kEntryMask, "Enter NalGetOtpInfoStructure function\n");
  if (!NAL_HANDLE_VALID(Handle) || Info == nullptr) {
    return Done(NAL_INVALID_PARAMETER);
  }
  const NAL_STATUS Status = RequireAvailable(Handle);
  if (Status == NAL_SUCCESS) {
    *Info = ::Info(Handle);
  }
  return Done(Status);
}

NAL_STATUS NalReadOtp32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  NalDebugPrint(kEntryMask, "Enter NalReadOtp32 function\n");
  if (!NAL_HANDLE_VALID(Handle) || Value == nullptr || Offset % 4 != 0) {
    return Done(NAL_INVALID_PARAMETER);
  }
  NAL_STATUS Status = RequireAvailable(Handle);
  if (Status != NAL_SUCCESS) {
    return Done(Status);
  }
  u32 Size = 0;
  Status = NalGetOtpSize(Handle, &Size);
  if (Status != NAL_SUCCESS) {
    return Done(Status);
  }
  if (Offset >= Size) {
    return Done(NAL_INVALID_PARAMETER);
  }
  const auto Slot = NalSlots(Handle).ReadOtp32;
  return Done(Slot == nullptr ? NAL_NOT_IMPLEMENTED : Slot(Handle, Offset, Value));
}

NAL_STATUS NalWriteOtp32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  NalDebugPrint(kEntryMask, "Enter NalWriteOtp32 function\n");
  if (!NAL_HANDLE_VALID(Handle) || Offset % 4 != 0) {
    return Done(NAL_INVALID_PARAMETER);
  }
  NAL_STATUS Status = RequireAvailable(Handle);
  if (Status != NAL_SUCCESS) {
    return Done(Status);
  }
  u32 Current = 0;
  Status = NalReadOtp32(Handle, Offset, &Current);
  if (Status != NAL_SUCCESS) {
    return Done(Status);
  }
  if (Current == Value) {
    return NAL_SUCCESS;
  }
  if ((Current & ~Value) != 0) {
    return Done(NAL_OTP_CANT_BE_UPDATED);  // a programmed bit cannot return to 0
  }
  const auto Slot = NalSlots(Handle).WriteOtp32;
  return Done(Slot == nullptr ? NAL_NOT_IMPLEMENTED : Slot(Handle, Offset, Value));
}

NAL_STATUS NalReadOtp(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size, u8* LockBits,
                      u32* LockBitsSize) {
  NalDebugPrint(kEntryMask, "Enter NalReadOtp function\n");
  u32 OtpSize = 0;
  NAL_STATUS Status = CheckBlockArguments(Handle, Buffer, Size, LockBits, LockBitsSize, &OtpSize);
  if (Status != NAL_SUCCESS) {
    return Done(Status);
  }
  if (*Size < OtpSize) {
    return Done(NAL_NOT_ENOUGH_SPACE);
  }
  const auto Slot = NalSlots(Handle).ReadOtp;
  return Done(Slot == nullptr ? NAL_NOT_IMPLEMENTED
                              : Slot(Handle, Buffer, Size, LockBits, LockBitsSize));
}

NAL_STATUS NalWriteOtp(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size, u8* LockBits,
                       u32* LockBitsSize) {
  NalDebugPrint(kEntryMask, "Enter NalWriteOtp function\n");
  u32 OtpSize = 0;
  NAL_STATUS Status = CheckBlockArguments(Handle, Buffer, Size, LockBits, LockBitsSize, &OtpSize);
  if (Status != NAL_SUCCESS) {
    return Done(Status);
  }
  const u32 DataSize = *Size;
  if (static_cast<u64>(DataSize) + kWriteReserveBytes > OtpSize) {
    return Done(NAL_NOT_ENOUGH_SPACE);
  }
  const auto Slot = NalSlots(Handle).WriteOtp;
  if (Slot == nullptr) {
    return Done(NAL_NOT_IMPLEMENTED);
  }
  // The block write programs every OTP word: hand it the caller's data in
  // an OTP-sized image whose tail is zero (zero bytes set no bits), so no
  // byte beyond the caller's buffer is read.
  auto* Image = static_cast<u8*>(NalAllocateMemory(OtpSize, __FILE__, __LINE__));
  if (Image == nullptr) {
    return Done(NAL_RESOURCE_ALLOCATION_FAILED);
  }
  std::memset(Image, 0, OtpSize);
  std::memcpy(Image, Buffer, DataSize);
  u32 Handled = OtpSize;
  Status = Slot(Handle, Image, &Handled, LockBits, LockBitsSize);
  NalFreeMemory(Image, __FILE__, __LINE__);
  *Size = Handled < DataSize ? Handled : DataSize;
  if (Status == NAL_SUCCESS) {
    const auto SecondStage = NalSlots(Handle).WriteOtpSecondStage;
    if (SecondStage != nullptr) {
      Status = SecondStage(Handle, Buffer, DataSize);
    }
  }
  return Done(Status);
}

NAL_STATUS NalGetOtpLockBit(NAL_ADAPTER_HANDLE Handle, u32 Offset, BOOLEAN* Locked) {
  NalDebugPrint(kEntryMask, "Enter NalGetOtpLockBit function\n");
  if (!NAL_HANDLE_VALID(Handle) || Locked == nullptr) {
    return Done(NAL_INVALID_PARAMETER);
  }
  u32 Size = 0;
  const NAL_STATUS Status = NalGetOtpSize(Handle, &Size);
  if (Status != NAL_SUCCESS) {
    return Done(Status);
  }
  if (Offset >= Size) {
    return Done(NAL_INVALID_PARAMETER);
  }
  const auto Slot = NalSlots(Handle).GetOtpLockBit;
  return Done(Slot == nullptr ? NAL_NOT_IMPLEMENTED : Slot(Handle, Offset, Locked));
}

NAL_STATUS NalSetOtpLockBit(NAL_ADAPTER_HANDLE Handle, u32 Offset, BOOLEAN Lock) {
  NalDebugPrint(kEntryMask, "Enter NalSetOtpLockBit function\n");
  if (!NAL_HANDLE_VALID(Handle)) {
    return Done(NAL_INVALID_PARAMETER);
  }
  BOOLEAN Current = FALSE;
  const NAL_STATUS Status = NalGetOtpLockBit(Handle, Offset, &Current);
  if (Status != NAL_SUCCESS) {
    return Done(Status);
  }
  const bool Locked = Current != FALSE;
  if (Lock == FALSE && Locked) {
    return Done(NAL_OTP_CANT_BE_UPDATED);  // a lock bit is never cleared
  }
  if (Lock != TRUE || Locked) {
    return NAL_SUCCESS;  // already in the state asked, or no state asked
  }
  const auto Slot = NalSlots(Handle).SetOtpLockBit;
  return Done(Slot == nullptr ? NAL_NOT_IMPLEMENTED : Slot(Handle, Offset, Lock));
}

NAL_STATUS NalGetOtpProtectionStatus(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Protected) {
  NalDebugPrint(kEntryMask, "Enter NalGetOtpProtectionStatus function\n");
  if (!NAL_HANDLE_VALID(Handle) || Protected == nullptr) {
    return Done(NAL_INVALID_PARAMETER);
  }
  const NAL_STATUS Status = RequireAvailable(Handle);
  if (Status != NAL_SUCCESS) {
    return Done(Status);
  }
  const auto Slot = NalSlots(Handle).GetOtpProtectionStatus;
  return Done(Slot == nullptr ? NAL_NOT_IMPLEMENTED : Slot(Handle, Protected));
}

NAL_STATUS NalGetAvailableOtpSize(NAL_ADAPTER_HANDLE Handle, u32* FreeBytes) {
  NalDebugPrint(kEntryMask, "Enter NalGetAvailableOtpSize function\n");
  if (!NAL_HANDLE_VALID(Handle) || FreeBytes == nullptr) {
    return Done(NAL_INVALID_PARAMETER);
  }
  const NAL_STATUS Status = RequireAvailable(Handle);
  if (Status != NAL_SUCCESS) {
    return Done(Status);
  }
  const auto Slot = NalSlots(Handle).GetAvailableOtpSize;
  return Done(Slot == nullptr ? NAL_NOT_IMPLEMENTED : Slot(Handle, FreeBytes));
}

// ---- Generic routines ----

NAL_STATUS _NalGenericGetOtpSize(NAL_ADAPTER_HANDLE Handle, u32* Size) {
  NalDebugPrint(kEntryMask, "Enter _NalGetOtpSize funtion\n");
  const NAL_STATUS Status = RequireAvailable(Handle);
  if (Status != NAL_SUCCESS) {
    return Status;
  }
  const NAL_OTP_INFO& Otp = Info(Handle);
  *Size = static_cast<u32>(Otp.SizeInAccessUnits) * Otp.AccessUnitSizeInBytes;
  return NAL_SUCCESS;
}

NAL_STATUS _NalGenericReadOtp(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Read, u8* LockBits,
                              u32* LockCount) {
  NalDebugPrint(kEntryMask, "Enter _NalReadOtp funtion\n");
  u32 Size = 0;
  NAL_STATUS Status = NalGetOtpSize(Handle, &Size);
  if (Status != NAL_SUCCESS) {
    return Done(Status);
  }
  const NAL_OTP_INFO& Otp = Info(Handle);
  const u32 Range = LockRange(Otp);
  const u32 Locks = LockBitCount(Otp);
  u32 Offset = 0;
  u32 LocksRead = 0;
  if (Otp.AccessUnitSizeInBytes != kSupportedUnitBytes || Range == 0) {
    Status = NAL_FEATURE_NOT_ENABLED_IN_HW;
  }
  u32 Dword = 0;
  for (; Status == NAL_SUCCESS && Offset < Size; Offset++) {
    if (Offset % kSupportedUnitBytes == 0) {
      Status = NalReadOtp32(Handle, Offset, &Dword);
      if (Status != NAL_SUCCESS) {
        break;
      }
    }
    Buffer[Offset] = static_cast<u8>(Dword >> (8 * (Offset % kSupportedUnitBytes)));
    if (LockBits != nullptr && Offset % Range == 0 && LocksRead < Locks) {
      BOOLEAN Locked = FALSE;
      Status = NalGetOtpLockBit(Handle, Offset, &Locked);
      if (Status != NAL_SUCCESS) {
        break;
      }
      LockBits[LocksRead++] = Locked;
    }
  }
  *Read = Offset;
  if (LockCount != nullptr) {
    *LockCount = LocksRead;
  }
  return Done(Status);
}

NAL_STATUS _NalGenericWriteOtp(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Written, u8* LockBits,
                               u32* LockCount) {
  NalDebugPrint(kEntryMask, "Enter _NalWriteOtp funtion\n");
  u32 Size = 0;
  NAL_STATUS Status = NalGetOtpSize(Handle, &Size);
  if (Status != NAL_SUCCESS) {
    return Done(Status);
  }
  const NAL_OTP_INFO& Otp = Info(Handle);
  const u32 Range = LockRange(Otp);
  const u32 Locks = LockBitCount(Otp);
  u32 Offset = 0;
  u32 LocksSet = 0;
  if (Otp.AccessUnitSizeInBytes != kSupportedUnitBytes || Range == 0) {
    Status = NAL_FEATURE_NOT_ENABLED_IN_HW;
  }
  u32 Dword = 0;
  for (; Status == NAL_SUCCESS && Offset < Size; Offset++) {
    const u32 Byte = Offset % kSupportedUnitBytes;
    Dword |= static_cast<u32>(Buffer[Offset]) << (8 * Byte);
    if (Byte == kSupportedUnitBytes - 1) {
      Status = NalWriteOtp32(Handle, Offset - Byte, Dword);
      if (Status != NAL_SUCCESS) {
        break;
      }
      Dword = 0;
    }
    if (LockBits != nullptr && Offset % Range == Range - 1 && LocksSet < Locks) {
      Status = NalSetOtpLockBit(Handle, Offset, LockBits[LocksSet]);
      if (Status != NAL_SUCCESS) {
        break;
      }
      LocksSet++;
    }
  }
  *Written = Offset;
  if (LockCount != nullptr) {
    *LockCount = LocksSet;
  }
  return Done(Status);
}

NAL_STATUS _NalGenericGetAvailableOtpSize(NAL_ADAPTER_HANDLE Handle, u32* FreeBytes) {
  NalDebugPrint(kEntryMask, "_Enter NalGetAvailableOtpSize funtion\n");
  u32 Size = 0;
  if (NalGetOtpSize(Handle, &Size) != NAL_SUCCESS || Size == 0) {
    return Done(NAL_FEATURE_NOT_ENABLED_IN_HW);
  }
  const NAL_OTP_INFO& Otp = Info(Handle);
  const u32 Unit = Otp.AccessUnitSizeInBytes;
  const u32 Range = LockRange(Otp);
  u32 Locks = LockBitCount(Otp);
  if (Unit == 0 || Range == 0) {
    return Done(NAL_FEATURE_NOT_ENABLED_IN_HW);
  }
  auto* Data = static_cast<u8*>(NalAllocateMemory(Size, __FILE__, __LINE__));
  auto* LockBits = static_cast<u8*>(NalAllocateMemory(Locks == 0 ? 1 : Locks, __FILE__, __LINE__));
  NAL_STATUS Status = NAL_RESOURCE_ALLOCATION_FAILED;
  u32 Start = 0;
  u32 End = 0;
  if (Data != nullptr && LockBits != nullptr) {
    u32 Read = Size;
    Status = NalReadOtp(Handle, Data, &Read, LockBits, &Locks);
  }
  if (Status == NAL_SUCCESS) {
    const u32 Area = Size > kSearchReserveBytes ? Size - kSearchReserveBytes : 0;
    const auto IsLocked = [&](u32 Offset) {
      return Offset / Range < Locks && LockBits[Offset / Range] != FALSE;
    };
    const auto IsErased = [&](u32 Offset) {
      for (u32 Byte = 0; Byte < Unit; Byte++) {
        if (Data[Offset + Byte] != 0) return false;
      }
      return true;
    };
    // Skip the programmed and locked part up to the first erased unit.
    u32 Offset = 0;
    bool Found = false;
    while (Offset + Unit <= Area && !Found) {
      if (IsLocked(Offset)) {
        Offset = (Offset / Range + 1) * Range;
      } else {
        Found = IsErased(Offset);
        Start = Offset;
        Offset += Unit;
      }
    }
    // Measure the run of erased, unlocked units that follows.
    while (Found && Offset + Unit <= Area && !IsLocked(Offset) && IsErased(Offset)) {
      Offset += Unit;
    }
    End = Found ? Offset : Start;
  }
  *FreeBytes = End - Start;
  if (Data != nullptr) NalFreeMemory(Data, __FILE__, __LINE__);
  if (LockBits != nullptr) NalFreeMemory(LockBits, __FILE__, __LINE__);
  return Done(Status);
}
