// The identity data of the Ambri NVM: the board's part number (PBA) as a
// number or a text block, its raw copy to and from an image, and the
// version words of the newer models.
#include "ambr_models.h"

namespace {

constexpr u16 kNvmVersion = 0x0005;
constexpr u16 kNvmComboVersionPtr = 0x003D;
constexpr u16 kNvmEtrackLow = 0x0042;
constexpr u16 kNvmEtrackHigh = 0x0043;
constexpr u16 kComboOromOffset = 0x83;
constexpr u16 kEtrackValid = 0x8;  // bits 12-15 of word 0x43

char HexDigit(u32 nibble) {
  nibble &= 0xF;
  return static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
}

bool BadLength(u16 length) {
  return length == 0 || length == 0xFFFF;
}

// One NVM word through the table's read slot.
s32 ReadWord(struct ambr_hw* hw, u16 offset, u16* word) {
  return hw->nvm.ops.read(hw, offset, 1, word);
}

// Words 8 and 9, from the NVM with the read error printed.
s32 ReadPbaWords(struct ambr_hw* hw, u16* word8, u16* word9, const char* name) {
  s32 status = ReadWord(hw, AMBR_NVM_PBA_WORD_0, word8);
  if (status == AMBR_SUCCESS) status = ReadWord(hw, AMBR_NVM_PBA_WORD_1, word9);
  if (status != AMBR_SUCCESS) NAL_DEBUGOUT_AS(name, "%s: NVM Read Error\n");
  return status;
}

// Words 8 and 9 from the image (it must hold more than 9 words) or the NVM.
s32 PbaWords(struct ambr_hw* hw, u16* image, u32 image_words, u16 words[2]) {
  if (image == nullptr) return ambr_read_nvm(hw, AMBR_NVM_PBA_WORD_0, 2, words);
  if (image_words <= AMBR_NVM_PBA_WORD_1) return AMBR_ERR_PARAM;
  words[0] = image[AMBR_NVM_PBA_WORD_0];
  words[1] = image[AMBR_NVM_PBA_WORD_1];
  return AMBR_SUCCESS;
}

// The two hexadecimal digits of a byte read as decimal digits.
u16 BcdToDecimal(u32 value) {
  return static_cast<u16>((value / 16) * 10 + value % 16);
}

// Image version with a decimal minor.
void ReadImageVersionDecimal(struct ambr_hw* hw, struct ambr_nvm_version* version) {
  u16 v = 0;
  (void)ReadWord(hw, kNvmVersion, &v);
  version->image_major = static_cast<u16>(v >> 12);
  const u32 minor = (v & 0x0F00) == 0 ? (v & 0xFF) : (v & 0x0FF0) >> 4;
  version->image_minor = BcdToDecimal(minor);
}

}  // namespace

// ---- PBA ----

s32 ambr_read_pba_num_generic(struct ambr_hw* hw, u32* pba_num) {
  NAL_DEBUGFUNC();
  u16 word = 0;
  s32 status = ReadWord(hw, AMBR_NVM_PBA_WORD_0, &word);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: NVM Read Error\n");
    return status;
  }
  if (word == AMBR_NVM_PBA_TEXT_MARK) {
    NAL_DEBUGOUT("%s: NVM Not Supported\n");
    return AMBR_ERR_NOT_SUPPORTED;
  }
  *pba_num = static_cast<u32>(word) << 16;
  status = ReadWord(hw, AMBR_NVM_PBA_WORD_1, &word);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: NVM Read Error\n");
    return status;
  }
  *pba_num |= word;
  return AMBR_SUCCESS;
}

s32 ambr_read_pba_length_generic(struct ambr_hw* hw, u32* size) {
  NAL_DEBUGFUNC();
  if (size == nullptr) {
    NAL_DEBUGOUT("%s: PBA buffer size was null\n");
    return AMBR_ERR_INVALID_ARGUMENT;
  }
  u16 word8 = 0, word9 = 0;
  s32 status = ReadPbaWords(hw, &word8, &word9, __func__);
  if (status != AMBR_SUCCESS) return status;
  if (word8 != AMBR_NVM_PBA_TEXT_MARK) {
    *size = AMBR_PBA_HEX_TEXT_LENGTH;
    return AMBR_SUCCESS;
  }
  u16 length = 0;
  status = ReadWord(hw, word9, &length);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: NVM Read Error\n");
    return status;
  }
  if (BadLength(length)) {
    NAL_DEBUGOUT("%s: NVM PBA number section invalid length\n");
    return AMBR_ERR_NVM_PBA_SECTION;
  }
  // Two characters a word after the length word, and the terminating zero.
  *size = length * 2u - 1;
  return AMBR_SUCCESS;
}

s32 ambr_read_pba_string_generic(struct ambr_hw* hw, u8* buffer, u32 size) {
  NAL_DEBUGFUNC();
  if ((hw->mac.type == ambr_AmbriAD || hw->mac.type == ambr_AmbriAE) &&
      !ambr_get_flash_presence_AmbriAD(hw)) {
    NAL_DEBUGOUT("%s: Flashless no PBA string\n");
    return AMBR_ERR_NVM_PBA_SECTION;
  }
  if (buffer == nullptr) {
    NAL_DEBUGOUT("%s: PBA string buffer was null\n");
    return AMBR_ERR_INVALID_ARGUMENT;
  }
  u16 word8 = 0, word9 = 0;
  s32 status = ReadPbaWords(hw, &word8, &word9, __func__);
  if (status != AMBR_SUCCESS) return status;

  if (word8 != AMBR_NVM_PBA_TEXT_MARK) {
    NAL_DEBUGOUT("%s: NVM PBA number is not stored as string\n");
    if (size < AMBR_PBA_HEX_TEXT_LENGTH) {
      NAL_DEBUGOUT("%s: PBA string buffer too small\n");
      return AMBR_PBA_BUFFER_TOO_SMALL;
    }
    // Six digits of word 8 and the high byte of word 9, a dash, a zero
    // nibble and the low byte of word 9.
    const u32 nibbles[9] = {static_cast<u32>(word8 >> 12),
                            static_cast<u32>(word8 >> 8),
                            static_cast<u32>(word8 >> 4),
                            word8,
                            static_cast<u32>(word9 >> 12),
                            static_cast<u32>(word9 >> 8),
                            0,
                            static_cast<u32>(word9 >> 4),
                            word9};
    u32 n = 0;
    for (u32 i = 0; i < 9; i++) {
      if (i == 6) buffer[n++] = '-';
      buffer[n++] = static_cast<u8>(HexDigit(nibbles[i]));
    }
    buffer[n] = 0;
    return AMBR_SUCCESS;
  }

  u16 length = 0;
  status = ReadWord(hw, word9, &length);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: NVM Read Error\n");
    return status;
  }
  if (BadLength(length)) {
    NAL_DEBUGOUT("%s: NVM PBA number section invalid length\n");
    return AMBR_ERR_NVM_PBA_SECTION;
  }
  if (size < length * 2u - 1) {
    NAL_DEBUGOUT("%s: PBA string buffer too small\n");
    return AMBR_ERR_NO_SPACE;
  }
  u32 n = 0;
  for (u16 i = 1; i < length; i++) {
    u16 word = 0;
    status = ReadWord(hw, static_cast<u16>(word9 + i), &word);
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: NVM Read Error\n");
      return status;
    }
    buffer[n++] = static_cast<u8>(word >> 8);
    buffer[n++] = static_cast<u8>(word & 0xFF);
  }
  buffer[n] = 0;
  return AMBR_SUCCESS;
}

s32 ambr_read_pba_num(struct ambr_hw* hw, u32* pba_num) {
  return ambr_read_pba_num_generic(hw, pba_num);
}

s32 ambr_read_pba_string(struct ambr_hw* hw, u8* buffer, u32 size) {
  return ambr_read_pba_string_generic(hw, buffer, size);
}

s32 ambr_read_pba_length(struct ambr_hw* hw, u32* size) {
  return ambr_read_pba_length_generic(hw, size);
}

s32 ambr_get_pba_block_size(struct ambr_hw* hw, u16* image, u32 image_words, u16* block_words) {
  NAL_DEBUGFUNC();
  u16 words[2] = {};
  s32 status = PbaWords(hw, image, image_words, words);
  if (status != AMBR_SUCCESS) return status;
  if (words[0] != AMBR_NVM_PBA_TEXT_MARK) {
    if (block_words != nullptr) *block_words = 0;
    return AMBR_SUCCESS;
  }
  u16 length = 0;
  if (image == nullptr) {
    status = ambr_read_nvm(hw, words[1], 1, &length);
    if (status != AMBR_SUCCESS) return status;
  } else {
    if (image_words <= words[1]) return AMBR_ERR_PARAM;
    length = image[words[1]];
  }
  if (BadLength(length)) return AMBR_ERR_NVM_PBA_SECTION;
  if (block_words != nullptr) *block_words = length;
  return AMBR_SUCCESS;
}

s32 ambr_read_pba_raw(struct ambr_hw* hw, u16* image, u32 image_words, u16 max_block_words,
                      struct ambr_pba* pba) {
  NAL_DEBUGFUNC();
  if (pba == nullptr) return AMBR_ERR_PARAM;
  s32 status = PbaWords(hw, image, image_words, pba->word);
  if (status != AMBR_SUCCESS) return status;
  if (pba->word[0] != AMBR_NVM_PBA_TEXT_MARK) return AMBR_SUCCESS;
  if (pba->pba_block == nullptr) return AMBR_ERR_PARAM;

  u16 block_words = 0;
  status = ambr_get_pba_block_size(hw, image, image_words, &block_words);
  if (status != AMBR_SUCCESS) return status;
  if (block_words > max_block_words) return AMBR_ERR_PARAM;
  const u16 offset = pba->word[1];
  if (image == nullptr) return ambr_read_nvm(hw, offset, block_words, pba->pba_block);
  if (image_words <= static_cast<u32>(offset) + block_words) return AMBR_ERR_PARAM;
  for (u32 i = 0; i < block_words; i++) pba->pba_block[i] = image[offset + i];
  return AMBR_SUCCESS;
}

s32 ambr_write_pba_raw(struct ambr_hw* hw, u16* image, u32 image_words, struct ambr_pba* pba) {
  NAL_DEBUGFUNC();
  if (pba == nullptr) return AMBR_ERR_PARAM;
  if (image == nullptr) {
    const s32 status = ambr_write_nvm(hw, AMBR_NVM_PBA_WORD_0, 2, pba->word);
    if (status != AMBR_SUCCESS) return status;
  } else {
    if (image_words <= AMBR_NVM_PBA_WORD_1) return AMBR_ERR_PARAM;
    image[AMBR_NVM_PBA_WORD_0] = pba->word[0];
    image[AMBR_NVM_PBA_WORD_1] = pba->word[1];
  }
  if (pba->word[0] != AMBR_NVM_PBA_TEXT_MARK) return AMBR_SUCCESS;
  if (pba->pba_block == nullptr) return AMBR_ERR_PARAM;

  const u16 block_words = pba->pba_block[0];
  const u16 offset = pba->word[1];
  if (image == nullptr) return ambr_write_nvm(hw, offset, block_words, pba->pba_block);
  if (image_words <= static_cast<u32>(offset) + block_words) return AMBR_ERR_PARAM;
  for (u32 i = 0; i < block_words; i++) image[offset + i] = pba->pba_block[i];
  return AMBR_SUCCESS;
}

// ---- Versions ----

// A failed word read leaves its word 0, so the fields it feeds stay 0.
void ambr_get_fw_version(struct ambr_hw* hw, struct ambr_nvm_version* version) {
  NAL_DEBUGFUNC();
  *version = {};
  u16 etrack_test = 0;
  switch (hw->mac.type) {
    case ambr_AmbriY:
    case ambr_AmbriZ:
    case ambr_AmbriAA:
    case ambr_AmbriAC: {
      (void)ReadWord(hw, kNvmEtrackHigh, &etrack_test);
      if ((etrack_test >> 12) == kEtrackValid) {
        ReadImageVersionDecimal(hw, version);
      } else {
        u16 v = 0;
        (void)ReadWord(hw, kNvmVersion, &v);
        version->image_major = static_cast<u16>(v >> 12);
        version->image_minor = static_cast<u16>((v >> 4) & 0xFF);
        version->image_build = static_cast<u16>(v & 0xF);
      }
      break;
    }
    case ambr_AmbriAD:
    case ambr_AmbriAE:
    case ambr_AmbriAB:
    case ambr_AmbriAF: {
      if (hw->mac.type == ambr_AmbriAE ||
          (hw->mac.type == ambr_AmbriAD && !ambr_get_flash_presence_AmbriAD(hw))) {
        (void)ambr_read_invm_version(hw, version);
        return;
      }
      (void)ReadWord(hw, kNvmEtrackHigh, &etrack_test);
      u16 pointer = 0;
      (void)ReadWord(hw, kNvmComboVersionPtr, &pointer);
      if (pointer != 0 && pointer != 0xFFFF) {
        u16 a = 0, b = 0;
        (void)ReadWord(hw, static_cast<u16>(pointer + kComboOromOffset), &a);
        (void)ReadWord(hw, static_cast<u16>(pointer + kComboOromOffset + 1), &b);
        if (a != 0 && a != 0xFFFF && b != 0 && b != 0xFFFF) {
          version->orom_valid = 1;
          version->orom_major = static_cast<u16>(a >> 8);
          version->orom_build = static_cast<u16>((a << 8) | (b >> 8));
          version->orom_patch = static_cast<u16>(b & 0xFF);
        }
      }
      ReadImageVersionDecimal(hw, version);
      break;
    }
    default:
      (void)ReadWord(hw, kNvmEtrackHigh, &etrack_test);
      return;
  }

  u16 low = 0, high = 0;
  if ((etrack_test >> 12) == kEtrackValid) {
    (void)ReadWord(hw, kNvmEtrackHigh, &high);
    (void)ReadWord(hw, kNvmEtrackLow, &low);
    version->etrack_id = static_cast<u32>(high) << 16 | low;
  } else if (!(etrack_test & 0x8000)) {
    (void)ReadWord(hw, kNvmEtrackLow, &high);
    (void)ReadWord(hw, kNvmEtrackHigh, &low);
    version->etrack_id = static_cast<u32>(high) << 16 | low;
  }
}
