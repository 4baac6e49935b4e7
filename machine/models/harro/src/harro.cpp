/*
 * Builds the Harro PCI device out of its parts and gives each physical function its own register
 * file, BAR, configuration space and network port. Both constructors check the configuration and
 * end in Build, which makes the parts, lets them register firmware commands, merges their register
 * rows and then attaches the functions. A host access enters through Bar, which runs the parts'
 * read steps ahead of the register read and their write steps after the register write. The
 * functions share one firmware engine and one part list, so parts receive the function number with
 * each call. The mutex guards the version and the function records.
 */
#include "sim/models/harro.h"

#include <string>

#include "harro_parts.h"
#include "sim/models/harro_nvm.h"
#include "sim/clock.h"
#include "sim/config_space.h"
#include "sim/network.h"

namespace sim {

using namespace harro;

namespace harro {

Config Config::From(Params& params) {
  Config c;
  c.functions = static_cast<unsigned>(params.Number("functions", c.functions, kMaxFunctions));
  // The limit passed to Number is an upper one, so zero needs its own check; with zero functions
  // Build would add no PCI function.
  if (c.functions == 0) params.Fail("functions", "1 to 8");
  FirmwareVersion& v = c.version;
  v.fw_build = params.U32("fw_build", v.fw_build);
  v.fw_branch = params.U8("fw_branch", v.fw_branch);
  v.fw_major = params.U8("fw_major", v.fw_major);
  v.fw_minor = params.U8("fw_minor", v.fw_minor);
  v.fw_patch = params.U8("fw_patch", v.fw_patch);
  v.api_branch = params.U8("api_branch", v.api_branch);
  v.api_major = params.U8("api_major", v.api_major);
  v.api_minor = params.U8("api_minor", v.api_minor);
  v.api_patch = params.U8("api_patch", v.api_patch);
  c.reset_poll_limit = static_cast<uint8_t>(params.Number("reset_poll_limit", c.reset_poll_limit, 0x3F));
  c.irq_granularity = static_cast<uint8_t>(params.Number("irq_granularity", c.irq_granularity, 3));
  c.nvm_size_code = static_cast<unsigned>(params.Number("nvm_size_code", c.nvm_size_code, 6));
  c.flash_size = static_cast<uint32_t>(params.Size("flash_size", c.flash_size, 256u << 20));
  if (c.flash_size < 0x20000) params.Fail("flash_size", "at least 128 KB (the two shadow-RAM banks)");
  c.nvm_update_perst = params.Bool("nvm_update_perst", c.nvm_update_perst);
  c.nvm_component_answer = params.U16("nvm_component_answer", c.nvm_component_answer);
  c.flash_window = params.Bool("flash_window", c.flash_window);
  c.flash_blank = params.Bool("flash_blank", c.flash_blank);
  c.link = LinkConfig::From(params);
  c.dcbx_status = static_cast<uint8_t>(params.Number("dcbx_status", c.dcbx_status, 7));
  c.revision_register = params.U8("revision_register", c.revision_register);
  c.fw_state = params.U8("fw_state", c.fw_state);
  // The parameter is a plain number from 0 to 3 but is stored in register position, bits 1 and 2:
  // a value of 3 becomes 6.
  c.recovery_bits = static_cast<uint8_t>(params.Number("recovery_bits", c.recovery_bits, 3) << 1);
  c.debug_firmware = params.Bool("debug_firmware", c.debug_firmware);
  c.queues_per_pf = static_cast<unsigned>(params.Number("queues_per_pf", c.queues_per_pf, 256));
  return c;
}

}  // namespace harro

namespace {

// Class code 0x020000 marks an Ethernet controller in PCI. The BARs and the multi-function bit are
// left to Build, since they depend on the function count.
Type0Header HeaderOf(uint16_t device_id, uint8_t revision) {
  Type0Header h;
  h.vendor_id = nalids::kVendorId;
  h.device_id = device_id;
  h.revision = revision;
  h.class_code = 0x020000;
  h.subsystem_vendor_id = nalids::kVendorId;
  h.subsystem_id = 0x0001;
  return h;
}

}  // namespace

// BAR 0 of one PF: the register window (through the engine's view of the
// file, so tail writes run the firmware) with the parts' read and write
// steps around it, and the flash window above.
class HarroDevice::Bar : public MmioTarget {
 public:
  Bar(HarroDevice& device, unsigned fn, MmioTarget& registers)
      : device_(device), fn_(fn), registers_(registers) {}

  // The flash window is tested first, and the gap between the two windows reads 0. For a register,
  // each part first gets the chance to bring its value up to date, so a read can change model
  // state. Flash reads skip that step.
  uint64_t Read(uint64_t offset, unsigned size) override {
    if (offset >= kFlashWindow) return ReadFlash(offset - kFlashWindow, size);
    if (offset >= kRegisterWindow) return 0;
    for (auto& p : device_.parts_) p->BeforeRead(fn_, static_cast<uint32_t>(offset));
    return registers_.Read(offset, size);
  }
  // The register is stored before the parts run, so AfterWrite finds the new content in the file.
  // The parts also get the value as the host wrote it, which can differ from what a read-only or
  // partly writable register kept. Writes from the end of the register window upwards are dropped.
  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    if (offset >= kRegisterWindow) return;
    registers_.Write(offset, size, value);
    for (auto& p : device_.parts_) p->AfterWrite(fn_, static_cast<uint32_t>(offset), value);
  }

 private:
  static uint64_t AllOnes(unsigned size) {
    // Shifting a 64-bit value by 64 is undefined, hence the separate case for 8 bytes; a size of 4
    // gives 0xFFFFFFFF.
    return size >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * size)) - 1;
  }
  // The flash window reads the flash array (little-endian); beyond the
  // flash it reads all ones. Writes go through the firmware, not the window.
  uint64_t ReadFlash(uint64_t offset, unsigned size) {
    Nvm& nvm = NvmOf(device_);
    // A read that crosses the end is all ones as a whole: with a flash of 0x20000 bytes, 4 bytes
    // at 0x1FFFE end at 0x20002 and return 0xFFFFFFFF.
    if (offset + size > nvm.flash_bytes()) return AllOnes(size);
    const std::vector<uint8_t> bytes =
        nvm.FlashBytes(static_cast<uint32_t>(offset), static_cast<uint32_t>(size));
    uint64_t value = 0;
    for (size_t i = 0; i < bytes.size() && i < 8; i++) value |= uint64_t{bytes[i]} << (8 * i);
    return value;
  }

  HarroDevice& device_;
  const unsigned fn_;
  MmioTarget& registers_;
};

HarroDevice::HarroDevice(const PciAddress& at, Params& params) {
  // config_ still holds its defaults here; they seed the header, which the identity parameters may
  // then override.
  Type0Header h = HeaderOf(config_.device_id, config_.revision);
  ApplyIdentityParams(params, h);
  config_ = Config::From(params);
  // Config::From has just replaced the whole of config_, so the IDs settled in the header must be
  // copied back, or the configuration and PCI header could disagree.
  config_.device_id = h.device_id;
  config_.revision = h.revision;
  if (nalids::harro::MacTypeOf(h.device_id) == 0) {
    params.Fail("device_id", "a Harro device ID of the family's table");
  }
  Build(at, h);
}

// No parameter parser has limited this configuration, so both ends of the function count are
// checked here and errors are thrown as MachineError.
HarroDevice::HarroDevice(const PciAddress& at, const harro::Config& config) : config_(config) {
  if (nalids::harro::MacTypeOf(config_.device_id) == 0) {
    throw MachineError("harro: device ID " + std::to_string(config_.device_id) +
                       " is no Harro ID");
  }
  if (config_.functions == 0 || config_.functions > kMaxFunctions) {
    throw MachineError("harro: 1 to 8 functions");
  }
  Build(at, HeaderOf(config_.device_id, config_.revision));
}

HarroDevice::~HarroDevice() = default;

// The order here is the order in which parts see register accesses, function attachment and
// resets, and FindPart returns the first match in it.
void HarroDevice::BuildParts() {
  parts_.push_back(MakeQueuePart(*this));
  parts_.push_back(MakeFirmwarePart(*this));
  parts_.push_back(MakeCsrPart(*this));
  parts_.push_back(MakeResetPart(*this));
  parts_.push_back(MakeOpenPart(*this));
  parts_.push_back(MakeNvmPart(*this));
  parts_.push_back(MakeSpiPart(*this));
  parts_.push_back(MakeResourcePart(*this));
  parts_.push_back(MakeCapabilityPart(*this));
  parts_.push_back(MakeMacAddressPart(*this));
  parts_.push_back(MakeLinkPart(*this));
  parts_.push_back(MakeMiscPart(*this));
  parts_.push_back(MakeCommonPart(*this));
  parts_.push_back(MakeSwitchPart(*this));
  parts_.push_back(MakeSchedPart(*this));
  parts_.push_back(MakeRecipePart(*this));
  parts_.push_back(MakeFpxPart(*this));
  parts_.push_back(MakeToolsPart(*this));
  parts_.push_back(MakeTxrxPart(*this));
  parts_.push_back(MakeIntrPart(*this));
  parts_.push_back(MakeBoardPart(*this));
  parts_.push_back(MakeNvmUpdatePart(*this));
}

void HarroDevice::Build(const PciAddress& at, Type0Header h) {
  version_ = config_.version;
  // The machine is looked up at each access instead of being captured, because the device is built
  // before it is handed to a machine. Without one the engine gets null.
  engine_ = std::make_unique<aq::Engine>([this](uint64_t phys, uint64_t length) -> uint8_t* {
    SimMachine* m = machine();
    return m != nullptr ? static_cast<uint8_t*>(m->HostOf(phys, length)) : nullptr;
  });
  engine_->SetAnswerFlags(kFlagDone, kFlagError);
  BuildParts();
  std::vector<ModelPart*> all;
  for (auto& p : parts_) {
    p->AddCommands(*engine_);
    all.push_back(p.get());
  }
  // One merged table serves as the layout for each function, while the values live in a separate
  // RegisterFile per function.
  const std::vector<RegisterSpec> rows = CollectRows(all);

  h.bars[0] = {BarKind::kMemory64, kBarSize};
  for (unsigned fn = 0; fn < config_.functions; fn++) {
    regs_.push_back(std::make_unique<RegisterFile>(kRegisterWindow, rows));
    for (auto& p : parts_) p->AttachFunction(*regs_.back(), fn);
    PciAddress fa = at;
    fa.function = static_cast<uint8_t>(at.function + fn);
    PciDevice& f = AddFunction(fa);
    Type0Header fh = h;
    // PCI enumeration looks at function 0's header to decide whether to probe the others, so the
    // bit is set there and only when there are others.
    fh.multi_function = fn == 0 && config_.functions > 1;
    f.BuildType0(fh);
    AddPowerManagementCapability(f.config());
    AddMsiCapability(f.config(), 1);
    AddPciExpressCapability(f.config(), {.max_payload_supported = 2, .link_speed = 3,
                                         .link_width = 16});
    bars_.push_back(std::make_unique<Bar>(*this, fn, engine_->BarOf(fn)));
    // The function gets a raw pointer; bars_ keeps the object alive.
    f.AttachBar(0, bars_.back().get());
    // The connection the operating system sees: the function's permanent
    // address (the mac part's), a 100 Gb/s link.
    ports_.push_back(std::make_unique<SimpleNetworkPort>(
        MacAddress{0x02, 0x7E, 0x57, 0x70, 0x00, static_cast<uint8_t>(fn)},
        LinkStatus{true, 100000, true}));
    f.SetNetworkPort(ports_.back().get());
  }
  for (auto& p : parts_) p->AddFaults(mutable_faults());
}

harro::FirmwareVersion HarroDevice::Version() {
  std::lock_guard<std::mutex> lock(mu_);
  return version_;
}

void HarroDevice::SetVersion(const harro::FirmwareVersion& version) {
  std::lock_guard<std::mutex> lock(mu_);
  version_ = version;
}

harro::FunctionRecord HarroDevice::Record(unsigned fn) {
  std::lock_guard<std::mutex> lock(mu_);
  return records_.at(fn);
}

// The callback runs with mu_ held and must not call Version, SetVersion, Record or EditRecord,
// since a std::mutex cannot be locked twice by one thread. An fn outside the records makes at()
// throw.
void HarroDevice::EditRecord(unsigned fn,
                             const std::function<void(harro::FunctionRecord&)>& edit) {
  std::lock_guard<std::mutex> lock(mu_);
  edit(records_.at(fn));
}

void HarroDevice::ResetFunctionQueues(unsigned fn) {
  for (unsigned f = 0; f < regs_.size(); f++) {
    if (fn != Part::kAllFunctions && f != fn) continue;
    for (const aq::QueueLayout& l : kQueueLayouts) {
      for (uint32_t offset : {l.asq_base_low, l.asq_base_high, l.asq_length, l.asq_head,
                              l.asq_tail, l.arq_base_low, l.arq_base_high, l.arq_length,
                              l.arq_head, l.arq_tail}) {
        // Poke goes to the register file directly, not through Bar, so clearing a tail does not
        // run the parts' AfterWrite steps.
        regs_[f]->Poke(offset, 0);
      }
    }
    engine_->QueuesReset(f);
  }
  // Parts are called once with the caller's fn, not once per function, so a part's FunctionReset
  // has to handle kAllFunctions itself.
  for (auto& p : parts_) p->FunctionReset(fn);
}

// Null means no part has that name. Callers cast the result to the control interface they need, as
// the transmit-queue commands do with "sched".
harro::Part* HarroDevice::FindPart(std::string_view name) {
  for (auto& p : parts_) {
    if (p->Name() == name) return p.get();
  }
  return nullptr;
}

HarroDevice& AddHarro(SimMachine& machine, const PciAddress& at, const harro::Config& config) {
  return static_cast<HarroDevice&>(machine.AddModel(std::make_unique<HarroDevice>(at, config)));
}

namespace {
// This static object is constructed at program start and ties the model name to the constructor
// that takes parameters.
ModelRegistrar kRegistrar(kHarroModel, [](ModelContext& ctx) {
  return std::make_unique<HarroDevice>(ctx.address, ctx.params);
});
}  // namespace

}  // namespace sim
