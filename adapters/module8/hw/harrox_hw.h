// The Harrox hardware record and the types its hardware code shares: the
// status values, the 32-byte control-queue descriptor, the control-queue
// record with its rings, and the NVM information.
#pragma once

#include "naladapter.h"
#include "naltypes.h"

// ---- Status values of the hardware code ----

using harrox_status = s32;
inline constexpr harrox_status HARROX_SUCCESS = 0;
inline constexpr harrox_status HARROX_ERR_PARAM = -1;
inline constexpr harrox_status HARROX_ERR_NOT_READY = -3;
inline constexpr harrox_status HARROX_ERR_INVALID_SIZE = -6;
inline constexpr harrox_status HARROX_ERR_DEVICE_NOT_SUPPORTED = -8;
inline constexpr harrox_status HARROX_ERR_RESET_FAILED = -9;
inline constexpr harrox_status HARROX_ERR_FW_API_VERSION = -10;
inline constexpr harrox_status HARROX_ERR_NO_MEMORY = -11;
inline constexpr harrox_status HARROX_ERR_CFG = -12;
inline constexpr harrox_status HARROX_ERR_RESET_TYPE = -13;
inline constexpr harrox_status HARROX_ERR_NVM_CHECKSUM = -51;
inline constexpr harrox_status HARROX_ERR_NVM_BLANK_MODE = -53;
inline constexpr harrox_status HARROX_ERR_AQ_ERROR = -100;
inline constexpr harrox_status HARROX_ERR_AQ_TIMEOUT = -101;
inline constexpr harrox_status HARROX_ERR_AQ_FULL = -102;
inline constexpr harrox_status HARROX_ERR_AQ_NO_WORK = -103;
inline constexpr harrox_status HARROX_ERR_AQ_EMPTY = -104;

// Firmware return codes the hardware code acts on.
inline constexpr u32 HARROX_AQ_RC_EPERM = 1;    // operation not permitted (read-only word)
inline constexpr u32 HARROX_AQ_RC_EBUSY = 12;   // resource held elsewhere
inline constexpr u32 HARROX_AQ_RC_EEXIST = 13;  // resource already held

// ---- Control-queue descriptor ----

struct harrox_aq_desc {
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
static_assert(sizeof(harrox_aq_desc) == 32);

inline constexpr u16 HARROX_AQ_FLAG_ERR = 0x0004;
inline constexpr u16 HARROX_AQ_FLAG_LB = 0x0200;
inline constexpr u16 HARROX_AQ_FLAG_RD = 0x0400;
inline constexpr u16 HARROX_AQ_FLAG_BUF = 0x1000;
inline constexpr u16 HARROX_AQ_FLAG_SI = 0x2000;
inline constexpr u16 HARROX_AQ_LARGE_BUF = 512;

// Parameter bytes of a descriptor, counted from its first parameter byte
// (descriptor byte 16), little endian.
inline u8* harrox_desc_params(struct harrox_aq_desc* desc) {
  return reinterpret_cast<u8*>(&desc->param0);
}
inline const u8* harrox_desc_params(const struct harrox_aq_desc* desc) {
  return reinterpret_cast<const u8*>(&desc->param0);
}
inline void harrox_param_put16(struct harrox_aq_desc* desc, u32 at, u16 value) {
  u8* p = harrox_desc_params(desc) + at;
  p[0] = static_cast<u8>(value);
  p[1] = static_cast<u8>(value >> 8);
}
inline void harrox_param_put32(struct harrox_aq_desc* desc, u32 at, u32 value) {
  harrox_param_put16(desc, at, static_cast<u16>(value));
  harrox_param_put16(desc, at + 2, static_cast<u16>(value >> 16));
}
inline u16 harrox_param_get16(const struct harrox_aq_desc* desc, u32 at) {
  const u8* p = harrox_desc_params(desc) + at;
  return static_cast<u16>(p[0] | p[1] << 8);
}
inline u32 harrox_param_get32(const struct harrox_aq_desc* desc, u32 at) {
  return harrox_param_get16(desc, at) | static_cast<u32>(harrox_param_get16(desc, at + 2)) << 16;
}

// ---- DMA memory ----

struct harrox_dma_mem {
  void* va;
  u64 pa;
  u32 size;
};

// ---- Control queue ----

// Command details: word 0, when not zero, with words 0-1 the address of a
// descriptor that gets a copy of the written-back one.
struct harrox_sq_cd {
  struct harrox_aq_desc* wb_desc;
};

struct harrox_ctl_q_ring {
  struct harrox_dma_mem desc_buf;
  struct harrox_dma_mem* bufs;       // one per entry
  struct harrox_sq_cd* cmd_details;  // send ring: one per entry
  u16 count;                         // 0 while the ring is down
  u16 next_to_use;
  u16 next_to_clean;
  u32 head, tail, len, bah, bal;
  u32 head_mask, len_mask;
};

struct harrox_ctl_q_info {
  struct harrox_ctl_q_ring sq;
  struct harrox_ctl_q_ring rq;
  u16 num_sq_entries;
  u16 num_rq_entries;
  u16 sq_buf_size;
  u16 rq_buf_size;
  u32 sq_cmd_timeout;  // polls of 1 ms
  u32 sq_last_status;  // low byte of the last command's return value
  u32 rq_last_status;  // return value of the last event with the error flag
};

inline constexpr u32 HARROX_CTL_Q_ADMIN = 1;
inline constexpr u32 HARROX_SQ_CMD_TIMEOUT = 20000;

struct harrox_rq_event_info {
  struct harrox_aq_desc desc;
  u16 msg_len;
  u16 buf_len;
  u8* msg_buf;
};

// ---- The record ----

struct harrox_nvm_info {
  u32 eetrack;
  u32 oem_ver;
  u16 sr_size;  // words
  u16 dev_starter_ver;
  u8 blank_nvm_mode;
};

inline constexpr u32 HARROX_MAC_UNKNOWN = 0;
inline constexpr u32 HARROX_MAC_HARROX = 1;

struct harrox_hw {
  NAL_ADAPTER_HANDLE back;  // register and DMA access go through it
  struct harrox_ctl_q_info aq;
  u32 mac_type;
  u8 api_branch, api_maj_ver, api_min_ver, api_patch;
  u8 fw_maj_ver, fw_min_ver;
  u32 fw_build;
  u16 device_id, vendor_id, subsystem_device_id, subsystem_vendor_id;
  u8 revision_id;
  u8 pf_id;
  struct harrox_nvm_info nvm;
  u8 aq_initialized;
  u8 aq_brought_up;
  u8 debug_fw;
};
