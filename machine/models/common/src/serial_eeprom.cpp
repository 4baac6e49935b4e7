/*
 * Simulates a serial EEPROM behind bit-banged pins, speaking either SPI or Microwire. PinsWritten
 * compares the pins before and after a write: selecting starts a command, each rising clock goes
 * to RisingEdge, and deselecting programs the data collected in pending_. RisingEdge steps through
 * command, address and data, with Restart clearing the bit counters at each change of state.
 * DataOut gives the level of the part's output pin between edges.
 */
#include "sim/models/serial_eeprom.h"

namespace sim {

namespace {

bool Bit(uint32_t value, uint32_t bit) {
  return (value >> bit) & 1;
}

}  // namespace

SerialEepromSlave::SerialEepromSlave(Eeprom& part, SerialEepromBus bus, uint32_t address_bits,
                                     uint64_t write_cycle_ns, uint32_t page_bytes)
    : part_(part),
      bus_(bus),
      address_bits_(address_bits),
      write_cycle_ns_(write_cycle_ns),
      page_bytes_(page_bytes) {}

void SerialEepromSlave::Reset() {
  Restart(State::kIdle);
  opcode_ = 0;
  address_ = 0;
  out_ = false;
  write_enabled_ = false;
  busy_until_ns_ = 0;
  pending_.clear();
}

void SerialEepromSlave::Restart(State s) {
  state_ = s;
  shift_ = 0;
  count_ = 0;
  out_bit_ = 0;
}

bool SerialEepromSlave::DataOut(uint64_t now_ns) const {
  if (bus_ == SerialEepromBus::kMicrowire) {
    // After selection and before the start bit, the Microwire output shows ready or busy, which
    // lets a driver poll for the end of a write.
    if (state_ == State::kStart) return !Busy(now_ns);
    // The part drives DO only from the dummy 0 after a read's last address
    // bit; before that it floats high.
    if (state_ == State::kCommand || state_ == State::kAddress) return true;
  }
  return out_;
}

void SerialEepromSlave::PinsWritten(uint64_t now_ns, const Pins& before, const Pins& after) {
  const bool spi = bus_ == SerialEepromBus::kSpi;
  const bool was_selected = spi ? !before.cs : before.cs;
  const bool selected = spi ? !after.cs : after.cs;

  if (was_selected && !selected) {
    // End of a command: a write is programmed now.
    if (!pending_.empty()) {
      // SPI addresses bytes inside 16-bit words, with even addresses in the low half: address 5 is
      // the high byte of word 2. The other half is read and written back unchanged. The mask works
      // only if the size in words is a power of two.
      const uint32_t words = part_.size_in_words();
      for (const auto& [address, data] : pending_) {
        if (spi) {
          const uint32_t word = (address >> 1) & (words - 1);
          uint16_t w = part_.Read(word);
          w = (address & 1) ? static_cast<uint16_t>((w & 0x00FF) | data << 8)
                            : static_cast<uint16_t>((w & 0xFF00) | data);
          part_.Write(word, w);
        } else {
          part_.Write(address, data);
        }
      }
      pending_.clear();
      busy_until_ns_ = now_ns + write_cycle_ns_;
      write_cycles_++;
      // An SPI write uses up the enable, so each needs a new enable command; on Microwire it lasts
      // until the disable command or Reset.
      if (spi) write_enabled_ = false;
    }
    Restart(State::kIdle);
    out_ = false;
    return;
  }
  if (!was_selected && selected) {
    Restart(spi ? State::kCommand : State::kStart);
    out_ = false;
    return;
  }
  // A clock edge in the same pin write as a select change is not counted, because both select
  // branches return first.
  if (selected && !before.sk && after.sk) RisingEdge(now_ns, after.di);
}

void SerialEepromSlave::RisingEdge(uint64_t now_ns, bool di_pin) {
  const bool spi = bus_ == SerialEepromBus::kSpi;
  const bool busy = Busy(now_ns);
  const uint32_t di = di_pin ? 1 : 0;
  const uint32_t address_mask = (1u << address_bits_) - 1;
  switch (state_) {
    case State::kIdle:
    case State::kDone:
      return;
    case State::kStart:  // Microwire: leading zeros, then the start bit
      if (di) Restart(State::kCommand);
      return;
    case State::kCommand: {
      shift_ = shift_ << 1 | di;
      const uint32_t bits = spi ? 8 : 2;
      if (++count_ < bits) return;
      opcode_ = shift_;
      if (spi) {
        // Bit 3 is ignored here because 8-bit-address parts use it as the ninth address bit: 0x0B
        // is a read of the upper 256 bytes, and address 0x10 becomes 0x110.
        switch (opcode_ & ~0x08u) {
          case 0x06:
            write_enabled_ = !busy;
            Restart(State::kDone);
            return;
          case 0x04:
            write_enabled_ = false;
            Restart(State::kDone);
            return;
          case 0x05:
            // Status is readable even during a write cycle, whereas reads and writes then go to
            // kDone and ignore the clock until deselected.
            Restart(State::kStatus);
            return;
          case 0x03:
            Restart(busy ? State::kDone : State::kAddress);
            return;
          case 0x02:
            Restart(busy || !write_enabled_ ? State::kDone : State::kAddress);
            return;
          default:
            Restart(State::kDone);
            return;
        }
      }
      Restart(State::kAddress);
      return;
    }
    case State::kAddress: {
      shift_ = shift_ << 1 | di;
      if (++count_ < address_bits_) return;
      uint32_t address = shift_ & address_mask;
      if (spi) {
        if (address_bits_ == 8 && (opcode_ & 0x08)) address |= 0x100;
        address_ = address;
        Restart((opcode_ & ~0x08u) == 0x03 ? State::kReadData : State::kWriteData);
        return;  // read data is presented from the next edge on
      }
      address_ = address;
      if (opcode_ == 0x2) {
        // out_ is still false from the select, so the pin shows the dummy 0 until the next edge
        // brings the first data bit.
        Restart(State::kReadData);
      } else if (opcode_ == 0x1) {
        Restart(busy || !write_enabled_ ? State::kDone : State::kWriteData);
      } else {
        if (opcode_ == 0x0) {
          // Opcode 0 carries its command in the top two address bits: with six address bits,
          // 110000 gives 3 and enables writes, 000000 disables them.
          const uint32_t top = address >> (address_bits_ - 2);
          if (top == 0x3) write_enabled_ = true;
          if (top == 0x0) write_enabled_ = false;
        }
        Restart(State::kDone);
      }
      return;
    }
    case State::kWriteData: {
      shift_ = shift_ << 1 | di;
      const uint32_t unit = spi ? 8 : 16;
      if (++count_ < unit) return;
      // Only complete units are queued; bits of an unfinished byte or word are lost at deselect.
      pending_.emplace_back(address_, static_cast<uint16_t>(shift_));
      // With 16-byte pages, address 0x1F is followed by 0x10. The page size must be a power of two
      // for these masks.
      if (spi && page_bytes_ != 0) {
        // The address wraps inside the page.
        address_ = (address_ & ~(page_bytes_ - 1)) | ((address_ + 1) & (page_bytes_ - 1));
      } else {
        address_++;
      }
      Restart(spi ? State::kWriteData : State::kDone);
      return;
    }
    case State::kReadData:
    case State::kStatus:
      break;
  }

  if (state_ == State::kStatus) {
    // Worked out afresh for each bit, and the byte repeats every eight clocks, so a driver can
    // keep clocking until bit 0 clears.
    const uint32_t status = (busy ? 0x1 : 0) | (write_enabled_ ? 0x2 : 0);
    out_ = Bit(status, 7 - out_bit_);
    out_bit_ = (out_bit_ + 1) % 8;
    return;
  }
  if (spi) {
    // Reading past a byte or word goes on with the next address, most significant bit first; the
    // SPI word address wraps at the end of the part.
    const uint32_t word = (address_ >> 1) & (part_.size_in_words() - 1);
    const uint32_t byte = (address_ & 1) ? part_.Read(word) >> 8 : part_.Read(word) & 0xFF;
    out_ = Bit(byte, 7 - out_bit_);
    if (++out_bit_ == 8) {
      out_bit_ = 0;
      address_++;
    }
  } else {
    out_ = Bit(part_.Read(address_), 15 - out_bit_);
    if (++out_bit_ == 16) {
      out_bit_ = 0;
      address_++;
    }
  }
}

}  // namespace sim
