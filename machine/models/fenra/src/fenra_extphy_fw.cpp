// The outside PHYs' NVMs and firmware processors (fenra_extphy_fw.h).
#include "fenra_extphy_fw.h"

#include <algorithm>
#include <iterator>

#include "sim/clock.h"
#include "sim/models/fenra_i2c.h"
#include "sim/models/fenra_phy.h"
#include "sim/models/flashparts.h"
#include "sim/models/spiflash.h"

namespace sim::fenra {
namespace {

// N is deduced from the array, so the id tables may differ in length without a count being passed.
template <size_t N>
bool In(uint16_t id, const uint16_t (&set)[N]) {
  return std::find(std::begin(set), std::end(set), id) != std::end(set);
}

uint64_t Now() { return Clock::Get().NowNs(); }

// Qelt PHY, device 31.
constexpr uint16_t kReset = 0xF404, kEepromControl = 0xF418, kEepromStatus = 0xF428;
constexpr uint16_t kEngineCommand = 0xF848, kEngineAddress = 0xF849, kEngineStatus = 0xF84A,
                   kEngineData = 0xF84B;
constexpr uint16_t kSbusCommand = 0xF441, kSbusAddress = 0xF442, kSbusExecute = 0xF443,
                   kSbusWriteLow = 0xF444, kSbusWriteHigh = 0xF445, kSbusReadLow = 0xF448,
                   kSbusReadHigh = 0xF449;
constexpr uint16_t kNimbAddress = 0xF840, kNimbWrite = 0xF841, kNimbRead = 0xF842,
                   kNimbCommand = 0xF843, kNimbControl = 0xF844, kNimbStatus = 0xF847;
// Nimb addresses wrap at this size: address 0x8001 reaches word 1.
constexpr uint32_t kNimbWords = 0x8000;
// These states go into bits 8 and up of kEngineStatus, above the data byte: busy reads 0x0200, a
// finished read of 0x5A reads 0x005A and a finished write of it 0x015A.
constexpr uint8_t kStateReadDone = 0, kStateDone = 1, kStateBusy = 2, kStateFailed = 3;
// Number of status reads that answer busy after a command; the third read shows the result.
constexpr uint32_t kEngineBusyReads = 2;
constexpr uint8_t kSbusController = 0xFD, kSerdesBroadcast = 0xFF, kSerdesLanes = 4;

// GPIO reset pins.
constexpr uint32_t kGpioStatus = 0x8817C, kGpioSet = 0x88184;
// The position in this array is also the index into pin_level_ and pin_resets_, so the order must
// match across all uses.
constexpr uint8_t kResetPins[2] = {16, 17};

// Bcm PHY.
constexpr uint16_t kBcmCommand = 0xA817, kBcmAddrLow = 0xA819, kBcmAddrHigh = 0xA81A,
                   kBcmDataLow = 0xA81B, kBcmDataHigh = 0xA81C;
constexpr uint16_t kBcmResetDone = 0x2040;
constexpr uint32_t kBcmBusyReads = 2;
constexpr uint32_t kBcmLoaderAddress = 0xFFFF0000, kBcmLoaderWord = 0xE59F1018;

// Aquantia PHYs: the NVR interface's registers of device 0x1E (the others
// of that device, the LED registers among them, stay plain) and the PHY
// reset in 1.0.
constexpr uint8_t kNvrDevice = 0x1E;
// True for the registers that Read and Write hand to an NvrPhy. Other registers are declined
// there, so adding a case here moves that register from plain storage to the NVR model.
bool IsNvrRegister(uint8_t dev, uint16_t reg) {
  if (dev == 1) return reg == 0;
  if (dev != kNvrDevice) return false;
  switch (reg) {
    case 0x0000:
    case 0x0100:
    case 0x0102:
    case 0x0103:
    case 0x0104:
    case 0x0105:
    case 0xC001:
    case 0xC006:
    case 0xC450:
    case 0xC451:
    case 0xC452:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The device id fixes the PHY kind once, and later calls branch on these flags. Aquantia chips are
// built on first use, while the Cortina PHY is built here because its I2C hooks need it as soon as
// function 0 is attached.
OutsidePhyFirmware::OutsidePhyFirmware(FenraDevice& device)
    : device_(device),
      qelt_(In(device.device_id(), nalids::fenra::kQeltPhy)),
      bcm_(In(device.device_id(), nalids::fenra::kBcmPhy)),
      aquantia_(In(device.device_id(), nalids::fenra::kAquantiaPhy)),
      cortina_board_(device.device_id() == nalids::fenra::kCortinaPhy) {
  // The one Aquantia address that has a flash: the address base plus the configured port.
  aq_flash_addr_ = static_cast<uint8_t>(kDefaultPhyAddressBase + device.config().aquantia_flash_port);
  cortina_port_ = device.config().i2c_combined_port;
  if (aquantia_) {
    SpiFlashConfig absent;
    absent.present = false;
    // This pair answers in place of the real flash while extphy.aq_no_flash is on, so the real
    // flash keeps its contents. The flash must be made first, since the NvrPhy is built on a
    // reference to it.
    aq_absent_flash_ = std::make_unique<SpiFlash>(absent);
    aq_absent_nvr_ = std::make_unique<NvrPhy>(*aq_absent_flash_);
  }
  if (cortina_board_) {
    CortinaPhyConfig config;
    config.eeprom_bytes = 0x10000;
    cortina_ = std::make_unique<CortinaPhy>(config);
  }
}

OutsidePhyFirmware::~OutsidePhyFirmware() = default;

void OutsidePhyFirmware::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.push_back({.offset = kGpioStatus, .name = "GPIO_STATUS"});
  rows.push_back({.offset = kGpioSet, .name = "GPIO_SET", .writable = 0xFF});
}

void OutsidePhyFirmware::AddFaults(FaultRegistry& faults) {
  auto flag = [&](const char* name, const char* doc, bool* target) {
    // The handler copies the target pointer because it runs after this helper is gone. The targets
    // are members of this object, which must therefore outlive the registered faults, and they
    // change under the same lock that the register accesses hold.
    faults.AddFlag(name, doc, [this, target](bool on) {
      std::lock_guard<std::mutex> lock(mu_);
      *target = on;
    });
  };
  auto value = [&](const char* name, const char* doc, uint32_t* target) {
    faults.Add(name, doc, [this, target](uint64_t v) {
      std::lock_guard<std::mutex> lock(mu_);
      *target = static_cast<uint32_t>(v);
    });
  };
  flag("extphy.qelt_eeprom_busy", "the Qelt EEPROM engine stays busy", &eeprom_busy_);
  flag("extphy.qelt_eeprom_fail", "every Qelt EEPROM operation ends failed", &eeprom_fail_);
  value("extphy.qelt_no_eeprom",
        "1: no EEPROM behind the Qelt PHY; 2: its present bit reads clear, it answers",
        &no_eeprom_);
  flag("extphy.sbus_busy", "the Qelt SBus execute register stays busy", &sbus_busy_);
  value("extphy.spico_halted", "bit 0 the SBus controller, bit 1 the SerDes never run",
        &spico_halted_);
  value("extphy.bad_crc", "bit 0 SBus controller, bit 1 SerDes, bit 2 Bcm image: CRC bad",
        &bad_crc_);
  flag("extphy.bcm_halted", "the Bcm PHY's processor does not run after the start",
       &bcm_halted_);
  flag("extphy.aq_no_flash", "no flash behind any Aquantia PHY", &aq_no_flash_);
  value("extphy.aq_reset_fail", "bit a: the next reset of the Aquantia PHY at address a hangs",
        &aq_reset_fail_);
  value("extphy.aq_nvr_busy", "bit a: the NVR interface of the Aquantia PHY at address a stays busy",
        &aq_nvr_busy_);
  flag("extphy.bcm_pcs_stuck", "the Bcm PHY's PCS never comes out of reset", &bcm_pcs_stuck_);
  flag("extphy.cortina_program_refused", "the Cortina PHY refuses writes of register 0x11",
       &cortina_refused_);
}

// Installs the register hooks for one function. The pin levels and select values behind them
// belong to this object, so every attached function sees the same state.
void OutsidePhyFirmware::AttachFunction(RegisterFile& regs, unsigned fn) {
  // Bits 0-4 of the PHY select registers read the board's bits until
  // software writes its own (on the boards that have such bits).
  if (aquantia_ || cortina_board_) AttachSelect(regs);
  regs.OnRead(kGpioStatus, [this](HookContext&, Register& r) {
    std::lock_guard<std::mutex> lock(mu_);
    // Both reset pin bits are rebuilt from pin_level_ on each read; the other status bits keep
    // their stored value.
    uint64_t v = r.value & ~((1ull << kResetPins[0]) | (1ull << kResetPins[1]));
    for (unsigned i = 0; i < 2; i++) {
      if (pin_level_[i]) v |= 1ull << kResetPins[i];
    }
    r.value = v;
  });
  regs.OnWrite(kGpioSet, [this](HookContext&, Register& r, const WriteEvent&) {
    // Bits 0-4 name the pin, bit 5 is the level and bit 6 must be set for the write to count. 0x70
    // drives pin 16 high, 0x50 drives it low, and 0x30 changes nothing.
    const auto v = static_cast<uint32_t>(r.value);
    const uint32_t pin = v & 0x1F;
    std::lock_guard<std::mutex> lock(mu_);
    for (unsigned i = 0; i < 2; i++) {
      if (pin != kResetPins[i] || (v & 0x40) == 0) continue;
      const bool high = (v & 0x20) != 0;
      // A reset is counted on the rising edge only, so writing high twice counts once. The test
      // needs the old level and must stay ahead of the assignment below.
      if (high && !pin_level_[i] && qelt_) pin_resets_[i]++;
      pin_level_[i] = high;
    }
  });
  if (qelt_) {
    for (uint8_t pin : kResetPins) {
      // The reset pins are outputs on the Qelt boards.
      regs.OnRead(kGpioControl + 4u * pin, [](HookContext&, Register& r) { r.value |= 0x10; });
    }
  }
  // The bus device is shared by the board, so its handlers are installed for function 0 alone.
  if (cortina_board_ && fn == 0) {
    if (I2cControl* i2c = FindI2c(device_)) {
      // The modulo keeps a configured port number within the range of existing buses.
      i2c->WithBus(cortina_port_ % kI2cPorts, [this](I2cBus& bus) {
        I2cBus::Device* d = bus.device(kCombinedAddress);
        if (d == nullptr) return;
        d->read_word = [this](uint16_t reg) {
          // A read that CortinaRegister declines leaves v alone, so the bus sees 0.
          uint16_t v = 0;
          CortinaRegister(false, reg, &v);
          return v;
        };
        d->write_word = [this](uint16_t reg, uint16_t v) { CortinaRegister(true, reg, &v); };
      });
    }
  }
}

void OutsidePhyFirmware::AttachSelect(RegisterFile& regs) {
  regs.OnRead(kMdioPhyAddress, [this](HookContext&, Register& r) {
    std::lock_guard<std::mutex> lock(mu_);
    // An entry of -1 means software has not written this port's select bits, and the board's value
    // shows through. Any written value wins from then on, 0 included.
    const int own = r.index < select_written_.size() ? select_written_[r.index] : -1;
    r.value = (r.value & ~uint64_t{0x1F}) |
              static_cast<uint64_t>(own >= 0 ? static_cast<uint32_t>(own) : BoardSelect(r.index));
  });
  regs.OnWrite(kMdioPhyAddress, [this](HookContext&, Register& r, const WriteEvent&) {
    std::lock_guard<std::mutex> lock(mu_);
    if (r.index < select_written_.size()) select_written_[r.index] = static_cast<int>(r.value & 0x1F);
  });
}

// Gives the same value as the read hook in AttachSelect, but takes the lock itself; the hook
// already holds mu_ and must not call this method, or it would deadlock.
uint32_t OutsidePhyFirmware::SelectBits(unsigned port) const {
  std::lock_guard<std::mutex> lock(mu_);
  const int own = port < select_written_.size() ? select_written_[port] : -1;
  return own >= 0 ? static_cast<uint32_t>(own) : BoardSelect(port);
}

// Reads only fields set in the constructor and takes no lock, so callers that hold mu_ can use it.
uint32_t OutsidePhyFirmware::BoardSelect(unsigned port) const {
  if (aquantia_) return 0x1E;
  if (cortina_board_ && port == cortina_port_) return 0x1;
  return 0;
}

uint32_t OutsidePhyFirmware::GpioResets(unsigned pin) {
  std::lock_guard<std::mutex> lock(mu_);
  for (unsigned i = 0; i < 2; i++) {
    if (pin == kResetPins[i]) return pin_resets_[i];
  }
  return 0;
}

// Entry point for MDIO reads. An empty result means that this model does not answer for the
// register. The Bcm branch comes before the Aquantia one and ignores phy_addr, because there is a
// single Bcm chip state for all addresses.
std::optional<uint16_t> OutsidePhyFirmware::Read(uint8_t phy_addr, uint8_t dev, uint16_t reg) {
  std::lock_guard<std::mutex> lock(mu_);
  if (qelt_ && dev == 31) return QeltRead(qelt_chips_[phy_addr], reg);
  if (bcm_) return BcmRead(dev, reg);
  if (aquantia_ && IsNvrRegister(dev, reg)) {
    AquantiaChip& c = Aquantia(phy_addr);
    // The fault swaps in the absent flash only for the chip that has one; the other chips already
    // answer without a flash.
    NvrPhy& nvr = aq_no_flash_ && c.has_flash ? *aq_absent_nvr_ : *c.nvr;
    uint16_t v = nvr.Read(dev, reg);
    // A hung reset shows as bit 15 of register 1.0 staying set until the simulated clock passes
    // stuck_until_ns.
    if (dev == 1 && Now() < c.stuck_until_ns) v |= 0x8000;
    // The range check comes first because shifting a 32-bit mask by 32 or more is undefined.
    if (dev == kNvrDevice && reg == 0x0100 && phy_addr < 32 && (aq_nvr_busy_ >> phy_addr) & 1) {
      v |= 0x0100;
    }
    return v;
  }
  return std::nullopt;
}

// True means the register was handled here, even if the value was dropped; false means the write
// is not taken by this model.
bool OutsidePhyFirmware::Write(uint8_t phy_addr, uint8_t dev, uint16_t reg, uint16_t value) {
  std::lock_guard<std::mutex> lock(mu_);
  if (qelt_ && dev == 31) return QeltWrite(qelt_chips_[phy_addr], reg, value);
  if (bcm_) return BcmWrite(dev, reg, value);
  if (aquantia_ && IsNvrRegister(dev, reg)) {
    AquantiaChip& c = Aquantia(phy_addr);
    // Bit 15 of register 0x1E.0 resets the chip. Each reset first lifts an earlier hang, so a
    // second reset recovers a chip that the fault had stuck.
    if (dev == kNvrDevice && reg == 0 && (value & 0x8000) != 0) {
      c.resets++;
      c.stuck_until_ns = 0;
      if (phy_addr < 32 && (aq_reset_fail_ >> phy_addr) & 1) {
        // The fault bit is used up here, so only one reset hangs for each time the fault is set.
        aq_reset_fail_ &= ~(1u << phy_addr);
        // The hang lasts 60 s of simulated time.
        c.stuck_until_ns = Now() + 60'000'000'000ull;
      }
    }
    NvrPhy& nvr = aq_no_flash_ && c.has_flash ? *aq_absent_nvr_ : *c.nvr;
    nvr.Write(dev, reg, value);
    return true;
  }
  return false;
}

// ---- Qelt ----

std::optional<uint16_t> OutsidePhyFirmware::QeltRead(QeltChip& c, uint16_t reg) {
  QeltFirmwareState& s = c.state;
  switch (reg) {
    case kReset:
      return s.reset;
    case kEepromControl:
      return s.eeprom_control;
    case kEepromStatus:
      // Both fault values clear the present bit, but only value 1 also makes the engine's
      // operations fail in QeltWrite.
      return static_cast<uint16_t>(no_eeprom_ != 0 ? 0 : 0x2);
    case kEngineCommand:
      return c.command;
    case kEngineAddress:
      return c.address;
    case kEngineData:
      return c.data;
    case kEngineStatus: {
      // The counter is not decreased while the fault is on, so the engine stays busy; after the
      // fault is lifted the remaining busy reads run out as usual. An engine with no operation
      // pending is not affected.
      if (eeprom_busy_ && c.busy_reads > 0) return static_cast<uint16_t>(kStateBusy << 8);
      if (c.busy_reads > 0) {
        c.busy_reads--;
        return static_cast<uint16_t>(kStateBusy << 8);
      }
      return static_cast<uint16_t>(c.engine_state << 8 | c.engine_byte);
    }
    case kSbusCommand:
      return c.sbus_command;
    case kSbusAddress:
      return c.sbus_address;
    case kSbusExecute:
      return static_cast<uint16_t>(sbus_busy_ ? 0x3 : 0);
    case kSbusWriteLow:
      return c.sbus_wlow;
    case kSbusWriteHigh:
      return c.sbus_whigh;
    case kSbusReadLow:
      return c.sbus_rlow;
    case kSbusReadHigh:
      return c.sbus_rhigh;
    case kNimbAddress:
      return c.nimb_address;
    case kNimbWrite:
      return c.nimb_wdata;
    case kNimbRead:
      return c.nimb_rdata;
    case kNimbCommand:
      return 0;
    case kNimbControl:
      return c.nimb_control;
    case kNimbStatus:
      return 1;
    default:
      return std::nullopt;
  }
}

bool OutsidePhyFirmware::QeltWrite(QeltChip& c, uint16_t reg, uint16_t value) {
  QeltFirmwareState& s = c.state;
  switch (reg) {
    case kReset:
      s.reset = value;
      // The full sequence of written values is kept, so the order of reset steps can be checked
      // and not just the last value.
      s.reset_writes.push_back(value);
      return true;
    case kEepromControl:
      s.eeprom_control = value;
      return true;
    case kEepromStatus:
    case kEngineStatus:
    case kSbusReadLow:
    case kSbusReadHigh:
    case kNimbRead:
    case kNimbStatus:
      return true;  // read-only
    case kEngineAddress:
      c.address = value;
      return true;
    case kEngineData:
      c.data = value;
      return true;
    case kEngineCommand: {
      // Writing the register starts an operation on the addressed byte.
      c.command = value;
      // The operation itself is done at once below; the counter only delays when kEngineStatus
      // shows its outcome. Address and data must therefore be written before the command.
      c.busy_reads = kEngineBusyReads;
      s.engine_operations++;
      // The engine works only with bit 0 of kEepromControl set. Without it the operation ends as
      // failed, and the EEPROM bytes stay unchanged.
      const bool usable = no_eeprom_ != 1 && !eeprom_fail_ && (s.eeprom_control & 0x1) != 0;
      if (!usable) {
        c.engine_state = kStateFailed;
        c.engine_byte = 0;
      } else if (value & 0x100) {
        c.engine_state = kStateReadDone;
        c.engine_byte = s.eeprom[c.address];
      } else {
        s.eeprom[c.address] = static_cast<uint8_t>(c.data);
        c.engine_state = kStateDone;
        c.engine_byte = static_cast<uint8_t>(c.data);
      }
      return true;
    }
    case kSbusCommand:
      c.sbus_command = value;
      return true;
    case kSbusAddress:
      c.sbus_address = value;
      return true;
    case kSbusWriteLow:
      c.sbus_wlow = value;
      return true;
    case kSbusWriteHigh:
      c.sbus_whigh = value;
      return true;
    case kSbusExecute:
      // The transaction uses the command, address and write data as they stand now, so those
      // registers must be filled first. While the busy fault is on, the start is dropped and not
      // queued.
      if ((value & 0x1) != 0 && !sbus_busy_) SbusTransaction(c);
      return true;
    case kNimbAddress:
      c.nimb_address = value;
      return true;
    case kNimbWrite:
      c.nimb_wdata = value;
      return true;
    case kNimbControl:
      c.nimb_control = value;
      return true;
    case kNimbCommand:
      // Command 2 writes and command 1 reads the addressed word; other values do nothing.
      if (value == 2) {
        s.nimb[c.nimb_address % kNimbWords] = c.nimb_wdata;
        s.nimb_writes++;
        // Control bit 1 steps the address after a write and bit 0 after a read. With address 0x10
        // and control 0x2, two writes land in words 0x10 and 0x11.
        if (c.nimb_control & 0x2) c.nimb_address++;
      } else if (value == 1) {
        c.nimb_rdata = s.nimb[c.nimb_address % kNimbWords];
        if (c.nimb_control & 0x1) c.nimb_address++;
      }
      return true;
    default:
      return false;
  }
}

// Splits the address register into receiver (high byte) and register (low byte): 0xFD14 is
// register 0x14 of the SBus controller. Command 0x21 writes and 0x22 reads; any other command
// leaves the read registers as they were.
void OutsidePhyFirmware::SbusTransaction(QeltChip& c) {
  const auto addr = static_cast<uint8_t>(c.sbus_address >> 8);
  const auto reg = static_cast<uint8_t>(c.sbus_address);
  if (c.sbus_command == 0x21) {
    SbusWrite(c, addr, reg, static_cast<uint32_t>(c.sbus_whigh) << 16 | c.sbus_wlow);
  } else if (c.sbus_command == 0x22) {
    const uint32_t v = SbusRead(c, addr, reg);
    c.sbus_rlow = static_cast<uint16_t>(v);
    c.sbus_rhigh = static_cast<uint16_t>(v >> 16);
  }
}

// Applies one SBus write. Registers that take part in a firmware load or an interrupt change the
// chip's state; the rest are kept in sbus_plain by receiver and register, so they read back.
void OutsidePhyFirmware::SbusWrite(QeltChip& c, uint8_t addr, uint8_t reg, uint32_t data) {
  QeltFirmwareState& s = c.state;
  if (addr == kSbusController) {
    switch (reg) {
      case 1:
        // The old image is dropped when bit 9 goes from clear to set, which opens a new load.
        // Writing 0x200 again keeps the words loaded so far, and this depends on comparing before
        // sbus_control is replaced.
        if ((data & 0x200) && !(s.sbus_control & 0x200)) s.sbus_imem.clear();
        s.sbus_control = data;
        return;
      case 3:
        s.sbus_burst = data;
        return;
      case 0x14:
        // A word joins the image only while bit 9 of the control and bit 31 of the burst register
        // are both set; otherwise it is lost without an error.
        if ((s.sbus_control & 0x200) && (s.sbus_burst & 0x80000000u)) s.sbus_imem.push_back(data);
        return;
      case 0x16:
        s.sbus_ecc = data;
        return;
      case 2:
        c.sbus_int = data;
        // Setting a new interrupt cancels the previous run, so register 8 reads busy until
        // register 7 is written. The order is register 2, then 7, then reads of 8.
        c.sbus_int_run = false;
        return;
      case 7:
        // Runs the interrupt set in register 2.
        if (data & 1) c.sbus_int_run = true;
        return;
      default:
        c.sbus_plain[static_cast<uint16_t>(addr << 8 | reg)] = data;
        return;
    }
  }
  // All lanes and the broadcast address share one SerDes state, so an image sent to lane 1 or to
  // 0xFF fills the same list.
  if (addr == kSerdesBroadcast || (addr >= 1 && addr <= kSerdesLanes)) {
    switch (reg) {
      case 7:
        s.serdes_control = data;
        return;
      case 0:
        // As for the controller, a rising edge, here of bit 30 in the burst register, starts a
        // fresh image; clearing the bit later ends the load and keeps the words.
        if ((data & 0x40000000u) && !(s.serdes_burst & 0x40000000u)) s.serdes_imem.clear();
        s.serdes_burst = data;
        return;
      case 0x0A:
        if (s.serdes_burst & 0x40000000u) s.serdes_imem.push_back(data);
        return;
      case 0x0B:
        s.serdes_ecc = data;
        return;
      case 3:
        // The SerDes interrupt needs no separate run step: the reply is worked out from this value
        // when register 4 is read.
        c.serdes_int = data;
        s.serdes_interrupts.push_back(data);
        return;
      default:
        c.sbus_plain[static_cast<uint16_t>(addr << 8 | reg)] = data;
        return;
    }
  }
  c.sbus_plain[static_cast<uint16_t>(addr << 8 | reg)] = data;
}

// Answers interrupt replies from the loaded state at the moment of the read, so a fault switched
// on after the interrupt was set still changes the reply.
uint32_t OutsidePhyFirmware::SbusRead(QeltChip& c, uint8_t addr, uint8_t reg) {
  const QeltFirmwareState& s = c.state;
  if (addr == kSbusController && reg == 8) {
    // The interrupt's answer: reply in bits 16-31, bit 15 busy.
    if (!c.sbus_int_run || !s.SbusRunning() || (spico_halted_ & 1)) return 0x8000;
    uint16_t reply = 0;
    switch (c.sbus_int & 0xFFFF) {
      case 0:
        reply = kQeltSbusRevision;
        break;
      case 1:
        reply = kQeltSbusBuild;
        break;
      case 2:
        // Here 1 means the CRC check passed. The SerDes check below uses the opposite sense, 0 for
        // passed and 0xFF for bad. An empty image counts as bad in both.
        reply = !s.sbus_imem.empty() && !(bad_crc_ & 1) ? 1 : 0;
        break;
      default:
        break;
    }
    return static_cast<uint32_t>(reply) << 16;
  }
  if (addr >= 1 && addr <= kSerdesLanes && reg == 4) {
    // Reply in bits 0-15, bit 16 busy.
    if (!s.SerdesRunning() || (spico_halted_ & 2)) return 0x10000;
    // The upper half of the written value is the interrupt number and the lower half its data.
    const uint16_t number = static_cast<uint16_t>(c.serdes_int >> 16);
    const uint16_t data = static_cast<uint16_t>(c.serdes_int);
    switch (number) {
      case 0:
        return kQeltSerdesRevision;
      case 0x3F:
        return kQeltSerdesBuild;
      case 0x3C:
        return !s.serdes_imem.empty() && !(bad_crc_ & 2) ? 0 : 0xFF;
      case 0x3D:
        // Echoes the low data byte above the number: an interrupt value of 0x003D0002 is answered
        // with 0x023D.
        return static_cast<uint16_t>(data << 8 | 0x3D);
      default:
        return 0;
    }
  }
  if (addr == kSbusController && reg == 1) return s.sbus_control;
  if (addr >= 1 && addr <= kSerdesLanes && reg == 7) return s.serdes_control;
  const auto it = c.sbus_plain.find(static_cast<uint16_t>(addr << 8 | reg));
  // A register that was not written reads 0, and the read adds no entry.
  return it == c.sbus_plain.end() ? 0 : it->second;
}

// The edit runs with mu_ held, so it must not call back into methods of this object that take the
// lock.
void OutsidePhyFirmware::WithQelt(uint8_t phy_addr,
                                  const std::function<void(QeltFirmwareState&)>& edit) {
  std::lock_guard<std::mutex> lock(mu_);
  edit(qelt_chips_[phy_addr].state);
}

// ---- Bcm ----

std::optional<uint16_t> OutsidePhyFirmware::BcmRead(uint8_t dev, uint16_t reg) {
  BcmChip& c = bcm_chip_;
  if (dev == 1 && reg == 0) {
    // After a failed start this outlasts the busy counter; only another reset write clears it.
    if (c.pma_stuck) return 0x8000;
    // A reset reads as bit 15 set for two reads, then kBcmResetDone on the third.
    if (c.pma_busy > 0) {
      c.pma_busy--;
      return 0x8000;
    }
    return kBcmResetDone;
  }
  if (dev == 3 && reg == 0) {
    if (bcm_pcs_stuck_) return 0x8000;
    if (c.pcs_busy > 0) {
      c.pcs_busy--;
      return 0x8000;
    }
    return kBcmResetDone;
  }
  if (dev == 30 && reg == 0x400D) {
    if (!c.state.started) return 0;
    // Bit 14 the image ran, bit 15 its CRC was bad.
    return static_cast<uint16_t>((bad_crc_ & 4) ? 0xC000 : 0x4000);
  }
  if (dev == 1) {
    switch (reg) {
      case kBcmAddrLow:
        return c.addr_low;
      case kBcmAddrHigh:
        return c.addr_high;
      case kBcmDataLow:
        return c.data_low;
      case kBcmDataHigh:
        return c.data_high;
      default:
        break;
    }
  }
  // Reads back the key only until a reset consumes it; then it is 0.
  if (dev == 30 && reg == 0x8004) return c.start_key;
  return std::nullopt;
}

bool OutsidePhyFirmware::BcmWrite(uint8_t dev, uint16_t reg, uint16_t value) {
  BcmChip& c = bcm_chip_;
  BcmPhyState& s = c.state;
  if (dev == 1 && reg == 0) {
    if (value & 0x8000) {
      s.resets++;
      c.pma_busy = kBcmBusyReads;
      c.pma_stuck = false;
      // A reset starts the processor only if 0x5555 was written to 30.0x8004 before it. A reset
      // without that key leaves started as it was.
      if (c.start_key == 0x5555) {
        // The processor's start: it runs only on a loader and an image.
        c.start_key = 0;
        // A start needs the expected word at the loader address, stored by command 0x9, and at
        // least one burst word in the image.
        const auto loader = s.memory.find(kBcmLoaderAddress);
        const bool loaded = loader != s.memory.end() && loader->second == kBcmLoaderWord;
        s.started = loaded && !s.image.empty() && !bcm_halted_;
        // A start that fails shows as a reset that does not finish, because register 1.0 then
        // keeps bit 15 set.
        c.pma_stuck = !s.started;
      }
    }
    return true;
  }
  if (dev == 3 && reg == 0) {
    if (value & 0x8000) c.pcs_busy = kBcmBusyReads;
    return true;
  }
  if (dev == 30 && reg == 0x8004) {
    c.start_key = value;
    return true;
  }
  if (dev != 1) return false;
  switch (reg) {
    case kBcmAddrLow:
      c.addr_low = value;
      return true;
    case kBcmAddrHigh:
      c.addr_high = value;
      return true;
    case kBcmDataHigh:
      c.data_high = value;
      return true;
    case kBcmDataLow:
      c.data_low = value;
      // In a burst the low half completes the word, so the high half must be written first: 0x1234
      // and then 0x5678 appends 0x12345678. An unchanged high half need not be written again.
      if (c.burst) {
        s.image.push_back(static_cast<uint32_t>(c.data_high) << 16 | value);
        c.burst_address += 4;
      }
      return true;
    case kBcmCommand: {
      const uint32_t address = static_cast<uint32_t>(c.addr_high) << 16 | c.addr_low;
      // Command 0x9 stores one word at the current address, 0x38 opens a burst and drops the old
      // image, and 0 ends the burst with the image kept.
      if (value == 0x9) {
        s.memory[address] = static_cast<uint32_t>(c.data_high) << 16 | c.data_low;
      } else if (value == 0x38) {
        c.burst = true;
        c.burst_address = address;
        s.image.clear();
      } else if (value == 0) {
        c.burst = false;
      }
      return true;
    }
    default:
      return false;
  }
}

// Like WithQelt, this runs the edit under mu_, so the edit must not take the lock again through
// this object.
void OutsidePhyFirmware::WithBcm(const std::function<void(BcmPhyState&)>& edit) {
  std::lock_guard<std::mutex> lock(mu_);
  edit(bcm_chip_.state);
}

// ---- Aquantia ----

OutsidePhyFirmware::AquantiaChip& OutsidePhyFirmware::Aquantia(uint8_t phy_addr) {
  // The chip is built on the first access to its address and kept from then on. Callers must hold
  // mu_, since this lookup can add to the map.
  AquantiaChip& c = aq_chips_[phy_addr];
  if (!c.nvr) {
    SpiFlashConfig config;
    c.has_flash = phy_addr == aq_flash_addr_;
    if (c.has_flash) {
      config.size = 0x40000;
      config.jedec[0] = 0x1F;
      config.jedec[1] = 0x43;
      config.jedec[2] = 0x01;
      config.chip_erase_ns = 50'000'000;
    } else {
      // No flash behind this PHY: its JEDEC read answers all ones.
      config.present = false;
    }
    // The flash must be in place before the NvrPhy is built on it, and must live as long as the
    // NvrPhy does.
    c.flash = std::make_unique<SpiFlash>(config);
    c.nvr = std::make_unique<NvrPhy>(*c.flash);
  }
  return c;
}

// Creates the chip if it has not been accessed yet, so tests can fill the flash before any MDIO
// traffic. The chip keeps ownership, and the lock is released on return, so it does not cover
// later use of the pointer.
SpiFlash* OutsidePhyFirmware::AquantiaFlash() {
  if (!aquantia_) return nullptr;
  std::lock_guard<std::mutex> lock(mu_);
  return Aquantia(aq_flash_addr_).flash.get();
}

uint32_t OutsidePhyFirmware::AquantiaResets(uint8_t phy_addr) {
  std::lock_guard<std::mutex> lock(mu_);
  // Looks the chip up without creating it; an address that has not been accessed reports 0 resets.
  const auto it = aq_chips_.find(phy_addr);
  return it == aq_chips_.end() ? 0 : it->second.resets;
}

// ---- Cortina ----

bool OutsidePhyFirmware::CortinaRegister(bool write, uint16_t reg, uint16_t* value) {
  // One path for both directions, with value as input on a write and output on a read. False means
  // there is no Cortina PHY or the write was refused; value is then unchanged.
  std::lock_guard<std::mutex> lock(mu_);
  if (!cortina_) return false;
  if (write) {
    if (reg == 0x11 && cortina_refused_) return false;
    cortina_->Write(reg, *value);
  } else {
    *value = cortina_->Read(reg);
  }
  return true;
}

}  // namespace sim::fenra
