// The Gallo mailboxes: the FIFOs in host memory, the window index
// arithmetic, the 16-bit CRC, the PF/VF mailbox with its connection state
// machine and the switch-manager mailbox with its versioned headers. Every
// step runs inside the record's process operation, polled by its owner.
#include <cstring>

#include "gallo_hw.h"
#include "naldebug.h"
#include "nalos.h"

// ---- FIFO ----

void gallo_fifo_init(gallo_mbx_fifo* fifo, u32* buffer, u16 size) {
  fifo->buffer = buffer;
  fifo->size = size;
  fifo->head = 0;
  fifo->tail = 0;
}

u16 gallo_fifo_used(const gallo_mbx_fifo* fifo) {
  return static_cast<u16>(fifo->tail - fifo->head);
}

u16 gallo_fifo_unused(const gallo_mbx_fifo* fifo) {
  return static_cast<u16>(fifo->size + fifo->head - fifo->tail);
}

bool gallo_fifo_empty(const gallo_mbx_fifo* fifo) {
  return fifo->head == fifo->tail;
}

u16 gallo_fifo_head_offset(const gallo_mbx_fifo* fifo, u16 offset) {
  return static_cast<u16>((fifo->head + offset) & (fifo->size - 1));
}

u16 gallo_fifo_tail_offset(const gallo_mbx_fifo* fifo, u16 offset) {
  return static_cast<u16>((fifo->tail + offset) & (fifo->size - 1));
}

u16 gallo_fifo_head_len(const gallo_mbx_fifo* fifo) {
  if (gallo_fifo_empty(fifo)) return 0;
  return static_cast<u16>(gallo_tlv_msg_dwords(fifo->buffer[gallo_fifo_head_offset(fifo, 0)]));
}

u16 gallo_fifo_head_drop(gallo_mbx_fifo* fifo) {
  const u16 len = gallo_fifo_head_len(fifo);
  fifo->head = static_cast<u16>(fifo->head + len);
  return len;
}

void gallo_fifo_drop_all(gallo_mbx_fifo* fifo) {
  fifo->head = fifo->tail;
}

namespace {

void FifoWriteCopy(gallo_mbx_fifo* fifo, u16 tail_offset, const u32* msg, u16 len) {
  for (u16 i = 0; i < len; ++i) {
    fifo->buffer[gallo_fifo_tail_offset(fifo, static_cast<u16>(tail_offset + i))] = msg[i];
  }
}

}  // namespace

gallo_status gallo_fifo_enqueue(gallo_mbx_fifo* fifo, const u32* msg) {
  const u32 len = gallo_tlv_msg_dwords(*msg);
  if (len > fifo->size) return GALLO_MBX_ERR_SIZE;
  if (len > gallo_fifo_unused(fifo)) return GALLO_MBX_ERR_NO_SPACE;
  FifoWriteCopy(fifo, 0, msg, static_cast<u16>(len));
  fifo->tail = static_cast<u16>(fifo->tail + len);
  return GALLO_SUCCESS;
}

// ---- Window indices ----

u16 gallo_mbx_index_len(const gallo_mbx_info* mbx, u16 head, u16 tail) {
  u16 len = static_cast<u16>(tail - head);
  if (tail < len) len = static_cast<u16>(len - 2);
  return static_cast<u16>(len & ((mbx->mbmem_len << 1) - 1));
}

namespace {

u16 IndexAdd(const gallo_mbx_info* mbx, u16 index, u16 offset) {
  const u16 t = static_cast<u16>((index + offset + 1) & ((mbx->mbmem_len << 1) - 1));
  return static_cast<u16>(t > index ? t - 1 : t + 1);
}

u16 IndexSub(const gallo_mbx_info* mbx, u16 index, u16 offset) {
  const u16 t = static_cast<u16>((index - offset - 1) & ((mbx->mbmem_len << 1) - 1));
  return static_cast<u16>(t < index ? t + 1 : t - 1);
}

}  // namespace

u16 gallo_mbx_tail_add(const gallo_mbx_info* mbx, u16 offset) {
  return IndexAdd(mbx, mbx->tail, offset);
}
u16 gallo_mbx_tail_sub(const gallo_mbx_info* mbx, u16 offset) {
  return IndexSub(mbx, mbx->tail, offset);
}
u16 gallo_mbx_head_add(const gallo_mbx_info* mbx, u16 offset) {
  return IndexAdd(mbx, mbx->head, offset);
}
u16 gallo_mbx_head_sub(const gallo_mbx_info* mbx, u16 offset) {
  return IndexSub(mbx, mbx->head, offset);
}

u16 gallo_mbx_window_word(const gallo_mbx_info* mbx, u16 index) {
  const u16 word =
      static_cast<u16>((index >= mbx->mbmem_len ? index + 1 : index) & (mbx->mbmem_len - 1));
  return word == 0 ? 1 : word;
}

// ---- CRC ----

namespace {

struct CrcTable {
  u16 entry[256];
  constexpr CrcTable() : entry{} {
    for (u32 i = 0; i < 256; ++i) {
      u32 c = i;
      for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xAC9A : c >> 1;
      entry[i] = static_cast<u16>(c);
    }
  }
};
constexpr CrcTable kCrc;

u16 CrcByte(u16 crc, u8 byte) {
  return static_cast<u16>((crc >> 8) ^ kCrc.entry[(crc ^ byte) & 0xFF]);
}

u16 CrcWord(u16 crc, u32 word) {
  for (int i = 0; i < 4; ++i) crc = CrcByte(crc, static_cast<u8>(word >> (8 * i)));
  return crc;
}

// The CRC of a header's low half from a seed.
u16 CrcHeader(u16 seed, u32 hdr) {
  return CrcByte(CrcByte(seed, static_cast<u8>(hdr)), static_cast<u8>(hdr >> 8));
}

}  // namespace

u16 gallo_crc_16b(const u32* data, u16 seed, u16 len) {
  for (u16 i = 0; i < len; ++i) seed = CrcWord(seed, data[i]);
  return seed;
}

u16 gallo_fifo_crc(const gallo_mbx_fifo* fifo, u16 offset, u16 len, u16 seed) {
  for (u16 i = 0; i < len; ++i) {
    seed = CrcWord(seed, fifo->buffer[(offset + i) & (fifo->size - 1)]);
  }
  return seed;
}

// ---- Shared mailbox steps ----

namespace {

constexpr u32 HdrType(u32 hdr) { return hdr & 0xF; }
constexpr u16 HdrTail(u32 hdr) { return static_cast<u16>((hdr >> 4) & 0xF); }
constexpr u16 HdrHead(u32 hdr) { return static_cast<u16>((hdr >> 8) & 0xF); }
constexpr u16 SmTail(u32 hdr) { return static_cast<u16>(hdr & 0xFFF); }
constexpr u16 SmVer(u32 hdr) { return static_cast<u16>((hdr >> 12) & 0xF); }
constexpr u16 SmHead(u32 hdr) { return static_cast<u16>((hdr >> 16) & 0xFFF); }
constexpr u32 SmErr(u32 hdr) { return hdr >> 28; }

u32 PeerHalf(const gallo_mbx_info* mbx) { return mbx->mbmem_reg ^ mbx->mbmem_len; }

gallo_status MbxRead(gallo_hw* hw, gallo_mbx_info* mbx) {
  if (mbx->mbx_hdr != 0) return GALLO_MBX_ERR_BUSY;
  if (gallo_read_reg(hw, mbx->mbx_reg) & GALLO_MBX_REQ_INTERRUPT) mbx->mbx_lock |= GALLO_MBX_ACK;
  gallo_write_reg(hw, mbx->mbx_reg, GALLO_MBX_REQ_INTERRUPT | GALLO_MBX_ACK_INTERRUPT);
  mbx->mbx_hdr = gallo_read_reg(hw, PeerHalf(mbx));
  return GALLO_SUCCESS;
}

void MbxWrite(gallo_hw* hw, gallo_mbx_info* mbx) {
  gallo_write_reg(hw, mbx->mbmem_reg, mbx->mbx_hdr);
  if (mbx->mbx_lock != 0) gallo_write_reg(hw, mbx->mbx_reg, mbx->mbx_lock);
  mbx->mbx_hdr = 0;
  mbx->mbx_lock = 0;
}

// Copies the words of the last receive from the peer's half into the Rx
// FIFO after its tail and the words already pushed.
void ReadCopy(gallo_hw* hw, gallo_mbx_info* mbx) {
  const u16 len = mbx->head_len;
  const u32 peer = PeerHalf(mbx);
  for (u16 i = 0; i < len; ++i) {
    const u16 index = gallo_mbx_head_sub(mbx, static_cast<u16>(len - i));
    const u32 value = gallo_read_reg(hw, peer + gallo_mbx_window_word(mbx, index));
    mbx->rx.buffer[gallo_fifo_tail_offset(&mbx->rx, static_cast<u16>(mbx->pushed + i))] = value;
    ++mbx->stats.rx_mbmem_pushed;
  }
}

// Copies the transmit window into the own half.
void WriteCopy(gallo_hw* hw, gallo_mbx_info* mbx) {
  const u16 len = mbx->tail_len;
  for (u16 i = 0; i < len; ++i) {
    const u16 index = gallo_mbx_tail_sub(mbx, static_cast<u16>(len - i));
    const u32 value =
        mbx->tx.buffer[gallo_fifo_head_offset(&mbx->tx, static_cast<u16>(mbx->pulled + i))];
    gallo_write_reg(hw, mbx->mbmem_reg + gallo_mbx_window_word(mbx, index), value);
    ++mbx->stats.tx_mbmem_pulled;
  }
}

// The words of the first message of the pushed words, 0 when none.
u16 PushedTailLen(const gallo_mbx_info* mbx) {
  if (mbx->pushed == 0) return 0;
  return static_cast<u16>(gallo_tlv_msg_dwords(mbx->rx.buffer[gallo_fifo_tail_offset(&mbx->rx, 0)]));
}

// The pushed words and the new ones must end at a message boundary or
// inside a last message the FIFO can hold.
gallo_status ValidateMsgSize(const gallo_mbx_info* mbx, u16 len) {
  const u32 total = static_cast<u32>(mbx->pushed) + len;
  u32 offset = 0;
  u32 msg_len = 0;
  while (offset < total) {
    msg_len = gallo_tlv_msg_dwords(
        mbx->rx.buffer[gallo_fifo_tail_offset(&mbx->rx, static_cast<u16>(offset))]);
    offset += msg_len;
  }
  if (offset != total && msg_len > mbx->max_size) return GALLO_MBX_ERR_SIZE;
  return GALLO_SUCCESS;
}

gallo_status PushTail(gallo_hw* hw, gallo_mbx_info* mbx, u16 tail) {
  u16 len = gallo_mbx_index_len(mbx, mbx->head, tail);
  const u16 unused = gallo_fifo_unused(&mbx->rx);
  const u16 room = unused > mbx->pushed ? static_cast<u16>(unused - mbx->pushed) : 0;
  if (len > room) len = room;
  mbx->head = gallo_mbx_head_add(mbx, len);
  mbx->head_len = len;
  if (len == 0) return GALLO_SUCCESS;
  ReadCopy(hw, mbx);
  const gallo_status status = ValidateMsgSize(mbx, len);
  if (status != GALLO_SUCCESS) return status;
  mbx->pushed = static_cast<u16>(mbx->pushed + len);
  for (u16 msg = PushedTailLen(mbx); msg != 0 && msg <= mbx->pushed; msg = PushedTailLen(mbx)) {
    mbx->rx.tail = static_cast<u16>(mbx->rx.tail + msg);
    mbx->pushed = static_cast<u16>(mbx->pushed - msg);
    ++mbx->stats.rx_messages;
    mbx->stats.rx_dwords += msg;
  }
  return GALLO_SUCCESS;
}

// Hands every whole message of the Rx FIFO to the handler table, then moves
// the words of an incomplete message to the start of the buffer.
void DequeueRx(gallo_hw* hw, gallo_mbx_info* mbx) {
  gallo_mbx_fifo* fifo = &mbx->rx;
  u32 linear[GALLO_MBX_RX_SIZE];
  while (!gallo_fifo_empty(fifo)) {
    const u16 len = gallo_fifo_head_len(fifo);
    const u16 start = gallo_fifo_head_offset(fifo, 0);
    u32* msg = fifo->buffer + start;
    if (start + len > fifo->size) {
      // The message wraps at the buffer end: hand over a straight copy.
      for (u16 i = 0; i < len && i < GALLO_MBX_RX_SIZE; ++i) {
        linear[i] = fifo->buffer[gallo_fifo_head_offset(fifo, i)];
      }
      msg = linear;
    }
    if (gallo_tlv_msg_parse(hw, msg, mbx, mbx->msg_data) < 0) ++mbx->stats.rx_parse_err;
    gallo_fifo_head_drop(fifo);
  }
  const u16 pushed = mbx->pushed < fifo->size ? mbx->pushed : fifo->size;
  for (u16 i = 0; i < pushed; ++i) linear[i] = fifo->buffer[gallo_fifo_tail_offset(fifo, i)];
  std::memcpy(fifo->buffer, linear, pushed * sizeof(u32));
  fifo->head = 0;
  fifo->tail = 0;
}

gallo_status VerifyRemoteCrc(gallo_mbx_info* mbx) {
  const u16 len = mbx->head_len;
  if (len != 0) {
    const u16 offset =
        static_cast<u16>((mbx->rx.tail + mbx->pushed - len) & (mbx->rx.size - 1));
    mbx->remote = gallo_fifo_crc(&mbx->rx, offset, len, mbx->remote);
  }
  if (CrcHeader(mbx->remote, mbx->mbx_hdr) != (mbx->mbx_hdr >> 16)) return GALLO_MBX_ERR_CRC;
  return GALLO_SUCCESS;
}

void UpdateLocalCrc(gallo_mbx_info* mbx, u16 head) {
  const u16 unacked = gallo_mbx_index_len(mbx, head, mbx->tail);
  const u16 len = mbx->tail_len > unacked ? static_cast<u16>(mbx->tail_len - unacked) : 0;
  const u16 offset = gallo_fifo_head_offset(&mbx->tx, mbx->pulled);
  mbx->local = gallo_fifo_crc(&mbx->tx, offset, len, mbx->local);
}

void PullHead(gallo_hw* hw, gallo_mbx_info* mbx, u16 head) {
  const u16 unacked = gallo_mbx_index_len(mbx, head, mbx->tail);
  if (mbx->tail_len > unacked) mbx->pulled = static_cast<u16>(mbx->pulled + mbx->tail_len - unacked);
  const u16 used = gallo_fifo_used(&mbx->tx);
  u16 len = used > mbx->pulled ? static_cast<u16>(used - mbx->pulled) : 0;
  if (len > mbx->mbmem_len - 1) len = static_cast<u16>(mbx->mbmem_len - 1);
  if (len < unacked) len = unacked;
  mbx->tail = gallo_mbx_tail_add(mbx, static_cast<u16>(len - unacked));
  mbx->tail_len = len;
  for (u16 msg = gallo_fifo_head_len(&mbx->tx); msg != 0 && mbx->pulled >= msg;
       msg = gallo_fifo_head_len(&mbx->tx)) {
    gallo_fifo_head_drop(&mbx->tx);
    mbx->pulled = static_cast<u16>(mbx->pulled - msg);
    ++mbx->stats.tx_messages;
    mbx->stats.tx_dwords += msg;
  }
  WriteCopy(hw, mbx);
}

void ResetWork(gallo_mbx_info* mbx) {
  mbx->max_size = static_cast<u16>(mbx->rx.size - 1);
  const u16 unacked = gallo_mbx_index_len(mbx, HdrHead(mbx->mbx_hdr), mbx->tail);
  if (mbx->tail_len > unacked) mbx->pulled = static_cast<u16>(mbx->pulled + mbx->tail_len - unacked);
  while (!gallo_fifo_empty(&mbx->tx) && mbx->pulled != 0) {
    const u16 len = gallo_fifo_head_drop(&mbx->tx);
    mbx->pulled = mbx->pulled > len ? static_cast<u16>(mbx->pulled - len) : 0;
    ++mbx->stats.tx_dropped;
  }
  mbx->pushed = 0;
  mbx->pulled = 0;
  mbx->tail_len = 0;
  mbx->head_len = 0;
  mbx->rx.head = 0;
  mbx->rx.tail = 0;
}

// ---- PF/VF mailbox ----

void CreateConnectHdr(gallo_mbx_info* mbx) {
  mbx->mbx_lock |= GALLO_MBX_REQ;
  mbx->mbx_hdr = static_cast<u32>(mbx->head) << 8 | GALLO_MBX_HDR_CONNECT |
                 static_cast<u32>(mbx->rx.size - 1) << 16;
}

void CreateDataHdr(gallo_mbx_info* mbx) {
  const u32 hdr = static_cast<u32>(mbx->tail) << 4 | GALLO_MBX_HDR_DATA |
                  static_cast<u32>(mbx->head) << 8;
  const u16 window = gallo_fifo_crc(&mbx->tx, gallo_fifo_head_offset(&mbx->tx, mbx->pulled),
                                    mbx->tail_len, mbx->local);
  mbx->mbx_hdr = hdr | static_cast<u32>(CrcHeader(window, hdr)) << 16;
  if (mbx->tail_len != 0) mbx->mbx_lock |= GALLO_MBX_REQ;
}

void CreateDisconnectHdr(gallo_mbx_info* mbx) {
  const u32 hdr = static_cast<u32>(mbx->tail) << 4 | GALLO_MBX_HDR_DISCONNECT |
                  static_cast<u32>(mbx->head) << 8;
  mbx->mbx_hdr = hdr | static_cast<u32>(CrcHeader(mbx->local, hdr)) << 16;
  mbx->mbx_lock |= GALLO_MBX_ACK;
}

// A disconnect as the peer would send it, written at connect.
u32 FakeDisconnectHdr(const gallo_mbx_info* mbx) {
  const u32 hdr = static_cast<u32>(mbx->head) << 4 | GALLO_MBX_HDR_DISCONNECT |
                  static_cast<u32>(mbx->tail) << 8;
  return hdr | static_cast<u32>(CrcHeader(mbx->local, hdr)) << 16;
}

void CreateErrorMsg(gallo_mbx_info* mbx, gallo_status err) {
  switch (err) {
    case GALLO_MBX_ERR_TAIL:
    case GALLO_MBX_ERR_HEAD:
    case GALLO_MBX_ERR_TYPE:
    case GALLO_MBX_ERR_SIZE:
    case GALLO_MBX_ERR_RSVD0:
    case GALLO_MBX_ERR_CRC:
      mbx->mbx_hdr = (static_cast<u32>(err) & 0xFFFF) << 16 | static_cast<u32>(mbx->head) << 8 |
                     GALLO_MBX_HDR_ERROR;
      mbx->mbx_lock |= GALLO_MBX_REQ;
      break;
    default:
      break;
  }
}

gallo_status ValidateMsgHdr(const gallo_mbx_info* mbx) {
  const u32 hdr = mbx->mbx_hdr;
  const u16 head = HdrHead(hdr);
  const u16 tail = HdrTail(hdr);
  if (hdr & 0xF000) return GALLO_MBX_ERR_RSVD0;
  switch (HdrType(hdr)) {
    case GALLO_MBX_HDR_CONNECT: {
      const u32 size = hdr >> 16;
      if (size < 7 || (size & (size + 1)) != 0) return GALLO_MBX_ERR_SIZE;
      [[fallthrough]];
    }
    case GALLO_MBX_HDR_ERROR:
      if (head == 0 || head == 15) return GALLO_MBX_ERR_TAIL;
      if (tail != 0) return GALLO_MBX_ERR_HEAD;
      return GALLO_SUCCESS;
    case GALLO_MBX_HDR_DISCONNECT:
      if (tail != mbx->head) return GALLO_MBX_ERR_HEAD;
      [[fallthrough]];
    case GALLO_MBX_HDR_DATA:
      if (head == 0 || head == 15) return GALLO_MBX_ERR_TAIL;
      if (gallo_mbx_index_len(mbx, head, mbx->tail) > mbx->tail_len) return GALLO_MBX_ERR_TAIL;
      if (tail == 0 || tail == 15) return GALLO_MBX_ERR_HEAD;
      if (gallo_mbx_index_len(mbx, mbx->head, tail) >= mbx->mbmem_len) return GALLO_MBX_ERR_HEAD;
      return GALLO_SUCCESS;
    default:
      return GALLO_MBX_ERR_TYPE;
  }
}

void ConnectReset(gallo_mbx_info* mbx) {
  ResetWork(mbx);
  mbx->local = 0xFFFF;
  mbx->remote = 0xFFFF;
  mbx->state = mbx->state == GALLO_STATE_OPEN ? GALLO_STATE_CONNECT : GALLO_STATE_CLOSED;
}

gallo_status CreateReply(gallo_hw* hw, gallo_mbx_info* mbx, u16 head) {
  switch (mbx->state) {
    case GALLO_STATE_CLOSED:
      CreateDisconnectHdr(mbx);
      break;
    case GALLO_STATE_CONNECT:
      CreateConnectHdr(mbx);
      break;
    case GALLO_STATE_OPEN:
    case GALLO_STATE_DISCONNECT:
      UpdateLocalCrc(mbx, head);
      PullHead(hw, mbx, head);
      if (mbx->state == GALLO_STATE_DISCONNECT && mbx->tail_len == 0) {
        CreateDisconnectHdr(mbx);
      } else {
        CreateDataHdr(mbx);
      }
      break;
    default:
      break;
  }
  return GALLO_SUCCESS;
}

void UpdateMaxSize(gallo_mbx_info* mbx, u16 size) {
  mbx->max_size = size;
  for (u16 len = gallo_fifo_head_len(&mbx->tx); len > size; len = gallo_fifo_head_len(&mbx->tx)) {
    gallo_fifo_head_drop(&mbx->tx);
    ++mbx->stats.tx_dropped;
  }
}

gallo_status ProcessConnect(gallo_hw* hw, gallo_mbx_info* mbx) {
  const u16 size = static_cast<u16>(mbx->mbx_hdr >> 16);
  const u16 head = HdrHead(mbx->mbx_hdr);
  switch (mbx->state) {
    case GALLO_STATE_CONNECT:
      if (size <= mbx->rx.size) {
        mbx->state = GALLO_STATE_OPEN;
        UpdateMaxSize(mbx, size);
      } else {
        mbx->max_size = static_cast<u16>(mbx->rx.size - 1);
      }
      break;
    case GALLO_STATE_OPEN:
    case GALLO_STATE_DISCONNECT:
      ConnectReset(mbx);
      break;
    default:
      break;
  }
  mbx->tail = head;
  return CreateReply(hw, mbx, head);
}

gallo_status ProcessData(gallo_hw* hw, gallo_mbx_info* mbx) {
  const u16 head = HdrHead(mbx->mbx_hdr);
  const u16 tail = HdrTail(mbx->mbx_hdr);
  if (mbx->state == GALLO_STATE_CONNECT) {
    mbx->tail = head;
    mbx->state = GALLO_STATE_OPEN;
  }
  gallo_status err = PushTail(hw, mbx, tail);
  if (err < 0) return err;
  err = VerifyRemoteCrc(mbx);
  if (err < 0) return err;
  DequeueRx(hw, mbx);
  return CreateReply(hw, mbx, head);
}

gallo_status ProcessDisconnect(gallo_hw* hw, gallo_mbx_info* mbx) {
  const u16 head = HdrHead(mbx->mbx_hdr);
  if (mbx->pushed != 0) return GALLO_MBX_ERR_HEAD;
  mbx->head_len = 0;
  const gallo_status err = VerifyRemoteCrc(mbx);
  if (err < 0) return err;
  if ((mbx->state == GALLO_STATE_OPEN || mbx->state == GALLO_STATE_DISCONNECT) &&
      gallo_fifo_empty(&mbx->tx)) {
    if (head != mbx->tail) return GALLO_MBX_ERR_TAIL;
    ConnectReset(mbx);
  }
  return CreateReply(hw, mbx, head);
}

gallo_status ProcessError(gallo_hw* hw, gallo_mbx_info* mbx) {
  const u16 head = HdrHead(mbx->mbx_hdr);
  if (mbx->state == GALLO_STATE_OPEN || mbx->state == GALLO_STATE_DISCONNECT) {
    ResetWork(mbx);
    mbx->local = 0xFFFF;
    mbx->remote = 0xFFFF;
    mbx->tail = head;
    if (mbx->state == GALLO_STATE_DISCONNECT) {
      CreateConnectHdr(mbx);
      return GALLO_SUCCESS;
    }
    mbx->state = GALLO_STATE_CONNECT;
  }
  return CreateReply(hw, mbx, mbx->tail);
}

gallo_status MbxProcess(gallo_hw* hw, gallo_mbx_info* mbx) {
  if (mbx->state == GALLO_STATE_CLOSED) return GALLO_SUCCESS;
  gallo_status err = MbxRead(hw, mbx);
  // A pass started from a handler inside a pass (a reply queued while a
  // message is delivered) leaves the outer pass's header alone: writing it
  // would put the peer's own header on the wire.
  if (err == GALLO_MBX_ERR_BUSY) return err;
  if (err == GALLO_SUCCESS) err = ValidateMsgHdr(mbx);
  if (err == GALLO_SUCCESS) {
    switch (HdrType(mbx->mbx_hdr)) {
      case GALLO_MBX_HDR_CONNECT:
        err = ProcessConnect(hw, mbx);
        break;
      case GALLO_MBX_HDR_DATA:
        err = ProcessData(hw, mbx);
        break;
      case GALLO_MBX_HDR_DISCONNECT:
        err = ProcessDisconnect(hw, mbx);
        break;
      case GALLO_MBX_HDR_ERROR:
        err = ProcessError(hw, mbx);
        break;
      default:
        err = GALLO_MBX_ERR_TYPE;
        break;
    }
  }
  if (err < 0) CreateErrorMsg(mbx, err);
  MbxWrite(hw, mbx);
  return err;
}

gallo_status MbxConnect(gallo_hw* hw, gallo_mbx_info* mbx) {
  if (mbx->rx.buffer == nullptr) return GALLO_MBX_ERR_NO_SPACE;
  if (mbx->state != GALLO_STATE_CLOSED) return GALLO_MBX_ERR_BUSY;
  mbx->timeout = GALLO_MBX_TIMEOUT;
  mbx->state = GALLO_STATE_CONNECT;
  ResetWork(mbx);
  gallo_write_reg(hw, PeerHalf(mbx), FakeDisconnectHdr(mbx));
  mbx->mbx_lock = GALLO_MBX_REQ_INTERRUPT | GALLO_MBX_ACK_INTERRUPT | GALLO_MBX_INTERRUPT_ENABLE;
  CreateConnectHdr(mbx);
  MbxWrite(hw, mbx);
  return GALLO_SUCCESS;
}

// Polls the peer until it has closed too or the budget is spent.
void DisconnectWait(gallo_hw* hw, gallo_mbx_info* mbx) {
  s32 budget = mbx->timeout != 0 ? static_cast<s32>(GALLO_MBX_DISCONNECT_TIMEOUT) : 0;
  mbx->state = GALLO_STATE_DISCONNECT;
  gallo_write_reg(hw, mbx->mbx_reg, GALLO_MBX_REQ | GALLO_MBX_INTERRUPT_DISABLE);
  do {
    NalDelayMicroseconds(GALLO_MBX_POLL_DELAY);
    mbx->ops.process(hw, mbx);
    budget -= static_cast<s32>(GALLO_MBX_POLL_DELAY);
  } while (budget > 0 && mbx->state != GALLO_STATE_CLOSED);
}

void MbxDisconnect(gallo_hw* hw, gallo_mbx_info* mbx) {
  DisconnectWait(hw, mbx);
  ConnectReset(mbx);
  gallo_fifo_drop_all(&mbx->tx);
  gallo_write_reg(hw, mbx->mbmem_reg, 0);
}

bool MbxRxReady(gallo_mbx_info* mbx) {
  const u16 len = gallo_fifo_head_len(&mbx->rx);
  return len != 0 && len <= gallo_fifo_used(&mbx->rx);
}

bool MbxTxReady(gallo_mbx_info* mbx, u16 words) {
  return mbx->state == GALLO_STATE_OPEN && gallo_fifo_unused(&mbx->tx) >= words;
}

bool MbxTxComplete(gallo_mbx_info* mbx) {
  return gallo_fifo_empty(&mbx->tx);
}

gallo_status MbxEnqueueTx(gallo_hw* hw, gallo_mbx_info* mbx, const u32* msg) {
  if (mbx->state == GALLO_STATE_CLOSED || mbx->state == GALLO_STATE_DISCONNECT) {
    return GALLO_MBX_ERR_NO_MBX;
  }
  if (msg == nullptr) return GALLO_ERR_PARAM;
  gallo_status err = gallo_fifo_enqueue(&mbx->tx, msg);
  for (u32 budget = mbx->timeout; err != GALLO_SUCCESS && budget != 0; --budget) {
    NalDelayMicroseconds(mbx->udelay);
    mbx->ops.process(hw, mbx);
    err = gallo_fifo_enqueue(&mbx->tx, msg);
  }
  if (err != GALLO_SUCCESS) {
    // The message is not queued: the caller learns it now, and the host
    // state reports the reset the spent budget asks for.
    mbx->timeout = 0;
    ++mbx->stats.tx_busy;
    return err;
  }
  if (mbx->tail_len == 0) mbx->ops.process(hw, mbx);
  return GALLO_SUCCESS;
}

gallo_status MbxRegisterHandlers(gallo_mbx_info* mbx, const gallo_msg_data* msg_data) {
  if (gallo_mbx_validate_handlers(msg_data) != GALLO_SUCCESS) return GALLO_ERR_PARAM;
  mbx->msg_data = msg_data;
  return GALLO_SUCCESS;
}

// ---- Switch-manager mailbox ----

void SmCreateDataHdr(gallo_mbx_info* mbx) {
  mbx->mbx_hdr = (mbx->tail & 0xFFFu) | (static_cast<u32>(mbx->remote) & 0xF) << 12 |
                 (static_cast<u32>(mbx->head) & 0xFFF) << 16;
  if (mbx->tail_len != 0) mbx->mbx_lock |= GALLO_MBX_REQ;
}

void SmCreateConnectHdr(gallo_mbx_info* mbx, u32 err) {
  mbx->mbx_hdr = (mbx->tail & 0xFFFu) | (static_cast<u32>(mbx->remote) & 0xF) << 12 |
                 (static_cast<u32>(mbx->head) & 0xFFF) << 16 | err << 28;
  if (mbx->local != 0) mbx->mbx_lock |= GALLO_MBX_REQ;
}

void SmConnectReset(gallo_mbx_info* mbx) {
  ResetWork(mbx);
  mbx->local = GALLO_SM_VERSION;
  mbx->remote = 0;
  mbx->tail = 1;
  mbx->head = 1;
  mbx->state = GALLO_STATE_CONNECT;
}

void SmWrite(gallo_hw* hw, gallo_mbx_info* mbx) {
  if (hw->platform) {
    // No switch manager on this platform: the PF acknowledges its own
    // words in the peer's half.
    const u32 version = SmVer(mbx->mbx_hdr);
    const u32 peer = gallo_read_reg(hw, PeerHalf(mbx));
    const u32 fake = static_cast<u32>(SmTail(mbx->mbx_hdr)) << 16 | version << 12 |
                     (version != 0 ? (peer & 0xFFF) : 1u);
    gallo_write_reg(hw, PeerHalf(mbx), fake);
    if (mbx->mbx_lock & GALLO_MBX_REQ) gallo_write_reg(hw, mbx->mbx_reg, GALLO_MBX_GLOBAL_REQ);
  }
  MbxWrite(hw, mbx);
}

gallo_status SmValidateFifoHdr(const gallo_mbx_info* mbx) {
  const u32 hdr = mbx->mbx_hdr;
  const u16 version = SmVer(hdr);
  if (version == 0) return GALLO_SUCCESS;
  if (version != GALLO_SM_VERSION) return GALLO_MBX_ERR_SM_VERSION;
  u16 head = SmHead(hdr);
  u16 tail = SmTail(hdr);
  const u16 lap = static_cast<u16>(mbx->mbmem_len - 1);
  if (head == 0 || head > lap) return GALLO_MBX_ERR_TAIL;
  if (tail == 0 || tail > lap) return GALLO_MBX_ERR_HEAD;
  if (tail < mbx->head) tail = static_cast<u16>(tail + lap);
  if (mbx->tail < head) head = static_cast<u16>(head + lap);
  if (gallo_mbx_index_len(mbx, head, mbx->tail) > mbx->tail_len) return GALLO_MBX_ERR_TAIL;
  if (gallo_mbx_index_len(mbx, mbx->head, tail) >= mbx->mbmem_len) return GALLO_MBX_ERR_HEAD;
  return GALLO_SUCCESS;
}

void SmTransmit(gallo_hw* hw, gallo_mbx_info* mbx, u16 head) {
  const u16 lap = static_cast<u16>(mbx->mbmem_len - 1);
  if (mbx->tail < head) head = static_cast<u16>(head + lap);
  PullHead(hw, mbx, head);
  // Cut the window back to whole messages.
  const u32 end = static_cast<u32>(mbx->pulled) + mbx->tail_len;
  const u16 used = gallo_fifo_used(&mbx->tx);
  u32 sum = 0;
  u32 before = 0;
  while (sum < end && sum < used) {
    before = sum;
    const u32 len = gallo_tlv_msg_dwords(
        mbx->tx.buffer[gallo_fifo_head_offset(&mbx->tx, static_cast<u16>(sum))]);
    sum += len;
  }
  if (sum > end && before >= mbx->pulled) {
    const u16 keep = static_cast<u16>(before - mbx->pulled);
    mbx->tail = gallo_mbx_tail_sub(mbx, static_cast<u16>(mbx->tail_len - keep));
    mbx->tail_len = keep;
  }
  if (mbx->tail > lap) mbx->tail = static_cast<u16>(mbx->tail - lap);
}

void SmCreateReply(gallo_hw* hw, gallo_mbx_info* mbx, u16 head) {
  switch (mbx->state) {
    case GALLO_STATE_OPEN:
    case GALLO_STATE_DISCONNECT:
      SmTransmit(hw, mbx, head);
      if (mbx->tail_len == 0 && mbx->state != GALLO_STATE_OPEN) {
        mbx->remote = 0;
        SmCreateConnectHdr(mbx, 0);
      } else {
        SmCreateDataHdr(mbx);
      }
      break;
    default:
      SmCreateConnectHdr(mbx, 0);
      break;
  }
}

void SmProcessReset(gallo_mbx_info* mbx) {
  switch (mbx->state) {
    case GALLO_STATE_CONNECT:
      if (mbx->remote != 0) {
        if (mbx->local > 1) mbx->local = 1;
        mbx->remote = 0;
      }
      break;
    case GALLO_STATE_OPEN:
      SmConnectReset(mbx);
      break;
    case GALLO_STATE_DISCONNECT:
      mbx->remote = 0;
      break;
    default:
      break;
  }
  SmCreateConnectHdr(mbx, 0);
}

gallo_status SmProcessVersion0(gallo_hw* hw, gallo_mbx_info* mbx) {
  gallo_status err = GALLO_SUCCESS;
  switch (mbx->state) {
    case GALLO_STATE_CONNECT:
      mbx->remote = mbx->local;
      break;
    case GALLO_STATE_OPEN:
      SmConnectReset(mbx);
      err = GALLO_ERR_RESET_REQUESTED;
      break;
    case GALLO_STATE_DISCONNECT:
      mbx->local = 0;
      mbx->remote = 0;
      mbx->state = GALLO_STATE_CLOSED;
      break;
    default:
      break;
  }
  SmCreateReply(hw, mbx, mbx->tail);
  return err;
}

gallo_status SmReceive(gallo_hw* hw, gallo_mbx_info* mbx, u16 tail) {
  const u16 lap = static_cast<u16>(mbx->mbmem_len - 1);
  if (tail < mbx->head) tail = static_cast<u16>(tail + lap);
  const gallo_status err = PushTail(hw, mbx, tail);
  if (err < 0) return err;
  DequeueRx(hw, mbx);
  mbx->head = static_cast<u16>(mbx->head - mbx->pushed);
  mbx->pushed = 0;
  if (mbx->head > lap) mbx->head = static_cast<u16>(mbx->head - lap);
  return GALLO_SUCCESS;
}

gallo_status SmProcessVersion1(gallo_hw* hw, gallo_mbx_info* mbx) {
  const u16 head = SmHead(mbx->mbx_hdr);
  const u16 tail = SmTail(mbx->mbx_hdr);
  if (mbx->state == GALLO_STATE_CONNECT) {
    if (mbx->remote == 0) {
      SmCreateReply(hw, mbx, head);
      return GALLO_SUCCESS;
    }
    if (mbx->remote != 1) return GALLO_MBX_ERR_SM_VERSION;
    mbx->state = GALLO_STATE_OPEN;
  }
  const gallo_status err = SmReceive(hw, mbx, tail);
  if (err < 0) return err;
  SmCreateReply(hw, mbx, head);
  return GALLO_SUCCESS;
}

gallo_status SmProcess(gallo_hw* hw, gallo_mbx_info* mbx) {
  if (mbx->state == GALLO_STATE_CLOSED) return GALLO_SUCCESS;
  gallo_status err = MbxRead(hw, mbx);
  if (err == GALLO_MBX_ERR_BUSY) return err;  // inside a pass, as above
  if (err == GALLO_SUCCESS) err = SmValidateFifoHdr(mbx);
  if (err == GALLO_SUCCESS) {
    if (SmErr(mbx->mbx_hdr) != 0) {
      SmProcessReset(mbx);
    } else if (SmVer(mbx->mbx_hdr) == 0) {
      err = SmProcessVersion0(hw, mbx);
    } else {
      err = SmProcessVersion1(hw, mbx);
    }
  }
  switch (err) {
    case GALLO_MBX_ERR_HEAD:
    case GALLO_MBX_ERR_TAIL:
    case GALLO_MBX_ERR_SM_VERSION:
    case GALLO_MBX_ERR_SIZE:
    case GALLO_MBX_ERR_RSVD0:
      SmConnectReset(mbx);
      SmCreateConnectHdr(mbx, 1);
      break;
    default:
      break;
  }
  SmWrite(hw, mbx);
  return err;
}

gallo_status SmConnect(gallo_hw* hw, gallo_mbx_info* mbx) {
  if (mbx->rx.buffer == nullptr) return GALLO_MBX_ERR_NO_SPACE;
  if (mbx->state != GALLO_STATE_CLOSED) return GALLO_MBX_ERR_BUSY;
  mbx->timeout = GALLO_MBX_TIMEOUT;
  mbx->state = GALLO_STATE_CONNECT;
  mbx->max_size = static_cast<u16>(mbx->rx.size - 1);
  SmConnectReset(mbx);
  mbx->mbx_lock = GALLO_MBX_REQ_INTERRUPT | GALLO_MBX_ACK_INTERRUPT | GALLO_MBX_INTERRUPT_ENABLE;
  SmCreateConnectHdr(mbx, 0);
  SmWrite(hw, mbx);
  return GALLO_SUCCESS;
}

void SmDisconnect(gallo_hw* hw, gallo_mbx_info* mbx) {
  DisconnectWait(hw, mbx);
  mbx->state = GALLO_STATE_CLOSED;
  mbx->remote = 0;
  ResetWork(mbx);
  gallo_fifo_drop_all(&mbx->tx);
  gallo_write_reg(hw, mbx->mbmem_reg, 0);
}

void InitCommon(gallo_mbx_info* mbx) {
  mbx->state = GALLO_STATE_CLOSED;
  mbx->timeout = 0;
  mbx->udelay = GALLO_MBX_UDELAY;
  mbx->max_size = GALLO_MBX_RX_SIZE - 1;
  mbx->mbx_hdr = 0;
  mbx->mbx_lock = 0;
  gallo_fifo_init(&mbx->rx, mbx->rx_buffer, GALLO_MBX_RX_SIZE);
  gallo_fifo_init(&mbx->tx, mbx->tx_buffer, GALLO_MBX_TX_SIZE);
  mbx->ops.rx_ready = MbxRxReady;
  mbx->ops.tx_ready = MbxTxReady;
  mbx->ops.tx_complete = MbxTxComplete;
  mbx->ops.enqueue_tx = MbxEnqueueTx;
  mbx->ops.register_handlers = MbxRegisterHandlers;
}

}  // namespace

gallo_status gallo_pfvf_mbx_init(gallo_hw* hw, gallo_mbx_info* mbx, const gallo_msg_data* msg_data,
                                 u8 id) {
  if (hw == nullptr || mbx == nullptr) return GALLO_ERR_PARAM;
  switch (hw->mac_type) {
    case gallo_mac_pf:
      if (id >= 64) return GALLO_MBX_ERR_NO_MBX;
      mbx->mbx_reg = gallo_reg::kMbxCtrl + id;
      mbx->mbmem_reg = gallo_reg::kMbxMem + 16u * id;
      break;
    case gallo_mac_vf:
      mbx->mbx_reg = gallo_reg::kVfMbxCtrl;
      mbx->mbmem_reg = gallo_reg::kVfMbxMem;
      break;
    default:
      return GALLO_MBX_ERR_NO_MBX;
  }
  mbx->state = GALLO_STATE_CLOSED;
  if (gallo_mbx_validate_handlers(msg_data) != GALLO_SUCCESS) return GALLO_ERR_PARAM;
  mbx->msg_data = msg_data;
  InitCommon(mbx);
  mbx->tail = 1;
  mbx->head = 1;
  mbx->local = 0xFFFF;
  mbx->remote = 0xFFFF;
  mbx->mbmem_len = GALLO_VFMBX_MSG_MLEN;
  mbx->ops.connect = MbxConnect;
  mbx->ops.disconnect = MbxDisconnect;
  mbx->ops.process = MbxProcess;
  return GALLO_SUCCESS;
}

gallo_status gallo_sm_mbx_init(gallo_hw* hw, gallo_mbx_info* mbx, const gallo_msg_data* msg_data) {
  if (hw == nullptr || mbx == nullptr) return GALLO_ERR_PARAM;
  mbx->mbx_reg = gallo_reg::kSmMbxCtrl;
  mbx->mbmem_reg = gallo_reg::kSmMbxMem;
  mbx->state = GALLO_STATE_CLOSED;
  if (gallo_mbx_validate_handlers(msg_data) != GALLO_SUCCESS) return GALLO_ERR_PARAM;
  mbx->msg_data = msg_data;
  InitCommon(mbx);
  mbx->mbmem_len = GALLO_SM_MBX_MLEN;
  mbx->ops.connect = SmConnect;
  mbx->ops.disconnect = SmDisconnect;
  mbx->ops.process = SmProcess;
  return GALLO_SUCCESS;
}
