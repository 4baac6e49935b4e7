/*
 * Looks up the window that holds an address, without locking, while one writer at a time may add
 * or remove windows. A writer makes the sequence number odd, changes the slot and makes it even
 * again; Find discards its answer and retries if the number was odd or has changed. The high-water
 * mark limits the scan to slots that may be in use, and a per-thread hint tries the last hit
 * first.
 */
#include "window_table.h"

namespace kdrv {

namespace {
// Initial-exec, as the request counters' shard (hooks.h): no loader call per
// access.
constinit thread_local int t_last_slot __attribute__((tls_model("initial-exec"))) = 0;
}  // namespace

bool WindowTable::Match(int slot, uint32_t address, unsigned size, Hit* hit) const {
  // Acquire loads: the sequence re-read in Find cannot move before them.
  const Slot& s = slots_[slot];
  const uint32_t length = s.length.load(std::memory_order_acquire);
  // Unsigned wrap covers addresses below the base: 0xFFF against 0x1000 gives 0xFFFFFFFF, which is
  // never less than the length. A free slot has length 0 and so matches nothing.
  const uint32_t delta = address - s.base.load(std::memory_order_acquire);
  // Comparing with the remaining bytes avoids overflow in address + size: at delta 0xFE of 0x100,
  // a 4-byte access exceeds the 2 bytes left.
  if (delta >= length || size > length - delta) return false;
  uint8_t* ram = s.ram.load(std::memory_order_acquire);
  hit->ram = ram ? ram + delta : nullptr;
  hit->mmio = s.mmio.load(std::memory_order_acquire);
  hit->offset = s.offset.load(std::memory_order_acquire) + delta;
  return true;
}

// What Match writes to *hit may mix old and new fields until the sequence check passes, so use it
// only after a true return.
bool WindowTable::Find(uint32_t address, unsigned size, Hit* hit) const {
  for (;;) {
    const uint32_t seq = seq_.load(std::memory_order_acquire);
    if (seq & 1) continue;  // a writer is at work; it takes a few stores
    bool found = false;
    const int used = high_water_.load(std::memory_order_acquire);
    // The hint is shared by all tables the thread uses and may be out of date, hence the bound
    // check and the full match.
    const int last = t_last_slot;
    if (last < used && Match(last, address, size, hit)) {
      found = true;
    } else {
      for (int i = 0; i < used; ++i) {
        if (Match(i, address, size, hit)) {
          t_last_slot = i;
          found = true;
          break;
        }
      }
    }
    if (seq_.load(std::memory_order_relaxed) == seq) return found;
  }
}

// The slot stores that follow are release stores, so a reader that sees one
// of them also sees the odd sequence number.
void WindowTable::BeginWrite() {
  // A plain load and store suffice, because the owner's lock keeps other writers out.
  seq_.store(seq_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void WindowTable::EndWrite() {
  seq_.store(seq_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

int WindowTable::Add(const Window& w) {
  if (w.length == 0) return -1;
  int slot = 0;
  while (slot < kMaxWindows && slots_[slot].length.load(std::memory_order_relaxed) != 0) ++slot;
  if (slot == kMaxWindows) return -1;
  BeginWrite();
  Slot& s = slots_[slot];
  s.base.store(w.base, std::memory_order_release);
  s.ram.store(w.ram, std::memory_order_release);
  s.mmio.store(w.mmio, std::memory_order_release);
  s.offset.store(w.offset, std::memory_order_release);
  s.length.store(w.length, std::memory_order_release);
  if (slot >= high_water_.load(std::memory_order_relaxed)) {
    high_water_.store(slot + 1, std::memory_order_release);
  }
  EndWrite();
  ++count_;
  return slot;
}

WindowTable::Window WindowTable::Get(int slot) const {
  const Slot& s = slots_[slot];
  return {s.base.load(std::memory_order_relaxed), s.length.load(std::memory_order_relaxed),
          s.ram.load(std::memory_order_relaxed), s.mmio.load(std::memory_order_relaxed),
          s.offset.load(std::memory_order_relaxed)};
}

void WindowTable::Remove(int slot) {
  if (slots_[slot].length.load(std::memory_order_relaxed) == 0) return;
  BeginWrite();
  Slot& s = slots_[slot];
  s.length.store(0, std::memory_order_release);
  s.base.store(0, std::memory_order_release);
  s.ram.store(nullptr, std::memory_order_release);
  s.mmio.store(nullptr, std::memory_order_release);
  s.offset.store(0, std::memory_order_release);
  // The mark drops past every free slot at the top: with slots 0 and 2 in use, removing 2 lowers
  // it from 3 to 1.
  int high = high_water_.load(std::memory_order_relaxed);
  while (high > 0 && slots_[high - 1].length.load(std::memory_order_relaxed) == 0) --high;
  high_water_.store(high, std::memory_order_release);
  EndWrite();
  --count_;
}

}  // namespace kdrv
