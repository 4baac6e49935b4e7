// The NVM blocks kept across an image write: selection from the model
// tables, sizing, saving and merging, on the adapter's NVM (the model's
// EEPROM through EEPROM_READ/EEWR-like slots) and on images.
#include <vector>

#include "ambri_fixture.h"

namespace ambri_protected_test {
namespace {

using ambritest::AmbriTest;

std::vector<u16> g_nvm;

s32 Read(struct ambr_hw*, u16 offset, u16 words, u16* data) {
  if (words == 0 || offset + words > g_nvm.size()) return AMBR_ERR_NVM;
  for (u16 i = 0; i < words; i++) data[i] = g_nvm[offset + i];
  return AMBR_SUCCESS;
}

s32 Write(struct ambr_hw*, u16 offset, u16 words, u16* data) {
  if (words == 0 || offset + words > g_nvm.size()) return AMBR_ERR_NVM;
  for (u16 i = 0; i < words; i++) g_nvm[offset + i] = data[i];
  return AMBR_SUCCESS;
}

class AmbriProtectedTest : public AmbriTest {
 protected:
  void SetUp() override {
    AmbriTest::SetUp();
    StartMachine();
    hw()->mac.type = ambr_AmbriZ;
    ambr_init_nvm_ops_generic(hw());
    hw()->nvm.ops.read = Read;
    hw()->nvm.ops.write = Write;
    hw()->nvm.ops.get_protected_blocks = ambr_get_protected_blocks_AmbriZ;
    g_nvm.assign(512, 0x0000);
    g_nvm[0x37] = 0xFFFF;  // no alternate address area
    g_nvm[0x3D] = 0xFFFF;
    g_nvm[0x3C] = 0xFFFF;
  }
  u16 Count(u32 mask, u16* image = nullptr, u32 image_words = 0) {
    u16 count = 0xEEEE;
    EXPECT_EQ(ambr_get_protected_blocks(hw(), nullptr, &count, mask, image, image_words),
              AMBR_SUCCESS);
    return count;
  }
};

TEST_F(AmbriProtectedTest, SelectionByClass) {
  EXPECT_EQ(Count(0x0001), 1);
  EXPECT_EQ(Count(0x0108), 5) << "entries 2, 3, 8, 9 and 10";
  EXPECT_EQ(Count(0x0002), 0) << "pointer 0xFFFF";
  g_nvm[0x37] = 0x0100;
  EXPECT_EQ(Count(0x0002), 1);
  // A class-0x1000 block counts only with its signature as first word.
  g_nvm[0x3C] = 0x0120;
  g_nvm[0x120] = 0x1234;
  EXPECT_EQ(Count(0x1000), 0);
  g_nvm[0x120] = 0x4C56;
  EXPECT_EQ(Count(0x1000), 1);

  u16 count = 0;
  EXPECT_EQ(ambr_get_protected_blocks_AmbriZ(hw(), nullptr, nullptr, 1, nullptr, 0),
            AMBR_ERR_INVALID_ARGUMENT);
  // A list too short: the first entries are copied, then -17.
  struct ambr_protected_block list[2] = {};
  count = 2;
  EXPECT_EQ(ambr_get_protected_blocks(hw(), list, &count, 0x0108, nullptr, 0), AMBR_ERR_NO_SPACE);
  EXPECT_EQ(list[0].word_address, 0x0014u);
  EXPECT_EQ(list[1].word_address, 0x0024u);
  EXPECT_EQ(count, 2);

  // The AmbriAA table has four station addresses.
  hw()->nvm.ops.get_protected_blocks = ambr_get_protected_blocks_AmbriAA;
  EXPECT_EQ(Count(0x0001), 4);
}

TEST_F(AmbriProtectedTest, SizesFromTheNvm) {
  struct ambr_protected_block block = {0x003D, 0x0080, true, 0, 0, 0xFFFF, nullptr};
  g_nvm[0x3D] = 0x0100;
  g_nvm[0x101] = 0x0010;
  ASSERT_EQ(ambr_get_protected_block_size(hw(), &block, nullptr, 0), AMBR_SUCCESS);
  EXPECT_EQ(block.size, 8u);

  block = {0x003C, 0x1000, true, 0, 0, 0xFFFF, nullptr};
  g_nvm[0x3C] = 0x0180;
  g_nvm[0x181] = 0x1234;
  ASSERT_EQ(ambr_get_protected_block_size(hw(), &block, nullptr, 0), AMBR_SUCCESS);
  EXPECT_EQ(block.size, 9u);

  // From an image, with its bounds checked.
  std::vector<u16> image(0x40, 0);
  image[0x3C] = 0x0030;
  image[0x31] = 0x2000;
  block.size = 0;
  ASSERT_EQ(ambr_get_protected_block_size(hw(), &block, image.data(), 0x40), AMBR_SUCCESS);
  EXPECT_EQ(block.size, 16u);
  block.size = 0;
  image[0x3C] = 0x0040;
  EXPECT_EQ(ambr_get_protected_block_size(hw(), &block, image.data(), 0x40),
            AMBR_ERR_INVALID_ARGUMENT);
  image[0x3C] = 0xFFFF;
  EXPECT_EQ(ambr_get_protected_block_size(hw(), &block, image.data(), 0x40), AMBR_SUCCESS);
  EXPECT_EQ(block.size, 0u);

  // Known sizes stay; other classes cannot be sized.
  block = {0x0000, 0x0001, false, 0, 3, 0xFFFF, nullptr};
  EXPECT_EQ(ambr_get_protected_block_size(hw(), &block, nullptr, 0), AMBR_SUCCESS);
  block.size = 0;
  EXPECT_EQ(ambr_get_protected_block_size(hw(), &block, nullptr, 0), AMBR_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(ambr_get_protected_block_size(hw(), nullptr, nullptr, 0), AMBR_ERR_INVALID_ARGUMENT);
}

TEST_F(AmbriProtectedTest, MergeTakesOnlyTheMaskedBits) {
  u16 saved = 0xFFFF;
  struct ambr_protected_block block = {0x0014, 0x0008, false, 0, 1, 0x0480, &saved};
  std::vector<u16> image(0x40, 0x0000);
  ASSERT_EQ(ambr_write_protected_blocks(hw(), &block, 1, image.data(), 0x40), AMBR_SUCCESS);
  EXPECT_EQ(image[0x14], 0x0480);
  // Into the NVM itself.
  g_nvm[0x14] = 0x1111;
  saved = 0x0000;
  ASSERT_EQ(ambr_write_protected_blocks(hw(), &block, 1, nullptr, 0), AMBR_SUCCESS);
  EXPECT_EQ(g_nvm[0x14], 0x1111 & ~0x0480);
}

TEST_F(AmbriProtectedTest, StationAddressesAndPointedBlocksSurviveANewImage) {
  // The adapter's NVM: station address, an alternate address area.
  g_nvm[0] = 0x2211;
  g_nvm[1] = 0x4433;
  g_nvm[2] = 0x6655;
  g_nvm[0x37] = 0x0100;
  g_nvm[0x100] = 0xAAAA;
  g_nvm[0x101] = 0xBBBB;
  g_nvm[0x102] = 0xCCCC;

  u16 count = 0;
  ASSERT_EQ(ambr_get_protected_blocks(hw(), nullptr, &count, 0x0003, nullptr, 0), AMBR_SUCCESS);
  ASSERT_EQ(count, 2);
  std::vector<struct ambr_protected_block> blocks(count);
  ASSERT_EQ(ambr_get_protected_blocks(hw(), blocks.data(), &count, 0x0003, nullptr, 0),
            AMBR_SUCCESS);
  std::vector<std::vector<u16>> data;
  for (auto& b : blocks) {
    data.emplace_back(b.size);
    b.data = data.back().data();
  }
  ASSERT_EQ(ambr_read_protected_blocks(hw(), blocks.data(), count, nullptr, 0), AMBR_SUCCESS);

  // The new image puts its alternate address area elsewhere.
  std::vector<u16> image(0x200, 0xFFFF);
  image[0x37] = 0x0180;
  ASSERT_EQ(ambr_write_protected_blocks(hw(), blocks.data(), count, image.data(), 0x200),
            AMBR_SUCCESS);
  EXPECT_EQ(image[0], 0x2211);
  EXPECT_EQ(image[2], 0x6655);
  EXPECT_EQ(image[0x180], 0xAAAA);
  EXPECT_EQ(image[0x182], 0xCCCC);
  EXPECT_EQ(image[0x100], 0xFFFF);

  // A pointer to nothing in the new image cannot take the block.
  image[0x37] = 0xFFFF;
  EXPECT_EQ(ambr_write_protected_blocks(hw(), blocks.data(), count, image.data(), 0x200),
            AMBR_ERR_NVM);
  // Bounds and missing buffers.
  image[0x37] = 0x01FF;
  EXPECT_EQ(ambr_write_protected_blocks(hw(), blocks.data(), count, image.data(), 0x200),
            AMBR_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(ambr_read_protected_blocks(hw(), blocks.data(), count, image.data(), 0x101),
            AMBR_ERR_INVALID_ARGUMENT);
  blocks[1].data = nullptr;
  EXPECT_EQ(ambr_read_protected_blocks(hw(), blocks.data(), count, nullptr, 0),
            AMBR_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(ambr_read_protected_blocks(hw(), nullptr, 1, nullptr, 0), AMBR_ERR_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace ambri_protected_test
