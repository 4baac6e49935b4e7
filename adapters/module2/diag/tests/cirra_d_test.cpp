// The Cirra test set on the simulated adapter: the installer's slots by
// what they do, the supported list with and without a flash, the MAC
// loopback, register, interrupt and EEPROM tests passing on a healthy board
// and failing with their statuses on the faults they look for, and the
// statistics hooks.
#include <cstring>
#include <vector>

#include "cirra_d_fixture.h"
#include "sim/models/cirra_dma.h"
#include "sim/registers.h"
#include "zaroengine.h"

namespace cirradiag {
namespace cirra_d_test {
namespace {

TEST_F(CirraDiagTest, SupportedListWithAndWithoutFlash) {
  struct Case {
    u32 flash_size;
    std::vector<u32> ids;
  } cases[] = {{0x20000, {1, 3, 4, 12, 5, 11, 63, 17}}, {0, {1, 3, 4, 12, 5, 11, 17}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flash_size);
    OpenBoard({{"flash_size", c.flash_size}});
    EXPECT_EQ(Offered(), c.ids);
    u32 ids[3] = {};
    u32 count = 3;
    // The family's own list (the library adds the loopback test by mode).
    EXPECT_EQ(_ZaroCirraGetSupportedTests(node(), &count, ids), NAL_NOT_ENOUGH_SPACE);
    EXPECT_EQ(count, c.ids.size() - 1);
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[1], 3u);
    EXPECT_EQ(ids[2], 4u);
    CloseMachine();
  }
}

// The slots the installer fills, by what they do on the model, and the
// shared ones it leaves empty.
TEST_F(CirraDiagTest, InstallerSlots) {
  OpenBoard();
  ZARO_FAMILY_TESTS& t = slots();
  EXPECT_EQ(node()->LoopbackMode, ZARO_CIRRA_MEDIA_CLASS);
  ASSERT_NE(node()->AdapterStatisticsBuffer, nullptr);
  NAL_LINK_SETTINGS settings{};
  ASSERT_NE(t.ZaroFuncGetDefaultLinkSettings, nullptr);
  EXPECT_EQ(t.ZaroFuncGetDefaultLinkSettings(node(), &settings), NAL_SUCCESS);
  EXPECT_EQ(settings.AutoNegEnabled, TRUE);
  EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, 0x80u);
  EXPECT_EQ(settings.AutoNegAdvertisedFlowControl, 1u);
  EXPECT_EQ(settings.LoopbackMode, 0u);

  // Byte counts from the node statistics buffer, the transmitted count
  // from the module's statistics block.
  auto* block = static_cast<u64*>(node()->AdapterStatisticsBuffer);
  block[ZARO_CIRRA_STAT_TX_BYTES] = 1234;
  block[ZARO_CIRRA_STAT_RX_BYTES] = 567;
  u64 bytes = 0;
  EXPECT_EQ(t.ZaroFuncGetTransmittedByteCount(node(), &bytes), NAL_SUCCESS);
  EXPECT_EQ(bytes, 1234u);
  EXPECT_EQ(t.ZaroFuncGetReceivedByteCount(node(), &bytes), NAL_SUCCESS);
  EXPECT_EQ(bytes, 567u);
  NalCirraHw(handle())->statistics[NAL_CIRRA_STAT_TX_PACKETS] = 41;
  EXPECT_EQ(t.ZaroFuncCountTransmittedPacket(node(), nullptr), NAL_SUCCESS);
  EXPECT_EQ(node()->HardwareStats.PacketsTransmitted, 41u);

  // The IEEE statistics: register-block entries 0x2008, 0x2068, 0x2080.
  ZARO_CIRRA_IEEE_STATS ieee{};
  NalCirraHw(handle())->register_statistics[2] = 7;
  NalCirraHw(handle())->register_statistics[22] = 8;
  NalCirraHw(handle())->register_statistics[25] = 9;
  ASSERT_NE(t.ZaroFuncGetStatisticsSummary, nullptr);
  EXPECT_EQ(t.ZaroFuncGetStatisticsSummary(node(), &ieee), NAL_SUCCESS);
  EXPECT_EQ(ieee.Statistic2008, 7u);
  EXPECT_EQ(ieee.Statistic2068, 8u);
  EXPECT_EQ(ieee.Statistic2080, 9u);

  for (const void* empty :
       {reinterpret_cast<const void*>(t.ZaroFuncTestSpeedTransmit),
        reinterpret_cast<const void*>(t.ZaroFuncTestContinuousCompare),
        reinterpret_cast<const void*>(t.ZaroFuncTestTxChecksumOffload),
        reinterpret_cast<const void*>(t.ZaroFuncTestRxFilters),
        reinterpret_cast<const void*>(t.ZaroFuncTestPhyLoopback),
        reinterpret_cast<const void*>(t.ZaroFuncTestFifo)}) {
    EXPECT_EQ(empty, nullptr);
  }
}

TEST_F(CirraDiagTest, MacLoopbackPassesAndLeavesTheAdapterStoppedWithoutLoopback) {
  OpenBoard();
  EXPECT_EQ(Perform(5), NAL_SUCCESS);
  EXPECT_GT(model().dma().FramesSent(), 0u);
  EXPECT_EQ(regs().Peek(0) & 0x20, 0u);
  EXPECT_EQ(NalCirraHw(handle())->adapter_stopped, 1u);
  EXPECT_EQ(regs().Peek(0x600) & 0x2, 0u);
}

// An adapter whose hardware does not initialise (its EEPROM checksum is
// wrong) fails the MAC loopback with the start's status, sending nothing.
TEST_F(CirraDiagTest, MacLoopbackOnAnAdapterThatDoesNotStartFails) {
  OpenBoard({}, nalids::cirra::kDeviceIds[0], [&] { model().faults().Set("eeprom.damaged_word"); });
  EXPECT_EQ(Perform(5), NAL_INITIALIZATION_BASE_FAILED);
  EXPECT_EQ(model().dma().FramesSent(), 0u);
  EXPECT_EQ(NalCirraHw(handle())->adapter_stopped, 1u);
}

// A control register that never takes the loopback bit: the link comes
// back in mode 0 and nothing is sent.
TEST_F(CirraDiagTest, MacLoopbackNotTakenFailsWithoutSending) {
  OpenBoard();
  regs().InjectFault(0, sim::RegisterFault{.stuck_at_0 = 0x20});
  EXPECT_EQ(Perform(5), ZARO_CIRRA_LOOPBACK_FAILED);
  EXPECT_EQ(model().dma().FramesSent(), 0u);
}

// A lock-step run counting with the device's statistics that ends (here
// stopped once frames went out) without the device having counted a
// frame sent.
struct StopAfter {
  ZARO_EVENT* stop;
  sim::CirraDevice* model;
};
// The run's callback (each millisecond of virtual time): stops the run once
// the device has sent frames.
void StopTheRun(void* Context) {
  auto* c = static_cast<StopAfter*>(Context);
  if (c->model->dma().FramesSent() > 0) ZaroSetEvent(c->stop, ZARO_STOP_REQUESTED);
}

TEST_F(CirraDiagTest, MacLoopbackWithZeroFramesCountedFails) {
  OpenBoard({}, nalids::cirra::kDeviceIds[0], [&] { model().faults().Set("stats.tx_uncounted"); });
  ZARO_TXRX_PARAMETERS params{};
  params.PacketsToSend = 1000;
  params.PacketSize = 1008;
  params.PacketFormat = 0xFF020001;
  params.VerifyReceiveData = 1;
  params.PacketVerifyPercentage = 100;
  params.ConfirmEveryTransmit = 1;
  params.UseZaroHardwareStats = 1;
  ZARO_EVENT stop = 0;
  StopAfter context{&stop, &model()};
  node()->TxRxCallback.Callback = StopTheRun;
  node()->TxRxCallback.Context = &context;
  node()->TxRxCallback.PeriodMs = 1;
  node()->TxRxCallback.LastCallTimeStamp = NalGetTimeStamp();
  EXPECT_EQ(slots().ZaroFuncTestMacLoopback(node(), &params, nullptr, 0, nullptr, &stop),
            ZARO_CIRRA_NO_PACKET_SENT);
  EXPECT_GT(model().dma().FramesSent(), 0u);
  node()->TxRxCallback = {};
}

TEST_F(CirraDiagTest, MacLoopbackFailsOnCorruptedFrames) {
  OpenBoard({}, nalids::cirra::kDeviceIds[0],
            [&] { model().faults().Set("dma.corrupt_frames", UINT64_MAX); });
  EXPECT_NE(Perform(5), NAL_SUCCESS);
}

// The register test passes a healthy board with no failing register and
// names the first register whose bit sticks; the adapter is reset after.
TEST_F(CirraDiagTest, RegisterTestNamesTheFailingRegister) {
  OpenBoard();
  u32 failing = 0;
  ZARO_EVENT stop = 0;
  EXPECT_EQ(slots().ZaroFuncTestAdapterRegisters(node(), &failing, &stop), NAL_SUCCESS);
  EXPECT_EQ(failing, 0xFFFFFFFFu);
  const struct {
    u32 stuck_at;
    u32 reported;
  } cases[] = {{0x138, 0x138}, {0x40C, 0x400}, {0x110, 0x110}, {0x640, 0x640}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stuck_at);
    regs().ClearFaults();
    regs().InjectFault(c.stuck_at, sim::RegisterFault{.stuck_at_1 = 0x8});
    EXPECT_EQ(slots().ZaroFuncTestAdapterRegisters(node(), &failing, &stop),
              ZARO_CIRRA_REGISTER_TEST_FAILED);
    EXPECT_EQ(failing, c.reported);
  }
  regs().ClearFaults();
  EXPECT_EQ(Perform(3), NAL_SUCCESS);
}

// The register test stops a running adapter before it writes its patterns
// (no unit runs while they are written, no frame goes out), and
// resets it after, pass or fail: the reset's set-up zeroes the multicast
// table the patterns filled and the adapter comes back running.
TEST_F(CirraDiagTest, RegisterTestStopsFirstAndResetsAfter) {
  namespace dp = sim::cirra::datapath;
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    // Pattern writes to the first row's register while a unit still runs.
    int written_running = 0;
    OpenBoard({}, nalids::cirra::kDeviceIds[0], [&] {
      regs().OnWrite(0x138, [&](sim::HookContext& ctx, sim::Register&, const sim::WriteEvent&) {
        if ((ctx.Get(dp::kTctl) | ctx.Get(dp::kRctl)) & dp::kUnitEnable) ++written_running;
      });
    });
    if (fail) regs().InjectFault(0x640, sim::RegisterFault{.stuck_at_1 = 0x8});
    ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
    NalSetTransmitUnit(handle(), TRUE);
    NalSetReceiveUnit(handle(), TRUE);
    u32 failing = 0;
    ZARO_EVENT stop = 0;
    EXPECT_EQ(slots().ZaroFuncTestAdapterRegisters(node(), &failing, &stop),
              fail ? ZARO_CIRRA_REGISTER_TEST_FAILED : NAL_SUCCESS);
    EXPECT_EQ(written_running, 0);
    EXPECT_EQ(model().dma().FramesSent(), 0u);
    EXPECT_EQ(NalCirraHw(handle())->adapter_stopped, 0u);
    EXPECT_EQ(regs().Peek(0x200), 0u);
    CloseMachine();
  }
}

// The loopback run turns the units it enabled off again.
TEST_F(CirraDiagTest, LoopbackRunTurnsTheUnitsOffAfter) {
  OpenBoard();
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  NAL_LINK_SETTINGS settings{};
  settings.Size = NAL_LINK_RECORD_SIZE;
  NalGetLinkSettings(handle(), &settings);
  settings.LoopbackMode = ZARO_CIRRA_LOOPBACK_MAC;
  ZARO_TXRX_PARAMETERS params{};
  params.PacketsToSend = 4;
  params.PacketSize = 256;
  params.PacketFormat = 0xFF020001;
  params.VerifyReceiveData = 1;
  params.PacketVerifyPercentage = 100;
  ZARO_EVENT stop = 0;
  EXPECT_EQ(_ZaroCirraLoopback(node(), &params, &settings, 0, nullptr, &stop), NAL_SUCCESS);
  EXPECT_GT(model().dma().FramesSent(), 0u);
  EXPECT_EQ(regs().Peek(sim::cirra::datapath::kRctl) & sim::cirra::datapath::kUnitEnable, 0u);
  EXPECT_EQ(regs().Peek(sim::cirra::datapath::kTctl) & sim::cirra::datapath::kUnitEnable, 0u);
}

TEST_F(CirraDiagTest, InterruptTestRaisesEveryCause) {
  for (u64 never : {0ull, 0x1ull, 0x80ull, 0x200ull}) {
    SCOPED_TRACE(never);
    OpenBoard();
    if (never != 0) model().faults().Set("mac.cause_never_latches", never);
    EXPECT_EQ(slots().ZaroFuncTestAdapterInterrupt(node()),
              never == 0 ? NAL_SUCCESS : ZARO_CIRRA_INTERRUPT_TEST_FAILED);
    EXPECT_EQ(NalCirraHw(handle())->adapter_stopped, 1u);
    CloseMachine();
  }
}

// The interrupt test resets the adapter before it raises the causes (on
// the opened, stopped adapter nothing else of the test resets the MAC).
TEST_F(CirraDiagTest, InterruptTestResetsTheAdapterFirst) {
  OpenBoard();
  const uint32_t before = model().mac().resets();
  EXPECT_EQ(slots().ZaroFuncTestAdapterInterrupt(node()), NAL_SUCCESS);
  EXPECT_GE(model().mac().resets() - before, 1u);
}

TEST_F(CirraDiagTest, EepromTestChecksTheChecksumWord) {
  OpenBoard();
  EXPECT_EQ(Perform(1), NAL_SUCCESS);
  model().faults().Set("eeprom.damaged_word");
  EXPECT_NE(Perform(1), NAL_SUCCESS);
}

// The interrupt hooks of the OS are not served on this platform: the
// propagation test reports that nothing reached the system.
TEST_F(CirraDiagTest, InterruptPropagationIsNotReportedHere) {
  OpenBoard();
  EXPECT_FALSE(_ZaroCirraInterruptPropagationTest(node()));
}

}  // namespace
}  // namespace cirra_d_test
}  // namespace cirradiag
