// Fuzzes the request decoder on the simulated back end: a random request
// code, buffer size, header and payload, in a buffer exactly as long as the
// request says, so any access outside it is caught. Windows and DMA blocks
// pile up across inputs until the driver is reattached.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "driver.h"
#include "naldrvproto.h"
#include "sim/machine.h"
#include "sim_backend.h"

namespace {

kdrv::Driver& FuzzDriver() {
  static kdrv::Driver* driver = [] {
    auto* d = new kdrv::Driver();
    d->Attach(std::make_unique<kdrv::SimBackend>(sim::Machine::Current()));
    return d;
  }();
  return *driver;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Input: code selector (1 byte), then the request bytes.
  if (size < 1) return 0;
  static const uint32_t kCodes[] = {naldrv::kOsRequest, naldrv::kPciRequest,
                                    naldrv::kBookkeepingRequest, 0};
  const uint32_t code = kCodes[data[0] & 3];
  std::vector<uint8_t> request(data + 1, data + size);
  // Long delays cost nothing: time jumps while the only thread waits.
  static int inputs = 0;
  kdrv::Driver& driver = FuzzDriver();
  if (++inputs % 4096 == 0) {
    // Start over now and then so mappings and DMA do not run out.
    driver.Detach();
    driver.Attach(std::make_unique<kdrv::SimBackend>(sim::Machine::Current()));
  }
  driver.Control(code, request.empty() ? nullptr : request.data(),
                 static_cast<uint32_t>(request.size()), nullptr, 0, nullptr);
  return 0;
}
