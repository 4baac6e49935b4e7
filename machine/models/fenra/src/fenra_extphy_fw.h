// The outside PHYs' NVMs and firmware processors (sim/models/fenra_extphy.h):
// the Qelt PHY's EEPROM engine, SBus and SPICO processors, NIMB RAM, reset
// register and reset pins; the Aquantia PHYs' NVR interfaces and flash; the
// Bcm PHY's memory window and loader; the Cortina PHY behind the combined
// I2C. The external-PHY part owns one and asks it first.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "fenra_parts.h"
#include "sim/models/fenra_extphy.h"

namespace sim {
class NvrPhy;
}

namespace sim::fenra {

class OutsidePhyFirmware {
 public:
  explicit OutsidePhyFirmware(FenraDevice& device);
  ~OutsidePhyFirmware();

  void AddRows(std::vector<RegisterSpec>& rows) const;
  void AddFaults(FaultRegistry& faults);
  void AttachFunction(RegisterFile& regs, unsigned fn);

  // The PHY register accesses of the part (the part's lock is not held).
  std::optional<uint16_t> Read(uint8_t phy_addr, uint8_t dev, uint16_t reg);
  bool Write(uint8_t phy_addr, uint8_t dev, uint16_t reg, uint16_t value);

  void WithQelt(uint8_t phy_addr, const std::function<void(QeltFirmwareState&)>& edit);
  void WithBcm(const std::function<void(BcmPhyState&)>& edit);
  SpiFlash* AquantiaFlash();
  uint8_t AquantiaFlashPhyAddress() const { return aq_flash_addr_; }
  uint32_t AquantiaResets(uint8_t phy_addr);
  CortinaPhy* Cortina() { return cortina_.get(); }
  bool CortinaRegister(bool write, uint16_t reg, uint16_t* value);
  uint32_t SelectBits(unsigned port) const;
  uint32_t BoardSelect(unsigned port) const;
  void AttachSelect(RegisterFile& regs);
  uint32_t GpioResets(unsigned pin);

 private:
  struct QeltChip {
    QeltFirmwareState state;
    uint16_t address = 0, data = 0, command = 0;
    uint32_t busy_reads = 0;
    uint8_t engine_state = 0, engine_byte = 0;
    uint16_t sbus_command = 0, sbus_address = 0, sbus_wlow = 0, sbus_whigh = 0;
    uint16_t sbus_rlow = 0, sbus_rhigh = 0;
    uint32_t sbus_int = 0, serdes_int = 0;
    bool sbus_int_run = false;  // register 7 ran the interrupt of register 2
    std::map<uint16_t, uint32_t> sbus_plain;  // SBus address << 8 | register
    uint16_t nimb_address = 0, nimb_wdata = 0, nimb_rdata = 0, nimb_control = 0;
  };
  struct BcmChip {
    BcmPhyState state;
    uint16_t addr_low = 0, addr_high = 0, data_low = 0, data_high = 0;
    bool burst = false;
    uint32_t burst_address = 0;
    uint32_t pma_busy = 0, pcs_busy = 0;
    bool pma_stuck = false;
    uint16_t start_key = 0;  // 30.0x8004
  };
  struct AquantiaChip {
    std::unique_ptr<SpiFlash> flash;
    std::unique_ptr<NvrPhy> nvr;
    bool has_flash = false;
    uint32_t resets = 0;
    uint64_t stuck_until_ns = 0;
  };

  // Caller holds mu_.
  std::optional<uint16_t> QeltRead(QeltChip& c, uint16_t reg);
  bool QeltWrite(QeltChip& c, uint16_t reg, uint16_t value);
  void SbusTransaction(QeltChip& c);
  void SbusWrite(QeltChip& c, uint8_t addr, uint8_t reg, uint32_t data);
  uint32_t SbusRead(QeltChip& c, uint8_t addr, uint8_t reg);
  std::optional<uint16_t> BcmRead(uint8_t dev, uint16_t reg);
  bool BcmWrite(uint8_t dev, uint16_t reg, uint16_t value);
  AquantiaChip& Aquantia(uint8_t phy_addr);

  FenraDevice& device_;
  const bool qelt_, bcm_, aquantia_, cortina_board_;
  uint8_t aq_flash_addr_ = 0;
  unsigned cortina_port_ = 0;
  mutable std::mutex mu_;
  std::map<uint8_t, QeltChip> qelt_chips_;
  BcmChip bcm_chip_;
  std::map<uint8_t, AquantiaChip> aq_chips_;
  std::unique_ptr<SpiFlash> aq_absent_flash_;
  std::unique_ptr<NvrPhy> aq_absent_nvr_;
  std::unique_ptr<CortinaPhy> cortina_;
  std::array<int, 4> select_written_{-1, -1, -1, -1};  // bits 0-4 software wrote
  std::array<bool, 2> pin_level_{true, true};  // GPIO pins 16 and 17
  std::array<uint32_t, 2> pin_resets_{};
  // Faults.
  bool eeprom_busy_ = false, eeprom_fail_ = false, sbus_busy_ = false;
  uint32_t no_eeprom_ = 0;
  uint32_t spico_halted_ = 0, bad_crc_ = 0;
  bool bcm_halted_ = false, aq_no_flash_ = false, cortina_refused_ = false;
  uint32_t aq_reset_fail_ = 0, aq_nvr_busy_ = 0;
  bool bcm_pcs_stuck_ = false;
};

}  // namespace sim::fenra
