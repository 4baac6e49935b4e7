// What the benchmarks of a family's test set share: a default-machine board
// on a machine of its own, its node opened as the agent opens it, a
// frame-counting run of one test through ZaroPerformDiagnosticTest, and the
// program's main.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "nalapi.h"
#include "naldevice.h"
#include "nallibrary.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "sim/sim_machine.h"
#include "veth_reference.h"
#include "zaroapi.h"
#include "zaroentries.h"

namespace bench {

// The board parameters the default machine gives the first adapter of
// `model`; an empty object when it has none.
inline nlohmann::json DefaultBoardParams(const char* model) {
  for (const sim::DefaultFamilyAdapter& adapter : sim::kDefaultFamilyAdapters) {
    if (std::string(adapter.model) == model) return nlohmann::json::parse(adapter.params);
  }
  return nlohmann::json::object();
}

// Opens the OS layer and the node of the adapter at `at` on the installed
// machine for traffic, as the agent opens it (`flags`: the node's init
// flags; the agent's hardware tests open with 0xFF000000).
inline bool OpenNode(sim::PciAddress at, ADAPTER_NODE* node, u32 flags = 0xA0000000) {
  if (NalInitializeOs() != NAL_SUCCESS) return false;
  NAL_DEVICE_LOCATION location = {};
  location.Pci.Location = NalMakePciLocation(at.segment, at.bus, at.device, at.function);
  NAL_DEVICE info = {};
  return NalGetDeviceInformation(location, &info) == NAL_SUCCESS &&
         ZaroInitializeAdapterNode(location, &info, 1, flags, node) == NAL_SUCCESS &&
         node->AdapterHandle != nullptr;
}

// Installs a minimal machine with `Device` built from the default machine's
// board of `model` (or `board` when given) at `at`, opens the OS layer and
// the adapter's node for traffic as the agent does. The model, or nullptr
// when anything failed.
template <typename Device>
Device* OpenBoard(const char* model, sim::PciAddress at, ADAPTER_NODE* node,
                  const nlohmann::json* board = nullptr, u32 flags = 0xA0000000) {
  std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
  const nlohmann::json object = board != nullptr ? *board : DefaultBoardParams(model);
  sim::Params params(object, model);
  auto* device = static_cast<Device*>(&machine->AddModel(std::make_unique<Device>(at, params)));
  sim::Machine::Install(std::move(machine));
  return OpenNode(at, node, flags) ? device : nullptr;
}

// One run of `test` per iteration on `node`; `take_sent` answers the frames
// the model sent since its last call. Reports the frames per run, the frames
// per second, and the veth reference beside them.
inline void RunFrameTest(benchmark::State& state, ADAPTER_NODE* node, u32 test,
                         const std::function<u64()>& take_sent) {
  u64 frames = 0;
  take_sent();
  const WallTime wall;
  for (auto _ : state) {
    ZARO_EVENT stop = 0;
    char message[256] = {};
    const ZARO_STATUS status =
        ZaroPerformDiagnosticTest(node, nullptr, 0, test, &stop, nullptr, message);
    frames += take_sent();
    if (status != NAL_SUCCESS) {
      state.SkipWithError(
          ("test " + std::to_string(test) + " failed: " + std::to_string(status)).c_str());
      return;
    }
  }
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  ReportBesideVeth(state, wall.Rate(frames), kRandomFrameSizes);
}

// The main of a test-set benchmark: `open` brings the adapter up (false:
// the program says so and ends with 1), the veth reference is measured
// before any benchmark, then the benchmarks run and the node is released.
inline int RunDiagBenchMain(int argc, char** argv, const char* program, ADAPTER_NODE* node,
                            const std::function<bool()>& open) {
  benchmark::Initialize(&argc, argv);
  if (!open()) {
    std::fprintf(stderr, "%s: the adapter could not be opened\n", program);
    return 1;
  }
  VethFramesPerSecond(kRandomFrameSizes);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ZaroReleaseAdapter(node);
  NalExitOs();
  return 0;
}

}  // namespace bench
