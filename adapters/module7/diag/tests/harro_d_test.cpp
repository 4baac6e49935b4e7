// The Harro test set on the device model through the library's dispatcher:
// every test of the set on a healthy board and on a board with the fault it
// exists to find, and the set's own edges (the supported list, the register
// rows, the loopback run's reset budget, the external loopback's speeds,
// the interrupt test's clean-up).
#include <cstring>
#include <string>

#include "harro_d_fixture.h"
#include "sim/models/harro_intr.h"

namespace harro_d_test {
namespace {

using harrodiag::Fault;
using harrodiag::HarroDiagTest;
namespace h = sim::harro;

constexpr ZARO_STATUS kRegisterFailed = 0xC86B8001;
constexpr ZARO_STATUS kInterruptFailed = 0xC86B8002;
constexpr ZARO_STATUS kMacLoopbackFailed = 0xC86B8003;
constexpr ZARO_STATUS kExternalFailed = 0xC86B8005;
constexpr ZARO_STATUS kEepromFailed = 0xC86B8006;

// Every count at the 100 Gb/s speed only: the board's link speed.
ZARO_HARRO_EXTERNAL_LOOPBACK_PARAMETERS HundredGig(u32 frames) {
  ZARO_HARRO_EXTERNAL_LOOPBACK_PARAMETERS p = {};
  p.PacketCount[5] = frames;
  return p;
}

struct TestCase {
  const char* name;
  u32 test;
  Fault fault;
  ZARO_STATUS expected;  // 0: passes
};

void PrintTo(const TestCase& c, std::ostream* os) {
  *os << c.name;
}

const TestCase kCases[] = {
    {"EepromHealthy", 1, {}, 0},
    {"EepromBadChecksum", 1, {"board.bad_checksum"}, kEepromFailed},
    {"RegisterHealthy", 3, {}, 0},
    {"RegisterStateBitStuck", 3, {"intr.state_stuck", 0x2}, kRegisterFailed},
    {"RegisterWrongVendorId", 3, {"intr.wrong_read_only", h::kGlPciVendorId}, kRegisterFailed},
    {"RegisterPortStatusWrong", 3, {"intr.wrong_read_only", h::kPrtGenStatus}, kRegisterFailed},
    {"InterruptHealthy", 4, {}, 0},
    {"InterruptNone", 4, {"intr.no_interrupt"}, kInterruptFailed},
    {"InterruptExtraCause", 4, {"intr.extra_cause", 0x100}, kInterruptFailed},
    {"InterruptControlStuck", 4, {"intr.control_stuck"}, kInterruptFailed},
    {"InterruptCauseKept", 4, {"intr.cause_kept"}, kInterruptFailed},
    {"InterruptNoMessage", 4, {"intr.no_message"}, kInterruptFailed},
    {"MacLoopbackHealthy", 5, {}, 0},
    {"MacLoopbackDropping", 5, {"txrx.loopback_drop", 100000}, 1},
    {"MacLoopbackCorrupting", 5, {"txrx.loopback_corrupt", 100000}, 1},
};

class HarroDiagCase : public HarroDiagTest, public testing::WithParamInterface<TestCase> {};

TEST_P(HarroDiagCase, Verdict) {
  const TestCase& c = GetParam();
  OpenBoard({}, c.fault);
  ASSERT_NE(node(), nullptr);
  const ZARO_STATUS status = Perform(c.test);
  if (c.expected == 0) {
    EXPECT_EQ(status, NAL_SUCCESS) << std::hex << status;
  } else if (c.expected == 1) {
    EXPECT_NE(status, NAL_SUCCESS);
  } else {
    EXPECT_EQ(status, c.expected) << std::hex << status;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HarroDiagCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TestCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- External loopback through a plug ----

TEST_F(HarroDiagTest, ExternalLoopbackThroughAPlug) {
  OpenBoard({{"loopback_plug", true}, {"module_identifier", 0x0D}});
  ASSERT_NE(node(), nullptr);
  ZARO_HARRO_EXTERNAL_LOOPBACK_PARAMETERS p = HundredGig(200);
  char flag[4] = {'x', 'x', 0, 0};
  EXPECT_EQ(Perform(8, &p, flag), NAL_SUCCESS);
  EXPECT_EQ(flag[0], 0);
}

// No plug, or a plug that loses frames: the external loopback fails.
TEST_F(HarroDiagTest, ExternalLoopbackFailsWithoutAWorkingPlug) {
  const struct {
    bool plug;
    Fault fault;
  } cases[] = {{false, {}}, {true, {"txrx.plug_drop", 1000000}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plug);
    OpenBoard({{"loopback_plug", c.plug}, {"module_identifier", 0x0D}}, c.fault);
    ASSERT_NE(node(), nullptr);
    ZARO_HARRO_EXTERNAL_LOOPBACK_PARAMETERS p = HundredGig(200);
    EXPECT_EQ(Perform(8, &p), kExternalFailed);
    CloseMachine();
  }
}

// A QSFP28 module has no 10 Gb/s run: with only that count nothing is sent.
TEST_F(HarroDiagTest, ExternalLoopbackQsfp28WithOnlyTenGig) {
  OpenBoard({{"loopback_plug", true}, {"module_identifier", 0x11}});
  ASSERT_NE(node(), nullptr);
  ZARO_HARRO_EXTERNAL_LOOPBACK_PARAMETERS p = {};
  p.PacketCount[0] = 200;
  EXPECT_EQ(_ZaroHarroTestExternalLoopback(node(), &p, nullptr, nullptr), 1u);
  EXPECT_EQ(node()->HardwareStats.PacketsTransmitted, 0u);
  ZARO_HARRO_EXTERNAL_LOOPBACK_PARAMETERS none = {};
  EXPECT_EQ(_ZaroHarroTestExternalLoopback(node(), &none, nullptr, nullptr), 1u);
  EXPECT_EQ(_ZaroHarroTestExternalLoopback(node(), nullptr, nullptr, nullptr), 1u);
}

// ---- The supported list ----

TEST_F(HarroDiagTest, SupportedListInOrderAndCutToTheRoomGiven) {
  OpenBoard();
  ASSERT_NE(node(), nullptr);
  u32 ids[8] = {};
  u32 count = 3;
  EXPECT_EQ(_ZaroHarroGetSupportedTests(node(), &count, ids), 0xC86A0002u);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(ids[0], 3u);
  EXPECT_EQ(ids[1], 1u);
  EXPECT_EQ(ids[2], 5u);
  EXPECT_EQ(ids[3], 0u);
  count = 8;
  EXPECT_EQ(_ZaroHarroGetSupportedTests(node(), &count, ids), NAL_SUCCESS);
  const u32 all[8] = {3, 1, 5, 8, 12, 11, 46, 4};
  EXPECT_EQ(std::memcmp(ids, all, sizeof(all)), 0);
}

// ---- The register rows ----

// The second row unreadable (its register answers 0xDEADBEEF): rows 3 to 5
// are still tested and the last-register word stays at the fifth row.
TEST_F(HarroDiagTest, RegisterTestGoesOnPastAnUnreadableRow) {
  OpenBoard();
  ASSERT_NE(node(), nullptr);
  regs().Poke(h::kPfPciStatus1, 0xDEADBEEF);
  regs().InjectFault(h::kPfPciStatus1, {.stuck_at_1 = 0xDEADBEEF});
  regs().Poke(h::kPfGenState, 0x5);
  u32 last = 0;
  EXPECT_EQ(_ZaroHarroTestAdapterRegisters(node(), &last), kRegisterFailed);
  EXPECT_EQ(last, h::kPfGenState);
  // The writable row was written and its value on entry put back.
  EXPECT_EQ(regs().Peek(h::kPfGenState), 0x5u);
  EXPECT_EQ(_ZaroHarroTestAdapterRegisters(node(), nullptr), 1u);
  regs().ClearFaults();
  EXPECT_EQ(_ZaroHarroTestAdapterRegisters(node(), &last), NAL_SUCCESS);
  EXPECT_EQ(last, 0xFFFFFFFFu);
}

// ---- EEPROM test ownership ----

// The checksum command gives the NVM back itself; the test leaves no
// ownership recorded and the Tools queue count where it was.
TEST_F(HarroDiagTest, EepromTestReleasesTheNvmOnce) {
  OpenBoard({{"functions", 2}});
  ASSERT_NE(node(), nullptr);
  const u32 tools = hw()->tools_aq_count;
  EXPECT_EQ(Perform(1), NAL_SUCCESS);
  EXPECT_EQ(hw()->flash_owned, 0);
  EXPECT_EQ(hw()->tools_aq_count, tools);
  // Nothing is left held: the test runs again and ends the same way.
  EXPECT_EQ(Perform(1), NAL_SUCCESS);
  EXPECT_EQ(hw()->flash_owned, 0);
  EXPECT_EQ(hw()->tools_aq_count, tools);
}

// ---- The loopback run's budget ----

TEST(HarroLoopbackBudget, ResetsAllowed) {
  const struct {
    u64 asked;
    u32 resets;
  } rows[] = {{0, 3}, {5000, 3}, {10000, 3}, {20000, 4}, {50000, 10}, {0x100004E20ull, 4}};
  for (const auto& r : rows)
    EXPECT_EQ(_ZaroHarroLoopbackResetsAllowed(r.asked), r.resets) << r.asked;
}

// The caller's count only sets the budget: a run sends 5,000 frames.
TEST_F(HarroDiagTest, MacLoopbackSendsFiveThousandFrames) {
  OpenBoard();
  ASSERT_NE(node(), nullptr);
  ZARO_TXRX_PARAMETERS p = _ZaroPreconfiguredLoopbackParameters(200, 64, 256);
  EXPECT_EQ(ZaroTestMacLoopback(node(), p, nullptr, 0, nullptr, nullptr), NAL_SUCCESS);
  EXPECT_EQ(node()->HardwareStats.PacketsTransmitted, 5000u);
  EXPECT_FALSE(link().Port(0).mac_loopback);
}

// The partner gone, MAC loopback still runs (the MAC has its own link), and
// the final restore that finds no link keeps the run's result.
TEST_F(HarroDiagTest, MacLoopbackKeepsItsResultWhenTheRestoreFindsNoLink) {
  OpenBoard();
  ASSERT_NE(node(), nullptr);
  link().SetPartner(0, 0, 0);
  ZARO_TXRX_PARAMETERS p = _ZaroPreconfiguredLoopbackParameters(200, 64, 256);
  ZARO_EVENT stop = 0;
  EXPECT_EQ(_ZaroHarroTestMacLoopback(node(), &p, nullptr, 0, nullptr, &stop), NAL_SUCCESS);
  EXPECT_FALSE(link().Port(0).mac_loopback);
  EXPECT_FALSE(link().Port(0).link_up);
}

// Time to link: the port's link events unmasked for the run, the time in
// the caller's word, the mask back at 0.
TEST_F(HarroDiagTest, TimeToLinkRestoresTheEventMask) {
  OpenBoard();
  ASSERT_NE(node(), nullptr);
  NAL_LINK_SETTINGS s;
  ASSERT_EQ(_ZaroHarroGetDefaultLinkSettings(node(), &s), 0u);
  ZARO_EVENT stop = 0;
  u32 result = 0xA5A5A5A5;
  EXPECT_EQ(_ZaroHarroTestTimeToLink(node(), &s, &stop, &result), 0u);
  EXPECT_NE(result, 0xA5A5A5A5u);
  EXPECT_NE(result, 0xFFFFFFFFu) << "the link came up";
  EXPECT_EQ(link().Port(0).event_mask, 0u);
}

// ---- Interrupt clean-up ----

TEST_F(HarroDiagTest, InterruptTestRestoresMsiAndStopsTheAdapter) {
  OpenBoard();
  ASSERT_NE(node(), nullptr);
  sim::PciDevice& f = model().function(0);
  u32 cap = f.ConfigGet(0x34, 1) & 0xFC;
  while (cap != 0 && f.ConfigGet(cap, 1) != 0x05) cap = f.ConfigGet(cap + 1, 1) & 0xFC;
  ASSERT_NE(cap, 0u);
  const u32 control = f.ConfigGet(cap + 2, 2), data = f.ConfigGet(cap + 0x0C, 2);
  EXPECT_EQ(Perform(4), NAL_SUCCESS);
  EXPECT_EQ(f.ConfigGet(cap + 2, 2), control);
  EXPECT_EQ(f.ConfigGet(cap + 0x0C, 2), data);
  EXPECT_EQ(hw()->started, 0);
  EXPECT_EQ(node()->Interrupts.MsiDmaPage, nullptr);
}

// Without an MSI capability there is no target buffer: the test fails, and
// still frees what it took and stops the adapter.
TEST_F(HarroDiagTest, InterruptTestWithoutAnMsiBuffer) {
  OpenBoard();
  ASSERT_NE(node(), nullptr);
  // The MSI capability unlinked from the list.
  sim::PciDevice& f = model().function(0);
  u32 at = 0x34;
  u32 cap = f.ConfigGet(at, 1) & 0xFC;
  while (cap != 0 && f.ConfigGet(cap, 1) != 0x05) {
    at = cap + 1;
    cap = f.ConfigGet(at, 1) & 0xFC;
  }
  ASSERT_NE(cap, 0u);
  f.ConfigSet(at, 1, f.ConfigGet(cap + 1, 1));
  ASSERT_EQ(NalStartAdapter(node()->AdapterHandle), NAL_SUCCESS);
  EXPECT_EQ(Perform(4), kInterruptFailed);
  EXPECT_EQ(node()->Interrupts.MsiDmaPage, nullptr);
  EXPECT_EQ(hw()->started, 0);
}

// ---- Statistics and defaults ----

TEST_F(HarroDiagTest, DefaultLinkSettingsAndStatistics) {
  OpenBoard();
  ASSERT_NE(node(), nullptr);
  NAL_LINK_SETTINGS s;
  std::memset(&s, 0xA5, sizeof(s));
  EXPECT_EQ(_ZaroHarroGetDefaultLinkSettings(node(), &s), 0u);
  EXPECT_EQ(s.Size, 36u);
  EXPECT_EQ(s.AutoNegEnabled, TRUE);
  EXPECT_EQ(s.ForcedSpeedDuplex, 0xFFFFu);
  EXPECT_EQ(s.LoopbackMode, 0u);
  EXPECT_EQ(s.Reserved1, 1);
  u32 speeds = 0;
  ASSERT_EQ(NalGetLinkCapabilities(node()->AdapterHandle, &speeds), NAL_SUCCESS);
  EXPECT_EQ(s.AutoNegAdvertisedSpeedDuplex, speeds);

  // After a MAC loopback run the summary and the byte counts follow the
  // statistics block.
  ZARO_TXRX_PARAMETERS p = _ZaroPreconfiguredLoopbackParameters(200, 64, 256);
  ASSERT_EQ(ZaroTestMacLoopback(node(), p, nullptr, 0, nullptr, nullptr), NAL_SUCCESS);
  ZARO_HARRO_STATISTICS_SUMMARY summary;
  ASSERT_EQ(_ZaroHarroGetHardwareStatistics(node(), &summary), 0u);
  const u64* b = hw()->hw_stats;
  EXPECT_EQ(summary.Value[6], b[94] + b[95] + b[96]);
  EXPECT_EQ(summary.Value[3], b[1] + b[2] + b[3]);
  EXPECT_GT(summary.Value[6], 0u);
  u64 tx = 0, rx = 0;
  EXPECT_EQ(_ZaroHarroGetTransmittedBytes(node(), &tx), 0u);
  EXPECT_EQ(_ZaroHarroGetReceivedBytes(node(), &rx), 0u);
  EXPECT_EQ(tx, b[93]);
  EXPECT_EQ(rx, b[87]);
  EXPECT_EQ(_ZaroHarroGetHardwareStatistics(nullptr, &summary), 1u);
}

}  // namespace
}  // namespace harro_d_test
