// The NVM of AmbriO to AmbriX in two banks of the platform flash: reads from
// the valid bank, writes kept in the record's shadow until a commit copies
// the image into the spare bank and moves the signature, the checksum
// validation and the LED default.
#include <algorithm>

#include "ambr_AmbriO.h"
#include "nalos.h"

namespace {

constexpr u32 kRegionBlockMask = 0x1FFF;
constexpr u32 kRegionLimitShift = 16;
constexpr u32 kStrapNvmSizeShift = 1;
constexpr u32 kStrapNvmSizeMask = 0x1F;
constexpr u32 kCommitWriteDelayUs = 100;
constexpr u32 kReloadDelayMs = 10;

struct ambr_shadow_ram* Shadow(struct ambr_hw* hw) {
  return hw->dev_spec.AmbriO.shadow_ram;
}

bool RequestOutOfBounds(const struct ambr_hw* hw, u16 offset, u16 words) {
  return offset >= hw->nvm.word_size || words > hw->nvm.word_size - offset || words == 0;
}

// The valid bank's first word; bank 0 when no bank carries the signature.
u32 ValidBankStart(struct ambr_hw* hw, const char* name, u32* bank) {
  if (ambr_valid_nvm_bank_detect_AmbriO(hw, bank) != AMBR_SUCCESS) {
    NAL_DEBUGOUT_AS(name, "%s: Could not detect valid bank, assuming bank 0\n");
    *bank = 0;
  }
  return hw->nvm.flash_bank_size * *bank;
}

// The commit's end: the flash is released and, after a successful copy,
// the hardware takes the new contents at once.
s32 FinishCommit(struct ambr_hw* hw, const char* name, s32 status) {
  hw->nvm.ops.release(hw);
  if (status == AMBR_SUCCESS) {
    hw->nvm.ops.reload(hw);
    NalDelayMilliseconds(kReloadDelayMs);
  }
  if (status != AMBR_SUCCESS) NAL_DEBUGOUT_AS(name, "%s: NVM update error: %d\n", status);
  return status;
}

// The spare bank (the one not valid) is erased; the new and old banks'
// first words.
s32 PrepareNewBank(struct ambr_hw* hw, const char* name, u32* new_start, u32* old_start) {
  u32 bank = 0;
  ValidBankStart(hw, name, &bank);
  const u32 new_bank = bank == 0 ? 1 : 0;
  *new_start = hw->nvm.flash_bank_size * new_bank;
  *old_start = hw->nvm.flash_bank_size * bank;
  return ambr_erase_flash_bank_AmbriO(hw, new_bank);
}

}  // namespace

void ambr_clear_shadow_ram_AmbriO(struct ambr_hw* hw) {
  for (u32 i = 0; i < AMBR_SHADOW_RAM_WORDS; i++) Shadow(hw)[i] = {0xFFFF, false};
}

// ---- Set-up ----

s32 ambr_init_nvm_params_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  struct ambr_nvm_info* nvm = &hw->nvm;
  nvm->type = ambr_nvm_flash_sw;
  if (hw->mac.type < ambr_AmbriU) {
    if (hw->flash_address == nullptr) {
      NAL_DEBUGOUT("%s: ERROR: Flash registers not mapped\n");
      return AMBR_ERR_CONFIG;
    }
    const u32 region = ambr_read_flash_reg32(hw->back, hw->flash_address, AMBR_FLASH_REGION);
    const u32 base = region & kRegionBlockMask;
    const u32 limit = (region >> kRegionLimitShift) & kRegionBlockMask;
    // A limit below the base describes no region at all (its size would
    // wrap).
    if (limit < base) {
      NAL_DEBUGOUT("%s: ERROR: Flash region limit %u below its base %u\n", limit, base);
      return AMBR_ERR_CONFIG;
    }
    nvm->flash_base_addr = base * AMBR_FLASH_SECTOR_SIZE;
    nvm->flash_bank_size = (limit + 1 - base) * AMBR_FLASH_SECTOR_SIZE / 2 / 2;
  } else {
    nvm->flash_base_addr = 0;
    const u32 strap = ambr_read_reg(hw, AMBR_STRAP);
    const u32 field = (strap >> kStrapNvmSizeShift) & kStrapNvmSizeMask;
    nvm->flash_bank_size = (field + 1) * AMBR_FLASH_SECTOR_SIZE / 2 / 2;
    hw->flash_address = hw->hw_addr + AMBR_FLASH_WINDOW_IN_REGISTERS;
  }
  // The NVM holds 2,048 words, or what a smaller bank holds: reads and
  // commits never run into the other bank.
  nvm->word_size = static_cast<u16>(std::min<u32>(AMBR_SHADOW_RAM_WORDS, nvm->flash_bank_size));
  ambr_clear_shadow_ram_AmbriO(hw);
  NalDebugPrint(NAL_DEBUG_MESSAGE, "Shared code requesting mutex init, we ignore");
  NalDebugPrint(NAL_DEBUG_MESSAGE, "Shared code requesting mutex init, we ignore");

  nvm->ops.acquire = ambr_acquire_nvm_AmbriO;
  nvm->ops.release = ambr_release_nvm_AmbriO;
  nvm->ops.read = hw->mac.type < ambr_AmbriU ? ambr_read_nvm_AmbriO : ambr_read_nvm_AmbriU;
  nvm->ops.update =
      hw->mac.type < ambr_AmbriU ? ambr_update_nvm_checksum_AmbriO : ambr_update_nvm_checksum_AmbriU;
  nvm->ops.valid_led_default = ambr_valid_led_default_AmbriO;
  nvm->ops.validate = ambr_validate_nvm_checksum_AmbriO;
  nvm->ops.write = ambr_write_nvm_AmbriO;
  return AMBR_SUCCESS;
}

s32 ambr_acquire_nvm_AmbriO(struct ambr_hw*) {
  NAL_DEBUGFUNC();
  NalDebugPrint(NAL_DEBUG_MESSAGE, "Shared code requesting mutex acquire, we ignore");
  return AMBR_SUCCESS;
}

void ambr_release_nvm_AmbriO(struct ambr_hw*) {
  NAL_DEBUGFUNC();
  NalDebugPrint(NAL_DEBUG_MESSAGE, "Shared code requesting mutex release, we ignore");
}

// ---- Reads and writes ----

s32 ambr_read_nvm_AmbriO(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  if (RequestOutOfBounds(hw, offset, words)) {
    NAL_DEBUGOUT("%s: nvm parameter(s) out of bounds\n");
    return AMBR_ERR_NVM;
  }
  hw->nvm.ops.acquire(hw);
  u32 bank = 0;
  const u32 start = ValidBankStart(hw, __func__, &bank);
  s32 status = AMBR_SUCCESS;
  for (u32 i = 0; i < words; i++) {
    const struct ambr_shadow_ram& entry = Shadow(hw)[offset + i];
    if (entry.modified) {
      data[i] = entry.value;
      continue;
    }
    u16 word = 0;
    status = ambr_read_flash_word_AmbriO(hw, start + offset + i, &word);
    if (status != AMBR_SUCCESS) break;
    data[i] = word;
  }
  hw->nvm.ops.release(hw);
  if (status != AMBR_SUCCESS) NAL_DEBUGOUT("%s: NVM read error: %d\n", status);
  return status;
}

s32 ambr_read_nvm_AmbriU(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  if (RequestOutOfBounds(hw, offset, words)) {
    NAL_DEBUGOUT("%s: nvm parameter(s) out of bounds\n");
    return AMBR_ERR_NVM;
  }
  hw->nvm.ops.acquire(hw);
  u32 bank = 0;
  const u32 start = ValidBankStart(hw, __func__, &bank);
  s32 status = AMBR_SUCCESS;
  for (u32 i = 0; i < words; i += 2) {
    const u32 a = start + offset + i;
    const struct ambr_shadow_ram& first = Shadow(hw)[offset + i];
    if (words - i == 1) {
      if (first.modified) {
        data[i] = first.value;
        continue;
      }
      u32 dword = 0;
      status = ambr_read_flash_dword_AmbriO(hw, a & ~1u, &dword);
      if (status != AMBR_SUCCESS) break;
      data[i] = static_cast<u16>((a & 1) ? dword >> 16 : dword);
      continue;
    }
    const struct ambr_shadow_ram& second = Shadow(hw)[offset + i + 1];
    u32 dword = 0;
    if (!first.modified || !second.modified) {
      status = ambr_read_flash_dword_AmbriO(hw, a, &dword);
      if (status != AMBR_SUCCESS) break;
    }
    data[i] = first.modified ? first.value : static_cast<u16>(dword);
    data[i + 1] = second.modified ? second.value : static_cast<u16>(dword >> 16);
  }
  hw->nvm.ops.release(hw);
  if (status != AMBR_SUCCESS) NAL_DEBUGOUT("%s: NVM read error: %d\n", status);
  return status;
}

s32 ambr_write_nvm_AmbriO(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  if (RequestOutOfBounds(hw, offset, words)) {
    NAL_DEBUGOUT("%s: nvm parameter(s) out of bounds\n");
    return AMBR_ERR_NVM;
  }
  hw->nvm.ops.acquire(hw);
  for (u32 i = 0; i < words; i++) Shadow(hw)[offset + i] = {data[i], true};
  hw->nvm.ops.release(hw);
  return AMBR_SUCCESS;
}

// ---- Commit ----

s32 ambr_update_nvm_checksum_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  s32 status = ambr_update_nvm_checksum_generic(hw);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: NVM update error: %d\n", status);
    return status;
  }
  hw->nvm.ops.acquire(hw);
  u32 new_start = 0, old_start = 0;
  status = PrepareNewBank(hw, __func__, &new_start, &old_start);
  if (status != AMBR_SUCCESS) return FinishCommit(hw, __func__, status);

  // The new bank carries 11b in its signature while the copy runs.
  for (u32 n = 0; n < hw->nvm.word_size; n++) {
    u16 value = Shadow(hw)[n].value;
    if (!Shadow(hw)[n].modified) {
      status = ambr_read_flash_word_AmbriO(hw, old_start + n, &value);
      if (status != AMBR_SUCCESS) break;
    }
    if (n == AMBR_NVM_SIGNATURE_WORD) value |= AMBR_NVM_SIGNATURE_MASK;
    const u32 byte = 2 * (new_start + n);
    NalDelayMicroseconds(kCommitWriteDelayUs);
    status = ambr_retry_write_flash_byte_AmbriO(hw, byte, static_cast<u8>(value));
    if (status != AMBR_SUCCESS) break;
    NalDelayMicroseconds(kCommitWriteDelayUs);
    status = ambr_retry_write_flash_byte_AmbriO(hw, byte + 1, static_cast<u8>(value >> 8));
    if (status != AMBR_SUCCESS) break;
  }
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: Flash commit failed.\n");
    return FinishCommit(hw, __func__, status);
  }

  // 10b in the new bank, then 00b in the old one.
  u16 signature = 0;
  status = ambr_read_flash_word_AmbriO(hw, new_start + AMBR_NVM_SIGNATURE_WORD, &signature);
  if (status == AMBR_SUCCESS) {
    signature &= 0xBFFF;
    status = ambr_retry_write_flash_byte_AmbriO(hw, 2 * (new_start + AMBR_NVM_SIGNATURE_WORD) + 1,
                                                static_cast<u8>(signature >> 8));
  }
  if (status == AMBR_SUCCESS) {
    status = ambr_retry_write_flash_byte_AmbriO(hw, 2 * (old_start + AMBR_NVM_SIGNATURE_WORD) + 1,
                                                0);
  }
  if (status == AMBR_SUCCESS) ambr_clear_shadow_ram_AmbriO(hw);
  return FinishCommit(hw, __func__, status);
}

s32 ambr_update_nvm_checksum_AmbriU(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  s32 status = ambr_update_nvm_checksum_generic(hw);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: NVM update error: %d\n", status);
    return status;
  }
  hw->nvm.ops.acquire(hw);
  u32 new_start = 0, old_start = 0;
  status = PrepareNewBank(hw, __func__, &new_start, &old_start);
  if (status != AMBR_SUCCESS) return FinishCommit(hw, __func__, status);

  // Word pairs; the dword at word 0x12 carries the signature word 0x13 in
  // its upper half.
  constexpr u32 kSignatureDword = AMBR_NVM_SIGNATURE_WORD - 1;
  for (u32 n = 0; n + 1 < hw->nvm.word_size; n += 2) {
    u32 value = 0;
    status = ambr_read_flash_dword_AmbriO(hw, old_start + n, &value);
    if (Shadow(hw)[n].modified) value = (value & 0xFFFF0000) | Shadow(hw)[n].value;
    if (Shadow(hw)[n + 1].modified) {
      value = (value & 0x0000FFFF) | u32{Shadow(hw)[n + 1].value} << 16;
    }
    if (status != AMBR_SUCCESS) break;
    if (n == kSignatureDword) value |= 0xC0000000;
    NalDelayMicroseconds(kCommitWriteDelayUs);
    status = ambr_retry_write_flash_dword_AmbriO(hw, new_start + n, value);
    if (status != AMBR_SUCCESS) break;
  }
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: Flash commit failed.\n");
    return FinishCommit(hw, __func__, status);
  }

  u32 dword = 0;
  status = ambr_read_flash_dword_AmbriO(hw, new_start + kSignatureDword, &dword);
  if (status == AMBR_SUCCESS) {
    status = ambr_retry_write_flash_dword_AmbriO(hw, new_start + kSignatureDword,
                                                 dword & 0xBFFFFFFF);
  }
  if (status == AMBR_SUCCESS) {
    status = ambr_read_flash_dword_AmbriO(hw, old_start + kSignatureDword, &dword);
  }
  if (status == AMBR_SUCCESS) {
    status = ambr_retry_write_flash_dword_AmbriO(hw, old_start + kSignatureDword,
                                                 dword & 0x00FFFFFF);
  }
  if (status == AMBR_SUCCESS) ambr_clear_shadow_ram_AmbriO(hw);
  return FinishCommit(hw, __func__, status);
}

// ---- Validation and LED default ----

s32 ambr_validate_nvm_checksum_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const bool late = hw->mac.type >= ambr_AmbriT;
  const u16 word = late ? 0x03 : 0x19;
  const u16 bit = late ? 0x0001 : 0x0040;
  u16 value = 0;
  s32 status = hw->nvm.ops.read(hw, word, 1, &value);
  if (status != AMBR_SUCCESS) return status;
  if (!(value & bit)) {
    // The checksum-valid marker is clear: it is set and the image committed
    // before the checksum is checked.
    NAL_DEBUGOUT("%s: Checksum-valid bit 0x%04x of word 0x%02x clear: setting it and committing\n",
                  bit, word);
    value = static_cast<u16>(value | bit);
    status = hw->nvm.ops.write(hw, word, 1, &value);
    if (status != AMBR_SUCCESS) return status;
    status = hw->nvm.ops.update(hw);
    if (status != AMBR_SUCCESS) return status;
  }
  return ambr_validate_nvm_checksum_generic(hw);
}

s32 ambr_valid_led_default_AmbriO(struct ambr_hw* hw, u16* data) {
  NAL_DEBUGFUNC();
  if (hw->nvm.ops.read(hw, AMBR_NVM_ID_LED_SETTINGS, 1, data) != AMBR_SUCCESS) *data = 0xFFFF;
  if (*data == 0 || *data == 0xFFFF) *data = AMBR_LED_DEFAULT_AMBRIO;
  return AMBR_SUCCESS;
}
