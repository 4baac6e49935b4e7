// The Dovra model's interrupt causes, masks and messages.
//
//   EICR 0x800   latches the causes EICS raises (and those of the DMA and a
//                link change); a read presents and clears them, a write of
//                1 clears
//   EICS 0x808   raises the causes written
//   EIAC 0x810   causes cleared from EICR when the MSI-X message of their
//                vector is sent
//   EIMS 0x880   sets mask bits (reads the mask); EIMC 0x888 clears them;
//                an unmasked cause that is latched or raised sends a message
//   GPIE 0x898   bit 4: cause bit i goes to MSI-X vector i; without it
//                DovraA's allocation registers 0x900 + 4i place cause
//                4i + k by byte k (bit 7 valid, bits 5:0 the vector) and the
//                later models send vector 0; bits 30 and 31 are kept
//   0x11068      (DovraB and later) reads the pending bits of vectors 0-31
// A message goes by MSI-X when it is on in the capability, else by MSI when
// that is on (one message when the first unmasked cause latches). The
// table, its vector masks and pending bits are MessageInterrupts'.
// Faults: delivery silenced (msi_silenced), causes that never latch
// (lost_causes), auto-clear that clears nothing or everything sent
// (SetAutoClearFault).
#include <mutex>

#include "sim/models/dovra.h"

namespace sim {

using namespace dovra;

namespace {

constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint32_t kMacA = 1, kMacB = 2;
constexpr uint32_t kPbaOffset = 0x2000;
constexpr uint32_t kIvarValid = 0x80, kIvarVector = 0x3F;

bool IsVf(uint32_t mac) {
  return mac == 3 || mac == 5 || mac == 9 || mac == 10 || mac == 11;
}

}  // namespace

void Port::AddInterruptRows(std::vector<RegisterSpec>& rows) const {
  const uint32_t mac = device_.mac_type_;
  rows.push_back({.offset = kEics, .name = "EICS", .writable = kAll});
  rows.push_back({.offset = kEiac, .name = "EIAC", .writable = kAll});
  rows.push_back({.offset = kEims, .name = "EIMS", .writable = kAll});
  if (IsVf(mac)) return;
  rows.push_back({.offset = kGpie, .name = "GPIE", .writable = kAll});
  if (mac == kMacA)
    rows.push_back({.offset = kIvar, .name = "IVAR", .writable = kAll, .count = kIvarCount});
}

void Port::HookInterrupts(RegisterFile& f) {
  const uint32_t mac = device_.mac_type_;
  f.OnWrite(kEics, [this](HookContext&, Register&, const WriteEvent& ev) {
    std::lock_guard lock(intr_mu_);
    RaiseCausesLocked(static_cast<uint32_t>(ev.written));
  });
  f.OnWrite(kEims, [this](HookContext&, Register& reg, const WriteEvent& ev) {
    std::lock_guard lock(intr_mu_);
    const uint32_t before = intr_.eims;
    intr_.eims |= static_cast<uint32_t>(ev.written);
    reg.value = intr_.eims;
    SendUnmaskedLocked(intr_.eicr & intr_.eims & ~before, (intr_.eicr & before) != 0);
  });
  f.OnWrite(kEimc, [this](HookContext& ctx, Register&, const WriteEvent& ev) {
    std::lock_guard lock(intr_mu_);
    intr_.eims &= ~static_cast<uint32_t>(ev.written);
    ctx.Set(kEims, intr_.eims);
  });
  auto mirror = [this](uint32_t* word) {
    return [this, word](HookContext&, Register& reg, const WriteEvent&) {
      std::lock_guard lock(intr_mu_);
      word[reg.index] = static_cast<uint32_t>(reg.value);
    };
  };
  f.OnWrite(kEiac, mirror(&intr_.eiac));
  if (!IsVf(mac)) f.OnWrite(kGpie, mirror(&intr_.gpie));
  if (mac == kMacA) f.OnWrite(kIvar, mirror(intr_.ivar));
  // Reading the cause reports the latched causes, those the DMA raised and
  // a change of the link since the last read. The register's own value
  // holds only what the device side put there (Poke).
  f.OnRead(kEicr, [this](HookContext& ctx, Register& reg) {
    std::lock_guard lock(intr_mu_);
    intr_.eicr |= static_cast<uint32_t>(reg.value);
    intr_.eicr |= TakeDmaCauses() & ~lost_causes_.load();
    const bool up = (LinksValue(ctx) & kLinksUpBit) != 0;
    if (up != cause_link_up_) {
      cause_link_up_ = up;
      intr_.eicr |= kEicrLinkChange & ~lost_causes_.load();
    }
    reg.value = intr_.eicr;
    intr_.eicr = 0;
  });
  f.OnWrite(kEicr, [this](HookContext&, Register& reg, const WriteEvent& ev) {
    std::lock_guard lock(intr_mu_);
    intr_.eicr &= ~static_cast<uint32_t>(ev.written);
    reg.value &= ~ev.written;
  });
  if (mac >= kMacB && !IsVf(mac)) {
    f.OnRead(kPbacl, [this](HookContext&, Register& reg) {
      std::lock_guard lock(intr_mu_);
      reg.value = messages_->PendingLocked(0);
    });
  }
}

void Port::AttachInterrupts(PciDevice& f, uint32_t msix_capability, uint32_t vectors) {
  messages_->AttachMsi(f, kMsiCapability);
  messages_->AttachMsix(f, kMsixBar, kMsixBarSize, msix_capability, vectors, kPbaOffset);
  // Sending a vector's message auto-clears its causes named in EIAC.
  messages_->on_send = [this](uint32_t, uint32_t causes) {
    switch (auto_clear_fault_.load()) {
      case AutoClearFault::kNone:
        intr_.eicr &= ~(causes & intr_.eiac);
        break;
      case AutoClearFault::kNever:
        break;
      case AutoClearFault::kAlways:
        intr_.eicr &= ~causes;
        break;
    }
  };
  SetInterruptDeliverySilenced(device_.windows_.msi_silenced);
  SetLostCauses(device_.windows_.lost_causes);
}

void Port::SetInterruptDeliverySilenced(bool on) {
  messages_->SetSilenced(on);
}

void Port::SetLostCauses(uint32_t lost) {
  lost_causes_.store(lost);
}

void Port::SetAutoClearFault(AutoClearFault fault) {
  auto_clear_fault_.store(fault);
}

void Port::ResetInterrupts() {
  std::lock_guard lock(intr_mu_);
  intr_ = InterruptState{};
  messages_->ResetLocked();
}

void Port::RaiseCausesLocked(uint32_t causes) {
  causes &= ~lost_causes_.load();
  const bool was_pending = (intr_.eicr & intr_.eims) != 0;
  intr_.eicr |= causes;
  SendUnmaskedLocked(causes & intr_.eims, was_pending);
}

void Port::SendUnmaskedLocked(uint32_t causes, bool msi_pending) {
  if (causes == 0) return;
  if (!messages_->MsixEnabledLocked()) {
    if (!msi_pending) messages_->SendMsiLocked();
    return;
  }
  for (uint32_t b = 0; b < 32; ++b) {
    const uint32_t bit = 1u << b;
    if (!(causes & bit)) continue;
    uint32_t vector = 0;
    if (intr_.gpie & kGpieMultipleMsix) {
      vector = b;
    } else if (device_.mac_type_ == kMacA) {
      const uint32_t field = intr_.ivar[b / 4] >> (8 * (b % 4)) & 0xFF;
      if (!(field & kIvarValid)) continue;
      vector = field & kIvarVector;
    }
    messages_->RaiseVectorLocked(vector, bit);
  }
}

}  // namespace sim
