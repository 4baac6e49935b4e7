/*
 * Plays both ends of a PF/VF mailbox over register rows, write hooks and a block of shared memory.
 * Attach must run first, since it creates the memory that the send methods and Words use. Its two
 * hooks count message and acknowledge writes and decide who owns the buffer. The other methods
 * stand for the opposite end: they fill a slot or raise cause and event bits in the registers that
 * the driver side then reads.
 */
#include "sim/models/ambri_mailbox.h"

#include <algorithm>

#include "sim/models/ambri.h"

namespace sim::ambri {

namespace {

constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint32_t kVfMbxEvents = 0xB0;  // PF message, PF ack, reset done: clear on read

constexpr RegisterSpec kRows[] = {
    {.offset = kPfMbxCtrl, .name = "PF_MBX_CTRL", .count = kVfCount},
    {.offset = kVfMbxCtrl, .name = "VF_MBX_CTRL", .clear_on_read = kVfMbxEvents},
    {.offset = kPfMbxVfCause, .name = "PF_MBX_VF_CAUSE", .w1c = kAll},
    {.offset = kPfVfResetEvents, .name = "PF_VF_RESET_EVENTS", .w1c = kAll},
};

}  // namespace

MailboxPart::MailboxPart(AmbriDevice& device, bool sriov) : device_(device), sriov_(sriov) {}

void MailboxPart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.insert(rows.end(), std::begin(kRows), std::end(kRows));
  if (sriov_) VfPart::AddPfRows(rows);
}

void MailboxPart::Attach(RegisterFile& r) {
  r.AddMemory(kMbxMem, kVfCount * kMbxWords * 4);
  // PF side: ownership is granted while the VF does not hold the memory; a
  // message or acknowledge write gives it back.
  r.OnWrite(kPfMbxCtrl, [this](HookContext&, Register& reg, const WriteEvent& ev) {
    // Null when the device has no VF part, so both uses below test it.
    VfPart* const vfs = device_.vf();
    const uint32_t vf = reg.index;
    if (ev.written & 0x1) pf_messages_[vf]++;
    if (ev.written & 0x2) pf_acks_[vf]++;
    // Either holder blocks the grant. Writing 0x8 while the memory is free reads back 0x8; writing
    // 0x1 afterwards counts a message and stores 0.
    const bool vf_holds = vf_owns_[vf] || (vfs != nullptr && vfs->VfOwnsMailbox(vf));
    reg.value = (ev.written & 0x8) && !vf_holds ? 0x8 : 0;
    // The VF part hears of the write last, so ownership above was decided from its state before
    // this write.
    if (vfs != nullptr) vfs->PfControlWritten(vf, static_cast<uint32_t>(ev.written));
  });
  // VF side.
  r.OnWrite(kVfMbxCtrl, [this](HookContext&, Register& reg, const WriteEvent& ev) {
    if (ev.written & 0x1) vf_requests_++;
    if (ev.written & 0x2) vf_acks_++;
    // Bits 4-7 are kept because PfSend, PfAck and PfReset post their events there. With 0x10
    // pending, a request of 0x4 gives 0x14, or 0x10 if the PF owns the buffer.
    reg.value = (reg.value & 0xF0) | ((ev.written & 0x4) && !pf_owns_vf_side_ ? 0x4 : 0);
  });
}

void MailboxPart::VfSend(RegisterFile& regs, uint32_t vf, std::span<const uint32_t> words) {
  // Slots are 64 bytes apart, so VF 2 starts at offset 128. Words beyond kMbxWords are cut off.
  regs.WriteMemory(kMbxMem + 64 * vf, words.data(),
                   static_cast<uint32_t>(std::min<size_t>(words.size(), kMbxWords) * 4));
  // The cause bit is raised after the data is in place, and ORed in so that other VFs stay
  // pending. For VF 3 a message is 0x8 and an acknowledge 0x80000.
  regs.Poke(kPfMbxVfCause, regs.Peek(kPfMbxVfCause) | 1u << vf);
}
void MailboxPart::VfAck(RegisterFile& regs, uint32_t vf) {
  regs.Poke(kPfMbxVfCause, regs.Peek(kPfMbxVfCause) | 0x10000u << vf);
}
void MailboxPart::VfReset(RegisterFile& regs, uint32_t vf) {
  regs.Poke(kPfVfResetEvents, regs.Peek(kPfVfResetEvents) | 1u << vf);
}
void MailboxPart::PfSend(RegisterFile& regs, std::span<const uint32_t> words) {
  // The VF side sees its own mailbox as slot 0, hence no VF index.
  regs.WriteMemory(kMbxMem, words.data(),
                   static_cast<uint32_t>(std::min<size_t>(words.size(), kMbxWords) * 4));
  regs.Poke(kVfMbxCtrl, regs.Peek(kVfMbxCtrl) | 0x10);
}
void MailboxPart::PfAck(RegisterFile& regs) {
  regs.Poke(kVfMbxCtrl, regs.Peek(kVfMbxCtrl) | 0x20);
}
void MailboxPart::PfReset(RegisterFile& regs) {
  regs.Poke(kVfMbxCtrl, regs.Peek(kVfMbxCtrl) | 0x80);
}
std::vector<uint32_t> MailboxPart::Words(RegisterFile& regs, uint32_t vf) {
  // Returns the full slot whatever the length of the last message, so the tail may hold older
  // words.
  std::vector<uint32_t> words(kMbxWords);
  regs.ReadMemory(kMbxMem + 64 * vf, words.data(), kMbxWords * 4);
  return words;
}

}  // namespace sim::ambri
