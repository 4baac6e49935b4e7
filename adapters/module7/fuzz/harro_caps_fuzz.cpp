// Feeds arbitrary capability lists to the parse of the firmware's answer,
// into the function or the device record. The parse must end, keep every
// pin flag 0 or 1 with the pin counts within their tables, cap maxtc when
// the device has more than four functions, and read nothing beyond the
// elements it is given.
//
// Input: one byte choosing the list (bit 0: device) and the device's
// number of functions (bits 4-7), then the elements, 32 bytes each (a
// partial last element is dropped).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "harro_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool device = (data[0] & 1) != 0;
  const u16 opcode = device ? HARRO_AQC_OPC_LIST_DEV_CAPS : HARRO_AQC_OPC_LIST_FUNC_CAPS;
  const size_t count = (size - 1) / HARRO_CAP_ELEMENT_SIZE;
  // The elements alone on the heap, so a read past them shows.
  auto elements = std::make_unique<u8[]>(count * HARRO_CAP_ELEMENT_SIZE + 1);
  std::memcpy(elements.get(), data + 1, count * HARRO_CAP_ELEMENT_SIZE);

  auto hw = std::make_unique<harro_hw>();
  std::memset(hw.get(), 0, sizeof(harro_hw));
  hw->dev_caps.num_funcs = data[0] >> 4;
  harro_store_caps(hw.get(), elements.get(), static_cast<u32>(count), opcode);

  const harro_hw_common_caps& caps = device ? hw->dev_caps.common_cap : hw->func_caps.common_cap;
  if (caps.led_pin_num > sizeof(caps.led) || caps.sdp_pin_num > sizeof(caps.sdp)) {
    __builtin_trap();
  }
  for (u8 v : caps.led) {
    if (v > 1) __builtin_trap();
  }
  for (u8 v : caps.sdp) {
    if (v > 1) __builtin_trap();
  }
  if (hw->dev_caps.num_funcs > 4 && caps.maxtc > 4) __builtin_trap();
  if (!device && hw->func_caps.guar_num_vsi > 768) __builtin_trap();
  return 0;
}
