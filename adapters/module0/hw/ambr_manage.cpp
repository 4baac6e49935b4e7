// The host's side of the management firmware: mode and pass-through
// checks, transmit filtering from the DHCP cookie, the host interface (a RAM
// window and its command handshake), the firmware loader and byte access to
// the flexible manageability area.
#include <cstring>

#include "ambr_hw.h"
#include "nalos.h"

namespace {

constexpr u32 kFwResetDone = 0x00040000;
constexpr u32 kMngCtrlFlexEnabled = 0x1;
constexpr u32 kMngCtrlAsfFallback = 0x2;
constexpr u32 kMngCtrlPassThru = 0x00020000;
constexpr u32 kMngCtrlFlexBusy = 0x40000000;
constexpr u32 kMngFuncStateNoPassThru = 0x20000000;
constexpr u32 kFwsmModeMask = 0x0E;
constexpr u32 kFwsmModeShift = 1;
constexpr u32 kFwsmModeIamt = 3;
constexpr u32 kFwsmModePassThru = 2;
constexpr u32 kFwsmModeStarted = 4;
constexpr u32 kFwsmValid = 0x8000;

constexpr u32 kHicrEnable = 0x1;
constexpr u32 kHicrCommand = 0x2;
constexpr u32 kHicrStatusValid = 0x4;
constexpr u32 kHicrFwReset1 = 0x40;
constexpr u32 kHicrFwReset2 = 0x80;
constexpr u32 kHicrMemoryBase = 0x200;

constexpr u32 kCookieDwords = 4;
constexpr u8 kCookieSignature[4] = {'V', 'R', 'V', 'X'};
constexpr u8 kCookieStatusDhcpParsing = 0x01;
constexpr u32 kCookieChecksumByte = 15;

constexpr u32 kFirmwareWindowDwords = 256;
constexpr u32 kFirmwareWindowBytes = 1024;
constexpr u32 kFirmwareBase = 0x10000;

constexpr u32 kFlexArea = 0x8800;

u32 FwsmMode(struct ambr_hw* hw) {
  return (ambr_read_reg(hw, AMBR_FWSM) & kFwsmModeMask) >> kFwsmModeShift;
}

// Reads HICR up to polls times, ms apart, until the command bit is clear.
bool CommandDone(struct ambr_hw* hw, u32 polls, u32* hicr) {
  for (u32 i = 0; i < polls; i++) {
    *hicr = ambr_read_reg(hw, AMBR_HICR);
    if (!(*hicr & kHicrCommand)) return true;
    NalDelayMilliseconds(1);
  }
  return false;
}

// The flexible area's busy bit guards each byte access.
bool FlexIdle(struct ambr_hw* hw) {
  for (u32 i = 0; i < 10; i++) {
    if (!(ambr_read_reg(hw, AMBR_MNG_CTRL) & kMngCtrlFlexBusy)) return true;
    NalDelayMilliseconds(5);
  }
  return false;
}

u32 FlexAddress(struct ambr_hw* hw, u32 offset) {
  return static_cast<u32>(reinterpret_cast<uintptr_t>(hw->hw_addr) + kFlexArea + offset);
}

}  // namespace

bool ambr_check_mng_mode_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return FwsmMode(hw) == kFwsmModeIamt;
}

bool ambr_enable_tx_pkt_filtering_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  hw->mac.tx_pkt_filtering = true;
  if (!ambr_check_mng_mode(hw) || ambr_mng_enable_host_if_generic(hw) != AMBR_SUCCESS) {
    hw->mac.tx_pkt_filtering = false;
    return false;
  }
  for (u32 i = 0; i < kCookieDwords; i++) {
    const u32 dword =
        ambr_read_reg_array(hw, AMBR_HOST_IF_RAM, AMBR_MNG_DHCP_COOKIE_OFFSET / 4 + i);
    for (u32 b = 0; b < 4; b++) hw->mng_cookie[4 * i + b] = static_cast<u8>(dword >> (8 * b));
  }
  const u8 kept = hw->mng_cookie[kCookieChecksumByte];
  hw->mng_cookie[kCookieChecksumByte] = 0;
  const u8 checksum = ambr_calculate_checksum(hw->mng_cookie, sizeof(hw->mng_cookie));
  // A cookie that cannot be trusted keeps filtering on.
  if (kept != checksum ||
      std::memcmp(hw->mng_cookie, kCookieSignature, sizeof(kCookieSignature)) != 0) {
    return true;
  }
  if (!(hw->mng_cookie[4] & kCookieStatusDhcpParsing)) hw->mac.tx_pkt_filtering = false;
  return hw->mac.tx_pkt_filtering;
}

bool ambr_enable_tx_pkt_filtering(struct ambr_hw* hw) {
  return ambr_enable_tx_pkt_filtering_generic(hw);
}

s32 ambr_mng_enable_host_if_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (!hw->mac.arc_subsystem_valid) {
    NAL_DEBUGOUT("%s: ARC subsystem not valid.\n");
    return AMBR_ERR_HOST_INTERFACE_COMMAND;
  }
  if (!(ambr_read_reg(hw, AMBR_HICR) & kHicrEnable)) {
    NAL_DEBUGOUT("%s: AMBR_HOST_EN bit disabled.\n");
    return AMBR_ERR_HOST_INTERFACE_COMMAND;
  }
  u32 hicr = 0;
  if (!CommandDone(hw, 10, &hicr)) {
    NAL_DEBUGOUT("%s: Previous command timeout failed .\n");
    return AMBR_ERR_HOST_INTERFACE_COMMAND;
  }
  return AMBR_SUCCESS;
}

s32 ambr_mng_enable_host_if(struct ambr_hw* hw) {
  return ambr_mng_enable_host_if_generic(hw);
}

// Writes the bytes little-endian into the RAM from byte offset on. An
// unaligned start fills the rest of its dword (never more than the length).
s32 ambr_mng_host_if_write_generic(struct ambr_hw* hw, u8* buffer, u16 length, u16 offset,
                                   u8* sum) {
  NAL_DEBUGFUNC();
  if (length == 0 || static_cast<u32>(offset) + length > AMBR_HI_MAX_DATA_LENGTH) {
    return AMBR_ERR_PARAM;
  }
  u32 done = 0;
  u32 index = offset / 4;
  const u32 head = offset % 4;
  if (head != 0) {
    u32 dword = ambr_read_reg_array(hw, AMBR_HOST_IF_RAM, index);
    for (u32 b = head; b < 4 && done < length; b++, done++) {
      dword = (dword & ~(0xFFu << (8 * b))) | static_cast<u32>(buffer[done]) << (8 * b);
      *sum = static_cast<u8>(*sum + buffer[done]);
    }
    ambr_write_reg_array(hw, AMBR_HOST_IF_RAM, index++, dword);
  }
  while (done < length) {
    u32 dword = 0;
    for (u32 b = 0; b < 4; b++) {
      const u8 byte = done < length ? buffer[done++] : 0;
      dword |= static_cast<u32>(byte) << (8 * b);
      *sum = static_cast<u8>(*sum + byte);
    }
    ambr_write_reg_array(hw, AMBR_HOST_IF_RAM, index++, dword);
  }
  return AMBR_SUCCESS;
}

s32 ambr_mng_host_if_write(struct ambr_hw* hw, u8* buffer, u16 length, u16 offset, u8* sum) {
  return ambr_mng_host_if_write_generic(hw, buffer, length, offset, sum);
}

s32 ambr_mng_write_cmd_header_generic(struct ambr_hw* hw,
                                      struct ambr_host_mng_command_header* header) {
  NAL_DEBUGFUNC();
  u8 bytes[8] = {header->command_id,
                 header->checksum,
                 static_cast<u8>(header->reserved1),
                 static_cast<u8>(header->reserved1 >> 8),
                 static_cast<u8>(header->reserved2),
                 static_cast<u8>(header->reserved2 >> 8),
                 static_cast<u8>(header->command_length),
                 static_cast<u8>(header->command_length >> 8)};
  header->checksum = ambr_calculate_checksum(bytes, sizeof(bytes));
  bytes[1] = header->checksum;
  for (u32 i = 0; i < 2; i++) {
    const u32 dword = static_cast<u32>(bytes[4 * i]) | static_cast<u32>(bytes[4 * i + 1]) << 8 |
                      static_cast<u32>(bytes[4 * i + 2]) << 16 |
                      static_cast<u32>(bytes[4 * i + 3]) << 24;
    ambr_write_reg_array(hw, AMBR_HOST_IF_RAM, i, dword);
    ambr_write_flush(hw);
  }
  return AMBR_SUCCESS;
}

s32 ambr_mng_write_cmd_header(struct ambr_hw* hw, struct ambr_host_mng_command_header* header) {
  return ambr_mng_write_cmd_header_generic(hw, header);
}

s32 ambr_mng_write_dhcp_info_generic(struct ambr_hw* hw, u8* buffer, u16 length) {
  NAL_DEBUGFUNC();
  struct ambr_host_mng_command_header header = {AMBR_MNG_DHCP_TX_PAYLOAD_CMD, 0, 0, 0, length};
  s32 status = ambr_mng_enable_host_if_generic(hw);
  if (status != AMBR_SUCCESS) return status;
  status = ambr_mng_host_if_write_generic(hw, buffer, length, sizeof(header), &header.checksum);
  if (status != AMBR_SUCCESS) return status;
  ambr_mng_write_cmd_header_generic(hw, &header);
  ambr_write_reg(hw, AMBR_HICR, ambr_read_reg(hw, AMBR_HICR) | kHicrCommand);
  return AMBR_SUCCESS;
}

s32 ambr_mng_write_dhcp_info(struct ambr_hw* hw, u8* buffer, u16 length) {
  return ambr_mng_write_dhcp_info_generic(hw, buffer, length);
}

bool ambr_enable_mng_pass_thru(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (!hw->mac.mng_fw_present) return false;
  const u32 manc = ambr_read_reg(hw, AMBR_MNG_CTRL);
  if (!(manc & kMngCtrlPassThru)) return false;
  if (hw->mac.has_fwsm_reg) {
    if (ambr_read_reg(hw, AMBR_MNG_FUNC_STATE) & kMngFuncStateNoPassThru) return false;
    return FwsmMode(hw) == kFwsmModePassThru;
  }
  if (hw->mac.type == ambr_AmbriL || hw->mac.type == ambr_AmbriM) {
    const u32 state = ambr_read_reg(hw, AMBR_MNG_FUNC_STATE);
    u16 word = 0;
    if (ambr_read_nvm(hw, AMBR_NVM_INIT_CONTROL2_REG, 1, &word) != AMBR_SUCCESS) return false;
    if (state & kMngFuncStateNoPassThru) return false;
    return (word & 0x6000) == 0x4000;
  }
  return (manc & kMngCtrlFlexEnabled) && !(manc & kMngCtrlAsfFallback);
}

u8 ambr_calculate_checksum(u8* buffer, u32 length) {
  NAL_DEBUGFUNC();
  if (buffer == nullptr) return 0;
  u8 sum = 0;
  for (u32 i = 0; i < length; i++) sum = static_cast<u8>(sum + buffer[i]);
  return static_cast<u8>(0 - sum);
}

s32 ambr_host_interface_command(struct ambr_hw* hw, u32* buffer, u32 length) {
  NAL_DEBUGFUNC();
  if (!hw->mac.arc_subsystem_valid) {
    NAL_DEBUGOUT("%s: Hardware doesn't support host interface command.\n");
    return AMBR_SUCCESS;
  }
  if (!hw->mac.mng_fw_present) {
    NAL_DEBUGOUT("%s: Firmware is not present.\n");
    return AMBR_SUCCESS;
  }
  if (length == 0 || length % 4 != 0 || length > AMBR_HI_MAX_BLOCK_BYTE_LENGTH) {
    NAL_DEBUGOUT("%s: Buffer length failure.\n");
    return AMBR_ERR_HOST_INTERFACE_COMMAND;
  }
  u32 hicr = ambr_read_reg(hw, AMBR_HICR);
  if (!(hicr & kHicrEnable)) {
    NAL_DEBUGOUT("%s: AMBR_HOST_EN bit disabled.\n");
    return AMBR_ERR_HOST_INTERFACE_COMMAND;
  }
  const u32 dwords = length / 4;
  for (u32 i = 0; i < dwords; i++) ambr_write_reg_array(hw, AMBR_HOST_IF_RAM, i, buffer[i]);
  ambr_write_reg(hw, AMBR_HICR, hicr | kHicrCommand);
  if (!CommandDone(hw, 500, &hicr) || !(hicr & kHicrStatusValid)) {
    NAL_DEBUGOUT("%s: Command has failed with no status valid.\n");
    return AMBR_ERR_HOST_INTERFACE_COMMAND;
  }
  for (u32 i = 0; i < dwords; i++) buffer[i] = ambr_read_reg_array(hw, AMBR_HOST_IF_RAM, i);
  return AMBR_SUCCESS;
}

// Resets the firmware, streams the image into its memory from 0x10000 in
// 1 KiB windows and starts it.
s32 ambr_load_firmware(struct ambr_hw* hw, u8* image, u32 length) {
  NAL_DEBUGFUNC();
  if (hw->mac.type < ambr_AmbriAD) {
    NAL_DEBUGOUT("%s: Hardware doesn't support loading FW by the driver\n");
    return AMBR_ERR_CONFIG;
  }
  u32 hicr = ambr_read_reg(hw, AMBR_HICR);
  if (!(hicr & kHicrEnable)) {
    NAL_DEBUGOUT("%s: AMBR_HOST_EN bit disabled.\n");
    return AMBR_ERR_CONFIG;
  }
  if (!(hicr & kHicrMemoryBase)) {
    NAL_DEBUGOUT("%s: AMBR_HICR_MEMORY_BASE_EN bit disabled.\n");
    return AMBR_ERR_CONFIG;
  }
  if (image == nullptr || length == 0 || length % 4 != 0 || length > AMBR_HI_FW_MAX_LENGTH) {
    NAL_DEBUGOUT("%s: Buffer length failure.\n");
    return AMBR_ERR_INVALID_ARGUMENT;
  }

  ambr_write_reg(hw, AMBR_HICR, hicr | kHicrFwReset1);
  ambr_write_reg(hw, AMBR_HICR, hicr | kHicrFwReset1 | kHicrFwReset2);
  ambr_write_flush(hw);

  u32 i = 0;
  for (; i < 1000; i++) {
    if (ambr_read_reg(hw, AMBR_FW_RESET_STATUS) & kFwResetDone) break;
    NalDelayMilliseconds(1);
  }
  if (i == 1000) {
    NAL_DEBUGOUT("%s: FW reset failed.\n");
    return AMBR_ERR_HOST_INTERFACE_COMMAND;
  }
  for (i = 0; i < 500; i++) {
    const u32 fwsm = ambr_read_reg(hw, AMBR_FWSM);
    if ((fwsm & kFwsmValid) && ((fwsm & kFwsmModeMask) >> kFwsmModeShift) == kFwsmModeStarted) {
      break;
    }
    NalDelayMilliseconds(1);
  }
  if (i == 500) {
    NAL_DEBUGOUT("%s: FW reset failed.\n");
    return AMBR_ERR_HOST_INTERFACE_COMMAND;
  }

  const u32 dwords = length / 4;
  for (i = 0; i < dwords; i++) {
    if (i % kFirmwareWindowDwords == 0) {
      ambr_write_reg(hw, AMBR_HOST_IF_WINDOW,
                     kFirmwareBase + (i / kFirmwareWindowDwords) * kFirmwareWindowBytes);
    }
    const u8* at = image + 4 * i;
    const u32 dword = static_cast<u32>(at[0]) | static_cast<u32>(at[1]) << 8 |
                      static_cast<u32>(at[2]) << 16 | static_cast<u32>(at[3]) << 24;
    ambr_write_reg_array(hw, AMBR_HOST_IF_RAM, i % kFirmwareWindowDwords, dword);
  }

  ambr_write_reg(hw, AMBR_HICR, ambr_read_reg(hw, AMBR_HICR) | kHicrCommand);
  if (!CommandDone(hw, 500, &hicr)) {
    NAL_DEBUGOUT("%s: New FW did not start within timeout period.\n");
    return AMBR_ERR_HOST_INTERFACE_COMMAND;
  }
  return AMBR_SUCCESS;
}

s32 ambr_flex_read(struct ambr_hw* hw, u32 offset, u8* data, u32 length) {
  NAL_DEBUGFUNC();
  if (!hw->mac.mng_fw_present) return AMBR_ERR_HOST_INTERFACE_COMMAND;
  if (!hw->mac.arc_subsystem_valid) {
    NAL_DEBUGOUT("%s: Flex Manageability registers and ARC subsystem not enabled.\n");
    return AMBR_ERR_HOST_INTERFACE_COMMAND;
  }
  if (data == nullptr || length == 0 || offset > AMBR_FLEX_MNG_SIZE ||
      length > AMBR_FLEX_MNG_SIZE - offset) {
    return AMBR_ERR_PARAM;
  }
  if (!(ambr_read_reg(hw, AMBR_MNG_CTRL) & kMngCtrlFlexEnabled)) {
    return AMBR_ERR_HOST_INTERFACE_COMMAND;
  }
  for (u32 i = 0; i < length; i++) {
    // Read twice: the second read is the settled one.
    for (int pass = 0; pass < 2; pass++) {
      if (!FlexIdle(hw)) return AMBR_ERR_HOST_INTERFACE_COMMAND;
      data[i] = NalReadRegister8(FlexAddress(hw, offset + i));
    }
  }
  return AMBR_SUCCESS;
}

s32 ambr_flex_write(struct ambr_hw* hw, u32 offset, u8* data, u32 length) {
  NAL_DEBUGFUNC();
  if (!hw->mac.mng_fw_present) return AMBR_ERR_MAC_INIT;
  if (data == nullptr || length == 0 || offset > AMBR_FLEX_MNG_SIZE ||
      length > AMBR_FLEX_MNG_SIZE - offset) {
    return AMBR_ERR_PARAM;
  }
  if (!(ambr_read_reg(hw, AMBR_MNG_CTRL) & kMngCtrlFlexEnabled)) {
    return AMBR_ERR_HOST_INTERFACE_COMMAND;
  }
  for (u32 i = 0; i < length; i++) {
    if (!FlexIdle(hw)) return AMBR_ERR_HOST_INTERFACE_COMMAND;
    NalWriteRegister8(FlexAddress(hw, offset + i), data[i]);
  }
  return AMBR_SUCCESS;
}
