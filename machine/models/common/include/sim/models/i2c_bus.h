// The slaves of a bit-banged I2C bus, for the family device models to embed
// behind the register whose bits drive and sample the clock and data lines.
// Each device answers at an 8-bit address (the write form; bit 0 set reads)
// with 256 byte registers and a register pointer: a write sends the pointer
// byte, then data bytes stored from it on; a read returns bytes from the
// pointer on while the master acknowledges them (a repeated start between
// the two is the usual random read). A device acknowledges its address and
// every byte written to it, and after each of its acknowledge clocks holds
// the clock low for the stretch time. A device that is not present (an
// empty cage) acknowledges nothing.
// A combined-access device instead holds 16-bit registers: a write sends
// the register's two address bytes (bits 14:8 in bits 7:1 of the first,
// whose bit 0 marks a read, then bits 7:0), for a write the value's two
// bytes, then a checksum byte (the complement of the ones'-complement sum
// of the bytes before it), which it refuses to acknowledge when wrong; a
// read then returns the value's two bytes and a checksum byte. A combined
// device whose registers belong to a chip model elsewhere sets read_word and
// write_word, which then stand in for its words. A combined device with
// status_reply set acknowledges every byte and answers instead: a refused
// read returns 0xBADA with the checksum byte 0xBD, and after a write the
// read phase returns one status byte, 0xFF when the write was taken and 0
// when its checksum was refused (refuse_next refuses that many requests
// whatever their checksum).
// refused_status is the status byte a refused write answers (0 unless a
// test sets another). A slow bus shows each device acknowledge only a while
// after the acknowledge clock has risen (SetAckDelayNs).
// Fault: the data line held low (a slave stuck in the middle of a byte)
// until nine clock pulses have passed, the bus clear that frees it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>

namespace sim {

class I2cBus {
 public:
  struct Device {
    std::array<uint8_t, 256> bytes{};
    bool present = true;
    uint32_t byte_writes = 0;
    uint32_t byte_reads = 0;
    uint8_t pointer = 0;
    // Combined access.
    bool combined = false;
    std::map<uint16_t, uint16_t> words;
    uint16_t word_address = 0;
    std::function<uint16_t(uint16_t)> read_word;
    std::function<void(uint16_t, uint16_t)> write_word;
    bool status_reply = false;
    uint32_t refuse_next = 0;
    uint32_t refused = 0;  // requests refused so far
    bool last_write = false;
    bool last_refused = false;
    uint8_t refused_status = 0x00;
  };
  // A device at an address (bit 0 ignored); the same one when it is there.
  Device& AddDevice(uint8_t address);
  Device& AddCombinedDevice(uint8_t address);
  // Null when no device was added at the address.
  Device* device(uint8_t address);

  // The lines as the master drives them (true: released, high), after each
  // write of the controlling register.
  void Drive(uint64_t now_ns, bool scl, bool sda);
  // A slave pulls the data line low (at now_ns: a delayed acknowledge shows
  // from its time on).
  bool pulls_data(uint64_t now_ns = UINT64_MAX) const {
    return stuck_ || (pull_ && now_ns >= ack_due_ns_);
  }
  // A slave holds the clock line low.
  bool holds_clock(uint64_t now_ns) const { return now_ns < stretch_until_ns_; }

  void SetStretchNs(uint64_t ns) { stretch_ns_ = ns; }
  void SetAckDelayNs(uint64_t ns) { ack_delay_ns_ = ns; }
  uint64_t stretch_ns() const { return stretch_ns_; }
  void StickDataLow() {
    stuck_ = true;
    stuck_clocks_ = 0;
  }
  bool data_stuck() const { return stuck_; }
  // Back to idle (the devices keep their bytes).
  void Reset();
  uint32_t starts() const { return starts_; }

 private:
  enum class State { kIdle, kAddress, kPointer, kWriteData, kReadData };
  void Rise(uint64_t now_ns, bool sda);
  void Fall();

  std::map<uint8_t, Device> devices_;
  Device* current_ = nullptr;
  State state_ = State::kIdle;
  uint32_t bit_index_ = 0;
  uint32_t shift_ = 0;
  bool read_ = false;
  bool master_acked_ = false;
  bool pull_ = false;   // the addressed device holds the data line low
  bool risen_ = false;  // the clock rose since the last fall (a bit was clocked)
  uint8_t byte_out_ = 0;
  // The bytes of a combined write so far, and the reply of a combined read.
  std::array<uint8_t, 5> combined_in_{};
  uint32_t combined_count_ = 0;
  std::array<uint8_t, 3> combined_out_{};
  uint32_t combined_sent_ = 0;
  bool CombinedByte(uint8_t byte);  // false: not acknowledged
  uint8_t NextReadByte();
  uint64_t stretch_until_ns_ = 0;
  uint64_t stretch_ns_ = 0;
  uint64_t ack_delay_ns_ = 0;
  uint64_t ack_due_ns_ = 0;  // a device acknowledge shows from then on
  bool stuck_ = false;
  uint32_t stuck_clocks_ = 0;
  bool scl_ = true;
  bool sda_ = true;
  uint32_t starts_ = 0;
};

}  // namespace sim
