// The registers of the Ambri PCI Express and server model groups that the
// common Ambri model does not hold: a part of AmbriDevice, active only for
// the device IDs of those groups (AmbriI to AmbriN, AmbriAB, AmbriAD to
// AmbriAF).
//
// Behaviour (AmbriI to AmbriM):
//   EECD      bit 10 large SPI part (16 address bits); bits 11-14 the part
//             size (words = 1 << (field + 6)); bits 15-16 the NVM kind
//             (3: flash behind the MAC, parameter nvm_flash, AmbriK..AmbriM;
//             with an EEPROM on AmbriK..AmbriM 1: 8-bit, 2: 16-bit
//             addressing, from the strap at every reset (parameter
//             nvm_addressing_strap, 8 or 16, default the part's), then as
//             written: EERD and EEWR address the part that way, and a form
//             that is not the part's reaches other bytes, as a serial part
//             decodes the bytes it is sent);
//             bit 19 flash update: a write of 1 commits and reads 1 for
//             kFlashUpdateNs (withholdable); bit 20 set at power-on with a
//             flash, cleared by a write of 0
//   EXTCNF_CTRL (0x0F00)  bit 5 software MDIO ownership: sticks when
//             written unless firmware holds the MDIO interface
//   0x1010    bit 18 manageability configuration done (withholdable)
//   FLOP (0x103C)  read-write; with the NVM in flash (AmbriK..AmbriM)
//             loaded from the NVM at reset (LoadFlopFromNvm; SetFlop sets
//             it as that load would)
//   0x0024, 0x0F10, 0x1100, 0x3828, 0x3840, 0x3928, 0x3940, 0x5008, 0x5B58,
//   0x5B64    read-write
//   0x4100-0x4124  statistics, clear on read
//
// Behaviour (AmbriN): EECD, 0x1010 (bit 18 port 0, bit 19 port 1), the
// statistics and the read-write registers as above, and
//   tresk (0x0034)  32 registers of 16 bits behind one MAC register: a write
//             with bit 21 presents register (bits 16-20) in bits 0-15, a
//             write without it stores bits 0-15 there (tresk())
//   0x0404, 0x0410, 0x5F04  read-write
//
// Behaviour (AmbriAD to AmbriAF):
//   EECD      bit 19 flash detected (parameter nvm_flash, default on for
//             AmbriAD; AmbriAE has none); bit 23 starts the flash update,
//             bit 26 (done) reads 0 for kFlashUpdateNs after it (withholdable)
//   SHADOW_RAM_WRITE (0x12018)  start bit 0, word address from bit 2, data
//             in bits 16-31; the word is written and done (bit 1) set
//             kShadowWriteNs later (withholdable)
//   INVM_DATA (0x12120, 64 dwords)  read-only, loaded by the test (SetInvm)
//   0x1010    bit 18 manageability configuration done (withholdable)
//   MDICNFG (0x0E04), WAKE_CTRL (0x5800), INVM_AUTOLOAD (0x12024)  read-write
//
// Behaviour (AmbriAF, besides the above):
//   EECD      bit 25 the second shadow RAM bank (SetSecondBank)
//   FLASH_LOCK_STATE (0x12114), PHY_POWER_MGMT (0x0E14), EEE_LPI_CTRL
//   (0x0E30), EEE_SETUP (0x0E34), EEE_ADVERTISE (0x0E38)  read-write
//   (the flash's FLSW registers are the flash part's: ambri_flash.h)
//
// Behaviour (AmbriAB):
//   I2C_PARAMS (0x102C, in place of EEWR)  a bit-banged I2C bus: with bit 8
//             set the MAC drives the clock from bit 9 and the data from bit
//             10 unless bit 11 releases it; bit 12 reads the data line, bit
//             14 the clock line. On the bus a thermal sensor at address
//             0xF8 (256 byte registers, a register pointer set by a write)
//             acknowledges its address and every byte written to it, and
//             holds the clock low for i2c_stretch_ns after each of its
//             acknowledge clocks (SetI2cStretchNs); SetThermalSensorAbsent
//             makes it acknowledge nothing
//   0x8100, 0x8104, 0x810C  the MAC's own sensor: temperature and two
//             thresholds, read-write (low bytes)
//
// Behaviour (link, reset and power of AmbriY to AmbriAF):
//   CTRL      bit 29 the device reset: as the MAC reset of bit 26 (both
//             self-clearing after kResetNs, the NVM auto-read follows), and
//             it sets STATUS bit 20; device_resets() and mac_resets() count
//             them. CTRL_EXT bits 22-23 (the link mode) and MDICNFG survive
//             both resets, as the hardware loads them again from the
//             configuration software last chose
//   STATUS    bit 20 set by a device reset (of any port: SetDeviceResetDone),
//             cleared by a software write of 1; on AmbriAC bit 12 reads 1 while
//             the PCS link runs at 2500 Mb/s (bit 13 stays 0)
//   0x4200    bit 3 powers the PCS (set at power-on)
//   PCS_LCTL  bit 16 autonegotiation enable, bit 17 restart (reads 0; a
//             write of 1, or bit 16 turning on, restarts it); forced link:
//             bit 2 speed 1000, bit 1 speed 100 (else 10), bit 3 full duplex
//   PCS_LINK_STATUS (0x420C)  in the SerDes, 1000BASE-KX and SGMII link
//             modes (CTRL_EXT bits 22-23 not 0): bit 0 link, bit 1 speed
//             100, bit 2 speed 1000, bit 3 full duplex, bit 16
//             autonegotiation complete. The link is up while the partner
//             (SetSerdesPartner) is connected, the PCS is powered and
//             CTRL_EXT bit 7 (the module's transmit disable) is clear: with
//             autonegotiation kPcsAnNs after it (re)started, if the partner
//             autonegotiates, at the partner's speed and duplex in SGMII
//             mode and at 1000 full otherwise; without it at the forced
//             speed and duplex of PCS_LCTL. In the internal-PHY link mode
//             the PCS is unused and the register reads as stored
//   PCS_LP_ABILITY (0x421C)  the partner's pause (bit 7) and asymmetric
//             pause (bit 8) once autonegotiation completed (PCS in use)
//   8-bit control registers 0x0024, 0x5B44, 0x5B48, 0x5B4C  a write of
//             data (bits 0-7) to an address (bits 8-15) reads ready (bit
//             31) at once; the writes are recorded (TakeControlWrites)
//   0x1010    configuration done of ports 0-3 in bits 18-21 (AmbriY to
//             AmbriAC; withholdable)
//   MDICNFG (0x0E04), PHY_POWER_MGMT (0x0E14), 0x0404, 0x5004, 0x5008,
//   UTA (0xA000, 128 words)  read-write
//   0x4100-0x4124, 0x4228  statistics, clear on read
#pragma once

#include <cstdint>
#include <vector>

#include "sim/models/eeprom.h"
#include "sim/models/i2c_bus.h"
#include "sim/params.h"
#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim::ambri {

inline constexpr uint32_t kExtcnfCtrl = 0x0F00;
inline constexpr uint32_t kTreskCtrl = 0x0034;
inline constexpr uint32_t kMngCfgStatus = 0x1010;
inline constexpr uint32_t kFlop = 0x103C;
inline constexpr uint32_t kShadowRamWrite = 0x12018;
inline constexpr uint32_t kInvmData = 0x12120;
inline constexpr uint32_t kInvmDwords = 64;
inline constexpr uint64_t kFlashUpdateNs = 5'000'000;
inline constexpr uint64_t kShadowWriteNs = 10'000;
inline constexpr uint32_t kI2cParams = 0x102C;
inline constexpr uint8_t kThermalSensorAddress = 0xF8;
inline constexpr uint64_t kI2cStretchNs = 6'000;
inline constexpr uint32_t kPcsCfg = 0x4200;
inline constexpr uint32_t kMdicnfg = 0x0E04;
inline constexpr uint64_t kPcsAnNs = 10'000'000;

// The far end of the SerDes or SGMII link.
struct SerdesPartner {
  bool connected = true;
  bool autoneg = true;
  uint32_t speed = 1000;  // 10, 100, 1000, or 2500 (AmbriAC)
  bool full_duplex = true;
  bool pause = true;
  bool asym_pause = false;
};

// One write of an 8-bit control register.
struct ControlWrite {
  uint32_t reg;
  uint8_t address;
  uint8_t data;
  bool operator==(const ControlWrite&) const = default;
};

class ServerPart : public ModelPart {
 public:
  std::string_view Name() const override { return "server"; }
  void AddFaults(FaultRegistry& faults) override;
  ServerPart(uint16_t device_id, Params& params, Eeprom& nvm, uint32_t nvm_address_bits);

  // The device belongs to a group served here.
  bool active() const { return group_ != Group::kNone; }
  // EECD's bit 13 is part of the size field on these models.
  bool owns_eecd_size() const {
    return group_ == Group::kAmbriI || group_ == Group::kAmbriN || group_ == Group::kAmbriAD;
  }

  // Building the register file.
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;

  // EECD: the bits this part adds to a read, and a write's effect.
  uint32_t EecdBits(HookContext& ctx);
  void EecdWritten(HookContext& ctx, uint32_t written);
  // The CTRL bits that reset the device besides bit 26.
  uint32_t device_reset_bits() const { return link_part_ ? kCtrlDeviceReset : 0; }
  // Around a reset (CTRL written with the reset bits): what survives it is
  // taken before the registers go back to their reset values, and put back
  // after.
  void BeforeReset(HookContext& ctx, uint32_t ctrl_written);
  void Reset(HookContext& ctx) override;
  // The STATUS bits this part adds to a read.
  uint32_t StatusBits(HookContext& ctx);
  // AmbriAB: 0x102C is the bit-banged I2C bus, in place of EEWR.
  bool i2c_in_place_of_eewr() const { return group_ == Group::kAmbriAB; }
  // The NVM word the hardware's EERD read returns, and its EEWR write.
  uint16_t HardwareReadWord(uint32_t word);
  void HardwareWriteWord(uint32_t word, uint16_t data);

  // Test controls (between accesses).
  // The addressing the strap gives from the next reset on (8 or 16 bits).
  void SetAddressingStrap(uint32_t bits) {
    if (addressing_field_) addressing_strap_ = bits == 16 ? 2u << 15 : 1u << 15;
  }
  void SetMdioHeldByFirmware(bool on) { mdio_held_ = on; }
  void SetFlop(uint32_t value) { flop_ = value; }
  uint32_t flop() const { return flop_; }
  // AmbriK to AmbriM with the NVM in flash: FLOP as the hardware loads it
  // from the NVM (at every reset, and once the image is in place) when word
  // 0x12 is valid (bits 15:14 = 01) and asks for it (bit 7): bits 8-15 from
  // word 0x11's high byte, bit 16 from word 0x12 bits 3:2 = 01 (4 KiB
  // sectors), bits 0-7 from word 0x4A's high byte and bit 18 from its bit
  // 5 (not SST).
  void LoadFlopFromNvm();
  // The NVM is in the flash (parameter nvm_flash).
  bool nvm_in_flash() const { return flash_; }
  void SetInvm(RegisterFile& regs, const std::vector<uint32_t>& dwords);
  void SetI2cStretchNs(uint64_t ns) { i2c_.SetStretchNs(ns); }
  uint8_t& thermal_register(uint8_t reg) { return thermal_sensor_->bytes[reg]; }
  uint32_t thermal_byte_writes() const { return thermal_sensor_->byte_writes; }
  void SetSecondBank(bool on) { second_bank_ = on; }
  uint16_t& tresk(uint32_t index) { return tresk_[index & 0x1F]; }
  uint32_t flash_commits() const { return flash_commits_; }
  void SetSerdesPartner(const SerdesPartner& partner) { partner_ = partner; }
  void SetDeviceResetDone(bool on) { status_bit20_ = on; }
  std::vector<ControlWrite> TakeControlWrites();
  uint32_t device_resets() const { return device_resets_; }
  uint32_t mac_resets() const { return mac_resets_; }

 private:
  // Faults (named in AddFaults).
  void SetFlashUpdateNeverDone(bool on) { flash_update_stuck_ = on; }
  void SetConfigNeverDone(bool on) { config_never_done_ = on; }
  void SetShadowWriteNeverDone(bool on) { shadow_never_done_ = on; }
  void SetThermalSensorAbsent(bool on) { thermal_sensor_->present = !on; }

  enum class Group { kNone, kAmbriI, kAmbriN, kAmbriY, kAmbriAB, kAmbriAD };
  static constexpr uint32_t kCtrlDeviceReset = 1u << 29;
  uint16_t tresk_[32] = {};

  void I2cWritten(HookContext& ctx, uint32_t old_value, uint32_t value);
  uint32_t I2cRead(HookContext& ctx, uint32_t value);
  // The bit-banged bus and its thermal sensor.
  I2cBus i2c_;
  I2cBus::Device* thermal_sensor_ = nullptr;

  bool second_bank_ = false;  // AmbriAF
  Group group_ = Group::kNone;
  uint32_t mac_type_ = 0;
  bool flash_ = false;
  uint32_t eecd_fixed_ = 0;  // size, part kind
  // AmbriK..AmbriM with an EEPROM: the addressing (EECD bits 15-16).
  bool addressing_field_ = false;
  uint32_t part_address_bits_ = 8;
  uint32_t addressing_strap_ = 0, addressing_ = 0;
  bool sec1val_ = false;
  uint64_t flash_busy_until_ns_ = 0;
  bool flash_update_stuck_ = false;
  bool mdio_held_ = false;
  bool config_never_done_ = false;
  uint32_t flop_ = 0;
  uint32_t flash_commits_ = 0;
  bool shadow_never_done_ = false;

  // Link, reset and power (AmbriY to AmbriAF).
  struct PcsState {
    bool up = false;
    bool an_complete = false;
    uint32_t speed = 0;
    bool full_duplex = false;
  };
  void AddLinkHooks(RegisterFile& regs);
  PcsState Pcs(HookContext& ctx);
  bool link_part_ = false;
  SerdesPartner partner_;
  uint64_t an_started_ns_ = 0;
  bool status_bit20_ = false;
  uint32_t kept_link_mode_ = 0;
  uint32_t kept_mdicnfg_ = 0;
  uint32_t device_resets_ = 0;
  uint32_t mac_resets_ = 0;
  std::vector<ControlWrite> control_writes_;
  Eeprom& nvm_;
};

}  // namespace sim::ambri
