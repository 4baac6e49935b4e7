// The Gallo test set's hardware tests through the diagnostics library's one
// entry, ZaroPerformDiagnosticTest, on the default machine's Gallo endpoint
// (its board as the machine description gives it), model included: test
// 17, one run of 50,000 frames of random size and data in switch loopback,
// each confirmed, received and compared, with its wall time per run and the
// frames per second beside the veth reference; test 3, the register script
// of 8,192 lines over the 256 queue blocks, with its wall time per run.
#include <benchmark/benchmark.h>

#include <string>

#include "diag_bench.h"
#include "sim/models/gallo.h"

namespace {

constexpr sim::PciAddress kAt{0, 0, 0x12, 0};  // the default machine's Gallo endpoint

ADAPTER_NODE Global_Node = {};

// Frames of the last run: the run clears the node's counts first.
u64 TakeSentFrames() {
  return Global_Node.HardwareStats.PacketsTransmitted;
}

void BM_LoopbackTest17(benchmark::State& state) {
  bench::RunFrameTest(state, &Global_Node, ZARO_TEST_LOOPBACK, TakeSentFrames);
}
BENCHMARK(BM_LoopbackTest17)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RegisterTest3(benchmark::State& state) {
  for (auto _ : state) {
    ZARO_EVENT stop = 0;
    const ZARO_STATUS status =
        ZaroPerformDiagnosticTest(&Global_Node, nullptr, 0, 3, &stop, nullptr, nullptr);
    if (status != NAL_SUCCESS) {
      state.SkipWithError(("test 3 failed: " + std::to_string(status)).c_str());
      return;
    }
  }
  state.counters["script_lines"] = benchmark::Counter(8192);
}
BENCHMARK(BM_RegisterTest3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench::RunDiagBenchMain(argc, argv, "gallo_diag_bench", &Global_Node, [] {
    return bench::OpenBoard<sim::GalloDevice>("gallo", kAt, &Global_Node) != nullptr;
  });
}
