// Test 17 of the Cirra test set through the diagnostics library's one entry,
// ZaroPerformDiagnosticTest, on the default machine's Cirra adapter (its
// board as the machine description gives it): the MAC loopback, one run of
// 50,000 frames, each sent through the transmit ring and received through
// the receive ring, the model's data path included.
// Its wall time per run and the frames per second, beside the veth
// reference (veth_reference.h) and its ratio to it.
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
#include "sim/models/cirra.h"
#include "sim/sim_machine.h"
#include "veth_reference.h"
#include "zaroapi.h"
#include "zaroentries.h"

namespace {

constexpr sim::PciAddress kAt{0, 0, 0x16, 0};  // the default machine's Cirra adapter

ADAPTER_NODE Global_Node = {};
sim::CirraDevice* Global_Model = nullptr;
u64 Global_SentMark = 0;

// Frames the adapter sent since the last call.
u64 TakeSentFrames() {
  const u64 now = Global_Model->dma().FramesSent();
  const u64 sent = now - Global_SentMark;
  Global_SentMark = now;
  return sent;
}

void BM_MacLoopbackTest17(benchmark::State& state) {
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
BENCHMARK(BM_MacLoopbackTest17)->Unit(benchmark::kMillisecond)->UseRealTime();

// The machine with the default machine's Cirra board, and its node opened
// for traffic as the agent opens it.
bool Open() {
  nlohmann::json board = nlohmann::json::object();
  for (const sim::DefaultFamilyAdapter& adapter : sim::kDefaultFamilyAdapters) {
    if (std::string(adapter.model) == sim::kCirraModel) board = nlohmann::json::parse(adapter.params);
  }
  std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
  sim::Params params(board, sim::kCirraModel);
  Global_Model = static_cast<sim::CirraDevice*>(
      &machine->AddModel(std::make_unique<sim::CirraDevice>(kAt, params)));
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
    std::fprintf(stderr, "cirra_diag_bench: the Cirra adapter could not be opened\n");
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
