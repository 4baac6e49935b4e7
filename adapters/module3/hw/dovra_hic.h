// The host interface to the management firmware (DovraB onwards): a command
// is written to a window of the register space and the firmware writes its
// reply over it.
#pragma once

#include "dovra_hw.h"

inline constexpr u32 DOVRA_HI_MAX_BLOCK_BYTE_LENGTH = 1792;  // the window, 448 words
inline constexpr u32 DOVRA_FLEX_MNG = 0x15800;               // + 4 i
inline constexpr u32 DOVRA_HICR = 0x15F00;
inline constexpr u32 DOVRA_HICR_EN = 0x01;
inline constexpr u32 DOVRA_HICR_C = 0x02;   // command pending
inline constexpr u32 DOVRA_HICR_SV = 0x04;  // status valid
inline constexpr u32 DOVRA_FWSTS = 0x15F0C;
inline constexpr u32 DOVRA_FWSTS_FWRI = 0x00000200;
inline constexpr u32 DOVRA_HI_COMMAND_TIMEOUT = 500;
inline constexpr u8 DOVRA_HOST_INTERFACE_APPLY_UPDATE_CMD = 0x38;
inline constexpr u8 DOVRA_HOST_INTERFACE_FLASH_READ_CMD = 0x30;
inline constexpr u8 DOVRA_HOST_INTERFACE_SHADOW_RAM_READ_CMD = 0x31;
inline constexpr u8 DOVRA_FW_CEM_CMD_DRIVER_INFO = 0xDD;
inline constexpr u8 DOVRA_FW_CEM_CMD_DRIVER_INFO_LEN = 0x5;
inline constexpr u8 DOVRA_FW_CEM_RESP_STATUS_SUCCESS = 0x1;
inline constexpr u8 DOVRA_FW_CEM_HDR_LEN = 0x4;
inline constexpr u32 DOVRA_HI_LONG_HEADER_LEN = 12;  // replies of 0x30 and 0x31
inline constexpr u32 DOVRA_HI_DRV_INFO_ATTEMPTS = 4;

struct dovra_hic_header {
  u8 command;
  u8 length;
  u8 status;
  u8 checksum;
};

struct dovra_hic_drv_info {
  struct dovra_hic_header hdr;
  u8 port_num;
  u8 ver_sub;
  u8 ver_build;
  u8 ver_min;
  u8 ver_maj;
  u8 pad;
  u16 pad2;
};

u8 dovra_calculate_checksum(const u8* buffer, u32 length);
s32 dovra_hic_unlocked(struct dovra_hw* hw, u32* buffer, u32 length, u32 timeout);
s32 dovra_host_interface_command(struct dovra_hw* hw, u32* buffer, u32 length, u32 timeout,
                                 u8 return_data);
s32 dovra_get_hi_status(struct dovra_hw* hw, u8* status);
s32 dovra_set_fw_drv_ver_generic(struct dovra_hw* hw, u8 maj, u8 min, u8 build, u8 sub, u16 len,
                                 const char* driver_ver);
