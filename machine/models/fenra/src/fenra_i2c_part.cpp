// The I2C ports: parameters (bit-bang) and command registers over four
// shared open-drain buses with their devices (sim/models/fenra_i2c.h).
#include <array>
#include <mutex>

#include "fenra_parts.h"
#include "sim/models/fenra_i2c.h"

namespace sim::fenra {
namespace {

// Models the ports in two ways over the same devices: parameter writes drive the clock and data
// lines of a bus bit by bit and parameter reads sample them, while a command write starts a
// two-byte access that finishes after a delay and reports through the command register. Hooks of
// all functions work on the same buses and lines, guarded by one mutex. A port in bit-bang mode
// fails commands. The module calls reach the device bytes directly, with no delay.
constexpr uint32_t kBitBang = 1u << 8, kClockOut = 1u << 9, kDataOut = 1u << 10,
                   kDataDisable = 1u << 11, kDataIn = 1u << 12, kClockDisable = 1u << 13,
                   kClockIn = 1u << 14;
// A command holds data in bits 0-15, the register in 16-23, the device in 24-26 and the read flag
// in 27.
constexpr uint32_t kCmdRead = 1u << 27, kCmdReady = 1u << 29, kCmdError = 1u << 31;

class I2cPart : public Part, public I2cControl {
 public:
  explicit I2cPart(FenraDevice& device) : Part(device) { Populate(); }

  std::string_view Name() const override { return "i2c"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    // The two input bits are worked out at each read, so a write cannot set them.
    rows.push_back({.offset = kI2cParams,
                    .name = "I2C_PARAMS",
                    .writable = 0xFFFFFFFFu & ~(kDataIn | kClockIn),
                    .count = kI2cPorts,
                    .stride = 4});
    rows.push_back({.offset = kI2cFlush, .name = "I2C_FLUSH"});
    // Ready and error lie above the writable mask, so just the model sets them.
    rows.push_back({.offset = kI2cCommand,
                    .name = "I2C_COMMAND",
                    .writable = 0x0FFFFFFF,
                    .count = kI2cPorts,
                    .stride = 4});
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    (void)fn;
    regs.OnWrite(kI2cParams, [this](HookContext& ctx, Register& r, const WriteEvent&) {
      const auto v = static_cast<uint32_t>(r.value);
      const bool bang = (v & kBitBang) != 0;
      // Open drain: a line is low when bit-bang is on and neither its disable nor its output bit
      // is set. 0x300 lets the clock go high and pulls data low; without bit-bang both are
      // released.
      const bool scl = !bang || (v & (kClockDisable | kClockOut)) != 0;
      const bool sda = !bang || (v & (kDataDisable | kDataOut)) != 0;
      std::lock_guard<std::mutex> lock(mu_);
      Line& line = lines_[r.index];
      line.scl = scl;
      line.sda = sda;
      line.bang = bang;
      buses_[r.index].Drive(ctx.NowNs(), scl, sda);
    });
    regs.OnRead(kI2cParams, [this](HookContext& ctx, Register& r) {
      std::lock_guard<std::mutex> lock(mu_);
      const Line& line = lines_[r.index];
      const I2cBus& bus = buses_[r.index];
      // r.value still holds the inputs of the last read, which must go before new ones are set.
      uint64_t v = r.value & ~static_cast<uint64_t>(kDataIn | kClockIn);
      // A line reads high when neither the port nor a device pulls it low.
      if (line.sda && !bus.pulls_data(ctx.NowNs())) v |= kDataIn;
      if (line.scl && !bus.holds_clock(ctx.NowNs())) v |= kClockIn;
      r.value = v;
    });
    regs.OnWrite(kI2cCommand,
                 [this](HookContext& ctx, Register& r, const WriteEvent&) { Command(ctx, r); });
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("i2c.no_ack", "no I2C device answers", [this](bool on) {
      std::lock_guard<std::mutex> lock(mu_);
      no_ack_ = on;
      for (I2cBus& bus : buses_) {
        for (uint8_t a :
             {kModuleEepromAddress, kModuleDiagAddress, kCombinedAddress, kPhyIdNvmAddress}) {
          if (I2cBus::Device* d = bus.device(a)) d->present = !on;
        }
      }
    });
    faults.Add("i2c.data_stuck",
               "value: bit per port whose data line a slave holds low until nine clock pulses",
               [this](uint64_t ports) {
                 std::lock_guard<std::mutex> lock(mu_);
                 for (unsigned p = 0; p < kI2cPorts; p++) {
                   // Value 5 sticks ports 0 and 2; bits past the last port do nothing.
                   if (ports & (1u << p)) buses_[p].StickDataLow();
                 }
               });
    faults.Add("i2c.refuse_checksum", "value n: the combined device refuses the next n requests",
               [this](uint64_t n) {
                 std::lock_guard<std::mutex> lock(mu_);
                 for (I2cBus& bus : buses_) {
                   if (I2cBus::Device* d = bus.device(kCombinedAddress)) {
                     d->refuse_next = static_cast<uint32_t>(n);
                   }
                 }
               });
    faults.AddFlag("i2c.command_never_ready", "I2C command accesses never finish", [this](bool on) {
      std::lock_guard<std::mutex> lock(mu_);
      // Looked at when a command is written, so one already waiting for its delay still finishes.
      never_ready_ = on;
    });
  }

  // I2cControl.
  void WithBus(unsigned port, const std::function<void(I2cBus&)>& edit) override {
    std::lock_guard<std::mutex> lock(mu_);
    // edit runs with mu_ held, so it must not call back into this part, which would lock it twice.
    edit(buses_.at(port));
  }
  bool ModuleRead(unsigned fn, uint8_t dev, uint8_t reg, uint8_t* value) override {
    std::lock_guard<std::mutex> lock(mu_);
    // dev keeps bits 1-3: 0xA2 and 0x02 both give address 0xA2, and an odd 0xA1 gives 0xA0. On
    // failure *value is left alone.
    I2cBus::Device* d = Answering(CagePort(fn), static_cast<uint8_t>(0xA0 | (dev & 0xE)));
    if (d == nullptr) return false;
    *value = d->bytes[reg];
    d->byte_reads++;
    return true;
  }
  bool ModuleWrite(unsigned fn, uint8_t dev, uint8_t reg, uint8_t value) override {
    std::lock_guard<std::mutex> lock(mu_);
    I2cBus::Device* d = Answering(CagePort(fn), static_cast<uint8_t>(0xA0 | (dev & 0xE)));
    if (d == nullptr) return false;
    d->bytes[reg] = value;
    d->byte_writes++;
    return true;
  }
  // Counts command writes, also those that fail or never finish.
  uint32_t Commands(unsigned port) override {
    std::lock_guard<std::mutex> lock(mu_);
    return commands_.at(port);
  }

 private:
  struct Line {
    bool scl = true, sda = true, bang = false;
  };

  void Populate() {
    const Config& c = device_.config();
    for (unsigned p = 0; p < kI2cPorts; p++) {
      I2cBus& bus = buses_[p];
      I2cBus::Device& eeprom = bus.AddDevice(kModuleEepromAddress);
      eeprom.bytes[0] = c.module_identifier;
      for (unsigned i = 1; i < eeprom.bytes.size(); i++) {
        // The port number goes into the top two bits, so modules differ: byte 5 is 0x05 on port 0
        // and 0x85 on port 2.
        eeprom.bytes[i] = static_cast<uint8_t>(i ^ (p << 6));
      }
      I2cBus::Device& diag = bus.AddDevice(kModuleDiagAddress);
      for (unsigned i = 0; i < diag.bytes.size(); i++) {
        diag.bytes[i] = static_cast<uint8_t>(0xFF - i);
      }
      if (p == c.i2c_combined_port) {
        I2cBus::Device& chip = bus.AddCombinedDevice(kCombinedAddress);
        chip.status_reply = true;
        // An Inphi PHY answers its identifier in register 0 and keeps
        // every register written (at 0xBE it is that combined device).
        if (c.inphi_address != 0) {
          I2cBus::Device& inphi = c.inphi_address == kCombinedAddress
                                      ? chip
                                      : bus.AddCombinedDevice(c.inphi_address);
          inphi.status_reply = true;
          inphi.words[0] = kInphiIdentifier;
        }
      }
      if (device_.is_fenra_b() && p == c.phy_id_nvm_port) {
        I2cBus::Device& nvm = bus.AddDevice(kPhyIdNvmAddress);
        nvm.bytes.fill(0xFF);
      }
    }
  }

  // The module cage the firmware reaches for function fn.
  static unsigned CagePort(unsigned fn) { return fn % kI2cPorts; }

  // Caller holds mu_.
  I2cBus::Device* Answering(unsigned port, uint8_t address) {
    I2cBus::Device* d = buses_[port].device(address);
    // Combined devices are treated as absent, so commands and module calls aimed at one fail.
    if (d == nullptr || !d->present || d->combined) return nullptr;
    return d;
  }

  void Command(HookContext& ctx, Register& r) {
    const auto v = static_cast<uint32_t>(r.value);
    const unsigned port = r.index;
    // Drops the previous command's ready and error at once, so a poll sees this one as pending.
    r.value = v & ~(kCmdReady | kCmdError);
    {
      std::lock_guard<std::mutex> lock(mu_);
      commands_[port]++;
      if (never_ready_) return;
    }
    const uint32_t reg_offset = r.offset;
    ctx.After(kI2cCommandNs, [this, v, port, reg_offset](HookContext& c) {
      uint32_t result = v & ~(kCmdReady | kCmdError);
      {
        std::lock_guard<std::mutex> lock(mu_);
        const auto address = static_cast<uint8_t>(0xA0 | ((v >> 24) & 0x7) << 1);
        const auto reg = static_cast<uint8_t>(v >> 16);
        // Bit-bang mode and presence are judged when the delay ends, not when the command was
        // written.
        I2cBus::Device* d = lines_[port].bang ? nullptr : Answering(port, address);
        if (d == nullptr) {
          result |= kCmdError;
        } else if (v & kCmdRead) {
          // 0x09100000 reads device 0xA2 from register 0x10; with 0x34 there and 0x12 next, the
          // register ends as 0x29101234. The second index wraps from 0xFF to 0.
          result = (result & ~0xFFFFu) | d->bytes[reg] |
                   static_cast<uint32_t>(d->bytes[static_cast<uint8_t>(reg + 1)]) << 8;
          d->byte_reads += 2;
        } else {
          d->bytes[reg] = static_cast<uint8_t>(v);
          d->bytes[static_cast<uint8_t>(reg + 1)] = static_cast<uint8_t>(v >> 8);
          d->byte_writes += 2;
        }
      }
      // A failed command becomes ready too, with the error bit beside it, so a wait for ready
      // ends.
      c.Set(reg_offset, result | kCmdReady);
    });
  }

  std::mutex mu_;
  std::array<I2cBus, kI2cPorts> buses_;
  std::array<Line, kI2cPorts> lines_{};
  std::array<uint32_t, kI2cPorts> commands_{};
  bool no_ack_ = false;
  bool never_ready_ = false;
};

}  // namespace

std::unique_ptr<Part> MakeI2cPart(FenraDevice& device) {
  return std::make_unique<I2cPart>(device);
}

// Null when the device has no such part; I2cOf throws instead.
I2cControl* FindI2c(FenraDevice& device) {
  return dynamic_cast<I2cPart*>(device.FindPart("i2c"));
}

I2cControl& I2cOf(FenraDevice& device) {
  I2cControl* c = FindI2c(device);
  if (c == nullptr) throw MachineError("fenra: the model has no i2c part");
  return *c;
}

}  // namespace sim::fenra
