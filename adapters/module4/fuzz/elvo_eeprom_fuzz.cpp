// Feeds arbitrary EEPROM contents to the Elvo module's EEPROM readers: the
// section chain, each section's start and signature, the section-2
// checksum, the MAC address, and the image-to-buffer copy with the
// adapter's MAC words. Each must end with a status, read only inside the
// 1,024-word EEPROM, copy only inside the image and buffer it was given,
// and none of the checks may write the EEPROM.
//
// Input: one byte giving the image's length in words (the image is the
// EEPROM's first words), then the EEPROM as little-endian words (missing
// words read 0xFFFF).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "elvo_eeprom.h"
#include "elvo_i.h"
#include "naladapter.h"
#include "nalcodes.h"

namespace {

std::vector<u16> g_eeprom(NAL_ELVO_EEPROM_WORDS, 0xFFFF);
bool g_checking = false;  // a write now is a fault
NAL_ELVO_ADAPTER g_record = {};

NAL_STATUS Read(NAL_ADAPTER_HANDLE, u32 Offset, u16* Value) {
  if (Offset >= g_eeprom.size()) __builtin_trap();
  *Value = g_eeprom[Offset];
  return NAL_SUCCESS;
}
NAL_STATUS Write(NAL_ADAPTER_HANDLE, u32 Offset, u16 Value) {
  if (g_checking || Offset >= g_eeprom.size()) __builtin_trap();
  g_eeprom[Offset] = Value;
  return NAL_SUCCESS;
}

NAL_ADAPTER_STRUCTURE* Adapter() {
  static NAL_ADAPTER_STRUCTURE* adapter = [] {
    NAL_ADAPTER_STRUCTURE* a = _NalAllocateAdapterStructure();
    a->Signature = _NalGetAdapterSignature(a);
    (void)_NalAddAdapterHandle(a);
    a->PrivateData = &g_record;
    a->MacType = NAL_ELVO_MAC_TYPE;
    a->NalInterface.GetShadowRamSize = _NalElvoGetEepromSize;
    // The word reads and writes of the device, served from the input; the
    // module's range check runs in front of them.
    a->NalInterface.ReadShadowRam16 = [](NAL_ADAPTER_HANDLE h, u32 o, u16* v) {
      return o >= NAL_ELVO_EEPROM_WORDS ? NAL_EEPROM_BAD_INDEX : Read(h, o, v);
    };
    a->NalInterface.WriteShadowRam16 = [](NAL_ADAPTER_HANDLE h, u32 o, u16 v) {
      return o >= NAL_ELVO_EEPROM_WORDS ? NAL_EEPROM_BAD_INDEX : Write(h, o, v);
    };
    a->NalInterface.CalculateShadowRamSwChecksum = _NalElvoCalculateEepromSwChecksum;
    return a;
  }();
  return adapter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  NAL_ADAPTER_STRUCTURE* adapter = Adapter();
  NAL_ADAPTER_HANDLE handle = reinterpret_cast<NAL_ADAPTER_HANDLE>(adapter);
  g_record = {};
  g_record.Adapter = adapter;
  g_record.Port = data[0] & 1;
  const u32 image_words = data[0];
  std::fill(g_eeprom.begin(), g_eeprom.end(), 0xFFFF);
  const size_t words = std::min<size_t>((size - 1) / 2, NAL_ELVO_EEPROM_WORDS);
  for (size_t i = 0; i < words; i++) {
    g_eeprom[i] = static_cast<u16>(data[1 + 2 * i] | data[2 + 2 * i] << 8);
  }
  const std::vector<u16> original = g_eeprom;

  g_checking = true;
  (void)_NalElvoParseEepromSections(handle);
  for (u16 section = 0; section <= 6; section++) {
    (void)_NalElvoGetEepromSectionStartOffset(handle, section);
    (void)_NalElvoVerifyEepromSignature(handle, section);
  }
  (void)_NalElvoVerifyEepromChecksum(handle);
  u16 sum = 0;
  (void)_NalElvoCalculateEepromSwChecksum(handle, &sum);
  u8 mac[6] = {};
  (void)_NalElvoReadAdapterMacAddress(handle, mac);

  // The copy takes the adapter's MAC words only where the image has them,
  // and no more words than the buffer holds.
  std::vector<u16> image(original.begin(), original.begin() + image_words);
  std::vector<u16> buffer(image_words / 2 + 1, 0);
  (void)_NalElvoWriteEepromImageToBuffer(handle, image.data(), image_words, FALSE, buffer.data(),
                                         static_cast<u32>(buffer.size()));
  if (g_eeprom != original) __builtin_trap();
  g_checking = false;

  // The checksum update writes inside the EEPROM only.
  (void)_NalElvoUpdateEepromSwChecksum(handle);
  if (g_eeprom.size() != NAL_ELVO_EEPROM_WORDS) __builtin_trap();
  return 0;
}
