#include "sim/models/ambri.h"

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
constexpr uint32_t kCtrlSignal = 1u << 19;
constexpr uint32_t kCtrlFullDuplex = 1u << 0;
constexpr uint32_t kCtrlReset = 1u << 26;
constexpr uint32_t kCtrlPhyReset = 1u << 31;
constexpr uint32_t kCtrlPhyPowerDown = 1u << 24;
constexpr uint32_t kCtrlExtReload = 1u << 13;

constexpr uint32_t kEecdSk = 0x01, kEecdCs = 0x02, kEecdDi = 0x04, kEecdDo = 0x08;
constexpr uint32_t kEecdReq = 0x40, kEecdGnt = 0x80, kEecdPresent = 0x100;
constexpr uint32_t kEecdAutoRead = 0x200, kEecdSpi = 0x2000;
constexpr uint32_t kEecdPins = kEecdSk | kEecdCs | kEecdDi;

constexpr uint32_t kRwStart = 0x1, kRwDone = 0x2;

constexpr uint32_t kMdicReady = 1u << 28, kMdicError = 1u << 30;
constexpr uint32_t kMdicOpWrite = 1u << 26, kMdicOpRead = 1u << 27;
constexpr uint32_t kI2cRead = 1u << 27, kI2cReady = 1u << 29, kI2cError = 1u << 31;

constexpr uint32_t kHicrEnable = 0x1, kHicrCommand = 0x2, kHicrStatusValid = 0x4;
constexpr uint32_t kHicrFwReset1 = 0x40, kHicrFwReset2 = 0x80, kHicrMemoryBase = 0x200;
constexpr uint32_t kFwResetDone = 1u << 18;
constexpr uint32_t kFwsmValid = 0x8000;
constexpr uint32_t kFwsmModeStarted = 4u << 1;
constexpr uint32_t kFirmwareWindowBytes = 1024;

constexpr uint32_t kVfMbxEvents = 0xB0;  // PF message, PF ack, reset done: clear on read

constexpr uint32_t kRxAddrEntries = 16;
constexpr uint32_t kStatisticsWords = 64;
constexpr uint32_t kStatisticsTail = 0x4128;  // 0x4128-0x4138, after STATISTICS_2
constexpr uint32_t kStatisticsTailWords = 5;
constexpr uint32_t kPba = 0x1000;
constexpr uint32_t kPbaRxMask = 0x3FF;
constexpr uint32_t kPacketBufferKb = 64;
constexpr uint32_t kPbaDefaultRxKb = 48;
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
constexpr uint32_t kHardwareIdLow = 0x5B7C, kHardwareIdHigh = 0x5B80;
constexpr uint32_t kFifoAddress = 0x3100;
constexpr uint32_t kFifoData = 0x3110;
constexpr uint32_t kRxPbs = 0x2404;
constexpr uint32_t kTxPbs = 0x3404;
constexpr uint32_t kThirdPbs = 0x3004;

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
  LinkStatus Link() override { return device_.CurrentLink(); }

 private:
  const AmbriDevice& device_;
  const MacAddress mac_;
};

AmbriDevice::AmbriDevice(const PciAddress& at, Params& params)
    : nvm_(1),
      sfp_(kSfpBytes, 0),
      firmware_(kFirmwareSize, 0) {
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
  slave_ = std::make_unique<SerialEepromSlave>(
      nvm_, spi ? SerialEepromBus::kSpi : SerialEepromBus::kMicrowire, nvm_address_bits_,
      kNvmWriteNs);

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
  if (nvm_image == "configured") {
    image[0x0A] = static_cast<uint16_t>((image[0x0A] & 0x3FFF) | 0x4000);
    image[0x12] = static_cast<uint16_t>((image[0x12] & 0x3FFF) | 0x4000);
    image[0x13] = static_cast<uint16_t>((image[0x13] & 0x3FFF) | 0x8000);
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
    own_phy_->AddPhy(config);
    phy_ = own_phy_.get();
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
  BuildRegisters();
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
  parts_ = {address_filter_.get(), dma_.get(), timesync_.get(), flash_.get(), ygroup_.get(),
            eee_.get(), diag_.get(), otp_.get(), fw_update_.get(), qav_.get(), security_.get(),
            &rxfilter_, mphy_.get(), chipset_.get(), pci_.get(), server_.get()};
  if (vf_) parts_.push_back(vf_.get());
  DeclareFaults();
}

void AmbriDevice::DeclareFaults() {
  FaultRegistry& f = mutable_faults();
  f.AddFlag("nvm.grant_withheld", "EECD never grants the request (bit 7)",
            [this](bool on) { WithholdNvmGrant(on); });
  f.AddFlag("nvm.busy_forever", "the serial EEPROM never gets ready",
            [this](bool on) { SetNvmBusy(on); });
  f.AddFlag("nvm.eerd_never_done", "EEPROM_READ and EEWR never finish",
            [this](bool on) { SetEerdNeverDone(on); });
  f.AddFlag("nvm.auto_read_never_done", "the NVM auto-read never sets EECD bit 9",
            [this](bool on) { SetAutoReadNeverDone(on); });
  f.AddFlag("mdic.never_ready", "MDIC and I2CCMD cycles never end",
            [this](bool on) { SetMdicNeverReady(on); });
  f.AddFlag("mdic.error", "every MDIC and I2CCMD cycle ends in error",
            [this](bool on) { SetMdicError(on); });
  f.Add("mdic.fail_next_cycles", "the next n MDIC or I2CCMD cycles end in error",
        [this](uint64_t n) { FailNextCycles(static_cast<uint32_t>(n)); });
  f.AddFlag("status.master_requests_stuck", "STATUS bit 19 stays set",
            [this](bool on) { SetMasterRequestsStuck(on); });
  f.AddFlag("semaphore.claim_refused", "SW_SEMAPHORE bit 1 never sticks",
            [this](bool on) { SetSemaphoreClaimRefused(on); });
  f.AddFlag("host_if.command_never_done", "a host-interface command never finishes",
            [this](bool on) { SetHostCommandNeverDone(on); });
  f.AddFlag("host_if.fw_reset_never_done", "the firmware reset never reports done",
            [this](bool on) { SetFirmwareResetNeverDone(on); });
  AddAllFaults(parts_, f);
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

void AmbriDevice::BuildRegisters() {
  // AmbriA keeps some registers at its own older offsets.
  const bool old_map = IsAmbriA(device_id_);
  const uint32_t mta = old_map ? 0x0200 : kMta;
  const uint32_t rx_addr = old_map ? 0x0040 : kRxAddrLow;
  const uint32_t vlan = old_map ? 0x0600 : kVlanFilter;
  const uint32_t thresh_low = old_map ? 0x0168 : kFcRxThreshLow;
  const uint32_t thresh_high = old_map ? 0x0160 : kFcRxThreshHigh;
  constexpr uint64_t kAll = 0xFFFFFFFF;

  std::vector<RegisterSpec> rows = {
      // On the chipset groups bit 19 is no signal pin: the memory-error
      // handling enable, read-write; there the register comes out of reset
      // with full duplex set, as the register space of a present device
      // never reads 0.
      {.offset = kCtrl,
       .name = "CTRL",
       .reset = chipset_->active() ? kCtrlFullDuplex : 0,
       .writable = kAll & ~(kCtrlReset | (chipset_->active() ? 0 : kCtrlSignal)),
       .self_clear = kCtrlReset,
       .self_clear_ns = kResetNs},
      {.offset = kStatus, .name = "STATUS"},
      // A SPI part starts deselected (chip select is active low).
      {.offset = kEecd,
       .name = "EECD",
       .reset = nvm_bus_ == NvmBus::kSpi ? kEecdCs : 0,
       .writable = kEecdPins | kEecdReq},
      {.offset = kEerd, .name = "EEPROM_READ", .writable = 0xFFFD},
      {.offset = kCtrlExt,
       .name = "CTRL_EXT",
       .writable = kAll & ~kCtrlExtReload,
       .self_clear = kCtrlExtReload,
       .self_clear_ns = 10'000},
      {.offset = kMdic, .name = "MDIC", .writable = kAll & ~(kMdicReady | kMdicError)},
      {.offset = kFcAddrLow, .name = "FC_ADDR_LOW", .writable = kAll},
      {.offset = kFcAddrHigh, .name = "FC_ADDR_HIGH", .writable = kAll},
      {.offset = kFcType, .name = "FC_TYPE", .writable = kAll},
      {.offset = kImc, .name = "IMC", .writable = kAll},
      {.offset = kRctl, .name = "RCTL", .writable = kAll},
      {.offset = thresh_high, .name = "FC_RX_THRESH_HIGH", .writable = kAll},
      {.offset = thresh_low, .name = "FC_RX_THRESH_LOW", .writable = kAll},
      {.offset = kFcTxTimer, .name = "FC_TX_TIMER", .writable = kAll},
      {.offset = kTxConfigWord, .name = "TX_CONFIG_WORD", .writable = kAll},
      {.offset = kRxConfigWord, .name = "RX_CONFIG_WORD"},
      {.offset = kTxCtrl, .name = "TX_CTRL", .writable = kAll},
      {.offset = kAdaptiveIfs, .name = "ADAPTIVE_IFS", .writable = kAll},
      {.offset = kPfMbxCtrl, .name = "PF_MBX_CTRL", .count = kVfCount},
      {.offset = kVfMbxCtrl, .name = "VF_MBX_CTRL", .clear_on_read = kVfMbxEvents},
      {.offset = kPfMbxVfCause, .name = "PF_MBX_VF_CAUSE", .w1c = kAll},
      {.offset = kPfVfResetEvents, .name = "PF_VF_RESET_EVENTS", .w1c = kAll},
      {.offset = kLedCtrl, .name = "LED_CTRL", .writable = kAll},
      {.offset = kI2cCmd, .name = "I2CCMD", .writable = kAll & ~(kI2cReady | kI2cError)},
      // An idle EEWR reads done, so a write can wait for the previous one.
      {.offset = kEewr, .name = "EEWR", .reset = kRwDone, .writable = kAll & ~kRwDone},
      {.offset = kFwResetStatus, .name = "FW_RESET_STATUS"},
      {.offset = kStatistics,
       .name = "STATISTICS",
       .clear_on_read = kAll,
       .count = kStatisticsWords},
      {.offset = kStatisticsTail,
       .name = "STATISTICS_3",
       .clear_on_read = kAll,
       .count = kStatisticsTailWords},
      // The packet buffer split: the receive part in KB is written, the
      // transmit part (bits 16-31) is the rest of the buffer.
      {.offset = kPba,
       .name = "PBA",
       .reset = (kPacketBufferKb - kPbaDefaultRxKb) << 16 | kPbaDefaultRxKb,
       .writable = kPbaRxMask},
      {.offset = kPcsLctl, .name = "PCS_LCTL", .writable = kAll},
      {.offset = kPcsLinkStatus, .name = "PCS_LINK_STATUS"},
      {.offset = kPcsAnAdv, .name = "PCS_AN_ADV", .writable = kAll},
      {.offset = kPcsLpAbility, .name = "PCS_LP_ABILITY"},
      {.offset = mta, .name = "MTA", .writable = kAll, .count = 128},
      {.offset = rx_addr, .name = "RX_ADDR", .writable = kAll, .count = 2 * kRxAddrEntries},
      {.offset = vlan, .name = "VLAN_FILTER", .writable = kAll, .count = 128},
      {.offset = kMngCtrl, .name = "MNG_CTRL", .writable = kAll},
      {.offset = kPcieCtrl, .name = "PCIE_CTRL", .writable = kAll},
      {.offset = kMngFuncState, .name = "MNG_FUNC_STATE"},
      {.offset = kSwSemaphore, .name = "SW_SEMAPHORE", .writable = kAll & ~1u},
      {.offset = kFwsm, .name = "FWSM"},
      {.offset = kSwFwSync, .name = "SW_FW_SYNC", .writable = 0xFFFF},
      {.offset = kHicr,
       .name = "HICR",
       .reset = kHicrEnable | kHicrMemoryBase,
       .writable = kHicrCommand | kHicrFwReset1 | kHicrFwReset2},
      {.offset = kHostIfWindow, .name = "HOST_IF_WINDOW", .writable = kAll},
  };
  if (!old_map) {
    rows.push_back({.offset = kRxAddrLow16,
                    .name = "RX_ADDR_16",
                    .writable = kAll,
                    .count = 2 * kRxAddrEntries});
  }
  // The indirect window of the chipset groups holds 0x5B68 before the engine.
  address_filter_->AddRows(rows);
  dma_->AddRows(rows);
  const unsigned hw_type = nalids::AmbriMacTypeOf(device_id_);
  const bool line_window = hw_type >= kTypeAmbriZ;
  if (line_window) {
    rows.push_back({.offset = kFifoAddress, .name = "FIFO_ADDR", .writable = kAll});
    rows.push_back({.offset = kFifoData, .name = "FIFO_DATA", .writable = kAll, .count = 4});
    // AmbriZ: 32 KB receive, 16 KB transmit, 4 KB third part; the later
    // groups start from code 0 / empty parts.
    const bool z = hw_type == kTypeAmbriZ;
    rows.push_back({.offset = kRxPbs, .name = "RXPBS", .reset = z ? 32u : 0u, .writable = kAll});
    rows.push_back({.offset = kTxPbs, .name = "TXPBS", .reset = z ? 16u : 0u, .writable = kAll});
    if (z) rows.push_back({.offset = kThirdPbs, .name = "THIRD_PBS", .reset = 4, .writable = kAll});
  }
  timesync_->AddRows(rows);
  flash_->AddRows(rows);
  ygroup_->AddRows(rows);
  eee_->AddRows(rows);
  diag_->AddRows(rows);
  otp_->AddRows(rows);
  fw_update_->AddRows(rows);
  qav_->AddRows(rows);
  security_->AddRows(rows);
  rxfilter_.AddRows(rows);
  mphy_->AddRows(rows);
  if (hw_type >= kTypeAmbriY) {
    // The identification word of the server groups (0: none programmed).
    rows.push_back({.offset = kHardwareIdLow, .name = "HW_ID_LOW"});
    rows.push_back({.offset = kHardwareIdHigh, .name = "HW_ID_HIGH"});
  }
  chipset_->AddRows(rows);  // only the registers no other part declares
  if (nalids::AmbriMacTypeOf(device_id_) == kTypeAmbriZ) VfPart::AddPfRows(rows);
  pci_->AddRows(rows);      // the same
  server_->AddRows(rows);   // the same
  regs_ = std::make_unique<RegisterFile>(kRegisterSize, rows);
  regs_->AddMemory(kMbxMem, kVfCount * kMbxWords * 4);
  if (line_window) {
    // The packet buffer behind the line window: bit 30 of the address
    // register loads the 16-byte line into the data registers, bit 31
    // stores them; the line is named by the address bits below bit 30.
    regs_->OnWrite(kFifoAddress, [this](HookContext& ctx, Register&, const WriteEvent& ev) {
      const uint32_t line = static_cast<uint32_t>(ev.written) & 0x3FFFFFF0u;
      if (ev.written & 0x40000000u) {
        const auto it = packet_lines_.find(line);
        for (uint32_t k = 0; k < 4; ++k) {
          ctx.Set(kFifoData + 4 * k, it != packet_lines_.end() ? it->second[k] : 0);
        }
      }
      if (ev.written & 0x80000000u) {
        auto& words = packet_lines_[line];
        for (uint32_t k = 0; k < 4; ++k) {
          words[k] = static_cast<uint32_t>(ctx.Get(kFifoData + 4 * k));
        }
      }
    });
  }
  regs_->AddMemory(kHostIfRam, kHostIfRamSize);
  regs_->AddMemory(kHicr + 4, kHostIfWindow - kHicr - 4);
  regs_->AddMemory(kHostIfWindow + 4, 0x9000 - kHostIfWindow - 4);

  RegisterFile& r = *regs_;
  flash_->Attach(r);
  r.OnRead(kCtrl, [this](HookContext&, Register& reg) {
    if (chipset_->active()) return;
    const uint32_t v =
        static_cast<uint32_t>(reg.value & ~kCtrlSignal) | (signal_ ? kCtrlSignal : 0);
    reg.value = pci_->CtrlRead(v);
  });
  r.OnWrite(kCtrl, [this](HookContext& ctx, Register&, const WriteEvent& ev) {
    if (ev.written & (kCtrlReset | server_->device_reset_bits())) {
      DeviceReset(ctx, static_cast<uint32_t>(ev.written));
      return;
    }
    pci_->CtrlWritten(static_cast<uint32_t>(ev.old_value), static_cast<uint32_t>(ctx.Get(kCtrl)),
                      phy_);
    dma_->ControlWritten(static_cast<uint32_t>(ctx.Get(kCtrl)));
    // On AmbriA to AmbriH bit 24 is a software pin's direction (AmbriB's MDIO).
    if (phy_ != nullptr && !pci_->active())
      phy_->SetPowerDown((ctx.Get(kCtrl) & kCtrlPhyPowerDown) != 0);
    const bool phy_reset = (ev.old_value & kCtrlPhyReset) && !(ev.written & kCtrlPhyReset);
    if (phy_reset) chipset_->PhyReset(ctx);
    const bool power_cycled = chipset_->CtrlWritten(ctx, static_cast<uint32_t>(ev.old_value),
                                                    static_cast<uint32_t>(ctx.Get(kCtrl)));
    if ((phy_reset || power_cycled) && phy_ != nullptr) phy_->HardReset();
  });
  r.OnRead(kStatus, [this](HookContext& ctx, Register& reg) { reg.value = StatusValue(ctx); });
  r.OnWrite(kPba, [](HookContext&, Register& reg, const WriteEvent&) {
    const uint32_t rx = static_cast<uint32_t>(reg.value) & kPbaRxMask;
    const uint32_t tx = rx < kPacketBufferKb ? kPacketBufferKb - rx : 0;
    reg.value = tx << 16 | rx;
  });
  r.OnWrite(kCtrlExt, [this](HookContext& ctx, Register&, const WriteEvent& ev) {
    pci_->CtrlExtWritten(static_cast<uint32_t>(ctx.Get(kCtrlExt)), phy_);
    if (!(ev.written & kCtrlExtReload)) return;
    ctx.Set(kEecd, ctx.Get(kEecd) & ~kEecdAutoRead);
    if (!auto_read_never_done_) ctx.After(kAutoReadNs, [this](HookContext& c) { AutoRead(c); });
  });

  // EECD: the pins as last written, with the EEPROM's DO, the grant, the
  // presence, the auto-read-done and the part-type bits.
  r.OnRead(kEecd, [this](HookContext& ctx, Register& reg) {
    uint32_t v = static_cast<uint32_t>(reg.value) & (kEecdPins | kEecdReq | kEecdAutoRead) &
                 ~pci_->eecd_taken_over();
    if ((v & kEecdReq) && !grant_withheld_) v |= kEecdGnt;
    if (slave_->DataOut(ctx.NowNs())) v |= kEecdDo;
    v |= kEecdPresent;
    if (nvm_bus_ == NvmBus::kSpi && !server_->owns_eecd_size() && !ygroup_->active()) {
      v |= kEecdSpi;
    }
    v &= ~chipset_->OwnedEecdBits();
    v |= chipset_->EecdBits();
    v |= ygroup_->EecdBits();
    v |= flash_->EecdBits();
    v &= ~flash_->EecdClearedBits();
    v |= server_->EecdBits(ctx);
    v |= diag_->EecdBits();
    v &= ~pci_->eecd_taken_over();
    v |= pci_->EecdBits(nvm_.size_in_words(), nvm_bus_ == NvmBus::kSpi, nvm_address_bits_);
    reg.value = v;
  });
  r.OnWrite(kEecd, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    EecdWritten(ctx, static_cast<uint32_t>(ev.old_value), static_cast<uint32_t>(reg.value));
    diag_->EecdWritten(ctx, static_cast<uint32_t>(ev.written), server_->EecdBits(ctx));
    const uint32_t commits = server_->flash_commits();
    server_->EecdWritten(ctx, static_cast<uint32_t>(ev.written));
    if (server_->flash_commits() != commits) flash_->Commit(server_->flop(), nvm_.words());
    flash_->EecdWritten(static_cast<uint32_t>(ev.written));
    chipset_->EecdWritten(static_cast<uint32_t>(ev.written));
  });

  r.OnWrite(kEerd, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    reg.value &= 0xFFFF & ~kRwDone;
    if (!(ev.written & kRwStart) || eerd_never_done_) return;
    const uint32_t address = static_cast<uint32_t>(reg.value >> 2) & 0x3FFF;
    ctx.After(kEerdNs, [this, address](HookContext& c) {
      c.Set(kEerd,
            static_cast<uint64_t>(server_->HardwareReadWord(address)) << 16 | address << 2 | kRwDone);
    });
  });
  r.OnRead(kEewr, [this](HookContext&, Register& reg) {
    if (eerd_never_done_) reg.value &= ~uint64_t{kRwDone};
  });
  r.OnWrite(kEewr, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    reg.value &= ~uint64_t{kRwDone};
    if (!(ev.written & kRwStart) || eerd_never_done_) return;
    const uint32_t address = static_cast<uint32_t>(reg.value >> 2) & 0x3FFF;
    const uint16_t data = static_cast<uint16_t>(reg.value >> 16);
    ctx.After(kEerdNs, [this, address, data](HookContext& c) {
      server_->HardwareWriteWord(address, data);
      c.Set(kEewr, c.Get(kEewr) | kRwDone);
    });
  });

  r.OnWrite(kMdic, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    reg.value &= ~uint64_t{kMdicReady | kMdicError};
    Cycle(ctx, kMdic, static_cast<uint32_t>(reg.value));
  });
  r.OnWrite(kI2cCmd, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    reg.value &= ~uint64_t{kI2cReady | kI2cError};
    Cycle(ctx, kI2cCmd, static_cast<uint32_t>(reg.value));
  });

  r.OnRead(kSwSemaphore, [this](HookContext&, Register& reg) {
    uint64_t v = reg.value & ~uint64_t{1};
    if (claim_refused_) v &= ~uint64_t{2};
    reg.value = v | (semaphore_held_ ? 1 : 0);
  });
  r.OnRead(kSwFwSync, [this](HookContext&, Register& reg) {
    reg.value = (reg.value & 0xFFFF) | static_cast<uint64_t>(firmware_sync_) << 16;
  });

  // Mailbox, PF side: ownership is granted while the VF does not hold the
  // memory; a message or acknowledge write gives it back.
  r.OnWrite(kPfMbxCtrl, [this](HookContext&, Register& reg, const WriteEvent& ev) {
    const uint32_t vf = reg.index;
    if (ev.written & 0x1) pf_messages_[vf]++;
    if (ev.written & 0x2) pf_acks_[vf]++;
    const bool vf_holds = vf_owns_[vf] || (vf_ && vf_->VfOwnsMailbox(vf));
    reg.value = (ev.written & 0x8) && !vf_holds ? 0x8 : 0;
    if (vf_) vf_->PfControlWritten(vf, static_cast<uint32_t>(ev.written));
  });
  // VF side.
  r.OnWrite(kVfMbxCtrl, [this](HookContext&, Register& reg, const WriteEvent& ev) {
    if (ev.written & 0x1) vf_requests_++;
    if (ev.written & 0x2) vf_acks_++;
    reg.value = (reg.value & 0xF0) | ((ev.written & 0x4) && !pf_owns_vf_side_ ? 0x4 : 0);
  });

  r.OnRead(kFwsm, [this](HookContext&, Register& reg) {
    // The chipset part's bits follow its state (not a value once read).
    if (chipset_->active()) reg.value &= ~uint64_t{ambri::ChipsetPart::kFwsmBits};
    if (firmware_running_) reg.value |= kFwsmValid | kFwsmModeStarted;
    reg.value |= chipset_->FwsmBits();
  });

  // Host interface.
  r.OnWrite(kHicr, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    const uint32_t written = static_cast<uint32_t>(ev.written);
    // Bit 7 rising while bit 6 is set resets the firmware.
    if ((written & kHicrFwReset2) && !(ev.old_value & kHicrFwReset2) &&
        (ev.old_value & kHicrFwReset1)) {
      fw_loading_ = true;
      fw_window_ = -1;
      ctx.Set(kFwResetStatus, ctx.Get(kFwResetStatus) & ~kFwResetDone);
      ctx.Set(kFwsm, 0);
      if (!fw_reset_never_done_) {
        ctx.After(kFirmwareResetNs, [](HookContext& c) {
          c.Set(kFwResetStatus, c.Get(kFwResetStatus) | kFwResetDone);
          c.Set(kFwsm, kFwsmValid | kFwsmModeStarted);
        });
      }
    }
    if (!(written & kHicrCommand) || (ev.old_value & kHicrCommand)) return;
    if (!(reg.value & kHicrEnable)) return;
    if (fw_loading_) {
      FlushFirmwareWindow(ctx);
      fw_loading_ = false;
      ctx.After(kHostCommandNs, [](HookContext& c) { c.Set(kHicr, c.Get(kHicr) & ~kHicrCommand); });
      return;
    }
    host_commands_++;
    reg.value &= ~uint64_t{kHicrStatusValid};
    if (host_never_done_) return;
    ctx.After(kHostCommandNs, [this](HookContext& c) {
      std::span<uint8_t> ram(c.Memory(kHostIfRam, kHostIfRamSize), kHostIfRamSize);
      const bool ok = host_handler_ ? host_handler_(ram) : true;
      uint64_t v = c.Get(kHicr) & ~uint64_t{kHicrCommand | kHicrStatusValid};
      c.Set(kHicr, v | (ok ? kHicrStatusValid : 0));
    });
  });
  r.OnWrite(kHostIfWindow, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    FlushFirmwareWindow(ctx);
    fw_window_ = static_cast<int64_t>(reg.value);
  });

  server_->Attach(r);
  chipset_->Attach(r);
  if (chipset_->active()) {
    r.OnWrite(kStatus, [this](HookContext& ctx, Register&, const WriteEvent& ev) {
      chipset_->StatusWritten(ctx, static_cast<uint32_t>(ev.written));
    });
  }
  pci_->SetDeviceReset([this](HookContext& ctx, uint32_t written) { DeviceReset(ctx, written); });
  pci_->Attach(r);
  diag_->Attach(r);
  otp_->Attach(r);
  fw_update_->Attach(r);
  security_->Attach(r);
  mphy_->Attach(r);  // after the parts that share its address register
  timesync_->Attach(r);
  // The receive filters take the EtherType filter rows over and tell the
  // time-sync block of them.
  rxfilter_.Configure(device_id_, [this](uint32_t index, uint32_t value) {
    timesync_->EtherTypeFilterWritten(index, value);
  });
  rxfilter_.Attach(r);
  qav_->Attach(r);
  eee_->Attach(r);
  address_filter_->Attach(r);
  if (r.Find("FLASH_CONTROL") == kFlashControl) {
    r.OnRead(kFlashControl, [this](HookContext& ctx, Register& reg) {
      reg.value = diag_->FlashControl(ctx, server_->EecdBits(ctx));
    });
  }
  HookContext ctx(r);
  AutoRead(ctx);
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
  server_->Reset(ctx);
  diag_->Reset(ctx);
  security_->Reset(ctx);
  timesync_->Reset(ctx);
  qav_->Reset(ctx);
  address_filter_->Reset(ctx);
  chipset_->DeviceReset(ctx, (written & kCtrlPhyReset) != 0);
  rxfilter_.Reset(ctx);
  pci_->Reset(ctx);
  dma_->Reset(ctx);
  slave_->Reset();
  fw_window_ = -1;
  fw_loading_ = false;
  if (phy_ != nullptr) phy_->SetPowerDown(false);
  if (phy_ != nullptr) phy_->HardReset();
  if (!auto_read_never_done_) ctx.After(kAutoReadNs, [this](HookContext& c) { AutoRead(c); });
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
  if (!(ctx.Get(kCtrl) & kCtrlMasterDisable) || master_stuck_) v |= 1u << 19;
  return v | server_->StatusBits(ctx) | chipset_->StatusBits(ctx);
}

void AmbriDevice::EecdWritten(HookContext& ctx, uint32_t old_value, uint32_t value) {
  const auto pins = [](uint32_t v) {
    return SerialEepromSlave::Pins{(v & kEecdSk) != 0, (v & kEecdCs) != 0, (v & kEecdDi) != 0};
  };
  slave_->PinsWritten(ctx.NowNs(), pins(old_value), pins(value));
}

// One MDIC or I2CCMD cycle: the answer comes kMdicCycleNs later.
void AmbriDevice::Cycle(HookContext& ctx, uint32_t reg, uint32_t command) {
  if (mdic_never_ready_) return;
  ctx.After(kMdicCycleNs, [this, reg, command](HookContext& c) {
    // A cycle counted as failing still moves its data; only the error bit
    // tells (a transient bus error).
    const bool failing = failing_cycles_ > 0;
    if (failing) failing_cycles_--;
    bool ok = false;
    uint32_t data = command & 0xFFFF;
    PhyBus* const phy_bus = pci_->phy_held() ? nullptr : phy_;
    if (reg == kMdic) {
      // A PHY address in MDICNFG (bits 21-25) sends the cycle there instead.
      const uint32_t routed =
          regs_->HasRegisterAt(ambri::kMdicnfg) ? (c.Get(ambri::kMdicnfg) >> 21) & 0x1F : 0;
      const uint8_t phy = static_cast<uint8_t>(routed != 0 ? routed : (command >> 21) & 0x1F);
      const uint8_t r = (command >> 16) & 0x1F;
      uint16_t value = 0;
      // A PHY the interconnect cannot reach answers nothing.
      const bool reachable = chipset_->PhyReachable(c);
      if (phy_bus != nullptr && reachable && (command & kMdicOpRead)) {
        ok = phy_bus->Read(phy, r, &value);
        data = value;
      } else if (phy_bus != nullptr && reachable && (command & kMdicOpWrite)) {
        ok = phy_bus->Write(phy, r, static_cast<uint16_t>(data));
      }
      const bool error = !ok || mdic_error_ || failing;
      c.Set(kMdic, (command & 0x03FF0000) | (command & (kMdicOpRead | kMdicOpWrite)) | data |
                       kMdicReady | (error ? kMdicError : 0));
      return;
    }
    const uint8_t device = (command >> 24) & 0x7;
    const uint8_t offset = (command >> 16) & 0xFF;
    const bool read = command & kI2cRead;
    if (i2c_phy_) {
      uint16_t value = 0;
      if (phy_ != nullptr && read) {
        ok = phy_->Read(device, offset, &value);
        data = static_cast<uint32_t>((value >> 8) | (value & 0xFF) << 8);
      } else if (phy_ != nullptr) {
        ok = phy_->Write(device, offset, static_cast<uint16_t>((data >> 8) | (data & 0xFF) << 8));
      }
    } else if (device <= 1) {
      const uint32_t at = (device & 1) << 8 | offset;
      if (read) {
        data = sfp_[at] | static_cast<uint32_t>(sfp_[(at + 1) % kSfpBytes]) << 8;
      } else {
        sfp_[at] = static_cast<uint8_t>(data);
      }
      ok = true;
    }
    const bool error = !ok || mdic_error_ || failing;
    c.Set(kI2cCmd, (command & 0x0FFF0000) | (data & 0xFFFF) | kI2cReady | (error ? kI2cError : 0));
  });
}

// The RAM shows a 1 KiB window of the firmware memory during a load.
void AmbriDevice::FlushFirmwareWindow(HookContext& ctx) {
  if (!fw_loading_ || fw_window_ < kFirmwareBase ||
      fw_window_ + kFirmwareWindowBytes > kFirmwareBase + kFirmwareSize) {
    return;
  }
  std::memcpy(firmware_.data() + (fw_window_ - kFirmwareBase),
              ctx.Memory(kHostIfRam, kFirmwareWindowBytes), kFirmwareWindowBytes);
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
  phy_ = phy;
}
void AmbriDevice::SetI2cPhy(bool on) {
  i2c_phy_ = on;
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
void AmbriDevice::WithholdNvmGrant(bool on) {
  grant_withheld_ = on;
}
void AmbriDevice::SetNvmBusy(bool forever) {
  slave_->SetBusyForever(forever);
}
void AmbriDevice::SetEerdNeverDone(bool on) {
  eerd_never_done_ = on;
}
void AmbriDevice::SetAutoReadNeverDone(bool on) {
  auto_read_never_done_ = on;
}
void AmbriDevice::SetMdicNeverReady(bool on) {
  mdic_never_ready_ = on;
}
void AmbriDevice::SetMdicError(bool on) {
  mdic_error_ = on;
}
void AmbriDevice::FailNextCycles(uint32_t cycles) {
  failing_cycles_ = cycles;
}
void AmbriDevice::SetMasterRequestsStuck(bool on) {
  master_stuck_ = on;
}
void AmbriDevice::SetSemaphoreHeld(bool on) {
  semaphore_held_ = on;
}
void AmbriDevice::SetSemaphoreClaimRefused(bool on) {
  claim_refused_ = on;
}
void AmbriDevice::SetFirmwareSyncBits(uint16_t bits) {
  firmware_sync_ = bits;
}
void AmbriDevice::SetHostCommandHandler(HostCommandHandler handler) {
  host_handler_ = std::move(handler);
}
void AmbriDevice::SetHostCommandNeverDone(bool on) {
  host_never_done_ = on;
}
void AmbriDevice::SetFirmwareResetNeverDone(bool on) {
  fw_reset_never_done_ = on;
}
void AmbriDevice::SetFirmwareRunning(bool on) {
  firmware_running_ = on;
}
std::vector<uint8_t> AmbriDevice::firmware_memory() {
  return firmware_;
}

void AmbriDevice::VfSend(uint32_t vf, std::span<const uint32_t> words) {
  regs_->WriteMemory(kMbxMem + 64 * vf, words.data(),
                     static_cast<uint32_t>(std::min<size_t>(words.size(), kMbxWords) * 4));
  regs_->Poke(kPfMbxVfCause, regs_->Peek(kPfMbxVfCause) | 1u << vf);
}
void AmbriDevice::VfAck(uint32_t vf) {
  regs_->Poke(kPfMbxVfCause, regs_->Peek(kPfMbxVfCause) | 0x10000u << vf);
}
void AmbriDevice::VfReset(uint32_t vf) {
  regs_->Poke(kPfVfResetEvents, regs_->Peek(kPfVfResetEvents) | 1u << vf);
}
void AmbriDevice::VfHoldMailbox(uint32_t vf, bool on) {
  vf_owns_[vf] = on;
}
void AmbriDevice::PfSend(std::span<const uint32_t> words) {
  regs_->WriteMemory(kMbxMem, words.data(),
                     static_cast<uint32_t>(std::min<size_t>(words.size(), kMbxWords) * 4));
  regs_->Poke(kVfMbxCtrl, regs_->Peek(kVfMbxCtrl) | 0x10);
}
void AmbriDevice::PfAck() {
  regs_->Poke(kVfMbxCtrl, regs_->Peek(kVfMbxCtrl) | 0x20);
}
void AmbriDevice::PfReset() {
  regs_->Poke(kVfMbxCtrl, regs_->Peek(kVfMbxCtrl) | 0x80);
}
void AmbriDevice::PfHoldMailbox(bool on) {
  pf_owns_vf_side_ = on;
}
std::vector<uint32_t> AmbriDevice::MailboxWords(uint32_t vf) {
  std::vector<uint32_t> words(kMbxWords);
  regs_->ReadMemory(kMbxMem + 64 * vf, words.data(), kMbxWords * 4);
  return words;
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
