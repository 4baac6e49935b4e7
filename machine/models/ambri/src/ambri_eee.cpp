// Low power idle of the Ambri model (see ambri_eee.h).
#include "sim/models/ambri_eee.h"

#include <algorithm>

#include "naldevids.h"
#include "sim/clock.h"

namespace sim::ambri {
namespace {

constexpr unsigned kTypeAmbriAB = 32, kTypeAmbriAC = 33, kTypeAmbriAD = 34, kTypeAmbriAF = 36;
constexpr uint64_t kAll = 0xFFFFFFFF;

}  // namespace

// Active for type 32 and types 34 to 36. Type 33 sits between them and is left out, which is why
// the range is not written as one.
EeePart::EeePart(uint16_t device_id) {
  const unsigned type = nalids::AmbriMacTypeOf(device_id);
  active_ = type == kTypeAmbriAB || (type >= kTypeAmbriAD && type <= kTypeAmbriAF);
  third_register_ = type == kTypeAmbriAF;
  ygroup_ = type == kTypeAmbriAB;
  static_assert(kTypeAmbriAC == kTypeAmbriAB + 1, "AmbriAC has no EEE settings");
}

void EeePart::AddRows(std::vector<RegisterSpec>& rows) const {
  if (!active_) return;
  // The state bit is left out of the writable mask since it is worked out on each read and
  // software must not set it.
  const RegisterSpec added[] = {
      {.offset = kEeeLpiControl, .name = "EEE_LPI_CTRL", .writable = kAll & ~kEeeLpiState},
      {.offset = 0x0E34, .name = "EEE_SETUP", .writable = kAll},
      {.offset = 0x0E38, .name = "EEE_ADVERTISE", .writable = kAll},
  };
  // AmbriAB's EEE registers are its Y-group part's.
  if (!ygroup_) rows.insert(rows.end(), std::begin(added), std::end(added));
  if (third_register_) rows.push_back({.offset = 0x0E3C, .name = "EEE_SETUP_2", .writable = kAll});
}

void EeePart::Attach(RegisterFile& regs) {
  if (!active_) return;
  // The idle state is evaluated when the register is read, not by a timer, and the read also
  // updates in_lpi_.
  regs.OnRead(kEeeLpiControl, [this](HookContext&, Register& reg) {
    const uint32_t control = static_cast<uint32_t>(reg.value) & ~kEeeLpiState;
    reg.value = control | (InLowPowerIdle(control) ? kEeeLpiState : 0);
  });
}

// Saves the control register and the two dwords after it so that AfterReset can put them back; it
// must run first, or stale values are restored.
void EeePart::BeforeReset(HookContext& ctx) {
  if (!active_) return;
  for (uint32_t i = 0; i < 3; i++) kept_[i] = ctx.Get(kEeeLpiControl + 4 * i);
}

void EeePart::AfterReset(HookContext& ctx) {
  if (!active_) return;
  for (uint32_t i = 0; i < 3; i++) ctx.Set(kEeeLpiControl + 4 * i, kept_[i]);
}

// Restarts the idle time that InLowPowerIdle measures.
void EeePart::FrameSent() {
  last_sent_ns_.store(Clock::Get().NowNs());
}

// The order of the tests matters: never_entered_ and a cleared enable bit win over never_left_,
// and both forget the idle state.
bool EeePart::InLowPowerIdle(uint32_t control) {
  if (never_entered_.load() || !(control & kEeeTxLpiEnable)) {
    in_lpi_.store(false);
    return false;
  }
  // Takes effect only after an earlier call found the link idle, so the fault cannot by itself
  // enter low power idle.
  if (never_left_.load() && in_lpi_.load()) return true;
  const bool idle = Clock::Get().NowNs() - last_sent_ns_.load() >= kEeeIdleNs;
  // Remembered for the never_left_ test of the next call.
  in_lpi_.store(idle);
  return idle;
}

}  // namespace sim::ambri

namespace sim::ambri {

void EeePart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("eee.never_entered", "low power idle is never entered",
                 [this](bool on) { SetNeverEntered(on); });
  faults.AddFlag("eee.never_left", "low power idle is never left once entered",
                 [this](bool on) { SetNeverLeft(on); });
}

}  // namespace sim::ambri
