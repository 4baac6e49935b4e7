// The Harro test set's branches its own tests leave open: the statistics
// summary value by value, the time-to-link event masks, the loopback run's
// destination in switch loopback and its stop after a run of fewer than two
// frames.
#include <vector>

#include "../diag/tests/harro_d_fixture.h"
#include "sim/models/harro_intr.h"
#include "sim/models/harro_txrx.h"

namespace harro_diag_review_test {
namespace {

using harrodiag::Fault;
using harrodiag::HarroDiagTest;
namespace h = sim::harro;

class HarroDiagReview : public HarroDiagTest {
 protected:
  u64 Counter(u32 base, u32 index) {
    // Through the bus: the counters are served as they are read.
    return regs().Read(base + 8 * index, 4) | regs().Read(base + 8 * index + 4, 4) << 32;
  }
  std::vector<sim::aq::LoggedCommand> Commands(u16 opcode) {
    std::vector<sim::aq::LoggedCommand> out;
    for (const sim::aq::LoggedCommand& c : model().firmware().Log()) {
      if (c.desc.opcode() == opcode) out.push_back(c);
    }
    return out;
  }
};

// Every value of the summary from its counters; the single counters (91,
// 15, 17) are set apart, and frames from the wire make the receive counts
// differ from the transmit ones.
TEST_F(HarroDiagReview, StatisticsSummaryValueByValue) {
  OpenBoard();
  ASSERT_NE(node(), nullptr);
  ZARO_TXRX_PARAMETERS p = _ZaroPreconfiguredLoopbackParameters(200, 64, 256);
  ASSERT_EQ(ZaroTestMacLoopback(node(), p, nullptr, 0, nullptr, nullptr), NAL_SUCCESS);
  auto& txrx = *dynamic_cast<h::TxrxControl*>(model().FindPart("txrx"));
  std::vector<u8> frame(64, 0x11);
  for (int i = 0; i < 6; i++) frame[i] = 0xFF;
  for (int i = 0; i < 7; i++) txrx.Receive(0, frame);
  regs().Poke(h::kVsiRxDiscards + 4 * hw()->vsi_num, 11);
  regs().Poke(0x380100, 22);
  regs().Poke(0x380180, 33);

  ZARO_HARRO_STATISTICS_SUMMARY s;
  ASSERT_EQ(_ZaroHarroGetHardwareStatistics(node(), &s), 0u);
  const u64* b = hw()->hw_stats;
  EXPECT_EQ(s.Value[0], 11u);
  EXPECT_EQ(s.Value[1], 22u);
  EXPECT_EQ(s.Value[2], 33u);
  EXPECT_EQ(s.Value[3], b[1] + b[2] + b[3]);
  EXPECT_EQ(s.Value[4], b[7] + b[8] + b[9]);
  EXPECT_EQ(s.Value[5], b[88] + b[89] + b[90]);
  EXPECT_EQ(s.Value[6], b[94] + b[95] + b[96]);
  EXPECT_EQ(s.Value[5], s.Value[4] + 7) << "the wire's frames are received only";
  EXPECT_EQ(s.Value[3], s.Value[5]);
  // The byte counts as the refresh left them: received ones only grew.
  u64 tx = 0, rx = 0;
  EXPECT_EQ(_ZaroHarroGetTransmittedBytes(node(), &tx), 0u);
  EXPECT_EQ(_ZaroHarroGetReceivedBytes(node(), &rx), 0u);
  EXPECT_EQ(tx, b[93]);
  EXPECT_EQ(rx, b[87]);
  EXPECT_EQ(rx, tx + 7 * 64);
  // Without a statistics buffer the summary is unavailable.
  void* buffer = node()->AdapterStatisticsBuffer;
  node()->AdapterStatisticsBuffer = nullptr;
  EXPECT_EQ(_ZaroHarroGetHardwareStatistics(node(), &s), 0x486B6004u);
  node()->AdapterStatisticsBuffer = buffer;
}

// The transmitted-packet count is refreshed from the counters on each call.
TEST_F(HarroDiagReview, TransmittedPacketCountIsRefreshed) {
  OpenBoard();
  ASSERT_NE(node(), nullptr);
  ASSERT_EQ(_ZaroHarroCountTransmittedPackets(node(), nullptr), 0u);
  const u64 before = node()->HardwareStats.PacketsTransmitted;
  ASSERT_EQ(harro_aq_set_mac_loopback(hw(), true, nullptr), HARRO_SUCCESS);
  std::vector<u8> frame(64, 0x22);
  for (int i = 0; i < 6; i++) frame[i] = 0xFF;
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(
        NalTransmitDataOnQueueAndConfirm(node()->AdapterHandle, 0, frame.data(), 64, 100, nullptr),
        NAL_SUCCESS);
  }
  ASSERT_EQ(_ZaroHarroCountTransmittedPackets(node(), nullptr), 0u);
  EXPECT_EQ(node()->HardwareStats.PacketsTransmitted, before + 3);
}

// The port's event mask is 0xFFFD for the run and 0 after it.
TEST_F(HarroDiagReview, TimeToLinkSetsAndClearsTheEventMask) {
  OpenBoard();
  ASSERT_NE(node(), nullptr);
  model().firmware().ClearLog();
  NAL_LINK_SETTINGS settings = {};
  ASSERT_EQ(_ZaroHarroGetDefaultLinkSettings(node(), &settings), 0u);
  u32 result = 0xDEAD;
  ZARO_EVENT stop = 0;
  EXPECT_EQ(_ZaroHarroTestTimeToLink(node(), &settings, &stop, &result), 0u);
  const std::vector<sim::aq::LoggedCommand> masks = Commands(0x0613);
  ASSERT_GE(masks.size(), 2u);
  EXPECT_EQ(masks.front().desc.Get16(24), 0xFFFD);
  EXPECT_EQ(masks.back().desc.Get16(24), 0);
  EXPECT_EQ(link().Port(0).event_mask, 0);
}

// A run in switch loopback (mode 6) sends to the adapter's own address, not
// to broadcast.
TEST_F(HarroDiagReview, SwitchLoopbackSendsToTheOwnAddress) {
  OpenBoard();
  ASSERT_NE(node(), nullptr);
  NAL_LINK_SETTINGS settings = {};
  ASSERT_EQ(_ZaroHarroGetDefaultLinkSettings(node(), &settings), 0u);
  settings.LoopbackMode = ZARO_HARRO_LOOPBACK_SWITCH;
  ASSERT_EQ(harro_aq_set_mac_loopback(hw(), true, nullptr), HARRO_SUCCESS);
  const u64 unicast = Counter(h::kTxUnicast, 0), broadcast = Counter(h::kTxBroadcast, 0);
  ZARO_TXRX_PARAMETERS p = _ZaroPreconfiguredLoopbackParameters(200, 64, 256);
  (void)_ZaroHarroLoopback(node(), &p, &settings, 0, nullptr, nullptr);
  EXPECT_EQ(p.IgnoreLinkStatus, TRUE);
  EXPECT_GT(Counter(h::kTxUnicast, 0), unicast);
  EXPECT_EQ(Counter(h::kTxBroadcast, 0), broadcast);
}

// Every frame lost: the first run sends one frame and the loop ends there,
// without restarting the adapter for more runs.
TEST_F(HarroDiagReview, LoopbackEndsAfterARunOfOneFrame) {
  OpenBoard({}, {"txrx.loopback_drop", 100000});
  ASSERT_NE(node(), nullptr);
  const u64 before = Counter(h::kTxBroadcast, 0);
  ZARO_TXRX_PARAMETERS p = _ZaroPreconfiguredLoopbackParameters(200, 64, 256);
  EXPECT_NE(ZaroTestMacLoopback(node(), p, nullptr, 0, nullptr, nullptr), NAL_SUCCESS);
  EXPECT_EQ(Counter(h::kTxBroadcast, 0) - before, 1u);
}

// Each interrupt check alone: a control register that does not read 0 while
// the interrupt fires, and a cause without its software-interrupt bit.
TEST_F(HarroDiagReview, InterruptChecksEachOnTheirOwn) {
  const struct {
    const char* name;
    u32 offset;
    sim::RegisterFault fault;
  } cases[] = {
      {"PFINT_DYN_CTL0 reads a bit set", h::kPfIntDynCtl0, {.stuck_at_1 = 0x8}},
      {"no software-interrupt cause", h::kPfIntIcr0, {.stuck_at_0 = h::kIcr0SoftwareInterrupt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenBoard();
    ASSERT_NE(node(), nullptr);
    ASSERT_EQ(Perform(4), NAL_SUCCESS);
    regs().InjectFault(c.offset, c.fault);
    EXPECT_EQ(Perform(4), 0xC86B8002u);
    CloseMachine();
  }
}

// Opened for the NVM alone the node runs on the Tools queue: the EEPROM test
// gives it back.
TEST_F(HarroDiagReview, EepromTestGivesTheToolsQueueBack) {
  OpenBoard({}, {}, {}, NAL_HARRO_INIT_EEPROM | NAL_HARRO_INIT_FLASH);
  ASSERT_NE(node(), nullptr);
  ASSERT_EQ(hw()->tools_aq_mode, 1);
  const u32 count = hw()->tools_aq_count;
  EXPECT_EQ(_ZaroHarroTestEeprom(node()), NAL_SUCCESS);
  EXPECT_EQ(hw()->tools_aq_count, count);
}

// The firmware refusing MAC loopback: the test fails with its own code and
// sends nothing.
TEST_F(HarroDiagReview, MacLoopbackRefusedByTheFirmware) {
  OpenBoard();
  ASSERT_NE(node(), nullptr);
  model().faults().Set("aq.answer", 0x0620 | u64{1} << 16 | u64{8} << 32);
  const u64 before = Counter(h::kTxBroadcast, 0);
  ZARO_TXRX_PARAMETERS p = _ZaroPreconfiguredLoopbackParameters(200, 64, 256);
  EXPECT_EQ(ZaroTestMacLoopback(node(), p, nullptr, 0, nullptr, nullptr), 0xC86B8003u);
  EXPECT_EQ(Counter(h::kTxBroadcast, 0), before);
}

}  // namespace
}  // namespace harro_diag_review_test
