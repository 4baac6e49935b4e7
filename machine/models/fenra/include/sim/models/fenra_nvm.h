// The NVM of a Fenra board, shared by its functions: the shadow RAM (the
// word-addressed first part of the flash), the NVM modules the firmware
// addresses by module pointer, and the configuration fields.
//
// The configured image (BuildNvmImage) of a shadow RAM of 512 << size code
// words (size code 1 or more; smaller ones keep the header words only):
//   0x00       control word 0x0040 (bits 7:6 01: configured)
//   0x15/0x16  PBA flag 0xFAFA and the PBA block pointer (kNvmPbaBlock): a
//              size word (6) and the part number as big-endian byte pairs
//   0x17       pointer to the OEM block (kNvmOemBlock): its second word is
//              the block length in bytes; words +0x83/+0x84 the OEM version
//   0x18       NVM version; 0x2D/0x2E the EETRACK id (low half first)
//   0x2F       VPD pointer, 0x3E PCIe-alternate pointer: 512-word areas
//              the checksum skips
//   0x30/0x31  pointers to two configuration blocks, each a length word
//              (its words after it); 0x33 a one-word setting; 0x37 the
//              pointer to a third block of the same form
//   0x3F       the checksum: 0xBABA minus the 16-bit sum of every other word
//              outside the two skipped areas
// The rest of the space carries a fixed pattern.
//
// A factory image (param `factory_nvm`, WriteFactoryTables) adds what the
// tools read of a board's addresses:
//   0x29 / 0x2B  map version kNvmFactoryMap, layout version 0x2001
//   0x07         the auto-generated pointers block at 0x7000: each table's
//                location the sum of two of its words (+0x0B/+0x0C the port
//                table's words 0-1 at 0x7090, +0x0D/+0x0E its word 2 at
//                0x70B0, +0x15/+0x16 the PF port table at 0x70D8)
//   0x708F       the port-table entry count << 5; port n's address in
//                0x7090 + 2n (bytes 0-3) and 0x70B0 + 2n (bytes 4-5)
//   0x70D8 + 2n  PF n's port (two words, low first)
//   0x48         the PF table at 0x7200: word 0x7218 the offset (0x28) to
//                the LAN table, PF n's address in 0x7241 + 4n
// Addresses are little-endian byte pairs. The checksum is fixed after.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace sim::fenra {

inline constexpr uint16_t kNvmChecksumWord = 0x3F;
inline constexpr uint16_t kNvmVpdPointerWord = 0x2F;
inline constexpr uint16_t kNvmPcieAltPointerWord = 0x3E;
inline constexpr uint16_t kNvmPbaFlagWord = 0x15;
inline constexpr uint16_t kNvmPbaPointerWord = 0x16;
inline constexpr uint16_t kNvmSkippedAreaWords = 512;
inline constexpr uint16_t kNvmChecksumBase = 0xBABA;

inline constexpr uint16_t kNvmPbaBlock = 0x0100;
inline constexpr uint16_t kNvmOemBlock = 0x0200;
inline constexpr uint16_t kNvmVpdArea = 0x0400;
inline constexpr uint16_t kNvmConfigBlock[3] = {0x0700, 0x0720, 0x0740};  // 0x30, 0x31, 0x37
inline constexpr uint16_t kNvmPcieAltArea = 0x0800;
inline constexpr uint16_t kNvmVersion = 0x0610;
inline constexpr uint32_t kNvmEetrack = 0x80001234;
inline constexpr uint32_t kNvmOemVersion = 0x01020304;
inline constexpr const char* kNvmPartNumber = "K12345-001";

// The NVM module that carries the board's port configuration, and the byte
// offset of its word whose bit 15 marks a four-port board.
inline constexpr uint8_t kNvmPortConfigModule = 0x48;
inline constexpr uint32_t kNvmPortConfigOffset = 0x56;
// Byte offsets of a module stay below 16 MiB.
inline constexpr uint32_t kNvmModuleLimit = 0x1000000;

struct NvmImageOptions {
  unsigned size_code = 6;  // shadow RAM of 512 << size_code words
  bool four_port = false;  // bit 15 of the port-configuration word
};

// Shadow RAM size in words for a size code (bits 5-7 of the NVM control).
constexpr uint32_t ShadowRamWords(unsigned size_code) { return 512u << (size_code & 7); }

// The checksum the firmware and the tools agree on over the words given.
uint16_t NvmChecksum(std::span<const uint16_t> words);

std::vector<uint16_t> BuildNvmImage(const NvmImageOptions& options);

inline constexpr uint16_t kNvmFactoryMap = 0x2011;
class Nvm;
// Writes the factory tables for PF `pf` (its port the PF number) with its
// factory address, and fixes the checksum.
void WriteFactoryTables(Nvm& nvm, unsigned pf, const uint8_t (&mac)[6]);

// Thread-safe: the functions of a board reach it from their own register
// files and firmware commands.
class Nvm {
 public:
  explicit Nvm(const NvmImageOptions& options = {});
  // A fresh configured image of these options (faults off, modules and
  // configuration fields back to their defaults).
  void Configure(const NvmImageOptions& options);

  // Shadow RAM as the firmware and the control register present it (the
  // faults below applied); 0xFFFF past its end.
  unsigned size_code() const { return size_code_; }
  uint32_t words() const { return static_cast<uint32_t>(shadow_.size()); }
  uint16_t Word(uint32_t offset) const;
  void SetWord(uint32_t offset, uint16_t value);
  // The stored words, faults not applied.
  std::vector<uint16_t> Image() const;
  void SetImage(std::vector<uint16_t> words);
  // Stores the checksum that matches the current words.
  void FixChecksum();

  // Faults: the checksum word reads wrong; word 0 reads with bits 7:6 = 10
  // (the checksum word adjusted so that only the signature is wrong).
  void SetBadChecksum(bool on);
  void SetBadSignature(bool on);
  // Blank mode: the NVM control reports no valid (normal-mode) NVM.
  void SetBlank(bool on);
  bool blank() const;

  // Byte access to a module (module 0: the shadow RAM, little-endian words).
  // Reads past what a module holds give 0xFF bytes; false when the range
  // leaves the shadow RAM of module 0.
  bool Read(uint8_t module, uint32_t offset, std::span<uint8_t> out) const;
  bool Write(uint8_t module, uint32_t offset, std::span<const uint8_t> data);
  bool Erase(uint8_t module, uint32_t offset, uint32_t length);

  // Configuration fields (id, value) of the current set, or of the
  // default set with `defaults`: false for a field never written.
  bool ConfigField(uint32_t id, uint16_t* value, bool defaults = false) const;
  void SetConfigField(uint32_t id, uint16_t value, bool defaults = false);
  // Every field of a set, by id.
  std::vector<std::pair<uint32_t, uint16_t>> ConfigFields(bool defaults) const;

 private:
  uint16_t WordLocked(uint32_t offset) const;

  mutable std::mutex mu_;
  bool bad_checksum_ = false;
  bool bad_signature_ = false;
  bool blank_ = false;
  unsigned size_code_ = 6;
  std::vector<uint16_t> shadow_;
  std::map<uint8_t, std::vector<uint8_t>> modules_;
  std::map<uint32_t, uint16_t> config_[2];  // current, default
};

}  // namespace sim::fenra
