// Fenra NVM images built for the tests rather than stored: a whole flash
// image (bytes) with the two shadow RAM banks and the modules their pointer
// words lead to.
//
// Layout of a built image:
//   bank 1 at 0x0, bank 2 at 0x10000 (64 KB each); the valid bank's control
//   word (word 0) has bits 7:6 = 01, the other bank is left erased (0xFF);
//   word 0 bit 12 marks the flat layout (FenraB).
//   The shadow RAM words: 0x10 bit 15 the transition flag, 0x18 the NVM
//   version, 0x29 the map version (0xFAFA with 0x21/0x22 for an extended
//   one), 0x2B the layout version, 0x2D/0x2E the ETrack id, 0x2F and 0x3E
//   the VPD and PCIe ALT pointers (0xFFFF unless set), 0x3F the checksum
//   (0xBABA minus the sum of the other words outside the two 512-word
//   areas), and every pointer word of a module added.
//   Modules (Module) are placed from 0x20000 on, each at the next 4 KB
//   sector, with a sector-form pointer (0x8000 | sector) and, where asked,
//   a size word in 4 KB units. Blocks inside the shadow RAM (Block) get a
//   word-form pointer.
//   The PFA (Pfa) is a block of the shadow RAM: word 0 its length L in
//   words, then sections of type, length and data, pointed to by word 0x40.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace fenraimg {

inline constexpr uint32_t kBankBytes = 0x10000;
inline constexpr uint32_t kBankWords = kBankBytes / 2;
inline constexpr uint32_t kSector = 0x1000;
inline constexpr uint32_t kFirstModuleOffset = 0x20000;
inline constexpr uint32_t kSignatureHeaderBytes = 660;

struct ImageOptions {
  bool fenra_b = false;
  bool flat = false;          // FenraB: control word bit 12
  bool transition = false;    // word 0x10 bit 15
  uint32_t flash_size = 0x400000;
  int valid_bank = 0;         // 0 or 1; -1: no valid bank (a blank board)
  uint16_t nvm_version = 0x0610;
  uint32_t map_version = 0x1035;  // above 0xFFFF: written as 0xFAFA + 0x21/0x22
  uint16_t layout_version = 0x2001;
  uint32_t etrack = 0x80001234;
};

// The fields of a signed module's 660-byte header.
struct SignedHeader {
  uint32_t module_size = 0;
  uint32_t security_revision = 0;
  uint32_t lad_module_id = 0;
  uint16_t device_id = 0;
  uint8_t key_fill = 0x5A;  // the 260-byte key block's bytes
};

struct PfaSection {
  uint16_t type = 0;
  std::vector<uint16_t> data;
};

// 0xBABA minus the 16-bit sum of every word but 0x3F and the two 512-word
// areas of the pointers in 0x2F and 0x3E (an area past the words excludes
// nothing).
uint16_t Checksum(const std::vector<uint16_t>& words);

// A 660-byte signature header with these fields.
std::vector<uint8_t> SignatureHeader(const SignedHeader& header);
// A signed module of `size` bytes: the header first (module 20) or last
// (every other signed module), the rest filled with `fill`.
std::vector<uint8_t> SignedModule(const SignedHeader& header, uint32_t size, bool header_first,
                                  uint8_t fill = 0x33);

class ImageBuilder {
 public:
  explicit ImageBuilder(const ImageOptions& options = {});

  // One shadow RAM word.
  ImageBuilder& Word(uint32_t word, uint16_t value);
  // A module at the next free sector from 0x20000: pointer word in sector
  // form, size word (when not 0) in 4 KB units rounded up.
  ImageBuilder& Module(uint8_t pointer_word, const std::vector<uint8_t>& data, uint8_t size_word = 0);
  // A block of the shadow RAM at word `at`, with a word-form pointer.
  ImageBuilder& Block(uint8_t pointer_word, uint32_t at, const std::vector<uint16_t>& words);
  // The PFA at word `at` (pointer word 0x40, its length in 4 KB units in
  // 0x41 rounded up): length word, then the sections, then 0xFFFF.
  ImageBuilder& Pfa(const std::vector<PfaSection>& sections, uint32_t at = 0x6800);

  const ImageOptions& options() const { return options_; }
  // The shadow RAM words (the checksum fixed).
  std::vector<uint16_t> ShadowRam() const;
  // The whole flash image.
  std::vector<uint8_t> Build() const;
  // Flash byte offset of the module of this pointer word (0 when none).
  uint32_t ModuleOffset(uint8_t pointer_word) const;

 private:
  ImageOptions options_;
  std::vector<uint16_t> words_;
  std::map<uint8_t, std::pair<uint32_t, std::vector<uint8_t>>> modules_;  // pointer word -> offset, bytes
  uint32_t next_ = kFirstModuleOffset;
};

// The structured image of the tests' boards: module 20 (EMP image, signed,
// header first) and module 7 or 8 (signed, header last) at sector pointers,
// the PFA with a feature-configuration section, and the device ID given.
ImageBuilder StructuredImage(const ImageOptions& options, uint16_t device_id);

}  // namespace fenraimg
