// The Harrox admin control queue: descriptor rings in device-DMA memory,
// bring-up and shut-down, the send path with its write-back poll and the
// receive path for firmware events.
#pragma once

#include "harrox_hw.h"

// Admin-queue registers.
inline constexpr u32 HARROX_ATQ_HEAD = 0x00106000;
inline constexpr u32 HARROX_ATQ_TAIL = 0x0014E000;
inline constexpr u32 HARROX_ATQ_LEN = 0x0015E000;
inline constexpr u32 HARROX_ATQ_BAH = 0x00156000;
inline constexpr u32 HARROX_ATQ_BAL = 0x00146000;
inline constexpr u32 HARROX_ARQ_HEAD = 0x00086000;
inline constexpr u32 HARROX_ARQ_TAIL = 0x000C6000;
inline constexpr u32 HARROX_ARQ_LEN = 0x0009E000;
inline constexpr u32 HARROX_ARQ_BAH = 0x00096000;
inline constexpr u32 HARROX_ARQ_BAL = 0x0008E000;
inline constexpr u32 HARROX_ATQ_MASK = 0x3FF;
inline constexpr u32 HARROX_ARQ_MASK = 0xFFFFFFFF;
inline constexpr u32 HARROX_CTL_Q_LEN_ENABLE = 0x80000000u;

void harrox_fill_default_descriptor(struct harrox_aq_desc* desc, u16 opcode);

harrox_status harrox_init_ctrlq(struct harrox_hw* hw, u32 qtype);
void harrox_shutdown_ctrlq(struct harrox_hw* hw, u32 qtype);
// Frees send entries the firmware finished; the free entries left.
u16 harrox_clean_sq(struct harrox_hw* hw, struct harrox_ctl_q_info* cq);
harrox_status harrox_ctrlq_send_command(struct harrox_hw* hw, struct harrox_ctl_q_info* cq,
                                        struct harrox_aq_desc* desc, void* buf, u16 size,
                                        struct harrox_sq_cd* cd);
harrox_status harrox_ctrlq_receive_event(struct harrox_hw* hw, struct harrox_ctl_q_info* cq,
                                         struct harrox_rq_event_info* e, u16* pending);

// The readers of the firmware's answers (outside input).
// A send's write-back: the descriptor into the caller's, size bytes of the
// slot buffer into the caller's buffer (size never above the slot's); a
// return value whose low byte is not 0 gives -100; *last_status gets the
// low byte.
harrox_status harrox_ctrlq_take_writeback(struct harrox_hw* hw,
                                          const struct harrox_aq_desc* written,
                                          const void* slot_buf, u32 slot_size,
                                          struct harrox_aq_desc* desc, void* buf, u16 size,
                                          u32* last_status);
// An event out of a receive slot: its descriptor, and min(datalen, buffer
// length, the slot buffer's size) bytes of its message.
harrox_status harrox_ctrlq_take_event(struct harrox_hw* hw, const struct harrox_aq_desc* written,
                                      const void* slot_buf, u32 slot_size,
                                      struct harrox_rq_event_info* e, u32* last_status);
