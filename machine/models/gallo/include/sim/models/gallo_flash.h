// BAR4 of the Gallo model: register 3, the saved flash-controller halves
// 0x442/0x443, the flash lock 0x800 (bit 0 set while held; writing 1 takes
// a free lock, 0 releases it; fault flash.lock_held: the firmware holds it),
// and the SPI controller driving an SPI NOR part (sim::SpiFlash):
//   0xC26  transmit data   0xC27  receive data   0xC28  header
//   0xC29  control: bits 0-9 clock, bit 10 access enabled (nothing moves
//          without it), bit 21 busy (read-only, never set: every transfer
//          completes at once); a write acts on its bits in this order:
//          0x800 selects the chip and sends the header (bit 15: its byte
//          0-7 alone; bit 16: its bits 31-16; else all four bytes from bit
//          31 down), 0x2000 moves one data chunk (bits 19-20 the length 1
//          to 3, else bit 17 one byte, bit 18 two, else four; sent from
//          0xC26 highest used byte first, or, after a read-type command,
//          received into 0xC27 the first byte highest), 0x4000 deselects.
// The part: JEDEC id flash_jedec (default EF 40 14, 1 MiB, 256-byte pages),
// or a DataFlash part (flash_dataflash: JEDEC 1F 27, status 0xD7, 512-byte
// pages, or 528-byte pages until the page-size command and a power cycle
// when flash_528_pages); flash_present false: no part answers.
// The flash holds a modular NVM image (BuildNvmImage; parameters
// nvm_bank_b_active, nvm_broken_checksum, nvm_empty_pointer) unless
// flash_blank.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "sim/models/gallo.h"
#include "sim/models/model_part.h"
#include "sim/models/spiflash.h"

namespace sim::gallo {

// Where the NVM image places its modules (layout at the top of
// gallo_nvm.cpp).
inline constexpr uint32_t kNvmModule23 = 0x1000, kNvmModule24 = 0x2000, kNvmBankA = 0x10000,
                          kNvmBankB = 0x20000, kNvmBankSize = 0x10000;
// The modular NVM image of a Gallo flash of `size` bytes (at least 192
// KiB; smaller flashes stay erased) for the endpoint `pep` whose MAC
// address is base_mac.
std::vector<uint8_t> BuildNvmImage(uint32_t size, const FlashConfig& config,
                                   const MacAddress& base_mac, int pep);

class FlashPart : public ModelPart {
 public:
  FlashPart(GalloDevice& device, const FlashConfig& config);
  std::string_view Name() const override { return "flash"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void AddFaults(FaultRegistry& faults) override;

  SpiFlash& chip() { return *chip_; }
  // Loads the NVM image into the chip (after the model knows its MAC).
  void LoadImage(const MacAddress& base_mac, int pep);

  std::atomic<bool> lock_held{false};

 private:
  void Control(HookContext& ctx, uint32_t value);
  [[maybe_unused]] GalloDevice& device_;
  FlashConfig config_;
  std::unique_ptr<SpiFlash> chip_;
  bool selected_ = false;  // under the register file's lock
  uint8_t command_ = 0;
};

}  // namespace sim::gallo
