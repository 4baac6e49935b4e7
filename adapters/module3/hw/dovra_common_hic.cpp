// The host interface to the management firmware: commands through the
// window under the manageability semaphore, the reply copied back within
// the caller's buffer, and the driver-information command.
#include "dovra_common.h"
#include "dovra_hic.h"
#include "nalos.h"

u8 dovra_calculate_checksum(const u8* buffer, u32 length) {
  NAL_DEBUGFUNC();
  if (buffer == nullptr) return 0;
  u8 sum = 0;
  for (u32 i = 0; i < length; i++) sum = static_cast<u8>(sum + buffer[i]);
  return static_cast<u8>(0 - sum);
}

s32 dovra_hic_unlocked(struct dovra_hw* hw, u32* buffer, u32 length, u32 timeout) {
  NAL_DEBUGFUNC();
  if (length == 0 || length > DOVRA_HI_MAX_BLOCK_BYTE_LENGTH) {
    NAL_DEBUGOUT("%s: Buffer length failure buffersize=%d.\n", length);
    return DOVRA_ERR_HOST_INTERFACE_COMMAND;
  }
  dovra_write_reg(hw, DOVRA_FWSTS, dovra_read_reg(hw, DOVRA_FWSTS) | DOVRA_FWSTS_FWRI);
  const u32 hicr = dovra_read_reg(hw, DOVRA_HICR);
  if (!(hicr & DOVRA_HICR_EN)) {
    NAL_DEBUGOUT("%s: DOVRA_HOST_EN bit disabled.\n");
    return DOVRA_ERR_HOST_INTERFACE_COMMAND;
  }
  if (length % 4 != 0) {
    NAL_DEBUGOUT("%s: Buffer length failure, not aligned to dword");
    return DOVRA_ERR_INVALID_ARGUMENT;
  }
  for (u32 i = 0; i < length / 4; i++) dovra_write_reg(hw, DOVRA_FLEX_MNG + 4 * i, buffer[i]);
  dovra_write_reg(hw, DOVRA_HICR, hicr | DOVRA_HICR_C);

  u32 polls = 0;
  for (; polls < timeout; polls++) {
    if (!(dovra_read_reg(hw, DOVRA_HICR) & DOVRA_HICR_C)) break;
    NalDelayMilliseconds(1);
  }
  // The apply-update command has no status to check.
  if ((buffer[0] & 0xFF) == DOVRA_HOST_INTERFACE_APPLY_UPDATE_CMD) return DOVRA_SUCCESS;
  if ((timeout != 0 && polls == timeout) || !(dovra_read_reg(hw, DOVRA_HICR) & DOVRA_HICR_SV)) {
    NAL_DEBUGOUT("%s: Command has failed with no status valid.\n\n");
    return DOVRA_ERR_HOST_INTERFACE_COMMAND;
  }
  return DOVRA_SUCCESS;
}

s32 dovra_host_interface_command(struct dovra_hw* hw, u32* buffer, u32 length, u32 timeout,
                                 u8 return_data) {
  NAL_DEBUGFUNC();
  if (length == 0 || length > DOVRA_HI_MAX_BLOCK_BYTE_LENGTH) {
    NAL_DEBUGOUT("%s: Buffer length failure buffersize=%d.\n", length);
    return DOVRA_ERR_HOST_INTERFACE_COMMAND;
  }
  s32 status = hw->mac.ops.acquire_swfw_sync(hw, DOVRA_GSSR_SW_MNG_SM);
  if (status != DOVRA_SUCCESS) return status;

  status = dovra_hic_unlocked(hw, buffer, length, timeout);
  if (status == DOVRA_SUCCESS && return_data) {
    buffer[0] = dovra_read_reg(hw, DOVRA_FLEX_MNG);
    const u8 command = static_cast<u8>(buffer[0]);
    u32 header = DOVRA_FW_CEM_HDR_LEN;
    u32 reply_length = static_cast<u8>(buffer[0] >> 8);
    if (command == DOVRA_HOST_INTERFACE_FLASH_READ_CMD ||
        command == DOVRA_HOST_INTERFACE_SHADOW_RAM_READ_CMD) {
      header = DOVRA_HI_LONG_HEADER_LEN;
      const u32 byte2 = (buffer[0] >> 16) & 0xFF;
      reply_length = ((byte2 << 3) & 0xF00) | reply_length;
    }
    if (length < header) {
      // A caller's buffer shorter than the reply's own header.
      NAL_DEBUGOUT("%s: Buffer not large enough for reply message.\n");
      status = DOVRA_ERR_HOST_INTERFACE_COMMAND;
    } else if (header == DOVRA_HI_LONG_HEADER_LEN) {
      buffer[1] = dovra_read_reg(hw, DOVRA_FLEX_MNG + 4);
      buffer[2] = dovra_read_reg(hw, DOVRA_FLEX_MNG + 8);
    }
    if (status == DOVRA_SUCCESS && reply_length != 0) {
      if (length < reply_length + header) {
        NAL_DEBUGOUT("%s: Buffer not large enough for reply message.\n");
        status = DOVRA_ERR_HOST_INTERFACE_COMMAND;
      } else {
        // Every word of header and data, so a 12-byte header loses none.
        const u32 words = (header + reply_length + 3) / 4;
        for (u32 i = header / 4; i < words; i++)
          buffer[i] = dovra_read_reg(hw, DOVRA_FLEX_MNG + 4 * i);
      }
    }
  }
  hw->mac.ops.release_swfw_sync(hw, DOVRA_GSSR_SW_MNG_SM);
  return status;
}

s32 dovra_get_hi_status(struct dovra_hw* hw, u8* status) {
  NAL_DEBUGFUNC();
  const u8 value = static_cast<u8>(dovra_read_reg(hw, DOVRA_FLEX_MNG) >> 16);
  if (status != nullptr) *status = value;
  if (value == DOVRA_FW_CEM_RESP_STATUS_SUCCESS) return DOVRA_SUCCESS;
  NAL_DEBUGOUT("%s: Host interface error=%x.\n", value);
  return DOVRA_ERR_HOST_INTERFACE_COMMAND;
}

s32 dovra_set_fw_drv_ver_generic(struct dovra_hw* hw, u8 maj, u8 min, u8 build, u8 sub, u16,
                                 const char*) {
  NAL_DEBUGFUNC();
  u8 command[12] = {DOVRA_FW_CEM_CMD_DRIVER_INFO,
                    DOVRA_FW_CEM_CMD_DRIVER_INFO_LEN,
                    0,
                    0,
                    static_cast<u8>(hw->bus.func),
                    sub,
                    build,
                    min,
                    maj,
                    0,
                    0,
                    0};
  command[3] = dovra_calculate_checksum(command, DOVRA_FW_CEM_HDR_LEN + command[1]);
  u32 words[3] = {};
  s32 status = DOVRA_SUCCESS;
  for (u32 attempt = 0; attempt < DOVRA_HI_DRV_INFO_ATTEMPTS; attempt++) {
    for (u32 i = 0; i < 3; i++)
      words[i] = static_cast<u32>(command[4 * i]) | static_cast<u32>(command[4 * i + 1]) << 8 |
                 static_cast<u32>(command[4 * i + 2]) << 16 |
                 static_cast<u32>(command[4 * i + 3]) << 24;
    status = dovra_host_interface_command(hw, words, sizeof command, DOVRA_HI_COMMAND_TIMEOUT, 1);
    if (status == DOVRA_SUCCESS) break;
  }
  if (status != DOVRA_SUCCESS) return status;
  return static_cast<u8>(words[0] >> 16) == DOVRA_FW_CEM_RESP_STATUS_SUCCESS
             ? DOVRA_SUCCESS
             : DOVRA_ERR_HOST_INTERFACE_COMMAND;
}
