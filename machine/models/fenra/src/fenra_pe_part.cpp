// The protocol engine's registers, the CQP (bring-up, the doorbell's run
// over the ring, completions through the tail register or the CCQ), the
// command dispatch and the faults (sim/models/fenra_pe.h).
#include <algorithm>

#include "fenra_pe_internal.h"
#include "sim/models/fenra_flash.h"
#include "sim/models/ring_dma.h"

namespace sim::fenra {
namespace {

// No hook is attached to these offsets in AttachFunction; AddRows makes each a fully writable row
// that holds what the driver writes.
constexpr uint32_t kTuneRegisters[] = {0x1E4580, 0x1E4600, 0xAC480, 0xAC580,
                                       0xAC5A0,  0xAC6A0,  0xAC830, 0xAC834};
// Statistics: nine 32-bit counters (stride 4) and 25 64-bit ones (stride 8;
// counter 15 has no register), PF bases; the VF bases are 0x8000 above.
constexpr uint32_t kStat32[] = {0x10600, 0x10700, 0x12E00, 0x11200, 0x11300,
                                0x12F00, 0x13600, 0x13200, 0x13300};
constexpr uint32_t kStat64[] = {0x10200, 0x10400, 0x10800, 0x10C00, 0x11A00, 0x11C00, 0x11E00,
                                0x12200, 0x10E00, 0x11000, 0x11400, 0x11800, 0x12400, 0x12600,
                                0x12800, 0x13000, 0x13400, 0x13E00, 0x14000, 0x13C00, 0x14400,
                                0x14600, 0x14200, 0x14800, 0x14A00};
// Added to a PF base to get the VF row of the same counter: 0x10600 becomes 0x18600.
constexpr uint32_t kVfStatOffset = 0x8000;

}  // namespace

// Every access to guest memory in this part starts here. Null means no machine, address 0 or a
// range HostOf does not give, so address 0 counts as "not set" for rings, contexts and shadow
// areas. Callers that use the raw pointer open their own DeviceMemoryScope around the copy.
uint8_t* PeMemory::At(uint64_t phys, uint64_t length) {
  SimMachine* m = device_.machine();
  if (m == nullptr || phys == 0) return nullptr;
  return static_cast<uint8_t*>(m->HostOf(phys, length));
}

// On failure dst keeps its old contents, so callers must test the result before using the buffer.
bool PeMemory::Read(uint64_t phys, void* dst, uint64_t length) {
  uint8_t* p = At(phys, length);
  if (p == nullptr) return false;
  ring::DeviceMemoryScope dma;
  std::memcpy(dst, p, length);
  return true;
}

bool PeMemory::Write(uint64_t phys, const void* src, uint64_t length) {
  uint8_t* p = At(phys, length);
  if (p == nullptr) return false;
  ring::DeviceMemoryScope dma;
  std::memcpy(p, src, length);
  return true;
}

// Reads the qword in one ring load rather than by memcpy, for words the driver may be changing,
// such as a WQE header. On failure *value is untouched, so callers set it beforehand.
bool PeMemory::Load64(uint64_t phys, uint64_t* value) {
  uint8_t* p = At(phys, 8);
  if (p == nullptr) return false;
  ring::DeviceMemoryScope dma;
  *value = ring::Load64(p);
  return true;
}

// Meant as the last step of publishing a ring entry: Write puts the other qwords in place first,
// so a reader that sees the new valid bit with acquire order also sees the rest.
bool PeMemory::Store64(uint64_t phys, uint64_t value) {
  uint8_t* p = At(phys, 8);
  if (p == nullptr) return false;
  ring::DeviceMemoryScope dma;
  // The header qword carries the valid bit: it is stored with release
  // order after the entry's other qwords.
  __atomic_store_n(reinterpret_cast<uint64_t*>(p), value, __ATOMIC_RELEASE);
  return true;
}

PePart::PePart(FenraDevice& device) : Part(device), mem_(device) {
  // Both the device variant and the configuration must allow the engine. When this is false the
  // CQP context, CQP doorbell, WQE and CQE hooks do nothing, while the arm, ack and invalidate
  // hooks still record their writes.
  enabled_ = device.is_fenra_b() && device.config().pe_enabled;
  hmc_check_ = device.config().pe_hmc_check;
  for (PeFunction& f : pe_) {
    for (auto& t : f.sds) t.clear();
  }
}

// The rows without a writable mask, such as PE_CQPTAIL, PE_CQPSTAT and PE_CQPERRCODES, are changed
// by this part through ctx.Set.
void PePart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.push_back({.offset = kPeEnable, .name = "PE_ENABLE", .reset = enabled_ ? 1u : 0u});
  rows.push_back({.offset = kCqpDoorbell, .name = "PE_CQPDB", .writable = 0xFFFFFFFF});
  rows.push_back({.offset = kCqpTail, .name = "PE_CQPTAIL"});
  rows.push_back({.offset = kCqpStatus, .name = "PE_CQPSTAT"});
  rows.push_back({.offset = kCqpContextLow, .name = "PE_CCQPLOW", .writable = 0xFFFFFFFF});
  rows.push_back({.offset = kCqpContextHigh, .name = "PE_CCQPHIGH", .writable = 0xFFFFFFFF});
  rows.push_back({.offset = kCqpErrorCodes, .name = "PE_CQPERRCODES"});
  rows.push_back({.offset = kCcqArm, .name = "PE_CQARM", .writable = 0xFFFFFFFF});
  rows.push_back({.offset = kCqAck, .name = "PE_CQACK", .writable = 0xFFFFFFFF});
  rows.push_back({.offset = kAeqAlloc, .name = "PE_AEQALLOC", .writable = 0xFFFFFFFF});
  rows.push_back({.offset = kCqeAllocDoorbell, .name = "PE_CQEALLOC", .writable = 0xFFFFFFFF});
  rows.push_back({.offset = kWqeAllocDoorbell, .name = "PE_WQEALLOC", .writable = 0xFFFFFFFF});
  rows.push_back({.offset = kVsiPeEnable, .name = "PE_VSIENA", .writable = 0xFFFFFFFF,
                  .count = kPeVsis, .stride = 4});
  rows.push_back({.offset = kVsiLoopback, .name = "PE_VSILPBK", .writable = 0xFFFFFFFF,
                  .count = kPeVsis, .stride = 4});
  rows.push_back({.offset = kVfPdInvalidate, .name = "PE_VFPDINV", .writable = 0xFFFFFFFF,
                  .count = kPeStatFunctions, .stride = 4});
  for (uint32_t offset : kTuneRegisters) {
    rows.push_back({.offset = offset, .name = "PE_TUNE", .writable = 0xFFFFFFFF});
  }
  for (uint32_t vf : {0u, kVfStatOffset}) {
    for (uint32_t base : kStat32) {
      rows.push_back({.offset = base + vf, .name = "PE_STAT32", .count = kPeStatFunctions,
                      .stride = 4});
    }
    for (uint32_t base : kStat64) {
      rows.push_back({.offset = base + vf, .name = "PE_STAT64", .width = 8,
                      .count = kPeStatFunctions, .stride = 8});
    }
  }
}

// Each hook carries its function number, so one part serves every function's register file with
// separate state in pe_[fn]. Hooks that touch that state hold mu_; CqpContextWritten and
// CqpDoorbell lock it themselves, which is why their hooks do not.
void PePart::AttachFunction(RegisterFile& regs, unsigned fn) {
  regs.OnWrite(kCqpContextLow, [this, fn](HookContext& ctx, Register&, const WriteEvent&) {
    CqpContextWritten(ctx, fn);
  });
  regs.OnWrite(kCqpDoorbell, [this, fn](HookContext& ctx, Register&, const WriteEvent&) {
    CqpDoorbell(ctx, fn);
  });
  regs.OnWrite(kWqeAllocDoorbell, [this, fn](HookContext& ctx, Register&, const WriteEvent& w) {
    if (!enabled_) return;
    // Sends go through the loopback of VSI 0.
    const bool loopback = (ctx.Get(kVsiLoopback) & kVsiLoopbackBit) != 0;
    std::lock_guard lock(mu_);
    // Kept as a member because FindPeer needs it later too: a send retried from the CQE doorbell
    // uses the value sampled at the last WQE doorbell.
    loopback_ = loopback;
    RunSendQueue(fn, static_cast<uint32_t>(w.written) & 0x3FFFF);
  });
  regs.OnWrite(kCqeAllocDoorbell, [this, fn](HookContext&, Register&, const WriteEvent& w) {
    if (!enabled_) return;
    std::lock_guard lock(mu_);
    ArmCq(fn, static_cast<uint32_t>(w.written) & 0x1FFFF);
    // A send that found no posted receive has no event of its own to wake it, so this doorbell
    // serves as another chance to deliver it.
    RecheckWaiting(fn);
  });
  regs.OnWrite(kCcqArm, [this, fn](HookContext&, Register&, const WriteEvent&) {
    std::lock_guard lock(mu_);
    pe_[fn].ccq_arms++;
    // The CCQ is armed by the register write alone; other CQs go through ArmCq, which looks at
    // their shadow area. The write is counted even before a CCQ exists.
    if (pe_[fn].ccq) pe_[fn].ccq->armed = true;
  });
  regs.OnWrite(kCqAck, [this, fn](HookContext&, Register&, const WriteEvent& w) {
    std::lock_guard lock(mu_);
    pe_[fn].cq_acks.push_back(static_cast<uint32_t>(w.written));
  });
  regs.OnWrite(kAeqAlloc, [this, fn](HookContext&, Register&, const WriteEvent& w) {
    std::lock_guard lock(mu_);
    pe_[fn].aeq_given_back += static_cast<uint32_t>(w.written);
  });
  regs.OnWrite(kVfPdInvalidate, [this, fn](HookContext&, Register& r, const WriteEvent&) {
    std::lock_guard lock(mu_);
    // The row has kPeStatFunctions registers, but the counters are indexed by HMC function, hence
    // the bound.
    if (r.index < kPeHmcFunctions) pe_[fn].vf_pd_invalidations[r.index]++;
  });
}

void PePart::ResetFunction(HookContext&, unsigned fn) {
  std::lock_guard lock(mu_);
  // Drops all queues, stags, waiting sends and logs of the function at once. Injected faults, the
  // FPM answer, commit counts and the PBLE offset live in the part itself and survive.
  pe_[fn] = PeFunction{};
}

void PePart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("pe.cqp_never_up", "the CQP never comes up after its context address",
                 [this](bool on) {
                   std::lock_guard lock(mu_);
                   never_up_ = on;
                 });
  faults.AddFlag("pe.cqp_never_down", "the CQP never goes down after a context address of 0",
                 [this](bool on) {
                   std::lock_guard lock(mu_);
                   never_down_ = on;
                 });
  faults.Add("pe.op_fails",
             "value opcode << 32 | major << 16 | minor: every CQP command of that opcode fails "
             "with those codes (0: off)",
             [this](uint64_t value) {
               std::lock_guard lock(mu_);
               op_fails_ = value;
             });
  faults.Add("pe.foreign_ccq_entry",
             "value n: the next n commands' CCQ entries are preceded by one naming the WQE "
             "before them (another opcode)",
             [this](uint64_t n) {
               std::lock_guard lock(mu_);
               foreign_entries_ = n;
             });
  faults.AddFlag("pe.doorbell_disabled", "0xBE484 bits 4-5 read 0 (the doorbell check fails)",
                 [this](bool on) {
                   for (unsigned fn = 0; fn < device_.functions(); fn++) {
                     // Mask 0x30 is bits 4 and 5; switching the fault off injects an empty mask.
                     // Only the register files are touched, so mu_ is not needed.
                     device_.registers(fn).InjectFault(kFlashBarControl,
                                                       {.stuck_at_0 = on ? 0x30u : 0u});
                   }
                 });
}

// Runs on the write of the low half and reads both halves, so the driver must write the high half
// first. A nonzero address brings the CQP up, zero takes it down.
void PePart::CqpContextWritten(HookContext& ctx, unsigned fn) {
  if (!enabled_) return;
  const uint64_t address = ctx.Get(kCqpContextHigh) << 32 | ctx.Get(kCqpContextLow);
  {
    std::lock_guard lock(mu_);
    // The fault flags are sampled at the write, not when the delay ends. A blocked request leaves
    // status, tail and state as they were.
    if (address != 0 ? never_up_ : never_down_) return;
  }
  // The address is captured by value, so later writes to the context registers do not alter a
  // request already under way. The lock above is released first because the callback takes mu_
  // itself.
  ctx.After(kCqpUpDelayNs, [this, fn, address](HookContext& c) {
    std::lock_guard lock(mu_);
    PeFunction& f = pe_[fn];
    if (address == 0) {
      f.cqp_up = false;
      f.cqp_context = 0;
      c.Set(kCqpStatus, 0);
      c.Set(kCqpTail, 0);
      return;
    }
    // The context is 64 bytes. Used here are the ring size (qword 0, bits 8-11), the ring address
    // (qword 1) and the value returned in each CCQ entry (qword 3).
    std::array<uint64_t, 8> host{};
    if (!mem_.Read(address, host.data(), sizeof(host))) {
      c.Set(kCqpErrorCodes, uint32_t{kPeCqpMajor} << 16 | kPeMinorArgument);
      return;
    }
    // The field encodes a power of two less one: 1 gives 4 entries and 10 gives 2048. Field 0 (2
    // entries) and 11 and up (4096 or more) are refused below.
    const uint32_t size = 1u << (Bits(host[0], 8, 4) + 1);
    if (size < 4 || size > 2048 || host[1] == 0) {
      // A refused context only reports codes; the status register is not raised, so a driver
      // polling it must also look at the error codes.
      c.Set(kCqpErrorCodes, uint32_t{kPeCqpMajor} << 16 | kPeMinorArgument);
      return;
    }
    f.cqp_host = host;
    f.cqp_context = address;
    f.cqp_sq = host[1];
    f.cqp_size = size;
    f.cqp_completion = host[3];
    f.cqp_tail = 0;
    // The first pass over the ring expects valid bit 1, so zeroed memory reads as empty.
    f.cqp_polarity = true;
    f.cqp_up = true;
    c.Set(kCqpTail, 0);
    c.Set(kCqpErrorCodes, 0);
    c.Set(kCqpStatus, 1);
  });
}

// Runs every command between the tail and the new head before the register write returns. Equal
// tail and head mean an empty ring. If a WQE cannot be read or is not valid, the tail stays on it
// and a later doorbell resumes there.
void PePart::CqpDoorbell(HookContext& ctx, unsigned fn) {
  if (!enabled_) return;
  std::lock_guard lock(mu_);
  PeFunction& f = pe_[fn];
  if (!f.cqp_up) return;
  const uint32_t head = static_cast<uint32_t>(ctx.Get(kCqpDoorbell)) % f.cqp_size;
  while (f.cqp_tail != head) {
    PeCommand c;
    if (!mem_.Read(f.cqp_sq + 64ull * f.cqp_tail, c.q.data(), 64)) break;
    // Bit 63 must match the current pass: 1 on the first, 0 on the second, and so on. This keeps
    // entries left from the previous lap from running again.
    if (((c.q[3] >> 63) != 0) != f.cqp_polarity) break;
    // Logged before the outcome is known, so failed and refused commands appear in the log as
    // well.
    f.commands.push_back(c);
    const uint32_t index = f.cqp_tail;
    PeResult r;
    const uint64_t fail_op = op_fails_ >> 32;
    // The whole value is tested against 0, so opcode 0 can be failed too if a code is nonzero. For
    // example 0x100020003 fails opcode 1 with major 2 and minor 3, without executing it.
    if (op_fails_ != 0 && c.opcode() == fail_op) {
      r = {true, static_cast<uint16_t>(op_fails_ >> 16), static_cast<uint16_t>(op_fails_), 0};
    } else {
      r = Execute(ctx, fn, c);
    }
    // The completion is written before the tail moves, so error codes and CCQ entry are in place
    // when the driver sees the new tail.
    Complete(ctx, fn, index, r);
    f.cqp_tail = (f.cqp_tail + 1) % f.cqp_size;
    if (f.cqp_tail == 0) f.cqp_polarity = !f.cqp_polarity;
    // The error bit set by Complete is carried along; it stays until a context change writes 0 to
    // the register.
    ctx.Set(kCqpTail, (ctx.Get(kCqpTail) & kCqpTailError) | f.cqp_tail);
  }
}

void PePart::Complete(HookContext& ctx, unsigned fn, uint32_t index, const PeResult& r) {
  PeFunction& f = pe_[fn];
  // Without a CCQ a success needs no record, since the tail's move is the completion. An error is
  // reported through the tail's error bit and the code register.
  if (!f.ccq) {
    if (r.error) {
      ctx.Set(kCqpTail, ctx.Get(kCqpTail) | kCqpTailError);
      ctx.Set(kCqpErrorCodes, uint32_t{r.major} << 16 | r.minor);
    }
    return;
  }
  if (foreign_entries_ > 0) {
    foreign_entries_--;
    // Adding the size before subtracting one keeps the unsigned index from wrapping below zero:
    // with 4 entries, index 0 names WQE 3. The extra entry takes a CCQ slot of its own.
    WriteCcqEntry(fn, (index + f.cqp_size - 1) % f.cqp_size, PeResult::Ok());
  }
  WriteCcqEntry(fn, index, r);
}

// Only the first 32 bytes are written even when entries are 64 bytes apart. If memory cannot be
// reached, position and polarity stay put and the entry is lost.
void PePart::WriteCcqEntry(unsigned fn, uint32_t index, const PeResult& r) {
  PeFunction& f = pe_[fn];
  PeCq& ccq = *f.ccq;
  const uint64_t entry = ccq.ring + uint64_t{ccq.cqe64 ? 64u : 32u} * ccq.pos;
  // Minor in bits 0-15, major in 16-31, WQE index in 32-45, error in 55 and the valid bit in 63.
  const uint64_t q3 = uint64_t{r.minor} | uint64_t{r.major} << 16 | uint64_t{index & 0x3FFF} << 32 |
                      uint64_t{r.error ? 1u : 0u} << 55 | uint64_t{ccq.polarity ? 1u : 0u} << 63;
  const uint64_t q[3] = {0, f.cqp_completion, r.value};
  if (!mem_.Write(entry, q, sizeof(q)) || !mem_.Store64(entry + 24, q3)) return;
  ccq.written++;
  ccq.pos = (ccq.pos + 1) % ccq.size;
  if (ccq.pos == 0) ccq.polarity = !ccq.polarity;
}

// Changes the function's state and returns a result; Complete reports it. Where a command both
// adds and removes, as for push pages and ports, bit 62 of qword 3 selects removal. The caller
// holds mu_.
PeResult PePart::Execute(HookContext& ctx, unsigned fn, const PeCommand& c) {
  PeFunction& f = pe_[fn];
  const uint64_t* q = c.q.data();
  switch (c.opcode()) {
    case 0x00: return CreateQp(ctx, fn, c);
    case 0x01: return ModifyQp(fn, c);
    case 0x02: return DestroyQp(fn, c);
    case 0x03: return CreateCq(ctx, fn, c);
    case 0x04: return ModifyCq(fn, c);
    case 0x05: return DestroyCq(fn, c);
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: return Stag(fn, c);
    case 0x0E: return LocalMac(fn, c, false);
    case 0x14: return LocalMac(fn, c, true);
    case 0x0F: return Arp(fn, c);
    case 0x10: f.vf_pble_bp.push_back(c.q); return PeResult::Ok();
    case 0x11: {
      const auto index = static_cast<uint32_t>(Bits(q[3], 0, 10));
      if (q[3] >> 62 & 1) {
        if (f.push_pages.erase(index) == 0) return PeResult::Refused(kPeMinorNoObject);
      } else {
        f.push_pages[index] = static_cast<uint16_t>(q[2]);
      }
      return PeResult::Ok();
    }
    case 0x13: return UploadQp(fn, c);
    case 0x15: {
      const auto index = static_cast<uint32_t>(Bits(q[3], 0, 7));
      // The returned id is 16 plus the index, so this bound keeps it below kPeHmcFunctions; index
      // 3 is answered with 19.
      if (index >= kPeHmcFunctions - 16) return PeResult::Refused(kPeMinorArgument);
      if (q[3] >> 62 & 1) {
        f.pm_functions.erase(index);
      } else {
        f.pm_functions.insert(index);
      }
      return PeResult::Ok(16 + index);
    }
    case 0x16: return CreateEq(fn, c, false);
    case 0x18: return DestroyEq(fn, c, false);
    case 0x19: return CreateEq(fn, c, true);
    case 0x1B: return DestroyEq(fn, c, true);
    case 0x1F: return UpdateSds(fn, c);
    case 0x20: return QueryFpm(c);
    case 0x21: return CommitFpm(fn, c);
    case 0x22: return FlushQp(fn, c);
    case 0x23: {
      const auto port = static_cast<uint16_t>(q[2]);
      // A bit vector: setting a set port or clearing a clear one is no
      // error (two local ends may share a port).
      if (q[3] >> 62 & 1) {
        f.apbvt.insert(port);
      } else {
        f.apbvt.erase(port);
      }
      return PeResult::Ok();
    }
    case 0x24: return PeResult::Ok();
    case 0x25: {
      PeQhash e;
      e.q = c.q;
      f.qhash.push_back(e);
      return PeResult::Ok();
    }
    case 0x29: case 0x2A: {
      auto it = f.qps.find(static_cast<uint32_t>(Bits(q[3], 0, 18)));
      if (it == f.qps.end()) return PeResult::Refused(kPeMinorNoObject);
      // Opcode 0x29 suspends and 0x2A resumes. Resuming does not run the send queue; that waits
      // for the next WQE doorbell.
      it->second.suspended = c.opcode() == 0x29;
      return PeResult::Ok();
    }
    case 0x2B: {
      const auto hmc_fn = static_cast<uint32_t>(Bits(q[2], 0, 6));
      if (hmc_fn >= kPeHmcFunctions) return PeResult::Refused(kPeMinorArgument);
      f.static_pages.insert(hmc_fn);
      return PeResult::Ok();
    }
    case 0x2D:
      f.resource_profile = static_cast<uint32_t>(Bits(q[2], 0, 3));
      f.resource_vfs = static_cast<uint32_t>(Bits(q[2], 32, 6));
      return PeResult::Ok();
    default: return PeResult::Refused(kPeMinorOpcode);
  }
}

// The callback runs with mu_ held and so sees settled state; it must not call methods of this part
// that take the lock, nor keep the reference. A function number out of range throws from at().
void PePart::Inspect(unsigned fn, const std::function<void(const PeFunction&)>& look) {
  std::lock_guard lock(mu_);
  look(pe_.at(fn));
}

void PePart::Edit(unsigned fn, const std::function<void(PeFunction&)>& edit) {
  std::lock_guard lock(mu_);
  edit(pe_.at(fn));
}

PeFpmAnswer PePart::FpmAnswer() {
  std::lock_guard lock(mu_);
  return answer_;
}

void PePart::SetFpmAnswer(const PeFpmAnswer& answer) {
  std::lock_guard lock(mu_);
  answer_ = answer;
}

void PePart::SetCommitCount(unsigned object, uint32_t count) {
  std::lock_guard lock(mu_);
  commit_counts_.at(object) = count;
}

void PePart::SetPbleBaseOffset(uint32_t units) {
  std::lock_guard lock(mu_);
  pble_offset_ = units;
}

// WriteAeqe replaces bit 63 of qword1 with the ring's polarity, so callers need not set it. True
// means that an AEQ exists, not that the entry reached memory.
bool PePart::InjectAeqEntry(unsigned fn, uint64_t qword0, uint64_t qword1) {
  std::lock_guard lock(mu_);
  if (!pe_.at(fn).aeq) return false;
  WriteAeqe(fn, qword0, qword1);
  return true;
}

// The count comes from the HMC part, separate from the vf_pd_invalidations that the register hook
// keeps here.
uint64_t PePart::PdInvalidations(unsigned fn) { return HmcOf(device_).PdInvalidations(fn); }

std::unique_ptr<Part> MakePePart(FenraDevice& device) { return std::make_unique<PePart>(device); }

PeControl& PeOf(FenraDevice& device) {
  auto* part = dynamic_cast<PePart*>(device.FindPart("pe"));
  // dynamic_cast gives null both for a missing part and for one of another type, so either case
  // ends in this error.
  if (part == nullptr) throw MachineError("fenra: the model has no protocol-engine part");
  return *part;
}

}  // namespace sim::fenra
