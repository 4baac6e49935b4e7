// The NVM image of a configured Dovra board (at least 256 words):
//   0x03-0x0E  section pointers: 0x06 the PCIe general block, 0x09 and
//              0x0A the LAN sections of ports 0 and 1 (each a length word,
//              then the port's factory MAC address, a word's low byte
//              first); the others 0
//   0x15/0x16  the PBA number
//   0x28       the SAN address block: port 0's three words, port 1's after
//   0x2B       the SFP init-sequence list: a skipped word, then pairs {SFP
//              type, block}, ended by 0xFFFF: the NL PHY scripts of SFP
//              types 0 to 2 and the SFP+ sequences of types 3 to 6
//   0x2C       the device capabilities word
//   0x0F       the firmware block (when asked for): +2 the LESM parameter
//              block (+1 the LESM state, bit 15 active), +4 the patch
//              configuration block (+7 the firmware version)
//   0x3F       the checksum: 0xBABA minus the sum of words 0 to 0x3E and of
//              the sections the pointer words point to (DovraD onwards: by
//              NvmChecksumDovraD)
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace sim::dovra {

inline constexpr uint16_t kNvmPcieGeneral = 0x40;
inline constexpr uint16_t kNvmLanSection[2] = {0x50, 0x60};
inline constexpr uint16_t kNvmSanBlock = 0x70;
inline constexpr uint16_t kNvmInitList = 0x80;
inline constexpr uint16_t kNvmNlScript[3] = {0x90, 0x98, 0xA0};           // SFP types 0, 1, 2
inline constexpr uint16_t kNvmSfpSequence[4] = {0xA8, 0xB0, 0xB8, 0xC0};  // types 3 to 6
inline constexpr uint16_t kNvmPba[2] = {0x1234, 0x5678};

// The firmware section behind word 0x0F with its CRC-8 bytes
// (dovra_nvmimage.cpp). DovraA to DovraC: module pointers at section words
// 0, 5, 6, 7 and 8 (10 empty), each module's first word its length (low
// byte) and CRC-8 (high byte). DovraD onwards: the section and its
// sub-sections behind the self-relative pointers of section words 1 to 7
// (8 on DovraE and DovraF), each a length word L, its words, and the CRC-8
// in the high byte of the word after it; entry 2 is empty.
enum class FwSection { kNone, kModules, kSubSections8, kSubSections9 };
inline constexpr uint16_t kNvmFwSection = 0x100;  // images of 512 words or more

struct NvmImageOptions {
  uint32_t words = 512;
  std::array<std::array<uint8_t, 6>, 2> mac{};
  std::array<std::array<uint8_t, 6>, 2> san{};
  uint16_t device_caps = 0;
  bool firmware = false;  // the firmware block behind word 0x0F
  bool lesm = false;      // link-management firmware active
  uint16_t fw_version = 0;
  // DovraD onwards: the checksum of NvmChecksumDovraD.
  bool dovrad_checksum = false;
  FwSection fw_section = FwSection::kNone;
};
inline constexpr uint16_t kNvmFirmware = 0xD0;
inline constexpr uint16_t kNvmLesm = 0xD8;
inline constexpr uint16_t kNvmFwPatch = 0xE0;

std::vector<uint16_t> BuildConfiguredNvm(const NvmImageOptions& options);
// Places the firmware section at `at` and points word 0x0F at it.
void PlaceFwSection(std::vector<uint16_t>& words, FwSection kind, uint32_t at = kNvmFwSection);
// CRC-8 (polynomial 0x07, MSB first, initial 0) over bytes, a word's low
// byte first.
uint8_t NvmCrc8(std::span<const uint16_t> words, bool first_high_byte_zero);
// The checksum word of an image by the rule above.
uint16_t NvmChecksum(std::span<const uint16_t> words);
// The checksum word by the rule of DovraD onwards (dovra_fwnvm.cpp): words
// 0x00 to 0x41 but 0x3F, and the sections of the pointer words 0x02, 0x03
// and 0x06 to 0x0E: 0x24 words from 0x06's pointer, 8 from 0x07's and
// 0x08's, the others a length word L and the L words after it (skipped
// when L is 0 or 0xFFFF or the section reaches the NVM's end). A pointer
// of 0, 0xFFFF or past the end is not followed; nor are 0x04 and 0x05.
uint16_t NvmChecksumDovraD(std::span<const uint16_t> words);
// The registers (device 1) and values the NL script of an SFP type writes,
// and the delay it takes.
struct NlScriptWrite {
  uint16_t reg;
  uint16_t value;
};
std::array<NlScriptWrite, 2> NlScriptWrites(uint32_t sfp_type);

}  // namespace sim::dovra
