// The Harro control queues: the 32-byte command descriptor, the rings of
// each queue type with their registers, bring-up and shut-down, the send
// path with its completion poll, the receive path for firmware events, the
// CSR Tools queue (a register window that carries one command at a time)
// and harro_send_command, the one entry point every command wrapper sends
// through.
#pragma once

#include "harro_osdep.h"
#include "harro_status.h"
#include "naltypes.h"

struct harro_hw;

// ---- Command descriptor ----

// Little-endian; the same layout on every queue type and in the CSR window.
// Direct commands use bytes 16-31 as one parameter block, which the
// accessors below address by descriptor offset.
struct harro_aq_desc {
  u16 flags;
  u16 opcode;
  u16 datalen;
  u16 retval;
  u32 cookie_high;
  u32 cookie_low;
  u32 param0;
  u32 param1;
  u32 addr_high;
  u32 addr_low;
};
static_assert(sizeof(harro_aq_desc) == 32);
inline constexpr u32 HARRO_AQ_DESC_SIZE = 32;

inline constexpr u16 HARRO_AQ_FLAG_DD = 0x0001;   // completion bits of the firmware
inline constexpr u16 HARRO_AQ_FLAG_CMP = 0x0002;
inline constexpr u16 HARRO_AQ_FLAG_ERR = 0x0004;  // the firmware reports an error
inline constexpr u16 HARRO_AQ_FLAG_LB = 0x0200;   // buffer larger than 512 bytes
inline constexpr u16 HARRO_AQ_FLAG_RD = 0x0400;   // buffer carries data to the firmware
inline constexpr u16 HARRO_AQ_FLAG_BUF = 0x1000;  // an indirect buffer is attached
inline constexpr u16 HARRO_AQ_FLAG_SI = 0x2000;   // set on every command
inline constexpr u16 HARRO_AQ_LARGE_BUF = 512;

inline u8* harro_desc_bytes(struct harro_aq_desc* desc) {
  return reinterpret_cast<u8*>(desc);
}
inline const u8* harro_desc_bytes(const struct harro_aq_desc* desc) {
  return reinterpret_cast<const u8*>(desc);
}
inline void harro_desc_put8(struct harro_aq_desc* desc, u32 offset, u8 value) {
  harro_desc_bytes(desc)[offset] = value;
}
inline void harro_desc_put16(struct harro_aq_desc* desc, u32 offset, u16 value) {
  u8* b = harro_desc_bytes(desc) + offset;
  b[0] = static_cast<u8>(value);
  b[1] = static_cast<u8>(value >> 8);
}
inline void harro_desc_put32(struct harro_aq_desc* desc, u32 offset, u32 value) {
  harro_desc_put16(desc, offset, static_cast<u16>(value));
  harro_desc_put16(desc, offset + 2, static_cast<u16>(value >> 16));
}
inline u8 harro_desc_get8(const struct harro_aq_desc* desc, u32 offset) {
  return harro_desc_bytes(desc)[offset];
}
inline u16 harro_desc_get16(const struct harro_aq_desc* desc, u32 offset) {
  const u8* b = harro_desc_bytes(desc) + offset;
  return static_cast<u16>(b[0] | b[1] << 8);
}
inline u32 harro_desc_get32(const struct harro_aq_desc* desc, u32 offset) {
  return static_cast<u32>(harro_desc_get16(desc, offset)) |
         static_cast<u32>(harro_desc_get16(desc, offset + 2)) << 16;
}

// ---- Opcodes of this file and of the bring-up ----

inline constexpr u16 harro_aqc_opc_get_ver = 0x0001;
inline constexpr u16 harro_aqc_opc_driver_ver = 0x0002;
inline constexpr u16 harro_aqc_opc_q_shutdown = 0x0003;
inline constexpr u16 harro_aqc_opc_set_pf_context = 0x0004;
inline constexpr u16 harro_aqc_opc_nvm_update = 0x0703;

// ---- Queues ----

// Command details: carried into the send ring's details slot of the
// descriptor; word 6, when non-zero, is the address of a descriptor that
// receives a copy of the completed one.
struct harro_sq_cd {
  u32 words[8];
};
inline struct harro_aq_desc* harro_sq_cd_wb_desc(const struct harro_sq_cd* cd) {
  // The write-back descriptor's address, split over words 6 and 7 on a
  // 64-bit host.
  const uintptr_t address =
      static_cast<uintptr_t>(cd->words[6]) |
      (sizeof(uintptr_t) > 4 ? static_cast<uintptr_t>(static_cast<u64>(cd->words[7]) << 32) : 0);
  return reinterpret_cast<struct harro_aq_desc*>(address);
}
inline void harro_sq_cd_set_wb_desc(struct harro_sq_cd* cd, struct harro_aq_desc* desc) {
  const u64 address = reinterpret_cast<uintptr_t>(desc);
  cd->words[6] = static_cast<u32>(address);
  cd->words[7] = static_cast<u32>(address >> 32);
}

struct harro_ctl_q_ring {
  struct harro_dma_mem desc_buf;  // entries x 32 bytes
  struct harro_sq_cd* cmd_details;  // send ring: one per entry
  struct harro_dma_mem* bufs;       // one DMA buffer per descriptor slot
  u16 count;  // entries while live; 0 while down
  u16 next_to_use;
  u16 next_to_clean;
  u32 head, tail, len, bah, bal;  // register offsets
  u32 len_mask, len_ena_mask, head_mask;
};

struct harro_ctl_q_info {
  u32 qtype;             // 1-9
  u32 rq_last_status;    // retval of the last event
  struct harro_ctl_q_ring rq;
  struct harro_ctl_q_ring sq;
  u32 sq_cmd_timeout;    // polls of 10 us
  u16 num_rq_entries;
  u16 num_sq_entries;
  u16 rq_buf_size;
  u16 sq_buf_size;
  u32 sq_last_status;    // low 8 bits of the last completion's retval
  struct harro_lock sq_lock;
  struct harro_lock rq_lock;
};

struct harro_rq_event_info {
  struct harro_aq_desc desc;
  u16 msg_len;  // bytes copied
  u16 buf_len;  // capacity of msg_buf
  u8* msg_buf;
};

// Queue types of the hardware code.
inline constexpr u32 HARRO_CTL_Q_ADMIN = 1;
inline constexpr u32 HARRO_CTL_Q_MAILBOX = 2;
inline constexpr u32 HARRO_CTL_Q_SB = 3;
inline constexpr u32 HARRO_CTL_Q_ADMIN_REGULAR = 4;  // the admin record on its regular set
inline constexpr u32 HARRO_CTL_Q_SB_ALT = 5;         // the sideband record
inline constexpr u32 HARRO_CTL_Q_TYPE6 = 6;
inline constexpr u32 HARRO_CTL_Q_TYPE7 = 7;
inline constexpr u32 HARRO_CTL_Q_TYPE8 = 8;
inline constexpr u32 HARRO_CTL_Q_TYPE9 = 9;

inline constexpr u32 HARRO_CTL_Q_LEN_MASK = 0x3FF;
inline constexpr u32 HARRO_CTL_Q_LEN_ENA = 0x80000000u;
inline constexpr u32 HARRO_CTL_Q_HEAD_MASK = 0x3FF;
inline constexpr u32 HARRO_SQ_CMD_TIMEOUT = 100000;  // polls of 10 us: about one second
// The module's sizes of every queue.
inline constexpr u16 HARRO_CTL_Q_ENTRIES = 32;
inline constexpr u16 HARRO_CTL_Q_BUF_SIZE = 4096;

// The register offsets of one ring (send or receive) of a queue type.
struct harro_ctl_q_regs {
  u32 head, tail, len, bah, bal;
};
// The table of queue types: send and receive ring registers of type 1-9
// (type 1 with the Tools-queue flag clear; its Tools set is below).
struct harro_ctl_q_layout {
  struct harro_ctl_q_regs sq, rq;
};
extern const struct harro_ctl_q_layout harro_ctl_q_layouts[10];
extern const struct harro_ctl_q_layout harro_ctl_q_tools_layout;

// ---- CSR Tools queue window ----

inline constexpr u32 HARRO_CSR_DATA = 0x81000;       // 4096 bytes
inline constexpr u32 HARRO_CSR_DATA_SIZE = 4096;
inline constexpr u32 HARRO_CSR_DESC = 0x82000;       // eight words; first response window
inline constexpr u32 HARRO_CSR_RESPONSE2 = 0x82020;  // second response window
inline constexpr u32 HARRO_CSR_STATUS = 0x82040;
inline constexpr u32 HARRO_CSR_ENABLE = 0x82044;
inline constexpr u32 HARRO_CSR_STATUS_PENDING = 1u << 1;
inline constexpr u32 HARRO_CSR_STATUS_STAGE1 = 1u << 2;
inline constexpr u32 HARRO_CSR_STATUS_RESPONSE2 = 1u << 3;
inline constexpr u32 HARRO_CSR_ENABLE_BIT = 1u << 0;
inline constexpr u32 HARRO_CSR_ACCEPT_POLLS = 100000;    // 1 ms apart
inline constexpr u32 HARRO_CSR_COMPLETE_POLLS = 80000;   // 1 ms apart
// The NAL status the CSR path records when its own resources fail.
inline constexpr u32 HARRO_CSR_NAL_ALLOCATION_FAILED = 0xC86A2013u;

// ---- Interfaces ----

void harro_fill_default_descriptor(struct harro_aq_desc* desc, u16 opcode);
harro_status harro_send_command(struct harro_hw* hw, struct harro_aq_desc* desc, void* buf,
                                u16 buf_size, struct harro_sq_cd* cd);
harro_status harro_aq_send(struct harro_hw* hw, struct harro_aq_desc* desc, void* buf,
                           u16 buf_size, struct harro_sq_cd* cd);
harro_status harro_ctrlq_send_command_locked(struct harro_hw* hw, struct harro_ctl_q_info* cq,
                                             struct harro_aq_desc* desc, void* buf, u16 buf_size,
                                             struct harro_sq_cd* cd);
harro_status harro_ctrlq_send_command(struct harro_hw* hw, struct harro_ctl_q_info* cq,
                                      struct harro_aq_desc* desc, void* buf, u16 buf_size,
                                      struct harro_sq_cd* cd);
harro_status harro_csr_send_cmd(struct harro_hw* hw, struct harro_aq_desc* desc, void* buf,
                                u16 buf_size);
harro_status harro_ctrlq_receive_event(struct harro_hw* hw, struct harro_ctl_q_info* cq,
                                       struct harro_rq_event_info* e, u16* pending);
u16 harro_clean_sq(struct harro_hw* hw, struct harro_ctl_q_info* cq);

// The record of a queue type (null outside 1-9).
struct harro_ctl_q_info* harro_get_ctl_q(struct harro_hw* hw, u32 qtype);
harro_status harro_init_ctrlq(struct harro_hw* hw, u32 qtype);
void harro_shutdown_ctrlq(struct harro_hw* hw, u32 qtype);
// One ring of a queue down (-3 when it is down already).
harro_status harro_shutdown_sq(struct harro_hw* hw, struct harro_ctl_q_info* cq);
harro_status harro_shutdown_rq(struct harro_hw* hw, struct harro_ctl_q_info* cq);
harro_status harro_init_all_ctrlq(struct harro_hw* hw);
void harro_shutdown_all_ctrlq(struct harro_hw* hw);
harro_status harro_ctrlq_create_all(struct harro_hw* hw);
void harro_ctrlq_destroy_all(struct harro_hw* hw);
harro_status harro_init_check_adminq(struct harro_hw* hw);
harro_status harro_aq_queue_shutdown(struct harro_hw* hw, struct harro_ctl_q_info* cq,
                                     bool unloading);
bool harro_api_version_check(struct harro_hw* hw);
void harro_ctrlq_dump_desc(struct harro_hw* hw, const struct harro_aq_desc* desc,
                           const void* buf, u16 buf_len);
bool harro_ctrlq_send_alive(struct harro_hw* hw, struct harro_ctl_q_info* cq);
void harro_ctrlq_disable_regs(struct harro_hw* hw, struct harro_ctl_q_info* cq);
// Program a ring's registers from the record (head, tail, length with the
// enable bit, base); -100 when base low does not read back. The receive
// tail is then set to entries - 1.
harro_status harro_program_sq_registers(struct harro_hw* hw, struct harro_ctl_q_info* cq);
harro_status harro_program_rq_registers(struct harro_hw* hw, struct harro_ctl_q_info* cq);

// The readers of the firmware's answers (outside input; each keeps every
// copy inside the buffers it is given).
// A send's completion: the descriptor the firmware wrote into the caller's,
// its datalen bytes of the slot's buffer into the caller's buffer when they
// fit both (else -100, the caller's buffer untouched); a non-zero retval
// gives -100; last_status gets the retval's low 8 bits.
harro_status harro_ctrlq_take_completion(struct harro_hw* hw, const struct harro_aq_desc* written,
                                         const void* slot_buf, u32 slot_buf_size,
                                         struct harro_aq_desc* desc, void* buf, u16 buf_size,
                                         u32* last_status);
// An event out of a receive slot: its descriptor, and min(datalen, buf_len,
// the slot buffer's size) bytes of the message.
void harro_ctrlq_take_event(struct harro_hw* hw, const struct harro_aq_desc* written,
                            const void* slot_buf, u32 slot_buf_size,
                            struct harro_rq_event_info* e);
// The window of a CSR response by the status word: HARRO_CSR_RESPONSE2,
// HARRO_CSR_DESC, or 0 while the command is still pending (a time-out).
u32 harro_csr_response_window(u32 status);
// A CSR response against its command: -100 for another opcode, or for a
// non-zero retval (kept as the record's CSR last return code).
harro_status harro_csr_check_response(struct harro_hw* hw, u16 opcode,
                                      const struct harro_aq_desc* response);

// The firmware version command (0x0001) as the bring-up's check sends it;
// stores the versions and the build in the record on success.
harro_status harro_aq_get_firmware_version(struct harro_hw* hw, struct harro_sq_cd* cd);
