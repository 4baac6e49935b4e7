// The IEEE test modes of Dovra adapters on the Dovra model: the serial
// patterns of the MAC's pattern registers and the serial device's bytes
// (tests 53 to 68), the 1000BASE-T and 10GBASE-T modes of the 10GBASE-T
// PHYs, the refusals, the restore, a run held on a second thread until its
// stop flag, the side-band patterns of DovraE and DovraF with their
// restore, and the serial link's signal figure with its logarithms.
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "dovra_d_fixture.h"
#include "dovra_d_ieee.h"
#include "zaroieee.h"
#include "zaroieee_sideband.h"

namespace dovradiag {
namespace {

namespace ids = nalids::dovra;

constexpr u32 kLinkControl = 0x42A0, kSerialControl = 0x42B8, kPatternLow = 0x42C4,
              kPatternHigh = 0x42C8, kSerialLane = 0x42F0;
constexpr ZARO_STATUS kRefused = 0xC86B7021;

class IeeeTest : public DovraDiagTest {
 protected:
  ZARO_STATUS Setup(u32 test, ZARO_IEEE_TEST_PARAMETERS* p = nullptr, ADAPTER_NODE* n = nullptr) {
    ZARO_IEEE_TEST_PARAMETERS local{};
    return IeeeSetupTest(n != nullptr ? n : node(), test, p != nullptr ? p : &local);
  }
  u8 Channel(u32 channel, u32 offset) {
    return port().analog(static_cast<u8>(channel), static_cast<u8>(offset));
  }
  void SetChannel(u32 channel, u32 offset, u8 value) {
    ASSERT_EQ(NalWriteI2CByteOnChannel(handle(), channel, offset, value), NAL_SUCCESS);
  }
  u16 Mmd(u8 device, u16 reg) { return port().phy()->Get(device, reg); }
};

// ---- Serial patterns (DovraB, SFI module board) ----

struct PatternCase {
  const char* name;
  u32 test;
  u32 enable;  // 0x42A0 bit 0
  u32 select;  // 0x42B8 bits 31:29
  u32 lo, hi;  // kKeep: the value before
  u32 words[2];
};
constexpr u32 kKeep = 0xFFFFFFFF;
constexpr u32 kLoBefore = 0x12345678, kHiBefore = 0x9AB;
// The pattern select of an earlier run, the four flag bits 25 to 28 and low
// bits that no pattern touches.
constexpr u32 kSerialBefore = 0xFE000005;

const PatternCase kPatternCases[] = {
    {"Prbs53", 53, 1, 0xE0000000, kKeep, kKeep, {}},
    {"Prbs54", 54, 1, 0xC0000000, kKeep, kKeep, {}},
    {"Words55OffKr", 55, 1, 0x80000000, 0x307C1F07, 0x307, {}},
    {"Device56OnSfi", 56, 0, 0x80000000, kKeep, kKeep, {}},
    {"Device57", 57, 0, 0x80000000, kKeep, kKeep, {}},
    {"Unchanged58", 58, 0, 0, kKeep, kKeep, {}},
    {"Device59", 59, 0, 0x80000000, kKeep, kKeep, {}},
    {"Device60", 60, 0, 0x80000000, kKeep, kKeep, {}},
    {"Unchanged61", 61, 0, 0, kKeep, kKeep, {}},
    {"Device62", 62, 0, 0x80000000, kKeep, kKeep, {}},
    {"Unchanged63", 63, 0, 0, kKeep, kKeep, {}},
    {"Words64", 64, 1, 0x80000000, 0x00FFFFFF, 0xFFF, {}},
    {"Words65", 65, 1, 0x80000000, 0, 0, {}},
    {"Words66", 66, 1, 0x80000000, 0x0FAAAB05, 0x155, {}},
    {"Words67", 67, 1, 0x80000000, 0x0FAC14FA, 0x305, {}},
    {"Custom68", 68, 1, 0x80000000, 0xA5A50001, 0x0C3, {0xA5A50001, 0x0C3}},
    {"Custom68ZeroWordsKeep", 68, 1, 0x80000000, kKeep, kKeep, {0, 0}},
    {"Custom68ZeroHighKeeps", 68, 1, 0x80000000, 0x55AA55AA, kKeep, {0x55AA55AA, 0}},
};

class IeeePatternTest : public IeeeTest, public testing::WithParamInterface<PatternCase> {};

TEST_P(IeeePatternTest, ProgramsThePatternAfterTheRestoreAndTheStopClearsIt) {
  const PatternCase& c = GetParam();
  OpenDevice(ids::kBFiber[0]);
  ASSERT_EQ(NalGetLinkMode(handle()), 0x10u);  // SFI
  // A pattern left on by an earlier run, words and device bytes of its own.
  regs().Poke(kLinkControl, regs().Peek(kLinkControl) | 1);
  regs().Poke(kSerialControl, kSerialBefore);
  regs().Poke(kPatternLow, kLoBefore);
  regs().Poke(kPatternHigh, kHiBefore);
  regs().Poke(kSerialLane, 0x3);
  const bool select = c.test == 56 || c.test == 57;
  const bool prbs = c.test == 59 || c.test == 60 || c.test == 62;
  SetChannel(3, 0, select ? 0x41 : 0x61);
  SetChannel(1, 3, 0xF6);
  SetChannel(2, 0x13, 0x2D);
  SetChannel(1, 0x1E, 0xFF);

  ZARO_IEEE_TEST_PARAMETERS p{};
  p.PatternWords[0] = c.words[0];
  p.PatternWords[1] = c.words[1];
  EXPECT_EQ(Setup(c.test, &p), NAL_SUCCESS);
  EXPECT_EQ(p.TestNumber, c.test);
  EXPECT_EQ(p.TrafficMode, 0u);
  EXPECT_EQ(regs().Peek(kLinkControl) & 1, c.enable);
  EXPECT_EQ(regs().Peek(kSerialControl) & 0xE0000000, c.select);
  EXPECT_EQ(regs().Peek(kSerialControl) & 0x1FFFFFFF, kSerialBefore & 0x1FFFFFFF);
  EXPECT_EQ(regs().Peek(kPatternLow), c.lo == kKeep ? kLoBefore : c.lo);
  EXPECT_EQ(regs().Peek(kPatternHigh), c.hi == kKeep ? kHiBefore : c.hi);

  // The serial device's bytes each test selects.
  EXPECT_EQ(Channel(3, 0), prbs ? 0x41 : 0x61);
  EXPECT_EQ(Channel(1, 3), c.test == 56 ? 0x81 : c.test == 57 ? 0x88 : 0xF6);
  EXPECT_EQ(Channel(2, 0x13), c.test == 59 ? 0x7D : c.test == 60 ? 0x3D : c.test == 62 ? 0x25 : 0x2D);
  EXPECT_EQ(Channel(1, 0x1E), (c.test == 59 || c.test == 60) ? 0xCF : c.test == 62 ? 0xEF : 0xFF);
  EXPECT_EQ(regs().Peek(kSerialLane), c.test == 62 ? 0x80003u : 0x3u);

  EXPECT_EQ(IeeeStopTest(node()), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(kLinkControl) & 1, 0u);
  EXPECT_EQ(regs().Peek(kSerialControl), kSerialBefore & 0x1FFFFFFF);
}

INSTANTIATE_TEST_SUITE_P(Tests, IeeePatternTest, testing::ValuesIn(kPatternCases),
                         [](const auto& info) { return std::string(info.param.name); });

// On a KR link, tests 55 and 56 select the serial device instead of words.
TEST_F(IeeeTest, KrLinkSelectsTheDeviceForTests55And56) {
  OpenDevice(ids::kBBackplane[0]);
  ASSERT_EQ(NalSetLinkMode(handle(), 0x11), NAL_SUCCESS);
  ASSERT_EQ(NalGetLinkMode(handle()), 0x11u);
  regs().Poke(kPatternLow, kLoBefore);
  SetChannel(1, 3, 0x00);
  EXPECT_EQ(Setup(55), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(kPatternLow), kLoBefore);
  EXPECT_EQ(regs().Peek(kLinkControl) & 1, 0u);
  EXPECT_EQ(Channel(1, 3), 0x08);
  EXPECT_EQ(Channel(3, 0) & 0x20, 0x20);
  EXPECT_EQ(Setup(56), NAL_SUCCESS);
  EXPECT_EQ(Channel(1, 3), 0x01);
}

// ---- PHY test modes ----

struct PhyCase {
  const char* name;
  u16 device_id;
  u32 test;
  ZARO_STATUS status;
  u8 device;
  u16 reg;
  u16 mask, value;  // bits of the register after the set-up
};

const PhyCase kPhyCases[] = {
    // 1000BASE-T modes on the vendor register of a 10GBASE-T PHY (0x0154).
    {"Gig15Normal", ids::kBCopper, 15, NAL_SUCCESS, 0x1D, 0xC501, 0xE000, 0},
    {"Gig16Mode1", ids::kBCopper, 16, NAL_SUCCESS, 0x1D, 0xC501, 0xE000, 0x2000},
    {"Gig19Mode4", ids::kBCopper, 19, NAL_SUCCESS, 0x1D, 0xC501, 0xE000, 0x8000},
    {"Gig18KeepsLowBits", ids::kBCopper, 18, NAL_SUCCESS, 0x1D, 0xC501, 0x1FFC, 0x0AB4},
    // The TN PHY's register, written 0x8000 first.
    {"TnGig17", ids::kBTn, 17, NAL_SUCCESS, 0x1E, 0x013B, 0xFFFF, 0x4000},
    // 10GBASE-T modes: the mode and tone, then the rate groups.
    {"TenGig20Mode1", ids::kBCopper, 20, NAL_SUCCESS, 1, 0x84, 0xFC00, 0x2000},
    {"TenGig25Tone", ids::kBCopper, 25, NAL_SUCCESS, 1, 0x84, 0xFC00, 0x9000},
    {"TenGig30Mode7", ids::kBCopper, 30, NAL_SUCCESS, 1, 0x84, 0xFC00, 0xE000},
    {"Group0Rate", ids::kBCopper, 25, NAL_SUCCESS, 7, 0xC400, 0x0C00, 0},
    {"Group0PmaRate", ids::kBCopper, 25, NAL_SUCCESS, 1, 0xC412, 0xC000, 0},
    {"Group1Rate", ids::kBCopper, 36, NAL_SUCCESS, 7, 0xC400, 0x0C00, 0x0400},
    {"Group1PmaRate", ids::kBCopper, 36, NAL_SUCCESS, 1, 0xC412, 0xC000, 0x8000},
    {"Group1Mode", ids::kBCopper, 36, NAL_SUCCESS, 1, 0x84, 0xFC00, 0x9000},
    {"Group2Rate", ids::kBCopper, 52, NAL_SUCCESS, 7, 0xC400, 0x0C00, 0x0800},
    {"Group2PmaRate", ids::kBCopper, 52, NAL_SUCCESS, 1, 0xC412, 0xC000, 0x4000},
    {"Group2Mode", ids::kBCopper, 52, NAL_SUCCESS, 1, 0x84, 0xFC00, 0xE000},
    // The vendor test selection: served on DovraD, written but refused on
    // another MAC type.
    {"Vendor12DovraD", ids::kDCopper[0], 12, NAL_SUCCESS, 0x1D, 0xC501, 0x3, 2},
    {"Vendor10DovraD", ids::kDCopper[0], 10, NAL_SUCCESS, 0x1D, 0xC501, 0x3, 3},
    {"Vendor13DovraD", ids::kDCopper[0], 13, NAL_SUCCESS, 0x1D, 0xC501, 0x3, 1},
    {"Vendor14DovraD", ids::kDCopper[0], 14, NAL_SUCCESS, 0x1D, 0xC501, 0x3, 0},
    {"Vendor12DovraBRefused", ids::kBCopper, 12, kRefused, 0x1D, 0xC501, 0x3, 2},
    // Tests 1 to 9 are served by no Dovra PHY.
    {"Test5DovraDRefused", ids::kDCopper[0], 5, kRefused, 0x1D, 0xC501, 0x3, 0},
    {"Test12TnServesNothing", ids::kBTn, 12, NAL_SUCCESS, 0x1E, 0x013B, 0xFFFF, 0},
};

class IeeePhyTest : public IeeeTest, public testing::WithParamInterface<PhyCase> {};

TEST_P(IeeePhyTest, SetsTheModeAndTheStopClearsIt) {
  const PhyCase& c = GetParam();
  OpenDevice(c.device_id);
  ASSERT_NE(port().phy(), nullptr);
  // Bits of an earlier mode and of the registers' other fields.
  port().phy()->Set(0x1D, 0xC501, 0x0AB7);
  port().phy()->Set(1, 0x84, 0x0155);
  port().phy()->Set(7, 0xC400, 0x8C00);
  port().phy()->Set(1, 0xC412, 0xC001);
  EXPECT_EQ(Setup(c.test), c.status);
  EXPECT_EQ(Mmd(c.device, c.reg) & c.mask, c.value) << std::hex << Mmd(c.device, c.reg);
  EXPECT_EQ(IeeeStopTest(node()), NAL_SUCCESS);
  EXPECT_EQ(Mmd(0x1D, 0xC501) & 0xE003, c.device_id == ids::kBTn ? 0x0003 : 0u);
  EXPECT_EQ(Mmd(1, 0x84) & 0xFC00, 0u);
  EXPECT_EQ(Mmd(0x1E, 0x013B) & 0xE000, 0u);
}

INSTANTIATE_TEST_SUITE_P(Tests, IeeePhyTest, testing::ValuesIn(kPhyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The 10GBASE-T PHY of a MAC type other than DovraD is reset by the stop.
TEST_F(IeeeTest, StopResetsTheTenGigPhyExceptOnDovraD) {
  for (u16 id : {ids::kBCopper, ids::kDCopper[0]}) {
    OpenDevice(id);
    port().phy()->Set(1, 0, 0x2040);
    EXPECT_EQ(IeeeStopTest(node()), NAL_SUCCESS);
    EXPECT_EQ(Mmd(1, 0) & 0x8000, id == ids::kBCopper ? 0x8000 : 0) << id;
    CloseNode();
  }
}

TEST_F(IeeeTest, Tests1To9AreRefusedAfterTheRestore) {
  OpenDevice(ids::kBFiber[0]);
  regs().Poke(kLinkControl, regs().Peek(kLinkControl) | 1);
  for (u32 test : {1u, 4u, 9u}) {
    ZARO_IEEE_TEST_PARAMETERS p{};
    EXPECT_EQ(Setup(test, &p), kRefused) << test;
    EXPECT_EQ(p.TestNumber, test);
    EXPECT_EQ(regs().Peek(kLinkControl) & 1, 0u);
  }
}

// ---- The whole run on a second thread ----

TEST_F(IeeeTest, RunHoldsThePatternUntilTheStopFlagThenRestores) {
  OpenDevice(ids::kBFiber[0]);
  regs().Poke(kPatternLow, kLoBefore);
  ZARO_EVENT stop = 0;
  std::atomic<ZARO_STATUS> result{0xFFFFFFFF};
  std::thread run([&] { result = ZaroRunIeeeTest(node(), 64, &stop); });
  // The mode is on while the run waits; the wall-clock bound only keeps a
  // broken run from hanging the test.
  bool held = false;
  for (int i = 0; i < 30000 && !held; i++) {
    held = regs().Peek(kPatternLow) == 0x00FFFFFF && (regs().Peek(kLinkControl) & 1) != 0;
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(held);
  EXPECT_EQ(result.load(), 0xFFFFFFFFu);  // still held
  EXPECT_EQ(regs().Peek(kSerialControl) & 0xE0000000, 0x80000000u);
  ZaroSetEvent(&stop, 1);
  run.join();
  EXPECT_EQ(result.load(), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(kLinkControl) & 1, 0u);
  EXPECT_EQ(regs().Peek(kSerialControl) & 0xE0000000, 0u);
}

TEST_F(IeeeTest, PatternRunProgramsTheCallersWords) {
  OpenDevice(ids::kBFiber[0]);
  ZARO_EVENT stop = 1;  // already set: the set-up and the stop still run
  std::thread run([&] {
    EXPECT_EQ(ZaroRunIeeeTestUntilStopped(node(), 68, 0x0BADCAFE, 0x3C3, &stop), NAL_SUCCESS);
  });
  run.join();
  EXPECT_EQ(regs().Peek(kPatternLow), 0x0BADCAFEu);
  EXPECT_EQ(regs().Peek(kPatternHigh), 0x3C3u);
  EXPECT_EQ(regs().Peek(kLinkControl) & 1, 0u);
}

// ---- Side-band patterns (DovraE 0x30005, DovraF 0x30006) ----

struct SidebandCase {
  const char* name;
  u16 device_id;
  u32 function;
  u32 test;
  u32 bank;
  u32 r1;  // after the set-up
  u32 r5_set, r5_clear;
  bool w5;
};

const SidebandCase kSidebandCases[] = {
    {"Selsdon55Function0", ids::kEKr, 0, 55, 0x4000, 0xFFFFFFFF, 0x2900, 0x014, true},
    {"Selsdon55Function1", ids::kEKr, 1, 55, 0x8000, 0xFFFFFFFF, 0x2900, 0x014, true},
    {"Selsdon58NoPattern", ids::kEKr, 0, 58, 0x4000, 0xFFFFFFFF, 0, 0x114, false},
    {"Selsdon60Prbs", ids::kEKr, 0, 60, 0x4000, 0xFFFFFFFF, 0x11, 0x106, false},
    {"Tarnholm55Function0", ids::kFKr, 0, 55, 0x4000, 0x40048400, 0x2900, 0x014, true},
    {"Tarnholm62Function1", ids::kFKr, 1, 62, 0x8000, 0x40048400, 0x13, 0x104, false},
};

class IeeeSidebandTest : public IeeeTest, public testing::WithParamInterface<SidebandCase> {};

TEST_P(IeeeSidebandTest, ProgramsTheBankOfTheFunctionAndTheStopRestoresIt) {
  const SidebandCase& c = GetParam();
  OpenDevice(c.device_id, {{"functions", 2u}});
  ADAPTER_NODE* n = node();
  if (c.function == 1) {
    sim::PciAddress at = kAt;
    at.function = 1;
    n = OpenNodeAt(at, 0);
    ASSERT_NE(n, nullptr);
  }
  const u32 b = c.bank;
  const u32 other = b == 0x4000 ? 0x8000 : 0x4000;
  const u32 before[] = {0x11111111, 0x00000007, 0x000000FF, 0x01000001, 0x00000117};
  const u32 offsets[] = {0x20C, 0x224, 0xE3C, 0xE08, 0xE50};
  for (int i = 0; i < 5; i++) {
    model().SidebandSet(0, b + offsets[i], before[i]);
    model().SidebandSet(0, other + offsets[i], before[i]);
  }
  for (u32 i = 0; i < 11; i++) model().SidebandSet(0, b + 0xEA8 + 4 * i, 0xDEAD0000 + i);

  EXPECT_EQ(Setup(c.test, nullptr, n), NAL_SUCCESS);
  EXPECT_EQ(model().SidebandGet(0, b + 0x20C), c.r1 == 0xFFFFFFFF ? before[0] : c.r1);
  const u32 r2 = model().SidebandGet(0, b + 0x224);
  const bool selsdon = c.device_id == ids::kEKr;
  EXPECT_EQ(r2 & 0x200000, selsdon ? 0x200000u : 0u);
  EXPECT_EQ(r2 & 0x400000, selsdon ? 0u : 0x400000u);
  EXPECT_EQ(model().SidebandGet(0, b + 0xE3C) & 0x7F, 0u);
  const u32 r5 = model().SidebandGet(0, b + 0xE50);
  EXPECT_EQ(r5 & c.r5_set, c.r5_set) << std::hex << r5;
  EXPECT_EQ(r5 & c.r5_clear, 0u) << std::hex << r5;
  static constexpr u32 kW5[5] = {0x07C1F07C, 0x1F07C1F0, 0x7C1F07C1, 0xF07C1F07, 0xC1F07C1F};
  for (u32 i = 0; i < 11; i++) {
    EXPECT_EQ(model().SidebandGet(0, b + 0xEA8 + 4 * i), c.w5 && i < 5 ? kW5[i] : 0u) << i;
  }
  // The other function's bank is untouched.
  for (int i = 0; i < 5; i++) EXPECT_EQ(model().SidebandGet(0, other + offsets[i]), before[i]);

  EXPECT_EQ(IeeeStopTest(n), NAL_SUCCESS);
  for (int i = 0; i < 5; i++) EXPECT_EQ(model().SidebandGet(0, b + offsets[i]), before[i]) << i;
  for (u32 i = 0; i < 11; i++) EXPECT_EQ(model().SidebandGet(0, b + 0xEA8 + 4 * i), 0xDEAD0000 + i);
}

INSTANTIATE_TEST_SUITE_P(Tests, IeeeSidebandTest, testing::ValuesIn(kSidebandCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IeeeTest, SelsdonKrStartUpOnlyWhenTheRecordAsksForKr) {
  OpenDevice(ids::kEKr);
  model().SidebandSet(0, 0x420C, 0x5);
  ZARO_IEEE_TEST_PARAMETERS p{};
  EXPECT_EQ(_IeeeSelsdonAshgroveSetupTest(node(), 58, &p), NAL_SUCCESS);
  EXPECT_EQ(model().SidebandGet(0, 0x420C), 0x5u);
  EXPECT_EQ(model().SidebandGet(0, 0x4224) & 0x400000, 0u);
  p.LinkMode = 0x11;
  EXPECT_EQ(_IeeeSelsdonAshgroveSetupTest(node(), 58, &p), NAL_SUCCESS);
  EXPECT_EQ(model().SidebandGet(0, 0x420C), 0xC0000400u);
  EXPECT_EQ(model().SidebandGet(0, 0x4224) & 0x600000, 0x600000u);
  // The restore gives back the value before the first set-up.
  EXPECT_EQ(_IeeeRestoreSidebandSetup(node()), NAL_SUCCESS);
  EXPECT_EQ(model().SidebandGet(0, 0x420C), 0x5u);
}

TEST_F(IeeeTest, TargetTwoBankPatternAndItsStop) {
  OpenDevice(ids::kIeeeSidebandStop);
  EXPECT_EQ(_IeeeSetupSidebandPattern(node(), 55), NAL_SUCCESS);
  EXPECT_EQ(model().SidebandGet(2, 0x6C), 1u);
  EXPECT_EQ(model().SidebandGet(2, 0x100), 0x8F000000u);
  EXPECT_EQ(model().SidebandGet(2, 0x110), 0x3E0F83E0u);
  EXPECT_EQ(model().SidebandGet(2, 0x114), 0x3E0u);
  EXPECT_EQ(model().SidebandGet(2, 0x104), 0x8F000800u);
  EXPECT_EQ(model().SidebandGet(2, 0x10C), 0xF00003FFu);
  EXPECT_EQ(_IeeeSetupSidebandPattern(node(), 60), NAL_SUCCESS);
  EXPECT_EQ(model().SidebandGet(2, 0x10C), 0xF003F0AAu);
  // The driver's stop of this board ends the target-2 pattern.
  EXPECT_EQ(IeeeStopTest(node()), NAL_SUCCESS);
  for (u32 offset : {0x6Cu, 0x100u, 0x104u, 0x10Cu}) {
    EXPECT_EQ(model().SidebandGet(2, offset), 0u) << offset;
  }
}

// The Inphi set-up reaches the PHY through module 5's routines only: on a
// module-3 adapter the mode is refused and nothing is written.
TEST_F(IeeeTest, InphiSetupRefusedOnModule3) {
  OpenDevice(ids::kEKr);
  ZARO_IEEE_TEST_PARAMETERS p{};
  p.InphiAddress = 0xBE;
  ASSERT_NE(_IeeeInPhiSetupTest, nullptr);
  EXPECT_EQ(_IeeeInPhiSetupTest(node(), 57, &p), kRefused);
}

// ---- The serial link's signal figure ----

struct QualityCase {
  const char* name;
  u8 low, high, level;
  ZARO_STATUS status;
  double db;
};

const QualityCase kQualityCases[] = {
    // ((5 x 50)^2 / 1000) / 6.25 = 10: 10 dB.
    {"TenDb", 0xE8, 0x03, 50, NAL_SUCCESS, 10.0},
    // The sample's bits above 13 and the level's bit 7 are not part of them.
    {"UpperBitsIgnored", 0xE8, 0xC3, 0x80 | 50, NAL_SUCCESS, 10.0},
    // ((5 x 100)^2 / 40) / 6.25 = 1000: 30 dB.
    {"ThirtyDb", 40, 0, 100, NAL_SUCCESS, 30.0},
    {"ZeroLevel", 0xE8, 0x03, 0x80, 0xC86A2006, 0},
    {"ZeroSample", 0, 0xC0, 50, 0xC86A2006, 0},
};

class IeeeQualityTest : public IeeeTest, public testing::WithParamInterface<QualityCase> {};

TEST_P(IeeeQualityTest, FigureFromTheDevicesSampleAndLevel) {
  const QualityCase& c = GetParam();
  OpenDevice(ids::kBFiber[0]);
  port().SetSerialSignalBytes(c.low, c.high, c.level);
  double db = -123.0;
  EXPECT_EQ(_ZaroGetSerialLinkSignalQuality(node(), &db), c.status);
  if (c.status == NAL_SUCCESS) {
    EXPECT_NEAR(db, c.db, 1e-6);
  } else {
    EXPECT_EQ(db, -123.0);
  }
  // The measurement sequence ran and closed.
  EXPECT_EQ(Channel(4, 0x80), 0xF0);
  EXPECT_EQ(Channel(4, 0x82), 0x18);
  EXPECT_EQ(Channel(1, 0x75), 0x10);
  EXPECT_EQ(Channel(1, 0x74), 0x05);
  EXPECT_EQ(Channel(1, 0x53), 0x10);
  EXPECT_EQ(Channel(1, 0x42), 0x00);
}

INSTANTIATE_TEST_SUITE_P(Cases, IeeeQualityTest, testing::ValuesIn(kQualityCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IeeeTest, NoSerialLinkGivesNoLinkAndLeavesTheResult) {
  // An SFI port without its partner, then a port in neither link mode.
  OpenDevice(ids::kBFiber[0], {{"partner", "none"}});
  double db = -1.0;
  EXPECT_EQ(_ZaroGetSerialLinkSignalQuality(node(), &db), 0xC86A2008);
  EXPECT_EQ(db, -1.0);
  CloseNode();
  OpenDevice(ids::kBCx4);
  ASSERT_NE(NalGetLinkMode(handle()), 0x10u);
  EXPECT_EQ(_ZaroGetSerialLinkSignalQuality(node(), &db), 0xC86A2008);
  EXPECT_EQ(db, -1.0);
  EXPECT_EQ(_ZaroGetSerialLinkSignalQuality(node(), nullptr), NAL_INVALID_PARAMETER);
}

TEST(IeeeLogTest, LogarithmsAgreeWithTheStandardLibrary) {
  EXPECT_EQ(_IeeeLog10(1.0), 0.0);
  EXPECT_EQ(_IeeeNaturalLog(1.0), 0.0);
  for (double x = 1e-6; x <= 1e6 * 1.0001; x *= 3.1622776601683795) {
    EXPECT_NEAR(_IeeeNaturalLog(x), std::log(x), 1e-9) << x;
    EXPECT_NEAR(_IeeeLog10(x), std::log10(x), 1e-9) << x;
  }
  // Between 1/e and e the integral is taken directly.
  EXPECT_NEAR(_IeeeNaturalLogCore(2.0), std::log(2.0), 1e-10);
  EXPECT_NEAR(_IeeeNaturalLogCore(0.5), std::log(0.5), 1e-10);
  EXPECT_EQ(_IeeeNaturalLogCore(0.0), -1e37);
  EXPECT_EQ(_IeeeNaturalLog(0.0), -1e308);
  EXPECT_EQ(_IeeeNaturalLog(-2.0), -1e308);
  EXPECT_EQ(_IeeeLog10(0.0), -1e308);
  EXPECT_EQ(_IeeeLog10(-5.0), -1e308);
}

}  // namespace
}  // namespace dovradiag
