// The serial NOR flash chip and its register port.
#include "sim/models/spiflash.h"

#include <algorithm>

#include "sim/clock.h"

namespace sim {

namespace {

// Busy and latch are computed when the status register is read, so neither is kept in status_. The
// 0xFC mask drops both from the configured status and from status writes: writing 0xFF stores
// 0xFC.
constexpr uint8_t kStatusBusy = 0x01;
constexpr uint8_t kStatusLatch = 0x02;
constexpr uint8_t kStatusStored = 0xFC;
constexpr uint8_t kStatusProtect = 0x3C;  // block protection bits

uint64_t Now() {
  return Clock::Get().NowNs();
}

}  // namespace

// 0xFF is the erased state. Programming ANDs data into it, so an array filled with zeros could not
// be programmed until it was erased.
SpiFlash::SpiFlash(const SpiFlashConfig& config)
    : config_(config),
      memory_(config.size, 0xFF),
      status_(config.status & kStatusStored),
      power_of_two_(config.power_of_two_pages) {}

// Driving the select high first guarantees a falling edge, and so a call to Begin, even if the
// previous frame was left open.
void SpiFlash::Select() {
  SetPins(true, false, false);
  SetPins(false, false, false);
}

// The clock goes low while the chip is still selected. Raising the select then runs End, which is
// where program, erase and register write commands take effect.
void SpiFlash::Deselect() {
  SetPins(false, false, false);
  SetPins(true, false, false);
}

// Shifts each byte out most significant bit first. Data is set up while the clock is low and
// sampled by SetPins on the rising edge.
void SpiFlash::SendBytes(const std::vector<uint8_t>& out) {
  for (const uint8_t byte : out) {
    for (int bit = 7; bit >= 0; bit--) {
      const bool level = (byte >> bit) & 1;
      SetPins(false, false, level);
      SetPins(false, true, level);
    }
  }
  SetPins(false, false, false);  // the falling edge that presents a reply bit
}

// The falling edge that ended SendBytes already presented the first reply bit, so bit 0 is read
// without a clock pulse and the other seven are clocked first. The chip samples a zero on each
// rising edge here, so every reply byte read also appends a 0x00 to in_.
std::vector<uint8_t> SpiFlash::ReceiveBytes(size_t count) {
  std::vector<uint8_t> reply;
  for (size_t i = 0; i < count; i++) {
    uint8_t byte = 0;
    for (int bit = 0; bit < 8; bit++) {
      if (bit != 0) {
        SetPins(false, true, false);
        SetPins(false, false, false);
      }
      byte = static_cast<uint8_t>(byte << 1 | (DataOut() ? 1 : 0));
    }
    // The edge pair that moves to the next reply byte.
    SetPins(false, true, false);
    SetPins(false, false, false);
    reply.push_back(byte);
  }
  return reply;
}

std::vector<uint8_t> SpiFlash::Transfer(const std::vector<uint8_t>& out, size_t reply_bytes) {
  Select();
  SendBytes(out);
  std::vector<uint8_t> reply = ReceiveBytes(reply_bytes);
  Deselect();
  return reply;
}

// Programs one byte without a command frame, so neither the latch nor the protection bits are
// consulted. Bits can only be cleared: 0xF0 programmed with 0x3C leaves 0x30. A write during a
// busy period is dropped.
void SpiFlash::WindowProgram(uint32_t address, uint8_t value) {
  if (memory_.empty() || Busy()) return;
  memory_[address % memory_.size()] &= value;
  StartBusy(config_.program_ns);
}

// The array and status_ survive. A page size change requested by the 0x3D sequence takes effect
// here, so the pending flag must be read before it is cleared.
void SpiFlash::PowerCycle() {
  if (power_of_two_pending_) power_of_two_ = true;
  power_of_two_pending_ = false;
  latch_ = false;
  aai_ = false;
  busy_until_ns_ = 0;
}

bool SpiFlash::Busy() const {
  return Now() < busy_until_ns_;
}

void SpiFlash::HoldBusy(uint64_t ns) {
  StartBusy(ns);
}

// Stores an absolute end time that Busy compares with the clock, so no timer is needed. A new call
// replaces the old end time instead of adding to it.
void SpiFlash::StartBusy(uint64_t ns) {
  busy_until_ns_ = Now() + ns;
}

// An absent chip leaves the line high, so every byte received from it is 0xFF.
bool SpiFlash::DataOut() const {
  return config_.present ? out_ : true;
}

// Select edges are handled before clock edges, so a frame's buffers are reset before its first
// bit. A rising clock edge samples data_in and a falling one moves the output. The clock level is
// recorded even while deselected, so that a stale level is not taken for an edge in the next
// frame.
void SpiFlash::SetPins(bool chip_select_high, bool clock_high, bool data_in) {
  if (cs_high_ && !chip_select_high) Begin();
  if (!cs_high_ && chip_select_high) End();
  cs_high_ = chip_select_high;
  if (!cs_high_) {
    if (clock_high && !clock_high_) {
      shift_in_ = static_cast<uint8_t>(shift_in_ << 1 | (data_in ? 1 : 0));
      if (++bits_in_ == 8) {
        ByteIn(shift_in_);
        bits_in_ = 0;
      }
    } else if (!clock_high && clock_high_) {
      if (bits_out_ > 0) {
        bits_out_--;
        out_ = (shift_out_ >> bits_out_) & 1;
      } else {
        // A byte boundary: the next reply byte, if the command has one.
        const uint8_t command = in_.empty() ? 0 : in_[0];
        // Bytes that must arrive before the reply starts: the command alone, the command with
        // three more bytes, or for 0x0B one further byte. Zero means the command has no reply.
        size_t header = 0;
        switch (command) {
          case 0x05:
          case 0x9F:
          case 0x15:
          case 0xD7:
            header = 1;
            break;
          case 0x03:
          case 0x90:
          case 0xAB:
            header = 4;
            break;
          case 0x0B:
            header = 5;
            break;
          default:
            break;
        }
        // bits_in_ must be zero so that a reply starts on a whole input byte. While busy, the two
        // status commands still answer, which lets a driver poll for completion; other commands
        // read as ones.
        const bool answers = header != 0 && in_.size() >= header && bits_in_ == 0 &&
                             (command == 0x05 || command == 0xD7 || !Busy());
        if (answers) {
          shift_out_ = ReplyByte();
          // The top bit goes out at once, leaving seven for the following falling edges.
          bits_out_ = 7;
          out_ = (shift_out_ >> 7) & 1;
        } else {
          out_ = true;
        }
      }
    }
  }
  clock_high_ = clock_high;
}

void SpiFlash::Begin() {
  in_.clear();
  shift_in_ = 0;
  bits_in_ = 0;
  bits_out_ = 0;
  replies_ = 0;
  out_ = true;
}

void SpiFlash::ByteIn(uint8_t byte) {
  in_.push_back(byte);
}

uint32_t SpiFlash::Address(size_t at) const {
  return static_cast<uint32_t>(in_[at] << 16 | in_[at + 1] << 8 | in_[at + 2]);
}

// replies_ counts the bytes sent in this frame. Status is computed afresh for each byte, so one
// long frame can watch busy clear. Two-byte IDs alternate high and low byte, and array reads
// continue from the address and wrap at the end of memory.
uint8_t SpiFlash::ReplyByte() {
  const uint32_t n = replies_++;
  switch (in_[0]) {
    case 0x05:
      return static_cast<uint8_t>(status_ | (Busy() ? kStatusBusy : 0) |
                                  (latch_ ? kStatusLatch : 0));
    case 0xD7:
      return static_cast<uint8_t>((Busy() ? 0 : 0x80) | (power_of_two_ ? 0x01 : 0));
    case 0x9F:
      return n < 3 ? config_.jedec[n] : 0xFF;
    case 0x90:
      return static_cast<uint8_t>(n % 2 == 0 ? config_.legacy_id_90 >> 8 : config_.legacy_id_90);
    case 0xAB:
      return static_cast<uint8_t>(n % 2 == 0 ? config_.legacy_id_ab >> 8 : config_.legacy_id_ab);
    case 0x15:
      return static_cast<uint8_t>(n % 2 == 0 ? config_.legacy_id_15 >> 8 : config_.legacy_id_15);
    case 0x03:
    case 0x0B:
      return memory_[(Address(1) + n) % memory_.size()];
    default:
      return 0xFF;
  }
}

// Executes the frame when the select rises. It is logged first, so frames_ also holds empty frames
// and those ignored because the chip is busy. An ignored frame leaves the latch as it was.
void SpiFlash::End() {
  frames_.push_back(in_);
  if (in_.empty() || Busy()) return;
  const uint8_t command = in_[0];
  const size_t n = in_.size();
  // Any set protection bit blocks programming and erasing of the whole array, not just a region.
  const bool writable = latch_ && (status_ & kStatusProtect) == 0;
  auto program = [&](uint32_t address, uint8_t value) {
    memory_[address % memory_.size()] &= value;  // NOR: programming only clears bits
  };
  if (config_.dataflash) {
    // DataFlash commands need no write-enable latch.
    if (command == 0x82 && n >= 5) {
      const uint32_t address = Address(1);
      for (size_t i = 4; i < n; i++) program(address + static_cast<uint32_t>(i - 4), in_[i]);
      StartBusy(config_.program_ns);
      return;
    }
    if (command == 0xC7 && n == 4 && in_[1] == 0x94 && in_[2] == 0x80 && in_[3] == 0x9A) {
      std::fill(memory_.begin(), memory_.end(), 0xFF);
      StartBusy(config_.chip_erase_ns);
      return;
    }
    if (command == 0x3D && n == 4 && in_[1] == 0x2A && in_[2] == 0x80 && in_[3] == 0xA6) {
      // The new page mode is not visible in the 0xD7 status until PowerCycle applies it.
      power_of_two_pending_ = true;
      StartBusy(config_.program_ns);
      return;
    }
    // Page and block erases need no latch either.
    if (auto erase = config_.erases.find(command); erase != config_.erases.end() && n >= 4) {
      const uint32_t size = erase->second;
      // Rounds down to the start of the erase unit: address 0x12345 with a 0x1000 unit gives
      // 0x12000. The fill below is cut short where the array ends inside the unit.
      const uint32_t base = (Address(1) % memory_.size()) / size * size;
      std::fill_n(memory_.begin() + base, std::min<size_t>(size, memory_.size() - base), 0xFF);
      StartBusy(config_.erase_ns);
      return;
    }
  }
  switch (command) {
    case 0x06:
      latch_ = true;
      return;
    case 0x04:
      latch_ = false;
      aai_ = false;
      return;
    case 0x50:
      status_write_enabled_ = true;
      return;
    case 0x01:
      // Either 0x06 or 0x50 permits one status write. Both permissions are dropped afterwards,
      // even when the frame was too short to write anything.
      if (n >= 2 && (latch_ || status_write_enabled_)) {
        status_ = in_[1] & kStatusStored;
        StartBusy(config_.program_ns);
      }
      latch_ = false;
      status_write_enabled_ = false;
      return;
    case 0x02:
      if (writable && n >= 5) {
        const uint32_t address = Address(1);
        const uint32_t page = address - address % config_.page_size;
        for (size_t i = 4; i < n; i++) {
          // The offset wraps within the page. With 256-byte pages, data sent to 0x1FE goes to
          // 0x1FE, 0x1FF and then 0x100.
          program(page + (address - page + static_cast<uint32_t>(i - 4)) % config_.page_size,
                  in_[i]);
        }
        StartBusy(config_.program_ns);
      }
      latch_ = false;
      return;
    case 0xAD:
    case 0xAF: {
      const uint32_t width = command == 0xAD ? 2 : 1;
      // The first frame carries an address and starts the sequence; later ones carry just the
      // command and data, for 0xAD three bytes in all. The latch stays set between frames, and
      // 0x04 ends the sequence. For 0xAD an odd address is rounded down, 0x1235 to 0x1234.
      if (!aai_ && writable && n == 4 + width) {
        aai_address_ = Address(1) & ~(width - 1);
        aai_ = true;
      } else if (!(aai_ && n == 1 + width)) {
        return;
      }
      // Data is the last width bytes of either frame form, so indexing from the end serves both.
      for (uint32_t i = 0; i < width; i++) program(aai_address_ + i, in_[n - width + i]);
      aai_address_ += width;
      StartBusy(config_.program_ns);
      return;
    }
    default:
      break;
  }
  // Erase opcodes come from the configuration and are looked up after the switch, so an opcode
  // handled above never reaches this table.
  if (auto erase = config_.erases.find(command); erase != config_.erases.end()) {
    if (writable && n >= 4) {
      const uint32_t size = erase->second;
      const uint32_t base = (Address(1) % memory_.size()) / size * size;
      std::fill_n(memory_.begin() + base, std::min<size_t>(size, memory_.size() - base), 0xFF);
      StartBusy(config_.erase_ns);
    }
    latch_ = false;
    return;
  }
  if (std::find(config_.chip_erases.begin(), config_.chip_erases.end(), command) !=
      config_.chip_erases.end()) {
    if (writable) {
      std::fill(memory_.begin(), memory_.end(), 0xFF);
      StartBusy(config_.chip_erase_ns);
    }
    latch_ = false;
  }
}

// Starting with the chip select bit set keeps the chip deselected until the driver writes the
// register.
SpiFlashPort::SpiFlashPort(SpiFlash& flash, const SpiFlashPins& pins)
    : flash_(flash), pins_(pins), control_(pins.chip_select) {}

uint32_t SpiFlashPort::Read(uint32_t offset) {
  if (!Handles(offset)) return 0;
  const bool granted = pins_.request == 0 || (control_ & pins_.request) != 0;
  if (offset == pins_.data_offset) {
    // The input bit is replaced by the chip's level, so a value software wrote there is not read
    // back. Without a grant it reads as 0.
    uint32_t value = (offset == pins_.control_offset ? control_ : data_) & ~pins_.data_in;
    if (granted && flash_.DataOut()) value |= pins_.data_in;
    return value;
  }
  return control_;
}

void SpiFlashPort::Write(uint32_t offset, uint32_t value) {
  if (!Handles(offset)) return;
  writes_++;
  if (offset == pins_.control_offset) control_ = value;
  // When both registers share one offset, control_ alone holds the value, and Read and Drive take
  // the data bits from it.
  if (offset == pins_.data_offset && offset != pins_.control_offset) data_ = value;
  if (pins_.request != 0) {
    // The grant follows the request within the same write, so a driver polling for it succeeds on
    // its first read.
    control_ = (control_ & pins_.request) != 0 ? control_ | pins_.grant : control_ & ~pins_.grant;
  }
  Drive();
}

void SpiFlashPort::Drive() {
  const uint32_t data = pins_.data_offset == pins_.control_offset ? control_ : data_;
  const bool granted = pins_.request == 0 || (control_ & pins_.request) != 0;
  if (!granted) {
    flash_.SetPins(true, false, false);  // released: the chip is deselected
    return;
  }
  flash_.SetPins((control_ & pins_.chip_select) != 0, (control_ & pins_.clock) != 0,
                 (data & pins_.data_out) != 0);
}

}  // namespace sim
