// Test 18 of the Bexo test set through the diagnostics library's one entry,
// ZaroPerformDiagnosticTest, on the default machine's Bexo adapter (its
// board as the machine description gives it): the PHY loopback, one run of
// 10,000 frames of random sizes, each confirmed through its command block
// and received through its receive frame descriptor, the model included.
// Its wall time per run and the frames per second, beside the veth
// reference (veth_reference.h) and its ratio to it.
#include <benchmark/benchmark.h>

#include "diag_bench.h"
#include "sim/models/bexo.h"

namespace {

constexpr sim::PciAddress kAt{0, 0, 0x14, 0};  // the default machine's Bexo adapter
constexpr u32 kExtendedLoopback = 18;

ADAPTER_NODE Global_Node = {};
sim::BexoDevice* Global_Model = nullptr;
u64 Global_Mark = 0;

// Frames the adapter looped back since the last call.
u64 TakeLoopedFrames() {
  const u64 now = Global_Model->rx().delivered();
  const u64 frames = now - Global_Mark;
  Global_Mark = now;
  return frames;
}

void BM_PhyLoopbackTest18(benchmark::State& state) {
  bench::RunFrameTest(state, &Global_Node, kExtendedLoopback, TakeLoopedFrames);
}
BENCHMARK(BM_PhyLoopbackTest18)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench::RunDiagBenchMain(argc, argv, "bexo_diag_bench", &Global_Node, [] {
    Global_Model = bench::OpenBoard<sim::BexoDevice>(sim::kBexoModel, kAt, &Global_Node);
    return Global_Model != nullptr;
  });
}
