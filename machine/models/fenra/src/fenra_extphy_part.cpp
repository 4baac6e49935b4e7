// The external PHYs' own behaviour (sim/models/fenra_extphy.h).
#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "fenra_extphy_fw.h"
#include "fenra_parts.h"
#include "sim/models/fenra_extphy.h"

namespace sim::fenra {
namespace {

constexpr uint16_t kQeltId = 0x002B;
// In 31.0xF707 the high byte is the threshold and the low byte the reading, both in degrees plus
// 75.
constexpr uint16_t kTempControl = 0xF705, kTempReading = 0xF707;
constexpr uint16_t kTrigger = 1u << 5, kAlarm = 1u << 6;
// A reset needs bits 14 and 6 written together; on a read, bit 6 alone tells that the reset is
// still running.
constexpr uint16_t kBankReset = 0x4040, kBankResetBusy = 1u << 6;
// Offsets from the bank base of each counter's low word; a counter is 48 bits wide over three
// registers, so the three fill 0x11 to 0x19 without a gap.
constexpr uint16_t kCounterOffsets[3] = {0x11, 0x14, 0x17};
constexpr unsigned kFecLanes = 5;
constexpr uint16_t kMrdlStatus = 0xE812, kMrdlAnStatus = 0x0001, kMrdlLoopbackActive = 0x3310;

// The bases lie at least 0x200 apart, far more than the counter offsets span, so a register
// belongs to one bank at most; CounterAt relies on this when it stops at its first match.
bool IsBankBase(uint16_t reg) {
  if (reg == 0x8100 || reg == 0x9010) return true;
  for (unsigned i = 0; i < 4; i++) {
    if (reg == 0xA010 + 0x200 * i || reg == 0xB010 + 0x200 * i) return true;
  }
  return false;
}

// Answers PHY register accesses in a fixed order: the firmware side in fw_ first, then the
// Marrowdale registers or the Qelt ones by device id. An empty result or false means that nothing
// here claims the register. fw_ is called without mu_ held, so take the lock after those calls.
class ExternalPhyPart : public Part, public ExternalPhyControl {
 public:
  explicit ExternalPhyPart(FenraDevice& device)
      : Part(device),
        qelt_(std::find(std::begin(nalids::fenra::kQeltPhy), std::end(nalids::fenra::kQeltPhy),
                        device.device_id()) != std::end(nalids::fenra::kQeltPhy)),
        marrowdale_(std::find(std::begin(nalids::fenra::kMarrowdalePhy),
                              std::end(nalids::fenra::kMarrowdalePhy),
                              device.device_id()) != std::end(nalids::fenra::kMarrowdalePhy)),
        temperature_(device.config().qelt_temperature),
        fw_(device) {
    for (auto& lane : fec_ability_) lane.fill(0x3);
  }

  std::string_view Name() const override { return "extphy"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override { fw_.AddRows(rows); }
  void AttachFunction(RegisterFile& regs, unsigned fn) override { fw_.AttachFunction(regs, fn); }

  void AddFaults(FaultRegistry& faults) override {
    fw_.AddFaults(faults);
    faults.AddFlag("extphy.stats_reset_stuck",
                   "bit 6 of a Qelt counter bank's control never clears after a reset",
                   [this](bool on) {
                     std::lock_guard<std::mutex> lock(mu_);
                     reset_stuck_ = on;
                   });
    faults.AddFlag("extphy.loopback_not_shown",
                   "the Marrowdale PHY's 4.0xE812 never shows a loopback in force",
                   [this](bool on) {
                     std::lock_guard<std::mutex> lock(mu_);
                     loopback_hidden_ = on;
                   });
    faults.AddFlag("extphy.alarm_never_set", "the Qelt temperature alarm never sets",
                   [this](bool on) {
                     std::lock_guard<std::mutex> lock(mu_);
                     alarm_never_set_ = on;
                   });
    faults.AddFlag("extphy.alarm_kept_on_read", "a read of 31.0xF705 leaves the alarm set",
                   [this](bool on) {
                     std::lock_guard<std::mutex> lock(mu_);
                     alarm_kept_on_read_ = on;
                   });
    faults.AddFlag("extphy.alarm_kept_after_restore",
                   "the alarm stays set once the threshold is above the temperature again",
                   [this](bool on) {
                     std::lock_guard<std::mutex> lock(mu_);
                     alarm_kept_after_restore_ = on;
                   });
    // For example 0x4E812 refuses 4.0xE812. One register can be refused at a time, and 0 turns the
    // fault off, so register 0 of device 0 cannot be chosen.
    faults.Add("extphy.refuse",
               "value dev << 16 | reg: the firmware's PHY register commands on it are refused",
               [this](uint64_t v) {
                 std::lock_guard<std::mutex> lock(mu_);
                 refused_ = static_cast<uint32_t>(v);
               });
  }

  bool Refuses(uint8_t dev, uint16_t reg) override {
    std::lock_guard<std::mutex> lock(mu_);
    return refused_ != 0 && refused_ == (static_cast<uint32_t>(dev) << 16 | reg);
  }

  // ExternalPhyControl.
  std::optional<uint16_t> Read(uint8_t phy_addr, uint8_t dev, uint16_t reg,
                               const PlainRegister& plain) override {
    if (const auto v = fw_.Read(phy_addr, dev, reg)) return v;
    // Returned even when empty, so the Qelt registers below are not tried. The lock stays held
    // while plain runs, so plain must not come back into a method that takes mu_.
    if (marrowdale_) {
      std::lock_guard<std::mutex> lock(mu_);
      return MarrowdaleRead(dev, reg, plain, loopback_hidden_);
    }
    if (!qelt_) return std::nullopt;
    std::lock_guard<std::mutex> lock(mu_);
    // The first access creates the chip with its defaults; SetTemperature and AddTraffic reach no
    // chip before that.
    Chip& chip = chips_[phy_addr];
    if (dev == 1 && reg == 0x0002) return kQeltId;
    if (dev == 1) {
      if (const auto lane = FecLane(reg)) return fec_ability_[lane->first][lane->second];
    }
    if (dev == 31 && reg == kTempControl) {
      const uint16_t v = static_cast<uint16_t>(chip.temp_control | (chip.alarm ? kAlarm : 0));
      // The read clears the alarm, although the value returned still shows it. It sets again at
      // the next Evaluate that finds the temperature above the threshold.
      if (!alarm_kept_on_read_) chip.alarm = false;
      return v;
    }
    if (dev == 31 && reg == kTempReading) {
      // With the default threshold of 175 (100 degrees) and a temperature of 45, this reads
      // 0xAF78.
      return static_cast<uint16_t>(chip.threshold << 8 | Reading());
    }
    if (dev == 3 || dev == 4) {
      if (IsBankBase(reg)) {
        Bank& bank = chip.banks[{dev, reg}];
        uint16_t v = bank.control;
        // Busy shows in the first read after a reset and is gone in the second, so a polling loop
        // sees it once; the fault keeps it set.
        if (bank.reset_pending) {
          v |= kBankResetBusy;
          if (!reset_stuck_) bank.reset_pending = false;
        }
        return v;
      }
      if (const auto at = CounterAt(chip, dev, reg)) {
        // The low word latches the counter and clears it; the others read
        // the latched value.
        const auto& [bank, index, word] = *at;
        if (word == 0) {
          bank->latched[index] = bank->counters[index];
          bank->counters[index] = 0;
        }
        // A counter of 0x000123456789 reads as 0x6789, 0x2345 and 0x0001. The low word must be
        // read first, or the upper words come from the previous latch.
        return static_cast<uint16_t>(bank->latched[index] >> (16 * word));
      }
    }
    return std::nullopt;
  }

  bool Write(uint8_t phy_addr, uint8_t dev, uint16_t reg, uint16_t value) override {
    if (fw_.Write(phy_addr, dev, reg, value)) return true;
    // The two status registers accept a write and drop it, since MarrowdaleRead works their values
    // out anew each time.
    if (marrowdale_) return (dev == 4 && reg == kMrdlStatus) || (dev == 7 && reg == kMrdlAnStatus);
    if (!qelt_) return false;
    std::lock_guard<std::mutex> lock(mu_);
    Chip& chip = chips_[phy_addr];
    if (dev == 1 && (reg == 0x0002 || FecLane(reg))) return true;  // read-only
    if (dev == 31 && reg == kTempControl) {
      // Only a change of the trigger bit from 0 to 1 evaluates, so software must write it as 0
      // before it can trigger again. The alarm bit is not stored: writing it neither sets nor
      // clears the alarm.
      const bool trigger = (value & kTrigger) && !(chip.temp_control & kTrigger);
      chip.temp_control = static_cast<uint16_t>(value & ~kAlarm);
      if (trigger) Evaluate(chip);
      return true;
    }
    if (dev == 31 && reg == kTempReading) {
      // Taken before the threshold changes, because the fault concerns the move from a threshold
      // below the temperature to the new one.
      const bool was_below = static_cast<int>(chip.threshold) - 75 < temperature_;
      // The low byte, the reading, is ignored on a write.
      chip.threshold = static_cast<uint8_t>(value >> 8);
      Evaluate(chip);
      if (alarm_kept_after_restore_ && was_below) chip.alarm = true;
      return true;
    }
    if (dev == 3 || dev == 4) {
      if (IsBankBase(reg)) {
        Bank& bank = chip.banks[{dev, reg}];
        if ((value & kBankReset) == kBankReset) {
          bank.counters.fill(0);
          bank.latched.fill(0);
          bank.reset_pending = true;
          if (dev == 3) {  // the bank's transmit side with it
            // Adding this entry leaves the reference bank valid, as std::map does not move its
            // elements. The transmit bank's own busy bit is not raised.
            Bank& tx = chip.banks[{4, reg}];
            tx.counters.fill(0);
            tx.latched.fill(0);
          }
        }
        // Neither reset bit is kept; a write with just one of them resets nothing and loses that
        // bit.
        bank.control = static_cast<uint16_t>(value & ~kBankReset);
        return true;
      }
      if (CounterAt(chip, dev, reg)) return true;  // read-only
    }
    return false;
  }

  void SetTemperature(int8_t celsius) override {
    std::lock_guard<std::mutex> lock(mu_);
    temperature_ = celsius;
    // A rise can set the alarm at once; a fall does not clear it, which takes a read of 31.0xF705.
    for (auto& [addr, chip] : chips_) Evaluate(chip);
  }
  void SetFecAbility(uint8_t lane, uint8_t side, uint16_t bits) override {
    std::lock_guard<std::mutex> lock(mu_);
    // A lane of 5 or more throws from at(), while side is cut to its lowest bit.
    fec_ability_.at(lane).at(side & 1) = bits & 0x3;
  }
  void AddTraffic(uint64_t tx_frames, uint64_t rx_frames) override {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [addr, chip] : chips_) {
      for (auto& [key, bank] : chip.banks) {
        // A bank counts while bit 0 of its control is set and bit 1 clear: 0x1 counts, 0x3 does
        // not.
        if (!(bank.control & 0x1) || (bank.control & 0x2)) continue;
        const uint64_t n = key.first == 4 ? tx_frames : rx_frames;
        // All three counters advance by the same number and wrap at 48 bits, so the highest value
        // plus 2 gives 1.
        for (uint64_t& c : bank.counters) c = (c + n) & ((1ull << 48) - 1);
      }
    }
  }
  bool IsQelt() const override { return qelt_; }

  void WithQelt(uint8_t phy_addr, const std::function<void(QeltFirmwareState&)>& edit) override {
    fw_.WithQelt(phy_addr, edit);
  }
  void WithBcm(const std::function<void(BcmPhyState&)>& edit) override { fw_.WithBcm(edit); }
  SpiFlash* AquantiaFlash() override { return fw_.AquantiaFlash(); }
  uint8_t AquantiaFlashPhyAddress() override { return fw_.AquantiaFlashPhyAddress(); }
  uint32_t AquantiaResets(uint8_t phy_addr) override { return fw_.AquantiaResets(phy_addr); }
  CortinaPhy* Cortina() override { return fw_.Cortina(); }
  bool CortinaRegister(bool write, uint16_t reg, uint16_t* value) override {
    return fw_.CortinaRegister(write, reg, value);
  }
  uint32_t SelectBits(unsigned port) const override { return fw_.SelectBits(port); }
  uint32_t GpioResets(unsigned pin) override { return fw_.GpioResets(pin); }

 private:
  // A read of a low word moves counters into latched, so traffic added between word reads cannot
  // tear a value.
  struct Bank {
    uint16_t control = 0;
    bool reset_pending = false;
    std::array<uint64_t, 3> counters{};
    std::array<uint64_t, 3> latched{};
  };
  struct Chip {
    uint16_t temp_control = 0;
    uint8_t threshold = 100 + 75;
    bool alarm = false;
    // Keyed by device (3 receive, 4 transmit) and base register; entries appear on first access,
    // zeroed.
    std::map<std::pair<uint8_t, uint16_t>, Bank> banks;
  };

  static std::optional<uint16_t> MarrowdaleRead(uint8_t dev, uint16_t reg,
                                                const PlainRegister& plain, bool hidden) {
    const bool external = plain(1, 0xE400) & 0x8000;
    const bool phy_loopback = plain(4, 0xC444) & 0x0800;
    if (dev == 4 && reg == kMrdlStatus) {
      return (external || phy_loopback) && !hidden ? kMrdlLoopbackActive : uint16_t{0};
    }
    if (dev == 7 && reg == kMrdlAnStatus) {
      // Bits 2 and 5 follow the external loopback alone, whatever the plain register holds: 0x002D
      // reads as 0x0009 without it and as 0x002D with it.
      const uint16_t v = plain(7, kMrdlAnStatus) & ~uint16_t{0x24};
      return external ? static_cast<uint16_t>(v | 0x24) : v;
    }
    return std::nullopt;
  }

  // Caller holds mu_.
  uint8_t Reading() const { return static_cast<uint8_t>(temperature_ + 75); }
  // Sets the alarm but never clears it. The comparison is strict: a threshold of 120 stands for 45
  // degrees, so 45 raises nothing and 46 does.
  void Evaluate(Chip& chip) {
    if (!alarm_never_set_ && static_cast<int>(chip.threshold) - 75 < temperature_) {
      chip.alarm = true;
    }
  }

  // Lane and side of a FEC ability register.
  static std::optional<std::pair<unsigned, unsigned>> FecLane(uint16_t reg) {
    for (unsigned l = 0; l < kFecLanes; l++) {
      for (unsigned s = 0; s < 2; s++) {
        if (reg == 0xAA + 0x2000 * l + 0x1000 * s) return std::make_pair(l, s);
      }
    }
    return std::nullopt;
  }

  // The counter word at reg of a bank of dev: the bank, counter, word.
  static std::optional<std::tuple<Bank*, unsigned, unsigned>> CounterAt(Chip& chip, uint8_t dev,
                                                                        uint16_t reg) {
    for (uint16_t off : {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19}) {
      const auto base = static_cast<uint16_t>(reg - off);
      if (!IsBankBase(base)) continue;
      // Register 0xA025 has base 0xA010 and offset 0x15, which gives counter 1, word 1.
      const unsigned index = (off - kCounterOffsets[0]) / 3;
      const unsigned word = (off - kCounterOffsets[0]) % 3;
      return std::make_tuple(&chip.banks[{dev, base}], index, word);
    }
    return std::nullopt;
  }

  const bool qelt_;
  const bool marrowdale_;
  // Guards the chips, temperature, FEC bits and fault settings of this class.
  std::mutex mu_;
  int8_t temperature_;
  std::map<uint8_t, Chip> chips_;
  std::array<std::array<uint16_t, 2>, kFecLanes> fec_ability_{};
  bool reset_stuck_ = false;
  uint32_t refused_ = 0;
  bool loopback_hidden_ = false;
  OutsidePhyFirmware fw_;
  bool alarm_never_set_ = false;
  bool alarm_kept_on_read_ = false;
  bool alarm_kept_after_restore_ = false;
};

}  // namespace

std::unique_ptr<Part> MakeExternalPhyPart(FenraDevice& device) {
  return std::make_unique<ExternalPhyPart>(device);
}

ExternalPhyControl* FindExternalPhy(FenraDevice& device) {
  // The name must match Name(). The result is null when the device has no such part; ExternalPhyOf
  // throws instead.
  return dynamic_cast<ExternalPhyPart*>(device.FindPart("extphy"));
}

ExternalPhyControl& ExternalPhyOf(FenraDevice& device) {
  ExternalPhyControl* c = FindExternalPhy(device);
  if (c == nullptr) throw MachineError("fenra: the model has no extphy part");
  return *c;
}

}  // namespace sim::fenra
