// The Cirra adapter model: its PCI function and BARs, the I/O and flash
// windows, the board's parameters and its factory EEPROM.
#include "sim/models/cirra.h"

#include "sim/config_space.h"
#include "sim/params.h"

#include <iterator>

namespace sim {
namespace cirra {

// Turns a parameter set into a working PCI adapter. Config::From checks the settings, and the
// resulting Config then decides the EEPROM image, the PCI header and which BAR windows exist.
// CirraDevice gathers the rows of its parts into one register file and only then lets the parts
// hook it. The register BAR is that file itself, the I/O window forwards to it, and the flash
// window consults it before passing on a write. AddCirra and the registrar at the end are the two
// ways to create the device here.
Config Config::From(const PciAddress& at, Params& params) {
  Config c;
  c.device_id = params.U16("device_id", nalids::cirra::kDeviceIds[0]);
  c.mac = DefaultMacAddress(at);
  if (params.Has("mac_address")) {
    if (!ParseMacAddress(params.String("mac_address", ""), &c.mac)) {
      params.Fail("mac_address", "expected six bytes such as 02:7E:57:00:16:00");
    }
  }
  c.flash_size = static_cast<uint32_t>(params.Size("flash_size", c.flash_size, 0x80000));
  // Size zero means no flash: the constructor then creates neither the part nor its BAR.
  switch (c.flash_size) {
    case 0:
    case 0x10000:
    case 0x20000:
    case 0x40000:
    case 0x80000:
      break;
    default:
      params.Fail("flash_size", "0 (no flash), 64K, 128K, 256K or 512K");
  }
  // The parallel part's JEDEC id by its size (the library's parallel list).
  static constexpr struct {
    uint32_t size;
    uint8_t device;
  } kParts[] = {{0x10000, 0xB4}, {0x20000, 0xD5}, {0x40000, 0xD6}, {0x80000, 0xD7}};
  // Size 0x20000 selects device id 0xD5, for instance. Size 0 matches no entry and leaves
  // flash_device at its default, which goes unused because no flash part is built.
  for (const auto& part : kParts) {
    if (part.size == c.flash_size) c.flash_device = part.device;
  }
  c.io_bar = params.Bool("io_bar", c.io_bar);
  c.pcix = params.Bool("pcix", c.pcix);
  c.bus_speed = params.U32("bus_speed", c.bus_speed);
  if (c.bus_speed > 3) params.Fail("bus_speed", "0 to 3");
  c.bus_width_64 = params.Bool("bus_width_64", c.bus_width_64);
  c.config_39 = params.U32("config_39", c.config_39);
  c.link_partner = params.Bool("link_partner", c.link_partner);
  c.loopback_plug = params.Bool("loopback_plug", c.loopback_plug);
  c.optics_vendor = params.String("optics_vendor", c.optics_vendor);
  if (c.optics_vendor.size() != 5) params.Fail("optics_vendor", "five letters");
  return c;
}

// The thresholds run from large to small, so the first match wins: 0x40000 gives 0x400, while both
// 0x10000 and 0 fall through to code 0.
uint16_t FlashSizeCode(uint32_t flash_size) {
  if (flash_size >= 0x80000) return 0x600;
  if (flash_size >= 0x40000) return 0x400;
  if (flash_size >= 0x20000) return 0x200;
  return 0;
}

std::vector<uint16_t> FactoryEeprom(const Config& config) {
  std::vector<uint16_t> words(kEepromWords, 0);
  for (uint32_t i = 0; i < 3; ++i) {
    // Each word holds two address bytes with the earlier one in the low half. 02:7E:57:00:16:00
    // becomes 0x7E02, 0x0057, 0x0016.
    words[i] = static_cast<uint16_t>(config.mac[2 * i] | config.mac[2 * i + 1] << 8);
  }
  words[kEepromSignatureWord] = kEepromSignature;
  words[kEepromDeviceIdWord] = config.device_id;
  words[kEepromFlashSizeWord] = FlashSizeCode(config.flash_size);
  // The checksum comes last because it covers every word before its own. It is chosen so that
  // words 0 to kEepromChecksumWord add up to kEepromChecksumSum modulo 0x10000, so a change to a
  // covered word needs a new checksum.
  uint16_t sum = 0;
  for (uint32_t i = 0; i < kEepromChecksumWord; ++i) sum = static_cast<uint16_t>(sum + words[i]);
  words[kEepromChecksumWord] = static_cast<uint16_t>(kEepromChecksumSum - sum);
  return words;
}

// The writable masks are looked up in kRegisterTestRows, so ring registers accept the same bits
// that table lists. kNames and kOffsets are matched by index and must stay in the same order.
void RingPart::AddRows(std::vector<RegisterSpec>& rows) const {
  static const char* const kNames[] = {
      "RX_BASE_LOW", "RX_BASE_HIGH", "RX_LENGTH", "RX_HEAD", "RX_TAIL", "REG_138",
      "TX_BASE_LOW", "TX_BASE_HIGH", "TX_LENGTH", "TX_HEAD", "TX_TAIL", "REG_628"};
  static constexpr uint32_t kOffsets[] = {kRxBaseLow, kRxBaseHigh, kRxLength, kRxHead,
                                          kRxTail,    kReg138,     kTxBaseLow, kTxBaseHigh,
                                          kTxLength,  kTxHead,     kTxTail,    kReg628};
  for (size_t i = 0; i < std::size(kOffsets); ++i) {
    // An offset without a test row keeps mask 0, so none of its bits is declared writable.
    uint32_t writable = 0;
    for (const RegisterTestRow& row : kRegisterTestRows) {
      if (row.offset == kOffsets[i]) writable = row.writable;
    }
    rows.push_back({.offset = kOffsets[i], .name = kNames[i], .writable = writable});
  }
}

}  // namespace cirra

// BAR 2: the address port at +0 and the data port at +4, which reaches the
// register the address names with its full bus semantics.
class CirraDevice::IoWindow : public MmioTarget {
 public:
  explicit IoWindow(RegisterFile& regs) : regs_(regs) {}
  // Only 4-byte accesses at offsets 0 and 4 mean anything; others read 0. Going through regs_.Read
  // keeps side effects: with 0x2078 in the address port, reading the data port returns the
  // missed-frame count and clears it.
  uint64_t Read(uint64_t offset, unsigned size) override {
    if (offset == 0 && size == 4) return address_;
    if (offset == 4 && size == 4) {
      return address_ + 4 <= cirra::kRegisterSetSize ? regs_.Read(address_, 4) : 0xFFFFFFFF;
    }
    return 0;
  }
  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    if (offset == 0 && size == 4) {
      address_ = static_cast<uint32_t>(value);
    } else if (offset == 4 && size == 4 && address_ + 4 <= cirra::kRegisterSetSize) {
      regs_.Write(address_, 4, value);
    }
  }

 private:
  RegisterFile& regs_;
  // Atomic so that concurrent port accesses see a whole address. Selecting an address and using
  // the data port remain two steps, so callers sharing the window must keep each pair together.
  std::atomic<uint32_t> address_{0};
};

// BAR 1: the parallel flash, byte by byte; writes reach the part only while
// register 0x18's write-enable field reads 0x20.
class CirraDevice::FlashWindow : public MmioTarget {
 public:
  FlashWindow(ParallelFlash& flash, RegisterFile& regs) : flash_(flash), regs_(regs) {}
  uint64_t Read(uint64_t offset, unsigned size) override {
    // Held over the whole access, so the bytes of one wide read are not mixed with another
    // thread's flash commands.
    std::lock_guard<std::mutex> lock(mu_);
    uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i) {
      // The lowest offset lands in the lowest bits: bytes 11 22 33 44 (hex) read as 0x44332211.
      v |= uint64_t{flash_.Read(static_cast<uint32_t>(offset + i))} << (8 * i);
    }
    return v;
  }
  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    // While the field holds another value the write is dropped without touching the flash, so a
    // command sequence started then has no effect.
    if ((regs_.Peek(cirra::kEec) & cirra::kEecFlashField) != cirra::kEecFlashWriteEnable) return;
    std::lock_guard<std::mutex> lock(mu_);
    for (unsigned i = 0; i < size; ++i) {
      flash_.Write(static_cast<uint32_t>(offset + i), static_cast<uint8_t>(value >> (8 * i)));
    }
  }

 private:
  ParallelFlash& flash_;
  RegisterFile& regs_;
  std::mutex mu_;
};

// The two callbacks given to dma_ capture this and look up the machine and the plug when called,
// not during construction. Host memory therefore reads as null until the device has a machine.
CirraDevice::CirraDevice(const PciAddress& at, Params& params)
    : config_(cirra::Config::From(at, params)),
      eeprom_(cirra::kEepromWords),
      mac_(config_, eeprom_),
      eeprom_part_(eeprom_),
      mdio_(config_),
      dma_(
          stats_, fifo_,
          [this](uint64_t phys, uint64_t length) -> uint8_t* {
            SimMachine* m = machine();
            return m != nullptr ? static_cast<uint8_t*>(m->HostOf(phys, length)) : nullptr;
          },
          [this] { return mac_.LoopbackPlug(); }) {
  eeprom_.words() = cirra::FactoryEeprom(config_);
  parts_ = {&mac_, &rings_, &eeprom_part_, &mdio_, &stats_, &fifo_, &dma_};
  // The rows of all parts must be collected before AttachAll, because parts hook registers that
  // other parts declare: dma_ hooks the transmit tail and control, for which it adds no rows
  // itself.
  regs_ = std::make_unique<RegisterFile>(cirra::kRegisterSetSize, CollectRows(parts_));
  AttachAll(parts_, *regs_);
  AddAllFaults(parts_, mutable_faults());
  // A reset requested through mac_ reaches every entry of parts_, so a new part must be added to
  // that list to be reset.
  mac_.SetResetAction([this](HookContext& ctx) { ResetAll(parts_, ctx); });

  Type0Header h;
  h.vendor_id = nalids::kVendorId;
  h.device_id = config_.device_id;
  h.revision = 1;
  h.class_code = 0x020000;
  h.subsystem_vendor_id = nalids::kVendorId;
  h.subsystem_id = 0x0001;
  h.bars[cirra::kRegisterBar] = {BarKind::kMemory32, cirra::kRegisterSetSize};
  if (config_.flash_size != 0) h.bars[cirra::kFlashBar] = {BarKind::kMemory32, config_.flash_size};
  if (config_.io_bar) h.bars[cirra::kIoBar] = {BarKind::kIo, cirra::kIoBarSize};
  // Runs after the defaults are filled in and before BuildType0 uses the header, so whatever it
  // changes in h reaches config space.
  ApplyIdentityParams(params, h);
  PciDevice& fn = AddFunction(at);
  fn.BuildType0(h);
  AddPowerManagementCapability(fn.config(), 0x40);
  fn.config().Set(cirra::kConfig39Offset, 4, config_.config_39);
  fn.config().SetWritable(cirra::kConfig39Offset, 4, 0xFFFFFFFF);
  fn.AttachBar(cirra::kRegisterBar, regs_.get());
  // The same condition sized the BAR above; the two must agree, or a BAR would be left without a
  // target.
  if (config_.flash_size != 0) {
    ParallelFlashConfig fc;
    fc.size = config_.flash_size;
    fc.manufacturer = config_.flash_manufacturer;
    fc.device = config_.flash_device;
    flash_ = std::make_unique<ParallelFlash>(fc);
    flash_window_ = std::make_unique<FlashWindow>(*flash_, *regs_);
    fn.AttachBar(cirra::kFlashBar, flash_window_.get());
  }
  if (config_.io_bar) {
    io_ = std::make_unique<IoWindow>(*regs_);
    fn.AttachBar(cirra::kIoBar, io_.get());
  }
  port_ = std::make_unique<SimpleNetworkPort>(config_.mac, LinkStatus{true, 10000, true});
  fn.SetNetworkPort(port_.get());
}

// Defined here, where the nested window classes are complete and can be destroyed.
CirraDevice::~CirraDevice() = default;

// Null when the io_bar parameter is off.
MmioTarget* CirraDevice::io_window() {
  return io_.get();
}

// Null when the flash size is 0.
MmioTarget* CirraDevice::flash_window() {
  return flash_window_.get();
}

// Uses an empty parameter set, so every setting takes its default. The machine takes ownership;
// the cast holds because the model was built as a CirraDevice in the same statement.
CirraDevice& AddCirra(SimMachine& machine, const PciAddress& at) {
  Params params;
  return static_cast<CirraDevice&>(machine.AddModel(std::make_unique<CirraDevice>(at, params)));
}

namespace {
// Constructing this object at program start registers the factory under kCirraModel; the factory
// passes on the caller's address and parameters.
ModelRegistrar kRegistrar(kCirraModel, [](ModelContext& ctx) {
  return std::make_unique<CirraDevice>(ctx.address, ctx.params);
});
}  // namespace

}  // namespace sim
