// The one-time-programmable memory (iNVM) of AmbriAD to AmbriAF: a part of
// AmbriDevice.
//
// Behaviour:
//   INVM_DATA (0x12120, 64 dwords, the server part's rows)  programmed by
//             writes while OTP_CONTROL holds nalids::kAmbriOtpUnlockValue
//             and no cycle runs: a write only sets bits (a 1 never goes
//             back to 0), except the stuck bits (SetStuckBits), and starts
//             a programming cycle of kOtpProgramNs (10 us); a dword of a locked
//             8-byte group, or a write while the control is not unlocked,
//             changes nothing
//   OTP_LOCK (0x12220, 32 dwords)  bit 0 locks the 8-byte group n (dwords
//             2n and 2n + 1); programmed like the data (only set)
//   OTP_PROTECTION (0x12114, AmbriAD and AmbriAE)  bit 0 the protection,
//             read-only (SetProtected)
//   OTP_CONTROL (0x12324)  holds what was written; while it holds the
//             unlock value it reads the programming status instead: bit 0
//             ready, bit 2 busy (SetNeverReady: busy for ever after the
//             first cycle)
//   The data and the lock words survive device resets.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim::ambri {

inline constexpr uint32_t kOtpData = 0x12120;
inline constexpr uint32_t kOtpDwords = 64;
inline constexpr uint32_t kOtpLock = 0x12220;
inline constexpr uint32_t kOtpLockWords = 32;
inline constexpr uint32_t kOtpProtection = 0x12114;
inline constexpr uint32_t kOtpControl = 0x12324;
inline constexpr uint32_t kOtpReady = 0x1;
inline constexpr uint32_t kOtpBusy = 0x4;
inline constexpr uint64_t kOtpProgramNs = 10'000;  // the one-bit write time

class OtpPart : public ModelPart {
 public:
  std::string_view Name() const override { return "otp"; }
  void AddFaults(FaultRegistry& faults) override;
  explicit OtpPart(uint16_t device_id);
  bool active() const { return active_; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  // Around a device reset: the OTP keeps its contents.
  void Save(HookContext& ctx);
  void Restore(HookContext& ctx);

  // The test's view.
  void SetProtected(RegisterFile& regs, bool on);
  uint32_t data_writes() const { return data_writes_; }
  uint32_t refused_writes() const { return refused_writes_; }

 private:
  // Faults (named in AddFaults).
  void SetNeverReady(bool on) { never_ready_ = on; }
  void SetStuckBits(uint32_t dword, uint32_t bits);  // bits that will not program

  bool Programmable(HookContext& ctx) const;
  void StartCycle(HookContext& ctx);

  bool active_;
  bool has_protection_;
  bool never_ready_ = false;
  bool unlocked_ = false;
  uint64_t busy_until_ns_ = 0;
  std::array<uint32_t, kOtpDwords> stuck_{};
  std::array<uint32_t, kOtpDwords> saved_data_{};
  std::array<uint32_t, kOtpLockWords> saved_locks_{};
  uint32_t data_writes_ = 0;
  uint32_t refused_writes_ = 0;
};

}  // namespace sim::ambri
