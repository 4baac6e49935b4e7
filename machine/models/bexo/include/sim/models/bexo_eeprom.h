// The Bexo adapter's serial EEPROM and flash control, as two parts of the
// controller's 32-byte register window.
//
//   12  flash control (8 bits): bit 0 write enable, bit 1 write disable; the
//       parallel flash behind the second memory BAR takes writes only while
//       bit 0 is set and bit 1 clear (FlashPart::WriteEnabled)
//   14  EEPROM control (8 bits): bit 0 SK, bit 1 CS, bit 2 DI written by the
//       host; bit 3 DO, read only, driven by the EEPROM
//
// The EEPROM is a Microwire part of 64 (6 address bits) or 256 (8 address
// bits) 16-bit words on the shared slave (sim::SerialEepromSlave): start
// bit, opcode 10 read, 01 write, 00 with the top address bits 11 erase/write
// enable and 00 disable. While a command and its address are shifted in, DO
// floats high; after the last address bit of a read the part drives a dummy
// 0, then the 16 data bits, most significant first, one per rising clock.
// After a write the part is busy for kEepromWriteNs; once selected again it
// reads DO 0 while busy and 1 when ready.
//
// Image (FactoryEepromImage): words 0-2 the MAC address (word 0 low byte the
// first address byte), 3 the feature word (bit 7 automatic MDI/MDI-X, bit 11
// flash on the motherboard), 8 and 9 the NVM version words, 10 the modem
// word; on a 256-word part with the section checksum, the high byte of word
// 247 is the CRC-8 (polynomial 0x07, initial 0) of bytes 128 to 494; the last
// word makes the sum of all words 0xBABA.
//
// Named faults: eeprom.damaged_word flips bit 0 of word kDamagedWord in the
// part (switching the fault off flips it back); eeprom.never_ready keeps the
// part busy for good after select (DO reads 0, writes are refused).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "sim/faults.h"
#include "sim/machine.h"
#include "sim/models/eeprom.h"
#include "sim/models/flashparts.h"
#include "sim/models/model_part.h"
#include "sim/models/serial_eeprom.h"
#include "sim/network.h"
#include "sim/registers.h"

namespace sim::bexo {

inline constexpr uint32_t kFlashControl = 12;
inline constexpr uint32_t kEepromControl = 14;

inline constexpr uint8_t kEepromSk = 0x01;
inline constexpr uint8_t kEepromCs = 0x02;
inline constexpr uint8_t kEepromDi = 0x04;
inline constexpr uint8_t kEepromDo = 0x08;

inline constexpr uint8_t kFlashWriteEnable = 0x01;
inline constexpr uint8_t kFlashWriteDisable = 0x02;

inline constexpr uint16_t kEepromChecksumTarget = 0xBABA;
inline constexpr uint32_t kFeatureWord = 3;
inline constexpr uint16_t kFeatureAutoMdix = 0x0080;
inline constexpr uint16_t kFeatureFlashOnBoard = 0x0800;
inline constexpr uint32_t kVersionWord = 8;
inline constexpr uint32_t kVersionWord2 = 9;
inline constexpr uint32_t kModemWord = 10;
inline constexpr uint32_t kSectionChecksumWord = 247;
inline constexpr uint32_t kSectionStartByte = 128;
inline constexpr uint32_t kSectionBytes = 367;
inline constexpr uint32_t kDamagedWord = 5;

// A write cycle of the part, in virtual time.
inline constexpr uint64_t kEepromWriteNs = 2'000'000;

struct EepromImage {
  uint32_t words = 64;  // 64 or 256
  MacAddress mac{};
  uint16_t features = kFeatureAutoMdix;
  uint16_t version = 0xFFFF;
  uint16_t version2 = 0xFFFF;
  uint16_t modem = 0;
  bool section_checksum = false;  // only on a 256-word part
};

// The image a board of this configuration leaves the factory with.
std::vector<uint16_t> FactoryEepromImage(const EepromImage& image);
// The section checksum byte of a 256-word image (bytes 128 to 494).
uint8_t SectionChecksumByte(const std::vector<uint16_t>& words);
// The word that makes the image's sum 0xBABA.
uint16_t ChecksumWord(const std::vector<uint16_t>& words);

class EepromPart : public ModelPart {
 public:
  // part: the EEPROM's storage (64 or 256 words), kept by the device.
  explicit EepromPart(Eeprom& part);
  std::string_view Name() const override { return "eeprom"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void Reset(HookContext& ctx) override;
  void AddFaults(FaultRegistry& faults) override;

  SerialEepromSlave& slave() { return *slave_; }

 private:
  Eeprom& part_;
  std::unique_ptr<SerialEepromSlave> slave_;
  bool damaged_ = false;
};

// Flash write enable and disable. The parallel flash part itself is the
// device's (machine/models/flashparts), behind the second memory BAR.
class FlashControlPart : public ModelPart {
 public:
  std::string_view Name() const override { return "flash"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  // Whether the flash takes writes with the control register at this value.
  static bool WriteEnabled(uint64_t control) {
    return (control & (kFlashWriteEnable | kFlashWriteDisable)) == kFlashWriteEnable;
  }
};

// The parallel flash behind the second memory BAR: reads reach the part
// (its id command at 0x5555 and 0x2AAA included); writes reach it only while
// the flash control register enables them, and are counted as refused
// otherwise. Offsets past the part read all ones.
class FlashWindow : public MmioTarget {
 public:
  // control: the register file holding the flash control register.
  FlashWindow(const ParallelFlashConfig& config, RegisterFile& control);
  uint64_t Read(uint64_t offset, unsigned size) override;
  void Write(uint64_t offset, unsigned size, uint64_t value) override;

  // The part's bytes (take no access meanwhile) and the refused writes.
  std::vector<uint8_t>& memory() { return flash_.memory(); }
  uint32_t refused_writes();
  uint32_t size() const { return size_; }

 private:
  std::mutex mu_;
  ParallelFlash flash_;
  RegisterFile& control_;
  const uint32_t size_;
  uint32_t refused_ = 0;
};

// Parallel flash parts a board may carry, by size in bytes (64 or 128 KiB):
// an id the adapter library's parallel part list knows.
ParallelFlashConfig FlashPartOfSize(uint32_t bytes);

}  // namespace sim::bexo
