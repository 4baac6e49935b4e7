// The Fenra firmware's internal switch: switch elements, VSIs and their
// filters, and the receive-control register commands
// (sim/models/fenra_switch.h).
#include "sim/models/fenra_switch.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "fenra_parts.h"

namespace sim::fenra {
namespace {

constexpr uint16_t kRetNoEntry = 2;
constexpr uint16_t kRetNoSpace = 16;
constexpr uint8_t kTypeMac = 1, kTypePf = 2, kTypeVeb = 17, kTypeVsi = 19, kTypePv = 20;
constexpr uint16_t kMaxVsis = 384;
constexpr unsigned kTagSpace = 64, kControlFilterSpace = 16, kMirrorRuleSpace = 64;
// Bit 15 of a seid is ignored when ownership is looked up, so 0x8200 finds element 512.
constexpr uint16_t kSeidMask = 0x7FFF;

// The tree is kept as a flat list whose links are seids, with 0 for no link. A VSI has both an
// Element here and a VsiRecord in vsis_ under the same seid, and the two must be added and removed
// together.
struct Element {
  uint8_t type = 0;
  uint16_t seid = 0, uplink = 0, downlink = 0;
  uint8_t connection_type = 0;
  unsigned function = 0;
};

// Commands and SwitchControl calls share the tables under mu_, which is not recursive. The short
// handlers take it through Locked and the named command methods take it themselves, while Find,
// Owns, OwnedVsi and VsiCounts expect it to be held already.
class SwitchPart : public Part, public SwitchControl {
 public:
  explicit SwitchPart(FenraDevice& device) : Part(device) { Start(); }

  std::string_view Name() const override { return "switch"; }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("switch.mirror_no_space",
                   "mirror-rule commands answered with return code 16, counters still filled",
                   [this](bool on) {
                     std::lock_guard<std::mutex> lock(mu_);
                     mirror_no_space_ = on;
                   });
    // The value is cut to 16 bits, so 65537 acts as 1. SwitchConfig adds it to the reported count
    // only; the entries and the total stay as they are.
    faults.Add("switch.reported_overrun",
               "the switch configuration's reported count reads n more than the answer holds",
               [this](uint64_t n) {
                 std::lock_guard<std::mutex> lock(mu_);
                 reported_overrun_ = static_cast<uint16_t>(n);
               });
  }

  // A function reset keeps the switch state: elements, VSIs, filters and records stay as the
  // commands left them.
  void ResetFunction(HookContext& ctx, unsigned fn) override {
    (void)ctx;
    (void)fn;
  }

  void AddCommands(aq::Engine& engine) override {
    Handle(engine, 0x0200, [this](aq::Command& cmd) { SwitchConfig(cmd); });
    // Statistic numbers come from one counter for the whole device, starting at 1.
    Handle(engine, 0x0201, [this](aq::Command& cmd) {
      Locked(cmd, [&] {
        if (!Owns(cmd, cmd.desc.Get16(16))) return;
        cmd.desc.Set16(20, next_statistic_++);
      });
    });
    // Only the ownership is checked; the freed number is not handed out again, as the counter just
    // goes on.
    Handle(engine, 0x0202, [this](aq::Command& cmd) {
      Locked(cmd, [&] { Owns(cmd, cmd.desc.Get16(16)); });
    });
    Handle(engine, 0x0203, [this](aq::Command& cmd) {
      Locked(cmd, [&] {
        SwitchRecord& r = records_[cmd.function];
        r.port_flags = cmd.desc.Get16(16);
        r.bad_frame_vsi = cmd.desc.Get16(18);
      });
    });
    // Answers as many 16-byte entries as fit, up to four: a 40-byte buffer gets two. The values
    // are fixed and no switch state is touched, so no lock is needed.
    Handle(engine, 0x0204, [](aq::Command& cmd) {
      const size_t fit = cmd.buffer.size() / 16;
      const uint8_t count = static_cast<uint8_t>(std::min<size_t>(fit, 4));
      for (uint8_t i = 0; i < count; i++) {
        uint8_t* e = cmd.buffer.data() + 16 * i;
        std::fill(e, e + 16, 0);
        e[0] = i;       // resource type
        e[2] = 16;      // guaranteed
        e[4] = 64;      // total
        e[6] = i;       // used
        e[10] = 64 - i;  // free
      }
      cmd.desc.Set8(16, count);
    });
    Handle(engine, 0x0205, [this](aq::Command& cmd) {
      Locked(cmd, [&] {
        SwitchRecord& r = records_[cmd.function];
        r.switch_flags = cmd.desc.Get16(16);
        r.switch_valid = cmd.desc.Get16(18);
        r.switch_tags = {cmd.desc.Get16(20), cmd.desc.Get16(22), cmd.desc.Get16(24)};
        r.switch_mode = cmd.desc.Get8(26);
      });
    });
    // Reads a register through the file that came with the command. mu_ is not held here, so a
    // register hook set off by the access does not run under the switch's lock.
    Handle(engine, 0x0206, [](aq::Command& cmd) {
      const uint32_t reg = cmd.desc.Get32(20);
      if (!Reachable(reg)) {
        cmd.desc.set_retval(aq::kRetInvalid);
        return;
      }
      cmd.desc.Set32(28, static_cast<uint32_t>(cmd.regs.Read(reg, 4)));
    });
    Handle(engine, 0x0207, [](aq::Command& cmd) {
      const uint32_t reg = cmd.desc.Get32(20);
      if (!Reachable(reg)) {
        cmd.desc.set_retval(aq::kRetInvalid);
        return;
      }
      cmd.regs.Write(reg, 4, cmd.desc.Get32(28));
    });
    Handle(engine, 0x0210, [this](aq::Command& cmd) { AddVsi(cmd); });
    // The counts are written before the ownership check, so a refused update answers them too. At
    // most 128 bytes are taken, and a shorter buffer changes only the front of the properties and
    // leaves the rest.
    Handle(engine, 0x0211, [this](aq::Command& cmd) {
      Locked(cmd, [&] {
        VsiCounts(cmd);
        VsiRecord* v = OwnedVsi(cmd, cmd.desc.Get16(16));
        if (v == nullptr) return;
        std::copy_n(cmd.buffer.begin(), std::min<size_t>(cmd.buffer.size(), 128),
                    v->properties.begin());
      });
    });
    // The buffer is cleared first so that whatever lies past the 128 property bytes reads zero.
    // The seid is answered from the record, thus without a bit 15 the request may have had.
    Handle(engine, 0x0212, [this](aq::Command& cmd) {
      Locked(cmd, [&] {
        VsiRecord* v = OwnedVsi(cmd, cmd.desc.Get16(16));
        if (v == nullptr) return;
        std::fill(cmd.buffer.begin(), cmd.buffer.end(), 0);
        std::copy_n(v->properties.begin(), std::min<size_t>(cmd.buffer.size(), 128),
                    cmd.buffer.begin());
        cmd.desc.Set16(16, v->seid);
        cmd.desc.Set16(18, v->number);
        VsiCounts(cmd);
      });
    });
    // The uplink (at 18) and downlink (at 20) are stored as given, without a lookup.
    Handle(engine, 0x0220, [this](aq::Command& cmd) {
      Locked(cmd, [&] {
        const uint16_t seid = next_pv_++;
        elements_.push_back({kTypePv, seid, cmd.desc.Get16(18), cmd.desc.Get16(20), 0,
                             cmd.function});
        cmd.desc.Set16(16, seid);
      });
    });
    Handle(engine, 0x0230, [this](aq::Command& cmd) {
      Locked(cmd, [&] {
        const uint16_t seid = next_veb_++;
        elements_.push_back(
            {kTypeVeb, seid, cmd.desc.Get16(16), cmd.desc.Get16(18), 0, cmd.function});
        veb_flags_[seid] = cmd.desc.Get16(20);
        // The VEB goes between its uplink and the VSI named as its downlink.
        const auto down = vsis_.find(cmd.desc.Get16(18));
        // With no VSI under that seid, such as a downlink of 0, the VEB is still made and no VSI
        // moves.
        if (down != vsis_.end()) down->second.uplink = seid;
        cmd.desc.Set16(24, seid);
      });
    });
    Handle(engine, 0x0232, [this](aq::Command& cmd) {
      Locked(cmd, [&] {
        const uint16_t seid = cmd.desc.Get16(16);
        if (!Owns(cmd, seid)) return;
        cmd.desc.Set16(18, static_cast<uint16_t>(cmd.function));
        // An element that is not a VEB has no stored flags; the map then gives 0 and the answer is
        // 0.
        cmd.desc.Set16(20, (veb_flags_[seid] & 0x1) ? 1 : 0);
        cmd.desc.Set16(22, seid);
        // Counts the VEBs of all functions, not just the caller's.
        const auto used = static_cast<uint16_t>(std::count_if(
            elements_.begin(), elements_.end(), [](const Element& e) { return e.type == kTypeVeb; }));
        cmd.desc.Set16(24, used);
        cmd.desc.Set16(26, static_cast<uint16_t>(16 - used));
      });
    });
    Handle(engine, 0x0243, [this](aq::Command& cmd) {
      Locked(cmd, [&] {
        const uint16_t seid = cmd.desc.Get16(16);
        if (!Owns(cmd, seid)) return;
        // A VSI below a VEB that goes is on the VEB's uplink again.
        for (const Element& e : elements_) {
          if (e.seid != seid || e.type != kTypeVeb) continue;
          for (auto& [vsi_seid, vsi] : vsis_)
            if (vsi.uplink == seid) vsi.uplink = e.uplink;
        }
        elements_.erase(std::remove_if(elements_.begin(), elements_.end(),
                                       [&](const Element& e) { return e.seid == seid; }),
                        elements_.end());
        // Does nothing for an element that is not a VSI.
        vsis_.erase(seid);
      });
    });
    Handle(engine, 0x0250, [this](aq::Command& cmd) { MacVlan(cmd, true); });
    Handle(engine, 0x0251, [this](aq::Command& cmd) { MacVlan(cmd, false); });
    Handle(engine, 0x0252, [this](aq::Command& cmd) { Vlan(cmd, true); });
    Handle(engine, 0x0253, [this](aq::Command& cmd) { Vlan(cmd, false); });
    Handle(engine, 0x0254, [this](aq::Command& cmd) {
      Locked(cmd, [&] {
        VsiRecord* v = OwnedVsi(cmd, cmd.desc.Get16(20));
        if (v == nullptr) return;
        const uint16_t flags = cmd.desc.Get16(16), valid = cmd.desc.Get16(18);
        const uint16_t vlan = cmd.desc.Get16(22);
        // Bit 15 says that the VLAN field counts: 0x8064 picks the flags kept for VLAN 100, while
        // a value without it picks the VSI's general flags.
        uint16_t& target = (vlan & 0x8000) ? v->vlan_promiscuous[vlan & 0x0FFF] : v->promiscuous;
        // Only bits set in valid change. With target 0101, valid 0011 and flags 0010 the result is
        // 0110: the upper bits stay and the lower two are replaced.
        target = static_cast<uint16_t>((target & ~valid) | (flags & valid));
      });
    });
    // The seid's place in the descriptor differs: 18 for an add, 16 for the others. A delta of 0
    // changes nothing and only answers the counts.
    Handle(engine, 0x0255, [this](aq::Command& cmd) { Count(cmd, &SwitchRecord::tags, +1, 18); });
    Handle(engine, 0x0256, [this](aq::Command& cmd) { Count(cmd, &SwitchRecord::tags, -1, 16); });
    Handle(engine, 0x0259, [this](aq::Command& cmd) { Count(cmd, &SwitchRecord::tags, 0, 16); });
    Handle(engine, 0x0257, [this](aq::Command& cmd) { Etag(cmd, +1); });
    Handle(engine, 0x0258, [this](aq::Command& cmd) { Etag(cmd, -1); });
    Handle(engine, 0x025A, [this](aq::Command& cmd) { ControlFilter(cmd, true); });
    Handle(engine, 0x025B, [this](aq::Command& cmd) { ControlFilter(cmd, false); });
    Handle(engine, 0x025C, [this](aq::Command& cmd) { Cloud(cmd, true); });
    Handle(engine, 0x025D, [this](aq::Command& cmd) { Cloud(cmd, false); });
    Handle(engine, 0x0260, [this](aq::Command& cmd) { Mirror(cmd, true); });
    Handle(engine, 0x0261, [this](aq::Command& cmd) { Mirror(cmd, false); });
  }

  // SwitchControl.
  std::vector<VsiRecord> Vsis() override {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<VsiRecord> out;
    for (const auto& [seid, v] : vsis_) out.push_back(v);
    return out;
  }
  uint8_t ElementType(uint16_t seid) override {
    std::lock_guard<std::mutex> lock(mu_);
    for (const Element& e : elements_) {
      if (e.seid == seid) return e.type;
    }
    return 0;
  }
  // The acquire pairs with the release in Handle: a caller that sees a new number also sees the
  // table changes made before it. The count starts at 1, so 0 can serve as "nothing read yet".
  uint64_t Generation() override { return generation_.load(std::memory_order_acquire); }

  // An unknown seid gives a default record, not an error. Bit 15 is not stripped here, unlike in
  // the command path.
  VsiRecord Vsi(uint16_t seid) override {
    std::lock_guard<std::mutex> lock(mu_);
    const auto it = vsis_.find(seid);
    return it == vsis_.end() ? VsiRecord{} : it->second;
  }
  bool HasElement(uint16_t seid) override {
    std::lock_guard<std::mutex> lock(mu_);
    return Find(seid) != nullptr;
  }
  // Throws std::out_of_range for a function number past the array.
  SwitchRecord Record(unsigned fn) override {
    std::lock_guard<std::mutex> lock(mu_);
    return records_.at(fn);
  }

 private:
  // Only whole, aligned dwords inside the register window pass; 0x300002 is refused for its low
  // bits.
  static bool Reachable(uint32_t reg) { return reg < kRegisterWindow && (reg & 3) == 0; }

  // Gives each function a MAC, a PF and a VSI element: function 1 gets 3, 17 and 513, with the
  // PF's uplink at the VSI and the VSI's at the MAC. It runs from the constructor, before other
  // threads can know the object, so it takes no lock.
  void Start() {
    for (unsigned fn = 0; fn < device_.functions(); fn++) {
      const auto mac = static_cast<uint16_t>(2 + fn);
      const auto vsi = static_cast<uint16_t>(512 + fn);
      elements_.push_back({kTypeMac, mac, 0, 0, 0, fn});
      elements_.push_back({kTypePf, static_cast<uint16_t>(16 + fn), vsi, 0, 0, fn});
      elements_.push_back({kTypeVsi, vsi, mac, 0, 1, fn});
      VsiRecord& v = vsis_[vsi];
      v.seid = vsi;
      v.uplink = mac;
      v.number = static_cast<uint16_t>(fn);
      v.function = fn;
      v.connection_type = 1;
      v.properties[0] = 0x47;  // switch, security, VLAN and queue-mapping sections
      v.properties[3] = 0x20;  // allow loopback
      // Differs per function: 0, 64, 128 and 192 for functions 0 to 3, the highest that fits the
      // byte.
      v.properties[62] = static_cast<uint8_t>(64 * fn);
    }
  }

  // The lock is held for the whole body, which therefore must not call a method that takes mu_
  // itself. An early return in the body ends the command with the answer set so far.
  void Locked(aq::Command& cmd, const std::function<void()>& body) {
    (void)cmd;
    std::lock_guard<std::mutex> lock(mu_);
    body();
  }

  // The pointer holds only until elements_ grows or shrinks, so use it under the same lock and
  // before any add or erase.
  Element* Find(uint16_t seid) {
    for (Element& e : elements_) {
      if (e.seid == seid) return &e;
    }
    return nullptr;
  }
  // True when the sending function owns the element; else answers 2.
  bool Owns(aq::Command& cmd, uint16_t seid) {
    // An element of another function gets the same answer as one that doesn't exist.
    const Element* e = Find(seid & kSeidMask);
    if (e == nullptr || e->function != cmd.function) {
      cmd.desc.set_retval(kRetNoEntry);
      return false;
    }
    return true;
  }
  // Passing Owns is not enough: a VEB or PF seid has an element but no VSI record, and is answered
  // with 2 as well. The record stays in place while mu_ is held and it isn't erased.
  VsiRecord* OwnedVsi(aq::Command& cmd, uint16_t seid) {
    if (!Owns(cmd, seid)) return nullptr;
    const auto it = vsis_.find(seid & kSeidMask);
    if (it == vsis_.end()) {
      cmd.desc.set_retval(kRetNoEntry);
      return nullptr;
    }
    return &it->second;
  }
  // The counts cover the whole device: with 4 VSIs the answer is 4 used and 380 free. They
  // overwrite bytes 20-23 of the descriptor, so request fields there must be read first.
  void VsiCounts(aq::Command& cmd) {
    cmd.desc.Set16(20, static_cast<uint16_t>(vsis_.size()));
    cmd.desc.Set16(22, static_cast<uint16_t>(kMaxVsis - vsis_.size()));
  }

  // Answers the caller's elements in pages. With three elements and a 48-byte buffer, the first
  // call (seid 0) returns two entries and the third's seid at 16; a call with that seid returns
  // the last entry and 0, which ends the walk.
  void SwitchConfig(aq::Command& cmd) {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<const Element*> mine;
    for (const Element& e : elements_) {
      if (e.function == cmd.function) mine.push_back(&e);
    }
    const uint16_t start = cmd.desc.Get16(16);
    // A start seid that isn't among the caller's elements runs to the end of the list: no entries,
    // the total still filled in, and 0 as the next seid.
    size_t first = 0;
    if (start != 0) {
      while (first < mine.size() && mine[first]->seid != start) first++;
    }
    std::vector<uint8_t>& b = cmd.buffer;
    std::fill(b.begin(), b.end(), 0);
    // The first 16 bytes are the header. The size test keeps the unsigned subtraction from
    // wrapping for a smaller buffer.
    const size_t fit = b.size() >= 16 ? (b.size() - 16) / 16 : 0;
    if (fit == 0 && first < mine.size()) {
      // No room for one element: refused, the seid to go on from answered.
      cmd.desc.set_retval(kRetNoSpace);
      cmd.desc.Set16(16, mine[first]->seid);
      return;
    }
    const size_t reported = std::min(fit, mine.size() - first);
    auto put16 = [&](size_t at, uint16_t v) {
      b[at] = static_cast<uint8_t>(v);
      b[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // The header goes in last and only when its four bytes fit, since an empty list gets here with
    // a buffer of any size.
    if (b.size() >= 4) {
      put16(0, static_cast<uint16_t>(reported + reported_overrun_));
      put16(2, static_cast<uint16_t>(mine.size()));
    }
    for (size_t i = 0; i < reported; i++) {
      const Element& e = *mine[first + i];
      const size_t at = 16 + 16 * i;
      b[at] = e.type;
      b[at + 1] = 1;
      put16(at + 2, e.seid);
      put16(at + 4, e.uplink);
      put16(at + 6, e.downlink);
      b[at + 11] = e.connection_type;
      put16(at + 14, static_cast<uint16_t>(e.function));
    }
    const size_t next = first + reported;
    cmd.desc.Set16(16, next < mine.size() ? mine[next]->seid : 0);
  }

  void AddVsi(aq::Command& cmd) {
    std::lock_guard<std::mutex> lock(mu_);
    // The limit is for all functions together, and is checked before a seid is used up.
    if (vsis_.size() >= kMaxVsis) {
      cmd.desc.set_retval(kRetNoSpace);
      return;
    }
    const uint16_t seid = next_vsi_++;
    VsiRecord& v = vsis_[seid];
    v.seid = seid;
    v.uplink = cmd.desc.Get16(16);
    v.connection_type = cmd.desc.Get8(18);
    v.vf = cmd.desc.Get8(20);
    v.flags = cmd.desc.Get16(22);
    // New seids start at 516, so the first added VSI gets the number 4, just after the ones Start
    // can give to four functions.
    v.number = static_cast<uint16_t>(seid - 512);
    v.function = cmd.function;
    std::copy_n(cmd.buffer.begin(), std::min<size_t>(cmd.buffer.size(), 128), v.properties.begin());
    // The matching Element is what lets Owns find the new VSI in later commands.
    elements_.push_back({kTypeVsi, seid, v.uplink, 0, v.connection_type, cmd.function});
    cmd.desc.Set16(16, seid);
    cmd.desc.Set16(18, v.number);
    VsiCounts(cmd);
  }

  void MacVlan(aq::Command& cmd, bool add) {
    std::lock_guard<std::mutex> lock(mu_);
    VsiRecord* v = OwnedVsi(cmd, cmd.desc.Get16(18));
    if (v == nullptr) return;
    // The count the caller names is cut to the entries the buffer really holds: 10 named with 64
    // bytes gives 4.
    const size_t count = std::min<size_t>(cmd.desc.Get16(16), cmd.buffer.size() / 16);
    for (size_t i = 0; i < count; i++) {
      uint8_t* e = cmd.buffer.data() + 16 * i;
      MacVlanFilter f;
      std::copy_n(e, 6, f.mac.begin());
      f.vlan = static_cast<uint16_t>(e[6] | e[7] << 8);
      f.flags = static_cast<uint16_t>(e[8] | e[9] << 8);
      f.queue = static_cast<uint16_t>(e[10] | e[11] << 8);
      // A filter is identified by MAC and VLAN alone. Adding the same pair with other flags or
      // another queue is marked as failed and leaves the stored filter as it was.
      const auto same = [&](const MacVlanFilter& g) { return g.mac == f.mac && g.vlan == f.vlan; };
      const auto it = std::find_if(v->macvlan.begin(), v->macvlan.end(), same);
      bool done = false;
      if (add && it == v->macvlan.end()) {
        v->macvlan.push_back(f);
        done = true;
      } else if (!add && it != v->macvlan.end()) {
        v->macvlan.erase(it);
        done = true;
      }
      // Success is told per entry, in its byte 12; one failed entry neither stops the others nor
      // changes the command's return code.
      e[12] = done ? 0 : 0xFF;
    }
  }

  // Works as MacVlan does, with 8-byte entries and the result in byte 4. Adding a VLAN already
  // there or removing one that isn't marks the entry 0xFF.
  void Vlan(aq::Command& cmd, bool add) {
    std::lock_guard<std::mutex> lock(mu_);
    VsiRecord* v = OwnedVsi(cmd, cmd.desc.Get16(18));
    if (v == nullptr) return;
    const size_t count = std::min<size_t>(cmd.desc.Get16(16), cmd.buffer.size() / 8);
    for (size_t i = 0; i < count; i++) {
      uint8_t* e = cmd.buffer.data() + 8 * i;
      const auto vlan = static_cast<uint16_t>(e[0] | e[1] << 8);
      const auto it = std::find(v->vlans.begin(), v->vlans.end(), vlan);
      bool done = false;
      if (add && it == v->vlans.end()) {
        v->vlans.push_back(vlan);
        done = true;
      } else if (!add && it != v->vlans.end()) {
        v->vlans.erase(it);
        done = true;
      }
      e[4] = done ? 0 : 0xFF;
    }
  }

  // The field pointer picks which counter of the caller's record moves. At the limits the count
  // just stays: an add at 64 or a removal at 0 still answers the counts without an error.
  void Count(aq::Command& cmd, unsigned SwitchRecord::* field, int delta, unsigned seid_at) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!Owns(cmd, cmd.desc.Get16(seid_at))) return;
    unsigned& used = records_[cmd.function].*field;
    if (delta > 0 && used < kTagSpace) used++;
    if (delta < 0 && used > 0) used--;
    cmd.desc.Set16(28, static_cast<uint16_t>(used));
    cmd.desc.Set16(30, static_cast<uint16_t>(kTagSpace - used));
  }

  void Etag(aq::Command& cmd, int delta) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!Owns(cmd, cmd.desc.Get16(16))) return;
    unsigned& used = records_[cmd.function].etags;
    // The byte at 20 says how many to add, with 0 taken as 1, and the sum is capped: 60 and 10
    // more gives 64. It is read before the answer overwrites it.
    if (delta > 0) used = std::min(kTagSpace, used + std::max(1u, unsigned{cmd.desc.Get8(20)}));
    if (delta < 0 && used > 0) used--;
    cmd.desc.Set16(20, static_cast<uint16_t>(used));
    cmd.desc.Set16(22, static_cast<uint16_t>(kTagSpace - used));
  }

  void ControlFilter(aq::Command& cmd, bool add) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!Owns(cmd, cmd.desc.Get16(26))) return;
    bool with_mac = false;
    // A MAC of all zeros means a filter without one. The two kinds have separate pools of 16. The
    // MAC must be read before the answer, which writes over the same bytes.
    for (unsigned i = 0; i < 6; i++) with_mac = with_mac || cmd.desc.Get8(16 + i) != 0;
    SwitchRecord& r = records_[cmd.function];
    unsigned& used = with_mac ? r.control_filters_with_mac : r.control_filters;
    if (add) {
      // A full pool refuses the add and leaves the counts unanswered, while a removal from an
      // empty one is answered as usual.
      if (used >= kControlFilterSpace) {
        cmd.desc.set_retval(kRetNoSpace);
        return;
      }
      used++;
    } else if (used > 0) {
      used--;
    }
    cmd.desc.Set16(16, static_cast<uint16_t>(r.control_filters_with_mac));
    cmd.desc.Set16(18, static_cast<uint16_t>(r.control_filters));
    cmd.desc.Set16(20, static_cast<uint16_t>(kControlFilterSpace - r.control_filters_with_mac));
    cmd.desc.Set16(22, static_cast<uint16_t>(kControlFilterSpace - r.control_filters));
  }

  // Filters are kept as raw elements of 128 or 64 bytes and compared whole, so a removal has to
  // send the same bytes as the add. A duplicate add or an unknown removal is skipped without a
  // mark in the entry.
  void Cloud(aq::Command& cmd, bool add) {
    std::lock_guard<std::mutex> lock(mu_);
    VsiRecord* v = OwnedVsi(cmd, cmd.desc.Get16(18));
    if (v == nullptr) return;
    const size_t size = cmd.desc.Get8(20) == 1 ? 128 : 64;
    const size_t count = std::min<size_t>(cmd.desc.Get8(16), cmd.buffer.size() / size);
    for (size_t i = 0; i < count; i++) {
      std::vector<uint8_t> element(cmd.buffer.begin() + static_cast<long>(size * i),
                                   cmd.buffer.begin() + static_cast<long>(size * (i + 1)));
      auto& list = v->cloud_filters;
      const auto it = std::find(list.begin(), list.end(), element);
      if (add && it == list.end()) list.push_back(std::move(element));
      if (!add && it != list.end()) list.erase(it);
    }
  }

  // Rule numbers run over the whole device, but the counts are per function. A removal answers the
  // number it was sent, which is read from 22 before the free count lands there. Under the fault
  // no count moves and the rule answered is 0.
  void Mirror(aq::Command& cmd, bool add) {
    std::lock_guard<std::mutex> lock(mu_);
    SwitchRecord& r = records_[cmd.function];
    uint16_t rule = cmd.desc.Get16(22);
    if (mirror_no_space_) {
      cmd.desc.set_retval(kRetNoSpace);
      rule = 0;
    } else if (add) {
      r.mirror_rules++;
      rule = next_mirror_rule_++;
    } else if (r.mirror_rules > 0) {
      r.mirror_rules--;
    }
    cmd.desc.Set16(18, rule);
    cmd.desc.Set16(20, static_cast<uint16_t>(r.mirror_rules));
    cmd.desc.Set16(22, static_cast<uint16_t>(kMirrorRuleSpace - r.mirror_rules));
  }

  // Every command the switch answers moves the generation on, after it
  // took effect.
  template <typename F>
  void Handle(aq::Engine& engine, uint16_t opcode, F handler) {
    // The count also moves for refused and read-only commands, so a new number means that the
    // tables may have changed, not that they did. The handler has released mu_ by then.
    engine.Handle(opcode, [this, handler](aq::Command& cmd) {
      handler(cmd);
      generation_.fetch_add(1, std::memory_order_release);
    });
  }

  std::atomic<uint64_t> generation_{1};
  // Guards all the members below; generation_ is atomic so that it can be polled without the lock.
  std::mutex mu_;
  std::vector<Element> elements_;
  std::map<uint16_t, VsiRecord> vsis_;
  std::map<uint16_t, uint16_t> veb_flags_;
  std::array<SwitchRecord, kMaxFunctions> records_{};
  // Each kind of element counts up from its own start, and numbers are not reused after a delete.
  // VSIs begin at 516 because Start gives out 512 + fn.
  uint16_t next_vsi_ = 516, next_veb_ = 288, next_pv_ = 160;
  uint16_t next_statistic_ = 1, next_mirror_rule_ = 1;
  bool mirror_no_space_ = false;
  uint16_t reported_overrun_ = 0;  // guarded by mu_
};

}  // namespace

std::unique_ptr<Part> MakeSwitchPart(FenraDevice& device) {
  return std::make_unique<SwitchPart>(device);
}

// Throws when the part is not there or is of another type, so callers get a valid reference.
SwitchControl& SwitchOf(FenraDevice& device) {
  auto* part = dynamic_cast<SwitchPart*>(device.FindPart("switch"));
  if (part == nullptr) throw MachineError("fenra: the model has no switch part");
  return *part;
}

}  // namespace sim::fenra
