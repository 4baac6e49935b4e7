// Feeds arbitrary shadow RAM contents to the test set's NVM autoload check:
// the pointer words 0x3B and 0x3C and the modules they name are the input.
// The check must end with a status, read the shadow RAM only through the
// adapter's word access and write no register; every register it reads
// answers from a register file derived from the input.
//
// Input: the shadow RAM as little-endian words from word 0 (missing words
// read 0xFFFF; the word access refuses offsets past 0x8000).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fenra_d.h"
#include "naladapter.h"
#include "nalcodes.h"

namespace {

constexpr u32 kWords = 0x8000;
std::vector<u16> g_shadow(kWords, 0xFFFF);

NAL_ADAPTER_STRUCTURE* Adapter() {
  static NAL_ADAPTER_STRUCTURE* adapter = [] {
    NAL_ADAPTER_STRUCTURE* a = _NalAllocateAdapterStructure();
    a->Signature = _NalGetAdapterSignature(a);
    (void)_NalAddAdapterHandle(a);
    a->MacType = 0x50001;
    a->NalInterface.ReadShadowRam16 = [](NAL_ADAPTER_HANDLE, u32 o, u16* v) {
      if (o >= kWords) return NAL_EEPROM_BAD_INDEX;
      *v = g_shadow[o];
      return NAL_SUCCESS;
    };
    // A register reads a value of its offset, matching the module's
    // records now and then.
    a->NalInterface.ReadMacRegister32 = [](NAL_ADAPTER_HANDLE, u32 o, u32* v) {
      *v = (o & 0x10) != 0 ? g_shadow[(o >> 2) % kWords] : o;
      return NAL_SUCCESS;
    };
    a->NalInterface.WriteMacRegister32 = [](NAL_ADAPTER_HANDLE, u32, u32) -> NAL_STATUS {
      __builtin_trap();
    };
    return a;
  }();
  return adapter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NAL_ADAPTER_HANDLE handle = reinterpret_cast<NAL_ADAPTER_HANDLE>(Adapter());
  std::fill(g_shadow.begin(), g_shadow.end(), 0xFFFF);
  const size_t words = std::min<size_t>(size / 2, kWords);
  for (size_t i = 0; i < words; i++) g_shadow[i] = static_cast<u16>(data[2 * i] | data[2 * i + 1] << 8);
  for (u32 type : {5u, 6u}) {
    const ZARO_STATUS status = _ZaroFenraVerifyNvmAutoLoad(handle, type);
    if (status != NAL_SUCCESS && status != ZARO_FENRA_AUTOLOAD_FAILED &&
        status != NAL_EEPROM_BAD_INDEX)
      __builtin_trap();
  }
  return 0;
}
