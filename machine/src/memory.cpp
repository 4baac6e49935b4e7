/*
 * Backs simulated physical memory with host memory mapped below 4 GiB, and finds which RAM block
 * or device window holds a physical address. Resolve looks through RAM first and then the windows,
 * while Read and Write go through HostOf and so reach RAM only. The window list is guarded by
 * windows_mu_, shared for lookups and exclusive for changes. The RAM list is used without a lock,
 * so AddRam must not run at the same time as lookups.
 */
#include "sim/memory.h"

#include <errno.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace sim {
namespace {

constexpr uint64_t k4GiB = 1ull << 32;
constexpr uint64_t kPage = 4096;

// Tells whether a range ends at or below limit without computing base + length, which could wrap.
// The first test keeps limit - length from going below zero.
bool Fits(uint64_t base, uint64_t length, uint64_t limit) {
  return length <= limit && base <= limit - length;
}

// Maps length bytes anywhere below 4 GiB (or at hint when given); null when
// the kernel would not.
void* MapLow(uint64_t length, uintptr_t hint) {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  // MAP_FIXED_NOREPLACE makes mmap fail when something is already mapped at the hint, where plain
  // MAP_FIXED would silently replace it.
  flags |= hint ? MAP_FIXED_NOREPLACE : MAP_32BIT;
  void* p = mmap(reinterpret_cast<void*>(hint), length, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // A kernel that does not know MAP_FIXED_NOREPLACE takes the address as a mere hint and may map
  // elsewhere, so the result is checked and given back if it passes 4 GiB.
  if (!Fits(reinterpret_cast<uintptr_t>(p), length, k4GiB)) {  // hint not honoured
    munmap(p, length);
    return nullptr;
  }
  return p;
}

}  // namespace

HostRam::HostRam(uint64_t length, uint64_t congruent_to) : length_(length) {
  if (length == 0 || length % kPage != 0 || length > k4GiB / 2)
    throw MachineError("host memory of " + std::to_string(length) +
                       " bytes: the size must be a non-zero multiple of 4 KiB, at most 2 GiB");
  // Map with slack, then keep the part whose start has the wanted residue.
  uint64_t span = length + kHostAlignment;
  void* p = MapLow(span, 0);
  // MAP_32BIT covers the first 2 GiB only; try fixed spots up to 4 GiB.
  for (uintptr_t hint = 0x10000000; !p && Fits(hint, span, k4GiB); hint += 0x8000000)
    p = MapLow(span, hint);
  if (!p)
    throw MachineError("cannot map " + std::to_string(length) +
                       " bytes of host memory below 4 GiB for the simulated machine (" +
                       std::strerror(errno) + ")");
  uintptr_t start = reinterpret_cast<uintptr_t>(p);
  uint64_t residue = congruent_to % kHostAlignment;
  // Moves start up to the next address with the wanted residue; the added kHostAlignment brings a
  // negative difference back into range. With an alignment of 0x10000, a start of 0x12343000 and a
  // residue of 0x1000, the step is (0x1000 - 0x3000 + 0x10000) % 0x10000 = 0xE000 and keep is
  // 0x12351000. The step stays below kHostAlignment, so length bytes still fit in the span.
  uintptr_t keep = start + ((residue - start % kHostAlignment) + kHostAlignment) % kHostAlignment;
  if (keep > start) munmap(p, keep - start);
  uintptr_t end = keep + length, span_end = start + span;
  if (span_end > end) munmap(reinterpret_cast<void*>(end), span_end - end);
  data_ = reinterpret_cast<uint8_t*>(keep);
}

HostRam::~HostRam() {
  // The constructor has already unmapped the slack on both sides, so only the kept part is left to
  // release.
  munmap(data_, length_);
}

uint8_t* PhysicalMemory::AddRam(uint64_t phys, uint64_t length) {
  if (phys % kPage != 0) throw MachineError("RAM base must be a multiple of 4 KiB");
  if (!Fits(phys, length, UINT64_MAX)) throw MachineError("RAM range wraps around");
  if (OverlapsRam(phys, length)) throw MachineError("RAM ranges overlap");
  // The host block gets the same residue modulo kHostAlignment as phys, so an address aligned in
  // physical memory is equally aligned in the host, up to that size. HostRam throws on a bad
  // length before ram_ is touched.
  auto host = std::make_unique<HostRam>(length, phys);
  uint8_t* data = host->data();
  ram_.push_back({phys, std::move(host)});
  return data;
}

// Ranges are half-open, so blocks that only touch do not overlap: RAM at 0 of 0x1000 bytes leaves
// base 0x1000 free.
bool PhysicalMemory::OverlapsRam(uint64_t base, uint64_t length) const {
  for (const Ram& r : ram_) {
    if (base < r.phys + r.host->length() && r.phys < base + length) return true;
  }
  return false;
}

// Owner and tag together identify a window: a second call with the same pair moves it in place,
// and a length of 0 removes it.
void PhysicalMemory::SetWindow(const void* owner, uint32_t tag, Space space, uint64_t base,
                               uint64_t length, MmioTarget* target) {
  std::unique_lock lock(windows_mu_);
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const Window& w) { return w.owner == owner && w.tag == tag; });
  if (length == 0) {
    if (it != windows_.end()) windows_.erase(it);
  } else if (it != windows_.end()) {
    it->space = space;
    it->base = base;
    it->length = length;
    it->target = target;
  } else {
    windows_.push_back({owner, tag, space, base, length, target});
  }
}

void PhysicalMemory::RemoveWindows(const void* owner) {
  std::unique_lock lock(windows_mu_);
  std::erase_if(windows_, [owner](const Window& w) { return w.owner == owner; });
}

// The whole range must lie in one region, and a length of 0 is looked up as one byte. When nothing
// matches, out is left as it was.
bool PhysicalMemory::Resolve(Space space, uint64_t addr, uint64_t length, Region* out) const {
  if (!Fits(addr, std::max<uint64_t>(length, 1), UINT64_MAX)) return false;
  uint64_t last = addr + std::max<uint64_t>(length, 1) - 1;
  if (space == Space::kMemory) {
    for (const Ram& r : ram_) {
      // Comparing offsets avoids a sum that could wrap, and testing addr first keeps last - r.phys
      // from going below zero. For RAM at 0x1000 of 0x1000 bytes, 8 bytes at 0x1FFC end at offset
      // 0x1003 and are refused.
      if (addr >= r.phys && last - r.phys < r.host->length()) {
        *out = Region{r.phys, r.host->length(), r.host->data(), nullptr};
        return true;
      }
    }
  }
  std::shared_lock lock(windows_mu_);
  for (const Window& w : windows_) {
    if (w.space == space && addr >= w.base && last - w.base < w.length) {
      *out = Region{w.base, w.length, nullptr, w.target};
      return true;
    }
  }
  return false;
}

void* PhysicalMemory::HostOf(uint64_t phys, uint64_t length) const {
  if (!Fits(phys, std::max<uint64_t>(length, 1), UINT64_MAX)) return nullptr;
  uint64_t last = phys + std::max<uint64_t>(length, 1) - 1;
  for (const Ram& r : ram_) {
    if (phys >= r.phys && last - r.phys < r.host->length()) return r.host->data() + (phys - r.phys);
  }
  return nullptr;
}

// The result 0 stands both for a pointer outside RAM and for the first byte of RAM at physical
// address 0.
uint64_t PhysicalMemory::PhysicalOf(const void* host) const {
  auto p = reinterpret_cast<uintptr_t>(host);
  for (const Ram& r : ram_) {
    auto start = reinterpret_cast<uintptr_t>(r.host->data());
    if (p >= start && p - start < r.host->length()) return r.phys + (p - start);
  }
  return 0;
}

// Copies all or nothing: a range that runs from one RAM block into the next fails even if the two
// are adjacent. A length of 0 still needs an address inside RAM.
bool PhysicalMemory::Read(uint64_t phys, void* dst, uint64_t length) const {
  void* src = HostOf(phys, length);
  if (!src) return false;
  if (length) std::memcpy(dst, src, length);
  return true;
}

bool PhysicalMemory::Write(uint64_t phys, const void* src, uint64_t length) const {
  void* dst = HostOf(phys, length);
  if (!dst) return false;
  if (length) std::memcpy(dst, src, length);
  return true;
}

}  // namespace sim
