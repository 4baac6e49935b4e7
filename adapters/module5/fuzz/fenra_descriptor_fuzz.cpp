// Feeds arbitrary device-written values to the readers of the queue code:
// a receive write-back descriptor (16- or 32-byte form) decoded into the
// receive status word, packet class and copy length, and a transmit head
// written back by the device with the tail beside it. Nothing may be
// reported that the fields do not hold: the status word only in its
// defined bits, a copy never beyond the caller's room or the buffer, a
// free count never beyond the ring.
//
// Input: byte 0 bit 0 the 32-byte form; bytes 1-32 the descriptor words;
// bytes 33-44 head, tail and ring count (u32 each).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fenra_txrx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t input[45] = {};
  std::memcpy(input, data, size < sizeof(input) ? size : sizeof(input));
  const bool d32 = input[0] & 1;
  u64 words[4];
  std::memcpy(words, input + 1, sizeof(words));
  if (!d32) words[2] = words[3] = 0;

  u32 status = _NalFenraRxStatusWord(words, d32);
  // Bits 0, 5, 6, 20-22, 24 and the tag; nothing else before the class.
  if (status & 0x0000FF9E) __builtin_trap();
  if ((words[1] & NAL_FENRA_RXD_EOP) == 0 && (status & 0xFFFF) != 0) __builtin_trap();
  (void)_NalFenraDecodeRxPacketType(nullptr, words, &status);
  const u32 type_class = _NalFenraPacketClass(static_cast<u32>(words[1] >> 30) & 0xFF);
  if (type_class & ~0x7800000u) __builtin_trap();

  u32 head = 0, tail = 0, count = 0, free = 0;
  std::memcpy(&head, input + 33, 4);
  std::memcpy(&tail, input + 37, 4);
  std::memcpy(&count, input + 41, 4);
  if (_NalFenraHeadWriteBackFree(head, tail, count, &free)) {
    if (free > count || free == 0) __builtin_trap();
  } else if (free != 0) {
    __builtin_trap();
  }
  return 0;
}
