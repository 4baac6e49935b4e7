// Loading and unloading the driver: the image check, the choice of machine
// and the device registration.
#include "kdrv/kdriver.h"

#include <memory>
#include <mutex>

#include "driver.h"
#include "host_backend.h"
#include "naldrvproto.h"
#include "osl/device.h"
#include "osl/errors.h"
#include "osl/settings.h"
#include "osl/system.h"
#include "sim/clock.h"
#include "sim/machine.h"
#include "sim_backend.h"

namespace kdrv {

namespace {

std::mutex g_mu;
bool g_loaded = false;
bool g_restore_virtual_clock = false;

// The simulated machine's back end follows the machine: a replaced machine
// is let go before it is destroyed, and the next request serves the current
// one.
void OnMachineReplaced(sim::Machine* replaced) {
  TheDriver().MachineReplaced(replaced);
}

std::unique_ptr<Backend> FindMachine(const void** machine) {
  std::string error;
  sim::Machine* m = sim::Machine::TryCurrent(&error);
  if (m == nullptr) {
    osl::OutputDebugString(("NAL driver: no simulated machine: " + error + "\n").c_str());
    return nullptr;
  }
  *machine = m;
  return std::make_unique<SimBackend>(*m);
}

}  // namespace

uint32_t LoadDriver(const std::string& image_path) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_loaded) return osl::kErrServiceAlreadyRunning;

  std::string name;
  osl::FileVersion version{};
  if (!osl::ReadDriverImage(image_path, &name, &version)) {
    osl::GetFileVersionInfoSize(image_path);  // tells a missing file from another one
    return osl::LastError() == osl::kErrFileNotFound ? osl::kErrFileNotFound : kErrBadImage;
  }
  if (name != "nal") return kErrBadImage;

  const std::string machine = osl::Setting("MACHINE", "sim");
  std::unique_ptr<Backend> backend;
  const void* served = nullptr;
  Driver::Refind refind = nullptr;
  bool real_clock = false;
  if (machine == "sim") {
    backend = FindMachine(&served);
    if (backend == nullptr) return kErrMachineUnavailable;
    refind = FindMachine;
    sim::Machine::SetReplacedHook(OnMachineReplaced);
  } else if (machine == "host") {
    backend = std::make_unique<HostBackend>();
    real_clock = true;
  } else {
    osl::OutputDebugString(
        ("NAL driver: unknown machine \"" + machine + "\" (DIAG_MACHINE is sim or host)\n")
            .c_str());
    return osl::kErrInvalidParameter;
  }

  // Real hardware lives in real time.
  g_restore_virtual_clock = real_clock && sim::Clock::Get().IsVirtual();
  if (real_clock) sim::Clock::Get().SetVirtual(false);
  TheDriver().Attach(std::move(backend), served, refind);
  osl::RegisterDevice(naldrv::kDeviceName, &TheDriver());
  g_loaded = true;
  return osl::kErrSuccess;
}

void UnloadDriver() {
  std::lock_guard<std::mutex> lock(g_mu);
  if (!g_loaded) return;
  osl::UnregisterDevice(naldrv::kDeviceName);
  TheDriver().Detach();
  if (g_restore_virtual_clock) sim::Clock::Get().SetVirtual(true);
  g_restore_virtual_clock = false;
  g_loaded = false;
}

bool IsDriverLoaded() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_loaded;
}

}  // namespace kdrv
