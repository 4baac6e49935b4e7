// The FIFO test (test 2) through the diagnostics library's one entry,
// ZaroPerformDiagnosticTest, on a simulated Dovra adapter: the generic
// pattern test, then the memory shorts and ECC tests over the whole packet
// buffer. Its wall time per run, and the packet-buffer dwords per second.
//
// --group=NAME picks the adapter's model (kGroups; default DovraB, the
// default machine's Dovra board).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "nalapi.h"
#include "naldevice.h"
#include "naldevids.h"
#include "nallibrary.h"
#include "sim/machine.h"
#include "sim/models/dovra.h"
#include "sim/sim_machine.h"
#include "zaroapi.h"
#include "zaroentries.h"

namespace {

constexpr sim::PciAddress kAt{0, 0, 8, 0};

struct Group {
  const char* name;
  u16 device_id;
};
constexpr Group kGroups[] = {{"DovraB", nalids::dovra::kBBackplane[0]},
                             {"DovraA", nalids::dovra::kACopper},
                             {"DovraC", nalids::dovra::kCCopper[0]},
                             {"DovraD", nalids::dovra::kDBackplane}};

ADAPTER_NODE Global_Node = {};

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

bool Open(const Group& group) {
  std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
  sim::AddDovra(*machine, kAt, group.device_id);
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
  const Group* group = &kGroups[0];
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], "--group=", 8) != 0) continue;
    group = nullptr;
    for (const Group& g : kGroups) {
      if (std::strcmp(argv[i] + 8, g.name) == 0) group = &g;
    }
    if (group == nullptr) {
      std::fprintf(stderr, "dovra_fifo_bench: unknown group %s\n", argv[i] + 8);
      return 1;
    }
    for (int j = i; j + 1 < argc; j++) argv[j] = argv[j + 1];
    argc--;
    i--;
  }
  benchmark::Initialize(&argc, argv);
  if (!Open(*group)) {
    std::fprintf(stderr, "dovra_fifo_bench: the %s adapter could not be opened\n", group->name);
    return 1;
  }
  benchmark::AddCustomContext("adapter", group->name);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ZaroReleaseAdapter(&Global_Node);
  NalExitOs();
  return 0;
}
