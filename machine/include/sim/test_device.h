// The simulated test device: a plain PCI function that no adapter family
// claims, with one memory BAR over a small register table that shows each
// register feature. The default machine has one at 0000:00:02.0.
//
// Configuration space: vendor nalids::kVendorId, device
// nalids::kSimTestDeviceId, subsystem kVendorId:0x0001, revision 1, class
// 0x020000 (Ethernet controller), interrupt pin INTA; BAR 0 a 64-bit
// non-prefetchable memory BAR of 128 KiB; capabilities: power management
// (0x40), PCI Express endpoint (0x48), device serial number (0x100).
//
// BAR 0 registers:
//   0x0000 ID       RO   (vendor << 16) | device, 0x7E570001 by default
//   0x0004 SCRATCH  RW
//   0x0008 STATUS   bits 7:0 write-1-to-clear; bit 0 is set at power-on and
//                   by a reset
//   0x000C CTRL     bit 0 RST: resets the device; reads 1 until 1 ms of
//                   virtual time after the write. Bits 15:8: writing 1 raises
//                   the same bit in STATUS and ICR (they read 0). Bits 31:16 RW
//   0x0010 ICR      bits 7:0 clear on read
//   0x0018 TIME     64-bit RO: virtual time in microseconds
//   0x0100 TABLE    16 RW dwords
//   0x1000 RAM      4 KiB of plain memory
// Network port: permanent MAC address 02:7E:57:SS:BB:(DD << 3 | F) from the
// location unless given; the link is up at 1000 Mb/s full duplex unless given;
// tests change the link and the current address through port().
// Multi-function: with functions = N (1 to 8, at function 0) the device has
// functions 0 to N-1, each a copy of the above with its own registers and
// port (MAC address from its own location), function 0 marked multi-function.
// Optional capabilities (capabilities = [...]): "pci-x", "msi" (8 vectors),
// "msi-x" (16 vectors, table at BAR 0 + 0x2000, pending bits at + 0x3000;
// needs a BAR of 16 KiB or more), "vpd" (a 128-byte image), "sr-iov"
// (8 virtual functions, at 0x10C).
// Description parameters: the identity ones (see ApplyIdentityParams),
// bar0_size (power of two, 8 KiB to 256 MiB), bar0_64bit, mac_address,
// link_up, link_speed (Mb/s), functions and capabilities.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "naldevids.h"
#include "sim/model.h"
#include "sim/network.h"
#include "sim/registers.h"

namespace sim {

inline constexpr char kTestDeviceModel[] = "sim-test-device";

namespace testdev {
inline constexpr uint32_t kId = 0x0000;
inline constexpr uint32_t kScratch = 0x0004;
inline constexpr uint32_t kStatus = 0x0008;
inline constexpr uint32_t kCtrl = 0x000C;
inline constexpr uint32_t kIcr = 0x0010;
inline constexpr uint32_t kTime = 0x0018;
inline constexpr uint32_t kTable = 0x0100;
inline constexpr uint32_t kTableEntries = 16;
inline constexpr uint32_t kRam = 0x1000;
inline constexpr uint32_t kRamSize = 0x1000;
inline constexpr uint32_t kMsiXTable = 0x2000;
inline constexpr uint32_t kMsiXPba = 0x3000;
inline constexpr unsigned kMsiXVectors = 16;

inline constexpr uint32_t kCtrlRst = 0x00000001;
inline constexpr uint32_t kCtrlRaiseShift = 8;
inline constexpr uint32_t kStatusResetDone = 0x01;
inline constexpr uint64_t kResetNs = 1'000'000;
inline constexpr uint32_t kDefaultIdValue =
    uint32_t{nalids::kVendorId} << 16 | nalids::kSimTestDeviceId;
inline constexpr uint64_t kDefaultBarSize = 128 * 1024;
inline constexpr PciAddress kDefaultAddress{0, 0, 2, 0};
}  // namespace testdev

struct TestDeviceConfig {
  Type0Header header;  // identity; its BARs are set from the fields below
  uint64_t bar0_size = testdev::kDefaultBarSize;
  bool bar0_64bit = true;
  std::optional<MacAddress> mac_address;  // none: derived from the location
  LinkStatus link{true, 1000, true};
  unsigned functions = 1;
  bool pcix = false, msi = false, msix = false, vpd = false, sriov = false;

  TestDeviceConfig();
  // Reads the description parameters; throws MachineError naming the field.
  static TestDeviceConfig FromParams(Params& params);
};

class TestDevice : public DeviceModel {
 public:
  explicit TestDevice(const PciAddress& address = testdev::kDefaultAddress,
                      const TestDeviceConfig& config = {});

  PciDevice& pci(size_t fn = 0) { return function(fn); }
  RegisterFile& registers(size_t fn = 0) { return *regs_.at(fn); }
  SimpleNetworkPort& port(size_t fn = 0) { return *ports_.at(fn); }

  // Registers and RAM of a function that lost power are back at reset.
  void PowerLost(PciDevice& function) override;

  static MacAddress DefaultMacAddress(const PciAddress& address);
  // The VPD image of the "vpd" capability.
  static std::vector<uint8_t> VpdImage();

 private:
  std::vector<std::unique_ptr<RegisterFile>> regs_;
  std::vector<std::unique_ptr<SimpleNetworkPort>> ports_;
};

std::unique_ptr<DeviceModel> CreateTestDevice(ModelContext& context);

}  // namespace sim
