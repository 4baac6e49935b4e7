// Frames pumped through an adapter in loopback by two threads: a sender on
// the machine's clock and the calling thread receiving. Frame n is
// 64 + n % 200 bytes with n in bytes 14 and 15; each must come back in
// order with its size. The sender keeps at most InFlight frames ahead of
// the receiver and retries a send the rings refuse.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "nalapi.h"
#include "nalcodes.h"
#include "sim/clock.h"

namespace naltest {

struct LoopbackPump {
  u32 received = 0;     // frames that came back in order
  bool failed = false;  // a send failed or a frame came wrong
};

// Make(size, seed) builds a frame; Send(frame) transmits it; Intact(frame,
// n), where given, checks more of received frame n.
inline LoopbackPump PumpFramesInLoopback(
    NAL_ADAPTER_HANDLE Handle, u32 Frames, u32 InFlight,
    const std::function<std::vector<u8>(u32, u8)>& Make,
    const std::function<NAL_STATUS(std::vector<u8>&)>& Send,
    const std::function<bool(const std::vector<u8>&, u32)>& Intact = nullptr) {
  std::atomic<u32> taken{0};
  std::atomic<bool> failed{false};

  std::thread sender = sim::Clock::Get().Spawn([&] {
    u32 n = 0;
    while (n < Frames && !failed) {
      if (n - taken.load() >= InFlight) {
        sim::Clock::Get().SleepForNs(1000);
        continue;
      }
      std::vector<u8> f = Make(64 + n % 200, static_cast<u8>(n));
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
  while (received < Frames && !failed && idle_polls < 10'000'000) {
    std::vector<u8> buffer(2048);
    u32 size = static_cast<u32>(buffer.size());
    if (NalReceiveData(Handle, buffer.data(), &size, nullptr) != NAL_SUCCESS) {
      idle_polls++;
      continue;
    }
    const u32 id = buffer[14] | buffer[15] << 8;
    if (id != received || size != 64 + received % 200 ||
        (Intact != nullptr && !Intact(buffer, received))) {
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
  return {received, failed.load()};
}

}  // namespace naltest
