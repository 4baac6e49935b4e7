// The Ambri module's loopback modes and scripts: the script each model and
// PHY gets, the PHY and MAC register writes of the external, transceiver
// and PHY loopback scripts, and the link state and capabilities they rely
// on, against the Ambri device model and its PHY model.
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ambr_phy.h"
#include "ambri_module_fixture.h"
#include "nalapi_feat.h"
#include "osl/testing.h"

namespace ambrimodule {
namespace {

using sim::ambri::Phy;
using sim::ambri::PhyConfig;

// The PHY writes of a script as the record's PHY operations see them
// (register, value); clause-22 registers also reach the PHY model.
std::vector<std::pair<u32, u16>> g_phy_writes;
// Folded page addresses lie above the clause-22 range and would be refused by the MDIC access,
// which would end a script early. They read as 0 here, so a script that changes single bits of
// such a register starts from 0.
s32 RecordingRead(struct ambr_hw* hw, u32 offset, u16* data) {
  if (offset > AMBR_MAX_PHY_REG_ADDRESS) {
    *data = 0;
    return AMBR_SUCCESS;
  }
  return ambr_read_phy_reg_mdic(hw, offset, data);
}
s32 RecordingWrite(struct ambr_hw* hw, u32 offset, u16 data) {
  // Recorded before the access is made, so a write that then fails is in the list too.
  g_phy_writes.emplace_back(offset, data);
  return offset > AMBR_MAX_PHY_REG_ADDRESS ? AMBR_SUCCESS
                                           : ambr_write_phy_reg_mdic(hw, offset, data);
}

// Finds a write anywhere in the script and says nothing about its position. Tests that care about
// the order compare g_phy_writes as a whole.
bool WroteTo(u32 reg, u16 value) {
  for (const auto& w : g_phy_writes) {
    if (w.first == reg && w.second == value) return true;
  }
  return false;
}

class LoopScriptTest : public AmbriModuleTest {
 protected:
  // The adapter of the group with a copper PHY (an m88 part on the bus)
  // whose record type is `type`; PHY writes are recorded.
  Phy& Open(ambr_mac_type group, ambr_phy_type type, u32 id = 0x01410CC0) {
    StartAndOpen(DeviceIdOf(group));
    Phy& phy = AttachCopperPhy(id);
    hw()->phy.type = type;
    hw()->phy.ops.read_reg = RecordingRead;
    hw()->phy.ops.write_reg = RecordingWrite;
    // The list is a global and outlives a test, so it is emptied here, after the attach, to start
    // with the script's own writes.
    g_phy_writes.clear();
    return phy;
  }
  // Starts from the adapter's current settings, so only the loopback mode and the forced speed
  // differ from what is already in force.
  NAL_LINK_SETTINGS Settings(u32 mode, u32 speed = NAL_SPEED_DUPLEX_1000_FULL) {
    NAL_LINK_SETTINGS settings = adapter()->LinkSettings;
    settings.LoopbackMode = mode;
    settings.ForcedSpeedDuplex = speed;
    return settings;
  }
  // Turns on the messages the tests look for and throws away the output so far, so a later search
  // cannot match an older line.
  void CaptureDebug() {
    NalSetDebugPrintMask(0x1000);
    osl::testing::TakeDebuggerOutput();
  }
  // Reading the output also empties it. Keep the result in a variable when more than one text is
  // searched for in the same run.
  std::string Debug() { return osl::testing::TakeDebuggerOutput(); }
  u32 Ctrl() { return static_cast<u32>(regs().Peek(AMBR_CTRL)); }

  // An AmbriAF adapter with its MMD-addressed PHY.
  Phy& OpenAmbriAf() {
    // The record gets the PHY's own register operations and not the recording ones, so
    // g_phy_writes stays empty with this setup. Tests look at the PHY model or at the traced MAC
    // registers instead.
    StartAndOpen(DeviceIdOf(ambr_AmbriAF));
    Phy& phy = af_bus_.AddPhy(PhyConfig::AmbriPhyF(0x67C9DC00));
    model().AttachPhy(&af_bus_);
    af_attached_ = true;
    hw()->phy.addr = 1;
    hw()->phy.type = ambr_phy_AmbriPhyF;
    hw()->phy.id = 0x67C9DC00;
    hw()->phy.ops.read_reg = ambr_read_phy_reg_AmbriPhyF;
    hw()->phy.ops.write_reg = ambr_write_phy_reg_AmbriPhyF;
    return phy;
  }
  void TearDown() override {
    // The bus belongs to this class and is destroyed before the base fixture, so the device model
    // must not keep pointing to it.
    if (af_attached_) model().AttachPhy(nullptr);
    AmbriModuleTest::TearDown();
  }

 private:
  sim::ambri::PhyBusModel af_bus_;
  bool af_attached_ = false;
};

// ---- The PHY loopback script of each model ----

struct ScriptCase {
  const char* name;
  NAL_MAC_TYPE mac;
  ambr_phy_type phy;
  ambr_media_type media;
  const char* message;  // the choice's line
  const char* script;   // a line or a write of the script run ("" none)
  bool result;
};

// Without this, GoogleTest would print a failing parameter as raw bytes.
void PrintTo(const ScriptCase& c, std::ostream* os) {
  *os << c.name;
}

// The same MAC type leads to different scripts depending on the PHY, as the rows for 50 show. The
// AmbriOM88 row is chosen but has no script, so it prints its message and still fails. The two
// rows for 64 fall through to the default, whose second choice is by PHY type and appears in the
// script column.
const ScriptCase kScriptCases[] = {
    {"AmbriBFibre", 3, ambr_phy_m88, ambr_media_type_fiber,
     "ambr_set_phy_loopback called on non-supported adapter.", "", false},
    {"AmbriCFibre", 6, ambr_phy_m88, ambr_media_type_fiber,
     "ambr_set_phy_loopback called on non-supported adapter.", "", false},
    {"AmbriC", 6, ambr_phy_m88, ambr_media_type_copper, "Enabling M88 loopback mode.",
     "Setting M88 PHY into loopback at 1000 Mbps", true},
    {"AmbriK", 30, ambr_phy_m88, ambr_media_type_copper, "Enabling M88 loopback mode.",
     "Setting M88 PHY into loopback at 1000 Mbps", true},
    {"AmbriI", 20, ambr_phy_tarn, ambr_media_type_copper, "Enabling TARNA loopback mode.",
     "Setting TARNA PHY into loopback at 1000 Mbps", true},
    {"AmbriL", 31, ambr_phy_wex, ambr_media_type_copper,
     "Enabling Pellmoor for Ressford loopback mode.",
     "Setting Pellmoor PHY into loopback at 1000 Mbps", true},
    {"AmbriNPhyD", 40, ambr_phy_AmbriPhyD, ambr_media_type_copper, "Enabling M88 loopback mode.",
     "Setting Fenwold PHY into loopback at 1000 Mbps", true},
    {"AmbriNTarn3", 40, ambr_phy_tarn_3, ambr_media_type_copper, "Enabling TARNA loopback mode.",
     "Setting TARNA PHY into loopback at 1000 Mbps", true},
    {"AmbriOWex", 50, ambr_phy_wex, ambr_media_type_copper,
     "Enabling Corvick loopback mode for phy 8.", "Setting Pellmoor PHY into loopback", true},
    {"AmbriOPhyC", 50, ambr_phy_AmbriPhyC, ambr_media_type_copper,
     "Enabling Corvick loopback mode for phy 11.", "Entering Ashcombe special PHY setup", true},
    {"AmbriOPhyB", 50, ambr_phy_AmbriPhyB, ambr_media_type_copper,
     "Enabling Corvick loopback mode for phy 9.", "Enabling Ath PHY Loopback", true},
    {"AmbriOOrla", 50, ambr_phy_orla, ambr_media_type_copper,
     "Enabling Corvick loopback mode for phy 7.", "Setting ORLA PHY into loopback at 100 Mbps",
     true},
    {"AmbriOTarn3", 50, ambr_phy_tarn_3, ambr_media_type_copper,
     "Enabling Corvick loopback mode for phy 6.", "Enabling Corvick Sorvane phy loopback mode.",
     true},
    {"AmbriOM88", 50, ambr_phy_m88, ambr_media_type_copper,
     "Enabling Corvick loopback mode for phy 2.", "", false},
    {"AmbriY", 61, ambr_phy_m88, ambr_media_type_copper,
     "Enabling Tamsett/Brisden/Ollanby/Hexley loopback mode.",
     "Setting Hexley PHY into loopback at 1000 Mbps", true},
    {"AmbriAD", 68, ambr_phy_AmbriPhyH, ambr_media_type_copper,
     "Enabling Tolmead/Glenmarr loopback mode.", "Setting AmbriAD PHY into loopback at 1000 Mbps",
     true},
    {"AmbriAAm88", 64, ambr_phy_m88, ambr_media_type_copper, "Falling to DEFAULT PHY LB enable",
     "Enabling M88 loopback mode.", true},
    {"AmbriAATarn", 64, ambr_phy_tarn, ambr_media_type_copper, "Falling to DEFAULT PHY LB enable",
     "Enabling TARNA loopback mode.", true},
};

class PhyLoopbackChoice : public LoopScriptTest, public testing::WithParamInterface<ScriptCase> {};

TEST_P(PhyLoopbackChoice, RunsTheScriptOfTheModelAndPhy) {
  const ScriptCase& c = GetParam();
  // Each row opens the same device and then overwrites the MAC type and the medium, so these
  // fields alone steer the choice. The device model behind them stays an AmbriZ.
  Open(ambr_AmbriZ, c.phy);
  adapter()->MacType = c.mac;
  hw()->phy.media_type = c.media;
  adapter()->ModuleFlag2 = TRUE;  // stopped: kept across the script
  CaptureDebug();
  NAL_LINK_SETTINGS settings = Settings(NAL_AMBRI_LOOPBACK_PHY);
  EXPECT_EQ(_NalAmbriSetLoopbackMode(adapter(), &settings), c.result ? TRUE : FALSE);
  // Taken once into a string, since asking again would return nothing.
  const std::string debug = Debug();
  EXPECT_NE(debug.find("Setting PHY loopback mode at 1gb."), std::string::npos) << debug;
  EXPECT_NE(debug.find(c.message), std::string::npos) << debug;
  // Searching for an empty text always succeeds at position 0, so it would prove nothing for rows
  // without a script.
  if (*c.script != '\0') {
    EXPECT_NE(debug.find(c.script), std::string::npos) << debug;
  }
  // A refused loopback has to leave no mode recorded, because other code takes the mode from here.
  EXPECT_EQ(data()->LoopbackMode, c.result ? NAL_AMBRI_LOOPBACK_PHY : NAL_AMBRI_LOOPBACK_NONE);
  EXPECT_EQ(adapter()->ModuleFlag2, TRUE);
}

INSTANTIATE_TEST_SUITE_P(Models, PhyLoopbackChoice, testing::ValuesIn(kScriptCases),
                         [](const testing::TestParamInfo<ScriptCase>& info) {
                           // GoogleTest builds the test's name from this, so each row needs a
                           // unique name made of letters, digits or underscores.
                           return std::string(info.param.name);
                         });

TEST_F(LoopScriptTest, PhyLoopbackSpeedFollowsTheForcedSpeed) {
  struct Case {
    NAL_MAC_TYPE mac;
    u32 forced;
    const char* line;
  };
  // A forced speed is taken as it is. Without one the MAC type decides: 20 falls back to 1 Gb/s
  // and 70 to 2.5 Gb/s.
  const Case cases[] = {
      {20, NAL_SPEED_DUPLEX_10_FULL, "Setting PHY loopback mode at 10mbit."},
      {20, NAL_SPEED_DUPLEX_100_FULL, "Setting PHY loopback mode at 100mbit."},
      {20, NAL_LINK_VALUE_NONE, "Setting PHY loopback mode at 1gb."},
      {70, NAL_LINK_VALUE_NONE, "Setting PHY loopback mode at 2.5gb."},
  };
  Open(ambr_AmbriZ, ambr_phy_tarn);
  for (const Case& c : cases) {
    adapter()->MacType = c.mac;
    CaptureDebug();
    NAL_LINK_SETTINGS settings = Settings(NAL_AMBRI_LOOPBACK_PHY, c.forced);
    // The return value is left unchecked on purpose: the line with the speed is what counts here,
    // not whether the script for that speed succeeds.
    _NalAmbriSetLoopbackMode(adapter(), &settings);
    EXPECT_NE(Debug().find(c.line), std::string::npos) << c.line;
  }
}

TEST_F(LoopScriptTest, AmbriBWorkaroundGivesUpAfterTenTries) {
  Open(ambr_AmbriB, ambr_phy_m88);
  // The model's software reset restores the control register, so the
  // check the workaround waits for never holds.
  EXPECT_FALSE(ambr_set_phy_loopback(adapter(), 1000));
  int resets = 0;
  // Each try writes 0x8100 to register 0, the reset bit 0x8000 on top of 0x0100. The comparison
  // yields 0 or 1, so the sum is the number of tries.
  for (const auto& w : g_phy_writes) resets += w.first == 0 && w.second == 0x8100;
  EXPECT_EQ(resets, 10);
  EXPECT_EQ(data()->LoopbackMode, NAL_AMBRI_LOOPBACK_NONE);
}

TEST_F(LoopScriptTest, TarnaScriptForcesPhyAndMacForEachSpeed) {
  struct Case {
    u16 speed;
    u16 phy_control;
    u32 ctrl;
  };
  // The speed shows up twice. In the PHY control value, 0x2000 stands for 100 and 0x0040 for 1000,
  // next to loopback 0x4000 and full duplex 0x0100. In the MAC control value it is the field
  // 0x0300, with 0x0100 for 100 and 0x0200 for 1000, on top of the common 0x1801.
  const Case cases[] = {{10, 0x4100, 0x1801}, {100, 0x6100, 0x1901}, {1000, 0x4140, 0x1A01}};
  Phy& phy = Open(ambr_AmbriI, ambr_phy_tarn);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    // Both bits of the speed field are set beforehand, so a script that only adds its own speed
    // without clearing the field would fail for all three rows.
    regs().Poke(AMBR_CTRL, 0x300);
    ASSERT_TRUE(_NalAmbriSetTarnaPhyLoopback(adapter(), c.speed));
    EXPECT_EQ(phy.Get(0, 0), c.phy_control);
    EXPECT_EQ(Ctrl() & 0x1BC1, c.ctrl);
  }
  // Looked at after the loop: the bit set for 10 Mb/s is still there once the scripts for 100 and
  // 1000 have run.
  EXPECT_NE(phy.Get(0, 16) & 0x4000, 0u);  // the 10 Mb/s step
  // 2500 has no entry in the script and is refused.
  EXPECT_FALSE(_NalAmbriSetTarnaPhyLoopback(adapter(), 2500));
  EXPECT_FALSE(hw()->mac.autoneg);
}

TEST_F(LoopScriptTest, ChipsetScriptSetsUpAmbriPhyCOnly) {
  Phy& phy = Open(ambr_AmbriZ, ambr_phy_AmbriPhyA);
  for (ambr_phy_type type : {ambr_phy_AmbriPhyA, ambr_phy_AmbriPhyG, ambr_phy_AmbriPhyC}) {
    SCOPED_TRACE(type);
    hw()->phy.type = type;
    // Cleared for each type, because WroteTo would otherwise find the writes of the type before.
    g_phy_writes.clear();
    ASSERT_TRUE(_NalAmbriSetPhyLoopbackChipset(adapter(), 100));
    EXPECT_EQ(phy.Get(0, 0), 0x6100);
    const bool special = type == ambr_phy_AmbriPhyC;
    EXPECT_TRUE(WroteTo(0, 0x6100));
    // The folded address is 776 << 5 | 18 = 0x6112, so this write is only recorded and does not
    // reach the PHY model.
    EXPECT_EQ(WroteTo(776 << 5 | 18, 0x0001), special);
    EXPECT_EQ(WroteTo(19, 0x8001), special);
    // The count rules out further writes: the plain types get the control register and nothing
    // else, while ambr_phy_AmbriPhyC gets three writes more.
    EXPECT_EQ(g_phy_writes.size(), special ? 4u : 1u);
  }
}

TEST_F(LoopScriptTest, AmbriPhyBScriptGoesThroughTheDebugWindow) {
  Open(ambr_AmbriZ, ambr_phy_AmbriPhyB);
  ASSERT_TRUE(_NalAmbriSetPhyLoopbackAmbriPhyB(adapter(), 1000));
  // Registers 29 and 30 work as a pair: 29 names the debug register and 30 then carries its value,
  // so the two writes must stay together and in this order. Comparing the whole list enforces
  // that, and also that loopback 0x4140 is set before the window is used.
  const std::vector<std::pair<u32, u16>> expected = {{20, 0x002C},
                                                     {0, 0x4140},
                                                     {29, 0x0029},
                                                     {30, 0x0000},
                                                     {29, 0x0011},
                                                     {30, 0x0000},
                                                     {29, 0x000B},
                                                     {30, 0x0000},
                                                     {29, 0x0003},
                                                     {30, 0x03FF},
                                                     {769 << 5 | 16, 0x21C0},
                                                     {776 << 5 | 16, 0x0440},
                                                     {776 << 5 | 18, 0x0101}};
  EXPECT_EQ(g_phy_writes, expected);
}

TEST_F(LoopScriptTest, AmbriAdScriptByTableAndRefusal) {
  struct Case {
    u16 speed;
    u16 control;
    u16 code;
    u32 mac_speed;
  };
  // The code goes to page 2 register 21 together with 0x4000, so 10, 100 and 1000 Mb/s give
  // 0x4004, 0x4005 and 0x4006 there. mac_speed is the MAC's speed field for the same row.
  const Case cases[] = {{10, 0x4100, 4, 0x000}, {100, 0x6100, 5, 0x100}, {1000, 0x4140, 6, 0x200}};
  Phy& phy = Open(ambr_AmbriAD, ambr_phy_AmbriPhyH);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    g_phy_writes.clear();
    // Both bits are set first, so finding them clear afterwards shows that the script really took
    // them out.
    regs().Poke(AMBR_CTRL_EXT, 0xC00000);
    ASSERT_TRUE(_NalAmbriADSetPhyLoopback(adapter(), c.speed));
    EXPECT_EQ(regs().Peek(AMBR_CTRL_EXT) & 0xC00000, 0u);
    EXPECT_EQ(Ctrl() & 0x1B01, c.mac_speed | 0x1801);
    // The last write has to be the control value without the reset bit. The same value with
    // 0x8000, for example 0x4100 | 0x8000 = 0xC100, comes earlier in the script.
    EXPECT_EQ(g_phy_writes.back(), (std::pair<u32, u16>{0, c.control}));
    EXPECT_TRUE(WroteTo(0, c.control | 0x8000));
    EXPECT_TRUE(WroteTo(2 << 5 | 21, static_cast<u16>(c.code | 0x4000)));
    EXPECT_EQ(phy.Get(0, 0), c.control);
  }
  g_phy_writes.clear();
  // This is simulated time, so the difference is what the module asked to wait and does not depend
  // on how fast the test runs.
  const u64 before = sim::Clock::Get().NowNs();
  EXPECT_FALSE(_NalAmbriADSetPhyLoopback(adapter(), 2500));
  EXPECT_GE(sim::Clock::Get().NowNs() - before, 500'000u);  // the wait still runs
  EXPECT_TRUE(g_phy_writes.empty());
}

TEST_F(LoopScriptTest, AmbriAfScriptWritesThroughTheMdiControlAndTheMmd) {
  Phy& phy = OpenAmbriAf();
  model().function().SetTracing(true);
  struct Case {
    u16 speed;
    u16 control;
    u16 second;
    bool multi_gig;
  };
  // For 2500 the control value has both speed bits set, 0x2000 and 0x0040, while the real choice
  // of the higher speed is made in MMD device 1 register 4, bit 0x2000. The second row runs after
  // it and must find that bit cleared again.
  for (const Case& c : {Case{2500, 0x6140, 0x01BC, true}, Case{100, 0x6100, 0x007C, false}}) {
    SCOPED_TRACE(c.speed);
    // Set beforehand because the script has to clear them: the receive loopback bits 0xC0 here and
    // bit 0x800 in the control register below.
    regs().Poke(AMBR_RCTL, 0xC0);
    regs().Poke(AMBR_CTRL, 0x800);
    ASSERT_TRUE(_NalAmbriAFSetPhyLoopback(adapter(), c.speed));
    EXPECT_EQ(regs().Peek(AMBR_RCTL) & 0xC0, 0u);
    EXPECT_EQ(Ctrl() & 0x800, 0u);
    EXPECT_EQ((phy.Mmd(1, 4) & 0x2000) != 0, c.multi_gig);
    // The page-0xB001 writes go to the PHY address MDICNFG names, not to
    // the copper PHY, which stays in loopback.
    EXPECT_EQ(phy.Get(0, 0), c.control);
    // Collects, in order, the writes of register 0x0E04 and the one MDIC command that carries the
    // second value. Only the low 21 bits of a command are compared, so whatever lies above them
    // does not matter.
    std::vector<u32> values;
    for (const sim::AccessRecord& r : Writes()) {
      if (r.offset == 0x0E04) values.push_back(static_cast<u32>(r.value));
      if (r.offset == AMBR_MDIC && (r.value & 0x001FFFFF) == c.second) values.push_back(r.value);
    }
    // The expected sequence is 0x03E00000 into register 0x0E04, the MDIC command, then 0 into
    // 0x0E04. If the last step were missing, later PHY accesses would keep going to the other
    // address.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], 0x03E00000u);
    EXPECT_EQ(values[2], 0u);
  }
  // Empties the trace, so the check below sees only what the refused call wrote.
  Writes();
  EXPECT_FALSE(_NalAmbriAFSetPhyLoopback(adapter(), 1234));
  EXPECT_TRUE(Writes().empty());
}

TEST_F(LoopScriptTest, FpgaPlatformReplacesPhyLoopbackWithExternalLoopback) {
  struct Case {
    u16 device_id;
    u32 mode;
    u32 speed;
  };
  // On this platform the device identifier decides. The first two rows turn a PHY loopback at 1000
  // into an external one at 10 or 100; the third keeps the PHY loopback.
  const Case cases[] = {
      {DeviceIdOf(ambr_AmbriO), NAL_AMBRI_LOOPBACK_EXTERNAL, NAL_SPEED_DUPLEX_10_FULL},
      {nalids::kAmbriFpga100MbDeviceId, NAL_AMBRI_LOOPBACK_EXTERNAL, NAL_SPEED_DUPLEX_100_FULL},
      {nalids::kAmbriFpgaPhyLoopbackDeviceId, NAL_AMBRI_LOOPBACK_PHY, NAL_SPEED_DUPLEX_1000_FULL},
  };
  Open(ambr_AmbriO, ambr_phy_tarn_3);
  hw()->mac.fpga_platform = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device_id);
    adapter()->DeviceId = c.device_id;
    NAL_LINK_SETTINGS settings = Settings(NAL_AMBRI_LOOPBACK_PHY);
    EXPECT_TRUE(_NalAmbriSetLoopbackMode(adapter(), &settings));
    // The module rewrites the caller's own record, so a caller sees the mode and speed actually
    // used and not the ones it asked for.
    EXPECT_EQ(settings.LoopbackMode, c.mode);
    EXPECT_EQ(settings.ForcedSpeedDuplex, c.speed);
    EXPECT_EQ(data()->LoopbackMode, c.mode);
  }
}

TEST_F(LoopScriptTest, BackplaneAmbriAaNegotiatesGigabitForExternalLoopback) {
  Open(ambr_AmbriAA, ambr_phy_AmbriPhyD);
  adapter()->DeviceId = nalids::kAmbriAABackplaneDeviceId;
  NAL_LINK_SETTINGS settings = Settings(NAL_AMBRI_LOOPBACK_EXTERNAL, NAL_SPEED_DUPLEX_1000_FULL);
  ASSERT_TRUE(_NalAmbriSetExternalLoopback(adapter(), &settings));
  // The forced speed has become the single advertised one: the backplane port negotiates and is
  // not forced.
  EXPECT_EQ(adapter()->LinkSettings.AutoNegAdvertisedSpeedDuplex, NAL_SPEED_DUPLEX_1000_FULL);
  EXPECT_FALSE(WroteTo(6 << 5 | 16, 0x0020));  // not the PHY's own script
}

// ---- External loopback ----

TEST_F(LoopScriptTest, ForcedExternalLoopbackResetsThePhyAtTheSpeed) {
  struct Case {
    u32 speed;
    u16 reset;
    u16 control;
    u32 ctrl;
  };
  // The control value is written twice, first with the reset bit and then without it: 0x0100 |
  // 0x8000 = 0x8100 and 0x2100 | 0x8000 = 0xA100. The MAC values differ only in the speed field,
  // 0x0100 for 100 Mb/s.
  const Case cases[] = {{NAL_SPEED_DUPLEX_10_FULL, 0x8100, 0x0100, 0x1841},
                        {NAL_SPEED_DUPLEX_100_FULL, 0xA100, 0x2100, 0x1941}};
  Open(ambr_AmbriI, ambr_phy_m88);
  for (const Case& c : cases) {
    g_phy_writes.clear();
    NAL_LINK_SETTINGS settings = Settings(NAL_AMBRI_LOOPBACK_EXTERNAL, c.speed);
    ASSERT_TRUE(_NalAmbriSetLoopbackMode(adapter(), &settings));
    EXPECT_EQ(g_phy_writes, (std::vector<std::pair<u32, u16>>{{0, c.reset}, {0, c.control}}));
    EXPECT_EQ(Ctrl() & 0x1B41, c.ctrl);
    EXPECT_EQ(data()->LoopbackMode, NAL_AMBRI_LOOPBACK_EXTERNAL);
  }
}

TEST_F(LoopScriptTest, ExternalLoopbackAtMaxRunsThePhysOwnScriptOrFallsBackTo100) {
  Open(ambr_AmbriN, ambr_phy_tarn_3);
  CaptureDebug();
  // Widens the mask set by CaptureDebug by 0x100000 and keeps 0x1000, so the messages of both
  // groups are in the output searched below.
  NalSetDebugPrintMask(0x101000);
  NAL_LINK_SETTINGS settings = Settings(NAL_AMBRI_LOOPBACK_EXTERNAL, NAL_AMBRI_SPEED_MAX);
  ASSERT_TRUE(_NalAmbriSetExternalLoopback(adapter(), &settings));
  EXPECT_EQ(g_phy_writes, (std::vector<std::pair<u32, u16>>{
                              {0, 0x0140}, {9, 0x1B00}, {18, 0x1610}, {0x1F37, 0x3F1C}}));
  EXPECT_EQ(Debug().find("defaulting to 'max'"), std::string::npos);

  g_phy_writes.clear();
  // The same settings record is used again, so the different outcome comes from the PHY type
  // alone. The two writes expected below are the forced 100 Mb/s sequence.
  hw()->phy.type = ambr_phy_orla;  // no 1000 Mb/s script
  ASSERT_TRUE(_NalAmbriSetExternalLoopback(adapter(), &settings));
  EXPECT_NE(Debug().find("defaulting to 'max' 100mbit extlb."), std::string::npos);
  EXPECT_EQ(g_phy_writes, (std::vector<std::pair<u32, u16>>{{0, 0xA100}, {0, 0x2100}}));

  // 1000 Mb/s without a script fails and records nothing.
  data()->LoopbackMode = NAL_AMBRI_LOOPBACK_NONE;
  // Asking for 1000 by name differs from asking for the maximum: there is no step down to 100, and
  // the call fails.
  settings.ForcedSpeedDuplex = NAL_SPEED_DUPLEX_1000_FULL;
  EXPECT_FALSE(_NalAmbriSetExternalLoopback(adapter(), &settings));
  EXPECT_NE(Debug().find("no PHY type programmed"), std::string::npos);
  EXPECT_EQ(data()->LoopbackMode, NAL_AMBRI_LOOPBACK_NONE);
}

TEST_F(LoopScriptTest, ExternalLoopbackRefuses2500ButStillWritesTheModelFix) {
  Open(ambr_AmbriZ, ambr_phy_m88);
  adapter()->MacType = 54;
  NAL_LINK_SETTINGS settings = Settings(NAL_AMBRI_LOOPBACK_EXTERNAL, NAL_SPEED_DUPLEX_2500_FULL);
  EXPECT_FALSE(_NalAmbriSetExternalLoopback(adapter(), &settings));
  // The write for MAC type 54 is made although the speed is refused. Its address 0x6051 is page
  // 770, register 17, since 770 << 5 | 17 = 0x6051.
  EXPECT_EQ(g_phy_writes, (std::vector<std::pair<u32, u16>>{{0x6051, 0x9004}}));
  EXPECT_EQ(data()->LoopbackMode, NAL_AMBRI_LOOPBACK_NONE);
}

TEST_F(LoopScriptTest, ExternalLoopbackOfAmbriPhyBNegotiatesTheOneSpeed) {
  Open(ambr_AmbriZ, ambr_phy_AmbriPhyB);
  NAL_LINK_SETTINGS settings = Settings(NAL_AMBRI_LOOPBACK_EXTERNAL, NAL_SPEED_DUPLEX_100_FULL);
  ASSERT_TRUE(_NalAmbriSetExternalLoopback(adapter(), &settings));
  // The result is read from the adapter and not from the local record: the forced 100 Mb/s was
  // turned into negotiation with that one speed advertised.
  const NAL_LINK_SETTINGS& used = adapter()->LinkSettings;
  EXPECT_TRUE(used.AutoNegEnabled);
  EXPECT_EQ(used.AutoNegAdvertisedSpeedDuplex, NAL_SPEED_DUPLEX_100_FULL);
  EXPECT_EQ(used.Reserved1, 1);
  // The same write also closes this PHY's loopback script at 1000 Mb/s.
  EXPECT_TRUE(WroteTo(776 << 5 | 18, 0x0101));
  EXPECT_EQ(data()->LoopbackMode, NAL_AMBRI_LOOPBACK_EXTERNAL);
}

TEST_F(LoopScriptTest, AmbriAfExternalLoopbackBySpeed) {
  Phy& phy = OpenAmbriAf();
  struct Case {
    u32 speed;
    bool multi_gig;
    bool writes_advertisement;
  };
  // Multi-gigabit stays advertised only for 2500 and for the maximum. The base advertisement is
  // rewritten only for 10 Mb/s, where 0x01E1 becomes 0x0061 by dropping the 100 Mb/s abilities
  // 0x0180.
  const Case cases[] = {{NAL_SPEED_DUPLEX_10_FULL, false, true},
                        {NAL_SPEED_DUPLEX_100_FULL, false, false},
                        {NAL_SPEED_DUPLEX_1000_FULL, false, false},
                        {NAL_SPEED_DUPLEX_2500_FULL, true, false},
                        {NAL_AMBRI_SPEED_MAX, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    // The PHY registers are seeded again in each round, because the round before has changed them
    // and a leftover value could pass for a result.
    phy.Set(0, 4, 0x01E1);
    phy.SetMmd(7, 0x20, 0x00A0);
    phy.SetMmd(7, 0x3E, 0x0003);
    // Reset as well, so that the mode found at the end was recorded by this round.
    data()->LoopbackMode = NAL_AMBRI_LOOPBACK_NONE;
    NAL_LINK_SETTINGS settings = Settings(NAL_AMBRI_LOOPBACK_EXTERNAL, c.speed);
    ASSERT_TRUE(_NalAmbriSetLoopbackMode(adapter(), &settings));
    EXPECT_EQ(phy.Mmd(7, 0x20) & 0x00A0, c.multi_gig ? 0x00A0 : 0);
    EXPECT_EQ(phy.Mmd(7, 0x3E), 0);
    EXPECT_EQ(phy.Get(0, 4), c.writes_advertisement ? 0x0061 : 0x01E1);
    EXPECT_EQ(phy.Get(0, 19), 0x8000);
    EXPECT_EQ(phy.Get(0, 0), 0x1000);  // 0x1200: negotiation on, restarted
    EXPECT_EQ(data()->LoopbackMode, NAL_AMBRI_LOOPBACK_EXTERNAL);
  }
  data()->LoopbackMode = NAL_AMBRI_LOOPBACK_NONE;
  // Half duplex is not among the speeds this function takes. It is called directly, so the refusal
  // is its own.
  NAL_LINK_SETTINGS settings = Settings(NAL_AMBRI_LOOPBACK_EXTERNAL, NAL_SPEED_DUPLEX_100_HALF);
  EXPECT_FALSE(_NalAmbriAFSetExternalLoopback(adapter(), &settings));
  EXPECT_EQ(data()->LoopbackMode, NAL_AMBRI_LOOPBACK_NONE);
}

// ---- Transceiver loopback ----

struct SerdesCase {
  const char* name;
  ambr_mac_type group;
  bool pcs_link;
  u32 ctrl_set;
  u32 ctrl_clear;
  bool rctl_loop;
  bool pcs_changed;
};

void PrintTo(const SerdesCase& c, std::ostream* os) {
  *os << c.name;
}

// Bit 0x80 follows the PCS link on AmbriY and AmbriAA: it is set without a link and cleared with
// one. Those models also change the PCS control register only when there is no link.
const SerdesCase kSerdesCases[] = {
    {"AmbriI", ambr_AmbriI, false, 0x40 | 0x80, 0, false, false},
    {"AmbriYNoLink", ambr_AmbriY, false, 0x80, 0, false, true},
    {"AmbriYLink", ambr_AmbriY, true, 0, 0x80, false, false},
    {"AmbriZ", ambr_AmbriZ, false, 0x41, 0x18000008, true, true},
    {"AmbriAALink", ambr_AmbriAA, true, 0x41, 0x18000080, true, false},
    {"AmbriAANoLink", ambr_AmbriAA, false, 0x41 | 0x80, 0x18000000, true, true},
};

class SerdesLoopback : public LoopScriptTest, public testing::WithParamInterface<SerdesCase> {};

TEST_P(SerdesLoopback, ScriptOfTheModel) {
  const SerdesCase& c = GetParam();
  StartAndOpen(DeviceIdOf(c.group));
  hw()->phy.media_type = ambr_media_type_internal_serdes;
  // The device's link is taken down first, and the PCS status below is then set by hand, so the
  // script sees exactly the link state of its row.
  model().SetLink(false);
  // Clear bits would pass the check below without the script doing anything, so they are set
  // first. Rows with 0 here have nothing to clear.
  regs().Poke(AMBR_CTRL, c.ctrl_clear);
  regs().Poke(AMBR_PCS_LINK_STATUS, c.pcs_link ? 0x10 : 0);
  regs().Poke(AMBR_PCS_LCTL, 0x00010000);
  NAL_LINK_SETTINGS settings = Settings(NAL_AMBRI_LOOPBACK_TRANSCEIVER);
  ASSERT_TRUE(_NalAmbriSetLoopbackMode(adapter(), &settings));
  EXPECT_EQ(Ctrl() & c.ctrl_set, c.ctrl_set);
  EXPECT_EQ(Ctrl() & c.ctrl_clear, 0u);
  EXPECT_EQ(regs().Peek(0x0024) & 0xFFFF, 0x0410u);  // the server models add a ready bit
  // Both receive loopback bits have to be set together; one alone does not count as on.
  EXPECT_EQ((regs().Peek(AMBR_RCTL) & 0xC0) == 0xC0, c.rctl_loop);
  EXPECT_EQ(regs().Peek(AMBR_PCS_LCTL) != 0x00010000, c.pcs_changed);
  EXPECT_EQ(data()->LoopbackMode, NAL_AMBRI_LOOPBACK_TRANSCEIVER);
}

INSTANTIATE_TEST_SUITE_P(Models, SerdesLoopback, testing::ValuesIn(kSerdesCases),
                         [](const testing::TestParamInfo<SerdesCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(LoopScriptTest, TransceiverLoopbackIsPhyLoopbackOnAmbriD) {
  Open(ambr_AmbriD, ambr_phy_m88);
  NAL_LINK_SETTINGS settings = Settings(NAL_AMBRI_LOOPBACK_TRANSCEIVER);
  EXPECT_TRUE(_NalAmbriSetLoopbackMode(adapter(), &settings));
  // AmbriD has the mode replaced in the caller's record as well, so both places name the loopback
  // really in use.
  EXPECT_EQ(settings.LoopbackMode, NAL_AMBRI_LOOPBACK_PHY);
  EXPECT_EQ(data()->LoopbackMode, NAL_AMBRI_LOOPBACK_PHY);
}

// ---- Link state and capabilities ----

TEST_F(AmbriModuleTest, LinkCapabilitiesFollowTheSgmiiAndSfpFlags) {
  struct Case {
    NAL_MAC_TYPE mac;
    ambr_media_type media;
    bool sgmii;
    u8 sfp_flags;
    u32 speeds;
  };
  // The SFP flag matters only for a SerDes port in SGMII mode, where 0x20 limits it to 100 Mb/s.
  // The copper row has a flag set too and still reports the full 0x2F. MAC type 70 adds 0x400,
  // which gives 0x42F.
  const Case cases[] = {
      {64, ambr_media_type_internal_serdes, false, 0x00, NAL_SPEED_DUPLEX_1000_FULL},
      {64, ambr_media_type_internal_serdes, true, 0x20, NAL_SPEED_DUPLEX_100_FULL},
      {64, ambr_media_type_copper, true, 0x08, 0x2F},
      {70, ambr_media_type_copper, false, 0x00, 0x42F},
      // Below AmbriAA the flags are not the model's: a SerDes port is 1000.
      {62, ambr_media_type_internal_serdes, true, 0x20, NAL_SPEED_DUPLEX_1000_FULL},
  };
  StartAndOpen(DeviceIdOf(ambr_AmbriAA));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mac);
    adapter()->MacType = c.mac;
    hw()->phy.media_type = c.media;
    hw()->dev_spec.AmbriY.sgmii_active = c.sgmii;
    hw()->dev_spec.AmbriY.sfp_eth_flags = c.sfp_flags;
    u32 speeds = 0;
    ASSERT_EQ(NalGetLinkCapabilities(handle(), &speeds), NAL_SUCCESS);
    EXPECT_EQ(speeds, c.speeds);
  }
}

TEST_F(AmbriModuleTest, MediaClassByModuleAndMedia) {
  struct Case {
    NAL_MAC_TYPE mac;
    bool plugged;
    ambr_media_type media;
    u32 media_class;
  };
  // For MAC type 64 an empty cage gives class 2, even though a medium is recorded; with a module
  // plugged in the medium decides. MAC type 20 ignores the plug flag, so its rows leave it false
  // and still get the class of the medium.
  const Case cases[] = {
      {64, false, ambr_media_type_internal_serdes, 2}, {64, true, ambr_media_type_copper, 0},
      {64, true, ambr_media_type_internal_serdes, 1},  {64, true, ambr_media_type_fiber, 1},
      {64, true, ambr_media_type_unknown, 3},          {20, false, ambr_media_type_copper, 0},
      {20, false, ambr_media_type_fiber, 1},
  };
  StartAndOpen(DeviceIdOf(ambr_AmbriAA));
  for (const Case& c : cases) {
    adapter()->MacType = c.mac;
    hw()->dev_spec.AmbriY.module_plugged = c.plugged;
    hw()->phy.media_type = c.media;
    EXPECT_EQ(_NalAmbriGetMediaClass(adapter()), c.media_class) << c.mac << " " << c.media;
  }
}

TEST_F(AmbriModuleTest, LinkSettingsComeBackFromTheHardwareRecord) {
  StartAndOpen(DeviceIdOf(ambr_AmbriAF));
  // The three masks leave out nothing, then 0x20, then 0x400, so each of these bits has to survive
  // the way into the hardware record and back on its own.
  for (u32 advertised : {0x42Fu, 0x40Fu, 0x2Fu}) {
    NAL_LINK_SETTINGS settings = {};
    settings.Size = NAL_LINK_RECORD_SIZE;
    settings.AutoNegEnabled = TRUE;
    settings.AutoNegAdvertisedSpeedDuplex = advertised;
    settings.AutoNegAdvertisedFlowControl = 3;
    settings.ForcedSpeedDuplex = NAL_SPEED_DUPLEX_100_FULL;
    _NalAmbriApplyLinkSettings(&settings, hw());
    // Starts from zeros, so every field checked below was filled in from the hardware record and
    // not carried over from settings.
    NAL_LINK_SETTINGS back = {};
    _NalAmbriGetLinkSettingsFromHardware(hw(), &back);
    EXPECT_EQ(back.Size, NAL_LINK_RECORD_SIZE);
    EXPECT_TRUE(back.AutoNegEnabled);
    EXPECT_EQ(back.AutoNegAdvertisedSpeedDuplex, advertised);
    EXPECT_EQ(back.AutoNegAdvertisedFlowControl, 3u);
    EXPECT_EQ(back.ForcedSpeedDuplex, NAL_SPEED_DUPLEX_100_FULL);
    // The hardware record does not keep the loopback mode. A caller that needs it must take it
    // from elsewhere, as the value here only means none given.
    EXPECT_EQ(back.LoopbackMode, NAL_LINK_VALUE_NONE);
  }
}

TEST_F(LoopScriptTest, ResetLinkInPhyLoopbackReportsTheLoopedLink) {
  Phy& phy = Open(ambr_AmbriK, ambr_phy_m88, 0x01410C50);
  // With no cable connected, a link can only come from the loopback.
  phy.SetPartner({.connected = false});
  NAL_LINK_SETTINGS settings = Settings(NAL_AMBRI_LOOPBACK_PHY, NAL_SPEED_DUPLEX_100_FULL);
  NAL_LINK_STATE state = {};
  state.Size = NAL_LINK_RECORD_SIZE;
  // The missing link is reported as a status, but the settings have been applied all the same:
  // after 200 ms of simulated time the link is up without another reset.
  ASSERT_EQ(NalResetLink(handle(), &settings, &state), NAL_NO_LINK);  // not yet up
  sim::Clock::Get().SleepForNs(200'000'000);
  ASSERT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
  EXPECT_TRUE(state.LinkEstablished);
  EXPECT_EQ(state.LoopbackMode, NAL_AMBRI_LOOPBACK_PHY);
  EXPECT_EQ(adapter()->LinkSettings.LoopbackMode, NAL_AMBRI_LOOPBACK_PHY);

  // Loopback off: the PHY leaves loopback.
  settings.LoopbackMode = NAL_AMBRI_LOOPBACK_NONE;
  // The status is not checked, because without loopback and cable no link can be expected. What
  // counts is that bit 0x4000 has left the PHY control register and that no mode is recorded any
  // more.
  NalResetLink(handle(), &settings, &state);
  EXPECT_EQ(phy.Get(0, 0) & 0x4000, 0u);
  EXPECT_EQ(data()->LoopbackMode, NAL_AMBRI_LOOPBACK_NONE);
}

}  // namespace
}  // namespace ambrimodule
