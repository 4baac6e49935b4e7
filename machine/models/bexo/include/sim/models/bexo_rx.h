// The Bexo model's receive unit, its frame routing and its statistics
// counters: the parts behind the RU and statistics commands of the SCB and
// the command unit's transmit hook (bexo.h).
//
// Receive unit (part "rx"). RU load base (0x06) takes the general pointer
// as the base of RFD addresses; RU start (0x01) starts filling at base +
// pointer (status ready, 0x10); RU abort (0x04) makes it idle. Each frame
// admitted fills the RFD the unit stands at:
//   +0  status: C (0x8000) and OK (0x2000) once filled
//   +2  command: EL (0x8000) makes the unit stop behind this RFD with status
//       no resources (0x08); S (0x4000) suspends it (status 0x04)
//   +4  link: the next RFD (base + link)
//   +12 actual count: the bytes stored (at most the size), EOF (0x8000) and
//       F (0x4000)
//   +14 size: the RFD's data bytes
//   +16 the frame
// and acknowledges FR (0x40); leaving the ready state acknowledges RNR
// (0x10). A frame that finds the unit not ready, or an RFD outside memory
// (the unit then stops with no resources), is counted as a resource drop.
// Admitted: frames for the station address the last IA set-up gave,
// broadcast, or any frame while configuration byte 15 bit 0 (promiscuous)
// is set.
//
// Routing (Route): MAC loopback while configuration byte 10 bits 6-7 read
// 1; PHY loopback while they read 3 or PHY register 0 bit 14 is set; the
// external plug returns frames while the link is up through it; else the
// frame goes out on the wire: to the peer adapter ConnectWire joined (a
// frame a peer sends waits in this adapter's inbox until its next SCB access
// takes it), or nowhere.
//
// Statistics (part "stats"). Dump address (0x40) takes the general pointer;
// dump and reset (0x70) writes the 16 counters as dwords at it, then 0xA007
// at +64, and zeroes them. A device reset zeroes the counters and keeps the
// dump address. The counters, in dump order:
//    0 frames transmitted            8 transmit collisions in all
//    1 transmit deferrals            9 frames received
//    2 transmit single collisions   10 receive CRC errors
//    3 transmit multiple collisions 11 receive alignment errors
//    4 transmit late collisions     12 receive short frames
//    5 transmit excess collisions   13 receive resource drops
//    6 transmit underruns           14 receive overruns
//    7 transmit carrier lost        15 receive collisions
// The model counts 0, 9 and 13 (and 10 under rx.crc_errors); the others
// stay 0.
//
// Named faults: rx.drops_frames (loopback frames are lost), rx.corrupts_frames
// (a received frame has its last byte inverted), rx.crc_errors (frames
// received are counted as CRC errors, not as good frames), stats.dump_never_completes
// (the completion dword is never written).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim::bexo {

inline constexpr uint16_t kRfdComplete = 0x8000;
inline constexpr uint16_t kRfdOk = 0x2000;
inline constexpr uint16_t kRfdEndOfList = 0x8000;
inline constexpr uint16_t kRfdSuspend = 0x4000;
inline constexpr uint16_t kRfdEof = 0x8000;
inline constexpr uint16_t kRfdFilled = 0x4000;
inline constexpr uint16_t kRfdCountMask = 0x3FFF;
inline constexpr uint32_t kRfdHeader = 16;
inline constexpr uint8_t kRuSuspended = 0x04;

inline constexpr uint32_t kStatisticsCounters = 16;
inline constexpr uint32_t kStatisticsComplete = 0xA007;
inline constexpr uint32_t kStatTransmitted = 0;
inline constexpr uint32_t kStatReceived = 9;
inline constexpr uint32_t kStatCrcErrors = 10;
inline constexpr uint32_t kStatAlignmentErrors = 11;
inline constexpr uint32_t kStatResourceDrops = 13;

class StatisticsPart;

// Where a frame the command unit sends goes.
enum class Route { kMacLoopback, kPhyLoopback, kPlug, kWire };
// loopback_field: configuration byte 10 bits 6-7; phy_loopback: PHY
// register 0 bit 14; plug_link: the link is up through the external plug.
Route RouteOf(uint8_t loopback_field, bool phy_loopback, bool plug_link);

// Guest memory as the device reaches it: null outside memory.
using RxDma = std::function<uint8_t*(uint64_t phys, uint64_t length)>;

class ReceivePart : public ModelPart {
 public:
  ReceivePart(RxDma dma, StatisticsPart& stats);
  std::string_view Name() const override { return "rx"; }
  void Reset(HookContext& ctx) override;
  void AddFaults(FaultRegistry& faults) override;

  // RU commands from the SCB (under the file's lock).
  void Command(HookContext& ctx, uint8_t command, uint32_t pointer);
  // A frame arriving (under the file's lock), looped back inside the
  // adapter or not, through the address filter of the configuration map and
  // station address given. Whether an RFD took it.
  bool Deliver(HookContext& ctx, const uint8_t* frame, uint32_t length, bool loopback,
               const std::array<uint8_t, 32>& map, const std::array<uint8_t, 6>& station);
  // The units back to idle (selective or software reset).
  void UnitsReset(HookContext& ctx);

  // Frames from the wire wait here (any thread) until TakeInbox (under the
  // file's lock) hands them on.
  void QueueFromWire(const uint8_t* frame, uint32_t length);
  std::deque<std::vector<uint8_t>> TakeInbox();

  // The RFD the unit stands at, and the frames stored so far (tests).
  uint64_t current();
  uint64_t delivered();

 private:
  void SetStatus(HookContext& ctx, uint8_t status);

  std::mutex mu_;
  RxDma dma_;
  StatisticsPart& stats_;
  uint64_t base_ = 0;
  uint64_t current_ = 0;
  uint64_t delivered_ = 0;
  bool drops_ = false;
  bool corrupts_ = false;
  bool crc_errors_ = false;
  std::mutex inbox_mu_;
  std::deque<std::vector<uint8_t>> inbox_;
};

class StatisticsPart : public ModelPart {
 public:
  explicit StatisticsPart(RxDma dma);
  std::string_view Name() const override { return "stats"; }
  void Reset(HookContext& ctx) override;
  void AddFaults(FaultRegistry& faults) override;

  // Statistics commands from the SCB (under the file's lock).
  void Command(HookContext& ctx, uint8_t command, uint32_t pointer);
  void Count(uint32_t counter);
  std::array<uint32_t, kStatisticsCounters> counters();

 private:
  std::mutex mu_;
  RxDma dma_;
  uint64_t dump_address_ = 0;
  std::array<uint32_t, kStatisticsCounters> counters_{};
  bool never_completes_ = false;
};

}  // namespace sim::bexo
