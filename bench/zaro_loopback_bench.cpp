// The agent's loopback test (test 17) through the diagnostics library's one
// entry, ZaroPerformDiagnosticTest, on a simulated Ambri adapter: two passes
// of 50,000 frames of random size (64 to 4,096 bytes) and random data, each
// frame confirmed, received and compared. Its wall time per run, and the
// frames per second through the lock-step engine in MAC loopback, with
// random and fixed frame sizes. Each beside the veth reference
// (veth_reference.h) and its ratio to it.
//
// --group=NAME picks the adapter's model group (kGroups; default AmbriZ,
// the default machine's own Ambri adapter). Test 17 runs PHY loopback on
// copper adapters.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "diag_bench.h"
#include "nalapi.h"
#include "naldevice.h"
#include "naldevids.h"
#include "nallibrary.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "sim/params.h"
#include "sim/models/ambri.h"
#include "sim/sim_machine.h"
#include "veth_reference.h"
#include "zaroapi.h"
#include "zaroentries.h"

namespace {

constexpr sim::PciAddress kAt{0, 0, 6, 0};  // the default machine's Ambri adapter

struct Group {
  const char* name;
  unsigned device_mac_type;  // selects the model group by device ID
  const char* phy;           // the copper PHY the group's code drives (model kind)
  uint32_t phy_id;
};
// The first is the default. AmbriZ is the default machine's own Ambri
// adapter; the others sit at the same place on a minimal machine, each with
// the PHY its group's code drives, as the test set's tests give it (test 17
// runs PHY loopback on copper boards, so a copper board without its PHY
// never sees its frames).
constexpr Group kGroups[] = {
    {"AmbriZ", 30, nullptr, 0},          {"AmbriG", 9, "tarn", 0x7E570100},
    {"AmbriI", 13, "tarn", 0x7E570100},  {"AmbriK", 15, "tarn", 0x7E570100},
    {"AmbriL", 16, "tarn", 0x7E570100},  {"AmbriN", 18, "m88", 0x7E570200},
    {"AmbriO", 19, "tarn3", 0x7E570110}, {"AmbriY", 29, "tarn", 0x7E570100},
    {"AmbriAA", 31, "tarn", 0x7E570100}, {"AmbriAD", 34, "tarn", 0x7E570100},
    {"AmbriAF", 36, "ambriphyf", 0x7E570810}};
constexpr unsigned kDefaultMachineMacType = 30;

ADAPTER_NODE Global_Node = {};
sim::AmbriDevice* Global_Model = nullptr;

// Frames the model sent since the last call.
u64 TakeSentFrames() {
  const u64 sent = Global_Model->dma().counters().tx_frames;
  Global_Model->dma().ClearCounters();
  return sent;
}

void BM_LoopbackTest17(benchmark::State& state) {
  bench::RunFrameTest(state, &Global_Node, ZARO_TEST_LOOPBACK, TakeSentFrames);
}
BENCHMARK(BM_LoopbackTest17)->Unit(benchmark::kMillisecond)->UseRealTime();

// The lock-step engine through the MAC loopback entry, 5,000 frames a run:
// frames of random size and data as test 17 sends them (size 0), or one
// frame of the given size built once and sent again; each confirmed,
// received and compared.
void BM_LockStepFrames(benchmark::State& state) {
  constexpr u64 kFrames = 5000;
  ZARO_TXRX_PARAMETERS params = {};
  params.PacketsToSend = kFrames;
  params.DiagTestMaxMissingPackets = 10;
  params.PacketVerifyPercentage = 100;
  params.PacketFormat = 0xFF020001;
  params.HwStatErrorThreshold = 1;
  params.ClearStatsCounts = TRUE;
  params.VerifyReceiveData = TRUE;
  params.ConfirmEveryTransmit = TRUE;
  params.StopOnHwStatError = TRUE;
  params.StopOnDescWbError = TRUE;
  if (state.range(0) == 0) {
    params.PacketSize = 1008;
    params.MinRandomPacketSize = 64;
    params.MaxRandomPacketSize = 4096;
    params.GenerateRandomPacketData = TRUE;
    params.GenerateRandomPayloadData = TRUE;
    params.GenerateRandomPacketSize = TRUE;
  } else {
    params.PacketSize = static_cast<u32>(state.range(0));
  }
  u64 frames = 0;
  const bench::WallTime wall;
  for (auto _ : state) {
    ZARO_EVENT stop = 0;
    const ZARO_STATUS status =
        ZaroTestMacLoopback(&Global_Node, params, nullptr, 0, nullptr, &stop);
    frames += TakeSentFrames();
    if (status != NAL_SUCCESS) {
      state.SkipWithError(("MAC loopback failed: " + std::to_string(status)).c_str());
      return;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(frames));
  bench::ReportBesideVeth(state, wall.Rate(frames), static_cast<uint32_t>(state.range(0)));
}
BENCHMARK(BM_LockStepFrames)
    ->ArgName("size")
    ->Arg(0)
    ->Arg(64)
    ->Arg(1514)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The machine with the adapter of the group, and the node opened for
// traffic as the agent opens it.
bool Open(const Group& group) {
  if (group.device_mac_type == kDefaultMachineMacType) {
    sim::Machine::Install(sim::BuildDefaultMachine());
  } else {
    std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
    nlohmann::json object = {{"device_id", nalids::AmbriDeviceId(group.device_mac_type, 0)}};
    if (group.phy != nullptr) {
      object["phy"] = group.phy;
      object["phy_id"] = group.phy_id;
    }
    sim::Params params(object, "ambri");
    machine->AddModel(std::make_unique<sim::AmbriDevice>(kAt, params));
    sim::Machine::Install(std::move(machine));
  }
  auto* machine = dynamic_cast<sim::SimMachine*>(&sim::Machine::Current());
  if (machine == nullptr) return false;
  Global_Model = machine->ModelAt<sim::AmbriDevice>(kAt);
  return Global_Model != nullptr && bench::OpenNode(kAt, &Global_Node);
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
      std::fprintf(stderr, "zaro_loopback_bench: unknown group %s\n", argv[i] + 8);
      return 1;
    }
    for (int j = i; j + 1 < argc; j++) argv[j] = argv[j + 1];
    argc--;
    i--;
  }
  benchmark::Initialize(&argc, argv);
  if (!Open(*group)) {
    std::fprintf(stderr, "zaro_loopback_bench: the %s adapter could not be opened\n", group->name);
    return 1;
  }
  benchmark::AddCustomContext("adapter", group->name);
  // The reference is measured before any benchmark runs, not between them.
  for (uint32_t size : {bench::kRandomFrameSizes, 64u, 1514u}) bench::VethFramesPerSecond(size);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ZaroReleaseAdapter(&Global_Node);
  NalExitOs();
  return 0;
}
