// Feeds arbitrary NVM images to the image readers of the modular NVM: the
// module lookup of every module, the size from the image, the update
// validation and the MAC preservation (which reads the device's module 23
// through the flash slots of a bare adapter holding a fixed NVM). Every
// reader must end with one of its statuses; the lookup must name a module
// inside the image; the validation must leave the image as it was; the MAC
// preservation writes only inside the image's module 23.
//
// Input: the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gallo_flash.h"
#include "naladapter.h"
#include "nalcodes.h"

namespace {

// The device: module 22 pointing at module 23 at 0x1000 (one sector).
std::vector<u8>& Device() {
  static std::vector<u8> device = [] {
    std::vector<u8> d(0x4000, 0xFF);
    d[12] = 1;
    d[13] = 0x00;
    d[14] = 0x10;
    d[15] = 0x00;
    for (u32 i = 0; i < 0x1000; ++i) d[0x1000 + i] = static_cast<u8>(i * 7);
    return d;
  }();
  return device;
}

NAL_STATUS NoRegister(NAL_ADAPTER_HANDLE, u32, u32* value) {
  *value = 0;
  return NAL_SUCCESS;
}
NAL_STATUS NoWrite(NAL_ADAPTER_HANDLE, u32, u32) { return NAL_SUCCESS; }

NAL_STATUS DeviceRead8(NAL_ADAPTER_HANDLE, u32 offset, u8* value) {
  if (offset >= Device().size()) return NAL_INVALID_PARAMETER;
  *value = Device()[offset];
  return NAL_SUCCESS;
}

NAL_STATUS DeviceRead32(NAL_ADAPTER_HANDLE, u32 offset, u32* value) {
  if (static_cast<u64>(offset) + 4 > Device().size()) return NAL_INVALID_PARAMETER;
  std::memcpy(value, Device().data() + offset, 4);
  return NAL_SUCCESS;
}

NAL_ADAPTER_STRUCTURE* Adapter() {
  static NAL_ADAPTER_STRUCTURE* adapter = [] {
    NAL_ADAPTER_STRUCTURE* a = _NalAllocateAdapterStructure();
    a->Signature = _NalGetAdapterSignature(a);
    a->NalInterface.ReadMacRegister32 = NoRegister;
    a->NalInterface.WriteMacRegister32 = NoWrite;
    a->NalInterface.ReadFlash8 = DeviceRead8;
    a->NalInterface.ReadFlash32 = DeviceRead32;
    (void)_NalAddAdapterHandle(a);
    return a;
  }();
  return adapter;
}

bool Allowed(NAL_STATUS status) {
  return status == NAL_SUCCESS || status == NAL_INVALID_PARAMETER ||
         status == NAL_FLASH_BAD_IMAGE || status == NAL_FLASH_REGION_EMPTY ||
         status == NAL_SHADOW_RAM_POINTERS_CORRUPTED || status == NAL_RESOURCE_NOT_AVAILABLE;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  NAL_ADAPTER_HANDLE handle = Adapter();
  std::vector<u8> image(data, data + size);
  const u32 image_size = static_cast<u32>(size);
  for (NAL_FLASH_MODULES module = 20; module <= 29; ++module) {
    u8* start = nullptr;
    u32 length = 0;
    const NAL_STATUS status = _NalGalloGetModuleFromComboImage(
        handle, module, image.data(), image_size, &start, &length);
    Check(Allowed(status));
    if (status == NAL_SUCCESS) {
      Check(start >= image.data());
      Check(static_cast<u64>(start - image.data()) + length <= image_size);
    }
    u32 module_size = 0;
    Check(Allowed(_NalGalloGetFlashModuleSizeFromBuffer(handle, module, image.data(), image_size,
                                                        &module_size)));
  }
  const std::vector<u8> before = image;
  Check(Allowed(_NalGalloValidateImage(handle, image.data(), image_size)));
  Check(image == before);
  // The preservation may write module 23 of the image only: everything
  // outside [A, A + 4096) stays.
  const NAL_STATUS preserved = _NalGalloPreserveMacAddresses(handle, image.data(), image_size);
  Check(Allowed(preserved));
  if (preserved != NAL_SUCCESS) {
    Check(image == before);
  } else {
    const u32 base = static_cast<u32>(before[13]) << 16 | static_cast<u32>(before[14]) << 8 |
                     before[15];
    for (u32 i = 0; i < image_size; ++i) {
      if (i < base || i >= base + 0x1000) Check(image[i] == before[i]);
    }
  }
  return 0;
}
