/*
 * Carries out the driver's memory, register, DMA and configuration requests on a simulated
 * machine. Map resolves a physical range to RAM or a device target and records it in the window
 * table, which Read and Write then search without a lock. The owners' array runs parallel to the
 * table's slots, and both change together under the mutex, as does the map of DMA blocks. The
 * machine is held by reference and must outlive this object, whose destructor still gives DMA
 * blocks back to it.
 */
#include "sim_backend.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace kdrv {

namespace {

constexpr uint64_t k4GiB = uint64_t{1} << 32;
constexpr size_t kPage = 4096;

// True when [p, p + length) lies below 4 GiB, so it travels in 32-bit fields.
bool Below4GiB(const void* p, uint64_t length) {
  const auto a = reinterpret_cast<uintptr_t>(p);
  // The end may equal 4 GiB: 0xFFFFF000 plus 0x1000 passes, as the last byte is still addressable
  // in 32 bits.
  return a != 0 && a + length <= k4GiB;
}

}  // namespace

SimBackend::SimBackend(sim::Machine& machine) : machine_(machine) {}

SimBackend::~SimBackend() {
  std::lock_guard<std::mutex> lock(mu_);
  for (int slot = 0; slot < WindowTable::kMaxWindows; ++slot) ReleaseWindow(slot);
  for (auto& [key, block] : dma_) machine_.FreeDma(block.host);
  dma_.clear();
}

// Nothing is shared until the window is added: the range is resolved and reserved in local
// variables first, and the lock is taken only to publish the result. On failure *va stays 0.
uint32_t SimBackend::Map(uint64_t phys, uint32_t length, uint32_t pid, uint32_t* va) {
  *va = 0;
  sim::Region region;
  if (length == 0 || !machine_.Resolve(phys, length, &region)) return status::kMapFailed;

  WindowTable::Window window;
  window.length = length;
  WindowOwner owner;
  owner.pid = pid;
  if (region.ram != nullptr) {
    uint8_t* host = region.ram + (phys - region.base);
    if (!Below4GiB(host, length)) return status::kMapFailed;
    window.base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host));
    window.ram = host;
  } else if (region.mmio != nullptr) {
    // A fresh inaccessible range gives the window a unique address; the
    // physical address's offset in its page is kept, as a real mapping does.
    const size_t in_page = phys & (kPage - 1);
    // Rounds up to whole pages, counting the leading offset: in_page 0x10 with length 0x1000 needs
    // 0x2000 bytes, because the window touches two pages.
    const size_t span = (in_page + length + kPage - 1) & ~(kPage - 1);
    void* reserved = mmap(nullptr, span, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_32BIT, -1, 0);
    if (reserved == MAP_FAILED) return status::kAllocationFailed;
    if (!Below4GiB(reserved, span)) {
      munmap(reserved, span);
      return status::kAllocationFailed;
    }
    window.base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(reserved) + in_page);
    window.mmio = region.mmio;
    // Register accesses are addressed relative to the region, so the window remembers where in the
    // region it begins.
    window.offset = phys - region.base;
    owner.reservation = reserved;
    owner.reserved = span;
  } else {
    return status::kMapFailed;
  }

  std::lock_guard<std::mutex> lock(mu_);
  const int slot = windows_.Add(window);
  if (slot < 0) {
    // With the table full, no slot owns the reserved range, so it must be released here.
    if (owner.reservation != nullptr) munmap(owner.reservation, owner.reserved);
    return status::kAllocationFailed;
  }
  // Set under the same lock as Add, so Unmap cannot find the slot with its previous owner data.
  owners_[slot] = owner;
  *va = window.base;
  return status::kSuccess;
}

// The caller holds mu_. A free slot is skipped, which lets the destructor walk the whole table.
void SimBackend::ReleaseWindow(int slot) {
  if (windows_.Get(slot).length == 0) return;
  // The window leaves the table before its range goes back to the system; otherwise a lookup could
  // still match an address that the system may already have reused.
  windows_.Remove(slot);
  if (owners_[slot].reservation != nullptr) {
    munmap(owners_[slot].reservation, owners_[slot].reserved);
  }
  owners_[slot] = WindowOwner{};
}

// Only the exact base address and the process that mapped it match; an address inside the window
// does not. RAM mapped twice by one process gives two windows with the same base, and each call
// removes one, the lowest slot first.
uint32_t SimBackend::Unmap(uint32_t va, uint32_t pid) {
  std::lock_guard<std::mutex> lock(mu_);
  for (int slot = 0; slot < WindowTable::kMaxWindows; ++slot) {
    const WindowTable::Window w = windows_.Get(slot);
    if (w.length != 0 && w.base == va && owners_[slot].pid == pid) {
      ReleaseWindow(slot);
      return status::kSuccess;
    }
  }
  return status::kNotMapped;
}

// The size must not exceed 4, as the bytes go through a 32-bit value. Reads from RAM narrower than
// that leave the remaining bytes zero. When no window holds the access, *value is left alone.
bool SimBackend::Read(uint32_t address, unsigned size, uint32_t* value) {
  WindowTable::Hit hit;
  if (!windows_.Find(address, size, &hit)) return false;
  if (hit.ram != nullptr) {
    uint32_t v = 0;
    std::memcpy(&v, hit.ram, size);
    *value = v;
  } else {
    *value = static_cast<uint32_t>(hit.mmio->Read(hit.offset, size));
  }
  return true;
}

bool SimBackend::Write(uint32_t address, unsigned size, uint32_t value) {
  WindowTable::Hit hit;
  if (!windows_.Find(address, size, &hit)) return false;
  if (hit.ram != nullptr) {
    std::memcpy(hit.ram, &value, size);
  } else {
    hit.mmio->Write(hit.offset, size, value);
  }
  return true;
}

bool SimBackend::AllocateDma(uint32_t pid, uint32_t size, uint32_t alignment, uint32_t* va,
                             uint64_t* phys) {
  if (alignment == 0) alignment = 1;
  // A power of two shares no bit with its predecessor: 16 & 15 is 0 and passes, 12 & 11 is 8 and
  // is refused.
  if (size == 0 || (alignment & (alignment - 1)) != 0) return false;
  std::lock_guard<std::mutex> lock(mu_);
  void* host = nullptr;
  uint64_t physical = 0;
  if (!machine_.AllocateDma(size, alignment, &host, &physical)) return false;
  if (!Below4GiB(host, size)) {
    // A block that cannot be named by a 32-bit address is of no use to the caller, so it goes
    // straight back to the arena.
    machine_.FreeDma(host);
    return false;
  }
  const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host));
  dma_[{pid, address}] = DmaBlock{host, size};
  *va = address;
  *phys = physical;
  return true;
}

bool SimBackend::FreeDma(uint32_t pid, uint32_t va) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = dma_.find({pid, va});
  // The key includes the process id, so one process cannot free another's block.
  if (it == dma_.end()) return false;
  machine_.FreeDma(it->second.host);
  dma_.erase(it);
  return true;
}

uint8_t* SimBackend::Ram(uint32_t address, uint32_t count) {
  if (address == 0 || count == 0) return nullptr;
  auto* p = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
  // PhysicalOf answers 0 outside RAM, and RAM may start at physical 0: the
  // round trip through HostOf tells the two apart.
  const uint64_t phys = machine_.PhysicalOf(p);
  return machine_.HostOf(phys, count) == p ? p : nullptr;
}

bool SimBackend::PhysicalOf(uint32_t va, uint64_t* phys) {
  uint8_t* p = Ram(va, 1);
  if (p == nullptr) return false;
  *phys = machine_.PhysicalOf(p);
  return true;
}

std::vector<uint32_t> SimBackend::PciLocations() {
  std::vector<uint32_t> out;
  for (sim::PciFunction* f : machine_.PciFunctions()) {
    const sim::PciAddress a = f->Address();
    // The packed form carries an 8-bit segment; a function beyond it cannot
    // be named on the wire.
    if (a.segment > 0xFF || a.device > 31 || a.function > 7) continue;
    out.push_back(PackLocation({static_cast<uint8_t>(a.segment), a.bus, a.device, a.function}));
  }
  std::sort(out.begin(), out.end(),
            [](uint32_t x, uint32_t y) { return BusOrder(x) < BusOrder(y); });
  // std::unique drops only neighbouring duplicates, so the sort has to come first.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

sim::PciFunction* SimBackend::FindFunction(uint32_t packed) {
  const PciLocation l = UnpackLocation(packed);
  return machine_.FindPci({l.segment, l.bus, l.device, l.function});
}

uint32_t SimBackend::ReadConfig(uint32_t packed, uint32_t index, uint32_t* value) {
  if (index >= kConfigDwords) return status::kConfigNotAvailable;
  sim::PciFunction* f = FindFunction(packed);
  if (f == nullptr) return status::kInvalidSlot;
  *value = f->ConfigRead32(index * 4);
  return status::kSuccess;
}

uint32_t SimBackend::WriteConfig(uint32_t packed, uint32_t index, uint32_t value, uint8_t lanes) {
  if (index >= kConfigDwords) return status::kConfigNotAvailable;
  sim::PciFunction* f = FindFunction(packed);
  if (f == nullptr) return status::kInvalidSlot;
  // Only the low four lane bits are passed on; the dword index becomes a byte offset, so index 4
  // writes at 0x10.
  f->ConfigWrite32(index * 4, value, lanes & 0xF);
  return status::kSuccess;
}

size_t SimBackend::WindowCount() {
  // The table's count is a plain int that Add and Remove change under this lock.
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<size_t>(windows_.Count());
}

size_t SimBackend::DmaBlockCount() {
  std::lock_guard<std::mutex> lock(mu_);
  return dma_.size();
}

}  // namespace kdrv
