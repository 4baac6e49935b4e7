// Feeds arbitrary firmware answers to the Harrox control queue's readers: a
// send's written-back descriptor with its slot buffer, and a receive slot's
// event (whatever datalen, against the caller's and the slot's buffer). No
// copy may leave its buffers (each alone on the heap at its exact size),
// and the status and return codes are the ones the answer's fields call for.
//
// Input: byte 0 the reader (0 write-back, 1 event); bytes 1-32 the
// descriptor; bytes 33-36 two u16 sizes (the caller's buffer, the slot
// buffer); byte 37 bit 0: the caller gives a buffer; the rest fills the
// slot buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "harrox_controlq.h"
#include "harrox_hw.h"

namespace {

u16 Le16(const uint8_t* p) {
  return static_cast<u16>(p[0] | p[1] << 8);
}

std::unique_ptr<u8[]> Slot(const uint8_t* data, size_t size, u32 length) {
  auto slot = std::make_unique<u8[]>(length == 0 ? 1 : length);
  for (u32 i = 0; i < length; i++) slot[i] = size > 0 ? data[i % size] : 0;
  return slot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t head[38] = {};
  std::memcpy(head, data, std::min(size, sizeof(head)));
  const uint8_t* rest = size > sizeof(head) ? data + sizeof(head) : nullptr;
  const size_t rest_size = size > sizeof(head) ? size - sizeof(head) : 0;
  harrox_aq_desc written;
  std::memcpy(&written, head + 1, sizeof(written));
  harrox_hw hw = {};
  const u16 buf_size = Le16(head + 33);
  const u32 slot_size = Le16(head + 35) % 4097;
  auto slot = Slot(rest, rest_size, slot_size);
  auto buf = std::make_unique<u8[]>(buf_size == 0 ? 1 : buf_size);

  if (head[0] % 2 == 0) {
    const bool with_buffer = (head[37] & 1) != 0;
    harrox_aq_desc desc = {};
    u32 last = 0x1234;
    const harrox_status status =
        harrox_ctrlq_take_writeback(&hw, &written, slot.get(), slot_size, &desc,
                                    with_buffer ? buf.get() : nullptr, buf_size, &last);
    if (std::memcmp(&desc, &written, sizeof(desc)) != 0) __builtin_trap();
    if (last != (written.retval & 0xFFu)) __builtin_trap();
    if ((status == HARROX_SUCCESS) != ((written.retval & 0xFF) == 0)) __builtin_trap();
  } else {
    harrox_rq_event_info e = {};
    e.buf_len = buf_size;
    e.msg_buf = buf.get();
    u32 last = 0;
    const harrox_status status =
        harrox_ctrlq_take_event(&hw, &written, slot.get(), slot_size, &e, &last);
    if (e.msg_len > e.buf_len || e.msg_len > slot_size || e.msg_len > written.datalen) {
      __builtin_trap();
    }
    if (std::memcmp(&e.desc, &written, sizeof(written)) != 0) __builtin_trap();
    const bool error = (written.flags & HARROX_AQ_FLAG_ERR) != 0;
    if ((status == HARROX_ERR_AQ_ERROR) != error) __builtin_trap();
    if (error && last != written.retval) __builtin_trap();
    if (e.msg_len != 0 && std::memcmp(buf.get(), slot.get(), e.msg_len) != 0) __builtin_trap();
  }
  return 0;
}
