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
//   The feature-configuration list (FeatureList, word 0x49) and the
//   immediate-field module (ImmediateFields, word 0x4E) are blocks too.
//   MAC tables (MacTables) sit in the words 0x7000-0x74FF, where the map
//   and layout versions of the image say the adapter looks for them:
//     0x7000 the auto-generated pointers block (word 0x07): its pointer
//            pairs lead to the port table (words 0-1 at 0x7090 + 2i, word
//            2 at 0x70B0 + 2i, the entry count << 5 in 0x708F), the PCIe
//            serial address (0x70C4), the PF port table (0x70D8, two words
//            a PF) and the four 40Gb tables (0x7101 + 0x40k, their count
//            << 5 in the word before; two words an entry)
//     0x7200 the PF and manageability tables (word 0x48): the LAN address
//            of PF i at 0x7241 + 4i, the BMC address i at 0x7281 + 3i
//     0x7300 the SAN table (word 0x28): address i at 0x7301 + 3i
//     0x7400 the older FenraA port table (word 0x3B)
//   A transition image (TransitionToFlatImage) is a flat image whose
//   module 14 is followed by the transition firmware, a signed module 20
//   whose LAD id is kTransitionFirmwareId; StructuredImage with
//   `transition` set marks the image that leads back to the structured
//   layout (word 0x10 bit 15).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "sim/models/fenra_flash.h"

namespace fenraimg {

inline constexpr uint32_t kBankBytes = 0x10000;
inline constexpr uint32_t kBankWords = kBankBytes / 2;
inline constexpr uint32_t kSector = 0x1000;
inline constexpr uint32_t kFirstModuleOffset = 0x20000;
inline constexpr uint32_t kSignatureHeaderBytes = 660;
// The LAD module id of the transition firmware, as the model knows it.
inline constexpr uint32_t kTransitionFirmwareId = sim::fenra::kTransitionFirmwareId;
inline constexpr uint32_t kEmpModuleBytesB = 0x138000, kEmpModuleBytesA = 0x122000;

using Mac = std::array<uint8_t, 6>;

// The MAC addresses an image carries (MacTables).
struct MacSet {
  std::vector<Mac> lan;            // types 0 and 4: one per PF
  std::vector<Mac> bmc;            // type 2
  std::vector<Mac> san;            // type 1
  std::vector<Mac> port;           // type 3: at most 4
  std::optional<Mac> serial;       // type 5
  std::vector<uint32_t> pf_ports;  // the PF port table: one per PF
  std::array<std::vector<std::array<uint16_t, 2>>, 4> mac40;  // FenraA 40Gb tables
};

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
  // The feature-configuration list behind word 0x49: word 0 the body's
  // length (two words an entry, `capacity` entries of room, at least the
  // entries given), each entry of 4 bytes b0..b3 as (b0 << 8 | b1, b2 << 8 |
  // b3). `sector_form`: the pointer as bit 15 | at / 2048 (at a multiple
  // of 2048 words).
  ImageBuilder& FeatureList(const std::vector<std::array<uint8_t, 4>>& entries, uint32_t at = 0x6000,
                            bool sector_form = false, uint32_t capacity = 0);
  // The immediate-field module behind word 0x4E: its length N (2 x pairs)
  // then the (id, value) pairs.
  ImageBuilder& ImmediateFields(const std::vector<std::pair<uint16_t, uint16_t>>& fields,
                                uint32_t at = 0x6400);
  // The MAC tables where this image's map and layout versions put them.
  ImageBuilder& MacTables(const MacSet& macs);
  // Bytes at the next free sector without a pointer word (the transition
  // firmware behind module 14); returns their flash offset.
  uint32_t Place(const std::vector<uint8_t>& data);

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
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> placed_;         // offset, bytes
  uint32_t next_ = kFirstModuleOffset;
};

// The structured image of the tests' boards: module 20 (EMP image, signed,
// header first) and module 7 (signed, header last) at sector pointers,
// module 30's area (words 0x46/0x47, two sectors) that the firmware takes
// module updates into, the PFA with a feature-configuration section, and
// the device ID given.
ImageBuilder StructuredImage(const ImageOptions& options, uint16_t device_id);

// The parts of an adaptive NVM (map version above 0x2023 and words 0x4D,
// 0x49 and 0x4E in use): module 12 (the metadata, 0x20000 bytes of
// `fill`), a feature list of two entries and an immediate-field module
// with the PXE and ZUK fields.
void AddAdaptiveParts(ImageBuilder& b, uint8_t fill = 0x12);

// A transition image to the flat layout (FenraB): a flat image with module
// 7 at 0x44/0x45 (`module7_bytes`, signed, header last), module 14 at
// 0x42/0x43 (`module14_bytes` of 0x14) and, right
// behind module 14, the transition firmware (a signed module 20, header
// first, LAD id kTransitionFirmwareId). The flash size must hold them.
ImageBuilder TransitionToFlatImage(const ImageOptions& options, uint16_t device_id,
                                   uint32_t module14_bytes = 0x10000, uint32_t module7_bytes = 0x96000);
// The transition firmware module alone.
std::vector<uint8_t> TransitionFirmware(uint16_t device_id);

}  // namespace fenraimg
