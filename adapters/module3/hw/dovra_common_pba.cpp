// The product board assembly number: as a number or as the text of its PBA
// section, read from the NVM or from an image, and the raw words of both.
#include "dovra_common.h"
#include "dovra_nvm_id.h"

namespace {

bool Absent(u16 length) {
  return length == 0 || length == 0xFFFF;
}

char HexDigit(u32 value) {
  return static_cast<char>(value < 10 ? '0' + value : 'A' + (value - 10));
}

// Words 0x15 and 0x16 from the NVM or from an image.
s32 ReadPbaWords(struct dovra_hw* hw, const u16* image, u32 image_size, u16 words[2]) {
  if (image == nullptr) return hw->eeprom.ops.read_buffer(hw, DOVRA_PBANUM0_PTR, 2, words);
  if (image_size <= DOVRA_PBANUM1_PTR) return DOVRA_ERR_PARAM;
  words[0] = image[DOVRA_PBANUM0_PTR];
  words[1] = image[DOVRA_PBANUM1_PTR];
  return DOVRA_SUCCESS;
}

}  // namespace

s32 dovra_read_pba_num_generic(struct dovra_hw* hw, u32* pba_num) {
  NAL_DEBUGFUNC();
  u16 data = 0;
  s32 status = hw->eeprom.ops.read(hw, DOVRA_PBANUM0_PTR, &data);
  if (status != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: NVM Read Error\n");
    return status;
  }
  if (data == DOVRA_PBANUM_PTR_GUARD) {
    NAL_DEBUGOUT("%s: NVM Not supported\n");
    return DOVRA_NOT_IMPLEMENTED;
  }
  *pba_num = static_cast<u32>(data) << 16;
  status = hw->eeprom.ops.read(hw, DOVRA_PBANUM1_PTR, &data);
  if (status != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: NVM Read Error\n");
    return status;
  }
  *pba_num |= data;
  return DOVRA_SUCCESS;
}

s32 dovra_read_pba_string_generic(struct dovra_hw* hw, u8* pba_num, u32 pba_num_size) {
  NAL_DEBUGFUNC();
  if (pba_num == nullptr) {
    NAL_DEBUGOUT("%s: PBA string buffer was null\n");
    return DOVRA_ERR_INVALID_ARGUMENT;
  }
  u16 data = 0, pba_ptr = 0;
  s32 status = hw->eeprom.ops.read(hw, DOVRA_PBANUM0_PTR, &data);
  if (status == DOVRA_SUCCESS) status = hw->eeprom.ops.read(hw, DOVRA_PBANUM1_PTR, &pba_ptr);
  if (status != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: NVM Read Error\n");
    return status;
  }

  if (data != DOVRA_PBANUM_PTR_GUARD) {
    NAL_DEBUGOUT("%s: NVM PBA number is not stored as string\n");
    if (pba_num_size < DOVRA_PBANUM_LENGTH) {
      NAL_DEBUGOUT("%s: PBA string buffer too small\n");
      return DOVRA_ERR_NO_SPACE;
    }
    // Six digits of the number, a dash, 0 and its last two digits.
    const u32 nibbles[9] = {static_cast<u32>(data >> 12) & 0xF,
                            static_cast<u32>(data >> 8) & 0xF,
                            static_cast<u32>(data >> 4) & 0xF,
                            static_cast<u32>(data) & 0xF,
                            static_cast<u32>(pba_ptr >> 12) & 0xF,
                            static_cast<u32>(pba_ptr >> 8) & 0xF,
                            0,
                            static_cast<u32>(pba_ptr >> 4) & 0xF,
                            static_cast<u32>(pba_ptr) & 0xF};
    u32 at = 0;
    for (u32 i = 0; i < 9; i++) {
      if (i == 6) pba_num[at++] = '-';
      pba_num[at++] = static_cast<u8>(HexDigit(nibbles[i]));
    }
    pba_num[at] = '\0';
    return DOVRA_SUCCESS;
  }

  u16 length = 0;
  status = hw->eeprom.ops.read(hw, pba_ptr, &length);
  if (status != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: NVM Read Error\n");
    return status;
  }
  if (Absent(length)) {
    NAL_DEBUGOUT("%s: NVM PBA number section invalid length\n");
    return DOVRA_ERR_PBA_SECTION;
  }
  if (pba_num_size < 2u * length - 1) {
    NAL_DEBUGOUT("%s: PBA string buffer too small\n");
    return DOVRA_ERR_NO_SPACE;
  }
  u32 at = 0;
  for (u32 i = 1; i < length; i++) {
    status = hw->eeprom.ops.read(hw, static_cast<u16>(pba_ptr + i), &data);
    if (status != DOVRA_SUCCESS) {
      NAL_DEBUGOUT("%s: NVM Read Error\n");
      return status;
    }
    pba_num[at++] = static_cast<u8>(data >> 8);
    pba_num[at++] = static_cast<u8>(data);
  }
  pba_num[at] = '\0';
  return DOVRA_SUCCESS;
}

s32 dovra_get_pba_block_size(struct dovra_hw* hw, u16* eeprom_buf, u32 eeprom_buf_size,
                             u16* pba_block_size) {
  NAL_DEBUGFUNC();
  u16 words[2] = {};
  s32 status = ReadPbaWords(hw, eeprom_buf, eeprom_buf_size, words);
  if (status != DOVRA_SUCCESS) return status;
  u16 length = 0;
  if (words[0] == DOVRA_PBANUM_PTR_GUARD) {
    if (eeprom_buf == nullptr) {
      status = hw->eeprom.ops.read(hw, words[1], &length);
      if (status != DOVRA_SUCCESS) return status;
    } else {
      if (words[1] >= eeprom_buf_size) return DOVRA_ERR_PARAM;
      length = eeprom_buf[words[1]];
    }
    if (Absent(length)) return DOVRA_ERR_PBA_SECTION;
  }
  if (pba_block_size != nullptr) *pba_block_size = length;
  return DOVRA_SUCCESS;
}

s32 dovra_read_pba_raw(struct dovra_hw* hw, u16* eeprom_buf, u32 eeprom_buf_size,
                       u16 max_pba_block_size, struct dovra_pba* pba) {
  NAL_DEBUGFUNC();
  if (pba == nullptr) return DOVRA_ERR_PARAM;
  s32 status = ReadPbaWords(hw, eeprom_buf, eeprom_buf_size, pba->word);
  if (status != DOVRA_SUCCESS) return status;
  if (pba->word[0] != DOVRA_PBANUM_PTR_GUARD) return DOVRA_SUCCESS;
  if (pba->pba_block == nullptr) return DOVRA_ERR_PARAM;
  u16 length = 0;
  status = dovra_get_pba_block_size(hw, eeprom_buf, eeprom_buf_size, &length);
  if (status != DOVRA_SUCCESS) return status;
  if (length > max_pba_block_size) return DOVRA_ERR_PARAM;
  if (eeprom_buf == nullptr)
    return hw->eeprom.ops.read_buffer(hw, pba->word[1], length, pba->pba_block);
  if (static_cast<u32>(pba->word[1]) + length >= eeprom_buf_size) return DOVRA_ERR_PARAM;
  for (u32 i = 0; i < length; i++) pba->pba_block[i] = eeprom_buf[pba->word[1] + i];
  return DOVRA_SUCCESS;
}

s32 dovra_write_pba_raw(struct dovra_hw* hw, u16* eeprom_buf, u32 eeprom_buf_size,
                        struct dovra_pba* pba) {
  NAL_DEBUGFUNC();
  if (pba == nullptr) return DOVRA_ERR_PARAM;
  if (eeprom_buf == nullptr) {
    const s32 status = hw->eeprom.ops.write_buffer(hw, DOVRA_PBANUM0_PTR, 2, pba->word);
    if (status != DOVRA_SUCCESS) return status;
  } else {
    if (eeprom_buf_size <= DOVRA_PBANUM1_PTR) return DOVRA_ERR_PARAM;
    eeprom_buf[DOVRA_PBANUM0_PTR] = pba->word[0];
    eeprom_buf[DOVRA_PBANUM1_PTR] = pba->word[1];
  }
  if (pba->word[0] != DOVRA_PBANUM_PTR_GUARD) return DOVRA_SUCCESS;
  if (pba->pba_block == nullptr) return DOVRA_ERR_PARAM;
  const u16 length = pba->pba_block[0];
  if (eeprom_buf == nullptr)
    return hw->eeprom.ops.write_buffer(hw, pba->word[1], length, pba->pba_block);
  if (static_cast<u32>(pba->word[1]) + length >= eeprom_buf_size) return DOVRA_ERR_PARAM;
  for (u32 i = 0; i < length; i++) eeprom_buf[pba->word[1] + i] = pba->pba_block[i];
  return DOVRA_SUCCESS;
}
