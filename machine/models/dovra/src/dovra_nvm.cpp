/*
 * Composes a complete NVM image as 16-bit words: a header of pointers and settings, the blocks
 * those pointers name, and a checksum. BuildConfiguredNvm writes the checksum last, because it
 * covers both the header and some of the blocks. The register writes inside the scripts come from
 * NlScriptWrites, which derives them from the SFP type alone.
 */
#include "sim/models/dovra_nvm.h"

#include <algorithm>

namespace sim::dovra {

namespace {

// Packs two bytes per word, the first one low: 02 11 becomes 0x1102.
void PutAddress(std::vector<uint16_t>& w, uint32_t at, const std::array<uint8_t, 6>& a) {
  for (uint32_t i = 0; i < 3; i++) w[at + i] = static_cast<uint16_t>(a[2 * i] | a[2 * i + 1] << 8);
}

}  // namespace

// Type 2 gives 0x1002 to register 0xC020 and 0x2002 to 0xC021.
std::array<NlScriptWrite, 2> NlScriptWrites(uint32_t sfp_type) {
  const uint16_t reg = static_cast<uint16_t>(0xC000 + 0x10 * sfp_type);
  return {{{reg, static_cast<uint16_t>(0x1000 + sfp_type)},
           {static_cast<uint16_t>(reg + 1), static_cast<uint16_t>(0x2000 + sfp_type)}}};
}

std::vector<uint16_t> BuildConfiguredNvm(const NvmImageOptions& options) {
  // The image has at least 256 words whatever the options ask. Unused words stay 0xFFFF, but the
  // header starts at 0, which NvmChecksum reads as a pointer to nothing.
  std::vector<uint16_t> w(std::max<uint32_t>(options.words, 256), 0xFFFF);
  std::fill(w.begin(), w.begin() + 0x40, 0);
  w[0x00] = 0x0001;
  w[0x06] = kNvmPcieGeneral;
  w[0x09] = kNvmLanSection[0];
  w[0x0A] = kNvmLanSection[1];
  w[0x15] = kNvmPba[0];
  w[0x16] = kNvmPba[1];
  w[0x28] = kNvmSanBlock;
  w[0x2B] = kNvmInitList;
  w[0x2C] = options.device_caps;

  // The PCIe general block: 8 words, control 2 at +5 (no LAN disabled).
  w[kNvmPcieGeneral] = 8;
  for (uint32_t i = 1; i <= 8; i++) w[kNvmPcieGeneral + i] = 0;
  for (uint32_t port = 0; port < 2; port++) {
    const uint16_t s = kNvmLanSection[port];
    w[s] = 0x0F;
    // Zeroing comes first, since the MAC address then goes into words 1 to 3 of the same section.
    for (uint32_t i = 1; i <= 0x0F; i++) w[s + i] = 0;
    PutAddress(w, s + 1, options.mac[port]);
    PutAddress(w, kNvmSanBlock + 3 * port, options.san[port]);
  }

  // After one leading word, the list holds pairs of SFP type and address of that type's sequence,
  // closed by 0xFFFF.
  uint32_t at = kNvmInitList;
  w[at++] = 0x0000;
  for (uint16_t type = 0; type < 3; type++) {
    w[at++] = type;
    w[at++] = kNvmNlScript[type];
  }
  for (uint16_t type = 3; type < 7; type++) {
    w[at++] = type;
    w[at++] = kNvmSfpSequence[type - 3];
  }
  w[at] = 0xFFFF;

  for (uint32_t type = 0; type < 3; type++) {
    const auto writes = NlScriptWrites(type);
    uint32_t s = kNvmNlScript[type];
    w[s++] = 0x0000;  // the block's first word, not part of the script
    w[s++] = 0xF000;  // start of list
    w[s++] = 0x1002;  // data: two words
    // Only the first register is named; the second value belongs to the register after it, in step
    // with the consecutive pair from NlScriptWrites.
    w[s++] = writes[0].reg;
    w[s++] = writes[0].value;
    w[s++] = writes[1].value;
    w[s++] = 0x0005;  // delay 5 ms
    w[s] = 0xFFFF;    // end of list
  }
  for (uint32_t type = 3; type < 7; type++) {
    uint32_t s = kNvmSfpSequence[type - 3];
    w[s++] = 0x0000;
    for (uint32_t i = 0; i < 3; i++) w[s++] = static_cast<uint16_t>(0x0100 * type + i);
    w[s] = 0xFFFF;
  }
  if (options.firmware) {
    w[0x0F] = kNvmFirmware;
    w[kNvmFirmware + 2] = kNvmLesm;
    w[kNvmLesm + 1] = options.lesm ? 0x8000 : 0x0000;
    w[kNvmFirmware + 4] = kNvmFwPatch;
    w[kNvmFwPatch + 7] = options.fw_version;
  }
  // An image below 512 words goes without the section, and the caller is not told.
  if (options.fw_section != FwSection::kNone && w.size() >= 512u) {
    PlaceFwSection(w, options.fw_section);
  }
  w[0x3F] = options.dovrad_checksum ? NvmChecksumDovraD(w) : NvmChecksum(w);
  return w;
}

// Returns the value that brings the sum to 0xBABA modulo 0x10000: a sum of 0xC000 gives 0xFABA.
// Word 0x3F, where the result is stored, is not summed.
uint16_t NvmChecksum(std::span<const uint16_t> w) {
  uint16_t sum = 0;
  for (uint32_t i = 0; i < 0x3F && i < w.size(); i++) sum = static_cast<uint16_t>(sum + w[i]);
  // The firmware pointer at 0x0F is outside this range: its own value counts, but the block behind
  // it does not.
  for (uint32_t p = 0x03; p <= 0x0E && p < w.size(); p++) {
    const uint16_t pointer = w[p];
    if (pointer == 0 || pointer == 0xFFFF || pointer >= w.size()) continue;
    const uint16_t length = w[pointer];
    if (length == 0 || length == 0xFFFF) continue;
    // The length word itself is left out of the sum, and a section that runs past the image is cut
    // at its end.
    for (uint32_t j = pointer + 1u; j <= pointer + static_cast<uint32_t>(length) && j < w.size();
         j++) {
      sum = static_cast<uint16_t>(sum + w[j]);
    }
  }
  return static_cast<uint16_t>(0xBABA - sum);
}

}  // namespace sim::dovra
