// Wall time of a whole NVM commit of the chipset-integrated models on the
// virtual clock: 2,048 words copied into the spare bank of the platform
// flash, byte by byte on AmbriO (4,096 byte writes after a 100 us wait
// each) and in dwords on AmbriU (1,024 dword writes), the erase and the
// signature moves included. One word is changed before each commit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "ambr_AmbriO.h"
#include "ambr_hw.h"
#include "ambri_i.h"
#include "nalapi.h"
#include "naldevids.h"
#include "nallibrary.h"
#include "nalopen.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "sim/models/ambri.h"

namespace {

constexpr sim::PciAddress kAmbriO{0, 0, 6, 0};
constexpr sim::PciAddress kAmbriU{0, 0, 7, 0};

NAL_ADAPTER_HANDLE Global_Handles[2] = {};
sim::AmbriDevice* Global_AmbriO = nullptr;

void Commit(benchmark::State& state, int which) {
  NAL_ADAPTER_HANDLE handle = Global_Handles[which];
  if (handle == nullptr) {
    state.SkipWithError("no adapter opened");
    return;
  }
  struct ambr_hw* hw = _NalAmbriGetHw(handle);
  if (hw->nvm.ops.update == nullptr || hw->nvm.type != ambr_nvm_flash_sw) {
    state.SkipWithError("the platform flash's NVM is not set up");
    return;
  }
  u16 value = 0;
  for (auto _ : state) {
    value = static_cast<u16>(value + 1);
    if (hw->nvm.ops.write(hw, 0x30, 1, &value) != AMBR_SUCCESS ||
        hw->nvm.ops.update(hw) != AMBR_SUCCESS) {
      state.SkipWithError("commit failed");
      return;
    }
  }
}

void BM_NvmCommitAmbriO(benchmark::State& state) {
  Commit(state, 0);
}
BENCHMARK(BM_NvmCommitAmbriO)->Unit(benchmark::kMillisecond);

void BM_NvmCommitAmbriU(benchmark::State& state) {
  Commit(state, 1);
}
BENCHMARK(BM_NvmCommitAmbriU)->Unit(benchmark::kMillisecond);

// One flash read whose cycle never completes: the whole bound of
// 10,000,000 polls, 1 us apart on the virtual clock.
void BM_NeverCompletingCycle(benchmark::State& state) {
  if (Global_Handles[0] == nullptr || Global_AmbriO == nullptr) {
    state.SkipWithError("no adapter opened");
    return;
  }
  struct ambr_hw* hw = _NalAmbriGetHw(Global_Handles[0]);
  Global_AmbriO->faults().Set("chipset.cycle_never_completes");
  for (auto _ : state) {
    u16 word = 0;
    if (ambr_read_flash_word_AmbriO(hw, 0, &word) == AMBR_SUCCESS) {
      state.SkipWithError("the cycle completed");
      break;
    }
  }
  Global_AmbriO->faults().Clear("chipset.cycle_never_completes");
}
BENCHMARK(BM_NeverCompletingCycle)->Unit(benchmark::kMillisecond)->Iterations(1);

NAL_ADAPTER_HANDLE Open(const sim::PciAddress& at) {
  NAL_DEVICE_LOCATION location = {};
  location.Pci.Location = NalMakePciLocation(at.segment, at.bus, at.device, at.function);
  NAL_ADAPTER_HANDLE handle = nullptr;
  // The NVM reachable: the group's NVM operations are set up.
  return NalInitializeAdapter(location, nullptr, &handle,
                              NAL_AMBRI_INIT_FLASH | NAL_AMBRI_INIT_NVM_ACCESS) == NAL_SUCCESS
             ? handle
             : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
  Global_AmbriO = &sim::AddAmbri(*machine, kAmbriO, nalids::AmbriDeviceId(19, 0));
  sim::AddAmbri(*machine, kAmbriU, nalids::AmbriDeviceId(25, 0));
  sim::Machine::Install(std::move(machine));
  if (NalInitializeOs() != 0) {
    std::fprintf(stderr, "ambri_chipset_bench: the adapter library did not start\n");
    return 1;
  }
  Global_Handles[0] = Open(kAmbriO);
  Global_Handles[1] = Open(kAmbriU);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (NAL_ADAPTER_HANDLE handle : Global_Handles) {
    if (handle != nullptr) NalReleaseAdapter(handle);
  }
  NalExitOs();
  return 0;
}
