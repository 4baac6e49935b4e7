#include "fake_driver.h"

#include <cstring>
#include <mutex>

#include "kdrv/kdriver.h"
#include "osl/errors.h"
#include "osl/system.h"

namespace osl_test {

namespace {
std::mutex g_mu;
}

bool FakeDevice::Control(uint32_t code, void* in, uint32_t in_size, void* out, uint32_t out_size,
                         uint32_t* returned) {
  (void)in;
  ++calls;
  if (code != kFakeEchoSize || out_size < 4) {
    osl::SetLastError(osl::kErrInvalidParameter);
    return false;
  }
  std::memcpy(out, &in_size, 4);
  *returned = 4;
  return true;
}

FakeDriverState& FakeDriver() {
  static auto* state = new FakeDriverState();
  return *state;
}

}  // namespace osl_test

namespace kdrv {

using osl_test::FakeDriver;

uint32_t LoadDriver(const std::string& image_path) {
  std::lock_guard<std::mutex> lock(osl_test::g_mu);
  auto& d = FakeDriver();
  ++d.loads;
  d.last_path = image_path;
  if (uint32_t error = d.next_load_error.exchange(0)) return error;
  if (d.device) return osl::kErrServiceAlreadyRunning;
  std::string name;
  osl::FileVersion version;
  if (!osl::ReadDriverImage(image_path, &name, &version))
    return osl::LastError() == osl::kErrFileNotFound ? osl::kErrFileNotFound
                                                     : osl_test::kFakeBadImage;
  if (name != "nal") return osl_test::kFakeBadImage;
  d.device = new osl_test::FakeDevice();
  osl::RegisterDevice(osl_test::kFakeDeviceName, d.device);
  return osl::kErrSuccess;
}

void UnloadDriver() {
  std::lock_guard<std::mutex> lock(osl_test::g_mu);
  auto& d = FakeDriver();
  ++d.unloads;
  if (!d.device) return;
  osl::UnregisterDevice(osl_test::kFakeDeviceName);
  delete d.device;
  d.device = nullptr;
}

bool IsDriverLoaded() {
  std::lock_guard<std::mutex> lock(osl_test::g_mu);
  return FakeDriver().device != nullptr;
}

}  // namespace kdrv
