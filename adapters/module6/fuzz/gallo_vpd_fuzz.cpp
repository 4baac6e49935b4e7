// Feeds arbitrary VPD contents to the endpoint-number walk: every walk must
// end with a status, read only inside the 32 KiB VPD space and take no more
// reads than the space can hold resources and fields.
//
// Input: the VPD bytes from address 0 (the rest of the space reads 0xFF, as
// an erased part does).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gallo_i.h"
#include "nalcodes.h"

namespace {

struct Image {
  const uint8_t* data;
  size_t size;
  uint32_t reads;
};

NAL_STATUS Read(void* Context, u16 Address, u32 Count, u8* Out) {
  auto* image = static_cast<Image*>(Context);
  if (u32{Address} + Count > NAL_GALLO_VPD_SPACE) std::abort();  // outside the space
  if (++image->reads > NAL_GALLO_VPD_SPACE) std::abort();        // a walk without end
  for (u32 i = 0; i < Count; i++) {
    const u32 at = u32{Address} + i;
    Out[i] = at < image->size ? image->data[at] : 0xFF;
  }
  return NAL_SUCCESS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Image image{data, size, 0};
  u8 pep = 0xFF;
  const NAL_STATUS status = _NalGalloWalkVpdForPep(Read, &image, &pep);
  if (status != NAL_SUCCESS && status != NAL_FEATURE_NOT_SUPPORTED_IN_MODE) std::abort();
  if (status != NAL_SUCCESS && pep != 0xFF) std::abort();  // a failed walk names no endpoint
  return 0;
}
