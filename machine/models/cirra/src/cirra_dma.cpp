// The Cirra model's data path: rings, routing, receive filter, statistics
// and packet FIFO (cirra_dma.h).
#include "sim/models/cirra_dma.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "sim/models/ring_dma.h"

namespace sim::cirra {

using namespace datapath;

namespace {

// Moves frames between descriptor rings in host memory and the simulated port, triggered by writes
// of the transmit tail or control register. Transmit gathers descriptors into frames, and Route
// counts each one and either logs it as sent on the wire or hands it to Deliver, which filters it
// and fills a receive buffer. Both directions leave a copy in the packet FIFO and update counters
// through StatsPart::Count. The DMA part's mutex covers its own state and is not recursive, so
// Transmit releases it before calling Route, which takes it again.
constexpr size_t kWireLog = 64;

// Uses up one shot of a fault counter. A value of 2 gives true, true, then false; UINT64_MAX is
// never decremented and so stays on until it is set again.
bool Take(uint64_t& remaining) {
  if (remaining == 0) return false;
  if (remaining != UINT64_MAX) remaining--;
  return true;
}

void AddPlain(std::vector<RegisterSpec>& rows, uint32_t offset, const char* name,
              uint32_t writable, uint32_t count = 1) {
  rows.push_back({.offset = offset, .name = name, .writable = writable, .count = count});
}

// Compares against one receive address entry, stored low byte first. 02:7E:57:00:16:00 is low word
// 0x00577E02 and high word 0x80000016, where bit 31 marks it valid; without that bit nothing
// matches.
bool SameAddress(HookContext& ctx, uint32_t entry, const uint8_t* address) {
  const uint64_t low = ctx.Get(kRal0 + 8 * entry);
  const uint64_t high = ctx.Get(kRal0 + 8 * entry + 4);
  if (!(high & kRahValid)) return false;
  const uint8_t stored[6] = {static_cast<uint8_t>(low),       static_cast<uint8_t>(low >> 8),
                             static_cast<uint8_t>(low >> 16), static_cast<uint8_t>(low >> 24),
                             static_cast<uint8_t>(high),      static_cast<uint8_t>(high >> 8)};
  return std::memcmp(stored, address, 6) == 0;
}

}  // namespace

// With byte 4 = 0x34 and byte 5 = 0x12, type 0 gives 0x3 | 0x120 = 0x123, which Admits looks up in
// table register 9 (0x224), bit 3. Type 3 gives 0x1234 & 0xFFF = 0x234.
uint32_t MulticastHash(uint32_t type, const uint8_t* address) {
  const uint32_t b4 = address[4], b5 = address[5];
  switch (type) {
    case 0: return (b4 >> 4 | b5 << 4) & 0xFFF;
    case 1: return (b4 >> 3 | b5 << 5) & 0xFFF;
    case 2: return (b4 >> 2 | b5 << 6) & 0xFFF;
    default: return (b4 | b5 << 8) & 0xFFF;
  }
}

// The ranges yield 18 + 8 + 18 + 2 + 14 = 60 entries, exactly the array size. Changing a range
// means changing kStatisticsRegisters too: more entries would write past the array, and fewer
// would leave zeros that AddRows declares as offset 0.
std::array<uint32_t, kStatisticsRegisters> datapath::StatisticsRegisters() {
  std::array<uint32_t, kStatisticsRegisters> regs{};
  size_t n = 0;
  for (uint32_t r = 0x2000; r <= 0x2044; r += 4) regs[n++] = r;
  for (uint32_t r = 0x2048; r <= 0x2080; r += 8) regs[n++] = r;
  for (uint32_t r = 0x2100; r <= 0x2144; r += 4) regs[n++] = r;
  regs[n++] = 0x2148;
  regs[n++] = 0x2150;
  for (uint32_t r = 0x2170; r <= 0x21D8; r += 8) regs[n++] = r;
  return regs;
}

// ---- statistics ----

void StatsPart::AddRows(std::vector<RegisterSpec>& rows) const {
  static const std::array<uint32_t, kStatisticsRegisters> kRegs = StatisticsRegisters();
  for (uint32_t reg : kRegs) {
    rows.push_back({.offset = reg, .name = "STATISTIC", .clear_on_read = 0xFFFFFFFF});
  }
}

void StatsPart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("stats.tx_uncounted", "frames sent are not counted as packets sent",
                 [this](bool on) { tx_uncounted_ = on; });
}

void StatsPart::Count(HookContext& ctx, uint32_t reg, uint64_t n, bool wide) {
  // The sum is formed in 64 bits so the carry survives. Low word 0xFFFFFFF0 plus 0x20 stores 0x10
  // and, when wide, adds 1 to the high word at reg + 4; a narrow counter just wraps.
  const uint64_t sum = ctx.Get(reg) + n;
  ctx.Set(reg, sum & 0xFFFFFFFF);
  if (wide) ctx.Set(reg + 4, (ctx.Get(reg + 4) + (sum >> 32)) & 0xFFFFFFFF);
}

// Works on the register file directly, without a HookContext, and each counter wraps at 32 bits.
void StatsPart::AddLinkFaults(RegisterFile& regs, uint32_t remote, uint32_t local) {
  regs.Poke(kStatRemoteFaults, (regs.Peek(kStatRemoteFaults) + remote) & 0xFFFFFFFF);
  regs.Poke(kStatLocalFaults, (regs.Peek(kStatLocalFaults) + local) & 0xFFFFFFFF);
}

// ---- packet FIFO ----

FifoPart::FifoPart() : memory_(kFifoSize, 0) {}

void FifoPart::AddRows(std::vector<RegisterSpec>& rows) const {
  // Page registers keep the 4 KiB page bits inside their part.
  AddPlain(rows, kFifoPage0, "PBM_PAGE0", (kFifoPart1 - 1) & ~(kFifoWindowSize - 1));
  // 0x7FFF without its low 12 bits leaves 0x7000, which is pages 0 to 7 of the transmit buffer.
  // The same formula above gives 0x3F000 for the receive buffer.
  AddPlain(rows, kFifoPage1, "PBM_PAGE1", (kFifoSize - kFifoPart1 - 1) & ~(kFifoWindowSize - 1));
  rows.push_back({.offset = kFifoWindow0,
                  .name = "PBM_WINDOW0",
                  .writable = 0xFFFFFFFF,
                  .count = kFifoWindowSize / 4});
  rows.push_back({.offset = kFifoWindow1,
                  .name = "PBM_WINDOW1",
                  .writable = 0xFFFFFFFF,
                  .count = kFifoWindowSize / 4});
}

// Maps a window dword to FIFO memory through the current page register. Window 0x6000 with page
// 0x2000 and index 3 gives 0x40000 + 0x2000 + 12 = 0x4200C.
uint32_t* FifoPart::Dword(HookContext& ctx, uint32_t window, uint32_t index) {
  const bool part1 = window == kFifoWindow1;
  const uint64_t page = ctx.Get(part1 ? kFifoPage1 : kFifoPage0);
  const uint64_t at = (part1 ? kFifoPart1 : 0) + page + 4 * uint64_t{index};
  // With the page masks from AddRows the highest dword is 0x47FFC, which just fits. A null result
  // makes a read return 0 and a write vanish.
  if (at + 4 > memory_.size()) return nullptr;
  return reinterpret_cast<uint32_t*>(memory_.data() + at);
}

void FifoPart::Attach(RegisterFile& regs) {
  for (uint32_t window : {kFifoWindow0, kFifoWindow1}) {
    // The value is fetched from memory at each read, since the same window register shows other
    // bytes once the page changes or a frame is stored.
    regs.OnRead(window, [this, window](HookContext& ctx, Register& reg) {
      uint32_t v = 0;
      if (const uint32_t* d = Dword(ctx, window, reg.index)) std::memcpy(&v, d, 4);
      reg.value = v;
    });
    regs.OnWrite(window, [this, window](HookContext& ctx, Register& reg, const WriteEvent&) {
      const uint32_t v = static_cast<uint32_t>(reg.value.load());
      if (uint32_t* d = Dword(ctx, window, reg.index)) std::memcpy(d, &v, 4);
    });
  }
}

// Both write positions return to 0 with the memory, so the next frame in each direction starts at
// the beginning of its part.
void FifoPart::Reset(HookContext&) {
  std::fill(memory_.begin(), memory_.end(), uint8_t{0});
  rx_at_ = 0;
  tx_at_ = 0;
}

void FifoPart::Store(bool transmit, std::span<const uint8_t> frame) {
  const uint32_t base = transmit ? kFifoPart1 : 0;
  const uint32_t size = transmit ? kFifoSize - kFifoPart1 : kFifoPart1;
  uint32_t& at = transmit ? tx_at_ : rx_at_;
  // Whole dwords, so that a frame starts on a dword.
  const size_t n = std::min<size_t>(frame.size(), size);
  // A frame may wrap. Six transmit bytes stored at position 0x7FFC put four at 0x47FFC and two at
  // 0x40000; the position then advances by 8, the padded length, to 4.
  for (size_t i = 0; i < n; ++i) memory_[base + (at + i) % size] = frame[i];
  at = static_cast<uint32_t>((at + ((n + 3) & ~size_t{3})) % size);
}

// ---- rings and routing ----

DmaPart::DmaPart(StatsPart& stats, FifoPart& fifo, MemoryFn memory, std::function<bool()> plug)
    : stats_(stats), fifo_(fifo), memory_(std::move(memory)), plug_(std::move(plug)) {}

// Adds nothing, so Attach depends on other rows in the same register file declaring kTdt and
// kTctl.
void DmaPart::AddRows(std::vector<RegisterSpec>&) const {}

// The rows this part hooks, as "mac" and "rings" declare them (for a
// register file of the data path alone, in the model's tests).
void AddDataPathRows(std::vector<RegisterSpec>& rows) {
  AddPlain(rows, kCtrl, "CTRL", 0xFFFFFFFF);
  AddPlain(rows, kMacLoopbackControl, "MAC_LOOPBACK", 0xFFFFFFFF);
  AddPlain(rows, kRctl, "RCTL", 0xFFFFFFFF);
  AddPlain(rows, kRdbal, "RDBAL", 0xFFFFFFF0);
  AddPlain(rows, kRdbah, "RDBAH", 0xFFFFFFFF);
  // Bits 7 to 19 make the length a multiple of 128 bytes, or 8 descriptors. The largest ring is
  // 0xFFF80 / 16 = 65528 entries, so the 16-bit head and tail can index all of it.
  AddPlain(rows, kRdlen, "RDLEN", 0x000FFF80);
  AddPlain(rows, kRdh, "RDH", 0x0000FFFF);
  AddPlain(rows, kRdt, "RDT", 0x0000FFFF);
  static const char* const kRarNames[2 * kReceiveAddresses] = {"RAL0", "RAH0", "RAL1",
                                                               "RAH1", "RAL2", "RAH2"};
  for (uint32_t n = 0; n < 2 * kReceiveAddresses; ++n) {
    // Odd entries are the high words, which keep only two address bytes and the valid bit.
    AddPlain(rows, kRal0 + 4 * n, kRarNames[n], n % 2 ? 0x8000FFFF : 0xFFFFFFFF);
  }
  AddPlain(rows, kMta, "MTA", 0xFFFFFFFF, kTableEntries);
  AddPlain(rows, kVfta, "VFTA", 0xFFFFFFFF, kTableEntries);
  AddPlain(rows, kTctl, "TCTL", 0xFFFFFFFF);
  AddPlain(rows, kTdbal, "TDBAL", 0xFFFFFFF0);
  AddPlain(rows, kTdbah, "TDBAH", 0xFFFFFFFF);
  AddPlain(rows, kTdlen, "TDLEN", 0x000FFF80);
  AddPlain(rows, kTdh, "TDH", 0x0000FFFF);
  AddPlain(rows, kTdt, "TDT", 0x0000FFFF);
}

void DmaPart::Attach(RegisterFile& regs) {
  // Both registers trigger the same scan, so descriptors queued before the unit is enabled go out
  // when the enable is written. The receive tail has no hook: Deliver reads it when a frame
  // arrives.
  regs.OnWrite(kTdt, [this](HookContext& ctx, Register&, const WriteEvent&) { Transmit(ctx); });
  regs.OnWrite(kTctl, [this](HookContext& ctx, Register&, const WriteEvent&) { Transmit(ctx); });
}

// Forgets a half-gathered frame so its data cannot be joined to the first one sent after the
// reset. Armed faults, the wire log and the frame count are kept.
void DmaPart::Reset(HookContext&) {
  std::lock_guard<std::mutex> lock(mu_);
  pending_.clear();
  pending_too_long_ = false;
}

void DmaPart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("dma.tx_stalled", "transmit descriptors are never taken",
                 [this](bool on) {
                   std::lock_guard<std::mutex> lock(mu_);
                   tx_stalled_ = on;
                 });
  faults.Add("dma.drop_frames", "the next n frames sent are lost", [this](uint64_t v) {
    std::lock_guard<std::mutex> lock(mu_);
    drop_frames_ = v;
  });
  faults.Add("dma.corrupt_frames", "the next n frames sent have their last byte inverted",
             [this](uint64_t v) {
               std::lock_guard<std::mutex> lock(mu_);
               corrupt_frames_ = v;
             });
}

std::vector<std::vector<uint8_t>> DmaPart::Sent() {
  std::lock_guard<std::mutex> lock(mu_);
  return {wire_.begin(), wire_.end()};
}

uint64_t DmaPart::FramesSent() {
  std::lock_guard<std::mutex> lock(mu_);
  return frames_sent_;
}

// Takes descriptors from head up to, but not including, tail, and leaves ring and head untouched
// if the unit is disabled, stalled or has no usable ring. Pending data is kept between calls, so a
// frame may be queued over several tail writes.
void DmaPart::Transmit(HookContext& ctx) {
  if (!(ctx.Get(kTctl) & kUnitEnable)) return;
  const uint32_t count = static_cast<uint32_t>(ctx.Get(kTdlen) / 16);
  if (count == 0) return;
  // Finished frames wait here until the lock is released and the new head is stored; only then are
  // they routed.
  std::vector<std::vector<uint8_t>> frames;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (tx_stalled_) return;
    const uint64_t ring = ctx.Get(kTdbah) << 32 | ctx.Get(kTdbal);
    uint8_t* base = Host(ring, uint64_t{count} * 16);
    if (base == nullptr) return;
    uint32_t head = static_cast<uint32_t>(ctx.Get(kTdh));
    const uint32_t tail = static_cast<uint32_t>(ctx.Get(kTdt));
    // An index outside the ring would address memory past it, and a tail that is out of range
    // would never be met by the loop.
    if (head >= count || tail >= count) return;
    ring::DeviceMemoryScope dma;
    // Equal indices mean an empty ring. With 8 descriptors, head 6 and tail 2, the loop takes 6,
    // 7, 0 and 1.
    while (head != tail) {
      uint8_t* d = base + 16 * head;
      const uint32_t control = ring::Load32(d + 8);
      if (((control >> kTxKindShift) & 0xF) == kTxKindData) {
        const uint32_t length = control & 0xFFFF;
        // Tested before appending, so pending data never exceeds kMaxFrame: 16000 bytes held plus
        // 500 more is over 16384. The flag then discards the whole frame at its end of packet, not
        // just this piece.
        if (pending_.size() + length > kMaxFrame) {
          pending_too_long_ = true;
        } else if (length > 0) {
          if (const uint8_t* data = Host(ring::Load64(d), length)) {
            ring::Append(pending_, data, length);
          } else {
            pending_too_long_ = true;  // an address outside memory spoils the frame
          }
        }
        if (control & kTxEop) {
          // Empty frames are not queued, which Route relies on when it touches the last byte.
          if (!pending_too_long_ && !pending_.empty()) frames.push_back(std::move(pending_));
          pending_.clear();
          pending_too_long_ = false;
        }
      }
      // Set only after the buffer has been copied. The release order keeps that copy ahead of the
      // flag, so a driver that sees done may reuse the buffer; the other bits of the dword are
      // preserved.
      std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(d + 12))
          .store(ring::Load32(d + 12) | kDescDone, std::memory_order_release);
      head = head + 1 == count ? 0 : head + 1;
    }
    ctx.Set(kTdh, head);
  }
  for (std::vector<uint8_t>& frame : frames) Route(ctx, frame);
}

void DmaPart::Route(HookContext& ctx, std::vector<uint8_t>& frame) {
  // The plug callback is asked before the lock is taken, so it never runs while this part's mutex
  // is held.
  bool back = plug_ && plug_();
  {
    std::lock_guard<std::mutex> lock(mu_);
    frames_sent_++;
    // Inverted before the copy into the FIFO, so the transmit buffer shows the corrupted byte too.
    // Both faults are consumed for each frame, even when the frame is also dropped.
    if (Take(corrupt_frames_)) frame.back() = static_cast<uint8_t>(~frame.back());
    const bool dropped = Take(drop_frames_);
    if (!stats_.tx_uncounted()) StatsPart::Count(ctx, kStatTxPackets, 1, true);
    StatsPart::Count(ctx, kStatTxBytes, frame.size(), true);
    // Broadcast is tested first because its first byte also has the group bit set and would
    // otherwise count as multicast.
    if (frame.size() >= 6 && ring::IsBroadcast(frame.data())) {
      StatsPart::Count(ctx, kStatTxBroadcast, 1);
    } else if (frame.size() >= 6 && (frame[0] & 1)) {
      StatsPart::Count(ctx, kStatTxMulticast, 1);
    }
    fifo_.Store(true, frame);
    // Placed after the counters and the FIFO copy: a dropped frame looks sent to the driver but
    // reaches neither the wire log nor the receive path.
    if (dropped) return;
    const bool loopback =
        (ctx.Get(kCtrl) & kCtrlMacLoopback) && (ctx.Get(kMacLoopbackControl) & kMacLoopbackBit);
    back = back || loopback;
    if (!back) {
      // The oldest entry leaves first, so the log holds at most the last 64 frames.
      if (wire_.size() >= kWireLog) wire_.pop_front();
      wire_.push_back(frame);
    }
  }
  if (back) Deliver(ctx, frame);
}

bool DmaPart::Admits(HookContext& ctx, std::span<const uint8_t> frame) {
  // Fourteen bytes hold both addresses and the type field; anything shorter is refused before
  // those bytes are read.
  if (frame.size() < 14) return false;
  const uint32_t rctl = static_cast<uint32_t>(ctx.Get(kRctl));
  const uint8_t* dst = frame.data();
  bool pass = false;
  if (ring::IsBroadcast(dst)) {
    pass = (rctl & kRctlBroadcast) != 0;
  } else if (dst[0] & 1) {
    // Entry 0 is not compared for multicast, whereas the unicast branch below tries all three
    // entries.
    pass = (rctl & kRctlMulticastAll) || SameAddress(ctx, 1, dst) || SameAddress(ctx, 2, dst);
    if (!pass) {
      const uint32_t hash = MulticastHash((rctl >> kRctlFilterTypeShift) & 3, dst);
      pass = (ctx.Get(kMta + 4 * (hash >> 5)) >> (hash & 31)) & 1;
    }
  } else {
    pass = (rctl & kRctlUnicastAll) != 0;
    for (uint32_t n = 0; n < kReceiveAddresses && !pass; ++n) pass = SameAddress(ctx, n, dst);
  }
  // Applies only to frames that already passed the address test, and untagged ones skip it. VLAN
  // 100 (0x64) is looked up in register 0x400 + 4 x 3 = 0x40C, bit 4.
  if (pass && (rctl & kRctlVlanFilter) && frame.size() >= 16 && ring::Be16(dst + 12) == 0x8100) {
    const uint32_t vid = ring::Be16(dst + 14) & 0xFFF;
    pass = (ctx.Get(kVfta + 4 * (vid >> 5)) >> (vid & 31)) & 1;
  }
  return pass;
}

void DmaPart::Deliver(HookContext& ctx, std::span<const uint8_t> frame) {
  if (!(ctx.Get(kRctl) & kUnitEnable) || !Admits(ctx, frame)) return;
  const uint32_t count = static_cast<uint32_t>(ctx.Get(kRdlen) / 16);
  const uint32_t head = static_cast<uint32_t>(ctx.Get(kRdh));
  const uint32_t tail = static_cast<uint32_t>(ctx.Get(kRdt));
  const uint64_t ring_phys = ctx.Get(kRdbah) << 32 | ctx.Get(kRdbal);
  uint8_t* base = count > 0 ? Host(ring_phys, uint64_t{count} * 16) : nullptr;
  // A missing ring, a ring outside host memory, an oversized frame or no free descriptor each
  // count one miss. The head, the FIFO and the other receive counters then stay as they were.
  if (base == nullptr || frame.size() > kRxBuffer || ring::RxAvailable(head, tail, count) == 0) {
    StatsPart::Count(ctx, kStatMissed, 1);
    return;
  }
  const uint32_t next = ring::StoreReceivedFrame(
      [this](uint64_t phys, uint64_t length) { return Host(phys, length); }, base, count, head,
      kRxBuffer, frame, ring::RxWriteBack{});
  // The index returned by the store becomes the new head, so the next frame uses the following
  // descriptor.
  ctx.Set(kRdh, next);
  fifo_.Store(false, frame);
  StatsPart::Count(ctx, kStatRxPackets, 1, true);
  StatsPart::Count(ctx, kStatRxBytes, frame.size(), true);
  // Reading the address bytes needs no length check here, since Admits has already refused frames
  // under 14 bytes.
  if (ring::IsBroadcast(frame.data())) {
    StatsPart::Count(ctx, kStatRxBroadcast, 1);
  } else if (frame[0] & 1) {
    StatsPart::Count(ctx, kStatRxMulticast, 1);
  }
}

}  // namespace sim::cirra
