// The Harro module's flash paths through the public operations on
// simulated HarroB/HarroC boards opened by the module's open: the read of
// the whole 16 MB flash through the admin queue (NalReadFlashImage, 4 KB
// pages; target under 2 s), and the write of a 16 MB image with no erased
// block to a blank flash through the SPI controller (NalWriteFlashImage in
// flash programming mode 4: 4,096 sector erases and 262,144 page writes;
// target under 20 s, the model's cost included). The flash is blanked again
// outside the timing before each write.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "harro_i.h"
#include "naladapter.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "naldevids.h"
#include "nallibrary.h"
#include "nalopen.h"
#include "nalos.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "sim/models/harro.h"
#include "sim/models/harro_nvm.h"
#include "sim/sim_machine.h"

namespace {

constexpr sim::PciAddress kReadAt{0, 0, 14, 0};
constexpr sim::PciAddress kWriteAt{0, 0, 15, 0};
constexpr u32 kFlashBytes = 16u << 20;

NAL_DEVICE_LOCATION LocationOf(const sim::PciAddress& at) {
  NAL_DEVICE_LOCATION l = {};
  l.Pci.Location = NalMakePciLocation(at.segment, at.bus, at.device, at.function);
  return l;
}

sim::HarroDevice* Global_WriteModel = nullptr;
NAL_ADAPTER_HANDLE Global_Read = nullptr;
NAL_ADAPTER_HANDLE Global_Write = nullptr;

void BM_ReadWholeFlashThroughAdminQueue(benchmark::State& state) {
  if (Global_Read == nullptr) {
    state.SkipWithError("the adapter did not open");
    return;
  }
  std::vector<u8> buffer(kFlashBytes);
  for (auto _ : state) {
    u32 size = kFlashBytes;
    const NAL_STATUS status = NalReadFlashImage(Global_Read, buffer.data(), &size, nullptr);
    if (status != NAL_SUCCESS) {
      state.SkipWithError(("NalReadFlashImage: " + std::to_string(status)).c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFlashBytes);
}
BENCHMARK(BM_ReadWholeFlashThroughAdminQueue)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_WriteImageToBlankFlashThroughSpi(benchmark::State& state) {
  if (Global_Write == nullptr || NalGetFlashProgrammingMode(Global_Write) != 4) {
    state.SkipWithError("the blank adapter did not open in flash programming mode 4");
    return;
  }
  std::vector<u8> image(kFlashBytes);
  for (size_t i = 0; i < image.size(); i++) image[i] = static_cast<u8>(i * 0x3B + 1);
  for (size_t i = 0; i < image.size(); i += 64) image[i] = 0x00;  // no block all 0xFF
  const std::vector<u8> erased(kFlashBytes, 0xFF);
  for (auto _ : state) {
    state.PauseTiming();
    sim::harro::NvmOf(*Global_WriteModel).WriteFlash(0, erased);
    state.ResumeTiming();
    const NAL_STATUS status =
        NalWriteFlashImage(Global_Write, image.data(), static_cast<u32>(image.size()), nullptr);
    if (status != NAL_SUCCESS) {
      state.SkipWithError(("NalWriteFlashImage: " + std::to_string(status)).c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFlashBytes);
}
BENCHMARK(BM_WriteImageToBlankFlashThroughSpi)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
  sim::harro::Config read;
  read.device_id = nalids::harro::kHarroBC[0];
  read.flash_size = kFlashBytes;
  sim::harro::Config write = read;
  write.flash_blank = true;
  (void)sim::AddHarro(*machine, kReadAt, read);
  Global_WriteModel = &sim::AddHarro(*machine, kWriteAt, write);
  sim::Machine::Install(std::move(machine));
  if (NalInitializeOs() != 0) {
    std::fprintf(stderr, "harro_flash_bench: the adapter library did not start\n");
    return 1;
  }
  if (NalInitializeAdapter(LocationOf(kReadAt), nullptr, &Global_Read, NAL_HARRO_INIT_NVM) !=
      NAL_SUCCESS) {
    Global_Read = nullptr;
  }
  if (NalInitializeAdapter(LocationOf(kWriteAt), nullptr, &Global_Write, NAL_HARRO_INIT_NVM) !=
      NAL_SUCCESS) {
    Global_Write = nullptr;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (Global_Read != nullptr) NalReleaseAdapter(Global_Read);
  if (Global_Write != nullptr) NalReleaseAdapter(Global_Write);
  NalExitOs();
  return 0;
}
