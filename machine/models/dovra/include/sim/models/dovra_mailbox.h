// The PF/VF mailbox of 64 VFs on the Dovra model (DovraB onwards, physical
// functions): PF mailbox 0x4B00 + 4v (status 0x01, acknowledge 0x02, PF
// lock 0x08), the VF's control register in PF space 0x4C00 + 4v (request
// 0x01, acknowledge 0x02, VF lock 0x04, PF status 0x10, PF acknowledge
// 0x20, reset in progress 0x40, reset done 0x80; 0x10, 0x20 and 0x80 clear
// on read), the 16-word buffers 0x13000 + 64v, the events 0x710 + 4(v / 16)
// (write 1 to clear), the VF reset events (DovraB reports them at 0x600 /
// 0x1C0, later models at 0x700 / 0x704; writes of 1 to 0x700 / 0x704 clear
// them). Each lock is granted only while the other side does not hold it.
// A function-level reset (bit 26 of 0x300 + 4v) raises the reset event and
// the VF's reset done. The VF's other registers in PF space are storage.
// The VF reaches its registers through the PF's window (the hardware code
// maps each VF offset there), so all of it lives in the PF's register file.
//
// Faults: mailbox.vf_reset_held (the VFs of the mask keep their
// reset-in-progress bit: a PF that never lets go) and mailbox.fault (a
// MailboxFault: the PF's first word reaches the VF with bit 0 inverted, or
// the PF's lock is never granted and nothing is written).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "sim/models/model_part.h"

namespace sim::dovra {

enum class MailboxFault { kNone, kWrongWord, kLockRefused };

class Mailbox final : public ModelPart {
 public:
  static constexpr uint32_t kVfs = 64;
  // Whether the PF-driver stand-in takes VF v's request itself and answers
  // it (the SR-IOV part; under the file's lock).
  using PfDriver = std::function<bool(HookContext& ctx, uint32_t vf)>;

  Mailbox(bool dovra_b, PfDriver pf_driver)
      : dovra_b_(dovra_b), pf_driver_(std::move(pf_driver)) {}

  std::string_view Name() const override { return "mailbox"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void AddFaults(FaultRegistry& faults) override;

  // Function-level resets of VF v so far.
  uint32_t resets(uint32_t vf) const { return vf < kVfs ? resets_[vf] : 0; }

 private:
  const bool dovra_b_;
  PfDriver pf_driver_;
  // Under the register file's lock.
  std::array<bool, kVfs> pf_lock_{};
  std::array<bool, kVfs> vf_lock_{};
  std::array<uint32_t, kVfs> vf_events_{};  // the VF's read-to-clear bits
  std::array<bool, kVfs> reset_held_{};
  std::array<uint32_t, kVfs> resets_{};
  std::atomic<MailboxFault> fault_{MailboxFault::kNone};
};

}  // namespace sim::dovra
