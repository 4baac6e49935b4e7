// The reference the traffic benchmarks print beside their own figures: a
// Linux veth pair, made in a private network namespace and removed after,
// with a packet socket on each end; frames go lock-step as on the simulated
// path (send one, receive it on the other end, compare it).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace bench {

// Frame sizes of a run: a fixed size, or random sizes from 64 to 4,096
// bytes with random data as the loopback test sends them.
inline constexpr uint32_t kRandomFrameSizes = 0;

// Frames a second through the veth pair, best of a few short rounds; the
// first call per size measures, later calls answer from the cache. 0 when
// the pair could not be made or used (VethReferenceUnavailable says why,
// e.g. without CAP_NET_ADMIN).
double VethFramesPerSecond(uint32_t frame_size);
const std::string& VethReferenceUnavailable();

// Adds the reference and the ratio to it to a benchmark's counters:
// "veth_frames_per_second" and "x_veth" (this benchmark's frames a second
// over the reference's). Without the reference, says so once on standard
// error and adds nothing.
void ReportBesideVeth(benchmark::State& state, double frames_per_second, uint32_t frame_size);

// Wall time from construction, for the frames a second of a benchmark's
// whole loop.
class WallTime {
 public:
  WallTime() : start_(std::chrono::steady_clock::now()) {}
  double Rate(uint64_t frames) const {
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start_;
    return d.count() > 0 ? static_cast<double>(frames) / d.count() : 0;
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace bench
