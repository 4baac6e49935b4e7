// The Harro OS layer's allocations as this test program sees them: its
// plain and device-DMA allocations still held, and a size whose next plain
// allocation is refused. The program interposes the library's allocators
// (harro_alloc_watch.cpp) and counts only what the Harro OS layer asked for.
#pragma once

#include "naltypes.h"

namespace harro_alloc_watch {

struct Held {
  long memory;
  long dma;
  bool operator==(const Held&) const = default;
};
Held Now();
// The next plain allocation of exactly `size` bytes fails (0: none).
void RefuseSize(u32 size);

}  // namespace harro_alloc_watch
