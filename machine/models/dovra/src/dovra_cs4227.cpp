// The DovraE SFP board's CS4227 retimer and the port expander that holds
// its reset line, on the module buses of both ports. The retimer is the
// shared Cortina outside-PHY part (chip id, EEPROM command interface,
// firmware version) with the reset and ready registers of this board on
// top; both ports' buses call through to the one chip. The expander's
// bytes live here; each port's bus gets a copy before the master drives
// its lines and gives it back after.
#include <mutex>

#include "sim/clock.h"

#include "sim/models/dovra.h"

namespace sim {

namespace {

constexpr uint8_t kRetimerAddress = 0xBE;
constexpr uint8_t kExpanderAddress = 0xE0;
constexpr uint16_t kGlobalId = 0x0181, kEfuseStatus = 0x5001;
constexpr uint8_t kOutput = 1, kConfig = 3, kResetLine = 0x02;

}  // namespace

struct DovraDevice::Retimer {
  std::mutex mu;
  CortinaPhy chip;
  uint8_t output = 0xFF;
  uint8_t config = 0xFF;
  bool held = false;               // the reset line is low
  uint64_t released_ns = 0;        // when it was last released
  uint64_t ready_ns = 100'000'000;
  bool never_ready = false;
  bool eeprom_not_loaded = false;
  bool expander_absent = false;
  uint32_t resets = 0;

  // Out of reset for its ready time; the two faults each keep one
  // register from showing it.
  bool Settled(uint64_t now) const { return !held && now >= released_ns + ready_ns; }
  uint16_t Read(uint16_t reg, uint64_t now) {
    switch (reg) {
      case kGlobalId:
        return Settled(now) && !never_ready ? 1 : 0;
      case kEfuseStatus:
        return Settled(now) && !eeprom_not_loaded ? 1 : 0;
      default:
        return chip.Read(reg);
    }
  }
  uint16_t ReadWord(uint16_t reg) {
    std::lock_guard<std::mutex> lock(mu);
    return Read(reg, Clock::Get().NowNs());
  }
  void WriteWord(uint16_t reg, uint16_t value) {
    std::lock_guard<std::mutex> lock(mu);
    chip.Write(reg, value);
  }
};

void DovraDevice::RetimerDeleter::operator()(Retimer* r) const {
  delete r;
}

void dovra::Port::AttachRetimer() {
  if (!device_.retimer_) device_.retimer_.reset(new DovraDevice::Retimer());
  DovraDevice::Retimer* r = device_.retimer_.get();
  I2cBus::Device& chip = i2c_.AddCombinedDevice(kRetimerAddress);
  chip.read_word = [r](uint16_t reg) { return r->ReadWord(reg); };
  chip.write_word = [r](uint16_t reg, uint16_t value) { r->WriteWord(reg, value); };
  i2c_.AddDevice(kExpanderAddress);
}

void DovraDevice::RetimerBeforeDrive(uint32_t port, uint64_t now_ns) {
  Retimer& r = *retimer_;
  std::lock_guard<std::mutex> lock(r.mu);
  (void)now_ns;
  I2cBus& bus = ports_.at(port)->i2c();
  I2cBus::Device& pe = *bus.device(kExpanderAddress);
  pe.present = !r.expander_absent;
  pe.bytes[kOutput] = r.output;
  pe.bytes[kConfig] = r.config;
}

void DovraDevice::RetimerAfterDrive(uint32_t port, uint64_t now_ns) {
  Retimer& r = *retimer_;
  std::lock_guard<std::mutex> lock(r.mu);
  I2cBus& bus = ports_.at(port)->i2c();
  const I2cBus::Device& pe = *bus.device(kExpanderAddress);
  r.output = pe.bytes[kOutput];
  r.config = pe.bytes[kConfig];
  const bool held = !(r.config & kResetLine) && !(r.output & kResetLine);
  if (held && !r.held) {
    r.chip.ClearRegisters();  // a reset loses the scratch word and the rest
  } else if (!held && r.held) {
    r.released_ns = now_ns;
    r.resets++;
  }
  r.held = held;
}

void DovraDevice::SetRetimerReadyNs(uint64_t ns) {
  std::lock_guard<std::mutex> lock(retimer_->mu);
  retimer_->ready_ns = ns;
}
void DovraDevice::SetRetimerNeverReady(bool on) {
  std::lock_guard<std::mutex> lock(retimer_->mu);
  retimer_->never_ready = on;
}
void DovraDevice::SetRetimerEepromNotLoaded(bool on) {
  std::lock_guard<std::mutex> lock(retimer_->mu);
  retimer_->eeprom_not_loaded = on;
}
void DovraDevice::SetPortExpanderAbsent(bool on) {
  std::lock_guard<std::mutex> lock(retimer_->mu);
  retimer_->expander_absent = on;
}
uint16_t DovraDevice::retimer_register(uint16_t reg) {
  std::lock_guard<std::mutex> lock(retimer_->mu);
  return retimer_->Read(reg, Clock::Get().NowNs());
}
void DovraDevice::SetRetimerRegister(uint16_t reg, uint16_t value) {
  std::lock_guard<std::mutex> lock(retimer_->mu);
  retimer_->chip.Write(reg, value);
}
CortinaPhy& DovraDevice::retimer_chip() {
  return retimer_->chip;
}
uint32_t DovraDevice::retimer_resets() {
  std::lock_guard<std::mutex> lock(retimer_->mu);
  return retimer_->resets;
}

}  // namespace sim
