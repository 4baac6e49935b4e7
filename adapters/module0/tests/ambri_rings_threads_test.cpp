// A transmit thread and a receive thread on one adapter in MAC loopback: the
// model's DMA engine and the rings stay consistent and no frame is lost or
// changed.
#include <atomic>
#include <thread>

#include "ambri_rings_fixture.h"
#include "sim/clock.h"

namespace ambrirings {
namespace {

TEST_F(AmbriRingsTest, TransmitAndReceiveThreadsInLoopback) {
  Bring(ambr_AmbriZ, 0xFFFFFFFF, 256);
  MacLoopback();
  constexpr u32 kFrames = 3000;
  std::atomic<u32> taken{0};
  std::atomic<bool> failed{false};

  std::thread sender = sim::Clock::Get().Spawn([&] {
    u32 n = 0;
    while (n < kFrames && !failed) {
      // Only as many frames in flight as the receive ring holds.
      if (n - taken.load() >= 200) {
        sim::Clock::Get().SleepForNs(1000);
        continue;
      }
      std::vector<u8> f = Frame(64 + n % 200, static_cast<u8>(n));
      f[14] = static_cast<u8>(n);
      f[15] = static_cast<u8>(n >> 8);
      const NAL_STATUS status = Send(f);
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
    if (id != received || size != 64 + received % 200) {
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
  EXPECT_EQ(dma().counters().rx_missed, 0u);
}

}  // namespace
}  // namespace ambrirings
