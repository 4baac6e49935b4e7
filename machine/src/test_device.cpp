#include "sim/test_device.h"

#include <vector>

namespace sim {
namespace {

using namespace testdev;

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

TestDeviceConfig TestDeviceConfig::FromParams(Params& params) {
  TestDeviceConfig c;
  ApplyIdentityParams(params, c.header);
  c.bar0_size = params.Size("bar0_size", c.bar0_size);
  if (c.bar0_size < 2 * kRamSize || c.bar0_size > (256u << 20) || (c.bar0_size & (c.bar0_size - 1)))
    params.Fail("bar0_size", "must be a power of two from 8 KiB to 256 MiB");
  c.bar0_64bit = params.Bool("bar0_64bit", c.bar0_64bit);
  return c;
}

TestDevice::TestDevice(const PciAddress& address, const TestDeviceConfig& config)
    : regs_(config.bar0_size,
            Table(uint32_t{config.header.vendor_id} << 16 | config.header.device_id)) {
  regs_.AddMemory(kRam, kRamSize);
  regs_.OnWrite(kCtrl, [](HookContext& ctx, Register&, const WriteEvent& ev) {
    if (ev.written & kCtrlRst) ctx.Reset();
    uint64_t raise = (ev.written >> kCtrlRaiseShift) & 0xFF;
    if (raise) {
      ctx.Set(kStatus, ctx.Get(kStatus) | raise);
      ctx.Set(kIcr, ctx.Get(kIcr) | raise);
    }
  });
  regs_.OnRead(kTime, [](HookContext& ctx, Register& r) { r.value = ctx.NowNs() / 1000; });

  Type0Header header = config.header;
  header.bars = {};
  header.bars[0] = {config.bar0_64bit ? BarKind::kMemory64 : BarKind::kMemory32, config.bar0_size,
                    false};
  PciDevice& f = AddFunction(address);
  f.BuildType0(header);
  AddPowerManagementCapability(f.config());
  AddPciExpressCapability(f.config(), PcieCapability{});
  uint64_t serial = 0x7E5700000000ull | uint64_t{address.segment} << 16 | address.bus << 8 |
                    address.device << 3 | address.function;
  AddSerialNumberCapability(f.config(), serial);
  f.AttachBar(0, &regs_);
}

std::unique_ptr<DeviceModel> CreateTestDevice(ModelContext& context) {
  return std::make_unique<TestDevice>(context.address,
                                      TestDeviceConfig::FromParams(context.params));
}

}  // namespace sim
