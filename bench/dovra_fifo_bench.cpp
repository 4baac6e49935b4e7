// The FIFO test (test 2) through the diagnostics library's one entry,
// ZaroPerformDiagnosticTest, on a simulated Dovra adapter: the generic
// pattern test, then the memory shorts and ECC tests over the whole packet
// buffer. Its wall time per run, and the packet-buffer dwords per second,
// on a board of each model group whose FIFO test the installer tells apart
// (DovraB is the default machine's Dovra board).
#include <benchmark/benchmark.h>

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

// The minimal machine with the group's adapter, the node opened as the
// agent opens one.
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

void Close() {
  if (Global_Node.AdapterHandle != nullptr) ZaroReleaseAdapter(&Global_Node);
  Global_Node = {};
  NalExitOs();
}

void BM_FifoTest2(benchmark::State& state) {
  const Group& group = kGroups[state.range(0)];
  state.SetLabel(group.name);
  if (!Open(group)) {
    state.SkipWithError("the adapter could not be opened");
    Close();
    return;
  }
  const u64 dwords = NalGetFifoSize(Global_Node.AdapterHandle) / 4;
  u64 tested = 0;
  for (auto _ : state) {
    ZARO_EVENT stop = 0;
    const ZARO_STATUS status =
        ZaroPerformDiagnosticTest(&Global_Node, nullptr, 0, 2, &stop, nullptr, nullptr);
    if (status != NAL_SUCCESS) {
      state.SkipWithError(("test 2 failed: " + std::to_string(status)).c_str());
      break;
    }
    tested += dwords;
  }
  Close();
  state.counters["dwords"] = benchmark::Counter(static_cast<double>(dwords));
  state.counters["dwords_per_second"] =
      benchmark::Counter(static_cast<double>(tested), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FifoTest2)
    ->ArgName("group")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
