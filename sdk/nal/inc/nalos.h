// Operating-system services of the adapter library: register access and
// physical-memory mapping, memory and DMA memory, time and delays, spin
// locks, atomics, periodic callbacks and worker threads, operating-system
// information and the small system services (strings, files, environment).
//
// Register access, mapping, DMA memory and delays are requests to the
// kernel driver; with the driver channel closed they do nothing and return
// their preset results (reads 0, writes FALSE, mapping status 1).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "naldebug.h"
#include "naldevice.h"
#include "naltypes.h"

// ---- Registers, ports and physical-memory mapping ----

// Register addresses lie inside a window returned by NalMmap. A NULL
// address reads 0 and "writes" TRUE without a request.
u8 NalReadRegister8(u32 Address);
u16 NalReadRegister16(u32 Address);
u32 NalReadRegister32(u32 Address);
BOOLEAN NalWriteRegister8(u32 Address, u8 Value);
BOOLEAN NalWriteRegister16(u32 Address, u16 Value);
BOOLEAN NalWriteRegister32(u32 Address, u32 Value);

// Maps *Length bytes at the physical address into a register window. The
// returned address is copied to *VirtualAddress whatever the status (0 when
// nothing was mapped); *Length is not changed.
NAL_STATUS NalMmap(u32* VirtualAddress, u32 PhysicalAddressLow, u32 PhysicalAddressHigh,
                   u32* Length);
NAL_STATUS NalUnmap(u32 VirtualAddress, u32 PhysicalAddressLow, u32 PhysicalAddressHigh,
                    u32 Length);

// Port I/O is not offered by this layer.
BOOLEAN NalIsPortIoAvailable();
NAL_STATUS NalRequestPortIoAccess(u32 IoBase);
u8 NalReadPort8(u32 Port);
u16 NalReadPort16(u32 Port);
u32 NalReadPort32(u32 Port);
BOOLEAN NalWritePort8(u32 Port, u8 Value);
BOOLEAN NalWritePort16(u32 Port, u16 Value);
BOOLEAN NalWritePort32(u32 Port, u32 Value);

// ---- Memory and DMA memory ----

// Zero-filled heap memory, NULL on failure. File and line name the caller.
void* NalAllocateMemory(u32 Size, const char* File, u32 Line);
void NalFreeMemory(void* Memory, const char* File, u32 Line);

// DMA-able memory from the kernel driver, mapped into this process (below
// 4 GiB). NULL on failure; *PhysicalAddress (when given) receives the
// address the device uses, 0 on failure.
void* NalAllocateDmaMemory(u32 Size, u32 Alignment, u64* PhysicalAddress, const char* File,
                           u32 Line);
void NalFreeDmaMemory(void* Address, const char* File, u32 Line);
// 0 when the driver does not know the address or the channel is closed.
u64 NalGetPhysicalMemoryAddress(void* Address);
inline constexpr u32 NAL_MAX_CONTIGUOUS_ALLOCATION = 0x20000;
u32 NalGetMaximumContiguousAllocationSize();
BOOLEAN NalIsDmaMemoryDirectlyAccessible();

// Copies into and out of DMA memory: plain memory operations here.
void* NalKernelMemset(void* Destination, int Value, u32 Count);
void* NalKernelToUserMemcpy(void* Destination, const void* Source, u32 Size);
void* NalKernelToKernelMemcpy(void* Destination, const void* Source, u32 Size);
void* NalUserToKernelMemcpy(void* Destination, const void* Source, u32 Size);
// NULL on failure: a NULL destination (nothing written), or a NULL source or
// a destination smaller than Count (the destination is zero-filled first).
void* NalMemoryCopy(void* Destination, const void* Source, u32 Size);
void* NalMemoryCopySafe(void* Destination, u32 DestinationSize, const void* Source, u32 Count);

// ---- Time and delays ----

// The high-resolution counter and its rates. The counter runs at 10 MHz.
u64 NalGetTimeStamp();
u64 NalGetTimeStampsPerMillisecond();
// Calibrated on first use against 30 driver delays of 50 microseconds.
u64 NalGetTimeStampsPerMicrosecond();
// The kernel driver waits; with the channel closed the call returns at once.
void NalDelayMicroseconds(u32 Microseconds);
// Milliseconds × 1000 in 32 bits (wraps from 4,294,968 ms on).
void NalDelayMilliseconds(u32 Milliseconds);

// ---- Spin locks and atomics ----

typedef struct _NAL_SPIN_LOCK {
  u32 Lock;  // 0 free, 1 taken; changed only by compare-exchange
  u8 Initialized;
  u8 Held;
} NAL_SPIN_LOCK;

void NalInitializeSpinLock(NAL_SPIN_LOCK* SpinLock);
void NalUninitializeSpinLock(NAL_SPIN_LOCK* SpinLock);
// Not recursive; waits one driver microsecond between attempts, no time-out.
void NalAcquireSpinLock(NAL_SPIN_LOCK* SpinLock);
void NalReleaseSpinLock(NAL_SPIN_LOCK* SpinLock);

u32 NalAtomicIncrement32(u32* Target);
u32 NalAtomicDecrement32(u32* Target);
// Stores NewValue when *Target equals Expected; returns the previous value.
u32 NalAtomicTestSet32(u32* Target, u32 Expected, u32 NewValue);

// ---- Periodic callbacks and worker threads ----

typedef void (*NAL_TIMER_CALLBACK)(void* Context);
inline constexpr u32 NAL_MAX_TIMER_CALLBACKS = 32;

// Calls Callback(Context) on a thread of its own every *IntervalMs, the first
// call one interval after registration. *Slot receives the slot (0 to 31).
NAL_STATUS NalRegisterTimerCallback(NAL_TIMER_CALLBACK Callback, u32* IntervalMs, void* Context,
                                    u32* Slot);
// Stops the slot's thread, waiting at most three intervals for it to end.
NAL_STATUS NalUnregisterTimerCallback(u32 Slot);

typedef uintptr_t NAL_THREAD_HANDLE;
typedef u32 (*NAL_THREAD_FUNC)(void* Context);

typedef struct _NAL_THREAD {
  NAL_THREAD_HANDLE Thread;
  u32 ThreadId;
} NAL_THREAD;

NAL_STATUS NalCreateThread(NAL_THREAD_FUNC Routine, void* Context, NAL_THREAD* Thread);
BOOLEAN NalIsThreadRunning(NAL_THREAD* Thread);
// Forced end with exit code 0: the thread ends at its next clock call.
NAL_STATUS NalTerminateThread(NAL_THREAD* Thread);

// ---- Operating-system information ----

typedef u32 NAL_OS_TYPE;
inline constexpr NAL_OS_TYPE NAL_OS_UNKNOWN = 0;
inline constexpr NAL_OS_TYPE NAL_OS_DOS = 1;
inline constexpr NAL_OS_TYPE NAL_OS_EFI32 = 2;
inline constexpr NAL_OS_TYPE NAL_OS_EFI64 = 3;
inline constexpr NAL_OS_TYPE NAL_OS_LINUX32 = 4;
inline constexpr NAL_OS_TYPE NAL_OS_WIN3XX = 5;
inline constexpr NAL_OS_TYPE NAL_OS_WIN9X = 6;
inline constexpr NAL_OS_TYPE NAL_OS_OS2 = 7;
inline constexpr NAL_OS_TYPE NAL_OS_WINNT4 = 8;
inline constexpr NAL_OS_TYPE NAL_OS_WIN2K = 9;
inline constexpr NAL_OS_TYPE NAL_OS_WINXP32 = 10;
inline constexpr NAL_OS_TYPE NAL_OS_WINXP64 = 11;
inline constexpr NAL_OS_TYPE NAL_OS_WINXP64E = 12;
inline constexpr NAL_OS_TYPE NAL_OS_LINUX64 = 13;
inline constexpr NAL_OS_TYPE NAL_OS_FREEBSD32 = 14;
inline constexpr NAL_OS_TYPE NAL_OS_FREEBSD64E = 15;
inline constexpr NAL_OS_TYPE NAL_OS_LINUX64E = 16;
inline constexpr NAL_OS_TYPE NAL_OS_ESXI32 = 17;
inline constexpr NAL_OS_TYPE NAL_OS_ESXI64E = 18;
inline constexpr NAL_OS_TYPE NAL_OS_NWS = 19;
inline constexpr NAL_OS_TYPE NAL_OS_EFI64E = 20;
inline constexpr NAL_OS_TYPE NAL_OS_LINUXPPC = 21;
inline constexpr NAL_OS_TYPE NAL_OS_LINUXPPC64 = 22;
inline constexpr NAL_OS_TYPE NAL_OS_COUNT = 23;
inline constexpr NAL_OS_TYPE NAL_OS_SOLARIS_X86 = 24;
inline constexpr NAL_OS_TYPE NAL_OS_SOLARIS_64E = 25;
inline constexpr NAL_OS_TYPE NAL_OS_SOLARIS_SPARC32 = 26;
inline constexpr NAL_OS_TYPE NAL_OS_SOLARIS_SPARC64 = 27;

// TRUE when the library can run on this system; *OsType (when given)
// receives the system's type.
BOOLEAN _NalCheckOperatingSystem(NAL_OS_TYPE* OsType);
// A blank-padded name of 15 characters, "Unknown" for 0 and types above 27.
const char* NalGetOsTypeName(NAL_OS_TYPE OsType);
// 1 after any error.
u32 NalGetLogicalCpuCount();
BOOLEAN NalIsNanoServer();
u64 NalGetTotalPhysicalMemory();
// The system's answer to the restart request (non-zero = accepted).
u32 NalRebootSystem();
int NalClearScreen();

// ---- Strings, formatting, files and environment ----

char* NalStringCopySafe(char* Destination, u32 DestinationSize, const char* Source, u32 Count);
char* NalStringConcatenateSafe(char* Destination, u32 DestinationSize, const char* Source,
                               u32 Count);
// The number of characters written, -1 when the text was cut (the buffer
// stays terminated) or an argument is missing.
int NalPrintStringFormatted(char* Buffer, u32 Size, const char* Format, ...)
    NAL_PRINTF_FORMAT(3, 4);
int NalPrintStringFormattedVaList(char* Buffer, u32 Size, const char* Format, va_list Arguments)
    NAL_PRINTF_FORMAT(3, 0);
// The number of fields read, or -1.
int NalScanString(const char* Text, const char* Format, ...);
// Tokenizes with one process-wide context, restarted whenever Text is given.
char* NalStringTokenize(char* Text, const char* Delimiters);

typedef FILE* NAL_FILE;
NAL_FILE NalOpenFile(const char* Path, const char* Mode);
// The number of fields read; 0 for a NULL file or format.
int NalScanFile(NAL_FILE File, const char* Format, ...);
void NalCloseFile(NAL_FILE File);

// The value in a process-wide buffer (also copied into Buffer when it is
// given and larger than the value), NULL when missing or empty.
char* NalGetEnvironmentVariable(const char* Name, char* Buffer, u32 BufferSize);

// Bit i (i < BitCount) becomes bit BitCount - 1 - i; higher bits are dropped.
u32 NalReverseBits(u32 Value, u32 BitCount);
// The four-character year of the library's build.
const char* NalGetBuildYear();

// No firmware-table source in this layer.
u64 _NalGetRsdpAddressOs();
void _NalHandleMissingDriverOs();
void _NalResetFlashAccessOs();

// ---- Base-driver services (not implemented in this layer: 0xC86A0003) ----

NAL_STATUS NalGetBaseDriverVersionById(u32 BaseDriverId, char* Buffer, u32 BufferSize);
NAL_STATUS NalGetBaseDriverVersion(NAL_ADAPTER_HANDLE Handle, char* Buffer, u32 BufferSize);
NAL_STATUS NalGetBaseDriverVersionByLocation(NAL_DEVICE_LOCATION Location, char* Buffer,
                                             u32 BufferSize);
NAL_STATUS NalGetBaseDriverCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities);
BOOLEAN _NalIsBaseDriverAvailable(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalIsBaseDriverStopped(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalConnectToBaseDriver(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDisconnectFromBaseDriver(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalStartBaseDriver(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalStopBaseDriver(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalBaseDriverReadEeprom16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
// Flags: 3 a word write, 1 the checksum word before its commit.
NAL_STATUS _NalBaseDriverWriteEeprom16(NAL_ADAPTER_HANDLE Handle, u32 Flags, u32 Offset, u16 Value);
NAL_STATUS _NalBaseDriverReadFlash(NAL_ADAPTER_HANDLE Handle, u8 ModulePointer, u32 Offset,
                                   u8* Buffer, u32 Length);
NAL_STATUS _NalBaseDriverReadFlashEx(NAL_ADAPTER_HANDLE Handle, u32 Request, u32 Selector,
                                     u32 Offset, u8* Buffer, u32 Length);
NAL_STATUS _NalBaseDriverWriteFlash(NAL_ADAPTER_HANDLE Handle, u32 Phase, u32 PreservationCode,
                                    u8 ModulePointer, u32 Offset, u8* Data, u32 Length);
NAL_STATUS _NalBaseDriverEraseFlashModule(NAL_ADAPTER_HANDLE Handle, u8 ModulePointer, u32 Pages);
NAL_STATUS _NalBaseDriverSendCommand(NAL_ADAPTER_HANDLE Handle, u32 Opcode, u8* Block, u32 Length);
NAL_STATUS _NalBaseDriverReceiveDescriptor(NAL_ADAPTER_HANDLE Handle, u32 Opcode, u8* Block,
                                           u32 Length);
NAL_STATUS NalInitializeBqDriverMode();
NAL_STATUS NalInitializeDriverlessMode();
