// One-time-programmable (OTP) memory: the public operations, which check
// availability, alignment, bounds and the one-way rules (bits only set,
// lock bits only locked) before the family's slot runs, and the generic
// size, block read, block write and free-space routines that families put
// into their slots.
#pragma once

#include "naladapter.h"
#include "naltypes.h"

NAL_STATUS NalDetectOtp(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalIsOtpAvailable(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Available);
// The OTP size in bytes.
NAL_STATUS NalGetOtpSize(NAL_ADAPTER_HANDLE Handle, u32* Size);
NAL_STATUS NalGetOtpInfoStructure(NAL_ADAPTER_HANDLE Handle, NAL_OTP_INFO* Info);
// Dword access at a byte offset (a multiple of 4 below the OTP size).
NAL_STATUS NalReadOtp32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
// Refuses (0xC86A1008) a value that would clear a programmed bit.
NAL_STATUS NalWriteOtp32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
// The whole OTP into Buffer (*Size bytes, at least the OTP size), and one
// byte per lock bit into LockBits when given; the counts come back in
// *Size and *LockBitsSize. LockBits and LockBitsSize are given together or
// not at all.
NAL_STATUS NalReadOtp(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size, u8* LockBits,
                      u32* LockBitsSize);
// Programs *Size bytes of data (at most the OTP size less 8) from the
// start of the OTP, and sets the lock bits given one byte per lock bit;
// *Size comes back as the number of data bytes handled.
NAL_STATUS NalWriteOtp(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size, u8* LockBits,
                       u32* LockBitsSize);
// The lock bit covering a byte offset.
NAL_STATUS NalGetOtpLockBit(NAL_ADAPTER_HANDLE Handle, u32 Offset, BOOLEAN* Locked);
// Locks the range of a byte offset; unlocking a locked range is refused.
NAL_STATUS NalSetOtpLockBit(NAL_ADAPTER_HANDLE Handle, u32 Offset, BOOLEAN Lock);
NAL_STATUS NalGetOtpProtectionStatus(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Protected);
// The number of OTP bytes still unprogrammed.
NAL_STATUS NalGetAvailableOtpSize(NAL_ADAPTER_HANDLE Handle, u32* FreeBytes);

// ---- Generic routines for the families' slots ----

NAL_STATUS _NalGenericGetOtpSize(NAL_ADAPTER_HANDLE Handle, u32* Size);
// Reads every OTP byte into Buffer (which covers the OTP size) and, when
// LockBits is given, one byte per lock bit; *Read and *LockCount receive
// how far it got.
NAL_STATUS _NalGenericReadOtp(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Read, u8* LockBits,
                              u32* LockCount);
// Programs every OTP word from Buffer (which covers the OTP size) and, when
// LockBits is given, sets each lock bit to its byte; *Written and
// *LockCount receive how far it got.
NAL_STATUS _NalGenericWriteOtp(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Written, u8* LockBits,
                               u32* LockCount);
NAL_STATUS _NalGenericGetAvailableOtpSize(NAL_ADAPTER_HANDLE Handle, u32* FreeBytes);
