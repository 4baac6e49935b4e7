// Identification of SFP+ and QSFP+ modules over a table of module images
// (SFP type per port, module kind, multispeed, acceptance with and without
// allow_unsupported_sfp and the capabilities bit), the physical layer a
// module offers, DovraA's classification through its NL PHY, and the
// init-sequence lookups in the adapter's EEPROM.
#include <vector>

#include "dovra_fixture.h"
#include "sim/models/dovra_nvm.h"

namespace dovra_sfp_test {
namespace {

using dovratest::DovraTest;
using sim::dovra::ModuleImage;
constexpr u32 kMaker = nalids::dovra::kModuleOui;

u32 g_media = dovra_media_type_fiber;
u32 StubMedia(struct dovra_hw*) {
  return g_media;
}
u16 g_caps = 0;
s32 StubCaps(struct dovra_hw*, u16* caps) {
  *caps = g_caps;
  return DOVRA_SUCCESS;
}

class DovraSfpTest : public DovraTest {
 protected:
  void Start(u16 device_id = nalids::dovra::kBFiber[0]) {
    StartMachine(device_id);
    for (u32 p = 0; p < 2; p++) {
      InstallGeneric(p);
      hw(p)->mac.ops.get_media_type = StubMedia;
      hw(p)->mac.ops.get_device_caps = StubCaps;
    }
  }
};

TEST_F(DovraSfpTest, SfpModulesByKindVendorAndPort) {
  Start();
  struct Case {
    const char* name;
    ModuleImage module;
    u32 port;
    bool allow;
    u16 caps;
    s32 status;
    u32 sfp_type, phy_type;
    bool multispeed;
  } cases[] = {
      {"passive cable", ModuleImage::PassiveCable(), 0, false, 0, 0, 3, 14, false},
      {"passive cable, port 1", ModuleImage::PassiveCable(), 1, false, 0, 0, 4, 14, false},
      {"passive 00-40-76", ModuleImage::PassiveCable(0x00407600), 0, false, 0, 0, 3, 13, false},
      {"active limiting", ModuleImage::ActiveCable(), 0, false, 0, 0, 7, 15, false},
      {"active linear", ModuleImage::ActiveCable(sim::dovra::kOuiOther, false), 0, false, 0, 0,
       0xFFFF, 15, false},
      {"active 00-90-65", ModuleImage::ActiveCable(0x00906500), 1, false, 0, 0, 8, 18, false},
      {"SR, refused", ModuleImage::Sr(), 0, false, 0, DOVRA_ERR_SFP_NOT_SUPPORTED, 5, 25, false},
      {"SR, allowed", ModuleImage::Sr(), 0, true, 0, 0, 5, 19, false},
      {"SR, any module", ModuleImage::Sr(), 0, false, 1, 0, 5, 19, false},
      {"SR, the maker's", ModuleImage::Sr(kMaker), 0, false, 0, 0, 5, 20, false},
      {"LR 00-17-6A", ModuleImage::Lr(0x00176A00), 1, false, 0, DOVRA_ERR_SFP_NOT_SUPPORTED, 6, 25,
       false},
      {"LR 00-90-65", ModuleImage::Lr(0x00906500), 1, true, 0, 0, 6, 17, false},
      {"ER", ModuleImage::Er(), 0, false, 0, 0, 15, 19, false},
      {"ER, port 1", ModuleImage::Er(), 1, false, 0, 0, 16, 19, false},
      {"1000BASE-T", ModuleImage::Base1000T(), 1, false, 0, 0, 10, 19, false},
      {"1000BASE-SX", ModuleImage::Sx(), 0, false, 0, 0, 11, 19, false},
      {"1000BASE-LX", ModuleImage::Lx(), 1, false, 0, 0, 14, 19, false},
      {"SR+SX", ModuleImage::MultispeedSrSx(kMaker), 1, false, 0, 0, 6, 20, true},
      {"LR+LX", ModuleImage::MultispeedLrLx(), 0, true, 0, 0, 5, 19, true},
      // 00-40-76 optics are an unknown vendor's: no kind left by an earlier
      // module decides their acceptance.
      {"SR 00-40-76", ModuleImage::Sr(0x00407600), 0, false, 0, DOVRA_ERR_SFP_NOT_SUPPORTED, 5, 25,
       false},
      {"SR 00-40-76, allowed", ModuleImage::Sr(0x00407600), 0, true, 0, 0, 5, 19, false},
  };
  for (const Case& c : cases) {
    port(c.port).SeatModule(c.module);
    struct dovra_hw* h = hw(c.port);
    h->allow_unsupported_sfp = c.allow;
    g_caps = c.caps;
    h->phy.type = dovra_phy_sfp_velmar;  // left by an earlier module
    h->phy.sfp_type = 0x1234;
    h->phy.sfp_setup_needed = false;
    h->phy.multispeed_fiber = !c.multispeed;
    EXPECT_EQ(dovra_identify_module_generic(h), c.status) << c.name;
    EXPECT_EQ(h->phy.sfp_type, c.sfp_type) << c.name;
    EXPECT_EQ(h->phy.type, c.phy_type) << c.name;
    EXPECT_EQ(h->phy.multispeed_fiber, c.multispeed) << c.name;
    EXPECT_TRUE(h->phy.sfp_setup_needed) << c.name;
    EXPECT_EQ(h->phy.id, 3u) << c.name;
  }
}

TEST_F(DovraSfpTest, ModulesThatAreNotThereOrNoSfp) {
  Start();
  port().SeatModule(ModuleImage::NotSfp());
  hw()->phy.sfp_type = dovra_sfp_type_sr;
  EXPECT_EQ(dovra_identify_sfp_module_generic(hw()), DOVRA_ERR_SFP_NOT_SUPPORTED);
  EXPECT_EQ(hw()->phy.type, dovra_phy_sfp_unsupported);
  EXPECT_EQ(hw()->phy.sfp_type, dovra_sfp_type_sr) << "left as it was";
  port().RemoveModule();
  EXPECT_EQ(dovra_identify_sfp_module_generic(hw()), DOVRA_ERR_SFP_NOT_PRESENT);
  EXPECT_EQ(hw()->phy.sfp_type, dovra_sfp_type_not_present);
  EXPECT_EQ(hw()->phy.type, dovra_phy_unknown);
  EXPECT_EQ(hw()->phy.id, 0u);
  // The same module again: no new set-up needed.
  port().SeatModule(ModuleImage::PassiveCable());
  ASSERT_EQ(dovra_identify_module_generic(hw()), DOVRA_SUCCESS);
  hw()->phy.sfp_setup_needed = false;
  ASSERT_EQ(dovra_identify_module_generic(hw()), DOVRA_SUCCESS);
  EXPECT_FALSE(hw()->phy.sfp_setup_needed);
  // Media that take no module.
  g_media = dovra_media_type_copper;
  EXPECT_EQ(dovra_identify_module_generic(hw()), DOVRA_ERR_SFP_NOT_PRESENT);
  EXPECT_EQ(hw()->phy.sfp_type, dovra_sfp_type_not_present);
  g_media = dovra_media_type_fiber;
}

TEST_F(DovraSfpTest, QsfpModules) {
  Start();
  g_media = dovra_media_type_fiber_qsfp;
  struct Case {
    const char* name;
    ModuleImage module;
    bool allow;
    s32 status;
    u32 sfp_type, phy_type;
  } cases[] = {
      {"passive", ModuleImage::QsfpPassiveCable(), false, 0, 3, 21},
      {"active", ModuleImage::QsfpActiveCable(), false, 0, 7, 22},
      {"active, before the bit", ModuleImage::QsfpActiveCable(true), false, 0, 7, 22},
      {"SR, the maker's", ModuleImage::QsfpSr(kMaker), false, 0, 5, 23},
      {"LR, refused", ModuleImage::QsfpLr(), false, DOVRA_ERR_SFP_NOT_SUPPORTED, 5, 25},
      {"LR, allowed", ModuleImage::QsfpLr(), true, 0, 5, 24},
      {"an SFP in the cage", ModuleImage::Sr(), false, DOVRA_ERR_SFP_NOT_SUPPORTED, 5, 25},
  };
  for (const Case& c : cases) {
    port().SeatModule(c.module);
    hw()->allow_unsupported_sfp = c.allow;
    hw()->phy.type = 0;
    hw()->phy.id = 0;
    EXPECT_EQ(dovra_identify_module_generic(hw()), c.status) << c.name;
    EXPECT_EQ(hw()->phy.sfp_type, c.sfp_type) << c.name;
    EXPECT_EQ(hw()->phy.type, c.phy_type) << c.name;
    EXPECT_EQ(hw()->phy.id, c.module.a0[0] == 0x0D ? 0x0Du : 0u) << c.name;
  }
  // A fixed cable with no sign of being active is refused.
  ModuleImage unknown = ModuleImage::QsfpActiveCable(true);
  unknown.a0[146] = 0;
  port().SeatModule(unknown);
  EXPECT_EQ(dovra_identify_module_generic(hw()), DOVRA_ERR_SFP_NOT_SUPPORTED);
  EXPECT_EQ(hw()->phy.type, dovra_phy_sfp_unsupported);
  port().RemoveModule();
  EXPECT_EQ(dovra_identify_module_generic(hw()), DOVRA_ERR_SFP_NOT_PRESENT);
  g_media = dovra_media_type_fiber;
}

TEST_F(DovraSfpTest, ThePhysicalLayerOfTheModule) {
  Start();
  struct Case {
    ModuleImage module;
    u32 media;
    u64 layer;
  } cases[] = {
      {ModuleImage::PassiveCable(), dovra_media_type_fiber, 0x8},
      {ModuleImage::ActiveCable(), dovra_media_type_fiber, 0x2000},
      {ModuleImage::ActiveCable(0x00906500), dovra_media_type_fiber, 0x2000},
      {ModuleImage::Sr(kMaker), dovra_media_type_fiber, 0x40},
      {ModuleImage::Lr(kMaker), dovra_media_type_fiber, 0x10},
      {ModuleImage::Base1000T(kMaker), dovra_media_type_fiber, 0x2},
      {ModuleImage::Sx(kMaker), dovra_media_type_fiber, 0x4000},
      {ModuleImage::Lx(kMaker), dovra_media_type_fiber, 0},
      {ModuleImage::QsfpPassiveCable(), dovra_media_type_fiber_qsfp, 0x8},
      {ModuleImage::QsfpActiveCable(), dovra_media_type_fiber_qsfp, 0x2000},
      {ModuleImage::QsfpSr(kMaker), dovra_media_type_fiber_qsfp, 0x40},
      {ModuleImage::QsfpLr(kMaker), dovra_media_type_fiber_qsfp, 0x10},
  };
  for (const Case& c : cases) {
    g_media = c.media;
    port().SeatModule(c.module);
    EXPECT_EQ(dovra_get_supported_phy_sfp_layer_generic(hw()), c.layer);
  }
  port().RemoveModule();
  EXPECT_EQ(dovra_get_supported_phy_sfp_layer_generic(hw()), 0u);
  // Media without a module: no layer, whatever kind an earlier module left.
  g_media = dovra_media_type_copper;
  hw()->phy.type = dovra_phy_sfp_passive_unknown;
  EXPECT_EQ(dovra_get_supported_phy_sfp_layer_generic(hw()), 0u);
  g_media = dovra_media_type_fiber;
}

TEST_F(DovraSfpTest, DovraAClassifiesThroughItsNlPhy) {
  StartMachine(nalids::dovra::kASr[0]);
  ASSERT_EQ(dovra_init_shared_code(hw()), DOVRA_SUCCESS);
  ASSERT_EQ(dovra_identify_phy(hw()), DOVRA_SUCCESS);
  struct Case {
    ModuleImage module;
    u32 sfp_type;
  } cases[] = {{ModuleImage::PassiveCable(), dovra_sfp_type_da_cu},
               {ModuleImage::Sr(), dovra_sfp_type_sr},
               {ModuleImage::Lr(), dovra_sfp_type_lr},
               {ModuleImage::Er(), dovra_sfp_type_unknown}};
  for (const Case& c : cases) {
    port().SeatModule(c.module);
    EXPECT_EQ(dovra_identify_module_generic(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(hw()->phy.sfp_type, c.sfp_type);
    EXPECT_EQ(hw()->phy.type, dovra_phy_nl) << "the NL PHY keeps its type";
  }
  // An unreadable module: the NL PHY's read does not pass.
  port().RemoveModule();
  EXPECT_EQ(dovra_identify_module_generic(hw()), DOVRA_ERR_SFP_NOT_PRESENT);
  EXPECT_EQ(hw()->phy.type, dovra_phy_nl);
  EXPECT_EQ(hw()->phy.sfp_type, dovra_sfp_type_not_present);
  u8 byte = 0;
  EXPECT_EQ(dovra_read_i2c_eeprom(hw(), 0, &byte), DOVRA_ERR_SFP_NOT_PRESENT);
  hw()->phy.type = dovra_phy_tn;
  EXPECT_EQ(dovra_read_i2c_eeprom(hw(), 0, &byte), DOVRA_ERR_PHY);
}

// The NVM read, failing at one word.
s32 (*g_nvm_read)(struct dovra_hw*, u16, u16*) = nullptr;
u32 g_failing_word = 0;
s32 ReadFailingAt(struct dovra_hw* hw, u16 offset, u16* data) {
  if (offset == g_failing_word) return DOVRA_ERR_EEPROM;
  return g_nvm_read(hw, offset, data);
}

TEST_F(DovraSfpTest, InitSequenceLookups) {
  Start();
  std::vector<u16>& words = model().nvm().words();
  const std::vector<u16> image = words;
  struct Case {
    u32 sfp_type;
    s32 status;
    u16 data;
  } cases[] = {
      {dovra_sfp_type_srlr_core0, 0, sim::dovra::kNvmSfpSequence[2]},
      {dovra_sfp_type_1g_cu_core0, 0, sim::dovra::kNvmSfpSequence[2]},
      {dovra_sfp_type_er_core1, 0, sim::dovra::kNvmSfpSequence[3]},
      {dovra_sfp_type_da_cu_core1, 0, sim::dovra::kNvmSfpSequence[1]},
      {dovra_sfp_type_lr, 0, sim::dovra::kNvmNlScript[2]},
      {dovra_sfp_type_unknown, DOVRA_ERR_SFP_NOT_SUPPORTED, 0},
      {dovra_sfp_type_not_present, DOVRA_ERR_SFP_NOT_PRESENT, 0},
  };
  for (const Case& c : cases) {
    hw()->phy.sfp_type = c.sfp_type;
    u16 list = 0, data = 0;
    EXPECT_EQ(dovra_get_sfp_init_sequence_offsets(hw(), &list, &data), c.status) << c.sfp_type;
    if (c.status == DOVRA_SUCCESS) {
      EXPECT_EQ(data, c.data) << c.sfp_type;
      EXPECT_EQ(words[list], c.data) << "the list word that held it";
    }
  }
  u16 list = 0, data = 0;
  hw()->phy.sfp_type = dovra_sfp_type_srlr_core0;
  // No list, an empty list, a block of 0, and a list without its end.
  for (u16 pointer : {0x0000, 0xFFFF}) {
    words[DOVRA_PHY_INIT_OFFSET_NL] = pointer;
    EXPECT_EQ(dovra_get_sfp_init_sequence_offsets(hw(), &list, &data), DOVRA_ERR_SFP_NO_INIT_SEQ);
  }
  words = image;
  words[sim::dovra::kNvmInitList + 1] = 0xFFFF;
  EXPECT_EQ(dovra_get_sfp_init_sequence_offsets(hw(), &list, &data), DOVRA_ERR_SFP_NOT_SUPPORTED);
  words = image;
  words[sim::dovra::kNvmInitList + 2 + 2 * dovra_sfp_type_srlr_core0] = 0;
  EXPECT_EQ(dovra_get_sfp_init_sequence_offsets(hw(), &list, &data), DOVRA_ERR_SFP_NOT_SUPPORTED);
  words = image;
  for (u32 i = sim::dovra::kNvmInitList + 1; i < words.size(); i++) words[i] = 0x0002;
  EXPECT_EQ(dovra_get_sfp_init_sequence_offsets(hw(), &list, &data), DOVRA_ERR_SFP_NOT_SUPPORTED);
  // The list holds pairs: a block address equal to the id looked for is no
  // entry.
  words = image;
  words[sim::dovra::kNvmInitList + 2] = dovra_sfp_type_srlr_core0;
  ASSERT_EQ(dovra_get_sfp_init_sequence_offsets(hw(), &list, &data), DOVRA_SUCCESS);
  EXPECT_EQ(data, sim::dovra::kNvmSfpSequence[2]);
  // An unknown module is refused before the list is looked at.
  words = image;
  words[DOVRA_PHY_INIT_OFFSET_NL] = 0;
  hw()->phy.sfp_type = dovra_sfp_type_unknown;
  EXPECT_EQ(dovra_get_sfp_init_sequence_offsets(hw(), &list, &data), DOVRA_ERR_SFP_NOT_SUPPORTED);
  hw()->phy.sfp_type = dovra_sfp_type_srlr_core0;
  // A read that fails: at the list pointer, inside the list, at the block address.
  words = image;
  g_nvm_read = hw()->eeprom.ops.read;
  hw()->eeprom.ops.read = ReadFailingAt;
  const struct {
    u32 word;
    s32 status;
  } failures[] = {{DOVRA_PHY_INIT_OFFSET_NL, DOVRA_ERR_SFP_NO_INIT_SEQ},
                  {sim::dovra::kNvmInitList + 3, DOVRA_ERR_PHY},
                  {sim::dovra::kNvmInitList + 2 + 2 * dovra_sfp_type_srlr_core0, DOVRA_ERR_PHY}};
  for (const auto& f : failures) {
    g_failing_word = f.word;
    EXPECT_EQ(dovra_get_sfp_init_sequence_offsets(hw(), &list, &data), f.status) << f.word;
  }
  hw()->eeprom.ops.read = g_nvm_read;
  model().faults().Set("nvm.eerd_never_done");
  EXPECT_EQ(dovra_get_sfp_init_sequence_offsets(hw(), &list, &data), DOVRA_ERR_SFP_NO_INIT_SEQ);
}

TEST_F(DovraSfpTest, TheSfpLomBoardHasNoSequenceForACable) {
  StartMachine(nalids::dovra::kASfpLom);
  ASSERT_EQ(dovra_init_shared_code(hw()), DOVRA_SUCCESS);
  hw()->phy.sfp_type = dovra_sfp_type_da_cu;
  u16 list = 0, data = 0;
  EXPECT_EQ(dovra_get_sfp_init_sequence_offsets(hw(), &list, &data), DOVRA_ERR_SFP_NOT_SUPPORTED);
  hw()->phy.sfp_type = dovra_sfp_type_sr;
  EXPECT_EQ(dovra_get_sfp_init_sequence_offsets(hw(), &list, &data), DOVRA_SUCCESS);
}

}  // namespace
}  // namespace dovra_sfp_test
