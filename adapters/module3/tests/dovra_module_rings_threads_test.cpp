// A transmit thread and a receive thread on one adapter in MAC loopback: the
// model's DMA and the rings stay consistent and no frame is lost, reordered
// or changed.
#include "dovra_module_rings_fixture.h"
#include "nal_loopback_pump.h"

namespace dovrarings {
namespace {

TEST_F(DovraRingsTest, TransmitAndReceiveThreadsInMacLoopback) {
  Bring(nalids::dovra::kDBackplane, kAdvanced, kAdvanced);
  MacLoopback();
  constexpr u32 kFrames = 3000;
  constexpr u32 kInFlight = 48;  // below the receive ring's 63
  const naltest::LoopbackPump pump = naltest::PumpFramesInLoopback(
      handle(), kFrames, kInFlight, [this](u32 size, u8 seed) { return Frame(size, seed); },
      [this](std::vector<u8>& f) {
        return NalTransmitData(handle(), f.data(), static_cast<u32>(f.size()), nullptr);
      },
      [](const std::vector<u8>& f, u32 n) { return f[20] == static_cast<u8>(n + 20); });
  EXPECT_FALSE(pump.failed);
  EXPECT_EQ(pump.received, kFrames);
  EXPECT_EQ(port().dma_counters().rx_missed, 0u);
}

}  // namespace
}  // namespace dovrarings
