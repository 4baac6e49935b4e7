// Feeds arbitrary netlist modules to the netlist version reader: it must
// refuse a module too short for a word it reads, read only inside the
// module, and terminate its text inside the 64 bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "harro_flash.h"
#include "nalcodes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x40000) return 0;
  // The module alone on the heap, so a read past it shows.
  auto module = std::make_unique<u8[]>(size + 1);
  if (size != 0) std::memcpy(module.get(), data, size);
  char text[64];
  std::memset(text, 0x5A, sizeof text);
  const NAL_STATUS status =
      _NalHarroFormatNetlistVersion(module.get(), static_cast<u32>(size), text);
  if (status == NAL_SUCCESS && std::memchr(text, 0, sizeof text) == nullptr) __builtin_trap();
  if (status == NAL_SUCCESS && size < 8) __builtin_trap();
  return 0;
}
