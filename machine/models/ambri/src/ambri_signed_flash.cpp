// The AmbriAD board whose flash holds a signed firmware image: the NVM's
// module pointers and the flash laid out as a factory board's.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "sim/models/ambri.h"
#include "sim/models/ambri_flash.h"

namespace sim::ambri {

namespace {

// Made by scripts/make_ambri_flash.py: a module in the CSS layout signed with
// the project's test key of the AmbriAD MAC type.
constexpr uint8_t kSignedFirmware[] = {
#include "ambri_signed_firmware.inc"
};

// 4 KB units, bit 15 set.
constexpr uint16_t Pointer(uint32_t offset) {
  return static_cast<uint16_t>(0x8000 | offset >> 12);
}

}  // namespace

void LayOutSignedFlash(std::vector<uint16_t>& nvm, std::vector<uint8_t>& flash) {
  nvm[kSignedFlashFirmwarePointerWord] = Pointer(kSignedFlashFirmwareAt);
  nvm[kSignedFlashFreeAreaPointerWord] = Pointer(kSignedFlashFreeAreaAt);
  nvm[kSignedFlashAreaSizeWord] = static_cast<uint16_t>(kSignedFlashAreaBytes >> 12);
  nvm[0x3F] = AmbriDevice::ChecksumWord(std::span<const uint16_t>(nvm.data(), 0x3F));
  // Bank 0 holds the shadow RAM's words (word 0x12's signature marks it valid).
  for (uint32_t i = 0; i < nvm.size() && 2 * i + 1 < 0x1000; i++) {
    flash[2 * i] = static_cast<uint8_t>(nvm[i]);
    flash[2 * i + 1] = static_cast<uint8_t>(nvm[i] >> 8);
  }
  std::copy(std::begin(kSignedFirmware), std::end(kSignedFirmware),
            flash.begin() + kSignedFlashFirmwareAt);
}

uint32_t SignedFirmwareSize() {
  return sizeof kSignedFirmware;
}

}  // namespace sim::ambri
