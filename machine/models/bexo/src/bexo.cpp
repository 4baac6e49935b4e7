// The Bexo adapter model: the function, its BARs and parameters, and the
// parts of its register window.
#include "sim/models/bexo.h"

#include <utility>

#include "sim/config_space.h"
#include "sim/params.h"

namespace sim {
namespace bexo {

namespace {

Config ConfigFrom(const PciAddress& at, Params& params) {
  Config c;
  c.device_id = params.U16("device_id", c.device_id);
  c.revision = params.U8("revision", c.revision);
  c.subsystem_vendor_id = params.U16("subsystem_vendor_id", c.subsystem_vendor_id);
  c.subsystem_id = params.U16("subsystem_id", c.subsystem_id);
  c.mac = DefaultMacAddress(at);
  if (params.Has("mac_address") && !ParseMacAddress(params.String("mac_address", ""), &c.mac)) {
    params.Fail("mac_address", "expected six bytes such as 02:7E:57:00:A0:00");
  }
  c.phy_id = params.U32("phy_id", c.phy_id);
  c.phy_override = params.Bool("phy_override", c.phy_override);
  c.link_partner = params.Bool("link_partner", c.link_partner);
  c.partner_speed = params.U32("partner_speed", c.partner_speed);
  if (c.partner_speed != 10 && c.partner_speed != 100) {
    params.Fail("partner_speed", "10 or 100");
  }
  c.partner_full_duplex = params.Bool("partner_full_duplex", c.partner_full_duplex);
  c.loopback_plug = params.Bool("loopback_plug", c.loopback_plug);
  c.security_type = params.U8("security_type", c.security_type);
  if (c.security_type > 7) params.Fail("security_type", "0 to 7");
  const uint32_t generation = (c.device_id - nalids::kBexoDeviceIdBase) / 16u;
  const bool late = c.device_id >= nalids::kBexoDeviceIdBase && generation >= 5;
  c.eeprom_words = params.U32("eeprom_words", late ? 256 : 64);
  if (c.eeprom_words != 64 && c.eeprom_words != 256) params.Fail("eeprom_words", "64 or 256");
  c.section_checksum = late && c.eeprom_words == 256;
  c.eeprom_features = params.U16("eeprom_features", c.eeprom_features);
  c.eeprom_version = params.U16("eeprom_version", c.eeprom_version);
  c.eeprom_version2 = params.U16("eeprom_version2", c.eeprom_version2);
  return c;
}

}  // namespace

}  // namespace bexo

BexoDevice::BexoDevice(const PciAddress& at, Params& params)
    : config_(bexo::ConfigFrom(at, params)),
      scb_(config_, [this](uint64_t phys, uint64_t length) { return Dma(phys, length); }, hooks_),
      phy_(config_),
      eeprom_(config_.eeprom_words, 0xFFFF),
      eeprom_part_(eeprom_) {
  bexo::EepromImage image;
  image.words = config_.eeprom_words;
  image.mac = config_.mac;
  image.features = config_.eeprom_features;
  image.version = config_.eeprom_version;
  image.version2 = config_.eeprom_version2;
  image.section_checksum = config_.section_checksum;
  eeprom_.words() = bexo::FactoryEepromImage(image);
  hooks_.transmit = [this](HookContext&, const uint8_t* frame, uint32_t length) {
    std::lock_guard lock(sent_mu_);
    sent_.emplace_back(frame, frame + length);
  };
  hooks_.software_reset = [this](HookContext& ctx) {
    ctx.Reset();
    ResetAll(parts_, ctx);
    if (hooks_.units_reset) hooks_.units_reset(ctx);
  };

  parts_ = {&scb_, &phy_, &eeprom_part_, &flash_control_};
  regs_ = std::make_unique<RegisterFile>(bexo::kMemoryBarSize, CollectRows(parts_));
  AttachAll(parts_, *regs_);
  AddAllFaults(parts_, mutable_faults());

  Type0Header h;
  h.vendor_id = nalids::kVendorId;
  h.device_id = config_.device_id;
  h.revision = config_.revision;
  h.class_code = 0x020000;
  h.subsystem_vendor_id = config_.subsystem_vendor_id;
  h.subsystem_id = config_.subsystem_id;
  h.bars[0] = {BarKind::kMemory32, bexo::kMemoryBarSize};
  h.bars[1] = {BarKind::kIo, bexo::kIoBarSize};
  ApplyIdentityParams(params, h);
  PciDevice& fn = AddFunction(at);
  fn.BuildType0(h);
  // A 64 KiB expansion ROM BAR the host may program.
  fn.config().SetWritable(pci::kExpansionRom, 4, 0xFFFF0001);
  AddPowerManagementCapability(fn.config());
  fn.AttachBar(0, regs_.get());
  fn.AttachBar(1, regs_.get());
  port_ = std::make_unique<SimpleNetworkPort>(config_.mac, LinkStatus{true, 100, true});
  fn.SetNetworkPort(port_.get());
}

BexoDevice::~BexoDevice() = default;

uint8_t* BexoDevice::Dma(uint64_t phys, uint64_t length) {
  SimMachine* m = machine();
  return m != nullptr ? static_cast<uint8_t*>(m->HostOf(phys, length)) : nullptr;
}

std::vector<std::vector<uint8_t>> BexoDevice::TakeSentFrames() {
  std::lock_guard lock(sent_mu_);
  return std::exchange(sent_, {});
}

BexoDevice& AddBexo(SimMachine& machine, const PciAddress& at) {
  Params params;
  return static_cast<BexoDevice&>(machine.AddModel(std::make_unique<BexoDevice>(at, params)));
}

namespace {
ModelRegistrar kRegistrar(kBexoModel, [](ModelContext& ctx) {
  return std::make_unique<BexoDevice>(ctx.address, ctx.params);
});
}  // namespace

}  // namespace sim
