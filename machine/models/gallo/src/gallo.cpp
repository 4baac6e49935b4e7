// The Gallo device: its functions, windows, parameters and port.
#include "sim/models/gallo.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "sim/models/gallo_flash.h"
#include "sim/models/message_interrupts.h"
#include "sim/models/ring_dma.h"

namespace sim {

namespace gallo {

// Scans in order, so of two attributes with the same ID the first one wins. The pointer reaches
// into the message's own vector and holds only while that vector is unchanged; an absent ID gives
// null, which callers must test.
const SmMessage::Attribute* SmMessage::Find(uint16_t attribute) const {
  for (const Attribute& a : attributes) {
    if (a.id == attribute) return &a;
  }
  return nullptr;
}

// Each lookup passes the value already in c as its default, so most defaults live in Config alone.
// The device ID is read first because the check on vfs depends on it.
Config ConfigFrom(Params& params) {
  Config c;
  c.device_id = params.U16("device_id", c.device_id);
  const bool known = c.IsVf() || std::find(std::begin(nalids::gallo::kPfDeviceIds),
                                           std::end(nalids::gallo::kPfDeviceIds),
                                           c.device_id) != std::end(nalids::gallo::kPfDeviceIds);
  if (!known) params.Fail("device_id", "a Gallo PF or VF device ID");
  c.vfs = static_cast<uint32_t>(params.Number("vfs", 0, kMaxVfs));
  // A VF-only model builds a single function through BuildVf and has no PF whose slot could carry
  // more.
  if (c.IsVf() && c.vfs != 0) params.Fail("vfs", "0 for a VF");
  c.bar4_access = params.Bool("bar4_access", c.bar4_access);
  c.platform_flag = params.U32("platform_flag", 0);
  c.pcie_speed = params.U8("pcie_speed", c.pcie_speed);
  c.pcie_width = params.U8("pcie_width", c.pcie_width);
  c.pcie_max_speed = params.U8("pcie_max_speed", c.pcie_max_speed);
  c.pcie_max_width = params.U8("pcie_max_width", c.pcie_max_width);
  // Both speeds share one check, and looping over the key lets Fail name the offending parameter.
  // The limit of 3 matches the three rows of the speed table in Port::Link.
  for (const char* key : {"pcie_speed", "pcie_max_speed"}) {
    const uint8_t v = std::string(key) == "pcie_speed" ? c.pcie_speed : c.pcie_max_speed;
    if (v == 0 || v > 3) params.Fail(key, "1 (2.5 GT/s), 2 (5 GT/s) or 3 (8 GT/s)");
  }
  for (const char* key : {"pcie_width", "pcie_max_width"}) {
    const uint8_t v = std::string(key) == "pcie_width" ? c.pcie_width : c.pcie_max_width;
    // Widths such as 16 pass here and show up in the link status, though Port::Link has no speed
    // for them.
    if (v == 0 || v > 32) params.Fail(key, "1 to 32 lanes");
  }
  c.pcie_trained = params.Bool("pcie_trained", c.pcie_trained);
  c.payload_supported = params.U8("payload_supported", c.payload_supported);
  c.payload = params.U8("payload", c.payload);
  if (c.payload_supported > 5) params.Fail("payload_supported", "0 to 5 (128 << n bytes)");
  if (c.payload > 5) params.Fail("payload", "0 to 5 (128 << n bytes)");
  // The two words become negative constants, outside the 0 to 99 of real endpoint numbers, so
  // VpdImage can tell them apart by value. Any other text goes through the same range check as a
  // number.
  if (params.IsString("pep")) {
    const std::string pep = params.String("pep", "");
    if (pep == "absent") {
      c.pep = Config::kPepAbsent;
    } else if (pep == "corrupted") {
      c.pep = Config::kPepCorrupted;
    } else {
      c.pep = static_cast<int>(params.Number("pep", 0, 99));
    }
  } else {
    c.pep = static_cast<int>(params.Number("pep", 0, 99));
  }
  c.vpd = params.Bool("vpd", c.vpd);
  c.ari = params.Bool("ari", c.ari);
  c.sm_lport_mask = params.U16("sm_lport_mask", c.sm_lport_mask);
  c.sm_lport_glort = params.U16("sm_lport_glort", c.sm_lport_glort);
  if (params.Has("mac")) {
    if (!ParseMacAddress(params.String("mac", ""), &c.mac)) params.Fail("mac", "a MAC address");
    // While this flag stays false, the constructor derives an address from the PCI location
    // instead.
    c.mac_given = true;
  }
  FlashConfigFrom(params, c.flash);
  return c;
}

namespace {

// The VPD image: the identifier string, the read-only resource with the
// part number and the endpoint number, the end tag.
std::vector<uint8_t> VpdImage(int pep) {
  std::vector<uint8_t> v;
  const std::string name = "Gallo switch endpoint";
  v.push_back(0x82);
  v.push_back(static_cast<uint8_t>(name.size()));
  // The identifier's length is 16 bits, low byte first. The name has 21 characters, so the bytes
  // are 0x15 and 0x00; a name of 256 or more would need a real high byte here.
  v.push_back(0);
  v.insert(v.end(), name.begin(), name.end());
  std::vector<uint8_t> fields;
  // A field is two keyword characters, a one-byte length and the data, so data must stay below 256
  // bytes.
  auto field = [&fields](const char* key, std::vector<uint8_t> data) {
    fields.push_back(static_cast<uint8_t>(key[0]));
    fields.push_back(static_cast<uint8_t>(key[1]));
    fields.push_back(static_cast<uint8_t>(data.size()));
    fields.insert(fields.end(), data.begin(), data.end());
  };
  field("PN", {'G', 'L', '-', '6', '0', '0'});
  // The corrupted form carries three characters where a good one has two bytes. Number 42 is
  // stored as '4', '2' and number 7 as '7' followed by a zero byte. The absent value, -1, matches
  // no branch, so the keyword is left out entirely.
  if (pep == Config::kPepCorrupted) {
    field("VP", {'1', '2', '3'});
  } else if (pep >= 10) {
    field("VP", {static_cast<uint8_t>('0' + pep / 10), static_cast<uint8_t>('0' + pep % 10)});
  } else if (pep >= 0) {
    field("VP", {static_cast<uint8_t>('0' + pep), 0});
  }
  field("EC", {'A', '0'});
  v.push_back(0x90);
  // The fields are gathered first because their total length precedes them. With a valid endpoint
  // number they take 9 + 5 + 5 = 19 bytes, written as 0x13, 0x00.
  v.push_back(static_cast<uint8_t>(fields.size()));
  v.push_back(static_cast<uint8_t>(fields.size() >> 8));
  v.insert(v.end(), fields.begin(), fields.end());
  v.push_back(0x78);
  // Zeros after the end tag pad the image to a fixed 256 bytes. The content must stay below that,
  // since resize would cut off a longer one.
  v.resize(256, 0);
  return v;
}

// The last three address bytes sit below a 0xFF marker: 02:11:22:33:44:55 gives 0xFF334455.
// MacFromRegisters is the inverse and must change together with this layout.
uint32_t MacLowWord(const MacAddress& m) {
  return 0xFF000000u | uint32_t{m[3]} << 16 | uint32_t{m[4]} << 8 | m[5];
}
// Here the marker is the lowest byte, so the same address gives 0x021122FF.
uint32_t MacHighWord(const MacAddress& m) {
  return uint32_t{m[0]} << 24 | uint32_t{m[1]} << 16 | uint32_t{m[2]} << 8 | 0xFF;
}

}  // namespace
}  // namespace gallo

using namespace gallo;

// BAR0 as the bus sees it: the register file, the push windows, and nothing
// in the model's own range.
class GalloDevice::Bar0Window : public MmioTarget {
 public:
  explicit Bar0Window(GalloDevice& device)
      : device_(device), push_(std::make_unique<uint32_t[]>(kQueues * kPushSlots * 4)) {}

  uint64_t Read(uint64_t offset, unsigned size) override {
    if (offset >= Off(kPushWindow) && offset < Off(kPushWindow + kPushStride * kQueues)) {
      const uint64_t word = (offset - Off(kPushWindow)) / 4;
      const uint32_t q = static_cast<uint32_t>(word / kPushStride);
      const uint32_t in = static_cast<uint32_t>(word % kPushStride);
      if (in >= kPushSlots * 4) return 0;
      // The lock keeps this read apart from a PushWord on another thread that is storing into the
      // same array.
      std::lock_guard<std::mutex> lock(mu_);
      return push_[q * kPushSlots * 4 + in];
    }
    // The model's own registers read as 0, so the bus sees neither the doorbells nor the VFs'
    // sides of their controls.
    if (Hidden(offset)) return 0;
    return device_.regs_->Read(offset, size);
  }
  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    if (offset >= Off(kPushWindow) && offset < Off(kPushWindow + kPushStride * kQueues)) {
      // The low half goes first. A 16-byte descriptor written as two 8-byte halves therefore
      // stores dword 2 before dword 3, whose arrival submits the slot; the reverse order would
      // submit a stale dword 2.
      if (size == 8) {
        PushWord(offset, static_cast<uint32_t>(value));
        PushWord(offset + 4, static_cast<uint32_t>(value >> 32));
      } else if (size == 4) {
        PushWord(offset, static_cast<uint32_t>(value));
      }
      return;
    }
    if (Hidden(offset)) return;
    device_.regs_->Write(offset, size, value);
  }
  // A dword of a push window (byte offset in BAR0): the slot's descriptor is
  // taken when its last dword arrives.
  void PushWord(uint64_t offset, uint32_t value) {
    // Byte offset 0x101414 is word 0x505 of the windows: queue 1, word 0x105 within it, which is
    // dword 1 of slot 0x41. VfWindow calls in here too, with an offset already translated to the
    // PF queue.
    const uint64_t word = (offset - Off(kPushWindow)) / 4;
    const uint32_t q = static_cast<uint32_t>(word / kPushStride);
    const uint32_t in = static_cast<uint32_t>(word % kPushStride);
    if (in >= kPushSlots * 4) return;
    uint32_t* slot = &push_[q * kPushSlots * 4 + in / 4 * 4];
    {
      std::lock_guard<std::mutex> lock(mu_);
      push_[q * kPushSlots * 4 + in] = value;
      // Dwords 0 to 2 are only stored. They stay in the array after a submission, so writing dword
      // 3 again submits the slot once more with whatever the other three then hold.
      if (in % 4 != 3) return;
      // Taking this lock inside mu_ makes the pending list follow the order in which descriptors
      // were completed, and copies all four words before another write can alter them. Code
      // needing both locks must keep this order.
      std::lock_guard<std::mutex> pending(device_.push_mu_);
      device_.push_pending_.push_back({q, in / 4, {slot[0], slot[1], slot[2], slot[3]}});
    }
    // Both mutexes are released by now, because the doorbell's work runs under the register file's
    // lock and collects the pending list from there. The write goes straight to the register file,
    // as Write above would drop it as hidden.
    device_.regs_->Write(Off(kHiddenDoorbell), 4, 1);
  }

 private:
  static bool Hidden(uint64_t offset) {
    return offset >= Off(kHiddenBase) && offset < Off(kPushWindow);
  }
  GalloDevice& device_;
  std::mutex mu_;
  std::unique_ptr<uint32_t[]> push_;
};

// BAR2: the MSI-X table as the BAR0 rows hold it, then the pending bits.
class GalloDevice::MsixWindow : public MmioTarget {
 public:
  explicit MsixWindow(GalloDevice& device) : device_(device) {}
  uint64_t Read(uint64_t offset, unsigned size) override {
    // The table has one storage, the BAR0 rows, so both views agree. Offset 0x14, the high address
    // of entry 1, lands on register 0x11005.
    if (offset < 16 * kMsixVectors) return device_.regs_->Read(Off(kMsixTable) + offset, size);
    // 256 vectors need eight dwords of pending bits, hence the end at 0x1020. They come from
    // MsixPart's atomics and not from the register file.
    if (offset >= 0x1000 && offset < 0x1020 && size == 4)
      return device_.msix_.PendingWord(static_cast<uint32_t>((offset - 0x1000) / 4));
    if (offset >= 0x1000 && offset < 0x1020 && size == 8) {
      const uint32_t d = static_cast<uint32_t>((offset - 0x1000) / 4);
      return device_.msix_.PendingWord(d) | uint64_t{device_.msix_.PendingWord(d + 1)} << 32;
    }
    return 0;
  }
  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    // Writes beyond the table are dropped, which keeps the pending bits read-only.
    if (offset < 16 * kMsixVectors) device_.regs_->Write(Off(kMsixTable) + offset, size, value);
  }

 private:
  GalloDevice& device_;
};

// A VF's BAR0: its control, its side of the mailbox, and the PF queues its
// map slots give it.
class GalloDevice::VfWindow : public MmioTarget {
 public:
  VfWindow(GalloDevice& device, uint32_t n) : device_(device), n_(n) {}

  uint64_t Read(uint64_t offset, unsigned size) override {
    uint64_t target = 0;
    // Translation runs anew on every access, so a change to a map slot or an owner ID takes effect
    // on the VF's next read or write.
    switch (Translate(offset, size, &target)) {
      case Kind::kRegister:
        return device_.regs_->Read(target, size);
      case Kind::kPush:
        // A VF's push windows read as 0, while the PF's BAR0 returns the stored dwords.
        return 0;
      case Kind::kNotOwned:
        // All ones at the access width, 0xFFFFFFFF for four bytes. Eight bytes are handled apart
        // because shifting a 64-bit value by 64 is undefined.
        return size == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * size)) - 1;
      case Kind::kNone:
        break;
    }
    return 0;
  }
  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    uint64_t target = 0;
    switch (Translate(offset, size, &target)) {
      case Kind::kRegister:
        device_.regs_->Write(target, size, value);
        break;
      case Kind::kPush:
        if (size == 4) device_.bar0_->PushWord(target, static_cast<uint32_t>(value));
        break;
      case Kind::kNotOwned:
      case Kind::kNone:
        break;
    }
  }

 private:
  enum class Kind { kNone, kRegister, kPush, kNotOwned };
  // Turns a VF offset into a PF BAR0 byte offset. For VF 1, register 0x4085 is the tail of its
  // receive queue 2, looked up in map slot 0x3102. If that holds 37, register 0x8947 must carry
  // owner 0x41, and the target is 0x4945. The target is written for kRegister and kPush only.
  Kind Translate(uint64_t offset, unsigned size, uint64_t* target) {
    if (offset % 4 != 0 || (size != 4 && size != 8)) return Kind::kNone;
    const uint32_t reg = static_cast<uint32_t>(offset / 4);
    if (reg == kVfControl) {
      *target = Off(kHiddenVfControl + n_);
      return Kind::kRegister;
    }
    if (reg == kVfMbxControl) {
      *target = Off(kHiddenVfMbxControl + n_);
      return Kind::kRegister;
    }
    // One mapping serves both halves, since the PF's eight words and the VF's eight are adjacent
    // in both views. Register 0x29 of VF 2 becomes 0x18029.
    if (reg >= kVfMbxPeerHalf && reg < kVfMbxPeerHalf + kPfVfWords) {
      *target = Off(kPfVfMemory + kPfVfWords * n_ + (reg - kVfMbxPeerHalf));
      return Kind::kRegister;
    }
    const bool tx = reg >= kTxBlock && reg < kTxBlock + kBlockStride * kQueues;
    const bool rx = reg >= kRxBlock && reg < kRxBlock + kBlockStride * kQueues;
    const bool push = reg >= kPushWindow && reg < kPushWindow + kPushStride * kQueues;
    if (!tx && !rx && !push) return Kind::kNone;
    const uint32_t base = tx ? kTxBlock : rx ? kRxBlock : kPushWindow;
    const uint32_t stride = push ? kPushStride : kBlockStride;
    const uint32_t j = (reg - base) / stride;
    const uint32_t in = (reg - base) % stride;
    // Each VF has 256 consecutive map slots. Push windows use the transmit map, because they feed
    // transmit queues.
    const uint32_t map = (rx ? kRxQueueMap : kTxQueueMap) + kQueues * n_ + j;
    // The modulo keeps the queue number within the 256 blocks whatever the slot contains.
    const uint32_t p = static_cast<uint32_t>(device_.regs_->Peek(Off(map))) % kQueues;
    // Ownership is judged by the transmit block's queue control even for a receive queue. Code
    // that hands over a queue must therefore set the owner there, as GiveVfQueues does.
    const uint32_t owner = static_cast<uint32_t>(device_.regs_->Peek(Off(TxReg(p, kQueueControl))));
    if ((owner & kOwnerMask) != (kVfOwner | n_)) return Kind::kNotOwned;
    *target = Off(base + stride * p + in);
    return push ? Kind::kPush : Kind::kRegister;
  }
  GalloDevice& device_;
  const uint32_t n_;
};

// The PF's network connection.
class GalloDevice::Port : public NetworkPort {
 public:
  explicit Port(GalloDevice& device) : device_(device) {}
  // Both addresses are read from the registers, so a write to 0x28 or 0x29 changes the permanent
  // one as well.
  MacAddress PermanentMacAddress() override { return device_.MacFromRegisters(); }
  MacAddress CurrentMacAddress() override { return device_.MacFromRegisters(); }
  // Up while the PCIe link is trained, at the speed the endpoint gives its
  // link: by the trained speed and width, x1 to x8 (another width: none).
  LinkStatus Link() override {
    if (!device_.LinkTrained()) return {};
    const Config& c = device_.config();
    static constexpr uint32_t kMbps[3][4] = {
        {1000, 2500, 5000, 10000},    // 2.5 GT/s x1, x2, x4, x8
        {2500, 5000, 10000, 25000},   // 5 GT/s
        {5000, 10000, 25000, 50000},  // 8 GT/s
    };
    // Picks the column of the table: 5 GT/s at x4 is row 1, column 2, thus 10000 Mb/s. A width
    // without a column, such as 16, reports a link that is up with speed 0.
    const int lanes = c.pcie_width == 1   ? 0
                      : c.pcie_width == 2 ? 1
                      : c.pcie_width == 4 ? 2
                      : c.pcie_width == 8 ? 3
                                          : -1;
    const bool known = lanes >= 0 && c.pcie_speed >= 1 && c.pcie_speed <= 3;
    return {true, known ? kMbps[c.pcie_speed - 1][lanes] : 0, true};
  }

 private:
  GalloDevice& device_;
};

GalloDevice::GalloDevice(const PciAddress& at, const Config& config)
    : config_(config),
      core_(*this),
      queues_(*this),
      msix_(*this),
      mailbox_(*this),
      flash_(std::make_unique<FlashPart>(*this, config.flash)) {
  // The address has to be settled before anything uses it: the MAC registers, the NVM image and,
  // in a VF-only model, the VF's queue handover below all take it from config_.
  if (!config_.mac_given) config_.mac = DefaultMacAddress(at);
  const std::vector<ModelPart*> parts = {&core_, &queues_, &msix_, &mailbox_};
  regs_ = std::make_unique<RegisterFile>(kBar0Size, CollectRows(parts));
  AttachAll(parts, *regs_);
  AddAllFaults(parts, mutable_faults());
  regs_->Poke(Off(kControl), config_.bar4_access ? kBar4Access : 0);
  regs_->Poke(Off(kPlatformFlag), config_.platform_flag);
  regs_->Poke(Off(kMacLow), MacLowWord(config_.mac));
  regs_->Poke(Off(kMacHigh), MacHighWord(config_.mac));
  // BAR4 gets a register file of its own, separate from the one the other four parts share.
  bar4_ = std::make_unique<RegisterFile>(kBar4Size, CollectRows({flash_.get()}));
  AttachAll({flash_.get()}, *bar4_);
  flash_->LoadImage(config_.mac, config_.pep);
  AddAllFaults({flash_.get()}, mutable_faults());
  // The windows and the port must exist before the Build calls, which hand out raw pointers to
  // them.
  bar0_ = std::make_unique<Bar0Window>(*this);
  msix_window_ = std::make_unique<MsixWindow>(*this);
  port_ = std::make_unique<Port>(*this);
  if (config_.IsVf()) {
    // Here pf_ stays null, so pf() returns null and MsixEnabled reports false. The one VF has
    // index 0, and its queue handover must come after the register file is built.
    BuildVf(at, 0);
    // The PF side gives the VF the top 16 queues, as a PF with one VF in
    // 8 pools does.
    GiveVfQueues(0, kQueues - 16, 16, config_.mac);
  } else {
    BuildPf(at);
    for (uint32_t n = 0; n < config_.vfs; ++n) {
      // VF n sits at function n + 1. The limit of seven VFs fills the eight functions a PCI slot
      // can have.
      BuildVf({at.segment, at.bus, at.device, static_cast<uint8_t>(n + 1)}, n);
    }
  }
}

// Defined here because the header only declares the window classes, the port and FlashPart, and
// unique_ptr needs their full types to delete them.
GalloDevice::~GalloDevice() = default;

NetworkPort* GalloDevice::port() {
  return port_.get();
}

void GalloDevice::BuildPf(const PciAddress& at) {
  Type0Header h;
  h.vendor_id = nalids::kVendorId;
  h.device_id = config_.device_id;
  h.revision = 1;
  h.class_code = 0x020000;
  h.subsystem_vendor_id = nalids::kVendorId;
  h.subsystem_id = 0x0001;
  // Without this bit, enumeration may stop at function 0 and never find the VFs.
  h.multi_function = config_.vfs > 0;
  h.bars[0] = {BarKind::kMemory64, kBar0Size};
  h.bars[kMsixBar] = {BarKind::kMemory64, kMsixBarSize};
  h.bars[kGlobalBar] = {BarKind::kMemory64, kBar4Size};
  PciDevice& f = AddFunction(at);
  f.BuildType0(h);
  AddPowerManagementCapability(f.config());
  AddPciExpressCapability(f.config(),
                          {.max_payload_supported = config_.payload_supported,
                           .max_payload = config_.payload,
                           .link_speed = config_.pcie_max_speed,
                           .link_width = config_.pcie_max_width},
                          kPcieCapability);
  // Link status holds the speed in bits 0-3 and the width in bits 4-9: 8 GT/s x8 gives 3 | 8 << 4
  // = 0x83. An untrained link reads 0.
  const uint32_t status = config_.pcie_trained
                              ? (config_.pcie_speed & 0xF) | (config_.pcie_width & 0x3F) << 4
                              : 0;
  // Set after the capability is added, since that call is given the maximum speed and width and
  // this register must show the trained ones.
  f.config().Set(kPcieCapability + 0x12, 2, status);
  // The table offset 0 and the pending-bit offset 0x1000 have to match what MsixWindow decodes.
  AddMsiXCapability(f.config(), kMsixVectors, kMsixBar, 0, 0x1000, kMsixCapability);
  if (config_.vpd) AddVpdCapability(f, VpdImage(config_.pep));
  f.config().Set(kAriWord, 2, config_.ari ? 0x10 : 0);
  f.AttachBar(0, bar0_.get());
  f.AttachBar(kMsixBar, msix_window_.get());
  f.AttachBar(kGlobalBar, bar4_.get());
  f.SetNetworkPort(port_.get());
  // Unmasking the function sends what is pending.
  f.OnConfigWrite(kMsixCapability, [this](PciDevice&, const PciDevice::ConfigWrite&) {
    // The hook only rings a doorbell, so that sending happens under the register file's lock like
    // other interrupt work.
    regs_->Write(Off(kHiddenMsixKick), 4, 1);
  });
  pf_ = &f;
}

void GalloDevice::BuildVf(const PciAddress& at, uint32_t n) {
  Type0Header h;
  h.vendor_id = nalids::kVendorId;
  h.device_id = nalids::gallo::kVfDeviceId;
  h.revision = 1;
  h.class_code = 0x020000;
  h.subsystem_vendor_id = nalids::kVendorId;
  h.subsystem_id = 0x0001;
  h.interrupt_pin = 0;
  h.bars[0] = {BarKind::kMemory64, kBar0Size};
  h.bars[kMsixBar] = {BarKind::kMemory64, kMsixBarSize};
  PciDevice& f = AddFunction(at);
  f.BuildType0(h);
  AddPciExpressCapability(f.config(),
                          {.max_payload_supported = config_.payload_supported,
                           .max_payload = config_.payload,
                           .link_speed = config_.pcie_max_speed,
                           .link_width = config_.pcie_max_width},
                          kPcieCapability);
  const uint32_t status = config_.pcie_trained
                              ? (config_.pcie_speed & 0xF) | (config_.pcie_width & 0x3F) << 4
                              : 0;
  f.config().Set(kPcieCapability + 0x12, 2, status);
  const uint32_t cap =
      AddMsiXCapability(f.config(), kVfMsixVectors, kMsixBar, 0, 0x1000, kMsixCapability);
  Vf vf;
  vf.function = &f;
  vf.bar0 = std::make_unique<VfWindow>(*this, n);
  // Each VF has its own interrupt state, apart from MsixPart, which serves the PF; all VFs share
  // the one mutex vf_mu_.
  vf.interrupts = std::make_unique<MessageInterrupts>(*this, vf_mu_);
  vf.interrupts->AttachMsix(f, kMsixBar, kMsixBarSize, cap, kVfMsixVectors, 0x1000);
  f.AttachBar(0, vf.bar0.get());
  // The function keeps a raw pointer to the window attached above. Moving the Vf, or growing the
  // vector, moves only the owning pointer and leaves the window in place.
  vfs_.push_back(std::move(vf));
}

void GalloDevice::PostFault(uint32_t group, uint64_t address, uint32_t detail,
                            uint32_t function_word) {
  if (group >= 3) return;
  const uint32_t g = kFaultGroups[group];
  regs_->Poke(Off(g), static_cast<uint32_t>(address));
  regs_->Poke(Off(g + 1), static_cast<uint32_t>(address >> 32));
  regs_->Poke(Off(g + 2), detail);
  // The valid bit goes in last, so whoever sees it finds the address and detail already filled in.
  // A function word of 0x0003 is stored as 0x8003.
  regs_->Poke(Off(g + 3), function_word | kFaultValid);
}

std::vector<SmMessage> GalloDevice::SwitchManagerReceived() {
  return mailbox_.SmReceived();
}
bool GalloDevice::SwitchManagerConnected() {
  return mailbox_.SmConnected();
}
void GalloDevice::SwitchManagerSendUpdatePvid(uint16_t glort, uint16_t pvid) {
  mailbox_.SmQueueUpdatePvid(glort, pvid);
  // The message must be queued before this kick, which starts the service that sends it.
  regs_->Write(Off(kHiddenSmKick), 4, 1);
}

std::vector<std::vector<uint8_t>> GalloDevice::WireFrames() {
  std::lock_guard<std::mutex> lock(wire_mu_);
  return wire_;
}

void GalloDevice::AddWireFrame(std::span<const uint8_t> frame) {
  std::lock_guard<std::mutex> lock(wire_mu_);
  // At 64 frames the oldest is removed before the new one is added, so the list stays in arrival
  // order.
  if (wire_.size() == 64) wire_.erase(wire_.begin());
  wire_.emplace_back(frame.begin(), frame.end());
}

bool GalloDevice::ReceiveFromWire(uint32_t q, std::span<const uint8_t> frame) {
  {
    std::lock_guard<std::mutex> lock(push_mu_);
    // The frame is copied into the pending list, so the work does not depend on the caller's
    // buffer. Queue numbers wrap at 256.
    wire_in_.push_back({q % kQueues, std::vector<uint8_t>(frame.begin(), frame.end())});
  }
  // The value 2 asks for frames from the wire. push_mu_ is free at this point, and taken again
  // afterwards to read the result the doorbell's work left.
  regs_->Write(Off(kHiddenDoorbell), 4, 2);
  std::lock_guard<std::mutex> lock(push_mu_);
  return wire_in_result_;
}

void GalloDevice::GiveVfQueues(uint32_t n, uint32_t first, uint32_t count, const MacAddress& mac) {
  if (count == 0 || first >= kQueues) return;
  // Clamps the range to the last queue: first 250 with count 16 gives 6 queues.
  count = std::min(count, kQueues - first);
  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t q = first + j;
    // The queue is disabled before its owner changes, so it is not handed over while still
    // running.
    regs_->Poke(Off(TxReg(q, kDescControl)), 0);
    // The low seven bits are the owner ID that VfWindow compares. For VF 2 the word is 0x842,
    // whose low bits are 0x42.
    regs_->Poke(Off(TxReg(q, kQueueControl)), n << 10 | n | kVfOwner);
    regs_->Poke(Off(RxReg(q, kQueueControl)), 0x201);
    regs_->Poke(Off(RxReg(q, kDescControl)), n << 2 | 0x100);
  }
  for (uint32_t j = 0; j < kQueues; ++j) {
    // Slots past the count repeat the first queue, so none keeps an earlier assignment. With first
    // 240 and count 16, slot 15 names 255 and slot 16 names 240 again.
    const uint32_t q = j < count ? first + j : first;
    regs_->Poke(Off(kTxQueueMap + kQueues * n + j), q);
    regs_->Poke(Off(kRxQueueMap + kQueues * n + j), q);
  }
  // A group address (bit 0 of the first byte) or an all-zero one is not passed on; both base
  // registers are then 0.
  const bool valid = !(mac[0] & 1) && std::any_of(mac.begin(), mac.end(), [](uint8_t b) {
    return b != 0;
  });
  // The layout is shifted a byte from that of 0x28/0x29: 02:11:22:33:44:55 gives 0x33445500 here
  // and 0xFF021122 in the high word. The low byte stays clear, as base low keeps only bits 7 and
  // up. The disabled queue has no ring yet, so its base is free to carry this.
  const uint32_t low = valid ? uint32_t{mac[3]} << 24 | uint32_t{mac[4]} << 16 | uint32_t{mac[5]} << 8 : 0;
  const uint32_t high =
      valid ? 0xFF000000u | uint32_t{mac[0]} << 16 | uint32_t{mac[1]} << 8 | mac[2] : 0;
  regs_->Poke(Off(TxReg(first, kBaseLow)), low);
  regs_->Poke(Off(TxReg(first, kBaseHigh)), high);
}

MacAddress GalloDevice::MacFromRegisters() {
  const uint32_t high = static_cast<uint32_t>(regs_->Peek(Off(kMacHigh)));
  const uint32_t low = static_cast<uint32_t>(regs_->Peek(Off(kMacLow)));
  // The narrowing casts cut out single bytes, and the two marker bytes are never picked up.
  return {static_cast<uint8_t>(high >> 24), static_cast<uint8_t>(high >> 16),
          static_cast<uint8_t>(high >> 8),  static_cast<uint8_t>(low >> 16),
          static_cast<uint8_t>(low >> 8),   static_cast<uint8_t>(low)};
}

bool GalloDevice::LinkTrained() {
  return config_.pcie_trained;
}

uint8_t* GalloDevice::Host(uint64_t phys, uint64_t length) {
  SimMachine* m = machine();
  // Null covers both a device not yet plugged into a machine and an empty range, so callers must
  // test the result before using it.
  if (m == nullptr || length == 0) return nullptr;
  return static_cast<uint8_t*>(m->HostOf(phys, length));
}

bool GalloDevice::MsixEnabled(bool* function_masked) {
  // On this path the output argument is left unwritten, so a caller may rely on it only if a PF
  // exists.
  if (pf_ == nullptr) return false;
  // Message control is read afresh on each call, so driver changes count at once. Bit 15 enables
  // MSI-X and bit 14 masks the whole function.
  const uint32_t control = pf_->ConfigGet(kMsixCapability + 2, 2);
  *function_masked = (control & 0x4000) != 0;
  return (control & 0x8000) != 0;
}

GalloDevice& AddGallo(SimMachine& machine, const PciAddress& at, const Config& config) {
  // The machine takes ownership, so the reference is good as long as the model stays in it. The
  // downcast holds because the object was created as a GalloDevice in this same expression.
  return static_cast<GalloDevice&>(machine.AddModel(std::make_unique<GalloDevice>(at, config)));
}

namespace {
// This object's constructor registers the factory under the model name during static
// initialisation. A bad parameter makes ConfigFrom throw before any device is created.
ModelRegistrar kRegistrar(kGalloModel, [](ModelContext& ctx) {
  Config config = ConfigFrom(ctx.params);
  return std::make_unique<GalloDevice>(ctx.address, config);
});
}  // namespace

}  // namespace sim
