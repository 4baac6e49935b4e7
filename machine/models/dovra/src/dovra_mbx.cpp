// The PF/VF mailbox of the Dovra model: each VF's 16-word buffer reached
// from both sides, lock bits granted to one side at a time, and events
// raised on the other side by status, request and acknowledge writes.
#include "sim/models/dovra_mailbox.h"

#include <set>

#include "sim/models/dovra.h"

namespace sim::dovra {

namespace {

constexpr uint32_t kVfs = Mailbox::kVfs;
constexpr uint32_t kPfMailbox = 0x04B00, kVfMailbox = 0x04C00, kPfBuffers = 0x13000;
constexpr uint32_t kMbvficr = 0x00710, kVfCtrl = 0x00300;
constexpr uint32_t kVflre = 0x00600, kVflreHi = 0x001C0, kVflrec = 0x00700;
constexpr uint32_t kPfSts = 0x01, kPfAck = 0x02, kPfLock = 0x08;
constexpr uint32_t kVfReq = 0x01, kVfAck = 0x02, kVfLock = 0x04;
constexpr uint32_t kVfPfSts = 0x10, kVfPfAck = 0x20, kVfRsti = 0x40, kVfRstd = 0x80;
constexpr uint32_t kVfReadToClear = kVfPfSts | kVfPfAck | kVfRstd;
constexpr uint32_t kFlr = 1u << 26;
constexpr uint64_t kAll = 0xFFFFFFFF;

// The VF registers in PF space that are plain storage, as (first offset,
// stride, count): the interrupt and pool registers per VF, the transmit
// octet counters' high words, the multicast counters of the second block,
// and the queue registers of the first 16 PF queues the DMA leaves free.
// The other VF registers in PF space are the DMA's, the pools' and the
// statistics' rows.
struct StorageRange {
  uint32_t first, stride, count;
};
constexpr StorageRange kStorage[] = {
    {0x0B00, 4, kVfs}, {0x0C00, 4, kVfs},  {0x0D00, 4, kVfs},  {0x0E00, 4, kVfs},
    {0x0F00, 4, kVfs}, {0x4D00, 4, kVfs},  {0x4E00, 4, kVfs},  {0xEA00, 4, 16},
    {0x8404, 8, kVfs}, {0xD020, 64, kVfs}, {0x100C, 0x40, 16}, {0x1014, 0x40, 16},
};

std::set<uint32_t> StorageOffsets() {
  std::set<uint32_t> out;
  for (const StorageRange& r : kStorage)
    for (uint32_t i = 0; i < r.count; i++) out.insert(r.first + r.stride * i);
  return out;
}

}  // namespace

// The rows every MAC type has, and DovraB's reset events apart.
const RegisterSpec kRows[] = {
    {.offset = kPfMailbox, .name = "PFMAILBOX", .count = kVfs},
    {.offset = kVfMailbox, .name = "VFMAILBOX", .count = kVfs},
    {.offset = kMbvficr, .name = "MBVFICR", .w1c = kAll, .count = 4},
    {.offset = kVflrec, .name = "VFLREC", .w1c = kAll, .count = 2},
};
const RegisterSpec kDovraBRows[] = {
    {.offset = kVflre, .name = "VFLRE"},
    {.offset = kVflreHi, .name = "VFLRE_HI"},
};
const RegisterSpec kVfCtrlRow = {.offset = kVfCtrl,
                                 .name = "VFCTRL",
                                 .writable = kAll & ~uint64_t{kFlr},
                                 .self_clear = kFlr,
                                 .self_clear_ns = kResetNs,
                                 .count = kVfs};

void Mailbox::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.insert(rows.end(), std::begin(kRows), std::end(kRows));
  if (dovra_b_) rows.insert(rows.end(), std::begin(kDovraBRows), std::end(kDovraBRows));
  rows.push_back(kVfCtrlRow);
  for (uint32_t offset : StorageOffsets())
    rows.push_back({.offset = offset, .name = "VF_STORAGE", .writable = kAll});
}

void Mailbox::AddFaults(FaultRegistry& faults) {
  faults.Add("mailbox.fault", "the PF's first word arrives wrong (1) or its lock is refused (2)",
             [this](uint64_t v) { fault_.store(static_cast<MailboxFault>(v)); });
  faults.Add("mailbox.vf_reset_held", "the VFs of the mask keep their reset-in-progress bit",
             [this](uint64_t mask) {
               for (uint32_t vf = 0; vf < kVfs; vf++) reset_held_[vf] = (mask >> vf) & 1;
             });
}

void Mailbox::Attach(RegisterFile& f) {
  f.AddMemory(kPfBuffers, 64 * kVfs);
  Mailbox& m = *this;
  const bool b = dovra_b_;

  f.OnRead(kPfMailbox,
           [&m](HookContext&, Register& reg) { reg.value = m.pf_lock_[reg.index] ? kPfLock : 0; });
  f.OnWrite(kPfMailbox, [&m](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    const uint32_t v = reg.index;
    const auto w = static_cast<uint32_t>(ev.written);
    const MailboxFault fault = m.fault_.load();
    m.pf_lock_[v] = (w & kPfLock) && !m.vf_lock_[v] && fault != MailboxFault::kLockRefused;
    if ((w & kPfSts) && fault == MailboxFault::kWrongWord) {
      if (uint8_t* word = ctx.Memory(kPfBuffers + 64 * v, 4)) word[0] ^= 1;
    }
    // A status or acknowledge write gives the buffer up and tells the VF.
    if (w & kPfSts) m.vf_events_[v] |= kVfPfSts;
    if (w & kPfAck) m.vf_events_[v] |= kVfPfAck;
    if (w & (kPfSts | kPfAck)) m.pf_lock_[v] = false;
    reg.value = m.pf_lock_[v] ? kPfLock : 0;
  });

  f.OnRead(kVfMailbox, [&m](HookContext&, Register& reg) {
    const uint32_t v = reg.index;
    uint32_t value = m.vf_events_[v];
    if (m.vf_lock_[v]) value |= kVfLock;
    if (m.reset_held_[v]) value |= kVfRsti;
    m.vf_events_[v] &= ~kVfReadToClear;
    reg.value = value;
  });
  f.OnWrite(kVfMailbox, [&m](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    const uint32_t v = reg.index;
    const auto w = static_cast<uint32_t>(ev.written);
    m.vf_lock_[v] = (w & kVfLock) && !m.pf_lock_[v];
    Register& icr = ctx.At(kMbvficr + 4 * (v / 16));
    // The PF-driver stand-in takes a reset request itself and answers it.
    if ((w & kVfReq) && m.pf_driver_(ctx, v)) {
      m.vf_events_[v] |= kVfPfAck | kVfPfSts;
      m.vf_lock_[v] = false;
      reg.value = 0;
      return;
    }
    if (w & kVfReq) icr.value |= 1u << (v % 16);
    if (w & kVfAck) icr.value |= 0x10000u << (v % 16);
    if (w & (kVfReq | kVfAck)) m.vf_lock_[v] = false;
    reg.value = 0;
  });

  // A function-level reset of VF v.
  f.OnWrite(kVfCtrl, [&m, b](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    if (!(ev.written & kFlr)) return;
    const uint32_t v = reg.index;
    const uint32_t word = v / 32;
    const uint32_t event = b ? (word == 0 ? kVflre : kVflreHi) : kVflrec + 4 * word;
    ctx.At(event).value |= 1u << (v % 32);
    m.vf_events_[v] |= kVfRstd;
    m.resets_[v]++;
  });
  if (b) {
    // DovraB reports the reset events apart from the register that clears
    // them.
    f.OnRead(kVflrec, [](HookContext&, Register& reg) { reg.value = 0; });
    f.OnWrite(kVflrec, [](HookContext& ctx, Register& reg, const WriteEvent& ev) {
      Register& event = ctx.At(reg.index == 0 ? kVflre : kVflreHi);
      event.value &= ~ev.written;
    });
  }
}

uint32_t Port::vf_resets(uint32_t vf) const {
  return mbx_ ? mbx_->resets(vf) : 0;
}

}  // namespace sim::dovra
