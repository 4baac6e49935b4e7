/*
 * Plays the device side of an I2C bus from the SCL and SDA levels the master sets. Drive turns
 * each pin change into a start, a stop or a clock edge; Rise shifts a bit in, while Fall counts it
 * and settles after the eighth and ninth clock what pull_ does to the data line. Plain devices
 * move single bytes through a pointer. Combined devices take checksummed frames through
 * CombinedByte, and NextReadByte builds their replies. current_ is set when an address is
 * acknowledged and cleared by the next start or by Reset.
 */
#include "sim/models/i2c_bus.h"

namespace sim {

// Bit 0 of an address byte is the read/write flag, so 0xA0 and 0xA1 name the same device.
I2cBus::Device& I2cBus::AddDevice(uint8_t address) {
  return devices_[address & 0xFE];
}

I2cBus::Device& I2cBus::AddCombinedDevice(uint8_t address) {
  Device& d = devices_[address & 0xFE];
  d.combined = true;
  return d;
}

namespace {

// Ones' complement addition: the carry out of bit 7 is added back in. 0xF0 + 0x20 = 0x110 gives
// 0x11.
uint8_t OnesAdd(uint8_t a, uint8_t b) {
  const uint16_t sum = static_cast<uint16_t>(a + b);
  return static_cast<uint8_t>((sum + (sum >> 8)) & 0xFF);
}

}  // namespace

// A byte written to a combined device: the frame is the register address,
// the value for a write, and the checksum last.
bool I2cBus::CombinedByte(uint8_t byte) {
  if (combined_count_ >= combined_in_.size()) return false;
  combined_in_[combined_count_++] = byte;
  const bool read = combined_in_[0] & 1;
  // Bit 0 of the first byte picks the length: two address bytes and the checksum for a read, two
  // value bytes more for a write. 0x03 0x10 0xEC selects register 0x0110 for reading, since 0x03 +
  // 0x10 = 0x13 and its complement is 0xEC.
  const uint32_t frame = read ? 3 : 5;
  if (combined_count_ < frame) return true;
  uint8_t sum = 0;
  for (uint32_t i = 0; i + 1 < frame; i++) sum = OnesAdd(sum, combined_in_[i]);
  combined_count_ = 0;
  bool good = static_cast<uint8_t>(~sum) == combined_in_[frame - 1];
  // With status_reply a bad frame is still acknowledged, but its contents are dropped and the
  // refusal shows in the next reply. Without it, returning false leaves the frame's last byte
  // unacknowledged.
  if (current_->status_reply) {
    if (current_->refuse_next != 0) {
      current_->refuse_next--;
      good = false;
    }
    current_->last_write = !read;
    current_->last_refused = !good;
    if (!good) {
      current_->refused++;
      return true;
    }
  }
  if (!good) return false;
  const uint16_t reg = static_cast<uint16_t>((combined_in_[0] >> 1) << 8 | combined_in_[1]);
  if (read) {
    current_->word_address = reg;
  } else {
    const auto value = static_cast<uint16_t>(combined_in_[2] << 8 | combined_in_[3]);
    if (current_->write_word) {
      current_->write_word(reg, value);
    } else {
      current_->words[reg] = value;
    }
    current_->byte_writes++;
  }
  return true;
}

uint8_t I2cBus::NextReadByte() {
  if (!current_->combined) return current_->bytes[current_->pointer];
  // The whole three-byte reply is fixed when its first byte is asked for, so both halves of a
  // register come from one lookup.
  if (combined_sent_ == 0 && current_->status_reply &&
      (current_->last_write || current_->last_refused)) {
    if (current_->last_write) {
      const uint8_t status = current_->last_refused ? current_->refused_status : 0xFF;
      combined_out_ = {status, status, status};
    } else {
      combined_out_ = {0xBA, 0xDA, 0xBD};
    }
  } else if (combined_sent_ == 0) {
    uint16_t value = 0;
    if (current_->read_word) {
      value = current_->read_word(current_->word_address);
    } else if (const auto it = current_->words.find(current_->word_address);
               it != current_->words.end()) {
      value = it->second;
    }
    combined_out_ = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value), 0};
    // A value of 0x1234 goes out as 0x12, 0x34, 0xB9: the sum is 0x46 and its complement 0xB9.
    combined_out_[2] = static_cast<uint8_t>(~OnesAdd(combined_out_[0], combined_out_[1]));
  }
  return combined_out_[combined_sent_ < 3 ? combined_sent_ : 2];
}

I2cBus::Device* I2cBus::device(uint8_t address) {
  const auto it = devices_.find(address & 0xFE);
  return it == devices_.end() ? nullptr : &it->second;
}

void I2cBus::Reset() {
  state_ = State::kIdle;
  current_ = nullptr;
  bit_index_ = 0;
  shift_ = 0;
  pull_ = false;
  risen_ = false;
  ack_due_ns_ = 0;
  stretch_until_ns_ = 0;
  scl_ = true;
  sda_ = true;
}

void I2cBus::Drive(uint64_t now_ns, bool scl, bool sda) {
  const bool was_scl = scl_, was_sda = sda_;
  scl_ = scl;
  sda_ = sda;
  if (stuck_) {
    // Stuck in the middle of a byte: only clock pulses free the line.
    if (!was_scl && scl && ++stuck_clocks_ >= 9) {
      stuck_ = false;
      state_ = State::kIdle;
      pull_ = false;
    }
    return;
  }
  if (was_scl && scl) {
    if (was_sda && !sda) {  // start
      starts_++;
      state_ = State::kAddress;
      current_ = nullptr;
      bit_index_ = 0;
      shift_ = 0;
      pull_ = false;
      risen_ = false;
    } else if (!was_sda && sda) {  // stop
      state_ = State::kIdle;
      pull_ = false;
    }
  } else if (!was_scl && scl) {
    // The line is a wired AND: it reads low if either the master or the device pulls it low.
    Rise(now_ns, sda && !pull_);
  } else if (was_scl && !scl) {
    Fall();
  }
}

void I2cBus::Rise(uint64_t now_ns, bool sda) {
  risen_ = state_ != State::kIdle;
  switch (state_) {
    case State::kIdle:
      return;
    case State::kReadData:
      if (bit_index_ == 8) master_acked_ = !sda;
      return;
    default:
      if (bit_index_ < 8) {
        shift_ = shift_ << 1 | (sda ? 1 : 0);
      } else {
        stretch_until_ns_ = now_ns + stretch_ns_;  // its own acknowledge clock
        // UINT64_MAX marks an acknowledge that is owed but not yet timed; the ninth rise turns it
        // into a real deadline.
        if (ack_due_ns_ == UINT64_MAX) ack_due_ns_ = now_ns + ack_delay_ns_;
      }
      return;
  }
}

void I2cBus::Fall() {
  // The fall that ends a start condition clocks no bit.
  if (state_ == State::kIdle || !risen_) return;
  risen_ = false;
  bit_index_++;
  if (bit_index_ == 8) {
    // On a slow bus the device's acknowledge waits for its clock's rise.
    if (state_ != State::kReadData && ack_delay_ns_ != 0) ack_due_ns_ = UINT64_MAX;
    switch (state_) {
      case State::kAddress: {
        Device* d = device(static_cast<uint8_t>(shift_));
        if (d != nullptr && d->present) {
          current_ = d;
          read_ = (shift_ & 1) != 0;
          pull_ = true;
          if (!read_) combined_count_ = 0;
          combined_sent_ = 0;
        } else {
          // With no device present the rest of the transfer is ignored until the next start.
          state_ = State::kIdle;
        }
        return;
      }
      case State::kPointer:
        if (current_->combined) {
          pull_ = CombinedByte(static_cast<uint8_t>(shift_));
          return;
        }
        current_->pointer = static_cast<uint8_t>(shift_);
        pull_ = true;
        return;
      case State::kWriteData:
        if (current_->combined) {
          pull_ = CombinedByte(static_cast<uint8_t>(shift_));
          return;
        }
        current_->bytes[current_->pointer++] = static_cast<uint8_t>(shift_);
        current_->byte_writes++;
        pull_ = true;
        return;
      default:
        pull_ = false;  // the master acknowledges
        return;
    }
  }
  if (bit_index_ == 9) {
    pull_ = false;
    ack_due_ns_ = 0;
    bit_index_ = 0;
    shift_ = 0;
    switch (state_) {
      case State::kAddress:
        state_ = read_ ? State::kReadData : State::kPointer;
        break;
      case State::kPointer:
        state_ = State::kWriteData;
        return;
      case State::kWriteData:
        return;
      default:
        // Without the master's acknowledge the device lets go of the line, so the master can form
        // a stop.
        if (!master_acked_) {
          state_ = State::kIdle;
          return;
        }
        if (current_->combined) {
          combined_sent_++;
        } else {
          current_->pointer++;
        }
        break;
    }
    // Reached after a read address or an acknowledged byte. Bit 7 has to be on the line now, while
    // the clock is low, because the master samples it on the next rise.
    if (state_ == State::kReadData) {
      byte_out_ = NextReadByte();
      current_->byte_reads++;
      pull_ = !(byte_out_ & 0x80);
    }
    return;
  }
  if (state_ == State::kReadData) pull_ = !((byte_out_ >> (7 - bit_index_)) & 1);
}

}  // namespace sim
