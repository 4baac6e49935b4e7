// Bitmaps of 32-bit words for the Harro hardware code's sets (VSI handles,
// recipes, result slots, traffic classes, profiles) and the rounding
// divisions of its rate arithmetic. A bitmap of n bits is ceil(n / 32)
// words; bit b lives in word b >> 5 at position b & 31. Bits beyond n in
// the last word are not part of the set: whole-bitmap writes keep them in
// the destination unchanged, comparisons ignore them.
#pragma once

#include "naltypes.h"

typedef u32 harro_bitmap_t;

inline constexpr u16 HARRO_BITS_PER_WORD = 32;
constexpr u16 harro_bitmap_words(u16 bits) {
  return static_cast<u16>((static_cast<u32>(bits) + 31) / 32);
}
#define harro_declare_bitmap(name, bits) harro_bitmap_t name[harro_bitmap_words(bits)]

inline u8 harro_is_bit_set_internal(u16 bit, const harro_bitmap_t* word) {
  return (*word >> (bit & 31)) & 1;
}
inline void harro_clear_bit_internal(u16 bit, harro_bitmap_t* word) {
  *word &= ~(1u << (bit & 31));
}
inline void harro_set_bit_internal(u16 bit, harro_bitmap_t* word) {
  *word |= 1u << (bit & 31);
}

inline u8 harro_is_bit_set(const harro_bitmap_t* bitmap, u16 bit) {
  return harro_is_bit_set_internal(bit, &bitmap[bit >> 5]);
}
inline void harro_clear_bit(u16 bit, harro_bitmap_t* bitmap) {
  harro_clear_bit_internal(bit, &bitmap[bit >> 5]);
}
inline void harro_set_bit(u16 bit, harro_bitmap_t* bitmap) {
  harro_set_bit_internal(bit, &bitmap[bit >> 5]);
}

// The mask of the bits of the last word that belong to an n-bit map.
inline harro_bitmap_t harro_bitmap_last_mask(u16 bits) {
  const u16 rest = bits & 31;
  return rest == 0 ? ~0u : (1u << rest) - 1;
}

// Clears the whole words of an n-bit map.
inline void harro_zero_bitmap(harro_bitmap_t* bitmap, u16 bits) {
  for (u16 i = 0; i < harro_bitmap_words(bits); i++) bitmap[i] = 0;
}
inline void harro_cp_bitmap(harro_bitmap_t* dst, const harro_bitmap_t* src, u16 bits) {
  for (u16 i = 0; i < harro_bitmap_words(bits); i++) dst[i] = src[i];
}

// The bits beyond n of dst's last word keep their value.
inline void harro_bitmap_store_last(harro_bitmap_t* dst, u16 last, harro_bitmap_t value,
                                    u16 bits) {
  const harro_bitmap_t mask = harro_bitmap_last_mask(bits);
  dst[last] = (dst[last] & ~mask) | (value & mask);
}

// dst = a AND b on the n bits; true when any of them is set.
inline bool harro_and_bitmap(harro_bitmap_t* dst, const harro_bitmap_t* a,
                             const harro_bitmap_t* b, u16 bits) {
  const u16 words = harro_bitmap_words(bits);
  if (words == 0) return false;
  harro_bitmap_t any = 0;
  for (u16 i = 0; i + 1 < words; i++) {
    dst[i] = a[i] & b[i];
    any |= dst[i];
  }
  const harro_bitmap_t last = a[words - 1] & b[words - 1] & harro_bitmap_last_mask(bits);
  harro_bitmap_store_last(dst, static_cast<u16>(words - 1), last, bits);
  any |= last;
  return any != 0;
}
inline void harro_or_bitmap(harro_bitmap_t* dst, const harro_bitmap_t* a,
                            const harro_bitmap_t* b, u16 bits) {
  const u16 words = harro_bitmap_words(bits);
  if (words == 0) return;
  for (u16 i = 0; i + 1 < words; i++) dst[i] = a[i] | b[i];
  harro_bitmap_store_last(dst, static_cast<u16>(words - 1), a[words - 1] | b[words - 1], bits);
}
inline void harro_xor_bitmap(harro_bitmap_t* dst, const harro_bitmap_t* a,
                             const harro_bitmap_t* b, u16 bits) {
  const u16 words = harro_bitmap_words(bits);
  if (words == 0) return;
  for (u16 i = 0; i + 1 < words; i++) dst[i] = a[i] ^ b[i];
  harro_bitmap_store_last(dst, static_cast<u16>(words - 1), a[words - 1] ^ b[words - 1], bits);
}
inline bool harro_cmp_bitmap(const harro_bitmap_t* a, const harro_bitmap_t* b, u16 bits) {
  const u16 words = harro_bitmap_words(bits);
  if (words == 0) return true;
  for (u16 i = 0; i + 1 < words; i++) {
    if (a[i] != b[i]) return false;
  }
  const harro_bitmap_t mask = harro_bitmap_last_mask(bits);
  return (a[words - 1] & mask) == (b[words - 1] & mask);
}

// The lowest set bit b with start <= b < n; n when there is none.
inline u16 harro_find_next_bit(const harro_bitmap_t* bitmap, u16 bits, u16 start) {
  if (start >= bits) return bits;
  u16 word = start >> 5;
  harro_bitmap_t value = bitmap[word] & (~0u << (start & 31));
  for (;;) {
    if (value != 0) {
      const u16 bit = static_cast<u16>(word * 32 + __builtin_ctz(value));
      return bit < bits ? bit : bits;
    }
    word++;
    if (static_cast<u32>(word) * 32 >= bits) return bits;
    value = bitmap[word];
  }
}
inline u16 harro_find_first_bit(const harro_bitmap_t* bitmap, u16 bits) {
  return harro_find_next_bit(bitmap, bits, 0);
}
inline bool harro_is_any_bit_set(const harro_bitmap_t* bitmap, u16 bits) {
  return harro_find_first_bit(bitmap, bits) < bits;
}

// The index 63..0 of the highest set bit of (high << 32 | low); -1 for 0.
inline s32 harro_fls64(u32 low, u32 high) {
  if (high != 0) return 63 - __builtin_clz(high);
  if (low != 0) return 31 - __builtin_clz(low);
  return -1;
}
inline bool harro_is_pow2_u64(u64 value) {
  return value != 0 && (value & (value - 1)) == 0;
}
// (dividend + divisor / 2) / divisor; 0 for a divisor of 0.
inline u64 harro_div64_round(u64 dividend, u32 divisor) {
  if (divisor == 0) return 0;
  return (dividend + divisor / 2) / divisor;
}
// The value rounded to the nearest multiple of the granularity (down when
// the remainder is below half of it, else up); the value itself for a
// granularity of 0.
inline u32 harro_round_to_num(u32 value, u32 granularity) {
  if (granularity == 0) return value;
  const u32 rest = value % granularity;
  if (u64{rest} * 2 < granularity) return value - rest;
  return static_cast<u32>(u64{value} - rest + granularity);
}
