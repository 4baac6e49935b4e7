// Frames per second through a Dovra adapter in MAC loopback (MAC control
// 0x4240 bit 15): each frame is queued with NalTransmitData and taken back
// with NalReceiveData, the device model's ring engine included. 64-byte and
// 1514-byte frames on legacy and advanced queues, one frame at a time and
// in bursts of 32; each beside the veth reference (veth_reference.h).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "dovra_i.h"
#include "nalapi.h"
#include "naldevids.h"
#include "nallibrary.h"
#include "nalopen.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "sim/models/dovra.h"
#include "nal_loopback_run.h"
#include "veth_reference.h"

namespace {

constexpr sim::PciAddress kAt{0, 0, 8, 0};
constexpr u32 kMacControl = 0x4240, kMacLoopback = 1u << 15;

NAL_ADAPTER_HANDLE Global_Handle = nullptr;

std::vector<u8> Frame(size_t size) {
  std::vector<u8> f(size);
  for (size_t i = 0; i < size; i++) f[i] = static_cast<u8>(i * 7);
  f[0] = 0xFF;  // broadcast: accepted without a receive address
  std::fill(f.begin(), f.begin() + 6, 0xFF);
  return f;
}

void UseDescriptorType(u32 type) {
  NalSetTxDescriptorType(Global_Handle, type);
  NalSetRxDescriptorType(Global_Handle, type);
}

void Run(benchmark::State& state, u32 type, u32 burst) {
  if (Global_Handle == nullptr) {
    state.SkipWithError("no Dovra adapter opened");
    return;
  }
  UseDescriptorType(type);
  bench::RunNalLoopback(state, Global_Handle, Frame(static_cast<size_t>(state.range(0))), burst);
}

void BM_LegacyFrame(benchmark::State& state) {
  Run(state, 0, 1);
}
BENCHMARK(BM_LegacyFrame)->Arg(64)->Arg(1514);

void BM_AdvancedFrame(benchmark::State& state) {
  Run(state, 1, 1);
}
BENCHMARK(BM_AdvancedFrame)->Arg(64)->Arg(1514);

void BM_LegacyBurst32(benchmark::State& state) {
  Run(state, 0, 32);
}
BENCHMARK(BM_LegacyBurst32)->Arg(64)->Arg(1514);

void BM_AdvancedBurst32(benchmark::State& state) {
  Run(state, 1, 32);
}
BENCHMARK(BM_AdvancedBurst32)->Arg(64)->Arg(1514);

// The adapter: opened through the real open with transmit and receive,
// started (rings allocated and programmed, both units on), MAC loopback.
bool OpenAdapter() {
  NAL_DEVICE_LOCATION location = {};
  location.Pci.Location = NalMakePciLocation(kAt.segment, kAt.bus, kAt.device, kAt.function);
  if (NalInitializeAdapter(location, nullptr, &Global_Handle, NAL_DOVRA_INIT_TXRX) !=
          NAL_SUCCESS ||
      NalStartAdapter(Global_Handle) != NAL_SUCCESS) {
    return false;
  }
  NalSetTransmitUnit(Global_Handle, TRUE);
  NalSetReceiveUnit(Global_Handle, TRUE);
  const u32 control = NalReadMacRegister32Value(Global_Handle, kMacControl);
  NalWriteMacRegister32(Global_Handle, kMacControl, control | kMacLoopback);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
  nlohmann::json params = {{"device_id", nalids::dovra::kBBackplane[0]}, {"functions", 1u}};
  sim::Params model_params(params, "dovra");
  machine->AddModel(std::make_unique<sim::DovraDevice>(kAt, model_params));
  sim::Machine::Install(std::move(machine));
  if (NalInitializeOs() != 0) {
    std::fprintf(stderr, "dovra_loopback_bench: the adapter library did not start\n");
    return 1;
  }
  if (!OpenAdapter()) {
    std::fprintf(stderr, "dovra_loopback_bench: the Dovra adapter could not be brought up\n");
  }
  // The reference is measured before any benchmark runs, not between them.
  for (uint32_t size : {64u, 1514u}) bench::VethFramesPerSecond(size);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (Global_Handle != nullptr) NalReleaseAdapter(Global_Handle);
  NalExitOs();
  return 0;
}
