// The PF/VF mailbox of the Ambri adapter model: a part of AmbriDevice.
//
// Registers (offsets in ambri.h): the PF side (8 VFs: PF_MBX_CTRL + 4v,
// the message memory at 0x0800 + 64v, PF_MBX_VF_CAUSE and
// PF_VF_RESET_EVENTS, write 1 to clear) and the VF side (VF_MBX_CTRL with
// clear-on-read event bits 4, 5 and 7). PF ownership (bit 3) is granted
// while the VF does not hold the memory, VF ownership (bit 2) while the PF
// does not; a message or acknowledge write gives it back. The other side is
// played by the test (AmbriDevice::VfSend, PfSend, ...), or on AmbriZ by the
// virtual functions (ambri_vf.h), whose per-function enables VFRE and VFTE
// are declared here.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim {
class AmbriDevice;
}

namespace sim::ambri {

class MailboxPart : public ModelPart {
 public:
  MailboxPart(AmbriDevice& device, bool sriov);
  std::string_view Name() const override { return "mailbox"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;

  // The far side.
  void VfSend(RegisterFile& regs, uint32_t vf, std::span<const uint32_t> words);
  void VfAck(RegisterFile& regs, uint32_t vf);
  void VfReset(RegisterFile& regs, uint32_t vf);
  void VfHoldMailbox(uint32_t vf, bool on) { vf_owns_[vf] = on; }
  void PfSend(RegisterFile& regs, std::span<const uint32_t> words);
  void PfAck(RegisterFile& regs);
  void PfReset(RegisterFile& regs);
  void PfHoldMailbox(bool on) { pf_owns_vf_side_ = on; }
  std::vector<uint32_t> Words(RegisterFile& regs, uint32_t vf);

  uint32_t vf_requests() const { return vf_requests_; }
  uint32_t vf_acks() const { return vf_acks_; }
  uint32_t pf_messages(uint32_t vf) const { return pf_messages_[vf]; }
  uint32_t pf_acks(uint32_t vf) const { return pf_acks_[vf]; }

 private:
  static constexpr uint32_t kVfs = 8;
  AmbriDevice& device_;
  const bool sriov_;
  bool vf_owns_[kVfs] = {};
  bool pf_owns_vf_side_ = false;
  uint32_t vf_requests_ = 0;
  uint32_t vf_acks_ = 0;
  uint32_t pf_messages_[kVfs] = {};
  uint32_t pf_acks_[kVfs] = {};
};

}  // namespace sim::ambri
