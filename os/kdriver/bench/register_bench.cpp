// The cost of a register read below the adapter library: one register-read
// request decoded by the driver and served by the default simulated
// machine's test device, called directly and through the OS stand-in's
// device control.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "driver.h"
#include "kdrv/kdriver.h"
#include "naldrvproto.h"
#include "osl/device.h"
#include "osl/system.h"
#include "sim/machine.h"
#include "sim_backend.h"

namespace {

using namespace naldrv;

struct MapRequest {
  Header h;
  MapMemory m;
};
struct ReadRequest {
  Header h;
  RegisterRead r;
};

// A map request over the first memory BAR of the machine's first function.
MapRequest MapFirstBar() {
  sim::PciFunction* f = sim::Machine::Current().PciFunctions().at(0);
  const uint32_t bar = f->ConfigRead32(0x10);
  uint64_t phys = bar & ~0xFu;
  if ((bar & 0x6) == 0x4) phys |= static_cast<uint64_t>(f->ConfigRead32(0x14)) << 32;
  MapRequest req{};
  req.h = {kOsMapMemory, 0, sizeof(MapMemory), 0};
  req.m.physical_low = static_cast<uint32_t>(phys);
  req.m.physical_high = static_cast<uint32_t>(phys >> 32);
  req.m.length = 0x1000;
  return req;
}

void BM_RegisterRead32(benchmark::State& state) {
  static kdrv::Driver* driver = [] {
    auto* d = new kdrv::Driver();
    d->Attach(std::make_unique<kdrv::SimBackend>(sim::Machine::Current()));
    return d;
  }();
  static const uint32_t va = [] {
    MapRequest req = MapFirstBar();
    driver->Control(kOsRequest, &req, sizeof req, nullptr, 0, nullptr);
    return req.m.virtual_address;
  }();
  ReadRequest req{};
  for (auto _ : state) {
    req.h = {kOsRegisterRead32, 0, sizeof(RegisterRead), 0};
    req.r.address = va;
    driver->Control(kOsRequest, &req, sizeof req, nullptr, 0, nullptr);
    benchmark::DoNotOptimize(req.r.value);
  }
}
BENCHMARK(BM_RegisterRead32)->ThreadRange(1, 2);

void BM_RegisterRead32ThroughDevice(benchmark::State& state) {
  static const osl::Handle device = [] {
    const std::string image = "/tmp/kdrv_bench_" + std::to_string(getpid()) + ".sys";
    osl::WriteDriverImage(image, "nal", {1u << 16 | 4, 11});
    const uint32_t error = kdrv::LoadDriver(image);
    std::remove(image.c_str());
    return error ? osl::kInvalidHandle
                 : osl::OpenDevice(kDeviceName, osl::kAccessNone, osl::kShareRead);
  }();
  static const uint32_t va = [] {
    MapRequest req = MapFirstBar();
    osl::DeviceControl(device, kOsRequest, &req, sizeof req, nullptr, 0, nullptr);
    return req.m.virtual_address;
  }();
  if (device == osl::kInvalidHandle || va == 0) {
    state.SkipWithError("driver not loaded");
    return;
  }
  ReadRequest req{};
  uint32_t returned = 0;
  for (auto _ : state) {
    req.h = {kOsRegisterRead32, 0, sizeof(RegisterRead), 0};
    req.r.address = va;
    osl::DeviceControl(device, kOsRequest, &req, sizeof req, nullptr, 0, &returned);
    benchmark::DoNotOptimize(req.r.value);
  }
}
BENCHMARK(BM_RegisterRead32ThroughDevice)->ThreadRange(1, 2);

}  // namespace

BENCHMARK_MAIN();
