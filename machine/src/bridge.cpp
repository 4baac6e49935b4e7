/*
 * Models a PCI bridge whose optional PCI Express slot can lose and regain power or its card.
 * Parameters become a BridgeConfig, from which the constructor builds the configuration space and
 * hooks the slot and link registers. A slot control write records deadlines, and later reads of
 * those registers turn expired deadlines into status bits, so no timer thread is involved. Power
 * changes are passed on to the functions on the buses behind the bridge. The pending flags,
 * deadlines and powered_ are guarded by mu_, which is held while power is switched.
 */
#include "sim/bridge.h"

#include "sim/clock.h"
#include "sim/sim_machine.h"

namespace sim {
namespace {

constexpr uint32_t kLinkDword = kBridgeExpressCap + 0x10;  // link control, link status
constexpr uint32_t kSlotDword = kBridgeExpressCap + pci::kExpSlotControl;

}  // namespace

// These values also serve as the defaults that FromParams falls back to.
BridgeConfig::BridgeConfig() {
  header.vendor_id = nalids::kVendorId;
  header.device_id = nalids::kSimBridgeDeviceId;
  header.revision = 1;
}

// Each parameter defaults to the value already in the config. Bus numbers must satisfy primary <
// secondary <= subordinate: a bridge on bus 2 defaults to secondary 3 and subordinate 3.
BridgeConfig BridgeConfig::FromParams(Params& params, const PciAddress& at) {
  BridgeConfig c;
  Type1Header& h = c.header;
  h.vendor_id = params.U16("vendor_id", h.vendor_id);
  h.device_id = params.U16("device_id", h.device_id);
  h.revision = params.U8("revision", h.revision);
  h.class_code = static_cast<uint32_t>(params.Number("class_code", h.class_code, 0xFFFFFF));
  h.primary_bus = at.bus;
  if (at.bus == 0xFF) params.Fail("secondary_bus", "a bridge on bus FF has no bus behind it");
  h.secondary_bus = params.U8("secondary_bus", static_cast<uint8_t>(at.bus + 1));
  if (h.secondary_bus <= at.bus) params.Fail("secondary_bus", "must be above the bridge's own bus");
  h.subordinate_bus = params.U8("subordinate_bus", h.secondary_bus);
  if (h.subordinate_bus < h.secondary_bus)
    params.Fail("subordinate_bus", "must be at least the secondary bus");
  c.pcie = params.Bool("pcie", c.pcie);
  c.port_type = params.U8("port_type", c.port_type);
  if (c.port_type != 4 && c.port_type != 6)
    params.Fail("port_type", "must be 4 (root port) or 6 (downstream port)");
  // The default is the pcie value just read, so an Express port has a slot unless told otherwise.
  c.slot = params.Bool("slot", c.pcie);
  if (c.slot && !c.pcie) params.Fail("slot", "only a PCI Express port has a slot");
  c.slot_number = params.U32("slot_number", c.slot_number);
  // The slot number occupies the 13 bits from bit 19 up, so a larger one would lose its top bits
  // in SlotCapabilities.
  if (c.slot_number > 0x1FFF) params.Fail("slot_number", "must be at most 0x1FFF");
  c.hot_plug = params.Bool("hot_plug", c.hot_plug);
  c.power_controller = params.Bool("power_controller", c.power_controller);
  c.power_indicator = params.Bool("power_indicator", c.power_indicator);
  c.attention_indicator = params.Bool("attention_indicator", c.attention_indicator);
  c.command_completed = params.Bool("command_completed", c.command_completed);
  c.card_present = params.Bool("card_present", c.card_present);
  return c;
}

// Zero means no slot, and AddPciExpressCapability relies on that to decide whether to create the
// slot registers. Slot number 5 contributes 0x280000.
uint32_t BridgeConfig::SlotCapabilities() const {
  if (!slot) return 0;
  uint32_t caps = slot_number << 19;
  if (power_controller) caps |= pci::kSlotCapPowerController;
  if (attention_indicator) caps |= pci::kSlotCapAttentionIndicator;
  if (power_indicator) caps |= pci::kSlotCapPowerIndicator;
  if (hot_plug) caps |= pci::kSlotCapHotPlugCapable | pci::kSlotCapHotPlugSurprise;
  if (!command_completed) caps |= pci::kSlotCapNoCommandCompleted;
  // A slot without any of these still needs a non-zero register to exist.
  return caps ? caps : 1u << 19;
}

PciBridge::PciBridge(const PciAddress& address, const BridgeConfig& config) : config_(config) {
  PciDevice& f = AddFunction(address);
  f.BuildType1(config.header);
  // A conventional bridge gets just the type 1 header, without capabilities or hooks.
  if (!config.pcie) return;
  PcieCapability cap;
  cap.port_type = config.port_type;
  cap.max_payload_supported = 1;  // 256 bytes
  cap.link_width = 4;
  cap.slot_capabilities = config.SlotCapabilities();
  cap.card_present = config.card_present;
  // The fixed offset matters: the hooks and all slot and link accesses in this class compute
  // register addresses from kBridgeExpressCap.
  AddPciExpressCapability(f.config(), cap, kBridgeExpressCap);
  AddPowerManagementCapability(f.config());
  if (!config.slot) return;
  if (!config.power_controller) {
    uint32_t at = kBridgeExpressCap + pci::kExpSlotControl;
    // Without a power controller the power-off bit becomes read-only. The mask read back is 32
    // bits wide, so the status half is cut off before the control half is rewritten.
    f.config().SetWritable(at, 2, f.config().Writable32(at) & 0xFFFF & ~pci::kSlotCtlPowerOff);
  }
  f.OnConfigWrite(kSlotDword, [this](PciDevice& d, const PciDevice::ConfigWrite& w) {
    SlotControlWritten(d, w);
  });
  // Both registers are hooked because SettleSlot changes bits in each: command completion and link
  // change in the slot dword, link active in the link dword.
  f.OnConfigRead(kSlotDword, [this](PciDevice& d, uint32_t) { SettleSlot(d); });
  f.OnConfigRead(kLinkDword, [this](PciDevice& d, uint32_t) { SettleSlot(d); });
}

void PciBridge::SlotControlWritten(PciDevice& f, const PciDevice::ConfigWrite& w) {
  if (!(w.byte_enables & 0x3)) return;  // only the status half was written
  uint16_t before = w.before & 0xFFFF, after = w.after & 0xFFFF;
  uint64_t now = Clock::Get().NowNs();
  std::lock_guard<std::mutex> lock(mu_);
  // Any write to the control half counts as a command, even if no bit changes. Another write
  // before completion moves the deadline, and a single completion is reported.
  if (config_.command_completed) {
    command_pending_ = true;
    command_done_at_ns_ = now + kSlotCommandNs;
  }
  // The rest runs only when the power bit flips, so changing an indicator does not disturb the
  // link.
  if (!config_.power_controller || !((before ^ after) & pci::kSlotCtlPowerOff)) return;
  bool on = !(after & pci::kSlotCtlPowerOff);
  powered_ = on;
  uint32_t link = f.ConfigGet(kBridgeExpressCap + pci::kExpLinkStatus, 2);
  if (!on) {
    // Power-off cancels a link that is still coming up; otherwise SettleSlot would later report it
    // active on an unpowered slot.
    link_pending_ = false;
    if (link & pci::kLinkStaDataLinkActive) {
      f.ConfigSet(kBridgeExpressCap + pci::kExpLinkStatus, 2, link & ~pci::kLinkStaDataLinkActive);
      uint32_t status = f.ConfigGet(kBridgeExpressCap + pci::kExpSlotStatus, 2);
      f.ConfigSet(kBridgeExpressCap + pci::kExpSlotStatus, 2,
                  status | pci::kSlotStaDataLinkChanged);
    }
  } else if (config_.card_present || (f.ConfigGet(kBridgeExpressCap + pci::kExpSlotStatus, 2) &
                                      pci::kSlotStaPresenceDetect)) {
    link_pending_ = true;
    link_up_at_ns_ = now + kSlotPowerOnNs;
  }
  PowerBehind(on && (f.ConfigGet(kBridgeExpressCap + pci::kExpSlotStatus, 2) &
                     pci::kSlotStaPresenceDetect));
}

// Applies deadlines that have passed. Clearing each pending flag makes an event fire once, so a
// status bit the guest has cleared stays clear until the next event. Status bits are ORed in,
// which preserves other events not yet acknowledged.
void PciBridge::SettleSlot(PciDevice& f) {
  uint64_t now = Clock::Get().NowNs();
  std::lock_guard<std::mutex> lock(mu_);
  uint32_t status_at = kBridgeExpressCap + pci::kExpSlotStatus;
  if (command_pending_ && now >= command_done_at_ns_) {
    command_pending_ = false;
    f.ConfigSet(status_at, 2, f.ConfigGet(status_at, 2) | pci::kSlotStaCommandCompleted);
  }
  if (link_pending_ && now >= link_up_at_ns_) {
    link_pending_ = false;
    uint32_t link_at = kBridgeExpressCap + pci::kExpLinkStatus;
    f.ConfigSet(link_at, 2, f.ConfigGet(link_at, 2) | pci::kLinkStaDataLinkActive);
    f.ConfigSet(status_at, 2, f.ConfigGet(status_at, 2) | pci::kSlotStaDataLinkChanged);
  }
}

// Reads the bus numbers from the live registers, so renumbering by software takes effect at once.
// With secondary 3 and subordinate 5, buses 3 to 5 match.
bool PciBridge::Behind(const PciAddress& a) {
  PciDevice& self = pci();
  uint8_t secondary = static_cast<uint8_t>(self.ConfigGet(pci::kSecondaryBus, 1));
  uint8_t subordinate = static_cast<uint8_t>(self.ConfigGet(pci::kSubordinateBus, 1));
  return a.segment == self.Address().segment && a.bus >= secondary && a.bus <= subordinate;
}

// A function added behind an empty or unpowered slot must start powered off, since PowerBehind has
// already run for that state.
void PciBridge::FunctionPlugged(PciDevice& f) {
  if (!config_.slot || !Behind(f.Address())) return;
  bool present =
      pci().ConfigGet(kBridgeExpressCap + pci::kExpSlotStatus, 2) & pci::kSlotStaPresenceDetect;
  std::lock_guard<std::mutex> lock(mu_);
  if (!present || !powered_) f.PowerOff();
}

// Both callers hold mu_, which is not recursive. Nothing called from here may therefore take it
// again, for example through SlotPowered.
void PciBridge::PowerBehind(bool on) {
  SimMachine* m = machine();
  if (!m) return;
  for (PciFunction* pf : m->PciFunctions()) {
    if (!Behind(pf->Address())) continue;
    // Requires every function behind the bridge to be a PciDevice, as the cast is unchecked.
    auto* d = static_cast<PciDevice*>(pf);
    if (on) {
      // The delay equals the link-up delay in SlotControlWritten.
      d->PowerOn(kSlotPowerOnNs);
    } else if (d->IsPresent()) {
      d->PowerOff();
      if (DeviceModel* owner = m->ModelAt(d->Address())) owner->PowerLost(*d);
    }
  }
}

void PciBridge::SetCardPresent(bool present) {
  PciDevice& f = pci();
  if (!config_.slot) return;
  uint32_t at = kBridgeExpressCap + pci::kExpSlotStatus;
  uint32_t status = f.ConfigGet(at, 2);
  bool was = status & pci::kSlotStaPresenceDetect;
  // Repeating the current state must not raise a presence change event.
  if (was == present) return;
  status = present ? status | pci::kSlotStaPresenceDetect : status & ~pci::kSlotStaPresenceDetect;
  f.ConfigSet(at, 2, status | 1u << 3);  // presence detect changed
  std::lock_guard<std::mutex> lock(mu_);
  // An inserted card stays off if the slot's power is off; turning the power on later starts it.
  PowerBehind(present && powered_);
}

bool PciBridge::SlotPowered() {
  std::lock_guard<std::mutex> lock(mu_);
  return powered_;
}

std::unique_ptr<DeviceModel> CreateBridge(ModelContext& context) {
  return std::make_unique<PciBridge>(context.address,
                                     BridgeConfig::FromParams(context.params, context.address));
}

}  // namespace sim
