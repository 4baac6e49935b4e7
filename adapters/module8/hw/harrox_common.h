// The Harrox hardware code's device work: the MAC-type decision, the
// bring-up, reset requests with their completion polling, firmware resource
// ownership, the firmware commands of the bring-up and the part-number
// (PBA) text.
#pragma once

#include "harrox_hw.h"

// Reset and identity registers.
inline constexpr u32 HARROX_PF_ID = 0x0009E880;
inline constexpr u32 HARROX_PF_ID_MASK = 0x7;
inline constexpr u32 HARROX_RESET_TRIGGER = 0x000B8190;
inline constexpr u32 HARROX_RESET_CORE = 0x1, HARROX_RESET_GLOBAL = 0x2, HARROX_RESET_EMP = 0x4;
inline constexpr u32 HARROX_RESET_CTRL = 0x000B8180;    // bits 0-5: poll limit - 10
inline constexpr u32 HARROX_RESET_STATUS = 0x000B8188;  // bits 0-1: a reset runs
inline constexpr u32 HARROX_GLNVM_ULD = 0x000B6008;     // bits 3 and 4: reset done
inline constexpr u32 HARROX_GLNVM_ULD_DONE = 0x18;
inline constexpr u32 HARROX_PF_CTRL = 0x00091000;  // bit 0: PF reset, self-clearing

// Reset requests.
inline constexpr u32 HARROX_RESET_PF = 1;
inline constexpr u32 HARROX_RESET_KIND_CORE = 2;
inline constexpr u32 HARROX_RESET_KIND_GLOBAL = 3;
inline constexpr u32 HARROX_RESET_KIND_EMP = 4;

// Firmware resources.
inline constexpr u16 HARROX_NVM_RES_ID = 1;
inline constexpr u16 HARROX_RES_READ = 1;
inline constexpr u16 HARROX_RES_WRITE = 2;

// Opcodes.
inline constexpr u16 HARROX_AQC_GET_VERSION = 0x0001;
inline constexpr u16 HARROX_AQC_DRIVER_VERSION = 0x0002;
inline constexpr u16 HARROX_AQC_Q_SHUTDOWN = 0x0003;
inline constexpr u16 HARROX_AQC_REQ_RES = 0x0008;
inline constexpr u16 HARROX_AQC_RELEASE_RES = 0x0009;

// PBA words.
inline constexpr u16 HARROX_SR_PBA_FLAGS = 0x15;
inline constexpr u16 HARROX_SR_PBA_BLOCK_PTR = 0x16;
inline constexpr u16 HARROX_PBA_FLAG_VALID = 0xFAFA;

struct harrox_driver_version {
  u8 major, minor, build, subbuild;
  u8 driver_string[32];
};

harrox_status harrox_set_mac_type(struct harrox_hw* hw);
harrox_status harrox_init_hw(struct harrox_hw* hw);
harrox_status harrox_request_reset(struct harrox_hw* hw, u32 kind);

harrox_status harrox_acquire_res(struct harrox_hw* hw, u16 resource, u16 access);
void harrox_release_res(struct harrox_hw* hw, u16 resource);
harrox_status harrox_aq_req_res(struct harrox_hw* hw, u16 resource, u16 access, u8 sdp,
                                u32* timeout, struct harrox_sq_cd* cd);
harrox_status harrox_aq_release_res(struct harrox_hw* hw, u16 resource, u8 sdp,
                                    struct harrox_sq_cd* cd);

harrox_status harrox_aq_get_firmware_version(struct harrox_hw* hw, struct harrox_sq_cd* cd);
harrox_status harrox_aq_send_driver_version(struct harrox_hw* hw,
                                            const struct harrox_driver_version* dv,
                                            struct harrox_sq_cd* cd);
harrox_status harrox_aq_q_shutdown(struct harrox_hw* hw, bool unloading);
harrox_status harrox_aq_send_cmd(struct harrox_hw* hw, struct harrox_aq_desc* desc, void* buf,
                                 u16 size, struct harrox_sq_cd* cd);

// The PBA text from NVM words read through `read` (a reader of the shadow
// RAM; the words are outside input).
using harrox_word_reader = harrox_status (*)(void* context, u16 offset, u16* value);
harrox_status harrox_pba_text(struct harrox_hw* hw, harrox_word_reader read, void* context,
                              char* buffer, u32 size);
harrox_status harrox_read_pba_string(struct harrox_hw* hw, char* buffer, u32 size);
