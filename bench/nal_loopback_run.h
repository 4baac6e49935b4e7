// The loop of the adapter loopback benchmarks: bursts of one frame sent
// with NalTransmitData and taken back with NalReceiveData on an adapter in
// loopback, the frames a second reported beside the veth reference.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

#include "nalapi.h"
#include "veth_reference.h"

namespace bench {

inline void RunNalLoopback(benchmark::State& state, NAL_ADAPTER_HANDLE handle,
                           const std::vector<u8>& sent, u32 burst) {
  std::vector<u8> frame = sent;
  const u32 size = static_cast<u32>(frame.size());
  std::vector<u8> buffer(2048);
  u64 frames = 0;
  const WallTime wall;
  for (auto _ : state) {
    for (u32 i = 0; i < burst; i++) {
      if (NalTransmitData(handle, frame.data(), size, nullptr) != NAL_SUCCESS) {
        state.SkipWithError("transmit failed");
        return;
      }
    }
    for (u32 i = 0; i < burst; i++) {
      u32 got = static_cast<u32>(buffer.size());
      if (NalReceiveData(handle, buffer.data(), &got, nullptr) != NAL_SUCCESS || got != size) {
        state.SkipWithError("frame not received");
        return;
      }
    }
    frames += burst;
  }
  state.SetItemsProcessed(static_cast<int64_t>(frames));
  state.SetBytesProcessed(static_cast<int64_t>(frames * size));
  ReportBesideVeth(state, wall.Rate(frames), size);
}

}  // namespace bench
