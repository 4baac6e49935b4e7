// Protected blocks: their sizes, the selection from a MAC type's table, and
// the reads and merges that carry a board's own words into a new image,
// from and to the NVM or an image buffer.
#include "dovra_common.h"
#include "dovra_protected.h"

namespace {

constexpr u16 kAbsent = 0xFFFF;

// A word of the image buffer (index checked) or of the NVM.
s32 WordAt(struct dovra_hw* hw, u16* buffer, u32 buffer_size, u32 index, u16* word) {
  if (buffer != nullptr) {
    if (index >= buffer_size) return DOVRA_ERR_INVALID_ARGUMENT;
    *word = buffer[index];
    return DOVRA_SUCCESS;
  }
  if (index > 0xFFFF) return DOVRA_ERR_INVALID_ARGUMENT;
  return dovra_read_eeprom(hw, static_cast<u16>(index), word);
}

}  // namespace

s32 dovra_get_protected_block_size_generic(struct dovra_hw* hw, struct dovra_protected_block* block,
                                           u16* buffer, u32 buffer_size) {
  NAL_DEBUGFUNC();
  if (block == nullptr) return DOVRA_ERR_INVALID_ARGUMENT;
  if (block->size != 0) return DOVRA_SUCCESS;
  u32 start = 0;
  if (block->is_pointer) {
    u16 pointer = 0;
    const s32 status = WordAt(hw, buffer, buffer_size, block->word_offset, &pointer);
    if (status != DOVRA_SUCCESS) return status;
    if (pointer == kAbsent) {
      block->size = 0;
      return DOVRA_SUCCESS;
    }
    start = pointer;
  }
  u16 word = 0;
  s32 status = DOVRA_SUCCESS;
  switch (block->type) {
    case DOVRA_PROTECTED_KIND_OPTION_ROM:
      status = WordAt(hw, buffer, buffer_size, start + 1, &word);
      if (status == DOVRA_SUCCESS) block->size = word / 2u;
      return status;
    case DOVRA_PROTECTED_KIND_LAN_SECTION:
      status = WordAt(hw, buffer, buffer_size, start, &word);
      if (status == DOVRA_SUCCESS) block->size = word + 1u;
      return status;
    case DOVRA_PROTECTED_KIND_SIGNED:
      status = WordAt(hw, buffer, buffer_size, start + 1, &word);
      if (status == DOVRA_SUCCESS) block->size = (word >> 8) / 2u;
      return status;
    default:
      return DOVRA_ERR_INVALID_ARGUMENT;
  }
}

s32 dovra_validate_protected_block(struct dovra_hw* hw, const struct dovra_protected_block* block,
                                   u16* buffer, u32 buffer_size, u8* skip) {
  NAL_DEBUGFUNC();
  *skip = 0;
  if (block->type != DOVRA_PROTECTED_KIND_SIGNED) return DOVRA_SUCCESS;
  // A signed block counts only when its first word is the marker.
  u16 first = 0;
  struct dovra_protected_block probe = *block;
  probe.size = 1;
  probe.data = &first;
  const s32 status = hw->eeprom.ops.read_protected_blocks(hw, &probe, 1, buffer, buffer_size);
  if (status != DOVRA_SUCCESS) return status;
  *skip = first != DOVRA_PROTECTED_SIGNED_MARKER;
  return DOVRA_SUCCESS;
}

s32 dovra_get_protected_blocks_from_table(struct dovra_hw* hw,
                                          const struct dovra_protected_block* table, u16 table_size,
                                          struct dovra_protected_block* blocks, u16* blocks_size,
                                          u32 block_type_mask, u16* buffer, u32 buffer_size) {
  NAL_DEBUGFUNC();
  u16 selected = 0;
  for (u16 i = 0; i < table_size; i++) {
    const struct dovra_protected_block& row = table[i];
    if (!(row.type & block_type_mask)) continue;
    if (row.is_pointer) {
      // The pointer always comes from the device, an image buffer or not.
      u16 pointer = 0;
      const s32 status = dovra_read_eeprom(hw, static_cast<u16>(row.word_offset), &pointer);
      if (status != DOVRA_SUCCESS) return status;
      if (pointer == kAbsent) continue;
    }
    u8 skip = 0;
    s32 status = dovra_validate_protected_block(hw, &row, buffer, buffer_size, &skip);
    if (status != DOVRA_SUCCESS) return status;
    if (skip) continue;
    if (blocks != nullptr) {
      if (selected >= *blocks_size) return DOVRA_ERR_NO_SPACE;
      // The size goes into the caller's copy: the table stays as built, so
      // adapters with other layouts each get their own sizes.
      blocks[selected] = row;
      status = hw->eeprom.ops.get_protected_block_size(hw, &blocks[selected], buffer, buffer_size);
      if (status != DOVRA_SUCCESS) return status;
    }
    selected++;
  }
  if (blocks == nullptr) *blocks_size = selected;
  return DOVRA_SUCCESS;
}

namespace {

// The first word of a block: behind its pointer (buffer or NVM) plus its
// offset, or its word offset. Absent: the pointer reads 0xFFFF.
s32 BlockStart(struct dovra_hw* hw, const struct dovra_protected_block* block, u16* buffer,
               u32 buffer_size, u32* start, bool* absent) {
  *absent = false;
  if (!block->is_pointer) {
    *start = block->word_offset;
    return DOVRA_SUCCESS;
  }
  u16 pointer = 0;
  const s32 status = WordAt(hw, buffer, buffer_size, block->word_offset, &pointer);
  if (status != DOVRA_SUCCESS) return status;
  *absent = pointer == kAbsent;
  *start = pointer + block->offset;
  return DOVRA_SUCCESS;
}

template <typename One>
s32 EachBlock(struct dovra_protected_block* blocks, u16 blocks_size, One one) {
  if (blocks == nullptr) return DOVRA_ERR_INVALID_ARGUMENT;
  for (u16 i = 0; i < blocks_size; i++)
    if (blocks[i].data == nullptr) return DOVRA_ERR_INVALID_ARGUMENT;
  for (u16 i = 0; i < blocks_size; i++) {
    const s32 status = one(&blocks[i]);
    if (status != DOVRA_SUCCESS) return status;
  }
  return DOVRA_SUCCESS;
}

}  // namespace

s32 dovra_read_eeprom_protected_block_generic(struct dovra_hw* hw,
                                              struct dovra_protected_block* block, u16* buffer,
                                              u32 buffer_size) {
  NAL_DEBUGFUNC();
  if (block == nullptr || block->data == nullptr) return DOVRA_ERR_INVALID_ARGUMENT;
  u32 start = 0;
  bool absent = false;
  const s32 status = BlockStart(hw, block, buffer, buffer_size, &start, &absent);
  if (status != DOVRA_SUCCESS) return status;
  const u32 end = start + block->size;
  if (buffer != nullptr) {
    if (end > buffer_size) return DOVRA_ERR_INVALID_ARGUMENT;
    for (u32 w = start; w < end; w++) block->data[w - start] = buffer[w];
    return DOVRA_SUCCESS;
  }
  if (block->size == 0) return DOVRA_SUCCESS;
  if (end > 0x10000) return DOVRA_ERR_INVALID_ARGUMENT;
  return hw->eeprom.ops.read_buffer(hw, static_cast<u16>(start), static_cast<u16>(block->size),
                                    block->data);
}

s32 dovra_write_eeprom_protected_block_generic(struct dovra_hw* hw,
                                               struct dovra_protected_block* block, u16* buffer,
                                               u32 buffer_size) {
  NAL_DEBUGFUNC();
  if (block == nullptr || block->data == nullptr) return DOVRA_ERR_INVALID_ARGUMENT;
  u32 start = 0;
  bool absent = false;
  s32 status = BlockStart(hw, block, buffer, buffer_size, &start, &absent);
  if (status != DOVRA_SUCCESS) return status;
  if (absent) {
    NAL_DEBUGOUT("%s: Cannot merge record %d", block->word_offset);
    return DOVRA_SUCCESS;
  }
  const u32 end = start + block->size;
  if (buffer != nullptr ? end > buffer_size : end > 0x10000) return DOVRA_ERR_INVALID_ARGUMENT;
  const u16 mask = static_cast<u16>(block->mask);
  for (u32 w = start; w < end; w++) {
    u16 word = 0;
    if (buffer != nullptr) {
      word = buffer[w];
    } else {
      status = dovra_read_eeprom(hw, static_cast<u16>(w), &word);
      if (status != DOVRA_SUCCESS) return status;
    }
    word = static_cast<u16>((word & ~mask) | (block->data[w - start] & mask));
    if (buffer != nullptr) {
      buffer[w] = word;
    } else {
      status = dovra_write_eeprom(hw, static_cast<u16>(w), word);
      if (status != DOVRA_SUCCESS) return status;
    }
  }
  return DOVRA_SUCCESS;
}

s32 dovra_read_protected_blocks_generic(struct dovra_hw* hw, struct dovra_protected_block* blocks,
                                        u16 blocks_size, u16* buffer, u32 buffer_size) {
  NAL_DEBUGFUNC();
  return EachBlock(blocks, blocks_size, [&](struct dovra_protected_block* block) {
    return dovra_read_eeprom_protected_block_generic(hw, block, buffer, buffer_size);
  });
}

s32 dovra_write_protected_blocks_generic(struct dovra_hw* hw, struct dovra_protected_block* blocks,
                                         u16 blocks_size, u16* buffer, u32 buffer_size) {
  NAL_DEBUGFUNC();
  return EachBlock(blocks, blocks_size, [&](struct dovra_protected_block* block) {
    return dovra_write_eeprom_protected_block_generic(hw, block, buffer, buffer_size);
  });
}

namespace {

// The tables of DovraB and DovraC: {word offset, kind, pointed, offset,
// size, mask, data}.
constexpr struct dovra_protected_block kBlocksDovraB[15] = {
    {0x07, 0x8, 1, 0x1, 1, 0x0100, nullptr},    {0x08, 0x8, 1, 0x1, 1, 0x0100, nullptr},
    {0x09, 0x1, 1, 0x1, 3, 0xFFFF, nullptr},    {0x0A, 0x1, 1, 0x1, 3, 0xFFFF, nullptr},
    {0x09, 0x200, 1, 0x0, 0, 0xFFFF, nullptr},  {0x0A, 0x200, 1, 0x0, 0, 0xFFFF, nullptr},
    {0x17, 0x80, 1, 0x0, 0, 0xFFFF, nullptr},   {0x28, 0x800, 1, 0x0, 6, 0xFFFF, nullptr},
    {0x27, 0x400, 1, 0x0, 8, 0xFFFF, nullptr},  {0x30, 0x40, 0, 0x0, 7, 0xFFFF, nullptr},
    {0x37, 0x2, 1, 0x0, 6, 0xFFFF, nullptr},    {0x38, 0x20, 0, 0x0, 1, 0x0003, nullptr},
    {0x06, 0x100, 1, 0x7, 1, 0x2700, nullptr},  {0x06, 0x20, 1, 0x11, 3, 0xFFFF, nullptr},
    {0x20, 0x1000, 1, 0x0, 0, 0xFFFF, nullptr},
};

constexpr struct dovra_protected_block kBlocksDovraC[20] = {
    {0x07, 0x8, 1, 0x1, 1, 0x0100, nullptr},   {0x08, 0x8, 1, 0x1, 1, 0x0100, nullptr},
    {0x09, 0x1, 1, 0x1, 3, 0xFFFF, nullptr},   {0x0A, 0x1, 1, 0x1, 3, 0xFFFF, nullptr},
    {0x09, 0x200, 1, 0x0, 0, 0xFFFF, nullptr}, {0x0A, 0x200, 1, 0x0, 0, 0xFFFF, nullptr},
    {0x17, 0x80, 1, 0x0, 0, 0xFFFF, nullptr},  {0x28, 0x800, 1, 0x0, 6, 0xFFFF, nullptr},
    {0x27, 0x400, 1, 0x0, 8, 0xFFFF, nullptr}, {0x30, 0x40, 0, 0x0, 2, 0xFFFF, nullptr},
    {0x33, 0x40, 0, 0x0, 3, 0xFFFF, nullptr},  {0x37, 0x2, 1, 0x0, 6, 0xFFFF, nullptr},
    {0x38, 0x20, 0, 0x0, 1, 0x0003, nullptr},  {0x06, 0x100, 1, 0x7, 1, 0x2000, nullptr},
    {0x00, 0x100, 0, 0x0, 1, 0x0700, nullptr}, {0x04, 0x10, 0, 0x0, 1, 0xFFFF, nullptr},
    {0x0F, 0x10, 0, 0x0, 1, 0xFFFF, nullptr},  {0x05, 0x10, 0, 0x0, 1, 0xFFFF, nullptr},
    {0x06, 0x20, 1, 0x11, 3, 0xFFFF, nullptr}, {0x20, 0x1000, 1, 0x0, 0, 0xFFFF, nullptr},
};


// DovraD, DovraE and DovraF.
constexpr struct dovra_protected_block kBlocksDovraD[DOVRA_PROTECTED_BLOCKS_DovraD] = {
    {0x09, 0x1, 1, 0x1, 3, 0xFFFF, nullptr},        {0x0A, 0x1, 1, 0x1, 3, 0xFFFF, nullptr},
    {0x17, 0x80, 1, 0x0, 0, 0xFFFF, nullptr},       {0x28, 0x400, 1, 0x0, 6, 0xFFFF, nullptr},
    {0x27, 0x800, 1, 0x0, 9, 0xFFFF, nullptr},      {0x30, 0x40, 0, 0x0, 7, 0xFFFF, nullptr},
    {0x37, 0x2, 1, 0x0, 6, 0xFFFF, nullptr},        {0x38, 0x20, 0, 0x0, 1, 0x01EF, nullptr},
    {0x20, 0x1000, 1, 0x0, 0, 0xFFFF, nullptr},     {0x01, 0x20, 0, 0x0, 1, 0x8F0A, nullptr},
    {0x06, 0x4000, 1, 0x4, 4, 0xFFFF, nullptr},     {0x06, 0x20, 1, 0x10, 2, 0xFFFF, nullptr},
    {0x06, 0x20, 1, 0x1C, 1, 0xFFFF, nullptr},      {0x07, 0x8000, 1, 0x2, 1, 0x0008, nullptr},
    {0x08, 0x8000, 1, 0x2, 1, 0x0008, nullptr},     {0x09, 0x10000, 1, 0x4, 2, 0xFFFF, nullptr},
    {0x0A, 0x10000, 1, 0x4, 2, 0xFFFF, nullptr},    {0x09, 0x20000, 1, 0x6, 1, 0xFFFF, nullptr},
    {0x0A, 0x20000, 1, 0x6, 1, 0xFFFF, nullptr},    {0x10, 0x40000, 0, 0x0, 1, 0xFFFF, nullptr},
    {0x2C, 0x80000, 0, 0x0, 1, 0xFFFF, nullptr},    {0x2F, 0x100000, 1, 0x0, 0x200, 0xFFFF, nullptr},
    {0x06, 0x200000, 1, 0x8, 1, 0x0001, nullptr},   {0x06, 0x2000, 1, 0x0A, 1, 0x0020, nullptr},
    {0x06, 0x20, 1, 0x2, 1, 0xFFFF, nullptr},       {0x06, 0x20, 1, 0x20, 1, 0xFFFF, nullptr},
    {0x07, 0x8000, 1, 0x0, 2, 0xFFFF, nullptr},     {0x08, 0x8000, 1, 0x0, 2, 0xFFFF, nullptr},
    {0x09, 0x20, 1, 0x0, 1, 0xFFFF, nullptr},       {0x0A, 0x20, 1, 0x0, 1, 0xFFFF, nullptr},
    {0x25, 0x20, 0, 0x0, 2, 0xFFFF, nullptr},
};
}  // namespace

namespace {

template <u16 N>
s32 FromTable(struct dovra_hw* hw, const struct dovra_protected_block (&table)[N],
              struct dovra_protected_block* blocks, u16* blocks_size, u32 block_type_mask,
              u16* buffer, u32 buffer_size) {
  if (blocks_size == nullptr) return DOVRA_ERR_INVALID_ARGUMENT;
  return dovra_get_protected_blocks_from_table(hw, table, N, blocks, blocks_size, block_type_mask,
                                               buffer, buffer_size);
}

}  // namespace

s32 dovra_get_protected_blocks_DovraB(struct dovra_hw* hw, struct dovra_protected_block* blocks,
                                      u16* blocks_size, u32 block_type_mask, u16* buffer,
                                      u32 buffer_size) {
  NAL_DEBUGFUNC();
  return FromTable(hw, kBlocksDovraB, blocks, blocks_size, block_type_mask, buffer, buffer_size);
}

s32 dovra_get_protected_blocks_DovraC(struct dovra_hw* hw, struct dovra_protected_block* blocks,
                                      u16* blocks_size, u32 block_type_mask, u16* buffer,
                                      u32 buffer_size) {
  NAL_DEBUGFUNC();
  return FromTable(hw, kBlocksDovraC, blocks, blocks_size, block_type_mask, buffer, buffer_size);
}

s32 dovra_get_protected_blocks_DovraD(struct dovra_hw* hw, struct dovra_protected_block* blocks,
                                      u16* blocks_size, u32 block_type_mask, u16* buffer,
                                      u32 buffer_size) {
  NAL_DEBUGFUNC();
  return FromTable(hw, kBlocksDovraD, blocks, blocks_size, block_type_mask, buffer, buffer_size);
}
