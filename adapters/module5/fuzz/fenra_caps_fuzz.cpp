// Feeds arbitrary capability lists to the parse of the firmware's answer:
// every element id, revision and value, into the function or the device
// record. The parse must end, leave every pin flag 0 or 1 and mark the
// record parsed; it reads nothing beyond the elements it is given.
//
// Input: one byte choosing the list (bit 0: device), then the elements,
// 32 bytes each (a partial last element is dropped).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fenra_hw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const u32 list = (data[0] & 1) != 0 ? FENRA_AQC_LIST_DEV_CAP : FENRA_AQC_LIST_FUNC_CAP;
  const size_t count = (size - 1) / FENRA_CAP_ELEMENT_SIZE;
  // The elements alone on the heap, so a read past them shows.
  auto elements = std::make_unique<u8[]>(count * FENRA_CAP_ELEMENT_SIZE + 1);
  std::memcpy(elements.get(), data + 1, count * FENRA_CAP_ELEMENT_SIZE);

  // A record without queues: the port reads through the firmware fail at
  // once and count no port.
  auto hw = std::make_unique<fenra_hw>();
  std::memset(hw.get(), 0, sizeof(fenra_hw));
  hw->mac_type = FENRA_MAC_A;
  hw->pf_id = data[0];
  fenra_parse_discover_capabilities(hw.get(), elements.get(), static_cast<u32>(count), list);

  const fenra_hw_capabilities& caps = list == FENRA_AQC_LIST_DEV_CAP ? hw->dev_caps : hw->func_caps;
  if (caps.parsed_mark != 5 || caps.fcoe != 0) __builtin_trap();
  for (u32 pin = 0; pin < 30; pin++) {
    if (caps.led[pin] > 1 || caps.sdp[pin] > 1) __builtin_trap();
  }
  return 0;
}
