// The NVM interface and the semaphores of the Ambri adapter model: a part of
// AmbriDevice.
//
// Registers (offsets in ambri.h):
//   EECD      request (bit 6) and grant (bit 7, withholdable); the
//             bit-banged pins drive a SPI or a Microwire EEPROM slave; the
//             presence, auto-read-done and part-type bits, with what the
//             server, chipset, Y-group, flash, diagnostics and PCI parts
//             show there
//   EEPROM_READ / EEWR
//             start bit 0, word address from bit 2, done bit 1, data in
//             bits 16-31 (EEWR: written data in bits 16-31; done while idle;
//             on AmbriAB the server part's I2C bus, ambri_server.h)
//   SW_SEMAPHORE  bit 0 set while another agent holds it (test-controlled);
//             bit 1 sticks when written unless firmware claims it
//   SW_FW_SYNC    bits 0-15 the host's, bits 16-31 the firmware's (held by
//             the test through SetFirmwareSyncBits)
//   FLASH_CONTROL (AmbriAD and later)  the shadow-RAM commit's state
//             (ambri_diag.h)
//
// Faults: grant withheld, EEPROM never ready, EEPROM_READ/EEWR never done,
// the auto-read never done, the semaphore claim refused.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/models/model_part.h"
#include "sim/models/serial_eeprom.h"
#include "sim/registers.h"

namespace sim {
class AmbriDevice;
}

namespace sim::ambri {

class NvmPart : public ModelPart {
 public:
  // spi: the bus of the part behind the pins.
  NvmPart(AmbriDevice& device, bool spi, uint32_t address_bits);
  std::string_view Name() const override { return "nvm"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void Reset(HookContext& ctx) override;
  // Also "semaphore.claim_refused".
  void AddFaults(FaultRegistry& faults) override;

  bool auto_read_never_done() const { return auto_read_never_done_; }
  // The other agents (conditions, not faults).
  void SetSemaphoreHeld(bool on) { semaphore_held_ = on; }
  void SetFirmwareSyncBits(uint16_t bits) { firmware_sync_ = bits; }

 private:
  void AttachEewr(RegisterFile& regs);

  AmbriDevice& device_;
  const bool spi_;
  std::unique_ptr<SerialEepromSlave> slave_;
  bool grant_withheld_ = false;
  bool eerd_never_done_ = false;
  bool auto_read_never_done_ = false;
  bool semaphore_held_ = false;
  bool claim_refused_ = false;
  uint16_t firmware_sync_ = 0;
};

}  // namespace sim::ambri
