// The Dovra test set's hardware tests through the diagnostics library's one
// entry, ZaroPerformDiagnosticTest, on the default machine's Dovra adapter
// (its board as the machine description gives it): test 17, one run of
// 50,000 frames of random size (64 to 4,096 bytes) and data in MAC
// loopback, each confirmed, received and compared. Its wall time per run
// and the frames per second through the lock-step engine, beside the veth
// reference (veth_reference.h) and its ratio to it. Test 2: the generic
// FIFO pattern test, then the shorts and ECC tests over the whole packet
// buffer; its wall time per run and the packet-buffer dwords per second.
#include <benchmark/benchmark.h>

#include <string>

#include "diag_bench.h"
#include "sim/models/dovra.h"

namespace {

constexpr sim::PciAddress kAt{0, 0, 8, 0};  // the default machine's Dovra adapter

ADAPTER_NODE Global_Node = {};
sim::DovraDevice* Global_Model = nullptr;
u64 Global_SentMark = 0;

// Frames the port sent since the last call.
u64 TakeSentFrames() {
  const u64 now = Global_Model->port().dma_counters().tx_frames;
  const u64 sent = now - Global_SentMark;
  Global_SentMark = now;
  return sent;
}

void BM_LoopbackTest17(benchmark::State& state) {
  bench::RunFrameTest(state, &Global_Node, ZARO_TEST_LOOPBACK, TakeSentFrames);
}
BENCHMARK(BM_LoopbackTest17)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FifoTest2(benchmark::State& state) {
  const u64 dwords = NalGetFifoSize(Global_Node.AdapterHandle) / 4;
  u64 tested = 0;
  for (auto _ : state) {
    ZARO_EVENT stop = 0;
    const ZARO_STATUS status =
        ZaroPerformDiagnosticTest(&Global_Node, nullptr, 0, 2, &stop, nullptr, nullptr);
    if (status != NAL_SUCCESS) {
      state.SkipWithError(("test 2 failed: " + std::to_string(status)).c_str());
      return;
    }
    tested += dwords;
  }
  state.counters["dwords"] = benchmark::Counter(static_cast<double>(dwords));
  state.counters["dwords_per_second"] =
      benchmark::Counter(static_cast<double>(tested), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FifoTest2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench::RunDiagBenchMain(argc, argv, "dovra_diag_bench", &Global_Node, [] {
    Global_Model = bench::OpenBoard<sim::DovraDevice>("dovra", kAt, &Global_Node);
    return Global_Model != nullptr;
  });
}
