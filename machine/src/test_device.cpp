/*
 * Builds a simulated PCI network device of one to eight functions from a set of parameters.
 * FromParams turns them into a checked TestDeviceConfig, from which the constructor gives each
 * function a register file, a network port and a configuration space with the chosen capabilities.
 * The device owns the register files and ports through regs_ and ports_, while the functions get
 * raw pointers to them. Both vectors are filled in function order, and PowerLost needs that order
 * to find the registers that belong to a function.
 */
#include "sim/test_device.h"

#include <string>
#include <string_view>
#include <vector>

namespace sim {
namespace {

using namespace testdev;

// STATUS and ICR hold the same event bits but lose them differently: STATUS when a 1 is written to
// the bit, ICR when it is read.
std::vector<RegisterSpec> Table(uint32_t id_value) {
  return {
      {.offset = kId, .name = "ID", .reset = id_value},
      {.offset = kScratch, .name = "SCRATCH", .writable = 0xFFFFFFFF},
      {.offset = kStatus, .name = "STATUS", .reset = kStatusResetDone, .w1c = 0xFF},
      {.offset = kCtrl,
       .name = "CTRL",
       .writable = 0xFFFF0000,
       .self_clear = kCtrlRst,
       .self_clear_ns = kResetNs},
      {.offset = kIcr, .name = "ICR", .clear_on_read = 0xFF},
      {.offset = kTime, .name = "TIME", .width = 8},
      {.offset = kTable, .name = "TABLE", .writable = 0xFFFFFFFF, .count = kTableEntries},
  };
}

}  // namespace

TestDeviceConfig::TestDeviceConfig() {
  header.vendor_id = nalids::kVendorId;
  header.device_id = nalids::kSimTestDeviceId;
  header.subsystem_vendor_id = nalids::kVendorId;
  header.subsystem_id = 0x0001;
  header.revision = 1;
  header.class_code = 0x020000;
}

// Starts from the defaults, so an absent parameter keeps its default. Fail must not return: the
// code after a check uses the value as valid, as with *flag below.
TestDeviceConfig TestDeviceConfig::FromParams(Params& params) {
  TestDeviceConfig c;
  ApplyIdentityParams(params, c.header);
  c.bar0_size = params.Size("bar0_size", c.bar0_size);
  // For a power of two, x & (x - 1) is 0; 12 KiB gives 0x3000 & 0x2FFF = 0x2000 and is refused.
  if (c.bar0_size < 2 * kRamSize || c.bar0_size > (256u << 20) || (c.bar0_size & (c.bar0_size - 1)))
    params.Fail("bar0_size", "must be a power of two from 8 KiB to 256 MiB");
  c.bar0_64bit = params.Bool("bar0_64bit", c.bar0_64bit);
  if (params.Has("mac_address")) {
    MacAddress mac;
    if (!ParseMacAddress(params.String("mac_address", ""), &mac))
      params.Fail("mac_address", "expected six hexadecimal bytes as \"02:7E:57:00:10:00\"");
    c.mac_address = mac;
  }
  c.link.up = params.Bool("link_up", c.link.up);
  c.link.speed_mbps = params.U32("link_speed", c.link.speed_mbps);
  if (c.link.speed_mbps == 0) params.Fail("link_speed", "must be at least 1 (Mb/s)");
  c.functions = static_cast<unsigned>(params.Number("functions", c.functions, 8));
  if (c.functions == 0) params.Fail("functions", "must be 1 to 8");
  std::vector<std::string> caps = params.Strings("capabilities");
  for (size_t i = 0; i < caps.size(); ++i) {
    const std::string& n = caps[i];
    bool* flag = n == "pci-x"    ? &c.pcix
                 : n == "msi"    ? &c.msi
                 : n == "msi-x"  ? &c.msix
                 : n == "vpd"    ? &c.vpd
                 : n == "sr-iov" ? &c.sriov
                                 : nullptr;
    if (!flag)
      params.Fail("capabilities[" + std::to_string(i) + "]",
                  "unknown capability \"" + n.substr(0, 20) +
                      "\" (expected: pci-x, msi, msi-x, vpd, sr-iov)");
    *flag = true;
  }
  // Joins two parameters, so it has to wait until both are read: the MSI-X table and pending bits
  // take room in BAR 0 beside the RAM.
  if (c.msix && c.bar0_size < 4 * kRamSize)
    params.Fail("capabilities", "msi-x needs a BAR 0 of 16 KiB or more");
  return c;
}

MacAddress TestDevice::DefaultMacAddress(const PciAddress& a) {
  // Without sim:: the name would find this member, which would call itself without end.
  return sim::DefaultMacAddress(a);
}

std::vector<uint8_t> TestDevice::VpdImage() {
  std::vector<uint8_t> v;
  auto tag = [&v](uint8_t t, std::string_view body) {
    v.push_back(t);
    v.push_back(static_cast<uint8_t>(body.size()));
    v.push_back(static_cast<uint8_t>(body.size() >> 8));
    v.insert(v.end(), body.begin(), body.end());
  };
  tag(0x82, "Simulated test device");
  // Read-only fields: part number, serial number, then the checksum (RV)
  // that makes the bytes from the start through it sum to 0.
  std::string ro = std::string("PN\x06") + "SIM-01" + "SN\x08" + "00000001" + "RV\x01" + '\0';
  tag(0x90, ro);
  uint8_t sum = 0;
  for (uint8_t b : v) sum = static_cast<uint8_t>(sum + b);
  // The last byte is the RV byte, still 0 in the sum, so this must come before the end tag is
  // added. A sum of 0x37 stores 0xC9.
  v.back() = static_cast<uint8_t>(-sum);
  v.push_back(0x78);  // end tag
  v.resize(128, 0);
  return v;
}

TestDevice::TestDevice(const PciAddress& address, const TestDeviceConfig& config) {
  if (config.functions < 1 || config.functions > 8 || (config.functions > 1 && address.function))
    throw MachineError("a multi-function test device has 1 to 8 functions from function 0");
  // The vendor is in the upper half, the reverse of configuration dword 0.
  uint32_t id_value = uint32_t{config.header.vendor_id} << 16 | config.header.device_id;
  for (unsigned fn = 0; fn < config.functions; ++fn) {
    PciAddress at = address;
    at.function = static_cast<uint8_t>(address.function + fn);
    auto regs = std::make_unique<RegisterFile>(config.bar0_size, Table(id_value));
    regs->AddMemory(kRam, kRamSize);
    regs->OnWrite(kCtrl, [](HookContext& ctx, Register&, const WriteEvent& ev) {
      if (ev.written & kCtrlRst) ctx.Reset();
      // Raised bits are or-ed in, so events still pending in STATUS and ICR stay: 0x01 with 0x04
      // raised gives 0x05.
      uint64_t raise = (ev.written >> kCtrlRaiseShift) & 0xFF;
      if (raise) {
        ctx.Set(kStatus, ctx.Get(kStatus) | raise);
        ctx.Set(kIcr, ctx.Get(kIcr) | raise);
      }
    });
    regs->OnRead(kTime, [](HookContext& ctx, Register& r) { r.value = ctx.NowNs() / 1000; });
    if (config.msix) {
      regs->AddMemory(kMsiXTable, kMsiXVectors * 16);
      regs->AddMemory(kMsiXPba, 8);
    }
    MacAddress mac = fn == 0 && config.mac_address ? *config.mac_address : DefaultMacAddress(at);
    auto port = std::make_unique<SimpleNetworkPort>(mac, config.link);

    Type0Header header = config.header;
    // Software reads this bit in function 0 to decide whether to probe functions 1 to 7.
    header.multi_function = config.functions > 1 && fn == 0;
    header.bars = {};
    header.bars[0] = {config.bar0_64bit ? BarKind::kMemory64 : BarKind::kMemory32, config.bar0_size,
                      false};
    PciDevice& f = AddFunction(at);
    f.BuildType0(header);
    AddPowerManagementCapability(f.config());
    AddPciExpressCapability(f.config(), PcieCapability{});
    if (config.pcix) AddPciXCapability(f.config(), at.bus, at.device, at.function);
    if (config.msi) AddMsiCapability(f.config(), 8);
    if (config.msix) AddMsiXCapability(f.config(), kMsiXVectors, 0, kMsiXTable, kMsiXPba);
    if (config.vpd) AddVpdCapability(f, VpdImage());
    // Distinct for each location: 0001:3a:1f.7 gives 0x7E5700013AFF.
    uint64_t serial =
        0x7E5700000000ull | uint64_t{at.segment} << 16 | at.bus << 8 | at.device << 3 | at.function;
    AddSerialNumberCapability(f.config(), serial);
    if (config.sriov) AddSriovCapability(f.config(), {.vf_device_id = config.header.device_id});
    f.AttachBar(0, regs.get());
    f.SetNetworkPort(port.get());
    // Moving the pointer leaves the object in place, so the address given to AttachBar stays
    // valid; the same holds for the port.
    regs_.push_back(std::move(regs));
    ports_.push_back(std::move(port));
  }
}

void TestDevice::PowerLost(PciDevice& f) {
  // regs_[i] belongs to function(i); the other functions keep their register values.
  for (size_t i = 0; i < regs_.size(); ++i)
    if (&function(i) == &f) regs_[i]->Reset();
}

std::unique_ptr<DeviceModel> CreateTestDevice(ModelContext& context) {
  return std::make_unique<TestDevice>(context.address,
                                      TestDeviceConfig::FromParams(context.params));
}

}  // namespace sim
