// The Fenra model's LAN queues used by a transmit thread and a receive
// thread at once: every frame sent in MAC loopback arrives once, whole and
// in order, while the receiver hands its descriptors back as it goes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fenra_lan_rig.h"

namespace fenra_lan_threads_test {
namespace {

using namespace fenra_lan_rig;

constexpr uint64_t kSend = 1ull << 4 | 1ull << 6;  // end of packet, insert CRC
constexpr std::array<uint8_t, 6> kOther = {0x02, 0x01, 0x02, 0x03, 0x04, 0x05};

TEST(FenraLanThreads, ATransmitAndAReceiveThreadShareTheModel) {
  LanRig rig(kFenraA);
  rig.SetUpHmc(4);
  rig.SetUpTx(0, {.count = 64, .head_wb = true});
  rig.SetUpRx(0, {.count = 64});
  ASSERT_TRUE(rig.Enable(kTxEnable, 0));
  ASSERT_TRUE(rig.Enable(kRxEnable, 0));
  rig.Write(0x1E2000, 0x8000);
  rig.Promiscuous(0x7);
  constexpr int kFrames = 2000;
  // Frame i carries i in its payload; the sender waits for room by the
  // head write-back and for the receiver by a shared count.
  std::atomic<int> received{0};
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < kFrames; i++) {
    frames.push_back(MakeFrame(kOther, 64 + i % 200, 0x88B5, static_cast<uint8_t>(i)));
  }
  std::vector<Dma> buffers;
  for (int i = 0; i < 64; i++) buffers.push_back(rig.Alloc(512, 64));
  std::thread sender([&] {
    for (int i = 0; i < kFrames; i++) {
      // At most 32 frames ahead of the receiver, one slot of the ring free.
      while (i - received.load() >= 32) std::this_thread::yield();
      const std::vector<uint8_t>& f = frames[i];
      std::memcpy(buffers[i % 64].host, f.data(), f.size());
      rig.Put(0, buffers[i % 64].phys, kSend | uint64_t{f.size()} << 34);
      rig.Ring(0);
    }
  });
  int bad = 0;
  while (received.load() < kFrames) {
    const LanRig::Received r = rig.Take(0);
    if (!r.done) {
      std::this_thread::yield();
      continue;
    }
    if (r.data != frames[received.load()]) bad++;
    received.fetch_add(1);
  }
  sender.join();
  EXPECT_EQ(bad, 0);
  EXPECT_FALSE(rig.Take(0).done);
}

}  // namespace
}  // namespace fenra_lan_threads_test
