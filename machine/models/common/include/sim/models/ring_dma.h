// Descriptor-ring DMA shared by the device models whose queues use the
// 16-byte legacy and advanced descriptor layouts: little-endian field
// access, the sanitizer scope of device accesses to host memory, the
// receive ring's free-descriptor arithmetic and the storing of a received
// frame across a ring's buffers with its completed (written-back) form.
//
// Completed receive descriptors:
//   legacy    bytes 8-9 length, 10-11 0, 12 status (bit 0 done, bit 1 end
//             of packet, the caller's bits), 13 errors, 14-15 VLAN tag
//   advanced  word 0 and word 1 the caller's (packet type, RSS type and
//             hash), word 2 status (bit 0 done, bit 1 end of packet, the
//             caller's bits) | errors << 24, word 3 length | VLAN tag << 16
// Only the last descriptor of a frame has end of packet, errors and the
// caller's extra bits; every descriptor carries its own length and the tag.
// The done bit is stored last, with release order, after the data.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

namespace sim::ring {

// The device's DMA into host memory is outside the program's memory model:
// software and device agree through the descriptors' done bits, as on a
// bus, so the thread sanitizer is told to leave these accesses alone.
class DeviceMemoryScope {
 public:
#if defined(__SANITIZE_THREAD__)
  DeviceMemoryScope() {
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
  }
  ~DeviceMemoryScope() {
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
  }
#else
  DeviceMemoryScope() {}
  ~DeviceMemoryScope() {}
#endif
  DeviceMemoryScope(const DeviceMemoryScope&) = delete;
  DeviceMemoryScope& operator=(const DeviceMemoryScope&) = delete;
};

// Appends `length` bytes to a frame, or sets a frame to them. memcpy, as
// vector's insert and assign copy with memmove, which the sanitizer builds
// run a byte at a time.
inline void Append(std::vector<uint8_t>& frame, const uint8_t* data, size_t length) {
  if (length == 0) return;
  const size_t at = frame.size();
  frame.resize(at + length);
  std::memcpy(frame.data() + at, data, length);
}
inline void Assign(std::vector<uint8_t>& frame, std::span<const uint8_t> data) {
  frame.resize(data.size());
  if (!data.empty()) std::memcpy(frame.data(), data.data(), data.size());
}

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) {
  std::memcpy(p, &v, 4);
}
inline uint16_t Be16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

inline bool IsBroadcast(const uint8_t* dst) {
  return std::all_of(dst, dst + 6, [](uint8_t b) { return b == 0xFF; });
}

// Receive status bits of both layouts (legacy status byte, advanced word 2).
inline constexpr uint32_t kRxDone = 0x01, kRxEop = 0x02, kRxVlan = 0x08;

// Descriptors the hardware owns from head up to tail - 1 (0 for positions
// outside the ring).
inline uint32_t RxAvailable(uint32_t head, uint32_t tail, uint32_t count) {
  if (count == 0 || head >= count || tail >= count) return 0;
  return (tail + count - head) % count;
}

// A receive queue's ring registers as an engine keeps them (outside the
// register file, where another port's delivery reaches them), by their
// offset in the queue's register block.
struct RxRing {
  static constexpr uint32_t kBaseLow = 0x00, kBaseHigh = 0x04, kLength = 0x08, kHead = 0x10,
                            kTail = 0x18, kControl = 0x28;
  uint32_t bal = 0, bah = 0, len = 0, srrctl = 0, head = 0, tail = 0, rxdctl = 0;
  // The value of register reg of the block; srrctl_reg is where the block
  // holds the buffer control (where it does).
  uint32_t& Field(uint32_t reg, uint32_t srrctl_reg) {
    if (reg == kBaseLow) return bal;
    if (reg == kBaseHigh) return bah;
    if (reg == kLength) return len;
    if (reg == kHead) return head;
    if (reg == kTail) return tail;
    if (reg == srrctl_reg) return srrctl;
    return rxdctl;
  }
};

// What the completed descriptors of one frame carry besides length, done
// and end of packet.
struct RxWriteBack {
  bool advanced = false;
  uint32_t status = 0;  // extra status bits of the last descriptor
  uint32_t errors = 0;  // error bits of the last descriptor
  uint16_t tag = 0;     // the VLAN tag (0 when none is reported)
  uint32_t word0 = 0, word1 = 0, word2 = 0;  // advanced: extra bits of the last descriptor
};

// Stores frame into the buffers of the descriptors from head on (buffer
// bytes each, at the addresses the descriptors hold) and writes their
// completed forms. host(phys, length) maps simulated memory (null: none).
// The caller checked that RxAvailable covers the descriptors needed.
// Returns the new head.
// With inverted set the ring holds every descriptor and write-back with
// every bit complemented.
template <typename HostFn>
uint32_t StoreReceivedFrame(HostFn&& host, uint8_t* ring, uint32_t count, uint32_t head,
                            uint32_t buffer, std::span<const uint8_t> frame,
                            const RxWriteBack& wb, bool inverted = false) {
  const uint32_t needed = static_cast<uint32_t>((frame.size() + buffer - 1) / buffer);
  DeviceMemoryScope dma;
  size_t done = 0;
  for (uint32_t i = 0; i < needed; i++) {
    uint8_t* const slot = ring + 16 * head;
    uint8_t normal[16];
    uint8_t* d = slot;
    if (inverted) {
      for (int k = 0; k < 16; k++) normal[k] = static_cast<uint8_t>(~slot[k]);
      d = normal;
    }
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(buffer, frame.size() - done));
    if (uint8_t* b = host(Load64(d), n)) std::memcpy(b, frame.data() + done, n);
    done += n;
    const bool last = i + 1 == needed;
    const uint32_t status = kRxDone | (last ? kRxEop | wb.status : 0);
    const uint32_t errors = last ? wb.errors : 0;
    if (wb.advanced) {
      Store32(d, last ? wb.word0 : 0);
      Store32(d + 4, last ? wb.word1 : 0);
      Store32(d + 12, n | static_cast<uint32_t>(wb.tag) << 16);
      std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(d + 8))
          .store(status | errors << 24 | (last ? wb.word2 : 0), std::memory_order_release);
    } else {
      d[8] = static_cast<uint8_t>(n);
      d[9] = static_cast<uint8_t>(n >> 8);
      d[10] = 0;
      d[11] = 0;
      d[13] = static_cast<uint8_t>(errors);
      d[14] = static_cast<uint8_t>(wb.tag);
      d[15] = static_cast<uint8_t>(wb.tag >> 8);
      std::atomic_ref<uint8_t>(d[12]).store(static_cast<uint8_t>(status),
                                            std::memory_order_release);
    }
    if (inverted) {
      // The complemented write-back, its status word last.
      for (int k = 0; k < 16; k++) {
        if (k != 8 && k != 12) slot[k] = static_cast<uint8_t>(~normal[k]);
      }
      if (wb.advanced) {
        slot[12] = static_cast<uint8_t>(~normal[12]);
        uint32_t w2;
        std::memcpy(&w2, normal + 8, 4);
        std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(slot + 8))
            .store(~w2, std::memory_order_release);
      } else {
        slot[8] = static_cast<uint8_t>(~normal[8]);
        std::atomic_ref<uint8_t>(slot[12]).store(static_cast<uint8_t>(~normal[12]),
                                                 std::memory_order_release);
      }
    }
    head = head + 1 == count ? 0 : head + 1;
  }
  return head;
}

}  // namespace sim::ring
