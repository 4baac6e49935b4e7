// The AmbriAD group's OTP: programming only sets bits, under the unlock
// value, one cycle at a time, outside locked groups.
#include "sim/models/ambri_otp.h"

#include "nalambridev.h"
#include "naldevids.h"

namespace sim::ambri {

namespace {
constexpr unsigned kTypeAmbriAD = 34;
constexpr unsigned kTypeAmbriAE = 35;
constexpr unsigned kTypeAmbriAF = 36;

constexpr RegisterSpec kOtpRows[] = {
    {.offset = kOtpLock, .name = "OTP_LOCK", .count = kOtpLockWords},
    {.offset = kOtpControl, .name = "OTP_CONTROL", .writable = 0xFFFFFFFF},
};
// AmbriAD and AmbriAE only.
constexpr RegisterSpec kOtpProtectionRow = {.offset = kOtpProtection, .name = "OTP_PROTECTION"};
}  // namespace

// The three types are consecutive, so a range test finds the group; the protection row exists for
// the first two alone.
OtpPart::OtpPart(uint16_t device_id)
    : active_(nalids::AmbriMacTypeOf(device_id) >= kTypeAmbriAD &&
              nalids::AmbriMacTypeOf(device_id) <= kTypeAmbriAF),
      has_protection_(nalids::AmbriMacTypeOf(device_id) == kTypeAmbriAD ||
                      nalids::AmbriMacTypeOf(device_id) == kTypeAmbriAE) {}

void OtpPart::AddRows(std::vector<RegisterSpec>& rows) const {
  if (!active_) return;
  rows.insert(rows.end(), std::begin(kOtpRows), std::end(kOtpRows));
  if (has_protection_) rows.push_back(kOtpProtectionRow);
}

// Needs the unlock, no running cycle and no never_ready_ fault. The end time is inclusive: a write
// at exactly busy_until_ns_ is accepted.
bool OtpPart::Programmable(HookContext& ctx) const {
  return unlocked_ && ctx.NowNs() >= busy_until_ns_ && !never_ready_;
}

void OtpPart::StartCycle(HookContext& ctx) {
  busy_until_ns_ = ctx.NowNs() + kOtpProgramNs;
}

void OtpPart::Attach(RegisterFile& regs) {
  // The data rows are the server part's: without them there is no OTP.
  if (!active_ || regs.Find("INVM_DATA") != kOtpData) {
    // Cleared so that Save and Restore also do nothing from here on, as they would touch the same
    // rows.
    active_ = false;
    return;
  }
  regs.OnWrite(kOtpData, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    const uint32_t old = static_cast<uint32_t>(ev.old_value);
    // The old value goes back first, so every refusal below leaves the register unchanged.
    reg.value = old;
    // Two dwords share a lock word: dwords 6 and 7 belong to group 3, whose lock is at kOtpLock +
    // 12.
    const uint32_t group = reg.index / 2;
    if (!Programmable(ctx) || (ctx.Get(kOtpLock + 4 * group) & 1)) {
      ++refused_writes_;
      return;
    }
    ++data_writes_;
    // ORing means a programmed bit cannot return to 0 here, and stuck bits drop out of the new
    // value. Old 0x4, written 0x3 and stuck 0x2 give 0x5. A cycle starts even if no bit changes.
    reg.value = old | (static_cast<uint32_t>(ev.written) & ~stuck_[reg.index]);
    StartCycle(ctx);
  });
  regs.OnWrite(kOtpLock, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    const uint32_t old = static_cast<uint32_t>(ev.old_value);
    reg.value = old;
    if (!Programmable(ctx)) {
      ++refused_writes_;
      return;
    }
    // Only bit 0 counts, and a further write cannot clear it.
    reg.value = old | (static_cast<uint32_t>(ev.written) & 1);
    StartCycle(ctx);
  });
  regs.OnWrite(kOtpControl, [this](HookContext&, Register& reg, const WriteEvent&) {
    // Any other value locks programming again, but a cycle already running keeps its end time.
    unlocked_ = static_cast<uint32_t>(reg.value) == nalids::kAmbriOtpUnlockValue;
  });
  // While unlocked the control reads the programming status.
  regs.OnRead(kOtpControl, [this](HookContext& ctx, Register& reg) {
    // While locked, the register reads back its stored value.
    if (!unlocked_) return;
    const bool busy = never_ready_ || ctx.NowNs() < busy_until_ns_;
    reg.value = busy ? kOtpBusy : kOtpReady;
  });
}

// Copies the data and lock words for Restore; stuck bits and write counters are not part of it.
void OtpPart::Save(HookContext& ctx) {
  if (!active_) return;
  for (uint32_t i = 0; i < kOtpDwords; ++i) saved_data_[i] = static_cast<uint32_t>(ctx.Get(kOtpData + 4 * i));
  for (uint32_t i = 0; i < kOtpLockWords; ++i) saved_locks_[i] = static_cast<uint32_t>(ctx.Get(kOtpLock + 4 * i));
}

// Needs an earlier Save to have something meaningful to put back. It also ends a running cycle and
// drops the unlock, so the unlock value must be written again before programming.
void OtpPart::Restore(HookContext& ctx) {
  if (!active_) return;
  for (uint32_t i = 0; i < kOtpDwords; ++i) ctx.Set(kOtpData + 4 * i, saved_data_[i]);
  for (uint32_t i = 0; i < kOtpLockWords; ++i) ctx.Set(kOtpLock + 4 * i, saved_locks_[i]);
  busy_until_ns_ = 0;
  unlocked_ = false;
}

void OtpPart::SetStuckBits(uint32_t dword, uint32_t bits) {
  // Each call replaces the dword's whole mask, so 0 frees it again; an index out of range is
  // ignored.
  if (dword < kOtpDwords) stuck_[dword] = bits;
}

void OtpPart::SetProtected(RegisterFile& regs, bool on) {
  // Without the protection row there is nothing to poke, so the call does nothing.
  if (has_protection_) regs.Poke(kOtpProtection, on ? 1 : 0);
}

}  // namespace sim::ambri

namespace sim::ambri {

void OtpPart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("otp.never_ready", "the OTP never finishes a command",
                 [this](bool on) { SetNeverReady(on); });
  // The value names the dword (bits 32-63) and its bits that will not
  // program (bits 0-31).
  faults.Add("otp.stuck_bits", "bits of a dword that will not program (dword << 32 | bits)",
             [this](uint64_t v) {
               // For example 0x0000000300000010 makes bit 4 of dword 3 stuck.
               SetStuckBits(static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v));
             });
}

}  // namespace sim::ambri
