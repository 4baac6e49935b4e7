// nalprobe: starts the adapter library, prints the kernel driver's
// version, lists the machine's PCI devices, maps the simulated test device's
// registers, reads one and ends the library. Exits with 1 when a step fails
// (on a real machine, which has no test device, after the listing).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "nalcodes.h"
#include "naldevice.h"
#include "nallibrary.h"
#include "nalos.h"
#include "testdevice.h"

namespace {

constexpr u32 kMappedLength = 4096;
constexpr u32 kIdRegister = 0x0000;

int Fail(const char* step, NAL_STATUS status) {
  const char* text = NalGetStatusCodeDescription(status);
  std::fprintf(stderr, "nalprobe: %s failed: 0x%08X (%s)\n", step, status,
               text != nullptr ? text : "unknown status");
  return 1;
}

// One line per device, as the operating system's device scan reports it.
void ListDevices() {
  u32 count = NalGetNumberOfDevices();
  std::vector<NAL_DEVICE_LOCATION> locations(count);
  if (count == 0 || NalGetDeviceList(locations.data(), &count) != NAL_SUCCESS) {
    std::printf("No PCI devices listed\n");
    return;
  }
  std::printf("PCI devices:\n");
  for (u32 i = 0; i < count && i < locations.size(); i++) {
    NAL_DEVICE device;
    if (NalGetDeviceInformation(locations[i], &device) != NAL_SUCCESS) continue;
    u32 packed;
    std::memcpy(&packed, &locations[i].Pci.Location, sizeof(packed));
    const u16 vendor = device.VendorId, id = device.DeviceId;
    const u32 base_class = device.Class;
    const u8 sub_class = device.SubClass;
    std::printf("  %04X:%02X:%02X.%X  %04X:%04X  class %02X%02X\n", NalPciLocationSegment(packed),
                NalPciLocationBus(packed), NalPciLocationDevice(packed),
                NalPciLocationFunction(packed), vendor, id, base_class & 0xFF, sub_class);
  }
}

int Probe() {
  char version[32];
  NAL_STATUS status = NalGetBqDriverVersion(version, sizeof(version));
  if (status != NAL_SUCCESS) return Fail("reading the kernel driver's version", status);
  std::printf("Kernel driver version: %s\n", version);
  ListDevices();

  nalprobe::TestDevice device;
  switch (nalprobe::FindTestDevice(&device)) {
    case nalprobe::FindResult::kFound:
      break;
    case nalprobe::FindResult::kNoDeviceList:
      std::fprintf(stderr, "nalprobe: the kernel driver gave no device list\n");
      return 1;
    case nalprobe::FindResult::kNotFound:
      std::fprintf(stderr, "nalprobe: no test device %04X:%04X on this machine\n",
                   nalids::kVendorId, nalids::kSimTestDeviceId);
      return 1;
    case nalprobe::FindResult::kNoMemoryBar:
      std::fprintf(stderr, "nalprobe: the test device has no memory BAR 0\n");
      return 1;
  }
  const u32 location = device.location.Pci.Location;
  std::printf("Test device %04X:%04X at %04X:%02X:%02X.%X, registers at 0x%" PRIX64 "\n",
              nalids::kVendorId, nalids::kSimTestDeviceId, NalPciLocationSegment(location),
              NalPciLocationBus(location), NalPciLocationDevice(location),
              NalPciLocationFunction(location), device.bar_address);

  u32 registers = 0;
  u32 length = kMappedLength;
  const u32 low = static_cast<u32>(device.bar_address);
  const u32 high = static_cast<u32>(device.bar_address >> 32);
  status = NalMmap(&registers, low, high, &length);
  if (status != NAL_SUCCESS || registers == 0) {
    return Fail("mapping the registers", status != NAL_SUCCESS ? status : NAL_MMAP_FAILED);
  }
  const u32 value = NalReadRegister32(registers + kIdRegister);
  std::printf("Register 0x%04X: 0x%08X\n", kIdRegister, value);
  NalUnmap(registers, low, high, length);
  return 0;
}

}  // namespace

int main() {
  const NAL_STATUS status = NalInitializeOs();
  if (status != NAL_SUCCESS) {
    Fail("starting the adapter library", status);
    NalExitOs();
    return 1;
  }
  const int result = Probe();
  NalExitOs();
  if (result == 0) std::printf("Done.\n");
  return result;
}
