// Energy Efficient Ethernet's low power idle (LPI) on the Ambri models with
// EEE settings (AmbriAB, AmbriAD to AmbriAF): a part of AmbriDevice.
//
// Registers: EEE_LPI_CTRL 0x0E30 (bits 16-18 the LPI enables, bit 31 read
// only: the link rests in low power idle), EEE_SETUP 0x0E34 and
// EEE_ADVERTISE 0x0E38, read-write, and on AmbriAF a third setup register
// 0x0E3C (bits 0-7 a further timer setting), read-write; declared here
// except on AmbriAB, whose Y-group part (ambri_ygroup.h) holds them.
//
// Behaviour: with the transmit LPI enable (bit 16) set, the link enters low
// power idle once the port has sent nothing for 100 us of virtual time; every
// frame sent takes it out again. Bit 31 reads the state. A device reset
// keeps the three registers (the EEE test enables EEE before the start that
// resets the adapter, and expects it to hold).
//
// Faults: LPI never entered; LPI never left once it was entered.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim::ambri {

inline constexpr uint32_t kEeeLpiControl = 0x0E30;
inline constexpr uint32_t kEeeLpiState = 1u << 31;
inline constexpr uint32_t kEeeTxLpiEnable = 1u << 16;
inline constexpr uint64_t kEeeIdleNs = 100'000;

class EeePart : public ModelPart {
 public:
  std::string_view Name() const override { return "eee"; }
  void AddFaults(FaultRegistry& faults) override;
  explicit EeePart(uint16_t device_id);
  bool active() const { return active_; }

  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  // Around a device reset: the settings taken before, put back after.
  void BeforeReset(HookContext& ctx);
  void AfterReset(HookContext& ctx);
  // Every frame the port sends (from the DMA engine, under its locks).
  void FrameSent();


 private:
  // Faults (named in AddFaults).
  void SetNeverEntered(bool on) { never_entered_.store(on); }
  void SetNeverLeft(bool on) { never_left_.store(on); }

  bool InLowPowerIdle(uint32_t control);

  bool active_ = false;
  bool third_register_ = false;  // AmbriAF: 0x0E3C
  bool ygroup_ = false;          // AmbriAB: the registers are the Y-group part's
  uint64_t kept_[3] = {};
  std::atomic<uint64_t> last_sent_ns_{0};
  std::atomic<bool> in_lpi_{false};
  std::atomic<bool> never_entered_{false};
  std::atomic<bool> never_left_{false};
};

}  // namespace sim::ambri
