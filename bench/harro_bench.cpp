// The Harro test set's loopback test through the diagnostics library's one
// entry, ZaroPerformDiagnosticTest, on the default machine's Harro adapter
// (its HarroB/HarroC board as the machine description gives it): the
// agent's test 17, 5,000 frames lock-step in MAC loopback with its resets
// and link resets. Its wall time per run and the frames per second through
// the lock-step engine, beside the veth reference (veth_reference.h).
#include <benchmark/benchmark.h>

#include "diag_bench.h"
#include "sim/models/harro.h"

namespace {

constexpr sim::PciAddress kAt{0, 0, 0x0E, 0};  // the default machine's Harro adapter
// The node's init flags of the agent's hardware tests.
constexpr u32 kAgentHardwareFlags = 0xFF000000;

ADAPTER_NODE Global_Node = {};
// The statistics block's transmitted unicast, multicast and broadcast
// frames of the adapter's VSI.
constexpr u32 kSentCounters[] = {94, 95, 96};

// Frames the port sent in the last run: the test clears the adapter's
// statistics at its start, so the block counts that run's frames.
u64 TakeSentFrames() {
  u64 block[101] = {};
  if (NalGetAdapterStatistics(Global_Node.AdapterHandle, reinterpret_cast<u8*>(block),
                              sizeof(block)) != NAL_SUCCESS)
    return 0;
  u64 sent = 0;
  for (u32 counter : kSentCounters) sent += block[counter];
  return sent;
}

void BM_LoopbackTest17(benchmark::State& state) {
  bench::RunFrameTest(state, &Global_Node, ZARO_TEST_LOOPBACK, TakeSentFrames);
}
BENCHMARK(BM_LoopbackTest17)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench::RunDiagBenchMain(argc, argv, "harro_bench", &Global_Node, [] {
    return bench::OpenBoard<sim::HarroDevice>("harro", kAt, &Global_Node, nullptr,
                                              kAgentHardwareFlags) != nullptr;
  });
}
