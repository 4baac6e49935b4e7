// Feeds arbitrary combined images to the module's image readers: the
// module size and offset in an image (pointer units, control bits), the
// module taken from the image, the image type and the netlist text of the
// image. Each must end with a status; a module handed back lies wholly
// inside the image, and a text is terminated inside its 64 bytes.
//
// Input: byte 0 bit 0 the multi-port flag; then the image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "harro_flash.h"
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
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Bed bed;
  if (size < 1 || size > 0x80000) return 0;
  harro_hw& hw = bed.hw;
  std::memset(static_cast<void*>(&hw), 0, sizeof(hw));
  hw.back = bed.adapter;
  hw.multi_port_mode = data[0] & 1;
  const u32 length = static_cast<u32>(size - 1);
  // The image alone on the heap, so a read past it shows.
  auto image = std::make_unique<u8[]>(length + 1);
  std::memcpy(image.get(), data + 1, length);
  NAL_ADAPTER_HANDLE handle = bed.adapter;
  u16* words = reinterpret_cast<u16*>(image.get());

  for (NAL_FLASH_MODULES module : {0u, 7u, 13u, 14u, 20u}) {
    u32 module_size = 0, offset = 0;
    (void)_NalHarroGetFlashModuleSizeFromBuffer(handle, module, words, length, &module_size);
    (void)_NalHarroGetFlashModuleOffsetFromImage(handle, words, length, module, &offset);
    u8* start = nullptr;
    if (_NalHarroGetModuleFromComboImage(handle, module, words, length, &start, &module_size) ==
        NAL_SUCCESS) {
      if (start < image.get() || start + module_size > image.get() + length) __builtin_trap();
    }
  }
  u32 type = 0;
  (void)_NalHarroGetFlashImageType(image.get(), length, &type);
  char text[64];
  std::memset(text, 0x5A, sizeof text);
  if (_NalHarroGetNetlistVersionString(handle, words, length, text) == NAL_SUCCESS &&
      std::memchr(text, 0, sizeof text) == nullptr) {
    __builtin_trap();
  }
  return 0;
}
