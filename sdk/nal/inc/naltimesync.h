// The register sequences of an IEEE 1588 clock that every family's time
// sync runs alike: reading a time-stamp latch, reading the clock, and
// setting it with the clock held. A family gives its register offsets and
// its register access (the checked public routines or the adapter's slots).
#pragma once

#include "nalapi.h"

typedef u32 (*NAL_TIMESYNC_READ)(NAL_ADAPTER_HANDLE Handle, u32 Offset);
typedef void (*NAL_TIMESYNC_WRITE)(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);

// How a family reaches its time-sync registers.
typedef struct _NAL_TIMESYNC_ACCESS {
  NAL_TIMESYNC_READ Read;
  NAL_TIMESYNC_WRITE Write;
} NAL_TIMESYNC_ACCESS;

// A time-stamp latch: Valid in Control tells a stamp is held; Low, then
// High is read (the High read releases the latch).
typedef struct _NAL_TIMESYNC_LATCH {
  u32 Control;
  u32 Valid;
  u32 Low;
  u32 High;
} NAL_TIMESYNC_LATCH;

// The clock: Low and High hold the time; Hold in Control stops the clock
// while both halves are written.
typedef struct _NAL_TIMESYNC_CLOCK {
  u32 Low;
  u32 High;
  u32 Control;
  u32 Hold;
} NAL_TIMESYNC_CLOCK;

// The latched stamp into *Stamp (may be null) and NAL_SUCCESS, or 0 and
// NAL_TIMESTAMP_NOT_FOUND where none is held.
NAL_STATUS NalReadTimesyncLatch(NAL_ADAPTER_HANDLE Handle, const NAL_TIMESYNC_ACCESS& Access,
                                const NAL_TIMESYNC_LATCH& Latch, u64* Stamp);

// The clock's time into *Time (may be null): low half, then high.
void NalReadTimesyncClock(NAL_ADAPTER_HANDLE Handle, const NAL_TIMESYNC_ACCESS& Access,
                          const NAL_TIMESYNC_CLOCK& Clock, u64* Time);

// Sets the clock to Time with it held, then gives Control back its value.
void NalWriteTimesyncClock(NAL_ADAPTER_HANDLE Handle, const NAL_TIMESYNC_ACCESS& Access,
                           const NAL_TIMESYNC_CLOCK& Clock, u64 Time);
