// A serial EEPROM on bit-banged pins (clock SK, chip select CS, data in DI,
// data out DO), for the family device models to embed behind their EEPROM
// control register. Two kinds of part:
//   SPI        byte addresses, chip select active low; read 0x03, write
//              0x02, write enable 0x06, write disable 0x04, read status
//              0x05 (bit 0 busy, bit 1 write enabled); on parts of 8
//              address bits the ninth rides in command bit 3. Bytes stream
//              in address order (a word's low byte first); a write is
//              programmed when the part is deselected and keeps it busy for
//              the write cycle. With a page size a write wraps inside its
//              page, as page-write parts do.
//   Microwire  word addresses, chip select active high, a start bit, the
//              2-bit opcodes read 10, write 01 and 00 with erase/write
//              enable (top address bits 11) or disable (00); DO reads ready
//              while the part waits for a start bit, floats high (reads 1)
//              while the opcode and address come in, and reads the dummy 0
//              after a read's last address bit (so a master can count the
//              address bits).
// Data is presented one bit per rising clock edge, most significant first.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sim/models/eeprom.h"

namespace sim {

enum class SerialEepromBus { kSpi, kMicrowire };

class SerialEepromSlave {
 public:
  // page_bytes: 0, or the write page of a SPI part (a power of two).
  SerialEepromSlave(Eeprom& part, SerialEepromBus bus, uint32_t address_bits,
                    uint64_t write_cycle_ns, uint32_t page_bytes = 0);

  // The pins as the master drives them, before and after a write of the
  // control register.
  struct Pins {
    bool sk = false;
    bool cs = false;
    bool di = false;
  };
  void PinsWritten(uint64_t now_ns, const Pins& before, const Pins& after);
  // The DO pin as the master samples it now.
  bool DataOut(uint64_t now_ns) const;

  // Back to idle, as after a device reset (the contents stay).
  void Reset();
  // Fault: the part never finishes a write cycle (SPI busy, Microwire not
  // ready).
  void SetBusyForever(bool on) { busy_forever_ = on; }
  void set_address_bits(uint32_t bits) { address_bits_ = bits; }
  void set_page_bytes(uint32_t bytes) { page_bytes_ = bytes; }
  SerialEepromBus bus() const { return bus_; }
  uint32_t address_bits() const { return address_bits_; }
  // Writes programmed so far (one per deselect that ended a write).
  uint32_t write_cycles() const { return write_cycles_; }

 private:
  enum class State { kIdle, kStart, kCommand, kAddress, kReadData, kStatus, kWriteData, kDone };
  void Restart(State s);
  bool Busy(uint64_t now_ns) const { return busy_forever_ || now_ns < busy_until_ns_; }
  void RisingEdge(uint64_t now_ns, bool di);

  Eeprom& part_;
  const SerialEepromBus bus_;
  uint32_t address_bits_;
  const uint64_t write_cycle_ns_;
  uint32_t page_bytes_;
  bool busy_forever_ = false;
  uint32_t write_cycles_ = 0;

  State state_ = State::kIdle;
  uint32_t shift_ = 0;
  uint32_t count_ = 0;
  uint32_t opcode_ = 0;
  uint32_t address_ = 0;
  uint32_t out_bit_ = 0;  // bits already presented of the current unit
  bool out_ = false;      // DO
  bool write_enabled_ = false;
  uint64_t busy_until_ns_ = 0;
  std::vector<std::pair<uint32_t, uint16_t>> pending_;  // address, byte or word
};

}  // namespace sim
