// Review of the module's link operations: the PHY-type groups at their
// edges, the request mask auto-negotiation uses, the emulation platform's
// link, the PHY-abilities report mode of each operation, the lenient mode
// of firmware that has none, and a link-status event behind another event.
#include <gtest/gtest.h>

#include <vector>

#include "harro_i.h"
#include "harro_i_link.h"
#include "harro_i_misc.h"
#include "harro_module_bed.h"
#include "nalcodes.h"
#include "nalflash.h"

namespace harro_link_review_test {
namespace {

using harromodulebed::HarroModuleTest;

constexpr uint64_t k1G = 1ull << 3, k100G = 1ull << 51;
constexpr uint16_t kOpAbilities = 0x0600;

uint64_t Get64(const std::vector<uint8_t>& b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = v << 8 | b.at(at + static_cast<size_t>(i));
  return v;
}

// The group table in both directions at the edges of each group.
TEST(HarroLinkReviewTable, PhyTypeGroupsAtTheirEdges) {
  struct Case {
    uint64_t low, high;
    u32 speed;
  };
  const Case cases[] = {
      {1ull << 1, 0, 0x8},     {1ull << 2, 0, 0x20},    {1ull << 18, 0, 0x80},
      {1ull << 19, 0, 0x1000}, {1ull << 29, 0, 0x1000}, {1ull << 30, 0, 0x200},
      {1ull << 50, 0, 0x2000}, {1ull << 51, 0, 0x4000}, {0, 1ull << 0, 0x4000},
      {0, 1ull << 4, 0x4000},  {0, 1ull << 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.low << " " << c.high);
    EXPECT_EQ(_NalHarroSpeedOfPhyTypes(c.low, c.high), c.speed);
  }
  uint64_t low = 0, high = 0;
  for (u32 speed : {0x4u, 0x8u}) {
    _NalHarroPhyTypesOfSpeeds(speed, &low, &high);
    EXPECT_EQ(low, 0x3ull) << "either 100 Mb bit";
    EXPECT_EQ(high, 0ull);
  }
  _NalHarroPhyTypesOfSpeeds(0x4000, &low, &high);
  EXPECT_EQ(low, ~((1ull << 51) - 1));
  EXPECT_EQ(high, 0x1Full);
  _NalHarroPhyTypesOfSpeeds(0x1000, &low, &high);
  EXPECT_EQ(low, ((1ull << 30) - 1) & ~((1ull << 19) - 1));
}

class HarroLinkReview : public HarroModuleTest {
 protected:
  // The report modes of the abilities requests since the last call.
  std::vector<u16> ReportModes() {
    std::vector<u16> modes;
    for (const auto& c : TakeLog()) {
      if (c.desc.opcode() == kOpAbilities) modes.push_back(c.desc.Get16(18) & 0xFFFE);
    }
    return modes;
  }
};

// Auto-negotiation programs the advertised mask, a forced reset the forced
// one, whatever the other holds.
TEST_F(HarroLinkReview, ResetLinkTakesTheMaskOfItsMode) {
  for (const bool autoneg : {true, false}) {
    SCOPED_TRACE(autoneg);
    Start({{"phy_types_low", k1G | k100G},
           {"partner_phy_types_low", k1G | k100G},
           {"link_up_delay_ms", 0}});
    NAL_LINK_SETTINGS s = {};
    s.Size = NAL_LINK_RECORD_SIZE;
    s.AutoNegEnabled = autoneg ? 1 : 0;
    s.AutoNegAdvertisedSpeedDuplex = autoneg ? 0x20 : 0x4000;
    s.ForcedSpeedDuplex = autoneg ? 0x4000 : 0x20;
    NAL_LINK_STATE state = {};
    EXPECT_EQ(_NalHarroResetLink(handle(), &s, &state), NAL_SUCCESS);
    const sim::harro::PortView v = link().Port(0);
    ASSERT_EQ(v.phy_config.size(), 24u);
    EXPECT_EQ(Get64(v.phy_config, 0), k1G);
  }
}

// A forced reset on a lenient adapter keeps built masks that are only
// non-zero in their high half.
TEST_F(HarroLinkReview, ForcedLenientResetKeepsHighOnlyTypes) {
  Start({{"phy_types_low", k1G},
         {"phy_types_high", 1},
         {"partner_phy_types_low", k1G},
         {"partner_phy_types_high", 1},
         {"link_up_delay_ms", 0},
         {"lenient_link_mode", false}});
  hw()->api_maj_ver = 1;
  hw()->api_min_ver = 7;
  NAL_LINK_SETTINGS s = {};
  s.Size = NAL_LINK_RECORD_SIZE;
  s.AutoNegEnabled = 0;
  s.ForcedSpeedDuplex = 0x4000;
  NAL_LINK_STATE state = {};
  (void)_NalHarroResetLink(handle(), &s, &state);
  const sim::harro::PortView v = link().Port(0);
  ASSERT_EQ(v.phy_config.size(), 24u);
  EXPECT_EQ(Get64(v.phy_config, 0), 0u);
  EXPECT_EQ(Get64(v.phy_config, 8), 1u);
}

// On the emulation platform a link the firmware reports down counts as up.
TEST_F(HarroLinkReview, EmulationForcesTheLinkUp) {
  Start({{"device_id", nalids::harro::kSingleId}, {"partner_phy_types_low", 0}});
  ASSERT_EQ(hw()->emulation, 1);
  EXPECT_EQ(_NalHarroGetLinkStatus(handle()), TRUE);
  hw()->emulation = 0;
  EXPECT_EQ(_NalHarroGetLinkStatus(handle()), FALSE);
}

// Capabilities of a lenient adapter come from report mode 0, the link
// enable from mode 4; firmware before API 1.5.2 is never lenient and is not
// asked.
TEST_F(HarroLinkReview, AbilitiesReportModes) {
  Start({{"phy_types_low", k1G | k100G}, {"lenient_link_mode", false}});
  hw()->api_maj_ver = 1;
  hw()->api_min_ver = 7;
  u32 caps = 0;
  ASSERT_EQ(_NalHarroGetLinkCapabilities(handle(), &caps), NAL_SUCCESS);
  EXPECT_EQ(ReportModes(), (std::vector<u16>{2, 0})) << "the lenient query, then the raw abilities";
  ASSERT_EQ(_NalHarroSetLinkStatus(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(ReportModes(), (std::vector<u16>{4}));

  hw()->api_min_ver = 4;
  u8 lenient = 0xAA;
  ASSERT_EQ(_NalHarroGetLenientMode(handle(), &lenient), NAL_SUCCESS);
  EXPECT_EQ(lenient, FALSE);
  EXPECT_TRUE(ReportModes().empty());
}

// A link-status event behind another event is still seen.
TEST_F(HarroLinkReview, LinkChangeBehindAnotherEvent) {
  Start();
  for (const u16 opcode : {u16{0x0680}, u16{0x0607}}) {
    sim::aq::Event event;
    event.desc.set_opcode(opcode);
    firmware().PostEvent(0, sim::harro::kSetAdmin, std::move(event));
  }
  EXPECT_EQ(_NalHarroHasLinkStatusChanged(handle()), TRUE);
  EXPECT_EQ(_NalHarroHasLinkStatusChanged(handle()), FALSE) << "consumed";
}

// A reset with media but no link still programs and restarts the PHY:
// media, not link, decides.
TEST_F(HarroLinkReview, ResetWithMediaButNoLinkConfigures) {
  Start({{"phy_types_low", k1G}, {"partner_phy_types_low", 0}, {"link_up_delay_ms", 0}});
  NAL_LINK_STATE state = {};
  EXPECT_EQ(_NalHarroResetLink(handle(), nullptr, &state), NAL_NO_LINK);
  EXPECT_EQ(link().Port(0).restarts, 1u);
  EXPECT_EQ(link().Port(0).phy_config.size(), 24u);
}

// With media but no link the media type comes from the highest PHY type
// the abilities list: the high half first, else the low half.
TEST_F(HarroLinkReview, MediaTypeFromTheHighestAbility) {
  struct Case {
    uint64_t low, high;
    u32 media;
  };
  // Low bits 2 (copper) and 3 (fiber); high bits 0 (backplane) and 4
  // (direct attach with a cage).
  for (const Case c : {Case{0xC, 0, 1}, Case{0xC, 0x11, 6}}) {
    SCOPED_TRACE(c.high);
    Start({{"phy_types_low", c.low},
           {"phy_types_high", c.high},
           {"partner_phy_types_low", 0},
           {"cage", true}});
    EXPECT_EQ(_NalHarroGetMediaType(handle()), c.media);
  }
}

// The FEC mode is auto (2) whenever the abilities' capability byte has
// bit 7, whatever the option bits say.
TEST_F(HarroLinkReview, FecModeAutoFromTheCapabilityByte) {
  Start({{"abilities_caps", 0xB3}});
  u32 mode = 0;
  ASSERT_EQ(_NalHarroGetFecMode(handle(), &mode), NAL_SUCCESS);
  EXPECT_EQ(mode, 2u);
}

// Side-band commands that fail (no side-band queue) are the QUELL failure,
// for the write as for the read.
TEST_F(HarroLinkReview, SidebandCommandFailures) {
  Start({{"sb_enable", 0xFF}});
  u32 value = 0;
  EXPECT_EQ(_NalHarroWriteSbQuellRegister(handle(), 0x10, 2, 1), NAL_QUELL_ACCESS_FAILED);
  EXPECT_EQ(_NalHarroReadSbQuellRegister(handle(), 0x10, 2, &value), NAL_QUELL_ACCESS_FAILED);
}

// The configuration-field read gives back the ownership it took.
TEST_F(HarroLinkReview, NvmConfigReadGivesTheOwnershipBack) {
  Start();
  NAL_ADAPTER_INTERFACE& ops = adapter()->NalInterface;
  ops.AcquireFlashOwnership = [](NAL_ADAPTER_HANDLE h, BOOLEAN) -> NAL_STATUS {
    _NalHarroGetHw(h)->flash_owned = 1;
    return NAL_SUCCESS;
  };
  ops.ReleaseFlashOwnership = [](NAL_ADAPTER_HANDLE h) -> NAL_STATUS {
    _NalHarroGetHw(h)->flash_owned = 0;
    return NAL_SUCCESS;
  };
  u8 buffer[16] = {};
  u16 count = 0;
  (void)_NalHarroReadNvmConfig(handle(), 0x12, buffer, sizeof(buffer), &count);
  EXPECT_EQ(hw()->flash_owned, 0);
  EXPECT_FALSE(adapter()->FlashInfo.ReadOwnership);
}

// A failed I2C read still stores what it got: nothing, so 0.
TEST_F(HarroLinkReview, FailedI2cReadStoresZero) {
  Start();
  u8 value = 0x5A;
  model().faults().Set("aq.answer", u64{0x06EE} | u64{5} << 16 | u64{1} << 32);
  EXPECT_EQ(_NalHarroReadI2CByte(handle(), 0x10, 0xA0, &value), NAL_AQ_COMMAND_FAILED);
  EXPECT_EQ(value, 0);
}

}  // namespace
}  // namespace harro_link_review_test
