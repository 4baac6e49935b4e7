// The protected blocks of the NVM: the parts of an image that keep the
// board's own contents when a new image is written.
#pragma once

#include "dovra_hw.h"

struct dovra_protected_block {
  u32 word_offset;  // the block, or (pointed) the word holding its start
  u32 type;         // one kind bit
  u32 is_pointer;
  u32 offset;  // pointed: from the start to the protected words
  u32 size;    // words; 0: computed from the block (kinds 0x80, 0x200, 0x1000)
  u32 mask;    // bits of each word kept from the saved contents
  u16* data;   // the caller's buffer of `size` words
};

inline constexpr u32 DOVRA_PROTECTED_KIND_OPTION_ROM = 0x80;
inline constexpr u32 DOVRA_PROTECTED_KIND_LAN_SECTION = 0x200;
inline constexpr u32 DOVRA_PROTECTED_KIND_SIGNED = 0x1000;
inline constexpr u16 DOVRA_PROTECTED_SIGNED_MARKER = 0x4C56;

s32 dovra_get_protected_block_size_generic(struct dovra_hw* hw, struct dovra_protected_block* block,
                                           u16* buffer, u32 buffer_size);
s32 dovra_read_protected_blocks_generic(struct dovra_hw* hw, struct dovra_protected_block* blocks,
                                        u16 blocks_size, u16* buffer, u32 buffer_size);
s32 dovra_write_protected_blocks_generic(struct dovra_hw* hw, struct dovra_protected_block* blocks,
                                         u16 blocks_size, u16* buffer, u32 buffer_size);
s32 dovra_read_eeprom_protected_block_generic(struct dovra_hw* hw,
                                              struct dovra_protected_block* block, u16* buffer,
                                              u32 buffer_size);
s32 dovra_write_eeprom_protected_block_generic(struct dovra_hw* hw,
                                               struct dovra_protected_block* block, u16* buffer,
                                               u32 buffer_size);
s32 dovra_validate_protected_block(struct dovra_hw* hw, const struct dovra_protected_block* block,
                                   u16* buffer, u32 buffer_size, u8* skip);
// Selects the rows of a MAC type's table (kept constant: sizes are computed
// into the caller's copies).
s32 dovra_get_protected_blocks_from_table(struct dovra_hw* hw,
                                          const struct dovra_protected_block* table, u16 table_size,
                                          struct dovra_protected_block* blocks, u16* blocks_size,
                                          u32 block_type_mask, u16* buffer, u32 buffer_size);
s32 dovra_get_protected_blocks_DovraB(struct dovra_hw* hw, struct dovra_protected_block* blocks,
                                      u16* blocks_size, u32 block_type_mask, u16* buffer,
                                      u32 buffer_size);
s32 dovra_get_protected_blocks_DovraC(struct dovra_hw* hw, struct dovra_protected_block* blocks,
                                      u16* blocks_size, u32 block_type_mask, u16* buffer,
                                      u32 buffer_size);
// DovraD, DovraE and DovraF share one table.
inline constexpr u16 DOVRA_PROTECTED_BLOCKS_DovraD = 31;
s32 dovra_get_protected_blocks_DovraD(struct dovra_hw* hw, struct dovra_protected_block* blocks,
                                      u16* blocks_size, u32 block_type_mask, u16* buffer,
                                      u32 buffer_size);
