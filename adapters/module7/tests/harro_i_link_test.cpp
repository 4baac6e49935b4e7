// The module's link operations against the model's ports: the PHY types a
// link reset programs, the reset without media, the link state and its
// flow control, MAC loopback, capability trimming, link modes, media and
// SFP types, FEC, link-change events and the refused PHY registers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harro_module_bed.h"
#include "harro_nvm.h"
#include "nalapi_feat.h"
#include "nalcodes.h"
#include "sim/models/harro_nvm.h"

namespace harro_i_link_test {
namespace {

using harromodulebed::HarroModuleTest;

// Single bits of the low PHY type word, one type per speed. In the NAL speed masks used below, the
// 1, 25 and 100 Gb types answer to 0x20, 0x1000 and 0x4000.
constexpr uint64_t k1G = 1ull << 3, k10G = 1ull << 14, k25G = 1ull << 29, k100G = 1ull << 51;

// Reads eight bytes as a little-endian number, starting from the highest: the bytes 08 00 00 00 00
// 00 00 00 give 8, which is k1G. The at() calls throw on a short buffer, so a missing PHY
// configuration fails the test instead of being read out of bounds.
uint64_t Get64(const std::vector<uint8_t>& b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = v << 8 | b.at(at + static_cast<size_t>(i));
  return v;
}

class HarroLinkModuleTest : public HarroModuleTest {
 protected:
  // The same mask goes into the advertised and the forced speeds, so a case can switch autoneg
  // without caring which of the two fields the reset reads.
  NAL_LINK_SETTINGS Settings(bool autoneg, u32 speeds, u32 loopback = 0) {
    NAL_LINK_SETTINGS s = {};
    s.Size = NAL_LINK_RECORD_SIZE;
    s.AutoNegEnabled = autoneg ? 1 : 0;
    s.AutoNegAdvertisedSpeedDuplex = speeds;
    s.ForcedSpeedDuplex = speeds;
    s.LoopbackMode = loopback;
    return s;
  }
};

TEST_F(HarroLinkModuleTest, ResetLinkProgramsThePhyTypesOfTheRequest) {
  // The field low is the PHY type word the reset should write to the port, while speeds is the NAL
  // mask it is asked for.
  struct Case {
    const char* name;
    bool autoneg;
    u32 speeds;
    bool lenient;
    uint64_t low;
    NAL_STATUS result;
  };
  const uint64_t supported = k1G | k10G | k25G | k100G;
  const Case cases[] = {
      {"every type", true, 0x8000, false, supported, NAL_SUCCESS},
      {"1 Gb only", true, 0x20, false, k1G, NAL_SUCCESS},
      {"25 and 100 Gb", false, 0x5000, false, k25G | k100G, NAL_SUCCESS},
      {"10 Mb: none", false, 0x2, false, 0, NAL_NO_LINK},
      {"10 Mb on a lenient adapter: the PHY's types", false, 0x2, true, supported, NAL_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The model's key runs opposite to the case's flag: a lenient case starts with
    // lenient_link_mode false. The partner offers the same types as the port, so the link fails
    // only when no type at all is configured.
    Start({{"phy_types_low", supported},
           {"partner_phy_types_low", supported},
           {"link_up_delay_ms", 0},
           {"lenient_link_mode", !c.lenient}});
    // API 1.5.2 and later report the lenient mode.
    hw()->api_maj_ver = 1;
    hw()->api_min_ver = 7;
    NAL_LINK_SETTINGS s = Settings(c.autoneg, c.speeds);
    NAL_LINK_STATE state = {};
    EXPECT_EQ(_NalHarroResetLink(handle(), &s, &state), c.result);
    const sim::harro::PortView v = link().Port(0);
    // The size is asserted first because the checks below index into the buffer: bytes 0 to 7 are
    // the low type word, 8 to 15 the high one, and byte 16 the capability bits.
    ASSERT_EQ(v.phy_config.size(), 24u);
    EXPECT_EQ(Get64(v.phy_config, 0), c.low);
    EXPECT_EQ(Get64(v.phy_config, 8), 0u);
    EXPECT_EQ(v.phy_config[16] & 0x28, 0x28) << "link enable and auto link update";
    // The restart is sent even when no PHY type matched. In the strict 10 Mb case the port is
    // configured with zero types, restarted once, and only then reported as having no link.
    EXPECT_EQ(v.restarts, 1u);
    EXPECT_EQ(state.LinkEstablished, c.result == NAL_SUCCESS);
    if (c.result == NAL_SUCCESS) {
      // The highest configured type sets the speed: 25 and 100 Gb together come up at 0x4000. The
      // only successful case without the 100 Gb bit is 1 Gb, hence the plain 0x20 otherwise.
      EXPECT_EQ(state.LinkSpeedDuplex, c.low & k100G ? 0x4000u : 0x20u);
    }
  }
}

// With autoneg, a lenient adapter falls back to the PHY's own types only if bit 3 of the override
// record in the NVM is set. With the bit clear, an unmatched speed leaves no type and so no link.
TEST_F(HarroLinkModuleTest, AutoNegotiationOnALenientAdapterFollowsTheOverrideBit) {
  for (const bool bit3 : {false, true}) {
    SCOPED_TRACE(bit3);
    Start({{"link_up_delay_ms", 0}, {"lenient_link_mode", false}});
    hw()->api_maj_ver = 1;
    hw()->api_min_ver = 7;
    ASSERT_EQ(harro_init_nvm(hw()), HARRO_SUCCESS);
    u16 tlv = 0, len = 0;
    ASSERT_EQ(harro_find_pfa_tlv(hw(), &tlv, &len, HARRO_LINK_OVERRIDE_TLV), HARRO_SUCCESS);
    // The option word lies two words past the start of the record that was found. It is changed in
    // the model's NVM before the reset, which has to see the new value.
    sim::harro::NvmOf(model()).SetWord(tlv + 2u, bit3 ? 0x0008 : 0x0000);
    NAL_LINK_SETTINGS s = Settings(true, 0x2);  // 10 Mb: no PHY type
    EXPECT_EQ(_NalHarroResetLink(handle(), &s, nullptr), bit3 ? NAL_SUCCESS : NAL_NO_LINK);
    // 25 and 100 Gb are the types the model's port supports when the test names none.
    EXPECT_EQ(Get64(link().Port(0).phy_config, 0), bit3 ? k25G | k100G : 0u);
  }
}

TEST_F(HarroLinkModuleTest, ResetLinkEnablesTheLinkAndItsAutomaticUpdate) {
  Start({{"link_up_delay_ms", 0}, {"abilities_caps", 0x03}});
  NAL_LINK_SETTINGS s = Settings(true, 0x8000);
  ASSERT_EQ(_NalHarroResetLink(handle(), &s, nullptr), NAL_SUCCESS);
  // The reset starts from the capability bits the abilities report and adds its own two: 0x03 with
  // 0x08 and 0x20 makes 0x2B.
  EXPECT_EQ(link().Port(0).phy_config.at(16), 0x03 | 0x08 | 0x20) << "the abilities' bits kept";
}

TEST_F(HarroLinkModuleTest, ResetLinkUsesTheStoredSettingsAndWarnsOfUnsupportedSpeeds) {
  Start({{"link_up_delay_ms", 0}});
  EXPECT_EQ(_NalHarroResetLink(handle(), nullptr, nullptr), NAL_SUCCESS);
  EXPECT_EQ(Get64(link().Port(0).phy_config, 0), k25G | k100G) << "stored: every type";
  // 40 Gb is not among the capabilities: a warning, and the reset goes on
  // with no PHY type of that speed.
  NAL_LINK_SETTINGS s = Settings(true, 0x200 | 0x4000);
  EXPECT_EQ(_NalHarroResetLink(handle(), &s, nullptr), NAL_SUCCESS);
  EXPECT_EQ(Get64(link().Port(0).phy_config, 0), k100G);
  // Both resets ran on the same started model, so the count covers the two of them. The warning
  // did not keep the second from restarting the link.
  EXPECT_EQ(link().Port(0).restarts, 2u);
}

// The media check comes before the configuration, so a port without a module keeps its PHY
// settings. The link information is still fetched, so the caller's state is filled in although the
// result is NAL_NO_LINK.
TEST_F(HarroLinkModuleTest, WithoutMediaNothingIsConfiguredButTheLinkIsRefreshed) {
  Start({{"link_up_delay_ms", 0}});
  link().SetMedia(0, false);
  NAL_LINK_SETTINGS s = Settings(true, 0x8000);
  NAL_LINK_STATE state = {};
  EXPECT_EQ(_NalHarroResetLink(handle(), &s, &state), NAL_NO_LINK);
  const std::vector<uint16_t> ops = Opcodes();
  EXPECT_FALSE(Has(ops, 0x0601)) << "no PHY configuration";
  EXPECT_FALSE(Has(ops, 0x0605)) << "no restart";
  EXPECT_TRUE(Has(ops, 0x0607));
  EXPECT_TRUE(link().Port(0).phy_config.empty());
  EXPECT_FALSE(state.LinkEstablished);
  EXPECT_FALSE(state.MediaPresent);
}

TEST_F(HarroLinkModuleTest, ResetLinkFailures) {
  Start();
  EXPECT_EQ(_NalHarroResetLink(nullptr, nullptr, nullptr), NAL_INVALID_ADAPTER_HANDLE);
  NAL_LINK_SETTINGS s = Settings(true, 0x8000, 2);
  // The loopback mode is applied before the PHY is configured, so a refused mode ends the reset
  // with the port untouched.
  EXPECT_EQ(_NalHarroResetLink(handle(), &s, nullptr), NAL_AQ_COMMAND_FAILED)
      << "loopback mode 2 refused";
  EXPECT_TRUE(link().Port(0).phy_config.empty()) << "refused before the configuration";

  struct Case {
    uint16_t opcode;
    uint32_t count;  // failed answers in a row
    NAL_STATUS result;
    bool configured;
  };
  // The cases fail one command each. Only a failure of the restart, 0x0605, leaves a configuration
  // behind, because 0x0601 has been accepted by then.
  const Case cases[] = {
      {0x0600, 1, NAL_AQ_COMMAND_FAILED, false},  // the capabilities' abilities
      {0x0607, 1, NAL_AQ_COMMAND_FAILED, false},  // the link information
      {0x0601, 1, NAL_AQ_COMMAND_FAILED, false},
      {0x0605, 1, NAL_AQ_COMMAND_FAILED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode);
    Start({{"link_up_delay_ms", 0}});
    // A single failed answer is enough to end the reset here: these commands are not tried again,
    // unlike the refresh in the next test.
    firmware().AnswerWith(c.opcode, 1, c.count);
    s = Settings(true, 0x8000);
    EXPECT_EQ(_NalHarroResetLink(handle(), &s, nullptr), c.result);
    EXPECT_EQ(!link().Port(0).phy_config.empty(), c.configured);
  }
}

TEST_F(HarroLinkModuleTest, ResetLinkRefreshesUpToTwentyTimes) {
  struct Case {
    uint64_t failures;
    NAL_STATUS result;
    uint64_t waited_ms;  // 100 ms between tries
  };
  // Without media the reset's only event-enabling link information is the
  // refresh (one per try).
  const Case cases[] = {
      {0, NAL_NO_LINK, 0}, {19, NAL_NO_LINK, 1900}, {20, NAL_AQ_COMMAND_FAILED, 1900}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    Start();
    link().SetMedia(0, false);
    model().faults().Set("link.lse_info_fails", c.failures);
    NAL_LINK_SETTINGS s = Settings(true, 0x8000);
    // The waits run on the simulated clock, so the test can measure them in nanoseconds and
    // convert to milliseconds.
    const uint64_t before = sim::Clock::Get().NowNs();
    EXPECT_EQ(_NalHarroResetLink(handle(), &s, nullptr), c.result);
    const uint64_t waited_ms = (sim::Clock::Get().NowNs() - before) / 1000000;
    EXPECT_GE(waited_ms, c.waited_ms);
    // The upper bound is one interval above the expected time, so one extra wait would fail the
    // case.
    EXPECT_LT(waited_ms, c.waited_ms + 100);
  }
}

TEST_F(HarroLinkModuleTest, LinkStateFlowControlAndSpeed) {
  struct Case {
    u8 pause;  // configuration caps bits 0 (transmit) and 1 (receive)
    u32 flow;
  };
  // The two pause bits change places in the report: transmit, bit 0 of the configuration, becomes
  // 2 and receive, bit 1, becomes 1. Both together stay 3.
  const Case cases[] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pause);
    Start({{"link_up_delay_ms", 0}});
    harro_aqc_set_phy_cfg_data cfg = {};
    cfg.phy_type_low = k100G;
    // Bit 0x08 enables the link and has to go with the pause bits, or the port would not come up.
    // For pause 1 the byte is 0x09.
    cfg.caps = static_cast<u8>(c.pause | 0x08);
    // The configuration is sent straight to the firmware, without a link reset, so the flow
    // control read below depends on these bits alone.
    ASSERT_EQ(harro_aq_set_phy_config(hw(), pi(), &cfg, nullptr), HARRO_SUCCESS);
    NAL_LINK_STATE state = {};
    ASSERT_EQ(_NalHarroGetLinkState(handle(), &state), NAL_SUCCESS);
    EXPECT_EQ(state.Size, NAL_LINK_RECORD_SIZE);
    EXPECT_TRUE(state.LinkEstablished);
    EXPECT_TRUE(state.MediaPresent);
    EXPECT_EQ(state.LinkSpeedDuplex, 0x4000u);
    EXPECT_EQ(state.LinkFlowControl, c.flow);
    EXPECT_EQ(state.MediaType, 6u) << "a 100 Gb CR4 type in a cage: direct attach";
    EXPECT_EQ(state.LoopbackMode, 0u);
  }
}

TEST_F(HarroLinkModuleTest, LinkStateFromTheRegisterWithoutInitFlags) {
  Start({{"phy_types_low", k25G}, {"partner_phy_types_low", k25G}});
  // Without init flags the state has to come from the register, as the empty command log below
  // confirms.
  adapter()->InitFlags = 0;
  NAL_LINK_STATE state = {};
  ASSERT_EQ(_NalHarroGetLinkState(handle(), &state), NAL_SUCCESS);
  EXPECT_TRUE(state.LinkEstablished);
  EXPECT_TRUE(state.MediaPresent);
  EXPECT_EQ(state.LinkSpeedDuplex, 0x1000u);
  EXPECT_TRUE(Opcodes().empty()) << "no firmware command";
  // The second read uses the same state record, so LinkEstablished must be cleared in it and not
  // just left alone.
  link().SetMedia(0, false);
  ASSERT_EQ(_NalHarroGetLinkState(handle(), &state), NAL_SUCCESS);
  EXPECT_FALSE(state.LinkEstablished);
}

TEST_F(HarroLinkModuleTest, MacLoopbackReportsA100GbLinkAndModeTwoIsRefused) {
  // The port supports only 25 Gb, so the 100 Gb reported in loopback cannot come from its PHY
  // types.
  Start({{"phy_types_low", k25G}, {"partner_phy_types_low", k25G}});
  link().SetMedia(0, false);
  NAL_ADAPTER_STRUCTURE* a = adapter();
  EXPECT_FALSE(_NalHarroSetLoopbackMode(a, 2));
  EXPECT_EQ(hw()->loopback_mode, 0u) << "the stored mode stays";
  ASSERT_TRUE(_NalHarroSetLoopbackMode(a, 1));
  EXPECT_TRUE(link().Port(0).mac_loopback);
  EXPECT_EQ(hw()->loopback_mode, 1u);
  NAL_LINK_STATE state = {};
  ASSERT_EQ(_NalHarroGetLinkState(handle(), &state), NAL_SUCCESS);
  EXPECT_TRUE(state.LinkEstablished) << "whatever the firmware says";
  EXPECT_EQ(state.LinkSpeedDuplex, 0x4000u);
  EXPECT_EQ(state.LinkFlowControl, 3u);
  EXPECT_EQ(state.LoopbackMode, 1u);
  EXPECT_FALSE(_NalHarroSetLoopbackMode(a, 2));
  // A refused mode leaves the stored one alone also while loopback is on, so the stored mode keeps
  // matching what the port is doing.
  EXPECT_EQ(hw()->loopback_mode, 1u);
  (void)TakeLog();
  // The log was emptied just before, so an empty list of opcodes afterwards means this call
  // returned early on finding the mode already stored.
  EXPECT_TRUE(_NalHarroSetLoopbackMode(a, 1));
  EXPECT_TRUE(Opcodes().empty()) << "the same mode: nothing sent";
  ASSERT_TRUE(_NalHarroSetLoopbackMode(a, 0));
  EXPECT_FALSE(link().Port(0).mac_loopback);
  ASSERT_EQ(_NalHarroGetLinkState(handle(), &state), NAL_SUCCESS);
  // With loopback off the port is back to its real condition, which is down because the media was
  // removed at the start.
  EXPECT_FALSE(state.LinkEstablished);
  // So many failed answers in a row outlast repeated tries. The stored mode must stay 0, since it
  // may change only after the firmware has accepted the command.
  firmware().AnswerWith(0x0620, 1, 1000);
  EXPECT_FALSE(_NalHarroSetLoopbackMode(a, 1));
  EXPECT_EQ(hw()->loopback_mode, 0u);
}

TEST_F(HarroLinkModuleTest, CapabilitiesAreTrimmed) {
  struct Case {
    uint64_t low, high;
    u32 caps;
  };
  // Once 25 or 100 Gb types are present, the slower ones drop out of the result: the first case
  // has 1 and 10 Gb types too, yet reports only 0x5000. Without them, 1 and 10 Gb are reported as
  // 0x20 and 0x80. A type in the high word counts as well, and bit 1 alone yields nothing.
  const Case cases[] = {
      {1ull << 0 | k1G | 1ull << 8 | 1ull << 10 | k10G | k25G | k100G, 0, 0x4000 | 0x1000},
      {0, 1ull << 2, 0x4000},
      {1ull << 0 | k1G | k10G, 0, 0x20 | 0x80},
      {1ull << 31 | 1ull << 40, 0, 0x200 | 0x2000},
      {1ull << 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caps);
    Start({{"phy_types_low", c.low}, {"phy_types_high", c.high}});
    // The variable starts with every bit set, so a call that leaves it unwritten or only adds bits
    // to it fails the case.
    u32 caps = 0xFFFFFFFF;
    ASSERT_EQ(_NalHarroGetLinkCapabilities(handle(), &caps), NAL_SUCCESS);
    EXPECT_EQ(caps, c.caps);
  }
  Start({{"device_id", nalids::harro::kSingleId}});
  u32 caps = 0;
  ASSERT_EQ(_NalHarroGetLinkCapabilities(handle(), &caps), NAL_SUCCESS);
  EXPECT_EQ(caps, 0x28u) << "the emulation platform";
}

// The lookup is a plain function of the two type words, so this test needs no module. It expects
// exactly one bit over both words: none, two in one word, or one in each gives 0, which is named
// Unknown. So do single bits without a mode, such as bit 21.
TEST(HarroLinkModeTable, PhyTypesToLinkModes) {
  struct Case {
    uint64_t low, high;
    NAL_LINK_MODE code;
    const char* name;
  };
  const Case cases[] = {
      {1ull << 0, 0, 2, "Copper"},
      {1ull << 8, 0, 62, "2500BASE-X"},
      {1ull << 13, 0, 16, "SFI 10gb Serial No Backplane AN"},
      {1ull << 21, 0, 0, "Unknown"},
      {1ull << 27, 0, 37, "KR 25gb"},
      {1ull << 33, 0, 28, "KR4 40gb Serial No Backplane AN"},
      {1ull << 47, 0, 47, "LR 50gb"},
      {1ull << 51, 0, 48, "CR4 100gb"},
      {1ull << 57, 0, 0, "Unknown"},
      {1ull << 63, 0, 56, "DR 100gb"},
      {0, 1ull << 0, 57, "KR2 100gb"},
      {0, 1ull << 4, 53, "100gb Backplane"},
      {0, 1ull << 5, 0, "Unknown"},
      {1ull << 51 | 1ull << 52, 0, 0, "Unknown"},
      {1ull << 51, 1ull << 0, 0, "Unknown"},
      {0, 0, 0, "Unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NAL_LINK_MODE mode = _NalHarroLinkModeOfPhyTypes(c.low, c.high);
    EXPECT_EQ(mode, c.code);
    // The name is looked up from the returned code, so this checks the name table together with
    // the mapping.
    EXPECT_STREQ(NalGetLinkModeName(mode), c.name);
  }
}

TEST_F(HarroLinkModuleTest, LinkModeOfTheCurrentLink) {
  Start({{"link_up_delay_ms", 0}});
  // The port's types are 25 and 100 Gb, and the link runs at the higher one, bit 51, which the
  // table above maps to 48.
  EXPECT_EQ(_NalHarroGetLinkMode(handle()), 48u) << "CR4 100gb: the highest common type";
  link().SetMedia(0, false);
  EXPECT_EQ(_NalHarroGetLinkMode(handle()), 0u) << "no link: no type";
  firmware().AnswerWith(0x0607, 1, 1000);
  EXPECT_EQ(_NalHarroGetLinkMode(handle()), 0u);
}

TEST_F(HarroLinkModuleTest, MediaAndSfpTypes) {
  struct Case {
    uint64_t type;
    bool link;
    bool cage;
    u32 media;
    u32 sfp;
  };
  const Case cases[] = {
      {k100G, true, true, 6, 0},        // CR4 in a cage: direct attach
      {1ull << 14, true, true, 1, 1},   // SR: fiber
      {1ull << 54, true, true, 7, 1},   // KR4: backplane
      {1ull << 2, true, true, 0, 0},    // BASE-T: copper
      {1ull << 14, false, true, 1, 1},  // media, no link: the abilities' highest type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // A partner without types shares none with the port, so the link stays down while the media is
    // still present. The media type then has to come from the abilities.
    Start({{"phy_types_low", c.type},
           {"partner_phy_types_low", c.link ? c.type : 0},
           {"link_up_delay_ms", 0}});
    EXPECT_EQ(_NalHarroGetMediaType(handle()), c.media);
    EXPECT_EQ(_NalHarroGetSfpType(handle()), c.sfp);
  }
  Start();
  link().SetMedia(0, false);
  EXPECT_EQ(_NalHarroGetMediaType(handle()), 0xFFFFu) << "no link, no media";
  // With neither link nor media there is no type to judge by, and the SFP type has its own value
  // for that, 3, distinct from the 0 of direct attach and copper.
  EXPECT_EQ(_NalHarroGetSfpType(handle()), 3u);
}

TEST_F(HarroLinkModuleTest, FecCapabilitiesAndMode) {
  struct Case {
    u8 options;
    u32 caps;
    u32 mode;
  };
  // Capability 1 is present in each case. Option bits 0x01 and 0x80 add 4, and bit 0x40 adds 8.
  // The mode comes from other bits: 0x02 or 0x08 give 4, 0x04 or 0x10 give 8, and none of them
  // gives 1. When both groups are set, as in 0x1F, mode 4 wins.
  const Case cases[] = {
      {0x00, 1, 1}, {0x01, 5, 1}, {0x80, 5, 1}, {0x40, 9, 1}, {0x02, 1, 4},
      {0x08, 1, 4}, {0x04, 1, 8}, {0x10, 1, 8}, {0x1F, 5, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Start({{"fec_options", c.options}});
    u32 caps = 0, mode = 0;
    ASSERT_EQ(_NalHarroGetFecCapabilities(handle(), &caps), NAL_SUCCESS);
    EXPECT_EQ(caps, c.caps);
    ASSERT_EQ(_NalHarroGetFecMode(handle(), &mode), NAL_SUCCESS);
    EXPECT_EQ(mode, c.mode);
  }
  Start();
  firmware().AnswerWith(0x0600, 1, 1000);
  u32 value = 0;
  EXPECT_EQ(_NalHarroGetFecCapabilities(handle(), &value), NAL_AQ_COMMAND_FAILED);
  EXPECT_EQ(_NalHarroGetFecMode(handle(), &value), NAL_AQ_COMMAND_FAILED);
  // Setting the mode fails as well, because it first needs the abilities to build the new
  // configuration from.
  EXPECT_EQ(_NalHarroSetFecMode(handle(), 4), NAL_AQ_COMMAND_FAILED);
}

TEST_F(HarroLinkModuleTest, SetFecModeWritesTheOptionBitsAndTheAutoBit) {
  struct Case {
    u32 mode;
    u8 options;  // of the configuration, from the abilities' 0xFF
    bool automatic;
  };
  // Bits 1 to 4 are cleared first and the others kept, so 0xFF becomes 0xE1. Mode 4 then adds
  // 0x0A, giving 0xEB, and mode 8 adds 0x14, giving 0xF5. Mode 2, and 4 and 8 together, add no
  // option bits but set the automatic bit. Mode 1 adds neither.
  const Case cases[] = {
      {4, 0xE1 | 0x0A, false}, {8, 0xE1 | 0x14, false}, {2, 0xE1, true},
      {4 | 8, 0xE1, true},     {1, 0xE1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Start({{"fec_options", 0xFF}});
    ASSERT_EQ(_NalHarroSetFecMode(handle(), c.mode), NAL_SUCCESS);
    const std::vector<uint8_t> cfg = link().Port(0).phy_config;
    ASSERT_EQ(cfg.size(), 24u);
    // Byte 22 of the configuration holds the FEC options. The automatic bit is 0x80 of the
    // capability byte, 16.
    EXPECT_EQ(cfg[22], c.options);
    EXPECT_EQ((cfg[16] & 0x80) != 0, c.automatic);
    EXPECT_EQ(hw()->requested_fec_mode, c.mode);
  }
}

TEST_F(HarroLinkModuleTest, LinkEnableClearsAndSetsTheEnableBit) {
  Start();
  // The link is disabled first, so the enable that follows has a cleared bit to set.
  ASSERT_EQ(_NalHarroSetLinkStatus(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(link().Port(0).phy_config.at(16) & 0x08, 0);
  ASSERT_EQ(_NalHarroSetLinkStatus(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(link().Port(0).phy_config.at(16) & 0x08, 0x08);
  firmware().AnswerWith(0x0600, 1, 1000);
  // A failed read of the abilities is reported here with a different code than the FEC and reset
  // operations use for the same failure.
  EXPECT_EQ(_NalHarroSetLinkStatus(handle(), TRUE), NAL_INITIALIZATION_BASE_FAILED);
}

TEST_F(HarroLinkModuleTest, LinkChangeEventsAreConsumed) {
  Start({{"link_up_delay_ms", 0}});
  harro_link_status li = {};
  // Fetching the link information with true turns link events on. Without this step the restart
  // below would leave no event to find.
  ASSERT_EQ(harro_aq_get_link_info(pi(), true, &li, nullptr), HARRO_SUCCESS);
  // Nothing has changed yet, so a change reported here would make the check after the restart
  // meaningless.
  EXPECT_FALSE(_NalHarroHasLinkStatusChanged(handle()));
  ASSERT_EQ(harro_aq_set_link_restart_an(pi(), true, nullptr), HARRO_SUCCESS);
  EXPECT_TRUE(_NalHarroHasLinkStatusChanged(handle()));
  EXPECT_FALSE(_NalHarroHasLinkStatusChanged(handle())) << "the event was consumed";
}

TEST_F(HarroLinkModuleTest, RecoveryModeReportsTheLinkDown) {
  Start({{"link_up_delay_ms", 0}});
  regs().Poke(0x83048, 11u << 16);  // the firmware in recovery
  NAL_LINK_STATE state = {};
  // The flag is set beforehand so that the call has to clear it. A call that returned early
  // without writing the record would fail here.
  state.LinkEstablished = TRUE;
  ASSERT_EQ(_NalHarroGetLinkState(handle(), &state), NAL_SUCCESS);
  EXPECT_FALSE(state.LinkEstablished);
  EXPECT_EQ(state.Size, NAL_LINK_RECORD_SIZE);
  EXPECT_FALSE(Has(Opcodes(), 0x0607)) << "the firmware is not asked";
}

TEST_F(HarroLinkModuleTest, LinkChangeIsNotReadThroughTheCsrWindowNorOnTheEmulation) {
  Start({{"link_up_delay_ms", 0}});
  harro_link_status li = {};
  ASSERT_EQ(harro_aq_get_link_info(pi(), true, &li, nullptr), HARRO_SUCCESS);
  // The restart leaves one event waiting. The checks that follow must answer false without taking
  // it, so that the last one can still find it.
  ASSERT_EQ(harro_aq_set_link_restart_an(pi(), true, nullptr), HARRO_SUCCESS);
  hw()->tools_aq_mode = 1;
  hw()->tools_aq_in_csr = 1;
  EXPECT_FALSE(_NalHarroHasLinkStatusChanged(handle()));
  hw()->tools_aq_mode = 0;
  hw()->tools_aq_in_csr = 0;
  // Only the MAC type is changed, with the CSR settings already back at 0, so this false comes
  // from the emulation check alone.
  hw()->mac_type = HARRO_MAC_SINGLE;
  EXPECT_FALSE(_NalHarroHasLinkStatusChanged(handle()));
  hw()->mac_type = HARRO_MAC_BC;
  EXPECT_TRUE(_NalHarroHasLinkStatusChanged(handle())) << "the event was left waiting";
}

TEST_F(HarroLinkModuleTest, PhyRegistersAreRefused) {
  Start();
  u16 value = 0;
  EXPECT_EQ(_NalHarroReadPhyRegister16(handle(), 1, &value), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_NalHarroReadPhyRegister16Ex(handle(), 0, 1, &value), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_NalHarroWritePhyRegister16(handle(), 1, 0), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_NalHarroWritePhyRegister16Ex(handle(), 0, 1, 0), NAL_NOT_IMPLEMENTED);
  // The refusal comes before the firmware is involved, so none of the four calls leaves a command
  // in the log.
  EXPECT_TRUE(Opcodes().empty());
}

}  // namespace
}  // namespace harro_i_link_test
