// The Fenra hardware code on a simulated adapter opened bare (register
// slots over the mapped window, the record filled as the module's open
// fills it): the wall time of fenra_diag_eeprom_test (word 0 and the
// checksum over a 32,768-word shadow RAM) on a FenraA board, whose reads go
// through the shadow RAM control register, and on a FenraB board, whose
// reads are the firmware's NVM read commands; and admin-queue commands a
// second through fenra_aq_send_command (get version, no buffer).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "fenra_diag.h"
#include "fenra_hw.h"
#include "naladapter.h"
#include "nalapi.h"
#include "naldevids.h"
#include "nallibrary.h"
#include "nalos.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "sim/models/fenra.h"
#include "sim/sim_machine.h"

namespace {

constexpr sim::PciAddress kFenraAAt{0, 0, 12, 0};
constexpr sim::PciAddress kFenraBAt{0, 0, 13, 0};

// Fills the adapter's register read slot. An offset at or past FENRA_REGISTER_WINDOW is refused
// before any address is formed, and *value is then left untouched.
NAL_STATUS ReadRegister(NAL_ADAPTER_HANDLE handle, u32 offset, u32* value) {
  if (offset >= FENRA_REGISTER_WINDOW) return NAL_INVALID_MAC_REGISTER;
  *value = NalReadRegister32(
      static_cast<u32>(_NalHandleToStructurePtr(handle)->RegisterVirtualAddress + offset));
  return NAL_SUCCESS;
}
NAL_STATUS WriteRegister(NAL_ADAPTER_HANDLE handle, u32 offset, u32 value) {
  if (offset >= FENRA_REGISTER_WINDOW) return NAL_INVALID_MAC_REGISTER;
  NalWriteRegister32(
      static_cast<u32>(_NalHandleToStructurePtr(handle)->RegisterVirtualAddress + offset), value);
  return NAL_SUCCESS;
}

// One function opened bare with its record and its queues up.
struct BareFenra {
  NAL_ADAPTER_STRUCTURE* adapter = nullptr;
  // The adapter structure only borrows slots and hw; both live inside this object, so it must stay
  // in place from Open to Close.
  NAL_PRIVATE_INTERFACE slots = {};
  fenra_hw hw = {};
  u32 mapped = 0;
  u64 physical = 0;
  // True only once both the shared code and the admin queue came up. The benchmarks check it
  // before using hw, and Close uses it to decide whether there is a queue to shut down.
  bool ready = false;

  // Needs the machine installed and the library started. A false return leaves adapter set, so
  // Close still has work to do after a failed open.
  bool Open(sim::FenraDevice& model, const sim::PciAddress& at) {
    adapter = _NalAllocateAdapterStructure();
    adapter->Signature = _NalGetAdapterSignature(adapter);
    adapter->PrivateInterface = &slots;
    _NalAddAdapterHandle(adapter);
    sim::PciDevice& f = model.function(0);
    // PCI configuration space holds the vendor ID at offset 0 and the device ID at offset 2, two
    // bytes each.
    adapter->VendorId = static_cast<u16>(f.config().Get(0x00, 2));
    adapter->DeviceId = static_cast<u16>(f.config().Get(0x02, 2));
    physical = f.BarAddress(0);
    u32 length = FENRA_REGISTER_WINDOW;
    // The 64-bit BAR address is passed as low and high halves: 0x120000000 would go in as
    // 0x20000000 and 1.
    if (NalMmap(&mapped, static_cast<u32>(physical), static_cast<u32>(physical >> 32), &length) !=
        NAL_SUCCESS) {
      return false;
    }
    adapter->RegisterPhysicalAddress = physical;
    adapter->RegisterVirtualAddress = mapped;
    adapter->NalInterface.ReadMacRegister32 = ReadRegister;
    adapter->NalInterface.WriteMacRegister32 = WriteRegister;
    adapter->PrivateData = &hw;
    (void)at;
    hw.hw_addr = reinterpret_cast<u8*>(static_cast<uintptr_t>(mapped));
    hw.back = adapter;
    hw.vendor_id = adapter->VendorId;
    hw.device_id = adapter->DeviceId;
    // Both directions get 32 descriptors and 4,096-byte buffers, set before fenra_init_adminq is
    // called with this record.
    hw.aq.num_arq_entries = hw.aq.num_asq_entries = 32;
    hw.aq.arq_buf_size = hw.aq.asq_buf_size = 4096;
    ready = fenra_init_shared_code(&hw) == FENRA_SUCCESS && fenra_init_adminq(&hw) == FENRA_SUCCESS;
    return ready;
  }
  // Does nothing if Open never ran or Close already did. The admin queue goes down first, while
  // hw_addr still points into a live mapping.
  void Close() {
    if (adapter == nullptr) return;
    if (ready) fenra_shutdown_adminq(&hw);
    NalUnmap(mapped, static_cast<u32>(physical), static_cast<u32>(physical >> 32),
             FENRA_REGISTER_WINDOW);
    _NalRemoveAdapterHandle(adapter);
    // Detach the two members before the structure is freed, since they are not separate
    // allocations.
    adapter->PrivateInterface = nullptr;
    adapter->PrivateData = nullptr;
    _NalFreeAdapterStructure(adapter);
    adapter = nullptr;
  }
};

BareFenra Global_A;
BareFenra Global_B;

void EepromTest(benchmark::State& state, BareFenra& bed) {
  if (!bed.ready) {
    state.SkipWithError("the adapter did not open");
    return;
  }
  // Taken from the opened record, so the counter shows the shadow RAM size in words for this
  // board.
  state.counters["words"] = bed.hw.nvm.sr_size;
  for (auto _ : state) {
    const fenra_status status = fenra_diag_eeprom_test(&bed.hw);
    if (status != FENRA_SUCCESS) {
      state.SkipWithError(("fenra_diag_eeprom_test failed: " + std::to_string(status)).c_str());
      return;
    }
  }
}
void BM_EepromTestFenraAControlRegister(benchmark::State& state) { EepromTest(state, Global_A); }
BENCHMARK(BM_EepromTestFenraAControlRegister)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_EepromTestFenraBAdminQueue(benchmark::State& state) { EepromTest(state, Global_B); }
BENCHMARK(BM_EepromTestFenraBAdminQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AdminQueueCommands(benchmark::State& state) {
  if (!Global_A.ready) {
    state.SkipWithError("the adapter did not open");
    return;
  }
  u64 commands = 0;
  for (auto _ : state) {
    // The descriptor is filled afresh for each command, so nothing left by the previous send
    // carries over; the fill is part of the measured time.
    fenra_aq_desc desc;
    fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_GET_VERSION);
    if (fenra_aq_send_command(&Global_A.hw, &desc, nullptr, 0, nullptr) != FENRA_SUCCESS) {
      state.SkipWithError("get version failed");
      return;
    }
    commands++;
  }
  // kIsRate divides the count by the elapsed time, so 5,000 commands in half a second report as
  // 10,000.
  state.counters["commands_per_second"] =
      benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AdminQueueCommands)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
  sim::fenra::Config a;
  a.device_id = nalids::FenraDeviceId(1, 0);
  sim::fenra::Config b;
  b.device_id = nalids::FenraDeviceId(3, 0);
  // The references outlive the move below: moving the unique_ptr hands over ownership without
  // relocating the machine or its models.
  sim::FenraDevice& model_a = sim::AddFenra(*machine, kFenraAAt, a);
  sim::FenraDevice& model_b = sim::AddFenra(*machine, kFenraBAt, b);
  sim::Machine::Install(std::move(machine));
  if (NalInitializeOs() != 0) {
    std::fprintf(stderr, "fenra_nvm_bench: the adapter library did not start\n");
    return 1;
  }
  // If the first open fails, the second is not tried. The run still goes on, and each benchmark
  // whose board is not ready skips with an error.
  if (!Global_A.Open(model_a, kFenraAAt) || !Global_B.Open(model_b, kFenraBAt)) {
    std::fprintf(stderr, "fenra_nvm_bench: a Fenra adapter did not open\n");
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Both boards are closed before NalExitOs because Close still calls into the library.
  Global_A.Close();
  Global_B.Close();
  NalExitOs();
  return 0;
}
