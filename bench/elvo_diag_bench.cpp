// Test 17 of the Elvo test set through the diagnostics library's one entry,
// ZaroPerformDiagnosticTest, on the default machine's Elvo adapter (its
// board as the machine description gives it), port 0: the PHY loopback, one
// run of 50,000 frames, each confirmed through its send completion and
// received through its receive completion, the queue-pair model included.
// Its wall time per run and the frames per second, beside the veth
// reference (veth_reference.h) and its ratio to it.
#include <benchmark/benchmark.h>

#include "diag_bench.h"
#include "sim/models/elvo.h"

namespace {

constexpr sim::PciAddress kAt{0, 0, 0x18, 0};  // the default machine's Elvo adapter

ADAPTER_NODE Global_Node = {};
sim::ElvoDevice* Global_Model = nullptr;
u64 Global_SentMark = 0;

// Frames the adapter sent since the last call.
u64 TakeSentFrames() {
  const u64 now = Global_Model->queues().FramesSent();
  const u64 sent = now - Global_SentMark;
  Global_SentMark = now;
  return sent;
}

void BM_PhyLoopbackTest17(benchmark::State& state) {
  bench::RunFrameTest(state, &Global_Node, ZARO_TEST_LOOPBACK, TakeSentFrames);
}
BENCHMARK(BM_PhyLoopbackTest17)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench::RunDiagBenchMain(argc, argv, "elvo_diag_bench", &Global_Node, [] {
    Global_Model = bench::OpenBoard<sim::ElvoDevice>(sim::kElvoModel, kAt, &Global_Node);
    return Global_Model != nullptr;
  });
}
