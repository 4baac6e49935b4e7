// Feeds arbitrary EEPROM contents and images to the Bexo module's readers:
// the version text, the section checksum type and byte of an image of any
// length, the MAC address, the image-to-buffer copy, and the test set's
// IPsec table reader over the same bytes. Each must end with a status, read
// only inside the EEPROM, the image and the table it was given, and none of
// the checks may write the EEPROM.
//
// Input: one byte choosing the device's generation (low 3 bits) and the
// image's length in words (the byte itself), then the EEPROM as
// little-endian words (missing words read 0xFFFF); the whole input is also
// the IPsec table.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bexo_d.h"
#include "bexo_eeprom.h"
#include "bexo_i.h"
#include "nalapi_flash.h"
#include "naladapter.h"
#include "nalcodes.h"
#include "naldevids.h"

namespace {

constexpr u32 kWords = 256;
std::vector<u16> g_eeprom(kWords, 0xFFFF);
bool g_checking = false;  // a write now is a fault
NAL_BEXO_ADAPTER g_record = {};

NAL_ADAPTER_STRUCTURE* Adapter() {
  static NAL_ADAPTER_STRUCTURE* adapter = [] {
    NAL_ADAPTER_STRUCTURE* a = _NalAllocateAdapterStructure();
    a->Signature = _NalGetAdapterSignature(a);
    (void)_NalAddAdapterHandle(a);
    a->PrivateData = &g_record;
    a->MacType = 0x10011;
    a->EepromInfo.SizeInWords = kWords;
    a->NalInterface.GetShadowRamSize = [](NAL_ADAPTER_HANDLE, u32* w) {
      *w = kWords;
      return NAL_SUCCESS;
    };
    // The device's word access, served from the input behind the module's
    // own range check.
    a->NalInterface.ReadShadowRam16 = [](NAL_ADAPTER_HANDLE, u32 o, u16* v) {
      if (o >= kWords) return NAL_EEPROM_BAD_INDEX;
      *v = g_eeprom[o];
      return NAL_SUCCESS;
    };
    a->NalInterface.WriteShadowRam16 = [](NAL_ADAPTER_HANDLE, u32 o, u16 v) {
      if (g_checking) __builtin_trap();
      if (o >= kWords) return NAL_EEPROM_BAD_INDEX;
      g_eeprom[o] = v;
      return NAL_SUCCESS;
    };
    a->NalInterface.UpdateEepromImageChecksum = _NalBexoUpdateEepromImageChecksum;
    a->NalInterface.GetEepromImageChecksumKind = _NalBexoGetEepromSectionChecksumType;
    a->NalInterface.ReadAdapterMacAddress = [](NAL_ADAPTER_HANDLE, u8* mac) {
      for (u32 i = 0; i < 3; i++) {
        mac[2 * i] = static_cast<u8>(g_eeprom[i]);
        mac[2 * i + 1] = static_cast<u8>(g_eeprom[i] >> 8);
      }
      return NAL_SUCCESS;
    };
    return a;
  }();
  return adapter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  NAL_ADAPTER_STRUCTURE* adapter = Adapter();
  NAL_ADAPTER_HANDLE handle = reinterpret_cast<NAL_ADAPTER_HANDLE>(adapter);
  const u32 generation = data[0] & 7;
  adapter->DeviceId = nalids::BexoDeviceId(generation == 1 ? 0 : generation, 0);
  std::fill(g_eeprom.begin(), g_eeprom.end(), 0xFFFF);
  const size_t words = std::min<size_t>((size - 1) / 2, kWords);
  for (size_t i = 0; i < words; i++) {
    g_eeprom[i] = static_cast<u16>(data[1 + 2 * i] | data[2 + 2 * i] << 8);
  }
  // The image: the input's words, exactly as long as the input byte says.
  const u32 image_words = data[0];
  std::vector<u16> image(g_eeprom.begin(), g_eeprom.begin() + std::min<u32>(image_words, kWords));

  g_checking = true;
  char text[64];
  std::memset(text, 0x7F, sizeof(text));
  if (_NalBexoGetNvmVersionString(handle, text) == NAL_SUCCESS &&
      std::memchr(text, '\0', sizeof(text)) == nullptr) {
    __builtin_trap();
  }
  (void)_NalBexoGetEepromSectionChecksumType(handle, image.data(), static_cast<u32>(image.size()));
  (void)_NalBexoUpdateEepromImageChecksum(handle, image.empty() ? nullptr : image.data(),
                                          static_cast<u32>(image.size()), FALSE);
  // The section checksum of the image is updated in the image only.
  std::vector<u16> copy = image;
  if (!copy.empty()) {
    (void)_NalBexoUpdateEepromImageChecksum(handle, copy.data(), static_cast<u32>(copy.size()),
                                            TRUE);
  }
  std::vector<u16> buffer(kWords, 0);
  if (!image.empty()) {
    (void)_NalGenericWriteShadowRamImageToBuffer(handle, image.data(),
                                                 static_cast<u32>(image.size()), FALSE,
                                                 buffer.data(), static_cast<u32>(buffer.size()));
  }
  g_checking = false;

  // The IPsec table reader walks the input as a table.
  u16 type = 0;
  u16 records = 0;
  if (_ZaroBexoReadIpSecHeader(data, static_cast<u32>(size), &type, &records) == NAL_SUCCESS) {
    u32 offset = 4;
    for (u32 r = 0; r < records; r++) {
      ZARO_BEXO_IPSEC_RECORD record = {};
      if (_ZaroBexoReadIpSecTestRecord(data, static_cast<u32>(size), &offset, &record) !=
          NAL_SUCCESS) {
        break;
      }
      if (offset > size || std::memchr(record.Description, '\0', sizeof(record.Description)) == nullptr) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
