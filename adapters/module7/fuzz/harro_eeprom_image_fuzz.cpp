// Feeds arbitrary NVM images to the module's readers that walk an image
// buffer: the preserved-field search in a buffer and in an image, the
// submodule list, the MAC-address offsets of every kind, the copy of the
// device's addresses into the image (with the device's reads refused), the
// immediate-field write, the valid bank and the NVM version text. Each must
// end with a status, read and write only inside the image, and a version
// text it returns is terminated inside its 64 bytes.
//
// Input: byte 0 bit 0 the legacy-firmware flag, byte 1 the index asked,
// bytes 2-3 a submodule type and an immediate-field id (little-endian);
// then the image words, little-endian.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "harro_eeprom.h"
#include "nalapi.h"
#include "nalcodes.h"

namespace {

struct Bed {
  NAL_ADAPTER_STRUCTURE* adapter = nullptr;
  harro_hw hw = {};
  Bed() {
    adapter = _NalAllocateAdapterStructure();
    adapter->Signature = _NalGetAdapterSignature(adapter);
    _NalAddAdapterHandle(adapter);
    adapter->PrivateData = &hw;
    NAL_ADAPTER_INTERFACE& ops = adapter->NalInterface;
    ops.FindPfaSubmoduleOffsetInBuffer = _NalHarroFindPfaSubmoduleOffsetInBuffer;
    // The device refuses every read: only the image is walked.
    ops.ReadMacAddressByIndex = [](NAL_ADAPTER_HANDLE, u32, u8*, u32) -> NAL_STATUS {
      return NAL_EEPROM_READ_FAILED;
    };
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Bed bed;
  if (size < 4 || size > 0x30000) return 0;
  harro_hw& hw = bed.hw;
  std::memset(static_cast<void*>(&hw), 0, sizeof(hw));
  hw.back = bed.adapter;
  hw.legacy_fw = data[0] & 1;
  hw.nvm.sr_words = 0x8000;
  hw.flash_owned = 1;  // no ownership commands: images only
  const u32 index = data[1];
  const u16 type = static_cast<u16>(data[2] | data[3] << 8);
  const u32 words = static_cast<u32>((size - 4) / 2);
  // The image alone on the heap, so a read or write past it shows.
  auto image = std::make_unique<u16[]>(words + 1);
  std::memcpy(image.get(), data + 4, size_t{words} * 2);
  u16* img = words != 0 ? image.get() : nullptr;
  NAL_ADAPTER_HANDLE handle = bed.adapter;

  if (words != 0 && words <= 0xFFFF) {
    u16 offset16 = 0;
    if (_NalHarroFindPfaSubmoduleOffsetInBuffer(handle, type, img, static_cast<u16>(words),
                                                &offset16) == NAL_SUCCESS) {
      if (offset16 + u32{img[offset16 - 1]} > words) __builtin_trap();
    }
    u16* found = nullptr;
    u16 length = 0;
    (void)_NalHarroFindPfaSubmoduleInBuffer(handle, type, img, static_cast<u16>(words), &found,
                                            &length);
  }
  u32 offset = 0, count = 0;
  (void)_NalHarroFindPfaSubmoduleOffset(handle, type, img, words, &offset);
  if (_NalHarroGetPfaSubmoduleList(handle, img, words, &count, nullptr) == NAL_SUCCESS &&
      count < 0x8000) {
    std::vector<u32> types(count + 1);
    (void)_NalHarroGetPfaSubmoduleList(handle, img, words, &count, types.data());
  }
  for (u32 kind = 0; kind <= 10; kind++) {
    u32 third = 0;
    if (_NalHarroGetMacAddressOffset(handle, kind, index, &offset, &third, img, words) ==
            NAL_SUCCESS &&
        kind != NAL_HARRO_MAC_TYPE_PCIE_SERIAL && offset + 3 > words) {
      __builtin_trap();
    }
  }
  (void)_NalHarroWriteMacAddressToImage(handle, img, words);
  (void)_NalHarroWriteImmediateField(handle, type, 0x5A5A, img, words);
  char text[64];
  std::memset(text, 'x', sizeof(text));
  if (_NalHarroGetNvmVersionStringFromImage(handle, img, words, text) == NAL_SUCCESS &&
      std::memchr(text, 0, sizeof(text)) == nullptr) {
    __builtin_trap();
  }
  u32 bank = 0;
  (void)_NalHarroGetShadowRamValidBankOffsetFromImage(handle, reinterpret_cast<u8*>(img), words * 2,
                                                      &bank);
  return 0;
}
