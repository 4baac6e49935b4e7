// The Cirra model's MAC part: control and the global reset, status with the
// bus parameters and the link, the interrupt causes and mask, the receive
// addresses, the multicast and VLAN tables, flow control.
#include "sim/models/cirra.h"

namespace sim::cirra {

namespace {

constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint64_t kCtrl1ReloadNs = 1'000;

void AddPlain(std::vector<RegisterSpec>& rows, uint32_t offset, const char* name,
              uint64_t writable = kAll, uint32_t count = 1) {
  rows.push_back({.offset = offset, .name = name, .writable = writable, .count = count});
}

// Finds the writable mask of the register test row whose span holds the offset. A row covers 4 *
// count bytes, so one with count 2 at offset X matches X to X + 7. An offset in no row gets 1,
// which makes bit 0 the one that mac.stuck_bit holds down there.
uint32_t WritableOf(uint32_t offset) {
  for (const RegisterTestRow& row : kRegisterTestRows) {
    if (offset >= row.offset && offset < row.offset + 4 * row.count) return row.writable;
  }
  return 1;
}

}  // namespace

MacPart::MacPart(const Config& config, Eeprom& eeprom)
    : config_(config),
      eeprom_(eeprom),
      partner_(config.link_partner),
      plug_(config.loopback_plug) {}

void MacPart::AddRows(std::vector<RegisterSpec>& rows) const {
  // The reset bit is kept out of the writable mask and listed as self-clearing instead, so it
  // reads as 1 for kResetNs after a write and then drops by itself. CTRL1's reload bit works the
  // same way with its own delay.
  rows.push_back({.offset = kCtrl,
                  .name = "CTRL",
                  .writable = kAll & ~uint64_t{kCtrlReset},
                  .self_clear = kCtrlReset,
                  .self_clear_ns = kResetNs});
  rows.push_back({.offset = kCtrl1,
                  .name = "CTRL1",
                  .writable = kAll & ~uint64_t{kCtrl1EepromReload},
                  .self_clear = kCtrl1EepromReload,
                  .self_clear_ns = kCtrl1ReloadNs});
  rows.push_back({.offset = kStatus, .name = "STATUS"});
  AddPlain(rows, kReg20, "REG_20");
  rows.push_back({.offset = kIcr, .name = "ICR", .clear_on_read = kAll});
  rows.push_back({.offset = kIcs, .name = "ICS"});
  rows.push_back({.offset = kIms, .name = "IMS"});
  rows.push_back({.offset = kImc, .name = "IMC"});
  AddPlain(rows, kRctl, "RCTL");
  AddPlain(rows, kFcThreshold108, "FC_THRESHOLD_108", WritableOf(kFcThreshold108));
  AddPlain(rows, kFcThreshold110, "FC_THRESHOLD_110", WritableOf(kFcThreshold110));
  // Each receive address takes two registers, the low four bytes and then the high two with the
  // valid bit, hence twice the entry count.
  AddPlain(rows, kRar, "RAR", kAll, 2 * kRarEntries);
  AddPlain(rows, kMta, "MTA", kAll, kTableRegisters);
  AddPlain(rows, kVfta, "VFTA", kAll, kTableRegisters);
  AddPlain(rows, kTctl, "TCTL");
  AddPlain(rows, kPauseTime, "PAUSE_TIME", WritableOf(kPauseTime));
  rows.push_back({.offset = kXpcss, .name = "XPCSS"});
  AddPlain(rows, kMacLoopbackControl, "MAC_LOOPBACK_CONTROL");
}

uint32_t MacPart::StatusBits() const {
  uint32_t v = 0;
  if (config_.pcix) {
    // The shift binds before the OR, so bus speed 3 gives 0xC000 beside the PCI-X bit. Outside
    // PCI-X only speed 1 sets a bit.
    v |= kStatusPciX | config_.bus_speed << 14;
  } else if (config_.bus_speed == 1) {
    v |= kStatusPci66;
  }
  if (config_.bus_width_64) v |= kStatusBus64;
  if (LinkUp()) v |= kStatusLinkUp;
  return v;
}

// Either a partner or a loopback plug brings the link up. This takes mu_, which is not recursive,
// so a caller must not already hold it.
bool MacPart::LinkUp() const {
  std::lock_guard<std::mutex> lock(mu_);
  return partner_ || plug_;
}

bool MacPart::LoopbackPlug() const {
  std::lock_guard<std::mutex> lock(mu_);
  return plug_;
}

void MacPart::SetLinkPartner(bool connected) {
  std::lock_guard<std::mutex> lock(mu_);
  partner_ = connected;
}

void MacPart::SetLoopbackPlug(bool plugged) {
  std::lock_guard<std::mutex> lock(mu_);
  plug_ = plugged;
}

bool MacPart::MacLoopback(HookContext& ctx) {
  return (ctx.Get(kCtrl) & kCtrlMacLoopback) && (ctx.Get(kMacLoopbackControl) & kMacLoopbackBit);
}

// Words 0 to 2 hold the address low byte first. For 02:7E:57:00:16:01 they are 0x7E02, 0x0057 and
// 0x0116, so the low register becomes 0x00577E02 and the high one 0x0116 with the valid bit.
void MacPart::LoadReceiveAddress(HookContext& ctx) {
  const uint16_t w0 = eeprom_.Read(0), w1 = eeprom_.Read(1), w2 = eeprom_.Read(2);
  ctx.Set(kRar, uint32_t{w1} << 16 | w0);
  ctx.Set(kRar + 4, w2 | kRarValid);
}

void MacPart::SetResetAction(std::function<void(HookContext&)> action) {
  reset_action_ = std::move(action);
}

void MacPart::Attach(RegisterFile& regs) {
  // The pointer is kept for mac.stuck_bit, which is set from outside any register hook, so regs
  // must stay alive as long as that fault can be used.
  regs_ = &regs;
  regs.OnWrite(kCtrl, [this](HookContext& ctx, Register&, const WriteEvent& ev) {
    if (!(ev.written & kCtrlReset)) return;
    ++resets_;
    // The order matters: the reset wipes the register file, so the written control bits and
    // receive address 0 have to be put in afterwards or they would be lost.
    ctx.Reset();
    if (reset_action_) reset_action_(ctx);
    ctx.Set(kCtrl, ev.written & ~uint64_t{kCtrlReset});
    LoadReceiveAddress(ctx);
  });
  regs.OnWrite(kCtrl1, [this](HookContext& ctx, Register&, const WriteEvent& ev) {
    if (ev.written & kCtrl1EepromReload) LoadReceiveAddress(ctx);
  });
  regs.OnRead(kStatus, [this](HookContext&, Register& r) { r.value = StatusBits(); });
  regs.OnRead(kXpcss, [this](HookContext&, Register& r) {
    r.value = LinkUp() ? kXpcssAligned : 0;
  });
  regs.OnWrite(kIcs, [this](HookContext& ctx, Register&, const WriteEvent& ev) {
    const uint64_t bits = ev.written & kLatchingCauses & ~uint64_t{never_latch_};
    // New causes are ORed into ICR, so those latched earlier stay until ICR is read. With the
    // fault mask at 0x200, writing 0x201 adds only bit 0.
    ctx.Set(kIcr, ctx.Get(kIcr) | bits);
  });
  regs.OnWrite(kIms, [](HookContext& ctx, Register& r, const WriteEvent& ev) {
    // A write to IMS only adds bits: 0x5 and then 0x2 leaves 0x7. Taking bits away goes through
    // IMC, where writing 0x4 then leaves 0x3.
    r.value = ev.old_value | ev.written;
    (void)ctx;
  });
  regs.OnWrite(kImc, [](HookContext& ctx, Register&, const WriteEvent& ev) {
    ctx.Set(kIms, ctx.Get(kIms) & ~ev.written);
  });
}

void MacPart::AddFaults(FaultRegistry& faults) {
  faults.Add("mac.cause_never_latches", "the interrupt cause bits given never latch in ICR",
             [this](uint64_t bits) { never_latch_ = static_cast<uint32_t>(bits); });
  faults.Add("mac.stuck_bit",
             "the register at the offset given keeps its lowest writable bit at 0",
             [this](uint64_t offset) {
               if (regs_ == nullptr) return;
               // The previous register is released before the new offset is taken, so at most one
               // register is held by this fault. Offset 0 stops after the release and so serves as
               // off.
               if (stuck_offset_ != 0) regs_->InjectFault(stuck_offset_, {});
               stuck_offset_ = static_cast<uint32_t>(offset);
               if (offset == 0) return;
               const uint32_t writable = WritableOf(stuck_offset_);
               // ANDing the mask with its two's complement leaves its lowest set bit: 0x8000FFF8
               // gives 0x8, so that register then reads back 0x8000FFF0 after all ones are
               // written.
               regs_->InjectFault(stuck_offset_, {.stuck_at_0 = writable & (~writable + 1)});
             });
}

}  // namespace sim::cirra
