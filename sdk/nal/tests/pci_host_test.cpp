// The device list on this machine's own bus (MACHINE=host): every PCI
// function that lspci lists, with its vendor and device IDs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "nal_test_support.h"
#include "nalcodes.h"
#include "naldevice.h"
#include "osl/settings.h"

namespace {

// "SSSS:BB:DD.F vvvv:dddd" for each function.
std::set<std::string> LspciFunctions() {
  std::set<std::string> out;
  FILE* pipe = popen("lspci -n -D 2>/dev/null", "r");
  if (pipe == nullptr) return out;
  char line[512];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    char address[32], klass[16], ids[16];
    if (std::sscanf(line, "%31s %15s %15s", address, klass, ids) == 3) {
      for (char* c = ids; *c; c++) *c = static_cast<char>(std::tolower(*c));
      out.insert(std::string(address) + " " + ids);
    }
  }
  pclose(pipe);
  return out;
}

class PciHostTest : public naltest::NalTest {};

TEST_F(PciHostTest, TheDeviceListIsTheHostsBus) {
  const std::set<std::string> expected = LspciFunctions();
  if (expected.empty()) GTEST_SKIP() << "lspci (pciutils) lists nothing on this machine";
  osl::SetSetting("MACHINE", "host");

  u32 count = 0;
  ASSERT_EQ(NalGetDeviceList(nullptr, &count), NAL_SUCCESS);
  ASSERT_EQ(count, expected.size());
  std::vector<NAL_DEVICE_LOCATION> list(count);
  ASSERT_EQ(NalGetDeviceList(list.data(), &count), NAL_SUCCESS);
  std::set<std::string> found;
  for (const NAL_DEVICE_LOCATION& location : list) {
    NAL_DEVICE device;
    ASSERT_EQ(NalGetDeviceInformation(location, &device), NAL_SUCCESS);
    const u32 p = location.Pci.Location;
    char text[64];
    std::snprintf(text, sizeof(text), "%04x:%02x:%02x.%x %04x:%04x", NalPciLocationSegment(p),
                  NalPciLocationBus(p), NalPciLocationDevice(p), NalPciLocationFunction(p),
                  device.VendorId, device.DeviceId);
    found.insert(text);
  }
  EXPECT_EQ(found, expected);
}

}  // namespace
