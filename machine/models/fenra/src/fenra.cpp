/*
 * Builds one device out of a list of parts and gives it its PCI functions. Both constructors end
 * in Build, which creates the command engine, then the parts, then for each function a register
 * file, a network port, a PCI header and a window BAR. After that the device mostly passes events
 * on: resets and queue reads walk parts_ in build order. Parts share state through shared_, while
 * mu_ guards the version and the per-function records. A device comes either from machine
 * parameters, through the registrar at the end, or from a ready Config, through AddFenra.
 */
#include "sim/models/fenra.h"

#include <string>

#include "fenra_parts.h"
#include "sim/models/fenra_limits.h"
#include "sim/models/fenra_phy.h"
#include "sim/models/fenra_platform.h"
#include "sim/clock.h"
#include "sim/config_space.h"

namespace sim {

using namespace fenra;

namespace fenra {

// Starts from Config's defaults and hands each one to params as the fallback, so a parameter left
// out keeps its default. Values outside their range go to params.Fail under the parameter's own
// name. The device ID is not read here; the constructor fills it in.
Config Config::From(Params& params) {
  Config c;
  c.functions = static_cast<unsigned>(params.Number("functions", c.functions, kMaxFunctions));
  // Zero needs its own check because kMaxFunctions bounds only the upper end.
  if (c.functions == 0) params.Fail("functions", "1 to 4");
  c.version.fw_major = params.U16("fw_major", c.version.fw_major);
  c.version.fw_minor = params.U16("fw_minor", c.version.fw_minor);
  c.version.fw_build = params.U32("fw_build", c.version.fw_build);
  c.version.api_major = params.U16("api_major", c.version.api_major);
  c.version.api_minor = params.U16("api_minor", c.version.api_minor);
  c.pcie_link_width = params.U8("pcie_link_width", c.pcie_link_width);
  if (c.pcie_link_width == 0 || c.pcie_link_width > 32)
    params.Fail("pcie_link_width", "1 to 32 lanes");
  c.pcie_link_speed = params.U8("pcie_link_speed", c.pcie_link_speed);
  if (c.pcie_link_speed == 0 || c.pcie_link_speed > 3) params.Fail("pcie_link_speed", "1 to 3");
  c.alt_function_routing = params.Bool("alt_function_routing", c.alt_function_routing);
  c.nvm_size_code = static_cast<unsigned>(params.Number("nvm_size_code", c.nvm_size_code, 6));
  c.nvm_hold_ms = params.U32("nvm_hold_ms", c.nvm_hold_ms);
  c.factory_nvm = params.Bool("factory_nvm", c.factory_nvm);
  c.caps_queue_pairs = params.U32("caps_queue_pairs", c.caps_queue_pairs);
  c.caps_msix_vectors = params.U32("caps_msix_vectors", c.caps_msix_vectors);
  // The per-queue and per-vector register arrays hold at most these.
  if (c.caps_queue_pairs > kMaxQueuePairs) params.Fail("caps_queue_pairs", "at most 1536");
  if (c.caps_msix_vectors > kMaxMsixVectors) params.Fail("caps_msix_vectors", "at most 129");
  c.caps_led_pins = params.U32("caps_led_pins", c.caps_led_pins);
  c.caps_sdp_pins = params.U32("caps_sdp_pins", c.caps_sdp_pins);
  c.caps_mdio_mode = params.U32("caps_mdio_mode", c.caps_mdio_mode);
  c.caps_npar = params.U32("caps_npar", c.caps_npar);
  c.caps_flex10 = params.U32("caps_flex10", c.caps_flex10);
  c.caps_flex10_mode = params.U32("caps_flex10_mode", c.caps_flex10_mode);
  c.caps_nvm_mgmt = params.U32("caps_nvm_mgmt", c.caps_nvm_mgmt);
  c.altram_config_open = params.Bool("altram_config_open", c.altram_config_open);
  c.altram_reset_needed = params.Bool("altram_reset_needed", c.altram_reset_needed);
  // Written only when the parameter is present, so that leaving it out stays distinct from an
  // explicit false, which stores 0.
  if (params.Has("caps_iwarp")) c.caps_iwarp = params.Bool("caps_iwarp", false) ? 1 : 0;
  c.caps_rss_table_size = params.U32("caps_rss_table_size", c.caps_rss_table_size);
  c.module_identifier = params.U8("module_identifier", c.module_identifier);
  c.i2c_combined_port = params.U8("i2c_combined_port", c.i2c_combined_port);
  c.phy_id_nvm_port = params.U8("phy_id_nvm_port", c.phy_id_nvm_port);
  c.inphi_address = params.U8("inphi_address", c.inphi_address);
  if (c.inphi_address != 0 && c.inphi_address != 0xBE && c.inphi_address != 0xB0)
    params.Fail("inphi_address", "0 (none), 0xBE or 0xB0");
  c.qelt_temperature = static_cast<int8_t>(params.Number("qelt_temperature", 40, 127));
  c.aquantia_flash_port = static_cast<uint8_t>(params.Number("aquantia_flash_port", 0, 3));
  c.bar0_mappable = params.Bool("bar0_mappable", c.bar0_mappable);
  c.csr_probe = params.String("csr_probe", c.csr_probe);
  if (c.csr_probe != "value" && c.csr_probe != "zero" && c.csr_probe != "ones") {
    params.Fail("csr_probe", "\"value\", \"zero\" or \"ones\"");
  }
  c.debug_firmware = params.Bool("debug_firmware", c.debug_firmware);
  c.fw_state = params.U8("fw_state", c.fw_state);
  c.loopback_plug = params.Bool("loopback_plug", c.loopback_plug);
  c.flash_size = params.U32("flash_size", c.flash_size);
  // Flash::Configure turns any other size into 0x800000, so a different value has to be caught
  // here or it would change unnoticed.
  if (c.flash_size != 0x200000 && c.flash_size != 0x400000 && c.flash_size != 0x800000)
    params.Fail("flash_size", "0x200000, 0x400000 or 0x800000");
  c.flash_exposed = params.Bool("flash_exposed", c.flash_exposed);
  c.flash_blank = params.Bool("flash_blank", c.flash_blank);
  // Without the parameter the field keeps its default, and FlashSteer() decides what that means.
  if (params.Has("flash_steer")) {
    c.flash_steer = static_cast<uint8_t>(params.Number("flash_steer", 0, 3));
  }
  c.pe_enabled = params.Bool("pe_enabled", c.pe_enabled);
  c.pe_hmc_check = params.Bool("pe_hmc_check", c.pe_hmc_check);
  c.flash_status = static_cast<uint8_t>(params.Number("flash_status", c.flash_status, 0xFF));
  c.oem_post_update = params.Bool("oem_post_update", c.oem_post_update);
  return c;
}

// An explicit setting wins; kSteerByClass is resolved from the device ID at each call. MAC type 3
// gives 2, which Flash::Configure takes as a reason for the 16 MiB BAR, and other types give 0.
uint8_t Config::FlashSteer() const {
  if (flash_steer != kSteerByClass) return flash_steer;
  return nalids::FenraMacTypeOf(device_id) == 3 ? 2 : 0;
}

}  // namespace fenra

namespace {

// The header both constructors start from. Its BARs are left for Build, which knows the flash
// size.
Type0Header HeaderOf(uint16_t device_id) {
  Type0Header h;
  h.vendor_id = nalids::kVendorId;
  h.device_id = device_id;
  h.revision = 2;
  h.class_code = 0x020000;
  h.subsystem_vendor_id = nalids::kVendorId;
  h.subsystem_id = 0x0001;
  return h;
}

}  // namespace

// The identity parameters are applied to a header first, because the device ID they leave there
// decides whether the device is accepted at all.
FenraDevice::FenraDevice(const PciAddress& at, Params& params) {
  Type0Header h = HeaderOf(config_.device_id);
  ApplyIdentityParams(params, h);
  config_ = Config::From(params);
  // Config::From returned a fresh Config with the default device ID. Without this copy config_ and
  // the PCI header could name different devices.
  config_.device_id = h.device_id;
  const unsigned type = nalids::FenraMacTypeOf(h.device_id);
  if (type != 1 && type != 3) {
    params.Fail("device_id", "a FenraA or FenraB device ID of the family's table");
  }
  Build(at, h);
}

// Takes a Config made in code and throws MachineError for a wrong device ID or function count. The
// other ranges that Config::From checks are the caller's to keep.
FenraDevice::FenraDevice(const PciAddress& at, const fenra::Config& config) : config_(config) {
  const unsigned type = nalids::FenraMacTypeOf(config_.device_id);
  if (type != 1 && type != 3) {
    throw MachineError("fenra: device ID " + std::to_string(config_.device_id) +
                       " is no FenraA or FenraB ID");
  }
  if (config_.functions == 0 || config_.functions > kMaxFunctions) {
    throw MachineError("fenra: 1 to 4 functions");
  }
  Build(at, HeaderOf(config_.device_id));
}

FenraDevice::~FenraDevice() = default;

// The order here is the order of each later walk over parts_: commands, attachment, faults, queue
// reads and resets. An optional part that comes back null is not added, so those walks need no
// null check.
void FenraDevice::BuildParts() {
  parts_.push_back(MakeQueuePart(*this));
  parts_.push_back(MakeIdentityPart(*this));
  parts_.push_back(MakeFirmwarePart(*this));
  parts_.push_back(MakeResourcePart(*this));
  parts_.push_back(MakeCapabilityPart(*this));
  parts_.push_back(MakeMacAddressPart(*this));
  parts_.push_back(MakeLldpPart(*this));
  parts_.push_back(MakeRssPart(*this));
  parts_.push_back(MakeAltramPart(*this));
  parts_.push_back(MakeFpxPart(*this));
  parts_.push_back(MakeNvmPart(*this));
  parts_.push_back(MakeFlashPart(*this));
  parts_.push_back(MakeSpiPart(*this));
  parts_.push_back(MakeResetPart(*this));
  parts_.push_back(MakeRegTestPart(*this));
  parts_.push_back(MakeAutoloadPart(*this));
  parts_.push_back(MakePhyPart(*this));
  parts_.push_back(MakeSwitchPart(*this));
  parts_.push_back(MakeLinkPart(*this));
  parts_.push_back(MakePlatformPart(*this));
  parts_.push_back(MakeI2cPart(*this));
  parts_.push_back(MakeExternalPhyPart(*this));
  parts_.push_back(MakeFiltersPart(*this));
  parts_.push_back(MakeHmcPart(*this));
  parts_.push_back(MakeLanQueuePart(*this));
  parts_.push_back(MakeStatsPart(*this));
  parts_.push_back(MakeTimesyncPart(*this));
  parts_.push_back(MakeVfPart(*this));
  parts_.push_back(MakePePart(*this));
  parts_.push_back(MakeAqLoopbackPart(*this));
  parts_.push_back(MakeBackpressurePart(*this));
  // Parts only some boards carry.
  if (auto part = MakeCableDiagPart(*this)) parts_.push_back(std::move(part));
  parts_.push_back(MakeInterruptsPart(*this));
}

// The order matters: the engine must exist before parts add commands to it, and the parts before
// their register rows can be collected and the PHY looked up. Only then can the functions be made.
void FenraDevice::Build(const PciAddress& at, Type0Header h) {
  // A working copy: SetVersion and SetApiVersion change version_ and leave config_ as it was
  // configured.
  version_ = config_.version;
  // Also a working copy, which the AltRAM write-done command clears.
  shared_.altram_config_open = config_.altram_config_open;
  // The machine is looked up at each access, not captured, since AddFenra constructs the device
  // before handing it to the machine. Until there is a machine the engine gets a null pointer.
  engine_ = std::make_unique<aq::Engine>([this](uint64_t phys, uint64_t length) -> uint8_t* {
    SimMachine* m = machine();
    return m != nullptr ? static_cast<uint8_t*>(m->HostOf(phys, length)) : nullptr;
  });
  BuildParts();
  std::vector<ModelPart*> all;
  for (auto& p : parts_) {
    p->AddCommands(*engine_);
    all.push_back(p.get());
  }
  // One row list serves all functions: they have the same register layout, but each gets its own
  // file and so its own values.
  const std::vector<RegisterSpec> rows = CollectRows(all);

  PhyControl& phy = PhyOf(*this);
  // BAR 0 is declared here and attached below under the same condition; change the two together.
  if (config_.bar0_mappable) h.bars[0] = {BarKind::kMemory64, shared_.flash.BarSize()};
  h.bars[kMsixBar] = {BarKind::kMemory32, kMsixBarSize};
  for (unsigned fn = 0; fn < config_.functions; fn++) {
    // Held by pointer, so a file keeps its address while regs_ grows and a part may hold on to the
    // reference it is given next.
    regs_.push_back(std::make_unique<RegisterFile>(kBarSize, rows));
    for (auto& p : parts_) p->AttachFunction(*regs_.back(), fn);
    PciAddress fa = at;
    // Functions sit at consecutive numbers: with at.function 0 and four functions they are 0 to 3.
    fa.function = static_cast<uint8_t>(at.function + fn);
    ports_.push_back(
        std::make_unique<Port>(DefaultMacAddress(fa), [&phy, fn] { return phy.Link(fn); }));
    PciDevice& f = AddFunction(fa);
    Type0Header fh = h;
    // PCI software reads this bit in function 0 to decide whether to probe the others, so it is
    // set there alone, and only if others exist.
    fh.multi_function = fn == 0 && config_.functions > 1;
    f.BuildType0(fh);
    AddPowerManagementCapability(f.config());
    AddPciExpressCapability(f.config(), {.max_payload_supported = 2,
                                         .link_speed = config_.pcie_link_speed,
                                         .link_width = config_.pcie_link_width});
    for (auto& p : parts_) p->AttachPci(f, fn);
    // Each function has its own BAR object and queue hook, but all of them show the same shared
    // flash.
    bars_.push_back(
        MakeWindowBar(engine_->BarOf(fn), shared_.flash, [this, fn] { BeforeQueueRead(fn); }));
    if (config_.bar0_mappable) f.AttachBar(0, bars_.back().get());
    f.SetNetworkPort(ports_.back().get());
  }
  // Faults belong to the device, so they are added once, outside the function loop.
  for (auto& p : parts_) p->AddFaults(mutable_faults());
}

fenra::FirmwareVersion FenraDevice::Version() {
  std::lock_guard<std::mutex> lock(mu_);
  return version_;
}

void FenraDevice::SetVersion(const fenra::FirmwareVersion& version) {
  std::lock_guard<std::mutex> lock(mu_);
  version_ = version;
}

void FenraDevice::SetApiVersion(uint16_t major, uint16_t minor) {
  std::lock_guard<std::mutex> lock(mu_);
  version_.api_major = major;
  version_.api_minor = minor;
}

// Returns a copy, so changes to it are lost; use EditRecord to change the stored record. An fn out
// of range throws from at().
fenra::FunctionRecord FenraDevice::Record(unsigned fn) {
  std::lock_guard<std::mutex> lock(mu_);
  return records_.at(fn);
}

// Runs edit with mu_ held, which makes a read-modify-write atomic. The mutex is not recursive, so
// edit must not call Record, the version methods or EditRecord.
void FenraDevice::EditRecord(unsigned fn,
                             const std::function<void(fenra::FunctionRecord&)>& edit) {
  std::lock_guard<std::mutex> lock(mu_);
  edit(records_.at(fn));
}

// The clock is read once so that all parts work with the same time.
void FenraDevice::BeforeQueueRead(unsigned fn) {
  const uint64_t now = Clock::Get().NowNs();
  for (auto& p : parts_) p->BeforeQueueRead(fn, now);
}

void FenraDevice::ResetParts(HookContext& ctx, unsigned fn) {
  for (auto& p : parts_) p->ResetFunction(ctx, fn);
}

// Zeroes the ten registers of both queue sets, twenty writes in all, through the hook context, and
// only then tells the engine, which therefore hears of the reset when the registers already read
// 0.
void FenraDevice::ResetQueueRegisters(HookContext& ctx, unsigned fn) {
  for (const aq::QueueLayout& l : {kPfQueues, kToolsQueues}) {
    for (uint32_t offset : {l.asq_base_low, l.asq_base_high, l.asq_length, l.asq_head,
                            l.asq_tail, l.arq_base_low, l.arq_base_high, l.arq_length,
                            l.arq_head, l.arq_tail}) {
      ctx.Set(offset, 0);
    }
  }
  engine_->QueuesReset(fn);
}

// Returns null when no part has the name, as for an optional part this board lacks. The device
// keeps ownership.
fenra::Part* FenraDevice::FindPart(std::string_view name) {
  for (auto& p : parts_) {
    if (p->Name() == name) return p.get();
  }
  return nullptr;
}

// The machine takes ownership; the cast holds because the model added is the FenraDevice made on
// this line.
FenraDevice& AddFenra(SimMachine& machine, const PciAddress& at, const fenra::Config& config) {
  return static_cast<FenraDevice&>(
      machine.AddModel(std::make_unique<FenraDevice>(at, config)));
}

namespace {
// Registered during static initialization, so a machine description can name the model without
// calling AddFenra.
ModelRegistrar kRegistrar(kFenraModel, [](ModelContext& ctx) {
  return std::make_unique<FenraDevice>(ctx.address, ctx.params);
});
}  // namespace

}  // namespace sim
