// The IEEE 1588 time-synchronisation block of the Ambri model groups that
// have one (AmbriL, AmbriM, AmbriQ, AmbriZ, AmbriAA and later): a part of
// AmbriDevice. Its registers are declared only on those groups.
//
// Behaviour:
//   0xB600/0xB604  system time low/high: a free-running clock derived from
//             the virtual clock. Before AmbriAA a tick is 16 ns and every
//             "period" ticks (0xB608 bits 31:24; 0 stops the count) add the
//             increment (bits 23:0); from AmbriAA the time counts
//             nanoseconds, corrected by 0xB608 (bit 31 sign, bits 30:0 the
//             correction in 2^-32 ns per 8 ns) and the high register
//             holds the seconds, the low one the nanoseconds within the
//             second. Reading the low register latches the whole time,
//             which the high register then reads (from AmbriAA reading
//             0xB6F8 latches it instead). Writing the low or high register
//             sets that half of the time (from AmbriAA nanoseconds of a
//             second or more carry into the seconds).
//   0xB60C/0xB610  adjustment: before AmbriAD writing the high register adds
//             (bit 31 clear) or subtracts (set) the magnitude high bits 30:0
//             : low; from AmbriAD writing the low register adds or subtracts
//             its bits 29:0 (bit 31 the sign).
//   0xB614/0xB620  transmit/receive time-stamp control: bit 4 enables time
//             stamping, bit 0 (read-only) is set while the latch holds a
//             time stamp.
//   0xB618/0xB61C, 0xB624/0xB628  the latched time, low/high (in the
//             system time's form); reading the
//             high register releases the latch (its value stays readable).
//   0xB630    bits 31:16 the PTP sequence id of the frame latched on receive.
//   0xB634, 0x5CB0  which received frames are PTP frames: before AmbriZ the
//             EtherType in 0xB634 bits 15:0; from AmbriZ EtherType filter 0
//             with its enable (bit 31) and time-stamp (bit 30) bits.
//   0xB640    auxiliary control: bit 31 stops the clock; the other bits and
//             the target time 0xB644/0xB648, 0x003C and 0x5F50 read back
//             what was written.
// A frame of EtherType 0x88F7 (after an optional VLAN tag) that the port
// sends while transmit time stamping is enabled latches the system time of
// its sending in the free transmit latch; a frame the receive filters take
// whose EtherType is the PTP one above latches the time of its arrival and
// its sequence id (bytes 30-31 of the PTP header, byte 30 in the low lane)
// in the free receive latch.
// A full latch keeps its time stamp until it is released. A device reset
// brings the clock and the latches back to 0.
//
// Faults: SetLatchFault (no latch ever fills), SetClockFrozen (the system
// time does not move).
//
// Locking: the state is kept under the part's own leaf lock, so the DMA
// engine may report frames from any thread without the register file's.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim::ambri {

inline constexpr uint32_t kSystemTimeLow = 0xB600;
inline constexpr uint32_t kSystemTimeHigh = 0xB604;
inline constexpr uint32_t kTimeIncrement = 0xB608;
inline constexpr uint32_t kTimeAdjustLow = 0xB60C;
inline constexpr uint32_t kTimeAdjustHigh = 0xB610;
inline constexpr uint32_t kTxStampControl = 0xB614;
inline constexpr uint32_t kTxStampLow = 0xB618;
inline constexpr uint32_t kTxStampHigh = 0xB61C;
inline constexpr uint32_t kRxStampControl = 0xB620;
inline constexpr uint32_t kRxStampLow = 0xB624;
inline constexpr uint32_t kRxStampHigh = 0xB628;
inline constexpr uint32_t kRxStampSequence = 0xB630;
inline constexpr uint32_t kRxStampConfig = 0xB634;
inline constexpr uint32_t kTimeAuxControl = 0xB640;
inline constexpr uint32_t kTargetTimeLow = 0xB644;
inline constexpr uint32_t kTargetTimeHigh = 0xB648;
inline constexpr uint32_t kTimeLatch = 0xB6F8;
inline constexpr uint32_t kTimesyncPinControl = 0x003C;
inline constexpr uint32_t kPtpFilterMode = 0x5F50;
inline constexpr uint16_t kPtpEtherType = 0x88F7;

class TimesyncPart : public ModelPart {
 public:
  std::string_view Name() const override { return "timesync"; }
  void AddFaults(FaultRegistry& faults) override;
  explicit TimesyncPart(uint16_t device_id);

  // The group has the time-synchronisation block.
  bool active() const { return active_; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  // A device reset (the register file is reset by the caller).
  void Reset(HookContext& ctx) override;

  // From the DMA engine: a frame the port sends, a frame it received.
  void FrameSent(std::span<const uint8_t> frame);
  void FrameReceived(std::span<const uint8_t> frame);

  // An EtherType filter was written (from AmbriZ filter 0 selects PTP
  // frames).
  void EtherTypeFilterWritten(uint32_t index, uint32_t value);

  // The system time now, as the next latching read would give it: high
  // register << 32 | low register.
  uint64_t SystemTime();

 private:
  // Faults (named in AddFaults).
  void SetLatchFault(bool on);
  void SetClockFrozen(bool on);

  struct Latch {
    bool enabled = false;
    bool valid = false;
    uint64_t time = 0;
  };

  // The registers' halves of a time kept as a flat count, and back.
  uint32_t Low(uint64_t time) const;
  uint32_t High(uint64_t time) const;
  uint64_t Join(uint32_t high, uint32_t low) const;
  uint64_t TimeLocked(uint64_t now_ns) const;
  void SettleLocked(uint64_t now_ns);
  void AdjustLocked(uint64_t magnitude, bool subtract);
  bool IsRxPtpLocked(uint16_t ether_type) const;

  bool active_;
  bool aa_;  // AmbriAA and later: nanoseconds and a signed correction
  bool ad_;  // AmbriAD and later: the adjustment in the low register
  bool z_;   // AmbriZ and later: the EtherType filter selects PTP frames

  std::mutex mu_;
  uint64_t base_ = 0;       // the system time at anchor_ns_ (from AmbriAA in ns)
  uint64_t anchor_ns_ = 0;  // virtual time
  uint32_t increment_ = 0;
  bool stopped_ = false;
  bool frozen_ = false;
  bool latch_fault_ = false;
  uint64_t read_latch_ = 0;  // the time the last latching read took
  uint32_t adjust_low_ = 0;
  uint32_t rx_config_ = 0;
  uint32_t ether_filter_ = 0;
  uint16_t rx_sequence_ = 0;
  Latch tx_;
  Latch rx_;
};

}  // namespace sim::ambri
