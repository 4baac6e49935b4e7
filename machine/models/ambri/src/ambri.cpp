#include "sim/models/ambri.h"
#include "sim/models/ambri_phy_cable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/config_space.h"
#include "sim/models/ambri_phy.h"

namespace sim {

using namespace ambri;

namespace {

constexpr uint32_t kCtrlMasterDisable = 1u << 2;
constexpr uint32_t kCtrlPhyReset = 1u << 31;
constexpr uint32_t kEecdAutoRead = 0x200;
// The packet-buffer line window and size registers of AmbriZ and later.
constexpr unsigned kTypeAmbriZ = 30;
constexpr unsigned kTypeAmbriY = 29;
constexpr unsigned kTypeAmbriAD = 34;

// The CRC-8 (polynomial 0x07, MSB first, start 0) of NVM bytes [first, end).
uint8_t SectionCrc8(const std::vector<uint16_t>& words, uint32_t first, uint32_t end) {
  uint8_t crc = 0;
  for (uint32_t b = first; b < end; ++b) {
    crc ^= static_cast<uint8_t>(b & 1 ? words[b / 2] >> 8 : words[b / 2]);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}
// The family's device IDs: the n-th of a MAC type's block, n below the
// block's count.
bool IsAmbriDeviceId(uint16_t device_id) {
  const unsigned type = nalids::AmbriMacTypeOf(device_id);
  return type >= 1 && type < nalids::kAmbriMacTypes &&
         device_id - nalids::AmbriDeviceId(type, 0) < nalids::kAmbriDeviceIdCount[type];
}

bool IsAmbriA(uint16_t device_id) {
  return device_id == nalids::AmbriDeviceId(1, 0);
}

// The factory MAC address as the network port shows it.
MacAddress PortAddress(uint64_t mac) {
  MacAddress address{};
  for (int i = 0; i < 6; i++) address[i] = static_cast<uint8_t>(mac >> (40 - 8 * i));
  return address;
}

}  // namespace

// The port as the operating system sees it: the factory MAC address and the
// link the model reports in STATUS.
class AmbriDevice::Port : public NetworkPort {
 public:
  Port(const AmbriDevice& device, const MacAddress& mac) : device_(device), mac_(mac) {}
  MacAddress PermanentMacAddress() override { return mac_; }
  MacAddress CurrentMacAddress() override { return mac_; }
  // A copper board's link over its cable.
  LinkStatus Link() override {
    const LinkStatus link = device_.CurrentLink();
    return device_.cable_ != nullptr ? device_.cable_->Limit(link) : link;
  }

 private:
  const AmbriDevice& device_;
  const MacAddress mac_;
};

AmbriDevice::AmbriDevice(const PciAddress& at, Params& params)
    : nvm_(1) {
  Type0Header h;
  h.vendor_id = nalids::kVendorId;
  h.device_id = nalids::AmbriDeviceId(30, 0);
  h.revision = 1;
  h.class_code = 0x020000;
  h.subsystem_vendor_id = nalids::kVendorId;
  h.subsystem_id = 0x0001;
  h.bars[kRegisterBar] = {BarKind::kMemory32, kRegisterSize};
  ApplyIdentityParams(params, h);
  // The MSI-X table's BAR (the DMA engine builds the capability and table).
  if (MsixTableSize(h.device_id) != 0) h.bars[kMsixBar] = {BarKind::kMemory32, kMsixBarSize};
  device_id_ = h.device_id;
  lan_id_ = at.function & 3;

  // AmbriA to AmbriF carry a Microwire EEPROM, the later groups an SPI part
  // unless the description says otherwise.
  const unsigned group = nalids::AmbriMacTypeOf(device_id_);
  constexpr unsigned kLastMicrowireOnlyGroup = 8;  // AmbriF's second type
  const bool microwire_only = group >= 1 && group <= kLastMicrowireOnlyGroup;
  const std::string bus = params.String("nvm", microwire_only ? "microwire" : "spi");
  if (bus == "spi" && !microwire_only) {
    nvm_bus_ = NvmBus::kSpi;
  } else if (bus == "microwire") {
    nvm_bus_ = NvmBus::kMicrowire;
  } else if (bus == "spi") {
    params.Fail("nvm", "AmbriA to AmbriF carry a Microwire EEPROM");
  } else {
    params.Fail("nvm", "expected \"spi\" or \"microwire\"");
  }
  const bool spi = nvm_bus_ == NvmBus::kSpi;
  // The four-port groups (AmbriAA to AmbriAC) keep a 64-word section per port
  // (the last at words 0x100 to 0x13F): their part holds 512 words. AmbriAD
  // to AmbriAF have a 4 KB shadow RAM (2,048 words).
  constexpr unsigned kFirstFourPortGroup = 31, kLastFourPortGroup = 33;
  constexpr unsigned kFirstShadowRamGroup = 34, kLastShadowRamGroup = 36;
  const bool four_ports = group >= kFirstFourPortGroup && group <= kLastFourPortGroup;
  const bool shadow_ram = group >= kFirstShadowRamGroup && group <= kLastShadowRamGroup;
  const uint32_t default_words = !spi ? 64 : shadow_ram ? 2048 : four_ports ? 512 : 256;
  const uint32_t words = static_cast<uint32_t>(params.Number("nvm_words", default_words, 32768));
  if (words < 64 || (words & (words - 1)) != 0) {
    params.Fail("nvm_words", "a power of two from 64 to 32768");
  }
  nvm_ = Eeprom(words);
  // SPI parts of up to 256 words take 8 address bits (the ninth travels in
  // the command); Microwire parts address words.
  const uint32_t default_bits = spi ? (words <= 256 ? 8 : 16) : nvm_.address_bits();
  nvm_address_bits_ = static_cast<uint32_t>(params.Number("nvm_address_bits", default_bits, 16));
  nvm_part_ = std::make_unique<NvmPart>(*this, spi, nvm_address_bits_);

  uint64_t mac = 0x027E57000000ull | static_cast<uint64_t>(at.bus) << 8 |
                 static_cast<uint64_t>(at.device << 3 | at.function);
  const std::string text = params.String("mac_address", "");
  if (!text.empty()) {
    unsigned b[6];
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) !=
        6) {
      params.Fail("mac_address", "expected six hexadecimal bytes separated by ':'");
    }
    mac = 0;
    for (unsigned byte : b) mac = mac << 8 | (byte & 0xFF);
  }
  std::vector<uint16_t> image(0x3F, 0xFFFF);
  for (int i = 0; i < 3; i++) {
    const uint8_t lo = static_cast<uint8_t>(mac >> (40 - 16 * i));
    const uint8_t hi = static_cast<uint8_t>(mac >> (32 - 16 * i));
    image[i] = static_cast<uint16_t>(hi << 8 | lo);
  }
  // Word 0x12 carries the part's size as a factory image does: log2(words)
  // - 6 in bits 10-13 (one less in bits 10-12 on the groups before AmbriI,
  // with bit 9 for 16 address bits); its other bits stay erased.
  {
    uint16_t field = 0;
    for (uint32_t w = words; w > 64; w >>= 1) field++;
    constexpr unsigned kFirstNewSizeWordGroup = 13;  // AmbriI
    if (group >= kFirstNewSizeWordGroup) {
      image[0x12] = static_cast<uint16_t>((image[0x12] & ~0x3C00) | field << 10);
    } else {
      const uint16_t old_field = field != 0 ? field - 1 : 0;
      image[0x12] = static_cast<uint16_t>((image[0x12] & ~0x1E00) | old_field << 10 |
                                          (nvm_address_bits_ == 16 ? 0x0200 : 0));
    }
  }
  const std::string nvm_image = params.String("nvm_image", "blank");
  constexpr unsigned kFirstFlopGroup = 15, kLastFlopGroup = 17;  // AmbriK to AmbriM
  const bool flop_words = group >= kFirstFlopGroup && group <= kLastFlopGroup;
  if (nvm_image == "configured") {
    image[0x0A] = static_cast<uint16_t>((image[0x0A] & 0x3FFF) | 0x4000);
    image[0x12] = static_cast<uint16_t>((image[0x12] & 0x3FFF) | 0x4000);
    image[0x13] = static_cast<uint16_t>((image[0x13] & 0x3FFF) | 0x8000);
    // AmbriK to AmbriM keep their size in word 0x0F; their word 0x12 is
    // the flash configuration word, whose factory value carries the 0x7E
    // signature in bits 14-9 (valid: bits 15:14 = 01) and bit 4. With the
    // NVM in flash the flash's words follow below.
    if (flop_words) image[0x12] = 0x7E10;
  } else if (nvm_image != "blank") {
    params.Fail("nvm_image", "expected \"blank\" or \"configured\"");
  }
  LoadNvm(image);
  if (nvm_image == "configured") {
    // The four-port groups close the sections of ports 1 to 3 (words 0x80,
    // 0xC0 and 0x100) with their own checksums too.
    std::vector<uint16_t>& w = nvm_.words();
    if (four_ports && w.size() >= 0x140) {
      for (uint32_t section : {0x80u, 0xC0u, 0x100u})
        w[section + 0x3F] = ChecksumWord(std::span<const uint16_t>(w.data() + section, 0x3F));
    }
    // AmbriY and AmbriZ: one manageability section (length word 0x56 = 64
    // words: bytes 128 to 494) closed by its CRC-8 in the high byte of word
    // 0xF7, and no firmware modules (pointer words 0x50 and 0x57 = 0).
    const unsigned type = nalids::AmbriMacTypeOf(device_id_);
    if ((type == kTypeAmbriY || type == kTypeAmbriZ) && w.size() > 0xF7) {
      w[0x54] = 0;
      w[0x56] = 64;
      w[0x50] = 0;
      w[0x57] = 0;
      w[0xF7] = static_cast<uint16_t>(w[0xF7] & 0x00FF);
      w[0xF7] = static_cast<uint16_t>(w[0xF7] | SectionCrc8(w, 128, 495) << 8);
    }
  }

  chipset_ = std::make_unique<ChipsetPart>(device_id_, params, nvm_.words());
  const std::string phy = params.String("phy", "none");
  if (phy != "none" && IsAmbriA(device_id_)) params.Fail("phy", "AmbriA boards have no PHY");
  if (phy != "none") {
    const uint32_t id = params.U32("phy_id", 0);
    if (id == 0) params.Fail("phy_id", "a PHY needs its identifier");
    const uint8_t address = static_cast<uint8_t>(params.Number("phy_address", 1, 31));
    // The dn generation behind AmbriR to AmbriX answers at addresses 1 and 2.
    constexpr unsigned kFirstDnGroup = 22, kLastDnGroup = 28;
    const bool dn = group >= kFirstDnGroup && group <= kLastDnGroup;
    PhyConfig config;
    if (phy == "m88") {
      config = PhyConfig::M88(id, address);
    } else if (phy == "tarn") {
      config = PhyConfig::Tarn(id, address);
    } else if (phy == "tarn3") {
      config = PhyConfig::Tarn3(id, address);
    } else if (phy == "orla") {
      config = PhyConfig::Orla(id, address);
    } else if (phy == "wex") {
      config = PhyConfig::Wex(id);
    } else if (phy == "ambriphyb") {
      config = PhyConfig::Dn(id, true);
    } else if (phy == "ambriphya" || phy == "ambriphyc" || phy == "ambriphyg") {
      config = dn ? PhyConfig::Dn(id, false) : PhyConfig::AmbriPhyA(id, address);
    } else if (phy == "ambriphye") {
      config = PhyConfig::AmbriPhyE(id, address);
    } else if (phy == "ambriphyf") {
      config = PhyConfig::AmbriPhyF(id, address);
    } else {
      params.Fail("phy",
                  "expected \"none\", \"m88\", \"tarn\", \"tarn3\", \"orla\", \"wex\", "
                  "\"ambriphya\", \"ambriphyb\", \"ambriphyc\", \"ambriphyg\", \"ambriphye\" "
                  "or \"ambriphyf\"");
    }
    own_phy_ = std::make_unique<PhyBusModel>();
    own_phy_->AddPhy(config).SetCableTest(std::make_shared<PhyCableTest>(
        CableTestKindOf(phy, id, nalids::AmbriMacTypeOf(device_id_))));
    AttachPhy(own_phy_.get());
    // The copper PHY's cable; a description's cable block sets it.
    cable_ = std::make_unique<Cable>();
    own_phy_->phy().SetCable(cable_.get());
  }

  server_ = std::make_unique<ServerPart>(device_id_, params, nvm_, nvm_address_bits_);
  pci_ = std::make_unique<PciPart>(device_id_, params);
  diag_ = std::make_unique<DiagPart>(device_id_);
  otp_ = std::make_unique<OtpPart>(device_id_);
  fw_update_ = std::make_unique<FirmwareUpdatePart>(device_id_, nvm_);
  security_ = std::make_unique<SecurityPart>(device_id_);
  timesync_ = std::make_unique<TimesyncPart>(device_id_);
  eee_ = std::make_unique<EeePart>(device_id_);
  ygroup_ = std::make_unique<YGroupPart>(device_id_, nvm_.size_in_words(), nvm_address_bits_);
  mphy_ = std::make_unique<MphyPart>(device_id_);
  address_filter_ =
      std::make_unique<AddressFilterPart>(device_id_, params.Bool("address_filters", true));
  flash_ = std::make_unique<FlashPart>(nalids::AmbriMacTypeOf(device_id_), params);
  if (nvm_image == "configured" && flop_words && server_->nvm_in_flash() && nvm_.size_in_words() > 0x4A) {
    // A factory image of a board whose NVM is in its flash names the
    // flash part for FLOP as the hardware loads it: word 0x11's high byte
    // the sector erase opcode, word 0x12 bit 7 (load FLOP from the NVM)
    // and bits 3:2 the sector size (01: 4 KiB), word 0x4A the device erase
    // opcode (high byte) and bit 5 for a part that is not SST.
    const uint32_t flop = flash_->PartFlop();
    std::vector<uint16_t>& w = nvm_.words();
    if (flop == 0) params.Fail("flash_opcodes", "a factory image needs the part's opcodes");
    w[0x11] = static_cast<uint16_t>((w[0x11] & 0x00FF) | (flop & 0xFF00));
    w[0x12] = static_cast<uint16_t>(0x7E10 | 0x0080 | ((flop & (1u << 16)) ? 0x0004 : 0));
    w[0x4A] = static_cast<uint16_t>((flop & 0xFF) << 8 | ((flop & (1u << 18)) ? 0x0020 : 0));
    w[0x3F] = ChecksumWord(std::span<const uint16_t>(w.data(), 0x3F));
    server_->LoadFlopFromNvm();
  }
  const std::string flash_image = params.String("flash_image", "blank");
  if (flash_image == "signed") {
    if (nalids::AmbriMacTypeOf(device_id_) != kTypeAmbriAD || flash_->kind() != FlashKind::kSpi ||
        flash_->size() < kSignedFlashMinimumSize) {
      params.Fail("flash_image", "the signed layout needs an AmbriAD with a SPI flash of 256 KiB");
    }
    LayOutSignedFlash(nvm_.words(), flash_->memory());
  } else if (flash_image != "blank") {
    params.Fail("flash_image", "expected \"blank\" or \"signed\"");
  }
  // A shadow-RAM commit copies the NVM words into a flash sector.
  diag_->SetShadowRamCommit([this](uint32_t at) {
    std::vector<uint8_t>& bytes = flash_->memory();
    const std::vector<uint16_t>& words = nvm_.words();
    for (uint32_t i = 0; i < words.size() && 2 * i + 1 < kFlashSectorBytes; ++i) {
      if (at + 2 * i + 1 >= bytes.size()) break;
      bytes[at + 2 * i] = static_cast<uint8_t>(words[i]);
      bytes[at + 2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
  });
  // AmbriZ lends BAR 1's range to its virtual functions' windows (3 x 8 x
  // 16 KB at most).
  const bool sriov = nalids::AmbriMacTypeOf(device_id_) == kTypeAmbriZ;
  constexpr uint32_t kSriovBarSize = 512 * 1024;
  if (chipset_->active()) {
    // The flash controller's window: BAR 1 up to AmbriT, inside the
    // registers from AmbriU.
    if (chipset_->window_in_bar()) h.bars[kFlashBar] = {BarKind::kMemory32, kFlashWindowSize};
  } else if (flash_->in_register_bar()) {
    h.bars[kRegisterBar] = {BarKind::kMemory32, flash_->window_bar_size()};
  } else {
    h.bars[kFlashBar] = {BarKind::kMemory32, sriov ? std::max(flash_->window_bar_size(), kSriovBarSize)
                                                   : flash_->window_bar_size()};
  }
  if (pci_->has_io_bar()) h.bars[kIoBar] = {BarKind::kIo, kIoBarSize};
  {
    // The descriptor layouts of the model group (by its MAC type).
    const unsigned type = nalids::AmbriMacTypeOf(device_id_);
    const DescriptorLayout layout = type < 13   ? DescriptorLayout::kLegacy
                                    : type < 29 ? DescriptorLayout::kExtended
                                                : DescriptorLayout::kAdvanced;
    dma_ = std::make_unique<AmbriDma>(*this, layout, IsAmbriA(device_id_));
    dma_->SetVirtualFunctionQueues(sriov);
    dma_->SetAddressFilterWindow(chipset_->active());
    dma_->SetTimestampHooks(
        [this](std::span<const uint8_t> f) {
          timesync_->FrameSent(f);
          pci_->FrameSent(f);
          eee_->FrameSent();
        },
        [this](std::span<const uint8_t> f) { timesync_->FrameReceived(f); });
    qav_ = std::make_unique<QavPart>(device_id_, *dma_, [this] { return timesync_->SystemTime(); });
  }
  const uint16_t total_vfs =
      sriov ? static_cast<uint16_t>(params.Number("total_vfs", 7, kMaxVfs)) : 0;
  if (sriov && total_vfs == 0) params.Fail("total_vfs", "1 to 8 virtual functions");
  mac_ = std::make_unique<MacPart>(*this, device_id_);
  mailbox_ = std::make_unique<MailboxPart>(*this, sriov);
  mdic_ = std::make_unique<MdicPart>(*this);
  host_if_ = std::make_unique<HostInterfacePart>(*this);
  // The rows of every part: each offset claimed once (the register file
  // refuses two). Parts that adjust rows declared before them (the server
  // groups' CTRL, the diagnostics part's register-test masks and reset
  // values, AmbriA's older offsets, the chipset groups' 0x0028) follow the
  // parts that declare them.
  parts_ = {mac_.get(), &statistics_, mailbox_.get(), nvm_part_.get(), mdic_.get(), host_if_.get(),
            address_filter_.get(), dma_.get(), timesync_.get(), flash_.get(), ygroup_.get(),
            eee_.get(), diag_.get(), otp_.get(), fw_update_.get(), qav_.get(), security_.get(),
            &rxfilter_, chipset_.get(), pci_.get(), server_.get(), mphy_.get()};
  regs_ = std::make_unique<RegisterFile>(kRegisterSize, CollectRows(parts_));
  pci_->SetDeviceReset([this](HookContext& ctx, uint32_t written) { DeviceReset(ctx, written); });
  // The receive filters take the EtherType filter rows over and tell the
  // time-sync block of them.
  rxfilter_.Configure(device_id_, [this](uint32_t index, uint32_t value) {
    timesync_->EtherTypeFilterWritten(index, value);
  });
  AttachAll(parts_, *regs_);
  {
    HookContext ctx(*regs_);
    AutoRead(ctx);
  }
  if (sriov) vf_ = std::make_unique<VfPart>(*regs_, *dma_, total_vfs);

  PciDevice& f = AddFunction(at);
  f.BuildType0(h);
  // The command register's memory-write-and-invalidate enable is kept.
  f.config().SetWritable(0x04, 2, (f.config().Writable32(0x04) & 0xFFFF) | 0x0010);
  AddPowerManagementCapability(f.config());
  AddPciExpressCapability(f.config(), {.max_payload_supported = 1, .link_width = 1});
  // MSI sits behind the register window of configuration space (0x98-0x9F).
  const uint32_t msi = AddMsiCapability(f.config(), 1, kMsiCapabilityOffset);
  if (params.Bool("pcix", false)) AddPciXCapability(f.config(), at.bus, at.device, at.function);
  chipset_->BuildConfig(f.config());
  f.AttachBar(kRegisterBar, flash_->RegisterBarTarget(regs_.get()));
  BuildConfigRegisterWindow(f);
  if (chipset_->window_in_bar()) {
    f.AttachBar(kFlashBar, chipset_->window());
  } else if (!flash_->in_register_bar() && !chipset_->active()) {
    f.AttachBar(kFlashBar, flash_->window());
  }
  if (pci_->has_io_bar()) {
    f.AttachBar(kIoBar, pci_->io_window());
    pci_->AttachIoWindow(regs_.get());
  }
  dma_->AttachFunction(*regs_, f, msi);
  if (vf_) vf_->AttachFunctions(f, nalids::AmbriDeviceId(37, 0));
  dma_->SetSecurity(security_.get());
  dma_->SetAddressFilter(address_filter_.get());
  dma_->SetReceiveFilters(&rxfilter_);
  port_ = std::make_unique<Port>(*this, PortAddress(mac));
  f.SetNetworkPort(port_.get());
  port_->SetCable(cable_.get());
  dma_->SetLinkQuery([this] { return CurrentLink().up; });
  dma_->SetReceiveAddressLock(
      [this](uint32_t offset) { return chipset_->ReceiveAddressLocked(offset); });
  chipset_->SetGigabitHook([this](bool disabled) {
    if (phy_ != nullptr) phy_->SetGigabitDisabled(disabled);
  });
  dma_->SetMphyLoopbackQuery([this] { return mphy_->Loopback() || chipset_->NearEndLoopback(); });
  dma_->SetVlanEvenEntryErratum(pci_->vlan_erratum());
  dma_->SetLineLoopbackQuery([this] { return phy_ != nullptr && phy_->LineLoopback(); });
  dma_->SetPhyLoopbackQuery([this] {
    uint16_t control = 0;
    return phy_ != nullptr && phy_->Read(1, 0, &control) && (control & 0x4000) != 0;
  });
  if (vf_) parts_.push_back(vf_.get());
  if (cable_) parts_.push_back(cable_.get());
  AddAllFaults(parts_, mutable_faults());
}

AmbriDevice::~AmbriDevice() = default;

void AmbriDevice::Plugged() {
  if (vf_) vf_->Plugged(*machine());
}

// The register window in configuration space: the address dword (the
// register offset, bit 31 enables the window) and the data dword, through
// which a read or write reaches the register space as a BAR 0 access would.
void AmbriDevice::BuildConfigRegisterWindow(PciDevice& f) {
  f.config().SetWritable(kConfigWindowAddress, 4, 0xFFFFFFFF);
  f.config().SetWritable(kConfigWindowData, 4, 0xFFFFFFFF);
  const auto target = [&f]() { return f.bar_target(kRegisterBar); };
  f.OnConfigRead(kConfigWindowData, [target](PciDevice& d, uint32_t) {
    const uint32_t address = d.ConfigGet(kConfigWindowAddress, 4);
    if (!(address & kConfigWindowEnable)) return;
    const uint32_t offset = address & ~kConfigWindowEnable & ~3u;
    if (offset >= kRegisterSize) return;
    d.ConfigSet(kConfigWindowData, 4, static_cast<uint32_t>(target()->Read(offset, 4)));
  });
  f.OnConfigWrite(kConfigWindowData, [target](PciDevice& d, const PciDevice::ConfigWrite& w) {
    const uint32_t address = d.ConfigGet(kConfigWindowAddress, 4);
    if (!(address & kConfigWindowEnable) || w.byte_enables != 0xF) return;
    const uint32_t offset = address & ~kConfigWindowEnable & ~3u;
    if (offset < kRegisterSize) target()->Write(offset, 4, w.after);
  });
}

// The NVM auto-read: receive address 0 from words 0-2, then auto-read done.
void AmbriDevice::AutoRead(HookContext& ctx) {
  const uint32_t rx_addr = IsAmbriA(device_id_) ? 0x0040 : kRxAddrLow;
  // The chipset groups load from the valid bank of the platform flash.
  const auto word = [this](uint32_t n) {
    return chipset_->active() ? chipset_->NvmWord(n) : nvm_.Read(n);
  };
  const uint32_t low = word(0) | static_cast<uint32_t>(word(1)) << 16;
  ctx.Set(rx_addr, low);
  ctx.Set(rx_addr + 4, word(2) | 0x80000000u);
  ctx.Set(kEecd, ctx.Get(kEecd) | kEecdAutoRead);
  dma_->Resync(ctx);
}

void AmbriDevice::DeviceReset(HookContext& ctx, uint32_t written) {
  server_->BeforeReset(ctx, written);
  eee_->BeforeReset(ctx);
  otp_->Save(ctx);
  const uint64_t mng_ctrl = ctx.Get(kMngCtrl);
  ctx.Reset();
  if (pci_->keeps_mng_bit13()) ctx.Set(kMngCtrl, ctx.Get(kMngCtrl) | (mng_ctrl & 0x2000));
  otp_->Restore(ctx);
  eee_->AfterReset(ctx);
  chipset_->DeviceReset(ctx, (written & kCtrlPhyReset) != 0);
  ResetAll(parts_, ctx);
  if (phy_ != nullptr) phy_->SetPowerDown(false);
  if (phy_ != nullptr) phy_->HardReset();
  if (!nvm_part_->auto_read_never_done()) ctx.After(kAutoReadNs, [this](HookContext& c) { AutoRead(c); });
}

LinkStatus AmbriDevice::CurrentLink() const {
  if (pci_->fiber()) {
    const PciPart::FiberLink link = pci_->Link();
    return {link.up, 1000, link.full_duplex};
  }
  return {link_up_, speed_, full_duplex_};
}

uint32_t AmbriDevice::StatusValue(HookContext& ctx) {
  uint32_t v = static_cast<uint32_t>(lan_id_) << 2;
  const LinkStatus link = CurrentLink();
  if (link.up) {
    v |= 0x2;
    if (link.full_duplex) v |= 0x1;
    if (link.speed_mbps == 100) v |= 0x40;
    if (link.speed_mbps >= 1000) v |= 0x80;
    if (link.speed_mbps == 2500) v |= 1u << 22;
  }
  if (!(ctx.Get(kCtrl) & kCtrlMasterDisable) || mac_->master_requests_stuck()) v |= 1u << 19;
  return v | server_->StatusBits(ctx) | chipset_->StatusBits(ctx);
}

void AmbriDevice::LoadNvm(std::span<const uint16_t> words) {
  std::vector<uint16_t>& w = nvm_.words();
  std::fill(w.begin(), w.end(), 0xFFFF);
  std::copy_n(words.begin(), std::min<size_t>(words.size(), w.size()), w.begin());
  w[0x3F] = ChecksumWord(std::span<const uint16_t>(w.data(), 0x3F));
}

uint16_t AmbriDevice::ChecksumWord(std::span<const uint16_t> first_63_words) {
  uint16_t sum = 0;
  for (uint16_t word : first_63_words) sum = static_cast<uint16_t>(sum + word);
  return static_cast<uint16_t>(0xBABA - sum);
}

void AmbriDevice::AttachPhy(PhyBus* phy) {
  if (phy_ != nullptr && phy_ != phy) phy_->SetFrameSink({});
  phy_ = phy;
  if (phy_ != nullptr) phy_->SetFrameSink([this](std::span<const uint8_t> f) { dma_->Receive(f); });
}
void AmbriDevice::SetI2cPhy(bool on) {
  mdic_->SetI2cPhy(on);
}
void AmbriDevice::SetLink(bool up, uint32_t speed, bool full_duplex) {
  link_up_ = up;
  speed_ = speed;
  full_duplex_ = full_duplex;
}
void AmbriDevice::SetSignal(bool present) {
  signal_ = present;
}
void AmbriDevice::SetRxConfigWord(uint32_t value) {
  regs_->Poke(kRxConfigWord, value);
}
void AmbriDevice::SetSemaphoreHeld(bool on) {
  nvm_part_->SetSemaphoreHeld(on);
}
void AmbriDevice::SetFirmwareSyncBits(uint16_t bits) {
  nvm_part_->SetFirmwareSyncBits(bits);
}
void AmbriDevice::SetHostCommandHandler(HostCommandHandler handler) {
  host_if_->SetCommandHandler(std::move(handler));
}
void AmbriDevice::SetFirmwareRunning(bool on) {
  host_if_->SetFirmwareRunning(on);
}
std::vector<uint8_t> AmbriDevice::firmware_memory() {
  return host_if_->firmware_memory();
}

void AmbriDevice::VfSend(uint32_t vf, std::span<const uint32_t> words) {
  mailbox_->VfSend(*regs_, vf, words);
}
void AmbriDevice::VfAck(uint32_t vf) {
  mailbox_->VfAck(*regs_, vf);
}
void AmbriDevice::VfReset(uint32_t vf) {
  mailbox_->VfReset(*regs_, vf);
}
void AmbriDevice::VfHoldMailbox(uint32_t vf, bool on) {
  mailbox_->VfHoldMailbox(vf, on);
}
void AmbriDevice::PfSend(std::span<const uint32_t> words) {
  mailbox_->PfSend(*regs_, words);
}
void AmbriDevice::PfAck() {
  mailbox_->PfAck(*regs_);
}
void AmbriDevice::PfReset() {
  mailbox_->PfReset(*regs_);
}
void AmbriDevice::PfHoldMailbox(bool on) {
  mailbox_->PfHoldMailbox(on);
}
std::vector<uint32_t> AmbriDevice::MailboxWords(uint32_t vf) {
  return mailbox_->Words(*regs_, vf);
}

AmbriDevice& AddAmbri(SimMachine& machine, const PciAddress& at, uint16_t device_id) {
  nlohmann::json object = {{"device_id", device_id}};
  Params params(object, "ambri");
  return static_cast<AmbriDevice&>(machine.AddModel(std::make_unique<AmbriDevice>(at, params)));
}

namespace {
// A description names a board of the family: an ID outside its table would
// give an adapter no module claims (tests build such a model directly).
ModelRegistrar kRegistrar(kAmbriModel, [](ModelContext& ctx) {
  auto device = std::make_unique<AmbriDevice>(ctx.address, ctx.params);
  if (!IsAmbriDeviceId(device->device_id()))
    ctx.params.Fail("device_id", "not an Ambri device ID (see docs/machine.md)");
  return device;
});
}  // namespace

}  // namespace sim
