// The DMA arena: a RAM region of the machine from which the driver hands out
// DMA memory. Blocks are zero-filled, aligned in physical and host address
// alike, and freed by their host address. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace sim {

class DmaArena {
 public:
  static constexpr uint32_t kNoLimit = UINT32_MAX;
  static constexpr uint64_t kMinAlignment = 16;

  // The arena's memory: host address, physical address and size. Host and
  // physical addresses agree modulo max_alignment, the largest alignment an
  // allocation may ask for.
  DmaArena(uint8_t* host, uint64_t phys, uint64_t size, uint64_t max_alignment);
  DmaArena(const DmaArena&) = delete;
  DmaArena& operator=(const DmaArena&) = delete;

  // size > 0; alignment 0 or a power of two up to max_alignment. False when
  // refused, when no free range fits, or when an injected failure applies.
  bool Allocate(uint64_t size, uint64_t alignment, void** host, uint64_t* phys);
  // False when host is not the start of a live block.
  bool Free(void* host);

  // Failure injection. FailNext: the next n allocations fail. FailAfter: n
  // more allocations succeed, then every one fails (kNoLimit: off). Cap: the
  // bytes in use may not exceed cap (0: no cap). ClearFaults undoes all three.
  void FailNext(uint32_t n);
  void FailAfter(uint32_t n);
  void SetCap(uint64_t cap);
  void ClearFaults();

  uint64_t BytesInUse();
  size_t BlocksInUse();
  uint64_t size() const { return size_; }
  uint64_t phys_base() const { return phys_; }
  uint8_t* host_base() const { return host_; }

 private:
  uint8_t* const host_;
  const uint64_t phys_;
  const uint64_t size_;
  const uint64_t max_alignment_;

  std::mutex mu_;
  std::map<uint64_t, uint64_t> free_;  // offset -> length, coalesced
  std::map<uint64_t, uint64_t> used_;  // offset -> length
  uint64_t in_use_ = 0;
  uint32_t fail_next_ = 0;
  uint32_t succeed_left_ = kNoLimit;
  uint64_t cap_ = 0;
};

}  // namespace sim
