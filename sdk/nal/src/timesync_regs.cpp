// The time-sync register sequences the families share (naltimesync.h).
#include "naltimesync.h"

#include "nalcodes.h"

NAL_STATUS NalReadTimesyncLatch(NAL_ADAPTER_HANDLE Handle, const NAL_TIMESYNC_ACCESS& Access,
                                const NAL_TIMESYNC_LATCH& Latch, u64* Stamp) {
  if (!(Access.Read(Handle, Latch.Control) & Latch.Valid)) {
    if (Stamp != nullptr) *Stamp = 0;
    return NAL_TIMESTAMP_NOT_FOUND;
  }
  const u64 low = Access.Read(Handle, Latch.Low);
  const u64 high = Access.Read(Handle, Latch.High);
  if (Stamp != nullptr) *Stamp = high << 32 | low;
  return NAL_SUCCESS;
}

void NalReadTimesyncClock(NAL_ADAPTER_HANDLE Handle, const NAL_TIMESYNC_ACCESS& Access,
                          const NAL_TIMESYNC_CLOCK& Clock, u64* Time) {
  const u64 low = Access.Read(Handle, Clock.Low);
  const u64 high = Access.Read(Handle, Clock.High);
  if (Time != nullptr) *Time = high << 32 | low;
}

void NalWriteTimesyncClock(NAL_ADAPTER_HANDLE Handle, const NAL_TIMESYNC_ACCESS& Access,
                           const NAL_TIMESYNC_CLOCK& Clock, u64 Time) {
  const u32 saved = Access.Read(Handle, Clock.Control);
  Access.Write(Handle, Clock.Control, saved | Clock.Hold);
  Access.Write(Handle, Clock.Low, static_cast<u32>(Time));
  Access.Write(Handle, Clock.High, static_cast<u32>(Time >> 32));
  Access.Write(Handle, Clock.Control, saved);
}
