// Feeds arbitrary NVM images and combined flash images to the readers of
// DovraF's feature configuration and immediate fields and to the signed-
// module check of a combined image: each must end with one of its statuses,
// stay inside the buffers it was given and, on a failure, leave the image
// as it was.
//
// Input: one byte selecting the reader (bit 0: the feature configuration
// and immediate fields, else the signed-module check; bits 7:1 the check
// mask of the latter), two bytes of an immediate-field id, then the image.
// For the check, the image's first 16 bytes place the option ROM and the
// firmware module in it (offset and size, little-endian u32 each, clamped
// to the image) and the device's header bytes are the image's own bytes
// from the end backwards.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dovra_fuzz_adapter.h"
#include "dovra_i_secrev.h"
#include "nalcodes.h"

namespace {

std::vector<u8> g_image;
std::vector<u8> g_device;

u32 Le32(const u8* p) {
  u32 v = 0;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

NAL_STATUS ReadRegister(NAL_ADAPTER_HANDLE, u32, u32* value) {
  *value = 0;
  return NAL_SUCCESS;
}
NAL_STATUS WriteRegister(NAL_ADAPTER_HANDLE, u32, u32) {
  return NAL_SUCCESS;
}
BOOLEAN Signed(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES Module) {
  return Module == 7 || Module == 20 ? TRUE : FALSE;
}
// The modules' places as the input gives them, inside the image.
NAL_STATUS ModuleFromImage(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES Module, u8* Image, u32 Size,
                           u8** Start, u32* ModuleSize) {
  if (Size < 16) return NAL_FLASH_BAD_IMAGE;
  const u32 slot = Module == 7 ? 0 : Module == 20 ? 8 : 0;
  const u32 offset = Le32(Image + slot) % Size;
  const u32 bytes = std::min(Le32(Image + slot + 4), Size - offset);
  if (bytes == 0) return NAL_FLASH_REGION_EMPTY;
  *Start = Image + offset;
  *ModuleSize = bytes;
  return NAL_SUCCESS;
}
NAL_STATUS PointerOffset(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES, u8* Word) {
  *Word = 64;
  return NAL_SUCCESS;
}
NAL_STATUS ReadModule(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES, u32 Offset, u8* Buffer, u32 Size) {
  for (u32 i = 0; i < Size; i++)
    Buffer[i] = g_device.empty() ? 0 : g_device[(u64{Offset} + i) % g_device.size()];
  return NAL_SUCCESS;
}
NAL_STATUS ReadWord(NAL_ADAPTER_HANDLE, u32 Offset, u16* Value) {
  *Value = g_device.size() > 2 * u64{Offset} + 1
               ? static_cast<u16>(g_device[2 * Offset] | g_device[2 * Offset + 1] << 8)
               : 0;
  return NAL_SUCCESS;
}

NAL_ADAPTER_STRUCTURE* Adapter() {
  static NAL_ADAPTER_STRUCTURE* a = [] {
    NAL_ADAPTER_STRUCTURE* s = DovraFuzzAdapter(ReadRegister, WriteRegister);
    s->NalInterface.IsFlashModuleSupported = Signed;
    s->NalInterface.IsFlashModuleSigned = Signed;
    s->NalInterface.GetModuleFromComboImage = ModuleFromImage;
    s->NalInterface.GetFlashModulePointerOffset = PointerOffset;
    s->NalInterface.ReadFlashModule = ReadModule;
    s->NalInterface.ReadShadowRam16 = ReadWord;
    return s;
  }();
  return a;
}

void FeatureConfig(u16 id, std::vector<u8>& bytes) {
  std::vector<u16> image(bytes.size() / 2);
  if (!image.empty()) std::memcpy(image.data(), bytes.data(), 2 * image.size());
  const std::vector<u16> before = image;
  const u32 words = static_cast<u32>(image.size());
  u32 count = 0;
  NAL_STATUS status = _NalDovraReadNvmConfigFromBuffer(nullptr, image.data(), words, nullptr, &count);
  if (status == NAL_NOT_ENOUGH_SPACE && count <= 0x8000) {
    std::vector<u8> entries(4 * count);
    status = _NalDovraReadNvmConfigFromBuffer(nullptr, image.data(), words, entries.data(), &count);
    if (status == NAL_SUCCESS &&
        _NalDovraWriteNvmConfigToBuffer(nullptr, image.data(), words, entries.data(), count) !=
            NAL_SUCCESS &&
        image != before)
      __builtin_trap();
  }
  const std::vector<u16> kept = image;
  if (_NalDovraWriteImmediateField(nullptr, id, 0x1234, image.data(), words) != NAL_SUCCESS &&
      image != kept)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const u8 mode = data[0];
  const u16 id = static_cast<u16>(data[1] | data[2] << 8);
  g_image.assign(data + 3, data + size);
  if (mode & 1) {
    FeatureConfig(id, g_image);
    return 0;
  }
  g_device.assign(g_image.rbegin(), g_image.rend());
  const std::vector<u8> before = g_image;
  // Without the revision check, which asks the firmware.
  const u32 checks = (mode >> 1) & ~NAL_DOVRA_CHECK_SECURITY_REVISION;
  (void)_NalDovraDValidateImageForUpdate(Adapter(), checks, g_image.data(),
                                         static_cast<u32>(g_image.size()));
  if (g_image != before) __builtin_trap();
  return 0;
}
