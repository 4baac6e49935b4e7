// The Harrox adapter model: the device, its admin queue and firmware
// commands, the resets and the firmware's resources.
#include "sim/models/harrox.h"

#include "harrox_parts.h"
#include "sim/config_space.h"

namespace sim {

using namespace harrox;

namespace harrox {

// Each field's default initializer is also the fallback handed to the reader, so a parameter that
// isn't given keeps the header's value. The limit 0x3F matches the six bits of the poll limit
// register, and 6 is the largest NVM size code. The revision isn't read here; the device
// constructor fills it in afterwards.
Config Config::From(Params& params) {
  Config c;
  c.reset_poll_limit =
      static_cast<uint8_t>(params.Number("reset_poll_limit", c.reset_poll_limit, 0x3F));
  c.reset_busy_ms = params.U32("reset_busy_ms", c.reset_busy_ms);
  c.nvm_size_code = static_cast<unsigned>(params.Number("nvm_size_code", c.nvm_size_code, 6));
  c.res_hold_ms = params.U32("res_hold_ms", c.res_hold_ms);
  c.fw_build = params.U32("fw_build", c.fw_build);
  c.fw_major = params.U8("fw_major", c.fw_major);
  c.fw_minor = params.U8("fw_minor", c.fw_minor);
  c.api_major = params.U8("api_major", c.api_major);
  c.api_minor = params.U8("api_minor", c.api_minor);
  return c;
}

// ---- Firmware ----

void FirmwarePart::AddRows(std::vector<RegisterSpec>& rows) const {
  aq::Engine::AddRows(rows, kAdminQueue, "ADMIN");
}

void FirmwarePart::Attach(RegisterFile& regs) {
  device_.firmware().AttachQueues(regs, 0, 0, kAdminQueue);
}

void FirmwarePart::AddFaults(FaultRegistry& faults) {
  device_.firmware().AddFaults(faults);
}

void FirmwarePart::AddCommands(aq::Engine& engine) {
  engine.Handle(kOpGetVersion, [this](aq::Command& cmd) {
    const Config& c = device_.config();
    cmd.desc.Set32(20, c.fw_build);
    cmd.desc.Set8(25, c.fw_major);
    cmd.desc.Set8(26, c.fw_minor);
    cmd.desc.Set8(28, c.api_branch);
    cmd.desc.Set8(29, c.api_major);
    cmd.desc.Set8(30, c.api_minor);
    cmd.desc.Set8(31, c.api_patch);
  });
  // The version bytes and the text change under one lock, so Record() can't return the version of
  // one command with the text of another.
  engine.Handle(kOpDriverVersion, [this](aq::Command& cmd) {
    std::lock_guard<std::mutex> lock(mu_);
    for (unsigned i = 0; i < 4; i++) record_.driver_version[i] = cmd.desc.Get8(16 + i);
    record_.driver_text = cmd.buffer;
  });
  engine.Handle(kOpQueueShutdown, [this](aq::Command& cmd) {
    std::lock_guard<std::mutex> lock(mu_);
    record_.shutdowns++;
    record_.unloading = (cmd.desc.Get8(16) & 1) != 0;
  });
  // The fallback is registered before the resource and NVM parts add their handlers, because the
  // firmware part comes first in parts_. It has to cover just the opcodes that end up without a
  // handler, whatever the registration order.
  engine.HandleOthers([](aq::Command& cmd) { cmd.desc.set_retval(kRetUnknownOpcode); });
}

FirmwareRecord FirmwarePart::Record() {
  std::lock_guard<std::mutex> lock(mu_);
  return record_;
}

// The callback runs with mu_ held. It must not call Record() or Edit() on the same device, since
// std::mutex can't be locked twice by one thread.
void FirmwarePart::Edit(const std::function<void(FirmwareRecord&)>& edit) {
  std::lock_guard<std::mutex> lock(mu_);
  edit(record_);
}

// ---- Resets ----

void ResetPart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.push_back({.offset = kPfId, .name = "PF_ID"});
  rows.push_back({.offset = kResetTrigger, .name = "RESET_TRIGGER", .writable = 0x7});
  // The reset value is taken from the configuration when the rows are collected, so config_ must
  // be filled before the register file is built.
  rows.push_back(
      {.offset = kResetCtrl, .name = "RESET_CTRL", .reset = device_.config().reset_poll_limit});
  rows.push_back({.offset = kResetStatus, .name = "RESET_STATUS"});
  rows.push_back({.offset = kGlnvmUld, .name = "GLNVM_ULD", .reset = kUldDone});
  rows.push_back(
      {.offset = kPfCtrl, .name = "PF_CTRL", .self_clear = 1, .self_clear_ns = kPfResetNs});
}

void ResetPart::Attach(RegisterFile& regs) {
  // The register is zeroed on every write, so the trigger bits don't stay set. A write without any
  // of bits 0-2 ends there: nothing is logged and no reset starts. Otherwise the current time
  // becomes the start of the busy window, so a second request during a reset restarts it.
  regs.OnWrite(kResetTrigger, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    const uint32_t bits = static_cast<uint32_t>(ev.written & 0x7);
    reg.value = 0;
    if (bits == 0) return;
    {
      // The lock covers the log alone and is released before ResetQueues() calls into the engine.
      std::lock_guard<std::mutex> lock(mu_);
      triggers_.push_back(bits);
    }
    reset_at_ns_ = ctx.NowNs();
    requested_ = true;
    device_.ResetQueues(ctx);
  });
  // A PF reset drops the queues but leaves reset_at_ns_ alone, so the status registers don't show
  // a reset in progress. The bit itself clears through the self_clear setting of its row.
  regs.OnWrite(kPfCtrl, [this](HookContext& ctx, Register&, const WriteEvent& ev) {
    if ((ev.written & 1) == 0) return;
    pf_resets_++;
    device_.ResetQueues(ctx);
  });
  // Both status registers are computed from the clock when read, so no timer is needed. With the
  // default 50 ms, a request at time 0 reads busy (0x3) until 50 ms, while the done bits stay 0
  // until 50 + 70 = 120 ms and then read 0x18. Between 50 and 120 ms neither busy nor done shows.
  // Before the first request the state is idle and done, even with never_done_ set.
  auto status = [this](HookContext& ctx, Register& reg) {
    const uint64_t now = ctx.NowNs();
    const bool requested = requested_;
    const uint64_t busy_ns = uint64_t{device_.config().reset_busy_ms} * 1'000'000;
    const bool busy = requested && now < reset_at_ns_ + busy_ns;
    const bool done =
        !requested || (!never_done_ && now >= reset_at_ns_ + busy_ns + kResetDoneAfterNs);
    if (reg.offset == kResetStatus) reg.value = busy ? 0x3 : 0;
    if (reg.offset == kGlnvmUld) reg.value = done ? kUldDone : 0;
  };
  regs.OnRead(kResetStatus, status);
  regs.OnRead(kGlnvmUld, status);
}

void ResetPart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("reset.never_done", "0xB6008 never shows bits 3-4 after a reset request",
                 [this](bool on) { never_done_ = on; });
  // Clearing the flag injects a fault with an empty never_clear mask, which takes the place of the
  // stuck bit.
  faults.AddFlag("reset.pf_stuck", "the PF reset bit (0x91000 bit 0) never clears",
                 [this](bool on) {
                   RegisterFault fault;
                   fault.never_clear = on ? 1 : 0;
                   device_.registers().InjectFault(kPfCtrl, fault);
                 });
}

std::vector<uint32_t> ResetPart::Triggers() {
  std::lock_guard<std::mutex> lock(mu_);
  return triggers_;
}

// ---- Resources ----

void ResourcePart::AddCommands(aq::Engine& engine) {
  // The checks run in a fixed order: the resource id, the already-exists fault, then the foreign
  // hold. A request refused by the first two doesn't start a pending hold.
  engine.Handle(kOpRequestResource, [this](aq::Command& cmd) {
    std::lock_guard<std::mutex> lock(mu_);
    if (cmd.desc.Get16(16) != 1) {
      cmd.desc.set_retval(kRetNoEntry);
      return;
    }
    if (already_exists_) {
      cmd.desc.set_retval(kRetExists);
      return;
    }
    // The foreign hold starts at the first request that gets here, not when it was set. A hold of
    // 200 ms first met at 5.0 s lasts until 5.2 s. Zeroing the pending value keeps later requests
    // from extending it.
    if (foreign_pending_ms_ != 0) {
      foreign_until_ns_ = cmd.now_ns + uint64_t{foreign_pending_ms_} * 1'000'000;
      foreign_pending_ms_ = 0;
    }
    if (cmd.now_ns < foreign_until_ns_) {
      const uint64_t left_ns = foreign_until_ns_ - cmd.now_ns;
      cmd.desc.set_retval(kRetBusy);
      // The time left is rounded up to whole milliseconds: 1,500,000 ns gives 2, and 1 ns gives 1,
      // so a busy answer never reports 0.
      cmd.desc.Set32(20, static_cast<uint32_t>((left_ns + 999'999) / 1'000'000));
      return;
    }
    // Granted (again, for the holder asking once more).
    cmd.desc.Set32(20, device_.config().res_hold_ms);
  });
  // Grants leave no state behind, so a release has nothing to undo. The empty handler keeps the
  // opcode from getting the unknown-opcode answer. A foreign hold runs on regardless.
  engine.Handle(kOpReleaseResource, [](aq::Command&) {});
}

void ResourcePart::AddFaults(FaultRegistry& faults) {
  faults.Add("resource.held_elsewhere",
             "value n: the NVM is held by another owner for n ms from the next request",
             [this](uint64_t ms) { HoldElsewhere(static_cast<uint32_t>(ms)); });
  faults.AddFlag("resource.already_exists", "resource requests are answered with code 13",
                 [this](bool on) {
                   std::lock_guard<std::mutex> lock(mu_);
                   already_exists_ = on;
                 });
}

// A nonzero value waits for the next request and then replaces the end of a hold already running.
// Zero cancels both the waiting and the running hold.
void ResourcePart::HoldElsewhere(uint32_t ms) {
  std::lock_guard<std::mutex> lock(mu_);
  foreign_pending_ms_ = ms;
  if (ms == 0) foreign_until_ns_ = 0;
}

}  // namespace harrox

// ---- The device ----

HarroxDevice::HarroxDevice(const PciAddress& at, Params& params) {
  Type0Header h;
  h.vendor_id = nalids::kVendorId;
  h.device_id = nalids::harrox::kDeviceId;
  h.revision = 1;
  h.class_code = 0x020000;
  h.subsystem_vendor_id = nalids::kVendorId;
  h.subsystem_id = 0x0001;
  ApplyIdentityParams(params, h);
  // From() returns a whole new Config, so the revision must be copied after it. It comes from the
  // header, which by then has the identity parameters applied.
  config_ = Config::From(params);
  config_.revision = h.revision;

  // The machine is looked up on each access instead of being captured here; while there is none,
  // the engine gets a null pointer.
  engine_ = std::make_unique<aq::Engine>([this](uint64_t phys, uint64_t length) -> uint8_t* {
    SimMachine* m = machine();
    return m != nullptr ? static_cast<uint8_t*>(m->HostOf(phys, length)) : nullptr;
  });
  // The order matters from here: the parts use config_ and engine_, the register file is built
  // from the parts' rows, and hooks and faults are added once it exists.
  BuildParts();
  std::vector<ModelPart*> all;
  for (auto& p : parts_) {
    p->AddCommands(*engine_);
    all.push_back(p.get());
  }
  regs_ = std::make_unique<RegisterFile>(kRegisterWindow, CollectRows(all));
  AttachAll(all, *regs_);
  AddAllFaults(all, mutable_faults());

  h.bars[0] = {BarKind::kMemory64, kRegisterWindow};
  PciDevice& f = AddFunction(at);
  f.BuildType0(h);
  AddPowerManagementCapability(f.config());
  AddMsiCapability(f.config(), 1);
  AddPciExpressCapability(f.config(),
                          {.max_payload_supported = 2, .link_speed = 3, .link_width = 8});
  // BAR 0 is served through the engine's BAR for register set 0, the set that
  // FirmwarePart::Attach() tied to regs_.
  f.AttachBar(0, &engine_->BarOf(0));
  port_ = std::make_unique<SimpleNetworkPort>(DefaultMacAddress(at));
  f.SetNetworkPort(port_.get());
}

HarroxDevice::~HarroxDevice() = default;

// The raw pointers are taken before the moves, which leave the local owners null. They stay valid
// because parts_ keeps the objects for the device's lifetime. The push order is also the order in
// which commands are registered.
void HarroxDevice::BuildParts() {
  auto firmware = std::make_unique<FirmwarePart>(*this);
  auto reset = std::make_unique<ResetPart>(*this);
  auto resource = std::make_unique<ResourcePart>(*this);
  auto nvm = std::make_unique<NvmPart>(*this);
  firmware_part_ = firmware.get();
  reset_part_ = reset.get();
  resource_part_ = resource.get();
  nvm_part_ = nvm.get();
  parts_.push_back(std::move(firmware));
  parts_.push_back(std::move(reset));
  parts_.push_back(std::move(resource));
  parts_.push_back(std::move(nvm));
}

FirmwareRecord HarroxDevice::Record() {
  return firmware_part_->Record();
}

void HarroxDevice::EditRecord(const std::function<void(FirmwareRecord&)>& edit) {
  firmware_part_->Edit(edit);
}

// Shared by the reset trigger and the PF reset. Zeroing the length registers also clears their
// enable bits, and the engine is told last to drop the rings of set 0. The firmware record,
// resource holds and NVM aren't touched.
void HarroxDevice::ResetQueues(HookContext& ctx) {
  const aq::QueueLayout& l = kAdminQueue;
  for (uint32_t offset : {l.asq_base_low, l.asq_base_high, l.asq_length, l.asq_head, l.asq_tail,
                          l.arq_base_low, l.arq_base_high, l.arq_length, l.arq_head, l.arq_tail}) {
    ctx.Set(offset, 0);
  }
  engine_->QueuesReset(0);
}

std::vector<uint32_t> HarroxDevice::TriggerLog() {
  return reset_part_->Triggers();
}

unsigned HarroxDevice::PfResets() {
  return reset_part_->PfResets();
}

size_t HarroxDevice::ShadowRamWords() {
  return nvm_part_->Words();
}

uint16_t HarroxDevice::Word(uint32_t offset) {
  return nvm_part_->Word(offset);
}

void HarroxDevice::SetWord(uint32_t offset, uint16_t value) {
  nvm_part_->SetWord(offset, value);
}

void HarroxDevice::SetReadOnly(uint32_t offset, bool read_only) {
  nvm_part_->SetReadOnly(offset, read_only);
}

uint16_t HarroxDevice::ExpectedChecksum() {
  return nvm_part_->ExpectedChecksum();
}

std::vector<std::pair<uint32_t, uint32_t>> HarroxDevice::Updates() {
  return nvm_part_->Updates();
}

void HarroxDevice::HoldNvmElsewhere(uint32_t ms) {
  resource_part_->HoldElsewhere(ms);
}

namespace {
ModelRegistrar kRegistrar(kHarroxModel, [](ModelContext& ctx) {
  return std::make_unique<HarroxDevice>(ctx.address, ctx.params);
});
}  // namespace

}  // namespace sim
