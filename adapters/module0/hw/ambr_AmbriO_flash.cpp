// The platform flash of AmbriO to AmbriX: cycles of the flash window (reads,
// writes with bounded retries, bank erases), the valid-bank detection and
// the software flag that arbitrates the MAC-to-PHY interface with the
// platform's firmware.
#include "ambr_AmbriO.h"
#include "nalos.h"

namespace {

constexpr u32 kSwflagClearPolls = 100;     // 1 ms apart
constexpr u32 kSwflagSetPolls = 1000;      // 1 ms apart
constexpr u32 kSwflagSetPollsTool = 200;   // 1 ms apart
constexpr u32 kRetryWriteDelayUs = 100;
constexpr u32 kLastByteOffset = AMBR_FLASH_LINEAR_ADDRESS_MASK;

bool DwordWindow(const struct ambr_hw* hw) {
  return hw->mac.type >= ambr_AmbriU;
}

// FLASH_STATUS is read 16 bits wide on every model; on AmbriU and later the
// window takes 32-bit writes only, status in bits 0-15 and control in bits
// 16-31 of the dword at 0x04.
u16 ReadStatus(struct ambr_hw* hw) {
  return ambr_read_flash_reg16(hw->back, hw->flash_address, AMBR_FLASH_STATUS);
}

void WriteStatus(struct ambr_hw* hw, u16 value) {
  if (DwordWindow(hw)) {
    ambr_write_flash_reg32(hw->back, hw->flash_address, AMBR_FLASH_STATUS, value);
  } else {
    ambr_write_flash_reg16(hw->back, hw->flash_address, AMBR_FLASH_STATUS, value);
  }
}

u16 ReadCtrl(struct ambr_hw* hw) {
  if (DwordWindow(hw)) {
    return static_cast<u16>(ambr_read_flash_reg32(hw->back, hw->flash_address, AMBR_FLASH_STATUS) >>
                            16);
  }
  return ambr_read_flash_reg16(hw->back, hw->flash_address, AMBR_FLASH_CTRL);
}

void WriteCtrl(struct ambr_hw* hw, u16 value) {
  if (DwordWindow(hw)) {
    ambr_write_flash_reg32(hw->back, hw->flash_address, AMBR_FLASH_STATUS, u32{value} << 16);
  } else {
    ambr_write_flash_reg16(hw->back, hw->flash_address, AMBR_FLASH_CTRL, value);
  }
}

u32 CycleAddress(const struct ambr_hw* hw, u32 offset) {
  return (offset & AMBR_FLASH_LINEAR_ADDRESS_MASK) + hw->nvm.flash_base_addr;
}

// After a failed cycle: another attempt when the controller reported the
// cycle as ended (done or error); a cycle that neither ended nor failed is
// a timeout and ends the routine.
bool RetryAfterFailure(struct ambr_hw* hw, const char* name) {
  const u16 status = ReadStatus(hw);
  if (status & (AMBR_FLASH_STATUS_ERROR | AMBR_FLASH_STATUS_DONE)) return true;
  NAL_DEBUGOUT_AS(name, "%s: Timeout error - flash cycle did not complete.\n");
  return false;
}

// One read or write cycle of count bytes with up to 11 attempts; a read
// leaves FLASH_DATA in *data.
s32 RunDataCycle(struct ambr_hw* hw, const char* name, u32 offset, u16 ctrl_keep, u16 ctrl_set,
                 bool write, u32 write_data, u32* data) {
  s32 status = AMBR_ERR_NVM;
  for (u32 attempt = 0; attempt < AMBR_FLASH_CYCLE_ATTEMPTS; attempt++) {
    NalDelayMicroseconds(1);
    status = ambr_flash_cycle_init_AmbriO(hw);
    if (status != AMBR_SUCCESS) return status;
    WriteCtrl(hw, static_cast<u16>((ReadCtrl(hw) & ctrl_keep) | ctrl_set));
    ambr_write_flash_reg32(hw->back, hw->flash_address, AMBR_FLASH_ADDR,
                           CycleAddress(hw, offset));
    if (write) ambr_write_flash_reg32(hw->back, hw->flash_address, AMBR_FLASH_DATA, write_data);
    status = ambr_flash_cycle_AmbriO(hw, AMBR_FLASH_CYCLE_POLLS);
    if (status == AMBR_SUCCESS) {
      if (!write) *data = ambr_read_flash_reg32(hw->back, hw->flash_address, AMBR_FLASH_DATA);
      return AMBR_SUCCESS;
    }
    if (!RetryAfterFailure(hw, name)) return status;
  }
  return status;
}

constexpr u16 kCtrlCountAndCycle = AMBR_FLASH_CTRL_COUNT | AMBR_FLASH_CTRL_CYCLE;

u16 CountField(u32 bytes) {
  return static_cast<u16>((bytes - 1) << AMBR_FLASH_CTRL_COUNT_SHIFT);
}

}  // namespace

// ---- Cycles ----

s32 ambr_flash_cycle_init_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u16 status = ReadStatus(hw);
  if (!(status & AMBR_FLASH_STATUS_DESCRIPTOR_VALID)) {
    NAL_DEBUGOUT("%s: Flash descriptor invalid.  SW Sequencing must be used.\n");
    return AMBR_ERR_NVM;
  }
  WriteStatus(hw, status | AMBR_FLASH_STATUS_ERROR | AMBR_FLASH_STATUS_ACCESS_ERROR);
  if (!(status & AMBR_FLASH_STATUS_IN_PROGRESS)) {
    WriteStatus(hw, status | AMBR_FLASH_STATUS_DONE | AMBR_FLASH_STATUS_ERROR |
                        AMBR_FLASH_STATUS_ACCESS_ERROR);
    return AMBR_SUCCESS;
  }
  // A cycle of the platform's firmware runs: wait for it to end.
  for (u32 i = 0; i < AMBR_FLASH_CYCLE_POLLS; i++) {
    const u16 now = ReadStatus(hw);
    if (!(now & AMBR_FLASH_STATUS_IN_PROGRESS)) {
      WriteStatus(hw, now | AMBR_FLASH_STATUS_DONE);
      return AMBR_SUCCESS;
    }
    NalDelayMicroseconds(1);
  }
  NAL_DEBUGOUT("%s: Flash controller busy, cannot get access\n");
  return AMBR_ERR_NVM;
}

s32 ambr_flash_cycle_AmbriO(struct ambr_hw* hw, u32 limit) {
  NAL_DEBUGFUNC();
  WriteCtrl(hw, ReadCtrl(hw) | AMBR_FLASH_CTRL_GO);
  u16 status = 0;
  for (u32 i = 0; i <= limit; i++) {
    status = ReadStatus(hw);
    if (status & AMBR_FLASH_STATUS_DONE) break;
    NalDelayMicroseconds(1);
  }
  return (status & AMBR_FLASH_STATUS_DONE) && !(status & AMBR_FLASH_STATUS_ERROR) ? AMBR_SUCCESS
                                                                                  : AMBR_ERR_NVM;
}

s32 ambr_read_flash_data_AmbriO(struct ambr_hw* hw, u32 offset, u8 size, u16* data) {
  NAL_DEBUGFUNC();
  if (size < 1 || size > 2 || offset > kLastByteOffset) return AMBR_ERR_NVM;
  u32 value = 0;
  const s32 status = RunDataCycle(hw, __func__, offset, static_cast<u16>(~kCtrlCountAndCycle),
                                  static_cast<u16>(CountField(size) | AMBR_FLASH_CTRL_READ), false,
                                  0, &value);
  if (status == AMBR_SUCCESS) *data = static_cast<u16>(size == 1 ? value & 0xFF : value & 0xFFFF);
  return status;
}

s32 ambr_read_flash_data32_AmbriO(struct ambr_hw* hw, u32 offset, u32* data) {
  NAL_DEBUGFUNC();
  if (!DwordWindow(hw) || offset > kLastByteOffset) return AMBR_ERR_NVM;
  return RunDataCycle(hw, __func__, offset, static_cast<u16>(~AMBR_FLASH_CTRL_CYCLE),
                      AMBR_FLASH_CTRL_COUNT | AMBR_FLASH_CTRL_READ, false, 0, data);
}

s32 ambr_write_flash_data_AmbriO(struct ambr_hw* hw, u32 offset, u8 size, u16 data) {
  NAL_DEBUGFUNC();
  const bool size_ok = DwordWindow(hw) ? size == 4 : size == 1 || size == 2;
  if (!size_ok || offset > kLastByteOffset) return AMBR_ERR_NVM;
  const u32 value = size == 1 ? data & 0xFF : data;
  return RunDataCycle(hw, __func__, offset, 0xFCF9,
                      static_cast<u16>(CountField(size) | AMBR_FLASH_CTRL_WRITE), true, value,
                      nullptr);
}

s32 ambr_write_flash_data32_AmbriO(struct ambr_hw* hw, u32 offset, u32 data) {
  NAL_DEBUGFUNC();
  if (DwordWindow(hw) && offset > kLastByteOffset) return AMBR_ERR_NVM;
  return RunDataCycle(hw, __func__, offset, 0xFFF9,
                      AMBR_FLASH_CTRL_COUNT | AMBR_FLASH_CTRL_WRITE, true, data, nullptr);
}

// ---- Accessors ----

s32 ambr_read_flash_byte_AmbriO(struct ambr_hw* hw, u32 offset, u8* data) {
  if (DwordWindow(hw)) return AMBR_ERR_NVM;
  u16 word = 0;
  const s32 status = ambr_read_flash_data_AmbriO(hw, offset, 1, &word);
  if (status == AMBR_SUCCESS) *data = static_cast<u8>(word);
  return status;
}

s32 ambr_read_flash_word_AmbriO(struct ambr_hw* hw, u32 offset, u16* data) {
  NAL_DEBUGFUNC();
  if (data == nullptr) return AMBR_ERR_NVM;
  return ambr_read_flash_data_AmbriO(hw, 2 * offset, 2, data);
}

s32 ambr_read_flash_dword_AmbriO(struct ambr_hw* hw, u32 offset, u32* data) {
  NAL_DEBUGFUNC();
  if (data == nullptr) return AMBR_ERR_NVM;
  return ambr_read_flash_data32_AmbriO(hw, 2 * offset, data);
}

s32 ambr_write_flash_byte_AmbriO(struct ambr_hw* hw, u32 offset, u8 data) {
  NAL_DEBUGFUNC();
  return ambr_write_flash_data_AmbriO(hw, offset, 1, data);
}

s32 ambr_write_flash_word_AmbriO(struct ambr_hw* hw, u32 offset, u16 data) {
  NAL_DEBUGFUNC();
  return ambr_write_flash_data_AmbriO(hw, 2 * offset, 2, data);
}

s32 ambr_retry_write_flash_byte_AmbriO(struct ambr_hw* hw, u32 offset, u8 data) {
  NAL_DEBUGFUNC();
  if (ambr_write_flash_byte_AmbriO(hw, offset, data) == AMBR_SUCCESS) return AMBR_SUCCESS;
  for (u32 retry = 0; retry < AMBR_FLASH_WRITE_RETRIES; retry++) {
    NAL_DEBUGOUT("%s: Retrying Byte %2.2X at offset %u\n", data, offset);
    NalDelayMicroseconds(kRetryWriteDelayUs);
    if (ambr_write_flash_byte_AmbriO(hw, offset, data) == AMBR_SUCCESS) return AMBR_SUCCESS;
  }
  return AMBR_ERR_NVM;
}

s32 ambr_retry_write_flash_dword_AmbriO(struct ambr_hw* hw, u32 offset, u32 data) {
  NAL_DEBUGFUNC();
  const u32 byte_offset = 2 * offset;
  if (ambr_write_flash_data32_AmbriO(hw, byte_offset, data) == AMBR_SUCCESS) return AMBR_SUCCESS;
  for (u32 retry = 0; retry < AMBR_FLASH_WRITE_RETRIES; retry++) {
    NAL_DEBUGOUT("%s: Retrying Byte %8.8X at offset %u\n", data, byte_offset);
    NalDelayMicroseconds(kRetryWriteDelayUs);
    if (ambr_write_flash_data32_AmbriO(hw, byte_offset, data) == AMBR_SUCCESS) {
      return AMBR_SUCCESS;
    }
  }
  return AMBR_ERR_NVM;
}

// ---- Banks ----

s32 ambr_valid_nvm_bank_detect_AmbriO(struct ambr_hw* hw, u32* bank) {
  NAL_DEBUGFUNC();
  const auto valid = [](u8 signature) {
    return (signature & AMBR_NVM_SIGNATURE_BYTE_MASK) == AMBR_NVM_SIGNATURE_BYTE_VALID;
  };
  if (hw->mac.type == ambr_AmbriO || hw->mac.type == ambr_AmbriP) {
    const u32 eecd = ambr_read_reg(hw, AMBR_EECD);
    if ((eecd & AMBR_EECD_SEC1VAL_VALID) == AMBR_EECD_SEC1VAL_VALID) {
      *bank = (eecd & AMBR_EECD_SEC1VAL) ? 1 : 0;
      return AMBR_SUCCESS;
    }
    NAL_DEBUGOUT(
        "%s: Unable to determine valid NVM bank via EEC - reading flash signature\n");
  }
  *bank = 0;
  if (DwordWindow(hw)) {
    // The signature is the high byte of word 0x13: bits 8-15 of the dword
    // read at that word.
    for (u32 n = 0; n < 2; n++) {
      u32 value = 0;
      const s32 status =
          ambr_read_flash_dword_AmbriO(hw, AMBR_NVM_SIGNATURE_WORD + n * hw->nvm.flash_bank_size,
                                       &value);
      if (status != AMBR_SUCCESS) return status;
      if (valid(static_cast<u8>(value >> 8))) {
        *bank = n;
        return AMBR_SUCCESS;
      }
    }
  } else {
    const u32 signature_byte = 2 * AMBR_NVM_SIGNATURE_WORD + 1;
    for (u32 n = 0; n < 2; n++) {
      u8 value = 0;
      const s32 status =
          ambr_read_flash_byte_AmbriO(hw, signature_byte + n * 2 * hw->nvm.flash_bank_size, &value);
      if (status != AMBR_SUCCESS) return status;
      if (valid(value)) {
        *bank = n;
        return AMBR_SUCCESS;
      }
    }
  }
  NAL_DEBUGOUT("%s: ERROR: No valid NVM bank present\n");
  return AMBR_ERR_NVM;
}

namespace {

u32 EraseBlockBytes(struct ambr_hw* hw) {
  static constexpr u32 kBlockBytes[] = {256, 4096, 8192, 65536};
  return kBlockBytes[(ReadStatus(hw) & AMBR_FLASH_STATUS_BLOCK_SIZE) >>
                     AMBR_FLASH_STATUS_BLOCK_SIZE_SHIFT];
}

// The erase blocks from first (a linear flash address) on, count of them,
// with the attempts shared by all.
s32 EraseBlocks(struct ambr_hw* hw, u32 first, u32 block, u32 count) {
  u32 attempts = 0;
  for (u32 j = 0; j < count;) {
    s32 status = ambr_flash_cycle_init_AmbriO(hw);
    if (status != AMBR_SUCCESS) return status;
    WriteCtrl(hw, ReadCtrl(hw) | AMBR_FLASH_CTRL_ERASE);
    ambr_write_flash_reg32(hw->back, hw->flash_address, AMBR_FLASH_ADDR, first + j * block);
    status = ambr_flash_cycle_AmbriO(hw, AMBR_FLASH_CYCLE_POLLS);
    if (status == AMBR_SUCCESS) {
      j++;
      continue;
    }
    const u16 after = ReadStatus(hw);
    if (!(after & (AMBR_FLASH_STATUS_ERROR | AMBR_FLASH_STATUS_DONE))) return status;
    if (++attempts >= AMBR_FLASH_ERASE_ATTEMPTS) return AMBR_ERR_NVM;
  }
  return AMBR_SUCCESS;
}

}  // namespace

// Every erase block the bank covers is erased. An erase block larger than
// the bank, or one that would reach past its end, would also wipe the other
// (valid) bank or whatever follows: such an erase is refused.
s32 ambr_erase_flash_bank_AmbriO(struct ambr_hw* hw, u32 bank) {
  NAL_DEBUGFUNC();
  const u32 bank_bytes = 2 * hw->nvm.flash_bank_size;
  const u32 block = EraseBlockBytes(hw);
  if (bank_bytes == 0 || block > bank_bytes || bank_bytes % block != 0) {
    NAL_DEBUGOUT("%s: Erase block of %u bytes does not fit the bank of %u bytes\n", block,
                  bank_bytes);
    return AMBR_ERR_NVM;
  }
  const u32 start = hw->nvm.flash_base_addr + (bank == 1 ? bank_bytes : 0);
  return EraseBlocks(hw, start, block, bank_bytes / block);
}

// The erase blocks covering [offset, offset + size) of the NVM region; an
// erase block reaching outside that range would erase more than asked and
// is refused.
s32 ambr_erase_flash_range_AmbriO(struct ambr_hw* hw, u32 offset, u32 size) {
  NAL_DEBUGFUNC();
  const u32 block = EraseBlockBytes(hw);
  if (size == 0 || offset % block != 0 || size % block != 0 ||
      offset + size > 4 * hw->nvm.flash_bank_size || offset + size < offset) {
    NAL_DEBUGOUT("%s: Range 0x%x+0x%x is not made of erase blocks of %u bytes\n", offset, size,
                  block);
    return AMBR_ERR_NVM;
  }
  return EraseBlocks(hw, hw->nvm.flash_base_addr + offset, block, size / block);
}

// ---- Software flag ----

s32 ambr_acquire_swflag_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  NalDebugPrint(NAL_DEBUG_MESSAGE, "Shared code requesting mutex acquire, we ignore");
  s32 status = AMBR_SUCCESS;
  u32 extcnf = 0;
  u32 polls = 0;
  for (; polls < kSwflagClearPolls; polls++) {
    extcnf = ambr_read_reg(hw, AMBR_EXTCNF_CTRL);
    if (!(extcnf & AMBR_EXTCNF_CTRL_SWFLAG)) break;
    NalDelayMilliseconds(1);
  }
  if (polls == kSwflagClearPolls) {
    NAL_DEBUGOUT("%s: SW has already locked the resource.\n");
    status = AMBR_ERR_CONFIG;
  } else {
    ambr_write_reg(hw, AMBR_EXTCNF_CTRL, extcnf | AMBR_EXTCNF_CTRL_SWFLAG);
    for (polls = 0; polls < kSwflagSetPolls; polls++) {
      extcnf = ambr_read_reg(hw, AMBR_EXTCNF_CTRL);
      if (extcnf & AMBR_EXTCNF_CTRL_SWFLAG) break;
      NalDelayMilliseconds(1);
    }
    if (polls == kSwflagSetPolls) {
      NAL_DEBUGOUT(
          "%s: Failed to acquire the semaphore, FW or HW has it: FWSM=0x%8.8x "
          "EXTCNF_CTRL=0x%8.8x)\n",
          ambr_read_reg(hw, AMBR_FWSM), extcnf);
      ambr_write_reg(hw, AMBR_EXTCNF_CTRL, extcnf & ~AMBR_EXTCNF_CTRL_SWFLAG);
      status = AMBR_ERR_CONFIG;
    }
  }
  if (status != AMBR_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_MESSAGE, "Shared code requesting mutex release, we ignore");
  }
  return status;
}

void ambr_release_swflag_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 extcnf = ambr_read_reg(hw, AMBR_EXTCNF_CTRL);
  if (extcnf & AMBR_EXTCNF_CTRL_SWFLAG) {
    ambr_write_reg(hw, AMBR_EXTCNF_CTRL, extcnf & ~AMBR_EXTCNF_CTRL_SWFLAG);
  } else {
    NAL_DEBUGOUT("%s: Semaphore unexpectedly released by sw/fw/hw\n");
  }
  NalDebugPrint(NAL_DEBUG_MESSAGE, "Shared code requesting mutex release, we ignore");
}

// The tool's variants: the PHY is reached whether or not the flag could be
// taken.
s32 ambr_acquire_swflag_AmbriO_bq(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 extcnf = ambr_read_reg(hw, AMBR_EXTCNF_CTRL);
  u32 polls = 0;
  for (; polls < kSwflagClearPolls; polls++) {
    extcnf = ambr_read_reg(hw, AMBR_EXTCNF_CTRL);
    if (!(extcnf & AMBR_EXTCNF_CTRL_SWFLAG)) break;
    NalDelayMilliseconds(1);
  }
  if (polls == kSwflagClearPolls) {
    NAL_DEBUGOUT(
        "%s: SW/FW/HW has locked the resource for too long, ignoring. Flag is set, leaving it "
        "set.\n");
    return AMBR_SUCCESS;
  }
  ambr_write_reg(hw, AMBR_EXTCNF_CTRL, extcnf | AMBR_EXTCNF_CTRL_SWFLAG);
  for (polls = 0; polls < kSwflagSetPollsTool; polls++) {
    if (ambr_read_reg(hw, AMBR_EXTCNF_CTRL) & AMBR_EXTCNF_CTRL_SWFLAG) return AMBR_SUCCESS;
    NalDelayMilliseconds(1);
  }
  NAL_DEBUGOUT("%s: Failed to acquire the semaphore. Ignoring anyway\n");
  return AMBR_SUCCESS;
}

void ambr_release_swflag_AmbriO_bq(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_write_reg(hw, AMBR_EXTCNF_CTRL,
                 ambr_read_reg(hw, AMBR_EXTCNF_CTRL) & ~AMBR_EXTCNF_CTRL_SWFLAG);
}
