// Feeds arbitrary shadow RAM contents to the readers that take offsets and
// sizes from the NVM: the PBA string, the module data behind a pointer
// word and the checksum. Each must end with a status and touch only the
// shadow RAM words (through the control register) and the caller's buffer.
//
// Input: byte 0 the shadow RAM size code (low 3 bits), byte 1 the PBA
// buffer size, byte 2 the module pointer word, bytes 3-4 the offset in the
// module, 5-6 the data offset, 7 the word count; then the shadow RAM
// words, little-endian (words past the input read 0xFFFF).
//
// The shadow RAM control register answers at once: every read is done.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fenra_nvm.h"
#include "fenra_reset.h"
#include "naladapter.h"

namespace {

std::vector<u16> g_words;
u32 g_size_code = 0;
u32 g_address = 0;

u16 Word(u32 i) { return i < g_words.size() ? g_words[i] : 0xFFFF; }

NAL_STATUS ReadRegister(NAL_ADAPTER_HANDLE, u32 offset, u32* value) {
  switch (offset) {
    case FENRA_GLNVM_GENS:
      *value = g_size_code << FENRA_GLNVM_GENS_SR_SIZE_SHIFT;
      break;
    case FENRA_GLNVM_FLA:
      *value = FENRA_GLNVM_FLA_LOCKED;
      break;
    case FENRA_GLNVM_SRCTL:
      *value = FENRA_GLNVM_SRCTL_DONE;
      break;
    case FENRA_GLNVM_SRDATA:
      *value = u32{Word(g_address)} << FENRA_GLNVM_SRDATA_RDDATA_SHIFT;
      break;
    default:
      *value = 0;
  }
  return NAL_SUCCESS;
}

NAL_STATUS WriteRegister(NAL_ADAPTER_HANDLE, u32 offset, u32 value) {
  if (offset == FENRA_GLNVM_SRCTL) g_address = (value >> FENRA_GLNVM_SRCTL_ADDR_SHIFT) & 0xFFFF;
  return NAL_SUCCESS;
}

NAL_ADAPTER_STRUCTURE* Adapter() {
  static NAL_ADAPTER_STRUCTURE* adapter = [] {
    NAL_ADAPTER_STRUCTURE* a = _NalAllocateAdapterStructure();
    a->Signature = _NalGetAdapterSignature(a);
    a->NalInterface.ReadMacRegister32 = ReadRegister;
    a->NalInterface.WriteMacRegister32 = WriteRegister;
    (void)_NalAddAdapterHandle(a);
    return a;
  }();
  return adapter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  g_size_code = data[0] & 7;
  g_words.assign((size - 8) / 2, 0);
  for (size_t i = 0; i < g_words.size(); i++) {
    g_words[i] = static_cast<u16>(data[8 + 2 * i] | data[9 + 2 * i] << 8);
  }
  fenra_hw hw = {};
  hw.back = Adapter();
  hw.mac_type = FENRA_MAC_A;  // the control-register path
  if (fenra_init_nvm(&hw) != FENRA_SUCCESS) return 0;

  std::vector<u8> pba(data[1]);
  (void)fenra_read_pba_string(&hw, pba.data(), static_cast<u32>(pba.size()));

  std::vector<u16> section(data[7]);
  (void)fenra_read_nvm_module_section(&hw, data[2], static_cast<u16>(data[3] | data[4] << 8),
                                      static_cast<u16>(data[5] | data[6] << 8), data[7],
                                      section.data());
  u16 checksum = 0;
  (void)fenra_validate_nvm_checksum(&hw, &checksum);
  return 0;
}
