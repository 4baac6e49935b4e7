// Feeds arbitrary NVM images to the module's image validation: the signed
// module headers (the option ROM's 660 bytes before its end) and their
// fields, the security revision against the stored minimum or the device's.
// Modules may lie anywhere in the image and be of any size that ends inside
// it, as the module locator gives them. The validation must end with a
// status, read only inside the image (alone on the heap), and change
// neither the image nor the device.
//
// Input: byte 0 the validation flags; byte 1 bit 0 opt-in, bit 1 recovery
// mode; bytes 2-9 the NVM and option-ROM modules' starts and bytes 10-13
// their sizes (u16 each, taken modulo what fits); the rest is the image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "harro_update.h"
#include "naladapter.h"
#include "nalapi.h"
#include "nalcodes.h"

namespace {

constexpr u32 kDeviceModule = 0x1000;
u8 g_device[kDeviceModule];  // both signed modules of the device
bool g_opt_in = false;
u32 g_start[2], g_size[2];  // NVM, option ROM
u16 g_pfa[8] = {1, 3, 0, 2, 0, 0, 0, 0};
harro_hw g_record;

NAL_ADAPTER_STRUCTURE* Adapter() {
  static NAL_ADAPTER_STRUCTURE* adapter = [] {
    NAL_ADAPTER_STRUCTURE* a = _NalAllocateAdapterStructure();
    a->Signature = _NalGetAdapterSignature(a);
    (void)_NalAddAdapterHandle(a);
    a->PrivateData = &g_record;
    NAL_ADAPTER_INTERFACE& i = a->NalInterface;
    i.IsOptInSupported = [](NAL_ADAPTER_HANDLE) -> BOOLEAN { return g_opt_in ? TRUE : FALSE; };
    i.AcquireFlashOwnership = [](NAL_ADAPTER_HANDLE, BOOLEAN) { return NAL_SUCCESS; };
    i.ReleaseFlashOwnership = [](NAL_ADAPTER_HANDLE) { return NAL_SUCCESS; };
    i.FindPfaSubmoduleOffset = [](NAL_ADAPTER_HANDLE, u16, u16*, u32, u32* offset) {
      *offset = 0;
      return NAL_SUCCESS;
    };
    i.GetPfaSubmoduleLength = [](NAL_ADAPTER_HANDLE, u16, u16*, u32, u16* length) {
      *length = 5;
      return NAL_SUCCESS;
    };
    i.ReadShadowRamBuffer16 = [](NAL_ADAPTER_HANDLE, u32 offset, u32 count, u16* buffer) {
      if (u64{offset} + count > 8) return NAL_INVALID_PARAMETER;
      std::memcpy(buffer, g_pfa + offset, 2 * count);
      return NAL_SUCCESS;
    };
    i.IsFlashModuleSupported = [](NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES m) -> BOOLEAN {
      return m == 7 || m == 14;
    };
    i.IsFlashModuleSigned = [](NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES m) -> BOOLEAN {
      return m == 7 || m == 14;
    };
    i.GetModuleFromComboImage = [](NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES m, u8* image, u32,
                                   u8** start, u32* size) {
      const unsigned k = m == 14 ? 0 : 1;
      *start = image + g_start[k];
      *size = g_size[k];
      return NAL_SUCCESS;
    };
    i.ReadFlashModule = [](NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES, u32 offset, u8* buffer,
                           u32 length) {
      if (u64{offset} + length > kDeviceModule) return NAL_FLASH_BAD_IMAGE;
      std::memcpy(buffer, g_device + offset, length);
      return NAL_SUCCESS;
    };
    for (u32 b = 0; b < kDeviceModule; b++) g_device[b] = static_cast<u8>(b * 13);
    return a;
  }();
  return adapter;
}

u32 Le16(const uint8_t* p) {
  return u32{p[0]} | u32{p[1]} << 8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 14 || size > (1u << 20)) return 0;
  NAL_ADAPTER_STRUCTURE* adapter = Adapter();
  NAL_ADAPTER_HANDLE handle = reinterpret_cast<NAL_ADAPTER_HANDLE>(adapter);
  std::memset(static_cast<void*>(&g_record), 0, sizeof(g_record));
  const u8 flags = data[0];
  g_opt_in = (data[1] & 1) != 0;
  g_record.recovery_mode = (data[1] & 2) ? 1 : 0;
  const u32 image_size = static_cast<u32>(size - 14);
  std::unique_ptr<u8[]> image(new u8[image_size == 0 ? 1 : image_size]);
  if (image_size != 0) std::memcpy(image.get(), data + 14, image_size);
  for (unsigned k = 0; k < 2; k++) {
    // A module that ends inside the image.
    g_start[k] = image_size == 0
                     ? 0
                     : (Le16(data + 2 + 4 * k) | Le16(data + 4 + 4 * k) << 16) % (image_size + 1);
    const u32 room = image_size - g_start[k];
    g_size[k] = room == 0 ? 0 : Le16(data + 10 + 2 * k) % (room + 1);
  }
  u8 device_before[kDeviceModule];
  std::memcpy(device_before, g_device, kDeviceModule);
  (void)_NalHarroValidateImageForUpdate(handle, flags, image.get(), image_size);
  if (image_size != 0 && std::memcmp(image.get(), data + 14, image_size) != 0) __builtin_trap();
  if (std::memcmp(device_before, g_device, kDeviceModule) != 0) __builtin_trap();
  return 0;
}
