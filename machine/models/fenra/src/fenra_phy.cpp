// The Fenra firmware's PHY and link commands, the MDIO registers with the
// external PHY behind them, the LED pins and the copper-PHY status and
// counter registers (sim/models/fenra_phy.h).
#include "sim/models/fenra_phy.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "fenra_parts.h"
#include "sim/models/fenra_cable.h"
#include "sim/models/fenra_extphy.h"
#include "sim/models/fenra_i2c.h"
#include "sim/models/fenra_platform.h"

namespace sim::fenra {
namespace {

// Opcodes of the firmware commands that AddCommands ties to their handlers. kOpLinkInfo has a
// second use: LinkEvent stamps it on the event posted when a link goes up or down.
constexpr uint16_t kOpAbilities = 0x0600, kOpSetConfig = 0x0601, kOpMacConfig = 0x0603,
                   kOpSetLink = 0x0605, kOpLinkInfo = 0x0607, kOpEventMask = 0x0613,
                   kOpAdvertisement = 0x0614, kOpPartnerAdvertisement = 0x0616,
                   kOpLoopback = 0x0618, kOpPhyDebug = 0x0622, kOpPhyCommand = 0x0626,
                   kOpSetPhyRegister = 0x0628, kOpGetPhyRegister = 0x0629;
// Smallest answer of the abilities command in bytes: Abilities grows a shorter buffer to this size
// and leaves a longer one at its length.
constexpr uint32_t kAbilitiesSize = 536;
constexpr uint8_t kAbilityAutoNeg = 0x10;
// Answered in two pieces, the low 32 bits at descriptor byte 16 and the next 16 bits at byte 20,
// so a reader sees 0x00000001 and 0xC000.
constexpr uint64_t kPartnerAdvertisement = 0x0000C00000000001ull;
constexpr uint32_t kMdioBusy = 1u << 30, kMdioClause45 = 1u << 31;
constexpr uint64_t kMdioCycleNs = 3000;
// What a read returns when no PHY answers: an undriven MDIO line is pulled high, so the sixteen
// bits come back as ones.
constexpr uint16_t kNoPhy = 0xFFFF;
constexpr uint8_t kLoopbackExternalOn = 0x08, kLoopbackExternalOff = 0x10;
constexpr uint8_t kPhyCmdSetMdio = 0x02;

// The array comes in by reference so that its length is deduced and std::end works; the search is
// linear.
template <size_t N>
bool In(uint16_t id, const uint16_t (&set)[N]) {
  return std::find(std::begin(set), std::end(set), id) != std::end(set);
}

enum class PhyClause { kNone, kClause22, kClause45 };

// Keeps one PhyRecord per function and one register store for the external PHYs, which functions
// reach by PHY address. Firmware commands, MDIO cycles and the PhyControl calls all work on this
// state under mu_. Commands that can move the link go through Change and outside edits through
// Edit, and both compare LinkUp before and after to decide on an event. PHY reads pass through
// ReadPhy, with scripted values put in front by Reading. mu_ is not recursive, so code running
// under it must not call back into the PhyControl methods.
class PhyPart : public Part, public PhyControl {
 public:
  explicit PhyPart(FenraDevice& device) : Part(device) {
    const uint16_t id = device.device_id();
    // The device ID settles copper_ and clause_ first, because Initial reads copper_ and ResetPhy
    // reads clause_. An ID in none of the sets stays non-copper with no external PHY.
    copper_ = In(id, nalids::fenra::kCopperPhyPair);
    if (id == nalids::fenra::kClause22Phy) {
      clause_ = PhyClause::kClause22;
    } else if (In(id, nalids::fenra::kClause45Phy)) {
      clause_ = PhyClause::kClause45;
    }
    for (unsigned fn = 0; fn < kMaxFunctions; fn++) records_[fn] = Initial();
    ResetPhy();
  }

  std::string_view Name() const override { return "phy"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    uint64_t addresses = 0;
    for (unsigned n = 0; n < kMaxFunctions; n++) {
      // Function n's five-bit address goes to bits 5(n+1) and up, so function 0 sits in bits 5-9
      // and function 1 in bits 10-14, with bits 0-4 left zero. PhyAddressOfPort takes the fields
      // apart the same way, so the two must change together. The cast makes the shift a 64-bit
      // one.
      addresses |= static_cast<uint64_t>(kDefaultPhyAddressBase + n) << ((n + 1) * 5);
    }
    rows.push_back({.offset = kMdioCommand, .name = "MDIO_COMMAND", .writable = 0xFFFFFFFF,
                    .count = 4, .stride = 4});
    // Software owns the low half, the value to send. The high half is where MdioCycle puts the
    // value a read cycle brought back.
    rows.push_back({.offset = kMdioData, .name = "MDIO_DATA", .writable = 0xFFFF, .count = 4,
                    .stride = 4});
    rows.push_back({.offset = kMdioPhyAddress, .name = "MDIO_PHY_ADDRESS", .reset = addresses,
                    .writable = 0x3FFFFFFF, .count = 4, .stride = 4});
    for (uint32_t pin = 0; pin < kGpioPins; pin++) {
      rows.push_back({.offset = kGpioControl + 4 * pin, .name = "GPIO_CONTROL",
                      .reset = GpioReset(pin), .writable = 0x1FB8B});
    }
    rows.push_back({.offset = kPhyStatusReg, .name = "PHY_STATUS"});
    rows.push_back({.offset = kPhyRxCounterReg, .name = "PHY_RX_COUNTER"});
    rows.push_back({.offset = kPhyTxCounterReg, .name = "PHY_TX_COUNTER"});
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    regs.OnWrite(kMdioCommand, [this](HookContext& ctx, Register& r, const WriteEvent&) {
      MdioCycle(ctx, r);
    });
    // The status and counter registers hold no state of their own: each read copies the value from
    // the function's record, so a change made through Edit shows at the next read.
    regs.OnRead(kPhyStatusReg, [this, fn](HookContext&, Register& r) {
      std::lock_guard<std::mutex> lock(mu_);
      r.value = records_[fn].status_reg;
    });
    regs.OnRead(kPhyRxCounterReg, [this, fn](HookContext&, Register& r) {
      std::lock_guard<std::mutex> lock(mu_);
      r.value = records_[fn].rx_counter;
    });
    regs.OnRead(kPhyTxCounterReg, [this, fn](HookContext&, Register& r) {
      std::lock_guard<std::mutex> lock(mu_);
      r.value = records_[fn].tx_counter;
    });
  }

  // Writes the record directly instead of through Change, so a link that drops here posts no
  // event. Link-status events are back at their default too, until the driver asks again with the
  // link information command. The PHY registers in phy_ are not touched.
  void ResetFunction(HookContext& ctx, unsigned fn) override {
    (void)ctx;
    std::lock_guard<std::mutex> lock(mu_);
    // Copied before the record is overwritten, since the partner and the counters are put back
    // from it.
    const PhyRecord kept = records_[fn];
    records_[fn] = Initial();
    // The world stays as it was: the partner, the counters.
    records_[fn].partner = kept.partner;
    records_[fn].tx_counter = kept.tx_counter;
    records_[fn].rx_counter = kept.rx_counter;
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("phy.mdio_stuck_busy", "the MDIO command registers' busy bit never clears",
                   [this](bool on) {
                     std::lock_guard<std::mutex> lock(mu_);
                     stuck_busy_ = on;
                   });
    // Only the status is replaced: the command still fills its data words and still clears the
    // durations when asked to.
    faults.Add("phy.command_status",
               "value s: the PHY command 0x0626 answers status s (0: its own status)",
               [this](uint64_t s) {
                 std::lock_guard<std::mutex> lock(mu_);
                 command_status_ = static_cast<uint32_t>(s);
               });
    // With n = 1 the very next cycle hangs, with n = 3 two cycles finish first; 0 disarms the
    // fault.
    faults.Add("phy.mdio_stuck_cycle",
               "value n: the n-th MDIO cycle from now (that one only) never finishes",
               [this](uint64_t n) {
                 std::lock_guard<std::mutex> lock(mu_);
                 cycles_to_stuck_ = n;
               });
  }

  void AddCommands(aq::Engine& engine) override {
    engine.Handle(kOpAbilities, [this](aq::Command& cmd) { Abilities(cmd); });
    // Overwrites config and leaves initial alone, so the abilities command can still report what
    // the PHY started with. A new speed set on a link that stays up posts no event, because Change
    // looks only at up and down.
    engine.Handle(kOpSetConfig, [this](aq::Command& cmd) {
      Change(cmd, [&](PhyRecord& r) {
        PhyAbilities& c = r.config;
        c.phy_type_bits = cmd.desc.Get32(16);
        c.link_speeds = cmd.desc.Get8(20);
        c.abilities = cmd.desc.Get8(21);
        c.eee_capability = cmd.desc.Get16(22);
        c.eee_value = cmd.desc.Get32(24);
        c.low_power = cmd.desc.Get8(28);
        c.phy_type_ext = cmd.desc.Get8(29);
        c.fec = cmd.desc.Get8(30);
        r.config_writes++;
      });
    });
    engine.Handle(kOpMacConfig, [this](aq::Command& cmd) {
      Change(cmd, [&](PhyRecord& r) {
        r.max_frame = cmd.desc.Get16(16);
        // Bit 2 is the CRC flag, bits 3-6 the pacing and bit 7 the drop mode. For example 0x8C
        // gives CRC on, pacing 1 and drop mode on.
        const uint8_t b = cmd.desc.Get8(18);
        r.crc = (b & 0x04) != 0;
        r.pacing = (b >> 3) & 0xF;
        r.drop_mode = (b & 0x80) != 0;
      });
      // The maximum frame is the one the MAC's frame-size register shows.
      const uint64_t reg = cmd.regs.Peek(kMaxFrame);
      // The size lives in the upper half and the lower half is kept: 9728 (0x2600) makes the upper
      // half 0x2600. This runs after Change has returned, so without mu_.
      cmd.regs.Poke(kMaxFrame, (reg & 0xFFFF) | uint64_t{cmd.desc.Get16(16)} << 16);
    });
    engine.Handle(kOpSetLink, [this](aq::Command& cmd) {
      Change(cmd, [&](PhyRecord& r) { r.link_enabled = (cmd.desc.Get8(16) & 0x04) != 0; });
    });
    engine.Handle(kOpLinkInfo, [this](aq::Command& cmd) {
      std::lock_guard<std::mutex> lock(mu_);
      PhyRecord& r = records_[cmd.function];
      // The request's flag is taken before the answer is filled, because both use byte 16. The new
      // setting therefore shows in this same answer, and from here on it decides whether Change
      // and Edit post link events.
      r.lse = (cmd.desc.Get16(16) & 0x1) != 0;
      FillLinkInfo(r, cmd.desc);
    });
    engine.Handle(kOpEventMask, [this](aq::Command& cmd) {
      Change(cmd, [&](PhyRecord& r) { r.event_mask = cmd.desc.Get16(24); });
    });
    engine.Handle(kOpAdvertisement, [this](aq::Command& cmd) {
      std::lock_guard<std::mutex> lock(mu_);
      PhyRecord& r = records_[cmd.function];
      const uint64_t sent =
          cmd.desc.Get32(16) | static_cast<uint64_t>(cmd.desc.Get16(20)) << 32;
      // Zero means a plain query and leaves the stored value alone, so an advertisement cannot be
      // cleared with this command. In both cases the answer carries the value now in force.
      if (sent != 0) r.advertisement = sent;
      cmd.desc.Set32(16, static_cast<uint32_t>(r.advertisement));
      cmd.desc.Set16(20, static_cast<uint16_t>(r.advertisement >> 32));
    });
    engine.Handle(kOpPartnerAdvertisement, [this](aq::Command& cmd) {
      std::lock_guard<std::mutex> lock(mu_);
      const uint64_t value = records_[cmd.function].partner ? kPartnerAdvertisement : 0;
      cmd.desc.Set32(16, static_cast<uint32_t>(value));
      cmd.desc.Set16(20, static_cast<uint16_t>(value >> 32));
    });
    engine.Handle(kOpLoopback, [this](aq::Command& cmd) { Loopback(cmd); });
    engine.Handle(kOpPhyDebug, [this](aq::Command& cmd) { PhyDebug(cmd); });
    engine.Handle(kOpPhyCommand, [this](aq::Command& cmd) { PhyCommand(cmd); });
    // Set and get share one method, so that address selection, routing and refusals are the same
    // in both directions.
    engine.Handle(kOpSetPhyRegister, [this](aq::Command& cmd) { PhyRegisterCommand(cmd, true); });
    engine.Handle(kOpGetPhyRegister, [this](aq::Command& cmd) { PhyRegisterCommand(cmd, false); });
  }

  // PhyControl.
  PhyRecord Record(unsigned fn) override {
    std::lock_guard<std::mutex> lock(mu_);
    return records_.at(fn);
  }
  // Changes a record from outside the firmware, for example to unplug the partner. The callback
  // runs with mu_ held. The event is built under the lock, so it shows the state just after the
  // edit, but is posted once the lock is released, so firmware delivery does not run under mu_.
  void Edit(unsigned fn, const std::function<void(PhyRecord&)>& edit) override {
    aq::Event event;
    bool post = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      PhyRecord& r = records_.at(fn);
      const bool was_up = LinkUp(r);
      edit(r);
      post = r.lse && LinkUp(r) != was_up;
      if (post) LinkEvent(r, event);
    }
    if (post) device_.firmware().PostEvent(fn, kPfSet, std::move(event));
  }
  // Reads past the scripted values without using one up, so a look from outside does not disturb
  // the sequence the driver will see.
  uint16_t PhyRegister(uint8_t phy_addr, uint8_t dev, uint16_t reg) override {
    std::lock_guard<std::mutex> lock(mu_);
    return ReadPhy(phy_addr, dev, reg);
  }
  // Goes straight into the store: neither the external-PHY part nor the cable diagnostic hears of
  // it, and TakeWrites does not list it.
  void SetPhyRegister(uint8_t phy_addr, uint8_t dev, uint16_t reg, uint16_t value) override {
    std::lock_guard<std::mutex> lock(mu_);
    phy_[Key(phy_addr, dev, reg)] = value;
  }
  // Replaces what was left of an earlier script for the same register. An empty list ends the
  // script.
  void ScriptReadings(uint8_t phy_addr, uint8_t dev, uint16_t reg,
                      std::vector<uint16_t> readings) override {
    std::lock_guard<std::mutex> lock(mu_);
    scripted_[Key(phy_addr, dev, reg)] = std::move(readings);
  }
  LinkStatus Link(unsigned fn) override {
    std::lock_guard<std::mutex> lock(mu_);
    const PhyRecord& r = records_.at(fn);
    if (!LinkUp(r)) return {};
    return {true, SpeedMbps(SpeedCode(r)), true};
  }
  // The swap empties the log as it hands it over, so each write is reported once, in the order the
  // writes came.
  std::vector<PhyWrite> TakeWrites() override {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<PhyWrite> out;
    out.swap(writes_);
    return out;
  }

 private:
  using PhyKey = std::tuple<uint8_t, uint8_t, uint16_t>;

  // Pins below the LED pins start as plain inputs of port 0.
  static uint64_t GpioReset(uint32_t pin) {
    if (pin < kFirstLedPin) return 0;
    const uint64_t port = (pin - kFirstLedPin) / 2;
    const uint64_t mode = (pin % 2 == 0) ? 10 : 3;
    return port | mode << 12;
  }

  // The state at construction and after a function reset. phy_type_bits has the one bit of
  // phy_type set, so type 22 gives 0x00400000. initial and config start out equal and part when
  // the driver sends a configuration.
  PhyRecord Initial() const {
    PhyRecord r;
    const bool b = device_.is_fenra_b();
    r.phy_type = copper_ ? 22 : (b ? 26 : 25);
    PhyAbilities a;
    a.phy_type_bits = 1u << r.phy_type;
    // Bits as SpeedMbps reads them: 0x85 stands for 5000, 1000 and 2500 Mb/s, 0x18 for 40000 and
    // 10000.
    a.link_speeds = copper_ ? 0x85 : 0x18;
    a.abilities = 0x1B;
    a.eee_capability = copper_ ? 0x0006 : 0;
    a.fec = 0x0C;
    r.initial = a;
    r.config = a;
    r.module_type = {0x11, 0x22, 0x33};
    return r;
  }

  // Seeds one PHY for each function at its default address. Registers not listed read as 0 because
  // ReadPhy treats a missing entry so, and without an external PHY the store stays empty.
  void ResetPhy() {
    phy_.clear();
    for (uint8_t n = 0; n < kMaxFunctions; n++) {
      const uint8_t addr = static_cast<uint8_t>(kDefaultPhyAddressBase + n);
      if (clause_ == PhyClause::kClause22) {
        phy_[Key(addr, 0, 0)] = 0x1140;
        phy_[Key(addr, 0, 1)] = 0x796D;
        phy_[Key(addr, 0, 2)] = 0x0141;
        phy_[Key(addr, 0, 3)] = 0x0CC2;
      } else if (clause_ == PhyClause::kClause45) {
        phy_[Key(addr, 1, 2)] = 0x0141;
        phy_[Key(addr, 1, 3)] = 0x0E40;
        phy_[Key(addr, 3, 1)] = 0x0204;
        phy_[Key(addr, 30, 0xC430)] = 0x0000;
        phy_[Key(addr, 30, 0xC431)] = 0x0030;
        phy_[Key(addr, 30, 0xC432)] = 0x0000;
      }
    }
  }

  // Brings an address to the form the maps use, so that different spellings of one register meet
  // in one entry. Clause 22 has no device addresses and five register bits: whatever dev is,
  // register 0x22 becomes register 2. Lookups that skip this would miss stored values.
  PhyKey Key(uint8_t phy_addr, uint8_t dev, uint16_t reg) const {
    if (clause_ == PhyClause::kClause22) return {phy_addr & 0x1F, 0, reg & 0x1F};
    return {phy_addr & 0x1F, dev & 0x1F, reg};
  }
  // Asks in order of precedence: the cable diagnostic, then the part that owns PHY registers, then
  // the store. The first that gives a value wins, and a register nobody knows reads 0. Caller
  // holds mu_.
  uint16_t ReadPhy(uint8_t phy_addr, uint8_t dev, uint16_t reg) {
    if (clause_ == PhyClause::kNone) return kNoPhy;
    if (CableDiagControl* diag = CableDiag()) {
      const auto it = phy_.find(Key(phy_addr, dev, reg));
      const uint16_t stored = it == phy_.end() ? uint16_t{0} : it->second;
      // The diagnostic gets the stored value along with the address and may answer with its own;
      // no value passes the read on.
      if (const auto v = diag->Read(dev & 0x1F, reg, stored)) return *v;
    }
    if (ExternalPhyControl* own = Behaviour()) {
      // Lets the owning part look at stored registers while it answers. It reads phy_ directly,
      // because going through PhyRegister here would lock mu_ a second time.
      const auto plain = [&](uint8_t d, uint16_t r) {
        const auto it = phy_.find(Key(phy_addr, d, r));
        return it == phy_.end() ? uint16_t{0} : it->second;
      };
      if (const auto v = own->Read(phy_addr & 0x1F, dev & 0x1F, reg, plain)) return *v;
    }
    const auto it = phy_.find(Key(phy_addr, dev, reg));
    return it == phy_.end() ? 0 : it->second;
  }

  // A reading by the firmware's command or an MDIO cycle: scripted readings
  // of the register come first, one per read. Caller holds mu_.
  uint16_t Reading(uint8_t phy_addr, uint8_t dev, uint16_t reg) {
    const auto it = scripted_.find(Key(phy_addr, dev, reg));
    if (it != scripted_.end() && !it->second.empty()) {
      // Taken from the front and removed: a script of 5, 7 gives 5, then 7, and after that the
      // register reads as ReadPhy has it.
      const uint16_t v = it->second.front();
      it->second.erase(it->second.begin());
      return v;
    }
    return ReadPhy(phy_addr, dev, reg);
  }

  // Caller holds mu_.
  void WritePhy(uint8_t phy_addr, uint8_t dev, uint16_t reg, uint16_t value) {
    const PhyKey key = Key(phy_addr, dev, reg);
    ExternalPhyControl* own = Behaviour();
    // When the owning part takes the write, the store keeps its old value; otherwise the value is
    // stored here.
    if (own == nullptr || !own->Write(std::get<0>(key), std::get<1>(key), std::get<2>(key), value)) {
      phy_[key] = value;
    }
    if (CableDiagControl* diag = CableDiag()) diag->Written(std::get<1>(key), std::get<2>(key), value);
    // The log has the write whether the store or the owning part took it, with the address in its
    // masked form.
    writes_.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), value});
  }

  // Loopback brings the link up by itself, with no partner and even with the link disabled.
  // Otherwise both are needed.
  static bool LinkUp(const PhyRecord& r) {
    return r.loopback_mode != 0 || (r.link_enabled && r.partner);
  }
  // The highest set bit of the configured speeds is the code in use: 0x85 gives 0x80, which
  // SpeedMbps turns into 5000. No speed bits give 0, and then the speed is 0 even on a link that
  // is up.
  static uint8_t SpeedCode(const PhyRecord& r) {
    const uint8_t speeds = r.config.link_speeds;
    for (int bit = 7; bit >= 0; bit--) {
      if (speeds & (1u << bit)) return static_cast<uint8_t>(1u << bit);
    }
    return 0;
  }

  // The link-speed code of link information in Mb/s (0 for no code).
  static uint32_t SpeedMbps(uint8_t code) {
    switch (code) {
      case 0x01: return 2500;
      case 0x02: return 100;
      case 0x04: return 1000;
      case 0x08: return 10000;
      case 0x10: return 40000;
      case 0x20: return 20000;
      case 0x40: return 25000;
      case 0x80: return 5000;
      default: return 0;
    }
  }

  // The answer fields of link information (the command's and the event's).
  static void FillLinkInfo(const PhyRecord& r, aq::Descriptor& d) {
    const bool up = LinkUp(r);
    d.Set16(16, r.lse ? 1 : 0);
    d.Set8(18, r.phy_type);
    d.Set8(19, up ? SpeedCode(r) : 0);
    d.Set8(20, static_cast<uint8_t>((up ? 0x01 : 0) | 0x40));
    uint8_t an = 0;
    if (up) {
      // With the initial abilities 0x1B both low bits are set, so a link that is up shows 0x60
      // here.
      if (r.config.abilities & 0x01) an |= 0x20;
      if (r.config.abilities & 0x02) an |= 0x40;
    }
    d.Set8(21, an);
    d.Set8(22, 0);
    // Mode in bits 0-5 and level in bits 6-7: mode 1 with level 2 gives 0x81.
    d.Set8(23, static_cast<uint8_t>((r.loopback_mode & 0x3F) | (r.loopback_level & 0x3) << 6));
    d.Set16(24, r.max_frame);
    // CRC and pacing return to the bit places the MAC configuration command took them from, bit 2
    // and bits 3-6.
    d.Set8(26, static_cast<uint8_t>((r.config.fec & 0x03) | (r.crc ? 0x04 : 0) |
                                    (r.pacing & 0xF) << 3));
    d.Set32(27, r.config.phy_type_bits);
    d.Set8(31, r.config.phy_type_ext);
  }
  static void LinkEvent(const PhyRecord& r, aq::Event& event) {
    event.desc.set_opcode(kOpLinkInfo);
    FillLinkInfo(r, event.desc);
  }

  // A command that changes function fn's record; a link change posts the
  // link event when LSE is on.
  void Change(aq::Command& cmd, const std::function<void(PhyRecord&)>& edit) {
    std::lock_guard<std::mutex> lock(mu_);
    PhyRecord& r = records_[cmd.function];
    const bool was_up = LinkUp(r);
    edit(r);
    if (r.lse && LinkUp(r) != was_up) {
      aq::Event event;
      LinkEvent(r, event);
      cmd.PostEvent(std::move(event));
    }
  }

  // Set loopback: the mode, level and type are kept and read back in the
  // link information; on the two FenraB devices with an external PHY of
  // their own, mode 8 switches the PHY's external loopback on and 0x10
  // off (clause-22 PHY: bit 3 of register 18 on page 6; clause-45 PHY:
  // bit 15 of 1.0xE400) and leaves the kept loopback as it was.
  void Loopback(aq::Command& cmd) {
    const uint8_t mode = cmd.desc.Get8(16);
    const bool external_on = mode == kLoopbackExternalOn, external_off = mode == kLoopbackExternalOff;
    // On other devices modes 8 and 0x10 fall through to the ordinary path below, where any nonzero
    // mode brings the link up.
    if ((external_on || external_off) && device_.is_fenra_b() && clause_ != PhyClause::kNone) {
      const uint8_t addr = PhyAddressOf(cmd);
      std::lock_guard<std::mutex> lock(mu_);
      const uint8_t dev = clause_ == PhyClause::kClause22 ? 6 : 1;
      const uint16_t reg = clause_ == PhyClause::kClause22 ? 18 : 0xE400;
      const uint16_t bit = clause_ == PhyClause::kClause22 ? 0x0008 : 0x8000;
      const uint16_t old = ReadPhy(addr, dev, reg);
      // Only the one bit changes: an old value of 0x0010 with bit 0x0008 becomes 0x0018 when
      // switched on and 0x0010 again when switched off. The value goes into the store directly, so
      // TakeWrites does not list it.
      phy_[Key(addr, dev, reg)] = static_cast<uint16_t>(external_on ? old | bit : old & ~bit);
      records_[cmd.function].external_loopback = external_on;
      return;
    }
    Change(cmd, [&](PhyRecord& r) {
      r.loopback_mode = mode;
      r.loopback_level = cmd.desc.Get8(17);
      r.loopback_type = cmd.desc.Get8(18);
    });
  }

  // PHY debug: flags 0x10 take link management from the firmware on the
  // sender's port, 0x30 on every port; 0 gives it back on the sender's
  // port and, when the sender took every port, on all of them.
  void PhyDebug(aq::Command& cmd) {
    const uint8_t flags = cmd.desc.Get8(16);
    std::lock_guard<std::mutex> lock(mu_);
    PhyRecord& sender = records_[cmd.function];
    sender.phy_debug = flags;
    // Tested before the 0x10 case, because 0x30 contains that bit and would otherwise count as a
    // claim on one port.
    if ((flags & 0x30) == 0x30) {
      for (PhyRecord& r : records_) r.link_managed = false;
      all_ports_owner_ = static_cast<int>(cmd.function);
    } else if (flags & 0x10) {
      sender.link_managed = false;
    } else {
      sender.link_managed = true;
      // Only the function that took all the ports gives them all back. A 0 from another function
      // returns just that function's own port.
      if (all_ports_owner_ == static_cast<int>(cmd.function)) {
        for (PhyRecord& r : records_) r.link_managed = true;
        all_ports_owner_ = -1;
      }
    }
  }

  // The PHY address of port p, and of the sending function's port (0x881C0).
  static uint8_t PhyAddressOfPort(aq::Command& cmd, unsigned p) {
    const uint64_t addresses = cmd.regs.Peek(kMdioPhyAddress);
    return static_cast<uint8_t>((addresses >> ((p + 1) * 5)) & 0x1F);
  }
  static uint8_t PhyAddressOf(aq::Command& cmd) { return PhyAddressOfPort(cmd, cmd.function); }

  void Abilities(aq::Command& cmd) {
    std::lock_guard<std::mutex> lock(mu_);
    const PhyRecord& r = records_[cmd.function];
    // Bit 1 of byte 16 asks for the initial abilities, otherwise the current configuration is
    // reported. The module type comes from the record in both cases.
    const PhyAbilities& a = (cmd.desc.Get8(16) & 0x2) ? r.initial : r.config;
    std::vector<uint8_t>& b = cmd.buffer;
    if (b.size() < kAbilitiesSize) b.resize(kAbilitiesSize);
    // Cleared first, so that bytes not filled below answer 0 and not what the caller's buffer
    // held.
    std::fill(b.begin(), b.end(), 0);
    // Stores the low byte first whatever the host's byte order: 0x00400000 becomes 00 00 40 00.
    auto put32 = [&](unsigned at, uint32_t v) {
      for (unsigned i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(0, a.phy_type_bits);
    b[4] = a.link_speeds;
    // The auto-negotiation bit tells what the PHY can do, in either report:
    // a configuration that forces the link does not take the ability away.
    b[5] = static_cast<uint8_t>((a.abilities & ~kAbilityAutoNeg) |
                                (r.initial.abilities & kAbilityAutoNeg));
    b[6] = static_cast<uint8_t>(a.eee_capability);
    b[7] = static_cast<uint8_t>(a.eee_capability >> 8);
    put32(8, a.eee_value);
    b[12] = a.low_power;
    b[13] = a.phy_type_ext;
    b[14] = a.fec;
    for (unsigned i = 0; i < 3; i++) b[20 + i] = r.module_type[i];
  }

  void PhyCommand(aq::Command& cmd) {
    std::lock_guard<std::mutex> lock(mu_);
    PhyRecord& r = records_[cmd.function];
    const uint16_t id = cmd.desc.Get16(17);
    // Read before the answer is written, because the status goes back into the same four bytes.
    const uint32_t code = cmd.desc.Get32(20);
    uint32_t status = 0, data0 = 0, data1 = 0;
    // The activity commands exist on copper devices alone. Other devices, IDs and codes get status
    // 0 and zero data, with no error code in the descriptor.
    if (copper_ && id == 16) {
      if (code == 0x801B) {
        status = 4;
        data0 = r.tx_counter;
        data1 = r.rx_counter;
      } else if (code == 0x1801B) {
        status = 4;
        data0 = r.tx_duration;
        data1 = r.rx_duration;
      } else if (code == 0x801A) {
        status = 4;
        r.tx_duration = 0;
        r.rx_duration = 0;
      }
    }
    if (command_status_ != 0) status = command_status_;
    cmd.desc.Set32(20, status);
    cmd.desc.Set32(24, data0);
    cmd.desc.Set32(28, data1);
  }

  void PhyRegisterCommand(aq::Command& cmd, bool write) {
    const uint8_t select = cmd.desc.Get8(16);
    const uint8_t dev = cmd.desc.Get8(17);
    const uint32_t reg = cmd.desc.Get32(20);
    // Byte 18 bit 1 names the MDIO port (bits 2-3) whose PHY is meant;
    // without it the sending function's port.
    const uint8_t flags = cmd.desc.Get8(18);
    // Flags 0x0A, for example, have bit 1 set and 2 in bits 2-3, so the PHY of port 2 is meant,
    // whichever function sends the command.
    const uint8_t phy_addr = (flags & kPhyCmdSetMdio)
                                 ? PhyAddressOfPort(cmd, (flags >> 2) & 0x3)
                                 : PhyAddressOf(cmd);
    // Byte 16 routes the command: 2 to the module cage, 3 to the Cortina PHY, 1 to the external
    // PHY, other values to the internal PHY. Cases 2 and 3 are handed to other parts before mu_ is
    // taken.
    if (select == 2) {
      // The module cage's I2C devices (fenra_i2c.h); nothing answering is refused.
      I2cControl* i2c = FindI2c(device_);
      uint8_t byte = static_cast<uint8_t>(cmd.desc.Get32(24));
      const auto offset = static_cast<uint8_t>(reg);
      const bool ok = i2c != nullptr && (write ? i2c->ModuleWrite(cmd.function, dev, offset, byte)
                                               : i2c->ModuleRead(cmd.function, dev, offset, &byte));
      if (!ok) {
        cmd.desc.set_retval(aq::kRetInvalid);
      } else if (!write) {
        cmd.desc.Set32(24, byte);
      }
      return;
    }
    if (select == 3) {
      // The Cortina PHY, where the board has one (fenra_extphy.h).
      ExternalPhyControl* own = FindExternalPhy(device_);
      uint16_t value = static_cast<uint16_t>(cmd.desc.Get32(24));
      // Without a Cortina PHY, select 3 goes on to the internal register file below.
      if (own != nullptr && own->Cortina() != nullptr) {
        if (!own->CortinaRegister(write, static_cast<uint16_t>(reg), &value)) {
          cmd.desc.set_retval(aq::kRetInvalid);
        } else if (!write) {
          cmd.desc.Set32(24, value);
        }
        return;
      }
    }
    std::lock_guard<std::mutex> lock(mu_);
    if (select != 1) {
      // The internal PHY: a plain register file per function.
      auto& internal = internal_[cmd.function];
      if (write) {
        // The internal file keeps the full 32-bit register number and value, whereas the external
        // PHY paths cut both to 16 bits.
        internal[{dev, reg}] = cmd.desc.Get32(24);
      } else {
        const auto it = internal.find({dev, reg});
        cmd.desc.Set32(24, it == internal.end() ? 0 : it->second);
      }
      return;
    }
    if (ExternalPhyControl* own = Behaviour();
        own != nullptr && own->Refuses(dev, static_cast<uint16_t>(reg))) {
      cmd.desc.set_retval(aq::kRetInvalid);
      return;
    }
    if (write) {
      // With no external PHY a write is dropped and still reports success, while a read gives
      // 0xFFFF unless a script supplies a value.
      if (clause_ != PhyClause::kNone) {
        WritePhy(phy_addr, dev, static_cast<uint16_t>(reg),
                 static_cast<uint16_t>(cmd.desc.Get32(24)));
      }
    } else {
      cmd.desc.Set32(24, Reading(phy_addr, dev, static_cast<uint16_t>(reg)));
    }
  }

  // One MDIO cycle started by a command-register write with the busy bit:
  // it takes effect when it finishes, kMdioCycleNs later (a stuck cycle
  // never does).
  void MdioCycle(HookContext& ctx, Register& r) {
    const auto command = static_cast<uint32_t>(r.value);
    if (!(command & kMdioBusy)) return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      bool stuck = stuck_busy_;
      // The test for zero comes first, so a disarmed counter stays at 0 and does not wrap. After
      // the chosen cycle it is 0 again, and later cycles run normally.
      if (cycles_to_stuck_ != 0 && --cycles_to_stuck_ == 0) stuck = true;
      // Leaving here schedules nothing, so the busy bit software wrote stays set.
      if (stuck) return;
    }
    const uint32_t command_reg = r.offset;
    // Command and data registers pair by index: the cycle of command register 2 uses the data
    // register 8 bytes into its array.
    const uint32_t data_reg = kMdioData + 4 * r.index;
    // A write cycle sends the value the data register holds when it starts.
    const auto written = static_cast<uint16_t>(ctx.Get(data_reg));
    // The callback holds copies of the command and the offsets, so what software writes meanwhile
    // does not change the running cycle. mu_ covers just the PHY access and is released before the
    // registers are set.
    ctx.After(kMdioCycleNs, [this, command, command_reg, data_reg, written](HookContext& c) {
      std::optional<uint16_t> read;
      {
        std::lock_guard<std::mutex> lock(mu_);
        read = RunCycle(command, written);
      }
      c.Set(command_reg, c.Get(command_reg) & ~static_cast<uint64_t>(kMdioBusy));
      // A read result goes to the upper half and the lower half stays: 0x0141 read over 0x1234
      // gives 0x01411234. Write and address cycles return no value and leave the register alone.
      if (read) c.Set(data_reg, (c.Get(data_reg) & 0xFFFF) | static_cast<uint64_t>(*read) << 16);
    });
  }

  // The cycle's effect on the external PHY; the value of a read cycle.
  // Caller holds mu_.
  std::optional<uint16_t> RunCycle(uint32_t command, uint16_t written) {
    const auto field = static_cast<uint8_t>((command >> 16) & 0x1F);
    const auto phy_addr = static_cast<uint8_t>((command >> 21) & 0x1F);
    const unsigned op = (command >> 26) & 0x3;
    const unsigned start = (command >> 28) & 0x3;
    if (command & kMdioClause45) {
      const bool answers = clause_ == PhyClause::kClause45 && start == 0;
      // Clause 45 takes two cycles: operation 0 latches the register address and a later 1 or 3
      // uses it. The latch is kept per PHY address and device and starts at 0, so repeated reads
      // need no new address cycle.
      uint16_t& address = c45_address_[{phy_addr, field}];
      if (op == 0) {
        if (answers) address = static_cast<uint16_t>(command & 0xFFFF);
      } else if (op == 3) {
        return answers ? Reading(phy_addr, field, address) : kNoPhy;
      } else if (op == 1 && answers) {
        WritePhy(phy_addr, field, address, written);
      }
      return std::nullopt;
    }
    // A PHY answers only cycles of its own clause with the right start code. A read that gets no
    // answer still finishes, with 0xFFFF.
    const bool answers = clause_ == PhyClause::kClause22 && start == 1;
    if (op == 2) return answers ? Reading(phy_addr, 0, field) : kNoPhy;
    if (op == 1 && answers) WritePhy(phy_addr, 0, field, written);
    return std::nullopt;
  }

  // The part that owns some external-PHY registers (fenra_extphy.h).
  ExternalPhyControl* Behaviour() {
    if (!behaviour_looked_up_) {
      behaviour_ = FindExternalPhy(device_);
      behaviour_looked_up_ = true;
    }
    return behaviour_;
  }

  // The Aquantia PHY's cable diagnostic (fenra_cable.h), on its devices.
  CableDiagControl* CableDiag() {
    if (!cable_diag_looked_up_) {
      cable_diag_ = FindCableDiag(device_);
      cable_diag_looked_up_ = true;
    }
    return cable_diag_;
  }

  bool copper_ = false;
  CableDiagControl* cable_diag_ = nullptr;
  bool cable_diag_looked_up_ = false;
  ExternalPhyControl* behaviour_ = nullptr;
  bool behaviour_looked_up_ = false;
  PhyClause clause_ = PhyClause::kNone;

  // Guards the state below and also the two looked-up pointers with their flags. clause_ and
  // copper_ are not written after construction and are read without it.
  std::mutex mu_;
  std::array<PhyRecord, kMaxFunctions> records_;
  std::map<PhyKey, uint16_t> phy_;
  std::map<PhyKey, std::vector<uint16_t>> scripted_;
  std::vector<PhyWrite> writes_;
  std::map<std::pair<uint8_t, uint8_t>, uint16_t> c45_address_;
  std::array<std::map<std::pair<uint8_t, uint32_t>, uint32_t>, kMaxFunctions> internal_;
  bool stuck_busy_ = false;
  // Cycles left until the one that hangs; 0 means none is chosen.
  uint64_t cycles_to_stuck_ = 0;
  uint32_t command_status_ = 0;
  int all_ports_owner_ = -1;  // the function that took link management on every port
};

}  // namespace

std::unique_ptr<Part> MakePhyPart(FenraDevice& device) {
  return std::make_unique<PhyPart>(device);
}

// A missing part and a part of another type end in the same exception, since dynamic_cast gives
// null for both. The lookup string must match Name().
PhyControl& PhyOf(FenraDevice& device) {
  auto* part = dynamic_cast<PhyPart*>(device.FindPart("phy"));
  if (part == nullptr) throw MachineError("fenra: the model has no phy part");
  return *part;
}

}  // namespace sim::fenra
