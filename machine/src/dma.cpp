/*
 * Hands out aligned, zeroed blocks from one fixed range that has both a host and a physical
 * address, and can be told to refuse requests. Free and used blocks are kept by offset from the
 * start of the range, and a freed block merges with its free neighbours. One mutex guards the
 * block lists, the byte count and the fault settings.
 */
#include "sim/dma.h"

#include <cstring>
#include <iterator>

namespace sim {

DmaArena::DmaArena(uint8_t* host, uint64_t phys, uint64_t size, uint64_t max_alignment)
    : host_(host), phys_(phys), size_(size), max_alignment_(max_alignment) {
  if (size) free_[0] = size;
}

bool DmaArena::Allocate(uint64_t size, uint64_t alignment, void** host, uint64_t* phys) {
  if (alignment == 0) alignment = kMinAlignment;
  // A power of two shares no bits with itself minus one, so 48 is refused and 64 passes.
  if (size == 0 || size > size_ || (alignment & (alignment - 1)) != 0 || alignment > max_alignment_)
    return false;
  if (alignment < kMinAlignment) alignment = kMinAlignment;
  // Blocks are kept in 16-byte units so that every block starts aligned.
  uint64_t length = (size + kMinAlignment - 1) & ~(kMinAlignment - 1);

  std::lock_guard<std::mutex> lock(mu_);
  // Refusals here do not use up the success count: with FailNext(2) and FailAfter(1), two calls
  // fail, one succeeds, and the rest fail.
  if (fail_next_ > 0) {
    --fail_next_;
    return false;
  }
  if (succeed_left_ == 0) return false;
  if (cap_ && in_use_ + length > cap_) return false;

  for (auto it = free_.begin(); it != free_.end(); ++it) {
    uint64_t start = it->first, avail = it->second;
    // Aligns the physical address, not the offset. With phys_ 0x1000, start 0x10 and alignment
    // 0x100, the block lands at offset 0x100 and leaves a lead of 0xF0.
    uint64_t aligned = ((phys_ + start + alignment - 1) & ~(alignment - 1)) - phys_;
    uint64_t lead = aligned - start;
    if (lead > avail || avail - lead < length) continue;
    uint64_t tail = avail - lead - length;
    free_.erase(it);
    if (lead) free_[start] = lead;
    if (tail) free_[aligned + length] = tail;
    used_[aligned] = length;
    in_use_ += length;
    if (succeed_left_ != kNoLimit) --succeed_left_;
    std::memset(host_ + aligned, 0, length);
    *host = host_ + aligned;
    *phys = phys_ + aligned;
    return true;
  }
  return false;
}

bool DmaArena::Free(void* host) {
  auto p = static_cast<uint8_t*>(host);
  if (p < host_ || p >= host_ + size_) return false;
  uint64_t offset = p - host_;
  std::lock_guard<std::mutex> lock(mu_);
  auto used = used_.find(offset);
  // Only the exact start of a live block is accepted, so a second Free or a pointer into a block
  // returns false.
  if (used == used_.end()) return false;
  uint64_t length = used->second;
  used_.erase(used);
  in_use_ -= length;
  // Merge with the free neighbours.
  auto next = free_.lower_bound(offset);
  if (next != free_.end() && next->first == offset + length) {
    length += next->second;
    next = free_.erase(next);
  }
  // next is now the first free block past the merged one, so the entry before it is the only
  // possible left neighbour.
  if (next != free_.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == offset) {
      prev->second += length;
      return true;
    }
  }
  free_[offset] = length;
  return true;
}

void DmaArena::FailNext(uint32_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  fail_next_ = n;
}

void DmaArena::FailAfter(uint32_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  succeed_left_ = n;
}

void DmaArena::SetCap(uint64_t cap) {
  std::lock_guard<std::mutex> lock(mu_);
  cap_ = cap;
}

void DmaArena::ClearFaults() {
  std::lock_guard<std::mutex> lock(mu_);
  fail_next_ = 0;
  succeed_left_ = kNoLimit;
  cap_ = 0;
}

uint64_t DmaArena::BytesInUse() {
  std::lock_guard<std::mutex> lock(mu_);
  return in_use_;
}

size_t DmaArena::BlocksInUse() {
  std::lock_guard<std::mutex> lock(mu_);
  return used_.size();
}

}  // namespace sim
