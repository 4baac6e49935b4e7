// The IEEE 1588 unit of a Dovra port (physical functions), with the
// smaller adapter services stored beside it.
//
// Clock 0x8C0C (low; its read latches the high half for 0x8C10) / 0x8C10:
// advances by the increment field of 0x8C14 (bits 23:0) every period
// (bits 31:24) x 16 ns of virtual time, and not at all while 0x8C20 bit 31
// is set or the period is 0. Writes of 0x8C0C / 0x8C10 set the halves.
// Adjustment: DovraA to DovraC add or subtract (bit 31 of 0x8C1C) the
// 63-bit value of 0x8C1C:0x8C18 when 0x8C1C is written; from DovraD on a
// write of 0x8C18 adds or subtracts (bit 31) its bits 30:0.
// Stamps: the ring DMA shows each frame sent or received to the unit
// (Stamp, safe from any thread and under the DMA's locks): a PTP frame
// (EtherType 0x88F7, also behind one VLAN tag) latches the clock at that
// moment, into 0x8C04/0x8C08 (transmit) or 0x51E8/0x51A4 (receive) at the
// stamp registers' next access, and sets bit 0 of 0x8C00 / 0x5188 when bit
// 4 enables stamping and no stamp is latched; the receive side also takes
// the PTP sequence id into 0x51A8 bits 31:16. A read of the high half
// (0x8C08, 0x51A4) releases the latch.
// Stored: EtherType filter 0x5120, wake-up control 0x5808 and status
// 0x5810 (write 1 to clear; set by the test), custom tags 0x5B00/0x5B04
// and 0x5B80 to 0x5B8C, VXLAN port 0x507C, and on DovraA DMATXCTL 0x4A80
// (the DMA's from DovraB on).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sim/models/model_part.h"

namespace sim::dovra {

class Timesync final : public ModelPart {
 public:
  explicit Timesync(uint32_t mac_type) : mac_(mac_type) {}

  std::string_view Name() const override { return "timesync"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;

  // A frame the ring DMA sent (transmit) or received.
  void Stamp(std::span<const uint8_t> frame, bool transmit);
  // The clock now (device side, between accesses).
  uint64_t clock(RegisterFile& regs);

 private:
  struct Ptp {
    uint64_t at_ns;
    uint16_t sequence;
  };
  uint64_t ClockAt(HookContext& ctx, uint64_t now) const;
  // Brings the base up to now before a change of the clock's parameters.
  void Rebase(HookContext& ctx);
  // Latches a PTP frame's moment into a stamp pair when stamping is on and
  // no stamp is held.
  bool Latch(HookContext& ctx, uint64_t at_ns, uint32_t control, uint32_t low,
             uint32_t high) const;
  // Takes the PTP frames the DMA reported into the stamp registers.
  void TakeStamps(HookContext& ctx);

  const uint32_t mac_;
  // Under the register file's lock: the clock's value at base_ns, advancing
  // by the increment every period x 16 ns while not held.
  uint64_t clock_ = 0;
  uint64_t base_ns_ = 0;
  uint32_t clock_high_latched_ = 0;
  // What the DMA reported: the moment of the first PTP frame each way since
  // the last access, with its sequence id (under mu_, a leaf lock).
  std::mutex mu_;
  std::optional<Ptp> tx_ptp_, rx_ptp_;
};

}  // namespace sim::dovra
