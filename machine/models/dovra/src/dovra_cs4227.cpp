// The DovraE SFP board's CS4227 retimer and the port expander that holds
// its reset line, on the module buses of both ports. The canonical state
// lives here; each port's bus gets a copy before the master drives its
// lines and gives it back after, so the two ports see one retimer.
#include <mutex>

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
  std::map<uint16_t, uint16_t> words;
  uint8_t output = 0xFF;
  uint8_t config = 0xFF;
  bool held = false;               // the reset line is low
  uint64_t released_ns = 0;        // when it was last released
  uint64_t ready_ns = 100'000'000;
  bool never_ready = false;
  bool eeprom_not_loaded = false;
  bool expander_absent = false;
  uint32_t resets = 0;

  bool Ready(uint64_t now) const {
    return !held && !never_ready && now >= released_ns + ready_ns;
  }
  // The registers the retimer itself drives.
  void Update(uint64_t now) {
    const bool ready = Ready(now);
    words[kGlobalId] = ready ? 1 : 0;
    words[kEfuseStatus] = ready && !eeprom_not_loaded ? 1 : 0;
  }
};

void DovraDevice::RetimerDeleter::operator()(Retimer* r) const {
  delete r;
}

void dovra::Port::AttachRetimer() {
  if (!device_.retimer_) {
    device_.retimer_.reset(new DovraDevice::Retimer());
    device_.retimer_->words[kGlobalId] = 1;
    device_.retimer_->words[kEfuseStatus] = 1;
  }
  i2c_.AddCombinedDevice(kRetimerAddress);
  i2c_.AddDevice(kExpanderAddress);
}

void DovraDevice::RetimerBeforeDrive(uint32_t port, uint64_t now_ns) {
  Retimer& r = *retimer_;
  std::lock_guard<std::mutex> lock(r.mu);
  r.Update(now_ns);
  I2cBus& bus = ports_.at(port)->i2c();
  bus.device(kRetimerAddress)->words = r.words;
  I2cBus::Device& pe = *bus.device(kExpanderAddress);
  pe.present = !r.expander_absent;
  pe.bytes[kOutput] = r.output;
  pe.bytes[kConfig] = r.config;
}

void DovraDevice::RetimerAfterDrive(uint32_t port, uint64_t now_ns) {
  Retimer& r = *retimer_;
  std::lock_guard<std::mutex> lock(r.mu);
  I2cBus& bus = ports_.at(port)->i2c();
  r.words = bus.device(kRetimerAddress)->words;
  const I2cBus::Device& pe = *bus.device(kExpanderAddress);
  r.output = pe.bytes[kOutput];
  r.config = pe.bytes[kConfig];
  const bool held = !(r.config & kResetLine) && !(r.output & kResetLine);
  if (held && !r.held) {
    r.words.clear();  // a reset loses the scratch word and the rest
  } else if (!held && r.held) {
    r.released_ns = now_ns;
    r.resets++;
  }
  r.held = held;
  r.Update(now_ns);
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
  const auto it = retimer_->words.find(reg);
  return it == retimer_->words.end() ? 0 : it->second;
}
void DovraDevice::SetRetimerRegister(uint16_t reg, uint16_t value) {
  std::lock_guard<std::mutex> lock(retimer_->mu);
  retimer_->words[reg] = value;
}
uint32_t DovraDevice::retimer_resets() {
  std::lock_guard<std::mutex> lock(retimer_->mu);
  return retimer_->resets;
}

}  // namespace sim
