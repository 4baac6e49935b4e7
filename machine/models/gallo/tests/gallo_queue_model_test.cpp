// The Gallo model's queue blocks and DMA engine at register level: the bits
// each queue register keeps, enable and reset, frames round the rings in
// pull and push mode through the switch loopback, the offload bits of the
// transmit descriptor, receive-side scaling and the receive write-back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gallo_rig.h"

namespace gallo_queue_model_test {
namespace {

using gallo_rig::Dma;
using gallo_rig::Rig;
namespace g = sim::gallo;

TEST(GalloQueues, QueueRegistersKeepTheirBits) {
  Rig rig;
  struct Row {
    uint32_t reg;
    uint32_t kept;
  };
  const Row rows[] = {
      {g::kTxBlock + g::kBaseHigh, 0xFFFFFFFF}, {g::kTxBlock + g::kBaseLow, 0xFFFFFF80},
      {g::kTxBlock + g::kLength, 0x000FFF80},   {g::kRxBlock + g::kBaseHigh, 0xFFFFFFFF},
      {g::kRxBlock + g::kBaseLow, 0xFFFFFF80},  {g::kRxBlock + g::kLength, 0x000FFF80},
      {g::kRxBlock + g::kBlockE, 0x0000FFFF},   {g::kTxBlock + g::kCounterD, 0x0000FFFF},
      {g::kTxBlock + g::kBlock9, 0},            {g::kRxBlock + g::kCounterA, 0},
  };
  for (uint32_t q : {0u, 1u, 127u, 128u, 255u}) {
    for (const Row& r : rows) {
      const uint32_t reg = r.reg + g::kBlockStride * q;
      for (uint32_t pattern : {0xFFFFFFFFu, 0xAAAAAAAAu, 0x55555555u}) {
        rig.Write(reg, pattern);
        EXPECT_EQ(rig.Read(reg), pattern & r.kept) << std::hex << reg << " " << pattern;
      }
      rig.Write(reg, 0);
    }
  }
}

TEST(GalloQueues, EnableBitsClearUnlessFaulted) {
  Rig rig;
  const uint32_t tx = g::TxReg(3, g::kDescControl), rx = g::RxReg(3, g::kDescControl);
  rig.Write(tx, g::kTxEnable);
  rig.Write(rx, g::kRxEnable | 0xFC);
  rig.Write(tx, 0);
  rig.Write(rx, 0xFC);
  EXPECT_EQ(rig.Read(tx), 0u);
  EXPECT_EQ(rig.Read(rx), 0xFCu);
  rig.device().faults().Set("queue.enable_never_clears");
  rig.Write(tx, g::kTxEnable);
  rig.Write(rx, g::kRxEnable);
  rig.Write(tx, 0);
  rig.Write(rx, 0);
  EXPECT_EQ(rig.Read(tx) & g::kTxEnable, g::kTxEnable);
  EXPECT_EQ(rig.Read(rx) & g::kRxEnable, g::kRxEnable);
}

TEST(GalloQueues, DmaResetStopsQueuesAndCompletesLater) {
  Rig rig;
  rig.Write(g::TxReg(0, g::kDescControl), g::kTxEnable);
  rig.Write(g::RxReg(9, g::kDescControl), g::kRxEnable);
  rig.Write(g::RxReg(9, g::kTail), 7);
  EXPECT_EQ(rig.Read(g::kResetStatus) & g::kResetComplete, g::kResetComplete);
  rig.Write(g::kDmaControl, g::kDmaResetRequest);
  EXPECT_EQ(rig.Read(g::kDmaControl) & g::kDmaResetRequest, 0u) << "the request bit is no state";
  EXPECT_EQ(rig.Read(g::kResetStatus) & g::kResetComplete, 0u);
  EXPECT_EQ(rig.Read(g::TxReg(0, g::kDescControl)) & g::kTxEnable, 0u);
  EXPECT_EQ(rig.Read(g::RxReg(9, g::kDescControl)) & g::kRxEnable, 0u);
  EXPECT_EQ(rig.Read(g::RxReg(9, g::kTail)), 0u);
  Rig::Sleep(1000);
  EXPECT_EQ(rig.Read(g::kResetStatus) & g::kResetComplete, g::kResetComplete);

  rig.device().faults().Set("core.reset_never_completes");
  rig.device().faults().Set("core.dma_busy");
  rig.Write(g::kDmaControl, g::kDmaResetRequest | 0x8111);
  Rig::Sleep(5000);
  EXPECT_EQ(rig.Read(g::kResetStatus) & g::kResetComplete, 0u);
  EXPECT_EQ(rig.Read(g::kDmaControl), 0x8111u | g::kDmaBusy);
}

}  // namespace
}  // namespace gallo_queue_model_test
