// The Harro control queues: rings in device-DMA memory with their
// registers, the send path that polls for the completion, the receive path
// for firmware events, the CSR Tools queue, and the dispatcher every
// command wrapper sends through.
#include "harro_controlq.h"

#include <algorithm>
#include <cstring>

#include "harro_hw.h"
#include "nalapi.h"
#include "naldebug.h"

// ---- Register sets ----

// Send and receive registers per queue type: head, tail, len, bah, bal.
const struct harro_ctl_q_layout harro_ctl_q_layouts[10] = {
    {},
    {{0x80300, 0x80400, 0x80200, 0x80100, 0x80000}, {0x80380, 0x80480, 0x80280, 0x80180, 0x80080}},
    {{0x22E280, 0x22E300, 0x22E200, 0x22E180, 0x22E100},
     {0x22E500, 0x22E580, 0x22E480, 0x22E400, 0x22E380}},
    {{0x22FD80, 0x22FE00, 0x22FD00, 0x22FC80, 0x22FC00},
     {0x230000, 0x230080, 0x22FF80, 0x22FF00, 0x22FE80}},
    {{0x80300, 0x80400, 0x80200, 0x80100, 0x80000}, {0x80380, 0x80480, 0x80280, 0x80180, 0x80080}},
    {{0x22FD80, 0x22FE00, 0x22FD00, 0x22FC80, 0x22FC00},
     {0x230000, 0x230080, 0x22FF80, 0x22FF00, 0x22FE80}},
    {{0x80344, 0x80444, 0x80244, 0x80144, 0x80044}, {0x803C4, 0x804C4, 0x802C4, 0x801C4, 0x800C4}},
    {{0x80348, 0x80448, 0x80248, 0x80148, 0x80048}, {0x803C8, 0x804C8, 0x802C8, 0x801C8, 0x800C8}},
    {{0x2300CC, 0x2300D0, 0x2300C8, 0x2300C4, 0x2300C0},
     {0x2300E0, 0x2300E4, 0x2300DC, 0x2300D8, 0x2300D4}},
    {{0x22E644, 0x22E648, 0x22E640, 0x22E63C, 0x22E638},
     {0x22E658, 0x22E65C, 0x22E654, 0x22E650, 0x22E64C}},
};
const struct harro_ctl_q_layout harro_ctl_q_tools_layout = {
    {0x80340, 0x80440, 0x80240, 0x80140, 0x80040}, {0x803C0, 0x804C0, 0x802C0, 0x801C0, 0x800C0}};

namespace {

void LoadRing(struct harro_ctl_q_ring* ring, const struct harro_ctl_q_regs& regs) {
  ring->head = regs.head;
  ring->tail = regs.tail;
  ring->len = regs.len;
  ring->bah = regs.bah;
  ring->bal = regs.bal;
  ring->len_mask = HARRO_CTL_Q_LEN_MASK;
  ring->len_ena_mask = HARRO_CTL_Q_LEN_ENA;
  ring->head_mask = HARRO_CTL_Q_HEAD_MASK;
}

void LoadRegs(struct harro_ctl_q_info* cq, const struct harro_ctl_q_layout& layout) {
  LoadRing(&cq->sq, layout.sq);
  LoadRing(&cq->rq, layout.rq);
}

// The admin queue: its regular set, or the Tools set in Tools-AQ mode.
void harro_adminq_init_regs(struct harro_hw* hw) {
  LoadRegs(&hw->adminq, hw->tools_aq_mode ? harro_ctl_q_tools_layout
                                          : harro_ctl_q_layouts[HARRO_CTL_Q_ADMIN]);
}
void harro_mailbox_init_regs(struct harro_hw* hw) {
  LoadRegs(&hw->mailboxq, harro_ctl_q_layouts[HARRO_CTL_Q_MAILBOX]);
}
void harro_sb_init_regs(struct harro_hw* hw) {
  LoadRegs(&hw->sbq, harro_ctl_q_layouts[HARRO_CTL_Q_SB]);
}
void harro_ctl_q_init_regs(struct harro_hw* hw, u32 qtype) {
  LoadRegs(harro_get_ctl_q(hw, qtype), harro_ctl_q_layouts[qtype]);
}

}  // namespace

struct harro_ctl_q_info* harro_get_ctl_q(struct harro_hw* hw, u32 qtype) {
  if (hw == nullptr) return nullptr;
  switch (qtype) {
    case HARRO_CTL_Q_ADMIN:
    case HARRO_CTL_Q_ADMIN_REGULAR:
      return &hw->adminq;
    case HARRO_CTL_Q_MAILBOX:
      return &hw->mailboxq;
    case HARRO_CTL_Q_SB:
    case HARRO_CTL_Q_SB_ALT:
      return &hw->sbq;
    case HARRO_CTL_Q_TYPE6:
      return &hw->ctlq6;
    case HARRO_CTL_Q_TYPE7:
      return &hw->ctlq7;
    case HARRO_CTL_Q_TYPE8:
      return &hw->ctlq8;
    case HARRO_CTL_Q_TYPE9:
      return &hw->ctlq9;
    default:
      return nullptr;
  }
}

// ---- Descriptor ----

void harro_fill_default_descriptor(struct harro_aq_desc* desc, u16 opcode) {
  std::memset(desc, 0, sizeof(*desc));
  desc->opcode = opcode;
  desc->flags = HARRO_AQ_FLAG_SI;
}

void harro_ctrlq_dump_desc(struct harro_hw* hw, const struct harro_aq_desc* desc,
                           const void* buf, u16 buf_len) {
  if (hw == nullptr || desc == nullptr) return;
  if ((hw->debug_mask & (HARRO_DBG_AQ_DESC | HARRO_DBG_AQ_DESC_BUF)) == 0) return;
  harro_debug(hw, HARRO_DBG_AQ_DESC,
              "CQ CMD: opcode 0x%04X, flags 0x%04X, datalen 0x%04X, retval 0x%04X\n",
              desc->opcode, desc->flags, desc->datalen, desc->retval);
  harro_debug(hw, HARRO_DBG_AQ_DESC, "\tcookie (h,l) 0x%08X 0x%08X\n", desc->cookie_high,
              desc->cookie_low);
  harro_debug(hw, HARRO_DBG_AQ_DESC, "\tparam (0,1)  0x%08X 0x%08X\n", desc->param0,
              desc->param1);
  harro_debug(hw, HARRO_DBG_AQ_DESC, "\taddr (h,l)   0x%08X 0x%08X\n", desc->addr_high,
              desc->addr_low);
  const u16 printable = HARRO_AQ_FLAG_DD | HARRO_AQ_FLAG_CMP | HARRO_AQ_FLAG_RD;
  if (buf != nullptr && desc->datalen != 0 && (desc->flags & printable) != 0) {
    harro_debug(hw, HARRO_DBG_AQ_DESC_BUF, "Buffer:\n");
    harro_debug_hex_dump(hw, HARRO_DBG_AQ_DESC_BUF, 16, 1, buf,
                         std::min<u32>(buf_len, desc->datalen));
  }
}

// ---- Registers ----

namespace {

harro_status ProgramRing(struct harro_hw* hw, struct harro_ctl_q_ring* ring, u16 entries) {
  harro_wr32(hw, ring->head, 0);
  harro_wr32(hw, ring->tail, 0);
  harro_wr32(hw, ring->len, entries | ring->len_ena_mask);
  harro_wr32(hw, ring->bal, static_cast<u32>(ring->desc_buf.pa));
  harro_wr32(hw, ring->bah, static_cast<u32>(ring->desc_buf.pa >> 32));
  if (harro_rd32(hw, ring->bal) != static_cast<u32>(ring->desc_buf.pa)) {
    return HARRO_ERR_AQ_ERROR;
  }
  return HARRO_SUCCESS;
}

}  // namespace

harro_status harro_program_sq_registers(struct harro_hw* hw, struct harro_ctl_q_info* cq) {
  if (hw == nullptr || cq == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  return ProgramRing(hw, &cq->sq, cq->num_sq_entries);
}

harro_status harro_program_rq_registers(struct harro_hw* hw, struct harro_ctl_q_info* cq) {
  if (hw == nullptr || cq == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  const harro_status status = ProgramRing(hw, &cq->rq, cq->num_rq_entries);
  if (status != HARRO_SUCCESS) return status;
  harro_wr32(hw, cq->rq.tail, static_cast<u32>(cq->num_rq_entries - 1));
  return HARRO_SUCCESS;
}

bool harro_ctrlq_send_alive(struct harro_hw* hw, struct harro_ctl_q_info* cq) {
  if (hw == nullptr || cq == nullptr) return false;
  const struct harro_ctl_q_ring& sq = cq->sq;
  if (sq.len == 0 || sq.len_mask == 0 || sq.len_ena_mask == 0) return false;
  return (harro_rd32(hw, sq.len) & (sq.len_mask | sq.len_ena_mask)) ==
         (cq->num_sq_entries | sq.len_ena_mask);
}

void harro_ctrlq_disable_regs(struct harro_hw* hw, struct harro_ctl_q_info* cq) {
  if (hw == nullptr || cq == nullptr) return;
  harro_wr32(hw, cq->sq.len, 0);
  harro_wr32(hw, cq->rq.len, 0);
  harro_msec_delay(2);
}

// ---- Rings ----

namespace {

u16 BufferFlags(u16 buf_size) {
  return static_cast<u16>(HARRO_AQ_FLAG_BUF | (buf_size > HARRO_AQ_LARGE_BUF ? HARRO_AQ_FLAG_LB : 0));
}

void FreeRing(struct harro_hw* hw, struct harro_ctl_q_ring* ring, u16 entries) {
  if (ring->bufs != nullptr) {
    for (u16 i = 0; i < entries; i++) {
      if (ring->bufs[i].pa != 0) harro_free_dma_mem(hw, &ring->bufs[i]);
    }
    harro_free(hw, ring->bufs);
    ring->bufs = nullptr;
  }
  harro_free(hw, ring->cmd_details);
  ring->cmd_details = nullptr;
  if (ring->desc_buf.va != nullptr) harro_free_dma_mem(hw, &ring->desc_buf);
}

// The descriptor ring, the details array (send ring) and one DMA buffer of
// buf_size per entry; everything allocated is released on a failure.
harro_status AllocRing(struct harro_hw* hw, struct harro_ctl_q_ring* ring, u16 entries,
                       u16 buf_size, bool details) {
  if (harro_alloc_dma_mem(hw, &ring->desc_buf, entries * HARRO_AQ_DESC_SIZE, 0) == nullptr) {
    return HARRO_ERR_NO_MEMORY;
  }
  std::memset(ring->desc_buf.va, 0, ring->desc_buf.size);
  if (details) {
    ring->cmd_details = static_cast<struct harro_sq_cd*>(
        harro_malloc(hw, static_cast<u32>(entries * sizeof(struct harro_sq_cd))));
    if (ring->cmd_details == nullptr) {
      FreeRing(hw, ring, entries);
      return HARRO_ERR_NO_MEMORY;
    }
  }
  ring->bufs = static_cast<struct harro_dma_mem*>(
      harro_malloc(hw, static_cast<u32>(entries * sizeof(struct harro_dma_mem))));
  if (ring->bufs == nullptr) {
    FreeRing(hw, ring, entries);
    return HARRO_ERR_NO_MEMORY;
  }
  for (u16 i = 0; i < entries; i++) {
    if (harro_alloc_dma_mem(hw, &ring->bufs[i], buf_size, 0) == nullptr) {
      FreeRing(hw, ring, entries);
      return HARRO_ERR_NO_MEMORY;
    }
    std::memset(ring->bufs[i].va, 0, buf_size);
  }
  return HARRO_SUCCESS;
}

struct harro_aq_desc* RingDesc(struct harro_ctl_q_ring* ring, u16 index) {
  return static_cast<struct harro_aq_desc*>(ring->desc_buf.va) + index;
}

// Posts receive slot `index`: its buffer, empty.
void PostReceiveSlot(struct harro_ctl_q_info* cq, u16 index) {
  struct harro_aq_desc desc = {};
  const struct harro_dma_mem& buf = cq->rq.bufs[index];
  desc.flags = BufferFlags(cq->rq_buf_size);
  desc.datalen = static_cast<u16>(buf.size);
  desc.addr_high = static_cast<u32>(buf.pa >> 32);
  desc.addr_low = static_cast<u32>(buf.pa);
  harro_memcpy(RingDesc(&cq->rq, index), &desc, sizeof(desc), HARRO_NONDMA_TO_DMA);
}

harro_status harro_init_sq(struct harro_hw* hw, struct harro_ctl_q_info* cq) {
  if (cq->sq.count != 0) return HARRO_ERR_NOT_READY;
  if (cq->num_sq_entries == 0 || cq->sq_buf_size == 0) return HARRO_ERR_WRONG_CONFIGURATION;
  cq->sq.next_to_use = 0;
  cq->sq.next_to_clean = 0;
  harro_status status = AllocRing(hw, &cq->sq, cq->num_sq_entries, cq->sq_buf_size, true);
  if (status != HARRO_SUCCESS) return status;
  status = harro_program_sq_registers(hw, cq);
  if (status != HARRO_SUCCESS) {
    FreeRing(hw, &cq->sq, cq->num_sq_entries);
    return status;
  }
  cq->sq.count = cq->num_sq_entries;
  return HARRO_SUCCESS;
}

harro_status harro_init_rq(struct harro_hw* hw, struct harro_ctl_q_info* cq) {
  if (cq->rq.count != 0) return HARRO_ERR_NOT_READY;
  if (cq->num_rq_entries == 0 || cq->rq_buf_size == 0) return HARRO_ERR_WRONG_CONFIGURATION;
  cq->rq.next_to_use = 0;
  cq->rq.next_to_clean = 0;
  harro_status status = AllocRing(hw, &cq->rq, cq->num_rq_entries, cq->rq_buf_size, false);
  if (status != HARRO_SUCCESS) return status;
  for (u16 i = 0; i < cq->num_rq_entries; i++) PostReceiveSlot(cq, i);
  status = harro_program_rq_registers(hw, cq);
  if (status != HARRO_SUCCESS) {
    FreeRing(hw, &cq->rq, cq->num_rq_entries);
    return status;
  }
  cq->rq.count = cq->num_rq_entries;
  return HARRO_SUCCESS;
}

harro_status ShutdownRing(struct harro_hw* hw, struct harro_ctl_q_ring* ring,
                          struct harro_lock* lock) {
  harro_acquire_lock(lock);
  if (ring->count == 0) {
    harro_release_lock(lock);
    return HARRO_ERR_NOT_READY;
  }
  if (!hw->tools_aq_mode) {
    harro_wr32(hw, ring->head, 0);
    harro_wr32(hw, ring->tail, 0);
    harro_wr32(hw, ring->len, 0);
    harro_wr32(hw, ring->bal, 0);
    harro_wr32(hw, ring->bah, 0);
  }
  const u16 entries = ring->count;
  ring->count = 0;
  FreeRing(hw, ring, entries);
  harro_release_lock(lock);
  return HARRO_SUCCESS;
}

}  // namespace

harro_status harro_shutdown_sq(struct harro_hw* hw, struct harro_ctl_q_info* cq) {
  return ShutdownRing(hw, &cq->sq, &cq->sq_lock);
}

harro_status harro_shutdown_rq(struct harro_hw* hw, struct harro_ctl_q_info* cq) {
  return ShutdownRing(hw, &cq->rq, &cq->rq_lock);
}

// ---- Bring-up and shut-down ----

harro_status harro_init_ctrlq(struct harro_hw* hw, u32 qtype) {
  if (hw == nullptr || qtype < HARRO_CTL_Q_ADMIN || qtype > HARRO_CTL_Q_TYPE9) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  struct harro_ctl_q_info* cq = harro_get_ctl_q(hw, qtype);
  switch (qtype) {
    case HARRO_CTL_Q_ADMIN:
      harro_adminq_init_regs(hw);
      break;
    case HARRO_CTL_Q_MAILBOX:
      harro_mailbox_init_regs(hw);
      break;
    case HARRO_CTL_Q_SB:
      harro_sb_init_regs(hw);
      break;
    default:
      harro_ctl_q_init_regs(hw, qtype);
      break;
  }
  cq->qtype = qtype;
  if (cq->num_rq_entries == 0 || cq->num_sq_entries == 0 || cq->rq_buf_size == 0 ||
      cq->sq_buf_size == 0) {
    return HARRO_ERR_WRONG_CONFIGURATION;
  }
  cq->sq_cmd_timeout = HARRO_SQ_CMD_TIMEOUT;
  harro_status status = harro_init_sq(hw, cq);
  if (status != HARRO_SUCCESS) return status;
  status = harro_init_rq(hw, cq);
  if (status != HARRO_SUCCESS) {
    (void)harro_shutdown_sq(hw, cq);
    return status;
  }
  return HARRO_SUCCESS;
}

harro_status harro_aq_queue_shutdown(struct harro_hw* hw, struct harro_ctl_q_info* cq,
                                     bool unloading) {
  if (hw == nullptr || cq == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  if (hw->tools_aq_mode) return HARRO_SUCCESS;
  struct harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_q_shutdown);
  if (unloading) harro_desc_put8(&desc, 16, 1);
  return harro_ctrlq_send_command_locked(hw, cq, &desc, nullptr, 0, nullptr);
}

void harro_shutdown_ctrlq(struct harro_hw* hw, u32 qtype) {
  if (hw == nullptr || qtype < HARRO_CTL_Q_ADMIN || qtype > HARRO_CTL_Q_TYPE9) return;
  struct harro_ctl_q_info* cq = harro_get_ctl_q(hw, qtype);
  const bool sends_shutdown = qtype == HARRO_CTL_Q_ADMIN || qtype == HARRO_CTL_Q_ADMIN_REGULAR ||
                              qtype == HARRO_CTL_Q_TYPE6 || qtype == HARRO_CTL_Q_TYPE7;
  if (sends_shutdown && harro_ctrlq_send_alive(hw, cq)) {
    (void)harro_aq_queue_shutdown(hw, cq, true);
  }
  (void)harro_shutdown_sq(hw, cq);
  (void)harro_shutdown_rq(hw, cq);
}

harro_status harro_init_check_adminq(struct harro_hw* hw) {
  const harro_status status = harro_aq_get_firmware_version(hw, nullptr);
  if (status != HARRO_SUCCESS) {
    (void)harro_shutdown_rq(hw, &hw->adminq);
    (void)harro_shutdown_sq(hw, &hw->adminq);
  }
  return status;
}

harro_status harro_init_all_ctrlq(struct harro_hw* hw) {
  if (hw == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_status status = harro_init_ctrlq(hw, HARRO_CTL_Q_ADMIN);
  if (status != HARRO_SUCCESS) return status;
  status = harro_init_check_adminq(hw);
  if (status != HARRO_SUCCESS) return status;
  return harro_init_ctrlq(hw, HARRO_CTL_Q_SB);
}

void harro_shutdown_all_ctrlq(struct harro_hw* hw) {
  if (hw == nullptr || hw->recovery_mode) return;
  harro_shutdown_ctrlq(hw, HARRO_CTL_Q_ADMIN);
  harro_shutdown_ctrlq(hw, HARRO_CTL_Q_SB);
}

harro_status harro_ctrlq_create_all(struct harro_hw* hw) {
  if (hw == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  for (struct harro_ctl_q_info* cq : {&hw->adminq, &hw->sbq, &hw->mailboxq}) {
    harro_init_lock(&cq->sq_lock);
    harro_init_lock(&cq->rq_lock);
  }
  return harro_init_all_ctrlq(hw);
}

void harro_ctrlq_destroy_all(struct harro_hw* hw) {
  if (hw == nullptr) return;
  harro_shutdown_all_ctrlq(hw);
  for (struct harro_ctl_q_info* cq : {&hw->adminq, &hw->sbq, &hw->mailboxq}) {
    harro_destroy_lock(&cq->sq_lock);
    harro_destroy_lock(&cq->rq_lock);
  }
}

// ---- Send ----

u16 harro_clean_sq(struct harro_hw* hw, struct harro_ctl_q_info* cq) {
  struct harro_ctl_q_ring* sq = &cq->sq;
  u16 ntc = sq->next_to_clean;
  // A head outside the ring would never meet next_to_clean: nothing is
  // reclaimed past it.
  u32 head = harro_rd32(hw, sq->head);
  while (head < sq->count && head != ntc) {
    harro_debug(hw, HARRO_DBG_AQ_MSG, "ntc %d head %d.\n", ntc, head);
    std::memset(RingDesc(sq, ntc), 0, sizeof(struct harro_aq_desc));
    std::memset(&sq->cmd_details[ntc], 0, sizeof(struct harro_sq_cd));
    ntc++;
    if (ntc == sq->count) ntc = 0;
    head = harro_rd32(hw, sq->head);
  }
  sq->next_to_clean = ntc;
  if (sq->next_to_clean > sq->next_to_use) {
    return static_cast<u16>(sq->next_to_clean - sq->next_to_use - 1);
  }
  return static_cast<u16>(sq->next_to_clean + sq->count - sq->next_to_use - 1);
}

harro_status harro_ctrlq_take_completion(struct harro_hw* hw, const struct harro_aq_desc* written,
                                         const void* slot_buf, u32 slot_buf_size,
                                         struct harro_aq_desc* desc, void* buf, u16 buf_size,
                                         u32* last_status) {
  harro_status status = HARRO_SUCCESS;
  *desc = *written;
  if (buf != nullptr) {
    const u16 returned = desc->datalen;
    if (returned > buf_size || returned > slot_buf_size) {
      harro_debug(hw, HARRO_DBG_AQ_MSG, "Return len %d > than buf len %d\n", returned, buf_size);
      status = HARRO_ERR_AQ_ERROR;
    } else if (returned != 0) {
      harro_memcpy(buf, slot_buf, returned, HARRO_DMA_TO_NONDMA);
    }
  }
  const u16 retval = desc->retval;
  if (retval != 0) {
    harro_debug(hw, HARRO_DBG_AQ_MSG,
                "Control Send Queue command 0x%04X completed with error 0x%X\n", desc->opcode,
                retval);
    if (status == HARRO_SUCCESS) status = HARRO_ERR_AQ_ERROR;
  }
  *last_status = retval & 0xFF;
  return status;
}

void harro_ctrlq_take_event(struct harro_hw* hw, const struct harro_aq_desc* written,
                            const void* slot_buf, u32 slot_buf_size,
                            struct harro_rq_event_info* e) {
  e->desc = *written;
  if (e->desc.flags & HARRO_AQ_FLAG_ERR) {
    harro_debug(hw, HARRO_DBG_AQ_MSG,
                "Control Receive Queue Event 0x%04X received with error 0x%X\n", e->desc.opcode,
                e->desc.retval);
  }
  // The copy never runs past the slot's own buffer, whatever datalen the
  // firmware wrote and however large the caller's buffer is.
  e->msg_len = static_cast<u16>(std::min<u32>({e->desc.datalen, e->buf_len, slot_buf_size}));
  if (e->msg_buf != nullptr && e->msg_len != 0 && slot_buf != nullptr) {
    harro_memcpy(e->msg_buf, slot_buf, e->msg_len, HARRO_DMA_TO_NONDMA);
  } else if (slot_buf == nullptr) {
    e->msg_len = 0;
  }
}

harro_status harro_ctrlq_send_command(struct harro_hw* hw, struct harro_ctl_q_info* cq,
                                      struct harro_aq_desc* desc, void* buf, u16 buf_size,
                                      struct harro_sq_cd* cd) {
  if (hw == nullptr || cq == nullptr || desc == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  cq->sq_last_status = 0;
  struct harro_ctl_q_ring* sq = &cq->sq;
  if (sq->count == 0) {
    harro_debug(hw, HARRO_DBG_AQ_MSG, "Control Send queue not initialized.\n");
    return HARRO_ERR_AQ_EMPTY;
  }
  if (buf != nullptr) {
    if (buf_size > cq->sq_buf_size) {
      harro_debug(hw, HARRO_DBG_AQ_MSG, "Invalid buffer size for Control Send queue: %d.\n",
                  buf_size);
      return HARRO_ERR_INVALID_SIZE;
    }
    if (buf_size == 0) return HARRO_ERR_INVALID_PARAMETER;
    desc->flags |= HARRO_AQ_FLAG_BUF;
    if (buf_size > HARRO_AQ_LARGE_BUF) desc->flags |= HARRO_AQ_FLAG_LB;
  } else {
    buf_size = 0;
  }

  const u32 head = harro_rd32(hw, sq->head);
  if (head >= cq->num_sq_entries) {
    harro_debug(hw, HARRO_DBG_AQ_MSG, "head overrun at %d in the Control Send Queue ring\n",
                head);
    return HARRO_ERR_AQ_FULL;
  }

  const u16 ntu = sq->next_to_use;
  if (harro_clean_sq(hw, cq) == 0) {
    harro_debug(hw, HARRO_DBG_AQ_MSG, "Error: Control Send Queue is full.\n");
    return HARRO_ERR_AQ_FULL;
  }
  // The details go in after the clean, which zeroes the slots it reclaims.
  struct harro_sq_cd* details = &sq->cmd_details[ntu];
  if (cd != nullptr) {
    *details = *cd;
  } else {
    std::memset(details, 0, sizeof(*details));
  }

  struct harro_aq_desc* slot = RingDesc(sq, ntu);
  harro_memcpy(slot, desc, sizeof(*desc), HARRO_NONDMA_TO_DMA);
  if (buf != nullptr) {
    struct harro_dma_mem* dma = &sq->bufs[ntu];
    harro_memcpy(dma->va, buf, buf_size, HARRO_NONDMA_TO_DMA);
    struct harro_aq_desc staged = *desc;
    staged.datalen = buf_size;
    staged.addr_high = static_cast<u32>(dma->pa >> 32);
    staged.addr_low = static_cast<u32>(dma->pa);
    harro_memcpy(slot, &staged, sizeof(staged), HARRO_NONDMA_TO_DMA);
  }
  harro_debug(hw, HARRO_DBG_AQ_MSG, "ATQ: Control Send queue desc and buffer:\n");
  harro_ctrlq_dump_desc(hw, slot, buf, buf_size);

  u16 next = static_cast<u16>(ntu + 1);
  if (next == sq->count) next = 0;
  sq->next_to_use = next;
  harro_wr32(hw, sq->tail, next);

  bool done = false;
  struct harro_aq_desc completed = {};
  for (u32 poll = 0; poll < cq->sq_cmd_timeout; poll++) {
    harro_memcpy(&completed, slot, sizeof(completed), HARRO_DMA_TO_NONDMA);
    if (harro_rd32(hw, sq->head) == next) {
      done = true;
      break;
    }
    harro_usec_delay(10);
  }

  harro_status status = HARRO_SUCCESS;
  if (done) {
    harro_memcpy(&completed, slot, sizeof(completed), HARRO_DMA_TO_NONDMA);
    status = harro_ctrlq_take_completion(hw, &completed, sq->bufs[ntu].va, sq->bufs[ntu].size,
                                         desc, buf, buf_size, &cq->sq_last_status);
  }
  harro_debug(hw, HARRO_DBG_AQ_MSG, "ATQ: desc and buffer writeback:\n");
  harro_ctrlq_dump_desc(hw, desc, buf, buf_size);
  if (done) {
    struct harro_aq_desc* wb = harro_sq_cd_wb_desc(details);
    if (wb != nullptr) *wb = completed;
  } else {
    harro_debug(hw, HARRO_DBG_AQ_MSG, "Control Send Queue Writeback timeout.\n");
    status = HARRO_ERR_AQ_TIMEOUT;
  }
  return status;
}

harro_status harro_ctrlq_send_command_locked(struct harro_hw* hw, struct harro_ctl_q_info* cq,
                                             struct harro_aq_desc* desc, void* buf, u16 buf_size,
                                             struct harro_sq_cd* cd) {
  if (cq == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_acquire_lock(&cq->sq_lock);
  const harro_status status = harro_ctrlq_send_command(hw, cq, desc, buf, buf_size, cd);
  harro_release_lock(&cq->sq_lock);
  return status;
}

harro_status harro_aq_send(struct harro_hw* hw, struct harro_aq_desc* desc, void* buf,
                           u16 buf_size, struct harro_sq_cd* cd) {
  if (hw == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  return harro_ctrlq_send_command_locked(hw, &hw->adminq, desc, buf, buf_size, cd);
}

// ---- Receive ----

harro_status harro_ctrlq_receive_event(struct harro_hw* hw, struct harro_ctl_q_info* cq,
                                       struct harro_rq_event_info* e, u16* pending) {
  if (hw == nullptr || cq == nullptr || e == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  std::memset(&e->desc, 0, sizeof(e->desc));
  harro_acquire_lock(&cq->rq_lock);
  struct harro_ctl_q_ring* rq = &cq->rq;
  harro_status status = HARRO_SUCCESS;
  if (rq->count == 0) {
    harro_debug(hw, HARRO_DBG_AQ_MSG, "Control Receive queue not initialized.\n");
    harro_release_lock(&cq->rq_lock);
    return HARRO_ERR_AQ_EMPTY;
  }
  u16 ntc = rq->next_to_clean;
  const u16 ntu = static_cast<u16>(harro_rd32(hw, rq->head) & rq->head_mask);
  if (ntu == ntc) {
    status = HARRO_ERR_AQ_NO_WORK;
  } else {
    struct harro_aq_desc written;
    harro_memcpy(&written, RingDesc(rq, ntc), sizeof(written), HARRO_DMA_TO_NONDMA);
    const struct harro_dma_mem& slot = rq->bufs[ntc];
    harro_ctrlq_take_event(hw, &written, slot.va, slot.size, e);
    cq->rq_last_status = e->desc.retval;
    harro_debug(hw, HARRO_DBG_AQ_MSG, "ARQ: desc and buffer:\n");
    harro_ctrlq_dump_desc(hw, &e->desc, e->msg_buf, e->msg_len);

    PostReceiveSlot(cq, ntc);
    harro_wr32(hw, rq->tail, ntc);
    ntc++;
    if (ntc == cq->num_rq_entries) ntc = 0;
    rq->next_to_clean = ntc;
    rq->next_to_use = ntu;
  }
  if (pending != nullptr) {
    const u16 head = static_cast<u16>(harro_rd32(hw, rq->head) & rq->head_mask);
    *pending = static_cast<u16>(ntc > head ? head + rq->count - ntc : head - ntc);
  }
  harro_release_lock(&cq->rq_lock);
  return status;
}

// ---- CSR Tools queue ----

namespace {

constexpr u32 kCsrMask = 0x800000;  // NAL debug mask of the CSR path's messages
constexpr u32 kCsrTraceMask = 0x10000;
constexpr u32 kResetTraceMask = 0x80000;
constexpr u32 kNvmModulePointerModule = 14;  // the flash module of the NVM

void WriteDescriptor(struct harro_hw* hw, u32 base, const struct harro_aq_desc* desc) {
  u32 words[8];
  std::memcpy(words, desc, sizeof(words));
  for (u32 i = 0; i < 8; i++) harro_wr32(hw, base + 4 * i, words[i]);
}

void ReadDescriptor(struct harro_hw* hw, u32 base, struct harro_aq_desc* desc) {
  u32 words[8];
  for (u32 i = 0; i < 8; i++) words[i] = harro_rd32(hw, base + 4 * i);
  std::memcpy(desc, words, sizeof(words));
}

// Polls the status register 1 ms apart until done(status) or the bound.
template <class Done>
u32 PollStatus(struct harro_hw* hw, u32 polls, Done done) {
  u32 status = harro_rd32(hw, HARRO_CSR_STATUS);
  for (u32 i = 0; i < polls && !done(status); i++) {
    harro_msec_delay(1);
    status = harro_rd32(hw, HARRO_CSR_STATUS);
  }
  return status;
}

}  // namespace

u32 harro_csr_response_window(u32 status) {
  if (status & HARRO_CSR_STATUS_PENDING) return 0;
  if (status & HARRO_CSR_STATUS_RESPONSE2) return HARRO_CSR_RESPONSE2;
  if (status & HARRO_CSR_STATUS_STAGE1) return HARRO_CSR_DESC;
  return 0;
}

harro_status harro_csr_check_response(struct harro_hw* hw, u16 opcode,
                                      const struct harro_aq_desc* response) {
  if (response->opcode != opcode) {
    NalDebugPrint(kCsrMask, "Error: AQ cmd failed because of bad opcode was returned\n");
    return HARRO_ERR_AQ_ERROR;
  }
  if (response->retval != 0) {
    NalDebugPrint(kCsrMask, "Error: AQ cmd failed with error %x \n", response->retval);
    hw->csr_last_status = response->retval;
    return HARRO_ERR_AQ_ERROR;
  }
  return HARRO_SUCCESS;
}

harro_status harro_csr_send_cmd(struct harro_hw* hw, struct harro_aq_desc* desc, void* buf,
                                u16 buf_size) {
  if (hw == nullptr || desc == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  NalDebugPrint(kCsrTraceMask, "Entering %s\n", __func__);
  harro_status result = HARRO_SUCCESS;
  u32 nal_status = 0;  // the NAL status of a failed resource step
  bool owned = false;
  u8* staged = nullptr;
  u32 rounded = 0;

  do {
    const NAL_STATUS acquired = _NalHarroAcquireToolsAq(hw->back);
    if (acquired != NAL_SUCCESS) {
      NalDebugPrint(kCsrMask, "Unable to acquire Tools Q\n");
      nal_status = acquired;
      result = HARRO_ERR_AQ_ERROR;
      break;
    }
    owned = true;

    if ((harro_rd32(hw, HARRO_CSR_ENABLE) & HARRO_CSR_ENABLE_BIT) == 0) {
      NalDebugPrint(kCsrMask, "CSR mechanism is not enabled \n");
      result = HARRO_ERR_CSR_UNAVAILABLE;
      break;
    }
    if (harro_rd32(hw, HARRO_CSR_STATUS) & HARRO_CSR_STATUS_PENDING) {
      result = HARRO_ERR_IN_USE;
      break;
    }

    const u16 opcode = desc->opcode;
    if (buf_size > HARRO_CSR_DATA_SIZE) {
      NalDebugPrint(kCsrMask, "BufferSize is too big \n");
      result = HARRO_ERR_CSR_UNAVAILABLE;
      break;
    }
    if (buf != nullptr) desc->flags |= HARRO_AQ_FLAG_BUF;
    if ((desc->flags & HARRO_AQ_FLAG_BUF) && ((buf == nullptr) != (buf_size == 0))) {
      NalDebugPrint(kCsrMask, "Error: Invalid argument Buff or BufferSize \n");
      result = HARRO_ERR_INVALID_PARAMETER;
      break;
    }

    if (buf != nullptr && buf_size != 0) {
      rounded = (static_cast<u32>(buf_size) + 3) & ~3u;
      staged = static_cast<u8*>(harro_malloc(hw, rounded));
      if (staged == nullptr) {
        nal_status = HARRO_CSR_NAL_ALLOCATION_FAILED;
        result = HARRO_ERR_AQ_ERROR;
        break;
      }
      std::memset(staged, 0xFF, rounded);
      std::memcpy(staged, buf, buf_size);
      if (rounded > HARRO_AQ_LARGE_BUF) desc->flags |= HARRO_AQ_FLAG_LB;
      desc->datalen = buf_size;
      if (desc->flags & HARRO_AQ_FLAG_RD) {
        for (u32 i = 0; i < rounded; i += 4) {
          u32 word;
          std::memcpy(&word, staged + i, 4);
          harro_wr32(hw, HARRO_CSR_DATA + i, word);
        }
      }
    }

    harro_ctrlq_dump_desc(hw, desc, staged, buf_size);
    WriteDescriptor(hw, HARRO_CSR_DESC, desc);
    u32 status = harro_rd32(hw, HARRO_CSR_STATUS);
    status = (status | HARRO_CSR_STATUS_PENDING) &
             ~(HARRO_CSR_STATUS_STAGE1 | HARRO_CSR_STATUS_RESPONSE2);
    harro_wr32(hw, HARRO_CSR_STATUS, status);

    status = PollStatus(hw, HARRO_CSR_ACCEPT_POLLS, [](u32 s) {
      return (s & HARRO_CSR_STATUS_STAGE1) != 0 || (s & HARRO_CSR_STATUS_PENDING) == 0;
    });
    if ((status & HARRO_CSR_STATUS_STAGE1) && (status & HARRO_CSR_STATUS_PENDING)) {
      status = PollStatus(hw, HARRO_CSR_COMPLETE_POLLS, [](u32 s) {
        return (s & HARRO_CSR_STATUS_RESPONSE2) != 0 || (s & HARRO_CSR_STATUS_PENDING) == 0;
      });
    }
    const u32 window = harro_csr_response_window(status);
    if (window == 0) {
      NalDebugPrint(kCsrMask, "Error: AQ 0x%X Command Timeout \n", opcode);
      result = HARRO_ERR_AQ_TIMEOUT;
      break;
    }
    ReadDescriptor(hw, window, desc);
    harro_ctrlq_dump_desc(hw, desc, nullptr, 0);
    result = harro_csr_check_response(hw, opcode, desc);
    if (result != HARRO_SUCCESS) break;

    if (opcode == harro_aqc_opc_nvm_update) {
      u8 pointer = 0;
      if (NalGetFlashModulePointerOffset(hw->back, kNvmModulePointerModule, &pointer) ==
              NAL_SUCCESS &&
          harro_desc_get16(desc, 20) == pointer) {
        if ((harro_desc_get8(desc, 19) & 1) == 0) {
          hw->required_reset = 1;
          NalDebugPrint(kResetTraceMask, "Required reset type: POR\n");
        } else {
          hw->required_reset = 2;
          NalDebugPrint(kResetTraceMask, "Required reset type: PERST\n");
        }
      }
    }

    if (staged != nullptr && (desc->flags & HARRO_AQ_FLAG_BUF)) {
      for (u32 i = 0; i < rounded; i += 4) {
        const u32 word = harro_rd32(hw, HARRO_CSR_DATA + i);
        std::memcpy(staged + i, &word, 4);
      }
      std::memcpy(buf, staged, buf_size);
      harro_ctrlq_dump_desc(hw, desc, buf, buf_size);
    }
  } while (false);

  if (owned) {
    const NAL_STATUS released = _NalHarroReleaseToolsAq(hw->back);
    if (released != NAL_SUCCESS) {
      NalDebugPrint(kCsrMask, "Unable to release Tools Q\n");
      nal_status = released;
      result = HARRO_ERR_AQ_ERROR;
    }
  }
  harro_free(hw, staged);
  if (nal_status != 0) {
    hw->csr_nal_status = nal_status;
    result = HARRO_ERR_AQ_ERROR;
    NalDebugPrint(kCsrMask, "Error: CSR mechanism failed with NalStatus %x \n", nal_status);
  }
  return result;
}

// ---- Dispatcher ----

harro_status harro_send_command(struct harro_hw* hw, struct harro_aq_desc* desc, void* buf,
                                u16 buf_size, struct harro_sq_cd* cd) {
  if (hw == nullptr || desc == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  if (_NalHandleToStructurePtr(hw->back) == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  const bool base_driver = hw->base_driver_loaded && hw->base_driver_reg_access;
  if (hw->tools_aq_mode && (hw->revision_id >= 1 || base_driver)) {
    return harro_csr_send_cmd(hw, desc, buf, buf_size);
  }
  return harro_aq_send(hw, desc, buf, buf_size, cd);
}

// ---- Firmware version and the API check ----

harro_status harro_aq_get_firmware_version(struct harro_hw* hw, struct harro_sq_cd* cd) {
  if (hw == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_get_ver);
  const harro_status status = harro_send_command(hw, &desc, nullptr, 0, cd);
  if (status != HARRO_SUCCESS) return status;
  hw->fw_build = harro_desc_get32(&desc, 20);
  hw->fw_branch = harro_desc_get8(&desc, 24);
  hw->fw_maj_ver = harro_desc_get8(&desc, 25);
  hw->fw_min_ver = harro_desc_get8(&desc, 26);
  hw->fw_patch = harro_desc_get8(&desc, 27);
  hw->api_branch = harro_desc_get8(&desc, 28);
  hw->api_maj_ver = harro_desc_get8(&desc, 29);
  hw->api_min_ver = harro_desc_get8(&desc, 30);
  hw->api_patch = harro_desc_get8(&desc, 31);
  return HARRO_SUCCESS;
}

bool harro_api_version_check(struct harro_hw* hw) {
  if (hw == nullptr) return false;
  const u8 major = hw->api_maj_ver;
  const u8 minor = hw->api_min_ver;
  if (major >= 2) {
    harro_print_info(hw,
                     "The driver for the device stopped because the NVM image is newer than "
                     "expected. You must install the most recent version of the network "
                     "driver.\n");
    return false;
  }
  if (major == 1 && minor >= 8) {
    harro_print_info(hw,
                     "The driver for the device detected a newer version of the NVM image than "
                     "expected. Please install the most recent version of the network driver.\n");
  } else if ((major == 1 && minor < 3) || major == 0) {
    harro_print_info(hw,
                     "The driver for the device detected an older version of the NVM image than "
                     "expected. Please update the NVM image.\n");
  }
  return true;
}
