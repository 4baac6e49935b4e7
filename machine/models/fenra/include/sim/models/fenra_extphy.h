// The behaviour of the Fenra boards' external PHYs beyond a plain register
// file. The phy part (fenra_phy.h) keeps one register file per PHY address
// and asks this part first: a register this part owns is answered and kept
// here, every other one stays plain in the phy part's file.
//
// The Qelt PHY (the Qelt-PHY devices), registers d.r:
//   1.0x0002          reads 0x002B (read-only)
//   1.(0xAA + o)      BASE-R FEC ability of lane l (0-4), side s (0-1),
//                     o = 0x2000 l + 0x1000 s: bit 0 able, bit 1 error
//                     indication able; read-only, 0x3 unless SetFecAbility
//   31.0xF705         bit 5 triggers a measurement; bit 6 the alarm: set
//                     while the threshold is below the temperature (at a
//                     measurement and whenever either changes), cleared when
//                     read; the other bits read-write
//   31.0xF707         bits 0-7 the temperature + 75 (read-only: param
//                     `qelt_temperature`, SetTemperature), bits 8-15 the
//                     threshold + 75 (read-write, reset 0xAF: 100 degrees)
//   counter banks on devices 3 and 4 with base B (0x8100, 0x9010, 0xA010 +
//                     0x200 i, 0xB010 + 0x200 i for i 0-3): B the control
//                     (bits 0-15 read-write; counting while bit 0 is set and
//                     bit 1 clear; a write with bits 6 and 14 zeroes the
//                     bank's counters, on device 3 those of device 4's bank
//                     at B too, and bit 6 reads set at the next read, clear
//                     after it); three 48-bit counters at B + 0x11, B + 0x14
//                     and B + 0x17 (words r, r + 1, r + 2; read-only): a read
//                     of the low word latches the counter and clears it, the
//                     other two read the latched value. The counters of device 4 count the
//                     frames sent, those of device 3 the frames received
//                     (AddTraffic, called as frames flow).
// The Marrowdale PHY (the Marrowdale-PHY devices): 4.0xE812 reads 0x3310
// while a loopback is in force (the external one, 1.0xE400 bit 15, or the
// PHY loopback, 4.0xC444 bit 11), else 0; 7.0x0001 reads bits 2 and 5 (link
// and auto-negotiation complete) while the external loopback is in force.
// Both are read-only; 1.0xE400 and 4.0xC444 stay plain registers.
//
// Temperature alarm faults: extphy.alarm_never_set, extphy.alarm_kept_on_read
// (a read of 31.0xF705 leaves bit 6 set), extphy.alarm_kept_after_restore (a
// threshold write that lifts the threshold from below the temperature leaves
// the alarm set).
// Faults: extphy.stats_reset_stuck (bit 6 of a bank's control never
// clears), extphy.loopback_not_shown (the Marrowdale 4.0xE812 reads 0
// whatever is in force), extphy.refuse (value dev << 16 | reg, 0 off: the firmware's PHY
// register commands on that register are refused with return code 14).
//
// Outside-PHY NVMs and firmware (fenra_extphy_fw.cpp):
// The Qelt PHY, device 31 (per PHY address):
//   0xF404            reset control, read-write (writes kept in order)
//   0xF418            EEPROM interface control, read-write (reset 0x0010);
//                     the EEPROM engine runs only while bit 0 is set
//   0xF428            EEPROM status: bit 1 the EEPROM is present
//   0xF848            engine command: a write starts an operation on the
//                     byte at 0xF849, bit 8 a read, clear a write of the low
//                     byte of 0xF84B
//   0xF84A            engine status (read-only): bits 8-10 state, 2 busy for
//                     the first two reads after a start, then 0 (read done),
//                     1 (write done) or 3 (failed: no EEPROM, interface off);
//                     bits 0-7 the byte
//   0xF441-0xF449     the SBus window: command (0x21 write, 0x22 read),
//                     address (SBus address << 8 | register), 0xF443 a write
//                     of 1 runs the transaction (bits 0-1 read 0 after it),
//                     write data 0xF444/0xF445, read data 0xF448/0xF449
//   0xF840-0xF847     the NIMB RAM window over 32,768 words: address, write
//                     data, read data, 0xF843 command (1 read, 2 write;
//                     bit 1 never busy), 0xF844 auto-increment (bit 0 after
//                     a read, bit 1 after a write), 0xF847 reads 1
//   SBus controller 0xFD: register 1 control (bit 9 IMEM load, bit 8 SPICO
//                     enable, bit 7 SPICO reset), 3 bit 31 burst load (data
//                     words to register 0x14), 0x16 ECC, 2 interrupt command
//                     (number bits 0-15, data 16-31), 7 a write of 1 runs it,
//                     8 the answer (reply bits 16-31, bit 15 busy until it
//                     ran and while the processor does not run); interrupts 0 revision, 1 build,
//                     2 CRC check (1 good)
//   SerDes 1-4 (0xFF all): register 7 (bit 0 reset, bit 1 enable), 0 bit 30
//                     burst load (data words to register 0x0A), 0x0B ECC, 8
//                     core interrupt, 3 interrupt command (number bits 16-31,
//                     data 0-15), 4 the answer (reply bits 0-15, bit 16 busy
//                     while not running); interrupts 0 revision, 0x3F build,
//                     0x3C CRC check (0 good, 0xFF bad), 0x3D KR read-out
//                     (0x3D | data << 8); both processors run at power-up
//   The GPIO reset pins 16 and 17 (0x88100 + 4 x pin reads bit 4: output):
//                     0x8817C the pin levels (pins 16 and 17 reset high),
//                     0x88184 a write of pin | 0x40 drives the pin to bit 5;
//                     a rise after a low level resets the Qelt PHY (counted).
// The Aquantia PHYs (every PHY address): the NVR interface of device 0x1E
//   (registers 0x0000, 0x0100, 0x0102-0x0105, 0xC001, 0xC006, 0xC450-0xC452)
//   and the PHY reset of 1.0 (sim::NvrPhy); the one at the PHY address of
//   port param `aquantia_flash_port` (default 0) has the 256 KB SPI flash
//   (JEDEC 1F 43 01),
//   the others none (the JEDEC read answers 0xFF). 0x881C0 + 4p reads
//   bits 1-4 set (the four PHY ports present) until software writes bits
//   0-4 of its own.
// The Bcm PHY: memory window 1.0xA817 (0x9 one word, 0x38 burst from the
//   address, 0 ends it), 1.0xA819/A81A address, 1.0xA81B/A81C data (in
//   burst mode a write of A81B stores high << 16 | low and moves on 4
//   bytes); 1.0 and 3.0: a write of bit 15 resets, and the register reads
//   0x8000 for two reads, then 0x2040 (1.0 after the start only when the
//   loader and an image were written); 30.0x400D reads 0x4000 after a good
//   start, 0xC000 after a bad CRC.
// The Cortina PHY (the Cortina-PHY device): sim::CortinaPhy (chip id,
//   EEPROM command registers, reload on 0xDEAD to 0xD) behind the combined
//   device at 0xBE of bus `i2c_combined_port` and behind the firmware's
//   PHY register command with PHY select 3; the select register 0x881C0 +
//   4p of that port reads bit 0 set. Registers 0x11 and 0x14 are kept.
//
// Faults: extphy.qelt_eeprom_busy (the engine stays busy),
// extphy.qelt_eeprom_fail (every operation ends failed),
// extphy.qelt_no_eeprom (value 1: 0xF428 bit 1 clear and the engine fails;
// 2: the bit reads clear, the EEPROM answers),
// extphy.sbus_busy (0xF443 stays busy), extphy.spico_halted (value: bit 0
// the SBus controller, bit 1 the SerDes never run), extphy.bad_crc (value:
// bit 0 SBus controller, bit 1 SerDes, bit 2 Bcm image), extphy.bcm_halted
// (the Bcm processor does not run), extphy.aq_no_flash (no flash behind any
// Aquantia PHY), extphy.aq_reset_fail (value: bit a, the next reset of the
// PHY at address a does not finish), extphy.aq_nvr_busy (value: bit a, the NVR
// interface of the Aquantia PHY at address a stays busy), extphy.bcm_pcs_stuck
// (the Bcm PCS never leaves reset), extphy.cortina_program_refused (writes of
// register 0x11 are refused).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "sim/models/fenra.h"

namespace sim {
class SpiFlash;
class CortinaPhy;
}  // namespace sim

namespace sim::fenra {

// The Qelt PHY's EEPROM, firmware processors and RAM (one per PHY address).
struct QeltFirmwareState {
  std::vector<uint8_t> eeprom = std::vector<uint8_t>(0x10000, 0xFF);
  uint16_t eeprom_control = 0x0010;    // 31.0xF418
  std::vector<uint16_t> reset_writes;  // 31.0xF404, in order
  uint16_t reset = 0;
  uint32_t engine_operations = 0;
  std::vector<uint32_t> sbus_imem, serdes_imem;
  // The processors run their power-up microcode.
  uint32_t sbus_control = 0x140, sbus_burst = 0, sbus_ecc = 0;
  uint32_t serdes_control = 0x2, serdes_burst = 0, serdes_ecc = 0;
  std::vector<uint32_t> serdes_interrupts;  // commands written (number << 16 | data), in order
  std::vector<uint16_t> nimb = std::vector<uint16_t>(0x8000, 0);
  uint32_t nimb_writes = 0;
  bool SbusRunning() const { return (sbus_control & 0x380) == 0x100; }
  bool SerdesRunning() const { return (serdes_control & 0x3) == 0x2; }
};
inline constexpr uint16_t kQeltSbusRevision = 0x1054, kQeltSbusBuild = 0x2047,
                          kQeltSerdesRevision = 0x0895, kQeltSerdesBuild = 0x208D;

// The Bcm PHY's memory and firmware state.
struct BcmPhyState {
  std::map<uint32_t, uint32_t> memory;  // word writes (command 0x9)
  std::vector<uint32_t> image;          // burst words from address 0
  uint32_t resets = 0;                  // PMA resets taken
  bool started = false;
};


class ExternalPhyControl {
 public:
  virtual ~ExternalPhyControl() = default;
  // The phy part's questions (under its lock; this part takes only its
  // own). plain(dev, reg) reads the phy part's own register of that PHY.
  using PlainRegister = std::function<uint16_t(uint8_t dev, uint16_t reg)>;
  virtual std::optional<uint16_t> Read(uint8_t phy_addr, uint8_t dev, uint16_t reg,
                                       const PlainRegister& plain) = 0;
  // True when the register is this part's (the value is taken here).
  virtual bool Write(uint8_t phy_addr, uint8_t dev, uint16_t reg, uint16_t value) = 0;
  // True when the firmware's PHY register command refuses the register.
  virtual bool Refuses(uint8_t dev, uint16_t reg) = 0;

  // Controls for tests and the frame path.
  virtual void SetTemperature(int8_t celsius) = 0;
  virtual void SetFecAbility(uint8_t lane, uint8_t side, uint16_t bits) = 0;
  virtual void AddTraffic(uint64_t tx_frames, uint64_t rx_frames) = 0;
  virtual bool IsQelt() const = 0;

  // Outside-PHY NVMs and firmware; edit runs under the part's lock.
  virtual void WithQelt(uint8_t phy_addr, const std::function<void(QeltFirmwareState&)>& edit) = 0;
  virtual void WithBcm(const std::function<void(BcmPhyState&)>& edit) = 0;
  // The SPI flash behind the Aquantia PHYs (null on other boards) and the
  // PHY address it sits behind.
  virtual SpiFlash* AquantiaFlash() = 0;
  virtual uint8_t AquantiaFlashPhyAddress() = 0;
  // Resets of the Aquantia PHY at phy_addr taken so far.
  virtual uint32_t AquantiaResets(uint8_t phy_addr) = 0;
  // The Cortina PHY (null on other boards).
  virtual CortinaPhy* Cortina() = 0;
  // The firmware's PHY register command with PHY select 3 (the Cortina PHY):
  // false when nothing answers or the register is refused.
  virtual bool CortinaRegister(bool write, uint16_t reg, uint16_t* value) = 0;
  // Bits the PHY select register 0x881C0 + 4 x port reads set.
  virtual uint32_t SelectBits(unsigned port) const = 0;
  // Qelt PHY resets through GPIO pin 16 or 17 so far.
  virtual uint32_t GpioResets(unsigned pin) = 0;
};

// Null when the model has no external-PHY part.
ExternalPhyControl* FindExternalPhy(FenraDevice& device);
ExternalPhyControl& ExternalPhyOf(FenraDevice& device);

}  // namespace sim::fenra
