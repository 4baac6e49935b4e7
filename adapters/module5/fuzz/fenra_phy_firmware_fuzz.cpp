// Feeds arbitrary firmware images to the outside-PHY upload's readers: the
// lookup of a Qelt firmware module's microcode parts (whatever pointer and
// length words it holds) and the Bcm image's size check and words. A part
// found must lie inside the image, past its header.
//
// Input: byte 0 the Qelt part asked (0-4); the rest is the image, read as
// 16-bit little-endian words by the Qelt lookup and as bytes by the Bcm
// reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fenra_external_phy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x100001) return 0;
  const u32 part = data[0] % 5;
  const u32 bytes = static_cast<u32>(size - 1);
  std::vector<u16> image((bytes + 1) / 2);
  if (bytes != 0) std::memcpy(image.data(), data + 1, bytes);

  u16* found = nullptr;
  u32 length = 0;
  if (_NalFenraQeltGetUcodeModuleFromBuffer(nullptr, part, image.data(), bytes, &found, &length) ==
      NAL_SUCCESS) {
    const u16* end = image.data() + bytes / 2;
    const u32 header = part == 3 ? 2 : 3;
    if (found < image.data() + 1 + header || found > end || length > static_cast<u32>(end - found)) {
      std::abort();
    }
    u32 sum = 0;
    for (u32 i = 0; i < length; i++) sum += found[i];
    (void)sum;
  }

  std::vector<u8> raw(data + 1, data + size);
  if (_NalFenraBcmCheckImage(raw.empty() ? nullptr : raw.data(), bytes) == NAL_SUCCESS) {
    u32 sum = 0;
    for (u32 i = 0; i < bytes; i += 4) sum ^= _NalFenraBcmImageWord(raw.data(), i);
    (void)sum;
  }
  return 0;
}
