// Frames per second through an Ambri adapter in MAC loopback: each frame is
// queued with NalTransmitData and taken back with NalReceiveData, the
// device model's DMA engine (descriptor fetch, gather, loopback, receive
// write-back) included. One frame at a time, and bursts of 32 sent before
// they are received; 64-byte and 1514-byte frames; the transmit count by
// head and tail registers (the default) or by head write-back. Each beside
// the veth reference (veth_reference.h) and its ratio to it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "ambri_txrx.h"
#include "nalapi.h"
#include "naldevids.h"
#include "nallibrary.h"
#include "nalopen.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "sim/models/ambri.h"
#include "nal_loopback_run.h"
#include "veth_reference.h"

namespace {

constexpr sim::PciAddress kAt{0, 0, 6, 0};

NAL_ADAPTER_HANDLE Global_Handle = nullptr;

std::vector<u8> Frame(size_t size) {
  std::vector<u8> f(size);
  for (size_t i = 0; i < size; i++) f[i] = static_cast<u8>(i * 7);
  f[0] = 0x02;  // unicast; the receive unit accepts every unicast address
  return f;
}

// The transmit resource method, then the rings set up again (the head
// write-back word is armed by the set-up).
void UseTransmitMethod(NAL_RESOURCE_CALCULATION_METHOD method) {
  NalSetResourceCalculationMethod(Global_Handle, method, TRUE);
  _NalAmbriSetupTransmitAndReceiveStructures(_NalHandleToStructurePtr(Global_Handle));
}

void Run(benchmark::State& state, u32 burst,
         NAL_RESOURCE_CALCULATION_METHOD method = NAL_RESOURCE_METHOD_DEFAULT) {
  if (Global_Handle == nullptr) {
    state.SkipWithError("no Ambri adapter opened");
    return;
  }
  UseTransmitMethod(method);
  bench::RunNalLoopback(state, Global_Handle, Frame(static_cast<size_t>(state.range(0))), burst);
}

void BM_MacLoopbackFrame(benchmark::State& state) {
  Run(state, 1);
}
BENCHMARK(BM_MacLoopbackFrame)->Arg(64)->Arg(1514);

void BM_MacLoopbackBurst32(benchmark::State& state) {
  Run(state, 32);
}
BENCHMARK(BM_MacLoopbackBurst32)->Arg(64)->Arg(1514);

// The transmit count from the head the adapter writes to memory instead of
// its head and tail registers.
void BM_MacLoopbackFrameHeadWriteback(benchmark::State& state) {
  Run(state, 1, NAL_RESOURCE_METHOD_HEAD_WRITEBACK);
}
BENCHMARK(BM_MacLoopbackFrameHeadWriteback)->Arg(64)->Arg(1514);

// The adapter: opened through the real open, rings allocated and set up as
// the start code does, both units on, MAC loopback.
bool OpenAdapter() {
  NAL_DEVICE_LOCATION location = {};
  location.Pci.Location = NalMakePciLocation(kAt.segment, kAt.bus, kAt.device, kAt.function);
  if (NalInitializeAdapter(location, nullptr, &Global_Handle, 0) != NAL_SUCCESS) return false;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Global_Handle);
  if (NalAllocateTransmitResources(Global_Handle, 64, 0) != NAL_SUCCESS ||
      NalAllocateReceiveResources(Global_Handle, 256, 0) != NAL_SUCCESS) {
    return false;
  }
  _NalAmbriSetupTransmitAndReceiveStructures(adapter);
  _NalAmbriSetupTransmitControl(adapter);
  _NalAmbriSetupReceiveControl(adapter, 0);
  NalSetTransmitUnit(Global_Handle, TRUE);
  NalSetReceiveUnit(Global_Handle, TRUE);
  NalSetTxDescriptorType(Global_Handle, 1);
  NalSetRxDescriptorType(Global_Handle, 1);
  _NalAmbriSetupTransmitAndReceiveStructures(adapter);
  const u32 rctl = NalReadMacRegister32Value(Global_Handle, NAL_AMBRI_RCTL);
  NalWriteMacRegister32(Global_Handle, NAL_AMBRI_RCTL, rctl | 0x40);  // MAC loopback
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
  sim::AddAmbri(*machine, kAt, nalids::AmbriDeviceId(29, 0));  // an AmbriY
  sim::Machine::Install(std::move(machine));
  if (NalInitializeOs() != 0) {
    std::fprintf(stderr, "ambri_loopback_bench: the adapter library did not start\n");
    return 1;
  }
  if (!OpenAdapter()) {
    std::fprintf(stderr, "ambri_loopback_bench: the Ambri adapter could not be brought up\n");
  }
  // The reference is measured before any benchmark runs, not between them.
  for (uint32_t size : {64u, 1514u}) bench::VethFramesPerSecond(size);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (Global_Handle != nullptr) NalReleaseAdapter(Global_Handle);
  NalExitOs();
  return 0;
}
