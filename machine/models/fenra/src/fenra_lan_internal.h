// What the Fenra model's LAN parts ask of each other: the HMC's object
// lookup (the queue part reads its contexts through it), the statistics
// counters the frame path moves, and the time-sync latches of the frames.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sim/models/fenra.h"

namespace sim::fenra {

inline constexpr unsigned kHmcTx = 0, kHmcRx = 1;

class HmcResolver {
 public:
  virtual ~HmcResolver() = default;
  // Host memory of `bytes` bytes of object `kind` (kHmcTx, kHmcRx) number
  // `index` of function fn, as the function's HMC registers and SD table
  // place it; null with *error set when it does not resolve. Under fn's
  // register-file lock (ctx is its file's).
  virtual uint8_t* Resolve(HookContext& ctx, unsigned fn, unsigned kind, uint32_t index,
                           uint32_t bytes, std::string* error) = 0;
  // Writes of function fn's PD-cache invalidation register (0xC0300).
  virtual uint64_t PdInvalidations(unsigned fn) = 0;
};
HmcResolver& HmcOf(FenraDevice& device);

// The frame classes the counters tell apart.
enum class Cast { kUnicast, kMulticast, kBroadcast };

class LanCounters {
 public:
  virtual ~LanCounters() = default;
  // A frame of `bytes` bytes (without FCS) sent by port fn, from VSI
  // `vsi` (its number).
  virtual void Sent(unsigned fn, unsigned vsi, uint32_t bytes, Cast cast) = 0;
  // A frame received by port fn for VSI `vsi`.
  virtual void Received(unsigned fn, unsigned vsi, uint32_t bytes, Cast cast) = 0;
  // A frame port fn received with a bad CRC.
  virtual void CrcError(unsigned fn) = 0;
  // A frame port fn received but had no descriptor for.
  virtual void Missed(unsigned fn) = 0;
};
LanCounters& CountersOf(FenraDevice& device);

class LanTimesync {
 public:
  virtual ~LanTimesync() = default;
  // A frame sent on a queue of function fn whose context has the time-sync
  // bit: latches its transmit time stamp when transmit stamping is on.
  virtual void TransmitStamp(unsigned fn) = 0;
  // A frame received by function fn: latches its time in a free receive
  // latch when receive stamping is on. Returns the latch used (-1 none).
  virtual int ReceiveStamp(unsigned fn) = 0;
};
LanTimesync& TimesyncOf(FenraDevice& device);

// The wake-up filters (the filters part): a frame port fn received with a
// good CRC, before any VSI takes it.
class LanWakeUp {
 public:
  virtual ~LanWakeUp() = default;
  virtual void FrameReceived(unsigned fn, std::span<const uint8_t> frame) = 0;
};

// The RSS key and lookup table the firmware keeps for a VSI (the key and
// LUT commands).
class RssTables {
 public:
  virtual ~RssTables() = default;
  static constexpr size_t kMaxLut = 512;
  // False when the firmware holds no table for function fn's VSI `vsi`
  // (its number); else the key's first ten words and the table's entries
  // (*lut_size of them, at most kMaxLut; the key 0 when none was set).
  virtual bool Tables(unsigned fn, unsigned vsi, uint32_t* key_words, uint8_t* lut,
                      size_t* lut_size) = 0;
  // Whether function fn's firmware holds a UDP tunnel on `port`.
  virtual bool IsTunnelPort(unsigned fn, uint16_t port) = 0;
};
RssTables* RssTablesOf(FenraDevice& device);

// Field of `width` bits (1 to 64) at bit `low` of a packed context.
inline uint64_t ContextField(const uint8_t* c, unsigned low, unsigned width) {
  const unsigned first = low / 8, shift = low % 8;
  const unsigned bytes = (shift + width + 7) / 8;
  uint64_t v = 0;
  for (unsigned i = 0; i < bytes; i++) {
    const uint64_t byte = c[first + i];
    if (i == 0) {
      v = byte >> shift;
    } else if (8 * i - shift < 64) {
      v |= byte << (8 * i - shift);
    }
  }
  return width >= 64 ? v : v & ((uint64_t{1} << width) - 1);
}

}  // namespace sim::fenra
