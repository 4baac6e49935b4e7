// OS services of the library: register access and mapping, memory and DMA
// memory, time and delays, spin locks, atomics, periodic callbacks and
// worker threads.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"
#include "osl/handle.h"
#include "osl/thread.h"
#include "osl/time.h"
#include "winnaldriver_i.h"
#include "winos_i.h"

// ---- Registers, ports and physical-memory mapping ----

u8 NalReadRegister8(u32 Address) {
  if (Address == 0) return 0;
  return static_cast<u8>(_NalDriverReadRegister(8, Address));
}

u16 NalReadRegister16(u32 Address) {
  if (Address == 0) return 0;
  return static_cast<u16>(_NalDriverReadRegister(16, Address));
}

u32 NalReadRegister32(u32 Address) {
  if (Address == 0) return 0;
  return _NalDriverReadRegister(32, Address);
}

BOOLEAN NalWriteRegister8(u32 Address, u8 Value) {
  if (Address == 0) return TRUE;
  return _NalDriverWriteRegister(8, Address, Value);
}

BOOLEAN NalWriteRegister16(u32 Address, u16 Value) {
  if (Address == 0) return TRUE;
  return _NalDriverWriteRegister(16, Address, Value);
}

BOOLEAN NalWriteRegister32(u32 Address, u32 Value) {
  if (Address == 0) return TRUE;
  return _NalDriverWriteRegister(32, Address, Value);
}

NAL_STATUS NalMmap(u32* VirtualAddress, u32 PhysicalAddressLow, u32 PhysicalAddressHigh,
                   u32* Length) {
  if (VirtualAddress == nullptr || Length == nullptr) return NAL_INVALID_PARAMETER;
  u32 DriverLength = *Length;
  u32 Mapped = 0;
  NAL_STATUS Status =
      _NalDriverMapMemory(PhysicalAddressLow, PhysicalAddressHigh, &DriverLength, &Mapped);
  *VirtualAddress = Mapped;
  NalDebugPrint(NAL_DEBUG_MEMORY,
                "Mapped VirtualAddress = %08X, PhysAddr = %08X, Req Len: %d, Actual Len: %d\n",
                Mapped, PhysicalAddressLow, *Length, DriverLength);
  return Status;
}

NAL_STATUS NalUnmap(u32 VirtualAddress, u32 PhysicalAddressLow, u32 PhysicalAddressHigh,
                    u32 Length) {
  if (VirtualAddress == 0) return NAL_INVALID_PARAMETER;
  return _NalDriverUnmapMemory(VirtualAddress, PhysicalAddressLow, PhysicalAddressHigh, Length);
}

BOOLEAN NalIsPortIoAvailable() {
  return FALSE;
}

NAL_STATUS NalRequestPortIoAccess(u32 /*IoBase*/) {
  return NAL_SUCCESS;
}

u8 NalReadPort8(u32 /*Port*/) {
  return 0;
}
u16 NalReadPort16(u32 /*Port*/) {
  return 0;
}
u32 NalReadPort32(u32 /*Port*/) {
  return 0;
}
BOOLEAN NalWritePort8(u32 /*Port*/, u8 /*Value*/) {
  return FALSE;
}
BOOLEAN NalWritePort16(u32 /*Port*/, u16 /*Value*/) {
  return FALSE;
}
BOOLEAN NalWritePort32(u32 /*Port*/, u32 /*Value*/) {
  return FALSE;
}

// ---- Memory and DMA memory ----

void* NalAllocateMemory(u32 Size, const char* /*File*/, u32 /*Line*/) {
  return std::calloc(1, Size);
}

void NalFreeMemory(void* Memory, const char* /*File*/, u32 /*Line*/) {
  std::free(Memory);
}

namespace {

// DMA blocks and their driver addresses lie below 4 GiB; an address above
// cannot name one, and truncated to 32 bits it could name another block.
BOOLEAN _NalIsDriverAddress(const void* Address) {
  return reinterpret_cast<uintptr_t>(Address) <= 0xFFFFFFFFu ? TRUE : FALSE;
}

}  // namespace

void* NalAllocateDmaMemory(u32 Size, u32 Alignment, u64* PhysicalAddress, const char* /*File*/,
                           u32 /*Line*/) {
  u64 Physical = 0;
  u32 Virtual = _NalDriverAllocateDmaProcess(Size, Alignment, Global_ProcessId, &Physical);
  if (PhysicalAddress != nullptr) *PhysicalAddress = Physical;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(Virtual));
}

void NalFreeDmaMemory(void* Address, const char* /*File*/, u32 /*Line*/) {
  if (Address == nullptr || !_NalIsDriverAddress(Address)) return;
  _NalDriverFreeDmaProcess(static_cast<u32>(reinterpret_cast<uintptr_t>(Address)),
                           Global_ProcessId);
}

u64 NalGetPhysicalMemoryAddress(void* Address) {
  if (!_NalIsDriverAddress(Address)) return 0;
  return _NalDriverGetPhysicalAddressProcess(static_cast<u32>(reinterpret_cast<uintptr_t>(Address)),
                                             Global_ProcessId);
}

u32 NalGetMaximumContiguousAllocationSize() {
  return NAL_MAX_CONTIGUOUS_ALLOCATION;
}

BOOLEAN NalIsDmaMemoryDirectlyAccessible() {
  return FALSE;
}

void* NalKernelMemset(void* Destination, int Value, u32 Count) {
  return std::memset(Destination, Value, Count);
}

void* NalKernelToUserMemcpy(void* Destination, const void* Source, u32 Size) {
  return NalMemoryCopy(Destination, Source, Size);
}

void* NalKernelToKernelMemcpy(void* Destination, const void* Source, u32 Size) {
  return NalMemoryCopy(Destination, Source, Size);
}

void* NalUserToKernelMemcpy(void* Destination, const void* Source, u32 Size) {
  return NalMemoryCopy(Destination, Source, Size);
}

void* NalMemoryCopy(void* Destination, const void* Source, u32 Size) {
  return NalMemoryCopySafe(Destination, Size, Source, Size);
}

void* NalMemoryCopySafe(void* Destination, u32 DestinationSize, const void* Source, u32 Count) {
  if (Count == 0) return Destination;
  if (Destination == nullptr) return nullptr;
  if (Source == nullptr || DestinationSize < Count) {
    std::memset(Destination, 0, DestinationSize);
    return nullptr;
  }
  // memcpy unless the ranges overlap: the same result, and the sanitizer
  // builds' memmove copies a byte at a time.
  const u8* d = static_cast<const u8*>(Destination);
  const u8* s = static_cast<const u8*>(Source);
  if (d + Count <= s || s + Count <= d)
    std::memcpy(Destination, Source, Count);
  else
    std::memmove(Destination, Source, Count);
  return Destination;
}

// ---- Time and delays ----

namespace {

std::atomic<u64> Global_TimeStampsPerMillisecond{0};
std::atomic<u64> Global_TimeStampsPerMicrosecond{0};

}  // namespace

// Time stamps are the system's performance counter.
u64 NalGetTimeStamp() {
  return osl::QueryPerformanceCounter();
}

u64 NalGetTimeStampsPerMillisecond() {
  u64 Rate = Global_TimeStampsPerMillisecond.load(std::memory_order_relaxed);
  if (Rate == 0) {
    Rate = osl::QueryPerformanceFrequency() / 1000;
    Global_TimeStampsPerMillisecond.store(Rate, std::memory_order_relaxed);
  }
  return Rate;
}

u64 NalGetTimeStampsPerMicrosecond() {
  u64 Rate = Global_TimeStampsPerMicrosecond.load(std::memory_order_relaxed);
  if (Rate != 0) return Rate;

  // 30 timed delays of 50 µs; the first ten warm up and are discarded.
  constexpr u32 Samples = 30;
  constexpr u32 Discarded = 10;
  constexpr u32 DelayUs = 50;
  u64 Sum = 0;
  for (u32 i = 0; i < Samples; i++) {
    u64 Start = NalGetTimeStamp();
    NalDelayMicroseconds(DelayUs);
    u64 Ticks = NalGetTimeStamp() - Start;
    if (i >= Discarded) Sum += Ticks;
  }
  Rate = Sum / (Samples - Discarded) / DelayUs;
  Global_TimeStampsPerMicrosecond.store(Rate, std::memory_order_relaxed);
  return Rate;
}

void NalDelayMicroseconds(u32 Microseconds) {
  _NalDriverDelay(Microseconds);
}

void NalDelayMilliseconds(u32 Milliseconds) {
  NalDelayMicroseconds(Milliseconds * 1000u);
}

// ---- Spin locks and atomics ----

void NalInitializeSpinLock(NAL_SPIN_LOCK* SpinLock) {
  if (SpinLock == nullptr) return;
  std::atomic_ref<u32>(SpinLock->Lock).store(0, std::memory_order_release);
  SpinLock->Initialized = 1;
  SpinLock->Held = 0;
}

void NalUninitializeSpinLock(NAL_SPIN_LOCK* SpinLock) {
  if (SpinLock == nullptr || SpinLock->Initialized == 0) return;
  std::atomic_ref<u32>(SpinLock->Lock).store(0, std::memory_order_release);
  SpinLock->Initialized = 0;
  SpinLock->Held = 0;
}

void NalAcquireSpinLock(NAL_SPIN_LOCK* SpinLock) {
  if (SpinLock == nullptr || SpinLock->Initialized == 0) return;
  std::atomic_ref<u32> Lock(SpinLock->Lock);
  for (;;) {
    u32 Expected = 0;
    if (Lock.compare_exchange_strong(Expected, 1, std::memory_order_acquire)) break;
    NalDelayMicroseconds(1);
  }
  SpinLock->Held = 1;
}

void NalReleaseSpinLock(NAL_SPIN_LOCK* SpinLock) {
  if (SpinLock == nullptr || SpinLock->Initialized == 0 || SpinLock->Held == 0) return;
  SpinLock->Held = 0;
  std::atomic_ref<u32>(SpinLock->Lock).store(0, std::memory_order_release);
}

u32 NalAtomicIncrement32(u32* Target) {
  if (Target == nullptr) return 0;
  return std::atomic_ref<u32>(*Target).fetch_add(1) + 1;
}

u32 NalAtomicDecrement32(u32* Target) {
  if (Target == nullptr) return 0;
  return std::atomic_ref<u32>(*Target).fetch_sub(1) - 1;
}

u32 NalAtomicTestSet32(u32* Target, u32 Expected, u32 NewValue) {
  if (Target == nullptr) return 0;
  std::atomic_ref<u32>(*Target).compare_exchange_strong(Expected, NewValue);
  return Expected;  // the value held before, whether or not it was replaced
}

// ---- Periodic callbacks ----

namespace {

// What a slot's thread works on. The thread never reads its slot, which may
// be cleared and handed out again while a slow callback still runs; the
// record lives until both the slot and the thread have let it go.
struct NAL_TIMER_THREAD_RECORD {
  NAL_TIMER_CALLBACK Callback;
  void* Context;
  u32 Interval;
  std::atomic<bool> Running;
  std::atomic<u32> References;
};

typedef struct _NAL_TIMER_CALLBACK_SLOT {
  u8 Used;
  u8 Running;
  NAL_THREAD_HANDLE Thread;
  NAL_TIMER_CALLBACK Callback;
  u32 Interval;
  void* Context;
  NAL_TIMER_THREAD_RECORD* Record;
} NAL_TIMER_CALLBACK_SLOT;

NAL_TIMER_CALLBACK_SLOT Global_TimerCallbackSlots[NAL_MAX_TIMER_CALLBACKS];

void _NalReleaseTimerRecord(NAL_TIMER_THREAD_RECORD* Record) {
  if (Record->References.fetch_sub(1, std::memory_order_acq_rel) == 1) delete Record;
}

u32 _NalTimerCallbackThread(void* Context) {
  auto* Record = static_cast<NAL_TIMER_THREAD_RECORD*>(Context);
  while (Record->Running.load(std::memory_order_acquire)) {
    osl::Sleep(Record->Interval);
    Record->Callback(Record->Context);
  }
  _NalReleaseTimerRecord(Record);
  return 0;
}

}  // namespace

void _NalClearTimerCallbackSlots() {
  std::memset(Global_TimerCallbackSlots, 0, sizeof(Global_TimerCallbackSlots));
}

NAL_STATUS NalRegisterTimerCallback(NAL_TIMER_CALLBACK Callback, u32* IntervalMs, void* Context,
                                    u32* Slot) {
  NAL_STATUS Status = NAL_TIMER_CALLBACK_FAILED;
  u32 Index = 0;
  while (Index < NAL_MAX_TIMER_CALLBACKS && Global_TimerCallbackSlots[Index].Used != 0) Index++;

  if (Index < NAL_MAX_TIMER_CALLBACKS) {
    if (Callback == nullptr || IntervalMs == nullptr || Slot == nullptr) {
      Status = NAL_INVALID_PARAMETER;
    } else {
      NAL_TIMER_CALLBACK_SLOT* Entry = &Global_TimerCallbackSlots[Index];
      auto* Record =
          new (std::nothrow) NAL_TIMER_THREAD_RECORD{Callback, Context, *IntervalMs, {true}, {2}};
      Entry->Interval = *IntervalMs;
      Entry->Used = 1;
      Entry->Callback = Callback;
      Entry->Context = Context;
      Entry->Running = 1;
      Entry->Record = Record;
      u32 ThreadId = 0;
      if (Record != nullptr) {
        Entry->Thread = osl::CreateThread(_NalTimerCallbackThread, Record, &ThreadId);
      }
      if (Entry->Thread == osl::kNullHandle) {
        // No thread: the slot is given back.
        delete Record;
        std::memset(Entry, 0, sizeof(*Entry));
      } else {
        *Slot = Index;
        Status = NAL_SUCCESS;
      }
    }
  }
  NalDebugPrint(NAL_DEBUG_OS, "Callback registration return code: %x\n", Status);
  return Status;
}

NAL_STATUS NalUnregisterTimerCallback(u32 Slot) {
  if (Slot >= NAL_MAX_TIMER_CALLBACKS || Global_TimerCallbackSlots[Slot].Used == 0) {
    return NAL_INVALID_PARAMETER;
  }
  NAL_TIMER_CALLBACK_SLOT* Entry = &Global_TimerCallbackSlots[Slot];
  Entry->Running = 0;
  Entry->Record->Running.store(false, std::memory_order_release);
  u64 Wait = 3ull * Entry->Interval;
  if (Wait >= osl::kInfinite) Wait = osl::kInfinite - 1;
  {
    // The slot is given back below: a forced end of the caller waits.
    osl::HoldScope Hold;
    osl::WaitForThread(Entry->Thread, static_cast<u32>(Wait));
  }
  osl::CloseHandle(Entry->Thread);
  _NalReleaseTimerRecord(Entry->Record);
  std::memset(Entry, 0, sizeof(*Entry));
  return NAL_SUCCESS;
}

// ---- Worker threads ----

NAL_STATUS NalCreateThread(NAL_THREAD_FUNC Routine, void* Context, NAL_THREAD* Thread) {
  if (Routine == nullptr || Thread == nullptr) return NAL_INVALID_PARAMETER;
  u32 ThreadId = 0;
  osl::Handle Handle = osl::CreateThread(Routine, Context, &ThreadId);
  Thread->Thread = Handle;
  Thread->ThreadId = ThreadId;
  return Handle == osl::kNullHandle ? NAL_INVALID_PARAMETER : NAL_SUCCESS;
}

BOOLEAN NalIsThreadRunning(NAL_THREAD* Thread) {
  if (Thread == nullptr) return FALSE;
  u32 ExitCode = 0;
  if (!osl::GetExitCodeThread(Thread->Thread, &ExitCode)) return FALSE;
  return ExitCode == osl::kStillActive ? TRUE : FALSE;
}

NAL_STATUS NalTerminateThread(NAL_THREAD* Thread) {
  if (Thread == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  return osl::TerminateThread(Thread->Thread, 0) ? NAL_SUCCESS : NAL_RESOURCE_NOT_AVAILABLE;
}
