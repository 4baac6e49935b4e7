// Resource lists come from the device registry: any bytes must parse
// without reading outside them.
#include <cstddef>
#include <cstdint>

#include "naldevice.h"
#include "winnetdriver_i.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NAL_DEVICE device = {};
  _NalParseResourceList(data, static_cast<u32>(size), &device);
  if (device.ResourceCount > NAL_MAX_DEVICE_RESOURCES) __builtin_trap();
  return 0;
}
