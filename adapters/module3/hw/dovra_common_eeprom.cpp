// The generic EEPROM access of the Dovra family: the parameters from the EEC
// register, word access through the EERD/EEWR registers or the bit-banged
// SPI part, and the checksum rule of the models before DovraC (0xBABA minus
// the sum of words 0 to 0x3E and of the sections words 3 to 14 point to).
#include <array>

#include "dovra_common.h"
#include "nalos.h"

bool dovra_eeprom_out_of_range(struct dovra_hw* hw, u16 offset, u16 words) {
  return static_cast<u32>(offset) + words > hw->eeprom.word_size;
}

s32 dovra_init_eeprom_params_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  struct dovra_eeprom_info& eeprom = hw->eeprom;
  if (eeprom.type != dovra_eeprom_uninitialized) return DOVRA_SUCCESS;
  eeprom.type = dovra_eeprom_none;
  eeprom.semaphore_delay = 10;
  eeprom.word_page_size = 0;
  const u32 eec = dovra_read_reg(hw, dovra_mval(hw, DOVRA_MV_EEC));
  if (eec & DOVRA_EEC_PRES) {
    eeprom.type = dovra_eeprom_spi;
    eeprom.word_size = dovra_eeprom_words_of_eec(eec);
  }
  eeprom.address_bits = (eec & DOVRA_EEC_ADDR_SIZE) ? 16 : 8;
  NAL_DEBUGOUT("%s: Eeprom params: type = %d, size = %d, address bits: %d\n", eeprom.type,
                 eeprom.word_size, eeprom.address_bits);
  return DOVRA_SUCCESS;
}

s32 dovra_poll_eerd_eewr_done(struct dovra_hw* hw, u32 ee_reg) {
  NAL_DEBUGFUNC();
  const u32 reg = ee_reg == DOVRA_NVM_POLL_READ ? DOVRA_EERD : DOVRA_EEWR;
  for (u32 i = 0; i < DOVRA_EERD_EEWR_ATTEMPTS; i++) {
    if (dovra_read_reg(hw, reg) & DOVRA_EEPROM_RW_REG_DONE) return DOVRA_SUCCESS;
    NalDelayMicroseconds(5);
  }
  NAL_DEBUGOUT("%s: EEPROM read/write done polling timed out\n");
  return DOVRA_ERR_EEPROM;
}

s32 dovra_read_eerd_buffer_generic(struct dovra_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  (void)hw->eeprom.ops.init_params(hw);
  if (words == 0) {
    NAL_DEBUGOUT("%s: Invalid EEPROM words\n");
    return DOVRA_ERR_INVALID_ARGUMENT;
  }
  // Only the first word is checked: a read running past the end reads the
  // words the part gives there.
  if (offset >= hw->eeprom.word_size) {
    NAL_DEBUGOUT("%s: Invalid EEPROM offset\n");
    return DOVRA_ERR_EEPROM;
  }
  for (u32 i = 0; i < words; i++) {
    const u32 eerd = ((offset + i) << DOVRA_EEPROM_RW_ADDR_SHIFT) | DOVRA_EEPROM_RW_REG_START;
    dovra_write_reg(hw, DOVRA_EERD, eerd);
    const s32 status = dovra_poll_eerd_eewr_done(hw, DOVRA_NVM_POLL_READ);
    if (status != DOVRA_SUCCESS) {
      NAL_DEBUGOUT("%s: Eeprom read timed out\n");
      return status;
    }
    data[i] = static_cast<u16>(dovra_read_reg(hw, DOVRA_EERD) >> DOVRA_EEPROM_RW_REG_DATA);
  }
  return DOVRA_SUCCESS;
}

s32 dovra_read_eerd_generic(struct dovra_hw* hw, u16 offset, u16* data) {
  return dovra_read_eerd_buffer_generic(hw, offset, 1, data);
}

s32 dovra_write_eewr_buffer_generic(struct dovra_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  (void)hw->eeprom.ops.init_params(hw);
  if (words == 0) {
    NAL_DEBUGOUT("%s: Invalid EEPROM words\n");
    return DOVRA_ERR_INVALID_ARGUMENT;
  }
  // The whole count must fit: a part that decodes fewer address bits would
  // take the words past its end at its low addresses.
  if (offset >= hw->eeprom.word_size || dovra_eeprom_out_of_range(hw, offset, words)) {
    NAL_DEBUGOUT("%s: Invalid EEPROM offset\n");
    return DOVRA_ERR_EEPROM;
  }
  for (u32 i = 0; i < words; i++) {
    const u32 eewr = static_cast<u32>(data[i]) << DOVRA_EEPROM_RW_REG_DATA |
                     (offset + i) << DOVRA_EEPROM_RW_ADDR_SHIFT | DOVRA_EEPROM_RW_REG_START;
    s32 status = dovra_poll_eerd_eewr_done(hw, DOVRA_NVM_POLL_WRITE);
    if (status != DOVRA_SUCCESS) {
      NAL_DEBUGOUT("%s: Eeprom write EEWR timed out\n");
      return status;
    }
    dovra_write_reg(hw, DOVRA_EEWR, eewr);
    status = dovra_poll_eerd_eewr_done(hw, DOVRA_NVM_POLL_WRITE);
    if (status != DOVRA_SUCCESS) {
      NAL_DEBUGOUT("%s: Eeprom write EEWR timed out\n");
      return status;
    }
  }
  return DOVRA_SUCCESS;
}

s32 dovra_write_eewr_generic(struct dovra_hw* hw, u16 offset, u16 data) {
  return dovra_write_eewr_buffer_generic(hw, offset, 1, &data);
}

s32 dovra_read_eeprom_bit_bang_generic(struct dovra_hw* hw, u16 offset, u16* data) {
  NAL_DEBUGFUNC();
  (void)hw->eeprom.ops.init_params(hw);
  if (offset >= hw->eeprom.word_size) return DOVRA_ERR_EEPROM;
  return dovra_read_eeprom_buffer_bit_bang(hw, offset, 1, data);
}

s32 dovra_read_eeprom_buffer_bit_bang_generic(struct dovra_hw* hw, u16 offset, u16 words,
                                              u16* data) {
  NAL_DEBUGFUNC();
  (void)hw->eeprom.ops.init_params(hw);
  if (words == 0) return DOVRA_ERR_INVALID_ARGUMENT;
  if (dovra_eeprom_out_of_range(hw, offset, words)) return DOVRA_ERR_EEPROM;
  // One semaphore hold never covers more than a chunk.
  for (u32 i = 0; i < words; i += DOVRA_EEPROM_RD_BUFFER_MAX_COUNT) {
    const u32 count =
        words - i < DOVRA_EEPROM_RD_BUFFER_MAX_COUNT ? words - i : DOVRA_EEPROM_RD_BUFFER_MAX_COUNT;
    const s32 status = dovra_read_eeprom_buffer_bit_bang(hw, static_cast<u16>(offset + i),
                                                         static_cast<u16>(count), data + i);
    if (status != DOVRA_SUCCESS) return status;
  }
  return DOVRA_SUCCESS;
}

s32 dovra_write_eeprom_generic(struct dovra_hw* hw, u16 offset, u16 data) {
  NAL_DEBUGFUNC();
  (void)hw->eeprom.ops.init_params(hw);
  if (offset >= hw->eeprom.word_size) return DOVRA_ERR_EEPROM;
  return dovra_write_eeprom_buffer_bit_bang(hw, offset, 1, &data);
}

s32 dovra_write_eeprom_buffer_bit_bang_generic(struct dovra_hw* hw, u16 offset, u16 words,
                                               u16* data) {
  NAL_DEBUGFUNC();
  (void)hw->eeprom.ops.init_params(hw);
  if (words == 0) return DOVRA_ERR_INVALID_ARGUMENT;
  if (dovra_eeprom_out_of_range(hw, offset, words)) return DOVRA_ERR_EEPROM;

  // The page-size detection writes a test pattern in one 128-word burst: a
  // part with a page of P words wraps it inside its page, so that the
  // burst's first word ends up holding 128 - P, which holds only when the
  // burst starts on a 128-word boundary. The detection therefore runs on the
  // 128-word block holding the offset. Its words are read first: those the
  // write does not cover go back afterwards, and all of them when the
  // detection or the write fails part way.
  std::array<u16, DOVRA_EEPROM_PAGE_SIZE_MAX> saved{};
  const bool detect = hw->eeprom.word_page_size == 0 && words > DOVRA_EEPROM_PAGE_SIZE_MAX;
  const u16 block = static_cast<u16>(offset & ~(DOVRA_EEPROM_PAGE_SIZE_MAX - 1));
  const auto restore = [&](u16 count) {
    return dovra_write_eeprom_buffer_bit_bang(hw, block, count, saved.data());
  };
  if (detect) {
    s32 status =
        dovra_read_eeprom_buffer_bit_bang(hw, block, DOVRA_EEPROM_PAGE_SIZE_MAX, saved.data());
    if (status != DOVRA_SUCCESS) return status;
    status = dovra_detect_eeprom_page_size_generic(hw, block);
    if (status != DOVRA_SUCCESS) {
      (void)restore(DOVRA_EEPROM_PAGE_SIZE_MAX);
      return status;
    }
  }

  for (u32 i = 0; i < words; i += DOVRA_EEPROM_WR_BUFFER_MAX_COUNT) {
    const u32 count =
        words - i < DOVRA_EEPROM_WR_BUFFER_MAX_COUNT ? words - i : DOVRA_EEPROM_WR_BUFFER_MAX_COUNT;
    const s32 status = dovra_write_eeprom_buffer_bit_bang(hw, static_cast<u16>(offset + i),
                                                          static_cast<u16>(count), data + i);
    if (status != DOVRA_SUCCESS) {
      if (detect) (void)restore(DOVRA_EEPROM_PAGE_SIZE_MAX);
      return status;
    }
  }
  // The block's words before the offset were the pattern's only.
  if (detect && block < offset) return restore(static_cast<u16>(offset - block));
  return DOVRA_SUCCESS;
}

s32 dovra_calc_eeprom_checksum_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u16 checksum = 0;
  u16 word = 0;
  for (u16 i = 0; i < DOVRA_EEPROM_CHECKSUM; i++) {
    if (hw->eeprom.ops.read(hw, i, &word) != DOVRA_SUCCESS) {
      NAL_DEBUGOUT("%s: EEPROM read failed\n");
      return DOVRA_ERR_EEPROM;
    }
    checksum = static_cast<u16>(checksum + word);
  }
  for (u16 i = 0x03; i <= 0x0E; i++) {
    u16 pointer = 0;
    if (hw->eeprom.ops.read(hw, i, &pointer) != DOVRA_SUCCESS) {
      NAL_DEBUGOUT("%s: EEPROM read failed\n");
      return DOVRA_ERR_EEPROM;
    }
    if (pointer == 0 || pointer == 0xFFFF) continue;
    u16 length = 0;
    if (hw->eeprom.ops.read(hw, pointer, &length) != DOVRA_SUCCESS) {
      NAL_DEBUGOUT("%s: EEPROM read failed\n");
      return DOVRA_ERR_EEPROM;
    }
    if (length == 0 || length == 0xFFFF) continue;
    for (u32 j = pointer + 1u; j <= static_cast<u32>(pointer) + length; j++) {
      // A section past the last 16-bit offset cannot be read.
      if (j > 0xFFFF || hw->eeprom.ops.read(hw, static_cast<u16>(j), &word) != DOVRA_SUCCESS) {
        NAL_DEBUGOUT("%s: EEPROM read failed\n");
        return DOVRA_ERR_EEPROM;
      }
      checksum = static_cast<u16>(checksum + word);
    }
  }
  return static_cast<u16>(DOVRA_EEPROM_SUM - checksum);
}

s32 dovra_validate_eeprom_checksum_generic(struct dovra_hw* hw, u16* checksum_val) {
  NAL_DEBUGFUNC();
  u16 word = 0;
  s32 status = hw->eeprom.ops.read(hw, 0, &word);
  if (status != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: EEPROM read failed\n");
    return status;
  }
  const s32 checksum = hw->eeprom.ops.calc_checksum(hw);
  if (checksum < 0) return checksum;
  u16 stored = 0;
  status = hw->eeprom.ops.read(hw, DOVRA_EEPROM_CHECKSUM, &stored);
  if (status != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: EEPROM read failed\n");
    return status;
  }
  status = stored != static_cast<u16>(checksum) ? DOVRA_ERR_EEPROM_CHECKSUM : DOVRA_SUCCESS;
  if (checksum_val != nullptr) *checksum_val = static_cast<u16>(checksum);
  return status;
}

s32 dovra_update_eeprom_checksum_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u16 word = 0;
  const s32 status = hw->eeprom.ops.read(hw, 0, &word);
  if (status != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: EEPROM read failed\n");
    return status;
  }
  const s32 checksum = hw->eeprom.ops.calc_checksum(hw);
  if (checksum < 0) return checksum;
  return hw->eeprom.ops.write(hw, DOVRA_EEPROM_CHECKSUM, static_cast<u16>(checksum));
}
