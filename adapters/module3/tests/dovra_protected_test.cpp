// Protected blocks: sizes per kind, selection over the DovraB and DovraC
// tables with counts and short outputs, reads and masked merges into an
// image, and two adapters with different layouts each getting their own
// sizes.
#include <array>
#include <vector>

#include "dovra_fixture.h"
#include "sim/models/dovra_nvm.h"

namespace dovra_protected_test {
namespace {

using dovratest::DovraTest;
namespace ids = nalids::dovra;

struct dovra_protected_block Block(u32 word_offset, u32 type, u32 is_pointer, u32 offset, u32 size,
                                   u32 mask, u16* data = nullptr) {
  return {word_offset, type, is_pointer, offset, size, mask, data};
}

TEST(DovraProtectedSize, ComputedPerKindFromTheImage) {
  struct dovra_hw hw {};
  std::vector<u16> image(0x200, 0);
  image[0x10] = 0x100;  // pointer
  image[0x100] = 5;
  image[0x101] = 7;
  image[0x11] = 0x180;
  image[0x181] = 0x1234;
  image[0x12] = 0xFFFF;
  image[0x13] = 0x1FF;
  struct Case {
    struct dovra_protected_block block;
    s32 status;
    u32 size;
  };
  const Case cases[] = {
      {Block(0x10, DOVRA_PROTECTED_KIND_LAN_SECTION, 1, 0, 0, 0xFFFF), DOVRA_SUCCESS, 6},
      {Block(0x10, DOVRA_PROTECTED_KIND_OPTION_ROM, 1, 0, 0, 0xFFFF), DOVRA_SUCCESS, 3},
      {Block(0x11, DOVRA_PROTECTED_KIND_SIGNED, 1, 0, 0, 0xFFFF), DOVRA_SUCCESS, 9},
      {Block(0x12, DOVRA_PROTECTED_KIND_LAN_SECTION, 1, 0, 0, 0xFFFF), DOVRA_SUCCESS, 0},
      {Block(0x10, 0x1, 1, 0, 0, 0xFFFF), DOVRA_ERR_INVALID_ARGUMENT, 0},  // no size rule
      {Block(0x10, 0x1, 1, 0, 4, 0xFFFF), DOVRA_SUCCESS, 4},               // kept
      {Block(0x200, DOVRA_PROTECTED_KIND_LAN_SECTION, 1, 0, 0, 0xFFFF), DOVRA_ERR_INVALID_ARGUMENT,
       0},
      {Block(0x13, DOVRA_PROTECTED_KIND_OPTION_ROM, 1, 0, 0, 0xFFFF), DOVRA_ERR_INVALID_ARGUMENT,
       0},  // p + 1 past the image
      // An unpointed block sizes from word 0 onwards.
      {Block(0x1FF, DOVRA_PROTECTED_KIND_LAN_SECTION, 0, 0, 0, 0xFFFF), DOVRA_SUCCESS, 1},
  };
  for (const Case& c : cases) {
    struct dovra_protected_block b = c.block;
    EXPECT_EQ(dovra_get_protected_block_size_generic(&hw, &b, image.data(), 0x200), c.status)
        << b.word_offset << " " << b.type;
    if (c.status == DOVRA_SUCCESS) {
      EXPECT_EQ(b.size, c.size) << b.word_offset << " " << b.type;
    }
  }
  EXPECT_EQ(dovra_get_protected_block_size_generic(&hw, nullptr, image.data(), 0x200),
            DOVRA_ERR_INVALID_ARGUMENT);
}

TEST(DovraProtectedMerge, MasksKeepTheSavedBitsAndBoundsLeaveTheImageAlone) {
  struct dovra_hw hw {};
  u16 saved[2] = {0xFFFF, 0x1234};
  std::vector<u16> image(8, 0x0000);
  struct dovra_protected_block b = Block(2, 0x40, 0, 0, 2, 0x01EF, saved);
  ASSERT_EQ(dovra_write_protected_blocks_generic(&hw, &b, 1, image.data(), 8), DOVRA_SUCCESS);
  EXPECT_EQ(image[2], 0x01EF);
  EXPECT_EQ(image[3], 0x1234 & 0x01EF);
  b.mask = 0xFFFF;
  ASSERT_EQ(dovra_write_protected_blocks_generic(&hw, &b, 1, image.data(), 8), DOVRA_SUCCESS);
  EXPECT_EQ(image[3], 0x1234);
  // One past the end: refused, nothing merged.
  const std::vector<u16> before = image;
  struct dovra_protected_block past = Block(7, 0x40, 0, 0, 2, 0xFFFF, saved);
  EXPECT_EQ(dovra_write_protected_blocks_generic(&hw, &past, 1, image.data(), 8),
            DOVRA_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(image, before);
  // Read likewise: a block ending at the buffer's end is read, one past it
  // refused.
  u16 got[2] = {};
  struct dovra_protected_block last = Block(6, 0x40, 0, 0, 2, 0xFFFF, got);
  EXPECT_EQ(dovra_read_protected_blocks_generic(&hw, &last, 1, image.data(), 8), DOVRA_SUCCESS);
  EXPECT_EQ(got[1], image[7]);
  last.word_offset = 7;
  EXPECT_EQ(dovra_read_protected_blocks_generic(&hw, &last, 1, image.data(), 8),
            DOVRA_ERR_INVALID_ARGUMENT);
  // A block without data: the list is refused before anything is merged.
  struct dovra_protected_block two[2] = {b, Block(0, 0x40, 0, 0, 1, 0xFFFF)};
  image.assign(8, 0);
  EXPECT_EQ(dovra_write_protected_blocks_generic(&hw, two, 2, image.data(), 8),
            DOVRA_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(image, std::vector<u16>(8, 0));
  EXPECT_EQ(dovra_read_protected_blocks_generic(&hw, two, 2, image.data(), 8),
            DOVRA_ERR_INVALID_ARGUMENT);
  // An absent pointed block is not merged and is no error.
  image[1] = 0xFFFF;
  struct dovra_protected_block absent = Block(1, 0x1, 1, 0, 2, 0xFFFF, saved);
  EXPECT_EQ(dovra_write_protected_blocks_generic(&hw, &absent, 1, image.data(), 8), DOVRA_SUCCESS);
  EXPECT_EQ(image[2], 0);
}

class DovraProtectedTest : public DovraTest {
 protected:
  void Start(u16 device_id, const std::vector<std::pair<u32, u16>>& edits = {}) {
    StartMachine(nlohmann::json{{"device_id", device_id}});
    ASSERT_EQ(dovra_init_shared_code(hw()), DOVRA_SUCCESS);
    std::vector<uint16_t> image = model().ConfiguredImage();
    for (auto [offset, value] : edits) image.at(offset) = value;
    model().LoadNvm(image);
  }
  std::vector<struct dovra_protected_block> Select(u32 mask, u16* buffer = nullptr,
                                                   u32 buffer_size = 0) {
    u16 count = 0;
    EXPECT_EQ(dovra_get_protected_blocks(hw(), nullptr, &count, mask, buffer, buffer_size),
              DOVRA_SUCCESS);
    std::vector<struct dovra_protected_block> blocks(count);
    EXPECT_EQ(dovra_get_protected_blocks(hw(), blocks.data(), &count, mask, buffer, buffer_size),
              DOVRA_SUCCESS);
    return blocks;
  }
};

TEST_F(DovraProtectedTest, SelectionCountsAndShortOutputsOnBothTables) {
  struct Case {
    u16 device_id;
    u16 rows;  // every kind; the signed block at word 0x20 only with its marker
  };
  for (const Case& c : {Case{ids::kBBackplane[0], 15}, Case{ids::kCCopper[0], 20}}) {
    SCOPED_TRACE(c.device_id);
    Start(c.device_id);
    EXPECT_EQ(Select(0xFFFFFFFF).size(), c.rows - 1u);
    EXPECT_EQ(Select(0x1).size(), 2u);  // the two LAN addresses
    EXPECT_EQ(Select(DOVRA_PROTECTED_KIND_SIGNED).size(), 0u);
    u16 count = 0;
    EXPECT_EQ(dovra_get_protected_blocks(hw(), nullptr, nullptr, 0x1, nullptr, 0),
              DOVRA_ERR_INVALID_ARGUMENT);
    // An output one record short.
    ASSERT_EQ(dovra_get_protected_blocks(hw(), nullptr, &count, 0x201, nullptr, 0), DOVRA_SUCCESS);
    ASSERT_EQ(count, 4);
    std::vector<struct dovra_protected_block> three(3);
    count = 3;
    EXPECT_EQ(dovra_get_protected_blocks(hw(), three.data(), &count, 0x201, nullptr, 0),
              DOVRA_ERR_NO_SPACE);

    // The signed block with its marker: selected, its size from p + 1.
    model().LoadNvm([&] {
      std::vector<uint16_t> image = model().ConfiguredImage();
      image[0x20] = 0x180;
      image[0x180] = DOVRA_PROTECTED_SIGNED_MARKER;
      image[0x181] = 0x0800;
      return image;
    }());
    const auto blocks = Select(DOVRA_PROTECTED_KIND_SIGNED);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].size, 4u);
    // An absent pointer skips its rows.
    model().LoadNvm([&] {
      std::vector<uint16_t> image = model().ConfiguredImage();
      image[0x09] = 0xFFFF;
      return image;
    }());
    EXPECT_EQ(Select(0x201).size(), 2u);
    StopMachine();
  }
}

TEST_F(DovraProtectedTest, TheDovraCAndDovraDTablesRowByRow) {
  // {word offset, kind, pointed, offset, size (0: computed), mask}, in order.
  using Row = std::array<u32, 6>;
  const std::vector<Row> c_rows = {
      {0x07, 0x8, 1, 0x1, 1, 0x0100},   {0x08, 0x8, 1, 0x1, 1, 0x0100},
      {0x09, 0x1, 1, 0x1, 3, 0xFFFF},   {0x0A, 0x1, 1, 0x1, 3, 0xFFFF},
      {0x09, 0x200, 1, 0x0, 0, 0xFFFF}, {0x0A, 0x200, 1, 0x0, 0, 0xFFFF},
      {0x17, 0x80, 1, 0x0, 0, 0xFFFF},  {0x28, 0x800, 1, 0x0, 6, 0xFFFF},
      {0x27, 0x400, 1, 0x0, 8, 0xFFFF}, {0x30, 0x40, 0, 0x0, 2, 0xFFFF},
      {0x33, 0x40, 0, 0x0, 3, 0xFFFF},  {0x37, 0x2, 1, 0x0, 6, 0xFFFF},
      {0x38, 0x20, 0, 0x0, 1, 0x0003},  {0x06, 0x100, 1, 0x7, 1, 0x2000},
      {0x00, 0x100, 0, 0x0, 1, 0x0700}, {0x04, 0x10, 0, 0x0, 1, 0xFFFF},
      {0x0F, 0x10, 0, 0x0, 1, 0xFFFF},  {0x05, 0x10, 0, 0x0, 1, 0xFFFF},
      {0x06, 0x20, 1, 0x11, 3, 0xFFFF}, {0x20, 0x1000, 1, 0x0, 0, 0xFFFF}};
  const std::vector<Row> d_rows = {
      {0x09, 0x1, 1, 1, 3, 0xFFFF},        {0x0A, 0x1, 1, 1, 3, 0xFFFF},
      {0x17, 0x80, 1, 0, 0, 0xFFFF},       {0x28, 0x400, 1, 0, 6, 0xFFFF},
      {0x27, 0x800, 1, 0, 9, 0xFFFF},      {0x30, 0x40, 0, 0, 7, 0xFFFF},
      {0x37, 0x2, 1, 0, 6, 0xFFFF},        {0x38, 0x20, 0, 0, 1, 0x01EF},
      {0x20, 0x1000, 1, 0, 0, 0xFFFF},     {0x01, 0x20, 0, 0, 1, 0x8F0A},
      {0x06, 0x4000, 1, 4, 4, 0xFFFF},     {0x06, 0x20, 1, 0x10, 2, 0xFFFF},
      {0x06, 0x20, 1, 0x1C, 1, 0xFFFF},    {0x07, 0x8000, 1, 2, 1, 0x0008},
      {0x08, 0x8000, 1, 2, 1, 0x0008},     {0x09, 0x10000, 1, 4, 2, 0xFFFF},
      {0x0A, 0x10000, 1, 4, 2, 0xFFFF},    {0x09, 0x20000, 1, 6, 1, 0xFFFF},
      {0x0A, 0x20000, 1, 6, 1, 0xFFFF},    {0x10, 0x40000, 0, 0, 1, 0xFFFF},
      {0x2C, 0x80000, 0, 0, 1, 0xFFFF},    {0x2F, 0x100000, 1, 0, 0x200, 0xFFFF},
      {0x06, 0x200000, 1, 8, 1, 0x0001},   {0x06, 0x2000, 1, 0x0A, 1, 0x0020},
      {0x06, 0x20, 1, 2, 1, 0xFFFF},       {0x06, 0x20, 1, 0x20, 1, 0xFFFF},
      {0x07, 0x8000, 1, 0, 2, 0xFFFF},     {0x08, 0x8000, 1, 0, 2, 0xFFFF},
      {0x09, 0x20, 1, 0, 1, 0xFFFF},       {0x0A, 0x20, 1, 0, 1, 0xFFFF},
      {0x25, 0x20, 0, 0, 2, 0xFFFF}};
  for (const auto& [device_id, rows] :
       {std::pair{ids::kCCopper[0], c_rows}, std::pair{ids::kDCopper[0], d_rows}}) {
    SCOPED_TRACE(device_id);
    // Every pointer present and the signed block marked, so every row is
    // selected.
    Start(device_id, {{0x20, 0x180}, {0x180, DOVRA_PROTECTED_SIGNED_MARKER}, {0x181, 0x0800},
                      {0x2F, 0x1A0}});
    const auto blocks = Select(0xFFFFFFFF);
    ASSERT_EQ(blocks.size(), rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
      SCOPED_TRACE(i);
      const Row& r = rows[i];
      EXPECT_EQ(blocks[i].word_offset, r[0]);
      EXPECT_EQ(blocks[i].type, r[1]);
      EXPECT_EQ(blocks[i].is_pointer, r[2]);
      EXPECT_EQ(blocks[i].offset, r[3]);
      if (r[4] != 0) {
        EXPECT_EQ(blocks[i].size, r[4]);
      }
      EXPECT_EQ(blocks[i].mask, r[5]);
    }
    StopMachine();
  }
}

TEST_F(DovraProtectedTest, ReadAndMergeIntoAnImage) {
  Start(ids::kBBackplane[0]);
  auto blocks = Select(0x1 | 0x200 | 0x800);  // LAN addresses, LAN sections, SAN block
  ASSERT_EQ(blocks.size(), 5u);
  std::vector<std::vector<u16>> data;
  for (auto& b : blocks) {
    data.emplace_back(b.size, 0);
    b.data = data.back().data();
  }
  ASSERT_EQ(
      dovra_read_protected_blocks(hw(), blocks.data(), static_cast<u16>(blocks.size()), nullptr, 0),
      DOVRA_SUCCESS);
  const auto current = model().nvm().words();
  // A new image whose sections sit elsewhere: the board's own words land
  // behind the new image's pointers.
  std::vector<u16> image(512, 0);
  image[0x09] = 0x150;
  image[0x0A] = 0x170;
  image[0x28] = 0x190;
  image[0x150] = 0x0F;
  image[0x170] = 0x0F;
  ASSERT_EQ(dovra_write_protected_blocks(hw(), blocks.data(), static_cast<u16>(blocks.size()),
                                         image.data(), 512),
            DOVRA_SUCCESS);
  const u16 lan0 = sim::dovra::kNvmLanSection[0];
  for (u32 i = 1; i <= 3; i++) EXPECT_EQ(image[0x150 + i], current[lan0 + i]) << i;
  for (u32 i = 0; i < 6; i++) EXPECT_EQ(image[0x190 + i], current[sim::dovra::kNvmSanBlock + i]);

  // Reading from an image instead of the device.
  std::vector<u16> copy(current.begin(), current.end());
  copy[lan0 + 1] = 0xBEEF;
  ASSERT_EQ(dovra_read_protected_blocks(hw(), blocks.data(), static_cast<u16>(blocks.size()),
                                        copy.data(), static_cast<u32>(copy.size())),
            DOVRA_SUCCESS);
  EXPECT_EQ(blocks[0].data[0], 0xBEEF);
  // Merged into the device.
  ASSERT_EQ(dovra_write_protected_blocks(hw(), blocks.data(), 1, nullptr, 0), DOVRA_SUCCESS);
  EXPECT_EQ(model().nvm().Read(lan0 + 1), 0xBEEF);
  // A block whose size came out 0 reads nothing from the device, as from an
  // image.
  u16 none = 0x5A5A;
  struct dovra_protected_block empty = {0x100, 0x40, 0, 0, 0, 0xFFFF, &none};
  EXPECT_EQ(dovra_read_protected_blocks(hw(), &empty, 1, nullptr, 0), DOVRA_SUCCESS);
  EXPECT_EQ(none, 0x5A5A);
}

TEST_F(DovraProtectedTest, AdaptersWithOtherLayoutsGetTheirOwnSizes) {
  // The table is not changed by a selection: a second adapter whose LAN
  // section is shorter gets its own size.
  Start(ids::kBBackplane[0]);
  auto first = Select(0x200);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].size, 0x10u);
  StopMachine();
  Start(ids::kBBackplane[0], {{sim::dovra::kNvmLanSection[0], 0x07}});
  auto second = Select(0x200);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].size, 0x08u);
  EXPECT_EQ(second[1].size, 0x10u);
}

}  // namespace
}  // namespace dovra_protected_test
