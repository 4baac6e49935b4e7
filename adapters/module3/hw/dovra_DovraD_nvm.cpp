// The NVM of DovraD, DovraE and DovraF: a shadow RAM that only the
// management firmware reads and writes. Words are read and written with
// host-interface commands, the checksum walks the pointer words' sections,
// and a last command commits the shadow RAM to flash. A reply whose status
// byte is not "done" is a failure: its window holds no NVM words, and a
// write or commit it answers did not happen.
#include <algorithm>

#include "dovra_DovraDef_fw.h"
#include "dovra_common.h"
#include "dovra_models.h"
#include "nalos.h"

namespace {

constexpr u32 kNvmAndHostInterface = DOVRA_GSSR_EEP_SM | DOVRA_GSSR_SW_MNG_SM;
// The pointer words whose sections are checksummed: 0x02 to 0x0E but 0x04
// and 0x05.
constexpr u16 kPointerFirst = 0x02, kPointerLast = 0x0E;
constexpr u16 kPointerNotFollowed[2] = {0x04, 0x05};

u32 BigEndian32(u32 value) {
  return __builtin_bswap32(value);
}

u16 BigEndian16(u16 value) {
  return __builtin_bswap16(value);
}

// A shadow-RAM read of `words` words from `offset`: bytes 0-3 the header,
// 4-7 the byte address and 8-9 the byte count, both big-endian.
void BuildRead(u32 (&command)[4], u32 offset, u32 words) {
  command[0] = DOVRA_HOST_INTERFACE_SHADOW_RAM_READ_CMD | DOVRA_HOST_INTERFACE_READ_LEN << 16 |
               static_cast<u32>(DOVRA_HOST_INTERFACE_NO_CHECKSUM) << 24;
  command[1] = BigEndian32(offset * 2);
  command[2] = BigEndian16(static_cast<u16>(words * 2));
  command[3] = 0;
}

// The firmware's status byte of a reply in hand.
s32 ReplyStatus(u32 header) {
  return static_cast<u8>(header >> 16) == DOVRA_FW_CEM_RESP_STATUS_SUCCESS
             ? DOVRA_SUCCESS
             : DOVRA_ERR_HOST_INTERFACE_COMMAND;
}

// Sends a read and checks the firmware's answer; the caller holds the NVM
// and host-interface bits, so the window stays the reply's.
s32 SendRead(struct dovra_hw* hw, u32 offset, u32 words) {
  u32 command[4];
  BuildRead(command, offset, words);
  const s32 status = dovra_hic_unlocked(hw, command, sizeof command, DOVRA_HI_COMMAND_TIMEOUT);
  if (status != DOVRA_SUCCESS) return status;
  return dovra_get_hi_status(hw, nullptr);
}

// Copies `words` words of the read's reply out of the window.
void CopyWindow(struct dovra_hw* hw, u16* data, u32 words) {
  for (u32 i = 0; i < words; i += 2) {
    const u32 value = dovra_read_reg(hw, DOVRA_FLEX_MNG_READ_DATA + 2 * i);
    data[i] = static_cast<u16>(value);
    if (i + 1 < words) data[i + 1] = static_cast<u16>(value >> 16);
  }
}

bool Absent(u16 word) {
  return word == 0 || word == 0xFFFF;
}

}  // namespace

s32 dovra_init_eeprom_params_DovraD(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  // The same rule as DovraC's on the EEPROM-control register of the row.
  return dovra_init_eeprom_params_DovraC(hw);
}

s32 dovra_read_ee_hostif_DovraD(struct dovra_hw* hw, u16 offset, u16* data) {
  NAL_DEBUGFUNC();
  s32 status = hw->mac.ops.acquire_swfw_sync(hw, kNvmAndHostInterface);
  if (status != DOVRA_SUCCESS) return status;
  status = SendRead(hw, offset, 1);
  if (status == DOVRA_SUCCESS) CopyWindow(hw, data, 1);
  hw->mac.ops.release_swfw_sync(hw, kNvmAndHostInterface);
  return status;
}

s32 dovra_read_ee_hostif_buffer_DovraD(struct dovra_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  s32 status = hw->mac.ops.acquire_swfw_sync(hw, kNvmAndHostInterface);
  if (status != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: EEPROM read buffer - semaphore failed\n");
    return status;
  }
  u32 done = 0;
  while (done < words) {
    const u32 n = std::min<u32>(words - done, DOVRA_HOST_INTERFACE_MAX_READ_WORDS);
    status = SendRead(hw, offset + done, n);
    if (status != DOVRA_SUCCESS) {
      NAL_DEBUGOUT("%s: Host interface command failed\n");
      break;
    }
    CopyWindow(hw, data + done, n);
    done += n;
  }
  hw->mac.ops.release_swfw_sync(hw, kNvmAndHostInterface);
  return status;
}

s32 dovra_write_ee_hostif_data_DovraD(struct dovra_hw* hw, u16 offset, u16 data) {
  NAL_DEBUGFUNC();
  u32 command[4] = {
      DOVRA_HOST_INTERFACE_SHADOW_RAM_WRITE_CMD | DOVRA_HOST_INTERFACE_WRITE_LEN << 16 |
          static_cast<u32>(DOVRA_HOST_INTERFACE_NO_CHECKSUM) << 24,
      BigEndian32(static_cast<u32>(offset) * 2), BigEndian16(2), data};
  // The reply is taken so that a write the firmware refused is reported.
  const s32 status = dovra_host_interface_command(hw, command, sizeof command,
                                                  DOVRA_HI_COMMAND_TIMEOUT, true);
  if (status != DOVRA_SUCCESS) return status;
  return ReplyStatus(command[0]);
}

s32 dovra_write_ee_hostif_DovraD(struct dovra_hw* hw, u16 offset, u16 data) {
  NAL_DEBUGFUNC();
  if (hw->mac.ops.acquire_swfw_sync(hw, DOVRA_GSSR_EEP_SM) != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: write ee hostif failed to get semaphore");
    return DOVRA_ERR_SWFW_SYNC;
  }
  const s32 status = dovra_write_ee_hostif_data_DovraD(hw, offset, data);
  hw->mac.ops.release_swfw_sync(hw, DOVRA_GSSR_EEP_SM);
  return status;
}

s32 dovra_write_ee_hostif_buffer_DovraD(struct dovra_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  s32 status = hw->mac.ops.acquire_swfw_sync(hw, DOVRA_GSSR_EEP_SM);
  if (status != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: EEPROM write buffer - semaphore failed\n");
    return status;
  }
  for (u32 i = 0; i < words; i++) {
    status = dovra_write_ee_hostif_data_DovraD(hw, static_cast<u16>(offset + i), data[i]);
    if (status != DOVRA_SUCCESS) {
      NAL_DEBUGOUT("%s: Eeprom buffered write failed\n");
      break;
    }
  }
  hw->mac.ops.release_swfw_sync(hw, DOVRA_GSSR_EEP_SM);
  return status;
}

s32 dovra_checksum_ptr_dovrad(struct dovra_hw* hw, u16 ptr, u16 size, u16* csum, u16* buffer,
                              u32 buffer_size) {
  NAL_DEBUGFUNC();
  u16 local[DOVRA_CHECKSUM_SECTION_CHUNK];
  const u16* section = nullptr;
  // Words of the section at hand: the image from the pointer on, or what
  // the first read brought from the device.
  u32 available = 0;
  if (buffer == nullptr) {
    if (ptr >= hw->eeprom.word_size) return DOVRA_ERR_PARAM;
    // Only words inside the shadow RAM are read: the firmware refuses a
    // read past its end, which would fail a good section near the end.
    available = std::min<u32>(DOVRA_CHECKSUM_SECTION_CHUNK, hw->eeprom.word_size - ptr);
    const s32 status =
        dovra_read_ee_hostif_buffer_DovraD(hw, ptr, static_cast<u16>(available), local);
    if (status != DOVRA_SUCCESS) {
      NAL_DEBUGOUT("%s: Failed to read EEPROM image\n");
      return status;
    }
    section = local;
  } else {
    if (ptr >= buffer_size) return DOVRA_ERR_PARAM;
    section = buffer + ptr;
    available = buffer_size - ptr;
  }

  u32 first = 0;
  u32 count = size;
  if (size == 0) {
    const u16 length = section[0];
    if (Absent(length) || static_cast<u32>(ptr) + length >= hw->eeprom.word_size)
      return DOVRA_SUCCESS;
    first = 1;
    count = length;
  }
  // A section that runs past the image's end, or (fixed sizes) past the
  // shadow RAM's, is not inside the NVM.
  const u32 limit = buffer == nullptr ? hw->eeprom.word_size : buffer_size;
  if (static_cast<u32>(ptr) + first + count > limit) return DOVRA_ERR_PARAM;

  u16 sum = *csum;
  if (buffer != nullptr) {
    for (u32 i = first; i < first + count; i++) sum = static_cast<u16>(sum + section[i]);
    *csum = sum;
    return DOVRA_SUCCESS;
  }
  // From the device in chunks of 256 words.
  u32 at = ptr;
  u32 index = first;
  u32 left = count;
  while (left > 0) {
    if (index == available) {
      at += available;
      index = 0;
      available = std::min<u32>(DOVRA_CHECKSUM_SECTION_CHUNK, left);
      const s32 status = dovra_read_ee_hostif_buffer_DovraD(hw, static_cast<u16>(at),
                                                            static_cast<u16>(available), local);
      if (status != DOVRA_SUCCESS) {
        NAL_DEBUGOUT("%s: Failed to read EEPROM image\n");
        return status;
      }
    }
    sum = static_cast<u16>(sum + local[index++]);
    left--;
  }
  *csum = sum;
  return DOVRA_SUCCESS;
}

s32 dovra_calc_checksum_DovraD(struct dovra_hw* hw, u16* buffer, u32 buffer_size) {
  NAL_DEBUGFUNC();
  (void)hw->eeprom.ops.init_params(hw);
  u16 header[DOVRA_NVM_HEADER_WORDS];
  const u16* words = buffer;
  if (buffer == nullptr) {
    const s32 status = dovra_read_ee_hostif_buffer_DovraD(hw, 0, DOVRA_NVM_HEADER_WORDS, header);
    if (status != DOVRA_SUCCESS) {
      NAL_DEBUGOUT("%s: Failed to read EEPROM image\n");
      return status;
    }
    words = header;
  } else if (buffer_size < DOVRA_NVM_HEADER_WORDS) {
    return DOVRA_ERR_PARAM;
  }

  u16 sum = 0;
  for (u16 i = 0; i < DOVRA_NVM_HEADER_WORDS; i++)
    if (i != DOVRA_EEPROM_CHECKSUM) sum = static_cast<u16>(sum + words[i]);

  for (u16 i = kPointerFirst; i <= kPointerLast; i++) {
    if (i == kPointerNotFollowed[0] || i == kPointerNotFollowed[1]) continue;
    const u16 pointer = words[i];
    if (Absent(pointer) || pointer >= hw->eeprom.word_size) continue;
    u16 size = 0;
    if (i == DOVRA_PCIE_GENERAL_PTR) {
      size = DOVRA_NVM_PCIE_GENERAL_SIZE;
    } else if (i == DOVRA_NVM_PCIE_CONFIG0_PTR || i == DOVRA_NVM_PCIE_CONFIG1_PTR) {
      size = DOVRA_NVM_PCIE_CONFIG_SIZE;
    }
    const s32 status = dovra_checksum_ptr_dovrad(hw, pointer, size, &sum, buffer, buffer_size);
    if (status != DOVRA_SUCCESS) return status;
  }
  return static_cast<u16>(DOVRA_EEPROM_SUM - sum);
}

s32 dovra_calc_device_checksum_DovraD(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  return dovra_calc_checksum_DovraD(hw, nullptr, 0);
}

s32 dovra_validate_eeprom_checksum_DovraD(struct dovra_hw* hw, u16* checksum_val) {
  NAL_DEBUGFUNC();
  // The generic rule on these models' slots (word 0x3F through the same
  // firmware read), with the mismatch named.
  const s32 status = dovra_validate_eeprom_checksum_generic(hw, checksum_val);
  if (status == DOVRA_ERR_EEPROM_CHECKSUM) NAL_DEBUGOUT("%s: Invalid EEPROM checksum\n");
  return status;
}

s32 dovra_update_eeprom_checksum_DovraD(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u16 word = 0;
  s32 status = dovra_read_ee_hostif_DovraD(hw, 0, &word);
  if (status != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: EEPROM read failed\n");
    return status;
  }
  const s32 checksum = dovra_calc_device_checksum_DovraD(hw);
  if (checksum < 0) return checksum;
  status = dovra_write_ee_hostif_DovraD(hw, DOVRA_EEPROM_CHECKSUM, static_cast<u16>(checksum));
  if (status != DOVRA_SUCCESS) return status;
  return dovra_update_flash_DovraD(hw);
}

s32 dovra_update_flash_DovraD(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u32 command[1] = {DOVRA_HOST_INTERFACE_SHADOW_RAM_DUMP_CMD |
                    static_cast<u32>(DOVRA_HOST_INTERFACE_NO_CHECKSUM) << 24};
  // The reply is taken: the caller relies on 0 meaning the firmware
  // accepted the commit.
  const s32 status = dovra_host_interface_command(hw, command, sizeof command,
                                                  DOVRA_HI_COMMAND_TIMEOUT, true);
  if (status != DOVRA_SUCCESS) return status;
  return ReplyStatus(command[0]);
}
