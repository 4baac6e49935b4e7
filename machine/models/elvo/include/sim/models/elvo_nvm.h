// The two window controllers in front of the Elvo adapter's non-volatile
// storage (ElvoDevice::eeprom() and flash(), shared by both functions):
// each function's window has its own command and data registers.
//
//   0x20  EEPROM command: bits 15:0 the word address (the 1,024-word part
//         decodes bits 9:0), bit 16 read start / busy, bit 17 write start /
//         busy. A start bit stays set for EepromPart::delay_ns of virtual
//         time, then the access takes effect and the bit clears
//         (eeprom.stuck_busy: it never does)
//   0x24  EEPROM data: bits 15:0 the word read, or the word to write
//   0x28  flash command: written, bits 23:0 the byte address and 31:24 the
//         opcode; read, bit 0 busy (set for FlashPart::command_ns after each
//         command; flash.stuck_busy: for good) and bits 2:1 the controller
//         state, 1 when idle (flash.not_idle N: not idle until N
//         write-status commands have been taken)
//   0x2C  flash data: the word a fast read delivers, the word a page
//         program writes, the status byte a read-status delivers and the
//         byte a write-status writes
//
// Flash opcodes, performed on a 1 MiB serial NOR part (sim::SpiFlash, which
// needs its write-enable latch for programs, erases and status writes):
// 0x01 write status, 0x02 page program of one word, 0x05 read status
// (bit 0 write in progress), 0x06 write enable, 0x0B fast read of one word,
// 0xC7 chip erase, 0xD8 64 KiB block erase; others are ignored. A read
// answers with the word at the address rounded down to a multiple of 4,
// the byte at that address in bits 7:0; a busy part reads all ones.
//
// The section chain of an image (WalkSections): word 0's low byte b places
// section 1 at word 4 * (b & 0x7F) + 1, doubled when bit 7 of b is set; each
// section has its length word at + 1 (low byte: length in units of 4 words,
// high byte: further copies) and its signature at + 2; sections 2 to 4
// follow their predecessor and its copies, section 5 starts after section 4
// by the sum of the four section lengths.
//
// Image faults (they change what reads return, not the stored words; the
// sections are found in the stored image): eeprom.damaged_word flips bit 15
// of section 2 word 10; eeprom.bad_signature N gives section N (1 to 5) a
// wrong signature.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "sim/faults.h"
#include "sim/models/model_part.h"
#include "sim/models/spiflash.h"
#include "sim/registers.h"

namespace sim::elvo {

inline constexpr uint32_t kEepromReadBusy = 1u << 16;
inline constexpr uint32_t kEepromWriteBusy = 1u << 17;
inline constexpr uint32_t kFlashBusy = 0x1;
inline constexpr uint32_t kFlashIdleState = 0x2;  // state field (bits 2:1) = 1
inline constexpr uint32_t kDamagedWord = 10;      // of section 2

// The start words of sections 1 to 5 of an image (index 0 unused).
std::array<uint32_t, 6> WalkSections(const std::vector<uint16_t>& image);

// The EEPROM command and data registers of both functions over the words.
class EepromPart : public ModelPart {
 public:
  explicit EepromPart(std::vector<uint16_t>& words) : words_(words) {}
  std::string_view Name() const override { return "eeprom"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void AddFaults(FaultRegistry& faults) override;
  // Virtual time from a start bit to the access.
  void SetDelayNs(uint64_t ns);

 private:
  uint16_t ReadWord(uint32_t word);
  std::vector<uint16_t>& words_;
  std::mutex mu_;
  uint64_t delay_ns_ = 20'000;
  bool stuck_busy_ = false;
  bool damaged_word_ = false;
  uint32_t bad_signature_ = 0;
};

// The flash command and data registers of both functions over the part.
class FlashPart : public ModelPart {
 public:
  explicit FlashPart(SpiFlash& flash) : flash_(flash) {}
  std::string_view Name() const override { return "flash"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void AddFaults(FaultRegistry& faults) override;
  // Virtual time the busy bit stays set after each command (0: none).
  void SetCommandNs(uint64_t ns);

 private:
  void Perform(HookContext& ctx, uint32_t function, uint32_t command);
  SpiFlash& flash_;
  std::mutex mu_;
  uint64_t command_ns_ = 0;
  std::array<bool, 2> busy_{};
  bool stuck_busy_ = false;
  uint32_t not_idle_ = 0;  // write-status commands still needed before idle
};

}  // namespace sim::elvo
