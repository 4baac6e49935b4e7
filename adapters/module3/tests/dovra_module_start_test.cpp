// The Dovra module's start, stop and reset, the PHY reset's status mapping
// and the interrupt switch, against the model.
#include <string>

#include "dovra_module_fixture.h"
#include "dovra_txrx.h"
#include "naldebug.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "osl/testing.h"
#include "sim/dma.h"

namespace dovramodule {
namespace {

namespace ids = nalids::dovra;
constexpr u32 kCtrlExt = 0x18;
constexpr u32 kDriverLoaded = 1u << 28;
constexpr u32 kMhadd = 0x4268;
constexpr u32 kTxPbSize = 0xCC00;
constexpr u32 kRxPbSize = 0x3C00;

u32 BarWrites(const std::vector<sim::AccessRecord>& records) {
  u32 writes = 0;
  for (const auto& r : records) writes += r.kind == sim::AccessKind::kMmioWrite ? 1 : 0;
  return writes;
}

class DovraStartModelTest : public DovraModuleTest, public testing::WithParamInterface<Model> {};

TEST_P(DovraStartModelTest, ASecondStartChangesNothingAndStopAllowsAnother) {
  StartAndOpen(GetParam().device_id);
  ASSERT_TRUE(hw()->adapter_stopped);
  EXPECT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_FALSE(hw()->adapter_stopped);
  function().SetTracing(true);
  EXPECT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(BarWrites(Trace()), 0u);
  EXPECT_EQ(NalStopAdapter(handle()), NAL_SUCCESS);
  EXPECT_TRUE(hw()->adapter_stopped);
  Trace();
  EXPECT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_NE(BarWrites(Trace()), 0u);
  EXPECT_FALSE(hw()->adapter_stopped);
}

TEST_P(DovraStartModelTest, ResetRestoresTheBookkeepingAndStartsAgain) {
  const Model& m = GetParam();
  StartAndOpen(m.device_id, NAL_DOVRA_INIT_TXRX);
  NAL_DOVRA_PRIVATE_DATA* d = data();
  NAL_ADAPTER_STRUCTURE* a = adapter();
  d->TxPacketBufferMode = 3;
  d->RxPacketBufferMode = 2;
  d->TxPacketBufferSize = 0x1000;
  d->RxPacketBufferSize = 0x2000;
  a->OffloadMode.Current = 0xFFFF;
  a->LinkSettings.LoopbackMode = 7;
  a->ModuleFlag1 = TRUE;
  regs().Poke(kCtrlExt, 0);

  EXPECT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(d->CurrentTxQueue, 0u);
  EXPECT_EQ(d->CurrentRxQueue, 0u);
  EXPECT_EQ(d->TxPacketBufferMode, 0u);
  EXPECT_EQ(d->RxPacketBufferMode, 0u);
  EXPECT_EQ(d->TxPacketBufferSize, m.mac == NAL_DOVRAA ? 0x50000u : 0x28000u);
  EXPECT_EQ(d->RxPacketBufferSize, m.mac >= NAL_DOVRAC ? 0x60000u : 0x80000u);
  EXPECT_EQ(a->OffloadMode.Current, 0x50u);
  EXPECT_EQ(a->ModuleFlag1, FALSE);
  EXPECT_NE(regs().Peek(kCtrlExt) & kDriverLoaded, 0u);
  // Started again (the hardware start's own result is not reported), with
  // the default link settings.
  EXPECT_EQ(a->LinkSettings.LoopbackMode, 0u);
  EXPECT_EQ(a->LinkSettings.Size, 36u);
  EXPECT_FALSE(hw()->phy.reset_if_overtemp);
  EXPECT_FALSE(hw()->adapter_stopped);
}

TEST_P(DovraStartModelTest, InterruptsOnAndOff) {
  StartAndOpen(GetParam().device_id);
  ASSERT_EQ(NalSetInterrupts(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(sim::dovra::kEims), 0xFFFFFFFFu);
  regs().Poke(sim::dovra::kEiac, 0x55);
  NalWriteMacRegister32(handle(), sim::dovra::kEics, 0x1);  // a pending cause
  ASSERT_EQ(NalSetInterrupts(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(sim::dovra::kEims), 0u);
  EXPECT_EQ(regs().Peek(sim::dovra::kEiac), 0u);
  // The pending cause was read away.
  EXPECT_EQ(NalReadMacRegister32Value(handle(), sim::dovra::kEicr), 0u);
  EXPECT_EQ(regs().Peek(sim::dovra::kEimcEx), 0xFFFFFu);
}

INSTANTIATE_TEST_SUITE_P(Models, DovraStartModelTest, testing::ValuesIn(kModels), ModelName);

// The hardware code's accessor reaches the adapter's register routine with
// the public read's debug line; a refused offset reads 0 without one.
TEST_F(DovraModuleTest, HardwareCodeReadsThroughTheAdaptersRegisterRoutine) {
  StartAndOpen(nalids::dovra::kBBackplane[0]);
  struct dovra_hw* hw = _NalDovraGetHw(handle());
  regs().Poke(0x5400, 0x5EC0FFEE);
  NalSetDebugPrintMask(NAL_DEBUG_MAC_READ | NAL_DEBUG_MAC_WRITE);
  osl::testing::TakeDebuggerOutput();
  EXPECT_EQ(dovra_read_reg(hw, 0x5400), 0x5EC0FFEEu);
  dovra_write_reg(hw, 0x5400, 0x12345678);
  EXPECT_EQ(regs().Peek(0x5400), 0x12345678u);
  EXPECT_EQ(dovra_read_reg(hw, 0x7FFFFFF0), 0u);
  const std::string lines = osl::testing::TakeDebuggerOutput();
  EXPECT_NE(lines.find("Read  MAC Register offset 0x00005400 = 0x5ec0ffee"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("Write MAC Register offset 0x00005400 = 0x12345678"), std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("0x7ffffff0"), std::string::npos) << lines;
  NalSetDebugPrintMask(0);
}

TEST_F(DovraModuleTest, StartWithoutTransmitReceiveRunsTheHardwareStartOnly) {
  StartAndOpen(ids::kBBackplane[0]);
  EXPECT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_FALSE(hw()->adapter_stopped);
}

// A reset ends with the hardware start on every DovraE and DovraF board
// kind (PHY, media and outside parts differ): the adapter is left started.
TEST_F(DovraModuleTest, ResetLeavesEveryDovraEAndDovraFBoardStarted) {
  for (u16 id : {ids::kEKr, ids::kEKx4, ids::kESfp, ids::kE10GT, ids::kE1GT, ids::kFKr1G,
                 ids::kFSfp, ids::kFSfpPhy, ids::kFSgmii, ids::kF10GT, ids::kF1GT}) {
    SCOPED_TRACE(id);
    StartAndOpen(id, NAL_DOVRA_INIT_TXRX);
    ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
    EXPECT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
    EXPECT_FALSE(hw()->adapter_stopped);
    TearDown();
  }
}

s32 FailingStart(struct dovra_hw* h) {
  h->adapter_stopped = false;
  return DOVRA_ERR_EEPROM;
}

// A failed hardware start still allocates and programs the rings, but the
// transmit and receive defaults are skipped.
TEST_F(DovraModuleTest, AFailedHardwareStartIsNotReported) {
  StartAndOpen(ids::kDBackplane, NAL_DOVRA_INIT_TXRX);
  const auto start_hw = hw()->mac.ops.start_hw;
  hw()->mac.ops.start_hw = FailingStart;
  regs().Poke(kMhadd, 0);
  EXPECT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_NE(data()->TxQueues[0].RingVirtualAddress, nullptr);
  EXPECT_EQ(regs().Peek(0x6000), static_cast<u32>(data()->TxQueues[0].RingPhysicalAddress));
  EXPECT_EQ(regs().Peek(kMhadd) >> 16, 0u) << "the transmit defaults ran";
  // A start that brings the hardware up writes them.
  NalStopAdapter(handle());
  hw()->mac.ops.start_hw = start_hw;
  EXPECT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_NE(regs().Peek(kMhadd) >> 16, 0u);
}

// A transmit allocation that fails ends the start with its status, before
// the receive side is tried.
TEST_F(DovraModuleTest, AStartWhoseTransmitAllocationFailsReportsIt) {
  StartAndOpen(ids::kBBackplane[0], NAL_DOVRA_INIT_TXRX);
  // The transmit pool takes its buffers; the first ring then fails.
  model().machine()->dma().FailAfter(64);
  NalSetDebugPrintMask(0x800);
  (void)naltest::TakeDebugText();
  EXPECT_EQ(NalStartAdapter(handle()), NAL_RESOURCE_ALLOCATION_FAILED);
  const std::string text = naltest::TakeDebugText();
  NalSetDebugPrintMask(0);
  model().machine()->dma().ClearFaults();
  EXPECT_NE(text.find("NalDovraStartAdapter failed to allocate TX resources"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("failed to allocate RX resources"), std::string::npos) << text;
}

// A start after the hardware came up applies the stored packet-buffer
// modes: eight buffers split both regions eight ways.
TEST_F(DovraModuleTest, StartAppliesTheStoredPacketBufferModes) {
  StartAndOpen(ids::kBBackplane[0], NAL_DOVRA_INIT_TXRX);
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(kTxPbSize + 4) & 0xFFC00, 0u);
  u32 count = 0;
  ASSERT_EQ(NalEnableMultiplePacketBuffers(handle(), TRUE, &count), NAL_SUCCESS);
  ASSERT_EQ(NalStopAdapter(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  for (u32 i = 0; i < 8; i++) {
    EXPECT_EQ(regs().Peek(kTxPbSize + 4 * i) & 0xFFC00, data()->TxPacketBufferSize / 8) << i;
    EXPECT_EQ(regs().Peek(kRxPbSize + 4 * i) & 0xFFC00, data()->RxPacketBufferSize / 8) << i;
  }
}

// A reset frees every transmit buffer the queues held and forgets which
// buffer each descriptor carried (also when the start after it does not
// program the rings).
TEST_F(DovraModuleTest, ResetGivesEveryTransmitBufferBack) {
  StartAndOpen(ids::kBBackplane[0]);
  ASSERT_EQ(NalAllocateTransmitResources(handle(), 0, 0), NAL_SUCCESS);
  NAL_TRANSMIT_BUFFER_POOL& pool = adapter()->TransmitBufferPool;
  ASSERT_GT(pool.Count, 2u);
  const u32 taken = _NalAcquireTransmitBuffer(adapter(), 0);
  ASSERT_NE(taken, NAL_TRANSMIT_BUFFER_NONE);
  data()->TxQueues[0].BufferIndexTable[3] = taken;
  data()->TxQueues[1].BufferIndexTable[0] = 1;
  ASSERT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
  for (u32 i = 0; i < pool.Count; i++) EXPECT_EQ(pool.Entries[i].ReferenceCount, 0u) << i;
  EXPECT_EQ(data()->TxQueues[0].BufferIndexTable[3], NAL_DOVRA_BUFFER_NONE);
  EXPECT_EQ(data()->TxQueues[1].BufferIndexTable[0], NAL_DOVRA_BUFFER_NONE);
}

// A loopback mode that outlives the device reset (DovraA's transceiver
// loopback sits in the analog block, which a reset leaves alone) is undone
// by the reset's return to the default link settings.
TEST_F(DovraModuleTest, ResetUndoesTheActiveLoopbackMode) {
  StartAndOpen(ids::kASr[0]);
  NAL_LINK_SETTINGS settings = {};
  ASSERT_EQ(NalGetLinkSettings(handle(), &settings), NAL_SUCCESS);
  settings.LoopbackMode = 3;
  ASSERT_EQ(NalResetLink(handle(), &settings, nullptr), NAL_SUCCESS);
  NAL_LINK_STATE state = {};
  state.Size = sizeof(state);
  ASSERT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
  ASSERT_EQ(state.LoopbackMode, 3u);
  ASSERT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
  EXPECT_EQ(state.LoopbackMode, 0u);
  u8 analog = 0;
  ASSERT_EQ(_NalDovraReadAnalogRegister8(handle(), 0x24, &analog), NAL_SUCCESS);
  EXPECT_EQ(analog & 0x1, 0u);
}

// DovraA and DovraB pulse the link reset before the MAC reset; the later
// models go straight to the MAC reset.
TEST_F(DovraModuleTest, ResetPulsesTheLinkResetBelowDovraC) {
  for (const Model& m : kModels) {
    SCOPED_TRACE(m.name);
    StartAndOpen(m.device_id);
    function().SetTracing(true);
    Trace();
    ASSERT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
    bool first_is_link_reset = false;
    for (const sim::AccessRecord& r : Trace()) {
      if (r.kind != sim::AccessKind::kMmioWrite || r.offset != 0) continue;
      first_is_link_reset = (r.value & 0x8) != 0 && (r.value & 0x04000000) == 0;
      break;
    }
    EXPECT_EQ(first_is_link_reset, m.mac < NAL_DOVRAC);
    CloseMachine();
  }
}

// With PHY resets blocked by the firmware, the reset lets the hardware code
// fall back to a device reset instead of a full one (here: DovraB with its
// link up resets the device, not only the link).
TEST_F(DovraModuleTest, ResetWithPhyResetsBlockedIsNotForcedFull) {
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked);
    StartAndOpen(ids::kBBackplane[0], NAL_DOVRA_INIT_PHY_RESET_BLOCK_CHECK);
    ASSERT_EQ(NalResetLink(handle(), nullptr, nullptr), NAL_SUCCESS);
    NalDelayMilliseconds(200);
    NAL_LINK_STATE state = {};
    state.Size = sizeof(state);
    ASSERT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
    ASSERT_TRUE(state.LinkEstablished);
    if (blocked) regs().Poke(0x42D0, 1);
    const u32 device_resets = port().device_resets();
    ASSERT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
    EXPECT_EQ(port().device_resets() - device_resets, blocked ? 1u : 0u);
    CloseMachine();
  }
}

// The reset and the PHY reset reset a PHY that is over temperature.
TEST_F(DovraModuleTest, ResetsReachAPhyOverTemperature) {
  StartAndOpen(ids::kBTn);
  sim::dovra::Phy& phy = *port().phy();
  phy.SetOverTemperature(true);
  u32 resets = phy.resets();
  ASSERT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
  EXPECT_GT(phy.resets(), resets);
  resets = phy.resets();
  ASSERT_EQ(NalResetPhy(handle()), NAL_SUCCESS);
  EXPECT_GT(phy.resets(), resets);
  EXPECT_FALSE(hw()->phy.reset_if_overtemp);
}

// After a reset a PHY of type 7 advertises 10 Gb/s and 1 Gb/s.
TEST_F(DovraModuleTest, ResetOfAnOutsideTenGigTPhyAdvertisesTenAndOneGig) {
  StartAndOpen(nlohmann::json{{"device_id", ids::kE10GT}, {"phy", "ext-t"}});
  ASSERT_EQ(hw()->phy.type, 7u);
  hw()->phy.autoneg_advertised = 0x80;
  ASSERT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(hw()->phy.autoneg_advertised, 0xA0u);
}

s32 g_phy_reset_result = 0;
NAL_DEBUG_MASK g_mask_during_reset = 0;
s32 PhyReset(struct dovra_hw*) {
  g_mask_during_reset = NalGetDebugPrintMask();
  return g_phy_reset_result;
}

TEST_F(DovraModuleTest, PhyResetStatusMappingGivesTheDebugMaskBack) {
  StartAndOpen(ids::kBTn);
  const NAL_DEBUG_MASK before = NalGetDebugPrintMask();
  NalSetDebugPrintMask(0x800);
  struct Case {
    const char* name;
    bool operation;
    s32 result;
    NAL_STATUS status;
  } cases[] = {
      {"success", true, DOVRA_SUCCESS, NAL_SUCCESS},
      {"a failure", true, DOVRA_ERR_PHY, NAL_ADAPTER_RESET_FAILED},
      {"another failure", true, DOVRA_ERR_RESET_FAILED, NAL_ADAPTER_RESET_FAILED},
      {"no operation", false, 0, NAL_NOT_IMPLEMENTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hw()->phy.ops.reset = c.operation ? PhyReset : nullptr;
    g_phy_reset_result = c.result;
    g_mask_during_reset = 0;
    EXPECT_EQ(NalResetPhy(handle()), c.status);
    if (c.operation) {
      EXPECT_EQ(g_mask_during_reset & 0x40, 0x40u);
    }
    EXPECT_EQ(NalGetDebugPrintMask(), 0x800u);
    EXPECT_FALSE(hw()->phy.reset_if_overtemp);
  }
  NalSetDebugPrintMask(before);
}

}  // namespace
}  // namespace dovramodule
