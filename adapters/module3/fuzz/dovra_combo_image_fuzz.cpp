// Feeds arbitrary combined images to the module lookup of DovraC and of
// DovraD and later. The lookup must end with one of its statuses, leave the
// image as it was, and on success name a module that lies inside the image;
// on failure it names none.
//
// Input: one byte naming the model (low two bits: DovraC, DovraD, DovraE),
// one byte naming the module, two bytes of the device's option ROM pointer
// word (little-endian), then the image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dovra_flash.h"
#include "dovra_fuzz_adapter.h"
#include "nalcodes.h"

namespace {

u16 g_option_rom_pointer = 0;

NAL_STATUS NoRegister(NAL_ADAPTER_HANDLE, u32, u32* value) {
  *value = 0;
  return NAL_SUCCESS;
}
NAL_STATUS NoWrite(NAL_ADAPTER_HANDLE, u32, u32) { return NAL_SUCCESS; }

// The device's NVM: the option ROM pointer as the input says, 0x40 sectors
// of provisioning area, every other word erased.
NAL_STATUS ShadowWord(NAL_ADAPTER_HANDLE, u32 offset, u16* value) {
  *value = offset == 5 ? g_option_rom_pointer : offset == 65 ? 0x40 : 0xFFFF;
  return NAL_SUCCESS;
}

NAL_ADAPTER_STRUCTURE* Adapter() {
  static NAL_ADAPTER_STRUCTURE* adapter = [] {
    NAL_ADAPTER_STRUCTURE* a = DovraFuzzAdapter(NoRegister, NoWrite);
    static NAL_DOVRA_PRIVATE_DATA data = {};
    data.Hw.back = a;
    data.Hw.mvals = dovra_mvals_table[1];
    a->PrivateData = &data;
    a->NalInterface.ReadShadowRam16 = ShadowWord;
    return a;
  }();
  return adapter;
}

bool Allowed(NAL_STATUS status) {
  return status == NAL_SUCCESS || status == NAL_INVALID_PARAMETER ||
         status == NAL_FLASH_BAD_IMAGE || status == NAL_FLASH_REGION_EMPTY ||
         status == NAL_SHADOW_RAM_POINTERS_CORRUPTED;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static const NAL_MAC_TYPE kMacs[] = {NAL_DOVRAC, NAL_DOVRAD, NAL_DOVRAE, NAL_DOVRAF};
  NAL_ADAPTER_STRUCTURE* adapter = Adapter();
  adapter->MacType = kMacs[data[0] & 3];
  const NAL_FLASH_MODULES module = data[1] % NAL_FLASH_MODULE_COUNT;
  g_option_rom_pointer = static_cast<u16>(data[2] | data[3] << 8);
  std::vector<u8> image(data + 4, data + size);
  const std::vector<u8> before = image;

  u8* start = reinterpret_cast<u8*>(1);
  u32 module_size = 0xDEADBEEF;
  const u32 image_size = static_cast<u32>(image.size());
  const NAL_STATUS status =
      adapter->MacType == NAL_DOVRAC
          ? _NalDovraCGetModuleFromComboImage(adapter, module, image.data(), image_size, &start,
                                              &module_size)
          : _NalDovraDGetModuleFromComboImage(adapter, module, image.data(), image_size, &start,
                                              &module_size);
  if (!Allowed(status)) __builtin_trap();
  if (image != before) __builtin_trap();
  if (status == NAL_SUCCESS) {
    if (start < image.data()) __builtin_trap();
    const u64 offset = static_cast<u64>(start - image.data());
    if (offset + module_size > image_size) __builtin_trap();
  } else if (status != NAL_INVALID_PARAMETER && start != nullptr) {
    __builtin_trap();
  }
  return 0;
}
