// Cost of the device model's part of a register access: the window the
// driver resolved once, then one read or write through the BAR into the
// register table.
#include <benchmark/benchmark.h>

#include "sim/description.h"
#include "sim/test_device.h"

namespace {

using namespace sim::testdev;

struct Device {
  Device() : machine(sim::BuildTestBenchMachine()) {
    sim::PciDevice* f = machine->DeviceAt(kDefaultAddress);
    machine->Resolve(f->BarAddress(0), kDefaultBarSize, &window);
  }
  std::unique_ptr<sim::SimMachine> machine;
  sim::Region window;
};

void BM_ReadPlainRegister(benchmark::State& state) {
  Device d;
  for (auto _ : state) benchmark::DoNotOptimize(d.window.mmio->Read(kScratch, 4));
}
BENCHMARK(BM_ReadPlainRegister);

void BM_WritePlainRegister(benchmark::State& state) {
  Device d;
  uint32_t v = 0;
  for (auto _ : state) d.window.mmio->Write(kScratch, 4, ++v);
}
BENCHMARK(BM_WritePlainRegister);

void BM_ReadSelfClearingRegister(benchmark::State& state) {
  Device d;  // reads the virtual clock on every access
  for (auto _ : state) benchmark::DoNotOptimize(d.window.mmio->Read(kCtrl, 4));
}
BENCHMARK(BM_ReadSelfClearingRegister);

void BM_ReadArrayElement(benchmark::State& state) {
  Device d;
  uint32_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(d.window.mmio->Read(kTable + 4 * (++i % 16), 4));
}
BENCHMARK(BM_ReadArrayElement);

void BM_ReadFromTwoThreads(benchmark::State& state) {
  static Device* d = nullptr;
  if (state.thread_index() == 0) d = new Device;
  for (auto _ : state) benchmark::DoNotOptimize(d->window.mmio->Read(kScratch, 4));
  if (state.thread_index() == 0) {
    delete d;
    d = nullptr;
  }
}
BENCHMARK(BM_ReadFromTwoThreads)->Threads(2);

}  // namespace

BENCHMARK_MAIN();
