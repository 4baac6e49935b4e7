// One 32-bit register read through the whole public path: NalReadMacRegister32
// on the test bench machine's Jorva adapter opened with
// NalInitializeAdapter (handle check, slot, the family's register read, the
// kernel driver's decoder and the device model); and on a bare adapter over
// the test device's registers, also with it in the last of the 128
// handle-table entries (the longest handle scan).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "nalapi.h"
#include "naldevice.h"
#include "nallibrary.h"
#include "nalopen.h"
#include "nalos.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "testdevice.h"

namespace {

constexpr u32 kMappedLength = 4096;
constexpr u32 kIdRegister = 0x0000;

NAL_ADAPTER_STRUCTURE* Global_Adapter = nullptr;
NAL_ADAPTER_HANDLE Global_Jorva = nullptr;

void BM_JorvaReadMacRegister32(benchmark::State& state) {
  if (Global_Jorva == nullptr) {
    state.SkipWithError("no Jorva adapter opened");
    return;
  }
  u32 value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(NalReadMacRegister32(Global_Jorva, kIdRegister, &value));
  }
}
BENCHMARK(BM_JorvaReadMacRegister32);

NAL_STATUS ReadMappedRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  *Value = NalReadRegister32(
      static_cast<u32>(_NalHandleToStructurePtr(Handle)->RegisterVirtualAddress + Offset));
  return NAL_SUCCESS;
}

void BM_ReadMacRegister32(benchmark::State& state) {
  u32 value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(NalReadMacRegister32(Global_Adapter, kIdRegister, &value));
  }
}
BENCHMARK(BM_ReadMacRegister32);

void BM_ReadMacRegister32LastHandleEntry(benchmark::State& state) {
  // Fill every free entry but the last with stand-ins, so the adapter goes
  // into entry 127 (other adapters, such as the Jorva, keep theirs).
  static u8 others[NAL_MAX_ADAPTER_HANDLES];
  _NalRemoveAdapterHandle(Global_Adapter);
  u32 added = 0;
  while (added < NAL_MAX_ADAPTER_HANDLES && _NalAddAdapterHandle(&others[added])) added++;
  if (added > 0) _NalRemoveAdapterHandle(&others[--added]);
  _NalAddAdapterHandle(Global_Adapter);
  u32 value = 0;
  if (Global_AdapterHandleTable[NAL_MAX_ADAPTER_HANDLES - 1] != Global_Adapter ||
      NalReadMacRegister32(Global_Adapter, kIdRegister, &value) != NAL_SUCCESS) {
    state.SkipWithError("the adapter is not accepted in the last entry");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(NalReadMacRegister32(Global_Adapter, kIdRegister, &value));
  }
  for (u32 i = 0; i < added; i++) _NalRemoveAdapterHandle(&others[i]);
}
BENCHMARK(BM_ReadMacRegister32LastHandleEntry);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  sim::Machine::Install(sim::BuildTestBenchMachine());  // the test device is the bench's
  if (NalInitializeOs() != 0) {
    std::fprintf(stderr, "nal_adapter_bench: the adapter library did not start\n");
    return 1;
  }
  nalprobe::TestDevice device;
  u32 registers = 0;
  u32 length = kMappedLength;
  if (nalprobe::FindTestDevice(&device) != nalprobe::FindResult::kFound ||
      NalMmap(&registers, static_cast<u32>(device.bar_address),
              static_cast<u32>(device.bar_address >> 32), &length) != 0 ||
      registers == 0) {
    std::fprintf(stderr, "nal_adapter_bench: the test device's registers were not mapped\n");
    NalExitOs();
    return 1;
  }
  Global_Adapter = _NalAllocateAdapterStructure();
  Global_Adapter->Signature = _NalGetAdapterSignature(Global_Adapter);
  Global_Adapter->RegisterVirtualAddress = registers;
  Global_Adapter->NalInterface.ReadMacRegister32 = ReadMappedRegister;
  _NalAddAdapterHandle(Global_Adapter);

  NAL_DEVICE_LOCATION jorva = {};
  jorva.Pci.Location = NalMakePciLocation(0, 0, 4, 0);  // the test bench machine's Jorva
  if (NalInitializeAdapter(jorva, nullptr, &Global_Jorva, 0) != NAL_SUCCESS) Global_Jorva = nullptr;

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  if (Global_Jorva != nullptr) NalReleaseAdapter(Global_Jorva);

  _NalRemoveAdapterHandle(Global_Adapter);
  _NalFreeAdapterStructure(Global_Adapter);
  NalUnmap(registers, static_cast<u32>(device.bar_address),
           static_cast<u32>(device.bar_address >> 32), length);
  NalExitOs();
  return 0;
}
