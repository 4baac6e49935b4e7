// Feeds arbitrary shadow-RAM contents to the readers that take offsets and
// lengths from the NVM: the preserved-field walk and the part-number text.
// Each must end with a status, read only shadow-RAM words through the
// firmware's read command, and write only inside the caller's buffer; a
// record it finds lies inside the area, and a part number it returns is
// terminated inside the buffer.
//
// Input: byte 0 the shadow-RAM size code (low 3 bits, at most 6), byte 1
// the part-number buffer size, bytes 2-3 a record type to find
// (little-endian); then the shadow-RAM words, little-endian (words past the
// input read 0xFFFF).
//
// The firmware is a stand-in behind the CSR Tools-queue window: a doorbell
// answers at once in the first window, NVM reads of module 0 from the words
// above, the resource requests with success.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "harro_hw.h"
#include "harro_nvm.h"
#include "naladapter.h"
#include "nalcodes.h"

namespace {

struct Firmware {
  std::vector<u16> words;
  u32 size_code = 0;
  u32 window[1024] = {};
  u32 desc[16] = {};
  u32 status = 0;
};
Firmware g;

u16 Word(u32 i) { return i < g.words.size() ? g.words[i] : 0xFFFF; }

void Answer() {
  harro_aq_desc d;
  std::memcpy(&d, g.desc, sizeof(d));
  d.flags = static_cast<u16>(d.flags | HARRO_AQ_FLAG_DD | HARRO_AQ_FLAG_CMP);
  d.retval = 0;
  if (d.opcode == harro_aqc_opc_nvm_read) {
    const u32 offset = u32{harro_desc_get16(&d, 16)} | u32{harro_desc_get8(&d, 18)} << 16;
    const u32 length = harro_desc_get16(&d, 22);
    const u32 words = 512u << g.size_code;
    if (harro_desc_get16(&d, 20) != 0 || offset + length > 2 * words || length > sizeof(g.window)) {
      d.retval = 14;
      d.flags = static_cast<u16>(d.flags | HARRO_AQ_FLAG_ERR);
    } else {
      auto* bytes = reinterpret_cast<u8*>(g.window);
      for (u32 i = 0; i < length; i++) {
        const u32 at = offset + i;
        bytes[i] = static_cast<u8>(Word(at / 2) >> (8 * (at % 2)));
      }
    }
  } else if (d.opcode != 0x0008 && d.opcode != 0x0009) {
    __builtin_trap();  // nothing else is sent
  }
  std::memcpy(g.desc, &d, sizeof(d));
  g.status = HARRO_CSR_STATUS_STAGE1;  // the response in the first window
}

NAL_STATUS ReadRegister(NAL_ADAPTER_HANDLE, u32 offset, u32* value) {
  if (offset >= HARRO_CSR_DATA && offset < HARRO_CSR_DATA + HARRO_CSR_DATA_SIZE) {
    *value = g.window[(offset - HARRO_CSR_DATA) / 4];
  } else if (offset >= HARRO_CSR_DESC && offset < HARRO_CSR_DESC + 64) {
    *value = g.desc[(offset - HARRO_CSR_DESC) / 4];
  } else if (offset == HARRO_CSR_STATUS) {
    *value = g.status;
  } else if (offset == HARRO_CSR_ENABLE) {
    *value = 1;
  } else if (offset == HARRO_GLNVM_GENS) {
    *value = g.size_code << HARRO_GLNVM_GENS_SR_SIZE_SHIFT;
  } else if (offset == HARRO_GLNVM_FLA) {
    *value = HARRO_GLNVM_FLA_LOCKED;
  } else {
    *value = 0;
  }
  return NAL_SUCCESS;
}

NAL_STATUS WriteRegister(NAL_ADAPTER_HANDLE, u32 offset, u32 value) {
  if (offset >= HARRO_CSR_DATA && offset < HARRO_CSR_DATA + HARRO_CSR_DATA_SIZE) {
    g.window[(offset - HARRO_CSR_DATA) / 4] = value;
  } else if (offset >= HARRO_CSR_DESC && offset < HARRO_CSR_DESC + 64) {
    g.desc[(offset - HARRO_CSR_DESC) / 4] = value;
  } else if (offset == HARRO_CSR_STATUS) {
    g.status = value;
    if (value & HARRO_CSR_STATUS_PENDING) Answer();
  }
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

// The module's Tools-queue services: always granted here.
NAL_STATUS _NalHarroAcquireToolsAq(NAL_ADAPTER_HANDLE) { return NAL_SUCCESS; }
NAL_STATUS _NalHarroReleaseToolsAq(NAL_ADAPTER_HANDLE) { return NAL_SUCCESS; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  g.size_code = std::min<u32>(data[0] & 7, 6);
  g.words.assign((size - 4) / 2, 0);
  for (size_t i = 0; i < g.words.size(); i++) {
    g.words[i] = static_cast<u16>(data[4 + 2 * i] | data[5 + 2 * i] << 8);
  }
  auto hw = std::make_unique<harro_hw>();
  std::memset(static_cast<void*>(hw.get()), 0, sizeof(harro_hw));
  hw->back = Adapter();
  hw->tools_aq_mode = 1;
  hw->tools_aq_in_csr = 1;
  hw->revision_id = 1;
  if (harro_init_nvm(hw.get()) != HARRO_SUCCESS) __builtin_trap();

  const u16 type = static_cast<u16>(data[2] | data[3] << 8);
  u16 offset = 0, length = 0;
  if (harro_find_pfa_tlv(hw.get(), &offset, &length, type) == HARRO_SUCCESS) {
    const u32 p = Word(0x40);
    const u32 end = p + Word(p);
    if (length == 0 || offset <= p || u32{offset} + 2 + length > end) __builtin_trap();
  }

  // The buffer alone on the heap, so a write past it shows.
  const u32 buffer_size = data[1];
  auto buffer = std::make_unique<u8[]>(buffer_size + 1);
  if (harro_read_pba_string(hw.get(), buffer.get(), buffer_size) == HARRO_SUCCESS) {
    if (std::memchr(buffer.get(), 0, buffer_size) == nullptr) __builtin_trap();
  }
  return 0;
}
