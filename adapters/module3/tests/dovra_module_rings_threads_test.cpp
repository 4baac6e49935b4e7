// A transmit thread and a receive thread on one adapter in MAC loopback: the
// model's DMA and the rings stay consistent and no frame is lost, reordered
// or changed.
#include <atomic>
#include <thread>

#include "dovra_module_rings_fixture.h"
#include "sim/clock.h"

namespace dovrarings {
namespace {

TEST_F(DovraRingsTest, TransmitAndReceiveThreadsInMacLoopback) {
  Bring(nalids::dovra::kDBackplane, kAdvanced, kAdvanced);
  MacLoopback();
  constexpr u32 kFrames = 3000;
  constexpr u32 kInFlight = 48;  // below the receive ring's 63
  std::atomic<u32> taken{0};
  std::atomic<bool> failed{false};

  std::thread sender = sim::Clock::Get().Spawn([&] {
    u32 n = 0;
    while (n < kFrames && !failed) {
      if (n - taken.load() >= kInFlight) {
        sim::Clock::Get().SleepForNs(1000);
        continue;
      }
      std::vector<u8> f = Frame(64 + n % 200, static_cast<u8>(n));
      f[14] = static_cast<u8>(n);
      f[15] = static_cast<u8>(n >> 8);
      const NAL_STATUS status =
          NalTransmitData(handle(), f.data(), static_cast<u32>(f.size()), nullptr);
      if (status == NAL_RESOURCE_NOT_AVAILABLE) {
        sim::Clock::Get().SleepForNs(1000);
        continue;
      }
      if (status != NAL_SUCCESS) failed = true;
      n++;
    }
  });

  u32 received = 0;
  u64 idle_polls = 0;
  while (received < kFrames && !failed && idle_polls < 10'000'000) {
    std::vector<u8> buffer(2048);
    u32 size = static_cast<u32>(buffer.size());
    if (NalReceiveData(handle(), buffer.data(), &size, nullptr) != NAL_SUCCESS) {
      idle_polls++;
      continue;
    }
    const u32 id = buffer[14] | buffer[15] << 8;
    if (id != received || size != 64 + received % 200 || buffer[20] != static_cast<u8>(received + 20)) {
      ADD_FAILURE() << "frame " << received << " came as " << id << " of " << size << " bytes";
      failed = true;
    }
    received++;
    taken = received;
  }
  {
    sim::IdleScope idle;
    sender.join();
  }
  EXPECT_FALSE(failed);
  EXPECT_EQ(received, kFrames);
  EXPECT_EQ(port().dma_counters().rx_missed, 0u);
}

}  // namespace
}  // namespace dovrarings
