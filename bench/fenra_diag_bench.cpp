// The Fenra test set's loopback tests through the diagnostics library's one
// entry, ZaroPerformDiagnosticTest, on the default machine's Fenra adapter
// (its FenraA board with the Qelt PHY as the machine description gives it):
// test 17, the loopback core's lock-step attempts in MAC loopback, and test
// 18, the extended loopback with its segmentation run. Each one's wall time
// per run and the frames per second the port sent, beside the veth
// reference (veth_reference.h) and its ratio to it.
#include <benchmark/benchmark.h>

#include "diag_bench.h"
#include "sim/models/fenra.h"
#include "sim/models/fenra_lan.h"

namespace {

constexpr sim::PciAddress kAt{0, 0, 0x0C, 0};  // the default machine's Fenra adapter
// The node's init flags of the agent's hardware tests (the PF admin queue).
constexpr u32 kAgentHardwareFlags = 0xFF000000;
// The port's transmitted unicast, multicast and broadcast frame counters.
constexpr u32 kSentCounters[] = {0x3009C0, 0x3009E0, 0x300A00};

ADAPTER_NODE Global_Node = {};
sim::FenraDevice* Global_Model = nullptr;
u64 Global_SentMark = 0;

// Frames the port sent since the last call.
u64 TakeSentFrames() {
  u64 now = 0;
  for (u32 counter : kSentCounters) now += sim::fenra::StatsOf(*Global_Model).CounterValue(counter);
  const u64 sent = now - Global_SentMark;
  Global_SentMark = now;
  return sent;
}

void BM_LoopbackTest17(benchmark::State& state) {
  bench::RunFrameTest(state, &Global_Node, ZARO_TEST_LOOPBACK, TakeSentFrames);
}
BENCHMARK(BM_LoopbackTest17)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExtendedLoopbackTest18(benchmark::State& state) {
  bench::RunFrameTest(state, &Global_Node, 18, TakeSentFrames);
}
BENCHMARK(BM_ExtendedLoopbackTest18)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench::RunDiagBenchMain(argc, argv, "fenra_diag_bench", &Global_Node, [] {
    Global_Model = bench::OpenBoard<sim::FenraDevice>("fenra", kAt, &Global_Node, nullptr,
                                                      kAgentHardwareFlags);
    return Global_Model != nullptr;
  });
}
