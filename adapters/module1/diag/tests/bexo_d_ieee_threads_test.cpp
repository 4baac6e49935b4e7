// IEEE test modes on the Bexo model: ZaroRunIeeeTest holds the forced link
// and register 17's option bits on a second thread while the test reads the
// PHY through the model (locked), then the stop gives register 17 and the
// link settings back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "bexo_d_fixture.h"
#include "zaroengine.h"
#include "zaroieee.h"

namespace bexo_d_ieee_threads_test {

constexpr u32 kDebugPortPhy = 0x004DD071;

struct Case {
  const char* name;
  u32 test;
  u16 r17_mask;   // register 17 bits while held
  u16 r17_value;
  u32 speed;      // the forced link while held (Mb/s)
  // The stop turns both units on; the module answers 0xC86A2001 for a
  // receive unit already running (receive tests).
  ZARO_STATUS stop_status;
};

class BexoIeeeTest : public bexodiag::BexoDiagTest, public testing::WithParamInterface<Case> {
 protected:
  // Runs the test on a second thread until Held returns, then stops it.
  ZARO_STATUS RunUntil(u32 test, const std::function<void()>& held) {
    ZARO_EVENT stop = 0;
    std::atomic<ZARO_STATUS> status{0};
    std::thread runner([&] { status = ZaroRunIeeeTest(node(), static_cast<s32>(test), &stop); });
    held();
    ZaroSetEvent(&stop, ZARO_STOP_REQUESTED);
    runner.join();
    return status;
  }
  // Real-time bound against a hang only; the verdict is the model's.
  bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 20000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  u16 Peek(u32 reg) { return model().phy().Peek(reg); }
};

TEST_P(BexoIeeeTest, HoldsTheForcedLinkAndOptionsUntilStopped) {
  const Case& c = GetParam();
  OpenDefault();
  const u16 r17_before = Peek(17);
  const u16 r0_before = Peek(0);
  const ZARO_STATUS status = RunUntil(c.test, [&] {
    EXPECT_TRUE(WaitFor([&] {
      // Forced: autonegotiation off.
      return (Peek(17) & c.r17_mask) == c.r17_value && (Peek(0) & 0x1000) == 0 &&
             model().phy().LinkNow().up && model().phy().LinkNow().speed_mbps == c.speed;
    })) << "register 17 " << std::hex << Peek(17) << " register 0 " << Peek(0);
  });
  EXPECT_EQ(status, c.stop_status);
  EXPECT_EQ(Peek(17) & 0xD802, r17_before & 0xD802 & 0x27FD) << "the option bits cleared";
  EXPECT_EQ(Peek(0) & 0x1000, r0_before & 0x1000) << "the link settings given back";
}

// Register 17: 0x8000 B, 0x4000 C, 0x1000 D, 0x0800 A at 100 Mb/s, 0x0002 A
// at 10 Mb/s.
const Case kCases[] = {
    {"Ten1", 1, 0xD802, 0x0002, 10, NAL_SUCCESS},
    {"Ten6", 6, 0xD802, 0x0000, 10, NAL_INVALID_ADAPTER_HANDLE},
    {"Fast10", 10, 0xD802, 0xC800, 100, NAL_SUCCESS},
    {"Fast12", 12, 0xD802, 0x9800, 100, NAL_SUCCESS},
    {"Fast14", 14, 0xD802, 0x0000, 100, NAL_INVALID_ADAPTER_HANDLE},
};

INSTANTIATE_TEST_SUITE_P(Options, BexoIeeeTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

class BexoIeeeSetupTest : public bexodiag::BexoDiagTest {};

// Gigabit tests: the generic set-up has forced the link settings, then the
// set-up refuses the mode.
TEST_F(BexoIeeeSetupTest, IeeeGigabitTestsAreRefused) {
  OpenDefault();
  ZARO_IEEE_TEST_PARAMETERS params{};
  EXPECT_EQ(IeeeSetupTest(node(), 16, &params), ZARO_IEEE_TEST_NOT_SUPPORTED);
  EXPECT_EQ(params.SpeedDuplex, 0x20u);
  EXPECT_EQ(params.TestNumber, 16u);
  EXPECT_EQ(IeeeStopTest(node()), NAL_SUCCESS);
  // Test 15 (1 Gb/s, test mode off) is the first refused one.
  ZARO_IEEE_TEST_PARAMETERS first{};
  EXPECT_EQ(IeeeSetupTest(node(), 15, &first), ZARO_IEEE_TEST_NOT_SUPPORTED);
  IeeeStopTest(node());
}

// Test number 0 asks for the stop: what test 1's set-up did to register 17
// is undone.
TEST_F(BexoIeeeSetupTest, TestNumberZeroStops) {
  OpenDefault();
  ZARO_IEEE_TEST_PARAMETERS params{};
  ASSERT_EQ(IeeeSetupTest(node(), 1, &params), NAL_SUCCESS);
  ASSERT_EQ(model().phy().Peek(17) & 0xD802, 0x0002);
  ZARO_IEEE_TEST_PARAMETERS stop{};
  EXPECT_EQ(IeeeSetupTest(node(), 0, &stop), NAL_SUCCESS);
  EXPECT_EQ(model().phy().Peek(17) & 0xD802, 0);
}

// A test number outside 1-19 sets no TestNumber: the options are applied
// from the record's defaults (all four 2), clearing register 17's bits.
TEST_F(BexoIeeeSetupTest, IeeeOtherTestNumbersClearTheOptionBits) {
  OpenDefault();
  for (u32 test : {20u, 53u, 200u}) {
    model().phy().Poke(17, 0xD802);
    ZARO_IEEE_TEST_PARAMETERS params{};
    EXPECT_EQ(IeeeSetupTest(node(), test, &params), NAL_SUCCESS) << test;
    EXPECT_EQ(params.TestNumber, 0u);
    EXPECT_EQ(model().phy().Peek(17) & 0xD802, 0) << test;
  }
}

// A 0x004D PHY takes the test through its debug port: register 0x12's low
// bits (test 4 sets both), register 0x10's MDI bits for tests 10 to 14. The
// set-up's result is the generic set-up's (0), test 7 included.
TEST_F(BexoIeeeSetupTest, IeeeDebugPortPhy) {
  struct Row {
    u32 test;
    u16 address, mask, value;
    ZARO_STATUS status;
  };
  const Row rows[] = {
      {4, 0x12, 0x23, 0x03, NAL_SUCCESS},  {1, 0x12, 0x23, 0x20, NAL_SUCCESS},
      {3, 0x12, 0x23, 0x01, NAL_SUCCESS},  {7, 0x12, 0x23, 0x00, NAL_SUCCESS},
      {10, 0x10, 0xE0, 0x40, NAL_SUCCESS}, {13, 0x10, 0xE0, 0x80, NAL_SUCCESS},
  };
  OpenDefault({{"phy_id", kDebugPortPhy}});
  for (const Row& r : rows) {
    ZARO_IEEE_TEST_PARAMETERS params{};
    EXPECT_EQ(IeeeSetupTest(node(), r.test, &params), r.status) << r.test;
    EXPECT_EQ(model().phy().Debug(r.address) & r.mask, r.value) << r.test;
    IeeeStopTest(node());
  }
}

}  // namespace bexo_d_ieee_threads_test
