// One 32-bit register read through NalReadRegister32 on the test bench
// machine's test device: the library's request, the kernel
// driver's decoder and the device's register model.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "nallibrary.h"
#include "nalos.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "testdevice.h"

namespace {

constexpr u32 kMappedLength = 4096;
constexpr u32 kIdRegister = 0x0000;

u32 Global_Registers = 0;

void BM_ReadRegister32(benchmark::State& state) {
  const u32 address = Global_Registers + kIdRegister;
  for (auto _ : state) benchmark::DoNotOptimize(NalReadRegister32(address));
}
BENCHMARK(BM_ReadRegister32);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  sim::Machine::Install(sim::BuildTestBenchMachine());  // the test device is the bench's
  if (NalInitializeOs() != 0) {
    std::fprintf(stderr, "nal_register_bench: the adapter library did not start\n");
    return 1;
  }
  nalprobe::TestDevice device;
  u32 length = kMappedLength;
  if (nalprobe::FindTestDevice(&device) != nalprobe::FindResult::kFound ||
      NalMmap(&Global_Registers, static_cast<u32>(device.bar_address),
              static_cast<u32>(device.bar_address >> 32), &length) != 0 ||
      Global_Registers == 0) {
    std::fprintf(stderr, "nal_register_bench: the test device's registers were not mapped\n");
    NalExitOs();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  NalUnmap(Global_Registers, static_cast<u32>(device.bar_address),
           static_cast<u32>(device.bar_address >> 32), length);
  NalExitOs();
  return 0;
}
