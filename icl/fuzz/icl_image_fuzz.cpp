// Fuzzes the image-file and module parsing of the image-check library: the
// signed modules found in an NVM image (at places the image itself gives,
// handed out unchecked by the fake core) go into a context's cache, and
// every check runs on each. Input: byte 0 picks the adapter's MAC type, the
// rest is the image in the fake core's layout (tests/fake_core.h).
//
// corpus/icl_image_fuzz/valid_image is a seed: MAC type 68 and an image with
// valid 1024-byte modules 7 (trailing header) and 20 (leading header), made
// with the tests' builder (BuildModule(Spec(1024, true, 1, 7)) and
// BuildModule(Spec(1024, false, 1, 20)) in MakeComboImage, after a 0 byte).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fake_core.h"
#include "iclint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const u32 kMacTypes[] = {68, 0x30004, 0x50003, 0x70002, 0x10001};
  if (Size < 2 || Size > (1u << 20)) return 0;
  icl_test::FakeAdapter adapter;
  adapter.mac_type = kMacTypes[Data[0] % 5];
  adapter.check_image_places = false;
  for (NAL_FLASH_MODULES module = 0; module < NAL_FLASH_MODULE_COUNT; module++) {
    adapter.flash[module];
    adapter.signed_modules.insert(module);
  }
  // The image in a block of exactly its size, so that a read past it shows.
  std::vector<u8> image(Data + 1, Data + Size);

  ICL_MODULE_NODE* list = nullptr;
  u32 count = 0;
  if (_IclExtractSignedModulesBufferToList(image.data(), static_cast<u32>(image.size()),
                                           adapter.handle(), &list, &count) == ICL_SUCCESS &&
      count != 0) {
    ICL_ADAPTER_CONTEXT ctx = {};
    ctx.DataCacheEnabled = TRUE;
    ctx.AdapterHandle = adapter.handle();
    ctx.Signature = ICL_ADAPTER_CONTEXT_SIGNATURE;
    if (_IclRecreateIclCtxDataCacheListToCache(&ctx, list, count) == ICL_SUCCESS) {
      u8 header[ICL_CSS_HEADER_SIZE];
      for (u32 i = 0; i < ctx.ModuleCount; i++) {
        const NAL_FLASH_MODULES module = ctx.ModuleIds[i];
        IclVerifyModuleManifest(&ctx, module);
        IclVerifyPublicKey(&ctx, module);
        IclVerifySignature(&ctx, module);
        IclGetModuleManifest(&ctx, module, header);
      }
    }
    _IclFreeDataCache(&ctx);
  }
  _IclFreeModuleNodeList(&list);
  return 0;
}
