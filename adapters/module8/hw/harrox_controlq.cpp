// The Harrox admin control queue.
#include "harrox_controlq.h"

#include <algorithm>
#include <cstring>

#include "harrox_common.h"
#include "harrox_osdep.h"

namespace {

constexpr u32 kFirmwareVersionTries = 10;
constexpr u32 kFirmwareVersionDelayMs = 100;

u16 BufferFlags(u16 size) {
  return static_cast<u16>(HARROX_AQ_FLAG_BUF |
                          (size > HARROX_AQ_LARGE_BUF ? HARROX_AQ_FLAG_LB : 0));
}

struct harrox_aq_desc* Slot(struct harrox_ctl_q_ring* ring, u16 index) {
  return static_cast<struct harrox_aq_desc*>(ring->desc_buf.va) + index;
}

void SetRing(struct harrox_ctl_q_ring* ring, u32 head, u32 tail, u32 len, u32 bah, u32 bal,
             u32 mask) {
  ring->head = head;
  ring->tail = tail;
  ring->len = len;
  ring->bah = bah;
  ring->bal = bal;
  ring->head_mask = mask;
  ring->len_mask = mask;
}

void FreeRing(struct harrox_hw* hw, struct harrox_ctl_q_ring* ring, u16 entries) {
  if (ring->bufs != nullptr) {
    for (u16 i = 0; i < entries; i++) harrox_free_dma_mem(hw, &ring->bufs[i]);
    harrox_free(ring->bufs);
    ring->bufs = nullptr;
  }
  harrox_free(ring->cmd_details);
  ring->cmd_details = nullptr;
  harrox_free_dma_mem(hw, &ring->desc_buf);
}

harrox_status AllocRing(struct harrox_hw* hw, struct harrox_ctl_q_ring* ring, u16 entries,
                        u16 buf_size, bool details) {
  harrox_status status =
      harrox_alloc_dma_mem(hw, &ring->desc_buf, entries * sizeof(struct harrox_aq_desc));
  if (status != HARROX_SUCCESS) return HARROX_ERR_NO_MEMORY;
  if (details) {
    ring->cmd_details = static_cast<struct harrox_sq_cd*>(
        harrox_malloc(static_cast<u32>(entries * sizeof(struct harrox_sq_cd))));
  }
  ring->bufs = static_cast<struct harrox_dma_mem*>(
      harrox_malloc(static_cast<u32>(entries * sizeof(struct harrox_dma_mem))));
  if ((details && ring->cmd_details == nullptr) || ring->bufs == nullptr) {
    FreeRing(hw, ring, entries);
    return HARROX_ERR_NO_MEMORY;
  }
  for (u16 i = 0; i < entries; i++) {
    if (harrox_alloc_dma_mem(hw, &ring->bufs[i], buf_size) != HARROX_SUCCESS) {
      FreeRing(hw, ring, entries);
      return HARROX_ERR_NO_MEMORY;
    }
  }
  return HARROX_SUCCESS;
}

harrox_status ProgramRing(struct harrox_hw* hw, struct harrox_ctl_q_ring* ring, u16 entries) {
  harrox_wr32(hw, ring->head, 0);
  harrox_wr32(hw, ring->tail, 0);
  harrox_wr32(hw, ring->len, entries);
  harrox_wr32(hw, ring->bal, static_cast<u32>(ring->desc_buf.pa));
  harrox_wr32(hw, ring->bah, static_cast<u32>(ring->desc_buf.pa >> 32));
  harrox_wr32(hw, ring->len, entries | HARROX_CTL_Q_LEN_ENABLE);
  if (harrox_rd32(hw, ring->bal) != static_cast<u32>(ring->desc_buf.pa)) return HARROX_ERR_AQ_ERROR;
  return HARROX_SUCCESS;
}

// Posts receive slot `index` for the firmware: its buffer, empty.
void ArmReceiveSlot(struct harrox_ctl_q_info* cq, u16 index) {
  struct harrox_aq_desc desc = {};
  const struct harrox_dma_mem& buf = cq->rq.bufs[index];
  desc.flags = BufferFlags(cq->rq_buf_size);
  desc.datalen = cq->rq_buf_size;
  desc.addr_high = static_cast<u32>(buf.pa >> 32);
  desc.addr_low = static_cast<u32>(buf.pa);
  harrox_memcpy(Slot(&cq->rq, index), &desc, sizeof(desc), HARROX_NONDMA_TO_DMA);
}

harrox_status InitSendRing(struct harrox_hw* hw, struct harrox_ctl_q_info* cq) {
  struct harrox_ctl_q_ring* sq = &cq->sq;
  if (sq->count != 0) return HARROX_ERR_NOT_READY;
  sq->next_to_use = 0;
  sq->next_to_clean = 0;
  harrox_status status = AllocRing(hw, sq, cq->num_sq_entries, cq->sq_buf_size, true);
  if (status != HARROX_SUCCESS) return status;
  status = ProgramRing(hw, sq, cq->num_sq_entries);
  if (status != HARROX_SUCCESS) {
    FreeRing(hw, sq, cq->num_sq_entries);
    return status;
  }
  sq->count = cq->num_sq_entries;
  return HARROX_SUCCESS;
}

harrox_status InitReceiveRing(struct harrox_hw* hw, struct harrox_ctl_q_info* cq) {
  struct harrox_ctl_q_ring* rq = &cq->rq;
  if (rq->count != 0) return HARROX_ERR_NOT_READY;
  rq->next_to_use = 0;
  rq->next_to_clean = 0;
  harrox_status status = AllocRing(hw, rq, cq->num_rq_entries, cq->rq_buf_size, false);
  if (status != HARROX_SUCCESS) return status;
  for (u16 i = 0; i < cq->num_rq_entries; i++) ArmReceiveSlot(cq, i);
  status = ProgramRing(hw, rq, cq->num_rq_entries);
  if (status != HARROX_SUCCESS) {
    FreeRing(hw, rq, cq->num_rq_entries);
    return status;
  }
  harrox_wr32(hw, rq->tail, static_cast<u32>(cq->num_rq_entries - 1));
  rq->count = cq->num_rq_entries;
  return HARROX_SUCCESS;
}

harrox_status ShutdownRing(struct harrox_hw* hw, struct harrox_ctl_q_ring* ring) {
  harrox_acquire_lock(ring);
  if (ring->count == 0) {
    harrox_release_lock(ring);
    return HARROX_ERR_NOT_READY;
  }
  harrox_wr32(hw, ring->head, 0);
  harrox_wr32(hw, ring->tail, 0);
  harrox_wr32(hw, ring->len, 0);
  harrox_wr32(hw, ring->bal, 0);
  harrox_wr32(hw, ring->bah, 0);
  const u16 entries = ring->count;
  ring->count = 0;
  FreeRing(hw, ring, entries);
  harrox_release_lock(ring);
  return HARROX_SUCCESS;
}

}  // namespace

void harrox_fill_default_descriptor(struct harrox_aq_desc* desc, u16 opcode) {
  std::memset(desc, 0, sizeof(*desc));
  desc->opcode = opcode;
  desc->flags = HARROX_AQ_FLAG_SI;
}

harrox_status harrox_init_ctrlq(struct harrox_hw* hw, u32 qtype) {
  if (hw == nullptr || qtype != HARROX_CTL_Q_ADMIN) return HARROX_ERR_PARAM;
  struct harrox_ctl_q_info* cq = &hw->aq;
  SetRing(&cq->sq, HARROX_ATQ_HEAD, HARROX_ATQ_TAIL, HARROX_ATQ_LEN, HARROX_ATQ_BAH, HARROX_ATQ_BAL,
          HARROX_ATQ_MASK);
  SetRing(&cq->rq, HARROX_ARQ_HEAD, HARROX_ARQ_TAIL, HARROX_ARQ_LEN, HARROX_ARQ_BAH, HARROX_ARQ_BAL,
          HARROX_ARQ_MASK);
  if (cq->num_sq_entries == 0 || cq->num_rq_entries == 0 || cq->sq_buf_size == 0 ||
      cq->rq_buf_size == 0) {
    return HARROX_ERR_CFG;
  }
  cq->sq_cmd_timeout = HARROX_SQ_CMD_TIMEOUT;
  harrox_status status = InitSendRing(hw, cq);
  if (status != HARROX_SUCCESS) return status;
  status = InitReceiveRing(hw, cq);
  if (status != HARROX_SUCCESS) {
    (void)ShutdownRing(hw, &cq->sq);
    return status;
  }
  for (u32 attempt = 0; attempt < kFirmwareVersionTries; attempt++) {
    status = harrox_aq_get_firmware_version(hw, nullptr);
    if (status != HARROX_ERR_AQ_TIMEOUT) break;
    harrox_msec_delay(kFirmwareVersionDelayMs);
  }
  if (status != HARROX_SUCCESS) {
    (void)ShutdownRing(hw, &cq->rq);
    (void)ShutdownRing(hw, &cq->sq);
  }
  return status;
}

void harrox_shutdown_ctrlq(struct harrox_hw* hw, u32 qtype) {
  if (hw == nullptr || qtype != HARROX_CTL_Q_ADMIN) return;
  struct harrox_ctl_q_info* cq = &hw->aq;
  if (cq->sq.count != 0 && (harrox_rd32(hw, cq->sq.len) & HARROX_CTL_Q_LEN_ENABLE) != 0) {
    (void)harrox_aq_q_shutdown(hw, true);
  }
  (void)ShutdownRing(hw, &cq->sq);
  (void)ShutdownRing(hw, &cq->rq);
}

u16 harrox_clean_sq(struct harrox_hw* hw, struct harrox_ctl_q_info* cq) {
  struct harrox_ctl_q_ring* sq = &cq->sq;
  u16 ntc = sq->next_to_clean;
  u32 head = harrox_rd32(hw, sq->head);
  // A head outside the ring never meets next-to-clean: nothing past it is
  // reclaimed.
  while (head < sq->count && head != ntc) {
    harrox_debug(hw, 0, "ntc %d head %d.\n", ntc, head);
    harrox_memset(Slot(sq, ntc), 0, sizeof(struct harrox_aq_desc), HARROX_DMA_MEM);
    sq->cmd_details[ntc] = harrox_sq_cd{};
    if (++ntc == sq->count) ntc = 0;
    head = harrox_rd32(hw, sq->head);
  }
  sq->next_to_clean = ntc;
  const u16 extra = sq->next_to_clean > sq->next_to_use ? 0 : sq->count;
  return static_cast<u16>(sq->next_to_clean + extra - sq->next_to_use - 1);
}

harrox_status harrox_ctrlq_take_writeback(struct harrox_hw* hw,
                                          const struct harrox_aq_desc* written,
                                          const void* slot_buf, u32 slot_size,
                                          struct harrox_aq_desc* desc, void* buf, u16 size,
                                          u32* last_status) {
  *desc = *written;
  if (buf != nullptr && slot_buf != nullptr) {
    harrox_memcpy(buf, slot_buf, std::min<u32>(size, slot_size), HARROX_DMA_TO_NONDMA);
  }
  // The firmware's code is the return value's low byte: 0x100 is success.
  const u32 code = desc->retval & 0xFF;
  *last_status = code;
  if (desc->retval != 0) {
    harrox_debug(hw, 0, "Control Send Queue command completed with error 0x%x\n", desc->retval);
  }
  return code != 0 ? HARROX_ERR_AQ_ERROR : HARROX_SUCCESS;
}

harrox_status harrox_ctrlq_send_command(struct harrox_hw* hw, struct harrox_ctl_q_info* cq,
                                        struct harrox_aq_desc* desc, void* buf, u16 size,
                                        struct harrox_sq_cd* cd) {
  if (hw == nullptr || cq == nullptr || desc == nullptr) return HARROX_ERR_PARAM;
  struct harrox_ctl_q_ring* sq = &cq->sq;
  harrox_acquire_lock(sq);
  cq->sq_last_status = 0;
  harrox_status status = HARROX_SUCCESS;
  if (sq->count == 0) {
    harrox_debug(hw, 0, "Control Send queue not initialized.\n");
    status = HARROX_ERR_AQ_EMPTY;
  } else if ((buf == nullptr) != (size == 0)) {
    status = HARROX_ERR_PARAM;
  } else if (size > cq->sq_buf_size) {
    harrox_debug(hw, 0, "Invalid buffer size for Control Send queue: %d.\n", size);
    status = HARROX_ERR_INVALID_SIZE;
  }
  if (status != HARROX_SUCCESS) {
    harrox_release_lock(sq);
    return status;
  }
  if (buf != nullptr) desc->flags |= BufferFlags(size);

  const u32 head = harrox_rd32(hw, sq->head);
  if (head >= cq->num_sq_entries) {
    harrox_debug(hw, 0, "head overrun at %d in the Control Send Queue ring\n", head);
    harrox_release_lock(sq);
    return HARROX_ERR_AQ_EMPTY;
  }
  const u16 ntu = sq->next_to_use;
  sq->cmd_details[ntu] = cd != nullptr ? *cd : harrox_sq_cd{};
  if (harrox_clean_sq(hw, cq) == 0) {
    harrox_debug(hw, 0, "Error: Control Send Queue is full.\n");
    harrox_release_lock(sq);
    return HARROX_ERR_AQ_FULL;
  }
  // The clean zeroes the details of the slots it reclaims: set them again.
  sq->cmd_details[ntu] = cd != nullptr ? *cd : harrox_sq_cd{};

  struct harrox_aq_desc* slot = Slot(sq, ntu);
  harrox_memcpy(slot, desc, sizeof(*desc), HARROX_NONDMA_TO_DMA);
  struct harrox_dma_mem* dma = &sq->bufs[ntu];
  if (buf != nullptr) {
    harrox_memcpy(dma->va, buf, size, HARROX_NONDMA_TO_DMA);
    struct harrox_aq_desc staged = *desc;
    staged.datalen = size;
    staged.addr_high = static_cast<u32>(dma->pa >> 32);
    staged.addr_low = static_cast<u32>(dma->pa);
    harrox_memcpy(slot, &staged, sizeof(staged), HARROX_NONDMA_TO_DMA);
  }
  harrox_debug(hw, 0, "ATQ: Control Send queue desc and buffer:\n");
  harrox_debug_cq_desc(hw, 0, slot, buf, size);

  if (++sq->next_to_use == sq->count) sq->next_to_use = 0;
  harrox_wr32(hw, sq->tail, sq->next_to_use);

  bool done = false;
  struct harrox_aq_desc written = {};
  for (u32 poll = 0; poll < cq->sq_cmd_timeout; poll++) {
    harrox_memcpy(&written, slot, sizeof(written), HARROX_DMA_TO_NONDMA);
    if (harrox_rd32(hw, sq->head) == sq->next_to_use) {
      done = true;
      break;
    }
    harrox_msec_delay(1);
  }
  if (!done) {
    harrox_debug(hw, 0, "Control Send Queue Writeback timeout.\n");
    harrox_release_lock(sq);
    return HARROX_ERR_AQ_TIMEOUT;
  }
  harrox_memcpy(&written, slot, sizeof(written), HARROX_DMA_TO_NONDMA);
  status = harrox_ctrlq_take_writeback(hw, &written, dma->va, dma->size, desc, buf, size,
                                       &cq->sq_last_status);
  harrox_debug(hw, 0, "ATQ: desc and buffer writeback:\n");
  harrox_debug_cq_desc(hw, 0, desc, buf, size);
  if (cd != nullptr && cd->wb_desc != nullptr) *cd->wb_desc = *desc;
  harrox_release_lock(sq);
  return status;
}

harrox_status harrox_ctrlq_take_event(struct harrox_hw* hw, const struct harrox_aq_desc* written,
                                      const void* slot_buf, u32 slot_size,
                                      struct harrox_rq_event_info* e, u32* last_status) {
  harrox_status status = HARROX_SUCCESS;
  if (written->flags & HARROX_AQ_FLAG_ERR) {
    status = HARROX_ERR_AQ_ERROR;
    *last_status = written->retval;
    harrox_debug(hw, 0, "Control Receive Queue Event received with error 0x%x\n", written->retval);
  }
  e->desc = *written;
  // Never past the slot's own buffer, whatever datalen the firmware wrote.
  e->msg_len = static_cast<u16>(std::min<u32>({written->datalen, e->buf_len, slot_size}));
  if (e->msg_buf != nullptr && slot_buf != nullptr && e->msg_len != 0) {
    harrox_memcpy(e->msg_buf, slot_buf, e->msg_len, HARROX_DMA_TO_NONDMA);
  } else {
    e->msg_len = 0;
  }
  return status;
}

harrox_status harrox_ctrlq_receive_event(struct harrox_hw* hw, struct harrox_ctl_q_info* cq,
                                         struct harrox_rq_event_info* e, u16* pending) {
  if (hw == nullptr || cq == nullptr || e == nullptr) return HARROX_ERR_PARAM;
  struct harrox_ctl_q_ring* rq = &cq->rq;
  harrox_acquire_lock(rq);
  e->desc = harrox_aq_desc{};
  if (rq->count == 0) {
    harrox_debug(hw, 0, "Control Receive queue not initialized.\n");
    harrox_release_lock(rq);
    return HARROX_ERR_AQ_EMPTY;
  }
  const u32 head = harrox_rd32(hw, rq->head) & rq->head_mask;
  if (head == rq->next_to_clean) {
    harrox_release_lock(rq);
    return HARROX_ERR_AQ_NO_WORK;
  }
  const u32 ntu = head;
  const u16 ntc = rq->next_to_clean;
  struct harrox_aq_desc written = {};
  harrox_memcpy(&written, Slot(rq, ntc), sizeof(written), HARROX_DMA_TO_NONDMA);
  const struct harrox_dma_mem& buf = rq->bufs[ntc];
  const harrox_status status =
      harrox_ctrlq_take_event(hw, &written, buf.va, buf.size, e, &cq->rq_last_status);
  harrox_debug(hw, 0, "ARQ: desc and buffer:\n");
  harrox_debug_cq_desc(hw, 0, &e->desc, e->msg_buf, e->msg_len);

  ArmReceiveSlot(cq, ntc);
  harrox_wr32(hw, rq->tail, ntc);
  rq->next_to_clean = static_cast<u16>(ntc + 1 == rq->count ? 0 : ntc + 1);
  if (pending != nullptr) {
    const u32 extra = rq->next_to_clean > ntu ? rq->count : 0;
    *pending = static_cast<u16>(ntu + extra - rq->next_to_clean);
  }
  harrox_release_lock(rq);
  return status;
}
