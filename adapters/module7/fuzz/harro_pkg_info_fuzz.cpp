// Feeds arbitrary FPX package files to the module's package-information
// reader. It must end with a status, read only inside the buffer (the
// package sits alone on the heap, so a read past it shows) and leave the
// package as it was.
//
// Input: the package file as it stands.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "harro_update.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::unique_ptr<u8[]> pkg(new u8[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(pkg.get(), data, size);
  NAL_FPX_PACKAGE_INFO info;
  std::memset(&info, 0xA5, sizeof(info));
  const NAL_STATUS status =
      _NalHarroGetFpxPackageInfoFromBuffer(nullptr, pkg.get(), static_cast<u32>(size), &info);
  if (size != 0 && std::memcmp(pkg.get(), data, size) != 0) __builtin_trap();
  if (status == NAL_SUCCESS && std::memcmp(info.NameTail, info.Name + 28, 4) != 0) __builtin_trap();
  return 0;
}
