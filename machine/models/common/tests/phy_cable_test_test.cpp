// The copper PHYs' built-in cable tests at the register level: each kind's
// start, busy time in virtual time and result words from the port's cable,
// the faults, and the results ending with a software reset.
#include "sim/models/phy_cable_test.h"

#include <gtest/gtest.h>

#include "sim/clock.h"
#include "sim/models/cable.h"

namespace sim {
namespace {

class PhyCableTestTest : public testing::Test {
 protected:
  void SetUp() override { Clock::Get().SetVirtual(true); }
  static void Wait(uint64_t ms) { Clock::Get().SleepForMs(ms); }
  static uint16_t Read(PhyCableTest& t, uint32_t page, uint8_t reg, uint16_t stored = 0x1234) {
    uint16_t v = stored;
    t.AfterRead(page, reg, &v);
    return v;
  }
  Cable cable_{"cable", CableSpec::Healthy(30).WithFault(2, PairFault::kOpen, 12)};
};

TEST_F(PhyCableTestTest, M88PlainBusyThenThePairWordsOfTheCable) {
  PhyCableTest t(CableTestKind::kM88Plain);
  t.SetCable(&cable_);
  // Nothing started: the PHY's own value stands.
  EXPECT_EQ(Read(t, 0, 28), 0x1234);
  t.AfterWrite(0, 28, 0x8000);
  EXPECT_EQ(Read(t, 0, 28), 0x8000);
  Wait(1000);
  t.AfterWrite(0, 22, 2);
  EXPECT_EQ(Read(t, 0, 28), 0x4033);  // open, raw 51: 0.8018 x 51 - 28.751 = 12.1
  t.AfterWrite(0, 22, 0);
  EXPECT_EQ(Read(t, 0, 28), 0x004A);  // good at 30 m, raw 74
  // A software reset ends the results.
  t.AfterWrite(0, 0, 0x8000);
  EXPECT_EQ(Read(t, 0, 28), 0x1234);
  EXPECT_EQ(t.runs(), 1u);
}

TEST_F(PhyCableTestTest, FaultsOfTheRuns) {
  PhyCableTest t(CableTestKind::kM88Paged);
  t.SetCable(&cable_);
  t.SetNeverCompletes(true);
  t.AfterWrite(7, 21, 0x8400);
  Wait(60000);
  EXPECT_EQ(Read(t, 7, 21, 0x8400) & 0x0800, 0x0800);
  t.SetNeverCompletes(false);
  t.SetBusyPair(1);
  t.SetFailingPair(3);
  EXPECT_EQ(Read(t, 7, 21, 0x8400), 0x0000);
  EXPECT_EQ(Read(t, 7, 20), 0x0291);  // good, busy, open, invalid
  // The first run invalid: every pair's code 0.
  PhyCableTest u(CableTestKind::kM88Paged);
  u.SetInvalidRuns(1);
  u.AfterWrite(7, 21, 0x8400);
  Wait(1000);
  EXPECT_EQ(Read(u, 7, 20), 0x0000);
  u.AfterWrite(7, 21, 0x8400);
  Wait(1000);
  EXPECT_EQ(Read(u, 7, 20), 0x1111);
}

TEST_F(PhyCableTestTest, WexFaultWordsNeverReadAsGood) {
  // A raw distance with a zero low nibble would read as a good pair: 4 m
  // is raw 16, reported as 17 (still 4 m).
  Cable c{"cable", CableSpec::Healthy(30).WithFault(1, PairFault::kShort, 4)};
  PhyCableTest t(CableTestKind::kWex);
  t.SetCable(&c);
  t.AfterWrite(5, 23, 0x8000);
  EXPECT_EQ(Read(t, 5, 23), 0x8000);
  Wait(1000);
  EXPECT_EQ(Read(t, 5, 23), 0x4000);
  EXPECT_EQ(Read(t, 5, 16), 0x0000);
  EXPECT_EQ(Read(t, 5, 17), 0x0011);
}

TEST_F(PhyCableTestTest, OrlaTestsThePairRegister28Selects) {
  Cable c{"cable", CableSpec::Healthy(50).WithFault(1, PairFault::kShort, 40)};
  PhyCableTest t(CableTestKind::kOrla);
  t.SetCable(&c);
  t.AfterWrite(0, 28, 0);
  t.AfterWrite(0, 29, 0xA000);
  Wait(1);
  EXPECT_EQ(Read(t, 0, 29), 63);  // good at 50 m: raw 63, 63 x 80 / 100 = 50
  t.AfterWrite(0, 28, 0x40);
  t.AfterWrite(0, 29, 0xA000);
  Wait(1);
  EXPECT_EQ(Read(t, 0, 29), 0x0400 | 50);  // short at 40 m
}

TEST_F(PhyCableTestTest, UnpluggedCableReadsOpenAtItsLength) {
  Cable c{"cable", CableSpec::Healthy(25)};
  c.SetFarEnd(FarEnd::kNothing);
  PhyCableTest t(CableTestKind::kDnLsi);
  t.SetCable(&c);
  t.AfterWrite(0, 18, 0x0004);
  EXPECT_EQ(Read(t, 0, 26, 0) & 0x8000, 0x8000);  // standby
  t.AfterWrite(0, 30, 0xC000);
  Wait(100);
  EXPECT_EQ(Read(t, 0, 30, 0), 0x4000);
  for (uint16_t pair = 0; pair < 4; ++pair) {
    EXPECT_EQ(Read(t, 0, 31), 0x8000 | 25 << 2 | pair);
  }
  // After the four readings register 31 is the PHY's again.
  EXPECT_EQ(Read(t, 0, 31), 0x1234);
}

}  // namespace
}  // namespace sim
