// The Cirra model's EEPROM part: register 0x18's pins over the shared
// Microwire slave of the 64-word part, and the flash write-enable field.
#include "sim/models/cirra.h"

namespace sim::cirra {

namespace {

constexpr uint32_t kPins = kEecSk | kEecCs | kEecDi;

// Each masked bit is compared with zero so that it becomes a plain bool, whatever its position in
// the register.
SerialEepromSlave::Pins PinsOf(uint64_t v) {
  return {(v & kEecSk) != 0, (v & kEecCs) != 0, (v & kEecDi) != 0};
}

}  // namespace

EepromPart::EepromPart(Eeprom& eeprom)
    : eeprom_(eeprom),
      slave_(eeprom, SerialEepromBus::kMicrowire, kEepromAddressBits, kEepromWriteNs) {}

void EepromPart::AddRows(std::vector<RegisterSpec>& rows) const {
  // The data-out pin has no writable bit here, so a host write cannot set it; the read hook
  // supplies it.
  rows.push_back({.offset = kEec, .name = "EEC", .writable = kPins | kEecFlashField});
}

void EepromPart::Attach(RegisterFile& regs) {
  regs.OnRead(kEec, [this](HookContext& ctx, Register& r) {
    // The mask drops the data-out level left by the previous read, since the result is stored back
    // into the register.
    uint64_t v = r.value & (kPins | kEecFlashField);
    if (slave_.DataOut(ctx.NowNs())) v |= kEecDo;
    r.value = v;
  });
  regs.OnWrite(kEec, [this](HookContext& ctx, Register& r, const WriteEvent& ev) {
    // The slave gets the levels before and after the write, so it can tell an edge from a steady
    // pin.
    slave_.PinsWritten(ctx.NowNs(), PinsOf(ev.old_value), PinsOf(r.value));
  });
}

void EepromPart::Reset(HookContext&) {
  slave_.Reset();
}

void EepromPart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("eeprom.damaged_word", "EEPROM word 32 has a bit flipped", [this](bool on) {
    // The damage is an XOR, so setting the flag twice would undo it. Only a real change of state
    // may toggle bit 8.
    if (on == damaged_) return;
    damaged_ = on;
    eeprom_.Write(kEepromDamagedWord,
                  static_cast<uint16_t>(eeprom_.Read(kEepromDamagedWord) ^ 0x0100));
  });
  faults.AddFlag("eeprom.busy_forever", "the EEPROM never finishes a write",
                 [this](bool on) { slave_.SetBusyForever(on); });
}

}  // namespace sim::cirra
