// Frames per second through a FenraA adapter in MAC loopback: each frame
// is queued through the public transmit operations and taken back through
// the receive operations, the device model's queue engine included.
// 64-byte and 1514-byte frames, one at a time and in bursts of 32, with the
// descriptor write-back and the head write-back counting of free
// descriptors, through the current-queue forms, the queue forms and the
// bulk NalTransmitPackets path; each beside the veth reference.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "fenra_txrx.h"
#include "nalapi.h"
#include "nalapi_gen.h"
#include "naldevids.h"
#include "nallibrary.h"
#include "nalopen.h"
#include "nal_loopback_run.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "sim/models/fenra.h"
#include "veth_reference.h"

namespace {

constexpr sim::PciAddress kAt{0, 0, 12, 0};

NAL_ADAPTER_HANDLE Global_Handle = nullptr;

std::vector<u8> Frame(size_t size) {
  std::vector<u8> f(size);
  for (size_t i = 0; i < size; i++) f[i] = static_cast<u8>(i * 7);
  std::fill(f.begin(), f.begin() + 6, 0xFF);  // broadcast
  f[12] = 0x08;
  f[13] = 0x00;
  return f;
}

// The transmit counting method, queue 0 set up again for it (the head
// write-back word is a context field).
bool UseMethod(NAL_RESOURCE_CALCULATION_METHOD method) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Global_Handle);
  if (adapter->TxResourceMethod == method) return true;
  if (NalSetResourceCalculationMethod(Global_Handle, method, TRUE) != NAL_SUCCESS) return false;
  if (_NalFenraDisableQueue(Global_Handle, 0, TRUE) != NAL_SUCCESS) return false;
  (void)_NalResetTransmitBuffers(adapter);
  return _NalFenraConfigureTxQueue(Global_Handle, _NalFenraTxQueueRecord(Global_Handle, 0), 0) ==
         NAL_SUCCESS;
}

bool Ready(benchmark::State& state, NAL_RESOURCE_CALCULATION_METHOD method) {
  if (Global_Handle == nullptr) {
    state.SkipWithError("no Fenra adapter opened");
    return false;
  }
  if (!UseMethod(method)) {
    state.SkipWithError("transmit method not set");
    return false;
  }
  return true;
}

void Run(benchmark::State& state, NAL_RESOURCE_CALCULATION_METHOD method, u32 burst) {
  if (!Ready(state, method)) return;
  bench::RunNalLoopback(state, Global_Handle, Frame(static_cast<size_t>(state.range(0))), burst);
}

// The queue forms: NalTransmitDataOnQueue and NalReceiveDataOnQueue.
void RunOnQueue(benchmark::State& state, u32 burst) {
  if (!Ready(state, NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK)) return;
  std::vector<u8> frame = Frame(static_cast<size_t>(state.range(0)));
  const u32 size = static_cast<u32>(frame.size());
  std::vector<u8> buffer(2048);
  u64 frames = 0;
  const bench::WallTime wall;
  for (auto _ : state) {
    for (u32 i = 0; i < burst; i++) {
      if (NalTransmitDataOnQueue(Global_Handle, 0, frame.data(), size, nullptr) != NAL_SUCCESS) {
        state.SkipWithError("transmit failed");
        return;
      }
    }
    for (u32 i = 0; i < burst; i++) {
      u32 got = static_cast<u32>(buffer.size());
      if (NalReceiveDataOnQueue(Global_Handle, 0, buffer.data(), &got, nullptr) != NAL_SUCCESS ||
          got != size) {
        state.SkipWithError("frame not received");
        return;
      }
    }
    frames += burst;
  }
  state.SetItemsProcessed(static_cast<int64_t>(frames));
  bench::ReportBesideVeth(state, wall.Rate(frames), size);
}

// The bulk path: 32 frames loaded and sent with NalTransmitPackets.
void RunPackets(benchmark::State& state) {
  if (!Ready(state, NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK)) return;
  constexpr u32 kBurst = 32;
  const std::vector<u8> one = Frame(static_cast<size_t>(state.range(0)));
  const u32 size = static_cast<u32>(one.size());
  std::vector<u8> data;
  for (u32 i = 0; i < kBurst; i++) data.insert(data.end(), one.begin(), one.end());
  std::vector<u8> buffer(2048);
  u64 frames = 0;
  const bench::WallTime wall;
  for (auto _ : state) {
    u32 count = kBurst;
    if (NalTransmitPackets(Global_Handle, 0, data.data(), size * kBurst, size, &count) !=
            NAL_SUCCESS ||
        count != kBurst) {
      state.SkipWithError("burst not sent");
      return;
    }
    for (u32 i = 0; i < kBurst; i++) {
      u32 got = static_cast<u32>(buffer.size());
      if (NalReceiveData(Global_Handle, buffer.data(), &got, nullptr) != NAL_SUCCESS || got != size) {
        state.SkipWithError("frame not received");
        return;
      }
    }
    frames += kBurst;
  }
  state.SetItemsProcessed(static_cast<int64_t>(frames));
  bench::ReportBesideVeth(state, wall.Rate(frames), size);
}

void BM_Frame(benchmark::State& state) {
  Run(state, NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK, 1);
}
BENCHMARK(BM_Frame)->Arg(64)->Arg(1514);

void BM_Burst32(benchmark::State& state) {
  Run(state, NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK, 32);
}
BENCHMARK(BM_Burst32)->Arg(64)->Arg(1514);

void BM_HeadWriteBackFrame(benchmark::State& state) {
  Run(state, NAL_RESOURCE_METHOD_HEAD_WRITEBACK, 1);
}
BENCHMARK(BM_HeadWriteBackFrame)->Arg(64)->Arg(1514);

void BM_HeadWriteBackBurst32(benchmark::State& state) {
  Run(state, NAL_RESOURCE_METHOD_HEAD_WRITEBACK, 32);
}
BENCHMARK(BM_HeadWriteBackBurst32)->Arg(64)->Arg(1514);

void BM_QueueFormFrame(benchmark::State& state) {
  RunOnQueue(state, 1);
}
BENCHMARK(BM_QueueFormFrame)->Arg(64)->Arg(1514);

void BM_QueueFormBurst32(benchmark::State& state) {
  RunOnQueue(state, 32);
}
BENCHMARK(BM_QueueFormBurst32)->Arg(64)->Arg(1514);

void BM_TransmitPackets32(benchmark::State& state) {
  RunPackets(state);
}
BENCHMARK(BM_TransmitPackets32)->Arg(64)->Arg(1514);

// The adapter: opened through the real open with transmit and receive,
// started (cache built, contexts written, queues enabled, promiscuous),
// MAC loopback.
bool OpenAdapter() {
  NAL_DEVICE_LOCATION location = {};
  location.Pci.Location = NalMakePciLocation(kAt.segment, kAt.bus, kAt.device, kAt.function);
  if (NalInitializeAdapter(location, nullptr, &Global_Handle,
                           NAL_FENRA_INIT_TXRX | NAL_FENRA_INIT_LOOPBACK_SETUP) != NAL_SUCCESS) {
    Global_Handle = nullptr;
    return false;
  }
  return NalStartAdapter(Global_Handle) == NAL_SUCCESS &&
         _NalFenraSetLoopbackMode(Global_Handle, NAL_FENRA_LOOPBACK_MAC);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
  nlohmann::json params = {{"device_id", nalids::FenraDeviceId(1, 0)}, {"functions", 1u}};
  sim::Params model_params(params, "fenra");
  machine->AddModel(std::make_unique<sim::FenraDevice>(kAt, model_params));
  sim::Machine::Install(std::move(machine));
  if (NalInitializeOs() != 0) {
    std::fprintf(stderr, "fenra_loopback_bench: the adapter library did not start\n");
    return 1;
  }
  if (!OpenAdapter()) {
    std::fprintf(stderr, "fenra_loopback_bench: the Fenra adapter could not be brought up\n");
  }
  for (uint32_t size : {64u, 1514u}) bench::VethFramesPerSecond(size);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (Global_Handle != nullptr) NalReleaseAdapter(Global_Handle);
  NalExitOs();
  return 0;
}
