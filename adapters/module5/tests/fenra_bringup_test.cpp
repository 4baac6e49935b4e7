// The open's Tx/Rx set-up: queue counts from the PF's queue allocation
// (never beyond it), the queue records, the PF's first vector, the
// register the set-up clears; and the open that fails in its admin-queue
// bring-up, which leaves nothing behind.
#include "fenra_module_fixture.h"
#include "sim/models/fenra_platform.h"

namespace fenramodule {
namespace {

constexpr u32 kQueueAllocation = 0x1C0400;
constexpr u32 kVectors = 0xBE494;

class FenraBringUpTest : public FenraModuleTest {
 protected:
  // The set-up as the open runs it for a Tx/Rx adapter.
  NAL_STATUS SetUpTxRx() {
    adapter()->InitFlags |= NAL_FENRA_INIT_TXRX;
    return _NalFenraInitializeTxRxStructures(adapter());
  }
};

TEST_F(FenraBringUpTest, QueueCountsFromTheAllocation) {
  struct Case {
    const char* name;
    u32 allocation;
    u32 caps_tx, caps_rx;
    u32 first, tx, rx;
  } cases[] = {
      {"allocation alone", 0x817F0140, 0, 0, 0x140, 64, 64},
      {"capability counts", 0x807F0040, 16, 8, 0x40, 16, 8},
      {"capabilities beyond the allocation", 0x80070000, 64, 64, 0, 8, 8},
  };
  for (const Case& c : cases) {
    Start(nalids::FenraDeviceId(1, 0));
    ASSERT_EQ(Open(0), NAL_SUCCESS);
    regs().Poke(kQueueAllocation, c.allocation);
    hw()->func_caps.num_tx_qp = c.caps_tx;
    hw()->func_caps.num_rx_qp = c.caps_rx;
    ASSERT_EQ(SetUpTxRx(), NAL_SUCCESS) << c.name;
    EXPECT_EQ(record()->FirstQueue, c.first) << c.name;
    EXPECT_EQ(record()->TxQueueCount, c.tx) << c.name;
    EXPECT_EQ(record()->RxQueueCount, c.rx) << c.name;
    EXPECT_NE(record()->TxQueues, nullptr) << c.name;
    EXPECT_NE(record()->RxQueues, nullptr) << c.name;
    EXPECT_TRUE(adapter()->InitFlags & NAL_FENRA_INIT_TXRX) << c.name;
    EXPECT_EQ(regs().Peek(sim::fenra::kMiscControl) & 0x2000, 0u) << c.name;
    CloseMachine();
  }
}

TEST_F(FenraBringUpTest, NoQueuesForThePfDropsTxRx) {
  Start(nalids::FenraDeviceId(1, 0));
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  regs().Poke(kQueueAllocation, 0x007F0040);  // not valid
  ASSERT_EQ(SetUpTxRx(), NAL_SUCCESS);
  EXPECT_FALSE(adapter()->InitFlags & NAL_FENRA_INIT_TXRX);
  EXPECT_EQ(record()->TxQueues, nullptr);
  EXPECT_EQ(record()->TxQueueCount, 0u);
  // Without Tx/Rx asked, nothing is set up either.
  regs().Poke(kQueueAllocation, 0x807F0040);
  ASSERT_EQ(_NalFenraInitializeTxRxStructures(adapter()), NAL_SUCCESS);
  EXPECT_EQ(record()->TxQueues, nullptr);
}

// The first vector is the register's field less the port; a field below
// the port gives vector 0, not a wrapped index.
TEST_F(FenraBringUpTest, FirstInterruptVector) {
  struct Case {
    u32 field, port, vector;
  } cases[] = {{10, 0, 10}, {10, 1, 9}, {0, 1, 0}, {2, 3, 0}};
  for (const Case& c : cases) {
    Start(nalids::FenraDeviceId(1, 0), {{"functions", 4u}});
    ASSERT_EQ(Open(0, c.port), NAL_SUCCESS);
    regs(c.port).Poke(kVectors, c.field << 2);
    ASSERT_EQ(SetUpTxRx(), NAL_SUCCESS);
    EXPECT_EQ(record()->InterruptVectorIndex, c.vector) << c.field << " port " << c.port;
    CloseMachine();
  }
}

// An admin queue that cannot come up fails a Tx/Rx open; the failed open
// leaves no queue armed and no handle.
TEST_F(FenraBringUpTest, FailedAdminQueueFailsTheOpenCleanly) {
  Start(nalids::FenraDeviceId(1, 0));
  model().faults().Set("aq.critical_error");
  EXPECT_NE(Open(NAL_FENRA_INIT_TXRX), NAL_SUCCESS);
  EXPECT_EQ(handle(), nullptr);
  // The fault's bit 30 reads in every length register; none is enabled.
  EXPECT_EQ(regs().Peek(0x80200) & 0x80000000u, 0u);
  EXPECT_EQ(regs().Peek(0x80240) & 0x80000000u, 0u);
}

// The device capabilities refused after the queue came up: the open fails
// and shuts its queue down.
TEST_F(FenraBringUpTest, FailureAfterTheQueueCameUpShutsItDown) {
  Start(nalids::FenraDeviceId(1, 0));
  model().faults().Set("aq.answer", 0x000Bu | 2u << 16 | 100ull << 32);
  EXPECT_NE(Open(NAL_FENRA_INIT_TXRX), NAL_SUCCESS);
  EXPECT_EQ(handle(), nullptr);
  EXPECT_EQ(regs().Peek(0x80200) & 0x80000000u, 0u) << "no send queue left armed";
  EXPECT_EQ(regs().Peek(0x80280) & 0x80000000u, 0u) << "no receive queue left armed";
}

// A Tx/Rx open brings the admin queue up, reads the capabilities and the
// switch, and sets up the queue records for the PF's queues.
TEST_F(FenraBringUpTest, TxRxOpen) {
  Start(nalids::FenraDeviceId(1, 0), {{"caps_queue_pairs", 16u}});
  ASSERT_EQ(Open(NAL_FENRA_INIT_TXRX), NAL_SUCCESS);
  EXPECT_EQ(record()->AqRunning, 1);
  EXPECT_EQ(hw()->aq.tools_aq, 0);
  EXPECT_EQ(record()->TxQueueCount, 16u);
  EXPECT_EQ(record()->RxQueueCount, 16u);
  EXPECT_NE(record()->TxQueues, nullptr);
  EXPECT_EQ(hw()->adapter_stopped, 1);
  EXPECT_EQ(regs().Peek(sim::fenra::kMiscControl) & 0x2000, 0u);
}

// EEPROM or flash access asks for both, and uses the Tools AQ unless the
// caller says otherwise.
TEST_F(FenraBringUpTest, NvmAccessTakesFlashAccessAndTheToolsQueue) {
  struct Case {
    u32 flags, stored;
    u8 tools;
  } cases[] = {
      {NAL_FENRA_INIT_NVM_ACCESS, NAL_FENRA_INIT_NVM_OR_FLASH, 1},
      {NAL_FENRA_INIT_NVM_ACCESS | NAL_FENRA_INIT_NO_TOOLS_AQ,
       NAL_FENRA_INIT_NVM_OR_FLASH | NAL_FENRA_INIT_NO_TOOLS_AQ, 0},
  };
  for (const Case& c : cases) {
    Start(nalids::FenraDeviceId(3, 0));
    ASSERT_EQ(Open(c.flags), NAL_SUCCESS) << std::hex << c.flags;
    EXPECT_EQ(adapter()->InitFlags, c.stored) << std::hex << c.flags;
    EXPECT_EQ(hw()->aq.tools_aq, c.tools) << std::hex << c.flags;
    CloseMachine();
  }
}

// Another owner's Tools AQ: a flash or EEPROM tool opens without an admin
// queue, and nothing that needs one is asked of the firmware.
TEST_F(FenraBringUpTest, ToolsQueueOfAnotherOwnerOpensWithoutAQueue) {
  Start(nalids::FenraDeviceId(1, 0));
  sim::fenra::PlatformOf(model()).ArmToolsQueueOfAnotherOwner(0);
  model().firmware().ClearLog();
  ASSERT_EQ(Open(NAL_FENRA_INIT_NVM_ACCESS), NAL_SUCCESS);
  EXPECT_EQ(record()->AqRunning, 0);
  for (const auto& c : model().firmware().Log()) {
    EXPECT_NE(c.desc.opcode(), 0x000B) << "no capability discovery without a queue";
    EXPECT_NE(c.desc.opcode(), 0x0200) << "no switch configuration without a queue";
  }
  EXPECT_EQ(regs().Peek(0x80240), 0x80000020u) << "the other owner's queue is untouched";
}

// A flash or EEPROM tool on a debug firmware opens even when the admin
// queue does not come up; on a release firmware it does not.
TEST_F(FenraBringUpTest, DebugFirmwareToolOpensWithoutAQueue) {
  for (bool debug : {true, false}) {
    Start(nalids::FenraDeviceId(1, 0), {{"debug_firmware", debug}});
    model().faults().Set("aq.no_answer", UINT64_MAX);
    const NAL_STATUS status = Open(NAL_FENRA_INIT_NVM_ACCESS);
    if (debug) {
      ASSERT_EQ(status, NAL_SUCCESS);
      EXPECT_EQ(record()->AqRunning, 0);
    } else {
      EXPECT_NE(status, NAL_SUCCESS);
      EXPECT_EQ(handle(), nullptr);
    }
    CloseMachine();
  }
}

// A Flex10 board whose AltRAM configuration is still open: the open closes
// it; the global reset the firmware then asks for leaves the adapter
// stopped (its Tx/Rx structures come after), and the open goes on.
TEST_F(FenraBringUpTest, Flex10AltRamConfigurationClosedDuringTheOpen) {
  const nlohmann::json params = {{"caps_flex10", 3u},
                                 {"caps_flex10_mode", 1u},
                                 {"altram_config_open", true},
                                 {"altram_reset_needed", true},
                                 {"debug_firmware", true}};  // the reset written directly
  Start(nalids::fenra::kFlex10[0], params);
  function().SetTracing(true);
  ASSERT_EQ(Open(NAL_FENRA_INIT_TXRX), NAL_SUCCESS);
  EXPECT_EQ(hw()->dev_caps.flex10_status & 1, 0u);
  EXPECT_EQ(hw()->adapter_stopped, 1) << "the reset did not start the adapter";
  EXPECT_EQ(record()->AqRunning, 1);
  bool global_reset = false;
  for (const sim::AccessRecord& r : Trace()) {
    global_reset = global_reset || (r.kind == sim::AccessKind::kMmioWrite &&
                                    r.offset == NAL_FENRA_RESET_TRIGGER_REGISTER && r.value == 2);
  }
  for (const auto& c : model().firmware().Log()) {
    EXPECT_NE(c.desc.opcode(), FENRA_AQC_OPC_CLEAR_PXE_MODE) << "no start during the open";
    global_reset = global_reset || (c.desc.opcode() == FENRA_AQC_OPC_DEBUG_WRITE_REG &&
                                    c.desc.Get32(20) == NAL_FENRA_RESET_TRIGGER_REGISTER &&
                                    c.desc.Get32(28) == 2);
  }
  EXPECT_TRUE(global_reset);
  CloseMachine();

  // A configuration that stays open fails the open.
  Start(nalids::fenra::kFlex10[0], params);
  model().faults().Set("altram.config_stays_open");
  EXPECT_EQ(Open(NAL_FENRA_INIT_TXRX), NAL_INITIALIZATION_BASE_FAILED);
  EXPECT_EQ(handle(), nullptr);
}

}  // namespace
}  // namespace fenramodule
