// The Harro firmware's ports: PHY abilities and configuration, link state
// and restarts on the virtual clock, link-status events, loopback, LEDs,
// the I2C devices and module EEPROM behind each port
// (sim/models/harro_link.h).
#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "harro_parts.h"
#include "sim/clock.h"
#include "sim/models/harro_link.h"

namespace sim::harro {
namespace {

// Port state is edited by commands and test calls, while the link itself is never stored: Resolved
// works it out on demand from media, enable flag, virtual time and the type masks. Link
// information, restart events, the test's Port view and the link state register all take their
// answer from there, so they agree for the same state and time. Simple commands go through Edit,
// which takes mu_, picks the port and notes the command's time. Events are posted only after that
// lock has been released.
constexpr uint16_t kOpAbilities = 0x0600, kOpSetConfig = 0x0601, kOpMacConfig = 0x0603,
                   kOpRestart = 0x0605, kOpLinkInfo = 0x0607, kOpEventMask = 0x0613,
                   kOpMacLoopback = 0x0620, kOpPhyDebug = 0x0622, kOpTopoNode = 0x06E0,
                   kOpI2cRead = 0x06E2, kOpI2cWrite = 0x06E3, kOpLed = 0x06E9,
                   kOpModuleEeprom = 0x06EE;
constexpr uint16_t kRetNoEntry = 2;
constexpr size_t kAbilitiesSize = 560;
constexpr size_t kLinkInfoSize = 32;
constexpr size_t kPageSize = 256;
constexpr uint8_t kCageNode = 6;
constexpr uint8_t kReportConfig = 0x04;
constexpr uint64_t kNsPerMs = 1000000;
constexpr uint8_t kModuleType[3] = {0x01, 0x02, 0x03};
constexpr uint32_t kLinkStateRegister = kLinkState;
constexpr uint32_t kLinkStateUp = 1u << 30;
constexpr unsigned kLinkStateSpeedShift = 26;

// Turns a bit number of the low PHY type mask into a speed code with a single bit set. The limits
// must stay in ascending order, as the first match wins: bit 20 passes 18 and stops at 29, giving
// 0x0080.
uint16_t SpeedOfLow(int bit) {
  if (bit <= 1) return 0x0002;
  if (bit <= 6) return 0x0004;
  if (bit <= 9) return 0x0008;
  if (bit <= 11) return 0x0010;
  if (bit <= 18) return 0x0020;
  if (bit <= 29) return 0x0080;
  if (bit <= 35) return 0x0100;
  if (bit <= 50) return 0x0200;
  return 0x0400;
}

// Little-endian, whatever the host's byte order.
void Put64(uint8_t* b, uint64_t v) {
  for (int i = 0; i < 8; i++) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t Get64(const uint8_t* b) {
  uint64_t v = 0;
  // Starts at the top byte, so that b[0] ends up lowest.
  for (int i = 7; i >= 0; i--) v = v << 8 | b[i];
  return v;
}

// What one port remembers between commands. Whether the link is up is not among it; see Resolved.
struct PortState {
  uint64_t supported_low = 0, supported_high = 0;
  uint64_t partner_low = 0, partner_high = 0;
  bool media = true;
  bool cage = true;
  bool enabled = true;
  uint64_t up_at_ns = 0;  // the link may be up from this virtual time
  std::vector<uint8_t> config;  // the last 0x0601 buffer
  uint16_t max_frame = 9728;
  uint16_t event_mask = 0;
  bool lse = false;
  bool mac_loopback = false;
  bool plug = false;
  bool led_blinking = false;
  unsigned restarts = 0;
  // Register sets and pages are stored at exactly kPageSize bytes, so the handlers can check an
  // index against that constant instead of the vector's size.
  std::map<uint8_t, std::vector<uint8_t>> i2c;                   // address -> registers
  std::map<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>> pages;  // (address, page)
};

class LinkPart : public Part, public LinkControl {
 public:
  explicit LinkPart(HarroDevice& device) : Part(device) {
    const LinkConfig& c = device.config().link;
    for (PortState& p : ports_) {
      p.supported_low = c.phy_types_low;
      p.supported_high = c.phy_types_high;
      p.partner_low = c.partner_low;
      p.partner_high = c.partner_high;
      p.media = c.media;
      p.cage = c.cage;
      p.plug = c.loopback_plug;
      std::vector<uint8_t> page0(kPageSize, 0);
      // Only the identifier byte of the default page is set; the other 255 read as zero until
      // SetModulePage replaces the page or a write changes them.
      page0[0] = c.module_identifier;
      p.pages[{0x50, 0}] = page0;
    }
  }

  std::string_view Name() const override { return "link"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    rows.push_back({.offset = kLinkStateRegister, .name = "PRTMAC_LINK_STATE"});
  }

  // The link state register follows the function's port at the time of
  // the read (outside the file's lock, as the part's state has its own).
  void BeforeRead(unsigned fn, uint32_t offset) override {
    if (offset != kLinkStateRegister) return;
    // Port takes and releases mu_ itself, so the lock is not held when the register is poked.
    // Functions beyond the last port show the last port's state.
    const PortView v = Port(std::min<unsigned>(fn, kMaxPorts - 1));
    uint32_t value = 0;
    if (v.link_up) {
      value = kLinkStateUp;
      if (v.link_speed != 0) {
        // The speed code has one bit set, and the register takes that bit's number: 0x0080 becomes
        // 7 in the field at bit 26. The largest code, 0x0400, gives 10, which still fits below the
        // link-up bit. The zero test matters because __builtin_ctz(0) is undefined.
        value |= static_cast<uint32_t>(__builtin_ctz(v.link_speed)) << kLinkStateSpeedShift;
      }
    }
    device_.registers(fn).Poke(kLinkStateRegister, value);
  }

  void AddCommands(aq::Engine& engine) override {
    engine.Handle(kOpAbilities, [this](aq::Command& cmd) { Abilities(cmd); });
    // The buffer is stored as it is, whatever its length; readers check the size before they use a
    // field. New types count from the next time the link is resolved, even without a restart.
    engine.Handle(kOpSetConfig, [this](aq::Command& cmd) {
      Edit(cmd, [&](PortState& p) { p.config = cmd.buffer; });
    });
    // Byte 16 holds the frame size here, not a port number, hence the false: the port is then the
    // sending function's.
    engine.Handle(kOpMacConfig, [this](aq::Command& cmd) {
      Edit(cmd, [&](PortState& p) { p.max_frame = cmd.desc.Get16(16); }, false);
    });
    engine.Handle(kOpRestart, [this](aq::Command& cmd) { Restart(cmd); });
    engine.Handle(kOpLinkInfo, [this](aq::Command& cmd) { LinkInfo(cmd); });
    engine.Handle(kOpEventMask, [this](aq::Command& cmd) {
      Edit(cmd, [&](PortState& p) { p.event_mask = cmd.desc.Get16(24); });
    });
    // Byte 16 is the loopback switch, so here too the port comes from the function.
    engine.Handle(kOpMacLoopback, [this](aq::Command& cmd) {
      Edit(cmd, [&](PortState& p) { p.mac_loopback = (cmd.desc.Get8(16) & 1) != 0; }, false);
    });
    engine.Handle(kOpPhyDebug, [](aq::Command&) {});
    // Edit is used only to read the cage flag under the lock. A node type other than the cage, or
    // a port without one, answers that there is no entry.
    engine.Handle(kOpTopoNode, [this](aq::Command& cmd) {
      bool cage = false;
      Edit(cmd, [&](PortState& p) { cage = p.cage; });
      if ((cmd.desc.Get8(18) & 0x0F) != kCageNode || !cage) cmd.desc.set_retval(kRetNoEntry);
    });
    engine.Handle(kOpI2cRead, [this](aq::Command& cmd) { I2c(cmd, false); });
    engine.Handle(kOpI2cWrite, [this](aq::Command& cmd) { I2c(cmd, true); });
    engine.Handle(kOpLed, [this](aq::Command& cmd) {
      // The value 1 starts the blinking; another value stops it.
      Edit(cmd, [&](PortState& p) { p.led_blinking = cmd.desc.Get8(18) == 1; });
    });
    engine.Handle(kOpModuleEeprom, [this](aq::Command& cmd) { ModuleEeprom(cmd); });
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("link.no_media", "no port has media", [this](bool on) { no_media_ = on; });
    faults.AddFlag("link.no_autoneg",
                   "the PHY abilities report no auto-negotiation (byte 16 bit 4)",
                   [this](bool on) { no_autoneg_ = on; });
    // Requests that leave the enable bit clear neither fail nor use up the count.
    faults.Add("link.lse_info_fails",
                    "the next n link-information requests that enable link-status events fail",
                    [this](uint64_t n) { lse_info_fails_ = n; });
  }

  // ---- LinkControl ----
  void SetMedia(unsigned port, bool present) override {
    std::lock_guard<std::mutex> lock(mu_);
    // Here and in the calls below, at() throws std::out_of_range for a port number that does not
    // exist.
    ports_.at(port).media = present;
  }
  void SetCage(unsigned port, bool present) override {
    std::lock_guard<std::mutex> lock(mu_);
    ports_.at(port).cage = present;
  }
  void SetPartner(unsigned port, uint64_t low, uint64_t high) override {
    std::lock_guard<std::mutex> lock(mu_);
    ports_.at(port).partner_low = low;
    ports_.at(port).partner_high = high;
  }
  void SetSupported(unsigned port, uint64_t low, uint64_t high) override {
    std::lock_guard<std::mutex> lock(mu_);
    ports_.at(port).supported_low = low;
    ports_.at(port).supported_high = high;
  }
  void SetPlug(unsigned port, bool fitted) override {
    std::lock_guard<std::mutex> lock(mu_);
    ports_.at(port).plug = fitted;
  }
  void AddI2cDevice(unsigned port, uint8_t address, std::vector<uint8_t> regs) override {
    // Pads short input with zeros and cuts long input, which keeps the fixed size that I2c indexes
    // by.
    regs.resize(kPageSize, 0);
    std::lock_guard<std::mutex> lock(mu_);
    ports_.at(port).i2c[address] = std::move(regs);
  }
  std::vector<uint8_t> I2cDevice(unsigned port, uint8_t address) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto& devices = ports_.at(port).i2c;
    auto it = devices.find(address);
    return it == devices.end() ? std::vector<uint8_t>{} : it->second;
  }
  void SetModulePage(unsigned port, uint8_t address, uint8_t page,
                     std::vector<uint8_t> bytes) override {
    bytes.resize(kPageSize, 0);
    std::lock_guard<std::mutex> lock(mu_);
    ports_.at(port).pages[{address, page}] = std::move(bytes);
  }
  PortView Port(unsigned port) override {
    std::lock_guard<std::mutex> lock(mu_);
    const PortState& p = ports_.at(port);
    // Takes the later of the newest command's time and the clock, so the view is never behind a
    // command that has already been handled.
    const uint64_t now = std::max(now_ns_, Clock::Get().NowNs());
    const auto [low, high] = Resolved(p, now);
    PortView v;
    v.link_up = low != 0 || high != 0;
    v.link_speed = Speed(low, high);
    v.plug = p.plug;
    v.led_blinking = p.led_blinking;
    v.mac_loopback = p.mac_loopback;
    v.lse_enabled = p.lse;
    v.max_frame = p.max_frame;
    v.event_mask = p.event_mask;
    v.phy_config = p.config;
    v.restarts = p.restarts;
    return v;
  }

 private:
  // The port a command is for: byte 16 on a multi-port device (unless the
  // command names no port), else the sending function's.
  unsigned PortOf(const aq::Command& cmd, bool names_port = true) const {
    if (device_.multi_port() && names_port) {
      // The port number comes from the command, so it is clamped to the last port instead of
      // making at() throw.
      return std::min<unsigned>(cmd.desc.Get8(16), kMaxPorts - 1);
    }
    return cmd.function;
  }

  template <typename F>
  void Edit(aq::Command& cmd, F edit, bool names_port = true) {
    // Held while the callback runs, and the mutex is not recursive: a callback must not call Port,
    // Edit or another method that locks mu_.
    std::lock_guard<std::mutex> lock(mu_);
    now_ns_ = std::max(now_ns_, cmd.now_ns);
    edit(ports_.at(PortOf(cmd, names_port)));
  }

  bool Media(const PortState& p) const { return p.media && !no_media_; }

  // The configured types (the supported ones before any configuration).
  static std::pair<uint64_t, uint64_t> Configured(const PortState& p) {
    // The first 16 bytes are the low and high type masks. A shorter configuration counts as none.
    if (p.config.size() >= 16) return {Get64(p.config.data()), Get64(p.config.data() + 8)};
    return {p.supported_low, p.supported_high};
  }

  // The PHY type the link runs on at now_ns (both 0: link down).
  std::pair<uint64_t, uint64_t> Resolved(const PortState& p, uint64_t now_ns) const {
    // Without media, while disabled, or before the restart delay has passed, the link is down
    // whatever the types say.
    if (!Media(p) || !p.enabled || now_ns < p.up_at_ns) return {0, 0};
    const auto [low, high] = Configured(p);
    // A type must be configured, offered by the partner and supported by the port, so a
    // configuration cannot bring up a type the port lacks.
    const uint64_t common_high = high & p.partner_high & p.supported_high;
    const uint64_t common_low = low & p.partner_low & p.supported_low;
    // The highest common bit wins, and the high mask goes before the low one. The result has a
    // single bit in one half: if low bits 3 and 20 are common and no high ones, bit 20 is
    // returned.
    if (common_high != 0) return {0, 1ull << (63 - __builtin_clzll(common_high))};
    if (common_low != 0) return {1ull << (63 - __builtin_clzll(common_low)), 0};
    return {0, 0};
  }

  // The firmware speed code of a resolved PHY type (0: none).
  static uint16_t Speed(uint64_t low, uint64_t high) {
    // Exact because Resolved leaves a single bit set. All types in the high half share one speed.
    if (low != 0) return SpeedOfLow(__builtin_ctzll(low));
    return high != 0 ? 0x0400 : 0;
  }

  std::array<uint8_t, kLinkInfoSize> Info(const PortState& p, uint64_t now_ns) const {
    std::array<uint8_t, kLinkInfoSize> d{};
    const auto [low, high] = Resolved(p, now_ns);
    const bool up = low != 0 || high != 0;
    // A running link gives 0x41, and media without a link 0x40.
    d[2] = static_cast<uint8_t>((up ? 0x01 : 0) | (Media(p) ? 0x40 : 0));
    if (up) {
      // Bits 0 and 1 of configuration byte 16 come back as bits 5 and 6, so 0x03 reads as 0x60.
      // That is also the answer when no configuration holds the byte.
      const uint8_t caps = p.config.size() > 16 ? p.config[16] : 0x03;
      d[3] = static_cast<uint8_t>(((caps & 0x01) ? 0x20 : 0) | ((caps & 0x02) ? 0x40 : 0));
      const uint16_t speed = Speed(low, high);
      d[10] = static_cast<uint8_t>(speed);
      d[11] = static_cast<uint8_t>(speed >> 8);
    }
    d[6] = static_cast<uint8_t>(p.max_frame);
    d[7] = static_cast<uint8_t>(p.max_frame >> 8);
    Put64(d.data() + 16, low);
    Put64(d.data() + 24, high);
    return d;
  }

  void Abilities(aq::Command& cmd) {
    // The fill below writes a fixed number of bytes, so a smaller buffer must be turned away
    // first.
    if (cmd.buffer.size() < kAbilitiesSize) {
      cmd.desc.set_retval(aq::kRetInvalid);
      return;
    }
    const LinkConfig& c = device_.config().link;
    Edit(cmd, [&](PortState& p) {
      uint8_t* b = cmd.buffer.data();
      std::fill(b, b + kAbilitiesSize, 0);
      // The stored configuration is reported only when asked for and long enough for the 24-byte
      // copy; otherwise the reply falls back to the supported types without an error.
      const bool config = (cmd.desc.Get16(18) & 0x6) == kReportConfig && p.config.size() >= 24;
      if (config) {
        std::copy(p.config.begin(), p.config.begin() + 24, b);
        // The reply holds this option at byte 34, but the configuration buffer has it at byte 22.
        b[34] = p.config[22];
      } else {
        Put64(b, p.supported_low);
        Put64(b + 8, p.supported_high);
        b[16] = static_cast<uint8_t>(no_autoneg_ ? c.abilities_caps & ~0x10 : c.abilities_caps);
        b[34] = c.fec_options;
      }
      b[35] = c.lenient ? 0x01 : 0;
      if (Media(p)) std::copy(std::begin(kModuleType), std::end(kModuleType), b + 37);
      b[40] = Media(p) ? 1 : 0;
    });
  }

  void Restart(aq::Command& cmd) {
    const uint32_t delay_ms = device_.config().link.link_up_delay_ms;
    bool post = false;
    std::array<uint8_t, kLinkInfoSize> info{};
    Edit(cmd, [&](PortState& p) {
      const uint8_t flags = cmd.desc.Get8(18);
      // Bit 2 sets the enable state on each request, so a restart sent without it takes the link
      // down.
      p.enabled = (flags & 0x04) != 0;
      if (flags & 0x02) {
        p.restarts++;
        // The delay counts from the command's own time: 100 ms moves the link-up time 100,000,000
        // ns ahead. A request without the restart bit leaves an earlier deadline running.
        p.up_at_ns = cmd.now_ns + uint64_t{delay_ms} * kNsPerMs;
      }
      post = p.lse;
      // Describes the port at the moment of the command, so after a restart with a delay the event
      // reports the link as down.
      info = Info(p, cmd.now_ns);
    });
    // Posted after Edit has returned, from copies taken under the lock, so mu_ is not held while
    // the event is queued.
    if (post) {
      aq::Event event;
      event.desc.set_opcode(kOpLinkInfo);
      event.desc.Set8(16, static_cast<uint8_t>(PortOf(cmd)));
      event.message.assign(info.begin(), info.end());
      cmd.PostEvent(std::move(event));
    }
  }

  void LinkInfo(aq::Command& cmd) {
    if ((cmd.desc.Get16(18) & 0x1) != 0) {
      uint64_t left = lse_info_fails_.load();
      // Takes one failure from the count without going below zero, even if requests run at once. A
      // failed exchange reloads left, so a nonzero value afterwards means this request took one.
      while (left != 0 && !lse_info_fails_.compare_exchange_weak(left, left - 1)) {
      }
      if (left != 0) {
        // Returns before Edit, so the port's event setting stays as it was.
        cmd.desc.set_retval(aq::kRetInvalid);
        return;
      }
    }
    std::array<uint8_t, kLinkInfoSize> info{};
    bool lse = false;
    Edit(cmd, [&](PortState& p) {
      // Each request sets the flag from its own bit 0, so a plain query without the bit also
      // switches the events off.
      p.lse = (cmd.desc.Get16(18) & 0x1) != 0;
      lse = p.lse;
      info = Info(p, cmd.now_ns);
    });
    // A shorter buffer gets the front part of the information, and the data length tells the
    // caller how much.
    const size_t n = std::min(cmd.buffer.size(), info.size());
    std::copy(info.begin(), info.begin() + static_cast<long>(n), cmd.buffer.begin());
    cmd.desc.set_datalen(static_cast<uint16_t>(n));
    cmd.desc.Set16(18, static_cast<uint16_t>((cmd.desc.Get16(18) & ~1u) | (lse ? 1 : 0)));
  }

  void I2c(aq::Command& cmd, bool write) {
    // Address, register and count are read up front because a read's reply overwrites them: it
    // starts at byte 16 and can run to byte 30, over the fields at 22, 24 and 26.
    const uint8_t address = static_cast<uint8_t>(cmd.desc.Get16(26) & 0x7F);
    const uint16_t reg = cmd.desc.Get16(22);
    const unsigned count = cmd.desc.Get8(24) & 0x0F;
    std::lock_guard<std::mutex> lock(mu_);
    auto& devices = ports_.at(PortOf(cmd)).i2c;
    auto it = devices.find(address);
    // Write data sits in the descriptor from byte 28, so only four bytes fit. The range must end
    // inside the register set: from register 250, six bytes pass and seven are refused. The check
    // comes before the loop, so a refused write changes nothing.
    if (it == devices.end() || reg + count > kPageSize || (write && count > 4)) {
      cmd.desc.set_retval(kRetNoEntry);
      return;
    }
    for (unsigned i = 0; i < count; i++) {
      if (write) {
        it->second[reg + i] = cmd.desc.Get8(28 + i);
      } else {
        cmd.desc.Set8(16 + i, it->second[reg + i]);
      }
    }
  }

  void ModuleEeprom(aq::Command& cmd) {
    const uint16_t addr = cmd.desc.Get16(18);
    const uint8_t device = static_cast<uint8_t>(addr & 0x7FF);
    const bool write = (addr & 0x8000) != 0;
    const uint16_t offset = cmd.desc.Get16(20);
    // The page number is the upper byte of this field.
    const uint8_t page = static_cast<uint8_t>(cmd.desc.Get16(22) >> 8);
    std::lock_guard<std::mutex> lock(mu_);
    PortState& p = ports_.at(PortOf(cmd));
    auto it = p.pages.find({device, page});
    // Missing media and an unknown page give the same answer, so the caller cannot tell which it
    // was.
    if (!Media(p) || it == p.pages.end()) {
      cmd.desc.set_retval(kRetNoEntry);
      return;
    }
    // The transfer is done whole or not at all: at offset 128, a buffer of 128 bytes fits and one
    // of 129 is refused.
    if (offset + cmd.buffer.size() > kPageSize) {
      cmd.desc.set_retval(aq::kRetInvalid);
      return;
    }
    for (size_t i = 0; i < cmd.buffer.size(); i++) {
      if (write) {
        it->second[offset + i] = cmd.buffer[i];
      } else {
        cmd.buffer[i] = it->second[offset + i];
      }
    }
  }

  // Guards ports_ and now_ns_. The faults below are atomics and are read without it as well.
  std::mutex mu_;
  std::array<PortState, kMaxPorts> ports_{};
  uint64_t now_ns_ = 0;  // the latest command's time, for the test's view
  std::atomic<bool> no_media_{false};
  std::atomic<bool> no_autoneg_{false};
  std::atomic<uint64_t> lse_info_fails_{0};
};

}  // namespace

std::unique_ptr<Part> MakeLinkPart(HarroDevice& device) {
  return std::make_unique<LinkPart>(device);
}

// Starts from a default LinkConfig and passes each field's own value along with its key, so the
// defaults are kept in the struct and not here. Some keys differ from the field names, such as
// partner_phy_types_low for partner_low and lenient_link_mode for lenient.
LinkConfig LinkConfig::From(Params& params) {
  LinkConfig c;
  c.lports = static_cast<unsigned>(params.Number("lports", c.lports, kMaxPorts - 1));
  c.phy_types_low = params.Number("phy_types_low", c.phy_types_low);
  c.phy_types_high = params.Number("phy_types_high", c.phy_types_high);
  c.partner_low = params.Number("partner_phy_types_low", c.partner_low);
  c.partner_high = params.Number("partner_phy_types_high", c.partner_high);
  c.media = params.Bool("media", c.media);
  c.cage = params.Bool("cage", c.cage);
  c.link_up_delay_ms = params.U32("link_up_delay_ms", c.link_up_delay_ms);
  c.module_identifier = params.U8("module_identifier", c.module_identifier);
  c.fec_options = params.U8("fec_options", c.fec_options);
  c.lenient = params.Bool("lenient_link_mode", c.lenient);
  c.res_hold_ms = params.U32("res_hold_ms", c.res_hold_ms);
  c.caps_valid_functions = params.U32("caps_valid_functions", c.caps_valid_functions);
  c.loopback_plug = params.Bool("loopback_plug", c.loopback_plug);
  c.sb_enable = params.U32("sb_enable", c.sb_enable);
  c.abilities_caps = params.U8("abilities_caps", c.abilities_caps);
  return c;
}

}  // namespace sim::harro
