// The Fenra hardware record's set-up and OS glue: the MAC type from the
// PCI identity, the shared-code initialisation on the model, the memory
// operations and the protected NVM blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "fenra_family.h"
#include "fenra_hw.h"
#include "sim/clock.h"
#include "sim/sim_machine.h"

namespace {
namespace fenra_osdep_test {

using fenrafamily::FenraTest;


// ---- MAC type ----

TEST(FenraMacType, FromVendorAndDevice) {
  struct Case {
    u16 vendor, device;
    fenra_status status;
    fenra_mac_type type;
  };
  const Case cases[] = {
      {nalids::kVendorId, nalids::FenraDeviceId(1, 0), FENRA_SUCCESS, FENRA_MAC_A},
      {nalids::kVendorId, nalids::FenraDeviceId(1, 22), FENRA_SUCCESS, FENRA_MAC_A},
      {nalids::kVendorId, nalids::FenraDeviceId(2, 3), FENRA_SUCCESS, FENRA_MAC_A_VF},
      {nalids::kVendorId, nalids::FenraDeviceId(3, 8), FENRA_SUCCESS, FENRA_MAC_B},
      {nalids::kVendorId, nalids::FenraDeviceId(4, 0), FENRA_SUCCESS, FENRA_MAC_B_VF},
      {nalids::kVendorId, nalids::FenraDeviceId(1, 23), FENRA_SUCCESS, FENRA_MAC_GENERIC},
      {nalids::kVendorId, 0x1234, FENRA_SUCCESS, FENRA_MAC_GENERIC},
      {0x1234, nalids::FenraDeviceId(1, 0), FENRA_ERR_DEVICE_NOT_SUPPORTED, FENRA_MAC_UNKNOWN},
  };
  for (const Case& c : cases) {
    fenra_hw hw = {};
    hw.vendor_id = c.vendor;
    hw.device_id = c.device;
    EXPECT_EQ(fenra_set_mac_type(&hw), c.status) << std::hex << c.device;
    EXPECT_EQ(hw.mac_type, c.type) << std::hex << c.device;
  }
  fenra_hw kept = {};
  kept.vendor_id = 0x1234;
  kept.mac_type = FENRA_MAC_B;
  EXPECT_EQ(fenra_set_mac_type(&kept), FENRA_ERR_DEVICE_NOT_SUPPORTED);
  EXPECT_EQ(kept.mac_type, FENRA_MAC_B) << "a foreign vendor leaves the type";
}

TEST(FenraDeviceSets, Membership) {
  EXPECT_TRUE(fenra_is_emulation_device(nalids::fenra::kEmulation[3]));
  EXPECT_FALSE(fenra_is_emulation_device(nalids::FenraDeviceId(1, 0)));
  EXPECT_TRUE(fenra_is_long_timeout_device(nalids::fenra::kEmulation[2]));
  EXPECT_TRUE(fenra_is_clause22_phy_device(nalids::fenra::kClause22Phy));
  EXPECT_TRUE(fenra_is_clause45_phy_device(nalids::fenra::kCopperPhyPair[1]));
  EXPECT_FALSE(fenra_is_copper_phy_pair_device(nalids::fenra::kClause45Phy[0]));
  fenra_hw hw = {};
  for (fenra_mac_type t : {FENRA_MAC_A_VF, FENRA_MAC_B_VF}) {
    hw.mac_type = t;
    EXPECT_TRUE(fenra_is_vf(&hw));
  }
  hw.mac_type = FENRA_MAC_B;
  EXPECT_FALSE(fenra_is_vf(&hw));
}

// ---- Shared-code initialisation ----

class FenraOsdepTest : public FenraTest {};

// The port, the PF id (bits 0-2, or the low byte with the alternative
// routing) and the emulation flag; the result is the NVM set-up's.
TEST_F(FenraOsdepTest, SharedCodeInitialisation) {
  struct Case {
    u16 device_id;
    bool alt_routing;
    u32 pf_register;
    u8 pf_id;
    u8 emulation;
  };
  for (const Case& c : {Case{nalids::FenraDeviceId(1, 0), false, 0x0D, 5, 0},
                        Case{nalids::FenraDeviceId(3, 0), true, 0x0D, 13, 0},
                        Case{nalids::fenra::kEmulation[0], false, 0x3, 3, 1}}) {
    StartMachine(nlohmann::json{
        {"device_id", c.device_id}, {"functions", 4u}, {"alt_function_routing", c.alt_routing}});
    OpenFunction(2);
    regs(2).Poke(0x9C000, c.pf_register);
    regs(2).Poke(0x1C0480, 0xFFFFFFFE);  // port 2 under bits the port number ignores
    hw(2)->get_link_info = 0;
    fenra_hw copy = *hw(2);
    const fenra_status nvm = fenra_init_nvm(&copy);
    EXPECT_EQ(fenra_init_shared_code(hw(2)), nvm);
    EXPECT_EQ(hw(2)->port, 2);
    EXPECT_EQ(hw(2)->pf_id, c.pf_id);
    EXPECT_EQ(hw(2)->emulation_platform, c.emulation);
    EXPECT_EQ(hw(2)->get_link_info, 1);
    CloseMachine();
  }
}

TEST_F(FenraOsdepTest, SharedCodeRefusesOtherDevices) {
  StartMachine();
  for (u16 device : {nalids::FenraDeviceId(2, 0), nalids::FenraDeviceId(4, 1), u16{0x1234}}) {
    ResetRecord();
    hw()->device_id = device;
    hw()->get_link_info = 0;
    EXPECT_EQ(fenra_init_shared_code(hw()), FENRA_ERR_DEVICE_NOT_SUPPORTED) << std::hex << device;
    EXPECT_EQ(hw()->get_link_info, 0);
  }
  ResetRecord();
  hw()->vendor_id = 0x1234;
  EXPECT_EQ(fenra_init_shared_code(hw()), FENRA_ERR_DEVICE_NOT_SUPPORTED);
}

// ---- Memory ----

TEST_F(FenraOsdepTest, MemoryOperations) {
  StartMachine();
  fenra_dma_mem dma = {};
  EXPECT_EQ(fenra_allocate_dma_mem(hw(), &dma, 0, 0, 4096), FENRA_ERR_PARAM);
  EXPECT_EQ(fenra_allocate_dma_mem(nullptr, &dma, 0, 64, 4096), FENRA_ERR_PARAM);
  fenra_hw no_handle = {};
  EXPECT_EQ(fenra_allocate_dma_mem(&no_handle, &dma, 0, 64, 4096), FENRA_ERR_PARAM);
  EXPECT_EQ(fenra_free_dma_mem(&no_handle, &dma), FENRA_ERR_PARAM);
  ASSERT_EQ(fenra_allocate_dma_mem(hw(), &dma, 0, 100, 4096), FENRA_SUCCESS);
  EXPECT_NE(dma.va, nullptr);
  EXPECT_EQ(dma.pa % 4096, 0u);
  EXPECT_EQ(dma.size, 100u);
  EXPECT_EQ(fenra_free_dma_mem(hw(), &dma), FENRA_SUCCESS);
  EXPECT_EQ(dma.va, nullptr);
  EXPECT_EQ(dma.pa, 0u);
  model().machine()->dma().FailNext(1);
  EXPECT_EQ(fenra_allocate_dma_mem(hw(), &dma, 0, 64, 4096), FENRA_ERR_NO_MEMORY);

  fenra_virt_mem mem = {};
  EXPECT_EQ(fenra_allocate_virt_mem(hw(), &mem, 0), FENRA_ERR_PARAM);
  EXPECT_EQ(fenra_allocate_virt_mem(&no_handle, &mem, 8), FENRA_ERR_PARAM);
  ASSERT_EQ(fenra_allocate_virt_mem(hw(), &mem, 8), FENRA_SUCCESS);
  EXPECT_EQ(static_cast<u8*>(mem.va)[7], 0) << "zeroed";
  EXPECT_EQ(fenra_free_virt_mem(hw(), &mem), FENRA_SUCCESS);
  EXPECT_EQ(mem.va, nullptr);
  EXPECT_EQ(mem.size, 0u);
}

TEST(FenraMemcpy, DirectionsAndTypes) {
  for (u32 direction = 0; direction < 4; direction++) {
    u8 src[4] = {1, 2, 3, 4};
    u8 dst[4] = {};
    EXPECT_NE(fenra_memcpy(dst, src, 4, direction), 0u) << direction;
    EXPECT_EQ(dst[3], 4) << direction;
  }
  u8 src[4] = {1, 2, 3, 4};
  u8 dst[4] = {};
  EXPECT_EQ(fenra_memcpy(dst, src, 4, 4), 0u);
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(fenra_memcpy(nullptr, src, 4, 0), 0u);
  EXPECT_EQ(fenra_memcpy(dst, nullptr, 4, 0), 0u);
  EXPECT_NE(fenra_memset(dst, 7, 4, FENRA_NONDMA_MEM), 0u);
  EXPECT_NE(fenra_memset(dst + 2, 9, 2, FENRA_DMA_MEM), 0u);
  EXPECT_EQ(fenra_memset(dst, 5, 4, 2), 0u);
  EXPECT_EQ(fenra_memset(nullptr, 5, 4, 0), 0u);
  EXPECT_EQ(dst[0], 7);
  EXPECT_EQ(dst[3], 9);
}

// ---- Send hook ----
//
// The base-driver route and the Tools-AQ recovery passes run on the real
// module: fenra_module_basedriver_test.cpp and fenra_module_aq_test.cpp.

// ---- Protected blocks ----

// Sizes from an image: the word at the pointer plus 1 (0x40, 0x1000), the
// word after it halved (0x80), none for an unset pointer, -5 outside the
// image or for another category.
TEST(FenraProtectedBlocks, SizesFromAnImage) {
  std::vector<u16> image(0x200, 0);
  image[0x17] = 0x100;
  image[0x101] = 0x0040;
  image[0x30] = 0x120;
  image[0x120] = 9;
  image[0x31] = 0xFFFF;
  image[0x37] = 0x7FFF;
  struct Case {
    fenra_protected_block block;
    fenra_status status;
    u32 size;
  };
  const Case cases[] = {
      {{0x17, 0x80, 1, 0, 0, 0xFFFF, nullptr}, FENRA_SUCCESS, 32},
      {{0x30, 0x40, 1, 0, 0, 0xFFFF, nullptr}, FENRA_SUCCESS, 10},
      {{0x30, 0x1000, 1, 0, 0, 0xFFFF, nullptr}, FENRA_SUCCESS, 10},
      {{0x31, 0x40, 1, 0, 0, 0xFFFF, nullptr}, FENRA_SUCCESS, 0},
      {{0x37, 0x1000, 1, 0, 0, 0xFFFF, nullptr}, FENRA_SUCCESS, 0},
      {{0x33, 0x40, 0, 0, 1, 0xFFFF, nullptr}, FENRA_SUCCESS, 1},
      {{0x17, 0x20, 1, 0, 0, 0xFFFF, nullptr}, FENRA_ERR_PARAM, 0},
      {{0x300, 0x40, 1, 0, 0, 0xFFFF, nullptr}, FENRA_ERR_PARAM, 0},
      {{0x200, 0x40, 1, 0, 0, 0xFFFF, nullptr}, FENRA_ERR_PARAM, 0},
  };
  fenra_hw hw = {};
  for (const Case& c : cases) {
    fenra_protected_block block = c.block;
    EXPECT_EQ(fenra_get_protected_block_size(&hw, &block, image.data(), 0x200), c.status)
        << std::hex << c.block.word_offset;
    EXPECT_EQ(block.size, c.size) << std::hex << c.block.word_offset;
  }
}

// A list from a table: the number of rows filled comes back, so a caller
// with a larger list reads only those; a list too short is -55.
TEST(FenraProtectedBlocks, ListCountIsTheRowsFilled) {
  const fenra_protected_block table[] = {
      {0x33, 0x40, 0, 0, 1, 0xFFFF, nullptr},
      {0x34, 0x80, 0, 0, 2, 0xFFFF, nullptr},
      {0x35, 0x40, 0, 0, 3, 0x00FF, nullptr},
  };
  fenra_hw hw = {};
  fenra_protected_block list[5] = {};
  u16 count = 5;
  EXPECT_EQ(fenra_get_protected_blocks_from_table(&hw, table, 3, list, &count, 0x40, nullptr, 0),
            FENRA_SUCCESS);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(list[1].word_offset, 0x35u);
  EXPECT_EQ(list[1].mask, 0x00FF);
  count = 0;
  EXPECT_EQ(fenra_get_protected_blocks_from_table(&hw, table, 3, nullptr, &count, 0xC0, nullptr,
                                                  0),
            FENRA_SUCCESS);
  EXPECT_EQ(count, 3);
  count = 1;
  EXPECT_EQ(fenra_get_protected_blocks_from_table(&hw, table, 3, list, &count, 0xC0, nullptr, 0),
            FENRA_ERR_BUF_TOO_SHORT);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(fenra_get_protected_blocks(&hw, list, nullptr, 0x40, nullptr, 0), FENRA_ERR_PARAM);

  // A size that cannot be derived ends the walk with its row counted.
  const fenra_protected_block odd[] = {
      {0x33, 0x20, 0, 0, 0, 0xFFFF, nullptr},
      {0x34, 0x40, 0, 0, 1, 0xFFFF, nullptr},
  };
  count = 5;
  EXPECT_EQ(fenra_get_protected_blocks_from_table(&hw, odd, 2, list, &count, 0x60, nullptr, 0),
            FENRA_ERR_PARAM);
  EXPECT_EQ(count, 1);
}

// Reads from an image; a block beyond the image or a row without buffer
// is refused, and a write into an image too small changes nothing.
TEST(FenraProtectedBlocks, ImageReadsAndRefusals) {
  std::vector<u16> image(0x40, 0);
  image[0x17] = 0x20;
  for (u16 i = 0; i < 4; i++) image[0x22 + i] = static_cast<u16>(0xA0 + i);
  u16 saved[4] = {};
  fenra_protected_block block = {0x17, 0x40, 1, 2, 4, 0xFFFF, saved};
  fenra_hw hw = {};
  ASSERT_EQ(fenra_read_protected_block(&hw, &block, image.data(), 0x40), FENRA_SUCCESS);
  EXPECT_EQ(saved[0], 0xA0);
  EXPECT_EQ(saved[3], 0xA3);
  block.size = 0x40 - 0x22 + 1;  // one word beyond the image
  EXPECT_EQ(fenra_read_protected_block(&hw, &block, image.data(), 0x40), FENRA_ERR_PARAM);
  const std::vector<u16> before = image;
  EXPECT_EQ(fenra_write_protected_block(&hw, &block, image.data(), 0x40), FENRA_ERR_PARAM);
  EXPECT_EQ(image, before);
  fenra_protected_block rows[2] = {{0x33, 0x40, 0, 0, 1, 0xFFFF, saved},
                                   {0x34, 0x40, 0, 0, 1, 0xFFFF, nullptr}};
  EXPECT_EQ(fenra_read_protected_blocks(&hw, rows, 2, image.data(), 0x40), FENRA_ERR_PARAM);
  EXPECT_EQ(fenra_write_protected_blocks(&hw, rows, 2, image.data(), 0x40), FENRA_ERR_PARAM);
  EXPECT_EQ(fenra_read_protected_blocks(&hw, nullptr, 0, image.data(), 0x40), FENRA_ERR_PARAM);
  image[0x17] = 0xFFFF;
  block.size = 1;
  EXPECT_EQ(fenra_write_protected_block(&hw, &block, image.data(), 0x40), FENRA_ERR_CONFIG);
}

// On the device's NVM (the model's shadow RAM through the NVM code):
// counts per mask with unset pointers dropped, sizes per category, and a
// block saved, changed and merged back into the NVM and into an image.
TEST_F(FenraOsdepTest, BlocksOnTheDevicesNvm) {
  StartMachine();
  InitQueues();
  u16 probe = 0;
  if (fenra_read_nvm_word(hw(), 0, &probe) == FENRA_NOT_IMPLEMENTED) {
    GTEST_SKIP() << "the NVM code is not linked";
  }
  ASSERT_EQ(fenra_init_nvm(hw()), FENRA_SUCCESS);
  {
    sim::fenra::Nvm& nvm = model().shared().nvm;
    ASSERT_GE(nvm.words(), 0x400u);
    nvm.SetWord(0x17, 0x200);
    nvm.SetWord(0x201, 0x0040);  // 32 words
    nvm.SetWord(0x30, 0x300);
    nvm.SetWord(0x300, 3);  // 4 words
    nvm.SetWord(0x31, 0x310);
    nvm.SetWord(0x310, 1);
    nvm.SetWord(0x37, 0xFFFF);
    for (u16 i = 0; i < 4; i++) nvm.SetWord(0x300 + i, static_cast<u16>(i == 0 ? 3 : 0xB0 + i));
  }
  u16 count = 0;
  ASSERT_EQ(fenra_get_protected_blocks(hw(), nullptr, &count, 0x40, nullptr, 0), FENRA_SUCCESS);
  EXPECT_EQ(count, 3) << "0x30, 0x31 and 0x33";
  count = 0;
  ASSERT_EQ(fenra_get_protected_blocks(hw(), nullptr, &count, 0x1000, nullptr, 0), FENRA_SUCCESS);
  EXPECT_EQ(count, 0) << "an unset pointer drops its row";
  fenra_protected_block list[8] = {};
  count = 8;
  ASSERT_EQ(fenra_get_protected_blocks(hw(), list, &count, 0xC0, nullptr, 0), FENRA_SUCCESS);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(list[0].size, 32u);
  EXPECT_EQ(list[1].size, 4u);
  EXPECT_EQ(list[2].size, 2u);
  EXPECT_EQ(list[3].size, 1u);

  u16 saved[4] = {};
  fenra_protected_block block = list[1];
  block.buffer = saved;
  block.mask = 0x00FF;
  ASSERT_EQ(fenra_read_protected_block(hw(), &block, nullptr, 0), FENRA_SUCCESS);
  EXPECT_EQ(saved[1], 0xB1);
  std::vector<u16> image(0x400, 0xAAAA);
  image[0x30] = 0x300;
  ASSERT_EQ(fenra_write_protected_block(hw(), &block, image.data(), 0x400), FENRA_SUCCESS);
  EXPECT_EQ(image[0x301], 0x00B1) << "device word with the saved low byte";
  EXPECT_EQ(image[0x2FF], 0xAAAA);
  EXPECT_EQ(image[0x304], 0xAAAA);
}

// Saved words merged into an image through each block's mask, row by row;
// a list with a row lacking its buffer, an image one word too small and a
// device word that cannot be read change nothing.
TEST_F(FenraOsdepTest, BlocksMergeIntoImages) {
  StartMachine();
  InitQueues();
  u16 probe = 0;
  if (fenra_read_nvm_word(hw(), 0, &probe) == FENRA_NOT_IMPLEMENTED) {
    GTEST_SKIP() << "the NVM code is not linked";
  }
  ASSERT_EQ(fenra_init_nvm(hw()), FENRA_SUCCESS);
  sim::fenra::Nvm& nvm = model().shared().nvm;
  ASSERT_EQ(nvm.words(), 0x8000u);
  nvm.SetWord(0x30, 0x300);
  for (u16 i = 0; i < 4; i++) nvm.SetWord(0x300 + i, static_cast<u16>(0xB0B0 + i));
  nvm.SetWord(0x33, 0x00CD);
  u16 saved_a[4] = {0x1111, 0x2222, 0x3333, 0x4444};
  u16 saved_b[1] = {0x1200};
  fenra_protected_block rows[2] = {{0x30, 0x40, 1, 0, 4, 0x00FF, saved_a},
                                   {0x33, 0x40, 0, 0, 1, 0xFF00, saved_b}};
  std::vector<u16> image(0x400, 0xAAAA);
  image[0x30] = 0x300;
  ASSERT_EQ(fenra_write_protected_blocks(hw(), rows, 2, image.data(), 0x400), FENRA_SUCCESS);
  EXPECT_EQ(image[0x300], 0xB011);
  EXPECT_EQ(image[0x303], 0xB044);
  EXPECT_EQ(image[0x304], 0xAAAA);
  EXPECT_EQ(image[0x33], 0x12CD) << "the second row with its own mask";

  std::vector<u16> fresh(0x400, 0xAAAA);
  fresh[0x30] = 0x300;
  const std::vector<u16> untouched = fresh;
  fenra_protected_block lacking[2] = {rows[0], {0x34, 0x40, 0, 0, 1, 0xFFFF, nullptr}};
  EXPECT_EQ(fenra_write_protected_blocks(hw(), lacking, 2, fresh.data(), 0x400), FENRA_ERR_PARAM);
  EXPECT_EQ(fresh, untouched);

  std::vector<u16> small(0x303, 0xAAAA);
  small[0x30] = 0x300;
  const std::vector<u16> small_before = small;
  EXPECT_EQ(fenra_write_protected_block(hw(), &rows[0], small.data(), 0x303), FENRA_ERR_PARAM);
  EXPECT_EQ(small, small_before);

  std::vector<u16> large(0x8001, 0xAAAA);
  u16 saved_c[2] = {0x1234, 0x5678};
  fenra_protected_block past_end = {0x7FFF, 0x40, 0, 0, 2, 0xFFFF, saved_c};
  EXPECT_NE(fenra_write_protected_block(hw(), &past_end, large.data(), 0x8001), FENRA_SUCCESS);
  EXPECT_EQ(large[0x8000], 0xAAAA) << "no merge without the device's word";
}

}  // namespace fenra_osdep_test
}  // namespace
