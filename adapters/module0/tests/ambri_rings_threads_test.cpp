// A transmit thread and a receive thread on one adapter in MAC loopback: the
// model's DMA engine and the rings stay consistent and no frame is lost or
// changed.
#include "ambri_rings_fixture.h"
#include "nal_loopback_pump.h"

namespace ambrirings {
namespace {

TEST_F(AmbriRingsTest, TransmitAndReceiveThreadsInLoopback) {
  Bring(ambr_AmbriZ, 0xFFFFFFFF, 256);
  MacLoopback();
  constexpr u32 kFrames = 3000;
  // Only as many frames in flight as the receive ring holds.
  const naltest::LoopbackPump pump = naltest::PumpFramesInLoopback(
      handle(), kFrames, 200, [this](u32 size, u8 seed) { return Frame(size, seed); },
      [this](std::vector<u8>& f) { return Send(f); });
  EXPECT_FALSE(pump.failed);
  EXPECT_EQ(pump.received, kFrames);
  EXPECT_EQ(dma().counters().rx_missed, 0u);
}

}  // namespace
}  // namespace ambrirings
