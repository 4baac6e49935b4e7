// The Elvo adapter model: its two functions, the windows with their
// index/data pairs over the one indexed space, the set-up registers, the
// board's parameters and its factory EEPROM.
#include "sim/models/elvo.h"

#include <iterator>

#include "sim/params.h"

namespace sim {
namespace elvo {

namespace {

// Turns a set of parameters into a simulated PCI network adapter with one function per port. The
// constructor builds the configuration first, then the shared storage and the register rows, then
// the register files with their hooks, and finally the PCI functions. One register file holds
// every function's window and the indexed space, so state reached through one BAR is visible
// through the others. FunctionBar routes each BAR access to the function's own EEPROM and flash
// registers, through an index/data pair into the indexed space, or to the window itself.
// MacPart::Admits reads the same registers back to decide whether a frame may enter a port.
constexpr uint32_t kAllBits = 0xFFFFFFFF;

// The row has all 32 bits writable and this part attaches no behaviour to it, so it simply stores
// what the module writes for others to read.
void AddPlain(std::vector<RegisterSpec>& rows, uint32_t offset, const char* name,
              uint32_t count = 1, uint32_t stride = 0) {
  rows.push_back({.offset = offset,
                  .name = name,
                  .writable = kAllBits,
                  .count = count,
                  .stride = stride});
}

}  // namespace

// The steps build on each other: the function count decides which ports are mirrored, and the PHY
// types must be settled before the addresses, whose defaults depend on them.
Config Config::From(const PciAddress& at, Params& params) {
  Config c;
  c.device_id = params.U16("device_id", nalids::kElvoDeviceIds[0]);
  c.mac = DefaultMacAddress(at);
  if (params.Has("mac_address")) {
    if (!ParseMacAddress(params.String("mac_address", ""), &c.mac)) {
      params.Fail("mac_address", "expected six bytes such as 02:5C:5C:00:18:00");
    }
  }
  // The upper bound alone would let 3 through, so the next line also insists on one of the two
  // board sizes. Later code tests for exactly kPorts to recognise the smaller board.
  const uint64_t functions = params.Number("functions", kPorts, kMaxPorts);
  if (functions != kPorts && functions != kMaxPorts) params.Fail("functions", "2 or 4 ports");
  c.functions = static_cast<uint32_t>(functions);
  // Ports 2 and 3 of a two-port board exist only in the EEPROM, as ports 0
  // and 1 unless set.
  static const char* const kTypeName[kMaxPorts] = {"phy_type", "phy_type_port1", "phy_type_port2",
                                                   "phy_type_port3"};
  static const char* const kAddressName[kMaxPorts] = {"phy_address", "phy_address_port1",
                                                      "phy_address_port2", "phy_address_port3"};
  c.phy_type[0] = params.U8(kTypeName[0], 4);
  for (uint32_t p = 1; p < kMaxPorts; ++p) {
    // On a two-port board port 2 copies port 0 and port 3 copies port 1; otherwise ports 1 and up
    // copy port 0. The loop must run upwards, because port 3 needs port 1's final value.
    const uint8_t like = c.phy_type[c.functions == kPorts && p >= kPorts ? p - kPorts : 0];
    c.phy_type[p] = params.U8(kTypeName[p], like);
  }
  // All four entries are checked, even on a two-port board, because FactoryEeprom writes all four
  // into the image.
  for (uint8_t type : c.phy_type) {
    if (type == 0) params.Fail("phy_type", "a PHY type from 1 up");
  }
  c.phy_address[0] = params.U8(kAddressName[0], 0);
  for (uint32_t p = 1; p < kMaxPorts; ++p) {
    // A clause-22 PHY answers at its address alone: each port its own.
    uint8_t like = IsClause22Type(c.phy_type[p]) ? static_cast<uint8_t>(c.phy_address[0] + p)
                                                 : c.phy_address[0];
    // Mirroring overrides the default chosen above. With a base address of 0 and clause-22 PHYs, a
    // two-port board gets 0, 1, 0, 1 and a four-port board 0, 1, 2, 3.
    if (c.functions == kPorts && p >= kPorts) like = c.phy_address[p - kPorts];
    c.phy_address[p] = params.U8(kAddressName[p], like);
  }
  for (uint32_t p = 0; p < c.functions; ++p) {
    // A clause-22 PHY uses its address as it is, while other types add the port number. A shared
    // address of 30 thus gives 30 and 31 on two ports, but port 2 of a four-port board would reach
    // 32 and fail. Mirrored ports that have no function are not checked.
    const uint32_t bus = c.phy_address[p] + (IsClause22Type(c.phy_type[p]) ? 0 : p);
    if (bus > 31) params.Fail("phy_address", "the PHY's bus address must stay below 32");
  }
  c.phy_id = params.U32("phy_id", kDefaultPhyId);
  c.phy_speed_code = params.U16("phy_speed_code", c.phy_speed_code);
  c.eeprom_blank = params.Bool("eeprom_blank", false);
  c.flash_blank = params.Bool("flash_blank", false);
  c.link_partner = params.Bool("link_partner", true);
  c.loopback_plug = params.Bool("loopback_plug", false);
  c.ports_wired = params.Bool("ports_wired", false);
  c.firmware_running = params.Bool("phy_firmware_running", false);
  return c;
}

// A blank EEPROM is all ones and skips the image builder, so it has no section headers and no
// checksum. Otherwise the image carries the base MAC address only; the per-function addresses are
// derived in the ElvoDevice constructor.
std::vector<uint16_t> FactoryEeprom(const Config& config) {
  if (config.eeprom_blank) return std::vector<uint16_t>(kEepromWords, 0xFFFF);
  EepromImageConfig image;
  std::copy(config.mac.begin(), config.mac.end(), image.mac.begin());
  for (uint32_t p = 0; p < kMaxPorts; ++p) {
    image.phy_type[p] = config.phy_type[p];
    image.phy_address[p] = config.phy_address[p];
  }
  return BuildEepromImage(image);
}

void WindowPart::AddRows(std::vector<RegisterSpec>& rows) const {
  static const char* const kPairNames[kPairs] = {"PAIR_INDEX0", "PAIR_INDEX1", "PAIR_INDEX2",
                                                 "PAIR_INDEX3"};
  static const char* const kResetNames[kMaxPorts] = {"RESET_CONTROL", "RESET_CONTROL_F1",
                                                     "RESET_CONTROL_F2", "RESET_CONTROL_F3"};
  for (uint32_t f = 0; f < ports_; ++f) {
    AddPlain(rows, WindowAt(f, kResetControl), kResetNames[f]);
    // Only the index half of a pair gets a row. The data half needs no storage, since
    // FunctionBar::Indexed catches it before the window is consulted.
    for (uint32_t n = 0; n < kPairs; ++n) AddPlain(rows, WindowAt(f, PairIndex(n)), kPairNames[n]);
  }
}

void MacPart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.push_back({.offset = IndexedAt(kResetState), .name = "RESET_STATE", .reset = kResetStateReady});
  AddPlain(rows, IndexedAt(kGlobalSetup), "GLOBAL_SETUP");
  AddPlain(rows, IndexedAt(kGlobalSetup2), "GLOBAL_SETUP2");
  for (uint32_t p = 0; p < ports_; ++p) {
    // Per-port registers repeat at this block offset, while the rows outside the loop exist once
    // and are shared by all ports.
    const uint32_t b = PortBlock(p);
    AddPlain(rows, IndexedAt(kTxEnable + b), "TX_ENABLE");
    AddPlain(rows, IndexedAt(kPhyInterface + b), "PHY_INTERFACE");
    AddPlain(rows, IndexedAt(kPortSetup + b), "PORT_SETUP");
    AddPlain(rows, IndexedAt(kRxEnable + b), "RX_ENABLE");
    AddPlain(rows, IndexedAt(kPortSetup2 + b), "PORT_SETUP2");
    AddPlain(rows, IndexedAt(kPortControl + b), "PORT_CONTROL");
    AddPlain(rows, IndexedAt(kLaneSetup + b), "LANE_SETUP");
    AddPlain(rows, IndexedAt(kLaneSetup2 + b), "LANE_SETUP2");
  }
  AddPlain(rows, IndexedAt(kRxSetup), "RX_SETUP");
  AddPlain(rows, IndexedAt(kRxSetupTable), "RX_SETUP_TABLE", kRxSetupTableCount, 4);
  AddPlain(rows, IndexedAt(kRxSetup2), "RX_SETUP2");
  AddPlain(rows, IndexedAt(kFilterFirst), "RX_FILTER", kFilterCount, 8);
  AddPlain(rows, IndexedAt(kRxAddressLow), "RX_ADDRESS_LOW");
  AddPlain(rows, IndexedAt(kRxAddressHigh), "RX_ADDRESS_HIGH");
}

// Tests run from the port's own enable to the shared filters, and the first that decides ends the
// search. The destination must point to at least six bytes.
bool MacPart::Admits(HookContext& ctx, uint32_t port, const uint8_t* destination) {
  // The filter registers are shared and hold one bit per port, so port 2 tests 0x4. The receive
  // enable is different: each port has its own register and uses bit 0.
  const uint64_t bit = uint64_t{1} << port;
  if (!(ctx.Get(IndexedAt(kRxEnable + PortBlock(port))) & 1)) return false;
  if (!(ctx.Get(IndexedAt(kFilterPortOn)) & bit)) return false;
  bool broadcast = true;
  for (int i = 0; i < 6; ++i) broadcast = broadcast && destination[i] == 0xFF;
  // Broadcast has to be settled before multicast, because an address of all 0xFF also has the
  // group bit set and would otherwise be judged by the multicast filter.
  if (broadcast) return (ctx.Get(IndexedAt(kFilterBroadcast)) & bit) != 0;
  if (destination[0] & 1) return (ctx.Get(IndexedAt(kFilterMulticast)) & bit) != 0;
  // Accepting all unicast comes before the address match, so it works even when no valid address
  // has been programmed.
  if (ctx.Get(IndexedAt(kFilterUnicastAll)) & bit) return true;
  if (!(ctx.Get(IndexedAt(kFilterAddress)) & bit)) return false;
  const uint64_t low = ctx.Get(IndexedAt(kRxAddressLow));
  const uint64_t high = ctx.Get(IndexedAt(kRxAddressHigh));
  if (!(high & kRxAddressValid)) return false;
  // The first two bytes sit in the low half of the high register and the other four in the low
  // register, most significant first. For 02:5C:5C:00:18:00 the high register's low half is 0x025C
  // and the low register is 0x5C001800. The pair is shared by all ports.
  const uint8_t address[6] = {static_cast<uint8_t>(high >> 8), static_cast<uint8_t>(high),
                              static_cast<uint8_t>(low >> 24), static_cast<uint8_t>(low >> 16),
                              static_cast<uint8_t>(low >> 8),  static_cast<uint8_t>(low)};
  for (int i = 0; i < 6; ++i) {
    if (address[i] != destination[i]) return false;
  }
  return true;
}

}  // namespace elvo

// A function's BAR 0: its window, with the pairs' data registers reaching
// the indexed space.
class ElvoDevice::FunctionBar : public MmioTarget {
 public:
  FunctionBar(RegisterFile& regs, RegisterFile& nvm, uint32_t function)
      : regs_(regs), nvm_(nvm), function_(function) {}

  uint64_t Read(uint64_t offset, unsigned size) override {
    // The EEPROM and flash registers live in this function's own file, which is addressed by the
    // plain BAR offset, with no WindowAt translation. Write must make the same tests in the same
    // order.
    if (IsNvm(offset)) return nvm_.Read(offset, size);
    uint32_t index = 0;
    if (Indexed(offset, size, &index)) {
      return index == kNone ? 0 : regs_.Read(elvo::IndexedAt(index), size);
    }
    return regs_.Read(elvo::WindowAt(function_, static_cast<uint32_t>(offset)), size);
  }
  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    if (IsNvm(offset)) {
      nvm_.Write(offset, size, value);
      return;
    }
    uint32_t index = 0;
    if (Indexed(offset, size, &index)) {
      // A write past the indexed space is dropped, matching the zero that Read returns there.
      if (index != kNone) regs_.Write(elvo::IndexedAt(index), size, value);
      return;
    }
    regs_.Write(elvo::WindowAt(function_, static_cast<uint32_t>(offset)), size, value);
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  // The EEPROM and flash registers, 0x20 to 0x2F.
  static bool IsNvm(uint64_t offset) {
    return offset >= elvo::kEepromCommand && offset < elvo::kFlashData + 4;
  }

  // Whether the access is to a pair's data register; the indexed offset it
  // reaches (kNone past the space).
  bool Indexed(uint64_t offset, unsigned size, uint32_t* index) {
    for (uint32_t n = 0; n < elvo::kPairs; ++n) {
      const uint32_t data = elvo::PairData(n);
      if (offset < data || offset >= data + 4) continue;
      // The index register is read afresh on each access, so it must be written before the data
      // register is used. Index 0x2100 with a 2-byte access at data + 2 reaches 0x2102. The sum is
      // 64 bits wide, so index 0xFFFFFFFE plus 2 exceeds the space instead of wrapping to 0.
      const uint64_t at =
          regs_.Read(elvo::WindowAt(function_, elvo::PairIndex(n)), 4) + (offset - data);
      *index = at + size <= elvo::kIndexedSize ? static_cast<uint32_t>(at) : kNone;
      return true;
    }
    return false;
  }

  RegisterFile& regs_;
  RegisterFile& nvm_;
  const uint32_t function_;
};

// The parts take their port count and settings from config_, so config_ has to be initialised
// before them.
ElvoDevice::ElvoDevice(const PciAddress& at, Params& params)
    : config_(elvo::Config::From(at, params)),
      window_(config_.functions),
      mac_(config_.functions),
      phy_(config_),
      queues_(phy_,
              [this](uint64_t phys, uint64_t length) -> uint8_t* {
                // The machine is looked up at each call rather than captured, and the queue engine
                // gets null while the device has none.
                SimMachine* m = machine();
                return m != nullptr ? static_cast<uint8_t*>(m->HostOf(phys, length)) : nullptr;
              },
              config_.functions) {
  // Replaces the default image that Nvm's own constructor built.
  nvm_.eeprom = elvo::FactoryEeprom(config_);
  if (!config_.flash_blank) {
    // A header ahead of the erased rest.
    static constexpr uint8_t kHeader[8] = {0xAA, 0x55, 0x45, 0x4C, 0x56, 0x4F, 0x01, 0x00};
    // Only the first eight bytes change; the rest keeps the 0xFF that Nvm filled in.
    std::copy(std::begin(kHeader), std::end(kHeader), nvm_.flash.memory().begin());
  }
  for (uint32_t f = 0; f < config_.functions; ++f) {
    // The adapter's storage faults are declared once, by function 0's part.
    eeprom_parts_[f] = std::make_unique<elvo::EepromPart>(nvm_, f == 0);
    flash_parts_[f] = std::make_unique<elvo::FlashPart>(nvm_);
    const std::vector<ModelPart*> nvm_parts = {eeprom_parts_[f].get(), flash_parts_[f].get()};
    // Each function has separate command and data registers over the one nvm_, so a word stored
    // through one function can be read through another. Rows must be collected before the file
    // exists, and hooks attached after.
    nvm_regs_[f] = std::make_unique<RegisterFile>(elvo::kWindowSize, CollectRows(nvm_parts));
    AttachAll(nvm_parts, *nvm_regs_[f]);
    AddAllFaults(nvm_parts, mutable_faults());
  }

  parts_ = {&window_, &mac_, &phy_, &queues_};
  regs_ = std::make_unique<RegisterFile>(elvo::kFileSize, CollectRows(parts_));
  AttachAll(parts_, *regs_);
  AddAllFaults(parts_, mutable_faults());

  // Both functions carry the identity the parameters give.
  Type0Header identity;
  identity.vendor_id = nalids::kElvoVendorId;
  identity.device_id = config_.device_id;
  identity.revision = 1;
  identity.class_code = 0x020000;
  identity.subsystem_vendor_id = nalids::kElvoVendorId;
  identity.subsystem_id = nalids::kElvoSubsystemId;
  identity.bars[0] = {BarKind::kMemory32, elvo::kWindowSize};
  // Applied after the defaults above so that the parameters can override them.
  ApplyIdentityParams(params, identity);
  for (uint32_t f = 0; f < config_.functions; ++f) {
    Type0Header h = identity;
    // PCI software looks at the multi-function bit in function 0 to decide whether to probe the
    // others.
    h.multi_function = f == 0;
    PciAddress address = at;
    address.function = static_cast<uint8_t>(at.function + f);
    PciDevice& fn = AddFunction(address);
    fn.BuildType0(h);
    AddPowerManagementCapability(fn.config());
    AddPciExpressCapability(fn.config(), {.max_payload_supported = 1, .link_width = 8});
    // Takes references to both register files, which must therefore exist by now. The bars_ array
    // keeps ownership; the PCI function gets a plain pointer.
    bars_[f] = std::make_unique<FunctionBar>(*regs_, *nvm_regs_[f], f);
    fn.AttachBar(0, bars_[f].get());
    MacAddress mac = config_.mac;
    // Function f's address is the base with f added to the last byte, so a base ending in 00 gives
    // function 1 an address ending in 01.
    mac[5] = static_cast<uint8_t>(mac[5] + f);
    ports_[f] = std::make_unique<SimpleNetworkPort>(mac, LinkStatus{true, 10000, true});
    fn.SetNetworkPort(ports_[f].get());
  }
}

// Defaulted here, where FunctionBar is a complete type, as deleting one through a unique_ptr
// requires.
ElvoDevice::~ElvoDevice() = default;

// The function must be below config_.functions, since only those entries are filled.
MmioTarget& ElvoDevice::window(uint32_t function) {
  return *bars_.at(function);
}

// Bypasses the index/data pairs and leaves their index registers untouched, but still goes through
// the register file, so reading a clear-on-read counter clears it.
uint32_t ElvoDevice::ReadIndexed(uint32_t index) {
  return static_cast<uint32_t>(regs_->Read(elvo::IndexedAt(index), 4));
}

void ElvoDevice::WriteIndexed(uint32_t index, uint32_t value) {
  regs_->Write(elvo::IndexedAt(index), 4, value);
}

// Uses an empty parameter set, which gives the two-port board with every default from
// Config::From. The machine takes ownership.
ElvoDevice& AddElvo(SimMachine& machine, const PciAddress& at) {
  Params params;
  return static_cast<ElvoDevice&>(machine.AddModel(std::make_unique<ElvoDevice>(at, params)));
}

namespace {
// Constructed during static initialisation, which makes the model available by name with the
// parameters taken from the context.
ModelRegistrar kRegistrar(kElvoModel, [](ModelContext& ctx) {
  return std::make_unique<ElvoDevice>(ctx.address, ctx.params);
});
}  // namespace

}  // namespace sim
