// The Elvo adapter's non-volatile storage and the two window controllers
// in front of it. Both functions (ports) of one adapter see the same
// storage (sim::elvo::Nvm, one per adapter); each function's window has
// its own command and data registers.
//
//   0x20  EEPROM command: bits 15:0 the word address (the 1,024-word part
//         decodes bits 9:0), bit 16 read start / busy, bit 17 write start /
//         busy. A start bit stays set for Nvm::eeprom_delay_ns of virtual
//         time, then the access takes effect and the bit clears
//         (eeprom.stuck_busy: it never does)
//   0x24  EEPROM data: bits 15:0 the word read, or the word to write
//   0x28  flash command: written, bits 23:0 the byte address and 31:24 the
//         opcode; read, bit 0 busy (set for Nvm::flash_command_ns after each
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
// The EEPROM image (BuildEepromImage): word 0's low byte b places section 1
// at word 4 * (b & 0x7F) + 1, doubled when bit 7 of b is set; each section
// has its length word at + 1 (low byte: length in units of 4 words, high
// byte: further copies) and its signature at + 2; sections 2 to 4 follow
// their predecessor and its copies, section 5 starts after section 4 by the
// sum of the four section lengths. Section 2 holds the MAC address at + 5
// to + 7 (first byte in the high half), the PHY type bytes at + 12 / + 13
// and the PHY address bytes at + 56 / + 57 (ports 0 and 2 high byte, 1 and
// 3 low byte) and at + 63 the sum of its words 0 to 62.
//
// Image faults (they change what reads return, not the stored words):
// eeprom.damaged_word flips bit 15 of section 2 word 10; eeprom.bad_signature
// N gives section N (1 to 5) a wrong signature.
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

inline constexpr uint32_t kEepromCommand = 0x20;
inline constexpr uint32_t kEepromData = 0x24;
inline constexpr uint32_t kFlashCommand = 0x28;
inline constexpr uint32_t kFlashData = 0x2C;

inline constexpr uint32_t kEepromWords = 1024;
inline constexpr uint32_t kEepromReadBusy = 1u << 16;
inline constexpr uint32_t kEepromWriteBusy = 1u << 17;

inline constexpr uint32_t kFlashBytes = 0x100000;
inline constexpr uint32_t kFlashBlockBytes = 0x10000;
inline constexpr uint32_t kFlashBusy = 0x1;
inline constexpr uint32_t kFlashIdleState = 0x2;  // state field (bits 2:1) = 1

// Section signatures, by section number (index 0 unused).
inline constexpr std::array<uint16_t, 6> kSectionSignatures = {0,      0x5746, 0x5753,
                                                               0x414D, 0x4F52, 0x464E};

// Section 2 word offsets.
inline constexpr uint32_t kMacWord = 5;
inline constexpr uint32_t kPhyTypeWord = 12;
inline constexpr uint32_t kPhyAddressWord = 56;
inline constexpr uint32_t kChecksumWord = 63;
inline constexpr uint32_t kDamagedWord = 10;

struct EepromImageConfig {
  std::array<uint8_t, 6> mac = {0x02, 0x5C, 0x5C, 0x00, 0x18, 0x00};
  std::array<uint8_t, 4> phy_type = {4, 4, 4, 4};
  std::array<uint8_t, 4> phy_address = {0, 1, 2, 3};
  uint8_t word0 = 0x01;  // section 1 at word 5
  // Section lengths in units of 4 words and their further copies.
  std::array<uint8_t, 5> length = {2, 16, 4, 4, 2};
  std::array<uint8_t, 5> copies = {0, 0, 1, 0, 0};
};

// A consistent image of kEepromWords words (unused words 0xFFFF).
std::vector<uint16_t> BuildEepromImage(const EepromImageConfig& config = {});
// The start words of sections 1 to 5 of an image (index 0 unused), by the
// layout above; a start past the image is kept as computed.
std::array<uint32_t, 6> SectionStarts(const std::vector<uint16_t>& image);
// Section 2's checksum word made right for its words 0 to 62.
void FixChecksum(std::vector<uint16_t>& image);

// The storage of one adapter and the state of its controllers' faults.
struct Nvm {
  Nvm();
  std::mutex mu;
  std::vector<uint16_t> eeprom;
  SpiFlash flash;
  uint64_t eeprom_delay_ns = 20'000;
  uint64_t flash_command_ns = 0;
  bool eeprom_stuck_busy = false;
  bool flash_stuck_busy = false;
  uint32_t flash_not_idle = 0;  // write-status commands still needed before idle
  bool damaged_word = false;
  uint32_t bad_signature = 0;  // section number, 0 none

  // A word as a read sees it (the image faults applied), under mu.
  uint16_t ReadWordLocked(uint32_t word);
};

// The adapter-wide faults (eeprom.*, flash.*), declared once per device.
void AddNvmFaults(Nvm& nvm, FaultRegistry& faults);

// The EEPROM command and data registers of one function.
class EepromPart : public ModelPart {
 public:
  explicit EepromPart(Nvm& nvm, bool declare_faults = false)
      : nvm_(nvm), declare_faults_(declare_faults) {}
  std::string_view Name() const override { return "eeprom"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  // Declares the adapter's faults of both parts when asked to.
  void AddFaults(FaultRegistry& faults) override;

 private:
  Nvm& nvm_;
  bool declare_faults_;
};

// The flash command and data registers of one function.
class FlashPart : public ModelPart {
 public:
  explicit FlashPart(Nvm& nvm) : nvm_(nvm) {}
  std::string_view Name() const override { return "flash"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;

 private:
  void Perform(HookContext& ctx, uint32_t command);
  Nvm& nvm_;
  bool busy_ = false;
};

}  // namespace sim::elvo
