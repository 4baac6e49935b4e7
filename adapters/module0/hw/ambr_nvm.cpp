// NVM access shared by the Ambri models: the default NVM table, the
// request/grant handshake, the bit-banged SPI and Microwire EEPROM protocol
// on EECD, the hardware-assisted word read, the checksum of the first 64
// words, the reload request, and the protected blocks kept across an image
// write.
#include <iterator>

#include "ambr_hw.h"
#include "nalos.h"

namespace {

constexpr u32 kGrantPolls = 1000;
constexpr u32 kGrantPollUs = 5;
constexpr u32 kSpiReadyPolls = 5000;
constexpr u32 kSpiReadyPollUs = 5;
constexpr u32 kMicrowireWritePolls = 200;
constexpr u32 kMicrowireWritePollUs = 50;
constexpr u32 kEerdEewrPolls = 100000;
constexpr u32 kEerdEewrPollUs = 5;

constexpr u16 kSpiRead = 0x03;
constexpr u16 kSpiWrite = 0x02;
constexpr u16 kSpiA8 = 0x08;  // address bit 8 of 8-bit-address parts
constexpr u16 kSpiWriteEnable = 0x06;
constexpr u16 kSpiReadStatus = 0x05;
constexpr u16 kSpiStatusBusy = 0x01;
constexpr u16 kMicrowireRead = 0x06;
constexpr u16 kMicrowireWrite = 0x05;
constexpr u16 kMicrowireEraseWriteEnable = 0x13;
constexpr u16 kMicrowireEraseWriteDisable = 0x10;

constexpr u16 kChecksumWords = 0x40;

u16 Swap(u16 word) {
  return static_cast<u16>(word >> 8 | word << 8);
}

void WriteEecd(struct ambr_hw* hw, u32 eecd) {
  ambr_write_reg(hw, AMBR_EECD, eecd);
  ambr_write_flush(hw);
  NalDelayMicroseconds(hw->nvm.delay_usec);
}

bool OutOfBounds(struct ambr_hw* hw, u16 offset, u16 words) {
  const u16 size = hw->nvm.word_size;
  return offset >= size || words > size - offset || words == 0;
}

// SPI read and write commands: 8-bit-address parts carry address bit 8 in
// the command.
u16 SpiCommand(struct ambr_hw* hw, u16 command, u32 word_offset) {
  return (hw->nvm.address_bits == 8 && word_offset >= 128) ? command | kSpiA8 : command;
}

// The start of a block: its word address, or the pointer's value plus the
// block's offset (16-bit), from the image or the NVM.
s32 BlockPointer(struct ambr_hw* hw, struct ambr_protected_block* block, u16* image,
                 u32 image_words, u16* pointer) {
  if (image != nullptr) {
    if (block->word_address >= image_words) return AMBR_ERR_INVALID_ARGUMENT;
    *pointer = image[block->word_address];
    return AMBR_SUCCESS;
  }
  return ambr_read_nvm(hw, static_cast<u16>(block->word_address), 1, pointer);
}

s32 ReadWord(struct ambr_hw* hw, u16* image, u32 image_words, u32 at, u16* word) {
  if (image != nullptr) {
    if (at >= image_words) return AMBR_ERR_INVALID_ARGUMENT;
    *word = image[at];
    return AMBR_SUCCESS;
  }
  return ambr_read_nvm(hw, static_cast<u16>(at), 1, word);
}

s32 ProtectedBlocksOfTable(struct ambr_hw* hw, const struct ambr_protected_block* rows, u16 entries,
                           struct ambr_protected_block* blocks, u16* count, u32 class_mask,
                           u16* image, u32 image_words) {
  if (count == nullptr) return AMBR_ERR_INVALID_ARGUMENT;
  // A local copy: the size routine writes into the entries.
  struct ambr_protected_block table[16];
  for (u16 i = 0; i < entries; i++) table[i] = rows[i];
  return ambr_get_protected_blocks_from_table(hw, table, entries, blocks, count, class_mask, image,
                                              image_words);
}

// Runs Step on every block once all of them have their data buffer; the
// first failure ends the walk.
template <typename Step>
s32 ForEachProtectedBlock(struct ambr_protected_block* blocks, u16 count, Step step) {
  if (blocks == nullptr) return AMBR_ERR_INVALID_ARGUMENT;
  for (u16 i = 0; i < count; i++) {
    if (blocks[i].data == nullptr) return AMBR_ERR_INVALID_ARGUMENT;
  }
  for (u16 i = 0; i < count; i++) {
    const s32 status = step(&blocks[i]);
    if (status != AMBR_SUCCESS) return status;
  }
  return AMBR_SUCCESS;
}

}  // namespace

bool ambr_nvm_out_of_bounds(struct ambr_hw* hw, u16 offset, u16 words) {
  return OutOfBounds(hw, offset, words);
}

// ---- Default NVM table and null operations ----

void ambr_init_nvm_ops_generic(struct ambr_hw* hw) {
  struct ambr_nvm_ops& ops = hw->nvm.ops;
  NAL_DEBUGFUNC();
  ops.init_params = ambr_null_ops_generic;
  ops.acquire = ambr_null_ops_generic;
  ops.read = ambr_null_read_nvm;
  ops.release = ambr_null_nvm_generic;
  ops.reload = ambr_reload_nvm_generic;
  ops.update = ambr_null_ops_generic;
  ops.valid_led_default = ambr_null_led_default;
  ops.validate = ambr_null_ops_generic;
  ops.write = ambr_null_write_nvm;
  ops.get_protected_block_size = ambr_get_protected_block_size_generic;
  ops.read_protected_blocks = ambr_read_protected_blocks_generic;
  ops.write_protected_blocks = ambr_write_protected_blocks_generic;
}

s32 ambr_null_read_nvm(struct ambr_hw*, u16, u16, u16*) {
  NAL_DEBUGFUNC();
  return AMBR_SUCCESS;
}

s32 ambr_null_write_nvm(struct ambr_hw*, u16, u16, u16*) {
  NAL_DEBUGFUNC();
  return AMBR_SUCCESS;
}

s32 ambr_null_led_default(struct ambr_hw*, u16*) {
  NAL_DEBUGFUNC();
  return AMBR_SUCCESS;
}

void ambr_null_nvm_generic(struct ambr_hw*) {
  NAL_DEBUGFUNC();
}

// ---- Request and grant ----

s32 ambr_acquire_nvm_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 eecd = ambr_read_reg(hw, AMBR_EECD);
  ambr_write_reg(hw, AMBR_EECD, eecd | AMBR_EECD_REQ);
  eecd = ambr_read_reg(hw, AMBR_EECD);
  for (u32 i = 0; i < kGrantPolls; i++) {
    if (eecd & AMBR_EECD_GNT) return AMBR_SUCCESS;
    NalDelayMicroseconds(kGrantPollUs);
    eecd = ambr_read_reg(hw, AMBR_EECD);
  }
  ambr_write_reg(hw, AMBR_EECD, eecd & ~AMBR_EECD_REQ);
  NAL_DEBUGOUT("%s: Could not acquire NVM grant\n");
  return AMBR_ERR_NVM;
}

void ambr_release_nvm_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_stop_nvm(hw);
  ambr_write_reg(hw, AMBR_EECD, ambr_read_reg(hw, AMBR_EECD) & ~AMBR_EECD_REQ);
}

// ---- Bit-bang protocol ----

void ambr_raise_eec_clock(struct ambr_hw* hw, u32* eecd) {
  NAL_DEBUGFUNC();
  *eecd |= AMBR_EECD_SK;
  WriteEecd(hw, *eecd);
}

void ambr_lower_eec_clock(struct ambr_hw* hw, u32* eecd) {
  NAL_DEBUGFUNC();
  *eecd &= ~AMBR_EECD_SK;
  WriteEecd(hw, *eecd);
}

void ambr_shift_out_eec_bits(struct ambr_hw* hw, u16 data, u16 count) {
  NAL_DEBUGFUNC();
  u32 eecd = ambr_read_reg(hw, AMBR_EECD);
  if (hw->nvm.type == ambr_nvm_eeprom_microwire) {
    eecd &= ~AMBR_EECD_DO;
  } else if (hw->nvm.type == ambr_nvm_eeprom_spi) {
    eecd |= AMBR_EECD_DO;
  }
  for (u32 mask = count ? 1u << (count - 1) : 0; mask != 0; mask >>= 1) {
    eecd &= ~AMBR_EECD_DI;
    if (data & mask) eecd |= AMBR_EECD_DI;
    WriteEecd(hw, eecd);
    ambr_raise_eec_clock(hw, &eecd);
    ambr_lower_eec_clock(hw, &eecd);
  }
  eecd &= ~AMBR_EECD_DI;
  ambr_write_reg(hw, AMBR_EECD, eecd);
}

u16 ambr_shift_in_eec_bits(struct ambr_hw* hw, u16 count) {
  NAL_DEBUGFUNC();
  u32 eecd = ambr_read_reg(hw, AMBR_EECD) & ~(AMBR_EECD_DO | AMBR_EECD_DI);
  u16 data = 0;
  for (u16 i = 0; i < count; i++) {
    data = static_cast<u16>(data << 1);
    ambr_raise_eec_clock(hw, &eecd);
    eecd = ambr_read_reg(hw, AMBR_EECD);
    eecd &= ~AMBR_EECD_DI;
    if (eecd & AMBR_EECD_DO) data |= 1;
    ambr_lower_eec_clock(hw, &eecd);
  }
  return data;
}

void ambr_stop_nvm(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 eecd = ambr_read_reg(hw, AMBR_EECD);
  if (hw->nvm.type == ambr_nvm_eeprom_spi) {
    eecd |= AMBR_EECD_CS;
    ambr_lower_eec_clock(hw, &eecd);
  } else if (hw->nvm.type == ambr_nvm_eeprom_microwire) {
    eecd &= ~(AMBR_EECD_CS | AMBR_EECD_DI);
    ambr_write_reg(hw, AMBR_EECD, eecd);
    ambr_raise_eec_clock(hw, &eecd);
    ambr_lower_eec_clock(hw, &eecd);
  }
}

void ambr_standby_nvm(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 eecd = ambr_read_reg(hw, AMBR_EECD);
  if (hw->nvm.type == ambr_nvm_eeprom_microwire) {
    eecd &= ~(AMBR_EECD_CS | AMBR_EECD_SK);
    WriteEecd(hw, eecd);
    ambr_raise_eec_clock(hw, &eecd);
    eecd |= AMBR_EECD_CS;
    WriteEecd(hw, eecd);
    ambr_lower_eec_clock(hw, &eecd);
  } else if (hw->nvm.type == ambr_nvm_eeprom_spi) {
    // A pulse on chip select ends the current command.
    eecd |= AMBR_EECD_CS;
    WriteEecd(hw, eecd);
    eecd &= ~AMBR_EECD_CS;
    WriteEecd(hw, eecd);
  }
}

s32 ambr_ready_nvm_eeprom(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 eecd = ambr_read_reg(hw, AMBR_EECD);
  if (hw->nvm.type == ambr_nvm_eeprom_microwire) {
    eecd &= ~(AMBR_EECD_DI | AMBR_EECD_SK);
    ambr_write_reg(hw, AMBR_EECD, eecd);
    eecd |= AMBR_EECD_CS;
    ambr_write_reg(hw, AMBR_EECD, eecd);
    return AMBR_SUCCESS;
  }
  if (hw->nvm.type != ambr_nvm_eeprom_spi) return AMBR_SUCCESS;

  eecd &= ~(AMBR_EECD_CS | AMBR_EECD_SK);
  ambr_write_reg(hw, AMBR_EECD, eecd);
  ambr_write_flush(hw);
  NalDelayMicroseconds(1);
  for (u32 i = 0; i < kSpiReadyPolls; i++) {
    ambr_shift_out_eec_bits(hw, kSpiReadStatus, hw->nvm.opcode_bits);
    const u16 status = ambr_shift_in_eec_bits(hw, 8);
    if (!(status & kSpiStatusBusy)) return AMBR_SUCCESS;
    NalDelayMicroseconds(kSpiReadyPollUs);
    ambr_standby_nvm(hw);
  }
  NAL_DEBUGOUT("%s: SPI NVM Status error\n");
  return AMBR_ERR_NVM;
}

// ---- SPI ----

s32 ambr_read_nvm_spi(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  if (OutOfBounds(hw, offset, words)) {
    NAL_DEBUGOUT("%s: nvm parameter(s) out of bounds\n");
    return AMBR_ERR_NVM;
  }
  s32 status = hw->nvm.ops.acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  status = ambr_ready_nvm_eeprom(hw);
  if (status == AMBR_SUCCESS) {
    ambr_standby_nvm(hw);
    ambr_shift_out_eec_bits(hw, SpiCommand(hw, kSpiRead, offset), hw->nvm.opcode_bits);
    ambr_shift_out_eec_bits(hw, static_cast<u16>(offset * 2), hw->nvm.address_bits);
    for (u16 i = 0; i < words; i++) data[i] = Swap(ambr_shift_in_eec_bits(hw, 16));
  }
  hw->nvm.ops.release(hw);
  return status;
}

// Page by page: every page is its own write command, each with the address
// bit 8 of the page it writes.
s32 ambr_write_nvm_spi(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  if (OutOfBounds(hw, offset, words)) {
    NAL_DEBUGOUT("%s: nvm parameter(s) out of bounds\n");
    return AMBR_ERR_NVM;
  }
  u16 done = 0;
  while (done < words) {
    s32 status = hw->nvm.ops.acquire(hw);
    if (status != AMBR_SUCCESS) return status;
    status = ambr_ready_nvm_eeprom(hw);
    if (status != AMBR_SUCCESS) {
      hw->nvm.ops.release(hw);
      return status;
    }
    ambr_standby_nvm(hw);
    ambr_shift_out_eec_bits(hw, kSpiWriteEnable, hw->nvm.opcode_bits);
    ambr_standby_nvm(hw);
    const u32 first = static_cast<u32>(offset) + done;
    ambr_shift_out_eec_bits(hw, SpiCommand(hw, kSpiWrite, first), hw->nvm.opcode_bits);
    ambr_shift_out_eec_bits(hw, static_cast<u16>(first * 2), hw->nvm.address_bits);
    while (done < words) {
      ambr_shift_out_eec_bits(hw, Swap(data[done]), 16);
      done++;
      const u32 next_byte = (static_cast<u32>(offset) + done) * 2;
      // A page ends the command, and so does the end of the first 256
      // bytes on 8-bit-address parts (the next one needs address bit 8).
      if (hw->nvm.page_size != 0 && next_byte % hw->nvm.page_size == 0) {
        ambr_standby_nvm(hw);
        break;
      }
      if (hw->nvm.address_bits == 8 && next_byte == 256) {
        ambr_standby_nvm(hw);
        break;
      }
    }
    NalDelayMilliseconds(hw->nvm.write_delay_ms);
    hw->nvm.ops.release(hw);
  }
  return AMBR_SUCCESS;
}

// ---- Microwire ----

s32 ambr_read_nvm_microwire(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  if (OutOfBounds(hw, offset, words)) {
    NAL_DEBUGOUT("%s: nvm parameter(s) out of bounds\n");
    return AMBR_ERR_NVM;
  }
  s32 status = hw->nvm.ops.acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  status = ambr_ready_nvm_eeprom(hw);
  if (status == AMBR_SUCCESS) {
    for (u16 i = 0; i < words; i++) {
      ambr_shift_out_eec_bits(hw, kMicrowireRead, hw->nvm.opcode_bits);
      ambr_shift_out_eec_bits(hw, static_cast<u16>(offset + i), hw->nvm.address_bits);
      data[i] = ambr_shift_in_eec_bits(hw, 16);
      ambr_standby_nvm(hw);
    }
  }
  hw->nvm.ops.release(hw);
  return status;
}

s32 ambr_write_nvm_microwire(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  if (OutOfBounds(hw, offset, words)) {
    NAL_DEBUGOUT("%s: nvm parameter(s) out of bounds\n");
    return AMBR_ERR_NVM;
  }
  s32 status = hw->nvm.ops.acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  status = ambr_ready_nvm_eeprom(hw);
  if (status != AMBR_SUCCESS) {
    hw->nvm.ops.release(hw);
    return status;
  }
  const u16 opcode_bits = hw->nvm.opcode_bits;
  const u16 address_bits = hw->nvm.address_bits;
  ambr_shift_out_eec_bits(hw, kMicrowireEraseWriteEnable, static_cast<u16>(opcode_bits + 2));
  ambr_shift_out_eec_bits(hw, 0, static_cast<u16>(address_bits - 2));
  ambr_standby_nvm(hw);
  for (u16 i = 0; i < words; i++) {
    ambr_shift_out_eec_bits(hw, kMicrowireWrite, opcode_bits);
    ambr_shift_out_eec_bits(hw, static_cast<u16>(offset + i), address_bits);
    ambr_shift_out_eec_bits(hw, data[i], 16);
    ambr_standby_nvm(hw);
    u32 poll = 0;
    for (; poll < kMicrowireWritePolls; poll++) {
      if (ambr_read_reg(hw, AMBR_EECD) & AMBR_EECD_DO) break;
      NalDelayMicroseconds(kMicrowireWritePollUs);
    }
    if (poll == kMicrowireWritePolls) {
      NAL_DEBUGOUT("%s: NVM Write did not complete\n");
      hw->nvm.ops.release(hw);
      return AMBR_ERR_NVM;
    }
    ambr_standby_nvm(hw);
  }
  ambr_shift_out_eec_bits(hw, kMicrowireEraseWriteDisable, static_cast<u16>(opcode_bits + 2));
  ambr_shift_out_eec_bits(hw, 0, static_cast<u16>(address_bits - 2));
  hw->nvm.ops.release(hw);
  return AMBR_SUCCESS;
}

// ---- Hardware-assisted read ----

s32 ambr_read_nvm_eerd(struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  if (OutOfBounds(hw, offset, words)) {
    NAL_DEBUGOUT("%s: nvm parameter(s) out of bounds\n");
    return AMBR_ERR_NVM;
  }
  for (u16 i = 0; i < words; i++) {
    const u32 eerd = static_cast<u32>(offset + i) << AMBR_NVM_RW_ADDR_SHIFT | AMBR_NVM_RW_REG_START;
    ambr_write_reg(hw, AMBR_EERD, eerd);
    const s32 status = ambr_poll_eerd_eewr_done(hw, AMBR_NVM_POLL_READ);
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: NVM read error: %d\n", status);
      return status;
    }
    data[i] = static_cast<u16>(ambr_read_reg(hw, AMBR_EERD) >> AMBR_NVM_RW_REG_DATA_SHIFT);
  }
  return AMBR_SUCCESS;
}

s32 ambr_poll_eerd_eewr_done(struct ambr_hw* hw, u32 ee_reg) {
  NAL_DEBUGFUNC();
  const u32 reg = ee_reg == AMBR_NVM_POLL_READ ? AMBR_EERD : AMBR_EEWR;
  for (u32 i = 0; i < kEerdEewrPolls; i++) {
    if (ambr_read_reg(hw, reg) & AMBR_NVM_RW_REG_DONE) return AMBR_SUCCESS;
    NalDelayMicroseconds(kEerdEewrPollUs);
  }
  return AMBR_ERR_NVM;
}

// ---- Checksum and reload ----

s32 ambr_validate_nvm_checksum_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u16 sum = 0;
  for (u16 i = 0; i < kChecksumWords; i++) {
    u16 word = 0;
    const s32 status = hw->nvm.ops.read(hw, i, 1, &word);
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: NVM Read Error\n");
      return status;
    }
    sum = static_cast<u16>(sum + word);
  }
  if (sum != AMBR_NVM_SUM) {
    NAL_DEBUGOUT("%s: NVM Checksum Invalid\n");
    return AMBR_ERR_NVM;
  }
  return AMBR_SUCCESS;
}

s32 ambr_update_nvm_checksum_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u16 sum = 0;
  for (u16 i = 0; i < AMBR_NVM_CHECKSUM_REG; i++) {
    u16 word = 0;
    const s32 status = hw->nvm.ops.read(hw, i, 1, &word);
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: NVM Read Error while updating checksum.\n");
      return status;
    }
    sum = static_cast<u16>(sum + word);
  }
  u16 checksum = static_cast<u16>(AMBR_NVM_SUM - sum);
  const s32 status = hw->nvm.ops.write(hw, AMBR_NVM_CHECKSUM_REG, 1, &checksum);
  if (status != AMBR_SUCCESS) NAL_DEBUGOUT("%s: NVM Write Error while updating checksum.\n");
  return status;
}

void ambr_reload_nvm_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  NalDelayMicroseconds(10);
  ambr_write_reg(hw, AMBR_CTRL_EXT, ambr_read_reg(hw, AMBR_CTRL_EXT) | AMBR_CTRL_EXT_EE_RST);
  ambr_write_flush(hw);
}

// ---- Protected blocks ----

s32 ambr_get_protected_block_size_generic(struct ambr_hw* hw, struct ambr_protected_block* block,
                                          u16* image, u32 image_words) {
  NAL_DEBUGFUNC();
  if (block == nullptr) return AMBR_ERR_INVALID_ARGUMENT;
  if (block->size != 0) return AMBR_SUCCESS;
  u16 pointer = 0;
  if (block->is_pointer) {
    const s32 status = BlockPointer(hw, block, image, image_words, &pointer);
    if (status != AMBR_SUCCESS) return status;
    if (pointer == 0xFFFF) {
      block->size = 0;
      return AMBR_SUCCESS;
    }
  }
  if (block->block_class != AMBR_PROTECTED_CLASS_LENGTH_IN_WORD &&
      block->block_class != AMBR_PROTECTED_CLASS_LENGTH_IN_HIGH_BYTE) {
    return AMBR_ERR_INVALID_ARGUMENT;
  }
  pointer = static_cast<u16>(pointer + 1);
  u16 length = 0;
  const s32 status = ReadWord(hw, image, image_words, pointer, &length);
  if (status != AMBR_SUCCESS) return status;
  if (block->block_class == AMBR_PROTECTED_CLASS_LENGTH_IN_HIGH_BYTE) length = length >> 8;
  block->size = length / 2;
  return AMBR_SUCCESS;
}

s32 ambr_read_protected_block_generic(struct ambr_hw* hw, struct ambr_protected_block* block,
                                      u16* image, u32 image_words) {
  NAL_DEBUGFUNC();
  if (block == nullptr || block->data == nullptr) return AMBR_ERR_INVALID_ARGUMENT;
  u32 start = block->word_address;
  if (block->is_pointer) {
    u16 pointer = 0;
    const s32 status = BlockPointer(hw, block, image, image_words, &pointer);
    if (status != AMBR_SUCCESS) return status;
    start = static_cast<u16>(pointer + block->offset);
  }
  const u32 end = start + block->size;
  if (image != nullptr) {
    if (end > image_words) return AMBR_ERR_INVALID_ARGUMENT;
    for (u32 i = start; i < end; i++) block->data[i - start] = image[i];
    return AMBR_SUCCESS;
  }
  return ambr_read_nvm(hw, static_cast<u16>(start), static_cast<u16>(block->size), block->data);
}

s32 ambr_read_protected_blocks_generic(struct ambr_hw* hw, struct ambr_protected_block* blocks,
                                       u16 count, u16* image, u32 image_words) {
  NAL_DEBUGFUNC();
  return ForEachProtectedBlock(blocks, count, [&](struct ambr_protected_block* block) {
    return ambr_read_protected_block_generic(hw, block, image, image_words);
  });
}

// Merges the saved block into the image (or the NVM): the block's mask
// bits come from the saved copy, the others stay. The base word is the
// destination's own.
s32 ambr_write_protected_block_generic(struct ambr_hw* hw, struct ambr_protected_block* block,
                                       u16* image, u32 image_words) {
  NAL_DEBUGFUNC();
  if (block == nullptr || block->data == nullptr) return AMBR_ERR_INVALID_ARGUMENT;
  u32 start = block->word_address;
  if (block->is_pointer) {
    u16 pointer = 0;
    const s32 status = BlockPointer(hw, block, image, image_words, &pointer);
    if (status != AMBR_SUCCESS) return status;
    if (pointer == 0xFFFF) {
      NAL_DEBUGOUT("%s: Error. Cannot merge record %d", block->word_address);
      return AMBR_ERR_NVM;
    }
    start = static_cast<u32>(pointer) + block->offset;
  }
  const u32 end = start + block->size;
  if (image != nullptr && end > image_words) return AMBR_ERR_INVALID_ARGUMENT;
  for (u32 i = start; i < end; i++) {
    u16 word = 0;
    s32 status = ReadWord(hw, image, image_words, i, &word);
    if (status != AMBR_SUCCESS) return status;
    word = static_cast<u16>((word & ~block->mask) | (block->data[i - start] & block->mask));
    if (image != nullptr) {
      image[i] = word;
    } else {
      status = ambr_write_nvm(hw, static_cast<u16>(i), 1, &word);
      if (status != AMBR_SUCCESS) return status;
    }
  }
  return AMBR_SUCCESS;
}

s32 ambr_write_protected_blocks_generic(struct ambr_hw* hw, struct ambr_protected_block* blocks,
                                        u16 count, u16* image, u32 image_words) {
  NAL_DEBUGFUNC();
  return ForEachProtectedBlock(blocks, count, [&](struct ambr_protected_block* block) {
    return ambr_write_protected_block_generic(hw, block, image, image_words);
  });
}

s32 ambr_validate_protected_block(struct ambr_hw* hw, struct ambr_protected_block* block,
                                  u16* image, u32 image_words, u8* skip) {
  NAL_DEBUGFUNC();
  *skip = 0;
  if (block->block_class != AMBR_PROTECTED_CLASS_LENGTH_IN_HIGH_BYTE) return AMBR_SUCCESS;
  u16 first = 0;
  struct ambr_protected_block copy = *block;
  copy.size = 1;
  copy.data = &first;
  const s32 status = ambr_read_protected_blocks(hw, &copy, 1, image, image_words);
  if (status != AMBR_SUCCESS) return status;
  *skip = first != AMBR_PROTECTED_SIGNATURE;
  return AMBR_SUCCESS;
}

s32 ambr_get_protected_blocks_from_table(struct ambr_hw* hw, struct ambr_protected_block* table,
                                         u16 table_entries, struct ambr_protected_block* blocks,
                                         u16* count, u32 class_mask, u16* image, u32 image_words) {
  NAL_DEBUGFUNC();
  u16 found = 0;
  for (u16 i = 0; i < table_entries; i++) {
    struct ambr_protected_block* entry = &table[i];
    if (!(entry->block_class & class_mask)) continue;
    if (entry->is_pointer) {
      // The pointer is taken from the adapter's NVM, not from the image.
      u16 pointer = 0;
      const s32 status = ambr_read_nvm(hw, static_cast<u16>(entry->word_address), 1, &pointer);
      if (status != AMBR_SUCCESS) return status;
      if (pointer == 0xFFFF) continue;
    }
    u8 skip = 0;
    s32 status = ambr_validate_protected_block(hw, entry, image, image_words, &skip);
    if (status != AMBR_SUCCESS) return status;
    if (skip) continue;
    if (blocks != nullptr) {
      if (found >= *count) return AMBR_ERR_NO_SPACE;
      status = ambr_get_protected_block_size(hw, entry, image, image_words);
      blocks[found] = *entry;
      if (status != AMBR_SUCCESS) return status;
    }
    found++;
  }
  if (blocks == nullptr) *count = found;
  return AMBR_SUCCESS;
}

s32 ambr_get_protected_blocks_AmbriZ(struct ambr_hw* hw, struct ambr_protected_block* blocks,
                                     u16* count, u32 class_mask, u16* image, u32 image_words) {
  NAL_DEBUGFUNC();
  static constexpr struct ambr_protected_block kTable[] = {
      {0x0000, 0x0001, false, 0, 3, 0xFFFF, nullptr},
      {0x0014, 0x0008, false, 0, 1, 0x0480, nullptr},
      {0x0024, 0x0008, false, 0, 1, 0x0480, nullptr},
      {0x0030, 0x0040, false, 0, 7, 0xFFFF, nullptr},
      {0x0038, 0x0040, false, 0, 4, 0xFFFF, nullptr},
      {0x0037, 0x0002, true, 0, 3, 0xFFFF, nullptr},
      {0x003D, 0x0080, true, 0, 0, 0xFFFF, nullptr},
      {0x0014, 0x0100, false, 0, 1, 0x2000, nullptr},
      {0x0024, 0x0100, false, 0, 1, 0x2000, nullptr},
      {0x000F, 0x0100, false, 0, 1, 0x0700, nullptr},
      {0x003C, 0x1000, true, 0, 0, 0xFFFF, nullptr},
  };
  return ProtectedBlocksOfTable(hw, kTable, std::size(kTable), blocks, count, class_mask, image,
                                image_words);
}

s32 ambr_get_protected_blocks_AmbriAA(struct ambr_hw* hw, struct ambr_protected_block* blocks,
                                      u16* count, u32 class_mask, u16* image, u32 image_words) {
  NAL_DEBUGFUNC();
  static constexpr struct ambr_protected_block kTable[] = {
      {0x0000, 0x0001, false, 0, 3, 0xFFFF, nullptr},
      {0x0080, 0x0001, false, 0, 3, 0xFFFF, nullptr},
      {0x00C0, 0x0001, false, 0, 3, 0xFFFF, nullptr},
      {0x0100, 0x0001, false, 0, 3, 0xFFFF, nullptr},
      {0x0024, 0x0008, false, 0, 1, 0x0480, nullptr},
      {0x00A4, 0x0008, false, 0, 1, 0x0480, nullptr},
      {0x00E4, 0x0008, false, 0, 1, 0x0480, nullptr},
      {0x0124, 0x0008, false, 0, 1, 0x0480, nullptr},
      {0x0030, 0x0040, false, 0, 7, 0xFFFF, nullptr},
      {0x0038, 0x0040, false, 0, 4, 0xFFFF, nullptr},
      {0x0037, 0x0002, true, 0, 12, 0xFFFF, nullptr},
      {0x003D, 0x0080, true, 0, 0, 0xFFFF, nullptr},
      {0x000F, 0x0100, false, 0, 1, 0x0720, nullptr},
      {0x003C, 0x1000, true, 0, 0, 0xFFFF, nullptr},
  };
  return ProtectedBlocksOfTable(hw, kTable, std::size(kTable), blocks, count, class_mask, image,
                                image_words);
}
