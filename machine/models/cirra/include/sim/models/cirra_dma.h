// The Cirra adapter model's data path: the transmit and receive rings with
// their descriptors, frame routing (MAC loopback, the wire), the receive
// filter (receive addresses, multicast and VLAN tables), the clear-on-read
// statistics and the packet FIFO memory. Everything runs in the register
// file's hooks, on the writer's thread, before the write returns.
//
// Rings (part "dma"). Receive: base 0x118/0x11C, length in bytes 0x120
// (bits 7-19), head 0x128, tail 0x130; transmit: 0x608/0x60C, 0x610, head
// 0x618, tail 0x620. Descriptors are 16 bytes.
//   Transmit: bytes 0-7 buffer address, bytes 8-11 length (bits 0-15),
//   kind (bits 20-23: 1 data, anything else carries no data), end of
//   packet (bit 24); the device sets bit 0 of bytes 12-15 (done) when it
//   has taken a descriptor. While the transmit control 0x600 bit 1 is set,
//   a write of the tail (or of the enable) takes every descriptor from
//   head to tail; the data of descriptors up to one with end of packet
//   make one frame (at most kMaxFrame bytes; longer ones are dropped).
//   Receive: a frame is stored into the buffer of the descriptor at head
//   (kRxBuffer bytes; the receive control's buffer-size field is not
//   modelled: every buffer of the family is that size), whose bytes 8-9
//   get the length and byte 12 done | end of packet; the descriptors from
//   head up to tail - 1 belong to the device. A frame finding none, or the
//   receive control 0x100 bit 1 clear, is missed (counted in 0x2078).
// Routing: a frame sent goes back to the port's own receive path in MAC
// loopback (control register 0 bit 5 and 0x4050 bit 10 both set; no link
// needed), through a loopback plug (SetLoopbackPlug), else out on the
// wire to the link partner, which answers nothing (Sent() keeps it).
// The part declares the statistics rows only (with "fifo" its rows); the
// ring, filter and control registers it reads are rows of "mac" and
// "rings".
// Receive filter: broadcast while the receive control bit 15; multicast
// while bit 4 (every multicast), or its address in receive address 1 or 2,
// or its bit of the multicast table set (the 12-bit hash by bits 12-13 of
// the receive control: type 0 byte4 >> 4 | byte5 << 4, type 1 >> 3 / << 5,
// type 2 >> 2 / << 6, type 3 byte4 | byte5 << 8; register 0x200 + 4 x
// (hash >> 5), bit hash & 31); unicast while bit 3 (every unicast) or its
// address in a valid receive address 0..2 (0x180 + 8 n low word = bytes
// 0-3, 0x184 + 8 n = byte 4 | byte 5 << 8 | bit 31 valid). With bit 18
// (VLAN filter) set a frame tagged 0x8100 passes only when bit (vid & 31)
// of 0x400 + 4 x (vid >> 5) is set. The receive control bit 2 (store bad
// packets) reads back and changes nothing here (the model sends no bad
// frames).
//
// Statistics (part "stats"): the 60 registers 0x2000-0x2044, 0x2048-0x2080
// (step 8), 0x2100-0x2144, 0x2148, 0x2150, 0x2170-0x21D8 (step 8), all
// clear on read. Counted: 0x2000/0x2004 good packets received (64-bit),
// 0x2008 broadcasts received, 0x2010 multicasts received, 0x2040/0x2044
// bytes received, 0x2078 frames missed (0x2068, the receive errors, stays
// 0: the model receives no bad frames); 0x2100/0x2104 packets sent, 0x2108 broadcasts
// sent, 0x2110 multicasts sent, 0x2140/0x2144 bytes sent; 0x2188 remote
// and 0x2190 local fault counts (AddLinkFaults). Others stay 0.
//
// Packet FIFO (part "fifo"): 0x48000 bytes. Part 0 (the receive packet
// buffer, bytes 0 to 0x3FFFF) is seen through the 4 KiB window 0x5000 at
// the page 0x4058 holds, part 1 (the transmit packet buffer, 0x40000 to
// 0x47FFF) through 0x6000 at page 0x4060 (page registers keep bits 12 up
// to their part's size). The device writes each frame it receives at the
// next position of part 0 and each frame it sends into part 1, wrapping.
// Windows read and write the FIFO memory.
//
// Named faults: dma.tx_stalled (transmit descriptors are never taken),
// dma.drop_frames (the next n frames sent are lost; UINT64_MAX every one),
// dma.corrupt_frames (the next n frames sent have their last byte
// inverted), stats.tx_uncounted (frames sent are not counted in
// 0x2100/0x2104).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim::cirra {

// Host memory of a simulated physical range; null outside RAM.
using MemoryFn = std::function<uint8_t*(uint64_t phys, uint64_t length)>;

// Registers of the data path (the ring, filter and control registers are
// declared by the parts "mac" and "rings"; this part hooks them).
namespace datapath {
inline constexpr uint32_t kCtrl = 0x0;
inline constexpr uint32_t kCtrlMacLoopback = 0x20;
inline constexpr uint32_t kMacLoopbackControl = 0x4050;
inline constexpr uint32_t kMacLoopbackBit = 0x400;
inline constexpr uint32_t kRctl = 0x100;
inline constexpr uint32_t kRdbal = 0x118;
inline constexpr uint32_t kRdbah = 0x11C;
inline constexpr uint32_t kRdlen = 0x120;
inline constexpr uint32_t kRdh = 0x128;
inline constexpr uint32_t kRdt = 0x130;
inline constexpr uint32_t kRal0 = 0x180;
inline constexpr uint32_t kRahValid = 0x80000000u;
inline constexpr uint32_t kReceiveAddresses = 3;
inline constexpr uint32_t kMta = 0x200;
inline constexpr uint32_t kVfta = 0x400;
inline constexpr uint32_t kTableEntries = 128;
inline constexpr uint32_t kTctl = 0x600;
inline constexpr uint32_t kTdbal = 0x608;
inline constexpr uint32_t kTdbah = 0x60C;
inline constexpr uint32_t kTdlen = 0x610;
inline constexpr uint32_t kTdh = 0x618;
inline constexpr uint32_t kTdt = 0x620;

inline constexpr uint32_t kUnitEnable = 0x2;     // bit 1 of 0x100 and 0x600
inline constexpr uint32_t kRctlStoreBad = 0x4;
inline constexpr uint32_t kRctlUnicastAll = 0x8;
inline constexpr uint32_t kRctlMulticastAll = 0x10;
inline constexpr uint32_t kRctlBroadcast = 0x8000;
inline constexpr uint32_t kRctlVlanFilter = 0x40000;
inline constexpr uint32_t kRctlFilterTypeShift = 12;

inline constexpr uint32_t kTxKindShift = 20;
inline constexpr uint32_t kTxKindData = 1;
inline constexpr uint32_t kTxEop = 0x01000000u;
inline constexpr uint32_t kDescDone = 0x1;
inline constexpr uint32_t kRxEop = 0x2;
inline constexpr uint32_t kRxBuffer = 16384;
inline constexpr uint32_t kMaxFrame = 16384;

// Statistics.
inline constexpr uint32_t kStatRxPackets = 0x2000;
inline constexpr uint32_t kStatRxBroadcast = 0x2008;
inline constexpr uint32_t kStatRxMulticast = 0x2010;
inline constexpr uint32_t kStatRxBytes = 0x2040;
inline constexpr uint32_t kStatRxErrors = 0x2068;
inline constexpr uint32_t kStatMissed = 0x2078;
inline constexpr uint32_t kStatTxPackets = 0x2100;
inline constexpr uint32_t kStatTxBroadcast = 0x2108;
inline constexpr uint32_t kStatTxMulticast = 0x2110;
inline constexpr uint32_t kStatTxBytes = 0x2140;
inline constexpr uint32_t kStatRemoteFaults = 0x2188;
inline constexpr uint32_t kStatLocalFaults = 0x2190;
inline constexpr uint32_t kStatisticsRegisters = 60;
// The 60 statistics registers in order.
std::array<uint32_t, kStatisticsRegisters> StatisticsRegisters();

// Packet FIFO.
inline constexpr uint32_t kFifoSize = 0x48000;
inline constexpr uint32_t kFifoPart1 = 0x40000;
inline constexpr uint32_t kFifoPage0 = 0x4058;
inline constexpr uint32_t kFifoPage1 = 0x4060;
inline constexpr uint32_t kFifoWindow0 = 0x5000;
inline constexpr uint32_t kFifoWindow1 = 0x6000;
inline constexpr uint32_t kFifoWindowSize = 0x1000;
}  // namespace datapath

class StatsPart : public ModelPart {
 public:
  std::string_view Name() const override { return "stats"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void AddFaults(FaultRegistry& faults) override;

  // Under the file's lock: add n to the counter (a 64-bit pair when wide).
  static void Count(HookContext& ctx, uint32_t reg, uint64_t n, bool wide = false);
  bool tx_uncounted() const { return tx_uncounted_; }
  // Link faults seen (the bad-link counters).
  void AddLinkFaults(RegisterFile& regs, uint32_t remote, uint32_t local);

 private:
  bool tx_uncounted_ = false;
};

class FifoPart : public ModelPart {
 public:
  FifoPart();
  std::string_view Name() const override { return "fifo"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void Reset(HookContext& ctx) override;

  // Under the file's lock: a frame through the receive (part 0) or
  // transmit (part 1) packet buffer.
  void Store(bool transmit, std::span<const uint8_t> frame);
  // The FIFO memory (tests; not while the device runs).
  std::vector<uint8_t>& memory() { return memory_; }

 private:
  uint32_t* Dword(HookContext& ctx, uint32_t window, uint32_t index);
  std::vector<uint8_t> memory_;
  uint32_t rx_at_ = 0;
  uint32_t tx_at_ = 0;
};

class DmaPart : public ModelPart {
 public:
  // plug: whether a loopback plug is on the port (asked under the file's
  // lock, outside the part's own).
  DmaPart(StatsPart& stats, FifoPart& fifo, MemoryFn memory, std::function<bool()> plug);

  std::string_view Name() const override { return "dma"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void Reset(HookContext& ctx) override;
  void AddFaults(FaultRegistry& faults) override;

  // The last frames put on the wire to the partner (at most 64), and
  // every frame sent since power-up (wire, plug and loopback alike).
  std::vector<std::vector<uint8_t>> Sent();
  uint64_t FramesSent();
  // Under the file's lock: whether a frame with this start (destination
  // and, when tagged, the tag) passes the receive filter.
  static bool Admits(HookContext& ctx, std::span<const uint8_t> frame);
  // Under the file's lock: the receive path of a frame arriving at the port.
  void Deliver(HookContext& ctx, std::span<const uint8_t> frame);

 private:
  void Transmit(HookContext& ctx);
  void Route(HookContext& ctx, std::vector<uint8_t>& frame);
  uint8_t* Host(uint64_t phys, uint64_t length) { return memory_(phys, length); }

  StatsPart& stats_;
  FifoPart& fifo_;
  MemoryFn memory_;
  std::function<bool()> plug_;
  std::mutex mu_;  // taken inside the file's lock; guards what tests read
  std::vector<uint8_t> pending_;  // data of a frame whose end has not come yet
  bool pending_too_long_ = false;
  std::deque<std::vector<uint8_t>> wire_;
  uint64_t frames_sent_ = 0;
  bool tx_stalled_ = false;
  uint64_t drop_frames_ = 0;
  uint64_t corrupt_frames_ = 0;
};

// The rows the data path reads and hooks as the parts "mac" and "rings"
// declare them, all read-write with the ring registers' writable bits: for
// a register file of the data path alone (its tests).
void AddDataPathRows(std::vector<RegisterSpec>& rows);

// The 12-bit multicast hash of the receive filter (filter type 0 to 3).
uint32_t MulticastHash(uint32_t type, const uint8_t* address);

}  // namespace sim::cirra
