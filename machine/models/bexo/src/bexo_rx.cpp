// The Bexo model's receive unit, frame routing and statistics counters.
#include "sim/models/bexo_rx.h"

#include <algorithm>
#include <cstring>

#include "sim/models/bexo.h"

namespace sim::bexo {

namespace {

// Places received frames in the descriptor list a driver keeps in guest memory, and holds the
// statistics counters that record each outcome. Command() starts, aborts or rebases the receive
// unit; Deliver() then fills the descriptor at current_ and follows its link, until an end-of-list
// or suspend bit, or memory it cannot map, stops the unit. Frames from the wire wait in an inbox
// under a lock of their own, so queueing one does not wait for a delivery. Deliver() calls Count()
// while holding the receive lock, so the order is receive lock first, statistics lock second.
uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr uint8_t kPromiscuous = 0x01;  // configuration byte 15
// Byte offsets in the receive descriptor. The status word sits at 0 and the command word at 2; the
// frame data follows the header, at kRfdHeader.
constexpr uint32_t kRfdLink = 4;
constexpr uint32_t kRfdCount = 12;
constexpr uint32_t kRfdSize = 14;

// The length check comes first because the tests below read six destination bytes. The promiscuous
// bit then admits the frame whatever its address; otherwise it must be broadcast or match the
// station address exactly.
bool Admitted(const uint8_t* frame, uint32_t length, const std::array<uint8_t, 32>& map,
              const std::array<uint8_t, 6>& station) {
  if (length < 6) return false;
  if (map[15] & kPromiscuous) return true;
  if (std::all_of(frame, frame + 6, [](uint8_t b) { return b == 0xFF; })) return true;
  return std::equal(station.begin(), station.end(), frame);
}

}  // namespace

// The first match wins, so field 1 gives kMacLoopback even with phy_loopback set. Field 2 selects
// nothing by itself and falls through to the PHY, plug and wire choices.
Route RouteOf(uint8_t loopback_field, bool phy_loopback, bool plug_link) {
  if (loopback_field == 1) return Route::kMacLoopback;
  if (loopback_field == 3 || phy_loopback) return Route::kPhyLoopback;
  if (plug_link) return Route::kPlug;
  return Route::kWire;
}

ReceivePart::ReceivePart(RxDma dma, StatisticsPart& stats) : dma_(std::move(dma)), stats_(stats) {}

void ReceivePart::Reset(HookContext&) {
  // Only the two addresses are cleared; fault flags and the delivered count survive a reset.
  std::lock_guard lock(mu_);
  base_ = 0;
  current_ = 0;
}

void ReceivePart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("rx.drops_frames", "frames looped back are lost", [this](bool on) {
    std::lock_guard lock(mu_);
    drops_ = on;
  });
  faults.AddFlag("rx.corrupts_frames", "a received frame has its last byte inverted",
                 [this](bool on) {
                   std::lock_guard lock(mu_);
                   corrupts_ = on;
                 });
  faults.AddFlag("rx.crc_errors", "frames received are counted as CRC errors", [this](bool on) {
    std::lock_guard lock(mu_);
    crc_errors_ = on;
  });
}

// Callers hold mu_. The old status is read before it is overwritten, since kAckRnr is raised only
// on leaving ready: suspended to idle raises nothing.
void ReceivePart::SetStatus(HookContext& ctx, uint8_t status) {
  const uint8_t before = static_cast<uint8_t>(ctx.Get(kScbStatus) & kRuMask);
  ScbPart::SetRuStatus(ctx, status);
  if (before == kRuReady && status != kRuReady) ScbPart::Acknowledge(ctx, kAckRnr);
}

void ReceivePart::Command(HookContext& ctx, uint8_t command, uint32_t pointer) {
  std::lock_guard lock(mu_);
  switch (command) {
    case kRuStart:
      // The descriptor is not looked at here; an address that cannot be mapped shows up at the
      // next admitted frame. A later base load leaves current_ alone and counts from the next
      // start or link.
      current_ = base_ + pointer;
      SetStatus(ctx, kRuReady);
      break;
    case kRuAbort:
      SetStatus(ctx, kRuIdle);
      break;
    case kRuLoadBase:
      base_ = pointer;
      break;
    default:
      break;
  }
}

void ReceivePart::UnitsReset(HookContext& ctx) {
  std::lock_guard lock(mu_);
  SetStatus(ctx, kRuIdle);
}

bool ReceivePart::Deliver(HookContext& ctx, const uint8_t* frame, uint32_t length, bool loopback,
                          const std::array<uint8_t, 32>& map,
                          const std::array<uint8_t, 6>& station) {
  std::lock_guard lock(mu_);
  if (loopback && drops_) return false;
  if (!Admitted(frame, length, map, station)) return false;
  // Filtering comes before this check, so a frame meant for another station is never counted as a
  // resource drop.
  if ((ctx.Get(kScbStatus) & kRuMask) != kRuReady) {
    stats_.Count(kStatResourceDrops);
    return false;
  }
  uint8_t* rfd = dma_(current_, kRfdHeader);
  if (rfd == nullptr) {
    stats_.Count(kStatResourceDrops);
    SetStatus(ctx, kRuNoResources);
    return false;
  }
  const uint32_t size = Get16(rfd + kRfdSize) & kRfdCountMask;
  // A frame longer than the buffer is cut: 1514 bytes into a size of 1500 stores 1500. With a size
  // of 0 nothing is copied, and rfd merely stands in as a non-null pointer to pass the check
  // below.
  const uint32_t stored = std::min(length, size);
  uint8_t* data = stored != 0 ? dma_(current_ + kRfdHeader, stored) : rfd;
  if (data == nullptr) {
    stats_.Count(kStatResourceDrops);
    SetStatus(ctx, kRuNoResources);
    return false;
  }
  if (stored != 0) {
    std::memcpy(data, frame, stored);
    if (corrupts_) data[stored - 1] = static_cast<uint8_t>(~data[stored - 1]);
  }
  Put16(rfd + kRfdCount, static_cast<uint16_t>(stored | kRfdEof | kRfdFilled));
  // The completion bits go in after the data and the count, and are ORed so that the other status
  // bits stay.
  Put16(rfd, static_cast<uint16_t>(Get16(rfd) | kRfdComplete | kRfdOk));
  // The CRC fault changes only which counter goes up; the frame is still stored, acknowledged and
  // reported as delivered.
  stats_.Count(crc_errors_ ? kStatCrcErrors : kStatReceived);
  delivered_++;
  ScbPart::Acknowledge(ctx, kAckFr);
  const uint16_t command = Get16(rfd + 2);
  // End of list wins when both bits are set. In either stop current_ stays on the descriptor just
  // filled; otherwise the link is added to the base, so base 0x10000 and link 0x40 give 0x10040.
  if (command & kRfdEndOfList) {
    SetStatus(ctx, kRuNoResources);
  } else if (command & kRfdSuspend) {
    SetStatus(ctx, kRuSuspended);
  } else {
    current_ = base_ + Get32(rfd + kRfdLink);
  }
  return true;
}

void ReceivePart::QueueFromWire(const uint8_t* frame, uint32_t length) {
  std::lock_guard lock(inbox_mu_);
  inbox_.emplace_back(frame, frame + length);
}

std::deque<std::vector<uint8_t>> ReceivePart::TakeInbox() {
  std::lock_guard lock(inbox_mu_);
  return std::exchange(inbox_, {});
}

uint64_t ReceivePart::current() {
  std::lock_guard lock(mu_);
  return current_;
}

uint64_t ReceivePart::delivered() {
  std::lock_guard lock(mu_);
  return delivered_;
}

StatisticsPart::StatisticsPart(RxDma dma) : dma_(std::move(dma)) {}

// A reset zeroes the counters; the dump address stays loaded.
void StatisticsPart::Reset(HookContext&) {
  std::lock_guard lock(mu_);
  counters_.fill(0);
}

void StatisticsPart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("stats.dump_never_completes", "a dump never writes its completion dword",
                 [this](bool on) {
                   std::lock_guard lock(mu_);
                   never_completes_ = on;
                 });
}

void StatisticsPart::Command(HookContext&, uint8_t command, uint32_t pointer) {
  std::lock_guard lock(mu_);
  if (command == kCuDumpAddress) {
    dump_address_ = pointer;
    return;
  }
  if (command != kCuDumpReset) return;
  uint8_t* area = dma_(dump_address_, 4 * kStatisticsCounters + 4);
  // Returning here keeps the counts, as they are zeroed only after a dump that was written.
  if (area == nullptr) return;
  for (uint32_t i = 0; i < kStatisticsCounters; i++) Put32(area + 4 * i, counters_[i]);
  // The completion dword follows the last counter and is written after all of them. Counter i lies
  // at byte 4 * i, so counter 3 is at 12.
  if (!never_completes_) Put32(area + 4 * kStatisticsCounters, kStatisticsComplete);
  counters_.fill(0);
}

void StatisticsPart::Count(uint32_t counter) {
  std::lock_guard lock(mu_);
  if (counter < kStatisticsCounters) counters_[counter]++;
}

std::array<uint32_t, kStatisticsCounters> StatisticsPart::counters() {
  std::lock_guard lock(mu_);
  return counters_;
}

}  // namespace sim::bexo
