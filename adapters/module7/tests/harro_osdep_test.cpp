// The Harro OS layer (copies, DMA memory, lists, the debug print and its hex
// dump, bit counts) and the bitmap helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harro_bitmap.h"
#include "harro_family.h"

namespace harro_osdep_test {
namespace {

using harrofamily::HarroTest;

// ---- Copies and DMA memory ----

TEST(HarroCopies, DirectionsAndRefusals) {
  // Seven letters plus the terminator fill the array, so an 8-byte copy also brings the
  // terminating zero and the string comparison below reads a complete string.
  const char src[8] = "abcdefg";
  for (u32 direction = 0; direction <= 3; direction++) {
    char dst[8] = {};
    EXPECT_EQ(harro_memcpy(dst, src, 8, direction), dst) << direction;
    EXPECT_STREQ(dst, "abcdefg");
  }
  // The buffer starts with known text so that a copy made in spite of the null return would show.
  // Direction 4 is the first value past the accepted range 0 to 3.
  char dst[8] = "zzzzzzz";
  EXPECT_EQ(harro_memcpy(dst, src, 8, 4), nullptr);
  EXPECT_STREQ(dst, "zzzzzzz") << "direction 4 copies nothing";
  EXPECT_EQ(harro_memcpy(nullptr, src, 8, 0), nullptr);
  EXPECT_EQ(harro_memcpy(dst, nullptr, 8, 0), nullptr);

  EXPECT_EQ(harro_memset(dst, 'q', 3, HARRO_NONDMA_MEM), dst);
  // The returned pointer is the one passed in, here dst + 3, not the start of the buffer. After
  // the two fills, bytes 0-2 hold q and 3-4 hold r, while the last two z stay.
  EXPECT_EQ(harro_memset(dst + 3, 'r', 2, HARRO_DMA_MEM), dst + 3);
  EXPECT_STREQ(dst, "qqqrrzz");
  EXPECT_EQ(harro_memset(dst, 'x', 3, 2), nullptr);
  EXPECT_EQ(harro_memset(nullptr, 'x', 3, 0), nullptr);
  EXPECT_STREQ(dst, "qqqrrzz");
}

class HarroMemory : public HarroTest {};

// Size 0 allocates nothing and leaves the descriptor; an allocation keeps
// address, bus address, size and flags; freeing zeroes them. A copy of
// direction 1 or 2 lands in device-DMA memory.
TEST_F(HarroMemory, DmaMemoryAndCopies) {
  StartMachine();
  ASSERT_TRUE(started());
  sim::DmaArena& dma = model().machine()->dma();
  const size_t before = dma.BlocksInUse();
  // Marker values stand in the descriptor so that a refused allocation that still wrote to it
  // would be noticed. The address 0x1 is a mere pattern and must not be dereferenced or freed.
  harro_dma_mem mem = {reinterpret_cast<void*>(0x1), 0x2, 3, 4};
  EXPECT_EQ(harro_alloc_dma_mem(hw(), &mem, 0, 0), nullptr);
  EXPECT_EQ(mem.pa, 0x2u);
  EXPECT_EQ(mem.size, 3u);
  EXPECT_EQ(harro_alloc_dma_mem(hw(), nullptr, 64, 0), nullptr);
  harro_hw orphan = {};
  EXPECT_EQ(harro_alloc_dma_mem(&orphan, &mem, 64, 0), nullptr) << "no adapter";

  // The markers are wiped before the real allocation, so the values checked next can come from
  // nowhere but the call.
  mem = {};
  ASSERT_NE(harro_alloc_dma_mem(hw(), &mem, 100, 0x77), nullptr);
  EXPECT_NE(mem.pa, 0u);
  // The bus address is aligned to 4096 although 100 bytes were asked for, and the size field keeps
  // the requested 100 rather than a rounded figure.
  EXPECT_EQ(mem.pa % 4096, 0u);
  EXPECT_EQ(mem.size, 100u);
  EXPECT_EQ(mem.flags, 0x77u);
  EXPECT_EQ(dma.BlocksInUse(), before + 1);
  harro_free_dma_mem(hw(), &mem);
  EXPECT_EQ(mem.va, nullptr);
  EXPECT_EQ(mem.pa, 0u);
  EXPECT_EQ(mem.size, 0u);
  EXPECT_EQ(dma.BlocksInUse(), before);

  const u8 bytes[5] = {9, 8, 7, 6, 5};
  for (u32 direction = 0; direction <= 3; direction++) {
    void* copy = harro_memdup(hw(), bytes, 5, direction);
    ASSERT_NE(copy, nullptr) << direction;
    EXPECT_EQ(std::memcmp(copy, bytes, 5), 0);
    const bool in_dma = direction == 1 || direction == 2;
    EXPECT_EQ(dma.BlocksInUse(), before + (in_dma ? 1 : 0)) << direction;
    // The direction given to the free must match the one given to the duplicate, because it tells
    // which kind of memory the copy came from. The block count returning to its start shows that
    // nothing was left behind.
    harro_memdup_free(hw(), copy, direction);
    EXPECT_EQ(dma.BlocksInUse(), before);
  }
  EXPECT_EQ(harro_memdup(hw(), bytes, 5, 4), nullptr);
}

// ---- Lists ----

struct Item {
  // The link sits behind another member, so its offset in Item is not zero and HARRO_LIST_ENTRY
  // has to subtract that offset to get back to the item.
  int value;
  harro_list_head link;
};

// Walks forward from the node after the head until it meets the head again. The head must be
// initialised; an empty list points at itself and gives an empty vector. Backward links are not
// covered, so the tests check prev on their own.
std::vector<int> Values(harro_list_head* head) {
  std::vector<int> values;
  for (harro_list_head* p = head->next; p != head; p = p->next) {
    values.push_back(HARRO_LIST_ENTRY(p, Item, link)->value);
  }
  return values;
}

TEST(HarroLists, InsertDeleteAndReplaceHead) {
  harro_list_head head;
  harro_list_init(&head);
  EXPECT_TRUE(harro_list_empty(&head));
  Item a{1, {}}, b{2, {}}, c{3, {}}, d{4, {}};
  harro_list_add_tail(&a.link, &head);
  harro_list_add_tail(&c.link, &head);
  // The new node comes first and the node already in the list second. With 1 and 3 linked this
  // yields 1, 2, 3, and the later add at the head puts 4 in front.
  harro_list_insert_before(&b.link, &c.link);
  harro_list_add_head(&d.link, &head);
  EXPECT_EQ(Values(&head), std::vector<int>({4, 1, 2, 3}));
  harro_list_del(&d.link);
  EXPECT_EQ(d.link.next, nullptr);
  EXPECT_EQ(d.link.prev, nullptr);
  EXPECT_EQ(Values(&head), std::vector<int>({1, 2, 3}));
  EXPECT_EQ(head.prev, &c.link);

  harro_list_head other;
  // The target needs no initialisation, since the call fills it in. The first and last nodes must
  // be re-linked to the new head, because in a circular list they hold the address of the old one.
  harro_list_replace_head(&head, &other);
  EXPECT_TRUE(harro_list_empty(&head));
  EXPECT_EQ(Values(&other), std::vector<int>({1, 2, 3}));
  EXPECT_EQ(a.link.prev, &other);
  EXPECT_EQ(c.link.next, &other);
  harro_list_head third;
  harro_list_replace_head(&head, &third);
  EXPECT_TRUE(harro_list_empty(&third)) << "an empty list hands over nothing";

  harro_hlist_head hl;
  harro_hlist_init(&hl);
  EXPECT_TRUE(harro_hlist_empty(&hl));
  harro_hlist_node n1{}, n2{};
  harro_hlist_add_head(&n1, &hl);
  harro_hlist_add_head(&n2, &hl);
  EXPECT_EQ(hl.first, &n2);
  // pprev holds the address of whichever pointer leads to the node: the next field of its
  // predecessor, or the head's first field once it stands in front. That lets a node be removed
  // without a search.
  EXPECT_EQ(n1.pprev, &n2.next);
  harro_hlist_del(&n2);
  EXPECT_EQ(hl.first, &n1);
  EXPECT_EQ(n1.pprev, &hl.first);
  harro_hlist_del(&n1);
  EXPECT_TRUE(harro_hlist_empty(&hl));
}

// ---- Debug print and hex dump ----

TEST(HarroDebug, FormattedTextAndHexDump) {
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  harro_hw hw = {};
  naltest::TakeDebugText();
  // The percent sign arrives in an argument, not in the format. Formatting the finished text a
  // second time would try to consume a value for %d and change the output.
  harro_debug(&hw, HARRO_DBG_INIT, "rate %s\n", "100%d");
  EXPECT_EQ(naltest::TakeDebugText(), "rate 100%d\n") << "a percent sign after formatting";

  std::vector<u8> bytes(17);
  // The 17 bytes run from 0xE0 to 0xF0, so a full row of 16 is followed by a row with the one byte
  // 0xF0, whose label is the offset 0x0010.
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<u8>(0xE0 + i);
  std::string row0 = "0x0000 : ";
  for (int i = 0; i < 16; i++) {
    char b[8];
    std::snprintf(b, sizeof(b), "0x%02X ", 0xE0 + i);
    row0 += b;
  }
  harro_debug_hex_dump(&hw, HARRO_DBG_AQ_DESC_BUF, 16, 1, bytes.data(), 16);
  EXPECT_EQ(naltest::TakeDebugText(), row0 + "\n") << "16 bytes: one line";
  harro_debug_hex_dump(&hw, HARRO_DBG_AQ_DESC_BUF, 16, 1, bytes.data(), 17);
  EXPECT_EQ(naltest::TakeDebugText(), row0 + "\n0x0010 : 0xF0 \n");
  // A length of 0, a row size of 0 and a null record must print nothing; the three calls share the
  // one check for empty text.
  harro_debug_hex_dump(&hw, HARRO_DBG_AQ_DESC_BUF, 16, 1, bytes.data(), 0);
  harro_debug_hex_dump(&hw, HARRO_DBG_AQ_DESC_BUF, 0, 1, bytes.data(), 17);
  harro_debug_hex_dump(nullptr, HARRO_DBG_AQ_DESC_BUF, 16, 1, bytes.data(), 17);
  EXPECT_TRUE(naltest::TakeDebugText().empty());
  NalSetDebugPrintMask(0);
}

TEST(HarroBits, Weights) {
  // 0x1FF has nine bits set, but the function counts within the low eight and so returns 8. 0xA5
  // is 1010 0101 in binary, which gives 4.
  EXPECT_EQ(harro_hweight8(0x1FF), 8);
  EXPECT_EQ(harro_hweight8(0xA5), 4);
  EXPECT_EQ(harro_hweight32(0xFFFFFFFF), 32);
  EXPECT_EQ(harro_hweight32(0x80000001), 2);
  u16 one = 0;
  EXPECT_EQ(harro_query_one(nullptr, &one), HARRO_SUCCESS);
  EXPECT_EQ(one, 1);
}

// ---- Bitmaps ----

TEST(HarroBitmap, FindNextBit) {
  harro_declare_bitmap(map, 48) = {0, 0};
  harro_set_bit(47, map);
  struct Row {
    u16 start, found;
  };
  // A result equal to the map size, 48, means that no bit was found. It is also the answer for a
  // start at or beyond the end, such as 100.
  for (const Row& r : {Row{0, 47}, Row{31, 47}, Row{32, 47}, Row{47, 47}, Row{48, 48},
                       Row{100, 48}}) {
    EXPECT_EQ(harro_find_next_bit(map, 48, r.start), r.found) << r.start;
  }
  map[1] |= 0x10000;  // bit 48: beyond the map
  harro_clear_bit(47, map);
  EXPECT_EQ(harro_find_first_bit(map, 48), 48);
  EXPECT_FALSE(harro_is_any_bit_set(map, 48));
  harro_set_bit(3, map);
  EXPECT_EQ(harro_find_first_bit(map, 48), 3);
  harro_set_bit(40, map);
  EXPECT_EQ(harro_find_next_bit(map, 48, 3), 3);
  EXPECT_EQ(harro_find_next_bit(map, 48, 4), 40) << "bits below the start are skipped";
  EXPECT_EQ(harro_find_next_bit(map, 48, 33), 40);
  harro_clear_bit(40, map);
  EXPECT_TRUE(harro_is_bit_set(map, 3));
  EXPECT_FALSE(harro_is_bit_set(map, 4));
  EXPECT_TRUE(harro_is_any_bit_set(map, 48));
}

// Whole-bitmap writes keep the bits beyond n in the destination; the
// comparisons ignore them.
TEST(HarroBitmap, OperationsKeepBitsBeyondTheMap) {
  // With n = 48 the first word takes part whole and the second with its low 16 bits. For the AND,
  // 0x00FF & 0x0F0F gives 0x000F there, and the upper half 0xA5A5 stays from the destination
  // although both sources have ones in it.
  const harro_bitmap_t a[2] = {0xF0F0F0F0, 0xFFFF00FF};
  const harro_bitmap_t b[2] = {0x0FF00FF0, 0xFFFF0F0F};
  harro_bitmap_t dst[2];
  auto reset = [&] {
    dst[0] = 0x12345678;
    dst[1] = 0xA5A50000;
  };
  reset();
  EXPECT_TRUE(harro_and_bitmap(dst, a, b, 48));
  EXPECT_EQ(dst[0], 0x00F000F0u);
  EXPECT_EQ(dst[1], 0xA5A5000Fu);
  reset();
  harro_or_bitmap(dst, a, b, 48);
  EXPECT_EQ(dst[0], 0xFFF0FFF0u);
  EXPECT_EQ(dst[1], 0xA5A50FFFu);
  reset();
  harro_xor_bitmap(dst, a, b, 48);
  EXPECT_EQ(dst[0], 0xFF00FF00u);
  EXPECT_EQ(dst[1], 0xA5A50FF0u);
  const harro_bitmap_t c[2] = {0xF0F0F0F0, 0x00000F00};
  // Both second words have 0x0F00 in common, which is bits 40-43 of the map. With n = 40 these
  // fall outside, and the first words share no bit, so the result counts as empty.
  const harro_bitmap_t d[2] = {0x0F0F0F0F, 0x00000F00};
  reset();
  EXPECT_FALSE(harro_and_bitmap(dst, c, d, 40)) << "bits 40-47 differ but lie outside";
  EXPECT_EQ(dst[1], 0xA5A50000u & ~0xFFu);

  const harro_bitmap_t e[2] = {0x1, 0xFFFF0001};
  const harro_bitmap_t f[2] = {0x1, 0x00000001};
  // The two maps differ from bit 48 on. A length of 48 masks that difference out, while 49 takes
  // in bit 48 and finds it.
  EXPECT_TRUE(harro_cmp_bitmap(e, f, 48));
  EXPECT_FALSE(harro_cmp_bitmap(e, f, 49));
  EXPECT_FALSE(harro_cmp_bitmap(a, b, 32));

  harro_bitmap_t z[2] = {~0u, ~0u};
  // Zeroing rounds up to whole words: 33 bits clear 64. The copy below likewise takes the full
  // second word for 40 bits, unlike the logical operations above, which keep the bits beyond n.
  harro_zero_bitmap(z, 33);
  EXPECT_EQ(z[0], 0u);
  EXPECT_EQ(z[1], 0u) << "whole words";
  harro_cp_bitmap(z, a, 40);
  EXPECT_EQ(z[1], a[1]);
}

TEST(HarroBitmap, ArithmeticHelpers) {
  // The low half is the first argument and the high half the second. The result counts bit
  // positions from 0, so bit 0 of the high half is 32, and -1 stands for no bit at all.
  EXPECT_EQ(harro_fls64(8, 0), 3);
  EXPECT_EQ(harro_fls64(0, 1), 32);
  EXPECT_EQ(harro_fls64(0xFFFFFFFF, 0x80000000), 63);
  EXPECT_EQ(harro_fls64(0, 0), -1);
  EXPECT_TRUE(harro_is_pow2_u64(8));
  EXPECT_FALSE(harro_is_pow2_u64(12));
  EXPECT_FALSE(harro_is_pow2_u64(0));
  EXPECT_TRUE(harro_is_pow2_u64(u64{1} << 63));
  // Half the divisor is added before dividing: (10 + 2) / 4 = 3 and (9 + 2) / 4 = 2.
  EXPECT_EQ(harro_div64_round(10, 4), 3u);
  EXPECT_EQ(harro_div64_round(9, 4), 2u);
  EXPECT_EQ(harro_div64_round(u64{1} << 40, 3), ((u64{1} << 40) + 1) / 3);
  EXPECT_EQ(harro_round_to_num(200000, 1024), 199680u);
  EXPECT_EQ(harro_round_to_num(15360, 64), 15360u);
  // Exactly half way rounds up: 96 is 1.5 times 64 and becomes 128, while 95 falls back to 64. A
  // multiple of 0 returns the value unchanged instead of dividing by it.
  EXPECT_EQ(harro_round_to_num(96, 64), 128u);
  EXPECT_EQ(harro_round_to_num(95, 64), 64u);
  EXPECT_EQ(harro_round_to_num(7, 0), 7u);
}

}  // namespace
}  // namespace harro_osdep_test
