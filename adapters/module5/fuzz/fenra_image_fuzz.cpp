// Feeds arbitrary NVM images to the module's image readers: the valid-bank
// and flat-layout tests, the map version, the MAC-address and PF-port
// locations, the PFA walk and its immediate fields, the PXE/ZUK carry-over
// of a transition to flat, and the feature-configuration list. Each must
// end with a status and stay inside the image it was given.
//
// Input: byte 0 selects the MAC-address type (low 3 bits) and index (high
// 5 bits), byte 1 the PFA section type asked; then the image words,
// little-endian.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fenra_eeprom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const u32 type = data[0] & 0x7;
  const u32 index = data[0] >> 3;
  const u16 section_type = data[1] == 0xFF ? 0xFFFF : data[1];
  const size_t words = (size - 2) / 2;
  std::vector<u16> image(words);
  if (words != 0) std::memcpy(image.data(), data + 2, words * 2);
  u16* img = image.data();
  const u32 n = static_cast<u32>(words);

  u32 bank = 0;
  _NalFenraGetImageValidBank(img, n * 2, &bank);
  u32 map = 0;
  u16 layout = 0;
  _NalFenraGetNvmMapVersion(nullptr, &map, &layout, img, n);
  u32 location = 0;
  u32 second = 0;
  _NalFenraGetMacAddressOffset(nullptr, type, index, &location, &second, img, n);
  u32 port = 0;
  _NalFenraGetPfPortNumber(nullptr, index & 0xF, &port, img, n);

  // The PFA as an image describes it, bounded by the image.
  if (n > NAL_FENRA_SR_PFA_POINTER && img[NAL_FENRA_SR_PFA_POINTER] < n) {
    const u32 start = img[NAL_FENRA_SR_PFA_POINTER];
    const u32 length = std::min<u32>(img[start], n - start);
    u16* section = nullptr;
    u16 section_words = 0;
    _NalFenraFindPfaSection(nullptr, section_type, img + start, static_cast<u16>(length), &section,
                            &section_words);
    _NalFenraWritePfaImmediateField(nullptr, img + start, static_cast<u16>(length),
                                    NAL_FENRA_FIELD_PXE_VERSION, 0x1234);
  }
  std::vector<u16> current = image;
  _NalFenraKeepConfigInTransitionToFlat(nullptr, img, n, current.empty() ? nullptr : current.data(),
                                        NAL_FENRA_PRESERVE_PXE_ZUK);

  u32 count = 0;
  if (_NalFenraReadFeatureConfigFromImage(nullptr, img, n, nullptr, &count) == NAL_SUCCESS &&
      count <= 0x8000) {
    std::vector<u8> entries(4u * count + 4);
    _NalFenraReadFeatureConfigFromImage(nullptr, img, n, entries.data(), &count);
    _NalFenraWriteFeatureConfigToImage(nullptr, img, n, entries.data(), count);
  }
  return 0;
}
