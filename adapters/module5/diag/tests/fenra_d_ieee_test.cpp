// The IEEE test modes of Fenra adapters on the Fenra model: the lane
// patterns and PRBS behind the lane window, the serial link modes, the
// Marvell and 10GBASE-T PHY modes, the restore, a run held on a second
// thread until its stop flag, the Inphi PHY on I2C and the side-band
// patterns of FenraB with their restore.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "family_fixture.h"
#include "fenra_family.h"
#include "nalapi.h"
#include "naldevids.h"
#include "sim/models/fenra.h"
#include "sim/models/fenra_i2c.h"
#include "sim/models/fenra_link.h"
#include "sim/models/fenra_phy.h"
#include "sim/models/fenra_platform.h"
#include "zaroapi.h"
#include "zaroengine.h"
#include "zaroentries.h"
#include "zaroieee.h"

NAL_STATUS _IeeeFenraReadSerdesField(NAL_ADAPTER_HANDLE Handle, u32 Register, u32 High, u32 Low,
                                     u32* Value);
NAL_STATUS _IeeeFenraWriteSerdesField(NAL_ADAPTER_HANDLE Handle, u32 Register, u32 High, u32 Low,
                                      u32 Value);
NAL_STATUS _IeeeFenraSetLinkMode(NAL_ADAPTER_HANDLE Handle, NAL_LINK_MODE Mode, u32 Function);

namespace fenra_d_ieee_test {
namespace {

namespace ids = nalids::fenra;
using sim::fenra::LaneRegister;
using sim::fenra::PhyOf;

constexpr u16 kBoard = ids::kBcmPhy[0];  // FenraA, clause-45 PHY on MDIO
constexpr u8 kPhyAddress = 8;            // port 0's reset address
// A PHY of none of the kinds the set-up knows (the board's own reads as a
// Marvell one, whose stop leaves the lanes alone).
constexpr u32 kOtherPhy = 0x7E570001;
constexpr u32 kC100 = 0xC100;
constexpr ZARO_STATUS kRefused = 0xC86B7021;

struct Traits : fenrafamily::Traits {};

class FenraIeeeTest : public naltest::FamilyAdapterTest<Traits> {
 protected:
  // The board with a PHY of identifier `phy_id` (0: the board's own).
  void Open(u16 device_id, u32 phy_id = 0, nlohmann::json params = nlohmann::json::object(),
            const std::function<void()>& before = {}) {
    OpenDevice(device_id, std::move(params), 0, [&] {
      if (phy_id != 0) {
        PhyOf(model()).SetPhyRegister(kPhyAddress, 1, 2, static_cast<u16>(phy_id >> 16));
        PhyOf(model()).SetPhyRegister(kPhyAddress, 1, 3, static_cast<u16>(phy_id));
      }
      if (before) before();
    });
    if (node() != nullptr) StartAdminQueue(node());
  }
  // The lane window's reads go through the firmware's admin queue.
  void StartAdminQueue(ADAPTER_NODE* n) {
    ASSERT_EQ(fenra_init_adminq(_NalFenraGetHw(n->AdapterHandle)), FENRA_SUCCESS);
  }
  ZARO_STATUS Setup(u32 test, ZARO_IEEE_TEST_PARAMETERS* p = nullptr, ADAPTER_NODE* n = nullptr) {
    ZARO_IEEE_TEST_PARAMETERS local{};
    return IeeeSetupTest(n != nullptr ? n : node(), test, p != nullptr ? p : &local);
  }
  u32 Lane(u32 reg, unsigned fn = 0) { return LaneRegister(model(), fn, reg); }
  void SetLane(u32 reg, u32 value) {
    ASSERT_EQ(_IeeeFenraWriteSerdesField(handle(), reg, 31, 0, value), NAL_SUCCESS);
  }
  u16 Phy(u8 dev, u16 reg) { return PhyOf(model()).PhyRegister(kPhyAddress, dev, reg); }
  uint8_t Debug(unsigned fn = 0) { return PhyOf(model()).Record(fn).phy_debug; }
};

// ---- Lane patterns and PRBS (tests 53 to 73) ----

struct LaneCase {
  const char* name;
  u32 test;
  u32 length;       // 0x989C bits 15:12; kNone: no pattern written
  u32 words[6];     // 0x980C to 0x9820
  int prbs;         // 0x9838 bits 4:2, -1 none
  u32 c100;         // bits 31:29 and 24 of 0xC100
  u8 pattern_length;  // the record's, for 68
};
constexpr u32 kNone = 0xFF;

const LaneCase kLaneCases[] = {
    {"Fixed53", 53, kNone, {}, -1, 0xE0000000, 0},
    {"Fixed54", 54, kNone, {}, -1, 0xC0000000, 0},
    {"Words55", 55, 5, {0x07C1F07C, 0x1F07C1F0, 0x7C1F07C1, 0xF07C1F07, 0xC1F07C1F}, -1, 0, 0},
    {"Words56", 56, 2, {0xAAAAAAAA, 0xAAAAAAAA}, -1, 0, 0},
    {"Words57", 57, 2, {0xFF00FF00, 0xFF00FF00}, -1, 0, 0},
    {"Prbs58", 58, kNone, {}, 7, 0, 0},
    {"Prbs59", 59, kNone, {}, 0, 0, 0},
    {"Prbs63", 63, kNone, {}, 4, 0, 0},
    {"Words64", 64, 2, {0xFFFFFFFF, 0xFFFFFFFF}, -1, 0, 0},
    {"Words65", 65, 2, {0, 0}, -1, 0, 0},
    {"Words66", 66, 5, {0x3F333815, 0x553F3338, 0x15553F33, 0x3815553F, 0x33381555}, -1, 0, 0},
    {"Custom68", 68, 3, {1, 2, 3, 4, 5, 6}, -1, 0, 3},
    {"Custom68LengthCapped", 68, 6, {1, 2, 3, 4, 5, 6}, -1, 0, 9},
    {"ClearOnly70", 70, kNone, {}, -1, 0, 0},
    {"Words72", 72, 4, {0xFFFFFFFF, 0xFFFFFFFF, 0, 0}, -1, 0, 0},
    {"Words73", 73, 8, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, -1, 0, 0},
};

class FenraLaneTest : public FenraIeeeTest, public testing::WithParamInterface<LaneCase> {};

TEST_P(FenraLaneTest, ProgramsTheLanesAndTheStopResetsThem) {
  const LaneCase& c = GetParam();
  Open(kBoard, kOtherPhy);
  // What an earlier pattern left: words, length, the port-test bits.
  for (u32 r = 0x980C; r <= 0x9830; r += 4) SetLane(r, 0x5A5A0000 | r);
  SetLane(0x989C, 0x0000F00F);
  SetLane(kC100, 0xE1000007);

  ZARO_IEEE_TEST_PARAMETERS p{};
  for (u32 i = 0; i < 6; i++) p.PatternWords[i] = c.words[i];
  p.PatternLength = c.pattern_length;
  EXPECT_EQ(Setup(c.test, &p), NAL_SUCCESS);
  EXPECT_EQ(p.TestNumber, c.test);
  // The ten pattern registers are cleared, then the pattern written.
  for (u32 i = 0; i < 10; i++) {
    const u32 expected = c.length != kNone && i < 6 ? c.words[i] : 0;
    EXPECT_EQ(Lane(0x980C + 4 * i), expected) << i;
  }
  // Tests 53 and 54 select the port's fixed pattern; the others clear
  // only its select bits.
  const u32 c100 = c.test == 53 || c.test == 54 ? c.c100 : 0x01000000;
  EXPECT_EQ(Lane(kC100) & 0xE1000000, c100);
  EXPECT_EQ(Lane(kC100) & 0x7, 0x7u);  // bits of no field kept
  const bool patterned = c.length != kNone || c.prbs >= 0;
  if (c.length != kNone) {
    EXPECT_EQ((Lane(0x989C) >> 12) & 0xF, c.length);
    EXPECT_EQ(Lane(0x989C) & 0x0FFF, 0x00Fu);
    EXPECT_EQ(Lane(0x9838) & 0x41, 0x40u);
    EXPECT_EQ(Lane(0x98A0) & 0x7, 0x1u);
  }
  if (c.prbs >= 0) {
    EXPECT_EQ((Lane(0x9838) >> 5) & 7, 2u);
    EXPECT_EQ((Lane(0x9838) >> 2) & 7, static_cast<u32>(c.prbs));
    EXPECT_EQ(Lane(0x9838) & 1, 1u);
    EXPECT_EQ(Lane(0x98A0) & 1, 1u);
  }
  EXPECT_EQ(Lane(0x9808) & 0xFFFF, patterned ? 0x00FFu : 0u);

  EXPECT_EQ(IeeeStopTest(node()), NAL_SUCCESS);
  EXPECT_EQ(Lane(0x989C) & 0xF000, 0u);
  EXPECT_EQ(Lane(0x9838) & 0xE1, 0u);
  EXPECT_EQ(Lane(0x9808) & 0xFFFFFF, 0u);
  EXPECT_EQ(Lane(0x98A0) & 1, 0u);
  EXPECT_EQ(Lane(kC100) & 0xE0000000, 0u);
  EXPECT_EQ(Debug(), 0);  // the firmware manages the link again
}

INSTANTIATE_TEST_SUITE_P(Tests, FenraLaneTest, testing::ValuesIn(kLaneCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The lane window's field routines ----

TEST_F(FenraIeeeTest, FieldWritesStayInTheirFieldAndHighReadsAreZero) {
  Open(kBoard);
  SetLane(0x9838, 0x00000100);
  // A value wider than its field is cut to it: bit 8 stays as it was.
  EXPECT_EQ(_IeeeFenraWriteSerdesField(handle(), 0x9838, 7, 5, 0xFF), NAL_SUCCESS);
  EXPECT_EQ(Lane(0x9838), 0x000001E0u);
  u32 value = 0xFFFF;
  EXPECT_EQ(_IeeeFenraReadSerdesField(handle(), 0x9838, 8, 5, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0xFu);
  // A field starting at bit 32 or above holds nothing.
  EXPECT_EQ(_IeeeFenraReadSerdesField(handle(), 0x9838, 40, 32, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(_IeeeFenraWriteSerdesField(handle(), 0x9838, 40, 32, 1), NAL_INVALID_PARAMETER);
  EXPECT_EQ(Lane(0x9838), 0x000001E0u);
}

// ---- Serial link modes ----

struct LinkModeCase {
  const char* name;
  NAL_LINK_MODE mode;
  ZARO_STATUS status;
  u32 port_config;  // 0x8C260 after (from its reset value 0x20000300)
  u32 lane_value;   // lane << 12 | 0x814
  bool gates_cleared;
};

const LinkModeCase kLinkModeCases[] = {
    {"Kr", 0x11, NAL_SUCCESS, 0xC4040400, 0x484, true},
    {"Sfi", 0x10, NAL_SUCCESS, 0xC0000408, 0x2484, true},
    {"Xfi", 0x12, NAL_SUCCESS, 0xC0000404, 0x1484, false},
    {"Kx1g", 0x0D, NAL_SUCCESS, 0xC1010240, 0x40020, false},
    {"Xlppi", 0x1E, NAL_SUCCESS, 0xC0000501, 0x10D90, true},
    {"Kr4", 0x1C, NAL_SUCCESS, 0xC0080502, 0x20910, false},
    {"Bx1gRefused", 0x0A, NAL_NOT_IMPLEMENTED, 0x20000300, 0, false},
};

class FenraLinkModeTest : public FenraIeeeTest, public testing::WithParamInterface<LinkModeCase> {};

TEST_P(FenraLinkModeTest, SwitchesThePortAndItsLanes) {
  const LinkModeCase& c = GetParam();
  Open(kBoard);
  SetLane(0xC004, 0xFF);
  SetLane(0xC00C, 0xFF);
  EXPECT_EQ(_IeeeFenraSetLinkMode(handle(), c.mode, 0), c.status);
  EXPECT_EQ(static_cast<u32>(model().registers().Peek(0x8C260)), c.port_config);
  for (u32 lane = 0; lane < 8; lane++) {
    EXPECT_EQ(Lane(lane << 12 | 0x814), c.lane_value) << lane;
    EXPECT_EQ(Lane(lane << 12 | 0xA04), c.status == NAL_SUCCESS ? 1u : 0u) << lane;
  }
  EXPECT_EQ(Lane(0xC004), c.gates_cleared ? 0xF0u : 0xFFu);
  EXPECT_EQ(Lane(0xC00C), c.gates_cleared ? 0xF0u : 0xFFu);
  // The firmware's link management is off before the mode is looked at.
  EXPECT_EQ(Debug(), 0x30);
}

INSTANTIATE_TEST_SUITE_P(Modes, FenraLinkModeTest, testing::ValuesIn(kLinkModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FenraIeeeTest, RecordsLinkModeIsSetWhenItDiffersAndTheSetupGoesOn) {
  Open(kBoard);
  ZARO_IEEE_TEST_PARAMETERS p{};
  p.LinkMode = 0x0A;  // "BX 1gb": refused, the pattern still set
  EXPECT_EQ(_IeeeFenraSetupTest(node(), 56, &p), NAL_SUCCESS);
  EXPECT_EQ(Lane(0x980C), 0xAAAAAAAAu);
  p.LinkMode = 0x11;
  EXPECT_EQ(_IeeeFenraSetupTest(node(), 56, &p), NAL_SUCCESS);
  EXPECT_EQ(Lane(0x814), 0x484u);
}

// ---- PHY test modes ----

struct PhyCase {
  const char* name;
  u32 phy_id;
  u32 test;
  ZARO_STATUS status;
  u8 dev;
  u16 reg;
  u16 mask, value;
};

const PhyCase kPhyCases[] = {
    {"Marvell16", 0x01410DD0, 16, NAL_SUCCESS, 0, 9, 0xE000, 0x2000},
    {"Marvell19", 0x01410DD0, 19, NAL_SUCCESS, 0, 9, 0xE000, 0x8000},
    {"Marvell16SetsRegister16Bit10", 0x01410DD0, 16, NAL_SUCCESS, 0, 16, 0x0400, 0x0400},
    {"Marvell16RestartsAutoneg", 0x01410DD0, 16, NAL_SUCCESS, 0, 0, 0xFFFF, 0x9140},
    {"Marvell12Untouched", 0x01410DD0, 12, NAL_SUCCESS, 0, 9, 0xFFFF, 0x0300},
    {"TenGig16", 0x01540240, 16, NAL_SUCCESS, 0x1D, 0xC501, 0xE000, 0x2000},
    {"TenGig25", 0x01540240, 25, NAL_SUCCESS, 1, 0x84, 0xFC00, 0x9000},
    {"TenGig12", 0x03A10240, 12, NAL_SUCCESS, 0x1D, 0xC501, 0x3, 2},
    {"TenGig5Refused", 0x01540240, 5, kRefused, 0x1D, 0xC501, 0x3, 0},
    {"OtherPhy16Nothing", kOtherPhy, 16, NAL_SUCCESS, 0, 9, 0xFFFF, 0x0300},
};

class FenraPhyTest : public FenraIeeeTest, public testing::WithParamInterface<PhyCase> {};

TEST_P(FenraPhyTest, SetsTheModeAndTheStopClearsIt) {
  const PhyCase& c = GetParam();
  Open(kBoard, c.phy_id);
  PhyOf(model()).SetPhyRegister(kPhyAddress, 0, 9, 0x0300);
  PhyOf(model()).SetPhyRegister(kPhyAddress, 0, 16, 0x0060);
  PhyOf(model()).SetPhyRegister(kPhyAddress, 0x1D, 0xC501, 0x0AB4);
  PhyOf(model()).SetPhyRegister(kPhyAddress, 1, 0x84, 0x0155);
  EXPECT_EQ(Setup(c.test), c.status);
  EXPECT_EQ(Phy(c.dev, c.reg) & c.mask, c.value) << std::hex << Phy(c.dev, c.reg);
  EXPECT_EQ(IeeeStopTest(node()), NAL_SUCCESS);
  EXPECT_EQ(Phy(0, 9) & 0xE000, 0);
  EXPECT_EQ(Phy(0, 16) & 0x0400, 0);
  EXPECT_EQ(Phy(1, 0x84) & 0xFC00, 0);
  EXPECT_EQ(Phy(0x1D, 0xC501) & 0xE003, 0);
  EXPECT_EQ(Debug(), 0);
}

INSTANTIATE_TEST_SUITE_P(Tests, FenraPhyTest, testing::ValuesIn(kPhyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The whole run on a second thread ----

TEST_F(FenraIeeeTest, RunHoldsTheLanePatternUntilTheStopFlagThenRestores) {
  Open(kBoard, kOtherPhy);
  ZARO_EVENT stop = 0;
  std::atomic<ZARO_STATUS> result{0xFFFFFFFF};
  std::thread run([&] { result = ZaroRunIeeeTest(node(), 56, &stop); });
  // The wall-clock bound only keeps a broken run from hanging the test.
  bool held = false;
  for (int i = 0; i < 30000 && !held; i++) {
    held = Lane(0x980C) == 0xAAAAAAAA && (Lane(0x98A0) & 1) != 0;
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(held);
  EXPECT_EQ(result.load(), 0xFFFFFFFFu);
  ZaroSetEvent(&stop, 1);
  run.join();
  EXPECT_EQ(result.load(), NAL_SUCCESS);
  EXPECT_EQ(Lane(0x98A0) & 1, 0u);
  EXPECT_EQ(Lane(0x989C) & 0xF000, 0u);
}

// The pattern entry's two words are a two-word custom pattern (test 68),
// held until the stop flag.
TEST_F(FenraIeeeTest, PatternRunHoldsTheTwoWordsAsATwoWordPattern) {
  Open(kBoard, kOtherPhy);
  ZARO_EVENT stop = 0;
  std::atomic<ZARO_STATUS> result{0xFFFFFFFF};
  std::thread run(
      [&] { result = ZaroRunIeeeTestUntilStopped(node(), 68, 0x0BADCAFE, 0x3C3, &stop); });
  // The wall-clock bound only keeps a broken run from hanging the test.
  bool held = false;
  for (int i = 0; i < 30000 && !held; i++) {
    held = Lane(0x9810) == 0x3C3 && (Lane(0x98A0) & 1) != 0;
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(held);
  EXPECT_EQ(Lane(0x980C), 0x0BADCAFEu);
  EXPECT_EQ((Lane(0x989C) >> 12) & 0xF, 2u);
  ZaroSetEvent(&stop, 1);
  run.join();
  EXPECT_EQ(result.load(), NAL_SUCCESS);
}

// ---- The Inphi PHY on I2C (FenraB boards of the stop table) ----

struct InphiCase {
  const char* name;
  u8 address;
  u32 test;
  u16 reg, value;  // a register the sequence leaves
};

const InphiCase kInphiCases[] = {
    {"Fixed57AtBE", 0xBE, 57, 0x189C, 0x0001},
    {"Fixed70AtB0", 0xB0, 70, 0x1896, 0x2002},
    {"Prbs59AtB0", 0xB0, 59, 0x1896, 0x2041},
    {"Prbs62AtBE", 0xBE, 62, 0x1896, 0x2001},
    {"Other55Nothing", 0xB0, 55, 0x1896, 0},
};

class FenraInphiTest : public FenraIeeeTest, public testing::WithParamInterface<InphiCase> {};

TEST_P(FenraInphiTest, FoundAtItsAddressProgrammedAndReleasedByTheStop) {
  const InphiCase& c = GetParam();
  Open(ids::kIeeeInphiStop[0], 0, {{"inphi_address", static_cast<unsigned>(c.address)}});
  ZARO_IEEE_TEST_PARAMETERS p{};
  EXPECT_EQ(Setup(c.test, &p), NAL_SUCCESS);
  EXPECT_EQ(p.InphiAddress, c.address);
  EXPECT_EQ(Debug(), 0x10);  // debug mode on this port
  u16 value = 0xFFFF;
  sim::fenra::I2cOf(model()).WithBus(0, [&](sim::I2cBus& bus) {
    const auto& words = bus.device(c.address)->words;
    const auto it = words.find(c.reg);
    value = it == words.end() ? 0 : it->second;
  });
  EXPECT_EQ(value, c.value);
  EXPECT_EQ(IeeeStopTest(node()), NAL_SUCCESS);
  sim::fenra::I2cOf(model()).WithBus(0, [&](sim::I2cBus& bus) {
    EXPECT_EQ(bus.device(c.address)->words[0x0D], 0xDEAD);
  });
  EXPECT_EQ(Debug(), 0);
}

INSTANTIATE_TEST_SUITE_P(Tests, FenraInphiTest, testing::ValuesIn(kInphiCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Side-band patterns of FenraB (NAL MAC type 0x50003) ----

struct FunctionCase {
  unsigned function;
  u32 bank, target;
};

class FenraSidebandTest : public FenraIeeeTest, public testing::WithParamInterface<FunctionCase> {};

TEST_P(FenraSidebandTest, BankAndTargetOfTheFunctionRestoredByTheStop) {
  const FunctionCase& c = GetParam();
  Open(nalids::FenraDeviceId(3, 0), 0, {{"functions", 4u}});
  sim::fenra::PlatformControl& sb = sim::fenra::PlatformOf(model());
  for (u32 t = 0; t < 2; t++) {
    for (u32 bank : {0x4000u, 0x8000u}) {
      sb.SetSidebandRegister(t, static_cast<u16>(bank + 0x20C), 0x1234);
      sb.SetSidebandRegister(t, static_cast<u16>(bank + 0xE50), 0x117);
    }
  }
  ADAPTER_NODE* n = node();
  if (c.function != 0) {
    sim::PciAddress at = Traits::kAt;
    at.function = static_cast<uint8_t>(c.function);
    n = OpenNodeAt(at, 0);
    ASSERT_NE(n, nullptr);
    StartAdminQueue(n);
  }
  EXPECT_EQ(Setup(55, nullptr, n), NAL_SUCCESS);
  for (u32 t = 0; t < 2; t++) {
    for (u32 bank : {0x4000u, 0x8000u}) {
      const bool mine = t == c.target && bank == c.bank;
      EXPECT_EQ(sb.SidebandRegister(t, static_cast<u16>(bank + 0x20C)), mine ? 0x40048400u : 0x1234u);
      EXPECT_EQ(sb.SidebandRegister(t, static_cast<u16>(bank + 0xE50)), mine ? 0x2903u : 0x117u);
      EXPECT_EQ(sb.SidebandRegister(t, static_cast<u16>(bank + 0xEA8)), mine ? 0x07C1F07Cu : 0u);
    }
  }
  EXPECT_EQ(IeeeStopTest(n), NAL_SUCCESS);
  EXPECT_EQ(sb.SidebandRegister(c.target, static_cast<u16>(c.bank + 0x20C)), 0x1234u);
  EXPECT_EQ(sb.SidebandRegister(c.target, static_cast<u16>(c.bank + 0xE50)), 0x117u);
  EXPECT_EQ(sb.SidebandRegister(c.target, static_cast<u16>(c.bank + 0xEA8)), 0u);
}

INSTANTIATE_TEST_SUITE_P(Functions, FenraSidebandTest,
                         testing::Values(FunctionCase{0, 0x4000, 0}, FunctionCase{1, 0x8000, 0},
                                         FunctionCase{2, 0x4000, 1}, FunctionCase{3, 0x8000, 1}),
                         [](const auto& info) { return "Function" + std::to_string(info.param.function); });

}  // namespace
}  // namespace fenra_d_ieee_test
