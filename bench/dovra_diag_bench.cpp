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

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "nalapi.h"
#include "naldevice.h"
#include "nallibrary.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "sim/models/dovra.h"
#include "sim/sim_machine.h"
#include "veth_reference.h"
#include "zaroapi.h"
#include "zaroentries.h"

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
  u64 frames = 0;
  TakeSentFrames();
  const bench::WallTime wall;
  for (auto _ : state) {
    ZARO_EVENT stop = 0;
    char message[256] = {};
    const ZARO_STATUS status = ZaroPerformDiagnosticTest(
        &Global_Node, nullptr, 0, ZARO_TEST_LOOPBACK, &stop, nullptr, message);
    frames += TakeSentFrames();
    if (status != NAL_SUCCESS) {
      state.SkipWithError(("test 17 failed: " + std::to_string(status)).c_str());
      return;
    }
  }
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  bench::ReportBesideVeth(state, wall.Rate(frames), bench::kRandomFrameSizes);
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

// The machine with the default machine's Dovra board, and the node opened
// for traffic as the agent opens it.
bool Open() {
  nlohmann::json board = nlohmann::json::object();
  for (const sim::DefaultFamilyAdapter& adapter : sim::kDefaultFamilyAdapters) {
    if (std::string(adapter.model) == "dovra") board = nlohmann::json::parse(adapter.params);
  }
  std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
  sim::Params params(board, "dovra");
  Global_Model = static_cast<sim::DovraDevice*>(
      &machine->AddModel(std::make_unique<sim::DovraDevice>(kAt, params)));
  sim::Machine::Install(std::move(machine));
  if (NalInitializeOs() != NAL_SUCCESS) return false;
  NAL_DEVICE_LOCATION location = {};
  location.Pci.Location = NalMakePciLocation(kAt.segment, kAt.bus, kAt.device, kAt.function);
  NAL_DEVICE device = {};
  return NalGetDeviceInformation(location, &device) == NAL_SUCCESS &&
         ZaroInitializeAdapterNode(location, &device, 1, 0xA0000000, &Global_Node) == NAL_SUCCESS &&
         Global_Node.AdapterHandle != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Open()) {
    std::fprintf(stderr, "dovra_diag_bench: the Dovra adapter could not be opened\n");
    return 1;
  }
  // The reference is measured before any benchmark runs, not between them.
  bench::VethFramesPerSecond(bench::kRandomFrameSizes);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ZaroReleaseAdapter(&Global_Node);
  NalExitOs();
  return 0;
}
