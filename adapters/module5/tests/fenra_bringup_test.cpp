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

}  // namespace
}  // namespace fenramodule
