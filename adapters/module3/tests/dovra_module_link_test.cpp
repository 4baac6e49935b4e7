// The Dovra module's link operations against the model's link partners:
// link reset by autonegotiated, forced and refused speeds, link state up,
// down and on multispeed fiber, link-status change, the media, SFP and
// physical-layer mappings, the pause-time halves, line loopback and the
// link modes of DovraA and DovraB.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "dovra_i_link.h"
#include "dovra_i_loopback.h"
#include "dovra_module_fixture.h"
#include "dovra_phy.h"
#include "nalapi_feat.h"

namespace dovramodule {
namespace {

namespace ids = nalids::dovra;

NAL_LINK_SETTINGS Settings(bool autoneg, u32 advertised, u32 forced, u32 loopback = 0) {
  NAL_LINK_SETTINGS s = {};
  s.Size = NAL_LINK_RECORD_SIZE;
  s.AutoNegEnabled = autoneg ? TRUE : FALSE;
  s.AutoNegAdvertisedSpeedDuplex = advertised;
  s.AutoNegAdvertisedFlowControl = 3;
  s.ForcedSpeedDuplex = forced;
  s.LoopbackMode = loopback;
  return s;
}

class DovraLinkTest : public DovraModuleTest {
 protected:
  u32 Peek(u32 offset) { return static_cast<u32>(regs().Peek(offset)); }
  NAL_LINK_STATE State() {
    NAL_LINK_STATE state = {};
    EXPECT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
    return state;
  }
};

// ---- Link reset ----

struct ResetCase {
  const char* name;
  bool autoneg;
  u32 advertised;
  u32 forced;
  NAL_STATUS status;
  u32 speed;  // the link that comes up (0: the set-up never ran)
};

class DovraLinkResetTest : public DovraLinkTest, public testing::WithParamInterface<ResetCase> {};

// A DovraB backplane port (KR, KX4 and KX against a partner with all
// three; capabilities 10 and 1 Gb/s).
TEST_P(DovraLinkResetTest, SetsUpTheSpeedsTheCapabilitiesCover) {
  const ResetCase& c = GetParam();
  StartAndOpen(ids::kBBackplane[0]);
  u32 capabilities = 0;
  ASSERT_EQ(NalGetLinkCapabilities(handle(), &capabilities), NAL_SUCCESS);
  ASSERT_EQ(capabilities, 0xA0u);
  const u32 restarts_before = port().link_resets();
  const u32 autoc_before = Peek(0x42A0);

  NAL_LINK_SETTINGS settings = Settings(c.autoneg, c.advertised, c.forced);
  NAL_LINK_STATE state = {};
  state.LinkSpeedDuplex = 0x1234;
  EXPECT_EQ(NalResetLink(handle(), &settings, &state), c.status);
  // The link-state record is filled either way, and the settings are
  // recorded even when refused.
  EXPECT_EQ(state.Size, NAL_LINK_RECORD_SIZE);
  EXPECT_EQ(state.LinkFlowControl, 3u);
  NAL_LINK_SETTINGS stored = {};
  ASSERT_EQ(NalGetLinkSettings(handle(), &stored), NAL_SUCCESS);
  EXPECT_EQ(std::memcmp(&stored, &settings, sizeof(settings)), 0);

  if (c.speed == 0) {
    EXPECT_EQ(Peek(0x42A0), autoc_before);
    EXPECT_EQ(port().link_resets(), restarts_before);
    return;
  }
  NalDelayMilliseconds(200);
  const NAL_LINK_STATE up = State();
  EXPECT_TRUE(up.LinkEstablished);
  EXPECT_TRUE(up.MediaPresent);
  EXPECT_EQ(up.LinkSpeedDuplex, c.speed);
  EXPECT_EQ(up.MediaType, 3u);  // backplane: SerDes
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, DovraLinkResetTest,
    testing::Values(ResetCase{"Autoneg10G", true, 0x80, 0, NAL_SUCCESS, 0x80},
                    ResetCase{"Autoneg1G", true, 0x20, 0, NAL_SUCCESS, 0x20},
                    ResetCase{"AutonegBeyondCapabilities", true, 0x880, 0, 1, 0},
                    ResetCase{"Forced1G", false, 0, 0x20, NAL_SUCCESS, 0x20},
                    ResetCase{"ForcedUnsupported", false, 0x80, 0x400, 1, 0}),
    [](const testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

TEST_F(DovraLinkTest, ResetWithoutSettingsReappliesTheStoredOnes) {
  StartAndOpen(ids::kBBackplane[0]);
  NAL_LINK_SETTINGS settings = Settings(true, 0x20, 0);
  ASSERT_EQ(NalResetLink(handle(), &settings, nullptr), NAL_SUCCESS);
  NalDelayMilliseconds(200);
  ASSERT_EQ(State().LinkSpeedDuplex, 0x20u);
  // The partner goes away and comes back: a reset with no settings brings
  // the stored 1 Gb/s link back.
  sim::dovra::Partner partner = port().partner();
  port().SetPartner(sim::dovra::Partner{});
  NalDelayMilliseconds(10);
  EXPECT_FALSE(State().LinkEstablished);
  port().SetPartner(partner);
  NAL_LINK_STATE state = {};
  EXPECT_EQ(NalResetLink(handle(), nullptr, &state), NAL_SUCCESS);
  NalDelayMilliseconds(200);
  EXPECT_EQ(State().LinkSpeedDuplex, 0x20u);
}

TEST_F(DovraLinkTest, DovraAResetWaits150Milliseconds) {
  StartAndOpen(ids::kABackplane[0]);
  NAL_LINK_SETTINGS settings = Settings(true, 0x80, 0);
  const u64 before = NowNs();
  EXPECT_EQ(NalResetLink(handle(), &settings, nullptr), NAL_SUCCESS);
  EXPECT_GE(NowNs() - before, 150'000'000u);
}

// On DovraB a link reset into transceiver loopback restarts the MAC's link
// pipeline once more after the loopback set-up.
// (A pipeline restart is two writes of link control with its restart bit.)
TEST_F(DovraLinkTest, DovraBTransceiverLoopbackRestartsThePipelineAgain) {
  NAL_LINK_SETTINGS settings = Settings(true, 0xA0, 0, 3);
  auto restarts = [this] {
    u32 n = 0;
    for (const sim::AccessRecord& r : Trace()) {
      n += r.kind == sim::AccessKind::kMmioWrite && r.offset == 0x42A0 && (r.value & 0x1000) ? 1 : 0;
    }
    return n;
  };
  StartAndOpen(ids::kBBackplane[0]);
  function().SetTracing(true);
  ASSERT_EQ(_NalDovraSetLoopbackMode(handle(), &settings), NAL_SUCCESS);
  const u32 by_the_set_up = restarts();
  CloseMachine();
  StartAndOpen(ids::kBBackplane[0]);
  function().SetTracing(true);
  ASSERT_EQ(NalResetLink(handle(), &settings, nullptr), NAL_SUCCESS);
  EXPECT_EQ(restarts(), by_the_set_up + 2);
}

u32 g_link_speed = 0;
s32 LinkAtTheSpeed(struct dovra_hw*, u32* Speed, bool* Up, bool) {
  *Speed = g_link_speed;
  *Up = true;
  return DOVRA_SUCCESS;
}

// The state names each speed code the hardware code reports; another code
// leaves the caller's value.
TEST_F(DovraLinkTest, StateReportsEverySpeedCode) {
  StartAndOpen(ids::kBBackplane[0]);
  hw()->mac.ops.check_link = LinkAtTheSpeed;
  for (const u32 speed : {0x2u, 0x8u, 0x20u, 0x80u, 0x400u, 0x800u, 0x10u}) {
    g_link_speed = speed;
    NAL_LINK_STATE state = {};
    state.LinkSpeedDuplex = 0x1234;
    ASSERT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
    EXPECT_TRUE(state.LinkEstablished);
    EXPECT_TRUE(state.MediaPresent);
    EXPECT_EQ(state.LinkSpeedDuplex, speed == 0x10 ? 0x1234u : speed) << std::hex << speed;
  }
}

// ---- Link state ----

TEST_F(DovraLinkTest, StateReportsNoLinkWithoutAPartner) {
  StartAndOpen(nlohmann::json{{"device_id", ids::kBBackplane[0]}, {"partner", "none"}});
  NAL_LINK_SETTINGS settings = Settings(true, 0xA0, 0);
  ASSERT_EQ(NalResetLink(handle(), &settings, nullptr), NAL_SUCCESS);
  NalDelayMilliseconds(200);
  NAL_LINK_STATE state = {};
  state.LinkSpeedDuplex = 0x80;
  state.LinkEstablished = TRUE;
  state.MediaPresent = TRUE;
  ASSERT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
  EXPECT_FALSE(state.LinkEstablished);
  EXPECT_FALSE(state.MediaPresent);
  EXPECT_EQ(state.LinkSpeedDuplex, 0u);
  EXPECT_EQ(state.LoopbackMode, 0u);
}

// A multispeed fiber port whose partner runs 1 Gb/s: the state finds no
// link at 10 Gb/s, runs a link reset itself and reports the 1 Gb/s link.
TEST_F(DovraLinkTest, MultispeedFiberResetsTheLinkWhenItFindsNone) {
  StartMachine(nlohmann::json{{"device_id", ids::kBMultispeed}, {"module", "sr-sx"}});
  sim::dovra::Partner partner;
  partner.medium = sim::dovra::Medium::kFiber;
  partner.fiber_mbps = 1000;
  port().SetPartner(partner);
  ASSERT_EQ(Open(), NAL_SUCCESS);
  ASSERT_TRUE(hw()->phy.multispeed_fiber);
  NAL_LINK_SETTINGS settings = Settings(true, 0xA0, 0);
  ASSERT_EQ(NalResetLink(handle(), &settings, nullptr), NAL_SUCCESS);
  NalDelayMilliseconds(500);
  NAL_LINK_STATE state = State();
  EXPECT_TRUE(state.LinkEstablished);
  EXPECT_EQ(state.LinkSpeedDuplex, 0x20u);
  EXPECT_EQ(state.MediaType, 1u);  // fiber
  // The partner moves to 10 Gb/s: the link at 1 Gb/s is lost, and the
  // state's own link reset finds the new speed.
  partner.fiber_mbps = 10000;
  port().SetPartner(partner);
  (void)State();
  NalDelayMilliseconds(500);
  state = State();
  EXPECT_TRUE(state.LinkEstablished);
  EXPECT_EQ(state.LinkSpeedDuplex, 0x80u);
}

TEST_F(DovraLinkTest, LinkStatusChangeFromTheCauseBitOrAMultispeedPortWithoutLight) {
  // Until the first check, time barely moves with the real clock, so a loaded
  // host cannot let the link come up before it.
  sim::Clock::Get().SetRealRate(0.001);
  StartMachine(ids::kBBackplane[0]);
  port().SetPartner(port().partner());  // connected now: the link trains from here
  ASSERT_EQ(Open(), NAL_SUCCESS);
  const BOOLEAN changed = NalHasLinkStatusChanged(handle());
  sim::Clock::Get().SetRealRate(1.0);
  EXPECT_FALSE(changed);
  regs().Poke(0x800, 1u << 20);
  EXPECT_TRUE(NalHasLinkStatusChanged(handle()));
  EXPECT_FALSE(NalHasLinkStatusChanged(handle()));  // the cause reads clear
  CloseMachine();

  // Multispeed fiber: no module signal (pin 0 clear) and no link.
  StartAndOpen(nlohmann::json{{"device_id", ids::kBMultispeed}, {"partner", "none"}});
  EXPECT_TRUE(NalHasLinkStatusChanged(handle()));
  regs().Poke(0x20, 0x1);
  EXPECT_FALSE(NalHasLinkStatusChanged(handle()));
}

// DovraE's outside 10GBASE-T PHY: a link change the PHY's alarms report
// counts (and is answered once); a quiet PHY reports none.
TEST_F(DovraLinkTest, LinkStatusChangeFromTheOutsidePhysAlarms) {
  StartMachine(nlohmann::json{{"device_id", ids::kE10GT}, {"phy", "ext-t"}, {"partner", "copper"}});
  sim::dovra::Partner partner;
  partner.medium = sim::dovra::Medium::kCopper;
  partner.link.abilities = sim::kAbility10GFull | sim::kAbility1000Full;
  port().SetPartner(partner);
  ASSERT_EQ(Open(), NAL_SUCCESS);
  ASSERT_EQ(hw()->phy.type, static_cast<u32>(dovra_phy_ext_t));
  ASSERT_EQ(hw()->phy.nw_mng_if_sel & (1u << 24), 0u);
  ASSERT_EQ(NalResetLink(handle(), nullptr, nullptr), NAL_SUCCESS);
  NalDelayMilliseconds(3000);
  ASSERT_TRUE(State().LinkEstablished);
  (void)NalReadMacRegister32Value(handle(), 0x800);  // the cause bit
  for (int i = 0; i < 4 && NalHasLinkStatusChanged(handle()); i++) {
  }
  EXPECT_FALSE(NalHasLinkStatusChanged(handle()));
  port().SetPartner(sim::dovra::Partner{});
  NalDelayMilliseconds(10);
  (void)NalReadMacRegister32Value(handle(), 0x800);
  EXPECT_TRUE(NalHasLinkStatusChanged(handle()));
  EXPECT_FALSE(NalHasLinkStatusChanged(handle()));
}

// ---- Mappings ----

TEST(DovraLinkMappings, MediaTypes) {
  struct Case {
    u32 dovra;
    u32 nal;
  };
  for (const Case& c : {Case{dovra_media_type_copper, 0}, Case{dovra_media_type_fiber, 1},
                        Case{dovra_media_type_fiber_fixed, 1}, Case{dovra_media_type_cx4, 1},
                        Case{dovra_media_type_fiber_qsfp, 2},
                        Case{dovra_media_type_backplane, 3},
                        Case{dovra_media_type_unknown, 0xFFFF}, Case{99, 0xFFFF}}) {
    EXPECT_EQ(_NalDovraNalMediaType(c.dovra), c.nal) << c.dovra;
  }
}

TEST(DovraLinkMappings, SfpClasses) {
  const u32 expected[17] = {0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
  for (u32 type = 0; type < 17; type++) EXPECT_EQ(_NalDovraSfpClass(type), expected[type]) << type;
  EXPECT_EQ(_NalDovraSfpClass(dovra_sfp_type_not_present), 2u);
  EXPECT_EQ(_NalDovraSfpClass(17), 3u);
  EXPECT_EQ(_NalDovraSfpClass(dovra_sfp_type_unknown), 3u);
  EXPECT_EQ(_NalDovraSfpClass(0xFFFFFFFF), 3u);  // negative
}

TEST(DovraLinkMappings, PhysicalLayerBitsMove) {
  struct Case {
    u64 hardware;
    u64 reported;
  };
  for (const Case& c : {Case{0x4000, 0x80000000}, Case{0x8000, 0x20000000},
                        Case{0x10000, 0x40000000}, Case{0x20000, 1ull << 32},
                        Case{0x40000, 1ull << 33}, Case{0x1 | 0x80 | 0x3000, 0x1 | 0x80 | 0x3000},
                        Case{0x7C001, 0x3E0000001ull}}) {
    EXPECT_EQ(_NalDovraMapPhysicalLayer(c.hardware), c.reported) << std::hex << c.hardware;
  }
}

s32 EveryCapability(struct dovra_hw*, u32* Speed, bool* Autoneg) {
  *Speed = 0xFFFFFFFF;
  *Autoneg = true;
  return DOVRA_SUCCESS;
}
u64 EveryLayer(struct dovra_hw*) { return 0x7C001; }

// The capabilities keep the six speed bits only; the physical layer is 0
// without a module whatever the hardware code answers.
TEST_F(DovraLinkTest, CapabilitiesAndPhysicalLayerFromTheHardwareCode) {
  StartAndOpen(nlohmann::json{{"device_id", ids::kBFiber[0]}, {"module", "none"}});
  hw()->mac.ops.get_link_capabilities = EveryCapability;
  hw()->mac.ops.get_supported_physical_layer = EveryLayer;
  u32 capabilities = 0;
  ASSERT_EQ(NalGetLinkCapabilities(handle(), &capabilities), NAL_SUCCESS);
  EXPECT_EQ(capabilities, 0x2u | 0x8 | 0x20 | 0x80 | 0x400 | 0x800);
  ASSERT_EQ(hw()->phy.sfp_type, static_cast<u32>(dovra_sfp_type_not_present));
  u64 mask = 0x55;
  ASSERT_EQ(NalGetSupportedPhysicalLayer(handle(), &mask), NAL_SUCCESS);
  EXPECT_EQ(mask, 0u);
  hw()->phy.sfp_type = dovra_sfp_type_sr;
  ASSERT_EQ(NalGetSupportedPhysicalLayer(handle(), &mask), NAL_SUCCESS);
  EXPECT_EQ(mask, 0x3E0000001ull);
}

TEST_F(DovraLinkTest, SupportedPhysicalLayerIsZeroWithoutAModule) {
  StartAndOpen(nlohmann::json{{"device_id", ids::kBFiber[0]}, {"module", "none"}});
  ASSERT_EQ(hw()->phy.sfp_type, static_cast<u32>(dovra_sfp_type_not_present));
  u64 mask = 0x55;
  EXPECT_EQ(NalGetSupportedPhysicalLayer(handle(), &mask), NAL_SUCCESS);
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(NalGetSfpType(handle()), 2u);
  EXPECT_EQ(NalGetSupportedPhysicalLayer(handle(), nullptr), 1u);
  EXPECT_EQ(NalGetMediaType(handle()), 1u);
}

// ---- Pause time and line loopback ----

TEST_F(DovraLinkTest, PauseTimeOwnsTheQueuesHalfOfItsRegister) {
  StartAndOpen(ids::kBBackplane[0]);
  regs().Poke(0x3200, 0xAAAA5555);
  regs().Poke(0x3204, 0x11112222);
  struct Case {
    u32 queue;
    u32 value;
    u32 offset;
    u32 after;
  };
  for (const Case& c : {Case{1, 0x12345, 0x3200, 0x23455555}, Case{0, 0xBEEF, 0x3200, 0x2345BEEF},
                        Case{3, 0x0042, 0x3204, 0x00422222}}) {
    data()->CurrentTxQueue = c.queue;
    EXPECT_EQ(NalSetFlowControlPauseTime(handle(), c.value), NAL_SUCCESS);
    EXPECT_EQ(Peek(c.offset), c.after) << c.queue;
    u32 value = 0;
    EXPECT_EQ(NalGetFlowControlPauseTime(handle(), &value), NAL_SUCCESS);
    EXPECT_EQ(value, c.value & 0xFFFF);
  }
  EXPECT_EQ(NalGetFlowControlPauseTime(handle(), nullptr), 1u);
}

TEST_F(DovraLinkTest, LineLoopbackSetsTheMacBitOrThePhyBit) {
  StartAndOpen(ids::kBBackplane[0]);
  EXPECT_EQ(NalSetLineLoopback(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x42B8) & 0x800, 0x800u);
  EXPECT_EQ(NalSetLineLoopback(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x42B8) & 0x800, 0u);
  // Not while a loopback mode is on: refused without a write.
  NAL_LINK_SETTINGS mac = Settings(true, 0xA0, 0, 1);
  ASSERT_EQ(NalResetLink(handle(), &mac, nullptr), NAL_SUCCESS);
  EXPECT_EQ(NalSetLineLoopback(handle(), TRUE), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(Peek(0x42B8) & 0x800, 0u);
  CloseMachine();

  // The TN PHY: device 4 register 0 bit 14, the MAC bit untouched.
  StartAndOpen(ids::kACopper);
  ASSERT_EQ(hw()->phy.type, static_cast<u32>(dovra_phy_tn));
  EXPECT_EQ(NalSetLineLoopback(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(port().phy()->Get(4, 0) & 0x4000, 0x4000);
  EXPECT_EQ(Peek(0x42B8) & 0x800, 0u);
  EXPECT_EQ(NalSetLineLoopback(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(port().phy()->Get(4, 0) & 0x4000, 0);
}

TEST_F(DovraLinkTest, LineLoopbackAndLinkModesOnlyBelowDovraC) {
  StartAndOpen(ids::kCCopper[0]);
  EXPECT_EQ(NalSetLineLoopback(handle(), TRUE), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(adapter()->NalInterface.GetLinkMode, nullptr);
  EXPECT_EQ(adapter()->NalInterface.SetLinkMode, nullptr);
  u32 modes[15] = {};
  u32 count = 0;
  EXPECT_EQ(NalGetSupportedLinkMode(handle(), modes, &count), NAL_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(count, 0u);
  count = 7;
  EXPECT_EQ(_NalDovraGetSupportedLinkMode(handle(), modes, &count), NAL_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(count, 0u);
}

// ---- Link modes ----

struct ModeCase {
  NAL_MAC_TYPE mac;
  u32 control;   // 0x42A0
  u32 control2;  // 0x42A8
  NAL_LINK_MODE code;
};

TEST_F(DovraLinkTest, LinkModesDecodeTheLinkControlWords) {
  const ModeCase cases[] = {
      {NAL_DOVRAA, 0x2000, 0, 6},           {NAL_DOVRAA, 0x2100, 0, 7},
      {NAL_DOVRAA, 0x8280, 0, 8},           {NAL_DOVRAA, 0xC280, 0, 9},
      {NAL_DOVRAA, 0x0000, 0, 10},          {NAL_DOVRAA, 0x4000, 0, 11},
      {NAL_DOVRAA, 0x2080, 0, 12},          {NAL_DOVRAA, 0x0200, 0, 13},
      {NAL_DOVRAA, 0x8200, 0, 0},           {NAL_DOVRAA, 0x6000, 0, 0},
      {NAL_DOVRAB, 0x2000, 0, 6},           {NAL_DOVRAB, 0x0000, 0, 14},
      {NAL_DOVRAB, 0x4000, 0, 15},          {NAL_DOVRAB, 0x6000, 0x20000, 16},
      {NAL_DOVRAB, 0x6000, 0, 17},          {NAL_DOVRAB, 0x6000, 0x10000, 18},
      {NAL_DOVRAB, 0x6000, 0x30000, 0},     {NAL_DOVRAB, 0x8280, 0, 19},
      {NAL_DOVRAB, 0xC280, 0, 20},          {NAL_DOVRAB, 0xE280, 0, 21},
      {NAL_DOVRAB, 0xE280, 0x10000, 0},     {NAL_DOVRAB, 0xA200, 0, 22},
      {NAL_DOVRAB, 0xA000, 0, 23},          {NAL_DOVRAB, 0x0200, 0, 24},
      {NAL_DOVRAB, 0x4200, 0, 25},          {NAL_DOVRAB, 0x2080, 0, 12},
      {NAL_DOVRAA, 0x2180, 0, 0},           {NAL_DOVRAB, 0x2180, 0, 0},
      {NAL_DOVRAB, 0x8080, 0, 0},           {NAL_DOVRAB, 0x8200, 0, 0},  // bit 9 or 0x80 missing
      // Any later model decodes as DovraB does.
      {NAL_DOVRAC, 0x0200, 0, 24},          {NAL_DOVRAC, 0x4000, 0, 15},
  };
  for (NAL_MAC_TYPE mac : {NAL_DOVRAA, NAL_DOVRAB, NAL_DOVRAC}) {
    StartAndOpen(mac == NAL_DOVRAA   ? ids::kABackplane[0]
                 : mac == NAL_DOVRAB ? ids::kBBackplane[0]
                                     : ids::kCCopper[0]);
    for (const ModeCase& c : cases) {
      if (c.mac != mac) continue;
      regs().Poke(0x42A0, c.control);
      regs().Poke(0x42A8, c.control2);
      EXPECT_EQ(_NalDovraGetLinkMode(handle()), c.code)
          << std::hex << mac << " " << c.control << " " << c.control2;
    }
    CloseMachine();
  }
  EXPECT_STREQ(NalGetLinkModeName(9), "KX/KX4 1g/10g with Clause 37 1gb AN ");
  EXPECT_STREQ(NalGetLinkModeName(0), "Unknown");
  // Without an adapter: "Unknown", the handle status, 1 for a null list.
  EXPECT_EQ(_NalDovraGetLinkMode(nullptr), 0u);
  EXPECT_EQ(_NalDovraSetLinkMode(nullptr, 6), NAL_INVALID_ADAPTER_HANDLE);
  u32 modes[15] = {};
  u32 count = 0;
  EXPECT_EQ(_NalDovraGetSupportedLinkMode(nullptr, modes, &count), NAL_INVALID_ADAPTER_HANDLE);
  StartAndOpen(ids::kBBackplane[0]);
  EXPECT_EQ(_NalDovraGetSupportedLinkMode(handle(), nullptr, &count), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalDovraGetSupportedLinkMode(handle(), modes, nullptr), NAL_INVALID_PARAMETER);
}

TEST_F(DovraLinkTest, LinkModesEncodeFromTheSavedWords) {
  StartAndOpen(ids::kBBackplane[0]);
  struct Case {
    NAL_LINK_MODE code;
    u32 control_before;
    u32 control;  // 0x42A0 written, without the restart bit
    u32 control2;
  };
  // Each set starts from the word the previous one saved.
  const Case cases[] = {
      {17, 0xC000 | 0x0380, 0x6380, 0x00000},  // LMS 0x6000, 7-9 kept, serial KR
      {16, 0, 0x6380, 0x20000},
      {13, 0, 0x0380, 0x20000},   // LMS 0, bit 9 set, 7-8 kept
      {23, 0, 0xA180, 0x20000},   // bit 9 cleared
      {6, 0, 0x2000 | 0x0000, 0x20000},  // bits 7-8 cleared, bit 9 kept clear
      {21, 0, 0xE280, 0x00000},
  };
  hw()->mac.orig_link_settings_stored = false;
  bool first = true;
  for (const Case& c : cases) {
    if (first) regs().Poke(0x42A0, c.control_before);
    first = false;
    EXPECT_EQ(_NalDovraSetLinkMode(handle(), c.code), NAL_SUCCESS);
    EXPECT_EQ(Peek(0x42A0) & ~0x1000u & 0xFFFF, c.control) << c.code;
    EXPECT_EQ(Peek(0x42A8) & 0x30000, c.control2) << c.code;
    if (c.code != 13) {
      EXPECT_EQ(_NalDovraGetLinkMode(handle()), c.code);
    }
    EXPECT_TRUE(hw()->mac.orig_link_settings_stored);
  }
  // A change made to the register by other code is overwritten by the
  // next set, which starts from the saved word.
  regs().Poke(0x42A0, 0x0001);  // a bit no link mode touches
  EXPECT_EQ(NalSetLinkMode(handle(), 20), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x42A0) & 0xFFFF & ~0x1000u, 0xC280u);
  // Through the public operation a mode the model does not list is refused
  // before the slot is reached.
  EXPECT_EQ(NalSetLinkMode(handle(), 13), NAL_FEATURE_NOT_SUPPORTED);
}

// Every code from two starting words, one with bits 7-9 and both serial
// bits set, one with them clear (and a bit no code touches): the fields
// the code names are replaced, the others kept.
TEST_F(DovraLinkTest, EachLinkModeSetsItsOwnFields) {
  struct Case {
    NAL_LINK_MODE code;
    u32 control;   // 0x42A0 without the restart bit, from the set start
    u32 control2;  // DovraB's 0x42A8 from the set start
    u32 control_clear, control2_clear;  // the same from the clear start
  };
  constexpr u32 kSet2 = 0x30000 | 0x1, kClear2 = 0x1;
  const Case dovra_b[] = {
      {6, 0x2200, kSet2, 0x2000, kClear2},     {7, 0x2300, kSet2, 0x2100, kClear2},
      {22, 0xA380, kSet2, 0xA200, kClear2},    {23, 0xA180, kSet2, 0xA000, kClear2},
      {24, 0x0380, kSet2, 0x0200, kClear2},    {25, 0x4380, kSet2, 0x4200, kClear2},
      {14, 0x0180, kSet2, 0x0000, kClear2},    {15, 0x4180, kSet2, 0x4000, kClear2},
      {16, 0x6380, 0x20001, 0x6000, 0x20001},  {17, 0x6380, 0x00001, 0x6000, 0x00001},
      {18, 0x6380, 0x10001, 0x6000, 0x10001},  {19, 0x8280, 0x00001, 0x8280, 0x00001},
      {20, 0xC280, 0x00001, 0xC280, 0x00001},  {21, 0xE280, 0x00001, 0xE280, 0x00001},
      {12, 0x2280, kSet2, 0x2080, kClear2}};
  const Case dovra_a[] = {{6, 0x2200, 0, 0x2000, 0},  {7, 0x2300, 0, 0x2100, 0},
                          {8, 0x8280, 0, 0x8280, 0},  {9, 0xC280, 0, 0xC280, 0},
                          {10, 0x0180, 0, 0x0000, 0}, {11, 0x4180, 0, 0x4000, 0},
                          {12, 0x2280, 0, 0x2080, 0}, {13, 0x0380, 0, 0x0200, 0}};
  for (const bool b : {true, false}) {
    StartAndOpen(b ? ids::kBBackplane[0] : ids::kABackplane[0]);
    std::vector<Case> cases;
    for (const Case& c : b ? std::vector<Case>(std::begin(dovra_b), std::end(dovra_b))
                           : std::vector<Case>(std::begin(dovra_a), std::end(dovra_a))) {
      cases.push_back(c);
      cases.push_back({c.code, c.control_clear, c.control2_clear, 0, 0});  // the clear start
    }
    bool clear_start = true;
    for (const Case& c : cases) {
      clear_start = !clear_start;
      hw()->mac.orig_link_settings_stored = false;
      regs().Poke(0x42A0, clear_start ? 0xE001 : 0xE381);
      regs().Poke(0x42A8, clear_start ? kClear2 : kSet2);
      model().function().SetTracing(true);
      ASSERT_EQ(_NalDovraSetLinkMode(handle(), c.code), NAL_SUCCESS) << c.code;
      const u32 restarted = c.control | 0x1 | 0x1000;
      u32 written = 0;
      u32 second_writes = 0;
      bool pipeline_reset = false;  // DovraB restarts once with bit 15 flipped
      for (const sim::AccessRecord& r : Trace()) {
        if (r.kind != sim::AccessKind::kMmioWrite) continue;
        if (r.offset == 0x42A0) written = static_cast<u32>(r.value);
        if (r.offset == 0x42A0 && r.value == (restarted ^ 0x8000)) pipeline_reset = true;
        if (r.offset == 0x42A8) second_writes++;
      }
      EXPECT_EQ(written, restarted) << "with the restart bit, code " << c.code;
      EXPECT_EQ(pipeline_reset, b) << c.code;
      EXPECT_EQ(hw()->mac.orig_autoc, c.control | 0x1) << c.code;
      if (b) {
        EXPECT_EQ(Peek(0x42A8), c.control2) << c.code;
        EXPECT_EQ(hw()->mac.orig_autoc2, c.control2) << c.code;
      } else {
        EXPECT_EQ(second_writes, 0u) << "DovraA has no second word, code " << c.code;
      }
      EXPECT_TRUE(hw()->mac.orig_link_settings_stored);
      EXPECT_EQ(_NalDovraGetLinkMode(handle()), c.code) << "read back, code " << c.code;
    }
    model().function().SetTracing(false);
    CloseMachine();
  }
}

TEST_F(DovraLinkTest, AnUnknownLinkModeIsRefusedAndWritesNothing) {
  StartAndOpen(ids::kBBackplane[0]);
  sim::RegisterFile& f = regs();
  f.Poke(0x42A0, 0x6000);
  const bool saved_before = hw()->mac.orig_link_settings_stored;
  for (NAL_LINK_MODE code : {0u, 1u, 5u, 26u, 0xFFFFu}) {
    model().function().SetTracing(true);
    EXPECT_EQ(_NalDovraSetLinkMode(handle(), code), NAL_INVALID_PARAMETER) << code;
    for (const sim::AccessRecord& r : Trace()) {
      EXPECT_NE(r.kind, sim::AccessKind::kMmioWrite) << std::hex << r.offset;
    }
    EXPECT_EQ(Peek(0x42A0), 0x6000u);
    EXPECT_EQ(hw()->mac.orig_link_settings_stored, saved_before);
  }
}

TEST_F(DovraLinkTest, SupportedLinkModeLists) {
  struct Case {
    u16 device;
    std::vector<u32> modes;
  };
  for (const Case& c :
       {Case{ids::kABackplane[0], {6, 7, 8, 9, 10, 11, 12, 13}},
        Case{ids::kBBackplane[0], {6, 7, 22, 23, 24, 25, 14, 15, 16, 17, 18, 19, 20, 21, 12}}}) {
    StartAndOpen(c.device);
    u32 modes[15] = {};
    u32 count = static_cast<u32>(c.modes.size());
    EXPECT_EQ(NalGetSupportedLinkMode(handle(), modes, &count), NAL_SUCCESS);
    EXPECT_EQ(std::vector<u32>(modes, modes + count), c.modes);
    for (u32 i = 0; i < count; i++) EXPECT_NE(NalGetLinkModeName(modes[i]), nullptr);
    CloseMachine();
  }
}

}  // namespace
}  // namespace dovramodule
