// Hooks for tests of the driver and of the code above it: extra users of
// the driver, injected request failures, and what the driver was asked.
// Request codes are those of naldrvproto.h (naldrv::kOsRequest,
// naldrv::kPciRequest, naldrv::kBookkeepingRequest); function ids below 64
// are counted and can be failed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kdrv::testing {

// Users besides the open handles of the device, as if other processes held
// the driver: the reference count (bookkeeping request 6) is the number of
// open handles plus these. n may be negative; the count never drops below 0.
void AddReferenceUsers(int n);

// The next n requests of (code, function) fail: nothing is done, a status
// field (when the payload has one) receives status, the device-control call
// returns FALSE. n = 0 disarms.
void FailNextRequests(uint32_t code, uint32_t function, int n, uint32_t status = 0xC86A4009);

// The driver's debug mode as request 54 last set it (off at load).
bool DebugMode();

// Requests received by (code, function) since the start or the last reset,
// whether they succeeded or not.
uint64_t RequestCount(uint32_t code, uint32_t function);
void ResetRequestCounts();

// Mappings and DMA blocks the loaded driver holds (all processes); 0 when
// no driver is loaded.
size_t MappedWindowCount();
size_t DmaBlockCount();

// Clears every hook above (extra users, armed failures, counters).
void Reset();

}  // namespace kdrv::testing
