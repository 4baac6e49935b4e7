// Feeds arbitrary firmware answers to the control queues' readers: a send's
// written-back descriptor with its slot buffer (whatever datalen and retval
// it reports, against whatever buffer the caller gave), a receive slot's
// event (whatever datalen, against the caller's and the slot's buffer), and
// a CSR status word with its response descriptor. No copy may leave its
// buffers (each buffer is alone on the heap at its exact size), a refused
// answer leaves the caller's buffer as it was, and the status reported is
// the one the answer's fields call for.
//
// Input: byte 0 the reader (0 completion, 1 event, 2 CSR); bytes 1-32 the
// descriptor; bytes 33-36 two u16 sizes (completion: the caller's buffer,
// the slot buffer; event: the caller's buffer, the slot buffer; CSR: the
// status word); byte 37 flags (bit 0: the caller gives a buffer; CSR: the
// command's opcode low byte); the rest fills the slot buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "harro_hw.h"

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
  std::memcpy(head, data, size < sizeof(head) ? size : sizeof(head));
  const uint8_t* rest = size > sizeof(head) ? data + sizeof(head) : nullptr;
  const size_t rest_size = size > sizeof(head) ? size - sizeof(head) : 0;
  harro_aq_desc written;
  std::memcpy(&written, head + 1, sizeof(written));
  harro_hw hw = {};

  switch (head[0] % 3) {
    case 0: {
      const u16 buf_size = static_cast<u16>(Le16(head + 33) % 4097);
      const u32 slot_size = Le16(head + 35) % 4097;
      const bool with_buffer = (head[37] & 1) != 0;
      auto slot = Slot(rest, rest_size, slot_size);
      auto buf = std::make_unique<u8[]>(buf_size == 0 ? 1 : buf_size);
      std::memset(buf.get(), 0x5A, buf_size == 0 ? 1 : buf_size);
      harro_aq_desc desc = {};
      u32 last = 0x1234;
      const harro_status status = harro_ctrlq_take_completion(
          &hw, &written, slot.get(), slot_size, &desc, with_buffer ? buf.get() : nullptr, buf_size,
          &last);
      if (std::memcmp(&desc, &written, sizeof(desc)) != 0) __builtin_trap();
      if (last != (written.retval & 0xFFu)) __builtin_trap();
      const bool fits = written.datalen <= buf_size && written.datalen <= slot_size;
      const bool expect_ok = written.retval == 0 && (!with_buffer || fits);
      if ((status == HARRO_SUCCESS) != expect_ok) __builtin_trap();
      if (status != HARRO_SUCCESS && status != HARRO_ERR_AQ_ERROR) __builtin_trap();
      if (with_buffer && !fits) {
        for (u32 i = 0; i < buf_size; i++) {
          if (buf[i] != 0x5A) __builtin_trap();  // a refused answer copies nothing
        }
      }
      break;
    }
    case 1: {
      const u16 buf_len = Le16(head + 33);
      const u32 slot_size = Le16(head + 35) % 4097;
      auto slot = Slot(rest, rest_size, slot_size);
      auto buf = std::make_unique<u8[]>(buf_len == 0 ? 1 : buf_len);
      harro_rq_event_info e = {};
      e.buf_len = buf_len;
      e.msg_buf = buf.get();
      harro_ctrlq_take_event(&hw, &written, slot.get(), slot_size, &e);
      if (e.msg_len > buf_len || e.msg_len > slot_size || e.msg_len > written.datalen) {
        __builtin_trap();
      }
      if (std::memcmp(&e.desc, &written, sizeof(written)) != 0) __builtin_trap();
      if (e.msg_len != 0 && std::memcmp(buf.get(), slot.get(), e.msg_len) != 0) __builtin_trap();
      break;
    }
    default: {
      const u32 status = static_cast<u32>(Le16(head + 33)) | static_cast<u32>(Le16(head + 35)) << 16;
      const u32 window = harro_csr_response_window(status);
      if (window != 0 && window != HARRO_CSR_DESC && window != HARRO_CSR_RESPONSE2) {
        __builtin_trap();
      }
      if ((status & HARRO_CSR_STATUS_PENDING) && window != 0) __builtin_trap();
      const u16 opcode = static_cast<u16>((written.opcode & 0xFF00) | head[37]);
      const harro_status checked = harro_csr_check_response(&hw, opcode, &written);
      const bool ok = written.opcode == opcode && written.retval == 0;
      if ((checked == HARRO_SUCCESS) != ok) __builtin_trap();
      if (written.opcode == opcode && written.retval != 0 && hw.csr_last_status != written.retval) {
        __builtin_trap();
      }
      break;
    }
  }
  return 0;
}
