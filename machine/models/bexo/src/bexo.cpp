// The Bexo adapter model: the function, its BARs and parameters, and the
// parts of its register window.
#include "sim/models/bexo.h"

#include <utility>

#include "sim/config_space.h"
#include "sim/params.h"

namespace sim {
namespace bexo {

namespace {

// Each parameter falls back to the value Config already holds, so a board given no parameters gets
// the defaults. Range checks report through Params::Fail under the parameter's own name.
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
  // The default size follows the generation: 256 words from generation 5 up, 64 below. The
  // constructor turns the section checksum on at the same generation, and FactoryEepromImage
  // ignores that flag when a 64-word part is asked for.
  c.eeprom_words = params.U32("eeprom_words", c.generation() >= 5 ? 256 : 64);
  if (c.eeprom_words != 64 && c.eeprom_words != 256) params.Fail("eeprom_words", "64 or 256");
  c.eeprom_features = params.U16("eeprom_features", c.eeprom_features);
  // 0xFFFF is also the value FactoryEepromImage fills unset words with, so below generation 6 the
  // version word looks unwritten by default.
  c.nvm_version = params.U16("nvm_version", c.generation() >= 6 ? 0x2150 : 0xFFFF);
  c.modem = params.Bool("modem", c.modem);
  c.eeprom_blank = params.Bool("eeprom_blank", c.eeprom_blank);
  c.flash_size = params.U32("flash_size", c.flash_size);
  // Size 0 means no flash: the constructor then leaves out both the second memory BAR and the
  // FlashWindow behind it.
  if (c.flash_size != 0 && c.flash_size != 0x10000 && c.flash_size != 0x20000) {
    params.Fail("flash_size", "0, 65536 or 131072");
  }
  return c;
}

}  // namespace

}  // namespace bexo

// The port as the operating system sees it: the PHY's link (over the
// cable).
class BexoDevice::Port : public SimpleNetworkPort {
 public:
  Port(const MacAddress& mac, bexo::PhyPart& phy) : SimpleNetworkPort(mac), phy_(phy) {}
  // Worked out from the PHY's state on each call, not cached, so a register write or cable change
  // shows at the next query.
  LinkStatus Link() override {
    const bexo::PhyPart::Link link = phy_.LinkNow();
    return {link.up, link.speed_mbps, link.full_duplex};
  }

 private:
  bexo::PhyPart& phy_;
};

BexoDevice::BexoDevice(const PciAddress& at, Params& params)
    : config_(bexo::ConfigFrom(at, params)),
      scb_(config_, [this](uint64_t phys, uint64_t length) { return Dma(phys, length); }, hooks_),
      phy_(config_),
      eeprom_(config_.eeprom_words),
      eeprom_part_(eeprom_),
      stats_([this](uint64_t phys, uint64_t length) { return Dma(phys, length); }),
      rx_([this](uint64_t phys, uint64_t length) { return Dma(phys, length); }, stats_) {
  // A blank board keeps the storage as Eeprom built it; the feature, version and modem parameters
  // then have no effect.
  if (!config_.eeprom_blank) {
    bexo::EepromImage image;
    image.words = config_.eeprom_words;
    image.mac = config_.mac;
    image.features = config_.eeprom_features;
    image.version = config_.nvm_version;
    image.modem = config_.modem ? 0x0001 : 0x0000;
    image.section_checksum = config_.generation() >= 5;
    // The image must have the part's word count, because eeprom_part_ has already taken its
    // address width from that size.
    eeprom_.words() = bexo::FactoryEepromImage(image);
  }
  hooks_.transmit = [this](HookContext& ctx, const uint8_t* frame, uint32_t length) {
    Transmitted(ctx, frame, length);
  };
  // Waiting wire frames are delivered before the command runs, so they meet the receive unit in
  // the state they arrived under. After an abort they would find it idle and count as resource
  // drops.
  hooks_.receive_command = [this](HookContext& ctx, uint8_t command, uint32_t pointer) {
    TakeWireFrames(ctx);
    rx_.Command(ctx, command, pointer);
  };
  // Draining the inbox first puts frames a peer has already sent into the counters this dump
  // writes.
  hooks_.statistics_command = [this](HookContext& ctx, uint8_t command, uint32_t pointer) {
    TakeWireFrames(ctx);
    stats_.Command(ctx, command, pointer);
  };
  hooks_.units_reset = [this](HookContext& ctx) { rx_.UnitsReset(ctx); };
  hooks_.status_read = [this](HookContext& ctx) { TakeWireFrames(ctx); };
  hooks_.software_reset = [this](HookContext& ctx) {
    ctx.Reset();
    ResetAll(parts_, ctx);
    if (hooks_.units_reset) hooks_.units_reset(ctx);
  };

  phy_.SetCable(&cable_);  // its cable test measures the cable too
  // This one list supplies the register rows, the hooks, the faults and the software reset. A part
  // left out of it would get none of them, and the list must be filled before CollectRows reads
  // it.
  parts_ = {&scb_, &phy_, &eeprom_part_, &flash_control_, &stats_, &rx_, &cable_};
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
  if (config_.flash_size != 0) h.bars[2] = {BarKind::kMemory32, config_.flash_size};
  ApplyIdentityParams(params, h);
  PciDevice& fn = AddFunction(at);
  fn.BuildType0(h);
  // A 64 KiB expansion ROM BAR the host may program.
  fn.config().SetWritable(pci::kExpansionRom, 4, 0xFFFF0001);
  AddPowerManagementCapability(fn.config());
  // Both BARs lead to the same register file, so memory and I/O accesses reach the same registers
  // and hooks.
  fn.AttachBar(0, regs_.get());
  fn.AttachBar(1, regs_.get());
  if (config_.flash_size != 0) {
    // The window looks up the write enable in *regs_ on each write, so the register file must
    // exist first and outlive the window.
    flash_ = std::make_unique<bexo::FlashWindow>(bexo::FlashPartOfSize(config_.flash_size), *regs_);
    fn.AttachBar(2, flash_.get());
  }
  port_ = std::make_unique<Port>(config_.mac, phy_);
  fn.SetNetworkPort(port_.get());
  port_->SetCable(&cable_);
}

BexoDevice::~BexoDevice() = default;

// Null while the device belongs to no machine, or when the machine has no memory for the range;
// users of the pointer have to test it.
uint8_t* BexoDevice::Dma(uint64_t phys, uint64_t length) {
  SimMachine* m = machine();
  return m != nullptr ? static_cast<uint8_t*>(m->HostOf(phys, length)) : nullptr;
}

// Runs for each frame the command unit sends. Earlier wire frames go first so that they fill RFDs
// ahead of a looped-back one, and the transmit count rises whatever the route or link state.
void BexoDevice::Transmitted(HookContext& ctx, const uint8_t* frame, uint32_t length) {
  TakeWireFrames(ctx);
  stats_.Count(bexo::kStatTransmitted);
  const bexo::PhyPart::Link link = phy_.LinkNow();
  const bexo::Route route =
      bexo::RouteOf(scb_.MacLoopbackField(), phy_.PhyLoopback(), phy_.PlugIn() && link.up);
  if (route != bexo::Route::kWire) {
    // A frame through the plug is passed as not looped back, since it left the adapter; only the
    // MAC and PHY loopbacks set the flag.
    rx_.Deliver(ctx, frame, length, route != bexo::Route::kPlug, scb_.config_map(),
                scb_.station_address());
    return;
  }
  if (BexoDevice* peer = wire_peer_.load(); peer != nullptr && link.up) {
    // Only queued here: Deliver needs the peer's own register file lock, which this call does not
    // hold. The peer takes the frame at its next SCB access.
    peer->rx_.QueueFromWire(frame, length);
    return;
  }
  std::lock_guard lock(sent_mu_);
  sent_.emplace_back(frame, frame + length);
}

// The whole inbox is moved out at once, so a frame queued during the loop waits for the next call.
// The caller must hold the register file's lock, as Deliver requires.
void BexoDevice::TakeWireFrames(HookContext& ctx) {
  std::deque<std::vector<uint8_t>> frames = rx_.TakeInbox();
  if (frames.empty()) return;
  const auto map = scb_.config_map();
  const auto station = scb_.station_address();
  for (const auto& f : frames) {
    rx_.Deliver(ctx, f.data(), static_cast<uint32_t>(f.size()), false, map, station);
  }
}

// Keeps the peer pointers symmetric. With A and B joined, ConnectWire(A, C) clears B's pointer and
// then joins A and C; a null b just disconnects a.
void BexoDevice::ConnectWire(BexoDevice* a, BexoDevice* b) {
  if (a == nullptr) return;
  if (BexoDevice* old = a->wire_peer_.exchange(b); old != nullptr && old != b) {
    old->wire_peer_.store(nullptr);
  }
  if (b != nullptr) {
    // Without the test against a, repeating an existing join would clear the pointer a was given
    // just above.
    if (BexoDevice* old = b->wire_peer_.exchange(a); old != nullptr && old != a) {
      old->wire_peer_.store(nullptr);
    }
  }
}

std::vector<std::vector<uint8_t>> BexoDevice::TakeSentFrames() {
  std::lock_guard lock(sent_mu_);
  // The exchange leaves sent_ empty, so each frame is handed out once.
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
