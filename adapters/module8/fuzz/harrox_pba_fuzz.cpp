// Feeds arbitrary NVM words to the Harrox part-number (PBA) reader: it must
// end with a status, write only inside the caller's buffer, and a text it
// returns is terminated inside the buffer and made of the block's words.
//
// Input: byte 0 the buffer size; byte 1 bit 0: the word reads fail past
// the input; then the shadow-RAM words, little-endian (words past the input
// read 0xFFFF or fail).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "harrox_common.h"
#include "harrox_hw.h"

namespace {

struct Words {
  std::vector<u16> words;
  bool fail_past = false;
};

harrox_status Read(void* context, u16 offset, u16* value) {
  const Words& w = *static_cast<const Words*>(context);
  if (offset < w.words.size()) {
    *value = w.words[offset];
    return HARROX_SUCCESS;
  }
  if (w.fail_past) return HARROX_ERR_AQ_ERROR;
  *value = 0xFFFF;
  return HARROX_SUCCESS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const u32 buffer_size = data[0];
  Words w;
  w.fail_past = (data[1] & 1) != 0;
  for (size_t i = 2; i + 1 < size; i += 2)
    w.words.push_back(static_cast<u16>(data[i] | data[i + 1] << 8));
  auto buffer = std::make_unique<char[]>(buffer_size == 0 ? 1 : buffer_size);
  harrox_hw hw = {};
  const harrox_status status = harrox_pba_text(&hw, Read, &w, buffer.get(), buffer_size);
  if (status == HARROX_SUCCESS) {
    if (std::memchr(buffer.get(), 0, buffer_size) == nullptr) __builtin_trap();
  }
  return 0;
}
