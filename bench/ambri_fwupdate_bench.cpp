// Wall time of an AmbriAD firmware update (64 KB written into the free
// area through FLSW and the firmware's authentication, 200 ms polls on the
// virtual clock) and of a protected verify of a whole 1 MB image, on a
// simulated AmbriAD with a 1 MB flash.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "ambri_i.h"
#include "ambri_nvm.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "naldevids.h"
#include "nallibrary.h"
#include "nalopen.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "sim/models/ambri.h"

namespace {

constexpr sim::PciAddress kAt{0, 0, 6, 0};
constexpr u32 kMb = 0x100000;
constexpr u32 kFirmwareAt = 0x10000;
constexpr u32 kFreeAt = 0x40000;
constexpr u32 kFirmwareBytes = 0x10000;

NAL_ADAPTER_HANDLE Global_Handle = nullptr;
sim::AmbriDevice* Global_Model = nullptr;

void SetPointers() {
  std::vector<u16>& w = Global_Model->nvm().words();
  w[0x10] = 0x8000 | (kFirmwareAt >> 12);
  w[0x40] = 0x8000 | (kFreeAt >> 12);
  w[0x41] = kFirmwareBytes >> 12;
  w[0x2F] = 0xFFFF;
  w[0x37] = 0xFFFF;
}

NAL_STATUS UpdateFirmware(std::vector<u8>& firmware) {
  return _NalHandleToStructurePtr(Global_Handle)
      ->NalInterface.UpdateFlashModule(Global_Handle, NAL_FLASH_MODULE_FIRMWARE, 0,
                                       firmware.data(), static_cast<u32>(firmware.size()));
}

void BM_FirmwareUpdate(benchmark::State& state) {
  if (Global_Handle == nullptr) {
    state.SkipWithError("no adapter opened");
    return;
  }
  std::vector<u8> firmware(kFirmwareBytes, 0x5A);
  for (auto _ : state) {
    state.PauseTiming();
    SetPointers();
    state.ResumeTiming();
    if (UpdateFirmware(firmware) != NAL_SUCCESS) {
      state.SkipWithError("update failed");
      return;
    }
  }
}
BENCHMARK(BM_FirmwareUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ProtectedVerify(benchmark::State& state) {
  if (Global_Handle == nullptr) {
    state.SkipWithError("no adapter opened");
    return;
  }
  SetPointers();
  std::vector<u8> image(kMb);
  for (u32 i = 0; i < image.size(); i++) image[i] = static_cast<u8>(i * 13 + (i >> 9));
  image[0x20] = static_cast<u8>(0x8000 | (kFirmwareAt >> 12));
  image[0x21] = 0x80;
  image[37] = 0x40;
  if (NalWriteFlashImage(Global_Handle, image.data(), kMb, nullptr) != NAL_SUCCESS) {
    state.SkipWithError("image write failed");
    return;
  }
  for (auto _ : state) {
    u32 fail = 0;
    if (_NalAmbriADVerifyProtectedFlashImage(Global_Handle, 0, image.data(), kMb, &fail,
                                             nullptr) != NAL_SUCCESS) {
      state.SkipWithError("verify failed");
      return;
    }
  }
}
BENCHMARK(BM_ProtectedVerify)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
  const nlohmann::json description = {
      {"device_id", nalids::AmbriDeviceId(34, 0)}, {"flash_size", kMb}, {"nvm_words", 1024u}};
  sim::Params params(description, "ambri");
  Global_Model = static_cast<sim::AmbriDevice*>(
      &machine->AddModel(std::make_unique<sim::AmbriDevice>(kAt, params)));
  sim::Machine::Install(std::move(machine));
  if (NalInitializeOs() != 0) {
    std::fprintf(stderr, "ambri_fwupdate_bench: the adapter library did not start\n");
    return 1;
  }
  SetPointers();
  NAL_DEVICE_LOCATION location = {};
  location.Pci.Location = NalMakePciLocation(kAt.segment, kAt.bus, kAt.device, kAt.function);
  if (NalInitializeAdapter(location, nullptr, &Global_Handle,
                           NAL_AMBRI_INIT_FLASH | NAL_AMBRI_INIT_NVM_ACCESS) != NAL_SUCCESS) {
    Global_Handle = nullptr;
  }
  Global_Model->registers().Poke(0x5B54, 1u << 15);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (Global_Handle != nullptr) NalReleaseAdapter(Global_Handle);
  NalExitOs();
  return 0;
}
