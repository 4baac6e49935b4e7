// The transmit scheduler of AmbriAD and later (queues 0 to 3): a part of
// AmbriDevice. With QAV mode on (QAV_CTRL 0x3570 bit 0) the scheduler, not
// the tail write, decides when a queue's frames leave; with it off the
// queues send at once, as before.
//
// Behaviour:
//   link      one frame at a time at the link rate (STATUS 0x0008 bits 7:6:
//             01 100 Mb/s, else 1 Gb/s); nothing leaves while the transmit
//             enable (TCTL 0x0400 bit 1) is clear. A queue takes part while
//             its TXDCTL (0x3828 + 0x100 q) bit 25 is set and it has
//             descriptors between head and tail
//   SR launch policy (0x3570 bit 8)  queues 0 and 1 with SR mode (idle-slope
//             register 0x3004 + 0x40 q bit 31) are shaped: a queue's frame
//             may start once the frames before it have had their idle-slope
//             share of the link (bits 15:0 / 61034 on AmbriAD, × 2.5 from
//             AmbriAF); a queue that starts sending from idle starts with no
//             credit owed. Shaped queues that may start go first, lowest
//             queue first, then the unshaped ones, lowest queue first
//   SP launch policy (bit 8 clear)  strict priority: the lowest busy queue
//   fetch timer (0x3570 bit 5)  a frame after a context descriptor leaves no
//             earlier than the launch time in its word 1 (AmbriAD: bits
//             24:0 in units of 32 ns within the second, AmbriAF: bits 29:0
//             in nanoseconds), on the time-sync clock's second; a time
//             more than half a second ahead counts as past
//   byte counters (0x10014 + 0x100 q)  the bytes the queue sent, in units
//             of 1,024 bytes; a write sets the count (software clears it
//             by writing 0)
//
// Faults: SetStarvedQueue (that queue never gets a share: it sends nothing
// under the scheduler), SetStalled (no queue sends under the scheduler),
// SetCounterStuck (the byte counters stay as they are).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim::ambri {

class AmbriDma;

inline constexpr uint32_t kQavControl = 0x3570;
inline constexpr uint32_t kQavIdleSlope = 0x3004;
inline constexpr uint32_t kQavTxBytes = 0x10014;
inline constexpr uint32_t kQavQueues = 4;

class QavPart : public ModelPart {
 public:
  std::string_view Name() const override { return "qav"; }
  void AddFaults(FaultRegistry& faults) override;
  // clock: the time-sync clock's time (seconds << 32 | nanoseconds).
  QavPart(uint16_t device_id, AmbriDma& dma, std::function<uint64_t()> clock);

  // The group has the scheduler.
  bool active() const { return active_; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void Reset(HookContext& ctx) override;


 private:
  // Faults (named in AddFaults).
  void SetStarvedQueue(int queue) { starved_ = queue; }
  void SetStalled(bool on) { stalled_ = on; }
  void SetCounterStuck(bool on) { counter_stuck_ = on; }

  uint32_t Gate(HookContext& ctx, uint32_t q, uint32_t head, uint32_t tail, uint32_t count,
                const uint8_t* ring);
  void Arm(HookContext& ctx, uint64_t delay_ns);
  void Step(HookContext& ctx);
  bool Busy(HookContext& ctx, uint32_t q) const;
  uint64_t LaunchWaitNs(HookContext& ctx, uint32_t q, uint64_t lag_ns) const;
  double Share(HookContext& ctx, uint32_t q) const;
  uint64_t SendFrame(HookContext& ctx, uint32_t q);

  bool active_;
  bool af_;  // the idle slope counts 2.5 times as much
  AmbriDma& dma_;
  std::function<uint64_t()> clock_;
  int starved_ = -1;
  bool stalled_ = false;
  bool counter_stuck_ = false;

  // Guarded by the register file's lock (hooks and timers run under it).
  bool armed_ = false;
  uint64_t due_ns_ = 0;  // when the armed step was due
  int releasing_ = -1;   // the queue whose next descriptor the gate lets go
  uint64_t link_free_ns_ = 0;
  uint64_t next_ns_[kQavQueues] = {};  // when a shaped queue may start again
  bool idle_[kQavQueues] = {true, true, true, true};
  uint64_t bytes_[kQavQueues] = {};
  // Each queue's ring as the DMA engine last showed it.
  const uint8_t* ring_[kQavQueues] = {};
  uint32_t count_[kQavQueues] = {};
};

}  // namespace sim::ambri
