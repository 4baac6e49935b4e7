// The parallel NOR chip, the firmware-assisted flash interface and the two
// outside PHYs with their NVM.
#include <algorithm>

#include "sim/clock.h"
#include "sim/models/flashparts.h"

namespace sim {

namespace {

// Busy periods in these parts are deadlines compared with this clock; nothing runs in the
// background, and a state change shows at the next access.
uint64_t Now() {
  return Clock::Get().NowNs();
}

}  // namespace

// ---- ParallelFlash ----

ParallelFlash::ParallelFlash(const ParallelFlashConfig& config)
    : config_(config), memory_(config.size, 0xFF) {}

bool ParallelFlash::Busy() const {
  return Now() < busy_until_ns_;
}

// The log records the attempt with the unwrapped offset, even when stuck cells keep the memory
// unchanged. The AND models NOR cells: programming 0x3C over 0xF0 leaves 0x30.
void ParallelFlash::Program(uint32_t offset, uint8_t value) {
  programs_.emplace_back(offset, value);
  if (!config_.stuck_cells) memory_[offset % memory_.size()] &= value;
  busy_until_ns_ = Now() + config_.program_ns;
}

uint8_t ParallelFlash::Read(uint32_t offset) {
  // This comes before the busy check so that the read ending a page load already returns status.
  // After A0 with no byte loaded yet, page_ is still -1 and the chip goes on waiting for data.
  if (state_ == State::kProgram && page_ >= 0) {
    state_ = State::kRead;  // the page load ends: the chip programs it
    page_ = -1;
    busy_until_ns_ = Now() + config_.program_ns;
  }
  if (Busy()) {
    // Successive busy reads give 0x40, 0x00, 0x40 and so on; two equal reads in a row tell a
    // poller that the chip has finished.
    toggle_ ^= 0x40;  // DQ6 toggles on every read while the chip works
    return toggle_;
  }
  if (autoselect_) {
    if (offset == 0) return config_.manufacturer;
    if (offset == 1) return config_.device;
    return 0;
  }
  return memory_[offset % memory_.size()];
}

// One step of the command state machine per byte written. States with a case consume the write;
// the others, and a write that leaves a loaded page, fall through to the decoding of a new command
// at the end.
void ParallelFlash::Write(uint32_t offset, uint8_t value) {
  if (Busy()) return;  // a working chip ignores the bus
  auto erase_all = [&] {
    std::fill(memory_.begin(), memory_.end(), 0xFF);
    busy_until_ns_ = Now() + config_.erase_ns;
  };
  switch (state_) {
    case State::kUnlock1:
      // A wrong offset or value drops the whole sequence, and the offending byte is not tried as a
      // new command.
      state_ = offset == 0x2AAA && value == 0x55 ? State::kUnlock2 : State::kRead;
      return;
    case State::kUnlock2:
      // Read mode is the default outcome; only A0 and 80 move on to another state. Autoselect is a
      // separate flag, so it survives the return to read mode.
      state_ = State::kRead;
      if (offset != 0x5555) return;
      if (value == 0xA0) {
        state_ = State::kProgram;
        program_commands_++;
      }
      if (value == 0x80) state_ = State::kErase1;
      if (value == 0x90) autoselect_ = true;
      if (value == 0xF0) autoselect_ = false;
      return;
    case State::kProgram:
      if (config_.page_size == 0) {
        Program(offset, value);
        state_ = State::kRead;
        return;
      }
      // With a page size of 0x80, offset 0x17F is in page 2 and 0x180 in page 3. The break lets
      // the byte that leaves the page start an unlock sequence itself.
      if (page_ >= 0 && offset / config_.page_size != static_cast<uint64_t>(page_)) {
        page_ = -1;
        state_ = State::kRead;
        break;  // a write outside the page: a new command
      }
      page_ = offset / config_.page_size;
      // Loaded bytes reach the memory at once and the chip stays idle, so the next byte of the
      // page is not ignored; the program time starts with the read that ends the load.
      programs_.emplace_back(offset, value);
      if (!config_.stuck_cells) memory_[offset % memory_.size()] &= value;
      return;
    case State::kErase1:
      state_ = offset == 0x5555 && value == 0xAA ? State::kErase2 : State::kRead;
      return;
    case State::kErase2:
      state_ = offset == 0x2AAA && value == 0x55 ? State::kErase3 : State::kRead;
      return;
    case State::kErase3:
      if (offset == 0x5555 && value == 0x10) erase_all();
      state_ = State::kRead;
      return;
    case State::kCommandProgram:
      Program(offset, value);
      state_ = State::kRead;
      return;
    case State::kEraseSecond:
      if (value == 0x20) erase_all();
      state_ = State::kRead;
      return;
    default:
      break;
  }
  // Read-array states: a new command.
  if (config_.verify_command_set) {
    // This command set ignores the offset and returns before the unlock decoding, so here A0 means
    // erase-verify and not program. Both verify states read the plain cell and accept a new
    // command directly.
    if (value == 0x40) state_ = State::kCommandProgram;
    if (value == 0xC0) state_ = State::kCommandVerify;
    if (value == 0x20) state_ = State::kEraseSecond;
    if (value == 0xA0) state_ = State::kEraseVerify;
    if (value == 0xFF || value == 0xF0) state_ = State::kRead;
    return;
  }
  // F0 leaves autoselect at any offset without unlock cycles; other stray writes have no effect.
  if (offset == 0x5555 && value == 0xAA) {
    state_ = State::kUnlock1;
  } else if (value == 0xF0) {
    autoselect_ = false;
    state_ = State::kRead;
  }
}

// ---- FlswEngine ----

FlswEngine::FlswEngine(std::vector<uint8_t>& memory, uint64_t transfer_ns, uint64_t erase_ns)
    : memory_(memory), transfer_ns_(transfer_ns), erase_ns_(erase_ns) {}

bool FlswEngine::Busy() const {
  return Now() < busy_until_ns_;
}

void FlswEngine::StartBusy(uint64_t ns) {
  busy_until_ns_ = Now() + ns;
}

uint32_t FlswEngine::ReadControl() {
  // Done is simply not busy, so it also reads set before the first command and after a rejected
  // one; bit 28 tells these apart. A read command at 0x100 shows 0x30000100 while busy and
  // 0x50000100 afterwards.
  return (control_ & 0x0FFFFFFF) | (accepted_ ? 1u << 28 : 0) | (Busy() ? 1u << 29 : 1u << 30);
}

void FlswEngine::WriteControl(uint32_t value) {
  control_ = value & 0x0FFFFFFF;
  // Cleared before the checks, so a command written while busy or rejected leaves bit 28 clear.
  // The busy return comes first and keeps a pending rejection for a later command.
  accepted_ = false;
  if (Busy()) return;
  const uint32_t opcode = (value >> 24) & 0xF;
  if (reject_next_ || opcode > 3) {
    reject_next_ = false;
    return;
  }
  accepted_ = true;
  commands_.push_back(value);
  command_times_.push_back(Now());
  opcode_ = opcode;
  address_ = value & 0xFFFFFF;
  // The count is latched here, so it must be written before the control register; later changes
  // apply to the next command.
  remaining_ = count_;
  const size_t size = memory_.size();
  if (opcode == 2) {
    // The address is rounded down to its sector: 0x12345 erases from 0x12000. Clamping to the
    // memory size makes an erase beyond the end fill nothing, though it is still accepted and
    // takes its time.
    const size_t base = std::min<size_t>(address_ / 4096 * 4096, size);
    std::fill_n(memory_.begin() + base, std::min<size_t>(4096, size - base), 0xFF);
    StartBusy(erase_ns_);
  } else if (opcode == 3) {
    std::fill(memory_.begin(), memory_.end(), 0xFF);
    StartBusy(erase_ns_);
  } else {
    StartBusy(transfer_ns_);
  }
}

uint32_t FlswEngine::ReadData() {
  // Reading too early returns all ones and consumes nothing, so the dword is still there once the
  // engine is done.
  if (opcode_ != 0 || remaining_ == 0 || Busy()) return 0xFFFFFFFF;
  uint32_t value = 0;
  const uint32_t n = std::min<uint32_t>(4, remaining_);
  for (uint32_t i = 0; i < 4; i++) {
    // Bytes past the count or the memory end are padded with 0xFF: with two bytes left, 0x12 and
    // 0x34, the result is 0xFFFF3412.
    const uint8_t byte = i < n && address_ + i < memory_.size() ? memory_[address_ + i] : 0xFF;
    value |= static_cast<uint32_t>(byte) << (8 * i);
  }
  address_ += n;
  remaining_ -= n;
  // The engine fetches the next dword; the last one completes the command.
  if (remaining_ != 0) StartBusy(transfer_ns_);
  return value;
}

void FlswEngine::WriteData(uint32_t value) {
  if (opcode_ != 1 || remaining_ == 0 || Busy()) return;
  const uint32_t n = std::min<uint32_t>(4, remaining_);
  for (uint32_t i = 0; i < n; i++) {
    // Writes only clear bits, so the sector must be erased first for arbitrary data. Bytes beyond
    // the memory are dropped but still count as moved.
    if (address_ + i < memory_.size())
      memory_[address_ + i] &= static_cast<uint8_t>(value >> (8 * i));
  }
  address_ += n;
  remaining_ -= n;
  // Unlike a read, the last dword of a write also takes transfer time.
  StartBusy(transfer_ns_);
}

// ---- NvrPhy ----

namespace {

constexpr uint32_t kNvr = 0x1E;
// Masking the register keeps a wide number from spilling into the device bits; device 0x1E,
// register 0x0105 gives 0x001E0105.
constexpr uint32_t Key(uint32_t device, uint32_t reg) {
  return device << 16 | (reg & 0xFFFF);
}

}  // namespace

NvrPhy::NvrPhy(SpiFlash& flash, uint16_t firmware_id) : flash_(flash) {
  Set(kNvr, 0x0020, firmware_id);
}

// Returns the stored value, 0 if never set, without creating an entry. The time-dependent bits are
// added only by Read.
uint16_t NvrPhy::Get(uint32_t device, uint32_t reg) const {
  const auto it = registers_.find(Key(device, reg));
  return it == registers_.end() ? 0 : it->second;
}

void NvrPhy::Set(uint32_t device, uint32_t reg, uint16_t value) {
  registers_[Key(device, reg)] = value;
}

void NvrPhy::HoldNvrBusy(uint64_t ns) {
  nvr_busy_until_ns_ = Now() + ns;
}

uint16_t NvrPhy::Read(uint32_t device, uint32_t reg) {
  if (device == 1 && reg == 0) {
    // Bit 15 comes from the deadline that a reset write to register 0 of device 0x1E sets, not
    // from the stored value.
    return static_cast<uint16_t>((Get(1, 0) & 0x7FFF) | (Now() < reset_until_ns_ ? 0x8000 : 0));
  }
  uint16_t value = Get(device, reg);
  if (device == kNvr && reg == 0x0100) {
    value = static_cast<uint16_t>((value & ~0x0100) | (Now() < nvr_busy_until_ns_ ? 0x0100 : 0));
  }
  return value;
}

void NvrPhy::Write(uint32_t device, uint32_t reg, uint16_t value) {
  if (device != kNvr) {
    Set(device, reg, value);
    return;
  }
  switch (reg) {
    case 0x0000:
      // The reset bit clears at once; the PHY's own reset runs a while.
      if ((value & 0x8000) != 0) reset_until_ns_ = Now() + 300'000'000;
      Set(kNvr, 0, value & 0x7FFF);
      return;
    case 0x0102:
    case 0x0103:
      Set(kNvr, reg, value);
      // Writing either half reloads the whole address from both registers, which discards any
      // advance made by earlier commands: 0x0001 and 0x2000 give 0x00012000.
      address_ = static_cast<uint32_t>(Get(kNvr, 0x0102)) << 16 | Get(kNvr, 0x0103);
      return;
    case 0x0100: {
      const bool held = Get(kNvr, 0xC452) == 0x0003;
      const bool execute = (value & 0x8000) != 0;
      // If the interface is not held or is busy, the command is not queued: bit 15 stays set in
      // the register and the host must write it again.
      if (execute && held && Now() >= nvr_busy_until_ns_) {
        Execute(value);
        value &= 0x7FFF;
      }
      // Bit 8 is never stored, since Read derives it from the busy deadline.
      Set(kNvr, reg, value & 0xFEFF);
      return;
    }
    default:
      Set(kNvr, reg, value);
  }
}

// Turns one command into SPI traffic. With 0xC450 = 0x0403, command 0x8003 and address 0x012000,
// it sends 03 01 20 00, receives four bytes and leaves the address at 0x012004.
void NvrPhy::Execute(uint16_t command) {
  commands_.push_back(command);
  const uint16_t config = Get(kNvr, 0xC450);
  // The field can hold up to 7, but the two data registers carry four bytes.
  const uint32_t data_bytes = std::min<uint32_t>((config >> 8) & 0x7, 4);
  const uint32_t dummy_bytes = (config >> 4) & 0x7;
  const uint32_t address_bytes = config & 0x3;
  const bool write = (command & 0x4000) != 0;
  const bool keep_open = (command & 0x0400) != 0;
  const uint16_t low = Get(kNvr, 0x0105);
  const uint16_t high = Get(kNvr, 0x0104);
  // The low register goes first, low byte first: 0x0105 = 0x2211 and 0x0104 = 0x4433 send 11 22 33
  // 44.
  const uint8_t data[4] = {static_cast<uint8_t>(low), static_cast<uint8_t>(low >> 8),
                           static_cast<uint8_t>(high), static_cast<uint8_t>(high >> 8)};
  std::vector<uint8_t> out;
  // In a frame kept open by the previous command only data moves; the opcode, address and dummy
  // bytes of this command are not sent.
  if (!frame_open_) {
    flash_.Select();
    out.push_back(static_cast<uint8_t>(command));
    for (uint32_t i = address_bytes; i > 0; i--) {
      out.push_back(static_cast<uint8_t>(address_ >> (8 * (i - 1))));
    }
    out.insert(out.end(), dummy_bytes, 0);
  }
  if (write) out.insert(out.end(), data, data + data_bytes);
  flash_.SendBytes(out);
  if (!write && data_bytes != 0) {
    const std::vector<uint8_t> in = flash_.ReceiveBytes(data_bytes);
    // Bytes not received read as 0, so a two-byte read also clears 0x0104.
    uint8_t bytes[4] = {0, 0, 0, 0};
    std::copy(in.begin(), in.end(), bytes);
    Set(kNvr, 0x0105, static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
    Set(kNvr, 0x0104, static_cast<uint16_t>(bytes[2] | bytes[3] << 8));
  }
  frame_open_ = keep_open;
  if (!keep_open) flash_.Deselect();
  // Commands without address bytes, such as a status read, must not move the address of a data
  // sequence.
  if (address_bytes != 0) address_ += data_bytes;
}

// ---- CortinaPhy ----

CortinaPhy::CortinaPhy(const CortinaPhyConfig& config)
    : config_(config), eeprom_(std::max<uint32_t>(config.eeprom_bytes / 2, 1)) {}

// The EEPROM is made of 16-bit words; the even byte address is the low half.
uint8_t CortinaPhy::EepromByte(uint32_t address) const {
  const uint16_t word = eeprom_.Read(address / 2);
  return static_cast<uint8_t>(address % 2 == 0 ? word : word >> 8);
}

void CortinaPhy::SetEepromByte(uint32_t address, uint8_t value) {
  const uint16_t word = eeprom_.Read(address / 2);
  // The other half of the word is preserved: writing 0xAB to the odd address of 0x1234 stores
  // 0xAB34.
  eeprom_.Write(address / 2, address % 2 == 0
                                 ? static_cast<uint16_t>((word & 0xFF00) | value)
                                 : static_cast<uint16_t>((word & 0x00FF) | value << 8));
}

uint16_t CortinaPhy::reg(uint32_t r) const {
  const auto it = registers_.find(r);
  return it == registers_.end() ? 0 : it->second;
}

uint16_t CortinaPhy::Read(uint32_t r) {
  switch (r) {
    case 0x0000:
      return 0x03E5;
    case 0x0024:
      return config_.firmware_version;
    case 0x5006:
      // Reads 1 before any command, as the deadline starts at 0. A failed write holds it at 0
      // until the next command or ClearRegisters.
      return !stuck_ && !command_failed_ && Now() >= done_at_ns_ ? 1 : 0;
    default:
      return reg(r);
  }
}

// Every write is stored first, so address and data must be in place before the command register is
// written. The command acts at once and only the done bit is delayed; a stuck EEPROM hides that
// bit but still performs the command.
void CortinaPhy::Write(uint32_t r, uint16_t value) {
  registers_[r] = value;
  if (r == 0x000D && value == 0xDEAD) reloads_++;
  if (r != 0x5005) return;
  const uint32_t address = reg(0x5007);
  command_failed_ = false;
  done_at_ns_ = Now() + config_.command_ns;
  if (value == 1) {
    registers_[0x5008] = EepromByte(address);
  } else if (value == 2) {
    // The address comes from a 16-bit register, so the default limit of 0xFFFFFFFF is never
    // reached. A failing write changes no cell and is not logged.
    if (address >= fail_at_) {
      command_failed_ = true;
      return;
    }
    SetEepromByte(address, static_cast<uint8_t>(reg(0x5009)));
    writes_.push_back(address);
  }
}

}  // namespace sim
