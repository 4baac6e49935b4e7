// IEEE test modes on the Ambri PHY model: ZaroRunIeeeTest holds the adapter
// on a second thread while the test reads the PHY's registers through the
// management bus (locked), then sets the stop flag and checks the restore.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "ambri_d_fixture.h"
#include "zaroengine.h"
#include "sim/models/ambri_dma.h"
#include "zaroieee.h"

namespace ambri_d_ieee_threads_test {

using sim::ambri::PhyConfig;

constexpr u8 kAddress = 1;

// A register as the test reads it: plain, behind the 29/30 window (the
// debug port of the 0x004D PHYs) or behind the 16/17 indirect pair (the
// 0x0154 PHYs).
enum class Via { kPlain, kWindow, kIndirect };
struct Reg {
  u16 reg;
  u16 mask;
  u16 value;
  Via via = Via::kPlain;
};

// The PHY kinds of the rows: Marvell (m88 layout, page select 22), and the
// plain layouts of the other makers with the access their set-up uses.
enum class Kind { kMarvell, kAmbriPhyE, kPortConfig, kDebugPort, kIndirect, kMmd };
PhyConfig ConfigOf(Kind kind, u32 id) {
  if (kind == Kind::kMarvell) return PhyConfig::M88(id, kAddress);
  if (kind == Kind::kMmd) return PhyConfig::AmbriPhyF(id, kAddress);
  if (kind == Kind::kAmbriPhyE) return PhyConfig::AmbriPhyE(id, kAddress);
  PhyConfig c;
  c.id = id;
  c.addresses = {kAddress};
  if (kind == Kind::kDebugPort) c.window_port = 29;
  if (kind == Kind::kIndirect) c.emi = true;
  return c;
}

// held: the registers the set-up ends with, read plainly while the driver
// may still write (reading 16/17 or 29/30 moves no address); then, the
// set-up done, the registers behind a window or the indirect pair (after).
struct Case {
  const char* name;
  Kind kind;
  u32 phy_id;
  u32 test;
  std::vector<Reg> held;      // while the test runs
  bool link_down_while_held;  // the 1000BASE-T test modes
  std::vector<Reg> restored;  // after the stop
  std::vector<Reg> after = {};  // once held is reached
};

class AmbriIeeeTest : public ambridiag::AmbriDiagTest,
                      public testing::WithParamInterface<Case> {
 protected:
  void OpenWith(Kind kind, u32 phy_id) {
    const ambr_mac_type board = kind == Kind::kMmd ? ambr_AmbriAF : ambr_AmbriAD;
    OpenNode(board, 0, [this, kind, phy_id] {
      bus_.AddPhy(ConfigOf(kind, phy_id));
      bus_.phy(0).SetPartner({});
      model().AttachPhy(&bus_);
    });
  }
  // Through the management bus (locked), as the test thread may while the
  // driver holds the mode.
  u16 Read(const Reg& r) {
    u16 value = 0;
    if (r.via == Via::kWindow) bus_.Write(kAddress, 29, r.reg);
    if (r.via == Via::kIndirect) bus_.Write(kAddress, 16, r.reg);
    const u8 data = r.via == Via::kWindow ? 30 : r.via == Via::kIndirect ? 17 : static_cast<u8>(r.reg);
    bus_.Read(kAddress, data, &value);
    return value;
  }
  // Waits (real time, bounded only against a hang) until the registers
  // hold what the set-up writes; the verdict is the registers', not the
  // time's.
  bool WaitFor(const std::vector<Reg>& regs) {
    for (int i = 0; i < 20000; ++i) {
      bool all = true;
      for (const Reg& r : regs) all = all && (Read(r) & r.mask) == r.value;
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::string Show(const std::vector<Reg>& regs) {
    std::string text;
    for (const Reg& r : regs) {
      char line[32];
      snprintf(line, sizeof line, "%X=%04X ", r.reg, Read(r));
      text += line;
    }
    return text;
  }
  ZARO_STATUS RunUntil(u32 test, const std::function<void()>& held) {
    ZARO_EVENT stop = 0;
    std::atomic<ZARO_STATUS> status{0};
    std::thread runner([&] { status = ZaroRunIeeeTest(node(), static_cast<s32>(test), &stop); });
    held();
    ZaroSetEvent(&stop, ZARO_STOP_REQUESTED);
    runner.join();
    return status;
  }
  sim::ambri::PhyBusModel bus_;
};

TEST_P(AmbriIeeeTest, HoldsTheModeUntilStoppedThenRestores) {
  const Case& c = GetParam();
  OpenWith(c.kind, c.phy_id);
  const ZARO_STATUS status = RunUntil(c.test, [&] {
    EXPECT_TRUE(WaitFor(c.held)) << "the set-up never reached its registers: " << Show(c.held);
    if (c.link_down_while_held) {
      EXPECT_FALSE(bus_.phy(0).Resolve().up);
    }
    for (const Reg& r : c.after) {
      EXPECT_EQ(Read(r) & r.mask, r.value) << "register " << std::hex << r.reg;
    }
  });
  EXPECT_EQ(status, NAL_SUCCESS) << "the stop's status";
  for (const Reg& r : c.restored) {
    EXPECT_EQ(Read(r) & r.mask, r.value) << "register " << std::hex << r.reg;
  }
}

constexpr u32 kOtherMarvell = 0x01410C90;  // outside the first group
constexpr u32 kReg26Marvell = 0x01410DC0;  // outside it, with register 26
constexpr u32 kFirstGroup = 0x01410DD0;
constexpr u32 kPortConfig = 0x02A80380;
constexpr u32 kDebugPort = 0x004DD072;
constexpr u32 kIndirect = 0x01540090;  // A 0x38AC, B 0x38AD, E 0x180F, F 0x1817
constexpr u32 kMmdPhy = 0x67C9DC00;

const Case kCases[] = {
    // The 1000BASE-T test modes: no link while one is set; the stop ends it.
    {"Gigabit1", Kind::kMarvell, kOtherMarvell, 16, {{9, 0xE000, 0x2000}}, true, {{9, 0xE000, 0}}},
    {"Gigabit4", Kind::kMarvell, kOtherMarvell, 19, {{9, 0xE000, 0x8000}}, true, {{9, 0xE000, 0}}},
    {"Gigabit3First", Kind::kMarvell, kFirstGroup, 18, {{9, 0xE000, 0x6000}}, true, {{9, 0xE000, 0}}},
    // Test 15: the advertisement of register 9 cleared, register 0 = 0x1000.
    {"GigabitOff", Kind::kMarvell, kOtherMarvell, 15, {{9, 0xFF00, 0}, {0, 0xFFFF, 0x1000}}, false, {}},
    // Tests 10-14 outside the first group: register 30 (after 29 = 2) gets
    // the MDI selection; the stop clears it.
    {"Fast10Other", Kind::kMarvell, kOtherMarvell, 10, {{30, 0x000C, 0x0008}, {16, 0x0400, 0x0400}},
     false, {{30, 0xFFFF, 0}}},
    {"Fast12Other", Kind::kMarvell, kOtherMarvell, 12, {{30, 0x000C, 0x000C}}, false, {{30, 0xFFFF, 0}}},
    {"Fast10Reg26", Kind::kMarvell, kReg26Marvell, 10, {{26, 0x000C, 0x0008}, {16, 0x0400, 0x0400}},
     false, {{26, 0x000C, 0}}},
    // In the first group the selection is register 26's; the stop clears it.
    {"Fast10First", Kind::kMarvell, kFirstGroup, 10, {{26, 0x000C, 0x0008}}, false, {{26, 0x000C, 0}}},
    {"Fast12First", Kind::kMarvell, kFirstGroup, 12, {{26, 0x000C, 0x000C}}, false, {{26, 0x000C, 0}}},
    // AmbriPhyE under its Marvell identifier: identified, and in the first
    // group.
    {"Fast10AmbriPhyE", Kind::kAmbriPhyE, 0x01410C00, 10, {{26, 0x000C, 0x0008}}, false,
     {{26, 0x000C, 0}}},
    // Test 8 is handled by the PHY code: register 0 stays 0 (10 Mb/s half
    // duplex, no autonegotiation), though its record asks autonegotiation on.
    {"Ten8First", Kind::kMarvell, kFirstGroup, 8, {{0, 0x3140, 0}}, false, {}},
    // Test 9 sets 0x0400 and is handled: it stays set.
    {"Ten9First", Kind::kMarvell, kFirstGroup, 9, {{16, 0x0400, 0x0400}}, false, {}},
    // Test 6 is not handled: the options follow (A = 2 clears 0x0400).
    {"Ten6First", Kind::kMarvell, kFirstGroup, 6, {{16, 0x0400, 0}}, false, {}},
    // 0x02A8: register 18's low bits select the test, register 16 bit 14;
    // the stop puts 0x0800 back in 18 and clears 16's bits 11 and 12.
    {"PortConfig10", Kind::kPortConfig, kPortConfig, 10, {{18, 0x000F, 9}, {16, 0x4000, 0x4000}},
     false, {{18, 0x080F, 0x0800}}},
    {"PortConfig12", Kind::kPortConfig, kPortConfig, 12, {{18, 0x000F, 8}}, false, {{18, 0x080F, 0x0800}}},
    {"PortConfigGigabit2", Kind::kPortConfig, kPortConfig, 17, {{9, 0xE000, 0x4000}}, true,
     {{9, 0xE000, 0}}},
    // 0x004D: debug register 0x12 (tests 1-9) and 0x10 (10-14), the last
    // the set-up selects; the stop clears the bits the set-up drives.
    {"DebugPort1", Kind::kDebugPort, kDebugPort, 1, {{29, 0xFFFF, 0x12}, {30, 0x23, 0x20}}, false,
     {{0x12, 0x23, 0, Via::kWindow}}},
    {"DebugPort4", Kind::kDebugPort, kDebugPort, 4, {{29, 0xFFFF, 0x12}, {30, 0x23, 0x00}}, false,
     {}, {{0x0B, 0xFFFF, 0x3C09, Via::kWindow}}},
    {"DebugPort13", Kind::kDebugPort, kDebugPort, 13, {{29, 0xFFFF, 0x10}, {30, 0xE0, 0x80}}, false,
     {{0x10, 0xE0, 0, Via::kWindow}}},
    // 0x0154: the indirect pair; test 10 ends with B = 3, the stop writes
    // E = 0 and B = 0.
    {"Indirect10", Kind::kIndirect, kIndirect, 10,
     {{0, 0xFFFF, 0x6000}, {16, 0xFFFF, 0x38AD}, {17, 0xFFFF, 3}}, false,
     {{0x38AD, 0xFFFF, 0, Via::kIndirect}, {0x180F, 0xFFFF, 0, Via::kIndirect}}},
    // Test 1 ends with A = 3, then 0 at the same address.
    {"Indirect1", Kind::kIndirect, kIndirect, 1,
     {{0, 0xFFFF, 0x4100}, {16, 0xFFFF, 0x38AC}, {17, 0xFFFF, 0}}, false, {},
     {{0x1817, 0xFFFF, 0x05CA, Via::kIndirect}, {0x940E, 0xFFFF, 1, Via::kIndirect},
      {0x9410, 0xFFFF, 3, Via::kIndirect}, {0x180F, 0xFFFF, 4, Via::kIndirect}}},
    // 0x0154 tests 15-19: the set-up refuses, but the common path has
    // programmed register 9; the stop ends it.
    {"IndirectGigabit", Kind::kIndirect, kIndirect, 16, {{9, 0xE000, 0x2000}}, true, {{9, 0xE000, 0}}},
    // 0x67C9: the handled rows write register 0 directly.
    {"Mmd11", Kind::kMmd, kMmdPhy, 11, {{0, 0xFFFF, 0x2100}}, false, {}},
};

INSTANTIATE_TEST_SUITE_P(Phys, AmbriIeeeTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

class AmbriIeeeSetupTest : public ambridiag::AmbriDiagTest {};

// The set-up statuses (one call, no run): test 7 on a 0x004D PHY after its
// debug-port set-up, the 0x0154 PHY on 15-19 and on an identifier outside
// its table, and the 0x67C9 MMD writes of test 1.
TEST_F(AmbriIeeeSetupTest, IeeeSetupStatuses) {
  struct Row {
    const char* name;
    Kind kind;
    u32 phy_id;
    u32 test;
    ZARO_STATUS status;
  };
  const Row rows[] = {
      {"DebugPort7", Kind::kDebugPort, kDebugPort, 7, NAL_NOT_IMPLEMENTED},
      {"DebugPort8", Kind::kDebugPort, kDebugPort, 8, NAL_SUCCESS},
      {"Indirect7", Kind::kIndirect, kIndirect, 7, NAL_NOT_IMPLEMENTED},
      {"Indirect17", Kind::kIndirect, kIndirect, 17, NAL_NOT_IMPLEMENTED},
      {"IndirectUnknown", Kind::kIndirect, 0x01540F00, 2, NAL_NOT_IMPLEMENTED},
      {"Marvell2", Kind::kMarvell, kFirstGroup, 2, NAL_SUCCESS},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    sim::ambri::PhyBusModel bus;
    OpenNode(ambr_AmbriAD, 0, [&] {
      bus.AddPhy(ConfigOf(r.kind, r.phy_id));
      model().AttachPhy(&bus);
    });
    ZARO_IEEE_TEST_PARAMETERS params{};
    EXPECT_EQ(IeeeSetupTest(node(), r.test, &params), r.status);
    if (r.test == 17) {
      EXPECT_EQ(bus.phy(0).Get(0, 9) & 0xE000, 0x4000);
    }
    if (r.phy_id == 0x01540F00) {
      EXPECT_EQ(bus.phy(0).Emi(0x888B), 0) << "nothing written";
    }
    CloseNode();
  }
}

// The crossover setting (no entry sets it; a caller's record may): the
// Marvell PHYs' register 16 bits 5-6, the 0x02A8 PHYs' register 18 bits
// 12-13, on a test the PHY code leaves to the options (test 1).
TEST_F(AmbriIeeeSetupTest, IeeeCrossoverSetting) {
  struct Row {
    Kind kind;
    u32 phy_id;
    u32 crossover;
    u8 reg;
    u16 mask, value;
  };
  const Row rows[] = {
      {Kind::kMarvell, kFirstGroup, 1, 16, 0x0060, 0x0020},
      {Kind::kMarvell, kFirstGroup, 2, 16, 0x0060, 0x0060},
      {Kind::kMarvell, kFirstGroup, 3, 16, 0x0060, 0x0000},
      {Kind::kPortConfig, kPortConfig, 1, 18, 0x3000, 0x2000},
      {Kind::kPortConfig, kPortConfig, 2, 18, 0x3000, 0x1000},
      {Kind::kPortConfig, kPortConfig, 3, 18, 0x3000, 0x0000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.phy_id << " crossover " << r.crossover);
    sim::ambri::PhyBusModel bus;
    OpenNode(ambr_AmbriAD, 0, [&] {
      bus.AddPhy(ConfigOf(r.kind, r.phy_id));
      model().AttachPhy(&bus);
    });
    // A value to change: the other setting first.
    bus.phy(0).Set(0, r.reg, r.crossover == 3 ? r.mask : 0);
    ZARO_IEEE_TEST_PARAMETERS params{};
    params.CrossoverMode = r.crossover;
    EXPECT_EQ(_IeeeAmbriSetupTest(node(), 1, &params), NAL_SUCCESS);
    EXPECT_EQ(bus.phy(0).Get(0, r.reg) & r.mask, r.value);
    CloseNode();
  }
}

// The Inphi search holds the PHY-flash-ownership flag for its reads and
// puts it back as it was: a module path after it still takes ownership
// when it was not held. No Inphi PHY here: 0xC86A0003, the byte untouched.
TEST_F(AmbriIeeeSetupTest, IeeeInphiSearchPutsTheOwnershipFlagBack) {
  OpenNode(ambr_AmbriAD);
  for (BOOLEAN before : {FALSE, TRUE}) {
    adapter()->ExternalPhyFlashOwned = before;
    adapter()->PhyInterfaceOwned = FALSE;
    u8 address = 0x55;
    EXPECT_EQ(_IeeeFindInphiPhy(node(), &address), NAL_NOT_IMPLEMENTED);
    EXPECT_EQ(address, 0x55);
    EXPECT_EQ(adapter()->ExternalPhyFlashOwned, before);
    EXPECT_EQ(adapter()->PhyInterfaceOwned, FALSE);
  }
}

// An Inphi PHY answering at both addresses is taken at 0xBE, the first
// address asked.
TEST_F(AmbriIeeeSetupTest, IeeeInphiSearchPrefersTheFirstAddress) {
  OpenNode(ambr_AmbriAD);
  adapter()->NalInterface.ReadI2CCombined = [](NAL_ADAPTER_HANDLE, u16, u16* value, u8) {
    *value = 0x03E5;
    return NAL_SUCCESS;
  };
  u8 address = 0;
  EXPECT_EQ(_IeeeFindInphiPhy(node(), &address), NAL_SUCCESS);
  EXPECT_EQ(address, 0xBE);
  adapter()->NalInterface.ReadI2CCombined = [](NAL_ADAPTER_HANDLE, u16, u16* value, u8 device) {
    *value = device == 0xB0 ? 0x03E5 : 0;
    return NAL_SUCCESS;
  };
  EXPECT_EQ(_IeeeFindInphiPhy(node(), &address), NAL_SUCCESS);
  EXPECT_EQ(address, 0xB0);
}

// The generic copper set-up forces 10 and 100 Mb/s with auto-negotiation
// off, and turns it on again for the 1 Gb/s tests after a forced one.
TEST_F(AmbriIeeeSetupTest, GenericSetupForcesOrAdvertisesTheSpeed) {
  OpenNode(ambr_AmbriAD);
  const NAL_ADAPTER_HANDLE handle = ZaroGetAdapterHandle(node());
  struct Case {
    u32 test;
    BOOLEAN autoneg;
    u32 speed;
  };
  for (const Case& c : {Case{1, FALSE, 0x1}, Case{15, TRUE, 0x20}, Case{10, FALSE, 0x8},
                        Case{16, TRUE, 0x20}}) {
    SCOPED_TRACE(c.test);
    ZARO_IEEE_TEST_PARAMETERS params{};
    EXPECT_EQ(GenericSetupIeeeTest(node(), c.test, &params), NAL_SUCCESS);
    EXPECT_EQ(params.TestNumber, c.test);
    NAL_LINK_SETTINGS settings{};
    settings.Size = NAL_LINK_RECORD_SIZE;
    ASSERT_EQ(NalGetLinkSettings(handle, &settings), NAL_SUCCESS);
    EXPECT_EQ(settings.AutoNegEnabled, c.autoneg);
    EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, c.speed);
    EXPECT_EQ(settings.ForcedSpeedDuplex, c.speed);
  }
}

// The serial test flags are module 3's: elsewhere refused, nothing touched.
TEST_F(AmbriIeeeSetupTest, IeeeSerialFlagsRefused) {
  OpenNode(ambr_AmbriAD);
  u8 flags[4] = {7, 7, 7, 7};
  EXPECT_EQ(ZaroGetIeeeTestControl(node(), flags), NAL_NOT_IMPLEMENTED);
  for (u8 f : flags) EXPECT_EQ(f, 7);
  EXPECT_EQ(ZaroSetIeeeTestControl(node(), 0), NAL_NOT_IMPLEMENTED);
}

// The option bits of register 16 on a test the PHY code leaves to them
// (test 1: option A set, B and C clear): bit 0x0400 on the Marvell PHYs;
// bits 0x4000, 0x1000 and 0x0800 on the 0x02A8 PHYs.
TEST_F(AmbriIeeeSetupTest, IeeeOptionBitsOfRegister16) {
  struct Row {
    Kind kind;
    u32 phy_id;
    u16 before, mask, value;
  };
  const Row rows[] = {
      {Kind::kMarvell, kFirstGroup, 0x0000, 0x0400, 0x0400},
      {Kind::kPortConfig, kPortConfig, 0x1800, 0x5800, 0x4000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.phy_id);
    sim::ambri::PhyBusModel bus;
    OpenNode(ambr_AmbriAD, 0, [&] {
      bus.AddPhy(ConfigOf(r.kind, r.phy_id));
      model().AttachPhy(&bus);
    });
    bus.phy(0).Set(0, 16, r.before);
    ZARO_IEEE_TEST_PARAMETERS params{};
    EXPECT_EQ(_IeeeAmbriSetupTest(node(), 1, &params), NAL_SUCCESS);
    EXPECT_EQ(bus.phy(0).Get(0, 16) & r.mask, r.value);
    CloseNode();
  }
}

// The 0x004D PHYs' set-up starts with two raw management cycles through
// the MDI control register, in order, each value as it stands.
TEST_F(AmbriIeeeSetupTest, IeeeDebugPortPhyRawManagementCycles) {
  sim::ambri::PhyBusModel bus;
  OpenNode(ambr_AmbriAD, 0, [&] {
    bus.AddPhy(ConfigOf(Kind::kDebugPort, kDebugPort));
    model().AttachPhy(&bus);
  });
  model().function(0).SetTracing(true);
  ZARO_IEEE_TEST_PARAMETERS params{};
  (void)_IeeeAmbriSetupTest(node(), 1, &params);
  std::vector<u32> control;
  for (const sim::AccessRecord& r : Trace()) {
    if (r.kind == sim::AccessKind::kMmioWrite && r.offset == 0x20) {
      control.push_back(static_cast<u32>(r.value));
    }
  }
  const auto first = std::find(control.begin(), control.end(), 0x043F6100u);
  ASSERT_NE(first, control.end());
  ASSERT_NE(first + 1, control.end());
  EXPECT_EQ(first[1], 0x04320001u) << "the second cycle right after the first";
  CloseNode();
}

TEST_F(AmbriIeeeSetupTest, IeeeMmdPhyTestOne) {
  sim::ambri::PhyBusModel bus;
  OpenNode(ambr_AmbriAF, 0, [&] {
    bus.AddPhy(ConfigOf(Kind::kMmd, kMmdPhy));
    model().AttachPhy(&bus);
  });
  ZARO_IEEE_TEST_PARAMETERS params{};
  EXPECT_EQ(IeeeSetupTest(node(), 1, &params), NAL_SUCCESS);
  const sim::ambri::Phy& phy = bus.phy(0);
  EXPECT_EQ(phy.Mmd(31, 0x0841), 1);
  EXPECT_EQ(phy.Mmd(31, 0x0FA0), 3);
  EXPECT_EQ(phy.Mmd(31, 0x0FA2), 5);
  EXPECT_EQ(phy.Mmd(31, 0x0FA3), 0xAA);
  EXPECT_EQ(phy.Mmd(31, 0x0FA1), 0);
  EXPECT_EQ(phy.Mmd(31, 0x0FA4), 0x23);
  EXPECT_EQ(phy.Mmd(31, 0x0E04), 1);
  EXPECT_EQ(phy.Get(0, 0), 0x0100);
  ZARO_IEEE_TEST_PARAMETERS three{};
  EXPECT_EQ(IeeeSetupTest(node(), 3, &three), NAL_SUCCESS);
  EXPECT_EQ(phy.Mmd(31, 0x0FA3), 0xFF);
  ZARO_IEEE_TEST_PARAMETERS five{};
  EXPECT_EQ(IeeeSetupTest(node(), 5, &five), NAL_SUCCESS);
  EXPECT_EQ(phy.Mmd(31, 0x0FA1), 0x0A);
  CloseNode();  // before the bus goes
}

// The MAC's extended-control bit 5 is set for test 6 on the first group
// and cleared again by the stop.
TEST_F(AmbriIeeeSetupTest, IeeeExtendedControlBitFollowsTestSix) {
  sim::ambri::PhyBusModel bus;
  OpenNode(ambr_AmbriAD, 0, [&] {
    bus.AddPhy(PhyConfig::M88(kFirstGroup, kAddress));
    model().AttachPhy(&bus);
  });
  ZARO_EVENT stop = 0;
  std::thread runner([&] { ZaroRunIeeeTest(node(), 6, &stop); });
  bool seen = false;
  for (int i = 0; i < 20000 && !seen; ++i) {
    seen = (regs().Peek(0xE14) & 0x20) != 0;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ZaroSetEvent(&stop, ZARO_STOP_REQUESTED);
  runner.join();
  EXPECT_TRUE(seen);
  EXPECT_EQ(regs().Peek(0xE14) & 0x20, 0u);
  CloseNode();  // before the bus goes
}

// The link the generic set-up forced is given back after the stop: the
// PHY autonegotiates again as before the test.
TEST_F(AmbriIeeeSetupTest, IeeeStopGivesTheLinkSettingsBack) {
  sim::ambri::PhyBusModel bus;
  OpenNode(ambr_AmbriAD, 0, [&] {
    bus.AddPhy(PhyConfig::M88(kOtherMarvell, kAddress));
    model().AttachPhy(&bus);
  });
  NAL_LINK_SETTINGS before{};
  before.Size = NAL_LINK_RECORD_SIZE;
  ASSERT_EQ(NalGetLinkSettings(handle(), &before), NAL_SUCCESS);
  ZARO_EVENT stop = 1;  // already set: set-up, one pass, stop
  EXPECT_EQ(ZaroRunIeeeTest(node(), 1, &stop), NAL_SUCCESS);
  NAL_LINK_SETTINGS after{};
  after.Size = NAL_LINK_RECORD_SIZE;
  ASSERT_EQ(NalGetLinkSettings(handle(), &after), NAL_SUCCESS);
  EXPECT_EQ(after.AutoNegEnabled, before.AutoNegEnabled);
  EXPECT_EQ(after.AutoNegAdvertisedSpeedDuplex, before.AutoNegAdvertisedSpeedDuplex);
  u16 control = 0;
  bus.Read(kAddress, 0, &control);
  EXPECT_NE(control & 0x1000, 0) << "autonegotiation back on";
  CloseNode();  // before the bus goes
}

// Traffic mode 3: the frames reach the wire, where the tap stands in for
// the test equipment and counts them. Pattern 1 rebuilds the frame after
// every send; other patterns send the one buffer again.
class AmbriIeeeTrafficTest : public ambridiag::AmbriDiagTest {
 protected:
  struct Seen {
    std::mutex mu;
    std::vector<std::vector<uint8_t>> frames;
  };
  void Run(u32 test, Seen& seen, size_t want) {
    OpenNode(ambr_AmbriAD, ZARO_INIT_READ_MAC_ADDRESS | ZARO_INIT_PREPARE_TRAFFIC, [&] {
      bus_.AddPhy(PhyConfig::M88(kFirstGroup, kAddress));
      bus_.phy(0).SetPartner({});
      model().AttachPhy(&bus_);
    });
    model().dma().SetWireTap([&seen](std::span<const uint8_t> frame) {
      std::lock_guard lock(seen.mu);
      seen.frames.emplace_back(frame.begin(), frame.end());
    });
    ZARO_EVENT stop = 0;
    std::thread runner([&] { ZaroRunIeeeTest(node(), static_cast<s32>(test), &stop); });
    for (int i = 0; i < 20000; ++i) {
      {
        std::lock_guard lock(seen.mu);
        if (seen.frames.size() >= want) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ZaroSetEvent(&stop, ZARO_STOP_REQUESTED);
    runner.join();
    model().dma().SetWireTap(nullptr);
  }
  sim::ambri::PhyBusModel bus_;
};

TEST_F(AmbriIeeeTrafficTest, FramesReachTheWireUntilStopped) {
  Seen seen;
  Run(1, seen, 4);  // 1500-byte bare payload, pattern 6
  std::lock_guard lock(seen.mu);
  ASSERT_GE(seen.frames.size(), 4u);
  for (const auto& f : seen.frames) {
    EXPECT_GE(f.size(), 1500u);
    EXPECT_EQ(f, seen.frames[0]) << "the one buffer sent again";
  }
}

TEST_F(AmbriIeeeTrafficTest, PatternOneIsRebuiltAfterEverySend) {
  Seen seen;
  Run(7, seen, 4);  // 1500 bytes, IEEE 802.3 length frame, pattern 1
  std::lock_guard lock(seen.mu);
  ASSERT_GE(seen.frames.size(), 4u);
  bool differ = false;
  for (const auto& f : seen.frames) differ = differ || f != seen.frames[0];
  EXPECT_TRUE(differ) << "each send has a frame built anew";
}

}  // namespace ambri_d_ieee_threads_test
