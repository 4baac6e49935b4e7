// The Fenra model's port and VSI statistics (sim/models/fenra_lan.h): the
// counter registers, the ones the frame path moves kept here for the whole
// device (port p at + 8 p, VSI v at + 8 v, the same in every function's
// file), 48-bit pairs read low then high (the low read latches the high
// half) and 32-bit singles; every other counter is a stored value.
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "fenra_lan_internal.h"
#include "fenra_parts.h"
#include "sim/models/fenra_lan.h"

namespace sim::fenra {
namespace {

// Sent and Received use the function number as the port index, so there is one port slot per
// function.
constexpr unsigned kPorts = kMaxFunctions, kVsis = 384;
constexpr uint64_t kMask48 = (uint64_t{1} << 48) - 1, kMask32 = 0xFFFFFFFF;

// Counters the frame path moves.
constexpr uint32_t kRxBytes = 0x300000, kRxUnicast = 0x3005A0, kRxMulticast = 0x3005C0,
                   kRxBroadcast = 0x3005E0, kTxBytes = 0x300680, kTxUnicast = 0x3009C0,
                   kTxMulticast = 0x3009E0, kTxBroadcast = 0x300A00, kCrcErrors = 0x300080;
// Bucket b of a direction sits at its base + 0x20 * b, so received frames of 128-255 bytes (bucket
// 2) count at 0x3004C0.
constexpr uint32_t kRxSize64 = 0x300480, kTxSize64 = 0x3006A0;  // six buckets, 0x20 apart
constexpr uint32_t kVsiRxBytes = 0x358000, kVsiRxUnicast = 0x36C000, kVsiRxMulticast = 0x36CC00,
                   kVsiRxBroadcast = 0x36D800, kVsiRxDiscards = 0x310000, kVsiTxBytes = 0x328000,
                   kVsiTxUnicast = 0x33C000, kVsiTxMulticast = 0x33CC00,
                   kVsiTxBroadcast = 0x33D800;

// Port pairs and singles, VSI pairs and singles.
constexpr uint32_t kPortPairs[] = {kRxBytes,     kRxUnicast,   kRxMulticast, kRxBroadcast,
                                   kTxBytes,     kTxUnicast,   kTxMulticast, kTxBroadcast,
                                   0x300480,     0x3004A0,     0x3004C0,     0x3004E0,
                                   0x300500,     0x300520,     0x3006A0,     0x3006C0,
                                   0x3006E0,     0x300700,     0x300720,     0x300740};
constexpr uint32_t kPortSingles[] = {0x300600, 0x348000, kCrcErrors, 0x3000E0, 0x3000C0,
                                     0x300020, 0x300040, 0x3000A0,   0x300140, 0x300160,
                                     0x300980, 0x3009A0, 0x300100,   0x300560, 0x300120,
                                     0x300580, 0x300060};
// Each block is eight singles 32 bytes apart, 0x300180 up to 0x300260 for the first. At 8 bytes a
// port, that spacing has room for four ports before one counter runs into the next.
constexpr uint32_t kPortSingleBlocks[] = {0x300180, 0x300280, 0x300780, 0x300880, 0x300380};
constexpr uint32_t kVsiPairs[] = {kVsiRxBytes, kVsiRxUnicast, kVsiRxMulticast, kVsiRxBroadcast,
                                  kVsiTxBytes, kVsiTxUnicast, kVsiTxMulticast, kVsiTxBroadcast};
constexpr uint32_t kVsiSingles[] = {kVsiRxDiscards, 0x36E400, 0x344000};

// The size bucket (0-5: 64, 65-127, 128-255, 256-511, 512-1023, 1024 and
// up) of a frame of that many bytes with its FCS.
unsigned Bucket(uint32_t bytes) {
  // The FCS is already in the length: a 60-byte frame arrives here as 64 and lands in bucket 0, a
  // 61-byte one as 65 in bucket 1.
  if (bytes <= 64) return 0;
  if (bytes <= 127) return 1;
  if (bytes <= 255) return 2;
  if (bytes <= 511) return 3;
  if (bytes <= 1023) return 4;
  return 5;
}

// The register hooks, the frame path (LanCounters) and StatsControl all work on the same Counter
// objects in counters_. The map is filled in the constructor and not changed afterwards, so the
// raw pointers to its entries stay valid, and the values are atomics, so no lock is taken.
class StatsPart : public Part, public LanCounters, public StatsControl {
 public:
  // The order matters: every base is declared first, then fast_ takes pointers with at(), which
  // throws for a base missing from the tables above, and last the members the frame path uses are
  // filled from fast_.
  explicit StatsPart(FenraDevice& device) : Part(device) {
    for (uint32_t base : kPortPairs) Declare(base, kPorts, true);
    for (uint32_t base : kPortSingles) Declare(base, kPorts, false);
    for (uint32_t block : kPortSingleBlocks) {
      for (uint32_t i = 0; i < 8; i++) Declare(block + 32 * i, kPorts, false);
    }
    for (uint32_t base : kVsiPairs) Declare(base, kVsis, true);
    for (uint32_t base : kVsiSingles) Declare(base, kVsis, false);
    for (uint32_t base : {kRxBytes, kRxUnicast, kRxMulticast, kRxBroadcast, kTxBytes, kTxUnicast,
                          kTxMulticast, kTxBroadcast, kCrcErrors, kVsiRxBytes, kVsiRxUnicast,
                          kVsiRxMulticast, kVsiRxBroadcast, kVsiRxDiscards, kVsiTxBytes,
                          kVsiTxUnicast, kVsiTxMulticast, kVsiTxBroadcast}) {
      fast_[base] = &counters_.at(base);
    }
    for (uint32_t i = 0; i < 6; i++) {
      fast_[kRxSize64 + 0x20 * i] = &counters_.at(kRxSize64 + 0x20 * i);
      fast_[kTxSize64 + 0x20 * i] = &counters_.at(kTxSize64 + 0x20 * i);
    }
    rx_bytes_ = fast_.at(kRxBytes);
    tx_bytes_ = fast_.at(kTxBytes);
    vsi_rx_bytes_ = fast_.at(kVsiRxBytes);
    vsi_tx_bytes_ = fast_.at(kVsiTxBytes);
    // Sent and Received index these arrays with the numeric value of Cast, so the slots must stay
    // in the order unicast, multicast, broadcast.
    for (unsigned c = 0; c < 3; c++) {
      rx_cast_[c] = fast_.at(c == 0 ? kRxUnicast : c == 1 ? kRxMulticast : kRxBroadcast);
      tx_cast_[c] = fast_.at(c == 0 ? kTxUnicast : c == 1 ? kTxMulticast : kTxBroadcast);
      vsi_rx_cast_[c] =
          fast_.at(c == 0 ? kVsiRxUnicast : c == 1 ? kVsiRxMulticast : kVsiRxBroadcast);
      vsi_tx_cast_[c] =
          fast_.at(c == 0 ? kVsiTxUnicast : c == 1 ? kVsiTxMulticast : kVsiTxBroadcast);
    }
    for (unsigned b = 0; b < 6; b++) {
      rx_size_[b] = fast_.at(kRxSize64 + 0x20 * b);
      tx_size_[b] = fast_.at(kTxSize64 + 0x20 * b);
    }
    crc_ = fast_.at(kCrcErrors);
    missed_ = fast_.at(kVsiRxDiscards);
  }

  std::string_view Name() const override { return "stats"; }

  // A pair takes two rows that interleave: port 1 of the counter at 0x300000 has its low half at
  // 0x300008 and its high half at 0x30000C. A single gets the low row only.
  void AddRows(std::vector<RegisterSpec>& rows) const override {
    for (const auto& [base, c] : counters_) {
      rows.push_back({.offset = base, .name = "STAT_LOW", .count = c.count, .stride = 8});
      if (c.pair) {
        rows.push_back({.offset = base + 4, .name = "STAT_HIGH", .count = c.count, .stride = 8});
      }
    }
  }

  // The function number is ignored: the hooks in every register file point at the same counters,
  // which is what makes the values device-wide.
  void AttachFunction(RegisterFile& regs, unsigned) override {
    for (auto& [base, c] : counters_) {
      Counter* counter = &c;
      // Both halves come from one load of the value. With 0x100000005 counted, the low read gives
      // 5 and leaves 1 in the high register, so a carry that comes between the two reads can't mix
      // an old half with a new one.
      regs.OnRead(base, [counter](HookContext& ctx, Register& r) {
        const uint64_t v = counter->Value(r.index);
        r.value = v & kMask32;
        if (counter->pair) ctx.Set(r.offset + 4, v >> 32);
      });
    }
  }

  // The fault adds to the counters instead of replacing them, so each call with n counts another n
  // on top of what is there.
  void AddFaults(FaultRegistry& faults) override {
    faults.Add("stats.crc_errors", "value n: every port's CRC-error counter counts n more",
               [this](uint64_t n) {
                 for (unsigned p = 0; p < kPorts; p++) Add(crc_, p, n);
               });
  }

  // LanCounters.
  void Sent(unsigned fn, unsigned vsi, uint32_t bytes, Cast cast) override {
    // The length comes without the 4-byte FCS, which the byte counters and size buckets include.
    const uint32_t wire = bytes + 4;
    const auto c = static_cast<unsigned>(cast);
    Add(tx_bytes_, fn, wire);
    Add(tx_cast_[c], fn, 1);
    Add(tx_size_[Bucket(wire)], fn, 1);
    // This index is the VSI's number (0-383), not its seid: 512 would lie past the counter's range
    // and Add would drop it.
    Add(vsi_tx_bytes_, vsi, wire);
    Add(vsi_tx_cast_[c], vsi, 1);
  }
  void Received(unsigned fn, unsigned vsi, uint32_t bytes, Cast cast) override {
    const uint32_t wire = bytes + 4;
    const auto c = static_cast<unsigned>(cast);
    Add(rx_bytes_, fn, wire);
    Add(rx_cast_[c], fn, 1);
    Add(rx_size_[Bucket(wire)], fn, 1);
    Add(vsi_rx_bytes_, vsi, wire);
    Add(vsi_rx_cast_[c], vsi, 1);
  }
  void CrcError(unsigned fn) override { Add(crc_, fn, 1); }
  // The discard counter is per VSI but is indexed by function here. That fits the switch's start
  // state, where function fn's own VSI has the number fn.
  void Missed(unsigned fn) override { Add(missed_, fn, 1); }

  // StatsControl.
  void SetCounter(uint32_t offset, uint64_t value) override {
    Counter* c = nullptr;
    unsigned index = 0;
    if (!Locate(offset, &c, &index)) throw MachineError("fenra: no counter at that offset");
    c->values[index].store(value & (c->pair ? kMask48 : kMask32));
  }
  // Reads the counter directly, without latching a high half in any register file.
  uint64_t CounterValue(uint32_t offset) override {
    Counter* c = nullptr;
    unsigned index = 0;
    if (!Locate(offset, &c, &index)) throw MachineError("fenra: no counter at that offset");
    return c->Value(index);
  }

 private:
  // The values grow without bound; they are read at the counter's width,
  // which is where they wrap.
  struct Counter {
    bool pair = false;
    uint32_t count = 0;
    std::unique_ptr<std::atomic<uint64_t>[]> values;
    // The index is not checked here; callers pass a register row's index or one that Locate has
    // checked.
    uint64_t Value(unsigned index) const {
      return values[index].load(std::memory_order_relaxed) & (pair ? kMask48 : kMask32);
    }
  };

  // The new array starts at zero. Declaring a base a second time would throw away its values, so
  // the tables must not repeat one.
  void Declare(uint32_t base, uint32_t count, bool pair) {
    Counter& c = counters_[base];
    c.pair = pair;
    c.count = count;
    c.values = std::make_unique<std::atomic<uint64_t>[]>(count);
  }
  // An index past the counter's range is dropped without an error. Relaxed order is enough because
  // each counter stands alone, but a reader may see a frame's bytes counted before its packet.
  static void Add(Counter* c, unsigned index, uint64_t n) {
    if (index < c->count) c->values[index].fetch_add(n, std::memory_order_relaxed);
  }
  // Steps back from the first base above the offset to the nearest one at or below it. For
  // 0x300008 that is 0x300000, delta 8, index 1; 0x300004 fails because its delta is not a
  // multiple of 8.
  bool Locate(uint32_t offset, Counter** out, unsigned* index) {
    auto it = counters_.upper_bound(offset);
    if (it == counters_.begin()) return false;
    --it;
    const uint32_t delta = offset - it->first;
    if (delta % 8 != 0 || delta / 8 >= it->second.count) return false;
    *out = &it->second;
    *index = delta / 8;
    return true;
  }

  // Locate needs the ordering, and the cached pointers need a container whose entries don't move.
  std::map<uint32_t, Counter> counters_;
  // The counters the frame path moves, looked up once.
  std::map<uint32_t, Counter*> fast_;
  Counter *rx_bytes_ = nullptr, *tx_bytes_ = nullptr, *vsi_rx_bytes_ = nullptr,
          *vsi_tx_bytes_ = nullptr, *crc_ = nullptr, *missed_ = nullptr;
  std::array<Counter*, 3> rx_cast_{}, tx_cast_{}, vsi_rx_cast_{}, vsi_tx_cast_{};
  std::array<Counter*, 6> rx_size_{}, tx_size_{};
};

}  // namespace

std::unique_ptr<Part> MakeStatsPart(FenraDevice& device) {
  return std::make_unique<StatsPart>(device);
}

// Throws both when no part has that name and when the part found is of another type.
StatsControl& StatsOf(FenraDevice& device) {
  auto* part = dynamic_cast<StatsPart*>(device.FindPart("stats"));
  if (part == nullptr) throw MachineError("fenra: the model has no statistics part");
  return *part;
}

}  // namespace sim::fenra
