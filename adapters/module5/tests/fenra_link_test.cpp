// The Fenra module's link operations and link modes against the model's
// firmware: link reset (auto-negotiated and forced speeds, flow control
// and the pause registers, FEC requests, NPAR and Flex10, the single-speed
// rule), link state, capabilities, link-status change, media type, and the
// link-mode translations both ways.
#include <algorithm>
#include <cstring>

#include "fenra_link_fixture.h"
#include "nalapi_feat.h"

namespace fenralink {
namespace fenra_link_test {

namespace ids = nalids::fenra;

constexpr u16 kOpSetConfig = 0x0601, kOpLinkInfo = 0x0607;
constexpr u32 kPauseTx = 0x1E4640, kPauseRx = 0x1E2400, kPauseRefresh = 0x1C0980;

NAL_LINK_SETTINGS Settings(bool autoneg, u32 speeds, u32 flow_control = 0, u32 fec = 0) {
  NAL_LINK_SETTINGS s = {};
  s.Size = NAL_LINK_RECORD_SIZE;
  s.AutoNegEnabled = autoneg ? 1 : 0;
  s.AutoNegAdvertisedSpeedDuplex = autoneg ? speeds : 0;
  s.ForcedSpeedDuplex = autoneg ? 0 : speeds;
  s.AutoNegAdvertisedFlowControl = flow_control;
  s.FecMode = fec;
  return s;
}

class FenraLinkOpsTest : public FenraLinkTest {
 protected:
  // The PHY configuration the last link reset sent (bytes 16-31).
  struct Config {
    u32 types;
    u8 speeds, abilities, ext, fec;
  };
  Config LastConfig() {
    const auto sent = Of(TakeLog(), kOpSetConfig);
    EXPECT_FALSE(sent.empty()) << "no configuration sent";
    if (sent.empty()) return {};
    const auto& d = sent.back().desc;
    return {d.Get32(16), d.Get8(20), d.Get8(21), d.Get8(29), d.Get8(30)};
  }
  NAL_STATUS Reset(NAL_LINK_SETTINGS s, NAL_LINK_STATE* state = nullptr) {
    return NalResetLink(handle(), &s, state);
  }
};

// Each NAL speed bit becomes its firmware bit, alone and together; the
// fastest-speed bit takes the 10G bit on a plain port and 25G on the Qelt
// devices.
TEST_F(FenraLinkOpsTest, ResetTranslatesSpeeds) {
  const struct {
    u32 nal;
    u8 firmware;
  } cases[] = {{0x400, 0x01}, {0x8, 0x02},   {0x4, 0x02},   {0x20, 0x04},   {0x80, 0x08},
               {0x200, 0x10}, {0x100, 0x20}, {0x1000, 0x40}, {0x800, 0x80}, {0x8000, 0x08},
               {0x1FAC, 0xFF}};
  OpenBoard(nalids::FenraDeviceId(3, 0));
  for (const auto& c : cases) {
    ASSERT_EQ(Reset(Settings(true, c.nal)), NAL_SUCCESS) << std::hex << c.nal;
    EXPECT_EQ(LastConfig().speeds, c.firmware) << std::hex << c.nal;
  }
  OpenBoard(ids::kQeltPhy[0]);
  ASSERT_EQ(Reset(Settings(true, 0x8000)), NAL_SUCCESS);
  EXPECT_EQ(LastConfig().speeds, 0x40);
  // A 40G port asks for the 40G bit.
  OpenBoard(nalids::FenraDeviceId(3, 0));
  record()->Port40G = 1;
  ASSERT_EQ(Reset(Settings(true, 0x8000)), NAL_SUCCESS);
  EXPECT_EQ(LastConfig().speeds, 0x10);
}

// Auto-negotiation sets the link and auto-negotiation bits, forcing clears
// the latter; the atomic-restart bit goes with every configuration; the
// settings are kept for NalGetLinkSettings even when the reset fails.
TEST_F(FenraLinkOpsTest, ResetAbilitiesAndStoredSettings) {
  OpenBoard(nalids::FenraDeviceId(3, 0));
  ASSERT_EQ(Reset(Settings(true, 0x200)), NAL_SUCCESS);
  Config c = LastConfig();
  EXPECT_EQ(c.abilities & 0x38, 0x38);
  EXPECT_EQ(c.types, PhyRecord().initial.phy_type_bits) << "the PHY types kept";
  ASSERT_EQ(Reset(Settings(false, 0x80)), NAL_SUCCESS);
  c = LastConfig();
  EXPECT_EQ(c.abilities & 0x38, 0x28);

  model().firmware().AnswerWith(kOpSetConfig, 1, 1);
  NAL_LINK_SETTINGS wanted = Settings(false, 0x20, 1);
  EXPECT_EQ(NalResetLink(handle(), &wanted, nullptr), NAL_ADAPTER_RESET_FAILED);
  NAL_LINK_SETTINGS kept = {};
  EXPECT_EQ(NalGetLinkSettings(handle(), &kept), NAL_SUCCESS);
  EXPECT_EQ(kept.AutoNegEnabled, 0);
  EXPECT_EQ(kept.ForcedSpeedDuplex, 0x20u);
  EXPECT_EQ(kept.AutoNegAdvertisedFlowControl, 1u);
  EXPECT_EQ(NalGetLinkSettings(handle(), nullptr), NAL_INVALID_PARAMETER);

  // Without settings the kept ones are used again.
  ASSERT_EQ(NalResetLink(handle(), nullptr, nullptr), NAL_SUCCESS);
  EXPECT_EQ(LastConfig().speeds, 0x04);
}

// Flow control: transmit pause programs 0x1E4640 (bit 3 on, bit 4 off),
// receive pause 0x1E2400 (bit 3 on, bit 2 off), each with its pause bit in
// the configuration; none clears them and zeroes 0x1E2400 and 0x1C0980.
TEST_F(FenraLinkOpsTest, ResetFlowControl) {
  OpenBoard(nalids::FenraDeviceId(1, 0));
  const struct {
    u32 mode;
    u8 pause;
    u32 tx, rx, refresh;
  } cases[] = {{3, 0x03, 0x0E, 0x0A, 0x55},
               {2, 0x01, 0x0E, 0x0E, 0x55},
               {1, 0x02, 0x1E, 0x0A, 0x55},
               {0, 0x00, 0x06, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Poke(kPauseTx, 0x1E);
    Poke(kPauseRx, 0x0E);
    Poke(kPauseRefresh, 0x55);
    ASSERT_EQ(Reset(Settings(true, 0x200, c.mode)), NAL_SUCCESS);
    EXPECT_EQ(LastConfig().abilities & 0x03, c.pause);
    EXPECT_EQ(Peek(kPauseTx), c.tx);
    EXPECT_EQ(Peek(kPauseRx), c.rx);
    EXPECT_EQ(Peek(kPauseRefresh), c.refresh);
  }
}

// The FEC request of the settings: automatic for bit 1 or both kinds, else
// the one kind; the PHY's own request bits are replaced.
TEST_F(FenraLinkOpsTest, ResetFecRequest) {
  OpenBoard(nalids::FenraDeviceId(3, 0));
  EditPhy([](fw::PhyRecord& r) { r.config.fec = 0x1F; });
  const struct {
    u32 request;
    u8 fec;
  } cases[] = {{0x2, 0x13}, {0xC, 0x13}, {0x4, 0x07}, {0x8, 0x0B}, {0x0, 0x03}};
  for (const auto& c : cases) {
    EditPhy([](fw::PhyRecord& r) { r.config.fec = 0x1F; });
    ASSERT_EQ(Reset(Settings(true, 0x200, 0, c.request)), NAL_SUCCESS);
    EXPECT_EQ(LastConfig().fec, c.fec) << c.request;
  }
}

// NPAR: nothing is touched, the state is still filled. Flex10: the speed
// settings are refused but the loopback is applied.
TEST_F(FenraLinkOpsTest, NparAndFlex10) {
  OpenBoard(nalids::FenraDeviceId(1, 0), {{"caps_npar", 1u}});
  NAL_LINK_STATE state = {};
  EXPECT_EQ(Reset(Settings(true, 0x200), &state), NAL_SUCCESS);
  EXPECT_TRUE(Of(TakeLog(), kOpSetConfig).empty());
  EXPECT_EQ(state.LinkEstablished, 1);

  OpenBoard(nalids::FenraDeviceId(1, 0), {{"caps_flex10", 1u}});
  NAL_LINK_SETTINGS s = Settings(true, 0x200);
  s.LoopbackMode = NAL_FENRA_LOOPBACK_MAC;
  EXPECT_EQ(NalResetLink(handle(), &s, nullptr), NAL_FEATURE_NOT_SUPPORTED_IN_MODE);
  EXPECT_TRUE(Of(TakeLog(), kOpSetConfig).empty());
  EXPECT_EQ(PhyRecord().loopback_mode, 1) << "loopback applied";
}

// FenraA from firmware 6.0 on a PHY without auto-negotiation takes exactly
// one speed; the configuration never asks for auto-negotiation there.
TEST_F(FenraLinkOpsTest, SingleSpeedWithoutAutoNegotiation) {
  OpenBoard(nalids::FenraDeviceId(1, 0));
  // A PHY that can auto-negotiate stays able to after a reset whose
  // configuration cleared the bit: resets with two speeds follow each other.
  for (int reset = 0; reset < 3; reset++) {
    ASSERT_EQ(Reset(Settings(true, 0x200 | 0x80)), NAL_SUCCESS) << "reset " << reset;
    EXPECT_EQ(LastConfig().abilities & 0x10, 0);
  }
  EditPhy([](fw::PhyRecord& r) { r.config.abilities = r.initial.abilities = 0x0B; });
  EXPECT_EQ(Reset(Settings(false, 0x200 | 0x80)), NAL_ADAPTER_RESET_FAILED);
  EXPECT_TRUE(Of(TakeLog(), kOpSetConfig).empty());
  ASSERT_EQ(Reset(Settings(false, 0x200)), NAL_SUCCESS);
  EXPECT_EQ(LastConfig().abilities & 0x10, 0);
  ASSERT_EQ(Reset(Settings(true, 0x200 | 0x80)), NAL_ADAPTER_RESET_FAILED)
      << "two speeds advertised";
  // FenraB knows no such rule.
  OpenBoard(nalids::FenraDeviceId(3, 0));
  EditPhy([](fw::PhyRecord& r) { r.config.abilities = r.initial.abilities = 0x0B; });
  EXPECT_EQ(Reset(Settings(false, 0x200 | 0x80)), NAL_SUCCESS);
}

// Link state through the firmware: link, speed, flow control from the
// pause bits, the media flag and type, the loopback in force.
TEST_F(FenraLinkOpsTest, LinkState) {
  OpenBoard(nalids::FenraDeviceId(1, 0));
  const struct {
    u8 abilities;
    u32 flow_control;
  } cases[] = {{0x1B, 3}, {0x19, 2}, {0x1A, 1}, {0x18, 0}};
  for (const auto& c : cases) {
    EditPhy([&](fw::PhyRecord& r) { r.config.abilities = c.abilities; });
    NAL_LINK_STATE state = {};
    ASSERT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
    EXPECT_EQ(state.Size, NAL_LINK_RECORD_SIZE);
    EXPECT_EQ(state.LinkEstablished, 1);
    EXPECT_EQ(state.LinkSpeedDuplex, 0x200u);
    EXPECT_EQ(state.LinkFlowControl, c.flow_control);
    EXPECT_EQ(state.MediaPresent, 1);
    EXPECT_EQ(state.MediaType, 1u) << "fiber";
    EXPECT_EQ(state.LoopbackMode, 0u);
  }
  EditPhy([](fw::PhyRecord& r) { r.partner = false; });
  NAL_LINK_STATE state = {};
  ASSERT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
  EXPECT_EQ(state.LinkEstablished, 0);
  EXPECT_EQ(state.LinkSpeedDuplex, 0u);
  ASSERT_TRUE(_NalFenraSetLoopbackMode(handle(), NAL_FENRA_LOOPBACK_MAC));
  ASSERT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
  EXPECT_EQ(state.LinkEstablished, 1);
  EXPECT_EQ(state.LoopbackMode, NAL_FENRA_LOOPBACK_MAC);
}

// Capabilities from the initial abilities: each firmware speed bit to its
// NAL bit; direct-attach media never reports 1G.
TEST_F(FenraLinkOpsTest, LinkCapabilities) {
  OpenBoard(nalids::FenraDeviceId(1, 0));
  const struct {
    u8 phy_type;
    u8 speeds;
    u32 caps;
  } cases[] = {{25, 0xFF, 0x1FA8}, {25, 0x10, 0x200}, {25, 0x06, 0x28},
               {11, 0x06, 0x08},   {1, 0x24, 0x120}};
  for (const auto& c : cases) {
    EditPhy([&](fw::PhyRecord& r) {
      r.phy_type = c.phy_type;
      r.initial.link_speeds = c.speeds;
    });
    u32 caps = 0;
    ASSERT_EQ(NalGetLinkCapabilities(handle(), &caps), NAL_SUCCESS);
    EXPECT_EQ(caps, c.caps) << int{c.phy_type} << "/" << std::hex << int{c.speeds};
  }
  model().firmware().AnswerWith(0x0600, 1, 1);
  u32 caps = 0;
  EXPECT_EQ(NalGetLinkCapabilities(handle(), &caps), NAL_AQ_COMMAND_FAILED);
}

// A PHY the firmware reports busy (its answer 5) is asked again after 100,
// 200, 400 and 800 ms, five times at most; any other failure ends at once.
TEST_F(FenraLinkOpsTest, LinkCapabilitiesRetryWhileBusy) {
  OpenBoard(nalids::FenraDeviceId(1, 0));
  const struct {
    u16 code;
    u32 failures;
    NAL_STATUS status;
    u64 min_ms, max_ms;
    size_t asked;
  } cases[] = {{5, 2, NAL_SUCCESS, 300, 400, 3},
               {5, 5, NAL_AQ_COMMAND_FAILED, 1500, 1600, 5},
               {1, 1, NAL_AQ_COMMAND_FAILED, 0, 100, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failures);
    TakeLog();
    model().firmware().AnswerWith(0x0600, c.code, c.failures);
    u32 caps = 0;
    const u64 start = NalGetTimeStamp();
    EXPECT_EQ(NalGetLinkCapabilities(handle(), &caps), c.status);
    const u64 ms = (NalGetTimeStamp() - start) / NalGetTimeStampsPerMillisecond();
    EXPECT_GE(ms, c.min_ms);
    EXPECT_LT(ms, c.max_ms);
    size_t asked = 0;  // the capability reads (initial abilities), not the link refresh's
    for (const auto& cmd : Of(TakeLog(), 0x0600)) asked += (cmd.desc.Get8(16) & 0x2) ? 1 : 0;
    EXPECT_EQ(asked, c.asked);
    model().firmware().ClearFaults();
  }
}

// The media type by the link status's PHY type; an unknown type is copper
// on the Aquantia-PHY devices, unknown elsewhere.
TEST_F(FenraLinkOpsTest, MediaType) {
  const struct {
    u16 device;
    u8 phy_type;
    u32 media;
  } cases[] = {{nalids::FenraDeviceId(1, 0), 25, 1}, {nalids::FenraDeviceId(1, 0), 1, 7},
               {nalids::FenraDeviceId(1, 0), 17, 0}, {nalids::FenraDeviceId(1, 0), 11, 6},
               {nalids::FenraDeviceId(1, 0), 45, 0xFFFF}, {ids::kAquantiaPhy[0], 45, 0}};
  for (const auto& c : cases) {
    OpenBoard(c.device);
    // No PHY-type bits to decide an unknown type by.
    EditPhy([&](fw::PhyRecord& r) {
      r.phy_type = c.phy_type;
      r.config.phy_type_bits = r.initial.phy_type_bits = 0;
    });
    hw()->phy_types = 0;
    EXPECT_EQ(NalGetMediaType(handle()), c.media) << int{c.phy_type};
  }
  model().firmware().AnswerWith(kOpLinkInfo, 1, 1);
  EXPECT_EQ(NalGetMediaType(handle()), 0xFFFFu);
}

// A link change with link-status events on posts an event, which the next
// check reports once.
TEST_F(FenraLinkOpsTest, LinkStatusChange) {
  OpenBoard(nalids::FenraDeviceId(1, 0));
  NAL_LINK_STATE state = {};
  ASSERT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);  // events on
  EXPECT_FALSE(NalHasLinkStatusChanged(handle()));
  EditPhy([](fw::PhyRecord& r) { r.partner = false; });
  EXPECT_TRUE(NalHasLinkStatusChanged(handle()));
  EXPECT_FALSE(NalHasLinkStatusChanged(handle()));
}

// ---- Link modes ----

// The link status's PHY type names the mode; types of no row are Unknown.
TEST_F(FenraLinkOpsTest, LinkModeFromPhyType) {
  OpenBoard(nalids::FenraDeviceId(1, 0));
  const struct {
    u8 phy_type;
    u32 code;
  } cases[] = {{0, 3},   {4, 28},  {10, 32}, {24, 32}, {11, 31}, {23, 31}, {49, 2},
               {20, 35}, {26, 34}, {30, 27}, {36, 42}, {27, 0},  {50, 0},  {255, 0}};
  for (const auto& c : cases) {
    EditPhy([&](fw::PhyRecord& r) { r.phy_type = c.phy_type; });
    EXPECT_EQ(_NalFenraGetLinkMode(handle()), c.code) << int{c.phy_type};
  }
  EditPhy([](fw::PhyRecord& r) { r.phy_type = 25; });
  EXPECT_EQ(NalGetLinkMode(handle()), 36u) << "through the operations table";
}

// Setting a mode writes its PHY-type masks with the abilities' speeds; an
// unknown code empty masks; direct-attach media never the 1G bit.
TEST_F(FenraLinkOpsTest, SetLinkMode) {
  OpenBoard(nalids::FenraDeviceId(1, 0));
  EditPhy([](fw::PhyRecord& r) { r.config.link_speeds = 0x1C; });
  const struct {
    u32 code;
    u32 types;
    u8 ext;
  } cases[] = {{32, 0x1000400, 0}, {31, 0xC00800, 0}, {2, 0xE0000, 0xC0},
               {37, 0, 0x1},       {40, 0, 0x8},      {99, 0, 0}};
  for (const auto& c : cases) {
    EditPhy([](fw::PhyRecord& r) { r.config.link_speeds = 0x1C; });
    ASSERT_EQ(_NalFenraSetLinkMode(handle(), c.code), NAL_SUCCESS);
    const Config sent = LastConfig();
    EXPECT_EQ(sent.types, c.types) << c.code;
    EXPECT_EQ(sent.ext, c.ext) << c.code;
    EXPECT_EQ(sent.speeds, 0x1C);
    EXPECT_EQ(sent.fec, 0);
  }
  EditPhy([](fw::PhyRecord& r) { r.phy_type = 11; r.config.link_speeds = 0x1C; });
  ASSERT_EQ(_NalFenraSetLinkMode(handle(), 31), NAL_SUCCESS);
  EXPECT_EQ(LastConfig().speeds, 0x18) << "direct attach: no 1G";

  // Through the operations table: a mode the PHY lists (40G SR4 on this
  // board) is set, one it does not is refused by the library.
  EditPhy([](fw::PhyRecord& r) { r.phy_type = 20; });
  ASSERT_EQ(NalSetLinkMode(handle(), 36), NAL_SUCCESS);
  EXPECT_EQ(LastConfig().types, 0x2000000u);
  EXPECT_NE(NalSetLinkMode(handle(), 32), NAL_SUCCESS);

  OpenBoard(nalids::FenraDeviceId(1, 0), {{"caps_flex10", 1u}});
  EXPECT_EQ(_NalFenraSetLinkMode(handle(), 32), NAL_FEATURE_NOT_SUPPORTED_IN_MODE);
}

// Supported modes in the table's order, each once; the physical layers of
// the same abilities.
TEST_F(FenraLinkOpsTest, SupportedModesAndLayers) {
  OpenBoard(nalids::FenraDeviceId(1, 0));
  EditPhy([](fw::PhyRecord& r) {
    r.initial.phy_type_bits = 1u << 11 | 1u << 22 | 1u << 0 | 1u << 26 | 1u << 17;
    r.initial.phy_type_ext = 0x01 | 0x08 | 0x40;
  });
  u32 modes[23] = {};
  u32 count = 0;
  EXPECT_EQ(NalGetSupportedLinkMode(handle(), nullptr, &count), NAL_NOT_ENOUGH_SPACE);
  ASSERT_EQ(count, 6u);
  ASSERT_EQ(NalGetSupportedLinkMode(handle(), modes, &count), NAL_SUCCESS);
  EXPECT_EQ(std::vector<u32>(modes, modes + count), (std::vector<u32>{3, 31, 2, 34, 37, 40}));
  u64 layers = 0;
  ASSERT_EQ(NalGetSupportedPhysicalLayer(handle(), &layers), NAL_SUCCESS);
  EXPECT_EQ(layers, 0x100000ull | 0x10000 | 0x8 | 0x40000 | 0x4 | 0x2000000 | 0x10000000 |
                        (1ull << 32));

  // Extended bits 1 and 2: the next physical-layer bits of the sequence.
  EditPhy([](fw::PhyRecord& r) {
    r.initial.phy_type_bits = 0;
    r.initial.phy_type_ext = 0x02 | 0x04;
  });
  ASSERT_EQ(NalGetSupportedPhysicalLayer(handle(), &layers), NAL_SUCCESS);
  EXPECT_EQ(layers, 0x4000000ull | 0x8000000);

  model().firmware().AnswerWith(0x0600, 1, 2);
  EXPECT_EQ(_NalFenraGetSupportedLinkMode(handle(), modes, &count), NAL_AQ_COMMAND_FAILED);
  EXPECT_EQ(NalGetSupportedPhysicalLayer(handle(), &layers), NAL_AQ_COMMAND_FAILED);
  EXPECT_EQ(layers, 0u);
  OpenBoard(ids::kEmulation[0]);
  EXPECT_EQ(NalGetSupportedPhysicalLayer(handle(), &layers), NAL_NOT_IMPLEMENTED);
}

}  // namespace fenra_link_test
}  // namespace fenralink
