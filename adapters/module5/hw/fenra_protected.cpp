// The NVM areas kept across an image write: the default table of protected
// blocks, their listing by category, the derivation of their sizes, and
// their save from and merge back into the NVM or an image.
#include <iterator>

#include "fenra_hw.h"

namespace {

constexpr fenra_protected_block kDefaultTable[] = {
    {0x17, FENRA_PROTECTED_CATEGORY_80, 1, 0, 0, 0xFFFF, nullptr},
    {0x30, FENRA_PROTECTED_CATEGORY_40, 1, 0, 0, 0xFFFF, nullptr},
    {0x31, FENRA_PROTECTED_CATEGORY_40, 1, 0, 0, 0xFFFF, nullptr},
    {0x33, FENRA_PROTECTED_CATEGORY_40, 0, 0, 1, 0xFFFF, nullptr},
    {0x37, FENRA_PROTECTED_CATEGORY_1000, 1, 0, 0, 0xFFFF, nullptr},
};

constexpr u16 kNoPointer = 0xFFFF;
constexpr u16 kNoPointerAlt = 0x7FFF;

// One word of the image when given (-5 outside it), else of the NVM.
fenra_status ReadWord(fenra_hw* hw, u32 offset, const u16* image, u32 image_words, u16* value) {
  if (image != nullptr) {
    if (offset >= image_words) return FENRA_ERR_PARAM;
    *value = image[offset];
    return FENRA_SUCCESS;
  }
  return fenra_read_nvm_word(hw, static_cast<u16>(offset), value);
}

// The first word of a block: the pointer plus the offset inside the module
// for a pointer row, else the row's own offset.
fenra_status BlockStart(fenra_hw* hw, const fenra_protected_block* block, const u16* image,
                        u32 image_words, u32* start, u16* pointer) {
  *pointer = 0;
  if (!block->is_pointer) {
    *start = block->word_offset;
    return FENRA_SUCCESS;
  }
  const fenra_status status = ReadWord(hw, block->word_offset, image, image_words, pointer);
  if (status != FENRA_SUCCESS) return status;
  *start = static_cast<u32>(*pointer) + block->module_offset;
  return FENRA_SUCCESS;
}

}  // namespace

fenra_status fenra_get_protected_blocks(struct fenra_hw* hw, fenra_protected_block* blocks,
                                        u16* count, u32 mask, u16* image, u32 image_words) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering %s\n", __func__);
  if (count == nullptr) return FENRA_ERR_PARAM;
  return fenra_get_protected_blocks_from_table(hw, kDefaultTable,
                                               static_cast<u16>(std::size(kDefaultTable)), blocks,
                                               count, mask, image, image_words);
}

fenra_status fenra_get_protected_blocks_from_table(struct fenra_hw* hw,
                                                   const fenra_protected_block* table,
                                                   u16 table_rows, fenra_protected_block* blocks,
                                                   u16* count, u32 mask, u16* image,
                                                   u32 image_words) {
  if (count == nullptr || table == nullptr) return FENRA_ERR_PARAM;
  const u16 capacity = *count;
  u16 filled = 0;
  fenra_status status = FENRA_SUCCESS;
  for (u16 row = 0; row < table_rows; row++) {
    const fenra_protected_block& entry = table[row];
    if ((entry.category & mask) == 0) continue;
    if (entry.is_pointer) {
      u16 pointer = 0;
      status = fenra_read_nvm_word(hw, static_cast<u16>(entry.word_offset), &pointer);
      if (status != FENRA_SUCCESS) break;
      if (pointer == kNoPointer) continue;
    }
    if (blocks != nullptr) {
      if (filled >= capacity) {
        status = FENRA_ERR_BUF_TOO_SHORT;
        break;
      }
      fenra_protected_block& out = blocks[filled];
      out = entry;
      status = fenra_get_protected_block_size(hw, &out, image, image_words);
      filled++;
      if (status != FENRA_SUCCESS) break;
    } else {
      filled++;
    }
  }
  // The rows filled, so that a caller with a larger list reads only those.
  *count = filled;
  return status;
}

fenra_status fenra_get_protected_block_size(struct fenra_hw* hw, fenra_protected_block* block,
                                            u16* image, u32 image_words) {
  if (block == nullptr) return FENRA_ERR_PARAM;
  if (block->size != 0) return FENRA_SUCCESS;
  u32 base = block->word_offset;
  if (block->is_pointer) {
    u16 pointer = 0;
    const fenra_status status = ReadWord(hw, block->word_offset, image, image_words, &pointer);
    if (status != FENRA_SUCCESS) return status;
    if (pointer == kNoPointer || pointer == kNoPointerAlt) {
      block->size = 0;
      return FENRA_SUCCESS;
    }
    base = pointer;
  }
  u16 word = 0;
  fenra_status status = FENRA_SUCCESS;
  switch (block->category) {
    case FENRA_PROTECTED_CATEGORY_40:
    case FENRA_PROTECTED_CATEGORY_1000:
      status = ReadWord(hw, base, image, image_words, &word);
      if (status == FENRA_SUCCESS) block->size = static_cast<u32>(word) + 1;
      break;
    case FENRA_PROTECTED_CATEGORY_80:
      status = ReadWord(hw, base + 1, image, image_words, &word);
      if (status == FENRA_SUCCESS) block->size = static_cast<u32>(word) >> 1;
      break;
    default:
      status = FENRA_ERR_PARAM;
      break;
  }
  return status;
}

fenra_status fenra_read_protected_block(struct fenra_hw* hw, fenra_protected_block* block,
                                        u16* image, u32 image_words) {
  if (block == nullptr || block->buffer == nullptr) return FENRA_ERR_PARAM;
  u32 start = 0;
  u16 pointer = 0;
  fenra_status status = BlockStart(hw, block, image, image_words, &start, &pointer);
  if (status != FENRA_SUCCESS) return status;
  const u64 end = u64{start} + block->size;
  if (image != nullptr) {
    if (end > image_words) return FENRA_ERR_PARAM;
    for (u32 i = 0; i < block->size; i++) block->buffer[i] = image[start + i];
    return FENRA_SUCCESS;
  }
  u16 words = static_cast<u16>(block->size);
  return fenra_read_nvm_buffer_locked(hw, static_cast<u16>(start), &words, block->buffer);
}

fenra_status fenra_write_protected_block(struct fenra_hw* hw, fenra_protected_block* block,
                                         u16* image, u32 image_words) {
  if (block == nullptr || block->buffer == nullptr) return FENRA_ERR_PARAM;
  u32 start = 0;
  u16 pointer = 0;
  fenra_status status = BlockStart(hw, block, image, image_words, &start, &pointer);
  if (status != FENRA_SUCCESS) return status;
  if (block->is_pointer && pointer == kNoPointer) {
    NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: Error. Cannot merge record %d", __func__,
                  block->word_offset);
    return FENRA_ERR_CONFIG;
  }
  const u64 end = u64{start} + block->size;
  if (image != nullptr && end > image_words) return FENRA_ERR_PARAM;
  for (u32 offset = start; offset < end; offset++) {
    u16 current = 0;
    status = fenra_read_nvm_word(hw, static_cast<u16>(offset), &current);
    if (status != FENRA_SUCCESS) return status;
    u16 merged = static_cast<u16>((current & ~block->mask) |
                                  (block->buffer[offset - start] & block->mask));
    if (image != nullptr) {
      image[offset] = merged;
    } else {
      status = __fenra_write_nvm_word(hw, offset, &merged);
      if (status != FENRA_SUCCESS) return status;
    }
  }
  return FENRA_SUCCESS;
}

namespace {

fenra_status CheckList(const fenra_protected_block* blocks, u16 count) {
  if (blocks == nullptr) return FENRA_ERR_PARAM;
  for (u16 i = 0; i < count; i++) {
    if (blocks[i].buffer == nullptr) return FENRA_ERR_PARAM;
  }
  return FENRA_SUCCESS;
}

}  // namespace

fenra_status fenra_read_protected_blocks(struct fenra_hw* hw, fenra_protected_block* blocks,
                                         u16 count, u16* image, u32 image_words) {
  fenra_status status = CheckList(blocks, count);
  for (u16 i = 0; status == FENRA_SUCCESS && i < count; i++) {
    status = fenra_read_protected_block(hw, &blocks[i], image, image_words);
  }
  return status;
}

fenra_status fenra_write_protected_blocks(struct fenra_hw* hw, fenra_protected_block* blocks,
                                          u16 count, u16* image, u32 image_words) {
  fenra_status status = CheckList(blocks, count);
  for (u16 i = 0; status == FENRA_SUCCESS && i < count; i++) {
    status = fenra_write_protected_block(hw, &blocks[i], image, image_words);
  }
  return status;
}
