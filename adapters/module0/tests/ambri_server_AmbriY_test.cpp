// AmbriY to AmbriAC against the Ambri model: media detection from the link
// mode, the MDIO destination and the SFP module's identification bytes, the
// SGMII register range, the per-port PHY locks, the semaphore timeout and
// the Marvell initialization sequences.
#include <gmock/gmock.h>

#include <vector>

#include "ambri_server_fixture.h"

namespace ambri_server_AmbriY_test {
namespace {

using ::testing::HasSubstr;
using namespace ambriservertest;

// Runs the AmbriZ routines on a modelled adapter and checks their status, the software state and
// the registers read back with Reg(). StartZ(), or the same steps written out in a test, starts
// the machine and sets the MAC type first; the test then installs the PHY function pointers it
// needs, either driver routines or stubs. The stubs record into globals, so a test clears those
// before its first call. Media detection is driven by a table.
constexpr u16 kAmbriZ = AMBR_DEV_ID(ambr_AmbriZ, 0);

class AmbriYTest : public ServerTest {
 protected:
  void StartZ() {
    Start(kAmbriZ);
    ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
    hw()->mac.ops.acquire_swfw_sync = ambr_acquire_swfw_sync_AmbriY;
    hw()->mac.ops.release_swfw_sync = ambr_release_swfw_sync_AmbriY;
  }
};

struct MediaCase {
  const char* name;
  u32 link_mode;
  bool mdio;       // MDIC destination bit
  bool no_module;  // every I2C cycle fails
  u8 identifier;   // module byte 0
  u8 eth_flags;    // module byte 6
  enum ambr_media_type media;
  bool sgmii;
  bool ok;
  u32 link_mode_after;
};

// The two NoModule rows fail on I2C and expect ok to be false, yet still expect the media and
// SGMII state that fit the link mode. With a module, byte 6 can overrule the link mode: identifier
// 2 with 0x08 turns SERDES into SGMII, and identifier 3 with 0x02 turns SGMII into SERDES.
// Identifier 1 does not count as a plugged module, and its row stays on SERDES.
const MediaCase kMediaCases[] = {
    {"InternalPhy", AMBR_CTRL_EXT_LINK_MODE_PHY, false, false, 0, 0, ambr_media_type_copper, false,
     true, AMBR_CTRL_EXT_LINK_MODE_PHY},
    {"Kx", AMBR_CTRL_EXT_LINK_MODE_KX, false, false, 0, 0, ambr_media_type_internal_serdes, false,
     true, AMBR_CTRL_EXT_LINK_MODE_KX},
    {"SgmiiOnMdio", AMBR_CTRL_EXT_LINK_MODE_SGMII, true, false, 0, 0, ambr_media_type_copper, true,
     true, AMBR_CTRL_EXT_LINK_MODE_SGMII},
    {"SgmiiNoModule", AMBR_CTRL_EXT_LINK_MODE_SGMII, false, true, 0, 0, ambr_media_type_copper,
     true, false, AMBR_CTRL_EXT_LINK_MODE_SGMII},
    {"SerdesNoModule", AMBR_CTRL_EXT_LINK_MODE_SERDES, false, true, 0, 0,
     ambr_media_type_internal_serdes, false, false, AMBR_CTRL_EXT_LINK_MODE_SERDES},
    {"FxKeepsLinkMode", AMBR_CTRL_EXT_LINK_MODE_SGMII, false, false, 3, 0x20,
     ambr_media_type_internal_serdes, true, true, AMBR_CTRL_EXT_LINK_MODE_SGMII},
    {"LxMovesToSerdes", AMBR_CTRL_EXT_LINK_MODE_SGMII, false, false, 3, 0x02,
     ambr_media_type_internal_serdes, false, true, AMBR_CTRL_EXT_LINK_MODE_SERDES},
    {"CopperModuleMovesToSgmii", AMBR_CTRL_EXT_LINK_MODE_SERDES, false, false, 2, 0x08,
     ambr_media_type_copper, true, true, AMBR_CTRL_EXT_LINK_MODE_SGMII},
    {"UnknownIdentifierFallsBack", AMBR_CTRL_EXT_LINK_MODE_SERDES, false, false, 1, 0x02,
     ambr_media_type_internal_serdes, false, true, AMBR_CTRL_EXT_LINK_MODE_SERDES},
};

class AmbriYMediaTest : public AmbriYTest, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(AmbriYMediaTest, DecidesMediaFromLinkModeAndModule) {
  const MediaCase& c = GetParam();
  StartZ();
  model().sfp()[0] = c.identifier;
  model().sfp()[6] = c.eth_flags;
  model().faults().Set("mdic.error", c.no_module);
  ambr_write_reg(hw(), AMBR_MDIC, c.mdio ? AMBR_MDIC_DEST : 0);
  // Keeps the other bits of the register and starts with the I2C bit clear, so that the check
  // after the call can tell whether detection put the bit back.
  const u32 before =
      (Reg(AMBR_CTRL_EXT) & ~(AMBR_CTRL_EXT_LINK_MODE_MASK | AMBR_CTRL_EXT_I2C_ENABLED)) |
      c.link_mode;
  ambr_write_reg(hw(), AMBR_CTRL_EXT, before);

  const s32 status = ambr_get_media_type_AmbriY(hw());
  EXPECT_EQ(status == AMBR_SUCCESS, c.ok) << status;
  EXPECT_EQ(hw()->phy.media_type, c.media);
  EXPECT_EQ(ambr_sgmii_active_AmbriY(hw()), c.sgmii);
  const u32 after = Reg(AMBR_CTRL_EXT);
  EXPECT_EQ(after & AMBR_CTRL_EXT_LINK_MODE_MASK, c.link_mode_after);
  EXPECT_EQ(after & AMBR_CTRL_EXT_I2C_ENABLED, 0u);  // left as it was
  // Only identifiers 2 and 3 count as plugged; rows that leave byte 0 at 0 expect false.
  EXPECT_EQ(hw()->dev_spec.AmbriY.module_plugged, c.identifier == 2 || c.identifier == 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, AmbriYMediaTest, ::testing::ValuesIn(kMediaCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AmbriYTest, UnrecognisedModuleIsReported) {
  StartZ();
  model().sfp()[0] = 3;
  model().sfp()[6] = 0x00;
  ambr_write_reg(hw(), AMBR_CTRL_EXT, AMBR_CTRL_EXT_LINK_MODE_SERDES);
  CaptureDebug();
  // An unknown module is not an error: the status is success, and the outcome shows in media_type
  // and the debug message. Byte 6 is 0, so no media flag is set.
  EXPECT_EQ(ambr_set_sfp_media_type_AmbriY(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.media_type, ambr_media_type_unknown);
  EXPECT_THAT(Debug(), HasSubstr("PHY module has not been recognized"));
}

int g_acquires = 0;
s32 CountingAcquire(struct ambr_hw*) {
  g_acquires++;
  return AMBR_SUCCESS;
}
void NoRelease(struct ambr_hw*) {}

// 256 is the first offset out of range. Both routines must refuse it before they ask for the PHY
// lock, so the count stays 0 and nothing needs releasing.
TEST_F(AmbriYTest, SgmiiOffsetAbove255IsRefusedBeforeLocking) {
  StartZ();
  g_acquires = 0;
  hw()->phy.ops.acquire = CountingAcquire;
  hw()->phy.ops.release = NoRelease;
  u16 value = 0;
  EXPECT_EQ(ambr_read_phy_reg_sgmii_AmbriY(hw(), 256, &value), AMBR_ERR_PARAM);
  EXPECT_EQ(ambr_write_phy_reg_sgmii_AmbriY(hw(), 256, 1), AMBR_ERR_PARAM);
  EXPECT_EQ(g_acquires, 0);
}

TEST_F(AmbriYTest, EachPortLocksItsOwnPhyBit) {
  StartZ();
  const u16 masks[] = {0x0002, 0x0004, 0x0020, 0x0040};
  for (u8 port = 0; port < 4; port++) {
    hw()->bus.func = port;
    ASSERT_EQ(ambr_acquire_phy_AmbriY(hw()), AMBR_SUCCESS);
    // The low half must equal one mask exactly, so taking a second port's bit as well would fail.
    // Port 2, for example, must show 0x0020 alone.
    EXPECT_EQ(Reg(AMBR_SW_FW_SYNC) & 0xFFFF, masks[port]) << int{port};
    ambr_release_phy_AmbriY(hw());
    EXPECT_EQ(Reg(AMBR_SW_FW_SYNC) & 0xFFFF, 0u);
  }
}

TEST_F(AmbriYTest, ResourceHeldByFirmwareTimesOut) {
  StartZ();
  model().SetFirmwareSyncBits(AMBR_SWFW_NVM_MASK);
  CaptureDebug();
  EXPECT_EQ(ambr_acquire_nvm_AmbriY(hw()), AMBR_ERR_SWFW_SYNC);
  EXPECT_THAT(Debug(), HasSubstr("SW_FW_SYNC timeout"));
  // The firmware's claim does not show in the low half, so 0 here means that the failed acquire
  // left no software bit behind.
  EXPECT_EQ(Reg(AMBR_SW_FW_SYNC) & 0xFFFF, 0u);
}

std::vector<std::pair<u32, u16>> g_writes;
s32 RecordWrite(struct ambr_hw*, u32 offset, u16 data) {
  g_writes.emplace_back(offset, data);
  return AMBR_SUCCESS;
}
s32 CommitOk(struct ambr_hw*) {
  return AMBR_SUCCESS;
}

TEST_F(AmbriYTest, MarvellSequencesRunOnlyForTheirPhy) {
  StartZ();
  hw()->phy.ops.write_reg = RecordWrite;
  hw()->phy.ops.commit = CommitOk;
  g_writes.clear();
  hw()->phy.id = AMBR_PHY_ID_M88E1543;
  EXPECT_EQ(ambr_initialize_M88E1512_phy(hw()), AMBR_SUCCESS);
  EXPECT_TRUE(g_writes.empty());
  EXPECT_EQ(ambr_initialize_M88E1543_phy(hw()), AMBR_SUCCESS);
  ASSERT_EQ(g_writes.size(), 16u);
  // Entry 7 tells the two sequences apart: register 17 gets 0xDC0C here and 0xCC0C in the M88E1512
  // run. The last two entries pin the order at the end, register 0 before register 22.
  EXPECT_EQ(g_writes[7], (std::pair<u32, u16>{17, 0xDC0C}));
  EXPECT_EQ(g_writes[14], (std::pair<u32, u16>{0, 0x9140}));
  EXPECT_EQ(g_writes[15], (std::pair<u32, u16>{22, 0x0000}));

  g_writes.clear();
  hw()->phy.id = AMBR_PHY_ID_M88E1512;
  EXPECT_EQ(ambr_initialize_M88E1512_phy(hw()), AMBR_SUCCESS);
  ASSERT_EQ(g_writes.size(), 14u);
  EXPECT_EQ(g_writes[7], (std::pair<u32, u16>{17, 0xCC0C}));
  EXPECT_EQ(g_writes[10], (std::pair<u32, u16>{7, 0x000D}));
}

TEST_F(AmbriYTest, I2cSearchStopsAtTheFirstMarvellPhy) {
  const sim::ambri::PhyConfig config = sim::ambri::PhyConfig::M88(AMBR_PHY_ID_M88E1512, 3);
  // StartZ() takes no PHY, so its steps are repeated here with one at address 3.
  Start(kAmbriZ, {}, &config);
  ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
  hw()->mac.ops.acquire_swfw_sync = ambr_acquire_swfw_sync_AmbriY;
  hw()->mac.ops.release_swfw_sync = ambr_release_swfw_sync_AmbriY;
  hw()->phy.ops.acquire = ambr_acquire_phy_AmbriY;
  hw()->phy.ops.release = ambr_release_phy_AmbriY;
  hw()->phy.ops.read_reg = ambr_read_phy_reg_sgmii_AmbriY;
  hw()->dev_spec.AmbriY.sgmii_active = true;
  model().SetI2cPhy(true);
  CaptureDebug();
  EXPECT_EQ(ambr_get_phy_id_AmbriY(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.addr, 3u);
  EXPECT_EQ(hw()->phy.id, AMBR_PHY_ID_M88E1512);
  const std::string debug = Debug();
  EXPECT_THAT(debug, HasSubstr("PHY address 2 was unreadable"));
  EXPECT_THAT(debug, ::testing::Not(HasSubstr("address 4")));
}

TEST_F(AmbriYTest, I2cSearchWithoutAPhyFails) {
  StartZ();
  hw()->phy.ops.acquire = ambr_acquire_phy_AmbriY;
  hw()->phy.ops.release = ambr_release_phy_AmbriY;
  hw()->dev_spec.AmbriY.sgmii_active = true;
  model().SetI2cPhy(true);
  const u32 ctrl_ext = Reg(AMBR_CTRL_EXT);
  EXPECT_EQ(ambr_get_phy_id_AmbriY(hw()), AMBR_ERR_PHY);
  // A failed search must leave address 0, not the last one tried, and must restore AMBR_CTRL_EXT,
  // whose value was saved before the call for this check.
  EXPECT_EQ(hw()->phy.addr, 0u);
  EXPECT_EQ(Reg(AMBR_CTRL_EXT), ctrl_ext);
}

}  // namespace
}  // namespace ambri_server_AmbriY_test
