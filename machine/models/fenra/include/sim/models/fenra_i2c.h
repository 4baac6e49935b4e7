// The Fenra model's I2C ports: four buses shared by the functions (open
// drain, sim::I2cBus), each reached from every function's file through its
// parameters register (bit-banging) and its command register (whole 16-bit
// word accesses), and from the firmware's PHY register command with PHY
// select 2 (the module cage of the sending function's port). Tests reach
// the buses through I2cOf.
//
// Registers of each function (p the I2C port, 0-3):
//   0x881AC + 4p parameters: bit 8 bit-bang enable; while set, bit 9 clock
//          output level, bit 13 clock output disable (released), bit 10
//          data output level, bit 11 data output disable; a line is
//          released when its disable or its level bit is set (open drain:
//          a slave may still pull it low); bits 12 (data) and 14 (clock)
//          read the lines as they are, clock stretching included. Bit 8
//          clear leaves both lines released. Bits 5-7 and the others are
//          plain read-write.
//   0xB612C      write flush: reads 0.
//   0x881E0 + 4p command: a write starts one word access (bits 16-23 the
//          register, bits 24-26 the device field: address 0xA0 | field << 1,
//          bit 27 read); bits 29 (ready) and 31 (error) clear at the write,
//          and kI2cCommandNs later ready is set: a read leaves byte r in
//          bits 0-7 and byte r + 1 in bits 8-15, a write stores bits 0-7 at
//          r and 8-15 at r + 1 (register numbers wrap within the device's
//          256 bytes). A device that does not answer, or a port whose
//          bit-bang enable is set, sets error with ready.
//
// Devices: on every bus a module EEPROM at 0xA0 (byte 0 the identifier,
// param `module_identifier`, default 0x03) and its second page at 0xA2;
// the combined-protocol device at 0xBE (16-bit registers with checksums, a
// refused request answered 0xBADA / 0xBD or status 0) on the bus of param
// `i2c_combined_port` (default 0; 4 or more: none), with param
// `inphi_address` (0xBE or 0xB0) an Inphi PHY there (register 0 reads
// 0x03E5, the others keep what is written); on FenraB the 256-byte
// PHY-ID NVM at 0xA8 on the bus of param `phy_id_nvm_port` (1 or 3; none by
// default).
//
// Faults: i2c.no_ack (no device answers, on either path), i2c.data_stuck
// (value: bit per port; the data line held low until nine clock pulses
// free it), i2c.refuse_checksum (value n: the combined device refuses the
// next n requests), i2c.command_never_ready (command accesses never
// finish).
#pragma once

#include <cstdint>
#include <functional>

#include "sim/models/fenra.h"
#include "sim/models/i2c_bus.h"

namespace sim::fenra {

inline constexpr uint32_t kI2cParams = 0x881AC, kI2cFlush = 0xB612C, kI2cCommand = 0x881E0;
inline constexpr unsigned kI2cPorts = 4;
inline constexpr uint8_t kModuleEepromAddress = 0xA0, kModuleDiagAddress = 0xA2,
                         kCombinedAddress = 0xBE, kPhyIdNvmAddress = 0xA8;
inline constexpr uint64_t kI2cCommandNs = 50'000;
// Register 0 of an Inphi PHY (param `inphi_address`).
inline constexpr uint16_t kInphiIdentifier = 0x03E5;

class I2cControl {
 public:
  virtual ~I2cControl() = default;
  // Runs edit on bus `port` under the part's lock (devices and their bytes).
  virtual void WithBus(unsigned port, const std::function<void(I2cBus&)>& edit) = 0;
  // The firmware's byte access to the module cage of function fn: device
  // field dev (0xA0 | dev), register reg. False when nothing answers.
  virtual bool ModuleRead(unsigned fn, uint8_t dev, uint8_t reg, uint8_t* value) = 0;
  virtual bool ModuleWrite(unsigned fn, uint8_t dev, uint8_t reg, uint8_t value) = 0;
  // Command accesses taken on port p so far.
  virtual uint32_t Commands(unsigned port) = 0;
};

I2cControl& I2cOf(FenraDevice& device);
// Null when the model has no I2C part.
I2cControl* FindI2c(FenraDevice& device);

}  // namespace sim::fenra
