// Feeds arbitrary combined flash images to the module's image readers: the
// module look-up (banks, pointer words, second copies) for every module,
// and the validation that walks the signed modules' headers. Every module
// found must lie inside the image; nothing may be read past it.
//
// Input: byte 0 bit 0 chooses FenraB (else FenraA), bit 1 a small map
// whose module sizes exceed what short images hold; the rest is the image,
// on the heap alone so that a read past it shows.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fenra_flash.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "nalmodule.h"

namespace {

bool g_small = false;

// A module map of the layout's shape: pointer words and sizes.
struct MapRow {
  NAL_FLASH_MODULES module;
  u8 word;
  u32 size;
  BOOLEAN is_signed;
};
constexpr MapRow kMap[] = {
    {0, 0, 0x10000, FALSE},    {1, 0x03, 0x2000, TRUE},    {3, 0x09, 0x2000, FALSE},
    {7, 0x05, 0x122000, TRUE}, {8, 0x0C, 0x122000, TRUE},  {12, 0x4D, 0x20000, FALSE},
    {14, 0x42, 0x1000, TRUE},  {20, 0x0B, 0x122000, TRUE}, {29, 0x40, 0x1000, FALSE},
    {30, 0x46, 0x1000, FALSE}, {33, 0x50, 0x1000, FALSE},
};

const MapRow* RowOf(NAL_FLASH_MODULES Module) {
  for (const MapRow& row : kMap) {
    if (row.module == Module) return &row;
  }
  return nullptr;
}

BOOLEAN Supported(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES Module) {
  return RowOf(Module) != nullptr ? TRUE : FALSE;
}
BOOLEAN Signed(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES Module) {
  const MapRow* row = RowOf(Module);
  return row != nullptr ? row->is_signed : FALSE;
}
NAL_STATUS Size(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES Module, u32* Bytes) {
  const MapRow* row = RowOf(Module);
  if (row == nullptr || Bytes == nullptr) return NAL_INVALID_PARAMETER;
  *Bytes = g_small && row->size > 0x1000 ? 0x1000 : row->size;
  return NAL_SUCCESS;
}
NAL_STATUS Pointer(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES Module, u8* Word) {
  const MapRow* row = RowOf(Module);
  if (row == nullptr || row->module == 0 || Word == nullptr) return NAL_INVALID_PARAMETER;
  *Word = row->word;
  return NAL_SUCCESS;
}
// The adapter's copy of a module: zeros.
NAL_STATUS ReadModule(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES, u32, u8* Buffer, u32 Bytes) {
  std::memset(Buffer, 0, Bytes);
  return NAL_SUCCESS;
}
NAL_STATUS ReadWord(NAL_ADAPTER_HANDLE, u32, u16* Value) {
  *Value = 0;
  return NAL_SUCCESS;
}

NAL_ADAPTER_STRUCTURE* MakeAdapter() {
  static NAL_ADAPTER_STRUCTURE* adapter = nullptr;
  static NAL_FENRA_ADAPTER_INTERFACE* record = nullptr;
  if (adapter == nullptr) {
    adapter = _NalAllocateAdapterStructure();
    record = new NAL_FENRA_ADAPTER_INTERFACE();
    adapter->PrivateData = record;
    adapter->Signature = _NalGetAdapterSignature(adapter);
    (void)_NalAddAdapterHandle(adapter);
    NAL_ADAPTER_INTERFACE& ops = adapter->NalInterface;
    ops.IsFlashModuleSupported = Supported;
    ops.IsFlashModuleSigned = Signed;
    ops.GetFlashModuleSize = Size;
    ops.GetFlashModulePointerOffset = Pointer;
    ops.GetModuleFromComboImage = _NalFenraGetModuleFromComboImage;
    ops.ReadFlashModule = ReadModule;
    ops.ReadShadowRam16 = ReadWord;
  }
  return adapter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  NAL_ADAPTER_STRUCTURE* adapter = MakeAdapter();
  adapter->MacType = (data[0] & 1) ? NAL_FENRAB : NAL_FENRAA;
  g_small = (data[0] & 2) != 0;
  const u32 bytes = static_cast<u32>(size - 1);
  auto image = std::make_unique<u8[]>(bytes + 1);
  std::memcpy(image.get(), data + 1, bytes);
  for (const MapRow& row : kMap) {
    u8* start = nullptr;
    u32 length = 0;
    if (_NalFenraGetModuleFromComboImage(adapter, row.module, image.get(), bytes, &start,
                                         &length) == NAL_SUCCESS) {
      if (start < image.get() || u64(start - image.get()) + length > bytes) __builtin_trap();
    }
  }
  // Checks without the ones that need firmware (security revision).
  (void)_NalFenraValidateImageForUpdate(adapter, 0x3E, image.get(), bytes);
  return 0;
}
