/*
 * Builds the Jorva adapter as one PCI function with a register window on BAR 2, two empty windows
 * on BARs 0 and 1, and a network port. The window part supplies the register table and then hooks
 * the semaphore, whose state lives in the part and is copied into the register on each access. A
 * device is created either by AddJorva or by the registrar from a machine description's context.
 */
#include "sim/models/jorva.h"

#include <iterator>

namespace sim {
namespace {

// RESOURCES and OWNERS need no hooks; their writable masks alone make them read back what was
// written.
constexpr RegisterSpec kRegisters[] = {
    {.offset = jorva::kSemaphore, .name = "SEMAPHORE", .writable = 0x1},
    {.offset = jorva::kResources, .name = "RESOURCES", .writable = 0xFFFFFFFF},
    {.offset = jorva::kOwners,
     .name = "OWNERS",
     .writable = 0xFFFFFFFF,
     .count = jorva::kOwnerRegisters,
     .stride = 4},
};

constexpr uint64_t kSmallBarSize = 0x1000;

}  // namespace

namespace jorva {

void WindowPart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.insert(rows.end(), std::begin(kRegisters), std::end(kRegisters));
}

void WindowPart::Attach(RegisterFile& regs) {
  // The semaphore: a read presents the state, then leaves it taken.
  regs.OnRead(kSemaphore, [this](HookContext&, Register& reg) {
    // The value is set before the flag, so the read that takes the semaphore returns 0 and the
    // next one returns 1.
    reg.value = semaphore_taken_ ? 1 : 0;
    semaphore_taken_ = true;
  });
  regs.OnWrite(kSemaphore, [this](HookContext&, Register& reg, const WriteEvent& ev) {
    // Only a write with bit 0 clear changes the state. Writing 1 to a free semaphore leaves it
    // free, and the register value is put back to 0.
    if (!(ev.written & 0x1)) semaphore_taken_ = false;
    reg.value = semaphore_taken_ ? 1 : 0;
  });
}

}  // namespace jorva

JorvaDevice::JorvaDevice(const PciAddress& at, Params& params)
    : regs_(std::make_unique<RegisterFile>(jorva::kWindowSize, CollectRows({&window_}))),
      bar0_(std::make_unique<RegisterFile>(kSmallBarSize, std::span<const RegisterSpec>{})),
      bar1_(std::make_unique<RegisterFile>(kSmallBarSize, std::span<const RegisterSpec>{})),
      port_(std::make_unique<SimpleNetworkPort>(DefaultMacAddress(at))) {
  // Installs the semaphore hooks; the table alone would make it a plain read-write bit.
  AttachAll({&window_}, *regs_);

  Type0Header h;
  h.vendor_id = nalids::kVendorId;
  h.device_id = nalids::kJorvaDeviceId;
  h.revision = 1;
  // PCI class 02, subclass 00: an Ethernet controller.
  h.class_code = 0x020000;
  h.subsystem_vendor_id = nalids::kVendorId;
  h.subsystem_id = 0x0001;
  h.bars[0] = {BarKind::kMemory32, kSmallBarSize};
  h.bars[1] = {BarKind::kMemory32, kSmallBarSize};
  h.bars[jorva::kRegisterBar] = {BarKind::kMemory32, jorva::kWindowSize};
  // Runs after the defaults are set and before BuildType0 uses the header, so identity parameters
  // can still take effect.
  ApplyIdentityParams(params, h);
  PciDevice& f = AddFunction(at);
  f.BuildType0(h);
  AddPowerManagementCapability(f.config());
  AddPciExpressCapability(f.config(), {.max_payload_supported = 1, .link_width = 1});
  f.AttachBar(0, bar0_.get());
  f.AttachBar(1, bar1_.get());
  f.AttachBar(jorva::kRegisterBar, regs_.get());
  f.SetNetworkPort(port_.get());
}

JorvaDevice& AddJorva(SimMachine& machine, const PciAddress& at) {
  Params params;
  // The cast is valid because AddModel returns the device created on this line.
  return static_cast<JorvaDevice&>(machine.AddModel(std::make_unique<JorvaDevice>(at, params)));
}

namespace {
ModelRegistrar kRegistrar(kJorvaModel, [](ModelContext& ctx) {
  return std::make_unique<JorvaDevice>(ctx.address, ctx.params);
});
}  // namespace

}  // namespace sim
